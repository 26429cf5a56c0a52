/*
 * loslasdataset.cpp: the "LOSLAS" driver, NADCON datum grid-shift grids
 * stored one component per file (".las" latitude and ".los" longitude
 * shifts, ".geo" geoid undulations), read only.
 *
 * The file is a sequence of records of (width + 1) 4-byte words: the
 * header, then the rows from south to north, each a leading word and the
 * width little-endian floats of the row.
 */
#include "voxa_frmts.h"
#include "voxa_priv.h"
#include "voxa_rawbinary.h"
#include "rawdriverutil.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <cstring>
#include <memory>

class LOSLASDataset final : public RawDataset
{
    VUQLFILE *fpImage = nullptr;
    int nRecordLength = 0;
    double adfGeoTransform[6] = {0, 1, 0, 0, 0, 1};

  protected:
    const char *_GetProjectionRef() override;

  public:
    LOSLASDataset() = default;
    ~LOSLASDataset() override;

    const ZEKSpatialReference *GetSpatialRef() const override
    {
        return GetSpatialRefFromOldGetProjectionRef();
    }
    QOXErr GetGeoTransform(double *padfTransform) override;

    static int Identify(VOXAOpenInfo *poOpenInfo);
    static VOXADataset *Open(VOXAOpenInfo *poOpenInfo);
};

LOSLASDataset::~LOSLASDataset()
{
    LOSLASDataset::FlushCache(true);
    if (fpImage != nullptr)
        VUQFCloseL(fpImage);
    fpImage = nullptr;
}

const char *LOSLASDataset::_GetProjectionRef()
{
    return RAW_WKT_WGS84_GEOGRAPHIC;
}

QOXErr LOSLASDataset::GetGeoTransform(double *padfTransform)
{
    memcpy(padfTransform, adfGeoTransform, sizeof(adfGeoTransform));
    return QE_None;
}

int LOSLASDataset::Identify(VOXAOpenInfo *poOpenInfo)
{
    if (poOpenInfo->nHeaderBytes < 64)
        return FALSE;
    if (!RawHasExtension(poOpenInfo->pszFilename, "las") &&
        !RawHasExtension(poOpenInfo->pszFilename, "los") &&
        !RawHasExtension(poOpenInfo->pszFilename, "geo"))
        return FALSE;
    const char *pszKind =
        reinterpret_cast<const char *>(poOpenInfo->pabyHeader) + 56;
    return EQUALN(pszKind, "NADGRD", 6) || EQUALN(pszKind, "GEOGRD", 6);
}

VOXADataset *LOSLASDataset::Open(VOXAOpenInfo *poOpenInfo)
{
    if (!Identify(poOpenInfo) || poOpenInfo->fpL == nullptr)
        return nullptr;
    if (poOpenInfo->eAccess == VA_Update)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "The LOSLAS driver does not support update access to "
                 "existing datasets.");
        return nullptr;
    }

    auto poDS = std::make_unique<LOSLASDataset>();
    poDS->eAccess = poOpenInfo->eAccess;
    poDS->fpImage = poOpenInfo->fpL;
    poOpenInfo->fpL = nullptr;

    /* A header shorter than its fields reads them as zero. */
    unsigned char abyHeader[92] = {};
    VUQFSeekL(poDS->fpImage, 0, SEEK_SET);
    VUQFReadL(abyHeader, 1, sizeof(abyHeader), poDS->fpImage);

    const int nXSize = RawGetValue<int32_t>(abyHeader + 64, false);
    const int nYSize = RawGetValue<int32_t>(abyHeader + 68, false);
    if (!VOXACheckDatasetDimensions(nXSize, nYSize) || nXSize > 536870910)
        return nullptr;
    poDS->nRasterXSize = nXSize;
    poDS->nRasterYSize = nYSize;

    const double dfWest = RawGetValue<float>(abyHeader + 76, false);
    const double dfDX = RawGetValue<float>(abyHeader + 80, false);
    const double dfSouth = RawGetValue<float>(abyHeader + 84, false);
    const double dfDY = RawGetValue<float>(abyHeader + 88, false);

    poDS->nRecordLength = nXSize * 4 + 4;
    auto poBand = new RawRasterBand(
        poDS.get(), 1, poDS->fpImage,
        static_cast<uint64_t>(poDS->nRecordLength) * nYSize + 4, 4,
        -poDS->nRecordLength, VDT_Float32,
        RawRasterBand::ByteOrder::LittleEndian, RawRasterBand::OwnFP::No);
    poDS->SetBand(1, poBand);
    if (RawHasExtension(poOpenInfo->pszFilename, "las"))
    {
        poBand->SetDescription("Latitude Offset (arc seconds)");
    }
    else if (RawHasExtension(poOpenInfo->pszFilename, "los"))
    {
        poBand->SetDescription("Longitude Offset (arc seconds)");
        poBand->SetMetadataItem("positive_value", "west");
    }
    else
    {
        poBand->SetDescription("Geoid undulation (meters)");
    }

    poDS->adfGeoTransform[0] = dfWest - dfDX * 0.5;
    poDS->adfGeoTransform[1] = dfDX;
    poDS->adfGeoTransform[2] = 0.0;
    poDS->adfGeoTransform[3] = (nYSize - 0.5) * dfDY + dfSouth;
    poDS->adfGeoTransform[4] = 0.0;
    poDS->adfGeoTransform[5] = -dfDY;

    poDS->SetDescription(poOpenInfo->pszFilename);
    poDS->TryLoadXML();
    poDS->oOvManager.Initialize(poDS.get(), poOpenInfo->pszFilename);
    return poDS.release();
}

void QOX_STDCALL VOXARegister_LOSLAS()
{
    if (VOXAGetDriverByName("LOSLAS") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("LOSLAS");
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME,
                              "NADCON .los/.las Datum Grid Shift");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");

    poDriver->OpenFunc = LOSLASDataset::Open;
    poDriver->IdentifyFunc = LOSLASDataset::Identify;

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
