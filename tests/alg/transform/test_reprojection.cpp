// The reprojection transformer against pyproj, its options and XML form,
// and the longitude/latitude extents of rasters and boxes.
#include "transform_test_support.h"

#include "common/python_oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace
{

using transformtest::Errors;
using transformtest::MakeRaster;

/* Reads whitespace-separated numbers printed by the oracle (never through
 * the C locale: the suite runs under a comma-decimal one). */
std::vector<double> ParseNumbers(const std::string &osText)
{
    std::vector<double> adf;
    const char *psz = osText.c_str();
    while (*psz)
    {
        char *pszEnd = nullptr;
        const double dfVal = QOXStrtod(psz, &pszEnd);
        if (pszEnd == psz)
        {
            ++psz;
            continue;
        }
        adf.push_back(dfVal);
        psz = pszEnd;
    }
    return adf;
}

struct OracleCase
{
    const char *pszSrc;
    const char *pszDst;
    double adfGT[6];
    int nXSize;
    int nYSize;
    double dfTolerance;
};

/* Pixel centres of a source raster, geotransformed and reprojected by the
 * general image transformer (destination: georeferenced coordinates), agree
 * with pyproj applied to the same geotransformed centres; and the inverse
 * brings them back. */
TEST(Reprojection, PixelCentresAgreeWithPyproj)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("pyproj");
    const OracleCase aoCases[] = {
        {"EPSG:4326", "EPSG:32631", {1.0, 0.05, 0, 48.0, 0, -0.05}, 40, 30, 1e-4},
        {"EPSG:4326", "EPSG:3857", {-170.0, 1.0, 0, 80.0, 0, -1.0}, 300, 150, 1e-4},
        {"EPSG:32632", "EPSG:4326", {300000, 1000, 0, 5200000, 0, -1000}, 50, 40, 1e-9},
        {"EPSG:3035", "EPSG:32633", {4300000, 2000, 0, 3300000, 0, -2000}, 30, 30, 1e-4},
        // A rotated geotransform.
        {"EPSG:32631", "EPSG:4326", {400000, 30, 5, 5000000, 4, -30}, 20, 20, 1e-9},
    };
    for (const OracleCase &c : aoCases)
    {
        SCOPED_TRACE(std::string(c.pszSrc) + " -> " + c.pszDst);
        auto poSrc = MakeRaster(c.nXSize, c.nYSize, c.adfGT, c.pszSrc);
        char **papszOptions = QSLSetNameValue(nullptr, "DST_SRS", c.pszDst);
        void *pT = VOXACreateGenImgProjTransformer2(
            VOXADataset::ToHandle(poSrc.get()), nullptr, papszOptions);
        QSLDestroy(papszOptions);
        ASSERT_NE(pT, nullptr);

        std::vector<double> adfX, adfY, adfZ;
        std::ostringstream osPts;
        osPts.imbue(std::locale::classic());
        osPts.precision(17);
        for (int j = 0; j < c.nYSize; j += 3)
            for (int i = 0; i < c.nXSize; i += 3)
            {
                adfX.push_back(i + 0.5);
                adfY.push_back(j + 0.5);
                adfZ.push_back(0);
                double gx, gy;
                VOXAApplyGeoTransform(c.adfGT, i + 0.5, j + 0.5, &gx, &gy);
                osPts << "(" << gx << "," << gy << "),";
            }
        const std::string osScript =
            "from pyproj import Transformer\n"
            "t = Transformer.from_crs('" + std::string(c.pszSrc) + "', '" +
            c.pszDst + "', always_xy=True)\n"
            "for x, y in [" + osPts.str() + "]:\n"
            "    a, b = t.transform(x, y)\n"
            "    print('%.12f %.12f' % (a, b))\n";
        std::string osOut;
        ASSERT_TRUE(voxatest::RunPythonScript(osScript, osOut)) << osOut;
        const std::vector<double> adfExpected = ParseNumbers(osOut);
        ASSERT_EQ(adfExpected.size(), 2 * adfX.size()) << osOut;

        std::vector<int> abOK(adfX.size());
        const std::vector<double> adfPixX = adfX, adfPixY = adfY;
        ASSERT_TRUE(VOXAGenImgProjTransform(pT, FALSE, static_cast<int>(adfX.size()),
                                            adfX.data(), adfY.data(),
                                            adfZ.data(), abOK.data()));
        for (size_t i = 0; i < adfX.size(); ++i)
        {
            ASSERT_TRUE(abOK[i]) << i;
            EXPECT_NEAR(adfX[i], adfExpected[2 * i], c.dfTolerance) << i;
            EXPECT_NEAR(adfY[i], adfExpected[2 * i + 1], c.dfTolerance) << i;
        }
        ASSERT_TRUE(VOXAGenImgProjTransform(pT, TRUE, static_cast<int>(adfX.size()),
                                            adfX.data(), adfY.data(),
                                            adfZ.data(), abOK.data()));
        for (size_t i = 0; i < adfX.size(); ++i)
        {
            EXPECT_NEAR(adfX[i], adfPixX[i], 1e-6) << i;
            EXPECT_NEAR(adfY[i], adfPixY[i], 1e-6) << i;
        }
        VOXADestroyGenImgProjTransformer(pT);
    }
}

ZEKSpatialReference SRS(const char *pszDef)
{
    ZEKSpatialReference oSRS;
    oSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    EXPECT_EQ(oSRS.SetFromUserInput(pszDef), ZEKERR_NONE);
    return oSRS;
}

TEST(Reprojection, EpochOptionPrecedence)
{
    ZEKSpatialReference oSrc = SRS("EPSG:4326");
    ZEKSpatialReference oDst = SRS("EPSG:32631");
    struct Case
    {
        std::vector<const char *> apszOptions;
        double dfExpected;
    };
    const Case aoCases[] = {
        {{"COORDINATE_EPOCH=2020.5", "SRC_COORDINATE_EPOCH=2010"}, 2020.5},
        {{"SRC_COORDINATE_EPOCH=2010", "DST_COORDINATE_EPOCH=2015"}, 2015},
        {{"SRC_COORDINATE_EPOCH=2010"}, 2010},
        {{}, 0},
    };
    for (const Case &c : aoCases)
    {
        char **papsz = nullptr;
        for (const char *psz : c.apszOptions)
            papsz = QSLAddString(papsz, psz);
        auto *psInfo = static_cast<VOXAReprojectionTransformInfo *>(
            VOXACreateReprojectionTransformerEx(ZEKSpatialReference::ToHandle(&oSrc),
                                                ZEKSpatialReference::ToHandle(&oDst),
                                                papsz));
        QSLDestroy(papsz);
        ASSERT_NE(psInfo, nullptr);
        EXPECT_EQ(psInfo->dfTime, c.dfExpected);
        VOXADestroyTransformer(psInfo);
    }
}

TEST(Reprojection, XMLRoundTripKeepsReferencesAndOptions)
{
    ZEKSpatialReference oSrc = SRS("EPSG:4326");
    ZEKSpatialReference oDst = SRS("EPSG:3857");
    char **papsz = QSLSetNameValue(nullptr, "AREA_OF_INTEREST", "-10, 40, 10, 50");
    papsz = QSLAddString(papsz, "NOT_A_PAIR");
    void *pT = VOXACreateReprojectionTransformerEx(
        ZEKSpatialReference::ToHandle(&oSrc), ZEKSpatialReference::ToHandle(&oDst),
        papsz);
    QSLDestroy(papsz);
    ASSERT_NE(pT, nullptr);
    QOXXMLNode *psTree = VOXASerializeTransformer(nullptr, pT);
    ASSERT_NE(psTree, nullptr);
    EXPECT_STREQ(psTree->pszValue, "ReprojectionTransformer");
    EXPECT_NE(QOXGetXMLValue(psTree, "SourceSRS", nullptr), nullptr);
    EXPECT_NE(QOXGetXMLValue(psTree, "TargetSRS", nullptr), nullptr);
    EXPECT_STREQ(QOXGetXMLValue(psTree, "Options.Option.key", ""), "AREA_OF_INTEREST");
    EXPECT_STREQ(QOXGetXMLValue(psTree, "Options.Option", ""), "-10, 40, 10, 50");
    // The entry that is not name=value is not written.
    int nOptions = 0;
    for (QOXXMLNode *ps = QOXGetXMLNode(psTree, "Options")->psFirstChild; ps;
         ps = ps->psNextSibling)
        nOptions++;
    EXPECT_EQ(nOptions, 1);

    VOXATransformerFunc pfn = nullptr;
    void *pBack = nullptr;
    EXPECT_EQ(VOXADeserializeTransformer(psTree, &pfn, &pBack), QE_None);
    QOXDestroyXMLNode(psTree);
    ASSERT_NE(pBack, nullptr);
    EXPECT_EQ(pfn, VOXAReprojectionTransform);
    double x = 2.0, y = 45.0;
    int bOK = 0;
    EXPECT_TRUE(pfn(pBack, FALSE, 1, &x, &y, nullptr, &bOK));
    EXPECT_NEAR(x, 222638.98158654713, 1e-6);
    EXPECT_NEAR(y, 5621521.486192066, 1e-6);
    EXPECT_TRUE(pfn(pBack, TRUE, 1, &x, &y, nullptr, &bOK));
    EXPECT_NEAR(x, 2.0, 1e-9);
    EXPECT_NEAR(y, 45.0, 1e-9);
    VOXADestroyTransformer(pBack);
    VOXADestroyTransformer(pT);
}

TEST(Reprojection, MissingInverseFailsInverseCallsOnly)
{
    ZEKSpatialReference oSrc = SRS("EPSG:4326");
    ZEKSpatialReference oDst = SRS("EPSG:3857");
    auto *psInfo = static_cast<VOXAReprojectionTransformInfo *>(
        VOXACreateReprojectionTransformerEx(ZEKSpatialReference::ToHandle(&oSrc),
                                            ZEKSpatialReference::ToHandle(&oDst),
                                            nullptr));
    ASSERT_NE(psInfo, nullptr);
    // Take the inverse away, as for an operation that has none.
    ZEKCoordinateTransformation::DestroyCT(psInfo->poReverseTransform);
    psInfo->poReverseTransform = nullptr;

    double x[2] = {1, 2}, y[2] = {40, 41};
    int abOK[2] = {1, 1};
    Errors oErrors;
    EXPECT_FALSE(VOXAReprojectionTransform(psInfo, TRUE, 2, x, y, nullptr, abOK));
    EXPECT_TRUE(oErrors.Has("Inverse coordinate transformation cannot be instantiated"));
    EXPECT_EQ(abOK[0], 0);
    EXPECT_EQ(abOK[1], 0);
    EXPECT_TRUE(VOXAReprojectionTransform(psInfo, FALSE, 2, x, y, nullptr, abOK));
    EXPECT_TRUE(abOK[0] && abOK[1]);
    VOXADestroyTransformer(psInfo);
}

TEST(Reprojection, GeographicExtents)
{
    double w = -1, s = -1, e = -1, n = -1;
    // A raster in a projected reference whose top edge crosses the
    // antimeridian: UTM zone 60 north, from about 170 E eastwards.
    ZEKSpatialReference oUTM60 = SRS("EPSG:32660");
    {
        double dfXLeft = 0, dfYTop = 0;
        // Where longitude 170 E, latitude 60 N falls in zone 60.
        ZEKSpatialReference oGeo = SRS("EPSG:4326");
        auto *poCT = ZEKCreateCoordinateTransformation(&oGeo, &oUTM60);
        dfXLeft = 170.0;
        dfYTop = 60.0;
        poCT->Transform(1, &dfXLeft, &dfYTop);
        double dfXRight = -170.0, dfYRight = 60.0;
        poCT->Transform(1, &dfXRight, &dfYRight);
        ZEKCoordinateTransformation::DestroyCT(poCT);
        const double adfGT[6] = {dfXLeft, (dfXRight - dfXLeft) / 100, 0,
                                 dfYTop, 0, -1000};
        EXPECT_TRUE(VOXAGeographicExtentOfRaster(&oUTM60, adfGT, 100, 100, &w,
                                                 &s, &e, &n));
        EXPECT_NEAR(w, 170.0, 1e-6);
        // The top-right corner has the northing of the top-left one, not
        // quite that of 170 W.
        EXPECT_NEAR(e, -170.0, 0.5);
        EXPECT_LT(s, n);
    }
    // Corners that fall outside the valid range give four zeros.
    {
        ZEKSpatialReference oGeo = SRS("EPSG:4326");
        const double adfGT[6] = {0, 1, 0, 80, 0, -1};
        EXPECT_TRUE(VOXAGeographicExtentOfRaster(&oGeo, adfGT, 400, 10, &w, &s,
                                                 &e, &n));
        EXPECT_EQ(w, 0);
        EXPECT_EQ(s, 0);
        EXPECT_EQ(e, 0);
        EXPECT_EQ(n, 0);
    }
    // The box form: corners of a UTM box.
    {
        ZEKSpatialReference oUTM31 = SRS("EPSG:32631");
        EXPECT_TRUE(VOXAGeographicExtentOfBox(&oUTM31, 400000, 5000000, 600000,
                                              5100000, &w, &s, &e, &n));
        EXPECT_NEAR(w, 1.72, 0.02);
        EXPECT_NEAR(e, 4.29, 0.02);
        EXPECT_NEAR(s, 45.14, 0.02);
        EXPECT_NEAR(n, 46.04, 0.02);
    }
    EXPECT_FALSE(VOXAGeographicExtentOfRaster(nullptr, nullptr, 1, 1, &w, &s, &e, &n));
}

}  // namespace
