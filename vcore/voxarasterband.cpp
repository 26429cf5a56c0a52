/*
 * voxarasterband.cpp: the raster band base class: construction and
 * teardown, the defaults of its overridable operations, error reports with
 * the band's identity, block access through the band's block cache, the
 * checked raster I/O entry, Fill, mask selection and the flat interface.
 */

#include "voxa_priv.h"
#include "voxa_core_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "voxa_blockcache_p.h"
#include "voxa_colortable.h"
#include "voxa_flat_p.h"
#include "voxa_multidim.h"

#include <cinttypes>
#include <climits>
#include <cmath>
#include <limits>
#include <mutex>
#include <new>
#include <thread>

namespace
{
/* Guards the one-time creation of each band's block cache. */
std::mutex g_oBlockCacheCreationMutex;

bool MultiplyOverflows(int64_t a, int64_t b, int64_t *pnResult)
{
    return __builtin_mul_overflow(a, b, pnResult);
}
}  // namespace

/* ------------------------------------------------------------------------ */
/*      Construction and destruction                                        */
/* ------------------------------------------------------------------------ */

VOXARasterBand::VOXARasterBand()
    : VOXARasterBand(
          QOXTestBool(QOXGetConfigOption("VOXA_FORCE_CACHING", "NO")) ? 1 : 0)
{
}

VOXARasterBand::VOXARasterBand(int bForceCachedIOIn)
    : bForceCachedIO(bForceCachedIOIn)
{
}

VOXARasterBand::~VOXARasterBand()
{
    VOXAAbstractBandBlockCache *poCache = poBandBlockCache;
    if (poDS != nullptr && poDS->bSuppressOnClose && poCache != nullptr)
        poCache->DisableDirtyBlockWriting();

    ReportPendingFlushError("FlushCache");

    if (poCache != nullptr)
    {
        if (poCache->IsCacheReady())
            poCache->FlushCache();
        // Blocks that left the index while another thread held them are
        // still in the global list: they must not outlive the band.
        VOXARasterBlock::DropBlocksOfBand(
            this, !(poDS != nullptr && poDS->bSuppressOnClose));
        poCache->WaitForBlockUsers();
        delete poCache;
        poBandBlockCache = nullptr;
    }

    if (static_cast<int64_t>(nBlockReads.load()) >
            static_cast<int64_t>(nBlocksPerRow) * nBlocksPerColumn &&
        nBand == 1 && poDS != nullptr)
    {
        QOXDebug("VOXA", "%d block reads on %d block band 1 of %s.",
                 nBlockReads.load(), nBlocksPerRow * nBlocksPerColumn,
                 poDS->GetDescription());
    }

    InvalidateMaskBand();
}

QOXErr VOXARasterBand::ReportPendingFlushError(const char *pszWhere)
{
    const QOXErr eErr = eFlushBlockErr.exchange(QE_None);
    if (eErr != QE_None)
        ReportError(eErr, QOXE_Generic,
                    "An error occurred while writing a dirty block from %s",
                    pszWhere);
    return eErr;
}

/* ------------------------------------------------------------------------ */
/*      Error reports                                                       */
/* ------------------------------------------------------------------------ */

void VOXARasterBand::ReportError(QOXErr eErrClass, QOXErrorNum err_no,
                                 const char *fmt, ...) const
{
    va_list args;
    va_start(args, fmt);

    const char *pszDSName = poDS != nullptr ? poDS->GetDescription() : "";
    if (strlen(pszDSName) + strlen(fmt) + 20 > 254)
        pszDSName = QOXGetFilename(pszDSName);

    if (pszDSName[0] != '\0' && strchr(pszDSName, '%') == nullptr &&
        strlen(pszDSName) + strlen(fmt) + 20 < 255)
    {
        char szNewFmt[256];
        snprintf(szNewFmt, sizeof(szNewFmt), "%s, band %d: %s", pszDSName,
                 nBand, fmt);
        QOXErrorV(eErrClass, err_no, szNewFmt, args);
    }
    else
    {
        QOXErrorV(eErrClass, err_no, fmt, args);
    }
    va_end(args);
}

/* ------------------------------------------------------------------------ */
/*      Defaults of the overridable operations                              */
/* ------------------------------------------------------------------------ */

#define REPORT_UNLESS_IGNORED(msg)                                            \
    do                                                                        \
    {                                                                         \
        if (!(GetMOFlags() & MO_IGNORE_UNIMPLEMENTED))                        \
            ReportError(QE_Failure, QOXE_Unsupported, msg);                   \
        return QE_Failure;                                                    \
    } while (0)

QOXErr VOXARasterBand::IWriteBlock(int, int, void *)
{
    REPORT_UNLESS_IGNORED("WriteBlock() not supported for this dataset.");
}

int VOXARasterBand::IGetDataCoverageStatus(int, int, int, int, int,
                                           double *pdfDataPct)
{
    if (pdfDataPct != nullptr)
        *pdfDataPct = 100.0;
    return VOXA_DATA_COVERAGE_STATUS_UNIMPLEMENTED |
           VOXA_DATA_COVERAGE_STATUS_DATA;
}

char **VOXARasterBand::GetCategoryNames()
{
    return nullptr;
}

double VOXARasterBand::GetNoDataValue(int *pbSuccess)
{
    if (pbSuccess != nullptr)
        *pbSuccess = FALSE;
    return -1e10;
}

int64_t VOXARasterBand::GetNoDataValueAsInt64(int *pbSuccess)
{
    if (pbSuccess != nullptr)
        *pbSuccess = FALSE;
    return std::numeric_limits<int64_t>::min();
}

uint64_t VOXARasterBand::GetNoDataValueAsUInt64(int *pbSuccess)
{
    if (pbSuccess != nullptr)
        *pbSuccess = FALSE;
    return std::numeric_limits<uint64_t>::max();
}

double VOXARasterBand::GetMinimum(int *pbSuccess)
{
    const char *pszValue = GetMetadataItem("STATISTICS_MINIMUM");
    if (pszValue != nullptr)
    {
        if (pbSuccess != nullptr)
            *pbSuccess = TRUE;
        return QOXAtofM(pszValue);
    }
    if (pbSuccess != nullptr)
        *pbSuccess = FALSE;
    switch (eDataType)
    {
        case VDT_Byte:
        {
            const char *pszPixelType =
                GetMetadataItem("PIXELTYPE", "IMAGE_STRUCTURE");
            if (pszPixelType != nullptr && EQUAL(pszPixelType, "SIGNEDBYTE"))
                return -128;
            return 0;
        }
        case VDT_UInt16:
        case VDT_UInt32:
            return 0;
        case VDT_Int16:
            return -32768;
        case VDT_Int32:
            return -2147483648.0;
        default:
            return -4294967295.0;
    }
}

double VOXARasterBand::GetMaximum(int *pbSuccess)
{
    const char *pszValue = GetMetadataItem("STATISTICS_MAXIMUM");
    if (pszValue != nullptr)
    {
        if (pbSuccess != nullptr)
            *pbSuccess = TRUE;
        return QOXAtofM(pszValue);
    }
    if (pbSuccess != nullptr)
        *pbSuccess = FALSE;
    switch (eDataType)
    {
        case VDT_Byte:
        {
            const char *pszPixelType =
                GetMetadataItem("PIXELTYPE", "IMAGE_STRUCTURE");
            if (pszPixelType != nullptr && EQUAL(pszPixelType, "SIGNEDBYTE"))
                return 127;
            return 255;
        }
        case VDT_UInt16:
            return 65535;
        case VDT_Int16:
        case VDT_CInt16:
            return 32767;
        case VDT_Int32:
        case VDT_CInt32:
            return 2147483647.0;
        default:
            return 4294967295.0;
    }
}

double VOXARasterBand::GetOffset(int *pbSuccess)
{
    if (pbSuccess != nullptr)
        *pbSuccess = FALSE;
    return 0.0;
}

double VOXARasterBand::GetScale(int *pbSuccess)
{
    if (pbSuccess != nullptr)
        *pbSuccess = FALSE;
    return 1.0;
}

const char *VOXARasterBand::GetUnitType()
{
    return "";
}

VOXAColorInterp VOXARasterBand::GetColorInterpretation()
{
    return VCI_Undefined;
}

VOXAColorTable *VOXARasterBand::GetColorTable()
{
    return nullptr;
}

QOXErr VOXARasterBand::SetCategoryNames(char **)
{
    REPORT_UNLESS_IGNORED("SetCategoryNames() not supported for this dataset.");
}

QOXErr VOXARasterBand::SetNoDataValue(double)
{
    REPORT_UNLESS_IGNORED("SetNoDataValue() not supported for this dataset.");
}

QOXErr VOXARasterBand::SetNoDataValueAsInt64(int64_t)
{
    REPORT_UNLESS_IGNORED(
        "SetNoDataValueAsInt64() not supported for this dataset.");
}

QOXErr VOXARasterBand::SetNoDataValueAsUInt64(uint64_t)
{
    REPORT_UNLESS_IGNORED(
        "SetNoDataValueAsUInt64() not supported for this dataset.");
}

QOXErr VOXARasterBand::DeleteNoDataValue()
{
    REPORT_UNLESS_IGNORED("DeleteNoDataValue() not supported for this dataset.");
}

QOXErr VOXARasterBand::SetColorTable(VOXAColorTable *)
{
    REPORT_UNLESS_IGNORED("SetColorTable() not supported for this dataset.");
}

QOXErr VOXARasterBand::SetColorInterpretation(VOXAColorInterp)
{
    REPORT_UNLESS_IGNORED(
        "SetColorInterpretation() not supported for this dataset.");
}

QOXErr VOXARasterBand::SetOffset(double)
{
    REPORT_UNLESS_IGNORED("SetOffset() not supported on this raster band.");
}

QOXErr VOXARasterBand::SetScale(double)
{
    REPORT_UNLESS_IGNORED("SetScale() not supported on this raster band.");
}

QOXErr VOXARasterBand::SetUnitType(const char *)
{
    REPORT_UNLESS_IGNORED("SetUnitType() not supported on this raster band.");
}

QOXErr VOXARasterBand::SetStatistics(double dfMin, double dfMax, double dfMean,
                                     double dfStdDev)
{
    SetMetadataItem("STATISTICS_MINIMUM", QOXSPrintf("%.14g", dfMin));
    SetMetadataItem("STATISTICS_MAXIMUM", QOXSPrintf("%.14g", dfMax));
    SetMetadataItem("STATISTICS_MEAN", QOXSPrintf("%.14g", dfMean));
    SetMetadataItem("STATISTICS_STDDEV", QOXSPrintf("%.14g", dfStdDev));
    return QE_None;
}

QOXErr VOXARasterBand::SetDefaultHistogram(double, double, int, uint64_t *)
{
    REPORT_UNLESS_IGNORED(
        "SetDefaultHistogram() not implemented for this format.");
}

int VOXARasterBand::HasArbitraryOverviews()
{
    return 0;
}

/* Overviews come from the dataset's default overview manager. */
int VOXARasterBand::GetOverviewCount()
{
    if (poDS != nullptr && poDS->oOvManager.IsInitialized() &&
        poDS->AreOverviewsEnabled())
        return poDS->oOvManager.GetOverviewCount(nBand);
    return 0;
}

VOXARasterBand *VOXARasterBand::GetOverview(int i)
{
    if (poDS != nullptr && poDS->oOvManager.IsInitialized() &&
        poDS->AreOverviewsEnabled())
        return poDS->oOvManager.GetOverview(nBand, i);
    return nullptr;
}

VOXARasterBand *VOXARasterBand::GetRasterSampleOverview(uint64_t nDesiredSamples)
{
    double dfBestSamples =
        static_cast<double>(GetXSize()) * static_cast<double>(GetYSize());
    VOXARasterBand *poBestBand = this;

    for (int iOverview = 0; iOverview < GetOverviewCount(); ++iOverview)
    {
        VOXARasterBand *poOBand = GetOverview(iOverview);
        if (poOBand == nullptr)
            continue;
        const double dfOSamples = static_cast<double>(poOBand->GetXSize()) *
                                  static_cast<double>(poOBand->GetYSize());
        if (dfOSamples < dfBestSamples &&
            dfOSamples > static_cast<double>(nDesiredSamples))
        {
            dfBestSamples = dfOSamples;
            poBestBand = poOBand;
        }
    }
    return poBestBand;
}

QOXErr VOXARasterBand::BuildOverviews(const char *, int, const int *,
                                      VOXAProgressCallback, void *)
{
    ReportError(QE_Failure, QOXE_Unsupported,
                "BuildOverviews() not supported for this dataset.");
    return QE_Failure;
}

QOXErr VOXARasterBand::AdviseRead(int, int, int, int, int, int, VOXADataType,
                                  QSLConstList)
{
    return QE_None;
}

VOXARasterAttributeTable *VOXARasterBand::GetDefaultRAT()
{
    return nullptr;
}

QOXErr VOXARasterBand::SetDefaultRAT(const VOXARasterAttributeTable *)
{
    if (GetMOFlags() & MO_IGNORE_UNIMPLEMENTED)
        return QE_Failure;
    // Recorded as the last error without being shown.
    QOXPushErrorHandler(QOXQuietErrorHandler);
    ReportError(QE_Failure, QOXE_Unsupported,
                "SetDefaultRAT() not implemented for this format.");
    QOXPopErrorHandler();
    return QE_Failure;
}

bool VOXARasterBand::IsMaskBand() const
{
    return const_cast<VOXARasterBand *>(this)->GetColorInterpretation() ==
           VCI_AlphaBand;
}

VOXAMaskValueRange VOXARasterBand::GetMaskValueRange() const
{
    return VMVR_UNKNOWN;
}

QOXVirtualMem *VOXARasterBand::GetVirtualMemAuto(VOXARWFlag,
                                                 int *pnPixelSpace,
                                                 int64_t *pnLineSpace,
                                                 QSLConstList papszOptions)
{
    const char *pszImpl = QSLFetchNameValueDef(
        papszOptions, "USE_DEFAULT_IMPLEMENTATION", "AUTO");
    if (EQUAL(pszImpl, "NO") || EQUAL(pszImpl, "OFF") || EQUAL(pszImpl, "0") ||
        EQUAL(pszImpl, "FALSE"))
        return nullptr;

    const int nPixelSpace = VOXAGetDataTypeSizeBytes(eDataType);
    const int64_t nLineSpace = static_cast<int64_t>(nRasterXSize) * nPixelSpace;
    if (pnPixelSpace != nullptr)
        *pnPixelSpace = nPixelSpace;
    if (pnLineSpace != nullptr)
        *pnLineSpace = nLineSpace;

    // The mapping of the whole raster would be made here; this platform
    // offers no page-based mappings, so the request ends as the mapping
    // routine ends it.
    QOXError(QE_Failure, QOXE_Unsupported,
             "QOXVirtualMemNew() unsupported on this operating system / "
             "configuration");
    return nullptr;
}

/* ------------------------------------------------------------------------ */
/*      Palette translation                                                 */
/* ------------------------------------------------------------------------ */

namespace
{
/* The first three components of a palette entry. */
struct RGB3
{
    int a[3];
};
RGB3 GetRGB(const VOXAColorTable *poCT, int i)
{
    short anComp[4] = {0, 0, 0, 0};
    static_assert(sizeof(VOXAColorEntry) == sizeof(anComp),
                  "four 16-bit components");
    memcpy(anComp, poCT->GetColorEntry(i), sizeof(anComp));
    return RGB3{{anComp[0], anComp[1], anComp[2]}};
}

bool SameRGB(const RGB3 &a, const RGB3 &b)
{
    return a.a[0] == b.a[0] && a.a[1] == b.a[1] && a.a[2] == b.a[2];
}

/* The band's nodata value when it can index a byte palette, else -1. */
int GetNoDataIndex(VOXARasterBand *poBand)
{
    int bHasNoData = FALSE;
    const double dfNoData = poBand->GetNoDataValue(&bHasNoData);
    if (bHasNoData && dfNoData >= 0 && dfNoData <= 255 &&
        dfNoData == static_cast<int>(dfNoData))
        return static_cast<int>(dfNoData);
    return -1;
}
}  // namespace

unsigned char *VOXARasterBand::GetIndexColorTranslationTo(
    VOXARasterBand *poReferenceBand, unsigned char *pabyTranslationTable,
    int *pApproximateMatching)
{
    if (poReferenceBand == nullptr ||
        poReferenceBand->GetColorInterpretation() != VCI_PaletteIndex ||
        GetColorInterpretation() != VCI_PaletteIndex ||
        poReferenceBand->GetRasterDataType() != VDT_Byte ||
        GetRasterDataType() != VDT_Byte)
        return nullptr;
    const VOXAColorTable *srcColorTable = GetColorTable();
    const VOXAColorTable *destColorTable = poReferenceBand->GetColorTable();
    if (srcColorTable == nullptr || destColorTable == nullptr)
        return nullptr;

    const int nEntries = srcColorTable->GetColorEntryCount();
    const int nRefEntries = destColorTable->GetColorEntryCount();
    const int noDataValueSrc = GetNoDataIndex(this);
    const int noDataValueDest = GetNoDataIndex(poReferenceBand);
    const bool bHasNoDataValueSrc = noDataValueSrc >= 0;
    const bool bHasNoDataValueDest = noDataValueDest >= 0;

    if (pApproximateMatching != nullptr)
        *pApproximateMatching = FALSE;

    if (nEntries == nRefEntries && bHasNoDataValueSrc == bHasNoDataValueDest &&
        (!bHasNoDataValueSrc || noDataValueSrc == noDataValueDest))
    {
        bool bSamePalette = true;
        for (int i = 0; i < nEntries && bSamePalette; ++i)
        {
            if (noDataValueSrc == i)
                continue;
            bSamePalette = SameRGB(GetRGB(srcColorTable, i),
                                   GetRGB(destColorTable, i));
        }
        if (bSamePalette)
            return nullptr;
    }

    if (pabyTranslationTable == nullptr)
    {
        pabyTranslationTable = static_cast<unsigned char *>(VUQCallocVerbose(
            std::max(256, nEntries), 1, __FILE__, __LINE__));
        if (pabyTranslationTable == nullptr)
            return nullptr;
    }

    for (int i = 0; i < nEntries; ++i)
    {
        if (bHasNoDataValueSrc && bHasNoDataValueDest && noDataValueSrc == i)
            continue;
        const RGB3 entry = GetRGB(srcColorTable, i);
        bool bMatchFound = false;
        for (int j = 0; j < nRefEntries; ++j)
        {
            if (bHasNoDataValueDest && noDataValueDest == j)
                continue;
            if (SameRGB(entry, GetRGB(destColorTable, j)))
            {
                pabyTranslationTable[i] = static_cast<unsigned char>(j);
                bMatchFound = true;
                break;
            }
        }
        if (!bMatchFound)
        {
            // The nearest colour, in the squared distance of the first
            // three components.
            if (pApproximateMatching != nullptr)
                *pApproximateMatching = TRUE;
            int64_t nBestDistance = -1;
            int iBestMatch = 0;
            for (int j = 0; j < nRefEntries; ++j)
            {
                const RGB3 entryRef = GetRGB(destColorTable, j);
                const int64_t d1 = entry.a[0] - entryRef.a[0];
                const int64_t d2 = entry.a[1] - entryRef.a[1];
                const int64_t d3 = entry.a[2] - entryRef.a[2];
                const int64_t nDistance = d1 * d1 + d2 * d2 + d3 * d3;
                if (nBestDistance < 0 || nDistance < nBestDistance)
                {
                    iBestMatch = j;
                    nBestDistance = nDistance;
                }
            }
            pabyTranslationTable[i] = static_cast<unsigned char>(iBestMatch);
        }
    }
    if (bHasNoDataValueSrc && bHasNoDataValueDest)
        pabyTranslationTable[noDataValueSrc] =
            static_cast<unsigned char>(noDataValueDest);

    return pabyTranslationTable;
}

/* ------------------------------------------------------------------------ */
/*      Array view of a band                                                */
/* ------------------------------------------------------------------------ */

bool VOXARasterBandArrayWindowIO(VOXARasterBand *poBand, VOXARWFlag eRWFlag,
                                 size_t iDimX, size_t iDimY,
                                 const uint64_t *arrayStartIdx,
                                 const size_t *count, const int64_t *arrayStep,
                                 const ptrdiff_t *bufferStride,
                                 const VOXAExtendedDataType &bufferDataType,
                                 void *pBuffer)
{
    const VOXADataType eDT = bufferDataType.GetNumericDataType();
    const int64_t nDTSize = VOXAGetDataTypeSizeBytes(eDT);
    const bool bNegativeX = arrayStep[iDimX] < 0;
    const bool bNegativeY = arrayStep[iDimY] < 0;

    const int nX = static_cast<int>(
        bNegativeX ? arrayStartIdx[iDimX] +
                         (count[iDimX] - 1) * arrayStep[iDimX]
                   : arrayStartIdx[iDimX]);
    const int nY = static_cast<int>(
        bNegativeY ? arrayStartIdx[iDimY] +
                         (count[iDimY] - 1) * arrayStep[iDimY]
                   : arrayStartIdx[iDimY]);
    const int nSizeX =
        static_cast<int>(count[iDimX] * std::abs(arrayStep[iDimX]));
    const int nSizeY =
        static_cast<int>(count[iDimY] * std::abs(arrayStep[iDimY]));

    uint8_t *pabyBuffer = static_cast<uint8_t *>(pBuffer);
    int64_t nPixelSpace = bufferStride[iDimX] * nDTSize;
    int64_t nLineSpace = bufferStride[iDimY] * nDTSize;
    if (bNegativeX)
    {
        pabyBuffer += (count[iDimX] - 1) * bufferStride[iDimX] * nDTSize;
        nPixelSpace = -nPixelSpace;
    }
    if (bNegativeY)
    {
        pabyBuffer += (count[iDimY] - 1) * bufferStride[iDimY] * nDTSize;
        nLineSpace = -nLineSpace;
    }

    return poBand->RasterIO(eRWFlag, nX, nY, nSizeX, nSizeY, pabyBuffer,
                            static_cast<int>(count[iDimX]),
                            static_cast<int>(count[iDimY]), eDT, nPixelSpace,
                            nLineSpace, nullptr) == QE_None;
}

/* ------------------------------------------------------------------------ */
/*      Read/write mutex of the dataset                                     */
/* ------------------------------------------------------------------------ */

int VOXARasterBand::EnterReadWrite(VOXARWFlag eRWFlag)
{
    if (poDS != nullptr)
        return poDS->EnterReadWrite(eRWFlag);
    return FALSE;
}

void VOXARasterBand::LeaveReadWrite()
{
    if (poDS != nullptr)
        poDS->LeaveReadWrite();
}

void VOXARasterBand::InitRWLock()
{
    if (poDS != nullptr)
        poDS->InitRWLock();
}

/* ------------------------------------------------------------------------ */
/*      Block geometry and the block cache                                  */
/* ------------------------------------------------------------------------ */

int VOXARasterBand::InitBlockInfo()
{
    VOXAAbstractBandBlockCache *poCache = poBandBlockCache;
    if (poCache != nullptr)
        return poCache->IsCacheReady();

    std::lock_guard<std::mutex> oGuard(g_oBlockCacheCreationMutex);
    if (poBandBlockCache != nullptr)
        return poBandBlockCache.load()->IsCacheReady();

    if (nBlockXSize <= 0 || nBlockYSize <= 0)
    {
        ReportError(QE_Failure, QOXE_Generic,
                    "Invalid block dimension : %d * %d", nBlockXSize,
                    nBlockYSize);
        return FALSE;
    }
    if (nRasterXSize <= 0 || nRasterYSize <= 0)
    {
        ReportError(QE_Failure, QOXE_Generic,
                    "Invalid raster dimension : %d * %d", nRasterXSize,
                    nRasterYSize);
        return FALSE;
    }
    if (VOXAGetDataTypeSizeBytes(eDataType) == 0)
    {
        ReportError(QE_Failure, QOXE_Generic, "Invalid data type");
        return FALSE;
    }

    nBlocksPerRow = nRasterXSize / nBlockXSize +
                    (nRasterXSize % nBlockXSize != 0 ? 1 : 0);
    nBlocksPerColumn = nRasterYSize / nBlockYSize +
                       (nRasterYSize % nBlockYSize != 0 ? 1 : 0);

    bool bUseArray = true;
    const char *pszBlockStrategy =
        QOXGetConfigOption("VOXA_BAND_BLOCK_CACHE", nullptr);
    if (pszBlockStrategy != nullptr)
    {
        bUseArray = !EQUAL(pszBlockStrategy, "HASHSET");
    }
    else if (poDS != nullptr &&
             (poDS->nOpenFlags & VOXA_OF_BLOCK_ACCESS_MASK) != 0)
    {
        bUseArray = (poDS->nOpenFlags & VOXA_OF_BLOCK_ACCESS_MASK) !=
                    VOXA_OF_HASHSET_BLOCK_ACCESS;
    }
    else
    {
        int64_t nBlockCount =
            static_cast<int64_t>(nBlocksPerRow) * nBlocksPerColumn;
        if (poDS != nullptr)
            nBlockCount *= poDS->GetRasterCount();
        bUseArray = nBlockCount < 1024 * 1024;
    }

    VOXAAbstractBandBlockCache *poNewCache;
    if (bUseArray)
    {
        poNewCache = new (std::nothrow) VOXAArrayBandBlockCache(this);
    }
    else
    {
        if (nBand == 1)
            QOXDebug("VOXA", "Use hashset band block cache");
        poNewCache = new (std::nothrow) VOXAHashSetBandBlockCache(this);
    }
    if (poNewCache == nullptr)
        return FALSE;
    const bool bOK = poNewCache->InitCache();
    poBandBlockCache = poNewCache;
    return bOK;
}

void VOXARasterBand::GetBlockSize(int *pnXSize, int *pnYSize) const
{
    if (nBlockXSize <= 0 || nBlockYSize <= 0)
    {
        ReportError(QE_Failure, QOXE_Generic,
                    "Invalid block dimension : %d * %d", nBlockXSize,
                    nBlockYSize);
        if (pnXSize != nullptr)
            *pnXSize = 0;
        if (pnYSize != nullptr)
            *pnYSize = 0;
        return;
    }
    if (pnXSize != nullptr)
        *pnXSize = nBlockXSize;
    if (pnYSize != nullptr)
        *pnYSize = nBlockYSize;
}

QOXErr VOXARasterBand::GetActualBlockSize(int nXBlockOff, int nYBlockOff,
                                          int *pnXValid, int *pnYValid) const
{
    if (nXBlockOff < 0 || nBlockXSize <= 0 ||
        nXBlockOff >= nRasterXSize / nBlockXSize +
                          (nRasterXSize % nBlockXSize != 0 ? 1 : 0) ||
        nYBlockOff < 0 || nBlockYSize <= 0 ||
        nYBlockOff >= nRasterYSize / nBlockYSize +
                          (nRasterYSize % nBlockYSize != 0 ? 1 : 0))
    {
        return QE_Failure;
    }

    const int nXPixelOff = nXBlockOff * nBlockXSize;
    const int nYPixelOff = nYBlockOff * nBlockYSize;
    *pnXValid = nBlockXSize;
    *pnYValid = nBlockYSize;
    if (static_cast<int64_t>(nXPixelOff) + nBlockXSize >= nRasterXSize)
        *pnXValid = nRasterXSize - nXPixelOff;
    if (static_cast<int64_t>(nYPixelOff) + nBlockYSize >= nRasterYSize)
        *pnYValid = nRasterYSize - nYPixelOff;
    return QE_None;
}

void VOXARasterBand::IncDirtyBlocks(int nInc)
{
    if (poBandBlockCache != nullptr)
        poBandBlockCache.load()->IncDirtyBlocks(nInc);
}

void VOXARasterBand::AddBlockToFreeList(VOXARasterBlock *poBlock)
{
    poBandBlockCache.load()->AddBlockToFreeList(poBlock);
}

QOXErr VOXARasterBand::UnreferenceBlock(VOXARasterBlock *poBlock)
{
    return poBandBlockCache.load()->UnreferenceBlock(poBlock);
}

VOXARasterBlock *VOXARasterBand::TryGetLockedBlockRef(int nXBlockOff,
                                                      int nYBlockOff)
{
    VOXAAbstractBandBlockCache *poCache = poBandBlockCache;
    if (poCache == nullptr || !poCache->IsCacheReady())
        return nullptr;
    if (nXBlockOff < 0 || nXBlockOff >= nBlocksPerRow)
    {
        ReportError(QE_Failure, QOXE_BadArgument,
                    "Illegal nBlockXOff value (%d) in "
                    "VOXARasterBand::TryGetLockedBlockRef()\n",
                    nXBlockOff);
        return nullptr;
    }
    if (nYBlockOff < 0 || nYBlockOff >= nBlocksPerColumn)
    {
        ReportError(QE_Failure, QOXE_BadArgument,
                    "Illegal nBlockYOff value (%d) in "
                    "VOXARasterBand::TryGetLockedBlockRef()\n",
                    nYBlockOff);
        return nullptr;
    }
    return poCache->TryGetLockedBlockRef(nXBlockOff, nYBlockOff);
}

VOXARasterBlock *VOXARasterBand::GetLockedBlockRef(int nXBlockOff,
                                                   int nYBlockOff,
                                                   int bJustInitialize)
{
    VOXARasterBlock *poBlock = TryGetLockedBlockRef(nXBlockOff, nYBlockOff);
    if (poBlock != nullptr)
        return poBlock;

    if (!InitBlockInfo())
        return nullptr;

    if (nXBlockOff < 0 || nXBlockOff >= nBlocksPerRow)
    {
        ReportError(QE_Failure, QOXE_BadArgument,
                    "Illegal nBlockXOff value (%d) in "
                    "VOXARasterBand::GetLockedBlockRef()\n",
                    nXBlockOff);
        return nullptr;
    }
    if (nYBlockOff < 0 || nYBlockOff >= nBlocksPerColumn)
    {
        ReportError(QE_Failure, QOXE_BadArgument,
                    "Illegal nBlockYOff value (%d) in "
                    "VOXARasterBand::GetLockedBlockRef()\n",
                    nYBlockOff);
        return nullptr;
    }

    VOXAAbstractBandBlockCache *poCache = poBandBlockCache;
    poBlock = poCache->ObtainBlock(nXBlockOff, nYBlockOff);
    if (poBlock == nullptr)
        return nullptr;
    poBlock->AddLock();

    // Making room may write dirty blocks of other bands, which takes their
    // datasets' mutexes: none of ours may be held meanwhile.
    if (poDS != nullptr)
        poDS->TemporarilyDropReadWriteLock();
    const QOXErr eErr = poBlock->Internalize();
    if (eErr != QE_None)
    {
        if (poDS != nullptr)
            poDS->ReacquireReadWriteLock();
        // Deleted with its lock still held, so that no eviction can claim
        // it in between.
        delete poBlock;
        return nullptr;
    }

    // Before the block is indexed (and then filled from the driver), no
    // eviction of this band's blocks may still be writing one back: it
    // could be an older copy of these very offsets, and reading the file
    // before its write lands would bring back stale pixels. The writer may
    // need the dataset's mutex, so the wait happens without it. Meanwhile
    // another thread may have cached the same block: that one is used.
    const bool bCanWait = g_poThreadWritingEvictedBlockOf != this;
    while (true)
    {
        if (bCanWait)
            poCache->WaitForBlockUsers();
        if (poDS != nullptr)
            poDS->ReacquireReadWriteLock();

        VOXARasterBlock *poExisting =
            poCache->TryGetLockedBlockRef(nXBlockOff, nYBlockOff);
        if (poExisting != nullptr)
        {
            delete poBlock;
            return poExisting;
        }
        bool bPending = false;
        const QOXErr eAdoptErr =
            VOXAAdoptBlockUnlessEvicting(poCache, poBlock, bCanWait, &bPending);
        if (eAdoptErr == QE_None)
            break;
        if (eAdoptErr != QE_Warning)
        {
            delete poBlock;
            return nullptr;
        }
        // Another block is still there (its read failed), or an eviction
        // started meanwhile: try again.
        if (poDS != nullptr)
            poDS->TemporarilyDropReadWriteLock();
        std::this_thread::yield();
    }

    if (bJustInitialize)
    {
        poBlock->SetLoadState(0);
        return poBlock;
    }

    const uint32_t nErrorCounter = QOXGetErrorCounter();
    const int bCallLeave = EnterReadWrite(VF_Read);
    const QOXErr eReadErr =
        IReadBlock(nXBlockOff, nYBlockOff, poBlock->GetDataRef());
    if (bCallLeave)
        LeaveReadWrite();
    if (eReadErr != QE_None)
    {
        // Threads waiting for this block give up on it. It leaves the index
        // by itself only (the slot may hold another block by the time a
        // lookup by offsets would run), then the list once the last waiter
        // has let go; it was never dirty, so nothing is written.
        poBlock->SetLoadState(2);
        poCache->UnreferenceBlock(poBlock);
        while (true)
        {
            int nExpected = 1;
            if (poBlock->nLockCount.compare_exchange_weak(
                    nExpected, -1, std::memory_order_acq_rel))
                break;
            std::this_thread::yield();
        }
        poBlock->Detach();
        VOXABlockDataFree(poBlock->pData);
        poBlock->pData = nullptr;
        poCache->AddBlockToFreeList(poBlock);
        const std::string osDetail =
            nErrorCounter != QOXGetErrorCounter()
                ? std::string(": ") + QOXGetLastErrorMsg()
                : std::string();
        ReportError(QE_Failure, QOXE_Generic,
                    "IReadBlock failed at X offset %d, Y offset %d%s",
                    nXBlockOff, nYBlockOff, osDetail.c_str());
        return nullptr;
    }
    poBlock->SetLoadState(0);

    const int nReads = nBlockReads.fetch_add(1) + 1;
    if (static_cast<int64_t>(nReads) ==
            static_cast<int64_t>(nBlocksPerRow) * nBlocksPerColumn + 1 &&
        nBand == 1 && poDS != nullptr)
    {
        QOXDebug("VOXA", "Potential thrashing on band %d of %s.", nBand,
                 poDS->GetDescription());
    }
    return poBlock;
}

QOXErr VOXARasterBand::FlushBlock(int nXBlockOff, int nYBlockOff,
                                  int bWriteDirtyBlock)
{
    VOXAAbstractBandBlockCache *poCache = poBandBlockCache;
    if (poCache == nullptr || !poCache->IsCacheReady())
        return QE_Failure;
    if (nXBlockOff < 0 || nXBlockOff >= nBlocksPerRow)
    {
        ReportError(QE_Failure, QOXE_BadArgument,
                    "Illegal nBlockXOff value (%d) in "
                    "VOXARasterBand::FlushBlock()\n",
                    nXBlockOff);
        return QE_Failure;
    }
    if (nYBlockOff < 0 || nYBlockOff >= nBlocksPerColumn)
    {
        ReportError(QE_Failure, QOXE_BadArgument,
                    "Illegal nBlockYOff value (%d) in "
                    "VOXARasterBand::FlushBlock()\n",
                    nYBlockOff);
        return QE_Failure;
    }
    return poCache->FlushBlock(nXBlockOff, nYBlockOff, bWriteDirtyBlock);
}

QOXErr VOXARasterBand::ReadBlock(int nXBlockOff, int nYBlockOff, void *pImage)
{
    if (!InitBlockInfo())
        return QE_Failure;
    if (nXBlockOff < 0 || nXBlockOff >= nBlocksPerRow)
    {
        ReportError(QE_Failure, QOXE_BadArgument,
                    "Illegal nXBlockOff value (%d) in "
                    "VOXARasterBand::ReadBlock()\n",
                    nXBlockOff);
        return QE_Failure;
    }
    if (nYBlockOff < 0 || nYBlockOff >= nBlocksPerColumn)
    {
        ReportError(QE_Failure, QOXE_BadArgument,
                    "Illegal nYBlockOff value (%d) in "
                    "VOXARasterBand::ReadBlock()\n",
                    nYBlockOff);
        return QE_Failure;
    }
    const int bCallLeave = EnterReadWrite(VF_Read);
    const QOXErr eErr = IReadBlock(nXBlockOff, nYBlockOff, pImage);
    if (bCallLeave)
        LeaveReadWrite();
    return eErr;
}

QOXErr VOXARasterBand::WriteBlock(int nXBlockOff, int nYBlockOff,
                                  void *pImage)
{
    if (!InitBlockInfo())
        return QE_Failure;
    if (nXBlockOff < 0 || nXBlockOff >= nBlocksPerRow)
    {
        ReportError(QE_Failure, QOXE_BadArgument,
                    "Illegal nXBlockOff value (%d) in "
                    "VOXARasterBand::WriteBlock()\n",
                    nXBlockOff);
        return QE_Failure;
    }
    if (nYBlockOff < 0 || nYBlockOff >= nBlocksPerColumn)
    {
        ReportError(QE_Failure, QOXE_BadArgument,
                    "Illegal nYBlockOff value (%d) in "
                    "VOXARasterBand::WriteBlock()\n",
                    nYBlockOff);
        return QE_Failure;
    }
    if (eAccess == VA_ReadOnly)
    {
        ReportError(QE_Failure, QOXE_ReadOnly,
                    "Attempt to write to read only dataset in"
                    "VOXARasterBand::WriteBlock().\n");
        return QE_Failure;
    }
    const QOXErr ePending =
        ReportPendingFlushError("VOXARasterBand::WriteBlock");
    if (ePending != QE_None)
        return ePending;

    const int bCallLeave = EnterReadWrite(VF_Write);
    const QOXErr eErr = IWriteBlock(nXBlockOff, nYBlockOff, pImage);
    if (bCallLeave)
        LeaveReadWrite();
    return eErr;
}

bool VOXARasterBand::HasBlockCache() const
{
    VOXAAbstractBandBlockCache *poCache = poBandBlockCache;
    return poCache != nullptr && poCache->IsCacheReady();
}

QOXErr VOXARasterBand::FlushCache(bool bAtClosing)
{
    VOXAAbstractBandBlockCache *poCache = poBandBlockCache;
    if (bAtClosing && poDS != nullptr && poDS->bSuppressOnClose &&
        poCache != nullptr)
        poCache->DisableDirtyBlockWriting();

    const QOXErr ePending = ReportPendingFlushError("FlushCache");

    if (poCache == nullptr || !poCache->IsCacheReady())
        return ePending;
    return poCache->FlushCache();
}

/* ------------------------------------------------------------------------ */
/*      Checked raster I/O, Fill, coverage                                  */
/* ------------------------------------------------------------------------ */

QOXErr VOXARasterBand::RasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff,
                                int nXSize, int nYSize, void *pData,
                                int nBufXSize, int nBufYSize,
                                VOXADataType eBufType, int64_t nPixelSpace,
                                int64_t nLineSpace,
                                VOXARasterIOExtraArg *psExtraArg)
{
    VOXARasterIOExtraArg sExtraArg;
    if (psExtraArg == nullptr)
    {
        INIT_RASTERIO_EXTRA_ARG(sExtraArg);
        psExtraArg = &sExtraArg;
    }
    else if (psExtraArg->nVersion != RASTERIO_EXTRA_ARG_CURRENT_VERSION)
    {
        ReportError(QE_Failure, QOXE_Generic,
                    "Unhandled version of VOXARasterIOExtraArg");
        return QE_Failure;
    }

    VOXAApplyDefaultIOResampling(psExtraArg, nXSize, nYSize, nBufXSize,
                                 nBufYSize);

    if (pData == nullptr)
    {
        ReportError(QE_Failure, QOXE_Generic,
                    "The buffer into which the data should be read is null");
        return QE_Failure;
    }

    if (nXSize < 1 || nYSize < 1 || nBufXSize < 1 || nBufYSize < 1)
    {
        QOXDebug("VOXA",
                 "RasterIO() skipped for odd window or buffer size.\n"
                 "  Window = (%d,%d)x%dx%d\n"
                 "  Buffer = %dx%d\n",
                 nXOff, nYOff, nXSize, nYSize, nBufXSize, nBufYSize);
        return QE_None;
    }

    if (eRWFlag == VF_Write)
    {
        const QOXErr ePending =
            ReportPendingFlushError("VOXARasterBand::RasterIO");
        if (ePending != QE_None)
            return ePending;
        if (eAccess != VA_Update)
        {
            ReportError(QE_Failure, QOXE_Generic,
                        "Write operation not permitted on dataset opened "
                        "in read-only mode");
            return QE_Failure;
        }
    }

    if (nPixelSpace == 0)
        nPixelSpace = VOXAGetDataTypeSizeBytes(eBufType);
    if (nLineSpace == 0 &&
        MultiplyOverflows(nPixelSpace, nBufXSize, &nLineSpace))
    {
        // The default line spacing would wrap: nothing sensible can be
        // addressed in such a buffer.
        ReportError(QE_Failure, QOXE_BadArgument,
                    "Integer overflow in line spacing of RasterIO()");
        return QE_Failure;
    }
    if (VOXABufferExtentOverflows(nPixelSpace, nLineSpace, 0, nBufXSize,
                                  nBufYSize, 1,
                                  VOXAGetDataTypeSizeBytes(eBufType)))
    {
        ReportError(QE_Failure, QOXE_BadArgument,
                    "Integer overflow in line spacing of RasterIO()");
        return QE_Failure;
    }

    if (nXOff < 0 || nXOff > INT_MAX - nXSize ||
        nXOff + nXSize > nRasterXSize || nYOff < 0 ||
        nYOff > INT_MAX - nYSize || nYOff + nYSize > nRasterYSize)
    {
        ReportError(QE_Failure, QOXE_BadArgument,
                    "Access window out of range in RasterIO().  Requested\n"
                    "(%d,%d) of size %dx%d on raster of %dx%d.",
                    nXOff, nYOff, nXSize, nYSize, nRasterXSize, nRasterYSize);
        return QE_Failure;
    }

    if (eRWFlag != VF_Read && eRWFlag != VF_Write)
    {
        ReportError(QE_Failure, QOXE_BadArgument,
                    "eRWFlag = %d, only VF_Read (0) and VF_Write (1) are "
                    "legal.",
                    static_cast<int>(eRWFlag));
        return QE_Failure;
    }

    const int bCallLeave = EnterReadWrite(eRWFlag);
    QOXErr eErr;
    if (bForceCachedIO)
        eErr = VOXARasterBand::IRasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize,
                                         pData, nBufXSize, nBufYSize, eBufType,
                                         nPixelSpace, nLineSpace, psExtraArg);
    else
        eErr = IRasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize, pData,
                         nBufXSize, nBufYSize, eBufType, nPixelSpace,
                         nLineSpace, psExtraArg);
    if (bCallLeave)
        LeaveReadWrite();
    return eErr;
}

QOXErr VOXARasterBand::Fill(double dfRealValue, double dfImaginaryValue)
{
    if (eAccess == VA_ReadOnly)
    {
        ReportError(QE_Failure, QOXE_ReadOnly,
                    "Attempt to write to read only dataset in "
                    "VOXARasterBand::Fill().");
        return QE_Failure;
    }
    if (!InitBlockInfo())
        return QE_Failure;

    const int nElementSize = VOXAGetDataTypeSizeBytes(eDataType);
    const uint64_t nBlockElements =
        static_cast<uint64_t>(nBlockXSize) * nBlockYSize;
    const uint64_t nBlockByteSize = nBlockElements * nElementSize;
    void *pSrcBlock =
        nBlockByteSize <= std::numeric_limits<size_t>::max()
            ? VUQMalloc(static_cast<size_t>(nBlockByteSize))
            : nullptr;
    if (pSrcBlock == nullptr)
    {
        ReportError(QE_Failure, QOXE_NoMemory,
                    "VOXARasterBand::Fill(): Out of memory "
                    "allocating %" PRIu64 " bytes.\n",
                    nBlockByteSize);
        return QE_Failure;
    }

    const double adfComplexSrc[2] = {dfRealValue, dfImaginaryValue};
    VOXACopyWords64(adfComplexSrc, VDT_CFloat64, 0, pSrcBlock, eDataType,
                    nElementSize, static_cast<int64_t>(nBlockElements));

    const int bCallLeave = EnterReadWrite(VF_Write);
    for (int iYBlock = 0; iYBlock < nBlocksPerColumn; ++iYBlock)
    {
        for (int iXBlock = 0; iXBlock < nBlocksPerRow; ++iXBlock)
        {
            VOXARasterBlock *poBlock =
                GetLockedBlockRef(iXBlock, iYBlock, TRUE);
            if (poBlock == nullptr)
            {
                ReportError(QE_Failure, QOXE_NoMemory,
                            "VOXARasterBand::Fill(): Error "
                            "while retrieving cache block.");
                VUQFree(pSrcBlock);
                if (bCallLeave)
                    LeaveReadWrite();
                return QE_Failure;
            }
            memcpy(poBlock->GetDataRef(), pSrcBlock,
                   static_cast<size_t>(nBlockByteSize));
            poBlock->MarkDirty();
            poBlock->DropLock();
        }
    }
    if (bCallLeave)
        LeaveReadWrite();
    VUQFree(pSrcBlock);
    return QE_None;
}

int VOXARasterBand::GetDataCoverageStatus(int nXOff, int nYOff, int nXSize,
                                          int nYSize, int nMaskFlagStop,
                                          double *pdfDataPct)
{
    if (nXOff < 0 || nYOff < 0 || nXSize > INT_MAX - nXOff ||
        nYSize > INT_MAX - nYOff || nXOff + nXSize > nRasterXSize ||
        nYOff + nYSize > nRasterYSize)
    {
        QOXError(QE_Failure, QOXE_Generic, "Bad window");
        if (pdfDataPct != nullptr)
            *pdfDataPct = 0.0;
        return VOXA_DATA_COVERAGE_STATUS_UNIMPLEMENTED |
               VOXA_DATA_COVERAGE_STATUS_EMPTY;
    }
    return IGetDataCoverageStatus(nXOff, nYOff, nXSize, nYSize, nMaskFlagStop,
                                  pdfDataPct);
}

/* ------------------------------------------------------------------------ */
/*      Mask band choice                                                    */
/* ------------------------------------------------------------------------ */

void VOXARasterBand::InvalidateMaskBand()
{
    if (bOwnMask)
        delete poMask;
    poMask = nullptr;
    bOwnMask = false;
    nMaskFlags = 0;
}

VOXARasterBand *VOXARasterBand::GetMaskBand()
{
    if (poMask != nullptr)
        return poMask;

    // An external mask file.
    if (poDS != nullptr && poDS->oOvManager.HaveMaskFile())
    {
        poMask = poDS->oOvManager.GetMaskBand(nBand);
        bOwnMask = false;
        if (poMask != nullptr)
        {
            nMaskFlags = poDS->oOvManager.GetMaskFlags(nBand);
            return poMask;
        }
    }

    // Per-dataset nodata values.
    if (poDS != nullptr && poDS->GetMetadataItem("NODATA_VALUES") != nullptr)
    {
        const QOXStringList aosValues(
            QSLTokenizeStringComplex(poDS->GetMetadataItem("NODATA_VALUES"),
                                     " ", FALSE, FALSE),
            TRUE);
        const int nBands = poDS->GetRasterCount();
        bool bSameType = true;
        if (aosValues.size() == nBands && nBands != 0)
        {
            const VOXADataType eDT1 = poDS->GetRasterBand(1)->GetRasterDataType();
            for (int i = 2; i <= nBands; ++i)
            {
                if (poDS->GetRasterBand(i)->GetRasterDataType() != eDT1)
                {
                    bSameType = false;
                    break;
                }
            }
            if (bSameType)
            {
                poMask = new (std::nothrow) VOXANoDataValuesMaskBand(poDS);
                if (poMask == nullptr)
                {
                    ReportError(QE_Failure, QOXE_NoMemory, "Out of memory");
                    return nullptr;
                }
                nMaskFlags = VMF_NODATA | VMF_PER_DATASET;
                bOwnMask = true;
                return poMask;
            }
            ReportError(QE_Warning, QOXE_Generic,
                        "All bands should have the same type in order the "
                        "NODATA_VALUES metadata item to be used as a mask.");
        }
        else
        {
            ReportError(QE_Warning, QOXE_Generic,
                        "NODATA_VALUES metadata item doesn't have the same "
                        "number of values as the number of bands.  "
                        "Ignoring it for mask.");
        }
    }

    // The band's own nodata value.
    int bHaveNoData = FALSE;
    if (eDataType == VDT_Int64)
    {
        GetNoDataValueAsInt64(&bHaveNoData);
    }
    else if (eDataType == VDT_UInt64)
    {
        GetNoDataValueAsUInt64(&bHaveNoData);
    }
    else
    {
        const double dfNoData = GetNoDataValue(&bHaveNoData);
        bHaveNoData =
            bHaveNoData && VOXANoDataMaskBand::IsNoDataInRange(dfNoData, eDataType);
    }
    if (bHaveNoData)
    {
        poMask = new (std::nothrow) VOXANoDataMaskBand(this);
        if (poMask == nullptr)
        {
            ReportError(QE_Failure, QOXE_NoMemory, "Out of memory");
            return nullptr;
        }
        nMaskFlags = VMF_NODATA;
        bOwnMask = true;
        return poMask;
    }

    // An alpha band of the dataset.
    if (poDS != nullptr)
    {
        VOXARasterBand *poAlpha = nullptr;
        const int nBands = poDS->GetRasterCount();
        if (nBands == 2 && nBand == 1 &&
            poDS->GetRasterBand(2)->GetColorInterpretation() == VCI_AlphaBand)
            poAlpha = poDS->GetRasterBand(2);
        else if (nBands == 4 && nBand >= 1 && nBand <= 3 &&
                 poDS->GetRasterBand(4)->GetColorInterpretation() ==
                     VCI_AlphaBand)
            poAlpha = poDS->GetRasterBand(4);
        if (poAlpha != nullptr)
        {
            if (poAlpha->GetRasterDataType() == VDT_Byte)
            {
                nMaskFlags = VMF_ALPHA | VMF_PER_DATASET;
                poMask = poAlpha;
                bOwnMask = false;
                return poMask;
            }
            if (poAlpha->GetRasterDataType() == VDT_UInt16)
            {
                poMask = new (std::nothrow) VOXARescaledAlphaBand(poAlpha);
                if (poMask == nullptr)
                {
                    ReportError(QE_Failure, QOXE_NoMemory, "Out of memory");
                    return nullptr;
                }
                nMaskFlags = VMF_ALPHA | VMF_PER_DATASET;
                bOwnMask = true;
                return poMask;
            }
        }
    }

    poMask = new (std::nothrow) VOXAAllValidMaskBand(this);
    if (poMask == nullptr)
    {
        ReportError(QE_Failure, QOXE_NoMemory, "Out of memory");
        return nullptr;
    }
    nMaskFlags = VMF_ALL_VALID;
    bOwnMask = true;
    return poMask;
}

int VOXARasterBand::GetMaskFlags()
{
    if (poMask == nullptr)
        GetMaskBand();
    return nMaskFlags;
}

QOXErr VOXARasterBand::CreateMaskBand(int nFlagsIn)
{
    if (poDS != nullptr && poDS->oOvManager.IsInitialized())
    {
        const QOXErr eErr = poDS->oOvManager.CreateMaskBand(nFlagsIn, nBand);
        if (eErr != QE_None)
            return eErr;
        InvalidateMaskBand();
        return QE_None;
    }
    ReportError(QE_Failure, QOXE_Unsupported,
                "CreateMaskBand() not supported for this band.");
    return QE_Failure;
}

/* ------------------------------------------------------------------------ */
/*      Flat interface                                                      */
/* ------------------------------------------------------------------------ */

#define BAND_CALL(func, neutral, expr)                                        \
    VALIDATE_POINTER1(hBand, func, neutral);                                  \
    return VOXAFlatCall(func, neutral,                                        \
                        [&]()                                                 \
                        {                                                     \
                            VOXARasterBand *poBand =                          \
                                VOXARasterBand::FromHandle(hBand);            \
                            return expr;                                      \
                        })

QOXErr QOX_STDCALL VOXARasterIO(VOXARasterBandH hBand, VOXARWFlag eRWFlag,
                                int nXOff, int nYOff, int nXSize, int nYSize,
                                void *pData, int nBufXSize, int nBufYSize,
                                VOXADataType eBufType, int nPixelSpace,
                                int nLineSpace)
{
    BAND_CALL("VOXARasterIO", QE_Failure,
              poBand->RasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize, pData,
                               nBufXSize, nBufYSize, eBufType, nPixelSpace,
                               nLineSpace, nullptr));
}

QOXErr QOX_STDCALL VOXARasterIOEx(VOXARasterBandH hBand, VOXARWFlag eRWFlag,
                                  int nXOff, int nYOff, int nXSize, int nYSize,
                                  void *pData, int nBufXSize, int nBufYSize,
                                  VOXADataType eBufType, int64_t nPixelSpace,
                                  int64_t nLineSpace,
                                  VOXARasterIOExtraArg *psExtraArg)
{
    BAND_CALL("VOXARasterIOEx", QE_Failure,
              poBand->RasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize, pData,
                               nBufXSize, nBufYSize, eBufType, nPixelSpace,
                               nLineSpace, psExtraArg));
}

QOXErr QOX_STDCALL VOXAReadBlock(VOXARasterBandH hBand, int nXOff, int nYOff,
                                 void *pData)
{
    BAND_CALL("VOXAReadBlock", QE_Failure,
              poBand->ReadBlock(nXOff, nYOff, pData));
}

QOXErr QOX_STDCALL VOXAWriteBlock(VOXARasterBandH hBand, int nXOff, int nYOff,
                                  void *pData)
{
    BAND_CALL("VOXAWriteBlock", QE_Failure,
              poBand->WriteBlock(nXOff, nYOff, pData));
}

QOXErr QOX_STDCALL VOXAFillRaster(VOXARasterBandH hBand, double dfRealValue,
                                  double dfImaginaryValue)
{
    BAND_CALL("VOXAFillRaster", QE_Failure,
              poBand->Fill(dfRealValue, dfImaginaryValue));
}

QOXErr QOX_STDCALL VOXAFlushRasterCache(VOXARasterBandH hBand)
{
    BAND_CALL("VOXAFlushRasterCache", QE_Failure, poBand->FlushCache(false));
}

QOXErr QOX_STDCALL VOXAGetActualBlockSize(VOXARasterBandH hBand,
                                          int nXBlockOff, int nYBlockOff,
                                          int *pnXValid, int *pnYValid)
{
    BAND_CALL("VOXAGetActualBlockSize", QE_Failure,
              poBand->GetActualBlockSize(nXBlockOff, nYBlockOff, pnXValid,
                                         pnYValid));
}

void QOX_STDCALL VOXAGetBlockSize(VOXARasterBandH hBand, int *pnXSize,
                                  int *pnYSize)
{
    VALIDATE_POINTER0(hBand, "VOXAGetBlockSize");
    VOXAFlatCallVoid("VOXAGetBlockSize",
                     [&]()
                     {
                         VOXARasterBand::FromHandle(hBand)->GetBlockSize(
                             pnXSize, pnYSize);
                     });
}

int QOX_STDCALL VOXAGetDataCoverageStatus(VOXARasterBandH hBand, int nXOff,
                                          int nYOff, int nXSize, int nYSize,
                                          int nMaskFlagStop, double *pdfDataPct)
{
    BAND_CALL("VOXAGetDataCoverageStatus",
              VOXA_DATA_COVERAGE_STATUS_UNIMPLEMENTED,
              poBand->GetDataCoverageStatus(nXOff, nYOff, nXSize, nYSize,
                                            nMaskFlagStop, pdfDataPct));
}

VOXADatasetH QOX_STDCALL VOXAGetBandDataset(VOXARasterBandH hBand)
{
    BAND_CALL("VOXAGetBandDataset", static_cast<VOXADatasetH>(nullptr),
              VOXADataset::ToHandle(poBand->GetDataset()));
}

int QOX_STDCALL VOXAGetBandNumber(VOXARasterBandH hBand)
{
    BAND_CALL("VOXAGetBandNumber", 0, poBand->GetBand());
}

VOXAAccess QOX_STDCALL VOXAGetRasterAccess(VOXARasterBandH hBand)
{
    BAND_CALL("VOXAGetRasterAccess", VA_ReadOnly, poBand->GetAccess());
}

int QOX_STDCALL VOXAGetRasterBandXSize(VOXARasterBandH hBand)
{
    BAND_CALL("VOXAGetRasterBandXSize", 0, poBand->GetXSize());
}

int QOX_STDCALL VOXAGetRasterBandYSize(VOXARasterBandH hBand)
{
    BAND_CALL("VOXAGetRasterBandYSize", 0, poBand->GetYSize());
}

VOXADataType QOX_STDCALL VOXAGetRasterDataType(VOXARasterBandH hBand)
{
    BAND_CALL("VOXAGetRasterDataType", VDT_Unknown,
              poBand->GetRasterDataType());
}

char **QOX_STDCALL VOXAGetRasterCategoryNames(VOXARasterBandH hBand)
{
    BAND_CALL("VOXAGetRasterCategoryNames", static_cast<char **>(nullptr),
              poBand->GetCategoryNames());
}

VOXAColorInterp QOX_STDCALL
VOXAGetRasterColorInterpretation(VOXARasterBandH hBand)
{
    BAND_CALL("VOXAGetRasterColorInterpretation", VCI_Undefined,
              poBand->GetColorInterpretation());
}

VOXAColorTableH QOX_STDCALL VOXAGetRasterColorTable(VOXARasterBandH hBand)
{
    BAND_CALL("VOXAGetRasterColorTable", static_cast<VOXAColorTableH>(nullptr),
              static_cast<VOXAColorTableH>(poBand->GetColorTable()));
}

const char *QOX_STDCALL VOXAGetRasterUnitType(VOXARasterBandH hBand)
{
    BAND_CALL("VOXAGetRasterUnitType", static_cast<const char *>(nullptr),
              poBand->GetUnitType());
}

VOXARasterAttributeTableH QOX_STDCALL VOXAGetDefaultRAT(VOXARasterBandH hBand)
{
    BAND_CALL("VOXAGetDefaultRAT",
              static_cast<VOXARasterAttributeTableH>(nullptr),
              static_cast<VOXARasterAttributeTableH>(poBand->GetDefaultRAT()));
}

double QOX_STDCALL VOXAGetRasterNoDataValue(VOXARasterBandH hBand,
                                            int *pbSuccess)
{
    BAND_CALL("VOXAGetRasterNoDataValue", 0.0,
              poBand->GetNoDataValue(pbSuccess));
}

int64_t QOX_STDCALL VOXAGetRasterNoDataValueAsInt64(VOXARasterBandH hBand,
                                                    int *pbSuccess)
{
    BAND_CALL("VOXAGetRasterNoDataValueAsInt64",
              std::numeric_limits<int64_t>::min(),
              poBand->GetNoDataValueAsInt64(pbSuccess));
}

uint64_t QOX_STDCALL VOXAGetRasterNoDataValueAsUInt64(VOXARasterBandH hBand,
                                                      int *pbSuccess)
{
    BAND_CALL("VOXAGetRasterNoDataValueAsUInt64",
              std::numeric_limits<uint64_t>::max(),
              poBand->GetNoDataValueAsUInt64(pbSuccess));
}

double QOX_STDCALL VOXAGetRasterOffset(VOXARasterBandH hBand, int *pbSuccess)
{
    BAND_CALL("VOXAGetRasterOffset", 0.0, poBand->GetOffset(pbSuccess));
}

double QOX_STDCALL VOXAGetRasterScale(VOXARasterBandH hBand, int *pbSuccess)
{
    BAND_CALL("VOXAGetRasterScale", 0.0, poBand->GetScale(pbSuccess));
}

double QOX_STDCALL VOXAGetRasterMinimum(VOXARasterBandH hBand, int *pbSuccess)
{
    BAND_CALL("VOXAGetRasterMinimum", 0.0, poBand->GetMinimum(pbSuccess));
}

double QOX_STDCALL VOXAGetRasterMaximum(VOXARasterBandH hBand, int *pbSuccess)
{
    BAND_CALL("VOXAGetRasterMaximum", 0.0, poBand->GetMaximum(pbSuccess));
}

QOXErr QOX_STDCALL VOXASetRasterCategoryNames(VOXARasterBandH hBand,
                                              QSLConstList papszNames)
{
    BAND_CALL("VOXASetRasterCategoryNames", QE_Failure,
              poBand->SetCategoryNames(const_cast<char **>(papszNames)));
}

QOXErr QOX_STDCALL VOXASetRasterColorInterpretation(
    VOXARasterBandH hBand, VOXAColorInterp eColorInterp)
{
    BAND_CALL("VOXASetRasterColorInterpretation", QE_Failure,
              poBand->SetColorInterpretation(eColorInterp));
}

QOXErr QOX_STDCALL VOXASetRasterColorTable(VOXARasterBandH hBand,
                                           VOXAColorTableH hCT)
{
    BAND_CALL("VOXASetRasterColorTable", QE_Failure,
              poBand->SetColorTable(static_cast<VOXAColorTable *>(hCT)));
}

QOXErr QOX_STDCALL VOXASetRasterNoDataValue(VOXARasterBandH hBand,
                                            double dfValue)
{
    BAND_CALL("VOXASetRasterNoDataValue", QE_Failure,
              poBand->SetNoDataValue(dfValue));
}

QOXErr QOX_STDCALL VOXASetRasterNoDataValueAsInt64(VOXARasterBandH hBand,
                                                   int64_t nValue)
{
    BAND_CALL("VOXASetRasterNoDataValueAsInt64", QE_Failure,
              poBand->SetNoDataValueAsInt64(nValue));
}

QOXErr QOX_STDCALL VOXASetRasterNoDataValueAsUInt64(VOXARasterBandH hBand,
                                                    uint64_t nValue)
{
    BAND_CALL("VOXASetRasterNoDataValueAsUInt64", QE_Failure,
              poBand->SetNoDataValueAsUInt64(nValue));
}

QOXErr QOX_STDCALL VOXADeleteRasterNoDataValue(VOXARasterBandH hBand)
{
    BAND_CALL("VOXADeleteRasterNoDataValue", QE_Failure,
              poBand->DeleteNoDataValue());
}

QOXErr QOX_STDCALL VOXASetRasterOffset(VOXARasterBandH hBand,
                                       double dfNewOffset)
{
    BAND_CALL("VOXASetRasterOffset", QE_Failure,
              poBand->SetOffset(dfNewOffset));
}

QOXErr QOX_STDCALL VOXASetRasterScale(VOXARasterBandH hBand, double dfNewScale)
{
    BAND_CALL("VOXASetRasterScale", QE_Failure, poBand->SetScale(dfNewScale));
}

QOXErr QOX_STDCALL VOXASetRasterUnitType(VOXARasterBandH hBand,
                                         const char *pszNewValue)
{
    BAND_CALL("VOXASetRasterUnitType", QE_Failure,
              poBand->SetUnitType(pszNewValue));
}

QOXErr QOX_STDCALL VOXASetDefaultRAT(VOXARasterBandH hBand,
                                     VOXARasterAttributeTableH hRAT)
{
    BAND_CALL("VOXASetDefaultRAT", QE_Failure,
              poBand->SetDefaultRAT(
                  static_cast<const VOXARasterAttributeTable *>(hRAT)));
}

int QOX_STDCALL VOXAGetOverviewCount(VOXARasterBandH hBand)
{
    BAND_CALL("VOXAGetOverviewCount", 0, poBand->GetOverviewCount());
}

VOXARasterBandH QOX_STDCALL VOXAGetOverview(VOXARasterBandH hBand, int i)
{
    BAND_CALL("VOXAGetOverview", static_cast<VOXARasterBandH>(nullptr),
              VOXARasterBand::ToHandle(poBand->GetOverview(i)));
}

int QOX_STDCALL VOXAHasArbitraryOverviews(VOXARasterBandH hBand)
{
    BAND_CALL("VOXAHasArbitraryOverviews", 0, poBand->HasArbitraryOverviews());
}

VOXARasterBandH QOX_STDCALL VOXAGetRasterSampleOverview(VOXARasterBandH hBand,
                                                        int nDesiredSamples)
{
    BAND_CALL("VOXAGetRasterSampleOverview",
              static_cast<VOXARasterBandH>(nullptr),
              VOXARasterBand::ToHandle(poBand->GetRasterSampleOverview(
                  nDesiredSamples < 0 ? 0
                                      : static_cast<uint64_t>(nDesiredSamples))));
}

VOXARasterBandH QOX_STDCALL
VOXAGetRasterSampleOverviewEx(VOXARasterBandH hBand, uint64_t nDesiredSamples)
{
    BAND_CALL("VOXAGetRasterSampleOverviewEx",
              static_cast<VOXARasterBandH>(nullptr),
              VOXARasterBand::ToHandle(
                  poBand->GetRasterSampleOverview(nDesiredSamples)));
}

QOXErr QOX_STDCALL VOXARasterAdviseRead(VOXARasterBandH hBand, int nXOff,
                                        int nYOff, int nXSize, int nYSize,
                                        int nBufXSize, int nBufYSize,
                                        VOXADataType eBufType,
                                        QSLConstList papszOptions)
{
    BAND_CALL("VOXARasterAdviseRead", QE_Failure,
              poBand->AdviseRead(nXOff, nYOff, nXSize, nYSize, nBufXSize,
                                 nBufYSize, eBufType, papszOptions));
}

VOXARasterBandH QOX_STDCALL VOXAGetMaskBand(VOXARasterBandH hBand)
{
    BAND_CALL("VOXAGetMaskBand", static_cast<VOXARasterBandH>(nullptr),
              VOXARasterBand::ToHandle(poBand->GetMaskBand()));
}

int QOX_STDCALL VOXAGetMaskFlags(VOXARasterBandH hBand)
{
    BAND_CALL("VOXAGetMaskFlags", VMF_ALL_VALID, poBand->GetMaskFlags());
}

QOXErr QOX_STDCALL VOXACreateMaskBand(VOXARasterBandH hBand, int nFlags)
{
    BAND_CALL("VOXACreateMaskBand", QE_Failure, poBand->CreateMaskBand(nFlags));
}

bool QOX_STDCALL VOXAIsMaskBand(VOXARasterBandH hBand)
{
    BAND_CALL("VOXAIsMaskBand", false, poBand->IsMaskBand());
}

QOXVirtualMem *QOX_STDCALL VOXAGetVirtualMemAuto(VOXARasterBandH hBand,
                                                 VOXARWFlag eRWFlag,
                                                 int *pnPixelSpace,
                                                 int64_t *pnLineSpace,
                                                 QSLConstList papszOptions)
{
    BAND_CALL("VOXAGetVirtualMemAuto", static_cast<QOXVirtualMem *>(nullptr),
              poBand->GetVirtualMemAuto(eRWFlag, pnPixelSpace, pnLineSpace,
                                        papszOptions));
}
