// The dataset pool and the pooled proxy datasets and bands: bounded open
// handles over many files, recycling of the least recently used idle entry,
// answers held without opening, copies that outlive the source, and
// concurrent use from several threads.
#include "voxa_proxy.h"
#include "voxaproxypool_p.h"

#include "proxy_test_support.h"
#include "vcore/core/voxa_test_support.h"

#include "qox_error.h"
#include "qox_string.h"
#include "zek_spatialref.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

using proxytest::Pixel;
using proxytest::ScopedConfig;
using proxytest::TempDir;
using voxatest::ErrorCollector;

class ProxyPoolTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        VOXAAllRegister();
    }
    void TearDown() override
    {
        // Every test leaves the pool gone.
        EXPECT_EQ(VOXAProxyDatasetPool::AcquireEntry("x", VA_ReadOnly, nullptr,
                                                     FALSE, true, nullptr),
                  nullptr);
    }
};

/* Keeps a pool alive for tests of the pool alone. */
struct PoolUser
{
    PoolUser()
    {
        VOXAProxyDatasetPool::Attach();
    }
    ~PoolUser()
    {
        VOXAProxyDatasetPool::Detach();
    }
    PoolUser(const PoolUser &) = delete;
    PoolUser &operator=(const PoolUser &) = delete;
};

VOXAProxyPoolEntry *Acquire(const std::string &osName, bool bForceOpen = true)
{
    return VOXAProxyDatasetPool::AcquireEntry(osName.c_str(), VA_ReadOnly,
                                              nullptr, FALSE, bForceOpen,
                                              nullptr);
}

/* Size of the pool, seen as the number of entries held at once before the
 * pool-full message names it. */
int ObservedPoolSize(int nLimit)
{
    std::vector<VOXAProxyPoolEntry *> apoEntries;
    int nSize = -1;
    QOXPushErrorHandler(QOXQuietErrorHandler);
    for (int i = 0; i <= nLimit; ++i)
    {
        QOXErrorReset();
        VOXAProxyPoolEntry *poEntry =
            Acquire("/vuqmem/pool_size_probe_" + std::to_string(i));
        if (poEntry == nullptr)
        {
            const std::string osMsg = QOXGetLastErrorMsg();
            const std::string osExpected =
                "Too many threads are running for the current value of the "
                "dataset pool size (" +
                std::to_string(i) +
                ").\nor too many proxy datasets are opened in a cascaded "
                "way.\nTry increasing VOXA_MAX_DATASET_POOL_SIZE.";
            EXPECT_EQ(osMsg, osExpected);
            nSize = i;
            break;
        }
        apoEntries.push_back(poEntry);
    }
    QOXPopErrorHandler();
    for (auto *poEntry : apoEntries)
        VOXAProxyDatasetPool::ReleaseEntry(poEntry);
    return nSize;
}

TEST_F(ProxyPoolTest, SizeOptionIsBounded)
{
    const struct
    {
        const char *pszValue;
        int nExpected;
    } asCases[] = {{"1", 100},    {"0", 100},   {"1001", 100}, {"many", 100},
                   {"2", 2},      {"1000", 1000}, {nullptr, 100}};
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszValue ? sCase.pszValue : "(unset)");
        ScopedConfig oSize("VOXA_MAX_DATASET_POOL_SIZE", sCase.pszValue);
        PoolUser oUser;
        EXPECT_EQ(ObservedPoolSize(1001), sCase.nExpected);
    }
}

TEST_F(ProxyPoolTest, RecyclesLeastRecentlyUsedIdleEntry)
{
    TempDir oDir("lru");
    for (const char *pszName : {"a.tif", "b.tif", "c.tif", "d.tif"})
        ASSERT_TRUE(proxytest::WriteTiff(oDir.Path(pszName), 4, 4, 1));
    ScopedConfig oSize("VOXA_MAX_DATASET_POOL_SIZE", "2");
    PoolUser oUser;

    VOXAProxyPoolEntry *poA = Acquire(oDir.Path("a.tif"));
    VOXAProxyPoolEntry *poB = Acquire(oDir.Path("b.tif"));
    ASSERT_NE(poA, nullptr);
    ASSERT_NE(poB, nullptr);
    ASSERT_NE(poA->poDS, nullptr);
    ASSERT_NE(poB->poDS, nullptr);
    EXPECT_EQ(proxytest::CountOpenHandlesIn(oDir.Dir()), 2);

    // B is the first entry of the list, but the only idle one: C takes it.
    VOXAProxyDatasetPool::ReleaseEntry(poB);
    VOXAProxyPoolEntry *poC = Acquire(oDir.Path("c.tif"));
    EXPECT_EQ(poC, poB);
    ASSERT_NE(poC->poDS, nullptr);
    EXPECT_STREQ(poC->poDS->GetDescription(), oDir.Path("c.tif").c_str());
    EXPECT_EQ(proxytest::CountOpenHandlesIn(oDir.Dir()), 2);
    EXPECT_EQ(Acquire(oDir.Path("b.tif"), false), nullptr);

    // The list is C then A: with both idle, D recycles A.
    VOXAProxyDatasetPool::ReleaseEntry(poA);
    VOXAProxyDatasetPool::ReleaseEntry(poC);
    VOXAProxyPoolEntry *poD = Acquire(oDir.Path("d.tif"));
    EXPECT_EQ(poD, poA);
    VOXAProxyDatasetPool::ReleaseEntry(poD);
    EXPECT_EQ(Acquire(oDir.Path("a.tif"), false), nullptr);
    VOXAProxyPoolEntry *poC2 = Acquire(oDir.Path("c.tif"), false);
    EXPECT_EQ(poC2, poC);
    VOXAProxyDatasetPool::ReleaseEntry(poC2);
}

TEST_F(ProxyPoolTest, AcquisitionRules)
{
    TempDir oDir("rules");
    ASSERT_TRUE(proxytest::WriteTiff(oDir.Path("a.tif"), 4, 4, 1));
    ScopedConfig oSize("VOXA_MAX_DATASET_POOL_SIZE", "2");
    PoolUser oUser;

    // Without force open an unknown key opens nothing.
    EXPECT_EQ(Acquire(oDir.Path("a.tif"), false), nullptr);
    EXPECT_EQ(proxytest::CountOpenHandlesIn(oDir.Dir()), 0);

    // Non-shared users of one key each get an entry and a dataset.
    VOXAProxyPoolEntry *po1 = Acquire(oDir.Path("a.tif"));
    VOXAProxyPoolEntry *po2 = Acquire(oDir.Path("a.tif"));
    ASSERT_NE(po1, nullptr);
    ASSERT_NE(po2, nullptr);
    EXPECT_NE(po1, po2);
    EXPECT_NE(po1->poDS, nullptr);
    EXPECT_NE(po2->poDS, nullptr);
    EXPECT_NE(po1->poDS, po2->poDS);

    // Both in use: a third acquisition fails and closes nothing.
    {
        ErrorCollector oErrors;
        EXPECT_EQ(Acquire(oDir.Path("a.tif")), nullptr);
        EXPECT_EQ(oErrors.Count(QE_Failure), 1u);
    }
    EXPECT_EQ(proxytest::CountOpenHandlesIn(oDir.Dir()), 2);
    VOXAProxyDatasetPool::ReleaseEntry(po1);
    VOXAProxyDatasetPool::ReleaseEntry(po2);

    // Shared users of one process id and owner share an entry; another
    // owner does not match it.
    VOXAProxyPoolEntry *poS1 = VOXAProxyDatasetPool::AcquireEntry(
        oDir.Path("a.tif").c_str(), VA_ReadOnly, nullptr, TRUE, true, "me");
    VOXAProxyPoolEntry *poS2 = VOXAProxyDatasetPool::AcquireEntry(
        oDir.Path("a.tif").c_str(), VA_ReadOnly, nullptr, TRUE, false, "me");
    VOXAProxyPoolEntry *poS3 = VOXAProxyDatasetPool::AcquireEntry(
        oDir.Path("a.tif").c_str(), VA_ReadOnly, nullptr, TRUE, false, "you");
    EXPECT_NE(poS1, nullptr);
    EXPECT_EQ(poS2, poS1);
    EXPECT_EQ(poS3, nullptr);
    VOXAProxyDatasetPool::ReleaseEntry(poS1);
    VOXAProxyDatasetPool::ReleaseEntry(poS2);

    // Idle closing needs the same owner.
    VOXAProxyDatasetPool::CloseIdleEntry(oDir.Path("a.tif").c_str(), nullptr,
                                         VA_ReadOnly, "you");
    EXPECT_NE(poS1->poDS, nullptr);
    VOXAProxyDatasetPool::CloseIdleEntry(oDir.Path("a.tif").c_str(), nullptr,
                                         VA_ReadOnly, "me");
    EXPECT_EQ(poS1->poDS, nullptr);
}

TEST_F(ProxyPoolTest, FailedOpenIsRemembered)
{
    TempDir oDir("failed");
    const std::string osName = oDir.Path("late.tif");
    PoolUser oUser;
    VOXAProxyPoolEntry *poEntry = nullptr;
    {
        ErrorCollector oErrors;
        poEntry = Acquire(osName);
        ASSERT_NE(poEntry, nullptr);
        EXPECT_EQ(poEntry->poDS, nullptr);
        EXPECT_GE(oErrors.Count(QE_Failure), 1u);  // verbose open errors
    }
    VOXAProxyDatasetPool::ReleaseEntry(poEntry);

    // The file appears, but the entry still says it does not open.
    ASSERT_TRUE(proxytest::WriteTiff(osName, 4, 4, 1));
    VOXAProxyPoolEntry *poAgain = Acquire(osName);
    EXPECT_EQ(poAgain, poEntry);
    EXPECT_EQ(poAgain->poDS, nullptr);
    VOXAProxyDatasetPool::ReleaseEntry(poAgain);
}

TEST_F(ProxyPoolTest, PoolLivesAsLongAsItsProxies)
{
    TempDir oDir("life");
    ASSERT_TRUE(proxytest::WriteTiff(oDir.Path("a.tif"), 4, 4, 1));
    {
        ScopedConfig oSize("VOXA_MAX_DATASET_POOL_SIZE", "3");
        auto poProxy = std::make_unique<VOXAProxyPoolDataset>(
            oDir.Path("a.tif").c_str(), 4, 4);
        EXPECT_EQ(ObservedPoolSize(10), 3);
    }
    // The pool went with the last proxy; a new one reads the option again.
    EXPECT_EQ(Acquire(oDir.Path("a.tif")), nullptr);
    ScopedConfig oSize("VOXA_MAX_DATASET_POOL_SIZE", "4");
    auto poProxy =
        std::make_unique<VOXAProxyPoolDataset>(oDir.Path("a.tif").c_str(), 4, 4);
    EXPECT_EQ(ObservedPoolSize(10), 4);

    // A source still open when its last proxy goes is closed with it.
    poProxy->AddSrcBandDescription(VDT_Byte, 0, 0);
    EXPECT_EQ(poProxy->GetRasterBand(1)->GetOverviewCount(), 0);
    EXPECT_EQ(proxytest::CountOpenHandlesIn(oDir.Dir()), 1);
    poProxy.reset();
    EXPECT_EQ(proxytest::CountOpenHandlesIn(oDir.Dir()), 0);
}

/* Reads the whole of band 1 through the proxy and checks every pixel. */
void CheckProxyPixels(VOXADataset *poProxy, int nSeed)
{
    const int nX = poProxy->GetRasterXSize();
    const int nY = poProxy->GetRasterYSize();
    std::vector<uint8_t> abyBuf(static_cast<size_t>(nX) * nY, 0);
    ASSERT_EQ(poProxy->GetRasterBand(1)->RasterIO(VF_Read, 0, 0, nX, nY,
                                                  abyBuf.data(), nX, nY,
                                                  VDT_Byte, 0, 0, nullptr),
              QE_None);
    for (int y = 0; y < nY; ++y)
        for (int x = 0; x < nX; ++x)
            ASSERT_EQ(abyBuf[y * nX + x], Pixel(nSeed, x, y))
                << poProxy->GetDescription() << " " << x << "," << y;
}

TEST_F(ProxyPoolTest, ManyFilesThroughABoundedPool)
{
    constexpr int N = 4;
    constexpr int nFiles = 10 * N;
    TempDir oDir("bounded");
    for (int i = 0; i < nFiles; ++i)
        ASSERT_TRUE(proxytest::WriteTiff(
            oDir.Path("f" + std::to_string(i) + ".tif"), 13 + i % 5, 7, i));
    ScopedConfig oSize("VOXA_MAX_DATASET_POOL_SIZE", std::to_string(N).c_str());

    // Half described by the caller (block size learnt on first use), half
    // learnt from the source by Create.
    std::vector<std::unique_ptr<VOXAProxyPoolDataset>> apoProxies;
    for (int i = 0; i < nFiles; ++i)
    {
        const std::string osName = oDir.Path("f" + std::to_string(i) + ".tif");
        if (i % 2 == 0)
        {
            apoProxies.emplace_back(new VOXAProxyPoolDataset(
                osName.c_str(), 13 + i % 5, 7));
            apoProxies.back()->AddSrcBandDescription(VDT_Byte, 0, 0);
        }
        else
        {
            apoProxies.emplace_back(VOXAProxyPoolDataset::Create(osName.c_str()));
            ASSERT_NE(apoProxies.back(), nullptr);
            EXPECT_EQ(apoProxies.back()->GetRasterXSize(), 13 + i % 5);
            EXPECT_EQ(apoProxies.back()->GetRasterCount(), 1);
        }
        EXPECT_LE(proxytest::CountOpenHandlesIn(oDir.Dir()), N);
    }
    int nMaxOpen = 0;
    for (int nPass = 0; nPass < 2; ++nPass)
    {
        for (int i = 0; i < nFiles; ++i)
        {
            CheckProxyPixels(apoProxies[i].get(), i);
            nMaxOpen = std::max(nMaxOpen,
                                proxytest::CountOpenHandlesIn(oDir.Dir()));
        }
    }
    EXPECT_EQ(nMaxOpen, N);
    apoProxies.clear();
    EXPECT_EQ(proxytest::CountOpenHandlesIn(oDir.Dir()), 0);
}

TEST_F(ProxyPoolTest, ConcurrentReadsFromFourThreads)
{
    constexpr int nThreads = 4;
    constexpr int nFiles = 12;
    TempDir oDir("threads");
    for (int i = 0; i < nFiles; ++i)
        ASSERT_TRUE(proxytest::WriteTiff(
            oDir.Path("t" + std::to_string(i) + ".tif"), 16, 9, i));
    // Fewer entries than files: sources are recycled across threads.
    ScopedConfig oSize("VOXA_MAX_DATASET_POOL_SIZE", "6");

    std::atomic<int> nBad{0};
    std::vector<std::thread> aoThreads;
    for (int t = 0; t < nThreads; ++t)
    {
        aoThreads.emplace_back(
            [t, &oDir, &nBad]()
            {
                std::vector<std::unique_ptr<VOXAProxyPoolDataset>> apo;
                for (int i = 0; i < nFiles; ++i)
                {
                    apo.emplace_back(new VOXAProxyPoolDataset(
                        oDir.Path("t" + std::to_string(i) + ".tif").c_str(), 16,
                        9));
                    apo.back()->AddSrcBandDescription(VDT_Byte, 0, 0);
                }
                std::vector<uint8_t> abyBuf(16 * 9);
                for (int nPass = 0; nPass < 20; ++nPass)
                {
                    for (int k = 0; k < nFiles; ++k)
                    {
                        const int i = (k + t * 3 + nPass) % nFiles;
                        if (apo[i]->RasterIO(VF_Read, 0, 0, 16, 9,
                                             abyBuf.data(), 16, 9, VDT_Byte, 1,
                                             nullptr, 0, 0, 0,
                                             nullptr) != QE_None)
                        {
                            ++nBad;
                            continue;
                        }
                        for (int y = 0; y < 9; ++y)
                            for (int x = 0; x < 16; ++x)
                                if (abyBuf[y * 16 + x] != Pixel(i, x, y))
                                    ++nBad;
                    }
                }
            });
    }
    for (auto &oThread : aoThreads)
        oThread.join();
    EXPECT_EQ(nBad.load(), 0);
    EXPECT_EQ(proxytest::CountOpenHandlesIn(oDir.Dir()), 0);
}

/* The text form of the projection, as drivers written against it see it. */
class ExposedProxy : public VOXAProxyPoolDataset
{
  public:
    using VOXAProxyPoolDataset::VOXAProxyPoolDataset;
    using VOXAProxyPoolDataset::_GetProjectionRef;
};

TEST_F(ProxyPoolTest, DescribedPropertiesNeedNoOpen)
{
    TempDir oDir("described");
    const std::string osMissing = oDir.Path("missing.tif");
    const char *pszWKT =
        "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,"
        "298.257223563]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\","
        "0.0174532925199433]]";
    double adfGT[6] = {10, 0.5, 0, 20, 0, -0.5};
    ExposedProxy oProxy(osMissing.c_str(), 8, 4, VA_ReadOnly, FALSE, pszWKT,
                        adfGT);
    {
        ErrorCollector oErrors;
        double adfGot[6] = {0};
        EXPECT_EQ(oProxy.GetGeoTransform(adfGot), QE_None);
        EXPECT_EQ(std::vector<double>(adfGot, adfGot + 6),
                  std::vector<double>(adfGT, adfGT + 6));
        ASSERT_NE(oProxy.GetSpatialRef(), nullptr);
        EXPECT_FALSE(oProxy.GetSpatialRef()->IsEmpty());
        EXPECT_STREQ(oProxy._GetProjectionRef(), pszWKT);
        EXPECT_EQ(oErrors.Count(QE_Failure), 0u);
        // Nothing answers FlushCache either: no open is tried.
        oProxy.FlushCache(false);
        EXPECT_EQ(oErrors.Count(QE_Failure), 0u);
    }
    {
        // GCPs are not held: asking opens the (missing) file.
        ErrorCollector oErrors;
        EXPECT_EQ(oProxy.GetGCPCount(), 0);
        EXPECT_GE(oErrors.Count(QE_Failure), 1u);
    }
}

TEST_F(ProxyPoolTest, SettersDropTheHeldAnswers)
{
    TempDir oDir("setters");
    const std::string osName = oDir.Path("plain.tif");
    ASSERT_TRUE(proxytest::WriteTiff(osName, 8, 4, 1));
    double adfGT[6] = {10, 0.5, 0, 20, 0, -0.5};
    VOXAProxyPoolDataset oProxy(osName.c_str(), 8, 4, VA_ReadOnly, FALSE,
                                nullptr, adfGT);
    double adfNew[6] = {1, 2, 0, 3, 0, -2};
    QOXPushErrorHandler(QOXQuietErrorHandler);
    oProxy.SetGeoTransform(adfNew);
    QOXPopErrorHandler();
    // The source (which has none of its own) answers now, not the stored
    // values.
    double adfGot[6] = {0};
    const QOXErr eErr = oProxy.GetGeoTransform(adfGot);
    EXPECT_FALSE(eErr == QE_None && adfGot[0] == 10 && adfGot[3] == 20);
}

TEST_F(ProxyPoolTest, BandPropertiesFromTheSource)
{
    TempDir oDir("bandprops");
    const std::string osName = oDir.Path("ovr.tif");
    double adfGT[6] = {100, 2, 0, 200, 0, -2};
    ASSERT_TRUE(proxytest::WriteTiff(osName, 16, 8, 3, {2, 4, 8}, adfGT));

    VOXAProxyPoolDataset oProxy(osName.c_str(), 16, 8);
    oProxy.AddSrcBandDescription(VDT_Byte, 0, 0);
    VOXARasterBand *poBand = oProxy.GetRasterBand(1);
    int nBX = -1, nBY = -1;
    CheckProxyPixels(&oProxy, 3);
    poBand->GetBlockSize(&nBX, &nBY);
    EXPECT_EQ(nBX, 16);
    EXPECT_GT(nBY, 0);

    // Geotransform and spatial reference not given: fetched and copied.
    double adfGot[6] = {0};
    EXPECT_EQ(oProxy.GetGeoTransform(adfGot), QE_None);
    EXPECT_EQ(adfGot[0], 100);
    EXPECT_EQ(adfGot[1], 2);
    EXPECT_EQ(oProxy.GetGCPSpatialRef(), nullptr);
    EXPECT_EQ(oProxy.GetGCPs(), nullptr);

    // Overview proxies: the array grows to the index asked for, and a
    // proxy once made is answered without opening.
    EXPECT_EQ(poBand->GetOverviewCount(), 3);
    VOXARasterBand *poOvr2 = poBand->GetOverview(2);
    ASSERT_NE(poOvr2, nullptr);
    EXPECT_EQ(poOvr2->GetXSize(), 2);
    EXPECT_EQ(poOvr2->GetYSize(), 1);
    VOXARasterBand *poOvr0 = poBand->GetOverview(0);
    ASSERT_NE(poOvr0, nullptr);
    EXPECT_EQ(poOvr0->GetXSize(), 8);
    EXPECT_EQ(poBand->GetOverview(-1), nullptr);
    EXPECT_EQ(poBand->GetOverview(5), nullptr);
    uint8_t abyOvr[2] = {0, 0};
    EXPECT_EQ(poOvr2->RasterIO(VF_Read, 0, 0, 2, 1, abyOvr, 2, 1, VDT_Byte, 0,
                               0, nullptr),
              QE_None);
    EXPECT_EQ(abyOvr[0], 8);
    EXPECT_EQ(abyOvr[1], 8);

    // The mask proxy reads the source's mask (all valid here).
    VOXARasterBand *poMask = poBand->GetMaskBand();
    ASSERT_NE(poMask, nullptr);
    EXPECT_TRUE(poMask->IsMaskBand());
    EXPECT_EQ(poBand->GetMaskBand(), poMask);
    uint8_t abyMask[4] = {0};
    EXPECT_EQ(poMask->RasterIO(VF_Read, 0, 0, 2, 2, abyMask, 2, 2, VDT_Byte, 0,
                               0, nullptr),
              QE_None);
    EXPECT_EQ(abyMask[3], 255);

    // With the file gone (and its pool entry closed), what was made stays.
    oProxy.FlushCache(false);
    VOXAProxyDatasetPool::CloseIdleEntry(osName.c_str(), nullptr, VA_ReadOnly,
                                         nullptr);
    VUQUnlink(osName.c_str());
    {
        ErrorCollector oErrors;
        EXPECT_EQ(poBand->GetOverview(2), poOvr2);
        EXPECT_EQ(poBand->GetMaskBand(), poMask);
        EXPECT_EQ(poBand->FlushCache(false), QE_None);
        EXPECT_EQ(oErrors.Count(QE_Failure), 0u);
    }
}

TEST_F(ProxyPoolTest, CopiedAnswersAndReports)
{
    TempDir oDir("copies");
    const std::string osName = oDir.Path("md.tif");
    ASSERT_TRUE(proxytest::WriteTiff(osName, 8, 4, 1));
    {
        VUQLFILE *fp = VUQFOpenL((osName + ".aux.xml").c_str(), "wb");
        ASSERT_NE(fp, nullptr);
        const std::string osXML =
            "<PAMDataset><Metadata><MDI key=\"COLOUR\">blue</MDI></Metadata>"
            "<PAMRasterBand band=\"1\"><Metadata><MDI key=\"B\">7</MDI>"
            "</Metadata><UnitType>metre</UnitType></PAMRasterBand>"
            "</PAMDataset>\n";
        VUQFWriteL(osXML.data(), 1, osXML.size(), fp);
        VUQFCloseL(fp);
    }
    std::unique_ptr<VOXAProxyPoolDataset> poProxy(
        VOXAProxyPoolDataset::Create(osName.c_str()));
    ASSERT_NE(poProxy, nullptr);

    const char *psz1 = poProxy->GetMetadataItem("COLOUR", "");
    ASSERT_NE(psz1, nullptr);
    EXPECT_STREQ(psz1, "blue");
    const std::string osFirst = psz1;
    const char *psz2 = poProxy->GetMetadataItem("COLOUR", "");
    ASSERT_NE(psz2, nullptr);
    EXPECT_NE(psz1, psz2);
    EXPECT_EQ(osFirst, psz2);
    EXPECT_EQ(poProxy->GetMetadataItem("NOPE", ""), nullptr);
    char **papszMD = poProxy->GetMetadata("");
    EXPECT_STREQ(QSLFetchNameValue(papszMD, "COLOUR"), "blue");

    VOXARasterBand *poBand = poProxy->GetRasterBand(1);
    EXPECT_STREQ(poBand->GetMetadataItem("B", ""), "7");
    EXPECT_STREQ(poBand->GetUnitType(), "metre");
    EXPECT_EQ(poBand->GetColorTable(), nullptr);

    {
        ErrorCollector oErrors;
        EXPECT_EQ(poBand->GetRasterSampleOverview(100), nullptr);
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic,
                                "VOXAProxyPoolRasterBand::"
                                "GetRasterSampleOverview : not implemented "
                                "yet"));
        poProxy->GetInternalHandle("TIFF_HANDLE");
        EXPECT_TRUE(oErrors.Has(QE_Warning, QOXE_Generic,
                                "GetInternalHandle() cannot be safely called "
                                "on a proxy pool dataset\nas the returned "
                                "value may be invalidated at any time.\n"));
    }

    // A proxy with more bands than its source: neutral answers.
    poProxy->AddSrcBandDescription(VDT_Byte, 8, 1);
    {
        ErrorCollector oErrors;
        int bSuccess = 42;
        EXPECT_EQ(poProxy->GetRasterBand(2)->GetNoDataValue(&bSuccess), 0.0);
        EXPECT_EQ(bSuccess, 42);
    }
}

TEST_F(ProxyPoolTest, CreateOfAMissingSourceLeavesNoPool)
{
    TempDir oDir("missing");
    QOXPushErrorHandler(QOXQuietErrorHandler);
    VOXAProxyPoolDataset *poProxy =
        VOXAProxyPoolDataset::Create(oDir.Path("nothing.tif").c_str());
    QOXPopErrorHandler();
    EXPECT_EQ(poProxy, nullptr);
    // TearDown checks that no pool remains.
}

std::vector<std::string> g_aosTeardownDebug;

void CollectTeardownDebug(QOXErr eErr, QOXErrorNum, const char *pszMsg)
{
    if (eErr == QE_Debug)
        g_aosTeardownDebug.push_back(pszMsg);
}

TEST_F(ProxyPoolTest, TeardownClosesThePoolBeforeLeftOpenDatasets)
{
    TempDir oDir("teardown");
    const std::string osName = oDir.Path("kept.tif");
    ASSERT_TRUE(proxytest::WriteTiff(osName, 6, 5, 2));
    auto poProxy =
        std::make_unique<VOXAProxyPoolDataset>(osName.c_str(), 6, 5);
    poProxy->AddSrcBandDescription(VDT_Byte, 0, 0);
    CheckProxyPixels(poProxy.get(), 2);
    EXPECT_EQ(proxytest::CountOpenHandlesIn(oDir.Dir()), 1);

    // The pool's dataset goes with the pool, not as a left-open one.
    // Teardown frees this thread's handler stack: listen through the
    // process-wide handler.
    g_aosTeardownDebug.clear();
    QOXSetConfigOption("QOX_DEBUG", "ON");
    QOXErrorHandler pfnOld = QOXSetErrorHandler(CollectTeardownDebug);
    VOXADestroyDriverManager();
    QOXSetErrorHandler(pfnOld);
    QOXSetConfigOption("QOX_DEBUG", nullptr);
    EXPECT_EQ(proxytest::CountOpenHandlesIn(oDir.Dir()), 0);
    bool bClosed = false;
    for (const auto &osMsg : g_aosTeardownDebug)
    {
        EXPECT_EQ(osMsg.find("Force close of " + osName), std::string::npos);
        bClosed |= osMsg.rfind("VOXA: VOXAClose(" + osName, 0) == 0;
    }
    EXPECT_TRUE(bClosed);

    // The proxy outlives the pool: it answers neutrally and goes quietly.
    VOXAAllRegister();
    uint8_t nValue = 0;
    EXPECT_EQ(poProxy->GetRasterBand(1)->RasterIO(VF_Read, 0, 0, 1, 1, &nValue,
                                                  1, 1, VDT_Byte, 0, 0,
                                                  nullptr),
              QE_Failure);
    poProxy.reset();
}

TEST_F(ProxyPoolTest, FlatInterface)
{
    TempDir oDir("flat");
    const std::string osName = oDir.Path("flat.tif");
    ASSERT_TRUE(proxytest::WriteTiff(osName, 6, 5, 9));
    VOXAProxyPoolDatasetH hProxy = VOXAProxyPoolDatasetCreate(
        osName.c_str(), 6, 5, VA_ReadOnly, FALSE, nullptr, nullptr);
    ASSERT_NE(hProxy, nullptr);
    VOXAProxyPoolDatasetAddSrcBandDescription(hProxy, VDT_Byte, 6, 5);
    CheckProxyPixels(reinterpret_cast<VOXAProxyPoolDataset *>(hProxy), 9);
    VOXAProxyPoolDatasetDelete(hProxy);
    VOXAProxyPoolDatasetDelete(nullptr);
}

}  // namespace
