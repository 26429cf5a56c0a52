// srs_ids of gpkg_spatial_ref_sys to spatial references (checked against
// pyproj) and back.
#include "gpkg_test_helpers.h"

#include <memory>

namespace
{

using gpkgtest::DatasetHolder;
using gpkgtest::ErrorCatcher;
using gpkgtest::MakeWithPython;
using gpkgtest::OpenGPKG;
using gpkgtest::TempDir;

struct SRSReleaser
{
    void operator()(ZEKSpatialReference *poSRS) const
    {
        if (poSRS)
            poSRS->Release();
    }
};
using SRSHolder = std::unique_ptr<ZEKSpatialReference, SRSReleaser>;

std::string ToWkt2(const ZEKSpatialReference *poSRS)
{
    char *pszWKT = nullptr;
    const char *const apszOptions[] = {"FORMAT=WKT2_2019", nullptr};
    poSRS->exportToWkt(&pszWKT, apszOptions);
    std::string osWKT(pszWKT ? pszWKT : "");
    VUQFree(pszWKT);
    return osWKT;
}

class GPKGSrsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        gpkgtest::RegisterDrivers();
    }
};

/* Rows: 4326 as EPSG with a wrong definition text (the code wins), the same
 * text under 100000 (parsed), a custom UTM WKT1, a WKT2-only row in
 * definition_12_063 with an epoch, and an unparseable one. */
const char *const kSrsRows = R"PY(
import pyproj
core(con)
con.execute('ALTER TABLE gpkg_spatial_ref_sys ADD COLUMN definition_12_063 TEXT')
con.execute('ALTER TABLE gpkg_spatial_ref_sys ADD COLUMN epoch DOUBLE')
con.execute("UPDATE gpkg_spatial_ref_sys SET definition = ? WHERE srs_id = 4326",
            (pyproj.CRS.from_epsg(4258).to_wkt('WKT1_ESRI'),))
con.execute("INSERT INTO gpkg_spatial_ref_sys VALUES ('x', 100000, 'epsg', 4326, ?, NULL, 'undefined', NULL)",
            (pyproj.CRS.from_epsg(4258).to_wkt('WKT1_ESRI'),))
con.execute("INSERT INTO gpkg_spatial_ref_sys VALUES ('utm', 100001, 'NONE', 100001, ?, NULL, 'undefined', NULL)",
            (pyproj.CRS.from_epsg(32631).to_wkt('WKT1_ESRI'),))
con.execute("INSERT INTO gpkg_spatial_ref_sys VALUES ('dyn', 100002, 'NONE', 100002, 'undefined', NULL, ?, 2020.5)",
            (pyproj.CRS.from_epsg(9000).to_wkt('WKT2_2019'),))
con.execute("INSERT INTO gpkg_spatial_ref_sys VALUES ('bad', 100003, 'NONE', 100003, 'NOT A WKT', NULL, 'undefined', NULL)")
)PY";

}  // namespace

TEST_F(GPKGSrsTest, FromSrsIdMatchesPyproj)
{
    GPKG_SKIP_WITHOUT_ORACLE();
    if (!voxatest::PythonHasModules("pyproj"))
        GTEST_SKIP() << "pyproj is missing";
    TempDir oDir;
    const std::string osPath = oDir.Path("srs.gpkg");
    MakeWithPython(osPath, kSrsRows);

    DatasetHolder poDS(OpenGPKG(osPath, false, nullptr, VOXA_OF_VECTOR | VOXA_OF_UPDATE));
    ASSERT_NE(poDS, nullptr);

    struct Case
    {
        int nSrsId;
        const char *pszPyproj; /* expression giving the expected CRS */
        double dfEpoch;
    };
    const Case aoCases[] = {
        {4326, "pyproj.CRS.from_epsg(4326)", 0},
        {100000, "pyproj.CRS.from_epsg(4258)", 0},
        {100001, "pyproj.CRS.from_epsg(32631)", 0},
        {100002, "pyproj.CRS.from_epsg(9000)", 2020.5},
    };
    std::string osScript = "import pyproj\n";
    for (const auto &oCase : aoCases)
    {
        SRSHolder poSRS(poDS->GetSpatialRefFromSrsId(oCase.nSrsId, false));
        ASSERT_NE(poSRS, nullptr) << oCase.nSrsId;
        EXPECT_EQ(poSRS->GetAxisMappingStrategy(), ZAMS_TRADITIONAL_GIS_ORDER);
        EXPECT_EQ(poSRS->GetCoordinateEpoch(), oCase.dfEpoch);
        osScript += "a = pyproj.CRS.from_wkt(r'''" + ToWkt2(poSRS.get()) +
                    "''')\nb = " + oCase.pszPyproj +
                    "\nprint(" + std::to_string(oCase.nSrsId) +
                    ", a.equals(b, ignore_axis_order=True))\n";
    }
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(osScript, osOut)) << osOut;
    for (const auto &oCase : aoCases)
        EXPECT_NE(osOut.find(std::to_string(oCase.nSrsId) + " True"),
                  std::string::npos)
            << osOut;

    // The cache hands out the same object again.
    SRSHolder poA(poDS->GetSpatialRefFromSrsId(100001, false));
    SRSHolder poB(poDS->GetSpatialRefFromSrsId(100001, false));
    EXPECT_EQ(poA.get(), poB.get());
}

TEST_F(GPKGSrsTest, ReservedUnknownAndBadIds)
{
    GPKG_SKIP_WITHOUT_ORACLE();
    if (!voxatest::PythonHasModules("pyproj"))
        GTEST_SKIP() << "pyproj is missing";
    TempDir oDir;
    const std::string osPath = oDir.Path("srs.gpkg");
    MakeWithPython(osPath, std::string(kSrsRows) +
                               "con.execute('DELETE FROM gpkg_spatial_ref_sys "
                               "WHERE srs_id IN (0, -1)')\n");
    DatasetHolder poDS(OpenGPKG(osPath, false, nullptr, VOXA_OF_VECTOR | VOXA_OF_UPDATE));
    ASSERT_NE(poDS, nullptr);

    {
        SRSHolder po0(poDS->GetSpatialRefFromSrsId(0, false));
        ASSERT_NE(po0, nullptr);
        EXPECT_TRUE(po0->IsGeographic());
        EXPECT_STREQ(po0->GetName(), "Undefined geographic SRS");
        SRSHolder po0b(poDS->GetSpatialRefFromSrsId(0, false));
        EXPECT_EQ(po0.get(), po0b.get());
        SRSHolder poM1(poDS->GetSpatialRefFromSrsId(-1, false));
        ASSERT_NE(poM1, nullptr);
        EXPECT_TRUE(poM1->IsLocal());
        EXPECT_STREQ(poM1->GetName(), "Undefined Cartesian SRS");
    }
    {
        ErrorCatcher oErrors;
        EXPECT_EQ(poDS->GetSpatialRefFromSrsId(100003, false), nullptr);
        EXPECT_EQ(oErrors.Count("Unable to parse srs_id '100003' well-known "
                                "text 'NOT A WKT'"),
                  1);
        const size_t nReports = oErrors.m_aosMsg.size();
        EXPECT_EQ(poDS->GetSpatialRefFromSrsId(100003, false), nullptr);
        EXPECT_EQ(oErrors.m_aosMsg.size(), nReports);
    }
    {
        // An srs_id absent from the table, with and without the EPSG
        // fall-back; the fall-back is not cached.
        QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
        ErrorCatcher oErrors;
        SRSHolder poSRS(poDS->GetSpatialRefFromSrsId(32632, true));
        ASSERT_NE(poSRS, nullptr);
        EXPECT_STREQ(poSRS->GetAuthorityCode(nullptr), "32632");
        SRSHolder poSRS2(poDS->GetSpatialRefFromSrsId(32632, true));
        EXPECT_EQ(oErrors.m_aosDebug.size() >= 2, true);
        EXPECT_TRUE(oErrors.m_aosMsg.empty());
        EXPECT_EQ(poDS->GetSpatialRefFromSrsId(32633, false), nullptr);
        EXPECT_TRUE(oErrors.Has("unable to read srs_id '32633' from "
                                "gpkg_spatial_ref_sys"));
    }
}

TEST_F(GPKGSrsTest, GetOrAddSrsId)
{
    GPKG_SKIP_WITHOUT_ORACLE();
    TempDir oDir;
    const std::string osPath = oDir.Path("add.gpkg");
    MakeWithPython(osPath, "core(con)\n");
    DatasetHolder poDS(OpenGPKG(osPath, true));
    ASSERT_NE(poDS, nullptr);

    ZEKSpatialReference oWGS84;
    oWGS84.importFromEPSG(4326);
    EXPECT_EQ(poDS->GetOrAddSrsId(&oWGS84), 4326);

    // Unidentified definitions get new ids from 100000 on, and are found
    // again by their definition.
    ZEKSpatialReference oCustom;
    oCustom.SetFromUserInput("+proj=merc +lon_0=12.345 +datum=WGS84 +units=m");
    const int nId = poDS->GetOrAddSrsId(&oCustom);
    EXPECT_EQ(nId, 100000);
    EXPECT_EQ(poDS->GetOrAddSrsId(&oCustom), 100000);
    ZEKSpatialReference oCustom2;
    oCustom2.SetFromUserInput("+proj=merc +lon_0=1.5 +datum=WGS84 +units=m");
    EXPECT_EQ(poDS->GetOrAddSrsId(&oCustom2), 100001);

    // An EPSG code not yet in the table is used as the srs_id.
    ZEKSpatialReference oUTM;
    oUTM.importFromEPSG(32631);
    EXPECT_EQ(poDS->GetOrAddSrsId(&oUTM), 32631);
    SRSHolder poBack(poDS->GetSpatialRefFromSrsId(32631, false));
    ASSERT_NE(poBack, nullptr);
    EXPECT_TRUE(poBack->IsSame(&oUTM));

    SRSHolder po0(poDS->GetSpatialRefFromSrsId(0, false));
    EXPECT_EQ(poDS->GetOrAddSrsId(po0.get()), 0);

    // A dynamic CRS with a coordinate epoch upgrades the table (WKT2 and
    // epoch columns, extension rows) and is found again by definition and
    // epoch.
    ZEKSpatialReference oDyn;
    oDyn.importFromEPSG(9000);
    oDyn.SetCoordinateEpoch(2020.5);
    const int nDyn = poDS->GetOrAddSrsId(&oDyn);
    EXPECT_GE(nDyn, 100000);
    EXPECT_EQ(poDS->GetOrAddSrsId(&oDyn), nDyn);
    SRSHolder poDynBack(poDS->GetSpatialRefFromSrsId(nDyn, false));
    ASSERT_NE(poDynBack, nullptr);
    EXPECT_EQ(poDynBack->GetCoordinateEpoch(), 2020.5);
    poDS.reset();
    const std::string osOut = MakeWithPython(
        osPath, "print(sorted(r[0] for r in con.execute('SELECT "
                "extension_name FROM gpkg_extensions')))\n"
                "print(con.execute('SELECT COUNT(*) FROM gpkg_spatial_ref_sys "
                "WHERE epoch = 2020.5').fetchone()[0])\n");
    EXPECT_EQ(osOut, "['gpkg_crs_wkt_1_1', 'gpkg_crs_wkt_1_1']\n1\n");
}
