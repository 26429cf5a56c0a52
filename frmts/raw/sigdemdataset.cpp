/*
 * sigdemdataset.cpp: the "SIGDEM" driver, scaled-integer gridded elevation
 * models: a 132-byte big-endian header, then rows of 32-bit big-endian
 * integers from the southernmost row up. The band shows them as Float64
 * elevations (n / z scale + z offset); the integer -2^31 is "no data".
 * Files are made only by copying another dataset.
 */
#include "voxa_frmts.h"
#include "voxa_pam.h"
#include "voxa_priv.h"
#include "voxa_rawbinary.h"
#include "rawdriverutil.h"
#include "zek_spatialref.h"
#include "zek_srs_api.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace
{

constexpr int SIGDEM_HEADER_SIZE = 132;
constexpr int32_t SIGDEM_NO_DATA_INT = INT32_MIN;
constexpr double SIGDEM_NO_DATA_DOUBLE = -9999.0;

struct SIGDEMHeader
{
    int16_t nVersion = 1;
    int32_t nCoordinateSystemId = 0;
    double dfOffsetX = 0;
    double dfScaleFactorX = 1000;
    double dfOffsetY = 0;
    double dfScaleFactorY = 1000;
    double dfOffsetZ = 0;
    double dfScaleFactorZ = 1000;
    double dfMinX = 0;
    double dfMinY = 0;
    double dfMinZ = 0;
    double dfMaxX = 0;
    double dfMaxY = 0;
    double dfMaxZ = 0;
    int32_t nCols = 0;
    int32_t nRows = 0;
    double dfXDim = 0;
    double dfYDim = 0;

    void Read(const unsigned char *p)
    {
        nVersion = RawGetValue<int16_t>(p + 6, true);
        nCoordinateSystemId = RawGetValue<int32_t>(p + 8, true);
        dfOffsetX = RawGetValue<double>(p + 12, true);
        dfScaleFactorX = RawGetValue<double>(p + 20, true);
        dfOffsetY = RawGetValue<double>(p + 28, true);
        dfScaleFactorY = RawGetValue<double>(p + 36, true);
        dfOffsetZ = RawGetValue<double>(p + 44, true);
        dfScaleFactorZ = RawGetValue<double>(p + 52, true);
        dfMinX = RawGetValue<double>(p + 60, true);
        dfMinY = RawGetValue<double>(p + 68, true);
        dfMinZ = RawGetValue<double>(p + 76, true);
        dfMaxX = RawGetValue<double>(p + 84, true);
        dfMaxY = RawGetValue<double>(p + 92, true);
        dfMaxZ = RawGetValue<double>(p + 100, true);
        nCols = RawGetValue<int32_t>(p + 108, true);
        nRows = RawGetValue<int32_t>(p + 112, true);
        dfXDim = RawGetValue<double>(p + 116, true);
        dfYDim = RawGetValue<double>(p + 124, true);
    }

    void Write(unsigned char *p) const
    {
        memcpy(p, "SIGDEM", 6);
        RawPutValue<int16_t>(p + 6, nVersion, true);
        RawPutValue<int32_t>(p + 8, nCoordinateSystemId, true);
        RawPutValue<double>(p + 12, dfOffsetX, true);
        RawPutValue<double>(p + 20, dfScaleFactorX, true);
        RawPutValue<double>(p + 28, dfOffsetY, true);
        RawPutValue<double>(p + 36, dfScaleFactorY, true);
        RawPutValue<double>(p + 44, dfOffsetZ, true);
        RawPutValue<double>(p + 52, dfScaleFactorZ, true);
        RawPutValue<double>(p + 60, dfMinX, true);
        RawPutValue<double>(p + 68, dfMinY, true);
        RawPutValue<double>(p + 76, dfMinZ, true);
        RawPutValue<double>(p + 84, dfMaxX, true);
        RawPutValue<double>(p + 92, dfMaxY, true);
        RawPutValue<double>(p + 100, dfMaxZ, true);
        RawPutValue<int32_t>(p + 108, nCols, true);
        RawPutValue<int32_t>(p + 112, nRows, true);
        RawPutValue<double>(p + 116, dfXDim, true);
        RawPutValue<double>(p + 124, dfYDim, true);
    }
};

/* EPSG code of a WKT text (ESRI dialect accepted), 0 when it has none. */
int32_t GetCoordinateSystemId(const char *pszProjection)
{
    auto poSRS = std::make_unique<ZEKSpatialReference>(pszProjection);
    if (poSRS->morphFromESRI() != ZEKERR_NONE)
        return 0;
    if (poSRS->AutoIdentifyEPSG() != ZEKERR_NONE)
    {
        int nEntries = 0;
        int *panConfidence = nullptr;
        ZEKSpatialReferenceH *pahSRS =
            poSRS->FindMatches(nullptr, &nEntries, &panConfidence);
        if (nEntries == 1 && panConfidence[0] == 100)
            poSRS.reset(ZEKSpatialReference::FromHandle(pahSRS[0])->Clone());
        if (pahSRS != nullptr)
            ZSRFreeSRSArray(pahSRS);
        VUQFree(panConfidence);
    }
    const char *pszNode = poSRS->IsProjected() ? "PROJCS" : "GEOGCS";
    const char *pszAuth = poSRS->GetAuthorityName(pszNode);
    const char *pszCode = poSRS->GetAuthorityCode(pszNode);
    if (pszAuth != nullptr && EQUAL(pszAuth, "EPSG") && pszCode != nullptr)
        return atoi(pszCode);
    return 0;
}

}  // namespace

class SIGDEMDataset final : public VOXAPamDataset
{
    friend class SIGDEMRasterBand;

    double adfGeoTransform[6] = {0, 1, 0, 0, 0, -1};
    VUQLFILE *fpImage = nullptr;
    std::string osProjection{};
    SIGDEMHeader sHeader{};

  protected:
    const char *_GetProjectionRef() override
    {
        return osProjection.c_str();
    }

  public:
    SIGDEMDataset() = default;
    ~SIGDEMDataset() override;

    const ZEKSpatialReference *GetSpatialRef() const override
    {
        return GetSpatialRefFromOldGetProjectionRef();
    }
    QOXErr GetGeoTransform(double *padfTransform) override
    {
        memcpy(padfTransform, adfGeoTransform, sizeof(adfGeoTransform));
        return QE_None;
    }

    static int Identify(VOXAOpenInfo *poOpenInfo);
    static VOXADataset *Open(VOXAOpenInfo *poOpenInfo);
    static VOXADataset *CreateCopy(const char *pszFilename,
                                   VOXADataset *poSrcDS, int bStrict,
                                   QSLConstList papszOptions,
                                   VOXAProgressCallback pfnProgress,
                                   void *pProgressData);
};

class SIGDEMRasterBand final : public VOXAPamRasterBand
{
    double dfOffsetZ = 0;
    double dfScaleFactorZ = 1;
    VUQLFILE *fpRawL = nullptr;
    int32_t *pBlockBuffer = nullptr;
    int nBlockSizeBytes = 0;
    int nLoadedBlockIndex = -1;

  public:
    SIGDEMRasterBand(SIGDEMDataset *poDSIn, VUQLFILE *fpRaw, double dfMinZ,
                     double dfMaxZ);
    ~SIGDEMRasterBand() override;

    QOXErr IReadBlock(int nBlockXOff, int nBlockYOff, void *pImage) override;
    QOXErr IWriteBlock(int nBlockXOff, int nBlockYOff, void *pImage) override;
};

/* ---------------------------------------------------------------------- */
/*      Band                                                              */
/* ---------------------------------------------------------------------- */

SIGDEMRasterBand::SIGDEMRasterBand(SIGDEMDataset *poDSIn, VUQLFILE *fpRaw,
                                   double dfMinZ, double dfMaxZ)
    : dfOffsetZ(poDSIn->sHeader.dfOffsetZ),
      dfScaleFactorZ(poDSIn->sHeader.dfScaleFactorZ), fpRawL(fpRaw)
{
    poDS = poDSIn;
    nBand = 1;
    eDataType = VDT_Float64;
    nRasterXSize = poDSIn->GetRasterXSize();
    nRasterYSize = poDSIn->GetRasterYSize();
    nBlockXSize = nRasterXSize;
    nBlockYSize = 1;
    eAccess = poDSIn->GetAccess();
    nBlockSizeBytes = nRasterXSize * static_cast<int>(sizeof(int32_t));

    pBlockBuffer = static_cast<int32_t *>(
        VUQ_MALLOC2_VERBOSE(nRasterXSize, sizeof(int32_t)));
    SetNoDataValue(SIGDEM_NO_DATA_DOUBLE);
    SetMetadataItem("STATISTICS_MINIMUM", QOXSPrintf("%.15g", dfMinZ));
    SetMetadataItem("STATISTICS_MAXIMUM", QOXSPrintf("%.15g", dfMaxZ));
}

SIGDEMRasterBand::~SIGDEMRasterBand()
{
    VUQFree(pBlockBuffer);
}

QOXErr SIGDEMRasterBand::IReadBlock(int /* nBlockXOff */, int nBlockYOff,
                                    void *pImage)
{
    const int nBlockIndex = nRasterYSize - nBlockYOff - 1;

    if (nLoadedBlockIndex != nBlockIndex)
    {
        const vuq_l_offset nReadStart =
            SIGDEM_HEADER_SIZE +
            static_cast<vuq_l_offset>(nBlockSizeBytes) * nBlockIndex;

        if (VUQFSeekL(fpRawL, nReadStart, SEEK_SET) != 0)
        {
            if (poDS != nullptr && poDS->GetAccess() == VA_ReadOnly)
            {
                QOXError(QE_Failure, QOXE_FileAccess,
                         "Failed to seek to block %d @ %llu.",
                         nBlockIndex,
                         static_cast<unsigned long long>(nReadStart));
                return QE_Failure;
            }
            memset(pBlockBuffer, 0, nBlockSizeBytes);
            nLoadedBlockIndex = nBlockIndex;
        }
        else
        {
            const size_t nCellReadCount =
                VUQFReadL(pBlockBuffer, sizeof(int32_t), nRasterXSize, fpRawL);
            if (nCellReadCount < static_cast<size_t>(nRasterXSize))
            {
                if (poDS != nullptr && poDS->GetAccess() == VA_ReadOnly)
                {
                    QOXError(QE_Failure, QOXE_FileAccess,
                             "Failed to read block %d.", nBlockIndex);
                    return QE_Failure;
                }
                unsigned char abyNoData[4];
                RawPutValue<int32_t>(abyNoData, SIGDEM_NO_DATA_INT, true);
                for (size_t i = nCellReadCount;
                     i < static_cast<size_t>(nRasterXSize); i++)
                    memcpy(pBlockBuffer + i, abyNoData, 4);
            }
            nLoadedBlockIndex = nBlockIndex;
        }
    }

    const double dfInvScaleFactor =
        dfScaleFactorZ != 0.0 ? 1.0 / dfScaleFactorZ : 0.0;
    double *padfImage = static_cast<double *>(pImage);
    const unsigned char *pabyBuffer =
        reinterpret_cast<const unsigned char *>(pBlockBuffer);
    for (int i = 0; i < nRasterXSize; i++)
    {
        const int32_t nValue = RawGetValue<int32_t>(pabyBuffer + 4 * i, true);
        padfImage[i] = nValue == SIGDEM_NO_DATA_INT
                           ? SIGDEM_NO_DATA_DOUBLE
                           : nValue * dfInvScaleFactor + dfOffsetZ;
    }
    return QE_None;
}

QOXErr SIGDEMRasterBand::IWriteBlock(int /* nBlockXOff */, int nBlockYOff,
                                     void *pImage)
{
    const int nBlockIndex = nRasterYSize - nBlockYOff - 1;
    const double *padfImage = static_cast<const double *>(pImage);
    unsigned char *pabyBuffer = reinterpret_cast<unsigned char *>(pBlockBuffer);
    for (int i = 0; i < nRasterXSize; i++)
    {
        const double dfValue = padfImage[i];
        int32_t nValue = SIGDEM_NO_DATA_INT;
        if (dfValue != SIGDEM_NO_DATA_DOUBLE)
        {
            const double dfScaled =
                std::round((dfValue - dfOffsetZ) * dfScaleFactorZ);
            /* Out of range (or not a number) cannot be stored: it becomes
             * no data rather than an undefined conversion. */
            if (dfScaled >= static_cast<double>(INT32_MIN) &&
                dfScaled <= static_cast<double>(INT32_MAX))
                nValue = static_cast<int32_t>(dfScaled);
        }
        RawPutValue<int32_t>(pabyBuffer + 4 * i, nValue, true);
    }

    const vuq_l_offset nWriteStart =
        SIGDEM_HEADER_SIZE +
        static_cast<vuq_l_offset>(nBlockSizeBytes) * nBlockIndex;
    if (VUQFSeekL(fpRawL, nWriteStart, SEEK_SET) != 0 ||
        VUQFWriteL(pBlockBuffer, sizeof(int32_t), nRasterXSize, fpRawL) <
            static_cast<size_t>(nRasterXSize))
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Failed to write block %d to file.", nBlockIndex);
        return QE_Failure;
    }
    nLoadedBlockIndex = nBlockIndex;
    return QE_None;
}

/* ---------------------------------------------------------------------- */
/*      Dataset                                                           */
/* ---------------------------------------------------------------------- */

SIGDEMDataset::~SIGDEMDataset()
{
    SIGDEMDataset::FlushCache(true);
    if (fpImage != nullptr && VUQFCloseL(fpImage) != 0)
        QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
}

int SIGDEMDataset::Identify(VOXAOpenInfo *poOpenInfo)
{
    return poOpenInfo->nHeaderBytes >= SIGDEM_HEADER_SIZE &&
           memcmp(poOpenInfo->pabyHeader, "SIGDEM", 6) == 0;
}

VOXADataset *SIGDEMDataset::Open(VOXAOpenInfo *poOpenInfo)
{
    if (!Identify(poOpenInfo) || poOpenInfo->fpL == nullptr)
        return nullptr;

    SIGDEMHeader sHeader;
    sHeader.Read(poOpenInfo->pabyHeader);

    if (!VOXACheckDatasetDimensions(sHeader.nCols, sHeader.nRows))
        return nullptr;

    ZEKSpatialReference oSRS;
    if (sHeader.nCoordinateSystemId > 0)
    {
        if (oSRS.importFromEPSG(sHeader.nCoordinateSystemId) != ZEKERR_NONE)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "SIGDEM unable to find coordinateSystemId=%d.",
                     sHeader.nCoordinateSystemId);
            return nullptr;
        }
    }
    else
    {
        std::string osPrjFilename =
            QOXResetExtension(poOpenInfo->pszFilename, "prj");
        VUQStatBufL sStatBuf;
        int nRet = VUQStatL(osPrjFilename.c_str(), &sStatBuf);
        if (nRet != 0 && VUQIsCaseSensitiveFS(osPrjFilename.c_str()))
        {
            osPrjFilename = QOXResetExtension(poOpenInfo->pszFilename, "PRJ");
            nRet = VUQStatL(osPrjFilename.c_str(), &sStatBuf);
        }
        if (nRet != 0)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "SIGDEM unable to find projection.");
            return nullptr;
        }
        char **papszPrj = QSLLoad(osPrjFilename.c_str());
        const ZEKErrorCode eErr = oSRS.importFromESRI(papszPrj);
        QSLDestroy(papszPrj);
        if (eErr != ZEKERR_NONE)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "SIGDEM unable to read projection from %s.",
                     osPrjFilename.c_str());
            return nullptr;
        }
    }

    /* Rows are addressed in bytes through an int. */
    if (sHeader.nCols >= (1 << 28))
    {
        QOXError(QE_Failure, QOXE_Generic, "Int overflow occurred.");
        return nullptr;
    }

    if (!RAWDatasetCheckMemoryUsage(sHeader.nCols, sHeader.nRows, 1, 4, 4,
                                    4 * sHeader.nCols, 0, 0,
                                    poOpenInfo->fpL))
        return nullptr;

    auto poDS = std::make_unique<SIGDEMDataset>();
    poDS->nRasterXSize = sHeader.nCols;
    poDS->nRasterYSize = sHeader.nRows;
    poDS->sHeader = sHeader;
    poDS->adfGeoTransform[0] = sHeader.dfMinX;
    poDS->adfGeoTransform[1] = sHeader.dfXDim;
    poDS->adfGeoTransform[2] = 0.0;
    poDS->adfGeoTransform[3] = sHeader.dfMaxY;
    poDS->adfGeoTransform[4] = 0.0;
    poDS->adfGeoTransform[5] = -sHeader.dfYDim;
    char *pszWkt = nullptr;
    if (oSRS.exportToWkt(&pszWkt) == ZEKERR_NONE && pszWkt != nullptr)
        poDS->osProjection = pszWkt;
    VUQFree(pszWkt);
    poDS->fpImage = poOpenInfo->fpL;
    poOpenInfo->fpL = nullptr;
    poDS->eAccess = poOpenInfo->eAccess;
    poDS->SetDescription(poOpenInfo->pszFilename);
    poDS->PamInitialize();

    QOXErrorReset();
    poDS->SetBand(1, new SIGDEMRasterBand(poDS.get(), poDS->fpImage,
                                          sHeader.dfMinZ, sHeader.dfMaxZ));
    if (QOXGetLastErrorType() != QE_None)
        return nullptr;

    poDS->TryLoadXML();
    poDS->oOvManager.Initialize(poDS.get(), poOpenInfo->pszFilename);
    return poDS.release();
}

VOXADataset *SIGDEMDataset::CreateCopy(const char *pszFilename,
                                       VOXADataset *poSrcDS,
                                       int /* bStrict */,
                                       QSLConstList /* papszOptions */,
                                       VOXAProgressCallback pfnProgress,
                                       void *pProgressData)
{
    const int nBands = poSrcDS->GetRasterCount();
    double adfGeoTransform[6] = {};
    if (poSrcDS->GetGeoTransform(adfGeoTransform) != QE_None)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "SIGDEM driver requires a valid GeoTransform.");
        return nullptr;
    }
    if (nBands != 1)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "SIGDEM driver doesn't support %d bands.  Must be 1 band.",
                 nBands);
        return nullptr;
    }

    VUQLFILE *fp = VUQFOpenL(pszFilename, "wb");
    if (fp == nullptr)
    {
        QOXError(QE_Failure, QOXE_CannotOpen,
                 "Attempt to create file `%s' failed.", pszFilename);
        return nullptr;
    }

    const int nXSize = poSrcDS->GetRasterXSize();
    const int nYSize = poSrcDS->GetRasterYSize();
    const char *pszProjection = poSrcDS->GetProjectionRef();
    if (pszProjection == nullptr)
        pszProjection = "";

    SIGDEMHeader sHeader;
    sHeader.nCoordinateSystemId = GetCoordinateSystemId(pszProjection);
    sHeader.dfOffsetX = adfGeoTransform[0];
    sHeader.dfOffsetY = adfGeoTransform[3] + nYSize * adfGeoTransform[5];
    sHeader.dfOffsetZ = 0;
    sHeader.dfScaleFactorX = 1000;
    sHeader.dfScaleFactorY = 1000;
    sHeader.dfScaleFactorZ = 1000;
    sHeader.dfMinX = sHeader.dfOffsetX;
    sHeader.dfMinY = sHeader.dfOffsetY;
    sHeader.dfMaxX = adfGeoTransform[0] + nXSize * adfGeoTransform[1];
    sHeader.dfMaxY = adfGeoTransform[3];
    VOXARasterBand *poSrcBand = poSrcDS->GetRasterBand(1);
    const char *pszMin = poSrcBand->GetMetadataItem("STATISTICS_MINIMUM");
    const char *pszMax = poSrcBand->GetMetadataItem("STATISTICS_MAXIMUM");
    sHeader.dfMinZ = pszMin != nullptr ? QOXAtof(pszMin) : -10000;
    sHeader.dfMaxZ = pszMax != nullptr ? QOXAtof(pszMax) : 10000;
    sHeader.nCols = nXSize;
    sHeader.nRows = nYSize;
    sHeader.dfXDim = adfGeoTransform[1];
    sHeader.dfYDim = -adfGeoTransform[5];

    unsigned char abyHeader[SIGDEM_HEADER_SIZE] = {};
    sHeader.Write(abyHeader);
    if (VUQFWriteL(abyHeader, SIGDEM_HEADER_SIZE, 1, fp) != 1)
    {
        VUQUnlink(pszFilename);
        VUQFCloseL(fp);
        return nullptr;
    }

    unsigned char *pabyRow = static_cast<unsigned char *>(
        VUQ_MALLOC2_VERBOSE(nXSize, sizeof(int32_t)));
    if (pabyRow == nullptr && nXSize > 0)
    {
        VUQUnlink(pszFilename);
        VUQFCloseL(fp);
        return nullptr;
    }
    for (int i = 0; i < nXSize; i++)
        RawPutValue<int32_t>(pabyRow + 4 * i, SIGDEM_NO_DATA_INT, true);
    for (int iRow = 0; iRow < nYSize; iRow++)
    {
        if (VUQFWriteL(pabyRow, sizeof(int32_t), nXSize, fp) !=
            static_cast<size_t>(nXSize))
        {
            VUQFree(pabyRow);
            VUQUnlink(pszFilename);
            VUQFCloseL(fp);
            return nullptr;
        }
    }
    VUQFree(pabyRow);

    if (VUQFCloseL(fp) != 0)
        return nullptr;

    if (sHeader.nCoordinateSystemId <= 0 && pszProjection[0] != '\0')
    {
        const std::string osPrjFilename =
            QOXResetExtension(pszFilename, "prj");
        VUQLFILE *fpProj = VUQFOpenL(osPrjFilename.c_str(), "wt");
        if (fpProj != nullptr)
        {
            ZEKSpatialReference oSRS;
            oSRS.importFromWkt(pszProjection);
            oSRS.morphToESRI();
            char *pszESRIProjection = nullptr;
            oSRS.exportToWkt(&pszESRIProjection);
            if (pszESRIProjection != nullptr)
                VUQFWriteL(pszESRIProjection, 1, strlen(pszESRIProjection),
                           fpProj);
            VUQFCloseL(fpProj);
            VUQFree(pszESRIProjection);
        }
        else
        {
            QOXError(QE_Failure, QOXE_FileAccess, "Unable to create file %s.",
                     osPrjFilename.c_str());
        }
    }

    VOXAOpenInfo oOpenInfo(pszFilename, VOXA_OF_UPDATE);
    VOXADataset *poDstDS = Open(&oOpenInfo);
    if (poDstDS == nullptr ||
        VOXADatasetCopyWholeRaster(
            VOXADataset::ToHandle(poSrcDS), VOXADataset::ToHandle(poDstDS),
            nullptr, pfnProgress, pProgressData) != QE_None)
    {
        delete poDstDS;
        VUQUnlink(pszFilename);
        return nullptr;
    }
    return poDstDS;
}

void QOX_STDCALL VOXARegister_SIGDEM()
{
    if (VOXAGetDriverByName("SIGDEM") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("SIGDEM");
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME,
                              "Scaled Integer Gridded DEM .sigdem");
    poDriver->SetMetadataItem(VOXA_DMD_HELPTOPIC,
                              "drivers/raster/sigdem.html");
    poDriver->SetMetadataItem(VOXA_DMD_EXTENSION, "sigdem");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");

    poDriver->OpenFunc = SIGDEMDataset::Open;
    poDriver->IdentifyFunc = SIGDEMDataset::Identify;
    poDriver->CreateCopyFunc = SIGDEMDataset::CreateCopy;

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
