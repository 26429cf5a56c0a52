// The decompressors the library owns (VQ of RPF frames, ARIDPCM, bi-level
// CCITT G3 through libtiff) and the RPF frame sections: location table and
// its sanity check, subframe mask, colormap and attribute dates.
#include "nitf_test_frames.h"
#include "../../common/python_oracle.h"
#include "../../common/report_catcher.h"
#include "../../common/test_files.h"
#include "gtiff/vuqtiff.h"

#include <gtest/gtest.h>

#include "qox_conv.h"
#include "qox_string.h"

#include <cstdlib>
#include <memory>
#include <vector>

using namespace nitftest;
using voxatest::DebugReports;
using voxatest::ReportCatcher;

namespace
{

struct Opened
{
    NITFFileHandle *psFile = nullptr;
    NITFImageRecord *psImage = nullptr;
    ~Opened()
    {
        NITFClose(psFile);
    }
};

std::unique_ptr<Opened> OpenFrame(const RPFOptions &o)
{
    auto po = std::make_unique<Opened>();
    po->psFile = OpenBytes("frame.ntf", RPFFrame(o));
    if (po->psFile)
        po->psImage = NITFImageAccess(po->psFile, 0);
    return po;
}

void CheckTile(NITFImageRecord *psImage, int k)
{
    std::vector<unsigned char> aby(256 * 256);
    ASSERT_EQ(NITFReadImageBlock(psImage, k, 0, 1, aby.data()),
              NITF_BLOCK_READ);
    int nBad = 0;
    for (int t = 0; t < 64; t++)
        for (int c = 0; c < 64; c++)
            for (int q = 0; q < 4; q++)
            {
                const uint32_t n = VQEntry(q, VQCode(k, t, c));
                if (memcmp(aby.data() + (4 * t + q) * 256 + 4 * c, &n, 4) != 0)
                    nBad++;
            }
    EXPECT_EQ(nBad, 0) << "tile " << k;
}

TEST(NITFVQ, FrameDecodes)
{
    auto po = OpenFrame(RPFOptions());
    NITFImageRecord *psImage = po->psImage;
    ASSERT_NE(psImage, nullptr);
    EXPECT_EQ(psImage->nLocCount, 9);
    ASSERT_NE(psImage->apanVQLUT[0], nullptr);
    CheckTile(psImage, 0);
    CheckTile(psImage, 1);
    // Coverage section corners, pixel edges.
    EXPECT_FALSE(psImage->bIsBoxCenterOfPixel);
    EXPECT_DOUBLE_EQ(psImage->dfULX, -117.5);
    EXPECT_DOUBLE_EQ(psImage->dfLRY, 32.0);
    // Mask: transparent code 9; colormap of 216 entries.
    EXPECT_TRUE(psImage->bNoDataSet);
    EXPECT_EQ(psImage->nNoDataValue, 9);
    const unsigned char *pabyLUT = psImage->pasBandInfo[0].pabyLUT;
    EXPECT_EQ(pabyLUT[100], 100);
    EXPECT_EQ(pabyLUT[256 + 100], 0x10);
    EXPECT_EQ(pabyLUT[512 + 215], 0x20);
    const char *pszDate =
        QSLFetchNameValue(psImage->papszMetadata, "NITF_RPF_ProductionDate");
    ASSERT_NE(pszDate, nullptr);
    EXPECT_STREQ(pszDate, "20000202");
    EXPECT_STREQ(
        QSLFetchNameValue(psImage->papszMetadata, "NITF_RPF_CurrencyDate"),
        "19990101");

    // The first three bytes 01 23 45 of a tile give codes 0x012 and 0x345.
    std::string osTile = VQTile(0);
    osTile[0] = 0x01;
    osTile[1] = 0x23;
    osTile[2] = 0x45;
    std::vector<unsigned char> aby(256 * 256);
    NITFExpandVQTile(psImage,
                     reinterpret_cast<const unsigned char *>(osTile.data()),
                     aby.data());
    uint32_t n = VQEntry(2, 0x012);
    EXPECT_EQ(memcmp(aby.data() + 2 * 256, &n, 4), 0);
    n = VQEntry(3, 0x345);
    EXPECT_EQ(memcmp(aby.data() + 3 * 256 + 4, &n, 4), 0);
}

TEST(NITFVQ, MaskColormapAndDateVariants)
{
    RPFOptions o;
    o.bAbsentSecondTile = true;
    o.nColormapEntries = 217;
    o.bDuplicateAttribute = true;
    auto po = OpenFrame(o);
    NITFImageRecord *psImage = po->psImage;
    ASSERT_NE(psImage, nullptr);
    std::vector<unsigned char> aby(256 * 256, 0xAB);
    EXPECT_EQ(NITFReadImageBlock(psImage, 1, 0, 1, aby.data()),
              NITF_BLOCK_ABSENT);
    EXPECT_EQ(aby[0], 0xAB);
    CheckTile(psImage, 0);
    // 217 colormap entries are not loaded: the subheader LUT stays.
    EXPECT_EQ(psImage->pasBandInfo[0].pabyLUT[100], 1);
    // The first record of attribute 1 wins.
    EXPECT_STREQ(
        QSLFetchNameValue(psImage->papszMetadata, "NITF_RPF_CurrencyDate"),
        "BADDATE!");
}

TEST(NITFVQ, LocationTableSanity)
{
    struct Case
    {
        const char *pszLabel;
        RPFOptions o;
        const char *pszDisable;
        int nLocCount;
        const char *pszWarning;
        const char *pszDebug;
    };
    RPFOptions oMisplaced;
    oMisplaced.bHeaderInPlace = false;
    RPFOptions oOff = oMisplaced;
    oOff.dfCoverageShift = 1.0;
    RPFOptions oEarly;
    oEarly.nLookupEarly = 3;
    RPFOptions oEarlyMisplaced = oEarly;
    oEarlyMisplaced.bHeaderInPlace = false;
    const std::vector<Case> aoCases = {
        {"misplaced", oMisplaced, nullptr, 9, nullptr,
         "RPFHDR is not correctly placed, but other locations seem correct."},
        {"offcoverage", oOff, nullptr, 0,
         "Ignoring NITF RPF Location table since it seems to be corrupt.",
         "The CoverageSectionSubheader content isn't consistent"},
        {"disabled", oOff, "YES", 9, nullptr, nullptr},
        {"early", oEarly, nullptr, 9, nullptr,
         "VQ CompressionLookupSubsection offsets off by 3 bytes"},
        {"earlymisplaced", oEarlyMisplaced, nullptr, 0,
         "Ignoring NITF RPF Location table",
         "The VQ tables content aren't consistent"},
    };
    for (const auto &c : aoCases)
    {
        QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
        QOXConfigOptionSetter oDisable(
            "NITF_DISABLE_RPF_LOCATION_TABLE_SANITY_TESTS", c.pszDisable,
            false);
        ReportCatcher oCatcher(DebugReports::Apart);
        auto po = OpenFrame(c.o);
        ASSERT_NE(po->psImage, nullptr) << c.pszLabel;
        EXPECT_EQ(po->psImage->nLocCount, c.nLocCount) << c.pszLabel;
        if (c.pszWarning)
        {
            EXPECT_TRUE(oCatcher.Has(c.pszWarning)) << c.pszLabel;
        }
        if (c.pszDebug)
        {
            EXPECT_EQ(oCatcher.CountIn(oCatcher.m_aosDebug, c.pszDebug), 1)
                << c.pszLabel;
        }
        if (c.nLocCount > 0)
            CheckTile(po->psImage, 0);
        else
        {
            std::vector<unsigned char> aby(256 * 256);
            EXPECT_EQ(NITFReadImageBlock(po->psImage, 0, 0, 1, aby.data()),
                      NITF_BLOCK_FAILED);
            EXPECT_TRUE(oCatcher.Has("File lacks VQ LUTs"));
        }
    }
}

TEST(NITFARIDPCM, Decoding)
{
    EXPECT_EQ(ARIDPCMGetBits(
                  reinterpret_cast<const unsigned char *>("\xA5\x0F"), 4, 8),
              0x50u);
    // Block 0: all deltas 0 (code 31), block 1: +1 at position 2 (A[0][4],
    // the pixel at row 7, column 3).
    const std::string os = ARIDPCMImage(ARIDPCMBusy0(100, 31, 31, 31),
                                        ARIDPCMBusy0(100, 16, 31, 31), "0.75");
    auto po = std::make_unique<Opened>();
    po->psFile = OpenBytes("aridpcm.ntf", os);
    ASSERT_NE(po->psFile, nullptr);
    po->psImage = NITFImageAccess(po->psFile, 0);
    ASSERT_NE(po->psImage, nullptr);
    unsigned char aby[64];
    ASSERT_EQ(NITFReadImageBlock(po->psImage, 0, 0, 1, aby), NITF_BLOCK_READ);
    for (int i = 0; i < 64; i++)
        EXPECT_EQ(aby[i], 100) << i;
    // The last block's size comes from the end of the segment: 4 bytes.
    ASSERT_EQ(NITFReadImageBlock(po->psImage, 1, 0, 1, aby), NITF_BLOCK_READ);
    for (int i = 0; i < 64; i++)
        EXPECT_EQ(aby[i], i == 7 * 8 + 3 ? 101 : 100) << i;

    struct Case
    {
        const char *pszLabel;
        std::string osFile;
        int nBlock;
        const char *pszMessage;
    };
    const std::vector<Case> aoCases = {
        {"comrat", ARIDPCMImage(ARIDPCMBusy0(1, 1, 1, 1), "abcd", "1.5 "), 0,
         "COMRAT=1.5  ARIDPCM is not supported."},
        {"large", ARIDPCMImage(ARIDPCMBusy0(1, 1, 1, 1), "abcd", "0.75", 1024),
         0, "Block too large to be decoded"},
        {"truncated", ARIDPCMImage(ARIDPCMBusy0(1, 1, 1, 1), "\x01", "0.75"), 1,
         "Input buffer too small"},
    };
    for (const auto &c : aoCases)
    {
        auto poBad = std::make_unique<Opened>();
        poBad->psFile = OpenBytes("aridbad.ntf", c.osFile);
        ASSERT_NE(poBad->psFile, nullptr) << c.pszLabel;
        poBad->psImage = NITFImageAccess(poBad->psFile, 0);
        ASSERT_NE(poBad->psImage, nullptr) << c.pszLabel;
        ReportCatcher oCatcher(DebugReports::Drop);
        std::vector<unsigned char> abyOut(8 * 1024);
        EXPECT_EQ(
            NITFReadImageBlock(poBad->psImage, c.nBlock, 0, 1, abyOut.data()),
            NITF_BLOCK_FAILED)
            << c.pszLabel;
        EXPECT_TRUE(oCatcher.Has(c.pszMessage)) << c.pszLabel;
    }
}

/* Raw strip 0 and decoded strip 0 of a TIFF file. */
bool TIFFStrips(const std::string &osPath, std::string *posRaw,
                std::string *posDecoded)
{
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "rb");
    if (fp == nullptr)
        return false;
    TIFF *hTIFF = VUQ_TIFFOpen(osPath.c_str(), "r", fp);
    bool bOK = hTIFF != nullptr;
    if (bOK && posRaw)
    {
        std::vector<char> ab(100000);
        const tmsize_t n = TIFFReadRawStrip(hTIFF, 0, ab.data(), ab.size());
        bOK = n > 0;
        if (bOK)
            posRaw->assign(ab.data(), static_cast<size_t>(n));
    }
    if (bOK && posDecoded)
    {
        std::vector<char> ab(TIFFStripSize(hTIFF));
        const tmsize_t n = TIFFReadEncodedStrip(hTIFF, 0, ab.data(), ab.size());
        bOK = n > 0;
        if (bOK)
            posDecoded->assign(ab.data(), static_cast<size_t>(n));
    }
    if (hTIFF)
        TIFFClose(hTIFF);
    VUQFCloseL(fp);
    return bOK;
}

TEST(NITFBilevel, G3FromTiffcp)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy tifffile");
    if (system("tiffcp -h > /dev/null 2>&1") == 127 ||
        access("/usr/bin/tiffcp", X_OK) != 0)
        GTEST_SKIP() << "tiffcp is missing";
    voxatest::ScratchDir oDir("nitf_bilevel");
    ASSERT_FALSE(oDir.Dir().empty());
    const std::string osIn = oDir.Path("in.tif");
    // Every row starts with a white pixel: this libtiff's one-dimensional
    // encoder writes rows that start with a black one in a form that its
    // own decoder refuses.
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(
        "import numpy as np, tifffile\n"
        "a = np.zeros((16, 64), dtype=bool)\n"
        "for y in range(16):\n"
        "    for x in range(64):\n"
        "        a[y, x] = ((x // (y + 1)) % 2 == 1) ^ (x > 40 and y > 8)\n"
        "tifffile.imwrite('" +
            osIn + "', a, photometric='minisblack')\n",
        osOut))
        << osOut;
    std::string osExpected;
    ASSERT_TRUE(TIFFStrips(osIn, nullptr, &osExpected));
    ASSERT_EQ(osExpected.size(), 16u * 8);
    for (const char *pszMode : {"g3", "g3:2d"})
    {
        const std::string osG3 =
            oDir.Path(std::string(pszMode) == "g3" ? "g3.tif" : "g32d.tif");
        const std::string osCmd =
            std::string("tiffcp -c ") + pszMode + " -r 16 " + osIn + " " + osG3;
        ASSERT_EQ(system(osCmd.c_str()), 0) << osCmd;
        std::string osRaw;
        ASSERT_TRUE(TIFFStrips(osG3, &osRaw, nullptr));
        Image img;
        img.nRows = 16;
        img.nCols = 64;
        img.nNBPP = 1;
        img.nABPP = 1;
        img.osIC = "C1";
        img.osCOMRAT = std::string(pszMode) == "g3" ? "1D  " : "2DS ";
        img.osData = osRaw;
        File f;
        f.aoSegments.push_back(ImageSegment(img));
        auto po = std::make_unique<Opened>();
        po->psFile = OpenBytes("bilevel.ntf", FileBytes(f));
        ASSERT_NE(po->psFile, nullptr);
        po->psImage = NITFImageAccess(po->psFile, 0);
        ASSERT_NE(po->psImage, nullptr);
        std::vector<char> ab(16 * 8);
        ASSERT_EQ(NITFReadImageBlock(po->psImage, 0, 0, 1, ab.data()),
                  NITF_BLOCK_READ)
            << pszMode;
        EXPECT_EQ(std::string(ab.data(), ab.size()), osExpected) << pszMode;
    }
}

} // namespace
