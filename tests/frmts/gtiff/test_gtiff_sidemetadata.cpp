// Metadata domains filled on first request: the EXIF and GPS directories of
// the file, and the satellite product files beside it (IMD, RPC, IMAGERY),
// with those files listed among the dataset's.
#include "gtiff_test_util.h"

#include <tiffio.h>

#include <algorithm>

namespace
{

using namespace gtifftest;

// A 4x4 Byte TIFF with an EXIF and a GPS directory, laid out byte by byte
// (libtiff's custom-directory writer leaks, which a leak checker reports).
bool WriteTiffWithExif(const std::string &osPath, bool bBigEndian)
{
    std::string osFile;
    auto Put16 = [&](uint32_t nValue)
    {
        const char ab[2] = {static_cast<char>(nValue & 0xFF),
                            static_cast<char>((nValue >> 8) & 0xFF)};
        osFile += bBigEndian ? std::string{ab[1], ab[0]} : std::string(ab, 2);
    };
    auto Put32 = [&](uint32_t nValue)
    {
        if (bBigEndian)
        {
            Put16(nValue >> 16);
            Put16(nValue & 0xFFFF);
        }
        else
        {
            Put16(nValue & 0xFFFF);
            Put16(nValue >> 16);
        }
    };
    // An entry whose value fits its 4 bytes, left-justified.
    auto Entry = [&](uint16_t nTag, uint16_t nType, uint32_t nCount,
                     uint32_t nValue)
    {
        Put16(nTag);
        Put16(nType);
        Put32(nCount);
        if (nType == 3)
        {
            Put16(nValue);
            Put16(0);
        }
        else
            Put32(nValue);
    };
    constexpr uint32_t nExifDir = 8 + 2 + 9 * 12 + 4;
    constexpr uint32_t nGPSDir = nExifDir + 2 + 2 * 12 + 4;
    constexpr uint32_t nRational = nGPSDir + 2 + 12 + 4;
    constexpr uint32_t nDate = nRational + 8;
    constexpr uint32_t nPixels = nDate + 20;

    osFile += bBigEndian ? "MM" : "II";
    Put16(42);
    Put32(8);
    Put16(9);
    Entry(256, 3, 1, 4);  // ImageWidth
    Entry(257, 3, 1, 4);  // ImageLength
    Entry(258, 3, 1, 8);  // BitsPerSample
    Entry(262, 3, 1, 1);  // min-is-black
    Entry(273, 4, 1, nPixels);
    Entry(278, 3, 1, 4);  // RowsPerStrip
    Entry(279, 4, 1, 16);
    Entry(34665, 4, 1, nExifDir);
    Entry(34853, 4, 1, nGPSDir);
    Put32(0);
    Put16(2);
    Entry(0x829A, 5, 1, nRational);  // ExposureTime
    Entry(0x9003, 2, 20, nDate);     // DateTimeOriginal
    Put32(0);
    Put16(1);
    Put16(1);  // GPSLatitudeRef, "N" inline
    Put16(2);
    Put32(2);
    osFile += std::string("N\0\0\0", 4);
    Put32(0);
    Put32(1);
    Put32(2);
    osFile += std::string("2020:01:02 03:04:05\0", 20);
    osFile += std::string(16, '\0');
    if (osFile.size() != nPixels + 16)
        return false;
    std::ofstream oOut(osPath, std::ios::binary);
    oOut << osFile;
    return oOut.good();
}

TEST(GTiffSideMetadata, ExifAndGPSDirectoriesInBothByteOrders)
{
    TempDir oDir;
    for (const bool bBigEndian : {false, true})
    {
        SCOPED_TRACE(bBigEndian);
        const std::string osPath =
            oDir.Path(bBigEndian ? "exif_be.tif" : "exif_le.tif");
        ASSERT_TRUE(WriteTiffWithExif(osPath, bBigEndian));
        if (HasTool("tiffdump"))
        {
            std::string osDump;
            RunCmd("tiffdump '" + osPath + "'", &osDump);
            ASSERT_NE(osDump.find("34665"), std::string::npos) << osDump;
        }

        DatasetPtr poDS = OpenDS(osPath);
        ASSERT_NE(poDS, nullptr);
        EXPECT_STREQ(poDS->GetMetadataItem("EXIF_DateTimeOriginal", "EXIF"),
                     "2020:01:02 03:04:05");
        EXPECT_STREQ(poDS->GetMetadataItem("EXIF_ExposureTime", "EXIF"),
                     "(0.5)");
        EXPECT_STREQ(poDS->GetMetadataItem("EXIF_GPSLatitudeRef", "EXIF"),
                     "N");
        char **papszDomains = poDS->GetMetadataDomainList();
        EXPECT_GE(QSLFindString(papszDomains, "EXIF"), 0);
        QSLDestroy(papszDomains);
    }

    // A file without those directories has no EXIF domain.
    const std::string osPlain = oDir.Path("plain.tif");
    {
        TIFF *hTIFF = TIFFOpen(osPlain.c_str(), "w");
        ASSERT_NE(hTIFF, nullptr);
        TIFFSetField(hTIFF, TIFFTAG_IMAGEWIDTH, 1);
        TIFFSetField(hTIFF, TIFFTAG_IMAGELENGTH, 1);
        TIFFSetField(hTIFF, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(hTIFF, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        uint8_t byPixel = 0;
        TIFFWriteEncodedStrip(hTIFF, 0, &byPixel, 1);
        TIFFClose(hTIFF);
    }
    DatasetPtr poPlain = OpenDS(osPlain);
    ASSERT_NE(poPlain, nullptr);
    EXPECT_EQ(poPlain->GetMetadata("EXIF"), nullptr);
}

std::string RpbText()
{
    std::string os = "satId = \"WV02\";\nBEGIN_GROUP = IMAGE\n";
    for (const char *psz : {"lineOffset", "sampOffset", "latOffset",
                            "longOffset", "heightOffset", "lineScale",
                            "sampScale", "latScale", "longScale",
                            "heightScale"})
        os += std::string("\t") + psz + " = 1.5;\n";
    for (const char *psz : {"lineNumCoef", "lineDenCoef", "sampNumCoef",
                            "sampDenCoef"})
    {
        os += std::string("\t") + psz + " = (\n";
        for (int i = 1; i <= 20; ++i)
            os += "\t\t" + std::to_string(i) + (i < 20 ? ",\n" : ");\n");
    }
    return os + "END_GROUP = IMAGE\nEND;\n";
}

TEST(GTiffSideMetadata, SatelliteProductFilesBesideTheImage)
{
    TempDir oDir;
    const std::string osPath = oDir.Path("dg.tif");
    {
        TIFF *hTIFF = TIFFOpen(osPath.c_str(), "w");
        ASSERT_NE(hTIFF, nullptr);
        TIFFSetField(hTIFF, TIFFTAG_IMAGEWIDTH, 1);
        TIFFSetField(hTIFF, TIFFTAG_IMAGELENGTH, 1);
        TIFFSetField(hTIFF, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(hTIFF, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        uint8_t byPixel = 0;
        TIFFWriteEncodedStrip(hTIFF, 0, &byPixel, 1);
        TIFFClose(hTIFF);
    }
    {
        std::ofstream oIMD(oDir.Path("dg.IMD"));
        oIMD << "version = \"R\";\nBEGIN_GROUP = IMAGE_1\n"
                "\tsatId = \"WV02\";\n\tcloudCover = 0.043;\n"
                "\tfirstLineTime = 2014-07-21T10:32:05.123Z;\n"
                "END_GROUP = IMAGE_1\nEND;\n";
        std::ofstream oRPB(oDir.Path("dg.RPB"));
        oRPB << RpbText();
    }

    DatasetPtr poDS = OpenDS(osPath);
    ASSERT_NE(poDS, nullptr);
    EXPECT_STREQ(poDS->GetMetadataItem("SATELLITEID", "IMAGERY"), "WV02");
    EXPECT_STREQ(poDS->GetMetadataItem("ACQUISITIONDATETIME", "IMAGERY"),
                 "2014-07-21 10:32:05");
    EXPECT_NE(poDS->GetMetadata("IMD"), nullptr);
    EXPECT_STREQ(poDS->GetMetadataItem("LINE_OFF", "RPC"), "1.5");

    char **papszFiles = poDS->GetFileList();
    std::vector<std::string> aosNames;
    for (char **papszIter = papszFiles; papszIter && *papszIter; ++papszIter)
        aosNames.push_back(QOXGetFilename(*papszIter));
    QSLDestroy(papszFiles);
    for (const char *pszName : {"dg.tif", "dg.IMD", "dg.RPB"})
        EXPECT_NE(std::find(aosNames.begin(), aosNames.end(), pszName),
                  aosNames.end())
            << pszName;
}

}  // namespace
