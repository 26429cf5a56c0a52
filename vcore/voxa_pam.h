/*
 * voxa_pam.h: the auxiliary-metadata dataset and band bases. What a format
 * cannot hold (georeferencing, metadata, statistics, histograms, nodata,
 * colour tables, attribute tables) is kept in memory by these bases and
 * persisted in an ".aux.xml" side file beside the dataset, or in the proxy
 * directory when the dataset's own directory cannot be written.
 *
 * A driver derives its dataset from VOXAPamDataset and its bands from
 * VOXAPamRasterBand, opens its header, creates its bands and then calls
 * TryLoadXML with the open request's sibling list.
 */
#ifndef VOXA_PAM_H_INCLUDED
#define VOXA_PAM_H_INCLUDED

#include "voxa_priv.h"

#include <cstdint>

class VOXAPamRasterBand;

/* Flags word of VOXAPamDataset. */
#define PAM_FLAG_DIRTY 0x01
#define PAM_FLAG_DISABLED 0x04
#define PAM_FLAG_AUX_MODE 0x08
#define PAM_FLAG_NO_SAVE 0x10

/* What CloneInfo copies. */
#define CLONE_GEOTRANSFORM 0x1
#define CLONE_PROJECTION 0x2
#define CLONE_METADATA 0x4
#define CLONE_GCPS 0x8
#define CLONE_NODATA 0x1000
#define CLONE_CATEGORY_NAMES 0x2000
#define CLONE_MINMAX 0x4000
#define CLONE_SCALE_OFFSET 0x8000
#define CLONE_UNIT_TYPE 0x10000
#define CLONE_COLOR_TABLE 0x20000
#define CLONE_BAND_METADATA 0x40000
#define CLONE_RAT 0x80000
#define CLONE_MASK 0x100000
#define CLONE_BAND_DESCRIPTION 0x200000
#define CLONE_ONLY_IF_MISSING 0x10000000
#define CLONE_PROCESS_BANDS 0x20000000
#define CLONE_PAM_DEFAULT 0x303FF00F

/** The dataset-level auxiliary state; created on first use. */
class QOX_DLL VOXADatasetPamInfo
{
  public:
    VOXADatasetPamInfo() = default;
    ~VOXADatasetPamInfo();

    VOXADatasetPamInfo(const VOXADatasetPamInfo &) = delete;
    VOXADatasetPamInfo &operator=(const VOXADatasetPamInfo &) = delete;

    /** Built once by BuildPamFilename; owned. */
    char *pamFilename = nullptr;
    /** Top-level "Array" elements of the loaded file, written back as
     * they came; owned. */
    std::vector<QOXXMLNode *> otherNodes{};
    /** Owned (released with Release()). */
    ZEKSpatialReference *spatialRef = nullptr;
    int hasGeoTransform = FALSE;
    double geoTransform[6] = {0, 1, 0, 0, 0, 1};
    int gcpCount = 0;
    /** Owned deep copy. */
    VOXA_GCP *gcpList = nullptr;
    /** Owned (released with Release()). */
    ZEKSpatialReference *gcpSpatialRef = nullptr;
    QOXString physicalFilename{};
    QOXString subdatasetName{};
    QOXString auxFilename{};
    int hasMetadata = FALSE;
};

/** Dataset base that keeps what its format cannot hold in an ".aux.xml"
 * side file. */
class QOX_DLL VOXAPamDataset : public VOXADataset
{
    friend class VOXAPamRasterBand;

  private:
    /* The resolved "OVERVIEW_FILE" item, kept for the caller. */
    QOXString m_osOverviewFile{};

    int IsPamFilenameAPotentialSiblingFile();

  protected:
    VOXAPamDataset();

    int nPamFlags = 0;
    VOXADatasetPamInfo *psPam = nullptr;

    virtual QOXXMLNode *SerializeToXML(const char *pszUnused);
    virtual QOXErr XMLInit(const QOXXMLNode *psTree, const char *pszUnused);
    virtual QOXErr TryLoadXML(QSLConstList papszSiblingFiles = nullptr);
    virtual QOXErr TrySaveXML();
    /** The side file's name (owned by the dataset), or null. */
    virtual const char *BuildPamFilename();

    void PamInitialize();
    void PamClear();

    void SetPhysicalFilename(const char *pszFilename);
    const char *GetPhysicalFilename();
    void SetSubdatasetName(const char *pszSubdataset);
    const char *GetSubdatasetName();

    QOXErr TryLoadAux(QSLConstList papszSiblingFiles = nullptr);

    const char *_GetProjectionRef() override;
    const char *_GetGCPProjection() override;
    QOXErr _SetProjection(const char *pszProjection) override;
    QOXErr _SetGCPs(int nGCPCount, const VOXA_GCP *pasGCPList,
                    const char *pszGCPProjection) override;

  public:
    ~VOXAPamDataset() override;

    void FlushCache(bool bAtClosing = false) override;

    const ZEKSpatialReference *GetSpatialRef() const override;
    QOXErr SetSpatialRef(const ZEKSpatialReference *poSRS) override;
    QOXErr GetGeoTransform(double *padfTransform) override;
    QOXErr SetGeoTransform(double *padfTransform) override;
    void DeleteGeoTransform();

    const ZEKSpatialReference *GetGCPSpatialRef() const override;
    int GetGCPCount() override;
    const VOXA_GCP *GetGCPs() override;
    using VOXADataset::SetGCPs;
    QOXErr SetGCPs(int nGCPCount, const VOXA_GCP *pasGCPList,
                   const ZEKSpatialReference *poGCP_SRS) override;

    QOXErr SetMetadata(QSLConstList papszMetadata,
                       const char *pszDomain = "") override;
    QOXErr SetMetadataItem(const char *pszName, const char *pszValue,
                           const char *pszDomain = "") override;
    char **GetMetadata(const char *pszDomain = "") override;
    const char *GetMetadataItem(const char *pszName,
                                const char *pszDomain = "") override;

    /** The caller frees it with QSLDestroy. */
    char **GetFileList() override;
    void ClearStatistics() override;

    QOXErr IBuildOverviews(const char *pszResampling, int nOverviews,
                           const int *panOverviewList, int nListBands,
                           const int *panBandList,
                           VOXAProgressCallback pfnProgress,
                           void *pProgressData) override;

    virtual QOXErr CloneInfo(VOXADataset *poSrcDS, int nCloneInfoFlags);

    int GetPamFlags() const
    {
        return nPamFlags;
    }
    void SetPamFlags(int nValue)
    {
        nPamFlags = nValue;
    }
    void MarkPamDirty()
    {
        nPamFlags |= PAM_FLAG_DIRTY;
    }
    /** Owned by the dataset; null before first use. */
    VOXADatasetPamInfo *GetPamInfo()
    {
        return psPam;
    }
};

/** The band-level auxiliary state. */
class QOX_DLL VOXARasterBandPamInfo
{
  public:
    VOXARasterBandPamInfo() = default;
    ~VOXARasterBandPamInfo();

    VOXARasterBandPamInfo(const VOXARasterBandPamInfo &) = delete;
    VOXARasterBandPamInfo &operator=(const VOXARasterBandPamInfo &) = delete;

    VOXAPamDataset *parentDataset = nullptr;
    bool noDataSet = false;
    bool noDataSetAsInt64 = false;
    bool noDataSetAsUInt64 = false;
    double noDataValue = 0;
    int64_t noDataValueInt64 = INT64_MIN;
    uint64_t noDataValueUInt64 = UINT64_MAX;
    VOXAColorTable *colorTable = nullptr;
    VOXAColorInterp colorInterp = VCI_Undefined;
    char *unitType = nullptr;
    char **categoryNames = nullptr;
    double offset = 0.0;
    double scale = 1.0;
    int hasMinMax = FALSE;
    double minimum = 0;
    double maximum = 0;
    int hasStats = FALSE;
    double mean = 0;
    double stdDev = 0;
    QOXXMLNode *savedHistograms = nullptr;
    VOXARasterAttributeTable *defaultRAT = nullptr;
    bool offsetSet = false;
    bool scaleSet = false;
};

/** Band base whose properties live in the auxiliary state (saved with the
 * dataset's side file), or in memory for bands without such a dataset. */
class QOX_DLL VOXAPamRasterBand : public VOXARasterBand
{
    friend class VOXAPamDataset;

  private:
    void ResetNoDataValues();

  protected:
    VOXARasterBandPamInfo *psPam = nullptr;

    virtual QOXXMLNode *SerializeToXML(const char *pszUnused);
    virtual QOXErr XMLInit(const QOXXMLNode *psTree, const char *pszUnused);

    void PamInitialize();
    void PamInitializeNoParent();
    void PamClear();
    void MarkPamDirty();

  public:
    VOXAPamRasterBand();
    explicit VOXAPamRasterBand(int bForceCachedIO);
    ~VOXAPamRasterBand() override;

    void SetDescription(const char *pszDescription) override;
    QOXErr SetMetadata(QSLConstList papszMetadata,
                       const char *pszDomain = "") override;
    QOXErr SetMetadataItem(const char *pszName, const char *pszValue,
                           const char *pszDomain = "") override;

    char **GetCategoryNames() override;
    double GetNoDataValue(int *pbSuccess = nullptr) override;
    int64_t GetNoDataValueAsInt64(int *pbSuccess = nullptr) override;
    uint64_t GetNoDataValueAsUInt64(int *pbSuccess = nullptr) override;
    double GetOffset(int *pbSuccess = nullptr) override;
    double GetScale(int *pbSuccess = nullptr) override;
    const char *GetUnitType() override;
    VOXAColorInterp GetColorInterpretation() override;
    VOXAColorTable *GetColorTable() override;

    QOXErr SetCategoryNames(char **papszNames) override;
    QOXErr SetNoDataValue(double dfNoData) override;
    QOXErr SetNoDataValueAsInt64(int64_t nNoData) override;
    QOXErr SetNoDataValueAsUInt64(uint64_t nNoData) override;
    QOXErr DeleteNoDataValue() override;
    QOXErr SetColorTable(VOXAColorTable *poCT) override;
    QOXErr SetColorInterpretation(VOXAColorInterp eColorInterp) override;
    QOXErr SetOffset(double dfNewOffset) override;
    QOXErr SetScale(double dfNewScale) override;
    QOXErr SetUnitType(const char *pszNewValue) override;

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

    virtual QOXErr CloneInfo(VOXARasterBand *poSrcBand, int nCloneInfoFlags);

    /** Owned by the band; null before first use. */
    VOXARasterBandPamInfo *GetPamInfo()
    {
        return psPam;
    }
};

/* ---- histogram items of the side file ---- */

/** The first "HistItem" of psSavedHistograms that matches, not copied; null
 * when none does. */
QOXXMLNode QOX_DLL *PamFindMatchingHistogram(QOXXMLNode *psSavedHistograms,
                                             double dfMin, double dfMax,
                                             int nBuckets,
                                             int bIncludeOutOfRange,
                                             int bApproxOK);
/** A new "HistItem" element (the caller frees it with QOXDestroyXMLNode),
 * or null when the count is too large. */
QOXXMLNode QOX_DLL *PamHistogramToXMLTree(double dfMin, double dfMax,
                                          int nBuckets,
                                          const uint64_t *panHistogram,
                                          int bIncludeOutOfRange, int bApprox);
/** Reads a "HistItem"; *ppanHistogram (when asked for) is allocated for the
 * caller, who frees it with VUQFree. */
int QOX_DLL PamParseHistogram(const QOXXMLNode *psHistItem, double *pdfMin,
                              double *pdfMax, int *pnBuckets,
                              uint64_t **ppanHistogram,
                              int *pbIncludeOutOfRange, int *pbApproxOK);

/* ---- proxy directory ---- */

/** The proxy file recorded for the name, owned by the proxy table (valid
 * until PamCleanProxyDB); null without one or without a proxy directory. */
const char QOX_DLL *PamGetProxy(const char *pszOriginal);
/** A new proxy file name in the proxy directory, recorded for the name;
 * owned as PamGetProxy's. Null without a proxy directory. */
const char QOX_DLL *PamAllocateProxy(const char *pszOriginal);
/** Frees the proxy table; the next call reads the option again. */
void QOX_DLL PamCleanProxyDB();

#endif /* VOXA_PAM_H_INCLUDED */
