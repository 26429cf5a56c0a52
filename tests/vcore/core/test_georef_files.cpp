// Georeferencing side files: world files, MapInfo raster tables, OziExplorer
// calibration files and Erdas Imagine .aux files, written by the tests from
// their published layouts, and the rules for finding companion files.
#include "voxa_test_support.h"

#include "zek_spatialref.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using voxatest::ErrorCollector;
using voxatest::WriteFile;

namespace
{

/* Each test works in a directory of its own under /vuqmem/, removed at the
 * end. */
class GeorefFilesTest : public voxatest::VoxaCoreTest
{
  protected:
    std::string m_osDir{};

    void SetUp() override
    {
        VoxaCoreTest::SetUp();
        m_osDir = std::string("/vuqmem/georef_") +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        VUQMkdir(m_osDir.c_str(), 0755);
    }
    void TearDown() override
    {
        VUQRmdirRecursive(m_osDir.c_str());
        VoxaCoreTest::TearDown();
    }
    std::string Path(const char *pszName) const
    {
        return m_osDir + "/" + pszName;
    }
    std::string Read(const std::string &osPath) const
    {
        VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "rb");
        if (fp == nullptr)
            return std::string();
        std::string osContent;
        char achBuf[256];
        size_t nRead;
        while ((nRead = VUQFReadL(achBuf, 1, sizeof(achBuf), fp)) > 0)
            osContent.append(achBuf, nRead);
        VUQFCloseL(fp);
        return osContent;
    }
};

const char *const WORLD_FILE = "2.0\n0.0\n0.0\n-2.0\n101.0\n199.0\n";
/* The geotransform of WORLD_FILE: the centre of the top-left pixel moved
 * to its corner. */
const double WORLD_GT[6] = {100.0, 2.0, 0.0, 200.0, 0.0, -2.0};

void ExpectGT(const double *gt, const double *expected, double dfTol = 1e-9)
{
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(gt[i], expected[i], dfTol) << "coefficient " << i;
}

}  // namespace

/* ---------------------------------------------------------------------- */
/*      World files                                                       */
/* ---------------------------------------------------------------------- */

TEST_F(GeorefFilesTest, WorldFileContent)
{
    struct Case
    {
        const char *pszName;
        const char *pszContent;
        bool bValid;
    };
    const Case aoCases[] = {
        {"plain", WORLD_FILE, true},
        {"blank lines and blanks", "\n  2.0  \n\n0\n0\n-2\n\n101\n199\n", true},
        {"comma decimals", "2,0\n0,0\n0,0\n-2,0\n101,0\n199,0\n", true},
        {"only rotation terms", "0\n2\n-2\n0\n101\n199\n", true},
        {"five numbers", "2.0\n0.0\n0.0\n-2.0\n101.0\n", false},
        {"A and B zero", "0\n1\n0\n-2\n101\n199\n", false},
        {"D and E zero", "2\n0\n1\n0\n101\n199\n", false},
        {"empty", "", false},
    };
    QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
    for (const Case &c : aoCases)
    {
        const std::string osPath = Path("case.wld");
        WriteFile(osPath, c.pszContent);
        double gt[6] = {-1, -1, -1, -1, -1, -1};
        ErrorCollector oErrors;
        EXPECT_EQ(VOXALoadWorldFile(osPath.c_str(), gt) != FALSE, c.bValid)
            << c.pszName;
        if (c.bValid && STARTS_WITH(c.pszContent, "0"))
        {
            const double gtRot[6] = {101 - 0.5 * -2, 0, -2, 199 - 0.5 * 2, 2, 0};
            ExpectGT(gt, gtRot);
        }
        else if (c.bValid)
        {
            ExpectGT(gt, WORLD_GT);
        }
        else if (c.pszContent[0] != '\0')
        {
            EXPECT_TRUE(voxatest::Contains(
                oErrors.Debug(),
                "VOXALoadWorldFile(" + osPath +
                    ") found file, but it was corrupt."))
                << c.pszName;
        }
    }

    // A missing file is reported by the line reader.
    ErrorCollector oErrors;
    double gt[6];
    EXPECT_FALSE(VOXALoadWorldFile(Path("missing.wld").c_str(), gt));
    EXPECT_EQ(oErrors.Count(QE_Failure), 1u);
}

TEST_F(GeorefFilesTest, WorldFileWriteAndReadBack)
{
    const double gt[6] = {440720.123456789, 60.5, 0.25,
                          3751320.5, -0.125, -60.5};
    const std::string osImage = Path("image.tif");
    ASSERT_TRUE(VOXAWriteWorldFile(osImage.c_str(), "tfw",
                                   const_cast<double *>(gt)));
    // Points as decimal separator whatever the locale; centre of the
    // top-left pixel in the last two lines.
    EXPECT_EQ(Read(Path("image.tfw")),
              "60.5000000000\n-0.1250000000\n0.2500000000\n-60.5000000000\n"
              "440750.4984567890\n3751290.1875000000\n");

    double gtRead[6];
    char *pszName = nullptr;
    ASSERT_TRUE(VOXAReadWorldFile2(osImage.c_str(), nullptr, gtRead, nullptr,
                                   &pszName));
    ExpectGT(gtRead, gt, 1e-10);
    EXPECT_STREQ(pszName, Path("image.tfw").c_str());
    QOXFree(pszName);

    // Writing into a directory that does not exist fails.
    ErrorCollector oErrors;
    EXPECT_FALSE(VOXAWriteWorldFile("/nonexistent_voxa_dir/image.tif", "tfw",
                                    const_cast<double *>(gt)));
}

TEST_F(GeorefFilesTest, WorldFileFinding)
{
    const std::string osImage = Path("image.tif");
    double gt[6];
    char *pszName = nullptr;

    struct Case
    {
        const char *pszWorldFile;
        const char *pszExtension;
        bool bFound;
    };
    const Case aoCases[] = {
        {"image.tfw", nullptr, true},  // first and last letters plus w
        {"image.tifw", nullptr, true}, // extension plus w
        {"image.TFW", nullptr, true},  // upper case on a case-sensitive FS
        {"IMAGE.TFW", nullptr, false}, // only the extension's case changes
        {"image.wld", nullptr, false}, // never derived
        {"image.wld", "wld", true},
        {"image.wld", ".wld", true},
        {"image.WLD", "WLD", true},
    };
    for (const Case &c : aoCases)
    {
        WriteFile(Path(c.pszWorldFile), WORLD_FILE);
        const bool bFound = VOXAReadWorldFile2(osImage.c_str(), c.pszExtension,
                                               gt, nullptr, &pszName) != FALSE;
        EXPECT_EQ(bFound, c.bFound) << c.pszWorldFile;
        if (c.bFound)
        {
            EXPECT_STREQ(pszName, Path(c.pszWorldFile).c_str());
            ExpectGT(gt, WORLD_GT);
        }
        else
        {
            EXPECT_EQ(pszName, nullptr);
        }
        QOXFree(pszName);
        pszName = nullptr;
        VUQUnlink(Path(c.pszWorldFile).c_str());
    }

    // An image without a usable extension gets no world file.
    EXPECT_FALSE(VOXAReadWorldFile(Path("image.t").c_str(), nullptr, gt));
    EXPECT_FALSE(VOXAReadWorldFile(Path("image").c_str(), nullptr, gt));
}

TEST_F(GeorefFilesTest, WorldFileFromSiblingList)
{
    // The list is the only source: its spelling is used, and a name that it
    // lacks is not looked for on disk.
    WriteFile(Path("Image.TFW"), WORLD_FILE);
    const std::string osImage = Path("image.tif");
    double gt[6];
    char *pszName = nullptr;

    QOXStringList aosSiblings;
    aosSiblings.AddString("image.tif");
    aosSiblings.AddString("Image.TFW");
    ASSERT_TRUE(VOXAReadWorldFile2(osImage.c_str(), nullptr, gt,
                                   aosSiblings.List(), &pszName));
    EXPECT_STREQ(pszName, Path("Image.TFW").c_str());
    QOXFree(pszName);
    ExpectGT(gt, WORLD_GT);

    QOXStringList aosOthers;
    aosOthers.AddString("image.tif");
    EXPECT_FALSE(
        VOXAReadWorldFile2(osImage.c_str(), "TFW", gt, aosOthers.List(), nullptr));
}

TEST_F(GeorefFilesTest, SideFileRule)
{
    struct Case
    {
        const char *pszName;
        bool bAllowed;
    };
    const Case aoCases[] = {
        {"/data/image.tif", true},
        {"/vuqmem/image.tif", true},
        {"/vuqcurl/http://host/image.tif", true},
        {"/vuqcurl/http://host/image.tif?token=1", false},
        {"/vuqsubfile/0_100,/data/file.bin", false},
    };
    for (const Case &c : aoCases)
        EXPECT_EQ(VOXAAllowsSidecarFiles(c.pszName), c.bAllowed) << c.pszName;

    // No world file or table beside a sub-file, even when one exists.
    WriteFile(Path("image.tfw"), WORLD_FILE);
    const std::string osSub = "/vuqsubfile/0_100," + Path("image.tif");
    double gt[6];
    EXPECT_FALSE(VOXAReadWorldFile(osSub.c_str(), "tfw", gt));
    EXPECT_FALSE(VOXAReadTabFile(osSub.c_str(), gt, nullptr, nullptr, nullptr));
}

TEST_F(GeorefFilesTest, NullArguments)
{
    ErrorCollector oErrors;
    double gt[6];
    int nCount = 0;
    VOXA_GCP *pasGCPs = nullptr;
    EXPECT_FALSE(VOXALoadWorldFile(nullptr, gt));
    EXPECT_FALSE(VOXALoadWorldFile("x.tfw", nullptr));
    EXPECT_FALSE(VOXAReadWorldFile2(nullptr, "tfw", gt, nullptr, nullptr));
    EXPECT_FALSE(VOXAWriteWorldFile("x.tif", nullptr, gt));
    EXPECT_FALSE(VOXALoadOziMapFile("x.map", gt, nullptr, nullptr, &pasGCPs));
    EXPECT_FALSE(VOXALoadOziMapFile("x.map", gt, nullptr, &nCount, nullptr));
    for (const char *pszMsg :
         {"Pointer 'pszFilename' is NULL in 'VOXALoadWorldFile'.\n",
          "Pointer 'padfGeoTransform' is NULL in 'VOXALoadWorldFile'.\n",
          "Pointer 'pszBaseFilename' is NULL in 'VOXAReadWorldFile'.\n",
          "Pointer 'pszExtension' is NULL in 'VOXAWriteWorldFile'.\n",
          "Pointer 'pnGCPCount' is NULL in 'VOXALoadOziMapFile'.\n",
          "Pointer 'ppasGCPs' is NULL in 'VOXALoadOziMapFile'.\n"})
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_NullObject, pszMsg)) << pszMsg;
}

TEST_F(GeorefFilesTest, LocateCompanionFile)
{
    const std::string osImage = Path("image.img");
    EXPECT_EQ(VOXALocateCompanionFile(osImage.c_str(), "rrd", nullptr), "");
    WriteFile(Path("image.RRD"), "x");
    EXPECT_EQ(VOXALocateCompanionFile(osImage.c_str(), "rrd", nullptr),
              Path("image.RRD"));
    WriteFile(Path("image.hdr"), "x");
    EXPECT_EQ(VOXALocateCompanionFile(osImage.c_str(), "HDR", nullptr),
              Path("image.hdr"));
    EXPECT_EQ(VOXALocateCompanionFile(osImage.c_str(), "hdr", nullptr),
              Path("image.hdr"));

    QOXStringList aosSiblings;
    aosSiblings.AddString("IMAGE.Rrd");
    EXPECT_EQ(VOXALocateCompanionFile(osImage.c_str(), "rrd", aosSiblings.List()),
              Path("IMAGE.Rrd"));
    EXPECT_EQ(VOXALocateCompanionFile(osImage.c_str(), "hdr", aosSiblings.List()),
              "");
    EXPECT_TRUE(VOXASiblingListIsTrusted(osImage.c_str()));
}

/* ---------------------------------------------------------------------- */
/*      MapInfo raster tables                                             */
/* ---------------------------------------------------------------------- */

namespace
{

std::string TabFile(const std::vector<std::string> &aosPoints,
                    const char *pszType = "RASTER")
{
    std::string os = "!table\n!version 300\n!charset WindowsLatin1\n\n"
                     "Definition Table\n  File \"image.jpg\"\n  Type \"";
    os += pszType;
    os += "\"\n";
    for (size_t i = 0; i < aosPoints.size(); ++i)
        os += "  " + aosPoints[i] + (i + 1 < aosPoints.size() ? ",\n" : "\n");
    os += "  CoordSys Earth Projection 8, 104, \"m\", 3, 0, 0.9996, 500000, 0\n"
          "  Units \"m\"\n";
    return os;
}

}  // namespace

TEST_F(GeorefFilesTest, TabFileRotatedGrid)
{
    // x = 500000 + 3 p + 1 l, y = 4000000 + 1 p - 3 l.
    WriteFile(Path("image.tab"),
              TabFile({"(500000,4000000) (0,0) Label \"Pt 1\"",
                       "(500300,4000100) (100,0) Label \"Pt 2\"",
                       "(500350,3999950) (100,50) Label \"Pt 3\"",
                       "(500050,3999850) (0,50) Label \"Pt 4\""}));
    double gt[6];
    int nGCPCount = 0;
    VOXA_GCP *pasGCPs = nullptr;
    char *pszTab = nullptr;
    ASSERT_TRUE(VOXAReadTabFileEx(Path("image.jpg").c_str(), gt, nullptr,
                                  &nGCPCount, &pasGCPs, nullptr, &pszTab));
    EXPECT_STREQ(pszTab, Path("image.tab").c_str());
    QOXFree(pszTab);
    EXPECT_EQ(nGCPCount, 0);
    EXPECT_EQ(pasGCPs, nullptr);
    const double gtExpected[6] = {500000, 3, 1, 4000000, 1, -3};
    ExpectGT(gt, gtExpected, 1e-6);
}

TEST_F(GeorefFilesTest, TabFileNotAffineGivesGCPs)
{
    WriteFile(Path("image.TAB"),
              TabFile({"(500000,4000000) (0,0) Label \"Pt 1\"",
                       "(500300,4000000) (100,0) Label \"Pt 2\"",
                       "(500300,3999700) (100,100) Label \"Pt 3\"",
                       "(500100,3999800) (0,100) Label \"Pt 4\"",
                       "(500150,3999850) (50,50)"}));
    QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
    ErrorCollector oErrors;
    double gt[6];
    int nGCPCount = 0;
    VOXA_GCP *pasGCPs = nullptr;
    // Found through the upper-case extension.
    ASSERT_TRUE(VOXAReadTabFile(Path("image.jpg").c_str(), gt, nullptr,
                                &nGCPCount, &pasGCPs));
    ASSERT_EQ(nGCPCount, 4);
    EXPECT_STREQ(pasGCPs[0].pszId, "Pt 1");
    EXPECT_STREQ(pasGCPs[0].pszInfo, "");
    EXPECT_EQ(pasGCPs[3].dfGCPX, 500100.0);
    EXPECT_EQ(pasGCPs[3].dfGCPY, 3999800.0);
    EXPECT_EQ(pasGCPs[3].dfGCPLine, 100.0);
    VOXADeinitGCPs(nGCPCount, pasGCPs);
    QOXFree(pasGCPs);
    EXPECT_TRUE(voxatest::Contains(
        oErrors.Debug(), "VOXALoadTabFile(" + Path("image.TAB") +
                             ") found file, was not able to derive a first "
                             "order geotransform.  Using points as GCPs."));

    // Without GCP outputs the call still succeeds.
    EXPECT_TRUE(VOXALoadTabFile(Path("image.TAB").c_str(), gt, nullptr,
                                nullptr, nullptr));
    // An approximate fit is allowed on request.
    QOXConfigOptionSetter oApprox("TAB_APPROX_GEOTRANSFORM", "YES", false);
    nGCPCount = 0;
    pasGCPs = nullptr;
    EXPECT_TRUE(VOXALoadTabFile(Path("image.TAB").c_str(), gt, nullptr,
                                &nGCPCount, &pasGCPs));
    EXPECT_EQ(nGCPCount, 0);
    EXPECT_EQ(pasGCPs, nullptr);
}

TEST_F(GeorefFilesTest, TabFileRefusals)
{
    QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
    double gt[6];
    {
        // Not a raster table, whatever else the file holds.
        WriteFile(Path("vector.tab"),
                  TabFile({"(0,0) (0,0) Label \"a\"", "(10,10) (10,10) Label \"b\""},
                          "NATIVE"));
        EXPECT_FALSE(VOXALoadTabFile(Path("vector.tab").c_str(), gt, nullptr,
                                     nullptr, nullptr));
    }
    {
        ErrorCollector oErrors;
        WriteFile(Path("empty.tab"), TabFile({}));
        EXPECT_FALSE(VOXALoadTabFile(Path("empty.tab").c_str(), gt, nullptr,
                                     nullptr, nullptr));
        EXPECT_TRUE(voxatest::Contains(
            oErrors.Debug(),
            "VOXALoadTabFile(" + Path("empty.tab") + ") did not get any GCPs."));
    }
    {
        // Control points outside the definition table are not read.
        ErrorCollector oErrors;
        WriteFile(Path("outside.tab"),
                  "(0,0) (0,0) Label \"a\"\n(10,10) (10,10) Label \"b\"\n");
        EXPECT_FALSE(VOXALoadTabFile(Path("outside.tab").c_str(), gt, nullptr,
                                     nullptr, nullptr));
    }
}

TEST_F(GeorefFilesTest, TabFileFromSiblingList)
{
    WriteFile(Path("Image.Tab"),
              TabFile({"(0,100) (0,0) Label \"a\"", "(10,90) (10,10) Label \"b\""}));
    QOXStringList aosSiblings;
    aosSiblings.AddString("Image.Tab");
    double gt[6];
    char *pszTab = nullptr;
    ASSERT_TRUE(VOXAReadTabFileEx(Path("image.jpg").c_str(), gt, nullptr,
                                  nullptr, nullptr, aosSiblings.List(),
                                  &pszTab));
    EXPECT_STREQ(pszTab, Path("Image.Tab").c_str());
    QOXFree(pszTab);
    const double gtExpected[6] = {0, 1, 0, 100, 0, -1};
    ExpectGT(gt, gtExpected);

    QOXStringList aosOthers;
    aosOthers.AddString("image.jpg");
    EXPECT_FALSE(VOXAReadTabFileEx(Path("image.jpg").c_str(), gt, nullptr,
                                   nullptr, nullptr, aosOthers.List(),
                                   nullptr));
}

/* ---------------------------------------------------------------------- */
/*      OziExplorer calibration files                                     */
/* ---------------------------------------------------------------------- */

namespace
{

std::string OziPoint(int n, const char *pszPixel, const char *pszLine,
                     const char *pszX, const char *pszY)
{
    return QOXOPrintf("Point%02d,xy,%5s,%5s,in, deg,    ,        ,N,    ,"
                      "        ,E, grid,   ,%9s,%9s,N\n",
                      n, pszPixel, pszLine, pszX, pszY);
}

std::string OziFile(const std::string &osPoints, const char *pszExtra = "")
{
    return std::string("OziExplorer Map Data File Version 2.2\n"
                       "Test map\nimage.bmp\n1 ,Map Code,\n"
                       "WGS 84,WGS 84,   0.0000,   0.0000,WGS 84\n"
                       "Reserved 1\nReserved 2\n"
                       "Magnetic Variation,,,E\n"
                       "Map Projection,Transverse Mercator,PolyCal,No,"
                       "AutoCalOnly,No,BSBUseWPX,No\n") +
           osPoints +
           "Point10,xy,     ,     ,in, deg,    ,        ,N,    ,        ,E, "
           "grid,   ,         ,         ,N\n" +
           pszExtra + "IWH,Map Image Width/Height,200,100\n";
}

}  // namespace

TEST_F(GeorefFilesTest, OziGridPointsAndScaleFactor)
{
    const std::string osPoints =
        OziPoint(1, "0", "0", "500000", "4000000") +
        OziPoint(2, "200", "0", "500400", "4000000") +
        OziPoint(3, "200", "100", "500400", "3999800");
    double gt[6];
    int nGCPCount = 0;
    VOXA_GCP *pasGCPs = nullptr;

    struct Case
    {
        const char *pszMSF;
        double dfPixelWidth;
        bool bSuspicious;
    };
    const Case aoCases[] = {{"", 2.0, false},
                            {"MSF,2\n", 4.0, false},
                            {"MSF,0\n", 2.0, true},
                            {"MSF,2\nMSF,0.005\n", 2.0, true}};
    QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
    for (const Case &c : aoCases)
    {
        WriteFile(Path("image.map"), OziFile(osPoints, c.pszMSF));
        ErrorCollector oErrors;
        ASSERT_TRUE(VOXAReadOziMapFile(Path("image.bmp").c_str(), gt, nullptr,
                                       &nGCPCount, &pasGCPs))
            << c.pszMSF;
        EXPECT_EQ(nGCPCount, 0);
        const double gtExpected[6] = {500000, c.dfPixelWidth, 0,
                                      4000000, 0, -c.dfPixelWidth};
        ExpectGT(gt, gtExpected, 1e-6);
        EXPECT_EQ(!oErrors.Debug("OZI").empty(), c.bSuspicious) << c.pszMSF;
    }
    EXPECT_TRUE(voxatest::Contains(
        [&] {
            ErrorCollector oErrors;
            WriteFile(Path("image.map"), OziFile(osPoints, "MSF,0\n"));
            VOXALoadOziMapFile(Path("image.map").c_str(), gt, nullptr,
                               &nGCPCount, &pasGCPs);
            return oErrors.Debug("OZI");
        }(),
        "Suspicious MSF value : MSF,0"));
}

TEST_F(GeorefFilesTest, OziDegreePointsWithCoordinateSystem)
{
    // Points in degrees need the file's coordinate system, read through the
    // Ozi dialect and its support tables.
    QOXPushFinderLocation(VOXA_TEST_DATA_DIR);
    const auto DegPoint = [](int n, const char *pszPixel, const char *pszLine,
                             const char *pszLat, const char *pszLon)
    {
        return QOXOPrintf("Point%02d,xy,%5s,%5s,in, deg,%4s,  0.0000,N,%4s,"
                          "  0.0000,E, grid,   ,         ,         ,N\n",
                          n, pszPixel, pszLine, pszLat, pszLon);
    };
    std::string osFile =
        OziFile(DegPoint(1, "0", "0", "10", "20") +
                DegPoint(2, "200", "0", "10", "22") +
                DegPoint(3, "200", "100", "9", "22"));
    const std::string osProj = "Map Projection,Transverse Mercator,";
    osFile.replace(osFile.find(osProj), osProj.size(),
                   "Map Projection,Latitude/Longitude,");
    osFile.insert(osFile.find("IWH,"),
                  "Projection Setup,,,,,,,,,,,,,,,,,,,,,,,\n");
    WriteFile(Path("deg.map"), osFile);

    double gt[6];
    int nGCPCount = 0;
    VOXA_GCP *pasGCPs = nullptr;
    char *pszWKT = nullptr;
    const bool bOK = VOXALoadOziMapFile(Path("deg.map").c_str(), gt, &pszWKT,
                                        &nGCPCount, &pasGCPs);
    QOXPopFinderLocation();
    ASSERT_TRUE(bOK);
    ASSERT_NE(pszWKT, nullptr);
    ZEKSpatialReference oSRS;
    ASSERT_EQ(oSRS.importFromWkt(pszWKT), ZEKERR_NONE);
    EXPECT_TRUE(oSRS.IsGeographic());
    EXPECT_EQ(oSRS.GetEPSGGeogCS(), 4326);
    QOXFree(pszWKT);
    EXPECT_EQ(nGCPCount, 0);
    const double gtExpected[6] = {20, 0.01, 0, 10, 0, -0.01};
    ExpectGT(gt, gtExpected, 1e-9);
}

TEST_F(GeorefFilesTest, OziNotAffineGivesGCPs)
{
    const std::string osPoints =
        OziPoint(1, "0", "0", "500000", "4000000") +
        OziPoint(2, "200", "0", "500400", "4000000") +
        OziPoint(3, "200", "100", "500400", "3999800") +
        OziPoint(4, "0", "100", "500100", "3999900");
    WriteFile(Path("image.MAP"), OziFile(osPoints));
    double gt[6];
    int nGCPCount = 0;
    VOXA_GCP *pasGCPs = nullptr;
    ASSERT_TRUE(VOXAReadOziMapFile(Path("image.bmp").c_str(), gt, nullptr,
                                   &nGCPCount, &pasGCPs));
    ASSERT_EQ(nGCPCount, 4);
    EXPECT_EQ(pasGCPs[3].dfGCPX, 500100.0);
    EXPECT_EQ(pasGCPs[3].dfGCPLine, 100.0);
    EXPECT_STREQ(pasGCPs[3].pszId, "");
    VOXADeinitGCPs(nGCPCount, pasGCPs);
    QOXFree(pasGCPs);
}

TEST_F(GeorefFilesTest, OziRefusals)
{
    double gt[6];
    int nGCPCount = 0;
    VOXA_GCP *pasGCPs = nullptr;
    struct Case
    {
        const char *pszName;
        std::string osContent;
        bool bReported;
    };
    const Case aoCases[] = {
        {"wrong header", "Some Other Format\n1\n2\n3\n4\n5\n", true},
        {"four lines", "OziExplorer Map Data File Version 2.2\n1\n2\n3\n", true},
        {"no point", OziFile(""), false},
    };
    for (const Case &c : aoCases)
    {
        WriteFile(Path("bad.map"), c.osContent);
        ErrorCollector oErrors;
        EXPECT_FALSE(VOXALoadOziMapFile(Path("bad.map").c_str(), gt, nullptr,
                                        &nGCPCount, &pasGCPs))
            << c.pszName;
        EXPECT_EQ(oErrors.Has(QE_Failure, QOXE_Generic,
                              "VOXALoadOziMapFile(): file \"" + Path("bad.map") +
                                  "\" is not in OziExplorer Map format."),
                  c.bReported)
            << c.pszName;
    }
    EXPECT_FALSE(VOXAReadOziMapFile(Path("none.bmp").c_str(), gt, nullptr,
                                    &nGCPCount, &pasGCPs));
}

/* ---------------------------------------------------------------------- */
/*      Erdas Imagine .aux files                                          */
/* ---------------------------------------------------------------------- */

namespace
{

/* An .aux file as the test driver reads it: the Imagine header tag, then
 * the name of the file it belongs to (none when empty). */
std::string AuxFile(const char *pszDependent)
{
    std::string os = "EHFA_HEADER_TAG";
    os.resize(32, ' ');
    return os + pszDependent;
}

VOXADataset *OpenAux(VOXAOpenInfo *poOpenInfo)
{
    if (poOpenInfo->nHeaderBytes < 32 ||
        !STARTS_WITH(reinterpret_cast<const char *>(poOpenInfo->pabyHeader),
                     "EHFA_HEADER_TAG"))
        return nullptr;
    auto poDS = new voxatest::TestDataset(10, 20);
    const std::string osDep(
        reinterpret_cast<const char *>(poOpenInfo->pabyHeader) + 32,
        poOpenInfo->nHeaderBytes - 32);
    if (!osDep.empty())
        poDS->SetMetadataItem("HFA_DEPENDENT_FILE", osDep.c_str(), "HFA");
    return poDS;
}

}  // namespace

TEST_F(GeorefFilesTest, AssociatedAuxFile)
{
    voxatest::DriverBehaviour oAux;
    oAux.fnOpen = OpenAux;
    voxatest::RegisterTestDriver(0, "TESTAUX", oAux);
    QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
    ErrorCollector oQuiet;

    const std::string osBase = Path("x.tif");
    EXPECT_EQ(VOXAFindAssociatedAuxFile(Path("x.aux").c_str(), VA_ReadOnly,
                                        nullptr),
              nullptr);
    EXPECT_EQ(VOXAFindAssociatedAuxFile("", VA_ReadOnly, nullptr), nullptr);
    EXPECT_EQ(VOXAFindAssociatedAuxFile(osBase.c_str(), VA_ReadOnly, nullptr),
              nullptr);

    struct Case
    {
        const char *pszName;
        std::string osAux;       // content of x.aux
        std::string osTifAux;    // content of x.tif.aux, or empty
        const char *pszExpected; // file returned, or null
        const char *pszDebug;    // expected debug message, or null
    };
    WriteFile(Path("other.tif"), "x");
    const Case aoCases[] = {
        {"own aux", AuxFile("x.tif"), "", "x.aux", nullptr},
        {"same name in other case", AuxFile("X.TIF"), "", "x.aux", nullptr},
        {"belongs to an existing file", AuxFile("other.tif"),
         AuxFile("x.tif"), "x.tif.aux", "is for file other.tif, not x.tif, "
                                        "ignoring."},
        {"belongs to a missing file", AuxFile("gone.tif"), "", "x.aux",
         "since\ngone.tif does not exist, we will use .aux file as our own."},
        {"no dependent file", AuxFile(""), "", nullptr,
         "but it has no dependent file, ignoring."},
        {"not an Imagine file", "something else entirely, 32 bytes+", "",
         nullptr, nullptr},
    };
    for (const Case &c : aoCases)
    {
        WriteFile(Path("x.aux"), c.osAux);
        if (!c.osTifAux.empty())
            WriteFile(Path("x.tif.aux"), c.osTifAux);
        ErrorCollector oErrors;
        VOXADataset *poAux =
            VOXAFindAssociatedAuxFile(osBase.c_str(), VA_ReadOnly, nullptr);
        if (c.pszExpected == nullptr)
        {
            EXPECT_EQ(poAux, nullptr) << c.pszName;
        }
        else
        {
            ASSERT_NE(poAux, nullptr) << c.pszName;
            EXPECT_STREQ(poAux->GetDescription(), Path(c.pszExpected).c_str())
                << c.pszName;
            VOXAClose(poAux);
        }
        if (c.pszDebug != nullptr)
        {
            bool bFound = false;
            for (const std::string &os : oErrors.Debug("AUX"))
                bFound |= os.find(c.pszDebug) != std::string::npos;
            EXPECT_TRUE(bFound) << c.pszName;
        }
        VUQUnlink(Path("x.tif.aux").c_str());
    }

    // The raster configuration must match the dataset's.
    WriteFile(Path("x.aux"), AuxFile("x.tif"));
    voxatest::TestDataset oSame(10, 20);
    voxatest::TestDataset oOther(5, 5);
    VOXADataset *poAux =
        VOXAFindAssociatedAuxFile(osBase.c_str(), VA_ReadOnly, &oSame);
    ASSERT_NE(poAux, nullptr);
    VOXAClose(poAux);
    ErrorCollector oErrors;
    EXPECT_EQ(VOXAFindAssociatedAuxFile(osBase.c_str(), VA_ReadOnly, &oOther),
              nullptr);
    EXPECT_TRUE(voxatest::Contains(
        oErrors.Debug("AUX"),
        "Ignoring aux file " + Path("x.aux") +
            " as its raster configuration\n(10P x 20L x 0B) does not match "
            "master file (5P x 5L x 0B)"));
}
