/*
 * qoxstringlist.cpp: QOXStringList, the owning string-list class with a
 * cached count, amortised appends, copy-on-write and a sorted mode.
 */
#include "qox_string.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace
{

/* Compares two entries by key: the text before the first "=" (":" does not
 * end a key), ASCII letters upper-cased, bytes compared as signed 8-bit
 * values. */
int QOXStrListCompareKeys(const char *pszA, const char *pszB)
{
    for (;; ++pszA, ++pszB)
    {
        const bool bEndA = *pszA == '\0' || *pszA == '=';
        const bool bEndB = *pszB == '\0' || *pszB == '=';
        if (bEndA)
            return bEndB ? 0 : -1;
        if (bEndB)
            return 1;
        signed char chA = static_cast<signed char>(*pszA);
        signed char chB = static_cast<signed char>(*pszB);
        if (chA >= 'a' && chA <= 'z')
            chA = static_cast<signed char>(chA - 'a' + 'A');
        if (chB >= 'a' && chB <= 'z')
            chB = static_cast<signed char>(chB - 'a' + 'A');
        if (chA != chB)
            return chA < chB ? -1 : 1;
    }
}

extern "C" int QOXStrListQsortCompare(const void *a, const void *b)
{
    return QOXStrListCompareKeys(*static_cast<char *const *>(a),
                                 *static_cast<char *const *>(b));
}

/* Builds "key=value"; the caller frees it with VUQFree. */
char *QOXStrListMakeNameValue(const char *pszKey, const char *pszValue)
{
    const size_t nKeyLen = strlen(pszKey);
    const size_t nValueLen = strlen(pszValue);
    char *pszLine = static_cast<char *>(QOXMalloc(nKeyLen + nValueLen + 2));
    memcpy(pszLine, pszKey, nKeyLen);
    pszLine[nKeyLen] = '=';
    memcpy(pszLine + nKeyLen + 1, pszValue, nValueLen + 1);
    return pszLine;
}

}  // namespace

/* ---------------------------------------------------------------------- */
/*      Construction, assignment, destruction                             */
/* ---------------------------------------------------------------------- */

QOXStringList::QOXStringList() = default;

QOXStringList::QOXStringList(char **papszListIn, int bTakeOwnership)
{
    Assign(papszListIn, bTakeOwnership);
}

QOXStringList::QOXStringList(QSLConstList papszListIn)
{
    Assign(QSLDuplicate(papszListIn), TRUE);
}

QOXStringList::QOXStringList(const QOXStringList &oOther)
{
    operator=(oOther);
}

QOXStringList::QOXStringList(QOXStringList &&oOther) noexcept
{
    operator=(std::move(oOther));
}

QOXStringList::~QOXStringList()
{
    Clear();
}

QOXStringList &QOXStringList::operator=(const QOXStringList &oOther)
{
    if (this != &oOther)
    {
        char **papszDup = QSLDuplicate(oOther.list);
        const int nOtherCount = papszDup ? oOther.Count() : 0;
        Clear();
        list = papszDup;
        owns_list = true;
        count = nOtherCount;
        allocation = papszDup ? nOtherCount + 1 : 0;
        is_sorted = oOther.is_sorted;
    }
    return *this;
}

QOXStringList &QOXStringList::operator=(QOXStringList &&oOther) noexcept
{
    if (this != &oOther)
    {
        Clear();
        list = oOther.list;
        count = oOther.count;
        allocation = oOther.allocation;
        owns_list = oOther.owns_list;
        is_sorted = oOther.is_sorted;

        oOther.list = nullptr;
        oOther.count = 0;
        oOther.allocation = 0;
        oOther.owns_list = false;
        oOther.is_sorted = true;
    }
    return *this;
}

QOXStringList &QOXStringList::operator=(QSLConstList papszListIn)
{
    if (papszListIn != list)
    {
        char **papszDup = QSLDuplicate(papszListIn);
        Clear();
        Assign(papszDup, TRUE);
    }
    return *this;
}

QOXStringList &QOXStringList::operator=(char **papszListIn)
{
    return Assign(papszListIn, TRUE);
}

QOXStringList &QOXStringList::Assign(char **papszListIn, int bTakeOwnership)
{
    Clear();
    list = papszListIn;
    owns_list = bTakeOwnership != 0;
    count = (list == nullptr || list[0] == nullptr) ? 0 : -1;
    allocation = 0;
    is_sorted = false;
    return *this;
}

QOXStringList &QOXStringList::Clear()
{
    if (owns_list)
    {
        QSLDestroy(list);
        list = nullptr;
        owns_list = false;
        count = 0;
        allocation = 0;
    }
    return *this;
}

char **QOXStringList::StealList()
{
    char **papszRet = list;
    list = nullptr;
    count = 0;
    allocation = 0;
    owns_list = false;
    return papszRet;
}

/* ---------------------------------------------------------------------- */
/*      Reading                                                           */
/* ---------------------------------------------------------------------- */

int QOXStringList::Count() const
{
    if (count == -1)
    {
        if (list == nullptr)
        {
            count = 0;
            allocation = 0;
        }
        else
        {
            count = QSLCount(list);
            allocation = std::max(count + 1, allocation);
        }
    }
    return count;
}

char *QOXStringList::operator[](int i)
{
    if (i < 0 || i >= Count())
        return nullptr;
    return list[i];
}

const char *QOXStringList::operator[](int i) const
{
    if (i < 0 || i >= Count())
        return nullptr;
    return list[i];
}

int QOXStringList::FindName(const char *pszKey) const
{
    if (!is_sorted)
        return QSLFindName(list, pszKey);
    if (list == nullptr || pszKey == nullptr)
        return -1;

    const size_t nKeyLen = strlen(pszKey);
    int iStart = 0;
    int iEnd = Count() - 1;
    while (iStart <= iEnd)
    {
        const int iMiddle = iStart + (iEnd - iStart) / 2;
        const char *pszMiddle = list[iMiddle];
        if (EQUALN(pszMiddle, pszKey, nKeyLen) &&
            (pszMiddle[nKeyLen] == '=' || pszMiddle[nKeyLen] == ':'))
            return iMiddle;
        if (QOXStrListCompareKeys(pszKey, pszMiddle) < 0)
            iEnd = iMiddle - 1;
        else
            iStart = iMiddle + 1;
    }
    return -1;
}

const char *QOXStringList::FetchNameValue(const char *pszKey) const
{
    const int iKey = FindName(pszKey);
    if (iKey < 0)
        return nullptr;
    return list[iKey] + strlen(pszKey) + 1;
}

const char *QOXStringList::FetchNameValueDef(const char *pszKey,
                                             const char *pszDefault) const
{
    const char *pszValue = FetchNameValue(pszKey);
    return pszValue != nullptr ? pszValue : pszDefault;
}

bool QOXStringList::FetchBool(const char *pszKey, bool bDefault) const
{
    const char *pszValue = FetchNameValue(pszKey);
    if (pszValue == nullptr)
        return bDefault;
    return QOXTestBool(pszValue);
}

int QOXStringList::FetchBoolean(const char *pszKey, int bDefault) const
{
    return FetchBool(pszKey, bDefault != 0) ? TRUE : FALSE;
}

/* ---------------------------------------------------------------------- */
/*      Writing                                                           */
/* ---------------------------------------------------------------------- */

bool QOXStringList::MakeOurOwnCopy()
{
    if (owns_list || list == nullptr)
        return true;
    Count();
    list = QSLDuplicate(list);
    owns_list = true;
    /* A list of only the terminator duplicates to null: nothing allocated. */
    allocation = list != nullptr ? count + 1 : 0;
    return true;
}

bool QOXStringList::EnsureAllocation(int nMaxList)
{
    if (!owns_list)
        MakeOurOwnCopy();
    if (nMaxList < allocation)
        return true;

    const int64_t nGrown = static_cast<int64_t>(allocation) * 2 + 20;
    const int64_t nWanted =
        std::max<int64_t>(nGrown, static_cast<int64_t>(nMaxList) + 1);
    const int nNewAllocation =
        static_cast<int>(std::min<int64_t>(nWanted, INT_MAX));
    if (list == nullptr)
    {
        list = static_cast<char **>(
            QOXCalloc(static_cast<size_t>(nNewAllocation), sizeof(char *)));
        owns_list = true;
        count = 0;
    }
    else
    {
        list = static_cast<char **>(QOXRealloc(
            list, static_cast<size_t>(nNewAllocation) * sizeof(char *)));
    }
    allocation = nNewAllocation;
    return true;
}

QOXStringList &QOXStringList::AddStringDirectly(char *pszNewString)
{
    if (pszNewString == nullptr)
        return *this;
    Count();
    EnsureAllocation(count + 1);
    list[count++] = pszNewString;
    list[count] = nullptr;
    is_sorted = false;
    return *this;
}

QOXStringList &QOXStringList::AddString(const char *pszNewString)
{
    if (pszNewString == nullptr)
        return *this;
    char *pszDup = VUQStrdupVerbose(pszNewString, __FILE__, __LINE__);
    if (pszDup == nullptr)
        return *this;
    return AddStringDirectly(pszDup);
}

int QOXStringList::FindSortedInsertionPoint(const char *pszLine)
{
    int iStart = 0;
    int iEnd = Count() - 1;
    while (iStart <= iEnd)
    {
        const int iMiddle = iStart + (iEnd - iStart) / 2;
        if (QOXStrListCompareKeys(pszLine, list[iMiddle]) < 0)
            iEnd = iMiddle - 1;
        else
            iStart = iMiddle + 1;
    }
    return iEnd + 1;
}

QOXStringList &QOXStringList::InsertStringKeepSorted(int nInsertAtLineNo,
                                                     char *pszNewLine)
{
    Count();
    EnsureAllocation(count + 1);
    memmove(list + nInsertAtLineNo + 1, list + nInsertAtLineNo,
            (static_cast<size_t>(count - nInsertAtLineNo) + 1) *
                sizeof(char *));
    list[nInsertAtLineNo] = pszNewLine;
    ++count;
    return *this;
}

QOXStringList &QOXStringList::InsertStringDirectly(int nInsertAtLineNo,
                                                   char *pszNewLine)
{
    if (pszNewLine == nullptr)
        return *this;
    Count();
    if (nInsertAtLineNo < 0 || nInsertAtLineNo > count)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "QOXStringList::InsertString() requested beyond list end.");
        /* The string was handed over: it is not leaked. */
        VUQFree(pszNewLine);
        return *this;
    }
    is_sorted = false;
    return InsertStringKeepSorted(nInsertAtLineNo, pszNewLine);
}

QOXStringList &QOXStringList::InsertString(int nInsertAtLineNo,
                                           const char *pszNewLine)
{
    if (pszNewLine == nullptr)
        return *this;
    return InsertStringDirectly(nInsertAtLineNo, QOXStrdup(pszNewLine));
}

QOXStringList &QOXStringList::AddNameValue(const char *pszKey,
                                           const char *pszValue)
{
    if (pszKey == nullptr || pszValue == nullptr)
        return *this;
    MakeOurOwnCopy();
    char *pszLine = QOXStrListMakeNameValue(pszKey, pszValue);
    if (is_sorted)
        return InsertStringKeepSorted(FindSortedInsertionPoint(pszLine),
                                      pszLine);
    return AddStringDirectly(pszLine);
}

QOXStringList &QOXStringList::SetNameValue(const char *pszKey,
                                           const char *pszValue)
{
    const int iKey = FindName(pszKey);
    if (iKey < 0)
        return AddNameValue(pszKey, pszValue);

    Count();
    MakeOurOwnCopy();
    VUQFree(list[iKey]);
    if (pszValue != nullptr)
    {
        list[iKey] = QOXStrListMakeNameValue(pszKey, pszValue);
        return *this;
    }
    memmove(list + iKey, list + iKey + 1,
            static_cast<size_t>(count - iKey) * sizeof(char *));
    --count;
    return *this;
}

QOXStringList &QOXStringList::Sort()
{
    if (Count() > 0)
    {
        MakeOurOwnCopy();
        qsort(list, static_cast<size_t>(count), sizeof(char *),
              QOXStrListQsortCompare);
    }
    is_sorted = true;
    return *this;
}
