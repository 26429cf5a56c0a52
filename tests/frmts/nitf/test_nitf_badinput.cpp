// Bad input: truncated and bit-flipped files built from every form the
// other tests make, lengths that do not add up, TREs running past their
// area and huge block counts give errors, never a crash. With
// VOXA_NITF_WRITE_SEEDS=<dir> the fixtures are also written there as fuzz
// seeds.
#include "nitf_test_frames.h"
#include "../../common/report_catcher.h"

#include <gtest/gtest.h>

#include "qox_conv.h"
#include "qox_minixml.h"
#include "qox_string.h"

#include <cstdlib>
#include <vector>

using namespace nitftest;
using voxatest::DebugReports;
using voxatest::ReportCatcher;

namespace
{

struct Fixture
{
    const char *pszName;
    std::string osBytes;
};

std::vector<Fixture> Fixtures()
{
    std::vector<Fixture> ao;
    {
        File f;
        f.osUDHD = TRE("STDIDC", std::string(89, '1'));
        Image img;
        img.aoBands.assign(3, Band());
        img.chIMODE = 'P';
        img.nBPR = 2;
        img.nPPBH = 2;
        img.chICORDS = 'G';
        img.osIGEOLO =
            "321500N1234500W321500N1234400W321400N1234400W321400N1234500W";
        img.osUDID = TRE("BLOCKA", std::string(123, '0')) +
                     TRE("ICHIPB", std::string(224, '0'));
        img.osData = std::string(48, 'p');
        f.aoSegments.push_back(ImageSegment(img));
        f.aoSegments.push_back({"GR", GraphicSubheader(2, 1, 3, 4), "CGM"});
        f.aoSegments.push_back({"TX", std::string(285, 'T'), "text"});
        f.aoSegments.push_back({"DE", DESSubheader("TRE_OVERFLOW", "", true),
                                TRE("ABCDEF", "xyz") + TRE("GHIJKL", "")});
        ao.push_back({"interleaved_tres.ntf", FileBytes(f)});
    }
    {
        File f;
        f.osVersion = "NITF02.00";
        f.osFSDWNG = "999998";
        Image img;
        img.osVersion = "NITF02.00";
        img.osISDWNG = "999998";
        img.nNBPP = 16;
        img.nABPP = 12;
        img.osPVTYPE = "SI";
        img.chIMODE = 'S';
        img.aoBands.assign(2, Band());
        img.osData = std::string(64, 's');
        f.aoSegments.push_back(ImageSegment(img));
        ao.push_back({"nitf20_downgrade.ntf", FileBytes(f)});
    }
    {
        Image img;
        img.nRows = 2;
        img.nCols = 4;
        img.nBPR = 2;
        img.osIC = "NM";
        img.osIREP = "RGB/LUT";
        img.aoBands[0].osIREPBAND = "LU";
        img.aoBands[0].aosLUTs = {std::string(200, 'a'), std::string(200, 'b'),
                                  std::string(200, 'c')};
        img.osData = BE32(19) + BE16(4) + BE16(0) + BE16(8) + "\x07" + BE32(0) +
                     BE32(0xFFFFFFFF) + "ABCD";
        File f;
        f.aoSegments.push_back(ImageSegment(img));
        ao.push_back({"masked_lut.ntf", FileBytes(f)});
    }
    {
        const std::string osSHF = Txt("CLOUD_SHAPES", 25) + Txt("POLY", 10) +
                                  Txt("SRC", 18) + "SHP000000" + "SHX000010" +
                                  "DBF000020";
        File f;
        f.aoSegments.push_back(
            {"DE", DESSubheader("CSSHPA DES", osSHF), std::string(30, 's')});
        f.aoSegments.push_back(
            {"DE", DESSubheader("XML_DATA_CONTENT", "00000"), "<a/>"});
        ao.push_back({"des.ntf", FileBytes(f)});
    }
    ao.push_back({"rpf_vq.ntf", RPFFrame(RPFOptions())});
    ao.push_back(
        {"aridpcm.ntf", ARIDPCMImage(ARIDPCMBusy0(100, 31, 31, 31),
                                     ARIDPCMBusy0(100, 16, 31, 31), "0.75")});
    {
        Image img;
        img.nRows = 8;
        img.nCols = 8;
        img.nNBPP = 1;
        img.nABPP = 1;
        img.osIC = "C1";
        img.osCOMRAT = "1D  ";
        img.osData = std::string("\x00\x01\x59\x80\x00\x00", 6);
        File f;
        f.aoSegments.push_back(ImageSegment(img));
        ao.push_back({"bilevel.ntf", FileBytes(f)});
    }
    return ao;
}

/* Everything the fuzz target does, in the test build. */
void Exercise(const std::string &osBytes)
{
    NITFFileHandle *psFile = OpenBytes("bad.ntf", osBytes);
    if (psFile == nullptr)
        return;
    for (int i = 0; i < psFile->nSegmentCount; i++)
    {
        NITFImageRecord *psImage = NITFImageAccess(psFile, i);
        if (psImage != nullptr)
        {
            const int64_t nBytes = static_cast<int64_t>(psImage->nBlockWidth) *
                                   psImage->nBlockHeight * psImage->nWordSize;
            if (nBytes > 0 && nBytes < (8 << 20))
            {
                std::vector<unsigned char> ab(static_cast<size_t>(nBytes));
                for (int b = 1; b <= psImage->nBands && b <= 3; b++)
                    for (int y = 0; y < psImage->nBlocksPerColumn && y < 4; y++)
                        for (int x = 0; x < psImage->nBlocksPerRow && x < 4;
                             x++)
                            NITFReadImageBlock(psImage, x, y, b, ab.data());
                NITFReadImageLine(psImage, 0, 1, ab.data());
            }
            NITFRPC00BRecord sRPC;
            NITFReadRPC00B(psImage, &sRPC);
            QSLDestroy(NITFReadBLOCKA(psImage));
        }
        NITFDESRecord *psDES = NITFDESAccess(psFile, i);
        if (psDES != nullptr)
        {
            char szTag[7];
            int nSize = 0;
            int nOffset = 0;
            for (int k = 0;
                 k < 8 && NITFDESGetTRE(psDES, nOffset, szTag, nullptr, &nSize);
                 k++)
                nOffset += 11 + nSize;
            NITFDESDeaccess(psDES);
            QOXDestroyXMLNode(NITFDESGetXml(psFile, i));
        }
    }
    NITFCollectAttachments(psFile);
    NITFReconcileAttachments(psFile);
    NITFClose(psFile);
}

TEST(NITFBadInput, FixturesOpenAndSeeds)
{
    QOXPushFinderLocation(VOXA_TEST_DATA_DIR);
    const char *pszSeedDir = getenv("VOXA_NITF_WRITE_SEEDS");
    for (const auto &fx : Fixtures())
    {
        NITFFileHandle *psFile = OpenBytes(fx.pszName, fx.osBytes);
        ASSERT_NE(psFile, nullptr) << fx.pszName;
        for (int i = 0; i < psFile->nSegmentCount; i++)
        {
            if (EQUAL(psFile->pasSegmentInfo[i].szSegmentType, "IM"))
            {
                EXPECT_NE(NITFImageAccess(psFile, i), nullptr) << fx.pszName;
            }
        }
        NITFClose(psFile);
        ReportCatcher oCatcher(DebugReports::Drop);
        Exercise(fx.osBytes);
        if (pszSeedDir != nullptr)
        {
            VUQLFILE *fp = VUQFOpenL(
                (std::string(pszSeedDir) + "/" + fx.pszName).c_str(), "wb");
            ASSERT_NE(fp, nullptr);
            VUQFWriteL(fx.osBytes.data(), 1, fx.osBytes.size(), fp);
            VUQFCloseL(fp);
        }
    }
    QOXPopFinderLocation();
}

TEST(NITFBadInput, TruncatedAndFlipped)
{
    QOXPushFinderLocation(VOXA_TEST_DATA_DIR);
    ReportCatcher oCatcher(DebugReports::Drop);
    unsigned nState = 12345;
    auto rnd = [&nState]()
    {
        nState = nState * 1103515245u + 12345u;
        return (nState >> 8) & 0xFFFFFF;
    };
    for (const auto &fx : Fixtures())
    {
        const std::string &os = fx.osBytes;
        // Truncations: every byte of the headers, then coarser.
        const size_t nHeaderEnd = std::min<size_t>(os.size(), 1600);
        for (size_t n = 0; n < os.size(); n += (n < nHeaderEnd ? 7 : 997))
            Exercise(os.substr(0, n));
        // Bit flips and digit changes in the text fields.
        for (int k = 0; k < 300; k++)
        {
            std::string osBad = os;
            const size_t nPos = rnd() % std::min<size_t>(os.size(), 2000);
            if (k % 2 == 0)
                osBad[nPos] = static_cast<char>(osBad[nPos] ^ (1 << (k % 8)));
            else
                osBad[nPos] = "09-9 \x80"[k % 6];
            Exercise(osBad);
        }
    }
    QOXPopFinderLocation();
}

TEST(NITFBadInput, LengthsAndCounts)
{
    struct Case
    {
        const char *pszLabel;
        std::string osBytes;
        bool bReported; // a data length past the end is only seen on reads
    };
    std::vector<Case> aoCases;
    {
        // Segment lengths past the end of the file.
        File f;
        Image img;
        img.osData = std::string(16, 'x');
        f.aoSegments.push_back(ImageSegment(img));
        std::string os = FileBytes(f);
        os.replace(363, 6, "999999");
        aoCases.push_back({"subheaderlen", os, true});
        os = FileBytes(f);
        os.replace(369, 10, "9999999999");
        aoCases.push_back({"datalen", os, false});
    }
    {
        // A huge block count with few data bytes.
        Image img;
        img.nRows = 99999999;
        img.nCols = 99999999;
        img.nBPR = 9999;
        img.nBPC = 9999;
        img.nPPBH = 9999;
        img.nPPBV = 9999;
        img.aoBands.assign(9, Band());
        img.osData = std::string(16, 'x');
        File f;
        f.aoSegments.push_back(ImageSegment(img));
        aoCases.push_back({"blockcount", FileBytes(f), true});
    }
    {
        // An image TRE running past the user-defined area.
        Image img;
        img.osUDID = "RPC00B09999" + std::string(20, '0');
        img.osData = std::string(16, 'x');
        File f;
        f.aoSegments.push_back(ImageSegment(img));
        aoCases.push_back({"treoverrun", FileBytes(f), true});
    }
    for (const auto &c : aoCases)
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        Exercise(c.osBytes);
        NITFFileHandle *psFile = OpenBytes("len.ntf", c.osBytes);
        if (psFile != nullptr)
        {
            NITFImageRecord *psImage = NITFImageAccess(psFile, 0);
            if (psImage != nullptr)
            {
                NITFRPC00BRecord sRPC;
                EXPECT_FALSE(NITFReadRPC00B(psImage, &sRPC)) << c.pszLabel;
                char ab[16];
                EXPECT_NE(NITFReadImageBlock(psImage, 0, 0, 1, ab),
                          NITF_BLOCK_ABSENT)
                    << c.pszLabel;
            }
            NITFClose(psFile);
        }
        EXPECT_EQ(!oCatcher.m_aosMsg.empty(), c.bReported) << c.pszLabel;
    }
}

} // namespace
