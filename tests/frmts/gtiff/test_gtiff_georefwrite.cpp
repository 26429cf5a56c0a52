// Writing georeferencing, spatial references as GeoKeys, nodata, band
// properties and metadata, checked with listgeo, pyproj and tifffile and
// read back through our reader.
#include "gtiff_test_util.h"

#include "voxa_colortable.h"
#include "zek_spatialref.h"

#include <cmath>
#include <cstring>
#include <limits>

using namespace gtifftest;

namespace
{

VOXADataset *CreateGTiff(const std::string &osName, int nX, int nY,
                         int nBands, VOXADataType eDT,
                         const std::vector<std::string> &aosOpt = {})
{
    VOXARegister_GTiff();
    QOXStringList aosList;
    for (const auto &os : aosOpt)
        aosList.AddString(os.c_str());
    return GetVOXADriverManager()->GetDriverByName("GTiff")->Create(
        osName.c_str(), nX, nY, nBands, eDT, aosList.List());
}

void CloseDS(VOXADataset *poDS)
{
    VOXAClose(VOXADataset::ToHandle(poDS));
}

std::string ToWkt(const ZEKSpatialReference &oSRS)
{
    char *pszWKT = nullptr;
    oSRS.exportToWkt(&pszWKT);
    std::string osWKT = pszWKT ? pszWKT : "";
    VUQFree(pszWKT);
    return osWKT;
}

std::string ListgeoProj4(const std::string &osFile)
{
    std::string osOut;
    RunCmd("listgeo -proj4 '" + osFile + "'", &osOut);
    const auto nPos = osOut.find("PROJ.4 Definition:");
    if (nPos == std::string::npos)
        return "";
    const auto nEnd = osOut.find('\n', nPos);
    return osOut.substr(nPos + strlen("PROJ.4 Definition:"),
                        nEnd - nPos - strlen("PROJ.4 Definition:"));
}

}  // namespace

/* The GeoKeys written for a table of spatial references describe, as
 * listgeo turns them into a PROJ definition, the same projection as the
 * reference written (same coordinates for sample points), and our reader
 * gives the reference back. */
TEST(GTiffGeorefWrite, SpatialReferencesAsGeoKeys)
{
    GTIFF_SKIP_WITHOUT_TOOL("listgeo");
    VOXA_SKIP_WITHOUT_PY_MODULES("pyproj");
    struct Case
    {
        const char *pszSRS;
        double dfLon;
        double dfLat;
        bool bListgeoProj4 = true;
    };
    const Case asCases[] = {
        {"EPSG:4326", 2, 49},
        {"EPSG:4269", -100, 40},
        {"EPSG:32631", 3.5, 44},
        {"EPSG:32733", 16, -20},
        {"EPSG:26917", -80, 35},
        /* listgeo's PROJ definition has no spherical Mercator: its
         * ellipsoidal one is compared with our reading only. */
        {"EPSG:3857", 10, 50, false},
        {"EPSG:2154", 2, 47},
        {"EPSG:27700", -1, 52},
        {"EPSG:3035", 10, 52},
        {"EPSG:5070", -95, 38},
        {"EPSG:3413", -45, 75},
        {"EPSG:2056", 8, 46.8},
        {"+proj=tmerc +lat_0=10 +lon_0=20 +k=0.9996 +x_0=500000 +y_0=100 "
         "+ellps=GRS80 +units=m +no_defs",
         21, 12},
        {"+proj=lcc +lat_1=30 +lat_2=60 +lat_0=40 +lon_0=-100 +x_0=1000 "
         "+y_0=2000 +datum=WGS84 +units=m +no_defs",
         -90, 45},
        {"+proj=aea +lat_1=20 +lat_2=60 +lat_0=40 +lon_0=-96 +x_0=0 +y_0=0 "
         "+datum=NAD83 +units=m +no_defs",
         -100, 35},
        {"+proj=laea +lat_0=52 +lon_0=10 +x_0=4321000 +y_0=3210000 "
         "+ellps=GRS80 +units=m +no_defs",
         12, 50},
        {"+proj=stere +lat_0=90 +lat_ts=70 +lon_0=-45 +k=1 +x_0=0 +y_0=0 "
         "+datum=WGS84 +units=m +no_defs",
         -40, 80},
        {"+proj=merc +lon_0=5 +k=1 +x_0=0 +y_0=0 +datum=WGS84 +units=m "
         "+no_defs",
         8, 10},
        {"+proj=eqc +lat_ts=0 +lat_0=0 +lon_0=0 +x_0=0 +y_0=0 +datum=WGS84 "
         "+units=m +no_defs",
         5, 5},
        {"+proj=sinu +lon_0=0 +x_0=0 +y_0=0 +a=6371007.181 +b=6371007.181 "
         "+units=m +no_defs",
         30, 30},
        {"+proj=utm +zone=31 +south +ellps=intl +units=m +no_defs", 3, -10},
        {"+proj=tmerc +lat_0=0 +lon_0=-120 +k=0.9999 +x_0=500000 +y_0=0 "
         "+datum=NAD83 +units=us-ft +no_defs",
         -119, 37},
        {"+proj=longlat +a=6371000 +b=6371000 +no_defs", 10, 10},
    };
    TempDir oDir;
    std::string osScript = "import pyproj\nres = []\n";
    for (size_t i = 0; i < std::size(asCases); ++i)
    {
        const Case &sCase = asCases[i];
        SCOPED_TRACE(sCase.pszSRS);
        ZEKSpatialReference oSRS;
        ASSERT_EQ(oSRS.SetFromUserInput(sCase.pszSRS), ZEKERR_NONE);
        const std::string osFile = oDir.Path("s" + std::to_string(i) + ".tif");
        {
            VOXADataset *poDS = CreateGTiff(osFile, 10, 10, 1, VDT_Byte);
            ASSERT_NE(poDS, nullptr);
            double adfGT[6] = {1000, 10, 0, 2000, 0, -10};
            poDS->SetGeoTransform(adfGT);
            ASSERT_EQ(poDS->SetSpatialRef(&oSRS), QE_None);
            CloseDS(poDS);
        }
        const std::string osProj4 = ListgeoProj4(osFile);
        EXPECT_FALSE(osProj4.empty());

        DatasetPtr poRead = OpenDS(osFile);
        ASSERT_NE(poRead, nullptr);
        const ZEKSpatialReference *poBack = poRead->GetSpatialRef();
        ASSERT_NE(poBack, nullptr);

        osScript += "def check(wkt, wkt_back, p4, lon, lat):\n"
                    "    a = pyproj.CRS(wkt); b = pyproj.CRS(p4) if p4 else None; c = pyproj.CRS(wkt_back)\n"
                    "    out = []\n"
                    "    for crs in ((a, b, c) if p4 else (a, c)):\n"
                    "        t = pyproj.Transformer.from_crs(crs.geodetic_crs, crs, always_xy=True)\n"
                    "        out.append(t.transform(lon, lat))\n"
                    "    # listgeo prints parameters with 6 decimals\n"
                    "    tol = lambda v: (1e-7 if a.is_geographic else 1e-3) + 1e-6 * abs(v)\n"
                    "    return all(abs(o[0] - out[0][0]) < tol(out[0][0]) and abs(o[1] - out[0][1]) < tol(out[0][1]) for o in out)\n";
        osScript += QOXSPrintf("res.append(check(r'''%s''', r'''%s''', '%s', %.9g, %.9g))\n",
                               ToWkt(oSRS).c_str(), ToWkt(*poBack).c_str(),
                               sCase.bListgeoProj4 ? osProj4.c_str() : "",
                               sCase.dfLon, sCase.dfLat);
    }
    osScript += "print(' '.join('1' if r else '0' for r in res))\n";
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(osScript, osOut)) << osOut;
    std::string osExpected;
    for (size_t i = 0; i < std::size(asCases); ++i)
        osExpected += i == 0 ? "1" : " 1";
    EXPECT_EQ(osOut, osExpected + "\n");
}

/* Keys chosen for a few references, as listgeo prints them. */
TEST(GTiffGeorefWrite, KeyChoices)
{
    GTIFF_SKIP_WITHOUT_TOOL("listgeo");
    struct Case
    {
        const char *pszSRS;
        std::vector<std::string> aosOptions;
        std::vector<const char *> apszPresent;
        std::vector<const char *> apszAbsent;
    };
    const Case asCases[] = {
        {"EPSG:32631",
         {"GEOTIFF_VERSION=1.1"},
         {"Key_Revision: 1.1", "ProjectedCRSGeoKey (Short,1): Code-32631",
          "GTModelTypeGeoKey (Short,1): ModelTypeProjected"},
         {"GTCitationGeoKey", "ProjLinearUnitsGeoKey"}},
        {"EPSG:32631",
         {"GEOTIFF_VERSION=1.0"},
         {"ProjectedCSTypeGeoKey (Short,1): PCS_WGS84_UTM_zone_31N",
          "ProjLinearUnitsGeoKey (Short,1): Linear_Meter",
          "GeogAngularUnitsGeoKey (Short,1): Angular_Degree",
          "GTCitationGeoKey (Ascii"},
         {}},
        {"+proj=utm +zone=31 +south +ellps=intl +units=m +no_defs",
         {},
         {"ProjectionGeoKey (Short,1): Proj_UTM_zone_31S",
          "ProjectedCSTypeGeoKey (Short,1): User-Defined"},
         {}},
        {"+proj=utm +zone=2 +datum=NAD83 +units=m +no_defs",
         {},
         {"ProjectionGeoKey (Short,1): Proj_UTM_zone_2N"},
         {"PCS_NAD83"}},
        {"EPSG:3857",
         {"GEOTIFF_KEYS_FLAVOR=ESRI_PE"},
         {"GTModelTypeGeoKey (Short,1): User-Defined",
          "PCSCitationGeoKey (Ascii", "ESRI PE String = ",
          "PCS Name = WGS_1984_Web_Mercator_Auxiliary_Sphere",
          "GeographicTypeGeoKey (Short,1): GCS_WGS_84"},
         {}},
        {"EPSG:3857",
         {},
         {"ProjectedCSTypeGeoKey (Short,1): Code-3857"},
         {"ESRI PE String"}},
        {"+proj=krovak +lat_0=49.5 +lon_0=24.83333333333333 "
         "+alpha=30.28813972222222 +k=0.9999 +x_0=0 +y_0=0 +ellps=bessel "
         "+units=m +no_defs",
         {},
         {"GTModelTypeGeoKey (Short,1): User-Defined", "ESRI PE String = "},
         {}},
        {"+proj=longlat +a=6371000 +b=6371000 +no_defs",
         {},
         {"GeogSemiMajorAxisGeoKey (Double,1): 6371000",
          "GeogSemiMinorAxisGeoKey (Double,1): 6371000"},
         {}},
        {"+proj=tmerc +lat_0=0 +lon_0=-120 +k=0.9999 +x_0=500000 +y_0=0 "
         "+datum=NAD83 +units=ft +no_defs",
         {},
         {"ProjLinearUnitsGeoKey (Short,1): Linear_Foot"},
         {}},
        /* A 3D geographic code: the 2D CRS of the same name in the
         * geographic key, the 3D code in the vertical one. */
        {"EPSG:4979",
         {},
         {"Key_Revision: 1.1", "GeodeticCRSGeoKey (Short,1): Code-4326",
          "VerticalGeoKey (Short,1): Code-4979"},
         {}},
        /* A datum known by its name only. */
        {"GEOGCS[\"DHDN by name\",DATUM[\"Deutsches_Hauptdreiecksnetz\","
         "SPHEROID[\"Bessel 1841\",6377397.155,299.1528128]],"
         "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]",
         {},
         {"GeogGeodeticDatumGeoKey (Short,1): "
          "Datum_Deutsche_Hauptdreiecksnetz"},
         {}},
        /* Names that no code carries go into the geographic citation. */
        {"GEOGCS[\"My GCS\",DATUM[\"My_Datum\",SPHEROID[\"My Sphere\","
         "6370000,300]],PRIMEM[\"Greenwich\",0],"
         "UNIT[\"degree\",0.0174532925199433]]",
         {},
         {"GCS Name = My GCS|Datum = My_Datum|Ellipsoid = My "
          "Sphere|Primem = Greenwich|",
          "GeogPrimeMeridianLongGeoKey (Double,1): 0"},
         {}},
    };
    TempDir oDir;
    for (size_t i = 0; i < std::size(asCases); ++i)
    {
        const Case &sCase = asCases[i];
        SCOPED_TRACE(std::string(sCase.pszSRS) + " " +
                     (sCase.aosOptions.empty() ? "" : sCase.aosOptions[0]));
        ZEKSpatialReference oSRS;
        ASSERT_EQ(oSRS.SetFromUserInput(sCase.pszSRS), ZEKERR_NONE);
        const std::string osFile = oDir.Path("k" + std::to_string(i) + ".tif");
        VOXADataset *poDS =
            CreateGTiff(osFile, 4, 4, 1, VDT_Byte, sCase.aosOptions);
        ASSERT_NE(poDS, nullptr);
        double adfGT[6] = {0, 1, 0, 0, 0, -1};
        poDS->SetGeoTransform(adfGT);
        poDS->SetSpatialRef(&oSRS);
        CloseDS(poDS);
        std::string osOut;
        ASSERT_TRUE(RunCmd("listgeo -no_norm '" + osFile + "'", &osOut));
        for (const char *psz : sCase.apszPresent)
            EXPECT_NE(osOut.find(psz), std::string::npos) << psz << "\n"
                                                          << osOut;
        for (const char *psz : sCase.apszAbsent)
            EXPECT_EQ(osOut.find(psz), std::string::npos) << psz << "\n"
                                                          << osOut;
    }
}

/* Geotransforms, GCPs and pixel-is-point as tags; values read back. */
TEST(GTiffGeorefWrite, GeoreferencingTags)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("tifffile");
    TempDir oDir;
    auto Tags = [](const std::string &osFile)
    {
        std::string osOut;
        voxatest::RunPythonScript(
            "import tifffile\n"
            "p = tifffile.TiffFile('" + osFile + "').pages[0]\n"
            "for code in (33550, 33922, 34264):\n"
            "    t = p.tags.get(code)\n"
            "    print(code, None if t is None else [round(v, 6) for v in t.value])\n",
            osOut);
        return osOut;
    };
    ZEKSpatialReference oSRS;
    oSRS.importFromEPSG(32631);
    {
        const std::string osFile = oDir.Path("northup.tif");
        VOXADataset *poDS = CreateGTiff(osFile, 10, 10, 1, VDT_Byte);
        double adfGT[6] = {500000, 30, 0, 4000000, 0, -30};
        poDS->SetGeoTransform(adfGT);
        poDS->SetSpatialRef(&oSRS);
        poDS->SetMetadataItem("AREA_OR_POINT", "Point");
        CloseDS(poDS);
        EXPECT_EQ(Tags(osFile),
                  "33550 [30.0, 30.0, 0.0]\n"
                  "33922 [0.0, 0.0, 0.0, 500015.0, 3999985.0, 0.0]\n"
                  "34264 None\n");
        DatasetPtr poRead = OpenDS(osFile);
        double adfBack[6];
        ASSERT_EQ(poRead->GetGeoTransform(adfBack), QE_None);
        EXPECT_EQ(memcmp(adfBack, adfGT, sizeof(adfGT)), 0);
        EXPECT_STREQ(poRead->GetMetadataItem("AREA_OR_POINT"), "Point");
    }
    {
        const std::string osFile = oDir.Path("rotated.tif");
        VOXADataset *poDS = CreateGTiff(osFile, 10, 10, 1, VDT_Byte);
        double adfGT[6] = {100, 2, 0.5, 200, 0.25, -3};
        poDS->SetGeoTransform(adfGT);
        CloseDS(poDS);
        EXPECT_EQ(Tags(osFile),
                  "33550 None\n33922 None\n"
                  "34264 [2.0, 0.5, 0.0, 100.0, 0.25, -3.0, 0.0, 200.0, 0.0, "
                  "0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0]\n");
        DatasetPtr poRead = OpenDS(osFile);
        double adfBack[6];
        ASSERT_EQ(poRead->GetGeoTransform(adfBack), QE_None);
        EXPECT_EQ(memcmp(adfBack, adfGT, sizeof(adfGT)), 0);
    }
    {
        /* GCPs replace the geotransform with a warning; the geotransform
         * tags go at the next flush. */
        const std::string osFile = oDir.Path("gcps.tif");
        VOXADataset *poDS = CreateGTiff(osFile, 10, 10, 1, VDT_Byte);
        double adfGT[6] = {0, 1, 0, 0, 0, -1};
        poDS->SetGeoTransform(adfGT);
        poDS->FlushCache(false);
        VOXA_GCP asGCPs[2];
        VOXAInitGCPs(2, asGCPs);
        asGCPs[0].dfGCPPixel = 1;
        asGCPs[0].dfGCPLine = 2;
        asGCPs[0].dfGCPX = 3;
        asGCPs[0].dfGCPY = 4;
        asGCPs[1].dfGCPPixel = 5;
        asGCPs[1].dfGCPLine = 6;
        asGCPs[1].dfGCPX = 7;
        asGCPs[1].dfGCPY = 8;
        asGCPs[1].dfGCPZ = 9;
        std::vector<QOXErrorHandlerAccumulatorStruct> aoErrors;
        QOXInstallErrorHandlerAccumulator(aoErrors);
        poDS->SetGCPs(2, asGCPs, &oSRS);
        QOXUninstallErrorHandlerAccumulator();
        VOXADeinitGCPs(2, asGCPs);
        ASSERT_EQ(aoErrors.size(), 1U);
        EXPECT_NE(aoErrors[0].msg.find("A geotransform previously set is "
                                       "going to be cleared"),
                  std::string::npos);
        CloseDS(poDS);
        EXPECT_EQ(Tags(osFile),
                  "33550 None\n"
                  "33922 [1.0, 2.0, 0.0, 3.0, 4.0, 0.0, 5.0, 6.0, 0.0, 7.0, "
                  "8.0, 9.0]\n"
                  "34264 None\n");
        DatasetPtr poRead = OpenDS(osFile);
        ASSERT_EQ(poRead->GetGCPCount(), 2);
        EXPECT_EQ(poRead->GetGCPs()[1].dfGCPZ, 9);
        EXPECT_NE(poRead->GetGCPSpatialRef(), nullptr);
    }
    {
        /* Baseline: no tags, the georeferencing in the .aux.xml file, the
         * world file when asked for. */
        const std::string osFile = oDir.Path("baseline.tif");
        VOXADataset *poDS = CreateGTiff(osFile, 10, 10, 1, VDT_Byte,
                                        {"PROFILE=BASELINE", "TFW=YES"});
        double adfGT[6] = {10, 1, 0, 20, 0, -1};
        poDS->SetGeoTransform(adfGT);
        poDS->SetSpatialRef(&oSRS);
        CloseDS(poDS);
        EXPECT_EQ(Tags(osFile), "33550 None\n33922 None\n34264 None\n");
        VUQStatBufL sStat;
        EXPECT_EQ(VUQStatL(oDir.Path("baseline.tfw").c_str(), &sStat), 0);
        DatasetPtr poRead = OpenDS(osFile);
        double adfBack[6];
        ASSERT_EQ(poRead->GetGeoTransform(adfBack), QE_None);
        EXPECT_EQ(adfBack[0], 10);
    }
}

/* Changing the georeferencing of an existing file in place. */
TEST(GTiffGeorefWrite, UpdateInPlace)
{
    TempDir oDir;
    const std::string osFile = oDir.Path("upd.tif");
    {
        VOXADataset *poDS = CreateGTiff(osFile, 20, 20, 2, VDT_Int16,
                                        {"TILED=YES", "BLOCKXSIZE=16",
                                         "BLOCKYSIZE=16", "COMPRESS=LZW"});
        std::string osBand(20 * 20 * 2, '\1');
        for (int b = 1; b <= 2; ++b)
            poDS->GetRasterBand(b)->RasterIO(VF_Write, 0, 0, 20, 20,
                                             &osBand[0], 20, 20, VDT_Int16, 0,
                                             0, nullptr);
        CloseDS(poDS);
    }
    {
        VOXARegister_GTiff();
        VOXADataset *poDS = VOXADataset::Open(
            osFile.c_str(), VOXA_OF_RASTER | VOXA_OF_UPDATE, nullptr, nullptr,
            nullptr);
        ASSERT_NE(poDS, nullptr);
        double adfGT[6] = {5, 1, 0, 6, 0, -1};
        poDS->SetGeoTransform(adfGT);
        ZEKSpatialReference oSRS;
        oSRS.importFromEPSG(4326);
        poDS->SetSpatialRef(&oSRS);
        poDS->GetRasterBand(1)->SetNoDataValue(-32768);
        poDS->GetRasterBand(2)->SetDescription("second & last");
        poDS->GetRasterBand(2)->SetOffset(10);
        poDS->GetRasterBand(2)->SetScale(0.5);
        poDS->GetRasterBand(2)->SetUnitType("m");
        poDS->SetMetadataItem("KEY", "a & b < c");
        poDS->SetMetadataItem("TIFFTAG_DATETIME", "2026:12:17 12:00:00");
        poDS->SetMetadataItem("OTHER", "x", "MYDOMAIN");
        CloseDS(poDS);
    }
    std::string osInfo;
    EXPECT_TRUE(RunCmd("tiffinfo '" + osFile + "'", &osInfo)) << osInfo;
    EXPECT_NE(osInfo.find("DateTime: 2026:12:17 12:00:00"), std::string::npos);
    DatasetPtr poRead = OpenDS(osFile);
    ASSERT_NE(poRead, nullptr);
    double adfBack[6];
    ASSERT_EQ(poRead->GetGeoTransform(adfBack), QE_None);
    EXPECT_EQ(adfBack[0], 5);
    ASSERT_NE(poRead->GetSpatialRef(), nullptr);
    EXPECT_STREQ(poRead->GetSpatialRef()->GetAuthorityCode(nullptr), "4326");
    int bSet = FALSE;
    EXPECT_EQ(poRead->GetRasterBand(2)->GetNoDataValue(&bSet), -32768);
    EXPECT_TRUE(bSet);
    EXPECT_STREQ(poRead->GetRasterBand(2)->GetDescription(), "second & last");
    EXPECT_EQ(poRead->GetRasterBand(2)->GetOffset(), 10);
    EXPECT_EQ(poRead->GetRasterBand(2)->GetScale(), 0.5);
    EXPECT_STREQ(poRead->GetRasterBand(2)->GetUnitType(), "m");
    EXPECT_STREQ(poRead->GetMetadataItem("KEY"), "a & b < c");
    EXPECT_STREQ(poRead->GetMetadataItem("OTHER", "MYDOMAIN"), "x");
    EXPECT_STREQ(poRead->GetMetadataItem("TIFFTAG_DATETIME"),
                 "2026:12:17 12:00:00");
    std::string osPixels = ReadAllBands(poRead.get());
    EXPECT_TRUE(osPixels == std::string(20 * 20 * 2 * 2, '\1'));
}

/* Colour interpretations and palettes set after creation. */
TEST(GTiffGeorefWrite, ColorInterpretationAndPalette)
{
    TempDir oDir;
    {
        const std::string osFile = oDir.Path("rgb.tif");
        VOXADataset *poDS =
            CreateGTiff(osFile, 4, 4, 3, VDT_UInt16);  // no RGB default
        EXPECT_EQ(poDS->GetRasterBand(1)->GetColorInterpretation(),
                  VCI_GrayIndex);
        poDS->GetRasterBand(3)->SetColorInterpretation(VCI_BlueBand);
        poDS->GetRasterBand(1)->SetColorInterpretation(VCI_RedBand);
        poDS->GetRasterBand(2)->SetColorInterpretation(VCI_GreenBand);
        CloseDS(poDS);
        DatasetPtr poRead = OpenDS(osFile);
        EXPECT_EQ(poRead->GetRasterBand(1)->GetColorInterpretation(),
                  VCI_RedBand);
        EXPECT_EQ(poRead->GetRasterBand(3)->GetColorInterpretation(),
                  VCI_BlueBand);
    }
    {
        const std::string osFile = oDir.Path("pal.tif");
        VOXADataset *poDS = CreateGTiff(osFile, 4, 4, 1, VDT_Byte);
        VOXAColorTable oCT;
        for (int i = 0; i < 10; ++i)
        {
            const VOXAColorEntry sEntry = {static_cast<short>(i * 20), 0,
                                           static_cast<short>(255 - i), 255};
            oCT.SetColorEntry(i, &sEntry);
        }
        EXPECT_EQ(poDS->GetRasterBand(1)->SetColorTable(&oCT), QE_None);
        CloseDS(poDS);
        DatasetPtr poRead = OpenDS(osFile);
        VOXAColorTable *poCT = poRead->GetRasterBand(1)->GetColorTable();
        ASSERT_NE(poCT, nullptr);
        EXPECT_EQ(poCT->GetColorEntryCount(), 256);
        EXPECT_EQ(poCT->GetColorEntry(9)->component1, 180);
        EXPECT_EQ(poCT->GetColorEntry(9)->component3, 246);
        EXPECT_EQ(poCT->GetColorEntry(200)->component1, 0);
    }
}

/* RPC metadata goes to its tag in the full profile and to an ".RPB" file
 * otherwise; colour profile items become their tags. */
TEST(GTiffGeorefWrite, RpcAndColorProfile)
{
    TempDir oDir;
    const char *const apszRPC[] = {
        "ERR_BIAS=0.5", "ERR_RAND=0.25", "LINE_OFF=100", "SAMP_OFF=200",
        "LAT_OFF=45", "LONG_OFF=5", "HEIGHT_OFF=300", "LINE_SCALE=1000",
        "SAMP_SCALE=2000", "LAT_SCALE=0.5", "LONG_SCALE=0.75",
        "HEIGHT_SCALE=400",
        "LINE_NUM_COEFF=1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20",
        "LINE_DEN_COEFF=1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0",
        "SAMP_NUM_COEFF=20 19 18 17 16 15 14 13 12 11 10 9 8 7 6 5 4 3 2 1",
        "SAMP_DEN_COEFF=1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0", nullptr};
    struct Case
    {
        const char *pszProfile;
        bool bTag;
        bool bRPB;
    } asCases[] = {{"VOXAGeoTIFF", true, false}, {"GeoTIFF", false, true}};
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszProfile);
        const std::string osFile =
            oDir.Path(std::string(sCase.pszProfile) + ".tif");
        VOXADataset *poDS =
            CreateGTiff(osFile, 8, 8, 1, VDT_Byte,
                        {std::string("PROFILE=") + sCase.pszProfile});
        ASSERT_NE(poDS, nullptr);
        poDS->SetMetadata(const_cast<char **>(apszRPC), "RPC");
        CloseDS(poDS);
        std::string osInfo;
        RunCmd("tiffinfo '" + osFile + "'", &osInfo);
        EXPECT_EQ(osInfo.find("50844") != std::string::npos, sCase.bTag)
            << osInfo;
        VUQStatBufL sStat;
        EXPECT_EQ(VUQStatL(QOXResetExtension(osFile.c_str(), "RPB"), &sStat) ==
                      0,
                  sCase.bRPB);
        if (sCase.bTag)
        {
            DatasetPtr poRead = OpenDS(osFile);
            ASSERT_NE(poRead, nullptr);
            EXPECT_EQ(QOXAtof(poRead->GetMetadataItem("SAMP_SCALE", "RPC")),
                      2000);
        }
        else
        {
            const std::string osRPB =
                ReadFile(QOXResetExtension(osFile.c_str(), "RPB"));
            EXPECT_NE(osRPB.find("sampScale"), std::string::npos) << osRPB;
        }
    }
    {
        /* "AAECAw==" is the four bytes 0 1 2 3. */
        const std::string osFile = oDir.Path("icc.tif");
        VOXADataset *poDS = CreateGTiff(
            osFile, 4, 4, 3, VDT_Byte, {"SOURCE_ICC_PROFILE=AAECAw=="});
        ASSERT_NE(poDS, nullptr);
        CloseDS(poDS);
        DatasetPtr poRead = OpenDS(osFile);
        EXPECT_STREQ(
            poRead->GetMetadataItem("SOURCE_ICC_PROFILE", "COLOR_PROFILE"),
            "AAECAw==");
    }
}

/* Properties set on a read-only dataset go to the ".aux.xml" file. */
TEST(GTiffGeorefWrite, ReadOnlyGoesToAuxiliaryFile)
{
    TempDir oDir;
    const std::string osFile = oDir.Path("ro.tif");
    CloseDS(CreateGTiff(osFile, 4, 4, 1, VDT_Byte));
    {
        DatasetPtr poDS = OpenDS(osFile);
        poDS->GetRasterBand(1)->SetOffset(3);
        poDS->GetRasterBand(1)->SetScale(0.25);
        poDS->GetRasterBand(1)->SetNoDataValue(9);
        double adfGT[6] = {7, 1, 0, 8, 0, -1};
        poDS->SetGeoTransform(adfGT);
        poDS->SetMetadataItem("K", "V");
    }
    VUQStatBufL sStat;
    ASSERT_EQ(VUQStatL((osFile + ".aux.xml").c_str(), &sStat), 0);
    DatasetPtr poRead = OpenDS(osFile);
    EXPECT_EQ(poRead->GetRasterBand(1)->GetOffset(), 3);
    EXPECT_EQ(poRead->GetRasterBand(1)->GetScale(), 0.25);
    EXPECT_EQ(poRead->GetRasterBand(1)->GetNoDataValue(), 9);
    double adfBack[6];
    ASSERT_EQ(poRead->GetGeoTransform(adfBack), QE_None);
    EXPECT_EQ(adfBack[0], 7);
    EXPECT_STREQ(poRead->GetMetadataItem("K"), "V");
}

/* 64-bit integer nodata values no double can hold: kept exactly in the file
 * when writable, in the auxiliary file when opened read-only. */
TEST(GTiffGeorefWrite, IntegerNoDataBeyondDoublePrecision)
{
    const int64_t nInt64NoData = std::numeric_limits<int64_t>::min() + 1;
    const uint64_t nUInt64NoData = std::numeric_limits<uint64_t>::max() - 1;
    TempDir oDir;
    for (const VOXADataType eDT : {VDT_Int64, VDT_UInt64})
    {
        SCOPED_TRACE(VOXAGetDataTypeName(eDT));
        const bool bSigned = eDT == VDT_Int64;
        auto Set = [&](VOXARasterBand *poBand, uint64_t nDelta)
        {
            return bSigned ? poBand->SetNoDataValueAsInt64(
                                 nInt64NoData + static_cast<int64_t>(nDelta))
                           : poBand->SetNoDataValueAsUInt64(nUInt64NoData -
                                                            nDelta);
        };
        auto Expect = [&](VOXARasterBand *poBand, uint64_t nDelta)
        {
            int bSet = FALSE;
            if (bSigned)
                EXPECT_EQ(poBand->GetNoDataValueAsInt64(&bSet),
                          nInt64NoData + static_cast<int64_t>(nDelta));
            else
                EXPECT_EQ(poBand->GetNoDataValueAsUInt64(&bSet),
                          nUInt64NoData - nDelta);
            EXPECT_TRUE(bSet);
        };
        const std::string osFile =
            oDir.Path(std::string(VOXAGetDataTypeName(eDT)) + ".tif");
        {
            VOXADataset *poDS = CreateGTiff(osFile, 4, 4, 1, eDT);
            ASSERT_NE(poDS, nullptr);
            VOXARasterBand *poBand = poDS->GetRasterBand(1);
            EXPECT_EQ(Set(poBand, 0), QE_None);
            Expect(poBand, 0);
            CloseDS(poDS);
        }
        VUQStatBufL sStat;
        {
            DatasetPtr poRead = OpenDS(osFile);
            ASSERT_NE(poRead, nullptr);
            Expect(poRead->GetRasterBand(1), 0);
            EXPECT_NE(VUQStatL((osFile + ".aux.xml").c_str(), &sStat), 0);
            EXPECT_EQ(Set(poRead->GetRasterBand(1), 1), QE_None);
            Expect(poRead->GetRasterBand(1), 1);
        }
        ASSERT_EQ(VUQStatL((osFile + ".aux.xml").c_str(), &sStat), 0);
        DatasetPtr poRead = OpenDS(osFile);
        ASSERT_NE(poRead, nullptr);
        Expect(poRead->GetRasterBand(1), 1);
    }
}

// Setting the nodata the file already holds, again, keeps it: the second
// call once cleared the dataset's value, and the file lost its nodata tag.
TEST(GTiffGeorefWrite, NoDataSetTwiceWithTheSameValueIsKept)
{
    TempDir oDir;
    for (const VOXADataType eDT : {VDT_Byte, VDT_Int64, VDT_UInt64})
    {
        SCOPED_TRACE(VOXAGetDataTypeName(eDT));
        auto Set = [&](VOXARasterBand *poBand)
        {
            return eDT == VDT_Int64    ? poBand->SetNoDataValueAsInt64(-7)
                   : eDT == VDT_UInt64 ? poBand->SetNoDataValueAsUInt64(7)
                                       : poBand->SetNoDataValue(7);
        };
        const std::string osFile =
            oDir.Path(std::string(VOXAGetDataTypeName(eDT)) + "_twice.tif");
        {
            VOXADataset *poDS = CreateGTiff(osFile, 4, 4, 1, eDT);
            ASSERT_NE(poDS, nullptr);
            EXPECT_EQ(Set(poDS->GetRasterBand(1)), QE_None);
            EXPECT_EQ(Set(poDS->GetRasterBand(1)), QE_None);
            CloseDS(poDS);
        }
        DatasetPtr poRead = OpenDS(osFile);
        ASSERT_NE(poRead, nullptr);
        int bSet = FALSE;
        VOXARasterBand *poBand = poRead->GetRasterBand(1);
        if (eDT == VDT_Int64)
            EXPECT_EQ(poBand->GetNoDataValueAsInt64(&bSet), -7);
        else if (eDT == VDT_UInt64)
            EXPECT_EQ(poBand->GetNoDataValueAsUInt64(&bSet), 7U);
        else
            EXPECT_EQ(poBand->GetNoDataValue(&bSet), 7.0);
        EXPECT_TRUE(bSet);
    }
}

// The 64-bit nodata getters refuse the band types they are not for, saying
// which getter to use (after the band's name), and give the type's "none"
// value.
TEST(GTiffGeorefWrite, IntegerNoDataGettersOfOtherTypes)
{
    // A null message: none was reported.
    auto EndsWith = [](const std::string &osMsg, const char *pszEnd)
    {
        if (pszEnd == nullptr)
            return osMsg.empty();
        const std::string osEnd = std::string(": ") + pszEnd;
        return osMsg.size() >= osEnd.size() &&
               osMsg.compare(osMsg.size() - osEnd.size(), osEnd.size(),
                             osEnd) == 0;
    };
    TempDir oDir;
    struct Case
    {
        VOXADataType eDT;
        const char *pszInt64Message;  /* null: accepted */
        const char *pszUInt64Message; /* null: accepted */
    };
    for (const Case &c :
         {Case{VDT_Byte, "GetNoDataValue() should be called instead",
               "GetNoDataValue() should be called instead"},
          Case{VDT_Int64, nullptr,
               "GetNoDataValueAsInt64() should be called instead"},
          Case{VDT_UInt64, "GetNoDataValueAsUInt64() should be called instead",
               nullptr}})
    {
        SCOPED_TRACE(VOXAGetDataTypeName(c.eDT));
        VOXADataset *poDS = CreateGTiff(
            oDir.Path(std::string(VOXAGetDataTypeName(c.eDT)) + "_get.tif"), 2,
            2, 1, c.eDT);
        ASSERT_NE(poDS, nullptr);
        VOXARasterBand *poBand = poDS->GetRasterBand(1);
        QOXPushErrorHandler(QOXQuietErrorHandler);
        QOXErrorReset();
        int bSet = TRUE;
        EXPECT_EQ(poBand->GetNoDataValueAsInt64(&bSet),
                  std::numeric_limits<int64_t>::min());
        EXPECT_FALSE(bSet);
        EXPECT_TRUE(EndsWith(QOXGetLastErrorMsg(), c.pszInt64Message))
            << QOXGetLastErrorMsg();
        QOXErrorReset();
        bSet = TRUE;
        EXPECT_EQ(poBand->GetNoDataValueAsUInt64(&bSet),
                  std::numeric_limits<uint64_t>::max());
        EXPECT_FALSE(bSet);
        EXPECT_TRUE(EndsWith(QOXGetLastErrorMsg(), c.pszUInt64Message))
            << QOXGetLastErrorMsg();
        QOXPopErrorHandler();
        CloseDS(poDS);
    }
}
