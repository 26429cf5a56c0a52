/*
 * zekgeos.cpp: the bridge to GEOS. Every operation makes its own context;
 * geometries cross as little-endian WKB of the old-OGC dialect, without
 * curves and without M.
 */
#include "zek_geometry.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <memory>

#include <geos_c.h>

namespace
{

void ZEKGEOSWarningHandler(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    QOXErrorV(QE_Warning, QOXE_Generic, fmt, args);
    va_end(args);
}

void ZEKGEOSErrorHandler(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    QOXErrorV(QE_Failure, QOXE_Generic, fmt, args);
    va_end(args);
}

}  // namespace

GEOSContextHandle_t ZEKGeometry::createGEOSContext()
{
    return initGEOS_r(ZEKGEOSWarningHandler, ZEKGEOSErrorHandler);
}

void ZEKGeometry::freeGEOSContext(GEOSContextHandle_t hGEOSCtxt)
{
    if (hGEOSCtxt != nullptr)
        finishGEOS_r(hGEOSCtxt);
}

GEOSGeometry *ZEKGeometry::exportToGEOS(GEOSContextHandle_t hGEOSCtxt) const
{
    if (hGEOSCtxt == nullptr)
        return nullptr;

    if (ZEK_GT_Flatten(getGeometryType()) == wkbPoint && IsEmpty())
        return GEOSGeomFromWKT_r(hGEOSCtxt, "POINT EMPTY");

    /* GEOS knows neither arcs nor measures. */
    std::unique_ptr<ZEKGeometry> poWorkCopy;
    const ZEKGeometry *poWork = this;
    if (hasCurveGeometry(FALSE))
    {
        poWorkCopy.reset(getLinearGeometry(0, nullptr));
        if (poWorkCopy && poWorkCopy->IsMeasured())
            poWorkCopy->setMeasured(FALSE);
        poWork = poWorkCopy.get();
    }
    else if (IsMeasured())
    {
        poWorkCopy.reset(clone());
        if (poWorkCopy)
            poWorkCopy->setMeasured(FALSE);
        poWork = poWorkCopy.get();
    }
    if (poWork == nullptr)
        return nullptr;

    /* GEOS knows no triangles either: a polygon copy goes instead. */
    if (ZEK_GT_Flatten(poWork->getGeometryType()) == wkbTriangle)
    {
        poWorkCopy.reset(new ZEKPolygon(*poWork->toPolygon()));
        poWork = poWorkCopy.get();
    }

    const size_t nDataSize = poWork->WkbSize();
    unsigned char *pabyData =
        static_cast<unsigned char *>(VUQ_MALLOC_VERBOSE(nDataSize));
    if (pabyData == nullptr)
        return nullptr;
    GEOSGeometry *hGeom = nullptr;
    if (poWork->exportToWkb(wkbNDR, pabyData, wkbVariantOldOgc) == ZEKERR_NONE)
        hGeom = GEOSGeomFromWKB_buf_r(hGEOSCtxt, pabyData, nDataSize);
    VUQFree(pabyData);
    return hGeom;
}

ZEKErrorCode ZEKGeometry::PointOnSurfaceInternal(ZEKPoint *poPoint) const
{
    if (poPoint == nullptr || poPoint->IsEmpty())
        return ZEKERR_FAILURE;

    GEOSContextHandle_t hGEOSCtxt = createGEOSContext();
    GEOSGeometry *hThisGeosGeom = exportToGEOS(hGEOSCtxt);
    GEOSGeometry *hOtherGeosGeom = nullptr;
    if (hThisGeosGeom != nullptr)
    {
        hOtherGeosGeom = GEOSPointOnSurface_r(hGEOSCtxt, hThisGeosGeom);
        GEOSGeom_destroy_r(hGEOSCtxt, hThisGeosGeom);
    }
    if (hOtherGeosGeom == nullptr)
    {
        freeGEOSContext(hGEOSCtxt);
        return ZEKERR_FAILURE;
    }

    std::unique_ptr<ZEKGeometry> poInsidePoint(
        ZEKGeometryFactory::createFromGEOS(hGEOSCtxt, hOtherGeosGeom));
    GEOSGeom_destroy_r(hGEOSCtxt, hOtherGeosGeom);
    freeGEOSContext(hGEOSCtxt);

    if (!poInsidePoint ||
        ZEK_GT_Flatten(poInsidePoint->getGeometryType()) != wkbPoint)
        return ZEKERR_FAILURE;

    const ZEKPoint *poInside = poInsidePoint->toPoint();
    if (poInside->IsEmpty())
    {
        poPoint->empty();
    }
    else
    {
        poPoint->setX(poInside->getX());
        poPoint->setY(poInside->getY());
    }
    return ZEKERR_NONE;
}
