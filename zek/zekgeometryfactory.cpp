/*
 * zekgeometryfactory.cpp: the geometry factory: empty geometries by type
 * code, decoding of WKB, WKT, KGF and GEOS geometries, and the arc
 * operations (circle through three points, stroking arcs into line strings,
 * elliptical arcs and the recognition of arcs in line strings), with the flat
 * functions over them.
 */
#include "zek_geometry.h"
#include "zek_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include <geos_c.h>

/* ======================================================================== */
/*      Creation                                                            */
/* ======================================================================== */

ZEKGeometry *ZEKGeometryFactory::createGeometry(ZEKwkbGeometryType eGeometryType)
{
    ZEKGeometry *poGeom = nullptr;
    switch (ZEK_GT_Flatten(eGeometryType))
    {
        case wkbPoint:
            poGeom = new (std::nothrow) ZEKPoint();
            break;
        case wkbLineString:
            poGeom = new (std::nothrow) ZEKLineString();
            break;
        case wkbPolygon:
            poGeom = new (std::nothrow) ZEKPolygon();
            break;
        case wkbGeometryCollection:
            poGeom = new (std::nothrow) ZEKGeometryCollection();
            break;
        case wkbMultiPolygon:
            poGeom = new (std::nothrow) ZEKMultiPolygon();
            break;
        case wkbMultiPoint:
            poGeom = new (std::nothrow) ZEKMultiPoint();
            break;
        case wkbMultiLineString:
            poGeom = new (std::nothrow) ZEKMultiLineString();
            break;
        case wkbLinearRing:
            poGeom = new (std::nothrow) ZEKLinearRing();
            break;
        case wkbCircularString:
            poGeom = new (std::nothrow) ZEKCircularString();
            break;
        case wkbCompoundCurve:
            poGeom = new (std::nothrow) ZEKCompoundCurve();
            break;
        case wkbCurvePolygon:
            poGeom = new (std::nothrow) ZEKCurvePolygon();
            break;
        case wkbMultiCurve:
            poGeom = new (std::nothrow) ZEKMultiCurve();
            break;
        case wkbMultiSurface:
            poGeom = new (std::nothrow) ZEKMultiSurface();
            break;
        case wkbTriangle:
            poGeom = new (std::nothrow) ZEKTriangle();
            break;
        case wkbPolyhedralSurface:
            poGeom = new (std::nothrow) ZEKPolyhedralSurface();
            break;
        case wkbTIN:
            poGeom = new (std::nothrow) ZEKTriangulatedSurface();
            break;
        default:
            break;
    }
    return poGeom;
}

void ZEKGeometryFactory::destroyGeometry(ZEKGeometry *poGeom)
{
    delete poGeom;
}

bool ZEKGeometryFactory::haveGEOS()
{
    return true;
}

namespace
{

/* Replaces a decoded geometry that has arcs by its linear form when the
 * caller asked for it. Returns null when the linear form cannot be made. */
ZEKGeometry *ZEKStrokeIfRequested(ZEKGeometry *poGeom)
{
    if (poGeom->hasCurveGeometry(FALSE) &&
        QOXTestBool(QOXGetConfigOption("ZEK_STROKE_CURVE", "FALSE")))
    {
        ZEKGeometry *poLinear = poGeom->getLinearGeometry(0, nullptr);
        delete poGeom;
        return poLinear;
    }
    return poGeom;
}

}  // namespace

/* ======================================================================== */
/*      WKB                                                                 */
/* ======================================================================== */

ZEKErrorCode ZEKGeometryFactory::createFromWkb(const void *pabyData,
                                               ZEKSpatialReference *poSR,
                                               ZEKGeometry **ppoReturn,
                                               size_t nBytes,
                                               ZEKwkbVariant eWkbVariant)
{
    size_t nBytesConsumedOutIgnored = 0;
    return createFromWkb(pabyData, poSR, ppoReturn, nBytes, eWkbVariant,
                         nBytesConsumedOutIgnored);
}

ZEKErrorCode ZEKGeometryFactory::createFromWkb(const void *pabyData,
                                               ZEKSpatialReference *poSR,
                                               ZEKGeometry **ppoReturn,
                                               size_t nBytes,
                                               ZEKwkbVariant eWkbVariant,
                                               size_t &nBytesConsumedOut)
{
    const unsigned char *pabyUCData = static_cast<const unsigned char *>(pabyData);
    nBytesConsumedOut = 0;
    *ppoReturn = nullptr;

    if (nBytes < 9)
        return ZEKERR_NOT_ENOUGH_DATA;

    /* Also accepts the ASCII digits '0' and '1' of some databases. */
    int nByteOrder = pabyUCData[0];
    if ((nByteOrder & 0x31) == nByteOrder)
        nByteOrder &= 0x1;
    if (nByteOrder != wkbXDR && nByteOrder != wkbNDR)
    {
        QOXDebug("ZEK",
                 "ZEKGeometryFactory::createFromWkb() - got corrupt data.\n"
                 "%02X%02X%02X%02X%02X%02X%02X%02X%02X",
                 pabyUCData[0], pabyUCData[1], pabyUCData[2], pabyUCData[3],
                 pabyUCData[4], pabyUCData[5], pabyUCData[6], pabyUCData[7],
                 pabyUCData[8]);
        return ZEKERR_CORRUPT_DATA;
    }

    ZEKwkbGeometryType eGeometryType = wkbUnknown;
    const ZEKErrorCode err =
        ZEKReadWKBGeometryType(pabyUCData, eWkbVariant, &eGeometryType);
    if (err != ZEKERR_NONE)
        return err;

    ZEKGeometry *poGeom = createGeometry(eGeometryType);
    if (poGeom == nullptr)
        return ZEKERR_UNSUPPORTED_GEOMETRY_TYPE;

    const ZEKErrorCode eErr = poGeom->importFromWkb(pabyUCData, nBytes,
                                                    eWkbVariant,
                                                    nBytesConsumedOut);
    if (eErr != ZEKERR_NONE)
    {
        delete poGeom;
        nBytesConsumedOut = 0;
        return eErr;
    }

    poGeom = ZEKStrokeIfRequested(poGeom);
    if (poGeom == nullptr)
    {
        nBytesConsumedOut = 0;
        return ZEKERR_FAILURE;
    }

    poGeom->assignSpatialReference(poSR);
    *ppoReturn = poGeom;
    return ZEKERR_NONE;
}

/* ======================================================================== */
/*      WKT                                                                 */
/* ======================================================================== */

ZEKErrorCode ZEKGeometryFactory::createFromWkt(const char **ppszData,
                                               ZEKSpatialReference *poSR,
                                               ZEKGeometry **ppoReturn)
{
    *ppoReturn = nullptr;
    const char *pszInput = *ppszData;

    char szToken[ZEK_WKT_TOKEN_MAX] = {};
    if (ZEKWktReadToken(pszInput, szToken) == nullptr || szToken[0] == '\0')
        return ZEKERR_CORRUPT_DATA;

    /* A token that begins with a keyword selects it, so that "POINTZM" and
     * kin reach the point reader. The order matters. */
    static const struct
    {
        const char *pszKeyword;
        ZEKwkbGeometryType eType;
    } asKeywords[] = {
        {"POINT", wkbPoint},
        {"LINESTRING", wkbLineString},
        {"POLYGON", wkbPolygon},
        {"TRIANGLE", wkbTriangle},
        {"GEOMETRYCOLLECTION", wkbGeometryCollection},
        {"MULTIPOLYGON", wkbMultiPolygon},
        {"MULTIPOINT", wkbMultiPoint},
        {"MULTILINESTRING", wkbMultiLineString},
        {"CIRCULARSTRING", wkbCircularString},
        {"COMPOUNDCURVE", wkbCompoundCurve},
        {"CURVEPOLYGON", wkbCurvePolygon},
        {"MULTICURVE", wkbMultiCurve},
        {"MULTISURFACE", wkbMultiSurface},
        {"POLYHEDRALSURFACE", wkbPolyhedralSurface},
        {"TIN", wkbTIN},
    };

    ZEKGeometry *poGeom = nullptr;
    for (const auto &sKeyword : asKeywords)
    {
        if (STARTS_WITH_CI(szToken, sKeyword.pszKeyword))
        {
            poGeom = createGeometry(sKeyword.eType);
            break;
        }
    }
    if (poGeom == nullptr)
        return ZEKERR_UNSUPPORTED_GEOMETRY_TYPE;

    /* The class reads from the keyword on. */
    const ZEKErrorCode eErr = poGeom->importFromWkt(&pszInput);
    if (eErr != ZEKERR_NONE)
    {
        delete poGeom;
        return eErr;
    }

    poGeom = ZEKStrokeIfRequested(poGeom);
    if (poGeom == nullptr)
        return ZEKERR_FAILURE;

    poGeom->assignSpatialReference(poSR);
    *ppoReturn = poGeom;
    *ppszData = pszInput;
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKGeometryFactory::createFromWkt(const char *pszText,
                                               ZEKSpatialReference *poSR,
                                               ZEKGeometry **ppoReturn)
{
    return createFromWkt(&pszText, poSR, ppoReturn);
}

ZEKErrorCode ZEKGeometryFactory::createFromWkt(char **ppszData,
                                               ZEKSpatialReference *poSR,
                                               ZEKGeometry **ppoReturn)
{
    const char *pszInput = *ppszData;
    const ZEKErrorCode eErr = createFromWkt(&pszInput, poSR, ppoReturn);
    *ppszData = const_cast<char *>(pszInput);
    return eErr;
}

/* ======================================================================== */
/*      KGF                                                                 */
/* ======================================================================== */

namespace
{

constexpr int ZEK_KGF_MAX_RECURSION = 32;
constexpr int ZEK_KGF_MAX_COUNT = 536870911;

int32_t ZEKKgfReadInt32(const unsigned char *pabyData)
{
    int32_t nVal;
    memcpy(&nVal, pabyData, 4);
    QOX_LSBPTR32(&nVal);
    return nVal;
}

double ZEKKgfReadDouble(const unsigned char *pabyData)
{
    double dfVal;
    memcpy(&dfVal, pabyData, 8);
    QOX_LSBPTR64(&dfVal);
    return dfVal;
}

/* Fills the curve from nCount tuples of nTupleSize doubles; a tuple of three
 * or four values gives a 3D vertex whose Z is the third value. */
void ZEKKgfFillCurve(ZEKSimpleCurve *poCurve, const unsigned char *pabyData,
                     int nCount, int nTupleSize)
{
    poCurve->setNumPoints(nCount, FALSE);
    if (poCurve->getNumPoints() < nCount)
        return;
    for (int i = 0; i < nCount; ++i)
    {
        const unsigned char *pabyTuple =
            pabyData + static_cast<size_t>(i) * 8 * nTupleSize;
        const double dfX = ZEKKgfReadDouble(pabyTuple);
        const double dfY = ZEKKgfReadDouble(pabyTuple + 8);
        if (nTupleSize == 2)
            poCurve->setPoint(i, dfX, dfY);
        else
            poCurve->setPoint(i, dfX, dfY, ZEKKgfReadDouble(pabyTuple + 16));
    }
}

}  // namespace

ZEKErrorCode ZEKGeometryFactory::createFromKgf(const void *pabyData,
                                               ZEKSpatialReference *poSR,
                                               ZEKGeometry **ppoReturn,
                                               int nBytes,
                                               int *pnBytesConsumed)
{
    return createFromKgfInternal(static_cast<const unsigned char *>(pabyData),
                                 poSR, ppoReturn, nBytes, pnBytesConsumed, 0);
}

ZEKErrorCode ZEKGeometryFactory::createFromKgfInternal(
    const unsigned char *pabyData, ZEKSpatialReference *poSR,
    ZEKGeometry **ppoReturn, int nBytes, int *pnBytesConsumed, int nRecLevel)
{
    if (nRecLevel == ZEK_KGF_MAX_RECURSION)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Too many recursion levels (%d) while parsing KGF geometry.",
                 nRecLevel);
        return ZEKERR_CORRUPT_DATA;
    }

    *ppoReturn = nullptr;
    if (nBytes < 4)
        return ZEKERR_NOT_ENOUGH_DATA;

    const int32_t nGType = ZEKKgfReadInt32(pabyData);
    if (nGType < 0 || nGType > 13)
        return ZEKERR_UNSUPPORTED_GEOMETRY_TYPE;

    int nTupleSize = 0;
    if (nGType == 1 || nGType == 2 || nGType == 3)
    {
        if (nBytes < 8)
            return ZEKERR_NOT_ENOUGH_DATA;
        const int32_t nDimension = ZEKKgfReadInt32(pabyData + 4);
        if (nDimension < 0 || nDimension > 3)
            return ZEKERR_CORRUPT_DATA;
        nTupleSize = 2 + ((nDimension & 1) ? 1 : 0) + ((nDimension & 2) ? 1 : 0);
    }

    if (nGType == 0)
    {
        if (pnBytesConsumed != nullptr)
            *pnBytesConsumed = 4;
        return ZEKERR_NONE;
    }

    /* Sizes are computed in 64 bits: counts up to the limits times the tuple
     * size exceed 32 bits. */
    const int64_t nAvailable = nBytes;
    const int nMaxPointCount = INT_MAX / (8 * std::max(nTupleSize, 1));
    ZEKGeometry *poGeom = nullptr;
    int64_t nBytesUsed = 0;

    if (nGType == 1)
    {
        if (nAvailable < 8 + 8 * nTupleSize)
            return ZEKERR_NOT_ENOUGH_DATA;
        const double dfX = ZEKKgfReadDouble(pabyData + 8);
        const double dfY = ZEKKgfReadDouble(pabyData + 16);
        if (nTupleSize == 2)
            poGeom = new ZEKPoint(dfX, dfY);
        else
            poGeom = new ZEKPoint(dfX, dfY, ZEKKgfReadDouble(pabyData + 24));
        nBytesUsed = 8 + 8 * nTupleSize;
    }
    else if (nGType == 2)
    {
        if (nAvailable < 12)
            return ZEKERR_NOT_ENOUGH_DATA;
        const int32_t nPointCount = ZEKKgfReadInt32(pabyData + 8);
        if (nPointCount < 0 || nPointCount > nMaxPointCount)
            return ZEKERR_CORRUPT_DATA;
        const int64_t nDataSize =
            static_cast<int64_t>(8) * nTupleSize * nPointCount;
        if (nAvailable - 12 < nDataSize)
            return ZEKERR_NOT_ENOUGH_DATA;
        auto poLS = std::make_unique<ZEKLineString>();
        ZEKKgfFillCurve(poLS.get(), pabyData + 12, nPointCount, nTupleSize);
        if (poLS->getNumPoints() < nPointCount)
            return ZEKERR_NOT_ENOUGH_MEMORY;
        poGeom = poLS.release();
        nBytesUsed = 12 + nDataSize;
    }
    else if (nGType == 3)
    {
        if (nAvailable < 12)
            return ZEKERR_NOT_ENOUGH_DATA;
        const int32_t nRingCount = ZEKKgfReadInt32(pabyData + 8);
        if (nRingCount < 0 || nRingCount > ZEK_KGF_MAX_COUNT)
            return ZEKERR_CORRUPT_DATA;
        if (nAvailable - 12 < static_cast<int64_t>(4) * nRingCount)
            return ZEKERR_NOT_ENOUGH_DATA;

        auto poPoly = std::make_unique<ZEKPolygon>();
        int64_t nOffset = 12;
        for (int iRing = 0; iRing < nRingCount; ++iRing)
        {
            if (nAvailable - nOffset < 4)
                return ZEKERR_NOT_ENOUGH_DATA;
            const int32_t nPointCount =
                ZEKKgfReadInt32(pabyData + static_cast<size_t>(nOffset));
            if (nPointCount < 0 || nPointCount > nMaxPointCount)
                return ZEKERR_CORRUPT_DATA;
            nOffset += 4;
            const int64_t nDataSize =
                static_cast<int64_t>(8) * nTupleSize * nPointCount;
            if (nAvailable - nOffset < nDataSize)
                return ZEKERR_NOT_ENOUGH_DATA;
            auto poRing = std::make_unique<ZEKLinearRing>();
            ZEKKgfFillCurve(poRing.get(),
                            pabyData + static_cast<size_t>(nOffset),
                            nPointCount, nTupleSize);
            if (poRing->getNumPoints() < nPointCount)
                return ZEKERR_NOT_ENOUGH_MEMORY;
            const ZEKErrorCode eErr = poPoly->addRingDirectly(poRing.get());
            if (eErr != ZEKERR_NONE)
                return eErr;
            poRing.release();
            nOffset += nDataSize;
        }
        poGeom = poPoly.release();
        nBytesUsed = nOffset;
    }
    else if (nGType >= 4 && nGType <= 7)
    {
        if (nAvailable < 8)
            return ZEKERR_NOT_ENOUGH_DATA;
        const int32_t nMemberCount = ZEKKgfReadInt32(pabyData + 4);
        if (nMemberCount < 0 || nMemberCount > ZEK_KGF_MAX_COUNT)
            return ZEKERR_CORRUPT_DATA;
        if (nAvailable - 8 < static_cast<int64_t>(4) * nMemberCount)
            return ZEKERR_NOT_ENOUGH_DATA;

        std::unique_ptr<ZEKGeometryCollection> poColl;
        if (nGType == 4)
            poColl = std::make_unique<ZEKMultiPoint>();
        else if (nGType == 5)
            poColl = std::make_unique<ZEKMultiLineString>();
        else if (nGType == 6)
            poColl = std::make_unique<ZEKMultiPolygon>();
        else
            poColl = std::make_unique<ZEKGeometryCollection>();

        int64_t nOffset = 8;
        for (int iMember = 0; iMember < nMemberCount; ++iMember)
        {
            ZEKGeometry *poMember = nullptr;
            int nMemberBytes = 0;
            const ZEKErrorCode eErr = createFromKgfInternal(
                pabyData + static_cast<size_t>(nOffset), poSR, &poMember,
                static_cast<int>(nAvailable - nOffset), &nMemberBytes,
                nRecLevel + 1);
            if (eErr != ZEKERR_NONE)
                return eErr;
            if (poMember != nullptr)
            {
                const ZEKErrorCode eAddErr =
                    poColl->addGeometryDirectly(poMember);
                if (eAddErr != ZEKERR_NONE)
                {
                    delete poMember;
                    return eAddErr;
                }
            }
            nOffset += nMemberBytes;
        }
        poGeom = poColl.release();
        nBytesUsed = nOffset;
    }
    else
    {
        return ZEKERR_UNSUPPORTED_GEOMETRY_TYPE;
    }

    if (poSR != nullptr)
        poGeom->assignSpatialReference(poSR);
    *ppoReturn = poGeom;
    if (pnBytesConsumed != nullptr)
        *pnBytesConsumed = static_cast<int>(nBytesUsed);
    return ZEKERR_NONE;
}

/* ======================================================================== */
/*      GEOS                                                                */
/* ======================================================================== */

ZEKGeometry *ZEKGeometryFactory::createFromGEOS(GEOSContextHandle_t hGEOSCtxt,
                                                GEOSGeometry *hGeosGeom)
{
    /* WKB cannot carry an empty point. */
    if (GEOSGeomTypeId_r(hGEOSCtxt, hGeosGeom) == GEOS_POINT &&
        GEOSisEmpty_r(hGEOSCtxt, hGeosGeom) == 1)
        return new ZEKPoint();

    const int nCoordDim =
        GEOSGeom_getCoordinateDimension_r(hGEOSCtxt, hGeosGeom);
    GEOSWKBWriter *hWKBWriter = GEOSWKBWriter_create_r(hGEOSCtxt);
    if (hWKBWriter == nullptr)
        return nullptr;
    GEOSWKBWriter_setOutputDimension_r(hGEOSCtxt, hWKBWriter, nCoordDim);
    size_t nSize = 0;
    unsigned char *pabyBuf =
        GEOSWKBWriter_write_r(hGEOSCtxt, hWKBWriter, hGeosGeom, &nSize);
    GEOSWKBWriter_destroy_r(hGEOSCtxt, hWKBWriter);

    if (pabyBuf == nullptr || nSize == 0)
    {
        if (pabyBuf != nullptr)
            GEOSFree_r(hGEOSCtxt, pabyBuf);
        return nullptr;
    }

    ZEKGeometry *poGeometry = nullptr;
    size_t nBytesConsumed = 0;
    if (createFromWkb(pabyBuf, nullptr, &poGeometry, nSize, wkbVariantOldOgc,
                      nBytesConsumed) != ZEKERR_NONE)
        poGeometry = nullptr;
    GEOSFree_r(hGEOSCtxt, pabyBuf);
    return poGeometry;
}

/* ======================================================================== */
/*      Arcs                                                                */
/* ======================================================================== */

int ZEKGeometryFactory::GetCurveParameters(double x0, double y0, double x1,
                                           double y1, double x2, double y2,
                                           double &R, double &cx, double &cy,
                                           double &alpha0, double &alpha1,
                                           double &alpha2)
{
    if (std::isnan(x0) || std::isnan(y0) || std::isnan(x1) || std::isnan(y1) ||
        std::isnan(x2) || std::isnan(y2))
        return FALSE;

    /* Full circle: the middle point is diametrically opposite. */
    if (x0 == x2 && y0 == y2)
    {
        if (x0 != x1 || y0 != y1)
        {
            cx = (x0 + x1) / 2;
            cy = (y0 + y1) / 2;
            R = sqrt((cx - x0) * (cx - x0) + (cy - y0) * (cy - y0));
            alpha0 = atan2(y0 - cy, x0 - cx);
            alpha1 = alpha0 + M_PI;
            alpha2 = alpha0 + 2 * M_PI;
            return TRUE;
        }
        return FALSE;
    }

    /* The differences are scaled to about 1 so that the determinant test
     * does not depend on the magnitude of the coordinates. */
    double dx01 = x1 - x0;
    double dy01 = y1 - y0;
    double dx12 = x2 - x1;
    double dy12 = y2 - y1;
    const double dfScale =
        std::max(std::max(fabs(dx01), fabs(dy01)),
                 std::max(fabs(dx12), fabs(dy12)));
    const double dfInvScale = 1.0 / dfScale;
    dx01 *= dfInvScale;
    dy01 *= dfInvScale;
    dx12 *= dfInvScale;
    dy12 *= dfInvScale;

    const double det = dx01 * dy12 - dx12 * dy01;
    if (fabs(det) < 1.0e-8 || std::isnan(det))
        return FALSE;

    const double x01_mid = (x0 + x1) * dfInvScale;
    const double x12_mid = (x1 + x2) * dfInvScale;
    const double y01_mid = (y0 + y1) * dfInvScale;
    const double y12_mid = (y1 + y2) * dfInvScale;
    const double c01 = dx01 * x01_mid + dy01 * y01_mid;
    const double c12 = dx12 * x12_mid + dy12 * y12_mid;
    cx = (c01 * dy12 - c12 * dy01) * (dfScale / 2) / det;
    cy = (c12 * dx01 - c01 * dx12) * (dfScale / 2) / det;

    alpha0 = atan2((y0 - cy) * dfInvScale, (x0 - cx) * dfInvScale);
    alpha1 = atan2((y1 - cy) * dfInvScale, (x1 - cx) * dfInvScale);
    alpha2 = atan2((y2 - cy) * dfInvScale, (x2 - cx) * dfInvScale);
    R = sqrt((cx - x0) * (cx - x0) + (cy - y0) * (cy - y0));

    /* Unwrap the angles in the direction of travel. */
    if (det < 0)
    {
        if (alpha1 > alpha0)
            alpha1 -= 2 * M_PI;
        if (alpha2 > alpha1)
            alpha2 -= 2 * M_PI;
    }
    else
    {
        if (alpha1 < alpha0)
            alpha1 += 2 * M_PI;
        if (alpha2 < alpha1)
            alpha2 += 2 * M_PI;
    }
    return TRUE;
}

namespace
{

/* Threshold below which the hidden ratio is not used: 0 and all ones mean
 * "no ratio". */
constexpr uint32_t ZEK_NO_RATIO_ALL_ONES = 0xFFFFFFFFU;
/* 2^32 - 2: the denominator of the hidden ratio. */
constexpr double ZEK_RATIO_SCALE = 4294967294.0;
/* Smallest arc step: 0.01 degree. */
constexpr double ZEK_MIN_ARC_STEP_RADIANS = 0.00017453292519943296;

/* Appends the vertices strictly between two angles. The sign of the step
 * gives the direction. With stealth constraints the number of steps is odd
 * and at least 7, so that the vertices pair up for the hidden ratio. */
void ZEKGeometryFactoryStrokeArc(ZEKLineString *poLine, double cx, double cy,
                                 double R, double z0, double z1, int bHasZ,
                                 double alpha0, double alpha1, double dfStep,
                                 int bStealthConstraints)
{
    const double dfSteps = fabs((alpha1 - alpha0) / dfStep) + 0.5;
    if (dfSteps >= static_cast<double>(INT_MAX) ||
        dfSteps <= static_cast<double>(INT_MIN) || std::isnan(dfSteps))
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "ZEKGeometryFactoryStrokeArc: bogus steps: %lf %lf %lf %lf",
                 alpha0, alpha1, dfStep, dfSteps);
        return;
    }

    int nSteps = static_cast<int>(dfSteps);
    if (bStealthConstraints)
    {
        if (nSteps < 7)
            nSteps = 7;
        else
            nSteps = ((nSteps - 6) / 2) * 2 + 7;
    }
    else if (nSteps < 4)
    {
        nSteps = 4;
    }

    const double dfSign = dfStep > 0 ? 1.0 : -1.0;
    dfStep = fabs((alpha1 - alpha0) / nSteps) * dfSign;

    for (double alpha = alpha0 + dfStep; (alpha - alpha1) * dfSign < -1e-8;
         alpha += dfStep)
    {
        const double dfX = cx + R * cos(alpha);
        const double dfY = cy + R * sin(alpha);
        if (bHasZ)
        {
            const double z =
                z0 + (z1 - z0) * (alpha - alpha0) / (alpha1 - alpha0);
            poLine->addPoint(dfX, dfY, z);
        }
        else
        {
            poLine->addPoint(dfX, dfY);
        }
    }
}

/* The 16-bit value hidden in the lowest bytes of the X and Y doubles. */
uint32_t ZEKGetHiddenValue(double dfX, double dfY)
{
    uint64_t nX;
    uint64_t nY;
    memcpy(&nX, &dfX, 8);
    memcpy(&nY, &dfY, 8);
    return static_cast<uint32_t>(nX & 0xFF) |
           (static_cast<uint32_t>(nY & 0xFF) << 8);
}

void ZEKHideValue(ZEKLineString *poLS, int iPoint, uint32_t nValue)
{
    double dfX = poLS->getX(iPoint);
    double dfY = poLS->getY(iPoint);
    uint64_t nX;
    uint64_t nY;
    memcpy(&nX, &dfX, 8);
    memcpy(&nY, &dfY, 8);
    nX = (nX & ~static_cast<uint64_t>(0xFF)) | (nValue & 0xFF);
    nY = (nY & ~static_cast<uint64_t>(0xFF)) | ((nValue >> 8) & 0xFF);
    memcpy(&dfX, &nX, 8);
    memcpy(&dfY, &nY, 8);
    poLS->setPoint(iPoint, dfX, dfY);
}

uint32_t ZEKGetHiddenValueOfVertex(const ZEKLineString *poLS, int iPoint)
{
    return ZEKGetHiddenValue(poLS->getX(iPoint), poLS->getY(iPoint));
}

double ZEKArcStepSizeOption()
{
    return QOXAtofM(QOXGetConfigOption("ZEK_ARC_STEPSIZE", "4"));
}

}  // namespace

ZEKLineString *ZEKGeometryFactory::curveToLineString(
    double x0, double y0, double z0, double x1, double y1, double z1,
    double x2, double y2, double z2, int bHasZ,
    double dfMaxAngleStepSizeDegrees, QSLConstList papszOptions)
{
    /* Every arc is stroked from its lexicographically larger end, so that an
     * arc gives the same vertices in either direction. */
    if (x0 < x2 || (x0 == x2 && y0 < y2))
    {
        ZEKLineString *poLS =
            curveToLineString(x2, y2, z2, x1, y1, z1, x0, y0, z0, bHasZ,
                              dfMaxAngleStepSizeDegrees, papszOptions);
        poLS->reversePoints();
        return poLS;
    }

    double R = 0.0;
    double cx = 0.0;
    double cy = 0.0;
    double alpha0 = 0.0;
    double alpha1 = 0.0;
    double alpha2 = 0.0;

    ZEKLineString *poLine = new ZEKLineString();
    const bool bIsArc = GetCurveParameters(x0, y0, x1, y1, x2, y2, R, cx, cy,
                                           alpha0, alpha1, alpha2) != 0;
    if (!bIsArc)
    {
        R = cx = cy = alpha0 = alpha1 = alpha2 = 0.0;
    }

    if (dfMaxAngleStepSizeDegrees < 1e-6)
        dfMaxAngleStepSizeDegrees = ZEKArcStepSizeOption();

    double dfStep = dfMaxAngleStepSizeDegrees / 180 * M_PI;
    if (dfStep <= ZEK_MIN_ARC_STEP_RADIANS)
    {
        QOXDebug("ZEK", "Too small arc step size: limiting to 0.01 degree.");
        dfStep = ZEK_MIN_ARC_STEP_RADIANS;
    }

    if (bHasZ)
        poLine->addPoint(x0, y0, z0);
    else
        poLine->addPoint(x0, y0);

    bool bAddIntermediatePoint = false;
    bool bStealth = true;
    for (QSLConstList papszIter = papszOptions;
         papszIter != nullptr && *papszIter != nullptr; ++papszIter)
    {
        char *pszKey = nullptr;
        const char *pszValue = QOXParseNameValue(*papszIter, &pszKey);
        if (pszKey != nullptr && EQUAL(pszKey, "ADD_INTERMEDIATE_POINT"))
        {
            if (EQUAL(pszValue, "YES") || EQUAL(pszValue, "TRUE") ||
                EQUAL(pszValue, "ON"))
            {
                bAddIntermediatePoint = true;
                bStealth = false;
            }
            else if (EQUAL(pszValue, "NO") || EQUAL(pszValue, "FALSE") ||
                     EQUAL(pszValue, "OFF"))
            {
                bAddIntermediatePoint = false;
                bStealth = false;
            }
            /* "STEALTH" and other values keep the defaults. */
        }
        else
        {
            QOXError(QE_Warning, QOXE_Unsupported, "Unsupported option: %s",
                     *papszIter);
        }
        VUQFree(pszKey);
    }

    if (alpha1 < alpha0)
        dfStep = -dfStep;

    if (!bIsArc || bAddIntermediatePoint)
    {
        ZEKGeometryFactoryStrokeArc(poLine, cx, cy, R, z0, z1, bHasZ, alpha0,
                                    alpha1, dfStep, FALSE);
        if (bHasZ)
            poLine->addPoint(x1, y1, z1);
        else
            poLine->addPoint(x1, y1);
        ZEKGeometryFactoryStrokeArc(poLine, cx, cy, R, z1, z2, bHasZ, alpha1,
                                    alpha2, dfStep, FALSE);
    }
    else
    {
        ZEKGeometryFactoryStrokeArc(poLine, cx, cy, R, z0, z2, bHasZ, alpha0,
                                    alpha2, dfStep, bStealth);

        if (bStealth && poLine->getNumPoints() > 6)
        {
            /* Where the middle point lies along the arc, as a 32-bit ratio
             * hidden in the lowest bytes of the vertices: the first pair
             * carries it low word first, the last pair high word first, the
             * others all ones, so that recognition can find both ends. */
            double dfAlphaRatio =
                0.5 + ZEK_RATIO_SCALE * (alpha1 - alpha0) / (alpha2 - alpha0);
            if (dfAlphaRatio < 0.0)
            {
                QOXError(QE_Warning, QOXE_Generic, "AlphaRation < 0: %lf",
                         dfAlphaRatio);
                dfAlphaRatio = -dfAlphaRatio;
            }
            if (!(dfAlphaRatio < 4294967295.0))
            {
                QOXError(QE_Warning, QOXE_Generic, "AlphaRatio too large: %lf",
                         dfAlphaRatio);
                dfAlphaRatio = 4294967295.0;
            }
            const uint32_t nAlphaRatio = static_cast<uint32_t>(dfAlphaRatio);
            const uint32_t nAlphaRatioLow = nAlphaRatio & 0xFFFF;
            const uint32_t nAlphaRatioHigh = nAlphaRatio >> 16;

            const int nPointCount = poLine->getNumPoints();
            for (int i = 1; i + 1 < nPointCount; i += 2)
            {
                uint32_t nVal1 = 0xFFFF;
                uint32_t nVal2 = 0xFFFF;
                if (i == 1)
                {
                    nVal1 = nAlphaRatioLow;
                    nVal2 = nAlphaRatioHigh;
                }
                else if (i + 2 == nPointCount)
                {
                    nVal1 = nAlphaRatioHigh;
                    nVal2 = nAlphaRatioLow;
                }
                ZEKHideValue(poLine, i, nVal1);
                ZEKHideValue(poLine, i + 1, nVal2);
            }
        }
    }

    if (bHasZ)
        poLine->addPoint(x2, y2, z2);
    else
        poLine->addPoint(x2, y2);

    return poLine;
}

ZEKGeometry *ZEKGeometryFactory::approximateArcAngles(
    double dfCenterX, double dfCenterY, double dfZ, double dfPrimaryRadius,
    double dfSecondaryRadius, double dfRotation, double dfStartAngle,
    double dfEndAngle, double dfMaxAngleStepSizeDegrees, bool bUseMaxGap)
{
    auto poLine = std::make_unique<ZEKLineString>();
    const double dfRotationRadians = dfRotation * M_PI / 180.0;

    if (dfMaxAngleStepSizeDegrees < 1e-6)
        dfMaxAngleStepSizeDegrees = ZEKArcStepSizeOption();

    double dfMaxGap = 0.0;
    if (bUseMaxGap)
        dfMaxGap = QOXAtofM(QOXGetConfigOption("ZEK_ARC_MAX_GAP", "0"));

    const bool bIsFullCircle = fabs(dfEndAngle - dfStartAngle) == 360.0;

    /* Angles grow clockwise in this convention. */
    dfStartAngle *= -1;
    dfEndAngle *= -1;

    /* A step that would need more vertices than a curve can hold is
     * refused rather than overflowing the count. */
    const double dfVertexCount =
        std::max(2.0, ceil(fabs(dfEndAngle - dfStartAngle) /
                           dfMaxAngleStepSizeDegrees) +
                          1);
    if (!(dfVertexCount < 134217727.0))
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 "Too many points in arc approximation: %lf", dfVertexCount);
        return poLine.release();
    }
    int nVertexCount = static_cast<int>(dfVertexCount);
    const double dfSlice = (dfEndAngle - dfStartAngle) / (nVertexCount - 1);

    if (bIsFullCircle)
        nVertexCount--;

    double dfLastX = 0.0;
    double dfLastY = 0.0;
    for (int iPoint = 0; iPoint < nVertexCount; iPoint++)
    {
        const double dfAngleOnEllipse =
            (dfStartAngle + iPoint * dfSlice) * M_PI / 180.0;
        const double dfEllipseX = cos(dfAngleOnEllipse) * dfPrimaryRadius;
        const double dfEllipseY = sin(dfAngleOnEllipse) * dfSecondaryRadius;

        if (iPoint > 0 && dfMaxGap > 0.0)
        {
            const double dfDistFromLast =
                sqrt((dfLastX - dfEllipseX) * (dfLastX - dfEllipseX) +
                     (dfLastY - dfEllipseY) * (dfLastY - dfEllipseY));
            if (dfDistFromLast > dfMaxGap)
            {
                const double dfAddPoints = dfDistFromLast / dfMaxGap;
                if (!(static_cast<double>(poLine->getNumPoints()) +
                          dfAddPoints <
                      134217727.0))
                {
                    QOXError(QE_Failure, QOXE_BadArgument,
                             "Too many points in arc approximation: %lf",
                             dfAddPoints);
                    poLine->empty();
                    return poLine.release();
                }
                const int nAddPoints = static_cast<int>(dfAddPoints);
                const double dfAddSlice = dfSlice / (nAddPoints + 1);
                for (int iAddPoint = 0; iAddPoint < nAddPoints; iAddPoint++)
                {
                    const double dfAddAngleOnEllipse =
                        (dfStartAngle + (iPoint - 1) * dfSlice +
                         (iAddPoint + 1) * dfAddSlice) *
                        (M_PI / 180.0);
                    poLine->addPoint(cos(dfAddAngleOnEllipse) * dfPrimaryRadius,
                                     sin(dfAddAngleOnEllipse) *
                                         dfSecondaryRadius,
                                     dfZ);
                }
            }
        }

        poLine->addPoint(dfEllipseX, dfEllipseY, dfZ);
        dfLastX = dfEllipseX;
        dfLastY = dfEllipseY;
    }

    /* Rotation and translation to the centre. */
    const double dfCos = cos(dfRotationRadians);
    const double dfSin = sin(dfRotationRadians);
    const int nPoints = poLine->getNumPoints();
    for (int i = 0; i < nPoints; i++)
    {
        const double dfEllipseX = poLine->getX(i);
        const double dfEllipseY = poLine->getY(i);
        const double dfArcX =
            dfCenterX + dfEllipseX * dfCos + dfEllipseY * dfSin;
        const double dfArcY =
            dfCenterY - dfEllipseX * dfSin + dfEllipseY * dfCos;
        poLine->setPoint(i, dfArcX, dfArcY, dfZ);
    }

    if (bIsFullCircle && nPoints > 0)
    {
        ZEKPoint oPoint;
        poLine->getPoint(0, &oPoint);
        poLine->addPoint(&oPoint);
    }

    return poLine.release();
}

/* ------------------------------------------------------------------------ */
/*      Arc recognition                                                     */
/* ------------------------------------------------------------------------ */

namespace
{

/* Whether two vertices agree within 1e-8 relative to the larger of 1 and
 * the second one's magnitude (t of 0 compares exactly). */
bool ZEKRepeatsVertex(double dfLastX, double dfLastY, double dfX, double dfY,
                      double dfTol)
{
    return !(fabs(dfLastX - dfX) > dfTol || fabs(dfLastY - dfY) > dfTol);
}

double ZEKRelativeTolerance(double dfX, double dfY)
{
    return 1e-8 * std::max(std::max(1.0, fabs(dfX)), fabs(dfY));
}

/* Appends a recognised piece to the compound curve. Input vertices that
 * repeat within the recognition tolerance may leave two pieces a hair apart,
 * more than the compound curve's joint tolerance allows: the piece then
 * starts exactly where the previous one ends. */
void ZEKAddPiece(ZEKCompoundCurve *&poCC, ZEKSimpleCurve *poPiece)
{
    if (poCC == nullptr)
        poCC = new ZEKCompoundCurve();
    if (poCC->getNumCurves() > 0 && poPiece->getNumPoints() > 0)
    {
        ZEKPoint oEnd;
        poCC->EndPoint(&oEnd);
        const double dfX = poPiece->getX(0);
        const double dfY = poPiece->getY(0);
        if ((dfX != oEnd.getX() || dfY != oEnd.getY()) &&
            ZEKRepeatsVertex(oEnd.getX(), oEnd.getY(), dfX, dfY,
                             ZEKRelativeTolerance(dfX, dfY)))
        {
            poPiece->setPoint(0, &oEnd);
        }
    }
    if (poCC->addCurveDirectly(poPiece, 1e-14) != ZEKERR_NONE)
        delete poPiece;
}

/* Normalises an angle around alpha0 in the direction of the arc. */
double ZEKNormaliseAngle(double dfAngle, double alpha0, bool bIncreasing)
{
    if (std::isnan(dfAngle))
        return dfAngle;
    if (bIncreasing)
    {
        while (dfAngle <= alpha0 + 1e-8)
            dfAngle += 2 * M_PI;
    }
    else
    {
        while (dfAngle >= alpha0 - 1e-8)
            dfAngle -= 2 * M_PI;
    }
    return dfAngle;
}

bool ZEKNearInteger(double dfVal, double dfTol)
{
    return fabs(dfVal - floor(dfVal + 0.5)) < dfTol;
}

/* Looks for an arc starting at vertex i. Returns -1 when there is none, the
 * index of the arc's end vertex (which may start the next arc), or -2 when
 * the arc reaches the line's last vertex. */
int ZEKDetectArc(const ZEKLineString *poLS, int i, ZEKCompoundCurve *&poCC,
                 ZEKCircularString *&poCS, ZEKLineString *&poLSNew)
{
    const int nPoints = poLS->getNumPoints();
    if (i + 3 >= nPoints)
        return -1;

    ZEKPoint p0;
    poLS->getPoint(i, &p0);
    const double x0 = poLS->getX(i);
    const double y0 = poLS->getY(i);

    double R_1 = 0.0;
    double cx_1 = 0.0;
    double cy_1 = 0.0;
    double alpha0_1 = 0.0;
    double alpha1_1 = 0.0;
    double alpha2_1 = 0.0;
    if (!ZEKGeometryFactory::GetCurveParameters(
            x0, y0, poLS->getX(i + 1), poLS->getY(i + 1), poLS->getX(i + 2),
            poLS->getY(i + 2), R_1, cx_1, cy_1, alpha0_1, alpha1_1,
            alpha2_1) ||
        fabs(alpha2_1 - alpha0_1) >= 2.0 * 20.0 / 180.0 * M_PI)
    {
        return -1;
    }

    const double dfDeltaAlpha10 = alpha1_1 - alpha0_1;
    const double dfDeltaAlpha21 = alpha2_1 - alpha1_1;
    const double dfMaxDeltaAlpha =
        std::max(fabs(dfDeltaAlpha10), fabs(dfDeltaAlpha21));
    const bool bInitialConstantStep =
        (fabs(dfDeltaAlpha10 - dfDeltaAlpha21) / dfMaxDeltaAlpha) < 1.0e-4;
    const double dfDeltaEpsilon = bInitialConstantStep
                                      ? dfMaxDeltaAlpha * 1e-4
                                      : dfMaxDeltaAlpha / 10;
    const bool bIncreasing = alpha0_1 < alpha1_1;

    const double dfScale = pow(
        10.0,
        ceil(log10(std::max(std::max(1.0, R_1),
                            std::max(fabs(cx_1), fabs(cy_1))))));

    const uint32_t nAlphaRatioRef =
        ZEKGetHiddenValueOfVertex(poLS, i + 1) |
        (ZEKGetHiddenValueOfVertex(poLS, i + 2) << 16);
    bool bValidAlphaRatio = nAlphaRatioRef > 0 &&
                            nAlphaRatioRef < ZEK_NO_RATIO_ALL_ONES;
    int nCountValidAlphaRatio = 1;
    bool bFoundFFFFFFFFPattern = false;
    bool bFoundReversedAlphaRatioRef = false;

    double dfLastValidAlpha = alpha2_1;
    double dfLastLogRelDiff = 0;
    int iMidPoint = -1;

    int j = i + 1;
    for (; j + 2 < nPoints; j++)
    {
        double R_2 = 0.0;
        double cx_2 = 0.0;
        double cy_2 = 0.0;
        double alpha0_2 = 0.0;
        double alpha1_2 = 0.0;
        double alpha2_2 = 0.0;
        if (!ZEKGeometryFactory::GetCurveParameters(
                poLS->getX(j), poLS->getY(j), poLS->getX(j + 1),
                poLS->getY(j + 1), poLS->getX(j + 2), poLS->getY(j + 2), R_2,
                cx_2, cy_2, alpha0_2, alpha1_2, alpha2_2))
        {
            break;
        }

        const double dfRelDiffR = fabs(R_1 - R_2) / dfScale;
        const double dfRelDiffCx = fabs(cx_1 - cx_2) / dfScale;
        const double dfRelDiffCy = fabs(cy_1 - cy_2) / dfScale;
        if (dfRelDiffR > 1.0e-6 && dfRelDiffCx > 1.0e-6 && dfRelDiffCy > 1.0e-6)
            break;

        /* The winding turned. */
        if ((alpha1_2 - alpha0_2) * dfDeltaAlpha10 < 0.0)
            break;

        /* A sharp loss of agreement between consecutive circles: the run of
         * exact arc vertices ended. */
        if (dfRelDiffR > 0.0 && dfRelDiffCx > 0.0 && dfRelDiffCy > 0.0)
        {
            const double dfLogRelDiff =
                std::min(std::min(fabs(log10(dfRelDiffR)),
                                  fabs(log10(dfRelDiffCx))),
                         fabs(log10(dfRelDiffCy)));
            if (dfLogRelDiff > 0.0 && dfLastLogRelDiff >= 8.0 &&
                dfLogRelDiff <= 8.0 && dfLogRelDiff < dfLastLogRelDiff - 2.0)
            {
                break;
            }
            dfLastLogRelDiff = dfLogRelDiff;
        }

        if (fabs(alpha1_2 - alpha0_2) >= 2.0 * dfMaxDeltaAlpha ||
            fabs(alpha2_2 - alpha1_2) >= 2.0 * dfMaxDeltaAlpha)
        {
            break;
        }

        if (bValidAlphaRatio && j > i + 1 && (i % 2) != (j % 2))
        {
            const uint32_t nAlphaRatioReversed =
                (ZEKGetHiddenValueOfVertex(poLS, j) << 16) |
                ZEKGetHiddenValueOfVertex(poLS, j + 1);
            if (!bFoundFFFFFFFFPattern &&
                nAlphaRatioReversed == ZEK_NO_RATIO_ALL_ONES)
            {
                bFoundFFFFFFFFPattern = true;
                nCountValidAlphaRatio++;
            }
            else if (bFoundFFFFFFFFPattern && !bFoundReversedAlphaRatioRef &&
                     nAlphaRatioReversed == ZEK_NO_RATIO_ALL_ONES)
            {
                nCountValidAlphaRatio++;
            }
            else if (bFoundFFFFFFFFPattern && !bFoundReversedAlphaRatioRef &&
                     nAlphaRatioReversed == nAlphaRatioRef)
            {
                bFoundReversedAlphaRatioRef = true;
                nCountValidAlphaRatio++;
            }
            else
            {
                if (bInitialConstantStep &&
                    fabs(dfLastValidAlpha - alpha0_1) >= M_PI &&
                    nCountValidAlphaRatio > 10)
                {
                    /* Two stroked arcs of one circle follow each other: cut
                     * back to at most a half turn. */
                    if (bIncreasing)
                    {
                        while (dfLastValidAlpha - alpha0_1 - dfMaxDeltaAlpha -
                                   M_PI >
                               -dfMaxDeltaAlpha / 10)
                        {
                            dfLastValidAlpha -= dfMaxDeltaAlpha;
                            j--;
                        }
                    }
                    else
                    {
                        while (dfLastValidAlpha - alpha0_1 + dfMaxDeltaAlpha +
                                   M_PI <
                               dfMaxDeltaAlpha / 10)
                        {
                            dfLastValidAlpha += dfMaxDeltaAlpha;
                            j--;
                        }
                    }
                    break;
                }
                bValidAlphaRatio = false;
            }
        }

        dfLastValidAlpha = ZEKNormaliseAngle(alpha2_2, alpha0_1, bIncreasing);

        if (j > i + 1 && iMidPoint < 0 &&
            dfDeltaEpsilon < 1.0 / 180.0 * M_PI)
        {
            if (fabs(fabs(alpha1_2 - alpha0_2) - dfMaxDeltaAlpha) >
                dfDeltaEpsilon)
            {
                iMidPoint = bInitialConstantStep ? j : j + 1;
            }
            else if (fabs(fabs(alpha2_2 - alpha1_2) - dfMaxDeltaAlpha) >
                     dfDeltaEpsilon)
            {
                iMidPoint = bInitialConstantStep ? j + 1 : j + 2;
            }
        }
    }

    /* An arc needs at least five vertices. */
    if (j < i + 3)
        return -1;

    bValidAlphaRatio =
        bValidAlphaRatio && bFoundFFFFFFFFPattern && bFoundReversedAlphaRatioRef;

    if (poLSNew != nullptr)
    {
        const int nLast = poLSNew->getNumPoints() - 1;
        if (!ZEKRepeatsVertex(poLSNew->getX(nLast), poLSNew->getY(nLast), x0,
                              y0, ZEKRelativeTolerance(x0, y0)))
        {
            poLSNew->addPoint(&p0);
        }
        if (poLSNew->getNumPoints() >= 2)
            ZEKAddPiece(poCC, poLSNew);
        else
            delete poLSNew;
        poLSNew = nullptr;
    }

    if (poCS == nullptr)
    {
        poCS = new ZEKCircularString();
        poCS->addPoint(&p0);
    }

    const int iEnd = (j + 2 >= nPoints) ? nPoints - 1 : j + 1;
    ZEKPoint oEnd;
    poLS->getPoint(iEnd, &oEnd);

    ZEKPoint oMid;
    if (bValidAlphaRatio)
    {
        /* The stroking started at the lexicographically larger end and
         * measured the ratio from there. */
        double dfAlphaMid = 0.0;
        if (oEnd.getX() > x0 || (oEnd.getX() == x0 && oEnd.getY() > y0))
        {
            dfAlphaMid = dfLastValidAlpha + (alpha0_1 - dfLastValidAlpha) *
                                                nAlphaRatioRef /
                                                ZEK_RATIO_SCALE;
        }
        else
        {
            dfAlphaMid = alpha0_1 + (dfLastValidAlpha - alpha0_1) *
                                        nAlphaRatioRef / ZEK_RATIO_SCALE;
        }
        dfAlphaMid = ZEKNormaliseAngle(dfAlphaMid, alpha0_1, bIncreasing);

        double dfMidX = cx_1 + R_1 * cos(dfAlphaMid);
        double dfMidY = cy_1 + R_1 * sin(dfAlphaMid);

        if (poLS->getCoordinateDimension() == 3)
        {
            double dfLastAlpha = alpha0_1;
            double dfLastZ = poLS->getZ(i);
            double dfMidZ = poLS->getZ(j + 1 < nPoints ? j + 1 : nPoints - 1);
            for (int k = i + 1; k <= j + 1 && k < nPoints; k++)
            {
                const double dfAlpha = ZEKNormaliseAngle(
                    atan2(poLS->getY(k) - cy_1, poLS->getX(k) - cx_1),
                    alpha0_1, bIncreasing);
                const double dfZ = poLS->getZ(k);
                if ((dfAlpha < dfLastValidAlpha && dfAlphaMid < dfAlpha) ||
                    (dfAlpha > dfLastValidAlpha && dfAlphaMid > dfAlpha))
                {
                    dfMidZ = dfLastZ + (dfZ - dfLastZ) *
                                           (dfAlphaMid - dfLastAlpha) /
                                           (dfAlpha - dfLastAlpha);
                    break;
                }
                dfLastAlpha = dfAlpha;
                dfLastZ = dfZ;
            }
            if (ZEKNearInteger(dfMidZ, 1e-8))
                dfMidZ = floor(dfMidZ + 0.5);
            oMid.setZ(dfMidZ);
        }

        if (R_1 > 1e-5)
        {
            const bool bStartEndInteger =
                ZEKNearInteger(x0, 1e-8) && ZEKNearInteger(y0, 1e-8) &&
                ZEKNearInteger(oEnd.getX(), 1e-8) &&
                ZEKNearInteger(oEnd.getY(), 1e-8);
            if (bStartEndInteger && ZEKNearInteger(dfMidX, 1e-4 * dfScale) &&
                ZEKNearInteger(dfMidY, 1e-4 * dfScale))
            {
                dfMidX = floor(dfMidX + 0.5);
                dfMidY = floor(dfMidY + 0.5);
                const auto radiusError = [cx_1, cy_1, R_1](double dfX,
                                                           double dfY)
                {
                    return fabs(R_1 - sqrt((dfX - cx_1) * (dfX - cx_1) +
                                           (dfY - cy_1) * (dfY - cy_1)));
                };
                if (radiusError(dfMidX, dfMidY) > 1e-3 && R_1 > 2)
                {
                    /* The rounded middle point is off the circle: the
                     * nearest integer point on it. */
                    const double dfMaxAbs = std::max(
                        std::max(std::max(fabs(x0), fabs(y0)),
                                 std::max(fabs(oEnd.getX()),
                                          fabs(oEnd.getY()))),
                        std::max(fabs(dfMidX), fabs(dfMidY)));
                    const int nWindow = R_1 > 1000 * dfMaxAbs  ? 100
                                        : R_1 > 10 * dfMaxAbs ? 10
                                                               : 1;
                    double dfBestX = dfMidX;
                    double dfBestY = dfMidY;
                    double dfBestError = std::numeric_limits<double>::infinity();
                    for (int dy = -nWindow; dy <= nWindow; ++dy)
                    {
                        for (int dx = -nWindow; dx <= nWindow; ++dx)
                        {
                            const double dfX = dfMidX + dx;
                            const double dfY = dfMidY + dy;
                            if ((fabs(dfX - x0) < 1e-8 && fabs(dfY - y0) < 1e-8) ||
                                (fabs(dfX - oEnd.getX()) < 1e-8 &&
                                 fabs(dfY - oEnd.getY()) < 1e-8))
                                continue;
                            const double dfError = radiusError(dfX, dfY);
                            if (dfError < dfBestError)
                            {
                                dfBestError = dfError;
                                dfBestX = dfX;
                                dfBestY = dfY;
                            }
                        }
                    }
                    dfMidX = dfBestX;
                    dfMidY = dfBestY;
                }
            }
            else
            {
                const auto round8 = [](double dfVal)
                {
                    if (fabs(dfVal) < 1e8)
                        return static_cast<double>(static_cast<int64_t>(
                                   floor(dfVal * 1e8 + 0.5))) /
                               1e8;
                    return dfVal;
                };
                dfMidX = round8(dfMidX);
                dfMidY = round8(dfMidY);
            }
        }
        oMid.setX(dfMidX);
        oMid.setY(dfMidY);
    }

    ZEKPoint oPoint;
    if (p0.Equals(&oEnd) && !EQUAL(poLS->getGeometryName(), "LINEARRING"))
    {
        /* A full circle becomes two arcs. */
        poLS->getPoint((i + j + 2) / 4, &oPoint);
        poCS->addPoint(&oPoint);
        if (bValidAlphaRatio)
        {
            poCS->addPoint(&oMid);
        }
        else
        {
            poLS->getPoint((i + j + 1) / 2, &oPoint);
            poCS->addPoint(&oPoint);
        }
        poLS->getPoint(3 * (i + j + 2) / 4, &oPoint);
        poCS->addPoint(&oPoint);
    }
    else if (bValidAlphaRatio)
    {
        poCS->addPoint(&oMid);
    }
    else
    {
        if (iMidPoint >= 1 && iMidPoint < j)
            poLS->getPoint(iMidPoint, &oPoint);
        else
            poLS->getPoint((i + j + 1) / 2, &oPoint);
        poCS->addPoint(&oPoint);
    }
    poCS->addPoint(&oEnd);

    if (j + 2 < nPoints)
        return j + 1;
    return -2;
}

}  // namespace

ZEKCurve *ZEKGeometryFactory::curveFromLineString(const ZEKLineString *poLS,
                                                  QSLConstList /* papszOptions */)
{
    ZEKCompoundCurve *poCC = nullptr;
    ZEKCircularString *poCS = nullptr;
    ZEKLineString *poLSNew = nullptr;
    const int nLSNumPoints = poLS->getNumPoints();
    const bool bIsClosed = nLSNumPoints >= 4 && poLS->get_IsClosed();

    if (nLSNumPoints == 0)
        return static_cast<ZEKCurve *>(poLS->clone());

    for (int i = 0; i < nLSNumPoints; /* increment in loop */)
    {
        const int iNewI = ZEKDetectArc(poLS, i, poCC, poCS, poLSNew);
        if (iNewI == -2)
            break;
        if (iNewI >= 0)
        {
            i = iNewI;
            continue;
        }

        if (poCS != nullptr)
        {
            ZEKAddPiece(poCC, poCS);
            poCS = nullptr;
        }

        ZEKPoint p;
        poLS->getPoint(i, &p);
        if (poLSNew == nullptr)
        {
            poLSNew = new ZEKLineString();
            poLSNew->addPoint(&p);
        }
        else
        {
            /* The closing vertex of a closed line is always kept. */
            const double dfTol =
                (i == nLSNumPoints - 1 && bIsClosed)
                    ? 0.0
                    : ZEKRelativeTolerance(p.getX(), p.getY());
            const int nLast = poLSNew->getNumPoints() - 1;
            if (!ZEKRepeatsVertex(poLSNew->getX(nLast), poLSNew->getY(nLast),
                                  p.getX(), p.getY(), dfTol))
            {
                poLSNew->addPoint(&p);
            }
        }
        i++;
    }

    ZEKCurve *poRet = nullptr;
    if (poLSNew != nullptr && poLSNew->getNumPoints() < 2)
    {
        delete poLSNew;
        poLSNew = nullptr;
        if (poCC == nullptr)
        {
            poRet = static_cast<ZEKCurve *>(poLS->clone());
        }
        else if (poCC->getNumCurves() == 1)
        {
            poRet = poCC->stealCurve(0);
            delete poCC;
        }
        else
        {
            poRet = poCC;
        }
    }
    else if (poCC != nullptr)
    {
        if (poLSNew != nullptr)
            ZEKAddPiece(poCC, poLSNew);
        else if (poCS != nullptr)
            ZEKAddPiece(poCC, poCS);
        poRet = poCC;
    }
    else if (poLSNew != nullptr)
    {
        poRet = poLSNew;
    }
    else if (poCS != nullptr)
    {
        poRet = poCS;
    }
    else
    {
        poRet = static_cast<ZEKCurve *>(poLS->clone());
    }

    if (poRet != nullptr)
        poRet->assignSpatialReference(poLS->getSpatialReference());
    return poRet;
}

/* ======================================================================== */
/*      Flat functions                                                      */
/* ======================================================================== */

ZEKGeometryH ZEK_G_CreateGeometry(ZEKwkbGeometryType eGeometryType)
{
    return ZEKGeometry::ToHandle(
        ZEKGeometryFactory::createGeometry(eGeometryType));
}

void ZEK_G_DestroyGeometry(ZEKGeometryH hGeom)
{
    delete ZEKGeometry::FromHandle(hGeom);
}

ZEKErrorCode ZEK_G_CreateFromWkb(const void *pabyData,
                                 ZEKSpatialReferenceH hSRS,
                                 ZEKGeometryH *phGeometry, int nBytes)
{
    /* Any negative size, sign-extended, is an open length. */
    return ZEK_G_CreateFromWkbEx(
        pabyData, hSRS, phGeometry,
        static_cast<size_t>(static_cast<int64_t>(nBytes)));
}

ZEKErrorCode ZEK_G_CreateFromWkbEx(const void *pabyData,
                                   ZEKSpatialReferenceH hSRS,
                                   ZEKGeometryH *phGeometry, size_t nBytes)
{
    VALIDATE_POINTER1(pabyData, "ZEK_G_CreateFromWkbEx", ZEKERR_FAILURE);
    VALIDATE_POINTER1(phGeometry, "ZEK_G_CreateFromWkbEx", ZEKERR_FAILURE);
    try
    {
        ZEKGeometry *poGeom = nullptr;
        size_t nBytesConsumed = 0;
        const ZEKErrorCode eErr = ZEKGeometryFactory::createFromWkb(
            pabyData, reinterpret_cast<ZEKSpatialReference *>(hSRS), &poGeom,
            nBytes, wkbVariantOldOgc, nBytesConsumed);
        *phGeometry = ZEKGeometry::ToHandle(poGeom);
        return eErr;
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
        *phGeometry = nullptr;
        return ZEKERR_NOT_ENOUGH_MEMORY;
    }
}

ZEKErrorCode ZEK_G_CreateFromWkt(char **ppszData, ZEKSpatialReferenceH hSRS,
                                 ZEKGeometryH *phGeometry)
{
    VALIDATE_POINTER1(ppszData, "ZEK_G_CreateFromWkt", ZEKERR_FAILURE);
    VALIDATE_POINTER1(phGeometry, "ZEK_G_CreateFromWkt", ZEKERR_FAILURE);
    try
    {
        ZEKGeometry *poGeom = nullptr;
        const ZEKErrorCode eErr = ZEKGeometryFactory::createFromWkt(
            ppszData, reinterpret_cast<ZEKSpatialReference *>(hSRS), &poGeom);
        *phGeometry = ZEKGeometry::ToHandle(poGeom);
        return eErr;
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
        *phGeometry = nullptr;
        return ZEKERR_NOT_ENOUGH_MEMORY;
    }
}

ZEKErrorCode ZEK_G_CreateFromKgf(const void *pabyData,
                                 ZEKSpatialReferenceH hSRS,
                                 ZEKGeometryH *phGeometry, int nBytes,
                                 int *pnBytesConsumed)
{
    VALIDATE_POINTER1(pabyData, "ZEK_G_CreateFromKgf", ZEKERR_FAILURE);
    VALIDATE_POINTER1(phGeometry, "ZEK_G_CreateFromKgf", ZEKERR_FAILURE);
    try
    {
        ZEKGeometry *poGeom = nullptr;
        const ZEKErrorCode eErr = ZEKGeometryFactory::createFromKgf(
            pabyData, reinterpret_cast<ZEKSpatialReference *>(hSRS), &poGeom,
            nBytes, pnBytesConsumed);
        *phGeometry = ZEKGeometry::ToHandle(poGeom);
        return eErr;
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
        *phGeometry = nullptr;
        return ZEKERR_NOT_ENOUGH_MEMORY;
    }
}

ZEKGeometryH ZEK_G_ApproximateArcAngles(
    double dfCenterX, double dfCenterY, double dfZ, double dfPrimaryRadius,
    double dfSecondaryRadius, double dfRotation, double dfStartAngle,
    double dfEndAngle, double dfMaxAngleStepSizeDegrees)
{
    try
    {
        return ZEKGeometry::ToHandle(ZEKGeometryFactory::approximateArcAngles(
            dfCenterX, dfCenterY, dfZ, dfPrimaryRadius, dfSecondaryRadius,
            dfRotation, dfStartAngle, dfEndAngle, dfMaxAngleStepSizeDegrees,
            false));
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
        return nullptr;
    }
}
