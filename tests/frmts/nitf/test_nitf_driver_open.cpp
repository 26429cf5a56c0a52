// The NITF driver's open road: identification, image selection by the
// "NITF_IM:" prefix, bands and their pixel types, sub-byte unpacking, colour
// tables and interpretations, georeferencing and the metadata domains.
#include "nitf_driver_test_util.h"
#include "common/report_catcher.h"
#include "common/test_files.h"

#include <gtest/gtest.h>

#include "qox_conv.h"
#include "qox_string.h"
#include "zek_spatialref.h"

#include <cmath>
#include <cstring>

using namespace nitftest;
using voxatest::DebugReports;
using voxatest::ReportCatcher;

namespace
{

Image ByteImage(int nCols, int nRows, int nBands = 1)
{
    Image img;
    img.nCols = nCols;
    img.nRows = nRows;
    img.aoBands.assign(nBands, Band());
    img.osData.resize(static_cast<size_t>(nCols) * nRows * nBands);
    for (size_t i = 0; i < img.osData.size(); i++)
        img.osData[i] = static_cast<char>(i * 7 + 3);
    return img;
}

} // namespace

TEST(NITFDriverOpen, RegistrationItems)
{
    VOXADriver *poDriver = NITFDriver();
    ASSERT_NE(poDriver, nullptr);
    EXPECT_STREQ(poDriver->GetMetadataItem(VOXA_DMD_LONGNAME),
                 "National Imagery Transmission Format");
    EXPECT_STREQ(poDriver->GetMetadataItem(VOXA_DMD_EXTENSION), "ntf");
    EXPECT_STREQ(poDriver->GetMetadataItem("DMD_CREATIONDATATYPES"),
                 "Byte UInt16 Int16 UInt32 Int32 Float32");
    const char *pszList =
        poDriver->GetMetadataItem(VOXA_DMD_CREATIONOPTIONLIST);
    ASSERT_NE(pszList, nullptr);
    EXPECT_NE(strstr(pszList, "<Value>M3</Value>"), nullptr);
    EXPECT_NE(strstr(pszList, "<Option name='ICOM' type='string' "
                              "description='Image Comments (up to 9x80 "
                              "characters)' maxsize='720'/>"),
              nullptr);
    EXPECT_NE(strstr(pszList, "<Option name='BLOCKA_FRFC_LOC_*' "
                              "type='string' maxsize='21'/>"),
              nullptr);
    // The list parses as XML.
    QOXXMLNode *psTree = QOXParseXMLString(pszList);
    EXPECT_NE(psTree, nullptr);
    QOXDestroyXMLNode(psTree);
}

TEST(NITFDriverOpen, IdentifyTable)
{
    RegisterNITFDrivers();
    Image img = ByteImage(4, 4);
    const std::string osGood = OneImageFile("id_good.ntf", img);
    File f;
    f.aoSegments.push_back(ImageSegment(img));
    std::string osBytes = FileBytes(f);
    // "a.toc" in the file title: an RPF table of contents, not NITF.
    osBytes.replace(39, 5, "a.toc");
    const std::string osTOC = WriteMem("id_toc.ntf", osBytes);
    const std::string osShort = WriteMem("id_short.ntf", "NIT");
    const std::string osOther = WriteMem("id_other.ntf", std::string(400, 'x'));

    struct Case
    {
        std::string osName;
        bool bExpected;
    };
    const std::vector<Case> aoCases = {
        {osGood, true},
        {"NITF_IM:0:" + osGood, true},
        {"nitf_im:0:/nonexistent", true},
        {"JPEG_SUBFILE:Q1,0,0," + osGood, false},
        {osTOC, false},
        {osShort, false},
        {osOther, false},
    };
    for (const auto &c : aoCases)
    {
        VOXAOpenInfo oInfo(c.osName.c_str(), VOXA_OF_READONLY);
        EXPECT_EQ(NITFDriver()->IdentifyFunc(&oInfo) != 0, c.bExpected)
            << c.osName;
    }
}

TEST(NITFDriverOpen, UncompressedByteImageReadsLineByLine)
{
    Image img = ByteImage(10, 6);
    const std::string osPath = OneImageFile("nc8.ntf", img);
    DatasetPtr poDS = OpenNITF(osPath);
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(poDS->GetRasterXSize(), 10);
    EXPECT_EQ(poDS->GetRasterYSize(), 6);
    ASSERT_EQ(poDS->GetRasterCount(), 1);
    int nBX = 0, nBY = 0;
    poDS->GetRasterBand(1)->GetBlockSize(&nBX, &nBY);
    EXPECT_EQ(nBX, 10);
    EXPECT_EQ(nBY, 1);
    const auto ab = ReadBand(poDS.get(), 1);
    ASSERT_EQ(ab.size(), img.osData.size());
    EXPECT_EQ(0, memcmp(ab.data(), img.osData.data(), ab.size()));
    EXPECT_STREQ(poDS->GetMetadataItem("NITF_IC"), "NC");
    EXPECT_STREQ(poDS->GetMetadataItem("NITF_IMODE"), "B");
    EXPECT_STREQ(poDS->GetMetadataItem("NITF_IDLVL"), "1");
    EXPECT_STREQ(poDS->GetMetadataItem("NITF_FTITLE"), "file title");
    EXPECT_EQ(poDS->GetMetadataItem("COMPRESSION", "IMAGE_STRUCTURE"),
              nullptr);
    EXPECT_EQ(poDS->GetRasterBand(1)->GetColorInterpretation(),
              VCI_GrayIndex);
    EXPECT_EQ(poDS->GetMetadata("SUBDATASETS"), nullptr);
}

TEST(NITFDriverOpen, ImageSelectionAndSubdatasets)
{
    Image img0 = ByteImage(3, 2);
    Image img1 = ByteImage(5, 4);
    img1.osIID1 = "SECOND";
    File f;
    f.aoSegments.push_back(ImageSegment(img0));
    f.aoSegments.push_back(ImageSegment(img1));
    const std::string osPath = WriteMem("two.ntf", FileBytes(f));

    DatasetPtr poDS = OpenNITF(osPath);
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(poDS->GetRasterXSize(), 3);
    EXPECT_EQ(std::string(poDS->GetMetadataItem("SUBDATASET_2_NAME",
                                                "SUBDATASETS")),
              "NITF_IM:1:" + osPath);
    EXPECT_EQ(std::string(poDS->GetMetadataItem("SUBDATASET_2_DESC",
                                                "SUBDATASETS")),
              "Image 2 of " + osPath);

    DatasetPtr poDS1 = OpenNITF("NITF_IM:1:" + osPath);
    ASSERT_NE(poDS1, nullptr);
    EXPECT_EQ(poDS1->GetRasterXSize(), 5);
    EXPECT_STREQ(poDS1->GetMetadataItem("NITF_IID1"), "SECOND");
    EXPECT_EQ(poDS1->GetMetadata("SUBDATASETS"), nullptr);
    const auto ab = ReadBand(poDS1.get(), 1);
    ASSERT_EQ(ab.size(), 20u);
    EXPECT_EQ(0, memcmp(ab.data(), img1.osData.data(), 20));

    {
        ReportCatcher oCatcher(DebugReports::Drop);
        DatasetPtr poDS5 = OpenNITF("NITF_IM:5:" + osPath);
        ASSERT_NE(poDS5, nullptr);
        EXPECT_EQ(poDS5->GetRasterCount(), 0);
        EXPECT_EQ(poDS5->GetRasterXSize(), 1);
        EXPECT_TRUE(oCatcher.Has("appears to be an NITF file, but no image "
                                 "blocks were found on it."));
    }
}

TEST(NITFDriverOpen, PixelTypesTable)
{
    struct Case
    {
        int nNBPP;
        const char *pszPV;
        VOXADataType eExpected;
    };
    const std::vector<Case> aoCases = {
        {8, "INT", VDT_Byte},     {16, "SI", VDT_Int16},
        {16, "INT", VDT_UInt16},  {32, "SI", VDT_Int32},
        {32, "R", VDT_Float32},   {32, "INT", VDT_UInt32},
        {64, "R", VDT_Float64},   {64, "C", VDT_CFloat32},
    };
    int i = 0;
    for (const auto &c : aoCases)
    {
        Image img;
        img.nCols = 2;
        img.nRows = 2;
        img.nNBPP = c.nNBPP;
        img.nABPP = c.nNBPP;
        img.osPVTYPE = c.pszPV;
        img.osData = std::string(4 * c.nNBPP / 8, '\0');
        const std::string osPath =
            OneImageFile("pt" + std::to_string(i++) + ".ntf", img);
        DatasetPtr poDS = OpenNITF(osPath);
        ASSERT_NE(poDS, nullptr) << c.nNBPP << c.pszPV;
        EXPECT_EQ(poDS->GetRasterBand(1)->GetRasterDataType(), c.eExpected)
            << c.nNBPP << c.pszPV;
    }

    // 64 bits "INT" is not supported: the open fails after the warning.
    Image img;
    img.nNBPP = 64;
    img.nABPP = 64;
    img.osData = std::string(16 * 8, '\0');
    ReportCatcher oCatcher(DebugReports::Drop);
    DatasetPtr poDS = OpenNITF(OneImageFile("pt_bad.ntf", img));
    EXPECT_EQ(poDS, nullptr);
    EXPECT_TRUE(oCatcher.Has("Unsupported combination of PVTYPE(INT) and "
                             "NBPP(64)."));
}

TEST(NITFDriverOpen, TwelveBitUnpack)
{
    Image img;
    img.nCols = 2;
    img.nRows = 1;
    img.nNBPP = 12;
    img.nABPP = 12;
    img.osData = std::string("\x34\x12\xAB", 3);
    DatasetPtr poDS = OpenNITF(OneImageFile("b12.ntf", img));
    ASSERT_NE(poDS, nullptr);
    VOXARasterBand *poBand = poDS->GetRasterBand(1);
    EXPECT_EQ(poBand->GetRasterDataType(), VDT_UInt16);
    EXPECT_STREQ(poBand->GetMetadataItem("NBITS", "IMAGE_STRUCTURE"), "12");
    uint16_t an[2] = {0, 0};
    ASSERT_EQ(poBand->RasterIO(VF_Read, 0, 0, 2, 1, an, 2, 1, VDT_UInt16, 0, 0,
                               nullptr),
              QE_None);
    EXPECT_EQ(an[0], 0x134);
    EXPECT_EQ(an[1], 0xB2A);

    ReportCatcher oCatcher(DebugReports::Drop);
    DatasetPtr poUpd = OpenNITF(OneImageFile("b12u.ntf", img), true);
    EXPECT_EQ(poUpd, nullptr);
    EXPECT_TRUE(oCatcher.Has("Image with 12 bits per sample cannot be opened "
                             "in update mode."));
}

TEST(NITFDriverOpen, SubByteSamplesTable)
{
    struct Case
    {
        int nBits;
        std::string osPacked;
        std::vector<int> anExpected;
        const char *pszNBITS;
    };
    const std::vector<Case> aoCases = {
        {1, std::string("\xA0", 1), {1, 0, 1, 0}, "1"},
        {2, std::string("\x1B", 1), {0, 1, 2, 3}, nullptr},
        {4, std::string("\x5A\xC3", 2), {5, 10, 12, 3}, nullptr},
        // 3 bits: 101 010 111 000 -> 0xAB 0x80
        {3, std::string("\xAB\x80", 2), {5, 2, 7, 0}, "3"},
    };
    int i = 0;
    for (const auto &c : aoCases)
    {
        Image img;
        img.nCols = 4;
        img.nRows = 1;
        img.nNBPP = c.nBits;
        img.nABPP = c.nBits;
        img.osData = c.osPacked;
        DatasetPtr poDS = OpenNITF(OneImageFile("sb" + std::to_string(i++) + ".ntf", img));
        ASSERT_NE(poDS, nullptr) << c.nBits;
        const auto ab = ReadBand(poDS.get(), 1);
        ASSERT_EQ(ab.size(), 4u);
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(ab[k], c.anExpected[k]) << c.nBits << " sample " << k;
        const char *pszNBITS =
            poDS->GetRasterBand(1)->GetMetadataItem("NBITS", "IMAGE_STRUCTURE");
        if (c.pszNBITS)
            EXPECT_STREQ(pszNBITS, c.pszNBITS);
        else
            EXPECT_EQ(pszNBITS, nullptr);
        if (c.nBits == 1)
        {
            VOXAColorTable *poCT = poDS->GetRasterBand(1)->GetColorTable();
            ASSERT_NE(poCT, nullptr);
            EXPECT_EQ(poCT->GetColorEntryCount(), 2);
            EXPECT_EQ(poCT->GetColorEntry(1)->component1, 255);
            EXPECT_EQ(poDS->GetRasterBand(1)->GetColorInterpretation(),
                      VCI_PaletteIndex);
        }
    }
}

TEST(NITFDriverOpen, LUTColorTableAndInterpretations)
{
    Image img = ByteImage(2, 2, 1);
    Band b;
    b.osIREPBAND = "LU";
    std::string osR, osG, osB;
    for (int i = 0; i < 4; i++)
    {
        osR += static_cast<char>(10 + i);
        osG += static_cast<char>(20 + i);
        osB += static_cast<char>(30 + i);
    }
    b.aosLUTs = {osR, osG, osB};
    img.aoBands = {b};
    img.osIREP = "RGB/LUT";
    DatasetPtr poDS = OpenNITF(OneImageFile("lut.ntf", img));
    ASSERT_NE(poDS, nullptr);
    VOXAColorTable *poCT = poDS->GetRasterBand(1)->GetColorTable();
    ASSERT_NE(poCT, nullptr);
    // The entry past the table is the pad value the image declares for a
    // short LUT, and is transparent.
    ASSERT_EQ(poCT->GetColorEntryCount(), 5);
    EXPECT_EQ(poCT->GetColorEntry(4)->component4, 0);
    int bHasNoData = FALSE;
    EXPECT_EQ(poDS->GetRasterBand(1)->GetNoDataValue(&bHasNoData), 4.0);
    EXPECT_TRUE(bHasNoData);
    EXPECT_EQ(poCT->GetColorEntry(3)->component1, 13);
    EXPECT_EQ(poCT->GetColorEntry(3)->component2, 23);
    EXPECT_EQ(poCT->GetColorEntry(3)->component3, 33);
    EXPECT_EQ(poDS->GetRasterBand(1)->GetColorInterpretation(),
              VCI_PaletteIndex);

    Image rgb = ByteImage(2, 2, 3);
    rgb.aoBands[0].osIREPBAND = "R";
    rgb.aoBands[1].osIREPBAND = "G";
    rgb.aoBands[2].osIREPBAND = "B";
    DatasetPtr poRGB = OpenNITF(OneImageFile("rgb.ntf", rgb));
    ASSERT_NE(poRGB, nullptr);
    EXPECT_EQ(poRGB->GetRasterBand(1)->GetColorInterpretation(), VCI_RedBand);
    EXPECT_EQ(poRGB->GetRasterBand(3)->GetColorInterpretation(),
              VCI_BlueBand);
}

TEST(NITFDriverOpen, SetColorInterpretationWritesIREPBAND)
{
    Image img = ByteImage(2, 2, 1);
    const std::string osPath = OneImageFile("irep.ntf", img);
    {
        DatasetPtr poDS = OpenNITF(osPath, true);
        ASSERT_NE(poDS, nullptr);
        VOXARasterBand *poBand = poDS->GetRasterBand(1);
        EXPECT_EQ(poBand->SetColorInterpretation(VCI_Undefined), QE_None);
        EXPECT_EQ(poBand->GetColorInterpretation(), VCI_GrayIndex);
        {
            ReportCatcher oCatcher(DebugReports::Drop);
            EXPECT_EQ(poBand->SetColorInterpretation(VCI_AlphaBand),
                      QE_Failure);
            EXPECT_TRUE(oCatcher.Has("Requested color interpretation (Alpha) "
                                     "not supported in NITF."));
        }
        EXPECT_EQ(poBand->SetColorInterpretation(VCI_RedBand), QE_None);
    }
    DatasetPtr poDS = OpenNITF(osPath);
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(poDS->GetRasterBand(1)->GetColorInterpretation(), VCI_RedBand);

    // NITF 2.0: the band record changes, the file does not.
    Image img20 = ByteImage(2, 2, 1);
    img20.osVersion = "NITF02.00";
    const std::string osPath20 = OneImageFile("irep20.ntf", img20);
    {
        DatasetPtr poDS20 = OpenNITF(osPath20, true);
        ASSERT_NE(poDS20, nullptr);
        EXPECT_EQ(poDS20->GetRasterBand(1)->SetColorInterpretation(
                      VCI_GreenBand),
                  QE_None);
        EXPECT_EQ(poDS20->GetRasterBand(1)->GetColorInterpretation(),
                  VCI_GreenBand);
    }
    DatasetPtr poRe20 = OpenNITF(osPath20);
    ASSERT_NE(poRe20, nullptr);
    EXPECT_EQ(poRe20->GetRasterBand(1)->GetColorInterpretation(),
              VCI_GrayIndex);
}

TEST(NITFDriverOpen, GeoreferencingFromIGEOLO)
{
    struct Case
    {
        char chICORDS;
        std::string osIGEOLO;
        bool bGeoTransform;
        int nGCPs;
        int nEPSG;
    };
    const std::vector<Case> aoCases = {
        // Axis-aligned geographic corners: geotransform.
        {'D', "+32.250-123.750+32.250-123.700+32.200-123.700+32.200-123.750",
         true, 0, 4326},
        {'N', "174000005000000174010005000000174010004990000174000004990000",
         true, 0, 32617},
        {'S', "554000005000000554010005000000554010004990000554000004990000",
         true, 0, 32755},
        // A rotated quadrilateral: no exact fit, four GCPs.
        {'D', "+32.250-123.750+32.260-123.700+32.150-123.600+32.200-123.750",
         false, 4, 4326},
        // Blank ICORDS: nothing.
        {' ', "", false, 0, 0},
    };
    int i = 0;
    for (const auto &c : aoCases)
    {
        Image img = ByteImage(4, 4);
        img.chICORDS = c.chICORDS;
        img.osIGEOLO = c.osIGEOLO;
        DatasetPtr poDS = OpenNITF(OneImageFile("geo" + std::to_string(i++) + ".ntf", img));
        ASSERT_NE(poDS, nullptr);
        double adf[6];
        const bool bGT = poDS->GetGeoTransform(adf) == QE_None;
        EXPECT_EQ(bGT, c.bGeoTransform) << c.osIGEOLO;
        EXPECT_EQ(poDS->GetGCPCount(), c.nGCPs) << c.osIGEOLO;
        const ZEKSpatialReference *poSRS =
            c.nGCPs ? poDS->GetGCPSpatialRef() : poDS->GetSpatialRef();
        if (c.nEPSG == 0)
        {
            EXPECT_EQ(poSRS, nullptr);
            continue;
        }
        ASSERT_NE(poSRS, nullptr) << c.osIGEOLO;
        ZEKSpatialReference oWGS84;
        oWGS84.SetWellKnownGeogCS("WGS84");
        EXPECT_TRUE(poSRS->IsSameGeogCS(&oWGS84));
        int bNorth = FALSE;
        if (c.nEPSG == 4326)
            EXPECT_TRUE(poSRS->IsGeographic());
        else
        {
            EXPECT_EQ(poSRS->GetUTMZone(&bNorth), c.nEPSG % 100);
            EXPECT_EQ(bNorth != 0, c.nEPSG / 100 == 326);
        }
        if (c.nGCPs == 4)
        {
            EXPECT_STREQ(poDS->GetGCPs()[0].pszId, "UpperLeft");
            EXPECT_STREQ(poDS->GetGCPs()[2].pszId, "LowerRight");
            EXPECT_NEAR(poDS->GetGCPs()[1].dfGCPY, 32.26, 1e-9);
        }
        if (c.chICORDS == 'D' && c.bGeoTransform)
        {
            // Corners are pixel centres: 0.05 degrees over 3 pixel steps.
            EXPECT_NEAR(adf[1], 0.05 / 3, 1e-9);
            EXPECT_NEAR(adf[0], -123.75 - adf[1] / 2, 1e-9);
        }
    }
}

TEST(NITFDriverOpen, MaskedAbsentBlocksReadAsPad)
{
    // A 4 x 2 image in two 2 x 2 blocks; the mask says block 1 is absent.
    for (const bool bPad : {true, false})
    {
        Image img;
        img.nCols = 4;
        img.nRows = 2;
        img.nBPR = 2;
        img.nBPC = 1;
        img.osIC = "NM";
        const std::string osTPXCD = bPad ? std::string(1, '\x07') : "";
        const uint32_t nIMDATOFF =
            10 + static_cast<uint32_t>(osTPXCD.size()) + 2 * 4;
        img.osData = BE32(nIMDATOFF) + BE16(4) + BE16(0) +
                     BE16(bPad ? 8 : 0) + osTPXCD + BE32(0) +
                     BE32(0xFFFFFFFFU) + "abcd";
        DatasetPtr poDS = OpenNITF(
            OneImageFile(bPad ? "masked_pad.ntf" : "masked.ntf", img));
        ASSERT_NE(poDS, nullptr);
        const auto ab = ReadBand(poDS.get(), 1);
        ASSERT_EQ(ab.size(), 8u);
        const unsigned char chFill = bPad ? 7 : 0;
        const unsigned char abyExpected[8] = {'a', 'b', chFill, chFill,
                                              'c', 'd', chFill, chFill};
        EXPECT_EQ(0, memcmp(ab.data(), abyExpected, 8)) << bPad;
        int bHasNoData = FALSE;
        const double dfNoData =
            poDS->GetRasterBand(1)->GetNoDataValue(&bHasNoData);
        EXPECT_EQ(bHasNoData != 0, bPad);
        if (bPad)
        {
            EXPECT_EQ(dfNoData, 7.0);
        }
    }
}

TEST(NITFDriverOpen, SideFileList)
{
    voxatest::ScratchDir oDir("nitf_filelist");
    Image img = ByteImage(2, 2);
    File f;
    f.aoSegments.push_back(ImageSegment(img));
    const std::string osBytes = FileBytes(f);
    const std::string osPath = oDir / "scene.ntf";
    for (const std::string &osName :
         {std::string("scene.ntf"), std::string("scene.RPB"),
          std::string("scene.imd"), std::string("scene_rpc.txt")})
    {
        VUQLFILE *fp = VUQFOpenL((oDir / osName).c_str(), "wb");
        ASSERT_NE(fp, nullptr);
        if (osName == "scene.ntf")
            VUQFWriteL(osBytes.data(), 1, osBytes.size(), fp);
        else if (osName == "scene_rpc.txt")
        {
            const char *pszRPC =
                "LINE_OFF: 10\nSAMP_OFF: 20\nLAT_OFF: 45\nLONG_OFF: 7\n"
                "HEIGHT_OFF: 0\nLINE_SCALE: 10\nSAMP_SCALE: 20\n"
                "LAT_SCALE: 1\nLONG_SCALE: 1\nHEIGHT_SCALE: 100\n";
            VUQFWriteL(pszRPC, 1, strlen(pszRPC), fp);
            for (const char *pszKey : {"LINE_NUM_COEFF", "LINE_DEN_COEFF",
                                       "SAMP_NUM_COEFF", "SAMP_DEN_COEFF"})
                for (int i = 1; i <= 20; i++)
                {
                    const std::string os = std::string(pszKey) + "_" +
                                           std::to_string(i) + ": " +
                                           (i == 1 ? "1" : "0") + "\n";
                    VUQFWriteL(os.data(), 1, os.size(), fp);
                }
        }
        VUQFCloseL(fp);
    }
    DatasetPtr poDS = OpenNITF(osPath);
    ASSERT_NE(poDS, nullptr);
    char **papszFiles = poDS->GetFileList();
    std::vector<std::string> aos;
    for (int i = 0; papszFiles && papszFiles[i]; i++)
        aos.push_back(QOXGetFilename(papszFiles[i]));
    QSLDestroy(papszFiles);
    const std::vector<std::string> aosExpected = {"scene.ntf", "scene.imd",
                                                  "scene.RPB",
                                                  "scene_rpc.txt"};
    EXPECT_EQ(aos, aosExpected);
    // The text file gave the RPC items.
    EXPECT_STREQ(poDS->GetMetadataItem("SAMP_OFF", "RPC"), "20");
}
