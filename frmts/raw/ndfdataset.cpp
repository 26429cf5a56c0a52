/*
 * ndfdataset.cpp: the "NDF" driver, NLAPS Data Format scenes, read only: a
 * text header of keyword=value lines and one file of 8-bit pixels per band.
 * The georeferencing comes from USGS projection codes and three scene
 * corners (pixel centres).
 */
#include "voxa_frmts.h"
#include "voxa_priv.h"
#include "voxa_rawbinary.h"
#include "rawdriverutil.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "zek_spatialref.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

class NDFDataset final : public RawDataset
{
    double adfGeoTransform[6] = {0, 1, 0, 0, 0, 1};
    std::string osWKT{};
    char **papszExtraFiles = nullptr;
    char **papszHeader = nullptr;

    const char *Get(const char *pszKey, const char *pszDefault) const;

  protected:
    const char *_GetProjectionRef() override;

  public:
    NDFDataset() = default;
    ~NDFDataset() override;

    const ZEKSpatialReference *GetSpatialRef() const override
    {
        return GetSpatialRefFromOldGetProjectionRef();
    }
    QOXErr GetGeoTransform(double *padfTransform) override;
    char **GetFileList() override;

    static int Identify(VOXAOpenInfo *poOpenInfo);
    static VOXADataset *Open(VOXAOpenInfo *poOpenInfo);
};

NDFDataset::~NDFDataset()
{
    NDFDataset::FlushCache(true);
    QSLDestroy(papszHeader);
    QSLDestroy(papszExtraFiles);
}

const char *NDFDataset::_GetProjectionRef()
{
    return osWKT.empty() ? nullptr : osWKT.c_str();
}

QOXErr NDFDataset::GetGeoTransform(double *padfTransform)
{
    memcpy(padfTransform, adfGeoTransform, sizeof(adfGeoTransform));
    return QE_None;
}

const char *NDFDataset::Get(const char *pszKey, const char *pszDefault) const
{
    const char *pszResult = QSLFetchNameValue(papszHeader, pszKey);
    return pszResult == nullptr ? pszDefault : pszResult;
}

char **NDFDataset::GetFileList()
{
    char **papszFileList = RawDataset::GetFileList();
    papszFileList = QSLInsertStrings(papszFileList, -1, papszExtraFiles);
    return papszFileList;
}

int NDFDataset::Identify(VOXAOpenInfo *poOpenInfo)
{
    if (poOpenInfo->nHeaderBytes < 50)
        return FALSE;
    const char *pszHeader =
        reinterpret_cast<const char *>(poOpenInfo->pabyHeader);
    return STARTS_WITH_CI(pszHeader, "NDF_REVISION=2") ||
           STARTS_WITH_CI(pszHeader, "NDF_REVISION=0");
}

VOXADataset *NDFDataset::Open(VOXAOpenInfo *poOpenInfo)
{
    if (!Identify(poOpenInfo) || poOpenInfo->fpL == nullptr)
        return nullptr;
    if (poOpenInfo->eAccess == VA_Update)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "The NDF driver does not support update access to existing "
                 "datasets.");
        return nullptr;
    }

    /* The header, up to its end marker, a line without '=' or 1000 lines. */
    QOXStringList aosHeader;
    VUQLFILE *fp = poOpenInfo->fpL;
    poOpenInfo->fpL = nullptr;
    VUQFSeekL(fp, 0, SEEK_SET);
    const char *pszLine = nullptr;
    for (int iLine = 0;
         iLine < 1000 && (pszLine = QOXReadLineL(fp)) != nullptr; iLine++)
    {
        if (EQUAL(pszLine, "END_OF_HDR;") || strchr(pszLine, '=') == nullptr)
            break;
        std::string osFixed(pszLine);
        if (!osFixed.empty() && osFixed.back() == ';')
            osFixed.pop_back();
        aosHeader.AddString(osFixed.c_str());
    }
    VUQFCloseL(fp);

    const char *const apszRequired[] = {"PIXELS_PER_LINE",
                                        "LINES_PER_DATA_FILE",
                                        "BITS_PER_PIXEL", "PIXEL_FORMAT"};
    for (const char *pszKey : apszRequired)
    {
        if (aosHeader.FetchNameValue(pszKey) == nullptr)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Dataset appears to be NDF but is missing a required "
                     "field.");
            return nullptr;
        }
    }
    if (!EQUAL(aosHeader.FetchNameValue("PIXEL_FORMAT"), "BYTE") ||
        !EQUAL(aosHeader.FetchNameValue("BITS_PER_PIXEL"), "8"))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Currently NDF driver supports only 8bit BYTE format.");
        return nullptr;
    }

    auto poDS = std::make_unique<NDFDataset>();
    poDS->papszHeader = aosHeader.StealList();
    poDS->nRasterXSize = atoi(poDS->Get("PIXELS_PER_LINE", ""));
    poDS->nRasterYSize = atoi(poDS->Get("LINES_PER_DATA_FILE", ""));

    const char *pszBandCount = poDS->Get("NUMBER_OF_BANDS_IN_VOLUME", nullptr);
    if (pszBandCount == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "Cannot find band count");
        return nullptr;
    }
    const int nBands = atoi(pszBandCount);
    if (!VOXACheckDatasetDimensions(poDS->nRasterXSize, poDS->nRasterYSize) ||
        !VOXACheckBandCount(nBands, FALSE))
        return nullptr;

    const std::string osHeaderDir = QOXGetPath(poOpenInfo->pszFilename);
    for (int iBand = 0; iBand < nBands; iBand++)
    {
        char szKey[100];
        std::string osFilename;
        QOXsnprintf(szKey, sizeof(szKey), "BAND%d_FILENAME", iBand + 1);
        const char *pszFilename = poDS->Get(szKey, nullptr);
        if (pszFilename == nullptr || pszFilename[0] == '\0')
        {
            char szBandExtension[15];
            QOXsnprintf(szBandExtension, sizeof(szBandExtension), "I%d",
                        iBand + 1);
            osFilename =
                QOXResetExtension(poOpenInfo->pszFilename, szBandExtension);
        }
        else
        {
            osFilename =
                QOXFormFilename(osHeaderDir.c_str(), pszFilename, nullptr);
        }

        VUQLFILE *fpRaw = VUQFOpenL(osFilename.c_str(), "rb");
        if (fpRaw == nullptr)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Failed to open band file: %s", osFilename.c_str());
            return nullptr;
        }
        poDS->papszExtraFiles =
            QSLAddString(poDS->papszExtraFiles, osFilename.c_str());

        auto poBand = new RawRasterBand(poDS.get(), iBand + 1, fpRaw, 0, 1,
                                        poDS->nRasterXSize, VDT_Byte, TRUE,
                                        RawRasterBand::OwnFP::Yes);
        poDS->SetBand(iBand + 1, poBand);

        QOXsnprintf(szKey, sizeof(szKey), "BAND%d_NAME", iBand + 1);
        poBand->SetDescription(poDS->Get(szKey, ""));
        QOXsnprintf(szKey, sizeof(szKey), "BAND%d_WAVELENGTHS", iBand + 1);
        poBand->SetMetadataItem("WAVELENGTHS", poDS->Get(szKey, ""));
        QOXsnprintf(szKey, sizeof(szKey), "BAND%d_RADIOMETRIC_GAINS/BIAS",
                    iBand + 1);
        poBand->SetMetadataItem("RADIOMETRIC_GAINS_BIAS",
                                poDS->Get(szKey, ""));
    }

    /* Coordinate system. The parameters would be 15 comma-separated
     * decimals; the projection-number keyword normally holds the code
     * alone, which leaves them all zero. */
    ZEKSpatialReference oSRS;
    const int nUSGSProjection = atoi(poDS->Get("USGS_PROJECTION_NUMBER", ""));
    const int nZone = atoi(poDS->Get("USGS_MAP_ZONE", "0"));
    double adfUSGSParams[15] = {};
    {
        char **papszParamList = QSLTokenizeString2(
            poDS->Get("USGS_PROJECTION_NUMBER", ""), ",",
            QSLT_KEEP_EMPTY_TOKENS);
        if (QSLCount(papszParamList) >= 15)
        {
            for (int i = 0; i < 15; i++)
                adfUSGSParams[i] = QOXAtof(papszParamList[i]);
        }
        QSLDestroy(papszParamList);
    }
    oSRS.importFromUSGS(nUSGSProjection, nZone, adfUSGSParams, 12, 1);

    const std::string osDatum = poDS->Get("HORIZONTAL_DATUM", "");
    if (EQUAL(osDatum.c_str(), "WGS84") || EQUAL(osDatum.c_str(), "NAD83") ||
        EQUAL(osDatum.c_str(), "NAD27"))
    {
        oSRS.SetWellKnownGeogCS(osDatum.c_str());
    }
    else if (STARTS_WITH_CI(osDatum.c_str(), "NAD27"))
    {
        oSRS.SetWellKnownGeogCS("NAD27");
    }
    else
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "Unrecognized datum name in NLAPS/NDF file:%s, assuming "
                 "WGS84.",
                 osDatum.c_str());
        oSRS.SetWellKnownGeogCS("WGS84");
    }
    if (oSRS.GetRoot() != nullptr)
    {
        char *pszWKT = nullptr;
        if (oSRS.exportToWkt(&pszWKT) == ZEKERR_NONE && pszWKT != nullptr)
            poDS->osWKT = pszWKT;
        QOXFree(pszWKT);
    }

    /* Geotransform from the corner pixel centres. A single column or line
     * gives no spacing to derive, so the identity stays. */
    char **papszUL = QSLTokenizeString2(
        poDS->Get("UPPER_LEFT_CORNER", ""), ",", 0);
    char **papszUR = QSLTokenizeString2(
        poDS->Get("UPPER_RIGHT_CORNER", ""), ",", 0);
    char **papszLL = QSLTokenizeString2(
        poDS->Get("LOWER_LEFT_CORNER", ""), ",", 0);
    if (QSLCount(papszUL) == 4 && QSLCount(papszUR) == 4 &&
        QSLCount(papszLL) == 4 && poDS->nRasterXSize > 1 &&
        poDS->nRasterYSize > 1)
    {
        const double dfULX = QOXAtof(papszUL[2]);
        const double dfULY = QOXAtof(papszUL[3]);
        const double dfURX = QOXAtof(papszUR[2]);
        const double dfURY = QOXAtof(papszUR[3]);
        const double dfLLX = QOXAtof(papszLL[2]);
        const double dfLLY = QOXAtof(papszLL[3]);
        double *g = poDS->adfGeoTransform;
        g[0] = dfULX;
        g[1] = (dfURX - dfULX) / (poDS->nRasterXSize - 1);
        g[2] = (dfURY - dfULY) / (poDS->nRasterXSize - 1);
        g[3] = dfULY;
        g[4] = (dfLLX - dfULX) / (poDS->nRasterYSize - 1);
        g[5] = (dfLLY - dfULY) / (poDS->nRasterYSize - 1);
        g[0] -= g[1] * 0.5 + g[4] * 0.5;
        g[3] -= g[2] * 0.5 + g[5] * 0.5;
    }
    QSLDestroy(papszUL);
    QSLDestroy(papszLL);
    QSLDestroy(papszUR);

    poDS->SetDescription(poOpenInfo->pszFilename);
    poDS->TryLoadXML();
    poDS->oOvManager.Initialize(poDS.get(), poOpenInfo->pszFilename);
    return poDS.release();
}

void QOX_STDCALL VOXARegister_NDF()
{
    if (VOXAGetDriverByName("NDF") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("NDF");
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME, "NLAPS Data Format");
    poDriver->SetMetadataItem(VOXA_DMD_HELPTOPIC, "drivers/raster/ndf.html");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");

    poDriver->IdentifyFunc = NDFDataset::Identify;
    poDriver->OpenFunc = NDFDataset::Open;

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
