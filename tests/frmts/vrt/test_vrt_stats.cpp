// Sourced bands answering from their sources: minimum and maximum (and when
// the source names allow it), statistics and histograms against numpy, the
// data coverage of windows and the files under a pixel ("LocationInfo").
#include "vrt_test_util.h"

#include <cmath>
#include <sstream>

using namespace vrttest;

namespace
{

/* A Float32 GeoTIFF in memory whose band carries made-up statistics that
 * differ from its pixels (1..6), so that answers taken from the source
 * can be told from a scan. */
std::string MakeTifWithStats(const std::string &osBase)
{
    const std::string osName = MemName(osBase);
    auto poMem = MakeMem(3, 2, 1, VDT_Float32, {1, 2, 3, 4, 5, 6});
    poMem->GetRasterBand(1)->SetMetadataItem("STATISTICS_MINIMUM", "-50");
    poMem->GetRasterBand(1)->SetMetadataItem("STATISTICS_MAXIMUM", "50");
    auto poDrv = static_cast<VOXADriver *>(VOXAGetDriverByName("GTiff"));
    DatasetPtr poTif(poDrv->CreateCopy(osName.c_str(), poMem.get(), FALSE,
                                       nullptr, nullptr, nullptr));
    EXPECT_NE(poTif, nullptr);
    return osName;
}

DatasetPtr OpenDoc(const std::string &osBand, int nX = 3, int nY = 2,
                   const std::string &osDSExtra = "")
{
    const std::string osDoc =
        "<VRTDataset rasterXSize=\"" + std::to_string(nX) +
        "\" rasterYSize=\"" + std::to_string(nY) + "\">" + osDSExtra +
        "<VRTRasterBand dataType=\"Float32\" band=\"1\">" + osBand +
        "</VRTRasterBand></VRTDataset>";
    return Open(osDoc);
}

std::string SimpleSource(const std::string &osFile,
                         const std::string &osRects = "")
{
    char *pszEscaped = QOXEscapeString(osFile.c_str(), -1, QOXES_XML);
    const std::string osEscaped = pszEscaped;
    VUQFree(pszEscaped);
    return "<SimpleSource><SourceFilename>" + osEscaped +
           "</SourceFilename><SourceBand>1</SourceBand>" + osRects +
           "</SimpleSource>";
}

}  // namespace

TEST(VRTSourcedStats, MinimumAndMaximumFromSources)
{
    RegisterDrivers();
    const std::string osTif = MakeTifWithStats("stats_a.tif");
    const std::string osTif2 = MakeTifWithStats("stats_b.tif");

    struct Case
    {
        std::string osBand;
        const char *pszConfig; /* VRT_MIN_MAX_FROM_SOURCES */
        bool bFromSources;
    };
    const std::string osSubfile = "/vuqsubfile/0_0," + osTif;
    const Case aoCases[] = {
        /* In-memory files: the sources answer. */
        {SimpleSource(osTif), nullptr, true},
        {SimpleSource(osTif) + SimpleSource(osTif2), nullptr, true},
        /* Any other virtual file system: a scan answers... */
        {SimpleSource(osSubfile), nullptr, false},
        /* ...unless the configuration says otherwise. */
        {SimpleSource(osSubfile), "YES", true},
        {SimpleSource(osTif), "NO", false},
    };
    for (const Case &oCase : aoCases)
    {
        QOXConfigOptionSetter oSetter("VRT_MIN_MAX_FROM_SOURCES",
                                      oCase.pszConfig, false);
        auto poDS = OpenDoc(oCase.osBand);
        ASSERT_NE(poDS, nullptr) << oCase.osBand;
        VOXARasterBand *poBand = poDS->GetRasterBand(1);
        int bMinOK = -1, bMaxOK = -1;
        const double dfMin = poBand->GetMinimum(&bMinOK);
        const double dfMax = poBand->GetMaximum(&bMaxOK);
        if (oCase.bFromSources)
        {
            EXPECT_TRUE(bMinOK && bMaxOK) << oCase.osBand;
            EXPECT_EQ(dfMin, -50) << oCase.osBand;
            EXPECT_EQ(dfMax, 50) << oCase.osBand;
            double adfMinMax[2] = {0, 0};
            /* Approximate min/max go through the getters. */
            EXPECT_EQ(poBand->ComputeRasterMinMax(TRUE, adfMinMax), QE_None);
            EXPECT_EQ(adfMinMax[0], -50);
        }
        else
        {
            EXPECT_FALSE(bMinOK) << oCase.osBand;
            EXPECT_FALSE(bMaxOK) << oCase.osBand;
        }
        /* An exact min/max reads the pixels either way. */
        double adfMinMax[2] = {0, 0};
        EXPECT_EQ(poBand->ComputeRasterMinMax(FALSE, adfMinMax), QE_None);
        EXPECT_EQ(adfMinMax[0], 1) << oCase.osBand;
        EXPECT_EQ(adfMinMax[1], 6) << oCase.osBand;
    }

    /* Stored statistics of the band come first. */
    auto poDS = OpenDoc(
        "<Metadata><MDI key=\"STATISTICS_MINIMUM\">5</MDI></Metadata>" +
        SimpleSource(osTif));
    ASSERT_NE(poDS, nullptr);
    int bOK = FALSE;
    EXPECT_EQ(poDS->GetRasterBand(1)->GetMinimum(&bOK), 5);
    EXPECT_TRUE(bOK);
    EXPECT_EQ(poDS->GetRasterBand(1)->GetMaximum(&bOK), 50);

    /* No sources: 0 with success, and {0, 0}. */
    VRTDataset oEmpty(2, 2);
    oEmpty.AddBand(VDT_Byte, nullptr);
    bOK = FALSE;
    EXPECT_EQ(oEmpty.GetRasterBand(1)->GetMinimum(&bOK), 0);
    EXPECT_TRUE(bOK);
    double adfMinMax[2] = {-1, -1};
    EXPECT_EQ(oEmpty.GetRasterBand(1)->ComputeRasterMinMax(FALSE, adfMinMax),
              QE_None);
    EXPECT_EQ(adfMinMax[0], 0);
    EXPECT_EQ(adfMinMax[1], 0);

    VUQUnlink(osTif.c_str());
    VUQUnlink(osTif2.c_str());
}

TEST(VRTSourcedStats, StatisticsAndHistogramAgainstNumpy)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    RegisterDrivers();
    const int nX = 37, nY = 23;
    std::vector<double> adfValues;
    std::string osPyValues = "[";
    for (int i = 0; i < nX * nY; ++i)
    {
        const double dfVal = (i * 7919) % 251 - 20;
        adfValues.push_back(dfVal);
        osPyValues += std::to_string(static_cast<int>(dfVal)) + ",";
    }
    osPyValues += "]";
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(
        "import numpy as np\n"
        "a = np.array(" + osPyValues + ", dtype=np.float64)\n"
        "print(repr(a.min()), repr(a.max()), repr(a.mean()), repr(a.std()))\n"
        "h, _ = np.histogram(a, bins=10, range=(-20.5, 229.5))\n"
        "print(' '.join(str(x) for x in h))\n"
        "b = a[a != 0]\n"
        "print(repr(b.min()), repr(b.max()), repr(b.mean()), repr(b.std()))\n",
        osOut))
        << osOut;
    std::istringstream oIn(osOut);
    std::string osTok;
    std::vector<double> adfAll, adfNoZero;
    std::vector<uint64_t> anHist;
    for (int i = 0; i < 4 && oIn >> osTok; ++i)
        adfAll.push_back(QOXAtof(osTok.c_str()));
    for (int i = 0; i < 10 && oIn >> osTok; ++i)
        anHist.push_back(std::stoull(osTok));
    for (int i = 0; i < 4 && oIn >> osTok; ++i)
        adfNoZero.push_back(QOXAtof(osTok.c_str()));
    ASSERT_EQ(adfNoZero.size(), 4u);

    for (int bSrcNoData = 0; bSrcNoData <= 1; ++bSrcNoData)
    {
        auto poSrc = MakeMem(nX, nY, 1, VDT_Int16, adfValues);
        if (bSrcNoData)
            poSrc->GetRasterBand(1)->SetNoDataValue(0);
        VRTDataset oVRT(nX, nY);
        oVRT.AddBand(VDT_Int16, nullptr);
        auto poBand = static_cast<VRTSourcedRasterBand *>(oVRT.GetRasterBand(1));
        poBand->AddSimpleSource(poSrc->GetRasterBand(1));
        poBand->SetNoDataValue(0);

        double dfMin = 0, dfMax = 0, dfMean = 0, dfStd = 0;
        ASSERT_EQ(poBand->ComputeStatistics(FALSE, &dfMin, &dfMax, &dfMean,
                                            &dfStd, nullptr, nullptr),
                  QE_None);
        /* The source's band computed its statistics only when its nodata
         * matched the band's. */
        const char *pszSrcMean =
            poSrc->GetRasterBand(1)->GetMetadataItem("STATISTICS_MEAN");
        EXPECT_EQ(pszSrcMean != nullptr, bSrcNoData != 0);
        EXPECT_EQ(dfMin, adfNoZero[0]);
        EXPECT_EQ(dfMax, adfNoZero[1]);
        EXPECT_NEAR(dfMean, adfNoZero[2], 1e-9);
        EXPECT_NEAR(dfStd, adfNoZero[3], 1e-9);
        EXPECT_NE(poBand->GetMetadataItem("STATISTICS_MEAN"), nullptr);
    }

    /* Without nodata the source answers statistics and histograms. */
    auto poSrc = MakeMem(nX, nY, 1, VDT_Int16, adfValues);
    VRTDataset oVRT(nX, nY);
    oVRT.AddBand(VDT_Int16, nullptr);
    auto poBand = static_cast<VRTSourcedRasterBand *>(oVRT.GetRasterBand(1));
    poBand->AddSimpleSource(poSrc->GetRasterBand(1));
    double dfMin = 0, dfMax = 0, dfMean = 0, dfStd = 0;
    ASSERT_EQ(poBand->ComputeStatistics(FALSE, &dfMin, &dfMax, &dfMean, &dfStd,
                                        nullptr, nullptr),
              QE_None);
    EXPECT_EQ(dfMin, adfAll[0]);
    EXPECT_EQ(dfMax, adfAll[1]);
    EXPECT_NEAR(dfMean, adfAll[2], 1e-9);
    EXPECT_NEAR(dfStd, adfAll[3], 1e-9);
    EXPECT_NE(poSrc->GetRasterBand(1)->GetMetadataItem("STATISTICS_MEAN"),
              nullptr);

    std::vector<uint64_t> anGot(10, 0);
    ASSERT_EQ(poBand->GetHistogram(-20.5, 229.5, 10, anGot.data(), FALSE,
                                   FALSE, nullptr, nullptr),
              QE_None);
    EXPECT_EQ(anGot, anHist);
    /* Kept as the band's default histogram. */
    double dfHMin = 0, dfHMax = 0;
    int nBuckets = 0;
    uint64_t *panDefault = nullptr;
    ASSERT_EQ(poBand->GetDefaultHistogram(&dfHMin, &dfHMax, &nBuckets,
                                          &panDefault, FALSE, nullptr,
                                          nullptr),
              QE_None);
    EXPECT_EQ(nBuckets, 10);
    EXPECT_EQ(std::vector<uint64_t>(panDefault, panDefault + 10), anHist);
    VUQFree(panDefault);

    /* Two sources: the scan answers, with the same figures. */
    VRTDataset oTwo(nX, nY);
    oTwo.AddBand(VDT_Int16, nullptr);
    auto poTwo = static_cast<VRTSourcedRasterBand *>(oTwo.GetRasterBand(1));
    poTwo->AddSimpleSource(poSrc->GetRasterBand(1), 0, 0, nX, 10, 0, 0, nX,
                           10);
    poTwo->AddSimpleSource(poSrc->GetRasterBand(1), 0, 10, nX, nY - 10, 0, 10,
                           nX, nY - 10);
    std::fill(anGot.begin(), anGot.end(), 0);
    ASSERT_EQ(poTwo->GetHistogram(-20.5, 229.5, 10, anGot.data(), FALSE,
                                  FALSE, nullptr, nullptr),
              QE_None);
    EXPECT_EQ(anGot, anHist);
    ASSERT_EQ(poTwo->ComputeStatistics(FALSE, &dfMin, &dfMax, &dfMean, &dfStd,
                                       nullptr, nullptr),
              QE_None);
    EXPECT_NEAR(dfMean, adfAll[2], 1e-9);
}

TEST(VRTSourcedStats, ApproximateAnswersComeFromOverviews)
{
    RegisterDrivers();
    auto poDrv = static_cast<VOXADriver *>(VOXAGetDriverByName("GTiff"));
    const std::string osBase = MemName("ovr_base.tif");
    const std::string osOvr = MemName("ovr_ovr.tif");
    {
        auto poMem = MakeMem(120, 120, 1, VDT_Byte,
                             std::vector<double>(120 * 120, 1));
        DatasetPtr poTif(poDrv->CreateCopy(osBase.c_str(), poMem.get(), FALSE,
                                           nullptr, nullptr, nullptr));
        auto poMemOvr =
            MakeMem(60, 60, 1, VDT_Byte, std::vector<double>(60 * 60, 7));
        DatasetPtr poTifOvr(poDrv->CreateCopy(osOvr.c_str(), poMemOvr.get(),
                                              FALSE, nullptr, nullptr,
                                              nullptr));
        ASSERT_NE(poTifOvr, nullptr);
    }
    auto poDS = Open("<VRTDataset rasterXSize=\"120\" rasterYSize=\"120\">"
                     "<VRTRasterBand dataType=\"Byte\" band=\"1\">" +
                     SimpleSource(osBase) +
                     "<Overview><SourceFilename>" + osOvr +
                     "</SourceFilename><SourceBand>1</SourceBand></Overview>"
                     "</VRTRasterBand></VRTDataset>");
    ASSERT_NE(poDS, nullptr);
    VOXARasterBand *poBand = poDS->GetRasterBand(1);
    ASSERT_EQ(poBand->GetOverviewCount(), 1);

    double adfMinMax[2] = {0, 0};
    ASSERT_EQ(poBand->ComputeRasterMinMax(TRUE, adfMinMax), QE_None);
    EXPECT_EQ(adfMinMax[0], 7);
    ASSERT_EQ(poBand->ComputeRasterMinMax(FALSE, adfMinMax), QE_None);
    EXPECT_EQ(adfMinMax[0], 1);
    EXPECT_EQ(adfMinMax[1], 1);

    double dfMin = 0, dfMax = 0, dfMean = 0, dfStd = 0;
    ASSERT_EQ(poBand->ComputeStatistics(TRUE, &dfMin, &dfMax, &dfMean, &dfStd,
                                        nullptr, nullptr),
              QE_None);
    EXPECT_EQ(dfMean, 7);
    ASSERT_EQ(poBand->ComputeStatistics(FALSE, &dfMin, &dfMax, &dfMean,
                                        &dfStd, nullptr, nullptr),
              QE_None);
    EXPECT_EQ(dfMean, 1);

    uint64_t anHist[2] = {0, 0};
    ASSERT_EQ(poBand->GetHistogram(-0.5, 9.5, 2, anHist, FALSE, TRUE, nullptr,
                                   nullptr),
              QE_None);
    EXPECT_EQ(anHist[0], 0u);
    EXPECT_EQ(anHist[1], 3600u);
    ASSERT_EQ(poBand->GetHistogram(-0.5, 9.5, 2, anHist, FALSE, FALSE,
                                   nullptr, nullptr),
              QE_None);
    EXPECT_EQ(anHist[0], 14400u);
    poDS.reset();
    VUQUnlink(osBase.c_str());
    VUQUnlink(osOvr.c_str());
}

TEST(VRTSourcedStats, DataCoverage)
{
    RegisterDrivers();
    auto poSrc = MakeMem(10, 10, 1, VDT_Byte, std::vector<double>(100, 1));
    struct Case
    {
        std::vector<std::vector<double>> aadfDstWindows;
        int anRequest[4];
        int nMaskFlagStop;
        int nExpected;
        double dfPct;
    };
    const Case aoCases[] = {
        /* Half covered. */
        {{{0, 0, 5, 10}}, {0, 0, 10, 10}, 0,
         VOXA_DATA_COVERAGE_STATUS_DATA | VOXA_DATA_COVERAGE_STATUS_EMPTY,
         50},
        /* Inside one source. */
        {{{0, 0, 5, 10}}, {1, 1, 3, 3}, 0, VOXA_DATA_COVERAGE_STATUS_DATA,
         100},
        /* Two halves make a whole. */
        {{{0, 0, 5, 10}, {5, 0, 5, 10}}, {0, 0, 10, 10}, 0,
         VOXA_DATA_COVERAGE_STATUS_DATA, 100},
        /* A window in the middle leaves a polygon with a hole. */
        {{{3, 3, 4, 4}}, {0, 0, 10, 10}, 0,
         VOXA_DATA_COVERAGE_STATUS_DATA | VOXA_DATA_COVERAGE_STATUS_EMPTY,
         16},
        /* Nothing covered. */
        {{{0, 0, 2, 2}}, {5, 5, 5, 5}, 0, VOXA_DATA_COVERAGE_STATUS_EMPTY, 0},
        /* Stopping at the first data. */
        {{{0, 0, 2, 2}, {2, 0, 2, 2}}, {0, 0, 10, 10},
         VOXA_DATA_COVERAGE_STATUS_DATA, VOXA_DATA_COVERAGE_STATUS_DATA, -1},
    };
    for (const Case &oCase : aoCases)
    {
        VRTDataset oVRT(10, 10);
        oVRT.AddBand(VDT_Byte, nullptr);
        auto poBand =
            static_cast<VRTSourcedRasterBand *>(oVRT.GetRasterBand(1));
        for (const auto &adfWin : oCase.aadfDstWindows)
            poBand->AddSimpleSource(poSrc->GetRasterBand(1), 0, 0, adfWin[2],
                                    adfWin[3], adfWin[0], adfWin[1],
                                    adfWin[2], adfWin[3]);
        double dfPct = -2;
        EXPECT_EQ(poBand->GetDataCoverageStatus(
                      oCase.anRequest[0], oCase.anRequest[1],
                      oCase.anRequest[2], oCase.anRequest[3],
                      oCase.nMaskFlagStop, &dfPct),
                  oCase.nExpected)
            << oCase.anRequest[0] << "," << oCase.anRequest[1];
        EXPECT_NEAR(dfPct, oCase.dfPct, 1e-9)
            << oCase.anRequest[0] << "," << oCase.anRequest[1];
    }

    /* A callback source cannot tell. */
    VRTDataset oVRT(10, 10);
    oVRT.AddBand(VDT_Byte, nullptr);
    auto poBand = static_cast<VRTSourcedRasterBand *>(oVRT.GetRasterBand(1));
    poBand->AddFuncSource(
        [](void *, int, int, int, int, void *) { return QE_None; }, nullptr);
    EXPECT_EQ(poBand->GetDataCoverageStatus(0, 0, 10, 10, 0, nullptr),
              VOXA_DATA_COVERAGE_STATUS_UNIMPLEMENTED |
                  VOXA_DATA_COVERAGE_STATUS_DATA);
}

TEST(VRTSourcedStats, LocationInfo)
{
    RegisterDrivers();
    const std::string osTif = MakeTifWithStats("loc&a.tif");
    const std::string osTif2 = MakeTifWithStats("loc_b.tif");
    const std::string osBand =
        SimpleSource(osTif, "<SrcRect xOff=\"0\" yOff=\"0\" xSize=\"2\" "
                            "ySize=\"2\"/><DstRect xOff=\"0\" yOff=\"0\" "
                            "xSize=\"2\" ySize=\"2\"/>") +
        SimpleSource(osTif, "<SrcRect xOff=\"0\" yOff=\"0\" xSize=\"3\" "
                            "ySize=\"2\"/><DstRect xOff=\"0\" yOff=\"0\" "
                            "xSize=\"3\" ySize=\"2\"/>") +
        SimpleSource(osTif2, "<SrcRect xOff=\"0\" yOff=\"0\" xSize=\"1\" "
                             "ySize=\"1\"/><DstRect xOff=\"2\" yOff=\"1\" "
                             "xSize=\"1\" ySize=\"1\"/>");
    auto poDS = OpenDoc(osBand, 3, 2,
                        "<GeoTransform>100, 10, 0, 200, 0, -10</GeoTransform>");
    ASSERT_NE(poDS, nullptr);
    VOXARasterBand *poBand = poDS->GetRasterBand(1);

    char *pszEscaped = QOXEscapeString(osTif.c_str(), -1, QOXES_XML);
    const std::string osFileA = std::string("<File>") + pszEscaped + "</File>";
    VUQFree(pszEscaped);
    const std::string osFileB = "<File>" + osTif2 + "</File>";

    struct Case
    {
        const char *pszKey;
        std::string osExpected; /* empty: null */
    };
    const Case aoCases[] = {
        {"Pixel_0_0", "<LocationInfo>" + osFileA + "</LocationInfo>"},
        {"pixel_2_1",
         "<LocationInfo>" + osFileA + osFileB + "</LocationInfo>"},
        {"Pixel_2_0", "<LocationInfo>" + osFileA + "</LocationInfo>"},
        {"Pixel_-1_0", ""},
        {"Pixel_3_0", ""},
        {"Pixel_0", ""},
        {"GeoPixel_125_185", "<LocationInfo>" + osFileA + osFileB +
                                 "</LocationInfo>"},
        {"GeoPixel_99_199", ""},
        {"GeoPixel_125", ""},
    };
    for (const Case &oCase : aoCases)
    {
        const char *pszInfo =
            poBand->GetMetadataItem(oCase.pszKey, "LocationInfo");
        if (oCase.osExpected.empty())
            EXPECT_EQ(pszInfo, nullptr) << oCase.pszKey;
        else
        {
            ASSERT_NE(pszInfo, nullptr) << oCase.pszKey;
            EXPECT_EQ(std::string(pszInfo), oCase.osExpected) << oCase.pszKey;
        }
    }
    /* Other keys go to the ordinary metadata. */
    EXPECT_EQ(poBand->GetMetadataItem("Other", "LocationInfo"), nullptr);

    /* Without a geotransform, geographic keys give nothing. */
    auto poNoGT = OpenDoc(osBand);
    EXPECT_EQ(poNoGT->GetRasterBand(1)->GetMetadataItem("GeoPixel_0_0",
                                                        "LocationInfo"),
              nullptr);
    EXPECT_NE(poNoGT->GetRasterBand(1)->GetMetadataItem("Pixel_0_0",
                                                        "LocationInfo"),
              nullptr);

    /* A source that cannot be opened gives nothing. */
    auto poMissing =
        OpenDoc(SimpleSource("/vuqmem/no_such_file_for_location.tif"));
    ASSERT_NE(poMissing, nullptr);
    {
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        EXPECT_EQ(poMissing->GetRasterBand(1)->GetMetadataItem(
                      "Pixel_0_0", "LocationInfo"),
                  nullptr);
    }
    VUQUnlink(osTif.c_str());
    VUQUnlink(osTif2.c_str());
}
