// The RPF table-of-contents reader and the "RPFTOC" driver: A.TOC files laid
// out by the test writer over paletted frames made with the NITF writer.
#include "nitf_driver_test_util.h"
#include "rpftoc_test_writer.h"

#include "common/report_catcher.h"

#include "../../../frmts/nitf/rpftoclib.h"

#include "qox_conv.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "voxa_frmts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

using namespace rpftest;
using voxatest::DebugReports;
using voxatest::ReportCatcher;

constexpr int FRAME = 8;

void Register()
{
    nitftest::RegisterNITFDrivers();
    VOXARegister_RPFTOC();
}

Palette MakePalette(int nShift = 0)
{
    Palette pal(16);
    for (int i = 0; i < 16; i++)
    {
        const int k = (i + nShift) % 16;
        pal[i] = {static_cast<unsigned char>(10 + 15 * k),
                  static_cast<unsigned char>(200 - 7 * k),
                  static_cast<unsigned char>((k * 37) % 256)};
    }
    return pal;
}

/* Palette index of pixel (x, y) of the frame at (row, col) of the grid. */
unsigned char FramePixel(int nRow, int nCol, int x, int y)
{
    return static_cast<unsigned char>((nRow * 5 + nCol * 3 + x + 2 * y) % 16);
}

std::vector<unsigned char> FramePixels(int nRow, int nCol,
                                       const std::vector<int> &anMap = {})
{
    std::vector<unsigned char> ab(FRAME * FRAME);
    for (int y = 0; y < FRAME; y++)
        for (int x = 0; x < FRAME; x++)
        {
            unsigned char v = FramePixel(nRow, nCol, x, y);
            if (!anMap.empty())
                v = static_cast<unsigned char>(anMap[v]);
            ab[y * FRAME + x] = v;
        }
    return ab;
}

std::string FrameName(int nRow, int nCol)
{
    return "0000" + std::to_string(nRow) + std::to_string(nCol) + "00.ON1";
}

/* A 2 x 3 frame grid of CADRG frames under DIR/RPF/CADRG, with the A.TOC in
 * DIR; frames listed in abSkip are left absent. */
struct Fixture
{
    std::string osDir;
    std::string osTOC;
    TOC t;
};

Fixture MakeProduct(const std::string &osCase, bool bZeroBased = false,
                    std::vector<std::pair<int, int>> aoAbsent = {},
                    bool bNITF = false)
{
    Fixture fx;
    fx.osDir = "/vuqmem/rpftoc/" + osCase;
    Boundary b;
    fx.t.aoBoundaries.push_back(b);
    for (int r = 0; r < 2; r++)
        for (int c = 0; c < 3; c++)
        {
            FrameRecord f;
            f.nBoundary = bZeroBased ? 0 : 1;
            /* Zero-based files count rows from the south. */
            f.nRow = bZeroBased ? static_cast<unsigned>(1 - r)
                                : static_cast<unsigned>(r + 1);
            f.nCol = bZeroBased ? static_cast<unsigned>(c)
                                : static_cast<unsigned>(c + 1);
            f.osFilename = FrameName(r, c);
            f.osDirectory = "./RPF/CADRG/";
            fx.t.aoFrames.push_back(f);
            if (std::find(aoAbsent.begin(), aoAbsent.end(),
                          std::make_pair(r, c)) != aoAbsent.end())
                continue;
            WriteFile(fx.osDir + "/RPF/CADRG/" + FrameName(r, c),
                      FrameBytes(MakePalette(), FramePixels(r, c), FRAME,
                                 4.0 - 2 * r, 2.0 * c));
        }
    fx.osTOC = fx.osDir + "/A.TOC";
    WriteFile(fx.osTOC, bNITF ? NITFTOC(fx.t) : BareTOC(fx.t));
    return fx;
}

nitftest::DatasetPtr Open(const std::string &osName, bool bUpdate = false)
{
    Register();
    static const char *const apszDrivers[] = {"RPFTOC", nullptr};
    return nitftest::DatasetPtr(VOXADataset::FromHandle(VOXAOpenEx(
        osName.c_str(),
        VOXA_OF_RASTER | (bUpdate ? VOXA_OF_UPDATE : VOXA_OF_READONLY),
        apszDrivers, nullptr, nullptr)));
}

/* Cells without a frame read as the mosaic's nodata value, which the frames
 * set to their palette size. */
std::vector<unsigned char>
ExpectedMosaic(const std::vector<std::pair<int, int>> &aoAbsent = {},
               unsigned char nFill = 16)
{
    std::vector<unsigned char> ab(3 * FRAME * 2 * FRAME, nFill);
    for (int r = 0; r < 2; r++)
        for (int c = 0; c < 3; c++)
        {
            if (std::find(aoAbsent.begin(), aoAbsent.end(),
                          std::make_pair(r, c)) != aoAbsent.end())
                continue;
            for (int y = 0; y < FRAME; y++)
                for (int x = 0; x < FRAME; x++)
                    ab[(r * FRAME + y) * 3 * FRAME + c * FRAME + x] =
                        FramePixel(r, c, x, y);
        }
    return ab;
}

std::string EntryName(const Fixture &fx)
{
    return "NITF_TOC_ENTRY:CADRG_ONC_1M_1_0:" + fx.osTOC;
}

} // namespace

TEST(RPFTOCDriver, BareAndWrappedTOCListSubdatasetsAndMosaic)
{
    for (bool bNITF : {false, true})
    {
        SCOPED_TRACE(bNITF ? "NITF" : "bare");
        const Fixture fx = MakeProduct(bNITF ? "wrapped" : "bare", false, {},
                                       bNITF);
        auto poDS = Open(fx.osTOC);
        ASSERT_TRUE(poDS);
        EXPECT_STREQ(poDS->GetDriver()->GetDescription(), "RPFTOC");
        EXPECT_EQ(poDS->GetRasterCount(), 0);
        char **papszSub = poDS->GetMetadata("subdatasets");
        EXPECT_EQ(QSLCount(papszSub), 2);
        EXPECT_STREQ(QSLFetchNameValue(papszSub, "SUBDATASET_1_NAME"),
                     EntryName(fx).c_str());
        EXPECT_STREQ(QSLFetchNameValue(papszSub, "SUBDATASET_1_DESC"),
                     "CADRG:ONC:Operational Navigation Chart:1M:1:0");
        EXPECT_EQ(poDS->GetRasterXSize(), 24);
        EXPECT_EQ(poDS->GetRasterYSize(), 16);
        double adf[6] = {};
        ASSERT_EQ(poDS->GetGeoTransform(adf), QE_None);
        EXPECT_DOUBLE_EQ(adf[0], 0.0);
        EXPECT_DOUBLE_EQ(adf[1], 0.25);
        EXPECT_DOUBLE_EQ(adf[3], 4.0);
        EXPECT_DOUBLE_EQ(adf[5], -0.25);
        char **papszFiles = poDS->GetFileList();
        EXPECT_EQ(QSLCount(papszFiles), 7);
        QSLDestroy(papszFiles);
        if (bNITF)
        {
            EXPECT_STREQ(poDS->GetMetadataItem("NITF_FTITLE"), "CADRG A.TOC");
        }

        auto poSub = Open(EntryName(fx));
        ASSERT_TRUE(poSub);
        ASSERT_EQ(poSub->GetRasterCount(), 1);
        EXPECT_EQ(poSub->GetRasterXSize(), 24);
        EXPECT_EQ(poSub->GetRasterYSize(), 16);
        VOXARasterBand *poBand = poSub->GetRasterBand(1);
        EXPECT_EQ(poBand->GetColorInterpretation(), VCI_PaletteIndex);
        int bHasNoData = FALSE;
        EXPECT_EQ(poBand->GetNoDataValue(&bHasNoData), 16.0);
        EXPECT_TRUE(bHasNoData);
        ASSERT_NE(poBand->GetColorTable(), nullptr);
        EXPECT_EQ(poBand->GetColorTable()->GetColorEntry(3)->component1,
                  MakePalette()[3][0]);
        EXPECT_EQ(nitftest::ReadBand(poSub.get(), 1), ExpectedMosaic());
        EXPECT_STREQ(poSub->GetMetadataItem("NITF_SERIES_ABBREVIATION"), "ONC");
        EXPECT_STREQ(poSub->GetMetadataItem("NITF_SCALE"), "1M");
        EXPECT_STREQ(poSub->GetMetadataItem("FILENAME_5"),
                     (fx.osDir + "/RPF/CADRG/" + FrameName(1, 2)).c_str());
        if (bNITF)
        {
            EXPECT_STREQ(poSub->GetMetadataItem("NITF_FTITLE"), "CADRG A.TOC");
        }
        // Entry names compare case-insensitively.
        EXPECT_TRUE(Open("NITF_TOC_ENTRY:cadrg_onc_1m_1_0:" + fx.osTOC));
        // Opening leaves no side file behind.
        poDS.reset();
        poSub.reset();
        VUQStatRecord sStat;
        EXPECT_NE(VUQStatL((fx.osTOC + ".aux.xml").c_str(), &sStat), 0);
    }
}

TEST(RPFTOCReader, NumberingBasesAndMissingFrames)
{
    Register();
    // Zero-based records: rows are stored from the south and flipped.
    {
        const Fixture fx = MakeProduct("zero", true, {{0, 1}});
        ReportCatcher oCatcher(DebugReports::Drop);
        auto poSub = Open(EntryName(fx));
        ASSERT_TRUE(poSub);
        EXPECT_EQ(nitftest::ReadBand(poSub.get(), 1),
                  ExpectedMosaic({{0, 1}}));
        EXPECT_EQ(ReportCatcher::CountIn(oCatcher.m_aosMsg,
                                         "does not exist."),
                  1);
    }
    // The reader itself: the absent frame keeps its cell.
    {
        const Fixture fx = MakeProduct("absent", false, {{1, 0}});
        VUQLFILE *fp = VUQFOpenL(fx.osTOC.c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        char achHeader[48];
        ASSERT_EQ(VUQFReadL(achHeader, 1, 48, fp), 48u);
        ReportCatcher oCatcher(DebugReports::Drop);
        RPFTOCContents *toc =
            RPFTOCReadFromBuffer(fx.osTOC.c_str(), fp, achHeader);
        VUQFCloseL(fp);
        ASSERT_NE(toc, nullptr);
        ASSERT_EQ(toc->nEntries, 1);
        const RPFTOCBoundary &b = toc->entries[0];
        EXPECT_STREQ(b.scale, "1M");
        EXPECT_STREQ(b.producer, "TEST");
        EXPECT_STREQ(b.seriesAbbreviation, "ONC");
        const RPFTOCFrame &f = b.frameEntries[3];
        EXPECT_TRUE(f.exists);
        EXPECT_FALSE(f.fileExists);
        EXPECT_EQ(f.frameRow, 1);
        EXPECT_EQ(f.frameCol, 0);
        EXPECT_STREQ(f.directory, "RPF/CADRG");
        EXPECT_EQ(std::string(f.fullFilePath),
                  fx.osDir + "/RPF/CADRG/" + FrameName(1, 0));
        EXPECT_TRUE(b.frameEntries[4].fileExists);
        ASSERT_EQ(oCatcher.m_aosMsg.size(), 1u);
        EXPECT_EQ(oCatcher.m_aeClass[0], QE_Warning);
        RPFTOCFree(toc);
        auto poSub = Open(EntryName(fx));
        ASSERT_TRUE(poSub);
        EXPECT_EQ(nitftest::ReadBand(poSub.get(), 1),
                  ExpectedMosaic({{1, 0}}));
    }
}

TEST(RPFTOCReader, StripBlanks)
{
    char sz[] = "  1:1M   ";
    RPFTOCStripBlanks(sz);
    EXPECT_STREQ(sz, "1:1M");
    char szEmpty[] = "    ";
    RPFTOCStripBlanks(szEmpty);
    EXPECT_STREQ(szEmpty, "");
}

TEST(RPFTOCReader, DirectoryCleanUp)
{
    Fixture fx = MakeProduct("dirs");
    VUQMkdir((fx.osDir + "/RPF").c_str(), 0755);
    VUQMkdir((fx.osDir + "/RPF/CADRG").c_str(), 0755);
    // ".//RPF/CADRG/" next to an existing RPF/CADRG: relative to the A.TOC.
    fx.t.aoFrames[0].osDirectory = ".//RPF/CADRG/";
    // "." is the A.TOC directory itself.
    fx.t.aoFrames[1].osDirectory = ".";
    WriteFile(fx.osDir + "/" + FrameName(0, 1),
              FrameBytes(MakePalette(), FramePixels(0, 1), FRAME, 4.0, 2.0));
    WriteFile(fx.osTOC, BareTOC(fx.t));
    VUQLFILE *fp = VUQFOpenL(fx.osTOC.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    char achHeader[48];
    ASSERT_EQ(VUQFReadL(achHeader, 1, 48, fp), 48u);
    RPFTOCContents *toc = RPFTOCReadFromBuffer(fx.osTOC.c_str(), fp, achHeader);
    VUQFCloseL(fp);
    ASSERT_NE(toc, nullptr);
    EXPECT_STREQ(toc->entries[0].frameEntries[0].directory, "RPF/CADRG");
    EXPECT_TRUE(toc->entries[0].frameEntries[0].fileExists);
    EXPECT_EQ(std::string(toc->entries[0].frameEntries[1].fullFilePath),
              fx.osDir + "/" + FrameName(0, 1));
    EXPECT_TRUE(toc->entries[0].frameEntries[1].fileExists);
    RPFTOCFree(toc);
}

TEST(RPFTOCReader, BadTOCs)
{
    Register();
    struct Case
    {
        const char *pszName;
        void (*pfnEdit)(TOC &);
        const char *pszMessage;
        QOXErrorNum nNum;
    };
    const Case aoCases[] = {
        {"no148", [](TOC &t) { t.anDropComponents = {148}; },
         "Invalid TOC file. Can't find LID_BoundaryRectangleSectionSubheader.",
         QOXE_Unsupported},
        {"no149", [](TOC &t) { t.anDropComponents = {149, 151}; },
         "Invalid TOC file. Can't find LID_BoundaryRectangleTable.",
         QOXE_Unsupported},
        {"no150", [](TOC &t) { t.anDropComponents = {150}; },
         "Invalid TOC file. Can't find LID_FrameFileIndexSectionSubHeader.",
         QOXE_Unsupported},
        {"no151", [](TOC &t) { t.anDropComponents = {151}; },
         "Invalid TOC file. Can't find LID_FrameFileIndexSubsection.",
         QOXE_Unsupported},
        {"vint0", [](TOC &t) { t.aoBoundaries[0].vertInterval = 0; },
         "Invalid TOC entry", QOXE_FileAccess},
        {"zone1west",
         [](TOC &t)
         {
             t.aoBoundaries[0].seLong = -1;
         },
         "Invalid TOC entry", QOXE_FileAccess},
        {"noframes", [](TOC &t) { t.aoBoundaries[0].nHoriz = 0; },
         "Invalid TOC entry", QOXE_FileAccess},
        {"limit",
         [](TOC &t)
         {
             t.aoBoundaries[0].nVert = 1000;
             t.aoBoundaries[0].nHoriz = 1001;
         },
         "nHorizFrames=1001 x nVertFrames=1000 > 1000000. Please raise the "
         "value of the RPFTOC_MAX_FRAME_COUNT configuration option to more "
         "than 1001000 if this dataset is legitimate.",
         QOXE_Generic},
        {"path300",
         [](TOC &t) { t.aoFrames[2].nForcedPathLength = 300; },
         "Path length is invalid : 300. Probably corrupted TOC file.",
         QOXE_Unsupported},
        {"path0", [](TOC &t) { t.aoFrames[0].osDirectory = ""; },
         "Path length is invalid : 0. Probably corrupted TOC file.",
         QOXE_Unsupported},
        {"badboundary", [](TOC &t) { t.aoFrames[1].nBoundary = 2; },
         "Invalid TOC file. Bad boundary id (1) for frame file index 1.",
         QOXE_Unsupported},
        {"badrow", [](TOC &t) { t.aoFrames[1].nRow = 3; },
         "Invalid TOC file. Bad row num (2) for frame file index 1.",
         QOXE_Unsupported},
        {"badcol", [](TOC &t) { t.aoFrames[1].nCol = 0; },
         "Invalid TOC file. Bad col num (65535) for frame file index 1.",
         QOXE_Unsupported},
        {"reclen", [](TOC &t) { t.nRecordLength = 5; }, "Invalid file",
         QOXE_FileAccess},
        {"emptyname",
         [](TOC &t) { t.aoFrames[0].osFilename = std::string(12, '\0'); },
         "Invalid TOC file. Unable to seek to frameFileIndexSubsectionPhysIndex "
         "+ offsetFrameFilePathName(0) at offset",
         QOXE_Unsupported},
    };
    for (const auto &c : aoCases)
    {
        SCOPED_TRACE(c.pszName);
        Fixture fx = MakeProduct(std::string("bad_") + c.pszName);
        c.pfnEdit(fx.t);
        WriteFile(fx.osTOC, BareTOC(fx.t));
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_FALSE(Open(fx.osTOC));
        int nFailures = 0;
        bool bFound = false;
        for (size_t i = 0; i < oCatcher.m_aosMsg.size(); i++)
        {
            if (oCatcher.m_aeClass[i] != QE_Failure)
                continue;
            nFailures++;
            if (oCatcher.m_aosMsg[i].compare(0, strlen(c.pszMessage),
                                             c.pszMessage) == 0)
            {
                bFound = true;
                EXPECT_EQ(oCatcher.m_anNum[i], c.nNum);
            }
        }
        EXPECT_TRUE(bFound) << (oCatcher.m_aosMsg.empty()
                                    ? std::string("no report")
                                    : oCatcher.m_aosMsg.back());
        EXPECT_EQ(nFailures, 1);
    }
}

TEST(RPFTOCReader, FrameLimitOptionAndPolarZones)
{
    Register();
    Fixture fx = MakeProduct("limit_ok");
    fx.t.aoBoundaries[0].nVert = 1000;
    fx.t.aoBoundaries[0].nHoriz = 1001;
    const std::string osBytes = BareTOC(fx.t);
    VUQLFILE *fp = VUQFileFromMemBuffer(
        "/vuqmem/rpftoc/limit_ok/B.TOC",
        reinterpret_cast<unsigned char *>(const_cast<char *>(osBytes.data())),
        osBytes.size(), FALSE);
    ASSERT_NE(fp, nullptr);
    {
        QOXConfigOptionSetter oSetter("RPFTOC_MAX_FRAME_COUNT", "2000000",
                                      false);
        ReportCatcher oCatcher(DebugReports::Drop);
        RPFTOCContents *toc =
            RPFTOCReadFromBuffer(fx.osTOC.c_str(), fp, osBytes.data());
        ASSERT_NE(toc, nullptr);
        EXPECT_EQ(toc->entries[0].nHorizFrames, 1001);
        RPFTOCFree(toc);
    }
    VUQFCloseL(fp);

    for (const char *pszZone : {"9", "J", "1"})
    {
        SCOPED_TRACE(pszZone);
        Fixture fz = MakeProduct(std::string("polar") + pszZone);
        fz.t.aoBoundaries[0].osZone = pszZone;
        fz.t.aoBoundaries[0].seLong = -1;
        const std::string os = BareTOC(fz.t);
        VUQLFILE *fpz = VUQFileFromMemBuffer(
            (fz.osDir + "/P.TOC").c_str(),
            reinterpret_cast<unsigned char *>(const_cast<char *>(os.data())),
            os.size(), FALSE);
        ASSERT_NE(fpz, nullptr);
        ReportCatcher oCatcher(DebugReports::Drop);
        RPFTOCContents *toc =
            RPFTOCReadFromBuffer(fz.osTOC.c_str(), fpz, os.data());
        VUQFCloseL(fpz);
        EXPECT_EQ(toc != nullptr, pszZone[0] != '1');
        RPFTOCFree(toc);
    }
}

TEST(RPFTOCReader, DuplicateCellKeepsTheLastRecord)
{
    Fixture fx = MakeProduct("dup");
    FrameRecord f = fx.t.aoFrames[0];
    f.osDirectory = "./OTHER/";
    f.osFilename = FrameName(0, 0);
    fx.t.aoFrames.push_back(f);
    WriteFile(fx.osDir + "/OTHER/" + FrameName(0, 0),
              FrameBytes(MakePalette(), FramePixels(0, 0), FRAME, 4.0, 0.0));
    const std::string os = BareTOC(fx.t);
    WriteFile(fx.osTOC, os);
    VUQLFILE *fp = VUQFOpenL(fx.osTOC.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    ReportCatcher oCatcher(DebugReports::Drop);
    RPFTOCContents *toc = RPFTOCReadFromBuffer(fx.osTOC.c_str(), fp, os.data());
    VUQFCloseL(fp);
    ASSERT_NE(toc, nullptr);
    EXPECT_EQ(std::string(toc->entries[0].frameEntries[0].fullFilePath),
              fx.osDir + "/OTHER/" + FrameName(0, 0));
    ASSERT_EQ(oCatcher.m_aosMsg.size(), 1u);
    EXPECT_EQ(oCatcher.m_aosMsg[0],
              "Frame entry(0,0) for frame file index 6 was already found.");
    RPFTOCFree(toc);
}

TEST(RPFTOCDriver, ForcedRGBA)
{
    const Fixture fx = MakeProduct("rgba");
    // Pixel (1, 0) of frame (0, 0) holds the nodata index (the palette size).
    auto abyFrame = FramePixels(0, 0);
    abyFrame[1] = 16;
    WriteFile(fx.osDir + "/RPF/CADRG/" + FrameName(0, 0),
              FrameBytes(MakePalette(), abyFrame, FRAME, 4.0, 0.0));
    QOXConfigOptionSetter oSetter("RPFTOC_FORCE_RGBA", "YES", false);
    auto poSub = Open(EntryName(fx));
    ASSERT_TRUE(poSub);
    ASSERT_EQ(poSub->GetRasterCount(), 4);
    Palette pal = MakePalette();
    pal.push_back({0, 0, 0});
    auto abyIdx = ExpectedMosaic();
    abyIdx[1] = 16;
    for (int b = 1; b <= 4; b++)
    {
        SCOPED_TRACE(b);
        EXPECT_EQ(poSub->GetRasterBand(b)->GetColorInterpretation(),
                  static_cast<VOXAColorInterp>(VCI_RedBand + b - 1));
        EXPECT_EQ(poSub->GetRasterBand(b)->GetColorTable(), nullptr);
        const auto ab = nitftest::ReadBand(poSub.get(), b);
        ASSERT_EQ(ab.size(), abyIdx.size());
        for (size_t i = 0; i < ab.size(); i++)
        {
            const int nExpected = b == 4 ? (abyIdx[i] == 16 ? 0 : 255)
                                         : pal[abyIdx[i]][b - 1];
            ASSERT_EQ(ab[i], nExpected) << i;
        }
    }
}

TEST(RPFTOCDriver, DifferentPaletteIsRemapped)
{
    Fixture fx = MakeProduct("remap");
    // Frame (1, 1) uses the palette shifted by 5: its index v is the colour
    // of reference index (v + 5) % 16.
    std::vector<int> anMap(16);
    for (int i = 0; i < 16; i++)
        anMap[i] = (i + 16 - 5) % 16;
    WriteFile(fx.osDir + "/RPF/CADRG/" + FrameName(1, 1),
              FrameBytes(MakePalette(5), FramePixels(1, 1, anMap), FRAME, 2.0,
                         2.0));
    auto poSub = Open(EntryName(fx));
    ASSERT_TRUE(poSub);
    EXPECT_EQ(nitftest::ReadBand(poSub.get(), 1), ExpectedMosaic());
}

TEST(RPFTOCDriver, FramesOpenOnlyWhenRead)
{
    const Fixture fx = MakeProduct("lazy");
    auto poSub = Open(EntryName(fx));
    ASSERT_TRUE(poSub);
    // Frames outside the window are gone: a window over frames (0, 1) and
    // (0, 2) still reads.
    for (auto rc : {std::make_pair(1, 0), std::make_pair(1, 1),
                    std::make_pair(1, 2), std::make_pair(0, 0)})
        VUQUnlink((fx.osDir + "/RPF/CADRG/" + FrameName(rc.first, rc.second))
                      .c_str());
    std::vector<unsigned char> ab(2 * FRAME * FRAME);
    ASSERT_EQ(poSub->GetRasterBand(1)->RasterIO(VF_Read, FRAME, 0, 2 * FRAME,
                                                FRAME, ab.data(), 2 * FRAME,
                                                FRAME, VDT_Byte, 0, 0,
                                                nullptr),
              QE_None);
    const auto abyAll = ExpectedMosaic();
    for (int y = 0; y < FRAME; y++)
        for (int x = 0; x < 2 * FRAME; x++)
            ASSERT_EQ(ab[y * 2 * FRAME + x], abyAll[y * 3 * FRAME + FRAME + x]);
    // A window over a removed frame fails.
    ReportCatcher oCatcher(DebugReports::Drop);
    EXPECT_NE(poSub->GetRasterBand(1)->RasterIO(VF_Read, 0, FRAME, FRAME,
                                                FRAME, ab.data(), FRAME, FRAME,
                                                VDT_Byte, 0, 0, nullptr),
              QE_None);
}

TEST(RPFTOCDriver, OpenFailures)
{
    Register();
    const Fixture fx = MakeProduct("fail");
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_FALSE(Open("NITF_TOC_ENTRY:CADRG_ONC_1M_1_7:" + fx.osTOC));
        ASSERT_FALSE(oCatcher.m_aosMsg.empty());
        EXPECT_EQ(oCatcher.m_aosMsg.back(),
                  "The entry CADRG_ONC_1M_1_7 does not exist in file " +
                      fx.osTOC + ".");
    }
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_FALSE(Open("NITF_TOC_ENTRY:no_colon"));
    }
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_FALSE(Open(fx.osTOC, true));
        ASSERT_FALSE(oCatcher.m_aosMsg.empty());
        EXPECT_EQ(oCatcher.m_aosMsg.back(),
                  "RPFTOC driver does not support update mode");
    }
    {
        // A NITF file whose title is not an A.TOC.
        nitftest::File f;
        f.osXHD = nitftest::TRE("RPFHDR", RPFHeader(0));
        std::string os = nitftest::FileBytes(f);
        os.replace(39, 80, Txt("A.TOC of something else", 80));
        const std::string osPath =
            WriteFile("/vuqmem/rpftoc/notoc.ntf", os);
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_FALSE(Open(osPath));
        ASSERT_FALSE(oCatcher.m_aosMsg.empty());
        EXPECT_EQ(oCatcher.m_aosMsg.back(),
                  "File " + osPath + " is not a TOC file.");
    }
    {
        // A first frame with two bands gives no subdataset.
        Fixture fb = MakeProduct("twobands");
        WriteFile(fb.osDir + "/RPF/CADRG/" + FrameName(0, 0),
                  FrameBytes(MakePalette(), FramePixels(0, 0), FRAME, 4.0, 0.0,
                             0.25, 2));
        ReportCatcher oCatcher(DebugReports::Drop);
        auto poDS = Open(fb.osTOC);
        ASSERT_TRUE(poDS);
        EXPECT_EQ(poDS->GetMetadata("SUBDATASETS"), nullptr);
        double adf[6];
        EXPECT_NE(poDS->GetGeoTransform(adf), QE_None);
        EXPECT_EQ(ReportCatcher::CountIn(
                      oCatcher.m_aosMsg,
                      "assert 'poSrcDS->GetRasterCount() == 1' failed"),
                  1);
    }
}

TEST(RPFTOCDriver, OverviewsAndLegendsAreNotListed)
{
    Fixture fx = MakeProduct("ovr");
    for (auto &f : fx.t.aoFrames)
        f.osFilename = f.osFilename.substr(0, 9) + "OVR";
    WriteFile(fx.osTOC, BareTOC(fx.t));
    ReportCatcher oCatcher(DebugReports::Drop);
    auto poDS = Open(fx.osTOC);
    ASSERT_TRUE(poDS);
    EXPECT_EQ(poDS->GetMetadata("SUBDATASETS"), nullptr);
    EXPECT_EQ(poDS->GetRasterXSize(), 0);
    EXPECT_EQ(poDS->GetRasterYSize(), 0);
    double adf[6];
    EXPECT_NE(poDS->GetGeoTransform(adf), QE_None);
}

TEST(RPFTOCDriver, Identify)
{
    Register();
    const Fixture fx = MakeProduct("ident");
    VOXADriver *poDrv = static_cast<VOXADriver *>(VOXAGetDriverByName("RPFTOC"));
    ASSERT_NE(poDrv, nullptr);
    EXPECT_STREQ(poDrv->GetMetadataItem(VOXA_DMD_EXTENSION), "toc");
    EXPECT_EQ(VOXAIdentifyDriver(fx.osTOC.c_str(), nullptr),
              VOXADriver::ToHandle(poDrv));
    // A frame is not a table of contents.
    EXPECT_NE(VOXAIdentifyDriver(
                  (fx.osDir + "/RPF/CADRG/" + FrameName(0, 0)).c_str(),
                  nullptr),
              VOXADriver::ToHandle(poDrv));
}

/* With VOXA_RPFTOC_FUZZ_SEEDS set to a directory, writes the seeds of the
 * fuzz_rpftoc target there: option byte, A.TOC length, A.TOC, frame. */
TEST(RPFTOCDriver, FuzzSeeds)
{
    const char *pszDir = getenv("VOXA_RPFTOC_FUZZ_SEEDS");
    if (pszDir == nullptr)
        GTEST_SKIP() << "VOXA_RPFTOC_FUZZ_SEEDS not set";
    TOC t;
    Boundary b;
    b.nwLat = 2;
    b.seLong = 2;
    b.nVert = 1;
    b.nHoriz = 1;
    t.aoBoundaries.push_back(b);
    t.aoFrames.resize(2);
    t.aoFrames[0].osFilename = "00000000.ON1";
    t.aoFrames[1].osFilename = "00000000.ON1";
    t.aoFrames[1].osDirectory = ".//RPF/";
    t.aoFrames[1].nBoundary = 1;
    const std::string osFrame =
        FrameBytes(MakePalette(), FramePixels(0, 0), FRAME, 2.0, 0.0);
    int n = 0;
    for (bool bNITF : {false, true})
        for (unsigned char chOpt : {0, 1})
        {
            const std::string osTOC = bNITF ? NITFTOC(t) : BareTOC(t);
            std::string os(1, static_cast<char>(chOpt));
            os += BE32(static_cast<uint32_t>(osTOC.size())) + osTOC + osFrame;
            WriteFile(std::string(pszDir) + "/seed" + std::to_string(n++), os);
        }
}
