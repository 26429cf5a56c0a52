// The reprojecting layer: features read forward and written back, spatial
// filters carried down as a coarse rectangle and applied exactly on top,
// extents reprojected over a refined grid. Coordinates are checked against
// pyproj (skipped without it) and against the spherical Mercator formulas.
#include "wrapper_test_helpers.h"

#include <cmath>
#include <limits>

#include "zekwarpedlayer.h"

using namespace wraptest;

namespace
{

constexpr double WEB_MERCATOR_R = 6378137.0;

double MercX(double dfLon)
{
    return WEB_MERCATOR_R * dfLon * M_PI / 180.0;
}

double MercY(double dfLat)
{
    return WEB_MERCATOR_R * std::log(std::tan(M_PI / 4 + dfLat * M_PI / 360.0));
}

/* A point layer in EPSG:4326 with a name and a second, unreferenced
 * geometry field "g2". */
TestVectorLayer *MakeGeographicLayer(ZEKSpatialReference *poSRS)
{
    auto *poLayer = new TestVectorLayer("cities", wkbPoint);
    poLayer->GetLayerDefn()->GetGeomFieldDefn(0)->SetSpatialRef(poSRS);
    ZEKGeomFieldDefn oSecond("g2", wkbPoint);
    poLayer->GetLayerDefn()->AddGeomFieldDefn(&oSecond);
    AddField(poLayer, "name", ZFTString);
    return poLayer;
}

void AddTwoGeomFeature(ZEKLayer *poLayer, const char *pszWkt0,
                       const char *pszWkt1, const char *pszName)
{
    ZEKFeature oFeature(poLayer->GetLayerDefn());
    if (pszWkt0)
        oFeature.SetGeomFieldDirectly(0, Geom(pszWkt0));
    if (pszWkt1)
        oFeature.SetGeomFieldDirectly(1, Geom(pszWkt1));
    oFeature.SetField(0, pszName);
    ASSERT_EQ(poLayer->CreateFeature(&oFeature), ZEKERR_NONE);
}

class WarpedLayerTest : public ::testing::Test
{
  protected:
    SRSPtr m_poWGS84{SRS(4326)};
    SRSPtr m_poMerc{SRS(3857)};

    ZEKCoordinateTransformation *Forward()
    {
        return ZEKCreateCoordinateTransformation(m_poWGS84.get(),
                                                 m_poMerc.get());
    }
    ZEKCoordinateTransformation *Inverse()
    {
        return ZEKCreateCoordinateTransformation(m_poMerc.get(),
                                                 m_poWGS84.get());
    }
};

}  // namespace

TEST_F(WarpedLayerTest, ReadsFeaturesInTheTargetReferenceAsPyprojDoes)
{
    const std::vector<std::pair<double, double>> aoLonLat = {
        {2.35, 48.85}, {-74.0, 40.7}, {139.7, 35.7}};
    const auto aoExpected = Pyproj("EPSG:4326", "EPSG:3857", aoLonLat);
    if (aoExpected.empty())
        GTEST_SKIP() << "python3 with pyproj is not available";

    TestVectorLayer *poBase = MakeGeographicLayer(m_poWGS84.get());
    const char *const apszNames[] = {"paris", "new york", "tokyo"};
    for (size_t i = 0; i < aoLonLat.size(); i++)
    {
        char szWkt[100];
        QOXsnprintf(szWkt, sizeof(szWkt), "POINT (%.17g %.17g)",
                    aoLonLat[i].first, aoLonLat[i].second);
        AddTwoGeomFeature(poBase, szWkt, "POINT (7 7)", apszNames[i]);
    }
    ZEKWarpedLayer oLayer(poBase, 0, TRUE, Forward(), Inverse());

    EXPECT_STREQ(oLayer.GetDescription(), "cities");
    EXPECT_STREQ(oLayer.GetName(), "cities");
    ASSERT_NE(oLayer.GetSpatialRef(), nullptr);
    EXPECT_TRUE(oLayer.GetSpatialRef()->IsSame(m_poMerc.get()));
    ZEKFeatureDefn *poDefn = oLayer.GetLayerDefn();
    EXPECT_NE(poDefn, poBase->GetLayerDefn());
    EXPECT_EQ(poDefn, oLayer.GetLayerDefn());
    EXPECT_TRUE(poDefn->GetGeomFieldDefn(0)->GetSpatialRef()->IsSame(
        m_poMerc.get()));
    EXPECT_EQ(poDefn->GetGeomFieldDefn(1)->GetSpatialRef(), nullptr);
    // The base layer's own definition keeps its reference.
    EXPECT_TRUE(poBase->GetLayerDefn()->GetGeomFieldDefn(0)->GetSpatialRef()->IsSame(
        m_poWGS84.get()));

    oLayer.ResetReading();
    for (size_t i = 0; i < aoLonLat.size(); i++)
    {
        std::unique_ptr<ZEKFeature> poFeature(oLayer.GetNextFeature());
        ASSERT_NE(poFeature, nullptr);
        EXPECT_EQ(poFeature->GetFID(), static_cast<VIntBig>(i));
        EXPECT_STREQ(poFeature->GetFieldAsString(0), apszNames[i]);
        auto *poPoint = dynamic_cast<ZEKPoint *>(poFeature->GetGeomFieldRef(0));
        ASSERT_NE(poPoint, nullptr);
        EXPECT_NEAR(poPoint->getX(), aoExpected[i].first, 1e-3);
        EXPECT_NEAR(poPoint->getY(), aoExpected[i].second, 1e-3);
        EXPECT_EQ(Wkt(poFeature->GetGeomFieldRef(1)), "POINT (7 7)");
    }
    EXPECT_EQ(oLayer.GetNextFeature(), nullptr);

    std::unique_ptr<ZEKFeature> poFeature(oLayer.GetFeature(2));
    ASSERT_NE(poFeature, nullptr);
    auto *poPoint = dynamic_cast<ZEKPoint *>(poFeature->GetGeomFieldRef(0));
    ASSERT_NE(poPoint, nullptr);
    EXPECT_NEAR(poPoint->getX(), aoExpected[2].first, 1e-3);
    EXPECT_EQ(oLayer.GetFeature(42), nullptr);
    EXPECT_EQ(oLayer.GetFeatureCount(), 3);
}

TEST_F(WarpedLayerTest, WritesBackThroughTheReverseTransformation)
{
    TestVectorLayer *poBase = MakeGeographicLayer(m_poWGS84.get());
    poBase->SetCapability("SequentialWrite", true);
    ZEKWarpedLayer oLayer(poBase, 0, TRUE, Forward(), Inverse());
    EXPECT_TRUE(oLayer.TestCapability("SequentialWrite"));

    ZEKFeature oFeature(oLayer.GetLayerDefn());
    oFeature.SetField(0, "x");
    oFeature.SetGeomFieldDirectly(0, new ZEKPoint(MercX(10), MercY(50)));
    ASSERT_EQ(oLayer.CreateFeature(&oFeature), ZEKERR_NONE);
    // The base layer's identifier is not copied back.
    EXPECT_EQ(oFeature.GetFID(), -1);

    ASSERT_EQ(poBase->Stored().size(), 1u);
    auto *poPoint =
        dynamic_cast<const ZEKPoint *>(poBase->Stored()[0]->GetGeometryRef());
    ASSERT_NE(poPoint, nullptr);
    EXPECT_NEAR(poPoint->getX(), 10.0, 1e-9);
    EXPECT_NEAR(poPoint->getY(), 50.0, 1e-9);
    EXPECT_STREQ(poBase->Stored()[0]->GetFieldAsString(0), "x");

    // A feature without geometry needs no transformation.
    ZEKFeature oNoGeom(oLayer.GetLayerDefn());
    EXPECT_EQ(oLayer.CreateFeature(&oNoGeom), ZEKERR_NONE);
    EXPECT_EQ(poBase->Stored().size(), 2u);
}

TEST_F(WarpedLayerTest, WithoutReverseTransformationNothingIsWritten)
{
    TestVectorLayer *poBase = MakeGeographicLayer(m_poWGS84.get());
    for (const char *pszCap : {"SequentialWrite", "RandomWrite",
                               "FastSpatialFilter", "FastFeatureCount"})
        poBase->SetCapability(pszCap, true);
    ZEKWarpedLayer oLayer(poBase, 0, TRUE, Forward(), nullptr);

    EXPECT_FALSE(oLayer.TestCapability("SequentialWrite"));
    EXPECT_FALSE(oLayer.TestCapability("RandomWrite"));
    EXPECT_FALSE(oLayer.TestCapability("FastSpatialFilter"));
    EXPECT_TRUE(oLayer.TestCapability("FastFeatureCount"));
    EXPECT_TRUE(oLayer.TestCapability("fastfeaturecount"));

    ZEKFeature oFeature(oLayer.GetLayerDefn());
    oFeature.SetGeomFieldDirectly(0, new ZEKPoint(MercX(10), MercY(50)));
    EXPECT_EQ(oLayer.CreateFeature(&oFeature), ZEKERR_FAILURE);
    oFeature.SetFID(0);
    EXPECT_EQ(oLayer.SetFeature(&oFeature), ZEKERR_FAILURE);
    EXPECT_TRUE(poBase->Stored().empty());

    // A filter on the reprojected field is not passed down but still
    // applied exactly.
    AddTwoGeomFeature(poBase, "POINT (1 46)", nullptr, "in");
    AddTwoGeomFeature(poBase, "POINT (30 10)", nullptr, "out");
    oLayer.SetSpatialFilterRect(MercX(0), MercY(45), MercX(5), MercY(50));
    EXPECT_EQ(poBase->GetSpatialFilter(), nullptr);
    EXPECT_EQ(ReadAll(&oLayer), (std::vector<std::string>{"0:in"}));
}

TEST_F(WarpedLayerTest, GeometryThatCannotBeTransformedIsDroppedNotTheFeature)
{
    TestVectorLayer *poBase = MakeGeographicLayer(m_poWGS84.get());
    AddTwoGeomFeature(poBase, "POINT (0 95)", "POINT (1 2)", "beyond the pole");
    AddTwoGeomFeature(poBase, "POINT (0 45)", nullptr, "fine");
    ZEKWarpedLayer oLayer(poBase, 0, TRUE, Forward(), Inverse());

    QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
    oLayer.ResetReading();
    std::unique_ptr<ZEKFeature> poFeature(oLayer.GetNextFeature());
    ASSERT_NE(poFeature, nullptr);
    EXPECT_STREQ(poFeature->GetFieldAsString(0), "beyond the pole");
    EXPECT_EQ(poFeature->GetGeomFieldRef(0), nullptr);
    EXPECT_EQ(Wkt(poFeature->GetGeomFieldRef(1)), "POINT (1 2)");
    poFeature.reset(oLayer.GetNextFeature());
    ASSERT_NE(poFeature, nullptr);
    EXPECT_NE(poFeature->GetGeomFieldRef(0), nullptr);
}

TEST_F(WarpedLayerTest, SpatialFilterGoesDownAsRectangleAndIsAppliedExactly)
{
    auto *poBase = MakeGeographicLayer(m_poWGS84.get());
    poBase->SetCapability("FastFeatureCount", true);
    AddTwoGeomFeature(poBase, "POINT (1 46)", nullptr, "inside");
    AddTwoGeomFeature(poBase, "POINT (9 54)", nullptr, "in the box only");
    AddTwoGeomFeature(poBase, "POINT (-60 -30)", nullptr, "far away");
    auto *poCounting = new CountingLayer(poBase);
    ZEKWarpedLayer oLayer(poCounting, 0, TRUE, Forward(), Inverse());
    EXPECT_TRUE(oLayer.TestCapability("FastFeatureCount"));

    // A triangle in Web Mercator whose box holds both nearby points.
    auto *poRing = new ZEKLinearRing();
    poRing->addPoint(MercX(0), MercY(45));
    poRing->addPoint(MercX(10), MercY(45));
    poRing->addPoint(MercX(0), MercY(55));
    poRing->addPoint(MercX(0), MercY(45));
    ZEKPolygon oTriangle;
    oTriangle.addRingDirectly(poRing);
    oLayer.SetSpatialFilter(&oTriangle);

    ZEKGeometry *poBaseFilter = poBase->GetSpatialFilter();
    ASSERT_NE(poBaseFilter, nullptr);
    ZEKEnvelope sBaseBox;
    poBaseFilter->getEnvelope(&sBaseBox);
    EXPECT_NEAR(sBaseBox.MinX, 0, 1e-9);
    EXPECT_NEAR(sBaseBox.MaxX, 10, 1e-9);
    EXPECT_NEAR(sBaseBox.MinY, 45, 1e-9);
    EXPECT_NEAR(sBaseBox.MaxY, 55, 1e-9);

    EXPECT_EQ(ReadAll(&oLayer), (std::vector<std::string>{"0:inside"}));
    EXPECT_FALSE(oLayer.TestCapability("FastFeatureCount"));
    const int nCountsBefore = poCounting->nGetFeatureCount;
    EXPECT_EQ(oLayer.GetFeatureCount(), 1);
    EXPECT_EQ(poCounting->nGetFeatureCount, nCountsBefore);
    EXPECT_EQ(oLayer.GetFeatureCount(FALSE), -1);

    // The rectangle forms arrive at the same place.
    oLayer.SetSpatialFilterRect(0, MercX(-70), MercY(-40), MercX(-50),
                                MercY(-20));
    poBase->GetSpatialFilter()->getEnvelope(&sBaseBox);
    EXPECT_NEAR(sBaseBox.MinX, -70, 1e-9);
    EXPECT_NEAR(sBaseBox.MaxY, -20, 1e-9);
    EXPECT_EQ(ReadAll(&oLayer), (std::vector<std::string>{"2:far away"}));

    oLayer.SetSpatialFilter(nullptr);
    EXPECT_EQ(poBase->GetSpatialFilter(), nullptr);
    EXPECT_EQ(oLayer.GetSpatialFilter(), nullptr);
    EXPECT_EQ(oLayer.GetFeatureCount(), 3);
    EXPECT_EQ(poCounting->nGetFeatureCount, nCountsBefore + 1);
}

TEST_F(WarpedLayerTest, InfiniteFilterReachesTheBaseUnchanged)
{
    auto *poBase = MakeGeographicLayer(m_poWGS84.get());
    AddTwoGeomFeature(poBase, "POINT (1 46)", nullptr, "a");
    ZEKWarpedLayer oLayer(poBase, 0, TRUE, Forward(), Inverse());

    const double dfInf = std::numeric_limits<double>::infinity();
    QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
    oLayer.SetSpatialFilterRect(-dfInf, -dfInf, dfInf, dfInf);
    ASSERT_NE(poBase->GetSpatialFilter(), nullptr);
    ZEKEnvelope sBox;
    poBase->GetSpatialFilter()->getEnvelope(&sBox);
    EXPECT_EQ(sBox.MinX, -dfInf);
    EXPECT_EQ(sBox.MinY, -dfInf);
    EXPECT_EQ(sBox.MaxX, dfInf);
    EXPECT_EQ(sBox.MaxY, dfInf);
}

TEST_F(WarpedLayerTest, FilterOnAnotherGeometryFieldIsPassedUnchanged)
{
    auto *poBase = MakeGeographicLayer(m_poWGS84.get());
    AddTwoGeomFeature(poBase, "POINT (1 46)", "POINT (100 100)", "a");
    AddTwoGeomFeature(poBase, "POINT (1 46)", "POINT (5 5)", "b");
    ZEKWarpedLayer oLayer(poBase, 0, TRUE, Forward(), Inverse());

    oLayer.SetSpatialFilterRect(1, 0, 0, 10, 10);
    EXPECT_EQ(poBase->GetGeomFieldFilter(), 1);
    ASSERT_NE(poBase->GetSpatialFilter(), nullptr);
    EXPECT_EQ(Wkt(poBase->GetSpatialFilter()), Wkt(oLayer.GetSpatialFilter()));
    EXPECT_EQ(ReadAll(&oLayer), (std::vector<std::string>{"1:b"}));

    // An index outside the definition changes nothing.
    ErrorCollector oErrors;
    ZEKPoint oPoint(0, 0);
    oLayer.SetSpatialFilter(2, &oPoint);
    oLayer.SetSpatialFilter(-1, &oPoint);
    EXPECT_TRUE(oErrors.Has(QE_Failure, "Invalid geometry field index : 2"));
    EXPECT_TRUE(oErrors.Has(QE_Failure, "Invalid geometry field index : -1"));
    EXPECT_EQ(oLayer.GetGeomFieldFilter(), 1);
    EXPECT_EQ(ReadAll(&oLayer), (std::vector<std::string>{"1:b"}));
}

TEST_F(WarpedLayerTest, ExtentIsReprojectedAndCanBeFixed)
{
    auto *poBase = MakeGeographicLayer(m_poWGS84.get());
    AddTwoGeomFeature(poBase, "POINT (-10 30)", "POINT (1 2)", "a");
    AddTwoGeomFeature(poBase, "POINT (20 60)", "POINT (3 4)", "b");
    auto *poCounting = new CountingLayer(poBase);
    ZEKWarpedLayer oLayer(poCounting, 0, TRUE, Forward(), Inverse());

    ZEKEnvelope sExtent;
    ASSERT_EQ(oLayer.GetExtent(&sExtent), ZEKERR_NONE);
    EXPECT_NEAR(sExtent.MinX, MercX(-10), 1e-3);
    EXPECT_NEAR(sExtent.MaxX, MercX(20), 1e-3);
    EXPECT_NEAR(sExtent.MinY, MercY(30), 1e-3);
    EXPECT_NEAR(sExtent.MaxY, MercY(60), 1e-3);
    EXPECT_FALSE(oLayer.TestCapability("FastGetExtent"));

    oLayer.SetExtent(1, 2, 3, 4);
    const int nCalls = poCounting->nGetExtent;
    ASSERT_EQ(oLayer.GetExtent(0, &sExtent, TRUE), ZEKERR_NONE);
    EXPECT_EQ(sExtent.MinX, 1);
    EXPECT_EQ(sExtent.MinY, 2);
    EXPECT_EQ(sExtent.MaxX, 3);
    EXPECT_EQ(sExtent.MaxY, 4);
    EXPECT_TRUE(oLayer.TestCapability("FastGetExtent"));
    EXPECT_EQ(poCounting->nGetExtent, nCalls);

    // Other geometry fields still ask the base layer.
    ASSERT_EQ(oLayer.GetExtent(1, &sExtent, TRUE), ZEKERR_NONE);
    EXPECT_EQ(poCounting->nGetExtent, nCalls + 1);
    EXPECT_EQ(sExtent.MinX, 1);
    EXPECT_EQ(sExtent.MaxY, 4);
}

TEST_F(WarpedLayerTest, ExtentKeepsThePointsThatCouldBeTransformed)
{
    QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
    struct Case
    {
        const char *pszLow;
        const char *pszHigh;
        ZEKErrorCode eExpected;
    };
    // Latitudes above 90 cannot be projected: rows 71..89 of the first
    // grid (steps of 2 degrees) survive, none of the second.
    for (const Case &oCase : {Case{"POINT (0 71)", "POINT (10 111)", ZEKERR_NONE},
                              Case{"POINT (0 95)", "POINT (10 100)",
                                   ZEKERR_FAILURE}})
    {
        auto *poBase = MakeGeographicLayer(m_poWGS84.get());
        AddTwoGeomFeature(poBase, oCase.pszLow, nullptr, "low");
        AddTwoGeomFeature(poBase, oCase.pszHigh, nullptr, "high");
        ZEKWarpedLayer oLayer(poBase, 0, TRUE, Forward(), Inverse());
        ZEKEnvelope sExtent;
        ASSERT_EQ(oLayer.GetExtent(&sExtent), oCase.eExpected) << oCase.pszLow;
        if (oCase.eExpected != ZEKERR_NONE)
            continue;
        EXPECT_NEAR(sExtent.MinX, MercX(0), 1e-3);
        EXPECT_NEAR(sExtent.MaxX, MercX(10), 1e-3);
        EXPECT_NEAR(sExtent.MinY, MercY(71), 1e-3);
        EXPECT_NEAR(sExtent.MaxY, MercY(89), 1e-3);
    }
}

TEST_F(WarpedLayerTest, ExtentAcrossTheAntimeridianSpansTheTurn)
{
    // A Mercator centred on 180 degrees: the box around its origin covers
    // longitudes 171 to 180 and -180 to -170 in the geographic reference.
    const char *pszPacific =
        "+proj=merc +lon_0=180 +datum=WGS84 +units=m +no_defs +type=crs";
    const std::vector<std::pair<double, double>> aoColumns = [] {
        std::vector<std::pair<double, double>> ao;
        for (int i = 0; i <= 20; i++)
            ao.emplace_back(-1e6 + i * 105000.0, 0.0);
        ao.emplace_back(0.0, 1e6);
        return ao;
    }();
    auto aoGrid = Pyproj(pszPacific, "EPSG:4326", aoColumns);
    if (aoGrid.empty())
        GTEST_SKIP() << "python3 with pyproj is not available";
    const double dfTopLat = aoGrid.back().second;
    aoGrid.pop_back();
    double dfGridMaxLon = -180;
    double dfGridMinLon = 180;
    for (const auto &oPoint : aoGrid)
    {
        dfGridMaxLon = std::max(dfGridMaxLon, oPoint.first);
        dfGridMinLon = std::min(dfGridMinLon, oPoint.first);
    }
    ASSERT_LT(dfGridMaxLon, 179.6);
    ASSERT_GT(dfGridMinLon, -179.6);

    SRSPtr poPacific(SRSFromText(pszPacific));
    auto *poBase = new TestVectorLayer("pacific", wkbPoint);
    poBase->GetLayerDefn()->GetGeomFieldDefn(0)->SetSpatialRef(poPacific.get());
    AddFeature(poBase, "POINT (-1000000 -1000000)");
    AddFeature(poBase, "POINT (1100000 1000000)");
    ZEKWarpedLayer oLayer(
        poBase, 0, TRUE,
        ZEKCreateCoordinateTransformation(poPacific.get(), m_poWGS84.get()),
        ZEKCreateCoordinateTransformation(m_poWGS84.get(), poPacific.get()));

    ZEKEnvelope sExtent;
    ASSERT_EQ(oLayer.GetExtent(&sExtent), ZEKERR_NONE);
    EXPECT_GT(sExtent.MaxX, 179.999);
    EXPECT_LE(sExtent.MaxX, 180.0);
    EXPECT_LT(sExtent.MinX, -179.999);
    EXPECT_GE(sExtent.MinX, -180.0);
    EXPECT_NEAR(sExtent.MaxY, dfTopLat, 1e-9);
    EXPECT_NEAR(sExtent.MinY, -dfTopLat, 1e-9);
}

TEST_F(WarpedLayerTest, SpatialReferenceOfAnotherWarpedField)
{
    auto *poBase = MakeGeographicLayer(m_poWGS84.get());
    SRSPtr poNAD27(SRS(4267));
    ZEKWarpedLayer oLayer(
        poBase, 1, TRUE,
        ZEKCreateCoordinateTransformation(poNAD27.get(), m_poMerc.get()),
        nullptr);
    // Field 0 is not the warped one: its reference stays the base's.
    ASSERT_NE(oLayer.GetSpatialRef(), nullptr);
    EXPECT_TRUE(oLayer.GetSpatialRef()->IsSame(m_poWGS84.get()));
    EXPECT_TRUE(oLayer.GetLayerDefn()->GetGeomFieldDefn(1)->GetSpatialRef()->IsSame(
        m_poMerc.get()));
}
