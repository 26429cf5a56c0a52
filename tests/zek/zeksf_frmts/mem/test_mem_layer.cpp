// The memory layer: FID assignment and storage, reading with filters,
// updates and deletes, schema changes and capabilities.
#include "mem_test_helpers.h"

#include "zek_spatialref.h"

#include <cstring>
#include <memory>

using namespace memtest;

namespace
{

std::unique_ptr<ZEKMemLayer> NewLayer(bool bWithIntField = true,
                                      ZEKwkbGeometryType eType = wkbUnknown)
{
    auto poLayer = std::make_unique<ZEKMemLayer>("layer", nullptr, eType);
    if (bWithIntField)
    {
        ZEKFieldDefn oField("val", ZFTInteger);
        EXPECT_EQ(poLayer->CreateField(&oField), ZEKERR_NONE);
    }
    return poLayer;
}

/* Capacity of the FID array, as seen by a reader that runs to the end. */
VIntBig ArrayCapacity(ZEKMemLayer &oLayer)
{
    ReadFIDs(oLayer);
    return oLayer.GetNextReadFID();
}

int FieldValue(ZEKLayer &oLayer, VIntBig nFID, int iField = 0)
{
    ZEKFeatureUniquePtr poFeature(oLayer.GetFeature(nFID));
    EXPECT_NE(poFeature, nullptr) << nFID;
    return poFeature ? poFeature->GetFieldAsInteger(iField) : -999;
}

/* ------------------------------------------------------------------------ */
/*      FIDs and storage                                                    */
/* ------------------------------------------------------------------------ */

TEST(MemLayer, SequentialCreationFillsAnArray)
{
    auto poLayer = NewLayer();
    EXPECT_EQ(AddFeature(*poLayer, -1, 10), 0);
    EXPECT_EQ(AddFeature(*poLayer, -1, 11), 1);
    EXPECT_EQ(AddFeature(*poLayer, -1, 12), 2);

    EXPECT_EQ(poLayer->GetFeatureCount(), 3);
    EXPECT_TRUE(poLayer->TestCapability("FastSetNextByIndex"));
    EXPECT_EQ(ArrayCapacity(*poLayer), 10);
    EXPECT_EQ(ReadFIDs(*poLayer), (std::vector<VIntBig>{0, 1, 2}));

    // No holes yet: the read position jumps straight to the slot.
    EXPECT_EQ(poLayer->SetNextByIndex(2), ZEKERR_NONE);
    ZEKFeatureUniquePtr poFeature(poLayer->GetNextFeature());
    ASSERT_NE(poFeature, nullptr);
    EXPECT_EQ(poFeature->GetFieldAsInteger(0), 12);
    EXPECT_EQ(poLayer->SetNextByIndex(10), ZEKERR_FAILURE);
    EXPECT_EQ(poLayer->SetNextByIndex(-1), ZEKERR_FAILURE);
}

TEST(MemLayer, DeletedFIDsAreNotReused)
{
    auto poLayer = NewLayer();
    for (int i = 0; i < 3; ++i)
        AddFeature(*poLayer, -1, i);
    ASSERT_EQ(poLayer->DeleteFeature(1), ZEKERR_NONE);
    EXPECT_EQ(AddFeature(*poLayer, -1, 3), 3);
    EXPECT_EQ(poLayer->GetFeatureCount(), 3);
    EXPECT_EQ(ReadFIDs(*poLayer), (std::vector<VIntBig>{0, 2, 3}));

    // With a hole the index counts features, not slots; the array is still
    // there, so the fast answer stays.
    EXPECT_TRUE(poLayer->TestCapability("FastSetNextByIndex"));
    ASSERT_EQ(poLayer->SetNextByIndex(1), ZEKERR_NONE);
    ZEKFeatureUniquePtr poFeature(poLayer->GetNextFeature());
    ASSERT_NE(poFeature, nullptr);
    EXPECT_EQ(poFeature->GetFID(), 2);
    EXPECT_EQ(poLayer->SetNextByIndex(4), ZEKERR_FAILURE);

    EXPECT_EQ(poLayer->GetFeature(1), nullptr);
    EXPECT_EQ(poLayer->DeleteFeature(1), ZEKERR_FAILURE);
    EXPECT_EQ(poLayer->DeleteFeature(-1), ZEKERR_FAILURE);
    EXPECT_EQ(poLayer->DeleteFeature(10), ZEKERR_FAILURE);
}

TEST(MemLayer, FirstFIDChoosesArrayOrMap)
{
    struct Case
    {
        VIntBig nFirstFID;
        bool bArray;
        VIntBig nCapacity;
    };
    const Case aCases[] = {
        {0, true, 10},
        {100000, true, 100001},
        {100001, false, 0},
        {1000000000, false, 0},
    };
    for (const Case &c : aCases)
    {
        SCOPED_TRACE(c.nFirstFID);
        auto poLayer = NewLayer();
        EXPECT_EQ(AddFeature(*poLayer, c.nFirstFID, 7), c.nFirstFID);
        EXPECT_EQ(poLayer->TestCapability("FastSetNextByIndex") != 0, c.bArray);
        if (c.bArray)
        {
            EXPECT_EQ(ArrayCapacity(*poLayer), c.nCapacity);
        }
        EXPECT_EQ(ReadFIDs(*poLayer), std::vector<VIntBig>{c.nFirstFID});
        EXPECT_EQ(FieldValue(*poLayer, c.nFirstFID), 7);
        EXPECT_EQ(poLayer->GetFeatureCount(), 1);
    }
}

TEST(MemLayer, ArrayGrowsThenMigratesToMap)
{
    auto poLayer = NewLayer();
    for (int i = 0; i < 3; ++i)
        AddFeature(*poLayer, -1, i);
    ASSERT_EQ(ArrayCapacity(*poLayer), 10);

    AddFeature(*poLayer, 5000, 5000);
    EXPECT_EQ(ArrayCapacity(*poLayer), 5001);
    EXPECT_TRUE(poLayer->TestCapability("FastSetNextByIndex"));

    AddFeature(*poLayer, 200000, 200000);
    EXPECT_FALSE(poLayer->TestCapability("FastSetNextByIndex"));
    EXPECT_EQ(poLayer->GetFeatureCount(), 5);
    EXPECT_EQ(ReadFIDs(*poLayer),
              (std::vector<VIntBig>{0, 1, 2, 5000, 200000}));
    for (VIntBig nFID : {0, 1, 2, 5000, 200000})
        EXPECT_EQ(FieldValue(*poLayer, nFID), nFID);
    EXPECT_EQ(poLayer->GetFeature(3), nullptr);

    // Automatic FIDs keep coming after the last one assigned.
    EXPECT_EQ(AddFeature(*poLayer, -1, 3), 3);
    EXPECT_EQ(poLayer->GetFeatureCount(), 6);
    ASSERT_EQ(poLayer->SetNextByIndex(4), ZEKERR_NONE);
    ZEKFeatureUniquePtr poFeature(poLayer->GetNextFeature());
    ASSERT_NE(poFeature, nullptr);
    EXPECT_EQ(poFeature->GetFID(), 5000);
}

TEST(MemLayer, ReadingGoesOnAcrossMigration)
{
    auto poLayer = NewLayer();
    for (int i = 0; i < 4; ++i)
        AddFeature(*poLayer, -1, i);
    poLayer->ResetReading();
    ZEKFeature::DestroyFeature(poLayer->GetNextFeature());
    ZEKFeature::DestroyFeature(poLayer->GetNextFeature());
    AddFeature(*poLayer, 300000, 9);
    std::vector<VIntBig> anRest;
    while (ZEKFeature *poFeature = poLayer->GetNextFeature())
    {
        anRest.push_back(poFeature->GetFID());
        ZEKFeature::DestroyFeature(poFeature);
    }
    EXPECT_EQ(anRest, (std::vector<VIntBig>{2, 3, 300000}));
}

TEST(MemLayer, DeletingTheNextFeatureOfAMapRead)
{
    auto poLayer = NewLayer();
    for (VIntBig nFID : {200000, 200001, 200002})
        AddFeature(*poLayer, nFID, 1);
    poLayer->ResetReading();
    ZEKFeature::DestroyFeature(poLayer->GetNextFeature());
    ASSERT_EQ(poLayer->DeleteFeature(200001), ZEKERR_NONE);
    ZEKFeatureUniquePtr poFeature(poLayer->GetNextFeature());
    ASSERT_NE(poFeature, nullptr);
    EXPECT_EQ(poFeature->GetFID(), 200002);
    EXPECT_EQ(poLayer->GetNextFeature(), nullptr);

    // An emptied map gives way to an array again.
    ASSERT_EQ(poLayer->DeleteFeature(200000), ZEKERR_NONE);
    ASSERT_EQ(poLayer->DeleteFeature(200002), ZEKERR_NONE);
    EXPECT_EQ(poLayer->GetFeatureCount(), 0);
    EXPECT_EQ(AddFeature(*poLayer, 5, 1), 5);
    EXPECT_TRUE(poLayer->TestCapability("FastSetNextByIndex"));
}

TEST(MemLayer, CreateWithTakenFIDStoresACopyUnderANewOne)
{
    auto poLayer = NewLayer();
    AddFeature(*poLayer, -1, 1);
    AddFeature(*poLayer, -1, 2);

    ZEKFeature oFeature(poLayer->GetLayerDefn());
    oFeature.SetFID(0);
    oFeature.SetField(0, 42);
    ASSERT_EQ(poLayer->CreateFeature(&oFeature), ZEKERR_NONE);
    EXPECT_EQ(oFeature.GetFID(), 2);
    EXPECT_EQ(FieldValue(*poLayer, 0), 1);
    EXPECT_EQ(FieldValue(*poLayer, 2), 42);

    // A free explicit FID is taken as given, beyond the array too.
    EXPECT_EQ(AddFeature(*poLayer, 50, 50), 50);
    EXPECT_EQ(FieldValue(*poLayer, 50), 50);
    EXPECT_EQ(AddFeature(*poLayer, -1, 3), 3);
}

TEST(MemLayer, SetFeatureReplacesOrInserts)
{
    auto poLayer = NewLayer();
    AddFeature(*poLayer, -1, 1);

    ZEKFeature oFeature(poLayer->GetLayerDefn());
    oFeature.SetFID(0);
    oFeature.SetField(0, 100);
    ASSERT_EQ(poLayer->SetFeature(&oFeature), ZEKERR_NONE);
    EXPECT_EQ(poLayer->GetFeatureCount(), 1);
    EXPECT_EQ(FieldValue(*poLayer, 0), 100);

    oFeature.SetFID(7);
    oFeature.SetField(0, 7);
    ASSERT_EQ(poLayer->SetFeature(&oFeature), ZEKERR_NONE);
    EXPECT_EQ(poLayer->GetFeatureCount(), 2);
    EXPECT_EQ(FieldValue(*poLayer, 7), 7);

    // The layer keeps its own copy.
    oFeature.SetField(0, 8);
    EXPECT_EQ(FieldValue(*poLayer, 7), 7);
    ZEKFeatureUniquePtr poRead(poLayer->GetFeature(7));
    poRead->SetField(0, 9);
    EXPECT_EQ(FieldValue(*poLayer, 7), 7);

    ErrorCatcher oErrors;
    oFeature.SetFID(-2);
    EXPECT_EQ(poLayer->SetFeature(&oFeature), ZEKERR_FAILURE);
    EXPECT_EQ(oErrors.m_osMsg, "negative FID are not supported");
    EXPECT_EQ(oErrors.m_nNum, QOXE_Unsupported);
    EXPECT_EQ(poLayer->GetFeatureCount(), 2);
}

TEST(MemLayer, GetFeatureOutsideTheStore)
{
    auto poLayer = NewLayer();
    EXPECT_EQ(poLayer->GetFeature(0), nullptr);
    AddFeature(*poLayer, -1, 1);
    EXPECT_EQ(poLayer->GetFeature(-1), nullptr);
    EXPECT_EQ(poLayer->GetFeature(1), nullptr);
    EXPECT_EQ(poLayer->GetFeature(10), nullptr);
    EXPECT_EQ(poLayer->GetFeature(1000000), nullptr);
}

TEST(MemLayer, ReadOnlyLayerRefusesWritesSilently)
{
    auto poLayer = NewLayer();
    AddFeature(*poLayer, -1, 1);
    poLayer->SetUpdated(false);
    poLayer->SetUpdatable(false);
    EXPECT_FALSE(poLayer->IsUpdatable());

    ErrorCatcher oErrors;
    ZEKFeature oFeature(poLayer->GetLayerDefn());
    EXPECT_EQ(poLayer->CreateFeature(&oFeature), ZEKERR_FAILURE);
    oFeature.SetFID(0);
    EXPECT_EQ(poLayer->SetFeature(&oFeature), ZEKERR_FAILURE);
    EXPECT_EQ(poLayer->DeleteFeature(0), ZEKERR_FAILURE);
    ZEKFieldDefn oField("other", ZFTString);
    EXPECT_EQ(poLayer->CreateField(&oField), ZEKERR_FAILURE);
    EXPECT_EQ(poLayer->DeleteField(0), ZEKERR_FAILURE);
    int anMap[] = {0};
    EXPECT_EQ(poLayer->ReorderFields(anMap), ZEKERR_FAILURE);
    EXPECT_EQ(poLayer->AlterFieldDefn(0, &oField, 1), ZEKERR_FAILURE);
    ZEKGeomFieldDefn oGeomField("g2", wkbPoint);
    EXPECT_EQ(poLayer->CreateGeomField(&oGeomField), ZEKERR_FAILURE);
    EXPECT_EQ(oErrors.m_nCount, 0);

    EXPECT_EQ(poLayer->GetFeatureCount(), 1);
    EXPECT_EQ(poLayer->GetLayerDefn()->GetFieldCount(), 1);
    EXPECT_FALSE(poLayer->HasBeenUpdated());
    for (const char *pszCap :
         {"SequentialWrite", "RandomWrite", "DeleteFeature", "CreateField",
          "CreateGeomField", "DeleteField", "ReorderFields", "AlterFieldDefn"})
        EXPECT_FALSE(poLayer->TestCapability(pszCap)) << pszCap;
}

TEST(MemLayer, UpdatedFlagFollowsChanges)
{
    auto poLayer = NewLayer(false);
    EXPECT_FALSE(poLayer->HasBeenUpdated());
    ZEKFieldDefn oField("val", ZFTInteger);
    ASSERT_EQ(poLayer->CreateField(&oField), ZEKERR_NONE);
    EXPECT_FALSE(poLayer->HasBeenUpdated()) << "empty layer";

    AddFeature(*poLayer, -1, 1);
    EXPECT_TRUE(poLayer->HasBeenUpdated());
    poLayer->SetUpdated(false);

    ZEKFieldDefn oField2("val2", ZFTInteger);
    ASSERT_EQ(poLayer->CreateField(&oField2), ZEKERR_NONE);
    EXPECT_TRUE(poLayer->HasBeenUpdated());
    poLayer->SetUpdated(false);

    ASSERT_EQ(poLayer->DeleteFeature(0), ZEKERR_NONE);
    EXPECT_TRUE(poLayer->HasBeenUpdated());
    poLayer->SetUpdated(false);
    ASSERT_EQ(poLayer->AlterFieldDefn(0, &oField, 0), ZEKERR_NONE);
    EXPECT_TRUE(poLayer->HasBeenUpdated()) << "even with no flag";
}

/* ------------------------------------------------------------------------ */
/*      Reading with filters                                                */
/* ------------------------------------------------------------------------ */

std::unique_ptr<ZEKMemLayer> NewPointLayer()
{
    auto poLayer = NewLayer(true, wkbPoint);
    for (int i = 0; i < 10; ++i)
    {
        const std::string osWkt =
            "POINT (" + std::to_string(i) + " " + std::to_string(i) + ")";
        AddFeature(*poLayer, -1, i, osWkt.c_str());
    }
    return poLayer;
}

TEST(MemLayer, SpatialAndAttributeFilters)
{
    auto poLayer = NewPointLayer();
    EXPECT_TRUE(poLayer->TestCapability("FastFeatureCount"));
    EXPECT_FALSE(poLayer->TestCapability("FastSpatialFilter"));

    poLayer->SetSpatialFilterRect(2.5, 2.5, 6.5, 6.5);
    EXPECT_EQ(ReadFIDs(*poLayer), (std::vector<VIntBig>{3, 4, 5, 6}));
    EXPECT_EQ(poLayer->GetFeatureCount(TRUE), 4);
    EXPECT_EQ(poLayer->GetFeatureCount(FALSE), -1);
    EXPECT_FALSE(poLayer->TestCapability("FastFeatureCount"));
    EXPECT_FALSE(poLayer->TestCapability("FastSetNextByIndex"));

    ASSERT_EQ(poLayer->SetAttributeFilter("val >= 5"), ZEKERR_NONE);
    EXPECT_EQ(ReadFIDs(*poLayer), (std::vector<VIntBig>{5, 6}));
    EXPECT_EQ(poLayer->GetFeatureCount(), 2);

    // With filters, the index counts the features that pass them.
    ASSERT_EQ(poLayer->SetNextByIndex(1), ZEKERR_NONE);
    ZEKFeatureUniquePtr poFeature(poLayer->GetNextFeature());
    ASSERT_NE(poFeature, nullptr);
    EXPECT_EQ(poFeature->GetFID(), 6);

    // Random access ignores the filters.
    poFeature.reset(poLayer->GetFeature(0));
    ASSERT_NE(poFeature, nullptr);
    EXPECT_EQ(poFeature->GetFieldAsInteger(0), 0);

    poLayer->SetSpatialFilter(nullptr);
    EXPECT_EQ(ReadFIDs(*poLayer), (std::vector<VIntBig>{5, 6, 7, 8, 9}));
    ASSERT_EQ(poLayer->SetAttributeFilter(nullptr), ZEKERR_NONE);
    EXPECT_EQ(poLayer->GetFeatureCount(FALSE), 10);
    EXPECT_TRUE(poLayer->TestCapability("FastFeatureCount"));
}

TEST(MemLayer, FiltersInMapStorage)
{
    auto poLayer = NewLayer(true, wkbPoint);
    AddFeature(*poLayer, 500000, 1, "POINT (1 1)");
    AddFeature(*poLayer, 600000, 2, "POINT (2 2)");
    AddFeature(*poLayer, 700000, 3, "POINT (3 3)");
    poLayer->SetSpatialFilterRect(1.5, 1.5, 5, 5);
    EXPECT_EQ(ReadFIDs(*poLayer), (std::vector<VIntBig>{600000, 700000}));
    ASSERT_EQ(poLayer->SetAttributeFilter("val <> 2"), ZEKERR_NONE);
    EXPECT_EQ(ReadFIDs(*poLayer), std::vector<VIntBig>{700000});
}

TEST(MemLayer, FeaturesReadAreCounted)
{
    auto poLayer = NewPointLayer();
    ASSERT_EQ(poLayer->SetAttributeFilter("val < 3"), ZEKERR_NONE);
    ReadFIDs(*poLayer);
    EXPECT_EQ(poLayer->GetFeaturesRead(), 3);
}

TEST(MemLayer, GeometryTakesTheFieldSpatialReference)
{
    ZEKSpatialReference oSRS;
    ASSERT_EQ(oSRS.SetWellKnownGeogCS("WGS84"), ZEKERR_NONE);
    ZEKMemLayer oLayer("srs", &oSRS, wkbPoint);
    const ZEKSpatialReference *poLayerSRS = oLayer.GetSpatialRef();
    ASSERT_NE(poLayerSRS, nullptr);
    EXPECT_NE(poLayerSRS, &oSRS) << "the layer keeps its own copy";
    EXPECT_TRUE(poLayerSRS->IsSame(&oSRS));

    AddFeature(oLayer, -1, 0, "POINT (1 2)");
    ZEKFeatureUniquePtr poFeature(oLayer.GetFeature(0));
    ASSERT_NE(poFeature, nullptr);
    ASSERT_NE(poFeature->GetGeometryRef(), nullptr);
    EXPECT_EQ(poFeature->GetGeometryRef()->getSpatialReference(), poLayerSRS);

    ZEKMemLayer oNoGeom("nogeom", &oSRS, wkbNone);
    EXPECT_EQ(oNoGeom.GetLayerDefn()->GetGeomFieldCount(), 0);
    EXPECT_EQ(oNoGeom.GetSpatialRef(), nullptr);
}

TEST(MemLayer, KeepsCurvesAndMeasures)
{
    ZEKMemLayer oLayer("curves", nullptr, wkbUnknown);
    AddFeature(oLayer, -1, 0, "CIRCULARSTRING M (0 0 1,1 1 2,2 0 3)");
    ZEKFeatureUniquePtr poFeature(oLayer.GetFeature(0));
    ASSERT_NE(poFeature, nullptr);
    EXPECT_EQ(poFeature->GetGeometryRef()->exportToWkt(),
              "CIRCULARSTRING M (0 0 1,1 1 2,2 0 3)");
}

/* ------------------------------------------------------------------------ */
/*      Schema changes                                                      */
/* ------------------------------------------------------------------------ */

/* A layer with fields a (string), b (integer), c (string list) and two
 * features whose values are all set. */
std::unique_ptr<ZEKMemLayer> NewSchemaLayer()
{
    auto poLayer = std::make_unique<ZEKMemLayer>("schema", nullptr, wkbNone);
    ZEKFieldDefn oA("a", ZFTString);
    ZEKFieldDefn oB("b", ZFTInteger);
    ZEKFieldDefn oC("c", ZFTStringList);
    poLayer->CreateField(&oA);
    poLayer->CreateField(&oB);
    poLayer->CreateField(&oC);
    for (int i = 0; i < 2; ++i)
    {
        ZEKFeature oFeature(poLayer->GetLayerDefn());
        oFeature.SetField(0, ("text" + std::to_string(i)).c_str());
        oFeature.SetField(1, 10 + i);
        const char *apszList[] = {"x", "y", nullptr};
        oFeature.SetField(2, apszList);
        EXPECT_EQ(poLayer->CreateFeature(&oFeature), ZEKERR_NONE);
    }
    return poLayer;
}

TEST(MemLayer, CreateFieldOnStoredFeatures)
{
    auto poLayer = NewSchemaLayer();
    ZEKFieldDefn oD("d", ZFTReal);
    ASSERT_EQ(poLayer->CreateField(&oD), ZEKERR_NONE);
    ZEKFeatureUniquePtr poFeature(poLayer->GetFeature(1));
    ASSERT_EQ(poFeature->GetFieldCount(), 4);
    EXPECT_FALSE(poFeature->IsFieldSet(3));
    EXPECT_STREQ(poFeature->GetFieldAsString(0), "text1");
    poFeature->SetField(3, 2.5);
    ASSERT_EQ(poLayer->SetFeature(poFeature.get()), ZEKERR_NONE);
    EXPECT_DOUBLE_EQ(ZEKFeatureUniquePtr(poLayer->GetFeature(1))
                         ->GetFieldAsDouble(3),
                     2.5);
}

TEST(MemLayer, DeleteFieldShiftsValues)
{
    for (int iField = 0; iField < 3; ++iField)
    {
        SCOPED_TRACE(iField);
        auto poLayer = NewSchemaLayer();
        ASSERT_EQ(poLayer->DeleteField(iField), ZEKERR_NONE);
        ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
        ASSERT_EQ(poDefn->GetFieldCount(), 2);
        ZEKFeatureUniquePtr poFeature(poLayer->GetFeature(1));
        for (int i = 0; i < 2; ++i)
        {
            const char *pszName = poDefn->GetFieldDefn(i)->GetNameRef();
            const std::string osVal = poFeature->GetFieldAsString(i);
            if (EQUAL(pszName, "a"))
                EXPECT_EQ(osVal, "text1");
            else if (EQUAL(pszName, "b"))
                EXPECT_EQ(osVal, "11");
            else
                EXPECT_EQ(osVal, "(2:x,y)");
        }
        // The layer stays usable with its new layout. Features handed out
        // share the layer's definition and must be gone before it changes.
        poFeature.reset();
        ZEKFieldDefn oNew("n", ZFTString);
        ASSERT_EQ(poLayer->CreateField(&oNew), ZEKERR_NONE);
        poFeature.reset(poLayer->GetFeature(0));
        EXPECT_FALSE(poFeature->IsFieldSet(2));
    }

    auto poLayer = NewSchemaLayer();
    ErrorCatcher oErrors;
    EXPECT_EQ(poLayer->DeleteField(3), ZEKERR_FAILURE);
    EXPECT_EQ(oErrors.m_osMsg, "Invalid field index");
    EXPECT_EQ(poLayer->DeleteField(-1), ZEKERR_FAILURE);
    EXPECT_EQ(poLayer->GetLayerDefn()->GetFieldCount(), 3);
}

TEST(MemLayer, ReorderFieldsMovesValues)
{
    auto poLayer = NewSchemaLayer();
    int anMap[] = {2, 0, 1};
    ASSERT_EQ(poLayer->ReorderFields(anMap), ZEKERR_NONE);
    ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
    EXPECT_STREQ(poDefn->GetFieldDefn(0)->GetNameRef(), "c");
    EXPECT_STREQ(poDefn->GetFieldDefn(1)->GetNameRef(), "a");
    ZEKFeatureUniquePtr poFeature(poLayer->GetFeature(0));
    EXPECT_STREQ(poFeature->GetFieldAsString(0), "(2:x,y)");
    EXPECT_STREQ(poFeature->GetFieldAsString(1), "text0");
    EXPECT_EQ(poFeature->GetFieldAsInteger(2), 10);
    poFeature.reset();

    ErrorCatcher oErrors;
    int anBad[] = {0, 0, 1};
    EXPECT_NE(poLayer->ReorderFields(anBad), ZEKERR_NONE);
    EXPECT_STREQ(poDefn->GetFieldDefn(0)->GetNameRef(), "c");

    // Through the base's single-field move.
    oErrors.m_nCount = 0;
    ASSERT_EQ(poLayer->ReorderField(0, 2), ZEKERR_NONE);
    poFeature.reset(poLayer->GetFeature(1));
    EXPECT_STREQ(poFeature->GetFieldAsString(2), "(2:x,y)");

    ZEKMemLayer oEmpty("empty", nullptr, wkbNone);
    EXPECT_EQ(oEmpty.ReorderFields(nullptr), ZEKERR_NONE);
}

TEST(MemLayer, AlterFieldDefnTypes)
{
    struct Case
    {
        const char *pszLabel;
        ZEKFieldType eOld;
        ZEKFieldSubType eOldSub;
        const char *pszValue;
        ZEKFieldType eNew;
        ZEKFieldSubType eNewSub;
        bool bOK;
        const char *pszExpected;  // text of the value afterwards
    };
    const Case aCases[] = {
        {"string to integer", ZFTString, ZFSTNone, "12", ZFTInteger, ZFSTNone,
         false, "12"},
        {"integer to string", ZFTInteger, ZFSTNone, "42", ZFTString, ZFSTNone,
         true, "42"},
        {"integer to integer64", ZFTInteger, ZFSTNone, "-7", ZFTInteger64,
         ZFSTNone, true, "-7"},
        {"integer to real", ZFTInteger, ZFSTNone, "3", ZFTReal, ZFSTNone, true,
         "3"},
        {"integer64 to real", ZFTInteger64, ZFSTNone, "1099511627776", ZFTReal,
         ZFSTNone, true, "1099511627776"},
        {"real to integer", ZFTReal, ZFSTNone, "1.5", ZFTInteger, ZFSTNone,
         false, "1.5"},
        {"date to datetime", ZFTDate, ZFSTNone, "2020/01/02", ZFTDateTime,
         ZFSTNone, true, "2020/01/02 00:00:00"},
        {"integer list to string", ZFTIntegerList, ZFSTNone, "(2:1,2)",
         ZFTString, ZFSTNone, true, "(2:1,2)"},
        {"integer subtype only", ZFTInteger, ZFSTNone, "1", ZFTInteger,
         ZFSTBoolean, false, "1"},
        {"string subtype only", ZFTString, ZFSTNone, "{}", ZFTString, ZFSTJSON,
         true, "{}"},
    };
    for (const Case &c : aCases)
    {
        SCOPED_TRACE(c.pszLabel);
        ZEKMemLayer oLayer("alter", nullptr, wkbNone);
        ZEKFieldDefn oField("f", c.eOld);
        oField.SetSubType(c.eOldSub);
        ASSERT_EQ(oLayer.CreateField(&oField), ZEKERR_NONE);
        {
            ZEKFeature oFeature(oLayer.GetLayerDefn());
            oFeature.SetField(0, c.pszValue);
            ASSERT_EQ(oLayer.CreateFeature(&oFeature), ZEKERR_NONE);
            ZEKFeature oNullFeature(oLayer.GetLayerDefn());
            oNullFeature.SetFieldNull(0);
            ASSERT_EQ(oLayer.CreateFeature(&oNullFeature), ZEKERR_NONE);
        }

        ZEKFieldDefn oNew("g", c.eNew);
        oNew.SetSubType(c.eNewSub);
        ErrorCatcher oErrors;
        const ZEKErrorCode eErr = oLayer.AlterFieldDefn(0, &oNew, 2);
        const ZEKFieldDefn *poDefn = oLayer.GetLayerDefn()->GetFieldDefn(0);
        if (c.bOK)
        {
            EXPECT_EQ(eErr, ZEKERR_NONE);
            EXPECT_EQ(poDefn->GetType(), c.eNew);
            EXPECT_EQ(poDefn->GetSubType(), c.eNewSub);
        }
        else
        {
            EXPECT_EQ(eErr, ZEKERR_FAILURE);
            EXPECT_EQ(oErrors.m_osMsg,
                      "Can only convert from ZFTInteger to ZFTReal, or from "
                      "anything to ZFTString");
            EXPECT_EQ(poDefn->GetType(), c.eOld);
            EXPECT_EQ(poDefn->GetSubType(), c.eOldSub);
        }
        EXPECT_STREQ(poDefn->GetNameRef(), "f") << "name flag not given";
        ZEKFeatureUniquePtr poRead(oLayer.GetFeature(0));
        EXPECT_STREQ(poRead->GetFieldAsString(0), c.pszExpected);
        poRead.reset(oLayer.GetFeature(1));
        EXPECT_TRUE(poRead->IsFieldNull(0));
    }
}

TEST(MemLayer, AlterFieldDefnNameAndWidth)
{
    auto poLayer = NewSchemaLayer();
    ZEKFieldDefn oNew("renamed", ZFTReal);
    oNew.SetWidth(12);
    oNew.SetPrecision(3);
    ASSERT_EQ(poLayer->AlterFieldDefn(1, &oNew, 1 | 4), ZEKERR_NONE);
    const ZEKFieldDefn *poDefn = poLayer->GetLayerDefn()->GetFieldDefn(1);
    EXPECT_STREQ(poDefn->GetNameRef(), "renamed");
    EXPECT_EQ(poDefn->GetType(), ZFTInteger) << "type flag not given";
    EXPECT_EQ(poDefn->GetWidth(), 12);
    EXPECT_EQ(poDefn->GetPrecision(), 3);

    ErrorCatcher oErrors;
    EXPECT_EQ(poLayer->AlterFieldDefn(3, &oNew, 1), ZEKERR_FAILURE);
    EXPECT_EQ(oErrors.m_osMsg, "Invalid field index");
}

TEST(MemLayer, CreateGeomFieldOnStoredFeatures)
{
    auto poLayer = NewLayer(true, wkbPoint);
    AddFeature(*poLayer, -1, 1, "POINT (1 2)");
    AddFeature(*poLayer, -1, 2, "POINT (3 4)");
    poLayer->SetUpdated(false);

    ZEKGeomFieldDefn oGeomField("second", wkbLineString);
    ASSERT_EQ(poLayer->CreateGeomField(&oGeomField), ZEKERR_NONE);
    EXPECT_TRUE(poLayer->HasBeenUpdated());
    ASSERT_EQ(poLayer->GetLayerDefn()->GetGeomFieldCount(), 2);

    ZEKFeatureUniquePtr poFeature(poLayer->GetFeature(1));
    ASSERT_NE(poFeature, nullptr);
    EXPECT_EQ(poFeature->GetGeomFieldRef(0)->exportToWkt(), "POINT (3 4)");
    EXPECT_EQ(poFeature->GetGeomFieldRef(1), nullptr);
    poFeature->SetGeomFieldDirectly(1, Geom("LINESTRING (0 0,1 1)"));
    ASSERT_EQ(poLayer->SetFeature(poFeature.get()), ZEKERR_NONE);

    // Filter on the new field.
    poLayer->SetSpatialFilterRect(1, -1, -1, 2, 2);
    EXPECT_EQ(ReadFIDs(*poLayer), std::vector<VIntBig>{1});

    auto poEmpty = NewLayer(false, wkbNone);
    ASSERT_EQ(poEmpty->CreateGeomField(&oGeomField), ZEKERR_NONE);
    EXPECT_FALSE(poEmpty->HasBeenUpdated());
    EXPECT_EQ(poEmpty->GetGeomType(), wkbLineString);
}

TEST(MemLayer, FeatureOfAnotherDefinitionSurvivesSchemaChanges)
{
    auto poLayer = NewSchemaLayer();
    ZEKFeatureDefn *poOther = new ZEKFeatureDefn("other");
    poOther->Reference();
    poOther->SetGeomType(wkbNone);
    ZEKFieldDefn oX("x", ZFTString);
    poOther->AddFieldDefn(&oX);
    {
        ZEKFeature oFeature(poOther);
        oFeature.SetField(0, "foreign");
        ASSERT_EQ(poLayer->CreateFeature(&oFeature), ZEKERR_NONE);
    }
    ZEKFieldDefn oD("d", ZFTString);
    EXPECT_EQ(poLayer->CreateField(&oD), ZEKERR_NONE);
    EXPECT_EQ(poLayer->DeleteField(2), ZEKERR_NONE);
    int anMap[] = {2, 1, 0};
    EXPECT_EQ(poLayer->ReorderFields(anMap), ZEKERR_NONE);
    ZEKFieldDefn oS("s", ZFTString);
    EXPECT_EQ(poLayer->AlterFieldDefn(1, &oS, 2), ZEKERR_NONE);
    ZEKFeatureUniquePtr poFeature(poLayer->GetFeature(2));
    ASSERT_NE(poFeature, nullptr);
    EXPECT_STREQ(poFeature->GetFieldAsString(0), "foreign");
    poFeature.reset();
    poOther->Release();
}

/* ------------------------------------------------------------------------ */
/*      Capabilities and lifetime                                           */
/* ------------------------------------------------------------------------ */

TEST(MemLayer, Capabilities)
{
    auto poLayer = NewLayer();
    struct Case
    {
        const char *pszCap;
        bool bExpected;
    };
    const Case aCases[] = {
        {"RandomRead", true},        {"randomread", true},
        {"SequentialWrite", true},   {"RandomWrite", true},
        {"FastFeatureCount", true},  {"FastSpatialFilter", false},
        {"DeleteFeature", true},     {"CreateField", true},
        {"CreateGeomField", true},   {"DeleteField", true},
        {"ReorderFields", true},     {"AlterFieldDefn", true},
        {"FastSetNextByIndex", true}, {"StringsAsUTF8", false},
        {"CurveGeometries", true},   {"MeasuredGeometries", true},
        {"Transactions", false},     {"FastGetExtent", false},
        {"Rename", false},           {"IgnoreFields", false},
    };
    for (const Case &c : aCases)
        EXPECT_EQ(poLayer->TestCapability(c.pszCap) != 0, c.bExpected)
            << c.pszCap;
    poLayer->SetAdvertizeUTF8(true);
    EXPECT_TRUE(poLayer->TestCapability("StringsAsUTF8"));
}

TEST(MemLayer, NameAndDescription)
{
    ZEKMemLayer oLayer("my layer", nullptr, wkbPolygon);
    EXPECT_STREQ(oLayer.GetName(), "my layer");
    EXPECT_STREQ(oLayer.GetDescription(), "my layer");
    EXPECT_EQ(oLayer.GetGeomType(), wkbPolygon);
    EXPECT_EQ(oLayer.GetLayerDefn()->GetReferenceCount(), 1);
}

TEST(MemLayer, ExtentThroughTheBase)
{
    auto poLayer = NewPointLayer();
    ZEKEnvelope sEnv;
    ASSERT_EQ(poLayer->GetExtent(&sEnv), ZEKERR_NONE);
    EXPECT_EQ(sEnv.MinX, 0);
    EXPECT_EQ(sEnv.MaxX, 9);
    EXPECT_EQ(sEnv.MinY, 0);
    EXPECT_EQ(sEnv.MaxY, 9);
}

}  // namespace
