/*
 * zekmultisurface.cpp: the multi surface: polygons and curve polygons,
 * written in the ISO dialect; the WKT reader shared with the multi polygon;
 * point on surface and the cast to a multi polygon.
 */
#include "zek_geometry.h"
#include "zek_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <new>

ZEKMultiSurface::ZEKMultiSurface(const ZEKMultiSurface &other) = default;

ZEKMultiSurface::~ZEKMultiSurface() = default;

ZEKMultiSurface &ZEKMultiSurface::operator=(const ZEKMultiSurface &other)
{
    if (this != &other)
        ZEKGeometryCollection::operator=(other);
    return *this;
}

ZEKGeometry *ZEKMultiSurface::clone() const
{
    return new (std::nothrow) ZEKMultiSurface(*this);
}

ZEKwkbGeometryType ZEKMultiSurface::getGeometryType() const
{
    if ((flags & ZEK_G_3D) && (flags & ZEK_G_MEASURED))
        return wkbMultiSurfaceZM;
    if (flags & ZEK_G_MEASURED)
        return wkbMultiSurfaceM;
    if (flags & ZEK_G_3D)
        return wkbMultiSurfaceZ;
    return wkbMultiSurface;
}

const char *ZEKMultiSurface::getGeometryName() const
{
    return "MULTISURFACE";
}

int ZEKMultiSurface::getDimension() const
{
    return 2;
}

int ZEKMultiSurface::hasCurveGeometry(int bLookForNonLinear) const
{
    if (!bLookForNonLinear)
        return TRUE;
    return ZEKGeometryCollection::hasCurveGeometry(TRUE);
}

int ZEKMultiSurface::isCompatibleSubType(ZEKwkbGeometryType eGeomType) const
{
    const ZEKwkbGeometryType eFlat = ZEK_GT_Flatten(eGeomType);
    return eFlat == wkbPolygon || eFlat == wkbCurvePolygon;
}

ZEKErrorCode ZEKMultiSurface::PointOnSurface(ZEKPoint *poPoint) const
{
    return PointOnSurfaceInternal(poPoint);
}

std::string ZEKMultiSurface::exportToWkt(const ZEKWktOptions &opts,
                                         ZEKErrorCode *err) const
{
    ZEKWktOptions optsModified(opts);
    optsModified.variant = wkbVariantIso;
    return exportToWktInternal(optsModified, err, "POLYGON");
}

ZEKErrorCode ZEKMultiSurface::importFromWkt(const char **ppszInput)
{
    int bHasZ = FALSE;
    int bHasM = FALSE;
    bool bIsEmpty = false;
    const char *pszInput = *ppszInput;
    ZEKErrorCode eErr =
        importPreambleFromWkt(&pszInput, &bHasZ, &bHasM, &bIsEmpty);
    flags = 0;
    if (eErr != ZEKERR_NONE)
        return eErr;
    if (bHasZ)
        flags |= ZEK_G_3D;
    if (bHasM)
        flags |= ZEK_G_MEASURED;
    if (bIsEmpty)
    {
        *ppszInput = pszInput;
        return ZEKERR_NONE;
    }

    char szToken[ZEK_WKT_TOKEN_MAX] = {};
    /* The "(" of the list. */
    pszInput = ZEKWktReadToken(pszInput, szToken);

    ZEKRawPoint *paoPoints = nullptr;
    int nMaxPoints = 0;
    double *padfZ = nullptr;

    do
    {
        const char *pszNext = ZEKWktReadToken(pszInput, szToken);
        ZEKSurface *poSurface = nullptr;

        if (EQUAL(szToken, "("))
        {
            ZEKPolygon *poPolygon = new ZEKPolygon();
            poSurface = poPolygon;
            eErr = poPolygon->importFromWKTListOnly(&pszInput, bHasZ, bHasM,
                                                    paoPoints, nMaxPoints,
                                                    padfZ);
        }
        else if (EQUAL(szToken, "EMPTY"))
        {
            poSurface = new ZEKPolygon();
            pszInput = pszNext;
        }
        else if (STARTS_WITH_CI(szToken, "POLYGON") ||
                 STARTS_WITH_CI(szToken, "CURVEPOLYGON"))
        {
            ZEKGeometry *poGeom = nullptr;
            if (ZEKGeometryFactory::createFromWkt(&pszInput, nullptr,
                                                  &poGeom) != ZEKERR_NONE ||
                poGeom == nullptr)
            {
                eErr = ZEKERR_CORRUPT_DATA;
            }
            else
            {
                poSurface = poGeom->toSurface();
            }
        }
        else
        {
            QOXError(QE_Failure, QOXE_Generic, "Unexpected token : %s",
                     szToken);
            eErr = ZEKERR_CORRUPT_DATA;
        }

        if (eErr != ZEKERR_NONE)
        {
            delete poSurface;
            break;
        }

        eErr = addGeometryDirectly(poSurface);
        if (eErr != ZEKERR_NONE)
        {
            delete poSurface;
            break;
        }

        pszInput = ZEKWktReadToken(pszInput, szToken);
    } while (EQUAL(szToken, ","));

    VUQFree(paoPoints);
    VUQFree(padfZ);

    if (eErr != ZEKERR_NONE)
        return eErr;
    if (!EQUAL(szToken, ")"))
        return ZEKERR_CORRUPT_DATA;

    *ppszInput = pszInput;
    return ZEKERR_NONE;
}

ZEKMultiPolygon *ZEKMultiSurface::CastToMultiPolygon(ZEKMultiSurface *poMS)
{
    for (int i = 0; i < poMS->nGeomCount; ++i)
    {
        ZEKSurface *poSurface = poMS->papoGeoms[i]->toSurface();
        poMS->papoGeoms[i] = ZEKSurface::CastToPolygon(poSurface);
        if (poMS->papoGeoms[i] == nullptr)
        {
            /* The failed member was consumed: drop its slot before the
             * multi surface goes. */
            poMS->removeGeometry(i, FALSE);
            delete poMS;
            return nullptr;
        }
    }
    ZEKMultiPolygon *poMP = new ZEKMultiPolygon();
    TransferMembersAndDestroy(poMS, poMP);
    return poMP;
}
