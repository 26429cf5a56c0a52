// Rasterize utility: burn values (fixed, attribute, Z), new and existing
// rasters, -i, -init, -a_nodata, -te, -tr, -ts, -tap, SQL results and the
// option and argument failures. Polygon interiors are checked against
// shapely's pixel-centre containment; lines and points against the
// rasteriser called directly on the same geometries.

#include "voxa_utils.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "voxa.h"
#include "voxa_alg.h"
#include "zek_api.h"

#include "../../common/python_oracle.h"
#include "../../common/report_catcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using voxatest::DebugReports;
using voxatest::ReportCatcher;

namespace
{

class Argv
{
    std::vector<std::string> m_aos;
    std::vector<char *> m_ap;

  public:
    Argv(std::initializer_list<std::string> l) : m_aos(l)
    {
        for (auto &s : m_aos)
            m_ap.push_back(&s[0]);
        m_ap.push_back(nullptr);
    }
    char **get()
    {
        return m_ap.data();
    }
};

const char *const pszPolygons =
    R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"v":7,"big":1234567890123},"geometry":{"type":"Polygon","coordinates":[[[1.3,1.2],[17.6,2.1],[15.2,16.7],[3.1,13.9],[1.3,1.2]],[[6.2,5.1],[11.7,5.4],[9.4,10.3],[6.2,5.1]]]}},
{"type":"Feature","properties":{"v":3,"big":-9007199254740993},"geometry":{"type":"Polygon","coordinates":[[[16.2,17.2],[19.8,17.2],[19.8,19.8],[16.2,19.8],[16.2,17.2]]]}}
]})";

const char *const pszMixed =
    R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"v":5},"geometry":{"type":"LineString","coordinates":[[0.5,0.5,10],[19.2,7.7,20]]}},
{"type":"Feature","properties":{"v":9},"geometry":{"type":"Point","coordinates":[3.5,17.5,42]}},
{"type":"Feature","properties":{"v":2},"geometry":{"type":"Polygon","coordinates":[[[8,12,5],[13,12,5],[13,18,5],[8,18,5],[8,12,5]]]}}
]})";

VOXADatasetH OpenVector(const std::string &osPath, const char *pszJSON)
{
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb");
    VUQFWriteL(pszJSON, 1, strlen(pszJSON), fp);
    VUQFCloseL(fp);
    return VOXAOpenEx(osPath.c_str(), VOXA_OF_VECTOR, nullptr, nullptr,
                      nullptr);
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

VOXADatasetH RunRasterize(VOXADatasetH hSrc, VOXADatasetH hDst, Argv oArgv,
                 int *pbUsage = nullptr)
{
    VOXARasterizeOptions *psO = VOXARasterizeOptionsNew(oArgv.get(), nullptr);
    EXPECT_NE(psO, nullptr);
    VOXADatasetH h = VOXARasterize(hDst ? nullptr : "", hDst, hSrc, psO,
                                   pbUsage);
    VOXARasterizeOptionsFree(psO);
    return h;
}

// Shapely's answer: value of the feature whose polygon holds the pixel
// centre (later features win), else the fill.
std::vector<double> ShapelyBurn(bool bInverse, double dfFill)
{
    std::string osScript = std::string("import json\n"
                                       "from shapely.geometry import shape, Point\n"
                                       "fc = json.loads(r'''") +
                           pszPolygons + "''')\n" +
                           "inv = " + (bInverse ? "True" : "False") + "\n" +
                           "fill = " + std::to_string(static_cast<int>(dfFill)) + "\n" +
                           R"PY(
out = []
for row in range(20):
    for col in range(20):
        p = Point(col + 0.5, 20 - row - 0.5)
        val = fill
        inside = False
        for f in fc['features']:
            if shape(f['geometry']).contains(p):
                val = f['properties']['v']
                inside = True
        if inv:
            val = 1 if not inside else fill
        out.append(str(val))
print(' '.join(out))
)PY";
    std::string osOut;
    if (!voxatest::RunPythonScript(osScript, osOut))
    {
        ADD_FAILURE() << osOut;
        return {};
    }
    std::vector<double> v;
    char **papsz = QSLTokenizeString2(osOut.c_str(), " \n", 0);
    for (char **p = papsz; p && *p; ++p)
        v.push_back(QOXAtof(*p));
    QSLDestroy(papsz);
    return v;
}

}  // namespace

TEST(RasterizeApp, PolygonsAgainstShapely)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("shapely");
    VOXAAllRegister();
    VOXADatasetH hSrc = OpenVector("/vuqmem/rz_poly.geojson", pszPolygons);
    ASSERT_NE(hSrc, nullptr);

    // Attribute into a new raster, -te/-tr, -init, -a_nodata.
    VOXADatasetH hOut =
        RunRasterize(hSrc, nullptr,
            {"-a", "v", "-te", "0", "0", "20", "20", "-tr", "1", "1", "-init",
             "-1", "-a_nodata", "-1", "-ot", "Int16", "-of", "MEM"});
    ASSERT_NE(hOut, nullptr);
    EXPECT_EQ(VOXAGetRasterXSize(hOut), 20);
    EXPECT_EQ(VOXAGetRasterDataType(VOXAGetRasterBand(hOut, 1)), VDT_Int16);
    int bHas = FALSE;
    EXPECT_EQ(VOXAGetRasterNoDataValue(VOXAGetRasterBand(hOut, 1), &bHas), -1);
    EXPECT_TRUE(bHas);
    EXPECT_EQ(ReadBand(hOut), ShapelyBurn(false, -1));
    VOXAClose(hOut);

    // Inverse mode burns outside the polygons and inside the hole.
    hOut = RunRasterize(hSrc, nullptr,
               {"-i", "-burn", "1", "-te", "0", "0", "20", "20", "-ts", "20",
                "20", "-of", "MEM"});
    ASSERT_NE(hOut, nullptr);
    {
        const std::vector<double> got = ReadBand(hOut);
        const std::vector<double> exp = ShapelyBurn(true, 0);
        ASSERT_EQ(got.size(), exp.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], exp[i]) << "row " << i / 20 << " col " << i % 20;
    }
    VOXAClose(hOut);

    // Integer64 attribute without -ot: Int64 bands with exact values.
    hOut = RunRasterize(hSrc, nullptr,
               {"-a", "big", "-te", "0", "0", "20", "20", "-tr", "1", "1",
                "-of", "MEM"});
    ASSERT_NE(hOut, nullptr);
    ASSERT_EQ(VOXAGetRasterDataType(VOXAGetRasterBand(hOut, 1)), VDT_Int64);
    std::vector<int64_t> an(400);
    ASSERT_EQ(VOXARasterIO(VOXAGetRasterBand(hOut, 1), VF_Read, 0, 0, 20, 20,
                           an.data(), 20, 20, VDT_Int64, 0, 0),
              QE_None);
    EXPECT_EQ(an[2 * 20 + 17], -9007199254740993LL);  // centre (17.5, 17.5)
    EXPECT_EQ(an[15 * 20 + 5], 1234567890123LL);      // centre (5.5, 4.5)
    VOXAClose(hOut);

    // Existing raster: two bands, -b 2 only, SQL result with a filter.
    VOXADatasetH hDst =
        VOXACreate(VOXAGetDriverByName("MEM"), "", 20, 20, 2, VDT_Byte,
                   nullptr);
    double gt[6] = {0, 1, 0, 20, 0, -1};
    VOXASetGeoTransform(hDst, gt);
    ASSERT_EQ(RunRasterize(hSrc, hDst,
                  {"-b", "2", "-burn", "200", "-sql",
                   "SELECT * FROM rz_poly WHERE v = 3"}),
              hDst);
    const std::vector<double> b1 = ReadBand(hDst, 1);
    const std::vector<double> b2 = ReadBand(hDst, 2);
    EXPECT_EQ(b1, std::vector<double>(400, 0));
    EXPECT_EQ(b2[2 * 20 + 17], 200);
    EXPECT_EQ(b2[15 * 20 + 5], 0);
    VOXAClose(hDst);
    VOXAClose(hSrc);
    VUQUnlink("/vuqmem/rz_poly.geojson");
}

TEST(RasterizeApp, LinesPointsAndZAsTheRasteriserBurns)
{
    VOXAAllRegister();
    VOXADatasetH hSrc = OpenVector("/vuqmem/rz_mixed.geojson", pszMixed);
    ASSERT_NE(hSrc, nullptr);
    for (bool b3D : {false, true})
        for (bool bAT : {false, true})
        {
            SCOPED_TRACE(std::string(b3D ? "3d" : "attr") +
                         (bAT ? " all touched" : ""));
            VOXADatasetH hOut =
                b3D ? (bAT ? RunRasterize(hSrc, nullptr,
                                 {"-3d", "-at", "-te", "0", "0", "20", "20",
                                  "-tr", "1", "1", "-of", "MEM"})
                           : RunRasterize(hSrc, nullptr,
                                 {"-3d", "-te", "0", "0", "20", "20", "-tr",
                                  "1", "1", "-of", "MEM"}))
                    : (bAT ? RunRasterize(hSrc, nullptr,
                                 {"-a", "v", "-at", "-te", "0", "0", "20",
                                  "20", "-tr", "1", "1", "-of", "MEM"})
                           : RunRasterize(hSrc, nullptr,
                                 {"-a", "v", "-te", "0", "0", "20", "20",
                                  "-tr", "1", "1", "-of", "MEM"}));
            ASSERT_NE(hOut, nullptr);

            // The same geometries straight through the rasteriser.
            VOXADatasetH hRef =
                VOXACreate(VOXAGetDriverByName("MEM"), "", 20, 20, 1,
                           VDT_Float64, nullptr);
            double gt[6] = {0, 1, 0, 20, 0, -1};
            VOXASetGeoTransform(hRef, gt);
            ZEKLayerH hLayer = VOXADatasetGetLayer(hSrc, 0);
            std::vector<ZEKGeometryH> ah;
            std::vector<double> adf;
            ZEK_L_ResetReading(hLayer);
            ZEKFeatureH hF;
            while ((hF = ZEK_L_GetNextFeature(hLayer)) != nullptr)
            {
                ah.push_back(ZEK_G_Clone(ZEK_F_GetGeometryRef(hF)));
                adf.push_back(b3D ? 0 : ZEK_F_GetFieldAsDouble(hF, 0));
                ZEK_F_Destroy(hF);
            }
            char **papszOpt = nullptr;
            if (b3D)
                papszOpt = QSLSetNameValue(papszOpt, "BURN_VALUE_FROM", "Z");
            if (bAT)
                papszOpt = QSLSetNameValue(papszOpt, "ALL_TOUCHED", "TRUE");
            int nBand = 1;
            ASSERT_EQ(VOXARasterizeGeometries(
                          hRef, 1, &nBand, static_cast<int>(ah.size()),
                          ah.data(), nullptr, nullptr, adf.data(), papszOpt,
                          nullptr, nullptr),
                      QE_None);
            QSLDestroy(papszOpt);
            for (auto h : ah)
                ZEK_G_DestroyGeometry(h);
            const std::vector<double> exp = ReadBand(hRef);
            EXPECT_EQ(ReadBand(hOut), exp);
            int nBurnt = 0;
            for (double d : exp)
                nBurnt += d != 0;
            EXPECT_GT(nBurnt, 30);
            VOXAClose(hRef);
            VOXAClose(hOut);
        }
    VOXAClose(hSrc);
    VUQUnlink("/vuqmem/rz_mixed.geojson");
}

TEST(RasterizeApp, GridFromResolutionAndTap)
{
    VOXAAllRegister();
    const char *pszSquare =
        R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{},"geometry":{"type":"Polygon","coordinates":[[[0,0],[100,0],[100,100],[0,100],[0,0]]]}}]})";
    VOXADatasetH hSrc = OpenVector("/vuqmem/rz_sq.geojson", pszSquare);
    ASSERT_NE(hSrc, nullptr);
    VOXADatasetH hOut =
        RunRasterize(hSrc, nullptr, {"-burn", "1", "2", "-init", "9", "-tr", "10",
                            "10", "-of", "MEM"});
    ASSERT_NE(hOut, nullptr);
    EXPECT_EQ(VOXAGetRasterXSize(hOut), 11);
    EXPECT_EQ(VOXAGetRasterCount(hOut), 2);
    double gt[6];
    VOXAGetGeoTransform(hOut, gt);
    EXPECT_EQ(gt[0], -5);
    EXPECT_EQ(gt[3], 105);
    // Both bands start at 9; the corner pixel centres (0, 100) lie on the
    // boundary, the interior is burnt with 1 and 2.
    EXPECT_EQ(ReadBand(hOut, 1)[5 * 11 + 5], 1);
    EXPECT_EQ(ReadBand(hOut, 2)[5 * 11 + 5], 2);
    EXPECT_EQ(ReadBand(hOut, 2)[0], 9);
    VOXAClose(hOut);
    hOut = RunRasterize(hSrc, nullptr,
               {"-burn", "1", "-tr", "10", "10", "-tap", "-of", "MEM"});
    ASSERT_NE(hOut, nullptr);
    EXPECT_EQ(VOXAGetRasterXSize(hOut), 10);
    VOXAClose(hOut);
    // No burn option from a library caller burns 255.
    hOut = RunRasterize(hSrc, nullptr, {"-ts", "4", "4", "-of", "MEM"});
    ASSERT_NE(hOut, nullptr);
    EXPECT_EQ(ReadBand(hOut)[5], 255);
    VOXAClose(hOut);
    VOXAClose(hSrc);
    VUQUnlink("/vuqmem/rz_sq.geojson");
}

TEST(RasterizeApp, Failures)
{
    VOXAAllRegister();
    const struct
    {
        std::vector<std::string> aos;
        bool bFrontEnd;
        const char *pszMsg;
    } aParse[] = {
        {{"-ts", "0", "5"}, false, "Wrong value for -ts parameter."},
        {{"-tr", "0", "5"}, false, "Wrong value for -tr parameter."},
        {{"-ot", "Byte2"}, false, "Unknown output pixel type: Byte2"},
        {{"-burn", "1", "-a", "v"}, false,
         "One and only one of -3d, -burn or -a is required."},
        {{"in", "out"}, true,
         "One and only one of -3d, -burn or -a is required."},
        {{"-burn", "1", "-of", "MEM"}, false,
         "'-tr xres yres' or '-ts xsize ysize' is required."},
        {{"-burn", "1", "-tap", "-ts", "3", "3"}, false,
         "-tap option cannot be used without using -tr."},
        {{"-burn", "1", "-b", "1", "-ts", "3", "3"}, false,
         "-b option cannot be used when creating a VOXA dataset."},
        {{"-burn", "1", "-zz"}, false, "Unknown option name '-zz'"},
        {{"-burn", "1", "a", "b", "c"}, true, "Too many command options 'c'"},
        {{"-burn", "1", "a"}, false, "Too many command options 'a'"},
        {{"-burn", "1", "-a_srs", "nonsense:1"}, false,
         "Failed to process SRS definition: nonsense:1"},
    };
    for (const auto &c : aParse)
    {
        std::vector<char *> ap;
        std::vector<std::string> aos = c.aos;
        for (auto &s : aos)
            ap.push_back(&s[0]);
        ap.push_back(nullptr);
        VOXARasterizeFrontEndOptions sFE;
        memset(&sFE, 0, sizeof(sFE));
        ReportCatcher oCatch(DebugReports::Apart);
        VOXARasterizeOptions *psO =
            VOXARasterizeOptionsNew(ap.data(), c.bFrontEnd ? &sFE : nullptr);
        EXPECT_EQ(psO, nullptr) << c.pszMsg;
        EXPECT_TRUE(oCatch.Has(c.pszMsg)) << c.pszMsg;
        VOXARasterizeOptionsFree(psO);
        VUQFree(sFE.pszSource);
        VUQFree(sFE.pszDest);
        VUQFree(sFE.pszFormat);
    }

    VOXADatasetH hSrc = OpenVector("/vuqmem/rz_f.geojson", pszMixed);
    ASSERT_NE(hSrc, nullptr);
    VOXADatasetH hDst = VOXACreate(VOXAGetDriverByName("MEM"), "", 5, 5, 1,
                                   VDT_Byte, nullptr);
    {
        ReportCatcher oCatch(DebugReports::Apart);
        int bUsage = FALSE;
        EXPECT_EQ(VOXARasterize(nullptr, nullptr, hSrc, nullptr, &bUsage),
                  nullptr);
        EXPECT_TRUE(bUsage);
        EXPECT_TRUE(oCatch.Has("pszDest == NULL && hDstDS == NULL"));
        bUsage = FALSE;
        EXPECT_EQ(VOXARasterize("x", nullptr, nullptr, nullptr, &bUsage),
                  nullptr);
        EXPECT_TRUE(bUsage);
        bUsage = FALSE;
        EXPECT_EQ(RunRasterize(hSrc, hDst, {"-burn", "1", "-ts", "3", "3"}, &bUsage),
                  nullptr);
        EXPECT_TRUE(bUsage);
        EXPECT_TRUE(oCatch.Has("hDstDS != NULL but options that imply"));
        bUsage = FALSE;
        EXPECT_EQ(RunRasterize(hSrc, hDst, {"-a", "nofield"}, &bUsage), nullptr);
        EXPECT_FALSE(bUsage);
        EXPECT_TRUE(oCatch.Has("Failed to find field nofield on layer"));
        EXPECT_EQ(RunRasterize(hSrc, nullptr,
                      {"-burn", "1", "-ts", "3", "3", "-of", "NoDriver"}),
                  nullptr);
        EXPECT_TRUE(oCatch.Has("Output driver `NoDriver' not recognised or "
                               "does not support direct output file "
                               "creation."));
        // A missing layer is reported and skipped; the next is burnt.
        EXPECT_EQ(RunRasterize(hSrc, hDst, {"-burn", "1", "-l", "nope", "-l",
                                   "rz_f"}),
                  hDst);
        EXPECT_TRUE(oCatch.Has("Unable to find layer \"nope\", skipping."));
    }
    VOXAClose(hDst);
    VOXAClose(hSrc);
    VUQUnlink("/vuqmem/rz_f.geojson");
}
