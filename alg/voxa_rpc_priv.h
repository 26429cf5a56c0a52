/*
 * voxa_rpc_priv.h: the argument block of the RPC transformer and the entry
 * points that the DEM height lookup shares with the camera model.
 */
#ifndef VOXA_RPC_PRIV_H_INCLUDED
#define VOXA_RPC_PRIV_H_INCLUDED

#include "voxa_alg_priv.h"

class ZEKCoordinateTransformation;
class VOXADataset;
class ZEKGeometry;
struct _ZEKPreparedGeometry;

typedef enum
{
    DRI_NEAR = 0,
    DRI_BILINEAR = 1,
    DRI_CUBIC = 2
} DEMResampleAlg;

struct VOXARPCTransformInfo
{
    VOXATransformerHeader sTI;

    VOXARPCCoefficients sRPC;

    /** Pixel/line to longitude/latitude, the model linearised and inverted
     * at the reference point: first guess and step of the iteration. */
    double adfPLToLatLongGeoTransform[6];
    double dfRefZ;

    int bReversed;
    double dfPixErrThreshold;
    double dfHeightOffset;
    double dfHeightScale;

    char *pszDEMPath;
    DEMResampleAlg eResampleAlg;
    int bHasDEMMissingValue;
    double dfDEMMissingValue;
    char *pszDEMSRS;
    int bApplyDEMVDatumShift;

    VOXADataset *poDS;
    double *padfDEMBuffer;
    int nDEMExtractions;
    int nMaxBufferRadius;
    int nBufferX;
    int nBufferY;
    int nBufferWidth;
    int nBufferHeight;
    int nLastQueriedX;
    int nLastQueriedY;
    ZEKCoordinateTransformation *poCT;

    int nMaxIterations;

    double adfDEMGeoTransform[6];
    double adfDEMReverseGeoTransform[6];

    /** The four coefficient arrays, contiguous and 16-byte aligned. */
    double adfDoubles[80 + 1];
    double *padfCoeffs;

    bool bRPCInverseVerbose;
    char *pszRPCInverseLog;

    char *pszRPCFootprint;
    ZEKGeometry *poRPCFootprintGeom;
    _ZEKPreparedGeometry *poRPCFootprintPreparedGeom;
};

/** The camera model at one longitude, latitude and height. */
void VOXARPCTransformPoint(const VOXARPCTransformInfo *psRPCTransformInfo,
                           double dfLong, double dfLat, double dfHeight,
                           double *pdfPixel, double *pdfLine);
/** Pixel/line to longitude/latitude by iteration; false when it does not
 * converge or no height can be found. */
bool VOXARPCInverseTransformPoint(VOXARPCTransformInfo *psTransform,
                                  double dfPixel, double dfLine,
                                  double dfUserHeight, double *pdfLong,
                                  double *pdfLat);
bool VOXARPCIsInFootprint(const VOXARPCTransformInfo *psInfo, double dfX,
                          double dfY);

/* The DEM side. */
bool VOXARPCOpenDEM(VOXARPCTransformInfo *psTransform);
bool VOXARPCExtractDEMWindow(VOXARPCTransformInfo *psTransform, int nX, int nY,
                             int nWidth, int nHeight, double *padfOut);
bool VOXARPCGetDEMHeight(VOXARPCTransformInfo *psTransform, double dfXIn,
                         double dfYIn, double *pdfDEMH);
bool VOXARPCGetHeightAtLongLat(VOXARPCTransformInfo *psTransform, double dfX,
                               double dfY, double *pdfHeight,
                               double *pdfDEMPixel = nullptr,
                               double *pdfDEMLine = nullptr);
/** -1 when the whole-line path does not apply, else the transform's result. */
int VOXARPCTryWholeLineWithDEM(VOXARPCTransformInfo *psTransform,
                               int nPointCount, double *padfX, double *padfY,
                               double *padfZ, int *panSuccess);
double VOXABiCubicKernel(double dfVal);
void VOXARPCCloseDEM(VOXARPCTransformInfo *psTransform);

#endif /* VOXA_RPC_PRIV_H_INCLUDED */
