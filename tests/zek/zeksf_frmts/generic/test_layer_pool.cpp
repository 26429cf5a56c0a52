// The pool of open layers and the proxies that open their real layer on
// demand.
#include "mem/zek_mem.h"
#include "zeklayerpool.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_vuq.h"
#include "zek_geometry.h"
#include "zek_spatialref.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{

/* A memory layer that keeps count of the live ones. */
class PoolCountedLayer final : public ZEKMemLayer
{
    int *m_pnLive;

  public:
    PoolCountedLayer(const char *pszName, int *pnLive)
        : ZEKMemLayer(pszName, nullptr, wkbPoint), m_pnLive(pnLive)
    {
        ++*m_pnLive;
    }
    ~PoolCountedLayer() override
    {
        --*m_pnLive;
    }
};

struct PoolSource
{
    int nId = 0;
    bool bFail = false;
    int nOpens = 0;
    int *pnLive = nullptr;
    int *pnMaxLive = nullptr;
    int *pnFreed = nullptr;
    ZEKSpatialReference *poSRS = nullptr;
};

/* Builds a layer named "layer<id>" with one feature whose "id" is the id. */
ZEKLayer *PoolOpen(void *pUserData)
{
    auto *psSource = static_cast<PoolSource *>(pUserData);
    psSource->nOpens++;
    if (psSource->bFail)
        return nullptr;
    const std::string osName = "layer" + std::to_string(psSource->nId);
    auto *poLayer = new PoolCountedLayer(osName.c_str(), psSource->pnLive);
    if (psSource->pnMaxLive && *psSource->pnLive > *psSource->pnMaxLive)
        *psSource->pnMaxLive = *psSource->pnLive;
    ZEKFieldDefn oId("id", ZFTInteger);
    poLayer->CreateField(&oId);
    if (psSource->poSRS)
        poLayer->GetLayerDefn()->GetGeomFieldDefn(0)->SetSpatialRef(
            psSource->poSRS);
    for (int i = 0; i < 3; i++)
    {
        ZEKFeature oFeature(poLayer->GetLayerDefn());
        oFeature.SetField(0, psSource->nId * 10 + i);
        poLayer->CreateFeature(&oFeature);
    }
    return poLayer;
}

void PoolFree(void *pUserData)
{
    auto *psSource = static_cast<PoolSource *>(pUserData);
    if (psSource->pnFreed)
        ++*psSource->pnFreed;
}

/* The pool's list from head to tail. */
class PoolInspector : public ZEKLayerPool
{
  public:
    using ZEKLayerPool::ZEKLayerPool;
    ZEKAbstractProxiedLayer *Head() const
    {
        return m_poMostRecent;
    }
    ZEKAbstractProxiedLayer *Tail() const
    {
        return m_poLeastRecent;
    }
};

struct PoolDebugCatcher
{
    std::vector<std::string> aosMessages{};
    static void QOX_STDCALL Handler(QOXErr eErr, QOXErrorNum, const char *pszMsg)
    {
        auto *poSelf =
            static_cast<PoolDebugCatcher *>(QOXGetErrorHandlerUserData());
        if (eErr == QE_Debug)
            poSelf->aosMessages.push_back(pszMsg);
    }
};

std::string PoolPtr(const void *p)
{
    char szBuf[64];
    snprintf(szBuf, sizeof(szBuf), "%p", p);
    return szBuf;
}

}  // namespace

TEST(LayerPool, DefaultBoundAndClosingTheLeastRecentlyOpened)
{
    EXPECT_EQ(ZEKLayerPool().GetMaxSimultaneouslyOpened(), 100);
    EXPECT_EQ(ZEKLayerPool(0).GetMaxSimultaneouslyOpened(), 1);

    int nLive = 0;
    PoolInspector oPool(2);
    PoolSource asSrc[3];
    std::vector<std::unique_ptr<ZEKProxiedLayer>> apoProxies;
    for (int i = 0; i < 3; i++)
    {
        asSrc[i].nId = i;
        asSrc[i].pnLive = &nLive;
        apoProxies.emplace_back(
            new ZEKProxiedLayer(&oPool, PoolOpen, nullptr, &asSrc[i]));
    }
    ZEKProxiedLayer *poA = apoProxies[0].get();
    ZEKProxiedLayer *poB = apoProxies[1].get();
    ZEKProxiedLayer *poC = apoProxies[2].get();

    // Constructing opens nothing.
    EXPECT_EQ(oPool.GetSize(), 0);
    EXPECT_EQ(nLive, 0);

    PoolDebugCatcher oCatcher;
    {
        QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
        QOXErrorHandlerScope oScope(PoolDebugCatcher::Handler, &oCatcher);
        EXPECT_EQ(poA->GetFeatureCount(), 3);
        EXPECT_EQ(poB->GetFeatureCount(), 3);
        EXPECT_EQ(oPool.GetSize(), 2);
        EXPECT_EQ(poC->GetFeatureCount(), 3);
    }
    EXPECT_EQ(oPool.GetSize(), 2);
    EXPECT_EQ(nLive, 2);
    EXPECT_EQ(oPool.Head(), poC);
    EXPECT_EQ(oPool.Tail(), poB);
    const std::vector<std::string> aosExpected = {
        "ZEK: OpenUnderlyingLayer(" + PoolPtr(poA) + ")",
        "ZEK: OpenUnderlyingLayer(" + PoolPtr(poB) + ")",
        "ZEK: OpenUnderlyingLayer(" + PoolPtr(poC) + ")",
        "ZEK: CloseUnderlyingLayer(" + PoolPtr(poA) + ")",
    };
    EXPECT_EQ(oCatcher.aosMessages, aosExpected);

    // Using A again closes B, the least recently opened.
    EXPECT_EQ(poA->GetFeatureCount(), 3);
    EXPECT_EQ(asSrc[0].nOpens, 2);
    EXPECT_EQ(asSrc[1].nOpens, 1);
    EXPECT_EQ(oPool.Head(), poA);
    EXPECT_EQ(oPool.Tail(), poC);
    EXPECT_EQ(poC->GetFeatureCount(), 3);
    EXPECT_EQ(asSrc[2].nOpens, 1);  // still open
}

TEST(LayerPool, UsingAnOpenProxyDoesNotReorder)
{
    int nLive = 0;
    PoolInspector oPool(2);
    PoolSource asSrc[3];
    for (int i = 0; i < 3; i++)
    {
        asSrc[i].nId = i;
        asSrc[i].pnLive = &nLive;
    }
    ZEKProxiedLayer oA(&oPool, PoolOpen, nullptr, &asSrc[0]);
    ZEKProxiedLayer oB(&oPool, PoolOpen, nullptr, &asSrc[1]);
    ZEKProxiedLayer oC(&oPool, PoolOpen, nullptr, &asSrc[2]);

    oA.ResetReading();
    oB.ResetReading();
    oA.ResetReading();
    oC.ResetReading();
    // A was opened before B: A is the one closed.
    EXPECT_EQ(oPool.Tail(), &oB);
    oA.ResetReading();
    EXPECT_EQ(asSrc[0].nOpens, 2);
    EXPECT_EQ(asSrc[1].nOpens, 1);
    EXPECT_EQ(nLive, 2);
}

TEST(LayerPool, ReopenedLayerIsFreshButKeepsDefinitionAndReference)
{
    int nLive = 0;
    auto *poSRS = new ZEKSpatialReference();
    ASSERT_EQ(poSRS->SetFromUserInput("EPSG:4326"), ZEKERR_NONE);
    PoolInspector oPool(1);
    PoolSource sA, sB;
    sA.pnLive = sB.pnLive = &nLive;
    sA.nId = 1;
    sB.nId = 2;
    sA.poSRS = poSRS;
    ZEKProxiedLayer oA(&oPool, PoolOpen, nullptr, &sA);
    ZEKProxiedLayer oB(&oPool, PoolOpen, nullptr, &sB);

    ZEKFeatureDefn *poDefn = oA.GetLayerDefn();
    ZEKSpatialReference *poCachedSRS = oA.GetSpatialRef();
    ASSERT_NE(poCachedSRS, nullptr);
    EXPECT_STREQ(oA.GetName(), "layer1");
    EXPECT_EQ(oA.SetAttributeFilter("id = 11"), ZEKERR_NONE);
    EXPECT_EQ(oA.GetFeatureCount(), 1);

    EXPECT_EQ(oB.GetFeatureCount(), 3);  // closes A
    EXPECT_EQ(nLive, 1);

    // Definition and reference answer without reopening.
    EXPECT_EQ(oA.GetLayerDefn(), poDefn);
    EXPECT_EQ(oA.GetSpatialRef(), poCachedSRS);
    EXPECT_EQ(sA.nOpens, 1);
    EXPECT_EQ(oA.FindFieldIndex("id", TRUE), 0);
    EXPECT_EQ(sA.nOpens, 1);

    // The reopened layer is a new one: the attribute filter is gone.
    EXPECT_EQ(oA.GetFeatureCount(), 3);
    EXPECT_EQ(sA.nOpens, 2);

    // The rectangle form reaches the real layer through the proxy.
    ZEKLayer *poReal = oA.GetUnderlyingLayer();
    ASSERT_NE(poReal, nullptr);
    oA.SetSpatialFilterRect(0, 0, 1, 1);
    EXPECT_NE(poReal->GetSpatialFilter(), nullptr);
    EXPECT_EQ(oA.GetSpatialFilter(), poReal->GetSpatialFilter());
    oA.SetSpatialFilter(nullptr);
    EXPECT_EQ(poReal->GetSpatialFilter(), nullptr);

    // Geometry fields cannot be created through a proxy.
    ZEKGeomFieldDefn oGeom("g", wkbPoint);
    std::vector<QOXErrorHandlerAccumulatorStruct> aoErrors;
    QOXInstallErrorHandlerAccumulator(aoErrors);
    EXPECT_NE(oA.CreateGeomField(&oGeom), ZEKERR_NONE);
    QOXUninstallErrorHandlerAccumulator();
    ASSERT_EQ(aoErrors.size(), 1u);
    EXPECT_EQ(aoErrors[0].msg, "CreateGeomField() not supported by this layer.\n");

    // Writes go through the real layer's public entry points.
    ZEKFeature oNew(oA.GetLayerDefn());
    oNew.SetField(0, 99);
    EXPECT_EQ(oA.CreateFeature(&oNew), ZEKERR_NONE);
    EXPECT_EQ(oA.GetUnderlyingLayer()->GetFeatureCount(), 4);
    poSRS->Release();
}

TEST(LayerPool, ProxyThatCannotOpen)
{
    PoolInspector oPool(3);
    int nLive = 0;
    PoolSource sOK, sBad;
    sOK.pnLive = sBad.pnLive = &nLive;
    sBad.bFail = true;
    ZEKProxiedLayer oOK(&oPool, PoolOpen, nullptr, &sOK);
    ZEKProxiedLayer oBad(&oPool, PoolOpen, nullptr, &sBad);
    oOK.ResetReading();

    std::vector<QOXErrorHandlerAccumulatorStruct> aoErrors;
    QOXInstallErrorHandlerAccumulator(aoErrors);
    EXPECT_EQ(oBad.GetGeomType(), wkbUnknown);
    EXPECT_EQ(oBad.GetFeatureCount(), 0);
    EXPECT_EQ(oBad.GetNextFeature(), nullptr);
    EXPECT_EQ(oBad.GetFeature(1), nullptr);
    EXPECT_STREQ(oBad.GetName(), "");
    EXPECT_STREQ(oBad.GetFIDColumn(), "");
    EXPECT_FALSE(oBad.TestCapability("RandomRead"));
    EXPECT_EQ(oBad.SetAttributeFilter("id = 1"), ZEKERR_FAILURE);
    EXPECT_EQ(oBad.SyncToDisk(), ZEKERR_FAILURE);
    ZEKEnvelope sEnv;
    EXPECT_EQ(oBad.GetExtent(&sEnv), ZEKERR_FAILURE);
    EXPECT_EQ(oBad.GetSpatialRef(), nullptr);
    oBad.SetStyleTableDirectly(new ZEKStyleTable());
    ZEKFeatureDefn *poDefn = oBad.GetLayerDefn();
    QOXUninstallErrorHandlerAccumulator();

    ASSERT_EQ(aoErrors.size(), 13u);
    for (const auto &sErr : aoErrors)
    {
        EXPECT_EQ(sErr.type, QE_Failure);
        EXPECT_EQ(sErr.no, QOXE_FileAccess);
        EXPECT_EQ(sErr.msg, "Cannot open underlying layer");
    }
    // It still sits at the head of the list.
    EXPECT_EQ(oPool.Head(), &oBad);
    EXPECT_EQ(oPool.GetSize(), 2);

    // The empty definition it was given stays, even once opening works.
    ASSERT_NE(poDefn, nullptr);
    EXPECT_STREQ(poDefn->GetName(), "");
    EXPECT_EQ(poDefn->GetFieldCount(), 0);
    sBad.bFail = false;
    EXPECT_EQ(oBad.GetFeatureCount(), 3);
    EXPECT_EQ(oBad.GetLayerDefn(), poDefn);
}

TEST(LayerPool, DestroyingProxiesUnlinksThem)
{
    int nLive = 0;
    int nFreed = 0;
    PoolInspector oPool(10);
    PoolSource asSrc[4];
    std::vector<ZEKProxiedLayer *> apoProxies;
    for (int i = 0; i < 4; i++)
    {
        asSrc[i].nId = i;
        asSrc[i].pnLive = &nLive;
        asSrc[i].pnFreed = &nFreed;
        apoProxies.push_back(
            new ZEKProxiedLayer(&oPool, PoolOpen, PoolFree, &asSrc[i]));
        apoProxies.back()->ResetReading();
    }
    // List: 3 2 1 0.
    EXPECT_EQ(oPool.GetSize(), 4);
    delete apoProxies[2];  // in the middle
    EXPECT_EQ(oPool.GetSize(), 3);
    EXPECT_EQ(nFreed, 1);
    EXPECT_EQ(nLive, 3);
    delete apoProxies[3];  // the head
    EXPECT_EQ(oPool.Head(), apoProxies[1]);
    EXPECT_EQ(oPool.GetSize(), 2);
    delete apoProxies[0];  // the tail
    EXPECT_EQ(oPool.Tail(), apoProxies[1]);
    EXPECT_EQ(oPool.Head(), apoProxies[1]);
    delete apoProxies[1];
    EXPECT_EQ(oPool.GetSize(), 0);
    EXPECT_EQ(oPool.Head(), nullptr);
    EXPECT_EQ(oPool.Tail(), nullptr);
    EXPECT_EQ(nFreed, 4);
    EXPECT_EQ(nLive, 0);

    // A proxy never opened leaves the list alone.
    PoolSource sIdle;
    auto *poIdle = new ZEKProxiedLayer(&oPool, PoolOpen, PoolFree, &sIdle);
    delete poIdle;
    EXPECT_EQ(oPool.GetSize(), 0);
}

namespace
{

/* One file per layer in the virtual file system, read back on opening. */
struct PoolFileSource
{
    std::string osPath{};
    int *pnLive = nullptr;
    int *pnMaxLive = nullptr;
};

ZEKLayer *PoolOpenFile(void *pUserData)
{
    auto *psSource = static_cast<PoolFileSource *>(pUserData);
    VUQLFILE *fp = VUQFOpenL(psSource->osPath.c_str(), "rb");
    if (fp == nullptr)
        return nullptr;
    auto *poLayer = new PoolCountedLayer(
        QOXGetBasename(psSource->osPath.c_str()), psSource->pnLive);
    *psSource->pnMaxLive = std::max(*psSource->pnMaxLive, *psSource->pnLive);
    ZEKFieldDefn oValue("value", ZFTInteger);
    poLayer->CreateField(&oValue);
    while (const char *pszLine = QOXReadLineL(fp))
    {
        const QOXStringList aosTok(QSLTokenizeString2(pszLine, ";", 0), TRUE);
        if (aosTok.size() != 2)
            continue;
        ZEKFeature oFeature(poLayer->GetLayerDefn());
        oFeature.SetField(0, atoi(aosTok[0]));
        ZEKGeometry *poGeom = nullptr;
        ZEKGeometryFactory::createFromWkt(aosTok[1], nullptr, &poGeom);
        oFeature.SetGeometryDirectly(poGeom);
        poLayer->CreateFeature(&oFeature);
    }
    VUQFCloseL(fp);
    return poLayer;
}

}  // namespace

TEST(LayerPool, TenThousandLayersThroughAPoolOfHundred)
{
    const int nLayers = 10000;
    const std::string osDir = "/vuqmem/layer_pool_test";
    ASSERT_EQ(VUQMkdir(osDir.c_str(), 0755), 0);
    int nLive = 0;
    int nMaxLive = 0;
    std::vector<PoolFileSource> asSources(nLayers);
    for (int i = 0; i < nLayers; i++)
    {
        asSources[i].osPath = osDir + "/l" + std::to_string(i) + ".txt";
        asSources[i].pnLive = &nLive;
        asSources[i].pnMaxLive = &nMaxLive;
        VUQLFILE *fp = VUQFOpenL(asSources[i].osPath.c_str(), "wb");
        ASSERT_NE(fp, nullptr);
        // Layer i holds i % 3 + 1 points; point j of it is (i, j) with value
        // i * 10 + j.
        for (int j = 0; j <= i % 3; j++)
            VUQFPrintfL(fp, "%d;POINT (%d %d)\n", i * 10 + j, i, j);
        VUQFCloseL(fp);
    }

    ZEKLayerPool oPool(100);
    std::vector<std::unique_ptr<ZEKProxiedLayer>> apoLayers;
    for (int i = 0; i < nLayers; i++)
        apoLayers.emplace_back(
            new ZEKProxiedLayer(&oPool, PoolOpenFile, nullptr, &asSources[i]));

    // Two rounds, the second in another order, so that every layer is
    // closed and reopened.
    for (int nRound = 0; nRound < 2; nRound++)
    {
        for (int k = 0; k < nLayers; k++)
        {
            const int i = nRound == 0 ? k : (k * 7919) % nLayers;
            ZEKProxiedLayer *poLayer = apoLayers[i].get();
            int j = 0;
            poLayer->ResetReading();
            while (ZEKFeature *poFeature = poLayer->GetNextFeature())
            {
                EXPECT_EQ(poFeature->GetFieldAsInteger(0), i * 10 + j);
                const ZEKGeometry *poGeom = poFeature->GetGeometryRef();
                ASSERT_NE(poGeom, nullptr);
                EXPECT_EQ(poGeom->toPoint()->getX(), i);
                EXPECT_EQ(poGeom->toPoint()->getY(), j);
                delete poFeature;
                j++;
            }
            EXPECT_EQ(j, i % 3 + 1) << i;
            EXPECT_STREQ(poLayer->GetLayerDefn()->GetFieldDefn(0)->GetNameRef(),
                         "value");
        }
        EXPECT_LE(nLive, 100);
        EXPECT_EQ(oPool.GetSize(), 100);
    }
    EXPECT_EQ(nMaxLive, 100);

    apoLayers.clear();
    EXPECT_EQ(nLive, 0);
    EXPECT_EQ(oPool.GetSize(), 0);
    VUQRmdirRecursive(osDir.c_str());
}
