// Default behaviour of the layer base class, seen through layers that
// override only what every driver must.
#include "layer_test_helpers.h"

#include "common/test_vector_layer.h"
#include "zek_attrind.h"
#include "zek_featurestyle.h"
#include "qox_vuq.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{

/* Five points (0 0) .. (4 4) with x = FID, FIDs 10 .. 14. */
void FillPoints(PlainLayer &oLayer)
{
    oLayer.AddField("x", ZFTInteger);
    for (int i = 0; i < 5; i++)
    {
        ZEKFeature *poFeature = oLayer.NewFeature(10 + i);
        poFeature->SetField(0, i);
        poFeature->SetGeometryDirectly(new ZEKPoint(i, i));
        oLayer.Store(poFeature);
    }
}

/* ------------------------------------------------------------------------ */
/*      Plain defaults                                                      */
/* ------------------------------------------------------------------------ */

TEST(LayerBase, SchemaChangesAreRefusedWithTheirMessage)
{
    /* A layer that serves none of them; PlainLayer serves ReorderFields. */
    class Bare final : public ZEKLayer
    {
        ZEKFeatureDefn *m_poDefn = new ZEKFeatureDefn("bare");

      public:
        Bare()
        {
            m_poDefn->Reference();
        }
        ~Bare() override
        {
            m_poDefn->Release();
        }
        void ResetReading() override
        {
        }
        ZEKFeature *GetNextFeature() override
        {
            return nullptr;
        }
        ZEKFeatureDefn *GetLayerDefn() override
        {
            return m_poDefn;
        }
        int TestCapability(const char *) override
        {
            return FALSE;
        }
    } oLayer;

    ZEKFieldDefn oField("f", ZFTString);
    ZEKGeomFieldDefn oGeomField("g", wkbPoint);
    int anMap[1] = {0};
    const struct
    {
        std::function<ZEKErrorCode()> fn;
        const char *pszMessage;
    } asCases[] = {
        {[&] { return oLayer.Rename("x"); },
         "Rename() not supported by this layer."},
        {[&] { return oLayer.CreateField(&oField); },
         "CreateField() not supported by this layer.\n"},
        {[&] { return oLayer.DeleteField(0); },
         "DeleteField() not supported by this layer.\n"},
        {[&] { return oLayer.ReorderFields(anMap); },
         "ReorderFields() not supported by this layer.\n"},
        {[&] { return oLayer.AlterFieldDefn(0, &oField, 0); },
         "AlterFieldDefn() not supported by this layer.\n"},
        {[&] { return oLayer.CreateGeomField(&oGeomField); },
         "CreateGeomField() not supported by this layer.\n"},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszMessage);
        SqlErrors oErrors;
        EXPECT_EQ(sCase.fn(), ZEKERR_UNSUPPORTED_OPERATION);
        ASSERT_EQ(oErrors.size(), 1u);
        EXPECT_EQ(oErrors[0].msg, sCase.pszMessage);
        EXPECT_EQ(oErrors[0].type, QE_Failure);
        EXPECT_EQ(oErrors[0].no, QOXE_Unsupported);
    }

    /* Silent refusals and silent successes. */
    SqlErrors oErrors;
    ZEKFeature oFeature(oLayer.GetLayerDefn());
    EXPECT_EQ(oLayer.DeleteFeature(1), ZEKERR_UNSUPPORTED_OPERATION);
    EXPECT_EQ(oLayer.CreateFeature(&oFeature), ZEKERR_UNSUPPORTED_OPERATION);
    EXPECT_EQ(oLayer.SetFeature(&oFeature), ZEKERR_UNSUPPORTED_OPERATION);
    EXPECT_EQ(oLayer.RollbackTransaction(), ZEKERR_UNSUPPORTED_OPERATION);
    EXPECT_EQ(oLayer.StartTransaction(), ZEKERR_NONE);
    EXPECT_EQ(oLayer.CommitTransaction(), ZEKERR_NONE);
    EXPECT_EQ(oLayer.SyncToDisk(), ZEKERR_NONE);
    EXPECT_EQ(oErrors.size(), 0u) << oErrors.all();
}

TEST(LayerBase, DefinitionShortcuts)
{
    PlainLayer oLayer("roads", wkbLineString);
    oLayer.AddField("Name", ZFTString);
    EXPECT_STREQ(oLayer.GetName(), "roads");
    EXPECT_EQ(oLayer.GetGeomType(), wkbLineString);
    EXPECT_EQ(oLayer.FindFieldIndex("NAME", TRUE), 0);
    EXPECT_EQ(oLayer.FindFieldIndex("other", FALSE), -1);
    EXPECT_STREQ(oLayer.GetFIDColumn(), "");
    EXPECT_EQ(oLayer.GetSpatialRef(), nullptr);
    EXPECT_STREQ(oLayer.GetGeometryColumn(), "");

    oLayer.GetLayerDefn()->GetGeomFieldDefn(0)->SetName("geom");
    EXPECT_STREQ(oLayer.GetGeometryColumn(), "geom");

    PlainLayer oNoGeom("table", wkbNone);
    EXPECT_EQ(oNoGeom.GetGeomType(), wkbNone);
    EXPECT_STREQ(oNoGeom.GetGeometryColumn(), "");
    EXPECT_EQ(oNoGeom.GetSpatialRef(), nullptr);

    EXPECT_EQ(oLayer.GetRefCount(), 0);
    EXPECT_EQ(oLayer.Reference(), 1);
    EXPECT_EQ(oLayer.Reference(), 2);
    EXPECT_EQ(oLayer.Dereference(), 1);
    EXPECT_EQ(oLayer.GetRefCount(), 1);
}

TEST(LayerBase, StyleTableOwnership)
{
    PlainLayer oLayer;
    EXPECT_EQ(oLayer.GetStyleTable(), nullptr);

    ZEKStyleTable oTable;
    oTable.AddStyle("red", "PEN(c:#FF0000)");
    oLayer.SetStyleTable(&oTable);
    ASSERT_NE(oLayer.GetStyleTable(), nullptr);
    EXPECT_NE(oLayer.GetStyleTable(), &oTable);
    EXPECT_STREQ(oLayer.GetStyleTable()->Find("red"), "PEN(c:#FF0000)");

    auto poOwned = new ZEKStyleTable();
    oLayer.SetStyleTableDirectly(poOwned);
    EXPECT_EQ(oLayer.GetStyleTable(), poOwned);

    oLayer.SetStyleTable(nullptr);
    EXPECT_EQ(oLayer.GetStyleTable(), nullptr);
}

/* ------------------------------------------------------------------------ */
/*      Attribute filter                                                    */
/* ------------------------------------------------------------------------ */

TEST(LayerBase, AttributeFilterInstallAndRemoval)
{
    PlainLayer oLayer;
    FillPoints(oLayer);

    /* No filter to remove: nothing is reset. */
    oLayer.m_nResetCount = 0;
    EXPECT_EQ(oLayer.SetAttributeFilter(""), ZEKERR_NONE);
    EXPECT_EQ(oLayer.SetAttributeFilter(nullptr), ZEKERR_NONE);
    EXPECT_EQ(oLayer.m_nResetCount, 0);

    EXPECT_EQ(oLayer.SetAttributeFilter("x >= 3"), ZEKERR_NONE);
    EXPECT_EQ(oLayer.m_nResetCount, 1);
    EXPECT_STREQ(oLayer.GetAttrQueryString(), "x >= 3");
    EXPECT_EQ(oLayer.ReadFIDs(), (std::vector<VIntBig>{13, 14}));

    oLayer.m_nResetCount = 0;
    EXPECT_EQ(oLayer.SetAttributeFilter(""), ZEKERR_NONE);
    EXPECT_EQ(oLayer.m_nResetCount, 1);
    EXPECT_EQ(oLayer.ReadFIDs().size(), 5u);

    /* A filter that does not compile: the text stays, no filter applies,
     * and reading is reset all the same. */
    oLayer.m_nResetCount = 0;
    {
        SqlErrors oErrors;
        EXPECT_EQ(oLayer.SetAttributeFilter("x >="), ZEKERR_CORRUPT_DATA);
        EXPECT_EQ(oErrors.single(),
                  "SQL Expression Parsing Error: syntax error, unexpected end "
                  "of string. Occurred around :\n"
                  "x >=\n"
                  "    ^");
    }
    EXPECT_EQ(oLayer.m_nResetCount, 1);
    EXPECT_STREQ(oLayer.GetAttrQueryString(), "x >=");
    EXPECT_EQ(oLayer.ReadFIDs().size(), 5u);
    {
        SqlErrors oErrors;
        EXPECT_EQ(oLayer.SetAttributeFilter("nosuchfield = 1"),
                  ZEKERR_CORRUPT_DATA);
        EXPECT_EQ(oErrors.single(),
                  "\"nosuchfield\" not recognised as an available field.");
    }
}

TEST(LayerBase, AttributeFilterGeometryNeed)
{
    PlainLayer oLayer;
    oLayer.AddField("x", ZFTInteger);
    EXPECT_FALSE(oLayer.AttributeFilterEvaluationNeedsGeometry());

    const struct
    {
        const char *pszFilter;
        bool bNeeds;
    } asCases[] = {
        {"x = 1", false},
        {"FID = 1", false},
        {"ZEK_STYLE IS NULL", false},
        {"ZEK_GEOMETRY = 'POINT'", true},
        {"ZEK_GEOM_WKT LIKE 'POINT%'", true},
        {"ZEK_GEOM_AREA > 1", true},
        {"x = 1 AND (FID = 2 OR ZEK_GEOM_AREA > 1)", true},
        {"NOT (ZEK_GEOMETRY IS NULL)", true},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszFilter);
        ASSERT_EQ(oLayer.SetAttributeFilter(sCase.pszFilter), ZEKERR_NONE);
        EXPECT_EQ(oLayer.AttributeFilterEvaluationNeedsGeometry(),
                  sCase.bNeeds);
    }
}

/* ------------------------------------------------------------------------ */
/*      Spatial filter                                                      */
/* ------------------------------------------------------------------------ */

/* Exposes the protected filter state. */
class FilterProbe final : public PlainLayer
{
  public:
    using PlainLayer::PlainLayer;
    int IsRect() const
    {
        return m_bFilterIsRect;
    }
    int Passes(ZEKGeometry *poGeom)
    {
        return FilterGeometry(poGeom);
    }
    const ZEKEnvelope &Extent() const
    {
        return m_sFilterExtent;
    }
};

TEST(LayerBase, RectangleDetection)
{
    const struct
    {
        const char *pszWkt;
        bool bRect;
    } asCases[] = {
        {"POLYGON ((0 0,0 1,1 1,1 0,0 0))", true},  /* first side vertical */
        {"POLYGON ((0 0,1 0,1 1,0 1,0 0))", true},  /* first side horizontal */
        {"POLYGON ((1 1,1 0,0 0,0 1,1 1))", true},  /* other start */
        {"POLYGON ((0 0,1 1,1 0,0 0))", false},     /* a triangle */
        {"POLYGON ((0 0,0 1,1 2,1 0,0 0))", false}, /* a trapezoid */
        {"POLYGON ((0 0,0 1,1 1,1 0,0 0),(0.2 0.2,0.2 0.4,0.4 0.4,0.2 0.2))",
         false},
        {"POLYGON ((0 0,0 1,0.5 1,1 1,1 0,0 0))", false}, /* six points */
        {"MULTIPOLYGON (((0 0,0 1,1 1,1 0,0 0)))", false},
        {"POINT (1 2)", false},
    };
    FilterProbe oLayer;
    /* GEOS complains about the unclosed rings when preparing them. */
    SqlErrors oQuiet;
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszWkt);
        std::unique_ptr<ZEKGeometry> poGeom(GeomFromWkt(sCase.pszWkt));
        oLayer.SetSpatialFilter(poGeom.get());
        EXPECT_EQ(oLayer.IsRect() != 0, sCase.bRect);
    }

    /* Rings that the WKT reader would close: built by hand. */
    const struct
    {
        std::vector<std::pair<double, double>> aoPoints;
        bool bRect;
    } asRings[] = {
        {{{0, 0}, {0, 1}, {1, 1}, {1, 0}}, true}, /* four points */
        {{{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0.5}}, false}, /* not closed */
        {{{0, 0}, {0, 1}, {1, 1}}, false},                   /* three */
        {{{0, 0}, {0, NAN}, {1, NAN}, {1, 0}, {0, 0}}, false},
    };
    for (const auto &sCase : asRings)
    {
        ZEKPolygon oPoly;
        auto poRing = new ZEKLinearRing();
        for (const auto &oPoint : sCase.aoPoints)
            poRing->addPoint(oPoint.first, oPoint.second);
        oPoly.addRingDirectly(poRing);
        oLayer.SetSpatialFilter(&oPoly);
        EXPECT_EQ(oLayer.IsRect() != 0, sCase.bRect)
            << sCase.aoPoints.size() << " points";
    }

    oLayer.SetSpatialFilterRect(0, 0, 10, 5);
    EXPECT_TRUE(oLayer.IsRect());
    EXPECT_EQ(oLayer.Extent().MaxX, 10);
    EXPECT_EQ(oLayer.Extent().MaxY, 5);
    oLayer.SetSpatialFilter(nullptr);
    EXPECT_FALSE(oLayer.IsRect());
    EXPECT_EQ(oLayer.GetSpatialFilter(), nullptr);
}

TEST(LayerBase, FilterGeometryStages)
{
    FilterProbe oLayer;
    std::unique_ptr<ZEKGeometry> poNone(GeomFromWkt("POINT EMPTY"));
    /* No filter: everything passes, even nothing. */
    EXPECT_TRUE(oLayer.Passes(nullptr));

    oLayer.SetSpatialFilterRect(0, 0, 10, 10);
    const struct
    {
        const char *pszWkt;
        bool bPasses;
    } asRectCases[] = {
        {"POINT (5 5)", true},
        {"POINT (10 10)", true},                 /* on the corner */
        {"POINT (10.5 5)", false},
        {"LINESTRING (-5 5,15 5)", true},        /* crosses, no vertex in */
        {"LINESTRING (-5 -5,-1 20)", false},     /* envelopes overlap only */
        {"LINESTRING (10 -5,10 20)", true},      /* touches the side */
        {"LINESTRING (11 0,11 20)", false},      /* envelope rejected */
        {"POLYGON ((-5 -5,-5 15,15 15,15 -5,-5 -5))", true}, /* encloses */
        {"POLYGON ((9 9,9 20,20 20,20 9,9 9))", true},
        {"POLYGON ((-5 -5,-5 15,15 15,15 -5,-5 -5),(-1 -1,-1 11,11 11,11 -1,"
         "-1 -1))",
         false}, /* the rectangle sits in the hole */
        {"MULTIPOINT ((20 20),(5 5))", true},
        {"MULTIPOINT ((20 20),(-5 -5))", false},
        {"POINT EMPTY", false},
    };
    for (const auto &sCase : asRectCases)
    {
        SCOPED_TRACE(sCase.pszWkt);
        std::unique_ptr<ZEKGeometry> poGeom(GeomFromWkt(sCase.pszWkt));
        EXPECT_EQ(oLayer.Passes(poGeom.get()) != 0, sCase.bPasses);
    }
    EXPECT_FALSE(oLayer.Passes(nullptr));

    /* A triangle filter goes through GEOS for what its envelope lets by. */
    std::unique_ptr<ZEKGeometry> poTriangle(
        GeomFromWkt("POLYGON ((0 0,10 10,10 0,0 0))"));
    oLayer.SetSpatialFilter(poTriangle.get());
    EXPECT_FALSE(oLayer.IsRect());
    std::unique_ptr<ZEKGeometry> poIn(GeomFromWkt("POINT (8 2)"));
    std::unique_ptr<ZEKGeometry> poOut(GeomFromWkt("POINT (2 8)"));
    EXPECT_TRUE(oLayer.Passes(poIn.get()));
    EXPECT_FALSE(oLayer.Passes(poOut.get()));
}

TEST(LayerBase, SpatialFilterResetsOnlyOnChange)
{
    PlainLayer oLayer;
    FillPoints(oLayer);
    oLayer.SetSpatialFilterRect(1.5, 1.5, 3.5, 3.5);
    EXPECT_EQ(oLayer.ReadFIDs(), (std::vector<VIntBig>{12, 13}));

    /* The installed geometry itself given again: no change, no reset. */
    oLayer.m_nResetCount = 0;
    oLayer.SetSpatialFilter(oLayer.GetSpatialFilter());
    EXPECT_EQ(oLayer.m_nResetCount, 0);

    /* An equal copy is a change. */
    std::unique_ptr<ZEKGeometry> poCopy(oLayer.GetSpatialFilter()->clone());
    oLayer.SetSpatialFilter(poCopy.get());
    EXPECT_EQ(oLayer.m_nResetCount, 1);
    EXPECT_NE(oLayer.GetSpatialFilter(), poCopy.get());

    oLayer.SetSpatialFilter(nullptr);
    EXPECT_EQ(oLayer.m_nResetCount, 2);
    oLayer.SetSpatialFilter(nullptr);
    EXPECT_EQ(oLayer.m_nResetCount, 2);
}

TEST(LayerBase, SpatialFilterOnSecondGeometryField)
{
    PlainLayer oLayer("two", wkbPoint);
    ZEKGeomFieldDefn oSecond("other", wkbPoint);
    oLayer.GetLayerDefn()->AddGeomFieldDefn(&oSecond);
    for (int i = 0; i < 3; i++)
    {
        ZEKFeature *poFeature = oLayer.NewFeature(i);
        poFeature->SetGeomFieldDirectly(0, new ZEKPoint(i, i));
        poFeature->SetGeomFieldDirectly(1, new ZEKPoint(100 + i, 0));
        oLayer.Store(poFeature);
    }

    oLayer.SetSpatialFilterRect(1, 101.5, -1, 200, 1);
    EXPECT_EQ(oLayer.GetGeomFieldFilter(), 1);
    EXPECT_EQ(oLayer.ReadFIDs(), (std::vector<VIntBig>{2}));

    for (const int iBad : {-1, 2})
    {
        SqlErrors oErrors;
        oLayer.SetSpatialFilterRect(iBad, 0, 0, 1, 1);
        EXPECT_EQ(oErrors.single(),
                  "Invalid geometry field index : " + std::to_string(iBad));
        EXPECT_EQ(oErrors[0].no, QOXE_Generic);
        /* Unchanged. */
        EXPECT_EQ(oLayer.GetGeomFieldFilter(), 1);
        EXPECT_EQ(oLayer.ReadFIDs(), (std::vector<VIntBig>{2}));
    }

    oLayer.SetSpatialFilter(0, nullptr);
    EXPECT_EQ(oLayer.GetGeomFieldFilter(), 0);
    EXPECT_EQ(oLayer.ReadFIDs().size(), 3u);
}

/* ------------------------------------------------------------------------ */
/*      Full-scan defaults                                                  */
/* ------------------------------------------------------------------------ */

TEST(LayerBase, GetFeatureScansAndRestoresFilters)
{
    PlainLayer oLayer("two", wkbPoint);
    ZEKGeomFieldDefn oSecond("other", wkbPoint);
    oLayer.GetLayerDefn()->AddGeomFieldDefn(&oSecond);
    oLayer.AddField("x", ZFTInteger);
    for (int i = 0; i < 4; i++)
    {
        ZEKFeature *poFeature = oLayer.NewFeature(100 + i);
        poFeature->SetField(0, i);
        poFeature->SetGeomFieldDirectly(1, new ZEKPoint(i, i));
        oLayer.Store(poFeature);
    }
    ASSERT_EQ(oLayer.SetAttributeFilter("x < 2"), ZEKERR_NONE);
    oLayer.SetSpatialFilterRect(1, 0.5, 0.5, 10, 10);
    ASSERT_EQ(oLayer.ReadFIDs(), (std::vector<VIntBig>{101}));

    /* Found although both filters exclude it. */
    std::unique_ptr<ZEKFeature> poFeature(oLayer.GetFeature(103));
    ASSERT_NE(poFeature, nullptr);
    EXPECT_EQ(poFeature->GetFieldAsInteger(0), 3);
    EXPECT_EQ(oLayer.GetFeature(999), nullptr);

    EXPECT_STREQ(oLayer.GetAttrQueryString(), "x < 2");
    EXPECT_EQ(oLayer.GetGeomFieldFilter(), 1);
    ASSERT_NE(oLayer.GetSpatialFilter(), nullptr);
    EXPECT_EQ(oLayer.ReadFIDs(), (std::vector<VIntBig>{101}));
}

TEST(LayerBase, FeatureCount)
{
    PlainLayer oLayer;
    FillPoints(oLayer);
    EXPECT_EQ(oLayer.GetFeatureCount(FALSE), -1);
    EXPECT_EQ(oLayer.GetFeatureCount(), 5);
    oLayer.SetSpatialFilterRect(0.5, 0.5, 10, 10);
    ASSERT_EQ(oLayer.SetAttributeFilter("x <> 3"), ZEKERR_NONE);
    EXPECT_EQ(oLayer.GetFeatureCount(), 3);
}

TEST(LayerBase, SetNextByIndex)
{
    PlainLayer oLayer;
    FillPoints(oLayer);
    ASSERT_EQ(oLayer.SetNextByIndex(3), ZEKERR_NONE);
    std::unique_ptr<ZEKFeature> poFeature(oLayer.GetNextFeature());
    ASSERT_NE(poFeature, nullptr);
    EXPECT_EQ(poFeature->GetFID(), 13);
    EXPECT_EQ(oLayer.SetNextByIndex(5), ZEKERR_NONE);
    EXPECT_EQ(oLayer.GetNextFeature(), nullptr);
    EXPECT_EQ(oLayer.SetNextByIndex(6), ZEKERR_FAILURE);
    EXPECT_EQ(oLayer.SetNextByIndex(-1), ZEKERR_FAILURE);
}

TEST(LayerBase, Extent)
{
    PlainLayer oLayer("e", wkbUnknown);
    ZEKGeomFieldDefn oNone("nothing", wkbNone);
    oLayer.GetLayerDefn()->AddGeomFieldDefn(&oNone);
    ZEKGeomFieldDefn oThird("third", wkbPoint);
    oLayer.GetLayerDefn()->AddGeomFieldDefn(&oThird);

    ZEKEnvelope sEnv;
    /* No geometry at all. */
    EXPECT_EQ(oLayer.GetExtent(&sEnv), ZEKERR_FAILURE);
    EXPECT_EQ(sEnv.MinX, 0);
    EXPECT_EQ(sEnv.MaxY, 0);

    const char *apszWkt[] = {nullptr, "POINT EMPTY", "POINT (NAN 1)",
                             "LINESTRING (1 2,3 4)", "POINT (-1 10)"};
    for (size_t i = 0; i < sizeof(apszWkt) / sizeof(apszWkt[0]); i++)
    {
        ZEKFeature *poFeature = oLayer.NewFeature(static_cast<VIntBig>(i));
        if (apszWkt[i])
        {
            ZEKGeometry *poGeom = nullptr;
            if (strstr(apszWkt[i], "NAN"))
                poGeom = new ZEKPoint(std::nan(""), 1);
            else
                poGeom = GeomFromWkt(apszWkt[i]);
            poFeature->SetGeomFieldDirectly(0, poGeom);
        }
        poFeature->SetGeomFieldDirectly(2, new ZEKPoint(static_cast<double>(i), 7));
        oLayer.Store(poFeature);
    }

    /* The NaN envelope is not taken; the next one is. */
    ASSERT_EQ(oLayer.GetExtent(&sEnv), ZEKERR_NONE);
    EXPECT_EQ(sEnv.MinX, -1);
    EXPECT_EQ(sEnv.MinY, 2);
    EXPECT_EQ(sEnv.MaxX, 3);
    EXPECT_EQ(sEnv.MaxY, 10);

    ASSERT_EQ(oLayer.GetExtent(2, &sEnv), ZEKERR_NONE);
    EXPECT_EQ(sEnv.MinX, 0);
    EXPECT_EQ(sEnv.MaxX, 4);
    EXPECT_EQ(sEnv.MinY, 7);

    /* Not forced. */
    EXPECT_EQ(oLayer.GetExtent(&sEnv, FALSE), ZEKERR_FAILURE);
    EXPECT_EQ(sEnv.MaxX, 0);

    /* Filters apply. */
    ASSERT_EQ(oLayer.SetAttributeFilter("FID = 4"), ZEKERR_NONE);
    ASSERT_EQ(oLayer.GetExtent(&sEnv), ZEKERR_NONE);
    EXPECT_EQ(sEnv.MinX, -1);
    EXPECT_EQ(sEnv.MaxX, -1);
    oLayer.SetAttributeFilter(nullptr);

    /* Bad fields: a message except for field 0. */
    for (const int iField : {1, 3, -1})
    {
        SqlErrors oErrors;
        EXPECT_EQ(oLayer.GetExtent(iField, &sEnv), ZEKERR_FAILURE);
        EXPECT_EQ(oErrors.single(),
                  "Invalid geometry field index : " + std::to_string(iField));
    }
    PlainLayer oNoGeom("n", wkbNone);
    SqlErrors oErrors;
    EXPECT_EQ(oNoGeom.GetExtent(&sEnv), ZEKERR_FAILURE);
    EXPECT_EQ(oErrors.size(), 0u);
}

/* ------------------------------------------------------------------------ */
/*      Field order and ignored fields                                      */
/* ------------------------------------------------------------------------ */

TEST(LayerBase, ReorderFieldMaps)
{
    PlainLayer oLayer;
    for (const char *pszName : {"a", "b", "c", "d", "e"})
        oLayer.AddField(pszName, ZFTString);

    const struct
    {
        int iOld, iNew;
        std::vector<int> anMap;
    } asCases[] = {
        {2, 0, {2, 0, 1, 3, 4}},
        {0, 2, {1, 2, 0, 3, 4}},
        {4, 1, {0, 4, 1, 2, 3}},
        {1, 4, {0, 2, 3, 4, 1}},
        {0, 4, {1, 2, 3, 4, 0}},
    };
    for (const auto &sCase : asCases)
    {
        oLayer.m_anLastReorderMap.clear();
        EXPECT_EQ(oLayer.ReorderField(sCase.iOld, sCase.iNew), ZEKERR_NONE);
        EXPECT_EQ(oLayer.m_anLastReorderMap, sCase.anMap)
            << sCase.iOld << " -> " << sCase.iNew;
    }

    oLayer.m_anLastReorderMap.clear();
    EXPECT_EQ(oLayer.ReorderField(3, 3), ZEKERR_NONE);
    EXPECT_TRUE(oLayer.m_anLastReorderMap.empty());

    for (const auto &oPair : {std::make_pair(5, 0), std::make_pair(0, -1)})
    {
        SqlErrors oErrors;
        EXPECT_EQ(oLayer.ReorderField(oPair.first, oPair.second),
                  ZEKERR_FAILURE);
        EXPECT_EQ(oErrors.single(), "Invalid field index");
    }
}

TEST(LayerBase, IgnoredFields)
{
    PlainLayer oLayer("i", wkbPoint);
    oLayer.AddField("a", ZFTString);
    oLayer.AddField("b", ZFTInteger);
    ZEKGeomFieldDefn oSecond("g2", wkbPoint);
    oLayer.GetLayerDefn()->AddGeomFieldDefn(&oSecond);
    ZEKFeatureDefn *poDefn = oLayer.GetLayerDefn();

    const char *apszFirst[] = {"B", "zek_geometry", "ZEK_STYLE", "g2",
                               nullptr};
    EXPECT_EQ(oLayer.SetIgnoredFields(apszFirst), ZEKERR_NONE);
    EXPECT_FALSE(poDefn->GetFieldDefn(0)->IsIgnored());
    EXPECT_TRUE(poDefn->GetFieldDefn(1)->IsIgnored());
    EXPECT_TRUE(poDefn->IsGeometryIgnored());
    EXPECT_TRUE(poDefn->GetGeomFieldDefn(1)->IsIgnored());
    EXPECT_TRUE(poDefn->IsStyleIgnored());

    /* A new list replaces the old one; an unknown name stops it there. */
    const char *apszSecond[] = {"a", "nope", "b", nullptr};
    EXPECT_EQ(oLayer.SetIgnoredFields(apszSecond), ZEKERR_FAILURE);
    EXPECT_TRUE(poDefn->GetFieldDefn(0)->IsIgnored());
    EXPECT_FALSE(poDefn->GetFieldDefn(1)->IsIgnored());
    EXPECT_FALSE(poDefn->IsGeometryIgnored());
    EXPECT_FALSE(poDefn->GetGeomFieldDefn(1)->IsIgnored());
    EXPECT_FALSE(poDefn->IsStyleIgnored());

    EXPECT_EQ(oLayer.SetIgnoredFields(nullptr), ZEKERR_NONE);
    EXPECT_FALSE(poDefn->GetFieldDefn(0)->IsIgnored());
}

/* ------------------------------------------------------------------------ */
/*      Iteration                                                           */
/* ------------------------------------------------------------------------ */

TEST(LayerBase, RangeLoopAndSingleIterator)
{
    PlainLayer oLayer;
    FillPoints(oLayer);

    std::vector<VIntBig> anFIDs;
    std::vector<ZEKFeatureUniquePtr> apoKept;
    for (auto &&poFeature : &oLayer)
    {
        anFIDs.push_back(poFeature->GetFID());
        if (poFeature->GetFID() == 12)
            apoKept.push_back(std::move(poFeature));
    }
    EXPECT_EQ(anFIDs, (std::vector<VIntBig>{10, 11, 12, 13, 14}));
    ASSERT_EQ(apoKept.size(), 1u);
    EXPECT_EQ(apoKept[0]->GetFID(), 12);

    /* While one iterator lives, the scans that need one fail. */
    int nOuter = 0;
    for (auto &&poFeature : &oLayer)
    {
        (void)poFeature;
        SqlErrors oErrors;
        EXPECT_EQ(oLayer.GetFeatureCount(), 0);
        EXPECT_EQ(oErrors.single(),
                  "Only one feature iterator can be active at a time");
        oErrors.clear();
        EXPECT_EQ(oLayer.GetFeature(10), nullptr);
        ZEKEnvelope sEnv;
        EXPECT_EQ(oLayer.GetExtent(&sEnv), ZEKERR_FAILURE);
        /* The refused scans did not end the outer iterator's claim. */
        EXPECT_EQ(oLayer.GetFeatureCount(), 0);
        nOuter++;
    }
    EXPECT_EQ(nOuter, 5);

    /* Once the loop is over, a new one may start. */
    EXPECT_EQ(oLayer.GetFeatureCount(), 5);

    PlainLayer oEmpty;
    for (auto &&poFeature : &oEmpty)
    {
        (void)poFeature;
        ADD_FAILURE() << "no feature expected";
    }
    EXPECT_EQ(oEmpty.GetFeatureCount(), 0);
}

/* ------------------------------------------------------------------------ */
/*      Geometry conversion before writing                                  */
/* ------------------------------------------------------------------------ */

TEST(LayerBase, WritesDownConvertGeometries)
{
    const struct
    {
        const char *pszWkt;
        bool bCurves, bMeasures;
        ZEKwkbGeometryType eStored;
    } asCases[] = {
        {"CIRCULARSTRING (0 0,1 1,2 0)", false, false, wkbLineString},
        {"CIRCULARSTRING (0 0,1 1,2 0)", true, false, wkbCircularString},
        {"CURVEPOLYGON ((0 0,0 1,1 1,0 0))", false, true, wkbPolygon},
        {"MULTISURFACE (((0 0,0 1,1 1,0 0)))", false, true, wkbMultiPolygon},
        {"COMPOUNDCURVE ((0 0,1 1))", false, true, wkbLineString},
        {"LINESTRING M (0 0 5,1 1 6)", true, false, wkbLineString},
        {"LINESTRING M (0 0 5,1 1 6)", true, true, wkbLineStringM},
        {"LINESTRING ZM (0 0 1 5,1 1 1 6)", true, false, wkbLineString25D},
        {"CIRCULARSTRING M (0 0 1,1 1 2,2 0 3)", false, false, wkbLineString},
        {"CIRCULARSTRING M (0 0 1,1 1 2,2 0 3)", false, true, wkbLineStringM},
        {"POINT M (1 2 3)", false, false, wkbPoint},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(std::string(sCase.pszWkt) + (sCase.bCurves ? " curves" : "") +
                     (sCase.bMeasures ? " measures" : ""));
        for (const bool bUpdate : {false, true})
        {
            TestVectorLayer oLayer("w");
            oLayer.SetCapability("CurveGeometries", sCase.bCurves);
            oLayer.SetCapability("MeasuredGeometries", sCase.bMeasures);
            ZEKFeature oFeature(oLayer.GetLayerDefn());
            oFeature.SetGeometryDirectly(GeomFromWkt(sCase.pszWkt));
            /* The base SetFeature hands over to a hook that refuses; the
             * conversion is seen on the caller's feature. */
            if (bUpdate)
            {
                EXPECT_EQ(oLayer.SetFeature(&oFeature),
                          ZEKERR_UNSUPPORTED_OPERATION);
                ASSERT_NE(oFeature.GetGeometryRef(), nullptr);
                EXPECT_EQ(oFeature.GetGeometryRef()->getGeometryType(),
                          sCase.eStored);
            }
            else
            {
                ASSERT_EQ(oLayer.CreateFeature(&oFeature), ZEKERR_NONE);
                ASSERT_EQ(oLayer.Stored().size(), 1u);
                const ZEKGeometry *poStored =
                    oLayer.Stored()[0]->GetGeometryRef();
                ASSERT_NE(poStored, nullptr);
                EXPECT_EQ(poStored->getGeometryType(), sCase.eStored);
            }
        }
    }

    /* A feature without geometry passes untouched. */
    TestVectorLayer oLayer("w");
    ZEKFeature oFeature(oLayer.GetLayerDefn());
    EXPECT_EQ(oLayer.CreateFeature(&oFeature), ZEKERR_NONE);
}

/* ------------------------------------------------------------------------ */
/*      Index support                                                       */
/* ------------------------------------------------------------------------ */

TEST(LayerBase, IndexSupportWithoutDefinitionFile)
{
    PlainLayer oLayer;
    EXPECT_EQ(oLayer.GetIndex(), nullptr);
    EXPECT_EQ(oLayer.InitializeIndexSupport("/vuqmem/layer_base/none.tab"),
              ZEKERR_NONE);
    ZEKLayerAttrIndex *poIndex = oLayer.GetIndex();
    ASSERT_NE(poIndex, nullptr);
    EXPECT_EQ(poIndex->GetIndexOfField(0), nullptr);
    /* A second call keeps the set. */
    EXPECT_EQ(oLayer.InitializeIndexSupport("/vuqmem/layer_base/other.tab"),
              ZEKERR_NONE);
    EXPECT_EQ(oLayer.GetIndex(), poIndex);

    /* An unreadable definition: the layer stays without index support. */
    PlainLayer oBad;
    VUQLFILE *fp = VUQFOpenL("/vuqmem/layer_base/bad.idm", "wb");
    ASSERT_NE(fp, nullptr);
    VUQFWriteL("<not xml", 1, 8, fp);
    VUQFCloseL(fp);
    {
        SqlErrors oErrors;
        EXPECT_EQ(oBad.InitializeIndexSupport("/vuqmem/layer_base/bad.tab"),
                  ZEKERR_FAILURE);
    }
    EXPECT_EQ(oBad.GetIndex(), nullptr);
    VUQUnlink("/vuqmem/layer_base/bad.idm");
}

}  // namespace
