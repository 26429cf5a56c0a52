/*
 * snodasdataset.cpp: the "SNODAS" driver, Snow Data Assimilation System
 * grids: a "key: value" text header naming a data file of big-endian 16-bit
 * integers on WGS 84 longitude/latitude. Read-only.
 */
#include "voxa_frmts.h"
#include "voxa_priv.h"
#include "voxa_rawbinary.h"
#include "rawdriverutil.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <climits>
#include <cstring>
#include <memory>
#include <string>

namespace
{

constexpr const char *SNODAS_SIGNATURE =
    "Format version: NOHRSC GIS/RS raster file v1.1";
constexpr int SNODAS_MAX_LINE = 1024;

}  // namespace

class SNODASDataset final : public RawDataset
{
    friend class SNODASRasterBand;

    std::string osDataFilename{};
    bool bGotTransform = false;
    double adfGeoTransform[6] = {0, 1, 0, 0, 0, 1};
    bool bHasNoData = false;
    double dfNoData = 0.0;
    bool bHasMin = false;
    double dfMin = 0.0;
    bool bHasMax = false;
    double dfMax = 0.0;

  protected:
    const char *_GetProjectionRef() override
    {
        return RAW_WKT_WGS84_GEOGRAPHIC;
    }

  public:
    SNODASDataset() = default;
    ~SNODASDataset() override
    {
        SNODASDataset::FlushCache(true);
    }

    const ZEKSpatialReference *GetSpatialRef() const override
    {
        return GetSpatialRefFromOldGetProjectionRef();
    }
    QOXErr GetGeoTransform(double *padfTransform) override
    {
        if (bGotTransform)
        {
            memcpy(padfTransform, adfGeoTransform, sizeof(adfGeoTransform));
            return QE_None;
        }
        return VOXAPamDataset::GetGeoTransform(padfTransform);
    }
    char **GetFileList() override
    {
        char **papszFileList = VOXAPamDataset::GetFileList();
        return QSLAddString(papszFileList, osDataFilename.c_str());
    }

    static int Identify(VOXAOpenInfo *poOpenInfo);
    static VOXADataset *Open(VOXAOpenInfo *poOpenInfo);
};

class SNODASRasterBand final : public RawRasterBand
{
  public:
    SNODASRasterBand(VUQLFILE *fpRawIn, int nXSizeIn, int nYSizeIn)
        : RawRasterBand(fpRawIn, 0, 2, nXSizeIn * 2, VDT_Int16,
                        RawRasterBand::ByteOrder::BigEndian, nXSizeIn,
                        nYSizeIn, RawRasterBand::OwnFP::Yes)
    {
    }

    double GetNoDataValue(int *pbSuccess = nullptr) override
    {
        auto poGDS = static_cast<SNODASDataset *>(poDS);
        if (poGDS->bHasNoData)
        {
            if (pbSuccess)
                *pbSuccess = TRUE;
            return poGDS->dfNoData;
        }
        return RawRasterBand::GetNoDataValue(pbSuccess);
    }
    double GetMinimum(int *pbSuccess = nullptr) override
    {
        auto poGDS = static_cast<SNODASDataset *>(poDS);
        if (poGDS->bHasMin)
        {
            if (pbSuccess)
                *pbSuccess = TRUE;
            return poGDS->dfMin;
        }
        return RawRasterBand::GetMinimum(pbSuccess);
    }
    double GetMaximum(int *pbSuccess = nullptr) override
    {
        auto poGDS = static_cast<SNODASDataset *>(poDS);
        if (poGDS->bHasMax)
        {
            if (pbSuccess)
                *pbSuccess = TRUE;
            return poGDS->dfMax;
        }
        return RawRasterBand::GetMaximum(pbSuccess);
    }
};

int SNODASDataset::Identify(VOXAOpenInfo *poOpenInfo)
{
    if (poOpenInfo->nHeaderBytes == 0)
        return FALSE;
    return EQUALN(reinterpret_cast<const char *>(poOpenInfo->pabyHeader),
                  SNODAS_SIGNATURE, strlen(SNODAS_SIGNATURE));
}

VOXADataset *SNODASDataset::Open(VOXAOpenInfo *poOpenInfo)
{
    if (!Identify(poOpenInfo) || poOpenInfo->fpL == nullptr)
        return nullptr;

    if (poOpenInfo->eAccess == VA_Update)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "The SNODAS driver does not support update access to "
                 "existing datasets.");
        return nullptr;
    }

    int nRows = -1;
    int nCols = -1;
    std::string osDataFilename;
    bool bIsInteger = false;
    bool bIs2Bytes = false;
    bool bNotProjected = false;
    bool bIsWGS84 = false;
    std::string osDescription;
    std::string osDataUnits;
    int anStart[6] = {-1, -1, -1, -1, -1, -1};
    int anStop[6] = {-1, -1, -1, -1, -1, -1};
    bool bHasNoData = false, bHasMin = false, bHasMax = false;
    double dfNoData = 0.0, dfMin = 0.0, dfMax = 0.0;
    bool abLimits[4] = {false, false, false, false};
    double adfLimits[4] = {0, 0, 0, 0};  // min x, min y, max x, max y

    static const char *const apszTimeParts[6] = {
        "year", "month", "day", "hour", "minute", "second"};
    static const char *const apszLimitKeys[4] = {
        "Minimum x-axis coordinate", "Minimum y-axis coordinate",
        "Maximum x-axis coordinate", "Maximum y-axis coordinate"};

    VUQRewindL(poOpenInfo->fpL);
    const char *pszLine;
    while ((pszLine = QOXReadLine2L(poOpenInfo->fpL, SNODAS_MAX_LINE,
                                    nullptr)) != nullptr)
    {
        char **papszTokens =
            QSLTokenizeString2(pszLine, ":", QSLT_HONOUR_QUOTES);
        std::unique_ptr<char *, decltype(&QSLDestroy)> oTokens(papszTokens,
                                                               QSLDestroy);
        if (QSLCount(papszTokens) != 2)
            continue;
        const char *pszKey = papszTokens[0];
        const char *pszValue = papszTokens[1];
        if (pszValue[0] == ' ')
            pszValue++;

        if (EQUAL(pszKey, "Data file pathname"))
            osDataFilename = pszValue;
        else if (EQUAL(pszKey, "Description"))
            osDescription = pszValue;
        else if (EQUAL(pszKey, "Data units"))
            osDataUnits = pszValue;
        else if (EQUAL(pszKey, "Number of columns"))
            nCols = RawHeaderAtoi(pszValue);
        else if (EQUAL(pszKey, "Number of rows"))
            nRows = RawHeaderAtoi(pszValue);
        else if (EQUAL(pszKey, "Data type"))
            bIsInteger = EQUAL(pszValue, "integer");
        else if (EQUAL(pszKey, "Data bytes per pixel"))
            bIs2Bytes = strcmp(pszValue, "2") == 0;
        else if (EQUAL(pszKey, "Projected"))
            bNotProjected = EQUAL(pszValue, "no");
        else if (EQUAL(pszKey, "Horizontal datum"))
            bIsWGS84 = EQUAL(pszValue, "WGS84");
        else if (EQUAL(pszKey, "No data value"))
        {
            bHasNoData = true;
            dfNoData = QOXAtofM(pszValue);
        }
        else if (EQUAL(pszKey, "Minimum data value"))
        {
            bHasMin = true;
            dfMin = QOXAtofM(pszValue);
        }
        else if (EQUAL(pszKey, "Maximum data value"))
        {
            bHasMax = true;
            dfMax = QOXAtofM(pszValue);
        }
        else
        {
            for (int i = 0; i < 4; i++)
            {
                if (EQUAL(pszKey, apszLimitKeys[i]))
                {
                    abLimits[i] = true;
                    adfLimits[i] = QOXAtofM(pszValue);
                }
            }
            for (int i = 0; i < 6; i++)
            {
                if (EQUAL(pszKey,
                          (std::string("Start ") + apszTimeParts[i]).c_str()))
                    anStart[i] = atoi(pszValue);
                else if (EQUAL(pszKey, (std::string("Stop ") +
                                        apszTimeParts[i]).c_str()))
                    anStop[i] = atoi(pszValue);
            }
        }
    }
    VUQFCloseL(poOpenInfo->fpL);
    poOpenInfo->fpL = nullptr;

    if (nRows < 0 || nCols < 0 || !bIsInteger || !bIs2Bytes ||
        !bNotProjected || !bIsWGS84 || osDataFilename.empty() ||
        !VOXACheckDatasetDimensions(nCols, nRows) ||
        nCols > INT_MAX / 2)  // the line offset in bytes must fit an int
        return nullptr;

    const std::string osPath = QOXGetPath(poOpenInfo->pszFilename);
    const std::string osFullName =
        QOXFormFilename(osPath.c_str(), osDataFilename.c_str(), nullptr);
    VUQLFILE *fpRaw = VUQFOpenL(osFullName.c_str(), "rb");
    if (fpRaw == nullptr)
        return nullptr;

    auto poDS = std::make_unique<SNODASDataset>();
    poDS->nRasterXSize = nCols;
    poDS->nRasterYSize = nRows;
    poDS->osDataFilename = osFullName;
    poDS->bHasNoData = bHasNoData;
    poDS->dfNoData = dfNoData;
    poDS->bHasMin = bHasMin;
    poDS->dfMin = dfMin;
    poDS->bHasMax = bHasMax;
    poDS->dfMax = dfMax;
    if (abLimits[0] && abLimits[1] && abLimits[2] && abLimits[3])
    {
        poDS->bGotTransform = true;
        poDS->adfGeoTransform[0] = adfLimits[0];
        poDS->adfGeoTransform[1] = (adfLimits[2] - adfLimits[0]) / nCols;
        poDS->adfGeoTransform[2] = 0.0;
        poDS->adfGeoTransform[3] = adfLimits[3];
        poDS->adfGeoTransform[4] = 0.0;
        poDS->adfGeoTransform[5] = -(adfLimits[3] - adfLimits[1]) / nRows;
    }

    if (!osDescription.empty())
        poDS->VOXADataset::SetMetadataItem("Description", osDescription.c_str());
    if (!osDataUnits.empty())
        poDS->VOXADataset::SetMetadataItem("Data_Units", osDataUnits.c_str());
    auto SetDate = [&poDS](const char *pszItem, const int *pan)
    {
        for (int i = 0; i < 6; i++)
            if (pan[i] < 0)
                return;
        poDS->VOXADataset::SetMetadataItem(
            pszItem, QOXSPrintf("%04d/%02d/%02d %02d:%02d:%02d", pan[0],
                                pan[1], pan[2], pan[3], pan[4], pan[5]));
    };
    SetDate("Start_Date", anStart);
    SetDate("Stop_Date", anStop);

    poDS->SetBand(1, new SNODASRasterBand(fpRaw, nCols, nRows));

    poDS->SetDescription(poOpenInfo->pszFilename);
    poDS->TryLoadXML();
    poDS->oOvManager.Initialize(poDS.get(), poOpenInfo->pszFilename);
    return poDS.release();
}

void QOX_STDCALL VOXARegister_SNODAS()
{
    if (VOXAGetDriverByName("SNODAS") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("SNODAS");
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME,
                              "Snow Data Assimilation System");
    poDriver->SetMetadataItem(VOXA_DMD_HELPTOPIC,
                              "drivers/raster/snodas.html");
    poDriver->SetMetadataItem(VOXA_DMD_EXTENSION, "hdr");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");

    poDriver->OpenFunc = SNODASDataset::Open;
    poDriver->IdentifyFunc = SNODASDataset::Identify;

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
