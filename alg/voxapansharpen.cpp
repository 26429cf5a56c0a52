/*
 * voxapansharpen.cpp: weighted Brovey pansharpening. The options record and
 * its flat functions, the operation's initialisation (validation, nodata
 * wrappers, threads, resampling radius) and the processing of a region:
 * reading, upsampling the spectral window onto the panchromatic grid and
 * fusing, split over the worker pool.
 */
#include "voxapansharpen.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_multiproc.h"
#include "qox_string.h"
#include "qox_worker_thread_pool.h"
#include "voxa_mem.h"
#include "voxa_priv.h"
#include "vrt/vrtdataset.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

/* ------------------------------------------------------------------------ */
/*      Options record                                                     */
/* ------------------------------------------------------------------------ */

VOXAPansharpenOptions *VOXACreatePansharpenOptions()
{
    auto *psOptions = static_cast<VOXAPansharpenOptions *>(
        QOXCalloc(1, sizeof(VOXAPansharpenOptions)));
    psOptions->ePansharpenAlg = VOXA_PSH_WEIGHTED_BROVEY;
    psOptions->eResampleAlg = VRIO_Cubic;
    return psOptions;
}

void VOXADestroyPansharpenOptions(VOXAPansharpenOptions *psOptions)
{
    if (psOptions == nullptr)
        return;
    VUQFree(psOptions->padfWeights);
    VUQFree(psOptions->pahInputSpectralBands);
    VUQFree(psOptions->panOutPansharpenedBands);
    VUQFree(psOptions);
}

VOXAPansharpenOptions *
VOXAClonePansharpenOptions(const VOXAPansharpenOptions *psOptions)
{
    VALIDATE_POINTER1(psOptions, "VOXAClonePansharpenOptions", nullptr);
    VOXAPansharpenOptions *psNew = VOXACreatePansharpenOptions();
    *psNew = *psOptions;
    psNew->padfWeights = nullptr;
    psNew->pahInputSpectralBands = nullptr;
    psNew->panOutPansharpenedBands = nullptr;
    auto Copy = [](const void *pSrc, int nCount, size_t nElt) -> void *
    {
        if (pSrc == nullptr)
            return nullptr;
        const size_t nBytes = nElt * static_cast<size_t>(std::max(nCount, 0));
        void *pDst = QOXMalloc(std::max<size_t>(nBytes, 1));
        if (nBytes > 0)
            memcpy(pDst, pSrc, nBytes);
        return pDst;
    };
    psNew->padfWeights = static_cast<double *>(
        Copy(psOptions->padfWeights, psOptions->nWeightCount, sizeof(double)));
    psNew->pahInputSpectralBands = static_cast<VOXARasterBandH *>(
        Copy(psOptions->pahInputSpectralBands, psOptions->nInputSpectralBands,
             sizeof(VOXARasterBandH)));
    psNew->panOutPansharpenedBands = static_cast<int *>(
        Copy(psOptions->panOutPansharpenedBands,
             psOptions->nOutPansharpenedBands, sizeof(int)));
    return psNew;
}

/* ------------------------------------------------------------------------ */
/*      Operation: initialisation                                          */
/* ------------------------------------------------------------------------ */

VOXAPansharpenOperation::VOXAPansharpenOperation() = default;

VOXAPansharpenOperation::~VOXAPansharpenOperation()
{
    VOXADestroyPansharpenOptions(m_psOptions);
    for (VRTDataset *poDS : m_apoVRTDS)
        delete poDS;
    delete m_poThreadPool;
}

QOXErr VOXAPansharpenOperation::Initialize(const VOXAPansharpenOptions *psIn)
{
    VALIDATE_POINTER1(psIn, "VOXAPansharpenOperation::Initialize", QE_Failure);
    if (psIn->hPanchroBand == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "hPanchroBand not set");
        return QE_Failure;
    }
    if (psIn->nInputSpectralBands <= 0)
    {
        QOXError(QE_Failure, QOXE_Generic, "No input spectral bands defined");
        return QE_Failure;
    }
    if (psIn->padfWeights == nullptr ||
        psIn->nWeightCount != psIn->nInputSpectralBands)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "No weights defined, or not the same number as input "
                 "spectral bands");
        return QE_Failure;
    }

    VOXARasterBandH hBand0 = psIn->pahInputSpectralBands[0];
    const int nSpecX = VOXAGetRasterBandXSize(hBand0);
    const int nSpecY = VOXAGetRasterBandYSize(hBand0);
    VOXADatasetH hDS0 = VOXAGetBandDataset(hBand0);
    bool bBuildBandList = psIn->nInputSpectralBands > 1;
    if (bBuildBandList)
        m_anInputBands.push_back(VOXAGetBandNumber(hBand0));
    for (int i = 1; i < psIn->nInputSpectralBands; i++)
    {
        VOXARasterBandH hBand = psIn->pahInputSpectralBands[i];
        if (VOXAGetRasterBandXSize(hBand) != nSpecX ||
            VOXAGetRasterBandYSize(hBand) != nSpecY)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Dimensions of input spectral band %d different from "
                     "first spectral band",
                     i);
            return QE_Failure;
        }
        if (bBuildBandList)
        {
            VOXADatasetH hDS = VOXAGetBandDataset(hBand);
            if (hDS != nullptr && hDS == hDS0)
                m_anInputBands.push_back(VOXAGetBandNumber(hBand));
            else
            {
                m_anInputBands.clear();
                bBuildBandList = false;
            }
        }
    }

    if (psIn->nOutPansharpenedBands == 0)
        QOXError(QE_Warning, QOXE_Generic,
                 "No output pansharpened band defined");
    for (int i = 0; i < psIn->nOutPansharpenedBands; i++)
    {
        const int nIdx = psIn->panOutPansharpenedBands[i];
        if (nIdx < 0 || nIdx >= psIn->nInputSpectralBands)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Invalid value panOutPansharpenedBands[%d] = %d", i,
                     nIdx);
            return QE_Failure;
        }
    }

    const VOXADataType ePanType = VOXAGetRasterDataType(psIn->hPanchroBand);
    if (psIn->nBitDepth != 0 &&
        (psIn->nBitDepth < 0 || psIn->nBitDepth > 31 ||
         (ePanType == VDT_Byte && psIn->nBitDepth > 8) ||
         (ePanType == VDT_UInt16 && psIn->nBitDepth > 16)))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Invalid value nBitDepth = %d for type %s", psIn->nBitDepth,
                 VOXAGetDataTypeName(ePanType));
        return QE_Failure;
    }

    m_psOptions = VOXAClonePansharpenOptions(psIn);
    if (m_psOptions->nBitDepth == VOXAGetDataTypeSize(ePanType))
        m_psOptions->nBitDepth = 0;
    if (m_psOptions->nBitDepth != 0 && ePanType != VDT_Byte &&
        ePanType != VDT_UInt16 && ePanType != VDT_UInt32 &&
        ePanType != VDT_UInt64)
    {
        QOXError(QE_Warning, QOXE_Generic, "Ignoring nBitDepth = %d for type %s",
                 m_psOptions->nBitDepth, VOXAGetDataTypeName(ePanType));
        m_psOptions->nBitDepth = 0;
    }

    for (int i = 0; i < m_psOptions->nWeightCount; i++)
        if (m_psOptions->padfWeights[i] < 0)
            m_bPositiveWeights = false;

    for (int i = 0; i < m_psOptions->nInputSpectralBands; i++)
        m_ahSpectralBands.push_back(m_psOptions->pahInputSpectralBands[i]);

    if (m_psOptions->bHasNoData)
    {
        bool bNeedWrappers = false;
        for (VOXARasterBandH hBand : m_ahSpectralBands)
        {
            int bHasNoData = FALSE;
            const double dfNoData = VOXAGetRasterNoDataValue(hBand, &bHasNoData);
            if (!bHasNoData || !(dfNoData == m_psOptions->dfNoData))
                bNeedWrappers = true;
        }
        if (bNeedWrappers)
        {
            // Wrappers give the spectral bands the job's nodata value, so
            // that resampling leaves nodata pixels out.
            VRTDataset *poShared = nullptr;
            for (size_t j = 0; j < m_ahSpectralBands.size(); j++)
            {
                VOXARasterBand *poSrcBand =
                    VOXARasterBand::FromHandle(m_ahSpectralBands[j]);
                VRTDataset *poVDS = poShared;
                if (m_anInputBands.empty() || j == 0)
                {
                    poVDS = new VRTDataset(poSrcBand->GetXSize(),
                                           poSrcBand->GetYSize());
                    m_apoVRTDS.push_back(poVDS);
                    if (!m_anInputBands.empty())
                        poShared = poVDS;
                }
                int nWrapperBand = 1;
                if (!m_anInputBands.empty())
                {
                    m_anInputBands[j] = static_cast<int>(j) + 1;
                    nWrapperBand = static_cast<int>(j) + 1;
                }
                poVDS->AddBand(poSrcBand->GetRasterDataType(), nullptr);
                auto *poVRTBand = dynamic_cast<VRTSourcedRasterBand *>(
                    poVDS->GetRasterBand(nWrapperBand));
                if (poVRTBand == nullptr)
                    return QE_Failure;
                poVRTBand->SetNoDataValue(m_psOptions->dfNoData);
                const char *pszNBits =
                    poSrcBand->GetMetadataItem("NBITS", "IMAGE_STRUCTURE");
                if (pszNBits != nullptr)
                    poVRTBand->SetMetadataItem("NBITS", pszNBits,
                                               "IMAGE_STRUCTURE");
                auto *poSource = new VRTSimpleSource();
                poVRTBand->ConfigureSource(
                    poSource, poSrcBand, FALSE, 0, 0, poSrcBand->GetXSize(),
                    poSrcBand->GetYSize(), 0, 0, poSrcBand->GetXSize(),
                    poSrcBand->GetYSize());
                poVRTBand->AddSource(poSource);
                m_ahSpectralBands[j] = VOXARasterBand::ToHandle(poVRTBand);
            }
        }
    }

    int nThreads = m_psOptions->nThreads;
    if (nThreads == -1)
        nThreads = QOXGetNumCPUs();
    else if (nThreads == 0)
    {
        const char *pszThreads = QOXGetConfigOption("VOXA_NUM_THREADS", nullptr);
        if (pszThreads == nullptr)
            nThreads = 0;
        else if (EQUAL(pszThreads, "ALL_CPUS"))
            nThreads = QOXGetNumCPUs();
        else
            nThreads = std::max(0, std::min(128, atoi(pszThreads)));
    }
    if (nThreads > 1)
    {
        QOXDebug("PANSHARPEN", "Using %d threads", nThreads);
        auto *poPool = new QOXWorkerThreadPool();
        if (poPool->Setup(nThreads, nullptr, nullptr))
            m_poThreadPool = poPool;
        else
            delete poPool;
    }

    const char *pszResampling = nullptr;
    switch (m_psOptions->eResampleAlg)
    {
        case VRIO_NearestNeighbour:
            break;
        case VRIO_Bilinear:
            pszResampling = "BILINEAR";
            break;
        case VRIO_Cubic:
            pszResampling = "CUBIC";
            break;
        case VRIO_CubicSpline:
            pszResampling = "CUBICSPLINE";
            break;
        case VRIO_Lanczos:
            pszResampling = "LANCZOS";
            break;
        case VRIO_Average:
            pszResampling = "AVERAGE";
            break;
        case VRIO_Mode:
            pszResampling = "MODE";
            break;
        case VRIO_Gauss:
            pszResampling = "GAUSS";
            break;
        case VRIO_RMS:
            pszResampling = "RMS";
            break;
        default:
            pszResampling = "UNKNOWN";
            break;
    }
    if (pszResampling != nullptr)
    {
        int nRadius = 0;
        if (VOXAGetResampleFunction(pszResampling, &nRadius) != nullptr)
            m_nKernelRadius = nRadius;
    }
    return QE_None;
}

/* ------------------------------------------------------------------------ */
/*      Fusion kernels                                                     */
/* ------------------------------------------------------------------------ */

namespace
{

template <class T> struct IntLimit
{
};
template <> struct IntLimit<uint8_t>
{
    static constexpr double dfMax = 255.0;
};
template <> struct IntLimit<uint16_t>
{
    static constexpr double dfMax = 65535.0;
};
template <> struct IntLimit<double>
{
    static constexpr double dfMax = std::numeric_limits<double>::max();
};

/* Rounding to the nearest integer (halves up) and clamping into T; NaN
 * gives 0. Float64 passes through. */
template <class T> inline T ClampAndRound(double f)
{
    if (std::isnan(f))
        return 0;
    const double t = f + 0.5;
    if (t > IntLimit<T>::dfMax)
        return static_cast<T>(IntLimit<T>::dfMax);
    if (t < 0)
        return 0;
    return static_cast<T>(t);
}
template <> inline double ClampAndRound<double>(double f)
{
    return f;
}

/* A working value into the output type. */
template <class WorkT, class OutT> inline OutT ConvertOut(WorkT v)
{
    return static_cast<OutT>(v);
}
template <> inline uint8_t ConvertOut<uint16_t, uint8_t>(uint16_t v)
{
    return static_cast<uint8_t>(std::min<uint16_t>(v, 255));
}
template <> inline uint8_t ConvertOut<double, uint8_t>(double v)
{
    return ClampAndRound<uint8_t>(v);
}
template <> inline uint16_t ConvertOut<double, uint16_t>(double v)
{
    return ClampAndRound<uint16_t>(v);
}

struct FusionArgs
{
    const VOXAPansharpenOptions *psOptions;
    size_t nValues;      // pixels of this run
    size_t nBandValues;  // distance between planes
    int nMaxValue;       // bit-depth limit, 0 for none
};

template <class WorkT, class OutT, bool bHasBitDepth>
void WeightedBrovey(const FusionArgs &a, const WorkT *pPan,
                    const WorkT *pUpsampled, OutT *pOut)
{
    const VOXAPansharpenOptions *o = a.psOptions;
    const double *padfWeights = o->padfWeights;
    const int nIn = o->nInputSpectralBands;
    const int nOut = o->nOutPansharpenedBands;
    const WorkT nMax = static_cast<WorkT>(a.nMaxValue);
    for (size_t j = 0; j < a.nValues; j++)
    {
        double dfPseudo = 0;
        for (int i = 0; i < nIn; i++)
            dfPseudo += padfWeights[i] * pUpsampled[i * a.nBandValues + j];
        const double dfFactor = dfPseudo != 0.0 ? pPan[j] / dfPseudo : 0.0;
        for (int i = 0; i < nOut; i++)
        {
            const double f =
                pUpsampled[o->panOutPansharpenedBands[i] * a.nBandValues + j] *
                dfFactor;
            WorkT v = ClampAndRound<WorkT>(f);
            if (bHasBitDepth && v > nMax)
                v = nMax;
            pOut[i * a.nBandValues + j] = ConvertOut<WorkT, OutT>(v);
        }
    }
}

/* Same values as WeightedBrovey for weights >= 0 and equal working and
 * output types: the fused value cannot be negative, so the rounding only
 * clamps at the top. */
template <class T>
void WeightedBroveyPositiveWeights(const FusionArgs &a, const T *pPan,
                                   const T *pUpsampled, T *pOut)
{
    const VOXAPansharpenOptions *o = a.psOptions;
    const double *padfWeights = o->padfWeights;
    const int nIn = o->nInputSpectralBands;
    const int nOut = o->nOutPansharpenedBands;
    const double dfLimit =
        a.nMaxValue != 0 ? static_cast<double>(a.nMaxValue) : IntLimit<T>::dfMax;
    for (size_t j = 0; j < a.nValues; j++)
    {
        double dfPseudo = 0;
        for (int i = 0; i < nIn; i++)
            dfPseudo += padfWeights[i] * pUpsampled[i * a.nBandValues + j];
        const double dfFactor = dfPseudo != 0.0 ? pPan[j] / dfPseudo : 0.0;
        for (int i = 0; i < nOut; i++)
        {
            const double f =
                pUpsampled[o->panOutPansharpenedBands[i] * a.nBandValues + j] *
                dfFactor;
            pOut[i * a.nBandValues + j] =
                f > dfLimit ? static_cast<T>(dfLimit) : static_cast<T>(f + 0.5);
        }
    }
}

template <class WorkT, class OutT>
void WeightedBroveyWithNoData(const FusionArgs &a, const WorkT *pPan,
                              const WorkT *pUpsampled, OutT *pOut)
{
    const VOXAPansharpenOptions *o = a.psOptions;
    const double *padfWeights = o->padfWeights;
    const int nIn = o->nInputSpectralBands;
    const int nOut = o->nOutPansharpenedBands;
    const WorkT nMax = static_cast<WorkT>(a.nMaxValue);
    const WorkT noData = ClampAndRound<WorkT>(o->dfNoData);
    const OutT noDataOut = ConvertOut<WorkT, OutT>(noData);
    WorkT validValue;
    if (std::numeric_limits<WorkT>::is_integer)
        validValue = noData == 0 ? static_cast<WorkT>(1)
                                 : static_cast<WorkT>(noData - 1);
    else
        validValue = static_cast<WorkT>(noData + 0.00001);
    for (size_t j = 0; j < a.nValues; j++)
    {
        double dfPseudo = 0;
        bool bNoData = false;
        for (int i = 0; i < nIn; i++)
        {
            const WorkT v = pUpsampled[i * a.nBandValues + j];
            if (v == noData)
            {
                bNoData = true;
                break;
            }
            dfPseudo += padfWeights[i] * v;
        }
        if (!bNoData && (dfPseudo == 0.0 || pPan[j] == noData))
            bNoData = true;
        if (bNoData)
        {
            for (int i = 0; i < nOut; i++)
                pOut[i * a.nBandValues + j] = noDataOut;
            continue;
        }
        const double dfFactor = pPan[j] / dfPseudo;
        for (int i = 0; i < nOut; i++)
        {
            const double f =
                pUpsampled[o->panOutPansharpenedBands[i] * a.nBandValues + j] *
                dfFactor;
            WorkT v = ClampAndRound<WorkT>(f);
            if (std::numeric_limits<WorkT>::is_integer && nMax != 0 && v > nMax)
                v = nMax;
            if (v == noData)
                v = validValue;
            pOut[i * a.nBandValues + j] = ConvertOut<WorkT, OutT>(v);
        }
    }
}

/* The kernel of a working type and an output type. */
template <class WorkT, class OutT>
void RunKernel(const FusionArgs &a, bool bPositiveWeights, const WorkT *pPan,
               const WorkT *pUpsampled, OutT *pOut)
{
    if (a.psOptions->bHasNoData)
        WeightedBroveyWithNoData<WorkT, OutT>(a, pPan, pUpsampled, pOut);
    else if (std::is_same<WorkT, OutT>::value &&
             std::numeric_limits<WorkT>::is_integer && bPositiveWeights)
        WeightedBroveyPositiveWeights<WorkT>(
            a, pPan, pUpsampled, reinterpret_cast<WorkT *>(pOut));
    else if (std::numeric_limits<WorkT>::is_integer && a.nMaxValue != 0)
        WeightedBrovey<WorkT, OutT, true>(a, pPan, pUpsampled, pOut);
    else
        WeightedBrovey<WorkT, OutT, false>(a, pPan, pUpsampled, pOut);
}

template <class WorkT> struct FusionJob
{
    FusionArgs sArgs;
    bool bPositiveWeights;
    const WorkT *pPan;
    const WorkT *pUpsampled;
    void *pOut;
    VOXADataType eOutType;
    size_t nOutOffset;  // in values
    QOXErr eErr;
};

template <class WorkT> void RunFusionJob(void *pData)
{
    auto *psJob = static_cast<FusionJob<WorkT> *>(pData);
    psJob->eErr = QE_None;
    switch (psJob->eOutType)
    {
        case VDT_Byte:
            RunKernel<WorkT, uint8_t>(
                psJob->sArgs, psJob->bPositiveWeights, psJob->pPan,
                psJob->pUpsampled,
                static_cast<uint8_t *>(psJob->pOut) + psJob->nOutOffset);
            break;
        case VDT_UInt16:
            RunKernel<WorkT, uint16_t>(
                psJob->sArgs, psJob->bPositiveWeights, psJob->pPan,
                psJob->pUpsampled,
                static_cast<uint16_t *>(psJob->pOut) + psJob->nOutOffset);
            break;
        case VDT_Float64:
            RunKernel<WorkT, double>(
                psJob->sArgs, psJob->bPositiveWeights, psJob->pPan,
                psJob->pUpsampled,
                static_cast<double *>(psJob->pOut) + psJob->nOutOffset);
            break;
        default:
            QOXError(QE_Failure, QOXE_Unsupported,
                     "eBufDataType not supported");
            psJob->eErr = QE_Failure;
            break;
    }
}

/* Lines [a, b) of job j of n over H lines. */
inline void JobLines(size_t j, size_t n, size_t H, size_t &a, size_t &b)
{
    a = j * H / n;
    b = (j + 1) * H / n;
}

struct ResampleJob
{
    VOXADataset *poMEMDS;
    int nXOff, nYOff, nXSize, nYSize;
    double dfXOff, dfYOff, dfXSize, dfYSize;
    void *pBuffer;
    int nBufXSize, nBufYSize;
    VOXADataType eType;
    int nBands;
    int64_t nBandSpace;
    VOXARIOResampleAlg eResampleAlg;
    QOXErr eErr;
};

void RunResampleJob(void *pData)
{
    auto *psJob = static_cast<ResampleJob *>(pData);
    VOXARasterIOExtraArg sExtraArg;
    INIT_RASTERIO_EXTRA_ARG(sExtraArg);
    sExtraArg.eResampling = psJob->eResampleAlg;
    sExtraArg.bFloatWindowValid = TRUE;
    sExtraArg.dfWinXOff = psJob->dfXOff;
    sExtraArg.dfWinYOff = psJob->dfYOff;
    sExtraArg.dfWinXSize = psJob->dfXSize;
    sExtraArg.dfWinYSize = psJob->dfYSize;
    psJob->eErr = psJob->poMEMDS->RasterIO(
        VF_Read, psJob->nXOff, psJob->nYOff, psJob->nXSize, psJob->nYSize,
        psJob->pBuffer, psJob->nBufXSize, psJob->nBufYSize, psJob->eType,
        psJob->nBands, nullptr, 0, 0, psJob->nBandSpace, &sExtraArg);
}

/* Values above the bit depth (cubic-like kernels overshoot) back to the
 * maximum. */
template <class T>
void ClampOvershoot(T *pValues, size_t nValues, int nBitDepth)
{
    const T nMax = static_cast<T>((1U << nBitDepth) - 1);
    for (size_t i = 0; i < nValues; i++)
        if (pValues[i] > nMax)
            pValues[i] = nMax;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Operation: one region                                              */
/* ------------------------------------------------------------------------ */

namespace
{

template <class WorkT>
QOXErr FuseRegion(const VOXAPansharpenOptions *psOptions,
                  bool bPositiveWeights, QOXWorkerThreadPool *poPool,
                  int nTasks, const WorkT *pPan, const WorkT *pUpsampled,
                  void *pOut, VOXADataType eOutType, int nXSize, int nYSize,
                  int nMaxValue)
{
    const size_t nBandValues = static_cast<size_t>(nXSize) * nYSize;
    FusionJob<WorkT> sTemplate;
    sTemplate.sArgs.psOptions = psOptions;
    sTemplate.sArgs.nValues = nBandValues;
    sTemplate.sArgs.nBandValues = nBandValues;
    sTemplate.sArgs.nMaxValue = nMaxValue;
    sTemplate.bPositiveWeights = bPositiveWeights;
    sTemplate.pPan = pPan;
    sTemplate.pUpsampled = pUpsampled;
    sTemplate.pOut = pOut;
    sTemplate.eOutType = eOutType;
    sTemplate.nOutOffset = 0;
    sTemplate.eErr = QE_None;
    if (nTasks <= 1 || poPool == nullptr)
    {
        RunFusionJob<WorkT>(&sTemplate);
        return sTemplate.eErr;
    }
    std::vector<FusionJob<WorkT>> asJobs(nTasks, sTemplate);
    std::vector<void *> apData;
    for (int j = 0; j < nTasks; j++)
    {
        size_t a, b;
        JobLines(j, nTasks, nYSize, a, b);
        const size_t nOff = a * nXSize;
        asJobs[j].sArgs.nValues = (b - a) * nXSize;
        asJobs[j].pPan = pPan + nOff;
        asJobs[j].pUpsampled = pUpsampled + nOff;
        asJobs[j].nOutOffset = nOff;
        apData.push_back(&asJobs[j]);
    }
    poPool->SubmitJobs(RunFusionJob<WorkT>, apData);
    poPool->WaitCompletion(0);
    for (const auto &sJob : asJobs)
        if (sJob.eErr != QE_None)
            return QE_Failure;
    return QE_None;
}

}  // namespace

QOXErr VOXAPansharpenOperation::ProcessRegion(int nXOff, int nYOff,
                                              int nXSize, int nYSize,
                                              void *pDataBuf,
                                              VOXADataType eBufDataType)
{
    if (m_psOptions == nullptr)
        return QE_Failure;
    VALIDATE_POINTER1(pDataBuf, "VOXAPansharpenOperation::ProcessRegion",
                      QE_Failure);
    if (nXSize <= 0 || nYSize <= 0)
        return QE_Failure;

    VOXARasterBand *poPanchro =
        VOXARasterBand::FromHandle(m_psOptions->hPanchroBand);
    const VOXADataType ePanType = poPanchro->GetRasterDataType();
    const VOXADataType eWorkType =
        (ePanType == VDT_Byte || ePanType == VDT_UInt16) ? ePanType
                                                          : VDT_Float64;
    const int nDTSize = VOXAGetDataTypeSizeBytes(eWorkType);
    const int nSpectral = m_psOptions->nInputSpectralBands;
    const size_t nBandValues = static_cast<size_t>(nXSize) * nYSize;

    struct Buffers
    {
        void *pUpsampled = nullptr;
        void *pPan = nullptr;
        void *pExtract = nullptr;
        void *pTemp = nullptr;
        ~Buffers()
        {
            VUQFree(pUpsampled);
            VUQFree(pPan);
            VUQFree(pExtract);
            VUQFree(pTemp);
        }
    } B;
    B.pUpsampled = VUQ_MALLOC3_VERBOSE(nBandValues, nSpectral, nDTSize);
    B.pPan = VUQ_MALLOC2_VERBOSE(nBandValues, nDTSize);
    if (B.pUpsampled == nullptr || B.pPan == nullptr)
        return QE_Failure;

    if (poPanchro->RasterIO(VF_Read, nXOff, nYOff, nXSize, nYSize, B.pPan,
                            nXSize, nYSize, eWorkType, 0, 0,
                            nullptr) != QE_None)
        return QE_Failure;

    const int nTasks =
        m_poThreadPool == nullptr
            ? 0
            : std::min(m_poThreadPool->GetThreadCount(), nYSize);

    VOXARasterBand *poS0 = VOXARasterBand::FromHandle(m_ahSpectralBands[0]);
    const int nSpecXSize = poS0->GetXSize();
    const int nSpecYSize = poS0->GetYSize();
    const double dfRatioX =
        static_cast<double>(poPanchro->GetXSize()) / nSpecXSize;
    const double dfRatioY =
        static_cast<double>(poPanchro->GetYSize()) / nSpecYSize;
    double dfXOff = (nXOff + m_psOptions->dfMSShiftX) / dfRatioX;
    double dfYOff = (nYOff + m_psOptions->dfMSShiftY) / dfRatioY;
    const double dfXSize = nXSize / dfRatioX;
    const double dfYSize = nYSize / dfRatioY;
    if (dfXOff + dfXSize > nSpecXSize)
        dfXOff = nSpecXSize - dfXSize;
    if (dfYOff + dfYSize > nSpecYSize)
        dfYOff = nSpecYSize - dfYSize;
    // Windows that no raster I/O could serve are refused here, before the
    // integer conversions.
    if (!(dfXOff > -1e9 && dfXOff < 1e9 && dfYOff > -1e9 && dfYOff < 1e9))
        return QE_Failure;
    const int nSpectralXOff = static_cast<int>(dfXOff);
    const int nSpectralYOff = static_cast<int>(dfYOff);
    const int nSpectralXSize =
        std::max(1, static_cast<int>(0.49999 + dfXSize));
    const int nSpectralYSize =
        std::max(1, static_cast<int>(0.49999 + dfYSize));

    VOXARasterIOExtraArg sExtraArg;
    INIT_RASTERIO_EXTRA_ARG(sExtraArg);
    sExtraArg.eResampling = m_psOptions->eResampleAlg;
    sExtraArg.bFloatWindowValid = TRUE;
    sExtraArg.dfWinXOff = dfXOff;
    sExtraArg.dfWinYOff = dfYOff;
    sExtraArg.dfWinXSize = dfXSize;
    sExtraArg.dfWinYSize = dfYSize;

    std::vector<int> anBands = m_anInputBands;
    // Reads a window of every spectral band, plane after plane.
    auto ReadSpectral = [&](int nX, int nY, int nW, int nH, void *pBuf,
                            int nBufX, int nBufY,
                            VOXARasterIOExtraArg *psExtra) -> QOXErr
    {
        const int64_t nPlane = static_cast<int64_t>(nBufX) * nBufY * nDTSize;
        if (!anBands.empty())
            return poS0->GetDataset()->RasterIO(
                VF_Read, nX, nY, nW, nH, pBuf, nBufX, nBufY, eWorkType,
                static_cast<int>(anBands.size()), anBands.data(), 0, 0, 0,
                psExtra);
        for (int i = 0; i < nSpectral; i++)
        {
            const QOXErr eErr =
                VOXARasterBand::FromHandle(m_ahSpectralBands[i])
                    ->RasterIO(VF_Read, nX, nY, nW, nH,
                               static_cast<uint8_t *>(pBuf) + i * nPlane,
                               nBufX, nBufY, eWorkType, 0, 0, psExtra);
            if (eErr != QE_None)
                return eErr;
        }
        return QE_None;
    };

    if (nSpectralXSize < nXSize && nSpectralYSize < nYSize &&
        m_psOptions->eResampleAlg != VRIO_NearestNeighbour && nYSize > 1)
    {
        // Upsample from an in-memory extract with a margin of the kernel
        // radius, so that the work can be split into line bands.
        const int R = m_nKernelRadius;
        auto Extract = [R](int nOff, int nSize, int nFull, int &nEOff,
                           int &nESize)
        {
            nEOff = std::max(0, nOff - R);
            nESize = nOff - R < 0 ? nOff + nSize + R + 1 : nSize + 2 * R + 1;
            if (nEOff + nESize > nFull)
                nESize = nFull - nEOff;
        };
        int nXOffExtract, nXSizeExtract, nYOffExtract, nYSizeExtract;
        Extract(nSpectralXOff, nSpectralXSize, nSpecXSize, nXOffExtract,
                nXSizeExtract);
        Extract(nSpectralYOff, nSpectralYSize, nSpecYSize, nYOffExtract,
                nYSizeExtract);
        if (nXSizeExtract <= 0 || nYSizeExtract <= 0)
            return QE_Failure;
        B.pExtract = VUQ_MALLOC3_VERBOSE(
            static_cast<size_t>(nXSizeExtract) * nYSizeExtract, nSpectral,
            nDTSize);
        if (B.pExtract == nullptr)
            return QE_Failure;
        if (ReadSpectral(nXOffExtract, nYOffExtract, nXSizeExtract,
                         nYSizeExtract, B.pExtract, nXSizeExtract,
                         nYSizeExtract, nullptr) != QE_None)
            return QE_Failure;

        std::unique_ptr<MEMDataset> poMEMDS(MEMDataset::Create(
            "", nXSizeExtract, nYSizeExtract, 0, eWorkType, nullptr));
        if (poMEMDS == nullptr)
            return QE_Failure;
        const size_t nExtractPlane =
            static_cast<size_t>(nXSizeExtract) * nYSizeExtract * nDTSize;
        for (int i = 0; i < nSpectral; i++)
        {
            char szPtr[32] = {};
            const int nLen = QOXPrintPointer(
                szPtr,
                static_cast<uint8_t *>(B.pExtract) + i * nExtractPlane,
                sizeof(szPtr));
            szPtr[std::min<int>(nLen, sizeof(szPtr) - 1)] = '\0';
            char **papszOptions = nullptr;
            papszOptions = QSLSetNameValue(papszOptions, "DATAPOINTER", szPtr);
            papszOptions = QSLSetNameValue(papszOptions, "PIXELOFFSET",
                                           std::to_string(nDTSize).c_str());
            papszOptions = QSLSetNameValue(
                papszOptions, "LINEOFFSET",
                std::to_string(static_cast<int64_t>(nXSizeExtract) * nDTSize)
                    .c_str());
            const QOXErr eErr = poMEMDS->AddBand(eWorkType, papszOptions);
            QSLDestroy(papszOptions);
            if (eErr != QE_None)
                return QE_Failure;
            VOXARasterBand *poMEMBand = poMEMDS->GetRasterBand(i + 1);
            const char *pszNBits =
                VOXARasterBand::FromHandle(m_ahSpectralBands[i])
                    ->GetMetadataItem("NBITS", "IMAGE_STRUCTURE");
            if (pszNBits != nullptr)
                poMEMBand->SetMetadataItem("NBITS", pszNBits,
                                           "IMAGE_STRUCTURE");
            if (m_psOptions->bHasNoData)
                poMEMBand->SetNoDataValue(m_psOptions->dfNoData);
        }

        if (nTasks <= 1)
        {
            sExtraArg.dfWinXOff = dfXOff - nXOffExtract;
            sExtraArg.dfWinYOff = dfYOff - nYOffExtract;
            if (poMEMDS->RasterIO(VF_Read, nSpectralXOff - nXOffExtract,
                                  nSpectralYOff - nYOffExtract,
                                  nSpectralXSize, nSpectralYSize,
                                  B.pUpsampled, nXSize, nYSize, eWorkType,
                                  nSpectral, nullptr, 0, 0, 0,
                                  &sExtraArg) != QE_None)
                return QE_Failure;
        }
        else
        {
            // Masks are made now, on this thread, not by concurrent jobs.
            for (int i = 0; i < nSpectral; i++)
                poMEMDS->GetRasterBand(i + 1)->GetMaskFlags();
            std::vector<ResampleJob> asJobs(nTasks);
            std::vector<void *> apData;
            for (int j = 0; j < nTasks; j++)
            {
                size_t a, b;
                JobLines(j, nTasks, nYSize, a, b);
                ResampleJob &s = asJobs[j];
                s.poMEMDS = poMEMDS.get();
                s.dfXOff = dfXOff - nXOffExtract;
                s.dfYOff = (nYOff + m_psOptions->dfMSShiftY + a) / dfRatioY -
                           nYOffExtract;
                s.dfXSize = dfXSize;
                s.dfYSize = (b - a) / dfRatioY;
                if (s.dfXOff + s.dfXSize > nXSizeExtract)
                    s.dfXOff = nXSizeExtract - s.dfXSize;
                if (s.dfYOff + s.dfYSize > nYSizeExtract)
                    s.dfYOff = nYSizeExtract - s.dfYSize;
                s.nXOff = static_cast<int>(s.dfXOff);
                s.nYOff = static_cast<int>(s.dfYOff);
                s.nXSize = std::max(1, static_cast<int>(0.4999 + s.dfXSize));
                s.nYSize = std::max(1, static_cast<int>(0.4999 + s.dfYSize));
                s.pBuffer =
                    static_cast<uint8_t *>(B.pUpsampled) + a * nXSize * nDTSize;
                s.nBufXSize = nXSize;
                s.nBufYSize = static_cast<int>(b - a);
                s.eType = eWorkType;
                s.nBands = nSpectral;
                s.nBandSpace = static_cast<int64_t>(nBandValues) * nDTSize;
                s.eResampleAlg = m_psOptions->eResampleAlg;
                s.eErr = QE_None;
                apData.push_back(&s);
            }
            m_poThreadPool->SubmitJobs(RunResampleJob, apData);
            m_poThreadPool->WaitCompletion(0);
            for (const auto &s : asJobs)
                if (s.eErr != QE_None)
                    return QE_Failure;
        }
        poMEMDS.reset();
        VUQFree(B.pExtract);
        B.pExtract = nullptr;
    }
    else
    {
        if (ReadSpectral(nSpectralXOff, nSpectralYOff, nSpectralXSize,
                         nSpectralYSize, B.pUpsampled, nXSize, nYSize,
                         &sExtraArg) != QE_None)
            return QE_Failure;
    }

    const int nBitDepth = m_psOptions->nBitDepth;
    if (nBitDepth != 0 && (m_psOptions->eResampleAlg == VRIO_Cubic ||
                           m_psOptions->eResampleAlg == VRIO_CubicSpline ||
                           m_psOptions->eResampleAlg == VRIO_Lanczos))
    {
        for (int i = 0; i < nSpectral; i++)
        {
            const char *pszNBits =
                VOXARasterBand::FromHandle(m_ahSpectralBands[i])
                    ->GetMetadataItem("NBITS", "IMAGE_STRUCTURE");
            const int nBandBits = pszNBits ? atoi(pszNBits) : 0;
            if (nBandBits >= nBitDepth)
                continue;
            uint8_t *pPlane =
                static_cast<uint8_t *>(B.pUpsampled) + i * nBandValues * nDTSize;
            if (eWorkType == VDT_Byte)
                ClampOvershoot(pPlane, nBandValues, nBitDepth);
            else if (eWorkType == VDT_UInt16)
                ClampOvershoot(reinterpret_cast<uint16_t *>(pPlane),
                               nBandValues, nBitDepth);
        }
    }
    const int nMaxValue =
        nBitDepth != 0 ? static_cast<int>((1U << nBitDepth) - 1) : 0;

    void *pOut = pDataBuf;
    VOXADataType eOutType = eBufDataType;
    const size_t nOutValues =
        nBandValues * std::max(m_psOptions->nOutPansharpenedBands, 0);
    if (eBufDataType != VDT_Byte && eBufDataType != VDT_UInt16)
    {
        if (nOutValues == 0)
            return QE_Failure;
        B.pTemp = VUQ_MALLOC2_VERBOSE(nOutValues, sizeof(double));
        if (B.pTemp == nullptr)
            return QE_Failure;
        pOut = B.pTemp;
        eOutType = VDT_Float64;
    }

    QOXErr eErr;
    if (eWorkType == VDT_Byte)
        eErr = FuseRegion(m_psOptions, m_bPositiveWeights, m_poThreadPool,
                          nTasks, static_cast<const uint8_t *>(B.pPan),
                          static_cast<const uint8_t *>(B.pUpsampled), pOut,
                          eOutType, nXSize, nYSize, nMaxValue);
    else if (eWorkType == VDT_UInt16)
        eErr = FuseRegion(m_psOptions, m_bPositiveWeights, m_poThreadPool,
                          nTasks, static_cast<const uint16_t *>(B.pPan),
                          static_cast<const uint16_t *>(B.pUpsampled), pOut,
                          eOutType, nXSize, nYSize, nMaxValue);
    else
        eErr = FuseRegion(m_psOptions, m_bPositiveWeights, m_poThreadPool,
                          nTasks, static_cast<const double *>(B.pPan),
                          static_cast<const double *>(B.pUpsampled), pOut,
                          eOutType, nXSize, nYSize, 0);
    if (eErr != QE_None)
        return eErr;

    if (B.pTemp != nullptr)
    {
        const int nOutSize = VOXAGetDataTypeSizeBytes(eBufDataType);
        VOXACopyWords64(B.pTemp, VDT_Float64, sizeof(double), pDataBuf,
                        eBufDataType, nOutSize,
                        static_cast<int64_t>(nOutValues));
    }
    return QE_None;
}

/* ------------------------------------------------------------------------ */
/*      Flat functions                                                     */
/* ------------------------------------------------------------------------ */

VOXAPansharpenOperationH
VOXACreatePansharpenOperation(const VOXAPansharpenOptions *psOptions)
{
    VALIDATE_POINTER1(psOptions, "VOXACreatePansharpenOperation", nullptr);
    auto *poOp = new VOXAPansharpenOperation();
    if (poOp->Initialize(psOptions) != QE_None)
    {
        delete poOp;
        return nullptr;
    }
    return poOp;
}

void VOXADestroyPansharpenOperation(VOXAPansharpenOperationH hOp)
{
    delete static_cast<VOXAPansharpenOperation *>(hOp);
}

QOXErr VOXAPansharpenProcessRegion(VOXAPansharpenOperationH hOp, int nXOff,
                                   int nYOff, int nXSize, int nYSize,
                                   void *pDataBuf, VOXADataType eBufDataType)
{
    VALIDATE_POINTER1(hOp, "VOXAPansharpenProcessRegion", QE_Failure);
    return static_cast<VOXAPansharpenOperation *>(hOp)->ProcessRegion(
        nXOff, nYOff, nXSize, nYSize, pDataBuf, eBufDataType);
}
