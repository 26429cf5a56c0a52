/*
 * qox_hash_set.cpp: the hash set of opaque element pointers.
 */
#include "qox_hash_set.h"

#include "qox_conv.h"
#include "qox_list.h"

struct _QOXHashSet
{
    QOXHashSetHashFunc fnHashFunc;
    QOXHashSetEqualFunc fnEqualFunc;
    QOXHashSetFreeEltFunc fnFreeEltFunc;
    QOXList **tabList;
    int nSize;
    int nIndiceAllocatedSize;
    int nAllocatedSize;
    QOXList *psRecyclingList;
    int nRecyclingListSize;
    bool bRehash;
};

namespace
{

constexpr int anPrimes[] = {
    53,        97,        193,       389,       769,       1543,     3079,
    6151,      12289,     24593,     49157,     98317,     196613,   393241,
    786433,    1572869,   3145739,   6291469,   12582917,  25165843, 50331653,
    100663319, 201326611, 402653189, 805306457, 1610612741};
constexpr int nPrimeCount = static_cast<int>(sizeof(anPrimes) / sizeof(anPrimes[0]));

// Nodes kept for reuse, per set.
constexpr int nMaxRecycled = 128;

QOXList **QOXHashSetNewBuckets(int nCount)
{
    return static_cast<QOXList **>(QOXCalloc(sizeof(QOXList *), nCount));
}

int QOXHashSetBucketOf(const QOXHashSet *set, const void *elt)
{
    return static_cast<int>(set->fnHashFunc(elt) %
                            static_cast<uint32_t>(set->nAllocatedSize));
}

// Rebuilds the buckets at the size prime table[nIndiceAllocatedSize].
void QOXHashSetRehash(QOXHashSet *set)
{
    const int nNewAllocatedSize = anPrimes[set->nIndiceAllocatedSize];
    QOXList **newTabList = QOXHashSetNewBuckets(nNewAllocatedSize);
    for (int i = 0; i < set->nAllocatedSize; ++i)
    {
        QOXList *cur = set->tabList[i];
        while (cur != nullptr)
        {
            QOXList *next = cur->psNextNode;
            const int nNewHash = static_cast<int>(
                set->fnHashFunc(cur->pItemData) %
                static_cast<uint32_t>(nNewAllocatedSize));
            cur->psNextNode = newTabList[nNewHash];
            newTabList[nNewHash] = cur;
            cur = next;
        }
    }
    VUQFree(set->tabList);
    set->tabList = newTabList;
    set->nAllocatedSize = nNewAllocatedSize;
    set->bRehash = false;
}

// Hands a node that left a chain to the recycling list, or frees it.
void QOXHashSetReturnNode(QOXHashSet *set, QOXList *psNode)
{
    if (set->nRecyclingListSize < nMaxRecycled)
    {
        psNode->psNextNode = set->psRecyclingList;
        set->psRecyclingList = psNode;
        set->nRecyclingListSize++;
    }
    else
    {
        VUQFree(psNode);
    }
}

// Address of the slot holding the stored element equal to elt, or null.
void **QOXHashSetFindPtr(QOXHashSet *set, const void *elt)
{
    for (QOXList *cur = set->tabList[QOXHashSetBucketOf(set, elt)];
         cur != nullptr; cur = cur->psNextNode)
    {
        if (set->fnEqualFunc(cur->pItemData, elt))
            return &cur->pItemData;
    }
    return nullptr;
}

int QOXHashSetRemoveInternal(QOXHashSet *set, const void *elt,
                             bool bDeferRehash)
{
    if (set->nIndiceAllocatedSize > 0 &&
        set->nSize <= set->nAllocatedSize / 2)
    {
        set->nIndiceAllocatedSize--;
        if (bDeferRehash)
            set->bRehash = true;
        else
            QOXHashSetRehash(set);
    }

    const int nHashVal = QOXHashSetBucketOf(set, elt);
    QOXList *prev = nullptr;
    for (QOXList *cur = set->tabList[nHashVal]; cur != nullptr;
         prev = cur, cur = cur->psNextNode)
    {
        if (!set->fnEqualFunc(cur->pItemData, elt))
            continue;
        if (prev != nullptr)
            prev->psNextNode = cur->psNextNode;
        else
            set->tabList[nHashVal] = cur->psNextNode;
        if (set->fnFreeEltFunc != nullptr)
            set->fnFreeEltFunc(cur->pItemData);
        QOXHashSetReturnNode(set, cur);
        set->nSize--;
        return TRUE;
    }
    return FALSE;
}

// Empties every chain, freeing the elements.
void QOXHashSetClearInternal(QOXHashSet *set, bool bFinalize)
{
    for (int i = 0; i < set->nAllocatedSize; ++i)
    {
        QOXList *cur = set->tabList[i];
        while (cur != nullptr)
        {
            QOXList *next = cur->psNextNode;
            if (set->fnFreeEltFunc != nullptr)
                set->fnFreeEltFunc(cur->pItemData);
            if (bFinalize)
                VUQFree(cur);
            else
                QOXHashSetReturnNode(set, cur);
            cur = next;
        }
        set->tabList[i] = nullptr;
    }
    set->bRehash = false;
}

}  // namespace

QOXHashSet *QOXHashSetNew(QOXHashSetHashFunc fnHashFunc,
                          QOXHashSetEqualFunc fnEqualFunc,
                          QOXHashSetFreeEltFunc fnFreeEltFunc)
{
    QOXHashSet *set = static_cast<QOXHashSet *>(QOXMalloc(sizeof(QOXHashSet)));
    set->fnHashFunc = fnHashFunc ? fnHashFunc : QOXHashSetHashPointer;
    set->fnEqualFunc = fnEqualFunc ? fnEqualFunc : QOXHashSetEqualPointer;
    set->fnFreeEltFunc = fnFreeEltFunc;
    set->nSize = 0;
    set->nIndiceAllocatedSize = 0;
    set->nAllocatedSize = anPrimes[0];
    set->tabList = QOXHashSetNewBuckets(set->nAllocatedSize);
    set->psRecyclingList = nullptr;
    set->nRecyclingListSize = 0;
    set->bRehash = false;
    return set;
}

int QOXHashSetSize(const QOXHashSet *set)
{
    return set->nSize;
}

int QOXHashSetGetBucketCount(const QOXHashSet *set)
{
    return set->nAllocatedSize;
}

void QOXHashSetDestroy(QOXHashSet *set)
{
    QOXHashSetClearInternal(set, true);
    VUQFree(set->tabList);
    QOXListDestroy(set->psRecyclingList);
    VUQFree(set);
}

void QOXHashSetClear(QOXHashSet *set)
{
    QOXHashSetClearInternal(set, false);
    VUQFree(set->tabList);
    set->nIndiceAllocatedSize = 0;
    set->nAllocatedSize = anPrimes[0];
    set->tabList = QOXHashSetNewBuckets(set->nAllocatedSize);
    set->nSize = 0;
}

void QOXHashSetForeach(QOXHashSet *set, QOXHashSetIterEltFunc fnIterFunc,
                       void *user_data)
{
    if (fnIterFunc == nullptr)
        return;
    for (int i = 0; i < set->nAllocatedSize; ++i)
    {
        QOXList *cur = set->tabList[i];
        while (cur != nullptr)
        {
            // The callback may remove (and so recycle) the current node.
            QOXList *next = cur->psNextNode;
            if (!fnIterFunc(cur->pItemData, user_data))
                return;
            cur = next;
        }
    }
}

int QOXHashSetInsert(QOXHashSet *set, void *elt)
{
    void **pElt = QOXHashSetFindPtr(set, elt);
    if (pElt != nullptr)
    {
        if (set->fnFreeEltFunc != nullptr)
            set->fnFreeEltFunc(*pElt);
        *pElt = elt;
        return FALSE;
    }

    if (set->nSize >= 2 * set->nAllocatedSize / 3)
    {
        if (set->nIndiceAllocatedSize + 1 < nPrimeCount)
        {
            set->nIndiceAllocatedSize++;
            QOXHashSetRehash(set);
        }
    }
    else if (set->bRehash)
    {
        // Carry out the shrink that deferred removals recorded.
        QOXHashSetRehash(set);
    }

    QOXList *psNode = set->psRecyclingList;
    if (psNode != nullptr)
    {
        set->psRecyclingList = psNode->psNextNode;
        set->nRecyclingListSize--;
    }
    else
    {
        psNode = static_cast<QOXList *>(QOXMalloc(sizeof(QOXList)));
    }
    const int nHashVal = QOXHashSetBucketOf(set, elt);
    psNode->pItemData = elt;
    psNode->psNextNode = set->tabList[nHashVal];
    set->tabList[nHashVal] = psNode;
    set->nSize++;
    return TRUE;
}

void *QOXHashSetLookup(QOXHashSet *set, const void *elt)
{
    void **pElt = QOXHashSetFindPtr(set, elt);
    return pElt != nullptr ? *pElt : nullptr;
}

int QOXHashSetRemove(QOXHashSet *set, const void *elt)
{
    return QOXHashSetRemoveInternal(set, elt, false);
}

int QOXHashSetRemoveDeferRehash(QOXHashSet *set, const void *elt)
{
    return QOXHashSetRemoveInternal(set, elt, true);
}

uint32_t QOXHashSetHashPointer(const void *elt)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(elt));
}

int QOXHashSetEqualPointer(const void *elt1, const void *elt2)
{
    return elt1 == elt2;
}

uint32_t QOXHashSetHashStr(const void *elt)
{
    const unsigned char *pabyStr = static_cast<const unsigned char *>(elt);
    if (pabyStr == nullptr)
        return 0;
    uint32_t hash = 0;
    for (; *pabyStr != '\0'; ++pabyStr)
        hash = hash * 65599U + *pabyStr;
    return hash;
}

int QOXHashSetEqualStr(const void *elt1, const void *elt2)
{
    const char *pszStr1 = static_cast<const char *>(elt1);
    const char *pszStr2 = static_cast<const char *>(elt2);
    if (pszStr1 == nullptr || pszStr2 == nullptr)
        return pszStr1 == pszStr2;
    return strcmp(pszStr1, pszStr2) == 0;
}
