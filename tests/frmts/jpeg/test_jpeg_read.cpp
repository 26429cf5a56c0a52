// JPEG reading: identification, decoding of the stream variants that Pillow
// and cjpeg write (compared with djpeg), colour spaces, byte ranges of
// other files, backward reads, the scan and memory limits, and damaged
// streams.
#include "jpeg_test_util.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

using namespace jpegtest;

namespace
{

class JPEGReadTest : public ::testing::Test
{
  protected:
    voxatest::ScratchDir m_oDir{"voxa_jpeg_read"};

    void SetUp() override
    {
        RegisterDrivers();
        ASSERT_FALSE(m_oDir.Dir().empty());
    }

    /* A 75 x 53 picture as src.ppm and src.pgm. */
    void MakeSources()
    {
        Py(PyPicture() + "img(75, 53).save('" + m_oDir.Path("src.ppm") +
           "')\nimg(75, 53, 'L').save('" + m_oDir.Path("src.pgm") + "')\n");
    }
};

TEST_F(JPEGReadTest, DecodesLikeDjpeg)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("PIL numpy");
    JPEG_SKIP_WITHOUT_TOOL("cjpeg");
    JPEG_SKIP_WITHOUT_TOOL("djpeg");
    MakeSources();
    const std::string osPPM = m_oDir.Path("src.ppm");
    const std::string osPGM = m_oDir.Path("src.pgm");

    struct Case
    {
        const char *pszName;
        std::string osCommand;  // writes the case's file to %OUT%
        int nBands;
        const char *pszSourceCS;
    };
    const std::string osPy = std::string(voxatest::OraclePython()) + " -c ";
    const Case asCases[] = {
        {"pil_rgb",
         osPy + "\"from PIL import Image; Image.open('" + osPPM +
             "').save('%OUT%', quality=90)\"",
         3, "YCbCr"},
        {"pil_grey",
         osPy + "\"from PIL import Image; Image.open('" + osPGM +
             "').save('%OUT%')\"",
         1, nullptr},
        {"pil_progressive",
         osPy + "\"from PIL import Image; Image.open('" + osPPM +
             "').save('%OUT%', progressive=True, quality=80)\"",
         3, "YCbCr"},
        {"cjpeg_rgb", "cjpeg -quality 85 -outfile '%OUT%' '" + osPPM + "'", 3,
         "YCbCr"},
        {"cjpeg_grey", "cjpeg -grayscale -outfile '%OUT%' '" + osPPM + "'", 1,
         nullptr},
        {"cjpeg_progressive",
         "cjpeg -progressive -outfile '%OUT%' '" + osPPM + "'", 3, "YCbCr"},
        {"cjpeg_arithmetic",
         "cjpeg -arithmetic -outfile '%OUT%' '" + osPPM + "'", 3, "YCbCr"},
        {"cjpeg_progressive_arithmetic",
         "cjpeg -arithmetic -progressive -outfile '%OUT%' '" + osPPM + "'", 3,
         "YCbCr"},
        {"cjpeg_restart", "cjpeg -restart 1 -outfile '%OUT%' '" + osPPM + "'",
         3, "YCbCr"},
        {"cjpeg_rgb_colorspace",
         "cjpeg -rgb -outfile '%OUT%' '" + osPPM + "'", 3, nullptr},
        {"cjpeg_no_subsampling",
         "cjpeg -sample 1x1 -outfile '%OUT%' '" + osPPM + "'", 3, "YCbCr"},
        {"cjpeg_grey_progressive",
         "cjpeg -progressive -outfile '%OUT%' '" + osPGM + "'", 1, nullptr},
    };
    for (const auto &oCase : asCases)
    {
        SCOPED_TRACE(oCase.pszName);
        const std::string osOut = m_oDir.Path(std::string(oCase.pszName) + ".jpg");
        std::string osCmd = oCase.osCommand;
        osCmd.replace(osCmd.find("%OUT%"), 5, osOut);
        std::string osLog;
        ASSERT_TRUE(RunCmd(osCmd, &osLog)) << osLog;

        PNMImage oRef;
        ASSERT_TRUE(Djpeg(osOut, oRef));
        DatasetPtr poDS = OpenJPEG(osOut);
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetRasterXSize(), 75);
        EXPECT_EQ(poDS->GetRasterYSize(), 53);
        ASSERT_EQ(poDS->GetRasterCount(), oCase.nBands);
        ASSERT_EQ(oRef.nComponents, oCase.nBands);
        const char *pszCS =
            poDS->GetMetadataItem("SOURCE_COLOR_SPACE", "IMAGE_STRUCTURE");
        if (oCase.pszSourceCS == nullptr)
            EXPECT_EQ(pszCS, nullptr);
        else
            EXPECT_STREQ(pszCS, oCase.pszSourceCS);
        EXPECT_STREQ(poDS->GetRasterBand(1)->GetMetadataItem(
                         "COMPRESSION", "IMAGE_STRUCTURE"),
                     "JPEG");

        EXPECT_TRUE(ReadAll(poDS.get()) == oRef.abyData);
        EXPECT_TRUE(ReadAllByBand(poDS.get()) == oRef.abyData);
        // Once more, now that the decoder has run to the end.
        EXPECT_TRUE(ReadAllByBand(poDS.get()) == oRef.abyData);
    }
}

TEST_F(JPEGReadTest, ColorInterpretations)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("PIL numpy");
    const std::string osRGB = m_oDir.Path("rgb.jpg");
    const std::string osGrey = m_oDir.Path("grey.jpg");
    const std::string osCMYK = m_oDir.Path("cmyk.jpg");
    Py(PyPicture() + "img(40, 30).save('" + osRGB + "')\nimg(40, 30, 'L').save('" +
       osGrey + "')\nimg(40, 30, 'CMYK').save('" + osCMYK + "', quality=95)\n");

    struct Case
    {
        std::string osFile;
        const char *pszToRGB;
        std::vector<VOXAColorInterp> aeInterp;
    };
    const Case asCases[] = {
        {osGrey, "YES", {VCI_GrayIndex}},
        {osRGB, "YES", {VCI_RedBand, VCI_GreenBand, VCI_BlueBand}},
        {osRGB, "NO", {VCI_YCbCr_YBand, VCI_YCbCr_CbBand, VCI_YCbCr_CrBand}},
        {osCMYK, "YES", {VCI_RedBand, VCI_GreenBand, VCI_BlueBand}},
        {osCMYK,
         "NO",
         {VCI_CyanBand, VCI_MagentaBand, VCI_YellowBand, VCI_BlackBand}},
    };
    for (const auto &oCase : asCases)
    {
        SCOPED_TRACE(oCase.osFile + " " + oCase.pszToRGB);
        QOXConfigOptionSetter oSetter("VOXA_JPEG_TO_RGB", oCase.pszToRGB, false);
        DatasetPtr poDS = OpenJPEG(oCase.osFile);
        ASSERT_NE(poDS, nullptr);
        ASSERT_EQ(poDS->GetRasterCount(), static_cast<int>(oCase.aeInterp.size()));
        for (size_t i = 0; i < oCase.aeInterp.size(); i++)
            EXPECT_EQ(poDS->GetRasterBand(static_cast<int>(i) + 1)
                          ->GetColorInterpretation(),
                      oCase.aeInterp[i]);
    }
}

TEST_F(JPEGReadTest, CMYKShownAsRGB)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("PIL numpy");
    const std::string osCMYK = m_oDir.Path("cmyk.jpg");
    // Pillow stores Adobe (inverted) CMYK and gives back the inverted
    // samples: the stream itself holds 255 - value.
    const std::string osOut = Py(
        PyPicture() + "im = img(40, 30, 'CMYK')\nim.save('" + osCMYK +
        "', quality=95)\n"
        "a = 255 - np.asarray(Image.open('" + osCMYK + "')).astype(int)\n"
        "print(' '.join(str(v) for v in a.flatten()))\n");
    std::vector<int> anRaw;
    for (const char *p = osOut.c_str(); *p;)
    {
        char *pEnd = nullptr;
        const long n = strtol(p, &pEnd, 10);
        if (pEnd == p)
            break;
        anRaw.push_back(static_cast<int>(n));
        p = pEnd;
    }
    ASSERT_EQ(anRaw.size(), 40u * 30 * 4);

    std::vector<uint8_t> abyCMYK;
    {
        QOXConfigOptionSetter oSetter("VOXA_JPEG_TO_RGB", "NO", false);
        DatasetPtr poDS = OpenJPEG(osCMYK);
        ASSERT_NE(poDS, nullptr);
        ASSERT_EQ(poDS->GetRasterCount(), 4);
        EXPECT_EQ(poDS->GetMetadataItem("SOURCE_COLOR_SPACE", "IMAGE_STRUCTURE"),
                  nullptr);
        abyCMYK = ReadAllByBand(poDS.get());
    }
    for (size_t i = 0; i < abyCMYK.size(); i++)
        ASSERT_EQ(abyCMYK[i], anRaw[i]) << i;

    DatasetPtr poDS = OpenJPEG(osCMYK);
    ASSERT_NE(poDS, nullptr);
    ASSERT_EQ(poDS->GetRasterCount(), 3);
    EXPECT_STREQ(poDS->GetMetadataItem("SOURCE_COLOR_SPACE", "IMAGE_STRUCTURE"),
                 "CMYK");
    const std::vector<uint8_t> abyRGB = ReadAll(poDS.get());
    EXPECT_TRUE(ReadAllByBand(poDS.get()) == abyRGB);
    for (size_t iPix = 0; iPix < 40u * 30; iPix++)
    {
        const int K = abyCMYK[iPix * 4 + 3];
        for (int b = 0; b < 3; b++)
            ASSERT_EQ(abyRGB[iPix * 3 + b], abyCMYK[iPix * 4 + b] * K / 255)
                << iPix;
    }
}

/* Neither Pillow nor cjpeg writes YCCK: libjpeg itself converts a CMYK
 * source when asked for that colour space. */
TEST_F(JPEGReadTest, YCCKShownAsRGB)
{
    const std::string osJPG = m_oDir.Path("ycck.jpg");
    constexpr int W = 24;
    constexpr int H = 16;
    std::vector<uint8_t> abyCMYK(W * H * 4);
    for (int i = 0; i < W * H; i++)
    {
        abyCMYK[i * 4 + 0] = static_cast<uint8_t>(i % W * 10);
        abyCMYK[i * 4 + 1] = static_cast<uint8_t>(i / W * 15);
        abyCMYK[i * 4 + 2] = 128;
        abyCMYK[i * 4 + 3] = 200;
    }
    {
        FILE *fp = fopen(osJPG.c_str(), "wb");
        ASSERT_NE(fp, nullptr);
        struct jpeg_compress_struct sCInfo;
        struct jpeg_error_mgr sErr;
        sCInfo.err = jpeg_std_error(&sErr);
        jpeg_create_compress(&sCInfo);
        jpeg_stdio_dest(&sCInfo, fp);
        sCInfo.image_width = W;
        sCInfo.image_height = H;
        sCInfo.input_components = 4;
        sCInfo.in_color_space = JCS_CMYK;
        jpeg_set_defaults(&sCInfo);
        jpeg_set_colorspace(&sCInfo, JCS_YCCK);
        jpeg_set_quality(&sCInfo, 100, TRUE);
        jpeg_start_compress(&sCInfo, TRUE);
        for (int y = 0; y < H; y++)
        {
            JSAMPROW pRow = &abyCMYK[y * W * 4];
            jpeg_write_scanlines(&sCInfo, &pRow, 1);
        }
        jpeg_finish_compress(&sCInfo);
        jpeg_destroy_compress(&sCInfo);
        fclose(fp);
    }

    std::vector<uint8_t> abyRaw;
    {
        QOXConfigOptionSetter oSetter("VOXA_JPEG_TO_RGB", "NO", false);
        DatasetPtr poDS = OpenJPEG(osJPG);
        ASSERT_NE(poDS, nullptr);
        ASSERT_EQ(poDS->GetRasterCount(), 4);
        EXPECT_EQ(poDS->GetRasterBand(1)->GetColorInterpretation(),
                  VCI_YCbCr_YBand);
        EXPECT_EQ(poDS->GetRasterBand(4)->GetColorInterpretation(),
                  VCI_BlackBand);
        abyRaw = ReadAllByBand(poDS.get());
    }
    // libjpeg's own CMYK decode of the stream, for the reference.
    std::vector<uint8_t> abyDecoded(W * H * 4);
    {
        FILE *fp = fopen(osJPG.c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        struct jpeg_decompress_struct sDInfo;
        struct jpeg_error_mgr sErr;
        sDInfo.err = jpeg_std_error(&sErr);
        jpeg_create_decompress(&sDInfo);
        jpeg_stdio_src(&sDInfo, fp);
        jpeg_read_header(&sDInfo, TRUE);
        EXPECT_EQ(sDInfo.jpeg_color_space, JCS_YCCK);
        sDInfo.out_color_space = JCS_CMYK;
        jpeg_start_decompress(&sDInfo);
        for (int y = 0; y < H; y++)
        {
            JSAMPROW pRow = &abyDecoded[y * W * 4];
            jpeg_read_scanlines(&sDInfo, &pRow, 1);
        }
        jpeg_finish_decompress(&sDInfo);
        jpeg_destroy_decompress(&sDInfo);
        fclose(fp);
    }

    DatasetPtr poDS = OpenJPEG(osJPG);
    ASSERT_NE(poDS, nullptr);
    ASSERT_EQ(poDS->GetRasterCount(), 3);
    EXPECT_STREQ(poDS->GetMetadataItem("SOURCE_COLOR_SPACE", "IMAGE_STRUCTURE"),
                 "YCbCrK");
    const std::vector<uint8_t> abyRGB = ReadAllByBand(poDS.get());
    EXPECT_TRUE(ReadAll(poDS.get()) == abyRGB);
    for (int i = 0; i < W * H; i++)
    {
        const int K = abyDecoded[i * 4 + 3];
        // The black channel passes through the YCCK transform unchanged.
        ASSERT_EQ(abyRaw[i * 4 + 3], K) << i;
        for (int b = 0; b < 3; b++)
            ASSERT_EQ(abyRGB[i * 3 + b], abyDecoded[i * 4 + b] * K / 255)
                << i << " " << b;
    }
}

TEST_F(JPEGReadTest, RawYCbCrSamples)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("PIL numpy");
    const std::string osRGB = m_oDir.Path("rgb.jpg");
    const std::string osOut = Py(
        PyPicture() + "img(40, 30).save('" + osRGB + "')\n"
        "im = Image.open('" + osRGB + "')\nim.draft('YCbCr', im.size)\n"
        "print(im.mode, ' '.join(str(v) for v in np.asarray(im).flatten()))\n");
    ASSERT_EQ(osOut.compare(0, 6, "YCbCr "), 0) << osOut;
    std::vector<int> anRef;
    for (const char *p = osOut.c_str() + 6; *p;)
    {
        char *pEnd = nullptr;
        const long n = strtol(p, &pEnd, 10);
        if (pEnd == p)
            break;
        anRef.push_back(static_cast<int>(n));
        p = pEnd;
    }
    QOXConfigOptionSetter oSetter("VOXA_JPEG_TO_RGB", "NO", false);
    DatasetPtr poDS = OpenJPEG(osRGB);
    ASSERT_NE(poDS, nullptr);
    const std::vector<uint8_t> abyData = ReadAll(poDS.get());
    ASSERT_EQ(abyData.size(), anRef.size());
    for (size_t i = 0; i < abyData.size(); i++)
        ASSERT_EQ(abyData[i], anRef[i]) << i;
}

TEST_F(JPEGReadTest, Identify)
{
    // SOI, then an APP0 segment of length 4, then a frame marker.
    auto Stream = [](uint8_t nFrameMarker)
    {
        std::string os("\xFF\xD8\xFF\xE0\x00\x04\x00\x00\xFF", 9);
        os += static_cast<char>(nFrameMarker);
        os += std::string("\x00\x0B\x08\x00\x10\x00\x10\x01\x01\x11\x00", 11);
        os += std::string(64, '\0');
        return os;
    };
    struct Case
    {
        const char *pszName;
        std::string osBytes;
        bool bExpected;
    };
    const Case asCases[] = {
        {"baseline.jpg", Stream(0xC0), true},
        {"progressive.jpg", Stream(0xC2), true},
        {"lossless.jpg", Stream(0xC3), false},
        {"lossless_arith.jpg", Stream(0xCB), false},
        {"jpegls.jpg", Stream(0xF7), false},
        {"jpegls_ext.jpg", Stream(0xF8), false},
        {"n45e006.hgt.zip", Stream(0xC0), false},
        {"N45E006.HGT", Stream(0xC0), false},
        {"short.jpg", std::string("\xFF\xD8\xFF\xE0\x00\x04\x00", 7), false},
        {"notjpeg.jpg", std::string("\xFF\xD8\x00") + std::string(20, 'x'),
         false},
    };
    VOXADriver *poDriver = JPEGDriver();
    ASSERT_NE(poDriver, nullptr);
    for (const auto &oCase : asCases)
    {
        SCOPED_TRACE(oCase.pszName);
        const std::string osName = std::string("/vuqmem/jpeg_identify/") + oCase.pszName;
        WriteBytes(osName, oCase.osBytes);
        VOXAOpenInfo oInfo(osName.c_str(), VOXA_OF_RASTER);
        EXPECT_EQ(poDriver->IdentifyFunc(&oInfo) != 0, oCase.bExpected);
        VUQUnlink(osName.c_str());
    }
    VOXAOpenInfo oSub("JPEG_SUBFILE:0,10,/nonexistent", VOXA_OF_RASTER);
    EXPECT_TRUE(poDriver->IdentifyFunc(&oSub));
    VOXAOpenInfo oSub2("jpeg_subfile:0,10,/nonexistent", VOXA_OF_RASTER);
    EXPECT_TRUE(poDriver->IdentifyFunc(&oSub2));
    VOXAOpenInfo oFlir("JPEG:/nonexistent:FLIR_RAW_THERMAL_IMAGE",
                       VOXA_OF_RASTER);
    EXPECT_TRUE(poDriver->IdentifyFunc(&oFlir));
    VOXAOpenInfo oFlirLower("jpeg:/nonexistent:FLIR_RAW_THERMAL_IMAGE",
                            VOXA_OF_RASTER);
    EXPECT_FALSE(poDriver->IdentifyFunc(&oFlirLower));
}

TEST_F(JPEGReadTest, SubfileNames)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("PIL numpy");
    JPEG_SKIP_WITHOUT_TOOL("djpeg");
    const std::string osJPG = m_oDir.Path("a.jpg");
    Py(PyPicture() + "img(33, 21).save('" + osJPG + "')\n");
    const std::string osStream = voxatest::ReadWholeFile(osJPG);
    ASSERT_FALSE(osStream.empty());
    PNMImage oRef;
    ASSERT_TRUE(Djpeg(osJPG, oRef));

    // The stream at byte 1000 of a larger file, with bytes after it.
    const std::string osContainer = m_oDir.Path("a.ntf");
    WriteBytes(osContainer,
               std::string(1000, 'N') + osStream + std::string(500, 'T'));
    const std::string osSize = std::to_string(osStream.size());
    for (const std::string &osName :
         {"JPEG_SUBFILE:1000," + osSize + "," + osContainer,
          "JPEG_SUBFILE:Q3,1000," + osSize + "," + osContainer})
    {
        SCOPED_TRACE(osName);
        DatasetPtr poDS = OpenJPEG(osName);
        ASSERT_NE(poDS, nullptr);
        EXPECT_STREQ(poDS->GetDescription(), osName.c_str());
        EXPECT_TRUE(ReadAll(poDS.get()) == oRef.abyData);
        // No side file is ever written for a byte range.
        poDS->SetMetadataItem("FOO", "BAR");
        poDS.reset();
        EXPECT_FALSE(voxatest::ReadWholeFile(osContainer + ".aux.xml").size() >
                     0);
    }

    struct BadCase
    {
        std::string osName;
        std::string osMessage;
    };
    const BadCase asBad[] = {
        {"JPEG_SUBFILE:1000", "Corrupt subfile definition: JPEG_SUBFILE:1000"},
        {"JPEG_SUBFILE:Q3,1000", "Corrupt subfile definition: JPEG_SUBFILE:Q3,1000"},
        {"JPEG_SUBFILE:1000,/path/a.ntf",
         "Could not find filename in subfile definition."},
        {"JPEG_SUBFILE:0,10," + m_oDir.Path("missing.jpg"),
         "VUQFOpenL(" + m_oDir.Path("missing.jpg") +
             ") failed unexpectedly in jpgdataset"},
    };
    for (const auto &oCase : asBad)
    {
        SCOPED_TRACE(oCase.osName);
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        DatasetPtr poDS = OpenJPEG(oCase.osName);
        EXPECT_EQ(poDS, nullptr);
        EXPECT_TRUE(oCatcher.Has(oCase.osMessage));
    }
}

TEST_F(JPEGReadTest, BackwardReadsRestart)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("PIL numpy");
    JPEG_SKIP_WITHOUT_TOOL("djpeg");
    const std::string osJPG = m_oDir.Path("a.jpg");
    Py(PyPicture() + "img(64, 48).save('" + osJPG + "', progressive=True)\n");
    PNMImage oRef;
    ASSERT_TRUE(Djpeg(osJPG, oRef));
    DatasetPtr poDS = OpenJPEG(osJPG);
    ASSERT_NE(poDS, nullptr);
    VOXARasterBand *poBand = poDS->GetRasterBand(2);
    for (int nLine : {10, 5, 6, 47, 0, 47})
    {
        SCOPED_TRACE(nLine);
        std::vector<uint8_t> abyLine(64);
        // Direct block reads bypass the cache, so each one decodes.
        ASSERT_EQ(poBand->ReadBlock(0, nLine, abyLine.data()), QE_None);
        for (int x = 0; x < 64; x++)
            ASSERT_EQ(abyLine[x], oRef.abyData[(nLine * 64 + x) * 3 + 1]);
    }
}

TEST_F(JPEGReadTest, UpdateAccessRefused)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("PIL numpy");
    const std::string osJPG = m_oDir.Path("a.jpg");
    Py(PyPicture() + "img(8, 8).save('" + osJPG + "')\n");
    voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
    const char *const apszDrivers[] = {"JPEG", nullptr};
    DatasetPtr poDS(VOXADataset::Open(osJPG.c_str(),
                                      VOXA_OF_RASTER | VOXA_OF_UPDATE,
                                      apszDrivers));
    EXPECT_EQ(poDS, nullptr);
    EXPECT_TRUE(oCatcher.Has("The JPEG driver does not support update access "
                             "to existing datasets."));
    EXPECT_NE(OpenJPEG(osJPG), nullptr);
}

TEST_F(JPEGReadTest, ScanLimit)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("PIL numpy");
    JPEG_SKIP_WITHOUT_TOOL("cjpeg");
    MakeSources();
    const std::string osJPG = m_oDir.Path("prog.jpg");
    // cjpeg's standard progression has 10 scans for a colour image.
    ASSERT_TRUE(RunCmd("cjpeg -progressive -outfile '" + osJPG + "' '" +
                       m_oDir.Path("src.ppm") + "'"));
    {
        QOXConfigOptionSetter oSetter("VOXA_JPEG_MAX_ALLOWED_SCAN_NUMBER", "5",
                                      false);
        DatasetPtr poDS = OpenJPEG(osJPG);
        ASSERT_NE(poDS, nullptr);
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        std::vector<uint8_t> abyLine(75);
        EXPECT_NE(poDS->GetRasterBand(1)->ReadBlock(0, 0, abyLine.data()),
                  QE_None);
        EXPECT_TRUE(oCatcher.Has("Scan number 5 exceeds maximum scans (5)"));
    }
    DatasetPtr poDS = OpenJPEG(osJPG);
    ASSERT_NE(poDS, nullptr);
    std::vector<uint8_t> abyLine(75);
    EXPECT_EQ(poDS->GetRasterBand(1)->ReadBlock(0, 0, abyLine.data()), QE_None);
}

TEST_F(JPEGReadTest, MemoryLimitOfMultiScanStreams)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("PIL numpy");
    const std::string osJPG = m_oDir.Path("prog.jpg");
    Py(PyPicture() + "img(1200, 1200).save('" + osJPG +
       "', progressive=True, quality=50)\n");
    // libjpeg takes its limit from the environment variable itself.
    const char *pszOld = getenv("JPEGMEM");
    const std::string osOld = pszOld ? pszOld : "";
    setenv("JPEGMEM", "1M", 1);
    {
        DatasetPtr poDS = OpenJPEG(osJPG);
        ASSERT_NE(poDS, nullptr);
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        std::vector<uint8_t> abyLine(1200);
        EXPECT_NE(poDS->GetRasterBand(1)->ReadBlock(0, 0, abyLine.data()),
                  QE_None);
        EXPECT_TRUE(oCatcher.Has("Reading this image would require libjpeg to "
                                 "allocate at least"));
        EXPECT_TRUE(oCatcher.Has("setting the JPEGMEM environment variable to "
                                 "a value greater or equal to '"));
    }
    {
        // Lifted: the refusal is gone (whatever libjpeg then makes of its
        // own limit).
        QOXConfigOptionSetter oSetter("VOXA_ALLOW_LARGE_LIBJPEG_MEM_ALLOC",
                                      "YES", false);
        DatasetPtr poDS = OpenJPEG(osJPG);
        ASSERT_NE(poDS, nullptr);
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        std::vector<uint8_t> abyLine(1200);
        poDS->GetRasterBand(1)->ReadBlock(0, 0, abyLine.data());
        EXPECT_FALSE(oCatcher.Has("Reading this image would require"));
    }
    if (pszOld)
        setenv("JPEGMEM", osOld.c_str(), 1);
    else
        unsetenv("JPEGMEM");
    DatasetPtr poDS = OpenJPEG(osJPG);
    ASSERT_NE(poDS, nullptr);
    std::vector<uint8_t> abyLine(1200);
    EXPECT_EQ(poDS->GetRasterBand(1)->ReadBlock(0, 0, abyLine.data()), QE_None);
}

TEST_F(JPEGReadTest, TruncatedStream)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("PIL numpy");
    const std::string osJPG = m_oDir.Path("a.jpg");
    Py(PyPicture() + "img(64, 64).save('" + osJPG + "', quality=95)\n");
    const std::string osData = voxatest::ReadWholeFile(osJPG);
    const std::string osTrunc = m_oDir.Path("trunc.jpg");
    WriteBytes(osTrunc, osData.substr(0, osData.size() * 6 / 10));

    {
        DatasetPtr poDS = OpenJPEG(osTrunc);
        ASSERT_NE(poDS, nullptr);
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        std::vector<uint8_t> abyData(64 * 64 * 3);
        EXPECT_EQ(poDS->RasterIO(VF_Read, 0, 0, 64, 64, abyData.data(), 64, 64,
                                 VDT_Byte, 3, nullptr, 0, 0, 0, nullptr),
                  QE_None);
        EXPECT_EQ(oCatcher.Count("libjpeg: Premature end of JPEG file"), 1);
        EXPECT_TRUE(oCatcher.Has("VOXA_ERROR_ON_LIBJPEG_WARNING"));
        ASSERT_FALSE(oCatcher.m_aeClass.empty());
        EXPECT_EQ(oCatcher.m_aeClass[0], QE_Warning);
    }
    QOXConfigOptionSetter oSetter("VOXA_ERROR_ON_LIBJPEG_WARNING", "YES", false);
    DatasetPtr poDS = OpenJPEG(osTrunc);
    ASSERT_NE(poDS, nullptr);
    voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
    std::vector<uint8_t> abyData(64 * 64 * 3);
    EXPECT_NE(poDS->RasterIO(VF_Read, 0, 0, 64, 64, abyData.data(), 64, 64,
                             VDT_Byte, 3, nullptr, 0, 0, 0, nullptr),
              QE_None);
    EXPECT_TRUE(oCatcher.Has("libjpeg: Premature end of JPEG file"));
    EXPECT_FALSE(oCatcher.Has("(this warning can be turned"));
}

TEST_F(JPEGReadTest, DamagedStreamsFailCleanly)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("PIL numpy");
    const std::string osJPG = m_oDir.Path("a.jpg");
    Py(PyPicture() + "img(40, 24).save('" + osJPG + "')\n");
    const std::string osData = voxatest::ReadWholeFile(osJPG);
    const size_t nSOF = osData.find("\xFF\xC0", 2);
    const size_t nSOS = osData.find("\xFF\xDA", 2);
    ASSERT_NE(nSOF, std::string::npos);
    ASSERT_NE(nSOS, std::string::npos);

    struct Case
    {
        const char *pszName;
        std::string osBytes;
    };
    std::string osBadPrecision = osData;
    osBadPrecision[nSOF + 4] = 9;
    std::string osZeroComponents = osData;
    osZeroComponents[nSOF + 9] = 0;
    std::string osBadSampling = osData;
    osBadSampling[nSOF + 11] = 0x00;
    std::string osFlipped = osData;
    for (size_t i = nSOS + 20; i < osFlipped.size() - 2; i += 7)
        osFlipped[i] = static_cast<char>(osFlipped[i] ^ 0x5A);
    const Case asCases[] = {
        {"cut_in_header", osData.substr(0, nSOF + 6)},
        {"cut_after_sos", osData.substr(0, nSOS + 4)},
        {"precision_9", osBadPrecision},
        {"no_components", osZeroComponents},
        {"sampling_0", osBadSampling},
        {"flipped_data", osFlipped},
    };
    for (const auto &oCase : asCases)
    {
        SCOPED_TRACE(oCase.pszName);
        const std::string osName = m_oDir.Path(std::string(oCase.pszName) + ".jpg");
        WriteBytes(osName, oCase.osBytes);
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        DatasetPtr poDS = OpenJPEG(osName);
        QOXErr eErr = QE_Failure;
        if (poDS)
        {
            std::vector<uint8_t> abyData(40 * 24 * 3);
            eErr = poDS->RasterIO(VF_Read, 0, 0, 40, 24, abyData.data(), 40,
                                  24, VDT_Byte, poDS->GetRasterCount(),
                                  nullptr, 0, 0, 0, nullptr);
        }
        // Either a failure reported through libjpeg's message, or a decode
        // with a warning: never silence about a damaged stream.
        if (eErr != QE_None)
            EXPECT_TRUE(oCatcher.Has("libjpeg: ")) << oCase.pszName;
        else
            EXPECT_FALSE(oCatcher.m_aosMsg.empty()) << oCase.pszName;
    }
}

}  // namespace
