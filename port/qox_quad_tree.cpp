/*
 * qox_quad_tree.cpp: the region quad tree with overlapping quadrants.
 */
#include "qox_quad_tree.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <new>
#include <mutex>
#include <vector>

namespace
{

// The descent of an insertion reads a node's rectangle and sub-node
// pointers only: the rectangles of the sub-nodes are the quadrants of the
// node's, computed again rather than read from the sub-nodes (a cache miss
// each).
struct QuadTreeNode
{
    QOXQuadTreeRect rect;
    int nNumSubNodes;
    int nFeatures;
    QuadTreeNode *apSubNode[4];
    // One allocation holds both arrays: the elements, then (only in trees
    // without a bounds callback) one rectangle per element.
    void **pahFeatures;
    QOXQuadTreeRect *pasBounds;
    // Allocated slots of the two arrays.
    int nCapacity;
    // Which quadrant each sub-node covers (a removal closes the gaps).
    uint8_t anSubQuadrant[4];
};

// Asks for the whole of a node the descent goes to at once, rather than
// waiting for one cache line after the other.
inline void QOXQuadTreePrefetchNode(const QuadTreeNode *psNode)
{
#if defined(__GNUC__) || defined(__clang__)
    const char *p = reinterpret_cast<const char *>(psNode);
    for (size_t nOff = 0; nOff < sizeof(QuadTreeNode); nOff += 64)
        __builtin_prefetch(p + nOff);
#else
    (void)psNode;
#endif
}

// Nodes come from chunks that the tree owns, not one allocation each: a
// million elements make a few hundred thousand nodes.
constexpr int kNodesPerChunk = 256;

struct QuadTreeNodeChunk
{
    QuadTreeNodeChunk *psNext;
    QuadTreeNode asNodes[kNodesPerChunk];
};

// The element arrays of the nodes are cut from chunks as well, and those
// given back (grown, split or emptied nodes) wait, by size, for the next
// request of their size. Larger arrays go to the heap.
constexpr size_t kArrayChunkBytes = 256 * 1024;
constexpr size_t kMaxArenaArrayBytes = 16 * 1024;
constexpr int kArraySizeClasses = 32;

struct QuadTreeArrayChunk
{
    QuadTreeArrayChunk *psNext;
};

struct QuadTreeFreeArrays
{
    size_t nBytes;
    void *pHead;  // each free array starts with the next one's address
};

struct QuadTreeItem
{
    void *hFeature;
    QOXQuadTreeRect rect;
};

}  // namespace

struct _QOXQuadTree
{
    QuadTreeNode *psRoot = nullptr;
    QOXQuadTreeGetBoundsFunc pfnGetBounds = nullptr;
    QOXQuadTreeGetBoundsExFunc pfnGetBoundsEx = nullptr;
    void *pUserData = nullptr;
    int nFeatures = 0;
    int nMaxDepth = 0;
    int nBucketCapacity = 8;
    double dfSplitRatio = 0.55;
    bool bForceUseOfSubNodes = false;
    QuadTreeNodeChunk *psChunks = nullptr;  // the newest first
    int nChunkNodesUsed = 0;                // in the newest chunk
    QuadTreeNode *psFreeNodes = nullptr;  // removed nodes, linked by apSubNode[0]
    QuadTreeArrayChunk *psArrayChunks = nullptr;  // the newest first
    size_t nArrayChunkUsed = 0;  // bytes used in the newest chunk
    QuadTreeFreeArrays asFreeArrays[kArraySizeClasses] = {};
    int nFreeArrayClasses = 0;

    // Elements inserted into an empty tree wait here, in insertion order,
    // until the tree is first read: one pass that partitions them level by
    // level builds the very tree that inserting them one by one would,
    // without a cache miss per level per element. The readers are const,
    // hence the lock around the build.
    QuadTreeItem *pasPending = nullptr;
    size_t nPending = 0;
    size_t nPendingCapacity = 0;
    std::atomic<bool> bHasPending{false};
    std::mutex oBuildMutex{};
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

QuadTreeNode *QOXQuadTreeNodeCreate(QOXQuadTree *hQuadTree,
                                    const QOXQuadTreeRect &rect)
{
    QuadTreeNode *psNode = hQuadTree->psFreeNodes;
    if (psNode != nullptr)
    {
        hQuadTree->psFreeNodes = psNode->apSubNode[0];
    }
    else
    {
        if (hQuadTree->psChunks == nullptr ||
            hQuadTree->nChunkNodesUsed == kNodesPerChunk)
        {
            auto psChunk = static_cast<QuadTreeNodeChunk *>(
                QOXMalloc(sizeof(QuadTreeNodeChunk)));
            psChunk->psNext = hQuadTree->psChunks;
            hQuadTree->psChunks = psChunk;
            hQuadTree->nChunkNodesUsed = 0;
        }
        psNode = &hQuadTree->psChunks->asNodes[hQuadTree->nChunkNodesUsed++];
    }
    memset(psNode, 0, sizeof(QuadTreeNode));
    psNode->rect = rect;
    return psNode;
}

bool QOXQuadTreeStoresBounds(const QOXQuadTree *hQuadTree)
{
    return hQuadTree->pfnGetBounds == nullptr &&
           hQuadTree->pfnGetBoundsEx == nullptr;
}

size_t QOXQuadTreeArrayBytes(const QOXQuadTree *hQuadTree, int nCapacity)
{
    return (sizeof(void *) +
            (QOXQuadTreeStoresBounds(hQuadTree) ? sizeof(QOXQuadTreeRect)
                                                : 0)) *
           static_cast<size_t>(nCapacity);
}

QuadTreeFreeArrays *QOXQuadTreeFreeArraysOfSize(QOXQuadTree *hQuadTree,
                                                size_t nBytes)
{
    for (int i = 0; i < hQuadTree->nFreeArrayClasses; ++i)
    {
        if (hQuadTree->asFreeArrays[i].nBytes == nBytes)
            return &hQuadTree->asFreeArrays[i];
    }
    return nullptr;
}

void *QOXQuadTreeAllocArray(QOXQuadTree *hQuadTree, size_t nBytes)
{
    if (nBytes > kMaxArenaArrayBytes)
        return QOXMalloc(nBytes);
    QuadTreeFreeArrays *psFree = QOXQuadTreeFreeArraysOfSize(hQuadTree, nBytes);
    if (psFree != nullptr && psFree->pHead != nullptr)
    {
        void *pArray = psFree->pHead;
        memcpy(&psFree->pHead, pArray, sizeof(void *));
        return pArray;
    }
    if (hQuadTree->psArrayChunks == nullptr ||
        hQuadTree->nArrayChunkUsed + nBytes > kArrayChunkBytes)
    {
        auto psChunk = static_cast<QuadTreeArrayChunk *>(QOXMalloc(
            sizeof(QuadTreeArrayChunk) + kArrayChunkBytes));
        if (psChunk == nullptr)
            return nullptr;
        psChunk->psNext = hQuadTree->psArrayChunks;
        hQuadTree->psArrayChunks = psChunk;
        hQuadTree->nArrayChunkUsed = 0;
    }
    void *pArray = reinterpret_cast<uint8_t *>(hQuadTree->psArrayChunks + 1) +
                   hQuadTree->nArrayChunkUsed;
    hQuadTree->nArrayChunkUsed += nBytes;
    return pArray;
}

void QOXQuadTreeFreeArray(QOXQuadTree *hQuadTree, void *pArray, size_t nBytes)
{
    if (pArray == nullptr)
        return;
    if (nBytes > kMaxArenaArrayBytes)
    {
        VUQFree(pArray);
        return;
    }
    QuadTreeFreeArrays *psFree = QOXQuadTreeFreeArraysOfSize(hQuadTree, nBytes);
    if (psFree == nullptr)
    {
        // Beyond the classes kept, the array stays unused in its chunk
        // until the tree goes.
        if (hQuadTree->nFreeArrayClasses == kArraySizeClasses)
            return;
        psFree = &hQuadTree->asFreeArrays[hQuadTree->nFreeArrayClasses++];
        psFree->nBytes = nBytes;
        psFree->pHead = nullptr;
    }
    memcpy(pArray, &psFree->pHead, sizeof(void *));
    psFree->pHead = pArray;
}

// Frees what the node and its sub-nodes hold and gives the nodes back to
// the tree.
void QOXQuadTreeNodeDestroy(QOXQuadTree *hQuadTree, QuadTreeNode *psNode)
{
    for (int i = 0; i < psNode->nNumSubNodes; ++i)
    {
        if (psNode->apSubNode[i] != nullptr)
            QOXQuadTreeNodeDestroy(hQuadTree, psNode->apSubNode[i]);
    }
    QOXQuadTreeFreeArray(hQuadTree, psNode->pahFeatures,
                         QOXQuadTreeArrayBytes(hQuadTree, psNode->nCapacity));
    psNode->apSubNode[0] = hQuadTree->psFreeNodes;
    hQuadTree->psFreeNodes = psNode;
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

// The four quadrants of a rectangle, as its sub-nodes get them.
inline void QOXQuadTreeComputeQuadrants(double dfRatio,
                                        const QOXQuadTreeRect &rect,
                                        QOXQuadTreeRect aoQuad[4])
{
    QOXQuadTreeRect half1, half2;
    QOXQuadTreeSplitBounds(dfRatio, rect, half1, half2);
    QOXQuadTreeSplitBounds(dfRatio, half1, aoQuad[0], aoQuad[1]);
    QOXQuadTreeSplitBounds(dfRatio, half2, aoQuad[2], aoQuad[3]);
}

// The four quadrants of a rectangle; false when one of them equals the
// rectangle itself (it is too small to split).
bool QOXQuadTreeQuadrants(double dfRatio, const QOXQuadTreeRect &rect,
                          QOXQuadTreeRect aoQuad[4])
{
    QOXQuadTreeComputeQuadrants(dfRatio, rect, aoQuad);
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

// A split makes four sub-nodes, but one that nothing has reached yet is a
// null pointer standing for an empty leaf over its quadrant: it is made the
// first time an insertion descends into it. Most of the siblings of a deep
// fixed-depth tree stay empty, and never cost memory. Everything that walks
// the tree (removal, statistics, dump) treats a null sub-node as that empty
// leaf.
void QOXQuadTreeCreateSubNodes(QuadTreeNode *psNode)
{
    for (int i = 0; i < 4; ++i)
    {
        psNode->apSubNode[i] = nullptr;
        psNode->anSubQuadrant[i] = static_cast<uint8_t>(i);
    }
    psNode->nNumSubNodes = 4;
}

// The i-th sub-node of psNode, made now if it was still empty; aoQuad are
// the quadrants of psNode.
inline QuadTreeNode *QOXQuadTreeSubNode(QOXQuadTree *hQuadTree,
                                        QuadTreeNode *psNode, int i,
                                        const QOXQuadTreeRect aoQuad[4])
{
    if (psNode->apSubNode[i] == nullptr)
        psNode->apSubNode[i] = QOXQuadTreeNodeCreate(
            hQuadTree, aoQuad[psNode->anSubQuadrant[i]]);
    return psNode->apSubNode[i];
}

void QOXQuadTreeNodeStore(QOXQuadTree *hQuadTree, QuadTreeNode *psNode,
                          void *hFeature, const QOXQuadTreeRect &rect)
{
    if (psNode->nFeatures == psNode->nCapacity)
    {
        // In bucket mode the first element makes room for a full bucket;
        // in fixed-depth mode, where most nodes end up with one or two
        // elements, room for two. Later ones grow the arrays geometrically.
        const int nNewCapacity =
            psNode->nCapacity == 0
                ? (hQuadTree->nMaxDepth > 0
                       ? 2
                       : std::max(1, hQuadTree->nBucketCapacity))
                : psNode->nCapacity + std::max(1, psNode->nCapacity / 2);
        const bool bBounds = QOXQuadTreeStoresBounds(hQuadTree);
        void **pahNew = static_cast<void **>(QOXQuadTreeAllocArray(
            hQuadTree, QOXQuadTreeArrayBytes(hQuadTree, nNewCapacity)));
        QOXQuadTreeRect *pasNewBounds =
            bBounds ? reinterpret_cast<QOXQuadTreeRect *>(pahNew + nNewCapacity)
                    : nullptr;
        if (psNode->nFeatures > 0)
        {
            memcpy(pahNew, psNode->pahFeatures,
                   sizeof(void *) * psNode->nFeatures);
            if (bBounds)
                memcpy(pasNewBounds, psNode->pasBounds,
                       sizeof(QOXQuadTreeRect) * psNode->nFeatures);
        }
        QOXQuadTreeFreeArray(
            hQuadTree, psNode->pahFeatures,
            QOXQuadTreeArrayBytes(hQuadTree, psNode->nCapacity));
        psNode->pahFeatures = pahNew;
        psNode->pasBounds = pasNewBounds;
        psNode->nCapacity = nNewCapacity;
    }
    psNode->pahFeatures[psNode->nFeatures] = hFeature;
    if (psNode->pasBounds != nullptr)
        psNode->pasBounds[psNode->nFeatures] = rect;
    psNode->nFeatures++;
}

// Insertion by bucket capacity, from psNode down.
void QOXQuadTreeAddBucket(QOXQuadTree *hQuadTree, QuadTreeNode *psNode,
                          void *hFeature, const QOXQuadTreeRect &rect)
{
    while (true)
    {
        if (psNode->nNumSubNodes > 0)
        {
            QOXQuadTreeRect aoQuad[4];
            QOXQuadTreeComputeQuadrants(hQuadTree->dfSplitRatio, psNode->rect,
                                        aoQuad);
            QuadTreeNode *psContaining = nullptr;
            for (int i = 0; i < psNode->nNumSubNodes; ++i)
            {
                if (QOXQuadTreeContains(aoQuad[psNode->anSubQuadrant[i]],
                                        rect))
                {
                    psContaining =
                        QOXQuadTreeSubNode(hQuadTree, psNode, i, aoQuad);
                    break;
                }
            }
            if (psContaining != nullptr)
            {
                QOXQuadTreePrefetchNode(psContaining);
                psNode = psContaining;
                continue;
            }
            if (hQuadTree->bForceUseOfSubNodes)
            {
                int nIntersecting = 0;
                for (int i = 0; i < psNode->nNumSubNodes; ++i)
                {
                    if (QOXQuadTreeIntersects(
                            aoQuad[psNode->anSubQuadrant[i]], rect))
                        ++nIntersecting;
                }
                if (nIntersecting > 0 && nIntersecting < psNode->nNumSubNodes)
                {
                    for (int i = 0; i < psNode->nNumSubNodes; ++i)
                    {
                        const QOXQuadTreeRect &sub =
                            aoQuad[psNode->anSubQuadrant[i]];
                        if (!QOXQuadTreeIntersects(sub, rect))
                            continue;
                        const QOXQuadTreeRect clipped = {
                            std::max(rect.minx, sub.minx),
                            std::max(rect.miny, sub.miny),
                            std::min(rect.maxx, sub.maxx),
                            std::min(rect.maxy, sub.maxy)};
                        QOXQuadTreeAddBucket(
                            hQuadTree,
                            QOXQuadTreeSubNode(hQuadTree, psNode, i, aoQuad),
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
        QOXQuadTreeCreateSubNodes(psNode);
        const int nOldFeatures = psNode->nFeatures;
        const int nOldCapacity = psNode->nCapacity;
        void **pahOldFeatures = psNode->pahFeatures;
        // Stored bounds stay in the old allocation until the end; those of
        // a callback are asked for once.
        const QOXQuadTreeRect *pasOldBounds = psNode->pasBounds;
        std::vector<QOXQuadTreeRect> aoOldBounds;
        if (pasOldBounds == nullptr)
        {
            aoOldBounds.reserve(nOldFeatures);
            for (int i = 0; i < nOldFeatures; ++i)
                aoOldBounds.push_back(
                    QOXQuadTreeElementBounds(hQuadTree, psNode, i));
            pasOldBounds = aoOldBounds.data();
        }
        psNode->nFeatures = 0;
        psNode->nCapacity = 0;
        psNode->pahFeatures = nullptr;
        psNode->pasBounds = nullptr;
        for (int i = 0; i < nOldFeatures; ++i)
            QOXQuadTreeAddBucket(hQuadTree, psNode, pahOldFeatures[i],
                                 pasOldBounds[i]);
        QOXQuadTreeFreeArray(hQuadTree, pahOldFeatures,
                             QOXQuadTreeArrayBytes(hQuadTree, nOldCapacity));
    }
}

// Insertion down to a fixed depth.
void QOXQuadTreeAddFixedDepth(QOXQuadTree *hQuadTree, void *hFeature,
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
            QOXQuadTreeCreateSubNodes(psNode);
        }
        QOXQuadTreeRect aoQuad[4];
        QOXQuadTreeComputeQuadrants(hQuadTree->dfSplitRatio, psNode->rect,
                                    aoQuad);
        QuadTreeNode *psContaining = nullptr;
        for (int i = 0; i < psNode->nNumSubNodes; ++i)
        {
            if (QOXQuadTreeContains(aoQuad[psNode->anSubQuadrant[i]], rect))
            {
                psContaining = QOXQuadTreeSubNode(hQuadTree, psNode, i, aoQuad);
                break;
            }
        }
        if (psContaining == nullptr)
            break;
        QOXQuadTreePrefetchNode(psContaining);
        psNode = psContaining;
        --nLevel;
    }
    QOXQuadTreeNodeStore(hQuadTree, psNode, hFeature, rect);
}

// Stores elements at a node that holds none yet, in their order.
void QOXQuadTreeNodeStoreAll(QOXQuadTree *hQuadTree, QuadTreeNode *psNode,
                             const QuadTreeItem *pasItems, size_t nCount)
{
    if (nCount == 0)
        return;
    const int nCapacity = std::max(
        static_cast<int>(nCount),
        hQuadTree->nMaxDepth > 0 ? 2 : std::max(1, hQuadTree->nBucketCapacity));
    const bool bBounds = QOXQuadTreeStoresBounds(hQuadTree);
    void **pahNew = static_cast<void **>(QOXQuadTreeAllocArray(
        hQuadTree, QOXQuadTreeArrayBytes(hQuadTree, nCapacity)));
    QOXQuadTreeRect *pasNewBounds =
        bBounds ? reinterpret_cast<QOXQuadTreeRect *>(pahNew + nCapacity)
                : nullptr;
    for (size_t i = 0; i < nCount; ++i)
    {
        pahNew[i] = pasItems[i].hFeature;
        if (bBounds)
            pasNewBounds[i] = pasItems[i].rect;
    }
    psNode->pahFeatures = pahNew;
    psNode->pasBounds = pasNewBounds;
    psNode->nCapacity = nCapacity;
    psNode->nFeatures = static_cast<int>(nCount);
}

// The quadrant an element goes down to, or 4 when it stays at the node.
inline int QOXQuadTreeRoute(const QOXQuadTreeRect aoQuad[4],
                            const QOXQuadTreeRect &rect)
{
    for (int i = 0; i < 4; ++i)
    {
        if (QOXQuadTreeContains(aoQuad[i], rect))
            return i;
    }
    return 4;
}

// Builds the subtree of a fresh node from the elements that reach it, in
// insertion order, as inserting them one after the other would: the
// routing mirrors QOXQuadTreeAddBucket and QOXQuadTreeAddFixedDepth (trees
// that force the use of sub-nodes are not built this way). The elements
// are partitioned stably into pasScratch, those that stay first, then each
// quadrant's, and each quadrant's part is built with the two arrays'
// roles swapped. nLevel counts the levels left in fixed-depth mode.
void QOXQuadTreeBuildNode(QOXQuadTree *hQuadTree, QuadTreeNode *psNode,
                          int nLevel, QuadTreeItem *pasItems,
                          QuadTreeItem *pasScratch, size_t nCount)
{
    QOXQuadTreeRect aoQuad[4];
    size_t nFirstMoving = nCount;
    if (hQuadTree->nMaxDepth > 0)
    {
        // Sub-nodes appear with the first element that fits a quadrant.
        if (nLevel > 1 &&
            QOXQuadTreeQuadrants(hQuadTree->dfSplitRatio, psNode->rect, aoQuad))
            nFirstMoving = 0;
    }
    else if (nCount > static_cast<size_t>(hQuadTree->nBucketCapacity) &&
             QOXQuadTreeQuadrants(hQuadTree->dfSplitRatio, psNode->rect, aoQuad))
    {
        // A full bucket splits when an element arrives that may go down.
        nFirstMoving = hQuadTree->nBucketCapacity;
    }
    bool bSplit = false;
    for (size_t k = nFirstMoving; k < nCount && !bSplit; ++k)
        bSplit = QOXQuadTreeRoute(aoQuad, pasItems[k].rect) < 4;
    if (!bSplit)
    {
        QOXQuadTreeNodeStoreAll(hQuadTree, psNode, pasItems, nCount);
        return;
    }

    // Once split, every element, those the bucket held first included, is
    // routed as a node with sub-nodes routes it.
    QOXQuadTreeCreateSubNodes(psNode);
    size_t anCount[5] = {0, 0, 0, 0, 0};
    for (size_t k = 0; k < nCount; ++k)
        anCount[QOXQuadTreeRoute(aoQuad, pasItems[k].rect)]++;
    size_t anStart[5];
    anStart[4] = 0;
    anStart[0] = anCount[4];
    for (int i = 1; i < 4; ++i)
        anStart[i] = anStart[i - 1] + anCount[i - 1];
    size_t anNext[5];
    std::copy(anStart, anStart + 5, anNext);
    for (size_t k = 0; k < nCount; ++k)
        pasScratch[anNext[QOXQuadTreeRoute(aoQuad, pasItems[k].rect)]++] =
            pasItems[k];

    QOXQuadTreeNodeStoreAll(hQuadTree, psNode, pasScratch, anCount[4]);
    for (int i = 0; i < 4; ++i)
    {
        if (anCount[i] == 0)
            continue;
        psNode->apSubNode[i] = QOXQuadTreeNodeCreate(hQuadTree, aoQuad[i]);
        QOXQuadTreeBuildNode(hQuadTree, psNode->apSubNode[i], nLevel - 1,
                             pasScratch + anStart[i], pasItems + anStart[i],
                             anCount[i]);
    }
}

// Builds the tree from the elements waiting since it was empty.
void QOXQuadTreeBuildPending(const QOXQuadTree *hConstQuadTree)
{
    if (!hConstQuadTree->bHasPending.load(std::memory_order_acquire))
        return;
    auto hQuadTree = const_cast<QOXQuadTree *>(hConstQuadTree);
    std::lock_guard<std::mutex> oLock(hQuadTree->oBuildMutex);
    if (!hQuadTree->bHasPending.load(std::memory_order_relaxed))
        return;
    QuadTreeItem *pasScratch = static_cast<QuadTreeItem *>(
        VUQMalloc(sizeof(QuadTreeItem) * hQuadTree->nPending));
    if (pasScratch == nullptr)
    {
        // Without room to partition, the elements go in one by one.
        QOXQuadTreeFlatCall(0, [&]() {
            for (size_t i = 0; i < hQuadTree->nPending; ++i)
            {
                const QuadTreeItem &sItem = hQuadTree->pasPending[i];
                if (hQuadTree->nMaxDepth == 0)
                    QOXQuadTreeAddBucket(hQuadTree, hQuadTree->psRoot,
                                         sItem.hFeature, sItem.rect);
                else
                    QOXQuadTreeAddFixedDepth(hQuadTree, sItem.hFeature,
                                             sItem.rect);
            }
            return 0;
        });
    }
    else
    {
        QOXQuadTreeBuildNode(hQuadTree, hQuadTree->psRoot,
                             hQuadTree->nMaxDepth, hQuadTree->pasPending,
                             pasScratch, hQuadTree->nPending);
        VUQFree(pasScratch);
    }
    VUQFree(hQuadTree->pasPending);
    hQuadTree->pasPending = nullptr;
    hQuadTree->nPending = 0;
    hQuadTree->nPendingCapacity = 0;
    hQuadTree->bHasPending.store(false, std::memory_order_release);
}

void QOXQuadTreeInsertInternal(QOXQuadTree *hQuadTree, void *hFeature,
                               const QOXQuadTreeRect &rect)
{
    QOXQuadTreeFlatCall(0, [&]() {
        const QuadTreeNode *psRoot = hQuadTree->psRoot;
        if (hQuadTree->bHasPending.load(std::memory_order_relaxed) ||
            (!hQuadTree->bForceUseOfSubNodes && psRoot->nFeatures == 0 &&
             psRoot->nNumSubNodes == 0))
        {
            if (hQuadTree->nPending == hQuadTree->nPendingCapacity)
            {
                const size_t nNewCapacity =
                    std::max<size_t>(64, 2 * hQuadTree->nPendingCapacity);
                auto pasNew = static_cast<QuadTreeItem *>(VUQRealloc(
                    hQuadTree->pasPending, sizeof(QuadTreeItem) * nNewCapacity));
                if (pasNew == nullptr)
                    throw std::bad_alloc();
                hQuadTree->pasPending = pasNew;
                hQuadTree->nPendingCapacity = nNewCapacity;
            }
            hQuadTree->pasPending[hQuadTree->nPending++] =
                QuadTreeItem{hFeature, rect};
            hQuadTree->bHasPending.store(true, std::memory_order_relaxed);
        }
        else if (hQuadTree->nMaxDepth == 0)
            QOXQuadTreeAddBucket(hQuadTree, hQuadTree->psRoot, hFeature, rect);
        else
            QOXQuadTreeAddFixedDepth(hQuadTree, hFeature, rect);
        hQuadTree->nFeatures++;
        return 0;
    });
}

bool QOXQuadTreeRemoveInternal(QOXQuadTree *hQuadTree, QuadTreeNode *psNode,
                               void *hFeature, const QOXQuadTreeRect &rect)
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
        QOXQuadTreeFreeArray(
            hQuadTree, psNode->pahFeatures,
            QOXQuadTreeArrayBytes(hQuadTree, psNode->nCapacity));
        psNode->pahFeatures = nullptr;
        psNode->pasBounds = nullptr;
        psNode->nCapacity = 0;
    }

    QOXQuadTreeRect aoQuad[4];
    if (psNode->nNumSubNodes > 0)
        QOXQuadTreeComputeQuadrants(hQuadTree->dfSplitRatio, psNode->rect,
                                    aoQuad);
    for (int i = 0; i < psNode->nNumSubNodes; ++i)
    {
        QuadTreeNode *psSub = psNode->apSubNode[i];
        if (!QOXQuadTreeIntersects(aoQuad[psNode->anSubQuadrant[i]], rect))
            continue;
        if (psSub != nullptr &&
            QOXQuadTreeRemoveInternal(hQuadTree, psSub, hFeature, rect))
            bRemoved = true;
        if (psSub == nullptr ||
            (psSub->nFeatures == 0 && psSub->nNumSubNodes == 0))
        {
            if (psSub != nullptr)
                QOXQuadTreeNodeDestroy(hQuadTree, psSub);
            for (int j = i + 1; j < psNode->nNumSubNodes; ++j)
            {
                psNode->apSubNode[j - 1] = psNode->apSubNode[j];
                psNode->anSubQuadrant[j - 1] = psNode->anSubQuadrant[j];
            }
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
        if (psNode->apSubNode[i] != nullptr &&
            !QOXQuadTreeForeachInternal(psNode->apSubNode[i], pfnForeach,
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
    {
        if (psNode->apSubNode[i] != nullptr)
        {
            QOXQuadTreeStatsInternal(psNode->apSubNode[i], nDepth + 1,
                                     nNodeCount, nMaxDepth, nMaxBucket);
        }
        else
        {
            ++nNodeCount;
            nMaxDepth = std::max(nMaxDepth, nDepth + 1);
        }
    }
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
            if (psNode->apSubNode[i] != nullptr)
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
    QOXQuadTree *hQuadTree = new QOXQuadTree();
    hQuadTree->psRoot = QOXQuadTreeNodeCreate(hQuadTree, *pGlobalBounds);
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
    QOXQuadTreeNodeDestroy(hQuadTree, hQuadTree->psRoot);
    while (hQuadTree->psChunks != nullptr)
    {
        QuadTreeNodeChunk *psNext = hQuadTree->psChunks->psNext;
        VUQFree(hQuadTree->psChunks);
        hQuadTree->psChunks = psNext;
    }
    while (hQuadTree->psArrayChunks != nullptr)
    {
        QuadTreeArrayChunk *psNext = hQuadTree->psArrayChunks->psNext;
        VUQFree(hQuadTree->psArrayChunks);
        hQuadTree->psArrayChunks = psNext;
    }
    VUQFree(hQuadTree->pasPending);
    delete hQuadTree;
}

void QOXQuadTreeSetBucketCapacity(QOXQuadTree *hQuadTree, int nBucketCapacity)
{
    VALIDATE_POINTER0(hQuadTree, "QOXQuadTreeSetBucketCapacity");
    // What is already in the tree was inserted under the former setting.
    QOXQuadTreeBuildPending(hQuadTree);
    if (nBucketCapacity > 0)
        hQuadTree->nBucketCapacity = nBucketCapacity;
}

void QOXQuadTreeSetMaxDepth(QOXQuadTree *hQuadTree, int nMaxDepth)
{
    VALIDATE_POINTER0(hQuadTree, "QOXQuadTreeSetMaxDepth");
    QOXQuadTreeBuildPending(hQuadTree);
    hQuadTree->nMaxDepth = nMaxDepth;
}

void QOXQuadTreeForceUseOfSubNodes(QOXQuadTree *hQuadTree)
{
    VALIDATE_POINTER0(hQuadTree, "QOXQuadTreeForceUseOfSubNodes");
    QOXQuadTreeBuildPending(hQuadTree);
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
    QOXQuadTreeBuildPending(hQuadTree);
    if (QOXQuadTreeRemoveInternal(hQuadTree, hQuadTree->psRoot, hFeature,
                                  rect))
        hQuadTree->nFeatures--;
}

void **QOXQuadTreeSearch(const QOXQuadTree *hQuadTree,
                         const QOXQuadTreeRect *pAoi, int *pnFeatureCount)
{
    if (pnFeatureCount != nullptr)
        *pnFeatureCount = 0;
    VALIDATE_POINTER1(hQuadTree, "QOXQuadTreeSearch", nullptr);
    VALIDATE_POINTER1(pAoi, "QOXQuadTreeSearch", nullptr);

    QOXQuadTreeBuildPending(hQuadTree);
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
            {
                if (psNode->apSubNode[i] != nullptr)
                    apoStack.push_back(psNode->apSubNode[i]);
            }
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
    QOXQuadTreeBuildPending(hQuadTree);
    return QOXQuadTreeForeachInternal(hQuadTree->psRoot, pfnForeach, pUserData)
               ? TRUE
               : FALSE;
}

void QOXQuadTreeDump(const QOXQuadTree *hQuadTree,
                     QOXQuadTreeDumpFeatureFunc pfnDumpFeatureFunc,
                     void *pUserData)
{
    VALIDATE_POINTER0(hQuadTree, "QOXQuadTreeDump");
    QOXQuadTreeBuildPending(hQuadTree);
    QOXQuadTreeDumpNode(hQuadTree->psRoot, 0, pfnDumpFeatureFunc, pUserData);
}

void QOXQuadTreeGetStats(const QOXQuadTree *hQuadTree, int *pnFeatureCount,
                         int *pnNodeCount, int *pnMaxDepth,
                         int *pnMaxBucketCapacity)
{
    VALIDATE_POINTER0(hQuadTree, "QOXQuadTreeGetStats");
    QOXQuadTreeBuildPending(hQuadTree);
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
