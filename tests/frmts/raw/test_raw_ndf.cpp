// The "NDF" driver (NLAPS Data Format): headers and band files written by
// the test from the published keywords read with their pixels, band
// descriptions, coordinate system and corner geotransform.
#include "raw_test_util.h"

#include "zek_spatialref.h"

#include <cmath>

using namespace rawtest;

namespace
{

DatasetPtr OpenNDF(const std::string &osName, bool bUpdate = false,
                   std::vector<std::string> *paosMessages = nullptr)
{
    VOXARegister_NDF();
    return OpenWith("NDF", osName, bUpdate, paosMessages);
}

std::string Header(const std::string &osExtra,
                   const char *pszSize = "PIXELS_PER_LINE=4;\n"
                                         "LINES_PER_DATA_FILE=3;\n")
{
    return std::string("NDF_REVISION=2;\n") + pszSize +
           "BITS_PER_PIXEL=8;\nPIXEL_FORMAT=BYTE;\n" + osExtra;
}

std::string BandBytes(int nBand)
{
    std::string os;
    for (int i = 0; i < 12; i++)
        os += static_cast<char>(nBand * 20 + i);
    return os;
}

}  // namespace

TEST(RawNDF, ReadsBandsMetadataAndGeoreferencing)
{
    MemDir oDir("ndf_read");
    WriteFile(oDir.Path("scene.H1"),
              Header("NUMBER_OF_BANDS_IN_VOLUME=2;\n"
                     "BAND1_FILENAME=b1.dat;\n"
                     "BAND1_NAME=Blue;\n"
                     "BAND1_WAVELENGTHS=0.45 0.52;\n"
                     "BAND1_RADIOMETRIC_GAINS/BIAS=0.7,-1.5;\n"
                     "BAND2_NAME=Green;\n"
                     "USGS_PROJECTION_NUMBER=1;\n"
                     "USGS_MAP_ZONE=17;\n"
                     "HORIZONTAL_DATUM=NAD27 (CONUS);\n"
                     "UPPER_LEFT_CORNER=0,0,500000.0,4000000.0;\n"
                     "UPPER_RIGHT_CORNER=0,0,500090.0,4000000.0;\n"
                     "LOWER_LEFT_CORNER=0,0,500000.0,3999940.0;\n"
                     "END_OF_HDR;\n"
                     "BAND3_NAME=after the end;\n"));
    WriteFile(oDir.Path("b1.dat"), BandBytes(1));
    WriteFile(oDir.Path("scene.I2"), BandBytes(2));  // no BAND2_FILENAME

    std::vector<std::string> aosMessages;
    DatasetPtr poDS = OpenNDF(oDir.Path("scene.H1"), false, &aosMessages);
    ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
    EXPECT_TRUE(aosMessages.empty());
    EXPECT_EQ(poDS->GetRasterXSize(), 4);
    EXPECT_EQ(poDS->GetRasterYSize(), 3);
    ASSERT_EQ(poDS->GetRasterCount(), 2);
    for (int b = 1; b <= 2; b++)
    {
        const auto adf = ReadBand(poDS.get(), b);
        for (int i = 0; i < 12; i++)
            ASSERT_EQ(adf[i], b * 20 + i);
    }
    VOXARasterBand *poBand1 = poDS->GetRasterBand(1);
    EXPECT_STREQ(poBand1->GetDescription(), "Blue");
    EXPECT_STREQ(poBand1->GetMetadataItem("WAVELENGTHS"), "0.45 0.52");
    EXPECT_STREQ(poBand1->GetMetadataItem("RADIOMETRIC_GAINS_BIAS"),
                 "0.7,-1.5");
    VOXARasterBand *poBand2 = poDS->GetRasterBand(2);
    EXPECT_STREQ(poBand2->GetDescription(), "Green");
    EXPECT_STREQ(poBand2->GetMetadataItem("WAVELENGTHS"), "");

    /* Corners are pixel centres 30 m apart. */
    EXPECT_EQ(GeoTransform(poDS.get()),
              (std::vector<double>{499985, 30, 0, 4000015, 0, -30}));

    const ZEKSpatialReference *poSRS = poDS->GetSpatialRef();
    ASSERT_NE(poSRS, nullptr);
    EXPECT_EQ(poSRS->GetUTMZone(), 17);
    EXPECT_STREQ(poSRS->GetAttrValue("DATUM"), "North_American_Datum_1927");

    char **papszFiles = poDS->GetFileList();
    EXPECT_GE(QSLFindString(papszFiles, oDir.Path("b1.dat").c_str()), 0);
    EXPECT_GE(QSLFindString(papszFiles, oDir.Path("scene.I2").c_str()), 0);
    QSLDestroy(papszFiles);
}

TEST(RawNDF, HeaderEndsAndDatums)
{
    MemDir oDir("ndf_forms");
    WriteFile(oDir.Path("s.I1"), BandBytes(1));
    struct Case
    {
        const char *pszLabel;
        std::string osHeader;
        bool bOpens;
        const char *pszMessage;
        const char *pszDatum;
        bool bIdentity;
    };
    const std::string osCorners =
        "UPPER_LEFT_CORNER=0,0,10,20;\nUPPER_RIGHT_CORNER=0,0,13,20;\n";
    const Case asCases[] = {
        {"datum unknown",
         Header("NUMBER_OF_BANDS_IN_VOLUME=1;\nHORIZONTAL_DATUM=ED50;\n"),
         true, "Unrecognized datum name in NLAPS/NDF file:ED50, assuming WGS84.",
         "WGS_1984", true},
        {"datum NAD83",
         Header("NUMBER_OF_BANDS_IN_VOLUME=1;\nHORIZONTAL_DATUM=nad83;\n" +
                osCorners + "LOWER_LEFT_CORNER=0,0,10;\n"),
         true, nullptr, "North_American_Datum_1983", true},
        {"line without '=' ends the header",
         Header("garbage line\nNUMBER_OF_BANDS_IN_VOLUME=1;\n"), false,
         "Cannot find band count", nullptr, true},
        {"missing required field",
         "NDF_REVISION=0;\nPIXELS_PER_LINE=4;\nLINES_PER_DATA_FILE=3;\n"
         "BITS_PER_PIXEL=8;\nNUMBER_OF_BANDS_IN_VOLUME=1;\n",
         false, "Dataset appears to be NDF but is missing a required field.",
         nullptr, true},
        {"16 bit",
         "NDF_REVISION=2;\nPIXELS_PER_LINE=4;\nLINES_PER_DATA_FILE=3;\n"
         "BITS_PER_PIXEL=16;\nPIXEL_FORMAT=BYTE;\n"
         "NUMBER_OF_BANDS_IN_VOLUME=1;\n",
         false, "Currently NDF driver supports only 8bit BYTE format.",
         nullptr, true},
        {"missing band file",
         Header("NUMBER_OF_BANDS_IN_VOLUME=1;\nBAND1_FILENAME=nope.dat;\n"),
         false, "Failed to open band file: /vuqmem/ndf_forms/nope.dat",
         nullptr, true},
        {"zero bands", Header("NUMBER_OF_BANDS_IN_VOLUME=0;\n"), false,
         "Invalid band count : 0", nullptr, true},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszLabel);
        WriteFile(oDir.Path("s.H1"), sCase.osHeader);
        std::vector<std::string> aosMessages;
        DatasetPtr poDS = OpenNDF(oDir.Path("s.H1"), false, &aosMessages);
        ASSERT_EQ(poDS != nullptr, sCase.bOpens);
        if (sCase.pszMessage)
        {
            ASSERT_FALSE(aosMessages.empty());
            EXPECT_EQ(aosMessages.back(), sCase.pszMessage);
        }
        else
        {
            EXPECT_TRUE(aosMessages.empty());
        }
        if (!poDS)
            continue;
        const ZEKSpatialReference *poSRS = poDS->GetSpatialRef();
        ASSERT_NE(poSRS, nullptr);
        EXPECT_STREQ(poSRS->GetAttrValue("DATUM"), sCase.pszDatum);
        if (sCase.bIdentity)
        {
            EXPECT_EQ(GeoTransform(poDS.get()),
                      (std::vector<double>{0, 1, 0, 0, 0, 1}));
        }
    }

    /* Update access is refused. */
    WriteFile(oDir.Path("s.H1"), Header("NUMBER_OF_BANDS_IN_VOLUME=1;\n"));
    std::vector<std::string> aosMessages;
    EXPECT_EQ(OpenNDF(oDir.Path("s.H1"), true, &aosMessages), nullptr);
    ASSERT_FALSE(aosMessages.empty());
    EXPECT_EQ(aosMessages.back(), "The NDF driver does not support update "
                                  "access to existing datasets.");
}

TEST(RawNDF, SingleColumnKeepsIdentityTransform)
{
    MemDir oDir("ndf_single");
    WriteFile(oDir.Path("s.I1"), std::string(3, '\x05'));
    WriteFile(oDir.Path("s.H1"),
              Header("NUMBER_OF_BANDS_IN_VOLUME=1;\n"
                     "UPPER_LEFT_CORNER=0,0,10,20;\n"
                     "UPPER_RIGHT_CORNER=0,0,10,20;\n"
                     "LOWER_LEFT_CORNER=0,0,10,14;\n",
                     "PIXELS_PER_LINE=1;\nLINES_PER_DATA_FILE=3;\n"));
    DatasetPtr poDS = OpenNDF(oDir.Path("s.H1"));
    ASSERT_NE(poDS, nullptr);
    const auto adf = GeoTransform(poDS.get());
    for (double dfTerm : adf)
        EXPECT_TRUE(std::isfinite(dfTerm));
    EXPECT_EQ(adf, (std::vector<double>{0, 1, 0, 0, 0, 1}));
}
