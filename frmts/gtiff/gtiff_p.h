/*
 * gtiff_p.h: classes of the tiled TIFF driver, private to its directory.
 *
 * One GTiffDataset is one TIFF directory (IFD): the full-resolution image,
 * an overview or a mask. The base dataset owns the file, its overviews and
 * its mask; each of them holds its own libtiff handle on the shared file.
 *
 * The reading side lives in geotiff.cpp (model and open road),
 * gtiffrasterband.cpp (block reading), gtiffdirscan.cpp (overviews, masks,
 * subdatasets) and gtiffgeoref.cpp (georeferencing and metadata getters).
 * Writing adds its own sources beside them and uses the change flags and
 * codec settings declared here.
 *
 * What TIFF tags cannot hold lives in the auxiliary (.aux.xml) store of the
 * VOXAPamDataset and VOXAPamRasterBand bases. It is loaded lazily, with the
 * georeferencing, and merged into the members read from the file according
 * to the georeferencing source priorities (MergeAuxInfo, gtiffgeoref.cpp).
 */
#ifndef GTIFF_P_H_INCLUDED
#define GTIFF_P_H_INCLUDED

#include "voxa_priv.h"
#include "voxa_pam.h"
#include "voxa_colortable.h"
#include "zek_spatialref.h"

#include <tiffio.h>

#include <limits>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class GTiffRasterBand;
class GTiffDataset;

/** Registers the driver's private tags and message handlers once. */
bool GTiffDriverOneTimeInit();

/** Per-thread counter that rate-limits libtiff messages during decoding. */
int &GTiffGetThreadLocalLibtiffError();

/** The COMPRESS values of the creation option list, from the codecs
 * libtiff offers; the flags tell which codecs are present. */
QOXString QOX_DLL GTiffGetCompressValues(bool &bHasLZW, bool &bHasDEFLATE,
                                         bool &bHasLZMA, bool &bHasZSTD,
                                         bool &bHasJPEG, bool &bHasWebP,
                                         bool &bHasLERC, bool bForCOG);

/** Name of a TIFF compression code from the shared table, or null. */
const char *GTiffGetCompressionName(int nCode);

/** Least-recently-used map of block id to (offset, byte count). */
class GTiffStrileCache
{
  public:
    bool Get(int nBlockId, std::pair<vuq_l_offset, vuq_l_offset> &oOut);
    void Insert(int nBlockId, std::pair<vuq_l_offset, vuq_l_offset> oVal);
    size_t Size() const
    {
        return m_oMap.size();
    }

  private:
    using Entry = std::pair<int, std::pair<vuq_l_offset, vuq_l_offset>>;
    std::list<Entry> m_oList{};
    std::map<int, std::list<Entry>::iterator> m_oMap{};
};

class GTiffDataset final : public VOXAPamDataset
{
    friend class GTiffRasterBand;
    friend class GTiffOddBitsBand;
    friend class GTiffBitmapBand;
    friend class GTiffSplitBand;
    friend class GTiffSplitBitmapBand;
    friend class GTiffRGBABand;

  public:
    GTiffDataset();
    ~GTiffDataset() override;

    static int Identify(VOXAOpenInfo *poOpenInfo);
    static VOXADataset *Open(VOXAOpenInfo *poOpenInfo);
    static VOXADataset *OpenSingleDirectory(VOXAOpenInfo *poOpenInfo);

    QOXErr OpenDirectoryAt(TIFF *hTIFFIn, toff_t nOffset, VOXAAccess eAccess,
                           bool bAllowRGBAInterface, bool bReadGeoTransform);

    char **GetMetadataDomainList() override;
    char **GetMetadata(const char *pszDomain = "") override;
    const char *GetMetadataItem(const char *pszName,
                                const char *pszDomain = "") override;
    int CloseDependentDatasets() override;
    const ZEKSpatialReference *GetSpatialRef() const override;
    QOXErr GetGeoTransform(double *padfTransform) override;
    void *GetInternalHandle(const char *pszHandleName) override;
    char **GetFileList() override;
    const ZEKSpatialReference *GetGCPSpatialRef() const override;
    int GetGCPCount() override;
    const VOXA_GCP *GetGCPs() override;

    /* Directory switching and scanning. */
    bool SelectDirectory();
    void ReapplyDirectoryPseudoTags(TIFF *hTIFFIn);
    void ScanDirectories();
    /* Pending directory changes go to disk; nothing while reading only. */
    void Crystalize()
    {
    }

    /* Block access. */
    bool LocateBlock(int nBlockId, vuq_l_offset *pnOffset,
                     vuq_l_offset *pnSize, bool *pbErrOccurred);
    bool DecodeStrile(int nBlockId, void *pImage, int nRequestedBytes);
    QOXErr LoadBlockBuffer(int nBlockId, bool bReadFromDisk = true);

    /* Georeferencing (lazy). */
    void EnsureGeorefLoaded();
    void ParseGeorefSources();
    void ResolveSpatialRef();
    void LoadRasterTypeItem();

    TIFF *GetTIFF() const
    {
        return hTIFF;
    }
    int GetOverviewDatasetCount() const
    {
        return nOverviewCount;
    }
    GTiffDataset *GetOverviewDataset(int i) const
    {
        return papoOverviews[i];
    }
    GTiffDataset *GetMaskDataset() const
    {
        return poMaskDataset;
    }

    int EstimateJPEGQuality(bool &bHasQuantizationTable,
                            bool &bHasHuffmanTable);

    /* Applies the loaded auxiliary store to what the file gave. */
    void MergeAuxInfo();
    /* The sibling file list held by the default overview manager (not
     * owned by the caller); the directory is listed on first need. */
    char **FetchSiblingFiles();

  private:
    void FinalizeDataset();
    void ReadTIFFTagsMetadata();
    void ReadVOXAMetadataTag();
    void LookForProjection();
    void ReadStructuralMetadata(const unsigned char *pabyHeader,
                                int nHeaderBytes);
    GTiffDataset *NewChildDataset();
    void AssociateExternalMaskOverviews(const char *pszName);

    TIFF *hTIFF = nullptr;
    VUQLFILE *fpFile = nullptr;
    GTiffDataset **papoOverviews = nullptr;
    GTiffDataset *poMaskDataset = nullptr;
    VOXADataset *poExternalMaskDataset = nullptr;
    VOXADataset *poMaskOverviewSource = nullptr;
    GTiffDataset *poMaskedImageryDataset = nullptr;
    GTiffDataset *poBaseDataset = nullptr;
    VOXA_GCP *pasGCPs = nullptr;
    VOXAColorTable *poColorTable = nullptr;
    unsigned char *pabyBlockBuffer = nullptr;
    char *pszVerticalUnit = nullptr;
    char *pszFilename = nullptr;
    char *pszGeorefSideFile = nullptr;
    GTiffStrileCache oStrileOffsetSizeCache{};

    double adfGeoTransform[6] = {0, 1, 0, 0, 0, 1};
    uint32_t anLercParameters[2] = {0, 0};
    double dfNoDataValue = -9999.0;
    int64_t nNoDataValueInt64 = std::numeric_limits<int64_t>::min();
    uint64_t nNoDataValueUInt64 = std::numeric_limits<uint64_t>::max();
    toff_t nDirectoryOffset = 0;
    int nBlocksPerBand = 0;
    int nBlockXSize = 0;
    int nBlockYSize = 0;
    int nLoadedBlockId = -1;
    int nRowsPerStrip = 0;
    int nLastBandRead = -1;
    int nGCPCount = 0;
    uint16_t nPlanarConfig = 0;
    uint16_t nSamplesPerPixel = 0;
    uint16_t nBitsPerSample = 0;
    uint16_t nPhotometric = 0;
    uint16_t nSampleFormat = 0;
    uint16_t nCompression = 0;
    signed char nOverviewCount = 0;
    signed char nGeorefRankPAM = -1;
    signed char nGeorefRankInternal = -1;
    signed char nGeorefRankTabFile = -1;
    signed char nGeorefRankWorldFile = -1;
    signed char nGeorefRankGeoTransform = -1;
    signed char nJpegQuality = -1;
    signed char nJpegTablesMode = -1;
    signed char nDeflateLevel = -1;

    ZEKSpatialReference oSpatialRef{};
    VOXAMultiDomainMetadata oTIFFMetadata{};

    bool bStreamingInput = false;
    bool bDirectoryScanPending = true;
    bool bSingleDirectoryOpened = false;
    bool bBlockBufferDirty = false;
    bool bProjectionLookupDone = false;
    bool bRasterTypeItemRead = false;
    bool bHasGeoTransform = false;
    bool bNoDataSet = false;
    bool bNoDataSetAsInt64 = false;
    bool bNoDataSetAsUInt64 = false;
    bool bMetadataChanged = false;
    bool bGeoTIFFInfoChanged = false;
    bool bForceUnsetGTOrGCPs = false;
    bool bForceUnsetProjection = false;
    bool bNoDataChanged = false;
    bool bNoOtherBandCaching = false;
    bool bIsOverview = false;
    bool bWriteEmptyTiles = true;
    bool bSplitStripIntoLines = false;
    bool bSplitBitmapIntoLines = false;
    bool bPromoteMaskTo8Bits = false;
    bool bFinalized = false;
    bool bIgnoreReadErrors = false;
    bool bReadGeoreferencing = false;
    bool bAuxiliaryPending = false;
    bool bSiblingFilesFetched = false;
    bool bGeorefSourcesParsed = false;
    bool bLayoutIFDsBeforeData = false;
    bool bBlockOrderRowMajor = false;
    bool bBlockLeaderSizeAsUInt4 = false;
    bool bBlockTrailerLast4BytesRepeated = false;
    bool bMaskInterleavedWithImagery = false;
    bool bKnownIncompatibleEdition = false;
    bool bHasUsedReadEncodedAPI = false;
    bool bDontReloadFirstBlock = false;
    bool bRGBAInterface = false;
};

class GTiffRasterBand : public VOXAPamRasterBand
{
    friend class GTiffDataset;

  public:
    GTiffRasterBand(GTiffDataset *poDSIn, int nBandIn);
    ~GTiffRasterBand() override;

    const char *GetDescription() const override;
    char **GetMetadataDomainList() override;
    char **GetMetadata(const char *pszDomain = "") override;
    const char *GetMetadataItem(const char *pszName,
                                const char *pszDomain = "") override;
    QOXErr IReadBlock(int nBlockXOff, int nBlockYOff, void *pImage) override;

    double GetNoDataValue(int *pbSuccess = nullptr) override;
    int64_t GetNoDataValueAsInt64(int *pbSuccess = nullptr) override;
    uint64_t GetNoDataValueAsUInt64(int *pbSuccess = nullptr) override;
    double GetOffset(int *pbSuccess = nullptr) override;
    double GetScale(int *pbSuccess = nullptr) override;
    const char *GetUnitType() override;
    VOXAColorInterp GetColorInterpretation() override;
    VOXAColorTable *GetColorTable() override;

    QOXErr GetHistogram(double dfMin, double dfMax, int nBuckets,
                        uint64_t *panHistogram, int bIncludeOutOfRange,
                        int bApproxOK, VOXAProgressCallback pfnProgress,
                        void *pProgressData) override;
    QOXErr GetDefaultHistogram(double *pdfMin, double *pdfMax, int *pnBuckets,
                               uint64_t **ppanHistogram, int bForce,
                               VOXAProgressCallback pfnProgress,
                               void *pProgressData) override;
    VOXARasterAttributeTable *GetDefaultRAT() override;

    int GetOverviewCount() override;
    VOXARasterBand *GetOverview(int i) override;
    VOXARasterBand *GetMaskBand() override;
    int GetMaskFlags() override;
    bool IsMaskBand() const override;
    VOXAMaskValueRange GetMaskValueRange() const override;

  protected:
    QOXErr CacheOtherBandsBlock(int nBlockXOff, int nBlockYOff);
    void FillBlockWithNoData(void *pImage);
    int ComputeBlockId(int nBlockXOff, int nBlockYOff) const;

    GTiffDataset *poGDS;
    double dfOffset = 0.0;
    double dfScale = 1.0;
    std::string osUnitType{};
    std::string osDescription{};
    VOXAColorInterp eColorInterp = VCI_Undefined;
    bool bOffsetScaleSet = false;
    VOXAMultiDomainMetadata oTIFFMetadata{};
    double dfNoDataValue = -9999.0;
    bool bNoDataSet = false;
    int64_t nNoDataValueInt64 = std::numeric_limits<int64_t>::min();
    bool bNoDataSetAsInt64 = false;
    uint64_t nNoDataValueUInt64 = std::numeric_limits<uint64_t>::max();
    bool bNoDataSetAsUInt64 = false;
};

class GTiffOddBitsBand : public GTiffRasterBand
{
  public:
    GTiffOddBitsBand(GTiffDataset *poDSIn, int nBandIn);
    QOXErr IReadBlock(int nBlockXOff, int nBlockYOff, void *pImage) override;
};

class GTiffBitmapBand : public GTiffOddBitsBand
{
  public:
    GTiffBitmapBand(GTiffDataset *poDSIn, int nBandIn);
    ~GTiffBitmapBand() override;
    VOXAColorInterp GetColorInterpretation() override;
    VOXAColorTable *GetColorTable() override;

  private:
    VOXAColorTable *poColorTable = nullptr;
};

class GTiffSplitBitmapBand final : public GTiffBitmapBand
{
  public:
    GTiffSplitBitmapBand(GTiffDataset *poDSIn, int nBandIn);
    QOXErr IReadBlock(int nBlockXOff, int nBlockYOff, void *pImage) override;
    QOXErr IWriteBlock(int nBlockXOff, int nBlockYOff, void *pImage) override;

  private:
    int nLastValidLine = -1;
};

class GTiffSplitBand final : public GTiffRasterBand
{
  public:
    GTiffSplitBand(GTiffDataset *poDSIn, int nBandIn);
    QOXErr IReadBlock(int nBlockXOff, int nBlockYOff, void *pImage) override;
    QOXErr IWriteBlock(int nBlockXOff, int nBlockYOff, void *pImage) override;
};

class GTiffRGBABand final : public GTiffRasterBand
{
  public:
    GTiffRGBABand(GTiffDataset *poDSIn, int nBandIn);
    QOXErr IReadBlock(int nBlockXOff, int nBlockYOff, void *pImage) override;
    QOXErr IWriteBlock(int nBlockXOff, int nBlockYOff, void *pImage) override;
    VOXAColorInterp GetColorInterpretation() override;
};

#endif /* GTIFF_P_H_INCLUDED */
