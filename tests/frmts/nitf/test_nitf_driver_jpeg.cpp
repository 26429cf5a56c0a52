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
