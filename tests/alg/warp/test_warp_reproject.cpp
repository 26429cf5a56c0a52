// The reprojection entry points and the simple warper.
#include "warp_test_support.h"

using namespace warptest;

namespace
{
const double GT_4326[6] = {10.0, 0.01, 0.0, 50.0, 0.0, -0.01};
}

TEST(ReprojectImage, AlphaBandsAndNoData)
{
    // Four-band source and destination whose last bands are alpha: bands
    // 1 to 3 are warped and both alpha bands are used.
    DatasetHolder poSrc = MakeRaster(20, 20, 4, VDT_Byte, GT_4326, "EPSG:4326");
    DatasetHolder poDst = MakeRaster(20, 20, 4, VDT_Byte, GT_4326, "EPSG:4326");
    for (auto *po : {poSrc.get(), poDst.get()})
        po->GetRasterBand(4)->SetColorInterpretation(VCI_AlphaBand);
    for (int b = 1; b <= 3; ++b)
        WriteBand(poSrc, b, std::vector<uint8_t>(400, static_cast<uint8_t>(b * 10)),
                  VDT_Byte);
    std::vector<uint8_t> aAlpha(400, 255);
    for (int i = 0; i < 200; ++i)
        aAlpha[i] = 0;  // the upper half is transparent
    WriteBand(poSrc, 4, aAlpha, VDT_Byte);
    poSrc->GetRasterBand(1)->SetNoDataValue(0);

    VOXAWarpOptions *psWO = VOXACreateWarpOptions();
    // The kernel sees the three colour bands only.
    psWO->pfnPreWarpChunkProcessor = [](void *hKernel, void *pArg)
    {
        *static_cast<int *>(pArg) = static_cast<VOXAWarpKernel *>(hKernel)->nBands;
        return QE_None;
    };
    int nKernelBands = 0;
    psWO->pPreWarpProcessorArg = &nKernelBands;
    // A memory-limit argument of 1 is not used; a maximum error of 0.125
    // takes the approximating transformer.
    ASSERT_EQ(VOXAReprojectImage(H(poSrc), nullptr, H(poDst), nullptr,
                                 VRA_NearestNeighbour, 1.0, 0.125, nullptr,
                                 nullptr, psWO),
              QE_None);
    EXPECT_EQ(psWO->nBandCount, 0);  // the caller's record is not modified
    VOXADestroyWarpOptions(psWO);
    EXPECT_EQ(nKernelBands, 3);
    const auto a3 = ReadBand<uint8_t>(poDst, 3, VDT_Byte);
    const auto aDstAlpha = ReadBand<uint8_t>(poDst, 4, VDT_Byte);
    EXPECT_EQ(a3[300], 30);
    EXPECT_EQ(a3[100], 0);
    EXPECT_EQ(aDstAlpha[300], 255);
    EXPECT_EQ(aDstAlpha[100], 0);
}

TEST(ReprojectImage, NoDataArraysFromBands)
{
    // Band 2 of three has nodata 0: the source array holds the placeholder
    // for the other bands, and there is no destination array.
    DatasetHolder poSrc = MakeRaster(4, 4, 3, VDT_Byte, GT_4326, "EPSG:4326");
    DatasetHolder poDst = MakeRaster(4, 4, 3, VDT_Byte, GT_4326, "EPSG:4326");
    poSrc->GetRasterBand(2)->SetNoDataValue(0);
    struct Seen
    {
        std::vector<double> adf{};
        bool bDst = true;
    } oSeen;
    // The kernel receives the destination nodata array; the source array is
    // seen through the masks: pixel value 0 in band 2 leaves band 2 alone.
    WriteBand(poSrc, 2, std::vector<uint8_t>(16, 0), VDT_Byte);
    WriteBand(poDst, 2, std::vector<uint8_t>(16, 33), VDT_Byte);
    WriteBand(poSrc, 1, std::vector<uint8_t>(16, 0), VDT_Byte);
    VOXAWarpOptions *psWO = VOXACreateWarpOptions();
    psWO->pfnPreWarpChunkProcessor = [](void *hKernel, void *pArg)
    {
        auto *poWK = static_cast<VOXAWarpKernel *>(hKernel);
        static_cast<Seen *>(pArg)->bDst = poWK->padfDstNoDataReal != nullptr;
        return QE_None;
    };
    psWO->pPreWarpProcessorArg = &oSeen;
    psWO->papszWarpOptions = QSLSetNameValue(nullptr, "UNIFIED_SRC_NODATA", "NO");
    ASSERT_EQ(VOXAReprojectImage(H(poSrc), nullptr, H(poDst), nullptr,
                                 VRA_NearestNeighbour, 0.0, 0.0, nullptr,
                                 nullptr, psWO),
              QE_None);
    VOXADestroyWarpOptions(psWO);
    EXPECT_FALSE(oSeen.bDst);
    EXPECT_EQ(ReadBand<uint8_t>(poDst, 2, VDT_Byte)[5], 33);
    // Band 1 has no nodata (placeholder -1.1e20): its 0 is copied.
    EXPECT_EQ(ReadBand<uint8_t>(poDst, 1, VDT_Byte)[5], 0);
}

TEST(ReprojectImage, CreateAndReproject)
{
    VOXAAllRegister();
    DatasetHolder poSrc = MakeRaster(30, 20, 1, VDT_Byte, GT_4326, "EPSG:4326");
    std::vector<uint8_t> a(600);
    for (size_t i = 0; i < a.size(); ++i)
        a[i] = static_cast<uint8_t>(i % 251);
    WriteBand(poSrc, 1, a, VDT_Byte);

    voxatest::ReportCatcher oErrors(voxatest::DebugReports::Drop);
    EXPECT_EQ(VOXACreateAndReprojectImage(nullptr, nullptr, "/vuqmem/x.tif",
                                          nullptr, nullptr, nullptr,
                                          VRA_NearestNeighbour, 0, 0, nullptr,
                                          nullptr, nullptr),
              QE_Failure);
    EXPECT_TRUE(oErrors.Has("hSrcDS"));
    if (VOXAGetDriverByName("GTiff") == nullptr)
        GTEST_SKIP() << "GTiff driver missing";
    const char *pszPath = "/vuqmem/warp_create_and_reproject.tif";
    ASSERT_EQ(VOXACreateAndReprojectImage(H(poSrc), nullptr, pszPath, nullptr,
                                          nullptr, nullptr,
                                          VRA_NearestNeighbour, 0, 0, nullptr,
                                          nullptr, nullptr),
              QE_None);
    VOXADatasetH hOut = VOXAOpen(pszPath, VA_ReadOnly);
    ASSERT_NE(hOut, nullptr);
    // Same reference system: the suggested output is the source grid.
    EXPECT_EQ(VOXAGetRasterXSize(hOut), 30);
    EXPECT_EQ(VOXAGetRasterYSize(hOut), 20);
    std::vector<uint8_t> aOut(600);
    ASSERT_EQ(VOXARasterIO(VOXAGetRasterBand(hOut, 1), VF_Read, 0, 0, 30, 20,
                           aOut.data(), 30, 20, VDT_Byte, 0, 0),
              QE_None);
    EXPECT_TRUE(aOut == a);
    VOXAClose(hOut);
    VUQUnlink(pszPath);
}

TEST(SimpleImageWarp, BandsInitAndRemapping)
{
    DatasetHolder poSrc = MakeRaster(4, 4, 3, VDT_Byte);
    for (int b = 1; b <= 3; ++b)
    {
        std::vector<uint8_t> a(16);
        for (int i = 0; i < 16; ++i)
            a[i] = static_cast<uint8_t>(b * 10 + i);
        a[0] = 0;
        WriteBand(poSrc, b, a, VDT_Byte);
    }
    // The destination is twice as wide: its right half has no source.
    ScaleTransformer oTr;  // identity
    struct
    {
        const char *pszName;
        std::vector<int> anBands;
        std::vector<const char *> apszOptions;
        std::vector<int> anExpectedRight;  // per band, column 6
        std::vector<int> anExpectedFirst;  // per band, pixel 0
    } aoCases[] = {
        {"all bands", {}, {}, {0, 0, 0}, {0, 0, 0}},
        {"band list", {3, 1}, {}, {0, 0, 99}, {0, 0, 99}},
        {"init", {}, {"INIT=10 20"}, {10, 20, 20}, {0, 0, 0}},
        {"init keeps", {}, {"INIT=-1"}, {99, 99, 99}, {0, 0, 0}},
        {"remap", {}, {"REMAP=0 255", "REMAP=5"}, {0, 0, 0}, {255, 255, 255}},
        {"remap multi", {}, {"REMAP_MULTI=0 0 0 1 1 1", "REMAP_MULTI=1 2 3 4 5"},
         {0, 0, 0}, {1, 1, 1}},
    };
    for (const auto &c : aoCases)
    {
        SCOPED_TRACE(c.pszName);
        DatasetHolder poDst = MakeRaster(8, 4, 3, VDT_Byte);
        for (int b = 1; b <= 3; ++b)
            WriteBand(poDst, b, std::vector<uint8_t>(32, 99), VDT_Byte);
        QOXStringList aosOptions;
        for (const char *psz : c.apszOptions)
            aosOptions.AddString(psz);
        voxatest::ReportCatcher oErrors(voxatest::DebugReports::Drop);
        std::vector<int> anBands = c.anBands;
        ASSERT_TRUE(VOXASimpleImageWarp(
            H(poSrc), H(poDst), static_cast<int>(anBands.size()),
            anBands.empty() ? nullptr : anBands.data(),
            ScaleTransformer::Transform, &oTr, nullptr, nullptr,
            aosOptions.List()));
        for (int b = 1; b <= 3; ++b)
        {
            const auto a = ReadBand<uint8_t>(poDst, b, VDT_Byte);
            EXPECT_EQ(a[6], c.anExpectedRight[b - 1]) << b;
            EXPECT_EQ(a[0], c.anExpectedFirst[b - 1]) << b;
        }
        if (!c.anBands.empty())
        {
            // Source band 3 went to destination band 1.
            EXPECT_EQ(ReadBand<uint8_t>(poDst, 1, VDT_Byte)[1], 31);
            EXPECT_EQ(ReadBand<uint8_t>(poDst, 2, VDT_Byte)[1], 11);
        }
        if (std::string(c.pszName) == "remap")
        {
            EXPECT_TRUE(oErrors.Has("Ill formed REMAP `5' ignored"));
        }
        if (std::string(c.pszName) == "remap multi")
        {
            EXPECT_TRUE(oErrors.Has("Ill formed REMAP_MULTI `1 2 3 4 5'"));
        }
    }
}

TEST(SimpleImageWarp, EdgesAndCancellation)
{
    DatasetHolder poSrc = MakeRaster(4, 4, 1, VDT_Byte);
    WriteBand(poSrc, 1, std::vector<uint8_t>(16, 5), VDT_Byte);
    // Destination centre 0.5 maps to -0.2; centre 4.5 to exactly 4 (the
    // source width): both keep their initial values.
    ScaleTransformer oTr(1, 0.7, 1, 0);
    DatasetHolder poDst = MakeRaster(6, 4, 1, VDT_Byte);
    ASSERT_TRUE(VOXASimpleImageWarp(H(poSrc), H(poDst), 0, nullptr,
                                    ScaleTransformer::Transform, &oTr,
                                    nullptr, nullptr, nullptr));
    const auto a = ReadBand<uint8_t>(poDst, 1, VDT_Byte);
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[1], 5);
    EXPECT_EQ(a[4], 5);
    EXPECT_EQ(a[5], 0);

    // Stopping at the first line: one line written, failure reported.
    DatasetHolder poDst2 = MakeRaster(4, 4, 1, VDT_Byte);
    ScaleTransformer oId;
    voxatest::ReportCatcher oErrors(voxatest::DebugReports::Drop);
    EXPECT_FALSE(VOXASimpleImageWarp(
        H(poSrc), H(poDst2), 0, nullptr, ScaleTransformer::Transform, &oId,
        [](double d, const char *, void *) { return d < 0.2 ? TRUE : FALSE; },
        nullptr, nullptr));
    EXPECT_TRUE(oErrors.Has("User terminated"));
    const auto a2 = ReadBand<uint8_t>(poDst2, 1, VDT_Byte);
    EXPECT_EQ(a2[3], 5);
    EXPECT_EQ(a2[4], 0);

    DatasetHolder poEmpty = MakeRaster(4, 4, 0, VDT_Byte);
    EXPECT_FALSE(VOXASimpleImageWarp(H(poEmpty), H(poDst2), 0, nullptr,
                                     ScaleTransformer::Transform, &oId,
                                     nullptr, nullptr, nullptr));
    EXPECT_TRUE(oErrors.Has("No raster band in source dataset"));
}
