/*
 * pcrasterdataset.cpp: the "PCRaster" driver: a PCRaster map as a one-band
 * dataset over the CSF library, with block updates, creation and copies.
 * The map library opens files by name outside the virtual file layer.
 */
#include "csf.h"

#include "voxa_frmts.h"
#include "voxa_pam.h"
#include "voxa_priv.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace
{

constexpr double REAL4_LOWEST = -3.4028234663852886e+38;

VOXADataType CellReprToDataType(uint16_t nCR)
{
    switch (nCR)
    {
        case CR_UINT1: return VDT_Byte;
        case CR_INT1: return VDT_Byte;
        case CR_UINT2: return VDT_UInt16;
        case CR_INT2: return VDT_Int16;
        case CR_UINT4: return VDT_UInt32;
        case CR_INT4: return VDT_Int32;
        case CR_REAL4: return VDT_Float32;
        case CR_REAL8: return VDT_Float64;
        default: return VDT_Unknown;
    }
}

uint16_t DataTypeToCellRepr(VOXADataType eType, bool bExact)
{
    switch (eType)
    {
        case VDT_Byte: return CR_UINT1;
        case VDT_UInt16: return bExact ? CR_UINT2 : CR_UINT1;
        case VDT_Int16: return bExact ? CR_INT2 : CR_INT4;
        case VDT_UInt32: return bExact ? CR_UINT4 : CR_UINT1;
        case VDT_Int32: return CR_INT4;
        case VDT_Float32: return CR_REAL4;
        case VDT_Float64: return bExact ? CR_REAL8 : CR_REAL4;
        default: return CR_UNDEFINED;
    }
}

uint16_t DefaultValueScale(VOXADataType eType)
{
    switch (eType)
    {
        case VDT_Byte: return VS_BOOLEAN;
        case VDT_UInt16: case VDT_Int16: case VDT_UInt32: case VDT_Int32:
            return VS_NOMINAL;
        case VDT_Float32: case VDT_Float64: return VS_SCALAR;
        default: return VS_UNDEFINED;
    }
}

const char *ValueScaleText(uint16_t nVS)
{
    switch (nVS)
    {
        case VS_BOOLEAN: return "VS_BOOLEAN";
        case VS_NOMINAL: return "VS_NOMINAL";
        case VS_ORDINAL: return "VS_ORDINAL";
        case VS_SCALAR: return "VS_SCALAR";
        case VS_DIRECTION: return "VS_DIRECTION";
        case VS_LDD: return "VS_LDD";
        case VS_CLASSIFIED: return "VS_CLASSIFIED";
        case VS_CONTINUOUS: return "VS_CONTINUOUS";
        case VS_NOTDETERMINED: return "VS_NOTDETERMINED";
        default: return "VS_UNDEFINED";
    }
}

uint16_t ParseValueScale(const char *pszText)
{
    static const uint16_t anVS[] = {VS_BOOLEAN, VS_NOMINAL, VS_ORDINAL,
                                    VS_SCALAR, VS_DIRECTION, VS_LDD,
                                    VS_CLASSIFIED, VS_CONTINUOUS,
                                    VS_NOTDETERMINED};
    for (uint16_t nVS : anVS)
        if (strcmp(pszText, ValueScaleText(nVS)) == 0)
            return nVS;
    return VS_UNDEFINED;
}

uint16_t FitValueScale(uint16_t nVS, uint16_t nCR)
{
    switch (nCR)
    {
        case CR_UINT1:
            return nVS == VS_LDD ? static_cast<uint16_t>(VS_LDD) : static_cast<uint16_t>(VS_BOOLEAN);
        case CR_INT4:
            if (nVS == VS_BOOLEAN || nVS == VS_LDD)
                return VS_NOMINAL;
            if (nVS == VS_SCALAR || nVS == VS_DIRECTION)
                return VS_ORDINAL;
            return nVS;
        case CR_REAL4:
            return nVS == VS_DIRECTION ? static_cast<uint16_t>(VS_DIRECTION)
                                       : static_cast<uint16_t>(VS_SCALAR);
        default:
            return nVS;
    }
}

bool MissingValue(uint16_t nCR, double *pdf)
{
    switch (nCR)
    {
        case CR_UINT1: *pdf = 255; return true;
        case CR_INT1: *pdf = -128; return true;
        case CR_UINT2: *pdf = 65535; return true;
        case CR_INT2: *pdf = -32768; return true;
        case CR_UINT4: *pdf = 4294967295.0; return true;
        case CR_INT4: *pdf = -2147483647; return true;
        case CR_REAL4: *pdf = REAL4_LOWEST; return true;
        default:
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Unexpected value for cellRepresentation = %d",
                     static_cast<int>(nCR));
            return false;
    }
}

/* A double as an integer cell, truncated toward zero; out-of-range values
 * never match a cell. */
template <typename T> bool ToCell(double dfValue, T *pValue)
{
    if (std::is_floating_point<T>::value)
    {
        *pValue = static_cast<T>(dfValue);
        return true;
    }
    const double d = std::trunc(dfValue);
    if (!(d >= static_cast<double>(std::numeric_limits<T>::lowest()) &&
          d <= static_cast<double>(std::numeric_limits<T>::max())))
        return false;
    *pValue = static_cast<T>(d);
    return true;
}

template <typename T>
void MissingToNoDataT(void *pBuf, size_t n, uint16_t nCR, double dfNoData)
{
    T tNoData;
    if (!ToCell(dfNoData, &tNoData))
        return;
    auto *paby = static_cast<uint8_t *>(pBuf);
    for (size_t i = 0; i < n; i++)
    {
        if (CsfIsMissingOfRepr(nCR, paby + i * sizeof(T)))
            memcpy(paby + i * sizeof(T), &tNoData, sizeof(T));
    }
}

void MissingToNoData(void *pBuf, size_t n, uint16_t nCR, double dfNoData)
{
    switch (nCR)
    {
        case CR_UINT1: MissingToNoDataT<uint8_t>(pBuf, n, nCR, dfNoData); break;
        case CR_INT1: MissingToNoDataT<int8_t>(pBuf, n, nCR, dfNoData); break;
        case CR_UINT2: MissingToNoDataT<uint16_t>(pBuf, n, nCR, dfNoData); break;
        case CR_INT2: MissingToNoDataT<int16_t>(pBuf, n, nCR, dfNoData); break;
        case CR_UINT4: MissingToNoDataT<uint32_t>(pBuf, n, nCR, dfNoData); break;
        case CR_INT4: MissingToNoDataT<int32_t>(pBuf, n, nCR, dfNoData); break;
        case CR_REAL4: MissingToNoDataT<float>(pBuf, n, nCR, dfNoData); break;
        case CR_REAL8: MissingToNoDataT<double>(pBuf, n, nCR, dfNoData); break;
        default: break;
    }
}

template <typename T>
void NoDataToMissingT(void *pBuf, size_t n, uint16_t nCR, double dfNoData)
{
    T tNoData;
    if (!ToCell(dfNoData, &tNoData))
        return;
    auto *paby = static_cast<uint8_t *>(pBuf);
    for (size_t i = 0; i < n; i++)
    {
        T v;
        memcpy(&v, paby + i * sizeof(T), sizeof(T));
        if (!CsfIsMissingOfRepr(nCR, &v) && v == tNoData)
            CsfSetMissingOfRepr(nCR, paby + i * sizeof(T));
    }
}

void NoDataToMissing(void *pBuf, size_t n, uint16_t nCR, double dfNoData)
{
    switch (nCR)
    {
        case CR_UINT1: NoDataToMissingT<uint8_t>(pBuf, n, nCR, dfNoData); break;
        case CR_INT1: NoDataToMissingT<int8_t>(pBuf, n, nCR, dfNoData); break;
        case CR_UINT2: NoDataToMissingT<uint16_t>(pBuf, n, nCR, dfNoData); break;
        case CR_INT2: NoDataToMissingT<int16_t>(pBuf, n, nCR, dfNoData); break;
        case CR_UINT4: NoDataToMissingT<uint32_t>(pBuf, n, nCR, dfNoData); break;
        case CR_INT4: NoDataToMissingT<int32_t>(pBuf, n, nCR, dfNoData); break;
        case CR_REAL4: NoDataToMissingT<float>(pBuf, n, nCR, dfNoData); break;
        case CR_REAL8: NoDataToMissingT<double>(pBuf, n, nCR, dfNoData); break;
        default: break;
    }
}

template <typename T, bool bUnsigned>
void BooleanCastT(void *pBuf, size_t n, uint16_t nCR)
{
    auto *paby = static_cast<uint8_t *>(pBuf);
    for (size_t i = 0; i < n; i++)
    {
        uint8_t *p = paby + i * sizeof(T);
        if (CsfIsMissingOfRepr(nCR, p))
            continue;
        T v;
        memcpy(&v, p, sizeof(T));
        T r;
        if (bUnsigned)
            r = static_cast<T>(v != 0 ? 1 : 0);
        else if (v > 0)
            r = static_cast<T>(1);
        else if (v < 0)
            r = static_cast<T>(0);
        else
        {
            CsfSetMissingOfRepr(nCR, p);
            continue;
        }
        memcpy(p, &r, sizeof(T));
    }
}

void BooleanCast(void *pBuf, size_t n, uint16_t nCR)
{
    switch (nCR)
    {
        case CR_UINT1: BooleanCastT<uint8_t, true>(pBuf, n, nCR); break;
        case CR_UINT2: BooleanCastT<uint16_t, true>(pBuf, n, nCR); break;
        case CR_UINT4: BooleanCastT<uint32_t, true>(pBuf, n, nCR); break;
        case CR_INT1: BooleanCastT<int8_t, false>(pBuf, n, nCR); break;
        case CR_INT2: BooleanCastT<int16_t, false>(pBuf, n, nCR); break;
        case CR_INT4: BooleanCastT<int32_t, false>(pBuf, n, nCR); break;
        case CR_REAL4: BooleanCastT<float, false>(pBuf, n, nCR); break;
        case CR_REAL8: BooleanCastT<double, false>(pBuf, n, nCR); break;
        default: break;
    }
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Classes                                                             */
/* ------------------------------------------------------------------------ */

class PCRasterRasterBand;

class PCRasterDataset final : public VOXAPamDataset
{
    friend class PCRasterRasterBand;

    CsfMap *psMap = nullptr;
    double dfWest = 0;
    double dfNorth = 0;
    double dfCellSize = 0;
    uint16_t nCellRepr = CR_UNDEFINED;
    uint16_t nValueScale = VS_UNDEFINED;
    double dfDefaultNoData = 0;
    bool bLocationChanged = false;

  public:
    explicit PCRasterDataset(CsfMap *psMapIn, VOXAAccess eAccessIn);
    ~PCRasterDataset() override;

    QOXErr GetGeoTransform(double *padfTransform) override;
    QOXErr SetGeoTransform(double *padfTransform) override;

    static VOXADataset *Open(VOXAOpenInfo *poOpenInfo);
    static VOXADataset *Create(const char *pszFilename, int nXSize,
                               int nYSize, int nBands, VOXADataType eType,
                               QSLConstList papszOptions);
    static VOXADataset *CreateCopy(const char *pszFilename,
                                   VOXADataset *poSrcDS, int bStrict,
                                   QSLConstList papszOptions,
                                   VOXAProgressCallback pfnProgress,
                                   void *pProgressData);
};

class PCRasterRasterBand final : public VOXAPamRasterBand
{
    PCRasterDataset *poPCDS = nullptr;
    double dfNoData = 0;
    bool bNoDataSet = false;
    VOXADataType eLastWriteType = VDT_Unknown;

  public:
    explicit PCRasterRasterBand(PCRasterDataset *poDSIn);
    ~PCRasterRasterBand() override;

    QOXErr IReadBlock(int, int, void *) override;
    QOXErr IWriteBlock(int, int, void *) override;
    QOXErr IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize,
                     int nYSize, void *pData, int nBufXSize, int nBufYSize,
                     VOXADataType eBufType, int64_t nPixelSpace,
                     int64_t nLineSpace,
                     VOXARasterIOExtraArg *psExtraArg) override;
    double GetNoDataValue(int *pbSuccess = nullptr) override;
    double GetMinimum(int *pbSuccess = nullptr) override;
    double GetMaximum(int *pbSuccess = nullptr) override;
    QOXErr SetNoDataValue(double dfValue) override;

  private:
    double NoData() const
    {
        return bNoDataSet ? dfNoData : poPCDS->dfDefaultNoData;
    }
    double MinMax(bool bMin, int *pbSuccess);
};

/* ------------------------------------------------------------------------ */
/*      Dataset                                                             */
/* ------------------------------------------------------------------------ */

PCRasterDataset::PCRasterDataset(CsfMap *psMapIn, VOXAAccess eAccessIn)
    : psMap(psMapIn)
{
    eAccess = eAccessIn;
    nRasterXSize = static_cast<int>(
        std::min<size_t>(CsfGetNrCols(psMap), std::numeric_limits<int>::max()));
    nRasterYSize = static_cast<int>(
        std::min<size_t>(CsfGetNrRows(psMap), std::numeric_limits<int>::max()));
    if (!VOXACheckDatasetDimensions(nRasterXSize, nRasterYSize))
        return;
    dfWest = CsfGetXUL(psMap);
    dfNorth = CsfGetYUL(psMap);
    dfCellSize = CsfGetCellSize(psMap);
    nCellRepr = CsfGetUseCellRepr(psMap);
    if (nCellRepr == CR_UNDEFINED)
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "d_cellRepresentation != CR_UNDEFINED");
    nValueScale = CsfGetValueScale(psMap);
    if (nValueScale == VS_UNDEFINED)
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "d_valueScale != VS_UNDEFINED");
    MissingValue(nCellRepr, &dfDefaultNoData);
    SetBand(1, new PCRasterRasterBand(this));
    SetMetadataItem("PCRASTER_VALUESCALE", ValueScaleText(nValueScale));
}

PCRasterDataset::~PCRasterDataset()
{
    FlushCache(true);
    if (psMap != nullptr)
        CsfClose(psMap);
}

QOXErr PCRasterDataset::GetGeoTransform(double *padfTransform)
{
    padfTransform[0] = dfWest;
    padfTransform[1] = dfCellSize;
    padfTransform[2] = 0;
    padfTransform[3] = dfNorth;
    padfTransform[4] = 0;
    padfTransform[5] = -dfCellSize;
    return QE_None;
}

QOXErr PCRasterDataset::SetGeoTransform(double *padfTransform)
{
    if (padfTransform[2] != 0 || padfTransform[4] != 0)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "PCRaster driver: rotated geotransformations are not "
                 "supported.");
        return QE_Failure;
    }
    if (padfTransform[1] != -padfTransform[5])
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "PCRaster driver: only the same width and height for cells "
                 "is supported.");
        return QE_Failure;
    }
    dfWest = padfTransform[0];
    dfNorth = padfTransform[3];
    dfCellSize = padfTransform[1];
    bLocationChanged = true;
    return QE_None;
}

VOXADataset *PCRasterDataset::Open(VOXAOpenInfo *poOpenInfo)
{
    static const char szSig[] = "RUU CROSS SYSTEM MAP FORMAT";
    if (poOpenInfo->fpL == nullptr || poOpenInfo->nHeaderBytes < 27 ||
        memcmp(poOpenInfo->pabyHeader, szSig, 27) != 0)
        return nullptr;

    CsfMap *psMap = CsfOpen(poOpenInfo->pszFilename,
                            poOpenInfo->eAccess == VA_Update ? M_READ_WRITE
                                                             : M_READ);
    if (psMap == nullptr)
        return nullptr;

    QOXErrorReset();
    PCRasterDataset *poDS = new PCRasterDataset(psMap, poOpenInfo->eAccess);
    if (QOXGetLastErrorType() != QE_None || poDS->GetRasterCount() == 0)
    {
        delete poDS;
        return nullptr;
    }
    poDS->SetDescription(poOpenInfo->pszFilename);
    poDS->TryLoadXML();
    poDS->oOvManager.Initialize(poDS, poOpenInfo->pszFilename);
    return poDS;
}

VOXADataset *PCRasterDataset::Create(const char *pszFilename, int nXSize,
                                     int nYSize, int nBands,
                                     VOXADataType eType, QSLConstList papszOptions)
{
    if (nBands != 1)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "PCRaster driver : attempt to create dataset with too many "
                 "bands (%d); must be 1 band.\n",
                 nBands);
        return nullptr;
    }
    const int nMax = 2147483646;
    if (nXSize > nMax)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "PCRaster driver : attempt to create dataset with too many "
                 "columns (%d); must be smaller than %d.",
                 nXSize, nMax);
        return nullptr;
    }
    if (nYSize > nMax)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "PCRaster driver : attempt to create dataset with too many "
                 "rows (%d); must be smaller than %d.",
                 nYSize, nMax);
        return nullptr;
    }
    if (eType != VDT_Byte && eType != VDT_Int32 && eType != VDT_Float32)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "PCRaster driver: attempt to create dataset with an illegal "
                 "data type (%s); use either Byte, Int32 or Float32.",
                 VOXAGetDataTypeName(eType));
        return nullptr;
    }
    const char *pszVS = QSLFetchNameValue(papszOptions, "PCRASTER_VALUESCALE");
    if (pszVS == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "PCRaster driver: value scale can not be determined; "
                 "specify PCRASTER_VALUESCALE.");
        return nullptr;
    }
    const uint16_t nVS = ParseValueScale(pszVS);
    if (nVS == VS_UNDEFINED)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "PCRaster driver: value scale can not be determined (%s); "
                 "use either VS_BOOLEAN, VS_NOMINAL, VS_ORDINAL, VS_SCALAR, "
                 "VS_DIRECTION, VS_LDD",
                 pszVS);
        return nullptr;
    }
    CsfMap *psMap = CsfCreate(pszFilename, static_cast<size_t>(nYSize),
                              static_cast<size_t>(nXSize),
                              DataTypeToCellRepr(eType, false), nVS, 1, 0.0,
                              0.0, 0.0, 1.0);
    if (psMap == nullptr)
    {
        QOXError(QE_Failure, QOXE_CannotOpen,
                 "PCRaster driver: Unable to create raster %s", pszFilename);
        return nullptr;
    }
    CsfClose(psMap);
    return VOXADataset::Open(pszFilename, VOXA_OF_RASTER | VOXA_OF_UPDATE);
}

VOXADataset *PCRasterDataset::CreateCopy(const char *pszFilename,
                                         VOXADataset *poSrcDS, int,
                                         QSLConstList,
                                         VOXAProgressCallback pfnProgress,
                                         void *pProgressData)
{
    if (pfnProgress == nullptr)
        pfnProgress = VOXADummyProgress;
    if (poSrcDS->GetRasterCount() != 1)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "PCRaster driver: Too many bands ('%d'): must be 1 band",
                 poSrcDS->GetRasterCount());
        return nullptr;
    }
    VOXARasterBand *poBand = poSrcDS->GetRasterBand(1);
    const VOXADataType eType = poBand->GetRasterDataType();
    const uint16_t nFileCR = DataTypeToCellRepr(eType, false);
    if (nFileCR == CR_UNDEFINED)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "PCRaster driver: Cannot determine a valid cell "
                 "representation");
        return nullptr;
    }
    const char *pszVS = poSrcDS->GetMetadataItem("PCRASTER_VALUESCALE");
    uint16_t nVS = (pszVS != nullptr && pszVS[0] != '\0')
                       ? ParseValueScale(pszVS)
                       : DefaultValueScale(eType);
    if (nVS == VS_UNDEFINED)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "PCRaster driver: Cannot determine a valid value scale");
        return nullptr;
    }
    double dfWest = 0, dfNorth = 0, dfCellSize = 1;
    double adfGT[6];
    if (poSrcDS->GetGeoTransform(adfGT) == QE_None && adfGT[2] == 0 &&
        adfGT[4] == 0)
    {
        dfWest = adfGT[0];
        dfNorth = adfGT[3];
        dfCellSize = adfGT[1];
    }
    const uint16_t nAppCR = DataTypeToCellRepr(eType, true);
    if (nAppCR == CR_UNDEFINED)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "PCRaster driver: Cannot determine a valid cell "
                 "representation");
        return nullptr;
    }
    nVS = FitValueScale(nVS, nAppCR);

    const int nXSize = poSrcDS->GetRasterXSize();
    const int nYSize = poSrcDS->GetRasterYSize();
    CsfMap *psMap = CsfCreate(pszFilename, static_cast<size_t>(nYSize),
                              static_cast<size_t>(nXSize), nFileCR, nVS, 1,
                              dfWest, dfNorth, 0.0, dfCellSize);
    if (psMap == nullptr)
    {
        QOXError(QE_Failure, QOXE_CannotOpen,
                 "PCRaster driver: Unable to create raster %s", pszFilename);
        return nullptr;
    }
    if (CsfUseAs(psMap, nAppCR) != 0)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "PCRaster driver: Cannot convert cells: %s", CsfErrorText());
        CsfClose(psMap);
        return nullptr;
    }

    int bHasNoData = FALSE;
    double dfNoData = poBand->GetNoDataValue(&bHasNoData);
    if (bHasNoData && dfNoData == REAL4_LOWEST && nFileCR == CR_INT4)
        dfNoData = -2147483647;

    void *pBuf = CsfAllocCells(psMap, static_cast<size_t>(nXSize));
    bool bOK = pBuf != nullptr;
    for (int iRow = 0; bOK && iRow < nYSize; iRow++)
    {
        if (poBand->RasterIO(VF_Read, 0, iRow, nXSize, 1, pBuf, nXSize, 1,
                             eType, 0, 0, nullptr) != QE_None)
        {
            QOXError(QE_Failure, QOXE_FileAccess,
                     "PCRaster driver: Error reading from source raster");
            bOK = false;
            break;
        }
        if (bHasNoData)
            NoDataToMissing(pBuf, static_cast<size_t>(nXSize), nAppCR,
                            dfNoData);
        if (nVS == VS_BOOLEAN)
            BooleanCast(pBuf, static_cast<size_t>(nXSize), nAppCR);
        CsfWriteRow(psMap, static_cast<size_t>(iRow), pBuf);
        if (!pfnProgress((iRow + 1) / static_cast<double>(nYSize), nullptr,
                         pProgressData))
        {
            QOXError(QE_Failure, QOXE_Interrupted,
                     "PCRaster driver: User terminated CreateCopy()");
            bOK = false;
        }
    }
    CsfClose(psMap);
    free(pBuf);
    if (!bOK)
        return nullptr;

    VOXADataset *poDS =
        VOXADataset::Open(pszFilename, VOXA_OF_RASTER | VOXA_OF_UPDATE);
    if (poDS != nullptr)
        static_cast<VOXAPamDataset *>(poDS)->CloneInfo(poSrcDS,
                                                       CLONE_PAM_DEFAULT);
    return poDS;
}

/* ------------------------------------------------------------------------ */
/*      Band                                                                */
/* ------------------------------------------------------------------------ */

PCRasterRasterBand::PCRasterRasterBand(PCRasterDataset *poDSIn)
    : poPCDS(poDSIn)
{
    poDS = poDSIn;
    nBand = 1;
    eDataType = CellReprToDataType(poDSIn->nCellRepr);
    nBlockXSize = poDSIn->GetRasterXSize();
    nBlockYSize = 1;
}

PCRasterRasterBand::~PCRasterRasterBand() = default;

double PCRasterRasterBand::GetNoDataValue(int *pbSuccess)
{
    if (pbSuccess)
        *pbSuccess = TRUE;
    return NoData();
}

QOXErr PCRasterRasterBand::SetNoDataValue(double dfValue)
{
    dfNoData = dfValue;
    bNoDataSet = true;
    return QE_None;
}

double PCRasterRasterBand::MinMax(bool bMin, int *pbSuccess)
{
    uint8_t abyValue[8] = {};
    int bOK = FALSE;
    double dfResult = 0;
    CsfMap *psMap = poPCDS->psMap;
    bOK = bMin ? CsfGetMinValue(psMap, abyValue)
               : CsfGetMaxValue(psMap, abyValue);
    switch (poPCDS->nCellRepr)
    {
#define PCR_MM(CR, T)                                                         \
    case CR:                                                                  \
    {                                                                         \
        T v;                                                                  \
        memcpy(&v, abyValue, sizeof(T));                                      \
        dfResult = static_cast<double>(v);                                    \
        break;                                                                \
    }
        PCR_MM(CR_UINT1, uint8_t)
        PCR_MM(CR_INT1, int8_t)
        PCR_MM(CR_UINT2, uint16_t)
        PCR_MM(CR_INT2, int16_t)
        PCR_MM(CR_UINT4, uint32_t)
        PCR_MM(CR_INT4, int32_t)
        PCR_MM(CR_REAL4, float)
        PCR_MM(CR_REAL8, double)
#undef PCR_MM
        default:
            bOK = FALSE;
            dfResult = 0;
            break;
    }
    if (pbSuccess)
        *pbSuccess = bOK;
    return dfResult;
}

double PCRasterRasterBand::GetMinimum(int *pbSuccess)
{
    return MinMax(true, pbSuccess);
}

double PCRasterRasterBand::GetMaximum(int *pbSuccess)
{
    return MinMax(false, pbSuccess);
}

QOXErr PCRasterRasterBand::IReadBlock(int, int nBlockYOff, void *pImage)
{
    const size_t nCols = static_cast<size_t>(nBlockXSize);
    const size_t nCellSize = CsfCellSize(poPCDS->nCellRepr);
    /* The map's cells may be wider than the band's (never for maps opened
     * here, whose use representation is the file's), so read into a
     * buffer sized by the library. */
    void *pBuf = CsfAllocCells(poPCDS->psMap, nCols);
    if (pBuf == nullptr)
    {
        memset(pImage, 0, nCols * VOXAGetDataTypeSizeBytes(eDataType));
        return QE_None;
    }
    const size_t nRead =
        CsfReadRow(poPCDS->psMap, static_cast<size_t>(nBlockYOff), pBuf);
    if (nRead < nCols)
        CsfFillMissing(static_cast<uint8_t *>(pBuf) + nRead * nCellSize,
                       nCols - nRead, poPCDS->nCellRepr);
    MissingToNoData(pBuf, nCols, poPCDS->nCellRepr, NoData());
    memcpy(pImage, pBuf, nCols * nCellSize);
    free(pBuf);
    return QE_None;
}

QOXErr PCRasterRasterBand::IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff,
                                     int nXSize, int nYSize, void *pData,
                                     int nBufXSize, int nBufYSize,
                                     VOXADataType eBufType,
                                     int64_t nPixelSpace, int64_t nLineSpace,
                                     VOXARasterIOExtraArg *psExtraArg)
{
    if (eRWFlag == VF_Write)
        eLastWriteType = eBufType;
    return VOXAPamRasterBand::IRasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize,
                                        pData, nBufXSize, nBufYSize, eBufType,
                                        nPixelSpace, nLineSpace, psExtraArg);
}

QOXErr PCRasterRasterBand::IWriteBlock(int, int nBlockYOff, void *pImage)
{
    CsfMap *psMap = poPCDS->psMap;
    const uint16_t nVS = poPCDS->nValueScale;
    if (nVS == VS_LDD &&
        (eLastWriteType == VDT_Byte || eLastWriteType == VDT_Float32 ||
         eLastWriteType == VDT_Float64))
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "PCRaster driver: conversion from %s to LDD not supported",
                 VOXAGetDataTypeName(eLastWriteType));
        return QE_Failure;
    }
    if (poPCDS->bLocationChanged)
    {
        double adfGT[6];
        poPCDS->GetGeoTransform(adfGT);
        if (adfGT[2] == 0 && adfGT[4] == 0)
        {
            CsfPutXUL(psMap, adfGT[0]);
            CsfPutYUL(psMap, adfGT[3]);
            CsfPutCellSize(psMap, adfGT[1]);
        }
        else
        {
            CsfPutXUL(psMap, 0);
            CsfPutYUL(psMap, 0);
            CsfPutCellSize(psMap, 1);
        }
    }
    psMap->nMinMaxStatus = MM_KEEPTRACK;

    const size_t nCols = static_cast<size_t>(nBlockXSize);
    const size_t nBandCell = VOXAGetDataTypeSizeBytes(eDataType);
    void *pBuf = CsfAllocCells(psMap, nCols);
    if (pBuf == nullptr)
        return QE_Failure;
    memcpy(pBuf, pImage, nCols * nBandCell);
    const double dfNoDataValue = NoData();

    /* The row is handled in the cell type the value scale stands for only
     * when that is the band's own type: the cells never go beyond the row. */
    uint16_t nScaleCR = CR_UNDEFINED;
    if (nVS == VS_BOOLEAN || nVS == VS_LDD)
        nScaleCR = CR_UINT1;
    else if (nVS == VS_NOMINAL || nVS == VS_ORDINAL)
        nScaleCR = CR_INT4;
    else if (nVS == VS_SCALAR || nVS == VS_DIRECTION)
        nScaleCR = CR_REAL4;
    if (nScaleCR != CR_UNDEFINED && nScaleCR != poPCDS->nCellRepr)
        nScaleCR = poPCDS->nCellRepr;
    NoDataToMissing(pBuf, nCols, nScaleCR, dfNoDataValue);

    auto *paby = static_cast<uint8_t *>(pBuf);
    if (nVS == VS_BOOLEAN && nScaleCR == CR_UINT1)
    {
        for (size_t i = 0; i < nCols; i++)
            if (paby[i] != 255)
                paby[i] = paby[i] ? 1 : 0;
    }
    else if (nVS == VS_LDD && nScaleCR == CR_UINT1)
    {
        for (size_t i = 0; i < nCols; i++)
        {
            if (paby[i] == 0 || (paby[i] >= 10 && paby[i] <= 254))
            {
                QOXError(QE_Warning, QOXE_BadArgument,
                         "PCRaster driver: incorrect LDD value used, assigned "
                         "MV instead");
                paby[i] = 255;
            }
        }
    }
    else if (nVS == VS_DIRECTION && nScaleCR == CR_REAL4)
    {
        for (size_t i = 0; i < nCols; i++)
        {
            if (CsfIsMissingOfRepr(CR_REAL4, paby + 4 * i))
                continue;
            float f;
            memcpy(&f, paby + 4 * i, 4);
            f *= 0.017453292f;
            memcpy(paby + 4 * i, &f, 4);
        }
    }
    CsfWriteRow(psMap, static_cast<size_t>(nBlockYOff), pBuf);
    free(pBuf);
    return QE_None;
}

/* ------------------------------------------------------------------------ */
/*      Driver                                                              */
/* ------------------------------------------------------------------------ */

void QOX_STDCALL VOXARegister_PCRaster()
{
    if (!VOXACheckVersion(3, 5, "PCRaster driver"))
        return;
    if (VOXAGetDriverByName("PCRaster") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("PCRaster");
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME, "PCRaster Raster File");
    poDriver->SetMetadataItem("DMD_CREATIONDATATYPES", "Byte Int32 Float32");
    poDriver->SetMetadataItem(VOXA_DMD_HELPTOPIC,
                              "drivers/raster/pcraster.html");
    poDriver->SetMetadataItem(VOXA_DMD_EXTENSION, "map");

    poDriver->OpenFunc = PCRasterDataset::Open;
    poDriver->CreateFunc = PCRasterDataset::Create;
    poDriver->CreateCopyFunc = PCRasterDataset::CreateCopy;

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
