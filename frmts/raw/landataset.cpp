/*
 * landataset.cpp: the "LAN" driver, Erdas .LAN/.GIS files: a 128-byte
 * binary header ("HEAD74", or "HEADER" with float sizes) followed by
 * band-interleaved-by-line pixels of 4, 8 or 16 bits. Optional companions:
 * a ".trl" trailer holding the colour table and a ".sta" file holding the
 * band statistics. Read, update (georeferencing and map type) and create.
 *
 * Every multi-byte field of a file shares one byte order: a band count whose
 * first byte is 0 marks a big-endian file.
 */
#include "voxa_frmts.h"
#include "voxa_priv.h"
#include "voxa_pam.h"
#include "voxa_rawbinary.h"
#include "voxa_colortable.h"
#include "rawdriverutil.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "zek_spatialref.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int LAN_HEADER_SIZE = 128;

constexpr int HEADER_OFFSET_PACK_TYPE = 6;
constexpr int HEADER_OFFSET_NBANDS = 8;
constexpr int HEADER_OFFSET_WIDTH = 16;
constexpr int HEADER_OFFSET_HEIGHT = 20;
constexpr int HEADER_OFFSET_MAPTYPE = 88;
constexpr int HEADER_OFFSET_UL_X = 112;
constexpr int HEADER_OFFSET_UL_Y = 116;
constexpr int HEADER_OFFSET_PIX_W = 120;
constexpr int HEADER_OFFSET_PIX_H = 124;

constexpr int STA_RECORD_SIZE = 1152;

/* The fields that a reader converts to host order: 16-bit ones, then 32-bit
 * ones. */
constexpr int anShortFields[] = {6, 8, 88, 90, 106};
constexpr int anWordFields[] = {16, 20, 24, 28, 108, 112, 116, 120, 124};

void SwapHeaderFields(unsigned char *pabyHeader)
{
    for (int nOff : anShortFields)
        std::reverse(pabyHeader + nOff, pabyHeader + nOff + 2);
    for (int nOff : anWordFields)
        std::reverse(pabyHeader + nOff, pabyHeader + nOff + 4);
}

}  // namespace

class LANDataset;

/* 4-bit pixels, two per byte, the first in the high nibble. */
class LAN4BitRasterBand final : public VOXAPamRasterBand
{
    std::unique_ptr<VOXAColorTable> poCT{};
    VOXAColorInterp eInterp = VCI_Undefined;

  public:
    LAN4BitRasterBand(LANDataset *poDS, int nBand);

    QOXErr IReadBlock(int nBlockXOff, int nBlockYOff, void *pImage) override;
    VOXAColorTable *GetColorTable() override;
    QOXErr SetColorTable(VOXAColorTable *poNewCT) override;
    VOXAColorInterp GetColorInterpretation() override;
    QOXErr SetColorInterpretation(VOXAColorInterp eNewInterp) override;
};

class LANDataset final : public RawDataset
{
    friend class LAN4BitRasterBand;

    VUQLFILE *fpImage = nullptr;
    unsigned char abyHeader[LAN_HEADER_SIZE] = {};  // fields in host order
    bool bBigEndian = false;
    double adfGeoTransform[6] = {0, 1, 0, 0, 0, 1};
    ZEKSpatialReference *poSRS = nullptr;
    std::string osSTAFilename{};

    void CheckForStatistics();

  public:
    LANDataset() = default;
    ~LANDataset() override;

    QOXErr GetGeoTransform(double *padfTransform) override;
    QOXErr SetGeoTransform(double *padfTransform) override;
    const ZEKSpatialReference *GetSpatialRef() const override;
    QOXErr SetSpatialRef(const ZEKSpatialReference *poSRSIn) override;
    char **GetFileList() override;

    static VOXADataset *Open(VOXAOpenInfo *poOpenInfo);
    static VOXADataset *Create(const char *pszFilename, int nXSize,
                               int nYSize, int nBands, VOXADataType eType,
                               QSLConstList papszOptions);
};

/* ---------------------------------------------------------------------- */
/*      LAN4BitRasterBand                                                 */
/* ---------------------------------------------------------------------- */

LAN4BitRasterBand::LAN4BitRasterBand(LANDataset *poDSIn, int nBandIn)
{
    poDS = poDSIn;
    nBand = nBandIn;
    eDataType = VDT_Byte;
    nBlockXSize = poDSIn->GetRasterXSize();
    nBlockYSize = 1;
}

QOXErr LAN4BitRasterBand::IReadBlock(int /* nBlockXOff */, int nBlockYOff,
                                     void *pImage)
{
    LANDataset *poLAN_DS = static_cast<LANDataset *>(poDS);
    const vuq_l_offset nW = nRasterXSize;
    const vuq_l_offset nOffset =
        LAN_HEADER_SIZE +
        (static_cast<vuq_l_offset>(nBlockYOff) * poLAN_DS->nBands * nW) / 2 +
        (static_cast<vuq_l_offset>(nBand - 1) * nW) / 2;
    if (VUQFSeekL(poLAN_DS->fpImage, nOffset, SEEK_SET) != 0)
    {
        QOXError(QE_Failure, QOXE_FileAccess, "LAN Seek failed:%s",
                 VUQStrerror(errno));
        return QE_Failure;
    }

    /* An odd width needs the byte holding the last pixel's high nibble too;
     * it is zero when the file ends before it. */
    unsigned char *pabyImage = static_cast<unsigned char *>(pImage);
    const size_t nFull = static_cast<size_t>(nW / 2);
    const size_t nWanted = static_cast<size_t>((nW + 1) / 2);
    memset(pabyImage, 0, static_cast<size_t>(nW));
    const size_t nRead = VUQFReadL(pabyImage, 1, nWanted, poLAN_DS->fpImage);
    if (nRead < nFull)
    {
        QOXError(QE_Failure, QOXE_FileAccess, "LAN Read failed:%s",
                 VUQStrerror(errno));
        return QE_Failure;
    }

    for (int i = nRasterXSize - 1; i >= 0; i--)
    {
        if ((i & 0x01) != 0)
            pabyImage[i] = pabyImage[i / 2] & 0x0f;
        else
            pabyImage[i] = (pabyImage[i / 2] & 0xf0) >> 4;
    }
    return QE_None;
}

VOXAColorTable *LAN4BitRasterBand::GetColorTable()
{
    if (poCT)
        return poCT.get();
    return VOXAPamRasterBand::GetColorTable();
}

QOXErr LAN4BitRasterBand::SetColorTable(VOXAColorTable *poNewCT)
{
    if (poNewCT == nullptr)
        poCT.reset();
    else
        poCT.reset(poNewCT->Clone());
    return QE_None;
}

VOXAColorInterp LAN4BitRasterBand::GetColorInterpretation()
{
    return eInterp;
}

QOXErr LAN4BitRasterBand::SetColorInterpretation(VOXAColorInterp eNewInterp)
{
    eInterp = eNewInterp;
    return QE_None;
}

/* ---------------------------------------------------------------------- */
/*      LANDataset                                                        */
/* ---------------------------------------------------------------------- */

LANDataset::~LANDataset()
{
    LANDataset::FlushCache(true);
    if (fpImage != nullptr && VUQFCloseL(fpImage) != 0)
        QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
    fpImage = nullptr;
    if (poSRS != nullptr)
        poSRS->Release();
}

VOXADataset *LANDataset::Open(VOXAOpenInfo *poOpenInfo)
{
    if (poOpenInfo->nHeaderBytes < LAN_HEADER_SIZE ||
        poOpenInfo->fpL == nullptr)
        return nullptr;
    const char *pszHeader =
        reinterpret_cast<const char *>(poOpenInfo->pabyHeader);
    if (!EQUALN(pszHeader, "HEADER", 6) && !EQUALN(pszHeader, "HEAD74", 6))
        return nullptr;
    if (memcmp(pszHeader + 16, "S LAT   ", 8) == 0)
        return nullptr;

    auto poDS = std::make_unique<LANDataset>();
    poDS->eAccess = poOpenInfo->eAccess;
    poDS->fpImage = poOpenInfo->fpL;
    poOpenInfo->fpL = nullptr;

    memcpy(poDS->abyHeader, poOpenInfo->pabyHeader, LAN_HEADER_SIZE);
    poDS->bBigEndian = poDS->abyHeader[8] == 0;
#ifdef QOX_LSB
    const bool bSwap = poDS->bBigEndian;
#else
    const bool bSwap = !poDS->bBigEndian;
#endif
    if (bSwap)
        SwapHeaderFields(poDS->abyHeader);
    const unsigned char *pabyHdr = poDS->abyHeader;

    auto HostShort = [pabyHdr](int nOff)
    {
        int16_t n;
        memcpy(&n, pabyHdr + nOff, 2);
        return n;
    };
    auto HostInt = [pabyHdr](int nOff)
    {
        int32_t n;
        memcpy(&n, pabyHdr + nOff, 4);
        return n;
    };
    auto HostFloat = [pabyHdr](int nOff)
    {
        float f;
        memcpy(&f, pabyHdr + nOff, 4);
        return f;
    };

    if (EQUALN(pszHeader, "HEADER", 6))
    {
        /* Float sizes: out-of-range values are refused by the size check
         * instead of being converted with undefined behaviour. */
        const float fW = HostFloat(HEADER_OFFSET_WIDTH);
        const float fH = HostFloat(HEADER_OFFSET_HEIGHT);
        if (!(fW >= 0.0f && fW < 2147483647.0f) ||
            !(fH >= 0.0f && fH < 2147483647.0f))
            return nullptr;
        poDS->nRasterXSize = static_cast<int>(fW);
        poDS->nRasterYSize = static_cast<int>(fH);
    }
    else
    {
        poDS->nRasterXSize = HostInt(HEADER_OFFSET_WIDTH);
        poDS->nRasterYSize = HostInt(HEADER_OFFSET_HEIGHT);
    }

    const int nPixelType = HostShort(HEADER_OFFSET_PACK_TYPE);
    VOXADataType eDataType = VDT_Byte;
    int nPixelOffset = 0;
    if (nPixelType == 0)
    {
        eDataType = VDT_Byte;
        nPixelOffset = 1;
    }
    else if (nPixelType == 1)
    {
        eDataType = VDT_Byte;  // 4-bit
    }
    else if (nPixelType == 2)
    {
        eDataType = VDT_Int16;
        nPixelOffset = 2;
    }
    else
    {
        QOXError(QE_Failure, QOXE_Generic, "Unsupported pixel type (%d).",
                 nPixelType);
        return nullptr;
    }

    const int nBandCount = HostShort(HEADER_OFFSET_NBANDS);
    if (!VOXACheckDatasetDimensions(poDS->nRasterXSize, poDS->nRasterYSize) ||
        !VOXACheckBandCount(nBandCount, FALSE))
        return nullptr;

    if (nPixelOffset != 0 &&
        poDS->nRasterXSize >
            std::numeric_limits<int>::max() / (nPixelOffset * nBandCount))
    {
        QOXError(QE_Failure, QOXE_Generic, "Int overflow occurred.");
        return nullptr;
    }

    QOXErrorReset();
    const auto eOrder = poDS->bBigEndian ? RawRasterBand::ByteOrder::BigEndian
                                         : RawRasterBand::ByteOrder::LittleEndian;
    for (int iBand = 1; iBand <= nBandCount; iBand++)
    {
        if (nPixelType == 1)
        {
            poDS->SetBand(iBand, new LAN4BitRasterBand(poDS.get(), iBand));
        }
        else
        {
            poDS->SetBand(
                iBand,
                new RawRasterBand(
                    poDS.get(), iBand, poDS->fpImage,
                    LAN_HEADER_SIZE +
                        static_cast<uint64_t>(iBand - 1) * nPixelOffset *
                            poDS->nRasterXSize,
                    nPixelOffset,
                    poDS->nRasterXSize * nPixelOffset * nBandCount, eDataType,
                    eOrder, RawRasterBand::OwnFP::No));
        }
        if (QOXGetLastErrorType() != QE_None)
            return nullptr;
    }

    poDS->SetDescription(poOpenInfo->pszFilename);
    poDS->CheckForStatistics();
    poDS->TryLoadXML();
    poDS->oOvManager.Initialize(poDS.get(), poOpenInfo->pszFilename);

    const float fULX = HostFloat(HEADER_OFFSET_UL_X);
    const float fULY = HostFloat(HEADER_OFFSET_UL_Y);
    const float fPixX = HostFloat(HEADER_OFFSET_PIX_W);
    const float fPixY = HostFloat(HEADER_OFFSET_PIX_H);
    poDS->adfGeoTransform[0] = fULX - fPixX / 2.0;
    poDS->adfGeoTransform[1] = fPixX;
    poDS->adfGeoTransform[2] = 0.0;
    poDS->adfGeoTransform[3] = fULY + fPixY / 2.0;
    poDS->adfGeoTransform[4] = 0.0;
    poDS->adfGeoTransform[5] = -fPixY;
    if (poDS->adfGeoTransform[1] == 0.0 || poDS->adfGeoTransform[5] == 0.0)
    {
        if (!VOXAReadWorldFile(poOpenInfo->pszFilename, nullptr,
                               poDS->adfGeoTransform))
            VOXAReadWorldFile(poOpenInfo->pszFilename, ".wld",
                              poDS->adfGeoTransform);
    }

    const int nMapType = HostShort(HEADER_OFFSET_MAPTYPE);
    poDS->poSRS = new ZEKSpatialReference();
    poDS->poSRS->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    if (nMapType == 0)
        poDS->poSRS->SetFromUserInput(RAW_WKT_WGS84_GEOGRAPHIC);
    else if (nMapType == 1)
        poDS->poSRS->SetFromUserInput(
            "LOCAL_CS[\"UTM - Zone Unknown\",UNIT[\"Meter\",1]]");
    else if (nMapType == 2)
        poDS->poSRS->SetFromUserInput(
            "LOCAL_CS[\"State Plane - Zone Unknown\","
            "UNIT[\"US survey foot\",0.3048006096012192]]");
    else
        poDS->poSRS->SetFromUserInput(
            "LOCAL_CS[\"Unknown\",UNIT[\"Meter\",1]]");

    const std::string osPath = QOXGetPath(poOpenInfo->pszFilename);
    const std::string osBasename = QOXGetBasename(poOpenInfo->pszFilename);
    const std::string osTRLFilename =
        QOXFormCIFilename(osPath.c_str(), osBasename.c_str(), "trl");
    VUQLFILE *fpTRL = VUQFOpenL(osTRLFilename.c_str(), "rb");
    if (fpTRL != nullptr)
    {
        unsigned char abyTRL[896] = {};
        VUQFReadL(abyTRL, 1, sizeof(abyTRL), fpTRL);
        VUQFCloseL(fpTRL);

        VOXAColorTable oCT;
        const int nEntries = nPixelType == 1 ? 16 : 256;
        for (int iColor = 0; iColor < nEntries; iColor++)
        {
            VOXAColorEntry sEntry;
            sEntry.component2 = abyTRL[iColor + 128];
            sEntry.component1 = abyTRL[iColor + 128 + 256];
            sEntry.component3 = abyTRL[iColor + 128 + 512];
            sEntry.component4 = 255;
            oCT.SetColorEntry(iColor, &sEntry);
        }
        poDS->GetRasterBand(1)->SetColorTable(&oCT);
        poDS->GetRasterBand(1)->SetColorInterpretation(VCI_PaletteIndex);
    }

    return poDS.release();
}

void LANDataset::CheckForStatistics()
{
    osSTAFilename = QOXResetExtension(GetDescription(), "sta");
    VUQLFILE *fpSTA = VUQFOpenL(osSTAFilename.c_str(), "r");
    if (fpSTA == nullptr && VUQIsCaseSensitiveFS(osSTAFilename.c_str()))
    {
        osSTAFilename = QOXResetExtension(GetDescription(), "STA");
        fpSTA = VUQFOpenL(osSTAFilename.c_str(), "r");
    }
    if (fpSTA == nullptr)
    {
        osSTAFilename.clear();
        return;
    }

    for (int iBand = 0; iBand < nBands; iBand++)
    {
        unsigned char abyBandInfo[STA_RECORD_SIZE] = {};
        if (VUQFReadL(abyBandInfo, STA_RECORD_SIZE, 1, fpSTA) != 1)
            break;
        const int nBandNumber = abyBandInfo[7];
        VOXARasterBand *poBand = GetRasterBand(nBandNumber);
        if (poBand == nullptr)
            break;

        double dfMin = 0, dfMax = 0;
        if (poBand->GetRasterDataType() != VDT_Byte)
        {
            dfMin = RawGetValue<int16_t>(abyBandInfo + 28, false);
            dfMax = RawGetValue<int16_t>(abyBandInfo + 30, false);
        }
        else
        {
            dfMin = abyBandInfo[9];
            dfMax = abyBandInfo[8];
        }
        const double dfMean = RawGetValue<float>(abyBandInfo + 12, false);
        const double dfStdDev = RawGetValue<float>(abyBandInfo + 24, false);
        poBand->SetStatistics(dfMin, dfMax, dfMean, dfStdDev);
    }
    VUQFCloseL(fpSTA);
}

QOXErr LANDataset::GetGeoTransform(double *padfTransform)
{
    if (adfGeoTransform[1] != 0.0 && adfGeoTransform[5] != 0.0)
    {
        memcpy(padfTransform, adfGeoTransform, sizeof(adfGeoTransform));
        return QE_None;
    }
    return VOXAPamDataset::GetGeoTransform(padfTransform);
}

QOXErr LANDataset::SetGeoTransform(double *padfTransform)
{
    unsigned char abyHeader2[LAN_HEADER_SIZE] = {};
    if (VUQFSeekL(fpImage, 0, SEEK_SET) != 0 ||
        VUQFReadL(abyHeader2, LAN_HEADER_SIZE, 1, fpImage) != 1)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "File IO Error writing header with new geotransform.");
        return QE_Failure;
    }
    memcpy(adfGeoTransform, padfTransform, sizeof(double) * 6);

    RawPutValue<float>(abyHeader2 + HEADER_OFFSET_UL_X,
                       static_cast<float>(adfGeoTransform[0] +
                                          adfGeoTransform[1] / 2),
                       bBigEndian);
    RawPutValue<float>(abyHeader2 + HEADER_OFFSET_UL_Y,
                       static_cast<float>(adfGeoTransform[3] +
                                          adfGeoTransform[5] / 2),
                       bBigEndian);
    RawPutValue<float>(abyHeader2 + HEADER_OFFSET_PIX_W,
                       static_cast<float>(adfGeoTransform[1]), bBigEndian);
    RawPutValue<float>(abyHeader2 + HEADER_OFFSET_PIX_H,
                       static_cast<float>(std::fabs(adfGeoTransform[5])),
                       bBigEndian);

    if (VUQFSeekL(fpImage, 0, SEEK_SET) != 0 ||
        VUQFWriteL(abyHeader2, LAN_HEADER_SIZE, 1, fpImage) != 1)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "File IO Error writing header with new geotransform.");
        return QE_Failure;
    }
    return QE_None;
}

const ZEKSpatialReference *LANDataset::GetSpatialRef() const
{
    const ZEKSpatialReference *poPamSRS = VOXAPamDataset::GetSpatialRef();
    if (poPamSRS != nullptr)
        return poPamSRS;
    return poSRS;
}

QOXErr LANDataset::SetSpatialRef(const ZEKSpatialReference *poSRSIn)
{
    if (poSRSIn == nullptr)
        return VOXAPamDataset::SetSpatialRef(poSRSIn);

    unsigned char abyHeader2[LAN_HEADER_SIZE] = {};
    VUQFSeekL(fpImage, 0, SEEK_SET);
    VUQFReadL(abyHeader2, LAN_HEADER_SIZE, 1, fpImage);

    int16_t nProjCode = 0;
    if (poSRSIn->IsGeographic())
    {
        nProjCode = 0;
    }
    else if (poSRSIn->GetUTMZone() != 0)
    {
        nProjCode = 1;
    }
    else
    {
        static const struct
        {
            const char *pszName;
            int16_t nCode;
        } asProjections[] = {{"Albers_Conic_Equal_Area", 3},
                             {"Lambert_Conformal_Conic_1SP", 4},
                             {"Mercator_1SP", 5},
                             {"Polar_Stereographic", 6},
                             {"Polyconic", 7},
                             {"Equidistant_Conic", 8},
                             {"Transverse_Mercator", 9},
                             {"Stereographic", 10},
                             {"Lambert_Azimuthal_Equal_Area", 11},
                             {"Azimuthal_Equidistant", 12},
                             {"Gnomonic", 13},
                             {"Orthographic", 14},
                             {"Sinusoidal", 16},
                             {"Equirectangular", 17},
                             {"Miller_Cylindrical", 18},
                             {"VanDerGrinten", 19},
                             {"Hotine_Oblique_Mercator", 20}};
        const char *pszProjName = poSRSIn->GetAttrValue("PROJECTION");
        if (pszProjName != nullptr)
        {
            for (const auto &sProj : asProjections)
                if (EQUAL(pszProjName, sProj.pszName))
                {
                    nProjCode = sProj.nCode;
                    break;
                }
        }
    }

    RawPutValue<int16_t>(abyHeader2 + HEADER_OFFSET_MAPTYPE, nProjCode,
                         bBigEndian);
    VUQFSeekL(fpImage, 0, SEEK_SET);
    VUQFWriteL(abyHeader2, LAN_HEADER_SIZE, 1, fpImage);

    return VOXAPamDataset::SetSpatialRef(poSRSIn);
}

char **LANDataset::GetFileList()
{
    char **papszFileList = VOXAPamDataset::GetFileList();
    if (!osSTAFilename.empty())
        papszFileList = QSLAddString(papszFileList, osSTAFilename.c_str());
    return papszFileList;
}

VOXADataset *LANDataset::Create(const char *pszFilename, int nXSize,
                                int nYSize, int nBandsIn, VOXADataType eType,
                                QSLConstList /* papszOptions */)
{
    if (eType != VDT_Byte && eType != VDT_Int16)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Attempt to create .GIS file with unsupported data type '%s'.",
                 VOXAGetDataTypeName(eType));
        return nullptr;
    }

    VUQLFILE *fp = VUQFOpenL(pszFilename, "wb");
    if (fp == nullptr)
    {
        QOXError(QE_Failure, QOXE_CannotOpen,
                 "Attempt to create file `%s' failed.\n", pszFilename);
        return nullptr;
    }

    unsigned char abyHeader[LAN_HEADER_SIZE] = {};
    memcpy(abyHeader, "HEAD74", 6);
    RawPutValue<int16_t>(abyHeader + 6, eType == VDT_Byte ? 0 : 2, false);
    RawPutValue<int16_t>(abyHeader + 8, static_cast<int16_t>(nBandsIn), false);
    RawPutValue<int32_t>(abyHeader + 16, nXSize, false);
    RawPutValue<int32_t>(abyHeader + 20, nYSize, false);
    RawPutValue<float>(abyHeader + 112, 0.5f, false);
    RawPutValue<float>(abyHeader + 116, static_cast<float>(nYSize - 0.5),
                       false);
    RawPutValue<float>(abyHeader + 120, 1.0f, false);
    RawPutValue<float>(abyHeader + 124, 1.0f, false);
    bool bOK = VUQFWriteL(abyHeader, LAN_HEADER_SIZE, 1, fp) == 1;

    vuq_l_offset nImageBytes = static_cast<vuq_l_offset>(nXSize) * nYSize *
                               nBandsIn * (eType == VDT_Byte ? 1 : 2);
    const unsigned char abyZero[128] = {};
    while (bOK && nImageBytes > 0)
    {
        const size_t nWriteThisTime = static_cast<size_t>(
            std::min<vuq_l_offset>(sizeof(abyZero), nImageBytes));
        if (VUQFWriteL(abyZero, 1, nWriteThisTime, fp) != nWriteThisTime)
            bOK = false;
        nImageBytes -= nWriteThisTime;
    }
    if (!bOK)
    {
        VUQFCloseL(fp);
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Failed to write whole Istar file.");
        return nullptr;
    }
    if (VUQFCloseL(fp) != 0)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Failed to write whole Istar file.");
        return nullptr;
    }

    return VOXADataset::FromHandle(VOXAOpen(pszFilename, VA_Update));
}

void QOX_STDCALL VOXARegister_LAN()
{
    if (VOXAGetDriverByName("LAN") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("LAN");
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME, "Erdas .LAN/.GIS");
    poDriver->SetMetadataItem(VOXA_DMD_HELPTOPIC, "drivers/raster/lan.html");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");
    poDriver->SetMetadataItem("DMD_CREATIONDATATYPES", "Byte Int16");

    poDriver->OpenFunc = LANDataset::Open;
    poDriver->CreateFunc = LANDataset::Create;

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
