// Object placement through the spatial index: tables written outside quick
// mode and updated with random inserts and deletes keep an index that
// covers every object (checked by walking every block), with tight node
// rectangles, full blocks split, and the room of deleted objects reused.
// VOXA_TEST_MITAB_SPINDEX_FULL=YES runs the sweep with 10^5 operations.
#include "mitab_test_helpers.h"

#include "qox_conv.h"
#include "zek_feature.h"
#include "zek_geometry.h"

#include <map>
#include <memory>
#include <random>
#include <set>

namespace
{

struct IndexWalk
{
    std::map<int, int> oObjAddr;  // id -> address of its live object
    int nObjectBlocks = 0;
    int nLooseInternal = 0;  // index entries wider than their children
    int nUncovered = 0;      // objects outside their leaf entry
    int nLooseLeaves = 0;    // leaf entries wider than their objects
    int nDuplicates = 0;
    int nRootEntries = 0;
    std::string osError{};
};

void Union(int32_t a[4], const int32_t b[4])
{
    a[0] = std::min(a[0], b[0]);
    a[1] = std::min(a[1], b[1]);
    a[2] = std::max(a[2], b[2]);
    a[3] = std::max(a[3], b[3]);
}

/* Walks the tree under the block, checking each entry against what it
 * points to; fills the union of the subtree into anMBR. */
void WalkBlock(VUQLFILE *fp, TABMAPHeaderBlock *poHeader, int nAddr,
               IndexWalk &oWalk, int32_t anMBR[4], int nDepth)
{
    const int nBS = poHeader->m_nRegularBlockSize;
    std::unique_ptr<TABRawBinBlock> poBlock(
        TABCreateMAPBlockFromFile(fp, nAddr, nBS, true, TABRead));
    anMBR[0] = anMBR[1] = TAB_INT_COORD_LIMIT;
    anMBR[2] = anMBR[3] = -TAB_INT_COORD_LIMIT;
    if (poBlock == nullptr || nDepth > 20)
    {
        oWalk.osError = QOXSPrintf("unreadable block %d", nAddr);
        return;
    }
    if (auto *poIndex = dynamic_cast<TABMAPIndexBlock *>(poBlock.get()))
    {
        if (nDepth == 0)
            oWalk.nRootEntries = poIndex->GetNumEntries();
        for (int i = 0; i < poIndex->GetNumEntries(); i++)
        {
            const TABMAPIndexEntry sEntry = *poIndex->GetEntry(i);
            int32_t anChild[4];
            WalkBlock(fp, poHeader, sEntry.nBlockPtr, oWalk, anChild,
                      nDepth + 1);
            const int32_t anEntry[4] = {sEntry.XMin, sEntry.YMin, sEntry.XMax,
                                        sEntry.YMax};
            if (anChild[0] < anEntry[0] || anChild[1] < anEntry[1] ||
                anChild[2] > anEntry[2] || anChild[3] > anEntry[3])
                oWalk.nUncovered++;
            else if (anChild[0] != anEntry[0] || anChild[1] != anEntry[1] ||
                     anChild[2] != anEntry[2] || anChild[3] != anEntry[3])
            {
                // An object block keeps the room of deleted objects in its
                // entry until it is compacted; index nodes are always
                // exact.
                std::unique_ptr<TABRawBinBlock> poChild(
                    TABCreateMAPBlockFromFile(fp, sEntry.nBlockPtr, nBS, true,
                                              TABRead));
                if (dynamic_cast<TABMAPIndexBlock *>(poChild.get()))
                    oWalk.nLooseInternal++;
                else
                    oWalk.nLooseLeaves++;
            }
            Union(anMBR, anEntry);
        }
        return;
    }
    auto *poObj = dynamic_cast<TABMAPObjectBlock *>(poBlock.get());
    if (poObj == nullptr)
    {
        oWalk.osError = QOXSPrintf("block %d is neither index nor object",
                                   nAddr);
        return;
    }
    oWalk.nObjectBlocks++;
    poObj->Rewind();
    while (TABMAPObjHdr *poHdr = poObj->GetNextObject(poHeader))
    {
        const int32_t an[4] = {poHdr->m_nMinX, poHdr->m_nMinY, poHdr->m_nMaxX,
                               poHdr->m_nMaxY};
        Union(anMBR, an);
        if (!oWalk.oObjAddr
                 .emplace(poHdr->m_nId, nAddr + poObj->GetCurObjectOffset())
                 .second)
            oWalk.nDuplicates++;
        delete poHdr;
    }
}

IndexWalk WalkIndex(const std::string &osMap)
{
    IndexWalk oWalk;
    TABMAPFile oMap;
    if (oMap.Open(osMap.c_str(), TABRead) != 0)
    {
        oWalk.osError = "cannot open";
        return oWalk;
    }
    VUQLFILE *fp = VUQFOpenL(osMap.c_str(), "rb");
    int32_t anMBR[4];
    WalkBlock(fp, oMap.GetHeaderBlock(),
              oMap.GetHeaderBlock()->m_nFirstIndexBlock, oWalk, anMBR, 0);
    VUQFCloseL(fp);
    return oWalk;
}

/* Every live id of the ".id" file is an object of the tree at that
 * address, and nothing else is. */
void ExpectIndexCoversIds(const std::string &osBase,
                          const std::set<int> &oLive)
{
    const IndexWalk oWalk = WalkIndex(osBase + ".map");
    ASSERT_TRUE(oWalk.osError.empty()) << oWalk.osError;
    EXPECT_EQ(oWalk.nDuplicates, 0);
    EXPECT_EQ(oWalk.nUncovered, 0);
    EXPECT_EQ(oWalk.nLooseInternal, 0);
    TABIDFile oId;
    ASSERT_EQ(oId.Open((osBase + ".id").c_str(), TABRead), 0);
    size_t nFound = 0;
    for (int nId : oLive)
    {
        const int nPtr = oId.GetObjPtr(nId);
        auto oIter = oWalk.oObjAddr.find(nId);
        if (oIter == oWalk.oObjAddr.end())
        {
            ADD_FAILURE() << "object " << nId << " is not under the index";
            continue;
        }
        EXPECT_EQ(oIter->second, nPtr) << nId;
        nFound++;
    }
    EXPECT_EQ(nFound, oWalk.oObjAddr.size());
}

ZEKGeometry *RandomGeometry(std::mt19937 &oRand, int nKind)
{
    // Millimetre steps: exact in the default integer space (scale 1000).
    std::uniform_int_distribution<int> oU(0, 1000000);
    std::uniform_int_distribution<int> oDI(500, 20000);
    const auto oD = [&oDI](std::mt19937 &r) { return oDI(r) / 1000.0; };
    const double x = oU(oRand) / 1000.0, y = oU(oRand) / 1000.0;
    if (nKind == 0)
        return new ZEKPoint(x, y);
    if (nKind == 1)
    {
        auto *poLine = new ZEKLineString();
        poLine->addPoint(x, y);
        poLine->addPoint(x + oD(oRand), y + oD(oRand));
        poLine->addPoint(x + oD(oRand), y - oD(oRand));
        return poLine;
    }
    auto *poPoly = new ZEKPolygon();
    auto *poRing = new ZEKLinearRing();
    const double w = oD(oRand), h = oD(oRand);
    poRing->addPoint(x, y);
    poRing->addPoint(x + w, y);
    poRing->addPoint(x + w, y + h);
    poRing->addPoint(x, y + h);
    poRing->addPoint(x, y);
    poPoly->addRingDirectly(poRing);
    return poPoly;
}

TABFeature *NewFeatureFor(ZEKFeatureDefn *poDefn, ZEKGeometry *poGeom)
{
    TABFeature *poF = nullptr;
    switch (ZEK_GT_Flatten(poGeom->getGeometryType()))
    {
        case wkbPoint:
            poF = new TABPoint(poDefn);
            break;
        case wkbLineString:
            poF = new TABPolyline(poDefn);
            break;
        default:
            poF = new TABRegion(poDefn);
            break;
    }
    poF->SetGeometryDirectly(poGeom);
    return poF;
}

TEST(MitabSpatialIndex, FullBlockSplitsOnTheNextObject)
{
    voxatest::ScratchDir oDir("mitab_split");
    const std::string osBase = oDir / "split";
    TABFile oTab;
    ASSERT_EQ(oTab.Open((osBase + ".tab").c_str(), TABWrite), 0);
    ASSERT_EQ(oTab.SetQuickSpatialIndexMode(false), 0);
    ASSERT_EQ(oTab.AddFieldNative("n", TABFInteger), 0);
    // (512 - 20) / 14 uncompressed points fill one object block.
    for (int i = 1; i <= 36; i++)
    {
        TABPoint oPt(oTab.GetLayerDefn());
        oPt.SetField(0, i);
        oPt.SetGeometryDirectly(new ZEKPoint(i, 2 * i));
        ASSERT_EQ(oTab.CreateFeature(&oPt), ZEKERR_NONE);
        if (i == 35 || i == 36)
        {
            oTab.SyncToDisk();
            const IndexWalk oWalk = WalkIndex(osBase + ".map");
            EXPECT_EQ(oWalk.nObjectBlocks, i == 35 ? 1 : 2) << i;
            EXPECT_EQ(oWalk.nRootEntries, i == 35 ? 1 : 2) << i;
        }
    }
    oTab.Close();
    std::set<int> oLive;
    for (int i = 1; i <= 36; i++)
        oLive.insert(i);
    ExpectIndexCoversIds(osBase, oLive);
    ASSERT_EQ(oTab.Open((osBase + ".tab").c_str(), TABRead), 0);
    for (int i = 1; i <= 36; i++)
    {
        std::unique_ptr<ZEKFeature> poF(oTab.GetFeature(i));
        ASSERT_NE(poF, nullptr);
        EXPECT_DOUBLE_EQ(poF->GetGeometryRef()->toPoint()->getY(), 2 * i);
    }
}

TEST(MitabSpatialIndex, DeletedRoomIsReusedBeforeSplitting)
{
    voxatest::ScratchDir oDir("mitab_reuse");
    const std::string osBase = oDir / "reuse";
    {
        TABFile oTab;
        ASSERT_EQ(oTab.Open((osBase + ".tab").c_str(), TABWrite), 0);
        ASSERT_EQ(oTab.SetQuickSpatialIndexMode(false), 0);
        ASSERT_EQ(oTab.AddFieldNative("n", TABFInteger), 0);
        for (int i = 1; i <= 35; i++)
        {
            TABPoint oPt(oTab.GetLayerDefn());
            oPt.SetGeometryDirectly(new ZEKPoint(i, i));
            ASSERT_EQ(oTab.CreateFeature(&oPt), ZEKERR_NONE);
        }
    }
    std::map<int, int> oBefore = WalkIndex(osBase + ".map").oObjAddr;
    {
        TABFile oTab;
        ASSERT_EQ(oTab.Open((osBase + ".tab").c_str(), TABReadWrite), 0);
        for (int i = 1; i <= 35; i += 2)
            ASSERT_EQ(oTab.DeleteFeature(i), ZEKERR_NONE);
        TABPoint oPt(oTab.GetLayerDefn());
        oPt.SetGeometryDirectly(new ZEKPoint(100, 100));
        ASSERT_EQ(oTab.CreateFeature(&oPt), ZEKERR_NONE);
        EXPECT_EQ(oPt.GetFID(), 36);
    }
    const IndexWalk oWalk = WalkIndex(osBase + ".map");
    EXPECT_EQ(oWalk.nObjectBlocks, 1);
    std::set<int> oLive;
    int nMoved = 0;
    for (int i = 2; i <= 34; i += 2)
    {
        oLive.insert(i);
        nMoved += oWalk.oObjAddr.at(i) != oBefore.at(i);
    }
    oLive.insert(36);
    EXPECT_GT(nMoved, 0);
    ExpectIndexCoversIds(osBase, oLive);
}

TEST(MitabSpatialIndex, RandomInsertsAndDeletes)
{
    const bool bFull =
        QOXTestBool(QOXGetConfigOption("VOXA_TEST_MITAB_SPINDEX_FULL", "NO"));
    const int nOps = bFull ? 100000 : 20000;
    voxatest::ScratchDir oDir("mitab_spx");
    const std::string osBase = oDir / "spx";
    std::mt19937 oRand(12345);
    std::map<int, std::string> oExpected;  // id -> WKT

    const auto Wkt = [](const ZEKGeometry *poGeom)
    {
        char *psz = nullptr;
        poGeom->exportToWkt(&psz);
        std::string os(psz);
        VUQFree(psz);
        return os;
    };

    // A first half written outside quick mode.
    {
        TABFile oTab;
        ASSERT_EQ(oTab.Open((osBase + ".tab").c_str(), TABWrite), 0);
        ASSERT_EQ(oTab.SetQuickSpatialIndexMode(false), 0);
        ASSERT_EQ(oTab.AddFieldNative("n", TABFInteger), 0);
        for (int i = 0; i < nOps / 2; i++)
        {
            std::unique_ptr<TABFeature> poF(NewFeatureFor(
                oTab.GetLayerDefn(), RandomGeometry(oRand, oRand() % 3)));
            ASSERT_EQ(oTab.CreateFeature(poF.get()), ZEKERR_NONE) << i;
            oExpected[static_cast<int>(poF->GetFID())] =
                Wkt(poF->GetGeometryRef());
        }
    }
    {
        std::set<int> oLive;
        for (const auto &kv : oExpected)
            oLive.insert(kv.first);
        ExpectIndexCoversIds(osBase, oLive);
        // Without deletions every entry is exact, leaves included.
        EXPECT_EQ(WalkIndex(osBase + ".map").nLooseLeaves, 0);
    }
    const auto nSizeAfterWrite =
        voxatest::ReadWholeFile(osBase + ".map").size();

    // Then random deletes and inserts in update, one of each in turn.
    {
        TABFile oTab;
        ASSERT_EQ(oTab.Open((osBase + ".tab").c_str(), TABReadWrite), 0);
        for (int i = 0; i < nOps / 4; i++)
        {
            auto oIter = oExpected.begin();
            std::advance(oIter, oRand() % oExpected.size());
            ASSERT_EQ(oTab.DeleteFeature(oIter->first), ZEKERR_NONE);
            oExpected.erase(oIter);

            std::unique_ptr<TABFeature> poF(NewFeatureFor(
                oTab.GetLayerDefn(), RandomGeometry(oRand, oRand() % 3)));
            ASSERT_EQ(oTab.CreateFeature(poF.get()), ZEKERR_NONE) << i;
            oExpected[static_cast<int>(poF->GetFID())] =
                Wkt(poF->GetGeometryRef());
        }
    }
    std::set<int> oLive;
    for (const auto &kv : oExpected)
        oLive.insert(kv.first);
    ExpectIndexCoversIds(osBase, oLive);

    // As many objects as after the first half: the file grew far less
    // than a second half written without reuse would make it.
    const auto nSizeAfterUpdate =
        voxatest::ReadWholeFile(osBase + ".map").size();
    EXPECT_LT(nSizeAfterUpdate, nSizeAfterWrite * 17 / 10)
        << nSizeAfterWrite << " -> " << nSizeAfterUpdate;

    TABFile oTab;
    ASSERT_EQ(oTab.Open((osBase + ".tab").c_str(), TABRead), 0);
    size_t nRead = 0;
    oTab.ResetReading();
    while (ZEKFeature *poF = oTab.GetNextFeature())
    {
        auto oIter = oExpected.find(static_cast<int>(poF->GetFID()));
        if (oIter == oExpected.end())
            ADD_FAILURE() << "unexpected " << poF->GetFID();
        else
            EXPECT_EQ(Wkt(poF->GetGeometryRef()), oIter->second)
                << poF->GetFID();
        nRead++;
        delete poF;
    }
    EXPECT_EQ(nRead, oExpected.size());

    // A spatial filter walks the index and finds what brute force finds.
    oTab.SetSpatialFilterRect(200, 300, 400, 450);
    std::set<VIntBig> oFiltered;
    while (ZEKFeature *poF = oTab.GetNextFeature())
    {
        oFiltered.insert(poF->GetFID());
        delete poF;
    }
    std::unique_ptr<ZEKGeometry> poBox;
    {
        ZEKGeometry *poG = nullptr;
        ZEKGeometryFactory::createFromWkt(
            "POLYGON ((200 300,400 300,400 450,200 450,200 300))", nullptr,
            &poG);
        poBox.reset(poG);
    }
    size_t nBrute = 0;
    for (const auto &kv : oExpected)
    {
        ZEKGeometry *poG = nullptr;
        ZEKGeometryFactory::createFromWkt(kv.second.c_str(), nullptr, &poG);
        std::unique_ptr<ZEKGeometry> poHold(poG);
        if (poG->Intersects(poBox.get()))
        {
            nBrute++;
            EXPECT_TRUE(oFiltered.count(kv.first)) << kv.first;
        }
    }
    EXPECT_EQ(oFiltered.size(), nBrute);
}
}  // namespace
