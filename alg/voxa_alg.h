/*
 * voxa_alg.h: flat interface of the coordinate transformers.
 *
 * A transformer is a pair: a transform function and the argument block it
 * receives first. Blocks are used, cloned, serialised and destroyed through
 * the generic functions below, whatever their kind.
 */
#ifndef VOXA_ALG_H_INCLUDED
#define VOXA_ALG_H_INCLUDED

#include "qox_minixml.h"
#include "qox_port.h"
#include "voxa.h"
#include "zek_api.h"
#include "zek_srs_api.h"

QOX_C_START

/** Transforms nPointCount points in place. bDstToSrc 0 is the forward
 * direction (for a single-raster kind: pixel/line to georeferenced). Each
 * success flag is set to 1 when its point was transformed, 0 otherwise.
 * Returns 0 only when the call as a whole failed. */
typedef int (*VOXATransformerCallback)(void *pTransformerArg, int bDstToSrc,
                                       int nPointCount, double *x, double *y,
                                       double *z, int *panSuccess);
/** The same type under its other name. */
typedef VOXATransformerCallback VOXATransformerFunc;

/** Rebuilds an argument block from its XML element, or returns null. */
typedef void *(*VOXATransformDeserializeFunc)(QOXXMLNode *psTree);

/* ------------------------------------------------------------------------ */
/*      Framework                                                           */
/* ------------------------------------------------------------------------ */

int QOX_DLL VOXAUseTransformer(void *pTransformerArg, int bDstToSrc,
                               int nPointCount, double *x, double *y,
                               double *z, int *panSuccess);
void QOX_DLL VOXADestroyTransformer(void *pTransformerArg);
/** An independent copy, or null after reporting. Destroy it with
 * VOXADestroyTransformer. */
void QOX_DLL *VOXACloneTransformer(void *pTransformerArg);
/** A transformer for a source raster whose pixel/line coordinates are
 * divided by dfRatioX and dfRatioY, or null after reporting. */
void QOX_DLL *VOXACreateSimilarTransformer(void *pTransformerArg,
                                           double dfRatioX, double dfRatioY);
/** The caller frees the tree with QOXDestroyXMLNode; null on failure. */
QOXXMLNode QOX_DLL *VOXASerializeTransformer(VOXATransformerFunc pfnFunc,
                                             void *pTransformerArg);
/** Rebuilds a transformer from its element. Both outputs are set (possibly
 * to null); the result is the class of the last error reported during the
 * call (0 when none). Ownership of *ppTransformArg passes to the caller. */
QOXErr QOX_DLL VOXADeserializeTransformer(QOXXMLNode *psTree,
                                          VOXATransformerFunc *ppfnFunc,
                                          void **ppTransformArg);
/** Registers a kind of outside code under its element name (compared with
 * case). The returned handle is owned by the registry, valid until it is
 * passed to VOXAUnregisterTransformDeserializer. */
void QOX_DLL *VOXARegisterTransformDeserializer(
    const char *pszTransformName, VOXATransformerFunc pfnTransformerFunc,
    VOXATransformDeserializeFunc pfnDeserializeFunc);
void QOX_DLL VOXAUnregisterTransformDeserializer(void *pData);
/** Destroys the registry's mutex; called when the driver manager goes. */
void QOX_DLL VOXATransformerRegistryMutexCleanup(void);

/* ------------------------------------------------------------------------ */
/*      Geotransforms and the general image transformer                    */
/* ------------------------------------------------------------------------ */

void QOX_DLL VOXAApplyGeoTransform(const double *padfGeoTransform,
                                   double dfPixel, double dfLine,
                                   double *pdfGeoX, double *pdfGeoY);
/** 1 when the inverse was written, 0 (output untouched) when the
 * determinant is negligible. */
int QOX_DLL VOXAInvGeoTransform(const double *padfGTIn, double *padfInvGTOut);

/** New block from source pixel/line to destination pixel/line, or null
 * after reporting. Destroy it with VOXADestroyGenImgProjTransformer. */
void QOX_DLL *VOXACreateGenImgProjTransformer2(VOXADatasetH hSrcDS,
                                               VOXADatasetH hDstDS,
                                               QSLConstList papszOptions);
void QOX_DLL *VOXACreateGenImgProjTransformer(VOXADatasetH hSrcDS,
                                              const char *pszSrcWKT,
                                              VOXADatasetH hDstDS,
                                              const char *pszDstWKT,
                                              int bGCPUseOK,
                                              double dfGCPErrorThreshold,
                                              int nOrder);
void QOX_DLL *VOXACreateGenImgProjTransformer3(const char *pszSrcWKT,
                                               const double *padfSrcGeoTransform,
                                               const char *pszDstWKT,
                                               const double *padfDstGeoTransform);
void QOX_DLL *VOXACreateGenImgProjTransformer4(
    ZEKSpatialReferenceH hSrcSRS, const double *padfSrcGeoTransform,
    ZEKSpatialReferenceH hDstSRS, const double *padfDstGeoTransform,
    QSLConstList papszOptions);
void QOX_DLL VOXADestroyGenImgProjTransformer(void *pTransformArg);
int QOX_DLL VOXAGenImgProjTransform(void *pTransformArg, int bDstToSrc,
                                    int nPointCount, double *x, double *y,
                                    double *z, int *panSuccess);
void QOX_DLL VOXASetGenImgProjTransformerDstGeoTransform(void *hTransformArg,
                                                         const double *padfGT);
void QOX_DLL VOXAGetTransformerDstGeoTransform(void *pTransformArg,
                                               double *padfGeoTransform);
void QOX_DLL VOXASetTransformerDstGeoTransform(void *pTransformArg,
                                               const double *padfGeoTransform);
void QOX_DLL VOXAGenImgProjTransformerRefresh(void *hTransformArg);
/** Maps a longitude/latitude to destination pixel/line in place; 1 on
 * success, 0 otherwise. */
int QOX_DLL VOXAGenImgProjTransformerLonLatToDest(void *hTransformArg,
                                                  double *pdfX, double *pdfY);
int QOX_DLL VOXATransformerIsIntegerTranslation(VOXATransformerFunc pfnFunc,
                                                void *pTransformArg);

/* ------------------------------------------------------------------------ */
/*      Reprojection transformer and geographic extents                    */
/* ------------------------------------------------------------------------ */

/** New block, or null after reporting. Destroy it with
 * VOXADestroyReprojectionTransformer. */
void QOX_DLL *VOXACreateReprojectionTransformer(const char *pszSrcWKT,
                                                const char *pszDstWKT);
void QOX_DLL *VOXACreateReprojectionTransformerEx(ZEKSpatialReferenceH hSrcSRS,
                                                  ZEKSpatialReferenceH hDstSRS,
                                                  QSLConstList papszOptions);
void QOX_DLL VOXADestroyReprojectionTransformer(void *pTransformArg);
int QOX_DLL VOXAReprojectionTransform(void *pTransformArg, int bDstToSrc,
                                      int nPointCount, double *x, double *y,
                                      double *z, int *panSuccess);

/* ------------------------------------------------------------------------ */
/*      Approximating transformer                                          */
/* ------------------------------------------------------------------------ */

/** New block over the base (not owned unless
 * VOXAApproxTransformerOwnsSubtransformer says so). Destroy it with
 * VOXADestroyApproxTransformer. */
void QOX_DLL *VOXACreateApproxTransformer(VOXATransformerFunc pfnRawTransformer,
                                          void *pRawTransformerArg,
                                          double dfMaxError);
void QOX_DLL *VOXACreateApproxTransformerEx(
    VOXATransformerFunc pfnRawTransformer, void *pRawTransformerArg,
    double dfMaxErrorForward, double dfMaxErrorReverse);
void QOX_DLL VOXAApproxTransformerOwnsSubtransformer(void *pCBData,
                                                     int bOwnFlag);
void QOX_DLL VOXADestroyApproxTransformer(void *pApproxArg);
int QOX_DLL VOXAApproxTransform(void *pTransformArg, int bDstToSrc,
                                int nPointCount, double *x, double *y,
                                double *z, int *panSuccess);
void QOX_DLL VOXAApproxTransformerRefresh(void *hTransformArg);
int QOX_DLL VOXAApproxTransformerLonLatToDest(void *hTransformArg,
                                              double *pdfX, double *pdfY);

/* ------------------------------------------------------------------------ */
/*      Suggested warp output                                              */
/* ------------------------------------------------------------------------ */

QOXErr QOX_DLL VOXASuggestedWarpOutput(VOXADatasetH hSrcDS,
                                       VOXATransformerFunc pfnTransformer,
                                       void *pTransformArg,
                                       double *padfGeoTransformOut,
                                       int *pnPixels, int *pnLines);
/** padfExtent receives min x, min y, max x, max y; nOptions is unused. */
QOXErr QOX_DLL VOXASuggestedWarpOutput2(VOXADatasetH hSrcDS,
                                        VOXATransformerFunc pfnTransformer,
                                        void *pTransformArg,
                                        double *padfGeoTransformOut,
                                        int *pnPixels, int *pnLines,
                                        double *padfExtent, int nOptions);

/* ------------------------------------------------------------------------ */
/*      GCP polynomials and thin-plate splines                             */
/* ------------------------------------------------------------------------ */

/** New block, or null after reporting. Destroy it with
 * VOXADestroyGCPTransformer. nReqOrder 0 chooses 1 or 2 from the count. */
void QOX_DLL *VOXACreateGCPTransformer(int nGCPCount,
                                       const VOXA_GCP *pasGCPList,
                                       int nReqOrder, int bReversed);
/** As VOXACreateGCPTransformer, dropping the worst GCP while its residual
 * is at least dfTolerance and more than nMinimumGcps remain (-1: one more
 * than the order's coefficient count). */
void QOX_DLL *VOXACreateGCPRefineTransformer(int nGCPCount,
                                             const VOXA_GCP *pasGCPList,
                                             int nReqOrder, int bReversed,
                                             double dfTolerance,
                                             int nMinimumGcps);
void QOX_DLL *VOXACreateGCPTransformerEx(int nGCPCount,
                                         const VOXA_GCP *pasGCPList,
                                         int nReqOrder, int bReversed,
                                         int bRefine, double dfTolerance,
                                         int nMinimumGcps);
void QOX_DLL VOXADestroyGCPTransformer(void *pTransformArg);
int QOX_DLL VOXAGCPTransform(void *pTransformArg, int bDstToSrc,
                             int nPointCount, double *x, double *y, double *z,
                             int *panSuccess);

/** New block, or null after reporting. Destroy it with
 * VOXADestroyTPSTransformer. Option "NUM_THREADS". */
void QOX_DLL *VOXACreateTPSTransformer(int nGCPCount,
                                       const VOXA_GCP *pasGCPList,
                                       int bReversed);
void QOX_DLL *VOXACreateTPSTransformerEx(int nGCPCount,
                                         const VOXA_GCP *pasGCPList,
                                         int bReversed,
                                         QSLConstList papszOptions);
void QOX_DLL VOXADestroyTPSTransformer(void *pTransformArg);
int QOX_DLL VOXATPSTransform(void *pTransformArg, int bDstToSrc,
                             int nPointCount, double *x, double *y, double *z,
                             int *panSuccess);

/* ------------------------------------------------------------------------ */
/*      RPC transformer                                                    */
/* ------------------------------------------------------------------------ */

/** New block, or null after reporting. Destroy it with
 * VOXADestroyRPCTransformer. */
void QOX_DLL *VOXACreateRPCTransformerV2(const VOXARPCCoefficients *psRPC,
                                         int bReversed,
                                         double dfPixErrThreshold,
                                         QSLConstList papszOptions);
void QOX_DLL *VOXACreateRPCTransformer(const VOXARPCCoefficientsV1 *psRPC,
                                       int bReversed, double dfPixErrThreshold,
                                       QSLConstList papszOptions);
void QOX_DLL VOXADestroyRPCTransformer(void *pTransformArg);
int QOX_DLL VOXARPCTransform(void *pTransformArg, int bDstToSrc,
                             int nPointCount, double *x, double *y, double *z,
                             int *panSuccess);
/** The model as "RPC" metadata items; the caller frees it with QSLDestroy. */
char QOX_DLL **RPCInfoV2ToMD(const VOXARPCCoefficients *psRPCInfo);
char QOX_DLL **RPCInfoToMD(const VOXARPCCoefficientsV1 *psRPCInfo);

/* ------------------------------------------------------------------------ */
/*      Geolocation arrays                                                 */
/* ------------------------------------------------------------------------ */

/** New block from a "GEOLOCATION" metadata list, or null after reporting.
 * Destroy it with VOXADestroyGeoLocTransformer. */
void QOX_DLL *VOXACreateGeoLocTransformer(VOXADatasetH hBaseDS,
                                          QSLConstList papszGeolocationInfo,
                                          int bReversed);
void QOX_DLL *VOXACreateGeoLocTransformerEx(VOXADatasetH hBaseDS,
                                            QSLConstList papszGeolocationInfo,
                                            int bReversed,
                                            const char *pszSourceDataset,
                                            QSLConstList papszTransformOptions);
void QOX_DLL VOXADestroyGeoLocTransformer(void *pTransformArg);
int QOX_DLL VOXAGeoLocTransform(void *pTransformArg, int bDstToSrc,
                                int nPointCount, double *x, double *y,
                                double *z, int *panSuccess);

/** Rewrites coordinate rasters in place, row by row, through a transformer
 * (forward). hZBand may be null. */
QOXErr QOX_DLL VOXATransformGeolocations(VOXARasterBandH hXBand,
                                         VOXARasterBandH hYBand,
                                         VOXARasterBandH hZBand,
                                         VOXATransformerFunc pfnTransformer,
                                         void *pTransformArg,
                                         VOXAProgressCallback pfnProgress,
                                         void *pProgressArg,
                                         QSLConstList papszOptions);

/* ------------------------------------------------------------------------ */
/*      Proximity, sieve filter, nodata filling and viewshed               */
/* ------------------------------------------------------------------------ */

/** Distance from each pixel to the nearest target pixel of hSrcBand, into
 * hProximityBand. Options "VALUES", "DISTUNITS", "MAXDIST",
 * "USE_INPUT_NODATA", "NODATA", "FIXED_BUF_VAL". */
QOXErr QOX_DLL VOXAComputeProximity(VOXARasterBandH hSrcBand,
                                    VOXARasterBandH hProximityBand,
                                    QSLConstList papszOptions,
                                    VOXAProgressCallback pfnProgress,
                                    void *pProgressArg);

/** Merges regions smaller than nSizeThreshold pixels into their largest
 * neighbour; hMaskBand (may be null) excludes pixels where it reads 0.
 * hDstBand may be hSrcBand. */
QOXErr QOX_DLL VOXASieveFilter(VOXARasterBandH hSrcBand,
                               VOXARasterBandH hMaskBand,
                               VOXARasterBandH hDstBand, int nSizeThreshold,
                               int nConnectedness, QSLConstList papszOptions,
                               VOXAProgressCallback pfnProgress,
                               void *pProgressArg);

/** Fills, in place, the pixels of hTargetBand that hMaskBand (null: the
 * band's own mask) marks invalid. Options "NODATA", "TEMP_FILE_DRIVER". */
QOXErr QOX_DLL VOXAFillNodata(VOXARasterBandH hTargetBand,
                              VOXARasterBandH hMaskBand,
                              double dfMaxSearchDist, int bDeprecatedOption,
                              int nSmoothingIterations,
                              QSLConstList papszOptions,
                              VOXAProgressCallback pfnProgress,
                              void *pProgressArg);

/** How a pixel off the observer's row and column takes its line of
 * sight. */
typedef enum
{
    VVM_Diagonal = 1,
    VVM_Edge = 2,
    VVM_Max = 3,
    VVM_Min = 4
} VOXAViewshedMode;

/** What the viewshed writes. */
typedef enum
{
    VVOT_NORMAL = 1,
    VVOT_MIN_TARGET_HEIGHT_FROM_DEM = 2,
    VVOT_MIN_TARGET_HEIGHT_FROM_GROUND = 3
} VOXAViewshedOutputType;

/** The viewshed of an observer over hBand, as a new one-band dataset made
 * by pszDriverName (null: "GTiff"); ownership passes to the caller, who
 * closes it with VOXAClose. Null after reporting. */
VOXADatasetH QOX_DLL VOXAViewshedGenerate(
    VOXARasterBandH hBand, const char *pszDriverName,
    const char *pszTargetRasterName, QSLConstList papszCreationOptions,
    double dfObserverX, double dfObserverY, double dfObserverHeight,
    double dfTargetHeight, double dfVisibleVal, double dfInvisibleVal,
    double dfOutOfRangeVal, double dfNoDataVal, double dfCurvCoeff,
    VOXAViewshedMode eMode, double dfMaxDistance,
    VOXAProgressCallback pfnProgress, void *pProgressArg,
    VOXAViewshedOutputType heightMode);

/* ------------------------------------------------------------------------ */
/*      Vector to raster and raster to vector                              */
/* ------------------------------------------------------------------------ */

/** Burns geometries into bands of a dataset: padfGeomBurnValues holds
 * nBandCount values per geometry. pfnTransformer maps the geometries'
 * coordinates to pixel/line; null builds one from the dataset's
 * georeferencing. Options: "ALL_TOUCHED", "BURN_VALUE_FROM=Z",
 * "MERGE_ALG=REPLACE/ADD", "OPTIM=AUTO/RASTER/VECTOR", "CHUNKYSIZE". */
QOXErr QOX_DLL VOXARasterizeGeometries(
    VOXADatasetH hDS, int nBandCount, const int *panBandList, int nGeomCount,
    const ZEKGeometryH *pahGeometries, VOXATransformerFunc pfnTransformer,
    void *pTransformArg, const double *padfGeomBurnValues,
    QSLConstList papszOptions, VOXAProgressCallback pfnProgress,
    void *pProgressArg);
/** The same with 64-bit integer values, into 64-bit integer bands only. */
QOXErr QOX_DLL VOXARasterizeGeometriesInt64(
    VOXADatasetH hDS, int nBandCount, const int *panBandList, int nGeomCount,
    const ZEKGeometryH *pahGeometries, VOXATransformerFunc pfnTransformer,
    void *pTransformArg, const int64_t *panGeomBurnValues,
    QSLConstList papszOptions, VOXAProgressCallback pfnProgress,
    void *pProgressArg);
/** Burns every feature of the layers; nBandCount values per layer, or the
 * feature's "ATTRIBUTE" field. */
QOXErr QOX_DLL VOXARasterizeLayers(
    VOXADatasetH hDS, int nBandCount, const int *panBandList, int nLayerCount,
    const ZEKLayerH *pahLayers, VOXATransformerFunc pfnTransformer,
    void *pTransformArg, const double *padfLayerBurnValues,
    QSLConstList papszOptions, VOXAProgressCallback pfnProgress,
    void *pProgressArg);
/** The layer form into one band of a caller's buffer (spacings in bytes, 0
 * for packed), georeferenced by pszDstProjection and padfDstGeoTransform. */
QOXErr QOX_DLL VOXARasterizeLayersBuf(
    void *pData, int nBufXSize, int nBufYSize, VOXADataType eBufType,
    int nPixelSpace, int nLineSpace, int nLayerCount,
    const ZEKLayerH *pahLayers, const char *pszDstProjection,
    const double *padfDstGeoTransform, VOXATransformerFunc pfnTransformer,
    void *pTransformArg, double dfBurnValue, QSLConstList papszOptions,
    VOXAProgressCallback pfnProgress, void *pProgressArg);

/** Writes every connected region of equal value (64-bit integers) as a
 * polygon feature of hOutLayer, its value in field iPixValField (< 0: none).
 * Pixels where hMaskBand (may be null) is 0 belong to no region. Options:
 * "8CONNECTED", "DATASET_FOR_GEOREF". */
QOXErr QOX_DLL VOXAPolygonize(VOXARasterBandH hSrcBand,
                              VOXARasterBandH hMaskBand, ZEKLayerH hOutLayer,
                              int iPixValField, QSLConstList papszOptions,
                              VOXAProgressCallback pfnProgress,
                              void *pProgressArg);
/** The same comparing values as 32-bit floats, 10 units in the last place
 * apart at most. */
QOXErr QOX_DLL VOXAFPolygonize(VOXARasterBandH hSrcBand,
                               VOXARasterBandH hMaskBand, ZEKLayerH hOutLayer,
                               int iPixValField, QSLConstList papszOptions,
                               VOXAProgressCallback pfnProgress,
                               void *pProgressArg);

/** Receives one contour line in pixel/line coordinates (arrays owned by the
 * caller, valid during the call); non-zero is a failure. */
typedef QOXErr (*VOXAContourLineCallback)(double dfLevel, int nPoints,
                                          double *padfX, double *padfY,
                                          void *pUserData);
typedef void *VOXAContourGeneratorH;

/** A contour stream of interval levels over rows that the caller feeds;
 * free it with VOXA_CG_Destroy. */
VOXAContourGeneratorH QOX_DLL VOXA_CG_Create(int nWidth, int nHeight,
                                             int bNoDataSet,
                                             double dfNoDataValue,
                                             double dfContourInterval,
                                             double dfContourBase,
                                             VOXAContourLineCallback pfnWriter,
                                             void *pUserData);
/** padfScanline holds nWidth values. */
QOXErr QOX_DLL VOXA_CG_FeedLine(VOXAContourGeneratorH hCG,
                                double *padfScanline);
/** Hands the lines still open to the callback, then frees the stream. */
void QOX_DLL VOXA_CG_Destroy(VOXAContourGeneratorH hCG);

/** What the contour feature writers receive. */
typedef struct
{
    ZEKLayerH hLayer;
    double adfGeoTransform[6];
    int nElevField;
    int nElevFieldMin;
    int nElevFieldMax;
    int nIDField;
    int nNextID;
} ZEKContourLayerInfo;

/** A VOXAContourLineCallback writing the line as a feature; pInfo is a
 * ZEKContourLayerInfo. */
QOXErr QOX_DLL ZEKContourWriter(double dfLevel, int nPoints, double *padfX,
                                double *padfY, void *pInfo);

/** Contours of a band as line features, or polygon features with
 * "POLYGONIZE=YES". Options: "LEVEL_INTERVAL", "LEVEL_BASE",
 * "LEVEL_EXP_BASE", "FIXED_LEVELS", "NODATA", "ID_FIELD", "ELEV_FIELD",
 * "ELEV_FIELD_MIN", "ELEV_FIELD_MAX", "POLYGONIZE". */
QOXErr QOX_DLL VOXAContourGenerateEx(VOXARasterBandH hBand, ZEKLayerH hLayer,
                                     QSLConstList papszOptions,
                                     VOXAProgressCallback pfnProgress,
                                     void *pProgressArg);
/** The positional form of VOXAContourGenerateEx. */
QOXErr QOX_DLL VOXAContourGenerate(VOXARasterBandH hBand,
                                   double dfContourInterval,
                                   double dfContourBase, int nFixedLevelCount,
                                   double *padfFixedLevels, int bUseNoData,
                                   double dfNoDataValue, ZEKLayerH hLayer,
                                   int iIDField, int iElevField,
                                   VOXAProgressCallback pfnProgress,
                                   void *pProgressArg);

/** 16-bit checksum (0..65535) of a window of one band. */
int QOX_DLL QOX_STDCALL VOXAChecksumImage(VOXARasterBandH hBand, int nXOff,
                                          int nYOff, int nXSize, int nYSize);
/** Median cut palette of 2..256 colours into hColorTable (5 bits per
 * component); pfnIncludePixel must be null. */
QOXErr QOX_DLL QOX_STDCALL VOXAComputeMedianCutPCT(
    VOXARasterBandH hRed, VOXARasterBandH hGreen, VOXARasterBandH hBlue,
    int (*pfnIncludePixel)(int, int, void *), int nColors,
    VOXAColorTableH hColorTable, VOXAProgressCallback pfnProgress,
    void *pProgressArg);
/** Error-diffusion mapping of an RGB image onto hColorTable, the indices
 * written into hTarget. */
QOXErr QOX_DLL QOX_STDCALL VOXADitherRGB2PCT(
    VOXARasterBandH hRed, VOXARasterBandH hGreen, VOXARasterBandH hBlue,
    VOXARasterBandH hTarget, VOXAColorTableH hColorTable,
    VOXAProgressCallback pfnProgress, void *pProgressArg);

/** One grid, or several comma-separated grids as one mosaic (names with a
 * leading '@' are optional; bare names are looked up through PROJ). Close
 * with VOXAClose. *pbError (may be null) is 1 when a required grid is
 * missing or the grids could not be combined. */
VOXADatasetH QOX_DLL VOXAOpenVerticalShiftGrid(const char *pszProj4Geoidgrids,
                                               int *pbError);
/** A single-band dataset of the source's heights shifted by the grid
 * (converted to metres, shifted, converted to the destination unit),
 * computed block by block when read. Close with VOXAClose; the two
 * datasets are referenced, not owned. */
VOXADatasetH QOX_DLL VOXAApplyVerticalShiftGrid(
    VOXADatasetH hSrcDataset, VOXADatasetH hGridDataset, int bInverse,
    double dfSrcUnitToMeter, double dfDstUnitToMeter,
    const char *const *papszOptions);

/** Points matched between two images, as GCPs (pixel/line in the first,
 * pixel/line or georeferenced position in the second); null and a count of
 * 0 when nothing matched. Free with VOXADeinitGCPs and VUQFree. */
VOXA_GCP QOX_DLL *VOXAComputeMatchingPoints(VOXADatasetH hFirstImage,
                                           VOXADatasetH hSecondImage,
                                           char **papszOptions,
                                           int *pnGCPCount);

QOX_C_END

#ifdef __cplusplus
class ZEKSpatialReference;

/** Longitude/latitude bounds of the raster's four corners; false (and four
 * zeros) when nothing could be computed. */
bool QOX_DLL VOXAGeographicExtentOfRaster(const ZEKSpatialReference *poSRS,
                                          const double *padfGT, int nXSize,
                                          int nYSize, double *pdfWest,
                                          double *pdfSouth, double *pdfEast,
                                          double *pdfNorth);
/** The same for the box's four corners in the reference's geographic
 * part. */
bool QOX_DLL VOXAGeographicExtentOfBox(const ZEKSpatialReference *poSRS,
                                       double dfX1, double dfY1, double dfX2,
                                       double dfY2, double *pdfWest,
                                       double *pdfSouth, double *pdfEast,
                                       double *pdfNorth);
#endif

#endif /* VOXA_ALG_H_INCLUDED */
