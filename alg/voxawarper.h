/*
 * voxawarper.h: the image warping engine: the warp request record, the
 * maskers, the warp kernel and warp operation classes, the reprojection
 * entry points and the simple warper.
 */
#ifndef VOXAWARPER_H_INCLUDED
#define VOXAWARPER_H_INCLUDED

#include "qox_multiproc.h"
#include "qox_port.h"
#include "qox_progress.h"
#include "voxa.h"
#include "voxa_alg.h"
#include "zek_api.h"

QOX_C_START

/** Resampling methods of the warper. 7 names no method and is refused. */
typedef enum
{
    VRA_NearestNeighbour = 0,
    VRA_Bilinear = 1,
    VRA_Cubic = 2,
    VRA_CubicSpline = 3,
    VRA_Lanczos = 4,
    VRA_Average = 5,
    VRA_Mode = 6,
    VRA_Max = 8,
    VRA_Min = 9,
    VRA_Med = 10,
    VRA_Q1 = 11,
    VRA_Q3 = 12,
    VRA_Sum = 13,
    VRA_RMS = 14
} VOXAWarpResampling;

/** Fills pValidityMask for a window: a bit mask (pixel k at bit k % 32 of
 * word k / 32, 1 = valid) when bMaskIsFloat is 0, else one float density per
 * pixel. The window is in the pixel space of the dataset the mask belongs
 * to; papabyImageData holds one buffer of eType per band. */
typedef QOXErr (*VOXAMaskFunc)(void *pMaskFuncArg, int nBandCount,
                               VOXADataType eType, int nXOff, int nYOff,
                               int nXSize, int nYSize,
                               uint8_t **papabyImageData, int bMaskIsFloat,
                               void *pValidityMask);

/** Run on the kernel of each chunk; a non-zero result stops the chunk. */
typedef QOXErr (*VOXAWarpChunkProcessor)(void *hWarpKernel, void *pArg);

/** The warp request. Arrays are sized by nBandCount and owned by the record;
 * datasets, the transformer and callback arguments are borrowed. */
typedef struct
{
    char **papszWarpOptions;
    double dfWarpMemoryLimit;
    VOXAWarpResampling eResampleAlg;
    VOXADataType eWorkingDataType;
    VOXADatasetH hSrcDS;
    VOXADatasetH hDstDS;
    int nBandCount;
    int *panSrcBands;
    int *panDstBands;
    int nSrcAlphaBand;
    int nDstAlphaBand;
    double *padfSrcNoDataReal;
    double *padfSrcNoDataImag;
    double *padfDstNoDataReal;
    double *padfDstNoDataImag;
    VOXAProgressCallback pfnProgress;
    void *pProgressArg;
    VOXATransformerFunc pfnTransformer;
    void *pTransformerArg;
    VOXAMaskFunc *papfnSrcPerBandValidityMaskFunc;
    void **papSrcPerBandValidityMaskFuncArg;
    VOXAMaskFunc pfnSrcValidityMaskFunc;
    void *pSrcValidityMaskFuncArg;
    VOXAMaskFunc pfnSrcDensityMaskFunc;
    void *pSrcDensityMaskFuncArg;
    VOXAMaskFunc pfnDstDensityMaskFunc;
    void *pDstDensityMaskFuncArg;
    VOXAMaskFunc pfnDstValidityMaskFunc;
    void *pDstValidityMaskFuncArg;
    VOXAWarpChunkProcessor pfnPreWarpChunkProcessor;
    void *pPreWarpProcessorArg;
    VOXAWarpChunkProcessor pfnPostWarpChunkProcessor;
    void *pPostWarpProcessorArg;
    ZEKGeometryH hCutline;
    double dfCutlineBlendDist;
} VOXAWarpOptions;

/** A zero-filled record with the dummy progress; free it with
 * VOXADestroyWarpOptions. */
VOXAWarpOptions QOX_DLL *VOXACreateWarpOptions(void);
/** A deep copy (per-band masker arguments are not carried over); free it
 * with VOXADestroyWarpOptions. */
VOXAWarpOptions QOX_DLL *VOXACloneWarpOptions(const VOXAWarpOptions *);
void QOX_DLL VOXADestroyWarpOptions(VOXAWarpOptions *);
void QOX_DLL VOXAWarpInitDefaultBandMapping(VOXAWarpOptions *psOptionsIn,
                                            int nBandCount);
void QOX_DLL VOXAWarpInitSrcNoDataReal(VOXAWarpOptions *psOptionsIn,
                                       double dNoDataReal);
void QOX_DLL VOXAWarpInitSrcNoDataImag(VOXAWarpOptions *psOptionsIn,
                                       double dNoDataImag);
void QOX_DLL VOXAWarpInitDstNoDataReal(VOXAWarpOptions *psOptionsIn,
                                       double dNoDataReal);
void QOX_DLL VOXAWarpInitDstNoDataImag(VOXAWarpOptions *psOptionsIn,
                                       double dNoDataImag);
void QOX_DLL VOXAWarpInitNoDataReal(VOXAWarpOptions *psOptionsIn,
                                    double dNoDataReal);
void QOX_DLL VOXAWarpResolveWorkingDataType(VOXAWarpOptions *psOptions);
/** The record as a "VOXAWarpOptions" element, owned by the caller. */
QOXXMLNode QOX_DLL *VOXASerializeWarpOptions(const VOXAWarpOptions *);
/** Rebuilds a record (opening its datasets and transformer), or null after
 * any error; free it with VOXADestroyWarpOptions. The tree may be changed. */
VOXAWarpOptions QOX_DLL *VOXADeserializeWarpOptions(QOXXMLNode *psTree);

/* ---- Maskers ---- */

/** pMaskFuncArg: two doubles, the nodata real and imaginary parts.
 * *pbOutAllValid is 1 when no pixel matched. */
QOXErr QOX_DLL VOXAWarpNoDataMasker(void *pMaskFuncArg, int nBandCount,
                                    VOXADataType eType, int nXOff, int nYOff,
                                    int nXSize, int nYSize,
                                    uint8_t **papabyImageData,
                                    int bMaskIsFloat, void *pValidityMask,
                                    int *pbOutAllValid);
/** pMaskFuncArg: the VOXAWarpOptions record. *pbOutAllOpaque is 1 when
 * every density came out 1. */
QOXErr QOX_DLL VOXAWarpSrcAlphaMasker(void *pMaskFuncArg, int nBandCount,
                                      VOXADataType eType, int nXOff,
                                      int nYOff, int nXSize, int nYSize,
                                      uint8_t **papabyImageData,
                                      int bMaskIsFloat, void *pValidityMask,
                                      int *pbOutAllOpaque);
/** Reads the destination alpha band into the density mask (nBandCount >=
 * 0) or writes the mask into the band (nBandCount < 0). */
QOXErr QOX_DLL VOXAWarpDstAlphaMasker(void *pMaskFuncArg, int nBandCount,
                                      VOXADataType eType, int nXOff,
                                      int nYOff, int nXSize, int nYSize,
                                      uint8_t **papabyImageData,
                                      int bMaskIsFloat, void *pValidityMask);
QOXErr QOX_DLL VOXAWarpSrcMaskMasker(void *pMaskFuncArg, int nBandCount,
                                     VOXADataType eType, int nXOff, int nYOff,
                                     int nXSize, int nYSize,
                                     uint8_t **papabyImageData,
                                     int bMaskIsFloat, void *pValidityMask);
/** pMaskFuncArg: the VOXAWarpOptions record. Zeroes (or, with a blend
 * distance, scales down) the float density of the window's pixels outside
 * hCutline, which is in source pixel/line coordinates. */
QOXErr QOX_DLL VOXAWarpCutlineMasker(void *pMaskFuncArg, int nBandCount,
                                     VOXADataType eType, int nXOff, int nYOff,
                                     int nXSize, int nYSize,
                                     uint8_t **papabyImageData,
                                     int bMaskIsFloat, void *pValidityMask);

/* ---- Warp operation, flat form ---- */

typedef void *VOXAWarpOperationH;

/** Null when Initialize fails. Destroy with VOXADestroyWarpOperation. */
VOXAWarpOperationH QOX_DLL VOXACreateWarpOperation(const VOXAWarpOptions *);
void QOX_DLL VOXADestroyWarpOperation(VOXAWarpOperationH);
QOXErr QOX_DLL VOXAChunkAndWarpImage(VOXAWarpOperationH, int, int, int, int);
QOXErr QOX_DLL VOXAChunkAndWarpMulti(VOXAWarpOperationH, int, int, int, int);
QOXErr QOX_DLL VOXAWarpRegion(VOXAWarpOperationH, int, int, int, int, int, int,
                              int, int);
QOXErr QOX_DLL VOXAWarpRegionToBuffer(VOXAWarpOperationH, int, int, int, int,
                                      void *, VOXADataType, int, int, int,
                                      int);

/* ---- Reprojection entry points and the simple warper ---- */

/** The options record may be null; it is not modified. dfWarpMemoryLimit
 * is not used (the record's limit applies). */
QOXErr QOX_DLL VOXAReprojectImage(VOXADatasetH hSrcDS, const char *pszSrcWKT,
                                  VOXADatasetH hDstDS, const char *pszDstWKT,
                                  VOXAWarpResampling eResampleAlg,
                                  double dfWarpMemoryLimit, double dfMaxError,
                                  VOXAProgressCallback pfnProgress,
                                  void *pProgressArg,
                                  VOXAWarpOptions *psOptions);
/** Creates the destination file (driver null: "GTiff") sized by the
 * suggested warp output, reprojects into it and closes it. */
QOXErr QOX_DLL VOXACreateAndReprojectImage(
    VOXADatasetH hSrcDS, const char *pszSrcWKT, const char *pszDstFilename,
    const char *pszDstWKT, VOXADriverH hDstDriver, char **papszCreateOptions,
    VOXAWarpResampling eResampleAlg, double dfWarpMemoryLimit,
    double dfMaxError, VOXAProgressCallback pfnProgress, void *pProgressArg,
    VOXAWarpOptions *psOptions);
/** Nearest-neighbour 8-bit warp holding the source bands in memory; 1 on
 * success. Options: "INIT", "REMAP", "REMAP_MULTI". */
int QOX_DLL VOXASimpleImageWarp(VOXADatasetH hSrcDS, VOXADatasetH hDstDS,
                                int nBandCount, int *panBandList,
                                VOXATransformerFunc pfnTransform,
                                void *pTransformArg,
                                VOXAProgressCallback pfnProgress,
                                void *pProgressArg, char **papszWarpOptions);

/* ---- Warped virtual datasets ---- */

/** A new warped dataset of that size and geotransform over psOptions'
 * source (which gains a reference; the transformer passes to the dataset),
 * or null. psOptions stays the caller's; its working data type is resolved
 * and its destination set in place. Close it with VOXAClose. */
VOXADatasetH QOX_DLL QOX_STDCALL VOXACreateWarpedVRT(
    VOXADatasetH hSrcDS, int nPixels, int nLines, double *padfGeoTransform,
    VOXAWarpOptions *psOptions);
/** VOXAAutoCreateWarpedVRTEx without transformer options. */
VOXADatasetH QOX_DLL QOX_STDCALL VOXAAutoCreateWarpedVRT(
    VOXADatasetH hSrcDS, const char *pszSrcWKT, const char *pszDstWKT,
    VOXAWarpResampling eResampleAlg, double dfMaxError,
    const VOXAWarpOptions *psOptions);
/** A new warped dataset over the suggested output grid of hSrcDS in
 * pszDstWKT, or null; psOptions (may be null) is not modified. Close it
 * with VOXAClose. */
VOXADatasetH QOX_DLL QOX_STDCALL VOXAAutoCreateWarpedVRTEx(
    VOXADatasetH hSrcDS, const char *pszSrcWKT, const char *pszDstWKT,
    VOXAWarpResampling eResampleAlg, double dfMaxError,
    const VOXAWarpOptions *psOptions, QSLConstList papszTransformerOptions);
/** VRTWarpedDataset::Initialize on a warped dataset. */
QOXErr QOX_DLL QOX_STDCALL VOXAInitializeWarpedVRT(VOXADatasetH hDS,
                                                  VOXAWarpOptions *psWO);
QOX_C_END

#ifdef __cplusplus

#include <utility>
#include <vector>

/** Resamples one source window into one destination window of buffers in
 * one working type. The kernel owns nothing it points to. */
class QOX_DLL VOXAWarpKernel
{
  public:
    char **papszWarpOptions = nullptr;
    VOXAWarpResampling eResample = VRA_NearestNeighbour;
    VOXADataType eWorkingDataType = VDT_Unknown;
    int nBands = 0;
    int nSrcXSize = 0;
    int nSrcYSize = 0;
    double dfSrcXExtraSize = 0;
    double dfSrcYExtraSize = 0;
    uint8_t **papabySrcImage = nullptr;
    uint32_t **papanBandSrcValid = nullptr;
    uint32_t *panUnifiedSrcValid = nullptr;
    float *pafUnifiedSrcDensity = nullptr;
    int nDstXSize = 0;
    int nDstYSize = 0;
    uint8_t **papabyDstImage = nullptr;
    uint32_t *panDstValid = nullptr;
    float *pafDstDensity = nullptr;
    double dfXScale = 1.0;
    double dfYScale = 1.0;
    double dfXFilter = 0;
    double dfYFilter = 0;
    int nXRadius = 0;
    int nYRadius = 0;
    int nFiltInitX = 0;
    int nFiltInitY = 0;
    int nSrcXOff = 0;
    int nSrcYOff = 0;
    int nDstXOff = 0;
    int nDstYOff = 0;
    VOXATransformerFunc pfnTransformer = nullptr;
    void *pTransformerArg = nullptr;
    VOXAProgressCallback pfnProgress = VOXADummyProgress;
    void *pProgress = nullptr;
    double dfProgressBase = 0.0;
    double dfProgressScale = 1.0;
    double *padfDstNoDataReal = nullptr;
    void *psThreadData = nullptr;
    bool bApplyVerticalShift = false;
    double dfMultFactorVerticalShift = 1.0;

    VOXAWarpKernel();
    virtual ~VOXAWarpKernel();

    QOXErr Validate();
    QOXErr PerformWarp();
};

/** One entry of the chunk list. */
struct VOXAWarpChunk
{
    int nDstXOff, nDstYOff, nDstXSize, nDstYSize;
    int nSrcXOff, nSrcYOff, nSrcXSize, nSrcYSize;
    double dfSrcXExtraSize, dfSrcYExtraSize;
};

/** Carries out a warp described by a private, completed copy of a
 * VOXAWarpOptions record, chunk by chunk. */
class QOX_DLL VOXAWarpOperation
{
  public:
    VOXAWarpOperation();
    virtual ~VOXAWarpOperation();

    VOXAWarpOperation(const VOXAWarpOperation &) = delete;
    VOXAWarpOperation &operator=(const VOXAWarpOperation &) = delete;

    QOXErr Initialize(const VOXAWarpOptions *psNewOptions);
    /** The private copy, owned by the operation; null before a successful
     * Initialize. */
    const VOXAWarpOptions *GetOptions();

    QOXErr ChunkAndWarpImage(int nDstXOff, int nDstYOff, int nDstXSize,
                             int nDstYSize);
    QOXErr ChunkAndWarpMulti(int nDstXOff, int nDstYOff, int nDstXSize,
                             int nDstYSize);
    QOXErr WarpRegion(int nDstXOff, int nDstYOff, int nDstXSize,
                      int nDstYSize, int nSrcXOff = 0, int nSrcYOff = 0,
                      int nSrcXSize = 0, int nSrcYSize = 0,
                      double dfProgressBase = 0.0,
                      double dfProgressScale = 1.0);
    QOXErr WarpRegion(int nDstXOff, int nDstYOff, int nDstXSize,
                      int nDstYSize, int nSrcXOff, int nSrcYOff,
                      int nSrcXSize, int nSrcYSize, double dfSrcXExtraSize,
                      double dfSrcYExtraSize, double dfProgressBase,
                      double dfProgressScale);
    QOXErr WarpRegionToBuffer(int nDstXOff, int nDstYOff, int nDstXSize,
                              int nDstYSize, void *pDataBuf,
                              VOXADataType eBufDataType, int nSrcXOff = 0,
                              int nSrcYOff = 0, int nSrcXSize = 0,
                              int nSrcYSize = 0, double dfProgressBase = 0.0,
                              double dfProgressScale = 1.0);
    QOXErr WarpRegionToBuffer(int nDstXOff, int nDstYOff, int nDstXSize,
                              int nDstYSize, void *pDataBuf,
                              VOXADataType eBufDataType, int nSrcXOff,
                              int nSrcYOff, int nSrcXSize, int nSrcYSize,
                              double dfSrcXExtraSize, double dfSrcYExtraSize,
                              double dfProgressBase, double dfProgressScale);

    /** Source window of a destination window (fill ratio and extra sizes
     * may be null). */
    QOXErr ComputeSourceWindow(int nDstXOff, int nDstYOff, int nDstXSize,
                               int nDstYSize, int *pnSrcXOff, int *pnSrcYOff,
                               int *pnSrcXSize, int *pnSrcYSize,
                               double *pdfSrcXExtraSize,
                               double *pdfSrcYExtraSize,
                               double *pdfSrcFillRatio);

    /** Null on allocation failure; *pbWasInitialized tells whether
     * "INIT_DEST" filled it. Free it with DestroyDestinationBuffer. */
    void *CreateDestinationBuffer(int nDstXSize, int nDstYSize,
                                  int *pbWasInitialized = nullptr);
    static void DestroyDestinationBuffer(void *pDstBuffer);
    static QOXErr CreateKernelMask(VOXAWarpKernel *poKernel, int iBand,
                                   const char *pszType);

    /** The chunks of the last collection (for inspection). */
    const std::vector<VOXAWarpChunk> &GetChunkList() const
    {
        return m_aoChunks;
    }
    QOXErr CollectChunkList(int nDstXOff, int nDstYOff, int nDstXSize,
                            int nDstYSize);
    void WipeChunkList();

  private:
    VOXAWarpOptions *psOptions = nullptr;
    QOXMutex *hIOMutex = nullptr;
    QOXMutex *hWarpMutex = nullptr;
    std::vector<VOXAWarpChunk> m_aoChunks{};
    int bReportTimings = FALSE;
    int64_t nLastTimeReported = 0;
    void *psThreadData = nullptr;
    std::vector<std::pair<double, double>> aDstXYSpecialPoints{};
    bool bIsTranslationOnPixelBoundaries = false;

    void WipeOptions();
    int ValidateOptions();
    QOXErr CollectChunkListInternal(int nDstXOff, int nDstYOff,
                                    int nDstXSize, int nDstYSize);
    void ComputeSourceWindowStartingFromSource(int nDstXOff, int nDstYOff,
                                               int nDstXSize, int nDstYSize,
                                               double *padfSrcMinX,
                                               double *padfSrcMinY,
                                               double *padfSrcMaxX,
                                               double *padfSrcMaxY);
    void ReportTiming(const char *pszMessage);
    /* Reads or writes a window of the bands of a dataset to or from a
     * chunk buffer of the working data type, band after band. */
    QOXErr WindowIO(VOXADatasetH hDS, int *panBands, VOXARWFlag eRW,
                    int nXOff, int nYOff, int nXSize, int nYSize, void *pData,
                    int64_t nBandSpace);

    friend void VOXAWarpChunkThread(void *);
};

#endif /* __cplusplus */

#endif /* VOXAWARPER_H_INCLUDED */
