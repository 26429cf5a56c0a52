// PNG reading: files written by Pillow and pnmtopng at every colour type and
// bit depth (interlaced or not) read to the samples that were written;
// palettes, transparency, text, XMP and colour-profile chunks; backward
// reads; identification and refusals; damaged files.
#include "png_test_util.h"

#include "voxa_colortable.h"

#include <cstring>

using namespace pngtest;

namespace
{

class PNGReadTest : public ::testing::Test
{
  protected:
    voxatest::ScratchDir m_oDir{"voxa_png_read"};

    void SetUp() override
    {
        RegisterDrivers();
        ASSERT_FALSE(m_oDir.Dir().empty());
    }
};

/* Each case's script writes `path` and `path + '.raw'`, the expected samples
 * pixel-interleaved (uint8, or uint16 little-endian). `a` is a 37 x 23
 * pattern of the given maximum value. */
TEST_F(PNGReadTest, SamplesOfEveryKind)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("PIL numpy");
    PNG_SKIP_WITHOUT_TOOL("pnmtopng");
    const std::string osPrelude =
        "import numpy as np, subprocess\nfrom PIL import Image\n"
        "W, H = 37, 23\n"
        "def pat(maxv, k=0):\n"
        "    y, x = np.mgrid[0:H, 0:W]\n"
        "    return ((x * 7 + y * 13 + k * 31) % (maxv + 1)).astype(np.uint16 if maxv > 255 else np.uint8)\n"
        "def raw(arr):\n"
        "    open(path + '.raw', 'wb').write(arr.astype('<u2' if arr.dtype == np.uint16 else np.uint8).tobytes())\n"
        "def pnm(arr, maxv, interlace=False):\n"
        "    magic = b'P5' if arr.ndim == 2 else b'P6'\n"
        "    data = arr.astype('>u2' if maxv > 255 else np.uint8).tobytes()\n"
        "    hdr = magic + b'\\n%d %d\\n%d\\n' % (W, H, maxv)\n"
        "    args = ['pnmtopng', '-force'] + (['-interlace'] if interlace else [])\n"
        "    out = subprocess.run(args, input=hdr + data, capture_output=True, check=True).stdout\n"
        "    open(path, 'wb').write(out)\n";
    struct Case
    {
        const char *pszName;
        std::string osScript;
        int nBands;
        VOXADataType eDT;
        const char *pszNBits;
    };
    const Case asCases[] = {
        {"pil_1bit", "a = pat(1)\nImage.fromarray(a * 255).convert('1').save(path)\nraw(a)\n",
         1, VDT_Byte, "1"},
        {"pnm_2bit", "a = pat(3)\npnm(a, 3)\nraw(a)\n", 1, VDT_Byte, "2"},
        {"pnm_4bit", "a = pat(15)\npnm(a, 15)\nraw(a)\n", 1, VDT_Byte, "4"},
        {"pnm_4bit_interlaced", "a = pat(15)\npnm(a, 15, True)\nraw(a)\n", 1,
         VDT_Byte, "4"},
        {"pil_grey", "a = pat(255)\nImage.fromarray(a).save(path)\nraw(a)\n", 1,
         VDT_Byte, nullptr},
        {"pil_grey16",
         "a = pat(65535)\nImage.fromarray(a.astype(np.uint16) * 97).save(path)\n"
         "raw(a.astype(np.uint16) * 97)\n",
         1, VDT_UInt16, nullptr},
        {"pnm_grey16_interlaced",
         "a = (pat(60000).astype(np.uint32) * 1 + 3).astype(np.uint16)\n"
         "pnm(a, 65535, True)\nraw(a)\n",
         1, VDT_UInt16, nullptr},
        {"pil_grey_alpha",
         "a = np.dstack([pat(255), pat(255, 1)])\nImage.fromarray(a, 'LA').save(path)\nraw(a)\n",
         2, VDT_Byte, nullptr},
        {"pil_rgb",
         "a = np.dstack([pat(255, k) for k in range(3)])\nImage.fromarray(a).save(path)\nraw(a)\n",
         3, VDT_Byte, nullptr},
        {"pnm_rgb_interlaced",
         "a = np.dstack([pat(255, k) for k in range(3)])\npnm(a, 255, True)\nraw(a)\n",
         3, VDT_Byte, nullptr},
        {"pnm_rgb16",
         "a = np.dstack([pat(65535, k) * 3 for k in range(3)])\npnm(a, 65535)\nraw(a)\n",
         3, VDT_UInt16, nullptr},
        {"pil_rgba",
         "a = np.dstack([pat(255, k) for k in range(4)])\nImage.fromarray(a, 'RGBA').save(path)\nraw(a)\n",
         4, VDT_Byte, nullptr},
        {"pil_palette",
         "a = pat(15)\nim = Image.fromarray(a, 'P')\n"
         "im.putpalette([v for i in range(16) for v in (i * 16, 255 - i * 16, i)])\n"
         "im.save(path)\nraw(a)\n",
         1, VDT_Byte, "4"},
    };
    for (const auto &oCase : asCases)
    {
        SCOPED_TRACE(oCase.pszName);
        const std::string osPath = m_oDir.Path(std::string(oCase.pszName) + ".png");
        Py(osPrelude + "path = '" + osPath + "'\n" + oCase.osScript);
        DatasetPtr poDS = OpenPNG(osPath);
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetRasterXSize(), 37);
        EXPECT_EQ(poDS->GetRasterYSize(), 23);
        ASSERT_EQ(poDS->GetRasterCount(), oCase.nBands);
        EXPECT_EQ(poDS->GetRasterBand(1)->GetRasterDataType(), oCase.eDT);
        const char *pszNBits =
            poDS->GetRasterBand(1)->GetMetadataItem("NBITS", "IMAGE_STRUCTURE");
        if (oCase.pszNBits)
        {
            EXPECT_STREQ(pszNBits, oCase.pszNBits);
        }
        else
        {
            EXPECT_EQ(pszNBits, nullptr);
        }
        if (oCase.nBands > 1)
        {
            EXPECT_STREQ(poDS->GetMetadataItem("INTERLEAVE", "IMAGE_STRUCTURE"),
                         "PIXEL");
        }

        const std::string osExpected = voxatest::ReadWholeFile(osPath + ".raw");
        EXPECT_TRUE(ReadAllByBand(poDS.get()) == osExpected);
        if (oCase.eDT == VDT_Byte)
        {
            EXPECT_TRUE(ReadAllBytes(poDS.get()) == osExpected);
        }
        // Again on a fresh dataset, through the dataset read first.
        poDS = OpenPNG(osPath);
        if (oCase.eDT == VDT_Byte)
        {
            EXPECT_TRUE(ReadAllBytes(poDS.get()) == osExpected);
        }
        EXPECT_TRUE(ReadAllByBand(poDS.get()) == osExpected);
    }
}

TEST_F(PNGReadTest, ColorInterpretations)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("PIL numpy");
    struct Case
    {
        const char *pszMode;
        std::vector<VOXAColorInterp> aeInterp;
    };
    const Case asCases[] = {
        {"L", {VCI_GrayIndex}},
        {"P", {VCI_PaletteIndex}},
        {"LA", {VCI_GrayIndex, VCI_AlphaBand}},
        {"RGB", {VCI_RedBand, VCI_GreenBand, VCI_BlueBand}},
        {"RGBA", {VCI_RedBand, VCI_GreenBand, VCI_BlueBand, VCI_AlphaBand}},
    };
    for (const auto &oCase : asCases)
    {
        SCOPED_TRACE(oCase.pszMode);
        const std::string osPath = m_oDir.Path(std::string(oCase.pszMode) + ".png");
        Py(std::string("from PIL import Image\nImage.new('") + oCase.pszMode +
           "', (4, 4)).save('" + osPath + "')\n");
        DatasetPtr poDS = OpenPNG(osPath);
        ASSERT_NE(poDS, nullptr);
        ASSERT_EQ(poDS->GetRasterCount(), static_cast<int>(oCase.aeInterp.size()));
        for (size_t i = 0; i < oCase.aeInterp.size(); i++)
            EXPECT_EQ(poDS->GetRasterBand(static_cast<int>(i) + 1)
                          ->GetColorInterpretation(),
                      oCase.aeInterp[i]);
        EXPECT_EQ(poDS->GetRasterBand(1)->GetColorTable() != nullptr,
                  std::string(oCase.pszMode) == "P");
    }
}

TEST_F(PNGReadTest, PalettesAndTransparency)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("PIL numpy");
    struct Case
    {
        const char *pszName;
        const char *pszTrans;  // Python bytes of the tRNS chunk
        int nNoData;           // -1: none
        std::vector<int> anAlpha;  // alpha of entries 0..3
    };
    const Case asCases[] = {
        {"one_clear", "bytes([255, 0, 255])", 1, {255, 0, 255, 255}},
        {"two_clear", "bytes([0, 128, 0])", -1, {0, 128, 0, 255}},
        {"short_trns", "bytes([77])", -1, {77, 255, 255, 255}},
    };
    for (const auto &oCase : asCases)
    {
        SCOPED_TRACE(oCase.pszName);
        const std::string osPath = m_oDir.Path(std::string(oCase.pszName) + ".png");
        Py(std::string("from PIL import Image\nim = Image.new('P', (4, 4))\n"
                       "im.putpalette([10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120])\n"
                       "im.save('") +
           osPath + "', transparency=" + oCase.pszTrans + ")\n");
        DatasetPtr poDS = OpenPNG(osPath);
        ASSERT_NE(poDS, nullptr);
        VOXAColorTable *poCT = poDS->GetRasterBand(1)->GetColorTable();
        ASSERT_NE(poCT, nullptr);
        ASSERT_GE(poCT->GetColorEntryCount(), 4);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(poCT->GetColorEntry(i)->component4, oCase.anAlpha[i]) << i;
        EXPECT_EQ(poCT->GetColorEntry(1)->component1, 40);
        EXPECT_EQ(poCT->GetColorEntry(1)->component3, 60);
        int bHasNoData = FALSE;
        const double dfNoData =
            poDS->GetRasterBand(1)->GetNoDataValue(&bHasNoData);
        EXPECT_EQ(bHasNoData != 0, oCase.nNoData >= 0);
        if (oCase.nNoData >= 0)
        {
            EXPECT_EQ(dfNoData, oCase.nNoData);
        }
    }

    // Grey and RGB transparent colours.
    const std::string osGrey = m_oDir.Path("grey_trns.png");
    const std::string osRGB = m_oDir.Path("rgb_trns.png");
    Py("from PIL import Image\nImage.new('L', (4, 4)).save('" + osGrey +
       "', transparency=17)\nImage.new('RGB', (4, 4)).save('" + osRGB +
       "', transparency=(10, 20, 30))\n");
    DatasetPtr poDS = OpenPNG(osGrey);
    int bHasNoData = FALSE;
    EXPECT_EQ(poDS->GetRasterBand(1)->GetNoDataValue(&bHasNoData), 17);
    EXPECT_TRUE(bHasNoData);
    poDS = OpenPNG(osRGB);
    EXPECT_STREQ(poDS->GetMetadataItem("NODATA_VALUES"), "10 20 30");
    for (int i = 0; i < 3; i++)
    {
        EXPECT_EQ(poDS->GetRasterBand(i + 1)->GetNoDataValue(&bHasNoData),
                  10 * (i + 1));
        EXPECT_TRUE(bHasNoData);
    }
    // The value set on a band is the band's own, not persisted.
    EXPECT_EQ(poDS->GetRasterBand(1)->SetNoDataValue(99), QE_None);
    EXPECT_EQ(poDS->GetRasterBand(1)->GetNoDataValue(), 99);
    poDS.reset();
    VUQStatBufL sStat;
    EXPECT_NE(VUQStatL((osRGB + ".aux.xml").c_str(), &sStat), 0);
}

TEST_F(PNGReadTest, TextXmpAndColorChunks)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("PIL numpy");
    const std::string osText = m_oDir.Path("text.png");
    const std::string osICC = m_oDir.Path("icc.png");
    const std::string osSRGB = m_oDir.Path("srgb.png");
    const std::string osGamma = m_oDir.Path("gamma.png");
    const std::string osGammaOnly = m_oDir.Path("gamma_only.png");
    const std::string osPlain = m_oDir.Path("plain.png");
    const std::string osICCB64 = Py(
        "import struct, base64\nfrom PIL import Image, PngImagePlugin\n"
        "m = PngImagePlugin.PngInfo()\n"
        "m.add_text('Creation Time', '2024-01-02')\nm.add_text('a:b=c', 'v')\n"
        "m.add_itxt('Title', 'caf\\u00e9')\n"
        "m.add_itxt('XML:com.adobe.xmp', '<x:xmpmeta>hello</x:xmpmeta>')\n"
        "Image.new('L', (4, 4)).save('" + osText + "', pnginfo=m)\n"
        "from PIL import ImageCms\n"
        "prof = ImageCms.ImageCmsProfile(ImageCms.createProfile('sRGB')).tobytes()\n"
        "Image.new('RGB', (4, 4)).save('" + osICC + "', icc_profile=prof)\n"
        "m = PngImagePlugin.PngInfo(); m.add(b'sRGB', b'\\0')\n"
        "Image.new('RGB', (4, 4)).save('" + osSRGB + "', pnginfo=m)\n"
        "m = PngImagePlugin.PngInfo(); m.add(b'gAMA', struct.pack('>I', 45455))\n"
        "m.add(b'cHRM', struct.pack('>8I', 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000))\n"
        "Image.new('RGB', (4, 4)).save('" + osGamma + "', pnginfo=m)\n"
        "m = PngImagePlugin.PngInfo(); m.add(b'gAMA', struct.pack('>I', 100000))\n"
        "Image.new('RGB', (4, 4)).save('" + osGammaOnly + "', pnginfo=m)\n"
        "Image.new('RGB', (4, 4)).save('" + osPlain + "')\n"
        "print(base64.b64encode(prof).decode())\n");

    DatasetPtr poDS = OpenPNG(osText);
    ASSERT_NE(poDS, nullptr);
    EXPECT_STREQ(poDS->GetMetadataItem("Creation_Time"), "2024-01-02");
    EXPECT_STREQ(poDS->GetMetadataItem("a_b_c"), "v");
    EXPECT_STREQ(poDS->GetMetadataItem("Title"), "caf\xC3\xA9");
    char **papszXMP = poDS->GetMetadata("xml:XMP");
    ASSERT_NE(papszXMP, nullptr);
    EXPECT_STREQ(papszXMP[0], "<x:xmpmeta>hello</x:xmpmeta>");
    {
        QOXStringList aosDomains(poDS->GetMetadataDomainList(), TRUE);
        EXPECT_GE(aosDomains.FindString("xml:XMP"), 0);
        EXPECT_LT(aosDomains.FindString("COLOR_PROFILE"), 0);
    }

    poDS = OpenPNG(osICC);
    EXPECT_STREQ(poDS->GetMetadataItem("SOURCE_ICC_PROFILE", "COLOR_PROFILE"),
                 osICCB64.substr(0, osICCB64.size() - 1).c_str());
    EXPECT_NE(poDS->GetMetadataItem("SOURCE_ICC_PROFILE_NAME", "COLOR_PROFILE"),
              nullptr);
    EXPECT_EQ(poDS->GetMetadataItem("PNG_GAMMA", "COLOR_PROFILE"), nullptr);

    poDS = OpenPNG(osSRGB);
    char **papszCP = poDS->GetMetadata("COLOR_PROFILE");
    EXPECT_EQ(QSLCount(papszCP), 1);
    EXPECT_STREQ(QSLFetchNameValue(papszCP, "SOURCE_ICC_PROFILE_NAME"), "sRGB");

    poDS = OpenPNG(osGamma);
    EXPECT_STREQ(poDS->GetMetadataItem("PNG_GAMMA", "COLOR_PROFILE"),
                 "0.454550000");
    EXPECT_STREQ(poDS->GetMetadataItem("SOURCE_WHITEPOINT", "COLOR_PROFILE"),
                 "0.312700000, 0.329000000, 1.0");
    EXPECT_STREQ(poDS->GetMetadataItem("SOURCE_PRIMARIES_RED", "COLOR_PROFILE"),
                 "0.640000000, 0.330000000, 1.0");
    EXPECT_STREQ(poDS->GetMetadataItem("SOURCE_PRIMARIES_BLUE", "COLOR_PROFILE"),
                 "0.150000000, 0.060000000, 1.0");

    poDS = OpenPNG(osGammaOnly);
    EXPECT_STREQ(poDS->GetMetadataItem("PNG_GAMMA", "COLOR_PROFILE"),
                 "1.000000000");
    EXPECT_EQ(poDS->GetMetadataItem("SOURCE_WHITEPOINT", "COLOR_PROFILE"),
              nullptr);

    // Nothing there: the (empty) auxiliary answer, and no side file.
    poDS = OpenPNG(osPlain);
    EXPECT_EQ(poDS->GetMetadata("xml:XMP"), nullptr);
    EXPECT_EQ(poDS->GetMetadata("COLOR_PROFILE"), nullptr);
    poDS.reset();
    VUQStatBufL sStat;
    EXPECT_NE(VUQStatL((osPlain + ".aux.xml").c_str(), &sStat), 0);
}

TEST_F(PNGReadTest, BackwardRowsRestart)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("PIL numpy");
    const std::string osPath = m_oDir.Path("rows.png");
    Py("import numpy as np\nfrom PIL import Image\n"
       "y, x = np.mgrid[0:20, 0:9]\n"
       "Image.fromarray((y * 10 + x).astype(np.uint8)).save('" + osPath + "')\n");
    DatasetPtr poDS = OpenPNG(osPath);
    ASSERT_NE(poDS, nullptr);
    for (int nRow : {5, 2, 2, 19, 0, 7})
    {
        SCOPED_TRACE(nRow);
        uint8_t abyRow[9] = {};
        ASSERT_EQ(poDS->GetRasterBand(1)->ReadBlock(0, nRow, abyRow), QE_None);
        for (int x = 0; x < 9; x++)
            EXPECT_EQ(abyRow[x], nRow * 10 + x);
        if (nRow == 19)
            poDS->FlushCache(false);
    }
}

TEST_F(PNGReadTest, IdentifyAndRefusals)
{
    VOXADriver *poDriver = PNGDriver();
    ASSERT_NE(poDriver, nullptr);
    struct Case
    {
        const char *pszName;
        std::string osBytes;
        bool bIdentified;
    };
    const Case asCases[] = {
        {"four.png", std::string("\x89PNG", 4), true},
        {"three.png", std::string("\x89PN", 3), false},
        {"bad_sig.png", std::string("\x89PNG\r\n\x1a\x0b", 8), false},
        {"text.png", "hello world", false},
    };
    for (const auto &oCase : asCases)
    {
        SCOPED_TRACE(oCase.pszName);
        const std::string osName = std::string("/vuqmem/png_id/") + oCase.pszName;
        WriteBytes(osName, oCase.osBytes);
        VOXAOpenInfo oInfo(osName.c_str(), VOXA_OF_RASTER);
        EXPECT_EQ(poDriver->IdentifyFunc(&oInfo) != 0, oCase.bIdentified);
        if (oCase.bIdentified)
        {
            // Identified, and then refused by libpng.
            voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
            EXPECT_EQ(OpenPNG(osName), nullptr);
            EXPECT_TRUE(oCatcher.Has("libpng: Read Error"));
        }
        VUQUnlink(osName.c_str());
    }

    VOXA_SKIP_WITHOUT_PY_MODULES("PIL");
    const std::string osPath = m_oDir.Path("u.png");
    Py("from PIL import Image\nImage.new('L', (4, 4)).save('" + osPath + "')\n");
    voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
    EXPECT_EQ(OpenPNG(osPath, true), nullptr);
    EXPECT_TRUE(oCatcher.Has("The PNG driver does not support update access to "
                             "existing datasets."));
    EXPECT_NE(OpenPNG(osPath), nullptr);
}

TEST_F(PNGReadTest, DamagedFiles)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("PIL numpy");
    const std::string osPath = m_oDir.Path("d.png");
    // Noise, so that the cut and the damage fall well after the first rows.
    Py("import numpy as np\nfrom PIL import Image\n"
       "rng = np.random.default_rng(5)\n"
       "Image.fromarray(rng.integers(0, 256, (256, 256), dtype=np.uint8)).save('" +
       osPath + "')\n");
    const std::string osData = voxatest::ReadWholeFile(osPath);
    const size_t nIDAT = osData.find("IDAT");
    ASSERT_NE(nIDAT, std::string::npos);
    std::string osFlipped = osData;
    for (size_t i = osData.size() / 2; i < osFlipped.size() - 20; i += 5)
        osFlipped[i] = static_cast<char>(osFlipped[i] ^ 0x33);
    std::string osBadIHDR = osData;
    osBadIHDR[16 + 8] = 3;  // bit depth 3
    struct Case
    {
        const char *pszName;
        std::string osBytes;
        bool bOpens;
    };
    const Case asCases[] = {
        {"cut_in_header", osData.substr(0, 20), false},
        {"bad_ihdr", osBadIHDR, false},
        {"cut_in_data", osData.substr(0, osData.size() * 6 / 10), true},
        {"flipped_data", osFlipped, true},
    };
    for (const auto &oCase : asCases)
    {
        SCOPED_TRACE(oCase.pszName);
        const std::string osName = m_oDir.Path(std::string(oCase.pszName) + ".png");
        WriteBytes(osName, oCase.osBytes);
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        DatasetPtr poDS = OpenPNG(osName);
        EXPECT_EQ(poDS != nullptr, oCase.bOpens);
        if (poDS)
        {
            std::string osAll(256 * 256, '\0');
            EXPECT_NE(poDS->GetRasterBand(1)->RasterIO(VF_Read, 0, 0, 256, 256,
                                                       &osAll[0], 256, 256,
                                                       VDT_Byte, 0, 0, nullptr),
                      QE_None);
            EXPECT_TRUE(oCatcher.Has("Error while reading row "));
            EXPECT_TRUE(oCatcher.Has("libpng: "));
            // Rows before the damage still read after a restart.
            uint8_t abyRow[256];
            EXPECT_EQ(poDS->GetRasterBand(1)->ReadBlock(0, 0, abyRow), QE_None);
        }
        else
        {
            EXPECT_TRUE(oCatcher.Has("libpng: "));
        }
    }
}

TEST_F(PNGReadTest, WorldFile)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("PIL");
    const std::string osPath = m_oDir.Path("g.png");
    Py("from PIL import Image\nImage.new('L', (4, 4)).save('" + osPath + "')\n");
    WriteBytes(m_oDir.Path("g.pgw"), "2\n0\n0\n-2\n100\n200\n");
    DatasetPtr poDS = OpenPNG(osPath);
    double adfGT[6] = {};
    ASSERT_EQ(poDS->GetGeoTransform(adfGT), QE_None);
    EXPECT_DOUBLE_EQ(adfGT[0], 99);
    QOXStringList aosFiles(poDS->GetFileList(), TRUE);
    EXPECT_GE(aosFiles.FindString(m_oDir.Path("g.pgw").c_str()), 0);
}

}  // namespace
