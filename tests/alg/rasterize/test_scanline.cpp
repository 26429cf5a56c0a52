// Scan conversion of polygons, lines and points into runs and pixels.
#include "voxarasterize_p.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

namespace
{

/* The burn context comes first so that the line routines can read its
 * burn value source through the callback argument. */
struct Recorder
{
    VOXABurnContext sCtx{};
    std::vector<std::tuple<int, int, int>> aRuns{};  // row, first, last
    std::vector<std::tuple<int, int, double>> aPixels{};  // row, col, v

    static void Run(void *p, int nY, int nX1, int nX2, double)
    {
        static_cast<Recorder *>(p)->aRuns.emplace_back(nY, nX1, nX2);
    }
    static void Pixel(void *p, int nY, int nX, double dfV)
    {
        static_cast<Recorder *>(p)->aPixels.emplace_back(nY, nX, dfV);
    }
    std::vector<std::pair<int, int>> Cells() const
    {
        std::vector<std::pair<int, int>> a;
        for (const auto &t : aPixels)
            a.emplace_back(std::get<0>(t), std::get<1>(t));
        return a;
    }
};

struct Shape
{
    std::vector<int> anParts;
    std::vector<double> adfX, adfY;
};

Shape Ring(std::initializer_list<std::pair<double, double>> aPts)
{
    Shape s;
    for (const auto &p : aPts)
    {
        s.adfX.push_back(p.first);
        s.adfY.push_back(p.second);
    }
    s.anParts.push_back(static_cast<int>(aPts.size()));
    return s;
}

std::vector<std::tuple<int, int, int>>
FillRuns(const Shape &s, int nW = 4, int nH = 4)
{
    Recorder o;
    VOXAScanFillPolygon(nW, nH, static_cast<int>(s.anParts.size()),
                        s.anParts.data(), s.adfX.data(), s.adfY.data(),
                        nullptr, Recorder::Run, &o);
    std::sort(o.aRuns.begin(), o.aRuns.end());
    return o.aRuns;
}

}  // namespace

TEST(ScanFill, RunsOfTheFillRule)
{
    typedef std::vector<std::tuple<int, int, int>> Runs;
    struct Case
    {
        const char *pszName;
        Shape oShape;
        Runs aExpected;
    };
    const Case aCases[] = {
        {"square on centres, bottom edge right to left",
         Ring({{0.5, 0.5}, {2.5, 0.5}, {2.5, 2.5}, {0.5, 2.5}, {0.5, 0.5}}),
         {{0, 1, 2}, {1, 1, 2}, {2, 1, 2}}},
        {"same square reversed: top edge burns by itself",
         Ring({{0.5, 0.5}, {0.5, 2.5}, {2.5, 2.5}, {2.5, 0.5}, {0.5, 0.5}}),
         {{0, 1, 2}, {0, 1, 2}, {1, 1, 2}}},
        {"square on pixel corners",
         Ring({{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}}),
         {{0, 0, 1}, {1, 0, 1}}},
        {"triangle", Ring({{0, 0}, {4, 0}, {0, 4}, {0, 0}}),
         {{0, 0, 3}, {1, 0, 2}, {2, 0, 1}, {3, 0, 0}}},
        {"both crossings in one column: empty run",
         Ring({{1.1, 0}, {1.3, 0}, {1.2, 0.9}, {1.1, 0}}),
         {{0, 1, 0}}},
        {"wholly left of the window",
         Ring({{-3, 0}, {-1, 0}, {-1, 2}, {-3, 2}, {-3, 0}}),
         {}},
        {"wholly right of the window",
         Ring({{5, 0}, {7, 0}, {7, 2}, {5, 2}, {5, 0}}),
         {}},
        {"straddling: runs reach past both edges",
         Ring({{-2, 0.2}, {6, 0.2}, {6, 1.8}, {-2, 1.8}, {-2, 0.2}}),
         {{0, -2, 5}, {1, -2, 5}}},
        {"below and above the window rows are not visited",
         Ring({{0, -5}, {2, -5}, {2, 9}, {0, 9}, {0, -5}}),
         {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}, {3, 0, 1}}},
    };
    for (const auto &c : aCases)
        EXPECT_EQ(FillRuns(c.oShape), c.aExpected) << c.pszName;
}

TEST(ScanFill, PartsFormOneEvenOddRegion)
{
    // An outer square with a hole, then a second part overlapping the
    // outer one: the overlap cancels.
    Shape s = Ring({{0, 0}, {6, 0}, {6, 6}, {0, 6}, {0, 0}});
    for (const auto &p : std::vector<std::pair<double, double>>{
             {2, 2}, {4, 2}, {4, 4}, {2, 4}, {2, 2}})
    {
        s.adfX.push_back(p.first);
        s.adfY.push_back(p.second);
    }
    s.anParts.push_back(5);
    const auto aRuns = FillRuns(s, 6, 6);
    const std::vector<std::tuple<int, int, int>> aExpected = {
        {0, 0, 5}, {1, 0, 5}, {2, 0, 1}, {2, 4, 5}, {3, 0, 1},
        {3, 4, 5}, {4, 0, 5}, {5, 0, 5}};
    EXPECT_EQ(aRuns, aExpected);
}

TEST(ScanFill, RunCallbackClipsAndSkipsEmptyRuns)
{
    std::vector<uint8_t> abyBuf(4 * 2, 0);
    double dfBurn = 9;
    VOXABurnContext sCtx{abyBuf.data(), 4,  2,       1,       VDT_Byte,
                         1,             4,  8,       VDT_Float64, &dfBurn,
                         VBV_UserBurnValue, VRMA_Replace};
    VOXABurnRun(&sCtx, 0, -2, 5, 0);  // clipped to the whole row
    VOXABurnRun(&sCtx, 1, 2, 1, 0);   // empty
    VOXABurnRun(&sCtx, 1, 4, 6, 0);   // empty once clipped
    VOXABurnRun(&sCtx, 1, -3, -1, 0);
    const std::vector<uint8_t> abyExpected = {9, 9, 9, 9, 0, 0, 0, 0};
    EXPECT_EQ(abyBuf, abyExpected);
}

TEST(ScanLine, BresenhamSteps)
{
    struct Case
    {
        const char *pszName;
        std::vector<int> anParts;
        std::vector<double> adfX, adfY;
        std::vector<std::pair<int, int>> aExpected;  // (row, column)
    };
    const Case aCases[] = {
        {"last segment includes its end pixel",
         {2},
         {0.2, 3.7},
         {0.2, 0.9},
         {{0, 0}, {0, 1}, {0, 2}, {0, 3}}},
        {"inner segment leaves its end to the next",
         {3},
         {0.2, 3.7, 3.7},
         {0.2, 0.9, 2.5},
         {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {2, 3}}},
        {"y-major with a diagonal step",
         {2},
         {0.5, 1.5},
         {0.5, 3.5},
         {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {"right to left",
         {2},
         {3.5, 0.5},
         {1.5, 1.5},
         {{1, 3}, {1, 2}, {1, 1}, {1, 0}}},
        {"a part of one vertex burns nothing", {1}, {1.5}, {1.5}, {}},
        {"two vertices in one pixel burn only once",
         {3},
         {1.2, 1.7, 2.5},
         {1.2, 1.4, 1.5},
         {{1, 1}, {1, 2}}},
        {"outside the window: no call",
         {2},
         {-5, -1},
         {1.5, 1.5},
         {}},
        {"stepping continues while outside",
         {2},
         {-1.5, 2.5},
         {0.5, 0.5},
         {{0, 0}, {0, 1}, {0, 2}}},
    };
    for (const auto &c : aCases)
    {
        Recorder o;
        VOXAScanLine(4, 4, static_cast<int>(c.anParts.size()),
                     c.anParts.data(), c.adfX.data(), c.adfY.data(), nullptr,
                     Recorder::Pixel, &o);
        EXPECT_EQ(o.Cells(), c.aExpected) << c.pszName;
    }
}

TEST(ScanLine, VariantsFollowTheBurnValueSource)
{
    const int anParts[] = {2};
    const double adfX[] = {0.5, 3.5};
    const double adfY[] = {0.5, 0.5};
    const double adfV[] = {10, 40};
    for (const bool bZ : {false, true})
    {
        Recorder o;
        o.sCtx.eBurnValueSource = bZ ? VBV_Z : VBV_UserBurnValue;
        VOXAScanLine(4, 4, 1, anParts, adfX, adfY, adfV, Recorder::Pixel,
                     &o);
        ASSERT_EQ(o.aPixels.size(), 4U);
        for (int i = 0; i < 4; ++i)
            EXPECT_DOUBLE_EQ(std::get<2>(o.aPixels[i]), bZ ? 10 + 10 * i : 0);

        Recorder oAT;
        oAT.sCtx.eBurnValueSource = o.sCtx.eBurnValueSource;
        VOXAScanLineAllTouched(4, 4, 1, anParts, adfX, adfY, adfV,
                               Recorder::Pixel, &oAT, FALSE);
        ASSERT_EQ(oAT.aPixels.size(), 4U);
        // v starts at the first column's offset from the start vertex
        for (int i = 0; i < 4; ++i)
            EXPECT_DOUBLE_EQ(std::get<2>(oAT.aPixels[i]),
                             bZ ? 10 + 10 * (i - 0.5) : 0);
    }
}

TEST(ScanLineAllTouched, VisitsEveryCrossedPixel)
{
    // A diagonal from corner to corner of a 3x2 area: every pixel whose
    // square the segment enters.
    const int anParts[] = {2};
    const double adfX[] = {0.2, 2.9};
    const double adfY[] = {0.1, 1.9};
    Recorder o;
    VOXAScanLineAllTouched(4, 4, 1, anParts, adfX, adfY, nullptr,
                           Recorder::Pixel, &o, FALSE);
    auto aCells = o.Cells();
    std::sort(aCells.begin(), aCells.end());
    const std::vector<std::pair<int, int>> aExpected = {
        {0, 0}, {0, 1}, {1, 1}, {1, 2}};
    EXPECT_EQ(aCells, aExpected);

    // Clipped against the window on every side.
    const double adfX2[] = {-3, 7};
    const double adfY2[] = {-1.5, 3.5};
    Recorder o2;
    VOXAScanLineAllTouched(4, 4, 1, anParts, adfX2, adfY2, nullptr,
                           Recorder::Pixel, &o2, FALSE);
    for (const auto &c : o2.Cells())
    {
        EXPECT_GE(c.first, 0);
        EXPECT_LT(c.first, 4);
        EXPECT_GE(c.second, 0);
        EXPECT_LT(c.second, 4);
    }
    EXPECT_FALSE(o2.aPixels.empty());
}

TEST(ScanLineAllTouched, RepeatAvoidance)
{
    // Part 1: along row 0, down column 2, back along row 1, up column 0;
    // part 2 crosses pixel (0, 0) again.
    const int anParts[] = {5, 2};
    const double adfX[] = {0.5, 2.5, 2.5, 0.5, 0.5, 0.5, 0.5};
    const double adfY[] = {0.5, 0.5, 1.5, 1.5, 0.7, 0.2, 0.8};
    const auto Count = [](const Recorder &o, int nRow, int nCol)
    {
        const auto aCells = o.Cells();
        return std::count(aCells.begin(), aCells.end(),
                          std::make_pair(nRow, nCol));
    };
    Recorder oOn, oOff;
    VOXAScanLineAllTouched(4, 4, 2, anParts, adfX, adfY, nullptr,
                           Recorder::Pixel, &oOn, TRUE);
    VOXAScanLineAllTouched(4, 4, 2, anParts, adfX, adfY, nullptr,
                           Recorder::Pixel, &oOff, FALSE);
    // shared end pixel of consecutive segments: once
    EXPECT_EQ(Count(oOn, 0, 2), 1);
    EXPECT_EQ(Count(oOff, 0, 2), 2);
    EXPECT_EQ(Count(oOn, 1, 0), 1);
    // (0, 0): first segment of part 1, its last segment (not consecutive),
    // and part 2, which has sets of its own
    EXPECT_EQ(Count(oOn, 0, 0), 3);
    EXPECT_EQ(Count(oOff, 0, 0), 3);
}

TEST(ScanPoints, WindowEdges)
{
    const double adfX[] = {0, 3.99, 4, 1.5, -0.01};
    const double adfY[] = {0, 3.99, 1, 4, 1};
    const double adfV[] = {1, 2, 3, 4, 5};
    Recorder o;
    VOXAScanPoints(4, 4, 5, nullptr, adfX, adfY, adfV, Recorder::Pixel, &o);
    ASSERT_EQ(o.aPixels.size(), 2U);
    EXPECT_EQ(o.aPixels[0], std::make_tuple(0, 0, 1.0));
    EXPECT_EQ(o.aPixels[1], std::make_tuple(3, 3, 2.0));

    Recorder oNone;
    VOXAScanPoints(4, 4, 0, nullptr, adfX, adfY, adfV, Recorder::Pixel,
                   &oNone);
    VOXAScanFillPolygon(4, 4, 0, nullptr, adfX, adfY, adfV, Recorder::Run,
                        &oNone);
    EXPECT_TRUE(oNone.aPixels.empty());
    EXPECT_TRUE(oNone.aRuns.empty());
}
