// JPEG writing: files the driver writes decode in Pillow and djpeg to the
// driver's own pixels, its EXIF, comment and ICC segments read back in
// exiftool and Pillow, the refusals of the copy, world files, the
// placeholder result and the driver object.
#include "jpeg_test_util.h"

#include "voxa_colortable.h"
#include "voxa_mem.h"

#include "qox_base64.h"

#include <cstring>

using namespace jpegtest;

namespace
{

/* An in-memory source of the given size and bands with a smooth pattern. */
DatasetPtr MakeSource(int nXSize, int nYSize, int nBands,
                      VOXADataType eType = VDT_Byte)
{
    RegisterDrivers();
    DatasetPtr poDS(
        MEMDataset::Create("", nXSize, nYSize, nBands, eType, nullptr));
    std::vector<double> adfLine(nXSize);
    for (int b = 1; b <= nBands; b++)
        for (int y = 0; y < nYSize; y++)
        {
            for (int x = 0; x < nXSize; x++)
                adfLine[x] = (x * 3 + y * 2 * b + ((x / 8 + y / 8) % 2) * 60 +
                              b * 40) %
                             256;
            EXPECT_EQ(poDS->GetRasterBand(b)->RasterIO(
                          VF_Write, 0, y, nXSize, 1, adfLine.data(), nXSize, 1,
                          VDT_Float64, 0, 0, nullptr),
                      QE_None);
        }
    return poDS;
}

class JPEGWriteTest : public ::testing::Test
{
  protected:
    voxatest::ScratchDir m_oDir{"voxa_jpeg_write"};

    void SetUp() override
    {
        RegisterDrivers();
        ASSERT_FALSE(m_oDir.Dir().empty());
    }

    DatasetPtr Copy(const std::string &osName, VOXADataset *poSrc,
                    std::vector<const char *> apszOptions = {},
                    int bStrict = FALSE,
                    VOXAProgressCallback pfnProgress = nullptr,
                    void *pProgressData = nullptr)
    {
        apszOptions.push_back(nullptr);
        return DatasetPtr(JPEGDriver()->CreateCopy(
            osName.c_str(), poSrc, bStrict, apszOptions.data(), pfnProgress,
            pProgressData));
    }
};

TEST_F(JPEGWriteTest, PillowAndDjpegDecodeToTheDriversPixels)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("PIL numpy");
    JPEG_SKIP_WITHOUT_TOOL("djpeg");
    struct Case
    {
        const char *pszName;
        int nBands;
        std::vector<const char *> apszOptions;
        uint8_t nFrameMarker;
    };
    const Case asCases[] = {
        {"default", 3, {}, 0xC0},
        {"grey", 1, {}, 0xC0},
        {"quality95", 3, {"QUALITY=95"}, 0xC0},
        {"quality10", 3, {"QUALITY=10"}, 0xC0},
        {"progressive", 3, {"PROGRESSIVE=YES"}, 0xC2},
        {"arithmetic", 3, {"ARITHMETIC=YES"}, 0xC9},
        {"arithmetic_progressive",
         3,
         {"ARITHMETIC=YES", "PROGRESSIVE=YES"},
         0xCA},
        {"huffman_optimised", 1, {"ARITHMETIC=NO"}, 0xC0},
    };
    DatasetPtr poRGB = MakeSource(57, 41, 3);
    DatasetPtr poGrey = MakeSource(57, 41, 1);
    for (const auto &oCase : asCases)
    {
        SCOPED_TRACE(oCase.pszName);
        const std::string osOut = m_oDir.Path(std::string(oCase.pszName) + ".jpg");
        DatasetPtr poOut =
            Copy(osOut, oCase.nBands == 3 ? poRGB.get() : poGrey.get(),
                 oCase.apszOptions);
        ASSERT_NE(poOut, nullptr);
        EXPECT_STREQ(poOut->GetDriver()->GetDescription(), "JPEG");
        const std::vector<uint8_t> abyOurs = ReadAll(poOut.get());

        const std::string osBytes = voxatest::ReadWholeFile(osOut);
        EXPECT_NE(osBytes.find(std::string("\xFF") +
                               static_cast<char>(oCase.nFrameMarker)),
                  std::string::npos);

        PNMImage oRef;
        ASSERT_TRUE(Djpeg(osOut, oRef));
        EXPECT_TRUE(oRef.abyData == abyOurs);

        const std::string osPil = Py(
            "import numpy as np\nfrom PIL import Image\nim = Image.open('" +
            osOut + "')\nprint(im.mode, im.size[0], im.size[1])\n"
            "open('" + osOut + ".raw', 'wb').write(np.asarray(im).tobytes())\n");
        EXPECT_EQ(osPil, std::string(oCase.nBands == 3 ? "RGB" : "L") +
                             " 57 41\n");
        const std::string osRaw = voxatest::ReadWholeFile(osOut + ".raw");
        EXPECT_TRUE(std::vector<uint8_t>(osRaw.begin(), osRaw.end()) == abyOurs);
    }

    // Quality tracks the error: 95 is closer to the source than 10.
    auto Error = [&](const char *pszName)
    {
        DatasetPtr poDS = OpenJPEG(m_oDir.Path(pszName));
        const std::vector<uint8_t> aby = ReadAll(poDS.get());
        const std::vector<uint8_t> abySrc = ReadAll(poRGB.get());
        double dfErr = 0;
        for (size_t i = 0; i < aby.size(); i++)
            dfErr += std::abs(aby[i] - abySrc[i]);
        return dfErr;
    };
    EXPECT_LT(Error("quality95.jpg"), Error("quality10.jpg"));
}

TEST_F(JPEGWriteTest, RGBColorSpace)
{
    QOXConfigOptionSetter oSetter("JPEG_WRITE_RGB", "YES", false);
    DatasetPtr poSrc = MakeSource(20, 10, 3);
    DatasetPtr poOut = Copy(m_oDir.Path("rgb.jpg"), poSrc.get(), {"QUALITY=100"});
    ASSERT_NE(poOut, nullptr);
    EXPECT_EQ(poOut->GetMetadataItem("SOURCE_COLOR_SPACE", "IMAGE_STRUCTURE"),
              nullptr);
    EXPECT_EQ(poOut->GetRasterBand(1)->GetColorInterpretation(), VCI_RedBand);
}

TEST_F(JPEGWriteTest, Refusals)
{
    DatasetPtr po2Bands = MakeSource(8, 8, 2);
    DatasetPtr poFloat = MakeSource(8, 8, 1, VDT_Float32);
    DatasetPtr poPalette = MakeSource(8, 8, 1);
    VOXAColorTable oCT;
    VOXAColorEntry sEntry = {1, 2, 3, 255};
    oCT.SetColorEntry(0, &sEntry);
    poPalette->GetRasterBand(1)->SetColorTable(&oCT);
    DatasetPtr poGrey = MakeSource(8, 8, 1);

    struct Case
    {
        const char *pszName;
        VOXADataset *poSrc;
        std::vector<const char *> apszOptions;
        int bStrict;
        bool bSucceeds;
        const char *pszMessage;
    };
    const Case asCases[] = {
        {"two_bands", po2Bands.get(), {}, FALSE, false,
         "JPEG driver doesn't support 2 bands.  Must be 1 (grey), 3 (RGB) or 4 "
         "bands (CMYK)."},
        {"palette_strict", poPalette.get(), {}, TRUE, false,
         "JPEG driver ignores color table."},
        {"palette", poPalette.get(), {}, FALSE, true,
         "JPEG driver ignores color table."},
        {"float_strict", poFloat.get(), {}, TRUE, false,
         "JPEG driver doesn't support data type Float32."},
        {"float", poFloat.get(), {}, FALSE, true,
         "JPEG driver doesn't support data type Float32."},
        {"quality5", poGrey.get(), {"QUALITY=5"}, FALSE, false,
         "QUALITY=5 is not a legal value in the range 10-100."},
        {"quality101", poGrey.get(), {"QUALITY=101"}, FALSE, false,
         "QUALITY=101 is not a legal value in the range 10-100."},
    };
    for (const auto &oCase : asCases)
    {
        SCOPED_TRACE(oCase.pszName);
        const std::string osOut = m_oDir.Path(std::string(oCase.pszName) + ".jpg");
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        DatasetPtr poOut =
            Copy(osOut, oCase.poSrc, oCase.apszOptions, oCase.bStrict);
        EXPECT_EQ(poOut != nullptr, oCase.bSucceeds);
        EXPECT_TRUE(oCatcher.Has(oCase.pszMessage));
        VUQStatBufL sStat;
        EXPECT_EQ(VUQStatL(osOut.c_str(), &sStat) == 0, oCase.bSucceeds);
        if (poOut)
        {
            EXPECT_EQ(poOut->GetRasterCount(), 1);
        }
    }

    DatasetPtr po4Bands = MakeSource(8, 8, 4);
    voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
    DatasetPtr poOut = Copy(m_oDir.Path("four.jpg"), po4Bands.get());
    ASSERT_NE(poOut, nullptr);
    EXPECT_TRUE(oCatcher.Has(
        "4-band JPEGs will be interpreted on reading as in CMYK colorspace"));
}

TEST_F(JPEGWriteTest, CancelledCopyLeavesNothing)
{
    DatasetPtr poSrc = MakeSource(16, 16, 3);
    const std::string osOut = m_oDir.Path("cancel.jpg");
    int nCalls = 0;
    auto pfnStop = [](double dfComplete, const char *, void *pData) -> int
    {
        (*static_cast<int *>(pData))++;
        return dfComplete < 0.25;
    };
    voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
    DatasetPtr poOut = Copy(osOut, poSrc.get(), {}, FALSE, pfnStop, &nCalls);
    EXPECT_EQ(poOut, nullptr);
    EXPECT_TRUE(oCatcher.Has("User terminated CreateCopy()"));
    VUQStatBufL sStat;
    EXPECT_NE(VUQStatL(osOut.c_str(), &sStat), 0);

    // Cancelled at 0: no message, no file.
    auto pfnNever = [](double, const char *, void *) -> int { return FALSE; };
    voxatest::ReportCatcher oCatcher2(voxatest::DebugReports::Drop);
    EXPECT_EQ(Copy(osOut, poSrc.get(), {}, FALSE, pfnNever, nullptr), nullptr);
    EXPECT_TRUE(oCatcher2.m_aosMsg.empty());
    EXPECT_NE(VUQStatL(osOut.c_str(), &sStat), 0);
}

TEST_F(JPEGWriteTest, MetadataReadBackByExiftoolAndPillow)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("PIL numpy");
    JPEG_SKIP_WITHOUT_TOOL("exiftool");
    DatasetPtr poSrc = MakeSource(100, 50, 3);
    poSrc->SetMetadataItem("EXIF_Make", "VoxaCam");
    poSrc->SetMetadataItem("EXIF_Model", "Writer 1");
    poSrc->SetMetadataItem("EXIF_GPSLatitudeRef", "S");
    // A profile of 100,000 bytes needs two APP2 segments.
    std::string osProfile(100000, '\0');
    for (size_t i = 0; i < osProfile.size(); i++)
        osProfile[i] = static_cast<char>((i * 11) % 256);
    char *pszB64 = QOXBase64Encode(
        static_cast<int>(osProfile.size()),
        reinterpret_cast<const unsigned char *>(osProfile.data()));
    const std::string osICCOption = std::string("SOURCE_ICC_PROFILE=") + pszB64;
    VUQFree(pszB64);

    const std::string osOut = m_oDir.Path("md.jpg");
    DatasetPtr poOut = Copy(osOut, poSrc.get(),
                            {"COMMENT=a comment", osICCOption.c_str()});
    ASSERT_NE(poOut, nullptr);
    EXPECT_STREQ(poOut->GetMetadataItem("EXIF_Make"), "VoxaCam");

    // The APP2 segments: numbered 1 and 2 of 2, with 65519 and 34481
    // profile bytes.
    const std::string osBytes = voxatest::ReadWholeFile(osOut);
    std::vector<std::pair<int, int>> aoSegs;
    for (size_t nPos = osBytes.find("ICC_PROFILE"); nPos != std::string::npos;
         nPos = osBytes.find("ICC_PROFILE", nPos + 1))
    {
        const int nLen = (static_cast<uint8_t>(osBytes[nPos - 2]) << 8) |
                         static_cast<uint8_t>(osBytes[nPos - 1]);
        EXPECT_EQ(static_cast<uint8_t>(osBytes[nPos + 13]), 2);
        aoSegs.emplace_back(static_cast<uint8_t>(osBytes[nPos + 12]),
                            nLen - 16);
    }
    ASSERT_EQ(aoSegs.size(), 2u);
    EXPECT_EQ(aoSegs[0], std::make_pair(1, 65519));
    EXPECT_EQ(aoSegs[1], std::make_pair(2, 34481));

    std::string osLog;
    ASSERT_TRUE(RunCmd("exiftool -s -s -s -Make -Model -GPSLatitudeRef "
                       "-Comment '" + osOut + "'",
                       &osLog));
    EXPECT_EQ(osLog, "VoxaCam\nWriter 1\nSouth\na comment\n");

    const std::string osPil = Py(
        "import hashlib\nfrom PIL import Image\nim = Image.open('" + osOut +
        "')\nprint(im.info.get('comment'))\n"
        "print(len(im.info['icc_profile']), hashlib.md5(im.info['icc_profile']).hexdigest())\n"
        "print(im.getexif().get(0x010F))\n");
    const std::string osExpectedMD5 = Py(
        "import hashlib\nprint(hashlib.md5(bytes((i * 11) % 256 for i in "
        "range(100000))).hexdigest())\n");
    EXPECT_EQ(osPil, "b'a comment'\n100000 " + osExpectedMD5 + "VoxaCam\n");

    // The profile read back by the driver, and carried over by a copy.
    DatasetPtr poRe = OpenJPEG(osOut);
    ASSERT_NE(poRe, nullptr);
    EXPECT_STREQ(poRe->GetMetadataItem("COMMENT"), "a comment");
    const char *pszICC =
        poRe->GetMetadataItem("SOURCE_ICC_PROFILE", "COLOR_PROFILE");
    ASSERT_NE(pszICC, nullptr);
    const std::string osOut2 = m_oDir.Path("md2.jpg");
    DatasetPtr poOut2 = Copy(osOut2, poRe.get(), {"WRITE_EXIF_METADATA=NO"});
    ASSERT_NE(poOut2, nullptr);
    DatasetPtr poRe2 = OpenJPEG(osOut2);
    EXPECT_STREQ(poRe2->GetMetadataItem("SOURCE_ICC_PROFILE", "COLOR_PROFILE"),
                 pszICC);
    EXPECT_EQ(poRe2->GetMetadataItem("EXIF_Make"), nullptr);
}

TEST_F(JPEGWriteTest, ExifThumbnail)
{
    DatasetPtr poSrc = MakeSource(1000, 500, 3);
    struct Case
    {
        const char *pszName;
        std::vector<const char *> apszOptions;
        int nThumbX;  // 0: no thumbnail
        int nThumbY;
    };
    const Case asCases[] = {
        {"default", {"EXIF_THUMBNAIL=YES"}, 128, 64},
        {"width", {"EXIF_THUMBNAIL=YES", "THUMBNAIL_WIDTH=200"}, 200, 100},
        {"width_clamped", {"EXIF_THUMBNAIL=YES", "THUMBNAIL_WIDTH=5"}, 32, 16},
        {"too_large", {"EXIF_THUMBNAIL=YES", "THUMBNAIL_HEIGHT=2000"}, 0, 0},
        {"not_asked", {}, 0, 0},
    };
    for (const auto &oCase : asCases)
    {
        SCOPED_TRACE(oCase.pszName);
        const std::string osOut = m_oDir.Path(std::string(oCase.pszName) + ".jpg");
        // (Out-of-list sizes draw warnings from the option check.)
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        DatasetPtr poOut = Copy(osOut, poSrc.get(), oCase.apszOptions);
        ASSERT_NE(poOut, nullptr);
        // The thumbnail is the last, coarsest overview.
        VOXARasterBand *poBand = poOut->GetRasterBand(1);
        const int nOvr = poBand->GetOverviewCount();
        ASSERT_GE(nOvr, 1);
        VOXARasterBand *poLast = poBand->GetOverview(nOvr - 1);
        if (oCase.nThumbX)
        {
            EXPECT_EQ(poLast->GetXSize(), oCase.nThumbX);
            EXPECT_EQ(poLast->GetYSize(), oCase.nThumbY);
        }
        else
        {
            EXPECT_EQ(poLast->GetXSize(), 250);
            // Without thumbnail and without "EXIF_" items, no EXIF block.
            EXPECT_EQ(voxatest::ReadWholeFile(osOut).find("Exif"),
                      std::string::npos);
        }
    }
}

TEST_F(JPEGWriteTest, WorldFileAndPlaceholder)
{
    DatasetPtr poSrc = MakeSource(10, 10, 1);
    double adfGT[6] = {100, 2, 0, 200, 0, -2};
    poSrc->SetGeoTransform(adfGT);
    const std::string osOut = m_oDir.Path("geo.jpg");
    DatasetPtr poOut = Copy(osOut, poSrc.get(), {"WORLDFILE=YES"});
    ASSERT_NE(poOut, nullptr);
    const std::string osWld = voxatest::ReadWholeFile(m_oDir.Path("geo.wld"));
    EXPECT_FALSE(osWld.empty());
    poOut.reset();
    VUQUnlink((osOut + ".aux.xml").c_str());
    DatasetPtr poRe = OpenJPEG(osOut);
    double adfRead[6] = {};
    ASSERT_EQ(poRe->GetGeoTransform(adfRead), QE_None);
    for (int i = 0; i < 6; i++)
        EXPECT_DOUBLE_EQ(adfRead[i], adfGT[i]);

    QOXConfigOptionSetter oSetter("VOXA_OPEN_AFTER_COPY", "NO", false);
    DatasetPtr poPlaceholder = Copy(m_oDir.Path("ph.jpg"), poSrc.get());
    ASSERT_NE(poPlaceholder, nullptr);
    EXPECT_EQ(poPlaceholder->GetRasterXSize(), 10);
    EXPECT_EQ(poPlaceholder->GetRasterCount(), 1);
    const std::vector<uint8_t> aby = ReadAll(poPlaceholder.get());
    EXPECT_EQ(std::count(aby.begin(), aby.end(), 0), 100);
}

TEST_F(JPEGWriteTest, DriverObject)
{
    VOXADriver *poDriver = JPEGDriver();
    ASSERT_NE(poDriver, nullptr);
    EXPECT_STREQ(poDriver->GetMetadataItem("DMD_LONGNAME"), "JPEG JFIF");
    EXPECT_STREQ(poDriver->GetMetadataItem("DMD_EXTENSIONS"), "jpg jpeg");
    EXPECT_STREQ(poDriver->GetMetadataItem("DMD_MIMETYPE"), "image/jpeg");
    EXPECT_STREQ(poDriver->GetMetadataItem("DMD_CREATIONDATATYPES"),
                 "Byte UInt16");
    EXPECT_EQ(poDriver->CreateFunc, nullptr);
    const char *pszList = poDriver->GetMetadataItem("DMD_CREATIONOPTIONLIST");
    ASSERT_NE(pszList, nullptr);
    // The system libjpeg-turbo encodes arithmetic coding.
    EXPECT_NE(strstr(pszList, "<Option name='ARITHMETIC' type='boolean' "
                              "description='whether to use arithmetic "
                              "encoding' default='NO'/>"),
              nullptr);
    EXPECT_NE(strstr(pszList, "default='YES'/></CreationOptionList>\n"),
              nullptr);
    EXPECT_GE(QSLFindString(poDriver->GetMetadata(), ""), -1);
    EXPECT_STREQ(poDriver->GetMetadataItem("DMD_OPENOPTIONLIST"),
                 "<OpenOptionList>\n   <Option name='USE_INTERNAL_OVERVIEWS' "
                 "type='boolean' description='whether to use implicit internal "
                 "overviews' default='YES'/>\n</OpenOptionList>\n");
    // Registering again changes nothing.
    VOXARegister_JPEG();
    EXPECT_EQ(JPEGDriver(), poDriver);
}

}  // namespace
