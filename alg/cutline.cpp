/*
 * cutline.cpp: the warper's cutline masker. A polygon in source pixel/line
 * coordinates limits a warp: the source density of pixels outside it is
 * zeroed, or, with a blend distance, scaled down linearly across its edge.
 */
#include "voxarasterize_p.h"
#include "voxawarper.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "zek_api.h"
#include "zek_geometry.h"

#define GEOS_USE_ONLY_R_API
#include <geos_c.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

namespace
{

/* Moves coordinates between the source raster and the chunk's window:
 * forward subtracts the window offsets. */
int CutlineOffsetTransformer(void *pTransformArg, int bDstToSrc,
                             int nPointCount, double *padfX, double *padfY,
                             double * /* padfZ */, int * /* panSuccess */)
{
    const int *panOffsets = static_cast<const int *>(pTransformArg);
    const int nXOff = panOffsets[0];
    const int nYOff = panOffsets[1];
    for (int i = 0; i < nPointCount; ++i)
    {
        if (bDstToSrc == 0)
        {
            padfX[i] -= nXOff;
            padfY[i] -= nYOff;
        }
        else
        {
            padfX[i] += nXOff;
            padfY[i] += nYOff;
        }
    }
    return 1;
}

/* floor/ceil into a 32-bit int; what does not fit counts as INT_MIN. */
int BoundToInt(double dfV)
{
    if (!(dfV >= static_cast<double>(INT_MIN) &&
          dfV <= static_cast<double>(INT_MAX)))
        return INT_MIN;
    return static_cast<int>(dfV);
}

QOXErr CutlineBlendMask(int nXOff, int nYOff, int nXSize, int nYSize,
                        const uint8_t *pabyPolyMask, float *pafMask,
                        const ZEKGeometry *poCutline, double dfBlendDist)
{
    std::unique_ptr<ZEKGeometry> poLines(
        ZEKGeometryFactory::forceToMultiLineString(poCutline->clone()));
    if (!poLines)
        return QE_None;

    /* Only the boundary near the window matters to the distances. */
    {
        const double e = dfBlendDist + 1;
        char szWKT[1024];
        QOXsnprintf(szWKT, sizeof(szWKT),
                    "POLYGON((%g %g,%g %g,%g %g,%g %g,%g %g))", nXOff - e,
                    nYOff - e, nXOff + nXSize + e, nYOff - e,
                    nXOff + nXSize + e, nYOff + nYSize + e, nXOff - e,
                    nYOff + nYSize + e, nXOff - e, nYOff - e);
        ZEKGeometry *poClip = nullptr;
        if (ZEKGeometryFactory::createFromWkt(szWKT, nullptr, &poClip) ==
                ZEKERR_NONE &&
            poClip != nullptr)
        {
            std::unique_ptr<ZEKGeometry> poClipHolder(poClip);
            if (!poCutline->Intersects(poClip))
            {
                memset(pafMask, 0,
                       sizeof(float) * static_cast<size_t>(nXSize) * nYSize);
                return QE_None;
            }
            if (!poLines->Intersects(poClip))
                return QE_None;
            ZEKGeometry *poClipped = poLines->Intersection(poClip);
            if (poClipped != nullptr)
                poLines.reset(poClipped);
        }
    }

    GEOSContextHandle_t hCtx = ZEKGeometry::createGEOSContext();
    GEOSGeometry *hLines = poLines->exportToGEOS(hCtx);
    if (hLines == nullptr)
    {
        ZEKGeometry::freeGEOSContext(hCtx);
        return QE_None;
    }
    ZEKEnvelope sEnv;
    poCutline->getEnvelope(&sEnv);

    const int nXStart = std::max(
        0, BoundToInt(std::floor(sEnv.MinX - dfBlendDist - nXOff)));
    const int nXEnd = std::min(
        nXSize, BoundToInt(std::ceil(sEnv.MaxX + dfBlendDist - nXOff)));
    const int nYStart = std::max(
        0, BoundToInt(std::floor(sEnv.MinY - dfBlendDist - nYOff)));
    const int nYEnd = std::min(
        nYSize, BoundToInt(std::ceil(sEnv.MaxY + dfBlendDist - nYOff)));

    for (int iY = 0; iY < nYSize; ++iY)
    {
        double dfLastDist = 0;
        for (int iX = 0; iX < nXSize; ++iX)
        {
            const size_t i = static_cast<size_t>(iY) * nXSize + iX;
            if (iX < nXStart || iX >= nXEnd || iY < nYStart || iY > nYEnd ||
                dfLastDist > dfBlendDist + 1.5)
            {
                /* Far from the boundary: inside keeps, outside drops. */
                if (pabyPolyMask[i] == 0)
                    pafMask[i] = 0;
                dfLastDist -= 1;
                continue;
            }

            char szPoint[128];
            QOXsnprintf(szPoint, sizeof(szPoint), "POINT(%d.5 %d.5)",
                        iX + nXOff, iY + nYOff);
            GEOSGeometry *hPoint = GEOSGeomFromWKT_r(hCtx, szPoint);
            double dfDist = 0;
            if (hPoint != nullptr)
            {
                GEOSDistance_r(hCtx, hLines, hPoint, &dfDist);
                GEOSGeom_destroy_r(hCtx, hPoint);
            }
            dfLastDist = dfDist;

            if (dfDist > dfBlendDist)
            {
                if (pabyPolyMask[i] == 0)
                    pafMask[i] = 0;
                continue;
            }
            const double dfRatio = dfDist / dfBlendDist;
            const float fFactor = pabyPolyMask[i] != 0
                                      ? static_cast<float>(0.5 + dfRatio * 0.5)
                                      : static_cast<float>(0.5 - dfRatio * 0.5);
            pafMask[i] *= fFactor;
        }
    }

    GEOSGeom_destroy_r(hCtx, hLines);
    ZEKGeometry::freeGEOSContext(hCtx);
    return QE_None;
}

}  // namespace

QOXErr VOXAWarpCutlineMasker(void *pMaskFuncArg, int /* nBandCount */,
                             VOXADataType /* eType */, int nXOff, int nYOff,
                             int nXSize, int nYSize,
                             uint8_t ** /* papabyImageData */,
                             int bMaskIsFloat, void *pValidityMask)
{
    if (nXSize < 1 || nYSize < 1)
        return QE_None;

    const VOXAWarpOptions *psWO =
        static_cast<const VOXAWarpOptions *>(pMaskFuncArg);
    if (!bMaskIsFloat || psWO == nullptr || psWO->hCutline == nullptr)
        return QE_Failure;
    float *pafMask = static_cast<float *>(pValidityMask);

    VOXADriverH hMemDriver = VOXAGetDriverByName("MEM");
    if (hMemDriver == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "VOXAWarpCutlineMasker needs MEM driver");
        return QE_Failure;
    }

    const ZEKwkbGeometryType eType =
        ZEK_GT_Flatten(ZEK_G_GetGeometryType(psWO->hCutline));
    if (eType != wkbPolygon && eType != wkbMultiPolygon)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Cutline should be a polygon or a multipolygon");
        return QE_Failure;
    }

    ZEKEnvelope sEnv;
    ZEK_G_GetEnvelope(psWO->hCutline, &sEnv);
    const double dfBlend = psWO->dfCutlineBlendDist;
    if (nXOff > sEnv.MaxX + dfBlend || sEnv.MinX - dfBlend > nXOff + nXSize ||
        nYOff > sEnv.MaxY + dfBlend || sEnv.MinY - dfBlend > nYOff + nYSize)
    {
        /* The window cannot reach the cutline. */
        memset(pafMask, 0,
               sizeof(float) * static_cast<size_t>(nXSize) * nYSize);
        return QE_None;
    }

    uint8_t *pabyPolyMask = static_cast<uint8_t *>(
        VUQ_CALLOC_VERBOSE(static_cast<size_t>(nXSize), nYSize));
    if (pabyPolyMask == nullptr)
        return QE_Failure;

    /* The in-memory band writes straight into the polygon mask. */
    VOXADatasetH hMemDS =
        VOXACreate(hMemDriver, "warp_temp", nXSize, nYSize, 0, VDT_Byte,
                   nullptr);
    if (hMemDS == nullptr)
    {
        VUQFree(pabyPolyMask);
        return QE_Failure;
    }
    char szDataPointer[100] = {};
    const int nLen = QOXPrintPointer(szDataPointer, pabyPolyMask,
                                     sizeof(szDataPointer) - 1);
    szDataPointer[nLen] = '\0';
    char **papszBandOptions = QSLSetNameValue(nullptr, "DATAPOINTER",
                                              szDataPointer);
    QOXErr eErr = VOXAAddBand(hMemDS, VDT_Byte, papszBandOptions);
    QSLDestroy(papszBandOptions);
    double adfGT[6] = {0, 1, 0, 0, 0, 1};
    VOXASetGeoTransform(hMemDS, adfGT);

    if (eErr == QE_None)
    {
        int anOffsets[2] = {nXOff, nYOff};
        int nBand = 1;
        double dfBurnValue = 255.0;
        char **papszRasterizeOptions = nullptr;
        if (QOXFetchBool(psWO->papszWarpOptions, "CUTLINE_ALL_TOUCHED",
                         false))
            papszRasterizeOptions = QSLSetNameValue(papszRasterizeOptions,
                                                    "ALL_TOUCHED", "TRUE");
        ZEKGeometryH hCutline = psWO->hCutline;
        eErr = VOXARasterizeGeometries(hMemDS, 1, &nBand, 1, &hCutline,
                                       CutlineOffsetTransformer, anOffsets,
                                       &dfBurnValue, papszRasterizeOptions,
                                       nullptr, nullptr);
        QSLDestroy(papszRasterizeOptions);
    }
    VOXAClose(hMemDS);

    if (eErr == QE_None)
    {
        if (dfBlend != 0.0)
        {
            eErr = CutlineBlendMask(
                nXOff, nYOff, nXSize, nYSize, pabyPolyMask, pafMask,
                ZEKGeometry::FromHandle(psWO->hCutline), dfBlend);
        }
        else
        {
            const size_t nPixels = static_cast<size_t>(nXSize) * nYSize;
            for (size_t i = 0; i < nPixels; ++i)
                if (pabyPolyMask[i] == 0)
                    pafMask[i] = 0;
        }
    }

    VUQFree(pabyPolyMask);
    return eErr;
}
