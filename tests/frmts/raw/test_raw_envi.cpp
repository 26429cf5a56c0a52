// The "ENVI" driver: header grammar and brace lists, map info, projection
// info, coordinate system strings, RPC and GCP keys; the header writer;
// opening, creating and updating datasets with their .sta files; and the
// python3-spectral and pyproj oracles.
#include "raw_test_util.h"

#include "../../../frmts/raw/envidataset.h"
#include "voxa_colortable.h"
#include "zek_spatialref.h"

#include <cmath>
#include <cstring>

using namespace rawtest;
using voxatest::RunPythonScript;

namespace
{

/* A 2 x 2 Byte ENVI pair in a "/vuqmem/" directory; returns the data
 * file's name. */
std::string MakeEnvi(const MemDir &oDir, const std::string &osName,
                     const std::string &osExtraHeader,
                     const std::string &osData = std::string(4, '\0'),
                     const std::string &osSize = "samples = 2\nlines = 2\n"
                                                 "bands = 1\n")
{
    WriteFile(oDir.Path(osName + ".hdr"), "ENVI\n" + osSize + osExtraHeader);
    WriteFile(oDir.Path(osName + ".dat"), osData);
    return oDir.Path(osName + ".dat");
}

std::string ItemList(int nCount, double dfStart)
{
    std::string os("{");
    for (int i = 0; i < nCount; i++)
        os += (i ? ", " : "") + QOXString().Printf("%.10g", dfStart + i);
    return os + "}";
}

}  // namespace

TEST(RawEnvi, SplitBraceList)
{
    struct Case
    {
        const char *pszIn;
        std::vector<std::string> aosOut;
    };
    const Case asCases[] = {
        {"{a, b , c}", {"a", "b", "c"}},
        {"{a, }", {"a", ""}},
        {"{a, b", {"a"}},
        {"no list", {}},
        {"{}", {}},
        {"{  x y  ,z}", {"x y", "z"}},
        {"{a,,b}", {"a", "", "b"}},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszIn);
        QOXStringList aos(ENVISplitBraceList(sCase.pszIn), true);
        ASSERT_EQ(aos.size(), static_cast<int>(sCase.aosOut.size()));
        for (int i = 0; i < aos.size(); i++)
            EXPECT_EQ(aos[i], sCase.aosOut[i]);
    }
}

TEST(RawEnvi, HeaderGrammarAndEnviDomain)
{
    MemDir oDir("envi_grammar");
    const std::string osName = MakeEnvi(
        oDir, "a",
        "description = {first\n second}\n"
        "no equals sign here\n"
        "=value without key\n"
        "my key\t =  v1\n"
        "My Key = v2\n"
        "band names = {one,\n two}\n"
        "map info = {Arbitrary, 1, 1, 0, 0, 1, 1, units=Meters}\n"
        "empty =\n");
    DatasetPtr poDS = OpenWith("ENVI", osName);
    ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
    EXPECT_STREQ(poDS->GetMetadataItem("my_key", "ENVI"), "v2");
    EXPECT_STREQ(poDS->GetMetadataItem("description", "ENVI"),
                 "{first second}");
    /* "units=" makes the map info split into three parts: not copied. */
    EXPECT_EQ(poDS->GetMetadataItem("map_info", "ENVI"), nullptr);
    EXPECT_EQ(poDS->GetMetadataItem("empty", "ENVI"), nullptr);
    EXPECT_STREQ(poDS->GetRasterBand(1)->GetDescription(), "one");
    EXPECT_STREQ(poDS->GetMetadataItem("INTERLEAVE", "IMAGE_STRUCTURE"),
                 "BAND");
    EXPECT_EQ(poDS->GetRasterBand(1)->GetRasterDataType(), VDT_Byte);

    /* A line over 10000 characters ends the header there. */
    const std::string osLong =
        MakeEnvi(oDir, "b", "x = " + std::string(10001, 'x') + "\nbands = 9\n",
                 std::string(4, '\0'), "samples = 2\nlines = 2\nbands = 1\n");
    poDS = OpenWith("ENVI", osLong);
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(poDS->GetRasterCount(), 1);

    /* A braced value beyond 10 MiB refuses the dataset silently. */
    std::string osHuge = "band names = {";
    const std::string osChunk = std::string(9000, 'n') + ",\n";
    while (osHuge.size() < 10 * 1024 * 1024 + 20000)
        osHuge += osChunk;
    const std::string osHugeName = MakeEnvi(oDir, "c", osHuge);
    EXPECT_EQ(OpenWith("ENVI", osHugeName), nullptr);
    EXPECT_EQ(QOXGetLastErrorType(), QE_None);
}

TEST(RawEnvi, MapInfoGeoreferencing)
{
    struct Case
    {
        const char *pszKeys;
        double adfGT[6];
        int nUTMZone;
        const char *pszGeogCS; /* null: not checked */
        const char *pszLinearUnit;
    };
    const Case asCases[] = {
        {"map info = {UTM, 1, 1, 500000, 4000000, 30, 30, 32, North, "
         "WGS-84}\n",
         {500000, 30, 0, 4000000, 0, -30}, 32, "WGS 84", nullptr},
        {"map info = {UTM, 1, 1, 500000, 4000000, 30, 30, 32, North}\n",
         {500000, 30, 0, 4000000, 0, -30}, 32, "NAD27", nullptr},
        {"map info = {UTM, 2, 3, 500000, 4000000, 30, 30, 32, South, "
         "North America 1983, units=Feet}\n",
         {499970, 30, 0, 4000060, 0, -30}, 32, "NAD83", "Foot (International)"},
        {"map info = {Arbitrary, 1, 1, 10, 20, 2, 3, rotation=180}\n",
         {10, 2, 0, 20, 0, 3}, 0, nullptr, nullptr},
        {"map info = {Geographic Lat/Lon, 1, 1, 36000, 18000, 36, 36, "
         "WGS-84, units=Seconds}\n",
         {10, 0.01, 0, 5, 0, -0.01}, 0, "WGS 84", nullptr},
        {"map info = {Geographic Lat/Lon, 1, 1, 10, 20, 1, 1, "
         "Nonsense datum}\n",
         {10, 1, 0, 20, 0, -1}, 0, "WGS 84", nullptr},
        {"map info = {Lambert Conformal Conic, 1, 1, 0, 0, 1, 1}\n"
         "projection info = {4, 6378137.0, 6378137.0, 40, -100, 0, 0, 30, "
         "50, 12}\n",
         {0, 1, 0, 0, 0, -1}, 0, "Ellipse Based", nullptr},
    };
    MemDir oDir("envi_mapinfo");
    int iCase = 0;
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszKeys);
        const std::string osName =
            MakeEnvi(oDir, "m" + std::to_string(iCase++), sCase.pszKeys);
        DatasetPtr poDS = OpenWith("ENVI", osName);
        ASSERT_NE(poDS, nullptr);
        bool bOK = false;
        const auto adf = GeoTransform(poDS.get(), &bOK);
        EXPECT_TRUE(bOK);
        for (int i = 0; i < 6; i++)
            EXPECT_NEAR(adf[i], sCase.adfGT[i], 1e-9) << i;
        const ZEKSpatialReference *poSRS = poDS->GetSpatialRef();
        ASSERT_NE(poSRS, nullptr);
        EXPECT_EQ(poSRS->GetUTMZone(), sCase.nUTMZone);
        if (sCase.pszGeogCS)
        {
            EXPECT_STREQ(poSRS->GetAttrValue("GEOGCS"), sCase.pszGeogCS);
        }
        if (sCase.pszLinearUnit)
        {
            const char *pszUnit = nullptr;
            EXPECT_NEAR(poSRS->GetLinearUnits(&pszUnit), 0.3048, 1e-12);
            EXPECT_STREQ(pszUnit, sCase.pszLinearUnit);
        }
    }

    /* Fewer than 7 items: no geotransform, no spatial reference. */
    const std::string osShort =
        MakeEnvi(oDir, "short", "map info = {UTM, 1, 1, 5, 6, 7}\n");
    DatasetPtr poDS = OpenWith("ENVI", osShort);
    ASSERT_NE(poDS, nullptr);
    bool bOK = true;
    GeoTransform(poDS.get(), &bOK);
    EXPECT_FALSE(bOK);
    EXPECT_EQ(poDS->GetSpatialRef(), nullptr);
}

TEST(RawEnvi, StatePlaneCoordinateStringAndEllipse)
{
    MemDir oDir("envi_sp");
    /* An ESRI zone number is taken to the USGS one (3276 -> 401). */
    const std::string osSP = MakeEnvi(
        oDir, "sp",
        "map info = {State Plane (NAD 83), 1, 1, 0, 0, 1, 1, 3276}\n");
    DatasetPtr poDS = OpenWith("ENVI", osSP);
    ASSERT_NE(poDS, nullptr);
    ZEKSpatialReference oZone401;
    QOXPushFinderLocation(VOXA_TEST_DATA_DIR);
    ASSERT_EQ(oZone401.SetStatePlane(401, TRUE), ZEKERR_NONE);
    QOXPopFinderLocation();
    ASSERT_NE(poDS->GetSpatialRef(), nullptr);
    EXPECT_TRUE(poDS->GetSpatialRef()->IsSame(&oZone401));

    /* The coordinate system string wins over the map info name, and the
     * units item still applies. */
    const std::string osCS = MakeEnvi(
        oDir, "cs",
        "map info = {UTM, 1, 1, 0, 0, 1, 1, 10, North, WGS-84, units=Feet}\n"
        "coordinate system string = {GEOGCS[\"GCS_WGS_1984\",DATUM["
        "\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,298.257223563]],"
        "PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]}\n");
    poDS = OpenWith("ENVI", osCS);
    ASSERT_NE(poDS, nullptr);
    ASSERT_NE(poDS->GetSpatialRef(), nullptr);
    EXPECT_TRUE(poDS->GetSpatialRef()->IsGeographic());

    /* A numeric datum item: the ellipse comes from the axes. */
    const std::string osEll = MakeEnvi(
        oDir, "ell",
        "map info = {Transverse Mercator, 1, 1, 0, 0, 1, 1}\n"
        "projection info = {3, 6378000, 6378000, 0, 9, 500000, 0, 0.9996, "
        "12, Transverse Mercator}\n");
    poDS = OpenWith("ENVI", osEll);
    ASSERT_NE(poDS, nullptr);
    const ZEKSpatialReference *poSRS = poDS->GetSpatialRef();
    ASSERT_NE(poSRS, nullptr);
    EXPECT_STREQ(poSRS->GetAttrValue("DATUM"), "Ellipse Based");
    EXPECT_DOUBLE_EQ(poSRS->GetSemiMajor(), 6378000);
    EXPECT_DOUBLE_EQ(poSRS->GetSemiMinor(), 6378000);
    EXPECT_DOUBLE_EQ(poSRS->GetNormProjParm("scale_factor"), 0.9996);
    EXPECT_DOUBLE_EQ(poSRS->GetNormProjParm("central_meridian"), 9);
}

TEST(RawEnvi, RpcAndGeoPoints)
{
    MemDir oDir("envi_rpc");
    std::string osRpc = ItemList(90, 1) + "";
    osRpc.pop_back();
    osRpc += ", 3, 4, 5}";
    const std::string osName = MakeEnvi(oDir, "r", "rpc info = " + osRpc + "\n");
    DatasetPtr poDS = OpenWith("ENVI", osName);
    ASSERT_NE(poDS, nullptr);
    EXPECT_STREQ(poDS->GetMetadataItem("LINE_OFF", "RPC"), "1");
    EXPECT_STREQ(poDS->GetMetadataItem("HEIGHT_SCALE", "RPC"), "10");
    EXPECT_STREQ(poDS->GetMetadataItem("MIN_LONG", "RPC"), "-5");
    EXPECT_STREQ(poDS->GetMetadataItem("MAX_LAT", "RPC"), "11");
    const std::string osNum(poDS->GetMetadataItem("LINE_NUM_COEFF", "RPC"));
    EXPECT_EQ(osNum.substr(0, 6), "11 12 ");
    EXPECT_EQ(osNum.back(), ' ');
    EXPECT_STREQ(poDS->GetMetadataItem("ENVI_RPC_EMULATION", "RPC"), "5");
    EXPECT_STREQ(poDS->GetMetadataItem("ICHIP_FI_ROW_11"), "3.5");
    EXPECT_STREQ(poDS->GetMetadataItem("ICHIP_FI_COL_22"), "5.5");
    EXPECT_STREQ(poDS->GetMetadataItem("ICHIP_OP_ROW_21"), "1.5");

    const std::string osGeo8 = MakeEnvi(
        oDir, "g8", "geo points = {1, 1, 45.5, 7.5, 2.5, 3, 46, 8}\n");
    poDS = OpenWith("ENVI", osGeo8);
    ASSERT_NE(poDS, nullptr);
    ASSERT_EQ(poDS->GetGCPCount(), 2);
    EXPECT_EQ(poDS->GetGCPs()[1].dfGCPPixel, 1.5);
    EXPECT_EQ(poDS->GetGCPs()[1].dfGCPLine, 2.0);
    EXPECT_EQ(poDS->GetGCPs()[1].dfGCPY, 46.0);
    EXPECT_EQ(poDS->GetGCPs()[1].dfGCPX, 8.0);

    const std::string osGeo7 =
        MakeEnvi(oDir, "g7", "geo points = {1, 1, 45.5, 7.5, 2.5, 3, 46}\n");
    poDS = OpenWith("ENVI", osGeo7);
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(poDS->GetGCPCount(), 0);
}

TEST(RawEnvi, OpenFindsHeadersAndRefusesBadOnes)
{
    MemDir oDir("envi_open");
    WriteFile(oDir.Path("image.bin"), std::string(4, '\x01'));
    WriteFile(oDir.Path("image.bin.hdr"),
              "ENVI\nsamples = 2\nlines = 2\nbands = 1\ndescription = {x}\n");
    WriteFile(oDir.Path("image.hdr"),
              "ENVI\nsamples = 1\nlines = 1\nbands = 1\n");
    DatasetPtr poDS = OpenWith("ENVI", oDir.Path("image.bin"));
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(poDS->GetRasterXSize(), 2);
    char **papszFiles = poDS->GetFileList();
    ASSERT_EQ(QSLCount(papszFiles), 2);
    EXPECT_EQ(std::string(papszFiles[1]), oDir.Path("image.bin.hdr"));
    QSLDestroy(papszFiles);
    poDS.reset();

    EXPECT_EQ(OpenWith("ENVI", oDir.Path("image.hdr")), nullptr);
    EXPECT_NE(std::string(QOXGetLastErrorMsg())
                  .find("The selected file is an ENVI header file"),
              std::string::npos);

    /* The data file's extension stands for a missing interleave. */
    WriteFile(oDir.Path("x.bil"), std::string(8, '\0'));
    WriteFile(oDir.Path("x.hdr"), "ENVI\nsamples = 2\nlines = 2\nbands = 2\n");
    poDS = OpenWith("ENVI", oDir.Path("x.bil"));
    ASSERT_NE(poDS, nullptr);
    EXPECT_STREQ(poDS->GetMetadataItem("INTERLEAVE", "IMAGE_STRUCTURE"),
                 "LINE");

    /* Header offset 512, BIL, Int16, 10 wide: band 2 starts at 532. */
    std::string osData(512 + 10 * 2 * 2 * 1, '\0');
    osData[532] = 0x34;
    osData[533] = 0x12;
    WriteFile(oDir.Path("o.img"), osData);
    WriteFile(oDir.Path("o.hdr"), "ENVI\nsamples = 10\nlines = 1\nbands = 2\n"
                                  "header offset = 512\ndata type = 2\n"
                                  "interleave = bil\n");
    poDS = OpenWith("ENVI", oDir.Path("o.img"));
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(ReadBand(poDS.get(), 2)[0], 0x1234);
    VOXADataset::RawBinaryLayout sLayout;
    ASSERT_TRUE(poDS->GetRawBinaryLayout(sLayout));
    EXPECT_EQ(sLayout.nImageOffset, 512);
    EXPECT_EQ(sLayout.osRawFilename, oDir.Path("o.img"));

    struct Case
    {
        const char *pszHeader;
        const char *pszMessagePart; /* null: silent */
    };
    const Case asCases[] = {
        {"ENVX\nsamples = 2\nlines = 2\nbands = 1\n", nullptr},
        {"ENVI\nsamples = 2\nbands = 1\n", "one or more of the samples"},
        {"ENVI\nsamples = 2\nlines = 2\nbands = 0\n", "one or more"},
        {"ENVI\nsamples = 2\nlines = 2\nbands = 1\ndata type = 14\n",
         "does not have a value for the data_type"},
        {"ENVI\nsamples = 2\nlines = 2\nbands = 1\nfile type = ENVI Spectral "
         "Library\n",
         "VOXA does not support 'ENVI Spectral Library' type files."},
        {"ENVI\nsamples = 2147483647\nlines = 1\nbands = 3\ndata type = 5\n"
         "interleave = bip\n",
         "Int overflow occurred."},
        {"ENVI\nsamples = 100000\nlines = 100000\nbands = 1000\n",
         "Image file is too small"},
        {"ENVI\nsamples = 99999999999999\nlines = 2\nbands = 1\n",
         "Image file is too small"},
        {"ENVI\nsamples = 2\nlines = 2\nbands = 1\nheader offset = -8\n",
         "Too big largest offset"},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszHeader);
        WriteFile(oDir.Path("bad.dat"), std::string(4, '\0'));
        WriteFile(oDir.Path("bad.hdr"), sCase.pszHeader);
        EXPECT_EQ(OpenWith("ENVI", oDir.Path("bad.dat")), nullptr);
        if (sCase.pszMessagePart)
        {
            EXPECT_NE(std::string(QOXGetLastErrorMsg())
                          .find(sCase.pszMessagePart),
                      std::string::npos)
                << QOXGetLastErrorMsg();
        }
        else
        {
            EXPECT_EQ(QOXGetLastErrorType(), QE_None);
        }
    }
}

TEST(RawEnvi, BandNamesWavelengthsClassesAndStatistics)
{
    MemDir oDir("envi_bands");
    const std::string osName = MakeEnvi(
        oDir, "a",
        "band names = {red, green, blue}\nwavelength = {650, 550, 450}\n"
        "wavelength units = Nanometers\nclass names = {none, water}\n"
        "class lookup = {0, 0, 0, 0, 0, 255, 9}\n"
        "data ignore value = -1.5\n",
        std::string(12, '\0'), "samples = 2\nlines = 2\nbands = 3\n");

    /* A 64-bit .sta with five bands for three: three are read. */
    std::string osSta(40, '\0');
    memcpy(&osSta[0], "XXXX", 4);
    osSta[15] = 5;
    auto AppendBE32 = [&osSta](uint32_t n)
    {
        for (int i = 3; i >= 0; i--)
            osSta += static_cast<char>((n >> (8 * i)) & 0xff);
    };
    /* C = 3 after clamping: L at 40 + 4 * 4; values at 40 + 8 * 4 + 3 + L. */
    osSta.resize(40 + 16, '\0');
    AppendBE32(1);
    osSta.resize(40 + 32 + 3 + 1, '\0');
    auto AppendDouble = [&osSta](double df)
    {
        uint64_t n;
        memcpy(&n, &df, 8);
        for (int i = 7; i >= 0; i--)
            osSta += static_cast<char>((n >> (8 * i)) & 0xff);
    };
    const double adfStats[12] = {1, 2, 3, 11, 12, 3, 6, 7, 3, 0.5, 0.5, 0.5};
    for (double df : adfStats)
        AppendDouble(df);
    WriteFile(oDir.Path("a.sta"), osSta);

    DatasetPtr poDS = OpenWith("ENVI", osName);
    ASSERT_NE(poDS, nullptr);
    EXPECT_STREQ(poDS->GetRasterBand(2)->GetDescription(),
                 "green (550 Nanometers)");
    EXPECT_STREQ(poDS->GetMetadataItem("Band_3"), "blue (450 Nanometers)");
    EXPECT_STREQ(poDS->GetMetadataItem("wavelength_units"), "Nanometers");
    EXPECT_STREQ(poDS->GetRasterBand(1)->GetMetadataItem("wavelength"), "650");
    char **papszCats = poDS->GetRasterBand(1)->GetCategoryNames();
    ASSERT_EQ(QSLCount(papszCats), 2);
    EXPECT_STREQ(papszCats[1], "water");
    VOXAColorTable *poCT = poDS->GetRasterBand(1)->GetColorTable();
    ASSERT_NE(poCT, nullptr);
    EXPECT_EQ(poCT->GetColorEntryCount(), 2);
    EXPECT_EQ(poCT->GetColorEntry(1)->component3, 255);
    EXPECT_EQ(poDS->GetRasterBand(3)->GetNoDataValue(), -1.5);

    double dfMin = 0, dfMax = 0, dfMean = 0, dfStd = 0;
    EXPECT_EQ(poDS->GetRasterBand(1)->GetStatistics(FALSE, FALSE, &dfMin,
                                                    &dfMax, &dfMean, &dfStd),
              QE_None);
    EXPECT_EQ(dfMin, 1.0);
    EXPECT_EQ(dfMax, 11.0);
    EXPECT_EQ(dfMean, 6.0);
    EXPECT_EQ(dfStd, 0.5);
    /* Band 3 has minimum == maximum: skipped in the 64-bit form. */
    EXPECT_EQ(poDS->GetRasterBand(3)->GetStatistics(FALSE, FALSE, &dfMin,
                                                    &dfMax, &dfMean, &dfStd),
              QE_Warning);
    char **papszFiles = poDS->GetFileList();
    EXPECT_EQ(QSLCount(papszFiles), 3);
    QSLDestroy(papszFiles);
}

TEST(RawEnvi, CreateExtendsOnCloseAndRewritesOnlyWhenDirty)
{
    MemDir oDir("envi_create");
    VOXADriver *poDriver = Driver("ENVI");
    ASSERT_NE(poDriver, nullptr);
    const std::string osName = oDir.Path("c.raw");
    {
        DatasetPtr poDS(poDriver->Create(osName.c_str(), 100, 50, 3, VDT_Byte,
                                         nullptr));
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(FileSize(osName), 2u);
    }
    EXPECT_EQ(FileSize(osName), 15000u);
    EXPECT_NE(ReadFile(oDir.Path("c.hdr")).find("byte order = 0\n"),
              std::string::npos);
    EXPECT_NE(ReadFile(oDir.Path("c.hdr")).find("interleave = bsq\n"),
              std::string::npos);

    /* A colour table alone does not rewrite the header. */
    const std::string osBefore = ReadFile(oDir.Path("c.hdr"));
    {
        DatasetPtr poDS = OpenWith("ENVI", osName, true);
        ASSERT_NE(poDS, nullptr);
        VOXAColorTable oCT;
        const VOXAColorEntry sEntry = {1, 2, 3, 255};
        oCT.SetColorEntry(0, &sEntry);
        poDS->GetRasterBand(1)->SetColorTable(&oCT);
    }
    EXPECT_EQ(ReadFile(oDir.Path("c.hdr")), osBefore);

    /* A nodata value does, with the "data ignore value" line. */
    {
        DatasetPtr poDS = OpenWith("ENVI", osName, true);
        ASSERT_NE(poDS, nullptr);
        poDS->GetRasterBand(1)->SetNoDataValue(7);
    }
    const std::string osAfter = ReadFile(oDir.Path("c.hdr"));
    EXPECT_NE(osAfter.find("data ignore value = 7\n"), std::string::npos);
    EXPECT_NE(osAfter.find("band names = {\nBand 1,\nBand 2,\nBand 3}\n"),
              std::string::npos)
        << osAfter;

    const char *const apszOptions[] = {"SUFFIX=ADD", "INTERLEAVE=BIP",
                                       nullptr};
    {
        DatasetPtr poDS(poDriver->Create(oDir.Path("d.raw").c_str(), 2, 2, 2,
                                         VDT_Int16, apszOptions));
        ASSERT_NE(poDS, nullptr);
    }
    EXPECT_NE(ReadFile(oDir.Path("d.raw.hdr")).find("interleave = bip\n"),
              std::string::npos);

    QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
    EXPECT_EQ(poDriver->Create(oDir.Path("e.raw").c_str(), 2, 2, 1,
                               VDT_CInt16, nullptr),
              nullptr);
    EXPECT_STREQ(QOXGetLastErrorMsg(),
                 "Attempt to create ENVI .hdr labelled dataset with an illegal "
                 "data type (CInt16).");
}

TEST(RawEnvi, WriterGeoreferencingBlocks)
{
    MemDir oDir("envi_writer");
    VOXADriver *poDriver = Driver("ENVI");
    struct Case
    {
        const char *pszName;
        const char *pszSRS; /* user input for SetFromUserInput-like WKT */
        double adfGT[6];
        const char *pszExpectedMapInfo;
        const char *pszExpectedProjInfo; /* null: none expected */
        bool bWarning;
    };
    const Case asCases[] = {
        {"geog", "EPSG:4326", {0, 1, 0, 0, 0, 1},
         "map info = {Geographic Lat/Lon, 1, 1, 0, 0, 1, 1,WGS-84, "
         "rotation=180}\n",
         nullptr, false},
        {"utm", "EPSG:32632", {500000, 30, 0, 4000000, 0, -30},
         "map info = {UTM, 1, 1, 500000, 4000000, 30, 30, 32, North,WGS-84}\n",
         nullptr, false},
        {"rot", "EPSG:32632",
         {0, 0.8660254037844387, 0.49999999999999994, 0,
          0.49999999999999994, -0.8660254037844387},
         "map info = {UTM, 1, 1, 0, 0, 1, 1, 32, North,WGS-84, rotation=30}\n",
         nullptr, false},
        {"shear", "EPSG:32632", {0, 1, 0.5, 0, 0, -1},
         "map info = {UTM, 1, 1, 0, 0, 1.11803398874989, 1, 32, North,WGS-84, "
         "rotation=13.2825255", nullptr, true},
        {"feet", "EPSG:2227", {0, 1, 0, 0, 0, -1},
         ", units=Feet}\n", "projection info = {4, ", false},
        {"local", "", {5, 1, 0, 6, 0, -1},
         "map info = {Arbitrary, 1, 1, 5, 6, 1, 1, 0, North}\n", nullptr,
         false},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszName);
        const std::string osName = oDir.Path(std::string(sCase.pszName) + ".raw");
        {
            DatasetPtr poDS(poDriver->Create(osName.c_str(), 2, 2, 1, VDT_Byte,
                                             nullptr));
            ASSERT_NE(poDS, nullptr);
            ZEKSpatialReference oSRS;
            if (sCase.pszSRS[0])
            {
                QOXPushFinderLocation(VOXA_TEST_DATA_DIR);
                ASSERT_EQ(oSRS.importFromEPSG(atoi(sCase.pszSRS + 5)),
                          ZEKERR_NONE);
                QOXPopFinderLocation();
                poDS->SetSpatialRef(&oSRS);
            }
            double adfGT[6];
            memcpy(adfGT, sCase.adfGT, sizeof(adfGT));
            poDS->SetGeoTransform(adfGT);
            QOXErrorReset();
            QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
            poDS->FlushCache(false);
            EXPECT_EQ(QOXGetLastErrorType() == QE_Warning, sCase.bWarning);
        }
        const std::string osHdr = ReadFile(oDir.Path(std::string(sCase.pszName) +
                                                     ".hdr"));
        EXPECT_NE(osHdr.find(sCase.pszExpectedMapInfo), std::string::npos)
            << osHdr;
        if (sCase.pszExpectedProjInfo)
        {
            EXPECT_NE(osHdr.find(sCase.pszExpectedProjInfo), std::string::npos)
                << osHdr;
        }
        EXPECT_EQ(osHdr.find("coordinate system string") != std::string::npos,
                  sCase.pszSRS[0] != '\0');

        /* Read back: the same geotransform. */
        DatasetPtr poDS = OpenWith("ENVI", osName);
        ASSERT_NE(poDS, nullptr);
        const auto adf = GeoTransform(poDS.get());
        if (!sCase.bWarning)
        {
            for (int i = 0; i < 6; i++)
                EXPECT_NEAR(adf[i], sCase.adfGT[i], 1e-9) << i;
        }
    }
}

TEST(RawEnvi, WriterClassesGcpsAndProjectionDefaults)
{
    MemDir oDir("envi_writer2");
    VOXADriver *poDriver = Driver("ENVI");
    {
        DatasetPtr poDS(poDriver->Create(oDir.Path("k.raw").c_str(), 2, 2, 1,
                                         VDT_Byte, nullptr));
        ASSERT_NE(poDS, nullptr);
        const char *const apszNames[] = {"a", "b", "c", "d", "e", "f", nullptr};
        poDS->GetRasterBand(1)->SetCategoryNames(
            const_cast<char **>(apszNames));
        VOXAColorTable oCT;
        for (int i = 0; i < 3; i++)
        {
            const VOXAColorEntry sEntry = {static_cast<short>(i), 10, 20, 255};
            oCT.SetColorEntry(i, &sEntry);
        }
        poDS->GetRasterBand(1)->SetColorTable(&oCT);

        std::vector<VOXA_GCP> asGCPs(5);
        VOXAInitGCPs(5, asGCPs.data());
        for (int i = 0; i < 5; i++)
        {
            asGCPs[i].dfGCPPixel = i;
            asGCPs[i].dfGCPLine = 2 * i;
            asGCPs[i].dfGCPX = 7.25 + i;
            asGCPs[i].dfGCPY = 45.5;
        }
        ZEKSpatialReference oWGS84;
        oWGS84.SetWellKnownGeogCS("WGS84");
        poDS->SetGCPs(5, asGCPs.data(), &oWGS84);
        VOXADeinitGCPs(5, asGCPs.data());
    }
    const std::string osHdr = ReadFile(oDir.Path("k.hdr"));
    EXPECT_NE(osHdr.find("file type = ENVI Classification\n"),
              std::string::npos);
    EXPECT_NE(osHdr.find("classes = 6\n"
                         "class lookup = {\n0, 10, 20, 1, 10, 20, 2, 10, 20}\n"
                         "class names = {\na, b, c, d, e,\n f}\n"),
              std::string::npos)
        << osHdr;
    EXPECT_NE(osHdr.find("geo points = {\n 1.0000, 1.0000, 45.50000000, "
                         "7.25000000,\n 2.0000, 3.0000,"),
              std::string::npos)
        << osHdr;
    EXPECT_EQ(osHdr.find("5.0000, 9.0000"), std::string::npos);
    EXPECT_EQ(osHdr.find("map info"), std::string::npos);

    /* Transverse Mercator without a scale factor writes scale 1. */
    {
        DatasetPtr poDS(poDriver->Create(oDir.Path("tm.raw").c_str(), 2, 2, 1,
                                         VDT_Byte, nullptr));
        ASSERT_NE(poDS, nullptr);
        ZEKSpatialReference oSRS;
        oSRS.SetProjCS("custom");
        oSRS.SetWellKnownGeogCS("WGS84");
        oSRS.SetTM(10, 20, 1.0, 500, 600);
        poDS->SetSpatialRef(&oSRS);
        double adfGT[6] = {0, 1, 0, 0, 0, -1};
        poDS->SetGeoTransform(adfGT);
    }
    const std::string osTM = ReadFile(oDir.Path("tm.hdr"));
    EXPECT_NE(osTM.find("projection info = {3, 6378137, 6356752.314245179, 10, "
                        "20, 500, 600, 1,WGS-84, Transverse Mercator}\n"),
              std::string::npos)
        << osTM;
    DatasetPtr poDS = OpenWith("ENVI", oDir.Path("tm.raw"));
    ASSERT_NE(poDS, nullptr);
    ASSERT_NE(poDS->GetSpatialRef(), nullptr);
    EXPECT_DOUBLE_EQ(poDS->GetSpatialRef()->GetNormProjParm("false_easting"),
                     500);
}

/* python3-spectral writes every data type, interleaving and byte order,
 * with map info and band names; the driver must read the same pixels,
 * geotransform and metadata. */
TEST(RawEnvi, ReadsFilesWrittenBySpectral)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy spectral");
    ScratchDir oDir;
    const std::string osScript = R"PY(
import numpy as np, spectral.io.envi as envi
rng = np.random.default_rng(3)
R, C, B = 4, 5, 3
for dt in ('u1', 'i2', 'i4', 'f4', 'f8', 'c8', 'c16', 'u2', 'u4'):
    for interleave in ('bsq', 'bil', 'bip'):
        for bo in (0, 1):
            if np.dtype(dt).kind == 'c':
                a = (rng.normal(0, 100, (R, C, B)) + 1j * rng.normal(0, 100, (R, C, B))).astype(dt)
            elif np.dtype(dt).kind == 'f':
                a = rng.normal(0, 100, (R, C, B)).astype(dt)
            else:
                info = np.iinfo(dt)
                a = rng.integers(info.min, info.max, (R, C, B), endpoint=True).astype(dt)
            name = '%s/%s_%s_%d' % (DIR, dt, interleave, bo)
            md = {'map info': ['UTM', 1, 1, 400000.0, 5000000.0, 15.0, 15.0, 31, 'North', 'WGS-84'],
                  'band names': ['b one', 'b two', 'b three'],
                  'my custom key': 'hello'}
            envi.save_image(name + '.hdr', a, dtype=dt, interleave=interleave,
                            byteorder=bo, metadata=md, ext='.img', force=True)
            if np.dtype(dt).kind == 'c':
                exp = np.stack([a.real, a.imag], axis=-1).astype('<f8')
            else:
                exp = a.astype('<f8')
            np.ascontiguousarray(exp.transpose(2, 0, 1, *range(3, exp.ndim))).tofile(name + '.expected')
            print(name)
)PY";
    std::string osOut;
    ASSERT_TRUE(
        RunPythonScript("DIR = '" + oDir.Dir() + "'\n" + osScript, osOut))
        << osOut;
    QOXStringList aosNames(QSLTokenizeString2(osOut.c_str(), "\n", 0), true);
    ASSERT_EQ(aosNames.size(), 9 * 3 * 2);
    for (int i = 0; i < aosNames.size(); i++)
    {
        const std::string osName = aosNames[i];
        SCOPED_TRACE(osName);
        DatasetPtr poDS = OpenWith("ENVI", osName + ".img");
        ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
        ASSERT_EQ(poDS->GetRasterCount(), 3);
        const bool bComplex = VOXADataTypeIsComplex(
            poDS->GetRasterBand(1)->GetRasterDataType());
        const std::string osExpected = ReadFile(osName + ".expected");
        const size_t nValues = 20 * (bComplex ? 2 : 1);
        ASSERT_EQ(osExpected.size(), 3 * nValues * 8);
        for (int b = 0; b < 3; b++)
        {
            std::vector<double> adf(nValues);
            ASSERT_EQ(poDS->GetRasterBand(b + 1)->RasterIO(
                          VF_Read, 0, 0, 5, 4, adf.data(), 5, 4,
                          bComplex ? VDT_CFloat64 : VDT_Float64, 0, 0, nullptr),
                      QE_None);
            EXPECT_EQ(memcmp(adf.data(), osExpected.data() + b * nValues * 8,
                             nValues * 8),
                      0)
                << "band " << b + 1;
        }
        EXPECT_EQ(GeoTransform(poDS.get()),
                  (std::vector<double>{400000, 15, 0, 5000000, 0, -15}));
        ASSERT_NE(poDS->GetSpatialRef(), nullptr);
        EXPECT_EQ(poDS->GetSpatialRef()->GetUTMZone(), 31);
        EXPECT_STREQ(poDS->GetRasterBand(2)->GetDescription(), "b two");
        EXPECT_STREQ(poDS->GetMetadataItem("my_custom_key", "ENVI"), "hello");
    }
}

/* Rasters the driver creates open in spectral with the same pixels and
 * header keys. */
TEST(RawEnvi, CreatedFilesOpenInSpectral)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy spectral");
    ScratchDir oDir;
    VOXADriver *poDriver = Driver("ENVI");
    const VOXADataType aeTypes[] = {VDT_Byte,    VDT_Int16,   VDT_UInt16,
                                    VDT_Int32,   VDT_UInt32,  VDT_Float32,
                                    VDT_Float64, VDT_CFloat32, VDT_CFloat64};
    std::string osChecks;
    for (VOXADataType eType : aeTypes)
        for (const char *pszInterleave : {"BSQ", "BIL", "BIP"})
        {
            const std::string osName =
                oDir.Path(std::string(VOXAGetDataTypeName(eType)) + "_" +
                          pszInterleave + ".img");
            const std::string osOpt = std::string("INTERLEAVE=") + pszInterleave;
            const char *const apszOptions[] = {osOpt.c_str(), nullptr};
            {
                DatasetPtr poDS(poDriver->Create(osName.c_str(), 5, 4, 2, eType,
                                                 apszOptions));
                ASSERT_NE(poDS, nullptr);
                for (int b = 1; b <= 2; b++)
                {
                    std::vector<double> adf(40);
                    for (int i = 0; i < 40; i++)
                        adf[i] = b * 50 + i;
                    ASSERT_EQ(poDS->GetRasterBand(b)->RasterIO(
                                  VF_Write, 0, 0, 5, 4, adf.data(), 5, 4,
                                  VDT_CFloat64, 0, 0, nullptr),
                              QE_None);
                    poDS->GetRasterBand(b)->SetDescription(
                        QOXString().Printf("name %d", b).c_str());
                }
                double adfGT[6] = {10, 2, 0, 20, 0, -2};
                poDS->SetGeoTransform(adfGT);
            }
            osChecks += "check('" + osName + "', " +
                        (VOXADataTypeIsComplex(eType) ? "True" : "False") +
                        ")\n";
        }
    const std::string osScript = R"PY(
import numpy as np, spectral.io.envi as envi
def check(name, cplx):
    img = envi.open(name[:-4] + '.hdr', name)
    a = np.asarray(img.open_memmap())
    assert a.shape == (4, 5, 2), a.shape
    for b in range(2):
        exp = (b + 1) * 50 + np.arange(20).reshape(4, 5) * 2.0
        got = np.asarray(a)[:, :, b]
        if cplx:
            exp = exp + 1j * (exp + 1)
        else:
            pass
        if not cplx:
            exp = (b + 1) * 50 + np.arange(0, 40, 2).reshape(4, 5)
        assert np.allclose(got, exp), (name, b, got, exp)
    md = img.metadata
    assert md['band names'] == ['name 1', 'name 2'], md['band names']
    assert md['map info'][:7] == ['Arbitrary', '1', '1', '10', '20', '2', '2'], md['map info']
    assert md['byte order'] == '0'
)PY";
    std::string osOut;
    EXPECT_TRUE(RunPythonScript(osScript + osChecks + "print('ok')\n", osOut))
        << osOut;
}

/* "map info", "projection info" and "coordinate system string" give CRSs
 * that PROJ calls equivalent to the intended ones, and the writer gives
 * them back. */
TEST(RawEnvi, CrsEquivalentUnderPyproj)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("pyproj");
    MemDir oDir("envi_pyproj");
    struct Case
    {
        const char *pszKeys;
        const char *pszExpected; /* pyproj CRS input */
    };
    const Case asCases[] = {
        {"map info = {UTM, 1, 1, 0, 0, 1, 1, 33, South, WGS-84}\n",
         "EPSG:32733"},
        {"map info = {UTM, 1, 1, 0, 0, 1, 1, 17, North, North America "
         "1983}\n",
         "EPSG:26917"},
        {"map info = {State Plane (NAD 83), 1, 1, 0, 0, 1, 1, 3276}\n",
         "EPSG:26941"},
        {"map info = {Geographic Lat/Lon, 1, 1, 0, 0, 1, 1, WGS-84}\n",
         "EPSG:4326"},
        {"map info = {Lambert Conformal Conic, 1, 1, 0, 0, 1, 1, WGS-84}\n"
         "projection info = {4, 6378137.0, 6356752.314245179, 40, -100, 10, "
         "20, 30, 50, WGS-84, Lambert Conformal Conic}\n",
         "+proj=lcc +lat_0=40 +lon_0=-100 +lat_1=30 +lat_2=50 +x_0=10 "
         "+y_0=20 +datum=WGS84 +units=m"},
        {"map info = {Custom, 1, 1, 0, 0, 1, 1}\n"
         "coordinate system string = {PROJCS[\"WGS_1984_Albers\","
         "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID["
         "\"WGS_1984\",6378137.0,298.257223563]],PRIMEM[\"Greenwich\",0.0],"
         "UNIT[\"Degree\",0.0174532925199433]],PROJECTION[\"Albers\"],"
         "PARAMETER[\"False_Easting\",0.0],PARAMETER[\"False_Northing\",0.0],"
         "PARAMETER[\"Central_Meridian\",-96.0],PARAMETER["
         "\"Standard_Parallel_1\",29.5],PARAMETER[\"Standard_Parallel_2\","
         "45.5],PARAMETER[\"Latitude_Of_Origin\",23.0],UNIT[\"Meter\",1.0]]}"
         "\n",
         "+proj=aea +lat_0=23 +lon_0=-96 +lat_1=29.5 +lat_2=45.5 +x_0=0 "
         "+y_0=0 +datum=WGS84 +units=m"},
    };
    VOXADriver *poDriver = Driver("ENVI");
    std::string osScript = "import pyproj\nbad = []\n"
                           "def eq(wkt, exp, tag):\n"
                           "    a = pyproj.CRS.from_wkt(wkt)\n"
                           "    b = pyproj.CRS.from_user_input(exp)\n"
                           "    if not a.equals(b, ignore_axis_order=True):\n"
                           "        bad.append((tag, a.to_proj4(), b.to_proj4()))\n";
    int iCase = 0;
    for (const Case &sCase : asCases)
    {
        const std::string osTag = std::to_string(iCase++);
        const std::string osName = MakeEnvi(oDir, "p" + osTag, sCase.pszKeys);
        DatasetPtr poDS = OpenWith("ENVI", osName);
        ASSERT_NE(poDS, nullptr);
        const ZEKSpatialReference *poSRS = poDS->GetSpatialRef();
        ASSERT_NE(poSRS, nullptr) << sCase.pszKeys;
        char *pszWKT = nullptr;
        poSRS->exportToWkt(&pszWKT);
        osScript += "eq(r'''" + std::string(pszWKT) + "''', '" +
                    sCase.pszExpected + "', 'read " + osTag + "')\n";
        QOXFree(pszWKT);

        /* Written back by the writer and read again. */
        const std::string osCopy = oDir.Path("w" + osTag + ".raw");
        {
            DatasetPtr poOut(poDriver->Create(osCopy.c_str(), 2, 2, 1,
                                              VDT_Byte, nullptr));
            ASSERT_NE(poOut, nullptr);
            poOut->SetSpatialRef(poSRS);
            double adfGT[6] = {0, 1, 0, 0, 0, -1};
            poOut->SetGeoTransform(adfGT);
        }
        DatasetPtr poBack = OpenWith("ENVI", osCopy);
        ASSERT_NE(poBack, nullptr);
        ASSERT_NE(poBack->GetSpatialRef(), nullptr);
        poBack->GetSpatialRef()->exportToWkt(&pszWKT);
        osScript += "eq(r'''" + std::string(pszWKT) + "''', '" +
                    sCase.pszExpected + "', 'written " + osTag + "')\n";
        QOXFree(pszWKT);
    }
    osScript += "print(bad)\nassert not bad\n";
    std::string osOut;
    EXPECT_TRUE(RunPythonScript(osScript, osOut)) << osOut;
}

/* A rewrite keeps the pixels where they were found, and copies of
 * georeferencing items read at open never override what the dataset now
 * holds. */
TEST(RawEnvi, RewriteKeepsOffsetsAndDropsStaleCopies)
{
    MemDir oDir("envi_rewrite");
    std::string osData(100 + 4, '\0');
    osData[100] = 9;
    osData[103] = 4;
    const std::string osName = MakeEnvi(
        oDir, "r",
        "header offset = 100\n"
        "map info = {UTM, 1, 1, 0, 0, 1, 1, 31, North, WGS-84}\n"
        "coordinate system string = {PROJCS[\"WGS_1984_UTM_Zone_31N\","
        "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\","
        "6378137.0,298.257223563]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\","
        "0.0174532925199433]],PROJECTION[\"Transverse_Mercator\"],PARAMETER["
        "\"False_Easting\",500000.0],PARAMETER[\"False_Northing\",0.0],"
        "PARAMETER[\"Central_Meridian\",3.0],PARAMETER[\"Scale_Factor\","
        "0.9996],PARAMETER[\"Latitude_Of_Origin\",0.0],UNIT[\"Meter\",1.0]]}\n"
        "sensor type = Unknown\n",
        osData);
    {
        DatasetPtr poDS = OpenWith("ENVI", osName, true);
        ASSERT_NE(poDS, nullptr);
        ZEKSpatialReference oGeog;
        oGeog.SetWellKnownGeogCS("WGS84");
        poDS->SetSpatialRef(&oGeog);
    }
    const std::string osHdr = ReadFile(oDir.Path("r.hdr"));
    EXPECT_NE(osHdr.find("header offset = 100\n"), std::string::npos) << osHdr;
    EXPECT_NE(osHdr.find("sensor type = Unknown\n"), std::string::npos);
    EXPECT_EQ(osHdr.find("UTM"), std::string::npos) << osHdr;

    DatasetPtr poDS = OpenWith("ENVI", osName);
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(ReadBand(poDS.get(), 1), (std::vector<double>{9, 0, 0, 4}));
    ASSERT_NE(poDS->GetSpatialRef(), nullptr);
    EXPECT_TRUE(poDS->GetSpatialRef()->IsGeographic());
}

TEST(RawEnvi, GzipCompressedDataFile)
{
    ScratchDir oDir;
    std::string osOut;
    ASSERT_TRUE(RunPythonScript("import gzip\n"
                                "open('" + oDir.Path("z.dat") +
                                    "', 'wb').write(gzip.compress(bytes(range(6))))\n",
                                osOut))
        << osOut;
    WriteFile(oDir.Path("z.hdr"), "ENVI\nsamples = 3\nlines = 2\nbands = 1\n"
                                  "file compression = 1\n");
    DatasetPtr poDS = OpenWith("ENVI", oDir.Path("z.dat"));
    ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
    EXPECT_EQ(ReadBand(poDS.get(), 1),
              (std::vector<double>{0, 1, 2, 3, 4, 5}));
    VOXADataset::RawBinaryLayout sLayout;
    EXPECT_FALSE(poDS->GetRawBinaryLayout(sLayout));
    poDS.reset();

    EXPECT_EQ(OpenWith("ENVI", oDir.Path("z.dat"), true), nullptr);
    EXPECT_STREQ(QOXGetLastErrorMsg(),
                 "Cannot open compressed file in update mode.");
}

TEST(RawEnvi, Float32StatisticsFile)
{
    MemDir oDir("envi_sta32");
    const std::string osName =
        MakeEnvi(oDir, "s", "", std::string(8, '\0'),
                 "samples = 2\nlines = 2\nbands = 2\n");
    /* "BENJ", C = 2, L = 3: values at 40 + 8 * 3 + 2 + 3 = 69. */
    std::string osSta = "BENJ" + std::string(8, '\0') +
                        std::string("\0\0\0\x02", 4) + std::string(24, '\0');
    osSta += std::string(12, '\0') + std::string("\0\0\0\x03", 4);
    osSta.resize(69, '\0');
    const float afValues[8] = {1, 2, 5, 6, 3, 4, 0.25f, 0};
    for (float f : afValues)
    {
        uint32_t n;
        memcpy(&n, &f, 4);
        for (int i = 3; i >= 0; i--)
            osSta += static_cast<char>((n >> (8 * i)) & 0xff);
    }
    WriteFile(oDir.Path("s.sta"), osSta);
    DatasetPtr poDS = OpenWith("ENVI", osName);
    ASSERT_NE(poDS, nullptr);
    for (int b = 1; b <= 2; b++)
    {
        double dfMin = 0, dfMax = 0, dfMean = 0, dfStd = 0;
        /* The 32-bit form keeps every band, a zero deviation included. */
        ASSERT_EQ(poDS->GetRasterBand(b)->GetStatistics(
                      FALSE, FALSE, &dfMin, &dfMax, &dfMean, &dfStd),
                  QE_None);
        EXPECT_EQ(dfMin, b);
        EXPECT_EQ(dfMax, b + 4);
        EXPECT_EQ(dfMean, b + 2);
        EXPECT_EQ(dfStd, b == 1 ? 0.25 : 0.0);
    }
}
