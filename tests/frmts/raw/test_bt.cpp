// The "BT" driver (VTP binary terrain): 256-byte little-endian header, cells
// column by column from south to north. Fixtures are laid out here from the
// published 1.3 layout; files the driver writes are read back with the same
// layout reader.
#include "raw_test_util.h"

#include "zek_spatialref.h"

#include <algorithm>
#include <cstring>

using namespace rawtest;

namespace
{

DatasetPtr OpenBT(const std::string &osName, bool bUpdate = false,
                  std::vector<std::string> *paosMessages = nullptr)
{
    RegisterRawDrivers();
    VOXARegister_BT();
    return OpenWith("BT", osName, bUpdate, paosMessages);
}

VOXADriver *BTDriver()
{
    RegisterRawDrivers();
    VOXARegister_BT();
    return Driver("BT");
}

template <class T> void Put(std::string &os, size_t nOff, T tValue)
{
    memcpy(&os[nOff], &tValue, sizeof(T));  // the suite runs little-endian
}

template <class T> T Get(const std::string &os, size_t nOff)
{
    T tValue;
    memcpy(&tValue, os.data() + nOff, sizeof(T));
    return tValue;
}

struct BTHeader
{
    const char *pszVersion = "1.3";
    int nCols = 3;
    int nRows = 2;
    int nDataSize = 2;
    int nFloat = 0;
    int nHUnits = 0;
    int nZone = 0;
    int nDatum = 23;
    double dfLeft = 10, dfRight = 13, dfBottom = 40, dfTop = 42;
    int nExtPrj = 0;
    float fVScale = 1.0f;

    std::string Bytes() const
    {
        std::string os(256, '\0');
        memcpy(&os[0], "binterr", 7);
        memcpy(&os[7], pszVersion, 3);
        Put<int32_t>(os, 10, nCols);
        Put<int32_t>(os, 14, nRows);
        Put<int16_t>(os, 18, static_cast<int16_t>(nDataSize));
        Put<int16_t>(os, 20, static_cast<int16_t>(nFloat));
        Put<int16_t>(os, 22, static_cast<int16_t>(nHUnits));
        Put<int16_t>(os, 24, static_cast<int16_t>(nZone));
        Put<int16_t>(os, 26, static_cast<int16_t>(nDatum));
        Put<double>(os, 28, dfLeft);
        Put<double>(os, 36, dfRight);
        Put<double>(os, 44, dfBottom);
        Put<double>(os, 52, dfTop);
        Put<int16_t>(os, 60, static_cast<int16_t>(nExtPrj));
        Put<float>(os, 62, fVScale);
        return os;
    }
};

std::string Int16Cells(const std::vector<int> &an)
{
    std::string os(an.size() * 2, '\0');
    for (size_t i = 0; i < an.size(); i++)
        Put<int16_t>(os, i * 2, static_cast<int16_t>(an[i]));
    return os;
}

}  // namespace

TEST(RawBT, ColumnsReadNorthToSouth)
{
    MemDir oDir("bt_read");
    const std::string osName = oDir.Path("g.bt");
    BTHeader oHdr;
    // Columns (1, 2), (3, 4), (5, 6), each from south to north.
    WriteFile(osName, oHdr.Bytes() + Int16Cells({1, 2, 3, 4, 5, 6}));
    DatasetPtr poDS = OpenBT(osName);
    ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
    EXPECT_EQ(poDS->GetRasterXSize(), 3);
    EXPECT_EQ(poDS->GetRasterYSize(), 2);
    EXPECT_EQ(poDS->GetRasterBand(1)->GetRasterDataType(), VDT_Int16);
    EXPECT_EQ(ReadBand(poDS.get(), 1),
              (std::vector<double>{2, 4, 6, 1, 3, 5}));
    bool bOK = false;
    EXPECT_EQ(GeoTransform(poDS.get(), &bOK),
              (std::vector<double>{10, 1, 0, 42, 0, -1}));
    EXPECT_TRUE(bOK);
    EXPECT_STREQ(poDS->GetRasterBand(1)->GetUnitType(), "m");
    int bSet = FALSE;
    EXPECT_EQ(poDS->GetRasterBand(1)->GetNoDataValue(&bSet), -32768.0);
    EXPECT_TRUE(bSet);
    // Datum code 23 is WGS 84; unit 0 with no zone is geographic.
    const ZEKSpatialReference *poSRS = poDS->GetSpatialRef();
    ASSERT_NE(poSRS, nullptr);
    EXPECT_TRUE(poSRS->IsGeographic());
    EXPECT_STREQ(poSRS->GetAuthorityCode(nullptr), "4326");

    // Version 1.0 has no extents.
    oHdr.pszVersion = "1.0";
    WriteFile(osName, oHdr.Bytes() + Int16Cells({1, 2, 3, 4, 5, 6}));
    poDS = OpenBT(osName);
    ASSERT_NE(poDS, nullptr);
    GeoTransform(poDS.get(), &bOK);
    EXPECT_FALSE(bOK);
}

TEST(RawBT, CellTypesAndCoordinateSystems)
{
    MemDir oDir("bt_types");
    const std::string osName = oDir.Path("t.bt");
    struct TypeCase
    {
        int nSize, nFloat;
        VOXADataType eType;
    };
    for (const TypeCase &c :
         {TypeCase{4, 1, VDT_Float32}, TypeCase{4, 0, VDT_Int32},
          TypeCase{2, 0, VDT_Int16}, TypeCase{2, 1, VDT_Unknown},
          TypeCase{8, 0, VDT_Unknown}})
    {
        SCOPED_TRACE(c.nSize * 10 + c.nFloat);
        BTHeader oHdr;
        oHdr.nDataSize = c.nSize;
        oHdr.nFloat = c.nFloat;
        WriteFile(osName, oHdr.Bytes() + std::string(48, '\0'));
        DatasetPtr poDS = OpenBT(osName);
        if (c.eType == VDT_Unknown)
        {
            EXPECT_EQ(poDS, nullptr);
            EXPECT_EQ(std::string(QOXGetLastErrorMsg()),
                      ".bt file data type unknown, got datasize=" +
                          std::to_string(c.nSize) + ".");
        }
        else
        {
            ASSERT_NE(poDS, nullptr);
            EXPECT_EQ(poDS->GetRasterBand(1)->GetRasterDataType(), c.eType);
        }
    }

    {
        BTHeader oHdr;
        oHdr.nZone = -33;
        oHdr.nHUnits = 1;
        WriteFile(osName, oHdr.Bytes() + std::string(12, '\0'));
        DatasetPtr poDS = OpenBT(osName);
        ASSERT_NE(poDS, nullptr);
        int bNorth = TRUE;
        EXPECT_EQ(poDS->GetSpatialRef()->GetUTMZone(&bNorth), 33);
        EXPECT_FALSE(bNorth);
    }
    {
        BTHeader oHdr;
        oHdr.nDatum = 6326;
        WriteFile(osName, oHdr.Bytes() + std::string(12, '\0'));
        DatasetPtr poDS = OpenBT(osName);
        ASSERT_NE(poDS, nullptr);
        EXPECT_STREQ(poDS->GetSpatialRef()->GetAuthorityCode(nullptr), "4326");
    }
    {
        BTHeader oHdr;
        oHdr.nHUnits = 2;
        WriteFile(osName, oHdr.Bytes() + std::string(12, '\0'));
        DatasetPtr poDS = OpenBT(osName);
        ASSERT_NE(poDS, nullptr);
        EXPECT_TRUE(poDS->GetSpatialRef()->IsLocal());
        EXPECT_DOUBLE_EQ(poDS->GetSpatialRef()->GetLinearUnits(), 0.3048);
    }
    {
        // Version 1.2 with a ".prj" side file; an unparsable one warns and
        // falls back to the header.
        BTHeader oHdr;
        oHdr.pszVersion = "1.2";
        oHdr.nExtPrj = 1;
        oHdr.nZone = 31;
        oHdr.nHUnits = 1;
        WriteFile(osName, oHdr.Bytes() + std::string(12, '\0'));
        ZEKSpatialReference oSRS;
        oSRS.SetUTM(17, TRUE);
        oSRS.SetWellKnownGeogCS("NAD27");
        char *pszWkt = nullptr;
        oSRS.exportToWkt(&pszWkt);
        WriteFile(oDir.Path("t.prj"), pszWkt);
        QOXFree(pszWkt);
        DatasetPtr poDS = OpenBT(osName);
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetSpatialRef()->GetUTMZone(), 17);
        poDS.reset();
        WriteFile(oDir.Path("t.prj"), "not a coordinate system");
        std::vector<std::string> aosMessages;
        poDS = OpenBT(osName, false, &aosMessages);
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetSpatialRef()->GetUTMZone(), 31);
        EXPECT_NE(std::find(aosMessages.begin(), aosMessages.end(),
                            "Unable to parse .prj file, coordinate system "
                            "missing."),
                  aosMessages.end());
    }
    // Not a BT file.
    WriteFile(osName, "BINTERR1.3" + std::string(300, '\0'));
    EXPECT_EQ(OpenBT(osName), nullptr);
}

TEST(RawBT, CreateWriteAndHeaderUpdates)
{
    VOXADriver *poDriver = BTDriver();
    ASSERT_NE(poDriver, nullptr);
    MemDir oDir("bt_create");
    {
        QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
        EXPECT_EQ(poDriver->Create(oDir.Path("a.bt").c_str(), 2, 2, 2,
                                   VDT_Int16, nullptr),
                  nullptr);
        EXPECT_STREQ(QOXGetLastErrorMsg(),
                     "Attempt to create .bt dataset with 2 bands, only 1 "
                     "supported");
        EXPECT_EQ(poDriver->Create(oDir.Path("a.bt").c_str(), 2, 2, 1,
                                   VDT_Byte, nullptr),
                  nullptr);
        EXPECT_STREQ(QOXGetLastErrorMsg(),
                     "Attempt to create .bt dataset with an illegal data type "
                     "(Byte), only Int16, Int32 and Float32 supported.");
        EXPECT_FALSE(FileExists(oDir.Path("a.bt")));
    }

    const std::string osBig = oDir.Path("big.bt");
    {
        DatasetPtr poDS(poDriver->Create(osBig.c_str(), 100, 50, 1,
                                         VDT_Float32, nullptr));
        ASSERT_NE(poDS, nullptr);
    }
    EXPECT_EQ(FileSize(osBig), 256u + 100 * 50 * 4);
    const std::string osBigHdr = ReadFile(osBig);
    EXPECT_EQ(osBigHdr.substr(0, 10), "binterr1.3");
    EXPECT_EQ(Get<int16_t>(osBigHdr, 20), 1);
    EXPECT_EQ(Get<int16_t>(osBigHdr, 26), -2);
    EXPECT_EQ(Get<double>(osBigHdr, 36), 100.0);
    EXPECT_EQ(Get<double>(osBigHdr, 52), 50.0);

    const std::string osName = oDir.Path("w.bt");
    {
        DatasetPtr poDS(
            poDriver->Create(osName.c_str(), 3, 2, 1, VDT_Int16, nullptr));
        ASSERT_NE(poDS, nullptr);
        const int16_t an[6] = {2, 4, 6, 1, 3, 5};  // north row first
        ASSERT_EQ(poDS->GetRasterBand(1)->RasterIO(
                      VF_Write, 0, 0, 3, 2, const_cast<int16_t *>(an), 3, 2,
                      VDT_Int16, 0, 0, nullptr),
                  QE_None);
        double adfGT[6] = {500000, 10, 0, 4000020, 0, -10};
        EXPECT_EQ(poDS->SetGeoTransform(adfGT), QE_None);
        ZEKSpatialReference oSRS;
        oSRS.SetUTM(32, TRUE);
        oSRS.SetWellKnownGeogCS("WGS84");
        EXPECT_EQ(poDS->SetSpatialRef(&oSRS), QE_None);
        EXPECT_EQ(poDS->GetRasterBand(1)->SetUnitType("sft"), QE_None);
        EXPECT_STREQ(poDS->GetRasterBand(1)->GetUnitType(), "ft");
        EXPECT_EQ(poDS->GetRasterBand(1)->SetUnitType("yard"), QE_Failure);
        // The default nodata stores nothing.
        EXPECT_EQ(poDS->GetRasterBand(1)->SetNoDataValue(-32768), QE_None);
    }
    const std::string osFile = ReadFile(osName);
    ASSERT_EQ(osFile.size(), 256u + 12);
    EXPECT_EQ(osFile.substr(256), Int16Cells({1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Get<int16_t>(osFile, 22), 1);
    EXPECT_EQ(Get<int16_t>(osFile, 24), 32);
    EXPECT_EQ(Get<int16_t>(osFile, 26), 6326 + 2000);
    EXPECT_EQ(Get<int16_t>(osFile, 60), 1);
    EXPECT_EQ(Get<double>(osFile, 28), 500000.0);
    EXPECT_EQ(Get<double>(osFile, 36), 500030.0);
    EXPECT_EQ(Get<double>(osFile, 44), 4000000.0);
    EXPECT_EQ(Get<double>(osFile, 52), 4000020.0);
    EXPECT_EQ(Get<float>(osFile, 62), 0.3048006f);
    EXPECT_TRUE(FileExists(oDir.Path("w.prj")));
    EXPECT_FALSE(FileExists(osName + ".aux.xml"));

    DatasetPtr poDS = OpenBT(osName);
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(ReadBand(poDS.get(), 1),
              (std::vector<double>{2, 4, 6, 1, 3, 5}));
    EXPECT_EQ(poDS->GetSpatialRef()->GetUTMZone(), 32);

    // A rotation is refused, but the extents still change.
    DatasetPtr poUpd = OpenBT(osName, true);
    ASSERT_NE(poUpd, nullptr);
    double adfRot[6] = {0, 1, 0.5, 2, 0, -1};
    {
        QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
        EXPECT_EQ(poUpd->SetGeoTransform(adfRot), QE_Failure);
    }
    EXPECT_STREQ(QOXGetLastErrorMsg(),
                 ".bt format does not support rotational coefficients in "
                 "geotransform, ignoring.");
}
