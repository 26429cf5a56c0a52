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
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace
{

// A node does not hold its rectangle: every walk comes down from the root,
// whose rectangle the tree holds, and the rectangle of a sub-node is the
// quadrant of its parent's that it covers, computed on the way down rather
// than read (a cache miss each). A million elements make hundreds of
// thousands of nodes, more in fixed-depth mode: most of the cost of
// building them is the memory they take.
struct QuadTreeNode
{
    QuadTreeNode *apSubNode[4];
    // One allocation holds both arrays: the elements, then (only in trees
    // without a bounds callback) one rectangle per element, right after
    // the nCapacity element slots.
    void **pahFeatures;
    int nFeatures;
    // Allocated slots of the two arrays.
    int nCapacity;
    uint8_t nNumSubNodes;
    // Which quadrant each sub-node covers (a removal closes the gaps).
    uint8_t anSubQuadrant[4];
};

// Asks for the whole of a node the descent goes to at once, rather than
// waiting for one cache line after the other.
inline void QOXQuadTreePrefetchNode(const QuadTreeNode *psNode)
{
#if defined(__GNUC__) || defined(__clang__)
    // Its first and last bytes: a node may straddle two cache lines.
    const char *p = reinterpret_cast<const char *>(psNode);
    __builtin_prefetch(p);
    __builtin_prefetch(p + sizeof(QuadTreeNode) - 1);
#else
    (void)psNode;
#endif
}

// Nodes come from chunks that the tree owns, not one allocation each: a
// million elements make a few hundred thousand nodes. Each chunk holds
// twice as many nodes as the one before, up to a limit, so that a small
// tree stays small and a large one takes few large chunks (which get huge
// pages, see QOXQuadTreeAdviseHugePages).
constexpr size_t kFirstChunkNodes = 256;
constexpr size_t kMaxChunkNodes = 64 * 1024;

// The header of a chunk; its nodes follow it.
struct QuadTreeNodeChunk
{
    QuadTreeNodeChunk *psNext;
    size_t nNodes;
};
static_assert(sizeof(QuadTreeNodeChunk) % alignof(QuadTreeNode) == 0,
              "the nodes follow the header");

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
// A bulk build turns the range of items of a node into its element array.
static_assert(sizeof(QuadTreeItem) == sizeof(void *) + sizeof(QOXQuadTreeRect),
              "an element array takes the room of its items");

}  // namespace

struct _QOXQuadTree
{
    QuadTreeNode *psRoot = nullptr;
    QOXQuadTreeRect sRootRect{};
    QOXQuadTreeGetBoundsFunc pfnGetBounds = nullptr;
    QOXQuadTreeGetBoundsExFunc pfnGetBoundsEx = nullptr;
    void *pUserData = nullptr;
    int nFeatures = 0;
    int nMaxDepth = 0;
    int nBucketCapacity = 8;
    double dfSplitRatio = 0.55;
    bool bForceUseOfSubNodes = false;
    QuadTreeNodeChunk *psChunks = nullptr;  // the newest first
    size_t nChunkNodesUsed = 0;             // in the newest chunk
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

    // The buffers of those elements once the tree is built from them: the
    // element arrays of the nodes it made are cut from them, and they go
    // with the tree. Each entry is a start and a size in bytes.
    std::vector<std::pair<const uint8_t *, size_t>> aoBulkBuffers{};
};

namespace
{

constexpr int kMaxAdvisedDepth = 12;

// The buffers of a bulk build are tens of megabytes written through at
// once: on Linux they ask for huge pages, one page fault per 2 MB rather
// than per 4 KB (under a hypervisor a fault costs microseconds, and a
// million elements made fifty thousand of them).
void QOXQuadTreeAdviseHugePages(void *pBuffer, size_t nBytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t kHugePage = 2 * 1024 * 1024;
    const uintptr_t nStart =
        (reinterpret_cast<uintptr_t>(pBuffer) + kHugePage - 1) &
        ~(kHugePage - 1);
    const uintptr_t nEnd =
        (reinterpret_cast<uintptr_t>(pBuffer) + nBytes) & ~(kHugePage - 1);
    if (nEnd > nStart)
        madvise(reinterpret_cast<void *>(nStart), nEnd - nStart, MADV_HUGEPAGE);
#else
    (void)pBuffer;
    (void)nBytes;
#endif
}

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

QuadTreeNode *QOXQuadTreeNodeCreate(QOXQuadTree *hQuadTree)
{
    QuadTreeNode *psNode = hQuadTree->psFreeNodes;
    if (psNode != nullptr)
    {
        hQuadTree->psFreeNodes = psNode->apSubNode[0];
    }
    else
    {
        QuadTreeNodeChunk *psChunk = hQuadTree->psChunks;
        if (psChunk == nullptr || hQuadTree->nChunkNodesUsed == psChunk->nNodes)
        {
            const size_t nNodes =
                psChunk == nullptr
                    ? kFirstChunkNodes
                    : std::min(kMaxChunkNodes, 2 * psChunk->nNodes);
            const size_t nBytes =
                sizeof(QuadTreeNodeChunk) + sizeof(QuadTreeNode) * nNodes;
            auto psNew = static_cast<QuadTreeNodeChunk *>(QOXMalloc(nBytes));
            QOXQuadTreeAdviseHugePages(psNew, nBytes);
            psNew->psNext = psChunk;
            psNew->nNodes = nNodes;
            hQuadTree->psChunks = psNew;
            hQuadTree->nChunkNodesUsed = 0;
            psChunk = psNew;
        }
        psNode = reinterpret_cast<QuadTreeNode *>(psChunk + 1) +
                 hQuadTree->nChunkNodesUsed++;
    }
    memset(psNode, 0, sizeof(QuadTreeNode));
    return psNode;
}

bool QOXQuadTreeStoresBounds(const QOXQuadTree *hQuadTree)
{
    return hQuadTree->pfnGetBounds == nullptr &&
           hQuadTree->pfnGetBoundsEx == nullptr;
}

// The rectangles of a node's elements, or null in a tree with a bounds
// callback (or a node without elements).
inline QOXQuadTreeRect *QOXQuadTreeNodeBounds(const QOXQuadTree *hQuadTree,
                                              const QuadTreeNode *psNode)
{
    if (psNode->pahFeatures == nullptr || !QOXQuadTreeStoresBounds(hQuadTree))
        return nullptr;
    return reinterpret_cast<QOXQuadTreeRect *>(psNode->pahFeatures +
                                               psNode->nCapacity);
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
        // A large array cut from a bulk buffer stays unused in it until the
        // tree goes.
        const auto pabyArray = static_cast<const uint8_t *>(pArray);
        for (const auto &oBuffer : hQuadTree->aoBulkBuffers)
        {
            if (pabyArray >= oBuffer.first &&
                pabyArray < oBuffer.first + oBuffer.second)
                return;
        }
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
    const QOXQuadTreeRect *pasBounds = QOXQuadTreeNodeBounds(hQuadTree, psNode);
    if (pasBounds != nullptr)
        return pasBounds[i];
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

// The i-th sub-node of psNode, made now if it was still empty.
inline QuadTreeNode *QOXQuadTreeSubNode(QOXQuadTree *hQuadTree,
                                        QuadTreeNode *psNode, int i)
{
    if (psNode->apSubNode[i] == nullptr)
        psNode->apSubNode[i] = QOXQuadTreeNodeCreate(hQuadTree);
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
                memcpy(pasNewBounds, QOXQuadTreeNodeBounds(hQuadTree, psNode),
                       sizeof(QOXQuadTreeRect) * psNode->nFeatures);
        }
        QOXQuadTreeFreeArray(
            hQuadTree, psNode->pahFeatures,
            QOXQuadTreeArrayBytes(hQuadTree, psNode->nCapacity));
        psNode->pahFeatures = pahNew;
        psNode->nCapacity = nNewCapacity;
    }
    psNode->pahFeatures[psNode->nFeatures] = hFeature;
    QOXQuadTreeRect *pasBounds = QOXQuadTreeNodeBounds(hQuadTree, psNode);
    if (pasBounds != nullptr)
        pasBounds[psNode->nFeatures] = rect;
    psNode->nFeatures++;
}

// Insertion by bucket capacity, from psNode (covering sNodeRect) down.
void QOXQuadTreeAddBucket(QOXQuadTree *hQuadTree, QuadTreeNode *psNode,
                          QOXQuadTreeRect sNodeRect, void *hFeature,
                          const QOXQuadTreeRect &rect)
{
    while (true)
    {
        if (psNode->nNumSubNodes > 0)
        {
            QOXQuadTreeRect aoQuad[4];
            QOXQuadTreeComputeQuadrants(hQuadTree->dfSplitRatio, sNodeRect,
                                        aoQuad);
            QuadTreeNode *psContaining = nullptr;
            for (int i = 0; i < psNode->nNumSubNodes; ++i)
            {
                if (QOXQuadTreeContains(aoQuad[psNode->anSubQuadrant[i]],
                                        rect))
                {
                    psContaining = QOXQuadTreeSubNode(hQuadTree, psNode, i);
                    sNodeRect = aoQuad[psNode->anSubQuadrant[i]];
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
                            hQuadTree, QOXQuadTreeSubNode(hQuadTree, psNode, i),
                            sub, hFeature, clipped);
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
        if (!QOXQuadTreeQuadrants(hQuadTree->dfSplitRatio, sNodeRect,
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
        const QOXQuadTreeRect *pasOldBounds =
            QOXQuadTreeNodeBounds(hQuadTree, psNode);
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
        for (int i = 0; i < nOldFeatures; ++i)
            QOXQuadTreeAddBucket(hQuadTree, psNode, sNodeRect,
                                 pahOldFeatures[i], pasOldBounds[i]);
        QOXQuadTreeFreeArray(hQuadTree, pahOldFeatures,
                             QOXQuadTreeArrayBytes(hQuadTree, nOldCapacity));
    }
}

// Insertion down to a fixed depth.
void QOXQuadTreeAddFixedDepth(QOXQuadTree *hQuadTree, void *hFeature,
                              const QOXQuadTreeRect &rect)
{
    QuadTreeNode *psNode = hQuadTree->psRoot;
    QOXQuadTreeRect sNodeRect = hQuadTree->sRootRect;
    int nLevel = hQuadTree->nMaxDepth;
    while (nLevel > 1)
    {
        if (psNode->nNumSubNodes == 0)
        {
            QOXQuadTreeRect aoQuad[4];
            if (!QOXQuadTreeQuadrants(hQuadTree->dfSplitRatio, sNodeRect,
                                      aoQuad) ||
                !QOXQuadTreeFitsAnyQuadrant(aoQuad, rect))
                break;
            QOXQuadTreeCreateSubNodes(psNode);
        }
        QOXQuadTreeRect aoQuad[4];
        QOXQuadTreeComputeQuadrants(hQuadTree->dfSplitRatio, sNodeRect,
                                    aoQuad);
        QuadTreeNode *psContaining = nullptr;
        for (int i = 0; i < psNode->nNumSubNodes; ++i)
        {
            if (QOXQuadTreeContains(aoQuad[psNode->anSubQuadrant[i]], rect))
            {
                psContaining = QOXQuadTreeSubNode(hQuadTree, psNode, i);
                sNodeRect = aoQuad[psNode->anSubQuadrant[i]];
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

// The two buffers a bulk build moves the elements between, index for index:
// the range of a node is the same in both, and each level partitions its
// range from the buffer that holds it into the other. pasPending is the
// buffer that stays: every node's element array ends up in its own range
// of it. pabyRoute holds, per index, the quadrant the element goes to at
// the level being partitioned.
struct QuadTreeBulkBuild
{
    QuadTreeItem *pasPending;
    QuadTreeItem *pasScratch;
    uint8_t *pabyRoute;
};

// Makes the elements of [nStart, nStart + nCount), held by the buffer that
// bInPending names, the elements of a node that holds none yet, in their
// order. Their range of the pending buffer becomes the node's array: the
// pointers, then (in trees that store bounds) the rectangles, which is the
// size of the items it held.
void QOXQuadTreeNodeAdopt(QOXQuadTree *hQuadTree, QuadTreeBulkBuild &oBuild,
                          QuadTreeNode *psNode, size_t nStart, size_t nCount,
                          bool bInPending)
{
    if (nCount == 0)
        return;
    const QuadTreeItem *pasItems =
        (bInPending ? oBuild.pasPending : oBuild.pasScratch) + nStart;
    uint8_t *pabyArray =
        reinterpret_cast<uint8_t *>(oBuild.pasPending + nStart);
    if (bInPending)
    {
        // The array would overwrite the items it is made from: they go
        // through the same range of the scratch buffer, which nothing else
        // uses.
        QuadTreeItem *pasCopy = oBuild.pasScratch + nStart;
        memcpy(pasCopy, pasItems, sizeof(QuadTreeItem) * nCount);
        pasItems = pasCopy;
    }
    void **pahFeatures = reinterpret_cast<void **>(pabyArray);
    QOXQuadTreeRect *pasBounds =
        QOXQuadTreeStoresBounds(hQuadTree)
            ? reinterpret_cast<QOXQuadTreeRect *>(pabyArray +
                                                  sizeof(void *) * nCount)
            : nullptr;
    for (size_t i = 0; i < nCount; ++i)
        pahFeatures[i] = pasItems[i].hFeature;
    if (pasBounds != nullptr)
    {
        for (size_t i = 0; i < nCount; ++i)
            pasBounds[i] = pasItems[i].rect;
    }
    psNode->pahFeatures = pahFeatures;
    psNode->nCapacity = static_cast<int>(nCount);
    psNode->nFeatures = static_cast<int>(nCount);
}

// The quadrant an element goes down to (the first that contains it), or 4
// when it stays at the node. Every comparison is made, without a branch:
// where an element goes is as good as random, and a bulk build asks it of
// every element at every level.
inline int QOXQuadTreeRoute(const QOXQuadTreeRect aoQuad[4],
                            const QOXQuadTreeRect &rect)
{
    unsigned nMask = 1U << 4;
    for (int i = 0; i < 4; ++i)
    {
        const QOXQuadTreeRect &q = aoQuad[i];
        const unsigned bIn = static_cast<unsigned>(rect.minx >= q.minx) &
                             static_cast<unsigned>(rect.maxx <= q.maxx) &
                             static_cast<unsigned>(rect.miny >= q.miny) &
                             static_cast<unsigned>(rect.maxy <= q.maxy);
        nMask |= bIn << i;
    }
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_ctz(nMask);
#else
    int i = 0;
    while ((nMask & 1U) == 0)
    {
        nMask >>= 1;
        ++i;
    }
    return i;
#endif
}

// Builds the subtree of a fresh node from the elements that reach it, in
// insertion order, as inserting them one after the other would: the
// routing mirrors QOXQuadTreeAddBucket and QOXQuadTreeAddFixedDepth (trees
// that force the use of sub-nodes are not built this way). The elements of
// the node's range are partitioned stably into the other buffer, those
// that stay first, then each quadrant's, and each quadrant's part is built
// from there. nLevel counts the levels left in fixed-depth mode.
void QOXQuadTreeBuildNode(QOXQuadTree *hQuadTree, QuadTreeBulkBuild &oBuild,
                          QuadTreeNode *psNode,
                          const QOXQuadTreeRect &sNodeRect, int nLevel,
                          size_t nStart, size_t nCount, bool bInPending)
{
    const QuadTreeItem *pasItems =
        (bInPending ? oBuild.pasPending : oBuild.pasScratch) + nStart;
    QOXQuadTreeRect aoQuad[4];
    size_t nFirstMoving = nCount;
    if (hQuadTree->nMaxDepth > 0)
    {
        // Sub-nodes appear with the first element that fits a quadrant.
        if (nLevel > 1 &&
            QOXQuadTreeQuadrants(hQuadTree->dfSplitRatio, sNodeRect, aoQuad))
            nFirstMoving = 0;
    }
    else if (nCount > static_cast<size_t>(hQuadTree->nBucketCapacity) &&
             QOXQuadTreeQuadrants(hQuadTree->dfSplitRatio, sNodeRect, aoQuad))
    {
        // A full bucket splits when an element arrives that may go down.
        nFirstMoving = hQuadTree->nBucketCapacity;
    }
    // Once split, every element, those the bucket held first included, is
    // routed as a node with sub-nodes routes it.
    uint8_t *pabyRoute = oBuild.pabyRoute + nStart;
    bool bSplit = false;
    size_t k = nFirstMoving;
    for (; k < nCount; ++k)
    {
        pabyRoute[k] =
            static_cast<uint8_t>(QOXQuadTreeRoute(aoQuad, pasItems[k].rect));
        if (pabyRoute[k] < 4)
        {
            bSplit = true;
            break;
        }
    }
    if (!bSplit)
    {
        QOXQuadTreeNodeAdopt(hQuadTree, oBuild, psNode, nStart, nCount,
                             bInPending);
        return;
    }
    for (size_t j = 0; j < nFirstMoving; ++j)
        pabyRoute[j] =
            static_cast<uint8_t>(QOXQuadTreeRoute(aoQuad, pasItems[j].rect));
    for (++k; k < nCount; ++k)
        pabyRoute[k] =
            static_cast<uint8_t>(QOXQuadTreeRoute(aoQuad, pasItems[k].rect));

    QOXQuadTreeCreateSubNodes(psNode);
    size_t anCount[5] = {0, 0, 0, 0, 0};
    for (size_t j = 0; j < nCount; ++j)
        anCount[pabyRoute[j]]++;
    size_t anStart[5];
    anStart[4] = 0;
    anStart[0] = anCount[4];
    for (int i = 1; i < 4; ++i)
        anStart[i] = anStart[i - 1] + anCount[i - 1];
    size_t anNext[5];
    std::copy(anStart, anStart + 5, anNext);
    QuadTreeItem *pasOut =
        (bInPending ? oBuild.pasScratch : oBuild.pasPending) + nStart;
    for (size_t j = 0; j < nCount; ++j)
        pasOut[anNext[pabyRoute[j]]++] = pasItems[j];

    QOXQuadTreeNodeAdopt(hQuadTree, oBuild, psNode, nStart, anCount[4],
                         !bInPending);
    for (int i = 0; i < 4; ++i)
    {
        if (anCount[i] == 0)
            continue;
        psNode->apSubNode[i] = QOXQuadTreeNodeCreate(hQuadTree);
        QOXQuadTreeBuildNode(hQuadTree, oBuild, psNode->apSubNode[i],
                             aoQuad[i], nLevel - 1, nStart + anStart[i],
                             anCount[i], !bInPending);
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
    const size_t nCount = hQuadTree->nPending;
    // The pending buffer is kept: no room beyond its elements. Shrinking
    // it may move it, which is harmless before anything points into it.
    if (hQuadTree->nPendingCapacity > nCount)
    {
        auto pasShrunk = static_cast<QuadTreeItem *>(
            VUQRealloc(hQuadTree->pasPending, sizeof(QuadTreeItem) * nCount));
        if (pasShrunk != nullptr)
        {
            hQuadTree->pasPending = pasShrunk;
            hQuadTree->nPendingCapacity = nCount;
        }
    }
    // The scratch buffer, then the route of each element.
    auto pabyScratch = static_cast<uint8_t *>(
        VUQMalloc((sizeof(QuadTreeItem) + 1) * nCount));
    bool bBuilt = false;
    if (pabyScratch != nullptr)
    {
        QOXQuadTreeAdviseHugePages(pabyScratch,
                                   (sizeof(QuadTreeItem) + 1) * nCount);
        bBuilt = QOXQuadTreeFlatCall(false, [&]() {
            hQuadTree->aoBulkBuffers.reserve(hQuadTree->aoBulkBuffers.size() +
                                             1);
            QuadTreeBulkBuild oBuild{
                hQuadTree->pasPending,
                reinterpret_cast<QuadTreeItem *>(pabyScratch),
                pabyScratch + sizeof(QuadTreeItem) * nCount};
            QOXQuadTreeBuildNode(hQuadTree, oBuild, hQuadTree->psRoot,
                                 hQuadTree->sRootRect, hQuadTree->nMaxDepth,
                                 0, nCount, true);
            hQuadTree->aoBulkBuffers.emplace_back(
                reinterpret_cast<const uint8_t *>(hQuadTree->pasPending),
                sizeof(QuadTreeItem) * hQuadTree->nPendingCapacity);
            return true;
        });
        VUQFree(pabyScratch);
    }
    if (!bBuilt)
    {
        // Without room to partition, the elements go in one by one.
        QOXQuadTreeFlatCall(0, [&]() {
            for (size_t i = 0; i < nCount; ++i)
            {
                const QuadTreeItem &sItem = hQuadTree->pasPending[i];
                if (hQuadTree->nMaxDepth == 0)
                    QOXQuadTreeAddBucket(hQuadTree, hQuadTree->psRoot,
                                         hQuadTree->sRootRect, sItem.hFeature,
                                         sItem.rect);
                else
                    QOXQuadTreeAddFixedDepth(hQuadTree, sItem.hFeature,
                                             sItem.rect);
            }
            return 0;
        });
        VUQFree(hQuadTree->pasPending);
    }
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
                // Not a reallocation: the new buffer gets its huge pages
                // before the copy writes it.
                auto pasNew = static_cast<QuadTreeItem *>(
                    VUQMalloc(sizeof(QuadTreeItem) * nNewCapacity));
                if (pasNew == nullptr)
                    throw std::bad_alloc();
                QOXQuadTreeAdviseHugePages(pasNew,
                                           sizeof(QuadTreeItem) * nNewCapacity);
                if (hQuadTree->nPending > 0)
                    memcpy(pasNew, hQuadTree->pasPending,
                           sizeof(QuadTreeItem) * hQuadTree->nPending);
                VUQFree(hQuadTree->pasPending);
                hQuadTree->pasPending = pasNew;
                hQuadTree->nPendingCapacity = nNewCapacity;
            }
            hQuadTree->pasPending[hQuadTree->nPending++] =
                QuadTreeItem{hFeature, rect};
            hQuadTree->bHasPending.store(true, std::memory_order_relaxed);
        }
        else if (hQuadTree->nMaxDepth == 0)
            QOXQuadTreeAddBucket(hQuadTree, hQuadTree->psRoot,
                                 hQuadTree->sRootRect, hFeature, rect);
        else
            QOXQuadTreeAddFixedDepth(hQuadTree, hFeature, rect);
        hQuadTree->nFeatures++;
        return 0;
    });
}

bool QOXQuadTreeRemoveInternal(QOXQuadTree *hQuadTree, QuadTreeNode *psNode,
                               const QOXQuadTreeRect &sNodeRect,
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
        QOXQuadTreeRect *pasBounds = QOXQuadTreeNodeBounds(hQuadTree, psNode);
        if (pasBounds != nullptr)
            memmove(pasBounds + i, pasBounds + i + 1,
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
        psNode->nCapacity = 0;
    }

    QOXQuadTreeRect aoQuad[4];
    if (psNode->nNumSubNodes > 0)
        QOXQuadTreeComputeQuadrants(hQuadTree->dfSplitRatio, sNodeRect,
                                    aoQuad);
    for (int i = 0; i < psNode->nNumSubNodes; ++i)
    {
        QuadTreeNode *psSub = psNode->apSubNode[i];
        if (!QOXQuadTreeIntersects(aoQuad[psNode->anSubQuadrant[i]], rect))
            continue;
        if (psSub != nullptr &&
            QOXQuadTreeRemoveInternal(hQuadTree, psSub,
                                      aoQuad[psNode->anSubQuadrant[i]],
                                      hFeature, rect))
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
    hQuadTree->psRoot = QOXQuadTreeNodeCreate(hQuadTree);
    hQuadTree->sRootRect = *pGlobalBounds;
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
    for (const auto &oBuffer : hQuadTree->aoBulkBuffers)
        VUQFree(const_cast<uint8_t *>(oBuffer.first));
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
    if (QOXQuadTreeRemoveInternal(hQuadTree, hQuadTree->psRoot,
                                  hQuadTree->sRootRect, hFeature,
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
    // Only the sub-nodes whose quadrant meets the area are visited, so
    // that the others are never read. The stack of a search holds three
    // entries per level at most: it lives on the stack of the thread but
    // for trees of uncommon depth.
    struct Entry
    {
        const QuadTreeNode *psNode;
        QOXQuadTreeRect sRect;
    };
    constexpr size_t kLocalEntries = 128;
    const bool bOK = QOXQuadTreeFlatCall(false, [&]() {
        Entry asLocal[kLocalEntries];
        std::vector<Entry> asHeap;
        Entry *pasStack = asLocal;
        size_t nCapacity = kLocalEntries;
        size_t nDepth = 0;
        if (QOXQuadTreeIntersects(hQuadTree->sRootRect, *pAoi))
            pasStack[nDepth++] = Entry{hQuadTree->psRoot, hQuadTree->sRootRect};
        while (nDepth > 0)
        {
            const Entry sEntry = pasStack[--nDepth];
            const QuadTreeNode *psNode = sEntry.psNode;

            if (psNode->nFeatures > 0)
            {
                if (nFeatureCount + psNode->nFeatures > nMaxFeatures)
                {
                    nMaxFeatures = 2 * (nFeatureCount + psNode->nFeatures) + 20;
                    ppFeatureList = static_cast<void **>(QOXRealloc(
                        ppFeatureList, sizeof(void *) * nMaxFeatures));
                }
                const QOXQuadTreeRect *pasBounds =
                    QOXQuadTreeNodeBounds(hQuadTree, psNode);
                for (int i = 0; i < psNode->nFeatures; ++i)
                {
                    QOXQuadTreeRect rect;
                    if (pasBounds != nullptr)
                        rect = pasBounds[i];
                    else
                        QOXQuadTreeCallbackBounds(
                            hQuadTree, psNode->pahFeatures[i], rect);
                    if (QOXQuadTreeIntersects(rect, *pAoi))
                        ppFeatureList[nFeatureCount++] = psNode->pahFeatures[i];
                }
            }
            if (psNode->nNumSubNodes == 0)
                continue;
            if (nDepth + psNode->nNumSubNodes > nCapacity)
            {
                if (asHeap.empty())
                    asHeap.assign(asLocal, asLocal + nDepth);
                asHeap.resize(2 * nCapacity);
                pasStack = asHeap.data();
                nCapacity = asHeap.size();
            }
            QOXQuadTreeRect aoQuad[4];
            QOXQuadTreeComputeQuadrants(hQuadTree->dfSplitRatio, sEntry.sRect,
                                        aoQuad);
            for (int i = psNode->nNumSubNodes - 1; i >= 0; --i)
            {
                const QuadTreeNode *psSub = psNode->apSubNode[i];
                const QOXQuadTreeRect &sSubRect =
                    aoQuad[psNode->anSubQuadrant[i]];
                if (psSub != nullptr && QOXQuadTreeIntersects(sSubRect, *pAoi))
                {
                    QOXQuadTreePrefetchNode(psSub);
                    pasStack[nDepth++] = Entry{psSub, sSubRect};
                }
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
