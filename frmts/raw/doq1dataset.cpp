/*
 * doq1dataset.cpp: the "DOQ1" driver, USGS digital orthophoto quadrangles
 * with the old-style header: fixed-column ASCII fields over the first four
 * image lines, then 8-bit grey or pixel-interleaved RGB pixels. Read only.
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

#include <cmath>
#include <cstring>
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

/* A fixed-width number; Fortran writes exponents with D. */
double DOQGetField(const unsigned char *pabyData, int nBytes)
{
    char szWork[128] = {};
    memcpy(szWork, pabyData, nBytes);
    for (int i = 0; i < nBytes; i++)
        if (szWork[i] == 'D' || szWork[i] == 'd')
            szWork[i] = 'E';
    return QOXAtof(szWork);
}

/* A whole number from a field, or a sentinel outside every valid range
 * when the value is not finite or does not fit an int. */
int DOQToInt(double dfValue)
{
    if (!(dfValue > -1e9 && dfValue < 1e9))
        return -1;
    return static_cast<int>(dfValue);
}

}  // namespace

class DOQ1Dataset final : public DOQDataset
{
  public:
    static VOXADataset *Open(VOXAOpenInfo *poOpenInfo);
};

VOXADataset *DOQ1Dataset::Open(VOXAOpenInfo *poOpenInfo)
{
    if (poOpenInfo->nHeaderBytes < 212 || poOpenInfo->fpL == nullptr)
        return nullptr;
    const unsigned char *pabyHeader = poOpenInfo->pabyHeader;

    const double dfWidth = DOQGetField(pabyHeader + 150, 6);
    const double dfHeight = DOQGetField(pabyHeader + 144, 6);
    const double dfBandStorage = DOQGetField(pabyHeader + 162, 3);
    const double dfBandTypes = DOQGetField(pabyHeader + 156, 3);
    if (std::isnan(dfWidth) || std::isnan(dfHeight) ||
        std::isnan(dfBandStorage) || std::isnan(dfBandTypes))
        return nullptr;
    if (dfWidth < 500 || dfWidth > 25000 || dfHeight < 500 ||
        dfHeight > 25000 || dfBandStorage < 0 || dfBandStorage > 4 ||
        dfBandTypes < 1 || dfBandTypes > 9)
        return nullptr;
    const int nWidth = static_cast<int>(dfWidth);
    const int nHeight = static_cast<int>(dfHeight);
    const int nBandTypes = static_cast<int>(dfBandTypes);

    if (nBandTypes > 5)
    {
        QOXError(QE_Failure, QOXE_CannotOpen,
                 "DOQ Data Type (%d) is not a supported configuration.",
                 nBandTypes);
        return nullptr;
    }
    if (poOpenInfo->eAccess == VA_Update)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "The DOQ1 driver does not support update access to existing "
                 "datasets.");
        return nullptr;
    }

    auto poDS = std::make_unique<DOQ1Dataset>();
    poDS->nRasterXSize = nWidth;
    poDS->nRasterYSize = nHeight;
    poDS->fpImage = poOpenInfo->fpL;
    poOpenInfo->fpL = nullptr;

    const int nBytesPerPixel = nBandTypes == 5 ? 3 : 1;
    const int nBytesPerLine = nBytesPerPixel * nWidth;
    const int nSkipBytes = 4 * nBytesPerLine;
    for (int i = 0; i < nBytesPerPixel; i++)
    {
        poDS->SetBand(i + 1, new RawRasterBand(
                                 poDS.get(), i + 1, poDS->fpImage,
                                 nSkipBytes + i, nBytesPerPixel,
                                 nBytesPerLine, VDT_Byte, TRUE,
                                 RawRasterBand::OwnFP::No));
    }

    /* The description: the quadrangle name, then the quarter-quad codes. */
    {
        char szWork[128] = {' '};
        strcpy(szWork, "USGS GeoTIFF DOQ 1:12000 Q-Quad of ");
        memcpy(szWork + 35, pabyHeader, 38);
        int i = 0;
        while (i < 73 && szWork[72 - i] == ' ')
            i++;
        szWork[74 - i] = static_cast<char>(pabyHeader[38]);
        szWork[75 - i] = static_cast<char>(pabyHeader[39]);
        szWork[77 - i] = static_cast<char>(pabyHeader[44]);
        szWork[78 - i] = static_cast<char>(pabyHeader[45]);
        szWork[78 - i] = '\0';
        /* Positions 73 - i and 76 - i hold what they held before: a blank
         * inside the name area, or zero past it. */
        poDS->SetMetadataItem("DOQ_DESC", szWork);
    }

    if (DOQToInt(DOQGetField(pabyHeader + 195, 3)) == 1)
    {
        int nZone = DOQToInt(DOQGetField(pabyHeader + 198, 6));
        if (nZone < 0 || nZone > 60)
            nZone = 0;
        const char *pszUnits = DOQToInt(DOQGetField(pabyHeader + 204, 3)) == 1
                                   ? "UNIT[\"US survey foot\",0.304800609601219]"
                                   : "UNIT[\"metre\",1]";
        const char *pszDatumLong = nullptr;
        const char *pszDatumShort = nullptr;
        switch (DOQToInt(DOQGetField(pabyHeader + 167, 2)))
        {
            case 1:
                pszDatumLong = NAD27_DATUM;
                pszDatumShort = "NAD 27";
                break;
            case 2:
                pszDatumLong = WGS72_DATUM;
                pszDatumShort = "WGS 72";
                break;
            case 3:
                pszDatumLong = WGS84_DATUM;
                pszDatumShort = "WGS 84";
                break;
            case 4:
                pszDatumLong = NAD83_DATUM;
                pszDatumShort = "NAD 83";
                break;
            default:
                pszDatumLong = "DATUM[\"unknown\"]";
                pszDatumShort = "unknown";
                break;
        }
        poDS->osWKT = QOXSPrintf(UTM_FORMAT, pszDatumShort, nZone,
                                 pszDatumLong, nZone * 6 - 183, pszUnits);
    }

    unsigned char abyRecordData[500] = {};
    if (VUQFSeekL(poDS->fpImage, static_cast<vuq_l_offset>(nBytesPerLine) * 2,
                  SEEK_SET) != 0 ||
        VUQFReadL(abyRecordData, sizeof(abyRecordData), 1, poDS->fpImage) !=
            1)
    {
        QOXError(QE_Failure, QOXE_FileAccess, "Header read error on %s.",
                 poOpenInfo->pszFilename);
        return nullptr;
    }
    poDS->dfULX = DOQGetField(abyRecordData + 288, 24);
    poDS->dfULY = DOQGetField(abyRecordData + 312, 24);

    if (VUQFSeekL(poDS->fpImage, static_cast<vuq_l_offset>(nBytesPerLine) * 3,
                  SEEK_SET) != 0 ||
        VUQFReadL(abyRecordData, sizeof(abyRecordData), 1, poDS->fpImage) !=
            1)
    {
        QOXError(QE_Failure, QOXE_FileAccess, "Header read error on %s.",
                 poOpenInfo->pszFilename);
        return nullptr;
    }
    poDS->dfXPixelSize = DOQGetField(abyRecordData + 59, 12);
    poDS->dfYPixelSize = DOQGetField(abyRecordData + 71, 12);

    poDS->SetDescription(poOpenInfo->pszFilename);
    poDS->TryLoadXML();
    poDS->oOvManager.Initialize(poDS.get(), poOpenInfo->pszFilename);
    return poDS.release();
}

void QOX_STDCALL VOXARegister_DOQ1()
{
    if (VOXAGetDriverByName("DOQ1") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("DOQ1");
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME, "USGS DOQ (Old Style)");
    poDriver->SetMetadataItem(VOXA_DMD_HELPTOPIC, "drivers/raster/doq1.html");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");

    poDriver->OpenFunc = DOQ1Dataset::Open;

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
