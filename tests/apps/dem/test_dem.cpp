// Elevation processing: the 3x3 products against a numpy implementation of
// their formulas (every window type, nodata, with and without edges), the
// direct road against the copy road, option parsing and argument errors.

#include "dem_test_util.h"

#include "qox_error.h"
#include "qox_vuq.h"

#include "../../common/report_catcher.h"

#include <cstring>

using namespace demtest;
using voxatest::DebugReports;
using voxatest::ReportCatcher;

namespace
{

struct ProductCase
{
    const char *pszName;
    const char *pszMode;
    std::vector<std::string> aosArgs;
    VOXADataType eType;
    bool bSquare;
    int nNoData;  // 0 none, 1 value 7 (NaN-free), 2 NaN, 3 -9999.5 float
    bool bFlat;
    OracleArgs oArgs;
};

OracleArgs OA(const char *pszMode, const char *pszShade = "plain")
{
    OracleArgs a;
    a.osMode = pszMode;
    a.osShade = pszShade;
    return a;
}

OracleArgs With(OracleArgs a, const std::function<void(OracleArgs &)> &f)
{
    f(a);
    return a;
}

DEMSpec SpecFor(const ProductCase &c)
{
    DEMSpec s;
    s.eType = c.eType;
    if (!c.bSquare)
        s.adfGT[5] = -7.5;
    s.adfValues = DefaultValues(s);
    if (c.bFlat)
    {
        for (size_t i = 0; i < s.adfValues.size(); ++i)
            if (i % s.nX < 6)
                s.adfValues[i] = 50;
    }
    if (c.nNoData)
    {
        s.bHasNoData = true;
        s.dfNoData = c.nNoData == 1   ? 7
                     : c.nNoData == 2 ? std::nan("")
                                      : -9999.5;
        const int aPos[][2] = {{2, 3}, {0, 5}, {8, 12}, {4, 0}, {5, 7}};
        for (const auto &p : aPos)
            s.adfValues[static_cast<size_t>(p[0]) * s.nX + p[1]] =
                s.dfNoData;
    }
    return s;
}

void CompareOutputs(const std::vector<double> &got,
                    const std::vector<double> &exp, bool bByte,
                    const std::string &osWhat)
{
    ASSERT_EQ(got.size(), exp.size()) << osWhat;
    int nBad = 0;
    for (size_t i = 0; i < got.size() && nBad < 5; ++i)
    {
        bool bOK;
        if (bByte)
            bOK = std::fabs(got[i] - std::min(255.0, std::max(0.0, exp[i]))) <=
                  1.0;
        else
            bOK = std::fabs(got[i] - exp[i]) <=
                  1e-3 + 1e-4 * std::fabs(exp[i]);
        if (!bOK)
        {
            ++nBad;
            ADD_FAILURE() << osWhat << ": pixel " << i << " got " << got[i]
                          << " expected " << exp[i];
        }
    }
}

const std::vector<ProductCase> &ProductCases()
{
    static const std::vector<ProductCase> ac = {
        {"hs_int16_square", "hillshade", {}, VDT_Int16, true, 0, false,
         OA("hillshade")},
        {"hs_int16_square_nd", "hillshade", {}, VDT_Int16, true, 1, false,
         OA("hillshade")},
        {"hs_int16_square_nd_edges", "hillshade", {"-compute_edges"},
         VDT_Int16, true, 1, false,
         With(OA("hillshade"), [](OracleArgs &a) { a.bEdges = true; })},
        {"hs_float32_nonsquare_edges", "hillshade",
         {"-compute_edges", "-z", "2", "-az", "100", "-alt", "30"},
         VDT_Float32, false, 3, false,
         With(OA("hillshade"),
              [](OracleArgs &a)
              {
                  a.bEdges = true;
                  a.z = 2;
                  a.az = 100;
                  a.alt = 30;
              })},
        {"hs_byte_zt", "shade", {"-alg", "ZevenbergenThorne", "-s", "0.5"},
         VDT_Byte, true, 1, true,
         With(OA("hillshade"),
              [](OracleArgs &a)
              {
                  a.bHorn = false;
                  a.scale = 0.5;
              })},
        {"hs_combined_float64", "hillshade", {"-combined", "-compute_edges"},
         VDT_Float64, true, 0, false,
         With(OA("hillshade", "combined"),
              [](OracleArgs &a) { a.bEdges = true; })},
        {"hs_combined_zt_int16", "hillshade",
         {"-combined", "-alg", "ZevenbergenThorne"}, VDT_Int16, false, 1,
         false,
         With(OA("hillshade", "combined"),
              [](OracleArgs &a) { a.bHorn = false; })},
        {"hs_igor_int16", "hillshade", {"-igor", "-compute_edges", "-az", "30"},
         VDT_Int16, true, 1, true,
         With(OA("hillshade", "igor"),
              [](OracleArgs &a)
              {
                  a.bEdges = true;
                  a.az = 30;
              })},
        {"hs_multi_uint16", "hillshade",
         {"-multidirectional", "-compute_edges", "-z", "3"}, VDT_UInt16,
         true, 1, true,
         With(OA("hillshade", "multi"),
              [](OracleArgs &a)
              {
                  a.bEdges = true;
                  a.z = 3;
              })},
        {"hs_multi_float32_zt", "hillshade",
         {"-multidirectional", "-alg", "ZevenbergenThorne"}, VDT_Float32,
         false, 2, false,
         With(OA("hillshade", "multi"),
              [](OracleArgs &a) { a.bHorn = false; })},
        {"slope_deg_int16", "slope", {"-z", "5"}, VDT_Int16, true, 1, true,
         OA("slope")},
        {"slope_pct_float32_edges", "slope",
         {"-p", "-s", "2", "-compute_edges"}, VDT_Float32, false, 3, false,
         With(OA("slope"),
              [](OracleArgs &a)
              {
                  a.bDegrees = false;
                  a.scale = 2;
                  a.bEdges = true;
              })},
        {"slope_zt_byte", "slope", {"-alg", "ZevenbergenThorne"}, VDT_Byte,
         true, 0, false,
         With(OA("slope"), [](OracleArgs &a) { a.bHorn = false; })},
        {"aspect_az_float32_edges", "aspect", {"-compute_edges"},
         VDT_Float32, true, 1, true,
         With(OA("aspect"), [](OracleArgs &a) { a.bEdges = true; })},
        {"aspect_trig_int16", "aspect", {"-trigonometric"}, VDT_Int16, true,
         1, true,
         With(OA("aspect"), [](OracleArgs &a) { a.bAzimuth = false; })},
        {"aspect_zero_for_flat_int32", "aspect", {"-zero_for_flat"},
         VDT_Int32, true, 1, true,
         With(OA("aspect"), [](OracleArgs &a) { a.bZeroForFlat = true; })},
        {"aspect_zt_float64", "aspect", {"-alg", "ZevenbergenThorne"},
         VDT_Float64, true, 2, false,
         With(OA("aspect"), [](OracleArgs &a) { a.bHorn = false; })},
        {"tri_riley_int16_edges", "TRI", {"-compute_edges"}, VDT_Int16, true,
         1, false,
         With(OA("TRI"), [](OracleArgs &a) { a.bEdges = true; })},
        {"tri_wilson_float32", "tri", {"-alg", "Wilson"}, VDT_Float32, true,
         3, false,
         With(OA("TRI"), [](OracleArgs &a) { a.bRiley = false; })},
        {"tri_wilson_byte_edges", "TRI", {"-alg", "Wilson", "-compute_edges"},
         VDT_Byte, true, 1, false,
         With(OA("TRI"),
              [](OracleArgs &a)
              {
                  a.bRiley = false;
                  a.bEdges = true;
              })},
        {"tpi_uint16_edges", "TPI", {"-compute_edges"}, VDT_UInt16, true, 1,
         false, With(OA("TPI"), [](OracleArgs &a) { a.bEdges = true; })},
        {"tpi_float64_nan", "TPI", {}, VDT_Float64, true, 2, false,
         OA("TPI")},
        {"roughness_int32_edges", "roughness", {"-compute_edges"}, VDT_Int32,
         true, 1, false,
         With(OA("roughness"), [](OracleArgs &a) { a.bEdges = true; })},
        {"roughness_byte", "Roughness", {}, VDT_Byte, true, 0, true,
         OA("roughness")},
    };
    return ac;
}

VOXADatasetH RunDEM(VOXADatasetH hSrc, const char *pszMode,
                    std::vector<std::string> aosArgs, const char *pszDest,
                    const char *pszFormat)
{
    aosArgs.push_back("-of");
    aosArgs.push_back(pszFormat);
    Argv oArgv(aosArgs);
    VOXADEMProcessingOptions *psO =
        VOXADEMProcessingOptionsNew(oArgv.get(), nullptr);
    EXPECT_NE(psO, nullptr);
    if (psO == nullptr)
        return nullptr;
    int bUsage = FALSE;
    VOXADatasetH hOut =
        VOXADEMProcessing(pszDest, hSrc, pszMode, nullptr, psO, &bUsage);
    EXPECT_FALSE(bUsage);
    VOXADEMProcessingOptionsFree(psO);
    return hOut;
}

}  // namespace

TEST(DEMProducts, AgreeWithNumpyOnBothRoads)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    VOXAAllRegister();
    for (const ProductCase &c : ProductCases())
    {
        SCOPED_TRACE(c.pszName);
        const DEMSpec s = SpecFor(c);
        VOXADatasetH hSrc = MakeDEM(s);
        ASSERT_NE(hSrc, nullptr);
        const std::vector<double> exp = Oracle(s, c.oArgs);

        VOXADatasetH hOut = RunDEM(hSrc, c.pszMode, c.aosArgs, "", "MEM");
        ASSERT_NE(hOut, nullptr);
        const bool bByte = VOXAGetRasterDataType(VOXAGetRasterBand(
                               hOut, 1)) == VDT_Byte;
        EXPECT_EQ(bByte, c.oArgs.osMode == "hillshade");
        const std::vector<double> direct = ReadBand(hOut);
        CompareOutputs(direct, exp, bByte, c.pszName);
        int bHasNoData = FALSE;
        const double dfND =
            VOXAGetRasterNoDataValue(VOXAGetRasterBand(hOut, 1), &bHasNoData);
        EXPECT_EQ(bHasNoData != 0, !c.oArgs.bZeroForFlat);
        if (bHasNoData)
        {
            EXPECT_EQ(dfND, bByte ? 0.0 : -9999.0);
        }
        VOXAClose(hOut);

        // The copy road (compressed tiled GeoTIFF) gives the same pixels.
        const std::string osTif =
            std::string("/vuqmem/dem_") + c.pszName + ".tif";
        std::vector<std::string> aosArgs = c.aosArgs;
        aosArgs.insert(aosArgs.end(),
                       {"-co", "COMPRESS=DEFLATE", "-co", "TILED=YES"});
        hOut = RunDEM(hSrc, c.pszMode, aosArgs, osTif.c_str(), "GTiff");
        ASSERT_NE(hOut, nullptr);
        EXPECT_EQ(ReadBand(hOut), direct);
        bHasNoData = FALSE;
        VOXAGetRasterNoDataValue(VOXAGetRasterBand(hOut, 1), &bHasNoData);
        EXPECT_EQ(bHasNoData != 0, !c.oArgs.bZeroForFlat);
        VOXAClose(hOut);
        VUQUnlink(osTif.c_str());
        VOXAClose(hSrc);
    }
}

TEST(DEMProducts, FlatAndTinySources)
{
    VOXAAllRegister();
    // Flat: hillshade 1 + sin(45) * 254 (181 as a byte), slope 0, aspect
    // nodata, TRI/TPI/roughness 0, multidirectional the same as plain.
    DEMSpec s;
    s.nX = 6;
    s.nY = 5;
    s.adfValues.assign(30, 123);
    VOXADatasetH hSrc = MakeDEM(s);
    ASSERT_NE(hSrc, nullptr);
    const struct
    {
        const char *pszMode;
        std::vector<std::string> aos;
        double dfInterior;
        double dfEdge;
    } aCases[] = {
        {"hillshade", {}, 181, 0},
        {"hillshade", {"-multidirectional", "-compute_edges"}, 181, 181},
        {"slope", {"-compute_edges"}, 0, 0},
        {"aspect", {}, -9999, -9999},
        {"aspect", {"-zero_for_flat", "-compute_edges"}, 0, 0},
        {"TRI", {}, 0, -9999},
        {"TPI", {"-compute_edges"}, 0, 0},
        {"roughness", {}, 0, -9999},
    };
    for (const auto &c : aCases)
    {
        SCOPED_TRACE(c.pszMode);
        VOXADatasetH hOut = RunDEM(hSrc, c.pszMode, c.aos, "", "MEM");
        ASSERT_NE(hOut, nullptr);
        const std::vector<double> v = ReadBand(hOut);
        EXPECT_EQ(v[0], c.dfEdge);
        EXPECT_EQ(v[6 + 2], c.dfInterior);
        VOXAClose(hOut);
    }
    VOXAClose(hSrc);

    // One line: all nodata with or without edges; 2 x 2: computed only with
    // edges.
    for (int nY : {1, 2})
        for (bool bEdges : {false, true})
        {
            DEMSpec t;
            t.nX = nY == 1 ? 5 : 2;
            t.nY = nY;
            t.adfValues.clear();
            for (int i = 0; i < t.nX * t.nY; ++i)
                t.adfValues.push_back(10 + 3 * i);
            VOXADatasetH hT = MakeDEM(t);
            ASSERT_NE(hT, nullptr);
            std::vector<std::string> aos;
            if (bEdges)
                aos.push_back("-compute_edges");
            VOXADatasetH hOut = RunDEM(hT, "slope", aos, "", "MEM");
            ASSERT_NE(hOut, nullptr);
            for (double d : ReadBand(hOut))
            {
                if (nY == 2 && bEdges)
                    EXPECT_GT(d, 0);
                else
                    EXPECT_EQ(d, -9999);
            }
            VOXAClose(hOut);
            VOXAClose(hT);
        }
}

TEST(DEMProducts, IntegerNoDataInterpretation)
{
    VOXAAllRegister();
    // nodata -9999.005 on Int16 counts as -9999; -9999.5 does not count;
    // Byte 300 is out of range.
    const struct
    {
        VOXADataType eType;
        double dfND;
        double dfCell;
        bool bCounts;
    } aCases[] = {
        {VDT_Int16, -9999.005, -9999, true},
        {VDT_Int16, -9999.5, -9999, false},
        {VDT_Byte, 300, 44, false},
        {VDT_Float32, -9999.5, -9999.5, true},
    };
    for (const auto &c : aCases)
    {
        DEMSpec s;
        s.nX = 5;
        s.nY = 5;
        s.eType = c.eType;
        s.bHasNoData = true;
        s.dfNoData = c.dfND;
        s.adfValues.assign(25, 40);
        s.adfValues[12] = c.dfCell;
        VOXADatasetH hSrc = MakeDEM(s);
        ASSERT_NE(hSrc, nullptr);
        VOXADatasetH hOut = RunDEM(hSrc, "roughness", {}, "", "MEM");
        ASSERT_NE(hOut, nullptr);
        const std::vector<double> v = ReadBand(hOut);
        if (c.bCounts)
            EXPECT_EQ(v[12], -9999) << c.dfND;
        else
            EXPECT_NE(v[12], -9999) << c.dfND;
        VOXAClose(hOut);
        VOXAClose(hSrc);
    }

    // Extrapolation landing on the nodata value becomes nodata + 1: with
    // nodata 0, rows 1 and 2 extrapolate the row above to 0, which is
    // then 1, so roughness of the top-left corner is 2 - 1.
    DEMSpec s;
    s.nX = 3;
    s.nY = 3;
    s.eType = VDT_Byte;
    s.bHasNoData = true;
    s.dfNoData = 0;
    s.adfValues = {1, 1, 1, 2, 2, 2, 3, 3, 3};
    VOXADatasetH hSrc = MakeDEM(s);
    ASSERT_NE(hSrc, nullptr);
    VOXADatasetH hOut =
        RunDEM(hSrc, "roughness", {"-compute_edges"}, "", "MEM");
    ASSERT_NE(hOut, nullptr);
    EXPECT_EQ(ReadBand(hOut)[0], 1);
    VOXAClose(hOut);
    VOXAClose(hSrc);
}

TEST(DEMOptions, ParsingFailures)
{
    const struct
    {
        std::vector<std::string> aos;
        const char *pszMsg;
        bool bFrontEnd;
    } aCases[] = {
        {{"-z", "abc"}, "Numeric value expected for -z", false},
        {{"--scale", "1x"}, "Numeric value expected for --scale", false},
        {{"-alg", "Bilinear"}, "Invalid value for -alg: Bilinear", false},
        {{"-z"}, "Unknown option name '-z'", false},
        {{"-foo"}, "Unknown option name '-foo'", false},
        {{"in.tif"}, "Too many command options 'in.tif'", false},
        {{"slope", "a", "b", "c"}, "Too many command options 'c'", true},
        {{"bogus", "a", "b"}, "Invalid utility mode", true},
        {{"-combined", "-igor"},
         "only one of -multidirectional, -combined or -igor can be used",
         false},
        {{"-multidirectional", "-az", "10"},
         "-multidirectional and -az cannot be used together", false},
        {{"-igor", "-alt", "10"}, "-igor and -alt cannot be used together",
         false},
    };
    for (const auto &c : aCases)
    {
        ReportCatcher oCatch(DebugReports::Apart);
        Argv oArgv(c.aos);
        VOXADEMProcessingFrontEndOptions sFE;
        memset(&sFE, 0, sizeof(sFE));
        VOXADEMProcessingOptions *psO = VOXADEMProcessingOptionsNew(
            oArgv.get(), c.bFrontEnd ? &sFE : nullptr);
        EXPECT_EQ(psO, nullptr) << c.pszMsg;
        EXPECT_TRUE(oCatch.Has(c.pszMsg)) << c.pszMsg;
        VOXADEMProcessingOptionsFree(psO);
        VUQFree(sFE.pszProcessing);
        VUQFree(sFE.pszSrcFilename);
        VUQFree(sFE.pszColorFilename);
        VUQFree(sFE.pszDstFilename);
    }

    // Front end: mode, source, colour file (colour relief only), target.
    VOXADEMProcessingFrontEndOptions sFE;
    memset(&sFE, 0, sizeof(sFE));
    Argv oArgv{"color-relief", "in.tif", "colors.txt", "out.tif", "-q",
               "-alpha"};
    VOXADEMProcessingOptions *psO =
        VOXADEMProcessingOptionsNew(oArgv.get(), &sFE);
    ASSERT_NE(psO, nullptr);
    EXPECT_STREQ(sFE.pszProcessing, "color-relief");
    EXPECT_STREQ(sFE.pszSrcFilename, "in.tif");
    EXPECT_STREQ(sFE.pszColorFilename, "colors.txt");
    EXPECT_STREQ(sFE.pszDstFilename, "out.tif");
    EXPECT_TRUE(sFE.bQuiet);
    VOXADEMProcessingOptionsFree(psO);
    VUQFree(sFE.pszProcessing);
    VUQFree(sFE.pszSrcFilename);
    VUQFree(sFE.pszColorFilename);
    VUQFree(sFE.pszDstFilename);
}

TEST(DEMOptions, ProcessingFailures)
{
    VOXAAllRegister();
    DEMSpec s;
    VOXADatasetH hSrc = MakeDEM(s);
    ASSERT_NE(hSrc, nullptr);
    const struct
    {
        VOXADatasetH hSrc;
        const char *pszDest;
        const char *pszMode;
        const char *pszColor;
        std::vector<std::string> aos;
        const char *pszMsg;
        bool bUsage;
    } aCases[] = {
        {nullptr, "", "slope", nullptr, {}, "No source dataset specified.",
         true},
        {hSrc, nullptr, "slope", nullptr, {}, "No target dataset specified.",
         true},
        {hSrc, "", nullptr, nullptr, {}, "processing mode", true},
        {hSrc, "", "curvature", nullptr, {}, "Invalid processing", true},
        {hSrc, "", "color-relief", nullptr, {}, "pszColorFilename == NULL.",
         true},
        {hSrc, "", "slope", "c.txt", {}, "pszColorFilename != NULL.", true},
        {hSrc, "", "slope", nullptr, {"-combined"},
         "-combined can only be used with hillshade", true},
        {hSrc, "", "TRI", nullptr, {"-igor"},
         "-igor can only be used with hillshade", true},
        {hSrc, "", "aspect", nullptr, {"-multidirectional"},
         "-multidirectional can only be used with hillshade", true},
        {hSrc, "", "slope", nullptr, {"-alg", "Wilson"},
         "This value of -alg is only value for TRI processing", false},
        {hSrc, "", "TRI", nullptr, {"-alg", "Horn"},
         "This value of -alg is only value for hillshade, slope or aspect "
         "processing",
         false},
        {hSrc, "", "slope", nullptr, {"-b", "0"}, "Unable to fetch band #0",
         false},
        {hSrc, "", "slope", nullptr, {"-b", "2"}, "Unable to fetch band #2",
         false},
        {hSrc, "/vuqmem/x.tif", "slope", nullptr, {"-of", "NoSuchDriver"},
         "Output driver `NoSuchDriver' not recognised to have output "
         "support.",
         false},
        {hSrc, "/vuqmem/x.vrt", "slope", nullptr, {"-of", "vrt"},
         "VRT driver can only be used with color-relief utility.", false},
    };
    for (const auto &c : aCases)
    {
        SCOPED_TRACE(c.pszMsg);
        Argv oArgv(c.aos);
        VOXADEMProcessingOptions *psO =
            c.aos.empty() ? nullptr
                          : VOXADEMProcessingOptionsNew(oArgv.get(), nullptr);
        ReportCatcher oCatch(DebugReports::Apart);
        int bUsage = FALSE;
        VOXADatasetH hOut = VOXADEMProcessing(c.pszDest, c.hSrc, c.pszMode,
                                              c.pszColor, psO, &bUsage);
        EXPECT_EQ(hOut, nullptr);
        if (hOut)
            VOXAClose(hOut);
        EXPECT_TRUE(oCatch.Has(c.pszMsg));
        EXPECT_EQ(bUsage != 0, c.bUsage);
        VOXADEMProcessingOptionsFree(psO);
    }
    VOXAClose(hSrc);
}

TEST(DEMOptions, ProgressAndInterruption)
{
    VOXAAllRegister();
    DEMSpec s;
    VOXADatasetH hSrc = MakeDEM(s);
    ASSERT_NE(hSrc, nullptr);
    struct Count
    {
        int nCalls = 0;
        int nStopAt = -1;
        double dfLast = -1;
    } oCount;
    auto pfn = [](double dfComplete, const char *, void *p) -> int
    {
        auto *po = static_cast<Count *>(p);
        po->dfLast = dfComplete;
        return ++po->nCalls != po->nStopAt;
    };
    Argv oArgv{"-of", "MEM"};
    VOXADEMProcessingOptions *psO =
        VOXADEMProcessingOptionsNew(oArgv.get(), nullptr);
    VOXADEMProcessingOptionsSetProgress(psO, pfn, &oCount);
    VOXADatasetH hOut =
        VOXADEMProcessing("", hSrc, "slope", nullptr, psO, nullptr);
    ASSERT_NE(hOut, nullptr);
    EXPECT_EQ(oCount.dfLast, 1.0);
    EXPECT_EQ(oCount.nCalls, s.nY);  // 0, lines 1 .. h-2, then 1
    VOXAClose(hOut);

    // An interrupted pass reports and still hands back the dataset.
    oCount = Count();
    oCount.nStopAt = 3;
    {
        ReportCatcher oCatch(DebugReports::Apart);
        hOut = VOXADEMProcessing("", hSrc, "slope", nullptr, psO, nullptr);
        EXPECT_TRUE(oCatch.Has("User terminated"));
    }
    EXPECT_NE(hOut, nullptr);
    if (hOut)
        VOXAClose(hOut);
    VOXADEMProcessingOptionsFree(psO);
    VOXAClose(hSrc);
}
