// Streamed reading of FeatureCollection files: the first pass, sequential
// reading, access by FID through the offset index, loading everything, and
// the limits of the first pass and of one object.
#include "geojson_test_helpers.h"

#include <cmath>

using namespace geojsontest;

namespace
{

std::string PointFeature(int i, bool bWithId = false)
{
    std::string os = "{\"type\":\"Feature\",";
    if (bWithId)
        os += "\"id\":" + std::to_string(i) + ",";
    os += "\"properties\":{\"n\":" + std::to_string(i) +
          ",\"s\":\"v" + std::to_string(i) +
          "\"},\"geometry\":{\"type\":\"Point\",\"coordinates\":[" +
          std::to_string(i) + ".5," + std::to_string(-i) + "]}}";
    return os;
}

/* A collection of nFeatures point features, larger than one chunk when
 * nFeatures is in the thousands. */
std::string BigCollection(int nFeatures, const std::string &osBefore = "",
                          const std::string &osAfter = "")
{
    std::string os = "{\"type\":\"FeatureCollection\"," + osBefore +
                     "\"features\":[\n";
    for (int i = 0; i < nFeatures; ++i)
    {
        if (i)
            os += ",\n";
        os += PointFeature(i);
    }
    return os + "\n]" + osAfter + "}";
}

/* The layer's reader is still attached: features come from the file. */
bool IsStreamed(ZEKLayer *poLayer)
{
    return static_cast<ZEKGeoJSONLayer *>(poLayer)->HasReader();
}

}  // namespace

TEST(GeoJSONStreaming, FirstPassAndSequentialReading)
{
    const std::string osPath = MemPath("big.geojson");
    const int nFeatures = 3000;
    WriteFile(osPath, BigCollection(nFeatures, "",
                                    ",\"name\":\"late\",\"description\":\"d\""));
    ASSERT_GT(ReadFile(osPath).size(), 3 * 40960U);
    {
        auto poDS = OpenVector(osPath);
        ASSERT_NE(poDS, nullptr);
        ZEKLayer *poLayer = poDS->GetLayer(0);
        ASSERT_TRUE(IsStreamed(poLayer));
        // Members after the features still go into the root object.
        EXPECT_STREQ(poLayer->GetName(), "late");
        EXPECT_STREQ(poLayer->GetMetadataItem("DESCRIPTION"), "d");
        EXPECT_EQ(poLayer->GetFeatureCount(), nFeatures);
        EXPECT_EQ(poLayer->GetGeomType(), wkbPoint);
        ASSERT_EQ(poLayer->GetLayerDefn()->GetFieldCount(), 2);
        EXPECT_STREQ(poLayer->GetLayerDefn()->GetFieldDefn(0)->GetNameRef(),
                     "n");
        ASSERT_NE(poLayer->GetSpatialRef(), nullptr);
        EXPECT_STREQ(poLayer->GetSpatialRef()->GetAuthorityCode(nullptr),
                     "4326");
        int nRead = 0;
        bool bAllMatch = true;
        for (auto &&poFeature : poLayer)
        {
            bAllMatch = bAllMatch && poFeature->GetFID() == nRead &&
                        poFeature->GetFieldAsInteger("n") == nRead &&
                        poFeature->GetGeometryRef() != nullptr &&
                        poFeature->GetGeometryRef()->toPoint()->getX() ==
                            nRead + 0.5;
            ++nRead;
        }
        EXPECT_EQ(nRead, nFeatures);
        EXPECT_TRUE(bAllMatch);
        // Filters apply to streamed features.
        poLayer->SetAttributeFilter("n >= 2990");
        EXPECT_EQ(poLayer->GetFeatureCount(), 10);
        poLayer->SetAttributeFilter(nullptr);
        // Random access through the offset index.
        FeaturePtr poFeature(poLayer->GetFeature(2345));
        ASSERT_NE(poFeature, nullptr);
        EXPECT_STREQ(poFeature->GetFieldAsString("s"), "v2345");
        EXPECT_EQ(poFeature->GetFID(), 2345);
        EXPECT_EQ(poLayer->GetFeature(nFeatures), nullptr);
    }
    VUQUnlink(osPath.c_str());
}

TEST(GeoJSONStreaming, AppendFlagFollowsTheLastMember)
{
    // "features" last: in-place append works; "features" first with a name
    // after it: a creation loads the layer instead.
    for (bool bFeaturesLast : {true, false})
    {
        SCOPED_TRACE(bFeaturesLast);
        const std::string osPath = MemPath("app.geojson");
        WriteFile(osPath, bFeaturesLast ? BigCollection(2)
                                        : BigCollection(2, "", ",\"x\":1"));
        {
            auto poDS = OpenVector(osPath, true);
            ASSERT_NE(poDS, nullptr);
            ZEKLayer *poLayer = poDS->GetLayer(0);
            ASSERT_TRUE(IsStreamed(poLayer));
            ZEKFeature oFeature(poLayer->GetLayerDefn());
            oFeature.SetField("n", 99);
            ASSERT_EQ(poLayer->CreateFeature(&oFeature), ZEKERR_NONE);
            EXPECT_EQ(IsStreamed(poLayer), bFeaturesLast);
        }
        auto poDS = OpenVector(osPath);
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetLayer(0)->GetFeatureCount(), 3);
        poDS.reset();
        VUQUnlink(osPath.c_str());
    }
}

TEST(GeoJSONStreaming, WrapperBOMAndIndexAccess)
{
    const std::string osPath = MemPath("wrapped.geojson");
    WriteFile(osPath, "\xEF\xBB\xBFloadGeoJSON(" + BigCollection(5) + ")");
    auto poDS = OpenVector(osPath);
    ASSERT_NE(poDS, nullptr);
    ZEKLayer *poLayer = poDS->GetLayer(0);
    ASSERT_TRUE(IsStreamed(poLayer));
    EXPECT_EQ(poLayer->GetFeatureCount(), 5);
    int nRead = 0;
    for (auto &&poFeature : poLayer)
    {
        (void)poFeature;
        ++nRead;
    }
    EXPECT_EQ(nRead, 5);
    FeaturePtr poFirst(poLayer->GetFeature(0));
    ASSERT_NE(poFirst, nullptr);
    EXPECT_EQ(poFirst->GetFieldAsInteger("n"), 0);
    FeaturePtr poLast(poLayer->GetFeature(4));
    ASSERT_NE(poLast, nullptr);
    EXPECT_EQ(poLast->GetFieldAsInteger("n"), 4);
    poDS.reset();
    VUQUnlink(osPath.c_str());
}

TEST(GeoJSONStreaming, IndexKeepsTheFirstOfDuplicateIds)
{
    const std::string osPath = MemPath("dups.geojson");
    WriteFile(osPath,
              "{\"type\":\"FeatureCollection\",\"features\":[" +
                  PointFeature(7, true) + "," + PointFeature(3, true) +
                  ",{\"type\":\"Feature\",\"id\":7,\"properties\":{\"n\":70,"
                  "\"s\":\"dup\"},\"geometry\":null}]}");
    auto poDS = OpenVector(osPath);
    ASSERT_NE(poDS, nullptr);
    ZEKLayer *poLayer = poDS->GetLayer(0);
    FeaturePtr poFeature(poLayer->GetFeature(7));
    ASSERT_NE(poFeature, nullptr);
    EXPECT_STREQ(poFeature->GetFieldAsString("s"), "v7");
    poFeature.reset(poLayer->GetFeature(3));
    ASSERT_NE(poFeature, nullptr);
    EXPECT_EQ(poFeature->GetFieldAsInteger("n"), 3);
    poDS.reset();
    VUQUnlink(osPath.c_str());
}

TEST(GeoJSONStreaming, NotACollectionFallsBackToTheWholeDocument)
{
    const std::string osPath = MemPath("feature.geojson");
    WriteFile(osPath,
              R"({"type":"Feature","properties":{"features":[1]},"geometry":null})");
    auto poDS = OpenVector(osPath);
    ASSERT_NE(poDS, nullptr);
    ZEKLayer *poLayer = poDS->GetLayer(0);
    EXPECT_FALSE(IsStreamed(poLayer));
    EXPECT_EQ(poLayer->GetFeatureCount(), 1);
    poDS.reset();
    VUQUnlink(osPath.c_str());
}

TEST(GeoJSONStreaming, FirstPassLimits)
{
    const std::string osPath = MemPath("limits.geojson");
    // Later features bring a field the early ones lack.
    std::string osDoc = BigCollection(3000);
    osDoc.insert(osDoc.size() - 3,
                 ",\n{\"type\":\"Feature\",\"properties\":{\"late\":1},"
                 "\"geometry\":null}");
    WriteFile(osPath, osDoc);
    {
        QOXConfigOptionSetter oMax("ZEK_GEOJSON_MAX_FEATURES_FIRST_PASS", "10",
                                   false);
        auto poDS = OpenVector(osPath);
        ASSERT_NE(poDS, nullptr);
        ZEKLayer *poLayer = poDS->GetLayer(0);
        EXPECT_EQ(poLayer->GetLayerDefn()->GetFieldIndex("late"), -1);
        EXPECT_EQ(poLayer->GetLayerDefn()->GetFieldCount(), 2);
        // The count is no longer known: it comes from reading.
        EXPECT_EQ(poLayer->GetFeatureCount(), 3001);
    }
    {
        QOXConfigOptionSetter oMax("ZEK_GEOJSON_MAX_BYTES_FIRST_PASS", "40960",
                                   false);
        ErrorCatcher oErrors;
        auto poDS = OpenVector(osPath);
        ASSERT_NE(poDS, nullptr);
        EXPECT_TRUE(oErrors.Has("First pass: early exit since above "
                                "ZEK_GEOJSON_MAX_BYTES_FIRST_PASS",
                                QE_Debug));
        EXPECT_EQ(poDS->GetLayer(0)->GetLayerDefn()->GetFieldCount(), 0);
    }
    {
        QOXConfigOptionSetter oMax("ZEK_GEOJSON_MAX_OBJ_SIZE", "1", false);
        std::string osLine = "{\"type\":\"FeatureCollection\",\"features\":["
                             "{\"type\":\"Feature\",\"properties\":{},"
                             "\"geometry\":{\"type\":\"LineString\","
                             "\"coordinates\":[";
        for (int i = 0; i < 60000; ++i)
            osLine += (i ? ",[" : "[") + std::to_string(i) + ",0]";
        osLine += "]}}]}";
        WriteFile(osPath, osLine);
        ErrorCatcher oErrors;
        auto poDS = OpenVector(osPath);
        EXPECT_TRUE(oErrors.Has("GeoJSON object too complex, please see the "
                                "ZEK_GEOJSON_MAX_OBJ_SIZE environment option",
                                QE_Failure));
        // Parsing goes on with every later event refused: the oversized
        // feature never completes and is not counted.
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetLayer(0)->GetFeatureCount(), 0);
    }
    VUQUnlink(osPath.c_str());
}

TEST(GeoJSONStreaming, NumbersAndLoadingForEdits)
{
    const std::string osPath = MemPath("numbers.geojson");
    WriteFile(osPath,
              "{\"type\":\"FeatureCollection\",\"features\":["
              "{\"type\":\"Feature\",\"properties\":{\"a\":Infinity,\"b\":"
              "-Infinity,\"c\":1e400,\"d\":12345678901234},\"geometry\":null},"
              "{\"properties\":{\"a\":1.5},\"geometry\":null}]}");
    {
        auto poDS = OpenVector(osPath);
        ASSERT_NE(poDS, nullptr);
        ZEKLayer *poLayer = poDS->GetLayer(0);
        // The element without "type" is not counted by the first pass, but
        // is translated by later passes.
        EXPECT_EQ(poLayer->GetFeatureCount(), 1);
        FeaturePtr poFeature(poLayer->GetNextFeature());
        ASSERT_NE(poFeature, nullptr);
        EXPECT_TRUE(std::isinf(poFeature->GetFieldAsDouble("a")));
        EXPECT_GT(poFeature->GetFieldAsDouble("a"), 0);
        EXPECT_LT(poFeature->GetFieldAsDouble("b"), 0);
        EXPECT_TRUE(std::isinf(poFeature->GetFieldAsDouble("c")));
        EXPECT_EQ(poFeature->GetFieldAsInteger64("d"), 12345678901234LL);
        poFeature.reset(poLayer->GetNextFeature());
        ASSERT_NE(poFeature, nullptr);
        EXPECT_EQ(poFeature->GetFieldAsDouble("a"), 1.5);
    }
    {
        // An edit loads the layer into memory; the rewrite keeps the rest.
        auto poDS = OpenVector(osPath, true);
        ASSERT_NE(poDS, nullptr);
        ZEKLayer *poLayer = poDS->GetLayer(0);
        ASSERT_TRUE(IsStreamed(poLayer));
        EXPECT_EQ(poLayer->DeleteFeature(1), ZEKERR_NONE);
        EXPECT_FALSE(IsStreamed(poLayer));
        EXPECT_EQ(poLayer->GetFeatureCount(), 1);
    }
    VUQUnlink(osPath.c_str());
}

namespace
{
/* Peak resident memory of the process so far, in kB (0 when unknown). */
long PeakRSSKB()
{
    VUQLFILE *fp = VUQFOpenL("/proc/self/status", "rb");
    if (fp == nullptr)
        return 0;
    long nRet = 0;
    while (const char *pszLine = QOXReadLineL(fp))
    {
        if (STARTS_WITH(pszLine, "VmHWM:"))
            nRet = atol(pszLine + 6);
    }
    VUQFCloseL(fp);
    return nRet;
}
}  // namespace

// A large collection streams with memory bounded by one chunk and one
// feature, not by the file. VOXA_TEST_GEOJSON_LARGE_MB gives the size of
// the document written on disk (1024 for the 1 GB check); unset, skipped.
TEST(GeoJSONStreaming, LargeCollectionMemoryIsBounded)
{
    const char *pszMB = getenv("VOXA_TEST_GEOJSON_LARGE_MB");
    if (pszMB == nullptr)
        GTEST_SKIP() << "set VOXA_TEST_GEOJSON_LARGE_MB to run";
    const long nTargetBytes = atol(pszMB) * 1024L * 1024L;
    const std::string osPath = "/tmp/voxa_geojson_large.geojson";
    long nFeatures = 0;
    {
        VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb");
        ASSERT_NE(fp, nullptr);
        VUQFPrintfL(fp, "{\"type\":\"FeatureCollection\",\"features\":[\n");
        long nWritten = 0;
        while (nWritten < nTargetBytes)
        {
            const std::string osFeature =
                (nFeatures ? ",\n" : "") +
                PointFeature(static_cast<int>(nFeatures % 1000000));
            VUQFWriteL(osFeature.data(), 1, osFeature.size(), fp);
            nWritten += static_cast<long>(osFeature.size());
            ++nFeatures;
        }
        VUQFPrintfL(fp, "\n]}\n");
        VUQFCloseL(fp);
    }
    const long nBefore = PeakRSSKB();
    {
        auto poDS = OpenVector(osPath);
        ASSERT_NE(poDS, nullptr);
        ZEKLayer *poLayer = poDS->GetLayer(0);
        EXPECT_EQ(poLayer->GetFeatureCount(), nFeatures);
        long nRead = 0;
        for (auto &&poFeature : poLayer)
        {
            (void)poFeature;
            ++nRead;
        }
        EXPECT_EQ(nRead, nFeatures);
    }
    const long nGrowthKB = PeakRSSKB() - nBefore;
    VUQUnlink(osPath.c_str());
    // A few MB for the chunk, the parser and the layer; nothing near the
    // size of the document.
    EXPECT_LT(nGrowthKB, 64 * 1024) << "peak grew by " << nGrowthKB << " kB";
}
