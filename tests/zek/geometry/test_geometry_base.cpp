// Base class services: envelopes, dimensions, readable dumps, iterators and
// visitors.
#include <gtest/gtest.h>

#include "qox_conv.h"
#include "qox_error.h"
#include "zek_p.h"
#include "zek_spatialref.h"

#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{

ZEKLineString LineFromWkt(const char *pszWkt)
{
    ZEKLineString oLine;
    const char *psz = pszWkt;
    EXPECT_EQ(oLine.importFromWkt(&psz), ZEKERR_NONE) << pszWkt;
    return oLine;
}

TEST(ZEKEnvelope, MergeIntersectContain)
{
    ZEKEnvelope sEnv;
    EXPECT_FALSE(sEnv.IsInit());
    sEnv.Merge(3, 4);
    EXPECT_TRUE(sEnv.IsInit());
    EXPECT_EQ(sEnv.MinX, 3);
    EXPECT_EQ(sEnv.MaxX, 3);
    sEnv.Merge(-1, 10);
    EXPECT_EQ(sEnv.MinX, -1);
    EXPECT_EQ(sEnv.MaxY, 10);

    ZEKEnvelope sA;
    sA.Merge(0, 0);
    sA.Merge(1, 1);
    ZEKEnvelope sB;
    sB.Merge(1, 0);
    sB.Merge(2, 1);
    EXPECT_TRUE(sA.Intersects(sB)); /* a shared edge */
    ZEKEnvelope sI = sA;
    sI.Intersect(sB);
    EXPECT_TRUE(sI.IsInit());
    EXPECT_EQ(sI.MinX, 1);
    EXPECT_EQ(sI.MaxX, 1);

    ZEKEnvelope sFar;
    sFar.Merge(5, 5);
    sI = sA;
    sI.Intersect(sFar);
    EXPECT_FALSE(sI.IsInit());

    /* An envelope that is not initialised has no part in common with any
     * other. */
    ZEKEnvelope sNone;
    sNone.Intersect(sA);
    EXPECT_FALSE(sNone.IsInit());

    ZEKEnvelope sBig = sA;
    sBig.Merge(sB);
    EXPECT_TRUE(sBig.Contains(sA));
    EXPECT_FALSE(sA.Contains(sBig));
    EXPECT_TRUE(sBig == sBig);
    EXPECT_TRUE(sA != sB);
    ZEKEnvelope sNaN;
    sNaN.MinX = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(sNaN == sNaN);

    ZEKEnvelope3D s3D;
    EXPECT_FALSE(s3D.IsInit());
    s3D.Merge(1, 2, 3);
    s3D.Merge(0, 0, -3);
    EXPECT_EQ(s3D.MinZ, -3);
    EXPECT_EQ(s3D.MaxZ, 3);
    ZEKEnvelope3D s3DOther;
    s3DOther.Merge(0, 0, 10);
    EXPECT_FALSE(s3D.Intersects(s3DOther));
    s3DOther.Merge(0, 0, 0);
    EXPECT_TRUE(s3D.Intersects(s3DOther));
    s3D.Intersect(s3DOther);
    EXPECT_EQ(s3D.MinZ, 0);
    EXPECT_EQ(s3D.MaxZ, 3);
}

TEST(ZEKGeometryBase, Dimensions)
{
    const ZEKPoint oM = *std::unique_ptr<ZEKPoint>(ZEKPoint::createXYM(1, 2, 3));
    EXPECT_EQ(oM.CoordinateDimension(), 3);
    EXPECT_EQ(oM.getCoordinateDimension(), 2);
    EXPECT_EQ(static_cast<uint32_t>(oM.getIsoGeometryType()), 2001u);

    ZEKLineString oLine = LineFromWkt("LINESTRING ZM (0 0 0 0,1 1 1 1)");
    EXPECT_EQ(static_cast<uint32_t>(oLine.getIsoGeometryType()), 3002u);
    oLine.setCoordinateDimension(3);
    EXPECT_FALSE(oLine.IsMeasured());
    EXPECT_EQ(static_cast<uint32_t>(oLine.getIsoGeometryType()), 1002u);
    EXPECT_EQ(oLine.getGeometryType(), wkbLineString25D);

    /* The base's defaults for what has no curves. */
    EXPECT_FALSE(oLine.hasCurveGeometry(TRUE));
    std::unique_ptr<ZEKGeometry> poCurve(oLine.getCurveGeometry());
    EXPECT_TRUE(poCurve->Equals(&oLine));
    std::unique_ptr<ZEKGeometry> poLinear(oLine.getLinearGeometry());
    EXPECT_TRUE(poLinear->Equals(&oLine));
    EXPECT_EQ(poLinear->getSpatialReference(), nullptr);

    ZEKPoint oPoint(1, 2);
    ZEKLineString o3D = LineFromWkt("LINESTRING Z (0 0 1,1 1 2)");
    EXPECT_EQ(o3D.getGeometryType(), wkbLineString25D);
    o3D.setMeasured(TRUE);
    EXPECT_EQ(o3D.getGeometryType(), wkbLineStringZM);
    oPoint.setMeasured(TRUE);
    oPoint.set3D(TRUE);
    EXPECT_EQ(oPoint.getGeometryType(), wkbPointZM);
}

TEST(ZEKGeometryBase, CastToError)
{
    std::vector<QOXErrorHandlerAccumulatorStruct> aoErrors;
    QOXInstallErrorHandlerAccumulator(aoErrors);
    EXPECT_EQ(ZEKGeometry::CastToError(new ZEKPoint(1, 2)), nullptr);
    QOXUninstallErrorHandlerAccumulator();
    ASSERT_EQ(aoErrors.size(), 1u);
    EXPECT_EQ(aoErrors[0].msg, "POINT found. Conversion impossible");

    ZEKGeometry *poGeom = new ZEKPoint();
    EXPECT_EQ(ZEKGeometry::CastToIdentity(poGeom), poGeom);
    EXPECT_EQ(ZEKGeometry::FromHandle(ZEKGeometry::ToHandle(poGeom)), poGeom);
    delete poGeom;
}

/* What dumpReadable writes into a memory stream. */
std::string Dump(const ZEKGeometry &oGeom, const char *pszPrefix,
                 const char *pszDisplay)
{
    char *pszBuf = nullptr;
    size_t nSize = 0;
    FILE *fp = open_memstream(&pszBuf, &nSize);
    std::vector<std::string> aosOptions;
    char *apszOptions[2] = {nullptr, nullptr};
    std::string osOption;
    if (pszDisplay)
    {
        osOption = std::string("DISPLAY_GEOMETRY=") + pszDisplay;
        apszOptions[0] = &osOption[0];
    }
    oGeom.dumpReadable(fp, pszPrefix, apszOptions);
    fclose(fp);
    std::string osRet(pszBuf, nSize);
    free(pszBuf);
    return osRet;
}

TEST(ZEKGeometryBase, DumpReadable)
{
    const ZEKLineString oLine = LineFromWkt("LINESTRING M (0 0 1,1.5 1 2)");
    EXPECT_EQ(Dump(oLine, "> ", nullptr), "> LINESTRING M (0 0 1,1.5 1.0 2)\n");
    EXPECT_EQ(Dump(oLine, nullptr, "ISO_WKT"),
              "LINESTRING M (0 0 1,1.5 1.0 2)\n");
    EXPECT_EQ(Dump(oLine, nullptr, "YES"), "LINESTRING M (0 0 1,1.5 1.0 2)\n");
    EXPECT_EQ(Dump(oLine, "", "wkt"), "LINESTRING (0 0,1.5 1.0)\n");
    EXPECT_EQ(Dump(oLine, "", "NO"), "");
    EXPECT_EQ(Dump(oLine, "", "off"), "");
    EXPECT_EQ(Dump(oLine, "  ", "summary"), "  LINESTRING : 2 points\n");
    EXPECT_EQ(Dump(ZEKPoint(1, 2), "", "SUMMARY"), "POINT : ");
    EXPECT_EQ(Dump(ZEKLinearRing(), "", "SUMMARY"), "LINEARRING : 0 points\n");
}

TEST(ZEKCurveIteration, RangeLoops)
{
    const ZEKLineString oEmpty;
    int nCount = 0;
    for (const ZEKPoint &oPoint : static_cast<const ZEKCurve &>(oEmpty))
    {
        (void)oPoint;
        ++nCount;
    }
    EXPECT_EQ(nCount, 0);

    const ZEKLineString oLine = LineFromWkt("LINESTRING Z (1 2 3,4 5 6,7 8 9)");
    std::vector<double> adfSeen;
    for (const ZEKPoint &oPoint : static_cast<const ZEKCurve &>(oLine))
    {
        adfSeen.push_back(oPoint.getX());
        adfSeen.push_back(oPoint.getZ());
    }
    EXPECT_EQ(adfSeen, (std::vector<double>{1, 3, 4, 6, 7, 9}));

    adfSeen.clear();
    for (const ZEKPoint &oPoint : oLine)
        adfSeen.push_back(oPoint.getY());
    EXPECT_EQ(adfSeen, (std::vector<double>{2, 5, 8}));

    std::unique_ptr<ZEKPointIterator> poIter(oLine.getPointIterator());
    ZEKPoint oPoint;
    ASSERT_TRUE(poIter->readNextPoint(&oPoint));
    EXPECT_EQ(oPoint.getZ(), 3);
    EXPECT_TRUE(poIter->readNextPoint(&oPoint));
    EXPECT_TRUE(poIter->readNextPoint(&oPoint));
    EXPECT_FALSE(poIter->readNextPoint(&oPoint));
    ZEKPointIterator::destroy(poIter.release());
    ZEKPointIterator::destroy(nullptr);
}

TEST(ZEKCurveIteration, MutableIteratorWritesBack)
{
    ZEKLineString oLine = LineFromWkt("LINESTRING (1 2,3 4,5 6)");
    for (ZEKPoint &oPoint : oLine)
    {
        if (oPoint.getX() == 3)
            oPoint.setX(30);
    }
    EXPECT_EQ(oLine.exportToWkt(), "LINESTRING (1 2,30 4,5 6)");

    /* A vertex left untouched is not rewritten: its M survives even though
     * the iterator's point carries none. */
    ZEKLineString oM = LineFromWkt("LINESTRING M (1 2 7,3 4 8)");
    for (ZEKPoint &oPoint : oM)
        (void)oPoint;
    EXPECT_EQ(oM.getM(1), 8);

    /* The last change is written when the iterator ends. */
    {
        ZEKSimpleCurve::Iterator oIter = oLine.begin();
        (*oIter).setY(-2);
    }
    EXPECT_EQ(oLine.getY(0), -2);
}

TEST(ZEKGeometryBase, SpatialReferenceIsCounted)
{
    ZEKSpatialReference *poSRS = new ZEKSpatialReference();
    ASSERT_EQ(poSRS->GetReferenceCount(), 1);
    {
        ZEKPoint oPoint(1, 2);
        oPoint.assignSpatialReference(poSRS);
        EXPECT_EQ(poSRS->GetReferenceCount(), 2);
        /* Re-assigning the same reference keeps the count. */
        oPoint.assignSpatialReference(poSRS);
        EXPECT_EQ(poSRS->GetReferenceCount(), 2);

        std::unique_ptr<ZEKGeometry> poClone(oPoint.clone());
        EXPECT_EQ(poClone->getSpatialReference(), poSRS);
        EXPECT_EQ(poSRS->GetReferenceCount(), 3);

        ZEKLineString oLine;
        oLine.addPoint(0, 0);
        oLine.assignSpatialReference(poSRS);
        ZEKLineString oOther;
        oOther = oLine;
        EXPECT_EQ(oOther.getSpatialReference(), poSRS);
        EXPECT_EQ(poSRS->GetReferenceCount(), 5);
        oOther.assignSpatialReference(nullptr);
        EXPECT_EQ(poSRS->GetReferenceCount(), 4);

        /* A cast carries the reference over to the new object. */
        ZEKLineString *poClosed = new ZEKLineString();
        poClosed->addPoint(0, 0);
        poClosed->addPoint(1, 0);
        poClosed->addPoint(0, 0);
        poClosed->assignSpatialReference(poSRS);
        std::unique_ptr<ZEKLinearRing> poRing(
            ZEKLineString::CastToLinearRing(poClosed));
        EXPECT_EQ(poRing->getSpatialReference(), poSRS);
        EXPECT_EQ(poSRS->GetReferenceCount(), 5);
    }
    EXPECT_EQ(poSRS->GetReferenceCount(), 1);
    poSRS->Release();
}

/* Exposes the list reader that polygons and compound curves share. */
class ListReaderProbe : public ZEKLineString
{
  public:
    ZEKErrorCode read(const char **ppsz, int bHasZ, int bHasM,
                      ZEKRawPoint *&paoPoints, int &nMax, double *&padfZ)
    {
        return importFromWKTListOnly(ppsz, bHasZ, bHasM, paoPoints, nMax,
                                     padfZ);
    }
};

TEST(ZEKLineString, ListReaderSharesBuffers)
{
    ZEKRawPoint *paoPoints = nullptr;
    double *padfZ = nullptr;
    int nMax = 0;
    const char *psz = "(1 2,3 4),(5 6 7,8 9 10),(1 2 3 4)";

    ListReaderProbe o2D;
    ASSERT_EQ(o2D.read(&psz, FALSE, FALSE, paoPoints, nMax, padfZ),
              ZEKERR_NONE);
    EXPECT_EQ(o2D.exportToWkt(), "LINESTRING (1 2,3 4)");
    EXPECT_EQ(*psz, ',');
    ++psz;

    ListReaderProbe o3D;
    ASSERT_EQ(o3D.read(&psz, FALSE, FALSE, paoPoints, nMax, padfZ),
              ZEKERR_NONE);
    EXPECT_EQ(o3D.getGeometryType(), wkbLineString25D);
    EXPECT_EQ(o3D.exportToWkt(), "LINESTRING (5 6 7,8 9 10)");
    ++psz;

    /* Declared M: three values are X Y M, four are X Y Z M. */
    ListReaderProbe oM;
    ASSERT_EQ(oM.read(&psz, FALSE, TRUE, paoPoints, nMax, padfZ), ZEKERR_NONE);
    ZEKWktOptions oIso;
    oIso.variant = wkbVariantIso;
    EXPECT_EQ(oM.exportToWkt(oIso), "LINESTRING ZM (1 2 3 4)");

    const char *pszBad = "(1 x)";
    ListReaderProbe oBad;
    EXPECT_EQ(oBad.read(&pszBad, FALSE, FALSE, paoPoints, nMax, padfZ),
              ZEKERR_CORRUPT_DATA);
    VUQFree(paoPoints);
    VUQFree(padfZ);
}

class XShiftVisitor : public ZEKDefaultGeometryVisitor
{
  public:
    int m_nPoints = 0;
    using ZEKDefaultGeometryVisitor::visit;
    void visit(ZEKPoint *poPoint) override
    {
        poPoint->setX(poPoint->getX() + 1);
        ++m_nPoints;
    }
};

class LineCounter : public ZEKDefaultConstGeometryVisitor
{
  public:
    int m_nLines = 0;
    int m_nPoints = 0;
    using ZEKDefaultConstGeometryVisitor::visit;
    void visit(const ZEKLineString *poLine) override
    {
        ++m_nLines;
        ZEKDefaultConstGeometryVisitor::visit(poLine);
    }
    void visit(const ZEKPoint *) override
    {
        ++m_nPoints;
    }
};

TEST(ZEKVisitors, DefaultWalk)
{
    XShiftVisitor oShift;
    ZEKPoint oPoint(1, 2);
    oPoint.accept(&oShift);
    EXPECT_EQ(oPoint.getX(), 2);

    ZEKLinearRing oRing;
    const char *psz = "LINEARRING (0 0,1 0,1 1,0 1,0 0)";
    ASSERT_EQ(oRing.importFromWkt(&psz), ZEKERR_NONE);
    oShift.m_nPoints = 0;
    oRing.accept(&oShift);
    EXPECT_EQ(oShift.m_nPoints, 5);
    EXPECT_EQ(oRing.exportToWkt(), "LINEARRING (1 0,2 0,2 1,1 1,1 0)");

    /* A ring is seen through the line-string operation. */
    LineCounter oCounter;
    oRing.accept(&oCounter);
    const ZEKLineString oLine = LineFromWkt("LINESTRING (0 0,1 1)");
    oLine.accept(&oCounter);
    EXPECT_EQ(oCounter.m_nLines, 2);
    EXPECT_EQ(oCounter.m_nPoints, 7);

    /* The default visitor itself does nothing to points. */
    ZEKDefaultGeometryVisitor oDefault;
    ZEKLineString oCopy(oLine);
    oCopy.accept(&oDefault);
    EXPECT_TRUE(oCopy.Equals(&oLine));
}

}  // namespace
