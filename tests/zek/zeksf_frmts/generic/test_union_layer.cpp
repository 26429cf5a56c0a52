// The union layer: the common definition under each field strategy, reading
// across sources with sequential or kept identifiers, filters handed to the
// sources where they can honour them, fixed counts and extents, automatic
// reprojection of sources, and writes routed by the source-name field.
#include "wrapper_test_helpers.h"

#include <cmath>

#include "zekunionlayer.h"
#include "zekwarpedlayer.h"

using namespace wraptest;

namespace
{

/* The array a union layer takes over (allocated with QOXMalloc). */
ZEKLayer **Sources(std::initializer_list<ZEKLayer *> aoLayers)
{
    auto **papo = static_cast<ZEKLayer **>(
        QOXMalloc(sizeof(ZEKLayer *) * aoLayers.size()));
    size_t i = 0;
    for (ZEKLayer *po : aoLayers)
        papo[i++] = po;
    return papo;
}

/* A point layer "name" with a string field "v", then integer fields of the
 * given names left unset, and one feature per value. */
TestVectorLayer *ValueLayer(const char *pszName,
                            const std::vector<const char *> &apszValues,
                            const std::vector<const char *> &apszMoreFields = {})
{
    auto *poLayer = new TestVectorLayer(pszName, wkbPoint);
    AddField(poLayer, "v", ZFTString);
    for (const char *pszField : apszMoreFields)
        AddField(poLayer, pszField, ZFTInteger);
    int i = 0;
    for (const char *pszValue : apszValues)
    {
        char szWkt[64];
        QOXsnprintf(szWkt, sizeof(szWkt), "POINT (%d %d)", i, i);
        AddFeature(poLayer, szWkt, {pszValue});
        i++;
    }
    return poLayer;
}

}  // namespace

TEST(UnionLayer, UnionStrategyMergesFieldTypesAndWidths)
{
    struct FieldSpec
    {
        ZEKFieldType eType;
        int nWidth;
        int nPrecision;
    };
    struct Case
    {
        FieldSpec oFirst;
        FieldSpec oSecond;
        FieldSpec oExpected;
    };
    const Case aoCases[] = {
        {{ZFTInteger, 0, 0}, {ZFTReal, 0, 0}, {ZFTReal, 0, 0}},
        {{ZFTReal, 0, 0}, {ZFTInteger, 0, 0}, {ZFTReal, 0, 0}},
        {{ZFTInteger64, 0, 0}, {ZFTReal, 0, 0}, {ZFTReal, 0, 0}},
        {{ZFTReal, 0, 0}, {ZFTInteger64, 0, 0}, {ZFTReal, 0, 0}},
        {{ZFTInteger, 0, 0}, {ZFTInteger64, 0, 0}, {ZFTInteger64, 0, 0}},
        {{ZFTInteger64, 0, 0}, {ZFTInteger, 0, 0}, {ZFTInteger64, 0, 0}},
        {{ZFTInteger, 0, 0}, {ZFTString, 0, 0}, {ZFTString, 0, 0}},
        {{ZFTDate, 0, 0}, {ZFTReal, 0, 0}, {ZFTString, 0, 0}},
        {{ZFTString, 10, 0}, {ZFTString, 12, 0}, {ZFTString, 0, 0}},
        {{ZFTReal, 10, 3}, {ZFTReal, 10, 2}, {ZFTReal, 0, 0}},
        {{ZFTReal, 10, 3}, {ZFTReal, 10, 3}, {ZFTReal, 10, 3}},
    };
    for (const Case &oCase : aoCases)
    {
        auto *poA = new TestVectorLayer("a", wkbPoint);
        AddField(poA, "v", oCase.oFirst.eType, oCase.oFirst.nWidth,
                 oCase.oFirst.nPrecision);
        auto *poB = new TestVectorLayer("b", wkbPoint);
        AddField(poB, "V", oCase.oSecond.eType, oCase.oSecond.nWidth,
                 oCase.oSecond.nPrecision);
        AddField(poB, "extra", ZFTString);
        ZEKUnionLayer oUnion("u", 2, Sources({poA, poB}), TRUE);

        ZEKFeatureDefn *poDefn = oUnion.GetLayerDefn();
        const std::string osCase =
            std::string(ZEKFieldDefn::GetFieldTypeName(oCase.oFirst.eType)) +
            "+" + ZEKFieldDefn::GetFieldTypeName(oCase.oSecond.eType);
        ASSERT_EQ(poDefn->GetFieldCount(), 2) << osCase;
        EXPECT_STREQ(poDefn->GetName(), "u");
        EXPECT_STREQ(poDefn->GetFieldDefn(0)->GetNameRef(), "v");
        EXPECT_EQ(poDefn->GetFieldDefn(0)->GetType(), oCase.oExpected.eType)
            << osCase;
        EXPECT_EQ(poDefn->GetFieldDefn(0)->GetWidth(), oCase.oExpected.nWidth)
            << osCase;
        EXPECT_EQ(poDefn->GetFieldDefn(0)->GetPrecision(),
                  oCase.oExpected.nPrecision)
            << osCase;
        EXPECT_STREQ(poDefn->GetFieldDefn(1)->GetNameRef(), "extra");
        EXPECT_EQ(poDefn->GetGeomFieldCount(), 1);
    }
}

TEST(UnionLayer, FieldStrategiesAndSourceNameField)
{
    auto MakeSources = []
    {
        auto *poA = new TestVectorLayer("a", wkbPoint);
        AddField(poA, "common", ZFTInteger);
        AddField(poA, "only_a", ZFTString);
        auto *poB = new TestVectorLayer("b", wkbPoint);
        AddField(poB, "only_b", ZFTString);
        AddField(poB, "COMMON", ZFTReal);
        return Sources({poA, poB});
    };
    auto FieldNames = [](ZEKLayer *poLayer)
    {
        std::vector<std::string> aos;
        ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
        for (int i = 0; i < poDefn->GetFieldCount(); i++)
            aos.push_back(poDefn->GetFieldDefn(i)->GetNameRef());
        return aos;
    };

    {
        ZEKUnionLayer oUnion("u", 2, MakeSources(), TRUE);
        oUnion.SetSourceLayerFieldName("src");
        oUnion.SetSourceLayerFieldName(nullptr);
        oUnion.SetFields(FieldStrategyIntersection, 0, nullptr, 0, nullptr);
        EXPECT_EQ(FieldNames(&oUnion),
                  (std::vector<std::string>{"src", "common"}));
        EXPECT_EQ(oUnion.GetLayerDefn()->GetFieldDefn(0)->GetType(), ZFTString);
        EXPECT_EQ(oUnion.GetLayerDefn()->GetFieldDefn(1)->GetType(), ZFTReal);
    }
    {
        ZEKUnionLayer oUnion("u", 2, MakeSources(), TRUE);
        oUnion.SetFields(FieldStrategyFirstLayer, 0, nullptr, 0, nullptr);
        EXPECT_EQ(FieldNames(&oUnion),
                  (std::vector<std::string>{"common", "only_a"}));
        EXPECT_EQ(oUnion.GetLayerDefn()->GetFieldDefn(0)->GetType(),
                  ZFTInteger);
        EXPECT_EQ(oUnion.GetLayerDefn()->GetGeomFieldCount(), 1);
    }
    {
        ZEKUnionLayer oUnion("u", 2, MakeSources(), TRUE);
        oUnion.SetSourceLayerFieldName("src");
        EXPECT_EQ(FieldNames(&oUnion),
                  (std::vector<std::string>{"src", "common", "only_a",
                                            "only_b"}));
    }
    {
        ZEKFieldDefn oField("only_b", ZFTString);
        ZEKFieldDefn *apoFields[] = {&oField};
        ZEKUnionLayer oUnion("u", 2, MakeSources(), TRUE);
        oUnion.SetFields(FieldStrategySpecified, 1, apoFields, 0, nullptr);
        EXPECT_EQ(FieldNames(&oUnion), (std::vector<std::string>{"only_b"}));
        EXPECT_EQ(oUnion.GetLayerDefn()->GetGeomFieldCount(), 0);
        EXPECT_EQ(oUnion.GetGeomType(), wkbNone);
    }

    // No geometry at all, whatever the sources have.
    for (FieldUnionStrategy eStrategy :
         {FieldStrategyUnion, FieldStrategyFirstLayer})
    {
        ZEKUnionLayer oUnion("u", 2, MakeSources(), TRUE);
        oUnion.SetFields(eStrategy, 0, nullptr, -1, nullptr);
        EXPECT_EQ(oUnion.GetLayerDefn()->GetGeomFieldCount(), 0);
        EXPECT_EQ(oUnion.GetGeomType(), wkbNone);
        EXPECT_EQ(oUnion.GetSpatialRef(), nullptr);
    }
}

TEST(UnionLayer, SpecifiedGeometryTakesUnfixedPropertiesFromTheFirstMatch)
{
    SRSPtr poWGS84(SRS(4326));
    auto *poA = new TestVectorLayer("a", wkbNone);
    auto *poB = new TestVectorLayer("b", wkbLineString);
    poB->GetLayerDefn()->GetGeomFieldDefn(0)->SetName("geom");
    poB->GetLayerDefn()->GetGeomFieldDefn(0)->SetSpatialRef(poWGS84.get());
    auto *poC = new TestVectorLayer("c", wkbPolygon);
    poC->GetLayerDefn()->GetGeomFieldDefn(0)->SetName("geom");

    ZEKUnionLayerGeomFieldDefn oGeom("GEOM", wkbUnknown);
    ZEKUnionLayerGeomFieldDefn *apoGeoms[] = {&oGeom};
    ZEKUnionLayer oUnion("u", 3, Sources({poA, poB, poC}), TRUE);
    oUnion.SetFields(FieldStrategySpecified, 0, nullptr, 1, apoGeoms);

    ZEKFeatureDefn *poDefn = oUnion.GetLayerDefn();
    ASSERT_EQ(poDefn->GetGeomFieldCount(), 1);
    auto *poGeomField = dynamic_cast<ZEKUnionLayerGeomFieldDefn *>(
        poDefn->GetGeomFieldDefn(0));
    ASSERT_NE(poGeomField, nullptr);
    EXPECT_STREQ(poGeomField->GetNameRef(), "GEOM");
    EXPECT_EQ(poGeomField->GetType(), wkbLineString);
    EXPECT_TRUE(poGeomField->m_bTypeFixed);
    EXPECT_TRUE(poGeomField->m_bSRSFixed);
    ASSERT_NE(poGeomField->GetSpatialRef(), nullptr);
    EXPECT_TRUE(poGeomField->GetSpatialRef()->IsSame(poWGS84.get()));
    ASSERT_NE(oUnion.GetSpatialRef(), nullptr);
    EXPECT_TRUE(oUnion.GetSpatialRef()->IsSame(poWGS84.get()));

    // A fixed type is reported without the definition.
    ZEKUnionLayerGeomFieldDefn oFixed("geom", wkbMultiPoint);
    oFixed.m_bTypeFixed = TRUE;
    ZEKUnionLayerGeomFieldDefn *apoFixed[] = {&oFixed};
    ZEKUnionLayer oFixedUnion("u", 1,
                              Sources({new TestVectorLayer("x", wkbPoint)}),
                              TRUE);
    oFixedUnion.SetFields(FieldStrategyUnion, 0, nullptr, 1, apoFixed);
    EXPECT_EQ(oFixedUnion.GetGeomType(), wkbMultiPoint);
}

TEST(UnionLayer, SequentialIdentifiersAcrossSourcesAndTheEndStays)
{
    ZEKUnionLayer oUnion(
        "u", 3,
        Sources({ValueLayer("a", {"a0", "a1"}), ValueLayer("b", {}),
                 ValueLayer("c", {"c0", "c1", "c2"})}),
        TRUE);
    oUnion.SetSourceLayerFieldName("src");
    EXPECT_STREQ(oUnion.GetName(), "u");
    EXPECT_STREQ(oUnion.GetDescription(), "u");

    std::vector<std::string> aosRead;
    while (ZEKFeature *poFeature = oUnion.GetNextFeature())
    {
        aosRead.push_back(std::to_string(poFeature->GetFID()) + ":" +
                          poFeature->GetFieldAsString(0) + ":" +
                          poFeature->GetFieldAsString(1));
        delete poFeature;
    }
    EXPECT_EQ(aosRead, (std::vector<std::string>{"0:a:a0", "1:a:a1", "2:c:c0",
                                                 "3:c:c1", "4:c:c2"}));
    EXPECT_EQ(oUnion.GetNextFeature(), nullptr);
    EXPECT_EQ(oUnion.GetNextFeature(), nullptr);

    oUnion.ResetReading();
    std::unique_ptr<ZEKFeature> poFeature(oUnion.GetNextFeature());
    ASSERT_NE(poFeature, nullptr);
    EXPECT_EQ(poFeature->GetFID(), 0);
    EXPECT_STREQ(poFeature->GetFieldAsString(1), "a0");

    // Without kept identifiers GetFeature finds positions by a scan.
    poFeature.reset(oUnion.GetFeature(3));
    ASSERT_NE(poFeature, nullptr);
    EXPECT_STREQ(poFeature->GetFieldAsString(1), "c1");
    EXPECT_FALSE(oUnion.TestCapability("RandomRead"));
}

TEST(UnionLayer, KeptIdentifiersFindTheEarlierSourceAndRestartReading)
{
    ZEKUnionLayer oUnion(
        "u", 2,
        Sources({ValueLayer("a", {"a0", "a1"}),
                 ValueLayer("b", {"b0", "b1", "b2"})}),
        TRUE);
    oUnion.SetPreserveSrcFID(TRUE);
    EXPECT_EQ(ReadAll(&oUnion),
              (std::vector<std::string>{"0:a0", "1:a1", "0:b0", "1:b1",
                                        "2:b2"}));

    // Read into the second source, then look one up.
    oUnion.ResetReading();
    for (int i = 0; i < 3; i++)
        delete oUnion.GetNextFeature();
    oUnion.SetSpatialFilterRect(-1, -1, 0.5, 0.5);

    std::unique_ptr<ZEKFeature> poFeature(oUnion.GetFeature(1));
    ASSERT_NE(poFeature, nullptr);
    EXPECT_EQ(poFeature->GetFID(), 1);
    EXPECT_STREQ(poFeature->GetFieldAsString(0), "a1");
    poFeature.reset(oUnion.GetFeature(2));
    ASSERT_NE(poFeature, nullptr);
    EXPECT_STREQ(poFeature->GetFieldAsString(0), "b2");
    EXPECT_EQ(oUnion.GetFeature(7), nullptr);

    // The filter survived and reading restarts at the first source.
    ASSERT_NE(oUnion.GetSpatialFilter(), nullptr);
    poFeature.reset(oUnion.GetNextFeature());
    ASSERT_NE(poFeature, nullptr);
    EXPECT_STREQ(poFeature->GetFieldAsString(0), "a0");
    poFeature.reset(oUnion.GetNextFeature());
    ASSERT_NE(poFeature, nullptr);
    EXPECT_STREQ(poFeature->GetFieldAsString(0), "b0");
    EXPECT_EQ(oUnion.GetNextFeature(), nullptr);
}

TEST(UnionLayer, AttributeFilterIsHandedDownOnlyWhenEverySourceHasItsFields)
{
    auto *poA = ValueLayer("a", {"x", "y", "z"}, {"only_a"});
    auto *poB = ValueLayer("b", {"x", "q"});
    ZEKUnionLayer oUnion("u", 2, Sources({poA, poB}), TRUE);

    EXPECT_EQ(oUnion.SetAttributeFilter("v = 'x' OR v = 'z'"), ZEKERR_NONE);
    EXPECT_EQ(ReadAll(&oUnion),
              (std::vector<std::string>{"0:x", "1:z", "2:x"}));
    EXPECT_STREQ(poA->GetAttrQueryString(), "v = 'x' OR v = 'z'");
    EXPECT_STREQ(poB->GetAttrQueryString(), "v = 'x' OR v = 'z'");

    // "only_a" is missing from b: the union layer filters alone (and
    // numbers every feature it translated, kept or not).
    EXPECT_EQ(oUnion.SetAttributeFilter("only_a IS NULL AND v <> 'y'"),
              ZEKERR_NONE);
    EXPECT_EQ(ReadAll(&oUnion),
              (std::vector<std::string>{"0:x", "2:z", "3:x", "4:q"}));
    EXPECT_EQ(poA->GetAttrQueryString(), nullptr);
    EXPECT_EQ(poB->GetAttrQueryString(), nullptr);

    // The same text again does not restart reading.
    oUnion.ResetReading();
    delete oUnion.GetNextFeature();
    EXPECT_EQ(oUnion.SetAttributeFilter("only_a IS NULL AND v <> 'y'"),
              ZEKERR_NONE);
    std::unique_ptr<ZEKFeature> poFeature(oUnion.GetNextFeature());
    ASSERT_NE(poFeature, nullptr);
    EXPECT_STREQ(poFeature->GetFieldAsString(0), "z");
    poFeature.reset();

    EXPECT_EQ(oUnion.SetAttributeFilter(nullptr), ZEKERR_NONE);
    EXPECT_EQ(ReadAll(&oUnion).size(), 5u);
}

TEST(UnionLayer, FailedAttributeFilterKeepsTheTextButCanBeSetAgain)
{
    auto *poA = ValueLayer("a", {"x", "y"}, {"only_a"});
    auto *poB = ValueLayer("b", {"x"});
    ZEKUnionLayer oUnion("u", 2, Sources({poA, poB}), TRUE);

    const char *pszFilter = "v = 'x' AND only_a IS NULL";
    ASSERT_EQ(oUnion.SetAttributeFilter(pszFilter), ZEKERR_NONE);
    EXPECT_EQ(ReadAll(&oUnion), (std::vector<std::string>{"0:x", "2:x"}));
    {
        QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
        EXPECT_NE(oUnion.SetAttributeFilter("no_such_field = 1"), ZEKERR_NONE);
    }
    // Installing the previous text again really installs it.
    EXPECT_EQ(oUnion.SetAttributeFilter(pszFilter), ZEKERR_NONE);
    EXPECT_EQ(ReadAll(&oUnion), (std::vector<std::string>{"0:x", "2:x"}));
}

TEST(UnionLayer, SpatialFilterReachesSourcesOnTheFieldOfTheSameName)
{
    auto *poA = ValueLayer("a", {"a0", "a1", "a2"});
    auto *poB = ValueLayer("b", {"b0", "b1"});
    ZEKUnionLayer oUnion("u", 2, Sources({poA, poB}), TRUE);

    oUnion.SetSpatialFilterRect(0.5, 0.5, 5, 5);
    EXPECT_EQ(ReadAll(&oUnion), (std::vector<std::string>{"0:a1", "1:a2",
                                                          "2:b1"}));
    EXPECT_NE(poB->GetSpatialFilter(), nullptr);

    ErrorCollector oErrors;
    ZEKPoint oPoint(0, 0);
    oUnion.SetSpatialFilter(3, &oPoint);
    EXPECT_TRUE(oErrors.Has(QE_Failure, "Invalid geometry field index : 3"));
    EXPECT_EQ(ReadAll(&oUnion).size(), 3u);

    oUnion.SetSpatialFilter(nullptr);
    EXPECT_EQ(ReadAll(&oUnion).size(), 5u);
    EXPECT_EQ(poB->GetSpatialFilter(), nullptr);
}

TEST(UnionLayer, FeatureCountFixedOrSummedOrCounted)
{
    auto *poA = ValueLayer("a", {"x", "y"});
    auto *poB = ValueLayer("b", {"x", "z", "x"});
    auto *poCountingA = new CountingLayer(poA);
    auto *poCountingB = new CountingLayer(poB);
    ZEKUnionLayer oUnion("u", 2, Sources({poCountingA, poCountingB}), TRUE);

    oUnion.SetFeatureCount(100);
    EXPECT_EQ(oUnion.GetFeatureCount(), 100);
    EXPECT_TRUE(oUnion.TestCapability("FastFeatureCount"));
    EXPECT_EQ(poCountingA->nGetFeatureCount, 0);

    ASSERT_EQ(oUnion.SetAttributeFilter("v = 'x'"), ZEKERR_NONE);
    EXPECT_EQ(oUnion.GetFeatureCount(), 3);
    EXPECT_EQ(poCountingA->nGetFeatureCount, 1);
    EXPECT_EQ(poCountingB->nGetFeatureCount, 1);
    // Sources that cannot count fast answer -1, and the sum takes them in.
    EXPECT_EQ(oUnion.GetFeatureCount(FALSE), -2);
    EXPECT_FALSE(oUnion.TestCapability("FastFeatureCount"));

    ASSERT_EQ(oUnion.SetAttributeFilter(nullptr), ZEKERR_NONE);
    oUnion.SetSpatialFilterRect(0.5, 0.5, 5, 5);
    EXPECT_EQ(oUnion.GetFeatureCount(), 3);
    oUnion.SetSpatialFilter(nullptr);
    EXPECT_EQ(oUnion.GetFeatureCount(), 100);
}

TEST(UnionLayer, ExtentFixedMergedOrRefused)
{
    auto *poA = ValueLayer("a", {"x", "y"});
    auto *poB = new TestVectorLayer("b", wkbPoint);
    AddFeature(poB, "POINT (-5 10)");
    auto *poEmpty = new TestVectorLayer("empty", wkbPoint);
    auto *poCounting = new CountingLayer(poA);
    {
        ZEKUnionLayer oUnion("u", 3, Sources({poEmpty, poCounting, poB}),
                             TRUE);
        ZEKEnvelope sExtent;
        ASSERT_EQ(oUnion.GetExtent(&sExtent), ZEKERR_NONE);
        EXPECT_EQ(sExtent.MinX, -5);
        EXPECT_EQ(sExtent.MaxX, 1);
        EXPECT_EQ(sExtent.MinY, 0);
        EXPECT_EQ(sExtent.MaxY, 10);
        EXPECT_FALSE(oUnion.TestCapability("FastGetExtent"));

        ErrorCollector oErrors;
        EXPECT_EQ(oUnion.GetExtent(1, &sExtent, TRUE), ZEKERR_FAILURE);
        EXPECT_TRUE(oErrors.Has(QE_Failure, "Invalid geometry field index : 1"));
    }

    ZEKUnionLayerGeomFieldDefn oGeom("", wkbPoint);
    oGeom.m_sFixedExtent.MinX = 1;
    oGeom.m_sFixedExtent.MinY = 2;
    oGeom.m_sFixedExtent.MaxX = 3;
    oGeom.m_sFixedExtent.MaxY = 4;
    ZEKUnionLayerGeomFieldDefn *apoGeoms[] = {&oGeom};
    auto *poCounted = new CountingLayer(ValueLayer("c", {"x"}));
    ZEKUnionLayer oFixed("u", 1, Sources({poCounted}), TRUE);
    oFixed.SetFields(FieldStrategyUnion, 0, nullptr, 1, apoGeoms);
    ZEKEnvelope sExtent;
    ASSERT_EQ(oFixed.GetExtent(&sExtent), ZEKERR_NONE);
    EXPECT_EQ(sExtent.MinX, 1);
    EXPECT_EQ(sExtent.MaxY, 4);
    EXPECT_TRUE(oFixed.TestCapability("FastGetExtent"));
    EXPECT_EQ(poCounted->nGetExtent, 0);

    // No source with a geometry answers.
    ZEKUnionLayer oNone("u", 1, Sources({new TestVectorLayer("e", wkbPoint)}),
                        TRUE);
    EXPECT_EQ(oNone.GetExtent(&sExtent), ZEKERR_FAILURE);
}

TEST(UnionLayer, SourceInAnotherReferenceIsReprojected)
{
    const auto aoExpected =
        Pyproj("EPSG:4326", "EPSG:3857", {{2.35, 48.85}, {-74.0, 40.7}});
    if (aoExpected.empty())
        GTEST_SKIP() << "python3 with pyproj is not available";

    SRSPtr poWGS84(SRS(4326));
    SRSPtr poMerc(SRS(3857));
    auto *poMercLayer = new TestVectorLayer("merc", wkbPoint);
    poMercLayer->GetLayerDefn()->GetGeomFieldDefn(0)->SetSpatialRef(
        poMerc.get());
    AddField(poMercLayer, "v", ZFTString);
    AddFeature(poMercLayer, "POINT (1000 2000)", {"m"});
    auto *poGeoLayer = new TestVectorLayer("geo", wkbPoint);
    poGeoLayer->GetLayerDefn()->GetGeomFieldDefn(0)->SetSpatialRef(
        poWGS84.get());
    AddField(poGeoLayer, "v", ZFTString);
    AddFeature(poGeoLayer, "POINT (2.35 48.85)", {"paris"});
    AddFeature(poGeoLayer, "POINT (-74 40.7)", {"new york"});

    ZEKUnionLayer oUnion("u", 2, Sources({poMercLayer, poGeoLayer}), TRUE);
    ASSERT_NE(oUnion.GetSpatialRef(), nullptr);
    EXPECT_TRUE(oUnion.GetSpatialRef()->IsSame(poMerc.get()));

    std::vector<std::unique_ptr<ZEKFeature>> apoFeatures;
    oUnion.ResetReading();
    while (ZEKFeature *poFeature = oUnion.GetNextFeature())
        apoFeatures.emplace_back(poFeature);
    ASSERT_EQ(apoFeatures.size(), 3u);
    EXPECT_EQ(Wkt(apoFeatures[0]->GetGeometryRef()), "POINT (1000 2000)");
    for (size_t i = 0; i < 2; i++)
    {
        const ZEKFeature *poFeature = apoFeatures[i + 1].get();
        auto *poPoint = dynamic_cast<const ZEKPoint *>(poFeature->GetGeometryRef());
        ASSERT_NE(poPoint, nullptr);
        EXPECT_NEAR(poPoint->getX(), aoExpected[i].first, 1e-3);
        EXPECT_NEAR(poPoint->getY(), aoExpected[i].second, 1e-3);
        ASSERT_NE(poPoint->getSpatialReference(), nullptr);
        EXPECT_TRUE(poPoint->getSpatialReference()->IsSame(poMerc.get()));
    }

    ZEKEnvelope sExtent;
    ASSERT_EQ(oUnion.GetExtent(&sExtent), ZEKERR_NONE);
    EXPECT_NEAR(sExtent.MinX, aoExpected[1].first, 1e-3);
    EXPECT_NEAR(sExtent.MaxY, aoExpected[0].second, 1e-3);
    EXPECT_NEAR(sExtent.MaxX, aoExpected[0].first, 1e-3);
    EXPECT_EQ(sExtent.MinY, 2000);
}

TEST(UnionLayer, ReprojectionWrapperOfSourcesNotOwned)
{
    SRSPtr poWGS84(SRS(4326));
    SRSPtr poMerc(SRS(3857));
    TestVectorLayer oMercLayer("merc", wkbPoint);
    oMercLayer.GetLayerDefn()->GetGeomFieldDefn(0)->SetSpatialRef(poMerc.get());
    TestVectorLayer oGeoLayer("geo", wkbPoint);
    oGeoLayer.GetLayerDefn()->GetGeomFieldDefn(0)->SetSpatialRef(poWGS84.get());
    AddFeature(&oGeoLayer, "POINT (0 0)");
    {
        ZEKUnionLayer oUnion("u", 2, Sources({&oMercLayer, &oGeoLayer}),
                             FALSE);
        EXPECT_EQ(ReadAll(&oUnion).size(), 1u);
    }
    // The sources outlive the union layer and its reprojecting wrapper.
    EXPECT_EQ(ReadAll(&oGeoLayer), (std::vector<std::string>{"0"}));
}

TEST(UnionLayer, InconsistentReferenceIsReportedAndReadAsItIs)
{
    SRSPtr poWGS84(SRS(4326));
    auto *poGeoLayer = new TestVectorLayer("geo", wkbPoint);
    poGeoLayer->GetLayerDefn()->GetGeomFieldDefn(0)->SetSpatialRef(
        poWGS84.get());
    auto *poBare = new TestVectorLayer("bare", wkbPoint);
    AddFeature(poBare, "POINT (3 4)");
    ZEKUnionLayer oUnion("u", 2, Sources({poGeoLayer, poBare}), TRUE);

    ErrorCollector oErrors;
    oUnion.ResetReading();
    std::unique_ptr<ZEKFeature> poFeature(oUnion.GetNextFeature());
    ASSERT_NE(poFeature, nullptr);
    EXPECT_EQ(Wkt(poFeature->GetGeometryRef()), "POINT (3 4)");
    EXPECT_TRUE(oErrors.Has(QE_Warning,
                            "SRS of geometry field '' layer bare not "
                            "consistent with UnionLayer SRS"));
}

TEST(UnionLayer, WritesAreRoutedByTheSourceNameField)
{
    auto *poA = ValueLayer("a", {"a0"});
    auto *poB = ValueLayer("b", {"b0", "b1"});
    auto *poCountingA = new CountingLayer(poA);
    auto *poCountingB = new CountingLayer(poB);
    ZEKUnionLayer oUnion("u", 2, Sources({poCountingA, poCountingB}), TRUE);

    {
        ErrorCollector oErrors;
        ZEKFeature oFeature(oUnion.GetLayerDefn());
        EXPECT_EQ(oUnion.CreateFeature(&oFeature), ZEKERR_FAILURE);
        EXPECT_TRUE(oErrors.Has(QE_Failure,
                                "CreateFeature() not supported when "
                                "SourceLayerFieldName is not set"));
        oFeature.SetFID(1);
        EXPECT_EQ(oUnion.SetFeature(&oFeature), ZEKERR_FAILURE);
        EXPECT_TRUE(oErrors.Has(QE_Failure, "SetFeature() not supported when "
                                            "PreserveSrcFID is OFF"));
        EXPECT_FALSE(oUnion.TestCapability("SequentialWrite"));
    }

    ZEKUnionLayer oNamed("u", 2, Sources({ValueLayer("a", {"a0"}),
                                          ValueLayer("b", {"b0"})}),
                         TRUE);
    oNamed.SetSourceLayerFieldName("src");
    oNamed.SetPreserveSrcFID(TRUE);

    struct Case
    {
        bool bCreate;
        VIntBig nFID;
        const char *pszSource;
        const char *pszMessage;
    };
    const Case aoRefused[] = {
        {true, 5, "b", "CreateFeature() not supported when FID is set"},
        {false, -1, "b", "SetFeature() not supported when FID is not set"},
        {true, -1, nullptr,
         "CreateFeature() not supported when 'src' field is not set"},
        {false, 0, nullptr,
         "SetFeature() not supported when 'src' field is not set"},
        {true, -1, "zz",
         "CreateFeature() not supported : 'zz' source layer does not exist"},
        {false, 0, "zz",
         "SetFeature() not supported : 'zz' source layer does not exist"},
    };
    for (const Case &oCase : aoRefused)
    {
        ErrorCollector oErrors;
        ZEKFeature oFeature(oNamed.GetLayerDefn());
        if (oCase.pszSource)
            oFeature.SetField(0, oCase.pszSource);
        oFeature.SetFID(oCase.nFID);
        const ZEKErrorCode eErr = oCase.bCreate ? oNamed.CreateFeature(&oFeature)
                                                : oNamed.SetFeature(&oFeature);
        EXPECT_EQ(eErr, ZEKERR_FAILURE) << oCase.pszMessage;
        EXPECT_TRUE(oErrors.Has(QE_Failure, oCase.pszMessage))
            << oCase.pszMessage;
    }
    ErrorCollector oErrors;
    ZEKFeature oNull(oNamed.GetLayerDefn());
    oNull.SetFieldNull(0);
    EXPECT_EQ(oNamed.CreateFeature(&oNull), ZEKERR_FAILURE);

    // Into the second source, which hands out the identifier.
    ZEKUnionLayer oWritable("u", 2, Sources({poCountingA, poCountingB}), FALSE);
    oWritable.SetSourceLayerFieldName("src");
    ZEKFeature oFeature(oWritable.GetLayerDefn());
    oFeature.SetField(0, "b");
    oFeature.SetField(1, "new");
    oFeature.SetGeomFieldDirectly(0, Geom("POINT (7 7)"));
    ASSERT_EQ(oWritable.CreateFeature(&oFeature), ZEKERR_NONE);
    EXPECT_EQ(oFeature.GetFID(), 2);
    ASSERT_EQ(poB->Stored().size(), 3u);
    EXPECT_STREQ(poB->Stored()[2]->GetFieldAsString(0), "new");
    EXPECT_EQ(poA->Stored().size(), 1u);

    EXPECT_EQ(oWritable.SyncToDisk(), ZEKERR_NONE);
    EXPECT_EQ(poCountingA->nSyncToDisk, 0);
    EXPECT_EQ(poCountingB->nSyncToDisk, 1);
    EXPECT_EQ(oWritable.SyncToDisk(), ZEKERR_NONE);
    EXPECT_EQ(poCountingB->nSyncToDisk, 1);
}

TEST(UnionLayer, IgnoredFieldsReachSourcesThatHonourThem)
{
    auto *poA = ValueLayer("a", {"a0"}, {"w", "dropped"});
    poA->SetCapability("IgnoreFields", true);
    auto *poB = ValueLayer("b", {"b0"});
    ZEKFieldDefn oV("v", ZFTString);
    ZEKFieldDefn oW("w", ZFTInteger);
    ZEKFieldDefn *apoFields[] = {&oV, &oW};
    ZEKUnionLayer oUnion("u", 2, Sources({poA, poB}), TRUE);
    oUnion.SetFields(FieldStrategySpecified, 2, apoFields, 0, nullptr);

    const char *apszIgnored[] = {"w", nullptr};
    ASSERT_EQ(oUnion.SetIgnoredFields(apszIgnored), ZEKERR_NONE);
    EXPECT_EQ(ReadAll(&oUnion), (std::vector<std::string>{"0:a0", "1:b0"}));
    ZEKFeatureDefn *poDefnA = poA->GetLayerDefn();
    EXPECT_FALSE(poDefnA->GetFieldDefn(0)->IsIgnored());
    EXPECT_TRUE(poDefnA->GetFieldDefn(1)->IsIgnored());
    EXPECT_TRUE(poDefnA->GetFieldDefn(2)->IsIgnored());
    EXPECT_FALSE(poB->GetLayerDefn()->GetFieldDefn(0)->IsIgnored());

    const char *apszUnknown[] = {"nope", nullptr};
    EXPECT_EQ(oUnion.SetIgnoredFields(apszUnknown), ZEKERR_FAILURE);
}

TEST(UnionLayer, CapabilitiesFollowConfigurationAndSources)
{
    auto *poA = ValueLayer("a", {});
    auto *poB = ValueLayer("b", {});
    for (auto *poLayer : {poA, poB})
        for (const char *pszCap :
             {"RandomRead", "SequentialWrite", "RandomWrite",
              "FastSpatialFilter", "StringsAsUTF8", "FastGetExtent"})
            poLayer->SetCapability(pszCap, true);
    poB->SetCapability("FastGetExtent", false);
    ZEKUnionLayer oUnion("u", 2, Sources({poA, poB}), TRUE);

    struct Case
    {
        const char *pszCap;
        int bExpected;
    };
    const Case aoPlain[] = {
        {"RandomRead", FALSE},      {"SequentialWrite", FALSE},
        {"RandomWrite", FALSE},     {"FastSpatialFilter", TRUE},
        {"StringsAsUTF8", TRUE},    {"FastGetExtent", FALSE},
        {"IgnoreFields", TRUE},     {"curvegeometries", TRUE},
        {"Transactions", FALSE},
    };
    for (const Case &oCase : aoPlain)
        EXPECT_EQ(oUnion.TestCapability(oCase.pszCap), oCase.bExpected)
            << oCase.pszCap;

    oUnion.SetPreserveSrcFID(TRUE);
    EXPECT_TRUE(oUnion.TestCapability("RandomRead"));
    EXPECT_FALSE(oUnion.TestCapability("RandomWrite"));
    oUnion.SetSourceLayerFieldName("src");
    EXPECT_TRUE(oUnion.TestCapability("RandomWrite"));
    EXPECT_TRUE(oUnion.TestCapability("SequentialWrite"));
    poB->SetCapability("RandomWrite", false);
    EXPECT_FALSE(oUnion.TestCapability("RandomWrite"));
}
