// The "MFF2" driver: directories with "attrib", "image_data" (or "blob")
// and "georef" written after the published layout, and the datasets the
// driver creates, copies, rewrites and deletes.
#include "raw_test_util.h"

#include "zek_spatialref.h"

#include <cmath>
#include <cstring>

using namespace rawtest;

namespace
{

/* A directory dataset with the given attrib lines and image bytes. */
void WriteHKV(const std::string &osDir, const std::string &osAttrib,
              const std::string &osImage,
              const char *pszImageName = "image_data")
{
    VUQMkdir(osDir.c_str(), 0755);
    WriteFile(osDir + "/attrib", osAttrib);
    WriteFile(osDir + "/" + pszImageName, osImage);
}

std::string Counting(int nBytes)
{
    std::string os;
    for (int i = 0; i < nBytes; i++)
        os += static_cast<char>(i + 1);
    return os;
}

DatasetPtr MemSource(int nXSize, int nYSize, int nBands, VOXADataType eType)
{
    VOXARegister_MEM();
    VOXADriver *poMEM = static_cast<VOXADriver *>(VOXAGetDriverByName("MEM"));
    DatasetPtr poDS(poMEM->Create("", nXSize, nYSize, nBands, eType, nullptr));
    for (int iBand = 1; iBand <= nBands; iBand++)
    {
        std::vector<double> adf(static_cast<size_t>(nXSize) * nYSize);
        for (size_t i = 0; i < adf.size(); i++)
            adf[i] = static_cast<double>(i) * iBand - 3;
        poDS->GetRasterBand(iBand)->RasterIO(VF_Write, 0, 0, nXSize, nYSize,
                                             adf.data(), nXSize, nYSize,
                                             VDT_Float64, 0, 0, nullptr);
    }
    return poDS;
}

}  // namespace

TEST(RawHKV, PixelTypesFromSizeEncodingAndField)
{
    MemDir oDir("hkv_types");
    struct Case
    {
        const char *pszKeys;
        VOXADataType eType;
        double dfFirst; /* real part of band 1, pixel 0 (bytes 1 2 3 ...) */
    };
    const Case asCases[] = {
        {"", VDT_Byte, 1},
        {"pixel.size = 16\npixel.encoding = { *unsigned twos-complement "
         "ieee-754 }\n",
         VDT_UInt16, 0x0201},
        {"pixel.size = 16\npixel.encoding = { unsigned *twos-complement "
         "ieee-754 }\npixel.order = { lsbf *msbf }\n",
         VDT_Int16, 0x0102},
        {"pixel.size = 32\npixel.encoding = { unsigned *twos-complement "
         "ieee-754 }\n",
         VDT_Int32, 0x04030201},
        {"pixel.size = 32\n", VDT_UInt32, 0x04030201},
        {"pixel.size = 32\npixel.field = { real *complex }\n", VDT_CInt16,
         0x0201},
        {"pixel.size = 32\npixel.encoding = { unsigned twos-complement "
         "*ieee-754 }\n",
         VDT_Float32, 1.5399896e-36},
        {"pixel.size = 64\npixel.field = { real *complex }\n"
         "pixel.encoding = { unsigned *twos-complement ieee-754 }\n",
         VDT_CInt32, 0x04030201},
        {"pixel.size = 64\npixel.field = { real *complex }\n"
         "pixel.encoding = { unsigned twos-complement *ieee-754 }\n",
         VDT_CFloat32, 1.5399896e-36},
        {"pixel.size = 64\npixel.encoding = { unsigned twos-complement "
         "*ieee-754 }\n",
         VDT_Float64, 5.447603722011605e-270},
        {"pixel.size = 128\npixel.field = { real *complex }\n", VDT_CFloat64,
         5.447603722011605e-270},
    };
    int iCase = 0;
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszKeys);
        const std::string osPath = oDir.Path("t" + std::to_string(iCase++));
        WriteHKV(osPath,
                 std::string("extent.cols = 2\nextent.rows = 2\n") +
                     sCase.pszKeys,
                 Counting(64));
        DatasetPtr poDS = OpenWith("MFF2", osPath);
        ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
        EXPECT_EQ(poDS->GetRasterCount(), 1);
        EXPECT_EQ(poDS->GetRasterBand(1)->GetRasterDataType(), sCase.eType);
        double adf[2] = {};
        poDS->GetRasterBand(1)->RasterIO(VF_Read, 0, 0, 1, 1, adf, 1, 1,
                                         VDT_CFloat64, 0, 0, nullptr);
        EXPECT_NEAR(adf[0], sCase.dfFirst, std::fabs(sCase.dfFirst) * 1e-7);
        /* Its description and side-file base sit beside the image file. */
        EXPECT_EQ(std::string(poDS->GetDescription()),
                  osPath + "/image_data_ovr");
    }
}

TEST(RawHKV, InterleavedBandsBlobAndBadDirectories)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    ScratchDir oDir;
    /* Three Int16 bands of width 100, by pixel, big-endian. */
    const std::string osScript = R"PY(
import numpy as np
a = (np.arange(3 * 2 * 100).reshape(2, 100, 3) * 7 - 900).astype('>i2')
a.tofile(DIR + '/blob')
print(' '.join(str(v) for v in a[:, :, 1].ravel()[:5]))
)PY";
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(
        "DIR = '" + oDir.Dir() + "'\n" + osScript, osOut))
        << osOut;
    WriteFile(oDir.Path("attrib"),
              "channel.enumeration = 3\nextent.cols = 100\nextent.rows = 2\n"
              "pixel.size = 16\n"
              "pixel.encoding = { unsigned *twos-complement ieee-754 }\n"
              "pixel.order = { lsbf *msbf }\n");
    DatasetPtr poDS = OpenWith("MFF2", oDir.Dir());
    ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
    ASSERT_EQ(poDS->GetRasterCount(), 3);
    VOXADataset::RawBinaryLayout sLayout;
    ASSERT_TRUE(poDS->GetRawBinaryLayout(sLayout));
    EXPECT_EQ(sLayout.nImageOffset, 0);
    EXPECT_EQ(sLayout.nPixelOffset, 6);
    EXPECT_EQ(sLayout.nLineOffset, 600);
    EXPECT_EQ(sLayout.nBandOffset, 2);
    EXPECT_FALSE(sLayout.bLittleEndianOrder);
    QOXStringList aosValues(QSLTokenizeString(osOut.c_str()), true);
    const std::vector<double> adf = ReadBand(poDS.get(), 2);
    ASSERT_EQ(aosValues.size(), 5);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(adf[i], QOXAtof(aosValues[i])) << i;
    poDS.reset();

    MemDir oMem("hkv_bad");
    struct Case
    {
        const char *pszAttrib; /* null: no attrib file */
        const char *pszImage;  /* null: no image file */
        const char *pszMessage;
    };
    const Case asCases[] = {
        {"extent.cols = 1\nextent.rows = 1\n", nullptr, ""},
        {nullptr, "image_data", ""},
        {"extent.cols = 1\n", "image_data", ""},
        {"extent.cols = 0\nextent.rows = 1\n", "image_data",
         "Invalid dataset dimensions : 0 x 1"},
        {"extent.cols = 1\nextent.rows = 1\nchannel.enumeration = -1\n",
         "image_data", "Invalid band count : -1"},
        {"extent.cols = 1\nextent.rows = 1\npixel.size = 24\n", "blob",
         "Unsupported pixel data type in %s.\npixel.size=3 "
         "pixel.encoding={*unsigned}"},
        {"extent.cols = 2147483647\nextent.rows = 1\npixel.size = 64\n"
         "channel.enumeration = 2\n",
         "image_data", "Int overflow occurred."},
    };
    int iCase = 0;
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(iCase);
        const std::string osPath = oMem.Path("b" + std::to_string(iCase++));
        VUQMkdir(osPath.c_str(), 0755);
        if (sCase.pszAttrib)
            WriteFile(osPath + "/attrib", sCase.pszAttrib);
        if (sCase.pszImage)
            WriteFile(osPath + "/" + sCase.pszImage, "\1");
        EXPECT_EQ(OpenWith("MFF2", osPath), nullptr);
        std::string osExpected(sCase.pszMessage);
        if (osExpected.find("%s") != std::string::npos)
            osExpected.replace(osExpected.find("%s"), 2, osPath);
        EXPECT_EQ(QOXGetLastErrorMsg(), osExpected);
    }
    /* No bands at all is a dataset. */
    const std::string osEmpty = oMem.Path("empty");
    WriteHKV(osEmpty, "extent.cols = 1\nextent.rows = 1\n"
                      "channel.enumeration = 0\n", "");
    poDS = OpenWith("MFF2", osEmpty);
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(poDS->GetRasterCount(), 0);
}

TEST(RawHKV, GeorefCornersAndProjections)
{
    MemDir oDir("hkv_georef");
    /* 10 x 4 pixels of 0.01 degree from (-75.5, 45.5). */
    const auto Georef = [](bool bOuter, bool bCentre, double dfLatSign)
    {
        const double dfInset = bOuter ? 0.0 : 0.005;
        std::string os;
        const auto Point = [&](const char *pszName, double dfLat, double dfLon)
        {
            os += QOXString().Printf("%s.latitude = %.4f\n%s.longitude = %.4f\n",
                                     pszName, dfLat * dfLatSign, pszName,
                                     dfLon);
        };
        Point("top_left", 45.5 - dfInset, -75.5 + dfInset);
        Point("top_right", 45.5 - dfInset, -75.4 - dfInset);
        Point("bottom_left", 45.46 + dfInset, -75.5 + dfInset);
        Point("bottom_right", 45.46 + dfInset, -75.4 - dfInset);
        if (bCentre)
            Point("centre", 45.48, -75.45);
        return os;
    };
    struct Case
    {
        const char *pszVersion;
        std::string osGeoref;
        int nGCPs;
        int nZone; /* 0 geographic, -1 none */
        bool bNorth;
        double dfInvFlattening;
        const char *pszWarning;
    };
    const Case asCases[] = {
        {"version = 1.1\n", Georef(true, true, 1) + "projection.name = LL\n"
                                                    "spheroid.name = wgs-84\n",
         5, 0, true, 298.257223563, nullptr},
        {"", Georef(false, true, 1) + "projection.name = LL\n"
                                      "spheroid.name = clarke_1866\n",
         5, 0, true, 294.9786982, nullptr},
        {"", Georef(false, true, 1), 5, 0, true, 298.257223563, nullptr},
        {"", Georef(false, false, 1) + "projection.name = LL\n"
                                       "spheroid.name = wgs-84\n",
         4, -1, true, 0, nullptr},
        {"", Georef(false, true, 1) + "projection.name = LL\n"
                                      "spheroid.name = moon\n",
         5, 0, true, 298.257223563,
         "Unrecognized ellipsoid.  Using wgs-84 parameters."},
        {"", Georef(false, true, 1) + "projection.name = utm\n"
                                      "projection.origin_longitude = -75\n"
                                      "spheroid.name = international_1924\n",
         5, 18, true, 297, nullptr},
        {"", Georef(false, true, -1) + "projection.name = UTM\n"
                                       "projection.origin_longitude = -75\n",
         5, 18, false, 298.257223563,
         "Unrecognized ellipsoid.  Not handled."},
        {"", Georef(false, true, 1) + "projection.name = utm\n"
                                      "spheroid.name = wgs_84\n",
         5, 31, true, 298.257223563,
         "No projection origin longitude specified.  Assuming 0.0."},
    };
    int iCase = 0;
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.osGeoref);
        const std::string osPath = oDir.Path("g" + std::to_string(iCase++));
        WriteHKV(osPath,
                 std::string("extent.cols = 10\nextent.rows = 4\n") +
                     sCase.pszVersion,
                 std::string(40, '\0'));
        WriteFile(osPath + "/georef", sCase.osGeoref);
        std::vector<std::string> aosMessages;
        DatasetPtr poDS = OpenWith("MFF2", osPath, false, &aosMessages);
        ASSERT_NE(poDS, nullptr);
        if (sCase.pszWarning)
        {
            ASSERT_FALSE(aosMessages.empty());
            EXPECT_EQ(aosMessages.back(), sCase.pszWarning);
        }
        else
        {
            EXPECT_TRUE(aosMessages.empty());
        }
        ASSERT_EQ(poDS->GetGCPCount(), sCase.nGCPs);
        const VOXA_GCP *pasGCPs = poDS->GetGCPs();
        /* top_right: the outer corner from version 1.1 on. */
        EXPECT_EQ(pasGCPs[1].dfGCPPixel, sCase.pszVersion[0] ? 10 : 9.5);
        EXPECT_EQ(pasGCPs[1].dfGCPLine, sCase.pszVersion[0] ? 0 : 0.5);
        const ZEKSpatialReference *poSRS = poDS->GetSpatialRef();
        const std::vector<double> adfGT = GeoTransform(poDS.get());
        if (sCase.nZone < 0)
        {
            EXPECT_EQ(poSRS, nullptr);
            EXPECT_EQ(adfGT, (std::vector<double>{0, 1, 0, 0, 0, 1}));
            continue;
        }
        ASSERT_NE(poSRS, nullptr);
        EXPECT_NEAR(poSRS->GetInvFlattening(), sCase.dfInvFlattening, 1e-6);
        ASSERT_NE(poDS->GetGCPSpatialRef(), nullptr);
        if (sCase.nZone == 0)
        {
            EXPECT_TRUE(poSRS->IsGeographic());
            const double adfExpected[6] = {-75.5, 0.01, 0, 45.5, 0, -0.01};
            for (int i = 0; i < 6; i++)
                EXPECT_NEAR(adfGT[i], adfExpected[i], 1e-9) << i;
            continue;
        }
        int bNorth = -1;
        EXPECT_EQ(poSRS->GetUTMZone(&bNorth), sCase.nZone);
        EXPECT_EQ(bNorth != 0, sCase.bNorth);
        EXPECT_GT(std::fabs(pasGCPs[0].dfGCPX), 1000);
        EXPECT_NEAR(adfGT[0] + 0.5 * adfGT[1] + 0.5 * adfGT[2],
                    pasGCPs[0].dfGCPX, 50);
    }
}

TEST(RawHKV, CreateWritesAttribAndReadsBack)
{
    ScratchDir oDir;
    VOXADriver *poDriver = Driver("MFF2");
    ASSERT_NE(poDriver, nullptr);
    const std::string osPath = oDir.Path("new");
    {
        DatasetPtr poDS(poDriver->Create(osPath.c_str(), 3, 2, 2, VDT_Int16,
                                         nullptr));
        ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
        EXPECT_EQ(FileSize(osPath + "/image_data"), 1u);
        const int16_t anValues[6] = {-5, 1, 2, 300, 4, -32768};
        EXPECT_EQ(poDS->GetRasterBand(2)->RasterIO(
                      VF_Write, 0, 0, 3, 2, const_cast<int16_t *>(anValues),
                      3, 2, VDT_Int16, 0, 0, nullptr),
                  QE_None);
    }
    const std::string osAttrib =
        "channel.enumeration = 2\n"
        "channel.interleave = { *pixel tile sequential }\n"
        "extent.cols = 3\nextent.rows = 2\n"
        "pixel.encoding = { unsigned *twos-complement ieee-754 }\n"
        "pixel.size = 16\npixel.field = { *real complex }\n"
        "pixel.order = { *lsbf msbf }\nversion = 1.1";
    EXPECT_EQ(ReadFile(osPath + "/attrib"), osAttrib);
    EXPECT_EQ(FileSize(osPath + "/image_data"), 24u);
    {
        DatasetPtr poDS = OpenWith("MFF2", osPath);
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(ReadBand(poDS.get(), 2),
                  (std::vector<double>{-5, 1, 2, 300, 4, -32768}));
        EXPECT_EQ(ReadBand(poDS.get(), 1),
                  (std::vector<double>{0, 0, 0, 0, 0, 0}));
    }

    /* Opening and closing leaves "attrib" alone; a nodata value set
     * through a band rewrites it. */
    {
        DatasetPtr poDS = OpenWith("MFF2", osPath, true);
        ASSERT_NE(poDS, nullptr);
    }
    EXPECT_EQ(ReadFile(osPath + "/attrib"), osAttrib);
    {
        DatasetPtr poDS = OpenWith("MFF2", osPath, true);
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetRasterBand(1)->SetNoDataValue(-99.5), QE_None);
    }
    const std::string osWithNoData =
        osAttrib.substr(0, osAttrib.size() - 13) +
        "pixel.no_data = -99.500000\nversion = 1.1";
    EXPECT_EQ(ReadFile(osPath + "/attrib"), osWithNoData);
    {
        DatasetPtr poDS = OpenWith("MFF2", osPath, true);
        ASSERT_NE(poDS, nullptr);
        for (int iBand = 1; iBand <= 2; iBand++)
        {
            int bHasNoData = FALSE;
            EXPECT_EQ(poDS->GetRasterBand(iBand)->GetNoDataValue(&bHasNoData),
                      -99.5);
            EXPECT_TRUE(bHasNoData);
        }
    }
    EXPECT_EQ(ReadFile(osPath + "/attrib"), osWithNoData);

    /* Creation refusals. */
    QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
    struct Case
    {
        std::string osName;
        int nBands;
        VOXADataType eType;
        std::string osMessage;
    };
    const Case asCases[] = {
        {oDir.Path("i32"), 1, VDT_Int32,
         "Attempt to create HKV file with currently unsupported\ndata type "
         "(Int32)."},
        {oDir.Path("none"), 0, VDT_Byte, "HKV driver does not support 0 bands."},
        {oDir.Path("missing/sub"), 1, VDT_Byte,
         "Attempt to create HKV dataset under " + oDir.Path("missing") +
             ",\nbut this is not a valid directory."},
        {"/vuqmem/hkv", 1, VDT_Byte,
         "Attempt to create HKV dataset under /vuqmem,\nbut this is not a "
         "valid directory."},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.osName);
        EXPECT_EQ(poDriver->Create(sCase.osName.c_str(), 2, 2, sCase.nBands,
                                   sCase.eType, nullptr),
                  nullptr);
        EXPECT_EQ(QOXGetLastErrorMsg(), sCase.osMessage);
    }
    EXPECT_EQ(poDriver->Create(osPath.c_str(), 2, 2, 1, VDT_Byte, nullptr),
              nullptr);

    /* Delete removes the directory and what it holds. */
    WriteFile(osPath + "/georef", "projection.name = LL\n");
    EXPECT_EQ(poDriver->Delete(osPath.c_str()), QE_None);
    EXPECT_FALSE(FileExists(osPath));
    EXPECT_EQ(poDriver->Delete(osPath.c_str()), QE_Failure);
    EXPECT_EQ(std::string(QOXGetLastErrorMsg()),
              osPath + " does not appear to be an HKV Dataset, as it is not a "
                       "path to a directory.");
}

/* A file the standard writer could not describe keeps its own lines when
 * a nodata value is added. */
TEST(RawHKV, NodataRewriteKeepsBigEndianDescription)
{
    ScratchDir oDir;
    const std::string osPath = oDir.Path("be");
    WriteHKV(osPath,
             "extent.cols = 2\nextent.rows = 1\npixel.size = 32\n"
             "pixel.encoding = { unsigned *twos-complement ieee-754 }\n"
             "pixel.order = { lsbf *msbf }\nsensor.name = x\n",
             std::string("\0\0\0\1\xFF\xFF\xFF\xFE", 8));
    {
        DatasetPtr poDS = OpenWith("MFF2", osPath, true);
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetRasterBand(1)->SetNoDataValue(7), QE_None);
    }
    DatasetPtr poDS = OpenWith("MFF2", osPath);
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(poDS->GetRasterBand(1)->GetRasterDataType(), VDT_Int32);
    EXPECT_EQ(ReadBand(poDS.get(), 1), (std::vector<double>{1, -2}));
    int bHasNoData = FALSE;
    EXPECT_EQ(poDS->GetRasterBand(1)->GetNoDataValue(&bHasNoData), 7);
    EXPECT_TRUE(bHasNoData);
    EXPECT_NE(ReadFile(osPath + "/attrib").find("sensor.name=x"),
              std::string::npos);
}

TEST(RawHKV, ProjectionAndGeotransformGoToGeoref)
{
    ScratchDir oDir;
    VOXADriver *poDriver = Driver("MFF2");
    ASSERT_NE(poDriver, nullptr);
    const std::string osPath = oDir.Path("geo");
    {
        DatasetPtr poDS(poDriver->Create(osPath.c_str(), 10, 4, 1, VDT_Byte,
                                         nullptr));
        ASSERT_NE(poDS, nullptr);
        /* Without a projection name there is nowhere to put corners. */
        double adfGT[6] = {-75.5, 0.01, 0, 45.5, 0, -0.01};
        EXPECT_EQ(poDS->SetGeoTransform(adfGT), QE_Failure);

        QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
        ZEKSpatialReference oLCC;
        oLCC.SetWellKnownGeogCS("WGS84");
        oLCC.SetLCC(40, 50, 45, -75, 0, 0);
        EXPECT_EQ(poDS->SetSpatialRef(&oLCC), QE_Failure);
        EXPECT_STREQ(QOXGetLastErrorMsg(), "Unrecognized projection.");

        ZEKSpatialReference oSRS;
        oSRS.SetWellKnownGeogCS("WGS84");
        EXPECT_EQ(poDS->SetSpatialRef(&oSRS), QE_None);
        EXPECT_EQ(poDS->SetGeoTransform(adfGT), QE_None);
        EXPECT_EQ(poDS->GetGCPCount(), 5);
    }
    const std::string osGeoref = ReadFile(osPath + "/georef");
    EXPECT_EQ(osGeoref,
              "projection.name=LL\nspheroid.name=wgs-84\n"
              "top_left.latitude=45.5000000000\n"
              "top_left.longitude=-75.5000000000\n"
              "top_right.latitude=45.5000000000\n"
              "top_right.longitude=-75.4000000000\n"
              "bottom_left.latitude=45.4600000000\n"
              "bottom_left.longitude=-75.5000000000\n"
              "bottom_right.latitude=45.4600000000\n"
              "bottom_right.longitude=-75.4000000000\n"
              "centre.latitude=45.4800000000\n"
              "centre.longitude=-75.4500000000\n");
    DatasetPtr poDS = OpenWith("MFF2", osPath);
    ASSERT_NE(poDS, nullptr);
    const std::vector<double> adfGT = GeoTransform(poDS.get());
    const double adfExpected[6] = {-75.5, 0.01, 0, 45.5, 0, -0.01};
    for (int i = 0; i < 6; i++)
        EXPECT_NEAR(adfGT[i], adfExpected[i], 1e-9) << i;
    ASSERT_NE(poDS->GetSpatialRef(), nullptr);
    EXPECT_TRUE(poDS->GetSpatialRef()->IsGeographic());
}

TEST(RawHKV, CreateCopyCarriesPixelsNodataAndUTM)
{
    ScratchDir oDir;
    VOXADriver *poDriver = Driver("MFF2");
    ASSERT_NE(poDriver, nullptr);
    DatasetPtr poSrc = MemSource(20, 10, 2, VDT_Float32);
    double adfGT[6] = {500000, 30, 0, 5000000, 0, -30};
    poSrc->SetGeoTransform(adfGT);
    ZEKSpatialReference oSRS;
    oSRS.SetWellKnownGeogCS("WGS84");
    oSRS.SetUTM(18, TRUE);
    poSrc->SetSpatialRef(&oSRS);
    poSrc->GetRasterBand(2)->SetNoDataValue(-3);

    const std::string osPath = oDir.Path("copy");
    {
        DatasetPtr poCopy(poDriver->CreateCopy(osPath.c_str(), poSrc.get(),
                                               FALSE, nullptr, nullptr,
                                               nullptr));
        ASSERT_NE(poCopy, nullptr) << QOXGetLastErrorMsg();
    }
    const std::string osGeoref = ReadFile(osPath + "/georef");
    EXPECT_NE(osGeoref.find("projection.name=utm\n"
                            "projection.origin_longitude=-75.000000\n"
                            "spheroid.name=wgs-84\n"),
              std::string::npos)
        << osGeoref;
    EXPECT_NE(ReadFile(osPath + "/attrib").find("pixel.no_data = -3.000000\n"),
              std::string::npos);

    DatasetPtr poDS = OpenWith("MFF2", osPath);
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(poDS->GetRasterCount(), 2);
    EXPECT_EQ(poDS->GetRasterBand(1)->GetRasterDataType(), VDT_Float32);
    for (int iBand = 1; iBand <= 2; iBand++)
        EXPECT_EQ(ReadBand(poDS.get(), iBand), ReadBand(poSrc.get(), iBand));
    const std::vector<double> adfCopyGT = GeoTransform(poDS.get());
    for (int i = 0; i < 6; i++)
        EXPECT_NEAR(adfCopyGT[i], adfGT[i], i == 0 || i == 3 ? 0.01 : 1e-6)
            << i;
    const ZEKSpatialReference *poCopySRS = poDS->GetSpatialRef();
    ASSERT_NE(poCopySRS, nullptr);
    int bNorth = FALSE;
    EXPECT_EQ(poCopySRS->GetUTMZone(&bNorth), 18);
    EXPECT_TRUE(bNorth);

    /* A stopped copy leaves nothing behind. */
    QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
    int nCalls = 0;
    const auto Stop = [](double, const char *, void *pData) -> int
    { return ++*static_cast<int *>(pData) < 4; };
    EXPECT_EQ(poDriver->CreateCopy(oDir.Path("stopped").c_str(), poSrc.get(),
                                   FALSE, nullptr, Stop, &nCalls),
              nullptr);
    EXPECT_STREQ(QOXGetLastErrorMsg(), "User terminated");
    EXPECT_FALSE(FileExists(oDir.Path("stopped")));
}
