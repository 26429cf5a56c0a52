// JPEG files copied into JPEG-compressed TIFFs without decoding, and the
// libjpeg source and destination managers over the file layer. The JPEG
// files are made by Pillow, which also decodes them for the comparison.
// The JPEG raster driver is not part of this tree yet: a stand-in "JPEG"
// driver of the test opens the files as datasets whose pixels read as
// zeros, so that only a copy that moved the coefficients can match Pillow.
#include "gtiff_test_util.h"

#include "gtiff/gtiff_p.h"
#include "gtiff/vuqjpegio.h"

#include "common/report_catcher.h"

#include "qox_string.h"

#include <jerror.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <map>

using namespace gtifftest;

namespace
{

struct FakeJPEGInfo
{
    int nXSize;
    int nYSize;
    int nBands;
    bool bYCbCr;
};
std::map<std::string, FakeJPEGInfo> goFakeJPEGs;

class FakeJPEGBand final : public VOXARasterBand
{
  public:
    FakeJPEGBand(VOXADataset *poDSIn, int nBandIn, VOXAColorInterp eInterp)
        : m_eInterp(eInterp)
    {
        poDS = poDSIn;
        nBand = nBandIn;
        eDataType = VDT_Byte;
        nRasterXSize = poDSIn->GetRasterXSize();
        nRasterYSize = poDSIn->GetRasterYSize();
        nBlockXSize = nRasterXSize;
        nBlockYSize = 1;
    }
    QOXErr IReadBlock(int, int, void *pImage) override
    {
        memset(pImage, 0, nBlockXSize);
        return QE_None;
    }
    VOXAColorInterp GetColorInterpretation() override
    {
        return m_eInterp;
    }

  private:
    VOXAColorInterp m_eInterp;
};

class FakeJPEGDataset final : public VOXADataset
{
  public:
    static VOXADataset *Open(VOXAOpenInfo *poOpenInfo)
    {
        auto oIter = goFakeJPEGs.find(poOpenInfo->pszFilename);
        if (oIter == goFakeJPEGs.end())
            return nullptr;
        auto *poDS = new FakeJPEGDataset();
        poDS->nRasterXSize = oIter->second.nXSize;
        poDS->nRasterYSize = oIter->second.nYSize;
        const int nBands = oIter->second.nBands;
        for (int i = 1; i <= nBands; ++i)
            poDS->SetBand(i, new FakeJPEGBand(
                                 poDS, i,
                                 nBands == 1
                                     ? VCI_GrayIndex
                                     : static_cast<VOXAColorInterp>(
                                           VCI_RedBand + i - 1)));
        if (oIter->second.bYCbCr)
            poDS->SetMetadataItem("SOURCE_COLOR_SPACE", "YCbCr",
                                  "IMAGE_STRUCTURE");
        poDS->SetDescription(poOpenInfo->pszFilename);
        return poDS;
    }
};

/* Registers the stand-in driver for the life of a test. */
struct FakeJPEGDriver
{
    VOXADriver *poDriver = nullptr;
    FakeJPEGDriver()
    {
        if (VOXAGetDriverByName("JPEG") != nullptr)
            return;
        poDriver = new VOXADriver();
        poDriver->SetDescription("JPEG");
        poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
        poDriver->OpenFunc = FakeJPEGDataset::Open;
        GetVOXADriverManager()->RegisterDriver(poDriver);
    }
    ~FakeJPEGDriver()
    {
        if (poDriver != nullptr)
        {
            GetVOXADriverManager()->DeregisterDriver(poDriver);
            delete poDriver;
        }
        goFakeJPEGs.clear();
    }
};

/* Writes a JPEG with Pillow; the mode is "L" or "RGB", subsampling 0
 * (4:4:4) or 2 (4:2:0). */
bool MakeJPEG(const std::string &osFile, int nX, int nY, const char *pszMode,
              int nSubsampling)
{
    std::string osOut;
    return voxatest::RunPythonScript(
        QOXSPrintf(
            "import numpy as np\n"
            "from PIL import Image\n"
            "y, x = np.mgrid[0:%d, 0:%d]\n"
            "r = ((x * 7 + y * 3) %% 256).astype(np.uint8)\n"
            "g = ((x * 2 + y * 11 + 40) %% 256).astype(np.uint8)\n"
            "b = ((x ^ y) * 5 %% 256).astype(np.uint8)\n"
            "if '%s' == 'L':\n"
            "    im = Image.fromarray(r, 'L')\n"
            "else:\n"
            "    im = Image.fromarray(np.dstack([r, g, b]), 'RGB')\n"
            "im.save('%s', quality=80, subsampling=%d)\n",
            nY, nX, pszMode, osFile.c_str(), nSubsampling),
        osOut);
}

/* Pillow's decoding of the JPEG, pixel-interleaved bytes. */
std::string PillowPixels(const std::string &osFile)
{
    std::string osOut;
    voxatest::RunPythonScript(
        "import sys\n"
        "from PIL import Image\n"
        "im = Image.open('" + osFile + "')\n"
        "sys.stdout.write(im.tobytes().hex())\n",
        osOut, false);
    std::string osBytes;
    for (size_t i = 0; i + 1 < osOut.size(); i += 2)
        osBytes += static_cast<char>(std::stoi(osOut.substr(i, 2), nullptr, 16));
    return osBytes;
}

std::string OurPixels(const std::string &osFile)
{
    DatasetPtr poDS = OpenDS(osFile);
    if (poDS == nullptr)
        return "open failed";
    const int nX = poDS->GetRasterXSize();
    const int nY = poDS->GetRasterYSize();
    const int nBands = poDS->GetRasterCount();
    std::string osBuf(static_cast<size_t>(nX) * nY * nBands, '\0');
    poDS->RasterIO(VF_Read, 0, 0, nX, nY, &osBuf[0], nX, nY, VDT_Byte,
                   nBands, nullptr, nBands, static_cast<int64_t>(nX) * nBands,
                   1, nullptr);
    return osBuf;
}

}  // namespace

TEST(GTiffJPEGCopy, CoefficientsAreMovedIntoTheBlocks)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("PIL numpy");
    VOXARegister_GTiff();
    FakeJPEGDriver oDriver;
    TempDir oDir;
    struct Case
    {
        const char *pszName;
        const char *pszMode;
        int nSubsampling;
        std::vector<const char *> apszOptions;
        const char *pszPhotometric;  // TIFF photometric of the copy
    };
    const Case asCases[] = {
        {"grey_strips", "L", 0, {}, "MINISBLACK"},
        {"grey_tiles", "L", 0,
         {"TILED=YES", "BLOCKXSIZE=32", "BLOCKYSIZE=16"}, "MINISBLACK"},
        {"grey_minisblack", "L", 0, {"PHOTOMETRIC=MINISBLACK"}, "MINISBLACK"},
        {"rgb444_strips", "RGB", 0, {"BLOCKYSIZE=32"}, "YCbCr"},
        {"rgb444_tiles", "RGB", 0,
         {"TILED=YES", "BLOCKXSIZE=48", "BLOCKYSIZE=32"}, "YCbCr"},
    };
    for (const auto &c : asCases)
    {
        SCOPED_TRACE(c.pszName);
        const std::string osJPEG = oDir.Path(std::string(c.pszName) + ".jpg");
        ASSERT_TRUE(MakeJPEG(osJPEG, 100, 70, c.pszMode, c.nSubsampling));
        goFakeJPEGs[osJPEG] = {100, 70, EQUAL(c.pszMode, "L") ? 1 : 3,
                               !EQUAL(c.pszMode, "L")};
        const char *const apszDrivers[] = {"JPEG", nullptr};
        DatasetPtr poSrc(VOXADataset::Open(osJPEG.c_str(), VOXA_OF_RASTER,
                                           apszDrivers));
        ASSERT_NE(poSrc, nullptr);

        QOXStringList aosOptions;
        aosOptions.SetNameValue("COMPRESS", "JPEG");
        for (const char *psz : c.apszOptions)
            aosOptions.AddString(psz);
        const std::string osTIFF = oDir.Path(std::string(c.pszName) + ".tif");
        DatasetPtr poOut(GetVOXADriverManager()
                             ->GetDriverByName("GTiff")
                             ->CreateCopy(osTIFF.c_str(), poSrc.get(), false,
                                          aosOptions.List(), nullptr,
                                          nullptr));
        ASSERT_NE(poOut, nullptr);
        poOut.reset();

        EXPECT_EQ(OurPixels(osTIFF), PillowPixels(osJPEG));
        DatasetPtr poDS = OpenDS(osTIFF);
        ASSERT_NE(poDS, nullptr);
        EXPECT_STREQ(poDS->GetMetadataItem("COMPRESSION", "IMAGE_STRUCTURE"),
                     EQUAL(c.pszPhotometric, "YCbCr") ? "YCbCr JPEG"
                                                      : "JPEG");
    }
}

/* Every block of the TIFF, prefixed with its JPEGTables, decodes with
 * Pillow exactly as the matching window of the source JPEG: the blocks
 * hold the source's own coefficients. (libtiff upsamples subsampled
 * chroma its own way, so our reader is not the oracle here.) */
TEST(GTiffJPEGCopy, SubsampledBlocksHoldTheSourceCoefficients)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("PIL numpy tifffile");
    VOXARegister_GTiff();
    FakeJPEGDriver oDriver;
    TempDir oDir;
    const std::string osJPEG = oDir.Path("rgb420.jpg");
    ASSERT_TRUE(MakeJPEG(osJPEG, 100, 70, "RGB", 2));
    goFakeJPEGs[osJPEG] = {100, 70, 3, true};
    const char *const apszDrivers[] = {"JPEG", nullptr};
    DatasetPtr poSrc(
        VOXADataset::Open(osJPEG.c_str(), VOXA_OF_RASTER, apszDrivers));
    ASSERT_NE(poSrc, nullptr);
    for (const char *pszLayout : {"strips", "tiles"})
    {
        SCOPED_TRACE(pszLayout);
        QOXStringList aosOptions;
        aosOptions.SetNameValue("COMPRESS", "JPEG");
        if (EQUAL(pszLayout, "tiles"))
        {
            aosOptions.SetNameValue("TILED", "YES");
            aosOptions.SetNameValue("BLOCKXSIZE", "32");
            aosOptions.SetNameValue("BLOCKYSIZE", "48");
        }
        else
        {
            aosOptions.SetNameValue("BLOCKYSIZE", "32");
        }
        const std::string osTIFF =
            oDir.Path(std::string("rgb420_") + pszLayout + ".tif");
        DatasetPtr poOut(GetVOXADriverManager()
                             ->GetDriverByName("GTiff")
                             ->CreateCopy(osTIFF.c_str(), poSrc.get(), false,
                                          aosOptions.List(), nullptr,
                                          nullptr));
        ASSERT_NE(poOut, nullptr);
        poOut.reset();
        std::string osOut;
        const bool bOK = voxatest::RunPythonScript(
            "import io, numpy as np, tifffile\n"
            "from PIL import Image\n"
            "src = np.asarray(Image.open('" + osJPEG + "').convert('RGB'))\n"
            "data = open('" + osTIFF + "', 'rb').read()\n"
            "page = tifffile.TiffFile('" + osTIFF + "').pages[0]\n"
            "tables = page.tags[347].value\n"
            "bw = page.tilewidth or page.imagewidth\n"
            "bh = page.tilelength or page.rowsperstrip\n"
            "nx = (page.imagewidth + bw - 1) // bw\n"
            "bad = 0\n"
            "for i, (o, c) in enumerate(zip(page.dataoffsets, page.databytecounts)):\n"
            "    blk = np.asarray(Image.open(io.BytesIO(tables[:-2] + data[o + 2:o + c])).convert('RGB'))\n"
            "    x0, y0 = (i % nx) * bw, (i // nx) * bh\n"
            "    ref = src[y0:y0 + bh, x0:x0 + bw]\n"
            "    h, w = ref.shape[0], ref.shape[1]\n"
            "    # Chroma upsampling looks across block edges: compare inside.\n"
            "    if not np.array_equal(blk[4:h - 4, 4:w - 4], ref[4:h - 4, 4:w - 4]):\n"
            "        bad += 1\n"
            "print('blocks', len(page.dataoffsets), 'bad', bad)\n",
            osOut);
        ASSERT_TRUE(bOK) << osOut;
        EXPECT_NE(osOut.find(" bad 0"), std::string::npos) << osOut;
    }
}

TEST(GTiffJPEGCopy, Eligibility)
{
    VOXARegister_GTiff();
    FakeJPEGDriver oDriver;
    goFakeJPEGs["/vuqmem/grey.jpg"] = {100, 70, 1, false};
    goFakeJPEGs["/vuqmem/ycbcr.jpg"] = {100, 70, 3, true};
    for (const auto &oIter : goFakeJPEGs)
    {
        VUQLFILE *fp = VUQFOpenL(oIter.first.c_str(), "wb");
        VUQFCloseL(fp);
    }
    const char *const apszDrivers[] = {"JPEG", nullptr};
    DatasetPtr poGrey(
        VOXADataset::Open("/vuqmem/grey.jpg", VOXA_OF_RASTER, apszDrivers));
    DatasetPtr poYCbCr(
        VOXADataset::Open("/vuqmem/ycbcr.jpg", VOXA_OF_RASTER, apszDrivers));
    ASSERT_NE(poGrey, nullptr);
    ASSERT_NE(poYCbCr, nullptr);
    struct Case
    {
        VOXADataset *poSrc;
        std::vector<const char *> apszOptions;
        bool bEligible;
        const char *pszPhotometricAfter;
    };
    const Case asCases[] = {
        {poYCbCr.get(), {"COMPRESS=JPEG"}, true, "YCBCR"},
        {poYCbCr.get(), {"COMPRESS=DEFLATE"}, false, nullptr},
        {poYCbCr.get(), {"COMPRESS=JPEG", "BLOCKXSIZE=100"}, true, "YCBCR"},
        {poYCbCr.get(), {"COMPRESS=JPEG", "BLOCKXSIZE=40"}, false, nullptr},
        {poYCbCr.get(), {"COMPRESS=JPEG", "BLOCKXSIZE=256"}, true, "YCBCR"},
        {poYCbCr.get(), {"COMPRESS=JPEG", "JPEG_QUALITY=90"}, false, nullptr},
        {poYCbCr.get(), {"COMPRESS=JPEG", "PHOTOMETRIC=RGB"}, false, "RGB"},
        {poYCbCr.get(), {"COMPRESS=JPEG", "INTERLEAVE=BAND"}, false, nullptr},
        {poGrey.get(), {"COMPRESS=JPEG", "PHOTOMETRIC=RGB"}, false, "RGB"},
        {poGrey.get(), {"COMPRESS=JPEG", "PHOTOMETRIC=MINISBLACK"}, true,
         "MINISBLACK"},
        {poGrey.get(), {"COMPRESS=JPEG", "BLOCKYSIZE=24"}, true, nullptr},
        {poGrey.get(), {"COMPRESS=JPEG", "NBITS=7"}, false, nullptr},
    };
    for (const auto &c : asCases)
    {
        QOXStringList aos;
        for (const char *psz : c.apszOptions)
            aos.AddString(psz);
        EXPECT_EQ(GTiffCanCopyFromJPEG(c.poSrc, aos), c.bEligible)
            << aos.List()[aos.size() - 1];
        EXPECT_STREQ(aos.FetchNameValue("PHOTOMETRIC"), c.pszPhotometricAfter)
            << aos.List()[aos.size() - 1];
    }

    // A virtual raster that wraps the whole JPEG stands for it; one that
    // shows a window of it does not.
    VOXARegister_VRT();
    for (const bool bWindow : {false, true})
    {
        std::string osXML =
            "<VRTDataset rasterXSize='100' rasterYSize='70'>";
        for (int i = 1; i <= 3; ++i)
            osXML += QOXSPrintf(
                "<VRTRasterBand dataType='Byte' band='%d'><SimpleSource>"
                "<SourceFilename relativeToVRT='0'>/vuqmem/ycbcr.jpg"
                "</SourceFilename><SourceBand>%d</SourceBand>%s"
                "</SimpleSource></VRTRasterBand>",
                i, i,
                bWindow ? "<SrcRect xOff='8' yOff='0' xSize='92' ySize='70'/>"
                          "<DstRect xOff='0' yOff='0' xSize='92' ySize='70'/>"
                        : "");
        osXML += "</VRTDataset>";
        const char *const apszVRT[] = {"VRT", nullptr};
        DatasetPtr poVRT(VOXADataset::Open(osXML.c_str(), VOXA_OF_RASTER,
                                           apszVRT));
        ASSERT_NE(poVRT, nullptr);
        QOXStringList aos;
        aos.AddString("COMPRESS=JPEG");
        EXPECT_EQ(GTiffCanCopyFromJPEG(poVRT.get(), aos), !bWindow);
        EXPECT_STREQ(aos.FetchNameValue("PHOTOMETRIC"),
                     bWindow ? nullptr : "YCBCR");
    }
    VUQUnlink("/vuqmem/grey.jpg");
    VUQUnlink("/vuqmem/ycbcr.jpg");
}

namespace
{

struct TestJPEGError
{
    struct jpeg_error_mgr pub;
    jmp_buf setjmp_buffer;
    std::vector<int> anWarnings;
};

void TestErrorExit(j_common_ptr cinfo)
{
    longjmp(reinterpret_cast<TestJPEGError *>(cinfo->err)->setjmp_buffer, 1);
}

void TestEmit(j_common_ptr cinfo, int nLevel)
{
    if (nLevel == -1)
        reinterpret_cast<TestJPEGError *>(cinfo->err)
            ->anWarnings.push_back(cinfo->err->msg_code);
}

/* Decodes a JPEG file of the file layer with our source manager: the
 * error code (0 when none) and the warnings. */
int DecodeThroughVUQ(const char *pszFile, std::vector<int> &anWarnings)
{
    VUQLFILE *fp = VUQFOpenL(pszFile, "rb");
    if (fp == nullptr)
        return -1;
    struct jpeg_decompress_struct sDInfo;
    TestJPEGError sErr;
    sDInfo.err = jpeg_std_error(&sErr.pub);
    sErr.pub.error_exit = TestErrorExit;
    sErr.pub.emit_message = TestEmit;
    int nCode = 0;
    if (setjmp(sErr.setjmp_buffer) != 0)
    {
        nCode = sErr.pub.msg_code;
        jpeg_destroy_decompress(&sDInfo);
        VUQFCloseL(fp);
        anWarnings = sErr.anWarnings;
        return nCode;
    }
    jpeg_create_decompress(&sDInfo);
    jpeg_vuqio_src(&sDInfo, fp);
    // A second installation reuses the first manager.
    struct jpeg_source_mgr *psFirst = sDInfo.src;
    jpeg_vuqio_src(&sDInfo, fp);
    EXPECT_EQ(sDInfo.src, psFirst);
    jpeg_read_header(&sDInfo, TRUE);
    jpeg_start_decompress(&sDInfo);
    std::vector<JSAMPLE> abyLine(sDInfo.output_width *
                                 sDInfo.output_components);
    JSAMPROW pLine = abyLine.data();
    while (sDInfo.output_scanline < sDInfo.output_height)
        jpeg_read_scanlines(&sDInfo, &pLine, 1);
    jpeg_finish_decompress(&sDInfo);
    jpeg_destroy_decompress(&sDInfo);
    VUQFCloseL(fp);
    anWarnings = sErr.anWarnings;
    return nCode;
}

}  // namespace

TEST(GTiffJPEGCopy, SourceAndDestinationManagers)
{
    // An empty file is fatal at the first fill.
    VUQFCloseL(VUQFOpenL("/vuqmem/empty.jpg", "wb"));
    std::vector<int> anWarnings;
    EXPECT_EQ(DecodeThroughVUQ("/vuqmem/empty.jpg", anWarnings),
              JERR_INPUT_EMPTY);
    VUQUnlink("/vuqmem/empty.jpg");

    // Compress 200 x 200 noise through the destination manager, then cut
    // the stream after 4096 bytes: one premature-end warning, and the
    // decoder stops cleanly.
    VUQLFILE *fp = VUQFOpenL("/vuqmem/noise.jpg", "wb");
    ASSERT_NE(fp, nullptr);
    {
        struct jpeg_compress_struct sCInfo;
        struct jpeg_error_mgr sErr;
        sCInfo.err = jpeg_std_error(&sErr);
        jpeg_create_compress(&sCInfo);
        jpeg_vuqio_dest(&sCInfo, fp);
        sCInfo.image_width = 200;
        sCInfo.image_height = 200;
        sCInfo.input_components = 1;
        sCInfo.in_color_space = JCS_GRAYSCALE;
        jpeg_set_defaults(&sCInfo);
        jpeg_set_quality(&sCInfo, 95, TRUE);
        jpeg_start_compress(&sCInfo, TRUE);
        std::vector<JSAMPLE> abyLine(200);
        uint32_t nSeed = 7;
        while (sCInfo.next_scanline < sCInfo.image_height)
        {
            for (auto &b : abyLine)
            {
                nSeed = nSeed * 1103515245U + 12345U;
                b = static_cast<JSAMPLE>(nSeed >> 24);
            }
            JSAMPROW pLine = abyLine.data();
            jpeg_write_scanlines(&sCInfo, &pLine, 1);
        }
        jpeg_finish_compress(&sCInfo);
        jpeg_destroy_compress(&sCInfo);
    }
    VUQFCloseL(fp);
    vuq_l_offset nSize = 0;
    unsigned char *pabyData =
        VUQGetMemFileBuffer("/vuqmem/noise.jpg", &nSize, FALSE);
    ASSERT_GT(nSize, 8192);
    EXPECT_EQ(DecodeThroughVUQ("/vuqmem/noise.jpg", anWarnings), 0);
    EXPECT_TRUE(anWarnings.empty());

    VUQFCloseL(VUQFileFromMemBuffer("/vuqmem/cut.jpg", pabyData, 4096, FALSE));
    EXPECT_EQ(DecodeThroughVUQ("/vuqmem/cut.jpg", anWarnings), 0);
    EXPECT_EQ(std::count(anWarnings.begin(), anWarnings.end(),
                         static_cast<int>(JWRN_JPEG_EOF)),
              1);
    VUQUnlink("/vuqmem/cut.jpg");
    VUQUnlink("/vuqmem/noise.jpg");
}

// A source whose header libjpeg cannot read is copied the ordinary way:
// the result holds the source dataset's pixels (the stand-in's zeros), not
// the coefficients of the file.
TEST(GTiffJPEGCopy, UnreadableSourceFallsBackToTheOrdinaryCopy)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("PIL numpy");
    VOXARegister_GTiff();
    FakeJPEGDriver oDriver;
    TempDir oDir;
    const std::string osFull = oDir.Path("full.jpg");
    ASSERT_TRUE(MakeJPEG(osFull, 64, 48, "L", 0));
    const std::string osBytes = ReadFile(osFull);
    const size_t nSOS = osBytes.find("\xFF\xDA");
    ASSERT_NE(nSOS, std::string::npos);
    const std::string osCut = oDir.Path("cut.jpg");
    VUQLFILE *fpCut = VUQFOpenL(osCut.c_str(), "wb");
    ASSERT_NE(fpCut, nullptr);
    ASSERT_EQ(VUQFWriteL(osBytes.data(), 1, nSOS / 2, fpCut), nSOS / 2);
    VUQFCloseL(fpCut);
    goFakeJPEGs[osCut] = {64, 48, 1, false};
    const char *const apszDrivers[] = {"JPEG", nullptr};
    DatasetPtr poSrc(
        VOXADataset::Open(osCut.c_str(), VOXA_OF_RASTER, apszDrivers));
    ASSERT_NE(poSrc, nullptr);
    const std::string osTIFF = oDir.Path("cut.tif");
    {
        voxatest::ReportCatcher oReports(voxatest::DebugReports::Drop);
        const char *const apszOpts[] = {"COMPRESS=JPEG", nullptr};
        DatasetPtr poOut(GetVOXADriverManager()
                             ->GetDriverByName("GTiff")
                             ->CreateCopy(osTIFF.c_str(), poSrc.get(), false,
                                          apszOpts, nullptr, nullptr));
        ASSERT_NE(poOut, nullptr);
        EXPECT_GE(voxatest::ReportCatcher::CountIn(oReports.m_aosMsg,
                                                   "libjpeg: "),
                  1);
    }
    const std::string osPixels = OurPixels(osTIFF);
    ASSERT_EQ(osPixels.size(), 64u * 48u);
    // JPEG of a constant image: within a level or so of it.
    for (char c : osPixels)
        ASSERT_LE(static_cast<unsigned char>(c), 2);
}
