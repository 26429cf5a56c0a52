/*
 * zekmultipoint.cpp: the multi point: points only, with its own WKT forms
 * (bare "(1 2,3 4)" and bracketed "((1 2),(3 4))" lists).
 */
#include "zek_geometry.h"
#include "zek_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <new>

ZEKMultiPoint::ZEKMultiPoint(const ZEKMultiPoint &other) = default;

ZEKMultiPoint::~ZEKMultiPoint() = default;

ZEKMultiPoint &ZEKMultiPoint::operator=(const ZEKMultiPoint &other)
{
    if (this != &other)
        ZEKGeometryCollection::operator=(other);
    return *this;
}

ZEKGeometry *ZEKMultiPoint::clone() const
{
    return new (std::nothrow) ZEKMultiPoint(*this);
}

ZEKwkbGeometryType ZEKMultiPoint::getGeometryType() const
{
    if ((flags & ZEK_G_3D) && (flags & ZEK_G_MEASURED))
        return wkbMultiPointZM;
    if (flags & ZEK_G_MEASURED)
        return wkbMultiPointM;
    if (flags & ZEK_G_3D)
        return wkbMultiPoint25D;
    return wkbMultiPoint;
}

const char *ZEKMultiPoint::getGeometryName() const
{
    return "MULTIPOINT";
}

int ZEKMultiPoint::getDimension() const
{
    return 0;
}

int ZEKMultiPoint::hasCurveGeometry(int /* bLookForNonLinear */) const
{
    return FALSE;
}

int ZEKMultiPoint::isCompatibleSubType(ZEKwkbGeometryType eGeomType) const
{
    return ZEK_GT_Flatten(eGeomType) == wkbPoint;
}

std::string ZEKMultiPoint::exportToWkt(const ZEKWktOptions &opts,
                                       ZEKErrorCode *err) const
{
    try
    {
        std::string wkt(getGeometryName());
        wkt += wktTypeString(opts.variant);

        bool bFirst = true;
        for (const ZEKPoint *poPoint : *this)
        {
            if (poPoint->IsEmpty())
                continue;
            wkt += bFirst ? '(' : ',';
            bFirst = false;
            if (opts.variant == wkbVariantIso)
                wkt += '(';
            wkt += ZEKMakeWktCoordinateM(
                poPoint->getX(), poPoint->getY(), poPoint->getZ(),
                poPoint->getM(), poPoint->Is3D() != 0,
                poPoint->IsMeasured() && opts.variant == wkbVariantIso, opts);
            if (opts.variant == wkbVariantIso)
                wkt += ')';
        }
        wkt += bFirst ? "EMPTY" : ")";

        if (err)
            *err = ZEKERR_NONE;
        return wkt;
    }
    catch (const std::bad_alloc &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
        if (err)
            *err = ZEKERR_FAILURE;
        return std::string();
    }
}

namespace
{

/* A new point from vertex i of a coordinate list. */
ZEKPoint *ZEKNewPointFromList(const ZEKRawPoint *paoPoints,
                              const double *padfZ, const double *padfM,
                              int i, int bHasZ, int bHasM)
{
    ZEKPoint *poPoint = new ZEKPoint(paoPoints[i].x, paoPoints[i].y);
    if (bHasM)
        poPoint->setM(padfM != nullptr ? padfM[i] : 0.0);
    if (bHasZ)
        poPoint->setZ(padfZ != nullptr ? padfZ[i] : 0.0);
    return poPoint;
}

}  // namespace

ZEKErrorCode ZEKMultiPoint::importFromWkt(const char **ppszInput)
{
    const char *pszInputBefore = *ppszInput;
    const char *pszInput = *ppszInput;
    int bHasZ = FALSE;
    int bHasM = FALSE;
    bool bIsEmpty = false;
    const ZEKErrorCode eErr =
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
    const char *pszPreScan = ZEKWktReadToken(pszInput, szToken);
    ZEKWktReadToken(pszPreScan, szToken);

    /* Each point in its own parentheses, or EMPTY. */
    if (EQUAL(szToken, "(") || EQUAL(szToken, "EMPTY"))
    {
        pszInput = pszInputBefore;
        const ZEKErrorCode eBracketErr =
            importFromWkt_Bracketed(&pszInput, bHasM, bHasZ);
        if (eBracketErr == ZEKERR_NONE)
            *ppszInput = pszInput;
        return eBracketErr;
    }

    ZEKRawPoint *paoPoints = nullptr;
    double *padfZ = nullptr;
    double *padfM = nullptr;
    int nMaxPoints = 0;
    int nPointCount = 0;
    int nFlagsFromInput = static_cast<int>(flags);
    pszInput = ZEKWktReadPointsM(pszInput, &paoPoints, &padfZ, &padfM,
                                 &nFlagsFromInput, &nMaxPoints, &nPointCount);
    ZEKErrorCode eRet = ZEKERR_NONE;
    if (pszInput == nullptr)
    {
        eRet = ZEKERR_CORRUPT_DATA;
    }
    else
    {
        if ((nFlagsFromInput & ZEK_G_3D) && !(flags & ZEK_G_3D))
        {
            flags |= ZEK_G_3D;
            bHasZ = TRUE;
        }
        if ((nFlagsFromInput & ZEK_G_MEASURED) && !(flags & ZEK_G_MEASURED))
        {
            flags |= ZEK_G_MEASURED;
            bHasM = TRUE;
        }
        for (int i = 0; i < nPointCount; i++)
        {
            ZEKPoint *poPoint =
                ZEKNewPointFromList(paoPoints, padfZ, padfM, i, bHasZ, bHasM);
            eRet = addGeometryDirectly(poPoint);
            if (eRet != ZEKERR_NONE)
            {
                delete poPoint;
                break;
            }
        }
    }

    VUQFree(paoPoints);
    VUQFree(padfZ);
    VUQFree(padfM);
    if (eRet == ZEKERR_NONE)
        *ppszInput = pszInput;
    return eRet;
}

ZEKErrorCode ZEKMultiPoint::importFromWkt_Bracketed(const char **ppszInput,
                                                    int bHasM, int bHasZ)
{
    char szToken[ZEK_WKT_TOKEN_MAX] = {};
    const char *pszInput = *ppszInput;

    /* The keyword, then a separate dimension tag when there is one (a tag
     * glued to the keyword is part of that token). */
    pszInput = ZEKWktReadToken(pszInput, szToken);
    if (bHasZ || bHasM)
    {
        const char *pszNext = ZEKWktReadToken(pszInput, szToken);
        if (EQUAL(szToken, "Z") || EQUAL(szToken, "M") || EQUAL(szToken, "ZM"))
            pszInput = pszNext;
    }

    ZEKRawPoint *paoPoints = nullptr;
    double *padfZ = nullptr;
    double *padfM = nullptr;
    int nMaxPoints = 0;
    ZEKErrorCode eRet = ZEKERR_NONE;

    int iGeom = 0;
    const char *pszNext = ZEKWktReadToken(pszInput, szToken);
    while ((EQUAL(szToken, "(") && iGeom == 0) ||
           (EQUAL(szToken, ",") && iGeom > 0))
    {
        iGeom++;
        const char *pszAfter = ZEKWktReadToken(pszNext, szToken);
        if (EQUAL(szToken, "EMPTY"))
        {
            ZEKPoint *poPoint = new ZEKPoint();
            eRet = addGeometryDirectly(poPoint);
            if (eRet != ZEKERR_NONE)
            {
                delete poPoint;
                break;
            }
            pszInput = pszAfter;
            pszNext = ZEKWktReadToken(pszInput, szToken);
            continue;
        }

        int nPointCount = 0;
        int nFlagsFromInput = static_cast<int>(flags);
        pszInput = ZEKWktReadPointsM(pszNext, &paoPoints, &padfZ, &padfM,
                                     &nFlagsFromInput, &nMaxPoints,
                                     &nPointCount);
        if (pszInput == nullptr || nPointCount != 1)
        {
            eRet = ZEKERR_CORRUPT_DATA;
            break;
        }
        if ((nFlagsFromInput & ZEK_G_3D) && !(flags & ZEK_G_3D))
        {
            flags |= ZEK_G_3D;
            bHasZ = TRUE;
        }
        if ((nFlagsFromInput & ZEK_G_MEASURED) && !(flags & ZEK_G_MEASURED))
        {
            flags |= ZEK_G_MEASURED;
            bHasM = TRUE;
        }

        ZEKPoint *poPoint =
            ZEKNewPointFromList(paoPoints, padfZ, padfM, 0, bHasZ, bHasM);
        eRet = addGeometryDirectly(poPoint);
        if (eRet != ZEKERR_NONE)
        {
            delete poPoint;
            break;
        }
        pszNext = ZEKWktReadToken(pszInput, szToken);
    }

    VUQFree(paoPoints);
    VUQFree(padfZ);
    VUQFree(padfM);
    if (eRet != ZEKERR_NONE)
        return eRet;
    if (!EQUAL(szToken, ")"))
        return ZEKERR_CORRUPT_DATA;

    *ppszInput = pszNext;
    return ZEKERR_NONE;
}
