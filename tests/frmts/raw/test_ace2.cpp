// The "ACE2" driver: headerless elevation tiles placed and sized by their
// file names, plain or gzip-compressed.
#include "raw_test_util.h"

#include "zek_spatialref.h"

#include <cstring>

using namespace rawtest;

namespace
{

DatasetPtr OpenACE2(const std::string &osName)
{
    RegisterRawDrivers();
    VOXARegister_ACE2();
    return OpenWith("ACE2", osName);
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

std::string Tile5M()
{
    std::vector<float> af(180 * 180);
    for (size_t i = 0; i < af.size(); i++)
        af[i] = static_cast<float>(i % 1000) - 100.5f;
    return Float32Bytes(af);
}

}  // namespace

TEST(RawACE2, HeightTileFromName)
{
    MemDir oDir("ace2_height");
    const std::string osName = oDir.Path("15N015E_5M.ACE2");
    WriteFile(osName, Tile5M());
    DatasetPtr poDS = OpenACE2(osName);
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(poDS->GetRasterXSize(), 180);
    EXPECT_EQ(poDS->GetRasterYSize(), 180);
    VOXARasterBand *poBand = poDS->GetRasterBand(1);
    EXPECT_EQ(poBand->GetRasterDataType(), VDT_Float32);
    EXPECT_STREQ(poBand->GetUnitType(), "m");
    EXPECT_EQ(poBand->GetCategoryNames(), nullptr);
    const std::vector<double> adfGT = GeoTransform(poDS.get());
    EXPECT_EQ(adfGT[0], 15.0);
    EXPECT_DOUBLE_EQ(adfGT[1], 1.0 / 12);
    EXPECT_DOUBLE_EQ(adfGT[3], 30.0);
    EXPECT_DOUBLE_EQ(adfGT[5], -1.0 / 12);
    ASSERT_NE(poDS->GetSpatialRef(), nullptr);
    EXPECT_TRUE(poDS->GetSpatialRef()->IsGeographic());
    const std::vector<double> adf = ReadBand(poDS.get(), 1);
    EXPECT_EQ(adf[0], -100.5);
    EXPECT_EQ(adf[180 * 5 + 3], (180 * 5 + 3) % 1000 - 100.5);
    EXPECT_EQ(poDS->GetAccess(), VA_ReadOnly);

    // Update requests open read-only too.
    RegisterRawDrivers();
    DatasetPtr poUpd = OpenWith("ACE2", osName, true);
    ASSERT_NE(poUpd, nullptr);
    EXPECT_EQ(poUpd->GetAccess(), VA_ReadOnly);
}

TEST(RawACE2, NamesPlaceAndSizeTheTile)
{
    MemDir oDir("ace2_names");
    struct Case
    {
        const char *pszName;
        int nSize;
        double dfX0, dfY0;
        VOXADataType eType;
    };
    for (const Case &c :
         {Case{"45S120W_30S.ACE2", 1800, -120, -30, VDT_Float32},
          Case{"00N000E_CONF_9S.ACE2", 6000, 0, 15, VDT_Int16},
          Case{"10s010w_QUALITY_3S.ace2", 18000, -10, 5, VDT_Int16},
          Case{"30N170E_SOURCE_5M.ACE2", 180, 170, 45, VDT_Int16}})
    {
        SCOPED_TRACE(c.pszName);
        WriteFile(oDir.Path(c.pszName), std::string(16, '\0'));
        DatasetPtr poDS = OpenACE2(oDir.Path(c.pszName));
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetRasterXSize(), c.nSize);
        EXPECT_EQ(poDS->GetRasterYSize(), c.nSize);
        EXPECT_EQ(poDS->GetRasterBand(1)->GetRasterDataType(), c.eType);
        const std::vector<double> adfGT = GeoTransform(poDS.get());
        EXPECT_EQ(adfGT[0], c.dfX0);
        EXPECT_NEAR(adfGT[3], c.dfY0, 1e-9);
    }

    DatasetPtr poDS = OpenACE2(oDir.Path("00N000E_CONF_9S.ACE2"));
    ASSERT_NE(poDS, nullptr);
    char **papszCats = poDS->GetRasterBand(1)->GetCategoryNames();
    ASSERT_EQ(QSLCount(papszCats), 22);
    EXPECT_STREQ(papszCats[0],
                 "No confidence could be derived due to lack of data");
    EXPECT_STREQ(papszCats[4], "Low confidence");
    EXPECT_STREQ(papszCats[12], "Medium confidence");
    EXPECT_STREQ(papszCats[16], "High confidence");
    EXPECT_STREQ(papszCats[21], "Inland water confidence");
    EXPECT_STREQ(poDS->GetRasterBand(1)->GetUnitType(), "");

    poDS = OpenACE2(oDir.Path("10s010w_QUALITY_3S.ace2"));
    ASSERT_NE(poDS, nullptr);
    papszCats = poDS->GetRasterBand(1)->GetCategoryNames();
    ASSERT_EQ(QSLCount(papszCats), 6);
    EXPECT_STREQ(papszCats[5], "Accuracy between +/-1m");
    poDS = OpenACE2(oDir.Path("30N170E_SOURCE_5M.ACE2"));
    ASSERT_NE(poDS, nullptr);
    papszCats = poDS->GetRasterBand(1)->GetCategoryNames();
    ASSERT_EQ(QSLCount(papszCats), 7);
    EXPECT_STREQ(papszCats[3], "SRTM data warped using EnviSat & ERS-2 data");

    // Names that do not decode.
    for (const char *pszName :
         {"15X015E_5M.ACE2", "15N015Q_5M.ACE2", "15N01.ACE2", "x.ace"})
    {
        SCOPED_TRACE(pszName);
        WriteFile(oDir.Path(pszName), std::string(129600, '\0'));
        EXPECT_EQ(OpenACE2(oDir.Path(pszName)), nullptr);
    }
}

TEST(RawACE2, SizeFromTheFileWhenTheNameHasNone)
{
    MemDir oDir("ace2_size");
    const std::string osName = oDir.Path("15N015E.ACE2");
    WriteFile(osName, std::string(12960000, '\0'));
    DatasetPtr poDS = OpenACE2(osName);
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(poDS->GetRasterXSize(), 1800);
    EXPECT_DOUBLE_EQ(GeoTransform(poDS.get())[1], 1.0 / 120);
    poDS.reset();
    WriteFile(osName, std::string(12960004, '\0'));
    EXPECT_EQ(OpenACE2(osName), nullptr);
    // An Int16 layer of 180 x 180.
    const std::string osConf = oDir.Path("15N015E_CONF_.ACE2");
    WriteFile(osConf, std::string(64800, '\0'));
    poDS = OpenACE2(osConf);
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(poDS->GetRasterXSize(), 180);
}

TEST(RawACE2, GzipTiles)
{
    ScratchDir oDir;
    const std::string osName = oDir.Path("15N015E_5M.ACE2.gz");
    const std::string osTile = Tile5M();
    VUQLFILE *fp = VUQFOpenL(("/vuqgzip/" + osName).c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(VUQFWriteL(osTile.data(), 1, osTile.size(), fp), osTile.size());
    VUQFCloseL(fp);
    ASSERT_LT(FileSize(osName), osTile.size());

    for (const std::string &osOpen : {osName, "/vuqgzip/" + osName})
    {
        SCOPED_TRACE(osOpen);
        DatasetPtr poDS = OpenACE2(osOpen);
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetRasterXSize(), 180);
        const std::vector<double> adf = ReadBand(poDS.get(), 1);
        EXPECT_EQ(adf[999], 999 - 100.5);
        EXPECT_EQ(adf[1000], -100.5);
    }
}
