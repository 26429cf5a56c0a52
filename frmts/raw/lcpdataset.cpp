/*
 * lcpdataset.cpp: the "LCP" driver, FARSITE 4 landscape files: a 7316-byte
 * little-endian header (fuel flags, extent, one statistics block per theme,
 * unit codes, source file names, description) followed by 16-bit cells of
 * 5, 7, 8 or 10 themes interleaved by pixel. Read-only; written by copy. An
 * ESRI ".prj" side file carries the coordinate system.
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

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace
{

constexpr int LCP_HEADER_SIZE = 7316;
constexpr int LCP_MAX_BANDS = 10;
constexpr int LCP_THEME_BLOCK_START = 44;
constexpr int LCP_THEME_BLOCK_SIZE = 412;
constexpr int LCP_MAX_CLASSES = 100;  // class entries per theme block
constexpr int LCP_UNIT_CODES_START = 4224;
constexpr int LCP_FILE_NAMES_START = 4244;
constexpr int LCP_FILE_NAME_SIZE = 256;
constexpr int LCP_DESCRIPTION_START = 6804;
constexpr int LCP_DESCRIPTION_SIZE = 512;
constexpr int LCP_NO_FUELS = 20;
constexpr int LCP_HAS_FUELS = 21;
constexpr int LCP_NODATA_CELL = -9999;

enum LCPTheme
{
    LCP_ELEVATION = 0,
    LCP_SLOPE,
    LCP_ASPECT,
    LCP_FUEL_MODEL,
    LCP_CANOPY_COV,
    LCP_CANOPY_HT,
    LCP_CBH,
    LCP_CBD,
    LCP_DUFF,
    LCP_CWD
};

struct LCPThemeInfo
{
    const char *pszDescription;
    const char *pszPrefix;
    /* Unit names by code; null where a code has none. */
    const char *apszUnitNames[5];
};

const LCPThemeInfo asLCPThemes[LCP_MAX_BANDS] = {
    {"Elevation", "ELEVATION", {"Meters", "Feet", nullptr, nullptr, nullptr}},
    {"Slope", "SLOPE", {"Degrees", "Percent", nullptr, nullptr, nullptr}},
    {"Aspect",
     "ASPECT",
     {"Brevil categories", "Brevil degrees", "Azimuth degrees", nullptr,
      nullptr}},
    {"Fuel models",
     "FUEL_MODEL",
     {"no custom models AND no conversion file needed",
      "custom models BUT no conversion file needed",
      "no custom models BUT conversion file needed",
      "custom models AND conversion file needed", nullptr}},
    {"Canopy cover",
     "CANOPY_COV",
     {"Categories (0-4)", "Percent", nullptr, nullptr, nullptr}},
    {"Canopy height",
     "CANOPY_HT",
     {nullptr, "Meters", "Feet", "Meters x 10", "Feet x 10"}},
    {"Canopy base height",
     "CBH",
     {nullptr, "Meters", "Feet", "Meters x 10", "Feet x 10"}},
    {"Canopy bulk density",
     "CBD",
     {nullptr, "kg/m^3", "lb/ft^3", "kg/m^3 x 100", "lb/ft^3 x 1000"}},
    {"Duff", "DUFF", {nullptr, "Mg/ha", "t/ac", nullptr, nullptr}},
    {"Coarse woody debris",
     "CWD",
     {nullptr, nullptr, nullptr, nullptr, nullptr}}};

/* The theme of band iBand (0-based): the crown-fuel themes sit between the
 * five base themes and the ground-fuel ones, and are left out without
 * crown fuels. */
int LCPThemeOfBand(int iBand, bool bHaveCrownFuels)
{
    if (iBand < 5 || bHaveCrownFuels)
        return iBand;
    return iBand + 3;
}

int LCPBandCount(bool bHaveCrownFuels, bool bHaveGroundFuels)
{
    if (bHaveCrownFuels)
        return bHaveGroundFuels ? 10 : 8;
    return bHaveGroundFuels ? 7 : 5;
}

int32_t LCPGetInt(const unsigned char *pabyHeader, int nOffset)
{
    return RawGetValue<int32_t>(pabyHeader + nOffset, false);
}

double LCPGetDouble(const unsigned char *pabyHeader, int nOffset)
{
    return RawGetValue<double>(pabyHeader + nOffset, false);
}

/* A zero-padded text field, without its padding. */
std::string LCPGetText(const unsigned char *pabyHeader, int nOffset,
                       size_t nMaxLen)
{
    const char *pszStart = reinterpret_cast<const char *>(pabyHeader) + nOffset;
    size_t nLen = 0;
    while (nLen < nMaxLen && pszStart[nLen] != '\0')
        ++nLen;
    return std::string(pszStart, nLen);
}

const char *const pszLCPCreationOptions =
    "<CreationOptionList>"
    "<Option name='ELEVATION_UNIT' type='string-select' default='METERS' "
    "description='Elevation units'>"
    "<Value>METERS</Value><Value>FEET</Value></Option>"
    "<Option name='SLOPE_UNIT' type='string-select' default='DEGREES' "
    "description='Slope units'>"
    "<Value>DEGREES</Value><Value>PERCENT</Value></Option>"
    "<Option name='ASPECT_UNIT' type='string-select' "
    "default='AZIMUTH_DEGREES'>"
    "<Value>BREVIL_CATEGORIES</Value><Value>AZIMUTH_DEGREES</Value>"
    "<Value>BREVIL_DEGREES</Value></Option>"
    "<Option name='FUEL_MODEL_OPTION' type='string-select' "
    "default='NO_CUSTOM_AND_NO_FILE'>"
    "<Value>NO_CUSTOM_AND_NO_FILE</Value><Value>CUSTOM_AND_NO_FILE</Value>"
    "<Value>NO_CUSTOM_AND_FILE</Value><Value>CUSTOM_AND_FILE</Value>"
    "</Option>"
    "<Option name='CANOPY_COV_UNIT' type='string-select' default='PERCENT'>"
    "<Value>CATEGORIES</Value><Value>PERCENT</Value></Option>"
    "<Option name='CANOPY_HT_UNIT' type='string-select' "
    "default='METERS_X_10'>"
    "<Value>METERS</Value><Value>FEET</Value><Value>METERS_X_10</Value>"
    "<Value>FEET_X_10</Value></Option>"
    "<Option name='CBH_UNIT' type='string-select' default='METERS_X_10'>"
    "<Value>METERS</Value><Value>FEET</Value><Value>METERS_X_10</Value>"
    "<Value>FEET_X_10</Value></Option>"
    "<Option name='CBD_UNIT' type='string-select' "
    "default='KG_PER_CUBIC_METER_X_100'>"
    "<Value>KG_PER_CUBIC_METER</Value><Value>POUND_PER_CUBIC_FOOT</Value>"
    "<Value>KG_PER_CUBIC_METER_X_100</Value>"
    "<Value>POUND_PER_CUBIC_FOOT_X_1000</Value></Option>"
    "<Option name='DUFF_UNIT' type='string-select' "
    "default='MG_PER_HECTARE_X_10'>"
    "<Value>MG_PER_HECTARE_X_10</Value><Value>TONS_PER_ACRE_X_10</Value>"
    "</Option>"
    "<Option name='CALCULATE_STATS' type='boolean' default='YES' "
    "description='Write the stats to the lcp'/>"
    "<Option name='CLASSIFY_DATA' type='boolean' default='YES' "
    "description='Write the stats to the lcp'/>"
    "<Option name='LINEAR_UNIT' type='string-select' default='SET_FROM_SRS' "
    "description='Set the linear units in the lcp'>"
    "<Value>SET_FROM_SRS</Value><Value>METER</Value><Value>FOOT</Value>"
    "<Value>KILOMETER</Value></Option>"
    "<Option name='LATITUDE' type='int' description='Set the latitude for "
    "the dataset, this overrides the driver trying to set it "
    "programmatically in EPSG:4269'/>"
    "<Option name='DESCRIPTION' type='string' default='LCP file created by "
    "VOXA' description='A short description of the lcp file'/>"
    "</CreationOptionList>";

}  // namespace

class LCPDataset final : public RawDataset
{
    VUQLFILE *fpImage = nullptr;
    unsigned char abyHeader[LCP_HEADER_SIZE] = {};
    std::string osPrjFilename;
    std::string osProjection;
    bool bHaveProjection = false;

    static bool ClassifyBandData(VOXARasterBand *poBand, int &nNumClasses,
                                 int *panClasses);

  protected:
    const char *_GetProjectionRef() override
    {
        return osProjection.c_str();
    }

  public:
    LCPDataset() = default;
    ~LCPDataset() override;

    const ZEKSpatialReference *GetSpatialRef() const override
    {
        return GetSpatialRefFromOldGetProjectionRef();
    }
    QOXErr GetGeoTransform(double *padfTransform) override;
    char **GetFileList() override;

    static int Identify(VOXAOpenInfo *poOpenInfo);
    static VOXADataset *Open(VOXAOpenInfo *poOpenInfo);
    static VOXADataset *CreateCopy(const char *pszFilename,
                                   VOXADataset *poSrcDS, int bStrict,
                                   QSLConstList papszOptions,
                                   VOXAProgressCallback pfnProgress,
                                   void *pProgressData);
};

LCPDataset::~LCPDataset()
{
    LCPDataset::FlushCache(true);
    if (fpImage != nullptr && VUQFCloseL(fpImage) != 0)
        QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
}

QOXErr LCPDataset::GetGeoTransform(double *padfTransform)
{
    padfTransform[0] = LCPGetDouble(abyHeader, 4180);
    padfTransform[1] = LCPGetDouble(abyHeader, 4208);
    padfTransform[2] = 0.0;
    padfTransform[3] = LCPGetDouble(abyHeader, 4188);
    padfTransform[4] = 0.0;
    padfTransform[5] = -LCPGetDouble(abyHeader, 4216);
    return QE_None;
}

char **LCPDataset::GetFileList()
{
    char **papszFileList = VOXAPamDataset::GetFileList();
    if (bHaveProjection)
        papszFileList = QSLAddString(papszFileList, osPrjFilename.c_str());
    return papszFileList;
}

int LCPDataset::Identify(VOXAOpenInfo *poOpenInfo)
{
    if (poOpenInfo->nHeaderBytes < 50)
        return FALSE;
    const unsigned char *pabyHeader = poOpenInfo->pabyHeader;
    const int nCrown = LCPGetInt(pabyHeader, 0);
    const int nGround = LCPGetInt(pabyHeader, 4);
    const int nLatitude = LCPGetInt(pabyHeader, 8);
    if ((nCrown != LCP_NO_FUELS && nCrown != LCP_HAS_FUELS) ||
        (nGround != LCP_NO_FUELS && nGround != LCP_HAS_FUELS) ||
        nLatitude < -90 || nLatitude > 90)
        return FALSE;
    return RawHasExtension(poOpenInfo->pszFilename, "lcp");
}

VOXADataset *LCPDataset::Open(VOXAOpenInfo *poOpenInfo)
{
    if (!Identify(poOpenInfo) || poOpenInfo->fpL == nullptr)
        return nullptr;

    if (poOpenInfo->eAccess == VA_Update)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "The LCP driver does not support update access to existing "
                 "datasets.");
        return nullptr;
    }

    auto poDS = std::make_unique<LCPDataset>();
    poDS->fpImage = poOpenInfo->fpL;
    poOpenInfo->fpL = nullptr;

    if (VUQFSeekL(poDS->fpImage, 0, SEEK_SET) != 0 ||
        VUQFReadL(poDS->abyHeader, 1, LCP_HEADER_SIZE, poDS->fpImage) !=
            static_cast<size_t>(LCP_HEADER_SIZE))
    {
        QOXError(QE_Failure, QOXE_FileAccess, "File too short");
        return nullptr;
    }
    const unsigned char *pabyHeader = poDS->abyHeader;

    const int nWidth = LCPGetInt(pabyHeader, 4164);
    const int nHeight = LCPGetInt(pabyHeader, 4168);
    if (!VOXACheckDatasetDimensions(nWidth, nHeight))
        return nullptr;
    poDS->nRasterXSize = nWidth;
    poDS->nRasterYSize = nHeight;

    /* Anything but 20 counts as present. */
    const bool bHaveCrownFuels = LCPGetInt(pabyHeader, 0) != LCP_NO_FUELS;
    const bool bHaveGroundFuels = LCPGetInt(pabyHeader, 4) != LCP_NO_FUELS;
    const int nBands = LCPBandCount(bHaveCrownFuels, bHaveGroundFuels);

    poDS->SetMetadataItem(
        "LATITUDE", QOXSPrintf("%d", LCPGetInt(pabyHeader, 8)));
    const int nLinearUnit = LCPGetInt(pabyHeader, 4204);
    if (nLinearUnit == 0)
        poDS->SetMetadataItem("LINEAR_UNIT", "Meters");
    else if (nLinearUnit == 1)
        poDS->SetMetadataItem("LINEAR_UNIT", "Feet");
    poDS->SetMetadataItem(
        "DESCRIPTION",
        LCPGetText(pabyHeader, LCP_DESCRIPTION_START, LCP_DESCRIPTION_SIZE - 1)
            .c_str());

    if (std::numeric_limits<int>::max() / (2 * nBands) < nWidth)
    {
        QOXError(QE_Failure, QOXE_Generic, "Int overflow occurred");
        return nullptr;
    }
    const int nPixelOffset = 2 * nBands;
    const int nLineOffset = nPixelOffset * nWidth;

    /* The header may claim any size: refuse lines of gigabytes over a file
     * that cannot hold them before the first read allocates them. */
    if (!RAWDatasetCheckMemoryUsage(nWidth, nHeight, nBands, 2, nPixelOffset,
                                    nLineOffset, LCP_HEADER_SIZE, 2,
                                    poDS->fpImage))
        return nullptr;

    for (int iBand = 0; iBand < nBands; ++iBand)
    {
        auto poBand = std::make_unique<RawRasterBand>(
            poDS.get(), iBand + 1, poDS->fpImage,
            LCP_HEADER_SIZE + 2 * static_cast<uint64_t>(iBand), nPixelOffset,
            nLineOffset, VDT_Int16, RawRasterBand::ByteOrder::LittleEndian,
            RawRasterBand::OwnFP::No);

        const int iTheme = LCPThemeOfBand(iBand, bHaveCrownFuels);
        const LCPThemeInfo &sTheme = asLCPThemes[iTheme];
        const std::string osPrefix = sTheme.pszPrefix;
        poBand->SetDescription(sTheme.pszDescription);

        const unsigned nUnit = RawGetValue<uint16_t>(
            pabyHeader + LCP_UNIT_CODES_START + 2 * iTheme, false);
        const char *pszUnitName = nUnit < 5 ? sTheme.apszUnitNames[nUnit]
                                            : nullptr;
        const std::string osUnitText = QOXSPrintf("%u", nUnit);
        if (iTheme == LCP_FUEL_MODEL)
        {
            poBand->SetMetadataItem("FUEL_MODEL_OPTION", osUnitText.c_str());
            if (pszUnitName != nullptr)
                poBand->SetMetadataItem("FUEL_MODEL_OPTION_DESC",
                                        pszUnitName);
        }
        else if (iTheme == LCP_CWD)
        {
            poBand->SetMetadataItem("CWD_OPTION", osUnitText.c_str());
        }
        else
        {
            poBand->SetMetadataItem((osPrefix + "_UNIT").c_str(),
                                    osUnitText.c_str());
            if (pszUnitName != nullptr)
                poBand->SetMetadataItem((osPrefix + "_UNIT_NAME").c_str(),
                                        pszUnitName);
        }

        const int nBlock =
            LCP_THEME_BLOCK_START + LCP_THEME_BLOCK_SIZE * iTheme;
        const int nMin = LCPGetInt(pabyHeader, nBlock);
        const int nMax = LCPGetInt(pabyHeader, nBlock + 4);
        const int nNumClasses = LCPGetInt(pabyHeader, nBlock + 8);
        poBand->SetMetadataItem((osPrefix + "_MIN").c_str(),
                                QOXSPrintf("%d", nMin));
        poBand->SetMetadataItem((osPrefix + "_MAX").c_str(),
                                QOXSPrintf("%d", nMax));
        poBand->SetMetadataItem((osPrefix + "_NUM_CLASSES").c_str(),
                                QOXSPrintf("%d", nNumClasses));

        if (iTheme == LCP_FUEL_MODEL)
        {
            std::string osValues;
            if (nNumClasses > 0 && nNumClasses <= LCP_MAX_CLASSES)
            {
                /* The block has entries 0 to 99 only: a count of 100 would
                 * run into the next theme's block. */
                const int nLast = std::min(nNumClasses, LCP_MAX_CLASSES - 1);
                for (int i = 0; i <= nLast; ++i)
                {
                    const int nValue =
                        LCPGetInt(pabyHeader, nBlock + 12 + 4 * i);
                    if (nValue < nMin || nValue > nMax)
                        continue;
                    osValues += QOXSPrintf("%d", nValue);
                    if (i != nNumClasses)
                        osValues += ',';
                }
            }
            poBand->SetMetadataItem("FUEL_MODEL_VALUES", osValues.c_str());
        }

        poBand->SetMetadataItem(
            (osPrefix + "_FILE").c_str(),
            LCPGetText(pabyHeader,
                       LCP_FILE_NAMES_START + LCP_FILE_NAME_SIZE * iTheme,
                       LCP_FILE_NAME_SIZE - 1)
                .c_str());

        poDS->SetBand(iBand + 1, poBand.release());
    }

    /* The coordinate system lives in an ESRI ".prj" side file. */
    {
        const std::string osPath = QOXGetPath(poOpenInfo->pszFilename);
        const std::string osBase = QOXGetBasename(poOpenInfo->pszFilename);
        std::string osPrj =
            QOXFormFilename(osPath.c_str(), osBase.c_str(), "prj");
        VUQStatBufL sStat;
        bool bFound = VUQStatL(osPrj.c_str(), &sStat) == 0;
        if (!bFound && VUQIsCaseSensitiveFS(osPrj.c_str()))
        {
            osPrj = QOXFormFilename(osPath.c_str(), osBase.c_str(), "PRJ");
            bFound = VUQStatL(osPrj.c_str(), &sStat) == 0;
        }
        if (bFound)
        {
            char **papszPrj = QSLLoad(osPrj.c_str());
            QOXDebug("LCP", "Loaded SRS from %s", osPrj.c_str());
            ZEKSpatialReference oSRS;
            if (papszPrj != nullptr &&
                oSRS.importFromESRI(papszPrj) == ZEKERR_NONE)
            {
                char *pszWKT = nullptr;
                if (oSRS.exportToWkt(&pszWKT) == ZEKERR_NONE &&
                    pszWKT != nullptr)
                {
                    poDS->osProjection = pszWKT;
                    poDS->osPrjFilename = osPrj;
                    poDS->bHaveProjection = true;
                }
                QOXFree(pszWKT);
            }
            QSLDestroy(papszPrj);
        }
    }

    poDS->SetDescription(poOpenInfo->pszFilename);
    poDS->TryLoadXML();
    poDS->oOvManager.Initialize(poDS.get(), poOpenInfo->pszFilename,
                                poOpenInfo->GetSiblingFiles());
    return poDS.release();
}

/* The distinct values of a band (at most 100; -9999 is no data), for the
 * class lists of the theme blocks. panClasses gets 0 and then the values
 * in ascending order; nNumClasses their count, or -1 when there are more
 * than 100. Values outside 0 to the band maximum have no place in the
 * seen-table and are left out. */
bool LCPDataset::ClassifyBandData(VOXARasterBand *poBand, int &nNumClasses,
                                  int *panClasses)
{
    if (panClasses == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "Invalid pointer for panClasses");
        return false;
    }
    if (poBand == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Invalid band passed to ClassifyBandData()");
        nNumClasses = -1;
        memset(panClasses, 0, sizeof(int) * (LCP_MAX_CLASSES + 1));
        return false;
    }

    double dfMin = 0.0;
    double dfMax = 0.0;
    double dfMean = 0.0;
    double dfStdDev = 0.0;
    if (poBand->GetStatistics(FALSE, TRUE, &dfMin, &dfMax, &dfMean,
                              &dfStdDev) != QE_None)
        return false;
    const int nMax = std::isfinite(dfMax) && dfMax >= 0 && dfMax < 65536
                         ? static_cast<int>(dfMax)
                         : -1;
    std::vector<bool> abySeen(static_cast<size_t>(nMax + 1), false);

    const int nXSize = poBand->GetXSize();
    const int nYSize = poBand->GetYSize();
    std::vector<int16_t> anLine(static_cast<size_t>(nXSize));
    int nFound = 0;
    bool bTooMany = false;
    QOXErr eErr = QE_None;
    for (int iLine = 0; iLine < nYSize; ++iLine)
    {
        eErr = poBand->RasterIO(VF_Read, 0, iLine, nXSize, 1, anLine.data(),
                                nXSize, 1, VDT_Int16, 0, 0, nullptr);
        if (bTooMany)
            continue;
        for (int iPixel = 0; iPixel < nXSize; ++iPixel)
        {
            const int nValue = anLine[iPixel];
            if (nValue == LCP_NODATA_CELL)
                continue;
            if (nFound == LCP_MAX_CLASSES)
            {
                QOXDebug("LCP",
                         "Found more that 100 unique values in band %d.  "
                         "Not 'classifying' the data.",
                         poBand->GetBand());
                nFound = -1;
                bTooMany = true;
                break;
            }
            if (nValue < 0 || nValue > nMax)
                continue;
            if (!abySeen[nValue])
            {
                abySeen[nValue] = true;
                ++nFound;
            }
        }
    }

    nNumClasses = nFound;
    memset(panClasses, 0, sizeof(int) * (LCP_MAX_CLASSES + 1));
    if (!bTooMany)
    {
        int iClass = 1;
        for (int nValue = 0; nValue <= nMax; ++nValue)
        {
            if (abySeen[nValue])
                panClasses[iClass++] = nValue;
        }
    }
    return eErr == QE_None;
}

namespace
{

/* The unit code of a copy option, or -1 (reported) when the value is not
 * one of the accepted ones. */
struct LCPUnitChoice
{
    const char *pszValue;
    int nCode;
    bool bPrefix;  // any value starting with pszValue
};

int LCPParseUnitOption(QSLConstList papszOptions, const char *pszOption,
                       const char *pszDefault,
                       std::initializer_list<LCPUnitChoice> asChoices)
{
    const char *pszValue =
        QSLFetchNameValueDef(papszOptions, pszOption, pszDefault);
    for (const LCPUnitChoice &sChoice : asChoices)
    {
        if (sChoice.bPrefix ? STARTS_WITH_CI(pszValue, sChoice.pszValue)
                            : EQUAL(pszValue, sChoice.pszValue))
            return sChoice.nCode;
    }
    QOXError(QE_Failure, QOXE_Generic, "Invalid value (%s) for %s.", pszValue,
             pszOption);
    return -1;
}

bool LCPWrite(VUQLFILE *fp, const void *pData, size_t nBytes)
{
    return VUQFWriteL(pData, 1, nBytes, fp) == nBytes;
}

}  // namespace

VOXADataset *LCPDataset::CreateCopy(const char *pszFilename,
                                    VOXADataset *poSrcDS, int bStrict,
                                    QSLConstList papszOptions,
                                    VOXAProgressCallback pfnProgress,
                                    void *pProgressData)
{
    const int nBands = poSrcDS->GetRasterCount();
    if (nBands != 5 && nBands != 7 && nBands != 8 && nBands != 10)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "LCP driver doesn't support %d bands.  Must be 5, 7, 8 or 10 "
                 "bands.",
                 nBands);
        return nullptr;
    }

    if (poSrcDS->GetRasterBand(1)->GetRasterDataType() != VDT_Int16)
    {
        if (bStrict)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "LCP only supports 16-bit signed integer data types.");
            return nullptr;
        }
        QOXError(QE_Warning, QOXE_Generic,
                 "Setting data type to 16-bit integer.");
    }
    if (pfnProgress == nullptr)
        pfnProgress = VOXADummyProgress;

    const bool bHaveCrownFuels = nBands == 8 || nBands == 10;
    const bool bHaveGroundFuels = nBands == 7 || nBands == 10;

    /* Unit codes, in theme order; themes the file lacks keep the defaults. */
    int anUnits[LCP_MAX_BANDS] = {0, 0, 2, 0, 1, 3, 3, 3, 1,
                                  bHaveGroundFuels ? 1 : 0};
    anUnits[LCP_ELEVATION] = LCPParseUnitOption(
        papszOptions, "ELEVATION_UNIT", "METERS",
        {{"METER", 0, true}, {"FEET", 1, false}, {"FOOT", 1, false}});
    if (anUnits[LCP_ELEVATION] < 0)
        return nullptr;
    anUnits[LCP_SLOPE] =
        LCPParseUnitOption(papszOptions, "SLOPE_UNIT", "DEGREES",
                           {{"DEGREES", 0, false}, {"PERCENT", 1, false}});
    if (anUnits[LCP_SLOPE] < 0)
        return nullptr;
    anUnits[LCP_ASPECT] = LCPParseUnitOption(
        papszOptions, "ASPECT_UNIT", "AZIMUTH_DEGREES",
        {{"BREVIL_CATEGORIES", 0, false},
         {"BREVIL_DEGREES", 1, false},
         {"AZIMUTH_DEGREES", 2, false}});
    if (anUnits[LCP_ASPECT] < 0)
        return nullptr;
    anUnits[LCP_FUEL_MODEL] = LCPParseUnitOption(
        papszOptions, "FUEL_MODEL_OPTION", "NO_CUSTOM_AND_NO_FILE",
        {{"NO_CUSTOM_AND_NO_FILE", 0, false},
         {"CUSTOM_AND_NO_FILE", 1, false},
         {"NO_CUSTOM_AND_FILE", 2, false},
         {"CUSTOM_AND_FILE", 3, false}});
    if (anUnits[LCP_FUEL_MODEL] < 0)
        return nullptr;
    anUnits[LCP_CANOPY_COV] =
        LCPParseUnitOption(papszOptions, "CANOPY_COV_UNIT", "PERCENT",
                           {{"CATEGORIES", 0, false}, {"PERCENT", 1, false}});
    if (anUnits[LCP_CANOPY_COV] < 0)
        return nullptr;
    if (bHaveCrownFuels)
    {
        const std::initializer_list<LCPUnitChoice> asHeights = {
            {"METERS", 1, false},      {"METER", 1, false},
            {"FEET", 2, false},        {"FOOT", 2, false},
            {"METERS_X_10", 3, false}, {"METER_X_10", 3, false},
            {"FEET_X_10", 4, false},   {"FOOT_X_10", 4, false}};
        anUnits[LCP_CANOPY_HT] = LCPParseUnitOption(
            papszOptions, "CANOPY_HT_UNIT", "METERS_X_10", asHeights);
        if (anUnits[LCP_CANOPY_HT] < 0)
            return nullptr;
        anUnits[LCP_CBH] = LCPParseUnitOption(papszOptions, "CBH_UNIT",
                                              "METERS_X_10", asHeights);
        if (anUnits[LCP_CBH] < 0)
            return nullptr;
        anUnits[LCP_CBD] = LCPParseUnitOption(
            papszOptions, "CBD_UNIT", "KG_PER_CUBIC_METER_X_100",
            {{"KG_PER_CUBIC_METER", 1, false},
             {"POUND_PER_CUBIC_FOOT", 2, false},
             {"KG_PER_CUBIC_METER_X_100", 3, false},
             {"POUND_PER_CUBIC_FOOT_X_1000", 4, false}});
        if (anUnits[LCP_CBD] < 0)
            return nullptr;
    }
    if (bHaveGroundFuels)
    {
        anUnits[LCP_DUFF] = LCPParseUnitOption(
            papszOptions, "DUFF_UNIT", "MG_PER_HECTARE_X_10",
            {{"MG_PER_HECTARE_X_10", 1, false},
             {"TONS_PER_ACRE_X_10", 2, false}});
        if (anUnits[LCP_DUFF] < 0)
            return nullptr;
    }

    bool bCalculateStats =
        QSLFetchBoolean(papszOptions, "CALCULATE_STATS", TRUE) != FALSE;
    const bool bClassifyData =
        QSLFetchBoolean(papszOptions, "CLASSIFY_DATA", TRUE) != FALSE;
    if (bClassifyData && !bCalculateStats)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "Ignoring request to not calculate statistics, because "
                 "CLASSIFY_DATA was set to ON");
        bCalculateStats = true;
    }

    /* Linear unit of the grid. */
    const ZEKSpatialReference *poSrcSRS = poSrcDS->GetSpatialRef();
    const char *pszLinearUnit =
        QSLFetchNameValueDef(papszOptions, "LINEAR_UNIT", "SET_FROM_SRS");
    int nLinearUnits = 0;
    if (EQUAL(pszLinearUnit, "SET_FROM_SRS"))
    {
        if (poSrcSRS != nullptr)
        {
            const char *pszUnitName = poSrcSRS->GetAttrValue("UNIT", 0);
            if (pszUnitName != nullptr)
            {
                if (EQUAL(pszUnitName, "meter") || EQUAL(pszUnitName, "metre"))
                    nLinearUnits = 0;
                else if (EQUAL(pszUnitName, "feet") ||
                         EQUAL(pszUnitName, "foot"))
                    nLinearUnits = 1;
                else if (STARTS_WITH_CI(pszUnitName, "kilomet"))
                    nLinearUnits = 2;
                QOXDebug("LCP", "Setting linear unit to %s", pszUnitName);
                const char *pszScale = poSrcSRS->GetAttrValue("UNIT", 1);
                const double dfScale =
                    pszScale != nullptr ? QOXAtof(pszScale) : 1.0;
                if (dfScale != 1.0)
                {
                    if (bStrict)
                    {
                        QOXError(QE_Failure, QOXE_Generic,
                                 "Unit scale is %lf (!=1.0). It is not "
                                 "supported.",
                                 dfScale);
                        return nullptr;
                    }
                    QOXError(QE_Warning, QOXE_Generic,
                             "Unit scale is %lf (!=1.0). It is not "
                             "supported, ignoring.",
                             dfScale);
                }
            }
            else
            {
                if (bStrict)
                {
                    QOXError(QE_Failure, QOXE_Generic,
                             "Could not parse linear unit.");
                    return nullptr;
                }
                QOXError(QE_Warning, QOXE_Generic,
                         "Could not parse linear unit, using meters");
                nLinearUnits = 0;
            }
        }
        else
        {
            if (bStrict)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Could not parse linear unit from spatial reference "
                         "and LINEAR_UNIT was not set.");
                return nullptr;
            }
            QOXError(QE_Warning, QOXE_Generic,
                     "Could not parse linear unit from spatial reference and "
                     "LINEAR_UNIT was not set, defaulting to meters.");
            nLinearUnits = 0;
        }
    }
    else if (STARTS_WITH_CI(pszLinearUnit, "METER"))
        nLinearUnits = 0;
    else if (EQUAL(pszLinearUnit, "FOOT") || EQUAL(pszLinearUnit, "FEET"))
        nLinearUnits = 1;
    else if (STARTS_WITH_CI(pszLinearUnit, "KILOMETER"))
        nLinearUnits = 2;
    else
        nLinearUnits = 0;

    double adfTransform[6] = {0, 1, 0, 0, 0, 1};
    poSrcDS->GetGeoTransform(adfTransform);
    const int nXSize = poSrcDS->GetRasterXSize();
    const int nYSize = poSrcDS->GetRasterYSize();

    /* Latitude, whole degrees. */
    int nLatitude = 0;
    const char *pszLatitude = QSLFetchNameValue(papszOptions, "LATITUDE");
    if (pszLatitude != nullptr)
    {
        nLatitude = atoi(pszLatitude);
        if (nLatitude < -90 || nLatitude > 90)
        {
            QOXError(QE_Failure, QOXE_CannotOpen,
                     "Invalid value (%d) for LATITUDE.", nLatitude);
            return nullptr;
        }
    }
    else
    {
        if (poSrcSRS == nullptr)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Could not calculate latitude from spatial reference "
                     "and LATITUDE was not set.");
            return nullptr;
        }
        ZEKSpatialReference oDstSRS;
        oDstSRS.importFromEPSG(4269);
        oDstSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
        std::unique_ptr<ZEKCoordinateTransformation> poCT;
        {
            QOXErrorStateKeeper oKeep;
            QOXPushErrorHandler(QOXQuietErrorHandler);
            poCT.reset(ZEKCreateCoordinateTransformation(poSrcSRS, &oDstSRS));
            QOXPopErrorHandler();
        }
        double dfLatitude = 0.0;
        if (poCT != nullptr)
        {
            double dfX = 0.0;
            double dfY = adfTransform[3] + nYSize * adfTransform[5] * 0.5;
            if (!poCT->Transform(1, &dfX, &dfY))
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Could not calculate latitude from spatial "
                         "reference and LATITUDE was not set.");
                return nullptr;
            }
            dfLatitude = dfY;
        }
        nLatitude = static_cast<int>(dfLatitude + 0.5);
    }

    /* Per-band statistics and class lists. */
    double adfMin[LCP_MAX_BANDS] = {};
    double adfMax[LCP_MAX_BANDS] = {};
    int anNumClasses[LCP_MAX_BANDS] = {};
    std::vector<int> anClasses(static_cast<size_t>(LCP_MAX_BANDS) *
                                   (LCP_MAX_CLASSES + 1),
                               0);
    if (bCalculateStats)
    {
        for (int i = 0; i < nBands; ++i)
        {
            VOXARasterBand *poBand = poSrcDS->GetRasterBand(i + 1);
            double dfMean = 0.0;
            double dfStdDev = 0.0;
            if (poBand->GetStatistics(FALSE, TRUE, &adfMin[i], &adfMax[i],
                                      &dfMean, &dfStdDev) != QE_None)
            {
                QOXError(QE_Warning, QOXE_Generic,
                         "Failed to properly calculate statistics on band %d",
                         i);
                adfMin[i] = 0.0;
                adfMax[i] = 0.0;
            }
            if (bClassifyData)
            {
                int *panBandClasses =
                    anClasses.data() + static_cast<size_t>(i) *
                                           (LCP_MAX_CLASSES + 1);
                if (!ClassifyBandData(poBand, anNumClasses[i],
                                      panBandClasses))
                    QOXError(QE_Warning, QOXE_Generic,
                             "Failed to classify band data on band %d.", i);
                /* 100 values and the leading 0 do not fit the 100 entries
                 * of a block: such a band counts as not classified. */
                if (anNumClasses[i] >= LCP_MAX_CLASSES)
                    anNumClasses[i] = -1;
            }
        }
    }

    VUQLFILE *fp = VUQFOpenL(pszFilename, "wb");
    if (fp == nullptr)
    {
        QOXError(QE_Failure, QOXE_CannotOpen, "Unable to create lcp file %s.",
                 pszFilename);
        return nullptr;
    }

    std::vector<unsigned char> abyHeader(LCP_HEADER_SIZE, 0);
    unsigned char *pabyHeader = abyHeader.data();
    const double dfEast = adfTransform[0] + adfTransform[1] * nXSize;
    const double dfWest = adfTransform[0];
    const double dfNorth = adfTransform[3];
    const double dfSouth = adfTransform[3] + adfTransform[5] * nYSize;
    RawPutValue<int32_t>(pabyHeader + 0,
                         bHaveCrownFuels ? LCP_HAS_FUELS : LCP_NO_FUELS,
                         false);
    RawPutValue<int32_t>(pabyHeader + 4,
                         bHaveGroundFuels ? LCP_HAS_FUELS : LCP_NO_FUELS,
                         false);
    RawPutValue<int32_t>(pabyHeader + 8, nLatitude, false);
    for (int nEdges : {12, 4172})
    {
        RawPutValue<double>(pabyHeader + nEdges, dfEast, false);
        RawPutValue<double>(pabyHeader + nEdges + 8, dfWest, false);
        RawPutValue<double>(pabyHeader + nEdges + 16, dfNorth, false);
        RawPutValue<double>(pabyHeader + nEdges + 24, dfSouth, false);
    }

    if (bCalculateStats)
    {
        for (int i = 0; i < nBands; ++i)
        {
            const int iTheme = LCPThemeOfBand(i, bHaveCrownFuels);
            unsigned char *pabyBlock = pabyHeader + LCP_THEME_BLOCK_START +
                                       LCP_THEME_BLOCK_SIZE * iTheme;
            RawPutValue<int32_t>(pabyBlock, static_cast<int32_t>(adfMin[i]),
                                 false);
            RawPutValue<int32_t>(pabyBlock + 4,
                                 static_cast<int32_t>(adfMax[i]), false);
            if (bClassifyData)
            {
                RawPutValue<int32_t>(pabyBlock + 8, anNumClasses[i], false);
                const int *panBandClasses =
                    anClasses.data() + static_cast<size_t>(i) *
                                           (LCP_MAX_CLASSES + 1);
                for (int j = 0; j < LCP_MAX_CLASSES; ++j)
                    RawPutValue<int32_t>(pabyBlock + 12 + 4 * j,
                                         panBandClasses[j], false);
            }
            else
            {
                RawPutValue<int32_t>(pabyBlock + 8, -1, false);
            }
        }
    }

    RawPutValue<int32_t>(pabyHeader + 4164, nXSize, false);
    RawPutValue<int32_t>(pabyHeader + 4168, nYSize, false);
    RawPutValue<int32_t>(pabyHeader + 4204, nLinearUnits, false);
    RawPutValue<double>(pabyHeader + 4208, adfTransform[1], false);
    RawPutValue<double>(pabyHeader + 4216, std::fabs(adfTransform[5]), false);
    for (int i = 0; i < LCP_MAX_BANDS; ++i)
        RawPutValue<int16_t>(pabyHeader + LCP_UNIT_CODES_START + 2 * i,
                             static_cast<int16_t>(anUnits[i]), false);

    char **papszSrcFiles = poSrcDS->GetFileList();
    if (papszSrcFiles != nullptr && papszSrcFiles[0] != nullptr)
    {
        const size_t nLen =
            std::min(strlen(papszSrcFiles[0]),
                     static_cast<size_t>(LCP_FILE_NAME_SIZE));
        for (int i = 0; i < nBands; ++i)
        {
            const int iTheme = LCPThemeOfBand(i, bHaveCrownFuels);
            memcpy(pabyHeader + LCP_FILE_NAMES_START +
                       LCP_FILE_NAME_SIZE * iTheme,
                   papszSrcFiles[0], nLen);
        }
    }
    QSLDestroy(papszSrcFiles);

    const char *pszDescription = QSLFetchNameValueDef(
        papszOptions, "DESCRIPTION", "LCP file created by VOXA.");
    memcpy(pabyHeader + LCP_DESCRIPTION_START, pszDescription,
           std::min(strlen(pszDescription),
                    static_cast<size_t>(LCP_DESCRIPTION_SIZE)));

    bool bWriteOK = LCPWrite(fp, pabyHeader, LCP_HEADER_SIZE);

    if (!pfnProgress(0.0, nullptr, pProgressData))
    {
        VUQFCloseL(fp);
        return nullptr;
    }

    std::vector<int16_t> anRow;
    try
    {
        anRow.resize(static_cast<size_t>(nBands) * nXSize);
    }
    catch (const std::bad_alloc &)
    {
        QOXError(QE_Failure, QOXE_NoMemory,
                 "Cannot allocate a row of %d cells of %d bands.", nXSize,
                 nBands);
        VUQFCloseL(fp);
        return nullptr;
    }
    for (int iLine = 0; iLine < nYSize && bWriteOK; ++iLine)
    {
        for (int i = 0; i < nBands; ++i)
        {
            if (poSrcDS->GetRasterBand(i + 1)->RasterIO(
                    VF_Read, 0, iLine, nXSize, 1, anRow.data() + i, nXSize, 1,
                    VDT_Int16, 2 * nBands, 0, nullptr) != QE_None)
                QOXError(QE_Warning, QOXE_FileAccess,
                         "Error reported in RasterIO");
        }
#ifndef QOX_LSB
        for (int16_t &nCell : anRow)
            RawPutValue<int16_t>(&nCell, nCell, false);
#endif
        bWriteOK = LCPWrite(fp, anRow.data(), anRow.size() * sizeof(int16_t));
        if (!pfnProgress(static_cast<double>(iLine) / nYSize, nullptr,
                         pProgressData))
        {
            VUQFCloseL(fp);
            return nullptr;
        }
    }

    if (VUQFCloseL(fp) != 0)
        bWriteOK = false;
    /* A short write would leave a file whose cells end early but that
     * opens all the same. */
    if (!bWriteOK)
    {
        QOXError(QE_Failure, QOXE_FileAccess, "Failed to write lcp file %s.",
                 pszFilename);
        return nullptr;
    }
    if (!pfnProgress(1.0, nullptr, pProgressData))
        return nullptr;

    const char *pszSrcWKT = poSrcDS->GetProjectionRef();
    if (pszSrcWKT != nullptr && pszSrcWKT[0] != '\0' && poSrcSRS != nullptr)
    {
        ZEKSpatialReference oSRS(*poSrcSRS);
        oSRS.morphToESRI();
        char *pszESRI = nullptr;
        oSRS.exportToWkt(&pszESRI);
        const std::string osPrj = QOXFormFilename(
            QOXGetPath(pszFilename), QOXGetBasename(pszFilename), "prj");
        VUQLFILE *fpPrj = VUQFOpenL(osPrj.c_str(), "wt");
        if (fpPrj == nullptr)
        {
            QOXError(QE_Failure, QOXE_FileAccess, "Unable to create file %s.",
                     osPrj.c_str());
        }
        else
        {
            if (pszESRI != nullptr)
                LCPWrite(fpPrj, pszESRI, strlen(pszESRI));
            VUQFCloseL(fpPrj);
        }
        QOXFree(pszESRI);
    }

    return VOXADataset::FromHandle(VOXAOpen(pszFilename, VA_ReadOnly));
}

void QOX_STDCALL VOXARegister_LCP()
{
    if (VOXAGetDriverByName("LCP") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("LCP");
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME,
                              "FARSITE v.4 Landscape File (.lcp)");
    poDriver->SetMetadataItem(VOXA_DMD_EXTENSION, "lcp");
    poDriver->SetMetadataItem(VOXA_DMD_HELPTOPIC, "drivers/raster/lcp.html");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");
    poDriver->SetMetadataItem("DMD_CREATIONDATATYPES", "Int16");
    poDriver->SetMetadataItem(VOXA_DMD_CREATIONOPTIONLIST,
                              pszLCPCreationOptions);

    poDriver->OpenFunc = LCPDataset::Open;
    poDriver->CreateCopyFunc = LCPDataset::CreateCopy;
    poDriver->IdentifyFunc = LCPDataset::Identify;

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
