// Overview-level views: one level of a dataset as a dataset of its own,
// with georeferencing, GCPs and RPC and geolocation metadata rescaled, the
// coarser levels as its overviews, the per-dataset mask of the level, and
// the "OVERVIEW_LEVEL" open option.
#include "voxa_proxy.h"
#include "voxa_mem.h"

#include "proxy_test_support.h"
#include "vcore/core/voxa_test_support.h"

#include "qox_error.h"
#include "qox_string.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

/* A full-resolution band whose overviews are bands of other datasets. */
class LevelBand : public VOXARasterBand
{
  public:
    std::vector<VOXARasterBand *> m_apoOvr{};

    LevelBand(VOXADataset *poDSIn, int nBandIn, int nX, int nY)
    {
        poDS = poDSIn;
        nBand = nBandIn;
        nRasterXSize = nX;
        nRasterYSize = nY;
        nBlockXSize = nX;
        nBlockYSize = 1;
        eDataType = VDT_Byte;
    }
    int GetOverviewCount() override
    {
        return static_cast<int>(m_apoOvr.size());
    }
    VOXARasterBand *GetOverview(int i) override
    {
        return i >= 0 && i < GetOverviewCount() ? m_apoOvr[i] : nullptr;
    }

  protected:
    QOXErr IReadBlock(int, int nBlockYOff, void *pData) override
    {
        for (int x = 0; x < nBlockXSize; ++x)
            static_cast<uint8_t *>(pData)[x] =
                static_cast<uint8_t>(x + nBlockYOff + 100 * nBand);
        return QE_None;
    }
};

/* The main dataset: geotransform, GCPs and metadata set by the test; each
 * level is an in-memory dataset filled with its factor. */
class LevelDataset : public VOXADataset
{
  public:
    std::vector<std::unique_ptr<VOXADataset>> m_apoLevels{};
    bool m_bHasGT = true;
    double m_adfGT[6] = {0, 1, 0, 0, 0, 1};
    std::vector<VOXA_GCP> m_asGCPs{};

    LevelDataset(int nX, int nY, int nBands)
    {
        nRasterXSize = nX;
        nRasterYSize = nY;
        for (int i = 1; i <= nBands; ++i)
            SetBand(i, new LevelBand(this, i, nX, nY));
        SetDescription("main");
    }
    /* A level of all bands, or of the first nBandsWithLevel ones. */
    VOXADataset *AddLevel(int nFactor, int nBandsWithLevel = -1)
    {
        const int nX = (nRasterXSize + nFactor - 1) / nFactor;
        const int nY = (nRasterYSize + nFactor - 1) / nFactor;
        m_apoLevels.emplace_back(
            MEMDataset::Create("", nX, nY, nBands, VDT_Byte, nullptr));
        VOXADataset *poLevel = m_apoLevels.back().get();
        for (int i = 1; i <= nBands; ++i)
        {
            poLevel->GetRasterBand(i)->Fill(nFactor);
            if (nBandsWithLevel < 0 || i <= nBandsWithLevel)
                static_cast<LevelBand *>(GetRasterBand(i))
                    ->m_apoOvr.push_back(poLevel->GetRasterBand(i));
        }
        return poLevel;
    }
    QOXErr GetGeoTransform(double *padf) override
    {
        if (!m_bHasGT)
            return QE_Failure;
        memcpy(padf, m_adfGT, sizeof(m_adfGT));
        return QE_None;
    }
    int GetGCPCount() override
    {
        return static_cast<int>(m_asGCPs.size());
    }
    const VOXA_GCP *GetGCPs() override
    {
        return m_asGCPs.empty() ? nullptr : m_asGCPs.data();
    }
};

struct ViewDeleter
{
    void operator()(VOXADataset *poDS) const
    {
        if (poDS != nullptr)
            poDS->ReleaseRef();
    }
};
using ViewPtr = std::unique_ptr<VOXADataset, ViewDeleter>;

TEST(OverviewDataset, GeoreferencingRescaledToTheLevel)
{
    LevelDataset oMain(1000, 500, 1);
    const double adfGT[6] = {100, 2, 0.5, 200, 0.25, -2};
    memcpy(oMain.m_adfGT, adfGT, sizeof(adfGT));
    VOXA_GCP sGCP{const_cast<char *>("1"), const_cast<char *>(""), 100, 50,
                  5, 6, 0};
    oMain.m_asGCPs.push_back(sGCP);
    oMain.AddLevel(4);

    ViewPtr poView(VOXAOpenOverviewLevelDataset(&oMain, 0, false));
    ASSERT_NE(poView, nullptr);
    EXPECT_EQ(oMain.GetRefCount(), 2);
    EXPECT_EQ(poView->GetRasterXSize(), 250);
    EXPECT_EQ(poView->GetRasterYSize(), 125);
    EXPECT_STREQ(poView->GetDescription(), "main");
    EXPECT_STREQ(QSLFetchNameValue(poView->GetOpenOptions(), "OVERVIEW_LEVEL"),
                 "0");

    double adfGot[6] = {0};
    ASSERT_EQ(poView->GetGeoTransform(adfGot), QE_None);
    const std::vector<double> adfExpected = {100, 8, 2, 200, 1, -8};
    EXPECT_EQ(std::vector<double>(adfGot, adfGot + 6), adfExpected);

    ASSERT_EQ(poView->GetGCPCount(), 1);
    const VOXA_GCP *pasGCPs = poView->GetGCPs();
    ASSERT_NE(pasGCPs, nullptr);
    EXPECT_EQ(pasGCPs[0].dfGCPPixel, 25);
    EXPECT_EQ(pasGCPs[0].dfGCPLine, 12.5);
    EXPECT_EQ(pasGCPs[0].dfGCPX, 5);
    EXPECT_EQ(poView->GetGCPs(), pasGCPs);

    // Without a geotransform of the main dataset the caller's array stays.
    oMain.m_bHasGT = false;
    double adfUntouched[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(poView->GetGeoTransform(adfUntouched), QE_Failure);
    EXPECT_EQ(adfUntouched[1], 9);

    poView.reset();
    EXPECT_EQ(oMain.GetRefCount(), 1);
}

TEST(OverviewDataset, RPCAndGeolocationMetadataRescaled)
{
    LevelDataset oMain(1000, 500, 1);
    oMain.AddLevel(4);
    oMain.SetMetadataItem("SAMP_SCALE", "1000", "RPC");
    oMain.SetMetadataItem("LINE_SCALE", "500", "RPC");
    oMain.SetMetadataItem("PIXEL_OFFSET", "2", "GEOLOCATION");
    oMain.SetMetadataItem("PIXEL_STEP", "4", "GEOLOCATION");
    oMain.SetMetadataItem("OTHER", "kept", "");

    ViewPtr poView(VOXAOpenOverviewLevelDataset(&oMain, 0, false));
    ASSERT_NE(poView, nullptr);
    const struct
    {
        const char *pszDomain;
        const char *pszName;
        const char *pszExpected;
    } asCases[] = {
        {"RPC", "SAMP_SCALE", "250"},
        {"RPC", "LINE_SCALE", "125"},
        {"RPC", "LINE_OFF", "0"},
        {"RPC", "SAMP_OFF", "0"},
        {"rpc", "SAMP_SCALE", "250"},
        {"GEOLOCATION", "PIXEL_OFFSET", "8"},
        {"GEOLOCATION", "PIXEL_STEP", "1"},
        {"GEOLOCATION", "LINE_OFFSET", "0"},
        {"GEOLOCATION", "LINE_STEP", "0.25"},
        {"", "OTHER", "kept"},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(std::string(sCase.pszDomain) + ":" + sCase.pszName);
        EXPECT_STREQ(poView->GetMetadataItem(sCase.pszName, sCase.pszDomain),
                     sCase.pszExpected);
        EXPECT_STREQ(QSLFetchNameValue(poView->GetMetadata(sCase.pszDomain),
                                       sCase.pszName),
                     sCase.pszExpected);
    }
    // The main dataset is not changed.
    EXPECT_STREQ(oMain.GetMetadataItem("SAMP_SCALE", "RPC"), "1000");
    EXPECT_EQ(oMain.GetMetadataItem("LINE_OFF", "RPC"), nullptr);
}

TEST(OverviewDataset, CoarserLevelsAreTheViewsOverviews)
{
    LevelDataset oMain(64, 32, 2);
    for (int nFactor : {2, 4, 8, 16})
        oMain.AddLevel(nFactor);
    VOXARasterBand *poMain1 = oMain.GetRasterBand(1);

    const struct
    {
        int nLevel;
        bool bOnly;
        int nXSize;
        int nOvrCount;
    } asCases[] = {
        {1, false, 16, 2},
        {1, true, 16, 0},
        {0, false, 32, 3},
        {3, false, 4, 0},
        {-1, true, 64, 0},
        {-1, false, 64, 4},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(std::to_string(sCase.nLevel) + (sCase.bOnly ? " only" : ""));
        ViewPtr poView(
            VOXAOpenOverviewLevelDataset(&oMain, sCase.nLevel, sCase.bOnly));
        ASSERT_NE(poView, nullptr);
        EXPECT_EQ(poView->GetRasterXSize(), sCase.nXSize);
        VOXARasterBand *poBand = poView->GetRasterBand(1);
        EXPECT_EQ(poBand->GetOverviewCount(), sCase.nOvrCount);
        for (int i = 0; i < sCase.nOvrCount; ++i)
            EXPECT_EQ(poBand->GetOverview(i),
                      poMain1->GetOverview(i + sCase.nLevel + 1));
        EXPECT_EQ(poBand->GetOverview(sCase.nOvrCount), nullptr);
        EXPECT_EQ(poBand->GetOverview(-1), nullptr);
    }

    // Level -1 limited to its level shows the full-resolution pixels.
    ViewPtr poFull(VOXAOpenOverviewLevelDataset(&oMain, -1, true));
    EXPECT_STREQ(QSLFetchNameValue(poFull->GetOpenOptions(), "OVERVIEW_LEVEL"),
                 "NONE");
    uint8_t ab[4] = {0};
    ASSERT_EQ(poFull->GetRasterBand(2)->RasterIO(VF_Read, 3, 5, 2, 2, ab, 2, 2,
                                                 VDT_Byte, 0, 0, nullptr),
              QE_None);
    EXPECT_EQ(ab[0], 3 + 5 + 200);
    EXPECT_EQ(ab[3], 4 + 6 + 200);
}

TEST(OverviewDataset, ReadsServedByTheLevelAndItsOverviews)
{
    LevelDataset oMain(64, 64, 2);
    for (int nFactor : {2, 4, 8})
        oMain.AddLevel(nFactor);
    ViewPtr poView(VOXAOpenOverviewLevelDataset(&oMain, 0, false));
    ASSERT_NE(poView, nullptr);
    ASSERT_EQ(poView->GetRasterXSize(), 32);

    // Full resolution of the view: the level itself, both bands.
    std::vector<uint8_t> ab(32 * 32 * 2, 0);
    ASSERT_EQ(poView->RasterIO(VF_Read, 0, 0, 32, 32, ab.data(), 32, 32,
                               VDT_Byte, 2, nullptr, 0, 0, 0, nullptr),
              QE_None);
    EXPECT_EQ(ab[0], 2);
    EXPECT_EQ(ab[32 * 32 * 2 - 1], 2);

    // A reduced read is served by a coarser level, band by band as well.
    uint8_t ab4[4 * 4] = {0};
    ASSERT_EQ(poView->GetRasterBand(2)->RasterIO(VF_Read, 0, 0, 32, 32, ab4, 4,
                                                 4, VDT_Byte, 0, 0, nullptr),
              QE_None);
    EXPECT_EQ(ab4[0], 8);
    uint8_t ab8[2 * 8 * 8] = {0};
    ASSERT_EQ(poView->RasterIO(VF_Read, 0, 0, 32, 32, ab8, 8, 8, VDT_Byte, 2,
                               nullptr, 0, 0, 0, nullptr),
              QE_None);
    // 32 to 8 is the 8 x 8 level of the main dataset (factor 8).
    EXPECT_EQ(ab8[0], 8);
    EXPECT_EQ(ab8[127], 8);
}

TEST(OverviewDataset, PerDatasetMaskOfTheLevel)
{
    LevelDataset oMain(16, 16, 2);
    VOXADataset *poLevel = oMain.AddLevel(2);
    ASSERT_EQ(poLevel->CreateMaskBand(VMF_PER_DATASET), QE_None);
    ASSERT_EQ(poLevel->GetRasterBand(1)->GetMaskFlags(), VMF_PER_DATASET);

    ViewPtr poView(VOXAOpenOverviewLevelDataset(&oMain, 0, true));
    ASSERT_NE(poView, nullptr);
    VOXARasterBand *poMask = poView->GetRasterBand(1)->GetMaskBand();
    ASSERT_NE(poMask, nullptr);
    for (int i = 1; i <= 2; ++i)
    {
        EXPECT_EQ(poView->GetRasterBand(i)->GetMaskFlags(), VMF_PER_DATASET);
        EXPECT_EQ(poView->GetRasterBand(i)->GetMaskBand(), poMask);
    }
    EXPECT_EQ(poMask->GetXSize(), 8);
    // The mask band forwards to the level's mask.
    EXPECT_EQ(poMask->GetMaskFlags(),
              poLevel->GetRasterBand(1)->GetMaskBand()->GetMaskFlags());
}

TEST(OverviewDataset, NoViewWithoutTheLevelInEveryBand)
{
    LevelDataset oMain(16, 16, 2);
    oMain.AddLevel(2);
    oMain.AddLevel(4, /* only band 1 */ 1);
    voxatest::ErrorCollector oErrors;
    EXPECT_NE(ViewPtr(VOXAOpenOverviewLevelDataset(&oMain, 0, false)), nullptr);
    EXPECT_EQ(VOXAOpenOverviewLevelDataset(&oMain, 1, false), nullptr);
    EXPECT_EQ(VOXAOpenOverviewLevelDataset(&oMain, 2, false), nullptr);
    LevelDataset oNoBands(16, 16, 0);
    EXPECT_EQ(VOXAOpenOverviewLevelDataset(&oNoBands, -1, false), nullptr);
    EXPECT_EQ(oErrors.Count(QE_Failure), 0u);
    EXPECT_EQ(oMain.GetRefCount(), 1);
}

TEST(OverviewDataset, ClosingDependentsLeavesNeutralBands)
{
    auto *poMain = new LevelDataset(16, 16, 1);
    poMain->AddLevel(2);
    ViewPtr poView(VOXAOpenOverviewLevelDataset(poMain, 0, false));
    ASSERT_NE(poView, nullptr);
    // The view now holds the only reference.
    EXPECT_FALSE(poMain->ReleaseRef());
    EXPECT_TRUE(poView->CloseDependentDatasets());
    EXPECT_FALSE(poView->CloseDependentDatasets());

    voxatest::ErrorCollector oErrors;
    VOXARasterBand *poBand = poView->GetRasterBand(1);
    uint8_t ab[4];
    EXPECT_EQ(poBand->RasterIO(VF_Read, 0, 0, 2, 2, ab, 2, 2, VDT_Byte, 0, 0,
                               nullptr),
              QE_Failure);
    EXPECT_EQ(poBand->FlushCache(false), QE_None);
    EXPECT_EQ(poBand->GetOverviewCount(), 0);
    double adf[6];
    EXPECT_EQ(poView->GetGeoTransform(adf), QE_Failure);
    EXPECT_EQ(poView->GetMetadata("RPC"), nullptr);
    EXPECT_EQ(poView->RasterIO(VF_Read, 0, 0, 2, 2, ab, 2, 2, VDT_Byte, 1,
                               nullptr, 0, 0, 0, nullptr),
              QE_Failure);
}

TEST(OverviewDataset, OpenOptionOfTheOpenRoad)
{
    VOXAAllRegister();
    proxytest::TempDir oDir("ovrlevel");
    const std::string osName = oDir.Path("levels.tif");
    ASSERT_TRUE(proxytest::WriteTiff(osName, 32, 16, 1, {2, 4}));

    const struct
    {
        const char *pszOption;
        int nXSize;
        int nOvrCount;
        int nPixel;
    } asCases[] = {
        {"OVERVIEW_LEVEL=0", 16, 1, 2},
        {"OVERVIEW_LEVEL=0 only", 16, 0, 2},
        {"OVERVIEW_LEVEL=1", 8, 0, 4},
        {"OVERVIEW_LEVEL=NONE", 32, 0, proxytest::Pixel(1, 0, 0)},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszOption);
        const char *const apszOptions[] = {sCase.pszOption, nullptr};
        VOXADatasetH hDS = VOXAOpenEx(osName.c_str(), VOXA_OF_RASTER, nullptr,
                                      apszOptions, nullptr);
        ASSERT_NE(hDS, nullptr);
        auto *poDS = VOXADataset::FromHandle(hDS);
        EXPECT_EQ(poDS->GetRasterXSize(), sCase.nXSize);
        EXPECT_EQ(poDS->GetRasterBand(1)->GetOverviewCount(), sCase.nOvrCount);
        uint8_t nValue = 0;
        EXPECT_EQ(poDS->GetRasterBand(1)->RasterIO(VF_Read, 0, 0, 1, 1, &nValue,
                                                   1, 1, VDT_Byte, 0, 0,
                                                   nullptr),
                  QE_None);
        EXPECT_EQ(nValue, sCase.nPixel);
        ASSERT_NE(poDS->GetDriver(), nullptr);
        EXPECT_STREQ(poDS->GetDriver()->GetDescription(), "GTiff");
        VOXAClose(hDS);
    }

    voxatest::ErrorCollector oErrors;
    const char *const apszBad[] = {"OVERVIEW_LEVEL=5", nullptr};
    EXPECT_EQ(VOXAOpenEx(osName.c_str(), VOXA_OF_RASTER | VOXA_OF_VERBOSE_ERROR,
                         nullptr, apszBad, nullptr),
              nullptr);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_CannotOpen,
                            "Cannot open overview level 5 of " + osName));
}

}  // namespace
