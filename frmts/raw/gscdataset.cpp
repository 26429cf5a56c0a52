/*
 * gscdataset.cpp: the "GSC" driver, GSC Geogrid grids of 32-bit floats
 * stored as length-framed little-endian records (each record's length
 * before and after it): the size record, the georeferencing record, then
 * one record per line. Read only.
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

namespace
{
constexpr double GSC_NODATA = -1.0000000150474662e+30;
}

class GSCDataset final : public RawDataset
{
    VUQLFILE *fpImage = nullptr;
    double adfGeoTransform[6] = {0, 1, 0, 0, 0, 1};

  public:
    GSCDataset() = default;
    ~GSCDataset() override;

    QOXErr GetGeoTransform(double *padfTransform) override;

    static VOXADataset *Open(VOXAOpenInfo *poOpenInfo);
};

GSCDataset::~GSCDataset()
{
    GSCDataset::FlushCache(true);
    if (fpImage != nullptr)
        VUQFCloseL(fpImage);
    fpImage = nullptr;
}

QOXErr GSCDataset::GetGeoTransform(double *padfTransform)
{
    memcpy(padfTransform, adfGeoTransform, sizeof(adfGeoTransform));
    return QE_None;
}

VOXADataset *GSCDataset::Open(VOXAOpenInfo *poOpenInfo)
{
    if (poOpenInfo->nHeaderBytes < 20 || poOpenInfo->fpL == nullptr)
        return nullptr;
    const unsigned char *pabyHeader = poOpenInfo->pabyHeader;
    if (pabyHeader[12] != 0x02 || pabyHeader[13] != 0x00 ||
        pabyHeader[14] != 0x00 || pabyHeader[15] != 0x00)
        return nullptr;

    const int nRecordLen = RawGetValue<int32_t>(pabyHeader + 0, false);
    const int nPixels = RawGetValue<int32_t>(pabyHeader + 4, false);
    const int nLines = RawGetValue<int32_t>(pabyHeader + 8, false);
    if (nPixels < 1 || nLines < 1 || nPixels > 100000 || nLines > 100000)
        return nullptr;
    if (nRecordLen != nPixels * 4)
        return nullptr;

    if (poOpenInfo->eAccess == VA_Update)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "The GSC driver does not support update access to existing "
                 "datasets.");
        return nullptr;
    }

    auto poDS = std::make_unique<GSCDataset>();
    poDS->nRasterXSize = nPixels;
    poDS->nRasterYSize = nLines;
    poDS->fpImage = poOpenInfo->fpL;
    poOpenInfo->fpL = nullptr;

    float afHeaderInfo[8] = {};
    if (VUQFSeekL(poDS->fpImage, static_cast<vuq_l_offset>(nRecordLen) + 20,
                  SEEK_SET) != 0 ||
        VUQFReadL(afHeaderInfo, sizeof(float), 8, poDS->fpImage) != 8)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Failure reading second record of GSC file with %d record "
                 "length.",
                 nRecordLen + 8);
        return nullptr;
    }
    for (float &f : afHeaderInfo)
        f = RawGetValue<float>(&f, false);

    poDS->adfGeoTransform[0] = afHeaderInfo[2];
    poDS->adfGeoTransform[1] = afHeaderInfo[0];
    poDS->adfGeoTransform[2] = 0.0;
    poDS->adfGeoTransform[3] = afHeaderInfo[5];
    poDS->adfGeoTransform[4] = 0.0;
    poDS->adfGeoTransform[5] = -afHeaderInfo[1];

    const int nLineStep = nRecordLen + 8;
    auto poBand = new RawRasterBand(
        poDS.get(), 1, poDS->fpImage,
        static_cast<uint64_t>(nLineStep) * 2 + 4, 4, nLineStep, VDT_Float32,
        RawRasterBand::ByteOrder::LittleEndian, RawRasterBand::OwnFP::No);
    poDS->SetBand(1, poBand);
    poBand->SetNoDataValue(GSC_NODATA);

    poDS->SetDescription(poOpenInfo->pszFilename);
    poDS->TryLoadXML();
    poDS->oOvManager.Initialize(poDS.get(), poOpenInfo->pszFilename);
    return poDS.release();
}

void QOX_STDCALL VOXARegister_GSC()
{
    if (VOXAGetDriverByName("GSC") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("GSC");
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME, "GSC Geogrid");
    poDriver->SetMetadataItem(VOXA_DMD_HELPTOPIC, "drivers/raster/gsc.html");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");

    poDriver->OpenFunc = GSCDataset::Open;

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
