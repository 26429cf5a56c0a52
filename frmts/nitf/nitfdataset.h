/*
 * nitfdataset.h: the NITF raster driver over the NITF file library: the
 * dataset that presents one image segment, its bands (library-read bands and
 * bands wrapping an embedded JPEG or JPEG 2000 dataset), and the writers that
 * lay out new files, append graphic, text and DES segments, patch lengths and
 * write JPEG compressed image data. Private to the driver.
 */
#ifndef NITFDATASET_H_INCLUDED
#define NITFDATASET_H_INCLUDED

#include "nitflib.h"

#include "voxa_pam.h"
#include "voxa_priv.h"

#include <cstdarg>
#include <map>
#include <string>

/* Formatted text (locale independent) usable where a C string is wanted;
 * the temporary lives until the end of the full expression. */
struct NITFText : public std::string
{
    using std::string::string;
    operator const char *() const
    {
        return c_str();
    }
};
NITFText NITFPrintf(const char *pszFormat, ...) QOX_PRINT_FUNC_FORMAT(1, 2);

class NITFRasterBand;
class NITFWrapperRasterBand;

/* ------------------------------------------------------------------------ */
/*      NITFDataset                                                         */
/* ------------------------------------------------------------------------ */

class NITFDataset final : public VOXAPamDataset
{
    friend class NITFRasterBand;
    friend class NITFWrapperRasterBand;

    NITFFileHandle *psFile = nullptr;
    NITFImageRecord *psImage = nullptr;

    VOXADataset *poJ2KDataset = nullptr;
    bool bJP2Writing = false;
    uint64_t m_nImageOffset = 0;
    int m_nIMIndex = 0;
    int m_nImageCount = 0;
    uint64_t m_nICOffset = 0;

    VOXADataset *poJPEGDataset = nullptr;

    bool bGotGeoTransform = false;
    double adfGeoTransform[6] = {0, 1, 0, 0, 0, 1};
    std::string m_osProjection{};

    int nGCPCount = 0;
    VOXA_GCP *pasGCPList = nullptr;
    std::string m_osGCPProjection{};

    VOXAMultiDomainMetadata oSpecialMD{};

    uint64_t *panJPEGBlockOffset = nullptr;
    unsigned char *pabyJPEGBlock = nullptr;
    int nQLevel = 0;

    int m_nRequestedImage = -1;
    std::string osNITFFilename{};
    std::string osRSetVRT{};

    char **papszTextMDToWrite = nullptr;
    char **papszCgmMDToWrite = nullptr;
    QOXStringList aosCreationOptions{};

    bool bInLoadXML = false;
    std::string m_osRPCTXTFilename{};
    bool m_bExposeUnderlyingJPEGDatasetOverviews = false;

    /* Georeferencing and metadata, at open. */
    void DeriveGeoreferencing(VOXAOpenInfo *poOpenInfo,
                              bool bOpenForCreation, bool *pbHasRPC,
                              NITFRPC00BRecord *psRPC);
    void InitializeNITFMetadata();
    void InitializeTREMetadata();
    void InitializeNITFDESs();
    void InitializeTextMetadata();
    void InitializeCGMMetadata();
    void InitializeDefaultMetadata();
    void SetRPCMetadata(const NITFRPC00BRecord &sRPC);
    void SetICHIPMetadata();
    void CheckGeoSDEInfo();
    bool CheckForRSets(const char *pszNITFFilename, char **papszSiblingFiles);
    int ScanJPEGBlocks();
    static int ScanJPEGQLevel(NITFFileHandle *psFile, uint64_t *pnDataStart,
                              bool *pbError);
    int ReadJPEGBlock(int iBlockX, int iBlockY);

  public:
    NITFDataset();
    ~NITFDataset() override;

    static int Identify(VOXAOpenInfo *poOpenInfo);
    static VOXADataset *Open(VOXAOpenInfo *poOpenInfo);
    static NITFDataset *OpenSegment(VOXAOpenInfo *poOpenInfo,
                                    VOXADataset *poWritableJ2KDataset,
                                    bool bOpenForCreation, int nIMIndex);
    static VOXADataset *Create(const char *pszFilename, int nXSize,
                               int nYSize, int nBands, VOXADataType eType,
                               QSLConstList papszOptions);
    static VOXADataset *CreateCopy(const char *pszFilename,
                                   VOXADataset *poSrcDS, int bStrict,
                                   QSLConstList papszOptions,
                                   VOXAProgressCallback pfnProgress,
                                   void *pProgressData);

    QOXErr DecodeJPEGBlock(int iBlockX, int iBlockY);

    char **GetMetadataDomainList() override;
    char **GetMetadata(const char *pszDomain = "") override;
    const char *GetMetadataItem(const char *pszName,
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
    char **GetFileList() override;
    const ZEKSpatialReference *GetGCPSpatialRef() const override;
    int GetGCPCount() override;
    const VOXA_GCP *GetGCPs() override;
    using VOXAPamDataset::SetGCPs;
    QOXErr SetGCPs(int nGCPCountIn, const VOXA_GCP *pasGCPListIn,
                   const ZEKSpatialReference *poGCP_SRS) override;
    QOXErr AdviseRead(int nXOff, int nYOff, int nXSize, int nYSize,
                      int nBufXSize, int nBufYSize, VOXADataType eDT,
                      int nBandCount, int *panBandList,
                      QSLConstList papszOptions) override;

  protected:
    const char *_GetProjectionRef() override;
    const char *_GetGCPProjection() override;
    QOXErr _SetProjection(const char *pszProjection) override;
    QOXErr _SetGCPs(int nGCPCountIn, const VOXA_GCP *pasGCPListIn,
                    const char *pszGCPProjection) override;

  public:
    /* Creation (nitfdatasetcreate.cpp) hands these over. */
    void SetCreationState(uint64_t nImageOffset, int nIMIndex,
                          int nImageCount, uint64_t nICOffset,
                          char **papszTextMD, char **papszCgmMD,
                          QSLConstList papszOptions)
    {
        m_nImageOffset = nImageOffset;
        m_nIMIndex = nIMIndex;
        m_nImageCount = nImageCount;
        m_nICOffset = nICOffset;
        papszTextMDToWrite = papszTextMD;
        papszCgmMDToWrite = papszCgmMD;
        aosCreationOptions.Assign(QSLDuplicate(papszOptions), TRUE);
    }
    NITFImageRecord *GetImage()
    {
        return psImage;
    }
    bool IsLoadingPam() const
    {
        return bInLoadXML;
    }
    bool ExposeUnderlyingJPEGDatasetOverviews() const
    {
        return m_bExposeUnderlyingJPEGDatasetOverviews;
    }
};

/* ------------------------------------------------------------------------ */
/*      NITFRasterBand                                                      */
/* ------------------------------------------------------------------------ */

class NITFRasterBand final : public VOXAPamRasterBand
{
    friend class NITFDataset;

    NITFImageRecord *psImage = nullptr;
    VOXAColorTable *poColorTable = nullptr;
    unsigned char *pUnpackData = nullptr;
    bool bScanlineAccess = false;

  public:
    NITFRasterBand(NITFDataset *poDS, int nBand);
    ~NITFRasterBand() override;

    void Unpack(unsigned char *pData);

  protected:
    QOXErr IReadBlock(int nBlockXOff, int nBlockYOff, void *pData) override;
    QOXErr IWriteBlock(int nBlockXOff, int nBlockYOff, void *pData) override;

  public:
    double GetNoDataValue(int *pbSuccess = nullptr) override;
    VOXAColorInterp GetColorInterpretation() override;
    VOXAColorTable *GetColorTable() override;
    QOXErr SetColorTable(VOXAColorTable *poCT) override;
    QOXErr SetColorInterpretation(VOXAColorInterp eInterp) override;
};

/* ------------------------------------------------------------------------ */
/*      NITFProxyPamRasterBand: forwards to an underlying band, keeping     */
/*      its own auxiliary metadata.                                         */
/* ------------------------------------------------------------------------ */

class NITFProxyPamRasterBand : public VOXAPamRasterBand
{
    std::map<std::string, char **> oMDMap{};

  protected:
    virtual VOXARasterBand *RefUnderlyingRasterBand() = 0;
    virtual void UnrefUnderlyingRasterBand(VOXARasterBand * /*poBand*/)
    {
    }

    QOXErr IReadBlock(int nBlockXOff, int nBlockYOff, void *pData) override;
    QOXErr IWriteBlock(int nBlockXOff, int nBlockYOff, void *pData) override;
    QOXErr IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize,
                     int nYSize, void *pData, int nBufXSize, int nBufYSize,
                     VOXADataType eBufType, int64_t nPixelSpace,
                     int64_t nLineSpace,
                     VOXARasterIOExtraArg *psExtraArg) override;

  public:
    ~NITFProxyPamRasterBand() override;

    char **GetMetadata(const char *pszDomain = "") override;
    const char *GetMetadataItem(const char *pszName,
                                const char *pszDomain = "") override;
    QOXErr FlushCache(bool bAtClosing = false) override;
    double GetNoDataValue(int *pbSuccess = nullptr) override;
    double GetMinimum(int *pbSuccess = nullptr) override;
    double GetMaximum(int *pbSuccess = nullptr) override;
    VOXAColorInterp GetColorInterpretation() override;
    VOXAColorTable *GetColorTable() override;
    QOXErr Fill(double dfRealValue, double dfImaginaryValue = 0) override;
    QOXErr GetStatistics(int bApproxOK, int bForce, double *pdfMin,
                         double *pdfMax, double *pdfMean,
                         double *pdfStdDev) override;
    QOXErr ComputeStatistics(int bApproxOK, double *pdfMin, double *pdfMax,
                             double *pdfMean, double *pdfStdDev,
                             VOXAProgressCallback, void *pProgressData) override;
    QOXErr ComputeRasterMinMax(int bApproxOK, double *adfMinMax) override;
    int HasArbitraryOverviews() override;
    int GetOverviewCount() override;
    VOXARasterBand *GetOverview(int iOverview) override;
    VOXARasterBand *GetRasterSampleOverview(uint64_t nDesiredSamples) override;
    QOXErr BuildOverviews(const char *pszResampling, int nOverviews,
                          const int *panOverviewList,
                          VOXAProgressCallback pfnProgress,
                          void *pProgressData) override;
    QOXErr AdviseRead(int nXOff, int nYOff, int nXSize, int nYSize,
                      int nBufXSize, int nBufYSize, VOXADataType eDT,
                      QSLConstList papszOptions) override;
    VOXARasterBand *GetMaskBand() override;
    int GetMaskFlags() override;
    QOXErr CreateMaskBand(int nFlagsIn) override;
};

class NITFWrapperRasterBand final : public NITFProxyPamRasterBand
{
    VOXARasterBand *poBaseBand = nullptr;
    VOXAColorTable *poColorTable = nullptr;
    VOXAColorInterp eInterp = VCI_Undefined;
    bool bIsJPEG = false;

  protected:
    VOXARasterBand *RefUnderlyingRasterBand() override
    {
        return poBaseBand;
    }

  public:
    NITFWrapperRasterBand(NITFDataset *poDS, VOXARasterBand *poBaseBand,
                          int nBand);
    ~NITFWrapperRasterBand() override;

    VOXAColorInterp GetColorInterpretation() override;
    QOXErr SetColorInterpretation(VOXAColorInterp eInterp) override;
    VOXAColorTable *GetColorTable() override;
    int GetOverviewCount() override;
    VOXARasterBand *GetOverview(int iOverview) override;

    void LoadColorTableFromLUT();
};

/** A new colour table (the caller deletes it), or null. */
VOXAColorTable *NITFBuildColorTable(NITFImageRecord *psImage,
                                    NITFBandRecord *psBandInfo);
QOXErr NITFWriteBandRepresentation(NITFImageRecord *psImage, int nBand,
                                   VOXAColorInterp eInterp);
/** The PVTYPE code of a pixel type, or null (reported). */
const char *NITFPixelValueType(VOXADataType eType);

/* ------------------------------------------------------------------------ */
/*      File creation and completion                                        */
/* ------------------------------------------------------------------------ */

int NITFCreate(const char *pszFilename, int nPixels, int nLines, int nBands,
               int nBitsPerSample, const char *pszPVType,
               QSLConstList papszOptions);
int NITFCreateDetailed(const char *pszFilename, int nPixels, int nLines,
                       int nBands, int nBitsPerSample, const char *pszPVType,
                       QSLConstList papszOptions, int *pnIndex,
                       int *pnImageCount, uint64_t *pnImageOffset,
                       uint64_t *pnICOffset);
int NITFSeekOrPad(VUQLFILE *fp, uint64_t nOffset);
int NITFAppendTRE(VUQLFILE *fp, uint64_t nAreaBase, int *pnHeaderLen,
                  const char *pszTag, const char *pabyData, int nDataLen);

bool NITFAppendExtraSegments(const char *pszFilename, QSLConstList papszCgmMD,
                             QSLConstList papszTextMD,
                             QSLConstList papszOptions);
bool NITFRewriteFileLength(VUQLFILE *fp);
bool NITFAppendOneDES(VUQLFILE *fp, uint64_t nTableOffset, int iDES,
                      const char *pszDESID, const char *pabyContents,
                      int nContentsLen);
bool NITFPatchImageLengthAndCOMRAT(const char *pszFilename, int nIMIndex,
                                   uint64_t nImageOffset, int64_t nPixelCount,
                                   const char *pszIC, uint64_t nICOffset,
                                   QSLConstList papszOptions);
bool NITFWriteJPEGImageSegment(VOXADataset *poSrcDS, VUQLFILE *fp,
                               uint64_t nImageOffset,
                               QSLConstList papszOptions,
                               VOXAProgressCallback pfnProgress,
                               void *pProgressData);
bool NITFCompressJPEGBlock(VOXADataset *poSrcDS, VUQLFILE *fp, int nBlockXOff,
                           int nBlockYOff, int nBlockXSize, int nBlockYSize,
                           bool bProgressive, int nQuality,
                           const unsigned char *pabyAPP6, int nRestartInterval,
                           VOXAProgressCallback pfnProgress,
                           void *pProgressData);
bool NITFCompressJPEGBlock12(VOXADataset *poSrcDS, VUQLFILE *fp,
                             int nBlockXOff, int nBlockYOff, int nBlockXSize,
                             int nBlockYSize, bool bProgressive, int nQuality,
                             const unsigned char *pabyAPP6,
                             int nRestartInterval,
                             VOXAProgressCallback pfnProgress,
                             void *pProgressData);

#endif /* NITFDATASET_H_INCLUDED */
