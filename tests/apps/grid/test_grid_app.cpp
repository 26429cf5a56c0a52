// Grid utility: every algorithm through the utility equals the gridding
// API called on the same points; "nearest" and "linear" agree with
// scipy.interpolate.griddata; options, bands per layer, and failures.

#include "voxa_utils.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "voxa.h"
#include "voxa_grid.h"

#include "../../common/python_oracle.h"
#include "../../common/report_catcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using voxatest::DebugReports;
using voxatest::ReportCatcher;

namespace
{

struct Pts
{
    std::vector<double> x, y, z;
};

Pts MakePoints()
{
    Pts p;
    for (int i = 0; i < 40; ++i)
    {
        const double x = std::fmod(i * 7.31, 20.0);
        const double y = std::fmod(i * 3.77 + 1.3, 20.0);
        p.x.push_back(x);
        p.y.push_back(y);
        p.z.push_back(10 + 2 * x - y + std::sin(i));
    }
    return p;
}

VOXADatasetH OpenPoints(const Pts &p, const char *pszPath)
{
    std::string os = R"({"type":"FeatureCollection","features":[)";
    for (size_t i = 0; i < p.x.size(); ++i)
    {
        os += QOXSPrintf(R"(%s{"type":"Feature","properties":{"w":%.17g},"geometry":{"type":"Point","coordinates":[%.17g,%.17g,%.17g]}})",
                         i ? "," : "", p.z[i] * 2, p.x[i], p.y[i], p.z[i]);
    }
    os += "]}";
    VUQLFILE *fp = VUQFOpenL(pszPath, "wb");
    VUQFWriteL(os.data(), 1, os.size(), fp);
    VUQFCloseL(fp);
    return VOXAOpenEx(pszPath, VOXA_OF_VECTOR, nullptr, nullptr, nullptr);
}

VOXADatasetH RunGrid(VOXADatasetH hSrc, std::vector<std::string> aos,
                     int *pbUsage = nullptr)
{
    std::vector<char *> ap;
    for (auto &s : aos)
        ap.push_back(&s[0]);
    ap.push_back(nullptr);
    VOXAGridOptions *psO = VOXAGridOptionsNew(ap.data(), nullptr);
    EXPECT_NE(psO, nullptr);
    if (!psO)
        return nullptr;
    VOXADatasetH h = VOXAGrid("", hSrc, psO, pbUsage);
    VOXAGridOptionsFree(psO);
    return h;
}

std::vector<double> ReadBand(VOXADatasetH hDS, int nBand = 1)
{
    const int nX = VOXAGetRasterXSize(hDS), nY = VOXAGetRasterYSize(hDS);
    std::vector<double> v(static_cast<size_t>(nX) * nY);
    EXPECT_EQ(VOXARasterIO(VOXAGetRasterBand(hDS, nBand), VF_Read, 0, 0, nX,
                           nY, v.data(), nX, nY, VDT_Float64, 0, 0),
              QE_None);
    return v;
}

}  // namespace

TEST(GridApp, EveryAlgorithmMatchesTheGriddingApi)
{
    VOXAAllRegister();
    const Pts p = MakePoints();
    VOXADatasetH hSrc = OpenPoints(p, "/vuqmem/grid_pts.geojson");
    ASSERT_NE(hSrc, nullptr);
    const char *apszAlgs[] = {
        "invdist:power=2:smoothing=0.5",
        "invdistnn:power=1.5:radius=8:max_points=10",
        "average:radius1=5:radius2=5:nodata=-1",
        "nearest:nodata=-5",
        "minimum:radius1=4:radius2=4",
        "maximum:radius1=4:radius2=4",
        "range:radius1=4:radius2=4",
        "count:radius1=4:radius2=4",
        "average_distance:radius1=6:radius2=6",
        "average_distance_pts:radius1=6:radius2=6",
        "linear:nodata=-3",
    };
    for (const char *pszAlg : apszAlgs)
    {
        SCOPED_TRACE(pszAlg);
        VOXADatasetH hOut =
            RunGrid(hSrc, {"-a", pszAlg, "-txe", "0", "20", "-tye", "0", "15",
                           "-outsize", "23", "17", "-of", "MEM"});
        ASSERT_NE(hOut, nullptr);
        double gt[6];
        VOXAGetGeoTransform(hOut, gt);
        EXPECT_EQ(gt[3], 0);  // origin at the y minimum
        EXPECT_DOUBLE_EQ(gt[5], 15.0 / 17);
        VOXAGridMethodKind eAlg;
        void *pOpt = nullptr;
        ASSERT_EQ(ParseAlgorithmAndOptions(pszAlg, &eAlg, &pOpt), QE_None);
        std::vector<double> exp(23 * 17);
        if (eAlg == VGA_Linear && !VOXAHasTriangulation())
        {
            VUQFree(pOpt);
            VOXAClose(hOut);
            continue;
        }
        ASSERT_EQ(VOXAGridCreate(eAlg, pOpt,
                                 static_cast<uint32_t>(p.x.size()),
                                 p.x.data(), p.y.data(), p.z.data(), 0, 20,
                                 0, 15, 23, 17, VDT_Float64, exp.data(),
                                 nullptr, nullptr),
                  QE_None);
        VUQFree(pOpt);
        EXPECT_EQ(ReadBand(hOut), exp);
        if (strstr(pszAlg, "nodata="))
        {
            int bHas = FALSE;
            VOXAGetRasterNoDataValue(VOXAGetRasterBand(hOut, 1), &bHas);
            EXPECT_TRUE(bHas);
        }
        VOXAClose(hOut);
    }
    VOXAClose(hSrc);
    VUQUnlink("/vuqmem/grid_pts.geojson");
}

TEST(GridApp, NearestAndLinearAgreeWithScipy)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy scipy");
    VOXAAllRegister();
    const Pts p = MakePoints();
    VOXADatasetH hSrc = OpenPoints(p, "/vuqmem/grid_sp.geojson");
    ASSERT_NE(hSrc, nullptr);
    for (const char *pszMethod : {"nearest", "linear"})
    {
        SCOPED_TRACE(pszMethod);
        if (EQUAL(pszMethod, "linear") && !VOXAHasTriangulation())
            continue;
        // -zfield with -z_increase/-z_multiply: (2z - 4) * 0.5 = z - 2.
        VOXADatasetH hOut = RunGrid(
            hSrc, {"-a", std::string(pszMethod) + (EQUAL(pszMethod, "linear") ? ":radius=0" : "") + ":nodata=-999", "-zfield",
                   "w", "-z_increase", "-4", "-z_multiply", "0.5", "-txe",
                   "0", "20", "-tye", "0", "20", "-tr", "1", "1", "-of",
                   "MEM"});
        ASSERT_NE(hOut, nullptr);
        ASSERT_EQ(VOXAGetRasterXSize(hOut), 20);
        const std::vector<double> got = ReadBand(hOut);
        VOXAClose(hOut);
        std::string os = "import numpy as np\nfrom scipy.interpolate import "
                         "griddata\npts = np.array([";
        for (size_t i = 0; i < p.x.size(); ++i)
            os += QOXSPrintf("[%.17g,%.17g],", p.x[i], p.y[i]);
        os += "])\nz = np.array([";
        for (double z : p.z)
            os += QOXSPrintf("%.17g,", z - 2);
        os += std::string("])\ngx, gy = np.meshgrid(np.arange(20) + 0.5, "
                          "np.arange(20) + 0.5)\n"
                          "r = griddata(pts, z, (gx, gy), method='") +
              pszMethod +
              "', fill_value=-999)\nprint(' '.join(repr(float(v)) for v in "
              "r.ravel()))\n";
        std::string osOut;
        ASSERT_TRUE(voxatest::RunPythonScript(os, osOut)) << osOut;
        char **papsz = QSLTokenizeString2(osOut.c_str(), " \n", 0);
        ASSERT_EQ(QSLCount(papsz), 400);
        int nBad = 0;
        for (int i = 0; i < 400 && nBad < 5; ++i)
        {
            const double e = QOXAtof(papsz[i]);
            // Exact ties of the nearest search may resolve differently.
            if (std::fabs(got[i] - e) > 1e-6)
            {
                ++nBad;
                ADD_FAILURE() << i << ": " << got[i] << " vs " << e;
            }
        }
        QSLDestroy(papsz);
    }
    VOXAClose(hSrc);
    VUQUnlink("/vuqmem/grid_sp.geojson");
}

TEST(GridApp, Failures)
{
    VOXAAllRegister();
    const struct
    {
        std::vector<std::string> aos;
        const char *pszMsg;
    } aParse[] = {
        {{"-ot", "Foo"}, "Unknown output pixel type: Foo."},
        {{"-tr", "0", "1"}, "Wrong value for -tr parameters."},
        {{"-clipsrc"}, "-clipsrc option requires 1 or 4 arguments"},
        {{"-clipsrc", "POLYGON((0 0, 1"},
         "Invalid geometry. Must be a valid POLYGON or MULTIPOLYGON WKT"},
        {{"-clipsrc", "spat_extent"},
         "-clipsrc must be used with -spat option"},
        {{"-clipsrc", "/vuqmem/nothing.shp"},
         "Cannot load source clip geometry."},
        {{"-a", "bogus"}, "Failed to process algorithm name and parameters"},
        {{"-a_srs", "nonsense:1"}, "Failed to process SRS definition"},
        {{"-zz"}, "Unknown option name '-zz'"},
        {{"a", "b", "c"}, "Too many command options 'c'"},
    };
    for (const auto &c : aParse)
    {
        std::vector<std::string> aos = c.aos;
        std::vector<char *> ap;
        for (auto &s : aos)
            ap.push_back(&s[0]);
        ap.push_back(nullptr);
        ReportCatcher oCatch(DebugReports::Apart);
        VOXAGridOptions *psO = VOXAGridOptionsNew(ap.data(), nullptr);
        EXPECT_EQ(psO, nullptr) << c.pszMsg;
        EXPECT_TRUE(oCatch.Has(c.pszMsg)) << c.pszMsg;
        VOXAGridOptionsFree(psO);
    }
    const Pts p = MakePoints();
    VOXADatasetH hSrc = OpenPoints(p, "/vuqmem/grid_f.geojson");
    ASSERT_NE(hSrc, nullptr);
    ReportCatcher oCatch(DebugReports::Apart);
    int bUsage = FALSE;
    EXPECT_EQ(VOXAGrid("", nullptr, nullptr, &bUsage), nullptr);
    EXPECT_TRUE(bUsage);
    EXPECT_TRUE(oCatch.Has("No source dataset specified."));
    bUsage = FALSE;
    EXPECT_EQ(RunGrid(hSrc, {"-tr", "1", "1", "-of", "MEM"}, &bUsage),
              nullptr);
    EXPECT_TRUE(bUsage);
    EXPECT_TRUE(oCatch.Has("Invalid txe or tye parameters detected."));
    bUsage = FALSE;
    EXPECT_EQ(RunGrid(hSrc, {"-tr", "1", "1", "-outsize", "3", "3", "-of",
                             "MEM"},
                      &bUsage),
              nullptr);
    EXPECT_FALSE(bUsage);
    EXPECT_TRUE(oCatch.Has(
        "-outsize and -tr options cannot be used at the same time."));
    EXPECT_EQ(RunGrid(hSrc, {"-of", "NoDriver"}), nullptr);
    EXPECT_TRUE(oCatch.Has("Output driver `NoDriver' not recognised."));
    // A clip rectangle keeps the points inside it; the default size is 256.
    VOXADatasetH hOut = RunGrid(
        hSrc, {"-a", "count:radius1=30:radius2=30", "-clipsrc", "0", "0",
               "10", "10", "-txe", "0", "20", "-tye", "0", "20", "-of",
               "MEM"});
    ASSERT_NE(hOut, nullptr);
    EXPECT_EQ(VOXAGetRasterXSize(hOut), 256);
    int nInside = 0;
    for (size_t i = 0; i < p.x.size(); ++i)
        nInside += p.x[i] > 0 && p.x[i] < 10 && p.y[i] > 0 && p.y[i] < 10;
    EXPECT_EQ(ReadBand(hOut)[0], nInside);
    VOXAClose(hOut);
    VOXAClose(hSrc);
    VUQUnlink("/vuqmem/grid_f.geojson");
}
