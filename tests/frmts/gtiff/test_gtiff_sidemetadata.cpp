// Metadata domains filled on first request: the EXIF and GPS directories of
// the file, and the satellite product files beside it (IMD, RPC, IMAGERY),
// with those files listed among the dataset's.
#include "gtiff_test_util.h"

#include <tiffio.h>

#include <algorithm>

namespace
{

using namespace gtifftest;

// A 4x4 Byte TIFF with an EXIF and a GPS directory, written with libtiff.
bool WriteTiffWithExif(const std::string &osPath, bool bBigEndian)
{
    TIFF *hTIFF = TIFFOpen(osPath.c_str(), bBigEndian ? "wb" : "wl");
    if (hTIFF == nullptr)
        return false;
    TIFFSetField(hTIFF, TIFFTAG_IMAGEWIDTH, 4);
    TIFFSetField(hTIFF, TIFFTAG_IMAGELENGTH, 4);
    TIFFSetField(hTIFF, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(hTIFF, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(hTIFF, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(hTIFF, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(hTIFF, TIFFTAG_ROWSPERSTRIP, 4);
    TIFFSetField(hTIFF, TIFFTAG_EXIFIFD, static_cast<uint64_t>(0));
    TIFFSetField(hTIFF, TIFFTAG_GPSIFD, static_cast<uint64_t>(0));
    uint8_t abyPixels[16] = {};
    TIFFWriteEncodedStrip(hTIFF, 0, abyPixels, sizeof(abyPixels));
    if (!TIFFWriteDirectory(hTIFF))
        return false;

    uint64_t nExifOffset = 0;
    uint64_t nGPSOffset = 0;
    if (TIFFCreateEXIFDirectory(hTIFF) != 0 ||
        !TIFFSetField(hTIFF, EXIFTAG_DATETIMEORIGINAL, "2020:01:02 03:04:05") ||
        !TIFFSetField(hTIFF, EXIFTAG_EXPOSURETIME, 0.5) ||
        !TIFFWriteCustomDirectory(hTIFF, &nExifOffset) ||
        TIFFCreateGPSDirectory(hTIFF) != 0 ||
        !TIFFSetField(hTIFF, GPSTAG_LATITUDEREF, "N") ||
        !TIFFWriteCustomDirectory(hTIFF, &nGPSOffset))
    {
        TIFFClose(hTIFF);
        return false;
    }
    // Back to the image directory, to point it at the two new ones.
    if (!TIFFSetDirectory(hTIFF, 0))
    {
        TIFFClose(hTIFF);
        return false;
    }
    TIFFSetField(hTIFF, TIFFTAG_EXIFIFD, nExifOffset);
    TIFFSetField(hTIFF, TIFFTAG_GPSIFD, nGPSOffset);
    const bool bOK = TIFFRewriteDirectory(hTIFF) != 0;
    TIFFClose(hTIFF);
    return bOK;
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
