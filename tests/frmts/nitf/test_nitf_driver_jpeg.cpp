// JPEG compressed NITF images (IC C3 and M3): written block by block by the
// copy, decoded by Pillow from the file the Python reader walks, and read
// back by the driver (whole-stream and per-block roads).
#include "nitf_driver_test_util.h"
#include "nitf_layout_py.h"
#include "common/report_catcher.h"
#include "common/test_files.h"

#include <gtest/gtest.h>

#include "qox_conv.h"
#include "qox_string.h"

#include <cstdlib>
#include <cstring>
#include <map>

using namespace nitftest;
using voxatest::DebugReports;
using voxatest::ReportCatcher;
using voxatest::ScratchDir;

namespace
{

using Layout = std::map<std::string, std::string>;

std::string Get(const Layout &o, const std::string &osKey)
{
    auto oIter = o.find(osKey);
    return oIter == o.end() ? "(missing)" : oIter->second;
}

std::vector<int> ParseInts(const std::string &os)
{
    std::vector<int> an;
    size_t nStart = 0;
    while (nStart < os.size())
    {
        size_t nEnd = os.find(',', nStart);
        if (nEnd == std::string::npos)
            nEnd = os.size();
        an.push_back(atoi(os.substr(nStart, nEnd - nStart).c_str()));
        nStart = nEnd + 1;
    }
    return an;
}

/* A smooth pattern, which JPEG keeps close to the source. */
DatasetPtr SmoothSource(int nX, int nY, int nBands)
{
    DatasetPtr poSrc = MakeMem(nX, nY, nBands, VDT_Byte,
                               [nX, nY](int b, int x, int y)
                               {
                                   return b * 40 + 150.0 * (x + y) / (nX + nY);
                               });
    if (nBands == 3)
    {
        poSrc->GetRasterBand(1)->SetColorInterpretation(VCI_RedBand);
        poSrc->GetRasterBand(2)->SetColorInterpretation(VCI_GreenBand);
        poSrc->GetRasterBand(3)->SetColorInterpretation(VCI_BlueBand);
    }
    return poSrc;
}

/* Checks that the driver's pixels equal Pillow's decode of the blocks
 * (libjpeg on both sides; one unit of rounding allowed) and stay near the
 * source. */
void CheckAgainstPillow(const Layout &o, VOXADataset *poNITF,
                        VOXADataset *poSrc)
{
    for (int b = 1; b <= poNITF->GetRasterCount(); b++)
    {
        const std::vector<int> anPillow =
            ParseInts(Get(o, "IM0.B" + std::to_string(b - 1) + ".PIX"));
        const auto abDriver = ReadBand(poNITF, b);
        const auto abSrc = ReadBand(poSrc, b);
        ASSERT_EQ(anPillow.size(), abDriver.size()) << "band " << b;
        int nMaxPillowDiff = 0, nMaxSrcDiff = 0;
        for (size_t i = 0; i < abDriver.size(); i++)
        {
            nMaxPillowDiff =
                std::max(nMaxPillowDiff, std::abs(anPillow[i] - abDriver[i]));
            nMaxSrcDiff = std::max(nMaxSrcDiff, std::abs(abSrc[i] - abDriver[i]));
        }
        EXPECT_LE(nMaxPillowDiff, 1) << "band " << b;
        EXPECT_LE(nMaxSrcDiff, 40) << "band " << b;
    }
}

} // namespace

TEST(NITFJPEG, CopyC3SingleBlockRGB)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy PIL");
    ScratchDir oDir("nitf_c3");
    DatasetPtr poSrc = SmoothSource(40, 30, 3);
    const std::string osPath = oDir / "c3.ntf";
    const char *const apszOptions[] = {"IC=C3", "QUALITY=90", nullptr};
    DatasetPtr poDst(NITFDriver()->CreateCopy(osPath.c_str(), poSrc.get(),
                                              FALSE, apszOptions, nullptr,
                                              nullptr));
    ASSERT_NE(poDst, nullptr);
    poDst.reset();

    const Layout o = ParseNITFLayoutPy(osPath);
    ASSERT_EQ(Get(o, "CONSISTENT"), "1") << Get(o, "ERROR");
    EXPECT_EQ(Get(o, "IM0.IC"), "C3");
    EXPECT_EQ(Get(o, "IM0.COMRAT"), "00.0");
    EXPECT_EQ(Get(o, "IM0.IREP"), "YCbCr601");
    EXPECT_EQ(Get(o, "IM0.B1.IREPBAND"), "Cb");
    EXPECT_EQ(Get(o, "IM0.IMODE"), "P");
    EXPECT_EQ(Get(o, "IM0.NSTREAMS"), "1");
    EXPECT_EQ(Get(o, "IM0.JFIF"), "0");
    // NITF application data: "NITF\0", version 2.0, IMODE P, 1 x 1 blocks,
    // colour 1, 8 bits, class 0, process 1, quality 0, YCbCr 2, 8 bits,
    // filtering 1 1, two zero bytes.
    EXPECT_EQ(Get(o, "IM0.APP6"), "4e4954460002005000010001010800010002080101"
                                  "0000");

    DatasetPtr poRe = OpenNITF(osPath);
    ASSERT_NE(poRe, nullptr);
    EXPECT_STREQ(poRe->GetMetadataItem("COMPRESSION", "IMAGE_STRUCTURE"),
                 "JPEG");
    EXPECT_STREQ(poRe->GetMetadataItem("COMRAT", "DEBUG"), "00.0");
    ASSERT_EQ(poRe->GetRasterCount(), 3);
    CheckAgainstPillow(o, poRe.get(), poSrc.get());
}

TEST(NITFJPEG, CopyBlocksC3AndM3)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy PIL");
    ScratchDir oDir("nitf_blocks");
    struct Case
    {
        const char *pszIC;
        int nX, nY, nBands, nBlock;
        int nBlocks;
    };
    const std::vector<Case> aoCases = {
        {"C3", 300, 200, 1, 128, 6},
        {"M3", 200, 150, 3, 64, 12},
        {"C3", 70, 90, 3, 32, 9},
    };
    for (const auto &c : aoCases)
    {
        DatasetPtr poSrc = SmoothSource(c.nX, c.nY, c.nBands);
        const std::string osPath =
            oDir / (std::string(c.pszIC) + std::to_string(c.nX) + ".ntf");
        QOXStringList aosOptions;
        aosOptions.SetNameValue("IC", c.pszIC);
        aosOptions.SetNameValue("BLOCKSIZE", std::to_string(c.nBlock).c_str());
        DatasetPtr poDst(NITFDriver()->CreateCopy(osPath.c_str(), poSrc.get(),
                                                  FALSE, aosOptions.List(),
                                                  nullptr, nullptr));
        ASSERT_NE(poDst, nullptr) << c.pszIC;
        poDst.reset();

        const Layout o = ParseNITFLayoutPy(osPath);
        ASSERT_EQ(Get(o, "CONSISTENT"), "1") << Get(o, "ERROR");
        EXPECT_EQ(Get(o, "IM0.NSTREAMS"), std::to_string(c.nBlocks));
        EXPECT_EQ(Get(o, "IM0.NPPBH"), std::to_string(c.nBlock));
        if (EQUAL(c.pszIC, "M3"))
        {
            EXPECT_EQ(Get(o, "IM0.IMDATOFF"),
                      std::to_string(4 * c.nBlocks + 10));
        }

        DatasetPtr poRe = OpenNITF(osPath);
        ASSERT_NE(poRe, nullptr);
        int nBX = 0, nBY = 0;
        poRe->GetRasterBand(1)->GetBlockSize(&nBX, &nBY);
        EXPECT_EQ(nBX, c.nBlock);
        CheckAgainstPillow(o, poRe.get(), poSrc.get());
    }
}

TEST(NITFJPEG, RestartIntervalAndRefusals)
{
    ScratchDir oDir("nitf_jpegopt");
    DatasetPtr poSrc = SmoothSource(256, 16, 1);
    const std::string osPath = oDir / "dri.ntf";
    const char *const apszOptions[] = {"IC=C3", nullptr};
    DatasetPtr poDst(NITFDriver()->CreateCopy(osPath.c_str(), poSrc.get(),
                                              FALSE, apszOptions, nullptr,
                                              nullptr));
    ASSERT_NE(poDst, nullptr);
    poDst.reset();
    // One restart interval per row of 8-pixel MCUs: 256 / 8 = 32.
    const std::string osBytes = voxatest::ReadWholeFile(osPath);
    EXPECT_NE(osBytes.find(std::string("\xFF\xDD\x00\x04\x00\x20", 6)),
              std::string::npos);

    struct Case
    {
        int nBands;
        const char *pszOption;
        const char *pszMessage;
    };
    const std::vector<Case> aoCases = {
        {1, "QUALITY=5", "QUALITY=5 is not a legal value in the range 10-100."},
        {2, nullptr, "JPEG driver doesn't support 2 bands."},
    };
    int i = 0;
    for (const auto &c : aoCases)
    {
        DatasetPtr poS = SmoothSource(16, 16, c.nBands);
        QOXStringList aos;
        aos.AddString("IC=C3");
        if (c.pszOption)
            aos.AddString(c.pszOption);
        ReportCatcher oCatcher(DebugReports::Drop);
        const std::string osP = oDir / ("bad" + std::to_string(i++) + ".ntf");
        DatasetPtr poD(NITFDriver()->CreateCopy(osP.c_str(), poS.get(), FALSE,
                                                aos.List(), nullptr, nullptr));
        EXPECT_EQ(poD, nullptr);
        EXPECT_TRUE(oCatcher.Has(c.pszMessage)) << c.pszMessage;
    }
}

TEST(NITFJPEG, StreamAfterJunkBytes)
{
    // A JPEG stream made by the JPEG driver, preceded by 10 junk bytes in a
    // C3 segment: the scan finds it and says where.
    RegisterNITFDrivers();
    DatasetPtr poSrc = SmoothSource(16, 8, 1);
    VOXADriver *poJPEG = static_cast<VOXADriver *>(VOXAGetDriverByName("JPEG"));
    ASSERT_NE(poJPEG, nullptr);
    const char *pszJPG = "/vuqmem/nitftest/junk.jpg";
    DatasetPtr poJ(poJPEG->CreateCopy(pszJPG, poSrc.get(), FALSE, nullptr,
                                      nullptr, nullptr));
    ASSERT_NE(poJ, nullptr);
    poJ.reset();
    const std::string osJPEG = voxatest::ReadWholeFile(pszJPG);
    ASSERT_FALSE(osJPEG.empty());

    Image img;
    img.nCols = 16;
    img.nRows = 8;
    img.osIC = "C3";
    img.osCOMRAT = "00.0";
    img.osData = std::string(10, 'j') + osJPEG;
    const std::string osPath = OneImageFile("junk.ntf", img);
    ReportCatcher oCatcher(DebugReports::Apart);
    QOXSetConfigOption("QOX_DEBUG", "ON");
    DatasetPtr poDS = OpenNITF(osPath);
    QOXSetConfigOption("QOX_DEBUG", nullptr);
    ASSERT_NE(poDS, nullptr);
    bool bFound = false;
    for (const auto &os : oCatcher.m_aosDebug)
        if (os.find("JPEG data stream at offset 10 from start of data "
                    "segment, NSIF?") != std::string::npos)
            bFound = true;
    EXPECT_TRUE(bFound);
    // The same pixels as the JPEG file itself.
    DatasetPtr poJ2 = DatasetPtr(VOXADataset::FromHandle(
        VOXAOpen(pszJPG, VA_ReadOnly)));
    ASSERT_NE(poJ2, nullptr);
    EXPECT_EQ(ReadBand(poDS.get(), 1), ReadBand(poJ2.get(), 1));
    VUQUnlink(pszJPG);
}

TEST(NITFJPEG, WrapperBandKeepsItsOwnMetadata)
{
    ScratchDir oDir("nitf_wrap");
    DatasetPtr poSrc = SmoothSource(16, 16, 1);
    const std::string osPath = oDir / "w.ntf";
    const char *const apszOptions[] = {"IC=C3", nullptr};
    DatasetPtr poDst(NITFDriver()->CreateCopy(osPath.c_str(), poSrc.get(),
                                              FALSE, apszOptions, nullptr,
                                              nullptr));
    ASSERT_NE(poDst, nullptr);
    poDst.reset();
    DatasetPtr poDS = OpenNITF(osPath);
    ASSERT_NE(poDS, nullptr);
    VOXARasterBand *poBand = poDS->GetRasterBand(1);
    // Statistics items of the band itself answer without the JPEG band.
    poBand->SetMetadataItem("STATISTICS_MINIMUM", "1");
    poBand->SetMetadataItem("STATISTICS_MAXIMUM", "9");
    poBand->SetMetadataItem("STATISTICS_MEAN", "5");
    poBand->SetMetadataItem("STATISTICS_STDDEV", "2");
    double dfMin = 0, dfMax = 0, dfMean = 0, dfStd = 0;
    ASSERT_EQ(poBand->GetStatistics(FALSE, FALSE, &dfMin, &dfMax, &dfMean,
                                    &dfStd),
              QE_None);
    EXPECT_EQ(dfMin, 1);
    EXPECT_EQ(dfMax, 9);
    EXPECT_EQ(dfStd, 2);
    int bSuccess = FALSE;
    EXPECT_EQ(poBand->GetMinimum(&bSuccess), 1);
    // Each call for a domain gives a fresh merged list.
    poBand->SetMetadataItem("OWN", "yes");
    char **papsz1 = poBand->GetMetadata();
    EXPECT_STREQ(QSLFetchNameValue(papsz1, "OWN"), "yes");
    char **papsz2 = poBand->GetMetadata();
    EXPECT_STREQ(QSLFetchNameValue(papsz2, "STATISTICS_MEAN"), "5");
    EXPECT_EQ(poBand->GetOverviewCount(), 0);
}

/* 16-bit sources are written as 12-bit JPEG blocks, each decoded here by
 * the djpeg of the 12-bit libjpeg build. */
TEST(NITFJPEG, TwelveBitBlocks)
{
    const std::string osDjpeg12 = "/opt/voxa-jpeg12/bin/djpeg";
    VUQStatBufL sStat;
    if (VUQStatL(osDjpeg12.c_str(), &sStat) != 0)
        GTEST_SKIP() << "the 12-bit libjpeg of scripts/setup.sh is missing";

    ScratchDir oDir("nitf_jpeg12");
    constexpr int nX = 100, nY = 80, nBlock = 64;
    // One pixel above the 12-bit range in two of the four blocks.
    DatasetPtr poSrc =
        MakeMem(nX, nY, 1, VDT_UInt16,
                [](int, int x, int y)
                {
                    if ((x == 5 && y == 5) || (x == 70 && y == 70))
                        return 5000.0;
                    return 20.0 * x + 15.0 * y;
                });
    const std::string osPath = oDir / "c3_12.ntf";
    const char *const apszOptions[] = {"IC=C3", "QUALITY=100", "BLOCKSIZE=64",
                                       nullptr};
    ReportCatcher oCatcher(DebugReports::Drop);
    DatasetPtr poDst(NITFDriver()->CreateCopy(osPath.c_str(), poSrc.get(),
                                              FALSE, apszOptions, nullptr,
                                              nullptr));
    ASSERT_NE(poDst, nullptr);
    poDst.reset();
    EXPECT_EQ(std::count(oCatcher.m_aosMsg.begin(), oCatcher.m_aosMsg.end(),
                         std::string("One or more pixels clipped to fit 12bit "
                                     "domain for jpeg output.")),
              2);

    DatasetPtr poRe = OpenNITF(osPath);
    ASSERT_NE(poRe, nullptr);
    VOXARasterBand *poBand = poRe->GetRasterBand(1);
    ASSERT_EQ(poBand->GetRasterDataType(), VDT_UInt16);

    // The four streams, in block order, each an extended sequential stream
    // (SOF1) of precision 12 whose djpeg decode is the driver's block.
    const std::string osBytes = voxatest::ReadWholeFile(osPath);
    size_t nPos = 0;
    int iBlock = 0;
    while ((nPos = osBytes.find(std::string("\xFF\xD8\xFF", 3), nPos)) !=
           std::string::npos)
    {
        SCOPED_TRACE(iBlock);
        ASSERT_LT(iBlock, 4);
        const size_t nEnd = osBytes.find(std::string("\xFF\xD9", 2), nPos);
        ASSERT_NE(nEnd, std::string::npos);
        const std::string osStream = osBytes.substr(nPos, nEnd + 2 - nPos);
        const size_t nSOF = osStream.find(std::string("\xFF\xC1", 2));
        ASSERT_NE(nSOF, std::string::npos);
        EXPECT_EQ(static_cast<uint8_t>(osStream[nSOF + 4]), 12);
        const std::string osJPG = oDir / ("b" + std::to_string(iBlock) + ".jpg");
        {
            VUQLFILE *fp = VUQFOpenL(osJPG.c_str(), "wb");
            ASSERT_NE(fp, nullptr);
            VUQFWriteL(osStream.data(), 1, osStream.size(), fp);
            VUQFCloseL(fp);
        }
        FILE *fpPipe = popen(("'" + osDjpeg12 + "' -pnm '" + osJPG + "'").c_str(), "r");
        ASSERT_NE(fpPipe, nullptr);
        std::string osPNM;
        char szBuf[4096];
        size_t nRead;
        while ((nRead = fread(szBuf, 1, sizeof(szBuf), fpPipe)) > 0)
            osPNM.append(szBuf, nRead);
        pclose(fpPipe);
        const std::string osHeader = "P5\n64 64\n4095\n";
        ASSERT_EQ(osPNM.compare(0, osHeader.size(), osHeader), 0) << osPNM.substr(0, 20);

        std::vector<uint16_t> anBlock(nBlock * nBlock);
        ASSERT_EQ(poBand->ReadBlock(iBlock % 2, iBlock / 2, anBlock.data()),
                  QE_None);
        const int nValidX = std::min(nBlock, nX - (iBlock % 2) * nBlock);
        const int nValidY = std::min(nBlock, nY - (iBlock / 2) * nBlock);
        int nMaxSrcDiff = 0;
        for (int y = 0; y < nValidY; y++)
            for (int x = 0; x < nValidX; x++)
            {
                const size_t i = static_cast<size_t>(y) * nBlock + x;
                const int nRef =
                    (static_cast<uint8_t>(osPNM[osHeader.size() + 2 * i]) << 8) |
                    static_cast<uint8_t>(osPNM[osHeader.size() + 2 * i + 1]);
                ASSERT_EQ(anBlock[i], nRef) << x << "," << y;
                const int gx = (iBlock % 2) * nBlock + x;
                const int gy = (iBlock / 2) * nBlock + y;
                if (std::abs(gx - 5) + std::abs(gy - 5) > 16 &&
                    std::abs(gx - 70) + std::abs(gy - 70) > 16)
                    nMaxSrcDiff = std::max(
                        nMaxSrcDiff, std::abs(anBlock[i] - (20 * gx + 15 * gy)));
            }
        EXPECT_LE(nMaxSrcDiff, 8);
        nPos = nEnd + 2;
        iBlock++;
    }
    EXPECT_EQ(iBlock, 4);
}
