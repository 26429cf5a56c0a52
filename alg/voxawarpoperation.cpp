/*
 * voxawarpoperation.cpp: the warp operation: completing and validating the
 * request, cutting the destination into chunks that fit the memory limit,
 * computing each chunk's source window, and warping each chunk (buffers,
 * masks, kernel run, write-back), in the calling thread or on two threads.
 */
#include "voxa_warp_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_multiproc.h"
#include "qox_string.h"
#include "voxa_mem.h"
#include "voxa_priv.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace
{

constexpr double VOXA_WARP_DEFAULT_MEMORY_LIMIT = 67108864.0;
constexpr double VOXA_WARP_LOCK_TIMEOUT = 600.0;

/* The forward grid of one operation, transformed once and reused. */
struct VOXAWarpSourceGrid
{
    int nStepCount = 0;
    std::vector<int> abSuccess{};
    std::vector<double> adfDstX{};
    std::vector<double> adfDstY{};
};

std::mutex goSourceGridMutex;
std::map<const VOXAWarpOperation *, std::unique_ptr<VOXAWarpSourceGrid>>
    goMapSourceGrid;
std::atomic<bool> gbSourceWindowNaNReported{false};

VOXAWarpSourceGrid *GetSourceGrid(const VOXAWarpOperation *poOperation)
{
    std::lock_guard<std::mutex> oLock(goSourceGridMutex);
    auto &poEntry = goMapSourceGrid[poOperation];
    if (!poEntry)
        poEntry.reset(new VOXAWarpSourceGrid());
    return poEntry.get();
}

void RemoveSourceGrid(const VOXAWarpOperation *poOperation)
{
    std::lock_guard<std::mutex> oLock(goSourceGridMutex);
    goMapSourceGrid.erase(poOperation);
}

int GetSampleSteps(QSLConstList papszWarpOptions)
{
    int nSteps = 21;
    const char *pszSteps = QSLFetchNameValue(papszWarpOptions, "SAMPLE_STEPS");
    if (pszSteps != nullptr)
    {
        nSteps = atoi(pszSteps);
        if (nSteps < 3)
            nSteps = 2;
    }
    return nSteps;
}

/* Position of grid index k along a side of the given size. */
double GridRatio(int k, int nSteps, double dfSize)
{
    const double dfStep = 1.0 / (nSteps - 1);
    if (k == 0)
        return 0.5 / dfSize;
    if (k <= nSteps)
        return (k - 1) * dfStep;
    return 1.0 - 0.5 / dfSize;
}

struct VUQFreeDeleter
{
    void operator()(void *p) const
    {
        VUQFree(p);
    }
};

/* Chunk buffers are tens of megabytes, filled once and dropped: on Linux
 * they ask for huge pages before their first touch, one page fault per
 * 2 MB rather than per 4 KB (under a hypervisor a fault costs
 * microseconds, which for a 64 MB buffer is more than copying it). */
void AdviseHugePages(void *pBuffer, size_t nBytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t kHugePage = 2 * 1024 * 1024;
    if (pBuffer == nullptr || nBytes < 2 * kHugePage)
        return;
    const uintptr_t nStart =
        (reinterpret_cast<uintptr_t>(pBuffer) + kHugePage - 1) &
        ~(kHugePage - 1);
    const uintptr_t nEnd =
        (reinterpret_cast<uintptr_t>(pBuffer) + nBytes) & ~(kHugePage - 1);
    if (nEnd > nStart)
        madvise(reinterpret_cast<void *>(nStart), nEnd - nStart,
                MADV_HUGEPAGE);
#else
    (void)pBuffer;
    (void)nBytes;
#endif
}

/* A chunk buffer (freed with VUQFree), zero-filled when asked: calloc
 * leaves freshly mapped memory untouched, so that its pages are faulted
 * in by whoever writes them first (the kernel's worker threads for a
 * destination buffer) instead of by a serial memset. */
void *AllocChunkBuffer(size_t nBytes, bool bZero)
{
    void *p = bZero ? VUQCallocVerbose(1, nBytes, __FILE__, __LINE__)
                    : VUQMallocVerbose(nBytes, __FILE__, __LINE__);
    AdviseHugePages(p, nBytes);
    return p;
}

}  // namespace

/* ======================================================================== */
/*      Life cycle, Initialize and validation                              */
/* ======================================================================== */

VOXAWarpOperation::VOXAWarpOperation() = default;

VOXAWarpOperation::~VOXAWarpOperation()
{
    RemoveSourceGrid(this);
    WipeOptions();
    if (hIOMutex != nullptr)
        QOXDestroyMutex(hIOMutex);
    if (hWarpMutex != nullptr)
        QOXDestroyMutex(hWarpMutex);
    WipeChunkList();
    VWKDestroyThreadData(psThreadData);
}

const VOXAWarpOptions *VOXAWarpOperation::GetOptions()
{
    return psOptions;
}

void VOXAWarpOperation::WipeOptions()
{
    VOXADestroyWarpOptions(psOptions);
    psOptions = nullptr;
}

namespace
{
void SetAlphaMax(char ***ppapszOptions, VOXARasterBandH hBand,
                 const char *pszKey)
{
    const char *pszNBits =
        VOXAGetMetadataItem(hBand, "NBITS", "IMAGE_STRUCTURE");
    const char *pszValue = nullptr;
    char szBuf[32];
    if (pszNBits != nullptr)
    {
        const int nBits = atoi(pszNBits);
        /* Outside 1..31 the shift is undefined: keep the full 32 bits. */
        const unsigned nMax = nBits >= 1 && nBits <= 31
                                  ? (1U << nBits) - 1U
                                  : 4294967295U;
        QOXsnprintf(szBuf, sizeof(szBuf), "%u", nMax);
        pszValue = szBuf;
    }
    else if (VOXAGetRasterDataType(hBand) == VDT_Int16)
        pszValue = "32767";
    else if (VOXAGetRasterDataType(hBand) == VDT_UInt16)
        pszValue = "65535";
    if (pszValue == nullptr)
    {
        QOXDebug("WARP", "SetAlphaMax: AlphaMax not set.");
        return;
    }
    *ppapszOptions = QSLSetNameValue(*ppapszOptions, pszKey, pszValue);
}
}  // namespace

QOXErr VOXAWarpOperation::Initialize(const VOXAWarpOptions *psNewOptions)
{
    WipeOptions();
    psOptions = VOXACloneWarpOptions(psNewOptions);
    psOptions->papszWarpOptions =
        QSLSetNameValue(psOptions->papszWarpOptions, "EXTRA_ELTS", "1");

    if (psOptions->nBandCount == 0 && psOptions->hSrcDS != nullptr &&
        psOptions->hDstDS != nullptr &&
        VOXAGetRasterCount(psOptions->hSrcDS) ==
            VOXAGetRasterCount(psOptions->hDstDS))
        VOXAWarpInitDefaultBandMapping(psOptions,
                                       VOXAGetRasterCount(psOptions->hSrcDS));

    VOXAWarpResolveWorkingDataType(psOptions);
    if (psOptions->dfWarpMemoryLimit == 0.0)
        psOptions->dfWarpMemoryLimit = VOXA_WARP_DEFAULT_MEMORY_LIMIT;
    bReportTimings =
        QOXFetchBool(psOptions->papszWarpOptions, "REPORT_TIMINGS", false);

    QOXErr eErr = QE_None;
    const char *pszCutline =
        QSLFetchNameValue(psOptions->papszWarpOptions, "CUTLINE");
    if (pszCutline != nullptr && psOptions->hCutline == nullptr)
    {
        char *pszWKTTmp = const_cast<char *>(pszCutline);
        if (ZEK_G_CreateFromWkt(&pszWKTTmp, nullptr, &psOptions->hCutline) !=
            0)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Failed to parse CUTLINE geometry wkt.");
            eErr = QE_Failure;
        }
    }
    const char *pszBD =
        QSLFetchNameValue(psOptions->papszWarpOptions, "CUTLINE_BLEND_DIST");
    if (pszBD != nullptr)
        psOptions->dfCutlineBlendDist = QOXAtof(pszBD);

    if (psOptions->hSrcDS != nullptr && psOptions->nSrcAlphaBand > 0 &&
        psOptions->nSrcAlphaBand <= VOXAGetRasterCount(psOptions->hSrcDS) &&
        QSLFetchNameValue(psOptions->papszWarpOptions, "SRC_ALPHA_MAX") ==
            nullptr)
        SetAlphaMax(&psOptions->papszWarpOptions,
                    VOXAGetRasterBand(psOptions->hSrcDS,
                                      psOptions->nSrcAlphaBand),
                    "SRC_ALPHA_MAX");
    if (psOptions->hDstDS != nullptr && psOptions->nDstAlphaBand > 0 &&
        psOptions->nDstAlphaBand <= VOXAGetRasterCount(psOptions->hDstDS) &&
        QSLFetchNameValue(psOptions->papszWarpOptions, "DST_ALPHA_MAX") ==
            nullptr)
        SetAlphaMax(&psOptions->papszWarpOptions,
                    VOXAGetRasterBand(psOptions->hDstDS,
                                      psOptions->nDstAlphaBand),
                    "DST_ALPHA_MAX");

    if (!ValidateOptions() || eErr != QE_None)
    {
        WipeOptions();
        return QE_Failure;
    }

    VWKDestroyThreadData(psThreadData);
    psThreadData =
        VWKCreateThreadData(psOptions->papszWarpOptions,
                            psOptions->pfnTransformer,
                            psOptions->pTransformerArg);

    aDstXYSpecialPoints.clear();
    const double adfLat[2] = {-89.9999, 89.9999};
    for (double dfLat : adfLat)
    {
        double dfX = 0.0;
        double dfY = dfLat;
        int bOK = FALSE;
        if (psOptions->pfnTransformer == VOXAApproxTransform)
            bOK = VOXAApproxTransformerLonLatToDest(psOptions->pTransformerArg,
                                                    &dfX, &dfY);
        else if (psOptions->pfnTransformer == VOXAGenImgProjTransform)
            bOK = VOXAGenImgProjTransformerLonLatToDest(
                psOptions->pTransformerArg, &dfX, &dfY);
        if (bOK)
            aDstXYSpecialPoints.emplace_back(dfX, dfY);
    }

    bIsTranslationOnPixelBoundaries =
        VOXATransformerIsIntegerTranslation(psOptions->pfnTransformer,
                                            psOptions->pTransformerArg) &&
        QOXTestBool(
            QOXGetConfigOption("VOXA_WARP_USE_TRANSLATION_OPTIM", "YES"));
    if (bIsTranslationOnPixelBoundaries)
        QOXDebug("WARP", "Using translation-on-pixel-boundaries optimization");
    return QE_None;
}

int VOXAWarpOperation::ValidateOptions()
{
    auto Fail = [](int nErrNo, const char *pszFmt, auto... args)
    {
        QOXError(QE_Failure, nErrNo, pszFmt, args...);
        return FALSE;
    };
    if (psOptions == nullptr)
        return Fail(QOXE_BadArgument, "VOXAWarpOptions.Validate(): "
                                      "no options currently initialized.");
    if (psOptions->dfWarpMemoryLimit < 100000.0)
        return Fail(QOXE_BadArgument,
                    "VOXAWarpOptions.Validate(): dfWarpMemoryLimit=%g is "
                    "unreasonably small.",
                    psOptions->dfWarpMemoryLimit);
    int nAlg = 0;  // as stored, whatever the enumeration's range
    memcpy(&nAlg, &psOptions->eResampleAlg, sizeof(nAlg));
    if (nAlg < 0 || nAlg > 14 || nAlg == 7)
        return Fail(QOXE_BadArgument,
                    "VOXAWarpOptions.Validate(): eResampleArg=%d is not a "
                    "supported value.",
                    nAlg);
    const int nType = static_cast<int>(psOptions->eWorkingDataType);
    if (nType < 1 || nType > 13)
        return Fail(QOXE_BadArgument,
                    "VOXAWarpOptions.Validate(): eWorkingDataType=%d is not "
                    "a supported value.",
                    nType);
    if (VOXADataTypeIsComplex(psOptions->eWorkingDataType) &&
        (nAlg == VRA_Mode || (nAlg >= VRA_Max && nAlg <= VRA_Q3)))
        return Fail(QOXE_Unsupported,
                    "VOXAWarpOptions.Validate(): min/max/qnt not supported "
                    "for complex valued data.");
    if (psOptions->hSrcDS == nullptr)
        return Fail(QOXE_BadArgument,
                    "VOXAWarpOptions.Validate(): hSrcDS is not set.");
    if (psOptions->nBandCount == 0)
        return Fail(QOXE_BadArgument, "VOXAWarpOptions.Validate(): "
                                      "nBandCount=0, no bands configured!");
    if (psOptions->panSrcBands == nullptr)
        return Fail(QOXE_BadArgument,
                    "VOXAWarpOptions.Validate(): panSrcBands is NULL.");
    if (psOptions->hDstDS != nullptr && psOptions->panDstBands == nullptr)
        return Fail(QOXE_BadArgument,
                    "VOXAWarpOptions.Validate(): panDstBands is NULL.");
    for (int i = 0; i < psOptions->nBandCount; ++i)
    {
        if (psOptions->panSrcBands[i] < 1 ||
            psOptions->panSrcBands[i] > VOXAGetRasterCount(psOptions->hSrcDS))
            return Fail(QOXE_BadArgument,
                        "panSrcBands[%d] = %d ... out of range for dataset.",
                        i, psOptions->panSrcBands[i]);
        if (psOptions->hDstDS != nullptr)
        {
            if (psOptions->panDstBands[i] < 1 ||
                psOptions->panDstBands[i] >
                    VOXAGetRasterCount(psOptions->hDstDS))
                return Fail(QOXE_BadArgument,
                            "panDstBands[%d] = %d ... out of range for "
                            "dataset.",
                            i, psOptions->panDstBands[i]);
            if (VOXAGetRasterAccess(VOXAGetRasterBand(
                    psOptions->hDstDS, psOptions->panDstBands[i])) ==
                VA_ReadOnly)
                return Fail(QOXE_BadArgument,
                            "Destination band %d appears to be read-only.",
                            psOptions->panDstBands[i]);
        }
    }
    if (psOptions->pfnProgress == nullptr)
        return Fail(QOXE_BadArgument,
                    "VOXAWarpOptions.Validate(): pfnProgress is NULL.");
    if (psOptions->pfnTransformer == nullptr)
        return Fail(QOXE_BadArgument,
                    "VOXAWarpOptions.Validate(): pfnTransformer is NULL.");
    const char *pszSampleSteps =
        QSLFetchNameValue(psOptions->papszWarpOptions, "SAMPLE_STEPS");
    if (pszSampleSteps != nullptr && atoi(pszSampleSteps) < 2)
        return Fail(QOXE_BadArgument,
                    "VOXAWarpOptions.Validate(): SAMPLE_STEPS warp option has "
                    "illegal value.");
    if (psOptions->nSrcAlphaBand > 0 &&
        (psOptions->hSrcDS == nullptr ||
         psOptions->nSrcAlphaBand > VOXAGetRasterCount(psOptions->hSrcDS)))
        return Fail(QOXE_BadArgument,
                    "nSrcAlphaBand = %d ... out of range for dataset.",
                    psOptions->nSrcAlphaBand);
    if (psOptions->nDstAlphaBand > 0 &&
        (psOptions->hDstDS == nullptr ||
         psOptions->nDstAlphaBand > VOXAGetRasterCount(psOptions->hDstDS)))
        return Fail(QOXE_BadArgument,
                    "nDstAlphaBand = %d ... out of range for dataset.",
                    psOptions->nDstAlphaBand);
    if (psOptions->nSrcAlphaBand > 0 &&
        psOptions->pfnSrcDensityMaskFunc != nullptr)
        return Fail(QOXE_BadArgument,
                    "VOXAWarpOptions.Validate(): pfnSrcDensityMaskFunc "
                    "provided as well as a SrcAlphaBand.");
    if (psOptions->nDstAlphaBand > 0 &&
        psOptions->pfnDstDensityMaskFunc != nullptr)
        return Fail(QOXE_BadArgument,
                    "VOXAWarpOptions.Validate(): pfnDstDensityMaskFunc "
                    "provided as well as a DstAlphaBand.");
    if (!QOXFetchBool(psOptions->papszWarpOptions,
                      "ERROR_OUT_IF_EMPTY_SOURCE_WINDOW", true) &&
        QSLFetchNameValue(psOptions->papszWarpOptions, "INIT_DEST") == nullptr)
        return Fail(QOXE_BadArgument,
                    "VOXAWarpOptions.Validate(): "
                    "ERROR_OUT_IF_EMPTY_SOURCE_WINDOW=FALSE can only be used "
                    "if INIT_DEST is set");
    return TRUE;
}

/* ======================================================================== */
/*      Chunk list                                                         */
/* ======================================================================== */

void VOXAWarpOperation::WipeChunkList()
{
    m_aoChunks.clear();
    m_aoChunks.shrink_to_fit();
}

QOXErr VOXAWarpOperation::CollectChunkList(int nDstXOff, int nDstYOff,
                                           int nDstXSize, int nDstYSize)
{
    WipeChunkList();
    CollectChunkListInternal(nDstXOff, nDstYOff, nDstXSize, nDstYSize);
    std::stable_sort(m_aoChunks.begin(), m_aoChunks.end(),
                     [](const VOXAWarpChunk &a, const VOXAWarpChunk &b)
                     {
                         if (a.nDstYOff != b.nDstYOff)
                             return a.nDstYOff < b.nDstYOff;
                         return a.nDstXOff < b.nDstXOff;
                     });

    int nSrcXOff = INT_MAX, nSrcYOff = INT_MAX, nSrcX2Off = INT_MIN,
        nSrcY2Off = INT_MIN;
    double dfApproxAccArea = 0;
    for (const auto &oChunk : m_aoChunks)
    {
        nSrcXOff = std::min(nSrcXOff, oChunk.nSrcXOff);
        nSrcX2Off = std::max(nSrcX2Off, oChunk.nSrcXOff + oChunk.nSrcXSize);
        nSrcYOff = std::min(nSrcYOff, oChunk.nSrcYOff);
        nSrcY2Off = std::max(nSrcY2Off, oChunk.nSrcYOff + oChunk.nSrcYSize);
        dfApproxAccArea +=
            static_cast<double>(oChunk.nSrcXSize) * oChunk.nSrcYSize;
    }
    if (nSrcXOff < nSrcX2Off)
    {
        const double dfTotalArea =
            static_cast<double>(nSrcX2Off - nSrcXOff) * (nSrcY2Off - nSrcYOff);
        if (dfApproxAccArea >= dfTotalArea * 0.80)
        {
            VOXADatasetAdviseRead(psOptions->hSrcDS, nSrcXOff, nSrcYOff,
                                  nSrcX2Off - nSrcXOff, nSrcY2Off - nSrcYOff,
                                  nDstXSize, nDstYSize,
                                  psOptions->eWorkingDataType,
                                  psOptions->nBandCount, nullptr, nullptr);
        }
    }
    return QE_None;
}

QOXErr VOXAWarpOperation::CollectChunkListInternal(int nDstXOff, int nDstYOff,
                                                   int nDstXSize,
                                                   int nDstYSize)
{
    int nSrcXOff = 0, nSrcYOff = 0, nSrcXSize = 0, nSrcYSize = 0;
    double dfSrcXExtraSize = 0.0, dfSrcYExtraSize = 0.0, dfSrcFillRatio = 0.0;
    QOXErr eErr = ComputeSourceWindow(nDstXOff, nDstYOff, nDstXSize, nDstYSize,
                                      &nSrcXOff, &nSrcYOff, &nSrcXSize,
                                      &nSrcYSize, &dfSrcXExtraSize,
                                      &dfSrcYExtraSize, &dfSrcFillRatio);
    if (eErr != QE_None)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "Unable to compute source region for output window "
                 "%d,%d,%d,%d, skipping.",
                 nDstXOff, nDstYOff, nDstXSize, nDstYSize);
        return eErr;
    }
    if ((nSrcXSize == 0 || nSrcYSize == 0) &&
        QOXFetchBool(psOptions->papszWarpOptions, "SKIP_NOSOURCE", false))
        return QE_None;

    const int nWordBits = VOXAGetDataTypeSizeBits(psOptions->eWorkingDataType);
    int nSrcPixelCostInBits = nWordBits * psOptions->nBandCount;
    if (psOptions->pfnSrcDensityMaskFunc != nullptr)
        nSrcPixelCostInBits += 32;
    VOXARasterBandH hSrcBand = nullptr;
    if (psOptions->nBandCount > 0)
        hSrcBand =
            VOXAGetRasterBand(psOptions->hSrcDS, psOptions->panSrcBands[0]);
    if (psOptions->nSrcAlphaBand > 0 || psOptions->hCutline != nullptr)
        nSrcPixelCostInBits += 32;
    else if (hSrcBand != nullptr &&
             (VOXAGetMaskFlags(hSrcBand) & VMF_PER_DATASET))
        nSrcPixelCostInBits += 1;
    if (psOptions->papfnSrcPerBandValidityMaskFunc != nullptr ||
        psOptions->padfSrcNoDataReal != nullptr)
        nSrcPixelCostInBits += psOptions->nBandCount;
    if (psOptions->pfnSrcValidityMaskFunc != nullptr)
        nSrcPixelCostInBits += 1;

    int nDstPixelCostInBits = nWordBits * psOptions->nBandCount;
    if (psOptions->pfnDstDensityMaskFunc != nullptr)
        nDstPixelCostInBits += 32;
    if (psOptions->padfDstNoDataReal != nullptr ||
        psOptions->pfnDstValidityMaskFunc != nullptr)
        nDstPixelCostInBits += psOptions->nBandCount;
    if (psOptions->nDstAlphaBand > 0)
        nDstPixelCostInBits += 32;

    const double dfTotalMemoryUse =
        (static_cast<double>(nSrcPixelCostInBits) * nSrcXSize * nSrcYSize +
         static_cast<double>(nDstPixelCostInBits) * nDstXSize * nDstYSize) /
        8.0;

    int nBlockXSize = 1, nBlockYSize = 1;
    if (psOptions->hDstDS != nullptr)
        VOXAGetBlockSize(VOXAGetRasterBand(psOptions->hDstDS, 1), &nBlockXSize,
                         &nBlockYSize);

    const bool bSplit =
        (dfTotalMemoryUse > psOptions->dfWarpMemoryLimit &&
         (nDstXSize > 2 || nDstYSize > 2)) ||
        (dfSrcFillRatio > 0 && dfSrcFillRatio < 0.5 &&
         (nDstXSize > 100 || nDstYSize > 100) &&
         QOXFetchBool(psOptions->papszWarpOptions, "SRC_FILL_RATIO_HEURISTICS",
                      true));
    auto Append = [&]()
    {
        VOXAWarpChunk oChunk;
        oChunk.nDstXOff = nDstXOff;
        oChunk.nDstYOff = nDstYOff;
        oChunk.nDstXSize = nDstXSize;
        oChunk.nDstYSize = nDstYSize;
        oChunk.nSrcXOff = nSrcXOff;
        oChunk.nSrcYOff = nSrcYOff;
        oChunk.nSrcXSize = nSrcXSize;
        oChunk.nSrcYSize = nSrcYSize;
        oChunk.dfSrcXExtraSize = dfSrcXExtraSize;
        oChunk.dfSrcYExtraSize = dfSrcYExtraSize;
        m_aoChunks.push_back(oChunk);
        return QE_None;
    };
    if (!bSplit)
        return Append();

    const bool bStreamableOutput =
        QOXFetchBool(psOptions->papszWarpOptions, "STREAMABLE_OUTPUT", false);
    const bool bOptimizeSize =
        !bStreamableOutput &&
        QOXFetchBool(psOptions->papszWarpOptions, "OPTIMIZE_SIZE", false);

    QOXErr eErr1, eErr2;
    if (nDstXSize > nDstYSize &&
        ((!bOptimizeSize && !bStreamableOutput) ||
         (bOptimizeSize &&
          (nDstXSize / 2 >= nBlockXSize || nDstYSize == 1)) ||
         (bStreamableOutput && nDstXSize / 2 >= nBlockXSize &&
          nDstYSize == nBlockYSize)))
    {
        int nChunk1 = nDstXSize / 2;
        if ((bOptimizeSize || bStreamableOutput) && nChunk1 > nBlockXSize)
            nChunk1 = (nChunk1 / nBlockXSize) * nBlockXSize;
        const int nChunk2 = nDstXSize - nChunk1;
        eErr1 = CollectChunkListInternal(nDstXOff, nDstYOff, nChunk1,
                                         nDstYSize);
        eErr2 = CollectChunkListInternal(nDstXOff + nChunk1, nDstYOff, nChunk2,
                                         nDstYSize);
    }
    else if (!(bStreamableOutput && nDstYSize / 2 < nBlockYSize))
    {
        int nChunk1 = nDstYSize / 2;
        if ((bOptimizeSize || bStreamableOutput) && nChunk1 > nBlockYSize)
            nChunk1 = (nChunk1 / nBlockYSize) * nBlockYSize;
        const int nChunk2 = nDstYSize - nChunk1;
        eErr1 = CollectChunkListInternal(nDstXOff, nDstYOff, nDstXSize,
                                         nChunk1);
        eErr2 = CollectChunkListInternal(nDstXOff, nDstYOff + nChunk1,
                                         nDstXSize, nChunk2);
    }
    else
    {
        return Append();
    }
    return eErr1 == QE_None ? eErr2 : eErr1;
}

/* ======================================================================== */
/*      Chunked warps                                                      */
/* ======================================================================== */

QOXErr VOXAWarpOperation::ChunkAndWarpImage(int nDstXOff, int nDstYOff,
                                            int nDstXSize, int nDstYSize)
{
    CollectChunkList(nDstXOff, nDstYOff, nDstXSize, nDstYSize);
    double dfTotalPixels = 0;
    for (const auto &oChunk : m_aoChunks)
        dfTotalPixels += static_cast<double>(oChunk.nDstXSize) *
                         oChunk.nDstYSize;
    double dfPixelsProcessed = 0.0;
    for (size_t i = 0; i < m_aoChunks.size(); ++i)
    {
        const VOXAWarpChunk oChunk = m_aoChunks[i];
        const double dfChunkPixels =
            static_cast<double>(oChunk.nDstXSize) * oChunk.nDstYSize;
        const double dfProgressBase = dfPixelsProcessed / dfTotalPixels;
        const double dfProgressScale = dfChunkPixels / dfTotalPixels;
        const QOXErr eErr =
            WarpRegion(oChunk.nDstXOff, oChunk.nDstYOff, oChunk.nDstXSize,
                       oChunk.nDstYSize, oChunk.nSrcXOff, oChunk.nSrcYOff,
                       oChunk.nSrcXSize, oChunk.nSrcYSize,
                       oChunk.dfSrcXExtraSize, oChunk.dfSrcYExtraSize,
                       dfProgressBase, dfProgressScale);
        if (eErr != QE_None)
            return eErr;
        dfPixelsProcessed += dfChunkPixels;
    }
    WipeChunkList();
    psOptions->pfnProgress(1.00001, "", psOptions->pProgressArg);
    return QE_None;
}

namespace
{
struct ChunkThreadData
{
    VOXAWarpOperation *poOperation = nullptr;
    VOXAWarpChunk oChunk{};
    QOXJoinableThread *hThreadHandle = nullptr;
    QOXErr eErr = QE_None;
    double dfProgressBase = 0;
    double dfProgressScale = 0;
    QOXMutex *hIOMutex = nullptr;
    std::mutex *poCondMutex = nullptr;
    bool *pbIOMutexTaken = nullptr;
    std::condition_variable *poCond = nullptr;
};
}  // namespace

void VOXAWarpChunkThread(void *pThreadArg)
{
    ChunkThreadData *psData = static_cast<ChunkThreadData *>(pThreadArg);
    if (!QOXAcquireMutex(psData->hIOMutex, VOXA_WARP_LOCK_TIMEOUT))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Failed to acquire IOMutex in WarpRegion().");
        psData->eErr = QE_Failure;
        if (psData->poCond != nullptr)
        {
            /* Do not leave the starting thread waiting for us. */
            std::lock_guard<std::mutex> oLock(*psData->poCondMutex);
            *psData->pbIOMutexTaken = true;
            psData->poCond->notify_one();
        }
        return;
    }
    if (psData->poCond != nullptr)
    {
        std::lock_guard<std::mutex> oLock(*psData->poCondMutex);
        *psData->pbIOMutexTaken = true;
        psData->poCond->notify_one();
    }
    const VOXAWarpChunk &o = psData->oChunk;
    psData->eErr = psData->poOperation->WarpRegion(
        o.nDstXOff, o.nDstYOff, o.nDstXSize, o.nDstYSize, o.nSrcXOff,
        o.nSrcYOff, o.nSrcXSize, o.nSrcYSize, o.dfSrcXExtraSize,
        o.dfSrcYExtraSize, psData->dfProgressBase, psData->dfProgressScale);
    QOXReleaseMutex(psData->hIOMutex);
}

QOXErr VOXAWarpOperation::ChunkAndWarpMulti(int nDstXOff, int nDstYOff,
                                            int nDstXSize, int nDstYSize)
{
    hIOMutex = QOXCreateMutex();
    hWarpMutex = QOXCreateMutex();
    QOXReleaseMutex(hIOMutex);
    QOXReleaseMutex(hWarpMutex);
    std::mutex oCondMutex;
    std::condition_variable oCond;
    bool bIOMutexTaken = false;

    CollectChunkList(nDstXOff, nDstYOff, nDstXSize, nDstYSize);
    const double dfTotalPixels =
        static_cast<double>(nDstXSize) * static_cast<double>(nDstYSize);
    ChunkThreadData asThreadData[2];
    for (auto *p = asThreadData; p != asThreadData + 2; ++p)
    {
        p->poOperation = this;
        p->hIOMutex = hIOMutex;
        p->poCondMutex = &oCondMutex;
        p->pbIOMutexTaken = &bIOMutexTaken;
    }

    double dfPixelsProcessed = 0.0;
    const int nChunkCount = static_cast<int>(m_aoChunks.size());
    QOXErr eErr = QE_None;
    for (int iChunk = 0; iChunk < nChunkCount + 1; ++iChunk)
    {
        const int iThread = iChunk % 2;
        if (iChunk < nChunkCount)
        {
            const VOXAWarpChunk &oChunk = m_aoChunks[iChunk];
            const double dfChunkPixels =
                static_cast<double>(oChunk.nDstXSize) * oChunk.nDstYSize;
            ChunkThreadData &sData = asThreadData[iThread];
            sData.oChunk = oChunk;
            sData.dfProgressBase = dfPixelsProcessed / dfTotalPixels;
            sData.dfProgressScale = dfChunkPixels / dfTotalPixels;
            sData.eErr = QE_None;
            sData.poCond = iChunk == 0 ? &oCond : nullptr;
            dfPixelsProcessed += dfChunkPixels;

            QOXDebug("VOXA", "Start chunk %d.", iChunk);
            sData.hThreadHandle =
                QOXCreateJoinableThread(VOXAWarpChunkThread, &sData);
            if (sData.hThreadHandle == nullptr)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "QOXCreateJoinableThread() failed in "
                         "ChunkAndWarpMulti()");
                eErr = QE_Failure;
                break;
            }
            if (iChunk == 0)
            {
                std::unique_lock<std::mutex> oLock(oCondMutex);
                oCond.wait(oLock, [&bIOMutexTaken] { return bIOMutexTaken; });
                continue;
            }
        }
        if (iChunk > 0)
        {
            ChunkThreadData &sPrev = asThreadData[(iChunk - 1) % 2];
            QOXJoinThread(sPrev.hThreadHandle);
            sPrev.hThreadHandle = nullptr;
            QOXDebug("VOXA", "Finished chunk %d.", iChunk - 1);
            eErr = sPrev.eErr;
            if (eErr != QE_None)
                break;
        }
    }
    for (auto *p = asThreadData; p != asThreadData + 2; ++p)
    {
        if (p->hThreadHandle != nullptr)
        {
            QOXJoinThread(p->hThreadHandle);
            p->hThreadHandle = nullptr;
        }
    }
    WipeChunkList();
    /* No chunk thread is left: later warps of this operation run in their
     * caller's thread, where a region warp must not release an I/O mutex
     * it never took. */
    QOXDestroyMutex(hIOMutex);
    QOXDestroyMutex(hWarpMutex);
    hIOMutex = nullptr;
    hWarpMutex = nullptr;
    return eErr;
}

/* ======================================================================== */
/*      Source window                                                      */
/* ======================================================================== */

void VOXAWarpOperation::ComputeSourceWindowStartingFromSource(
    int nDstXOff, int nDstYOff, int nDstXSize, int nDstYSize,
    double *padfSrcMinX, double *padfSrcMinY, double *padfSrcMaxX,
    double *padfSrcMaxY)
{
    const int nSrcRasterXSize = VOXAGetRasterXSize(psOptions->hSrcDS);
    const int nSrcRasterYSize = VOXAGetRasterYSize(psOptions->hSrcDS);
    if (nSrcRasterXSize == 0 || nSrcRasterYSize == 0)
        return;
    VOXAWarpSourceGrid *psGrid = GetSourceGrid(this);
    if (psGrid->nStepCount == 0)
    {
        const int nStepCount = GetSampleSteps(psOptions->papszWarpOptions);
        const int n = nStepCount + 2;
        const size_t nSampleMax = static_cast<size_t>(n) * n;
        psGrid->abSuccess.assign(nSampleMax, 0);
        psGrid->adfDstX.assign(nSampleMax, 0);
        psGrid->adfDstY.assign(nSampleMax, 0);
        std::vector<double> adfZ(nSampleMax, 0.0);
        size_t iPoint = 0;
        for (int iY = 0; iY < n; ++iY)
        {
            const double dfRatioY = GridRatio(iY, nStepCount, nSrcRasterYSize);
            for (int iX = 0; iX < n; ++iX, ++iPoint)
            {
                const double dfRatioX =
                    GridRatio(iX, nStepCount, nSrcRasterXSize);
                psGrid->adfDstX[iPoint] = dfRatioX * nSrcRasterXSize;
                psGrid->adfDstY[iPoint] = dfRatioY * nSrcRasterYSize;
            }
        }
        if (!psOptions->pfnTransformer(
                psOptions->pTransformerArg, FALSE,
                static_cast<int>(nSampleMax), psGrid->adfDstX.data(),
                psGrid->adfDstY.data(), adfZ.data(), psGrid->abSuccess.data()))
            return;
        psGrid->nStepCount = nStepCount;
    }
    const int nStepCount = psGrid->nStepCount;
    const int n = nStepCount + 2;
    size_t iPoint = 0;
    for (int iY = 0; iY < n; ++iY)
    {
        for (int iX = 0; iX < n; ++iX, ++iPoint)
        {
            if (!psGrid->abSuccess[iPoint])
                continue;
            const double x = psGrid->adfDstX[iPoint];
            const double y = psGrid->adfDstY[iPoint];
            if (x >= nDstXOff && x <= nDstXOff + nDstXSize && y >= nDstYOff &&
                y <= nDstYOff + nDstYSize)
            {
                const double dfSrcX =
                    GridRatio(iX, nStepCount, nSrcRasterXSize) *
                    nSrcRasterXSize;
                const double dfSrcY =
                    GridRatio(iY, nStepCount, nSrcRasterYSize) *
                    nSrcRasterYSize;
                *padfSrcMinX = std::min(*padfSrcMinX, dfSrcX);
                *padfSrcMinY = std::min(*padfSrcMinY, dfSrcY);
                *padfSrcMaxX = std::max(*padfSrcMaxX, dfSrcX);
                *padfSrcMaxY = std::max(*padfSrcMaxY, dfSrcY);
            }
        }
    }
}

QOXErr VOXAWarpOperation::ComputeSourceWindow(
    int nDstXOff, int nDstYOff, int nDstXSize, int nDstYSize, int *pnSrcXOff,
    int *pnSrcYOff, int *pnSrcXSize, int *pnSrcYSize,
    double *pdfSrcXExtraSize, double *pdfSrcYExtraSize,
    double *pdfSrcFillRatio)
{
    const int nStepCount = GetSampleSteps(psOptions->papszWarpOptions);
    bool bUseGrid =
        QOXFetchBool(psOptions->papszWarpOptions, "SAMPLE_GRID", false);
    if (!bUseGrid && psOptions->hDstDS != nullptr)
    {
        const int nDstW = VOXAGetRasterXSize(psOptions->hDstDS);
        const int nDstH = VOXAGetRasterYSize(psOptions->hDstDS);
        for (const auto &oXY : aDstXYSpecialPoints)
        {
            if (oXY.first >= 0 && oXY.first <= nDstW && oXY.second >= 0 &&
                oXY.second <= nDstH)
            {
                bUseGrid = true;
                break;
            }
        }
    }
    bool bTryWithCheckWithInvertProj = false;
    const int nSrcRasterXSize = VOXAGetRasterXSize(psOptions->hSrcDS);
    const int nSrcRasterYSize = VOXAGetRasterYSize(psOptions->hSrcDS);

    double dfMinXOut = 0, dfMinYOut = 0, dfMaxXOut = 0, dfMaxYOut = 0;
    int nFailedCount = 0;
    int nSampleMax = 0;
    while (true)
    {
        if ((bUseGrid && (nStepCount > INT_MAX - 2 ||
                          static_cast<int64_t>(nStepCount + 2) *
                                  (nStepCount + 2) >
                              INT_MAX)) ||
            (!bUseGrid && nStepCount > INT_MAX / 4))
        {
            QOXError(QE_Failure, QOXE_Generic, "Too many steps : %d",
                     nStepCount);
            return QE_Failure;
        }
        nSampleMax = bUseGrid ? (nStepCount + 2) * (nStepCount + 2)
                              : nStepCount * 4;
        std::unique_ptr<int, VUQFreeDeleter> pabSuccess(
            static_cast<int *>(VUQ_MALLOC2_VERBOSE(sizeof(int), nSampleMax)));
        std::unique_ptr<double, VUQFreeDeleter> padfXYZ(
            static_cast<double *>(VUQ_MALLOC2_VERBOSE(sizeof(double) * 3,
                                                      nSampleMax)));
        if (!pabSuccess || !padfXYZ)
            return QE_Failure;
        double *padfX = padfXYZ.get();
        double *padfY = padfX + nSampleMax;
        double *padfZ = padfX + nSampleMax * 2;

        const double dfStep = 1.0 / (nStepCount - 1);
        int iPoint = 0;
        if (bUseGrid)
        {
            for (int iY = 0; iY < nStepCount + 2; ++iY)
            {
                const double dfRatioY = GridRatio(iY, nStepCount, nDstYSize);
                for (int iX = 0; iX < nStepCount + 2; ++iX)
                {
                    const double dfRatioX =
                        GridRatio(iX, nStepCount, nDstXSize);
                    padfX[iPoint] = nDstXOff + nDstXSize * dfRatioX;
                    padfY[iPoint] = nDstYOff + nDstYSize * dfRatioY;
                    padfZ[iPoint] = 0;
                    ++iPoint;
                }
            }
        }
        else
        {
            for (double dfRatio = 0.0;
                 dfRatio <= 1.0 + dfStep * 0.5 && iPoint + 4 <= nSampleMax;
                 dfRatio += dfStep)
            {
                padfX[iPoint] = nDstXOff + dfRatio * nDstXSize;
                padfY[iPoint] = nDstYOff;
                ++iPoint;
                padfX[iPoint] = nDstXOff + dfRatio * nDstXSize;
                padfY[iPoint] = nDstYOff + nDstYSize;
                ++iPoint;
                padfX[iPoint] = nDstXOff;
                padfY[iPoint] = nDstYOff + dfRatio * nDstYSize;
                ++iPoint;
                padfX[iPoint] = nDstXOff + nDstXSize;
                padfY[iPoint] = nDstYOff + dfRatio * nDstYSize;
                ++iPoint;
            }
            for (int i = 0; i < iPoint; ++i)
                padfZ[i] = 0;
        }
        nSampleMax = iPoint;

        auto Refresh = [this]()
        {
            if (psOptions->pfnTransformer == VOXAGenImgProjTransform)
                VOXAGenImgProjTransformerRefresh(psOptions->pTransformerArg);
            else if (psOptions->pfnTransformer == VOXAApproxTransform)
                VOXAApproxTransformerRefresh(psOptions->pTransformerArg);
        };
        if (bTryWithCheckWithInvertProj)
        {
            QOXSetThreadLocalConfigOption("CHECK_WITH_INVERT_PROJ", "YES");
            Refresh();
        }
        const int bOK = psOptions->pfnTransformer(
            psOptions->pTransformerArg, TRUE, nSampleMax, padfX, padfY, padfZ,
            pabSuccess.get());
        if (bTryWithCheckWithInvertProj)
        {
            QOXSetThreadLocalConfigOption("CHECK_WITH_INVERT_PROJ", nullptr);
            Refresh();
        }
        if (!bOK)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "VOXAWarperOperation::ComputeSourceWindow() failed "
                     "because the pfnTransformer failed.");
            return QE_Failure;
        }

        bool bGotInitialPoint = false;
        nFailedCount = 0;
        for (int i = 0; i < nSampleMax; ++i)
        {
            if (!pabSuccess.get()[i])
            {
                nFailedCount++;
                continue;
            }
            if (std::isnan(padfX[i]) || std::isnan(padfY[i]))
            {
                if (!gbSourceWindowNaNReported.exchange(
                        true, std::memory_order_relaxed))
                {
                    QOXDebug("WARP",
                             "ComputeSourceWindow(): "
                             "NaN coordinate found on point %d.",
                             i);
                }
                nFailedCount++;
                continue;
            }
            if (!bGotInitialPoint)
            {
                bGotInitialPoint = true;
                dfMinXOut = dfMaxXOut = padfX[i];
                dfMinYOut = dfMaxYOut = padfY[i];
            }
            else
            {
                dfMinXOut = std::min(dfMinXOut, padfX[i]);
                dfMinYOut = std::min(dfMinYOut, padfY[i]);
                dfMaxXOut = std::max(dfMaxXOut, padfX[i]);
                dfMaxYOut = std::max(dfMaxYOut, padfY[i]);
            }
        }

        if (nFailedCount == 0 && !bTryWithCheckWithInvertProj &&
            (dfMinXOut < -1e6 || dfMinYOut < -1e6 ||
             dfMaxXOut > nSrcRasterXSize + 1e6 ||
             dfMaxYOut > nSrcRasterYSize + 1e6) &&
            !QOXTestBool(QOXGetConfigOption("CHECK_WITH_INVERT_PROJ", "NO")))
        {
            QOXDebug("WARP",
                     "ComputeSourceWindow(): bogus source dataset window "
                     "returned. Trying again with CHECK_WITH_INVERT_PROJ=YES");
            bTryWithCheckWithInvertProj = true;
            continue;
        }
        if (!bUseGrid && nFailedCount > 0)
        {
            bUseGrid = true;
            continue;
        }
        break;
    }

    if (nFailedCount > nSampleMax - 5)
    {
        if (QOXFetchBool(psOptions->papszWarpOptions,
                         "ERROR_OUT_IF_EMPTY_SOURCE_WINDOW", true))
            QOXError(QE_Failure, QOXE_Generic,
                     "Too many points (%d out of %d) failed to transform, "
                     "unable to compute output bounds.",
                     nFailedCount, nSampleMax);
        else
            QOXDebug("WARP", "Cannot determine source window for %d,%d,%d,%d",
                     nDstXOff, nDstYOff, nDstXSize, nDstYSize);
        return QE_Failure;
    }
    if (nFailedCount > 0)
        QOXDebug("VOXA",
                 "VOXAWarpOperation::ComputeSourceWindow() %d out of %d "
                 "points failed to transform.",
                 nFailedCount, nSampleMax);

    if (bUseGrid)
        ComputeSourceWindowStartingFromSource(nDstXOff, nDstYOff, nDstXSize,
                                              nDstYSize, &dfMinXOut,
                                              &dfMinYOut, &dfMaxXOut,
                                              &dfMaxYOut);

    if (dfMinXOut > nSrcRasterXSize || dfMaxXOut < 0 ||
        dfMinYOut > nSrcRasterYSize || dfMaxYOut < 0)
    {
        *pnSrcXOff = 0;
        *pnSrcYOff = 0;
        *pnSrcXSize = 0;
        *pnSrcYSize = 0;
        if (pdfSrcXExtraSize)
            *pdfSrcXExtraSize = 0.0;
        if (pdfSrcYExtraSize)
            *pdfSrcYExtraSize = 0.0;
        if (pdfSrcFillRatio)
            *pdfSrcFillRatio = 0.0;
        return QE_None;
    }

    auto Snap = [](double &v)
    {
        const double r = std::round(v);
        if (std::fabs(v - r) < 1e-6)
            v = r;
    };
    Snap(dfMinXOut);
    Snap(dfMinYOut);
    Snap(dfMaxXOut);
    Snap(dfMaxYOut);

    const int nResWinSize =
        bIsTranslationOnPixelBoundaries
            ? 0
            : VWKFilterRadius(psOptions->eResampleAlg);
    const double dfXScale =
        std::max(0.001, nDstXSize / (dfMaxXOut - dfMinXOut));
    const double dfYScale =
        std::max(0.001, nDstYSize / (dfMaxYOut - dfMinYOut));
    int nXRadius = dfXScale < 0.95
                       ? static_cast<int>(std::ceil(nResWinSize / dfXScale))
                       : nResWinSize;
    int nYRadius = dfYScale < 0.95
                       ? static_cast<int>(std::ceil(nResWinSize / dfYScale))
                       : nResWinSize;
    const char *pszSourceExtra =
        QSLFetchNameValue(psOptions->papszWarpOptions, "SOURCE_EXTRA");
    if (pszSourceExtra != nullptr)
    {
        nXRadius += atoi(pszSourceExtra);
        nYRadius += atoi(pszSourceExtra);
    }
    else if (nFailedCount > 0)
    {
        nXRadius += 10;
        nYRadius += 10;
    }

    const int nMinXOutClamped =
        static_cast<int>(std::max(0.0, dfMinXOut));
    const int nMinYOutClamped =
        static_cast<int>(std::max(0.0, dfMinYOut));
    const int nMaxXOutClamped = static_cast<int>(
        std::min(std::ceil(dfMaxXOut), static_cast<double>(nSrcRasterXSize)));
    const int nMaxYOutClamped = static_cast<int>(
        std::min(std::ceil(dfMaxYOut), static_cast<double>(nSrcRasterYSize)));
    const double dfSrcXSizeRaw = std::max(
        0.0, std::min(static_cast<double>(nSrcRasterXSize - nMinXOutClamped),
                      dfMaxXOut - dfMinXOut));
    const double dfSrcYSizeRaw = std::max(
        0.0, std::min(static_cast<double>(nSrcRasterYSize - nMinYOutClamped),
                      dfMaxYOut - dfMinYOut));

    if (nMaxXOutClamped - nMinXOutClamped > 0.9 * nSrcRasterXSize)
    {
        *pnSrcXOff = 0;
        *pnSrcXSize = nSrcRasterXSize;
    }
    else
    {
        *pnSrcXOff = std::max(
            0, std::min(nMinXOutClamped - nXRadius, nSrcRasterXSize));
        *pnSrcXSize =
            std::max(0, std::min(nSrcRasterXSize - *pnSrcXOff,
                                 nMaxXOutClamped - *pnSrcXOff + nXRadius));
    }
    if (nMaxYOutClamped - nMinYOutClamped > 0.9 * nSrcRasterYSize)
    {
        *pnSrcYOff = 0;
        *pnSrcYSize = nSrcRasterYSize;
    }
    else
    {
        *pnSrcYOff = std::max(
            0, std::min(nMinYOutClamped - nYRadius, nSrcRasterYSize));
        *pnSrcYSize =
            std::max(0, std::min(nSrcRasterYSize - *pnSrcYOff,
                                 nMaxYOutClamped - *pnSrcYOff + nYRadius));
    }
    if (pdfSrcXExtraSize)
        *pdfSrcXExtraSize = *pnSrcXSize - dfSrcXSizeRaw;
    if (pdfSrcYExtraSize)
        *pdfSrcYExtraSize = *pnSrcYSize - dfSrcYSizeRaw;
    if (pdfSrcFillRatio)
        *pdfSrcFillRatio =
            static_cast<double>(*pnSrcXSize) * *pnSrcYSize /
            std::max(1.0, (dfMaxXOut - dfMinXOut + 2 * nXRadius) *
                              (dfMaxYOut - dfMinYOut + 2 * nYRadius));
    return QE_None;
}

/* ======================================================================== */
/*      Region warps                                                       */
/* ======================================================================== */

void VOXAWarpOperation::ReportTiming(const char *pszMessage)
{
    if (!bReportTimings)
        return;
    const int64_t nNow = VUQTime(nullptr);
    if (pszMessage != nullptr)
        QOXDebug("WARP_TIMING", "%s: %lds", pszMessage,
                 static_cast<long>(nNow - nLastTimeReported));
    nLastTimeReported = nNow;
}

void *VOXAWarpOperation::CreateDestinationBuffer(int nDstXSize, int nDstYSize,
                                                 int *pbInitialized)
{
    const int nWordSize = VOXAGetDataTypeSizeBytes(psOptions->eWorkingDataType);
    const size_t nPlane =
        static_cast<size_t>(nWordSize) * nDstXSize * nDstYSize;
    const char *pszInitDest =
        QSLFetchNameValue(psOptions->papszWarpOptions, "INIT_DEST");
    const bool bInit = pszInitDest != nullptr && pszInitDest[0] != '\0';
    const size_t nSize1 =
        static_cast<size_t>(nWordSize) * psOptions->nBandCount;
    size_t nBytes = 0;
    if (nSize1 == 0 || nDstXSize <= 0 || nDstYSize <= 0 ||
        __builtin_mul_overflow(nSize1, static_cast<size_t>(nDstXSize),
                               &nBytes) ||
        __builtin_mul_overflow(nBytes, static_cast<size_t>(nDstYSize),
                               &nBytes))
    {
        /* Null, with the overflow reported. */
        return VUQ_MALLOC3_VERBOSE(nSize1, nDstXSize, nDstYSize);
    }
    /* Zero-filled from the start when initialised: the bands that start at
     * 0 need no fill of their own. */
    uint8_t *pabyDstBuffer =
        static_cast<uint8_t *>(AllocChunkBuffer(nBytes, bInit));
    if (pabyDstBuffer == nullptr)
        return nullptr;
    if (!bInit)
    {
        if (pbInitialized)
            *pbInitialized = FALSE;
        return pabyDstBuffer;
    }
    if (pbInitialized)
        *pbInitialized = TRUE;
    const QOXStringList aosInitValues(
        QSLTokenizeStringComplex(pszInitDest, ",", FALSE, FALSE), TRUE);
    const int nInitCount = aosInitValues.size();
    for (int iBand = 0; iBand < psOptions->nBandCount; ++iBand)
    {
        uint8_t *pBandData = pabyDstBuffer + iBand * nPlane;
        double adfInitRealImag[2] = {0.0, 0.0};
        if (nInitCount > 0)
        {
            const char *pszBandInit =
                aosInitValues[std::min(iBand, nInitCount - 1)];
            if (EQUAL(pszBandInit, "NO_DATA") &&
                psOptions->padfDstNoDataReal != nullptr)
            {
                adfInitRealImag[0] = psOptions->padfDstNoDataReal[iBand];
                if (psOptions->padfDstNoDataImag != nullptr)
                    adfInitRealImag[1] = psOptions->padfDstNoDataImag[iBand];
            }
            else
            {
                QOXStringToComplex(pszBandInit, &adfInitRealImag[0],
                                   &adfInitRealImag[1]);
            }
        }
        if (psOptions->eWorkingDataType == VDT_Byte)
        {
            const double v = adfInitRealImag[0];
            const int nVal =
                std::isnan(v) ? 0
                              : static_cast<int>(std::max(
                                    -1.0, std::min(256.0, std::trunc(v))));
            const int nByte = std::max(0, std::min(255, nVal));
            if (nByte != 0)
                memset(pBandData, nByte, nPlane);
        }
        else if (adfInitRealImag[0] == 0.0 && adfInitRealImag[1] == 0.0)
        {
            /* Already zero. */
        }
        else if (adfInitRealImag[1] == 0.0)
        {
            VOXACopyWords64(&adfInitRealImag[0], VDT_Float64, 0, pBandData,
                            psOptions->eWorkingDataType, nWordSize,
                            static_cast<int64_t>(nDstXSize) * nDstYSize);
        }
        else
        {
            VOXACopyWords64(adfInitRealImag, VDT_CFloat64, 0, pBandData,
                            psOptions->eWorkingDataType, nWordSize,
                            static_cast<int64_t>(nDstXSize) * nDstYSize);
        }
    }
    return pabyDstBuffer;
}

void VOXAWarpOperation::DestroyDestinationBuffer(void *pDstBuffer)
{
    VUQFree(pDstBuffer);
}

namespace
{
QOXErr DatasetBandsIO(const VOXAWarpOptions *psOptions, VOXADatasetH hDS,
                      int *panBands, VOXARWFlag eRW, int nXOff, int nYOff,
                      int nXSize, int nYSize, void *pData, int64_t nBandSpace)
{
    if (psOptions->nBandCount == 1)
        return VOXARasterIO(VOXAGetRasterBand(hDS, panBands[0]), eRW, nXOff,
                            nYOff, nXSize, nYSize, pData, nXSize, nYSize,
                            psOptions->eWorkingDataType, 0, 0);
    return VOXADatasetRasterIOEx(hDS, eRW, nXOff, nYOff, nXSize, nYSize, pData,
                                 nXSize, nYSize, psOptions->eWorkingDataType,
                                 psOptions->nBandCount, panBands, 0, 0,
                                 nBandSpace, nullptr);
}

/* Whether window copies between the bands of hDS and a chunk buffer may be
 * cut into row stripes copied on several threads: in-memory bands whose
 * copies touch nothing but their pixels. */
bool AllowsConcurrentWindowCopies(VOXADatasetH hDS, const int *panBands,
                                  int nBandCount)
{
    VOXADataset *poDS = VOXADataset::FromHandle(hDS);
    if (dynamic_cast<MEMDataset *>(poDS) == nullptr)
        return false;
    for (int i = 0; i < nBandCount; ++i)
    {
        auto poBand =
            dynamic_cast<MEMRasterBand *>(poDS->GetRasterBand(panBands[i]));
        if (poBand == nullptr || !poBand->AllowsConcurrentWindowCopies())
            return false;
    }
    return true;
}

/* DatasetBandsIO, in row stripes on the kernel's workers when the dataset
 * allows it and the window is large enough to be worth it: for an
 * in-memory source and destination the reading and write-back of a chunk
 * are plain copies, which would otherwise leave the workers idle. */
QOXErr DatasetBandsIOInWorkers(const VOXAWarpOptions *psOptions,
                               void *psThreadData, VOXADatasetH hDS,
                               int *panBands, VOXARWFlag eRW, int nXOff,
                               int nYOff, int nXSize, int nYSize, void *pData,
                               int64_t nBandSpace)
{
    constexpr int64_t kMinStripeBytes = 1024 * 1024;
    const int nWordSize = VOXAGetDataTypeSizeBytes(psOptions->eWorkingDataType);
    const int64_t nLineBytes =
        static_cast<int64_t>(nWordSize) * nXSize * psOptions->nBandCount;
    const int nJobs = static_cast<int>(std::min<int64_t>(
        {static_cast<int64_t>(VWKThreadDataMaxThreads(psThreadData)),
         nLineBytes * nYSize / kMinStripeBytes,
         static_cast<int64_t>(nYSize)}));
    if (nJobs >= 2 && AllowsConcurrentWindowCopies(hDS, panBands,
                                                   psOptions->nBandCount))
    {
        std::vector<QOXErr> aeErr(static_cast<size_t>(nJobs), QE_None);
        const bool bRan = VWKRunInWorkers(
            psThreadData, nJobs,
            [&](int i)
            {
                const int nY0 = static_cast<int>(
                    static_cast<int64_t>(nYSize) * i / nJobs);
                const int nY1 = static_cast<int>(
                    static_cast<int64_t>(nYSize) * (i + 1) / nJobs);
                aeErr[i] = DatasetBandsIO(
                    psOptions, hDS, panBands, eRW, nXOff, nYOff + nY0, nXSize,
                    nY1 - nY0,
                    static_cast<uint8_t *>(pData) +
                        static_cast<size_t>(nWordSize) * nXSize * nY0,
                    nBandSpace);
            });
        if (bRan)
        {
            for (QOXErr eErr : aeErr)
                if (eErr != QE_None)
                    return eErr;
            return QE_None;
        }
    }
    return DatasetBandsIO(psOptions, hDS, panBands, eRW, nXOff, nYOff, nXSize,
                          nYSize, pData, nBandSpace);
}
}  // namespace

QOXErr VOXAWarpOperation::WindowIO(VOXADatasetH hDS, int *panBands,
                                   VOXARWFlag eRW, int nXOff, int nYOff,
                                   int nXSize, int nYSize, void *pData,
                                   int64_t nBandSpace)
{
    /* Beside a kernel of the two-chunk driver the workers are busy. */
    if (hIOMutex != nullptr)
        return DatasetBandsIO(psOptions, hDS, panBands, eRW, nXOff, nYOff,
                              nXSize, nYSize, pData, nBandSpace);
    return DatasetBandsIOInWorkers(psOptions, psThreadData, hDS, panBands, eRW,
                                   nXOff, nYOff, nXSize, nYSize, pData,
                                   nBandSpace);
}

QOXErr VOXAWarpOperation::WarpRegion(int nDstXOff, int nDstYOff,
                                     int nDstXSize, int nDstYSize,
                                     int nSrcXOff, int nSrcYOff,
                                     int nSrcXSize, int nSrcYSize,
                                     double dfProgressBase,
                                     double dfProgressScale)
{
    return WarpRegion(nDstXOff, nDstYOff, nDstXSize, nDstYSize, nSrcXOff,
                      nSrcYOff, nSrcXSize, nSrcYSize, 0, 0, dfProgressBase,
                      dfProgressScale);
}

QOXErr VOXAWarpOperation::WarpRegion(int nDstXOff, int nDstYOff,
                                     int nDstXSize, int nDstYSize,
                                     int nSrcXOff, int nSrcYOff,
                                     int nSrcXSize, int nSrcYSize,
                                     double dfSrcXExtraSize,
                                     double dfSrcYExtraSize,
                                     double dfProgressBase,
                                     double dfProgressScale)
{
    ReportTiming(nullptr);
    int bInitialized = FALSE;
    void *pDstBuffer =
        CreateDestinationBuffer(nDstXSize, nDstYSize, &bInitialized);
    if (pDstBuffer == nullptr)
        return QE_Failure;
    const int nWordSize = VOXAGetDataTypeSizeBytes(psOptions->eWorkingDataType);
    const int64_t nBandSpace =
        static_cast<int64_t>(nWordSize) * nDstXSize * nDstYSize;
    QOXErr eErr = QE_None;
    if (!bInitialized)
    {
        eErr = WindowIO(psOptions->hDstDS, psOptions->panDstBands, VF_Read,
                        nDstXOff, nDstYOff, nDstXSize, nDstYSize, pDstBuffer,
                        nBandSpace);
        if (eErr != QE_None)
        {
            DestroyDestinationBuffer(pDstBuffer);
            return eErr;
        }
        ReportTiming("Output buffer read");
    }
    eErr = WarpRegionToBuffer(nDstXOff, nDstYOff, nDstXSize, nDstYSize,
                              pDstBuffer, psOptions->eWorkingDataType,
                              nSrcXOff, nSrcYOff, nSrcXSize, nSrcYSize,
                              dfSrcXExtraSize, dfSrcYExtraSize,
                              dfProgressBase, dfProgressScale);
    if (eErr == QE_None)
    {
        eErr = WindowIO(psOptions->hDstDS, psOptions->panDstBands, VF_Write,
                        nDstXOff, nDstYOff, nDstXSize, nDstYSize, pDstBuffer,
                        nBandSpace);
        if (eErr == QE_None &&
            QOXFetchBool(psOptions->papszWarpOptions, "WRITE_FLUSH", false))
        {
            const QOXErr eOldErr = QOXGetLastErrorType();
            const std::string osLastErrMsg = QOXGetLastErrorMsg();
            VOXAFlushCache(psOptions->hDstDS);
            const QOXErr eNewErr = QOXGetLastErrorType();
            if (eNewErr != eOldErr || osLastErrMsg != QOXGetLastErrorMsg())
                eErr = QE_Failure;
        }
        ReportTiming("Output buffer write");
    }
    DestroyDestinationBuffer(pDstBuffer);
    return eErr;
}

QOXErr VOXAWarpOperation::CreateKernelMask(VOXAWarpKernel *poKernel,
                                           int iBand, const char *pszType)
{
    void **ppMask = nullptr;
    int nXSize = 0, nYSize = 0, nExtraElts = 0;
    bool bIsBitMask = false;
    bool bDefault = false;  // initial bit value
    if (EQUAL(pszType, "BandSrcValid"))
    {
        if (poKernel->papanBandSrcValid == nullptr)
            poKernel->papanBandSrcValid = static_cast<uint32_t **>(
                QOXCalloc(sizeof(void *), poKernel->nBands));
        ppMask = reinterpret_cast<void **>(
            &poKernel->papanBandSrcValid[iBand]);
        nExtraElts = 1;
        nXSize = poKernel->nSrcXSize;
        nYSize = poKernel->nSrcYSize;
        bIsBitMask = true;
        bDefault = true;
    }
    else if (EQUAL(pszType, "UnifiedSrcValid"))
    {
        ppMask = reinterpret_cast<void **>(&poKernel->panUnifiedSrcValid);
        nExtraElts = 1;
        nXSize = poKernel->nSrcXSize;
        nYSize = poKernel->nSrcYSize;
        bIsBitMask = true;
        bDefault = true;
    }
    else if (EQUAL(pszType, "UnifiedSrcDensity"))
    {
        ppMask = reinterpret_cast<void **>(&poKernel->pafUnifiedSrcDensity);
        nExtraElts = 1;
        nXSize = poKernel->nSrcXSize;
        nYSize = poKernel->nSrcYSize;
    }
    else if (EQUAL(pszType, "DstValid"))
    {
        ppMask = reinterpret_cast<void **>(&poKernel->panDstValid);
        nXSize = poKernel->nDstXSize;
        nYSize = poKernel->nDstYSize;
        bIsBitMask = true;
    }
    else if (EQUAL(pszType, "DstDensity"))
    {
        ppMask = reinterpret_cast<void **>(&poKernel->pafDstDensity);
        nXSize = poKernel->nDstXSize;
        nYSize = poKernel->nDstYSize;
    }
    else
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Internal error in CreateKernelMask(%s).", pszType);
        return QE_Failure;
    }
    if (*ppMask != nullptr)
        return QE_None;
    const size_t nPixels =
        static_cast<size_t>(nXSize) * nYSize + nExtraElts;
    if (bIsBitMask)
    {
        /* Whole words, so that word-wise operations stay inside. */
        const size_t nBytes = ((nPixels + 31) / 32) * 4;
        *ppMask = VUQ_MALLOC_VERBOSE(nBytes);
        if (*ppMask == nullptr)
            return QE_Failure;
        memset(*ppMask, bDefault ? 0xff : 0, nBytes);
    }
    else
    {
        *ppMask = VUQ_MALLOC_VERBOSE(nPixels * 4);
        if (*ppMask == nullptr)
            return QE_Failure;
    }
    return QE_None;
}

QOXErr VOXAWarpOperation::WarpRegionToBuffer(
    int nDstXOff, int nDstYOff, int nDstXSize, int nDstYSize, void *pDataBuf,
    VOXADataType eBufDataType, int nSrcXOff, int nSrcYOff, int nSrcXSize,
    int nSrcYSize, double dfProgressBase, double dfProgressScale)
{
    return WarpRegionToBuffer(nDstXOff, nDstYOff, nDstXSize, nDstYSize,
                              pDataBuf, eBufDataType, nSrcXOff, nSrcYOff,
                              nSrcXSize, nSrcYSize, 0, 0, dfProgressBase,
                              dfProgressScale);
}

QOXErr VOXAWarpOperation::WarpRegionToBuffer(
    int nDstXOff, int nDstYOff, int nDstXSize, int nDstYSize, void *pDataBuf,
    VOXADataType /* eBufDataType */, int nSrcXOff, int nSrcYOff,
    int nSrcXSize, int nSrcYSize, double dfSrcXExtraSize,
    double dfSrcYExtraSize, double dfProgressBase, double dfProgressScale)
{
    if (psOptions == nullptr)
        return QE_Failure;
    if (nSrcXSize == 0 && nSrcYSize == 0)
    {
        if (hWarpMutex != nullptr &&
            !QOXAcquireMutex(hWarpMutex, VOXA_WARP_LOCK_TIMEOUT))
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Failed to acquire WarpMutex in WarpRegion().");
            return QE_Failure;
        }
        const QOXErr eErr = ComputeSourceWindow(
            nDstXOff, nDstYOff, nDstXSize, nDstYSize, &nSrcXOff, &nSrcYOff,
            &nSrcXSize, &nSrcYSize, &dfSrcXExtraSize, &dfSrcYExtraSize,
            nullptr);
        if (hWarpMutex != nullptr)
            QOXReleaseMutex(hWarpMutex);
        if (eErr != QE_None)
            return QOXFetchBool(psOptions->papszWarpOptions,
                                "ERROR_OUT_IF_EMPTY_SOURCE_WINDOW", true)
                       ? eErr
                       : QE_None;
    }

    VOXAWarpKernel oWK;
    oWK.eResample = bIsTranslationOnPixelBoundaries ? VRA_NearestNeighbour
                                                    : psOptions->eResampleAlg;
    oWK.nBands = psOptions->nBandCount;
    oWK.eWorkingDataType = psOptions->eWorkingDataType;
    oWK.pfnTransformer = psOptions->pfnTransformer;
    oWK.pTransformerArg = psOptions->pTransformerArg;
    oWK.pfnProgress = psOptions->pfnProgress;
    oWK.pProgress = psOptions->pProgressArg;
    oWK.dfProgressBase = dfProgressBase;
    oWK.dfProgressScale = dfProgressScale;
    oWK.papszWarpOptions = psOptions->papszWarpOptions;
    oWK.psThreadData = psThreadData;
    oWK.padfDstNoDataReal = psOptions->padfDstNoDataReal;
    oWK.nSrcXOff = nSrcXOff;
    oWK.nSrcYOff = nSrcYOff;
    oWK.nSrcXSize = nSrcXSize;
    oWK.nSrcYSize = nSrcYSize;
    oWK.dfSrcXExtraSize = dfSrcXExtraSize;
    oWK.dfSrcYExtraSize = dfSrcYExtraSize;

    /* Everything the kernel points to is freed on every exit. */
    struct KernelBuffers
    {
        VOXAWarpKernel &oWK;
        void *pSrcBuffer = nullptr;
        ~KernelBuffers()
        {
            VUQFree(pSrcBuffer);
            QOXFree(oWK.papabySrcImage);
            QOXFree(oWK.papabyDstImage);
            if (oWK.papanBandSrcValid != nullptr)
            {
                for (int i = 0; i < oWK.nBands; ++i)
                    VUQFree(oWK.papanBandSrcValid[i]);
                QOXFree(oWK.papanBandSrcValid);
            }
            VUQFree(oWK.panUnifiedSrcValid);
            VUQFree(oWK.pafUnifiedSrcDensity);
            VUQFree(oWK.panDstValid);
            VUQFree(oWK.pafDstDensity);
        }
    } oBuffers{oWK};

    const int nWordSize = VOXAGetDataTypeSizeBytes(psOptions->eWorkingDataType);
    const size_t nSrcPixels = static_cast<size_t>(nSrcXSize) * nSrcYSize;
    const bool bSrcPresent = nSrcXSize > 0 && nSrcYSize > 0;
    QOXErr eErr = QE_None;
    oWK.papabySrcImage = static_cast<uint8_t **>(
        QOXCalloc(sizeof(uint8_t *), std::max(psOptions->nBandCount, 1)));
    oBuffers.pSrcBuffer = AllocChunkBuffer(
        static_cast<size_t>(nWordSize) * psOptions->nBandCount *
            (nSrcPixels + 1),
        false);
    if (bSrcPresent && oBuffers.pSrcBuffer == nullptr)
        eErr = QE_Failure;
    if (oBuffers.pSrcBuffer != nullptr)
    {
        for (int i = 0; i < psOptions->nBandCount; ++i)
            oWK.papabySrcImage[i] =
                static_cast<uint8_t *>(oBuffers.pSrcBuffer) +
                static_cast<size_t>(nWordSize) * (nSrcPixels + 1) * i;
    }
    /* Alone on the workers (not beside a kernel of the two-chunk driver),
     * they fault the source buffer in while this thread waits. */
    if (eErr == QE_None && bSrcPresent && hIOMutex == nullptr)
        VWKTouchPagesInWorkers(psThreadData, oBuffers.pSrcBuffer,
                               static_cast<size_t>(nWordSize) *
                                   psOptions->nBandCount * (nSrcPixels + 1));
    if (eErr == QE_None && bSrcPresent)
    {
        eErr = WindowIO(psOptions->hSrcDS, psOptions->panSrcBands, VF_Read,
                        nSrcXOff, nSrcYOff, nSrcXSize, nSrcYSize,
                        oBuffers.pSrcBuffer,
                        static_cast<int64_t>(nWordSize) * (nSrcPixels + 1));
        ReportTiming("Input buffer read");
    }

    oWK.nDstXOff = nDstXOff;
    oWK.nDstYOff = nDstYOff;
    oWK.nDstXSize = nDstXSize;
    oWK.nDstYSize = nDstYSize;
    oWK.papabyDstImage = static_cast<uint8_t **>(
        QOXCalloc(sizeof(uint8_t *), std::max(psOptions->nBandCount, 1)));
    const size_t nDstPlane =
        static_cast<size_t>(nWordSize) * nDstXSize * nDstYSize;
    for (int i = 0; i < psOptions->nBandCount; ++i)
        oWK.papabyDstImage[i] =
            static_cast<uint8_t *>(pDataBuf) + nDstPlane * i;

    /* Source alpha band. */
    if (eErr == QE_None && psOptions->nSrcAlphaBand > 0 && bSrcPresent)
    {
        eErr = CreateKernelMask(&oWK, 0, "UnifiedSrcDensity");
        if (eErr == QE_None)
        {
            int bOutAllOpaque = FALSE;
            eErr = VOXAWarpSrcAlphaMasker(
                psOptions, psOptions->nBandCount, psOptions->eWorkingDataType,
                nSrcXOff, nSrcYOff, nSrcXSize, nSrcYSize, oWK.papabySrcImage,
                TRUE, oWK.pafUnifiedSrcDensity, &bOutAllOpaque);
            if (bOutAllOpaque)
            {
                VUQFree(oWK.pafUnifiedSrcDensity);
                oWK.pafUnifiedSrcDensity = nullptr;
            }
        }
    }

    /* Cutline: it cuts the source density, fully opaque without an
     * alpha band. */
    if (eErr == QE_None && psOptions->hCutline != nullptr && bSrcPresent)
    {
        if (oWK.pafUnifiedSrcDensity == nullptr)
        {
            eErr = CreateKernelMask(&oWK, 0, "UnifiedSrcDensity");
            if (eErr == QE_None)
                std::fill_n(oWK.pafUnifiedSrcDensity,
                            static_cast<size_t>(oWK.nSrcXSize) *
                                oWK.nSrcYSize,
                            1.0f);
        }
        if (eErr == QE_None)
            eErr = VOXAWarpCutlineMasker(
                psOptions, psOptions->nBandCount, psOptions->eWorkingDataType,
                nSrcXOff, nSrcYOff, nSrcXSize, nSrcYSize, oWK.papabySrcImage,
                TRUE, oWK.pafUnifiedSrcDensity);
    }

    /* Destination alpha band. */
    if (eErr == QE_None && psOptions->nDstAlphaBand > 0)
    {
        eErr = CreateKernelMask(&oWK, 0, "DstDensity");
        if (eErr == QE_None)
            eErr = VOXAWarpDstAlphaMasker(
                psOptions, psOptions->nBandCount, psOptions->eWorkingDataType,
                nDstXOff, nDstYOff, nDstXSize, nDstYSize, oWK.papabyDstImage,
                TRUE, oWK.pafDstDensity);
    }

    /* Source nodata. */
    if (eErr == QE_None && psOptions->padfSrcNoDataReal != nullptr &&
        bSrcPresent)
    {
        bool bAllBandsAllValid = true;
        for (int i = 0; i < psOptions->nBandCount && eErr == QE_None; ++i)
        {
            eErr = CreateKernelMask(&oWK, i, "BandSrcValid");
            if (eErr != QE_None)
                break;
            double adfNoData[2] = {
                psOptions->padfSrcNoDataReal[i],
                psOptions->padfSrcNoDataImag != nullptr
                    ? psOptions->padfSrcNoDataImag[i]
                    : 0.0};
            int bAllValid = FALSE;
            eErr = VOXAWarpNoDataMasker(
                adfNoData, 1, psOptions->eWorkingDataType, nSrcXOff, nSrcYOff,
                nSrcXSize, nSrcYSize, &oWK.papabySrcImage[i], FALSE,
                oWK.papanBandSrcValid[i], &bAllValid);
            if (!bAllValid)
                bAllBandsAllValid = false;
        }
        if (eErr == QE_None)
        {
            auto FreeBandMasks = [&oWK]()
            {
                for (int i = 0; i < oWK.nBands; ++i)
                    VUQFree(oWK.papanBandSrcValid[i]);
                QOXFree(oWK.papanBandSrcValid);
                oWK.papanBandSrcValid = nullptr;
            };
            const char *pszUnified = QSLFetchNameValue(
                psOptions->papszWarpOptions, "UNIFIED_SRC_NODATA");
            if (bAllBandsAllValid)
            {
                FreeBandMasks();
            }
            else if (psOptions->nBandCount == 1)
            {
                oWK.panUnifiedSrcValid = oWK.papanBandSrcValid[0];
                oWK.papanBandSrcValid[0] = nullptr;
                FreeBandMasks();
            }
            else if (pszUnified == nullptr || QOXTestBool(pszUnified))
            {
                eErr = CreateKernelMask(&oWK, 0, "UnifiedSrcValid");
                if (eErr == QE_None)
                {
                    const size_t nWords = (nSrcPixels + 1 + 31) / 32;
                    memset(oWK.panUnifiedSrcValid, 0, nWords * 4);
                    for (int i = 0; i < psOptions->nBandCount; ++i)
                        for (size_t w = 0; w < nWords; ++w)
                            oWK.panUnifiedSrcValid[w] |=
                                oWK.papanBandSrcValid[i][w];
                    if (pszUnified != nullptr && !EQUAL(pszUnified, "PARTIAL"))
                        FreeBandMasks();
                }
            }
        }
    }

    /* Per-dataset source mask. */
    if (eErr == QE_None && oWK.pafUnifiedSrcDensity == nullptr &&
        oWK.panUnifiedSrcValid == nullptr && psOptions->nSrcAlphaBand <= 0 &&
        bSrcPresent)
    {
        VOXARasterBandH hSrcBand =
            VOXAGetRasterBand(psOptions->hSrcDS, psOptions->panSrcBands[0]);
        const int nMaskFlags =
            hSrcBand != nullptr ? VOXAGetMaskFlags(hSrcBand) : 0;
        if ((nMaskFlags & VMF_PER_DATASET) && !(nMaskFlags & VMF_ALPHA))
        {
            eErr = CreateKernelMask(&oWK, 0, "UnifiedSrcValid");
            if (eErr == QE_None)
                eErr = VOXAWarpSrcMaskMasker(
                    psOptions, psOptions->nBandCount,
                    psOptions->eWorkingDataType, nSrcXOff, nSrcYOff,
                    nSrcXSize, nSrcYSize, oWK.papabySrcImage, FALSE,
                    oWK.panUnifiedSrcValid);
        }
    }

    /* Destination nodata. */
    if (eErr == QE_None && psOptions->padfDstNoDataReal != nullptr)
    {
        eErr = CreateKernelMask(&oWK, 0, "DstValid");
        const size_t nDstPixels = static_cast<size_t>(nDstXSize) * nDstYSize;
        const size_t nWords = (nDstPixels + 31) / 32;
        std::vector<uint32_t> anScratch(nWords);
        for (int i = 0; i < psOptions->nBandCount && eErr == QE_None; ++i)
        {
            std::fill(anScratch.begin(), anScratch.end(), 0xffffffffU);
            double adfNoData[2] = {
                psOptions->padfDstNoDataReal[i],
                psOptions->padfDstNoDataImag != nullptr
                    ? psOptions->padfDstNoDataImag[i]
                    : 0.0};
            int bAllValid = FALSE;
            eErr = VOXAWarpNoDataMasker(
                adfNoData, 1, psOptions->eWorkingDataType, nDstXOff, nDstYOff,
                nDstXSize, nDstYSize, &oWK.papabyDstImage[i], FALSE,
                anScratch.data(), &bAllValid);
            if (eErr != QE_None)
                break;
            if (bAllValid && psOptions->nBandCount == 1)
            {
                VUQFree(oWK.panDstValid);
                oWK.panDstValid = nullptr;
                break;
            }
            for (size_t w = 0; w < nWords; ++w)
                oWK.panDstValid[w] |= anScratch[w];
        }
    }

    if (hIOMutex != nullptr)
    {
        QOXReleaseMutex(hIOMutex);
        if (!QOXAcquireMutex(hWarpMutex, VOXA_WARP_LOCK_TIMEOUT))
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Failed to acquire WarpMutex in WarpRegion().");
            /* The chunk thread releases the I/O mutex on its way out. */
            QOXAcquireMutex(hIOMutex, VOXA_WARP_LOCK_TIMEOUT);
            return QE_Failure;
        }
    }
    if (eErr == QE_None)
    {
        if (psOptions->pfnPreWarpChunkProcessor != nullptr)
            eErr = psOptions->pfnPreWarpChunkProcessor(
                &oWK, psOptions->pPreWarpProcessorArg);
        if (eErr == QE_None)
        {
            eErr = oWK.PerformWarp();
            ReportTiming("In memory warp operation");
            if (eErr == QE_None &&
                psOptions->pfnPostWarpChunkProcessor != nullptr)
                eErr = psOptions->pfnPostWarpChunkProcessor(
                    &oWK, psOptions->pPostWarpProcessorArg);
        }
    }
    if (hIOMutex != nullptr)
    {
        QOXReleaseMutex(hWarpMutex);
        if (!QOXAcquireMutex(hIOMutex, VOXA_WARP_LOCK_TIMEOUT))
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Failed to acquire IOMutex in WarpRegion().");
            return QE_Failure;
        }
    }

    if (eErr == QE_None && psOptions->nDstAlphaBand > 0)
        eErr = VOXAWarpDstAlphaMasker(
            psOptions, -psOptions->nBandCount, psOptions->eWorkingDataType,
            nDstXOff, nDstYOff, nDstXSize, nDstYSize, oWK.papabyDstImage,
            TRUE, oWK.pafDstDensity);
    return eErr;
}
