// The quad tree: splitting rules, statistics, removal, walks, the dump
// format, and searches checked against brute force on many rectangles.
#include <gtest/gtest.h>

#include "qox_conv.h"
#include "qox_quad_tree.h"

#include "test_qox_string_helpers.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace
{

using qox_string_test::Reports;

// Elements are indexes into a table of rectangles.
std::vector<QOXQuadTreeRect> g_aoRects;

void *Elt(size_t i)
{
    return reinterpret_cast<void *>(i + 1);
}

size_t Index(const void *elt)
{
    return reinterpret_cast<size_t>(elt) - 1;
}

void GetBounds(const void *elt, QOXQuadTreeRect *pBounds)
{
    *pBounds = g_aoRects[Index(elt)];
}

void GetBoundsEx(const void *elt, void *pUserData, QOXQuadTreeRect *pBounds)
{
    const auto *paoRects = static_cast<const std::vector<QOXQuadTreeRect> *>(pUserData);
    *pBounds = (*paoRects)[Index(elt)];
}

QOXQuadTreeRect Rect(double minx, double miny, double maxx, double maxy)
{
    return QOXQuadTreeRect{minx, miny, maxx, maxy};
}

struct Stats
{
    int nFeatures, nNodes, nDepth, nMaxBucket;
};

Stats GetStats(const QOXQuadTree *hTree)
{
    Stats s{};
    QOXQuadTreeGetStats(hTree, &s.nFeatures, &s.nNodes, &s.nDepth,
                        &s.nMaxBucket);
    return s;
}

std::vector<size_t> Search(const QOXQuadTree *hTree, const QOXQuadTreeRect &r)
{
    int nCount = -1;
    void **papElts = QOXQuadTreeSearch(hTree, &r, &nCount);
    std::vector<size_t> anIdx;
    for (int i = 0; i < nCount; ++i)
        anIdx.push_back(Index(papElts[i]));
    VUQFree(papElts);
    std::sort(anIdx.begin(), anIdx.end());
    return anIdx;
}

bool Intersects(const QOXQuadTreeRect &a, const QOXQuadTreeRect &b)
{
    return a.minx <= b.maxx && b.minx <= a.maxx && a.miny <= b.maxy &&
           b.miny <= a.maxy;
}

TEST(QOXQuadTree, NinePointsSplitTheRootOnce)
{
    const QOXQuadTreeRect sRoot = Rect(0, 0, 100, 100);
    QOXQuadTree *hTree = QOXQuadTreeCreate(&sRoot, nullptr);
    const double adfXY[9][2] = {{10, 10}, {90, 90}, {10, 90}, {90, 10}, {20, 20},
                                {80, 80}, {20, 80}, {80, 20}, {30, 30}};
    for (size_t i = 0; i < 8; ++i)
    {
        const QOXQuadTreeRect r = Rect(adfXY[i][0], adfXY[i][1], adfXY[i][0], adfXY[i][1]);
        QOXQuadTreeInsertWithBounds(hTree, Elt(i), &r);
    }
    Stats s = GetStats(hTree);
    EXPECT_EQ(s.nNodes, 1);
    EXPECT_EQ(s.nDepth, 1);  // a lone root still reports 1
    EXPECT_EQ(s.nMaxBucket, 8);

    const QOXQuadTreeRect r = Rect(adfXY[8][0], adfXY[8][1], adfXY[8][0], adfXY[8][1]);
    QOXQuadTreeInsertWithBounds(hTree, Elt(8), &r);
    s = GetStats(hTree);
    EXPECT_EQ(s.nFeatures, 9);
    EXPECT_EQ(s.nNodes, 5);
    EXPECT_EQ(s.nDepth, 1);
    EXPECT_LT(s.nMaxBucket, 8);

    EXPECT_EQ(Search(hTree, Rect(0, 0, 25, 25)), (std::vector<size_t>{0, 4}));
    EXPECT_EQ(Search(hTree, Rect(0, 0, 100, 100)).size(), 9U);
    // Closed rectangles: touching counts.
    EXPECT_EQ(Search(hTree, Rect(30, 30, 40, 40)), (std::vector<size_t>{8}));
    QOXQuadTreeDestroy(hTree);
}

TEST(QOXQuadTree, CoveringElementStaysInRoot)
{
    for (const int nMaxDepth : {0, 5})
    {
        const QOXQuadTreeRect sRoot = Rect(0, 0, 100, 100);
        QOXQuadTree *hTree = QOXQuadTreeCreate(&sRoot, nullptr);
        QOXQuadTreeSetMaxDepth(hTree, nMaxDepth);
        QOXQuadTreeSetBucketCapacity(hTree, 1);
        for (size_t i = 0; i < 5; ++i)
            QOXQuadTreeInsertWithBounds(hTree, Elt(i), &sRoot);
        const Stats s = GetStats(hTree);
        EXPECT_EQ(s.nNodes, 1) << nMaxDepth;
        EXPECT_EQ(s.nMaxBucket, 5);
        QOXQuadTreeDestroy(hTree);
    }
}

TEST(QOXQuadTree, DegenerateRootNeverSplits)
{
    const QOXQuadTreeRect sRoot = Rect(5, 5, 5, 5);
    QOXQuadTree *hTree = QOXQuadTreeCreate(&sRoot, nullptr);
    QOXQuadTreeSetBucketCapacity(hTree, 2);
    for (size_t i = 0; i < 20; ++i)
        QOXQuadTreeInsertWithBounds(hTree, Elt(i), &sRoot);
    const Stats s = GetStats(hTree);
    EXPECT_EQ(s.nNodes, 1);
    EXPECT_EQ(s.nMaxBucket, 20);
    EXPECT_EQ(Search(hTree, sRoot).size(), 20U);
    QOXQuadTreeDestroy(hTree);
}

// Identical points pile up until the nodes around them are too small to
// split; this must end.
TEST(QOXQuadTree, IdenticalPointsTerminate)
{
    const QOXQuadTreeRect sRoot = Rect(0, 0, 1, 1);
    QOXQuadTree *hTree = QOXQuadTreeCreate(&sRoot, nullptr);
    const QOXQuadTreeRect r = Rect(0.3, 0.3, 0.3, 0.3);
    for (size_t i = 0; i < 50; ++i)
        QOXQuadTreeInsertWithBounds(hTree, Elt(i), &r);
    EXPECT_EQ(Search(hTree, r).size(), 50U);
    QOXQuadTreeDestroy(hTree);
}

TEST(QOXQuadTree, AdvisedMaxDepth)
{
    const struct
    {
        int nCount;
        int nDepth;
    } asCases[] = {{0, 0}, {7, 0}, {8, 1}, {11, 1}, {12, 2}, {16, 2}, {17, 2}, {20, 3},
                   {8192, 11}, {16384, 12}, {1000000000, 12}};
    for (const auto &sCase : asCases)
        EXPECT_EQ(QOXQuadTreeGetAdvisedMaxDepth(sCase.nCount), sCase.nDepth)
            << sCase.nCount;

    Reports oReports;
    QOXQuadTreeGetAdvisedMaxDepth(1000000000);
    EXPECT_EQ(oReports.Count(QE_Debug, "Estimated spatial index tree depth: 28"), 1);
    EXPECT_EQ(oReports.Count(
                  QE_Debug,
                  "Falling back to max number of allowed index tree levels (12)."),
              1);
}

TEST(QOXQuadTree, InsertAndRemoveNeedBounds)
{
    Reports oReports;
    const QOXQuadTreeRect sRoot = Rect(0, 0, 10, 10);
    QOXQuadTree *hTree = QOXQuadTreeCreate(&sRoot, nullptr);
    QOXQuadTreeInsert(hTree, Elt(0));
    EXPECT_EQ(oReports.Count(QE_Failure, "hQuadTree->pfnGetBounds == NULL"), 1);
    EXPECT_EQ(GetStats(hTree).nFeatures, 0);
    QOXQuadTreeRemove(hTree, Elt(0), nullptr);
    EXPECT_EQ(oReports.Count(QE_Failure, "hQuadTree->pfnGetBounds == NULL"), 2);

    int nCount = -1;
    const QOXQuadTreeRect sAll = Rect(-1e9, -1e9, 1e9, 1e9);
    void **papElts = QOXQuadTreeSearch(hTree, &sAll, &nCount);
    EXPECT_EQ(nCount, 0);
    VUQFree(papElts);
    QOXQuadTreeDestroy(hTree);
}

TEST(QOXQuadTree, RemoveFreesEmptyNodes)
{
    g_aoRects.clear();
    for (int i = 0; i < 40; ++i)
        g_aoRects.push_back(Rect(i * 2.5, i * 2.5, i * 2.5 + 1, i * 2.5 + 1));
    const QOXQuadTreeRect sRoot = Rect(0, 0, 100, 100);
    QOXQuadTree *hTree = QOXQuadTreeCreate(&sRoot, GetBounds);
    for (size_t i = 0; i < g_aoRects.size(); ++i)
        QOXQuadTreeInsert(hTree, Elt(i));
    const int nNodesBefore = GetStats(hTree).nNodes;
    EXPECT_GT(nNodesBefore, 5);

    // Not in the tree: nothing changes.
    QOXQuadTreeRemove(hTree, Elt(999), &sRoot);
    EXPECT_EQ(GetStats(hTree).nFeatures, 40);

    for (size_t i = 0; i < g_aoRects.size(); i += 2)
        QOXQuadTreeRemove(hTree, Elt(i), nullptr);
    EXPECT_EQ(GetStats(hTree).nFeatures, 20);
    std::vector<size_t> anOdd;
    for (size_t i = 1; i < g_aoRects.size(); i += 2)
        anOdd.push_back(i);
    EXPECT_EQ(Search(hTree, sRoot), anOdd);

    for (size_t i = 1; i < g_aoRects.size(); i += 2)
        QOXQuadTreeRemove(hTree, Elt(i), &g_aoRects[i]);
    const Stats s = GetStats(hTree);
    EXPECT_EQ(s.nFeatures, 0);
    EXPECT_EQ(s.nNodes, 1);
    EXPECT_TRUE(Search(hTree, sRoot).empty());

    // The emptied tree takes new elements again.
    for (size_t i = 0; i < g_aoRects.size(); ++i)
        QOXQuadTreeInsert(hTree, Elt(i));
    EXPECT_EQ(Search(hTree, sRoot).size(), 40U);
    QOXQuadTreeDestroy(hTree);
}

// In fixed-depth mode a split makes four children even where only one
// receives the element: the empty siblings count as nodes, are dumped, and
// go away only when a removal visits them.
TEST(QOXQuadTree, FixedDepthEmptySiblings)
{
    const QOXQuadTreeRect sRoot = Rect(0, 0, 100, 100);
    QOXQuadTree *hTree = QOXQuadTreeCreate(&sRoot, nullptr);
    QOXQuadTreeSetMaxDepth(hTree, 3);
    const QOXQuadTreeRect sPoint = Rect(1, 1, 1, 1);
    QOXQuadTreeInsertWithBounds(hTree, Elt(0), &sPoint);
    Stats s = GetStats(hTree);
    EXPECT_EQ(s.nNodes, 9);
    EXPECT_EQ(s.nDepth, 2);
    EXPECT_EQ(s.nMaxBucket, 1);

    testing::internal::CaptureStdout();
    QOXQuadTreeDump(hTree, nullptr, nullptr);
    fflush(stdout);
    const std::string osDump = testing::internal::GetCapturedStdout();
    size_t nHeaders = 0;
    for (size_t nPos = osDump.find("SubhQuadTree "); nPos != std::string::npos;
         nPos = osDump.find("SubhQuadTree ", nPos + 1))
        ++nHeaders;
    EXPECT_EQ(nHeaders, 8U) << osDump;
    EXPECT_NE(osDump.find("      SubhQuadTree 4 :\n"), std::string::npos)
        << osDump;
    EXPECT_EQ(Search(hTree, sRoot), (std::vector<size_t>{0}));

    // Only the branch the point's bounds meet is visited: the leaf that
    // held it goes, its three siblings stay.
    QOXQuadTreeRemove(hTree, Elt(0), &sPoint);
    s = GetStats(hTree);
    EXPECT_EQ(s.nFeatures, 0);
    EXPECT_EQ(s.nNodes, 8);

    // A removal over the whole root visits, and frees, every empty node.
    QOXQuadTreeRemove(hTree, Elt(0), &sRoot);
    EXPECT_EQ(GetStats(hTree).nNodes, 1);
    QOXQuadTreeDestroy(hTree);
}

int CountingWalker(void *elt, void *pUserData)
{
    auto *panSeen = static_cast<std::vector<size_t> *>(pUserData);
    panSeen->push_back(Index(elt));
    return panSeen->size() < 3 ? TRUE : FALSE;
}

int CollectingWalker(void *elt, void *pUserData)
{
    static_cast<std::vector<size_t> *>(pUserData)->push_back(Index(elt));
    return TRUE;
}

TEST(QOXQuadTree, ForeachVisitsSubNodesFirst)
{
    const QOXQuadTreeRect sRoot = Rect(0, 0, 100, 100);
    QOXQuadTree *hTree = QOXQuadTreeCreate(&sRoot, nullptr);
    QOXQuadTreeSetBucketCapacity(hTree, 2);
    // Element 0 spans the whole root and stays there; 1 to 3 go down.
    QOXQuadTreeInsertWithBounds(hTree, Elt(0), &sRoot);
    const QOXQuadTreeRect r1 = Rect(1, 1, 2, 2), r2 = Rect(98, 98, 99, 99),
                          r3 = Rect(1, 98, 2, 99);
    QOXQuadTreeInsertWithBounds(hTree, Elt(1), &r1);
    QOXQuadTreeInsertWithBounds(hTree, Elt(2), &r2);
    QOXQuadTreeInsertWithBounds(hTree, Elt(3), &r3);

    std::vector<size_t> anAll;
    EXPECT_TRUE(QOXQuadTreeForeach(hTree, CollectingWalker, &anAll));
    ASSERT_EQ(anAll.size(), 4U);
    EXPECT_EQ(anAll.back(), 0U);

    std::vector<size_t> anStopped;
    EXPECT_FALSE(QOXQuadTreeForeach(hTree, CountingWalker, &anStopped));
    EXPECT_EQ(anStopped.size(), 3U);
    QOXQuadTreeDestroy(hTree);
}

void DumpElement(const void *elt, int nIndentLevel, void *)
{
    QOXprintf("%*s#%d\n", 2 * nIndentLevel, "", static_cast<int>(Index(elt)));
}

TEST(QOXQuadTree, DumpFormat)
{
    const QOXQuadTreeRect sRoot = Rect(0, 0, 100, 100);
    QOXQuadTree *hTree = QOXQuadTreeCreate(&sRoot, nullptr);
    QOXQuadTreeSetBucketCapacity(hTree, 1);
    QOXQuadTreeInsertWithBounds(hTree, Elt(0), &sRoot);
    const QOXQuadTreeRect r1 = Rect(1, 1, 2, 2);
    QOXQuadTreeInsertWithBounds(hTree, Elt(1), &r1);

    testing::internal::CaptureStdout();
    QOXQuadTreeDump(hTree, DumpElement, nullptr);
    fflush(stdout);
    const std::string osDump = testing::internal::GetCapturedStdout();
    // The root split when element 1 came; element 0 fits no quadrant. The
    // first quadrant (low x, low y) took element 1, the others are empty.
    EXPECT_EQ(osDump, "SubhQuadTrees :\n"
                      "  SubhQuadTree 1 :\n"
                      "    Leaves (1):\n"
                      "        #1\n"
                      "  SubhQuadTree 2 :\n"
                      "  SubhQuadTree 3 :\n"
                      "  SubhQuadTree 4 :\n"
                      "Leaves (1):\n"
                      "    #0\n");

    testing::internal::CaptureStdout();
    QOXQuadTreeDump(hTree, nullptr, nullptr);
    fflush(stdout);
    const std::string osRaw = testing::internal::GetCapturedStdout();
    EXPECT_NE(osRaw.find("\n      0x"), std::string::npos) << osRaw;
    EXPECT_NE(osRaw.find("Leaves (1):\n  0x"), std::string::npos) << osRaw;
    QOXQuadTreeDestroy(hTree);
}

/* ------------------------------------------------------------------------ */
/*      Brute force                                                         */
/* ------------------------------------------------------------------------ */

enum class Mode
{
    Bucket,
    BucketCallbackEx,
    FixedDepth,
    Forced
};

// 10^5 random rectangles (mostly small, a few large, some outside the
// root), searched with random windows and compared with a linear scan;
// then half of them removed and compared again.
void CheckAgainstBruteForce(Mode eMode)
{
    std::mt19937 oRng(77 + static_cast<int>(eMode));
    std::uniform_real_distribution<double> oPos(0, 1000);
    std::uniform_real_distribution<double> oSmall(0, 5);
    std::uniform_real_distribution<double> oLarge(0, 300);

    constexpr size_t nItems = 100000;
    std::vector<QOXQuadTreeRect> aoRects;
    aoRects.reserve(nItems);
    for (size_t i = 0; i < nItems; ++i)
    {
        const double x = oPos(oRng) - 20, y = oPos(oRng) - 20;
        const bool bLarge = i % 100 == 0;
        const double w = bLarge ? oLarge(oRng) : oSmall(oRng);
        const double h = bLarge ? oLarge(oRng) : oSmall(oRng);
        aoRects.push_back(Rect(x, y, x + w, y + h));
    }

    const QOXQuadTreeRect sRoot = Rect(0, 0, 1000, 1000);
    QOXQuadTree *hTree = eMode == Mode::BucketCallbackEx
                             ? QOXQuadTreeCreateEx(&sRoot, GetBoundsEx, &aoRects)
                             : QOXQuadTreeCreate(&sRoot, nullptr);
    if (eMode == Mode::FixedDepth)
        QOXQuadTreeSetMaxDepth(hTree, QOXQuadTreeGetAdvisedMaxDepth(nItems));
    if (eMode == Mode::Forced)
        QOXQuadTreeForceUseOfSubNodes(hTree);
    for (size_t i = 0; i < nItems; ++i)
    {
        if (eMode == Mode::BucketCallbackEx)
            QOXQuadTreeInsert(hTree, Elt(i));
        else
            QOXQuadTreeInsertWithBounds(hTree, Elt(i), &aoRects[i]);
    }
    ASSERT_EQ(GetStats(hTree).nFeatures, static_cast<int>(nItems));

    std::vector<bool> abPresent(nItems, true);
    auto Check = [&](int nQueries) {
        for (int q = 0; q < nQueries; ++q)
        {
            // Queries lie inside the root: an element outside the root is
            // found only through a node that meets the query.
            const double x = oPos(oRng), y = oPos(oRng);
            const double w = (q % 10 == 0) ? oLarge(oRng) : oSmall(oRng) * 10;
            const QOXQuadTreeRect sQuery =
                Rect(x, y, std::min(1000.0, x + w), std::min(1000.0, y + w));
            std::vector<size_t> anExpected;
            for (size_t i = 0; i < nItems; ++i)
            {
                if (abPresent[i] && Intersects(aoRects[i], sQuery))
                    anExpected.push_back(i);
            }
            std::vector<size_t> anGot = Search(hTree, sQuery);
            if (eMode == Mode::Forced)
            {
                // Clipped copies may come back more than once.
                anGot.erase(std::unique(anGot.begin(), anGot.end()), anGot.end());
            }
            ASSERT_EQ(anGot, anExpected) << "query " << q;
        }
    };
    Check(150);

    for (size_t i = 0; i < nItems; i += 2)
    {
        QOXQuadTreeRemove(hTree, Elt(i), &aoRects[i]);
        abPresent[i] = false;
    }
    EXPECT_EQ(GetStats(hTree).nFeatures, static_cast<int>(nItems / 2));
    Check(50);
    QOXQuadTreeDestroy(hTree);
}

// A tree filled while empty is built at its first read, in one pass; it
// must be the tree that inserting the elements one by one makes (the same
// nodes, the same elements in the same order), in every mode. The second
// tree is read after its first element, so that the others go in one by one.
TEST(QOXQuadTree, BuiltAtFirstReadLikeOneByOne)
{
    std::mt19937 oRng(5);
    std::uniform_real_distribution<double> oPos(-50, 1050);
    std::uniform_real_distribution<double> oSize(0, 40);
    std::vector<QOXQuadTreeRect> aoRects;
    for (int i = 0; i < 20000; ++i)
    {
        // Some repeated points, which split down to degenerate quadrants.
        if (i % 50 == 0)
        {
            aoRects.push_back(Rect(333, 333, 333, 333));
            continue;
        }
        const double x = oPos(oRng), y = oPos(oRng);
        const double w = i % 7 == 0 ? oSize(oRng) * 10 : oSize(oRng) / 10;
        aoRects.push_back(Rect(x, y, x + w, y + w));
    }
    const QOXQuadTreeRect sRoot = Rect(0, 0, 1000, 1000);

    for (const Mode eMode :
         {Mode::Bucket, Mode::BucketCallbackEx, Mode::FixedDepth, Mode::Forced})
    {
        std::string aosDump[2];
        std::vector<size_t> anFound[2];
        for (int iTree = 0; iTree < 2; ++iTree)
        {
            QOXQuadTree *hTree =
                eMode == Mode::BucketCallbackEx
                    ? QOXQuadTreeCreateEx(&sRoot, GetBoundsEx, &aoRects)
                    : QOXQuadTreeCreate(&sRoot, nullptr);
            if (eMode == Mode::FixedDepth)
                QOXQuadTreeSetMaxDepth(hTree, 9);
            if (eMode == Mode::Forced)
                QOXQuadTreeForceUseOfSubNodes(hTree);
            QOXQuadTreeSetBucketCapacity(hTree, 5);
            for (size_t i = 0; i < aoRects.size(); ++i)
            {
                if (eMode == Mode::BucketCallbackEx)
                    QOXQuadTreeInsert(hTree, Elt(i));
                else
                    QOXQuadTreeInsertWithBounds(hTree, Elt(i), &aoRects[i]);
                if (iTree == 1 && i == 0)
                {
                    EXPECT_EQ(GetStats(hTree).nFeatures, 1);
                }
            }
            const QOXQuadTreeRect sQuery = Rect(300, 300, 420, 380);
            int nCount = 0;
            void **papElts = QOXQuadTreeSearch(hTree, &sQuery, &nCount);
            for (int i = 0; i < nCount; ++i)
                anFound[iTree].push_back(Index(papElts[i]));
            VUQFree(papElts);

            testing::internal::CaptureStdout();
            QOXQuadTreeDump(hTree, DumpElement, nullptr);
            fflush(stdout);
            aosDump[iTree] = testing::internal::GetCapturedStdout();
            EXPECT_EQ(GetStats(hTree).nFeatures,
                      static_cast<int>(aoRects.size()));
            QOXQuadTreeDestroy(hTree);
        }
        const int nMode = static_cast<int>(eMode);
        EXPECT_FALSE(anFound[0].empty()) << nMode;
        EXPECT_EQ(anFound[0], anFound[1]) << nMode;
        EXPECT_GT(aosDump[0].size(), 100000U) << nMode;
        EXPECT_TRUE(aosDump[0] == aosDump[1]) << nMode;
    }
}

// The element arrays of a tree built at its first read live in the buffer
// the elements waited in: an array too large for the node arena (thousands
// of elements covering the root) must survive growing, emptying, and the
// tree being filled and built again, in both kinds of tree.
TEST(QOXQuadTree, BuiltArraysGrowAndEmpty)
{
    g_aoRects.clear();
    const QOXQuadTreeRect sRoot = Rect(0, 0, 100, 100);
    constexpr size_t nCovering = 2500;
    for (size_t i = 0; i < nCovering; ++i)
        g_aoRects.push_back(sRoot);
    for (int i = 0; i < 50; ++i)
        g_aoRects.push_back(Rect(i * 2, i * 2, i * 2 + 1, i * 2 + 1));
    const size_t nAll = g_aoRects.size();
    std::vector<size_t> anAll(nAll);
    for (size_t i = 0; i < nAll; ++i)
        anAll[i] = i;

    for (const bool bCallback : {false, true})
    {
        QOXQuadTree *hTree =
            QOXQuadTreeCreate(&sRoot, bCallback ? GetBounds : nullptr);
        for (int iRound = 0; iRound < 2; ++iRound)
        {
            for (size_t i = 0; i < nAll; ++i)
                QOXQuadTreeInsertWithBounds(hTree, Elt(i), &g_aoRects[i]);
            EXPECT_EQ(Search(hTree, sRoot), anAll) << bCallback;
            EXPECT_EQ(GetStats(hTree).nMaxBucket, static_cast<int>(nCovering));

            // One more covering element grows the root's array: the old one
            // stays in the buffer.
            g_aoRects.push_back(sRoot);
            QOXQuadTreeInsertWithBounds(hTree, Elt(nAll), &sRoot);
            // Off the diagonal of the small ones.
            EXPECT_EQ(Search(hTree, Rect(10, 90, 10, 90)).size(), nCovering + 1);
            QOXQuadTreeRemove(hTree, Elt(nAll), &sRoot);
            g_aoRects.pop_back();

            // Emptied one element at a time; the small ones are still found.
            for (size_t i = 0; i < nCovering; ++i)
                QOXQuadTreeRemove(hTree, Elt(i), &sRoot);
            EXPECT_EQ(Search(hTree, sRoot),
                      std::vector<size_t>(anAll.begin() + nCovering, anAll.end()));
            for (size_t i = nCovering; i < nAll; ++i)
                QOXQuadTreeRemove(hTree, Elt(i), &g_aoRects[i]);
            const Stats s = GetStats(hTree);
            EXPECT_EQ(s.nFeatures, 0);
            EXPECT_EQ(s.nNodes, 1);
        }
        QOXQuadTreeDestroy(hTree);
    }
}

TEST(QOXQuadTree, BruteForceBucketMode)
{
    CheckAgainstBruteForce(Mode::Bucket);
}

TEST(QOXQuadTree, BruteForceCallbackEx)
{
    CheckAgainstBruteForce(Mode::BucketCallbackEx);
}

TEST(QOXQuadTree, BruteForceFixedDepth)
{
    CheckAgainstBruteForce(Mode::FixedDepth);
}

TEST(QOXQuadTree, BruteForceForcedSubNodes)
{
    CheckAgainstBruteForce(Mode::Forced);
}

}  // namespace
