/*
 * voxageoloc_p.h: the geolocation-array transformer's block and the
 * algorithms shared by its forward transform, backmap and quad tree, built
 * once for each family of array accessors.
 */
#ifndef VOXAGEOLOC_P_H_INCLUDED
#define VOXAGEOLOC_P_H_INCLUDED

#include "voxa_alg_priv.h"

#include "qox_quad_tree.h"

/** Backmap nodes that no sample reached. */
constexpr float INVALID_BMXY = -10.0f;

struct VOXAGeoLocTransformInfo
{
    VOXATransformerHeader sTI;

    bool bReversed;
    double dfOversampleFactor;

    int nBackMapWidth;
    int nBackMapHeight;
    double adfBackMapGeoTransform[6];

    bool bUseArray;
    /** VOXAGeoLocCArrayAccessors or VOXAGeoLocDatasetAccessors, as
     * bUseArray says; owned. */
    void *pAccessors;

    VOXADatasetH hDS_X;
    VOXARasterBandH hBand_X;
    VOXADatasetH hDS_Y;
    VOXARasterBandH hBand_Y;
    bool bSwapXY;

    int nGeoLocXSize;
    int nGeoLocYSize;
    double dfMinX;
    double dfYAtMinX;
    double dfMinY;
    double dfXAtMinY;
    double dfMaxX;
    double dfYAtMaxX;
    double dfMaxY;
    double dfXAtMaxY;

    int bHasNoData;
    double dfNoDataX;

    double dfPIXEL_OFFSET;
    double dfPIXEL_STEP;
    double dfLINE_OFFSET;
    double dfLINE_STEP;

    bool bOriginIsTopLeftCorner;
    bool bGeographicSRSWithMinus180Plus180LongRange;
    QOXQuadTree *hQuadTree;

    char **papszGeolocationInfo;
};

/** The algorithms of the kind, written against the operations of one
 * accessor family. */
template <class Accessors> struct VOXAGeoLoc
{
    static Accessors *Acc(const VOXAGeoLocTransformInfo *psTransform)
    {
        return static_cast<Accessors *>(psTransform->pAccessors);
    }

    static bool PixelLineToXY(const VOXAGeoLocTransformInfo *psTransform,
                              double dfGeoLocPixel, double dfGeoLocLine,
                              double &dfX, double &dfY);
    static bool PixelLineToXY(const VOXAGeoLocTransformInfo *psTransform,
                              int nGeoLocPixel, int nGeoLocLine, double &dfX,
                              double &dfY);
    static bool ExtractSquare(const VOXAGeoLocTransformInfo *psTransform,
                              int nX, int nY, double &dfX_0_0,
                              double &dfY_0_0, double &dfX_1_0,
                              double &dfY_1_0, double &dfX_0_1,
                              double &dfY_0_1, double &dfX_1_1,
                              double &dfY_1_1);
    static int Transform(void *pTransformArg, int bDstToSrc, int nPointCount,
                         double *padfX, double *padfY, double *padfZ,
                         int *panSuccess);
    static void LoadFinish(VOXAGeoLocTransformInfo *psTransform);
    static bool GenerateBackMap(VOXAGeoLocTransformInfo *psTransform);
    static void UpdateBackMap(VOXAGeoLocTransformInfo *psTransform, int nBMX,
                              int nBMY, double dfGeoX, double dfGeoY,
                              double tempwt);
    static bool BuildQuadTree(VOXAGeoLocTransformInfo *psTransform);
    static void QuadTreeGetBounds(const void *hFeature, void *pUserData,
                                  QOXQuadTreeRect *pBounds);
    static void InverseTransformQuadtree(
        const VOXAGeoLocTransformInfo *psTransform, int nPointCount,
        double *padfX, double *padfY, int *panSuccess);
};

/** From the fractional array position (i, j) the image position (x, y) of
 * the enclosing cell. */
void VOXAInverseBilinearInterpolation(double x, double y, double x0, double y0,
                                      double x1, double y1, double x2,
                                      double y2, double x3, double y3,
                                      double &i, double &j);

/** Whether (x, y) lies inside or on the boundary of the closed ring of the
 * four corners in the order (0,0), (1,0), (1,1), (0,1). */
bool VOXAGeoLocPointInCell(double x, double y, double x00, double y00,
                           double x10, double y10, double x11, double y11,
                           double x01, double y01);

#endif /* VOXAGEOLOC_P_H_INCLUDED */
