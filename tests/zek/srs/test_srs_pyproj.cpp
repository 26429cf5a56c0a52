// The queries of a spatial reference agree with pyproj, an independent
// binding of PROJ, over a few hundred EPSG CRSs: names, kinds, axes, units,
// ellipsoid, prime meridian, projection parameters, UTM zones and areas of
// use. Skipped when /usr/bin/python3 or pyproj is not available.
#include <gtest/gtest.h>

#include <proj.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "qox_conv.h"
#include "qox_string.h"
#include "srs_test_helpers.h"

using srstest::TestContext;

namespace
{

// Prints, for each EPSG code read from standard input, lines of
// "code<TAB>key<TAB>values..." describing the CRS as pyproj sees it.
const char *const PYPROJ_SCRIPT = R"PY(
import math
import sys
from pyproj import CRS

DEG = math.pi / 180
# EPSG parameter codes and their WKT1 names.
PARAMS = {8801: "latitude_of_origin", 8802: "central_meridian",
          8805: "scale_factor", 8806: "false_easting", 8807: "false_northing",
          8821: "latitude_of_origin", 8822: "central_meridian",
          8823: "standard_parallel_1", 8824: "standard_parallel_2",
          8826: "false_easting", 8827: "false_northing"}

def out(code, key, *values):
    print("\t".join([code, key] + [str(v) for v in values]))

def num(v):
    return repr(float(v))

def axis_unit(cs, index):
    a = cs.axis_list[index]
    return a.unit_name, a.unit_conversion_factor

def linear_unit(crs):
    c = crs.source_crs if crs.is_bound else crs
    cs = None
    if c.type_name == "Compound CRS":
        for sub in c.sub_crs_list[:2]:
            s = sub.source_crs if sub.is_bound else sub
            if s.type_name.endswith("Projected CRS") or s.type_name in (
                    "Engineering CRS", "Vertical CRS"):
                cs = s.coordinate_system
                break
    else:
        cs = c.coordinate_system
    if cs is None:
        return None
    subtype = cs.to_json_dict()["subtype"]
    if subtype in ("Cartesian", "vertical"):
        return axis_unit(cs, 0)
    if subtype in ("ellipsoidal", "spherical") and len(cs.axis_list) == 3:
        return axis_unit(cs, 2)
    return None

def angular_unit(crs):
    g = crs.geodetic_crs
    if g is None:
        return None
    cs = g.coordinate_system
    if cs is None or cs.to_json_dict()["subtype"] != "ellipsoidal":
        return None
    return axis_unit(cs, 0)

for line in sys.stdin:
    code = line.strip()
    if not code:
        continue
    try:
        crs = CRS.from_epsg(int(code))
    except Exception as e:
        out(code, "error", e)
        continue
    out(code, "name", crs.name)
    out(code, "type", crs.type_name)
    for k in ("is_geographic", "is_projected", "is_vertical", "is_compound",
              "is_geocentric", "is_derived"):
        out(code, k, int(getattr(crs, k)))
    axes = crs.axis_info
    out(code, "axis_count", len(axes))
    for i, a in enumerate(axes[:3]):
        out(code, "axis%d" % i, a.name, a.direction, num(a.unit_conversion_factor))
    e = crs.ellipsoid
    if e is not None:
        out(code, "ellipsoid", num(e.semi_major_metre), num(e.inverse_flattening))
    pm = crs.prime_meridian
    if pm is not None:
        out(code, "primem", pm.name, num(pm.longitude * pm.unit_conversion_factor / DEG))
    lu = linear_unit(crs)
    if lu is not None:
        out(code, "linear_unit", lu[0], num(lu[1]))
    au = angular_unit(crs)
    if au is not None:
        out(code, "angular_unit", au[0], num(au[1]))
    if crs.utm_zone:
        out(code, "utm", crs.utm_zone)
    op = crs.coordinate_operation
    if (crs.type_name.endswith("Projected CRS") and len(axes) == 2
            and op is not None):
        out(code, "method", op.method_name)
        for p in op.params:
            if p.auth_name == "EPSG" and int(p.code) in PARAMS:
                f = p.unit_conversion_factor
                v = p.value * f / DEG if p.unit_category == "angular" else p.value * f
                if p.unit_category == "scale":
                    v = p.value * f
                out(code, "param", PARAMS[int(p.code)], num(v))
    area = crs.area_of_use
    if area is not None:
        out(code, "area", num(area.west), num(area.south), num(area.east),
            num(area.north), area.name)
)PY";

using Record = std::map<std::string, std::vector<std::vector<std::string>>>;

std::vector<std::string> SplitTabs(const std::string &osLine)
{
    std::vector<std::string> aosFields;
    size_t nStart = 0;
    while (true)
    {
        const size_t nTab = osLine.find('\t', nStart);
        aosFields.push_back(osLine.substr(nStart, nTab - nStart));
        if (nTab == std::string::npos)
            break;
        nStart = nTab + 1;
    }
    return aosFields;
}

/* Runs the script over the codes; empty when python or pyproj is absent. */
std::map<std::string, Record> AskPyproj(const std::vector<std::string> &aosCodes)
{
    std::map<std::string, Record> oRecords;
    const std::string osDir = ::testing::TempDir();
    const std::string osScript = osDir + "srs_pyproj_queries.py";
    const std::string osInput = osDir + "srs_pyproj_codes.txt";
    std::string osCodes;
    for (const auto &osCode : aosCodes)
        osCodes += osCode + "\n";
    if (!srstest::WriteTextFile(osScript, PYPROJ_SCRIPT) ||
        !srstest::WriteTextFile(osInput, osCodes))
        return oRecords;

    int nStatus = 0;
    const std::string osOut = srstest::RunCommand(
        "PYTHONIOENCODING=utf-8 /usr/bin/python3 " + osScript + " < " + osInput +
            " 2>/dev/null",
        &nStatus);
    if (nStatus != 0)
        return oRecords;

    size_t nStart = 0;
    while (nStart < osOut.size())
    {
        size_t nEnd = osOut.find('\n', nStart);
        if (nEnd == std::string::npos)
            nEnd = osOut.size();
        const std::vector<std::string> aosFields =
            SplitTabs(osOut.substr(nStart, nEnd - nStart));
        nStart = nEnd + 1;
        if (aosFields.size() < 3)
            continue;
        oRecords[aosFields[0]][aosFields[1]].emplace_back(aosFields.begin() + 2,
                                                          aosFields.end());
    }
    return oRecords;
}

const std::string *Field(const Record &oRecord, const char *pszKey, size_t iField = 0)
{
    const auto oIter = oRecord.find(pszKey);
    if (oIter == oRecord.end() || oIter->second.empty() ||
        oIter->second[0].size() <= iField)
        return nullptr;
    return &oIter->second[0][iField];
}

double Num(const std::string &osText)
{
    return QOXAtof(osText.c_str());
}

ZEKAxisOrientation PyprojDirection(const std::string &osDirection)
{
    if (EQUAL(osDirection.c_str(), "north"))
        return ZAO_North;
    if (EQUAL(osDirection.c_str(), "south"))
        return ZAO_South;
    if (EQUAL(osDirection.c_str(), "east"))
        return ZAO_East;
    if (EQUAL(osDirection.c_str(), "west"))
        return ZAO_West;
    if (EQUAL(osDirection.c_str(), "up"))
        return ZAO_Up;
    if (EQUAL(osDirection.c_str(), "down"))
        return ZAO_Down;
    return ZAO_Other;
}

void ExpectRelNear(double dfActual, double dfExpected, const char *pszWhat)
{
    EXPECT_NEAR(dfActual, dfExpected, 1e-10 * std::max(1.0, fabs(dfExpected)))
        << pszWhat;
}

void CompareWithPyproj(const std::string &osCode, const Record &oRecord, int &nParams)
{
    PJ *pj = proj_create_from_database(TestContext(), "EPSG", osCode.c_str(),
                                       PJ_CATEGORY_CRS, false, nullptr);
    ASSERT_NE(pj, nullptr);
    const std::string osWKT = proj_as_wkt(TestContext(), pj, PJ_WKT2_2019, nullptr);
    proj_destroy(pj);
    ZEKSpatialReference oSRS;
    ASSERT_EQ(oSRS.importFromWkt(osWKT.c_str()), ZEKERR_NONE);

    ASSERT_NE(Field(oRecord, "name"), nullptr);
    EXPECT_EQ(oSRS.GetName(), *Field(oRecord, "name"));

    EXPECT_EQ(oSRS.IsGeographic(), *Field(oRecord, "is_geographic") == "1");
    EXPECT_EQ(oSRS.IsProjected(), *Field(oRecord, "is_projected") == "1");
    EXPECT_EQ(oSRS.IsVertical(), *Field(oRecord, "is_vertical") == "1");
    EXPECT_EQ(oSRS.IsCompound(), *Field(oRecord, "is_compound") == "1");
    EXPECT_EQ(oSRS.IsGeocentric(), *Field(oRecord, "is_geocentric") == "1");
    EXPECT_EQ(oSRS.IsDerivedGeographic(),
              *Field(oRecord, "is_derived") == "1" && oSRS.IsGeographic() &&
                  !oSRS.IsCompound());

    const int nAxes = atoi(Field(oRecord, "axis_count")->c_str());
    EXPECT_EQ(oSRS.GetAxesCount(), nAxes);
    for (int i = 0; i < 3 && i < nAxes; i++)
    {
        const std::string osKey = "axis" + std::to_string(i);
        ASSERT_NE(Field(oRecord, osKey.c_str(), 2), nullptr);
        ZEKAxisOrientation eOrientation = ZAO_Other;
        double dfFactor = 0;
        const char *pszAxis = oSRS.GetAxis(nullptr, i, &eOrientation, &dfFactor);
        ASSERT_NE(pszAxis, nullptr) << osKey;
        EXPECT_EQ(pszAxis, *Field(oRecord, osKey.c_str(), 0));
        EXPECT_EQ(eOrientation, PyprojDirection(*Field(oRecord, osKey.c_str(), 1)))
            << osKey;
        ExpectRelNear(dfFactor, Num(*Field(oRecord, osKey.c_str(), 2)), osKey.c_str());
    }

    ZEKErrorCode eErr = ZEKERR_NONE;
    if (const std::string *posSemiMajor = Field(oRecord, "ellipsoid", 0))
    {
        // Read from WKT text: equal to the digits written.
        ExpectRelNear(oSRS.GetSemiMajor(&eErr), Num(*posSemiMajor), "semi-major");
        EXPECT_EQ(eErr, ZEKERR_NONE);
        ExpectRelNear(oSRS.GetInvFlattening(&eErr), Num(*Field(oRecord, "ellipsoid", 1)),
                      "inverse flattening");
        EXPECT_EQ(eErr, ZEKERR_NONE);
    }
    else
    {
        EXPECT_EQ(oSRS.GetSemiMajor(&eErr), 6378137.0);
        EXPECT_EQ(eErr, ZEKERR_FAILURE);
    }

    const char *pszName = nullptr;
    if (const std::string *posPM = Field(oRecord, "primem", 0))
    {
        const double dfPM = oSRS.GetPrimeMeridian(&pszName);
        EXPECT_EQ(pszName, *posPM);
        ExpectRelNear(dfPM, Num(*Field(oRecord, "primem", 1)), "prime meridian");
    }

    const double dfLinear = oSRS.GetLinearUnits(&pszName);
    if (const std::string *posUnit = Field(oRecord, "linear_unit", 0))
    {
        EXPECT_EQ(pszName, *posUnit);
        EXPECT_EQ(dfLinear, Num(*Field(oRecord, "linear_unit", 1)));
    }
    else
    {
        EXPECT_STREQ(pszName, "unknown");
        EXPECT_EQ(dfLinear, 1.0);
    }

    const double dfAngular = oSRS.GetAngularUnits(&pszName);
    if (const std::string *posUnit = Field(oRecord, "angular_unit", 0))
    {
        EXPECT_EQ(pszName, *posUnit);
        EXPECT_EQ(dfAngular, Num(*Field(oRecord, "angular_unit", 1)));
    }
    else
    {
        EXPECT_STREQ(pszName, "degree");
    }

    // pyproj knows UTM CRSs by the name of their conversion: those must
    // be found from the parameters too.
    if (const std::string *posUTM = Field(oRecord, "utm"))
    {
        int bNorth = -1;
        EXPECT_EQ(oSRS.GetUTMZone(&bNorth), atoi(posUTM->c_str()));
        EXPECT_EQ(bNorth, posUTM->back() == 'N');
    }

    if (const std::string *posMethod = Field(oRecord, "method"))
    {
        const auto oParams = oRecord.find("param");
        const bool bMustFind = *posMethod == "Transverse Mercator" ||
                               *posMethod == "Lambert Conic Conformal (1SP)" ||
                               *posMethod == "Lambert Conic Conformal (2SP)";
        if (oParams != oRecord.end())
        {
            for (const auto &aosParam : oParams->second)
            {
                const double dfValue =
                    oSRS.GetNormProjParm(aosParam[0].c_str(), -1234.5, &eErr);
                if (eErr != ZEKERR_NONE)
                {
                    EXPECT_FALSE(bMustFind) << *posMethod << " " << aosParam[0];
                    continue;
                }
                nParams++;
                EXPECT_NEAR(dfValue, Num(aosParam[1]),
                            1e-8 * std::max(1.0, fabs(Num(aosParam[1]))))
                    << *posMethod << " " << aosParam[0];
            }
        }
    }

    if (const std::string *posWest = Field(oRecord, "area", 0))
    {
        double dfWest = 0, dfSouth = 0, dfEast = 0, dfNorth = 0;
        ASSERT_TRUE(oSRS.GetAreaOfUse(&dfWest, &dfSouth, &dfEast, &dfNorth, &pszName));
        EXPECT_EQ(dfWest, Num(*posWest));
        EXPECT_EQ(dfSouth, Num(*Field(oRecord, "area", 1)));
        EXPECT_EQ(dfEast, Num(*Field(oRecord, "area", 2)));
        EXPECT_EQ(dfNorth, Num(*Field(oRecord, "area", 3)));
        EXPECT_EQ(pszName, *Field(oRecord, "area", 4));
    }

    // The WKT1 view names the CRS and its ellipsoid as PROJ does.
    const ZEK_SRSNode *poRoot = oSRS.GetRoot();
    if (poRoot && (EQUAL(poRoot->GetValue(), "GEOGCS") ||
                   EQUAL(poRoot->GetValue(), "PROJCS")))
    {
        EXPECT_EQ(oSRS.GetAttrValue(poRoot->GetValue()), *Field(oRecord, "name"));
        if (Field(oRecord, "ellipsoid"))
            ExpectRelNear(Num(oSRS.GetAttrValue("SPHEROID", 1)),
                          Num(*Field(oRecord, "ellipsoid", 0)), "SPHEROID");
    }
}

}  // namespace

TEST(SRSPyproj, QueriesAgree)
{
    std::vector<std::string> aosAll;
    PROJ_STRING_LIST codes =
        proj_get_codes_from_database(TestContext(), "EPSG", PJ_TYPE_CRS, false);
    for (auto iter = codes; iter && *iter; ++iter)
        aosAll.emplace_back(*iter);
    proj_string_list_destroy(codes);

    std::vector<std::string> aosSample = {"4326", "4979", "4978", "3857", "32631",
                                          "32731", "2193", "27572", "2227", "3035",
                                          "5773"};
    for (size_t i = 0; i < aosAll.size(); i += 23)
        aosSample.push_back(aosAll[i]);

    const std::map<std::string, Record> oRecords = AskPyproj(aosSample);
    if (oRecords.empty())
        GTEST_SKIP() << "/usr/bin/python3 with pyproj is not available";

    int nParams = 0;
    int nCompared = 0;
    for (const std::string &osCode : aosSample)
    {
        SCOPED_TRACE("EPSG:" + osCode);
        const auto oIter = oRecords.find(osCode);
        ASSERT_NE(oIter, oRecords.end());
        if (oIter->second.count("error"))
            continue;
        CompareWithPyproj(osCode, oIter->second, nParams);
        nCompared++;
    }
    EXPECT_GT(nCompared, 250);
    EXPECT_GT(nParams, 300);
}
