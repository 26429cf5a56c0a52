// Projection builders. Every builder, applied to WGS 84, must give a CRS
// that moves test points as pyproj does for a PROJ string written from the
// same parameters (skipped when /usr/bin/python3 or pyproj is missing);
// the node-tree builders, the coordinate systems of their own and the
// conversion between methods are checked directly.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "qox_conv.h"
#include "qox_string.h"
#include "srs_test_helpers.h"

using srstest::ErrorCollector;
using srstest::ExportWkt;
using srstest::SRSFromEPSG;

namespace
{

using Builder = std::function<ZEKErrorCode(ZEKSpatialReference &)>;

struct ProjCase
{
    const char *pszName;
    Builder build;
    /* The same projection as a PROJ string, for pyproj. */
    const char *pszProj;
    /* Test points lie around this longitude and latitude. */
    double dfLon;
    double dfLat;
};

constexpr double FE = 100000.0;
constexpr double FN = 200000.0;

#define B(call) [](ZEKSpatialReference &o) { return o.call; }

const std::vector<ProjCase> &Cases()
{
    static const std::vector<ProjCase> aoCases = {
        {"ACEA", B(SetACEA(29.5, 45.5, 23, -96, FE, FN)),
         "+proj=aea +lat_1=29.5 +lat_2=45.5 +lat_0=23 +lon_0=-96 +x_0=100000 +y_0=200000",
         -90, 35},
        {"AE", B(SetAE(40, -100, FE, FN)),
         "+proj=aeqd +lat_0=40 +lon_0=-100 +x_0=100000 +y_0=200000", -100, 40},
        {"Bonne", B(SetBonne(60, 10, FE, FN)),
         "+proj=bonne +lat_1=60 +lon_0=10 +x_0=100000 +y_0=200000", 10, 60},
        {"CEA", B(SetCEA(30, 10, FE, FN)),
         "+proj=cea +lat_ts=30 +lon_0=10 +x_0=100000 +y_0=200000", 10, 30},
        {"CS", B(SetCS(50, 5, FE, FN)),
         "+proj=cass +lat_0=50 +lon_0=5 +x_0=100000 +y_0=200000", 5, 50},
        {"EC", B(SetEC(20, 60, 40, 10, FE, FN)),
         "+proj=eqdc +lat_0=40 +lon_0=10 +lat_1=20 +lat_2=60 +x_0=100000 +y_0=200000",
         10, 40},
        {"Eckert1", B(SetEckert(1, 10, FE, FN)),
         "+proj=eck1 +lon_0=10 +x_0=100000 +y_0=200000", 10, 20},
        {"Eckert2", B(SetEckert(2, 10, FE, FN)),
         "+proj=eck2 +lon_0=10 +x_0=100000 +y_0=200000", 10, 20},
        {"Eckert3", B(SetEckert(3, 10, FE, FN)),
         "+proj=eck3 +lon_0=10 +x_0=100000 +y_0=200000", 10, 20},
        {"Eckert4", B(SetEckert(4, 10, FE, FN)),
         "+proj=eck4 +lon_0=10 +x_0=100000 +y_0=200000", 10, 20},
        {"Eckert5", B(SetEckert(5, 10, FE, FN)),
         "+proj=eck5 +lon_0=10 +x_0=100000 +y_0=200000", 10, 20},
        {"Eckert6", B(SetEckert(6, 10, FE, FN)),
         "+proj=eck6 +lon_0=10 +x_0=100000 +y_0=200000", 10, 20},
        {"EckertIV", B(SetEckertIV(-20, FE, FN)),
         "+proj=eck4 +lon_0=-20 +x_0=100000 +y_0=200000", -20, 20},
        {"EckertVI", B(SetEckertVI(-20, FE, FN)),
         "+proj=eck6 +lon_0=-20 +x_0=100000 +y_0=200000", -20, 20},
        {"Equirectangular", B(SetEquirectangular(0, 10, FE, FN)),
         "+proj=eqc +lat_ts=0 +lon_0=10 +x_0=100000 +y_0=200000", 10, 20},
        {"EquirectangularNodes", B(SetEquirectangular(30, 10, FE, FN)),
         "+proj=eqc +lat_ts=0 +lat_0=30 +lon_0=10 +x_0=100000 +y_0=200000", 10, 30},
        {"Equirectangular2", B(SetEquirectangular2(0, 10, 45, FE, FN)),
         "+proj=eqc +lat_ts=45 +lon_0=10 +x_0=100000 +y_0=200000", 10, 45},
        {"Equirectangular2Nodes", B(SetEquirectangular2(30, 10, 45, FE, FN)),
         "+proj=eqc +lat_ts=45 +lat_0=30 +lon_0=10 +x_0=100000 +y_0=200000", 10, 45},
        {"GEOS", B(SetGEOS(10, 35785831, FE, FN)),
         "+proj=geos +h=35785831 +lon_0=10 +sweep=y +x_0=100000 +y_0=200000", 10, 20},
        {"GH", B(SetGH(10, FE, FN)),
         "+proj=goode +lon_0=10 +x_0=100000 +y_0=200000", 12, 20},
        {"GS", B(SetGS(10, FE, FN)),
         "+proj=gall +lon_0=10 +x_0=100000 +y_0=200000", 10, 20},
        {"GaussSchreiberTMercator",
         B(SetGaussSchreiberTMercator(-21.1166667, 55.5333333, 1, 160000, 50000)),
         "+proj=gstmerc +lat_0=-21.1166667 +lon_0=55.5333333 +k_0=1 +x_0=160000 "
         "+y_0=50000",
         55.5, -21},
        {"Gnomonic", B(SetGnomonic(40, 10, FE, FN)),
         "+proj=gnom +lat_0=40 +lon_0=10 +x_0=100000 +y_0=200000", 10, 40},
        {"HOM", B(SetHOM(4, 115, 53.31580995, 53.13010236, 0.99984, FE, FN)),
         "+proj=omerc +no_uoff +lat_0=4 +lonc=115 +alpha=53.31580995 "
         "+gamma=53.13010236 +k=0.99984 +x_0=100000 +y_0=200000",
         115, 4},
        {"HOMAC",
         B(SetHOMAC(4, 115, 53.31580995, 53.13010236, 0.99984, 590476.87, 442857.65)),
         "+proj=omerc +lat_0=4 +lonc=115 +alpha=53.31580995 +gamma=53.13010236 "
         "+k=0.99984 +x_0=590476.87 +y_0=442857.65",
         115, 4},
        {"HOM2PNO", B(SetHOM2PNO(40, 35, -110, 45, -100, 0.9996, FE, FN)),
         "+proj=omerc +lat_0=40 +lat_1=35 +lon_1=-110 +lat_2=45 +lon_2=-100 "
         "+k=0.9996 +x_0=100000 +y_0=200000",
         -105, 40},
        {"IGH", B(SetIGH()), "+proj=igh", 10, 20},
        {"IWMPolyconic", B(SetIWMPolyconic(30, 35, 10, FE, FN)),
         "+proj=imw_p +lat_1=30 +lat_2=35 +lon_0=10 +x_0=100000 +y_0=200000", 10, 32},
        {"Krovak",
         B(SetKrovak(49.5, 24.8333333333333, 30.2881397527778, 78.5, 0.9999, FE, FN)),
         "+proj=krovak +lat_0=49.5 +lon_0=24.8333333333333 +alpha=30.2881397527778 "
         "+k=0.9999 +x_0=100000 +y_0=200000",
         15, 50},
        {"LAEA", B(SetLAEA(52, 10, 4321000, 3210000)),
         "+proj=laea +lat_0=52 +lon_0=10 +x_0=4321000 +y_0=3210000", 10, 52},
        {"LAEANorthPole", B(SetLAEA(90, 0, FE, FN)),
         "+proj=laea +lat_0=90 +lon_0=0 +x_0=100000 +y_0=200000", 20, 70},
        {"LCC", B(SetLCC(33, 45, 23, -96, FE, FN)),
         "+proj=lcc +lat_1=33 +lat_2=45 +lat_0=23 +lon_0=-96 +x_0=100000 +y_0=200000",
         -96, 40},
        {"LCC1SP", B(SetLCC1SP(46.8, 2.337, 0.99987742, 600000, 2200000)),
         "+proj=lcc +lat_1=46.8 +lat_0=46.8 +lon_0=2.337 +k_0=0.99987742 "
         "+x_0=600000 +y_0=2200000",
         2.3, 46.8},
        {"LCCB", B(SetLCCB(49.8333339, 51.1666672, 90, 4.367486666, 150000.01256, 5400088.4378)),
         "+proj=lcc +lat_1=49.8333339 +lat_2=51.1666672 +lat_0=90 "
         "+lon_0=4.367486666 +x_0=150000.01256 +y_0=5400088.4378",
         4.4, 50.5},
        {"LOM", B(SetLOM(-18.9, 44.1, 18.9, 0.9995, 400000, 800000)),
         "+proj=labrd +lat_0=-18.9 +lon_0=44.1 +azi=18.9 +k_0=0.9995 +x_0=400000 "
         "+y_0=800000",
         46, -19},
        {"MC", B(SetMC(0, 10, FE, FN)),
         "+proj=mill +R_A +lon_0=10 +x_0=100000 +y_0=200000", 10, 40},
        {"MercatorA", B(SetMercator(0, 20, 0.9996, FE, FN)),
         "+proj=merc +lon_0=20 +k_0=0.9996 +x_0=100000 +y_0=200000", 20, 10},
        {"MercatorAsB", B(SetMercator(10, 20, 1.0, FE, FN)),
         "+proj=merc +lat_ts=10 +lon_0=20 +x_0=100000 +y_0=200000", 20, 10},
        {"Mercator2SP", B(SetMercator2SP(10, 0, 20, FE, FN)),
         "+proj=merc +lat_ts=10 +lon_0=20 +x_0=100000 +y_0=200000", 20, 10},
        // PROJ keeps the latitude of origin of this form but can make no
        // operation of it: checked on its nodes below.
        {"Mercator2SPNodes", B(SetMercator2SP(10, 5, 20, FE, FN)), nullptr, 20, 10},
        {"Mollweide", B(SetMollweide(10, FE, FN)),
         "+proj=moll +lon_0=10 +x_0=100000 +y_0=200000", 10, 20},
        {"NZMG", B(SetNZMG(-41, 173, 2510000, 6023150)),
         "+proj=nzmg +lat_0=-41 +lon_0=173 +x_0=2510000 +y_0=6023150", 174, -40},
        {"OS", B(SetOS(52.156, 5.387, 0.9999079, 155000, 463000)),
         "+proj=sterea +lat_0=52.156 +lon_0=5.387 +k=0.9999079 +x_0=155000 "
         "+y_0=463000",
         5.4, 52},
        {"Orthographic", B(SetOrthographic(40, 10, FE, FN)),
         "+proj=ortho +lat_0=40 +lon_0=10 +x_0=100000 +y_0=200000", 10, 40},
        {"PSVariantB", B(SetPS(-71, 0, 1.0, 0, 0)),
         "+proj=stere +lat_0=-90 +lat_ts=-71 +lon_0=0", 30, -75},
        {"PSVariantA", B(SetPS(90, 0, 0.994, 2000000, 2000000)),
         "+proj=stere +lat_0=90 +lon_0=0 +k=0.994 +x_0=2000000 +y_0=2000000", 30, 75},
        {"PSNorthVariantB", B(SetPS(70, -45, 1.0, FE, FN)),
         "+proj=stere +lat_0=90 +lat_ts=70 +lon_0=-45 +x_0=100000 +y_0=200000", -40,
         75},
        {"Polyconic", B(SetPolyconic(30, -96, FE, FN)),
         "+proj=poly +lat_0=30 +lon_0=-96 +x_0=100000 +y_0=200000", -96, 30},
        {"QSC", B(SetQSC(0, 0)), "+proj=qsc +lat_0=0 +lon_0=0", 10, 10},
        {"Robinson", B(SetRobinson(10, FE, FN)),
         "+proj=robin +lon_0=10 +x_0=100000 +y_0=200000", 10, 20},
        {"SCH", B(SetSCH(40, -100, 30, 500)),
         "+proj=sch +plat_0=40 +plon_0=-100 +phdg_0=30 +h_0=500", -100, 40},
        {"SOC", B(SetSOC(10, 20, FE, FN)),
         "+proj=omerc +lat_0=10 +lonc=20 +alpha=90 +gamma=90 +k=1 +x_0=100000 "
         "+y_0=200000",
         20, 10},
        {"Sinusoidal", B(SetSinusoidal(10, FE, FN)),
         "+proj=sinu +lon_0=10 +x_0=100000 +y_0=200000", 10, 20},
        {"Stereographic", B(SetStereographic(40, 10, 0.9999, FE, FN)),
         "+proj=stere +lat_0=40 +lon_0=10 +k=0.9999 +x_0=100000 +y_0=200000", 10, 40},
        {"TM", B(SetTM(0, 9, 0.9996, 500000, 0)),
         "+proj=tmerc +lat_0=0 +lon_0=9 +k=0.9996 +x_0=500000 +y_0=0", 9, 45},
        {"TMG", B(SetTMG(36, 9.9, 500000, 300000)), nullptr, 10, 36},
        {"TMSO", B(SetTMSO(-22, 29, 1, 0, 0)),
         "+proj=tmerc +axis=wsu +lat_0=-22 +lon_0=29 +k=1 +x_0=0 +y_0=0", 29.5, -22.5},
        {"TMVariant", B(SetTMVariant("Transverse_Mercator", 10, 9, 0.9996, FE, FN)),
         "+proj=tmerc +lat_0=10 +lon_0=9 +k=0.9996 +x_0=100000 +y_0=200000", 9, 45},
        {"TPED", B(SetTPED(30, -100, 40, -90, FE, FN)),
         "+proj=tpeqd +lat_1=30 +lon_1=-100 +lat_2=40 +lon_2=-90 +x_0=100000 "
         "+y_0=200000",
         -95, 35},
        {"UTMNorth", B(SetUTM(31, TRUE)), "+proj=utm +zone=31", 3, 45},
        {"UTMSouth", B(SetUTM(33, FALSE)), "+proj=utm +zone=33 +south", 15, -30},
        {"VDG", B(SetVDG(10, FE, FN)),
         "+proj=vandg +R_A +lon_0=10 +x_0=100000 +y_0=200000", 10, 20},
        {"VerticalPerspective", B(SetVerticalPerspective(40, 10, 0, 3000000, FE, FN)),
         "+proj=nsper +lat_0=40 +lon_0=10 +h=3000000 +x_0=100000 +y_0=200000", 10, 40},
        {"Wagner1", B(SetWagner(1, 0, FE, FN)),
         "+proj=wag1 +x_0=100000 +y_0=200000", 10, 20},
        {"Wagner2", B(SetWagner(2, 0, FE, FN)),
         "+proj=wag2 +x_0=100000 +y_0=200000", 10, 20},
        {"Wagner3", B(SetWagner(3, 30, FE, FN)),
         "+proj=wag3 +lat_ts=30 +x_0=100000 +y_0=200000", 10, 20},
        {"Wagner4", B(SetWagner(4, 0, FE, FN)),
         "+proj=wag4 +x_0=100000 +y_0=200000", 10, 20},
        {"Wagner5", B(SetWagner(5, 0, FE, FN)),
         "+proj=wag5 +x_0=100000 +y_0=200000", 10, 20},
        {"Wagner6", B(SetWagner(6, 0, FE, FN)),
         "+proj=wag6 +x_0=100000 +y_0=200000", 10, 20},
        {"Wagner7", B(SetWagner(7, 0, FE, FN)),
         "+proj=wag7 +x_0=100000 +y_0=200000", 10, 20},
    };
    return aoCases;
}

#undef B

/* Offsets of the test points from a case's centre, in degrees. */
const double adfOffsets[][2] = {{0, 0}, {0.5, 0.5}, {-1, 0.3}, {1.5, -0.7}};

// Reads "index<TAB>proj string<TAB>lon lat;lon lat..." lines and prints
// "index<TAB>x y;x y..." with the points projected on the WGS 84
// ellipsoid, or "index<TAB>fail". Both CRSs name the ellipsoid only: with
// no datum to change, a projection on a sphere (+R_A) stays a projection.
const char *const PYPROJ_SCRIPT = R"PY(
import sys
from pyproj import Transformer

for line in sys.stdin:
    fields = line.rstrip("\n").split("\t")
    if len(fields) != 3:
        continue
    index, proj, points = fields
    try:
        t = Transformer.from_crs("+proj=longlat +ellps=WGS84 +no_defs",
                                 proj + " +ellps=WGS84 +no_defs",
                                 always_xy=True)
        out = []
        for p in points.split(";"):
            lon, lat = (float(v) for v in p.split())
            x, y = t.transform(lon, lat, errcheck=True)
            out.append("%r %r" % (x, y))
        print(index + "\t" + ";".join(out))
    except Exception:
        print(index + "\tfail")
)PY";

/* Projected coordinates by case index, from pyproj. */
std::map<int, std::vector<std::pair<double, double>>> AskPyproj()
{
    std::string osInput;
    const auto &aoCases = Cases();
    for (size_t i = 0; i < aoCases.size(); i++)
    {
        if (aoCases[i].pszProj == nullptr)
            continue;
        osInput += std::to_string(i) + "\t" + aoCases[i].pszProj + "\t";
        for (size_t j = 0; j < std::size(adfOffsets); j++)
        {
            if (j > 0)
                osInput += ";";
            osInput += QOXSPrintf("%.17g %.17g", aoCases[i].dfLon + adfOffsets[j][0],
                                  aoCases[i].dfLat + adfOffsets[j][1]);
        }
        osInput += "\n";
    }
    std::map<int, std::vector<std::pair<double, double>>> oRet;
    const std::string osOut = srstest::RunPython(PYPROJ_SCRIPT, osInput, "srs_projections");
    for (const std::string &osLine : srstest::SplitText(osOut, '\n'))
    {
        const auto aosFields = srstest::SplitText(osLine, '\t');
        if (aosFields.size() != 2)
            continue;
        auto &aoPoints = oRet[atoi(aosFields[0].c_str())];
        if (aosFields[1] == "fail")
            continue;
        for (const std::string &osPoint : srstest::SplitText(aosFields[1], ';'))
        {
            const auto aosXY = srstest::SplitText(osPoint, ' ');
            if (aosXY.size() == 2)
                aoPoints.emplace_back(QOXAtof(aosXY[0].c_str()),
                                      QOXAtof(aosXY[1].c_str()));
        }
    }
    return oRet;
}

}  // namespace

TEST(SRSProjections, BuildersAgreeWithPyproj)
{
    const auto oAnswers = AskPyproj();
    if (oAnswers.empty())
        GTEST_SKIP() << "/usr/bin/python3 with pyproj is not available";

    auto poWGS84 = SRSFromEPSG(4326, ZAMS_TRADITIONAL_GIS_ORDER);
    const auto &aoCases = Cases();
    for (size_t i = 0; i < aoCases.size(); i++)
    {
        const ProjCase &oCase = aoCases[i];
        SCOPED_TRACE(oCase.pszName);
        ZEKSpatialReference oSRS;
        oSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
        ASSERT_EQ(oSRS.SetWellKnownGeogCS("WGS84"), ZEKERR_NONE);
        ASSERT_EQ(oCase.build(oSRS), ZEKERR_NONE);
        ASSERT_TRUE(oSRS.IsProjected()) << ExportWkt(oSRS);
        EXPECT_TRUE(oSRS.IsSameGeogCS(poWGS84.get()));

        if (oCase.pszProj == nullptr)
            continue;
        const auto oIter = oAnswers.find(static_cast<int>(i));
        ASSERT_NE(oIter, oAnswers.end());
        ASSERT_EQ(oIter->second.size(), std::size(adfOffsets)) << oCase.pszProj;

        auto poCT = srstest::CreateCT(poWGS84.get(), &oSRS);
        ASSERT_NE(poCT, nullptr) << ExportWkt(oSRS, "WKT2_2019");
        for (size_t j = 0; j < std::size(adfOffsets); j++)
        {
            double x = oCase.dfLon + adfOffsets[j][0];
            double y = oCase.dfLat + adfOffsets[j][1];
            ASSERT_TRUE(poCT->Transform(1, &x, &y)) << j;
            EXPECT_NEAR(x, oIter->second[j].first, 1e-3) << j;
            EXPECT_NEAR(y, oIter->second[j].second, 1e-3) << j;
        }
    }
}

TEST(SRSProjections, BaseAndNameOfTheNewCrs)
{
    // On an empty reference: a CRS named "unnamed" over WGS 84.
    ZEKSpatialReference oEmpty;
    ASSERT_EQ(oEmpty.SetUTM(31, TRUE), ZEKERR_NONE);
    EXPECT_STREQ(oEmpty.GetName(), "unnamed");
    EXPECT_TRUE(oEmpty.IsSameGeogCS(SRSFromEPSG(4326).get()));
    EXPECT_EQ(oEmpty.GetUTMZone(), 31);

    // Over NAD27 the base stays; a projected CRS keeps its name.
    auto poNAD27 = SRSFromEPSG(4267);
    ASSERT_EQ(poNAD27->SetProjCS("my utm"), ZEKERR_NONE);
    ASSERT_EQ(poNAD27->SetUTM(17, TRUE), ZEKERR_NONE);
    EXPECT_STREQ(poNAD27->GetName(), "my utm");
    EXPECT_TRUE(poNAD27->IsSameGeogCS(SRSFromEPSG(4267).get()));

    // Over a CRS in US feet: axes stay in feet, parameters are in metres.
    auto poFeet = SRSFromEPSG(2263);  // NAD83 / New York Long Island (ftUS)
    ASSERT_EQ(poFeet->SetTM(40, -74, 0.9999, 300000, 0), ZEKERR_NONE);
    EXPECT_NEAR(poFeet->GetLinearUnits(), 0.3048006096012192, 1e-15);
    EXPECT_NEAR(poFeet->GetNormProjParm("false_easting"), 300000, 1e-6);

    // A bound CRS is rewrapped around the new projected CRS.
    auto poBound = SRSFromEPSG(4230);
    ASSERT_EQ(poBound->SetTOWGS84(-87, -98, -121), ZEKERR_NONE);
    ASSERT_EQ(poBound->SetUTM(31, TRUE), ZEKERR_NONE);
    EXPECT_TRUE(poBound->IsProjected());
    double adf[7];
    EXPECT_EQ(poBound->GetTOWGS84(adf, 7), ZEKERR_NONE);
    EXPECT_EQ(adf[0], -87.0);
}

TEST(SRSProjections, VariantsAndOwnCoordinateSystems)
{
    struct Case
    {
        const char *pszName;
        std::function<ZEKErrorCode(ZEKSpatialReference &)> build;
        const char *pszMethod;        // in the WKT2
        ZEKAxisOrientation eAxis0;    // direction of the first axis
    };
    const Case aCases[] = {
        {"Mercator A", [](ZEKSpatialReference &o) { return o.SetMercator(0, 20, 0.9996, 0, 0); },
         "Mercator (variant A)", ZAO_East},
        {"Mercator as B", [](ZEKSpatialReference &o) { return o.SetMercator(10, 20, 1.0, 0, 0); },
         "Mercator (variant B)", ZAO_East},
        {"PS south B", [](ZEKSpatialReference &o) { return o.SetPS(-71, 0, 1.0, 0, 0); },
         "Polar Stereographic (variant B)", ZAO_North},
        {"PS north A",
         [](ZEKSpatialReference &o) { return o.SetPS(90, 0, 0.994, 2000000, 2000000); },
         "Polar Stereographic (variant A)", ZAO_South},
        {"LAEA north pole", [](ZEKSpatialReference &o) { return o.SetLAEA(90, 0, 0, 0); },
         "Lambert Azimuthal Equal Area", ZAO_South},
        {"LAEA south pole", [](ZEKSpatialReference &o) { return o.SetLAEA(-90, 0, 0, 0); },
         "Lambert Azimuthal Equal Area", ZAO_North},
        {"LAEA off the pole", [](ZEKSpatialReference &o) { return o.SetLAEA(90, 10, 0, 0); },
         "Lambert Azimuthal Equal Area", ZAO_East},
        {"TMSO", [](ZEKSpatialReference &o) { return o.SetTMSO(-22, 29, 1, 0, 0); },
         "Transverse Mercator (South Orientated)", ZAO_West},
    };
    for (const Case &oCase : aCases)
    {
        SCOPED_TRACE(oCase.pszName);
        ZEKSpatialReference oSRS;
        ASSERT_EQ(oSRS.SetWellKnownGeogCS("WGS84"), ZEKERR_NONE);
        ASSERT_EQ(oCase.build(oSRS), ZEKERR_NONE);
        EXPECT_NE(ExportWkt(oSRS, "WKT2_2019").find(std::string("METHOD[\"") +
                                                    oCase.pszMethod + "\""),
                  std::string::npos);
        ZEKAxisOrientation eOrientation = ZAO_Other;
        oSRS.GetAxis(nullptr, 0, &eOrientation);
        EXPECT_EQ(eOrientation, oCase.eAxis0);
        // A CRS without linear unit gives metres.
        const char *pszUnit = nullptr;
        EXPECT_EQ(oSRS.GetLinearUnits(&pszUnit), 1.0);
        EXPECT_STREQ(pszUnit, "metre");
    }

    // The coordinate system of their own is in the current linear unit.
    auto poFeet = SRSFromEPSG(2263);
    ASSERT_EQ(poFeet->SetPS(90, 0, 0.994, 0, 0), ZEKERR_NONE);
    EXPECT_NEAR(poFeet->GetLinearUnits(), 0.3048006096012192, 1e-15);
}

TEST(SRSProjections, NodeTreeForms)
{
    // Mercator 2SP with a latitude of origin keeps it in the WKT1.
    ZEKSpatialReference oSRS;
    ASSERT_EQ(oSRS.SetWellKnownGeogCS("WGS84"), ZEKERR_NONE);
    ASSERT_EQ(oSRS.SetMercator2SP(10, 5, 20, 0, 0), ZEKERR_NONE);
    EXPECT_TRUE(oSRS.IsProjected());
    EXPECT_STREQ(oSRS.GetAttrValue("PROJECTION"), "Mercator_2SP");
    EXPECT_EQ(oSRS.GetProjParm("standard_parallel_1"), 10.0);
    EXPECT_EQ(oSRS.GetProjParm("central_meridian"), 20.0);
    EXPECT_STREQ(oSRS.GetAttrValue("GEOGCS"), "WGS 84");
    // One GEOGCS only.
    const ZEK_SRSNode *poRoot = oSRS.GetRoot();
    int nGeogCS = 0;
    for (int i = 0; i < poRoot->GetChildCount(); i++)
        nGeogCS += EQUAL(poRoot->GetChild(i)->GetValue(), "GEOGCS");
    EXPECT_EQ(nGeogCS, 1);

    // SetProjParm twice (another case) updates one PARAMETER node.
    ZEKSpatialReference oTM;
    ASSERT_EQ(oTM.SetWellKnownGeogCS("NAD27"), ZEKERR_NONE);
    ASSERT_EQ(oTM.SetProjection("Transverse_Mercator"), ZEKERR_NONE);
    ASSERT_EQ(oTM.SetProjParm("central_meridian", 3), ZEKERR_NONE);
    ASSERT_EQ(oTM.SetProjParm("CENTRAL_MERIDIAN", 9), ZEKERR_NONE);
    ASSERT_EQ(oTM.SetProjParm("scale_factor", 0.9996), ZEKERR_NONE);
    ASSERT_EQ(oTM.SetProjParm("false_easting", 500000), ZEKERR_NONE);
    int nCentralMeridians = 0;
    poRoot = oTM.GetAttrNode("PROJCS");
    for (int i = 0; i < poRoot->GetChildCount(); i++)
    {
        const ZEK_SRSNode *poChild = poRoot->GetChild(i);
        nCentralMeridians += EQUAL(poChild->GetValue(), "PARAMETER") &&
                             EQUAL(poChild->GetChild(0)->GetValue(), "central_meridian");
    }
    EXPECT_EQ(nCentralMeridians, 1);
    EXPECT_EQ(oTM.GetUTMZone(), 32);
    EXPECT_TRUE(oTM.IsSameGeogCS(SRSFromEPSG(4267).get()));

    // Without a PROJCS there is nothing to set.
    auto poGeog = SRSFromEPSG(4326);
    EXPECT_EQ(poGeog->SetProjParm("scale_factor", 1), ZEKERR_FAILURE);

    // Normalised values are converted into the CRS's units.
    ZEKSpatialReference oGrad;
    ASSERT_EQ(oGrad.SetGeogCS("g", "d", "GRS 1980", 6378137, 298.257222101,
                              "Greenwich", 0, "grad", M_PI / 200),
              ZEKERR_NONE);
    ASSERT_EQ(oGrad.SetProjection("Transverse_Mercator"), ZEKERR_NONE);
    ASSERT_EQ(oGrad.SetNormProjParm("central_meridian", 9), ZEKERR_NONE);
    EXPECT_NEAR(oGrad.GetProjParm("central_meridian"), 10.0, 1e-12);
    auto poFeet = SRSFromEPSG(2263);
    ASSERT_EQ(poFeet->SetNormProjParm("false_easting", 0.3048006096012192 * 1000),
              ZEKERR_NONE);
    EXPECT_NEAR(poFeet->GetProjParm("false_easting"), 1000, 1e-9);
}

TEST(SRSProjections, RejectedParameters)
{
    auto poSRS = SRSFromEPSG(4326);
    const std::string osBefore = ExportWkt(*poSRS);
    {
        ErrorCollector oErrors;
        EXPECT_EQ(poSRS->SetEckert(7, 0, 0, 0), ZEKERR_UNSUPPORTED_SRS);
        EXPECT_EQ(poSRS->SetEckert(0, 0, 0, 0), ZEKERR_UNSUPPORTED_SRS);
        EXPECT_EQ(poSRS->SetWagner(8, 0, 0, 0), ZEKERR_UNSUPPORTED_SRS);
        EXPECT_EQ(poSRS->SetUTM(61, TRUE), ZEKERR_FAILURE);
        EXPECT_EQ(poSRS->SetUTM(-1, TRUE), ZEKERR_FAILURE);
        const auto aosMessages = oErrors.Messages(QE_Failure);
        EXPECT_EQ(aosMessages,
                  (std::vector<std::string>{"Unsupported Eckert variation (7).",
                                            "Unsupported Eckert variation (0).",
                                            "Unsupported Wagner variation (8).",
                                            "Invalid zone: 61", "Invalid zone: -1"}));
    }
    EXPECT_EQ(ExportWkt(*poSRS), osBefore);
}

TEST(SRSProjections, ConvertToOtherProjection)
{
    auto poGeog = SRSFromEPSG(4326);
    EXPECT_EQ(poGeog->convertToOtherProjection("Mercator_2SP"), nullptr);
    auto poMerc = SRSFromEPSG(3395);  // World Mercator, variant A
    EXPECT_EQ(poMerc->convertToOtherProjection(nullptr), nullptr);
    EXPECT_EQ(poMerc->convertToOtherProjection("Transverse_Mercator"), nullptr);

    std::unique_ptr<ZEKSpatialReference> poMerc2SP(
        poMerc->convertToOtherProjection("mercator_2sp"));
    ASSERT_NE(poMerc2SP, nullptr);
    EXPECT_STREQ(poMerc2SP->GetAttrValue("PROJECTION"), "Mercator_2SP");
    EXPECT_STREQ(poMerc2SP->GetName(), poMerc->GetName());

    // A bound CRS gives a bound result and stays bound itself.
    ZEKSpatialReference oBound;
    ASSERT_EQ(oBound.SetWellKnownGeogCS("EPSG:4230"), ZEKERR_NONE);
    ASSERT_EQ(oBound.SetMercator(0, 10, 0.99, 0, 0), ZEKERR_NONE);
    ASSERT_EQ(oBound.SetTOWGS84(-87, -98, -121), ZEKERR_NONE);
    const std::string osBefore = ExportWkt(oBound);
    std::unique_ptr<ZEKSpatialReference> poConverted(
        oBound.convertToOtherProjection("Mercator_2SP"));
    ASSERT_NE(poConverted, nullptr);
    double adf[7];
    EXPECT_EQ(poConverted->GetTOWGS84(adf, 7), ZEKERR_NONE);
    EXPECT_STREQ(poConverted->GetAttrValue("PROJECTION"), "Mercator_2SP");
    EXPECT_EQ(ExportWkt(oBound), osBefore);

    // Both move points alike.
    auto poWGS84 = SRSFromEPSG(4326, ZAMS_TRADITIONAL_GIS_ORDER);
    poConverted->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    oBound.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    auto poCT1 = srstest::CreateCT(poWGS84.get(), &oBound);
    auto poCT2 = srstest::CreateCT(poWGS84.get(), poConverted.get());
    double x1 = 12, y1 = 40, x2 = 12, y2 = 40;
    ASSERT_TRUE(poCT1->Transform(1, &x1, &y1));
    ASSERT_TRUE(poCT2->Transform(1, &x2, &y2));
    EXPECT_NEAR(x1, x2, 1e-3);
    EXPECT_NEAR(y1, y2, 1e-3);
}
