/*
 * zek_geos_prepared.cpp: geometries held in GEOS's prepared form for many
 * intersection and containment tests, and the GEOS version query.
 */
#include "zek_geometry.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <cstdlib>

#include <geos_c.h>

/* The context belongs to the handle: GEOS objects may only be used with the
 * context that made them. */
struct _ZEKPreparedGeometry
{
    GEOSContextHandle_t hGEOSCtxt;
    GEOSGeometry *hGEOSGeom;
    const GEOSPreparedGeometry *psPreparedGEOSGeom;
};

int ZEKHasPreparedGeometrySupport()
{
    return TRUE;
}

ZEKPreparedGeometry *ZEKCreatePreparedGeometry(const ZEKGeometry *poGeom)
{
    if (poGeom == nullptr)
        return nullptr;

    GEOSContextHandle_t hGEOSCtxt = ZEKGeometry::createGEOSContext();
    GEOSGeometry *hGEOSGeom = poGeom->exportToGEOS(hGEOSCtxt);
    if (hGEOSGeom == nullptr)
    {
        ZEKGeometry::freeGEOSContext(hGEOSCtxt);
        return nullptr;
    }
    const GEOSPreparedGeometry *psPreparedGEOSGeom =
        GEOSPrepare_r(hGEOSCtxt, hGEOSGeom);
    if (psPreparedGEOSGeom == nullptr)
    {
        GEOSGeom_destroy_r(hGEOSCtxt, hGEOSGeom);
        ZEKGeometry::freeGEOSContext(hGEOSCtxt);
        return nullptr;
    }

    ZEKPreparedGeometry *poPreparedGeom = static_cast<ZEKPreparedGeometry *>(
        VUQ_MALLOC_VERBOSE(sizeof(ZEKPreparedGeometry)));
    if (poPreparedGeom == nullptr)
    {
        GEOSPreparedGeom_destroy_r(hGEOSCtxt, psPreparedGEOSGeom);
        GEOSGeom_destroy_r(hGEOSCtxt, hGEOSGeom);
        ZEKGeometry::freeGEOSContext(hGEOSCtxt);
        return nullptr;
    }
    poPreparedGeom->hGEOSCtxt = hGEOSCtxt;
    poPreparedGeom->hGEOSGeom = hGEOSGeom;
    poPreparedGeom->psPreparedGEOSGeom = psPreparedGEOSGeom;
    return poPreparedGeom;
}

void ZEKDestroyPreparedGeometry(ZEKPreparedGeometry *poPreparedGeom)
{
    if (poPreparedGeom == nullptr)
        return;
    GEOSPreparedGeom_destroy_r(poPreparedGeom->hGEOSCtxt,
                               poPreparedGeom->psPreparedGEOSGeom);
    GEOSGeom_destroy_r(poPreparedGeom->hGEOSCtxt, poPreparedGeom->hGEOSGeom);
    ZEKGeometry::freeGEOSContext(poPreparedGeom->hGEOSCtxt);
    VUQFree(poPreparedGeom);
}

namespace
{

int ZEKPreparedPredicate(const ZEKPreparedGeometry *poPreparedGeom,
                         const ZEKGeometry *poOtherGeom,
                         char (*pfnPredicate)(GEOSContextHandle_t,
                                              const GEOSPreparedGeometry *,
                                              const GEOSGeometry *))
{
    if (poPreparedGeom == nullptr || poOtherGeom == nullptr ||
        poOtherGeom->IsEmpty())
        return FALSE;

    GEOSGeometry *hGEOSOtherGeom =
        poOtherGeom->exportToGEOS(poPreparedGeom->hGEOSCtxt);
    if (hGEOSOtherGeom == nullptr)
        return FALSE;
    const int bResult =
        pfnPredicate(poPreparedGeom->hGEOSCtxt,
                     poPreparedGeom->psPreparedGEOSGeom, hGEOSOtherGeom) == 1;
    GEOSGeom_destroy_r(poPreparedGeom->hGEOSCtxt, hGEOSOtherGeom);
    return bResult;
}

}  // namespace

int ZEKPreparedGeometryIntersects(const ZEKPreparedGeometry *poPreparedGeom,
                                  const ZEKGeometry *poOtherGeom)
{
    return ZEKPreparedPredicate(poPreparedGeom, poOtherGeom,
                                GEOSPreparedIntersects_r);
}

int ZEKPreparedGeometryContains(const ZEKPreparedGeometry *poPreparedGeom,
                                const ZEKGeometry *poOtherGeom)
{
    return ZEKPreparedPredicate(poPreparedGeom, poOtherGeom,
                                GEOSPreparedContains_r);
}

void ZEKPreparedGeometryUniquePtrDeleter::operator()(
    ZEKPreparedGeometry *poPreparedGeom) const
{
    ZEKDestroyPreparedGeometry(poPreparedGeom);
}

bool ZEKGetGEOSVersion(int *pnMajor, int *pnMinor, int *pnPatch)
{
    QOXStringList aosTokens(QSLTokenizeString2(GEOSversion(), ".", 0), TRUE);
    if (pnMajor != nullptr && aosTokens.size() > 0)
        *pnMajor = atoi(aosTokens[0]);
    if (pnMinor != nullptr && aosTokens.size() > 1)
        *pnMinor = atoi(aosTokens[1]);
    if (pnPatch != nullptr && aosTokens.size() > 2)
        *pnPatch = atoi(aosTokens[2]);
    return true;
}
