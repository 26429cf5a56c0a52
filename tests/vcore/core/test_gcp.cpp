// Ground control points: arrays, composition of geotransforms, the fit of a
// geotransform to points (checked against numpy's least squares), and the
// XML forms of GCP lists and open options.
#include "voxa_test_support.h"

#include "qox_minixml.h"
#include "zek_spatialref.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

using voxatest::ErrorCollector;

namespace
{

struct Point
{
    double pixel, line, x, y;
};

std::vector<VOXA_GCP> MakeGCPs(const std::vector<Point> &aoPoints)
{
    std::vector<VOXA_GCP> asGCPs(aoPoints.size());
    for (size_t i = 0; i < aoPoints.size(); ++i)
    {
        asGCPs[i] = VOXA_GCP();
        asGCPs[i].dfGCPPixel = aoPoints[i].pixel;
        asGCPs[i].dfGCPLine = aoPoints[i].line;
        asGCPs[i].dfGCPX = aoPoints[i].x;
        asGCPs[i].dfGCPY = aoPoints[i].y;
    }
    return asGCPs;
}

bool Fit(const std::vector<Point> &aoPoints, double *gt, int bApproxOK = FALSE)
{
    std::vector<VOXA_GCP> asGCPs = MakeGCPs(aoPoints);
    return VOXAGCPsToGeoTransform(static_cast<int>(asGCPs.size()),
                                  asGCPs.data(), gt, bApproxOK) != FALSE;
}

/* Points of a grid through the given transform, shifted by the offsets
 * (in georeferenced units) when given. */
std::vector<Point> GridPoints(const double *gt, int nCols, int nRows,
                              const std::vector<double> &adfNoise = {})
{
    std::vector<Point> aoPoints;
    for (int j = 0; j < nRows; ++j)
    {
        for (int i = 0; i < nCols; ++i)
        {
            const double p = i * 10.0 + 0.5;
            const double l = j * 7.0 + 0.25;
            Point o{p, l, gt[0] + p * gt[1] + l * gt[2],
                    gt[3] + p * gt[4] + l * gt[5]};
            const size_t k = 2 * aoPoints.size();
            if (k + 1 < adfNoise.size())
            {
                o.x += adfNoise[k];
                o.y += adfNoise[k + 1];
            }
            aoPoints.push_back(o);
        }
    }
    return aoPoints;
}

void ExpectGTNear(const double *got, const double *expected, double dfTol)
{
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(got[i], expected[i],
                    dfTol * std::max(1.0, std::abs(expected[i])))
            << "coefficient " << i;
}

}  // namespace

/* ---------------------------------------------------------------------- */
/*      GCP arrays                                                        */
/* ---------------------------------------------------------------------- */

TEST(VOXAGCPs, InitDuplicateDeinit)
{
    VOXA_GCP asGCPs[2];
    VOXAInitGCPs(2, asGCPs);
    for (const VOXA_GCP &s : asGCPs)
    {
        ASSERT_NE(s.pszId, nullptr);
        ASSERT_NE(s.pszInfo, nullptr);
        EXPECT_STREQ(s.pszId, "");
        EXPECT_STREQ(s.pszInfo, "");
        EXPECT_EQ(s.dfGCPPixel, 0.0);
        EXPECT_EQ(s.dfGCPZ, 0.0);
    }
    QOXFree(asGCPs[1].pszId);
    asGCPs[1].pszId = QOXStrdup("7");
    asGCPs[1].dfGCPX = 12.5;

    VOXA_GCP *pasCopy = VOXADuplicateGCPs(2, asGCPs);
    ASSERT_NE(pasCopy, nullptr);
    EXPECT_STREQ(pasCopy[1].pszId, "7");
    EXPECT_NE(pasCopy[1].pszId, asGCPs[1].pszId);
    EXPECT_EQ(pasCopy[1].dfGCPX, 12.5);
    VOXADeinitGCPs(2, pasCopy);
    EXPECT_EQ(pasCopy[0].pszId, nullptr);
    QOXFree(pasCopy);
    VOXADeinitGCPs(2, asGCPs);

    // Counts of 0 or less do nothing, even with a null array; a positive
    // count with a null array is reported.
    ErrorCollector oErrors;
    VOXAInitGCPs(0, nullptr);
    VOXADeinitGCPs(-1, nullptr);
    EXPECT_EQ(oErrors.Count(QE_Failure), 0u);
    VOXAInitGCPs(1, nullptr);
    VOXADeinitGCPs(1, nullptr);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_NullObject,
                            "Pointer 'psGCP' is NULL in 'VOXAInitGCPs'.\n"));
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_NullObject,
                            "Pointer 'psGCP' is NULL in 'VOXADeinitGCPs'.\n"));
}

/* ---------------------------------------------------------------------- */
/*      Composition                                                       */
/* ---------------------------------------------------------------------- */

TEST(VOXAGCPs, ComposeGeoTransforms)
{
    const double gtIdentity[6] = {0, 1, 0, 0, 0, 1};
    const double gt[6] = {100, 2, 0.5, 200, -0.25, -3};
    double out[6];

    VOXAComposeGeoTransforms(gt, gtIdentity, out);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(out[i], gt[i]);
    VOXAComposeGeoTransforms(gtIdentity, gt, out);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(out[i], gt[i]);

    // gt1 then gt2, checked on a point; in place gives the same.
    const double gt2[6] = {-5, 0.5, 0.1, 7, 0.2, 2};
    double fresh[6];
    VOXAComposeGeoTransforms(gt, gt2, fresh);
    const double p = 3, l = 4;
    const double x1 = gt[0] + p * gt[1] + l * gt[2];
    const double y1 = gt[3] + p * gt[4] + l * gt[5];
    EXPECT_DOUBLE_EQ(fresh[0] + p * fresh[1] + l * fresh[2],
                     gt2[0] + x1 * gt2[1] + y1 * gt2[2]);
    EXPECT_DOUBLE_EQ(fresh[3] + p * fresh[4] + l * fresh[5],
                     gt2[3] + x1 * gt2[4] + y1 * gt2[5]);

    double inplace1[6];
    std::copy(gt, gt + 6, inplace1);
    VOXAComposeGeoTransforms(inplace1, gt2, inplace1);
    double inplace2[6];
    std::copy(gt2, gt2 + 6, inplace2);
    VOXAComposeGeoTransforms(gt, inplace2, inplace2);
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(inplace1[i], fresh[i]);
        EXPECT_EQ(inplace2[i], fresh[i]);
    }
}

/* ---------------------------------------------------------------------- */
/*      Fitting                                                           */
/* ---------------------------------------------------------------------- */

TEST(VOXAGCPs, FitDegenerateSets)
{
    double gt[6];
    struct Case
    {
        const char *pszName;
        std::vector<Point> aoPoints;
    };
    const Case aoCases[] = {
        {"no point", {}},
        {"one point", {{0, 0, 1, 1}}},
        {"two points, same pixel", {{5, 0, 100, 200}, {5, 10, 110, 190}}},
        {"two points, same line", {{0, 5, 100, 200}, {10, 5, 110, 190}}},
        {"three points on one image line",
         {{0, 0, 100, 200}, {5, 5, 105, 195}, {10, 10, 110, 190}}},
        {"all x equal", {{0, 0, 100, 200}, {5, 1, 100, 195}, {1, 10, 100, 190}}},
    };
    for (const Case &c : aoCases)
        EXPECT_FALSE(Fit(c.aoPoints, gt)) << c.pszName;
}

TEST(VOXAGCPs, FitExactSets)
{
    double gt[6];

    // Two points: scale and offset only.
    ASSERT_TRUE(Fit({{0, 0, 100, 200}, {10, 10, 110, 190}}, gt));
    const double gtTwo[6] = {100, 1, 0, 200, 0, -1};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(gt[i], gtTwo[i]);

    // The four corners of a north-up image, clockwise from the top-left,
    // give the transform without rounding noise.
    const double gtNorthUp[6] = {440720.1, 60.3, 0, 3751320.7, 0, -60.3};
    auto Corner = [&](double p, double l) {
        return Point{p, l, gtNorthUp[0] + p * gtNorthUp[1],
                     gtNorthUp[3] + l * gtNorthUp[5]};
    };
    const std::vector<Point> aoCorners = {Corner(0, 0), Corner(20, 0),
                                          Corner(20, 20), Corner(0, 20)};
    ASSERT_TRUE(Fit(aoCorners, gt));
    EXPECT_EQ(gt[1], (aoCorners[1].x - aoCorners[0].x) / 20.0);
    EXPECT_EQ(gt[2], 0.0);
    EXPECT_EQ(gt[4], 0.0);
    EXPECT_EQ(gt[0], aoCorners[0].x);
    EXPECT_EQ(gt[3], aoCorners[0].y);

    // In another order they go the least-squares way, to the same result.
    const std::vector<Point> aoShuffled = {aoCorners[2], aoCorners[0],
                                           aoCorners[3], aoCorners[1]};
    double gtLS[6];
    ASSERT_TRUE(Fit(aoShuffled, gtLS));
    ExpectGTNear(gtLS, gt, 1e-10);

    // A 45 degree rotated grid fits exactly with approximation off.
    const double c = std::sqrt(0.5) * 2.0;
    const double gtRotated[6] = {1000, c, c, 5000, c, -c};
    ASSERT_TRUE(Fit(GridPoints(gtRotated, 4, 3), gt));
    ExpectGTNear(gt, gtRotated, 1e-10);
}

TEST(VOXAGCPs, FitToleranceAndItsOverrides)
{
    // Pixel size 1: one point off by 2 units fails the quarter-pixel test.
    const double gtBase[6] = {0, 1, 0, 0, 0, -1};
    std::vector<double> adfNoise(2 * 9, 0.0);
    adfNoise[8] = 2.0;
    const std::vector<Point> aoPoints = GridPoints(gtBase, 3, 3, adfNoise);
    double gt[6];

    {
        QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
        ErrorCollector oErrors;
        EXPECT_FALSE(Fit(aoPoints, gt));
        const auto aosDebug = oErrors.Debug("VOXA");
        ASSERT_FALSE(aosDebug.empty());
        EXPECT_EQ(aosDebug.back().rfind("dfErrorX/dfPixelSize = ", 0), 0u)
            << aosDebug.back();
    }
    EXPECT_TRUE(Fit(aoPoints, gt, TRUE));
    {
        QOXConfigOptionSetter oOK("VOXA_GCPS_TO_GEOTRANSFORM_APPROX_OK", "YES",
                                  false);
        EXPECT_TRUE(Fit(aoPoints, gt));
    }
    {
        QOXConfigOptionSetter oThreshold(
            "VOXA_GCPS_TO_GEOTRANSFORM_APPROX_THRESHOLD", "5", false);
        EXPECT_TRUE(Fit(aoPoints, gt));
    }
}

namespace
{

/* numpy's least-squares solution of x = c0 + c1 p + c2 l and the same for
 * y; empty when numpy is not there. */
std::vector<double> NumpyFit(const std::vector<Point> &aoPoints)
{
    if (access("/usr/bin/python3", X_OK) != 0)
        return {};
    std::string osData;
    for (const Point &o : aoPoints)
        osData += QOXOPrintf("(%.17g,%.17g,%.17g,%.17g),", o.pixel, o.line,
                             o.x, o.y);
    const std::string osCmd =
        "/usr/bin/python3 -c 'import numpy as np\n"
        "d = np.array([" +
        osData +
        "])\n"
        "A = np.column_stack([np.ones(len(d)), d[:,0], d[:,1]])\n"
        "cx = np.linalg.lstsq(A, d[:,2], rcond=None)[0]\n"
        "cy = np.linalg.lstsq(A, d[:,3], rcond=None)[0]\n"
        "print(\" \".join(repr(float(v)) for v in list(cx) + list(cy)))\n"
        "' 2>/dev/null";
    FILE *fp = popen(osCmd.c_str(), "r");
    if (fp == nullptr)
        return {};
    char szLine[1024] = {};
    const bool bRead = fgets(szLine, sizeof(szLine), fp) != nullptr;
    if (pclose(fp) != 0 || !bRead)
        return {};
    char **papszTokens = QSLTokenizeString(szLine);
    std::vector<double> adf;
    for (int i = 0; papszTokens && papszTokens[i]; ++i)
        adf.push_back(QOXAtof(papszTokens[i]));
    QSLDestroy(papszTokens);
    return adf.size() == 6 ? adf : std::vector<double>{};
}

}  // namespace

TEST(VOXAGCPs, FitMatchesNumpyLeastSquares)
{
    // UTM-like coordinates with a slight rotation and noise; the noise is
    // well within a quarter pixel for the first set and not for the second.
    const double gtTruth[6] = {440720.0, 30.0, 0.7, 3751320.0, -0.4, -30.0};
    unsigned nSeed = 12345;
    auto Rand = [&nSeed]() {
        nSeed = nSeed * 1103515245u + 12345u;
        return static_cast<double>((nSeed >> 8) & 0xFFFF) / 65535.0 - 0.5;
    };
    for (double dfNoise : {2.0, 40.0})
    {
        std::vector<double> adfNoise(2 * 20);
        for (double &d : adfNoise)
            d = Rand() * dfNoise;
        const std::vector<Point> aoPoints = GridPoints(gtTruth, 5, 4, adfNoise);

        const std::vector<double> adfExpected = NumpyFit(aoPoints);
        if (adfExpected.empty())
            GTEST_SKIP() << "python3 with numpy is not available";
        // numpy gives (c0, c1, c2) for x and y: the geotransform order.
        double gt[6];
        ASSERT_TRUE(Fit(aoPoints, gt, TRUE)) << "noise " << dfNoise;
        ExpectGTNear(gt, adfExpected.data(), 1e-9);

        // Without approximation: accepted only when every point is close.
        EXPECT_EQ(Fit(aoPoints, gt), dfNoise < 10.0) << "noise " << dfNoise;
    }
}

/* ---------------------------------------------------------------------- */
/*      XML forms                                                         */
/* ---------------------------------------------------------------------- */

TEST(VOXAGCPs, GCPListXMLRoundTrip)
{
    VOXA_GCP asGCPs[2];
    VOXAInitGCPs(2, asGCPs);
    QOXFree(asGCPs[0].pszId);
    asGCPs[0].pszId = QOXStrdup("1");
    QOXFree(asGCPs[0].pszInfo);
    asGCPs[0].pszInfo = QOXStrdup("corner");
    asGCPs[0].dfGCPPixel = 0.5;
    asGCPs[0].dfGCPLine = 1.25;
    asGCPs[0].dfGCPX = 123456.789012345;
    asGCPs[0].dfGCPY = -45.5;
    asGCPs[0].dfGCPZ = 12.5;
    asGCPs[1].dfGCPPixel = 100;
    asGCPs[1].dfGCPX = 1;

    ZEKSpatialReference oSRS;
    ASSERT_EQ(oSRS.SetFromUserInput("EPSG:4326"), ZEKERR_NONE);
    oSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);

    QOXXMLNode *psRoot = QOXCreateXMLNode(nullptr, QXT_Element, "Root");
    VOXAWriteGCPListXML(psRoot, asGCPs, 2, &oSRS);
    QOXXMLNode *psList = QOXGetXMLNode(psRoot, "GCPList");
    ASSERT_NE(psList, nullptr);
    EXPECT_STREQ(QOXGetXMLValue(psList, "dataAxisToSRSAxisMapping", ""),
                 "2,1");
    EXPECT_STREQ(QOXGetXMLValue(psList, "GCP.Pixel", ""), "0.5000");
    EXPECT_STREQ(QOXGetXMLValue(psList, "GCP.X", ""), "1.234567890123E+05");
    EXPECT_STREQ(QOXGetXMLValue(psList, "GCP.Info", ""), "corner");
    EXPECT_STREQ(QOXGetXMLValue(psList, "GCP.Z", ""), "1.250000000000E+01");

    // Through the text form and back.
    char *pszXML = QOXSerializeXMLTree(psList);
    QOXDestroyXMLNode(psRoot);
    QOXXMLNode *psParsed = QOXParseXMLString(pszXML);
    QOXFree(pszXML);
    ASSERT_NE(psParsed, nullptr);

    VOXA_GCP *pasRead = nullptr;
    int nCount = 0;
    ZEKSpatialReference *poSRS = nullptr;
    VOXAReadGCPListXML(psParsed, &pasRead, &nCount, &poSRS);
    QOXDestroyXMLNode(psParsed);
    ASSERT_EQ(nCount, 2);
    ASSERT_NE(poSRS, nullptr);
    EXPECT_TRUE(poSRS->IsSame(&oSRS));
    EXPECT_EQ(poSRS->GetDataAxisToSRSAxisMapping(), (std::vector<int>{2, 1}));
    poSRS->Release();

    EXPECT_STREQ(pasRead[0].pszId, "1");
    EXPECT_STREQ(pasRead[0].pszInfo, "corner");
    EXPECT_EQ(pasRead[0].dfGCPPixel, 0.5);
    EXPECT_EQ(pasRead[0].dfGCPLine, 1.25);
    // Thirteen significant digits survive.
    EXPECT_EQ(pasRead[0].dfGCPX, 123456.7890123);
    EXPECT_EQ(pasRead[0].dfGCPY, -45.5);
    EXPECT_EQ(pasRead[0].dfGCPZ, 12.5);
    EXPECT_STREQ(pasRead[1].pszInfo, "");
    EXPECT_EQ(pasRead[1].dfGCPZ, 0.0);
    VOXADeinitGCPs(nCount, pasRead);
    QOXFree(pasRead);
    VOXADeinitGCPs(2, asGCPs);
}

TEST(VOXAGCPs, GCPListXMLWithoutSRSAndOlderForms)
{
    VOXA_GCP sGCP;
    VOXAInitGCPs(1, &sGCP);
    sGCP.dfGCPX = 3;
    QOXXMLNode *psRoot = QOXCreateXMLNode(nullptr, QXT_Element, "Root");
    VOXAWriteGCPListXML(psRoot, &sGCP, 1, nullptr);
    VOXADeinitGCPs(1, &sGCP);
    char *pszXML = QOXSerializeXMLTree(psRoot);
    QOXDestroyXMLNode(psRoot);
    // Only GCP children, no Z for z = 0, no Info for an empty text.
    EXPECT_EQ(std::string(pszXML),
              "<Root>\n  <GCPList>\n    <GCP Id=\"\" Pixel=\"0.0000\" "
              "Line=\"0.0000\" X=\"3.000000000000E+00\" "
              "Y=\"0.000000000000E+00\" />\n  </GCPList>\n</Root>\n");
    QOXFree(pszXML);

    // GCPZ of older lists, malformed numbers, elements in any case, other
    // children skipped, an unusable projection still giving an empty SRS.
    QOXXMLNode *psList = QOXParseXMLString(
        "<GCPList Projection=\"not a crs\">"
        "<gcp Id=\"a\" Pixel=\"1\" Line=\"2\" X=\"junk\" Y=\"4\" GCPZ=\"9\"/>"
        "<Other/>"
        "<GCP Id=\"b\" Z=\"5\" GCPZ=\"9\"/>"
        "</GCPList>");
    ASSERT_NE(psList, nullptr);
    VOXA_GCP *pasRead = nullptr;
    int nCount = 0;
    ZEKSpatialReference *poSRS = nullptr;
    {
        ErrorCollector oErrors;
        VOXAReadGCPListXML(psList, &pasRead, &nCount, &poSRS);
    }
    QOXDestroyXMLNode(psList);
    ASSERT_EQ(nCount, 2);
    EXPECT_EQ(pasRead[0].dfGCPX, 0.0);
    EXPECT_EQ(pasRead[0].dfGCPZ, 9.0);
    EXPECT_EQ(pasRead[1].dfGCPZ, 5.0);
    EXPECT_STREQ(pasRead[1].pszId, "b");
    ASSERT_NE(poSRS, nullptr);
    EXPECT_TRUE(poSRS->IsEmpty());
    poSRS->Release();
    VOXADeinitGCPs(nCount, pasRead);
    QOXFree(pasRead);

    // No GCP at all: no array.
    psList = QOXParseXMLString("<GCPList/>");
    VOXAReadGCPListXML(psList, &pasRead, &nCount, nullptr);
    QOXDestroyXMLNode(psList);
    EXPECT_EQ(nCount, 0);
    EXPECT_EQ(pasRead, nullptr);
}

TEST(VOXAGCPs, OpenOptionsXML)
{
    QOXXMLNode *psRoot = QOXCreateXMLNode(nullptr, QXT_Element, "Root");
    VOXAWriteOpenOptionsXML(psRoot, nullptr);
    EXPECT_EQ(psRoot->psFirstChild, nullptr);

    QOXStringList aosOptions;
    aosOptions.AddString("A=1");
    aosOptions.AddString("B=x=y");
    VOXAWriteOpenOptionsXML(psRoot, aosOptions.List());
    char *pszXML = QOXSerializeXMLTree(psRoot);
    EXPECT_EQ(std::string(pszXML),
              "<Root>\n  <OpenOptions>\n    <OOI key=\"A\">1</OOI>\n"
              "    <OOI key=\"B\">x=y</OOI>\n  </OpenOptions>\n</Root>\n");
    QOXFree(pszXML);

    char **papszRead = VOXAReadOpenOptionsXML(psRoot);
    QOXDestroyXMLNode(psRoot);
    EXPECT_EQ(QSLCount(papszRead), 2);
    EXPECT_STREQ(QSLFetchNameValue(papszRead, "A"), "1");
    EXPECT_STREQ(QSLFetchNameValue(papszRead, "B"), "x=y");
    QSLDestroy(papszRead);

    // A repeated key keeps the last value; the attribute's own name is not
    // looked at; incomplete entries and other children are skipped.
    psRoot = QOXParseXMLString(
        "<Root><OpenOptions><OOI key=\"K\">1</OOI><ooi name=\"K\">2</ooi>"
        "<OOI key=\"EMPTY\"/><Other key=\"X\">3</Other>"
        "<OOI>4</OOI></OpenOptions></Root>");
    ASSERT_NE(psRoot, nullptr);
    papszRead = VOXAReadOpenOptionsXML(psRoot);
    EXPECT_EQ(QSLCount(papszRead), 1);
    EXPECT_STREQ(QSLFetchNameValue(papszRead, "K"), "2");
    QSLDestroy(papszRead);
    QOXDestroyXMLNode(psRoot);

    psRoot = QOXParseXMLString("<Root><Other/></Root>");
    EXPECT_EQ(VOXAReadOpenOptionsXML(psRoot), nullptr);
    QOXDestroyXMLNode(psRoot);
}
