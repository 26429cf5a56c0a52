/*
 * gtxdataset.cpp: the "GTX" driver, NOAA vertical datum grids: a 40-byte
 * big-endian header (southern latitude and western longitude of the node
 * centres, spacings, rows, columns) then big-endian float cells from the
 * southern row to the northern row. Cells are 64-bit when the file is
 * exactly that long, 32-bit otherwise.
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
#include <limits>
#include <memory>

namespace
{

constexpr int GTX_HEADER_SIZE = 40;
constexpr double GTX_DEFAULT_NODATA = -88.8888;

}  // namespace

class GTXDataset final : public RawDataset
{
    VUQLFILE *fpImage = nullptr;
    double adfGeoTransform[6] = {0, 1, 0, 0, 0, 1};

  protected:
    const char *_GetProjectionRef() override;

  public:
    GTXDataset() = default;
    ~GTXDataset() override;

    const ZEKSpatialReference *GetSpatialRef() const override
    {
        return GetSpatialRefFromOldGetProjectionRef();
    }
    QOXErr GetGeoTransform(double *padfTransform) override;
    QOXErr SetGeoTransform(double *padfTransform) override;

    static int Identify(VOXAOpenInfo *poOpenInfo);
    static VOXADataset *Open(VOXAOpenInfo *poOpenInfo);
    static VOXADataset *Create(const char *pszFilename, int nXSize, int nYSize,
                               int nBands, VOXADataType eType,
                               QSLConstList papszOptions);
};

/* Cells without a value hold -88.8888 unless the auxiliary state says
 * otherwise. */
class GTXRasterBand final : public RawRasterBand
{
  public:
    GTXRasterBand(VOXADataset *poDSIn, int nBandIn, VUQLFILE *fpRawIn,
                  uint64_t nImgOffsetIn, int nPixelOffsetIn,
                  int nLineOffsetIn, VOXADataType eDataTypeIn)
        : RawRasterBand(poDSIn, nBandIn, fpRawIn, nImgOffsetIn, nPixelOffsetIn,
                        nLineOffsetIn, eDataTypeIn,
                        RawRasterBand::ByteOrder::BigEndian,
                        RawRasterBand::OwnFP::No)
    {
    }
    ~GTXRasterBand() override = default;

    double GetNoDataValue(int *pbSuccess = nullptr) override
    {
        int bSet = FALSE;
        const double dfValue = RawRasterBand::GetNoDataValue(&bSet);
        if (pbSuccess != nullptr)
            *pbSuccess = TRUE;
        return bSet ? dfValue : GTX_DEFAULT_NODATA;
    }
};

GTXDataset::~GTXDataset()
{
    GTXDataset::FlushCache(true);
    if (fpImage != nullptr && VUQFCloseL(fpImage) != 0)
        QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
    fpImage = nullptr;
}

const char *GTXDataset::_GetProjectionRef()
{
    return RAW_WKT_WGS84_GEOGRAPHIC;
}

QOXErr GTXDataset::GetGeoTransform(double *padfTransform)
{
    memcpy(padfTransform, adfGeoTransform, sizeof(adfGeoTransform));
    return QE_None;
}

QOXErr GTXDataset::SetGeoTransform(double *padfTransform)
{
    if (padfTransform[2] != 0.0 || padfTransform[4] != 0.0)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Attempt to write skewed or rotated geotransform to gtx.");
        return QE_Failure;
    }
    memcpy(adfGeoTransform, padfTransform, sizeof(adfGeoTransform));

    const double *gt = adfGeoTransform;
    unsigned char abyHeader[32];
    RawPutValue<double>(abyHeader + 0, (nRasterYSize - 0.5) * gt[5] + gt[3],
                        true);
    RawPutValue<double>(abyHeader + 8, gt[1] * 0.5 + gt[0], true);
    RawPutValue<double>(abyHeader + 16, -gt[5], true);
    RawPutValue<double>(abyHeader + 24, gt[1], true);
    if (VUQFSeekL(fpImage, 0, SEEK_SET) != 0 ||
        VUQFWriteL(abyHeader, sizeof(abyHeader), 1, fpImage) != 1)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Attempt to write geotransform header to GTX failed.");
        return QE_Failure;
    }
    return QE_None;
}

int GTXDataset::Identify(VOXAOpenInfo *poOpenInfo)
{
    return poOpenInfo->nHeaderBytes >= GTX_HEADER_SIZE &&
           RawHasExtension(poOpenInfo->pszFilename, "gtx");
}

VOXADataset *GTXDataset::Open(VOXAOpenInfo *poOpenInfo)
{
    if (!Identify(poOpenInfo) || poOpenInfo->fpL == nullptr)
        return nullptr;

    auto poDS = std::make_unique<GTXDataset>();
    poDS->eAccess = poOpenInfo->eAccess;
    poDS->fpImage = poOpenInfo->fpL;
    poOpenInfo->fpL = nullptr;

    unsigned char abyHeader[GTX_HEADER_SIZE] = {};
    if (VUQFSeekL(poDS->fpImage, 0, SEEK_SET) != 0 ||
        VUQFReadL(abyHeader, sizeof(abyHeader), 1, poDS->fpImage) != 1)
        return nullptr;
    const double dfSouth = RawGetValue<double>(abyHeader + 0, true);
    const double dfWest = RawGetValue<double>(abyHeader + 8, true);
    const double dfDY = RawGetValue<double>(abyHeader + 16, true);
    const double dfDX = RawGetValue<double>(abyHeader + 24, true);
    const int nRows = RawGetValue<int32_t>(abyHeader + 32, true);
    const int nCols = RawGetValue<int32_t>(abyHeader + 36, true);

    poDS->adfGeoTransform[0] = dfWest - dfDX * 0.5;
    poDS->adfGeoTransform[1] = dfDX;
    poDS->adfGeoTransform[2] = 0.0;
    poDS->adfGeoTransform[3] =
        (static_cast<double>(nRows) - 1) * dfDY + dfSouth + dfDY * 0.5;
    poDS->adfGeoTransform[4] = 0.0;
    poDS->adfGeoTransform[5] = -dfDY;
    if (QOXTestBool(QSLFetchNameValueDef(
            poOpenInfo->papszOpenOptions, "SHIFT_ORIGIN_IN_MINUS_180_PLUS_180",
            "NO")))
    {
        if (poDS->adfGeoTransform[0] < -180.0 - dfDX)
            poDS->adfGeoTransform[0] += 360.0;
        else if (poDS->adfGeoTransform[0] > 180.0)
            poDS->adfGeoTransform[0] -= 360.0;
    }

    if (!VOXACheckDatasetDimensions(nCols, nRows))
        return nullptr;
    poDS->nRasterXSize = nCols;
    poDS->nRasterYSize = nRows;

    vuq_l_offset nFileSize = 0;
    if (VUQFSeekL(poDS->fpImage, 0, SEEK_END) == 0)
        nFileSize = VUQFTellL(poDS->fpImage);
    const VOXADataType eType =
        nFileSize == GTX_HEADER_SIZE + static_cast<uint64_t>(nCols) *
                                           static_cast<uint64_t>(nRows) * 8
            ? VDT_Float64
            : VDT_Float32;
    const int nCellSize = VOXAGetDataTypeSizeBytes(eType);
    if (nCols > std::numeric_limits<int>::max() / nCellSize)
        return nullptr;

    poDS->SetBand(1, new GTXRasterBand(
                         poDS.get(), 1, poDS->fpImage,
                         GTX_HEADER_SIZE + static_cast<uint64_t>(nRows - 1) *
                                               static_cast<uint64_t>(nCols) *
                                               nCellSize,
                         nCellSize, -nCellSize * nCols, eType));

    poDS->SetDescription(poOpenInfo->pszFilename);
    poDS->TryLoadXML();
    poDS->oOvManager.Initialize(poDS.get(), poOpenInfo->pszFilename);
    return poDS.release();
}

VOXADataset *GTXDataset::Create(const char *pszFilename, int nXSize,
                                int nYSize, int /* nBands */,
                                VOXADataType eType,
                                QSLConstList /* papszOptions */)
{
    if (eType != VDT_Float32)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Attempt to create gtx file with unsupported data type '%s'.",
                 VOXAGetDataTypeName(eType));
        return nullptr;
    }
    if (!RawHasExtension(pszFilename, "gtx"))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Attempt to create gtx file with extension other than gtx.");
        return nullptr;
    }

    unsigned char abyHeader[GTX_HEADER_SIZE];
    RawPutValue<double>(abyHeader + 0, 0.0, true);
    RawPutValue<double>(abyHeader + 8, 0.0, true);
    RawPutValue<double>(abyHeader + 16, 0.01, true);
    RawPutValue<double>(abyHeader + 24, 0.01, true);
    RawPutValue<int32_t>(abyHeader + 32, nYSize, true);
    RawPutValue<int32_t>(abyHeader + 36, nXSize, true);
    if (!RawWriteFixedHeaderFile(pszFilename, abyHeader, sizeof(abyHeader)))
        return nullptr;

    return VOXADataset::FromHandle(VOXAOpen(pszFilename, VA_Update));
}

void QOX_STDCALL VOXARegister_GTX()
{
    if (VOXAGetDriverByName("GTX") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("GTX");
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME, "NOAA Vertical Datum .GTX");
    poDriver->SetMetadataItem(VOXA_DMD_EXTENSION, "gtx");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");
    poDriver->SetMetadataItem("DMD_CREATIONDATATYPES", "Float32");
    poDriver->SetMetadataItem(
        VOXA_DMD_OPENOPTIONLIST,
        "<OpenOptionList>"
        "   <Option name='SHIFT_ORIGIN_IN_MINUS_180_PLUS_180' type='boolean' "
        "description='Whether to apply a +/-360 deg shift to the longitude of "
        "the top left corner so that it is in the [-180,180] range' "
        "default='NO'/>"
        "</OpenOptionList>");

    poDriver->OpenFunc = GTXDataset::Open;
    poDriver->IdentifyFunc = GTXDataset::Identify;
    poDriver->CreateFunc = GTXDataset::Create;

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
