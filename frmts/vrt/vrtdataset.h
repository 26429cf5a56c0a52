/*
 * vrtdataset.h: the classes of the virtual raster driver ("VRT"): the
 * dataset that an XML document describes, its bands (sourced and raw), the
 * sources that compose a sourced band and the driver with its registry of
 * source parsers.
 *
 * Every object reads itself from its element with XMLInit and writes itself
 * with SerializeToXML (a new tree owned by the caller). The VRT path handed
 * to both is the directory against which relative file names are resolved
 * on reading and made relative on writing.
 *
 * Private to the driver and to the code that builds virtual rasters in code
 * (utilities, other drivers).
 */
#ifndef VRTDATASET_H_INCLUDED
#define VRTDATASET_H_INCLUDED

#include "voxa_priv.h"
#include "voxa_multidim.h"
#include "voxapansharpen.h"
#include "voxawarper.h"
#include "qox_hash_set.h"
#include "qox_minixml.h"
#include "qox_string.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class VRTDataset;
class VRTAttribute;
class VRTDimension;
class VRTGroup;
class VRTRasterBand;
class VRTSource;
class VRTSimpleSource;
class VOXAColorTable;
class VOXARasterAttributeTable;
class ZEKSpatialReference;

/** Source datasets opened while one document is read, by name (followed by
 * "||option" for each open option). The map holds one reference on each
 * dataset, released with the virtual dataset, so that an entry never
 * outlives its dataset. */
class VRTSharedSourceMap
{
  public:
    VRTSharedSourceMap() = default;
    ~VRTSharedSourceMap();
    VRTSharedSourceMap(const VRTSharedSourceMap &) = delete;
    VRTSharedSourceMap &operator=(const VRTSharedSourceMap &) = delete;

    /** Not owned by the caller; null when the key is not known. */
    VOXADataset *Find(const std::string &osKey) const;
    /** Records the dataset and takes a reference on it. */
    void Insert(const std::string &osKey, VOXADataset *poDS);
    /** Releases every dataset; true when it held any. */
    bool Clear();

  private:
    std::map<std::string, VOXADataset *> m_oMap{};
};

/** Builds a source from its element; a new source owned by the caller, or
 * null after a report (or silently when the element is not one to read). */
typedef VRTSource *(*VRTSourceParseFunc)(const QOXXMLNode *psTree,
                                         const char *pszVRTPath,
                                         VRTSharedSourceMap &oMap);

/** Appends a copy of pszName to a growing null-terminated file list (count
 * and capacity updated in place) and to the set of names already listed. */
void VRTAddToFileList(char ***ppapszFileList, int *pnSize, int *pnMaxSize,
                      QOXHashSet *hSetFiles, const char *pszName);

/** Text of a nodata value as documents hold it. */
QOXString VRTFormatNoDataValue(double dfVal, VOXADataType eDataType);

/* ------------------------------------------------------------------------ */
/*      Dataset                                                             */
/* ------------------------------------------------------------------------ */

class VRTDataset : public VOXADataset
{
    friend class VRTRasterBand;
    friend class VRTSourcedRasterBand;

  protected:
    ZEKSpatialReference *m_poSRS = nullptr;
    bool m_bGeoTransformSet = false;
    double m_adfGeoTransform[6] = {0, 1, 0, 0, 0, 1};
    int m_nGCPCount = 0;
    VOXA_GCP *m_pasGCPList = nullptr;
    ZEKSpatialReference *m_poGCP_SRS = nullptr;
    bool m_bNeedsFlush = false;
    bool m_bWritable = true;
    bool m_bCanTakeRef = true;
    VRTRasterBand *m_poMaskBand = nullptr;
    std::vector<VOXADataset *> m_apoOverviews{};
    std::vector<VOXADataset *> m_apoOverviewsBak{};
    QOXString m_osOverviewResampling{};
    std::vector<int> m_anOverviewFactors{};
    char **m_papszXMLVRTMetadata = nullptr;
    VRTSharedSourceMap m_oMapSharedSources{};
    std::shared_ptr<VRTGroup> m_poRootGroup{};

    /* The write-back half of FlushCache, for the subclasses too. */
    void WriteBackIfNeeded();

  public:
    VRTDataset(int nXSize, int nYSize);
    ~VRTDataset() override;

    VRTDataset(const VRTDataset &) = delete;
    VRTDataset &operator=(const VRTDataset &) = delete;

    /** A new "VRTDataset" tree owned by the caller. */
    virtual QOXXMLNode *SerializeToXML(const char *pszVRTPath);
    virtual QOXErr XMLInit(const QOXXMLNode *psTree, const char *pszVRTPath);

    /** A new empty band of the named kind, or null after a report. */
    VRTRasterBand *InitBand(const char *pszSubclass, int nBand,
                            bool bAllowPansharpened);

    void SetNeedsFlush()
    {
        m_bNeedsFlush = true;
    }
    bool GetNeedsFlush() const
    {
        return m_bNeedsFlush;
    }
    void SetAccessUpdate()
    {
        eAccess = VA_Update;
    }
    void SetWritable(bool bWritable)
    {
        m_bWritable = bWritable;
    }
    bool GetCanTakeRef() const
    {
        return m_bCanTakeRef;
    }
    /** Ownership of poBand passes to the dataset. */
    void SetMaskBand(VRTRasterBand *poBand);
    /** Owned by the dataset, may be null. */
    VRTRasterBand *GetDatasetMaskBand() const
    {
        return m_poMaskBand;
    }
    VRTSharedSourceMap &GetSharedSourceMap()
    {
        return m_oMapSharedSources;
    }
    bool HasImplicitOverviews() const
    {
        return !m_apoOverviews.empty();
    }
    /** The implicit-overview list: empty, one null placeholder, or
     * datasets owned by this one. */
    const std::vector<VOXADataset *> &GetImplicitOverviews() const
    {
        return m_apoOverviews;
    }
    void UnsetPreservedRelativeFilenames();

    /* Dataset-level reads, overviews and masks. */
    bool CheckCompatibleForDatasetIO();
    /** Not owned; null unless the dataset merely wraps one whole source. */
    VOXADataset *GetSingleSimpleSource();
    void BuildVirtualOverviews();
    bool AddVirtualOverview(int nFactor, const char *pszResampling);

    /* Overrides. */
    char **GetMetadata(const char *pszDomain = "") override;
    QOXErr SetMetadata(QSLConstList papszMetadata,
                       const char *pszDomain = "") override;
    QOXErr SetMetadataItem(const char *pszName, const char *pszValue,
                           const char *pszDomain = "") override;
    QOXErr IBuildOverviews(const char *pszResampling, int nOverviews,
                           const int *panOverviewList, int nListBands,
                           const int *panBandList,
                           VOXAProgressCallback pfnProgress,
                           void *pProgressData) override;
    QOXErr IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize,
                     int nYSize, void *pData, int nBufXSize, int nBufYSize,
                     VOXADataType eBufType, int nBandCount, int *panBandMap,
                     int64_t nPixelSpace, int64_t nLineSpace,
                     int64_t nBandSpace,
                     VOXARasterIOExtraArg *psExtraArg) override;
    int CloseDependentDatasets() override;
    void FlushCache(bool bAtClosing = false) override;
    const ZEKSpatialReference *GetSpatialRef() const override;
    QOXErr SetSpatialRef(const ZEKSpatialReference *poSRS) override;
    QOXErr GetGeoTransform(double *padfTransform) override;
    QOXErr SetGeoTransform(double *padfTransform) override;
    QOXErr AddBand(VOXADataType eType,
                   QSLConstList papszOptions = nullptr) override;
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
    std::shared_ptr<VOXAGroup> GetRootGroup() const override;

    /* Entry points of the driver. */
    static int Identify(VOXAOpenInfo *poOpenInfo);
    static VOXADataset *Open(VOXAOpenInfo *poOpenInfo);
    /** A new dataset owned by the caller, or null after a report. */
    static VRTDataset *OpenXML(const char *pszXML, const char *pszVRTPath,
                               VOXAAccess eAccess);
    static VOXADataset *Create(const char *pszName, int nXSize, int nYSize,
                               int nBands, VOXADataType eType,
                               QSLConstList papszOptions);
    static QOXErr Delete(const char *pszName);
    /** A new multidimensional document named pszName (written back when
     * flushed), owned by the caller. */
    static VOXADataset *CreateMultiDimensional(const char *pszName,
                                               QSLConstList papszRootOptions,
                                               QSLConstList papszOptions);
    /** A "vrt://" connection string opened as an in-memory virtual dataset
     * owned by the caller, or null after a report. */
    static VOXADataset *OpenVRTProtocol(const char *pszSpec);
};

/* ------------------------------------------------------------------------ */
/*      Band base                                                           */
/* ------------------------------------------------------------------------ */

/** One "Overview" element of a band. */
struct VRTExplicitOverview
{
    QOXString osFilename{};
    int nBand = 1;
    VOXARasterBand *poBand = nullptr;
    bool bTriedToOpen = false;

    /** Forgets the band and releases its dataset; true when one was open. */
    bool ReleaseDataset();
};

class VRTRasterBand : public VOXARasterBand
{
  protected:
    int m_bIsMaskBand = FALSE;
    int m_bNoDataValueSet = FALSE;
    int m_bHideNoDataValue = FALSE;
    double m_dfNoDataValue = -10000.0;
    bool m_bNoDataSetAsInt64 = false;
    int64_t m_nNoDataValueInt64 = INT64_MIN;
    bool m_bNoDataSetAsUInt64 = false;
    uint64_t m_nNoDataValueUInt64 = UINT64_MAX;
    VOXAColorTable *m_poColorTable = nullptr;
    VOXAColorInterp m_eColorInterp = VCI_Undefined;
    char *m_pszUnitType = nullptr;
    char **m_papszCategoryNames = nullptr;
    double m_dfOffset = 0.0;
    double m_dfScale = 1.0;
    QOXXMLNode *m_psSavedHistograms = nullptr;
    std::vector<VRTExplicitOverview> m_aoOverviewInfos{};
    VRTRasterBand *m_poMaskBand = nullptr;
    VOXARasterAttributeTable *m_poRAT = nullptr;

    void Initialize(int nXSize, int nYSize);
    void SetDirty();
    VRTDataset *GetVRTDataset() const;

  public:
    VRTRasterBand();
    ~VRTRasterBand() override;

    virtual QOXErr XMLInit(const QOXXMLNode *psTree, const char *pszVRTPath,
                           VRTSharedSourceMap &oMap);
    virtual QOXXMLNode *SerializeToXML(const char *pszVRTPath);
    /** Appends the band's files to *ppapszFileList (count and capacity
     * updated) and to the set of names already listed. */
    virtual void GetFileList(char ***ppapszFileList, int *pnSize,
                             int *pnMaxSize, QOXHashSet *hSetFiles);
    virtual int CloseDependentDatasets();
    virtual int IsSourcedRasterBand()
    {
        return FALSE;
    }
    virtual int IsPansharpenRasterBand()
    {
        return FALSE;
    }

    void SetIsMaskBand();
    /** Ownership of poMaskBand passes to this band. */
    void SetMaskBand(VRTRasterBand *poMaskBand);
    QOXErr CopyCommonInfoFrom(VOXARasterBand *poSrcBand);
    void ResetNoDataValues();
    QOXErr UnsetNoDataValue()
    {
        return DeleteNoDataValue();
    }
    /** Whether this band has a nodata value in any of its forms
     * (hidden ones included). */
    bool HasNoDataValueSet() const
    {
        return m_bNoDataValueSet || m_bNoDataSetAsInt64 ||
               m_bNoDataSetAsUInt64;
    }
    int GetHideNoDataValue() const
    {
        return m_bHideNoDataValue;
    }
    void SetBlockSizeFromOptions(int nBlockXSizeIn, int nBlockYSizeIn);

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
    int GetOverviewCount() override;
    VOXARasterBand *GetOverview(int i) override;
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
};

/* ------------------------------------------------------------------------ */
/*      Sourced band                                                        */
/* ------------------------------------------------------------------------ */

typedef QOXErr (*VRTImageReadFunc)(void *hCBData, int nXOff, int nYOff,
                                   int nXSize, int nYSize, void *pData);

class VRTSourcedRasterBand : public VRTRasterBand
{
  private:
    QOXString m_osLastLocationInfo{};
    char **m_papszSourceList = nullptr;
    int m_nSkipBufferInitialization = -1;

    bool CanUseSourcesMinMaxImplementations();

  public:
    int nSources = 0;
    VRTSource **papoSources = nullptr;

  protected:
    bool SkipBufferInitialization();

    QOXErr IReadBlock(int nBlockXOff, int nBlockYOff, void *pImage) override;
    int IGetDataCoverageStatus(int nXOff, int nYOff, int nXSize, int nYSize,
                               int nMaskFlagStop,
                               double *pdfDataPct) override;

  public:
    VRTSourcedRasterBand(VOXADataset *poDS, int nBand);
    VRTSourcedRasterBand(VOXADataset *poDS, int nBand, VOXADataType eType,
                         int nXSize, int nYSize);
    VRTSourcedRasterBand(VOXADataset *poDS, int nBand, VOXADataType eType,
                         int nXSize, int nYSize, int nBlockXSizeIn,
                         int nBlockYSizeIn);
    VRTSourcedRasterBand(VOXADataType eType, int nXSize, int nYSize);
    ~VRTSourcedRasterBand() override;

    QOXErr IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize,
                     int nYSize, void *pData, int nBufXSize, int nBufYSize,
                     VOXADataType eBufType, int64_t nPixelSpace,
                     int64_t nLineSpace,
                     VOXARasterIOExtraArg *psExtraArg) override;

    char **GetMetadataDomainList() override;
    char **GetMetadata(const char *pszDomain = "") override;
    QOXErr SetMetadata(QSLConstList papszMetadata,
                       const char *pszDomain = "") override;
    const char *GetMetadataItem(const char *pszName,
                                const char *pszDomain = "") override;
    QOXErr SetMetadataItem(const char *pszName, const char *pszValue,
                           const char *pszDomain = "") override;
    QOXErr FlushCache(bool bAtClosing = false) override;

    /* Answered by the sources when that is exact, else by a scan. */
    double GetMinimum(int *pbSuccess = nullptr) override;
    double GetMaximum(int *pbSuccess = nullptr) override;
    QOXErr ComputeRasterMinMax(int bApproxOK, double *adfMinMax) override;
    QOXErr ComputeStatistics(int bApproxOK, double *pdfMin, double *pdfMax,
                             double *pdfMean, double *pdfStdDev,
                             VOXAProgressCallback pfnProgress,
                             void *pProgressData) override;
    QOXErr GetHistogram(double dfMin, double dfMax, int nBuckets,
                        uint64_t *panHistogram, int bIncludeOutOfRange,
                        int bApproxOK, VOXAProgressCallback pfnProgress,
                        void *pProgressData) override;

    QOXErr XMLInit(const QOXXMLNode *psTree, const char *pszVRTPath,
                   VRTSharedSourceMap &oMap) override;
    QOXXMLNode *SerializeToXML(const char *pszVRTPath) override;
    void GetFileList(char ***ppapszFileList, int *pnSize, int *pnMaxSize,
                     QOXHashSet *hSetFiles) override;
    int CloseDependentDatasets() override;
    int IsSourcedRasterBand() override
    {
        return TRUE;
    }

    /** Ownership of poSource passes to the band. */
    QOXErr AddSource(VRTSource *poSource);
    void ConfigureSource(VRTSimpleSource *poSimpleSource,
                         VOXARasterBand *poSrcBand, int bAddAsMaskBand,
                         double dfSrcXOff, double dfSrcYOff,
                         double dfSrcXSize, double dfSrcYSize,
                         double dfDstXOff, double dfDstYOff,
                         double dfDstXSize, double dfDstYSize);
    QOXErr AddSimpleSource(VOXARasterBand *poSrcBand, double dfSrcXOff = -1,
                           double dfSrcYOff = -1, double dfSrcXSize = -1,
                           double dfSrcYSize = -1, double dfDstXOff = -1,
                           double dfDstYOff = -1, double dfDstXSize = -1,
                           double dfDstYSize = -1,
                           const char *pszResampling = "near",
                           double dfNoDataValue = -1234.56);
    QOXErr AddSimpleSource(const char *pszFilename, int nBand,
                           double dfSrcXOff, double dfSrcYOff,
                           double dfSrcXSize, double dfSrcYSize,
                           double dfDstXOff, double dfDstYOff,
                           double dfDstXSize, double dfDstYSize,
                           const char *pszResampling = "near",
                           double dfNoDataValue = -1234.56);
    QOXErr AddComplexSource(VOXARasterBand *poSrcBand, double dfSrcXOff = -1,
                            double dfSrcYOff = -1, double dfSrcXSize = -1,
                            double dfSrcYSize = -1, double dfDstXOff = -1,
                            double dfDstYOff = -1, double dfDstXSize = -1,
                            double dfDstYSize = -1, double dfScaleOff = 0.0,
                            double dfScaleRatio = 1.0,
                            double dfNoDataValue = -1234.56,
                            int nColorTableComponent = 0);
    QOXErr AddComplexSource(const char *pszFilename, int nBand,
                            double dfSrcXOff, double dfSrcYOff,
                            double dfSrcXSize, double dfSrcYSize,
                            double dfDstXOff, double dfDstYOff,
                            double dfDstXSize, double dfDstYSize,
                            double dfScaleOff = 0.0, double dfScaleRatio = 1.0,
                            double dfNoDataValue = -1234.56,
                            int nColorTableComponent = 0);
    QOXErr AddMaskBandSource(VOXARasterBand *poSrcBand, double dfSrcXOff = -1,
                             double dfSrcYOff = -1, double dfSrcXSize = -1,
                             double dfSrcYSize = -1, double dfDstXOff = -1,
                             double dfDstYOff = -1, double dfDstXSize = -1,
                             double dfDstYSize = -1);
    QOXErr AddFuncSource(VRTImageReadFunc pfnReadFunc, void *hCBData,
                         double dfNoDataValue = -1234.56);
    void RemoveCoveredSources(QSLConstList papszOptions = nullptr);
};

/* ------------------------------------------------------------------------ */
/*      Derived band                                                        */
/* ------------------------------------------------------------------------ */

/** One entry of the pixel-function registry. */
struct VRTPixelFunctionEntry
{
    VOXADerivedPixelFuncWithArgs pfnFunc = nullptr;
    /* Set for functions registered without arguments. */
    VOXADerivedPixelFunc pfnFuncNoArgs = nullptr;
    std::string osMetadata{};

    QOXErr Call(void **papoSources, int nSources, void *pData,
                int nBufXSize, int nBufYSize, VOXADataType eSrcType,
                VOXADataType eBufType, int nPixelSpace, int nLineSpace,
                QSLConstList papszArgs) const;
};

class VRTDerivedRasterBandPrivateData;

class VRTDerivedRasterBand : public VRTSourcedRasterBand
{
    VRTDerivedRasterBandPrivateData *m_poPrivate = nullptr;

    QOXErr GetPixelFunctionArguments(
        const std::string &osMetadata,
        std::vector<std::pair<QOXString, QOXString>> &oAdditionalArgs);
    /* Python pixel functions: the one-time set-up (its outcome lasts for
     * the band's life) and the call over filled source buffers. */
    bool InitializePython();
    QOXErr RunPythonFunction(void **papoSources, int nSources,
                             VOXADataType eSrcType, int nXOff, int nYOff,
                             int nXSize, int nYSize, void *pData,
                             int nBufXSize, int nBufYSize,
                             VOXADataType eBufType, int64_t nPixelSpace,
                             int64_t nLineSpace);

  public:
    char *pszFuncName = nullptr;
    VOXADataType eSourceTransferType = VDT_Unknown;

    VRTDerivedRasterBand(VOXADataset *poDS, int nBand);
    VRTDerivedRasterBand(VOXADataset *poDS, int nBand, VOXADataType eType,
                         int nXSize, int nYSize);
    ~VRTDerivedRasterBand() override;

    VRTDerivedRasterBand(const VRTDerivedRasterBand &) = delete;
    VRTDerivedRasterBand &operator=(const VRTDerivedRasterBand &) = delete;

    QOXErr IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize,
                     int nYSize, void *pData, int nBufXSize, int nBufYSize,
                     VOXADataType eBufType, int64_t nPixelSpace,
                     int64_t nLineSpace,
                     VOXARasterIOExtraArg *psExtraArg) override;
    int IGetDataCoverageStatus(int nXOff, int nYOff, int nXSize, int nYSize,
                               int nMaskFlagStop,
                               double *pdfDataPct) override;
    double GetMinimum(int *pbSuccess = nullptr) override;
    double GetMaximum(int *pbSuccess = nullptr) override;
    QOXErr ComputeRasterMinMax(int bApproxOK, double *adfMinMax) override;
    QOXErr ComputeStatistics(int bApproxOK, double *pdfMin, double *pdfMax,
                             double *pdfMean, double *pdfStdDev,
                             VOXAProgressCallback pfnProgress,
                             void *pProgressData) override;
    QOXErr GetHistogram(double dfMin, double dfMax, int nBuckets,
                        uint64_t *panHistogram, int bIncludeOutOfRange,
                        int bApproxOK, VOXAProgressCallback pfnProgress,
                        void *pProgressData) override;
    QOXErr XMLInit(const QOXXMLNode *psTree, const char *pszVRTPath,
                   VRTSharedSourceMap &oMap) override;
    QOXXMLNode *SerializeToXML(const char *pszVRTPath) override;

    void SetPixelFunctionName(const char *pszFuncName);
    void SetPixelFunctionLanguage(const char *pszLanguage);
    void SetSourceTransferType(VOXADataType eDataType);

    static QOXErr AddPixelFunction(const char *pszFuncName,
                                   VOXADerivedPixelFunc pfnPixelFunc);
    static QOXErr AddPixelFunction(const char *pszFuncName,
                                   VOXADerivedPixelFuncWithArgs pfnPixelFunc,
                                   const char *pszMetadata);
    /** Owned by the registry, valid until the process ends; null when the
     * name is null, empty or not registered. */
    static const VRTPixelFunctionEntry *GetPixelFunction(
        const char *pszFuncName);
    static void Cleanup();
};

/** Registers the built-in pixel functions; always 0. */
QOXErr VRTRegisterBuiltinPixelFunctions();

/* ------------------------------------------------------------------------ */
/*      Raw band                                                            */
/* ------------------------------------------------------------------------ */

class RawRasterBand;

class VRTRawRasterBand : public VRTRasterBand
{
    RawRasterBand *m_poRawRaster = nullptr;
    char *m_pszSourceFilename = nullptr;
    int m_bRelativeToVRT = FALSE;
    VUQLFILE *m_fpRawL = nullptr;

  protected:
    QOXErr IReadBlock(int nBlockXOff, int nBlockYOff, void *pImage) override;
    QOXErr IWriteBlock(int nBlockXOff, int nBlockYOff, void *pImage) override;

  public:
    VRTRawRasterBand(VOXADataset *poDS, int nBand,
                     VOXADataType eType = VDT_Unknown);
    ~VRTRawRasterBand() override;

    QOXErr XMLInit(const QOXXMLNode *psTree, const char *pszVRTPath,
                   VRTSharedSourceMap &oMap) override;
    QOXXMLNode *SerializeToXML(const char *pszVRTPath) override;
    void GetFileList(char ***ppapszFileList, int *pnSize, int *pnMaxSize,
                     QOXHashSet *hSetFiles) override;
    QOXErr IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize,
                     int nYSize, void *pData, int nBufXSize, int nBufYSize,
                     VOXADataType eBufType, int64_t nPixelSpace,
                     int64_t nLineSpace,
                     VOXARasterIOExtraArg *psExtraArg) override;
    QOXVirtualMem *GetVirtualMemAuto(VOXARWFlag eRWFlag, int *pnPixelSpace,
                                     int64_t *pnLineSpace,
                                     QSLConstList papszOptions) override;

    QOXErr SetRawLink(const char *pszFilename, const char *pszVRTPath,
                      int bRelativeToVRT, uint64_t nImageOffset,
                      int nPixelOffset, int nLineOffset,
                      const char *pszByteOrder);
    void ClearRawLink();
};

/* ------------------------------------------------------------------------ */
/*      Sources                                                             */
/* ------------------------------------------------------------------------ */

class VRTSource
{
  public:
    virtual ~VRTSource();

    virtual QOXErr RasterIO(VOXADataType eBandDataType, int nXOff, int nYOff,
                            int nXSize, int nYSize, void *pData,
                            int nBufXSize, int nBufYSize,
                            VOXADataType eBufType, int64_t nPixelSpace,
                            int64_t nLineSpace,
                            VOXARasterIOExtraArg *psExtraArg) = 0;
    virtual double GetMinimum(int nXSize, int nYSize, int *pbSuccess) = 0;
    virtual double GetMaximum(int nXSize, int nYSize, int *pbSuccess) = 0;
    virtual QOXErr ComputeRasterMinMax(int nXSize, int nYSize, int bApproxOK,
                                       double *adfMinMax) = 0;
    virtual QOXErr ComputeStatistics(int nXSize, int nYSize, int bApproxOK,
                                     double *pdfMin, double *pdfMax,
                                     double *pdfMean, double *pdfStdDev,
                                     VOXAProgressCallback pfnProgress,
                                     void *pProgressData) = 0;
    virtual QOXErr GetHistogram(int nXSize, int nYSize, double dfMin,
                                double dfMax, int nBuckets,
                                uint64_t *panHistogram,
                                int bIncludeOutOfRange, int bApproxOK,
                                VOXAProgressCallback pfnProgress,
                                void *pProgressData) = 0;
    virtual QOXErr XMLInit(const QOXXMLNode *psTree, const char *pszVRTPath,
                           VRTSharedSourceMap &oMap) = 0;
    virtual QOXXMLNode *SerializeToXML(const char *pszVRTPath) = 0;
    virtual void GetFileList(char ***ppapszFileList, int *pnSize,
                             int *pnMaxSize, QOXHashSet *hSetFiles);
    virtual int IsSimpleSource()
    {
        return FALSE;
    }
    virtual QOXErr FlushCache(bool bAtClosing);
};

class VRTSimpleSource : public VRTSource
{
  protected:
    friend class VRTSourcedRasterBand;
    friend class VRTDataset;

    VRTSharedSourceMap *m_poMapSharedSources = nullptr;
    VOXARasterBand *m_poRasterBand = nullptr;
    VOXARasterBand *m_poMaskBandMainBand = nullptr;
    QOXStringList m_aosOpenOptions{};
    int m_nBand = 0;
    bool m_bGetMaskBand = false;
    double m_dfSrcXOff = 0;
    double m_dfSrcYOff = 0;
    double m_dfSrcXSize = 0;
    double m_dfSrcYSize = 0;
    double m_dfDstXOff = 0;
    double m_dfDstYOff = 0;
    double m_dfDstXSize = 0;
    double m_dfDstYSize = 0;
    int m_bNoDataSet = FALSE;
    double m_dfNoDataValue = -1234.56;
    QOXString m_osResampling{};
    int m_nMaxValue = 0;
    int m_bRelativeToVRTOri = -1;
    QOXString m_osSourceFileNameOri{};
    int m_nExplicitSharedStatus = -1;
    QOXString m_osSrcDSName{};
    bool m_bDropRefOnSrcBand = true;

    void OpenSource() const;
    double GetAdjustedNoDataValue() const;
    bool NeedMaxValAdjustment() const;
    bool IsSrcWinSet() const;
    bool IsDstWinSet() const;
    /* Common part of the element, under the given name. */
    QOXXMLNode *SerializeToXMLAs(const char *pszVRTPath,
                                 const char *pszElementName);
    /* Requested window of the caller: the floating window when valid. */
    static void GetRequestWindow(int nXOff, int nYOff, int nXSize, int nYSize,
                                 const VOXARasterIOExtraArg *psExtraArg,
                                 double &dfXOff, double &dfYOff,
                                 double &dfXSize, double &dfYSize);
    /* The windows of one read: where the source band is read, in floating
     * and whole pixels, and where that lands in the caller's buffer. */
    struct SourceWindows
    {
        double dfReqXOff = 0, dfReqYOff = 0, dfReqXSize = 0, dfReqYSize = 0;
        int nReqXOff = 0, nReqYOff = 0, nReqXSize = 0, nReqYSize = 0;
        int nOutXOff = 0, nOutYOff = 0, nOutXSize = 0, nOutYSize = 0;

        uint8_t *OutPointer(void *pData, int64_t nPixelSpace,
                            int64_t nLineSpace) const
        {
            return static_cast<uint8_t *>(pData) + nOutXOff * nPixelSpace +
                   static_cast<int64_t>(nOutYOff) * nLineSpace;
        }
    };
    /* Maps a caller's request onto this source. False when there is nothing
     * to read, with bError set when that is a failure. */
    bool GetSourceWindows(int nXOff, int nYOff, int nXSize, int nYSize,
                          int nBufXSize, int nBufYSize,
                          const VOXARasterIOExtraArg *psExtraArg,
                          SourceWindows &sWin, bool &bError);
    /* The extra argument of a source read: this source's resampling (else
     * the caller's) and the mapped floating-point window. */
    void InitSourceExtraArg(VOXARasterIOExtraArg &sExtraArg,
                            const VOXARasterIOExtraArg *psExtraArgIn,
                            const SourceWindows &sWin) const;
    /* Whole virtual band mapped exactly onto the whole source band. */
    bool MapsWholeBand(int nXSize, int nYSize);

  public:
    VRTSimpleSource();
    VRTSimpleSource(const VRTSimpleSource *poSrcSource, double dfXDstRatio,
                    double dfYDstRatio);
    ~VRTSimpleSource() override;

    VRTSimpleSource(const VRTSimpleSource &) = delete;
    VRTSimpleSource &operator=(const VRTSimpleSource &) = delete;

    QOXErr RasterIO(VOXADataType eBandDataType, int nXOff, int nYOff,
                    int nXSize, int nYSize, void *pData, int nBufXSize,
                    int nBufYSize, VOXADataType eBufType, int64_t nPixelSpace,
                    int64_t nLineSpace,
                    VOXARasterIOExtraArg *psExtraArg) override;
    double GetMinimum(int nXSize, int nYSize, int *pbSuccess) override;
    double GetMaximum(int nXSize, int nYSize, int *pbSuccess) override;
    QOXErr ComputeRasterMinMax(int nXSize, int nYSize, int bApproxOK,
                               double *adfMinMax) override;
    QOXErr ComputeStatistics(int nXSize, int nYSize, int bApproxOK,
                             double *pdfMin, double *pdfMax, double *pdfMean,
                             double *pdfStdDev,
                             VOXAProgressCallback pfnProgress,
                             void *pProgressData) override;
    QOXErr GetHistogram(int nXSize, int nYSize, double dfMin, double dfMax,
                        int nBuckets, uint64_t *panHistogram,
                        int bIncludeOutOfRange, int bApproxOK,
                        VOXAProgressCallback pfnProgress,
                        void *pProgressData) override;
    QOXErr XMLInit(const QOXXMLNode *psTree, const char *pszVRTPath,
                   VRTSharedSourceMap &oMap) override;
    QOXXMLNode *SerializeToXML(const char *pszVRTPath) override;
    void GetFileList(char ***ppapszFileList, int *pnSize, int *pnMaxSize,
                     QOXHashSet *hSetFiles) override;
    int IsSimpleSource() override
    {
        return TRUE;
    }
    QOXErr FlushCache(bool bAtClosing) override;
    virtual const char *GetType()
    {
        return "SimpleSource";
    }

    void SetSrcBand(VOXARasterBand *poBand);
    void SetSrcBand(const char *pszFilename, int nBand);
    void SetSrcMaskBand(VOXARasterBand *poBand);
    void SetSrcWindow(double dfXOff, double dfYOff, double dfXSize,
                      double dfYSize);
    void SetDstWindow(double dfXOff, double dfYOff, double dfXSize,
                      double dfYSize);
    void SetNoDataValue(double dfNoDataValue);
    void SetResampling(const char *pszResampling);
    const QOXString &GetResampling() const
    {
        return m_osResampling;
    }
    void SetMaxValue(int nVal)
    {
        m_nMaxValue = nVal;
    }
    void SetDropRefOnSrcBand(bool bDrop)
    {
        m_bDropRefOnSrcBand = bDrop;
    }
    int GetBand() const
    {
        return m_nBand;
    }
    bool IsGetMaskBand() const
    {
        return m_bGetMaskBand;
    }
    const QOXString &GetSourceDatasetName() const
    {
        return m_osSrcDSName;
    }
    double GetSrcXSize() const
    {
        return m_dfSrcXSize;
    }
    double GetDstXSize() const
    {
        return m_dfDstXSize;
    }
    double GetSrcYSize() const
    {
        return m_dfSrcYSize;
    }
    double GetDstYSize() const
    {
        return m_dfDstYSize;
    }
    void GetDstWindow(double &dfXOff, double &dfYOff, double &dfXSize,
                      double &dfYSize) const
    {
        dfXOff = m_dfDstXOff;
        dfYOff = m_dfDstYOff;
        dfXSize = m_dfDstXSize;
        dfYSize = m_dfDstYSize;
    }
    /** Not owned; null when the source cannot be opened. */
    VOXARasterBand *GetRasterBand() const;
    VOXARasterBand *GetMaskBandMainBand();
    /** Whether the source dataset is open (its band known). */
    bool IsSourceOpen() const
    {
        return m_poRasterBand != nullptr;
    }

    int GetSrcDstWindow(double dfXOff, double dfYOff, double dfXSize,
                        double dfYSize, int nBufXSize, int nBufYSize,
                        double *pdfReqXOff, double *pdfReqYOff,
                        double *pdfReqXSize, double *pdfReqYSize,
                        int *pnReqXOff, int *pnReqYOff, int *pnReqXSize,
                        int *pnReqYSize, int *pnOutXOff, int *pnOutYOff,
                        int *pnOutXSize, int *pnOutYSize, bool &bError);
    void SrcToDst(double dfX, double dfY, double &dfXOut,
                  double &dfYOut) const;
    void DstToSrc(double dfX, double dfY, double &dfXOut,
                  double &dfYOut) const;
    int IsSameExceptBandNumber(const VRTSimpleSource *poOther) const;
    QOXErr DatasetRasterIO(VOXADataType eBandDataType, int nXOff, int nYOff,
                           int nXSize, int nYSize, void *pData, int nBufXSize,
                           int nBufYSize, VOXADataType eBufType,
                           int nBandCount, int *panBandMap,
                           int64_t nPixelSpace, int64_t nLineSpace,
                           int64_t nBandSpace,
                           VOXARasterIOExtraArg *psExtraArg);
    void UnsetPreservedRelativeFilenames();
};

class VRTAveragedSource final : public VRTSimpleSource
{
  public:
    VRTAveragedSource() = default;

    QOXErr RasterIO(VOXADataType eBandDataType, int nXOff, int nYOff,
                    int nXSize, int nYSize, void *pData, int nBufXSize,
                    int nBufYSize, VOXADataType eBufType, int64_t nPixelSpace,
                    int64_t nLineSpace,
                    VOXARasterIOExtraArg *psExtraArg) override;
    double GetMinimum(int nXSize, int nYSize, int *pbSuccess) override;
    double GetMaximum(int nXSize, int nYSize, int *pbSuccess) override;
    QOXErr ComputeRasterMinMax(int nXSize, int nYSize, int bApproxOK,
                               double *adfMinMax) override;
    QOXErr ComputeStatistics(int nXSize, int nYSize, int bApproxOK,
                             double *pdfMin, double *pdfMax, double *pdfMean,
                             double *pdfStdDev,
                             VOXAProgressCallback pfnProgress,
                             void *pProgressData) override;
    QOXErr GetHistogram(int nXSize, int nYSize, double dfMin, double dfMax,
                        int nBuckets, uint64_t *panHistogram,
                        int bIncludeOutOfRange, int bApproxOK,
                        VOXAProgressCallback pfnProgress,
                        void *pProgressData) override;
    QOXXMLNode *SerializeToXML(const char *pszVRTPath) override;
    const char *GetType() override
    {
        return "AveragedSource";
    }
};

class VRTComplexSource : public VRTSimpleSource
{
  protected:
    static constexpr int VRT_SCALING_NONE = 0;
    static constexpr int VRT_SCALING_LINEAR = 1;
    static constexpr int VRT_SCALING_EXPONENTIAL = 2;

    int m_eScalingType = VRT_SCALING_NONE;
    double m_dfScaleOff = 0;
    double m_dfScaleRatio = 1;
    bool m_bSrcMinMaxDefined = false;
    double m_dfSrcMin = 0;
    double m_dfSrcMax = 0;
    double m_dfDstMin = 0;
    double m_dfDstMax = 0;
    double m_dfExponent = 1;
    int m_nColorTableComponent = 0;
    bool m_bUseMaskBand = false;
    std::vector<double> m_adfLUTInputs{};
    std::vector<double> m_adfLUTOutputs{};

    bool AreValuesUnchanged() const;

    template <class WorkingDT>
    QOXErr RasterIOInternal(VOXARasterBand *poSourceBand, int nReqXOff,
                            int nReqYOff, int nReqXSize, int nReqYSize,
                            void *pData, int nOutXSize, int nOutYSize,
                            VOXADataType eBufType, int64_t nPixelSpace,
                            int64_t nLineSpace,
                            VOXARasterIOExtraArg *psExtraArg,
                            VOXADataType eWrkDataType);

  public:
    VRTComplexSource() = default;
    VRTComplexSource(const VRTComplexSource *poSrcSource, double dfXDstRatio,
                     double dfYDstRatio);

    QOXErr RasterIO(VOXADataType eBandDataType, int nXOff, int nYOff,
                    int nXSize, int nYSize, void *pData, int nBufXSize,
                    int nBufYSize, VOXADataType eBufType, int64_t nPixelSpace,
                    int64_t nLineSpace,
                    VOXARasterIOExtraArg *psExtraArg) override;
    double GetMinimum(int nXSize, int nYSize, int *pbSuccess) override;
    double GetMaximum(int nXSize, int nYSize, int *pbSuccess) override;
    QOXErr ComputeRasterMinMax(int nXSize, int nYSize, int bApproxOK,
                               double *adfMinMax) override;
    QOXErr ComputeStatistics(int nXSize, int nYSize, int bApproxOK,
                             double *pdfMin, double *pdfMax, double *pdfMean,
                             double *pdfStdDev,
                             VOXAProgressCallback pfnProgress,
                             void *pProgressData) override;
    QOXErr GetHistogram(int nXSize, int nYSize, double dfMin, double dfMax,
                        int nBuckets, uint64_t *panHistogram,
                        int bIncludeOutOfRange, int bApproxOK,
                        VOXAProgressCallback pfnProgress,
                        void *pProgressData) override;
    QOXErr XMLInit(const QOXXMLNode *psTree, const char *pszVRTPath,
                   VRTSharedSourceMap &oMap) override;
    QOXXMLNode *SerializeToXML(const char *pszVRTPath) override;
    const char *GetType() override
    {
        return "ComplexSource";
    }

    void SetLinearScaling(double dfOffset, double dfScale);
    void SetPowerScaling(double dfExponent, double dfSrcMin, double dfSrcMax,
                         double dfDstMin, double dfDstMax);
    void SetColorTableComponent(int nComponent)
    {
        m_nColorTableComponent = nComponent;
    }
    void SetUseMaskBand(bool bUseMaskBand)
    {
        m_bUseMaskBand = bUseMaskBand;
    }
    double LookupValue(double dfInput) const;
};

/* ------------------------------------------------------------------------ */
/*      Filtered sources                                                    */
/* ------------------------------------------------------------------------ */

class VRTFilteredSource : public VRTComplexSource
{
  protected:
    int m_nSupportedTypesCount = 1;
    VOXADataType m_aeSupportedTypes[20] = {VDT_Float32};
    int m_nExtraEdgePixels = 0;

  public:
    VRTFilteredSource() = default;
    ~VRTFilteredSource() override;

    void SetExtraEdgePixels(int nEdgePixels)
    {
        m_nExtraEdgePixels = nEdgePixels;
    }
    void SetEdgeMargin(int nEdgePixels)
    {
        m_nExtraEdgePixels = nEdgePixels;
    }
    void SetOperatingTypes(int nTypeCount, const VOXADataType *paeTypes);
    void SetFilteringDataTypesSupported(int nTypeCount,
                                        const VOXADataType *paeTypes)
    {
        SetOperatingTypes(nTypeCount, paeTypes);
    }
    bool IsOperatingType(VOXADataType eType) const;

    virtual QOXErr FilterData(int nXSize, int nYSize, VOXADataType eType,
                              uint8_t *pabySrcData, uint8_t *pabyDstData) = 0;

    QOXErr RasterIO(VOXADataType eBandDataType, int nXOff, int nYOff,
                    int nXSize, int nYSize, void *pData, int nBufXSize,
                    int nBufYSize, VOXADataType eBufType, int64_t nPixelSpace,
                    int64_t nLineSpace,
                    VOXARasterIOExtraArg *psExtraArg) override;
};

class VRTKernelFilteredSource : public VRTFilteredSource
{
  protected:
    int m_nKernelSize = 0;
    bool m_bSeparable = false;
    double *m_padfKernelCoefs = nullptr;
    bool m_bNormalized = false;

  public:
    VRTKernelFilteredSource();
    ~VRTKernelFilteredSource() override;

    VRTKernelFilteredSource(const VRTKernelFilteredSource &) = delete;
    VRTKernelFilteredSource &
    operator=(const VRTKernelFilteredSource &) = delete;

    QOXErr XMLInit(const QOXXMLNode *psTree, const char *pszVRTPath,
                   VRTSharedSourceMap &oMap) override;
    QOXXMLNode *SerializeToXML(const char *pszVRTPath) override;
    QOXErr FilterData(int nXSize, int nYSize, VOXADataType eType,
                      uint8_t *pabySrcData, uint8_t *pabyDstData) override;

    QOXErr SetKernel(int nKernelSize, bool bSeparable,
                     const double *padfCoefs);
    QOXErr SetKernelCoefficients(int nKernelSize, bool bSeparable,
                                 const double *padfCoefs)
    {
        return SetKernel(nKernelSize, bSeparable, padfCoefs);
    }
    void SetNormalized(bool bNormalized)
    {
        m_bNormalized = bNormalized;
    }
    void SetNormalizeKernel(bool bNormalized)
    {
        m_bNormalized = bNormalized;
    }
};

/** The parser of "KernelFilteredSource". */
VRTSource *VRTParseKernelFilteredSource(const QOXXMLNode *psTree,
                                        const char *pszVRTPath,
                                        VRTSharedSourceMap &oMap);

class VRTFuncSource final : public VRTSource
{
  public:
    VRTImageReadFunc pfnReadFunc = nullptr;
    void *pCBData = nullptr;
    VOXADataType eType = VDT_Byte;
    float fNoDataValue = -1234.56f;

    VRTFuncSource() = default;

    QOXErr RasterIO(VOXADataType eBandDataType, int nXOff, int nYOff,
                    int nXSize, int nYSize, void *pData, int nBufXSize,
                    int nBufYSize, VOXADataType eBufType, int64_t nPixelSpace,
                    int64_t nLineSpace,
                    VOXARasterIOExtraArg *psExtraArg) override;
    double GetMinimum(int nXSize, int nYSize, int *pbSuccess) override;
    double GetMaximum(int nXSize, int nYSize, int *pbSuccess) override;
    QOXErr ComputeRasterMinMax(int nXSize, int nYSize, int bApproxOK,
                               double *adfMinMax) override;
    QOXErr ComputeStatistics(int nXSize, int nYSize, int bApproxOK,
                             double *pdfMin, double *pdfMax, double *pdfMean,
                             double *pdfStdDev,
                             VOXAProgressCallback pfnProgress,
                             void *pProgressData) override;
    QOXErr GetHistogram(int nXSize, int nYSize, double dfMin, double dfMax,
                        int nBuckets, uint64_t *panHistogram,
                        int bIncludeOutOfRange, int bApproxOK,
                        VOXAProgressCallback pfnProgress,
                        void *pProgressData) override;
    QOXErr XMLInit(const QOXXMLNode *, const char *,
                   VRTSharedSourceMap &) override;
    QOXXMLNode *SerializeToXML(const char *) override;
};

/** The parser of "SimpleSource", "ComplexSource" and "AveragedSource". */
VRTSource *VRTParseCoreSources(const QOXXMLNode *psTree,
                               const char *pszVRTPath,
                               VRTSharedSourceMap &oMap);

/* ------------------------------------------------------------------------ */
/*      Warped dataset (vrtwarped.cpp)                                      */
/* ------------------------------------------------------------------------ */

class VOXAWarpOperation;
class VRTWarpedRasterBand;

/** A dataset whose blocks are warped from one source dataset on first
 * read, every band of a block in one pass. */
class VRTWarpedDataset final : public VRTDataset
{
    friend class VRTWarpedRasterBand;

    int m_nBlockXSize;
    int m_nBlockYSize;
    VOXAWarpOperation *m_poWarper = nullptr;
    int m_nOverviewCount = 0;
    VRTWarpedDataset **m_papoOverviews = nullptr;
    int m_nSrcOvrLevel = -2;

    QOXErr ProcessBlockInto(int nBlockXOff, int nBlockYOff, int nCallerBand,
                            void *pCallerImage);

  public:
    VRTWarpedDataset(int nXSize, int nYSize);
    ~VRTWarpedDataset() override;

    /** The caller keeps psWO; its source dataset gains one reference and
     * its transformer passes to this dataset. */
    QOXErr Initialize(const VOXAWarpOptions *psWO);
    QOXErr ProcessBlock(int nBlockXOff, int nBlockYOff);
    void GetBlockSize(int *pnBlockXSize, int *pnBlockYSize) const;
    /** Owned by the dataset, null without a warp operation. */
    VOXAWarpOperation *GetWarper() const
    {
        return m_poWarper;
    }
    int GetSrcOverviewLevel() const
    {
        return m_nSrcOvrLevel;
    }
    /** The implicit and built overviews (owned by this dataset). */
    int GetOverviewDatasetCount() const
    {
        return m_nOverviewCount;
    }
    VRTWarpedDataset *GetOverviewDataset(int i) const
    {
        return i >= 0 && i < m_nOverviewCount ? m_papoOverviews[i] : nullptr;
    }
    void CreateImplicitOverviews();

    QOXErr SetMetadataItem(const char *pszName, const char *pszValue,
                           const char *pszDomain = "") override;
    QOXErr IBuildOverviews(const char *pszResampling, int nOverviews,
                           const int *panOverviewList, int nListBands,
                           const int *panBandList,
                           VOXAProgressCallback pfnProgress,
                           void *pProgressData) override;
    int CloseDependentDatasets() override;
    void FlushCache(bool bAtClosing = false) override;
    QOXErr AddBand(VOXADataType eType,
                   QSLConstList papszOptions = nullptr) override;
    char **GetFileList() override;
    QOXXMLNode *SerializeToXML(const char *pszVRTPath) override;
    QOXErr XMLInit(const QOXXMLNode *psTree, const char *pszVRTPath) override;
};

class VRTWarpedRasterBand final : public VRTRasterBand
{
  protected:
    QOXErr IReadBlock(int nBlockXOff, int nBlockYOff, void *pImage) override;
    QOXErr IWriteBlock(int nBlockXOff, int nBlockYOff, void *pImage) override;

  public:
    VRTWarpedRasterBand(VOXADataset *poDS, int nBand,
                        VOXADataType eType = VDT_Unknown);
    ~VRTWarpedRasterBand() override;

    QOXErr IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize,
                     int nYSize, void *pData, int nBufXSize, int nBufYSize,
                     VOXADataType eBufType, int64_t nPixelSpace,
                     int64_t nLineSpace,
                     VOXARasterIOExtraArg *psExtraArg) override;
    int GetOverviewCount() override;
    VOXARasterBand *GetOverview(int i) override;
    QOXXMLNode *SerializeToXML(const char *pszVRTPath) override;
};

/* ------------------------------------------------------------------------ */
/*      Pansharpened dataset (vrtpansharpened.cpp)                          */
/* ------------------------------------------------------------------------ */

class VOXAPansharpenOperation;

/** A dataset whose bands fuse a panchromatic band with spectral bands,
 * computed window by window. */
class VRTPansharpenedDataset final : public VRTDataset
{
    friend class VRTPansharpenedRasterBand;

    int m_nBlockXSize;
    int m_nBlockYSize;
    VOXAPansharpenOperation *m_poPansharpener = nullptr;
    VRTPansharpenedDataset *m_poMainDataset;
    std::vector<VRTPansharpenedDataset *> m_apoOverviewDatasets{};
    std::map<QOXString, QOXString> m_oMapToRelativeFilenames{};
    bool m_bLoadingOtherBands = false;
    uint8_t *m_pabyLastBufferBandRasterIO = nullptr;
    int m_nLastBandRasterIOXOff = 0;
    int m_nLastBandRasterIOYOff = 0;
    int m_nLastBandRasterIOXSize = 0;
    int m_nLastBandRasterIOYSize = 0;
    VOXADataType m_eLastBandRasterIODataType = VDT_Unknown;
    int m_eGTAdjustment = 0;
    bool m_bNoDataDisabled = false;
    std::vector<VOXADatasetH> m_apoDatasetsToClose{};

    void CloseDatasetsToClose();

  public:
    VRTPansharpenedDataset(int nXSize, int nYSize);
    ~VRTPansharpenedDataset() override;

    QOXErr XMLInit(const QOXXMLNode *psTree, const char *pszVRTPath) override;
    /** The full form: bands given in code replace the document's file
     * names (they are not owned). */
    QOXErr XMLInit(const QOXXMLNode *psTree, const char *pszVRTPath,
                   VOXARasterBandH hPanchroBandIn, int nInputSpectralBandsIn,
                   VOXARasterBandH *pahInputSpectralBandsIn);
    QOXXMLNode *SerializeToXML(const char *pszVRTPath) override;
    QOXErr AddBand(VOXADataType eType,
                   QSLConstList papszOptions = nullptr) override;
    char **GetFileList() override;
    int CloseDependentDatasets() override;
    void FlushCache(bool bAtClosing = false) override;
    QOXErr IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize,
                     int nYSize, void *pData, int nBufXSize, int nBufYSize,
                     VOXADataType eBufType, int nBandCount, int *panBandMap,
                     int64_t nPixelSpace, int64_t nLineSpace,
                     int64_t nBandSpace,
                     VOXARasterIOExtraArg *psExtraArg) override;

    void GetBlockSize(int *pnBlockXSize, int *pnBlockYSize) const;
    /** Owned by the dataset, may be null. */
    VOXAPansharpenOperation *GetPansharpener() const
    {
        return m_poPansharpener;
    }
};

class VRTPansharpenedRasterBand final : public VRTRasterBand
{
    int m_nIndexAsPansharpenedBand;

  protected:
    QOXErr IReadBlock(int nBlockXOff, int nBlockYOff, void *pImage) override;

  public:
    VRTPansharpenedRasterBand(VOXADataset *poDS, int nBand,
                              VOXADataType eDataType = VDT_Unknown);
    ~VRTPansharpenedRasterBand() override;

    QOXErr IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize,
                     int nYSize, void *pData, int nBufXSize, int nBufYSize,
                     VOXADataType eBufType, int64_t nPixelSpace,
                     int64_t nLineSpace,
                     VOXARasterIOExtraArg *psExtraArg) override;
    int GetOverviewCount() override;
    VOXARasterBand *GetOverview(int i) override;
    QOXXMLNode *SerializeToXML(const char *pszVRTPath) override;
    int IsPansharpenRasterBand() override
    {
        return TRUE;
    }
    void SetIndexAsPansharpenedBand(int nIdx)
    {
        m_nIndexAsPansharpenedBand = nIdx;
    }
    int GetIndexAsPansharpenedBand() const
    {
        return m_nIndexAsPansharpenedBand;
    }
};

/* ------------------------------------------------------------------------ */
/*      Driver                                                              */
/* ------------------------------------------------------------------------ */

class VRTDriver final : public VOXADriver
{
    char **m_papszSourceParsers = nullptr;

  public:
    VRTDriver() = default;
    ~VRTDriver() override;

    VRTDriver(const VRTDriver &) = delete;
    VRTDriver &operator=(const VRTDriver &) = delete;

    char **GetMetadataDomainList() override;
    char **GetMetadata(const char *pszDomain = "") override;
    QOXErr SetMetadata(QSLConstList papszMetadata,
                       const char *pszDomain = "") override;

    void RegisterSourceParser(const char *pszElementName,
                              VRTSourceParseFunc pfnParser);
    /** A new source owned by the caller, or null. */
    VRTSource *ParseSourceElement(const QOXXMLNode *psSrc,
                                  const char *pszVRTPath,
                                  VRTSharedSourceMap &oMap);
};

VOXADataset *VRTDriverCreateCopy(const char *pszFilename,
                                 VOXADataset *poSrcDS, int bStrict,
                                 QSLConstList papszOptions,
                                 VOXAProgressCallback pfnProgress,
                                 void *pProgressData);

/* ------------------------------------------------------------------------ */
/*      Multidimensional side: groups, dimensions, attributes, arrays       */
/* ------------------------------------------------------------------------ */

class VRTGroup;
class VRTMDArray;

/** The data type read from the "DataType" child of psNode; the numeric
 * type VDT_Unknown (after a report when the child is missing or not text)
 * when it cannot be read. */
VOXAExtendedDataType VRTParseDataType(const QOXXMLNode *psNode);

class VRTGroup final : public VOXAGroup
{
  public:
    /** The handle through which dimensions, arrays and subgroups reach a
     * group without keeping it alive. */
    struct Ref
    {
        VRTGroup *m_ptr;
        explicit Ref(VRTGroup *ptr) : m_ptr(ptr)
        {
        }
        Ref(const Ref &) = delete;
        Ref &operator=(const Ref &) = delete;
    };

  private:
    std::shared_ptr<Ref> m_poSharedRefRootGroup{};
    std::weak_ptr<Ref> m_poWeakRefRootGroup{};
    std::shared_ptr<Ref> m_poRefSelf{};
    std::string m_osFilename{};
    mutable bool m_bDirty = false;
    std::string m_osVRTPath{};
    std::map<std::string, std::shared_ptr<VRTGroup>> m_oMapGroups{};
    std::map<std::string, std::shared_ptr<VRTMDArray>> m_oMapMDArrays{};
    std::map<std::string, std::shared_ptr<VRTAttribute>> m_oMapAttributes{};
    std::map<std::string, std::shared_ptr<VRTDimension>> m_oMapDimensions{};

    std::shared_ptr<VRTGroup>
    OpenGroupInternal(const std::string &osName) const;
    void SetRootGroupRef(const std::weak_ptr<Ref> &rgRef);

  public:
    VRTGroup(const std::string &osParentName, const std::string &osName);
    ~VRTGroup() override;

    VRTGroup(const VRTGroup &) = delete;
    VRTGroup &operator=(const VRTGroup &) = delete;

    bool XMLInit(const std::shared_ptr<VRTGroup> &poRoot,
                 const std::shared_ptr<VRTGroup> &poThisGroup,
                 const QOXXMLNode *psNode, const char *pszVRTPath);

    std::vector<std::string>
    GetMDArrayNames(QSLConstList papszOptions = nullptr) const override;
    std::shared_ptr<VOXAMDArray>
    OpenMDArray(const std::string &osName,
                QSLConstList papszOptions = nullptr) const override;
    std::vector<std::string>
    GetGroupNames(QSLConstList papszOptions = nullptr) const override;
    std::shared_ptr<VOXAGroup>
    OpenGroup(const std::string &osName,
              QSLConstList papszOptions = nullptr) const override;
    std::vector<std::shared_ptr<VOXADimension>>
    GetDimensions(QSLConstList papszOptions = nullptr) const override;
    std::vector<std::shared_ptr<VOXAAttribute>>
    GetAttributes(QSLConstList papszOptions = nullptr) const override;
    std::shared_ptr<VOXAGroup>
    CreateGroup(const std::string &osName,
                QSLConstList papszOptions = nullptr) override;
    std::shared_ptr<VOXADimension>
    CreateDimension(const std::string &osName, const std::string &osType,
                    const std::string &osDirection, uint64_t nSize,
                    QSLConstList papszOptions = nullptr) override;
    std::shared_ptr<VOXAAttribute>
    CreateAttribute(const std::string &osName,
                    const std::vector<uint64_t> &anDimensions,
                    const VOXAExtendedDataType &oDataType,
                    QSLConstList papszOptions = nullptr) override;
    std::shared_ptr<VOXAMDArray> CreateMDArray(
        const std::string &osName,
        const std::vector<std::shared_ptr<VOXADimension>> &aoDimensions,
        const VOXAExtendedDataType &oDataType,
        QSLConstList papszOptions = nullptr) override;

    void SetIsRootGroup();
    const std::shared_ptr<Ref> &GetRef() const
    {
        return m_poRefSelf;
    }
    /** Not owned; null when the root is gone or was never set. */
    VRTGroup *GetRootGroup() const;
    std::weak_ptr<Ref> GetRootGroupRef() const;
    void SetDirty();
    void SetFilename(const std::string &osFilename)
    {
        m_osFilename = osFilename;
    }
    const std::string &GetFilename() const
    {
        return m_osFilename;
    }
    void SetVRTPath(const std::string &osVRTPath)
    {
        m_osVRTPath = osVRTPath;
    }
    const std::string &GetVRTPath() const
    {
        return m_osVRTPath;
    }

    std::shared_ptr<VRTGroup> GetGroup(const std::string &osName) const
    {
        return OpenGroupInternal(osName);
    }
    std::shared_ptr<VRTDimension> GetDimension(const std::string &osName) const;
    std::shared_ptr<VRTDimension>
    GetDimensionFromFullName(const std::string &osName,
                             bool bEmitError) const;

    void Serialize(QOXXMLNode *psParent, const char *pszVRTPath) const;
    /** A new "VRTDataset" tree owned by the caller. */
    QOXXMLNode *SerializeToXML(const char *pszVRTPath) const;
    /** Writes the document back to the file name when dirty. */
    void Serialize() const;
};

class VRTDimension final : public VOXADimension
{
    std::weak_ptr<VRTGroup::Ref> m_poGroupRef;
    std::string m_osIndexingVariableName;

  public:
    VRTDimension(const std::shared_ptr<VRTGroup::Ref> &poGroupRef,
                 const std::string &osParentName, const std::string &osName,
                 const std::string &osType, const std::string &osDirection,
                 uint64_t nSize, const std::string &osIndexingVariableName)
        : VOXADimension(osParentName, osName, osType, osDirection, nSize),
          m_poGroupRef(poGroupRef),
          m_osIndexingVariableName(osIndexingVariableName)
    {
    }
    ~VRTDimension() override;

    /** Not owned; null once the group is gone. */
    VRTGroup *GetGroup() const;

    static std::shared_ptr<VRTDimension>
    Create(const std::shared_ptr<VRTGroup> &poThisGroup,
           const std::string &osParentName, const QOXXMLNode *psNode);

    std::shared_ptr<VOXAMDArray> GetIndexingVariable() const override;
    bool SetIndexingVariable(
        std::shared_ptr<VOXAMDArray> poIndexingVariable) override;

    void Serialize(QOXXMLNode *psParent) const;
};

class VRTAttribute final : public VOXAAttribute
{
    VOXAExtendedDataType m_dt;
    std::vector<std::string> m_aosList{};
    std::vector<std::shared_ptr<VOXADimension>> m_dims{};

  protected:
    bool IRead(const uint64_t *arrayStartIdx, const size_t *count,
               const int64_t *arrayStep, const ptrdiff_t *bufferStride,
               const VOXAExtendedDataType &bufferDataType,
               void *pDstBuffer) const override;
    bool IWrite(const uint64_t *arrayStartIdx, const size_t *count,
                const int64_t *arrayStep, const ptrdiff_t *bufferStride,
                const VOXAExtendedDataType &bufferDataType,
                const void *pSrcBuffer) override;

  public:
    VRTAttribute(const std::string &osParentName, const std::string &osName,
                 const VOXAExtendedDataType &dt,
                 std::vector<std::string> &&aosList);
    VRTAttribute(const std::string &osParentName, const std::string &osName,
                 uint64_t nDim, const VOXAExtendedDataType &dt);
    ~VRTAttribute() override;

    static std::shared_ptr<VRTAttribute>
    Create(const std::string &osParentName, const QOXXMLNode *psNode);

    const std::vector<std::shared_ptr<VOXADimension>> &
    GetDimensions() const override
    {
        return m_dims;
    }
    const VOXAExtendedDataType &GetDataType() const override
    {
        return m_dt;
    }

    void Serialize(QOXXMLNode *psParent) const;
};

/** A source of the values of a virtual array: writes the part of a read
 * request that it covers. */
class VRTMDArraySource
{
  public:
    virtual ~VRTMDArraySource();

    virtual bool Read(const uint64_t *arrayStartIdx, const size_t *count,
                      const int64_t *arrayStep, const ptrdiff_t *bufferStride,
                      const VOXAExtendedDataType &bufferDataType,
                      void *pDstBuffer) const = 0;
    virtual void Serialize(QOXXMLNode *psParent,
                           const char *pszVRTPath) const = 0;
};

class VRTMDArray final : public VOXAMDArray
{
    friend class VRTGroup;

    std::weak_ptr<VRTGroup::Ref> m_poGroupRef;
    std::string m_osVRTPath{};
    VOXAExtendedDataType m_dt;
    std::vector<std::shared_ptr<VOXADimension>> m_dims;
    std::map<std::string, std::shared_ptr<VRTAttribute>> m_oMapAttributes{};
    std::vector<std::unique_ptr<VRTMDArraySource>> m_sources{};
    std::shared_ptr<ZEKSpatialReference> m_poSRS{};
    std::vector<uint8_t> m_abyNoData{};
    std::string m_osUnit{};
    double m_dfScale = 1.0;
    double m_dfOffset = 0.0;
    bool m_bHasScale = false;
    bool m_bHasOffset = false;
    std::string m_osFilename{};

  protected:
    bool IRead(const uint64_t *arrayStartIdx, const size_t *count,
               const int64_t *arrayStep, const ptrdiff_t *bufferStride,
               const VOXAExtendedDataType &bufferDataType,
               void *pDstBuffer) const override;

  public:
    VRTMDArray(const std::shared_ptr<VRTGroup::Ref> &poGroupRef,
               const std::string &osParentName, const std::string &osName,
               const std::vector<std::shared_ptr<VOXADimension>> &dims,
               const VOXAExtendedDataType &dt);
    VRTMDArray(const std::shared_ptr<VRTGroup::Ref> &poGroupRef,
               const std::string &osParentName, const std::string &osName,
               const VOXAExtendedDataType &dt,
               std::vector<std::shared_ptr<VOXADimension>> &&dims,
               std::map<std::string, std::shared_ptr<VRTAttribute>>
                   &&oMapAttributes);
    ~VRTMDArray() override;

    VRTMDArray(const VRTMDArray &) = delete;
    VRTMDArray &operator=(const VRTMDArray &) = delete;

    static std::shared_ptr<VRTMDArray>
    Create(const std::shared_ptr<VRTGroup> &poThisGroup,
           const std::string &osParentName, const QOXXMLNode *psNode);

    std::vector<std::shared_ptr<VOXAAttribute>>
    GetAttributes(QSLConstList papszOptions = nullptr) const override;
    std::shared_ptr<VOXAAttribute>
    CreateAttribute(const std::string &osName,
                    const std::vector<uint64_t> &anDimensions,
                    const VOXAExtendedDataType &oDataType,
                    QSLConstList papszOptions = nullptr) override;
    bool CopyFrom(VOXADataset *poSrcDS, const VOXAMDArray *poSrcArray,
                  bool bStrict, uint64_t &nCurCost, const uint64_t nTotalCost,
                  VOXAProgressCallback pfnProgress,
                  void *pProgressData) override;
    bool IsWritable() const override
    {
        return false;
    }
    const std::string &GetFilename() const override
    {
        return m_osFilename;
    }
    const std::string &GetUnit() const override
    {
        return m_osUnit;
    }
    bool SetUnit(const std::string &osUnit) override
    {
        m_osUnit = osUnit;
        return true;
    }
    bool SetSpatialRef(const ZEKSpatialReference *poSRS) override;
    std::shared_ptr<ZEKSpatialReference> GetSpatialRef() const override
    {
        return m_poSRS;
    }
    const void *GetRawNoDataValue() const override;
    bool SetRawNoDataValue(const void *pRawNoData) override;
    double GetOffset(bool *pbHasOffset = nullptr,
                     VOXADataType *peStorageType = nullptr) const override;
    double GetScale(bool *pbHasScale = nullptr,
                    VOXADataType *peStorageType = nullptr) const override;
    bool SetOffset(double dfOffset,
                   VOXADataType eStorageType = VDT_Unknown) override;
    bool SetScale(double dfScale,
                  VOXADataType eStorageType = VDT_Unknown) override;
    const std::vector<std::shared_ptr<VOXADimension>> &
    GetDimensions() const override
    {
        return m_dims;
    }
    const VOXAExtendedDataType &GetDataType() const override
    {
        return m_dt;
    }

    /** Ownership of the source passes to the array. */
    void AddSource(std::unique_ptr<VRTMDArraySource> &&poSource);
    size_t GetSourceCount() const
    {
        return m_sources.size();
    }
    /** Not owned; null once the group is gone. */
    VRTGroup *GetGroup() const;
    void SetDirty();
    const std::string &GetVRTPath() const
    {
        return m_osVRTPath;
    }
    void SetSelfPtr(const std::shared_ptr<VRTMDArray> &self)
    {
        SetSelf(self);
    }
    void Serialize(QOXXMLNode *psParent, const char *pszVRTPath) const;
};

/** Inline values, or one constant value, over a box of the array. */
class VRTMDArraySourceInlinedValues final : public VRTMDArraySource
{
    const VRTMDArray *m_poDstArray;
    bool m_bIsConstantValue;
    std::vector<uint64_t> m_anOffset;
    std::vector<size_t> m_anCount;
    std::vector<uint8_t> m_abyValues;
    std::vector<size_t> m_anInlinedArrayStrideInBytes{};
    VOXAExtendedDataType m_dt;

  public:
    VRTMDArraySourceInlinedValues(const VRTMDArray *poDstArray,
                                  bool bIsConstantValue,
                                  std::vector<uint64_t> &&anOffset,
                                  std::vector<size_t> &&anCount,
                                  std::vector<uint8_t> &&abyValues);
    ~VRTMDArraySourceInlinedValues() override;

    VRTMDArraySourceInlinedValues(const VRTMDArraySourceInlinedValues &) =
        delete;
    VRTMDArraySourceInlinedValues &
    operator=(const VRTMDArraySourceInlinedValues &) = delete;

    static std::unique_ptr<VRTMDArraySourceInlinedValues>
    Create(const VRTMDArray *poDstArray, const QOXXMLNode *psNode);

    bool Read(const uint64_t *arrayStartIdx, const size_t *count,
              const int64_t *arrayStep, const ptrdiff_t *bufferStride,
              const VOXAExtendedDataType &bufferDataType,
              void *pDstBuffer) const override;
    void Serialize(QOXXMLNode *psParent,
                   const char *pszVRTPath) const override;
};

/** start + index * increment over a one-dimensional array. */
class VRTMDArraySourceRegularlySpaced final : public VRTMDArraySource
{
    double m_dfStart;
    double m_dfIncrement;

  public:
    VRTMDArraySourceRegularlySpaced(double dfStart, double dfIncrement)
        : m_dfStart(dfStart), m_dfIncrement(dfIncrement)
    {
    }
    bool Read(const uint64_t *arrayStartIdx, const size_t *count,
              const int64_t *arrayStep, const ptrdiff_t *bufferStride,
              const VOXAExtendedDataType &bufferDataType,
              void *pDstBuffer) const override;
    void Serialize(QOXXMLNode *psParent,
                   const char *pszVRTPath) const override;
};

/** A slab of an array (or of a band seen as an array) of another dataset,
 * placed at an offset of the destination array. */
class VRTMDArraySourceFromArray final : public VRTMDArraySource
{
    const VRTMDArray *m_poDstArray;
    bool m_bRelativeToVRTSet;
    bool m_bRelativeToVRT;
    std::string m_osFilename;
    std::string m_osArray;
    std::string m_osBand;
    std::vector<int> m_anTransposedAxis;
    std::string m_osViewExpr;
    std::vector<uint64_t> m_anSrcOffset;
    mutable std::vector<uint64_t> m_anCount;
    std::vector<uint64_t> m_anStep;
    std::vector<uint64_t> m_anDstOffset;

  public:
    VRTMDArraySourceFromArray(
        const VRTMDArray *poDstArray, bool bRelativeToVRTSet,
        bool bRelativeToVRT, const std::string &osFilename,
        const std::string &osArray, const std::string &osBand,
        std::vector<int> &&anTransposedAxis, const std::string &osViewExpr,
        std::vector<uint64_t> &&anSrcOffset, std::vector<uint64_t> &&anCount,
        std::vector<uint64_t> &&anStep, std::vector<uint64_t> &&anDstOffset);
    ~VRTMDArraySourceFromArray() override;

    VRTMDArraySourceFromArray(const VRTMDArraySourceFromArray &) = delete;
    VRTMDArraySourceFromArray &
    operator=(const VRTMDArraySourceFromArray &) = delete;

    static std::unique_ptr<VRTMDArraySourceFromArray>
    Create(const VRTMDArray *poDstArray, const QOXXMLNode *psNode);

    bool Read(const uint64_t *arrayStartIdx, const size_t *count,
              const int64_t *arrayStep, const ptrdiff_t *bufferStride,
              const VOXAExtendedDataType &bufferDataType,
              void *pDstBuffer) const override;
    void Serialize(QOXXMLNode *psParent,
                   const char *pszVRTPath) const override;
};

/** Whether one entry of VOXA_VRT_PYTHON_TRUSTED_MODULES trusts the module
 * (exact, "prefix*" or "package.*"). */
bool VRTIsPythonModuleTrusted(const std::string &osModule,
                              const std::string &osPattern);

/** Number of source datasets that slab sources keep open, for the tests. */
size_t VRTSlabSourceCacheSize();

/* ------------------------------------------------------------------------ */
/*      Flat interface                                                      */
/* ------------------------------------------------------------------------ */

QOX_C_START

typedef void *VRTSourceH;

/** A new empty virtual dataset with update access; the caller releases it
 * with VOXAClose. */
VOXADatasetH QOX_DLL QOX_STDCALL VRTCreate(int nXSize, int nYSize);
int QOX_DLL QOX_STDCALL VRTAddBand(VOXADatasetH hDataset, VOXADataType eType,
                                   char **papszOptions);
void QOX_DLL QOX_STDCALL VRTFlushCache(VOXADatasetH hDataset);
/** A new tree; the caller frees it with QOXDestroyXMLNode. */
QOXXMLNode QOX_DLL *QOX_STDCALL VRTSerializeToXML(VOXADatasetH hDataset,
                                                  const char *pszVRTPath);
/** Ownership of hSource passes to the band. */
QOXErr QOX_DLL QOX_STDCALL VRTAddSource(VOXARasterBandH hVRTBand,
                                        VRTSourceH hSource);
QOXErr QOX_DLL QOX_STDCALL VRTAddSimpleSource(
    VOXARasterBandH hVRTBand, VOXARasterBandH hSrcBand, int nSrcXOff,
    int nSrcYOff, int nSrcXSize, int nSrcYSize, int nDstXOff, int nDstYOff,
    int nDstXSize, int nDstYSize, const char *pszResampling,
    double dfNoDataValue);
QOXErr QOX_DLL QOX_STDCALL VRTAddComplexSource(
    VOXARasterBandH hVRTBand, VOXARasterBandH hSrcBand, int nSrcXOff,
    int nSrcYOff, int nSrcXSize, int nSrcYSize, int nDstXOff, int nDstYOff,
    int nDstXSize, int nDstYSize, double dfScaleOff, double dfScaleRatio,
    double dfNoDataValue);
QOXErr QOX_DLL QOX_STDCALL VRTAddFuncSource(VOXARasterBandH hVRTBand,
                                            VRTImageReadFunc pfnReadFunc,
                                            void *hCBData,
                                            double dfNoDataValue);

QOX_C_END

#endif /* VRTDATASET_H_INCLUDED */
