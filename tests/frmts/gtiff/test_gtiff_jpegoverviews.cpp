// Implicit overviews of JPEG-compressed files: reduced-scale reads served by
// decoding each strip or tile as a standalone JPEG stream. The JPEG raster
// driver is not part of this tree yet: a stand-in "JPEG" driver of the test
// decodes the streams with libjpeg (through the file layer) and records the
// names and bytes it was given.
#include "gtiff_test_util.h"

#include "gtiff/gtiff_p.h"
#include "gtiff/vuqjpegio.h"

#include "common/report_catcher.h"

#include "qox_string.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>

using namespace gtifftest;

namespace
{

/* What the stand-in was asked to open: names and the stream bytes. */
std::vector<std::string> gaosOpened;
std::vector<std::string> gaosStreams;

struct DecodeError
{
    jpeg_error_mgr sMgr;
    jmp_buf sJmp;
};

void DecodeErrorExit(j_common_ptr cinfo)
{
    longjmp(reinterpret_cast<DecodeError *>(cinfo->err)->sJmp, 1);
}

/* Decodes a whole JPEG stream of the file layer, pixel-interleaved. */
bool DecodeJPEG(const std::string &osName, int &nX, int &nY, int &nComps,
                std::vector<uint8_t> &abyPixels)
{
    VUQLFILE *fp = VUQFOpenL(osName.c_str(), "rb");
    if (fp == nullptr)
        return false;
    jpeg_decompress_struct sInfo;
    DecodeError sErr;
    sInfo.err = jpeg_std_error(&sErr.sMgr);
    sErr.sMgr.error_exit = DecodeErrorExit;
    if (setjmp(sErr.sJmp))
    {
        jpeg_destroy_decompress(&sInfo);
        VUQFCloseL(fp);
        return false;
    }
    jpeg_create_decompress(&sInfo);
    jpeg_vuqio_src(&sInfo, fp);
    jpeg_read_header(&sInfo, TRUE);
    jpeg_start_decompress(&sInfo);
    nX = sInfo.output_width;
    nY = sInfo.output_height;
    nComps = sInfo.output_components;
    abyPixels.resize(static_cast<size_t>(nX) * nY * nComps);
    while (sInfo.output_scanline < sInfo.output_height)
    {
        JSAMPROW pRow = abyPixels.data() + static_cast<size_t>(
                                               sInfo.output_scanline) *
                                               nX * nComps;
        jpeg_read_scanlines(&sInfo, &pRow, 1);
    }
    jpeg_finish_decompress(&sInfo);
    jpeg_destroy_decompress(&sInfo);
    VUQFCloseL(fp);
    return true;
}

class StandInJPEGDataset;

class StandInJPEGBand final : public VOXARasterBand
{
  public:
    StandInJPEGBand(VOXADataset *poDSIn, int nBandIn)
    {
        poDS = poDSIn;
        nBand = nBandIn;
        eDataType = VDT_Byte;
        nRasterXSize = poDSIn->GetRasterXSize();
        nRasterYSize = poDSIn->GetRasterYSize();
        nBlockXSize = nRasterXSize;
        nBlockYSize = 1;
    }
    QOXErr IReadBlock(int, int nBlockYOff, void *pImage) override;
};

/* Decodes its file on open, and again after a flush: the caller may put
 * new content into the same in-memory file. */
class StandInJPEGDataset final : public VOXADataset
{
  public:
    std::vector<uint8_t> abyPixels{};
    int nComps = 0;
    bool bStale = false;

    bool Decode()
    {
        int nX = 0, nY = 0;
        if (!DecodeJPEG(GetDescription(), nX, nY, nComps, abyPixels))
            return false;
        nRasterXSize = nX;
        nRasterYSize = nY;
        bStale = false;
        return true;
    }

    void FlushCache(bool bAtClosing) override
    {
        VOXADataset::FlushCache(bAtClosing);
        bStale = true;
    }

    static VOXADataset *Open(VOXAOpenInfo *poOpenInfo)
    {
        auto *poDS = new StandInJPEGDataset();
        poDS->SetDescription(poOpenInfo->pszFilename);
        if (!poDS->Decode())
        {
            delete poDS;
            return nullptr;
        }
        gaosOpened.push_back(poOpenInfo->pszFilename);
        VUQLFILE *fp = VUQFOpenL(poOpenInfo->pszFilename, "rb");
        std::string osBytes;
        char szBuf[4096];
        size_t n;
        while (fp && (n = VUQFReadL(szBuf, 1, sizeof(szBuf), fp)) > 0)
            osBytes.append(szBuf, n);
        if (fp)
            VUQFCloseL(fp);
        gaosStreams.push_back(osBytes);
        for (int i = 1; i <= poDS->nComps; ++i)
            poDS->SetBand(i, new StandInJPEGBand(poDS, i));
        return poDS;
    }
};

QOXErr StandInJPEGBand::IReadBlock(int, int nBlockYOff, void *pImage)
{
    auto *poGDS = static_cast<StandInJPEGDataset *>(poDS);
    if (poGDS->bStale && !poGDS->Decode())
        return QE_Failure;
    for (int x = 0; x < nBlockXSize; ++x)
        static_cast<uint8_t *>(pImage)[x] =
            poGDS->abyPixels[(static_cast<size_t>(nBlockYOff) * nRasterXSize +
                              x) *
                                 poGDS->nComps +
                             nBand - 1];
    return QE_None;
}

/* Registers the stand-in driver for the life of a test, in place of a
 * JPEG driver registered before, which comes back afterwards. */
struct StandInJPEGDriver
{
    VOXADriver *poDriver = nullptr;
    VOXADriver *poRealDriver = nullptr;
    StandInJPEGDriver()
    {
        gaosOpened.clear();
        gaosStreams.clear();
        poRealDriver = GetVOXADriverManager()->GetDriverByName("JPEG");
        if (poRealDriver != nullptr)
            GetVOXADriverManager()->DeregisterDriver(poRealDriver);
        poDriver = new VOXADriver();
        poDriver->SetDescription("JPEG");
        poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
        poDriver->OpenFunc = StandInJPEGDataset::Open;
        GetVOXADriverManager()->RegisterDriver(poDriver);
    }
    ~StandInJPEGDriver()
    {
        GetVOXADriverManager()->DeregisterDriver(poDriver);
        delete poDriver;
        if (poRealDriver != nullptr)
            GetVOXADriverManager()->RegisterDriver(poRealDriver);
    }
};

/* A JPEG-compressed GeoTIFF of a smooth pattern, or of noise (large
 * compressed blocks). */
void MakeJPEGTiff(const std::string &osFile, int nX, int nY, int nBands,
                  const std::vector<const char *> &apszExtra,
                  bool bNoise = false)
{
    VOXARegister_GTiff();
    QOXStringList aosOpts;
    aosOpts.AddString("COMPRESS=JPEG");
    for (const char *psz : apszExtra)
        aosOpts.AddString(psz);
    DatasetPtr poDS(GetVOXADriverManager()->GetDriverByName("GTiff")->Create(
        osFile.c_str(), nX, nY, nBands, VDT_Byte, aosOpts.List()));
    ASSERT_NE(poDS, nullptr);
    std::vector<uint8_t> aby(static_cast<size_t>(nX) * nY);
    uint32_t nSeed = 1;
    for (int b = 0; b < nBands; ++b)
    {
        for (int y = 0; y < nY; ++y)
            for (int x = 0; x < nX; ++x)
            {
                nSeed = nSeed * 1103515245u + 12345u;
                aby[static_cast<size_t>(y) * nX + x] = static_cast<uint8_t>(
                    bNoise ? (nSeed >> 16)
                           : (x / 4 + y / 3 + 60 * b + ((x / 32 + y / 32) % 2) *
                                                          50));
            }
        ASSERT_EQ(poDS->GetRasterBand(b + 1)->RasterIO(
                      VF_Write, 0, 0, nX, nY, aby.data(), nX, nY, VDT_Byte, 0,
                      0, nullptr),
                  QE_None);
    }
}

std::vector<uint8_t> ReadBand(VOXARasterBand *poBand, int nBufX, int nBufY)
{
    std::vector<uint8_t> aby(static_cast<size_t>(nBufX) * nBufY);
    EXPECT_EQ(poBand->RasterIO(VF_Read, 0, 0, poBand->GetXSize(),
                               poBand->GetYSize(), aby.data(), nBufX, nBufY,
                               VDT_Byte, 0, 0, nullptr),
              QE_None);
    return aby;
}

}  // namespace

TEST(GTiffJPEGOverviews, CountsAndVisibility)
{
    StandInJPEGDriver oDriver;
    TempDir oDir;
    struct Case
    {
        int nX;
        int nY;
        std::vector<const char *> apszOpts;
        std::vector<int> anWidths;  // of the implicit levels
    };
    const Case asCases[] = {
        {600, 300, {}, {300, 150}},
        {200, 200, {}, {}},
        {255, 300, {}, {128}},
        {1030, 20, {"TILED=YES"}, {515, 258, 129}},
        {600, 300, {"TILED=YES", "BLOCKXSIZE=128", "BLOCKYSIZE=64"},
         {300, 150}},
    };
    for (const Case &c : asCases)
    {
        SCOPED_TRACE(QOXSPrintf("%dx%d", c.nX, c.nY));
        const std::string osFile = oDir.Path("count.tif");
        MakeJPEGTiff(osFile, c.nX, c.nY, 1, c.apszOpts);
        DatasetPtr poDS = OpenDS(osFile);
        ASSERT_NE(poDS, nullptr);
        VOXARasterBand *poBand = poDS->GetRasterBand(1);
        // Not counted outside a resampled read, but reachable.
        EXPECT_EQ(poBand->GetOverviewCount(), 0);
        for (size_t i = 0; i < c.anWidths.size(); ++i)
        {
            VOXARasterBand *poOvr = poBand->GetOverview(static_cast<int>(i));
            ASSERT_NE(poOvr, nullptr);
            EXPECT_EQ(poOvr->GetXSize(), c.anWidths[i]);
            EXPECT_EQ(poOvr->GetYSize(), (c.nY + (2 << i) - 1) / (2 << i));
        }
        EXPECT_EQ(poBand->GetOverview(static_cast<int>(c.anWidths.size())),
                  nullptr);
        EXPECT_EQ(static_cast<GTiffDataset *>(poDS.get())
                      ->CountImplicitJPEGOverviews(),
                  static_cast<int>(c.anWidths.size()));
    }

    // Switched off, opened for update, not JPEG, or without a JPEG driver:
    // none.
    const std::string osFile = oDir.Path("off.tif");
    MakeJPEGTiff(osFile, 600, 300, 1, {});
    {
        QOXConfigOptionSetter oOff("GTIFF_IMPLICIT_JPEG_OVR", "NO", false);
        DatasetPtr poDS = OpenDS(osFile);
        EXPECT_EQ(poDS->GetRasterBand(1)->GetOverview(0), nullptr);
    }
    {
        DatasetPtr poDS(VOXADataset::Open(osFile.c_str(),
                                          VOXA_OF_RASTER | VOXA_OF_UPDATE));
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetRasterBand(1)->GetOverview(0), nullptr);
    }
    {
        const std::string osDeflate = oDir.Path("deflate.tif");
        DatasetPtr poSrc = OpenDS(osFile);
        const char *const apszOpts[] = {"COMPRESS=DEFLATE", nullptr};
        DatasetPtr poDS(GetVOXADriverManager()->GetDriverByName("GTiff")
                            ->CreateCopy(osDeflate.c_str(), poSrc.get(), false,
                                         apszOpts, nullptr, nullptr));
        ASSERT_NE(poDS, nullptr);
        poDS.reset();
        poDS = OpenDS(osDeflate);
        EXPECT_EQ(poDS->GetRasterBand(1)->GetOverview(0), nullptr);
    }
    {
        GetVOXADriverManager()->DeregisterDriver(oDriver.poDriver);
        DatasetPtr poDS = OpenDS(osFile);
        EXPECT_EQ(poDS->GetRasterBand(1)->GetOverview(0), nullptr);
        GetVOXADriverManager()->RegisterDriver(oDriver.poDriver);
    }

    // Built overviews hide the implicit ones for good.
    {
        DatasetPtr poDS(VOXADataset::Open(osFile.c_str(),
                                          VOXA_OF_RASTER | VOXA_OF_UPDATE));
        const int anLevels[] = {4};
        ASSERT_EQ(poDS->BuildOverviews("NEAREST", 1, anLevels, 0, nullptr,
                                       nullptr, nullptr),
                  QE_None);
    }
    DatasetPtr poDS = OpenDS(osFile);
    VOXARasterBand *poBand = poDS->GetRasterBand(1);
    EXPECT_EQ(poBand->GetOverviewCount(), 1);
    EXPECT_EQ(poBand->GetOverview(0)->GetXSize(), 150);
    EXPECT_EQ(poBand->GetOverview(1), nullptr);
}

// A resampled read goes through the implicit levels: each overview pixel is
// the stand-in's nearest pick of the decoded strip or tile, which decodes
// exactly as libtiff decodes the block. So for sizes that divide evenly it
// equals the full-resolution pixel at the centre of its 2^level square.
TEST(GTiffJPEGOverviews, ReducedReadsPickTheDecodedBlockPixels)
{
    StandInJPEGDriver oDriver;
    TempDir oDir;
    struct Case
    {
        const char *pszName;
        int nBands;
        std::vector<const char *> apszOpts;
    };
    const Case asCases[] = {
        {"tiled_gray.tif", 1, {"TILED=YES", "BLOCKXSIZE=256", "BLOCKYSIZE=128"}},
        {"tiled_rgb.tif", 3, {"TILED=YES", "BLOCKXSIZE=256", "BLOCKYSIZE=256"}},
        {"tiled_ycbcr.tif",
         3,
         {"TILED=YES", "BLOCKXSIZE=256", "BLOCKYSIZE=256",
          "PHOTOMETRIC=YCBCR"}},
        {"strips_gray.tif", 1, {"BLOCKYSIZE=64"}},
        {"strips_separate.tif", 3, {"BLOCKYSIZE=64", "INTERLEAVE=BAND"}},
    };
    constexpr int nX = 1024;
    constexpr int nY = 512;
    for (const Case &c : asCases)
    {
        SCOPED_TRACE(c.pszName);
        const std::string osFile = oDir.Path(c.pszName);
        MakeJPEGTiff(osFile, nX, nY, c.nBands, c.apszOpts);
        DatasetPtr poDS = OpenDS(osFile);
        ASSERT_NE(poDS, nullptr);
        std::vector<std::vector<uint8_t>> aabyFull;
        for (int b = 1; b <= c.nBands; ++b)
            aabyFull.push_back(ReadBand(poDS->GetRasterBand(b), nX, nY));
        for (int nLevel = 1; nLevel <= 3; ++nLevel)
        {
            const int s = 1 << nLevel;
            gaosOpened.clear();
            for (int b = 1; b <= c.nBands; ++b)
            {
                const std::vector<uint8_t> aby =
                    ReadBand(poDS->GetRasterBand(b), nX / s, nY / s);
                int nDiff = 0;
                for (int y = 0; y < nY / s; ++y)
                    for (int x = 0; x < nX / s; ++x)
                        nDiff += aby[static_cast<size_t>(y) * (nX / s) + x] !=
                                 aabyFull[b - 1][static_cast<size_t>(
                                                     y * s + s / 2) *
                                                     nX +
                                                 x * s + s / 2];
                EXPECT_EQ(nDiff, 0) << "band " << b << " level " << nLevel;
            }
            // The read went through the implicit level and its streams.
            EXPECT_FALSE(gaosOpened.empty());
        }
        // Outside a resampled read, nothing is counted.
        EXPECT_EQ(poDS->GetRasterBand(1)->GetOverviewCount(), 0);
        // The whole multi-band read of a level matches the band reads.
        if (c.nBands == 3)
        {
            std::vector<uint8_t> abyAll(static_cast<size_t>(nX / 4) * nY / 4 *
                                        3);
            ASSERT_EQ(poDS->RasterIO(VF_Read, 0, 0, nX, nY, abyAll.data(),
                                     nX / 4, nY / 4, VDT_Byte, 3, nullptr, 0,
                                     0, 0, nullptr),
                      QE_None);
            for (int b = 0; b < 3; ++b)
            {
                const std::vector<uint8_t> aby =
                    ReadBand(poDS->GetRasterBand(b + 1), nX / 4, nY / 4);
                EXPECT_TRUE(std::equal(aby.begin(), aby.end(),
                                       abyAll.begin() + b * aby.size()));
            }
        }
    }
}

// Streams that do not divide evenly: the last strip is shorter, and the
// edges of the reduced image are partial blocks.
TEST(GTiffJPEGOverviews, EdgeBlocksAndShortLastStrip)
{
    StandInJPEGDriver oDriver;
    TempDir oDir;
    for (const char *pszLayout : {"BLOCKYSIZE=48", "TILED=YES"})
    {
        SCOPED_TRACE(pszLayout);
        const std::string osFile = oDir.Path("edges.tif");
        MakeJPEGTiff(osFile, 600, 300, 1, {pszLayout});
        DatasetPtr poDS = OpenDS(osFile);
        ASSERT_NE(poDS, nullptr);
        const std::vector<uint8_t> abyFull =
            ReadBand(poDS->GetRasterBand(1), 600, 300);
        VOXARasterBand *poOvr = poDS->GetRasterBand(1)->GetOverview(1);
        ASSERT_NE(poOvr, nullptr);
        ASSERT_EQ(poOvr->GetXSize(), 150);
        ASSERT_EQ(poOvr->GetYSize(), 75);
        const std::vector<uint8_t> aby = ReadBand(poOvr, 150, 75);
        // The smooth pattern: every reduced pixel lies near the
        // full-resolution pixels of its 4 x 4 square.
        int nFar = 0;
        for (int y = 0; y < 75; ++y)
            for (int x = 0; x < 150; ++x)
            {
                int nMin = 255, nMax = 0;
                for (int j = 0; j < 4 && y * 4 + j < 300; ++j)
                    for (int i = 0; i < 4; ++i)
                    {
                        const int v = abyFull[(y * 4 + j) * 600 + x * 4 + i];
                        nMin = std::min(nMin, v);
                        nMax = std::max(nMax, v);
                    }
                const int v = aby[y * 150 + x];
                nFar += v < nMin - 3 || v > nMax + 3;
            }
        EXPECT_EQ(nFar, 0);
    }
}

// The stream handed to the JPEG driver: the tables without their end
// marker, the Adobe segment for RGB (not YCbCr), then the block's bytes
// after its start marker; small streams copied into memory, large ones read
// in place through a sparse-file description.
TEST(GTiffJPEGOverviews, StreamsGivenToTheJPEGDriver)
{
    StandInJPEGDriver oDriver;
    TempDir oDir;
    struct Case
    {
        const char *pszName;
        bool bNoise;
        const char *pszPhotometric;
        bool bAdobe;
        bool bSparse;
    };
    const Case asCases[] = {
        {"rgb_small.tif", false, "PHOTOMETRIC=RGB", true, false},
        {"ycbcr_small.tif", false, "PHOTOMETRIC=YCBCR", false, false},
        {"rgb_noise.tif", true, "PHOTOMETRIC=RGB", true, true},
    };
    for (const Case &c : asCases)
    {
        SCOPED_TRACE(c.pszName);
        const std::string osFile = oDir.Path(c.pszName);
        MakeJPEGTiff(osFile, 512, 512, 3,
                     {"TILED=YES", "BLOCKXSIZE=256", "BLOCKYSIZE=256",
                      c.pszPhotometric, "JPEG_QUALITY=95"},
                     c.bNoise);
        DatasetPtr poDS = OpenDS(osFile);
        ASSERT_NE(poDS, nullptr);
        const char *pszSize =
            poDS->GetRasterBand(1)->GetMetadataItem("BLOCK_SIZE_0_0", "TIFF");
        ASSERT_NE(pszSize, nullptr);
        const int nBlockBytes = atoi(pszSize);
        EXPECT_EQ(nBlockBytes > 65535 + 2, c.bSparse) << nBlockBytes;
        gaosOpened.clear();
        gaosStreams.clear();
        VOXARasterBand *poOvr = poDS->GetRasterBand(1)->GetOverview(0);
        ASSERT_NE(poOvr, nullptr);
        EXPECT_STREQ(poOvr->GetDataset()->GetMetadataItem("COMPRESSION",
                                                          "IMAGE_STRUCTURE"),
                     c.bAdobe ? "JPEG" : "YCbCr JPEG");
        std::vector<uint8_t> aby(128 * 128);
        ASSERT_EQ(poOvr->RasterIO(VF_Read, 0, 0, 128, 128, aby.data(), 128,
                                  128, VDT_Byte, 0, 0, nullptr),
                  QE_None);
        ASSERT_EQ(gaosOpened.size(), 1u);
        EXPECT_EQ(gaosOpened[0].rfind("/vuqsparse/", 0) == 0, c.bSparse)
            << gaosOpened[0];
        const std::string &osStream = gaosStreams[0];
        EXPECT_EQ(osStream.compare(0, 2, "\xFF\xD8"), 0);
        EXPECT_EQ(osStream.find("\xFF\xD9") == osStream.size() - 2, true);
        EXPECT_EQ(osStream.find("\xFF\xEE\x00\x0E"
                                "Adobe",
                                0) != std::string::npos,
                  c.bAdobe);
        // The block's own bytes close the stream.
        const std::string osRaw = ReadFile(osFile);
        const size_t nOffset = static_cast<size_t>(atoll(
            poDS->GetRasterBand(1)->GetMetadataItem("BLOCK_OFFSET_0_0",
                                                    "TIFF")));
        EXPECT_EQ(osStream.substr(osStream.size() - (nBlockBytes - 2)),
                  osRaw.substr(nOffset + 2, nBlockBytes - 2));
        // A second block reuses the same in-memory stream: the stand-in
        // is refreshed, not reopened, for small streams.
        ASSERT_EQ(poOvr->RasterIO(VF_Read, 128, 128, 128, 128, aby.data(),
                                  128, 128, VDT_Byte, 0, 0, nullptr),
                  QE_None);
        EXPECT_EQ(gaosOpened.size(), c.bSparse ? 2u : 1u)
            << gaosOpened.back();
    }
}

// Tables that do not end with an end-of-image marker switch the implicit
// overviews off.
TEST(GTiffJPEGOverviews, DamagedTablesDisableThem)
{
    StandInJPEGDriver oDriver;
    VOXA_SKIP_WITHOUT_PY_MODULES("tifffile");
    TempDir oDir;
    const std::string osFile = oDir.Path("tables.tif");
    MakeJPEGTiff(osFile, 600, 300, 1, {});
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(
        "import tifffile\n"
        "t = tifffile.TiffFile('" + osFile + "')\n"
        "tag = t.pages[0].tags['JPEGTables']\n"
        "print(tag.valueoffset + tag.count - 1)\n",
        osOut));
    const long nAt = atol(osOut.c_str());
    ASSERT_GT(nAt, 0);
    {
        DatasetPtr poDS = OpenDS(osFile);
        ASSERT_NE(poDS->GetRasterBand(1)->GetOverview(0), nullptr);
    }
    VUQLFILE *fp = VUQFOpenL(osFile.c_str(), "r+b");
    ASSERT_NE(fp, nullptr);
    unsigned char byLast = 0;
    VUQFSeekL(fp, nAt, SEEK_SET);
    ASSERT_EQ(VUQFReadL(&byLast, 1, 1, fp), 1u);
    EXPECT_EQ(byLast, 0xD9);
    byLast = 0;
    VUQFSeekL(fp, nAt, SEEK_SET);
    EXPECT_EQ(VUQFWriteL(&byLast, 1, 1, fp), 1u);
    VUQFCloseL(fp);
    DatasetPtr poDS = OpenDS(osFile);
    EXPECT_EQ(poDS->GetRasterBand(1)->GetOverview(0), nullptr);
}
