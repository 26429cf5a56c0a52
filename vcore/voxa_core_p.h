/*
 * voxa_core_p.h: what the dataset, the open road and the driver manager
 * share inside the library. Not installed.
 */
#ifndef VOXA_CORE_P_H_INCLUDED
#define VOXA_CORE_P_H_INCLUDED

#include "voxa_priv.h"

#include <map>
#include <set>
#include <string>
#include <tuple>

/* ------------------------------------------------------------------------ */
/*      Private state of a dataset                                          */
/* ------------------------------------------------------------------------ */

class VOXADataset::Private
{
  public:
    /* Read/write mutex, for datasets opened for update. */
    QOXMutex *hMutex = nullptr;
    std::map<int64_t, int> oMapThreadToMutexTakenCount{};
    enum
    {
        RW_MUTEX_STATE_UNKNOWN = 0,
        RW_MUTEX_STATE_ALLOWED = 1,
        RW_MUTEX_STATE_DISABLED = 2
    };
    int eStateReadWriteMutex = RW_MUTEX_STATE_UNKNOWN;

    /* Reading every feature of every layer at dataset level. */
    int nCurrentLayerIdx = 0;
    int nLayerCount = -1;
    int64_t nFeatureReadInLayer = 0;
    int64_t nFeatureReadInDataset = 0;
    int64_t nTotalFeaturesInLayer = -2;
    int64_t nTotalFeatures = -2;
    ZEKLayer *poCurrentLayer = nullptr;

    /* Caches of the WKT forms and of the old string forms. */
    char *m_pszWKTCached = nullptr;
    ZEKSpatialReference *m_poSRSCached = nullptr;
    char *m_pszWKTGCPCached = nullptr;
    ZEKSpatialReference *m_poSRSGCPCached = nullptr;

    /* When set, the read/write mutex is the parent's. */
    VOXADataset *poParentDataset = nullptr;

    bool m_bOverviewsEnabled = true;
};

/* ------------------------------------------------------------------------ */
/*      Registry of open and shared datasets                                */
/* ------------------------------------------------------------------------ */

/** The dataset shared by this thread's responsible id under that name and
 * access (a read-only request also takes one shared for update), with one
 * more reference; null when none. */
VOXADataset *VOXAFindSharedDatasetAndReference(const char *pszFilename,
                                              VOXAAccess eAccess);

/** Prints the open list and the shared table; returns the number of
 * datasets in the open list. */
int VOXADumpOpenDatasetsInternal(FILE *fp);

/** Destroys the dataset-list mutex; the next use makes a new one. */
void VOXADestroyDatasetListMutex();

/* ------------------------------------------------------------------------ */
/*      Per-thread recursion record of the open road                        */
/* ------------------------------------------------------------------------ */

struct VOXAAntiRecursionStruct
{
    /* (name, open flags, allowed drivers concatenated) of the opens in
     * progress on this thread. */
    typedef std::tuple<std::string, int, std::string> OpenContext;

    std::set<OpenContext> aosDatasetNamesWithFlags{};
    int nRecLevel = 0;
    std::map<std::string, int> m_oMapDepth{};
};

/** The calling thread's record (a process-wide one when thread-local
 * storage cannot be had). */
VOXAAntiRecursionStruct &VOXAGetAntiRecursion();

/** Whether the bytes a RasterIO() buffer spans, from its first sample to
 * the end of its last one, cannot be counted in 64 bits: such spacings can
 * only address memory outside any buffer. */
inline bool VOXABufferExtentOverflows(int64_t nPixelSpace, int64_t nLineSpace,
                                      int64_t nBandSpace, int nBufXSize,
                                      int nBufYSize, int nBandCount,
                                      int nTypeSize)
{
    const auto mag = [](int64_t v) -> uint64_t
    { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); };
    uint64_t nTotal = static_cast<uint64_t>(nTypeSize);
    const struct
    {
        int64_t nSpace;
        int nCount;
    } aAxes[] = {{nPixelSpace, nBufXSize},
                 {nLineSpace, nBufYSize},
                 {nBandSpace, nBandCount}};
    for (const auto &oAxis : aAxes)
    {
        if (oAxis.nCount <= 1)
            continue;
        uint64_t nSpan = 0;
        if (__builtin_mul_overflow(mag(oAxis.nSpace),
                                   static_cast<uint64_t>(oAxis.nCount - 1),
                                   &nSpan) ||
            __builtin_add_overflow(nTotal, nSpan, &nTotal))
            return true;
    }
    return nTotal > static_cast<uint64_t>(INT64_MAX);
}

#endif /* VOXA_CORE_P_H_INCLUDED */
