/*
 * voxarasterize_p.h: scan conversion of vertex arrays into pixel runs, and
 * the burn machinery of the rasteriser, for the files of alg/ and their
 * tests.
 */
#ifndef VOXARASTERIZE_P_H_INCLUDED
#define VOXARASTERIZE_P_H_INCLUDED

#include "voxa_alg.h"

#include <cstdint>
#include <vector>

class ZEKGeometry;

typedef enum
{
    VBV_UserBurnValue = 0,
    VBV_Z = 1
} VOXABurnValueSource;

typedef enum
{
    VRMA_Replace = 0,
    VRMA_Add = 1
} VOXABurnMergeMode;

typedef enum
{
    VRO_Raster = 0,
    VRO_Vector = 1,
    VRO_Auto = 2
} VOXARasterizeOptimisation;

/** What the burn callbacks work on: a window of interleaved bands. */
struct VOXABurnContext
{
    unsigned char *pabyChunkBuf;
    int nXSize;
    int nYSize;
    int nBands;
    VOXADataType eType;
    int nPixelSpace;
    int64_t nLineSpace;
    int64_t nBandSpace;
    VOXADataType eBurnValueType;  // VDT_Float64 or VDT_Int64
    const void *pBurnValues;      // nBands values, not owned
    VOXABurnValueSource eBurnValueSource;
    VOXABurnMergeMode eMergeAlg;
};

/** Burns columns nXStart..nXEnd of line nY; the run may be empty or reach
 * past the window, and the callback clips it. */
typedef void (*VOXARunBurnFunc)(void *pCBData, int nY, int nXStart, int nXEnd,
                                double dfVariant);
/** Burns one pixel, always inside the window. */
typedef void (*VOXAPixelBurnFunc)(void *pCBData, int nY, int nX,
                                  double dfVariant);

void VOXAScanFillPolygon(int nRasterXSize, int nRasterYSize, int nPartCount,
                         const int *panPartSize, const double *padfX,
                         const double *padfY, const double *padfVariant,
                         VOXARunBurnFunc pfnRunFunc, void *pCBData);
void VOXAScanLine(int nRasterXSize, int nRasterYSize, int nPartCount,
                  const int *panPartSize, const double *padfX,
                  const double *padfY, const double *padfVariant,
                  VOXAPixelBurnFunc pfnPixelFunc, void *pCBData);
void VOXAScanLineAllTouched(int nRasterXSize, int nRasterYSize,
                            int nPartCount, const int *panPartSize,
                            const double *padfX, const double *padfY,
                            const double *padfVariant,
                            VOXAPixelBurnFunc pfnPixelFunc, void *pCBData,
                            int bAvoidBurningSamePoints);
void VOXAScanPoints(int nRasterXSize, int nRasterYSize, int nPartCount,
                    const int *panPartSize, const double *padfX,
                    const double *padfY, const double *padfVariant,
                    VOXAPixelBurnFunc pfnPixelFunc, void *pCBData);

void VOXABurnRun(void *pCBData, int nY, int nXStart, int nXEnd,
                 double dfVariant);
void VOXABurnPixel(void *pCBData, int nY, int nX, double dfVariant);

QOXErr VOXAParseRasterizeOptions(QSLConstList papszOptions, int *pbAllTouched,
                                 VOXABurnValueSource *peBurnValueSource,
                                 VOXABurnMergeMode *peMergeAlg,
                                 VOXARasterizeOptimisation *peOptim);

void VOXACollectBurnPoints(const ZEKGeometry *poShape,
                           std::vector<double> &aX, std::vector<double> &aY,
                           std::vector<double> &aVariant,
                           std::vector<int> &aPartSize,
                           VOXABurnValueSource eBurnValueSrc);

void VOXABurnGeometry(unsigned char *pabyChunkBuf, int nXOff, int nYOff,
                      int nXSize, int nYSize, int nBands, VOXADataType eType,
                      int nPixelSpace, int64_t nLineSpace, int64_t nBandSpace,
                      int bAllTouched, const ZEKGeometry *poShape,
                      VOXADataType eBurnValueType,
                      const double *padfBurnValues,
                      const int64_t *panBurnValues,
                      VOXABurnValueSource eBurnValueSrc,
                      VOXABurnMergeMode eMergeAlg,
                      VOXATransformerFunc pfnTransformer,
                      void *pTransformArg);

#endif /* VOXARASTERIZE_P_H_INCLUDED */
