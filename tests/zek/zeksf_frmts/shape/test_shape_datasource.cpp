// The data source and the driver: identification, directories of
// shapefiles, layer creation and deletion, the special SQL statements,
// and the layer maintenance they run.
#include "shape_test_helpers.h"

#include "qox_conv.h"
#include "qox_vuq.h"

#include <set>

using namespace shapetest;

namespace
{

void WriteFile(const std::string &osPath, const std::string &osContent)
{
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb");
    ASSERT_NE(fp, nullptr) << osPath;
    VUQFWriteL(osContent.data(), 1, osContent.size(), fp);
    VUQFCloseL(fp);
}

bool Exists(const std::string &osPath)
{
    VUQStatRecord sStat;
    return VUQStatL(osPath.c_str(), &sStat) == 0;
}

/* A layer of points written by the driver itself (a table alone for a
 * ".dbf" name). */
void MakePoints(const std::string &osPath, int nCount,
                const char *pszFieldValuePrefix = "v")
{
    ZEKShapeDataSource *poDS = CreateShape(osPath);
    ASSERT_NE(poDS, nullptr);
    const bool bTable = EQUAL(QOXGetExtension(osPath.c_str()), "dbf");
    ZEKLayer *poLayer = poDS->CreateLayer("x", nullptr,
                                          bTable ? wkbNone : wkbPoint,
                                          nullptr);
    ASSERT_NE(poLayer, nullptr);
    ZEKFieldDefn oField("NAME", ZFTString);
    ASSERT_EQ(poLayer->CreateField(&oField), ZEKERR_NONE);
    for (int i = 0; i < nCount; i++)
    {
        ZEKFeature oFeature(poLayer->GetLayerDefn());
        oFeature.SetField(0, QOXSPrintf("%s%d", pszFieldValuePrefix, i));
        if (!bTable)
            oFeature.SetGeometryDirectly(new ZEKPoint(i, i * 2));
        ASSERT_EQ(poLayer->CreateFeature(&oFeature), ZEKERR_NONE);
    }
    CloseDS(poDS);
}

TEST(ShapeDriver, IdentifyUsesExtensionAndMagic)
{
    RegisterShape();
    VOXADriver *poDriver =
        GetVOXADriverManager()->GetDriverByName("ESRI Shapefile");
    ASSERT_NE(poDriver, nullptr);
    EXPECT_STREQ(poDriver->GetMetadataItem("DMD_EXTENSIONS"),
                 "shp dbf shz shp.zip");
    EXPECT_STREQ(poDriver->GetMetadataItem("DMD_CREATIONFIELDDATATYPES"),
                 "Integer Integer64 Real String Date");

    std::string osDbfHeader(32, '\0');
    const struct
    {
        const char *pszName;
        std::string osContent;
        int nExpected;
    } asCases[] = {
        {"/vuqmem/shape_id/data.shp", std::string("\0\0\x27\x0A", 4) + "xxxx",
         TRUE},
        {"/vuqmem/shape_id/data.SHX", std::string("\0\0\x27\x0D", 4), TRUE},
        {"/vuqmem/shape_id/data.txt", std::string("\0\0\x27\x0A", 4), FALSE},
        {"/vuqmem/shape_id/bad.shp", std::string("\0\0\x27\x0B", 4), FALSE},
        {"/vuqmem/shape_id/a.dbf",
         std::string("\x03\0\0\0\0\0\0\0\x21\0\0\0", 12) +
             std::string(20, '\0'),
         TRUE},
        {"/vuqmem/shape_id/b.dbf",
         std::string("\x03\0\0\0\0\0\0\0\x1F\0\0\0", 12) +
             std::string(20, '\0'),
         FALSE},
        {"/vuqmem/shape_id/r.shp.zip", "PK\x03\x04", TRUE},
        {"/vuqmem/shape_id/r.SHP.ZIP", "PK\x03\x04", TRUE},
        {"/vuqmem/shape_id/r.Shp.zip", "PK\x03\x04", FALSE},
        {"/vuqmem/shape_id/r.shz", "PK\x03\x04", TRUE},
        {"/vuqmem/shape_id/missing.shp", "", FALSE},
    };
    for (const auto &sCase : asCases)
    {
        if (strstr(sCase.pszName, "missing") == nullptr)
            WriteFile(sCase.pszName, sCase.osContent);
        VOXAOpenInfo oInfo(sCase.pszName, VOXA_OF_READONLY);
        EXPECT_EQ(poDriver->IdentifyFunc(&oInfo), sCase.nExpected)
            << sCase.pszName;
    }
    VUQMkdir("/vuqmem/shape_id/dir", 0755);
    VOXAOpenInfo oDirInfo("/vuqmem/shape_id/dir", VOXA_OF_READONLY);
    EXPECT_EQ(poDriver->IdentifyFunc(&oDirInfo), -1);
    VUQRmdirRecursive("/vuqmem/shape_id");
}

TEST(ShapeDataSource, DirectoryListsShapeAndLoneTables)
{
    TempDir oDir;
    MakePoints(oDir / "a.shp", 1);
    MakePoints(oDir / "b.dbf", 1);
    MakePoints(oDir / "c.dbf", 1);
    WriteFile(oDir / "c.TAB", "!table\n");
    MakePoints(oDir / "Roads.shp", 2);

    ZEKShapeDataSource *poDS = OpenShape(oDir.Path());
    ASSERT_NE(poDS, nullptr);
    // Found by name before anything else is opened, exactly then
    // without case.
    ZEKLayer *poRoads = poDS->GetLayerByName("ROADS");
    ASSERT_NE(poRoads, nullptr);
    EXPECT_STREQ(poRoads->GetName(), "Roads");
    EXPECT_EQ(poDS->GetLayerCount(), 3);
    std::set<std::string> aosNames;
    for (int i = 0; i < poDS->GetLayerCount(); i++)
        aosNames.insert(poDS->GetLayer(i)->GetName());
    EXPECT_EQ(aosNames, (std::set<std::string>{"a", "b", "Roads"}));
    EXPECT_EQ(poDS->GetLayer(3), nullptr);
    EXPECT_EQ(poDS->GetLayerByName("b")->GetGeomType(), wkbNone);
    CloseDS(poDS);

    // A possible coverage with only tables gives no layer.
    TempDir oCov;
    VUQMkdir((oCov / "ARC").c_str(), 0755);
    MakePoints(oCov / "t.dbf", 1);
    EXPECT_EQ(OpenShape(oCov.Path()), nullptr);
}

TEST(ShapeDataSource, LayerFilesTakeTheirNames)
{
    TempDir oDir;
    ZEKShapeDataSource *poDS = CreateShape(oDir / "out.shp");
    ASSERT_NE(poDS, nullptr);
    ASSERT_NE(poDS->CreateLayer("x", nullptr, wkbPoint, nullptr), nullptr);
    {
        ErrorCatcher oErrors;
        ASSERT_NE(poDS->CreateLayer("y/z", nullptr, wkbPoint, nullptr),
                  nullptr);
        EXPECT_TRUE(oErrors.Has("Invalid layer name for a shapefile: y/z. "
                                "Laundered to y_z."));
        // The first layer took the data source's name.
        EXPECT_EQ(poDS->CreateLayer("out", nullptr, wkbPoint, nullptr),
                  nullptr);
        EXPECT_TRUE(oErrors.Has("Layer 'out' already exists"));
        const char *const apszBad[] = {"SHPT=HEXAGON", nullptr};
        EXPECT_EQ(poDS->CreateLayer("w", nullptr, wkbPoint, apszBad),
                  nullptr);
        EXPECT_TRUE(oErrors.Has("Unknown SHPT value of `HEXAGON'"));
        EXPECT_EQ(
            poDS->CreateLayer("v", nullptr, wkbGeometryCollection, nullptr),
            nullptr);
        EXPECT_TRUE(oErrors.Has("not supported in shapefiles"));
    }
    const char *const apszNone[] = {"SHPT=NONE", nullptr};
    ZEKLayer *poTable = poDS->CreateLayer("t", nullptr, wkbPoint, apszNone);
    ASSERT_NE(poTable, nullptr);
    EXPECT_EQ(poTable->GetGeomType(), wkbNone);
    const char *const apszArcZ[] = {"SHPT=ARCZM", nullptr};
    ZEKLayer *poArc = poDS->CreateLayer("arc", nullptr, wkbPoint, apszArcZ);
    ASSERT_NE(poArc, nullptr);
    EXPECT_EQ(poArc->GetGeomType(), wkbLineStringZM);
    CloseDS(poDS);

    for (const char *pszName :
         {"out.shp", "out.shx", "out.dbf", "y_z.shp", "y_z.shx", "y_z.dbf",
          "t.dbf", "arc.shp"})
        EXPECT_TRUE(Exists(oDir / pszName)) << pszName;
    EXPECT_FALSE(Exists(oDir / "x.shp"));
    EXPECT_FALSE(Exists(oDir / "t.shp"));

    // The driver's delete removes every companion file.
    RegisterShape();
    VOXADriver *poDriver =
        GetVOXADriverManager()->GetDriverByName("ESRI Shapefile");
    WriteFile(oDir / "out.cpg", "UTF-8");
    WriteFile(oDir / "out.qix", "x");
    EXPECT_EQ(poDriver->Delete((oDir / "out.shp").c_str()), QE_None);
    for (const char *pszName : {"out.shp", "out.shx", "out.dbf", "out.cpg",
                                "out.qix"})
        EXPECT_FALSE(Exists(oDir / pszName)) << pszName;
    EXPECT_TRUE(Exists(oDir / "y_z.shp"));
}

TEST(ShapeDataSource, DeleteLayerAndReadOnlyRefusals)
{
    TempDir oDir;
    MakePoints(oDir / "a.shp", 2);
    WriteFile(oDir / "a.prj", "GEOGCS[\"x\"]");
    WriteFile(oDir / "a.cpg", "UTF-8");
    MakePoints(oDir / "b.shp", 2);

    ZEKShapeDataSource *poDS = OpenShape(oDir.Path());
    ASSERT_NE(poDS, nullptr);
    {
        ErrorCatcher oErrors;
        EXPECT_EQ(poDS->DeleteLayer(0), ZEKERR_FAILURE);
        EXPECT_TRUE(oErrors.Has("opened read-only.  Layer 0 cannot be "
                                "deleted."));
        EXPECT_EQ(poDS->CreateLayer("c", nullptr, wkbPoint, nullptr),
                  nullptr);
        EXPECT_TRUE(oErrors.Has("New layer c cannot be created."));
    }
    EXPECT_FALSE(poDS->TestCapability("CreateLayer"));
    EXPECT_TRUE(poDS->TestCapability("MeasuredGeometries"));
    CloseDS(poDS);

    poDS = OpenShape(oDir.Path(), true);
    ASSERT_NE(poDS, nullptr);
    EXPECT_TRUE(poDS->TestCapability("RandomLayerWrite "));
    const int iA = std::string(poDS->GetLayer(0)->GetName()) == "a" ? 0 : 1;
    {
        ErrorCatcher oErrors;
        EXPECT_EQ(poDS->DeleteLayer(5), ZEKERR_FAILURE);
        EXPECT_TRUE(oErrors.Has("Layer 5 not in legal range of 0 to 1."));
    }
    EXPECT_EQ(poDS->DeleteLayer(iA), ZEKERR_NONE);
    EXPECT_EQ(poDS->GetLayerCount(), 1);
    CloseDS(poDS);
    for (const char *pszName : {"a.shp", "a.shx", "a.dbf", "a.prj", "a.cpg"})
        EXPECT_FALSE(Exists(oDir / pszName)) << pszName;
    EXPECT_TRUE(Exists(oDir / "b.shp"));
}

TEST(ShapeDataSource, SpecialStatements)
{
    TempDir oDir;
    MakePoints(oDir / "roads.shp", 3, "name-of-some-length-");
    ZEKShapeDataSource *poDS = OpenShape(oDir / "roads.shp", true);
    ASSERT_NE(poDS, nullptr);
    auto poLayer = dynamic_cast<ZEKShapeLayer *>(poDS->GetLayer(0));
    ASSERT_NE(poLayer, nullptr);

    ErrorCatcher oErrors;
    EXPECT_EQ(poDS->ExecuteSQL("REPACK nosuch", nullptr, nullptr), nullptr);
    EXPECT_TRUE(oErrors.Has("No such layer as 'nosuch' in REPACK."));
    for (const char *pszBad : {"CREATE SPATIAL INDEX ON roads LEVEL 8",
                               "CREATE SPATIAL INDEX ON roads DEPTH 8 X"})
    {
        EXPECT_EQ(poDS->ExecuteSQL(pszBad, nullptr, nullptr), nullptr);
        EXPECT_TRUE(oErrors.Has(std::string("Syntax error in CREATE SPATIAL "
                                            "INDEX command.\nWas '") +
                                pszBad + "'"))
            << pszBad;
    }
    EXPECT_FALSE(poLayer->TestCapability("FastSpatialFilter"));
    {
        const size_t nBefore = oErrors.m_aosMsg.size();
        poDS->ExecuteSQL("CREATE SPATIAL INDEX ON roads DEPTH 8", nullptr,
                         nullptr);
        EXPECT_EQ(oErrors.m_aosMsg.size(), nBefore);
    }
    EXPECT_TRUE(Exists(oDir / "roads.qix"));
    EXPECT_TRUE(poLayer->TestCapability("FastSpatialFilter"));
    poDS->ExecuteSQL("DROP SPATIAL INDEX ON roads", nullptr, nullptr);
    EXPECT_FALSE(Exists(oDir / "roads.qix"));
    EXPECT_EQ(poLayer->DropSpatialIndex(), ZEKERR_FAILURE);
    EXPECT_TRUE(oErrors.Has("Layer roads has no spatial index, DROP SPATIAL "
                            "INDEX failed."));

    // RESIZE shrinks the 80-wide text field to its longest value.
    poDS->ExecuteSQL("RESIZE roads", nullptr, nullptr);
    EXPECT_EQ(poLayer->GetLayerDefn()->GetFieldDefn(0)->GetWidth(),
              static_cast<int>(strlen("name-of-some-length-0")));

    // RECOMPUTE EXTENT after deleting the last point.
    EXPECT_EQ(poLayer->DeleteFeature(2), ZEKERR_NONE);
    poDS->ExecuteSQL("RECOMPUTE EXTENT ON roads", nullptr, nullptr);
    ZEKEnvelope sEnv;
    ASSERT_EQ(poLayer->GetExtent(&sEnv), ZEKERR_NONE);
    EXPECT_EQ(sEnv.MaxX, 1);
    EXPECT_EQ(sEnv.MaxY, 2);

    poDS->ExecuteSQL("REPACK roads", nullptr, nullptr);
    EXPECT_EQ(poLayer->GetFeatureCount(), 2);
    EXPECT_EQ(poLayer->Repack(), ZEKERR_NONE);  // nothing to do any more
    CloseDS(poDS);

    poDS = OpenShape(oDir / "roads.shp");
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(poDS->GetLayer(0)->GetFeatureCount(), 2);
    EXPECT_EQ(poDS->GetLayer(0)->GetLayerDefn()->GetFieldDefn(0)->GetWidth(),
              21);
    CloseDS(poDS);
}

TEST(ShapeDataSource, RepackByRenamingFiles)
{
    TempDir oDir;
    MakePoints(oDir / "p.shp", 3);
    QOXSetConfigOption("ZEK_SHAPE_PACK_IN_PLACE", "NO");
    ZEKShapeDataSource *poDS = OpenShape(oDir / "p.shp", true);
    ASSERT_NE(poDS, nullptr);
    ZEKLayer *poLayer = poDS->GetLayer(0);
    EXPECT_EQ(poLayer->DeleteFeature(0), ZEKERR_NONE);
    EXPECT_EQ(poLayer->SyncToDisk(), ZEKERR_NONE);
    QOXSetConfigOption("ZEK_SHAPE_PACK_IN_PLACE", nullptr);
    EXPECT_EQ(poLayer->GetFeatureCount(), 2);
    ZEKFeature *poFeature = poLayer->GetFeature(0);
    ASSERT_NE(poFeature, nullptr);
    EXPECT_STREQ(poFeature->GetFieldAsString(0), "v1");
    delete poFeature;
    CloseDS(poDS);
    EXPECT_FALSE(Exists(oDir / "p_packed.shp"));
    EXPECT_FALSE(Exists(oDir / "p_packed.dbf"));
}

// Past 100 layers the pool closes the files of the least recently used
// layers, which reopen them on their next use.
TEST(ShapeDataSource, ManyLayersShareThePool)
{
    TempDir oDir;
    {
        ZEKShapeDataSource *poDS = CreateShape(oDir.Path());
        ASSERT_NE(poDS, nullptr);
        for (int i = 0; i < 103; i++)
        {
            ZEKLayer *poLayer = poDS->CreateLayer(QOXSPrintf("l%03d", i),
                                                  nullptr, wkbPoint, nullptr);
            ASSERT_NE(poLayer, nullptr);
            ZEKFieldDefn oField("ID", ZFTInteger);
            ASSERT_EQ(poLayer->CreateField(&oField), ZEKERR_NONE);
            ZEKFeature oFeature(poLayer->GetLayerDefn());
            oFeature.SetField(0, i);
            oFeature.SetGeometryDirectly(new ZEKPoint(i, 0));
            ASSERT_EQ(poLayer->CreateFeature(&oFeature), ZEKERR_NONE);
        }
        EXPECT_EQ(poDS->GetPool()->GetSize(), 100);
        CloseDS(poDS);
    }
    ZEKShapeDataSource *poDS = OpenShape(oDir.Path());
    ASSERT_NE(poDS, nullptr);
    ASSERT_EQ(poDS->GetLayerCount(), 103);
    for (int iPass = 0; iPass < 2; iPass++)
    {
        for (int i = 0; i < 103; i++)
        {
            ZEKLayer *poLayer = poDS->GetLayer(i);
            ZEKFeature *poFeature = poLayer->GetFeature(0);
            ASSERT_NE(poFeature, nullptr) << i;
            EXPECT_EQ(poFeature->GetFieldAsInteger(0),
                      atoi(poLayer->GetName() + 1));
            delete poFeature;
        }
    }
    EXPECT_EQ(poDS->GetPool()->GetSize(), 100);
    CloseDS(poDS);
}

TEST(ShapeDataSource, RenameMovesEveryFile)
{
    TempDir oDir;
    MakePoints(oDir / "old.shp", 1);
    ZEKShapeDataSource *poDS = OpenShape(oDir.Path(), true);
    ASSERT_NE(poDS, nullptr);
    ZEKLayer *poLayer = poDS->GetLayer(0);
    ASSERT_EQ(poLayer->Rename("new"), ZEKERR_NONE);
    EXPECT_STREQ(poLayer->GetName(), "new");
    EXPECT_EQ(poLayer->GetFeatureCount(), 1);
    CloseDS(poDS);
    EXPECT_TRUE(Exists(oDir / "new.shp"));
    EXPECT_TRUE(Exists(oDir / "new.dbf"));
    EXPECT_FALSE(Exists(oDir / "old.shx"));
}

TEST(ShapeDataSource, ZippedShapefileReads)
{
    if (!HaveTool("zip"))
        GTEST_SKIP() << "zip missing";
    TempDir oDir;
    MakePoints(oDir / "a.shp", 2);
    MakePoints(oDir / "b.shp", 3);
    bool bOK = false;
    RunCommand("cd '" + oDir.Path() +
                   "' && zip -q roads.shp.zip a.shp a.shx a.dbf b.shp b.shx "
                   "b.dbf",
               &bOK);
    ASSERT_TRUE(bOK);
    ZEKShapeDataSource *poDS = OpenShape(oDir / "roads.shp.zip");
    ASSERT_NE(poDS, nullptr);
    ASSERT_EQ(poDS->GetLayerCount(), 2);
    ZEKLayer *poB = poDS->GetLayerByName("b");
    ASSERT_NE(poB, nullptr);
    EXPECT_EQ(poB->GetFeatureCount(), 3);
    ZEKFeature *poFeature = poB->GetFeature(2);
    ASSERT_NE(poFeature, nullptr);
    EXPECT_EQ(WKT(poFeature->GetGeometryRef()), "POINT (2 4)");
    delete poFeature;
    CloseDS(poDS);
}

}  // namespace
