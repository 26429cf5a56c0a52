// HFA georeferencing records: map info, datum, projection parameters, PE
// strings and geotransforms written and read through the flat interface,
// and the records turned into spatial references that PROJ (through
// pyproj) finds equivalent to the expected ones.
#include "hfa_test_util.h"

#include "zek_spatialref.h"

#include <cmath>
#include <memory>
#include <sstream>

using namespace hfatest;

namespace
{

hfainfo *NewFile(const std::string &osPath, int nBands = 1)
{
    return HFACreate(osPath.c_str(), 100, 50, nBands, EPT_u8, nullptr);
}

TEST(HFAGeoref, MapInfoAndGeoTransform)
{
    ScratchDir oDir("hfa_georef");
    struct
    {
        double ulx, uly, lrx, lry, w, h;
        const char *pszUnits;
        double adfExpected[6];
    } asCases[] = {
        {36000, 7200, 72000, 3600, 36, 36, "ds",
         {9.995, 0.01, 0, 2.005, 0, -0.01}},
        {500, 100, 700, 300, 2, 4, "meters", {499, 2, 0, 98, 0, 4}},
        {500, 300, 700, 100, 0, 0, "meters", {500, 1, 0, 299.5, 0, 1}},
    };
    for (const auto &sCase : asCases)
    {
        const std::string osName = oDir / "mi.img";
        hfainfo *psInfo = NewFile(osName, 2);
        ASSERT_NE(psInfo, nullptr);
        EXPECT_EQ(HFAGetMapInfo(psInfo), nullptr);
        Eprj_MapInfo sMI;
        sMI.proName = const_cast<char *>("UTM");
        sMI.upperLeftCenter = {sCase.ulx, sCase.uly};
        sMI.lowerRightCenter = {sCase.lrx, sCase.lry};
        sMI.pixelSize = {sCase.w, sCase.h};
        sMI.units = const_cast<char *>(sCase.pszUnits);
        ASSERT_EQ(HFASetMapInfo(psInfo, &sMI), QE_None);
        ASSERT_EQ(HFAClose(psInfo), 0);

        psInfo = HFAOpen(osName.c_str(), "r");
        ASSERT_NE(psInfo, nullptr);
        const Eprj_MapInfo *psMI = HFAGetMapInfo(psInfo);
        ASSERT_NE(psMI, nullptr);
        EXPECT_EQ(HFAGetMapInfo(psInfo), psMI);
        EXPECT_STREQ(psMI->proName, "UTM");
        EXPECT_STREQ(psMI->units, sCase.pszUnits);
        EXPECT_EQ(psMI->pixelSize.height, sCase.h);
        EXPECT_NE(psInfo->poRootEntry->GetNamedChild("Layer_2.Map_Info"),
                  nullptr);
        double adfGT[6];
        EXPECT_TRUE(HFAGetGeoTransform(psInfo, adfGT));
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(adfGT[i], sCase.adfExpected[i], 1e-9) << i;
        HFAClose(psInfo);
    }
}

TEST(HFAGeoref, PolynomialGeoTransform)
{
    ScratchDir oDir("hfa_poly");
    const std::string osName = oDir / "p.img";
    hfainfo *psInfo = NewFile(osName, 2);
    ASSERT_NE(psInfo, nullptr);
    double adfGT[6] = {100, 2, 0, 200, 0, -2};
    ASSERT_EQ(HFASetGeoTransform(psInfo, "Foo", "meters", adfGT), QE_None);
    ASSERT_EQ(HFAClose(psInfo), 0);

    psInfo = HFAOpen(osName.c_str(), "r+");
    ASSERT_NE(psInfo, nullptr);
    HFAEntry *poXForm = psInfo->poRootEntry->GetNamedChild(
        "Layer_2.MapToPixelXForm.XForm0");
    ASSERT_NE(poXForm, nullptr);
    EXPECT_EQ(poXForm->GetDoubleField("polycoefvector[0]"), -50.5);
    EXPECT_EQ(poXForm->GetDoubleField("polycoefvector[1]"), 99.5);
    EXPECT_EQ(poXForm->GetDoubleField("polycoefmtx[0]"), 0.5);
    EXPECT_EQ(poXForm->GetDoubleField("polycoefmtx[1]"), 0.0);
    EXPECT_EQ(poXForm->GetDoubleField("polycoefmtx[2]"), 0.0);
    EXPECT_EQ(poXForm->GetDoubleField("polycoefmtx[3]"), -0.5);
    EXPECT_STREQ(psInfo->poRootEntry->GetStringField(
                     "Layer_1.MapInformation:units.string"),
                 "meters");
    double adfRead[6];
    EXPECT_TRUE(HFAGetGeoTransform(psInfo, adfRead));
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(adfRead[i], adfGT[i], 1e-12) << i;

    /* A rotated transform round-trips too. */
    double adfRot[6] = {1000, 0.8, 0.6, 5000, 0.6, -0.8};
    ASSERT_EQ(HFASetGeoTransform(psInfo, "Foo", "meters", adfRot), QE_None);
    EXPECT_TRUE(HFAGetGeoTransform(psInfo, adfRead));
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(adfRead[i], adfRot[i], 1e-9) << i;

    /* A second step makes the stack more than an affine transform. */
    HFAEntry::CreateNode(
        psInfo, "XForm1", "Efga_Polynomial",
        psInfo->poRootEntry->GetNamedChild("Layer_1.MapToPixelXForm"));
    EXPECT_FALSE(HFAGetGeoTransform(psInfo, adfRead));
    EXPECT_EQ(adfRead[1], 1.0);
    EXPECT_EQ(adfRead[5], 1.0);
    HFAClose(psInfo);

    double adfOut[6];
    const double adfSingular[6] = {0, 1, 2, 0, 2, 4};
    EXPECT_FALSE(HFAInvertAffine(adfSingular, adfOut));
}

TEST(HFAGeoref, ProjectionAndDatumRecords)
{
    ScratchDir oDir("hfa_pro");
    const std::string osName = oDir / "pro.img";
    hfainfo *psInfo = NewFile(osName, 2);
    ASSERT_NE(psInfo, nullptr);

    Eprj_Datum sDatum = {};
    sDatum.datumname = const_cast<char *>("My datum");
    sDatum.type = EPRJ_DATUM_PARAMETRIC;
    for (int i = 0; i < 7; ++i)
        sDatum.params[i] = i + 0.5;
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_EQ(HFASetDatum(psInfo, &sDatum), QE_Failure);
        EXPECT_TRUE(oCatcher.Has(
            "Can't add Eprj_Datum with no Eprj_ProjParameters."));
    }
    Eprj_ProParameters sPro = {};
    sPro.proType = EPRJ_INTERNAL;
    sPro.proNumber = 9;
    sPro.proExeName = const_cast<char *>("");
    sPro.proName = const_cast<char *>("Transverse Mercator");
    sPro.proZone = 0;
    for (int i = 0; i < 15; ++i)
        sPro.proParams[i] = i * 0.25;
    sPro.proSpheroid.sphereName = const_cast<char *>("GRS 1980");
    sPro.proSpheroid.a = 6378137;
    sPro.proSpheroid.b = 6356752.314140356;
    sPro.proSpheroid.eSquared = 0.00669438;
    ASSERT_EQ(HFASetProParameters(psInfo, &sPro), QE_None);
    ASSERT_EQ(HFASetDatum(psInfo, &sDatum), QE_None);
    psInfo->poRootEntry->GetNamedChild("Layer_1")->SetName("Renamed");
    ASSERT_EQ(HFAClose(psInfo), 0);

    psInfo = HFAOpen(osName.c_str(), "r+");
    ASSERT_NE(psInfo, nullptr);
    const Eprj_ProParameters *psPro = HFAGetProParameters(psInfo);
    ASSERT_NE(psPro, nullptr);
    EXPECT_EQ(psPro->proNumber, 9);
    EXPECT_STREQ(psPro->proName, "Transverse Mercator");
    EXPECT_STREQ(psPro->proExeName, "");
    EXPECT_EQ(psPro->proParams[14], 3.5);
    EXPECT_STREQ(psPro->proSpheroid.sphereName, "GRS 1980");
    EXPECT_EQ(psPro->proSpheroid.b, 6356752.314140356);
    const Eprj_Datum *psDatum = HFAGetDatum(psInfo);
    ASSERT_NE(psDatum, nullptr);
    EXPECT_STREQ(psDatum->datumname, "My datum");
    EXPECT_EQ(psDatum->type, EPRJ_DATUM_PARAMETRIC);
    EXPECT_EQ(psDatum->params[6], 6.5);
    EXPECT_STREQ(psDatum->gridname, "");
    EXPECT_STREQ(HFAGetBandDescription(psInfo, 1), "Renamed");

    /* Out-of-range stored values. */
    psInfo->poRootEntry->GetNamedChild("Renamed.Projection.Datum")
        ->SetIntField("type", 7);
    psInfo->poRootEntry->GetNamedChild("Renamed.Projection")
        ->SetIntField("proType", 5);
    HFAClose(psInfo);
    psInfo = HFAOpen(osName.c_str(), "r");
    ASSERT_NE(psInfo, nullptr);
    psDatum = HFAGetDatum(psInfo);
    ASSERT_NE(psDatum, nullptr);
    EXPECT_EQ(psDatum->type, EPRJ_DATUM_NONE);
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_EQ(HFAGetProParameters(psInfo), nullptr);
        EXPECT_TRUE(oCatcher.Has("Wrong value for proType"));
    }
    HFAClose(psInfo);
}

TEST(HFAGeoref, PEStringsAndElevation)
{
    ScratchDir oDir("hfa_pe");
    const std::string osName = oDir / "pe.img";
    const std::string osPE =
        "PROJCS[\"WGS_1984_UTM_Zone_33N\",GEOGCS[\"GCS_WGS_1984\",DATUM["
        "\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,298.257223563]],"
        "PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],"
        "PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"False_Easting\","
        "500000.0],PARAMETER[\"False_Northing\",0.0],PARAMETER["
        "\"Central_Meridian\",15.0],PARAMETER[\"Scale_Factor\",0.9996],"
        "PARAMETER[\"Latitude_Of_Origin\",0.0],UNIT[\"Meter\",1.0]]";
    hfainfo *psInfo = NewFile(osName, 2);
    ASSERT_NE(psInfo, nullptr);
    {
        QOXConfigOptionSetter oNo("HFA_WRITE_PE_STRING", "NO", false);
        EXPECT_EQ(HFASetPEString(psInfo, osPE.c_str()), QE_None);
        EXPECT_EQ(psInfo->poRootEntry->GetNamedChild("Layer_1.ProjectionX"),
                  nullptr);
    }
    /* An empty string creates nothing. */
    EXPECT_EQ(HFASetPEString(psInfo, ""), QE_None);
    EXPECT_EQ(psInfo->poRootEntry->GetNamedChild("Layer_1.ProjectionX"),
              nullptr);
    EXPECT_EQ(HFAGetPEString(psInfo), nullptr);
    ASSERT_EQ(HFASetPEString(psInfo, osPE.c_str()), QE_None);
    HFAEntry *poElev = HFAEntry::CreateNode(
        psInfo, "Elevation_Info", "Eimg_MapInformation",
        psInfo->papoBands[1]->poNode);
    (void)poElev;
    ASSERT_EQ(HFAClose(psInfo), 0);

    psInfo = HFAOpen(osName.c_str(), "r+");
    ASSERT_NE(psInfo, nullptr);
    char *pszPE = HFAGetPEString(psInfo);
    ASSERT_NE(pszPE, nullptr);
    EXPECT_EQ(std::string(pszPE), osPE);
    VUQFree(pszPE);
    EXPECT_STREQ(psInfo->poRootEntry->GetStringField(
                     "Layer_2.ProjectionX:title.string"),
                 "PE");
    /* The embedded object is a MIF object another reader can rebuild. */
    std::unique_ptr<HFAEntry> poMIF(HFAEntry::CreateFromMIFObject(
        psInfo->poRootEntry->GetNamedChild("Layer_1.ProjectionX"),
        "projection"));
    ASSERT_NE(poMIF, nullptr);
    const char *pszCoordSys = poMIF->GetStringField("coordSys.string");
    ASSERT_NE(pszCoordSys, nullptr);
    EXPECT_EQ(std::string(pszCoordSys), osPE);

    /* An empty string overwrites an existing one. */
    ASSERT_EQ(HFASetPEString(psInfo, ""), QE_None);
    pszPE = HFAGetPEString(psInfo);
    ASSERT_NE(pszPE, nullptr);
    EXPECT_STREQ(pszPE, "");
    VUQFree(pszPE);

    EXPECT_EQ(HFAReadElevationUnit(psInfo, 0), nullptr);
    EXPECT_EQ(HFAReadElevationUnit(psInfo, 2), nullptr);
    EXPECT_EQ(HFAReadElevationUnit(psInfo, -1), nullptr);
    HFAClose(psInfo);
}

TEST(HFAGeoref, ZonesAndUnits)
{
    struct
    {
        int nStored, nUsgs;
    } asZones[] = {{3101, 101}, {-401, 401}, {0, 2500}, {1234, 0},
                   {6051, 5201}, {INT32_MIN, 0}};
    for (const auto &s : asZones)
        EXPECT_EQ(HFAEsriZoneToUsgsZone(s.nStored), s.nUsgs) << s.nStored;
    EXPECT_EQ(HFAGetLinearUnitFactor("FEET"), 0.3048006096012192);
    EXPECT_EQ(HFAGetLinearUnitFactor("international_foot"), 0.3048);
    EXPECT_EQ(HFAGetLinearUnitFactor("furlong"), 0.0);
}

/************************************************************************/
/*                    Projection records to a CRS                       */
/************************************************************************/

const double D2R = 0.017453292519943295;

struct ProjCase
{
    const char *pszLabel;
    int nProNumber;
    int nZone;
    std::vector<std::pair<int, double>> aoParams; /* index, value */
    const char *pszDatum;                          /* null: no record */
    const char *pszSphere;
    double a, b;
    const char *pszUnits; /* map info units, null: no map info */
    const char *pszExpected; /* pyproj CRS input */
    double dfLon, dfLat;     /* a point to project */
};

std::unique_ptr<ZEKSpatialReference> Convert(const ProjCase &sCase)
{
    Eprj_ProParameters sPro = {};
    sPro.proType = EPRJ_INTERNAL;
    sPro.proNumber = sCase.nProNumber;
    sPro.proZone = sCase.nZone;
    sPro.proName = const_cast<char *>(sCase.pszLabel);
    sPro.proExeName = const_cast<char *>("");
    for (const auto &oParam : sCase.aoParams)
        sPro.proParams[oParam.first] = oParam.second;
    sPro.proSpheroid.sphereName = const_cast<char *>(sCase.pszSphere);
    sPro.proSpheroid.a = sCase.a;
    sPro.proSpheroid.b = sCase.b;
    Eprj_Datum sDatum = {};
    sDatum.datumname = const_cast<char *>(sCase.pszDatum);
    sDatum.type = EPRJ_DATUM_NONE;
    Eprj_MapInfo sMI = {};
    sMI.proName = const_cast<char *>(sCase.pszLabel);
    sMI.units = const_cast<char *>(sCase.pszUnits);
    return std::unique_ptr<ZEKSpatialReference>(HFAProjectionToSpatialRef(
        sCase.pszDatum ? &sDatum : nullptr, &sPro,
        sCase.pszUnits ? &sMI : nullptr, nullptr));
}

TEST(HFAGeoref, ProjectionsMatchPROJ)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("pyproj");
    SupportFiles oSupport;
    const double GRS80B = 6356752.314140356;
    const double WGS84B = 6356752.314245179;
    const ProjCase asCases[] = {
        {"UTM Zone 33", 1, 33, {{3, 1}}, "WGS 84", "WGS 84", 6378137, WGS84B,
         "meters", "EPSG:32633", 14, 50},
        {"UTM Zone 33", 1, 33, {{3, -1}}, "WGS 84", "WGS 84", 6378137, WGS84B,
         "meters", "EPSG:32733", 14, -30},
        {"UTM Zone 17", 1, 17, {{3, 1}}, "NAD27", "Clarke 1866", 6378206.4,
         6356583.8, "meters", "EPSG:26717", -80, 40},
        {"State Plane", 2, 3101, {}, "NAD83", "GRS 1980", 6378137, GRS80B,
         "meters", "EPSG:26929", -86, 32},
        {"Lambert Conformal Conic", 4, 0,
         {{2, 33 * D2R}, {3, 45 * D2R}, {4, -96 * D2R}, {5, 39 * D2R}},
         "NAD83", "GRS 1980", 6378137, GRS80B, "meters",
         "+proj=lcc +lat_1=33 +lat_2=45 +lat_0=39 +lon_0=-96 +x_0=0 +y_0=0 "
         "+datum=NAD83 +units=m",
         -90, 41},
        {"Albers Conical Equal Area", 3, 0,
         {{2, 29.5 * D2R}, {3, 45.5 * D2R}, {4, -96 * D2R}, {5, 23 * D2R}},
         "NAD83", "GRS 1980", 6378137, GRS80B, "meters", "EPSG:5070", -100,
         40},
        {"Transverse Mercator", 9, 0,
         {{2, 0.9996}, {4, 9 * D2R}, {5, 0}, {6, 500000}},
         "WGS 84", "WGS 84", 6378137, WGS84B, "meters", "EPSG:32632", 10,
         48},
        {"Transverse Mercator", 9, 0,
         {{2, 1.0}, {4, -120 * D2R}, {5, 30 * D2R}, {6, 100000},
          {7, 200000}},
         "NAD83", "GRS 1980", 6378137, GRS80B, "feet",
         "+proj=tmerc +lat_0=30 +lon_0=-120 +k=1 +x_0=100000 +y_0=200000 "
         "+datum=NAD83 +units=us-ft",
         -119, 31},
        {"Geographic (Lat/Lon)", 0, 0, {}, "WGS 84", "WGS 84", 6378137,
         WGS84B, nullptr, "EPSG:4326", 5, 45},
        {"Mercator", 5, 0, {{4, 0}, {5, 0}}, "WGS 84", "WGS 84", 6378137,
         WGS84B, "meters", "+proj=merc +lon_0=0 +k=1 +x_0=0 +y_0=0 "
         "+datum=WGS84 +units=m", 20, 40},
        {"Polar Stereographic", 6, 0, {{4, -45 * D2R}, {5, 90 * D2R}},
         "WGS 84", "WGS 84", 6378137, WGS84B, "meters",
         "+proj=stere +lat_0=90 +lat_ts=90 +lon_0=-45 +k=1 +x_0=0 +y_0=0 "
         "+datum=WGS84 +units=m",
         -40, 75},
        {"Lambert Azimuthal Equal-area", 11, 0,
         {{4, 10 * D2R}, {5, 52 * D2R}, {6, 4321000}, {7, 3210000}},
         "My datum", "GRS 1980", 6378137, GRS80B, "meters",
         "+proj=laea +lat_0=52 +lon_0=10 +x_0=4321000 +y_0=3210000 "
         "+ellps=GRS80 +units=m",
         12, 50},
        {"Sinusoidal", 16, 0, {{4, 0}}, nullptr, "Sphere", 6371007.181,
         6371007.181, "meters",
         "+proj=sinu +lon_0=0 +x_0=0 +y_0=0 +R=6371007.181 +units=m", 30,
         20},
    };

    std::ostringstream oScript;
    oScript << "import pyproj, math\n"
               "def check(label, wkt, expected, lon, lat):\n"
               "    got = pyproj.CRS(wkt)\n"
               "    exp = pyproj.CRS(expected)\n"
               "    g = pyproj.Transformer.from_crs(exp.geodetic_crs, got, "
               "always_xy=True).transform(lon, lat)\n"
               "    e = pyproj.Transformer.from_crs(exp.geodetic_crs, exp, "
               "always_xy=True).transform(lon, lat)\n"
               "    ok = all(abs(a - b) < 1e-3 for a, b in zip(g, e))\n"
               "    ok = ok and abs(got.ellipsoid.semi_major_metre - "
               "exp.ellipsoid.semi_major_metre) < 1e-3\n"
               "    ok = ok and got.is_projected == exp.is_projected\n"
               "    print('%s|%s|%r|%r' % (label, 'OK' if ok else 'BAD', g, "
               "e))\n";
    int iCase = 0;
    for (const ProjCase &sCase : asCases)
    {
        auto poSRS = Convert(sCase);
        ASSERT_NE(poSRS, nullptr) << sCase.pszExpected;
        char *pszWKT = nullptr;
        const char *apszOptions[] = {"FORMAT=WKT2_2019", nullptr};
        ASSERT_EQ(poSRS->exportToWkt(&pszWKT, apszOptions), ZEKERR_NONE);
        std::string osWKT = pszWKT;
        VUQFree(pszWKT);
        oScript << "check('case" << iCase++ << "', r'''" << osWKT << "''', '"
                << sCase.pszExpected << "', " << sCase.dfLon << ", "
                << sCase.dfLat << ")\n";
    }
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(oScript.str(), osOut)) << osOut;
    for (int i = 0; i < iCase; ++i)
    {
        const std::string osOK = "case" + std::to_string(i) + "|OK|";
        EXPECT_NE(osOut.find(osOK), std::string::npos)
            << asCases[i].pszExpected << "\n"
            << osOut;
    }
}

TEST(HFAGeoref, ProjectionRecordEdgeCases)
{
    SupportFiles oSupport;
    /* A WGS 84 sized ellipsoid replaces zero axes in the caller's record. */
    Eprj_ProParameters sPro = {};
    sPro.proNumber = 1;
    sPro.proZone = 33;
    sPro.proParams[3] = -1;
    sPro.proName = const_cast<char *>("UTM");
    sPro.proSpheroid.sphereName = const_cast<char *>("");
    std::unique_ptr<ZEKSpatialReference> poSRS(
        HFAProjectionToSpatialRef(nullptr, &sPro, nullptr, nullptr));
    ASSERT_NE(poSRS, nullptr);
    EXPECT_EQ(sPro.proSpheroid.a, 6378137.0);
    EXPECT_EQ(sPro.proSpheroid.b, 6356752.3);
    EXPECT_TRUE(poSRS->IsProjected());
    EXPECT_STREQ(poSRS->GetAttrValue("PROJECTION"), "Transverse_Mercator");

    /* A parametric shift on a custom datum is kept. */
    Eprj_Datum sDatum = {};
    sDatum.datumname = const_cast<char *>("My datum");
    sDatum.type = EPRJ_DATUM_PARAMETRIC;
    sDatum.params[0] = 1;
    sDatum.params[1] = 2;
    sDatum.params[2] = 3;
    sPro.proNumber = 0;
    poSRS.reset(HFAProjectionToSpatialRef(&sDatum, &sPro, nullptr, nullptr));
    ASSERT_NE(poSRS, nullptr);
    EXPECT_STREQ(poSRS->GetAttrValue("GEOGCS"), "My datum");
    EXPECT_STREQ(poSRS->GetAttrValue("TOWGS84", 0), "1");
    EXPECT_STREQ(poSRS->GetAttrValue("TOWGS84", 2), "3");

    /* ... and dropped on NAD27 unless asked to keep it. */
    sDatum.datumname = const_cast<char *>("NAD27");
    poSRS.reset(HFAProjectionToSpatialRef(&sDatum, &sPro, nullptr, nullptr));
    ASSERT_NE(poSRS, nullptr);
    EXPECT_EQ(poSRS->GetAttrValue("TOWGS84"), nullptr);
    {
        QOXConfigOptionSetter oKeep("ZSR_STRIP_TOWGS84", "NO", false);
        poSRS.reset(
            HFAProjectionToSpatialRef(&sDatum, &sPro, nullptr, nullptr));
        ASSERT_NE(poSRS, nullptr);
        EXPECT_STREQ(poSRS->GetAttrValue("TOWGS84", 1), "2");
    }

    /* Numbers without a method, and external modules. */
    for (int nNumber : {15, 80})
    {
        sPro.proNumber = nNumber;
        poSRS.reset(
            HFAProjectionToSpatialRef(nullptr, &sPro, nullptr, nullptr));
        ASSERT_NE(poSRS, nullptr);
        EXPECT_TRUE(poSRS->IsLocal()) << nNumber;
    }
    sPro.proNumber = 20;
    poSRS.reset(HFAProjectionToSpatialRef(nullptr, &sPro, nullptr, nullptr));
    ASSERT_NE(poSRS, nullptr);
    /* The model names a projected CRS without a method "unnamed". */
    EXPECT_TRUE(poSRS->IsProjected());
    const char *pszMethod = poSRS->GetAttrValue("PROJECTION");
    EXPECT_TRUE(pszMethod == nullptr || EQUAL(pszMethod, "unnamed"))
        << pszMethod;

    sPro.proType = EPRJ_EXTERNAL;
    sPro.proExeName = const_cast<char *>("NZMG_v2");
    poSRS.reset(HFAProjectionToSpatialRef(nullptr, &sPro, nullptr, nullptr));
    ASSERT_NE(poSRS, nullptr);
    EXPECT_STREQ(poSRS->GetAttrValue("PROJECTION"), "New_Zealand_Map_Grid");

    /* Map info alone: a local system in its units. */
    Eprj_MapInfo sMI = {};
    sMI.proName = const_cast<char *>("Local grid");
    sMI.units = const_cast<char *>("furlong");
    poSRS.reset(HFAProjectionToSpatialRef(nullptr, nullptr, &sMI, nullptr));
    ASSERT_NE(poSRS, nullptr);
    EXPECT_TRUE(poSRS->IsLocal());
    const char *pszUnit = nullptr;
    EXPECT_EQ(poSRS->GetLinearUnits(&pszUnit), 1.0);
    EXPECT_STREQ(pszUnit, "furlong");
    EXPECT_EQ(HFAProjectionToSpatialRef(nullptr, nullptr, nullptr, nullptr),
              nullptr);

    /* An equidistant conic with P8 = 0 uses P2 for both parallels. */
    Eprj_ProParameters sEC = {};
    sEC.proNumber = 8;
    sEC.proName = const_cast<char *>("EC");
    sEC.proParams[2] = 40 * D2R;
    sEC.proParams[3] = 50 * D2R;
    sEC.proSpheroid.sphereName = const_cast<char *>("WGS 84");
    poSRS.reset(HFAProjectionToSpatialRef(nullptr, &sEC, nullptr, nullptr));
    ASSERT_NE(poSRS, nullptr);
    ZEKSpatialReference *poRaw = poSRS.get();
    char *pszProj4 = nullptr;
    poRaw->exportToProj4(&pszProj4);
    ASSERT_NE(pszProj4, nullptr);
    EXPECT_NE(std::string(pszProj4).find("+lat_2=40"), std::string::npos)
        << pszProj4;
    VUQFree(pszProj4);
}

}  // namespace

namespace
{

/* Records and a PE string written to a file, read back and compared: the
 * CRS made of the records and the PE string are the same CRS for PROJ. */
TEST(HFAGeoref, FileRecordsAgreeWithPEString)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("pyproj");
    SupportFiles oSupport;
    ScratchDir oDir("hfa_pe_srs");
    const std::string osName = oDir / "utm.img";
    hfainfo *psInfo = HFACreate(osName.c_str(), 20, 20, 1, EPT_u8, nullptr);
    ASSERT_NE(psInfo, nullptr);
    Eprj_ProParameters sPro = {};
    sPro.proNumber = 1;
    sPro.proZone = 33;
    sPro.proParams[3] = 1;
    sPro.proName = const_cast<char *>("UTM");
    sPro.proExeName = const_cast<char *>("");
    sPro.proSpheroid.sphereName = const_cast<char *>("WGS 84");
    sPro.proSpheroid.a = 6378137;
    sPro.proSpheroid.b = 6356752.314245179;
    ASSERT_EQ(HFASetProParameters(psInfo, &sPro), QE_None);
    Eprj_Datum sDatum = {};
    sDatum.datumname = const_cast<char *>("WGS 84");
    sDatum.type = EPRJ_DATUM_PARAMETRIC;
    ASSERT_EQ(HFASetDatum(psInfo, &sDatum), QE_None);
    Eprj_MapInfo sMI = {};
    sMI.proName = const_cast<char *>("UTM");
    sMI.upperLeftCenter = {500005, 4000005};
    sMI.lowerRightCenter = {500195, 3999815};
    sMI.pixelSize = {10, 10};
    sMI.units = const_cast<char *>("meters");
    ASSERT_EQ(HFASetMapInfo(psInfo, &sMI), QE_None);
    const char *pszPE =
        "PROJCS[\"WGS_1984_UTM_Zone_33N\",GEOGCS[\"GCS_WGS_1984\",DATUM["
        "\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,298.257223563]],"
        "PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],"
        "PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"False_Easting\","
        "500000.0],PARAMETER[\"False_Northing\",0.0],PARAMETER["
        "\"Central_Meridian\",15.0],PARAMETER[\"Scale_Factor\",0.9996],"
        "PARAMETER[\"Latitude_Of_Origin\",0.0],UNIT[\"Meter\",1.0]]";
    ASSERT_EQ(HFASetPEString(psInfo, pszPE), QE_None);
    ASSERT_EQ(HFAClose(psInfo), 0);

    psInfo = HFAOpen(osName.c_str(), "r");
    ASSERT_NE(psInfo, nullptr);
    const Eprj_ProParameters *psPro = HFAGetProParameters(psInfo);
    ASSERT_NE(psPro, nullptr);
    Eprj_ProParameters sProCopy = *psPro;
    std::unique_ptr<ZEKSpatialReference> poSRS(HFAProjectionToSpatialRef(
        HFAGetDatum(psInfo), &sProCopy, HFAGetMapInfo(psInfo),
        psInfo->poRootEntry->GetNamedChild("Layer_1.MapInformation")));
    ASSERT_NE(poSRS, nullptr);
    char *pszWKT = nullptr;
    const char *apszOptions[] = {"FORMAT=WKT2_2019", nullptr};
    ASSERT_EQ(poSRS->exportToWkt(&pszWKT, apszOptions), ZEKERR_NONE);
    char *pszReadPE = HFAGetPEString(psInfo);
    ASSERT_NE(pszReadPE, nullptr);
    double adfGT[6];
    EXPECT_TRUE(HFAGetGeoTransform(psInfo, adfGT));
    EXPECT_EQ(adfGT[0], 500000);
    EXPECT_EQ(adfGT[3], 4000010);
    HFAClose(psInfo);

    const std::string osScript =
        std::string("import pyproj\n"
                    "a = pyproj.CRS(r'''") +
        pszWKT + "''')\nb = pyproj.CRS(r'''" + pszReadPE +
        "''')\n"
        "print('SAME' if a.equals(b, ignore_axis_order=True) else 'DIFF')\n"
        "print('EPSG', a.to_epsg())\n";
    VUQFree(pszWKT);
    VUQFree(pszReadPE);
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(osScript, osOut)) << osOut;
    EXPECT_NE(osOut.find("SAME"), std::string::npos) << osOut;
    EXPECT_NE(osOut.find("EPSG 32633"), std::string::npos) << osOut;
}

}  // namespace
