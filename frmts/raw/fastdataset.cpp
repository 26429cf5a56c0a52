/*
 * fastdataset.cpp: the "FAST" driver, EOSAT FAST Format scenes, read only:
 * a text header (administrative, radiometric and geometric records) and one
 * raw image file per band, found from the header's FILENAME fields or from
 * the naming conventions of the IRS and Cartosat distributions.
 */
#include "voxa_frmts.h"
#include "voxa_priv.h"
#include "voxa_pam.h"
#include "voxa_rawbinary.h"
#include "rawdriverutil.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "zek_spatialref.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace
{

constexpr int ADM_HEADER_SIZE = 1536;
constexpr int ADM_MAX_HEADER_SIZE = 5000;
constexpr int MAX_FILES = 7;

enum class FASTSatellite
{
    NotSet,
    Landsat,
    IRS
};

/* The value after the first occurrence of pszKey: blanks and equal signs
 * skipped, at most nWidth characters, trailing white space removed. False
 * when the keyword does not occur. */
bool ReadHeaderValue(const char *pszHeader, const char *pszKey, int nWidth,
                     bool bNormalize, std::string &osValue)
{
    const char *pszTemp = strstr(pszHeader, pszKey);
    if (pszTemp == nullptr)
        return false;
    pszTemp += strlen(pszKey);
    while (*pszTemp == ' ')
        pszTemp++;
    while (*pszTemp == '=')
        pszTemp++;
    char *pszValue = QOXScanString(pszTemp, nWidth, TRUE, bNormalize);
    osValue = pszValue != nullptr ? pszValue : "";
    VUQFree(pszValue);
    return true;
}

int USGSMnemonicToCode(const char *pszMnemonic)
{
    static const struct
    {
        const char *pszName;
        int nCode;
    } asCodes[] = {{"UTM", 1}, {"LCC", 4}, {"PS", 6}, {"PC", 7},
                   {"TM", 9},  {"OM", 20}, {"SOM", 22}};
    for (const auto &s : asCodes)
        if (EQUAL(pszMnemonic, s.pszName))
            return s.nCode;
    return 1;
}

int USGSEllipsoidToCode(const char *pszName)
{
    static const struct
    {
        const char *pszName;
        int nCode;
    } asCodes[] = {{"CLARKE_1866", 0},     {"CLARKE_1880", 1},
                   {"BESSEL", 2},          {"INTERNATL_1967", 3},
                   {"INTERNATL_1909", 4},  {"WGS72", 5},
                   {"WGS_72", 5},          {"EVEREST", 6},
                   {"WGS66", 7},           {"WGS_66", 7},
                   {"GRS_80", 8},          {"AIRY", 9},
                   {"MODIFIED_EVEREST", 10}, {"MODIFIED_AIRY", 11},
                   {"WGS84", 12},          {"WGS_84", 12},
                   {"SOUTHEAST_ASIA", 13}, {"AUSTRALIAN_NATL", 14},
                   {"KRASSOVSKY", 15},     {"HOUGH", 16},
                   {"MERCURY_1960", 17},   {"MOD_MERC_1968", 18},
                   {"6370997_M_SPHERE", 19}};
    for (const auto &s : asCodes)
        if (EQUAL(pszName, s.pszName))
            return s.nCode;
    return 0;
}

}  // namespace

class FASTDataset final : public VOXAPamDataset
{
    double adfGeoTransform[6] = {0, 1, 0, 0, 0, 1};
    std::string osProjection{};
    VUQLFILE *fpHeader = nullptr;
    std::string apoChannelFilenames[MAX_FILES]{};
    VUQLFILE *fpChannels[MAX_FILES] = {};
    std::string osHeaderFilename{};
    std::string osDirname{};
    VOXADataType eDataType = VDT_Byte;
    FASTSatellite iSatellite = FASTSatellite::NotSet;

    bool OpenChannel(const char *pszFilenameIn, int iBand);
    VUQLFILE *FOpenChannel(const char *pszBandname, int iBand, int iFASTBand);
    void TryEuromap_IRS_1C_1D_ChannelNameConvention(int &l_nBands);

  protected:
    const char *_GetProjectionRef() override;

  public:
    FASTDataset() = default;
    ~FASTDataset() override;

    const ZEKSpatialReference *GetSpatialRef() const override
    {
        return GetSpatialRefFromOldGetProjectionRef();
    }
    QOXErr GetGeoTransform(double *padfTransform) override;
    char **GetFileList() override;

    static VOXADataset *Open(VOXAOpenInfo *poOpenInfo);
};

FASTDataset::~FASTDataset()
{
    FASTDataset::FlushCache(true);
    for (VUQLFILE *fp : fpChannels)
        if (fp != nullptr)
            VUQFCloseL(fp);
    if (fpHeader != nullptr)
        VUQFCloseL(fpHeader);
}

QOXErr FASTDataset::GetGeoTransform(double *padfTransform)
{
    memcpy(padfTransform, adfGeoTransform, sizeof(adfGeoTransform));
    return QE_None;
}

const char *FASTDataset::_GetProjectionRef()
{
    return osProjection.c_str();
}

char **FASTDataset::GetFileList()
{
    char **papszFileList = VOXAPamDataset::GetFileList();
    for (int i = 0; i < MAX_FILES; i++)
        if (!apoChannelFilenames[i].empty())
            papszFileList =
                QSLAddString(papszFileList, apoChannelFilenames[i].c_str());
    return papszFileList;
}

bool FASTDataset::OpenChannel(const char *pszFilenameIn, int iBand)
{
    fpChannels[iBand] = VUQFOpenL(pszFilenameIn, "rb");
    if (fpChannels[iBand] != nullptr)
        apoChannelFilenames[iBand] = pszFilenameIn;
    return fpChannels[iBand] != nullptr;
}

VUQLFILE *FASTDataset::FOpenChannel(const char *pszBandname, int iBand,
                                    int iFASTBand)
{
    const std::string osPrefix = QOXGetBasename(osHeaderFilename.c_str());
    const std::string osSuffix = QOXGetExtension(osHeaderFilename.c_str());
    const char *pszLastTried = nullptr;
    std::string osTried;

    fpChannels[iBand] = nullptr;
    apoChannelFilenames[iBand].clear();

    auto Try = [&](const std::string &osName)
    {
        osTried = osName;
        pszLastTried = osTried.c_str();
        return OpenChannel(osName.c_str(), iBand);
    };

    if (iSatellite == FASTSatellite::Landsat)
    {
        if (pszBandname != nullptr && pszBandname[0] != '\0')
        {
            if (!Try(QOXFormCIFilename(osDirname.c_str(), pszBandname,
                                       nullptr)))
            {
                char szName[64];
                QOXsnprintf(szName, sizeof(szName), ".b%02d", iFASTBand);
                Try(QOXFormFilename(osDirname.c_str(),
                                    (osPrefix + szName).c_str(), nullptr));
            }
        }
    }
    else
    {
        struct Pattern
        {
            const char *pszFormat;
            bool bWithExt;
        };
        static const Pattern asPatterns[] = {
            {"%s.%d", true},         {"IMAGERY%d", true},
            {"imagery%d", true},     {"IMAGERY%d.DAT", false},
            {"imagery%d.dat", false}, {"IMAGERY%d.dat", false},
            {"imagery%d.DAT", false}, {"BAND%d", true},
            {"band%d", true},        {"BAND%d.DAT", false},
            {"band%d.dat", false},   {"BAND%d.dat", false},
            {"band%d.DAT", false}};
        for (const Pattern &sPattern : asPatterns)
        {
            char szName[1100];
            if (sPattern.pszFormat[0] == '%')
                QOXsnprintf(szName, sizeof(szName), "%s.%d",
                            osPrefix.c_str(), iFASTBand);
            else
                QOXsnprintf(szName, sizeof(szName), sPattern.pszFormat,
                            iFASTBand);
            if (Try(QOXFormFilename(osDirname.c_str(), szName,
                                    sPattern.bWithExt ? osSuffix.c_str()
                                                      : nullptr)))
                break;
        }
    }

    QOXDebug("FAST", "Band %d filename=%s", iBand + 1,
             pszLastTried ? pszLastTried : "(null)");
    return fpChannels[iBand];
}

void FASTDataset::TryEuromap_IRS_1C_1D_ChannelNameConvention(int &l_nBands)
{
    const char *pszSensor = GetMetadataItem("SENSOR");
    std::string osName = osHeaderFilename;
    if (osName.empty())
        return;
    const size_t nLast = osName.size() - 1;
    const char chLast = osName[nLast];

    auto TryLetter = [&](char ch, int iSlot)
    {
        osName[nLast] = ch;
        if (OpenChannel(osName.c_str(), iSlot))
            return true;
        QOXDebug("FAST", "Could not find %s", osName.c_str());
        return false;
    };

    if (EQUAL(pszSensor, "PAN"))
    {
        char ch = chLast;
        if (ch >= 'A' && ch <= 'M')
            ch = static_cast<char>(ch - 'A' + 'a');
        if (ch >= 'a' && ch <= 'j')
        {
            if (TryLetter(static_cast<char>(ch - 'a' + '0'), 0))
                l_nBands++;
        }
        else if (ch >= 'k' && ch <= 'm')
        {
            const char chNew = static_cast<char>(ch - 'k' + 'n');
            if (TryLetter(chNew, 0) ||
                TryLetter(static_cast<char>(chNew - 'a' + 'A'), 0))
                l_nBands++;
        }
        else
        {
            QOXDebug("FAST",
                     "Unknown last letter (%c) for a IRS PAN Euromap FAST "
                     "dataset",
                     chLast);
        }
    }
    else if (EQUAL(pszSensor, "LISS3"))
    {
        static const char *const apszGroups[] = {
            "02345", "6789a", "bcdef", "ghijk", "lmnop", "qrstu", "vwxyz"};
        const char *pszGroup = nullptr;
        for (const char *psz : apszGroups)
        {
            const char ch0 = psz[0];
            if (chLast == ch0 ||
                (isalpha(static_cast<unsigned char>(ch0)) &&
                 (chLast == ch0 || chLast == toupper(ch0))))
            {
                pszGroup = psz;
                break;
            }
        }
        if (pszGroup == nullptr)
        {
            QOXDebug("FAST",
                     "Unknown last letter (%c) for a IRS LISS3 Euromap FAST "
                     "dataset",
                     chLast);
            return;
        }
        for (int j = 1; j < 5 && l_nBands < MAX_FILES; j++)
        {
            const char ch = pszGroup[j];
            if (TryLetter(ch, l_nBands) ||
                (ch >= 'a' && ch <= 'z' &&
                 TryLetter(static_cast<char>(toupper(ch)), l_nBands)))
                l_nBands++;
        }
    }
    else if (EQUAL(pszSensor, "WIFS"))
    {
        if (chLast != '0')
        {
            QOXDebug("FAST",
                     "Unknown last letter (%c) for a IRS WIFS Euromap FAST "
                     "dataset",
                     chLast);
            return;
        }
        for (char ch : {'1', '2'})
            if (l_nBands < MAX_FILES && TryLetter(ch, l_nBands))
                l_nBands++;
    }
}

VOXADataset *FASTDataset::Open(VOXAOpenInfo *poOpenInfo)
{
    if (poOpenInfo->nHeaderBytes < 1024 || poOpenInfo->fpL == nullptr)
        return nullptr;
    const char *pszHeaderBytes =
        reinterpret_cast<const char *>(poOpenInfo->pabyHeader);
    if (!EQUALN(pszHeaderBytes + 52, "ACQUISITION DATE =", 18) &&
        !EQUALN(pszHeaderBytes + 36, "ACQUISITION DATE =", 18))
        return nullptr;

    auto poDS = std::make_unique<FASTDataset>();
    poDS->fpHeader = poOpenInfo->fpL;
    poOpenInfo->fpL = nullptr;
    poDS->osHeaderFilename = poOpenInfo->pszFilename;
    poDS->osDirname = QOXGetDirname(poOpenInfo->pszFilename);

    std::string osHeaderBuf(ADM_MAX_HEADER_SIZE + 1, '\0');
    VUQFSeekL(poDS->fpHeader, 0, SEEK_SET);
    const size_t nBytesRead =
        VUQFReadL(&osHeaderBuf[0], 1, ADM_MAX_HEADER_SIZE, poDS->fpHeader);
    if (nBytesRead < ADM_HEADER_SIZE)
    {
        QOXDebug("FAST", "Header file too short. Reading failed");
        return nullptr;
    }
    osHeaderBuf.resize(nBytesRead);
    /* The header is text: a NUL inside ends it for every search. */
    const char *pszHeader = osHeaderBuf.c_str();

    std::string osValue;
    if (!ReadHeaderValue(pszHeader, "ACQUISITION DATE", 8, true, osValue))
    {
        QOXDebug("FAST", "Cannot get ACQUISITION_DATE, using empty value.");
        osValue.clear();
    }
    poDS->SetMetadataItem("ACQUISITION_DATE", osValue.c_str());

    if (!ReadHeaderValue(pszHeader, "SATELLITE", 10, true, osValue))
    {
        QOXDebug("FAST", "Cannot get SATELLITE_NAME, using empty value.");
        osValue.clear();
    }
    poDS->SetMetadataItem("SATELLITE", osValue.c_str());
    poDS->iSatellite = STARTS_WITH_CI(osValue.c_str(), "LANDSAT")
                           ? FASTSatellite::Landsat
                           : FASTSatellite::IRS;

    if (!ReadHeaderValue(pszHeader, "SENSOR", 10, true, osValue))
    {
        QOXDebug("FAST", "Cannot get SENSOR_NAME, using empty value.");
        osValue.clear();
    }
    poDS->SetMetadataItem("SENSOR", osValue.c_str());

    /* Band files. */
    int l_nBands = 0;
    if (strstr(pszHeader, "FILENAME") == nullptr &&
        strstr(pszHeader, "GENERATING AGENCY =EUROMAP") != nullptr)
    {
        const char *pszSatellite = poDS->GetMetadataItem("SATELLITE");
        const char *pszSensor = poDS->GetMetadataItem("SENSOR");
        if ((EQUAL(pszSatellite, "IRS 1C") || EQUAL(pszSatellite, "IRS 1D")) &&
            (EQUAL(pszSensor, "PAN") || EQUAL(pszSensor, "LISS3") ||
             EQUAL(pszSensor, "WIFS")))
        {
            poDS->TryEuromap_IRS_1C_1D_ChannelNameConvention(l_nBands);
        }
        else if (EQUAL(pszSatellite, "CARTOSAT-1") &&
                 (EQUAL(pszSensor, "FORE") || EQUAL(pszSensor, "AFT")))
        {
            const std::string osSuffix =
                QOXGetExtension(poDS->osHeaderFilename.c_str());
            for (const char *pszName : {"BANDF", "bandf", "BANDA", "banda"})
            {
                if (poDS->OpenChannel(QOXFormFilename(poDS->osDirname.c_str(),
                                                      pszName,
                                                      osSuffix.c_str()),
                                      0))
                {
                    l_nBands = 1;
                    break;
                }
            }
        }
        else if (EQUAL(pszSatellite, "IRS P6") &&
                 ReadHeaderValue(pszHeader, "BANDS PRESENT", 32, true,
                                 osValue))
        {
            for (char ch : osValue)
            {
                if (ch >= '2' && ch <= '5' && l_nBands < MAX_FILES &&
                    poDS->FOpenChannel(nullptr, l_nBands, ch - '0'))
                    l_nBands++;
            }
        }
    }

    if (l_nBands == 0)
    {
        const char *pszTemp = pszHeader;
        for (int i = 0; i < MAX_FILES; i++)
        {
            std::string osFilename;
            bool bHaveName = false;
            if (pszTemp != nullptr)
                pszTemp = strstr(pszTemp, "FILENAME");
            if (pszTemp != nullptr)
            {
                bHaveName = ReadHeaderValue(pszTemp, "FILENAME", 29, false,
                                            osFilename);
                pszTemp += strlen("FILENAME");
            }
            if (poDS->FOpenChannel(bHaveName ? osFilename.c_str() : nullptr,
                                   l_nBands, l_nBands + 1))
                l_nBands++;
        }
    }

    if (l_nBands == 0)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Failed to find and open band data files.");
        return nullptr;
    }

    if (!ReadHeaderValue(pszHeader, "PIXELS PER LINE", 5, false, osValue))
    {
        QOXDebug("FAST", "Failed to find number of pixels in line.");
        return nullptr;
    }
    poDS->nRasterXSize = atoi(osValue.c_str());
    if (!ReadHeaderValue(pszHeader, "LINES PER BAND", 5, false, osValue) &&
        !ReadHeaderValue(pszHeader, "LINES PER IMAGE", 5, false, osValue))
    {
        QOXDebug("FAST", "Failed to find number of lines in raster.");
        return nullptr;
    }
    poDS->nRasterYSize = atoi(osValue.c_str());
    if (!VOXACheckDatasetDimensions(poDS->nRasterXSize, poDS->nRasterYSize))
        return nullptr;

    poDS->eDataType = VDT_Byte;
    if (ReadHeaderValue(pszHeader, "OUTPUT BITS PER PIXEL", 2, false,
                        osValue))
    {
        const int nBits = atoi(osValue.c_str());
        if (nBits == 10 || nBits == 16)
            poDS->eDataType = VDT_UInt16;
    }

    /* Gains and biases. */
    {
        const char *pszBiases = strstr(pszHeader, "BIASES");
        const char *pszGains = strstr(pszHeader, "GAINS");
        if (pszBiases == nullptr || pszGains == nullptr)
        {
            QOXDebug("FAST", "No BIASES and/or GAINS");
            return nullptr;
        }
        const char *pszFirst = pszGains < pszBiases ? "GAIN%d" : "BIAS%d";
        const char *pszSecond = pszGains < pszBiases ? "BIAS%d" : "GAIN%d";
        const char *pszTemp = pszBiases;
        for (int i = 1; i <= l_nBands; i++)
        {
            for (const char *pszKind : {pszFirst, pszSecond})
            {
                pszTemp = strpbrk(pszTemp, "-.0123456789");
                if (pszTemp == nullptr)
                    return nullptr;
                const size_t nLen = strspn(pszTemp, "+-.0123456789");
                char *pszNumber =
                    QOXScanString(pszTemp, static_cast<int>(nLen), TRUE, TRUE);
                char szKey[32];
                QOXsnprintf(szKey, sizeof(szKey), pszKind, i);
                poDS->SetMetadataItem(szKey, pszNumber);
                VUQFree(pszNumber);
                pszTemp += nLen;
            }
        }
    }

    /* Geometric record. */
    int iProjSys = 1;
    if (ReadHeaderValue(pszHeader, "MAP PROJECTION", 4, false, osValue))
        iProjSys = USGSMnemonicToCode(osValue.c_str());
    int iDatum = 0;
    if (ReadHeaderValue(pszHeader, "ELLIPSOID", 18, false, osValue))
        iDatum = USGSEllipsoidToCode(osValue.c_str());
    int iZone = 0;
    if (ReadHeaderValue(pszHeader, "USGS MAP ZONE", 6, false, osValue) &&
        !osValue.empty())
        iZone = atoi(osValue.c_str());

    double adfProjParams[15] = {};
    if (const char *pszParams =
            strstr(pszHeader, "USGS PROJECTION PARAMETERS"))
    {
        const char *pszTemp = pszParams;
        for (int i = 0; i < 15; i++)
        {
            pszTemp = strpbrk(pszTemp, "-.0123456789");
            if (pszTemp == nullptr)
                return nullptr;
            adfProjParams[i] = QOXScanDouble(pszTemp, 24);
            pszTemp = strpbrk(pszTemp, " \t");
            if (pszTemp == nullptr)
                return nullptr;
        }
    }

    double dfULX = 0, dfULY = 0, dfURX = 0, dfURY = 0;
    double dfLLX = 0, dfLLY = 0, dfLRX = 0, dfLRY = 0;
    if (const char *pszProj = strstr(pszHeader, "PROJECTION"))
    {
        const char *pszEnd = pszHeader + strlen(pszHeader);
        auto ReadCorner = [&](const char *pszKey, double &dfX, double &dfY)
        {
            const char *psz = strstr(pszProj, pszKey);
            if (psz != nullptr && pszEnd - psz >= 45)
            {
                dfX = QOXScanDouble(psz + 31, 13);
                dfY = QOXScanDouble(psz + 45, 13);
            }
        };
        ReadCorner("UL ", dfULX, dfULY);
        ReadCorner("UR ", dfURX, dfURY);
        ReadCorner("LL ", dfLLX, dfLLY);
        ReadCorner("LR ", dfLRX, dfLRY);
    }

    if (dfULX != 0.0 && dfULY != 0.0 && dfURX != 0.0 && dfURY != 0.0 &&
        dfLLX != 0.0 && dfLLY != 0.0 && dfLRX != 0.0 && dfLRY != 0.0)
    {
        const double dfZoneOffset = iZone * 1000000.0;
        for (double *pdfX : {&dfULX, &dfURX, &dfLLX, &dfLRX})
            if (*pdfX >= 1000000.0)
                *pdfX -= dfZoneOffset;

        const int nAngleFormat =
            strstr(pszHeader, "REV            C") != nullptr ? 0 : 1;
        ZEKSpatialReference oSRS;
        const ZEKErrorCode eErr = oSRS.importFromUSGS(
            iProjSys, iZone, adfProjParams, iDatum, nAngleFormat);
        if (eErr != ZEKERR_NONE)
            QOXDebug("FAST", "Import projection from USGS failed: %d",
                     static_cast<int>(eErr));
        oSRS.SetLinearUnits("Meter", 1.0);

        if (ReadHeaderValue(pszHeader, "DATUM", 6, false, osValue))
        {
            if (EQUAL(osValue.c_str(), "WGS84") ||
                EQUAL(osValue.c_str(), "NAD27") ||
                EQUAL(osValue.c_str(), "NAD83"))
                oSRS.SetWellKnownGeogCS(osValue.c_str());
        }
        else
        {
            oSRS.SetWellKnownGeogCS("WGS84");
        }

        char *pszWKT = nullptr;
        const ZEKErrorCode eErrWKT = oSRS.exportToWkt(&pszWKT);
        if (eErrWKT == ZEKERR_NONE && pszWKT != nullptr)
            poDS->osProjection = pszWKT;
        else
            QOXDebug("FAST", "Export projection to WKT USGS failed: %d",
                     static_cast<int>(eErrWKT));
        QOXFree(pszWKT);

        const int nW = poDS->nRasterXSize;
        const int nH = poDS->nRasterYSize;
        VOXA_GCP asGCPs[4];
        VOXAInitGCPs(4, asGCPs);
        const struct
        {
            double dfPixel, dfLine, dfX, dfY;
        } asCorners[4] = {{0.5, 0.5, dfULX, dfULY},
                          {nW - 0.5, 0.5, dfURX, dfURY},
                          {nW - 0.5, nH - 0.5, dfLRX, dfLRY},
                          {0.5, nH - 0.5, dfLLX, dfLLY}};
        for (int i = 0; i < 4; i++)
        {
            asGCPs[i].dfGCPPixel = asCorners[i].dfPixel;
            asGCPs[i].dfGCPLine = asCorners[i].dfLine;
            asGCPs[i].dfGCPX = asCorners[i].dfX;
            asGCPs[i].dfGCPY = asCorners[i].dfY;
            asGCPs[i].dfGCPZ = 0.0;
        }
        if (!VOXAGCPsToGeoTransform(4, asGCPs, poDS->adfGeoTransform, FALSE))
        {
            const double adfIdentity[6] = {0, 1, 0, 0, 0, 1};
            memcpy(poDS->adfGeoTransform, adfIdentity, sizeof(adfIdentity));
            poDS->osProjection.clear();
        }
        VOXADeinitGCPs(4, asGCPs);
    }

    const int nPixelOffset = VOXAGetDataTypeSizeBytes(poDS->eDataType);
    for (int i = 1; i <= l_nBands; i++)
    {
        poDS->SetBand(i, new RawRasterBand(
                             poDS.get(), i, poDS->fpChannels[i - 1], 0,
                             nPixelOffset, nPixelOffset * poDS->nRasterXSize,
                             poDS->eDataType,
                             RawRasterBand::ByteOrder::LittleEndian,
                             RawRasterBand::OwnFP::No));
    }

    poDS->SetDescription(poOpenInfo->pszFilename);
    poDS->TryLoadXML();
    poDS->oOvManager.Initialize(poDS.get(), poOpenInfo->pszFilename);

    if (poOpenInfo->eAccess == VA_Update)
    {
        poDS.reset();
        QOXError(QE_Failure, QOXE_Unsupported,
                 "The FAST driver does not support update access to existing "
                 "datasets.");
        return nullptr;
    }
    return poDS.release();
}

void QOX_STDCALL VOXARegister_FAST()
{
    if (VOXAGetDriverByName("FAST") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("FAST");
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME, "EOSAT FAST Format");
    poDriver->SetMetadataItem(VOXA_DMD_HELPTOPIC, "drivers/raster/fast.html");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");

    poDriver->OpenFunc = FASTDataset::Open;

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
