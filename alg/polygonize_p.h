/*
 * polygonize_p.h: line-by-line labelling of connected regions of equal
 * value, shared by the polygonizer and the sieve filter.
 */
#ifndef POLYGONIZE_P_H_INCLUDED
#define POLYGONIZE_P_H_INCLUDED

#include "qox_conv.h"
#include "qox_error.h"

#include <cstdint>
#include <cstring>

/* A pixel holding this value belongs to no region. */
#define VOXA_POLYGONIZE_MASKED_MARKER (-51502112)

/* Floats 10 representable values apart at most compare equal (+0 and -0
 * too). */
inline bool VOXAFloatNearlyEqual(float fA, float fB)
{
    int32_t nA, nB;
    memcpy(&nA, &fA, sizeof(nA));
    memcpy(&nB, &fB, sizeof(nB));
    /* Negative patterns are flipped so that patterns order like values. */
    if (nA < 0)
        nA = static_cast<int32_t>(INT32_MIN - static_cast<int64_t>(nA));
    if (nB < 0)
        nB = static_cast<int32_t>(INT32_MIN - static_cast<int64_t>(nB));
    const int32_t nDiff = static_cast<int32_t>(static_cast<uint32_t>(nA) -
                                               static_cast<uint32_t>(nB));
    const int64_t nAbs = nDiff < 0 ? -static_cast<int64_t>(nDiff) : nDiff;
    return nAbs <= 10;
}

struct IntEqualityTest
{
    bool operator()(int64_t a, int64_t b) const
    {
        return a == b;
    }
};

struct FloatEqualityTest
{
    bool operator()(float a, float b) const
    {
        return VOXAFloatNearlyEqual(a, b);
    }
};

template <class DataType, class EqualityTest>
class VOXARasterPolygonEnumeratorT
{
    EqualityTest m_oEq{};

    static bool IsMasked(DataType v)
    {
        return v == static_cast<DataType>(VOXA_POLYGONIZE_MASKED_MARKER);
    }
    bool Eq(DataType a, DataType b) const
    {
        return !IsMasked(a) && !IsMasked(b) && m_oEq(a, b);
    }
    void Join(int a, int b)
    {
        if (panPolyIdMap[a] != panPolyIdMap[b])
            JoinRegions(a, b);
    }

  public:
    int *panPolyIdMap = nullptr;
    DataType *panPolyValue = nullptr;
    int nNextPolygonId = 0;
    int nPolyAlloc = 0;
    int nConnectedness = 4;

    explicit VOXARasterPolygonEnumeratorT(int nConnectednessIn = 4)
        : nConnectedness(nConnectednessIn)
    {
    }
    VOXARasterPolygonEnumeratorT(const VOXARasterPolygonEnumeratorT &) =
        delete;
    VOXARasterPolygonEnumeratorT &
    operator=(const VOXARasterPolygonEnumeratorT &) = delete;
    ~VOXARasterPolygonEnumeratorT()
    {
        Reset();
    }

    void Reset()
    {
        VUQFree(panPolyIdMap);
        VUQFree(panPolyValue);
        panPolyIdMap = nullptr;
        panPolyValue = nullptr;
        nNextPolygonId = 0;
        nPolyAlloc = 0;
    }

    int NewRegion(DataType nValue)
    {
        if (nNextPolygonId >= nPolyAlloc)
        {
            nPolyAlloc = nPolyAlloc * 2 + 20;
            panPolyIdMap = static_cast<int *>(QOXRealloc(
                panPolyIdMap, static_cast<size_t>(nPolyAlloc) * sizeof(int)));
            panPolyValue = static_cast<DataType *>(
                QOXRealloc(panPolyValue,
                           static_cast<size_t>(nPolyAlloc) * sizeof(DataType)));
        }
        const int nId = nNextPolygonId++;
        panPolyIdMap[nId] = nId;
        panPolyValue[nId] = nValue;
        return nId;
    }

    /* The destination's root becomes the root of both chains. */
    void JoinRegions(int nSrc, int nDst)
    {
        int nRoot = nDst;
        while (panPolyIdMap[nRoot] != nRoot)
            nRoot = panPolyIdMap[nRoot];
        for (int i = nDst; panPolyIdMap[i] != i;)
        {
            const int nNext = panPolyIdMap[i];
            panPolyIdMap[i] = nRoot;
            i = nNext;
        }
        int i = nSrc;
        while (panPolyIdMap[i] != i)
        {
            const int nNext = panPolyIdMap[i];
            panPolyIdMap[i] = nRoot;
            i = nNext;
        }
        panPolyIdMap[i] = nRoot;
    }

    void ResolveMerges()
    {
        int nFinal = 0;
        for (int i = 0; i < nNextPolygonId; ++i)
        {
            int nRoot = panPolyIdMap[i];
            while (panPolyIdMap[nRoot] != nRoot)
                nRoot = panPolyIdMap[nRoot];
            for (int j = i; panPolyIdMap[j] != j;)
            {
                const int nNext = panPolyIdMap[j];
                panPolyIdMap[j] = nRoot;
                j = nNext;
            }
            if (panPolyIdMap[i] == i)
                ++nFinal;
        }
        QOXDebug("VOXARasterPolygonEnumerator",
                 "Counted %d polygon fragments forming %d final polygons.",
                 nNextPolygonId, nFinal);
    }

    /* Null previous arrays mean the first line. */
    void LabelLine(const DataType *panLastLineVal,
                   const DataType *panThisLineVal, const int *panLastLineId,
                   int *panThisLineId, int nXSize)
    {
        const DataType *prev = panLastLineVal;
        const DataType *cur = panThisLineVal;
        if (prev == nullptr || panLastLineId == nullptr)
        {
            for (int i = 0; i < nXSize; ++i)
            {
                if (IsMasked(cur[i]))
                    panThisLineId[i] = -1;
                else if (i == 0 || !Eq(cur[i], cur[i - 1]))
                    panThisLineId[i] = NewRegion(cur[i]);
                else
                    panThisLineId[i] = panThisLineId[i - 1];
            }
            return;
        }
        const int *prevId = panLastLineId;
        const bool b8 = nConnectedness == 8;
        for (int i = 0; i < nXSize; ++i)
        {
            if (IsMasked(cur[i]))
            {
                panThisLineId[i] = -1;
            }
            else if (i > 0 && Eq(cur[i], cur[i - 1]))
            {
                panThisLineId[i] = panThisLineId[i - 1];
                if (Eq(prev[i], cur[i]))
                    Join(prevId[i], panThisLineId[i]);
                if (b8 && Eq(prev[i - 1], cur[i]))
                    Join(prevId[i - 1], panThisLineId[i]);
                if (b8 && i < nXSize - 1 && Eq(prev[i + 1], cur[i]))
                    Join(prevId[i + 1], panThisLineId[i]);
            }
            else if (Eq(prev[i], cur[i]))
            {
                panThisLineId[i] = prevId[i];
            }
            else if (b8 && i > 0 && Eq(prev[i - 1], cur[i]))
            {
                panThisLineId[i] = prevId[i - 1];
                if (i < nXSize - 1 && Eq(prev[i + 1], cur[i]))
                    Join(prevId[i + 1], panThisLineId[i]);
            }
            else if (b8 && i < nXSize - 1 && Eq(prev[i + 1], cur[i]))
            {
                panThisLineId[i] = prevId[i + 1];
            }
            else
            {
                panThisLineId[i] = NewRegion(cur[i]);
            }
        }
    }
};

typedef VOXARasterPolygonEnumeratorT<int64_t, IntEqualityTest>
    VOXARasterPolygonEnumerator;
typedef VOXARasterPolygonEnumeratorT<float, FloatEqualityTest>
    VOXARasterFPolygonEnumerator;

#endif /* POLYGONIZE_P_H_INCLUDED */
