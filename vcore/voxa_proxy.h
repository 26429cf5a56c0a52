/*
 * voxa_proxy.h: datasets and bands that hold no pixels of their own and
 * answer by handing each call to an underlying dataset or band, and the
 * pooled forms of them, which open their source through the process-wide
 * dataset pool only while a call runs.
 *
 * A subclass of VOXAProxyDataset / VOXAProxyRasterBand says where the
 * underlying object comes from (RefUnderlying...) and, if it needs to, how
 * it is given back after each call (UnrefUnderlying...). Every forwarded
 * call pairs one obtain with one give-back. What a forwarded getter returns
 * belongs to the underlying object; the pooled classes copy such answers,
 * because their source may be closed as soon as the call returns.
 */
#ifndef VOXA_PROXY_H_INCLUDED
#define VOXA_PROXY_H_INCLUDED

#include "voxa_priv.h"
#include "qox_hash_set.h"

class VOXAColorTable;
class VOXAProxyPoolRasterBand;
class VOXAProxyPoolOverviewRasterBand;
class VOXAProxyPoolMaskBand;
struct VOXAProxyPoolEntry;

/* ------------------------------------------------------------------------ */
/*      Forwarding bases                                                    */
/* ------------------------------------------------------------------------ */

class QOX_DLL VOXAProxyDataset : public VOXADataset
{
  protected:
    VOXAProxyDataset() = default;

    /** The underlying dataset, or null when there is none now. */
    virtual VOXADataset *RefUnderlyingDataset() const = 0;
    /** Gives back a dataset obtained by RefUnderlyingDataset. */
    virtual void UnrefUnderlyingDataset(VOXADataset *poUnderlyingDataset) const;

    QOXErr IBuildOverviews(const char *pszResampling, int nOverviews,
                           const int *panOverviewList, int nListBands,
                           const int *panBandList,
                           VOXAProgressCallback pfnProgress,
                           void *pProgressData) override;

    const char *_GetProjectionRef() override;
    const char *_GetGCPProjection() override;
    QOXErr _SetProjection(const char *pszProjection) override;
    QOXErr _SetGCPs(int nGCPCount, const VOXA_GCP *pasGCPList,
                    const char *pszGCPProjection) override;

  public:
    ~VOXAProxyDataset() override = default;

    char **GetMetadataDomainList() override;
    char **GetMetadata(const char *pszDomain = "") override;
    QOXErr SetMetadata(QSLConstList papszMetadata,
                       const char *pszDomain = "") override;
    const char *GetMetadataItem(const char *pszName,
                                const char *pszDomain = "") override;
    QOXErr SetMetadataItem(const char *pszName, const char *pszValue,
                           const char *pszDomain = "") override;

    QOXErr IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize,
                     int nYSize, void *pData, int nBufXSize, int nBufYSize,
                     VOXADataType eBufType, int nBandCount, int *panBandMap,
                     int64_t nPixelSpace, int64_t nLineSpace,
                     int64_t nBandSpace,
                     VOXARasterIOExtraArg *psExtraArg) override;

    void FlushCache(bool bAtClosing = false) override;

    const ZEKSpatialReference *GetSpatialRef() const override;
    QOXErr SetSpatialRef(const ZEKSpatialReference *poSRS) override;
    QOXErr GetGeoTransform(double *padfTransform) override;
    QOXErr SetGeoTransform(double *padfTransform) override;
    void *GetInternalHandle(const char *pszHandleName) override;
    VOXADriver *GetDriver() override;
    char **GetFileList() override;
    const ZEKSpatialReference *GetGCPSpatialRef() const override;
    int GetGCPCount() override;
    const VOXA_GCP *GetGCPs() override;
    using VOXADataset::SetGCPs;
    QOXErr SetGCPs(int nGCPCount, const VOXA_GCP *pasGCPList,
                   const ZEKSpatialReference *poGCP_SRS) override;
    QOXErr AdviseRead(int nXOff, int nYOff, int nXSize, int nYSize,
                      int nBufXSize, int nBufYSize, VOXADataType eDT,
                      int nBandCount, int *panBandList,
                      QSLConstList papszOptions) override;
    QOXErr CreateMaskBand(int nFlagsIn) override;
};

class QOX_DLL VOXAProxyRasterBand : public VOXARasterBand
{
  protected:
    VOXAProxyRasterBand() = default;

    /** The underlying band, or null when there is none now. */
    virtual VOXARasterBand *RefUnderlyingRasterBand() const = 0;
    /** Gives back a band obtained by RefUnderlyingRasterBand. */
    virtual void
    UnrefUnderlyingRasterBand(VOXARasterBand *poUnderlyingRasterBand) const;

    QOXErr IReadBlock(int nBlockXOff, int nBlockYOff, void *pImage) override;
    QOXErr IWriteBlock(int nBlockXOff, int nBlockYOff, void *pImage) override;

  public:
    ~VOXAProxyRasterBand() override = default;

    char **GetMetadataDomainList() override;
    char **GetMetadata(const char *pszDomain = "") override;
    QOXErr SetMetadata(QSLConstList papszMetadata,
                       const char *pszDomain = "") override;
    const char *GetMetadataItem(const char *pszName,
                                const char *pszDomain = "") override;
    QOXErr SetMetadataItem(const char *pszName, const char *pszValue,
                           const char *pszDomain = "") override;

    QOXErr IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize,
                     int nYSize, void *pData, int nBufXSize, int nBufYSize,
                     VOXADataType eBufType, int64_t nPixelSpace,
                     int64_t nLineSpace,
                     VOXARasterIOExtraArg *psExtraArg) override;

    QOXErr FlushCache(bool bAtClosing = false) override;
    char **GetCategoryNames() override;
    double GetNoDataValue(int *pbSuccess = nullptr) override;
    double GetMinimum(int *pbSuccess = nullptr) override;
    double GetMaximum(int *pbSuccess = nullptr) override;
    double GetOffset(int *pbSuccess = nullptr) override;
    double GetScale(int *pbSuccess = nullptr) override;
    const char *GetUnitType() override;
    VOXAColorInterp GetColorInterpretation() override;
    VOXAColorTable *GetColorTable() override;
    QOXErr Fill(double dfRealValue, double dfImaginaryValue = 0) override;

    QOXErr SetCategoryNames(char **papszNames) override;
    QOXErr SetNoDataValue(double dfNoData) override;
    QOXErr DeleteNoDataValue() override;
    QOXErr SetColorTable(VOXAColorTable *poCT) override;
    QOXErr SetColorInterpretation(VOXAColorInterp eColorInterp) override;
    QOXErr SetOffset(double dfNewOffset) override;
    QOXErr SetScale(double dfNewScale) override;
    QOXErr SetUnitType(const char *pszNewValue) override;

    QOXErr GetStatistics(int bApproxOK, int bForce, double *pdfMin,
                         double *pdfMax, double *pdfMean,
                         double *padfStdDev) override;
    QOXErr ComputeStatistics(int bApproxOK, double *pdfMin, double *pdfMax,
                             double *pdfMean, double *pdfStdDev,
                             VOXAProgressCallback, void *pProgressData) override;
    QOXErr SetStatistics(double dfMin, double dfMax, double dfMean,
                         double dfStdDev) override;
    QOXErr ComputeRasterMinMax(int bApproxOK, double *adfMinMax) override;

    int HasArbitraryOverviews() override;
    int GetOverviewCount() override;
    VOXARasterBand *GetOverview(int i) override;
    VOXARasterBand *GetRasterSampleOverview(uint64_t nDesiredSamples) override;
    QOXErr BuildOverviews(const char *pszResampling, int nOverviews,
                          const int *panOverviewList,
                          VOXAProgressCallback pfnProgress,
                          void *pProgressData) override;
    QOXErr AdviseRead(int nXOff, int nYOff, int nXSize, int nYSize,
                      int nBufXSize, int nBufYSize, VOXADataType eDT,
                      QSLConstList papszOptions) override;

    QOXErr GetHistogram(double dfMin, double dfMax, int nBuckets,
                        uint64_t *panHistogram, int bIncludeOutOfRange,
                        int bApproxOK, VOXAProgressCallback pfnProgress,
                        void *pProgressData) override;
    QOXErr GetDefaultHistogram(double *pdfMin, double *pdfMax, int *pnBuckets,
                               uint64_t **ppanHistogram, int bForce,
                               VOXAProgressCallback pfnProgress,
                               void *pProgressData) override;
    QOXErr SetDefaultHistogram(double dfMin, double dfMax, int nBuckets,
                               uint64_t *panHistogram) override;

    VOXARasterAttributeTable *GetDefaultRAT() override;
    QOXErr SetDefaultRAT(const VOXARasterAttributeTable *poRAT) override;

    VOXARasterBand *GetMaskBand() override;
    int GetMaskFlags() override;
    QOXErr CreateMaskBand(int nFlagsIn) override;
    bool IsMaskBand() const override;
    VOXAMaskValueRange GetMaskValueRange() const override;

    QOXVirtualMem *GetVirtualMemAuto(VOXARWFlag eRWFlag, int *pnPixelSpace,
                                     int64_t *pnLineSpace,
                                     QSLConstList papszOptions) override;
};

/* ------------------------------------------------------------------------ */
/*      Pooled proxies                                                      */
/* ------------------------------------------------------------------------ */

/** A raster dataset named but not kept open: its source is obtained from
 * the dataset pool for each call and handed back at once. Used by one
 * thread at a time; different proxies may be used from different threads. */
class QOX_DLL VOXAProxyPoolDataset : public VOXAProxyDataset
{
  private:
    int64_t m_nResponsiblePID = -1;

    mutable char *m_pszProjectionRef = nullptr;
    mutable ZEKSpatialReference *m_poSRS = nullptr;
    mutable ZEKSpatialReference *m_poGCPSRS = nullptr;
    double m_adfGeoTransform[6] = {0, 1, 0, 0, 0, 1};
    bool m_bHasSrcProjection = false;
    bool m_bHasSrcSRS = false;
    bool m_bHasSrcGeoTransform = false;
    char *m_pszGCPProjection = nullptr;
    int m_nGCPCount = 0;
    VOXA_GCP *m_pasGCPList = nullptr;
    QOXHashSet *m_poMetadataSet = nullptr;
    QOXHashSet *m_poMetadataItemSet = nullptr;

    mutable VOXAProxyPoolEntry *m_poEntry = nullptr;
    char *m_pszOwner = nullptr;

    VOXADataset *RefUnderlyingDataset(bool bForceOpen) const;

    VOXAProxyPoolDataset(const char *pszSourceDatasetDescription,
                         VOXAAccess eAccess, int bShared,
                         const char *pszOwner);

  protected:
    VOXADataset *RefUnderlyingDataset() const override;
    void UnrefUnderlyingDataset(VOXADataset *poUnderlyingDataset) const override;

    const char *_GetProjectionRef() override;
    const char *_GetGCPProjection() override;
    QOXErr _SetProjection(const char *pszProjection) override;

    friend class VOXAProxyPoolRasterBand;

  public:
    VOXAProxyPoolDataset(const char *pszSourceDatasetDescription,
                         int nRasterXSize, int nRasterYSize,
                         VOXAAccess eAccess = VA_ReadOnly, int bShared = FALSE,
                         const char *pszProjectionRef = nullptr,
                         double *padfGeoTransform = nullptr,
                         const char *pszOwner = nullptr);
    ~VOXAProxyPoolDataset() override;

    VOXAProxyPoolDataset(const VOXAProxyPoolDataset &) = delete;
    VOXAProxyPoolDataset &operator=(const VOXAProxyPoolDataset &) = delete;

    /** A proxy describing the source as it opens, or null when it does not
     * open. Ownership passes to the caller. */
    static VOXAProxyPoolDataset *Create(const char *pszSourceDatasetDescription,
                                        QSLConstList papszOpenOptions = nullptr,
                                        VOXAAccess eAccess = VA_ReadOnly,
                                        int bShared = FALSE,
                                        const char *pszOwner = nullptr);

    /** Options of every later open (and part of the pool key); call once,
     * right after construction. */
    void SetOpenOptions(QSLConstList papszOpenOptions);

    /** Appends a band of the dataset's size; a block size of 0 is taken
     * from the source band once it is opened. */
    void AddSrcBandDescription(VOXADataType eDataType, int nBlockXSize,
                               int nBlockYSize);
    void AddSrcBand(int nBand, VOXADataType eDataType, int nBlockXSize,
                    int nBlockYSize);

    void FlushCache(bool bAtClosing = false) override;

    /** Copies owned by the proxy, valid until the next call with the same
     * domain (and name), at the latest until the proxy is destroyed. */
    char **GetMetadata(const char *pszDomain = "") override;
    const char *GetMetadataItem(const char *pszName,
                                const char *pszDomain = "") override;

    const ZEKSpatialReference *GetSpatialRef() const override;
    QOXErr SetSpatialRef(const ZEKSpatialReference *poSRS) override;
    QOXErr GetGeoTransform(double *padfTransform) override;
    QOXErr SetGeoTransform(double *padfTransform) override;

    void *GetInternalHandle(const char *pszRequest) override;

    const ZEKSpatialReference *GetGCPSpatialRef() const override;
    const VOXA_GCP *GetGCPs() override;
};

class QOX_DLL VOXAProxyPoolRasterBand : public VOXAProxyRasterBand
{
  private:
    QOXHashSet *m_poMetadataSet = nullptr;
    QOXHashSet *m_poMetadataItemSet = nullptr;
    char *m_pszUnitType = nullptr;
    char **m_papszCategoryNames = nullptr;
    VOXAColorTable *m_poColorTable = nullptr;

    int m_nSizeProxyOverviewRasterBand = 0;
    VOXAProxyPoolOverviewRasterBand **m_papoProxyOverviewRasterBand = nullptr;
    VOXAProxyPoolMaskBand *m_poProxyMaskBand = nullptr;

  protected:
    VOXARasterBand *RefUnderlyingRasterBand(bool bForceOpen) const;
    VOXARasterBand *RefUnderlyingRasterBand() const override;
    void
    UnrefUnderlyingRasterBand(VOXARasterBand *poUnderlyingRasterBand) const override;

    friend class VOXAProxyPoolOverviewRasterBand;
    friend class VOXAProxyPoolMaskBand;

  public:
    VOXAProxyPoolRasterBand(VOXAProxyPoolDataset *poDS, int nBand,
                            VOXADataType eDataType, int nBlockXSize,
                            int nBlockYSize);
    VOXAProxyPoolRasterBand(VOXAProxyPoolDataset *poDS,
                            VOXARasterBand *poUnderlyingRasterBand);
    ~VOXAProxyPoolRasterBand() override;

    VOXAProxyPoolRasterBand(const VOXAProxyPoolRasterBand &) = delete;
    VOXAProxyPoolRasterBand &operator=(const VOXAProxyPoolRasterBand &) = delete;

    void AddSrcMaskBandDescription(VOXADataType eDataType, int nBlockXSize,
                                   int nBlockYSize);
    void AddSrcMaskBandDescriptionFromUnderlying();

    /** Copies owned by the band, as for the dataset. */
    char **GetMetadata(const char *pszDomain = "") override;
    const char *GetMetadataItem(const char *pszName,
                                const char *pszDomain = "") override;
    QOXErr FlushCache(bool bAtClosing = false) override;
    char **GetCategoryNames() override;
    const char *GetUnitType() override;
    VOXAColorTable *GetColorTable() override;
    /** Owned by the band (a proxy of the source's overview). */
    VOXARasterBand *GetOverview(int nOverviewBand) override;
    VOXARasterBand *GetRasterSampleOverview(uint64_t nDesiredSamples) override;
    /** Owned by the band (a proxy of the source's mask). */
    VOXARasterBand *GetMaskBand() override;
};

class QOX_DLL VOXAProxyPoolOverviewRasterBand : public VOXAProxyPoolRasterBand
{
  private:
    VOXAProxyPoolRasterBand *m_poMainBand = nullptr;
    int m_nOverviewBand = 0;
    mutable VOXARasterBand *m_poUnderlyingMainRasterBand = nullptr;

  protected:
    VOXARasterBand *RefUnderlyingRasterBand() const override;
    void
    UnrefUnderlyingRasterBand(VOXARasterBand *poUnderlyingRasterBand) const override;

  public:
    VOXAProxyPoolOverviewRasterBand(VOXAProxyPoolDataset *poDS,
                                    VOXARasterBand *poUnderlyingOverviewBand,
                                    VOXAProxyPoolRasterBand *poMainBand,
                                    int nOverviewBand);
    ~VOXAProxyPoolOverviewRasterBand() override = default;
};

class QOX_DLL VOXAProxyPoolMaskBand : public VOXAProxyPoolRasterBand
{
  private:
    VOXAProxyPoolRasterBand *m_poMainBand = nullptr;
    mutable VOXARasterBand *m_poUnderlyingMainRasterBand = nullptr;

  protected:
    VOXARasterBand *RefUnderlyingRasterBand() const override;
    void
    UnrefUnderlyingRasterBand(VOXARasterBand *poUnderlyingRasterBand) const override;

  public:
    VOXAProxyPoolMaskBand(VOXAProxyPoolDataset *poDS,
                          VOXARasterBand *poUnderlyingMaskBand,
                          VOXAProxyPoolRasterBand *poMainBand);
    VOXAProxyPoolMaskBand(VOXAProxyPoolDataset *poDS,
                          VOXAProxyPoolRasterBand *poMainBand,
                          VOXADataType eDataType, int nBlockXSize,
                          int nBlockYSize);
    ~VOXAProxyPoolMaskBand() override = default;

    bool IsMaskBand() const override
    {
        return true;
    }
};

/* ------------------------------------------------------------------------ */
/*      Overview-level view                                                 */
/* ------------------------------------------------------------------------ */

/** One overview level of poMainDS as a dataset of its own (level -1: the
 * full resolution), with georeferencing, GCPs and RPC and geolocation
 * metadata rescaled to the level. Null when the dataset has no bands, a
 * band lacks the level or the level's bands differ in size. Ownership
 * passes to the caller, who releases it like any dataset; the view holds a
 * reference on poMainDS until then. */
VOXADataset QOX_DLL *VOXAOpenOverviewLevelDataset(VOXADataset *poMainDS,
                                                  int nOvrLevel,
                                                  bool bThisLevelOnly);

/* ------------------------------------------------------------------------ */
/*      Flat interface                                                      */
/* ------------------------------------------------------------------------ */

QOX_C_START

typedef struct VOXAProxyPoolDatasetHS *VOXAProxyPoolDatasetH;

/** A pooled proxy of the named source, which is not opened. Ownership
 * passes to the caller, who frees it with VOXAProxyPoolDatasetDelete. */
VOXAProxyPoolDatasetH QOX_DLL VOXAProxyPoolDatasetCreate(
    const char *pszSourceDatasetDescription, int nRasterXSize,
    int nRasterYSize, VOXAAccess eAccess, int bShared,
    const char *pszProjectionRef, double *padfGeoTransform);

void QOX_DLL VOXAProxyPoolDatasetDelete(VOXAProxyPoolDatasetH hProxyPoolDataset);

void QOX_DLL VOXAProxyPoolDatasetAddSrcBandDescription(
    VOXAProxyPoolDatasetH hProxyPoolDataset, VOXADataType eDataType,
    int nBlockXSize, int nBlockYSize);

QOX_C_END

#endif /* VOXA_PROXY_H_INCLUDED */
