/*
 * qox_progress.cpp: the do-nothing, terminal and scaling progress functions.
 */
#include "qox_progress.h"

#include "qox_conv.h"

#include <cmath>
#include <mutex>

namespace
{

struct VOXAScaledProgressInfo
{
    VOXAProgressCallback pfnProgress;
    void *pData;
    double dfMin;
    double dfMax;
};

// The terminal line is shared by the whole process; the mutex only keeps
// two callers from interleaving their dots.
std::mutex gTermProgressMutex;
int gnTermProgressLastTick = -1;

// The integer part of fraction * 40, clamped to 0..40; a NaN counts as 0.
int VOXATermProgressTick(double dfComplete)
{
    const double dfTicks = dfComplete * 40.0;
    if (!(dfTicks > 0.0))
        return 0;
    if (dfTicks >= 40.0)
        return 40;
    return static_cast<int>(dfTicks);
}

}  // namespace

int QOX_STDCALL VOXADummyProgress(double, const char *, void *)
{
    return TRUE;
}

int QOX_STDCALL VOXATermProgress(double dfComplete, const char *, void *)
{
    const int nThisTick = VOXATermProgressTick(dfComplete);

    std::lock_guard<std::mutex> oLock(gTermProgressMutex);

    // Going back after a finished (or nearly finished) line starts a new one.
    if (nThisTick < gnTermProgressLastTick && gnTermProgressLastTick >= 39)
        gnTermProgressLastTick = -1;

    if (nThisTick <= gnTermProgressLastTick)
        return TRUE;

    while (gnTermProgressLastTick < nThisTick)
    {
        ++gnTermProgressLastTick;
        if (gnTermProgressLastTick % 4 == 0)
            fprintf(stdout, "%d", (gnTermProgressLastTick / 4) * 10);
        else
            fprintf(stdout, ".");
    }

    if (nThisTick == 40)
        fprintf(stdout, " - done.\n");
    else
        fflush(stdout);

    return TRUE;
}

int QOX_STDCALL VOXAScaledProgress(double dfComplete, const char *pszMessage,
                                   void *pData)
{
    const VOXAScaledProgressInfo *psInfo =
        static_cast<const VOXAScaledProgressInfo *>(pData);
    if (psInfo == nullptr)
        return TRUE;
    return psInfo->pfnProgress(psInfo->dfMin + dfComplete * (psInfo->dfMax -
                                                             psInfo->dfMin),
                               pszMessage, psInfo->pData);
}

void *VOXACreateScaledProgress(double dfMin, double dfMax,
                               VOXAProgressCallback pfnProgress, void *pData)
{
    if (pfnProgress == nullptr || pfnProgress == VOXADummyProgress)
        return nullptr;

    VOXAScaledProgressInfo *psInfo = static_cast<VOXAScaledProgressInfo *>(
        QOXCalloc(1, sizeof(VOXAScaledProgressInfo)));

    // A zero-width range would make every sub-step report the same value.
    if (std::fabs(dfMin - dfMax) < 1e-7)
        dfMax = dfMin + 0.01;

    psInfo->pfnProgress = pfnProgress;
    psInfo->pData = pData;
    psInfo->dfMin = dfMin;
    psInfo->dfMax = dfMax;
    return psInfo;
}

void VOXADestroyScaledProgress(void *pData)
{
    VUQFree(pData);
}
