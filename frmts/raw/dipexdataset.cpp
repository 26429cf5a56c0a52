/*
 * dipexdataset.cpp: the "DIPEx" driver, read only: a 1024-byte
 * little-endian header followed by band-interleaved-by-line samples.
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

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

class DIPExDataset final : public VOXAPamDataset
{
    VUQLFILE *fp = nullptr;
    unsigned char abyHeader[1024] = {};
    VOXADataType eRasterDataType = VDT_Unknown;
    double adfGeoTransform[6] = {0, 1, 0, 0, 0, 1};
    std::string osWKT{};

  protected:
    const char *_GetProjectionRef() override;

  public:
    DIPExDataset() = default;
    ~DIPExDataset() override;

    const ZEKSpatialReference *GetSpatialRef() const override
    {
        return GetSpatialRefFromOldGetProjectionRef();
    }
    QOXErr GetGeoTransform(double *padfTransform) override;

    static VOXADataset *Open(VOXAOpenInfo *poOpenInfo);
};

DIPExDataset::~DIPExDataset()
{
    DIPExDataset::FlushCache(true);
    if (fp != nullptr)
        VUQFCloseL(fp);
    fp = nullptr;
}

const char *DIPExDataset::_GetProjectionRef()
{
    return osWKT.empty() ? nullptr : osWKT.c_str();
}

QOXErr DIPExDataset::GetGeoTransform(double *padfTransform)
{
    memcpy(padfTransform, adfGeoTransform, sizeof(adfGeoTransform));
    return QE_None;
}

VOXADataset *DIPExDataset::Open(VOXAOpenInfo *poOpenInfo)
{
    if (poOpenInfo->nHeaderBytes < 256 || poOpenInfo->fpL == nullptr)
        return nullptr;
    if (RawGetValue<int32_t>(poOpenInfo->pabyHeader + 0, false) != 1024 ||
        RawGetValue<int32_t>(poOpenInfo->pabyHeader + 28, false) != 4322)
        return nullptr;

    auto poDS = std::make_unique<DIPExDataset>();
    poDS->eAccess = poOpenInfo->eAccess;
    poDS->fp = poOpenInfo->fpL;
    poOpenInfo->fpL = nullptr;

    const unsigned char *pabyHdr = poDS->abyHeader;
    if (VUQFSeekL(poDS->fp, 0, SEEK_SET) != 0 ||
        VUQFReadL(poDS->abyHeader, 1, 1024, poDS->fp) != 1024)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Attempt to read 1024 byte header filed on file %s\n",
                 poOpenInfo->pszFilename);
        return nullptr;
    }

    const int nStart = RawGetValue<int32_t>(pabyHdr + 8, false);
    const int nEnd = RawGetValue<int32_t>(pabyHdr + 12, false);
    const int64_t nDiffY = static_cast<int64_t>(nEnd) - nStart;
    if (nDiffY < 0 || nDiffY > std::numeric_limits<int>::max() - 1)
        return nullptr;
    const int nPStart = RawGetValue<int32_t>(pabyHdr + 16, false);
    const int nPEnd = RawGetValue<int32_t>(pabyHdr + 20, false);
    const int64_t nDiffX = static_cast<int64_t>(nPEnd) - nPStart;
    if (nDiffX < 0 || nDiffX > std::numeric_limits<int>::max() - 1)
        return nullptr;
    poDS->nRasterYSize = static_cast<int>(nDiffY + 1);
    poDS->nRasterXSize = static_cast<int>(nDiffX + 1);

    const int nBands = RawGetValue<int32_t>(pabyHdr + 24, false);
    if (!VOXACheckDatasetDimensions(poDS->nRasterXSize, poDS->nRasterYSize) ||
        !VOXACheckBandCount(nBands, FALSE))
        return nullptr;

    const int nDIPExDataType = (pabyHdr[73] >> 2) & 0x1f;
    const int nBytesPerSample = pabyHdr[72];
    if ((nDIPExDataType == 0 || nDIPExDataType == 1) && nBytesPerSample == 1)
        poDS->eRasterDataType = VDT_Byte;
    else if (nDIPExDataType == 16 && nBytesPerSample == 4)
        poDS->eRasterDataType = VDT_Float32;
    else if (nDIPExDataType == 17 && nBytesPerSample == 8)
        poDS->eRasterDataType = VDT_Float64;
    else
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Unrecognized image data type %d, with BytesPerSample=%d.",
                 nDIPExDataType, nBytesPerSample);
        return nullptr;
    }

    const int nLineOffset = RawGetValue<int32_t>(pabyHdr + 4, false);
    if (nLineOffset <= 0 ||
        nLineOffset > std::numeric_limits<int>::max() / nBands)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Invalid values: nLineOffset = %d, nBands = %d.",
                 nLineOffset, nBands);
        return nullptr;
    }

    QOXErrorReset();
    for (int iBand = 0; iBand < nBands; iBand++)
    {
        poDS->SetBand(iBand + 1,
                      new RawRasterBand(
                          poDS.get(), iBand + 1, poDS->fp,
                          1024 + static_cast<uint64_t>(iBand) * nLineOffset,
                          nBytesPerSample, nLineOffset * nBands,
                          poDS->eRasterDataType,
                          RawRasterBand::ByteOrder::LittleEndian,
                          RawRasterBand::OwnFP::No));
        if (QOXGetLastErrorType() != QE_None)
            return nullptr;
    }

    const double dfULY = RawGetValue<double>(pabyHdr + 96, false);
    const double dfULX = RawGetValue<double>(pabyHdr + 104, false);
    const double dfYSize = RawGetValue<double>(pabyHdr + 112, false);
    const double dfXSize = RawGetValue<double>(pabyHdr + 120, false);
    if (dfULX != 0.0)
    {
        const double dfH = -std::fabs(dfYSize);
        poDS->adfGeoTransform[0] = dfULX - dfXSize * 0.5;
        poDS->adfGeoTransform[1] = dfXSize;
        poDS->adfGeoTransform[2] = 0.0;
        poDS->adfGeoTransform[3] = dfULY - dfH * 0.5;
        poDS->adfGeoTransform[4] = 0.0;
        poDS->adfGeoTransform[5] = dfH;
    }

    const int nEPSG = RawGetValue<int32_t>(pabyHdr + 80, false);
    if (nEPSG >= 1 && nEPSG <= 32999)
    {
        ZEKSpatialReference oSR;
        char *pszWKT = nullptr;
        if (oSR.importFromEPSG(nEPSG) == ZEKERR_NONE &&
            oSR.exportToWkt(&pszWKT) == ZEKERR_NONE && pszWKT != nullptr)
            poDS->osWKT = pszWKT;
        QOXFree(pszWKT);
    }

    poDS->SetDescription(poOpenInfo->pszFilename);
    poDS->TryLoadXML();
    poDS->oOvManager.Initialize(poDS.get(), poOpenInfo->pszFilename,
                                poOpenInfo->GetSiblingFiles());
    return poDS.release();
}

void QOX_STDCALL VOXARegister_DIPEx()
{
    if (VOXAGetDriverByName("DIPEx") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("DIPEx");
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME, "DIPEx");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");

    poDriver->OpenFunc = DIPExDataset::Open;

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
