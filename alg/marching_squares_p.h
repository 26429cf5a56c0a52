/*
 * marching_squares_p.h: the contour engine. Rows of a grid go in one at a
 * time; contour lines (or the closed rings of contour polygons) come out of
 * a sink. Coordinates are pixel/line, the value of pixel (c, r) sitting at
 * (c + 0.5, r + 0.5); georeferencing is the writers' business.
 *
 * Pipeline: ContourScanner -> cells -> segments -> LineAssembler -> line
 * sink (a callback, or the RingNester that feeds a polygon sink).
 */
#ifndef MARCHING_SQUARES_P_H_INCLUDED
#define MARCHING_SQUARES_P_H_INCLUDED

#include "qox_error.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <exception>
#include <list>
#include <map>
#include <vector>

namespace marching_squares
{

struct CellPoint
{
    double x;
    double y;
    CellPoint() : x(0), y(0)
    {
    }
    CellPoint(double xIn, double yIn) : x(xIn), y(yIn)
    {
    }
    bool operator==(const CellPoint &o) const
    {
        return x == o.x && y == o.y;
    }
    bool operator!=(const CellPoint &o) const
    {
        return !(*this == o);
    }
};

typedef std::list<CellPoint> LineString;

struct CellSample
{
    double x;
    double y;
    double value;  // NaN: no data
};

/* A sample within 1e-6 of a level counts as lying above it. */
inline double Nudged(double dfLevel, double dfValue)
{
    return std::fabs(dfLevel - dfValue) < 1e-6 ? dfValue + 1e-6 : dfValue;
}

class TooManyLevelsException : public std::exception
{
  public:
    const char *what() const noexcept override
    {
        return "Input values and/or interval settings would lead to too "
               "many levels";
    }
};

/* Indices begin, begin + 1, ... below end. */
struct LevelRange
{
    int begin;
    int end;
    /* Where an iteration over the range stops. */
    int stop() const
    {
        return end > begin ? end : begin;
    }
};

namespace detail
{
inline int CheckedIndex(double dfV)
{
    if (!(dfV >= -2147483648.0 && dfV < 2147483647.0))
        throw TooManyLevelsException();
    return static_cast<int>(dfV);
}

inline void CheckLevelCount(int nBegin, int nEnd)
{
    if (static_cast<double>(nEnd) > static_cast<double>(nBegin) + 100000)
        throw TooManyLevelsException();
}
}  // namespace detail

class IntervalLevels
{
    const double m_dfOffset;
    const double m_dfInterval;

  public:
    IntervalLevels(double dfOffset, double dfInterval)
        : m_dfOffset(dfOffset), m_dfInterval(dfInterval)
    {
    }

    double level(int i) const
    {
        return static_cast<double>(i) * m_dfInterval + m_dfOffset;
    }

    LevelRange range(double a, double b) const
    {
        if (a > b)
            std::swap(a, b);
        int nBegin =
            detail::CheckedIndex(std::ceil((a - m_dfOffset) / m_dfInterval));
        const double dfNudgedA = Nudged(level(nBegin), a);
        if (dfNudgedA > a)
            nBegin = detail::CheckedIndex(
                std::ceil((dfNudgedA - m_dfOffset) / m_dfInterval));
        if (a == b)
            return LevelRange{nBegin, nBegin};
        int nEnd = detail::CheckedIndex(
            std::floor((b - m_dfOffset) / m_dfInterval) + 1);
        const double dfNudgedB = Nudged(level(nEnd), b);
        if (dfNudgedB > b)
            nEnd = detail::CheckedIndex(
                std::floor((dfNudgedB - m_dfOffset) / m_dfInterval) + 1);
        detail::CheckLevelCount(nBegin, nEnd);
        return LevelRange{nBegin, nEnd};
    }
};

class ExponentialLevels
{
    const double m_dfBase;
    const double m_dfLogBase;

    int first(double v) const
    {
        if (v < 1)
            return 1;
        return detail::CheckedIndex(std::ceil(std::log(v) / m_dfLogBase) + 1);
    }
    int past(double v) const
    {
        if (v < 1)
            return 0;
        return detail::CheckedIndex(std::floor(std::log(v) / m_dfLogBase) +
                                    2);
    }

  public:
    explicit ExponentialLevels(double dfBase)
        : m_dfBase(dfBase), m_dfLogBase(std::log(dfBase))
    {
    }

    double level(int i) const
    {
        if (i <= 0)
            return 0;
        return std::pow(m_dfBase, i - 1);
    }

    LevelRange range(double a, double b) const
    {
        if (a > b)
            std::swap(a, b);
        int nBegin = first(a);
        const double dfNudgedA = Nudged(level(nBegin), a);
        if (dfNudgedA > a)
            nBegin = first(dfNudgedA);
        if (a == b)
            return LevelRange{nBegin, nBegin};
        int nEnd = past(b);
        const double dfNudgedB = Nudged(level(nEnd), b);
        if (dfNudgedB > b)
            nEnd = past(dfNudgedB);
        detail::CheckLevelCount(nBegin, nEnd);
        return LevelRange{nBegin, nEnd};
    }
};

/* Levels borrowed from the caller, expected ascending; every index past
 * the list maps to the upper bound. */
class FixedLevels
{
    const double *const m_padfLevels;
    const int m_nCount;
    const double m_dfUpper;

  public:
    FixedLevels(const double *padfLevels, int nCount, double dfUpper)
        : m_padfLevels(padfLevels), m_nCount(nCount), m_dfUpper(dfUpper)
    {
    }

    double level(int i) const
    {
        return i < m_nCount ? m_padfLevels[i] : m_dfUpper;
    }

    LevelRange range(double a, double b) const
    {
        if (a > b)
            std::swap(a, b);
        int nBegin = 0;
        while (nBegin < m_nCount &&
               !(m_padfLevels[nBegin] >= Nudged(m_padfLevels[nBegin], a)))
            ++nBegin;
        if (a == b)
            return LevelRange{nBegin, nBegin};
        int nEnd = nBegin;
        while (nEnd < m_nCount &&
               !(m_padfLevels[nEnd] > Nudged(m_padfLevels[nEnd], b)))
            ++nEnd;
        return LevelRange{nBegin, nEnd};
    }
};

/* Receives finished lines; it may take the points over. */
class LineSink
{
  public:
    virtual ~LineSink() = default;
    virtual void addLine(double dfLevel, LineString &oPoints,
                         bool bClosed) = 0;
};

/* Receives the nested rings of each level at the RingNester's finish. */
class PolygonSink
{
  public:
    virtual ~PolygonSink() = default;
    virtual void startPolygon(double dfLevel) = 0;
    virtual void addPart(const LineString &oRing) = 0;
    virtual void addInteriorRing(const LineString &oRing) = 0;
    virtual void endPolygon() = 0;
};

/* Joins the segments of each level index into lines. */
template <class LevelGenerator> class LineAssembler
{
    struct AssembledLine
    {
        LineString oPoints{};
        bool bMerged = false;
        bool isClosed() const
        {
            return oPoints.size() > 1 && oPoints.front() == oPoints.back();
        }
    };
    typedef std::list<AssembledLine> Lines;

    const bool m_bPolygonize;
    LineSink &m_oSink;
    const LevelGenerator &m_oLevels;
    std::map<int, Lines> m_oLines{};
    bool m_bFinished = false;

    void emit(int nLevelIdx, Lines &oList, typename Lines::iterator it,
              bool bClosed)
    {
        m_oSink.addLine(m_oLevels.level(nLevelIdx), it->oPoints, bClosed);
        oList.erase(it);
    }

  public:
    LineAssembler(bool bPolygonize, LineSink &oSink,
                  const LevelGenerator &oLevels)
        : m_bPolygonize(bPolygonize), m_oSink(oSink), m_oLevels(oLevels)
    {
    }
    LineAssembler(const LineAssembler &) = delete;
    LineAssembler &operator=(const LineAssembler &) = delete;

    ~LineAssembler()
    {
        try
        {
            finish();
        }
        catch (const std::exception &e)
        {
            QOXError(QE_Failure, QOXE_Generic, "%s", e.what());
        }
    }

    void addSegment(int nLevelIdx, const CellPoint &oStart,
                    const CellPoint &oEnd)
    {
        Lines &oList = m_oLines[nLevelIdx];
        if (oStart == oEnd)
        {
            QOXDebug("MarchingSquare", "degenerate segment (%f %f)", oStart.x,
                     oStart.y);
            return;
        }

        auto itA = oList.begin();
        for (; itA != oList.end(); ++itA)
        {
            LineString &oPts = itA->oPoints;
            if (oPts.back() == oEnd)
                oPts.push_back(oStart);
            else if (oPts.front() == oEnd)
                oPts.push_front(oStart);
            else if (oPts.back() == oStart)
                oPts.push_back(oEnd);
            else if (oPts.front() == oStart)
                oPts.push_front(oEnd);
            else
                continue;
            itA->bMerged = true;
            break;
        }
        if (itA == oList.end())
        {
            oList.emplace_back();
            oList.back().oPoints.push_back(oStart);
            oList.back().oPoints.push_back(oEnd);
            oList.back().bMerged = true;
            return;
        }

        if (m_bPolygonize && itA->isClosed())
        {
            emit(nLevelIdx, oList, itA, true);
            return;
        }

        /* The extended line may now join a later one. */
        for (auto itB = std::next(itA); itB != oList.end(); ++itB)
        {
            LineString &oA = itA->oPoints;
            LineString &oB = itB->oPoints;
            if (oA.back() == oB.front())
            {
                oA.pop_back();
                oA.splice(oA.end(), oB);
                itA->bMerged = true;
                oList.erase(itB);
                if (itA->isClosed())
                    emit(nLevelIdx, oList, itA, true);
                return;
            }
            if (oB.back() == oA.front())
            {
                oA.pop_front();
                oB.splice(oB.end(), oA);
                itB->bMerged = true;
                oList.erase(itA);
                if (itB->isClosed())
                    emit(nLevelIdx, oList, itB, true);
                return;
            }
            if (oA.back() == oB.back())
            {
                oA.pop_back();
                for (auto it = oB.rbegin(); it != oB.rend(); ++it)
                    oA.push_back(*it);
                itA->bMerged = true;
                oList.erase(itB);
                if (itA->isClosed())
                    emit(nLevelIdx, oList, itA, true);
                return;
            }
            if (oA.front() == oB.front())
            {
                oA.pop_front();
                for (const auto &oPt : oB)
                    oA.push_front(oPt);
                itA->bMerged = true;
                oList.erase(itB);
                if (itA->isClosed())
                    emit(nLevelIdx, oList, itA, true);
                return;
            }
        }
    }

    void addBorderSegment(int nLevelIdx, const CellPoint &oStart,
                          const CellPoint &oEnd)
    {
        addSegment(nLevelIdx, oStart, oEnd);
    }

    void beginningOfPass()
    {
        if (m_bPolygonize)
            return;
        for (auto &oPair : m_oLines)
            for (auto &oLine : oPair.second)
                oLine.bMerged = false;
    }

    /* A line that took no segment in a whole pass cannot grow any more. */
    void endOfPass()
    {
        if (m_bPolygonize)
            return;
        for (auto &oPair : m_oLines)
        {
            Lines &oList = oPair.second;
            for (auto it = oList.begin(); it != oList.end();)
            {
                auto itNext = std::next(it);
                if (!it->bMerged)
                    emit(oPair.first, oList, it, false);
                it = itNext;
            }
        }
    }

    void finish()
    {
        if (m_bFinished)
            return;
        m_bFinished = true;
        if (m_bPolygonize)
        {
            for (const auto &oPair : m_oLines)
                if (!oPair.second.empty())
                    QOXDebug("MarchingSquare", "remaining unclosed contour");
        }
        for (auto &oPair : m_oLines)
        {
            Lines &oList = oPair.second;
            while (!oList.empty())
                emit(oPair.first, oList, oList.begin(), false);
        }
    }
};

/* Nests the closed rings of each level into exterior rings and holes. */
class RingNester final : public LineSink
{
    struct NestedRing
    {
        LineString oPoints{};
        std::vector<NestedRing> aoInner{};
        double dfMinX = 0, dfMinY = 0, dfMaxX = 0, dfMaxY = 0;
        bool bClosed = false;

        void computeExtent()
        {
            if (oPoints.empty())
                return;
            dfMinX = dfMaxX = oPoints.front().x;
            dfMinY = dfMaxY = oPoints.front().y;
            for (const auto &oPt : oPoints)
            {
                dfMinX = std::min(dfMinX, oPt.x);
                dfMaxX = std::max(dfMaxX, oPt.x);
                dfMinY = std::min(dfMinY, oPt.y);
                dfMaxY = std::max(dfMaxY, oPt.y);
            }
            bClosed = oPoints.front() == oPoints.back();
        }
    };

    std::map<double, std::vector<NestedRing>> m_oRings{};
    PolygonSink &m_oSink;
    bool m_bFinished = false;

    /* Winding number of X's first point against Y. */
    static bool isInside(const NestedRing &oX, const NestedRing &oY)
    {
        if (oX.oPoints.empty())
            return false;
        const CellPoint &oP = oX.oPoints.front();
        /* Beyond the extent no edge can count (to the left of a ring only
         * when the ring is closed): the walk below would sum to 0. */
        if (oP.y < oY.dfMinY || oP.y > oY.dfMaxY || oP.x > oY.dfMaxX ||
            (oY.bClosed && oP.x < oY.dfMinX))
            return false;
        int nWinding = 0;
        auto it1 = oY.oPoints.begin();
        if (it1 == oY.oPoints.end())
            return false;
        for (auto it2 = std::next(it1); it2 != oY.oPoints.end();
             it1 = it2, ++it2)
        {
            const CellPoint &oP1 = *it1;
            const CellPoint &oP2 = *it2;
            const double dfCross = (oP2.x - oP1.x) * (oP.y - oP1.y) -
                                   (oP.x - oP1.x) * (oP2.y - oP1.y);
            if (oP1.y <= oP.y)
            {
                if (oP2.y > oP.y && dfCross > 0)
                    ++nWinding;
            }
            else if (oP2.y <= oP.y && !(dfCross > 0))
                --nWinding;
        }
        return nWinding != 0;
    }

    void output(const std::vector<NestedRing> &aoRings, int nDepth)
    {
        if (nDepth % 2 == 0)
        {
            for (const auto &oRing : aoRings)
            {
                m_oSink.addPart(oRing.oPoints);
                for (const auto &oInner : oRing.aoInner)
                    m_oSink.addInteriorRing(oInner.oPoints);
            }
        }
        for (const auto &oRing : aoRings)
            output(oRing.aoInner, nDepth + 1);
    }

  public:
    explicit RingNester(PolygonSink &oSink) : m_oSink(oSink)
    {
    }
    RingNester(const RingNester &) = delete;
    RingNester &operator=(const RingNester &) = delete;

    ~RingNester() override
    {
        try
        {
            finish();
        }
        catch (const std::exception &e)
        {
            QOXError(QE_Failure, QOXE_Generic, "%s", e.what());
        }
    }

    void addLine(double dfLevel, LineString &oPoints, bool) override
    {
        NestedRing oR;
        oR.oPoints.splice(oR.oPoints.end(), oPoints);
        oR.computeExtent();

        std::vector<NestedRing> &aoTop = m_oRings[dfLevel];
        NestedRing *poParent = nullptr;
        std::deque<NestedRing *> oQueue;
        for (auto &oC : aoTop)
            oQueue.push_back(&oC);
        while (!oQueue.empty())
        {
            NestedRing *poC = oQueue.front();
            oQueue.pop_front();
            if (isInside(oR, *poC))
            {
                poParent = poC;
                oQueue.clear();
                for (auto &oInner : poC->aoInner)
                    oQueue.push_back(&oInner);
            }
        }

        std::vector<NestedRing> &aoCand =
            poParent != nullptr ? poParent->aoInner : aoTop;
        size_t i = 0;
        size_t j = aoCand.size();
        while (true)
        {
            while (i < j && !isInside(aoCand[i], oR))
                ++i;
            while (j > i && isInside(aoCand[j - 1], oR))
                --j;
            if (i >= j)
                break;
            std::swap(aoCand[i], aoCand[j - 1]);
            ++i;
            --j;
        }
        for (size_t k = i; k < aoCand.size(); ++k)
            oR.aoInner.push_back(std::move(aoCand[k]));
        aoCand.resize(i);
        aoCand.push_back(std::move(oR));
    }

    void finish()
    {
        if (m_bFinished)
            return;
        m_bFinished = true;
        for (const auto &oPair : m_oRings)
        {
            if (oPair.second.empty())
                continue;
            m_oSink.startPolygon(oPair.first);
            output(oPair.second, 0);
            m_oSink.endPolygon();
        }
    }
};

/* Turns pairs of rows into cells, framed by no-data on all four sides. */
template <class LevelGenerator> class ContourScanner
{
    struct Cell
    {
        CellSample ul, ll, lr, ur;
        int nNaN;
        uint8_t nBorders;  // 1 left, 2 lower, 4 right, 8 upper
        bool bSplit;
    };
    enum
    {
        BORDER_LEFT = 1,
        BORDER_LOWER = 2,
        BORDER_RIGHT = 4,
        BORDER_UPPER = 8
    };

    const size_t m_nWidth;
    const size_t m_nHeight;
    const bool m_bNoDataSet;
    const double m_dfNoData;
    size_t m_nPass = 0;
    std::vector<double> m_adfPrevious;
    LineAssembler<LevelGenerator> &m_oAssembler;
    const LevelGenerator &m_oLevels;
    const bool m_bPolygonize;

    double valueAt(const double *padfRow, long nCol) const
    {
        if (padfRow == nullptr || nCol < 0 ||
            nCol >= static_cast<long>(m_nWidth))
            return std::nan("");
        const double dfV = padfRow[nCol];
        if (m_bNoDataSet && dfV == m_dfNoData)
            return std::nan("");
        return dfV;
    }

    static CellSample Mid(const CellSample &a, const CellSample &b)
    {
        CellSample s;
        s.x = (a.x + b.x) * 0.5;
        s.y = (a.y + b.y) * 0.5;
        if (std::isnan(a.value))
            s.value = b.value;
        else if (std::isnan(b.value))
            s.value = a.value;
        else
            s.value = (a.value + b.value) * 0.5;
        return s;
    }

    /* Crossing of level L on an edge from (a, va) to (b, vb). */
    static double interpolate(double L, double a, double b, double va,
                              double vb, bool bSplit)
    {
        if (!bSplit)
        {
            /* A full cell and the quarter cells of its neighbour put the
             * crossing of a shared edge at the same point. */
            const double m = (a + b) * 0.5;
            const double vm = (va + vb) * 0.5;
            const double na = Nudged(L, va);
            const double nm = Nudged(L, vm);
            if ((L > na && nm > L) || (na > L && L > nm))
            {
                b = m;
                vb = vm;
            }
            else
            {
                a = m;
                va = vm;
            }
        }
        const double dfNA = Nudged(L, va);
        const double t = (L - dfNA) / (Nudged(L, vb) - dfNA);
        return (1 - t) * a + t * b;
    }

    static CellPoint leftCrossing(const Cell &c, double L)
    {
        return CellPoint(c.ll.x, interpolate(L, c.ll.y, c.ul.y, c.ll.value,
                                             c.ul.value, c.bSplit));
    }
    static CellPoint lowerCrossing(const Cell &c, double L)
    {
        return CellPoint(interpolate(L, c.ll.x, c.lr.x, c.ll.value,
                                     c.lr.value, c.bSplit),
                         c.ll.y);
    }
    static CellPoint rightCrossing(const Cell &c, double L)
    {
        return CellPoint(c.lr.x, interpolate(L, c.lr.y, c.ur.y, c.lr.value,
                                             c.ur.value, c.bSplit));
    }
    static CellPoint upperCrossing(const Cell &c, double L)
    {
        return CellPoint(interpolate(L, c.ul.x, c.ur.x, c.ul.value,
                                     c.ur.value, c.bSplit),
                         c.ul.y);
    }

    enum Edge
    {
        E_LEFT,
        E_LOWER,
        E_RIGHT,
        E_UPPER
    };

    static CellPoint crossing(const Cell &c, Edge e, double L)
    {
        switch (e)
        {
            case E_LEFT:
                return leftCrossing(c, L);
            case E_LOWER:
                return lowerCrossing(c, L);
            case E_RIGHT:
                return rightCrossing(c, L);
            default:
                return upperCrossing(c, L);
        }
    }

    void addSegments(const Cell &c, int nIdx, double L)
    {
        const int nCase = (L < Nudged(L, c.ul.value) ? 1 : 0) |
                          (L < Nudged(L, c.ll.value) ? 2 : 0) |
                          (L < Nudged(L, c.lr.value) ? 4 : 0) |
                          (L < Nudged(L, c.ur.value) ? 8 : 0);
        static const signed char aanSegs[16][4] = {
            {-1, -1, -1, -1},                  // 0
            {E_UPPER, E_LEFT, -1, -1},         // 1
            {E_LEFT, E_LOWER, -1, -1},         // 2
            {E_UPPER, E_LOWER, -1, -1},        // 3
            {E_LOWER, E_RIGHT, -1, -1},        // 4
            {E_LEFT, E_LOWER, E_RIGHT, E_UPPER},  // 5
            {E_LEFT, E_RIGHT, -1, -1},         // 6
            {E_UPPER, E_RIGHT, -1, -1},        // 7
            {E_RIGHT, E_UPPER, -1, -1},        // 8
            {E_RIGHT, E_LEFT, -1, -1},         // 9
            {E_LEFT, E_LOWER, E_RIGHT, E_UPPER},  // 10
            {E_RIGHT, E_LOWER, -1, -1},        // 11
            {E_LOWER, E_UPPER, -1, -1},        // 12
            {E_LOWER, E_LEFT, -1, -1},         // 13
            {E_LEFT, E_UPPER, -1, -1},         // 14
            {-1, -1, -1, -1},                  // 15
        };
        for (int k = 0; k < 4 && aanSegs[nCase][k] >= 0; k += 2)
        {
            const CellPoint oStart =
                crossing(c, static_cast<Edge>(aanSegs[nCase][k]), L);
            const CellPoint oEnd =
                crossing(c, static_cast<Edge>(aanSegs[nCase][k + 1]), L);
            m_oAssembler.addSegment(nIdx, oStart, oEnd);
            if (m_bPolygonize)
                m_oAssembler.addSegment(nIdx + 1, oStart, oEnd);
        }
    }

    /* Pieces of the edge of the valid area, each given to the band of the
     * level just above it. */
    void addBorder(const Cell &c, Edge e)
    {
        const CellSample *s1, *s2;
        switch (e)
        {
            case E_UPPER:
                s1 = &c.ur;
                s2 = &c.ul;
                break;
            case E_LEFT:
                s1 = &c.ul;
                s2 = &c.ll;
                break;
            case E_RIGHT:
                s1 = &c.lr;
                s2 = &c.ur;
                break;
            default:
                s1 = &c.ll;
                s2 = &c.lr;
                break;
        }
        CellPoint oLast, oFinal;
        bool bReverse = false;
        if (s1->value > s2->value)
        {
            oLast = CellPoint(s2->x, s2->y);
            oFinal = CellPoint(s1->x, s1->y);
            bReverse = e == E_UPPER || e == E_LEFT;
        }
        else
        {
            oLast = CellPoint(s1->x, s1->y);
            oFinal = CellPoint(s2->x, s2->y);
        }
        const LevelRange oRange = m_oLevels.range(s1->value, s2->value);
        for (int i = oRange.begin; i < oRange.end; ++i)
        {
            const CellPoint oNext = crossing(c, e, m_oLevels.level(i));
            if (bReverse)
                m_oAssembler.addBorderSegment(i, oNext, oLast);
            else
                m_oAssembler.addBorderSegment(i, oLast, oNext);
            oLast = oNext;
        }
        if (bReverse)
            m_oAssembler.addBorderSegment(oRange.stop(), oFinal, oLast);
        else
            m_oAssembler.addBorderSegment(oRange.stop(), oLast, oFinal);
    }

    void processFullCell(const Cell &c)
    {
        if (m_bPolygonize && c.nBorders != 0)
        {
            if (c.nBorders & BORDER_UPPER)
                addBorder(c, E_UPPER);
            if (c.nBorders & BORDER_LEFT)
                addBorder(c, E_LEFT);
            if (c.nBorders & BORDER_RIGHT)
                addBorder(c, E_RIGHT);
            if (c.nBorders & BORDER_LOWER)
                addBorder(c, E_LOWER);
        }
        const double dfMin = std::min(std::min(c.ul.value, c.ll.value),
                                      std::min(c.lr.value, c.ur.value));
        const double dfMax = std::max(std::max(c.ul.value, c.ll.value),
                                      std::max(c.lr.value, c.ur.value));
        const LevelRange oRange = m_oLevels.range(dfMin, dfMax);
        for (int i = oRange.begin; i < oRange.end; ++i)
            addSegments(c, i, m_oLevels.level(i));
    }

    static Cell MakeQuarter(const CellSample &ul, const CellSample &ur,
                            const CellSample &ll, const CellSample &lr,
                            uint8_t nBorders)
    {
        Cell q;
        q.ul = ul;
        q.ur = ur;
        q.ll = ll;
        q.lr = lr;
        q.nNaN = 0;
        q.nBorders = nBorders;
        q.bSplit = true;
        return q;
    }

    void processCell(const Cell &c)
    {
        if (c.nNaN == 4)
            return;
        if (c.nNaN == 0)
        {
            processFullCell(c);
            return;
        }
        const CellSample oUpper = Mid(c.ul, c.ur);
        const CellSample oLeft = Mid(c.ul, c.ll);
        const CellSample oRight = Mid(c.ur, c.lr);
        const CellSample oLower = Mid(c.ll, c.lr);
        CellSample oCentre;
        oCentre.x = (c.ul.x + c.lr.x) * 0.5;
        oCentre.y = (c.ul.y + c.lr.y) * 0.5;
        {
            double dfSum = 0;
            int nCount = 0;
            for (const CellSample *s : {&c.ul, &c.ll, &c.lr, &c.ur})
                if (!std::isnan(s->value))
                {
                    dfSum += s->value;
                    ++nCount;
                }
            oCentre.value = dfSum / nCount;
        }
        const bool bUL = std::isnan(c.ul.value);
        const bool bUR = std::isnan(c.ur.value);
        const bool bLL = std::isnan(c.ll.value);
        const bool bLR = std::isnan(c.lr.value);
        if (!bUL)
            processFullCell(MakeQuarter(
                c.ul, oUpper, oLeft, oCentre,
                static_cast<uint8_t>((bUR ? BORDER_RIGHT : 0) |
                                     (bLL ? BORDER_LOWER : 0))));
        if (!bUR)
            processFullCell(MakeQuarter(
                oUpper, c.ur, oCentre, oRight,
                static_cast<uint8_t>((bUL ? BORDER_LEFT : 0) |
                                     (bLR ? BORDER_LOWER : 0))));
        if (!bLL)
            processFullCell(MakeQuarter(
                oLeft, oCentre, c.ll, oLower,
                static_cast<uint8_t>((bLR ? BORDER_RIGHT : 0) |
                                     (bUL ? BORDER_UPPER : 0))));
        if (!bLR)
            processFullCell(MakeQuarter(
                oCentre, oRight, oLower, c.lr,
                static_cast<uint8_t>((bLL ? BORDER_LEFT : 0) |
                                     (bUR ? BORDER_UPPER : 0))));
    }

    void pass(const double *padfRow)
    {
        m_oAssembler.beginningOfPass();
        const double dfN = static_cast<double>(m_nPass);
        const double *padfPrev = m_adfPrevious.data();
        for (long nCol = -1; nCol < static_cast<long>(m_nWidth); ++nCol)
        {
            Cell c;
            c.ul = CellSample{nCol + 0.5, dfN - 0.5, valueAt(padfPrev, nCol)};
            c.ur = CellSample{nCol + 1.5, dfN - 0.5,
                              valueAt(padfPrev, nCol + 1)};
            c.ll = CellSample{nCol + 0.5, dfN + 0.5, valueAt(padfRow, nCol)};
            c.lr =
                CellSample{nCol + 1.5, dfN + 0.5, valueAt(padfRow, nCol + 1)};
            c.nNaN = std::isnan(c.ul.value) + std::isnan(c.ur.value) +
                     std::isnan(c.ll.value) + std::isnan(c.lr.value);
            c.nBorders = 0;
            c.bSplit = false;
            processCell(c);
        }
        if (padfRow != nullptr)
            std::copy(padfRow, padfRow + m_nWidth, m_adfPrevious.begin());
        ++m_nPass;
        m_oAssembler.endOfPass();
    }

  public:
    ContourScanner(size_t nWidth, size_t nHeight, bool bNoDataSet,
                   double dfNoData, LineAssembler<LevelGenerator> &oAssembler,
                   const LevelGenerator &oLevels, bool bPolygonize)
        : m_nWidth(nWidth), m_nHeight(nHeight), m_bNoDataSet(bNoDataSet),
          m_dfNoData(dfNoData), m_adfPrevious(nWidth, std::nan("")),
          m_oAssembler(oAssembler), m_oLevels(oLevels),
          m_bPolygonize(bPolygonize)
    {
    }

    /* Runs the pass of this row, then the closing pass after the last
     * row; rows after it are ignored. */
    void feedLine(const double *padfRow)
    {
        if (m_nPass <= m_nHeight)
        {
            pass(padfRow);
            if (m_nPass == m_nHeight)
                pass(nullptr);
        }
    }
};

}  // namespace marching_squares

#endif /* MARCHING_SQUARES_P_H_INCLUDED */
