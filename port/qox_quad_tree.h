/*
 * qox_quad_tree.h: a region quad tree of opaque elements with bounding
 * rectangles, answering which elements intersect a rectangle.
 *
 * Quadrants overlap (each covers 55 % of its parent's side) so that small
 * elements near a split line still fit into one child. The tree never owns
 * its elements and is not locked: one thread at a time. Elements inserted
 * into an empty tree are gathered and the tree is built from them when it
 * is first read (searched, walked, counted, dumped or changed otherwise):
 * the same tree, made in one pass.
 */
#ifndef QOX_QUAD_TREE_H_INCLUDED
#define QOX_QUAD_TREE_H_INCLUDED

#include "qox_port.h"

QOX_C_START

/** A closed rectangle: touching rectangles intersect. */
typedef struct
{
    double minx; /**< minimum x */
    double miny; /**< minimum y */
    double maxx; /**< maximum x */
    double maxy; /**< maximum y */
} QOXQuadTreeRect;

typedef struct _QOXQuadTree QOXQuadTree;

/** Fills *pBounds with the bounds of the element. */
typedef void (*QOXQuadTreeGetBoundsFunc)(const void *hFeature,
                                         QOXQuadTreeRect *pBounds);
/** As QOXQuadTreeGetBoundsFunc, with the user data given at creation. */
typedef void (*QOXQuadTreeGetBoundsExFunc)(const void *hFeature,
                                           void *pUserData,
                                           QOXQuadTreeRect *pBounds);
/** Called for each element by QOXQuadTreeForeach; FALSE stops the walk. */
typedef int (*QOXQuadTreeForeachFunc)(void *pElt, void *pUserData);
/** Prints one element at an indentation level for QOXQuadTreeDump. */
typedef void (*QOXQuadTreeDumpFeatureFunc)(const void *hFeature, int nIndentLevel,
                                           void *pUserData);

/** New empty tree whose root covers *pGlobalBounds. pfnGetBounds may be null
 * when every element is inserted with explicit bounds. The caller frees the
 * tree with QOXQuadTreeDestroy. */
QOXQuadTree QOX_DLL *QOXQuadTreeCreate(const QOXQuadTreeRect *pGlobalBounds,
                                       QOXQuadTreeGetBoundsFunc pfnGetBounds);
/** As QOXQuadTreeCreate, with a bounds callback that receives pUserData. */
QOXQuadTree QOX_DLL *QOXQuadTreeCreateEx(const QOXQuadTreeRect *pGlobalBounds,
                                         QOXQuadTreeGetBoundsExFunc pfnGetBoundsEx,
                                         void *pUserData);
/** Frees the tree and its nodes, not the elements. */
void QOX_DLL QOXQuadTreeDestroy(QOXQuadTree *hQuadtree);

/** Elements a node holds before it splits (default 8); 0 or less is
 * ignored. */
void QOX_DLL QOXQuadTreeSetBucketCapacity(QOXQuadTree *hQuadtree,
                                          int nBucketCapacity);
/** A depth above 0 makes elements sink as deep as they fit, down to that
 * depth; 0 returns to splitting by bucket capacity. */
void QOX_DLL QOXQuadTreeSetMaxDepth(QOXQuadTree *hQuadtree, int nMaxDepth);
/** Elements straddling the sub-nodes of a node are stored, clipped, in each
 * sub-node they meet, rather than in the node itself. */
void QOX_DLL QOXQuadTreeForceUseOfSubNodes(QOXQuadTree *hQuadTree);
/** A maximum depth suited to the expected number of elements (at most
 * 12). */
int QOX_DLL QOXQuadTreeGetAdvisedMaxDepth(int nExpectedFeatures);

/** Inserts the element at the bounds given by the callback. */
void QOX_DLL QOXQuadTreeInsert(QOXQuadTree *hQuadTree, void *hFeature);
/** Inserts the element at the given bounds. */
void QOX_DLL QOXQuadTreeInsertWithBounds(QOXQuadTree *hQuadTree,
                                         void *hFeature,
                                         const QOXQuadTreeRect *psRect);
/** Removes the element (compared by pointer) from the nodes that psRect
 * meets; a null psRect takes the bounds from the callback. */
void QOX_DLL QOXQuadTreeRemove(QOXQuadTree *hQuadTree, void *hFeature,
                               const QOXQuadTreeRect *psRect);

/** The elements whose bounds intersect *pAoi, their number in
 * *pnFeatureCount (may be null). The caller frees the array with VUQFree;
 * it may be null when nothing was found. An element stored in several
 * sub-nodes may appear more than once. */
void QOX_DLL **QOXQuadTreeSearch(const QOXQuadTree *hQuadTree,
                                 const QOXQuadTreeRect *pAoi,
                                 int *pnFeatureCount);
/** Calls pfnForeach for every element, sub-nodes before a node's own
 * elements. FALSE when the callback stopped the walk, else TRUE. */
int QOX_DLL QOXQuadTreeForeach(const QOXQuadTree *hQuadTree,
                               QOXQuadTreeForeachFunc pfnForeach,
                               void *pUserData);

/** Prints the structure of the tree to the standard output. */
void QOX_DLL QOXQuadTreeDump(const QOXQuadTree *hQuadTree,
                             QOXQuadTreeDumpFeatureFunc pfnDumpFeatureFunc,
                             void *pUserData);
/** Element count, node count, deepest node depth (at least 1) and the
 * largest element count of a node; each pointer may be null. */
void QOX_DLL QOXQuadTreeGetStats(const QOXQuadTree *hQuadTree,
                                 int *pnFeatureCount, int *pnNodeCount,
                                 int *pnMaxDepth, int *pnMaxBucketCapacity);

QOX_C_END

#endif /* QOX_QUAD_TREE_H_INCLUDED */
