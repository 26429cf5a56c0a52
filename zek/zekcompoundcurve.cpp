/*
 * zekcompoundcurve.cpp: the compound curve: line strings and circular
 * strings chained end to start, the joint rules when sections are added,
 * measures over the sections, the vertex iterator that gives each joint once
 * and the conversions to linear curves.
 */
#include "zek_geometry.h"
#include "zek_p.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <cmath>
#include <memory>
#include <new>

ZEKCompoundCurve::ZEKCompoundCurve(const ZEKCompoundCurve &other) = default;

ZEKCompoundCurve::~ZEKCompoundCurve() = default;

ZEKCompoundCurve &ZEKCompoundCurve::operator=(const ZEKCompoundCurve &other)
{
    if (this != &other)
    {
        ZEKCurve::operator=(other);
        oCC = other.oCC;
    }
    return *this;
}

ZEKGeometry *ZEKCompoundCurve::clone() const
{
    return new (std::nothrow) ZEKCompoundCurve(*this);
}

ZEKwkbGeometryType ZEKCompoundCurve::getGeometryType() const
{
    if ((flags & ZEK_G_3D) && (flags & ZEK_G_MEASURED))
        return wkbCompoundCurveZM;
    if (flags & ZEK_G_MEASURED)
        return wkbCompoundCurveM;
    if (flags & ZEK_G_3D)
        return wkbCompoundCurveZ;
    return wkbCompoundCurve;
}

const char *ZEKCompoundCurve::getGeometryName() const
{
    return "COMPOUNDCURVE";
}

/* ======================================================================== */
/*      Forwarded to the section list                                       */
/* ======================================================================== */

int ZEKCompoundCurve::IsEmpty() const
{
    return oCC.IsEmpty();
}

void ZEKCompoundCurve::empty()
{
    oCC.empty(this);
}

void ZEKCompoundCurve::getEnvelope(ZEKEnvelope *psEnvelope) const
{
    oCC.getEnvelope(psEnvelope);
}

void ZEKCompoundCurve::getEnvelope(ZEKEnvelope3D *psEnvelope) const
{
    oCC.getEnvelope(psEnvelope);
}

size_t ZEKCompoundCurve::WkbSize() const
{
    return oCC.WkbSize();
}

void ZEKCompoundCurve::flattenTo2D()
{
    oCC.flattenTo2D(this);
}

void ZEKCompoundCurve::setCoordinateDimension(int nNewDimension)
{
    oCC.setCoordinateDimension(this, nNewDimension);
}

void ZEKCompoundCurve::set3D(int bIs3D)
{
    oCC.set3D(this, bIs3D);
}

void ZEKCompoundCurve::setMeasured(int bIsMeasured)
{
    oCC.setMeasured(this, bIsMeasured);
}

void ZEKCompoundCurve::assignSpatialReference(ZEKSpatialReference *poSR)
{
    oCC.assignSpatialReference(this, poSR);
}

ZEKErrorCode ZEKCompoundCurve::transform(ZEKCoordinateTransformation *poCT)
{
    return oCC.transform(this, poCT);
}

void ZEKCompoundCurve::segmentize(double dfMaxLength)
{
    oCC.segmentize(dfMaxLength);
}

void ZEKCompoundCurve::swapXY()
{
    oCC.swapXY();
}

int ZEKCompoundCurve::hasCurveGeometry(int bLookForNonLinear) const
{
    if (!bLookForNonLinear)
        return TRUE;
    return oCC.hasCurveGeometry(bLookForNonLinear);
}

int ZEKCompoundCurve::Equals(const ZEKGeometry *poOther) const
{
    if (poOther == this)
        return TRUE;
    if (poOther == nullptr || poOther->getGeometryType() != getGeometryType())
        return FALSE;
    return oCC.Equals(&(poOther->toCompoundCurve()->oCC));
}

/* ======================================================================== */
/*      Encodings                                                           */
/* ======================================================================== */

ZEKErrorCode ZEKCompoundCurve::importFromWkb(const unsigned char *pabyData,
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

    size_t nBytesConsumedCurves = 0;
    eErr = oCC.importBodyFromWkb(this, pabyData + nDataOffset, nSize, false,
                                 addCurveDirectlyFromWkb, eWkbVariant,
                                 nBytesConsumedCurves);
    if (eErr == ZEKERR_NONE)
        nBytesConsumedOut = nDataOffset + nBytesConsumedCurves;
    return eErr;
}

ZEKErrorCode ZEKCompoundCurve::exportToWkb(ZEKwkbByteOrder eByteOrder,
                                           unsigned char *pabyData,
                                           ZEKwkbVariant eWkbVariant) const
{
    /* Old OGC has no code for compound curves. */
    if (eWkbVariant == wkbVariantOldOgc)
        eWkbVariant = wkbVariantIso;
    return oCC.exportToWkb(this, eByteOrder, pabyData, eWkbVariant);
}

ZEKErrorCode ZEKCompoundCurve::importFromWkt(const char **ppszInput)
{
    return importCurveCollectionFromWkt(ppszInput, FALSE, TRUE, TRUE, FALSE,
                                        addCurveDirectlyFromWkt);
}

std::string ZEKCompoundCurve::exportToWkt(const ZEKWktOptions &opts,
                                          ZEKErrorCode *err) const
{
    return oCC.exportToWkt(this, opts, err);
}

/* ======================================================================== */
/*      Sections                                                            */
/* ======================================================================== */

ZEKErrorCode ZEKCompoundCurve::addCurveDirectlyFromWkt(ZEKGeometry *poSelf,
                                                       ZEKCurve *poCurve)
{
    return poSelf->toCompoundCurve()->addCurveDirectlyInternal(poCurve, 1e-14,
                                                               TRUE);
}

ZEKErrorCode ZEKCompoundCurve::addCurveDirectlyFromWkb(ZEKGeometry *poSelf,
                                                       ZEKCurve *poCurve)
{
    return poSelf->toCompoundCurve()->addCurveDirectlyInternal(poCurve, 1e-14,
                                                               FALSE);
}

ZEKErrorCode ZEKCompoundCurve::addCurve(const ZEKCurve *poCurve,
                                        double dfToleranceEps)
{
    ZEKGeometry *poClone = poCurve->clone();
    if (poClone == nullptr)
        return ZEKERR_FAILURE;
    const ZEKErrorCode eErr =
        addCurveDirectlyInternal(poClone->toCurve(), dfToleranceEps, TRUE);
    if (eErr != ZEKERR_NONE)
        delete poClone;
    return eErr;
}

ZEKErrorCode ZEKCompoundCurve::addCurveDirectly(ZEKCurve *poCurve,
                                                double dfToleranceEps)
{
    return addCurveDirectlyInternal(poCurve, dfToleranceEps, TRUE);
}

namespace
{

/* The new section's point S meets the joint E when every coordinate agrees
 * within the tolerance relative to S's own value. */
bool ZEKJointMeets(const ZEKPoint &oE, const ZEKPoint &oS, double dfTol)
{
    return fabs(oE.getX() - oS.getX()) <= fabs(oS.getX()) * dfTol &&
           fabs(oE.getY() - oS.getY()) <= fabs(oS.getY()) * dfTol &&
           fabs(oE.getZ() - oS.getZ()) <= fabs(oS.getZ()) * dfTol;
}

}  // namespace

ZEKErrorCode ZEKCompoundCurve::addCurveDirectlyInternal(ZEKCurve *poCurve,
                                                        double dfToleranceEps,
                                                        int bNeedRealloc)
{
    if (poCurve->getNumPoints() == 1)
    {
        QOXError(QE_Failure, QOXE_Generic, "Invalid curve: not enough points");
        return ZEKERR_FAILURE;
    }

    const ZEKwkbGeometryType eCurveType =
        ZEK_GT_Flatten(poCurve->getGeometryType());
    if (EQUAL(poCurve->getGeometryName(), "LINEARRING"))
    {
        QOXError(QE_Failure, QOXE_Generic, "Linearring not allowed.");
        return ZEKERR_FAILURE;
    }
    if (eCurveType == wkbCompoundCurve)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Cannot add a compound curve inside a compound curve");
        return ZEKERR_FAILURE;
    }

    if (oCC.nCurveCount > 0)
    {
        const ZEKCurve *poLast = oCC.papoCurves[oCC.nCurveCount - 1];
        if (poLast == nullptr || poLast->IsEmpty() || poCurve->IsEmpty())
        {
            QOXError(QE_Failure, QOXE_Generic, "Non contiguous curves");
            return ZEKERR_FAILURE;
        }

        ZEKPoint oEnd;
        poLast->EndPoint(&oEnd);
        ZEKPoint oStart;
        poCurve->StartPoint(&oStart);
        if (!ZEKJointMeets(oEnd, oStart, dfToleranceEps))
        {
            ZEKPoint oEndNew;
            poCurve->EndPoint(&oEndNew);
            if (!ZEKJointMeets(oEnd, oEndNew, dfToleranceEps))
            {
                QOXError(QE_Failure, QOXE_Generic, "Non contiguous curves");
                return ZEKERR_FAILURE;
            }
            QOXDebug("GML", "reversing curve");
            poCurve->toSimpleCurve()->reversePoints();
        }
        /* The joint is shared bit for bit. */
        poCurve->toSimpleCurve()->setPoint(0, &oEnd);
    }

    return oCC.addCurveDirectly(this, poCurve, bNeedRealloc);
}

/* ======================================================================== */
/*      Measures and vertices                                               */
/* ======================================================================== */

double ZEKCompoundCurve::get_Length() const
{
    double dfLength = 0.0;
    for (const ZEKCurve *poCurve : oCC)
        dfLength += poCurve->get_Length();
    return dfLength;
}

void ZEKCompoundCurve::StartPoint(ZEKPoint *p) const
{
    if (oCC.nCurveCount == 0)
    {
        p->empty();
        return;
    }
    oCC.papoCurves[0]->StartPoint(p);
}

void ZEKCompoundCurve::EndPoint(ZEKPoint *p) const
{
    if (oCC.nCurveCount == 0)
    {
        p->empty();
        return;
    }
    oCC.papoCurves[oCC.nCurveCount - 1]->EndPoint(p);
}

void ZEKCompoundCurve::Value(double dfDistance, ZEKPoint *poPoint) const
{
    if (dfDistance < 0)
    {
        StartPoint(poPoint);
        return;
    }

    double dfLength = 0.0;
    for (const ZEKCurve *poCurve : oCC)
    {
        const double dfSegLength = poCurve->get_Length();
        if (dfSegLength > 0)
        {
            if (dfLength <= dfDistance && dfLength + dfSegLength >= dfDistance)
            {
                poCurve->Value(dfDistance - dfLength, poPoint);
                return;
            }
            dfLength += dfSegLength;
        }
    }
    EndPoint(poPoint);
}

int ZEKCompoundCurve::getNumPoints() const
{
    int nPoints = 0;
    for (int i = 0; i < oCC.nCurveCount; i++)
    {
        nPoints += oCC.papoCurves[i]->getNumPoints();
        if (i != 0)
            nPoints--;
    }
    return nPoints;
}

ZEKPointIterator *ZEKCompoundCurve::getPointIterator() const
{
    return new ZEKCompoundCurvePointIterator(this);
}

ZEKCompoundCurvePointIterator::~ZEKCompoundCurvePointIterator()
{
    delete poCurveIter;
}

bool ZEKCompoundCurvePointIterator::readNextPoint(ZEKPoint *p)
{
    if (iCurCurve == poCC->getNumCurves())
        return false;
    if (poCurveIter == nullptr)
        poCurveIter = poCC->getCurve(0)->getPointIterator();
    if (poCurveIter->readNextPoint(p))
        return true;

    iCurCurve++;
    if (iCurCurve == poCC->getNumCurves())
        return false;
    delete poCurveIter;
    poCurveIter = poCC->getCurve(iCurCurve)->getPointIterator();
    /* The joint was delivered as the previous section's last vertex. */
    ZEKPoint oJoint;
    if (!poCurveIter->readNextPoint(&oJoint))
        return false;
    return poCurveIter->readNextPoint(p);
}

double ZEKCompoundCurve::get_AreaOfCurveSegments() const
{
    double dfArea = 0;
    for (const ZEKCurve *poCurve : oCC)
        dfArea += poCurve->get_AreaOfCurveSegments();
    return dfArea;
}

double ZEKCompoundCurve::get_Area() const
{
    if (IsEmpty() || !get_IsClosed())
        return 0;

    if (!IsConvex())
    {
        ZEKLineString *poLS = CurveToLine(0, nullptr);
        const double dfArea = poLS != nullptr ? poLS->get_Area() : 0.0;
        delete poLS;
        return dfArea;
    }

    /* A convex curve: the polygon of the vertices plus the circular
     * segments beyond its edges. */
    ZEKLineString oLS;
    oLS.setNumPoints(getNumPoints());
    if (oLS.getNumPoints() < getNumPoints())
        return 0;
    std::unique_ptr<ZEKPointIterator> poIter(getPointIterator());
    ZEKPoint p;
    for (int i = 0; poIter->readNextPoint(&p); i++)
        oLS.setPoint(i, p.getX(), p.getY());
    return oLS.get_Area() + get_AreaOfCurveSegments();
}

/* ======================================================================== */
/*      Linear forms                                                        */
/* ======================================================================== */

void ZEKCompoundCurve::fillLineString(ZEKLineString *poLine,
                                      double dfMaxAngleStepSizeDegrees,
                                      QSLConstList papszOptions) const
{
    for (int iGeom = 0; iGeom < oCC.nCurveCount; iGeom++)
    {
        ZEKLineString *poSub = oCC.papoCurves[iGeom]->CurveToLine(
            dfMaxAngleStepSizeDegrees, papszOptions);
        if (poSub == nullptr)
            continue;
        poLine->addSubLineString(poSub, iGeom == 0 ? 0 : 1);
        delete poSub;
    }
}

ZEKLineString *ZEKCompoundCurve::CurveToLine(double dfMaxAngleStepSizeDegrees,
                                             QSLConstList papszOptions) const
{
    ZEKLineString *poLine = new ZEKLineString();
    poLine->assignSpatialReference(getSpatialReference());
    fillLineString(poLine, dfMaxAngleStepSizeDegrees, papszOptions);
    return poLine;
}

ZEKGeometry *
ZEKCompoundCurve::getLinearGeometry(double dfMaxAngleStepSizeDegrees,
                                    QSLConstList papszOptions) const
{
    return CurveToLine(dfMaxAngleStepSizeDegrees, papszOptions);
}

ZEKLineString *ZEKCompoundCurve::CasterToLineString(ZEKCurve *poCurve)
{
    ZEKCompoundCurve *poCC = poCurve->toCompoundCurve();
    for (int i = 0; i < poCC->oCC.nCurveCount; i++)
    {
        poCC->oCC.papoCurves[i] =
            ZEKCurve::CastToLineString(poCC->oCC.papoCurves[i]);
        if (poCC->oCC.papoCurves[i] == nullptr)
        {
            delete poCC;
            return nullptr;
        }
    }

    if (poCC->oCC.nCurveCount == 1)
    {
        ZEKLineString *poLS = poCC->oCC.papoCurves[0]->toLineString();
        poLS->assignSpatialReference(poCC->getSpatialReference());
        poCC->oCC.papoCurves[0] = nullptr;
        delete poCC;
        return poLS;
    }

    ZEKLineString *poLS = new ZEKLineString();
    poLS->assignSpatialReference(poCC->getSpatialReference());
    for (int i = 0; i < poCC->oCC.nCurveCount; i++)
        poLS->addSubLineString(poCC->oCC.papoCurves[i]->toLineString(),
                               i == 0 ? 0 : 1);
    delete poCC;
    return poLS;
}

ZEKLinearRing *ZEKCompoundCurve::CasterToLinearRing(ZEKCurve *poCurve)
{
    ZEKCompoundCurve *poCC = poCurve->toCompoundCurve();
    for (int i = 0; i < poCC->oCC.nCurveCount; i++)
    {
        poCC->oCC.papoCurves[i] =
            ZEKCurve::CastToLineString(poCC->oCC.papoCurves[i]);
        if (poCC->oCC.papoCurves[i] == nullptr)
        {
            delete poCC;
            return nullptr;
        }
    }

    if (poCC->oCC.nCurveCount == 1)
    {
        ZEKLinearRing *poLR =
            ZEKCurve::CastToLinearRing(poCC->oCC.papoCurves[0]);
        if (poLR != nullptr && poCC->getSpatialReference() != nullptr)
            poLR->assignSpatialReference(poCC->getSpatialReference());
        poCC->oCC.papoCurves[0] = nullptr;
        delete poCC;
        return poLR;
    }

    ZEKLinearRing *poLR = new ZEKLinearRing();
    poLR->assignSpatialReference(poCC->getSpatialReference());
    for (int i = 0; i < poCC->oCC.nCurveCount; i++)
        poLR->addSubLineString(poCC->oCC.papoCurves[i]->toLineString(),
                               i == 0 ? 0 : 1);
    delete poCC;
    return poLR;
}

ZEKCurveCasterToLineString ZEKCompoundCurve::GetCasterToLineString() const
{
    return ZEKCompoundCurve::CasterToLineString;
}

ZEKCurveCasterToLinearRing ZEKCompoundCurve::GetCasterToLinearRing() const
{
    return ZEKCompoundCurve::CasterToLinearRing;
}
