// Burning geometries and layers into bands and buffers.
#include "rasterize_test_support.h"
#include "voxarasterize_p.h"

#include "../../common/python_oracle.h"
#include "../../common/report_catcher.h"
#include "../../common/test_vector_layer.h"

#include "qox_string.h"
#include "zek_feature.h"

#include <cmath>
#include <limits>
#include <random>

using namespace rasterizetest;

namespace
{

QOXErr Burn(const DatasetHolder &poDS, const std::vector<ZEKGeometryH> &ah,
            const std::vector<double> &adfValues,
            std::vector<const char *> apszOptions = {},
            VOXAProgressCallback pfnProgress = nullptr,
            void *pProgressArg = nullptr)
{
    std::vector<int> anBands;
    for (int i = 1; i <= poDS->GetRasterCount(); ++i)
        anBands.push_back(i);
    apszOptions.push_back(nullptr);
    return VOXARasterizeGeometries(
        H(poDS), static_cast<int>(anBands.size()), anBands.data(),
        static_cast<int>(ah.size()), ah.data(), nullptr, nullptr,
        adfValues.data(), const_cast<char **>(apszOptions.data()),
        pfnProgress, pProgressArg);
}

/* A star-shaped ring around (cx, cy), clockwise or not. */
std::vector<std::pair<double, double>> StarRing(std::mt19937 &oRng, double cx,
                                                double cy, double dfRMin,
                                                double dfRMax, bool bReverse)
{
    std::uniform_real_distribution<double> oR(dfRMin, dfRMax);
    std::uniform_int_distribution<int> oN(5, 12);
    const int n = oN(oRng);
    std::vector<std::pair<double, double>> a;
    for (int i = 0; i < n; ++i)
    {
        const double dfAngle =
            (i + std::uniform_real_distribution<double>(0, 0.8)(oRng)) * 2 *
            M_PI / n;
        const double r = oR(oRng);
        a.emplace_back(cx + r * std::cos(dfAngle), cy + r * std::sin(dfAngle));
    }
    if (bReverse)
        std::reverse(a.begin(), a.end());
    a.push_back(a.front());
    return a;
}

std::string RingWKT(const std::vector<std::pair<double, double>> &a)
{
    std::string os = "(";
    for (size_t i = 0; i < a.size(); ++i)
        os += (i ? "," : "") + Num(a[i].first) + " " + Num(a[i].second);
    return os + ")";
}

std::string RingPy(const std::vector<std::pair<double, double>> &a)
{
    std::string os = "[";
    for (const auto &p : a)
        os += "(" + Num(p.first) + "," + Num(p.second) + "),";
    return os + "]";
}

int StopAtOnce(double, const char *, void *)
{
    return FALSE;
}

}  // namespace

TEST(Rasterize, PolygonsAgreeWithMatplotlibAndShapely)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("matplotlib numpy shapely");
    const int nW = 41, nH = 33;
    std::mt19937 oRng(4242);
    std::uniform_real_distribution<double> oCX(-3, nW + 3), oCY(-3, nH + 3);
    std::string osPolys = "polys = [\n";
    std::vector<std::string> aosDefault, aosTouched;
    for (int i = 0; i < 40; ++i)
    {
        const double cx = oCX(oRng), cy = oCY(oRng);
        const auto aOuter = StarRing(oRng, cx, cy, 4, 14, i % 2 == 0);
        std::vector<std::vector<std::pair<double, double>>> aRings{aOuter};
        if (i % 3 == 0)
            aRings.push_back(StarRing(oRng, cx, cy, 1, 2.5, i % 2 != 0));
        std::string osWKT = "POLYGON(";
        osPolys += "[";
        for (size_t r = 0; r < aRings.size(); ++r)
        {
            osWKT += (r ? "," : "") + RingWKT(aRings[r]);
            osPolys += RingPy(aRings[r]) + ",";
        }
        osWKT += ")";
        osPolys += "],\n";
        auto poGeom = Geom(osWKT);
        for (const bool bTouched : {false, true})
        {
            auto poDS = MakeRaster(nW, nH);
            ASSERT_EQ(Burn(poDS, {GH(poGeom)}, {1.0},
                           {bTouched ? "ALL_TOUCHED=YES" : "ALL_TOUCHED=NO"}),
                      QE_None);
            std::string osMask;
            for (double v : ReadBand(poDS))
                osMask += v != 0 ? '1' : '0';
            (bTouched ? aosTouched : aosDefault).push_back(osMask);
        }
    }
    osPolys += "]\n";

    const std::string osScript =
        "import numpy as np\n"
        "from matplotlib.path import Path\n"
        "from shapely.geometry import Polygon, box\n" +
        osPolys + "W, H = " + std::to_string(nW) + ", " + std::to_string(nH) +
        "\n"
        "xs, ys = np.meshgrid(np.arange(W) + 0.5, np.arange(H) + 0.5)\n"
        "pts = np.column_stack([xs.ravel(), ys.ravel()])\n"
        "for rings in polys:\n"
        "    def path(r):\n"
        "        return Path(r, [Path.MOVETO] + [Path.LINETO] * (len(r) - 2) +"
        " [Path.CLOSEPOLY])\n"
        "    # inside the outer ring and in no hole\n"
        "    inside = path(rings[0]).contains_points(pts)\n"
        "    for r in rings[1:]:\n"
        "        inside &= ~path(r).contains_points(pts)\n"
        "    print(''.join('1' if v else '0' for v in inside))\n"
        "    poly = Polygon(rings[0], rings[1:])\n"
        "    # 1: the square overlaps the polygon clearly, 2: it does not\n"
        "    # touch it at all, 0: in between\n"
        "    out = []\n"
        "    for y in range(H):\n"
        "        for x in range(W):\n"
        "            b = box(x, y, x + 1, y + 1)\n"
        "            a = poly.intersection(b).area\n"
        "            out.append('1' if a > 0.02 else ('2' if not "
        "poly.intersects(b) else '0'))\n"
        "    print(''.join(out))\n";
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(osScript, osOut)) << osOut;
    std::istringstream oIn(osOut);
    for (size_t i = 0; i < aosDefault.size(); ++i)
    {
        std::string osInside, osTouch;
        ASSERT_TRUE(std::getline(oIn, osInside));
        ASSERT_TRUE(std::getline(oIn, osTouch));
        EXPECT_EQ(aosDefault[i], osInside) << "polygon " << i;
        for (size_t k = 0; k < osTouch.size(); ++k)
        {
            // all touched: a superset of the default mode, every clearly
            // overlapped pixel, and nothing the polygon does not touch
            if (aosDefault[i][k] == '1' || osTouch[k] == '1')
            {
                EXPECT_EQ(aosTouched[i][k], '1') << i << " " << k;
            }
            if (osTouch[k] == '2')
            {
                EXPECT_EQ(aosTouched[i][k], '0') << i << " " << k;
            }
        }
    }
}

TEST(Rasterize, MergeModesAndCollections)
{
    // All touched in add mode: the outline adds to the fill (a pixel met
    // by the first and the last segment of the ring gets it twice).
    {
        const char *pszPoly = "POLYGON((0.3 0.6,4.2 0.9,3.6 4.4,0.7 3.8,"
                              "0.3 0.6))";
        auto poPoly = Geom(pszPoly);
        auto poRing = Geom("LINESTRING(0.3 0.6,4.2 0.9,3.6 4.4,0.7 3.8,"
                           "0.3 0.6)");
        auto poFill = MakeRaster(6, 6), poLine = MakeRaster(6, 6),
             poBoth = MakeRaster(6, 6);
        ASSERT_EQ(Burn(poFill, {GH(poPoly)}, {1}), QE_None);
        ASSERT_EQ(Burn(poLine, {GH(poRing)}, {1},
                       {"ALL_TOUCHED=TRUE", "MERGE_ALG=ADD"}),
                  QE_None);
        ASSERT_EQ(Burn(poBoth, {GH(poPoly)}, {1},
                       {"ALL_TOUCHED=TRUE", "MERGE_ALG=ADD"}),
                  QE_None);
        const auto a = ReadBand(poFill), b = ReadBand(poLine),
                   c = ReadBand(poBoth);
        int nTwice = 0;
        for (size_t i = 0; i < a.size(); ++i)
        {
            EXPECT_EQ(c[i], a[i] + b[i]) << i;
            nTwice += c[i] == 2;
        }
        EXPECT_GT(nTwice, 0);
    }
    // Two overlapping squares: each on its own in replace mode, one
    // even-odd shape in add mode.
    {
        auto poMulti = Geom("MULTIPOLYGON(((0 0,3 0,3 3,0 3,0 0)),"
                            "((1 1,4 1,4 4,1 4,1 1)))");
        auto poReplace = MakeRaster(5, 5), poAdd = MakeRaster(5, 5);
        ASSERT_EQ(Burn(poReplace, {GH(poMulti)}, {5}), QE_None);
        ASSERT_EQ(Burn(poAdd, {GH(poMulti)}, {5}, {"merge_alg=add"}),
                  QE_None);
        const auto r = ReadBand(poReplace), a = ReadBand(poAdd);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x)
            {
                const bool bIn1 = x < 3 && y < 3, bIn2 = x >= 1 && y >= 1 &&
                                                          x < 4 && y < 4;
                EXPECT_EQ(r[y * 5 + x], (bIn1 || bIn2) ? 5 : 0) << x << y;
                EXPECT_EQ(a[y * 5 + x], (bIn1 != bIn2) ? 5 : 0) << x << y;
            }
    }
}

TEST(Rasterize, GeometriesThatBurnNothing)
{
    QOXSetThreadLocalConfigOption("QOX_DEBUG", "ON");
    voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Apart);
    auto poOne = Geom("LINESTRING(1.5 1.5)");
    auto poCurve = Geom("CIRCULARSTRING(0 0,2 2,4 0)");
    auto poEmpty = Geom("POLYGON EMPTY");
    auto poDS = MakeRaster(5, 5);
    ASSERT_EQ(Burn(poDS, {GH(poOne), GH(poCurve), GH(poEmpty), nullptr},
                   {1, 1, 1, 1}),
              QE_None);
    QOXSetThreadLocalConfigOption("QOX_DEBUG", nullptr);
    for (double v : ReadBand(poDS))
        EXPECT_EQ(v, 0);
    EXPECT_EQ(voxatest::ReportCatcher::CountIn(
                  oCatcher.m_aosDebug,
                  "Rasterizer ignoring non-polygonal geometry."),
              1);
}

TEST(Rasterize, BurnValueFromZ)
{
    auto poPoly =
        Geom("POLYGON Z((0 0 7,4 0 9,4 4 9,0 4 9,0 0 7))");
    auto poLine = Geom("LINESTRING Z(0.5 5.5 0,3.5 5.5 30)");
    auto poDS = MakeRaster(4, 6, 1, VDT_Float32);
    ASSERT_EQ(Burn(poDS, {GH(poPoly), GH(poLine)}, {100, 1},
                   {"BURN_VALUE_FROM=z"}),
              QE_None);
    const auto a = ReadBand(poDS);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(a[i], 107) << i;
    for (int x = 0; x < 4; ++x)
        EXPECT_DOUBLE_EQ(a[5 * 4 + x], 1 + 10 * x) << x;

    // All touched: the outline takes the first vertex's Z too, also on
    // row 4, which only the outline reaches.
    auto poTouched = MakeRaster(4, 6, 1, VDT_Float32);
    ASSERT_EQ(Burn(poTouched, {GH(poPoly)}, {100},
                   {"BURN_VALUE_FROM=Z", "ALL_TOUCHED=YES"}),
              QE_None);
    const auto aT = ReadBand(poTouched);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(aT[i], i < 20 ? 107 : 0) << i;

    // Z and 64-bit integer values: nothing is burnt.
    auto poDS64 = MakeRaster(4, 4, 1, VDT_Int64);
    const int64_t nValue = 5;
    int nBand = 1;
    ZEKGeometryH h = GH(poPoly);
    const char *apszOptions[] = {"BURN_VALUE_FROM=Z", nullptr};
    ASSERT_EQ(VOXARasterizeGeometriesInt64(
                  H(poDS64), 1, &nBand, 1, &h, nullptr, nullptr, &nValue,
                  const_cast<char **>(apszOptions), nullptr, nullptr),
              QE_None);
    for (double v : ReadBand(poDS64))
        EXPECT_EQ(v, 0);
}

TEST(Rasterize, ValueConversionPerType)
{
    const double dfInf = std::numeric_limits<double>::infinity();
    const double dfNaN = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        VOXADataType eType;
        double dfBurn;
        double dfExpected;
    };
    const Case aCases[] = {
        {VDT_Byte, 300.7, 255},          {VDT_Byte, 7.5, 8},
        {VDT_Byte, -3, 0},               {VDT_Byte, dfNaN, 0},
        {VDT_UInt16, 70000, 65535},      {VDT_Int16, -0.5, -1},
        {VDT_Int16, -40000, -32768},     {VDT_Int16, 0.49, 0},
        {VDT_Int32, 2.5, 3},             {VDT_Int32, -2.5, -3},
        {VDT_UInt32, 5e9, 4294967295.0}, {VDT_Float32, 1e39, dfInf},
        {VDT_Float32, -1e39, -dfInf},    {VDT_Float32, 0.1, 0.1f},
        {VDT_Float64, 0.1, 0.1},         {VDT_UInt64, -4, 0},
        {VDT_Int64, dfNaN, 0},           {VDT_Int64, -2.5, -3},
    };
    auto poSquare = Geom("POLYGON((0 0,2 0,2 2,0 2,0 0))");
    for (const auto &c : aCases)
    {
        auto poDS = MakeRaster(2, 2, 1, c.eType);
        ASSERT_EQ(Burn(poDS, {GH(poSquare)}, {c.dfBurn}), QE_None);
        EXPECT_EQ(ReadBand(poDS)[3], c.dfExpected)
            << VOXAGetDataTypeName(c.eType) << " " << c.dfBurn;
    }

    // 64-bit ends, read back as integers.
    for (const bool bSigned : {true, false})
    {
        auto poDS = MakeRaster(2, 2, 1, bSigned ? VDT_Int64 : VDT_UInt64);
        ASSERT_EQ(Burn(poDS, {GH(poSquare)}, {1e30}), QE_None);
        uint64_t nU = 0;
        int64_t nS = 0;
        ASSERT_EQ(VOXARasterIO(VOXAGetRasterBand(H(poDS), 1), VF_Read, 0, 0, 1,
                               1, bSigned ? static_cast<void *>(&nS) : &nU, 1,
                               1, bSigned ? VDT_Int64 : VDT_UInt64, 0, 0),
                  QE_None);
        if (bSigned)
            EXPECT_EQ(nS, std::numeric_limits<int64_t>::max());
        else
            EXPECT_EQ(nU, std::numeric_limits<uint64_t>::max());
    }
}

TEST(Rasterize, Int64ValuesReplaceAndSaturate)
{
    auto poSquare = Geom("POLYGON((0 0,2 0,2 1,0 1,0 0))");
    auto poDS = MakeRaster(2, 1, 1, VDT_Int64);
    int nBand = 1;
    ZEKGeometryH h = GH(poSquare);
    const int64_t nBig = std::numeric_limits<int64_t>::max() - 1;
    ASSERT_EQ(VOXARasterizeGeometriesInt64(H(poDS), 1, &nBand, 1, &h, nullptr,
                                           nullptr, &nBig, nullptr, nullptr,
                                           nullptr),
              QE_None);
    int64_t an[2] = {0, 0};
    ASSERT_EQ(VOXARasterIO(VOXAGetRasterBand(H(poDS), 1), VF_Read, 0, 0, 2, 1,
                           an, 2, 1, VDT_Int64, 0, 0),
              QE_None);
    EXPECT_EQ(an[0], nBig);  // exactly, beyond what a double holds
    const char *apszAdd[] = {"MERGE_ALG=ADD", nullptr};
    const int64_t nThree = 3;
    ASSERT_EQ(VOXARasterizeGeometriesInt64(H(poDS), 1, &nBand, 1, &h, nullptr,
                                           nullptr, &nThree,
                                           const_cast<char **>(apszAdd),
                                           nullptr, nullptr),
              QE_None);
    ASSERT_EQ(VOXARasterIO(VOXAGetRasterBand(H(poDS), 1), VF_Read, 0, 0, 2, 1,
                           an, 2, 1, VDT_Int64, 0, 0),
              QE_None);
    EXPECT_EQ(an[1], std::numeric_limits<int64_t>::max());
}

TEST(Rasterize, SwathsAndWorkOrders)
{
    std::mt19937 oRng(7);
    std::uniform_real_distribution<double> oX(-2, 22), oY(-2, 12);
    std::vector<std::unique_ptr<ZEKGeometry>> apo;
    std::vector<ZEKGeometryH> ah;
    std::vector<double> adf;
    for (int i = 0; i < 30; ++i)
    {
        const double x = oX(oRng), y = oY(oRng);
        apo.push_back(Geom(i % 3 == 0
                               ? "POINT(" + Num(x) + " " + Num(y) + ")"
                           : i % 3 == 1
                               ? "LINESTRING(" + Num(x) + " " + Num(y) + "," +
                                     Num(y) + " " + Num(x / 2) + ")"
                               : "POLYGON((" + Num(x) + " " + Num(y) + "," +
                                     Num(x + 4) + " " + Num(y + 1) + "," +
                                     Num(x + 1) + " " + Num(y + 3) + "," +
                                     Num(x) + " " + Num(y) + "))"));
        ah.push_back(GH(apo.back()));
        adf.push_back(i + 1);
        adf.push_back(2 * i + 1);
    }
    auto poRef = MakeRaster(20, 10, 2, VDT_Int16);
    ASSERT_EQ(Burn(poRef, ah, adf, {"MERGE_ALG=ADD"}), QE_None);
    const auto aRef1 = ReadBand(poRef, 1), aRef2 = ReadBand(poRef, 2);
    QOXSetThreadLocalConfigOption("QOX_DEBUG", "ON");
    struct Case
    {
        const char *pszOption;
        const char *pszDebug;
    };
    const Case aCases[] = {
        {"CHUNKYSIZE=1", "Rasterizer operating on 10 swaths of 1 scanlines."},
        {"CHUNKYSIZE=3", "Rasterizer operating on 4 swaths of 3 scanlines."},
        {"CHUNKYSIZE=0", "Rasterizer operating on 1 swaths of 10 scanlines."},
        {"CHUNKYSIZE=abc",
         "Rasterizer operating on 1 swaths of 10 scanlines."},
        {"OPTIM=VECTOR", nullptr},
        {"OPTIM=raster", "Rasterizer operating on 1 swaths"},
    };
    for (const auto &c : aCases)
    {
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Apart);
        auto poDS = MakeRaster(20, 10, 2, VDT_Int16);
        ASSERT_EQ(Burn(poDS, ah, adf, {"MERGE_ALG=ADD", c.pszOption}),
                  QE_None);
        EXPECT_EQ(ReadBand(poDS, 1), aRef1) << c.pszOption;
        EXPECT_EQ(ReadBand(poDS, 2), aRef2) << c.pszOption;
        if (c.pszDebug)
        {
            EXPECT_EQ(voxatest::ReportCatcher::CountIn(oCatcher.m_aosDebug,
                                                       c.pszDebug),
                      1)
                << c.pszOption;
        }
    }
    QOXSetThreadLocalConfigOption("QOX_DEBUG", nullptr);
}

TEST(Rasterize, ManySmallGeometriesTakeTheGeometryOrderedPass)
{
    VOXAAllRegister();
    VOXADriverH hGTiff = VOXAGetDriverByName("GTiff");
    if (hGTiff == nullptr)
        GTEST_SKIP() << "no GTiff driver";
    const char *apszCreate[] = {"TILED=YES", "BLOCKXSIZE=128",
                                "BLOCKYSIZE=128", nullptr};
    const char *pszPath = "/vuqmem/rasterize_many_small.tif";
    VOXADatasetH hDS =
        VOXACreate(hGTiff, pszPath, 1000, 1021, 1, VDT_Byte,
                   const_cast<char **>(apszCreate));
    ASSERT_NE(hDS, nullptr);
    std::vector<std::unique_ptr<ZEKGeometry>> apo;
    std::vector<ZEKGeometryH> ah;
    std::vector<double> adf;
    for (int i = 0; i < 20000; ++i)
    {
        const int x = (i * 37) % 1000, y = (i * 101) % 1021;
        apo.push_back(
            Geom("POINT(" + Num(x + 0.5) + " " + Num(y + 0.5) + ")"));
        ah.push_back(GH(apo.back()));
        adf.push_back(1 + i % 200);
    }
    int nBand = 1;
    QOXSetThreadLocalConfigOption("QOX_DEBUG", "ON");
    {
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Apart);
        ASSERT_EQ(VOXARasterizeGeometries(hDS, 1, &nBand,
                                          static_cast<int>(ah.size()),
                                          ah.data(), nullptr, nullptr,
                                          adf.data(), nullptr, nullptr,
                                          nullptr),
                  QE_None);
        EXPECT_EQ(voxatest::ReportCatcher::CountIn(
                      oCatcher.m_aosDebug,
                      "The vector optim has been chosen automatically"),
                  1);
    }
    QOXSetThreadLocalConfigOption("QOX_DEBUG", nullptr);
    std::vector<uint8_t> aby(1000 * 1021);
    ASSERT_EQ(VOXARasterIO(VOXAGetRasterBand(hDS, 1), VF_Read, 0, 0, 1000,
                           1021, aby.data(), 1000, 1021, VDT_Byte, 0, 0),
              QE_None);
    for (int i = 0; i < 20000; ++i)
    {
        const int x = (i * 37) % 1000, y = (i * 101) % 1021;
        EXPECT_EQ(aby[static_cast<size_t>(y) * 1000 + x], 1 + i % 200) << i;
    }
    VOXAClose(hDS);
    VUQUnlink(pszPath);
}

TEST(Rasterize, Failures)
{
    auto poSquare = Geom("POLYGON((0 0,2 0,2 2,0 2,0 0))");
    auto poDS = MakeRaster(2, 2);
    struct Case
    {
        const char *pszOption;
        const char *pszMessage;
    };
    const Case aCases[] = {
        {"BURN_VALUE_FROM=M", "Unrecognized value 'M' for BURN_VALUE_FROM."},
        {"MERGE_ALG=MAX", "Unrecognized value 'MAX' for MERGE_ALG."},
        {"OPTIM=FAST", "Unrecognized value 'FAST' for OPTIM."},
    };
    for (const auto &c : aCases)
    {
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        EXPECT_EQ(Burn(poDS, {GH(poSquare)}, {1}, {c.pszOption}), QE_Failure);
        ASSERT_EQ(oCatcher.m_aosMsg.size(), 1U) << c.pszOption;
        EXPECT_EQ(oCatcher.m_aosMsg[0], c.pszMessage);
        EXPECT_EQ(oCatcher.m_anNum[0], QOXE_Generic);
    }

    voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
    int nBand = 1;
    ZEKGeometryH h = GH(poSquare);
    double dfValue = 1;
    EXPECT_EQ(VOXARasterizeGeometries(nullptr, 1, &nBand, 1, &h, nullptr,
                                      nullptr, &dfValue, nullptr, nullptr,
                                      nullptr),
              QE_Failure);
    EXPECT_TRUE(oCatcher.Has(
        "Pointer 'hDS' is NULL in 'VOXARasterizeGeometries'."));
    const int64_t nValue = 1;
    EXPECT_EQ(VOXARasterizeGeometriesInt64(H(poDS), 1, &nBand, 1, &h, nullptr,
                                           nullptr, &nValue, nullptr, nullptr,
                                           nullptr),
              QE_Failure);
    EXPECT_TRUE(oCatcher.Has(
        "VOXARasterizeGeometriesInt64() only supported on Int64 raster"));
    int nBadBand = 2;
    EXPECT_EQ(VOXARasterizeGeometries(H(poDS), 1, &nBadBand, 1, &h, nullptr,
                                      nullptr, &dfValue, nullptr, nullptr,
                                      nullptr),
              QE_Failure);
    EXPECT_EQ(Burn(poDS, {GH(poSquare)}, {1}, {}, StopAtOnce), QE_Failure);
    EXPECT_TRUE(oCatcher.Has("User terminated"));
    // Nothing to burn: success, whatever the progress says.
    EXPECT_EQ(VOXARasterizeGeometries(H(poDS), 1, &nBand, 0, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, StopAtOnce,
                                      nullptr),
              QE_None);
}

TEST(Rasterize, Layers)
{
    TestVectorLayer oLayer("burnt");
    ZEKFieldDefn oField("v", ZFTReal);
    oLayer.CreateField(&oField, TRUE);
    oLayer.SetCapability("SequentialWrite", true);
    const char *apszWKT[] = {"POLYGON((0 0,2 0,2 2,0 2,0 0))",
                             "POINT(3.5 0.5)"};
    for (int i = 0; i < 2; ++i)
    {
        ZEKFeature oFeat(oLayer.GetLayerDefn());
        oFeat.SetField(0, 10.0 * (i + 1));
        oFeat.SetGeometryDirectly(Geom(apszWKT[i]).release());
        ASSERT_EQ(oLayer.CreateFeature(&oFeat), ZEKERR_NONE);
    }
    TestVectorLayer oEmpty("empty");
    ZEKLayerH ahLayers[] = {ZEKLayer::ToHandle(&oLayer), nullptr,
                            ZEKLayer::ToHandle(&oEmpty)};
    int anBands[] = {1, 2};
    const double adfValues[] = {3, 4, 5, 6, 7, 8};

    struct Case
    {
        const char *pszOption;
        double dfBand1;  // at (0, 0)
        double dfBand2;
        double dfPoint;  // band 1 at (3, 0)
        const char *pszWarning;
    };
    const Case aCases[] = {
        {nullptr, 3, 4, 3, "Layer element number 1 is NULL, skipping."},
        {"ATTRIBUTE=v", 10, 10, 20,
         "Failed to fetch spatial reference on layer burnt"},
        {"ATTRIBUTE=w", 0, 0, 0,
         "Failed to find field w on layer burnt, skipping."},
        {"CHUNKYSIZE=1", 3, 4, 3, nullptr},
    };
    for (const auto &c : aCases)
    {
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        auto poDS = MakeRaster(4, 3, 2, VDT_Float32);
        const char *apszOptions[] = {c.pszOption, nullptr};
        ASSERT_EQ(VOXARasterizeLayers(H(poDS), 2, anBands, 3, ahLayers,
                                      nullptr, nullptr, adfValues,
                                      const_cast<char **>(apszOptions),
                                      nullptr, nullptr),
                  QE_None)
            << c.pszOption;
        const auto a1 = ReadBand(poDS, 1), a2 = ReadBand(poDS, 2);
        EXPECT_EQ(a1[0], c.dfBand1) << c.pszOption;
        EXPECT_EQ(a1[5], c.dfBand1) << c.pszOption;
        EXPECT_EQ(a1[8], 0) << c.pszOption;
        EXPECT_EQ(a2[0], c.dfBand2) << c.pszOption;
        EXPECT_EQ(a1[3], c.dfPoint) << c.pszOption;
        if (c.pszWarning)
        {
            EXPECT_TRUE(oCatcher.Has(c.pszWarning)) << c.pszOption;
        }
    }

    voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
    EXPECT_EQ(VOXARasterizeLayers(nullptr, 1, anBands, 1, ahLayers, nullptr,
                                  nullptr, adfValues, nullptr, nullptr,
                                  nullptr),
              QE_Failure);
    EXPECT_TRUE(
        oCatcher.Has("Pointer 'hDS' is NULL in 'VOXARasterizeLayers'."));
    auto poDS = MakeRaster(4, 3);
    EXPECT_EQ(VOXARasterizeLayers(H(poDS), 1, anBands, 1, ahLayers, nullptr,
                                  nullptr, adfValues, nullptr, StopAtOnce,
                                  nullptr),
              QE_Failure);
    EXPECT_TRUE(oCatcher.Has("User terminated"));
}

TEST(Rasterize, LayersIntoABuffer)
{
    TestVectorLayer oLayer("buf");
    ZEKFieldDefn oField("v", ZFTReal);
    oLayer.CreateField(&oField, TRUE);
    ZEKFeature oFeat(oLayer.GetLayerDefn());
    oFeat.SetField(0, 9.0);
    // georeferenced: (100, 200) is the top-left corner, pixels of 10
    oFeat.SetGeometryDirectly(
        Geom("POLYGON((110 200,130 200,130 190,110 190,110 200))").release());
    ASSERT_EQ(oLayer.CreateFeature(&oFeat), ZEKERR_NONE);
    ZEKLayerH hLayer = ZEKLayer::ToHandle(&oLayer);
    const double adfGT[6] = {100, 10, 0, 200, 0, -10};

    // Interleaved pixels: every other 16-bit word.
    std::vector<int16_t> an(4 * 2 * 2, -1);
    voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
    const char *apszOptions[] = {"ATTRIBUTE=v", nullptr};
    ASSERT_EQ(VOXARasterizeLayersBuf(an.data(), 4, 2, VDT_Int16, 4, 0, 1,
                                     &hLayer, nullptr, adfGT, nullptr,
                                     nullptr, 0, const_cast<char **>(apszOptions),
                                     nullptr, nullptr),
              QE_None);
    const std::vector<int16_t> anExpected = {-1, -1, 9, -1, 9, -1, -1, -1,
                                             -1, -1, -1, -1, -1, -1, -1, -1};
    EXPECT_EQ(an, anExpected);

    struct Case
    {
        VOXADataType eType;
        int nPixelSpace, nLineSpace;
        const char *pszMessage;
    };
    const Case aCases[] = {
        {VDT_CInt16, 0, 0,
         "VOXARasterizeLayersBuf(): unsupported data type of eBufType"},
        {VDT_Unknown, 0, 0,
         "VOXARasterizeLayersBuf(): unsupported data type of eBufType"},
        {VDT_Int16, 1, 0,
         "VOXARasterizeLayersBuf(): unsupported value of nPixelSpace"},
        {VDT_Int16, 2, 6,
         "VOXARasterizeLayersBuf(): unsupported value of nLineSpace"},
    };
    for (const auto &c : aCases)
    {
        EXPECT_EQ(VOXARasterizeLayersBuf(an.data(), 4, 2, c.eType,
                                         c.nPixelSpace, c.nLineSpace, 1,
                                         &hLayer, nullptr, adfGT, nullptr,
                                         nullptr, 1, nullptr, nullptr,
                                         nullptr),
                  QE_Failure);
        EXPECT_TRUE(oCatcher.Has(c.pszMessage)) << c.pszMessage;
    }
}
