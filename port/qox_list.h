/*
 * qox_list.h: a minimal singly linked list of opaque data pointers.
 *
 * A list is known by its first node (null is the empty list); functions that
 * may change the first node return the new one. The list never owns the data
 * its nodes point to.
 */
#ifndef QOX_LIST_H_INCLUDED
#define QOX_LIST_H_INCLUDED

#include "qox_port.h"

QOX_C_START

/** One node: the data pointer (may be null) and the next node. Nodes come
 * from QOXMalloc and are freed with VUQFree. */
typedef struct _QOXList QOXList;
struct _QOXList
{
    void *pItemData;
    QOXList *psNextNode;
};

/** Appends a node holding pData after the last node. Returns the list (the
 * new node when the list was empty). */
QOXList QOX_DLL *QOXListAppend(QOXList *psList, void *pData);
/** Inserts a node holding pData so that it gets index nPosition; a position
 * beyond the length first pads the list with nodes holding null. A negative
 * position leaves the list unchanged. Returns the first node. */
QOXList QOX_DLL *QOXListInsert(QOXList *psList, void *pData, int nPosition);
/** The last node, or null for an empty list. */
QOXList QOX_DLL *QOXListGetLast(QOXList *psList);
/** The node at nPosition (0 is the first), or null when there is none. */
QOXList QOX_DLL *QOXListGet(QOXList *psList, int nPosition);
/** Number of nodes. */
int QOX_DLL QOXListCount(const QOXList *psList);
/** Frees the node at nPosition (not its data) and returns the first node.
 * A position outside the list leaves it unchanged. */
QOXList QOX_DLL *QOXListRemove(QOXList *psList, int nPosition);
/** Frees every node, not the data. */
void QOX_DLL QOXListDestroy(QOXList *psList);
/** The next node; null for null. */
QOXList QOX_DLL *QOXListGetNext(const QOXList *psElement);
/** The node's data; null for null. */
void QOX_DLL *QOXListGetData(const QOXList *psElement);

QOX_C_END

#endif /* QOX_LIST_H_INCLUDED */
