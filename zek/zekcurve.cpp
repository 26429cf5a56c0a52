/*
 * zekcurve.cpp: the abstract curve (closedness, convexity, conversions and
 * range iteration over the vertices of any curve) and the point iterator.
 */
#include "zek_geometry.h"

ZEKPointIterator::~ZEKPointIterator() = default;

void ZEKPointIterator::destroy(ZEKPointIterator *poIter)
{
    delete poIter;
}

ZEKCurve::~ZEKCurve() = default;

int ZEKCurve::getDimension() const
{
    return 1;
}

int ZEKCurve::ContainsPoint(const ZEKPoint * /* p */) const
{
    return -1;
}

int ZEKCurve::IntersectsPoint(const ZEKPoint * /* p */) const
{
    return -1;
}

int ZEKCurve::get_IsClosed() const
{
    ZEKPoint oStartPoint;
    StartPoint(&oStartPoint);
    ZEKPoint oEndPoint;
    EndPoint(&oEndPoint);

    if (oStartPoint.Is3D() && oEndPoint.Is3D())
    {
        return oStartPoint.getX() == oEndPoint.getX() &&
               oStartPoint.getY() == oEndPoint.getY() &&
               oStartPoint.getZ() == oEndPoint.getZ();
    }
    if (!oStartPoint.Is3D() && !oEndPoint.Is3D())
    {
        return oStartPoint.getX() == oEndPoint.getX() &&
               oStartPoint.getY() == oEndPoint.getY();
    }
    return FALSE;
}

int ZEKCurve::IsConvex() const
{
    bool bRet = true;
    ZEKPointIterator *poPointIter = getPointIterator();
    ZEKPoint p1;
    ZEKPoint p2;
    if (poPointIter->readNextPoint(&p1) && poPointIter->readNextPoint(&p2))
    {
        ZEKPoint p3;
        while (poPointIter->readNextPoint(&p3))
        {
            const double crossproduct =
                (p2.getX() - p1.getX()) * (p3.getY() - p2.getY()) -
                (p2.getY() - p1.getY()) * (p3.getX() - p2.getX());
            if (crossproduct > 0)
            {
                bRet = false;
                break;
            }
            p1.setX(p2.getX());
            p1.setY(p2.getY());
            p2.setX(p3.getX());
            p2.setY(p3.getY());
        }
    }
    ZEKPointIterator::destroy(poPointIter);
    return bRet;
}

ZEKCompoundCurve *ZEKCurve::CastToCompoundCurve(ZEKCurve *poCurve)
{
    ZEKCompoundCurve *poCC = new ZEKCompoundCurve();
    /* A linear ring is not a valid section: it enters as a line string. */
    if (ZEK_GT_Flatten(poCurve->getGeometryType()) == wkbLineString)
        poCurve = CastToLineString(poCurve);
    if (poCurve->IsEmpty())
    {
        poCC->assignSpatialReference(poCurve->getSpatialReference());
        delete poCurve;
        return poCC;
    }
    if (poCC->addCurveDirectly(poCurve) != ZEKERR_NONE)
    {
        delete poCC;
        delete poCurve;
        return nullptr;
    }
    poCC->assignSpatialReference(poCurve->getSpatialReference());
    return poCC;
}

ZEKLineString *ZEKCurve::CastToLineString(ZEKCurve *poCurve)
{
    ZEKCurveCasterToLineString pfn = poCurve->GetCasterToLineString();
    return pfn(poCurve);
}

ZEKLinearRing *ZEKCurve::CastToLinearRing(ZEKCurve *poCurve)
{
    ZEKCurveCasterToLinearRing pfn = poCurve->GetCasterToLinearRing();
    return pfn(poCurve);
}

/* ------------------------------------------------------------------------ */
/*      ZEKCurve::ConstIterator                                             */
/* ------------------------------------------------------------------------ */

struct ZEKCurve::ConstIterator::Private
{
    ZEKPoint m_oPoint{};
    std::unique_ptr<ZEKPointIterator> m_poIterator{};
};

ZEKCurve::ConstIterator::ConstIterator(const ZEKCurve *poSelf, bool bStart)
    : m_poPrivate(new Private())
{
    if (bStart)
    {
        m_poPrivate->m_poIterator.reset(poSelf->getPointIterator());
        if (!m_poPrivate->m_poIterator->readNextPoint(&m_poPrivate->m_oPoint))
            m_poPrivate->m_poIterator.reset();
    }
}

ZEKCurve::ConstIterator::ConstIterator(ConstIterator &&oOther) noexcept =
    default;

ZEKCurve::ConstIterator::~ConstIterator() = default;

const ZEKPoint &ZEKCurve::ConstIterator::operator*() const
{
    return m_poPrivate->m_oPoint;
}

ZEKCurve::ConstIterator &ZEKCurve::ConstIterator::operator++()
{
    if (m_poPrivate->m_poIterator &&
        !m_poPrivate->m_poIterator->readNextPoint(&m_poPrivate->m_oPoint))
        m_poPrivate->m_poIterator.reset();
    return *this;
}

bool ZEKCurve::ConstIterator::operator!=(const ConstIterator &it) const
{
    return m_poPrivate->m_poIterator.get() != it.m_poPrivate->m_poIterator.get();
}

ZEKCurve::ConstIterator ZEKCurve::begin() const
{
    return ConstIterator(this, true);
}

ZEKCurve::ConstIterator ZEKCurve::end() const
{
    return ConstIterator(this, false);
}
