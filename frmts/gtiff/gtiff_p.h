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
 * Writing: gtiffblockwrite.cpp (block encoding, DISCARD_LSB, compression
 * jobs and raw block writes), gtiffdirwrite.cpp (crystallisation,
 * directory flushes, empty blocks), gtiffcreate.cpp (creation options,
 * Create, CreateCopy), gtiffgeorefwrite.cpp (setters, georeferencing tags,
 * the VOXAMetadata document), gt_wkt_srs.cpp (spatial references to
 * GeoKeys), gtiffoverviews.cpp (overview building, internal masks),
 * gt_overview.cpp (overview directories, ".ovr" files) and
 * gtiffcoglayout.cpp (the cloud-optimised layout of copies).
 * Reading roads around the block cache: gtiffrasterio.cpp (overviews,
 * mapped and direct reads, coverage), gtiffprefetch.cpp (multi-range
 * prefetching and layout checks), gtiffrawlayout.cpp (raw layout, virtual
 * memory). Around them: gtiffjpegcopy.cpp and vuqjpegio.cpp (JPEG sources
 * copied without decoding), gtiffmembuf.cpp (one-pixel GeoTIFF buffers)
 * and cogdriver.cpp (the "COG" driver).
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
#include "qox_multiproc.h"
#include "qox_worker_thread_pool.h"
#include "qox_virtualmem.h"

#include <tiffio.h>

#include <deque>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class GTiffRasterBand;
class GTiffDataset;
class GTiffJPEGOverviewDS;
class GTiffJPEGOverviewBand;

/** Rounding parameters of DISCARD_LSB for one sample of a pixel. */
struct DiscardLsbMask
{
    uint64_t nMask;
    uint64_t nRoundBit;
};

/** One slot of the compression job queue. */
struct GTiffCompressionJob
{
    GTiffDataset *poOwnerDS = nullptr;
    char *pszMemFilename = nullptr;
    unsigned char *pabyInput = nullptr;
    unsigned char *pabyOutput = nullptr;
    size_t nInputSize = 0;
    size_t nOutputSize = 0;
    int nRows = 0;
    int nBlockId = -1;
    uint16_t nPredictorTag = 1;
    bool bBigEndianOut = false;
    bool bReady = false;
};

/** Compression code of a COMPRESS-like option value; -1 after a failure
 * message (missing codec), 1 with a warning for unknown names. */
int GTiffParseCompression(const char *pszValue, const char *pszOptionName);
/** Whether two JPEG table streams hold the same quantisation tables (and
 * at least one). */
bool GTiffQuantTablesEqual(const unsigned char *pabyA, size_t nSizeA,
                           const unsigned char *pabyB, size_t nSizeB);
/** Text form of a nodata value: "nan" or %.18g. */
std::string GTiffFormatNoDataText(double dfVal);
/** Whether the colour interpretations of the source are those the
 * photometric tag implies. */
bool GTiffHasDefaultColorInterpretation(VOXADataset *poSrcDS,
                                        uint16_t nPhotometric,
                                        QSLConstList papszOptions);
/** Metadata of a foreign source into the VOXAMetadata tag; false when it
 * could not be stored under the profile. */
bool GTiffWriteForeignMetadata(VOXADataset *poSrcDS, TIFF *hTIFF, int eProfile,
                               const char *pszTIFFFilename,
                               QSLConstList papszOptions);
/** RPC side files of a copy, written only where the tag cannot hold them. */
void GTiffWriteRpcInfoForCopy(VOXADataset *poSrcDS, TIFF *hTIFF,
                              int eProfile, const char *pszTIFFFilename,
                              QSLConstList papszOptions);
/** ICC profile, primaries, white point and transfer tags from the
 * COLOR_PROFILE items of poDS, else from the option list. */
void GTiffSaveColorProfile(TIFF *hTIFF, VOXADataset *poDS,
                           QSLConstList papszOptions, int nBitsPerSample);
/** Georeferencing tags and GeoKeys of a copy's source; true when the
 * spatial reference could not be written as keys. */
bool GTiffWriteCopyGeoreferencing(VOXADataset *poSrcDS, TIFF *hTIFF,
                                  const char *pszFilename, int eProfile,
                                  QSLConstList papszOptions, int eFlavour,
                                  int eVersion);
/** The structural metadata block written after the TIFF header of files
 * in the cloud-optimised layout. */
std::string GTiffStructuralMetadata(bool bWithMask);
/** Offsets and byte counts of every block of a streamed file, laid out
 * contiguously from nStart (written with the next directory write). */
void GTiffFillStreamableOffsetsAndCounts(TIFF *hTIFF, vuq_l_offset nStart);
/** Sets the JPEGTables tag of a new JPEG directory. */
void GTiffPrecomputeJPEGTables(TIFF *hTIFF, const char *pszPhotometric,
                               const char *pszJPEGQuality,
                               const char *pszJPEGTablesMode);
/** GEOTIFF_KEYS_FLAVOR of the options: 1 for "ESRI_PE", else 0. */
int GTiffGeoKeysFlavourOption(QSLConstList papszOptions);
/** GEOTIFF_VERSION of the options: 1 for "1.0", 2 for "1.1", 0 for "AUTO"
 * (or anything else). */
int GTiffGeoTIFFVersionOption(QSLConstList papszOptions);
/** Expands poCT into the three 16-bit channels of a TIFF colormap of nColors
 * entries; entries past the end of the table stay black. */
void GTiffExpandColormap(const VOXAColorTable *poCT, int nColors,
                         std::vector<uint16_t> &anRed,
                         std::vector<uint16_t> &anGreen,
                         std::vector<uint16_t> &anBlue);
/** Rounds a block buffer in place under DISCARD_LSB. */
void GTiffApplyDiscardLsbToBuffer(unsigned char *pabyBuffer, size_t nBytes,
                                  int iBand, int nBands,
                                  uint16_t nSampleFormat,
                                  uint16_t nBitsPerSample,
                                  uint16_t nPlanarConfig,
                                  const DiscardLsbMask *pasMasks,
                                  bool bHasNoData, double dfNoData);
/** DISCARD_LSB masks from the creation options, or null. */
DiscardLsbMask *GTiffParseDiscardLsb(TIFF *hTIFF, QSLConstList papszOptions);

/** The RPC metadata as the 92 doubles of the RPCCoefficient tag; nothing
 * when they do not make a camera model. */
void WriteRpcTag(TIFF *hTIFF, QSLConstList papszRPC);
/** The RPCCoefficient tag as RPC metadata; null when absent or malformed.
 * The caller frees it with QSLDestroy. */
char **ReadRpcTag(TIFF *hTIFF);

/* JPEG sources copied without decoding (gtiffjpegcopy.cpp). */
/** Whether a copy of poSrcDS with these options can move the source's DCT
 * coefficients; may add PHOTOMETRIC to the options. */
bool GTiffCanCopyFromJPEG(VOXADataset *poSrcDS, QOXStringList &aosOptions);
/** JPEGTables, and for YCbCr the subsampling and reference black and white
 * of the copied blocks; before the first directory is written. */
QOXErr GTiffWriteJPEGCopyTags(TIFF *hTIFF, VOXADataset *poSrcDS);
/** One JPEG stream per block of poDS, cut from the source's coefficients.
 * bShouldFallback tells, on failure, whether nothing was written yet. */
QOXErr GTiffCopyFromJPEG(GTiffDataset *poDS, VOXADataset *poSrcDS,
                         VOXAProgressCallback pfnProgress, void *pProgressData,
                         bool &bShouldFallback);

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
/** Code of the first writable row of that name (any case), or -1. */
int GTiffFindWritableCompression(const char *pszName);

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

/** What every overview directory appended to a dataset's file shares: the
 * tags copied from the full-resolution directory and the settings the
 * caller chose for the levels. */
struct GTiffOverviewDirLayout
{
    int nBitsPerSample = 0;
    int nCompression = 0;
    int nPhotometric = 0;
    uint16_t nPredictor = 1;
    int nBlockXSize = 0;
    int nBlockYSize = 0;
    std::vector<uint16_t> anRed{};
    std::vector<uint16_t> anGreen{};
    std::vector<uint16_t> anBlue{};
    std::vector<uint16_t> anExtraSamples{};
    std::string osMetadata{};
    bool bDeferStrileArrayWriting = false;
};

class GTiffDataset final : public VOXAPamDataset
{
    friend class GTiffRasterBand;
    friend class GTiffOddBitsBand;
    friend class GTiffBitmapBand;
    friend class GTiffSplitBand;
    friend class GTiffSplitBitmapBand;
    friend class GTiffRGBABand;
    friend class GTiffJPEGOverviewDS;
    friend class GTiffJPEGOverviewBand;

  public:
    GTiffDataset();
    ~GTiffDataset() override;

    static int Identify(VOXAOpenInfo *poOpenInfo);
    static VOXADataset *Open(VOXAOpenInfo *poOpenInfo);
    static bool PrepareStreamedHeader(VOXAOpenInfo *poOpenInfo);
    static VOXADataset *OpenSingleDirectory(VOXAOpenInfo *poOpenInfo);

    /* Creation and copy. */
    static VOXADataset *Create(const char *pszFilename, int nXSize, int nYSize,
                               int nBands, VOXADataType eType,
                               QSLConstList papszParamList);
    static TIFF *CreateLL(const char *pszFilename, int nXSize, int nYSize,
                          int nBands, VOXADataType eType,
                          double dfExtraSpaceForOverviews,
                          QSLConstList papszParamList, VUQLFILE **pfpL,
                          std::string &osTmpFilename);
    static VOXADataset *CreateCopy(const char *pszFilename,
                                   VOXADataset *poSrcDS, int bStrict,
                                   QSLConstList papszOptions,
                                   VOXAProgressCallback pfnProgress,
                                   void *pProgressData);
    /* Overviews (gtiffoverviews.cpp). */
    QOXErr AddOverviewDataset(toff_t nOverviewOffset, int nJpegQualityIn);
    void InitOverviewDirLayout(GTiffOverviewDirLayout &sLayout,
                               int nOvBitsPerSample,
                               const char *pszResampling);
    QOXErr AppendOverviewDirectory(const GTiffOverviewDirLayout &sLayout,
                                   int nOvXSize, int nOvYSize);
    QOXErr RemoveInternalOverviews();
    QOXErr CreateInternalMaskOverviews(int nOvrBlockXSize, int nOvrBlockYSize);
    void PropagateOverviewCodecSettings(int nCompressionIn,
                                        const char *pszJPEGQuality,
                                        const char *pszJPEGTablesMode,
                                        const char *pszZLevel,
                                        const char *pszZSTDLevel,
                                        const char *pszWebPLevel,
                                        const char *pszMaxZError,
                                        int nLercAddCompression);

    /* Cloud-optimised layout (gtiffcoglayout.cpp). */
    void SetCOGBlockLayout(bool bWithMaskInterleaved);
    QOXErr CreateOverviewDirectoriesFromSource(
        const std::vector<std::pair<int, int>> &asLevelSizes);
    static QOXErr CopyImageryAndMask(
        GTiffDataset *poDstDS, const std::vector<VOXARasterBand *> &apoSrcBands,
        VOXARasterBand *poSrcMaskBand, VOXAProgressCallback pfnProgress,
        void *pProgressData);

    QOXErr CopyByScanlines(VOXADataset *poSrcDS,
                           VOXAProgressCallback pfnProgress,
                           void *pProgressData);

    /* Creation-option state shared by Create and CreateCopy. */
    void SetCreationStateFromOptions(QSLConstList papszOptions);
    void FlushCache(bool bAtClosing) override;
    QOXErr IBuildOverviews(const char *pszResampling, int nOverviews,
                           const int *panOverviewList, int nListBands,
                           const int *panBandList,
                           VOXAProgressCallback pfnProgress,
                           void *pProgressData) override;
    QOXErr SetGeoTransform(double *padfTransform) override;
    QOXErr SetSpatialRef(const ZEKSpatialReference *poSRS) override;
    QOXErr SetGCPs(int nGCPCountIn, const VOXA_GCP *pasGCPListIn,
                   const ZEKSpatialReference *poSRS) override;
    QOXErr SetMetadata(QSLConstList papszMD,
                       const char *pszDomain = "") override;
    QOXErr SetMetadataItem(const char *pszName, const char *pszValue,
                           const char *pszDomain = "") override;
    QOXErr CreateMaskBand(int nFlags) override;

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
    void ReopenOtherDirectories();
    void ReapplyDirectoryPseudoTags(TIFF *hTIFFIn);
    void ScanDirectories();
    /* Writes the first directory of a new file; nothing afterwards. */
    void Crystalize();
    bool FlushDirectory();
    void FlushBlocksAndDirectory(bool bAtClosing, bool bFlushDirectory);
    QOXErr WriteBackBlockBuffer();
    void FillEmptyTiles();

    /* Block writing (gtiffblockwrite.cpp). */
    QOXErr EncodeAndWriteBlock(int nBlockId, void *pabyData,
                               bool bPreserveDataBuffer);
    bool EncodeAndWriteStrip(int nStripId, void *pabyData,
                             bool bPreserveDataBuffer);
    bool EncodeAndWriteTile(int nTileId, void *pabyData,
                            bool bPreserveDataBuffer);
    bool FirstSampleIsNoData(const void *pabyData) const;
    bool BlockHasOnlyNoData(const void *pabyData, int nWidth, int nHeight,
                            int nLineStride, int nComponents) const;
    void ApplyDiscardLsb(void *pabyData, size_t nBytes, int iBand) const;
    void ApplyCreationOrOpenOptions(QSLConstList papszOptions);
    void SetUpCompressionThreads(QSLConstList papszOptions);
    bool WriteStreamedBlock(int nBlockId, const void *pabyData,
                            size_t nBytes);
    bool QueueBlockCompression(int nBlockId, const unsigned char *pabyData,
                               size_t nBytes, int nRows);
    static void CompressBlockJob(void *pData);
    void FinishCompressionJob(int iSlot);
    void WaitForBlockJob(int nBlockId);
    void WaitAllCompressionJobs();
    void WriteCompressedBlock(int nBlockId, const unsigned char *pabyData,
                              size_t nBytes);
    void DestroyCompressionQueue();
    GTiffDataset *RootDataset()
    {
        return poBaseDataset != nullptr ? poBaseDataset : this;
    }

    /* Georeferencing and metadata writing (gtiffgeorefwrite.cpp). */
    void WriteGeorefTags();
    bool WriteDatasetMetadata(bool bExcludeSideFiles = false);
    void CopyMetadataToAux();
    VOXAMultiDomainMetadata &GetTIFFMetadataStore()
    {
        return oTIFFMetadata;
    }
    void WriteNoDataTag();
    /* Overviews (gtiffoverviews.cpp). */

    /* Block access. */
    bool LocateBlock(int nBlockId, vuq_l_offset *pnOffset,
                     vuq_l_offset *pnSize, bool *pbErrOccurred);
    bool DecodeStrile(int nBlockId, void *pImage, int nRequestedBytes);
    QOXErr LoadBlockBuffer(int nBlockId, bool bReadFromDisk = true);

    /* Georeferencing (lazy). */
    void EnsureGeorefLoaded();
    void ParseGeorefSources();
    void ResolveSpatialRef();
    void StoreSpatialRef(const ZEKSpatialReference *poSRS);
    void LoadRasterTypeItem();

    /* Metadata domains filled on first request (gtiffgeoref.cpp). */
    void LoadSensorMetadata();
    void LoadExifDomain();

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
    int GuessJPEGQualityByTrial(const unsigned char *pabyTables,
                                uint32_t nTablesSize);
    void ApplyGuessedJPEGQuality(int nQuality, bool bHasQuantizationTable,
                                 bool bHasHuffmanTable);
    void ReportUnorderedBlocks();

    /* Raster I/O fast paths (gtiffrasterio.cpp): each returns a QOXErr, or
     * -1 when it does not apply and the next road is to be tried. */
    QOXErr IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize,
                     int nYSize, void *pData, int nBufXSize, int nBufYSize,
                     VOXADataType eBufType, int nBandCount, int *panBandMap,
                     int64_t nPixelSpace, int64_t nLineSpace,
                     int64_t nBandSpace,
                     VOXARasterIOExtraArg *psExtraArg) override;
    int DirectRead(int nXOff, int nYOff, int nXSize, int nYSize, void *pData,
                   int nBufXSize, int nBufYSize, VOXADataType eBufType,
                   int nBandCount, int *panBandMap, int64_t nPixelSpace,
                   int64_t nLineSpace, int64_t nBandSpace,
                   VOXARasterIOExtraArg *psExtraArg);
    int MappedRead(VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize,
                   int nYSize, void *pData, int nBufXSize, int nBufYSize,
                   VOXADataType eBufType, int nBandCount, int *panBandMap,
                   int64_t nPixelSpace, int64_t nLineSpace,
                   int64_t nBandSpace, VOXARasterIOExtraArg *psExtraArg);
    /* Whether the uncompressed pixels can be read without blocks. */
    bool DirectReadApplies(int nXSize, int nYSize, int nBufXSize,
                           int nBufYSize,
                           const VOXARasterIOExtraArg *psExtraArg);
    bool CanReadMultiRangeFast();
    /* Block prefetching (gtiffprefetch.cpp): the buffer to free after the
     * read, or null. */
    void *PrefetchBlockRanges(GTiffRasterBand *poBand, int nXOff, int nYOff,
                              int nXSize, int nYSize, int nBufXSize,
                              int nBufYSize,
                              const VOXARasterIOExtraArg *psExtraArg);
    void ReleasePrefetch(void *pBuffer);
    /* Raw layout (gtiffrawlayout.cpp). */
    bool GetRawBinaryLayout(RawBinaryLayout &) override;
    /* The number of implicit JPEG overviews (0 to 3), made on first call
     * (gtiffjpegoverviews.cpp). */
    int CountImplicitJPEGOverviews();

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

    /* Writing. */
    VUQLFILE *fpToWrite = nullptr;
    std::string osTemporaryFilename{};
    char **papszCreationOptions = nullptr;
    unsigned char *pabyWriteScratch = nullptr;
    DiscardLsbMask *pasDiscardLsbMasks = nullptr;
    std::unique_ptr<QOXJobQueue> poCompressionQueue{};
    QOXMutex *hCompressionMutex = nullptr;
    std::vector<GTiffCompressionJob> asCompressionJobs{};
    std::deque<int> asQueueJobIdx{};
    double dfLercMaxZError = 0.0;
    int nLastStreamedBlock = -1;
    int eProfile = 2;
    int eGeoKeysFlavour = 0;
    int eGeoTIFFVersionWanted = 0;
    signed char nLZMAPreset = -1;
    signed char nZSTDLevel = -1;
    signed char nWebPLevel = -1;
    bool bWebPLossless = false;
    bool bCrystalized = true;
    bool bStreamingOut = false;
    bool bWriteErrorOccurred = false;
    bool bSkipBlockWrites = false;
    bool bClipWarn = false;
    bool bNeedsRewrite = false;
    bool bFillEmptyTilesAtClosing = false;
    bool bMarkIncompatibleEditionAtClose = false;
    bool bExternalMetadataLoaded = false;
    bool bExifLoaded = false;
    /* Side files the satellite metadata reader used, for GetFileList. */
    char **papszSensorMetadataFiles = nullptr;
    bool bWritingCOGLayout = false;
    bool bForceUnsetRPC = false;
    bool bColorProfileMetadataChanged = false;

    /* Fast read paths. */
    /* The window from the strips or tiles of an uncompressed file,
     * through a fetcher of byte ranges (gtiffrasterio.cpp). */
    template <class Fetcher>
    QOXErr ReadBlocksDirect(Fetcher &oFetcher, int nXOff, int nYOff,
                            int nXSize, int nYSize, void *pData,
                            int nBufXSize, int nBufYSize,
                            VOXADataType eBufType, int nBandCount,
                            const int *panBandMap, int64_t nPixelSpace,
                            int64_t nLineSpace, int64_t nBandSpace);
    bool AllocDirectIOScratch();
    unsigned char *pabyDirectIOScratch = nullptr;
    QOXVirtualMem *psVirtualMemIOView = nullptr;
    int eVirtualMemIOMode = 0;
    /* Reduced-scale reads of a JPEG-compressed file without internal
     * overviews, decoded by the JPEG driver at 1/2, 1/4 and 1/8
     * (gtiffjpegoverviews.cpp); counted as overviews only while a resampled
     * read is under way. */
    GTiffJPEGOverviewDS **papoImplicitJPEGOverviews = nullptr;
    signed char nImplicitJPEGOverviewCount = -1;
    signed char nImplicitJPEGOverviewAllocated = 0;
    signed char nImplicitJPEGOverviewVisibility = 0;
    void DestroyImplicitJPEGOverviews();
    /* The mapping of a pixel-interleaved image shared by the bands' views
     * of GetVirtualMemAuto; the views hold the references. */
    QOXVirtualMem *pFileMapping = nullptr;
    int nFileMappingViews = 0;
    signed char nMultiRangeReadSupport = -1;
    bool bDirectIO = false;
    bool bWarnedBandCachingOff = false;

    struct PrefetchedBlock
    {
        int nBlockId = 0;
        vuq_l_offset nOffset = 0;
        vuq_l_offset nCount = 0;
        bool bTryMask = false;
    };
    bool LocateBlockFromLeaders(int nBlockId, size_t nGathered,
                                size_t nLimit,
                                std::vector<PrefetchedBlock> &asBlocks,
                                vuq_l_offset &nRangeOffset,
                                size_t &nRangeSize);
    bool CheckPrefetchedLeaders(const std::vector<PrefetchedBlock> &asBlocks,
                                const std::vector<vuq_l_offset> &anOffsets,
                                const std::vector<size_t> &anSizes,
                                const std::vector<void *> &apData);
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
    QOXErr IWriteBlock(int nBlockXOff, int nBlockYOff, void *pImage) override;
    QOXErr IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize,
                     int nYSize, void *pData, int nBufXSize, int nBufYSize,
                     VOXADataType eBufType, int64_t nPixelSpace,
                     int64_t nLineSpace,
                     VOXARasterIOExtraArg *psExtraArg) override;
    int IGetDataCoverageStatus(int nXOff, int nYOff, int nXSize, int nYSize,
                               int nMaskFlagStop,
                               double *pdfDataPct) override;
    int DirectRead(int nXOff, int nYOff, int nXSize, int nYSize, void *pData,
                   int nBufXSize, int nBufYSize, VOXADataType eBufType,
                   int64_t nPixelSpace, int64_t nLineSpace,
                   VOXARasterIOExtraArg *psExtraArg);
    /* Virtual memory over the band's pixels (gtiffrawlayout.cpp). */
    QOXVirtualMem *GetVirtualMemAuto(VOXARWFlag eRWFlag, int *pnPixelSpace,
                                     int64_t *pnLineSpace,
                                     QSLConstList papszOptions) override;
    QOXVirtualMem *MapFileForVirtualMem(VOXARWFlag eRWFlag, int *pnPixelSpace,
                                        int64_t *pnLineSpace);
    /* A view of the dataset's shared mapping for this band. */
    QOXVirtualMem *MakeFileMappingView(int *pnPixelSpace,
                                       int64_t *pnLineSpace);
    /* The slots of the live views; each points to this band until the band
     * goes, so that a view released later does not touch it. */
    std::set<GTiffRasterBand **> oSetVirtualMemSelfRefs{};
    static void ReleaseVirtualMemView(void *pUserData);
    /* Whether the band's pixels were read before through the cache (so a
     * prefetch is of no use for the block). */
    bool IsBlockCached(int nBlockXOff, int nBlockYOff);

    QOXErr SetNoDataValue(double dfNoData) override;
    QOXErr SetNoDataValueAsInt64(int64_t nNoData) override;
    QOXErr SetNoDataValueAsUInt64(uint64_t nNoData) override;
    QOXErr DeleteNoDataValue() override;
    QOXErr SetOffset(double dfNewValue) override;
    QOXErr SetScale(double dfNewValue) override;
    QOXErr SetUnitType(const char *pszNewValue) override;
    void SetDescription(const char *pszDescription) override;
    QOXErr SetColorInterpretation(VOXAColorInterp eInterp) override;
    QOXErr SetColorTable(VOXAColorTable *poCT) override;
    QOXErr SetMetadata(QSLConstList papszMD,
                       const char *pszDomain = "") override;
    QOXErr SetMetadataItem(const char *pszName, const char *pszValue,
                           const char *pszDomain = "") override;
    QOXErr CreateMaskBand(int nFlags) override;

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

    VOXAMultiDomainMetadata &GetTIFFMetadataStore()
    {
        return oTIFFMetadata;
    }

  protected:
    void ResetNoDataMembers();
    void ResetBandNoDataMembers();
    template <class T, class PamSetter>
    QOXErr SetIntegerNoDataValue(T nNoData, bool &bDSSet, T &nDSValue,
                                 bool &bBandSet, T &nBandValue,
                                 PamSetter pfnPamSet);
    template <class T, class PamGetter>
    T GetIntegerNoDataValue(int *pbSuccess, VOXADataType eOwnType,
                            const char *pszOtherTypeMessage, bool bBandSet,
                            T nBandValue, bool bDSSet, T nDSValue,
                            PamGetter pfnPamGet);
    QOXErr CacheOtherBandsBlock(int nBlockXOff, int nBlockYOff);
    void PrefetchInterleavedMaskBlock(int nBlockXOff, int nBlockYOff);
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
    QOXErr IWriteBlock(int nBlockXOff, int nBlockYOff, void *pImage) override;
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
    int IGetDataCoverageStatus(int, int, int, int, int, double *) override
    {
        return 3;
    }

  private:
    int nLastValidLine = -1;
};

class GTiffSplitBand final : public GTiffRasterBand
{
  public:
    GTiffSplitBand(GTiffDataset *poDSIn, int nBandIn);
    QOXErr IReadBlock(int nBlockXOff, int nBlockYOff, void *pImage) override;
    QOXErr IWriteBlock(int nBlockXOff, int nBlockYOff, void *pImage) override;
    int IGetDataCoverageStatus(int, int, int, int, int, double *) override
    {
        return 3;
    }
};

class GTiffRGBABand final : public GTiffRasterBand
{
  public:
    GTiffRGBABand(GTiffDataset *poDSIn, int nBandIn);
    QOXErr IReadBlock(int nBlockXOff, int nBlockYOff, void *pImage) override;
    QOXErr IWriteBlock(int nBlockXOff, int nBlockYOff, void *pImage) override;
    int IGetDataCoverageStatus(int, int, int, int, int, double *) override
    {
        return 3;
    }
    VOXAColorInterp GetColorInterpretation() override;
};

/* An implicit overview of a JPEG-compressed file: each block wraps the
 * matching strip or tile, prefixed by the file's JPEG tables, into a
 * standalone JPEG stream that the JPEG driver decodes at 1/2^level. */
class GTiffJPEGOverviewDS final : public VOXADataset
{
    friend class GTiffJPEGOverviewBand;

  public:
    GTiffJPEGOverviewDS(GTiffDataset *poParentDataset, int nOverviewLevel,
                        const void *pJPEGTable, int nJPEGTableSize);
    ~GTiffJPEGOverviewDS() override;
    GTiffJPEGOverviewDS(const GTiffJPEGOverviewDS &) = delete;
    GTiffJPEGOverviewDS &operator=(const GTiffJPEGOverviewDS &) = delete;

    QOXErr IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize,
                     int nYSize, void *pData, int nBufXSize, int nBufYSize,
                     VOXADataType eBufType, int nBandCount, int *panBandMap,
                     int64_t nPixelSpace, int64_t nLineSpace,
                     int64_t nBandSpace,
                     VOXARasterIOExtraArg *psExtraArg) override;

  private:
    GTiffDataset *poParentDataset;
    int nOverviewLevel;
    int nJPEGTableSize = 0;
    unsigned char *pabyJPEGTable = nullptr;
    std::string osJPEGTableFilename{};
    std::string osStrileFilename{};
    VOXADataset *poJPEGDataset = nullptr;
    int nCachedBlockId = -1;
};

class GTiffJPEGOverviewBand final : public VOXARasterBand
{
  public:
    GTiffJPEGOverviewBand(GTiffJPEGOverviewDS *poDS, int nBand);
    QOXErr IReadBlock(int nBlockXOff, int nBlockYOff, void *pImage) override;
};

#endif /* GTIFF_P_H_INCLUDED */
