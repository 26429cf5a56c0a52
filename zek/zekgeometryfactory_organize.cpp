/*
 * zekgeometryfactory_organize.cpp: polygon organisation. Formats that store
 * a polygonal feature as a flat list of rings leave it to the reader to
 * find the outer rings and the holes of each; organizePolygons assembles
 * one-ring polygons into a polygon, a multi polygon or a multi surface.
 *
 * Containers are looked up through a packed R-tree of the ring envelopes,
 * so that a ring is compared only with the larger rings whose envelope
 * holds (or, when overlaps are looked for, meets) its own; the outcome is
 * that of comparing it with every larger ring, from the smallest larger one
 * up.
 */
#include "zek_geometry.h"
#include "zek_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace
{

/* Above this many rings the general method warns that it may be slow. */
constexpr int ZEK_ORGANIZE_MANY_PARTS = 100;

/* The many-parts warning is given once per process. */
std::atomic<bool> gbManyPartsWarningGiven{false};

enum class OrganizeMethod
{
    Default,
    Skip,
    OnlyCCW,
    CCWInnerJustAfterCWOuter
};

/* Working record of one input ring. */
struct ZEKPolyExtended
{
    ZEKGeometry *poGeometry = nullptr;
    ZEKCurvePolygon *poPolygon = nullptr;
    ZEKEnvelope sEnvelope{};
    ZEKCurve *poExteriorRing = nullptr;
    /* The probe point: the start of the exterior ring. */
    double dfProbeX = 0.0;
    double dfProbeY = 0.0;
    int nInitialIndex = 0;
    ZEKCurvePolygon *poEnclosingPolygon = nullptr;
    double dfArea = 0.0;
    bool bIsTopLevel = false;
    bool bIsCW = false;
    bool bIsPolygon = false;
};

bool ZEKEnvelopeContains(const ZEKEnvelope &sOuter, const ZEKEnvelope &sInner)
{
    return sInner.MinX >= sOuter.MinX && sInner.MinY >= sOuter.MinY &&
           sInner.MaxX <= sOuter.MaxX && sInner.MaxY <= sOuter.MaxY;
}

bool ZEKEnvelopesIntersect(const ZEKEnvelope &a, const ZEKEnvelope &b)
{
    return a.MinX <= b.MaxX && a.MaxX >= b.MinX && a.MinY <= b.MaxY &&
           a.MaxY >= b.MinY;
}

bool ZEKIsFiniteEnvelope(const ZEKEnvelope &s)
{
    return std::isfinite(s.MinX) && std::isfinite(s.MaxX) &&
           std::isfinite(s.MinY) && std::isfinite(s.MaxY);
}

/* Static R-tree of envelopes packed by sort-tile-recursive: leaves of up to
 * 16 envelopes, tiled by centre X then Y, and the same again for each level
 * above. Envelopes must be finite. */
class ZEKEnvelopeTree
{
    static constexpr int NODE_CAPACITY = 16;

    struct Node
    {
        ZEKEnvelope sEnv{};
        size_t iBegin = 0;
        size_t iEnd = 0;
        bool bLeaf = false;
    };

    const std::vector<ZEKEnvelope> &m_asItemEnv;
    std::vector<Node> m_asNodes{};
    /* Per node, its children: item indices for leaves, node indices
     * otherwise. */
    std::vector<int> m_anChildren{};
    int m_iRoot = -1;

    const ZEKEnvelope &EnvOf(int iRef, bool bItem) const
    {
        return bItem ? m_asItemEnv[static_cast<size_t>(iRef)]
                     : m_asNodes[static_cast<size_t>(iRef)].sEnv;
    }

  public:
    explicit ZEKEnvelopeTree(const std::vector<ZEKEnvelope> &asItemEnv)
        : m_asItemEnv(asItemEnv)
    {
        std::vector<int> anLevel(asItemEnv.size());
        for (size_t i = 0; i < anLevel.size(); i++)
            anLevel[i] = static_cast<int>(i);
        bool bItems = true;
        while (!anLevel.empty())
        {
            auto centreX = [this, bItems](int iRef)
            {
                const ZEKEnvelope &s = EnvOf(iRef, bItems);
                return s.MinX + s.MaxX;
            };
            auto centreY = [this, bItems](int iRef)
            {
                const ZEKEnvelope &s = EnvOf(iRef, bItems);
                return s.MinY + s.MaxY;
            };
            std::sort(anLevel.begin(), anLevel.end(), [&centreX](int a, int b)
                      { return centreX(a) < centreX(b); });
            const size_t nCount = anLevel.size();
            const size_t nNodes =
                (nCount + NODE_CAPACITY - 1) / NODE_CAPACITY;
            const size_t nSlices = static_cast<size_t>(
                std::ceil(std::sqrt(static_cast<double>(nNodes))));
            const size_t nSliceSize = nSlices * NODE_CAPACITY;
            for (size_t iStart = 0; iStart < nCount; iStart += nSliceSize)
            {
                const size_t iStop = std::min(nCount, iStart + nSliceSize);
                std::sort(anLevel.begin() + static_cast<ptrdiff_t>(iStart),
                          anLevel.begin() + static_cast<ptrdiff_t>(iStop),
                          [&centreY](int a, int b)
                          { return centreY(a) < centreY(b); });
            }

            std::vector<int> anParents;
            for (size_t iStart = 0; iStart < nCount; iStart += NODE_CAPACITY)
            {
                Node sNode;
                sNode.bLeaf = bItems;
                sNode.iBegin = m_anChildren.size();
                const size_t iStop = std::min(nCount, iStart + NODE_CAPACITY);
                for (size_t k = iStart; k < iStop; k++)
                {
                    m_anChildren.push_back(anLevel[k]);
                    sNode.sEnv.Merge(EnvOf(anLevel[k], bItems));
                }
                sNode.iEnd = m_anChildren.size();
                anParents.push_back(static_cast<int>(m_asNodes.size()));
                m_asNodes.push_back(sNode);
            }
            if (anParents.size() == 1)
            {
                m_iRoot = anParents[0];
                break;
            }
            anLevel = std::move(anParents);
            bItems = false;
        }
    }

    /* Calls fn with every item whose envelope holds sEnv, or, with
     * bIntersecting, meets it. */
    template <class F>
    void Search(const ZEKEnvelope &sEnv, bool bIntersecting, F &&fn) const
    {
        if (m_iRoot < 0)
            return;
        auto matches = [&sEnv, bIntersecting](const ZEKEnvelope &sOther)
        {
            return bIntersecting ? ZEKEnvelopesIntersect(sOther, sEnv)
                                 : ZEKEnvelopeContains(sOther, sEnv);
        };
        std::vector<int> anStack{m_iRoot};
        while (!anStack.empty())
        {
            const Node &sNode = m_asNodes[static_cast<size_t>(anStack.back())];
            anStack.pop_back();
            if (!matches(sNode.sEnv))
                continue;
            for (size_t k = sNode.iBegin; k < sNode.iEnd; k++)
            {
                const int iRef = m_anChildren[k];
                if (!sNode.bLeaf)
                    anStack.push_back(iRef);
                else if (matches(m_asItemEnv[static_cast<size_t>(iRef)]))
                    fn(iRef);
            }
        }
    }
};

/* Whether ring i, whose first point lies on the boundary of ring j, lies
 * inside ring j: its next point off the boundary decides, else the first
 * midpoint of an edge off the boundary. Rings along one another are not
 * inside. */
bool ZEKRingInsideByBoundaryWalk(const ZEKLinearRing *poRingI,
                                 const ZEKLinearRing *poRingJ,
                                 double dfProbeX, double dfProbeY)
{
    const int nPoints = poRingI->getNumPoints();
    double dfPrevX = dfProbeX;
    double dfPrevY = dfProbeY;
    ZEKPoint oPoint;
    for (int k = 1; k < nPoints; k++)
    {
        const double dfX = poRingI->getX(k);
        const double dfY = poRingI->getY(k);
        if (dfX == dfPrevX && dfY == dfPrevY)
            continue;
        oPoint.setX(dfX);
        oPoint.setY(dfY);
        if (poRingJ->isPointOnRingBoundary(&oPoint, FALSE))
        {
            dfPrevX = dfX;
            dfPrevY = dfY;
            continue;
        }
        return poRingJ->isPointInRing(&oPoint, FALSE) != 0;
    }

    if (nPoints <= 2)
        return false;
    dfPrevX = poRingI->getX(0);
    dfPrevY = poRingI->getY(0);
    for (int k = 1; k < nPoints; k++)
    {
        const double dfX = poRingI->getX(k);
        const double dfY = poRingI->getY(k);
        if (dfX == dfPrevX && dfY == dfPrevY)
            continue;
        oPoint.setX((dfPrevX + dfX) / 2);
        oPoint.setY((dfPrevY + dfY) / 2);
        if (poRingJ->isPointOnRingBoundary(&oPoint, FALSE))
        {
            dfPrevX = dfX;
            dfPrevY = dfY;
            continue;
        }
        return poRingJ->isPointInRing(&oPoint, FALSE) != 0;
    }
    return false;
}

/* Moves a ring into a polygon, converting between linear rings and line
 * strings as the polygon's class wants them. On refusal the ring is handed
 * back (ownership stays with the caller). */
bool ZEKAddHoleRing(ZEKCurvePolygon *poDst, ZEKCurve *&poRing)
{
    const ZEKwkbGeometryType eDstType =
        ZEK_GT_Flatten(poDst->getGeometryType());
    const bool bRingIsLinearRing =
        EQUAL(poRing->getGeometryName(), "LINEARRING");
    if (eDstType == wkbCurvePolygon && bRingIsLinearRing)
        poRing = ZEKCurve::CastToLineString(poRing);
    else if (eDstType == wkbPolygon && !bRingIsLinearRing &&
             ZEK_GT_Flatten(poRing->getGeometryType()) == wkbLineString)
    {
        ZEKCurve *poCopy = poRing->clone()->toCurve();
        ZEKLinearRing *poLR = ZEKCurve::CastToLinearRing(poCopy);
        if (poLR != nullptr)
        {
            delete poRing;
            poRing = poLR;
        }
    }
    if (poRing == nullptr)
        return false;
    return poDst->addRingDirectly(poRing) == ZEKERR_NONE;
}

/* Adds a result member; a triangle, which multi polygons and multi
 * surfaces do not take, goes in as a plain polygon. */
void ZEKAddResultMember(ZEKGeometryCollection *poColl, ZEKGeometry *poGeom)
{
    if (poColl->addGeometryDirectly(poGeom) == ZEKERR_NONE)
        return;
    if (ZEK_GT_Flatten(poGeom->getGeometryType()) == wkbTriangle)
    {
        ZEKPolygon *poPoly = ZEKSurface::CastToPolygon(poGeom->toSurface());
        if (poPoly != nullptr &&
            poColl->addGeometryDirectly(poPoly) != ZEKERR_NONE)
            delete poPoly;
        return;
    }
    delete poGeom;
}

ZEKGeometryCollection *ZEKNewResultCollection(bool bNonPolygon,
                                              bool bHasCurves)
{
    if (bNonPolygon)
        return new ZEKGeometryCollection();
    if (bHasCurves)
        return new ZEKMultiSurface();
    return new ZEKMultiPolygon();
}

/* Gives the result together with the parts that could not be merged. */
ZEKGeometry *ZEKWithLeftOverParts(ZEKGeometry *poResult,
                                  std::vector<ZEKGeometry *> &apoLeftOver,
                                  bool bHasCurves, int *pbIsValidGeometry)
{
    if (apoLeftOver.empty())
        return poResult;
    ZEKGeometryCollection *poColl = nullptr;
    if (ZEK_GT_IsSubClassOf(ZEK_GT_Flatten(poResult->getGeometryType()),
                            wkbGeometryCollection))
    {
        poColl = poResult->toGeometryCollection();
    }
    else
    {
        poColl = ZEKNewResultCollection(false, bHasCurves);
        ZEKAddResultMember(poColl, poResult);
    }
    for (ZEKGeometry *poPart : apoLeftOver)
        ZEKAddResultMember(poColl, poPart);
    apoLeftOver.clear();
    if (pbIsValidGeometry != nullptr)
        *pbIsValidGeometry = FALSE;
    return poColl;
}

/* Steals the exterior ring of a hole record into the target polygon; when
 * the target refuses it, the ring goes back to its own polygon, which is
 * kept as a part of its own. */
bool ZEKMoveRingInto(ZEKCurvePolygon *poTarget, ZEKPolyExtended &sRecord)
{
    ZEKCurve *poRing = sRecord.poPolygon->stealExteriorRingCurve();
    if (poRing == nullptr)
    {
        delete sRecord.poGeometry;
        sRecord.poGeometry = nullptr;
        return true;
    }
    if (ZEKAddHoleRing(poTarget, poRing))
    {
        delete sRecord.poGeometry;
        sRecord.poGeometry = nullptr;
        return true;
    }
    if (poRing != nullptr)
    {
        sRecord.poPolygon->removeRing(-1, true);
        if (!ZEKAddHoleRing(sRecord.poPolygon, poRing))
            delete poRing;
    }
    return false;
}

}  // namespace

ZEKGeometry *ZEKGeometryFactory::organizePolygons(ZEKGeometry **papoPolygons,
                                                  int nPolygonCount,
                                                  int *pbIsValidGeometry,
                                                  QSLConstList papszOptions)
{
    if (nPolygonCount <= 0)
    {
        if (pbIsValidGeometry != nullptr)
            *pbIsValidGeometry = TRUE;
        return new ZEKPolygon();
    }
    if (nPolygonCount == 1)
    {
        ZEKGeometry *poRet = papoPolygons[0];
        papoPolygons[0] = nullptr;
        if (pbIsValidGeometry != nullptr)
            *pbIsValidGeometry = TRUE;
        return poRet;
    }

    /* ------------------------------------------------------------------ */
    /*      Method and mode                                                */
    /* ------------------------------------------------------------------ */
    bool bMixedUpGeometries = false;
    OrganizeMethod eMethod = OrganizeMethod::Default;
    const char *pszMethodValue = QSLFetchNameValue(papszOptions, "METHOD");
    const char *pszOrganizePolygons =
        QOXGetConfigOption("ZEK_ORGANIZE_POLYGONS", nullptr);
    if (pszOrganizePolygons != nullptr && pszOrganizePolygons[0] != '\0')
        pszMethodValue = pszOrganizePolygons;
    if (pszMethodValue != nullptr)
    {
        if (EQUAL(pszMethodValue, "SKIP"))
        {
            eMethod = OrganizeMethod::Skip;
            bMixedUpGeometries = true;
        }
        else if (EQUAL(pszMethodValue, "ONLY_CCW"))
            eMethod = OrganizeMethod::OnlyCCW;
        else if (EQUAL(pszMethodValue, "CCW_INNER_JUST_AFTER_CW_OUTER"))
            eMethod = OrganizeMethod::CCWInnerJustAfterCWOuter;
        else if (!EQUAL(pszMethodValue, "DEFAULT"))
            QOXError(QE_Warning, QOXE_Generic,
                     "Unrecognized value for METHOD option : %s",
                     pszMethodValue);
    }
    const bool bUseFastVersion = !QOXTestBool(
        QOXGetConfigOption("ZEK_DEBUG_ORGANIZE_POLYGONS", "NO"));

    /* ------------------------------------------------------------------ */
    /*      Records                                                        */
    /* ------------------------------------------------------------------ */
    std::vector<ZEKPolyExtended> asPolyEx(static_cast<size_t>(nPolygonCount));
    bool bHasCurves = false;
    bool bNonPolygon = false;
    bool bFoundCCW = false;
    int nCountCWPolygon = 0;
    int indexOfCWPolygon = -1;

    for (int i = 0; i < nPolygonCount; i++)
    {
        ZEKPolyExtended &sRec = asPolyEx[static_cast<size_t>(i)];
        sRec.nInitialIndex = i;
        sRec.poGeometry = papoPolygons[i];
        papoPolygons[i]->getEnvelope(&sRec.sEnvelope);

        const ZEKwkbGeometryType eType =
            ZEK_GT_Flatten(papoPolygons[i]->getGeometryType());
        if (eType == wkbCurvePolygon)
            bHasCurves = true;

        bool bQualifies = false;
        if (ZEK_GT_IsSubClassOf(eType, wkbCurvePolygon) &&
            !papoPolygons[i]->IsEmpty())
        {
            ZEKCurvePolygon *poCP = papoPolygons[i]->toCurvePolygon();
            const ZEKCurve *poExterior = poCP->getExteriorRingCurve();
            bQualifies = poCP->getNumInteriorRings() == 0 &&
                         poExterior != nullptr &&
                         poExterior->getNumPoints() >= 4;
        }

        if (bQualifies)
        {
            sRec.poPolygon = papoPolygons[i]->toCurvePolygon();
            if (eMethod != OrganizeMethod::CCWInnerJustAfterCWOuter)
                sRec.dfArea = sRec.poPolygon->get_Area();
            sRec.poExteriorRing = sRec.poPolygon->getExteriorRingCurve();
            ZEKPoint oStart;
            sRec.poExteriorRing->StartPoint(&oStart);
            sRec.dfProbeX = oStart.getX();
            sRec.dfProbeY = oStart.getY();
            if (eType == wkbPolygon)
            {
                sRec.bIsCW = sRec.poPolygon->toPolygon()
                                 ->getExteriorRing()
                                 ->isClockwise() != 0;
                sRec.bIsPolygon = true;
            }
            else
            {
                std::unique_ptr<ZEKLineString> poLS(
                    sRec.poExteriorRing->CurveToLine(0, nullptr));
                ZEKLinearRing oLR;
                if (poLS)
                    oLR.addSubLineString(poLS.get(), 0, -1);
                sRec.bIsCW = oLR.isClockwise() != 0;
            }
            if (sRec.bIsCW)
            {
                nCountCWPolygon++;
                indexOfCWPolygon = i;
            }
            else
            {
                bFoundCCW = true;
            }
        }
        else
        {
            if (!bMixedUpGeometries)
            {
                QOXError(QE_Warning, QOXE_Generic,
                         "organizePolygons() received an unexpected geometry."
                         "  Either a polygon with interior rings, or a "
                         "polygon with less than 4 points, or a non-Polygon "
                         "geometry.  Return arguments as a collection.");
                bMixedUpGeometries = true;
            }
            if (eType != wkbPolygon && eType != wkbCurvePolygon)
                bNonPolygon = true;
        }
    }

    /* Parts that a target polygon refused; they stay parts of their own. */
    std::vector<ZEKGeometry *> apoLeftOver;

    /* ------------------------------------------------------------------ */
    /*      One clockwise ring: every other ring is one of its holes       */
    /* ------------------------------------------------------------------ */
    /* A mixed set holds rings that a hole cannot take in full (a polygon
     * with holes of its own, an empty one): it goes the collection road. */
    if ((eMethod == OrganizeMethod::OnlyCCW ||
         eMethod == OrganizeMethod::CCWInnerJustAfterCWOuter) &&
        nCountCWPolygon == 1 && bUseFastVersion && !bNonPolygon &&
        !bMixedUpGeometries)
    {
        ZEKPolyExtended &sOuter = asPolyEx[static_cast<size_t>(indexOfCWPolygon)];
        for (int i = 0; i < nPolygonCount; i++)
        {
            if (i == indexOfCWPolygon)
                continue;
            ZEKPolyExtended &sRec = asPolyEx[static_cast<size_t>(i)];
            if (!ZEKMoveRingInto(sOuter.poPolygon, sRec))
                apoLeftOver.push_back(sRec.poGeometry);
        }
        if (pbIsValidGeometry != nullptr)
            *pbIsValidGeometry = TRUE;
        return ZEKWithLeftOverParts(sOuter.poGeometry, apoLeftOver, bHasCurves,
                                    pbIsValidGeometry);
    }

    /* ------------------------------------------------------------------ */
    /*      Each clockwise ring followed by its counter-clockwise holes    */
    /* ------------------------------------------------------------------ */
    if (eMethod == OrganizeMethod::CCWInnerJustAfterCWOuter && !bNonPolygon &&
        !bMixedUpGeometries)
    {
        if (asPolyEx[0].bIsCW)
        {
            ZEKCurvePolygon *poCurrent = asPolyEx[0].poPolygon;
            ZEKEnvelope sCurrentEnvelope = asPolyEx[0].sEnvelope;
            ZEKGeometryCollection *poMulti = nullptr;
            for (int i = 1; i < nPolygonCount; i++)
            {
                ZEKPolyExtended &sRec = asPolyEx[static_cast<size_t>(i)];
                if (sRec.bIsCW)
                {
                    if (poMulti == nullptr)
                    {
                        poMulti = ZEKNewResultCollection(false, bHasCurves);
                        ZEKAddResultMember(poMulti, asPolyEx[0].poGeometry);
                    }
                    ZEKAddResultMember(poMulti, sRec.poGeometry);
                    poCurrent = sRec.poPolygon;
                    sCurrentEnvelope = sRec.sEnvelope;
                    continue;
                }

                const ZEKPoint oProbe(sRec.dfProbeX, sRec.dfProbeY);
                if (!ZEKMoveRingInto(poCurrent, sRec))
                    apoLeftOver.push_back(sRec.poGeometry);
                if (!(oProbe.getX() >= sCurrentEnvelope.MinX &&
                      oProbe.getY() >= sCurrentEnvelope.MinY &&
                      oProbe.getX() <= sCurrentEnvelope.MaxX &&
                      oProbe.getY() <= sCurrentEnvelope.MaxY))
                {
                    QOXError(QE_Warning, QOXE_Generic,
                             "Part %d does not respect "
                             "CCW_INNER_JUST_AFTER_CW_OUTER rule",
                             i);
                }
            }
            if (pbIsValidGeometry != nullptr)
                *pbIsValidGeometry = TRUE;
            ZEKGeometry *poResult =
                poMulti != nullptr ? poMulti : asPolyEx[0].poGeometry;
            return ZEKWithLeftOverParts(poResult, apoLeftOver, bHasCurves,
                                        pbIsValidGeometry);
        }

        eMethod = OrganizeMethod::OnlyCCW;
        for (ZEKPolyExtended &sRec : asPolyEx)
        {
            if (sRec.poPolygon != nullptr)
                sRec.dfArea = sRec.poPolygon->get_Area();
        }
    }

    /* ------------------------------------------------------------------ */
    /*      General analysis                                               */
    /* ------------------------------------------------------------------ */
    if (nPolygonCount > ZEK_ORGANIZE_MANY_PARTS &&
        eMethod == OrganizeMethod::Default && pszMethodValue == nullptr &&
        !gbManyPartsWarningGiven.exchange(true))
    {
        if (bFoundCCW)
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "organizePolygons() received a polygon with more than "
                     "%d parts. The processing may be really slow.  You can "
                     "skip the processing by setting METHOD=SKIP, or only "
                     "make it analyze counter-clock wise parts by setting "
                     "METHOD=ONLY_CCW if you can assume that the outline of "
                     "holes is counter-clock wise defined",
                     ZEK_ORGANIZE_MANY_PARTS);
        }
        else
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "organizePolygons() received a polygon with more than "
                     "%d parts.  The processing may be really slow.  You can "
                     "skip the processing by setting METHOD=SKIP.",
                     ZEK_ORGANIZE_MANY_PARTS);
        }
    }

    /* Any container of a ring is larger than it: once sorted, containers
     * come first. Rings of equal area go by position, so that neighbours are
     * handled one after another. */
    if (!bMixedUpGeometries)
    {
        std::sort(asPolyEx.begin(), asPolyEx.end(),
                  [](const ZEKPolyExtended &a, const ZEKPolyExtended &b)
                  {
                      if (a.dfArea != b.dfArea)
                          return a.dfArea > b.dfArea;
                      if (a.sEnvelope.MinY != b.sEnvelope.MinY)
                          return a.sEnvelope.MinY < b.sEnvelope.MinY;
                      if (a.sEnvelope.MinX != b.sEnvelope.MinX)
                          return a.sEnvelope.MinX < b.sEnvelope.MinX;
                      return a.nInitialIndex < b.nInitialIndex;
                  });
    }

    asPolyEx[0].bIsTopLevel = true;
    asPolyEx[0].poEnclosingPolygon = nullptr;
    int nCountTopLevel = 1;
    bool bValidTopology = true;

    if (!bMixedUpGeometries)
    {
        /* Envelope index of the sorted records. Non-finite envelopes cannot
         * go into the tree; such sets are compared ring by ring. */
        std::vector<ZEKEnvelope> asEnvelopes;
        bool bAllFinite = true;
        for (const ZEKPolyExtended &sRec : asPolyEx)
        {
            if (!ZEKIsFiniteEnvelope(sRec.sEnvelope))
                bAllFinite = false;
            asEnvelopes.push_back(sRec.sEnvelope);
        }
        std::unique_ptr<ZEKEnvelopeTree> poTree;
        if (bAllFinite)
            poTree.reset(new ZEKEnvelopeTree(asEnvelopes));

        std::vector<int> anCandidates;
        for (int i = 1; bValidTopology && i < nPolygonCount; i++)
        {
            ZEKPolyExtended &sRecI = asPolyEx[static_cast<size_t>(i)];
            if (eMethod == OrganizeMethod::OnlyCCW && sRecI.bIsCW)
            {
                nCountTopLevel++;
                sRecI.bIsTopLevel = true;
                continue;
            }

            /* Larger rings whose envelope meets this one, nearest in size
             * first. */
            anCandidates.clear();
            if (poTree)
            {
                /* Overlaps are looked for among the envelopes that meet;
                 * containers among those that hold. */
                poTree->Search(sRecI.sEnvelope, !bUseFastVersion,
                               [&anCandidates, i](int j)
                               {
                                   if (j < i)
                                       anCandidates.push_back(j);
                               });
                std::sort(anCandidates.begin(), anCandidates.end(),
                          std::greater<int>());
            }
            else
            {
                for (int j = i - 1; j >= 0; j--)
                    anCandidates.push_back(j);
            }

            bool bFoundContainer = false;
            for (const int j : anCandidates)
            {
                if (!bValidTopology)
                    break;
                ZEKPolyExtended &sRecJ = asPolyEx[static_cast<size_t>(j)];
                if (eMethod == OrganizeMethod::OnlyCCW && !sRecJ.bIsCW)
                    continue;

                bool bInside = false;
                if (ZEKEnvelopeContains(sRecJ.sEnvelope, sRecI.sEnvelope))
                {
                    if (bUseFastVersion)
                    {
                        if (eMethod == OrganizeMethod::OnlyCCW && j == 0)
                        {
                            /* The largest clockwise ring is the last
                             * candidate. */
                            bInside = true;
                        }
                        else if (sRecI.bIsPolygon && sRecJ.bIsPolygon)
                        {
                            const ZEKLinearRing *poRingJ =
                                sRecJ.poExteriorRing->toLinearRing();
                            const ZEKPoint oProbe(sRecI.dfProbeX,
                                                  sRecI.dfProbeY);
                            if (poRingJ->isPointOnRingBoundary(&oProbe, FALSE))
                            {
                                bInside = ZEKRingInsideByBoundaryWalk(
                                    sRecI.poExteriorRing->toLinearRing(),
                                    poRingJ, sRecI.dfProbeX, sRecI.dfProbeY);
                            }
                            else
                            {
                                bInside =
                                    poRingJ->isPointInRing(&oProbe, FALSE) != 0;
                            }
                        }
                    }
                    else
                    {
                        bInside = sRecJ.poPolygon->Contains(sRecI.poPolygon) != 0;
                    }
                }

                if (bInside)
                {
                    if (sRecJ.bIsTopLevel)
                    {
                        sRecI.bIsTopLevel = false;
                        sRecI.poEnclosingPolygon = sRecJ.poPolygon;
                    }
                    else
                    {
                        /* An island inside a hole. */
                        nCountTopLevel++;
                        sRecI.bIsTopLevel = true;
                        sRecI.poEnclosingPolygon = nullptr;
                    }
                    bFoundContainer = true;
                    break;
                }
                if (!bUseFastVersion &&
                    ZEKEnvelopesIntersect(sRecI.sEnvelope, sRecJ.sEnvelope) &&
                    sRecI.poPolygon->Overlaps(sRecJ.poPolygon))
                {
                    bValidTopology = false;
                }
            }

            if (!bFoundContainer && bValidTopology)
            {
                sRecI.bIsTopLevel = true;
                nCountTopLevel++;
            }
        }

    }

    if (pbIsValidGeometry != nullptr)
        *pbIsValidGeometry = bValidTopology && !bMixedUpGeometries;

    /* ------------------------------------------------------------------ */
    /*      Inputs returned as a collection                                */
    /* ------------------------------------------------------------------ */
    if (!bValidTopology || bMixedUpGeometries)
    {
        ZEKGeometryCollection *poColl =
            ZEKNewResultCollection(bNonPolygon, bHasCurves);
        for (ZEKPolyExtended &sRec : asPolyEx)
            ZEKAddResultMember(poColl, sRec.poGeometry);
        return poColl;
    }

    /* ------------------------------------------------------------------ */
    /*      Holes into their polygons, in input order                      */
    /* ------------------------------------------------------------------ */
    std::sort(asPolyEx.begin(), asPolyEx.end(),
              [](const ZEKPolyExtended &a, const ZEKPolyExtended &b)
              { return a.nInitialIndex < b.nInitialIndex; });

    for (ZEKPolyExtended &sRec : asPolyEx)
    {
        if (sRec.bIsTopLevel)
            continue;
        if (!ZEKMoveRingInto(sRec.poEnclosingPolygon, sRec))
        {
            sRec.bIsTopLevel = true;
            nCountTopLevel++;
            if (pbIsValidGeometry != nullptr)
                *pbIsValidGeometry = FALSE;
        }
    }

    if (nCountTopLevel == 1)
    {
        for (ZEKPolyExtended &sRec : asPolyEx)
        {
            if (sRec.bIsTopLevel)
                return sRec.poGeometry;
        }
    }

    ZEKGeometryCollection *poMulti = ZEKNewResultCollection(false, bHasCurves);
    for (ZEKPolyExtended &sRec : asPolyEx)
    {
        if (sRec.bIsTopLevel)
            ZEKAddResultMember(poMulti, sRec.poGeometry);
    }
    return poMulti;
}
