/*
 * qox_quad_tree.cpp: the region quad tree with overlapping quadrants.
 */
#include "qox_quad_tree.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace
{

struct QuadTreeNode
{
    QOXQuadTreeRect rect;
    int nFeatures;
    int nNumSubNodes;
    void **pahFeatures;
    // One rectangle per element, only in trees without a bounds callback.
    QOXQuadTreeRect *pasBounds;
    QuadTreeNode *apSubNode[4];
    // Allocated slots of the two arrays.
    int nCapacity;
};

}  // namespace

struct _QOXQuadTree
{
    QuadTreeNode *psRoot;
    QOXQuadTreeGetBoundsFunc pfnGetBounds;
    QOXQuadTreeGetBoundsExFunc pfnGetBoundsEx;
    void *pUserData;
    int nFeatures;
    int nMaxDepth;
    int nBucketCapacity;
    double dfSplitRatio;
    bool bForceUseOfSubNodes;
};

namespace
{

constexpr int kMaxAdvisedDepth = 12;

// Runs the body of a flat function; an exception from below (out of memory
// in a container) becomes a reported failure and the neutral value.
template <class R, class F> R QOXQuadTreeFlatCall(R neutral, F &&f) noexcept
{
    try
    {
        return f();
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
    }
    catch (...)
    {
        QOXError(QE_Failure, QOXE_Generic, "Unknown exception");
    }
    return neutral;
}

bool QOXQuadTreeIntersects(const QOXQuadTreeRect &a, const QOXQuadTreeRect &b)
{
    return a.minx <= b.maxx && b.minx <= a.maxx && a.miny <= b.maxy &&
           b.miny <= a.maxy;
}

bool QOXQuadTreeContains(const QOXQuadTreeRect &outer,
                         const QOXQuadTreeRect &inner)
{
    return inner.minx >= outer.minx && inner.maxx <= outer.maxx &&
           inner.miny >= outer.miny && inner.maxy <= outer.maxy;
}

bool QOXQuadTreeRectEquals(const QOXQuadTreeRect &a, const QOXQuadTreeRect &b)
{
    return a.minx == b.minx && a.miny == b.miny && a.maxx == b.maxx &&
           a.maxy == b.maxy;
}

QuadTreeNode *QOXQuadTreeNodeCreate(const QOXQuadTreeRect &rect)
{
    QuadTreeNode *psNode =
        static_cast<QuadTreeNode *>(QOXCalloc(1, sizeof(QuadTreeNode)));
    psNode->rect = rect;
    return psNode;
}

void QOXQuadTreeNodeDestroy(QuadTreeNode *psNode)
{
    for (int i = 0; i < psNode->nNumSubNodes; ++i)
        QOXQuadTreeNodeDestroy(psNode->apSubNode[i]);
    VUQFree(psNode->pahFeatures);
    VUQFree(psNode->pasBounds);
    VUQFree(psNode);
}

bool QOXQuadTreeStoresBounds(const QOXQuadTree *hQuadTree)
{
    return hQuadTree->pfnGetBounds == nullptr &&
           hQuadTree->pfnGetBoundsEx == nullptr;
}

void QOXQuadTreeCallbackBounds(const QOXQuadTree *hQuadTree, const void *hFeature,
                               QOXQuadTreeRect &rect)
{
    if (hQuadTree->pfnGetBoundsEx != nullptr)
        hQuadTree->pfnGetBoundsEx(hFeature, hQuadTree->pUserData, &rect);
    else
        hQuadTree->pfnGetBounds(hFeature, &rect);
}

// Bounds of the i-th element of a node: stored, or from the callback.
QOXQuadTreeRect QOXQuadTreeElementBounds(const QOXQuadTree *hQuadTree,
                                         const QuadTreeNode *psNode, int i)
{
    if (psNode->pasBounds != nullptr)
        return psNode->pasBounds[i];
    QOXQuadTreeRect rect;
    QOXQuadTreeCallbackBounds(hQuadTree, psNode->pahFeatures[i], rect);
    return rect;
}

// Cuts a rectangle across its longer side into two halves that each span
// dfRatio of that side, the first keeping the low edge, the second the high.
void QOXQuadTreeSplitBounds(double dfRatio, const QOXQuadTreeRect &in,
                            QOXQuadTreeRect &out1, QOXQuadTreeRect &out2)
{
    out1 = in;
    out2 = in;
    if (in.maxx - in.minx > in.maxy - in.miny)
    {
        const double dfRange = in.maxx - in.minx;
        out1.maxx = in.minx + dfRange * dfRatio;
        out2.minx = in.maxx - dfRange * dfRatio;
    }
    else
    {
        const double dfRange = in.maxy - in.miny;
        out1.maxy = in.miny + dfRange * dfRatio;
        out2.miny = in.maxy - dfRange * dfRatio;
    }
}

// The four quadrants of a rectangle; false when one of them equals the
// rectangle itself (it is too small to split).
bool QOXQuadTreeQuadrants(double dfRatio, const QOXQuadTreeRect &rect,
                          QOXQuadTreeRect aoQuad[4])
{
    QOXQuadTreeRect half1, half2;
    QOXQuadTreeSplitBounds(dfRatio, rect, half1, half2);
    QOXQuadTreeSplitBounds(dfRatio, half1, aoQuad[0], aoQuad[1]);
    QOXQuadTreeSplitBounds(dfRatio, half2, aoQuad[2], aoQuad[3]);
    for (int i = 0; i < 4; ++i)
    {
        if (QOXQuadTreeRectEquals(aoQuad[i], rect))
            return false;
    }
    return true;
}

bool QOXQuadTreeFitsAnyQuadrant(const QOXQuadTreeRect aoQuad[4],
                                const QOXQuadTreeRect &rect)
{
    for (int i = 0; i < 4; ++i)
    {
        if (QOXQuadTreeContains(aoQuad[i], rect))
            return true;
    }
    return false;
}

void QOXQuadTreeCreateSubNodes(QuadTreeNode *psNode,
                               const QOXQuadTreeRect aoQuad[4])
{
    for (int i = 0; i < 4; ++i)
        psNode->apSubNode[i] = QOXQuadTreeNodeCreate(aoQuad[i]);
    psNode->nNumSubNodes = 4;
}

void QOXQuadTreeNodeStore(const QOXQuadTree *hQuadTree, QuadTreeNode *psNode,
                          void *hFeature, const QOXQuadTreeRect &rect)
{
    if (psNode->nFeatures == psNode->nCapacity)
    {
        // The first element makes room for a full bucket; later ones grow
        // the arrays geometrically.
        const int nNewCapacity =
            psNode->nCapacity == 0
                ? std::max(1, hQuadTree->nBucketCapacity)
                : psNode->nCapacity + std::max(1, psNode->nCapacity / 2);
        psNode->pahFeatures = static_cast<void **>(
            QOXRealloc(psNode->pahFeatures, sizeof(void *) * nNewCapacity));
        if (QOXQuadTreeStoresBounds(hQuadTree))
        {
            psNode->pasBounds = static_cast<QOXQuadTreeRect *>(
                QOXRealloc(psNode->pasBounds,
                           sizeof(QOXQuadTreeRect) * nNewCapacity));
        }
        psNode->nCapacity = nNewCapacity;
    }
    psNode->pahFeatures[psNode->nFeatures] = hFeature;
    if (psNode->pasBounds != nullptr)
        psNode->pasBounds[psNode->nFeatures] = rect;
    psNode->nFeatures++;
}

// Insertion by bucket capacity, from psNode down.
void QOXQuadTreeAddBucket(const QOXQuadTree *hQuadTree, QuadTreeNode *psNode,
                          void *hFeature, const QOXQuadTreeRect &rect)
{
    while (true)
    {
        if (psNode->nNumSubNodes > 0)
        {
            QuadTreeNode *psContaining = nullptr;
            for (int i = 0; i < psNode->nNumSubNodes; ++i)
            {
                if (QOXQuadTreeContains(psNode->apSubNode[i]->rect, rect))
                {
                    psContaining = psNode->apSubNode[i];
                    break;
                }
            }
            if (psContaining != nullptr)
            {
                psNode = psContaining;
                continue;
            }
            if (hQuadTree->bForceUseOfSubNodes)
            {
                int nIntersecting = 0;
                for (int i = 0; i < psNode->nNumSubNodes; ++i)
                {
                    if (QOXQuadTreeIntersects(psNode->apSubNode[i]->rect, rect))
                        ++nIntersecting;
                }
                if (nIntersecting > 0 && nIntersecting < psNode->nNumSubNodes)
                {
                    for (int i = 0; i < psNode->nNumSubNodes; ++i)
                    {
                        const QOXQuadTreeRect &sub = psNode->apSubNode[i]->rect;
                        if (!QOXQuadTreeIntersects(sub, rect))
                            continue;
                        const QOXQuadTreeRect clipped = {
                            std::max(rect.minx, sub.minx),
                            std::max(rect.miny, sub.miny),
                            std::min(rect.maxx, sub.maxx),
                            std::min(rect.maxy, sub.maxy)};
                        QOXQuadTreeAddBucket(hQuadTree, psNode->apSubNode[i],
                                             hFeature, clipped);
                    }
                    return;
                }
            }
            QOXQuadTreeNodeStore(hQuadTree, psNode, hFeature, rect);
            return;
        }

        if (psNode->nFeatures < hQuadTree->nBucketCapacity)
        {
            QOXQuadTreeNodeStore(hQuadTree, psNode, hFeature, rect);
            return;
        }

        QOXQuadTreeRect aoQuad[4];
        if (!QOXQuadTreeQuadrants(hQuadTree->dfSplitRatio, psNode->rect,
                                  aoQuad) ||
            (!hQuadTree->bForceUseOfSubNodes &&
             !QOXQuadTreeFitsAnyQuadrant(aoQuad, rect)))
        {
            QOXQuadTreeNodeStore(hQuadTree, psNode, hFeature, rect);
            return;
        }

        // Split, and spread the elements the node held over the new
        // sub-nodes (those that fit none stay here).
        QOXQuadTreeCreateSubNodes(psNode, aoQuad);
        const int nOldFeatures = psNode->nFeatures;
        void **pahOldFeatures = psNode->pahFeatures;
        QOXQuadTreeRect *pasOldBounds = psNode->pasBounds;
        std::vector<QOXQuadTreeRect> aoOldBounds;
        aoOldBounds.reserve(nOldFeatures);
        for (int i = 0; i < nOldFeatures; ++i)
            aoOldBounds.push_back(QOXQuadTreeElementBounds(hQuadTree, psNode, i));
        psNode->nFeatures = 0;
        psNode->nCapacity = 0;
        psNode->pahFeatures = nullptr;
        psNode->pasBounds = nullptr;
        for (int i = 0; i < nOldFeatures; ++i)
            QOXQuadTreeAddBucket(hQuadTree, psNode, pahOldFeatures[i],
                                 aoOldBounds[i]);
        VUQFree(pahOldFeatures);
        VUQFree(pasOldBounds);
    }
}

// Insertion down to a fixed depth.
void QOXQuadTreeAddFixedDepth(const QOXQuadTree *hQuadTree, void *hFeature,
                              const QOXQuadTreeRect &rect)
{
    QuadTreeNode *psNode = hQuadTree->psRoot;
    int nLevel = hQuadTree->nMaxDepth;
    while (nLevel > 1)
    {
        if (psNode->nNumSubNodes == 0)
        {
            QOXQuadTreeRect aoQuad[4];
            if (!QOXQuadTreeQuadrants(hQuadTree->dfSplitRatio, psNode->rect,
                                      aoQuad) ||
                !QOXQuadTreeFitsAnyQuadrant(aoQuad, rect))
                break;
            QOXQuadTreeCreateSubNodes(psNode, aoQuad);
        }
        QuadTreeNode *psContaining = nullptr;
        for (int i = 0; i < psNode->nNumSubNodes; ++i)
        {
            if (QOXQuadTreeContains(psNode->apSubNode[i]->rect, rect))
            {
                psContaining = psNode->apSubNode[i];
                break;
            }
        }
        if (psContaining == nullptr)
            break;
        psNode = psContaining;
        --nLevel;
    }
    QOXQuadTreeNodeStore(hQuadTree, psNode, hFeature, rect);
}

void QOXQuadTreeInsertInternal(QOXQuadTree *hQuadTree, void *hFeature,
                               const QOXQuadTreeRect &rect)
{
    QOXQuadTreeFlatCall(0, [&]() {
        hQuadTree->nFeatures++;
        if (hQuadTree->nMaxDepth == 0)
            QOXQuadTreeAddBucket(hQuadTree, hQuadTree->psRoot, hFeature, rect);
        else
            QOXQuadTreeAddFixedDepth(hQuadTree, hFeature, rect);
        return 0;
    });
}

bool QOXQuadTreeRemoveInternal(QuadTreeNode *psNode, void *hFeature,
                               const QOXQuadTreeRect &rect)
{
    bool bRemoved = false;
    for (int i = 0; i < psNode->nFeatures; ++i)
    {
        if (psNode->pahFeatures[i] != hFeature)
            continue;
        const int nAfter = psNode->nFeatures - i - 1;
        memmove(psNode->pahFeatures + i, psNode->pahFeatures + i + 1,
                sizeof(void *) * nAfter);
        if (psNode->pasBounds != nullptr)
            memmove(psNode->pasBounds + i, psNode->pasBounds + i + 1,
                    sizeof(QOXQuadTreeRect) * nAfter);
        psNode->nFeatures--;
        bRemoved = true;
        break;
    }
    if (psNode->nFeatures == 0 && psNode->pahFeatures != nullptr)
    {
        VUQFree(psNode->pahFeatures);
        VUQFree(psNode->pasBounds);
        psNode->pahFeatures = nullptr;
        psNode->pasBounds = nullptr;
        psNode->nCapacity = 0;
    }

    for (int i = 0; i < psNode->nNumSubNodes; ++i)
    {
        QuadTreeNode *psSub = psNode->apSubNode[i];
        if (!QOXQuadTreeIntersects(psSub->rect, rect))
            continue;
        if (QOXQuadTreeRemoveInternal(psSub, hFeature, rect))
            bRemoved = true;
        if (psSub->nFeatures == 0 && psSub->nNumSubNodes == 0)
        {
            QOXQuadTreeNodeDestroy(psSub);
            for (int j = i + 1; j < psNode->nNumSubNodes; ++j)
                psNode->apSubNode[j - 1] = psNode->apSubNode[j];
            psNode->nNumSubNodes--;
            psNode->apSubNode[psNode->nNumSubNodes] = nullptr;
            --i;
        }
    }
    return bRemoved;
}

bool QOXQuadTreeForeachInternal(const QuadTreeNode *psNode,
                                QOXQuadTreeForeachFunc pfnForeach,
                                void *pUserData)
{
    for (int i = 0; i < psNode->nNumSubNodes; ++i)
    {
        if (!QOXQuadTreeForeachInternal(psNode->apSubNode[i], pfnForeach,
                                        pUserData))
            return false;
    }
    for (int i = 0; i < psNode->nFeatures; ++i)
    {
        if (!pfnForeach(psNode->pahFeatures[i], pUserData))
            return false;
    }
    return true;
}

void QOXQuadTreeStatsInternal(const QuadTreeNode *psNode, int nDepth,
                              int &nNodeCount, int &nMaxDepth,
                              int &nMaxBucket)
{
    ++nNodeCount;
    nMaxDepth = std::max(nMaxDepth, nDepth);
    nMaxBucket = std::max(nMaxBucket, psNode->nFeatures);
    for (int i = 0; i < psNode->nNumSubNodes; ++i)
        QOXQuadTreeStatsInternal(psNode->apSubNode[i], nDepth + 1, nNodeCount,
                                 nMaxDepth, nMaxBucket);
}

void QOXQuadTreeIndent(int nBlanks)
{
    for (int i = 0; i < nBlanks; ++i)
        putchar(' ');
}

void QOXQuadTreeDumpNode(const QuadTreeNode *psNode, int nLevel,
                         QOXQuadTreeDumpFeatureFunc pfnDumpFeatureFunc,
                         void *pUserData)
{
    if (psNode->nNumSubNodes > 0)
    {
        QOXQuadTreeIndent(2 * nLevel);
        QOXprintf("SubhQuadTrees :\n");
        for (int i = 0; i < psNode->nNumSubNodes; ++i)
        {
            QOXQuadTreeIndent(2 * (nLevel + 1));
            QOXprintf("SubhQuadTree %d :\n", i + 1);
            QOXQuadTreeDumpNode(psNode->apSubNode[i], nLevel + 2,
                                pfnDumpFeatureFunc, pUserData);
        }
    }
    if (psNode->nFeatures > 0)
    {
        QOXQuadTreeIndent(2 * nLevel);
        QOXprintf("Leaves (%d):\n", psNode->nFeatures);
        for (int i = 0; i < psNode->nFeatures; ++i)
        {
            if (pfnDumpFeatureFunc != nullptr)
            {
                pfnDumpFeatureFunc(psNode->pahFeatures[i], nLevel + 2,
                                   pUserData);
            }
            else
            {
                QOXQuadTreeIndent(2 * (nLevel + 1));
                QOXprintf("%p\n", psNode->pahFeatures[i]);
            }
        }
    }
}

QOXQuadTree *QOXQuadTreeCreateInternal(const QOXQuadTreeRect *pGlobalBounds)
{
    QOXQuadTree *hQuadTree =
        static_cast<QOXQuadTree *>(QOXCalloc(1, sizeof(QOXQuadTree)));
    hQuadTree->psRoot = QOXQuadTreeNodeCreate(*pGlobalBounds);
    hQuadTree->nBucketCapacity = 8;
    hQuadTree->dfSplitRatio = 0.55;
    return hQuadTree;
}

}  // namespace

QOXQuadTree *QOXQuadTreeCreate(const QOXQuadTreeRect *pGlobalBounds,
                               QOXQuadTreeGetBoundsFunc pfnGetBounds)
{
    VALIDATE_POINTER1(pGlobalBounds, "QOXQuadTreeCreate", nullptr);
    QOXQuadTree *hQuadTree = QOXQuadTreeCreateInternal(pGlobalBounds);
    hQuadTree->pfnGetBounds = pfnGetBounds;
    return hQuadTree;
}

QOXQuadTree *QOXQuadTreeCreateEx(const QOXQuadTreeRect *pGlobalBounds,
                                 QOXQuadTreeGetBoundsExFunc pfnGetBoundsEx,
                                 void *pUserData)
{
    VALIDATE_POINTER1(pGlobalBounds, "QOXQuadTreeCreateEx", nullptr);
    QOXQuadTree *hQuadTree = QOXQuadTreeCreateInternal(pGlobalBounds);
    hQuadTree->pfnGetBoundsEx = pfnGetBoundsEx;
    hQuadTree->pUserData = pUserData;
    return hQuadTree;
}

void QOXQuadTreeDestroy(QOXQuadTree *hQuadTree)
{
    if (hQuadTree == nullptr)
        return;
    QOXQuadTreeNodeDestroy(hQuadTree->psRoot);
    VUQFree(hQuadTree);
}

void QOXQuadTreeSetBucketCapacity(QOXQuadTree *hQuadTree, int nBucketCapacity)
{
    VALIDATE_POINTER0(hQuadTree, "QOXQuadTreeSetBucketCapacity");
    if (nBucketCapacity > 0)
        hQuadTree->nBucketCapacity = nBucketCapacity;
}

void QOXQuadTreeSetMaxDepth(QOXQuadTree *hQuadTree, int nMaxDepth)
{
    VALIDATE_POINTER0(hQuadTree, "QOXQuadTreeSetMaxDepth");
    hQuadTree->nMaxDepth = nMaxDepth;
}

void QOXQuadTreeForceUseOfSubNodes(QOXQuadTree *hQuadTree)
{
    VALIDATE_POINTER0(hQuadTree, "QOXQuadTreeForceUseOfSubNodes");
    hQuadTree->bForceUseOfSubNodes = true;
}

int QOXQuadTreeGetAdvisedMaxDepth(int nExpectedFeatures)
{
    // Enough levels for about four elements per leaf.
    const int64_t nMaxNodeCount = nExpectedFeatures / 4;
    int nMaxDepth = 0;
    int64_t nMaxNodes = 1;
    while (nMaxNodes < nMaxNodeCount)
    {
        ++nMaxDepth;
        nMaxNodes *= 2;
    }
    QOXDebug("QOXQuadTree", "Estimated spatial index tree depth: %d",
             nMaxDepth);
    if (nMaxDepth > kMaxAdvisedDepth)
    {
        nMaxDepth = kMaxAdvisedDepth;
        QOXDebug("QOXQuadTree",
                 "Falling back to max number of allowed index tree "
                 "levels (%d).",
                 kMaxAdvisedDepth);
    }
    return nMaxDepth;
}

void QOXQuadTreeInsert(QOXQuadTree *hQuadTree, void *hFeature)
{
    VALIDATE_POINTER0(hQuadTree, "QOXQuadTreeInsert");
    if (QOXQuadTreeStoresBounds(hQuadTree))
    {
        QOXError(QE_Failure, QOXE_Generic, "hQuadTree->pfnGetBounds == NULL");
        return;
    }
    QOXQuadTreeRect rect;
    QOXQuadTreeCallbackBounds(hQuadTree, hFeature, rect);
    QOXQuadTreeInsertInternal(hQuadTree, hFeature, rect);
}

void QOXQuadTreeInsertWithBounds(QOXQuadTree *hQuadTree, void *hFeature,
                                 const QOXQuadTreeRect *psRect)
{
    VALIDATE_POINTER0(hQuadTree, "QOXQuadTreeInsertWithBounds");
    VALIDATE_POINTER0(psRect, "QOXQuadTreeInsertWithBounds");
    QOXQuadTreeInsertInternal(hQuadTree, hFeature, *psRect);
}

void QOXQuadTreeRemove(QOXQuadTree *hQuadTree, void *hFeature,
                       const QOXQuadTreeRect *psRect)
{
    VALIDATE_POINTER0(hQuadTree, "QOXQuadTreeRemove");
    QOXQuadTreeRect rect;
    if (psRect != nullptr)
    {
        rect = *psRect;
    }
    else if (QOXQuadTreeStoresBounds(hQuadTree))
    {
        QOXError(QE_Failure, QOXE_Generic, "hQuadTree->pfnGetBounds == NULL");
        return;
    }
    else
    {
        QOXQuadTreeCallbackBounds(hQuadTree, hFeature, rect);
    }
    if (QOXQuadTreeRemoveInternal(hQuadTree->psRoot, hFeature, rect))
        hQuadTree->nFeatures--;
}

void **QOXQuadTreeSearch(const QOXQuadTree *hQuadTree,
                         const QOXQuadTreeRect *pAoi, int *pnFeatureCount)
{
    if (pnFeatureCount != nullptr)
        *pnFeatureCount = 0;
    VALIDATE_POINTER1(hQuadTree, "QOXQuadTreeSearch", nullptr);
    VALIDATE_POINTER1(pAoi, "QOXQuadTreeSearch", nullptr);

    void **ppFeatureList = nullptr;
    int nFeatureCount = 0;
    int nMaxFeatures = 0;

    // Depth first, a node's own elements before its sub-nodes in order.
    const bool bOK = QOXQuadTreeFlatCall(false, [&]() {
        std::vector<const QuadTreeNode *> apoStack{hQuadTree->psRoot};
        while (!apoStack.empty())
        {
            const QuadTreeNode *psNode = apoStack.back();
            apoStack.pop_back();
            if (!QOXQuadTreeIntersects(psNode->rect, *pAoi))
                continue;

            if (nFeatureCount + psNode->nFeatures > nMaxFeatures)
            {
                nMaxFeatures = 2 * (nFeatureCount + psNode->nFeatures) + 20;
                ppFeatureList = static_cast<void **>(
                    QOXRealloc(ppFeatureList, sizeof(void *) * nMaxFeatures));
            }
            for (int i = 0; i < psNode->nFeatures; ++i)
            {
                const QOXQuadTreeRect rect =
                    QOXQuadTreeElementBounds(hQuadTree, psNode, i);
                if (QOXQuadTreeIntersects(rect, *pAoi))
                    ppFeatureList[nFeatureCount++] = psNode->pahFeatures[i];
            }
            for (int i = psNode->nNumSubNodes - 1; i >= 0; --i)
                apoStack.push_back(psNode->apSubNode[i]);
        }
        return true;
    });
    if (!bOK)
    {
        VUQFree(ppFeatureList);
        return nullptr;
    }

    if (pnFeatureCount != nullptr)
        *pnFeatureCount = nFeatureCount;
    return ppFeatureList;
}

int QOXQuadTreeForeach(const QOXQuadTree *hQuadTree,
                       QOXQuadTreeForeachFunc pfnForeach, void *pUserData)
{
    VALIDATE_POINTER1(hQuadTree, "QOXQuadTreeForeach", FALSE);
    VALIDATE_POINTER1(pfnForeach, "QOXQuadTreeForeach", FALSE);
    return QOXQuadTreeForeachInternal(hQuadTree->psRoot, pfnForeach, pUserData)
               ? TRUE
               : FALSE;
}

void QOXQuadTreeDump(const QOXQuadTree *hQuadTree,
                     QOXQuadTreeDumpFeatureFunc pfnDumpFeatureFunc,
                     void *pUserData)
{
    VALIDATE_POINTER0(hQuadTree, "QOXQuadTreeDump");
    QOXQuadTreeDumpNode(hQuadTree->psRoot, 0, pfnDumpFeatureFunc, pUserData);
}

void QOXQuadTreeGetStats(const QOXQuadTree *hQuadTree, int *pnFeatureCount,
                         int *pnNodeCount, int *pnMaxDepth,
                         int *pnMaxBucketCapacity)
{
    VALIDATE_POINTER0(hQuadTree, "QOXQuadTreeGetStats");
    int nNodeCount = 0;
    int nMaxDepth = 0;
    int nMaxBucket = 0;
    QOXQuadTreeStatsInternal(hQuadTree->psRoot, 0, nNodeCount, nMaxDepth,
                             nMaxBucket);
    if (pnFeatureCount != nullptr)
        *pnFeatureCount = hQuadTree->nFeatures;
    if (pnNodeCount != nullptr)
        *pnNodeCount = nNodeCount;
    if (pnMaxDepth != nullptr)
        *pnMaxDepth = std::max(1, nMaxDepth);
    if (pnMaxBucketCapacity != nullptr)
        *pnMaxBucketCapacity = nMaxBucket;
}
