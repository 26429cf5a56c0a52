/*
 * doq2dataset.cpp: the "DOQ2" driver, USGS digital orthophoto quadrangles
 * with the new-style keyword header ("BEGIN_USGS_DOQ_HEADER" ...
 * "END_USGS_DOQ_HEADER") at the start of the image file, then 8-bit
 * pixels. Read only.
 */
#include "voxa_frmts.h"
#include "voxa_priv.h"
#include "voxa_rawbinary.h"
#include "rawdriverutil.h"
#include "doqdataset_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace
{

constexpr const char *UTM_FORMAT =
    "PROJCS[\"%s / UTM zone %dN\",GEOGCS[%s,PRIMEM[\"Greenwich\",0],"
    "UNIT[\"degree\",0.0174532925199433]],PROJECTION[\"Transverse_Mercator\"],"
    "PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\",%d],"
    "PARAMETER[\"scale_factor\",0.9996],PARAMETER[\"false_easting\",500000],"
    "PARAMETER[\"false_northing\",0],%s]";

constexpr const char *WGS84_DATUM =
    "\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]]";
constexpr const char *WGS72_DATUM =
    "\"WGS 72\",DATUM[\"WGS_1972\",SPHEROID[\"NWL 10D\",6378135,298.26]]";
constexpr const char *NAD27_DATUM =
    "\"NAD27\",DATUM[\"North_American_Datum_1927\","
    "SPHEROID[\"Clarke 1866\",6378206.4,294.978698213901]]";
constexpr const char *NAD83_DATUM =
    "\"NAD83\",DATUM[\"North_American_Datum_1983\","
    "SPHEROID[\"GRS 1980\",6378137,298.257222101]]";

}  // namespace

class DOQ2Dataset final : public DOQDataset
{
  public:
    static VOXADataset *Open(VOXAOpenInfo *poOpenInfo);
};

VOXADataset *DOQ2Dataset::Open(VOXAOpenInfo *poOpenInfo)
{
    if (poOpenInfo->nHeaderBytes < 212 || poOpenInfo->fpL == nullptr)
        return nullptr;
    if (!STARTS_WITH_CI(reinterpret_cast<const char *>(poOpenInfo->pabyHeader),
                        "BEGIN_USGS_DOQ_HEADER"))
        return nullptr;
    if (poOpenInfo->eAccess == VA_Update)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "The DOQ2 driver does not support update access to existing "
                 "datasets.");
        return nullptr;
    }

    int nWidth = 0, nHeight = 0, nBandStorage = 0, nBandTypes = 0;
    int nBytesPerPixel = 0, nSkipBytes = 0, nBandCount = 0;
    int nZone = 0, nProjType = 0;
    double dfULXMap = 0.0, dfULYMap = 0.0, dfXDim = 0.0, dfYDim = 0.0;
    const char *pszDatumLong = nullptr;
    const char *pszDatumShort = nullptr;
    const char *pszUnits = nullptr;
    QOXStringList aosMetadata;

    /* The first line is the BEGIN_USGS_DOQ_HEADER marker. */
    VUQFSeekL(poOpenInfo->fpL, 0, SEEK_SET);
    const char *pszLine = QOXReadLineL(poOpenInfo->fpL);
    while (pszLine != nullptr &&
           (pszLine = QOXReadLineL(poOpenInfo->fpL)) != nullptr)
    {
        if (EQUAL(pszLine, "END_USGS_DOQ_HEADER"))
            break;
        char **papszTokens = QSLTokenizeString(pszLine);
        const int nTokens = QSLCount(papszTokens);
        if (nTokens < 2)
        {
            QSLDestroy(papszTokens);
            break;
        }
        const char *pszKey = papszTokens[0];
        const char *pszValue = papszTokens[1];
        if (EQUAL(pszKey, "SAMPLES_AND_LINES") && nTokens >= 3)
        {
            nWidth = atoi(papszTokens[1]);
            nHeight = atoi(papszTokens[2]);
        }
        else if (EQUAL(pszKey, "BYTE_COUNT"))
        {
            nSkipBytes = atoi(pszValue);
        }
        else if (EQUAL(pszKey, "XY_ORIGIN") && nTokens >= 3)
        {
            dfULXMap = QOXAtof(papszTokens[1]);
            dfULYMap = QOXAtof(papszTokens[2]);
        }
        else if (EQUAL(pszKey, "HORIZONTAL_RESOLUTION"))
        {
            dfXDim = QOXAtof(pszValue);
            dfYDim = dfXDim;
        }
        else if (EQUAL(pszKey, "BAND_ORGANIZATION"))
        {
            if (EQUAL(pszValue, "SINGLE FILE") || EQUAL(pszValue, "BSQ") ||
                EQUAL(pszValue, "BIL"))
                nBandStorage = 1;
            else if (EQUAL(pszValue, "BIP"))
                nBandStorage = 4;
        }
        else if (EQUAL(pszKey, "BAND_CONTENT"))
        {
            if (EQUAL(pszValue, "BLACK&WHITE"))
                nBandTypes = 1;
            else if (EQUAL(pszValue, "COLOR") || EQUAL(pszValue, "RGB") ||
                     EQUAL(pszValue, "RED") || EQUAL(pszValue, "GREEN") ||
                     EQUAL(pszValue, "BLUE"))
                nBandTypes = 5;
            nBandCount++;
        }
        else if (EQUAL(pszKey, "BITS_PER_PIXEL"))
        {
            nBytesPerPixel = atoi(pszValue) / 8;
        }
        else if (EQUAL(pszKey, "HORIZONTAL_COORDINATE_SYSTEM"))
        {
            if (EQUAL(pszValue, "UTM"))
                nProjType = 1;
            else if (EQUAL(pszValue, "SPCS"))
                nProjType = 2;
            else if (EQUAL(pszValue, "GEOGRAPHIC"))
                nProjType = 0;
        }
        else if (EQUAL(pszKey, "COORDINATE_ZONE"))
        {
            nZone = atoi(pszValue);
        }
        else if (EQUAL(pszKey, "HORIZONTAL_UNITS"))
        {
            if (EQUAL(pszValue, "METERS"))
                pszUnits = "UNIT[\"metre\",1]";
            else if (EQUAL(pszValue, "FEET"))
                pszUnits = "UNIT[\"US survey foot\",0.304800609601219]";
        }
        else if (EQUAL(pszKey, "HORIZONTAL_DATUM"))
        {
            if (EQUAL(pszValue, "NAD27"))
            {
                pszDatumLong = NAD27_DATUM;
                pszDatumShort = "NAD 27";
            }
            else if (EQUAL(pszValue, "WGS72"))
            {
                pszDatumLong = WGS72_DATUM;
                pszDatumShort = "WGS 72";
            }
            else if (EQUAL(pszValue, "WGS84"))
            {
                pszDatumLong = WGS84_DATUM;
                pszDatumShort = "WGS 84";
            }
            else if (EQUAL(pszValue, "NAD83"))
            {
                pszDatumLong = NAD83_DATUM;
                pszDatumShort = "NAD 83";
            }
            else
            {
                pszDatumLong = "DATUM[\"unknown\"]";
                pszDatumShort = "unknown";
            }
        }
        else
        {
            /* Every other keyword is kept as metadata, its tokens joined
             * with blanks, asterisks left out. */
            std::string osMetaDataValue;
            for (int iToken = 1; iToken < nTokens; iToken++)
            {
                if (EQUAL(papszTokens[iToken], "*"))
                    continue;
                if (iToken > 1)
                    osMetaDataValue += " ";
                osMetaDataValue += papszTokens[iToken];
            }
            aosMetadata.SetNameValue(pszKey, osMetaDataValue.c_str());
        }
        QSLDestroy(papszTokens);
    }
    QOXReadLineL(nullptr);

    if (nWidth < 500 || nWidth > 25000 || nHeight < 500 || nHeight > 25000 ||
        nBandStorage < 0 || nBandStorage > 4 || nBandTypes < 1 ||
        nBandTypes > 9 || nBytesPerPixel < 0)
        return nullptr;
    if (nBandTypes > 5)
    {
        QOXError(QE_Failure, QOXE_CannotOpen,
                 "DOQ Data Type (%d) is not a supported configuration.",
                 nBandTypes);
        return nullptr;
    }

    auto poDS = std::make_unique<DOQ2Dataset>();
    poDS->nRasterXSize = nWidth;
    poDS->nRasterYSize = nHeight;
    poDS->SetMetadata(aosMetadata.List());
    poDS->fpImage = poOpenInfo->fpL;
    poOpenInfo->fpL = nullptr;

    if (nBandCount < 2)
    {
        nBandCount = nBytesPerPixel;
        if (!VOXACheckBandCount(nBandCount, FALSE))
            return nullptr;
    }
    else
    {
        if (nBytesPerPixel > std::numeric_limits<int>::max() / nBandCount)
            return nullptr;
        nBytesPerPixel *= nBandCount;
    }
    if (nBytesPerPixel > std::numeric_limits<int>::max() / nWidth)
        return nullptr;
    const int nBytesPerLine = nBytesPerPixel * nWidth;

    QOXErrorReset();
    for (int i = 0; i < nBandCount; i++)
    {
        poDS->SetBand(i + 1, new RawRasterBand(
                                 poDS.get(), i + 1, poDS->fpImage,
                                 static_cast<uint64_t>(nSkipBytes) + i,
                                 nBytesPerPixel, nBytesPerLine, VDT_Byte,
                                 TRUE, RawRasterBand::OwnFP::No));
        if (QOXGetLastErrorType() != QE_None)
            return nullptr;
    }

    if (nProjType == 1)
    {
        poDS->osWKT = QOXSPrintf(
            UTM_FORMAT, pszDatumShort ? pszDatumShort : "", nZone,
            pszDatumLong ? pszDatumLong : "",
            nZone >= 1 && nZone <= 60 ? nZone * 6 - 183 : 0,
            pszUnits ? pszUnits : "");
    }

    poDS->dfULX = dfULXMap;
    poDS->dfULY = dfULYMap;
    poDS->dfXPixelSize = dfXDim;
    poDS->dfYPixelSize = dfYDim;

    poDS->SetDescription(poOpenInfo->pszFilename);
    poDS->TryLoadXML();
    poDS->oOvManager.Initialize(poDS.get(), poOpenInfo->pszFilename);
    return poDS.release();
}

void QOX_STDCALL VOXARegister_DOQ2()
{
    if (VOXAGetDriverByName("DOQ2") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("DOQ2");
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME, "USGS DOQ (New Style)");
    poDriver->SetMetadataItem(VOXA_DMD_HELPTOPIC, "drivers/raster/doq2.html");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");

    poDriver->OpenFunc = DOQ2Dataset::Open;

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
