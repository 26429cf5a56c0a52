// MapInfo CoordSys clauses: parsing into projection records, conversion to
// and from spatial references (checked with pyproj against the published
// definitions), writing back, and the native table's spatial reference.
#include "mitab_test_helpers.h"

#include "qox_conv.h"
#include "voxa.h"
#include "qox_string.h"
#include "zek_spatialref.h"
#include "zek_srs_api.h"

#include <cmath>
#include <memory>
#include <sstream>

namespace
{

using mitabtest::Catcher;

struct SRSDeleter
{
    void operator()(ZEKSpatialReference *po) const
    {
        if (po)
            po->Release();
    }
};
using SRSPtr = std::unique_ptr<ZEKSpatialReference, SRSDeleter>;

std::string ToWkt(const ZEKSpatialReference *poSRS)
{
    char *pszWKT = nullptr;
    poSRS->exportToWkt(&pszWKT);
    std::string os = pszWKT ? pszWKT : "";
    QOXFree(pszWKT);
    return os;
}

std::string ToCoordSys(const ZEKSpatialReference *poSRS)
{
    char *psz = MITABSpatialRef2CoordSys(poSRS);
    std::string os = psz ? psz : "";
    QOXFree(psz);
    return os;
}

/* ------------------------------------------------------------------ */
/* Published clauses: PROJ agrees with the expected definitions, and   */
/* the clause written back is the one read.                            */
/* ------------------------------------------------------------------ */

struct ClauseCase
{
    const char *pszClause;
    const char *pszExpectedCRS;  // for pyproj
    const char *pszWrittenBack;  // null: the clause itself
};

const ClauseCase asClauses[] = {
    // Longitude/latitude.
    {"Earth Projection 1, 104", "EPSG:4326", nullptr},
    {"Earth Projection 1, 33", "+proj=longlat +ellps=GRS80 +no_defs", nullptr},
    {"Earth Projection 1, 62", "+proj=longlat +ellps=clrk66 +no_defs",
     nullptr},
    // UTM.
    {"Earth Projection 8, 104, \"m\", 3, 0, 0.9996, 500000, 0", "EPSG:32631",
     nullptr},
    {"Earth Projection 8, 104, \"m\", 15, 0, 0.9996, 500000, 10000000",
     "EPSG:32733", nullptr},
    {"Earth Projection 8, 74, \"m\", -93, 0, 0.9996, 500000, 0",
     "+proj=utm +zone=15 +ellps=GRS80 +units=m +no_defs", nullptr},
    // Transverse Mercator: British National Grid, in feet.
    {"Earth Projection 8, 79, \"m\", -2, 49, 0.9996012717, 400000, -100000",
     "+proj=tmerc +lat_0=49 +lon_0=-2 +k=0.9996012717 +x_0=400000 "
     "+y_0=-100000 +ellps=airy +units=m +no_defs",
     nullptr},
    {"Earth Projection 8, 62, \"survey ft\", -105.16666666667, 36.75, "
     "0.9999090909, 500000, 0",
     "+proj=tmerc +lat_0=36.75 +lon_0=-105.16666666667 +k=0.9999090909 "
     "+x_0=152400.30480061 +y_0=0 +ellps=clrk66 +units=us-ft +no_defs",
     nullptr},
    // Lambert conformal conic: Lambert 93 and a state plane zone.
    {"Earth Projection 3, 33, \"m\", 3, 46.5, 44, 49, 700000, 6600000",
     "+proj=lcc +lat_0=46.5 +lon_0=3 +lat_1=49 +lat_2=44 +x_0=700000 "
     "+y_0=6600000 +ellps=GRS80 +units=m +no_defs",
     nullptr},
    {"Earth Projection 3, 74, \"m\", -84.25, 37.5, 37.9666666667, "
     "38.9666666667, 500000, 0",
     "+proj=lcc +lat_0=37.5 +lon_0=-84.25 +lat_1=37.9666666667 "
     "+lat_2=38.9666666667 +x_0=500000 +y_0=0 +ellps=GRS80 +units=m "
     "+no_defs",
     nullptr},
    // Albers equal area (conterminous US).
    {"Earth Projection 9, 74, \"m\", -96, 23, 29.5, 45.5, 0, 0",
     "+proj=aea +lat_0=23 +lon_0=-96 +lat_1=29.5 +lat_2=45.5 +x_0=0 +y_0=0 "
     "+ellps=GRS80 +units=m +no_defs",
     nullptr},
    // Polar stereographic (north) and polar azimuthal equal area.
    {"Earth Projection 20, 104, \"m\", 0, 90, 0.994, 2000000, 2000000",
     "+proj=stere +lat_0=90 +lon_0=0 +k=0.994 +x_0=2000000 +y_0=2000000 "
     "+ellps=WGS84 +units=m +no_defs",
     nullptr},
    {"Earth Projection 4, 104, \"m\", 0, -90, 90",
     "+proj=laea +lat_0=-90 +lon_0=0 +x_0=0 +y_0=0 +ellps=WGS84 +units=m "
     "+no_defs",
     nullptr},
    // Mercator, Miller, Robinson, Sinusoidal, Cassini, Swiss oblique.
    {"Earth Projection 10, 104, \"m\", 0",
     "+proj=merc +lon_0=0 +k=1 +x_0=0 +y_0=0 +ellps=WGS84 +units=m +no_defs",
     nullptr},
    {"Earth Projection 11, 104, \"m\", 10",
     "+proj=mill +lon_0=10 +x_0=0 +y_0=0 +ellps=WGS84 +units=m +no_defs",
     nullptr},
    {"Earth Projection 12, 104, \"m\", -20",
     "+proj=robin +lon_0=-20 +x_0=0 +y_0=0 +ellps=WGS84 +units=m +no_defs",
     nullptr},
    {"Earth Projection 16, 104, \"km\", 10",
     "+proj=sinu +lon_0=10 +x_0=0 +y_0=0 +ellps=WGS84 +units=km +no_defs",
     nullptr},
    {"Earth Projection 30, 104, \"m\", 31.73409694444, 31.73409694444, "
     "170251.555, 126867.909",
     "+proj=cass +lat_0=31.73409694444 +lon_0=31.73409694444 "
     "+x_0=170251.555 +y_0=126867.909 +ellps=WGS84 +units=m +no_defs",
     nullptr},
    // Datum given by shifts (999) and by 7 parameters (9999): bound to
    // WGS 84, unless a datum of the table has these values.
    {"Earth Projection 1, 999, 4, -80, -90, -100",
     "+proj=longlat +ellps=intl +towgs84=-80,-90,-100,0,0,0,0 +no_defs",
     nullptr},
    {"Earth Projection 1, 9999, 10, 580, 100, 400, -1.5, -0.5, 3, 8, 0",
     "+proj=longlat +ellps=bessel "
     "+towgs84=580,100,400,1.5,0.5,-3,8 +no_defs",
     nullptr},
    {"Earth Projection 1, 999, 4, -87, -98, -121",
     "+proj=longlat +ellps=intl +no_defs", "Earth Projection 1, 28"},
    {"Earth Projection 1, 9999, 10, 582, 105, 414, -1.04, -0.35, 3.08, 8.3, 0",
     "+proj=longlat +ellps=bessel +no_defs", "Earth Projection 1, 1000"},
    // Non-earth.
    {"NonEarth Units \"m\"", "LOCAL_CS", nullptr},
    {"NonEarth Units \"ft\"", "LOCAL_CS", nullptr},
};

TEST(MITABCoordSys, PublishedClausesAgreeWithPROJAndWriteBack)
{
    std::ostringstream oScript;
    oScript << "import pyproj, sys\n"
               "from pyproj import Transformer\n"
               "cases = []\n";
    std::vector<std::string> aosWkt;
    for (const auto &sCase : asClauses)
    {
        SCOPED_TRACE(sCase.pszClause);
        SRSPtr poSRS(MITABCoordSys2SpatialRef(sCase.pszClause));
        ASSERT_NE(poSRS, nullptr);

        const std::string osBack = ToCoordSys(poSRS.get());
        EXPECT_EQ(osBack, sCase.pszWrittenBack ? sCase.pszWrittenBack
                                               : sCase.pszClause);
        const std::string osWkt = ToWkt(poSRS.get());
        aosWkt.push_back(osWkt);
        if (STARTS_WITH(sCase.pszExpectedCRS, "LOCAL_CS"))
        {
            EXPECT_TRUE(STARTS_WITH(osWkt.c_str(), "LOCAL_CS")) << osWkt;
            continue;
        }
        oScript << "cases.append((" << "r'''" << sCase.pszClause << "''', r'''"
                << osWkt << "''', r'''" << sCase.pszExpectedCRS << "'''))\n";
    }

    VOXA_SKIP_WITHOUT_PY_MODULES("pyproj");
    // The projection formulas are compared point by point from each
    // system's own geographic base; ellipsoid, prime meridian, unit and
    // binding to WGS 84 are compared as values.
    oScript << R"PY(
pts = [(-1.5, 0.3), (2.1, 1.7), (0.4, -2.2)]
bad = 0
for clause, wkt, exp in cases:
    a = pyproj.CRS(wkt)
    b = pyproj.CRS(exp)
    msgs = []
    ea, eb = a.ellipsoid, b.ellipsoid
    if abs(ea.semi_major_metre - eb.semi_major_metre) > 1e-3 or \
       abs(ea.inverse_flattening - eb.inverse_flattening) > 1e-6:
        msgs.append('ellipsoid %s vs %s' % (ea, eb))
    if abs(a.prime_meridian.longitude - b.prime_meridian.longitude) > 1e-9:
        msgs.append('prime meridian')
    if a.is_projected != b.is_projected:
        msgs.append('projected flag')
    if a.is_projected:
        ua = a.axis_info[0].unit_conversion_factor
        ub = b.axis_info[0].unit_conversion_factor
        if abs(ua - ub) > 1e-12 * ub:
            msgs.append('unit %r vs %r' % (ua, ub))
        lon0 = b.to_dict().get('lon_0', 0)
        lat0 = b.to_dict().get('lat_0', 0)
        if abs(lat0) == 90:
            lat0 = 60 if lat0 > 0 else -60
        ta = Transformer.from_crs(a.geodetic_crs, a, always_xy=True)
        tb = Transformer.from_crs(b.geodetic_crs, b, always_xy=True)
        for dx, dy in pts:
            xa, ya = ta.transform(lon0 + dx, lat0 + dy)
            xb, yb = tb.transform(lon0 + dx, lat0 + dy)
            if abs(xa - xb) > 1e-3 or abs(ya - yb) > 1e-3:
                msgs.append('point %r: %r vs %r' % ((dx, dy), (xa, ya), (xb, yb)))
    wa = a.to_wkt('WKT1_GDAL')
    da = b.to_dict().get('towgs84')
    if da is not None:
        if isinstance(da, (list, tuple)):
            exp7 = [float(v) for v in da]
        else:
            exp7 = [float(v) for v in str(da).split(',')]
        import re
        m = re.search(r'TOWGS84\[([^\]]*)\]', wa)
        got = [float(v) for v in m.group(1).split(',')] if m else None
        if got is None or any(abs(x - y) > 1e-9 for x, y in zip(got, exp7)):
            msgs.append('towgs84 %r vs %r' % (got, exp7))
    if msgs:
        bad += 1
        print('MISMATCH', clause, '|', '; '.join(msgs))
print('DONE', bad)
)PY";
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(oScript.str(), osOut)) << osOut;
    EXPECT_NE(osOut.find("DONE 0"), std::string::npos) << osOut;
}

/* ------------------------------------------------------------------ */
/* Reading clauses into records                                        */
/* ------------------------------------------------------------------ */

TEST(MITABCoordSys, ClauseParsingRules)
{
    struct Case
    {
        const char *pszText;
        int nProj;
        int nDatum;
        int nEllipsoid;
        int nUnits;
        double dP0;
    };
    const Case asCases[] = {
        {"CoordSys Earth Projection 1, 104", 1, 104, 28, 0, 0},
        {"  coordsys earth projection 1008, 104, \"m\", 3", 8, 104, 28, 7, 3},
        {"Earth Projection 2008, 104, \"m\", 3", 8, 104, 28, 7, 3},
        {"Earth Projection 3008, 104, \"m\", 3", 8, 104, 28, 7, 3},
        // The first row of an id gives the datum; an unknown id gives WGS 84.
        {"Earth Projection 1, 62", 1, 62, 7, 0, 0},
        {"Earth Projection 1, 4242", 1, 104, 28, 0, 0},
        // Units by number or by abbreviation, any case; unknown: 255.
        {"Earth Projection 8, 104, 8, -120", 8, 104, 28, 8, -120},
        {"Earth Projection 8, 104, \"SURVEY FOOT\", -120", 8, 104, 28, 8, -120},
        {"Earth Projection 8, 104, \"furlong\", 1", 8, 104, 28, 255, 1},
        // Non-earth: the second token is skipped whatever it is; no units
        // token leaves code 0 (miles). The datum is the row of id 0.
        {"CoordSys NonEarth Units \"m\" Bounds (0, 0) (100, 100)", 0, 0, 29,
         7, 0},
        {"CoordSys NonEarth Units", 0, 0, 29, 0, 0},
        {"NonEarth Foo Units \"km\"", 0, 0, 29, 1, 0},
        // A datum with too few shift values reads nothing more for the
        // datum: the next token is the units code.
        {"Earth Projection 1, 999, 4", 1, 0, 0, 4, 0},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszText);
        TABProjInfo sProj;
        ASSERT_EQ(MITABCoordSys2TABProjInfo(sCase.pszText, &sProj), 0);
        EXPECT_EQ(sProj.nProjId, sCase.nProj);
        EXPECT_EQ(sProj.nDatumId, sCase.nDatum);
        EXPECT_EQ(sProj.nEllipsoidId, sCase.nEllipsoid);
        EXPECT_EQ(sProj.nUnitsId, sCase.nUnits);
        EXPECT_EQ(sProj.adProjParams[0], sCase.dP0);
    }

    // A second keyword clause after the parameters is read as further
    // parameters while fewer than six were read; more tokens are ignored.
    TABProjInfo sProj;
    ASSERT_EQ(MITABCoordSys2TABProjInfo(
                  "Earth Projection 1010, 104, \"m\", 5 Affine Units \"m\", "
                  "1, 2, 3, 4, 5, 6, 7",
                  &sProj),
              0);
    EXPECT_EQ(sProj.nProjId, 10);
    EXPECT_EQ(sProj.adProjParams[0], 5.0);
    EXPECT_EQ(sProj.adProjParams[1], 0.0);  // "Affine" is not a number
    EXPECT_EQ(sProj.adProjParams[5], 2.0);

    // Shift and parameter values are read with the C locale whatever the
    // process locale is.
    ASSERT_EQ(MITABCoordSys2TABProjInfo(
                  "Earth Projection 1, 9999, 4, 1.5, 2, 3, 0.1, 0.2, 0.3, "
                  "4, 2.337229166667",
                  &sProj),
              0);
    EXPECT_EQ(sProj.nDatumId, 0);
    EXPECT_EQ(sProj.nEllipsoidId, 4);
    EXPECT_EQ(sProj.dDatumShiftX, 1.5);
    EXPECT_EQ(sProj.adDatumParams[4], 2.337229166667);
}

TEST(MITABCoordSys, MalformedClauses)
{
    TABProjInfo sProj;
    {
        Catcher oCatcher;
        EXPECT_EQ(MITABCoordSys2TABProjInfo(nullptr, &sProj), -1);
        EXPECT_EQ(MITABCoordSys2TABProjInfo("", &sProj), -1);
        EXPECT_EQ(MITABCoordSys2TABProjInfo("   ", &sProj), -1);
        EXPECT_TRUE(oCatcher.m_aosMsg.empty());
    }
    // "CoordSys" alone is not followed by anything to skip: it is the
    // first token of an unknown clause.
    for (const char *pszBad : {"Earth 8, 104", "Earth Projection", "Foo",
                               "NonEarth", "Projection 1, 104", "CoordSys"})
    {
        SCOPED_TRACE(pszBad);
        Catcher oCatcher;
        EXPECT_EQ(MITABCoordSys2TABProjInfo(pszBad, &sProj), -1);
        EXPECT_TRUE(oCatcher.Has("Failed parsing CoordSys: '"));
        EXPECT_TRUE(oCatcher.HasNumber(QOXE_BadArgument));
        EXPECT_EQ(MITABCoordSys2SpatialRef(pszBad), nullptr);
    }
    {
        Catcher oCatcher;
        ZEKSpatialReference oSRS;
        EXPECT_NE(oSRS.importFromMICoordSys("Earth Projection"), ZEKERR_NONE);
        EXPECT_NE(ZSRImportFromMICoordSys(nullptr, "x"), ZEKERR_NONE);
        EXPECT_TRUE(oCatcher.Has("Pointer 'hSRS' is NULL"));
    }
}

TEST(MITABCoordSys, BoundsPart)
{
    double dXMin = -1, dYMin = -1, dXMax = -1, dYMax = -1;
    EXPECT_TRUE(MITABParseCoordSysBounds(
        "CoordSys NonEarth Units \"m\" Bounds (0, 0) (100, 100)", dXMin, dYMin,
        dXMax, dYMax));
    EXPECT_EQ(dXMin, 0.0);
    EXPECT_EQ(dYMin, 0.0);
    EXPECT_EQ(dXMax, 100.0);
    EXPECT_EQ(dYMax, 100.0);
    EXPECT_TRUE(MITABParseCoordSysBounds(
        "Earth Projection 8, 104, \"m\", 3, 0 bounds(-7.5,1e6) (2.25, 3)",
        dXMin, dYMin, dXMax, dYMax));
    EXPECT_EQ(dXMin, -7.5);
    EXPECT_EQ(dYMin, 1e6);
    EXPECT_EQ(dXMax, 2.25);
    EXPECT_EQ(dYMax, 3.0);
    EXPECT_FALSE(MITABParseCoordSysBounds("NonEarth Units \"m\"", dXMin, dYMin,
                                          dXMax, dYMax));
    EXPECT_FALSE(MITABParseCoordSysBounds("NonEarth Units \"m\" Bounds (1, 2)",
                                          dXMin, dYMin, dXMax, dYMax));
}

/* ------------------------------------------------------------------ */
/* Records to spatial references                                       */
/* ------------------------------------------------------------------ */

TEST(MITABCoordSys, GeographicWGS84)
{
    SRSPtr poSRS(MITABCoordSys2SpatialRef("CoordSys Earth Projection 1, 104"));
    ASSERT_NE(poSRS, nullptr);
    EXPECT_TRUE(poSRS->IsGeographic());
    EXPECT_STREQ(poSRS->GetAttrValue("DATUM"), "WGS_1984");
    EXPECT_STREQ(poSRS->GetAttrValue("SPHEROID"), "WGS 84");
    EXPECT_EQ(poSRS->GetSemiMajor(), 6378137.0);
    EXPECT_EQ(poSRS->GetInvFlattening(), 298.257223563);
    EXPECT_STREQ(poSRS->GetAttrValue("PRIMEM"), "Greenwich");
    double adTOWGS84[7];
    EXPECT_NE(poSRS->GetTOWGS84(adTOWGS84, 7), ZEKERR_NONE);
    EXPECT_EQ(poSRS->GetAxisMappingStrategy(), ZAMS_TRADITIONAL_GIS_ORDER);
    EXPECT_EQ(ToCoordSys(poSRS.get()), "Earth Projection 1, 104");
}

TEST(MITABCoordSys, CustomDatumParisMeridian)
{
    SRSPtr poSRS(MITABCoordSys2SpatialRef(
        "Earth Projection 1, 9999, 4, 1, 2, 3, 0.1, 0.2, 0.3, 4, "
        "2.337229166667"));
    ASSERT_NE(poSRS, nullptr);
    EXPECT_STREQ(poSRS->GetAttrValue("PRIMEM"), "Paris");
    EXPECT_STREQ(poSRS->GetAttrValue("DATUM"),
                 "MIF 9999,4,1,2,3,0.1,0.2,0.3,4,2.337229166667");
    double ad[7] = {};
    ASSERT_EQ(poSRS->GetTOWGS84(ad, 7), ZEKERR_NONE);
    const double adExpected[7] = {1, 2, 3, -0.1, -0.2, -0.3, 4};
    for (int i = 0; i < 7; i++)
        EXPECT_DOUBLE_EQ(ad[i], adExpected[i]) << i;
    // The datum name carries everything back.
    EXPECT_EQ(ToCoordSys(poSRS.get()),
              "Earth Projection 1, 9999, 4, 1, 2, 3, 0.1, 0.2, 0.3, 4, "
              "2.337229166667");

    // Shifts only: a 999 name, zero rotations given as +0.
    SRSPtr po999(MITABCoordSys2SpatialRef("Earth Projection 1, 999, 7, 1, 2, 3"));
    ASSERT_NE(po999, nullptr);
    EXPECT_STREQ(po999->GetAttrValue("DATUM"), "MIF 999,7,1,2,3");
    ASSERT_EQ(po999->GetTOWGS84(ad, 7), ZEKERR_NONE);
    EXPECT_FALSE(std::signbit(ad[3]));
    EXPECT_EQ(ToCoordSys(po999.get()), "Earth Projection 1, 999, 7, 1, 2, 3");

    // Shifts that a table row has read as that row.
    SRSPtr poNAD27(MITABCoordSys2SpatialRef("Earth Projection 1, 999, 7, -8, 160, 176"));
    ASSERT_NE(poNAD27, nullptr);
    // (The spatial-reference layer shows the official name of the row's
    // "NAD_1927".)
    EXPECT_STREQ(poNAD27->GetAttrValue("DATUM"), "North_American_Datum_1927");
    EXPECT_EQ(ToCoordSys(poNAD27.get()), "Earth Projection 1, 62");
}

TEST(MITABCoordSys, UnitsReadAndWritten)
{
    // An unknown abbreviation reads as metres and writes back empty.
    SRSPtr poSRS(MITABCoordSys2SpatialRef(
        "Earth Projection 8, 104, \"furlong\", 3, 0, 0.9996, 500000, 0"));
    ASSERT_NE(poSRS, nullptr);
    EXPECT_EQ(poSRS->GetLinearUnits(), 1.0);
    EXPECT_EQ(ToCoordSys(poSRS.get()),
              "Earth Projection 8, 104, \"m\", 3, 0, 0.9996, 500000, 0");
    TABProjInfo sProj;
    ASSERT_EQ(MITABCoordSys2TABProjInfo(
                  "Earth Projection 8, 104, \"furlong\", 3, 0, 1", &sProj),
              0);
    EXPECT_EQ(sProj.nUnitsId, 255);
    SRSPtr poFromRecord(MITABTABProjInfo2SpatialRef(&sProj));
    EXPECT_EQ(poFromRecord->GetLinearUnits(), 1.0);

    // "NonEarth Units" alone: a local system in miles.
    SRSPtr poMiles(MITABCoordSys2SpatialRef("CoordSys NonEarth Units"));
    ASSERT_NE(poMiles, nullptr);
    const char *pszUnit = nullptr;
    EXPECT_EQ(poMiles->GetLinearUnits(&pszUnit), 1609.344);
    EXPECT_STREQ(pszUnit, "Mile");
    EXPECT_EQ(ToCoordSys(poMiles.get()), "NonEarth Units \"mi\"");

    // Writing picks the code from the unit value or name.
    struct UnitCase
    {
        const char *pszName;
        double dFactor;
        const char *pszAbbrev;
    };
    const UnitCase asUnits[] = {
        {"kilometre", 1000.0, "km"},         {"Inch", 0.0254, "in"},
        {"foot", 0.3048, "ft"},              {"IYARD", 0.9144, "yd"},
        {"millimetre", 0.001, "mm"},         {"centimetre", 0.01, "cm"},
        {"US survey foot", 0.3048006096012192, "survey ft"},
        {"Nautical Mile", 1852.0, "nmi"},     {"Link", 0.201168, "li"},
        {"GUNTERCHAIN", 20.1168, "ch"},       {"Rod", 5.0292, "rd"},
        {"IMILE", 1609.344, "mi"},            {"whatever", 3.5, "m"},
    };
    for (const auto &sUnit : asUnits)
    {
        SCOPED_TRACE(sUnit.pszName);
        ZEKSpatialReference oSRS;
        oSRS.SetLocalCS("x");
        oSRS.SetLinearUnits(sUnit.pszName, sUnit.dFactor);
        EXPECT_EQ(ToCoordSys(&oSRS),
                  std::string("NonEarth Units \"") + sUnit.pszAbbrev + "\"");
    }
}

TEST(MITABCoordSys, LambertParallelsAndEPSGCode)
{
    // MapInfo keeps the parallels of some systems crossed; the table row
    // restores the order and the EPSG code.
    TABProjInfo sProj;
    ASSERT_EQ(MITABCoordSys2TABProjInfo(
                  "Earth Projection 3, 74, \"m\", -122, 39.3333333333, 40, "
                  "41.6666666667, 2000000, 500000",
                  &sProj),
              0);
    SRSPtr poSRS(MITABTABProjInfo2SpatialRef(&sProj));
    EXPECT_NEAR(poSRS->GetNormProjParm("standard_parallel_1"), 41.6666666667,
                1e-9);
    EXPECT_NEAR(poSRS->GetNormProjParm("standard_parallel_2"), 40, 1e-9);
    EXPECT_STREQ(poSRS->GetAuthorityName("PROJCS"), "EPSG");
    EXPECT_STREQ(poSRS->GetAuthorityCode("PROJCS"), "2225");
    // Written back in MapInfo's order.
    EXPECT_EQ(ToCoordSys(poSRS.get()),
              "Earth Projection 3, 74, \"m\", -122, 39.3333333333, 40, "
              "41.6666666667, 2000000, 500000");

    // Lambert 93 gets its names.
    SRSPtr poL93(MITABCoordSys2SpatialRef(
        "Earth Projection 3, 33, \"m\", 3, 46.5, 44, 49, 700000, 6600000"));
    ASSERT_NE(poL93, nullptr);
    EXPECT_STREQ(poL93->GetAttrValue("PROJCS"), "RGF93 / Lambert-93");
    EXPECT_STREQ(poL93->GetAttrValue("GEOGCS"), "RGF93");
    EXPECT_TRUE(STARTS_WITH(poL93->GetAttrValue("DATUM"),
                            "Reseau_Geodesique_Francais_1993"));
    EXPECT_STREQ(poL93->GetAuthorityCode("PROJCS"), "2154");

    // A one-parallel Lambert is written in its two-parallel form.
    ZEKSpatialReference oLCC1;
    oLCC1.SetLCC1SP(46.8, 2.337229166667, 0.99987742, 600000, 2200000);
    oLCC1.SetWellKnownGeogCS("WGS84");
    TABProjInfo sLCC;
    int nParams = 0;
    MITABSpatialRef2TABProjInfo(&oLCC1, &sLCC, &nParams);
    EXPECT_EQ(sLCC.nProjId, 3);
    EXPECT_EQ(nParams, 6);
    EXPECT_NEAR(sLCC.adProjParams[1], 46.8, 1e-9);
}

TEST(MITABCoordSys, SpatialReferencesToClauses)
{
    struct Case
    {
        const char *pszInput;
        const char *pszClause;
    };
    const Case asCases[] = {
        {"EPSG:4326", "Earth Projection 1, 104"},
        {"EPSG:4269", "Earth Projection 1, 74"},
        {"EPSG:4267", "Earth Projection 1, 62"},
        {"EPSG:32631",
         "Earth Projection 8, 104, \"m\", 3, 0, 0.9996, 500000, 0"},
        {"EPSG:27700", "Earth Projection 8, 79, \"m\", -2, 49, 0.9996012717, "
                       "400000, -100000"},
        {"EPSG:2154", "Earth Projection 3, 33, \"m\", 3, 46.5, 44, 49, "
                      "700000, 6600000"},
        {"EPSG:3857", "Earth Projection 10, 157, \"m\", 0"},
        {"EPSG:3035", "Earth Projection 29, 115, \"m\", 10, 52, 90"},
        {"+proj=eqc +lat_ts=0 +lon_0=0 +datum=WGS84",
         "Earth Projection 33, 104, \"m\", 0, 0, 0, 0"},
        // A datum the tables do not name but bound to WGS 84.
        {"+proj=longlat +ellps=bessel +towgs84=1,2,3,4,5,6,7",
         "Earth Projection 1, 9999, 10, 1, 2, 3, -4, -5, -6, 7, 0"},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszInput);
        ZEKSpatialReference oSRS;
        ASSERT_EQ(oSRS.SetFromUserInput(sCase.pszInput), ZEKERR_NONE);
        char *pszClause = nullptr;
        ASSERT_EQ(oSRS.exportToMICoordSys(&pszClause), ZEKERR_NONE);
        EXPECT_STREQ(pszClause, sCase.pszClause);
        VUQFree(pszClause);
    }

    // Web Mercator comes back with its MapInfo names.
    SRSPtr poMerc(MITABCoordSys2SpatialRef("Earth Projection 10, 157, \"m\", 0"));
    ASSERT_NE(poMerc, nullptr);
    EXPECT_STREQ(poMerc->GetAttrValue("PROJCS"), "WGS 84 / Pseudo-Mercator");
    EXPECT_STREQ(poMerc->GetAttrValue("SPHEROID"), "WGS 84 (MAPINFO Datum 157)");
    EXPECT_EQ(ToCoordSys(poMerc.get()), "Earth Projection 10, 157, \"m\", 0");

    // A projection MapInfo cannot hold: warning, NonEarth clause.
    ZEKSpatialReference oGeos;
    oGeos.SetFromUserInput("+proj=geos +h=35785831 +lon_0=0 +datum=WGS84");
    Catcher oCatcher;
    EXPECT_EQ(ToCoordSys(&oGeos), "NonEarth Units \"m\"");
    EXPECT_TRUE(oCatcher.Has("No translation from"));
    EXPECT_TRUE(oCatcher.Has("to MapInfo known"));

    // The flat forms.
    ZEKSpatialReferenceH hSRS = ZSRNewSpatialReference(nullptr);
    ASSERT_EQ(ZSRImportFromMICoordSys(
                  hSRS, "Earth Projection 8, 104, \"m\", 3, 0, 0.9996, "
                        "500000, 0"),
              ZEKERR_NONE);
    char *pszOut = nullptr;
    ASSERT_EQ(ZSRExportToMICoordSys(hSRS, &pszOut), ZEKERR_NONE);
    EXPECT_STREQ(pszOut,
                 "Earth Projection 8, 104, \"m\", 3, 0, 0.9996, 500000, 0");
    VUQFree(pszOut);
    ZSRRelease(hSRS);
}

TEST(MITABCoordSys, KnownDatumBindingIsAnOption)
{
    SRSPtr poPlain(MITABCoordSys2SpatialRef("Earth Projection 1, 28"));
    double ad[7];
    EXPECT_NE(poPlain->GetTOWGS84(ad, 7), ZEKERR_NONE);

    QOXSetThreadLocalConfigOption("MITAB_SET_TOWGS84_ON_KNOWN_DATUM", "YES");
    SRSPtr poBound(MITABCoordSys2SpatialRef("Earth Projection 1, 28"));
    QOXSetThreadLocalConfigOption("MITAB_SET_TOWGS84_ON_KNOWN_DATUM", nullptr);
    ASSERT_EQ(poBound->GetTOWGS84(ad, 7), ZEKERR_NONE);
    EXPECT_EQ(ad[0], -87.0);
    EXPECT_EQ(ad[1], -98.0);
    EXPECT_EQ(ad[2], -121.0);
}

TEST(MITABCoordSys, DatumTableRows)
{
    const TABDatumInfo *pasDatums = TABGetDatumTable();
    int nRows = 0;
    while (pasDatums[nRows].nMapInfoDatumId != -1)
        nRows++;
    EXPECT_EQ(nRows, 200);
    EXPECT_EQ(pasDatums[0].nMapInfoDatumId, 104);
    EXPECT_EQ(pasDatums[0].nEPSGCode, 0);
    EXPECT_EQ(pasDatums[110].nEPSGCode, 6326);
    EXPECT_STREQ(pasDatums[172].pszName, "NTF_Paris_Meridian");
    EXPECT_EQ(pasDatums[172].adParams[4], 2.337229166667);

    const TABEllipsoidInfo *pasEllipsoids = TABGetEllipsoidTable();
    int nEllipsoids = 0;
    while (pasEllipsoids[nEllipsoids].nMapInfoId != -1)
        nEllipsoids++;
    EXPECT_EQ(nEllipsoids, 56);

    // Every datum row names an ellipsoid of the table.
    for (int i = 0; i < nRows; i++)
    {
        bool bFound = false;
        for (int j = 0; j < nEllipsoids && !bFound; j++)
            bFound = pasEllipsoids[j].nMapInfoId == pasDatums[i].nEllipsoidId;
        // 53 and 55 are named by rows but not held by the ellipsoid table.
        if (pasDatums[i].nEllipsoidId != 53 && pasDatums[i].nEllipsoidId != 55)
        {
            EXPECT_TRUE(bFound) << "row " << i;
        }
    }
}

/* ------------------------------------------------------------------ */
/* The native table's spatial reference                                */
/* ------------------------------------------------------------------ */

TEST(MITABCoordSys, NativeTableKeepsItsSpatialReference)
{
    voxatest::ScratchDir oDir("mitab_srs");
    const std::string osTab = oDir / "t.tab";
    {
        TABFile oFile;
        ASSERT_EQ(oFile.Open(osTab.c_str(), TABWrite), 0);
        ASSERT_EQ(oFile.AddFieldNative("NAME", TABFChar, 10), 0);
        ZEKSpatialReference oSRS;
        oSRS.SetFromUserInput("EPSG:32631");
        ASSERT_EQ(oFile.SetSpatialRef(&oSRS), 0);
        {
            Catcher oCatcher;
            EXPECT_EQ(oFile.SetSpatialRef(nullptr), -1);
            EXPECT_TRUE(oCatcher.Has("Called with NULL poSpatialRef"));
        }
        TABPoint oPoint(oFile.GetLayerDefn());
        oPoint.SetGeometryDirectly(new ZEKPoint(500000, 400000));
        oPoint.SetField(0, "a");
        ASSERT_EQ(oFile.CreateFeature(&oPoint), ZEKERR_NONE);
        oFile.Close();
    }
    {
        TABFile oFile;
        ASSERT_EQ(oFile.Open(osTab.c_str(), TABRead), 0);
        ZEKSpatialReference *poSRS = oFile.GetSpatialRef();
        ASSERT_NE(poSRS, nullptr);
        EXPECT_EQ(oFile.GetSpatialRef(), poSRS);
        EXPECT_EQ(oFile.GetLayerDefn()->GetGeomFieldDefn(0)->GetSpatialRef(),
                  poSRS);
        EXPECT_EQ(ToCoordSys(poSRS),
                  "Earth Projection 8, 104, \"m\", 3, 0, 0.9996, 500000, 0");
        std::unique_ptr<ZEKFeature> poFeature(oFile.GetNextFeature());
        ASSERT_NE(poFeature, nullptr);
        ASSERT_NE(poFeature->GetGeometryRef(), nullptr);
        EXPECT_NEAR(poFeature->GetGeometryRef()->toPoint()->getX(), 500000,
                    1e-3);
        EXPECT_NEAR(poFeature->GetGeometryRef()->toPoint()->getY(), 400000,
                    1e-3);
    }
    {
        // Update mode does not take a new reference.
        TABFile oFile;
        ASSERT_EQ(oFile.Open(osTab.c_str(), TABReadWrite), 0);
        ZEKSpatialReference *poBefore = oFile.GetSpatialRef();
        ZEKSpatialReference oOther;
        oOther.SetFromUserInput("EPSG:4326");
        Catcher oCatcher;
        EXPECT_EQ(oFile.SetSpatialRef(&oOther), -1);
        EXPECT_TRUE(oCatcher.HasNumber(QOXE_Unsupported));
        EXPECT_EQ(oFile.GetSpatialRef(), poBefore);
    }
}

TEST(MITABCoordSys, NativeTableFromClauseWithBounds)
{
    voxatest::ScratchDir oDir("mitab_srs");
    const std::string osTab = oDir / "nonearth.tab";
    {
        TABFile oFile;
        ASSERT_EQ(oFile.Open(osTab.c_str(), TABWrite), 0);
        ASSERT_EQ(oFile.AddFieldNative("ID", TABFInteger), 0);
        ASSERT_EQ(oFile.SetMIFCoordSys(
                      "CoordSys NonEarth Units \"m\" Bounds (0, 0) (100, 100)"),
                  0);
        TABPoint oPoint(oFile.GetLayerDefn());
        oPoint.SetGeometryDirectly(new ZEKPoint(12.5, 25.125));
        ASSERT_EQ(oFile.CreateFeature(&oPoint), ZEKERR_NONE);
        oFile.Close();
    }
    TABFile oFile;
    ASSERT_EQ(oFile.Open(osTab.c_str(), TABRead), 0);
    ZEKSpatialReference *poSRS = oFile.GetSpatialRef();
    ASSERT_NE(poSRS, nullptr);
    EXPECT_TRUE(poSRS->IsLocal());
    double dXMin, dYMin, dXMax, dYMax;
    ASSERT_EQ(oFile.GetBounds(dXMin, dYMin, dXMax, dYMax), 0);
    EXPECT_NEAR(dXMin, 0, 1e-6);
    EXPECT_NEAR(dXMax, 100, 1e-6);
    std::unique_ptr<ZEKFeature> poFeature(oFile.GetNextFeature());
    ASSERT_NE(poFeature, nullptr);
    // Bounds of 100 units give a fine integer grid.
    EXPECT_NEAR(poFeature->GetGeometryRef()->toPoint()->getY(), 25.125, 1e-6);
}

TEST(MITABCoordSys, WrittenBoundsRounding)
{
    // Bounds from a user bounds file travel with the written clause.
    voxatest::ScratchDir oDir("mitab_srs");
    const std::string osBounds = oDir / "bounds.txt";
    {
        VUQLFILE *fp = VUQFOpenL(osBounds.c_str(), "wb");
        ASSERT_NE(fp, nullptr);
        const char *pszText =
            "Source = CoordSys Earth Projection 8, 104, \"m\", 3, 0, 0.9996, "
            "500000, 0\n"
            "Destination = CoordSys Earth Projection 8, 104, \"m\", 3, 0, "
            "0.9996, 500000, 0 Bounds (0, 0) (9999999.999999996, 100)\n"
            "Source = CoordSys Earth Projection 8, 104, \"m\", 9, 0, 0.9996, "
            "500000, 0\n"
            "Destination = CoordSys Earth Projection 8, 104, \"m\", 9, 0, "
            "0.9996, 500000, 0 Bounds (0, 0) (0.5, 100)\n";
        VUQFWriteL(pszText, 1, strlen(pszText), fp);
        VUQFCloseL(fp);
    }
    QOXSetConfigOption("MITAB_BOUNDS_FILE", osBounds.c_str());
    ZEKSpatialReference oUTM31, oUTM32;
    oUTM31.SetFromUserInput("EPSG:32631");
    oUTM32.SetFromUserInput("EPSG:32632");
    const std::string os31 = ToCoordSys(&oUTM31);
    ZEKSpatialReference oOther;
    oOther.importFromMICoordSys(
        "Earth Projection 8, 104, \"m\", 9, 0, 0.9996, 500000, 0");
    const std::string osOther = ToCoordSys(&oOther);
    QOXSetConfigOption("MITAB_BOUNDS_FILE", nullptr);
    MITABClearBoundsTable();
    EXPECT_EQ(os31, "Earth Projection 8, 104, \"m\", 3, 0, 0.9996, 500000, 0 "
                    "Bounds (0, 0) (10000000, 100)");
    EXPECT_EQ(osOther,
              "Earth Projection 8, 104, \"m\", 9, 0, 0.9996, 500000, 0 Bounds "
              "(0.000000, 0.000000) (0.500000, 100.000000)");
    // Without the option only the built-in table exists: no bounds.
    EXPECT_EQ(ToCoordSys(&oUTM32),
              "Earth Projection 8, 104, \"m\", 9, 0, 0.9996, 500000, 0");
}

/* ------------------------------------------------------------------ */
/* Raster ".tab" side files take their system from the clause          */
/* ------------------------------------------------------------------ */

TEST(MITABCoordSys, RasterTabSideFileGeoreferencesWithItsSystem)
{
    voxatest::ScratchDir oDir("mitab_srs");
    const std::string osTab = oDir / "image.tab";
    const char *pszText =
        "!table\n!version 300\n!charset WindowsLatin1\n\n"
        "Definition Table\n  File \"image.jpg\"\n  Type \"RASTER\"\n"
        "  (500000,4000000) (0,0) Label \"Pt 1\",\n"
        "  (500300,4000000) (100,0) Label \"Pt 2\",\n"
        "  (500300,3999700) (100,100) Label \"Pt 3\"\n"
        "  CoordSys Earth Projection 8, 104, \"m\", 3, 0, 0.9996, 500000, 0\n"
        "  Units \"m\"\n";
    VUQLFILE *fp = VUQFOpenL(osTab.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    VUQFWriteL(pszText, 1, strlen(pszText), fp);
    VUQFCloseL(fp);

    double adfGT[6] = {};
    char *pszWKT = nullptr;
    int nGCPCount = 0;
    VOXA_GCP *pasGCPs = nullptr;
    ASSERT_TRUE(VOXAReadTabFile((oDir / "image.jpg").c_str(), adfGT, &pszWKT,
                                &nGCPCount, &pasGCPs));
    ASSERT_NE(pszWKT, nullptr);
    ZEKSpatialReference oSRS;
    ASSERT_EQ(oSRS.importFromWkt(pszWKT), ZEKERR_NONE);
    EXPECT_EQ(ToCoordSys(&oSRS),
              "Earth Projection 8, 104, \"m\", 3, 0, 0.9996, 500000, 0");
    QOXFree(pszWKT);
    if (nGCPCount > 0)
    {
        VOXADeinitGCPs(nGCPCount, pasGCPs);
        QOXFree(pasGCPs);
    }
}

}  // namespace
