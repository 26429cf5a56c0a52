/*
 * ctable2dataset.cpp: the "CTable2" driver, binary CTable version 2 datum
 * grid-shift grids: a 160-byte little-endian header, then nodes of two
 * floats (longitude shift, positive west, and latitude shift, both in
 * radians) from the southern row to the northern row. Both bands start at
 * the north-western node and step backwards through the rows.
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
#include <vector>

namespace
{

constexpr int CTABLE2_HEADER_SIZE = 160;
constexpr double CTABLE2_RAD_TO_DEG = 57.29577951308232;
constexpr double CTABLE2_DEG_TO_RAD = 0.017453292519943295;

}  // namespace

class CTable2Dataset final : public RawDataset
{
    VUQLFILE *fpImage = nullptr;
    double adfGeoTransform[6] = {0, 1, 0, 0, 0, 1};

  protected:
    const char *_GetProjectionRef() override;

  public:
    CTable2Dataset() = default;
    ~CTable2Dataset() override;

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

CTable2Dataset::~CTable2Dataset()
{
    CTable2Dataset::FlushCache(true);
    if (fpImage != nullptr && VUQFCloseL(fpImage) != 0)
        QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
    fpImage = nullptr;
}

const char *CTable2Dataset::_GetProjectionRef()
{
    return RAW_WKT_WGS84_GEOGRAPHIC;
}

QOXErr CTable2Dataset::GetGeoTransform(double *padfTransform)
{
    memcpy(padfTransform, adfGeoTransform, sizeof(adfGeoTransform));
    return QE_None;
}

QOXErr CTable2Dataset::SetGeoTransform(double *padfTransform)
{
    if (!RawCheckGridTransformUpdate(eAccess, padfTransform, "CTable2"))
        return QE_Failure;
    memcpy(adfGeoTransform, padfTransform, sizeof(adfGeoTransform));

    unsigned char abyHeader[CTABLE2_HEADER_SIZE] = {};
    if (VUQFSeekL(fpImage, 0, SEEK_SET) != 0 ||
        VUQFReadL(abyHeader, sizeof(abyHeader), 1, fpImage) != 1)
    {
        QOXError(QE_Failure, QOXE_FileAccess, "Cannot read the header of %s.",
                 GetDescription());
        return QE_Failure;
    }
    const double *gt = adfGeoTransform;
    RawPutValue<double>(abyHeader + 96,
                        (gt[1] * 0.5 + gt[0]) * CTABLE2_DEG_TO_RAD, false);
    RawPutValue<double>(abyHeader + 104,
                        ((nRasterYSize - 0.5) * gt[5] + gt[3]) *
                            CTABLE2_DEG_TO_RAD,
                        false);
    RawPutValue<double>(abyHeader + 112, gt[1] * CTABLE2_DEG_TO_RAD, false);
    RawPutValue<double>(abyHeader + 120, -gt[5] * CTABLE2_DEG_TO_RAD, false);
    if (VUQFSeekL(fpImage, 0, SEEK_SET) != 0 ||
        VUQFWriteL(abyHeader, sizeof(abyHeader), 1, fpImage) != 1)
    {
        QOXError(QE_Failure, QOXE_FileAccess, "Cannot write the header of %s.",
                 GetDescription());
        return QE_Failure;
    }
    return QE_None;
}

int CTable2Dataset::Identify(VOXAOpenInfo *poOpenInfo)
{
    const char *pszHeader =
        reinterpret_cast<const char *>(poOpenInfo->pabyHeader);
    return poOpenInfo->nHeaderBytes >= 64 &&
           STARTS_WITH_CI(pszHeader, "CTABLE V2");
}

VOXADataset *CTable2Dataset::Open(VOXAOpenInfo *poOpenInfo)
{
    if (!Identify(poOpenInfo))
        return nullptr;

    auto poDS = std::make_unique<CTable2Dataset>();
    poDS->eAccess = poOpenInfo->eAccess;
    poDS->fpImage =
        VUQFOpenL(poOpenInfo->pszFilename,
                  poOpenInfo->eAccess == VA_Update ? "rb+" : "rb");
    if (poDS->fpImage == nullptr)
        return nullptr;

    unsigned char abyHeader[CTABLE2_HEADER_SIZE] = {};
    VUQFSeekL(poDS->fpImage, 0, SEEK_SET);
    VUQFReadL(abyHeader, 1, sizeof(abyHeader), poDS->fpImage);

    /* At most 79 characters: the description need not be terminated. */
    char szDescription[80] = {};
    memcpy(szDescription, abyHeader + 16, 79);
    QOXString osDescription(szDescription);
    osDescription.Trim();
    poDS->SetMetadataItem("DESCRIPTION", osDescription.c_str());

    const int nXSize = RawGetValue<int32_t>(abyHeader + 128, false);
    const int nYSize = RawGetValue<int32_t>(abyHeader + 132, false);
    if (!VOXACheckDatasetDimensions(nXSize, nYSize) || nXSize >= 268435455)
        return nullptr;
    poDS->nRasterXSize = nXSize;
    poDS->nRasterYSize = nYSize;

    const double dfWest =
        RawGetValue<double>(abyHeader + 96, false) * CTABLE2_RAD_TO_DEG;
    const double dfSouth =
        RawGetValue<double>(abyHeader + 104, false) * CTABLE2_RAD_TO_DEG;
    const double dfDX =
        RawGetValue<double>(abyHeader + 112, false) * CTABLE2_RAD_TO_DEG;
    const double dfDY =
        RawGetValue<double>(abyHeader + 120, false) * CTABLE2_RAD_TO_DEG;
    poDS->adfGeoTransform[0] = dfWest - dfDX / 2.0;
    poDS->adfGeoTransform[1] = dfDX;
    poDS->adfGeoTransform[2] = 0.0;
    poDS->adfGeoTransform[3] = (nYSize - 0.5) * dfDY + dfSouth;
    poDS->adfGeoTransform[4] = 0.0;
    poDS->adfGeoTransform[5] = -dfDY;

    QOXErrorReset();
    const uint64_t nLastRow =
        static_cast<uint64_t>(nYSize - 1) * static_cast<uint64_t>(nXSize) * 8;
    const int nLineOffset = -8 * nXSize;
    auto poLat =
        new RawRasterBand(poDS.get(), 1, poDS->fpImage,
                          CTABLE2_HEADER_SIZE + 4 + nLastRow, 8, nLineOffset,
                          VDT_Float32, RawRasterBand::ByteOrder::LittleEndian,
                          RawRasterBand::OwnFP::No);
    poDS->SetBand(1, poLat);
    poLat->SetDescription("Latitude Offset (radians)");
    auto poLong =
        new RawRasterBand(poDS.get(), 2, poDS->fpImage,
                          CTABLE2_HEADER_SIZE + nLastRow, 8, nLineOffset,
                          VDT_Float32, RawRasterBand::ByteOrder::LittleEndian,
                          RawRasterBand::OwnFP::No);
    poDS->SetBand(2, poLong);
    poLong->SetDescription("Longitude Offset (radians)");
    poLong->SetMetadataItem("positive_value", "west");
    if (QOXGetLastErrorType() != QE_None)
        return nullptr;

    poDS->SetDescription(poOpenInfo->pszFilename);
    poDS->TryLoadXML();
    poDS->oOvManager.Initialize(poDS.get(), poOpenInfo->pszFilename);
    return poDS.release();
}

VOXADataset *CTable2Dataset::Create(const char *pszFilename, int nXSize,
                                    int nYSize, int /* nBands */,
                                    VOXADataType eType,
                                    QSLConstList papszOptions)
{
    if (eType != VDT_Float32)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Attempt to create CTable2 file with unsupported data type "
                 "'%s'.",
                 VOXAGetDataTypeName(eType));
        return nullptr;
    }

    VUQLFILE *fp = VUQFOpenL(pszFilename, "wb");
    if (fp == nullptr)
    {
        QOXError(QE_Failure, QOXE_CannotOpen,
                 "Attempt to create file `%s' failed.\n", pszFilename);
        return nullptr;
    }

    unsigned char abyHeader[CTABLE2_HEADER_SIZE] = {};
    memcpy(abyHeader, "CTABLE V2.0     ", 16);
    if (const char *pszDescription =
            QSLFetchNameValue(papszOptions, "DESCRIPTION"))
        memcpy(abyHeader + 16, pszDescription,
               std::min<size_t>(strlen(pszDescription), 80));
    /* 0.01 degree in radians. */
    RawPutValue<double>(abyHeader + 112, 0.00017453292519943296, false);
    RawPutValue<double>(abyHeader + 120, 0.00017453292519943296, false);
    RawPutValue<int32_t>(abyHeader + 128, nXSize, false);
    RawPutValue<int32_t>(abyHeader + 132, nYSize, false);
    if (VUQFWriteL(abyHeader, sizeof(abyHeader), 1, fp) != 1)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Failed to write the header of %s.", pszFilename);
        VUQFCloseL(fp);
        return nullptr;
    }

    const size_t nRowBytes = static_cast<size_t>(nXSize) * 8;
    void *pRow = VUQCalloc(nRowBytes, 1);
    if (pRow == nullptr)
    {
        VUQFCloseL(fp);
        return nullptr;
    }
    for (int iRow = 0; iRow < nYSize; iRow++)
    {
        if (VUQFWriteL(pRow, 1, nRowBytes, fp) != nRowBytes)
        {
            QOXError(QE_Failure, QOXE_FileAccess,
                     "Write failed at line %d, perhaps the disk is full?",
                     iRow);
            VUQFree(pRow);
            VUQFCloseL(fp);
            return nullptr;
        }
    }
    VUQFree(pRow);
    if (VUQFCloseL(fp) != 0)
    {
        QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
        return nullptr;
    }

    return VOXADataset::FromHandle(VOXAOpen(pszFilename, VA_Update));
}

void QOX_STDCALL VOXARegister_CTable2()
{
    if (VOXAGetDriverByName("CTable2") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("CTable2");
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME, "CTable2 Datum Grid Shift");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");
    poDriver->SetMetadataItem("DMD_CREATIONDATATYPES", "Float32");

    poDriver->OpenFunc = CTable2Dataset::Open;
    poDriver->IdentifyFunc = CTable2Dataset::Identify;
    poDriver->CreateFunc = CTable2Dataset::Create;

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
