// Coordinate transformations agree with pyproj's Transformer, an independent
// binding of PROJ, over about two hundred pairs of CRSs: geographic and
// projected, datum changes, vertical and compound CRSs. Every pair runs in
// the CRSs' own axis order and again in the traditional GIS order.
// Skipped when /usr/bin/python3 or pyproj is not available.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "srs_test_helpers.h"

namespace
{

// Reads "source<TAB>target" lines; for each pair prints, per test point,
// "index<TAB>unit0,unit1,unit2<TAB>x y z in source<TAB>x y z in target"
// (units "deg" or "lin" for the target axes), or "index<TAB>skip<TAB>why".
// Test points lie in the intersection of the two CRSs' areas of use.
const char *const PYPROJ_SCRIPT = R"PY(
import math
import sys
from pyproj import CRS, Transformer

FRACTIONS = [(0.5, 0.5), (0.25, 0.3), (0.7, 0.65), (0.35, 0.8)]

def area(crs):
    a = crs.area_of_use
    if a is None and crs.is_compound:
        a = crs.sub_crs_list[0].area_of_use
    if a is None:
        return None
    w, s, e, n = a.west, a.south, a.east, a.north
    if e < w:
        e += 360
    return (w, s, e, n)

def intersection(a, b):
    if a is None:
        return b
    if b is None:
        return a
    for shift in (0, -360, 360):
        w = max(a[0], b[0] + shift)
        e = min(a[2], b[2] + shift)
        s = max(a[1], b[1])
        n = min(a[3], b[3])
        if w < e and s < n:
            return (w, s, e, n)
    return None

def unit_kind(axis):
    return "deg" if abs(axis.unit_conversion_factor - math.pi / 180) < 1e-12 else "lin"

def fmt(v):
    return "inf" if not math.isfinite(v) else repr(float(v))

crs84 = CRS("OGC:CRS84")
for index, line in enumerate(sys.stdin):
    src_def, dst_def = line.rstrip("\n").split("\t")
    try:
        src = CRS(src_def)
        dst = CRS(dst_def)
        box = intersection(area(src), area(dst))
        if box is None:
            print("%d\tskip\tdisjoint areas" % index)
            continue
        w, s, e, n = box
        s = max(s, -85.0)
        n = min(n, 85.0)
        to_src = Transformer.from_crs(crs84, src)
        transformer = Transformer.from_crs(src, dst)
        units = ",".join(unit_kind(a) for a in dst.axis_info[:3])
        for fx, fy in FRACTIONS:
            lon = w + fx * (e - w)
            if lon > 180:
                lon -= 360
            lat = s + fy * (n - s)
            x, y, _ = to_src.transform(lon, lat, 0.0, errcheck=False)
            z = 100.0
            ox, oy, oz = transformer.transform(x, y, z, errcheck=False)
            print("%d\t%s\t%s %s %s\t%s %s %s" % (index, units, fmt(x), fmt(y),
                  fmt(z), fmt(ox), fmt(oy), fmt(oz)))
    except Exception as ex:
        print("%d\tskip\t%s" % (index, str(ex).replace("\n", " ")))
)PY";

/* Geographic CRSs: several datums, some with 3D forms. */
const char *const apszGeographic[] = {
    "EPSG:4326", "EPSG:4258", "EPSG:4269", "EPSG:4267", "EPSG:4230", "EPSG:4277",
    "EPSG:4314", "EPSG:4283", "EPSG:4167", "EPSG:4612", "EPSG:4322", "EPSG:4171",
    "EPSG:4149", "EPSG:4272", "EPSG:4301", "EPSG:4807", "EPSG:4275", "EPSG:4202",
    "EPSG:4131", "EPSG:4148", "EPSG:4618", "EPSG:4674", "EPSG:4755", "EPSG:4019",
};

/* Projected CRSs: many methods, units and axis orders. */
const char *const apszProjected[] = {
    "EPSG:3857",  "EPSG:32631", "EPSG:32632", "EPSG:27700", "EPSG:2193",
    "EPSG:3035",  "EPSG:2154",  "EPSG:31467", "EPSG:25832", "EPSG:21781",
    "EPSG:2056",  "EPSG:28992", "EPSG:3067",  "EPSG:26918", "EPSG:32610",
    "EPSG:3395",  "EPSG:5070",  "EPSG:3031",  "EPSG:3413",  "EPSG:2263",
    "EPSG:3460",  "EPSG:23031", "EPSG:27572", "EPSG:3006",  "EPSG:2180",
    "EPSG:6933",  "EPSG:32761", "EPSG:3577",  "EPSG:3112",  "EPSG:29193",
    "EPSG:22275", "EPSG:2039",  "EPSG:3414",  "EPSG:3763",  "EPSG:5514",
    "EPSG:2100",  "EPSG:3346",  "EPSG:6372",  "EPSG:3375",  "EPSG:32662",
    "ESRI:54030", "ESRI:102003", "EPSG:3978",  "EPSG:3400",  "EPSG:2227",
    "EPSG:26715", "EPSG:31370", "EPSG:3059",  "EPSG:2078",  "EPSG:3004",
};

/* Pairs that change datum or stay within one country. */
const char *const apszExtraPairs[][2] = {
    // Projected CRSs to the local datums of their areas.
    {"EPSG:25832", "EPSG:4314"},  {"EPSG:3035", "EPSG:4230"},
    {"EPSG:2154", "EPSG:4275"},   {"EPSG:27700", "EPSG:4277"},
    {"EPSG:28992", "EPSG:4289"},  {"EPSG:2056", "EPSG:4149"},
    {"EPSG:3067", "EPSG:4123"},   {"EPSG:26918", "EPSG:4267"},
    {"EPSG:5070", "EPSG:4267"},   {"EPSG:3577", "EPSG:4202"},
    {"EPSG:3112", "EPSG:4283"},   {"EPSG:2100", "EPSG:4121"},
    {"EPSG:3763", "EPSG:4207"},   {"EPSG:5514", "EPSG:4156"},
    {"EPSG:2180", "EPSG:4179"},   {"EPSG:3006", "EPSG:4124"},
    {"EPSG:31370", "EPSG:4313"},  {"EPSG:3059", "EPSG:4661"},
    {"EPSG:22275", "EPSG:4148"},  {"EPSG:2039", "EPSG:4141"},
    {"EPSG:3414", "EPSG:4757"},   {"EPSG:29193", "EPSG:4618"},
    {"EPSG:3460", "EPSG:4720"},   {"EPSG:2263", "EPSG:4269"},
    {"EPSG:3978", "EPSG:4617"},   {"EPSG:6372", "EPSG:4483"},
    {"EPSG:3346", "EPSG:4669"},   {"EPSG:26715", "EPSG:4269"},
    {"EPSG:2078", "EPSG:4230"},   {"EPSG:3004", "EPSG:4265"},
    {"EPSG:32631", "EPSG:2154"},  {"EPSG:27700", "EPSG:3035"},
    {"EPSG:31467", "EPSG:25832"}, {"EPSG:2193", "EPSG:4272"},
    {"EPSG:21781", "EPSG:2056"},  {"EPSG:26718", "EPSG:26918"},
    {"EPSG:23031", "EPSG:32631"}, {"EPSG:27572", "EPSG:2154"},
    {"EPSG:4230", "EPSG:4258"},   {"EPSG:4277", "EPSG:4258"},
    {"EPSG:4267", "EPSG:4269"},   {"EPSG:4272", "EPSG:4167"},
    {"EPSG:4314", "EPSG:4258"},   {"EPSG:4301", "EPSG:4612"},
    {"EPSG:4275", "EPSG:4171"},   {"EPSG:3857", "EPSG:32631"},
    {"EPSG:4978", "EPSG:4326"},   {"EPSG:4326", "EPSG:4978"},
    {"EPSG:4979", "EPSG:4978"},   {"EPSG:4978", "EPSG:4979"},
    {"EPSG:4936", "EPSG:4258"},   {"EPSG:4979", "EPSG:4326"},
    {"EPSG:4326", "EPSG:4979"},   {"EPSG:4937", "EPSG:4979"},
    // Vertical and compound CRSs.
    {"EPSG:4326+5773", "EPSG:4979"},   {"EPSG:4979", "EPSG:4326+5773"},
    {"EPSG:32631+5773", "EPSG:4979"},  {"EPSG:4979", "EPSG:32631+5773"},
    {"EPSG:3857+5773", "EPSG:4326+5773"}, {"EPSG:27700+5701", "EPSG:4979"},
    {"EPSG:27700+5701", "EPSG:4277+5701"}, {"EPSG:31467+5783", "EPSG:4937"},
    {"EPSG:2193+4440", "EPSG:4167+4440"}, {"EPSG:5773", "EPSG:5773"},
    {"EPSG:4326+5773", "EPSG:32631+5773"}, {"EPSG:7415", "EPSG:4937"},
    {"EPSG:5703", "EPSG:6360"},   {"EPSG:6360", "EPSG:5703"},
    {"EPSG:4269+5703", "EPSG:4269+6360"}, {"EPSG:26918+5703", "EPSG:4326+5773"},
};

struct Pair
{
    std::string osSource;
    std::string osTarget;
};

std::vector<Pair> BuildPairs()
{
    std::vector<Pair> aoPairs;
    for (const char *pszGeog : apszGeographic)
    {
        aoPairs.push_back({pszGeog, "EPSG:4326"});
        aoPairs.push_back({"EPSG:4326", pszGeog});
    }
    for (const char *pszProj : apszProjected)
    {
        aoPairs.push_back({"EPSG:4326", pszProj});
        aoPairs.push_back({pszProj, "EPSG:4326"});
    }
    for (const auto &apszPair : apszExtraPairs)
        aoPairs.push_back({apszPair[0], apszPair[1]});
    return aoPairs;
}

struct Sample
{
    std::string osUnits;
    double adfIn[3];
    double adfOut[3];
};

double ParseNumber(const std::string &osText)
{
    if (osText == "inf")
        return HUGE_VAL;
    return QOXAtof(osText.c_str());
}

std::vector<std::string> Split(const std::string &osText, char chSep)
{
    std::vector<std::string> aosFields;
    size_t nStart = 0;
    while (true)
    {
        const size_t nPos = osText.find(chSep, nStart);
        aosFields.push_back(osText.substr(nStart, nPos - nStart));
        if (nPos == std::string::npos)
            break;
        nStart = nPos + 1;
    }
    return aosFields;
}

bool ReadCachedAnswer(const std::string &osPath, std::string &osText)
{
    std::ifstream oFile(osPath, std::ios::binary);
    if (!oFile)
        return false;
    std::ostringstream oStream;
    oStream << oFile.rdbuf();
    osText = oStream.str();
    return !osText.empty();
}

/* Samples per pair index; empty when python or pyproj is absent. */
std::map<int, std::vector<Sample>> AskPyproj(const std::vector<Pair> &aoPairs,
                                             std::map<int, std::string> &oSkipped)
{
    std::map<int, std::vector<Sample>> oSamples;
    std::string osPairs;
    for (const Pair &oPair : aoPairs)
        osPairs += oPair.osSource + "\t" + oPair.osTarget + "\n";

    // Both axis-order tests ask the same question, often in parallel
    // processes: the answer is kept in a file named after the question, and
    // each process writes its own input files.
    const std::string osDir = ::testing::TempDir();
    const std::string osKey = std::to_string(
        std::hash<std::string>()(std::string(PYPROJ_SCRIPT) + osPairs));
    const std::string osAnswerFile = osDir + "ct_pyproj_answer_" + osKey + ".txt";
    std::string osOut;
    // The first process asks; the others wait for its answer.
    const int fdLock = open((osAnswerFile + ".lock").c_str(), O_CREAT | O_RDWR, 0644);
    if (fdLock >= 0)
        flock(fdLock, LOCK_EX);
    struct LockRelease
    {
        int fd;
        ~LockRelease()
        {
            if (fd >= 0)
                close(fd);
        }
    } oLockRelease{fdLock};
    if (!ReadCachedAnswer(osAnswerFile, osOut))
    {
        const std::string osTag = std::to_string(getpid());
        const std::string osScript = osDir + "ct_pyproj_transform_" + osTag + ".py";
        const std::string osInput = osDir + "ct_pyproj_pairs_" + osTag + ".txt";
        if (!srstest::WriteTextFile(osScript, PYPROJ_SCRIPT) ||
            !srstest::WriteTextFile(osInput, osPairs))
            return oSamples;
        int nStatus = 0;
        osOut = srstest::RunCommand(
            "/usr/bin/python3 " + osScript + " < " + osInput + " 2>/dev/null",
            &nStatus);
        unlink(osScript.c_str());
        unlink(osInput.c_str());
        if (nStatus != 0)
            return oSamples;
        const std::string osPartial = osAnswerFile + "." + osTag;
        if (srstest::WriteTextFile(osPartial, osOut))
            rename(osPartial.c_str(), osAnswerFile.c_str());
    }

    for (const std::string &osLine : Split(osOut, '\n'))
    {
        const std::vector<std::string> aosFields = Split(osLine, '\t');
        if (aosFields.size() < 3)
            continue;
        const int nIndex = atoi(aosFields[0].c_str());
        if (aosFields[1] == "skip")
        {
            oSkipped[nIndex] = aosFields[2];
            continue;
        }
        if (aosFields.size() < 4)
            continue;
        const std::vector<std::string> aosIn = Split(aosFields[2], ' ');
        const std::vector<std::string> aosOut = Split(aosFields[3], ' ');
        if (aosIn.size() != 3 || aosOut.size() != 3)
            continue;
        Sample oSample;
        oSample.osUnits = aosFields[1];
        for (int i = 0; i < 3; i++)
        {
            oSample.adfIn[i] = ParseNumber(aosIn[i]);
            oSample.adfOut[i] = ParseNumber(aosOut[i]);
        }
        oSamples[nIndex].push_back(oSample);
    }
    return oSamples;
}

bool SwapsAxes(const ZEKSpatialReference &oSRS)
{
    const std::vector<int> &mapping = oSRS.GetDataAxisToSRSAxisMapping();
    return mapping.size() >= 2 && mapping[0] == 2;
}

/* Transforms the samples of one pair with the given strategy on both sides
 * and compares with pyproj's results (given in the CRSs' own order). */
void CheckPair(const Pair &oPair, const std::vector<Sample> &aoSamples,
               ZSRAxisMappingStrategy eStrategy, int &nPoints)
{
    ZEKSpatialReference oSource;
    ZEKSpatialReference oTarget;
    oSource.SetAxisMappingStrategy(eStrategy);
    oTarget.SetAxisMappingStrategy(eStrategy);
    ASSERT_EQ(oSource.SetFromUserInput(oPair.osSource.c_str()), ZEKERR_NONE);
    ASSERT_EQ(oTarget.SetFromUserInput(oPair.osTarget.c_str()), ZEKERR_NONE);
    std::unique_ptr<ZEKCoordinateTransformation, void (*)(ZEKCoordinateTransformation *)>
        poCT(ZEKCreateCoordinateTransformation(&oSource, &oTarget),
             ZEKCoordinateTransformation::DestroyCT);
    ASSERT_NE(poCT, nullptr);

    const bool bSwapIn = SwapsAxes(oSource);
    const bool bSwapOut = SwapsAxes(oTarget);
    const int nCount = static_cast<int>(aoSamples.size());
    std::vector<double> adfX(nCount), adfY(nCount), adfZ(nCount);
    std::vector<int> anCodes(nCount);
    for (int i = 0; i < nCount; i++)
    {
        adfX[i] = aoSamples[i].adfIn[bSwapIn ? 1 : 0];
        adfY[i] = aoSamples[i].adfIn[bSwapIn ? 0 : 1];
        adfZ[i] = aoSamples[i].adfIn[2];
    }
    {
        QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
        EXPECT_EQ(poCT->TransformWithErrorCodes(nCount, adfX.data(), adfY.data(),
                                                adfZ.data(), nullptr, anCodes.data()),
                  1);
    }

    for (int i = 0; i < nCount; i++)
    {
        SCOPED_TRACE("point " + std::to_string(i));
        const Sample &oSample = aoSamples[i];
        const std::vector<std::string> aosUnits = Split(oSample.osUnits, ',');
        const double adfGot[3] = {bSwapOut ? adfY[i] : adfX[i],
                                  bSwapOut ? adfX[i] : adfY[i], adfZ[i]};
        const bool bFailed = std::isinf(oSample.adfOut[0]);
        EXPECT_EQ(anCodes[i] != 0, bFailed);
        if (bFailed)
        {
            EXPECT_TRUE(std::isinf(adfGot[0]));
            continue;
        }
        nPoints++;
        for (int j = 0; j < 3; j++)
        {
            const bool bDegrees = j < static_cast<int>(aosUnits.size()) &&
                                  aosUnits[j] == "deg";
            EXPECT_NEAR(adfGot[j], oSample.adfOut[j], bDegrees ? 1e-9 : 1e-6)
                << "axis " << j;
        }
    }
}

/* Pyproj's answers, asked once per process. */
struct PyprojAnswers
{
    std::vector<Pair> aoPairs = BuildPairs();
    std::map<int, std::string> oSkipped{};
    std::map<int, std::vector<Sample>> oSamples = AskPyproj(aoPairs, oSkipped);
};

const PyprojAnswers &GetPyprojAnswers()
{
    static const PyprojAnswers oAnswers;
    return oAnswers;
}

void CheckAllPairs(ZSRAxisMappingStrategy eStrategy)
{
    const PyprojAnswers &oAnswers = GetPyprojAnswers();
    if (oAnswers.oSamples.empty())
        GTEST_SKIP() << "/usr/bin/python3 with pyproj is not available";

    int nPairs = 0;
    int nPoints = 0;
    for (size_t i = 0; i < oAnswers.aoPairs.size(); i++)
    {
        const auto oIter = oAnswers.oSamples.find(static_cast<int>(i));
        if (oIter == oAnswers.oSamples.end())
            continue;
        const Pair &oPair = oAnswers.aoPairs[i];
        SCOPED_TRACE(oPair.osSource + " -> " + oPair.osTarget);
        nPairs++;
        CheckPair(oPair, oIter->second, eStrategy, nPoints);
    }
    std::string osSkipped;
    for (const auto &oSkip : oAnswers.oSkipped)
        osSkipped += oAnswers.aoPairs[oSkip.first].osSource + " -> " +
                     oAnswers.aoPairs[oSkip.first].osTarget + ": " + oSkip.second +
                     "\n";
    EXPECT_LE(oAnswers.oSkipped.size(), 5U) << osSkipped;
    EXPECT_GE(nPairs, 200);
    EXPECT_GE(nPoints, 750);

    ZSRClearTransformationPool();
}

}  // namespace

TEST(CTPyproj, AuthorityCompliantOrder)
{
    CheckAllPairs(ZAMS_AUTHORITY_COMPLIANT);
}

TEST(CTPyproj, TraditionalGISOrder)
{
    CheckAllPairs(ZAMS_TRADITIONAL_GIS_ORDER);
}
