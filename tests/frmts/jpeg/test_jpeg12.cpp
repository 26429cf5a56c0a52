// JPEG with 12-bit samples: streams made by the cjpeg of the 12-bit libjpeg
// build open as UInt16 bands equal to that build's djpeg output, and 16-bit
// sources copied by the driver decode with its djpeg.
#include "jpeg_test_util.h"

#include "voxa_mem.h"

#include <algorithm>
#include <cmath>

namespace
{

using namespace jpegtest;

const std::string osJpeg12Bin = "/opt/voxa-jpeg12/bin/";

#define JPEG12_SKIP_WITHOUT_BUILD()                                           \
    do                                                                        \
    {                                                                         \
        VUQStatBufL sStat;                                                    \
        if (VUQStatL((osJpeg12Bin + "djpeg").c_str(), &sStat) != 0)           \
            GTEST_SKIP() << "the 12-bit libjpeg of scripts/setup.sh is "      \
                            "not installed";                                  \
    } while (false)

/* A binary PNM image with 16-bit big-endian samples (maxval above 255). */
struct PNM16
{
    int nWidth = 0;
    int nHeight = 0;
    int nComponents = 0;
    int nMaxVal = 0;
    std::vector<uint16_t> anData{};
};

bool ParsePNM16(const std::string &osData, PNM16 &oImage)
{
    const size_t nPos =
        ParsePNMHeader(osData, oImage.nWidth, oImage.nHeight,
                       oImage.nComponents, oImage.nMaxVal);
    if (nPos == 0 || oImage.nMaxVal < 256)
        return false;
    const size_t nCount = static_cast<size_t>(oImage.nWidth) * oImage.nHeight *
                          oImage.nComponents;
    if (osData.size() < nPos + 2 * nCount)
        return false;
    oImage.anData.resize(nCount);
    for (size_t i = 0; i < nCount; i++)
        oImage.anData[i] = static_cast<uint16_t>(
            (static_cast<uint8_t>(osData[nPos + 2 * i]) << 8) |
            static_cast<uint8_t>(osData[nPos + 2 * i + 1]));
    return true;
}

std::string FormatPNM16(const PNM16 &oImage)
{
    std::string osOut = (oImage.nComponents == 1 ? "P5\n" : "P6\n") +
                        std::to_string(oImage.nWidth) + " " +
                        std::to_string(oImage.nHeight) + "\n" +
                        std::to_string(oImage.nMaxVal) + "\n";
    for (uint16_t n : oImage.anData)
    {
        osOut += static_cast<char>(n >> 8);
        osOut += static_cast<char>(n & 0xFF);
    }
    return osOut;
}

/* A picture of 12-bit values: gradients, a checkerboard and full-scale
 * extremes, so that both ends of the domain are exercised. */
PNM16 Picture12(int nWidth, int nHeight, int nComponents)
{
    PNM16 oImage;
    oImage.nWidth = nWidth;
    oImage.nHeight = nHeight;
    oImage.nComponents = nComponents;
    oImage.nMaxVal = 4095;
    for (int y = 0; y < nHeight; y++)
        for (int x = 0; x < nWidth; x++)
            for (int b = 0; b < nComponents; b++)
                oImage.anData.push_back(static_cast<uint16_t>(
                    x < 8 ? (y % 2) * 4095
                          : (x * 13 + y * 7 + b * 500 +
                             ((x / 16 + y / 16) % 2) * 800) %
                                4096));
    return oImage;
}

bool Djpeg12(const std::string &osFile, PNM16 &oImage)
{
    std::string osOut;
    if (!RunCmd(osJpeg12Bin + "djpeg -pnm '" + osFile + "' 2>/dev/null",
                &osOut))
        return false;
    return ParsePNM16(osOut, oImage);
}

std::vector<uint16_t> ReadAll16(VOXADataset *poDS)
{
    const int nBands = poDS->GetRasterCount();
    const int nX = poDS->GetRasterXSize();
    const int nY = poDS->GetRasterYSize();
    std::vector<uint16_t> anData(static_cast<size_t>(nX) * nY * nBands);
    EXPECT_EQ(poDS->RasterIO(VF_Read, 0, 0, nX, nY, anData.data(), nX, nY,
                             VDT_UInt16, nBands, nullptr, 2 * nBands,
                             static_cast<int64_t>(2) * nBands * nX, 2,
                             nullptr),
              QE_None);
    return anData;
}

/* The marker segments of a JPEG stream up to the start of scan: code and
 * offset of the marker. */
std::vector<std::pair<uint8_t, size_t>> Segments(const std::string &osData)
{
    std::vector<std::pair<uint8_t, size_t>> aoSegs;
    size_t nPos = 2;
    while (nPos + 4 <= osData.size() && static_cast<uint8_t>(osData[nPos]) == 0xFF)
    {
        const uint8_t nCode = static_cast<uint8_t>(osData[nPos + 1]);
        aoSegs.emplace_back(nCode, nPos);
        if (nCode == 0xDA)
            break;
        nPos += 2 + ((static_cast<uint8_t>(osData[nPos + 2]) << 8) |
                     static_cast<uint8_t>(osData[nPos + 3]));
    }
    return aoSegs;
}

int SOFPrecision(const std::string &osData)
{
    for (const auto &oSeg : Segments(osData))
        if (oSeg.first >= 0xC0 && oSeg.first <= 0xC2)
            return static_cast<uint8_t>(osData[oSeg.second + 4]);
    return -1;
}

size_t SegmentLength(const std::string &osData, size_t nPos)
{
    return 2 + ((static_cast<uint8_t>(osData[nPos + 2]) << 8) |
                static_cast<uint8_t>(osData[nPos + 3]));
}

DatasetPtr MemSource(int nWidth, int nHeight, int nBands, VOXADataType eDT,
                     const std::vector<double> &adfValues)
{
    DatasetPtr poDS(MEMDataset::Create("", nWidth, nHeight, nBands, eDT,
                                       nullptr));
    for (int b = 0; b < nBands; b++)
        EXPECT_EQ(poDS->GetRasterBand(b + 1)->RasterIO(
                      VF_Write, 0, 0, nWidth, nHeight,
                      const_cast<double *>(adfValues.data()) +
                          static_cast<size_t>(b) * nWidth * nHeight,
                      nWidth, nHeight, VDT_Float64, 0, 0, nullptr),
                  QE_None);
    return poDS;
}

class JPEG12Test : public ::testing::Test
{
  protected:
    voxatest::ScratchDir m_oDir{"voxa_jpeg12"};

    void SetUp() override
    {
        RegisterDrivers();
        ASSERT_FALSE(m_oDir.Dir().empty());
    }

    std::string Cjpeg12(const std::string &osName, const PNM16 &oImage,
                        const std::string &osArgs = "")
    {
        const std::string osPNM = m_oDir.Path(osName + ".pnm");
        const std::string osJPG = m_oDir.Path(osName + ".jpg");
        WriteBytes(osPNM, FormatPNM16(oImage));
        std::string osOut;
        EXPECT_TRUE(RunCmd(osJpeg12Bin + "cjpeg " + osArgs + " -outfile '" +
                               osJPG + "' '" + osPNM + "'",
                           &osOut))
            << osOut;
        return osJPG;
    }

    DatasetPtr Copy(const std::string &osName, VOXADataset *poSrc,
                    std::vector<const char *> apszOptions = {},
                    int bStrict = FALSE)
    {
        apszOptions.push_back(nullptr);
        return DatasetPtr(JPEGDriver()->CreateCopy(
            osName.c_str(), poSrc, bStrict, apszOptions.data(), nullptr,
            nullptr));
    }
};

TEST_F(JPEG12Test, CjpegStreamsReadAsDjpegDecodesThem)
{
    JPEG12_SKIP_WITHOUT_BUILD();
    struct Case
    {
        const char *pszName;
        int nComponents;
        const char *pszArgs;
    };
    const Case asCases[] = {
        {"grey", 1, "-quality 90"},
        {"rgb", 3, "-quality 95"},
        {"rgb_progressive", 3, "-progressive"},
        {"grey_restarts", 1, "-restart 2"},
    };
    for (const auto &oCase : asCases)
    {
        SCOPED_TRACE(oCase.pszName);
        const PNM16 oSrc = Picture12(97, 61, oCase.nComponents);
        const std::string osJPG = Cjpeg12(oCase.pszName, oSrc, oCase.pszArgs);
        EXPECT_EQ(SOFPrecision(voxatest::ReadWholeFile(osJPG)), 12);
        PNM16 oRef;
        ASSERT_TRUE(Djpeg12(osJPG, oRef));

        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        DatasetPtr poDS = OpenJPEG(osJPG);
        ASSERT_NE(poDS, nullptr);
        // The 8-bit build's refusal of the stream is not reported.
        EXPECT_FALSE(oCatcher.Has("precision")) << oCatcher.m_aosMsg.front();
        ASSERT_EQ(poDS->GetRasterCount(), oCase.nComponents);
        EXPECT_EQ(poDS->GetRasterBand(1)->GetRasterDataType(), VDT_UInt16);
        const std::vector<uint16_t> anData = ReadAll16(poDS.get());
        EXPECT_EQ(anData, oRef.anData);
        EXPECT_LE(*std::max_element(anData.begin(), anData.end()), 4095);

        // Backwards reads restart the 12-bit decoder.
        uint16_t nFirst = 0;
        ASSERT_EQ(poDS->GetRasterBand(1)->RasterIO(VF_Read, 3, 0, 1, 1,
                                                   &nFirst, 1, 1, VDT_UInt16,
                                                   0, 0, nullptr),
                  QE_None);
        EXPECT_EQ(nFirst, oRef.anData[3 * oCase.nComponents]);
    }
}

TEST_F(JPEG12Test, SubfileStreamAndTablelessLevels)
{
    JPEG12_SKIP_WITHOUT_BUILD();
    const PNM16 oSrc = Picture12(40, 24, 1);
    const std::string osStream = voxatest::ReadWholeFile(Cjpeg12("sub", oSrc));
    PNM16 oRef;
    ASSERT_TRUE(Djpeg12(m_oDir.Path("sub.jpg"), oRef));

    // The stream 100 bytes into a container file.
    const std::string osContainer = m_oDir.Path("container.bin");
    WriteBytes(osContainer, std::string(100, 'x') + osStream + "tail");
    const std::string osSub = "JPEG_SUBFILE:100," +
                              std::to_string(osStream.size()) + "," +
                              osContainer;
    {
        DatasetPtr poDS = OpenJPEG(osSub);
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetRasterBand(1)->GetRasterDataType(), VDT_UInt16);
        EXPECT_EQ(ReadAll16(poDS.get()), oRef.anData);
    }

    // Without its quantisation and Huffman tables a 12-bit stream opens
    // (the level's default tables are not installed in the 12-bit build)
    // and fails at its first pixel.
    std::string osBare = osStream.substr(0, 2);
    size_t nSOS = 0;
    for (const auto &oSeg : Segments(osStream))
    {
        if (oSeg.first == 0xDA)
        {
            nSOS = oSeg.second;
            break;
        }
        if (oSeg.first != 0xDB && oSeg.first != 0xC4)
            osBare += osStream.substr(oSeg.second,
                                      SegmentLength(osStream, oSeg.second));
    }
    ASSERT_GT(nSOS, 0u);
    osBare += osStream.substr(nSOS);
    const std::string osBareName = m_oDir.Path("bare.bin");
    WriteBytes(osBareName, osBare);
    voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
    DatasetPtr poDS = OpenJPEG("JPEG_SUBFILE:Q3,0," +
                               std::to_string(osBare.size()) + "," +
                               osBareName);
    ASSERT_NE(poDS, nullptr);
    uint16_t nValue = 0;
    EXPECT_NE(poDS->GetRasterBand(1)->RasterIO(VF_Read, 0, 0, 1, 1, &nValue,
                                               1, 1, VDT_UInt16, 0, 0,
                                               nullptr),
              QE_None);
    EXPECT_TRUE(oCatcher.Has("libjpeg: "));
}

TEST_F(JPEG12Test, SixteenBitSourcesAreWrittenAsTwelveBitStreams)
{
    JPEG12_SKIP_WITHOUT_BUILD();
    constexpr int W = 53;
    constexpr int H = 37;
    std::vector<double> adfValues;
    for (int b = 0; b < 3; b++)
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                adfValues.push_back(x == 0 && y == 0 ? 5000
                                                     : x * 20 + y * 15 + b * 300);

    struct Case
    {
        const char *pszName;
        VOXADataType eDT;
        int nBands;
        int nExpectedReports;  // of the message below
        const char *pszMessage;
    };
    const Case asCases[] = {
        {"uint16_rgb", VDT_UInt16, 3, 1,
         "One or more pixels clipped to fit 12bit domain for jpeg output."},
        {"uint16_grey", VDT_UInt16, 1, 1,
         "One or more pixels clipped to fit 12bit domain for jpeg output."},
        // The 8-bit copy warns, hands over, and the 12-bit copy warns again.
        {"int16_grey", VDT_Int16, 1, 2,
         "JPEG driver doesn't support data type Int16."},
    };
    for (const auto &oCase : asCases)
    {
        SCOPED_TRACE(oCase.pszName);
        DatasetPtr poSrc =
            MemSource(W, H, oCase.nBands, oCase.eDT, adfValues);
        const std::string osOut = m_oDir.Path(std::string(oCase.pszName) + ".jpg");
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        DatasetPtr poOut = Copy(osOut, poSrc.get(), {"QUALITY=100"});
        ASSERT_NE(poOut, nullptr);
        EXPECT_EQ(std::count_if(oCatcher.m_aosMsg.begin(),
                                oCatcher.m_aosMsg.end(),
                                [&](const std::string &os)
                                { return os.find(oCase.pszMessage) != std::string::npos; }),
                  oCase.nExpectedReports);
        EXPECT_EQ(poOut->GetRasterBand(1)->GetRasterDataType(), VDT_UInt16);
        EXPECT_EQ(SOFPrecision(voxatest::ReadWholeFile(osOut)), 12);

        PNM16 oRef;
        ASSERT_TRUE(Djpeg12(osOut, oRef));
        const std::vector<uint16_t> anData = ReadAll16(poOut.get());
        EXPECT_EQ(anData, oRef.anData);
        // Quality 100 keeps a smooth picture close; the clipped pixel ends
        // near 4095.
        double dfSumError = 0;
        for (int i = 0; i < W * H; i++)
            for (int b = 0; b < oCase.nBands; b++)
                dfSumError += std::abs(
                    anData[static_cast<size_t>(i) * oCase.nBands + b] -
                    std::min(4095.0, adfValues[static_cast<size_t>(b) * W * H + i]));
        EXPECT_LT(dfSumError / (W * H * oCase.nBands), 4.0);
        EXPECT_GT(anData[0], 3900);
    }

    DatasetPtr poInt16 = MemSource(W, H, 1, VDT_Int16, adfValues);
    voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
    EXPECT_EQ(Copy(m_oDir.Path("strict.jpg"), poInt16.get(), {}, TRUE),
              nullptr);
}

TEST_F(JPEG12Test, ExifThumbnailsFollowTheirOwnPrecision)
{
    JPEG12_SKIP_WITHOUT_BUILD();
    constexpr int W = 600;
    constexpr int H = 520;
    std::vector<double> adfValues;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            adfValues.push_back((x * 5 + y * 3) % 4096);

    // A 12-bit copy's thumbnail is itself a 12-bit stream.
    DatasetPtr poSrc16 = MemSource(W, H, 1, VDT_UInt16, adfValues);
    const std::string osOut12 = m_oDir.Path("thumb12.jpg");
    ASSERT_NE(Copy(osOut12, poSrc16.get(), {"EXIF_THUMBNAIL=YES"}), nullptr);
    {
        DatasetPtr poDS = OpenJPEG(osOut12);
        ASSERT_NE(poDS, nullptr);
        VOXARasterBand *poBand = poDS->GetRasterBand(1);
        ASSERT_GE(poBand->GetOverviewCount(), 1);
        VOXARasterBand *poThumb =
            poBand->GetOverview(poBand->GetOverviewCount() - 1);
        EXPECT_EQ(poThumb->GetXSize(), 128);
        EXPECT_EQ(poThumb->GetRasterDataType(), VDT_UInt16);
    }

    // The APP1 segment of an 8-bit copy, with its 8-bit thumbnail, spliced
    // into a 12-bit stream: the thumbnail opens through the 8-bit build.
    std::vector<double> adfBytes(adfValues.size());
    std::transform(adfValues.begin(), adfValues.end(), adfBytes.begin(),
                   [](double d) { return static_cast<double>(static_cast<int>(d) % 256); });
    DatasetPtr poSrc8 = MemSource(W, H, 1, VDT_Byte, adfBytes);
    const std::string osOut8 = m_oDir.Path("thumb8.jpg");
    ASSERT_NE(Copy(osOut8, poSrc8.get(), {"EXIF_THUMBNAIL=YES"}), nullptr);
    const std::string os8 = voxatest::ReadWholeFile(osOut8);
    std::string osApp1;
    for (const auto &oSeg : Segments(os8))
        if (oSeg.first == 0xE1)
            osApp1 = os8.substr(oSeg.second, SegmentLength(os8, oSeg.second));
    ASSERT_FALSE(osApp1.empty());
    PNM16 oPicture = Picture12(W, H, 1);
    const std::string os12 = voxatest::ReadWholeFile(Cjpeg12("plain12", oPicture));
    const std::string osSpliced = m_oDir.Path("spliced.jpg");
    WriteBytes(osSpliced, os12.substr(0, 2) + osApp1 + os12.substr(2));
    DatasetPtr poDS = OpenJPEG(osSpliced);
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(poDS->GetRasterBand(1)->GetRasterDataType(), VDT_UInt16);
    VOXARasterBand *poBand = poDS->GetRasterBand(1);
    ASSERT_GE(poBand->GetOverviewCount(), 1);
    VOXARasterBand *poThumb =
        poBand->GetOverview(poBand->GetOverviewCount() - 1);
    EXPECT_EQ(poThumb->GetXSize(), 128);
    EXPECT_EQ(poThumb->GetRasterDataType(), VDT_Byte);
}

}  // namespace
