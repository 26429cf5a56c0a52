/*
 * cpgdataset.cpp: the "CPG" driver, Convair PolGASP airborne polarimetric
 * radar products, read-only, in two file sets: the scattering-matrix set
 * (an ".img" of big-endian complex floats and a text ".hdr" for each of the
 * polarisations hh, hv, vv and vh, names differing only in those letters)
 * and the SIR-C pair ("...SIRC.hdr" and "...SIRC.img", compressed quad
 * polarisation, 10 bytes a pixel). Either gives four complex bands.
 */
#include "voxa_frmts.h"
#include "voxa_priv.h"
#include "voxa_rawbinary.h"
#include "rawdriverutil.h"
#include "zek_spatialref.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr int CPG_SIRC_BYTES_PER_PIXEL = 10;
constexpr int CPG_UTM_KEYWORDS = 7;     // lines of the map georeferencing
constexpr int CPG_GROUND_KEYWORDS = 5;  // lines of the ground geometry

constexpr const char *CPG_GCP_WKT =
    "LOCAL_CS[\"Ground range view / unreferenced meters\","
    "UNIT[\"Meter\",1.0]]";

bool CPGFileExists(const std::string &osName)
{
    VUQStatBufL sStat;
    return VUQStatL(osName.c_str(), &sStat) == 0;
}

bool CPGEndsWithCI(const std::string &os, const char *pszEnd)
{
    const size_t nLen = strlen(pszEnd);
    return os.size() >= nLen && EQUAL(os.c_str() + os.size() - nLen, pszEnd);
}

/* The member of a file set whose name differs from osWorking in its
 * polarisation letters (the first of hh, hv, vv, vh found, replaced by
 * pszPol; none to replace when pszPol is empty) and its extension. False,
 * osWorking unchanged, when the name holds no polarisation to replace;
 * otherwise osWorking becomes the new name, and the result tells whether
 * that file exists. */
bool FormSetMemberName(std::string &osWorking, const char *pszPol,
                       const char *pszExt)
{
    if (strlen(pszPol) == 2)
    {
        size_t nPos = std::string::npos;
        for (const char *pszPattern : {"hh", "hv", "vv", "vh"})
        {
            nPos = osWorking.find(pszPattern);
            if (nPos != std::string::npos)
                break;
        }
        if (nPos == std::string::npos)
            return false;
        osWorking[nPos] = pszPol[0];
        osWorking[nPos + 1] = pszPol[1];
    }
    osWorking = QOXResetExtension(osWorking.c_str(), pszExt);
    return CPGFileExists(osWorking);
}

bool IsScatteringMatrixSet(const std::string &osName)
{
    if ((osName.find("sso") == std::string::npos &&
         osName.find("polgasp") == std::string::npos) ||
        osName.size() <= 4 ||
        !(CPGEndsWithCI(osName, ".hdr") || CPGEndsWithCI(osName, ".img")))
        return false;
    std::string osWorking = osName;
    for (const char *pszPol : {"hh", "hv", "vh", "vv"})
    {
        for (const char *pszExt : {"img", "hdr"})
            if (!FormSetMemberName(osWorking, pszPol, pszExt))
                return false;
    }
    return true;
}

bool IsSIRCPair(const std::string &osName)
{
    if (osName.size() <= 8 ||
        !(CPGEndsWithCI(osName, "SIRC.hdr") ||
          CPGEndsWithCI(osName, "SIRC.img")))
        return false;
    std::string osWorking = osName;
    return FormSetMemberName(osWorking, "", "img") &&
           FormSetMemberName(osWorking, "", "hdr");
}

/* 2 to the power i - 128, for the exponent byte of a SIR-C pixel. */
const float *SIRCScaleTable()
{
    static const std::vector<float> afTable = []
    {
        std::vector<float> af(256);
        for (int i = 0; i < 256; i++)
            af[i] = static_cast<float>(std::ldexp(1.0, i - 128));
        return af;
    }();
    return afTable.data();
}

struct CPGHeader
{
    int nLines = 0;
    int nSamples = 0;
    double dfNorth = 0.0;
    double dfEast = 0.0;
    int nZone = 0;
    double dfAltitude = 0.0;
    double dfNearSRD = 0.0;
    double dfSampleSize = 0.0;
    double dfSampleSizeAz = 0.0;
    int nTransposed = 0;
    int nUTMKeywords = 0;
    int nGroundKeywords = 0;
};

/* False when a line breaks what the driver can read (each such line is
 * reported; the whole header is read all the same). */
bool ReadCPGHeader(const std::string &osName, CPGHeader &sHdr)
{
    char **papszLines = QSLLoad(osName.c_str());
    bool bOK = true;
    for (char **papszIter = papszLines; papszIter && *papszIter; ++papszIter)
    {
        char **papszTokens = QSLTokenizeString(*papszIter);
        const int nTokens = QSLCount(papszTokens);
        if (nTokens < 2)
        {
            QSLDestroy(papszTokens);
            continue;
        }
        const char *pszKey = papszTokens[0];
        const char *pszValue = papszTokens[1];
        const auto Violation = [&]()
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Keyword %s has value %s which does not match CPG "
                     "driver expectation.",
                     pszKey, pszValue);
            bOK = false;
        };
        if (nTokens >= 3 && EQUAL(pszKey, "reference") &&
            EQUAL(pszValue, "north"))
        {
            sHdr.dfNorth = QOXAtof(papszTokens[2]);
            sHdr.nUTMKeywords++;
        }
        else if (nTokens >= 3 && EQUAL(pszKey, "reference") &&
                 EQUAL(pszValue, "east"))
        {
            sHdr.dfEast = QOXAtof(papszTokens[2]);
            sHdr.nUTMKeywords++;
        }
        else if (nTokens >= 5 && EQUAL(pszKey, "reference") &&
                 EQUAL(pszValue, "projection") &&
                 EQUAL(papszTokens[2], "UTM") && EQUAL(papszTokens[3], "zone"))
        {
            sHdr.nZone = atoi(papszTokens[4]);
            sHdr.nUTMKeywords++;
        }
        else if (nTokens >= 3 && EQUAL(pszKey, "reference") &&
                 EQUAL(pszValue, "corner") &&
                 STARTS_WITH_CI(papszTokens[2], "Upper_Left"))
        {
            sHdr.nUTMKeywords++;
        }
        else if (EQUAL(pszKey, "number_lines"))
            sHdr.nLines = atoi(pszValue);
        else if (EQUAL(pszKey, "number_samples"))
            sHdr.nSamples = atoi(pszValue);
        else if (EQUAL(pszKey, "header_offset") && atoi(pszValue) != 0)
            Violation();
        else if (EQUAL(pszKey, "number_channels") && atoi(pszValue) != 1 &&
                 atoi(pszValue) != 10)
            Violation();
        else if (EQUAL(pszKey, "datatype") && atoi(pszValue) != 1)
            Violation();
        else if (EQUAL(pszKey, "number_format") &&
                 !EQUAL(pszValue, "float32") && !EQUAL(pszValue, "int8"))
            Violation();
        else if (EQUAL(pszKey, "altitude"))
        {
            sHdr.dfAltitude = QOXAtof(pszValue);
            sHdr.nGroundKeywords++;
        }
        else if (EQUAL(pszKey, "near_srd"))
        {
            sHdr.dfNearSRD = QOXAtof(pszValue);
            sHdr.nGroundKeywords++;
        }
        else if (EQUAL(pszKey, "sample_size"))
        {
            sHdr.dfSampleSize = QOXAtof(pszValue);
            sHdr.nUTMKeywords++;
            sHdr.nGroundKeywords++;
        }
        else if (EQUAL(pszKey, "sample_size_az"))
        {
            sHdr.dfSampleSizeAz = QOXAtof(pszValue);
            sHdr.nUTMKeywords++;
            sHdr.nGroundKeywords++;
        }
        else if (EQUAL(pszKey, "transposed"))
        {
            sHdr.nTransposed = atoi(pszValue);
            sHdr.nUTMKeywords++;
            sHdr.nGroundKeywords++;
        }
        QSLDestroy(papszTokens);
    }
    QSLDestroy(papszLines);
    return bOK;
}

}  // namespace

class CPGDataset final : public RawDataset
{
    friend class SIRC_QSLCRasterBand;

    VUQLFILE *afpImage[4] = {nullptr, nullptr, nullptr, nullptr};
    std::vector<std::string> aosImageFilenames;
    int nGCPCount = 0;
    VOXA_GCP *pasGCPList = nullptr;
    std::string osGCPProjection;
    double adfGeoTransform[6] = {0, 1, 0, 0, 0, 1};
    std::string osProjection;

    void SetUTMGeoreferencing(const CPGHeader &sHdr);
    void SetGroundGCPs(const CPGHeader &sHdr);

  protected:
    const char *_GetProjectionRef() override
    {
        return osProjection.c_str();
    }
    const char *_GetGCPProjection() override
    {
        return osGCPProjection.c_str();
    }

  public:
    CPGDataset() = default;
    ~CPGDataset() override;

    QOXErr GetGeoTransform(double *padfTransform) override;
    const ZEKSpatialReference *GetSpatialRef() const override
    {
        return GetSpatialRefFromOldGetProjectionRef();
    }
    int GetGCPCount() override
    {
        return nGCPCount;
    }
    const VOXA_GCP *GetGCPs() override
    {
        return pasGCPList;
    }
    const ZEKSpatialReference *GetGCPSpatialRef() const override
    {
        return GetGCPSpatialRefFromOldGetGCPProjection();
    }
    char **GetFileList() override;

    static VOXADataset *Open(VOXAOpenInfo *poOpenInfo);
};

/* A band of the SIR-C pair: one line per block, decoded from the shared
 * 10-byte pixel records. */
class SIRC_QSLCRasterBand final : public VOXARasterBand
{
  public:
    SIRC_QSLCRasterBand(CPGDataset *poDSIn, int nBandIn)
    {
        poDS = poDSIn;
        nBand = nBandIn;
        eDataType = VDT_CFloat32;
        nBlockXSize = poDSIn->GetRasterXSize();
        nBlockYSize = 1;
        static const char *const apszInterp[] = {"HH", "HV", "VH", "VV"};
        SetMetadataItem("POLARIMETRIC_INTERP", apszInterp[nBandIn - 1]);
    }

    QOXErr IReadBlock(int nBlockXOff, int nBlockYOff, void *pImage) override;
};

QOXErr SIRC_QSLCRasterBand::IReadBlock(int /* nBlockXOff */, int nBlockYOff,
                                       void *pImage)
{
    CPGDataset *poGDS = static_cast<CPGDataset *>(poDS);
    const int nBytesPerLine = CPG_SIRC_BYTES_PER_PIXEL * nBlockXSize;
    const vuq_l_offset nOffset =
        static_cast<vuq_l_offset>(nBytesPerLine) * nBlockYOff;
    std::vector<signed char> abyRecord(static_cast<size_t>(nBytesPerLine));
    if (VUQFSeekL(poGDS->afpImage[0], nOffset, SEEK_SET) != 0 ||
        VUQFReadL(abyRecord.data(), 1, nBytesPerLine, poGDS->afpImage[0]) !=
            static_cast<size_t>(nBytesPerLine))
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Error reading %d bytes of SIRC Convair at offset %lld.\n"
                 "Reading file %s failed.",
                 nBytesPerLine, static_cast<long long>(nOffset),
                 poGDS->GetDescription());
        return QE_Failure;
    }

    const float *pafScale = SIRCScaleTable();
    float *pafImage = static_cast<float *>(pImage);
    const int nRealByte = 2 * nBand;
    for (int iX = 0; iX < nBlockXSize; iX++)
    {
        const signed char *pabyPixel =
            abyRecord.data() + static_cast<size_t>(iX) * CPG_SIRC_BYTES_PER_PIXEL;
        const double dfScale =
            std::sqrt(pafScale[pabyPixel[0] + 128] *
                      (pabyPixel[1] / 254.0 + 1.5));
        pafImage[2 * iX] =
            static_cast<float>(pabyPixel[nRealByte] * dfScale / 127.0);
        pafImage[2 * iX + 1] =
            static_cast<float>(pabyPixel[nRealByte + 1] * dfScale / 127.0);
    }
    return QE_None;
}

CPGDataset::~CPGDataset()
{
    CPGDataset::FlushCache(true);
    for (VUQLFILE *fp : afpImage)
    {
        if (fp != nullptr && VUQFCloseL(fp) != 0)
            QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
    }
    if (nGCPCount > 0)
    {
        VOXADeinitGCPs(nGCPCount, pasGCPList);
        QOXFree(pasGCPList);
    }
}

QOXErr CPGDataset::GetGeoTransform(double *padfTransform)
{
    memcpy(padfTransform, adfGeoTransform, sizeof(adfGeoTransform));
    return QE_None;
}

char **CPGDataset::GetFileList()
{
    char **papszFileList = VOXAPamDataset::GetFileList();
    for (const std::string &osName : aosImageFilenames)
        papszFileList = QSLAddString(papszFileList, osName.c_str());
    return papszFileList;
}

void CPGDataset::SetUTMGeoreferencing(const CPGHeader &sHdr)
{
    double dfCentreNorthing = 0.0;
    if (sHdr.nTransposed == 1)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "Did not have a convair SIRC-style test dataset\n"
                 "with transposed=1 for testing.  Georeferencing may be "
                 "wrong.\n");
        dfCentreNorthing =
            sHdr.dfNorth - nRasterXSize * sHdr.dfSampleSize / 2.0;
        adfGeoTransform[0] = sHdr.dfEast;
        adfGeoTransform[1] = 0.0;
        adfGeoTransform[2] = sHdr.dfSampleSizeAz;
        adfGeoTransform[3] = sHdr.dfNorth;
        adfGeoTransform[4] = -sHdr.dfSampleSize;
        adfGeoTransform[5] = 0.0;
    }
    else
    {
        dfCentreNorthing =
            sHdr.dfNorth - nRasterYSize * sHdr.dfSampleSize / 2.0;
        adfGeoTransform[0] = sHdr.dfEast;
        adfGeoTransform[1] = sHdr.dfSampleSizeAz;
        adfGeoTransform[2] = 0.0;
        adfGeoTransform[3] = sHdr.dfNorth;
        adfGeoTransform[4] = 0.0;
        adfGeoTransform[5] = -sHdr.dfSampleSize;
    }

    ZEKSpatialReference oUTM;
    oUTM.SetUTM(sHdr.nZone, dfCentreNorthing >= 0.0);
    oUTM.SetWellKnownGeogCS("WGS84");
    char *pszWKT = nullptr;
    oUTM.exportToWkt(&pszWKT);
    osProjection = pszWKT != nullptr ? pszWKT : "";
    QOXFree(pszWKT);
}

void CPGDataset::SetGroundGCPs(const CPGHeader &sHdr)
{
    const int nWidth = nRasterXSize;
    const int nHeight = nRasterYSize;
    const double dfH = sHdr.dfAltitude;
    nGCPCount = 16;
    pasGCPList =
        static_cast<VOXA_GCP *>(QOXCalloc(sizeof(VOXA_GCP), nGCPCount));
    VOXAInitGCPs(nGCPCount, pasGCPList);
    for (int k = 0; k < nGCPCount; k++)
    {
        const int q = k % 4;
        const int g = k / 4;
        VOXA_GCP &sGCP = pasGCPList[k];
        QOXFree(sGCP.pszId);
        sGCP.pszId = QOXStrdup(QOXSPrintf("%d", k + 1));
        sGCP.dfGCPZ = 0.0;
        if (sHdr.nTransposed == 1)
        {
            sGCP.dfGCPPixel = g * static_cast<double>(nWidth) / 3.0;
            sGCP.dfGCPLine =
                static_cast<double>(static_cast<int64_t>(nHeight) * q) / 3.0;
            const double dfD =
                sHdr.dfNearSRD + sHdr.dfSampleSize * sGCP.dfGCPLine;
            sGCP.dfGCPX = sGCP.dfGCPPixel * sHdr.dfSampleSizeAz;
            sGCP.dfGCPY = -std::sqrt(dfD * dfD - dfH * dfH);
        }
        else
        {
            sGCP.dfGCPLine = g * static_cast<double>(nHeight) / 3.0;
            sGCP.dfGCPPixel =
                static_cast<double>(static_cast<int64_t>(nWidth) * q) / 3.0;
            const double dfD =
                sHdr.dfNearSRD + sHdr.dfSampleSize * sGCP.dfGCPPixel;
            sGCP.dfGCPX = std::sqrt(dfD * dfD - dfH * dfH);
            sGCP.dfGCPY = (nHeight - sGCP.dfGCPLine) * sHdr.dfSampleSizeAz;
        }
    }
    osGCPProjection = CPG_GCP_WKT;
}

VOXADataset *CPGDataset::Open(VOXAOpenInfo *poOpenInfo)
{
    const std::string osName = poOpenInfo->pszFilename;
    if (!IsScatteringMatrixSet(osName) && !IsSIRCPair(osName))
    {
        if (osName.size() > 8)
        {
            if ((osName.find("sso") != std::string::npos ||
                 osName.find("polgasp") != std::string::npos) &&
                (CPGEndsWithCI(osName, "img") || CPGEndsWithCI(osName, "hdr") ||
                 CPGEndsWithCI(osName, "img_def")))
            {
                QOXError(QE_Failure, QOXE_CannotOpen,
                         "Apparent attempt to open Convair PolGASP data "
                         "failed as\none or more of the required files is "
                         "missing (eight files\nare expected for scattering "
                         "matrix format, two for Stokes).");
            }
            else if (osName.find("SIRC") != std::string::npos &&
                     (CPGEndsWithCI(osName, "img") ||
                      CPGEndsWithCI(osName, "hdr")))
            {
                QOXError(QE_Failure, QOXE_CannotOpen,
                         "Apparent attempt to open SIRC Convair PolGASP data "
                         "failed \nas one of the expected files is missing "
                         "(hdr or img)!");
            }
        }
        return nullptr;
    }

    if (poOpenInfo->eAccess == VA_Update)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "The CPG driver does not support update access to existing "
                 "datasets.\n");
        return nullptr;
    }

    /* The header read is the hh member's; a name holding no polarisation
     * is read as it stands. */
    std::string osWorking = osName;
    FormSetMemberName(osWorking, "hh", "hdr");
    CPGHeader sHdr;
    if (!ReadCPGHeader(osWorking, sHdr))
        return nullptr;
    if (sHdr.nLines < 1 || sHdr.nSamples < 1)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Did not find valid number_lines or number_samples keywords "
                 "in %s.",
                 osWorking.c_str());
        return nullptr;
    }
    const int nWidth = sHdr.nSamples;
    const int nHeight = sHdr.nLines;
    const bool bSIRC = CPGEndsWithCI(osWorking, "IRC.hdr") ||
                       CPGEndsWithCI(osWorking, "IRC.img");
    /* A line of 8 (or 10) bytes a pixel must fit the int line step. */
    if (!VOXACheckDatasetDimensions(nWidth, nHeight))
        return nullptr;
    if (nWidth > std::numeric_limits<int>::max() / CPG_SIRC_BYTES_PER_PIXEL)
    {
        QOXError(QE_Failure, QOXE_Generic, "Int overflow occurred.");
        return nullptr;
    }

    auto poDS = std::make_unique<CPGDataset>();
    poDS->nRasterXSize = nWidth;
    poDS->nRasterYSize = nHeight;

    if (bSIRC)
    {
        FormSetMemberName(osWorking, "", "img");
        poDS->afpImage[0] = VUQFOpenL(osWorking.c_str(), "rb");
        if (poDS->afpImage[0] == nullptr)
        {
            QOXError(QE_Failure, QOXE_CannotOpen,
                     "Failed to open .img file: %s", osWorking.c_str());
            return nullptr;
        }
        /* Each line is decoded from a buffer of its whole records. */
        if (!RAWDatasetCheckMemoryUsage(nWidth, nHeight, 1,
                                        CPG_SIRC_BYTES_PER_PIXEL,
                                        CPG_SIRC_BYTES_PER_PIXEL,
                                        CPG_SIRC_BYTES_PER_PIXEL * nWidth, 0,
                                        0, poDS->afpImage[0]))
            return nullptr;
        poDS->aosImageFilenames.push_back(osWorking);
        for (int iBand = 1; iBand <= 4; iBand++)
            poDS->SetBand(iBand, new SIRC_QSLCRasterBand(poDS.get(), iBand));
    }
    else
    {
        static const char *const apszPols[] = {"hh", "hv", "vv", "vh"};
        for (int iBand = 0; iBand < 4; iBand++)
        {
            FormSetMemberName(osWorking, apszPols[iBand], "img");
            VUQLFILE *fp = VUQFOpenL(osWorking.c_str(), "rb");
            if (fp == nullptr)
            {
                QOXError(QE_Failure, QOXE_CannotOpen,
                         "Failed to open .img file: %s", osWorking.c_str());
                return nullptr;
            }
            poDS->afpImage[iBand] = fp;
            if (!RAWDatasetCheckMemoryUsage(nWidth, nHeight, 1, 8, 8,
                                            8 * nWidth, 0, 0, fp))
                return nullptr;
            poDS->aosImageFilenames.push_back(osWorking);
            auto poBand = std::make_unique<RawRasterBand>(
                poDS.get(), iBand + 1, fp, 0, 8, 8 * nWidth, VDT_CFloat32,
                RawRasterBand::ByteOrder::BigEndian, RawRasterBand::OwnFP::No);
            poBand->SetMetadataItem("POLARIMETRIC_INTERP", apszPols[iBand]);
            poDS->SetBand(iBand + 1, poBand.release());
        }
    }

    if (poDS->GetRasterCount() == 4)
        poDS->SetMetadataItem("MATRIX_REPRESENTATION", "SCATTERING");

    if (sHdr.nUTMKeywords == CPG_UTM_KEYWORDS)
        poDS->SetUTMGeoreferencing(sHdr);
    else if (sHdr.nGroundKeywords == CPG_GROUND_KEYWORDS)
        poDS->SetGroundGCPs(sHdr);

    poDS->SetDescription(poOpenInfo->pszFilename);
    poDS->TryLoadXML();
    return poDS.release();
}

void QOX_STDCALL VOXARegister_CPG()
{
    if (VOXAGetDriverByName("CPG") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("CPG");
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME, "Convair PolGASP");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");

    poDriver->OpenFunc = CPGDataset::Open;

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
