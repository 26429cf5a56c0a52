// The "LCP" driver (FARSITE 4 landscape files): a 7316-byte little-endian
// header and 16-bit cells of 5, 7, 8 or 10 themes interleaved by pixel.
// Fixtures are laid out here from the published header layout (and once by
// numpy); files the copy writes are read back with the same layout reader.
#include "raw_test_util.h"

#include "zek_spatialref.h"

#include <cstring>
#include <sstream>

using namespace rawtest;

namespace
{

DatasetPtr OpenLCP(const std::string &osName, bool bUpdate = false,
                   std::vector<std::string> *paosMessages = nullptr)
{
    VOXARegister_LCP();
    return OpenWith("LCP", osName, bUpdate, paosMessages);
}

VOXADriver *LCPDriver()
{
    VOXARegister_LCP();
    return Driver("LCP");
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

constexpr size_t HEADER = 7316;

size_t ThemeBlock(int iTheme)
{
    return 44 + 412 * static_cast<size_t>(iTheme);
}

struct LCPHeader
{
    int nCrown = 20;
    int nGround = 20;
    int nLatitude = 45;
    int nCols = 3;
    int nRows = 2;
    double dfEast = 130, dfWest = 100, dfNorth = 520, dfSouth = 500;
    int nLinearUnit = 0;
    double dfCellW = 10, dfCellH = 10;
    int anUnits[10] = {0, 0, 2, 0, 1, 3, 3, 3, 1, 0};
    std::string osDescription = "test landscape";
    std::string os = std::string(HEADER, '\0');

    int Bands() const
    {
        return (nCrown != 20 ? 8 : 5) + (nGround != 20 ? 2 : 0);
    }
    void SetTheme(int iTheme, int nMin, int nMax, int nClasses,
                  const std::vector<int> &anClasses = {})
    {
        const size_t n = ThemeBlock(iTheme);
        Put<int32_t>(os, n, nMin);
        Put<int32_t>(os, n + 4, nMax);
        Put<int32_t>(os, n + 8, nClasses);
        for (size_t i = 0; i < anClasses.size(); i++)
            Put<int32_t>(os, n + 12 + 4 * i, anClasses[i]);
    }
    void SetFile(int iTheme, const std::string &osFile)
    {
        memcpy(&os[4244 + 256 * iTheme], osFile.data(), osFile.size());
    }
    std::string Bytes() const
    {
        std::string o = os;
        Put<int32_t>(o, 0, nCrown);
        Put<int32_t>(o, 4, nGround);
        Put<int32_t>(o, 8, nLatitude);
        for (size_t nOff : {size_t(12), size_t(4172)})
        {
            Put<double>(o, nOff, dfEast);
            Put<double>(o, nOff + 8, dfWest);
            Put<double>(o, nOff + 16, dfNorth);
            Put<double>(o, nOff + 24, dfSouth);
        }
        Put<int32_t>(o, 4164, nCols);
        Put<int32_t>(o, 4168, nRows);
        Put<int32_t>(o, 4204, nLinearUnit);
        Put<double>(o, 4208, dfCellW);
        Put<double>(o, 4216, dfCellH);
        for (int i = 0; i < 10; i++)
            Put<int16_t>(o, 4224 + 2 * i, static_cast<int16_t>(anUnits[i]));
        memcpy(&o[6804], osDescription.data(), osDescription.size());
        return o;
    }
    /* Cell (x, y) of band b (1-based) is b * 1000 + y * 10 + x. */
    std::string Cells() const
    {
        std::string o;
        for (int y = 0; y < nRows; y++)
            for (int x = 0; x < nCols; x++)
                for (int b = 1; b <= Bands(); b++)
                {
                    const int16_t n = static_cast<int16_t>(b * 1000 + y * 10 + x);
                    o.append(reinterpret_cast<const char *>(&n), 2);
                }
        return o;
    }
};

std::vector<double> ExpectedBand(int nBand, int nCols, int nRows)
{
    std::vector<double> adf;
    for (int y = 0; y < nRows; y++)
        for (int x = 0; x < nCols; x++)
            adf.push_back(nBand * 1000 + y * 10 + x);
    return adf;
}

const char *Item(VOXAMajorObject *poObj, const char *pszKey)
{
    return poObj->GetMetadataItem(pszKey);
}

/* A source of nBands Int16 bands (or eType) with values from pfnValue. */
DatasetPtr MemSource(int nXSize, int nYSize, int nBands,
                     int (*pfnValue)(int nBand, int x, int y),
                     VOXADataType eType = VDT_Int16)
{
    VOXARegister_MEM();
    VOXADriver *poMEM = static_cast<VOXADriver *>(VOXAGetDriverByName("MEM"));
    DatasetPtr poDS(poMEM->Create("", nXSize, nYSize, nBands, eType, nullptr));
    for (int b = 1; b <= nBands; b++)
    {
        std::vector<double> adf;
        for (int y = 0; y < nYSize; y++)
            for (int x = 0; x < nXSize; x++)
                adf.push_back(pfnValue(b, x, y));
        poDS->GetRasterBand(b)->RasterIO(VF_Write, 0, 0, nXSize, nYSize,
                                         adf.data(), nXSize, nYSize,
                                         VDT_Float64, 0, 0, nullptr);
    }
    double adfGT[6] = {500000, 30, 0, 4100000, 0, -30};
    poDS->SetGeoTransform(adfGT);
    return poDS;
}

void SetUTM(VOXADataset *poDS, int nZone)
{
    ZEKSpatialReference oSRS;
    oSRS.SetWellKnownGeogCS("WGS84");
    oSRS.SetUTM(nZone, TRUE);
    poDS->SetSpatialRef(&oSRS);
}

DatasetPtr Copy(const std::string &osName, VOXADataset *poSrc,
                std::vector<const char *> apszOptions, bool bStrict = false,
                std::vector<std::string> *paosMessages = nullptr)
{
    apszOptions.push_back(nullptr);
    QOXErrorReset();
    std::vector<std::string> aosDummy;
    QOXErrorHandlerScope oScope(CollectMessages,
                                paosMessages ? paosMessages : &aosDummy);
    return DatasetPtr(LCPDriver()->CreateCopy(
        osName.c_str(), poSrc, bStrict,
        const_cast<char **>(apszOptions.data()), nullptr, nullptr));
}

bool Contains(const std::vector<std::string> &aos, const std::string &os)
{
    for (const auto &osMsg : aos)
        if (osMsg == os)
            return true;
    return false;
}

}  // namespace

TEST(RawLCP, ThemesFollowTheFuelFlags)
{
    MemDir oDir("lcp_themes");
    struct Case
    {
        int nCrown, nGround, nBands;
        std::vector<const char *> apszDescriptions;
    };
    const Case asCases[] = {
        {20, 20, 5,
         {"Elevation", "Slope", "Aspect", "Fuel models", "Canopy cover"}},
        {20, 21, 7,
         {"Elevation", "Slope", "Aspect", "Fuel models", "Canopy cover", "Duff",
          "Coarse woody debris"}},
        {21, 20, 8,
         {"Elevation", "Slope", "Aspect", "Fuel models", "Canopy cover",
          "Canopy height", "Canopy base height", "Canopy bulk density"}},
        {21, 21, 10,
         {"Elevation", "Slope", "Aspect", "Fuel models", "Canopy cover",
          "Canopy height", "Canopy base height", "Canopy bulk density", "Duff",
          "Coarse woody debris"}},
    };
    const std::string osName = oDir.Path("land.lcp");
    for (const Case &c : asCases)
    {
        SCOPED_TRACE(c.nBands);
        LCPHeader oHdr;
        oHdr.nCrown = c.nCrown;
        oHdr.nGround = c.nGround;
        WriteFile(osName, oHdr.Bytes() + oHdr.Cells());
        DatasetPtr poDS = OpenLCP(osName);
        ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
        ASSERT_EQ(poDS->GetRasterCount(), c.nBands);
        EXPECT_EQ(poDS->GetRasterXSize(), 3);
        EXPECT_EQ(poDS->GetRasterYSize(), 2);
        for (int b = 1; b <= c.nBands; b++)
        {
            VOXARasterBand *poBand = poDS->GetRasterBand(b);
            EXPECT_STREQ(poBand->GetDescription(), c.apszDescriptions[b - 1]);
            EXPECT_EQ(poBand->GetRasterDataType(), VDT_Int16);
            EXPECT_EQ(ReadBand(poDS.get(), b), ExpectedBand(b, 3, 2)) << b;
        }
        EXPECT_EQ(GeoTransform(poDS.get()),
                  (std::vector<double>{100, 10, 0, 520, 0, -10}));
    }
}

TEST(RawLCP, HeaderBecomesMetadata)
{
    MemDir oDir("lcp_md");
    const std::string osName = oDir.Path("md.lcp");
    LCPHeader oHdr;
    oHdr.nCrown = 21;
    oHdr.nGround = 21;
    oHdr.nLatitude = -33;
    oHdr.nLinearUnit = 1;
    oHdr.anUnits[0] = 1;      // elevation in feet
    oHdr.anUnits[1] = 7;      // no name for slope code 7
    oHdr.anUnits[3] = 2;      // fuel model option
    oHdr.anUnits[7] = 4;      // canopy bulk density
    oHdr.anUnits[9] = 1;      // coarse woody debris option
    oHdr.anUnits[8] = 65535;  // printed unsigned
    oHdr.SetTheme(0, -12, 3000, -1);
    oHdr.SetTheme(3, 1, 7, 3, {0, 1, 5, 7});
    oHdr.SetFile(0, "elev.asc");
    oHdr.SetFile(9, std::string(256, 'c'));
    oHdr.osDescription = std::string(512, 'd');
    WriteFile(osName, oHdr.Bytes() + oHdr.Cells());

    DatasetPtr poDS = OpenLCP(osName);
    ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
    EXPECT_STREQ(Item(poDS.get(), "LATITUDE"), "-33");
    EXPECT_STREQ(Item(poDS.get(), "LINEAR_UNIT"), "Feet");
    EXPECT_EQ(std::string(Item(poDS.get(), "DESCRIPTION")),
              std::string(511, 'd'));

    struct ItemCase
    {
        int nBand;
        const char *pszKey;
        const char *pszValue;  // null: absent
    };
    const ItemCase asItems[] = {
        {1, "ELEVATION_UNIT", "1"},
        {1, "ELEVATION_UNIT_NAME", "Feet"},
        {1, "ELEVATION_MIN", "-12"},
        {1, "ELEVATION_MAX", "3000"},
        {1, "ELEVATION_NUM_CLASSES", "-1"},
        {1, "ELEVATION_FILE", "elev.asc"},
        {2, "SLOPE_UNIT", "7"},
        {2, "SLOPE_UNIT_NAME", nullptr},
        {3, "ASPECT_UNIT", "2"},
        {3, "ASPECT_UNIT_NAME", "Azimuth degrees"},
        {4, "FUEL_MODEL_OPTION", "2"},
        {4, "FUEL_MODEL_OPTION_DESC",
         "no custom models BUT conversion file needed"},
        {4, "FUEL_MODEL_UNIT", nullptr},
        {4, "FUEL_MODEL_VALUES", "1,5,7"},
        {4, "FUEL_MODEL_NUM_CLASSES", "3"},
        {5, "CANOPY_COV_UNIT_NAME", "Percent"},
        {6, "CANOPY_HT_UNIT_NAME", "Meters x 10"},
        {7, "CBH_UNIT", "3"},
        {8, "CBD_UNIT_NAME", "lb/ft^3 x 1000"},
        {9, "DUFF_UNIT", "65535"},
        {9, "DUFF_UNIT_NAME", nullptr},
        {10, "CWD_OPTION", "1"},
        {10, "CWD_UNIT", nullptr},
        {10, "CWD_UNIT_NAME", nullptr},
        {10, "CWD_NUM_CLASSES", "0"},
    };
    for (const ItemCase &c : asItems)
    {
        SCOPED_TRACE(c.pszKey);
        const char *pszGot = Item(poDS->GetRasterBand(c.nBand), c.pszKey);
        if (c.pszValue == nullptr)
        {
            EXPECT_EQ(pszGot, nullptr);
        }
        else
        {
            EXPECT_STREQ(pszGot, c.pszValue);
        }
    }
    EXPECT_EQ(std::string(Item(poDS->GetRasterBand(10), "CWD_FILE")),
              std::string(255, 'c'));

    // The listed fuel models are those within the theme's range; unknown
    // linear units give no item.
    oHdr.SetTheme(3, 2, 7, 3, {0, 1, 5, 7});
    oHdr.nLinearUnit = 2;
    WriteFile(osName, oHdr.Bytes() + oHdr.Cells());
    poDS = OpenLCP(osName);
    ASSERT_NE(poDS, nullptr);
    EXPECT_STREQ(Item(poDS->GetRasterBand(4), "FUEL_MODEL_VALUES"), "5,7");
    EXPECT_EQ(Item(poDS.get(), "LINEAR_UNIT"), nullptr);
    oHdr.SetTheme(3, 2, 7, -1);
    oHdr.nLinearUnit = 0;
    WriteFile(osName, oHdr.Bytes() + oHdr.Cells());
    poDS = OpenLCP(osName);
    ASSERT_NE(poDS, nullptr);
    EXPECT_STREQ(Item(poDS->GetRasterBand(4), "FUEL_MODEL_VALUES"), "");
    EXPECT_STREQ(Item(poDS.get(), "LINEAR_UNIT"), "Meters");
}

TEST(RawLCP, RecognitionAndRefusals)
{
    MemDir oDir("lcp_ident");
    LCPHeader oHdr;
    const std::string osGood = oHdr.Bytes() + oHdr.Cells();
    struct Case
    {
        const char *pszName;
        std::string osBytes;
        bool bOpens;
        const char *pszMessage;  // last error when it does not open
    };
    LCPHeader oBadFlag;
    oBadFlag.nGround = 22;
    LCPHeader oBadLat;
    oBadLat.nLatitude = 91;
    LCPHeader oHuge;
    oHuge.nCols = 2147483647 / 10 + 1;
    const Case asCases[] = {
        {"a.lcp", osGood, true, ""},
        {"b.LCP", osGood, true, ""},
        {"c.bin", osGood, false, ""},
        {"d.lcp", oBadFlag.Bytes() + oBadFlag.Cells(), false, ""},
        {"e.lcp", oBadLat.Bytes() + oBadLat.Cells(), false, ""},
        {"f.lcp", osGood.substr(0, 60), false, "File too short"},
        {"g.lcp", osGood.substr(0, 40), false, ""},
        {"h.lcp", oHuge.Bytes(), false, "Int overflow occurred"},
    };
    for (const Case &c : asCases)
    {
        SCOPED_TRACE(c.pszName);
        const std::string osName = oDir.Path(c.pszName);
        WriteFile(osName, c.osBytes);
        DatasetPtr poDS = OpenLCP(osName);
        EXPECT_EQ(poDS != nullptr, c.bOpens);
        if (!c.bOpens)
        {
            EXPECT_STREQ(QOXGetLastErrorMsg(), c.pszMessage);
        }
    }

    const std::string osName = oDir.Path("a.lcp");
    DatasetPtr poDS = OpenLCP(osName, true);
    EXPECT_EQ(poDS, nullptr);
    EXPECT_STREQ(QOXGetLastErrorMsg(),
                 "The LCP driver does not support update access to existing "
                 "datasets.");
    EXPECT_EQ(QOXGetLastErrorNo(), QOXE_Unsupported);
}

TEST(RawLCP, PrjSideFile)
{
    ScratchDir oDir;
    const std::string osName = oDir.Path("land.lcp");
    LCPHeader oHdr;
    WriteFile(osName, oHdr.Bytes() + oHdr.Cells());
    {
        DatasetPtr poDS = OpenLCP(osName);
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetSpatialRef(), nullptr);
        EXPECT_STREQ(poDS->GetProjectionRef(), "");
        char **papszFiles = poDS->GetFileList();
        EXPECT_EQ(QSLCount(papszFiles), 1);
        QSLDestroy(papszFiles);
    }
    // The upper-case extension is looked for too.
    ZEKSpatialReference oUTM;
    oUTM.SetWellKnownGeogCS("NAD83");
    oUTM.SetUTM(11, TRUE);
    oUTM.morphToESRI();
    char *pszESRI = nullptr;
    oUTM.exportToWkt(&pszESRI);
    WriteFile(oDir.Path("land.PRJ"), pszESRI);
    QOXFree(pszESRI);
    DatasetPtr poDS = OpenLCP(osName);
    ASSERT_NE(poDS, nullptr);
    const ZEKSpatialReference *poSRS = poDS->GetSpatialRef();
    ASSERT_NE(poSRS, nullptr);
    int bNorth = FALSE;
    EXPECT_EQ(poSRS->GetUTMZone(&bNorth), 11);
    char **papszFiles = poDS->GetFileList();
    ASSERT_EQ(QSLCount(papszFiles), 2);
    EXPECT_EQ(std::string(papszFiles[1]), oDir.Path("land.PRJ"));
    QSLDestroy(papszFiles);
}

TEST(RawLCP, NumpyWrittenLandscape)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    ScratchDir oDir;
    const std::string osName = oDir.Path("np.lcp");
    // An independent writer: the header by struct, the cells by numpy, and
    // each band's sum printed for comparison.
    const std::string osScript =
        "import numpy as np, struct\n"
        "h = bytearray(7316)\n"
        "struct.pack_into('<iii4d', h, 0, 21, 21, 38, 1070.0, 1000.0, 2000.0,"
        " 1930.0)\n"
        "struct.pack_into('<ii4di2d', h, 4164, 7, 5, 1070.0, 1000.0, 2000.0,"
        " 1930.0, 0, 10.0, 14.0)\n"
        "rng = np.random.default_rng(7)\n"
        "cells = rng.integers(-32768, 32767, size=(5, 7, 10), dtype='<i2')\n"
        "with open('" + osName + "', 'wb') as f:\n"
        "    f.write(bytes(h))\n"
        "    cells.tofile(f)\n"
        "for b in range(10):\n"
        "    print(' '.join(str(v) for v in cells[:, :, b].ravel()))\n";
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(osScript, osOut)) << osOut;
    DatasetPtr poDS = OpenLCP(osName);
    ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
    ASSERT_EQ(poDS->GetRasterCount(), 10);
    std::istringstream oIn(osOut);
    for (int b = 1; b <= 10; b++)
    {
        std::vector<double> adfExpected(35);
        for (double &df : adfExpected)
            oIn >> df;
        EXPECT_EQ(ReadBand(poDS.get(), b), adfExpected) << b;
    }
    EXPECT_EQ(GeoTransform(poDS.get()),
              (std::vector<double>{1000, 10, 0, 2000, 0, -14}));
    EXPECT_STREQ(Item(poDS.get(), "LATITUDE"), "38");
}

namespace
{

int Landscape(int nBand, int x, int y)
{
    if (nBand == 4)
        return (x + y) % 3 == 0 ? -9999 : 1 + (x * y) % 4 * 2;  // 1 3 5 7
    return nBand * 100 + x - y;
}

}  // namespace

TEST(RawLCP, CopyWritesTheHeaderAndCells)
{
    ScratchDir oDir;
    DatasetPtr poSrc = MemSource(6, 4, 8, Landscape);
    SetUTM(poSrc.get(), 11);
    const std::string osName = oDir.Path("copy.lcp");
    std::vector<std::string> aosMessages;
    DatasetPtr poDS = Copy(osName, poSrc.get(),
                           {"ASPECT_UNIT=BREVIL_DEGREES", "elevation_unit=feet",
                            "CBD_UNIT=POUND_PER_CUBIC_FOOT",
                            "DESCRIPTION=my landscape"},
                           false, &aosMessages);
    ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
    ASSERT_EQ(poDS->GetRasterCount(), 8);
    for (int b = 1; b <= 8; b++)
    {
        std::vector<double> adfExpected;
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 6; x++)
                adfExpected.push_back(Landscape(b, x, y));
        EXPECT_EQ(ReadBand(poDS.get(), b), adfExpected) << b;
    }
    poDS.reset();

    // The layout, read back field by field.
    const std::string os = ReadFile(osName);
    ASSERT_EQ(os.size(), HEADER + 6 * 4 * 8 * 2);
    EXPECT_EQ(Get<int32_t>(os, 0), 21);
    EXPECT_EQ(Get<int32_t>(os, 4), 20);
    for (size_t nOff : {size_t(12), size_t(4172)})
    {
        EXPECT_EQ(Get<double>(os, nOff), 500180.0);
        EXPECT_EQ(Get<double>(os, nOff + 8), 500000.0);
        EXPECT_EQ(Get<double>(os, nOff + 16), 4100000.0);
        EXPECT_EQ(Get<double>(os, nOff + 24), 4099880.0);
    }
    EXPECT_EQ(Get<int32_t>(os, 4164), 6);
    EXPECT_EQ(Get<int32_t>(os, 4168), 4);
    EXPECT_EQ(Get<int32_t>(os, 4204), 0);  // metres from the SRS
    EXPECT_EQ(Get<double>(os, 4208), 30.0);
    EXPECT_EQ(Get<double>(os, 4216), 30.0);
    const int anUnits[10] = {1, 0, 1, 0, 1, 3, 3, 2, 1, 0};
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(Get<int16_t>(os, 4224 + 2 * i), anUnits[i]) << i;
    EXPECT_EQ(os.substr(6804, 12), "my landscape");
    EXPECT_EQ(os[6804 + 12], '\0');
    // A source without files leaves the name fields empty.
    EXPECT_EQ(os.substr(4244, 2560), std::string(2560, '\0'));

    // Theme blocks: elevation 100 - 3 .. 100 + 5 with 9 classes; fuel
    // models without the -9999 cells; the ground-fuel blocks stay empty.
    EXPECT_EQ(Get<int32_t>(os, ThemeBlock(0)), 97);
    EXPECT_EQ(Get<int32_t>(os, ThemeBlock(0) + 4), 105);
    EXPECT_EQ(Get<int32_t>(os, ThemeBlock(0) + 8), 9);
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(Get<int32_t>(os, ThemeBlock(0) + 12 + 4 * (i + 1)), 97 + i);
    EXPECT_EQ(Get<int32_t>(os, ThemeBlock(0) + 12), 0);
    EXPECT_EQ(Get<int32_t>(os, ThemeBlock(0) + 12 + 40), 0);
    EXPECT_EQ(Get<int32_t>(os, ThemeBlock(3) + 8), 4);
    const int anFuel[5] = {0, 1, 3, 5, 7};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(Get<int32_t>(os, ThemeBlock(3) + 12 + 4 * i), anFuel[i]);
    EXPECT_EQ(Get<int32_t>(os, ThemeBlock(7) + 4), 805);
    EXPECT_EQ(os.substr(ThemeBlock(8), 2 * 412), std::string(2 * 412, '\0'));

    // The coordinate system went to an ESRI ".prj" side file, which the
    // reader picks up again.
    const std::string osPrj = ReadFile(oDir.Path("copy.prj"));
    EXPECT_EQ(osPrj.rfind("PROJCS[", 0), 0u) << osPrj;
    EXPECT_NE(osPrj.find("GEOGCS[\"GCS_WGS_1984\""), std::string::npos);
    EXPECT_NE(osPrj.find("PARAMETER[\"Central_Meridian\",-117.0]"),
              std::string::npos);
    poDS = OpenLCP(osName);
    ASSERT_NE(poDS, nullptr);
    ASSERT_NE(poDS->GetSpatialRef(), nullptr);
    int bNorth = FALSE;
    EXPECT_EQ(poDS->GetSpatialRef()->GetUTMZone(&bNorth), 11);
    // -9999 is no nodata for the statistics: the range takes in the 0
    // placeholder.
    EXPECT_STREQ(Item(poDS->GetRasterBand(4), "FUEL_MODEL_MIN"), "-9999");
    EXPECT_STREQ(Item(poDS->GetRasterBand(4), "FUEL_MODEL_VALUES"),
                 "0,1,3,5,7");
}

TEST(RawLCP, CopyLatitudeFromTheCoordinateSystem)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("pyproj");
    ScratchDir oDir;
    struct Case
    {
        int nZone;
        double dfNorth;
    };
    for (const Case &c : {Case{11, 4100000}, Case{33, 6600000},
                          Case{17, 3000000}})
    {
        SCOPED_TRACE(c.nZone);
        DatasetPtr poSrc = MemSource(4, 3, 5, Landscape);
        SetUTM(poSrc.get(), c.nZone);
        double adfGT[6] = {500000, 30, 0, c.dfNorth, 0, -30};
        poSrc->SetGeoTransform(adfGT);
        const std::string osName = oDir.Path("lat.lcp");
        DatasetPtr poDS = Copy(osName, poSrc.get(), {});
        ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
        poDS.reset();
        std::string osOut;
        ASSERT_TRUE(voxatest::RunPythonScript(
            "from pyproj import Transformer\n"
            "t = Transformer.from_crs(" + std::to_string(32600 + c.nZone) +
                ", 4269, always_xy=True)\n"
                "lon, lat = t.transform(0.0, " +
                std::string(QOXSPrintf("%.3f", c.dfNorth - 45)) +
                ")\n"
                "print(int(lat + 0.5))\n",
            osOut))
            << osOut;
        EXPECT_EQ(Get<int32_t>(ReadFile(osName), 8), std::stoi(osOut));
    }
}

TEST(RawLCP, CopyOptionsAndFailures)
{
    ScratchDir oDir;
    const std::string osName = oDir.Path("opt.lcp");
    DatasetPtr poSrc = MemSource(5, 3, 5, Landscape);
    SetUTM(poSrc.get(), 11);

    struct Case
    {
        std::vector<const char *> apszOptions;
        const char *pszError;  // null: the copy succeeds
    };
    const Case asCases[] = {
        {{"ASPECT_UNIT=DEGREES"}, "Invalid value (DEGREES) for ASPECT_UNIT."},
        {{"ELEVATION_UNIT=yards"}, "Invalid value (yards) for ELEVATION_UNIT."},
        {{"SLOPE_UNIT=GRADS"}, "Invalid value (GRADS) for SLOPE_UNIT."},
        {{"FUEL_MODEL_OPTION=X"}, "Invalid value (X) for FUEL_MODEL_OPTION."},
        {{"CANOPY_COV_UNIT=X"}, "Invalid value (X) for CANOPY_COV_UNIT."},
        // Crown and ground options are not read without those themes.
        {{"CANOPY_HT_UNIT=X", "CBH_UNIT=X", "CBD_UNIT=X", "DUFF_UNIT=X"},
         nullptr},
        {{"LATITUDE=91"}, "Invalid value (91) for LATITUDE."},
        {{"ELEVATION_UNIT=METERSXYZ", "LATITUDE=-90"}, nullptr},
    };
    for (const Case &c : asCases)
    {
        SCOPED_TRACE(c.apszOptions[0]);
        DatasetPtr poDS = Copy(osName, poSrc.get(), c.apszOptions);
        if (c.pszError == nullptr)
        {
            EXPECT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
        }
        else
        {
            EXPECT_EQ(poDS, nullptr);
            EXPECT_STREQ(QOXGetLastErrorMsg(), c.pszError);
        }
    }

    // Unit choices of the crown and ground themes, and the linear unit.
    DatasetPtr poSrc10 = MemSource(5, 3, 10, Landscape);
    SetUTM(poSrc10.get(), 11);
    struct UnitCase
    {
        const char *pszOption;
        size_t nOffset;
        int nCode;  // -1: the copy fails
    };
    const UnitCase asUnits[] = {
        {"CANOPY_HT_UNIT=FOOT_X_10", 4234, 4},
        {"CBH_UNIT=meter", 4236, 1},
        {"CBD_UNIT=KG_PER_CUBIC_METER", 4238, 1},
        {"DUFF_UNIT=TONS_PER_ACRE_X_10", 4240, 2},
        {"DUFF_UNIT=TONS", 4240, -1},
        {"FUEL_MODEL_OPTION=CUSTOM_AND_FILE", 4230, 3},
        {"LINEAR_UNIT=FEET", 4204, 1},
        {"LINEAR_UNIT=KILOMETERS", 4204, 2},
        {"LINEAR_UNIT=furlong", 4204, 0},
    };
    for (const UnitCase &c : asUnits)
    {
        SCOPED_TRACE(c.pszOption);
        DatasetPtr poDS = Copy(osName, poSrc10.get(), {c.pszOption});
        if (c.nCode < 0)
        {
            EXPECT_EQ(poDS, nullptr);
            continue;
        }
        ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
        poDS.reset();
        const std::string os = ReadFile(osName);
        const int nGot = c.nOffset == 4204 ? Get<int32_t>(os, c.nOffset)
                                           : Get<int16_t>(os, c.nOffset);
        EXPECT_EQ(nGot, c.nCode);
        EXPECT_EQ(Get<int16_t>(os, 4242), 1);  // CWD option with ground fuels
    }

    // Six bands are refused; a Byte source copies only when not strict.
    DatasetPtr poSix = MemSource(5, 3, 6, Landscape);
    EXPECT_EQ(Copy(osName, poSix.get(), {"LATITUDE=40"}), nullptr);
    EXPECT_STREQ(QOXGetLastErrorMsg(),
                 "LCP driver doesn't support 6 bands.  Must be 5, 7, 8 or 10 "
                 "bands.");
    EXPECT_EQ(QOXGetLastErrorNo(), QOXE_Unsupported);

    DatasetPtr poByte = MemSource(5, 3, 5, Landscape, VDT_Byte);
    std::vector<std::string> aosMessages;
    DatasetPtr poDS = Copy(osName, poByte.get(),
                           {"LATITUDE=40", "LINEAR_UNIT=METER"}, false,
                           &aosMessages);
    EXPECT_NE(poDS, nullptr);
    EXPECT_TRUE(Contains(aosMessages, "Setting data type to 16-bit integer."));
    poDS.reset();
    EXPECT_EQ(Copy(osName, poByte.get(), {"LATITUDE=40"}, true), nullptr);
    EXPECT_STREQ(QOXGetLastErrorMsg(),
                 "LCP only supports 16-bit signed integer data types.");

    // No coordinate system: the latitude cannot be worked out, and the
    // linear unit falls back to metres (a failure when strict).
    DatasetPtr poNoSRS = MemSource(5, 3, 5, Landscape);
    EXPECT_EQ(Copy(osName, poNoSRS.get(), {}), nullptr);
    EXPECT_STREQ(QOXGetLastErrorMsg(),
                 "Could not calculate latitude from spatial reference and "
                 "LATITUDE was not set.");
    aosMessages.clear();
    poDS = Copy(osName, poNoSRS.get(), {"LATITUDE=12"}, false, &aosMessages);
    ASSERT_NE(poDS, nullptr);
    EXPECT_TRUE(Contains(aosMessages,
                         "Could not parse linear unit from spatial reference "
                         "and LINEAR_UNIT was not set, defaulting to meters."));
    poDS.reset();
    EXPECT_EQ(Get<int32_t>(ReadFile(osName), 8), 12);
    EXPECT_EQ(Copy(osName, poNoSRS.get(), {"LATITUDE=12"}, true), nullptr);
    EXPECT_STREQ(QOXGetLastErrorMsg(),
                 "Could not parse linear unit from spatial reference and "
                 "LINEAR_UNIT was not set.");

    // A coordinate system in feet: strict mode refuses its scale.
    DatasetPtr poFeet = MemSource(5, 3, 5, Landscape);
    {
        ZEKSpatialReference oSRS;
        oSRS.SetWellKnownGeogCS("NAD83");
        oSRS.SetTM(0, -120, 1, 0, 0);
        oSRS.SetLinearUnits("foot", 0.3048);
        poFeet->SetSpatialRef(&oSRS);
    }
    aosMessages.clear();
    poDS = Copy(osName, poFeet.get(), {"LATITUDE=35"}, false, &aosMessages);
    ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
    poDS.reset();
    EXPECT_EQ(Get<int32_t>(ReadFile(osName), 4204), 1);
    EXPECT_TRUE(Contains(aosMessages, "Unit scale is 0.304800 (!=1.0). It is "
                                      "not supported, ignoring."));
    EXPECT_EQ(Copy(osName, poFeet.get(), {"LATITUDE=35"}, true), nullptr);
    EXPECT_STREQ(QOXGetLastErrorMsg(),
                 "Unit scale is 0.304800 (!=1.0). It is not supported.");
}

TEST(RawLCP, CopyStatisticsAndClasses)
{
    ScratchDir oDir;
    const std::string osName = oDir.Path("stats.lcp");
    DatasetPtr poSrc = MemSource(5, 3, 7, Landscape);
    SetUTM(poSrc.get(), 11);

    // No statistics: every block stays zero.
    DatasetPtr poDS = Copy(osName, poSrc.get(),
                           {"CALCULATE_STATS=NO", "CLASSIFY_DATA=NO"});
    ASSERT_NE(poDS, nullptr);
    poDS.reset();
    std::string os = ReadFile(osName);
    EXPECT_EQ(os.substr(44, 4120), std::string(4120, '\0'));

    // Statistics without classes: a count of -1 in the blocks of the bands
    // present; a 7-band file puts its last two bands in the ground blocks.
    poDS = Copy(osName, poSrc.get(), {"CLASSIFY_DATA=NO"});
    ASSERT_NE(poDS, nullptr);
    poDS.reset();
    os = ReadFile(osName);
    for (int iTheme : {0, 1, 2, 3, 4, 8, 9})
    {
        EXPECT_EQ(Get<int32_t>(os, ThemeBlock(iTheme) + 8), -1) << iTheme;
        EXPECT_EQ(os.substr(ThemeBlock(iTheme) + 12, 400),
                  std::string(400, '\0'));
    }
    EXPECT_EQ(Get<int32_t>(os, ThemeBlock(8)), 600 - 2);
    EXPECT_EQ(Get<int32_t>(os, ThemeBlock(9) + 4), 700 + 4);
    EXPECT_EQ(os.substr(ThemeBlock(5), 3 * 412), std::string(3 * 412, '\0'));

    // Classes asked for without statistics: computed anyway, with a warning.
    std::vector<std::string> aosMessages;
    poDS = Copy(osName, poSrc.get(), {"CALCULATE_STATS=NO"}, false,
                &aosMessages);
    ASSERT_NE(poDS, nullptr);
    EXPECT_TRUE(Contains(aosMessages,
                         "Ignoring request to not calculate statistics, "
                         "because CLASSIFY_DATA was set to ON"));
    poDS.reset();
    os = ReadFile(osName);
    EXPECT_EQ(Get<int32_t>(os, ThemeBlock(8) + 8), 7);

    // More than 100 distinct values: not classified.
    struct ClassCase
    {
        int nDistinct;
        int nExtraCells;
        int nExpected;
    };
    for (const ClassCase &c :
         {ClassCase{99, 5, 99}, ClassCase{100, 1, -1}, ClassCase{101, 0, -1},
          ClassCase{100, 0, -1}})
    {
        SCOPED_TRACE(c.nDistinct * 10 + c.nExtraCells);
        const int nCells = c.nDistinct + c.nExtraCells;
        VOXARegister_MEM();
        DatasetPtr poMany(static_cast<VOXADriver *>(VOXAGetDriverByName("MEM"))
                              ->Create("", nCells, 1, 5, VDT_Int16, nullptr));
        std::vector<int16_t> an(nCells);
        for (int i = 0; i < nCells; i++)
            an[i] = static_cast<int16_t>(i < c.nDistinct ? i + 1 : 1);
        for (int b = 1; b <= 5; b++)
            poMany->GetRasterBand(b)->RasterIO(VF_Write, 0, 0, nCells, 1,
                                               an.data(), nCells, 1,
                                               VDT_Int16, 0, 0, nullptr);
        poDS = Copy(osName, poMany.get(), {"LATITUDE=0"});
        ASSERT_NE(poDS, nullptr);
        poDS.reset();
        os = ReadFile(osName);
        EXPECT_EQ(Get<int32_t>(os, ThemeBlock(0) + 8), c.nExpected);
        if (c.nExpected > 0)
        {
            EXPECT_EQ(Get<int32_t>(os, ThemeBlock(0) + 12 + 4 * c.nExpected),
                      c.nExpected);
        }
    }
}

TEST(RawLCP, CopyOfALandscapeKeepsItsSourceName)
{
    MemDir oDir("lcp_recopy");
    const std::string osSrcName = oDir.Path("src.lcp");
    LCPHeader oHdr;
    oHdr.nGround = 21;
    WriteFile(osSrcName, oHdr.Bytes() + oHdr.Cells());
    DatasetPtr poSrc = OpenLCP(osSrcName);
    ASSERT_NE(poSrc, nullptr);
    const std::string osName = oDir.Path("dst.lcp");
    int nCalls = 0;
    auto pfnCount = [](double, const char *, void *pData) -> int
    {
        ++*static_cast<int *>(pData);
        return TRUE;
    };
    QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
    const char *const apszOptions[] = {"LATITUDE=45", nullptr};
    DatasetPtr poDS(LCPDriver()->CreateCopy(osName.c_str(), poSrc.get(), FALSE,
                                            apszOptions, pfnCount, &nCalls));
    ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
    EXPECT_EQ(nCalls, 2 + oHdr.nRows);
    for (int b = 1; b <= 7; b++)
        EXPECT_EQ(ReadBand(poDS.get(), b), ReadBand(poSrc.get(), b)) << b;
    EXPECT_STREQ(Item(poDS->GetRasterBand(1), "ELEVATION_FILE"),
                 osSrcName.c_str());
    EXPECT_STREQ(Item(poDS->GetRasterBand(7), "CWD_FILE"), osSrcName.c_str());
    EXPECT_STREQ(Item(poDS->GetRasterBand(6), "DUFF_FILE"), osSrcName.c_str());
    EXPECT_STREQ(Item(poDS.get(), "DESCRIPTION"), "LCP file created by VOXA.");
    EXPECT_STREQ(Item(poDS.get(), "LATITUDE"), "45");
    poDS.reset();

    // A progress callback that stops ends the copy.
    auto pfnStop = [](double, const char *, void *) -> int { return FALSE; };
    poDS.reset(LCPDriver()->CreateCopy(osName.c_str(), poSrc.get(), FALSE,
                                       apszOptions, pfnStop, nullptr));
    EXPECT_EQ(poDS, nullptr);

    // Driver metadata.
    VOXADriver *poDriver = LCPDriver();
    EXPECT_STREQ(poDriver->GetMetadataItem("DMD_LONGNAME"),
                 "FARSITE v.4 Landscape File (.lcp)");
    EXPECT_STREQ(poDriver->GetMetadataItem("DMD_CREATIONDATATYPES"), "Int16");
    EXPECT_EQ(poDriver->GetMetadataItem("DCAP_CREATE"), nullptr);
    EXPECT_NE(strstr(poDriver->GetMetadataItem("DMD_CREATIONOPTIONLIST"),
                     "<Option name='LINEAR_UNIT' type='string-select' "
                     "default='SET_FROM_SRS'"),
              nullptr);
}
