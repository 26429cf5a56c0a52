/*
 * voxa_warp_p.h: what the warp kernel, its row workers, its thread runner
 * and the warp operation share inside the library (and with the tests).
 */
#ifndef VOXA_WARP_P_H_INCLUDED
#define VOXA_WARP_P_H_INCLUDED

#include "voxawarper.h"

#include <condition_variable>
#include <functional>
#include <mutex>

/** Source density below which a source pixel does not contribute: the
 * 32-bit float nearest to 1e-9. */
constexpr double VWK_SRC_DENSITY_THRESHOLD = static_cast<double>(1e-9f);
/** Band density below which a sampled band is left alone. */
constexpr double VWK_BAND_DENSITY_THRESHOLD = 1e-10;

struct VWKJob;
typedef int (*VWKProgressFunc)(VWKJob *psJob);
typedef void (*VWKRowWorker)(void *pJob);

/** One job of one kernel run: a contiguous band of destination rows. */
struct VWKJob
{
    std::mutex *pMutex = nullptr;
    std::condition_variable *pCond = nullptr;
    int *pnCounter = nullptr;
    bool *pbStop = nullptr;
    VOXAWarpKernel *poWK = nullptr;
    int iYMin = 0;
    int iYMax = 0;
    VWKProgressFunc pfnProgress = nullptr;
    void *pTransformerArg = nullptr;
    VWKRowWorker pfnFunc = nullptr;
};

/* ---- Threads and runner ---- */

/** Never null; destroy with VWKDestroyThreadData. */
void *VWKCreateThreadData(QSLConstList papszWarpOptions,
                          VOXATransformerFunc pfnTransformer,
                          void *pTransformerArg);
void VWKDestroyThreadData(void *psThreadData);
QOXErr VWKRun(VOXAWarpKernel *poWK, const char *pszFuncName,
              VWKRowWorker pfnFunc);
QOXErr VWKRunInCallingThread(VOXAWarpKernel *poWK, VWKRowWorker pfnFunc);
/** Threads granted to the thread data (0: runs happen in the caller). */
int VWKThreadDataMaxThreads(void *psThreadData);
/** Runs fnJob(0) .. fnJob(nJobs - 1) on the thread data's workers and
 * waits for them; false, with nothing run, without at least two workers
 * or two jobs. Not while a kernel of the same thread data runs. */
bool VWKRunInWorkers(void *psThreadData, int nJobs,
                     const std::function<void(int)> &fnJob);
/** Touches every page of a fresh buffer from the thread data's workers, so
 * that its page faults are taken in parallel rather than by the serial
 * read that fills it; nothing without workers. Not while a kernel of the
 * same thread data runs. */
void VWKTouchPagesInWorkers(void *psThreadData, void *pBuffer,
                            size_t nBytes);

/* ---- Shared row helpers ---- */

bool VWKCheckAndComputeSrcOffsets(const VOXAWarpKernel *poWK,
                                  const int *pabSuccess, int iDstX,
                                  const double *padfX, const double *padfY,
                                  int64_t &iSrcOffset);
void VWKOverlayDensity(VOXAWarpKernel *poWK, int64_t iDstOffset,
                       double dfDensity);
void VWKRoundSourceCoords(int nDstXSize, double *padfX, double *padfY,
                          double *padfZ, int *pabSuccess,
                          double dfSrcCoordPrecision, double dfErrorThreshold,
                          VOXATransformerFunc pfnTransformer,
                          void *pTransformerArg, double dfDstXOff,
                          double dfDstY);

/* ---- Resampling ---- */

typedef double (*VWKFilterFuncType)(double);
typedef double (*VWKFilterFunc4ValuesType)(double *);
VWKFilterFuncType VWKFilterFunc(VOXAWarpResampling eResampleAlg);
VWKFilterFunc4ValuesType VWKFilterFunc4Values(VOXAWarpResampling eResample);
int VWKFilterRadius(VOXAWarpResampling eResampleAlg);

double VWKBilinearWeight(double dfX);
double VWKCubicWeight(double dfX);
double VWKBSplineWeight(double dfX);
double VWKLanczosWeight(double dfX);

bool VWKBilinearSample(const VOXAWarpKernel *poWK, int iBand, double dfSrcX,
                       double dfSrcY, double *pdfDensity, double *pdfReal,
                       double *pdfImag);
bool VWKCubicSample(const VOXAWarpKernel *poWK, int iBand, double dfSrcX,
                    double dfSrcY, double *pdfDensity, double *pdfReal,
                    double *pdfImag);
bool VWKCubicSampleReal(const VOXAWarpKernel *poWK, int iBand, double dfSrcX,
                        double dfSrcY, double *pdfDensity, double *pdfReal);

struct VWKResampleWork;
VWKResampleWork *VWKCreateResampleWork(const VOXAWarpKernel *poWK);
void VWKFreeResampleWork(VWKResampleWork *psWork);
/** Through the work record's sampler (filtered or Lanczos). */
bool VWKResample(const VOXAWarpKernel *poWK, int iBand, double dfSrcX,
                 double dfSrcY, double *pdfDensity, double *pdfReal,
                 double *pdfImag, VWKResampleWork *psWork);

/* ---- Pixel access ---- */

bool VWKGetPixelValue(const VOXAWarpKernel *poWK, int iBand,
                      int64_t iSrcOffset, double *pdfDensity,
                      double *pdfReal, double *pdfImag);
bool VWKGetPixelRow(const VOXAWarpKernel *poWK, int iBand, int64_t iSrcOffset,
                    int nHalfSrcLen, double *padfDensity, double *padfReal,
                    double *padfImag);
bool VWKSetPixelValue(VOXAWarpKernel *poWK, int iBand, int64_t iDstOffset,
                      double dfDensity, double dfReal, double dfImag);
bool VWKSetPixelValueReal(VOXAWarpKernel *poWK, int iBand, int64_t iDstOffset,
                          double dfDensity, double dfReal);

/* ---- Fast-path samplers (8-bit, signed and unsigned 16-bit, float) ---- */

/** Clamped and rounded to the element type; NaN gives 0 for integers. */
template <class T> T VWKClampRound(double v);
template <> float VWKClampRound<float>(double v);
template <class T>
bool VWKBilinearNoMasksSample(const VOXAWarpKernel *poWK, int iBand,
                              double dfSrcX, double dfSrcY, T *pValue);
template <class T>
bool VWKCubicNoMasksSample(const VOXAWarpKernel *poWK, int iBand,
                           double dfSrcX, double dfSrcY, T *pValue);
/** padfWeights: scratch of at least 1 + 2 * nXRadius doubles. */
template <class T>
bool VWKFilterNoMasksSample(const VOXAWarpKernel *poWK, int iBand,
                            double dfSrcX, double dfSrcY, T *pValue,
                            double *padfWeights);
/** 8-bit and unsigned 16-bit only; value and density left undivided. */
template <class T>
bool VWKCubicDensitySample(const VOXAWarpKernel *poWK, int iBand,
                           double dfSrcX, double dfSrcY, double *pdfDensity,
                           double *pdfValue);

/** Name and row worker of the fast path serving the kernel as it stands
 * (working type, method, masks), or null when none does. */
const char *VWKFindFastPath(const VOXAWarpKernel *poWK,
                            VWKRowWorker *ppfnWorker);

/* ---- Row workers ---- */

void VWKGeneralCaseThread(void *pData);
void VWKRealCaseThread(void *pData);
void VWKAverageOrModeThread(void *pData);

/** Sets bit iOffset of a bit mask; safe when two jobs share its word. */
inline void VWKSetBit(uint32_t *panMask, int64_t iOffset)
{
    __atomic_fetch_or(panMask + (iOffset >> 5),
                      static_cast<uint32_t>(1U << (iOffset & 31)),
                      __ATOMIC_RELAXED);
}
inline bool VWKTestBit(const uint32_t *panMask, int64_t iOffset)
{
    return (__atomic_load_n(panMask + (iOffset >> 5), __ATOMIC_RELAXED) &
            (1U << (iOffset & 31))) != 0;
}

#endif /* VOXA_WARP_P_H_INCLUDED */
