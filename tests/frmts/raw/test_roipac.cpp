// The "ROI_PAC" driver: product by extension, "KEY value" resource file
// named like the data file with ".rsc" added. Fixtures are written here
// from the format's layout; resource files the driver writes are read back
// as text.
#include "raw_test_util.h"

#include "voxa_rawbinary.h"
#include "zek_spatialref.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>

using namespace rawtest;

namespace
{

DatasetPtr OpenROIPAC(const std::string &osName, bool bUpdate = false,
                      std::vector<std::string> *paosMessages = nullptr)
{
    RegisterRawDrivers();
    VOXARegister_ROIPAC();
    return OpenWith("ROI_PAC", osName, bUpdate, paosMessages);
}

VOXADriver *ROIPACDriver()
{
    RegisterRawDrivers();
    VOXARegister_ROIPAC();
    return Driver("ROI_PAC");
}

RawRasterBand *RawBand(VOXADataset *poDS, int nBand)
{
    return dynamic_cast<RawRasterBand *>(poDS->GetRasterBand(nBand));
}

std::string Float32Bytes(const std::vector<float> &af)
{
    std::string os(af.size() * 4, '\0');
    for (size_t i = 0; i < af.size(); i++)
    {
        uint32_t n;
        memcpy(&n, &af[i], 4);
        for (int k = 0; k < 4; k++)
            os[i * 4 + k] = static_cast<char>((n >> (8 * k)) & 0xff);
    }
    return os;
}

/* The "KEY value" pairs of a resource file, in order. */
std::vector<std::pair<std::string, std::string>>
RscPairs(const std::string &osText)
{
    std::vector<std::pair<std::string, std::string>> aoPairs;
    std::istringstream oIn(osText);
    std::string osLine;
    while (std::getline(oIn, osLine))
    {
        std::istringstream oLine(osLine);
        std::string osKey, osValue;
        oLine >> osKey >> osValue;
        aoPairs.emplace_back(osKey, osValue);
    }
    return aoPairs;
}

std::map<std::string, std::string> RscMap(const std::string &osText)
{
    std::map<std::string, std::string> oMap;
    for (const auto &oPair : RscPairs(osText))
        oMap[oPair.first] = oPair.second;
    return oMap;
}

}  // namespace

TEST(RawROIPAC, LineInterleavedProductWithGeoreferencing)
{
    MemDir oDir("roipac_unw");
    const std::string osData = oDir.Path("x.unw");
    WriteFile(osData + ".rsc", "WIDTH          100\n"
                               "FILE_LENGTH    50\n"
                               "X_FIRST        -118.5\n"
                               "X_STEP         0.001\n"
                               "Y_FIRST        34.25\n"
                               "Y_STEP         -0.001\n"
                               "PROJECTION     LL\n"
                               "WAVELENGTH     0.0562356 extra words\n"
                               "Z_OFFSET       10\n"
                               "Z_SCALE        2.5\n"
                               "\n"
                               "AFTER_BLANK    1\n");
    std::vector<float> af(100 * 50 * 2);
    for (size_t i = 0; i < af.size(); i++)
        af[i] = static_cast<float>(i);
    WriteFile(osData, Float32Bytes(af));

    DatasetPtr poDS = OpenROIPAC(osData);
    ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
    ASSERT_EQ(poDS->GetRasterCount(), 2);
    EXPECT_EQ(poDS->GetRasterXSize(), 100);
    EXPECT_EQ(poDS->GetRasterYSize(), 50);
    EXPECT_EQ(poDS->GetRasterBand(1)->GetRasterDataType(), VDT_Float32);
    EXPECT_EQ(RawBand(poDS.get(), 2)->GetImgOffset(), 400u);
    EXPECT_EQ(RawBand(poDS.get(), 2)->GetLineOffset(), 800);
    const std::vector<double> adf2 = ReadBand(poDS.get(), 2);
    EXPECT_EQ(adf2[0], 100.0);   // line 0 of band 2
    EXPECT_EQ(adf2[100], 300.0); // line 1 of band 2

    bool bOK = false;
    EXPECT_EQ(GeoTransform(poDS.get(), &bOK),
              (std::vector<double>{-118.5, 0.001, 0, 34.25, 0, -0.001}));
    EXPECT_TRUE(bOK);
    const ZEKSpatialReference *poSRS = poDS->GetSpatialRef();
    ASSERT_NE(poSRS, nullptr);
    EXPECT_TRUE(poSRS->IsGeographic());
    EXPECT_STREQ(poSRS->GetAttrValue("DATUM"), "WGS_1984");

    for (int b = 1; b <= 2; b++)
    {
        EXPECT_EQ(poDS->GetRasterBand(b)->GetOffset(), 10.0);
        EXPECT_EQ(poDS->GetRasterBand(b)->GetScale(), 2.5);
    }
    EXPECT_STREQ(poDS->GetMetadataItem("WAVELENGTH", "ROI_PAC"), "0.0562356");
    EXPECT_EQ(poDS->GetMetadataItem("X_FIRST", "ROI_PAC"), nullptr);
    // The blank line ended the resource keys.
    EXPECT_EQ(poDS->GetMetadataItem("AFTER_BLANK", "ROI_PAC"), nullptr);

    char **papszFiles = poDS->GetFileList();
    EXPECT_GE(QSLFindString(papszFiles, (osData + ".rsc").c_str()), 0);
    QSLDestroy(papszFiles);
}

TEST(RawROIPAC, ProductTable)
{
    MemDir oDir("roipac_products");
    struct Case
    {
        const char *pszExt;
        int nBands;
        VOXADataType eType;
        int nPixel;
        int nLine;
        uint64_t nBand2;
    };
    // 3 x 2 pixels.
    for (const Case &c : {Case{"int", 1, VDT_CFloat32, 8, 24, 0},
                          Case{"slc", 1, VDT_CFloat32, 8, 24, 0},
                          Case{"amp", 2, VDT_Float32, 8, 24, 4},
                          Case{"cor", 2, VDT_Float32, 4, 24, 12},
                          Case{"hgt", 2, VDT_Float32, 4, 24, 12},
                          Case{"msk", 2, VDT_Float32, 4, 24, 12},
                          Case{"trans", 2, VDT_Float32, 4, 24, 12},
                          Case{"dem", 1, VDT_Int16, 2, 6, 0},
                          Case{"flg", 1, VDT_Byte, 1, 3, 0}})
    {
        SCOPED_TRACE(c.pszExt);
        const std::string osData = oDir.Path(std::string("p.") + c.pszExt);
        WriteFile(osData + ".rsc", "WIDTH 3\nFILE_LENGTH 2\n");
        WriteFile(osData, std::string(48, '\0'));
        DatasetPtr poDS = OpenROIPAC(osData);
        ASSERT_NE(poDS, nullptr);
        ASSERT_EQ(poDS->GetRasterCount(), c.nBands);
        EXPECT_EQ(poDS->GetRasterBand(1)->GetRasterDataType(), c.eType);
        EXPECT_EQ(RawBand(poDS.get(), 1)->GetPixelOffset(), c.nPixel);
        EXPECT_EQ(RawBand(poDS.get(), 1)->GetLineOffset(), c.nLine);
        if (c.nBands == 2)
        {
            EXPECT_EQ(RawBand(poDS.get(), 2)->GetImgOffset(), c.nBand2);
        }
        bool bOK = true;
        GeoTransform(poDS.get(), &bOK);
        EXPECT_FALSE(bOK);
    }

    // Not products: other extensions (case counts), no resource file,
    // missing sizes.
    WriteFile(oDir.Path("p.raw"), std::string(48, '\0'));
    WriteFile(oDir.Path("p.raw.rsc"), "WIDTH 3\nFILE_LENGTH 2\n");
    EXPECT_EQ(OpenROIPAC(oDir.Path("p.raw")), nullptr);
    WriteFile(oDir.Path("p.DEM"), std::string(48, '\0'));
    WriteFile(oDir.Path("p.DEM.rsc"), "WIDTH 3\nFILE_LENGTH 2\n");
    EXPECT_EQ(OpenROIPAC(oDir.Path("p.DEM")), nullptr);
    WriteFile(oDir.Path("q.dem"), std::string(48, '\0'));
    EXPECT_EQ(OpenROIPAC(oDir.Path("q.dem")), nullptr);
    WriteFile(oDir.Path("q.dem.rsc"), "WIDTH 3\n\nFILE_LENGTH 2\n");
    EXPECT_EQ(OpenROIPAC(oDir.Path("q.dem")), nullptr);
    WriteFile(oDir.Path("q.dem.rsc"), "WIDTH 0\nFILE_LENGTH 2\n");
    EXPECT_EQ(OpenROIPAC(oDir.Path("q.dem")), nullptr);
    WriteFile(oDir.Path("q.amp.rsc"), "WIDTH 300000000\nFILE_LENGTH 2\n");
    WriteFile(oDir.Path("q.amp"), std::string(48, '\0'));
    EXPECT_EQ(OpenROIPAC(oDir.Path("q.amp")), nullptr);
    EXPECT_STREQ(QOXGetLastErrorMsg(), "Int overflow occurred.");
}

TEST(RawROIPAC, OlderAmpFilesGetTheirLineStep)
{
    MemDir oDir("roipac_old");
    const std::string osData = oDir.Path("o.amp");
    WriteFile(osData + ".rsc", "WIDTH 10\nFILE_LENGTH 4\n");
    // (2 x 3 + 1) x (4 x 10) x 2 bytes.
    WriteFile(osData, std::string(560, '\0'));
    std::vector<std::string> aosMessages;
    DatasetPtr poDS = OpenROIPAC(osData, false, &aosMessages);
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(RawBand(poDS.get(), 1)->GetLineOffset(), 160);
    ASSERT_EQ(aosMessages.size(), 1u);
    EXPECT_EQ(aosMessages[0],
              "This file has been incorrectly generated by an older VOXA "
              "version whose line offset computation was erroneous.  Taking "
              "that into account, but the file should be re-encoded "
              "ideally.");
}

TEST(RawROIPAC, UTMAndDatumRoundTrip)
{
    MemDir oDir("roipac_utm");
    const std::string osData = oDir.Path("u.hgt");
    WriteFile(osData + ".rsc", "WIDTH 2\nFILE_LENGTH 2\nPROJECTION UTM11\n"
                               "X_FIRST 400000\nX_STEP 30\nY_FIRST 3800000\n"
                               "Y_STEP -30\nORBIT 42\n");
    WriteFile(osData, std::string(32, '\0'));
    {
        DatasetPtr poDS = OpenROIPAC(osData);
        ASSERT_NE(poDS, nullptr);
        const ZEKSpatialReference *poSRS = poDS->GetSpatialRef();
        ASSERT_NE(poSRS, nullptr);
        int bNorth = FALSE;
        EXPECT_EQ(poSRS->GetUTMZone(&bNorth), 11);
        EXPECT_TRUE(bNorth);
        EXPECT_STREQ(poSRS->GetAttrValue("DATUM"),
                     "North_American_Datum_1927");
    }

    // Update and close rewrites the resource file.
    std::vector<std::string> aosMessages;
    {
        DatasetPtr poDS = OpenROIPAC(osData, true);
        ASSERT_NE(poDS, nullptr);
        QOXErrorHandlerScope oCollect(CollectMessages, &aosMessages);
        poDS.reset();
    }
    EXPECT_NE(std::find(aosMessages.begin(), aosMessages.end(),
                        "Datum \"North_American_Datum_1927\" probably not "
                        "supported in the ROI_PAC format, saving it anyway"),
              aosMessages.end());
    const std::string osRsc = ReadFile(osData + ".rsc");
    EXPECT_EQ(osRsc.substr(0, 46),
              "WIDTH                                    2\n"
              "FIL");
    auto oMap = RscMap(osRsc);
    EXPECT_EQ(oMap["PROJECTION"], "UTM11");
    EXPECT_EQ(oMap["DATUM"], "NAD27");
    EXPECT_EQ(oMap["X_UNIT"], "metre");
    EXPECT_EQ(oMap["X_FIRST"], "400000");
    EXPECT_EQ(oMap["Y_STEP"], "-30");
    EXPECT_EQ(oMap["ORBIT"], "42");
    EXPECT_EQ(oMap["Z_OFFSET"], "0");
    EXPECT_EQ(oMap["Z_SCALE"], "1");

    DatasetPtr poDS = OpenROIPAC(osData);
    ASSERT_NE(poDS, nullptr);
    EXPECT_STREQ(poDS->GetSpatialRef()->GetAttrValue("DATUM"),
                 "North_American_Datum_1927");
}

TEST(RawROIPAC, OffsetAndScaleWithoutGeoTransformSurviveUpdate)
{
    MemDir oDir("roipac_z");
    const std::string osData = oDir.Path("z.dem");
    WriteFile(osData + ".rsc",
              "WIDTH 2\nFILE_LENGTH 1\nZ_OFFSET 100\nZ_SCALE 0.5\n");
    WriteFile(osData, std::string(4, '\0'));
    OpenROIPAC(osData, true).reset();
    auto oMap = RscMap(ReadFile(osData + ".rsc"));
    EXPECT_EQ(oMap["Z_OFFSET"], "100");
    EXPECT_EQ(oMap["Z_SCALE"], "0.5");
    EXPECT_EQ(oMap.count("X_FIRST"), 0u);
}

TEST(RawROIPAC, CreateAndWrite)
{
    VOXADriver *poDriver = ROIPACDriver();
    ASSERT_NE(poDriver, nullptr);
    MemDir oDir("roipac_create");
    {
        QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
        EXPECT_EQ(poDriver->Create(oDir.Path("a.raw").c_str(), 2, 2, 1,
                                   VDT_Byte, nullptr),
                  nullptr);
        EXPECT_STREQ(QOXGetLastErrorMsg(),
                     "Attempt to create ROI_PAC dataset with an unknown type "
                     "(raw)");
        EXPECT_EQ(poDriver->Create(oDir.Path("a.dem").c_str(), 2, 2, 1,
                                   VDT_Float32, nullptr),
                  nullptr);
        EXPECT_STREQ(QOXGetLastErrorMsg(),
                     "Attempt to create ROI_PAC dem dataset with an illegal "
                     "number of bands (1) and/or data type (Float32).");
        EXPECT_EQ(poDriver->Create(oDir.Path("a.cor").c_str(), 2, 2, 1,
                                   VDT_Float32, nullptr),
                  nullptr);
    }

    const std::string osData = oDir.Path("c.dem");
    {
        DatasetPtr poDS(
            poDriver->Create(osData.c_str(), 3, 2, 1, VDT_Int16, nullptr));
        ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
        const int16_t an[6] = {1, -2, 3, -4, 5, -32768};
        ASSERT_EQ(poDS->GetRasterBand(1)->RasterIO(VF_Write, 0, 0, 3, 2,
                                                   const_cast<int16_t *>(an),
                                                   3, 2, VDT_Int16, 0, 0,
                                                   nullptr),
                  QE_None);
        double adfGT[6] = {5.123456789012345, 0.1, 0, 45.5, 0, -0.1};
        poDS->SetGeoTransform(adfGT);
        ZEKSpatialReference oSRS;
        oSRS.SetWellKnownGeogCS("WGS84");
        poDS->SetSpatialRef(&oSRS);
        poDS->SetMetadataItem("HEIGHT_UNIT", "m", "ROI_PAC");
    }
    auto aoPairs = RscPairs(ReadFile(osData + ".rsc"));
    ASSERT_GE(aoPairs.size(), 2u);
    EXPECT_EQ(aoPairs[0], std::make_pair(std::string("WIDTH"),
                                         std::string("3")));
    EXPECT_EQ(aoPairs[1], std::make_pair(std::string("FILE_LENGTH"),
                                         std::string("2")));
    auto oMap = RscMap(ReadFile(osData + ".rsc"));
    EXPECT_EQ(oMap["PROJECTION"], "LL");
    EXPECT_EQ(oMap["DATUM"], "WGS84");
    EXPECT_EQ(oMap["X_FIRST"], "5.123456789012345");
    EXPECT_EQ(oMap["HEIGHT_UNIT"], "m");
    EXPECT_EQ(FileSize(osData), 12u);

    DatasetPtr poDS = OpenROIPAC(osData);
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(ReadBand(poDS.get(), 1),
              (std::vector<double>{1, -2, 3, -4, 5, -32768}));
    EXPECT_EQ(GeoTransform(poDS.get())[0], 5.123456789012345);
    EXPECT_STREQ(poDS->GetMetadataItem("HEIGHT_UNIT", "ROI_PAC"), "m");
    poDS.reset();

    // A rotated geotransform is not written, the rest is.
    std::vector<std::string> aosMessages;
    {
        DatasetPtr poUpd = OpenROIPAC(osData, true);
        ASSERT_NE(poUpd, nullptr);
        double adfGT[6] = {5, 0.1, 0.01, 45.5, 0, -0.1};
        poUpd->SetGeoTransform(adfGT);
        QOXErrorHandlerScope oCollect(CollectMessages, &aosMessages);
        poUpd.reset();
    }
    EXPECT_NE(std::find(aosMessages.begin(), aosMessages.end(),
                        "ROI_PAC format do not support geotransform with "
                        "rotation, discarding info."),
              aosMessages.end());
    oMap = RscMap(ReadFile(osData + ".rsc"));
    EXPECT_EQ(oMap.count("X_FIRST"), 0u);
    EXPECT_EQ(oMap["PROJECTION"], "LL");
}

TEST(RawROIPAC, SouthernUTMZoneKeepsItsPlace)
{
    VOXADriver *poDriver = ROIPACDriver();
    MemDir oDir("roipac_south");
    const std::string osData = oDir.Path("s.flg");
    {
        DatasetPtr poDS(
            poDriver->Create(osData.c_str(), 2, 2, 1, VDT_Byte, nullptr));
        ASSERT_NE(poDS, nullptr);
        double adfGT[6] = {300000, 30, 0, 7000000, 0, -30};
        poDS->SetGeoTransform(adfGT);
        ZEKSpatialReference oSRS;
        oSRS.SetUTM(33, FALSE);
        oSRS.SetWellKnownGeogCS("WGS84");
        poDS->SetSpatialRef(&oSRS);
    }
    DatasetPtr poDS = OpenROIPAC(osData);
    ASSERT_NE(poDS, nullptr);
    int bNorth = FALSE;
    EXPECT_EQ(poDS->GetSpatialRef()->GetUTMZone(&bNorth), 33);
    EXPECT_TRUE(bNorth);
    // The same spot: 7000 km north of the southern false origin.
    EXPECT_EQ(GeoTransform(poDS.get())[3], -3000000.0);
}
