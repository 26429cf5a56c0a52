/*
 * zekcurvepolygon.cpp: the abstract surface and the curve polygon: a
 * surface bounded by closed curves of any kind, with the ring check, area,
 * the conversions to and from the linear polygon and the point shortcuts of
 * the predicates. The ring list itself is a curve collection.
 */
#include "zek_geometry.h"
#include "zek_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <new>

/* ======================================================================== */
/*      ZEKSurface                                                          */
/* ======================================================================== */

ZEKSurface::~ZEKSurface() = default;

ZEKErrorCode ZEKSurface::PointOnSurface(ZEKPoint *poPoint) const
{
    return PointOnSurfaceInternal(poPoint);
}

ZEKPolygon *ZEKSurface::CastToPolygon(ZEKSurface *poSurface)
{
    ZEKSurfaceCasterToPolygon pfn = poSurface->GetCasterToPolygon();
    return pfn(poSurface);
}

ZEKCurvePolygon *ZEKSurface::CastToCurvePolygon(ZEKSurface *poSurface)
{
    ZEKSurfaceCasterToCurvePolygon pfn = poSurface->GetCasterToCurvePolygon();
    return pfn(poSurface);
}

/* ======================================================================== */
/*      Ring checks                                                         */
/* ======================================================================== */

bool ZEKAcceptUnclosedRing()
{
    const char *pszEnvVar =
        QOXGetConfigOption("ZEK_GEOMETRY_ACCEPT_UNCLOSED_RING", nullptr);
    if (pszEnvVar != nullptr && !QOXTestBool(pszEnvVar))
    {
        QOXError(QE_Failure, QOXE_Generic, "Non closed ring detected.");
        return false;
    }
    QOXError(QE_Warning, QOXE_Generic, "Non closed ring detected.%s",
             pszEnvVar == nullptr
                 ? " To avoid accepting it, set the "
                   "ZEK_GEOMETRY_ACCEPT_UNCLOSED_RING configuration option to "
                   "NO"
                 : "");
    return true;
}

/* ======================================================================== */
/*      Construction and type                                               */
/* ======================================================================== */

ZEKCurvePolygon::ZEKCurvePolygon(const ZEKCurvePolygon &other) = default;

ZEKCurvePolygon::~ZEKCurvePolygon() = default;

ZEKCurvePolygon &ZEKCurvePolygon::operator=(const ZEKCurvePolygon &other)
{
    if (this != &other)
    {
        ZEKSurface::operator=(other);
        oCC = other.oCC;
    }
    return *this;
}

ZEKGeometry *ZEKCurvePolygon::clone() const
{
    return new (std::nothrow) ZEKCurvePolygon(*this);
}

ZEKwkbGeometryType ZEKCurvePolygon::getGeometryType() const
{
    if ((flags & ZEK_G_3D) && (flags & ZEK_G_MEASURED))
        return wkbCurvePolygonZM;
    if (flags & ZEK_G_MEASURED)
        return wkbCurvePolygonM;
    if (flags & ZEK_G_3D)
        return wkbCurvePolygonZ;
    return wkbCurvePolygon;
}

const char *ZEKCurvePolygon::getGeometryName() const
{
    return "CURVEPOLYGON";
}

int ZEKCurvePolygon::getDimension() const
{
    return 2;
}

/* ======================================================================== */
/*      Forwarded to the ring list                                          */
/* ======================================================================== */

int ZEKCurvePolygon::IsEmpty() const
{
    return oCC.IsEmpty();
}

void ZEKCurvePolygon::empty()
{
    oCC.empty(this);
}

void ZEKCurvePolygon::getEnvelope(ZEKEnvelope *psEnvelope) const
{
    oCC.getEnvelope(psEnvelope);
}

void ZEKCurvePolygon::getEnvelope(ZEKEnvelope3D *psEnvelope) const
{
    oCC.getEnvelope(psEnvelope);
}

void ZEKCurvePolygon::flattenTo2D()
{
    oCC.flattenTo2D(this);
}

void ZEKCurvePolygon::setCoordinateDimension(int nNewDimension)
{
    oCC.setCoordinateDimension(this, nNewDimension);
}

void ZEKCurvePolygon::set3D(int bIs3D)
{
    oCC.set3D(this, bIs3D);
}

void ZEKCurvePolygon::setMeasured(int bIsMeasured)
{
    oCC.setMeasured(this, bIsMeasured);
}

void ZEKCurvePolygon::assignSpatialReference(ZEKSpatialReference *poSR)
{
    oCC.assignSpatialReference(this, poSR);
}

ZEKErrorCode ZEKCurvePolygon::transform(ZEKCoordinateTransformation *poCT)
{
    return oCC.transform(this, poCT);
}

void ZEKCurvePolygon::swapXY()
{
    oCC.swapXY();
}

void ZEKCurvePolygon::segmentize(double dfMaxLength)
{
    if (EQUAL(getGeometryName(), "TRIANGLE"))
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "segmentize() is not valid for Triangle");
        return;
    }
    oCC.segmentize(dfMaxLength);
}

int ZEKCurvePolygon::hasCurveGeometry(int bLookForNonLinear) const
{
    if (!bLookForNonLinear)
        return TRUE;
    return oCC.hasCurveGeometry(bLookForNonLinear);
}

int ZEKCurvePolygon::Equals(const ZEKGeometry *poOther) const
{
    if (poOther == this)
        return TRUE;
    if (poOther == nullptr || poOther->getGeometryType() != getGeometryType())
        return FALSE;
    if (IsEmpty() && poOther->IsEmpty())
        return TRUE;
    return oCC.Equals(&(poOther->toCurvePolygon()->oCC));
}

/* ======================================================================== */
/*      Rings                                                               */
/* ======================================================================== */

ZEKCurve *ZEKCurvePolygon::getExteriorRingCurve()
{
    return oCC.getCurve(0);
}

const ZEKCurve *ZEKCurvePolygon::getExteriorRingCurve() const
{
    return oCC.getCurve(0);
}

int ZEKCurvePolygon::getNumInteriorRings() const
{
    return oCC.nCurveCount > 0 ? oCC.nCurveCount - 1 : 0;
}

ZEKCurve *ZEKCurvePolygon::getInteriorRingCurve(int iRing)
{
    if (iRing < 0)
        return nullptr;
    return oCC.getCurve(iRing + 1);
}

const ZEKCurve *ZEKCurvePolygon::getInteriorRingCurve(int iRing) const
{
    if (iRing < 0)
        return nullptr;
    return oCC.getCurve(iRing + 1);
}

ZEKCurve *ZEKCurvePolygon::stealExteriorRingCurve()
{
    if (oCC.nCurveCount == 0)
        return nullptr;
    ZEKCurve *poRet = oCC.papoCurves[0];
    oCC.papoCurves[0] = nullptr;
    return poRet;
}

ZEKErrorCode ZEKCurvePolygon::removeRing(int iIndex, bool bDelete)
{
    return oCC.removeCurve(iIndex, bDelete);
}

int ZEKCurvePolygon::checkRing(const ZEKCurve *poNewRing) const
{
    if (!poNewRing->IsEmpty() && !poNewRing->get_IsClosed() &&
        !ZEKAcceptUnclosedRing())
        return FALSE;

    if (ZEK_GT_Flatten(poNewRing->getGeometryType()) == wkbLineString)
    {
        if (poNewRing->getNumPoints() < 4)
            return FALSE;
        if (EQUAL(poNewRing->getGeometryName(), "LINEARRING"))
        {
            QOXError(QE_Failure, QOXE_Generic, "Linearring not allowed.");
            return FALSE;
        }
    }
    return TRUE;
}

ZEKErrorCode ZEKCurvePolygon::addRing(const ZEKCurve *poNewRing)
{
    ZEKGeometry *poClone = poNewRing->clone();
    if (poClone == nullptr)
        return ZEKERR_FAILURE;
    const ZEKErrorCode eErr = addRingDirectly(poClone->toCurve());
    if (eErr != ZEKERR_NONE)
        delete poClone;
    return eErr;
}

ZEKErrorCode ZEKCurvePolygon::addRingDirectly(ZEKCurve *poNewRing)
{
    return addRingDirectlyInternal(poNewRing, TRUE);
}

ZEKErrorCode ZEKCurvePolygon::addRingDirectlyInternal(ZEKCurve *poNewRing,
                                                      int bNeedRealloc)
{
    if (!checkRing(poNewRing))
        return ZEKERR_UNSUPPORTED_GEOMETRY_TYPE;
    return oCC.addCurveDirectly(this, poNewRing, bNeedRealloc);
}

ZEKErrorCode ZEKCurvePolygon::addCurveDirectlyFromWkb(ZEKGeometry *poSelf,
                                                      ZEKCurve *poCurve)
{
    ZEKCurvePolygon *poCP = poSelf->toCurvePolygon();
    if (!poCP->checkRing(poCurve))
        return ZEKERR_UNSUPPORTED_GEOMETRY_TYPE;
    return poCP->oCC.addCurveDirectly(poSelf, poCurve, FALSE);
}

ZEKErrorCode ZEKCurvePolygon::addCurveDirectlyFromWkt(ZEKGeometry *poSelf,
                                                      ZEKCurve *poCurve)
{
    return poSelf->toCurvePolygon()->addRingDirectly(poCurve);
}

/* ======================================================================== */
/*      Encodings                                                           */
/* ======================================================================== */

size_t ZEKCurvePolygon::WkbSize() const
{
    return oCC.WkbSize();
}

ZEKErrorCode ZEKCurvePolygon::importFromWkb(const unsigned char *pabyData,
                                            size_t nSize,
                                            ZEKwkbVariant eWkbVariant,
                                            size_t &nBytesConsumedOut)
{
    nBytesConsumedOut = 0;
    ZEKwkbByteOrder eByteOrder = wkbNDR;
    size_t nDataOffset = 0;
    ZEKErrorCode eErr = oCC.importPreambleFromWkb(
        this, pabyData, nSize, nDataOffset, eByteOrder, 9, eWkbVariant);
    if (eErr != ZEKERR_NONE)
        return eErr;

    size_t nBytesConsumedRings = 0;
    eErr = oCC.importBodyFromWkb(this, pabyData + nDataOffset, nSize, true,
                                 addCurveDirectlyFromWkb, eWkbVariant,
                                 nBytesConsumedRings);
    if (eErr == ZEKERR_NONE)
        nBytesConsumedOut = nDataOffset + nBytesConsumedRings;
    return eErr;
}

ZEKErrorCode ZEKCurvePolygon::exportToWkb(ZEKwkbByteOrder eByteOrder,
                                          unsigned char *pabyData,
                                          ZEKwkbVariant eWkbVariant) const
{
    /* Old OGC has no code for curve polygons. */
    if (eWkbVariant == wkbVariantOldOgc)
        eWkbVariant = wkbVariantIso;
    return oCC.exportToWkb(this, eByteOrder, pabyData, eWkbVariant);
}

ZEKErrorCode ZEKCurvePolygon::importFromWkt(const char **ppszInput)
{
    return importCurveCollectionFromWkt(ppszInput, FALSE, TRUE, TRUE, TRUE,
                                        addCurveDirectlyFromWkt);
}

std::string ZEKCurvePolygon::exportToWkt(const ZEKWktOptions &opts,
                                         ZEKErrorCode *err) const
{
    return oCC.exportToWkt(this, opts, err);
}

/* ======================================================================== */
/*      Measures and point shortcuts                                        */
/* ======================================================================== */

double ZEKCurvePolygon::get_Area() const
{
    const ZEKCurve *poExterior = getExteriorRingCurve();
    if (poExterior == nullptr)
        return 0.0;

    double dfArea = poExterior->get_Area();
    for (int iRing = 1; iRing < oCC.nCurveCount; iRing++)
    {
        if (oCC.papoCurves[iRing] != nullptr)
            dfArea -= oCC.papoCurves[iRing]->get_Area();
    }
    return dfArea;
}

int ZEKCurvePolygon::ContainsPoint(const ZEKPoint *p) const
{
    const ZEKCurve *poExterior = getExteriorRingCurve();
    if (poExterior != nullptr && getNumInteriorRings() == 0)
    {
        const int nRet = poExterior->ContainsPoint(p);
        if (nRet >= 0)
            return nRet;
    }
    return -1;
}

int ZEKCurvePolygon::Contains(const ZEKGeometry *poOther) const
{
    if (!IsEmpty() && poOther != nullptr &&
        ZEK_GT_Flatten(poOther->getGeometryType()) == wkbPoint)
    {
        const int nRet = ContainsPoint(poOther->toPoint());
        if (nRet >= 0)
            return nRet;
    }
    return ZEKSurface::Contains(poOther);
}

int ZEKCurvePolygon::Intersects(const ZEKGeometry *poOther) const
{
    if (!IsEmpty() && poOther != nullptr &&
        ZEK_GT_Flatten(poOther->getGeometryType()) == wkbPoint)
    {
        const int nRet = IntersectsPoint(poOther->toPoint());
        if (nRet >= 0)
            return nRet;
    }
    return ZEKSurface::Intersects(poOther);
}

int ZEKCurvePolygon::IntersectsPoint(const ZEKPoint *p) const
{
    const ZEKCurve *poExterior = getExteriorRingCurve();
    if (poExterior != nullptr && getNumInteriorRings() == 0)
    {
        const int nRet = poExterior->IntersectsPoint(p);
        if (nRet >= 0)
            return nRet;
    }
    return -1;
}

/* ======================================================================== */
/*      Conversions                                                         */
/* ======================================================================== */

ZEKPolygon *ZEKCurvePolygon::CurvePolyToPoly(double dfMaxAngleStepSizeDegrees,
                                             QSLConstList papszOptions) const
{
    ZEKPolygon *poPoly = new ZEKPolygon();
    poPoly->assignSpatialReference(getSpatialReference());
    for (const ZEKCurve *poRing : oCC)
    {
        if (poRing == nullptr)
            continue;
        ZEKLineString *poLS =
            poRing->CurveToLine(dfMaxAngleStepSizeDegrees, papszOptions);
        ZEKLinearRing *poLinearRing =
            poLS != nullptr ? ZEKCurve::CastToLinearRing(poLS) : nullptr;
        if (poLinearRing == nullptr)
        {
            QOXError(QE_Failure, QOXE_BadArgument,
                     "ZEKCurve::CastToLinearRing failed");
            break;
        }
        if (poPoly->addRingDirectly(poLinearRing) != ZEKERR_NONE)
            delete poLinearRing;
    }
    return poPoly;
}

ZEKGeometry *
ZEKCurvePolygon::getLinearGeometry(double dfMaxAngleStepSizeDegrees,
                                   QSLConstList papszOptions) const
{
    return CurvePolyToPoly(dfMaxAngleStepSizeDegrees, papszOptions);
}

ZEKPolygon *ZEKCurvePolygon::CastToPolygon(ZEKCurvePolygon *poCP)
{
    for (int i = 0; i < poCP->oCC.nCurveCount; i++)
    {
        if (poCP->oCC.papoCurves[i] == nullptr)
            continue;
        poCP->oCC.papoCurves[i] =
            ZEKCurve::CastToLinearRing(poCP->oCC.papoCurves[i]);
        if (poCP->oCC.papoCurves[i] == nullptr)
        {
            delete poCP;
            return nullptr;
        }
    }

    ZEKPolygon *poPoly = new ZEKPolygon();
    poPoly->setCoordinateDimension(poCP->getCoordinateDimension());
    poPoly->assignSpatialReference(poCP->getSpatialReference());
    poPoly->oCC.nCurveCount = poCP->oCC.nCurveCount;
    poPoly->oCC.papoCurves = poCP->oCC.papoCurves;
    poCP->oCC.nCurveCount = 0;
    poCP->oCC.papoCurves = nullptr;
    delete poCP;
    return poPoly;
}

ZEKPolygon *ZEKCurvePolygon::CasterToPolygon(ZEKSurface *poSurface)
{
    return ZEKCurvePolygon::CastToPolygon(poSurface->toCurvePolygon());
}

namespace
{
ZEKCurvePolygon *ZEKCasterCurvePolygonToCurvePolygon(ZEKSurface *poSurface)
{
    return poSurface->toCurvePolygon();
}
}  // namespace

ZEKSurfaceCasterToPolygon ZEKCurvePolygon::GetCasterToPolygon() const
{
    return ZEKCurvePolygon::CasterToPolygon;
}

ZEKSurfaceCasterToCurvePolygon ZEKCurvePolygon::GetCasterToCurvePolygon() const
{
    return ZEKCasterCurvePolygonToCurvePolygon;
}
