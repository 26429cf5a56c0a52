// Colour relief: colour files in every accepted form, the lookup under the
// three selection modes against numpy interpolation, the three outputs
// (direct, copy through the on-the-fly dataset, virtual raster) agreeing,
// and the reader's failures.

#include "dem_test_util.h"

#include "qox_error.h"
#include "qox_vuq.h"
#include "voxadem_lib_p.h"

#include "../../common/report_catcher.h"
#include "../../common/test_files.h"

#include <cstring>

using namespace demtest;
using voxatest::DebugReports;
using voxatest::ReportCatcher;

namespace
{

void WriteFile(const std::string &osPath, const std::string &osText)
{
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    VUQFWriteL(osText.data(), 1, osText.size(), fp);
    VUQFCloseL(fp);
}

// Elevations from -50 to 463 with nodata -9999 in a few cells, or 0 to
// 255 for Byte.
DEMSpec ColorSpec(VOXADataType eType)
{
    DEMSpec s;
    s.nX = 17;
    s.nY = 11;
    s.eType = eType;
    // A Byte source has no nodata value: its "nv" line is skipped.
    s.bHasNoData = eType != VDT_Byte;
    s.dfNoData = eType == VDT_Byte ? std::nan("") : -9999;
    for (int i = 0; i < s.nX * s.nY; ++i)
    {
        double v = eType == VDT_Byte ? (i * 37) % 256 : -50 + (i * 2.75);
        if (eType != VDT_Float32)
            v = std::floor(v);
        if (eType != VDT_Byte && i % 23 == 5)
            v = s.dfNoData;
        s.adfValues.push_back(v);
    }
    return s;
}

// Every form: comments, blank/tab/comma/colon separators, named colours,
// alpha, a percentage (of the band's 0..255 or -50..463.25 range) and nv.
const char *const pszColors = "# a comment\n"
                              "// another\n"
                              "lonely\n"
                              "nv 0 0 0 0\n"
                              "0\t0,0\t255\n"
                              "100:white\n"
                              "150 red 128\n"
                              "50% 10 200 30 77 extra\n"
                              "400,Brown\n";

// The expected red, green, blue, alpha planes, from numpy.
std::vector<double> ColorOracle(const DEMSpec &s, int eMode, double dfMin,
                                double dfMax)
{
    std::ostringstream o;
    o << "import numpy as np\n"
      << "x = np.array(" << PyList(s.adfValues) << ")\n"
      << "nd = " << PyVal(s.dfNoData) << "\n"
      << "lo, hi = " << PyVal(dfMin) << ", " << PyVal(dfMax) << "\n"
      << "mode = " << eMode << "\n";
    o << R"PY(
t = sorted([(0, (0, 0, 255, 255)), (100, (255, 255, 255, 255)),
            (150, (255, 0, 0, 128)), (lo + 0.5 * (hi - lo), (10, 200, 30, 77)),
            (400, (191, 127, 63, 255))], key=lambda e: e[0])
v = np.array([e[0] for e in t], dtype=float)
c = np.array([e[1] for e in t], dtype=float)
out = np.zeros((4, x.size))
for k in range(4):
    if mode == 0:
        out[k] = np.floor(np.interp(x, v, c[:, k]) + 0.45)
    elif mode == 1:
        i = np.clip(np.searchsorted(v, x, side='left'), 0, len(v) - 1)
        im = np.clip(i - 1, 0, len(v) - 1)
        below = (i > 0) & ((v[i] - x) > (x - v[im]))
        out[k] = np.where(below, c[im, k], c[i, k])
    else:
        m = np.zeros(x.size)
        for j in range(len(v)):
            m = np.where(x == v[j], c[j, k], m)
        out[k] = m
    out[k] = np.where(x == nd, 0, out[k])
print(' '.join(repr(float(q)) for q in out.ravel()))
)PY";
    std::string osOut;
    if (!voxatest::RunPythonScript(o.str(), osOut))
    {
        ADD_FAILURE() << osOut;
        return {};
    }
    std::vector<double> res;
    char **papsz = QSLTokenizeString2(osOut.c_str(), " \n", 0);
    for (char **p = papsz; p && *p; ++p)
        res.push_back(QOXAtof(*p));
    QSLDestroy(papsz);
    return res;
}

std::vector<double> ReadRGBA(VOXADatasetH hDS)
{
    std::vector<double> v;
    for (int b = 1; b <= VOXAGetRasterCount(hDS); ++b)
    {
        auto p = ReadBand(hDS, b);
        v.insert(v.end(), p.begin(), p.end());
    }
    return v;
}

VOXADatasetH RunColor(VOXADatasetH hSrc, const char *pszColorFile,
                      std::vector<std::string> aos, const char *pszDest)
{
    Argv oArgv(aos);
    VOXADEMProcessingOptions *psO =
        VOXADEMProcessingOptionsNew(oArgv.get(), nullptr);
    EXPECT_NE(psO, nullptr);
    VOXADatasetH h = VOXADEMProcessing(pszDest, hSrc, "color-relief",
                                       pszColorFile, psO, nullptr);
    VOXADEMProcessingOptionsFree(psO);
    return h;
}

}  // namespace

TEST(DEMColorRelief, ThreeRoadsAgreeWithNumpy)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    VOXAAllRegister();
    voxatest::ScratchDir oDir("voxa_dem_color");
    const std::string osColors = oDir / "colors.txt";
    WriteFile(osColors, pszColors);
    for (VOXADataType eType : {VDT_Float32, VDT_Byte, VDT_Int16})
    {
        const DEMSpec s = ColorSpec(eType);
        // The source lives in a file so that the virtual raster can read it.
        const std::string osSrc = oDir / "src.tif";
        {
            VOXADatasetH hMem = MakeDEM(s);
            ASSERT_NE(hMem, nullptr);
            VOXADatasetH hTif = VOXACreateCopy(VOXAGetDriverByName("GTiff"),
                                               osSrc.c_str(), hMem, FALSE,
                                               nullptr, nullptr, nullptr);
            ASSERT_NE(hTif, nullptr);
            VOXAClose(hTif);
            VOXAClose(hMem);
        }
        VOXADatasetH hSrc = VOXAOpen(osSrc.c_str(), VA_ReadOnly);
        ASSERT_NE(hSrc, nullptr);
        double dfMin = 1e300, dfMax = -1e300;
        for (double d : s.adfValues)
            if (d != s.dfNoData)
            {
                dfMin = std::min(dfMin, d);
                dfMax = std::max(dfMax, d);
            }
        const struct
        {
            int eMode;
            const char *pszOpt;
        } aModes[] = {{0, nullptr},
                      {1, "-nearest_color_entry"},
                      {2, "-exact_color_entry"}};
        for (const auto &m : aModes)
        {
            SCOPED_TRACE(std::string(VOXAGetDataTypeName(eType)) + " mode " +
                         std::to_string(m.eMode));
            std::vector<std::string> aos = {"-alpha"};
            if (m.pszOpt)
                aos.push_back(m.pszOpt);
            const std::vector<double> exp =
                ColorOracle(s, m.eMode, dfMin, dfMax);

            std::vector<std::string> aosMem = aos;
            aosMem.insert(aosMem.end(), {"-of", "MEM"});
            VOXADatasetH hOut = RunColor(hSrc, osColors.c_str(), aosMem, "");
            ASSERT_NE(hOut, nullptr);
            ASSERT_EQ(VOXAGetRasterCount(hOut), 4);
            const std::vector<double> direct = ReadRGBA(hOut);
            VOXAClose(hOut);
            ASSERT_EQ(direct.size(), exp.size());
            int nBad = 0;
            for (size_t i = 0; i < exp.size() && nBad < 5; ++i)
                if (std::fabs(direct[i] - exp[i]) > (m.eMode == 0 ? 1 : 0))
                {
                    ++nBad;
                    ADD_FAILURE() << "sample " << i << " (value "
                                  << s.adfValues[i % s.adfValues.size()]
                                  << ") got " << direct[i] << " expected "
                                  << exp[i];
                }

            std::vector<std::string> aosTif = aos;
            aosTif.insert(aosTif.end(), {"-co", "COMPRESS=DEFLATE", "-co",
                                         "TILED=YES", "-co", "BLOCKXSIZE=16",
                                         "-co", "BLOCKYSIZE=16"});
            const std::string osTif = oDir / "copy.tif";
            hOut = RunColor(hSrc, osColors.c_str(), aosTif, osTif.c_str());
            ASSERT_NE(hOut, nullptr);
            EXPECT_EQ(ReadRGBA(hOut), direct);
            EXPECT_EQ(VOXAGetRasterColorInterpretation(
                          VOXAGetRasterBand(hOut, 4)),
                      VCI_AlphaBand);
            VOXAClose(hOut);

            if (m.eMode == 0)
            {
                // The lookup-table road interpolates on its own: within 1.
                const std::string osVRT = oDir / "relief.vrt";
                std::vector<std::string> aosVRT = aos;
                aosVRT.insert(aosVRT.end(), {"-of", "vrt"});
                hOut = RunColor(hSrc, osColors.c_str(), aosVRT,
                                osVRT.c_str());
                ASSERT_NE(hOut, nullptr);
                const std::vector<double> vrt = ReadRGBA(hOut);
                VOXAClose(hOut);
                ASSERT_EQ(vrt.size(), direct.size());
                for (size_t i = 0; i < vrt.size(); ++i)
                    ASSERT_NEAR(vrt[i], direct[i], 1) << i;
                const std::string osDoc =
                    voxatest::ReadWholeFile(osVRT.c_str());
                EXPECT_NE(osDoc.find("<SourceFilename relativeToVRT=\"1\">"
                                     "src.tif</SourceFilename>"),
                          std::string::npos);
                EXPECT_NE(osDoc.find("100:255"), std::string::npos);
            }
        }
        VOXAClose(hSrc);
    }
}

TEST(DEMColorRelief, TableAndLookupEdgeCases)
{
    VOXAAllRegister();
    DEMSpec s;
    s.nX = 3;
    s.nY = 3;
    s.eType = VDT_Float32;
    s.adfValues = {100, 150, 200, 250, 300, 100, 100, 100, 100};
    VOXADatasetH hSrc = MakeDEM(s);
    ASSERT_NE(hSrc, nullptr);
    VOXARasterBandH hBand = VOXAGetRasterBand(hSrc, 1);
    auto Read = [&](const std::string &osText, int *pn)
    {
        WriteFile("/vuqmem/dem_colors.txt", osText);
        return VOXADEMReadColorTable(hBand, "/vuqmem/dem_colors.txt", pn);
    };
    int n = 0;
    int r, g, b, a;

    auto *pas = Read("0 0 0 255\n100 255 255 255\n", &n);
    ASSERT_EQ(n, 2);
    EXPECT_TRUE(VOXADEMGetRGBA(pas, n, 50, 0, &r, &g, &b, &a));
    EXPECT_EQ(r, 127);
    EXPECT_EQ(g, 127);
    EXPECT_EQ(b, 255);
    EXPECT_EQ(a, 255);
    EXPECT_TRUE(VOXADEMGetRGBA(pas, n, -5, 0, &r, &g, &b, &a));
    EXPECT_EQ(r, 0);
    EXPECT_TRUE(VOXADEMGetRGBA(pas, n, 500, 0, &r, &g, &b, &a));
    EXPECT_EQ(r, 255);
    EXPECT_FALSE(VOXADEMGetRGBA(pas, n, 500, 2, &r, &g, &b, &a));
    EXPECT_EQ(a, 0);
    EXPECT_FALSE(VOXADEMGetRGBA(pas, n, 50, 2, &r, &g, &b, &a));
    EXPECT_TRUE(VOXADEMGetRGBA(pas, n, 100, 2, &r, &g, &b, &a));
    EXPECT_EQ(r, 255);
    EXPECT_TRUE(VOXADEMGetRGBA(pas, n, 50, 1, &r, &g, &b, &a));
    EXPECT_EQ(r, 255);  // a tie goes to the upper entry
    VUQFree(pas);

    // Equal values are spread apart, in file order.
    pas = Read("0 black\n100 red\n100 blue\n200 white\n", &n);
    ASSERT_EQ(n, 4);
    EXPECT_LT(pas[1].dfVal, 100);
    EXPECT_GT(pas[2].dfVal, 100);
    EXPECT_EQ(pas[1].nR, 255);
    EXPECT_EQ(pas[2].nB, 255);
    VUQFree(pas);

    // Percentages of the band's range (100 .. 300); names ignore case.
    pas = Read("50% WHITE\n0% grey\n100% Brown 10\n", &n);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(pas[0].dfVal, 100);
    EXPECT_EQ(pas[0].nR, 191);
    EXPECT_EQ(pas[1].dfVal, 200);
    EXPECT_EQ(pas[1].nG, 255);
    EXPECT_EQ(pas[2].dfVal, 300);
    EXPECT_EQ(pas[2].nB, 63);
    EXPECT_EQ(pas[2].nA, 10);
    VUQFree(pas);

    // Palette-table form.
    pas = Read("# COLOR_MODEL = RGB\n0 1 2 3 10 4 5 6\nN 9 9 9\n", &n);
    ASSERT_EQ(n, 2);  // no nodata: the N line is skipped
    EXPECT_EQ(pas[1].dfVal, 10);
    EXPECT_EQ(pas[1].nB, 6);
    VUQFree(pas);

    const struct
    {
        const char *pszText;
        const char *pszMsg;
    } aBad[] = {
        {"150% red\n", "Wrong value for a percentage : 150%"},
        {"-10% red\n", "Wrong value for a percentage : -10%"},
        {"0 mauve\n", "Unknown color : mauve"},
        {"# only comments\nnv 1 2 3\n", "No color association found in"},
        {"# COLOR_MODEL = HSV\n0 0 0 0\n",
         "Only COLOR_MODEL = RGB is supported"},
    };
    for (const auto &c : aBad)
    {
        ReportCatcher oCatch(DebugReports::Apart);
        EXPECT_EQ(Read(c.pszText, &n), nullptr) << c.pszMsg;
        EXPECT_EQ(n, 0);
        EXPECT_TRUE(oCatch.Has(c.pszMsg)) << c.pszMsg;
    }
    {
        ReportCatcher oCatch(DebugReports::Apart);
        EXPECT_EQ(VOXADEMReadColorTable(hBand, "/vuqmem/none.txt", &n),
                  nullptr);
        EXPECT_TRUE(oCatch.Has("Cannot find /vuqmem/none.txt"));
        // The copy road gives nothing; the direct road has created its
        // output before the pass fails and hands it back all the same.
        EXPECT_EQ(RunColor(hSrc, "/vuqmem/none.txt",
                           {"-co", "COMPRESS=DEFLATE", "-co", "TILED=YES"},
                           "/vuqmem/none.tif"),
                  nullptr);
        VOXADatasetH hOut =
            RunColor(hSrc, "/vuqmem/none.txt", {"-of", "MEM"}, "");
        EXPECT_NE(hOut, nullptr);
        if (hOut)
            VOXAClose(hOut);
        EXPECT_EQ(oCatch.Count("Cannot find /vuqmem/none.txt"), 3);
    }
    VUQUnlink("/vuqmem/dem_colors.txt");
    VOXAClose(hSrc);
}

TEST(DEMColorRelief, NoDataNeighbourhood)
{
    VOXAAllRegister();
    DEMSpec s;
    s.nX = 4;
    s.nY = 1;
    s.bHasNoData = true;
    s.dfNoData = -9999;
    s.eType = VDT_Float32;
    s.adfValues = {-9999, -5000, -1, 0};
    VOXADatasetH hSrc = MakeDEM(s);
    ASSERT_NE(hSrc, nullptr);
    WriteFile("/vuqmem/dem_nv.txt", "nv 0 0 0 0\n0 0 255 0\n");
    VOXADatasetH hOut =
        RunColor(hSrc, "/vuqmem/dem_nv.txt", {"-alpha", "-of", "MEM"}, "");
    ASSERT_NE(hOut, nullptr);
    EXPECT_EQ(ReadBand(hOut, 2), (std::vector<double>{0, 255, 255, 255}));
    EXPECT_EQ(ReadBand(hOut, 4), (std::vector<double>{0, 255, 255, 255}));
    VOXAClose(hOut);
    VUQUnlink("/vuqmem/dem_nv.txt");
    VOXAClose(hSrc);
}
