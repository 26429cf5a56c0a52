// Output pixels and georeferencing of the translate utility, against numpy
// references computed from the source file read by tifffile.
#include "translate_test_util.h"

#include "qox_conv.h"
#include "voxa_colortable.h"
#include "voxa_rat.h"
#include "zek_spatialref.h"

#include <cmath>

using namespace translatetest;

namespace
{

constexpr double kX0 = 440720.0;
constexpr double kY0 = 3751320.0;
constexpr double kRes = 60.0;

/* Writes, with tifffile, a 3-band UInt16 GeoTIFF of 50 x 40 pixels in UTM
 * zone 11N (src.tif) and a single-band paletted one (pal.tif). */
bool MakeSources(const voxatest::ScratchDir &oDir)
{
    const std::string osScript =
        "d = '" + oDir.Dir() + "'\n"
        "y, x = np.mgrid[0:40, 0:50]\n"
        "src = np.stack([(x * 37 + y * 101 + b * 1000) % 4081 for b in "
        "range(3)]).astype(np.uint16)\n"
        "geo = [(33550, 'd', 3, (60.0, 60.0, 0.0)),\n"
        "       (33922, 'd', 6, (0.0, 0.0, 0.0, 440720.0, 3751320.0, 0.0)),\n"
        "       (34735, 'H', 16, (1, 1, 0, 3, 1024, 0, 1, 1, 1025, 0, 1, 1, "
        "3072, 0, 1, 32611))]\n"
        "tifffile.imwrite(d + '/src.tif', src, planarconfig='separate', "
        "photometric='minisblack', extratags=geo)\n"
        "pal = ((x + y) % 6).astype(np.uint8)\n"
        "cmap = np.zeros((3, 256), np.uint16)\n"
        "for i in range(6):\n"
        "    cmap[:, i] = [i * 40 * 257, (255 - i * 30) * 257, (i * i) * 257]\n"
        "tifffile.imwrite(d + '/pal.tif', pal, photometric='palette', "
        "colormap=cmap, extratags=geo)\n"
        "print('OK')\n";
    return RunOracle(osScript).find("OK") != std::string::npos;
}

/* Checks the output file against the expression exp computed from src
 * (bands, rows, cols) in Python; both files read with tifffile. */
std::string CheckPixels(const std::string &osSrc, const std::string &osOut,
                        const std::string &osExpected)
{
    const std::string osScript =
        "def load(p):\n"
        "    with tifffile.TiffFile(p) as t:\n"
        "        page = t.pages[0]\n"
        "        a = page.asarray()\n"
        "        if a.ndim == 2:\n"
        "            a = a[None]\n"
        "        elif page.planarconfig == 1 and page.samplesperpixel > 1:\n"
        "            a = np.moveaxis(a, -1, 0)\n"
        "        return a\n"
        "src = load('" + osSrc + "')\n"
        "out = load('" + osOut + "')\n"
        "exp = np.asarray(" + osExpected + ")\n"
        "if exp.ndim == 2:\n"
        "    exp = exp[None]\n"
        "if out.shape != exp.shape:\n"
        "    print('shape', out.shape, exp.shape)\n"
        "elif not np.array_equal(out.astype(np.float64), "
        "exp.astype(np.float64)):\n"
        "    print('diff', np.argwhere(out != exp)[:5].tolist(), "
        "out.dtype, exp.dtype)\n"
        "else:\n"
        "    print('OK')\n";
    return RunOracle(osScript);
}

void ExpectGT(VOXADataset *poDS, const double *adfExpected)
{
    double adfGT[6] = {0, 0, 0, 0, 0, 0};
    ASSERT_EQ(poDS->GetGeoTransform(adfGT), QE_None);
    for (int i = 0; i < 6; i++)
        EXPECT_NEAR(adfGT[i], adfExpected[i], 1e-7) << "coefficient " << i;
}

class TranslatePixels : public ::testing::Test
{
  protected:
    voxatest::ScratchDir m_oDir{"voxa_translate"};
    DatasetPtr m_poSrc{};

    void SetUp() override
    {
        VOXA_SKIP_WITHOUT_PY_MODULES("numpy tifffile");
        RegisterDrivers();
        ASSERT_FALSE(m_oDir.Dir().empty());
        ASSERT_TRUE(MakeSources(m_oDir));
        m_poSrc = Wrap(VOXAOpenEx(m_oDir.Path("src.tif").c_str(),
                                  VOXA_OF_RASTER, nullptr, nullptr, nullptr));
        ASSERT_NE(m_poSrc, nullptr);
    }
};

}  // namespace

TEST_F(TranslatePixels, WindowsSizesAndBands)
{
    const std::string osSrc = m_oDir.Path("src.tif");
    struct Case
    {
        std::vector<std::string> aosArgs;
        const char *pszExpected;  // numpy expression over src
        double adfGT[6];
    } asCases[] = {
        {{"-srcwin", "5", "6", "20", "10"},
         "src[:, 6:16, 5:25]",
         {kX0 + 5 * kRes, kRes, 0, kY0 - 6 * kRes, 0, -kRes}},
        // Offsets floored after adding 0.001, sizes rounded.
        {{"-projwin", "441030.5", "3750960.01", "442230.5", "3750360"},
         "src[:, 6:16, 5:25]",
         {kX0 + 5 * kRes, kRes, 0, kY0 - 6 * kRes, 0, -kRes}},
        {{"-outsize", "50%", "50%"},
         "src[:, 1::2, 1::2]",
         {kX0, 2 * kRes, 0, kY0, 0, -2 * kRes}},
        {{"-outsize", "25", "0"},
         "src[:, 1::2, 1::2]",
         {kX0, 2 * kRes, 0, kY0, 0, -2 * kRes}},
        {{"-tr", "120", "120"},
         "src[:, 1::2, 1::2]",
         {kX0, 2 * kRes, 0, kY0, 0, -2 * kRes}},
        {{"-outsize", "100", "80"},
         "src.repeat(2, axis=1).repeat(2, axis=2)",
         {kX0, kRes / 2, 0, kY0, 0, -kRes / 2}},
        {{"-b", "3", "-b", "1"}, "src[[2, 0]]", {kX0, kRes, 0, kY0, 0, -kRes}},
        {{"-srcwin", "40", "30", "20", "20", "-b", "2"},
         "np.pad(src[1:2, 30:40, 40:50], ((0, 0), (0, 10), (0, 10)))",
         {kX0 + 40 * kRes, kRes, 0, kY0 - 30 * kRes, 0, -kRes}},
        {{"-ot", "Byte", "-scale", "0", "4080", "0", "255"},
         "np.clip(np.floor(src * 0.0625 + 0.5), 0, 255)",
         {kX0, kRes, 0, kY0, 0, -kRes}},
        {{"-ot", "Byte", "-scale_2", "0", "4080", "0", "255", "-b", "1",
          "-b", "2"},
         "np.stack([np.clip(src[0], 0, 255), np.clip(np.floor(src[1] * "
         "0.0625 + 0.5), 0, 255)])",
         {kX0, kRes, 0, kY0, 0, -kRes}},
        {{"-ot", "Byte", "-scale", "0", "4080", "0", "255", "-exponent",
          "0.5"},
         "np.clip(np.floor(((255.0 * np.clip(src.astype(np.float32).astype("
         "np.float64) / 4080.0, 0, 1) ** 0.5).astype(np.float32) + "
         "np.float32(0.5))), 0, 255)",
         {kX0, kRes, 0, kY0, 0, -kRes}},
        {{"-ot", "Int16", "-scale", "0", "4081", "-4081", "0"},
         "(src.astype(np.float32) - np.float32(4081)).astype(np.int16)",
         {kX0, kRes, 0, kY0, 0, -kRes}},
        {{"-a_ullr", "0", "400", "500", "0"},
         "src",
         {0, 10, 0, 400, 0, -10}},
    };
    int iCase = 0;
    for (const auto &sCase : asCases)
    {
        std::string osTrace;
        for (const auto &os : sCase.aosArgs)
            osTrace += os + " ";
        SCOPED_TRACE(osTrace);
        const std::string osOut =
            m_oDir.Path("out" + std::to_string(iCase++) + ".tif");
        std::vector<std::string> aosArgs = sCase.aosArgs;
        aosArgs.insert(aosArgs.end(), {"-co", "INTERLEAVE=BAND", "-q"});
        Argv oArgv(aosArgs);
        auto poOptions = TranslateOptionsPtr(
            VOXATranslateOptionsNew(oArgv.List(), nullptr));
        ASSERT_NE(poOptions, nullptr);
        int bUsage = TRUE;
        auto poOut = Wrap(VOXATranslate(osOut.c_str(),
                                        VOXADataset::ToHandle(m_poSrc.get()),
                                        poOptions.get(), &bUsage));
        ASSERT_NE(poOut, nullptr);
        EXPECT_FALSE(bUsage);
        ExpectGT(poOut.get(), sCase.adfGT);
        poOut.reset();
        EXPECT_EQ(CheckPixels(osSrc, osOut, sCase.pszExpected), "OK\n");
    }
}

TEST_F(TranslatePixels, ProjWinInAnotherSRS)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("pyproj");
    // The same window as -srcwin 5 6 20 10, given in geographic degrees.
    std::string osOut = RunOracle(
        "from pyproj import Transformer\n"
        "t = Transformer.from_crs(32611, 4326, always_xy=True)\n"
        "a = t.transform(441020.2, 3750959.8)\n"
        "b = t.transform(442220.2, 3750359.8)\n"
        "print('%.12f %.12f %.12f %.12f' % (a[0], a[1], b[0], b[1]))\n");
    const QOXStringList aosVals(QSLTokenizeString(osOut.c_str()), TRUE);
    ASSERT_EQ(aosVals.size(), 4) << osOut;
    const std::string osDest = m_oDir.Path("projwin_srs.tif");
    auto poOut = Translate(osDest, m_poSrc.get(),
                           {"-projwin", aosVals[0], aosVals[1], aosVals[2],
                            aosVals[3], "-projwin_srs", "EPSG:4326", "-co",
                            "INTERLEAVE=BAND"});
    ASSERT_NE(poOut, nullptr);
    const double adfGT[6] = {kX0 + 5 * kRes, kRes, 0, kY0 - 6 * kRes, 0, -kRes};
    ExpectGT(poOut.get(), adfGT);
    poOut.reset();
    EXPECT_EQ(CheckPixels(m_oDir.Path("src.tif"), osDest, "src[:, 6:16, 5:25]"),
              "OK\n");
}

TEST_F(TranslatePixels, DirectAndVirtualRoadsAgree)
{
    // "-mo" forces the virtual road without touching pixels.
    const std::string osDirect = m_oDir.Path("direct.tif");
    const std::string osVirtual = m_oDir.Path("virtual.tif");
    auto poDirect = Translate(osDirect, m_poSrc.get(), {"-of", "GTiff"});
    ASSERT_NE(poDirect, nullptr);
    auto poVirtual =
        Translate(osVirtual, m_poSrc.get(), {"-of", "GTiff", "-mo", "K=V"});
    ASSERT_NE(poVirtual, nullptr);
    EXPECT_STREQ(poVirtual->GetMetadataItem("K"), "V");
    double adfA[6], adfB[6];
    poDirect->GetGeoTransform(adfA);
    poVirtual->GetGeoTransform(adfB);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(adfA[i], adfB[i]);
    ASSERT_NE(poDirect->GetSpatialRef(), nullptr);
    ASSERT_NE(poVirtual->GetSpatialRef(), nullptr);
    EXPECT_TRUE(poDirect->GetSpatialRef()->IsSame(poVirtual->GetSpatialRef()));
    poDirect.reset();
    poVirtual.reset();
    EXPECT_EQ(CheckPixels(osDirect, osVirtual, "src"), "OK\n");
    EXPECT_EQ(CheckPixels(m_oDir.Path("src.tif"), osVirtual, "src"), "OK\n");

    // The in-memory virtual dataset of "-of VRT" with an empty name, and a
    // MEM copy, hold the same pixels.
    DatasetPtr poVRT;
    {
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        poVRT = Translate("", m_poSrc.get(), {"-of", "VRT", "-b", "2"});
        EXPECT_TRUE(oCatcher.m_aosMsg.empty());
    }
    ASSERT_NE(poVRT, nullptr);
    EXPECT_STREQ(poVRT->GetDriver()->GetDescription(), "VRT");
    EXPECT_STREQ(poVRT->GetDescription(), "");
    EXPECT_EQ(poVRT->GetRasterCount(), 1);
    auto poMEM = Translate("", m_poSrc.get(), {"-of", "MEM", "-b", "2"});
    ASSERT_NE(poMEM, nullptr);
    std::vector<uint16_t> anA(50 * 40), anB(50 * 40), anSrc(50 * 40);
    ASSERT_EQ(poVRT->GetRasterBand(1)->RasterIO(VF_Read, 0, 0, 50, 40,
                                                anA.data(), 50, 40, VDT_UInt16,
                                                0, 0, nullptr),
              QE_None);
    ASSERT_EQ(poMEM->GetRasterBand(1)->RasterIO(VF_Read, 0, 0, 50, 40,
                                                anB.data(), 50, 40, VDT_UInt16,
                                                0, 0, nullptr),
              QE_None);
    ASSERT_EQ(m_poSrc->GetRasterBand(2)->RasterIO(VF_Read, 0, 0, 50, 40,
                                                  anSrc.data(), 50, 40,
                                                  VDT_UInt16, 0, 0, nullptr),
              QE_None);
    EXPECT_EQ(anA, anSrc);
    EXPECT_EQ(anB, anSrc);

    // A VRT file written under a name.
    const std::string osVRTFile = m_oDir.Path("out.vrt");
    auto poVRTFile = Translate(osVRTFile, m_poSrc.get(), {"-b", "1"});
    ASSERT_NE(poVRTFile, nullptr);
    EXPECT_STREQ(poVRTFile->GetDescription(), osVRTFile.c_str());
    poVRTFile.reset();
    VUQStatBufL sStat;
    EXPECT_EQ(VUQStatL(osVRTFile.c_str(), &sStat), 0);
}

TEST_F(TranslatePixels, PaletteExpansion)
{
    auto poPal = Wrap(VOXAOpenEx(m_oDir.Path("pal.tif").c_str(), VOXA_OF_RASTER,
                                 nullptr, nullptr, nullptr));
    ASSERT_NE(poPal, nullptr);
    ASSERT_NE(poPal->GetRasterBand(1)->GetColorTable(), nullptr);
    const char *const apszModes[] = {"rgb", "rgba"};
    for (const char *pszMode : apszModes)
    {
        SCOPED_TRACE(pszMode);
        const std::string osOut = m_oDir.Path(std::string("exp_") + pszMode + ".tif");
        auto poOut = Translate(osOut, poPal.get(),
                               {"-expand", pszMode, "-co", "INTERLEAVE=BAND"});
        ASSERT_NE(poOut, nullptr);
        const int nBands = EQUAL(pszMode, "rgb") ? 3 : 4;
        ASSERT_EQ(poOut->GetRasterCount(), nBands);
        for (int i = 0; i < nBands; i++)
            EXPECT_EQ(poOut->GetRasterBand(i + 1)->GetColorInterpretation(),
                      static_cast<VOXAColorInterp>(VCI_RedBand + i));
        poOut.reset();
        const std::string osExpected =
            std::string("(tifffile.TiffFile('") + m_oDir.Path("pal.tif") +
            "').pages[0].colormap[:, src[0]] // 257)" +
            (nBands == 4 ? " if False else np.concatenate([tifffile.TiffFile('" +
                               m_oDir.Path("pal.tif") +
                               "').pages[0].colormap[:, src[0]] // 257, "
                               "np.full((1,) + src[0].shape, 255)])"
                         : "");
        EXPECT_EQ(CheckPixels(m_oDir.Path("pal.tif"), osOut, osExpected),
                  "OK\n");
    }

    voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
    auto poGray = Translate("", poPal.get(), {"-of", "MEM", "-expand", "gray"});
    ASSERT_NE(poGray, nullptr);
    EXPECT_EQ(poGray->GetRasterBand(1)->GetColorInterpretation(), VCI_GrayIndex);
    ASSERT_EQ(oCatcher.m_aosMsg.size(), 1U);
    EXPECT_EQ(oCatcher.m_aosMsg[0],
              "Warning : color table contains non gray levels colors");

    // Three bands and no colour table.
    auto poBad = Translate("", m_poSrc.get(),
                           {"-of", "MEM", "-expand", "rgb", "-b", "1", "-b", "2",
                            "-b", "3"});
    EXPECT_EQ(poBad, nullptr);
    EXPECT_EQ(oCatcher.m_aosMsg.back(), "Error : band 1 has no color table");
    auto poBad2 = Translate("", poPal.get(),
                            {"-of", "MEM", "-expand", "rgb", "-b", "1", "-b", "1",
                             "-b", "1"});
    EXPECT_EQ(poBad2, nullptr);
    EXPECT_EQ(oCatcher.m_aosMsg.back(), "Error : invalid use of -expand option.");
    EXPECT_EQ(oCatcher.m_anNum.back(), QOXE_BadArgument);
}

TEST_F(TranslatePixels, AssignedGeoreferencingAndMetadata)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("pyproj");
    const std::string osOut = m_oDir.Path("assigned.tif");
    auto poOut = Translate(osOut, m_poSrc.get(),
                           {"-a_srs", "EPSG:4326", "-a_ullr", "10", "50", "15",
                            "46", "-a_nodata", "7", "-mo", "A=B", "-b", "1"});
    ASSERT_NE(poOut, nullptr);
    const double adfGT[6] = {10, 0.1, 0, 50, 0, -0.1};
    ExpectGT(poOut.get(), adfGT);
    int bHasNoData = FALSE;
    EXPECT_EQ(poOut->GetRasterBand(1)->GetNoDataValue(&bHasNoData), 7.0);
    EXPECT_TRUE(bHasNoData);
    EXPECT_STREQ(poOut->GetMetadataItem("A"), "B");
    ASSERT_NE(poOut->GetSpatialRef(), nullptr);
    char *pszWKT = nullptr;
    poOut->GetSpatialRef()->exportToWkt(&pszWKT);
    const std::string osWKT = pszWKT ? pszWKT : "";
    VUQFree(pszWKT);
    poOut.reset();
    EXPECT_EQ(RunOracle("import pyproj\n"
                        "c = pyproj.CRS.from_wkt('''" + osWKT + "''')\n"
                        "print('OK' if c.equals(pyproj.CRS.from_epsg(4326), "
                        "ignore_axis_order=True) else c.to_string())\n"),
              "OK\n");

    // GCPs replace the geotransform.
    auto poGCP = Translate("", m_poSrc.get(),
                           {"-of", "MEM", "-gcp", "0", "0", "10", "50", "-gcp",
                            "50", "40", "15", "46", "2.5", "-a_srs",
                            "EPSG:4326"});
    ASSERT_NE(poGCP, nullptr);
    ASSERT_EQ(poGCP->GetGCPCount(), 2);
    EXPECT_EQ(poGCP->GetGCPs()[1].dfGCPPixel, 50);
    EXPECT_EQ(poGCP->GetGCPs()[1].dfGCPZ, 2.5);
    ASSERT_NE(poGCP->GetGCPSpatialRef(), nullptr);
    double adfGT2[6];
    EXPECT_NE(poGCP->GetGeoTransform(adfGT2), QE_None);
}

TEST_F(TranslatePixels, MasksAndUnscale)
{
    // A MEM source with scale/offset and values that are zero in places.
    auto poMEM = Translate("", m_poSrc.get(), {"-of", "MEM"});
    ASSERT_NE(poMEM, nullptr);
    VOXARasterBand *poBand = poMEM->GetRasterBand(1);
    poBand->SetScale(0.01);
    poBand->SetOffset(-10);

    auto poUnscaled = Translate("", poMEM.get(),
                                {"-of", "MEM", "-unscale", "-ot", "Float64",
                                 "-b", "1"});
    ASSERT_NE(poUnscaled, nullptr);
    int bSuccess = FALSE;
    poUnscaled->GetRasterBand(1)->GetScale(&bSuccess);
    EXPECT_EQ(poUnscaled->GetRasterBand(1)->GetScale(), 1.0);
    EXPECT_EQ(poUnscaled->GetRasterBand(1)->GetOffset(), 0.0);
    std::vector<double> adfOut(50 * 40);
    std::vector<uint16_t> anSrc(50 * 40);
    poUnscaled->GetRasterBand(1)->RasterIO(VF_Read, 0, 0, 50, 40,
                                           adfOut.data(), 50, 40, VDT_Float64,
                                           0, 0, nullptr);
    poBand->RasterIO(VF_Read, 0, 0, 50, 40, anSrc.data(), 50, 40, VDT_UInt16,
                     0, 0, nullptr);
    for (size_t i = 0; i < anSrc.size(); i++)
        ASSERT_NEAR(adfOut[i], anSrc[i] * 0.01 - 10, 1e-4) << i;

    // -mask 2: band 2's values form a per-dataset mask.
    auto poMasked = Translate("", poMEM.get(),
                              {"-of", "MEM", "-b", "1", "-mask", "2"});
    ASSERT_NE(poMasked, nullptr);
    EXPECT_EQ(poMasked->GetRasterBand(1)->GetMaskFlags(), VMF_PER_DATASET);
    std::vector<uint8_t> abyMask(50 * 40);
    std::vector<uint16_t> anBand2(50 * 40);
    poMasked->GetRasterBand(1)->GetMaskBand()->RasterIO(
        VF_Read, 0, 0, 50, 40, abyMask.data(), 50, 40, VDT_Byte, 0, 0, nullptr);
    poMEM->GetRasterBand(2)->RasterIO(VF_Read, 0, 0, 50, 40, anBand2.data(), 50,
                                      40, VDT_UInt16, 0, 0, nullptr);
    bool bAnyZero = false;
    for (size_t i = 0; i < anBand2.size(); i++)
    {
        ASSERT_EQ(abyMask[i], std::min<int>(anBand2[i], 255)) << i;
        bAnyZero |= anBand2[i] == 0;
    }

    // -b mask,1: the output band reads band 1's (all valid) mask.
    auto poMaskBand = Translate("", poMEM.get(), {"-of", "MEM", "-b", "mask"});
    ASSERT_NE(poMaskBand, nullptr);
    ASSERT_EQ(poMaskBand->GetRasterCount(), 1);
    EXPECT_EQ(poMaskBand->GetRasterBand(1)->GetRasterDataType(), VDT_Byte);
    poMaskBand->GetRasterBand(1)->RasterIO(VF_Read, 0, 0, 50, 40,
                                           abyMask.data(), 50, 40, VDT_Byte, 0,
                                           0, nullptr);
    for (uint8_t by : abyMask)
        ASSERT_EQ(by, 255);

    // Nodata assigned out of the Byte range is clamped, with a warning.
    voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
    auto poNoData = Translate("", poMEM.get(),
                              {"-of", "MEM", "-ot", "Byte", "-a_nodata",
                               "-9999", "-b", "1"});
    ASSERT_NE(poNoData, nullptr);
    EXPECT_EQ(poNoData->GetRasterBand(1)->GetNoDataValue(), 0.0);
    ASSERT_FALSE(oCatcher.m_aosMsg.empty());
    EXPECT_EQ(oCatcher.m_aosMsg.back(),
              "for band 1, nodata value has been clamped to 0, the original "
              "value being out of range.");
    auto poInt64 = Translate("", poMEM.get(),
                             {"-of", "MEM", "-ot", "Int64", "-a_nodata", "1.5",
                              "-b", "1"});
    ASSERT_NE(poInt64, nullptr);
    int bHas = TRUE;
    poInt64->GetRasterBand(1)->GetNoDataValueAsInt64(&bHas);
    EXPECT_FALSE(bHas);
    EXPECT_EQ(oCatcher.m_aosMsg.back(),
              "Cannot set nodata value 1.5 on a Int64 band");
}

TEST_F(TranslatePixels, StatisticsFilterAcrossTypes)
{
    auto poMEM = Translate("", m_poSrc.get(), {"-of", "MEM", "-b", "1"});
    ASSERT_NE(poMEM, nullptr);
    struct Case
    {
        VOXADataType eSrc;
        const char *pszMin;
        const char *pszMax;
        const char *pszOut;
        bool bKept;
    } asCases[] = {
        {VDT_Byte, "0", "200", "UInt16", true},
        {VDT_UInt16, "0", "40000", "Int16", false},
        {VDT_UInt16, "0", "30000", "Int16", true},
        {VDT_Float32, "0", "1", "Float64", true},
        {VDT_Float64, "0", "1", "Float32", false},
        {VDT_Int16, "-5", "10", "Float32", false},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszOut);
        auto poTyped = Translate("", poMEM.get(),
                                 {"-of", "MEM", "-ot",
                                  VOXAGetDataTypeName(sCase.eSrc)});
        ASSERT_NE(poTyped, nullptr);
        poTyped->GetRasterBand(1)->SetMetadataItem("STATISTICS_MINIMUM",
                                                   sCase.pszMin);
        poTyped->GetRasterBand(1)->SetMetadataItem("STATISTICS_MAXIMUM",
                                                   sCase.pszMax);
        auto poOut = Translate("", poTyped.get(),
                               {"-of", "MEM", "-ot", sCase.pszOut});
        ASSERT_NE(poOut, nullptr);
        EXPECT_EQ(poOut->GetRasterBand(1)->GetMetadataItem(
                      "STATISTICS_MAXIMUM") != nullptr,
                  sCase.bKept);
    }
}

TEST_F(TranslatePixels, Failures)
{
    struct Case
    {
        std::vector<std::string> aosArgs;
        const char *pszDest;
        const char *pszMessage;
        bool bUsage;
        QOXErr eClass;
    } asCases[] = {
        {{"-outsize", "10", "10", "-tr", "1", "1"}, "a.tif",
         "-outsize and -tr options cannot be used at the same time.", true,
         QE_Failure},
        {{"-a_ullr", "0", "1", "1", "0", "-tr", "1", "1"}, "a.tif",
         "-a_ullr and -tr options cannot be used at the same time.", true,
         QE_Failure},
        {{"-scale", "-scale", "-b", "1"}, "a.tif",
         "-scale has been specified more times than the number of output "
         "bands",
         true, QE_Failure},
        {{"-scale_4"}, "a.tif",
         "-scale_XX has been specified with XX greater than the number of "
         "output bands",
         true, QE_Failure},
        {{"-exponent", "2", "-exponent", "2", "-b", "1"}, "a.tif",
         "-exponent has been specified more times than the number of output "
         "bands",
         true, QE_Failure},
        {{"-exponent", "2", "-of", "MEM"}, "",
         "For band 1, -scale should be specified when -exponent is "
         "specified.",
         true, QE_Failure},
        {{"-b", "4"}, "a.tif",
         "Band 4 requested, but only bands 1 to 3 available.", false,
         QE_Failure},
        {{"-srcwin", "0", "0", "-5", "3"}, "a.tif",
         "Error: -srcwin 0 0 -5 3 has negative width and/or height.", false,
         QE_Failure},
        {{"-srcwin", "-1", "0", "10", "10", "-epo"}, "a.tif",
         "-srcwin -1 0 10 10 falls partially outside raster extent.", false,
         QE_Failure},
        {{"-srcwin", "100", "0", "10", "10", "-eco"}, "a.tif",
         "-srcwin 100 0 10 10 falls completely outside raster extent.", false,
         QE_Failure},
        {{"-projwin", "0", "10", "10", "0", "-eco"}, "a.tif",
         "Error: Computed -srcwin -7346 62521 0 0 has negative width and/or "
         "height.",
         false, QE_Failure},
        {{"-of", "NOPE"}, "a.tif", "Output driver `NOPE' not recognised.",
         false, QE_Failure},
        {{}, "a.qqq", "Cannot guess driver for a.qqq", false, QE_Failure},
        {{"-a_srs", "nonsense"}, "a.tif",
         "Failed to process SRS definition: nonsense", false, QE_Failure},
        {{"-tr", "1", "1", "-gcp", "0", "0", "1", "1"}, "a.tif",
         "The -tr option was used, but there's no geotransform or it is\n"
         "rotated.  This configuration is not supported.",
         false, QE_Failure},
        {{"-limit_outsize", "100", "-b", "1"}, "a.tif",
         "Attempt to create 50x40 dataset is above authorized limit.", false,
         QE_Failure},
        {{"-limit_outsize", "100"}, "a.tif",
         "Attempt to create 50x40 dataset is above authorized limit.", false,
         QE_Failure},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszMessage);
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        Argv oArgv(sCase.aosArgs);
        auto poOptions = TranslateOptionsPtr(
            VOXATranslateOptionsNew(oArgv.List(), nullptr));
        ASSERT_NE(poOptions, nullptr);
        const std::string osDest =
            sCase.pszDest[0] ? m_oDir.Path(sCase.pszDest) : std::string();
        int bUsage = -1;
        auto poOut = Wrap(VOXATranslate(osDest.c_str(),
                                        VOXADataset::ToHandle(m_poSrc.get()),
                                        poOptions.get(), &bUsage));
        EXPECT_EQ(poOut, nullptr);
        EXPECT_EQ(bUsage, sCase.bUsage ? TRUE : FALSE);
        ASSERT_FALSE(oCatcher.m_aosMsg.empty());
        std::string osExpected = sCase.pszMessage;
        if (osExpected.find("Cannot guess") == 0)
            osExpected = "Cannot guess driver for " + osDest;
        EXPECT_EQ(oCatcher.m_aosMsg.back(), osExpected);
        EXPECT_EQ(oCatcher.m_aeClass.back(), sCase.eClass);
    }

    // Null arguments and the same name for source and destination.
    voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
    int bUsage = FALSE;
    EXPECT_EQ(VOXATranslate("x.tif", nullptr, nullptr, &bUsage), nullptr);
    EXPECT_TRUE(bUsage);
    EXPECT_EQ(oCatcher.m_aosMsg.back(), "No source dataset specified.");
    bUsage = FALSE;
    EXPECT_EQ(VOXATranslate(nullptr, VOXADataset::ToHandle(m_poSrc.get()),
                            nullptr, &bUsage),
              nullptr);
    EXPECT_TRUE(bUsage);
    EXPECT_EQ(oCatcher.m_aosMsg.back(), "No target dataset specified.");
    bUsage = FALSE;
    EXPECT_EQ(VOXATranslate(m_poSrc->GetDescription(),
                            VOXADataset::ToHandle(m_poSrc.get()), nullptr,
                            &bUsage),
              nullptr);
    EXPECT_TRUE(bUsage);
    EXPECT_EQ(oCatcher.m_aosMsg.back(),
              "Source and destination datasets must be different.");
}

TEST_F(TranslatePixels, OutsideWindowWarnings)
{
    // Quiet (the default): no warning whatever the window.
    for (const char *pszXOff : {"-1", "100"})
    {
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        auto poOut = Translate("", m_poSrc.get(),
                               {"-of", "MEM", "-srcwin", pszXOff, "0", "5", "5"});
        EXPECT_NE(poOut, nullptr);
        EXPECT_TRUE(oCatcher.m_aosMsg.empty());
    }

    // Half a pixel of overshoot passes silently; a whole pixel warns when
    // not quiet; a window wholly outside gives an output without source
    // pixels.
    // Not quiet: the warnings appear.
    struct Loud
    {
        const char *pszWin[4];
        const char *pszMessage;
    } asLoud[] = {
        {{"-1", "0", "10", "10"},
         "-srcwin -1 0 10 10 falls partially outside raster extent. Going on "
         "however."},
        {{"100", "100", "5", "5"},
         "-srcwin 100 100 5 5 falls completely outside raster extent. Going "
         "on however."},
        {{"-0.5", "0", "50.9", "40"}, nullptr},
    };
    for (const auto &sLoud : asLoud)
    {
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        auto poOptions = MakeOptions({"-of", "MEM", "-srcwin", sLoud.pszWin[0],
                                      sLoud.pszWin[1], sLoud.pszWin[2],
                                      sLoud.pszWin[3]});
        ASSERT_NE(poOptions, nullptr);
        VOXATranslateOptionsSetProgress(poOptions.get(), VOXATermProgress,
                                        nullptr);
        VOXATranslateOptionsSetProgress(poOptions.get(), VOXADummyProgress,
                                        nullptr);
        auto poOut = Wrap(VOXATranslate("", VOXADataset::ToHandle(m_poSrc.get()),
                                        poOptions.get(), nullptr));
        ASSERT_NE(poOut, nullptr);
        if (sLoud.pszMessage)
        {
            ASSERT_EQ(oCatcher.m_aosMsg.size(), 1U);
            EXPECT_EQ(oCatcher.m_aosMsg[0], sLoud.pszMessage);
            EXPECT_EQ(oCatcher.m_aeClass[0], QE_Warning);
        }
        else
            EXPECT_TRUE(oCatcher.m_aosMsg.empty());
        if (std::string(sLoud.pszWin[0]) == "100")
        {
            // Nothing of the source reaches the output.
            std::vector<uint16_t> an(25, 1);
            poOut->GetRasterBand(1)->RasterIO(VF_Read, 0, 0, 5, 5, an.data(), 5,
                                              5, VDT_UInt16, 0, 0, nullptr);
            for (uint16_t n : an)
                EXPECT_EQ(n, 0);
        }
    }
}

TEST(TranslateSizes, OutputSizeArithmetic)
{
    RegisterDrivers();
    VOXADriver *poMEM = GetVOXADriverManager()->GetDriverByName("MEM");
    struct Case
    {
        int nSrcX, nSrcY;
        std::vector<std::string> aosArgs;
        int nOutX, nOutY;
        double dfGT1, dfGT5;
    } asCases[] = {
        {101, 51, {"-outsize", "50%", "0"}, 50, 25, 101.0 * 10 / 50,
         -51.0 * 10 / 25},
        {101, 51, {"-outsize", "0", "10"}, 20, 10, 101.0 * 10 / 20, -51.0},
        {100, 100, {"-tr", "30", "30"}, 33, 33, 30, -30},
        {100, 100, {"-srcwin", "0", "0", "10.5", "10.2"}, 11, 11,
         10.5 * 10 / 11, -10.2 * 10 / 11},
        {100, 100, {"-outsize", "10%", "20%"}, 10, 20, 100, -50},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.aosArgs[0] + " " + sCase.aosArgs[1]);
        DatasetPtr poSrc(poMEM->Create("", sCase.nSrcX, sCase.nSrcY, 1,
                                       VDT_Byte, nullptr));
        double adfGT[6] = {1000, 10, 0, 2000, 0, -10};
        poSrc->SetGeoTransform(adfGT);
        std::vector<std::string> aosArgs = sCase.aosArgs;
        aosArgs.insert(aosArgs.begin(), {"-of", "MEM"});
        Argv oArgv(aosArgs);
        auto poOptions =
            TranslateOptionsPtr(VOXATranslateOptionsNew(oArgv.List(), nullptr));
        ASSERT_NE(poOptions, nullptr);
        auto poOut = Wrap(VOXATranslate("", VOXADataset::ToHandle(poSrc.get()),
                                        poOptions.get(), nullptr));
        ASSERT_NE(poOut, nullptr);
        EXPECT_EQ(poOut->GetRasterXSize(), sCase.nOutX);
        EXPECT_EQ(poOut->GetRasterYSize(), sCase.nOutY);
        double adfOut[6];
        ASSERT_EQ(poOut->GetGeoTransform(adfOut), QE_None);
        EXPECT_NEAR(adfOut[1], sCase.dfGT1, 1e-9);
        EXPECT_NEAR(adfOut[5], sCase.dfGT5, 1e-9);
        EXPECT_EQ(adfOut[0], 1000);
        EXPECT_EQ(adfOut[3], 2000);
    }
}

TEST_F(TranslatePixels, StatisticsAndExistingDestination)
{
    // With -stats on the direct road the source's statistics are computed
    // before the copy, which carries them.
    auto poMEM = Translate("", m_poSrc.get(), {"-of", "MEM"});
    ASSERT_NE(poMEM, nullptr);
    EXPECT_EQ(poMEM->GetRasterBand(1)->GetMetadataItem("STATISTICS_MEAN"),
              nullptr);
    auto poCopy = Translate("", poMEM.get(), {"-of", "MEM", "-stats"});
    ASSERT_NE(poCopy, nullptr);
    EXPECT_NE(poMEM->GetRasterBand(1)->GetMetadataItem("STATISTICS_MEAN"),
              nullptr);
    EXPECT_NE(poCopy->GetRasterBand(1)->GetMetadataItem("STATISTICS_MEAN"),
              nullptr);

    // An existing destination with an external overview is replaced whole.
    const std::string osOut = m_oDir.Path("replaced.tif");
    {
        auto poFirst = Translate(osOut, m_poSrc.get(), {});
        ASSERT_NE(poFirst, nullptr);
        int anOvr[] = {2};
        poFirst.reset();
        DatasetPtr poReopen(VOXADataset::FromHandle(VOXAOpenEx(
            osOut.c_str(), VOXA_OF_RASTER, nullptr, nullptr, nullptr)));
        ASSERT_NE(poReopen, nullptr);
        ASSERT_EQ(poReopen->BuildOverviews("NEAREST", 1, anOvr, 0, nullptr,
                                           nullptr, nullptr),
                  QE_None);
    }
    VUQStatBufL sStat;
    ASSERT_EQ(VUQStatL((osOut + ".ovr").c_str(), &sStat), 0);
    auto poSecond = Translate(osOut, m_poSrc.get(), {"-b", "1"});
    ASSERT_NE(poSecond, nullptr);
    EXPECT_EQ(poSecond->GetRasterCount(), 1);
    EXPECT_NE(VUQStatL((osOut + ".ovr").c_str(), &sStat), 0);
}

TEST(TranslateBands, MasksExpansionWithAlphaAndConstantScale)
{
    RegisterDrivers();
    VOXADriver *poMEMDrv = GetVOXADriverManager()->GetDriverByName("MEM");
    DatasetPtr poSrc(poMEMDrv->Create("", 8, 4, 2, VDT_Byte, nullptr));
    std::vector<uint8_t> abyPal(32), abyAlpha(32), abyMask(32);
    for (int i = 0; i < 32; i++)
    {
        abyPal[i] = static_cast<uint8_t>(i % 3);
        abyAlpha[i] = static_cast<uint8_t>(i * 7);
        abyMask[i] = (i % 5) ? 255 : 0;
    }
    poSrc->GetRasterBand(1)->RasterIO(VF_Write, 0, 0, 8, 4, abyPal.data(), 8,
                                      4, VDT_Byte, 0, 0, nullptr);
    poSrc->GetRasterBand(2)->RasterIO(VF_Write, 0, 0, 8, 4, abyAlpha.data(), 8,
                                      4, VDT_Byte, 0, 0, nullptr);
    VOXAColorTable oCT;
    for (short i = 0; i < 3; i++)
    {
        const VOXAColorEntry sEntry = {static_cast<short>(10 + i),
                                       static_cast<short>(20 + i),
                                       static_cast<short>(30 + i), 200};
        oCT.SetColorEntry(i, &sEntry);
    }
    poSrc->GetRasterBand(1)->SetColorTable(&oCT);

    // Palette plus alpha with rgba: three expanded bands and a plain copy
    // of the second band as alpha.
    auto poRGBA = Translate("", poSrc.get(),
                            {"-of", "MEM", "-expand", "rgba", "-b", "1", "-b",
                             "2"});
    ASSERT_NE(poRGBA, nullptr);
    ASSERT_EQ(poRGBA->GetRasterCount(), 4);
    std::vector<uint8_t> aby(32);
    for (int iBand = 1; iBand <= 4; iBand++)
    {
        EXPECT_EQ(poRGBA->GetRasterBand(iBand)->GetColorInterpretation(),
                  static_cast<VOXAColorInterp>(VCI_RedBand + iBand - 1));
        poRGBA->GetRasterBand(iBand)->RasterIO(VF_Read, 0, 0, 8, 4, aby.data(),
                                               8, 4, VDT_Byte, 0, 0, nullptr);
        for (int i = 0; i < 32; i++)
        {
            const int nExpected =
                iBand == 4 ? abyAlpha[i] : 10 * iBand + abyPal[i];
            ASSERT_EQ(aby[i], nExpected) << "band " << iBand << " pixel " << i;
        }
    }

    // A per-dataset mask travels as one dataset mask; a per-band one as a
    // per-band mask of the output band.
    for (const bool bPerDataset : {true, false})
    {
        SCOPED_TRACE(bPerDataset ? "per dataset" : "per band");
        DatasetPtr poMasked(poMEMDrv->Create("", 8, 4, 2, VDT_Byte, nullptr));
        VOXARasterBand *poBand = poMasked->GetRasterBand(2);
        ASSERT_EQ(bPerDataset ? poMasked->CreateMaskBand(VMF_PER_DATASET)
                              : poBand->CreateMaskBand(0),
                  QE_None);
        poBand->GetMaskBand()->RasterIO(VF_Write, 0, 0, 8, 4, abyMask.data(),
                                        8, 4, VDT_Byte, 0, 0, nullptr);
        auto poOut = Translate("", poMasked.get(),
                               {"-of", "MEM", "-b", "2", "-b", "1"});
        ASSERT_NE(poOut, nullptr);
        EXPECT_EQ(poOut->GetRasterBand(1)->GetMaskFlags(),
                  bPerDataset ? VMF_PER_DATASET : 0);
        EXPECT_EQ(poOut->GetRasterBand(2)->GetMaskFlags(),
                  bPerDataset ? VMF_PER_DATASET : VMF_ALL_VALID);
        poOut->GetRasterBand(1)->GetMaskBand()->RasterIO(
            VF_Read, 0, 0, 8, 4, aby.data(), 8, 4, VDT_Byte, 0, 0, nullptr);
        EXPECT_EQ(aby, abyMask);
        // "-mask none" drops it.
        auto poNone = Translate("", poMasked.get(),
                                {"-of", "MEM", "-b", "2", "-mask", "none"});
        ASSERT_NE(poNone, nullptr);
        EXPECT_EQ(poNone->GetRasterBand(1)->GetMaskFlags(), VMF_ALL_VALID);
    }

    // A constant band scaled without a source range: the range is widened
    // by 0.1, so every pixel maps to the destination minimum.
    DatasetPtr poConst(poMEMDrv->Create("", 8, 4, 1, VDT_Byte, nullptr));
    poConst->GetRasterBand(1)->Fill(42);
    auto poScaled = Translate("", poConst.get(),
                              {"-of", "MEM", "-scale", "-ot", "Float32"});
    ASSERT_NE(poScaled, nullptr);
    std::vector<float> afOut(32);
    poScaled->GetRasterBand(1)->RasterIO(VF_Read, 0, 0, 8, 4, afOut.data(), 8,
                                         4, VDT_Float32, 0, 0, nullptr);
    for (float f : afOut)
        ASSERT_EQ(f, 0.0f);
}

TEST(TranslateBands, BandInformationOptions)
{
    RegisterDrivers();
    VOXADriver *poMEMDrv = GetVOXADriverManager()->GetDriverByName("MEM");
    DatasetPtr poSrc(poMEMDrv->Create("", 4, 4, 2, VDT_Int16, nullptr));
    VOXADefaultRasterAttributeTable oRAT;
    oRAT.CreateColumn("v", VRFT_Integer, VRFU_Generic);
    oRAT.SetRowCount(1);
    poSrc->GetRasterBand(1)->SetDefaultRAT(&oRAT);
    poSrc->GetRasterBand(1)->SetNoDataValue(-5);
    poSrc->GetRasterBand(1)->SetDescription("desc");
    poSrc->GetRasterBand(1)->SetUnitType("m");
    poSrc->GetRasterBand(1)->SetMetadataItem("STATISTICS_MAXIMUM", "9");
    poSrc->GetRasterBand(1)->SetMetadataItem("STATISTICS_MINIMUM", "0");
    poSrc->GetRasterBand(1)->SetMetadataItem("OTHER", "x");
    const char *const apszXMP[] = {"<x:xmpmeta/>", nullptr};
    poSrc->SetMetadata(const_cast<char **>(apszXMP), "xml:XMP");

    voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
    auto poOut = Translate("", poSrc.get(),
                           {"-of", "VRT", "-norat", "-noxmp", "-colorinterp",
                            "gray,alpha,red", "-a_nodata", "none", "-a_scale",
                            "3", "-srcwin", "1", "1", "2", "2"});
    ASSERT_NE(poOut, nullptr);
    ASSERT_EQ(oCatcher.m_aosMsg.size(), 1U);
    EXPECT_EQ(oCatcher.m_aosMsg[0],
              "More bands defined in -colorinterp than output bands");
    VOXARasterBand *poBand = poOut->GetRasterBand(1);
    EXPECT_EQ(poBand->GetDefaultRAT(), nullptr);
    EXPECT_EQ(poOut->GetMetadata("xml:XMP"), nullptr);
    EXPECT_EQ(poBand->GetColorInterpretation(), VCI_GrayIndex);
    EXPECT_EQ(poOut->GetRasterBand(2)->GetColorInterpretation(), VCI_AlphaBand);
    int bHasNoData = TRUE;
    poBand->GetNoDataValue(&bHasNoData);
    EXPECT_FALSE(bHasNoData);
    EXPECT_EQ(poBand->GetScale(), 3.0);
    EXPECT_STREQ(poBand->GetDescription(), "desc");
    // A window drops the statistics and, with the scale refused, the unit.
    EXPECT_EQ(poBand->GetMetadataItem("STATISTICS_MAXIMUM"), nullptr);
    EXPECT_STREQ(poBand->GetMetadataItem("OTHER"), "x");
    EXPECT_STREQ(poBand->GetUnitType(), "");

    // (Checked on the virtual dataset itself: what a driver's copy then
    // keeps is the driver's business.) The whole raster keeps statistics, RAT, nodata, unit and XMP.
    auto poSame = Translate("", poSrc.get(), {"-of", "VRT", "-b", "1"});
    ASSERT_NE(poSame, nullptr);
    poBand = poSame->GetRasterBand(1);
    EXPECT_NE(poBand->GetDefaultRAT(), nullptr);
    EXPECT_STREQ(poBand->GetMetadataItem("STATISTICS_MAXIMUM"), "9");
    EXPECT_EQ(poBand->GetNoDataValue(), -5.0);
    EXPECT_STREQ(poBand->GetUnitType(), "m");
    ASSERT_NE(poSame->GetMetadata("xml:XMP"), nullptr);
}
