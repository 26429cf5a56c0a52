// Image subheaders, block layout and block and line I/O of every storage
// mode and sample size, lookup tables, masked images and in-place updates.
#include "nitf_test_writer.h"
#include "../../common/report_catcher.h"

#include <gtest/gtest.h>

#include "qox_string.h"

#include <cstring>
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

std::unique_ptr<Opened> OpenImage(const Image &img, bool bUpdate = false,
                                  const char *pszName = "img.ntf")
{
    File f;
    f.osVersion = img.osVersion;
    f.aoSegments.push_back(ImageSegment(img));
    auto po = std::make_unique<Opened>();
    po->psFile = OpenBytes(pszName, FileBytes(f), bUpdate);
    if (po->psFile)
        po->psImage = NITFImageAccess(po->psFile, 0);
    return po;
}

std::string Meta(NITFImageRecord *psImage, const char *pszKey)
{
    const char *psz = QSLFetchNameValue(psImage->papszMetadata, pszKey);
    return psz ? psz : "(null)";
}

/* Byte i of band b of a test pattern. */
unsigned char Pat(int b, int i)
{
    return static_cast<unsigned char>(b * 64 + i);
}

TEST(NITFImage, SubheaderItemsAndRecord)
{
    Image img;
    img.nRows = 3;
    img.nCols = 5;
    img.aosComments = {"first comment", "caf\xe9"};
    img.osUDID = TRE("UTRE01", "abc");
    img.osIXSHD = TRE("XTRE01", "defg");
    img.osData = std::string(15, 'x');
    auto po = OpenImage(img);
    NITFImageRecord *psImage = po->psImage;
    ASSERT_NE(psImage, nullptr);
    EXPECT_EQ(NITFImageAccess(po->psFile, 0), psImage);
    EXPECT_EQ(NITFImageAccess(po->psFile, 1), nullptr);
    EXPECT_EQ(Meta(psImage, "NITF_IID1"), "TEST");
    EXPECT_EQ(Meta(psImage, "NITF_IID2"), "image title");
    EXPECT_EQ(Meta(psImage, "NITF_ISORCE"), "source");
    EXPECT_EQ(Meta(psImage, "NITF_PVTYPE"), "INT");
    EXPECT_EQ(Meta(psImage, "NITF_IREP"), "MONO");
    EXPECT_EQ(Meta(psImage, "NITF_ABPP"), "08");
    EXPECT_EQ(Meta(psImage, "NITF_IGEOLO"), "(null)");
    EXPECT_EQ(psImage->nRows, 3);
    EXPECT_EQ(psImage->nCols, 5);
    EXPECT_EQ(psImage->nBlockWidth, 5);
    EXPECT_EQ(psImage->nBlockHeight, 3);
    EXPECT_STREQ(psImage->szIC, "NC");
    EXPECT_STREQ(psImage->szIREP, "MONO");
    EXPECT_STREQ(psImage->pasBandInfo[0].szIREPBAND, "M");
    EXPECT_STREQ(psImage->szIMAG, "1.0 ");
    EXPECT_EQ(std::string(psImage->pszComments).substr(0, 13), "first comment");
    EXPECT_NE(std::string(psImage->pszComments).find("caf\xc3\xa9"),
              std::string::npos);
    ASSERT_EQ(psImage->nTREBytes, 14 + 15);
    EXPECT_NE(
        NITFFindTRE(psImage->pachTRE, psImage->nTREBytes, "XTRE01", nullptr),
        nullptr);
}

TEST(NITFImage, HeaderChecks)
{
    struct Case
    {
        const char *pszLabel;
        std::string osSubheader;
        const char *pszMessage;
    };
    Image base;
    base.osData = std::string(16, 'x');
    const std::string osFull = ImageSubheader(base);
    Image xb0 = base;
    xb0.bXBANDS = true;
    xb0.aoBands.clear();
    Image huge = base;
    huge.nBPR = 9999;
    huge.nBPC = 9999;
    huge.nPPBH = 9999;
    huge.nPPBV = 9999;
    const std::vector<Case> aoCases = {
        {"370", osFull.substr(0, 370), "Image header too small"},
        {"icords", osFull.substr(0, 371), "(called from line 247)"},
        {"nicom", osFull.substr(0, 372), "(called from line 358)"},
        {"bands", osFull.substr(0, 375), "(called from line 392)"},
        {"band", osFull.substr(0, 380), "(called from line 429)"},
        {"xbands0", ImageSubheader(xb0), "Invalid band number"},
        {"huge", ImageSubheader(huge),
         "Invalid values for block dimension/number"},
    };
    for (const auto &c : aoCases)
    {
        File f;
        f.aoSegments.push_back({"IM", c.osSubheader, base.osData});
        NITFFileHandle *psFile = OpenBytes("hdr.ntf", FileBytes(f));
        ASSERT_NE(psFile, nullptr) << c.pszLabel;
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_EQ(NITFImageAccess(psFile, 0), nullptr) << c.pszLabel;
        EXPECT_EQ(psFile->pasSegmentInfo[0].hAccess, nullptr) << c.pszLabel;
        EXPECT_TRUE(oCatcher.Has(c.pszMessage))
            << c.pszLabel << ": "
            << (oCatcher.m_aosMsg.empty() ? "" : oCatcher.m_aosMsg[0]);
        NITFClose(psFile);
    }
}

TEST(NITFImage, GeometryDefaults)
{
    {
        Image img;
        img.bXBANDS = true;
        img.aoBands.assign(4, Band());
        img.nPPBH = 0; // one block per row: the column count
        img.nCols = 6;
        img.osData = std::string(4 * 6 * 4, 'x');
        auto po = OpenImage(img);
        ASSERT_NE(po->psImage, nullptr);
        EXPECT_EQ(po->psImage->nBands, 4);
        EXPECT_EQ(po->psImage->nBlockWidth, 6);
    }
    {
        // No block fields at all: one block of the whole image.
        Image img;
        img.bNoBlockFields = true;
        img.nABPP = 8;
        auto po = OpenImage(img);
        ASSERT_NE(po->psImage, nullptr);
        EXPECT_EQ(po->psImage->nBlocksPerRow, 1);
        EXPECT_EQ(po->psImage->nBlockWidth, 4);
        EXPECT_EQ(po->psImage->nBitsPerSample, 8);
        EXPECT_EQ(po->psImage->chIMODE, 'B');
    }
    {
        // NITF 2.1 ISCTLN ending in 999998 does not shift the fields.
        Image img;
        std::string os = ImageSubheader(img);
        os.replace(284, 6, "999998");
        File f;
        f.aoSegments.push_back({"IM", os, std::string(16, 'x')});
        NITFFileHandle *psFile = OpenBytes("isctln.ntf", FileBytes(f));
        NITFImageRecord *psImage = NITFImageAccess(psFile, 0);
        ASSERT_NE(psImage, nullptr);
        EXPECT_EQ(psImage->nRows, 4);
        NITFClose(psFile);
    }
    {
        // NITF 2.0 with the downgrade event: fields 40 bytes later.
        Image img;
        img.osVersion = "NITF02.00";
        img.osISDWNG = "999998";
        img.nRows = 2;
        img.nCols = 3;
        img.chICORDS = 'N';
        img.osData = std::string(6, 'x');
        auto po = OpenImage(img);
        ASSERT_NE(po->psImage, nullptr);
        EXPECT_EQ(po->psImage->nRows, 2);
        EXPECT_EQ(po->psImage->nCols, 3);
        EXPECT_EQ(po->psImage->chICORDS, ' ');
        EXPECT_FALSE(po->psImage->bHaveIGEOLO);
        EXPECT_EQ(Meta(po->psImage, "NITF_ISDEVT"), "downgrade event");
        EXPECT_EQ(Meta(po->psImage, "NITF_ITITLE"), "image title");
    }
}

TEST(NITFImage, Version1x)
{
    // NITF 1.x: no items from the fixed part, ICORDS at 411, the size from
    // the blocks.
    Image img;
    img.osVersion = "NITF02.00"; // same subheader layout, shifted by 40
    img.osISDWNG = "999998";
    img.nRows = 0;
    img.nCols = 0;
    img.nBPR = 2;
    img.nPPBH = 3;
    img.nPPBV = 2;
    img.chICORDS = 'N';
    img.osData = std::string(12, 'x');
    File f;
    f.osVersion = "NITF01.10";
    f.osFSDWNG = "999998";
    f.aoSegments.push_back(ImageSegment(img));
    NITFFileHandle *psFile = OpenBytes("v1.ntf", FileBytes(f));
    ASSERT_NE(psFile, nullptr);
    EXPECT_EQ(QSLFetchNameValue(psFile->papszMetadata, "NITF_FTITLE"), nullptr);
    NITFImageRecord *psImage = NITFImageAccess(psFile, 0);
    ASSERT_NE(psImage, nullptr);
    EXPECT_EQ(psImage->nCols, 6);
    EXPECT_EQ(psImage->nRows, 2);
    EXPECT_EQ(psImage->chICORDS, ' ');
    EXPECT_EQ(psImage->nTREBytes, 0);
    EXPECT_EQ(QSLFetchNameValue(psImage->papszMetadata, "NITF_IID1"), nullptr);
    char ab[6];
    EXPECT_EQ(NITFReadImageBlock(psImage, 1, 0, 1, ab), NITF_BLOCK_READ);
    NITFClose(psFile);
}

/* Image of 2 x 2 blocks of 3 x 2 pixels (6 x 4 pixels), 2 bands, laid out
 * in each mode; block (x, y) of band b holds Pat(b, k) at pixel k. */
std::string LayoutData(char chMode, int nBands, int nWordSize, int nBW, int nBH,
                       int nBPR, int nBPC)
{
    const int nPix = nBW * nBH;
    std::string os;
    auto sample = [&](int blk, int b, int k)
    {
        // Big-endian sample whose low byte is the pattern.
        std::string s(nWordSize, '\0');
        s[nWordSize - 1] = static_cast<char>(Pat(b, k) + blk);
        if (nWordSize > 1)
            s[0] = static_cast<char>(blk + 1);
        return s;
    };
    const int nBlocks = nBPR * nBPC;
    if (chMode == 'S')
    {
        for (int b = 0; b < nBands; b++)
            for (int blk = 0; blk < nBlocks; blk++)
                for (int k = 0; k < nPix; k++)
                    os += sample(blk, b, k);
        return os;
    }
    for (int blk = 0; blk < nBlocks; blk++)
    {
        if (chMode == 'B')
        {
            for (int b = 0; b < nBands; b++)
                for (int k = 0; k < nPix; k++)
                    os += sample(blk, b, k);
        }
        else if (chMode == 'P')
        {
            for (int k = 0; k < nPix; k++)
                for (int b = 0; b < nBands; b++)
                    os += sample(blk, b, k);
        }
        else
        {
            for (int y = 0; y < nBH; y++)
                for (int b = 0; b < nBands; b++)
                    for (int x = 0; x < nBW; x++)
                        os += sample(blk, b, y * nBW + x);
        }
    }
    return os;
}

TEST(NITFImage, StorageModes)
{
    for (char chMode : {'B', 'P', 'R', 'S'})
    {
        for (int nBits : {8, 16})
        {
            const int w = nBits / 8;
            Image img;
            img.nRows = 4;
            img.nCols = 6;
            img.nBPR = 2;
            img.nBPC = 2;
            img.chIMODE = chMode;
            img.nNBPP = nBits;
            img.nABPP = nBits;
            img.osIREP = "MULTI";
            img.aoBands.assign(2, Band());
            img.osData = LayoutData(chMode, 2, w, 3, 2, 2, 2);
            auto po = OpenImage(img);
            NITFImageRecord *psImage = po->psImage;
            ASSERT_NE(psImage, nullptr);
            for (int b = 1; b <= 2; b++)
                for (int by = 0; by < 2; by++)
                    for (int bx = 0; bx < 2; bx++)
                    {
                        std::vector<unsigned char> abyBuf(6 * w, 0xEE);
                        ASSERT_EQ(NITFReadImageBlock(psImage, bx, by, b,
                                                     abyBuf.data()),
                                  NITF_BLOCK_READ);
                        const int blk = bx + by * 2;
                        for (int k = 0; k < 6; k++)
                        {
                            unsigned v;
                            if (w == 1)
                                v = abyBuf[k];
                            else
                            {
                                uint16_t n;
                                memcpy(&n, abyBuf.data() + 2 * k, 2);
                                v = n;
                            }
                            const unsigned nLow = (Pat(b - 1, k) + blk) & 0xFF;
                            const unsigned nExpected =
                                w == 1 ? nLow : ((blk + 1) << 8) | nLow;
                            EXPECT_EQ(v, nExpected)
                                << chMode << nBits << " band " << b << " block "
                                << blk << " k " << k;
                        }
                    }
            EXPECT_EQ(NITFReadImageBlock(psImage, 0, 0, 0, nullptr),
                      NITF_BLOCK_FAILED);
        }
    }
}

TEST(NITFImage, SampleForms)
{
    struct Case
    {
        const char *pszLabel;
        int nBits;
        const char *pszPVTYPE;
        std::string osFile;     // 2 x 2 pixels as stored
        std::string osExpected; // as delivered (host order here is LE)
    };
    const std::vector<Case> aoCases = {
        {"SI16", 16, "SI", std::string("\x01\x02\xff\xfe\x00\x01\x80\x00", 8),
         std::string("\x02\x01\xfe\xff\x01\x00\x00\x80", 8)},
        {"R32", 32, "R",
         BE32(0x3F800000) + BE32(0x40000000) + BE32(0) + BE32(0xBF800000),
         std::string("\x00\x00\x80\x3f\x00\x00\x00\x40\x00\x00\x00\x00"
                     "\x00\x00\x80\xbf",
                     16)},
        {"C64", 64, "C",
         BE32(1) + BE32(2) + BE32(3) + BE32(4) + BE32(5) + BE32(6) + BE32(7) +
             BE32(8),
         std::string("\x01\0\0\0\x02\0\0\0\x03\0\0\0\x04\0\0\0\x05\0\0\0"
                     "\x06\0\0\0\x07\0\0\0\x08\0\0\0",
                     32)},
    };
    for (const auto &c : aoCases)
    {
        Image img;
        img.nRows = 2;
        img.nCols = 2;
        img.nNBPP = c.nBits;
        img.nABPP = c.nBits;
        img.osPVTYPE = c.pszPVTYPE;
        img.osData = c.osFile;
        auto po = OpenImage(img);
        ASSERT_NE(po->psImage, nullptr) << c.pszLabel;
        EXPECT_EQ(po->psImage->nWordSize, c.nBits / 8);
        std::vector<char> ach(c.osExpected.size());
        ASSERT_EQ(NITFReadImageBlock(po->psImage, 0, 0, 1, ach.data()),
                  NITF_BLOCK_READ);
        EXPECT_EQ(std::string(ach.data(), ach.size()), c.osExpected)
            << c.pszLabel;
        // Lines deliver the same samples.
        ASSERT_EQ(NITFReadImageLine(po->psImage, 1, 1, ach.data()),
                  NITF_BLOCK_READ);
        EXPECT_EQ(std::string(ach.data(), ach.size() / 2),
                  c.osExpected.substr(c.osExpected.size() / 2))
            << c.pszLabel;
    }
}

TEST(NITFImage, PartialByteSamples)
{
    {
        // 3-bit samples, 5 x 3: (5 * 3 * 3 + 7) / 8 = 6 bytes, as stored.
        Image img;
        img.nRows = 3;
        img.nCols = 5;
        img.nNBPP = 3;
        img.nABPP = 3;
        img.osData = "\x12\x34\x56\x78\x9a\xbc";
        auto po = OpenImage(img);
        ASSERT_NE(po->psImage, nullptr);
        unsigned char ab[16];
        memset(ab, 0xEE, sizeof(ab));
        ASSERT_EQ(NITFReadImageBlock(po->psImage, 0, 0, 1, ab),
                  NITF_BLOCK_READ);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(ab), 7),
                  std::string("\x12\x34\x56\x78\x9a\xbc\xee", 7));
    }
    {
        // 1-bit, 2 bands, one block per band packed back to back.
        Image img;
        img.nRows = 3;
        img.nCols = 4;
        img.nNBPP = 1;
        img.nABPP = 1;
        img.aoBands.assign(2, Band());
        img.osData = std::string("\xAB\xC0\x12\x30", 4);
        auto po = OpenImage(img);
        ASSERT_NE(po->psImage, nullptr);
        unsigned char ab[2];
        ASSERT_EQ(NITFReadImageBlock(po->psImage, 0, 0, 2, ab),
                  NITF_BLOCK_READ);
        EXPECT_EQ(ab[0], 0x12);
        EXPECT_EQ(ab[1], 0x30);
    }
    {
        // Partial-byte samples interleaved by pixel are not readable.
        Image img;
        img.nNBPP = 4;
        img.nABPP = 4;
        img.chIMODE = 'P';
        img.aoBands.assign(2, Band());
        img.osData = std::string(16, 'x');
        auto po = OpenImage(img);
        ASSERT_NE(po->psImage, nullptr);
        ReportCatcher oCatcher(DebugReports::Drop);
        unsigned char ab[16];
        EXPECT_EQ(NITFReadImageBlock(po->psImage, 0, 0, 1, ab),
                  NITF_BLOCK_FAILED);
        EXPECT_TRUE(oCatcher.Has("ABPP=4 and IMODE=P not supported"));
    }
}

TEST(NITFImage, LookupTables)
{
    std::string osRamp(256, '\0');
    for (int i = 0; i < 256; i++)
        osRamp[i] = static_cast<char>(i);
    {
        // Three tables of 300 declared entries: truncated to 256.
        Image img;
        img.osIREP = "RGB/LUT";
        img.aoBands[0].osIREPBAND = "LU";
        img.aoBands[0].nNELUT = 300;
        img.aoBands[0].aosLUTs = {std::string(300, 'R'), std::string(300, 'G'),
                                  std::string(300, 'B')};
        img.osData = std::string(16, 'x');
        // The subheader holds 900 table bytes, of which 768 are read; the
        // fields after them must still be found, so cut the tables down.
        std::string osSub = ImageSubheader(img);
        const size_t nLUTStart = osSub.find("00300") + 5;
        osSub.erase(nLUTStart + 768, 900 - 768);
        File f;
        f.aoSegments.push_back({"IM", osSub, img.osData});
        NITFFileHandle *psFile = OpenBytes("lut300.ntf", FileBytes(f));
        ReportCatcher oCatcher(DebugReports::Drop);
        NITFImageRecord *psImage = NITFImageAccess(psFile, 0);
        ASSERT_NE(psImage, nullptr);
        EXPECT_TRUE(oCatcher.Has("LUT for band 1 is corrupted"));
        const NITFBandRecord &b = psImage->pasBandInfo[0];
        EXPECT_EQ(b.nSignificantLUTEntries, 256);
        EXPECT_EQ(b.pabyLUT[0], 'R');
        EXPECT_EQ(b.pabyLUT[256], 'R'); // the tables run on in the file
        EXPECT_EQ(b.pabyLUT[512], 'G');
        EXPECT_EQ(b.pabyLUT[767], 'B');
        EXPECT_EQ(psImage->nBlockWidth, 4);
        NITFClose(psFile);
    }
    {
        // Two tables that are not a grey ramp: the first in all colours.
        Image img;
        img.osIREP = "RGB/LUT";
        img.aoBands[0].osIREPBAND = "LU";
        img.aoBands[0].aosLUTs = {std::string(4, 'a'), std::string(4, 'b')};
        img.osData = std::string(16, 'x');
        auto po = OpenImage(img);
        ASSERT_NE(po->psImage, nullptr);
        const unsigned char *pab = po->psImage->pasBandInfo[0].pabyLUT;
        EXPECT_EQ(pab[1], 'a');
        EXPECT_EQ(pab[257], 'a');
        EXPECT_EQ(pab[513], 'a');
        EXPECT_EQ(po->psImage->nBitsPerSample, 8);
    }
    {
        // A 16-bit grey ramp of two tables, squeezed; entry 255 is kept.
        Image img;
        img.osIREP = "MONO";
        img.aoBands[0].osIREPBAND = "M";
        std::string osLow(256, '\0');
        std::string osHigh(256, '\0');
        for (int k = 0; k < 256; k++)
        {
            const int v = k * 257;
            osLow[k] = static_cast<char>(v & 0xFF);
            osHigh[k] = static_cast<char>(v >> 8);
        }
        osLow[10] = 1; // v = 10 * 256 + 1: ceil(2561 / 257) = 10
        osHigh[10] = 10;
        img.aoBands[0].aosLUTs = {osLow, osHigh};
        img.osData = std::string(16, 'x');
        auto po = OpenImage(img);
        ASSERT_NE(po->psImage, nullptr);
        const unsigned char *pab = po->psImage->pasBandInfo[0].pabyLUT;
        EXPECT_EQ(pab[10], 10);
        EXPECT_EQ(pab[266], 10);
        EXPECT_EQ(pab[522], 10);
        EXPECT_EQ(pab[100], 100);
        EXPECT_EQ(pab[255], 0xFF);
        EXPECT_EQ(pab[511], 0xFF);
        EXPECT_EQ(pab[767], 0);
    }
}

TEST(NITFImage, PadPixelOfPalettes)
{
    for (int nEntries : {217, 200})
    {
        Image img;
        img.osIREP = "RGB/LUT";
        img.aoBands[0].osIREPBAND = "LU";
        std::string os(nEntries, '\x10');
        if (nEntries == 217)
            os[216] = 0;
        img.aoBands[0].aosLUTs = {os, os, os};
        img.osData = std::string(16, 'x');
        auto po = OpenImage(img);
        ASSERT_NE(po->psImage, nullptr);
        const NITFBandRecord &b = po->psImage->pasBandInfo[0];
        EXPECT_TRUE(po->psImage->bNoDataSet);
        EXPECT_EQ(po->psImage->nNoDataValue, nEntries == 217 ? 216 : 200);
        EXPECT_EQ(b.nSignificantLUTEntries, nEntries);
        EXPECT_EQ(b.pabyLUT[200], nEntries == 217 ? 0x10 : 0);
    }
}

TEST(NITFImage, MaskedImages)
{
    // 2 x 1 blocks of 2 x 2 pixels, one band; block 1 absent; transparent
    // pixel code 7.
    const std::string osMaskHeader =
        BE32(10 + 1 + 8) + BE16(4) + BE16(0) + BE16(8) + "\x07";
    const std::string osData =
        osMaskHeader + BE32(0) + BE32(0xFFFFFFFF) + "ABCD";
    Image img;
    img.nRows = 2;
    img.nCols = 4;
    img.nBPR = 2;
    img.osIC = "NM";
    img.osData = osData;
    auto po = OpenImage(img);
    NITFImageRecord *psImage = po->psImage;
    ASSERT_NE(psImage, nullptr);
    EXPECT_TRUE(psImage->bNoDataSet);
    EXPECT_EQ(psImage->nNoDataValue, 7);
    char ab[4] = {'z', 'z', 'z', 'z'};
    EXPECT_EQ(NITFReadImageBlock(psImage, 1, 0, 1, ab), NITF_BLOCK_ABSENT);
    EXPECT_EQ(std::string(ab, 4), "zzzz");
    EXPECT_EQ(NITFReadImageBlock(psImage, 0, 0, 1, ab), NITF_BLOCK_READ);
    EXPECT_EQ(std::string(ab, 4), "ABCD");
    EXPECT_EQ(psImage->panBlockStart[1], NITF_ABSENT_BLOCK);

    // Without the block mask (BMRLNTH 0) NM keeps the plain layout after
    // IMDATOFF.
    Image img2 = img;
    img2.osData = BE32(10) + BE16(0) + BE16(0) + BE16(0) + "ABCDEFGH";
    auto po2 = OpenImage(img2, false, "nm2.ntf");
    ASSERT_NE(po2->psImage, nullptr);
    EXPECT_EQ(NITFReadImageBlock(po2->psImage, 1, 0, 1, ab), NITF_BLOCK_READ);
    EXPECT_EQ(std::string(ab, 4), "EFGH");
}

TEST(NITFImage, MaskedVQBlockStarts)
{
    // Masked VQ tiles must start on 6144-byte boundaries; a misaligned
    // offset makes the table be read again one byte further on.
    struct Case
    {
        uint32_t nSecond;
        int nWarnings;
    };
    const Case aoCases[] = {{6144, 0}, {6145, 2}};
    for (const auto &c : aoCases)
    {
        Image img;
        img.nRows = 256;
        img.nCols = 512;
        img.nBPR = 2;
        img.osIC = "M4";
        img.osCOMRAT = "0.75";
        img.osData = BE32(18) + BE16(4) + BE16(0) + BE16(0) + BE32(0) +
                     BE32(c.nSecond) + std::string(2 * 6144, 'v');
        File f;
        f.aoSegments.push_back(ImageSegment(img));
        NITFFileHandle *psFile = OpenBytes("m4.ntf", FileBytes(f));
        ASSERT_NE(psFile, nullptr);
        ReportCatcher oCatcher(DebugReports::Drop);
        NITFImageRecord *psImage = NITFImageAccess(psFile, 0);
        ASSERT_NE(psImage, nullptr);
        EXPECT_EQ(oCatcher.Count("Block start for block"), c.nWarnings);
        if (c.nWarnings == 0)
        {
            const uint64_t D = psFile->pasSegmentInfo[0].nSegmentStart;
            EXPECT_EQ(psImage->panBlockStart[1], D + 18 + 6144);
        }
        else
        {
            EXPECT_TRUE(oCatcher.Has("Retrying with one extra byte shift"));
            EXPECT_TRUE(oCatcher.Has("is still wrong"));
        }
        // Without VQ tables the tiles cannot be decoded.
        std::vector<unsigned char> aby(256 * 256);
        EXPECT_EQ(NITFReadImageBlock(psImage, 0, 0, 1, aby.data()),
                  NITF_BLOCK_FAILED);
        EXPECT_TRUE(oCatcher.Has("File lacks VQ LUTs"));
        NITFClose(psFile);
    }
}

TEST(NITFImage, LineAccessErrors)
{
    struct Case
    {
        int nBPR;
        const char *pszIC;
        const char *pszMessage;
    };
    const Case aoCases[] = {
        {2, "NC", "Scanline access not supported on tiled NITF files."},
        {1, "C3", "Scanline access not supported on compressed NITF files."}};
    for (const auto &c : aoCases)
    {
        Image img;
        img.nBPR = c.nBPR;
        img.nPPBH = 4 / c.nBPR;
        img.osIC = c.pszIC;
        img.osCOMRAT = "00.0";
        img.osData = std::string(16, 'x');
        auto po = OpenImage(img);
        ASSERT_NE(po->psImage, nullptr);
        ReportCatcher oCatcher(DebugReports::Drop);
        char ab[16];
        EXPECT_EQ(NITFReadImageLine(po->psImage, 0, 1, ab), NITF_BLOCK_FAILED);
        EXPECT_EQ(NITFWriteImageLine(po->psImage, 0, 1, ab), NITF_BLOCK_FAILED);
        EXPECT_EQ(oCatcher.Count(c.pszMessage), 2);
        if (c.pszIC[0] == 'C')
        {
            EXPECT_EQ(NITFReadImageBlock(po->psImage, 0, 0, 1, ab),
                      NITF_BLOCK_FAILED);
            EXPECT_TRUE(oCatcher.Has(
                "Unsupported imagery compression format C3 in NITF library."));
        }
    }
}

TEST(NITFImage, WriteBlocksLinesAndLUT)
{
    Image img;
    img.nRows = 2;
    img.nCols = 2;
    img.nNBPP = 16;
    img.nABPP = 16;
    img.osIREP = "MONO";
    img.aoBands[0].aosLUTs = {std::string(4, 'q')};
    img.osData = std::string(8, '\0');
    auto po = OpenImage(img, true, "write.ntf");
    NITFImageRecord *psImage = po->psImage;
    ASSERT_NE(psImage, nullptr);
    uint16_t an[4] = {0x0102, 0x0304, 0x0506, 0x0708};
    ASSERT_EQ(NITFWriteImageBlock(psImage, 0, 0, 1, an), NITF_BLOCK_READ);
    EXPECT_EQ(an[0], 0x0102); // swapped back
    uint16_t anLine[2] = {0xAABB, 0xCCDD};
    ASSERT_EQ(NITFWriteImageLine(psImage, 1, 1, anLine), NITF_BLOCK_READ);
    EXPECT_EQ(anLine[1], 0xCCDD);
    uint16_t anRead[4] = {};
    ASSERT_EQ(NITFReadImageBlock(psImage, 0, 0, 1, anRead), NITF_BLOCK_READ);
    EXPECT_EQ(anRead[0], 0x0102);
    EXPECT_EQ(anRead[1], 0x0304);
    EXPECT_EQ(anRead[2], 0xAABB);
    EXPECT_EQ(anRead[3], 0xCCDD);

    unsigned char abyLUT[768];
    for (int i = 0; i < 768; i++)
        abyLUT[i] = static_cast<unsigned char>(i / 256 + '1');
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_FALSE(NITFWriteLUT(psImage, 1, 10, abyLUT));
        EXPECT_TRUE(oCatcher.Has(
            "Unable to write all 10 LUT entries, only able to write 4."));
    }
    EXPECT_TRUE(NITFWriteLUT(psImage, 1, 4, abyLUT));
    EXPECT_FALSE(NITFWriteLUT(psImage, 2, 4, abyLUT));
    // Tables of a single-table band sit back to back from its LUT offset.
    const NITFBandRecord &b = psImage->pasBandInfo[0];
    char achBack[4];
    VUQFSeekL(po->psFile->fp, static_cast<uint32_t>(b.nLUTLocation), SEEK_SET);
    VUQFReadL(achBack, 1, 4, po->psFile->fp);
    EXPECT_EQ(std::string(achBack, 4), "1111");

    // Pixel-interleaved multi-band blocks are not writable.
    Image pimg;
    pimg.chIMODE = 'P';
    pimg.aoBands.assign(3, Band());
    pimg.osData = std::string(48, 'x');
    auto poP = OpenImage(pimg, true, "writep.ntf");
    ASSERT_NE(poP->psImage, nullptr);
    ReportCatcher oCatcher(DebugReports::Drop);
    unsigned char ab[16] = {};
    EXPECT_EQ(NITFWriteImageBlock(poP->psImage, 0, 0, 1, ab),
              NITF_BLOCK_FAILED);
    EXPECT_TRUE(oCatcher.Has("Mapped, interleaved and compressed"));
    // Lines of a pixel-interleaved image are merged into what is there.
    oCatcher.m_aosMsg.clear();
    unsigned char abyLine[4] = {1, 2, 3, 4};
    EXPECT_EQ(NITFWriteImageLine(poP->psImage, 0, 2, abyLine), NITF_BLOCK_READ);
    unsigned char abyBlock[16];
    ASSERT_EQ(NITFReadImageBlock(poP->psImage, 0, 0, 2, abyBlock),
              NITF_BLOCK_READ);
    EXPECT_EQ(abyBlock[3], 4);
    ASSERT_EQ(NITFReadImageBlock(poP->psImage, 0, 0, 1, abyBlock),
              NITF_BLOCK_READ);
    EXPECT_EQ(abyBlock[0], 'x');
}

TEST(NITFImage, FieldOffsets)
{
    Image img;
    img.aoBands.assign(12, Band());
    img.aosComments = {"c1", "c2"};
    img.osData = std::string(12 * 16, 'x');
    auto po = OpenImage(img);
    NITFImageRecord *psImage = po->psImage;
    ASSERT_NE(psImage, nullptr);
    const uint64_t h = po->psFile->pasSegmentInfo[0].nSegmentHeaderStart;
    EXPECT_EQ(NITFIHFieldOffset(psImage, "IM"), h);
    EXPECT_EQ(NITFIHFieldOffset(psImage, "icords"), h + 371);
    EXPECT_EQ(NITFIHFieldOffset(psImage, "IGEOLO"), 0u);
    EXPECT_EQ(NITFIHFieldOffset(psImage, "IREPBAND"),
              h + 372 + 1 + 80 * 2 + 2 + 6);
    EXPECT_EQ(NITFIHFieldOffset(psImage, "XBANDS"), h + 372 + 1 + 160 + 2 + 1);
    EXPECT_EQ(NITFIHFieldOffset(psImage, "NOSUCH"), 0u);

    Image img20;
    img20.osVersion = "NITF02.00";
    img20.osData = std::string(16, 'x');
    auto po20 = OpenImage(img20, false, "fo20.ntf");
    ASSERT_NE(po20->psImage, nullptr);
    ReportCatcher oCatcher(DebugReports::Drop);
    EXPECT_EQ(NITFIHFieldOffset(po20->psImage, "IM"), 0u);
    EXPECT_TRUE(oCatcher.Has("only works with NITF 2.1 images"));
}

} // namespace
