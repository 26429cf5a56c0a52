/*
 * zekpolygon.cpp: the polygon of linear rings: its compact WKB body (rings
 * as bare point lists in the polygon's own layout), its WKT writer and ring
 * list reader (shared with the multi polygon and the polyhedral surfaces),
 * point on surface and the curve form.
 */
#include "zek_geometry.h"
#include "zek_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <climits>
#include <cstring>
#include <new>

ZEKPolygon::ZEKPolygon(const ZEKPolygon &other) = default;

ZEKPolygon::~ZEKPolygon() = default;

ZEKPolygon &ZEKPolygon::operator=(const ZEKPolygon &other)
{
    if (this != &other)
        ZEKCurvePolygon::operator=(other);
    return *this;
}

ZEKGeometry *ZEKPolygon::clone() const
{
    return new (std::nothrow) ZEKPolygon(*this);
}

ZEKwkbGeometryType ZEKPolygon::getGeometryType() const
{
    if ((flags & ZEK_G_3D) && (flags & ZEK_G_MEASURED))
        return wkbPolygonZM;
    if (flags & ZEK_G_MEASURED)
        return wkbPolygonM;
    if (flags & ZEK_G_3D)
        return wkbPolygon25D;
    return wkbPolygon;
}

const char *ZEKPolygon::getGeometryName() const
{
    return "POLYGON";
}

int ZEKPolygon::hasCurveGeometry(int /* bLookForNonLinear */) const
{
    return FALSE;
}

/* ======================================================================== */
/*      Rings                                                               */
/* ======================================================================== */

ZEKLinearRing *ZEKPolygon::getExteriorRing()
{
    if (oCC.nCurveCount > 0 && oCC.papoCurves[0] != nullptr)
        return oCC.papoCurves[0]->toLinearRing();
    return nullptr;
}

const ZEKLinearRing *ZEKPolygon::getExteriorRing() const
{
    if (oCC.nCurveCount > 0 && oCC.papoCurves[0] != nullptr)
        return oCC.papoCurves[0]->toLinearRing();
    return nullptr;
}

ZEKLinearRing *ZEKPolygon::getInteriorRing(int iRing)
{
    if (iRing < 0 || iRing >= oCC.nCurveCount - 1 ||
        oCC.papoCurves[iRing + 1] == nullptr)
        return nullptr;
    return oCC.papoCurves[iRing + 1]->toLinearRing();
}

const ZEKLinearRing *ZEKPolygon::getInteriorRing(int iRing) const
{
    if (iRing < 0 || iRing >= oCC.nCurveCount - 1 ||
        oCC.papoCurves[iRing + 1] == nullptr)
        return nullptr;
    return oCC.papoCurves[iRing + 1]->toLinearRing();
}

ZEKLinearRing *ZEKPolygon::stealExteriorRing()
{
    ZEKCurve *poRing = stealExteriorRingCurve();
    return poRing != nullptr ? poRing->toLinearRing() : nullptr;
}

ZEKLinearRing *ZEKPolygon::stealInteriorRing(int iRing)
{
    if (iRing < 0 || iRing >= oCC.nCurveCount - 1)
        return nullptr;
    ZEKCurve *poRing = oCC.papoCurves[iRing + 1];
    oCC.papoCurves[iRing + 1] = nullptr;
    return poRing != nullptr ? poRing->toLinearRing() : nullptr;
}

int ZEKPolygon::checkRing(const ZEKCurve *poNewRing) const
{
    if (poNewRing == nullptr ||
        !EQUAL(poNewRing->getGeometryName(), "LINEARRING"))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Wrong curve type. Expected LINEARRING.");
        return FALSE;
    }
    if (!poNewRing->IsEmpty() && !poNewRing->get_IsClosed() &&
        !ZEKAcceptUnclosedRing())
        return FALSE;
    return TRUE;
}

void ZEKPolygon::closeRings()
{
    for (ZEKCurve *poRing : oCC)
    {
        if (poRing != nullptr)
            poRing->closeRings();
    }
}

int ZEKPolygon::IsPointOnSurface(const ZEKPoint *pt) const
{
    if (pt == nullptr)
        return FALSE;
    const ZEKLinearRing *poExterior = getExteriorRing();
    if (poExterior == nullptr || !poExterior->isPointInRing(pt, TRUE))
        return FALSE;
    for (int iRing = 0; iRing < getNumInteriorRings(); iRing++)
    {
        const ZEKLinearRing *poHole = getInteriorRing(iRing);
        if (poHole != nullptr && poHole->isPointInRing(pt, TRUE))
            return FALSE;
    }
    return TRUE;
}

/* ======================================================================== */
/*      WKB                                                                 */
/* ======================================================================== */

size_t ZEKPolygon::WkbSize() const
{
    size_t nSize = 9;
    for (const ZEKCurve *poRing : oCC)
    {
        if (poRing != nullptr)
            nSize += poRing->toLinearRing()->_WkbSize(static_cast<int>(flags));
    }
    return nSize;
}

ZEKErrorCode ZEKPolygon::importFromWkb(const unsigned char *pabyData,
                                       size_t nSize, ZEKwkbVariant eWkbVariant,
                                       size_t &nBytesConsumedOut)
{
    nBytesConsumedOut = 0;
    ZEKwkbByteOrder eByteOrder = wkbNDR;
    size_t nDataOffset = 0;
    const ZEKErrorCode eErr = oCC.importPreambleFromWkb(
        this, pabyData, nSize, nDataOffset, eByteOrder, 4, eWkbVariant);
    if (eErr != ZEKERR_NONE)
        return eErr;

    /* The slots were sized for the announced count; the count grows as the
     * rings are read, so that a failure keeps exactly the rings before it. */
    const int nRings = oCC.nCurveCount;
    oCC.nCurveCount = 0;
    const int nFlags = static_cast<int>(flags);
    for (int iRing = 0; iRing < nRings; iRing++)
    {
        ZEKLinearRing *poLR = new (std::nothrow) ZEKLinearRing();
        if (poLR == nullptr)
            return ZEKERR_NOT_ENOUGH_MEMORY;
        size_t nRingBytesConsumed = 0;
        const ZEKErrorCode eRingErr =
            poLR->_importFromWkb(eByteOrder, nFlags, pabyData + nDataOffset,
                                 nSize, nRingBytesConsumed);
        if (eRingErr != ZEKERR_NONE)
        {
            delete poLR;
            return eRingErr;
        }
        oCC.papoCurves[oCC.nCurveCount++] = poLR;
        if (nSize != static_cast<size_t>(-1))
            nSize -= nRingBytesConsumed;
        nDataOffset += nRingBytesConsumed;
    }
    nBytesConsumedOut = nDataOffset;
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKPolygon::exportToWkb(ZEKwkbByteOrder eByteOrder,
                                     unsigned char *pabyData,
                                     ZEKwkbVariant eWkbVariant) const
{
    pabyData[0] = ZEKWkbByteOrderByte(eByteOrder);

    uint32_t nGType;
    if (eWkbVariant == wkbVariantIso)
        nGType = static_cast<uint32_t>(getIsoGeometryType());
    else if (eWkbVariant == wkbVariantHalvex1)
    {
        nGType = static_cast<uint32_t>(ZEK_GT_Flatten(getGeometryType()));
        if (flags & ZEK_G_3D)
            nGType |= 0x80000000U;
        if (flags & ZEK_G_MEASURED)
            nGType |= 0x40000000U;
    }
    else
        nGType = static_cast<uint32_t>(getGeometryType());
    ZEKWkbWriteUInt32(pabyData + 1, nGType, eByteOrder);

    uint32_t nRings = 0;
    for (const ZEKCurve *poRing : oCC)
    {
        if (poRing != nullptr)
            nRings++;
    }
    ZEKWkbWriteUInt32(pabyData + 5, nRings, eByteOrder);

    const int nFlags = static_cast<int>(flags);
    size_t nOffset = 9;
    for (const ZEKCurve *poRing : oCC)
    {
        if (poRing == nullptr)
            continue;
        const ZEKLinearRing *poLR = poRing->toLinearRing();
        poLR->_exportToWkb(eByteOrder, nFlags, pabyData + nOffset);
        nOffset += poLR->_WkbSize(nFlags);
    }
    return ZEKERR_NONE;
}

/* ======================================================================== */
/*      WKT                                                                 */
/* ======================================================================== */

ZEKErrorCode ZEKPolygon::importFromWkt(const char **ppszInput)
{
    const char *pszInput = *ppszInput;
    int bHasZ = FALSE;
    int bHasM = FALSE;
    bool bIsEmpty = false;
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

    ZEKRawPoint *paoPoints = nullptr;
    int nMaxPoints = 0;
    double *padfZ = nullptr;
    eErr = importFromWKTListOnly(&pszInput, bHasZ, bHasM, paoPoints,
                                 nMaxPoints, padfZ);
    VUQFree(paoPoints);
    VUQFree(padfZ);
    if (eErr == ZEKERR_NONE)
        *ppszInput = pszInput;
    return eErr;
}

ZEKErrorCode ZEKPolygon::importFromWKTListOnly(const char **ppszInput,
                                               int bHasZ, int bHasM,
                                               ZEKRawPoint *&paoPoints,
                                               int &nMaxPoints, double *&padfZ)
{
    char szToken[ZEK_WKT_TOKEN_MAX] = {};
    const char *pszInput = *ppszInput;

    pszInput = ZEKWktReadToken(pszInput, szToken);
    if (EQUAL(szToken, "EMPTY"))
    {
        *ppszInput = pszInput;
        return ZEKERR_NONE;
    }
    if (!EQUAL(szToken, "("))
        return ZEKERR_CORRUPT_DATA;

    /* The ring array grows geometrically while it is read. */
    int nMaxRings = oCC.nCurveCount;
    auto appendRing = [this, &nMaxRings](ZEKLinearRing *poLR)
    {
        if (oCC.nCurveCount == nMaxRings)
        {
            if (nMaxRings >= INT_MAX / 2)
                return false;
            const int nNewMax = 2 * nMaxRings + 1;
            ZEKCurve **papoNew = static_cast<ZEKCurve **>(VUQ_REALLOC_VERBOSE(
                oCC.papoCurves, sizeof(ZEKCurve *) * nNewMax));
            if (papoNew == nullptr)
                return false;
            oCC.papoCurves = papoNew;
            nMaxRings = nNewMax;
        }
        oCC.papoCurves[oCC.nCurveCount++] = poLR;
        return true;
    };

    double *padfM = nullptr;
    ZEKErrorCode eErr = ZEKERR_NONE;
    do
    {
        const char *pszNext = ZEKWktReadToken(pszInput, szToken);
        if (EQUAL(szToken, "EMPTY"))
        {
            ZEKLinearRing *poLR = new ZEKLinearRing();
            poLR->set3D(Is3D());
            poLR->setMeasured(IsMeasured());
            if (!appendRing(poLR))
            {
                delete poLR;
                eErr = ZEKERR_NOT_ENOUGH_MEMORY;
                break;
            }
            pszInput = ZEKWktReadToken(pszNext, szToken);
            continue;
        }

        int nFlagsFromInput = static_cast<int>(flags);
        if (nFlagsFromInput == 0)
        {
            if (bHasM)
                nFlagsFromInput |= ZEK_G_MEASURED;
            if (bHasZ)
                nFlagsFromInput |= ZEK_G_3D;
        }

        int nPoints = 0;
        pszInput = ZEKWktReadPointsM(pszInput, &paoPoints, &padfZ, &padfM,
                                     &nFlagsFromInput, &nMaxPoints, &nPoints);
        if (pszInput == nullptr || nPoints == 0)
        {
            eErr = ZEKERR_CORRUPT_DATA;
            break;
        }

        /* A ring that carries more than the polygon makes the polygon and
         * the rings read before it gain that dimension, so that all rings
         * share the polygon's layout. */
        if ((nFlagsFromInput & ZEK_G_3D) && !(flags & ZEK_G_3D))
        {
            flags |= ZEK_G_3D;
            bHasZ = TRUE;
            for (int i = 0; i < oCC.nCurveCount; i++)
                oCC.papoCurves[i]->set3D(TRUE);
        }
        if ((nFlagsFromInput & ZEK_G_MEASURED) && !(flags & ZEK_G_MEASURED))
        {
            flags |= ZEK_G_MEASURED;
            bHasM = TRUE;
            for (int i = 0; i < oCC.nCurveCount; i++)
                oCC.papoCurves[i]->setMeasured(TRUE);
        }

        ZEKLinearRing *poLR = new ZEKLinearRing();
        if (!bHasM && !bHasZ)
            poLR->setPoints(nPoints, paoPoints);
        else if (!bHasM)
            poLR->setPoints(nPoints, paoPoints, padfZ);
        else if (bHasZ)
            poLR->setPoints(nPoints, paoPoints, padfZ, padfM);
        else
            poLR->setPointsM(nPoints, paoPoints, padfM);
        if (poLR->getNumPoints() < nPoints || !appendRing(poLR))
        {
            delete poLR;
            eErr = ZEKERR_NOT_ENOUGH_MEMORY;
            break;
        }

        pszInput = ZEKWktReadToken(pszInput, szToken);
    } while (EQUAL(szToken, ","));

    VUQFree(padfM);
    if (eErr != ZEKERR_NONE)
        return eErr;
    if (!EQUAL(szToken, ")"))
        return ZEKERR_CORRUPT_DATA;

    *ppszInput = pszInput;
    return ZEKERR_NONE;
}

std::string ZEKPolygon::exportToWkt(const ZEKWktOptions &opts,
                                    ZEKErrorCode *err) const
{
    try
    {
        std::string wkt(getGeometryName());
        wkt += wktTypeString(opts.variant);

        const ZEKLinearRing *poExterior = getExteriorRing();
        if (poExterior == nullptr || poExterior->IsEmpty())
        {
            wkt += "EMPTY";
        }
        else
        {
            wkt += '(';
            bool bFirst = true;
            for (const ZEKCurve *poRing : oCC)
            {
                if (poRing == nullptr || poRing->IsEmpty())
                    continue;
                ZEKErrorCode subErr = ZEKERR_NONE;
                const std::string tempWkt = poRing->exportToWkt(opts, &subErr);
                if (subErr != ZEKERR_NONE)
                {
                    if (err)
                        *err = subErr;
                    return std::string();
                }
                if (!bFirst)
                    wkt += ',';
                bFirst = false;
                const auto nPos = tempWkt.find('(');
                if (nPos != std::string::npos)
                    wkt += tempWkt.substr(nPos);
            }
            wkt += ')';
        }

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

/* ======================================================================== */
/*      Curve and linear forms, casts                                       */
/* ======================================================================== */

ZEKGeometry *ZEKPolygon::getCurveGeometry(QSLConstList papszOptions) const
{
    ZEKCurvePolygon *poCC = new ZEKCurvePolygon();
    poCC->assignSpatialReference(getSpatialReference());
    bool bHasCurveGeometry = false;
    for (const ZEKCurve *poRing : oCC)
    {
        if (poRing == nullptr)
            continue;
        ZEKGeometry *poSubGeom = poRing->getCurveGeometry(papszOptions);
        if (poSubGeom == nullptr)
            continue;
        if (ZEK_GT_Flatten(poSubGeom->getGeometryType()) != wkbLineString)
            bHasCurveGeometry = true;
        if (poCC->addRingDirectly(poSubGeom->toCurve()) != ZEKERR_NONE)
            delete poSubGeom;
    }
    if (!bHasCurveGeometry)
    {
        delete poCC;
        return clone();
    }
    return poCC;
}

ZEKGeometry *ZEKPolygon::getLinearGeometry(double dfMaxAngleStepSizeDegrees,
                                           QSLConstList papszOptions) const
{
    return ZEKGeometry::getLinearGeometry(dfMaxAngleStepSizeDegrees,
                                          papszOptions);
}

ZEKPolygon *ZEKPolygon::CurvePolyToPoly(double /* dfMaxAngleStepSizeDegrees */,
                                        QSLConstList /* papszOptions */) const
{
    return static_cast<ZEKPolygon *>(clone());
}

ZEKCurvePolygon *ZEKPolygon::CastToCurvePolygon(ZEKPolygon *poPoly)
{
    ZEKCurvePolygon *poCP = new ZEKCurvePolygon();
    poCP->set3D(poPoly->Is3D());
    poCP->setMeasured(poPoly->IsMeasured());
    poCP->assignSpatialReference(poPoly->getSpatialReference());
    poCP->oCC.nCurveCount = poPoly->oCC.nCurveCount;
    poCP->oCC.papoCurves = poPoly->oCC.papoCurves;
    poPoly->oCC.nCurveCount = 0;
    poPoly->oCC.papoCurves = nullptr;

    for (ZEKCurve *&poRing : poCP->oCC)
    {
        if (poRing != nullptr)
            poRing = ZEKLinearRing::CastToLineString(poRing->toLinearRing());
    }

    delete poPoly;
    return poCP;
}

ZEKCurvePolygon *ZEKPolygon::CasterToCurvePolygon(ZEKSurface *poSurface)
{
    return ZEKPolygon::CastToCurvePolygon(poSurface->toPolygon());
}

namespace
{
ZEKPolygon *ZEKCasterPolygonToPolygon(ZEKSurface *poSurface)
{
    return poSurface->toPolygon();
}
}  // namespace

ZEKSurfaceCasterToPolygon ZEKPolygon::GetCasterToPolygon() const
{
    return ZEKCasterPolygonToPolygon;
}

ZEKSurfaceCasterToCurvePolygon ZEKPolygon::GetCasterToCurvePolygon() const
{
    return ZEKPolygon::CasterToCurvePolygon;
}
