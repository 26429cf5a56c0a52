// Georeferencing text (RPC00B, IGEOLO angles, BLOCKA corners), MGRS, IGEOLO
// corners in every form with their repair and overrides, IGEOLO writing,
// RPC models and their application, chipping and BLOCKA metadata.
#include "nitf_test_writer.h"
#include "../../common/python_oracle.h"
#include "../../common/report_catcher.h"

#include <gtest/gtest.h>

#include "qox_conv.h"
#include "qox_csv.h"
#include "qox_string.h"

#include <cmath>
#include <memory>
#include <sstream>
#include <vector>

using namespace nitftest;
using voxatest::DebugReports;
using voxatest::ReportCatcher;

namespace
{

struct Opened
{
    NITFFileHandle *psFile = nullptr;
    NITFImageRecord *psImage = nullptr;
    ~Opened()
    {
        NITFClose(psFile);
    }
};

std::unique_ptr<Opened> OpenImage(const Image &img, bool bUpdate = false)
{
    File f;
    f.aoSegments.push_back(ImageSegment(img));
    auto po = std::make_unique<Opened>();
    po->psFile = OpenBytes("geo.ntf", FileBytes(f), bUpdate);
    if (po->psFile)
        po->psImage = NITFImageAccess(po->psFile, 0);
    return po;
}

Image CornerImage(char chICORDS, const std::string &osIGEOLO)
{
    Image img;
    img.chICORDS = chICORDS;
    img.osIGEOLO = osIGEOLO;
    img.osData = std::string(16, 'x');
    return img;
}

/* The RPC metadata items of a model. */
char **RPCItems(double dfErrBias, double dfErrRand, double dfLineOff,
                const std::vector<double> &adfCoeffs)
{
    char **papsz = nullptr;
    papsz = QSLSetNameValue(papsz, "ERR_BIAS", QOXSPrintf("%.17g", dfErrBias));
    papsz = QSLSetNameValue(papsz, "ERR_RAND", QOXSPrintf("%.17g", dfErrRand));
    papsz = QSLSetNameValue(papsz, "LINE_OFF", QOXSPrintf("%.17g", dfLineOff));
    papsz = QSLSetNameValue(papsz, "SAMP_OFF", "2000");
    papsz = QSLSetNameValue(papsz, "LAT_OFF", "39.25");
    papsz = QSLSetNameValue(papsz, "LONG_OFF", "-105.125");
    papsz = QSLSetNameValue(papsz, "HEIGHT_OFF", "1500");
    papsz = QSLSetNameValue(papsz, "LINE_SCALE", "3000");
    papsz = QSLSetNameValue(papsz, "SAMP_SCALE", "2500");
    papsz = QSLSetNameValue(papsz, "LAT_SCALE", "0.05");
    papsz = QSLSetNameValue(papsz, "LONG_SCALE", "0.0625");
    papsz = QSLSetNameValue(papsz, "HEIGHT_SCALE", "500");
    const char *apszGroups[4] = {"LINE_NUM_COEFF", "LINE_DEN_COEFF",
                                 "SAMP_NUM_COEFF", "SAMP_DEN_COEFF"};
    for (int g = 0; g < 4; g++)
    {
        std::string os;
        for (int i = 0; i < 20; i++)
            os += QOXOPrintf("%s%.6e", i ? " " : "", adfCoeffs[g * 20 + i]);
        papsz = QSLSetNameValue(papsz, apszGroups[g], os.c_str());
    }
    return papsz;
}

std::vector<double> SampleCoeffs()
{
    std::vector<double> adf(80, 0.0);
    for (int g = 0; g < 4; g++)
        for (int i = 0; i < 20; i++)
            adf[g * 20 + i] = (g % 2 == 1 && i == 0)
                                  ? 1.0
                                  : ((i * 7 + g * 3) % 11 - 5) *
                                        std::pow(10.0, -(i % 5)) /
                                        (g % 2 == 1 ? 50.0 : 3.0);
    return adf;
}

TEST(NITFGeoText, RPC00BFormatting)
{
    struct Case
    {
        double dfErrBias, dfErrRand, dfLineOff;
        const char *pszText; // expected text at offset 1, 15 characters...
        const char *pszLineOff;
        bool bLoss;
        const char *pszWarning;
    };
    const Case aoCases[] = {
        {-1, 1.5, 100.004, "0000.000001.50", "000100", false, nullptr},
        {-5, 1.5, 100.3, "0000.000001.50", "000100", true,
         "LINE_OFF was rounded from 100.300000 to 100"},
        {-5, 2, 7, "0000.000002.00", "000007", false,
         "Correcting ERR_BIAS from -5.000000 to 0"},
        {1, -5, 7, "0001.000000.00", "000007", true,
         "Correcting ERR_RAND from -5.000000 to 0"},
        {1, 20000, 7, "0001.009999.99", "000007", true,
         "ERR_RAND out of range. Clamping to 9999.99"},
    };
    for (const auto &c : aoCases)
    {
        char **papsz =
            RPCItems(c.dfErrBias, c.dfErrRand, c.dfLineOff, SampleCoeffs());
        ReportCatcher oCatcher(DebugReports::Drop);
        int bLoss = -1;
        char *psz = NITFFormatRPC00BText(papsz, &bLoss);
        ASSERT_NE(psz, nullptr) << c.dfLineOff;
        EXPECT_EQ(strlen(psz), 1041u);
        EXPECT_EQ(std::string(psz + 1, 14), c.pszText);
        EXPECT_EQ(std::string(psz + 15, 6), c.pszLineOff);
        EXPECT_EQ(std::string(psz + 26, 17), "+39.2500-105.1250");
        EXPECT_EQ(bLoss != 0, c.bLoss) << c.dfErrBias << " " << c.dfErrRand;
        if (c.pszWarning)
        {
            EXPECT_TRUE(oCatcher.Has(c.pszWarning)) << c.pszWarning;
        }
        // Round trip through the parser.
        NITFRPC00BRecord sRPC;
        ASSERT_TRUE(NITFParseRPC00BText(psz, &sRPC, FALSE));
        EXPECT_EQ(sRPC.SUCCESS, 1);
        EXPECT_DOUBLE_EQ(sRPC.LAT_OFF, 39.25);
        EXPECT_DOUBLE_EQ(sRPC.SAMP_SCALE, 2500);
        const std::vector<double> adf = SampleCoeffs();
        for (int i = 0; i < 20; i++)
            EXPECT_NEAR(sRPC.SAMP_NUM_COEFF[i], adf[40 + i],
                        std::fabs(adf[40 + i]) * 1e-6 + 1e-12);
        VUQFree(psz);
        QSLDestroy(papsz);
    }
    {
        char **papsz = RPCItems(0, 0, -1, SampleCoeffs());
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_EQ(NITFFormatRPC00BText(papsz, nullptr), nullptr);
        EXPECT_TRUE(oCatcher.Has("LINE_OFF out of range."));
        QSLDestroy(papsz);
    }
    {
        std::vector<double> adf = SampleCoeffs();
        adf[5] = 1e11;
        char **papsz = RPCItems(0, 0, 5, adf);
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_EQ(NITFFormatRPC00BText(papsz, nullptr), nullptr);
        EXPECT_TRUE(oCatcher.Has("Coefficient out of range: 1e+11"));
        QSLDestroy(papsz);
    }
}

TEST(NITFGeoText, RPCTerms)
{
    struct Case
    {
        double dfValue;
        const char *pszText;
        bool bLoss;
    };
    const Case aoCases[] = {{1.5e-12, "+0.000000E+0", true},
                            {12345.678, "+1.234568E+4", false},
                            {-0.25, "-2.500000E-1", false},
                            {0, "+0.000000E+0", false},
                            {9.99e9, "+9.990000E+9", false}};
    for (const auto &c : aoCases)
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        char sz[13] = {};
        int bLoss = FALSE;
        ASSERT_TRUE(NITFFormatRPCTerm(sz, c.dfValue, &bLoss));
        EXPECT_STREQ(sz, c.pszText);
        EXPECT_EQ(bLoss != 0, c.bLoss);
        EXPECT_EQ(oCatcher.Has("rounded to 0"), c.bLoss);
    }
}

TEST(NITFGeoText, RPC00AOrder)
{
    std::string os = "1" + std::string(80, '0');
    for (int g = 0; g < 4; g++)
        for (int p = 0; p < 20; p++)
            os += QOXOPrintf("+%d.000000E+0", p % 10);
    // Stored position 10 holds 0 (10 % 10) and 7 holds 7.
    NITFRPC00BRecord sRPC;
    ASSERT_TRUE(NITFParseRPC00BText(os.c_str(), &sRPC, TRUE));
    EXPECT_DOUBLE_EQ(sRPC.LINE_NUM_COEFF[7], 0.0); // stored term 10
    EXPECT_DOUBLE_EQ(sRPC.LINE_NUM_COEFF[8], 7.0); // stored term 7
    ASSERT_TRUE(NITFParseRPC00BText(os.c_str(), &sRPC, FALSE));
    EXPECT_DOUBLE_EQ(sRPC.LINE_NUM_COEFF[7], 7.0);
    os[0] = '0';
    ReportCatcher oCatcher(DebugReports::Drop);
    ASSERT_TRUE(NITFParseRPC00BText(os.c_str(), &sRPC, FALSE));
    EXPECT_TRUE(oCatcher.Has("RPC Extension not Populated!"));
}

TEST(NITFGeoText, AnglesCornersLatitudes)
{
    struct DMSCase
    {
        double dfValue;
        const char *pszAxis;
        const char *pszText;
    };
    const DMSCase aoDMS[] = {{-12.999999, "Lat", "130000S"},
                             {32.25, "lat", "321500N"},
                             {-123.75, "Long", "1234500W"},
                             {0.5, "Lon", "0003000E"}};
    for (const auto &c : aoDMS)
    {
        char sz[16];
        NITFFormatDMS(sz, sizeof(sz), c.dfValue, c.pszAxis);
        EXPECT_STREQ(sz, c.pszText);
    }
    double adf[8] = {};
    NITFParseCornerText("N321500000W1234500000", adf, 0);
    NITFParseCornerText("N3215000.0W12345000.0", adf, 1);
    NITFParseCornerText("+32.250000-123.750000", adf, 2);
    EXPECT_NEAR(adf[1], 32.25, 1e-9);
    EXPECT_NEAR(adf[0], -123.75, 1e-9);
    EXPECT_NEAR(adf[3], 32.25, 1e-9);
    EXPECT_NEAR(adf[2], -123.75, 1e-9);
    EXPECT_NEAR(adf[5], 32.25, 1e-9);
    EXPECT_NEAR(adf[4], -123.75, 1e-9);
    EXPECT_EQ(NITF_WGS84_Geocentric_Latitude_To_Geodetic_Latitude(0), 0.0);
    EXPECT_NEAR(NITF_WGS84_Geocentric_Latitude_To_Geodetic_Latitude(45),
                45.1924, 1e-4);
}

TEST(NITFMGRS, Parsing)
{
    long nZone = -1;
    long anLetters[3] = {};
    double dfE = -1, dfN = -1;
    long nPrecision = -1;
    EXPECT_EQ(MGRSParseString(" 33UVP0000000000", &nZone, anLetters, &dfE, &dfN,
                              &nPrecision),
              0);
    EXPECT_EQ(nZone, 33);
    EXPECT_EQ(anLetters[0], 'U' - 'A');
    EXPECT_EQ(anLetters[2], 'P' - 'A');
    EXPECT_EQ(nPrecision, 5);
    char chHemi = 0;
    EXPECT_EQ(MGRSToUTM(" 33UVP0000000000", &nZone, &chHemi, &dfE, &dfN), 0);
    EXPECT_EQ(chHemi, 'N');
    EXPECT_EQ(dfE, 400000.0);
    EXPECT_EQ(dfN, 5300000.0);
    EXPECT_EQ(MGRSParseString("4QFJ123678", &nZone, anLetters, &dfE, &dfN,
                              &nPrecision),
              0);
    EXPECT_EQ(nPrecision, 3);
    EXPECT_EQ(dfE, 12300.0);
    EXPECT_EQ(dfN, 67800.0);

    struct Case
    {
        const char *pszRef;
        bool bError;
    };
    const Case aoCases[] = {{"33UVP1234567", true}, {"34XVP12", true},
                            {"33XVP12", false},     {"33UVW12", true},
                            {"ZGC1234", true},      {"61UVP12", true},
                            {"33UVI12", true},      {"333UVP12", true},
                            {"33UV12", true},       {"33UAP12", true}};
    for (const auto &c : aoCases)
    {
        EXPECT_EQ(MGRSToUTM(c.pszRef, &nZone, &chHemi, &dfE, &dfN) != 0,
                  c.bError)
            << c.pszRef;
    }
}

/* An MGRS encoder written from the published definition, and pyproj's UTM
 * coordinates of the same points. Lines: reference zone hemisphere E N. */
const char *const pszMGRSScript = R"PY(
import math
from pyproj import Transformer
bands = "CDEFGHJKLMNPQRSTUVWX"
# 100 km column letters of the six zone sets
cols = {1: "ABCDEFGH", 2: "JKLMNPQR", 3: "STUVWXYZ",
        4: "ABCDEFGH", 5: "JKLMNPQR", 6: "STUVWXYZ"}
rows = "ABCDEFGHJKLMNPQRSTUV"
pts = [(48.8566, 2.3522), (-33.8688, 151.2093), (40.7128, -74.0060),
       (-22.9068, -43.1729), (64.1466, -21.9426), (1.3521, 103.8198),
       (-54.8019, -68.3030), (35.6762, 139.6503), (-1.2921, 36.8219),
       (70.5, 25.5), (-45.03, 168.66), (10.0, -84.0)]
for lat, lon in pts:
    zone = int((lon + 180) // 6) + 1
    epsg = (32600 if lat >= 0 else 32700) + zone
    t = Transformer.from_crs("EPSG:4326", "EPSG:%d" % epsg, always_xy=True)
    e, n = t.transform(lon, lat)
    e, n = math.floor(e), math.floor(n)
    band = bands[int((lat + 80) // 8)]
    col = cols[zone % 6 or 6][e // 100000 - 1]
    ridx = (n // 100000) % 20
    if zone % 2 == 0:
        ridx = (ridx + 5) % 20
    row = rows[ridx]
    ref = "%02d%s%s%s%05d%05d" % (zone, band, col, row, e % 100000, n % 100000)
    print(ref, zone, "N" if lat >= 0 else "S", e, n)
)PY";

TEST(NITFMGRS, AgainstPyprojUTM)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("pyproj");
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(pszMGRSScript, osOut)) << osOut;
    std::istringstream iss(osOut);
    std::string osRef, osHemi;
    long nZoneExp;
    double dfEExp, dfNExp;
    int nCount = 0;
    while (iss >> osRef >> nZoneExp >> osHemi >> dfEExp >> dfNExp)
    {
        long nZone = 0;
        char chHemi = 0;
        double dfE = 0, dfN = 0;
        ASSERT_EQ(MGRSToUTM(osRef.c_str(), &nZone, &chHemi, &dfE, &dfN), 0)
            << osRef;
        EXPECT_EQ(nZone, nZoneExp) << osRef;
        EXPECT_EQ(chHemi, osHemi[0]) << osRef;
        EXPECT_EQ(dfE, dfEExp) << osRef;
        EXPECT_EQ(dfN, dfNExp) << osRef;
        nCount++;
    }
    EXPECT_EQ(nCount, 12);

    // The same references as IGEOLO corners of an image ('U').
    std::istringstream iss2(osOut);
    std::vector<std::string> aosRefs;
    std::vector<double> adfE, adfN;
    while (iss2 >> osRef >> nZoneExp >> osHemi >> dfEExp >> dfNExp)
    {
        if (osRef.substr(0, 2) == "31") // Paris, zone 31: one zone
        {
            for (int i = 0; i < 4; i++)
            {
                aosRefs.push_back(osRef);
                adfE.push_back(dfEExp);
                adfN.push_back(dfNExp);
            }
        }
    }
    ASSERT_EQ(aosRefs.size(), 4u);
    std::string osIGEOLO;
    for (const auto &os : aosRefs)
        osIGEOLO += os;
    auto po = OpenImage(CornerImage('U', osIGEOLO));
    ASSERT_NE(po->psImage, nullptr);
    EXPECT_EQ(po->psImage->nZone, 31);
    EXPECT_EQ(po->psImage->dfULX, adfE[0]);
    EXPECT_EQ(po->psImage->dfLLY, adfN[3]);
}

TEST(NITFCorners, IGEOLOForms)
{
    struct Case
    {
        char chICORDS;
        std::string osIGEOLO;
        double adfExpected[8]; // ULX ULY URX URY LRX LRY LLX LLY
        int nZone;
    };
    const std::vector<Case> aoCases = {
        {'G',
         "321500N1234500W321500N1234400W321400N1234400W321400N1234500W",
         {-123.75, 32.25, -123.7333333, 32.25, -123.7333333, 32.2333333,
          -123.75, 32.2333333},
         0},
        {'D',
         "+32.250-123.750+32.250-123.700+32.200-123.700+32.200-123.750",
         {-123.75, 32.25, -123.7, 32.25, -123.7, 32.2, -123.75, 32.2},
         0},
        {'N',
         "174000005000000174010005000000174010004990000174000004990000",
         {400000, 5000000, 401000, 5000000, 401000, 4990000, 400000, 4990000},
         17},
        {'S',
         "554000005000000554010005000000554010004990000554000004990000",
         {400000, 5000000, 401000, 5000000, 401000, 4990000, 400000, 4990000},
         55},
        {'C',
         "321500S1234500E321500S1234600E321600S1234600E321600S1234500E",
         {123.75, -32.25, 123.7666667, -32.25, 123.7666667, -32.2666667, 123.75,
          -32.2666667},
         0},
    };
    for (const auto &c : aoCases)
    {
        auto po = OpenImage(CornerImage(c.chICORDS, c.osIGEOLO));
        NITFImageRecord *psImage = po->psImage;
        ASSERT_NE(psImage, nullptr) << c.chICORDS;
        EXPECT_TRUE(psImage->bHaveIGEOLO);
        EXPECT_TRUE(psImage->bIsBoxCenterOfPixel);
        const double adf[8] = {psImage->dfULX, psImage->dfULY, psImage->dfURX,
                               psImage->dfURY, psImage->dfLRX, psImage->dfLRY,
                               psImage->dfLLX, psImage->dfLLY};
        for (int i = 0; i < 8; i++)
            EXPECT_NEAR(adf[i], c.adfExpected[i], 1e-6) << c.chICORDS << i;
        EXPECT_EQ(psImage->nZone, c.nZone);
        const char *pszIGEOLO =
            QSLFetchNameValue(psImage->papszMetadata, "NITF_IGEOLO");
        ASSERT_NE(pszIGEOLO, nullptr);
        EXPECT_EQ(std::string(pszIGEOLO), c.osIGEOLO);
    }
    {
        // MGRS corners in two zones: one warning, zone 0.
        const std::string os = "33UVP0000000000"
                               "33UVP0000000000"
                               "34UCU0000000000"
                               "33UVP0000000000";
        ReportCatcher oCatcher(DebugReports::Drop);
        auto po = OpenImage(CornerImage('U', os));
        ASSERT_NE(po->psImage, nullptr);
        EXPECT_EQ(oCatcher.Count("Some IGEOLO points are in different UTM"), 1);
        EXPECT_EQ(po->psImage->nZone, 0);
    }
}

TEST(NITFCorners, Reorganization)
{
    // LR and LL swapped: UL (0, 1), UR (1, 1), LR (0, 0), LL (1, 0).
    const std::string os =
        "+01.000+000.000+01.000+001.000+00.000+000.000+00.000+001.000";
    auto po = OpenImage(CornerImage('D', os));
    NITFImageRecord *psImage = po->psImage;
    ASSERT_NE(psImage, nullptr);
    EXPECT_TRUE(psImage->bHaveIGEOLO);
    EXPECT_EQ(psImage->dfULX, 0);
    EXPECT_EQ(psImage->dfULY, 1);
    EXPECT_EQ(psImage->dfURX, 1);
    EXPECT_EQ(psImage->dfURY, 1);
    EXPECT_EQ(psImage->dfLRX, 1);
    EXPECT_EQ(psImage->dfLRY, 0);
    EXPECT_EQ(psImage->dfLLX, 0);
    EXPECT_EQ(psImage->dfLLY, 0);

    // Degenerate crossed corners that cannot be sorted are discarded.
    const std::string osBad =
        "+00.000+000.000+00.000+002.000+00.500+000.500+02.000+002.000";
    auto po2 = OpenImage(CornerImage('D', osBad));
    ASSERT_NE(po2->psImage, nullptr);
    EXPECT_FALSE(po2->psImage->bHaveIGEOLO);
}

TEST(NITFCorners, Overrides)
{
    {
        std::string osBLOCKA =
            "01" + Num(0, 5) + Num(4, 5) + "000000" + std::string(16, ' ') +
            "N321500000W1234400000" + "+32.233333-123.733333" +
            "N321400000W1234500000" + "+32.250000-123.750000";
        ASSERT_EQ(osBLOCKA.size(), 118u);
        osBLOCKA += "     ";
        Image img = CornerImage(
            'G',
            "000000N0000000E000000N0000000E000000N0000000E000000N0000000E");
        img.osUDID = TRE("BLOCKA", osBLOCKA);
        auto po = OpenImage(img);
        NITFImageRecord *psImage = po->psImage;
        ASSERT_NE(psImage, nullptr);
        EXPECT_EQ(psImage->chICORDS, 'D');
        EXPECT_NEAR(psImage->dfULX, -123.75, 1e-9);
        EXPECT_NEAR(psImage->dfULY, 32.25, 1e-9);
        EXPECT_NEAR(psImage->dfURX, -123.7333333, 1e-6);
        EXPECT_NEAR(psImage->dfLRX, -123.733333, 1e-9);
        EXPECT_NEAR(psImage->dfLRY, 32.233333, 1e-9);
        EXPECT_NEAR(psImage->dfLLY, 32.2333333, 1e-6);
        EXPECT_NEAR(psImage->dfLLX, -123.75, 1e-9);
        // Its metadata items.
        char **papsz = NITFReadBLOCKA(psImage);
        EXPECT_STREQ(QSLFetchNameValue(papsz, "NITF_BLOCKA_BLOCK_COUNT"), "01");
        EXPECT_STREQ(QSLFetchNameValue(papsz, "NITF_BLOCKA_L_LINES_01"),
                     "00004");
        EXPECT_STREQ(QSLFetchNameValue(papsz, "NITF_BLOCKA_FRFC_LOC_01"),
                     "+32.250000-123.750000");
        QSLDestroy(papsz);
    }
    {
        // GEOLOB: 360000 pixels per 360 degrees, 4 columns.
        Image img;
        img.osUDID = TRE("GEOLOB", std::string("000360000") + "000720000" +
                                       "-010.0000000000" + "+020.0000000000");
        img.osData = std::string(16, 'x');
        auto po = OpenImage(img);
        NITFImageRecord *psImage = po->psImage;
        ASSERT_NE(psImage, nullptr);
        EXPECT_EQ(psImage->chICORDS, 'G');
        EXPECT_FALSE(psImage->bIsBoxCenterOfPixel);
        EXPECT_NEAR(psImage->dfURX, -10 + 4 * 0.001, 1e-12);
        EXPECT_NEAR(psImage->dfLRY, 20 - 4 * 0.0005, 1e-12);
        QOXConfigOptionSetter oSetter("NITF_USEGEOLOB", "NO", false);
        auto po2 = OpenImage(img);
        ASSERT_NE(po2->psImage, nullptr);
        EXPECT_EQ(po2->psImage->chICORDS, ' ');
    }
    {
        // A CADRG frame crossing the antimeridian.
        Image img = CornerImage(
            'G',
            "100000N1790000E100000S1790000W100000S1790000W100000N1790000E");
        img.osIID1 = "CADRG";
        // UL (179, 10), UR (-179, -10)?: the writer lays them as given; use
        // corners that keep their order: UL 179 E / 10 N, UR 179 W / 10 N.
        img.osIGEOLO =
            "100000N1790000E100000N1790000W100000S1790000W100000S1790000E";
        auto po = OpenImage(img);
        ASSERT_NE(po->psImage, nullptr);
        EXPECT_NEAR(po->psImage->dfURX, 181, 1e-9);
        EXPECT_NEAR(po->psImage->dfLRX, 181, 1e-9);
        EXPECT_NEAR(po->psImage->dfULX, 179, 1e-9);
    }
}

TEST(NITFCorners, WriteIGEOLO)
{
    Image img = CornerImage(
        'G', "000000N0000000E000000N0000000E000000N0000000E000000N0000000E");
    auto po = OpenImage(img, true);
    NITFImageRecord *psImage = po->psImage;
    ASSERT_NE(psImage, nullptr);
    const uint64_t nPos =
        po->psFile->pasSegmentInfo[0].nSegmentHeaderStart + 372;
    auto readBack = [&]()
    {
        char ach[60];
        VUQFSeekL(po->psFile->fp, nPos, SEEK_SET);
        VUQFReadL(ach, 1, 60, po->psFile->fp);
        return std::string(ach, 60);
    };
    ASSERT_TRUE(NITFWriteIGEOLO(psImage, 'G', 0, -123.75, 32.25, -123.5, 32.25,
                                -123.5, 32.0, -123.75, 32.0));
    EXPECT_EQ(readBack(),
              "321500N1234500W321500N1233000W320000N1233000W320000N1234500W");
    ASSERT_TRUE(NITFWriteIGEOLO(psImage, 'D', 0, -123.75, 32.25, -123.5, 32.25,
                                -123.5, 32.0, -123.75, 32.0));
    EXPECT_EQ(readBack().substr(0, 15), "+32.250-123.750");
    ASSERT_TRUE(NITFWriteIGEOLO(psImage, 'N', 17, 400000.4, 5000000, 401000,
                                5000000, 401000, 4990000, 400000, 4990000));
    EXPECT_EQ(readBack().substr(0, 15), "174000005000000");
    struct Case
    {
        char ch;
        double dfULX;
        const char *pszMessage;
    };
    const Case aoCases[] = {
        {'N', 1000000, "Attempt to write UTM easting dfULX=1000000"},
        {'D', 200, "Attempt to write geographic bound outside of legal range."},
        {'X', 0, "Invalid ICOORDS value (X) for NITFWriteIGEOLO()."}};
    for (const auto &c : aoCases)
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_FALSE(
            NITFWriteIGEOLO(psImage, c.ch, 17, c.dfULX, 0, 0, 0, 0, 0, 0, 0));
        EXPECT_TRUE(oCatcher.Has(c.pszMessage)) << c.pszMessage;
    }
    Image noGeo;
    noGeo.osData = std::string(16, 'x');
    auto po2 = OpenImage(noGeo, true);
    ASSERT_NE(po2->psImage, nullptr);
    ReportCatcher oCatcher(DebugReports::Drop);
    EXPECT_FALSE(NITFWriteIGEOLO(po2->psImage, 'D', 0, 0, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_TRUE(oCatcher.Has("Apparently no space reserved for IGEOLO"));
}

TEST(NITFRPC, ApplicationAgainstNumpy)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    char **papsz = RPCItems(1, 2, 1500, SampleCoeffs());
    char *pszText = NITFFormatRPC00BText(papsz, nullptr);
    QSLDestroy(papsz);
    ASSERT_NE(pszText, nullptr);
    Image img;
    img.osUDID = TRE("RPC00B", std::string(pszText, 1041));
    img.osData = std::string(16, 'x');
    VUQFree(pszText);
    auto po = OpenImage(img);
    ASSERT_NE(po->psImage, nullptr);
    NITFRPC00BRecord sRPC;
    ASSERT_TRUE(NITFReadRPC00B(po->psImage, &sRPC));
    EXPECT_EQ(sRPC.SUCCESS, 1);

    // The published RPC00B model in numpy, from the coefficients as parsed.
    std::string osScript = "import numpy as np\n";
    auto arr = [](const double *padf)
    {
        std::string os = "np.array([";
        for (int i = 0; i < 20; i++)
            os += QOXOPrintf("%s%.17g", i ? "," : "", padf[i]);
        return os + "])";
    };
    osScript += "ln=" + arr(sRPC.LINE_NUM_COEFF) +
                "\nld=" + arr(sRPC.LINE_DEN_COEFF) +
                "\nsn=" + arr(sRPC.SAMP_NUM_COEFF) +
                "\nsd=" + arr(sRPC.SAMP_DEN_COEFF) + "\n";
    osScript += QOXOPrintf(
        "off=dict(lo=%.17g,la=%.17g,h=%.17g,ls=%.17g,las=%.17g,hs=%.17g,"
        "so=%.17g,ss=%.17g,lno=%.17g,lns=%.17g)\n",
        sRPC.LONG_OFF, sRPC.LAT_OFF, sRPC.HEIGHT_OFF, sRPC.LONG_SCALE,
        sRPC.LAT_SCALE, sRPC.HEIGHT_SCALE, sRPC.SAMP_OFF, sRPC.SAMP_SCALE,
        sRPC.LINE_OFF, sRPC.LINE_SCALE);
    osScript += R"PY(
pts = [(-105.125, 39.25, 1500), (-105.1, 39.27, 1700), (-105.16, 39.21, 1200),
       (-105.2, 39.3, 2000)]
for lon, lat, h in pts:
    L = (lon - off['lo']) / off['ls']
    P = (lat - off['la']) / off['las']
    H = (h - off['h']) / off['hs']
    t = np.array([1, L, P, H, L*P, L*H, P*H, L*L, P*P, H*H, P*L*H, L**3,
                  L*P*P, L*H*H, L*L*P, P**3, P*H*H, L*L*H, P*P*H, H**3])
    pix = np.dot(sn, t) / np.dot(sd, t) * off['ss'] + off['so']
    line = np.dot(ln, t) / np.dot(ld, t) * off['lns'] + off['lno']
    print("%.10f %.10f %.10f %.10f %.10f" % (lon, lat, h, pix, line))
)PY";
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(osScript, osOut)) << osOut;
    std::istringstream iss(osOut);
    double dfLon, dfLat, dfH, dfPix, dfLine;
    int n = 0;
    while (iss >> dfLon >> dfLat >> dfH >> dfPix >> dfLine)
    {
        double dfP = 0, dfL = 0;
        ASSERT_TRUE(NITFRPCGeoToImage(&sRPC, dfLon, dfLat, dfH, &dfP, &dfL));
        EXPECT_NEAR(dfP, dfPix, 1e-6);
        EXPECT_NEAR(dfL, dfLine, 1e-6);
        n++;
    }
    EXPECT_EQ(n, 4);

    // Unit numerators and denominators give SCALE + OFF.
    NITFRPC00BRecord sUnit = sRPC;
    for (int i = 0; i < 20; i++)
        sUnit.SAMP_NUM_COEFF[i] = sUnit.SAMP_DEN_COEFF[i] =
            sUnit.LINE_NUM_COEFF[i] = sUnit.LINE_DEN_COEFF[i] = i == 0;
    double dfP = 0, dfL = 0;
    NITFRPCGeoToImage(&sUnit, 0, 0, 0, &dfP, &dfL);
    EXPECT_DOUBLE_EQ(dfP, sRPC.SAMP_SCALE + sRPC.SAMP_OFF);
    EXPECT_DOUBLE_EQ(dfL, sRPC.LINE_SCALE + sRPC.LINE_OFF);
}

TEST(NITFRPC, ShortTREsAndDPPDB)
{
    {
        Image img;
        img.osUDID = TRE("RPC00B", std::string(1040, '0'));
        img.osData = std::string(16, 'x');
        auto po = OpenImage(img);
        ASSERT_NE(po->psImage, nullptr);
        NITFRPC00BRecord sRPC;
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_FALSE(NITFReadRPC00B(po->psImage, &sRPC));
        EXPECT_TRUE(oCatcher.Has("Cannot read RPC00A/RPC00B TRE. Not enough"));
    }
    for (int nIMASDA : {241, 242})
    {
        std::string osIMASDA;
        const double adf[10] = {10, 20, 30, 0.5, 0.25, 0, 100, 200, 4, 8};
        for (double d : adf)
            osIMASDA += Txt(QOXOPrintf("%.6f", d), 22);
        osIMASDA.resize(nIMASDA, ' ');
        std::string osIMRFCA;
        for (int k = 0; k < 80; k++)
            osIMRFCA += Txt(QOXOPrintf("%d", k), 22);
        Image img;
        img.osUDID = TRE("IMASDA", osIMASDA) + TRE("IMRFCA", osIMRFCA);
        img.osData = std::string(16, 'x');
        auto po = OpenImage(img);
        ASSERT_NE(po->psImage, nullptr);
        NITFRPC00BRecord sRPC;
        ReportCatcher oCatcher(DebugReports::Drop);
        const int bOK = NITFReadRPC00B(po->psImage, &sRPC);
        if (nIMASDA == 241)
        {
            EXPECT_FALSE(bOK);
            EXPECT_TRUE(oCatcher.Has("Cannot read DPPDB IMASDA/IMRFCA TREs"));
            continue;
        }
        ASSERT_TRUE(bOK);
        EXPECT_EQ(sRPC.SUCCESS, 1);
        EXPECT_DOUBLE_EQ(sRPC.LONG_OFF, 10);
        EXPECT_DOUBLE_EQ(sRPC.LONG_SCALE, 2);
        EXPECT_DOUBLE_EQ(sRPC.HEIGHT_SCALE, 1e10);
        EXPECT_DOUBLE_EQ(sRPC.LINE_SCALE, 0.125);
        EXPECT_DOUBLE_EQ(sRPC.SAMP_DEN_COEFF[1], 21);
        EXPECT_DOUBLE_EQ(sRPC.LINE_DEN_COEFF[19], 79);
    }
}

TEST(NITFRPC, Chipping)
{
    std::string osICHIPB = "00" + Txt("1.5", 10) + "00" + "01";
    for (int k = 0; k < 16; k++)
        osICHIPB += Txt(QOXOPrintf("%d.5", k), 12);
    osICHIPB += Num(1000, 8) + Num(2000, 8);
    ASSERT_EQ(osICHIPB.size(), 224u);
    Image img;
    img.osUDID = TRE("ICHIPB", osICHIPB);
    img.osData = std::string(16, 'x');
    auto po = OpenImage(img);
    ASSERT_NE(po->psImage, nullptr);
    NITFICHIPBRecord s;
    ASSERT_TRUE(NITFReadICHIPB(po->psImage, &s));
    EXPECT_EQ(s.XFRM_FLAG, 0);
    EXPECT_DOUBLE_EQ(s.SCALE_FACTOR, 1.5);
    EXPECT_EQ(s.SCANBLK_NUM, 1);
    EXPECT_DOUBLE_EQ(s.OP_COL_11, 1.5);
    EXPECT_DOUBLE_EQ(s.FI_COL_22, 15.5);
    EXPECT_EQ(s.FI_ROW, 1000);
    EXPECT_EQ(s.FI_COL, 2000);

    Image shortImg;
    shortImg.osUDID = TRE("ICHIPA", osICHIPB.substr(0, 100));
    shortImg.osData = std::string(16, 'x');
    auto po2 = OpenImage(shortImg);
    ASSERT_NE(po2->psImage, nullptr);
    ReportCatcher oCatcher(DebugReports::Drop);
    EXPECT_FALSE(NITFReadICHIPB(po2->psImage, &s));
    EXPECT_TRUE(
        oCatcher.Has("Cannot read ICHIPA/ICHIPB TRE. Not enough bytes"));

    // A de-warped chip is accepted with nothing filled, and says so as a
    // debug message, never on standard output (it may carry a dataset).
    Image dewarped;
    dewarped.osUDID = TRE("ICHIPB", "01" + osICHIPB.substr(2));
    dewarped.osData = std::string(16, 'x');
    auto po3 = OpenImage(dewarped);
    ASSERT_NE(po3->psImage, nullptr);
    testing::internal::CaptureStdout();
    const bool bDewarped = NITFReadICHIPB(po3->psImage, &s);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(bDewarped);
    EXPECT_EQ(s.XFRM_FLAG, 1);
}

TEST(NITFSupportTables, DatumAndEllipsoid)
{
    // The lookups of the datum codes of GEOPSB: key, then its ellipsoid.
    QOXPushFinderLocation(VOXA_TEST_DATA_DIR);
    struct Case
    {
        const char *pszKey;
        const char *pszEllipsoid;
        const char *pszDX;
        double dfA;
        double dfRF;
    };
    const Case aoCases[] = {{"NAS-C", "CC", "-8", 6378206.4, 294.9786982},
                            {"EUR-M", "IN", "-87", 6378388, 297},
                            {"WGE", "WE", "0", 6378137, 298.257223563}};
    const std::string osDatum = CSVFilename("gt_datum.csv");
    const std::string osEllips = CSVFilename("gt_ellips.csv");
    for (const auto &c : aoCases)
    {
        EXPECT_STRNE(CSVGetField(osDatum.c_str(), "CODE", c.pszKey,
                                 CSVCompareNoCase, "NAME"),
                     "")
            << c.pszKey;
        EXPECT_STREQ(CSVGetField(osDatum.c_str(), "CODE", c.pszKey,
                                 CSVCompareNoCase, "ELLIPSOID"),
                     c.pszEllipsoid);
        EXPECT_STREQ(CSVGetField(osDatum.c_str(), "CODE", c.pszKey,
                                 CSVCompareNoCase, "DELTAX"),
                     c.pszDX);
        EXPECT_DOUBLE_EQ(
            QOXAtof(CSVGetField(osEllips.c_str(), "CODE", c.pszEllipsoid,
                                CSVCompareNoCase, "A")),
            c.dfA);
        EXPECT_DOUBLE_EQ(
            QOXAtof(CSVGetField(osEllips.c_str(), "CODE", c.pszEllipsoid,
                                CSVCompareNoCase, "RF")),
            c.dfRF);
    }
    CSVDeaccess(osDatum.c_str());
    CSVDeaccess(osEllips.c_str());
    QOXPopFinderLocation();
}

} // namespace
