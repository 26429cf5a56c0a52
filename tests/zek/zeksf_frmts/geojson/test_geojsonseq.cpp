// GeoJSON sequences: newline-delimited and RS-introduced records read
// through the chunk buffer, inline sequences, and writing.
#include "jsonfamily_test_helpers.h"

#include "qox_string.h"
#include "zek_spatialref.h"

#include <algorithm>

using namespace geojsontest;

namespace
{

const char *const REC_A =
    "{\"type\":\"Feature\",\"properties\":{\"name\":\"a\",\"n\":1},"
    "\"geometry\":{\"type\":\"Point\",\"coordinates\":[1,2]}}";
const char *const REC_B =
    "{\"type\":\"Feature\",\"properties\":{\"name\":\"b\",\"v\":2.5},"
    "\"geometry\":{\"type\":\"LineString\",\"coordinates\":[[0,0],[1,1]]}}";
/* A record with a line feed inside, legal only in the RS form. */
const char *const REC_C_MULTILINE =
    "{\"type\":\"Feature\",\n\"properties\":{\"name\":\"c\"},\n"
    "\"geometry\":null}";

struct SeqCase
{
    const char *pszLabel;
    std::string osText;
    const char *pszChunk;
    std::vector<std::string> aosNames;
};

}  // namespace

TEST(GeoJSONSeq, ReadsRecordsWhateverTheSeparatorsAndChunks)
{
    const std::string A = REC_A, B = REC_B, C = REC_C_MULTILINE;
    const std::vector<SeqCase> asCases = {
        {"lf", A + "\n" + B + "\n", nullptr, {"a", "b"}},
        {"crlf, blank lines, no final lf", A + "\r\n\r\n\n" + B, nullptr,
         {"a", "b"}},
        {"rs with line feeds inside", "\x1E" + A + "\n\x1E" + C + "\n\x1E" + B,
         nullptr, {"a", "c", "b"}},
        {"chunk of 1 byte", A + "\n" + B + "\n", "1", {"a", "b"}},
        {"chunk of 7 bytes, rs", "\x1E" + A + "\x1E" + B + "\n", "7",
         {"a", "b"}},
        {"chunk size 0 is raised to 1", A + "\n" + B, "0", {"a", "b"}},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszLabel);
        QOXConfigOptionSetter oChunk("ZEK_GEOJSONSEQ_CHUNK_SIZE",
                                     sCase.pszChunk, false);
        const std::string osPath = MemPath("seq.geojsonl");
        WriteFile(osPath, sCase.osText);
        auto poDS = OpenWith(osPath, "GeoJSONSeq");
        ASSERT_NE(poDS, nullptr);
        EXPECT_STREQ(poDS->GetDriver()->GetDescription(), "GeoJSONSeq");
        ASSERT_EQ(poDS->GetLayerCount(), 1);
        ZEKLayer *poLayer = poDS->GetLayer(0);
        EXPECT_STREQ(poLayer->GetName(), "seq");
        EXPECT_EQ(poLayer->GetFeatureCount(),
                  static_cast<VIntBig>(sCase.aosNames.size()));
        EXPECT_TRUE(poLayer->TestCapability("FastFeatureCount"));
        ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
        ASSERT_GE(poDefn->GetFieldIndex("name"), 0);
        EXPECT_EQ(poDefn->GetFieldDefn(poDefn->GetFieldIndex("n"))->GetType(),
                  ZFTInteger);
        EXPECT_EQ(poDefn->GetFieldDefn(poDefn->GetFieldIndex("v"))->GetType(),
                  ZFTReal);
        for (int nPass = 0; nPass < 2; ++nPass)
        {
            poLayer->ResetReading();
            std::vector<std::string> aosNames;
            VIntBig nExpectedFID = 0;
            while (FeaturePtr poFeature{poLayer->GetNextFeature()})
            {
                EXPECT_EQ(poFeature->GetFID(), nExpectedFID++);
                aosNames.push_back(poFeature->GetFieldAsString("name"));
                if (aosNames.back() == "a")
                {
                    EXPECT_EQ(WKT(poFeature.get()), "POINT (1 2)");
                }
                if (aosNames.back() == "b")
                {
                    EXPECT_EQ(WKT(poFeature.get()), "LINESTRING (0 0,1 1)");
                }
            }
            EXPECT_EQ(aosNames, sCase.aosNames);
        }
    }
}

TEST(GeoJSONSeq, InlineTextBareGeometriesAndCollections)
{
    const std::string osRecords =
        std::string(REC_A) + "\n" +
        "{\"type\":\"Polygon\",\"coordinates\":[[[0,0],[1,0],[1,1],[0,0]]]}\n"
        "{\"type\":\"Unknown\"}\n" + REC_B + "\n";
    {
        auto poDS = OpenWith("GeoJSONSeq:" + osRecords, "GeoJSONSeq");
        ASSERT_NE(poDS, nullptr);
        ZEKLayer *poLayer = poDS->GetLayer(0);
        EXPECT_STREQ(poLayer->GetName(), "GeoJSONSeq");
        EXPECT_EQ(poLayer->GetFeatureCount(), 4);
        std::vector<std::string> aosGot;
        for (auto &&poFeature : poLayer)
            aosGot.push_back(std::string(poFeature->GetFieldAsString("name")) +
                             "|" + WKT(poFeature.get()));
        const std::vector<std::string> aosExpected = {
            "a|POINT (1 2)", "|POLYGON ((0 0,1 0,1 1,0 0))",
            "b|LINESTRING (0 0,1 1)"};
        EXPECT_EQ(aosGot, aosExpected);

        // Filters make the count a counting read.
        poLayer->SetAttributeFilter("name = 'b'");
        EXPECT_FALSE(poLayer->TestCapability("FastFeatureCount"));
        EXPECT_EQ(poLayer->GetFeatureCount(), 1);
        poLayer->SetAttributeFilter(nullptr);
        poLayer->SetSpatialFilterRect(0.5, 0.5, 3, 3);
        EXPECT_EQ(poLayer->GetFeatureCount(), 3);
    }

    // A FeatureCollection record counts but is never read. Content with a
    // collection is not sniffed as a sequence, so the prefix names the file.
    const std::string osPath = MemPath("withfc.txt");
    WriteFile(osPath, osRecords +
                          "{\"type\":\"FeatureCollection\",\"features\":[]}\n");
    auto poDS = OpenWith("GeoJSONSeq:" + osPath, "GeoJSONSeq");
    ASSERT_NE(poDS, nullptr);
    ZEKLayer *poLayer = poDS->GetLayer(0);
    EXPECT_STREQ(poLayer->GetName(), "withfc");
    EXPECT_EQ(poLayer->GetFeatureCount(), 5);
    int nRead = 0;
    for (auto &&poFeature : poLayer)
        nRead += poFeature != nullptr;
    EXPECT_EQ(nRead, 3);
}

TEST(GeoJSONSeq, IdentifiersBecomeFIDsAndUpdateIsRefused)
{
    const std::string osPath = MemPath("ids.geojsonl");
    WriteFile(osPath,
              "{\"type\":\"Feature\",\"id\":7,\"properties\":{},"
              "\"geometry\":null}\n"
              "{\"type\":\"Feature\",\"id\":3,\"properties\":{},"
              "\"geometry\":null}\n");
    {
        auto poDS = OpenWith(osPath, "GeoJSONSeq");
        ASSERT_NE(poDS, nullptr);
        ZEKLayer *poLayer = poDS->GetLayer(0);
        std::vector<VIntBig> anFIDs;
        for (auto &&poFeature : poLayer)
            anFIDs.push_back(poFeature->GetFID());
        EXPECT_EQ(anFIDs, (std::vector<VIntBig>{7, 3}));
    }
    ErrorCatcher oCatcher;
    EXPECT_EQ(OpenWith(osPath, "GeoJSONSeq", true), nullptr);
    EXPECT_TRUE(oCatcher.Has("GeoJSONSeq driver does not support update",
                             QE_Failure));
}

TEST(GeoJSONSeq, TooLargeRecordStopsReading)
{
    // A second record over the 100 MiB limit while still unterminated.
    std::string osText = std::string(REC_A) + "\n";
    osText += "{\"type\":\"Feature\",\"properties\":{\"s\":\"";
    osText.append(101 * 1024 * 1024, 'x');
    osText += "\"},\"geometry\":null}\n";
    const std::string osPath = MemPath("large.geojsonl");
    WriteFile(osPath, osText);
    osText.clear();
    osText.shrink_to_fit();

    ErrorCatcher oCatcher;
    auto poDS = OpenWith(osPath, "GeoJSONSeq");
    ASSERT_NE(poDS, nullptr);
    EXPECT_TRUE(oCatcher.Has("Too large feature", QE_Failure));
    EXPECT_EQ(poDS->GetLayer(0)->GetFeatureCount(), 1);
    poDS.reset();
    VUQUnlink(osPath.c_str());
}

TEST(GeoJSONSeq, WritesRecordsWithOrWithoutSeparator)
{
    struct WriteCase
    {
        const char *pszExt;
        const char *pszRS;
        bool bExpectRS;
    };
    for (const WriteCase &sCase : {WriteCase{"geojsonl", nullptr, false},
                                   WriteCase{"geojsons", nullptr, true},
                                   WriteCase{"geojsons", "NO", false},
                                   WriteCase{"geojsonl", "YES", true}})
    {
        SCOPED_TRACE(std::string(sCase.pszExt) + " RS=" +
                     (sCase.pszRS ? sCase.pszRS : "unset"));
        RegisterJSONFamily();
        VOXADriver *poDriver =
            GetVOXADriverManager()->GetDriverByName("GeoJSONSeq");
        ASSERT_NE(poDriver, nullptr);
        const std::string osPath = MemPath(std::string("out.") + sCase.pszExt);
        {
            DatasetPtr poDS(
                poDriver->Create(osPath.c_str(), 0, 0, 0, VDT_Unknown, nullptr));
            ASSERT_NE(poDS, nullptr);
            EXPECT_TRUE(poDS->TestCapability("CreateLayer"));
            QOXStringList aosLCO;
            if (sCase.pszRS)
                aosLCO.SetNameValue("RS", sCase.pszRS);
            ZEKLayer *poLayer = poDS->CreateLayer(
                "out", ZEKSpatialReference::GetWGS84SRS(), wkbUnknown,
                aosLCO.List());
            ASSERT_NE(poLayer, nullptr);
            EXPECT_FALSE(poDS->TestCapability("CreateLayer"));
            {
                ErrorCatcher oCatcher;
                EXPECT_EQ(poDS->CreateLayer("second", nullptr, wkbUnknown,
                                            nullptr),
                          nullptr);
                EXPECT_TRUE(oCatcher.Has("more than one layer", QE_Failure));
            }
            ZEKFieldDefn oField("name", ZFTString);
            ASSERT_EQ(poLayer->CreateField(&oField), ZEKERR_NONE);
            for (int i = 0; i < 2; ++i)
            {
                ZEKFeature oFeature(poLayer->GetLayerDefn());
                oFeature.SetField(0, i == 0 ? "x" : "y");
                oFeature.SetGeometryDirectly(new ZEKPoint(i + 0.5, 45.125));
                ASSERT_EQ(poLayer->CreateFeature(&oFeature), ZEKERR_NONE);
            }
        }
        const std::string osText = ReadFile(osPath);
        const std::string osRec0 = osText.substr(0, osText.find('\n'));
        EXPECT_EQ(osText.size() > 0 && osText[0] == '\x1E', sCase.bExpectRS)
            << osText;
        EXPECT_EQ(std::count(osText.begin(), osText.end(), '\x1E'),
                  sCase.bExpectRS ? 2 : 0);
        EXPECT_EQ(std::count(osText.begin(), osText.end(), '\n'), 2);
        // Each record is a Feature object of its own.
        JsonHolder oRec(osRec0.c_str() + (sCase.bExpectRS ? 1 : 0));
        ASSERT_NE(oRec.p, nullptr) << osRec0;
        EXPECT_STREQ(json_object_get_string(
                         json_object_object_get(oRec.p, "type")),
                     "Feature");

        auto poDS = OpenWith(osPath, "GeoJSONSeq");
        ASSERT_NE(poDS, nullptr);
        ZEKLayer *poLayer = poDS->GetLayer(0);
        EXPECT_EQ(poLayer->GetFeatureCount(), 2);
        FeaturePtr poFeature(poLayer->GetNextFeature());
        ASSERT_NE(poFeature, nullptr);
        EXPECT_STREQ(poFeature->GetFieldAsString("name"), "x");
        EXPECT_EQ(WKT(poFeature.get()), "POINT (0.5 45.125)");
    }
}

TEST(GeoJSONSeq, WritingReprojectsToLongLatAndRefusesOutOfBounds)
{
    RegisterJSONFamily();
    VOXADriver *poDriver = GetVOXADriverManager()->GetDriverByName("GeoJSONSeq");
    ASSERT_NE(poDriver, nullptr);
    const std::string osPath = MemPath("utm.geojsonl");
    ZEKSpatialReference oUTM;
    ASSERT_EQ(oUTM.importFromEPSG(32631), ZEKERR_NONE);
    {
        DatasetPtr poDS(
            poDriver->Create(osPath.c_str(), 0, 0, 0, VDT_Unknown, nullptr));
        ASSERT_NE(poDS, nullptr);
        ZEKLayer *poLayer = poDS->CreateLayer("utm", &oUTM, wkbPoint, nullptr);
        ASSERT_NE(poLayer, nullptr);
        ZEKFeature oFeature(poLayer->GetLayerDefn());
        oFeature.SetGeometryDirectly(new ZEKPoint(500000, 5000000));
        ASSERT_EQ(poLayer->CreateFeature(&oFeature), ZEKERR_NONE);
        ASSERT_EQ(poLayer->CreateFeature(&oFeature), ZEKERR_NONE);

        // A point that the transformation cannot bring onto the globe.
        ErrorCatcher oCatcher;
        ZEKFeature oBad(poLayer->GetLayerDefn());
        oBad.SetGeometryDirectly(new ZEKPoint(1e300, 1e300));
        EXPECT_NE(poLayer->CreateFeature(&oBad), ZEKERR_NONE);
    }
    auto poDS = OpenWith(osPath, "GeoJSONSeq");
    ASSERT_NE(poDS, nullptr);
    ZEKLayer *poLayer = poDS->GetLayer(0);
    ASSERT_EQ(poLayer->GetFeatureCount(), 2);
    FeaturePtr poFeature(poLayer->GetNextFeature());
    ASSERT_NE(poFeature, nullptr);
    const auto *poPoint = poFeature->GetGeometryRef()->toPoint();
    // UTM 31N: central meridian 3 E (pyproj: 45.153477183356 N).
    EXPECT_NEAR(poPoint->getX(), 3.0, 1e-6);
    EXPECT_NEAR(poPoint->getY(), 45.1534772, 1e-6);

    // No reference at all: a warning, and the coordinates go out as they are.
    const std::string osPath2 = MemPath("nosrs.geojsonl");
    DatasetPtr poOut(
        poDriver->Create(osPath2.c_str(), 0, 0, 0, VDT_Unknown, nullptr));
    ASSERT_NE(poOut, nullptr);
    ErrorCatcher oCatcher;
    EXPECT_NE(poOut->CreateLayer("x", nullptr, wkbPoint, nullptr), nullptr);
    EXPECT_TRUE(oCatcher.Has("No SRS set on layer", QE_Warning));
}
