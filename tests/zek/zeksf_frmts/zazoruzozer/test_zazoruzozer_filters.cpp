// File geodatabase filters: attribute filters compiled into index
// iterators (results and counts compared with the filter evaluated on
// every feature, index use as the layer reports it), spatial filters
// through the spatial index file and through the in-memory index built by
// a first scan (compared with shapely).
#include "zazoruzozer_test_helpers.h"

#include "qox_error.h"

using gdbtest::DatasetPtr;
using gdbtest::FeaturePtr;
using gdbtest::ReadFIDs;
using gdbtest::ScopedOption;
using gdbtest::SpecialAnswer;
using ReportCatcher = fgdbtest::Catcher;
using voxatest::DebugReports;

namespace
{

std::unique_ptr<ZEKGeometry> Rect(const std::string &osRect)
{
    std::istringstream oIn(osRect);
    double x0, y0, x1, y1;
    oIn >> x0 >> y0 >> x1 >> y1;
    auto poRing = new ZEKLinearRing();
    poRing->addPoint(x0, y0);
    poRing->addPoint(x0, y1);
    poRing->addPoint(x1, y1);
    poRing->addPoint(x1, y0);
    poRing->addPoint(x0, y0);
    auto poPoly = std::unique_ptr<ZEKPolygon>(new ZEKPolygon());
    poPoly->addRingDirectly(poRing);
    return std::unique_ptr<ZEKGeometry>(poPoly.release());
}

}  // namespace

TEST(ZazoRuzoZERFilters, AttributeFiltersAgainstFullEvaluation)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("shapely");
    voxatest::ScratchDir oDir("zrz_attr");
    std::map<std::string, std::string> oExp;
    ASSERT_TRUE(gdbtest::WriteSample(oDir.Dir(), oExp));
    DatasetPtr poDS = gdbtest::Open(oDir / "v10.gdb");
    ASSERT_NE(poDS, nullptr);
    ZEKLayer *poLayer = poDS->GetLayerByName("pts");
    ASSERT_NE(poLayer, nullptr);

    struct Case
    {
        const char *pszFilter;
        int nIndexUse;  // 0 none, 1 narrows, 2 decides
        bool bDisabling;  // "Disabling use of indexes" expected
    };
    const Case asCases[] = {
        {"ival = 3", 2, false},
        {"3 = ival", 2, false},
        {"3 < ival", 2, false},
        {"ival >= 8", 2, false},
        {"ival = 3 AND b = 1", 1, false},
        {"b = 1 AND ival = 3", 1, false},
        {"name = 'n1'", 1, false},
        {"name = 'abcdefghij'", 1, false},
        {"name >= 'n3'", 1, false},
        {"name <> 'n1'", 0, false},
        {"name < 'n2'", 0, false},
        {"ival <> 5", 2, false},
        {"nul IS NULL", 2, false},
        {"nul IS NOT NULL", 2, false},
        {"NOT (nul IS NULL)", 2, false},
        {"ival IN (1, 2, 3)", 2, false},
        {"name IN ('n1', 'abcdefghXY')", 1, false},
        {"ival IN (1, b)", 0, false},
        {"ival < 3 OR ival > 5", 2, false},
        {"ival < 5 OR ival > 3", 2, false},
        {"ival = 1 OR ival = 1", 2, false},
        {"ival = 1 OR nul IS NULL", 2, false},
        {"nul IS NULL OR nul = 5", 2, false},
        {"ival BETWEEN 2 AND 4", 2, false},
        {"ival = 1 OR b = 2", 0, true},
        {"rval >= 3.5 AND rval < 7", 2, false},
        {"rval IN (1, 2.5)", 2, false},
        {"dt > '2009/07/15 00:00:00'", 2, false},
        {"NOT (ival = 3)", 2, false},
        {"NOT (name = 'n1')", 0, true},
        // An indexed equality and an indexed string equality: the string
        // iterator may give more rows, so the filter is still evaluated.
        {"ival = 1 AND name = 'n1'", 1, false},
        {"name = 'n1' AND ival = 1", 1, false},
        {"b = 1", 0, false},
        {"name LIKE 'n%'", 0, false},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszFilter);
        std::vector<VIntBig> anFull;
        VIntBig nFullCount = 0;
        {
            ScopedOption oNoIndex("ZAZORUZOZER_USE_INDEX", "NO");
            ASSERT_EQ(poLayer->SetAttributeFilter(sCase.pszFilter),
                      ZEKERR_NONE);
            EXPECT_EQ(SpecialAnswer(poDS.get(), "GetLayerAttrIndexUse pts"),
                      "0");
            poLayer->ResetReading();
            anFull = ReadFIDs(poLayer);
            nFullCount = poLayer->GetFeatureCount();
        }
        ReportCatcher oCatcher(DebugReports::Apart);
        ASSERT_EQ(poLayer->SetAttributeFilter(sCase.pszFilter), ZEKERR_NONE);
        EXPECT_EQ(SpecialAnswer(poDS.get(), "GetLayerAttrIndexUse pts"),
                  std::to_string(sCase.nIndexUse));
        EXPECT_EQ(voxatest::ReportCatcher::CountIn(
                      oCatcher.m_aosDebug, "Disabling use of indexes") > 0,
                  sCase.bDisabling);
        poLayer->ResetReading();
        EXPECT_EQ(ReadFIDs(poLayer), anFull);
        EXPECT_EQ(poLayer->GetFeatureCount(), nFullCount);
        EXPECT_EQ(static_cast<size_t>(nFullCount), anFull.size());
        EXPECT_FALSE(poLayer->TestCapability("FastFeatureCount"));
    }
    // The long names share their first 8 characters, the key width.
    ASSERT_EQ(poLayer->SetAttributeFilter("name = 'abcdefghij'"), ZEKERR_NONE);
    poLayer->ResetReading();
    EXPECT_EQ(ReadFIDs(poLayer), (std::vector<VIntBig>{8}));

    EXPECT_EQ(poLayer->SetAttributeFilter(nullptr), ZEKERR_NONE);
    EXPECT_EQ(SpecialAnswer(poDS.get(), "GetLayerAttrIndexUse pts"), "0");
    EXPECT_EQ(poLayer->GetFeatureCount(), 29);
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_NE(poLayer->SetAttributeFilter("ival = = 2"), ZEKERR_NONE);
    }
}

TEST(ZazoRuzoZERFilters, InMemorySpatialIndex)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("shapely");
    voxatest::ScratchDir oDir("zrz_spi");
    std::map<std::string, std::string> oExp;
    ASSERT_TRUE(gdbtest::WriteSample(oDir.Dir(), oExp));
    DatasetPtr poDS = gdbtest::Open(oDir / "v10.gdb");
    ASSERT_NE(poDS, nullptr);
    ZEKLayer *poLayer = poDS->GetLayerByName("pts");
    ASSERT_NE(poLayer, nullptr);
    const std::string osState = "GetLayerSpatialIndexState pts";

    // A filter before any scan: the envelope test and the geometry test.
    // Rows outside the filter still feed the index, so this first complete
    // scan completes it.
    auto poRect0 = Rect(oExp.at("pts_rect0"));
    const auto anWant0 = gdbtest::ParseFIDs(oExp.at("pts_want0"));
    ASSERT_FALSE(anWant0.empty());
    poLayer->SetSpatialFilter(poRect0.get());
    EXPECT_EQ(SpecialAnswer(poDS.get(), osState), "0");
    EXPECT_FALSE(poLayer->TestCapability("FastSpatialFilter"));
    EXPECT_FALSE(poLayer->TestCapability("FastFeatureCount"));
    {
        ReportCatcher oCatcher(DebugReports::Apart);
        EXPECT_EQ(ReadFIDs(poLayer), anWant0);
        EXPECT_EQ(voxatest::ReportCatcher::CountIn(oCatcher.m_aosDebug,
                                                   "SPI_COMPLETED"),
                  1);
    }
    EXPECT_EQ(SpecialAnswer(poDS.get(), osState), "1");
    EXPECT_TRUE(poLayer->TestCapability("FastSpatialFilter"));
    poLayer->SetSpatialFilter(nullptr);
    EXPECT_EQ(poLayer->GetFeatureCount(), 29);

    for (const char *pszKey : {"0", "1"})
    {
        SCOPED_TRACE(pszKey);
        auto poRect = Rect(oExp.at(std::string("pts_rect") + pszKey));
        const auto anWant =
            gdbtest::ParseFIDs(oExp.at(std::string("pts_want") + pszKey));
        poLayer->SetSpatialFilter(poRect.get());
        EXPECT_EQ(poLayer->GetFeatureCount(),
                  static_cast<VIntBig>(anWant.size()));
        poLayer->ResetReading();
        EXPECT_EQ(ReadFIDs(poLayer), anWant);
    }

    // With the row list in place an attribute filter gets no iterator but
    // still applies.
    poLayer->SetSpatialFilter(poRect0.get());
    ASSERT_EQ(poLayer->SetAttributeFilter("ival >= 5"), ZEKERR_NONE);
    EXPECT_EQ(SpecialAnswer(poDS.get(), "GetLayerAttrIndexUse pts"), "0");
    std::vector<VIntBig> anBoth;
    for (VIntBig nFID : anWant0)
        if (((nFID - 1) * 7) % 10 >= 5)
            anBoth.push_back(nFID);
    poLayer->ResetReading();
    EXPECT_EQ(ReadFIDs(poLayer), anBoth);
    ASSERT_EQ(poLayer->SetAttributeFilter(nullptr), ZEKERR_NONE);

    // The other order: an index iterator that decides the attribute filter,
    // then the row list of a spatial filter; the rows of the list are still
    // checked against the attribute filter.
    poLayer->SetSpatialFilter(nullptr);
    ASSERT_EQ(poLayer->SetAttributeFilter("ival >= 5"), ZEKERR_NONE);
    EXPECT_EQ(SpecialAnswer(poDS.get(), "GetLayerAttrIndexUse pts"), "2");
    poLayer->SetSpatialFilter(poRect0.get());
    poLayer->ResetReading();
    EXPECT_EQ(ReadFIDs(poLayer), anBoth);
    EXPECT_EQ(poLayer->GetFeatureCount(), static_cast<VIntBig>(anBoth.size()));
    ASSERT_EQ(poLayer->SetAttributeFilter(nullptr), ZEKERR_NONE);

    // A filter around the whole extent is dropped.
    auto poAll = Rect("-1 -1 6 5");
    poLayer->SetSpatialFilter(poAll.get());
    EXPECT_EQ(poLayer->GetSpatialFilter(), nullptr);
    EXPECT_TRUE(poLayer->TestCapability("FastFeatureCount"));
    EXPECT_EQ(poLayer->GetFeatureCount(), 29);
    poLayer->ResetReading();
    EXPECT_EQ(ReadFIDs(poLayer).size(), 29U);
}

TEST(ZazoRuzoZERFilters, InMemoryIndexAbandonedOrBuiltByCount)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("shapely");
    voxatest::ScratchDir oDir("zrz_spi2");
    std::map<std::string, std::string> oExp;
    ASSERT_TRUE(gdbtest::WriteSample(oDir.Dir(), oExp));
    auto poRect = Rect(oExp.at("pts_rect1"));
    const auto anWant = gdbtest::ParseFIDs(oExp.at("pts_want1"));
    ASSERT_FALSE(anWant.empty());
    {
        // Reset in the middle of the first scan: no index, the envelope
        // test still filters.
        DatasetPtr poDS = gdbtest::Open(oDir / "v10.gdb");
        ZEKLayer *poLayer = poDS->GetLayerByName("pts");
        delete poLayer->GetNextFeature();
        poLayer->ResetReading();
        EXPECT_EQ(SpecialAnswer(poDS.get(), "GetLayerSpatialIndexState pts"),
                  "2");
        poLayer->SetSpatialFilter(poRect.get());
        EXPECT_EQ(ReadFIDs(poLayer), anWant);
        EXPECT_EQ(poLayer->GetFeatureCount(),
                  static_cast<VIntBig>(anWant.size()));
        EXPECT_FALSE(poLayer->TestCapability("FastSpatialFilter"));
    }
    {
        // A spatial count before any read builds the index and the list.
        DatasetPtr poDS = gdbtest::Open(oDir / "v10.gdb");
        ZEKLayer *poLayer = poDS->GetLayerByName("pts");
        poLayer->SetSpatialFilter(poRect.get());
        EXPECT_EQ(poLayer->GetFeatureCount(),
                  static_cast<VIntBig>(anWant.size()));
        EXPECT_EQ(SpecialAnswer(poDS.get(), "GetLayerSpatialIndexState pts"),
                  "1");
        EXPECT_EQ(ReadFIDs(poLayer), anWant);
        // An index iterator abandons an index still being built; here it
        // is complete and stays.
        ASSERT_EQ(poLayer->SetAttributeFilter("ival = 3"), ZEKERR_NONE);
        EXPECT_EQ(SpecialAnswer(poDS.get(), "GetLayerSpatialIndexState pts"),
                  "1");
    }
    {
        DatasetPtr poDS = gdbtest::Open(oDir / "v10.gdb");
        ZEKLayer *poLayer = poDS->GetLayerByName("pts");
        ASSERT_EQ(poLayer->SetAttributeFilter("ival = 3"), ZEKERR_NONE);
        EXPECT_EQ(SpecialAnswer(poDS.get(), "GetLayerSpatialIndexState pts"),
                  "2");
    }
    {
        DatasetPtr poDS = gdbtest::Open(oDir / "v10.gdb");
        ZEKLayer *poLayer = poDS->GetLayerByName("pts");
        EXPECT_EQ(poLayer->SetNextByIndex(0), ZEKERR_NONE);
        EXPECT_EQ(SpecialAnswer(poDS.get(), "GetLayerSpatialIndexState pts"),
                  "2");
    }
    {
        ScopedOption oNoSPI("ZAZORUZOZER_IN_MEMORY_SPI", "NO");
        DatasetPtr poDS = gdbtest::Open(oDir / "v10.gdb");
        ZEKLayer *poLayer = poDS->GetLayerByName("pts");
        poLayer->SetSpatialFilter(poRect.get());
        EXPECT_EQ(SpecialAnswer(poDS.get(), "GetLayerSpatialIndexState pts"),
                  "2");
        EXPECT_EQ(ReadFIDs(poLayer), anWant);
    }
}

TEST(ZazoRuzoZERFilters, SpatialIndexFile)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("shapely");
    voxatest::ScratchDir oDir("zrz_spx");
    std::map<std::string, std::string> oExp;
    ASSERT_TRUE(gdbtest::WriteSample(oDir.Dir(), oExp));
    DatasetPtr poDS = gdbtest::Open(oDir / "v10.gdb");
    ASSERT_NE(poDS, nullptr);
    ZEKLayer *poLayer = poDS->GetLayerByName("lines");
    ASSERT_NE(poLayer, nullptr);
    EXPECT_TRUE(poLayer->TestCapability("FastSpatialFilter"));
    EXPECT_EQ(SpecialAnswer(poDS.get(), "GetLayerSpatialIndexState lines"),
              "2");
    for (const char *pszKey : {"0", "1", "0"})
    {
        SCOPED_TRACE(pszKey);
        auto poRect = Rect(oExp.at(std::string("lines_rect") + pszKey));
        const auto anWant =
            gdbtest::ParseFIDs(oExp.at(std::string("lines_want") + pszKey));
        ASSERT_FALSE(anWant.empty());
        poLayer->SetSpatialFilter(poRect.get());
        EXPECT_FALSE(poLayer->TestCapability("FastSetNextByIndex"));
        EXPECT_EQ(poLayer->GetFeatureCount(),
                  static_cast<VIntBig>(anWant.size()));
        poLayer->ResetReading();
        EXPECT_EQ(ReadFIDs(poLayer), anWant);

        // Combined with an attribute filter (not indexed here).
        ASSERT_EQ(poLayer->SetAttributeFilter("k < 20"), ZEKERR_NONE);
        std::vector<VIntBig> anBoth;
        for (VIntBig nFID : anWant)
            if (nFID - 1 < 20)
                anBoth.push_back(nFID);
        poLayer->ResetReading();
        EXPECT_EQ(ReadFIDs(poLayer), anBoth);
        ASSERT_EQ(poLayer->SetAttributeFilter(nullptr), ZEKERR_NONE);
    }
    {
        // The same answers without the index file.
        ScopedOption oNoSPX("ZAZORUZOZER_USE_SPATIAL_INDEX", "NO");
        DatasetPtr poDS2 = gdbtest::Open(oDir / "v10.gdb");
        ZEKLayer *poLayer2 = poDS2->GetLayerByName("lines");
        auto poRect = Rect(oExp.at("lines_rect0"));
        poLayer2->SetSpatialFilter(poRect.get());
        EXPECT_EQ(ReadFIDs(poLayer2),
                  gdbtest::ParseFIDs(oExp.at("lines_want0")));
    }
    poLayer->SetSpatialFilter(nullptr);
    EXPECT_TRUE(poLayer->TestCapability("FastSetNextByIndex"));
    EXPECT_EQ(poLayer->GetFeatureCount(), 40);
}
