/*
 * qox_list.cpp: the singly linked list of opaque data pointers.
 */
#include "qox_list.h"

#include "qox_conv.h"

namespace
{

QOXList *QOXListNewNode(void *pData, QOXList *psNext)
{
    QOXList *psNode = static_cast<QOXList *>(QOXMalloc(sizeof(QOXList)));
    psNode->pItemData = pData;
    psNode->psNextNode = psNext;
    return psNode;
}

}  // namespace

QOXList *QOXListAppend(QOXList *psList, void *pData)
{
    QOXList *psNew = QOXListNewNode(pData, nullptr);
    if (psList == nullptr)
        return psNew;
    QOXListGetLast(psList)->psNextNode = psNew;
    return psList;
}

QOXList *QOXListInsert(QOXList *psList, void *pData, int nPosition)
{
    if (nPosition < 0)
        return psList;
    if (nPosition == 0)
        return QOXListNewNode(pData, psList);

    // Walk to the node that will precede the new one, padding with empty
    // nodes while the list is too short.
    if (psList == nullptr)
        psList = QOXListNewNode(nullptr, nullptr);
    QOXList *psPrev = psList;
    for (int i = 1; i < nPosition; ++i)
    {
        if (psPrev->psNextNode == nullptr)
            psPrev->psNextNode = QOXListNewNode(nullptr, nullptr);
        psPrev = psPrev->psNextNode;
    }
    psPrev->psNextNode = QOXListNewNode(pData, psPrev->psNextNode);
    return psList;
}

QOXList *QOXListGetLast(QOXList *psList)
{
    if (psList == nullptr)
        return nullptr;
    while (psList->psNextNode != nullptr)
        psList = psList->psNextNode;
    return psList;
}

QOXList *QOXListGet(QOXList *psList, int nPosition)
{
    if (nPosition < 0)
        return nullptr;
    for (int i = 0; psList != nullptr && i < nPosition; ++i)
        psList = psList->psNextNode;
    return psList;
}

int QOXListCount(const QOXList *psList)
{
    int nCount = 0;
    for (; psList != nullptr; psList = psList->psNextNode)
        ++nCount;
    return nCount;
}

QOXList *QOXListRemove(QOXList *psList, int nPosition)
{
    if (psList == nullptr || nPosition < 0)
        return psList;
    if (nPosition == 0)
    {
        QOXList *psNext = psList->psNextNode;
        VUQFree(psList);
        return psNext;
    }
    QOXList *psPrev = QOXListGet(psList, nPosition - 1);
    if (psPrev == nullptr || psPrev->psNextNode == nullptr)
        return psList;
    QOXList *psGone = psPrev->psNextNode;
    psPrev->psNextNode = psGone->psNextNode;
    VUQFree(psGone);
    return psList;
}

void QOXListDestroy(QOXList *psList)
{
    while (psList != nullptr)
    {
        QOXList *psNext = psList->psNextNode;
        VUQFree(psList);
        psList = psNext;
    }
}

QOXList *QOXListGetNext(const QOXList *psElement)
{
    return psElement == nullptr ? nullptr : psElement->psNextNode;
}

void *QOXListGetData(const QOXList *psElement)
{
    return psElement == nullptr ? nullptr : psElement->pItemData;
}
