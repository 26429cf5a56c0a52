// The data source and layer wrappers that serialise every call through one
// mutex.
#include "mem/zek_mem.h"
#include "zekmutexeddatasourcelayer.h"

#include "qox_error.h"
#include "qox_multiproc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

/* Counts the calls inside the data source at one time. */
struct MxProbe
{
    std::atomic<int> nInside{0};
    std::atomic<int> nMaxInside{0};

    void Enter()
    {
        const int n = ++nInside;
        int nMax = nMaxInside.load();
        while (n > nMax && !nMaxInside.compare_exchange_weak(nMax, n))
        {
        }
        // Long enough for an unprotected caller to come in meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void Leave()
    {
        --nInside;
    }
};

class MxLayer final : public ZEKMemLayer
{
    MxProbe *m_poProbe;

  public:
    MxLayer(const char *pszName, MxProbe *poProbe)
        : ZEKMemLayer(pszName, nullptr, wkbNone), m_poProbe(poProbe)
    {
        ZEKFieldDefn oField("n", ZFTInteger);
        CreateField(&oField);
        for (int i = 0; i < 5; i++)
        {
            ZEKFeature oFeature(GetLayerDefn());
            oFeature.SetField(0, i);
            CreateFeature(&oFeature);
        }
    }

    ZEKFeature *GetNextFeature() override
    {
        m_poProbe->Enter();
        ZEKFeature *poFeature = ZEKMemLayer::GetNextFeature();
        m_poProbe->Leave();
        return poFeature;
    }
};

class MxDataSource final : public ZEKDataSource
{
    std::vector<std::unique_ptr<MxLayer>> m_apoLayers{};

  public:
    MxProbe m_oProbe{};
    int m_nReleased = 0;
    ZEKLayer *m_poLastReleased = nullptr;

    MxDataSource()
    {
        for (const char *pszName : {"a", "b", "c"})
            m_apoLayers.emplace_back(new MxLayer(pszName, &m_oProbe));
    }

    const char *GetName() override
    {
        return "mx";
    }
    int GetLayerCount() override
    {
        return static_cast<int>(m_apoLayers.size());
    }
    ZEKLayer *GetLayer(int i) override
    {
        return i >= 0 && i < GetLayerCount() ? m_apoLayers[i].get() : nullptr;
    }
    ZEKErrorCode DeleteLayer(int i) override
    {
        if (i < 0 || i >= GetLayerCount())
            return ZEKERR_FAILURE;
        m_apoLayers.erase(m_apoLayers.begin() + i);
        return ZEKERR_NONE;
    }
    int TestCapability(const char *pszCap) override
    {
        return EQUAL(pszCap, "DeleteLayer");
    }
    using ZEKDataSource::ExecuteSQL;
    ZEKLayer *ExecuteSQL(const char *pszStatement, ZEKGeometry *,
                         const char *) override
    {
        return new MxLayer(pszStatement, &m_oProbe);
    }
    void ReleaseResultSet(ZEKLayer *poLayer) override
    {
        m_nReleased++;
        m_poLastReleased = poLayer;
        delete poLayer;
    }
};

struct MxMutexDeleter
{
    void operator()(QOXMutex *hMutex) const
    {
        QOXDestroyMutex(hMutex);
    }
};

std::unique_ptr<QOXMutex, MxMutexDeleter> MxNewMutex()
{
    QOXMutex *hMutex = QOXCreateMutex();
    QOXReleaseMutex(hMutex);
    return std::unique_ptr<QOXMutex, MxMutexDeleter>(hMutex);
}

}  // namespace

TEST(MutexedDataSource, WrapsEachLayerOnce)
{
    auto oMutex = MxNewMutex();
    auto *poBase = new MxDataSource();
    ZEKMutexedDataSource oDS(poBase, TRUE, oMutex.get(), TRUE);
    EXPECT_EQ(oDS.GetBaseDataSource(), poBase);
    EXPECT_STREQ(oDS.GetName(), "mx");
    EXPECT_EQ(oDS.GetLayerCount(), 3);

    ZEKLayer *poA = oDS.GetLayer(0);
    ASSERT_NE(poA, nullptr);
    EXPECT_NE(poA, poBase->GetLayer(0));
    EXPECT_EQ(oDS.GetLayer(0), poA);
    EXPECT_EQ(oDS.GetLayerByName("a"), poA);
    EXPECT_STREQ(poA->GetDescription(), "a");
    EXPECT_EQ(poA->GetFeatureCount(), 5);
    EXPECT_EQ(poA->FindFieldIndex("n", TRUE), 0);
    EXPECT_EQ(poA->GetLayerDefn(), poBase->GetLayer(0)->GetLayerDefn());
    EXPECT_EQ(oDS.GetLayer(7), nullptr);
    EXPECT_TRUE(oDS.TestCapability("DeleteLayer"));

    // Deleting a layer takes its wrapper with it.
    ZEKLayer *poB = oDS.GetLayer(1);
    EXPECT_EQ(oDS.DeleteLayer(0), ZEKERR_NONE);
    EXPECT_EQ(oDS.GetLayerCount(), 2);
    EXPECT_EQ(oDS.GetLayer(0), poB);
    EXPECT_STREQ(oDS.GetLayer(1)->GetName(), "c");
    EXPECT_EQ(oDS.DeleteLayer(9), ZEKERR_FAILURE);
}

TEST(MutexedDataSource, WrappingOffAndNullMutex)
{
    MxDataSource oBase;
    {
        auto oMutex = MxNewMutex();
        ZEKMutexedDataSource oDS(&oBase, FALSE, oMutex.get(), FALSE);
        EXPECT_EQ(oDS.GetLayer(0), oBase.GetLayer(0));
        ZEKLayer *poResult = oDS.ExecuteSQL("q", nullptr, nullptr);
        ASSERT_NE(poResult, nullptr);
        oDS.ReleaseResultSet(poResult);
        EXPECT_EQ(oBase.m_poLastReleased, poResult);
    }
    {
        ZEKMutexedDataSource oDS(&oBase, FALSE, nullptr, TRUE);
        ZEKLayer *poLayer = oDS.GetLayer(2);
        ASSERT_NE(poLayer, nullptr);
        EXPECT_NE(poLayer, oBase.GetLayer(2));
        EXPECT_EQ(poLayer->GetFeatureCount(), 5);
        ZEKFeatureUniquePtr poFeature(poLayer->GetNextFeature());
        ASSERT_TRUE(poFeature);
        EXPECT_EQ(poFeature->GetFieldAsInteger(0), 0);
    }
    // The base data source was not owned.
    EXPECT_EQ(oBase.GetLayerCount(), 3);
}

TEST(MutexedDataSource, SQLResultsComeWrappedAndAreReleasedUnderneath)
{
    auto oMutex = MxNewMutex();
    MxDataSource oBase;
    ZEKMutexedDataSource oDS(&oBase, FALSE, oMutex.get(), TRUE);
    ZEKLayer *poResult = oDS.ExecuteSQL("result", nullptr, nullptr);
    ASSERT_NE(poResult, nullptr);
    ASSERT_NE(dynamic_cast<ZEKMutexedLayer *>(poResult), nullptr);
    ZEKLayer *poUnder =
        static_cast<ZEKMutexedLayer *>(poResult)->GetBaseLayer();
    EXPECT_STREQ(poResult->GetName(), "result");
    oDS.ReleaseResultSet(poResult);
    EXPECT_EQ(oBase.m_nReleased, 1);
    EXPECT_EQ(oBase.m_poLastReleased, poUnder);
    oDS.ReleaseResultSet(nullptr);
    EXPECT_EQ(oBase.m_nReleased, 2);
    // A layer this wrapper did not hand out is passed down as it is.
    ZEKLayer *poDirect = oBase.ExecuteSQL("direct", nullptr, nullptr);
    oDS.ReleaseResultSet(poDirect);
    EXPECT_EQ(oBase.m_nReleased, 3);
    EXPECT_EQ(oBase.m_poLastReleased, poDirect);
}

TEST(MutexedDataSource, LockIsRecursiveAndSharedWithLayers)
{
    auto oMutex = MxNewMutex();
    MxDataSource oBase;
    ZEKMutexedDataSource oDS(&oBase, FALSE, oMutex.get(), TRUE);
    ZEKLayer *poLayer = oDS.GetLayer(0);
    // Held here: the wrappers on this thread re-enter it.
    ASSERT_TRUE(QOXAcquireMutex(oMutex.get(), 1000.0));
    EXPECT_EQ(poLayer->GetFeatureCount(), 5);
    EXPECT_EQ(oDS.DeleteLayer(2), ZEKERR_NONE);

    // Another thread waits until it is released.
    std::atomic<bool> bDone{false};
    std::thread oOther(
        [&]()
        {
            oDS.GetLayerCount();
            bDone = true;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(bDone.load());
    QOXReleaseMutex(oMutex.get());
    oOther.join();
    EXPECT_TRUE(bDone.load());
}

TEST(MutexedDataSource, TwoThreadsNeverInsideTogether)
{
    for (const bool bLocked : {true, false})
    {
        SCOPED_TRACE(bLocked ? "locked" : "unlocked");
        auto oMutex = MxNewMutex();
        MxDataSource oBase;
        ZEKMutexedDataSource oDS(&oBase, FALSE,
                                 bLocked ? oMutex.get() : nullptr, TRUE);
        ZEKLayer *poA = oDS.GetLayer(0);
        ZEKLayer *poB = oDS.GetLayer(1);
        std::atomic<int> nReady{0};
        auto Reader = [&nReady](ZEKLayer *poLayer, int *pnRead)
        {
            ++nReady;
            while (nReady.load() < 2)
                std::this_thread::yield();
            for (int nRound = 0; nRound < 10; nRound++)
            {
                poLayer->ResetReading();
                while (ZEKFeature *poFeature = poLayer->GetNextFeature())
                {
                    ++*pnRead;
                    delete poFeature;
                }
            }
        };
        int nReadA = 0, nReadB = 0;
        std::thread oThreadA(Reader, poA, &nReadA);
        std::thread oThreadB(Reader, poB, &nReadB);
        oThreadA.join();
        oThreadB.join();
        EXPECT_EQ(nReadA, 50);
        EXPECT_EQ(nReadB, 50);
        if (bLocked)
        {
            EXPECT_EQ(oBase.m_oProbe.nMaxInside.load(), 1);
        }
        else
        {
            // Without a mutex the same run does overlap: the probe sees it.
            EXPECT_EQ(oBase.m_oProbe.nMaxInside.load(), 2);
        }
    }
}
