// The "FAST" driver (EOSAT FAST Format): headers laid out by the test from
// the published records, with band files found through FILENAME fields or
// the IRS naming patterns; sizes, sample depth, gains and biases, and the
// coordinate system and geotransform of the four scene corners.
#include "raw_test_util.h"

#include "zek_spatialref.h"

#include <cstdio>

using namespace rawtest;

namespace
{

DatasetPtr OpenFAST(const std::string &osName, bool bUpdate = false,
                    std::vector<std::string> *paosMessages = nullptr)
{
    VOXARegister_FAST();
    return OpenWith("FAST", osName, bUpdate, paosMessages);
}

/* A corner line: keyword, X at column 31 and Y at column 45. */
std::string Corner(const char *pszKey, double dfX, double dfY)
{
    std::string os(pszKey);
    os.resize(31, ' ');
    char szNum[32];
    snprintf(szNum, sizeof(szNum), "%13.1f", dfX);
    os += szNum;
    os.resize(45, ' ');
    snprintf(szNum, sizeof(szNum), "%13.1f", dfY);
    os += szNum;
    return os + "\n";
}

struct FASTHeader
{
    std::string osSatellite = "LANDSAT7";
    std::vector<std::string> aosFilenames{"l7b1.dat", "l7b2.dat"};
    std::string osBits = "8";
    std::string osGainsTitle = "GAINS AND BIASES IN ASCENDING BAND ORDER";
    std::string osGains = "1.5 -0.25\n2.5 -0.75\n";
    bool bCorners = true;
    double dfULX = 34512345.0;  // zone 34 prefix
};

std::string FASTHeaderText(const FASTHeader &s)
{
    std::string os = "PRODUCT =L7 SCENE";
    os.resize(52, ' ');
    std::string osSat = s.osSatellite;
    osSat.resize(11, ' ');
    os += "ACQUISITION DATE =20020315 SATELLITE =" + osSat +
          "SENSOR =ETM+      \n";
    /* Values are blank-padded to their field widths, as in the format. */
    for (const std::string &osName : s.aosFilenames)
        os += "FILENAME =" + osName + std::string(30, ' ') + "\n";
    os += "PIXELS PER LINE =4\nLINES PER BAND =3\n";
    os += "OUTPUT BITS PER PIXEL =" + s.osBits + "\n";
    os += s.osGainsTitle + "\n" + s.osGains;
    os += "MAP PROJECTION =UTM ELLIPSOID =WGS_84 DATUM =WGS84\n";
    os += "USGS MAP ZONE =34\n";
    if (s.bCorners)
    {
        os += Corner("UL ", s.dfULX, 4000000.0);
        os += Corner("UR ", 512435.0, 4000000.0);
        os += Corner("LR ", 512435.0, 3999940.0);
        os += Corner("LL ", 34512345.0, 3999940.0);
    }
    os.resize(1600, ' ');
    return os;
}

}  // namespace

TEST(RawFAST, LandsatScene)
{
    MemDir oDir("fast_landsat");
    /* The FILENAME fields name the files in another letter case. */
    WriteFile(oDir.Path("L7B1.DAT"), "\x01\x02\x03\x04\x05\x06\x07\x08\x09"
                                     "\x0a\x0b\x0c");
    WriteFile(oDir.Path("L7B2.DAT"), std::string(12, '\x21'));
    WriteFile(oDir.Path("hdr.fst"), FASTHeaderText(FASTHeader()));
    DatasetPtr poDS = OpenFAST(oDir.Path("hdr.fst"));
    ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
    EXPECT_EQ(poDS->GetRasterXSize(), 4);
    EXPECT_EQ(poDS->GetRasterYSize(), 3);
    ASSERT_EQ(poDS->GetRasterCount(), 2);
    EXPECT_EQ(poDS->GetRasterBand(1)->GetRasterDataType(), VDT_Byte);
    const auto adf = ReadBand(poDS.get(), 1);
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(adf[i], i + 1);
    EXPECT_EQ(ReadBand(poDS.get(), 2)[11], 0x21);

    EXPECT_STREQ(poDS->GetMetadataItem("ACQUISITION_DATE"), "20020315");
    EXPECT_STREQ(poDS->GetMetadataItem("SATELLITE"), "LANDSAT7");
    EXPECT_STREQ(poDS->GetMetadataItem("GAIN1"), "1.5");
    EXPECT_STREQ(poDS->GetMetadataItem("BIAS1"), "-0.25");
    EXPECT_STREQ(poDS->GetMetadataItem("GAIN2"), "2.5");
    EXPECT_STREQ(poDS->GetMetadataItem("BIAS2"), "-0.75");

    /* Corner centres 30 m apart, the zone prefix removed from eastings. */
    const auto adfGT = GeoTransform(poDS.get());
    const double adfExpected[6] = {512330, 30, 0, 4000015, 0, -30};
    for (int i = 0; i < 6; i++)
        EXPECT_NEAR(adfGT[i], adfExpected[i], 1e-6) << i;
    const ZEKSpatialReference *poSRS = poDS->GetSpatialRef();
    ASSERT_NE(poSRS, nullptr);
    int bNorth = FALSE;
    EXPECT_EQ(poSRS->GetUTMZone(&bNorth), 34);
    EXPECT_TRUE(bNorth);

    char **papszFiles = poDS->GetFileList();
    EXPECT_GE(QSLFindString(papszFiles, oDir.Path("L7B2.DAT").c_str()), 0);
    QSLDestroy(papszFiles);
}

TEST(RawFAST, HeaderVariants)
{
    MemDir oDir("fast_variants");
    WriteFile(oDir.Path("l7b1.dat"), std::string(24, '\x01'));
    WriteFile(oDir.Path("l7b2.dat"), std::string(24, '\x02'));
    struct Case
    {
        const char *pszLabel;
        FASTHeader s;
        bool bOpens;
        VOXADataType eType;
        const char *pszGain1;
        bool bGeoref;
    };
    std::vector<Case> asCases;
    {
        Case c{"10 bits", FASTHeader(), true, VDT_UInt16, "1.5", true};
        c.s.osBits = "10";
        asCases.push_back(c);
    }
    {
        Case c{"12 bits", FASTHeader(), true, VDT_Byte, "1.5", true};
        c.s.osBits = "12";
        asCases.push_back(c);
    }
    {
        Case c{"biases first", FASTHeader(), true, VDT_Byte, "-0.25", true};
        c.s.osGainsTitle = "BIASES AND GAINS IN ASCENDING BAND ORDER";
        asCases.push_back(c);
    }
    {
        Case c{"one corner missing", FASTHeader(), true, VDT_Byte, "1.5",
               false};
        c.s.dfULX = 0.0;
        asCases.push_back(c);
    }
    {
        Case c{"no corners", FASTHeader(), true, VDT_Byte, "1.5", false};
        c.s.bCorners = false;
        asCases.push_back(c);
    }
    {
        Case c{"no gains", FASTHeader(), false, VDT_Byte, nullptr, false};
        c.s.osGainsTitle = "RADIOMETRY";
        asCases.push_back(c);
    }
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszLabel);
        WriteFile(oDir.Path("h.fst"), FASTHeaderText(sCase.s));
        DatasetPtr poDS = OpenFAST(oDir.Path("h.fst"));
        ASSERT_EQ(poDS != nullptr, sCase.bOpens);
        if (!poDS)
            continue;
        EXPECT_EQ(poDS->GetRasterBand(1)->GetRasterDataType(), sCase.eType);
        EXPECT_STREQ(poDS->GetMetadataItem("GAIN1"), sCase.pszGain1);
        bool bOK = false;
        const auto adfGT = GeoTransform(poDS.get(), &bOK);
        EXPECT_TRUE(bOK);
        if (sCase.bGeoref)
        {
            EXPECT_NE(poDS->GetSpatialRef(), nullptr);
            EXPECT_NEAR(adfGT[0], 512330, 1e-6);
        }
        else
        {
            EXPECT_EQ(poDS->GetSpatialRef(), nullptr);
            EXPECT_EQ(adfGT, (std::vector<double>{0, 1, 0, 0, 0, 1}));
        }
    }
}

TEST(RawFAST, BandFileSearchAndRefusals)
{
    MemDir oDir("fast_search");
    /* IRS: the FILENAME fields are not used, the naming patterns are. */
    WriteFile(oDir.Path("BAND1.DAT"), std::string(12, '\x07'));
    WriteFile(oDir.Path("band2.dat"), std::string(12, '\x08'));
    FASTHeader sIRS;
    sIRS.osSatellite = "IRS 1D";
    sIRS.aosFilenames = {"ignored.dat"};
    WriteFile(oDir.Path("irs.fst"), FASTHeaderText(sIRS));
    {
        DatasetPtr poDS = OpenFAST(oDir.Path("irs.fst"));
        ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
        ASSERT_EQ(poDS->GetRasterCount(), 2);
        EXPECT_EQ(ReadBand(poDS.get(), 1)[0], 7);
        EXPECT_EQ(ReadBand(poDS.get(), 2)[0], 8);
    }

    struct Case
    {
        const char *pszLabel;
        std::string osHeader;
        bool bUpdate;
        const char *pszMessage;
    };
    FASTHeader sNoFiles;
    sNoFiles.aosFilenames.clear();
    std::string osShort = FASTHeaderText(FASTHeader()).substr(0, 1400);
    const Case asCases[] = {
        {"Landsat without FILENAME", FASTHeaderText(sNoFiles), false,
         "Failed to find and open band data files."},
        {"update", FASTHeaderText(sIRS), true,
         "The FAST driver does not support update access to existing "
         "datasets."},
        {"header below 1536 bytes", osShort, false, nullptr},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszLabel);
        WriteFile(oDir.Path("bad.fst"), sCase.osHeader);
        std::vector<std::string> aosMessages;
        DatasetPtr poDS =
            OpenFAST(oDir.Path("bad.fst"), sCase.bUpdate, &aosMessages);
        EXPECT_EQ(poDS, nullptr);
        if (sCase.pszMessage)
        {
            ASSERT_FALSE(aosMessages.empty());
            EXPECT_EQ(aosMessages.back(), sCase.pszMessage);
        }
    }
}
