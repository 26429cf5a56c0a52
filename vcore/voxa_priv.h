/*
 * voxa_priv.h: the exported C++ classes of the dataset and driver model:
 * the major-object base with its multi-domain metadata, the open-information
 * record, the dataset, the driver, the driver manager, and the helpers that
 * drivers use on the open road.
 *
 * Drivers subclass VOXADataset (and VOXARasterBand), fill a VOXADriver in a
 * registration function and hand it to the driver manager.
 */
#ifndef VOXA_PRIV_H_INCLUDED
#define VOXA_PRIV_H_INCLUDED

#include "voxa.h"

#include "qox_conv.h"
#include "qox_minixml.h"
#include "qox_multiproc.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "zek_core.h"
/* ---- dataset vector side [dsvector] ---- */
/* Datasets own their field domains. */
#include "zek_fielddomain.h"
/* ---- end of dataset vector side [dsvector] ---- */

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

class VOXADataset;
class VOXADriver;
class VOXARasterBand;
class VOXAAsyncReader;
class VOXAGroup;
class ZEKLayer;
class ZEKFeature;
class ZEKFieldDomain;
class ZEKGeometry;
class ZEKSpatialReference;
class ZEKStyleTable;

/* ------------------------------------------------------------------------ */
/*      Metadata by domain                                                  */
/* ------------------------------------------------------------------------ */

/**
 * Name=value lists keyed by metadata domain. Domain names compare without
 * case; a null domain is the default domain "". A domain, once made, stays
 * until Clear(), even when it holds no item.
 */
class QOX_DLL VOXAMultiDomainMetadata
{
  public:
    VOXAMultiDomainMetadata();
    ~VOXAMultiDomainMetadata();

    VOXAMultiDomainMetadata(const VOXAMultiDomainMetadata &) = delete;
    VOXAMultiDomainMetadata &operator=(const VOXAMultiDomainMetadata &) =
        delete;

    /** Loads every "Metadata" child of psMetadata. TRUE when the store then
     * holds at least one domain. bMerge is accepted for compatibility:
     * loading always adds to what the store holds. */
    int XMLInit(const QOXXMLNode *psMetadata, int bMerge);
    /** Chain of "Metadata" elements, one per domain holding items, or null.
     * The caller frees it with QOXDestroyXMLNode. */
    QOXXMLNode *Serialize() const;

    /** The domain names in creation order, owned by the store; null while
     * it holds no domain. */
    char **GetDomainList()
    {
        return aosDomainList.List();
    }

    /** Owned by the store, valid until the domain changes; null when the
     * domain does not exist or is empty. */
    char **GetMetadata(const char *pszDomain = "");
    QOXErr SetMetadata(QSLConstList papszMetadata, const char *pszDomain = "");
    /** Owned by the store, valid until the domain changes. */
    const char *GetMetadataItem(const char *pszName,
                                const char *pszDomain = "");
    QOXErr SetMetadataItem(const char *pszName, const char *pszValue,
                           const char *pszDomain = "");

    void Clear();

  private:
    QOXStringList aosDomainList{};
    std::vector<std::unique_ptr<QOXStringList>> apoMetadataLists{};

    int FindDomain(const char *pszDomain) const;
    QOXStringList *GetOrCreateDomain(const char *pszDomain);
};

/* ------------------------------------------------------------------------ */
/*      Major object                                                        */
/* ------------------------------------------------------------------------ */

/** Base of datasets, bands, drivers, the driver manager and layers: a
 * description, a flag word (MO_* bits of voxa.h) and metadata by domain. */
class QOX_DLL VOXAMajorObject
{
  protected:
    int nFlags;
    QOXString sDescription{};
    VOXAMultiDomainMetadata oMDMD{};

    /** Appends each name of the null-terminated variadic list that the
     * list lacks (without case); with bCheckNonEmpty only those for which
     * GetMetadata() gives a list. Returns the possibly moved list. */
    char **BuildMetadataDomainList(char **papszList, int bCheckNonEmpty,
                                   ...);

  public:
    VOXAMajorObject();
    virtual ~VOXAMajorObject();

    VOXAMajorObject(const VOXAMajorObject &) = delete;
    VOXAMajorObject &operator=(const VOXAMajorObject &) = delete;

    int GetMOFlags() const;
    void SetMOFlags(int nFlagsIn);

    /** Owned by the object. */
    virtual const char *GetDescription() const;
    virtual void SetDescription(const char *pszNewDesc);

    /** The caller frees it with QSLDestroy. */
    virtual char **GetMetadataDomainList();
    /** Owned by the object, valid until that domain changes. */
    virtual char **GetMetadata(const char *pszDomain = "");
    virtual QOXErr SetMetadata(QSLConstList papszMetadata,
                               const char *pszDomain = "");
    /** Owned by the object, valid until that domain changes. */
    virtual const char *GetMetadataItem(const char *pszName,
                                        const char *pszDomain = "");
    virtual QOXErr SetMetadataItem(const char *pszName, const char *pszValue,
                                   const char *pszDomain = "");

    static inline VOXAMajorObjectH ToHandle(VOXAMajorObject *poMajorObject)
    {
        return static_cast<VOXAMajorObjectH>(poMajorObject);
    }
    static inline VOXAMajorObject *FromHandle(VOXAMajorObjectH hMajorObject)
    {
        return static_cast<VOXAMajorObject *>(hMajorObject);
    }
};

/* ------------------------------------------------------------------------ */
/*      Raster band                                                         */
/* ------------------------------------------------------------------------ */

class VOXAAbstractBandBlockCache;
class VOXAColorTable;
class VOXARasterAttributeTable;
class VOXARasterBlock;
class VOXAExtendedDataType;
/* ---- multidimensional views [mdviews] ---- */
class VOXAMDArray;
/* ---- end of multidimensional views [mdviews] ---- */

/** Values that a mask band can hold. */
enum VOXAMaskValueRange
{
    VMVR_UNKNOWN = 0,
    VMVR_0_AND_1_ONLY = 1,
    VMVR_0_AND_255_ONLY = 2
};

/**
 * One band of a raster dataset, and the base class of every driver's band.
 *
 * A driver sets size, data type, natural block size, access, dataset and
 * band number in its constructor and implements IReadBlock; every other
 * operation has a working default. Pixels reach callers through the
 * band's block cache (an index of the band's blocks in the process-wide
 * block cache), which is created on first use.
 */
class QOX_DLL VOXARasterBand : public VOXAMajorObject
{
    friend class VOXADataset;
    friend class VOXARasterBlock;
    friend class VOXAAbstractBandBlockCache;
    friend class VOXAArrayBandBlockCache;
    friend class VOXAHashSetBandBlockCache;
    friend class VOXADefaultOverviews;
    friend class VOXAProxyRasterBand;

  private:
    /* Error of a dirty-block write made by an eviction in another call;
     * reported and cleared by the next write entry or flush. */
    std::atomic<QOXErr> eFlushBlockErr{QE_None};
    std::atomic<VOXAAbstractBandBlockCache *> poBandBlockCache{nullptr};

    void SetFlushBlockErr(QOXErr eErr)
    {
        eFlushBlockErr = eErr;
    }
    QOXErr UnreferenceBlock(VOXARasterBlock *poBlock);
    void AddBlockToFreeList(VOXARasterBlock *poBlock);
    void IncDirtyBlocks(int nInc);
    /* Reports a pending flush error as coming from pszWhere, clears it
     * and returns it (QE_None when there was none). */
    QOXErr ReportPendingFlushError(const char *pszWhere);

  protected:
    /** Whether the band has set up a block cache (some block was cached
     * since it was made or last dropped its cache). */
    bool HasBlockCache() const;

    VOXADataset *poDS = nullptr;
    int nBand = 0;
    int nRasterXSize = 0;
    int nRasterYSize = 0;
    VOXADataType eDataType = VDT_Byte;
    VOXAAccess eAccess = VA_ReadOnly;
    int nBlockXSize = -1;
    int nBlockYSize = -1;
    int nBlocksPerRow = 0;
    int nBlocksPerColumn = 0;
    /* Successful IReadBlock calls made through GetLockedBlockRef. */
    std::atomic<int> nBlockReads{0};
    int bForceCachedIO = 0;
    VOXARasterBand *poMask = nullptr;
    bool bOwnMask = false;
    int nMaskFlags = 0;

    int InitBlockInfo();
    void InvalidateMaskBand();

    /* Fills one block (nBlockXSize x nBlockYSize samples of eDataType,
     * edge blocks included at full size). */
    virtual QOXErr IReadBlock(int nBlockXOff, int nBlockYOff,
                              void *pData) = 0;
    virtual QOXErr IWriteBlock(int nBlockXOff, int nBlockYOff, void *pData);

  public:
    /* Window transfer behind RasterIO; the default goes through the
     * cached blocks. May assume the checks of RasterIO have passed. */
    virtual QOXErr IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff,
                             int nXSize, int nYSize, void *pData,
                             int nBufXSize, int nBufYSize,
                             VOXADataType eBufType, int64_t nPixelSpace,
                             int64_t nLineSpace,
                             VOXARasterIOExtraArg *psExtraArg);

  protected:
    /* Reduced reads served by an overview, and resampled reads. */
    QOXErr OverviewRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff,
                            int nXSize, int nYSize, void *pData,
                            int nBufXSize, int nBufYSize,
                            VOXADataType eBufType, int64_t nPixelSpace,
                            int64_t nLineSpace,
                            VOXARasterIOExtraArg *psExtraArg);
    QOXErr RasterIOResampled(VOXARWFlag eRWFlag, int nXOff, int nYOff,
                             int nXSize, int nYSize, void *pData,
                             int nBufXSize, int nBufYSize,
                             VOXADataType eBufType, int64_t nPixelSpace,
                             int64_t nLineSpace,
                             VOXARasterIOExtraArg *psExtraArg);

    virtual int IGetDataCoverageStatus(int nXOff, int nYOff, int nXSize,
                                       int nYSize, int nMaskFlagStop,
                                       double *pdfDataPct);

    /* The dataset's read/write mutex, seen from the band. EnterReadWrite
     * returns 1 when LeaveReadWrite must follow. */
    int EnterReadWrite(VOXARWFlag eRWFlag);
    void LeaveReadWrite();
    void InitRWLock();

  public:
    VOXARasterBand();
    explicit VOXARasterBand(int bForceCachedIO);
    ~VOXARasterBand() override;

    VOXARasterBand(const VOXARasterBand &) = delete;
    VOXARasterBand &operator=(const VOXARasterBand &) = delete;

    int GetXSize() const
    {
        return nRasterXSize;
    }
    int GetYSize() const
    {
        return nRasterYSize;
    }
    int GetBand() const
    {
        return nBand;
    }
    VOXADataset *GetDataset() const
    {
        return poDS;
    }
    VOXADataType GetRasterDataType() const
    {
        return eDataType;
    }
    VOXAAccess GetAccess() const
    {
        return eAccess;
    }
    void GetBlockSize(int *pnXSize, int *pnYSize) const;
    QOXErr GetActualBlockSize(int nXBlockOff, int nYBlockOff, int *pnXValid,
                              int *pnYValid) const;
    int GetBlocksPerRow() const
    {
        return nBlocksPerRow;
    }
    int GetBlocksPerColumn() const
    {
        return nBlocksPerColumn;
    }

    /* Checked window transfer: spacings of 0 and a null record take their
     * defaults. */
    QOXErr RasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize,
                    int nYSize, void *pData, int nBufXSize, int nBufYSize,
                    VOXADataType eBufType, int64_t nPixelSpace,
                    int64_t nLineSpace, VOXARasterIOExtraArg *psExtraArg);
    /* Direct block transfers, bypassing the cache. */
    QOXErr ReadBlock(int nXBlockOff, int nYBlockOff, void *pImage);
    QOXErr WriteBlock(int nXBlockOff, int nYBlockOff, void *pImage);

    /* The block with one lock taken for the caller, who releases it with
     * VOXARasterBlock::DropLock; null after a report on failure. With
     * bJustInitialize the buffer is left undefined for the caller to fill
     * completely (and mark dirty). */
    VOXARasterBlock *GetLockedBlockRef(int nXBlockOff, int nYBlockOff,
                                       int bJustInitialize = FALSE);
    /* The cached block with one more lock, or null; never reads. */
    VOXARasterBlock *TryGetLockedBlockRef(int nXBlockOff, int nYBlockOff);
    QOXErr FlushBlock(int nXBlockOff, int nYBlockOff,
                      int bWriteDirtyBlock = TRUE);

    /* Bitwise VOXA_DATA_COVERAGE_STATUS_* of a window. */
    int GetDataCoverageStatus(int nXOff, int nYOff, int nXSize, int nYSize,
                              int nMaskFlagStop = 0,
                              double *pdfDataPct = nullptr);

    /* Reports with "<dataset description>, band <n>: " in front. */
    void ReportError(QOXErr eErrClass, QOXErrorNum err_no, const char *fmt,
                     ...) const QOX_PRINT_FUNC_FORMAT(4, 5);

    /* Overridable operations, in slot order. */
    virtual QOXErr FlushCache(bool bAtClosing = false);
    virtual char **GetCategoryNames();
    virtual double GetNoDataValue(int *pbSuccess = nullptr);
    virtual int64_t GetNoDataValueAsInt64(int *pbSuccess = nullptr);
    virtual uint64_t GetNoDataValueAsUInt64(int *pbSuccess = nullptr);
    virtual double GetMinimum(int *pbSuccess = nullptr);
    virtual double GetMaximum(int *pbSuccess = nullptr);
    virtual double GetOffset(int *pbSuccess = nullptr);
    virtual double GetScale(int *pbSuccess = nullptr);
    virtual const char *GetUnitType();
    virtual VOXAColorInterp GetColorInterpretation();
    virtual VOXAColorTable *GetColorTable();
    virtual QOXErr Fill(double dfRealValue, double dfImaginaryValue = 0);

    virtual QOXErr SetCategoryNames(char **papszNames);
    virtual QOXErr SetNoDataValue(double dfNoData);
    virtual QOXErr SetNoDataValueAsInt64(int64_t nNoData);
    virtual QOXErr SetNoDataValueAsUInt64(uint64_t nNoData);
    virtual QOXErr DeleteNoDataValue();
    virtual QOXErr SetColorTable(VOXAColorTable *poCT);
    virtual QOXErr SetColorInterpretation(VOXAColorInterp eColorInterp);
    virtual QOXErr SetOffset(double dfNewOffset);
    virtual QOXErr SetScale(double dfNewScale);
    virtual QOXErr SetUnitType(const char *pszNewValue);

    virtual QOXErr GetStatistics(int bApproxOK, int bForce, double *pdfMin,
                                 double *pdfMax, double *pdfMean,
                                 double *padfStdDev);
    virtual QOXErr ComputeStatistics(int bApproxOK, double *pdfMin,
                                     double *pdfMax, double *pdfMean,
                                     double *pdfStdDev, VOXAProgressCallback,
                                     void *pProgressData);
    virtual QOXErr SetStatistics(double dfMin, double dfMax, double dfMean,
                                 double dfStdDev);
    virtual QOXErr ComputeRasterMinMax(int bApproxOK, double *adfMinMax);

    virtual int HasArbitraryOverviews();
    virtual int GetOverviewCount();
    virtual VOXARasterBand *GetOverview(int i);
    virtual VOXARasterBand *GetRasterSampleOverview(uint64_t nDesiredSamples);
    virtual QOXErr BuildOverviews(const char *pszResampling, int nOverviews,
                                  const int *panOverviewList,
                                  VOXAProgressCallback pfnProgress,
                                  void *pProgressData);
    virtual QOXErr AdviseRead(int nXOff, int nYOff, int nXSize, int nYSize,
                              int nBufXSize, int nBufYSize,
                              VOXADataType eBufType,
                              QSLConstList papszOptions);

    virtual QOXErr GetHistogram(double dfMin, double dfMax, int nBuckets,
                                uint64_t *panHistogram,
                                int bIncludeOutOfRange, int bApproxOK,
                                VOXAProgressCallback, void *pProgressData);
    virtual QOXErr GetDefaultHistogram(double *pdfMin, double *pdfMax,
                                       int *pnBuckets,
                                       uint64_t **ppanHistogram, int bForce,
                                       VOXAProgressCallback,
                                       void *pProgressData);
    virtual QOXErr SetDefaultHistogram(double dfMin, double dfMax,
                                       int nBuckets, uint64_t *panHistogram);

    virtual VOXARasterAttributeTable *GetDefaultRAT();
    virtual QOXErr SetDefaultRAT(const VOXARasterAttributeTable *poRAT);

    virtual VOXARasterBand *GetMaskBand();
    virtual int GetMaskFlags();
    virtual QOXErr CreateMaskBand(int nFlagsIn);
    virtual bool IsMaskBand() const;
    virtual VOXAMaskValueRange GetMaskValueRange() const;

    /* Released with QOXVirtualMemFree. */
    virtual QOXVirtualMem *GetVirtualMemAuto(VOXARWFlag eRWFlag,
                                             int *pnPixelSpace,
                                             int64_t *pnLineSpace,
                                             QSLConstList papszOptions);

    /* Table mapping this band's palette indices to those of poReference
     * (pabyTranslationTable, or a new table the caller frees with
     * VUQFree, of at least max(256, entry count) bytes); null when no
     * translation is needed or possible. *pApproximateMatching is set when
     * some colour has no exact match. */
    unsigned char *GetIndexColorTranslationTo(
        VOXARasterBand *poReferenceBand,
        unsigned char *pabyTranslationTable = nullptr,
        int *pApproximateMatching = nullptr);

    /* Served by an overview when one fits the reduced read; *pbTried
     * tells whether one did. */
    QOXErr TryOverviewRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff,
                               int nXSize, int nYSize, void *pData,
                               int nBufXSize, int nBufYSize,
                               VOXADataType eBufType, int64_t nPixelSpace,
                               int64_t nLineSpace,
                               VOXARasterIOExtraArg *psExtraArg,
                               int *pbTried);

    static inline VOXARasterBandH ToHandle(VOXARasterBand *poBand)
    {
        return static_cast<VOXARasterBandH>(poBand);
    }
    static inline VOXARasterBand *FromHandle(VOXARasterBandH hBand)
    {
        return static_cast<VOXARasterBand *>(hBand);
    }

    /* ---- multidimensional views [mdviews] ---- */
  public:
    /** The band as a two-dimensional array (dimensions "Y" then "X") that
     * reads and writes through the band's raster I/O; it keeps the dataset
     * open. Empty after a report when the band has no dataset. */
    std::shared_ptr<VOXAMDArray> AsMDArray() const;
    /* ---- end of multidimensional views [mdviews] ---- */
};

/** Reads or writes a two-dimensional slab of an array view of the band:
 * dimension iDimX maps to columns, iDimY to rows; negative steps walk
 * backwards. */
bool QOX_DLL VOXARasterBandArrayWindowIO(
    VOXARasterBand *poBand, VOXARWFlag eRWFlag, size_t iDimX, size_t iDimY,
    const uint64_t *arrayStartIdx, const size_t *count,
    const int64_t *arrayStep, const ptrdiff_t *bufferStride,
    const VOXAExtendedDataType &bufferDataType, void *pBuffer);

/* ------------------------------------------------------------------------ */
/*      Raster blocks and the global block cache                            */
/* ------------------------------------------------------------------------ */

/**
 * One cached block of a band. Blocks of all bands form one list, newest
 * use first, charged against VOXA_CACHEMAX. A lock count above 0 keeps a
 * block from being evicted; -1 marks a block claimed by one thread for
 * removal.
 */
class QOX_DLL VOXARasterBlock
{
    friend class VOXAAbstractBandBlockCache;
    friend class VOXAArrayBandBlockCache;
    friend class VOXAHashSetBandBlockCache;
    friend class VOXARasterBand;

    VOXADataType eType = VDT_Unknown;
    std::atomic<bool> bDirty{false};
    std::atomic<int> nLockCount{0};
    std::atomic<int> nXOff{0};
    std::atomic<int> nYOff{0};
    int nXSize = 0;
    int nYSize = 0;
    void *pData = nullptr;
    VOXARasterBand *poBand = nullptr;
    VOXARasterBlock *poNext = nullptr;
    VOXARasterBlock *poPrevious = nullptr;
    bool bMustDetach = false;
    /* 0 ready, 1 being filled by the thread that created it, 2 the fill
     * failed: other threads that find the block wait for it to be ready. */
    std::atomic<int> nLoadState{1};

    void Detach_unlocked();
    void Touch_unlocked();
    void RecycleFor(int nXOffIn, int nYOffIn);
    /* Takes every unused block of the band out of the list (writing dirty
     * ones unless bWriteDirty is false) and deletes it; for a band that is
     * going away. */
    static void DropBlocksOfBand(VOXARasterBand *poBand, bool bWriteDirty);
    /* Lock count 0 to -1; for callers that already hold the list lock. */
    bool ClaimForRemoval()
    {
        int nExpected = 0;
        return nLockCount.compare_exchange_strong(nExpected, -1,
                                                  std::memory_order_acq_rel);
    }
    void SetLoadState(int nState)
    {
        nLoadState.store(nState, std::memory_order_release);
    }
    bool WaitUntilLoaded();
    /* TakeLock for a block found through an index: also checks that the
     * block still stands for these offsets (it may have been evicted and
     * recycled meanwhile) and waits until its buffer is filled. */
    bool TakeLockFor(int nXOffIn, int nYOffIn);
    /* The part of TakeLockFor after a successful TryAddLock. */
    bool FinishTakeLockFor(int nXOffIn, int nYOffIn);
    /* Adds a lock unless the block is claimed for removal (lock count
     * -1), without ever raising a claimed count. */
    bool TryAddLock()
    {
        int nCount = nLockCount.load(std::memory_order_acquire);
        do
        {
            if (nCount < 0)
                return false;
        } while (!nLockCount.compare_exchange_weak(
            nCount, nCount + 1, std::memory_order_acq_rel,
            std::memory_order_acquire));
        return true;
    }

  public:
    VOXARasterBlock(VOXARasterBand *poBand, int nXOff, int nYOff);
    /* A key for lookups only. */
    VOXARasterBlock(int nXOffIn, int nYOffIn);
    virtual ~VOXARasterBlock();

    VOXARasterBlock(const VOXARasterBlock &) = delete;
    VOXARasterBlock &operator=(const VOXARasterBlock &) = delete;

    QOXErr Internalize();
    void Touch();
    void MarkDirty();
    void MarkClean();
    QOXErr Write();
    void Detach();

    int AddLock()
    {
        return nLockCount.fetch_add(1, std::memory_order_acq_rel) + 1;
    }
    int DropLock()
    {
        return nLockCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    }
    /* Adds a lock unless the block is being removed; makes it the newest. */
    bool TakeLock();
    /* Claims an unused block (lock count 0 to -1) for removal. */
    bool DropLockForRemovalFromStorage();
    int GetLockCount() const
    {
        return nLockCount.load(std::memory_order_acquire);
    }

    VOXADataType GetDataType() const
    {
        return eType;
    }
    int GetXOff() const
    {
        return nXOff.load(std::memory_order_relaxed);
    }
    int GetYOff() const
    {
        return nYOff.load(std::memory_order_relaxed);
    }
    int GetXSize() const
    {
        return nXSize;
    }
    int GetYSize() const
    {
        return nYSize;
    }
    int GetDirty() const
    {
        return bDirty.load(std::memory_order_relaxed) ? 1 : 0;
    }
    void *GetDataRef()
    {
        return pData;
    }
    VOXARasterBand *GetBand()
    {
        return poBand;
    }
    /* x size x y size x sample size. */
    int64_t GetBlockSize() const;

    static int FlushCacheBlock(int bDirtyBlocksOnly = FALSE);
    static void FlushDirtyBlocks();
    static void EnterDisableDirtyBlockFlush();
    static void LeaveDisableDirtyBlockFlush();
    static void Verify();
    static void DestroyRBMutex();
};

/**
 * A band's index of its blocks in the global cache, with a free list of
 * evicted block objects for reuse, the band's dirty-block count, and what
 * lets the dataset wait until other threads have finished evicting the
 * band's blocks.
 */
class QOX_DLL VOXAAbstractBandBlockCache
{
    QOXLock *hSpinLock = nullptr;
    VOXARasterBlock *psListBlocksToFree = nullptr;
    QOXCond *hCond = nullptr;
    QOXMutex *hCondMutex = nullptr;
    std::atomic<unsigned int> nPendingEvictions{0};
    std::atomic<int> nDirtyBlocks{0};

  protected:
    VOXARasterBand *poBand;
    int nInitialDirtyBlocksInFlush = 0;
    int nLastTick = -1;
    bool bWriteDirtyBlocks = true;

    void FreeRecycledBlocks();
    void BeginPendingEviction();
    void StartFlushProgress();
    void UpdateFlushProgress();
    void EndFlushProgress();
    /* Puts a block taken out of the index by the band itself (not by an
     * eviction) on the free list, its buffer freed. */
    void PushToFreeList(VOXARasterBlock *poBlock);

  public:
    explicit VOXAAbstractBandBlockCache(VOXARasterBand *poBand);
    virtual ~VOXAAbstractBandBlockCache();

    VOXAAbstractBandBlockCache(const VOXAAbstractBandBlockCache &) = delete;
    VOXAAbstractBandBlockCache &
    operator=(const VOXAAbstractBandBlockCache &) = delete;

    /* A recycled block or a new one for these offsets; null when out of
     * memory. */
    VOXARasterBlock *ObtainBlock(int nXBlockOff, int nYBlockOff);
    void AddBlockToFreeList(VOXARasterBlock *poBlock);
    void IncDirtyBlocks(int nInc)
    {
        nDirtyBlocks.fetch_add(nInc, std::memory_order_relaxed);
    }
    int GetDirtyBlockCount() const
    {
        return nDirtyBlocks.load(std::memory_order_relaxed);
    }
    /* Returns when no eviction in another thread still holds one of the
     * band's blocks. */
    void WaitForBlockUsers();
    void DisableDirtyBlockWriting()
    {
        bWriteDirtyBlocks = false;
    }
    /* Whether blocks of the band taken out by evictions are still on
     * their way back (being written). */
    bool HasPendingEvictions() const
    {
        return nPendingEvictions.load() != 0;
    }

    virtual bool InitCache() = 0;
    virtual bool IsCacheReady() = 0;
    virtual QOXErr FlushCache() = 0;
    /* QE_Warning when another block already stands for the same offsets:
     * the caller then uses that one. */
    virtual QOXErr AdoptBlock(VOXARasterBlock *poBlock) = 0;
    virtual VOXARasterBlock *TryGetLockedBlockRef(int nXBlockOff,
                                                  int nYBlockOff) = 0;
    virtual QOXErr UnreferenceBlock(VOXARasterBlock *poBlock) = 0;
    virtual QOXErr FlushBlock(int nXBlockOff, int nYBlockOff,
                              int bWriteDirtyBlock) = 0;
};

/* ------------------------------------------------------------------------ */
/*      Mask bands                                                          */
/* ------------------------------------------------------------------------ */

/** Every pixel valid (255). */
class QOX_DLL VOXAAllValidMaskBand : public VOXARasterBand
{
  protected:
    QOXErr IReadBlock(int nBlockXOff, int nBlockYOff, void *pData) override;

  public:
    explicit VOXAAllValidMaskBand(VOXARasterBand *poParent);

    VOXARasterBand *GetMaskBand() override;
    int GetMaskFlags() override;
    bool IsMaskBand() const override
    {
        return true;
    }
    VOXAMaskValueRange GetMaskValueRange() const override
    {
        return VMVR_0_AND_255_ONLY;
    }
    QOXErr ComputeStatistics(int bApproxOK, double *pdfMin, double *pdfMax,
                             double *pdfMean, double *pdfStdDev,
                             VOXAProgressCallback, void *pProgressData) override;
};

/** 0 where the parent band holds its nodata value, 255 elsewhere. */
class QOX_DLL VOXANoDataMaskBand : public VOXARasterBand
{
    double dfNoDataValue = 0;
    int64_t nNoDataValueInt64 = 0;
    uint64_t nNoDataValueUInt64 = 0;
    VOXARasterBand *poParent;

  protected:
    QOXErr IReadBlock(int nBlockXOff, int nBlockYOff, void *pData) override;

  public:
    explicit VOXANoDataMaskBand(VOXARasterBand *poParent);

    QOXErr IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize,
                     int nYSize, void *pData, int nBufXSize, int nBufYSize,
                     VOXADataType eBufType, int64_t nPixelSpace,
                     int64_t nLineSpace,
                     VOXARasterIOExtraArg *psExtraArg) override;
    bool IsMaskBand() const override
    {
        return true;
    }
    VOXAMaskValueRange GetMaskValueRange() const override
    {
        return VMVR_0_AND_255_ONLY;
    }

    /* Whether dfNoDataValue can be held by the type in which pixels of
     * eDataType are compared with it. */
    static bool IsNoDataInRange(double dfNoDataValue, VOXADataType eDataType);
};

/** 0 where every band of the dataset holds its value of the dataset's
 * "NODATA_VALUES" item, 255 elsewhere. */
class QOX_DLL VOXANoDataValuesMaskBand : public VOXARasterBand
{
    double *padfNodataValues = nullptr;

  protected:
    QOXErr IReadBlock(int nBlockXOff, int nBlockYOff, void *pData) override;

  public:
    explicit VOXANoDataValuesMaskBand(VOXADataset *poDS);
    ~VOXANoDataValuesMaskBand() override;

    bool IsMaskBand() const override
    {
        return true;
    }
    VOXAMaskValueRange GetMaskValueRange() const override
    {
        return VMVR_0_AND_255_ONLY;
    }
};

/** A 16-bit alpha band seen as an 8-bit mask. One instance serves one
 * thread at a time. */
class QOX_DLL VOXARescaledAlphaBand : public VOXARasterBand
{
    VOXARasterBand *poParent;
    uint16_t *pTemp = nullptr;

  protected:
    QOXErr IReadBlock(int nBlockXOff, int nBlockYOff, void *pData) override;

  public:
    explicit VOXARescaledAlphaBand(VOXARasterBand *poParent);
    ~VOXARescaledAlphaBand() override;

    QOXErr IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize,
                     int nYSize, void *pData, int nBufXSize, int nBufYSize,
                     VOXADataType eBufType, int64_t nPixelSpace,
                     int64_t nLineSpace,
                     VOXARasterIOExtraArg *psExtraArg) override;
    bool IsMaskBand() const override
    {
        return true;
    }
};

/* ------------------------------------------------------------------------ */
/*      Nodata helpers                                                      */
/* ------------------------------------------------------------------------ */

/** Copies the source band's nodata value when the destination's type
 * holds it exactly. */
void QOX_DLL VOXACopyNoDataValue(VOXARasterBand *poDstBand,
                                 VOXARasterBand *poSrcBand);
/** The value as a double, with a warning when that is not exact. */
double QOX_DLL VOXAGetNoDataValueCastToDouble(int64_t nVal);
double QOX_DLL VOXAGetNoDataValueCastToDouble(uint64_t nVal);
/** +/- the largest float when within a relative 1e-10 of it. */
double VOXASnapToFloatMax(double dfValue);

/* ------------------------------------------------------------------------ */
/*      Open-information record                                             */
/* ------------------------------------------------------------------------ */

/**
 * What the open road hands to every driver's identify and open functions:
 * the name, whether it exists and is a directory, the file opened once for
 * all drivers with its first bytes, and the files beside it. Lives for one
 * open; drivers copy what they keep, or take the file handle over by
 * setting fpL to null.
 */
class QOX_DLL VOXAOpenInfo
{
    bool bHasGotSiblingFiles = false;
    char **papszSiblingFiles = nullptr;
    int nHeaderBytesTried = 0;

  public:
    VOXAOpenInfo(const char *pszFile, int nOpenFlagsIn,
                 const char *const *papszSiblingFiles = nullptr);
    ~VOXAOpenInfo();

    VOXAOpenInfo(const VOXAOpenInfo &) = delete;
    VOXAOpenInfo &operator=(const VOXAOpenInfo &) = delete;

    /** Owned by the record. */
    char *pszFilename = nullptr;
    /** Not owned. */
    char **papszOpenOptions = nullptr;
    VOXAAccess eAccess = VA_ReadOnly;
    int nOpenFlags = 0;
    int bStatOK = FALSE;
    int bIsDirectory = FALSE;
    /** Owned by the record unless a driver takes it (and sets it null). */
    VUQLFILE *fpL = nullptr;
    int nHeaderBytes = 0;
    /** nHeaderBytesTried + 1 bytes, zero-terminated; null when nothing was
     * read. Owned by the record. */
    unsigned char *pabyHeader = nullptr;
    /** Not owned. */
    const char *const *papszAllowedDrivers = nullptr;

    /** Reads the first nBytes of the file again. */
    int TryToIngest(int nBytes);
    /** Owned by the record. */
    char **GetSiblingFiles();
    /** Ownership passes to the caller, who frees it with QSLDestroy. */
    char **StealSiblingFiles();
    bool AreSiblingFilesLoaded() const;
};

/** Serves pabyHeader as the header of every open of pszFilename (exact
 * name), instead of opening the file; counted per name. */
void QOX_DLL VOXARegisterNonOpenableFile(const char *pszFilename,
                                         const unsigned char *pabyHeader,
                                         int nHeaderBytes);
void QOX_DLL VOXAUnregisterNonOpenableFile(const char *pszFilename);

/* ------------------------------------------------------------------------ */
/*      Default overview manager                                            */
/* ------------------------------------------------------------------------ */

/**
 * The external overviews (".ovr", ".aux", or the file named by the
 * "OVERVIEW_FILE" item of domain "OVERVIEWS") and external masks (".msk")
 * of one dataset. Every dataset embeds one; a driver binds it with
 * Initialize once the dataset is open, and nothing is looked for until the
 * first question.
 */
class QOX_DLL VOXADefaultOverviews
{
    friend class VOXADataset;

    VOXADataset *poDS = nullptr;
    VOXADataset *poODS = nullptr;
    QOXString osOvrFilename{};
    bool bOvrIsAux = false;
    bool bCheckedForMask = false;
    bool bOwnMaskDS = false;
    VOXADataset *poMaskDS = nullptr;
    /* For a dataset that is one overview level of another: that one. */
    VOXADataset *poBaseDS = nullptr;
    bool bCheckedForOverviews = false;
    char *pszInitName = nullptr;
    bool bInitNameIsOVR = false;
    char **papszInitSiblingFiles = nullptr;

    void OverviewScan();
    void MarkLevels();

  public:
    VOXADefaultOverviews();
    ~VOXADefaultOverviews();

    VOXADefaultOverviews(const VOXADefaultOverviews &) = delete;
    VOXADefaultOverviews &operator=(const VOXADefaultOverviews &) = delete;

    /** Binds the manager; the sibling list is copied. */
    void Initialize(VOXADataset *poDSIn, const char *pszName = nullptr,
                    QSLConstList papszSiblingFiles = nullptr,
                    bool bNameIsOVR = false);
    /** Ownership of the list passes to the manager. */
    void TransferSiblingFiles(char **papszSiblingFiles);
    /** Owned by the manager. */
    char **GetSiblingFiles()
    {
        return papszInitSiblingFiles;
    }
    /** Runs the pending overview scan; true when bound to a dataset. */
    int IsInitialized();
    int CloseDependentDatasets();

    int GetOverviewCount(int nBand);
    /** Owned by the overview dataset. */
    VOXARasterBand *GetOverview(int nBand, int iOverview);
    /** The external overview dataset, or null; owned by the manager. */
    VOXADataset *GetOverviewDataset()
    {
        return poODS;
    }
    /** The external mask dataset, or null. */
    VOXADataset *GetMaskDataset()
    {
        return poMaskDS;
    }

    QOXErr BuildOverviews(const char *pszBasename, const char *pszResampling,
                          int nOverviews, const int *panOverviewList,
                          int nBands, const int *panBandList,
                          VOXAProgressCallback pfnProgress,
                          void *pProgressData);
    QOXErr BuildOverviewsSubDataset(const char *pszPhysicalFile,
                                    const char *pszResampling, int nOverviews,
                                    const int *panOverviewList, int nBands,
                                    const int *panBandList,
                                    VOXAProgressCallback pfnProgress,
                                    void *pProgressData);
    QOXErr CleanOverviews();

    QOXErr CreateMaskBand(int nFlags, int nBand = -1);
    VOXARasterBand *GetMaskBand(int nBand);
    int GetMaskFlags(int nBand);
    int HaveMaskFile(char **papszSiblings = nullptr,
                     const char *pszBasename = nullptr);
};

int QOX_DLL VOXAComputeOvFactor(int nOvrXSize, int nRasterXSize,
                                int nOvrYSize, int nRasterYSize);
int QOX_DLL VOXAOvLevelAdjust(int nOvLevel, int nXSize);
int QOX_DLL VOXAOvLevelAdjust2(int nOvLevel, int nXSize, int nYSize);

/* ------------------------------------------------------------------------ */
/*      Dataset                                                             */
/* ------------------------------------------------------------------------ */

/** Base class of every raster, vector and multidimensional dataset. */
class QOX_DLL VOXADataset : public VOXAMajorObject
{
    friend class VOXAOpenRoad;
    friend class VOXADriver;
    friend class VOXARasterBand;
    friend class VOXAProxyDataset;
    friend class VOXAProxyPoolDataset;

  public:
    /** Where the pixels of an uncompressed single-file raster lie. */
    struct RawBinaryLayout
    {
        enum class Interleaving
        {
            UNKNOWN,
            BIP,
            BIL,
            BSQ
        };
        std::string osRawFilename{};
        Interleaving eInterleaving = Interleaving::UNKNOWN;
        VOXADataType eDataType = VDT_Unknown;
        bool bLittleEndianOrder = false;
        int64_t nImageOffset = 0;
        int64_t nPixelOffset = 0;
        int64_t nLineOffset = 0;
        int64_t nBandOffset = 0;
    };

    class Private;

  protected:
    VOXADriver *poDriver = nullptr;
    VOXAAccess eAccess = VA_ReadOnly;
    int nRasterXSize = 512;
    int nRasterYSize = 512;
    int nBands = 0;
    VOXARasterBand **papoBands = nullptr;
    int nOpenFlags = 0;
    int nRefCount = 1;
    bool bForceCachedIO = false;
    bool bShared = false;
    bool bIsInternal = true;
    bool bSuppressOnClose = false;
    /** Owned; set by the open road when the driver left it empty. */
    char **papszOpenOptions = nullptr;

    explicit VOXADataset(int bForceCachedIO);

    void RasterInitialize(int nXSize, int nYSize);
    void SetBand(int nNewBand, VOXARasterBand *poBand);

    /* The string forms of georeferencing, for drivers written against
     * them; the bridges below connect them to the spatial-reference
     * forms. */
    virtual const char *_GetProjectionRef();
    virtual const char *_GetGCPProjection();
    virtual QOXErr _SetProjection(const char *pszProjection);
    virtual QOXErr _SetGCPs(int nGCPCount, const VOXA_GCP *pasGCPList,
                            const char *pszGCPProjection);

    const ZEKSpatialReference *GetSpatialRefFromOldGetProjectionRef() const;
    const ZEKSpatialReference *GetGCPSpatialRefFromOldGetGCPProjection() const;
    QOXErr OldSetProjectionFromSetSpatialRef(const ZEKSpatialReference *poSRS);
    QOXErr OldSetGCPsFromNew(int nGCPCount, const VOXA_GCP *pasGCPList,
                             const ZEKSpatialReference *poGCP_SRS);

    virtual ZEKLayer *ICreateLayer(const char *pszName,
                                   const ZEKSpatialReference *poSpatialRef,
                                   ZEKwkbGeometryType eGType,
                                   QSLConstList papszOptions);
    int ValidateLayerCreationOptions(QSLConstList papszLCO);

    /* ---- dataset vector side [dsvector] ---- */
    /** Field domains by name, for drivers that keep their domains here. */
    std::map<std::string, std::unique_ptr<ZEKFieldDomain>>
        m_oMapFieldDomains{};
    /** Owned. */
    ZEKStyleTable *m_poStyleTable = nullptr;
    /* ---- end of dataset vector side [dsvector] ---- */

  private:
    Private *m_poPrivate = nullptr;
    QOXStringList m_aosDerivedMetadata{};

    void AddToDatasetOpenList();

  public:
    /** External overviews and masks of the dataset. */
    VOXADefaultOverviews oOvManager{};

    VOXADataset();
    ~VOXADataset() override;

    /* Major object. */
    char **GetMetadata(const char *pszDomain = "") override;
    char **GetMetadataDomainList() override;

    /* Raster side. */
    int GetRasterXSize() const
    {
        return nRasterXSize;
    }
    int GetRasterYSize() const
    {
        return nRasterYSize;
    }
    int GetRasterCount() const
    {
        return papoBands != nullptr ? nBands : 0;
    }
    /** Owned by the dataset; an illegal number is reported. */
    VOXARasterBand *GetRasterBand(int nBandId);
    VOXAAccess GetAccess() const
    {
        return eAccess;
    }
    /** Owned by the dataset. */
    char **GetOpenOptions()
    {
        return papszOpenOptions;
    }

    virtual QOXErr IBuildOverviews(const char *pszResampling, int nOverviews,
                                   const int *panOverviewList, int nListBands,
                                   const int *panBandList,
                                   VOXAProgressCallback pfnProgress,
                                   void *pProgressData);
    QOXErr BuildOverviews(const char *pszResampling, int nOverviews,
                          const int *panOverviewList, int nListBands,
                          const int *panBandList,
                          VOXAProgressCallback pfnProgress,
                          void *pProgressData);
    virtual QOXErr IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff,
                             int nXSize, int nYSize, void *pData,
                             int nBufXSize, int nBufYSize,
                             VOXADataType eBufType, int nBandCount,
                             int *panBandMap, int64_t nPixelSpace,
                             int64_t nLineSpace, int64_t nBandSpace,
                             VOXARasterIOExtraArg *psExtraArg);

    /* Raster I/O over several bands: the checked entry. panBandMap null
     * means bands 1..nBandCount; spacings of 0 take the packed defaults. */
    QOXErr RasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize,
                    int nYSize, void *pData, int nBufXSize, int nBufYSize,
                    VOXADataType eBufType, int nBandCount, int *panBandMap,
                    int64_t nPixelSpace, int64_t nLineSpace,
                    int64_t nBandSpace, VOXARasterIOExtraArg *psExtraArg);
    bool AreOverviewsEnabled() const;
    void SetEnableOverviews(bool bEnable);

  protected:
    /* Each requested band's own IRasterIO in turn. */
    QOXErr BandBasedRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff,
                             int nXSize, int nYSize, void *pData,
                             int nBufXSize, int nBufYSize,
                             VOXADataType eBufType, int nBandCount,
                             int *panBandMap, int64_t nPixelSpace,
                             int64_t nLineSpace, int64_t nBandSpace,
                             VOXARasterIOExtraArg *psExtraArg);
    /* Pixel-interleaved I/O through the bands' blocks, block by block. */
    QOXErr BlockBasedRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff,
                              int nXSize, int nYSize, void *pData,
                              int nBufXSize, int nBufYSize,
                              VOXADataType eBufType, int nBandCount,
                              int *panBandMap, int64_t nPixelSpace,
                              int64_t nLineSpace, int64_t nBandSpace,
                              VOXARasterIOExtraArg *psExtraArg);
    /* Multi-band resampled read. */
    QOXErr RasterIOResampled(VOXARWFlag eRWFlag, int nXOff, int nYOff,
                             int nXSize, int nYSize, void *pData,
                             int nBufXSize, int nBufYSize,
                             VOXADataType eBufType, int nBandCount,
                             int *panBandMap, int64_t nPixelSpace,
                             int64_t nLineSpace, int64_t nBandSpace,
                             VOXARasterIOExtraArg *psExtraArg);
    /* Overview level that serves a reduced read of all the bands, the
     * window rescaled in place; -1 when none. */
    int GetBestOverviewLevel(int *pnXOff, int *pnYOff, int *pnXSize,
                             int *pnYSize, int nBufXSize, int nBufYSize,
                             int nBandCount, int *panBandMap,
                             VOXARasterIOExtraArg *psExtraArg);
    /* *pbTried tells whether an overview dataset served the request. */
    QOXErr TryOverviewRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff,
                               int nXSize, int nYSize, void *pData,
                               int nBufXSize, int nBufYSize,
                               VOXADataType eBufType, int nBandCount,
                               int *panBandMap, int64_t nPixelSpace,
                               int64_t nLineSpace, int64_t nBandSpace,
                               VOXARasterIOExtraArg *psExtraArg,
                               int *pbTried);
    QOXErr ValidateRasterIOOrAdviseReadParameters(
        const char *pszCallingFunc, int *pbStopProcessingOnCENone, int nXOff,
        int nYOff, int nXSize, int nYSize, int nBufXSize, int nBufYSize,
        int nBandCount, int *panBandMap);
    /* For drivers whose bands share one block layout: flushes block by
     * block across the bands. */
    QOXErr BlockBasedFlushCache(bool bAtClosing);

    /* The read/write mutex of a dataset opened for update (shared with
     * the parent dataset after ShareLockWithParentDataset). EnterReadWrite
     * returns 1 when LeaveReadWrite must follow. */
    int EnterReadWrite(VOXARWFlag eRWFlag);
    void LeaveReadWrite();
    void InitRWLock();
    void DisableReadWriteMutex();
    void TemporarilyDropReadWriteLock();
    void ReacquireReadWriteLock();
    int AcquireMutex();
    void ReleaseMutex();
    void ShareLockWithParentDataset(VOXADataset *poParentDataset);

  public:
    /** True when it closed datasets this one depends on. */
    virtual int CloseDependentDatasets();
    virtual void FlushCache(bool bAtClosing = false);

    /** Owned by the dataset. */
    virtual const ZEKSpatialReference *GetSpatialRef() const;
    virtual QOXErr SetSpatialRef(const ZEKSpatialReference *poSRS);
    virtual QOXErr GetGeoTransform(double *padfTransform);
    virtual QOXErr SetGeoTransform(double *padfTransform);
    virtual QOXErr AddBand(VOXADataType eType,
                           QSLConstList papszOptions = nullptr);
    virtual void *GetInternalHandle(const char *pszHandleName);
    virtual VOXADriver *GetDriver();
    /** The caller frees it with QSLDestroy. */
    virtual char **GetFileList();
    /** The driver's short name, or "" without a driver. */
    virtual const char *GetDriverName();
    virtual const ZEKSpatialReference *GetGCPSpatialRef() const;
    virtual int GetGCPCount();
    /** Owned by the dataset. */
    virtual const VOXA_GCP *GetGCPs();
    virtual QOXErr SetGCPs(int nGCPCount, const VOXA_GCP *pasGCPList,
                           const ZEKSpatialReference *poGCP_SRS);
    virtual QOXErr AdviseRead(int nXOff, int nYOff, int nXSize, int nYSize,
                              int nBufXSize, int nBufYSize,
                              VOXADataType eDT, int nBandCount,
                              int *panBandList, QSLConstList papszOptions);
    virtual QOXErr CreateMaskBand(int nFlagsIn);
    virtual VOXAAsyncReader *
    BeginAsyncReader(int nXOff, int nYOff, int nXSize, int nYSize, void *pBuf,
                     int nBufXSize, int nBufYSize, VOXADataType eBufType,
                     int nBandCount, int *panBandMap, int nPixelSpace,
                     int nLineSpace, int nBandSpace, QSLConstList papszOptions);
    virtual void EndAsyncReader(VOXAAsyncReader *poARIO);
    virtual bool GetRawBinaryLayout(RawBinaryLayout &);
    virtual void ClearStatistics();
    virtual std::shared_ptr<VOXAGroup> GetRootGroup() const;

    /* WKT forms over the spatial-reference forms. The texts are owned by
     * the dataset and valid until the next call that gives another text. */
    const char *GetProjectionRef() const;
    QOXErr SetProjection(const char *pszProjection);
    const char *GetGCPProjection();
    QOXErr SetGCPs(int nGCPCount, const VOXA_GCP *pasGCPList,
                   const char *pszGCPProjection);
    const char *GetProjectionRefFromSpatialRef(
        const ZEKSpatialReference *poSRS) const;
    const char *GetGCPProjectionFromSpatialRef(
        const ZEKSpatialReference *poSRS) const;

    /* Vector side. */
    virtual int GetLayerCount();
    /** Owned by the dataset. */
    virtual ZEKLayer *GetLayer(int iLayer);
    virtual bool IsLayerPrivate(int iLayer) const;
    virtual ZEKLayer *GetLayerByName(const char *pszName);
    virtual ZEKErrorCode DeleteLayer(int iLayer);
    virtual void ResetReading();
    virtual ZEKFeature *GetNextFeature(ZEKLayer **ppoBelongingLayer,
                                       double *pdfProgressPct,
                                       VOXAProgressCallback pfnProgress,
                                       void *pProgressData);
    virtual int TestCapability(const char *pszCapability);
    virtual std::vector<std::string>
    GetFieldDomainNames(QSLConstList papszOptions = nullptr) const;
    virtual const ZEKFieldDomain *GetFieldDomain(const std::string &name) const;
    virtual bool AddFieldDomain(std::unique_ptr<ZEKFieldDomain> &&domain,
                                std::string &failureReason);
    virtual bool DeleteFieldDomain(const std::string &name,
                                   std::string &failureReason);
    virtual bool UpdateFieldDomain(std::unique_ptr<ZEKFieldDomain> &&domain,
                                   std::string &failureReason);
    virtual ZEKLayer *CreateLayer(const char *pszName,
                                  const ZEKSpatialReference *poSpatialRef =
                                      nullptr,
                                  ZEKwkbGeometryType eGType = wkbUnknown,
                                  QSLConstList papszOptions = nullptr);
    virtual ZEKLayer *CopyLayer(ZEKLayer *poSrcLayer, const char *pszNewName,
                                QSLConstList papszOptions = nullptr);
    virtual ZEKStyleTable *GetStyleTable();
    virtual void SetStyleTableDirectly(ZEKStyleTable *poStyleTable);
    virtual void SetStyleTable(ZEKStyleTable *poStyleTable);
    virtual ZEKLayer *ExecuteSQL(const char *pszStatement,
                                 ZEKGeometry *poSpatialFilter,
                                 const char *pszDialect);
    virtual void ReleaseResultSet(ZEKLayer *poResultsSet);
    virtual ZEKErrorCode AbortSQL();
    virtual ZEKErrorCode StartTransaction(int bForce = FALSE);
    virtual ZEKErrorCode CommitTransaction();
    virtual ZEKErrorCode RollbackTransaction();

    /* References and the registry of open datasets. */
    int Reference();
    int Dereference();
    /** Drops one reference; destroys the dataset (and returns TRUE) when
     * none remains. */
    int ReleaseRef();
    /** ReleaseRef() that always answers 0. */
    QOXErr Release();
    int GetRefCount() const;
    int GetSummaryRefCount() const;
    void MarkAsShared();
    int GetShared() const;
    void MarkSuppressOnClose()
    {
        bSuppressOnClose = true;
    }
    /** Deletes the dataset's files when it was marked suppress-on-close;
     * for drivers, once their files are closed. */
    void CleanupPostFileClosing();
    /** Owned by the library, overwritten by the next call. */
    static VOXADataset **GetOpenDatasets(int *pnDSCount);

    /** Reports through QOXError with the dataset's description in front. */
    void ReportError(QOXErr eErrClass, QOXErrorNum err_no, const char *fmt,
                     ...) const QOX_PRINT_FUNC_FORMAT(4, 5);
    static void ReportError(const char *pszDSName, QOXErr eErrClass,
                            QOXErrorNum err_no, const char *fmt, ...)
        QOX_PRINT_FUNC_FORMAT(4, 5);

    /** Same as VOXAOpenEx. */
    static VOXADataset *Open(const char *pszFilename,
                             unsigned int nOpenFlags = 0,
                             const char *const *papszAllowedDrivers = nullptr,
                             const char *const *papszOpenOptions = nullptr,
                             const char *const *papszSiblingFiles = nullptr);

    /* Views for range-based for loops. */
    class QOX_DLL Bands
    {
        friend class VOXADataset;
        VOXADataset *m_poSelf;
        explicit Bands(VOXADataset *poSelf) : m_poSelf(poSelf)
        {
        }

      public:
        class QOX_DLL Iterator
        {
            VOXARasterBand *m_poBand = nullptr;
            int m_iCurBand = 0;
            int m_nBandCount = 0;
            VOXADataset *m_poDS = nullptr;

          public:
            Iterator(VOXADataset *poDS, bool bStart);
            VOXARasterBand *operator*() const
            {
                return m_poBand;
            }
            Iterator &operator++();
            bool operator!=(const Iterator &it) const
            {
                return m_iCurBand != it.m_iCurBand;
            }
        };
        Iterator begin() const;
        Iterator end() const;
        size_t size() const;
        VOXARasterBand *operator[](int iBand);
        VOXARasterBand *operator[](size_t iBand);
    };

    class QOX_DLL Layers
    {
        friend class VOXADataset;
        VOXADataset *m_poSelf;
        explicit Layers(VOXADataset *poSelf) : m_poSelf(poSelf)
        {
        }

      public:
        class QOX_DLL Iterator
        {
            ZEKLayer *m_poLayer = nullptr;
            int m_iCurLayer = 0;
            int m_nLayerCount = 0;
            VOXADataset *m_poDS = nullptr;

          public:
            Iterator(VOXADataset *poDS, bool bStart);
            ZEKLayer *operator*() const
            {
                return m_poLayer;
            }
            Iterator &operator++();
            Iterator operator++(int);
            bool operator!=(const Iterator &it) const
            {
                return m_iCurLayer != it.m_iCurLayer;
            }
        };
        Iterator begin() const;
        Iterator end() const;
        size_t size() const;
        ZEKLayer *operator[](int iLayer);
        ZEKLayer *operator[](size_t iLayer);
        ZEKLayer *operator[](const char *pszLayername);
    };

    Bands GetBands()
    {
        return Bands(this);
    }
    Layers GetLayers()
    {
        return Layers(this);
    }

    static inline VOXADatasetH ToHandle(VOXADataset *poDS)
    {
        return static_cast<VOXADatasetH>(poDS);
    }
    static inline VOXADataset *FromHandle(VOXADatasetH hDS)
    {
        return static_cast<VOXADataset *>(hDS);
    }

    /* ---- SQL dispatch ---- */
  public:
    /** Runs a statement with the given parse options (may be null): a result
     * layer that the caller releases with ReleaseResultSet, or null (always
     * null for ALTER TABLE, CREATE INDEX, DROP INDEX and DROP TABLE). */
    ZEKLayer *ExecuteSQL(const char *pszStatement,
                         ZEKGeometry *poSpatialFilter, const char *pszDialect,
                         class swq_select_parse_options *poSelectParseOptions);
    /** True for "ZEKSQL" and "SQLITE" (ignoring case). */
    static int IsGenericSQLDialect(const char *pszDialect);

    /** The fields a SELECT may name, the secondary datasets it opened and
     * its WHERE text; freed with DestroyParseInfo. */
    struct VOXASQLParseInfo;
    VOXASQLParseInfo *
    BuildParseInfo(class swq_select *psSelectInfo,
                   class swq_select_parse_options *poSelectParseOptions);
    static void DestroyParseInfo(VOXASQLParseInfo *psParseInfo);

  protected:
    ZEKErrorCode ProcessSQLCreateIndex(const char *pszSQLCommand);
    ZEKErrorCode ProcessSQLDropIndex(const char *pszSQLCommand);
    ZEKErrorCode ProcessSQLDropTable(const char *pszSQLCommand);
    ZEKErrorCode ProcessSQLAlterTableAddColumn(const char *pszSQLCommand);
    ZEKErrorCode ProcessSQLAlterTableDropColumn(const char *pszSQLCommand);
    ZEKErrorCode ProcessSQLAlterTableRenameColumn(const char *pszSQLCommand);
    ZEKErrorCode ProcessSQLAlterTableAlterColumn(const char *pszSQLCommand);

  private:
    ZEKLayer *
    BuildLayerFromSelectInfo(class swq_select *psSelectInfo,
                             ZEKGeometry *poSpatialFilter,
                             const char *pszDialect,
                             class swq_select_parse_options *poSelectParseOptions);
    /* ---- end of SQL dispatch ---- */
};

/** Address of the mutex that guards the open list and the shared table,
 * for subsystems that must hold it. */
QOX_DLL QOXMutex **VOXAGetDatasetListMutex();

/* ------------------------------------------------------------------------ */
/*      Driver                                                              */
/* ------------------------------------------------------------------------ */

/**
 * One format: metadata items of the default domain (short name in the
 * description, DMD_* and DCAP_* items) and the function fields that the
 * format's registration function fills. The driver manager owns registered
 * drivers.
 */
class QOX_DLL VOXADriver : public VOXAMajorObject
{
  public:
    VOXADriver();
    ~VOXADriver() override;

    QOXErr SetMetadataItem(const char *pszName, const char *pszValue,
                           const char *pszDomain = "") override;

    typedef VOXADataset *(*OpenCallback)(VOXAOpenInfo *);
    typedef VOXADataset *(*CreateCallback)(const char *pszName, int nXSize,
                                           int nYSize, int nBands,
                                           VOXADataType eType,
                                           QSLConstList papszOptions);
    typedef VOXADataset *(*CreateWithDriverCallback)(
        VOXADriver *, const char *pszName, int nXSize, int nYSize, int nBands,
        VOXADataType eType, QSLConstList papszOptions);
    typedef VOXADataset *(*CreateMultiDimensionalCallback)(
        const char *pszName, QSLConstList papszRootGroupOptions,
        QSLConstList papszOptions);
    typedef QOXErr (*DeleteCallback)(const char *pszName);
    typedef VOXADataset *(*CreateCopyCallback)(
        const char *pszName, VOXADataset *poSrcDS, int bStrict,
        QSLConstList papszOptions, VOXAProgressCallback pfnProgress,
        void *pProgressData);
    typedef void (*UnloadDriverCallback)(VOXADriver *);
    typedef int (*IdentifyCallback)(VOXAOpenInfo *);
    typedef int (*IdentifyWithDriverCallback)(VOXADriver *, VOXAOpenInfo *);
    typedef QOXErr (*RenameCallback)(const char *pszNewName,
                                     const char *pszOldName);
    typedef QOXErr (*CopyFilesCallback)(const char *pszNewName,
                                        const char *pszOldName);
    typedef VOXADataset *(*OpenWithDriverCallback)(VOXADriver *,
                                                   VOXAOpenInfo *);
    typedef VOXADataset *(*CreateVectorOnlyCallback)(
        VOXADriver *, const char *pszName, QSLConstList papszOptions);
    typedef QOXErr (*DeleteDataSourceCallback)(VOXADriver *,
                                               const char *pszName);

    OpenCallback OpenFunc = nullptr;
    CreateCallback CreateFunc = nullptr;
    /** Preferred over CreateFunc. */
    CreateWithDriverCallback CreateWithDriverFunc = nullptr;
    CreateMultiDimensionalCallback CreateMultiDimensionalFunc = nullptr;
    DeleteCallback DeleteFunc = nullptr;
    CreateCopyCallback CreateCopyFunc = nullptr;
    /** For the format itself; never read here. */
    void *DriverData = nullptr;
    UnloadDriverCallback UnloadDriverFunc = nullptr;
    /** Above 0: recognised; 0: not this format; below 0: cannot tell
     * without opening. */
    IdentifyCallback IdentifyFunc = nullptr;
    /** Preferred over IdentifyFunc. */
    IdentifyWithDriverCallback IdentifyWithDriverFunc = nullptr;
    RenameCallback RenameFunc = nullptr;
    CopyFilesCallback CopyFilesFunc = nullptr;
    /** Used when OpenFunc is null. */
    OpenWithDriverCallback OpenWithDriverFunc = nullptr;
    /** Used by Create with zero bands when no create function is set. */
    CreateVectorOnlyCallback CreateVectorOnlyFunc = nullptr;
    /** Used by Delete when DeleteFunc is null. */
    DeleteDataSourceCallback DeleteDataSourceFunc = nullptr;

    /** Ownership passes to the caller (the dataset is in the open list). */
    VOXADataset *Create(const char *pszName, int nXSize, int nYSize,
                        int nBands, VOXADataType eType,
                        QSLConstList papszOptions);
    VOXADataset *CreateMultiDimensional(const char *pszName,
                                        QSLConstList papszRootGroupOptions,
                                        QSLConstList papszOptions);
    QOXErr Delete(const char *pszName);
    QOXErr Rename(const char *pszNewName, const char *pszOldName);
    QOXErr CopyFiles(const char *pszNewName, const char *pszOldName);

    /** Removes the dataset that a new one is about to replace. */
    static QOXErr QuietDelete(const char *pszName,
                              QSLConstList papszAllowedDrivers = nullptr);
    static QOXErr DefaultRename(const char *pszNewName,
                                const char *pszOldName);
    static QOXErr DefaultCopyFiles(const char *pszNewName,
                                   const char *pszOldName);

    /* ---- dataset copy through a driver [dsvector] ---- */
    /** A new dataset of this format holding a copy of poSrcDS; ownership
     * passes to the caller (the dataset is in the open list unless the
     * options hold "_INTERNAL_DATASET=YES"). A null progress means none. */
    VOXADataset *CreateCopy(const char *pszFilename, VOXADataset *poSrcDS,
                            int bStrict, QSLConstList papszOptions,
                            VOXAProgressCallback pfnProgress,
                            void *pProgressData);
    /** The copy made through Create() for formats without a copy function
     * of their own. */
    VOXADataset *DefaultCreateCopy(const char *pszFilename,
                                   VOXADataset *poSrcDS, int bStrict,
                                   QSLConstList papszOptions,
                                   VOXAProgressCallback pfnProgress,
                                   void *pProgressData);
    static QOXErr DefaultCopyMasks(VOXADataset *poSrcDS, VOXADataset *poDstDS,
                                   int bStrict);
    static QOXErr DefaultCopyMasks(VOXADataset *poSrcDS, VOXADataset *poDstDS,
                                   int bStrict, QSLConstList papszOptions,
                                   VOXAProgressCallback pfnProgress,
                                   void *pProgressData);
    static QOXErr DefaultCreateCopyMultiDimensional(
        VOXADataset *poSrcDS, VOXADataset *poDstDS, bool bStrict,
        QSLConstList papszOptions, VOXAProgressCallback pfnProgress,
        void *pProgressData);
    /* ---- end of dataset copy through a driver [dsvector] ---- */

    static inline VOXADriverH ToHandle(VOXADriver *poDriver)
    {
        return static_cast<VOXADriverH>(poDriver);
    }
    static inline VOXADriver *FromHandle(VOXADriverH hDriver)
    {
        return static_cast<VOXADriver *>(hDriver);
    }
};

/* ------------------------------------------------------------------------ */
/*      Option-list validation                                              */
/* ------------------------------------------------------------------------ */

/** Compares name=value options with an XML option list; 1 when every
 * option is acceptable, else 0 (each finding is a warning). Never stops an
 * operation by itself. */
int QOX_DLL VOXACheckOptionsAgainstList(const char *pszOptionList,
                                        QSLConstList papszOptionsToValidate,
                                        const char *pszErrorMessageOptionType,
                                        const char *pszErrorMessageContainerName);

/* ------------------------------------------------------------------------ */
/*      Driver manager                                                      */
/* ------------------------------------------------------------------------ */

/** The process-wide registry of drivers, in the order in which they get
 * the chance to open a file. */
class QOX_DLL VOXADriverManager : public VOXAMajorObject
{
    std::atomic<int> nDrivers{0};
    VOXADriver **papoDrivers = nullptr;
    std::map<QOXString, VOXADriver *> oMapNameToDrivers{};
    std::string m_osDriversIniPath{};

    VOXADriver *GetDriver_unlocked(int iDriver);

  public:
    VOXADriverManager();
    ~VOXADriverManager() override;

    int GetDriverCount() const;
    /** Owned by the manager. */
    VOXADriver *GetDriver(int iDriver);
    VOXADriver *GetDriverByName(const char *pszName);
    /** For callers that hold the manager mutex. */
    VOXADriver *GetDriverByName_unlocked(const char *pszName) const;

    int RegisterDriver(VOXADriver *poDriver);
    void DeregisterDriver(VOXADriver *poDriver);

    void AutoLoadDrivers();
    void AutoSkipDrivers();
    void ReorderDrivers();

    /** The caller frees it with QSLDestroy. */
    static char **GetSearchPaths(const char *pszVOXADriverPath);

    /* ---- Python plug-ins [python] ---- */
    /** Registers the drivers declared by the "voxa_*.py" and "zek_*.py"
     * files of VOXA_PYTHON_DRIVER_PATH (else VOXA_DRIVER_PATH), without
     * running any Python. */
    static void AutoLoadPythonDrivers();
    /** Releases what the Python drivers share; called when the manager is
     * destroyed. */
    static void CleanupPythonDrivers();
    /* ---- end of Python plug-ins [python] ---- */
};

/** Created on first use. */
QOX_DLL VOXADriverManager *GetVOXADriverManager();

/** Whether a driver slated for removal was kept on by configuration;
 * otherwise reports why and answers false. */
bool QOX_DLL VOXAIsDriverDeprecatedForVOXA35StillEnabled(
    const char *pszDriverName, const char *pszExtraMsg = "");

/* ------------------------------------------------------------------------ */
/*      Open-road helpers for drivers                                       */
/* ------------------------------------------------------------------------ */

/** A per-thread depth counter keyed by a string, for drivers that open
 * other datasets from their own open. */
class QOX_DLL VOXARecursionDepthGuard
{
  public:
    explicit VOXARecursionDepthGuard(const std::string &osIdentifier);
    VOXARecursionDepthGuard(const VOXARecursionDepthGuard &other,
                            const std::string &osIdentifierSuffix);
    ~VOXARecursionDepthGuard();

    VOXARecursionDepthGuard(const VOXARecursionDepthGuard &) = delete;
    VOXARecursionDepthGuard &
    operator=(const VOXARecursionDepthGuard &) = delete;

    int GetCallDepth() const
    {
        return m_nDepth;
    }

  private:
    std::string m_osIdentifier;
    int m_nDepth;
};

/* ------------------------------------------------------------------------ */
/*      Raster I/O resampling names (inside the library)                    */
/* ------------------------------------------------------------------------ */

VOXARIOResampleAlg VOXAParseIOResampling(const char *pszResampling);
const char *VOXAIOResamplingName(VOXARIOResampleAlg eResampling);
/** Takes the resampling from VOXA_RASTERIO_RESAMPLING for a resized read
 * that asks for nearest neighbour. */
void VOXAApplyDefaultIOResampling(VOXARasterIOExtraArg *psExtraArg,
                                  int nXSize, int nYSize, int nBufXSize,
                                  int nBufYSize);

/* ---- Raster I/O helpers [raster2] ---- */

/** Fills psDestArg as a default record, then copies the resampling, the
 * progress callback and its argument and, when valid, the floating-point
 * window of psSrcArg (which may be null). */
void QOX_DLL VOXACopyRasterIOExtraArg(VOXARasterIOExtraArg *psDestArg,
                                      const VOXARasterIOExtraArg *psSrcArg);

/** Index of the overview of poBand that best serves reading the window
 * into a buffer of nBufXSize x nBufYSize, with the window (and the
 * floating-point window of psExtraArg, when given and valid) rescaled in
 * place to that overview; -1, with nothing changed, when none fits. */
int QOX_DLL VOXABandGetBestOverviewLevel2(VOXARasterBand *poBand, int *pnXOff,
                                          int *pnYOff, int *pnXSize,
                                          int *pnYSize, int nBufXSize,
                                          int nBufYSize,
                                          VOXARasterIOExtraArg *psExtraArg);
int QOX_DLL VOXABandGetBestOverviewLevel(VOXARasterBand *poBand, int *pnXOff,
                                         int *pnYOff, int *pnXSize,
                                         int *pnYSize, int nBufXSize,
                                         int nBufYSize);

/* ---- Overview resampling kernels, as resampled raster I/O calls them
 *      [raster2] ---- */

/** One kernel call turns a chunk of source samples (working type,
 * row-major) into the block of destination pixels
 * [nDstXOff, nDstXOff2) x [nDstYOff, nDstYOff2), allocated by the kernel
 * into *ppDstBuffer (the caller frees it with VUQFree, also after a
 * failure) in the type stored in *peDstBufferDataType. Destination pixel
 * (x, y) covers the source from shift + x * ratio to shift + (x + 1) *
 * ratio on each axis. */
typedef QOXErr (*VOXAOverviewKernel)(
    double dfXRatioDstToSrc, double dfYRatioDstToSrc, double dfSrcXDelta,
    double dfSrcYDelta, VOXADataType eWrkDataType, const void *pChunk,
    const uint8_t *pabyChunkNodataMask, int nChunkXOff, int nChunkXSize,
    int nChunkYOff, int nChunkYSize, int nDstXOff, int nDstXOff2,
    int nDstYOff, int nDstYOff2, VOXARasterBand *poOverview,
    void **ppDstBuffer, VOXADataType *peDstBufferDataType,
    const char *pszResampling, int bHasNoData, float fNoDataValue,
    VOXAColorTable *poColorTable, VOXADataType eSrcDataType,
    bool bPropagateNoData);

/** The kernel for a method name and its radius in destination pixels;
 * null after a report for an unknown name. */
VOXAOverviewKernel QOX_DLL VOXAGetResampleFunction(const char *pszResampling,
                                                     int *pnRadius);
/** The sample type in which a method reads chunks of a band of eSrcType. */
VOXADataType QOX_DLL VOXAOverviewWorkingDataType(const char *pszResampling,
                                                 VOXADataType eSrcType);

/** The complex kernel: interleaved 32-bit float pairs of full source
 * width; every column of the overview is computed. */
QOXErr QOX_DLL VOXAResampleChunkC32R(int nSrcWidth, int nSrcHeight,
                                     const float *pafChunk, int nChunkYOff,
                                     int nChunkYSize, int nDstYOff,
                                     int nDstYOff2, VOXARasterBand *poOverview,
                                     void **ppDstBuffer,
                                     VOXADataType *peDstBufferDataType,
                                     const char *pszResampling);

/* ---- Overview regeneration ---- */

/** Recomputes the given overview bands of poSrcBand with the named
 * resampling. */
QOXErr QOX_DLL VOXARegenerateOverviews(VOXARasterBandH hSrcBand,
                                       int nOverviewCount,
                                       VOXARasterBandH *pahOvrBands,
                                       const char *pszResampling,
                                       VOXAProgressCallback pfnProgress,
                                       void *pProgressData);
/** Recomputes the overviews of several bands together, tile by tile;
 * papapoOverviewBands[iBand][iLevel]. */
QOXErr QOX_DLL VOXARegenerateOverviewsMultiBand(
    int nBands, VOXARasterBand *const *papoSrcBands, int nOverviews,
    VOXARasterBand *const *const *papapoOverviewBands,
    const char *pszResampling, VOXAProgressCallback pfnProgress,
    void *pProgressData);
/** Mean and standard deviation over every nSampleStep-th line. */
QOXErr QOX_DLL VOXAComputeBandStats(VOXARasterBandH hBand, int nSampleStep,
                                    double *pdfMean, double *pdfStdDev,
                                    VOXAProgressCallback pfnProgress,
                                    void *pProgressData);
/** Rescales the overviews to the base band's mean and deviation. */
QOXErr QOX_DLL VOXAOverviewMagnitudeCorrection(
    VOXARasterBandH hBaseBand, int nOverviewCount,
    VOXARasterBandH *pahOverviews, VOXAProgressCallback pfnProgress,
    void *pProgressData);

/* ---- Buffer tests for drivers [raster2] ---- */

typedef enum
{
    VBSF_UNSIGNED_INT = 0,
    VBSF_SIGNED_INT = 1,
    VBSF_FLOATING_POINT = 2
} VOXABufferSampleFormat;

/** Whether every sample of the buffer equals the nodata value. nLineStride
 * is in pixels; each pixel holds nComponents interleaved samples. */
bool QOX_DLL VOXABufferHasOnlyNoData(const void *pBuffer, double dfNoDataValue,
                                     size_t nWidth, size_t nHeight,
                                     size_t nLineStride, size_t nComponents,
                                     int nBitsPerSample,
                                     VOXABufferSampleFormat nSampleFormat);

/* ---- asynchronous reader [rpcasync] ---- */

/** A request for a window of a dataset into the caller's buffer, polled for
 * the parts of the buffer that have been filled. */
class QOX_DLL VOXAAsyncReader
{
  protected:
    VOXADataset *poDS = nullptr;
    int nXOff = 0;
    int nYOff = 0;
    int nXSize = 0;
    int nYSize = 0;
    void *pBuf = nullptr;
    int nBufXSize = 0;
    int nBufYSize = 0;
    VOXADataType eBufType = VDT_Byte;
    int nBandCount = 0;
    int *panBandMap = nullptr;
    int nPixelSpace = 0;
    int nLineSpace = 0;
    int nBandSpace = 0;

  public:
    VOXAAsyncReader();
    virtual ~VOXAAsyncReader();

    VOXAAsyncReader(const VOXAAsyncReader &) = delete;
    VOXAAsyncReader &operator=(const VOXAAsyncReader &) = delete;

    VOXADataset *GetVOXADataset()
    {
        return poDS;
    }
    int GetXOffset() const
    {
        return nXOff;
    }
    int GetYOffset() const
    {
        return nYOff;
    }
    int GetXSize() const
    {
        return nXSize;
    }
    int GetYSize() const
    {
        return nYSize;
    }
    void *GetBuffer()
    {
        return pBuf;
    }
    int GetBufferXSize() const
    {
        return nBufXSize;
    }
    int GetBufferYSize() const
    {
        return nBufYSize;
    }
    VOXADataType GetBufferType() const
    {
        return eBufType;
    }
    int GetBandCount() const
    {
        return nBandCount;
    }
    int *GetBandMap()
    {
        return panBandMap;
    }
    int GetPixelSpace() const
    {
        return nPixelSpace;
    }
    int GetLineSpace() const
    {
        return nLineSpace;
    }
    int GetBandSpace() const
    {
        return nBandSpace;
    }

    virtual VOXAAsyncStatusType
    GetNextUpdatedRegion(double dfTimeout, int *pnBufXOff, int *pnBufYOff,
                         int *pnBufXSize, int *pnBufYSize) = 0;
    virtual int LockBuffer(double dfTimeout = -1.0);
    virtual void UnlockBuffer();
};

/* ---- end of asynchronous reader [rpcasync] ---- */

/* ---- companion files, GCP XML forms and global thread pool [drivers2] ---- */

class QOXWorkerThreadPool;

/** False for names that cannot have side files (sub-files, remote queries). */
bool VOXAAllowsSidecarFiles(const char *pszFilename);
/** Whether a sibling list can stand in for the directory listing. */
bool VOXASiblingListIsTrusted(const char *pszFilename);
/** The existing file named like pszBaseFilename with the extension (tried in
 * the other letter case too), or empty. A sibling list, when given, is the
 * only source and supplies the spelling. */
std::string VOXALocateCompanionFile(const char *pszBaseFilename,
                                    const char *pszExtension,
                                    QSLConstList papszSiblingFiles);
/** As VOXAReadTabFile with a sibling list; *ppszTabFileNameOut: the caller
 * frees it with QOXFree. */
int VOXAReadTabFileEx(const char *pszBaseFilename, double *padfGeoTransform,
                      char **ppszWKT, int *pnGCPCount, VOXA_GCP **ppasGCPs,
                      QSLConstList papszSiblingFiles,
                      char **ppszTabFileNameOut);
/** The Erdas Imagine .aux file of a dataset, opened; ownership passes to
 * the caller (VOXAClose). Null when there is none that fits. */
VOXADataset QOX_DLL *VOXAFindAssociatedAuxFile(const char *pszBasename,
                                               VOXAAccess eAccess,
                                               VOXADataset *poDependentDS);

/** Adds a "GCPList" element to the parent. */
void VOXAWriteGCPListXML(QOXXMLNode *psParentNode, const VOXA_GCP *pasGCPList,
                         int nGCPCount, const ZEKSpatialReference *poGCP_SRS);
/** *ppasGCPList: the caller frees it with VOXADeinitGCPs and QOXFree;
 * *ppoGCP_SRS (when asked for): released by the caller, null when the list
 * has none. */
void VOXAReadGCPListXML(const QOXXMLNode *psGCPList, VOXA_GCP **ppasGCPList,
                        int *pnGCPCount, ZEKSpatialReference **ppoGCP_SRS);
/** Adds an "OpenOptions" element to the parent; nothing for a null list. */
void VOXAWriteOpenOptionsXML(QOXXMLNode *psParentNode,
                             QSLConstList papszOpenOptions);
/** The open options of the "OpenOptions" child, or null; the caller frees
 * them with QSLDestroy. */
char **VOXAReadOpenOptionsXML(const QOXXMLNode *psParentNode);

/** The window and tiled mappings behind the virtual-memory entry points;
 * exactly one of hDS and hBand is given. */
QOXVirtualMem *VOXAMapWindowToVirtualMem(
    VOXADatasetH hDS, VOXARasterBandH hBand, VOXARWFlag eRWFlag, int nXOff,
    int nYOff, int nXSize, int nYSize, int nBufXSize, int nBufYSize,
    VOXADataType eBufType, int nBandCount, const int *panBandMap,
    int nPixelSpace, int64_t nLineSpace, int64_t nBandSpace,
    size_t nCacheSize, size_t nPageSizeHint, int bSingleThreadUsage,
    QSLConstList papszOptions);
QOXVirtualMem *VOXAGetTiledVirtualMem(
    VOXADatasetH hDS, VOXARasterBandH hBand, VOXARWFlag eRWFlag, int nXOff,
    int nYOff, int nXSize, int nYSize, int nTileXSize, int nTileYSize,
    VOXADataType eBufType, int nBandCount, const int *panBandMap,
    VOXATileOrganization eTileOrganization, size_t nCacheSize,
    int bSingleThreadUsage, QSLConstList papszOptions);

/** The process-wide worker pool with at least nThreads workers, made or
 * grown on demand; owned by the library. Null when it could not start. */
QOXWorkerThreadPool *VOXAGetGlobalThreadPool(int nThreads);
/** Destroys the pool; for the driver manager's teardown. */
void VOXAReleaseGlobalThreadPool();

/* ---- end of companion files, GCP XML forms and global thread pool [drivers2] ---- */

#endif /* VOXA_PRIV_H_INCLUDED */
