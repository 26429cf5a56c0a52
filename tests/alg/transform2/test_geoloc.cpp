// Geolocation arrays: forward interpolation on a synthetic swath, inverse
// through the backmap (in memory and in temporary datasets) and through the
// quad tree, conventions, regular grids, shape errors, XML, and rewriting
// coordinate rasters in place.
#include "transform2_support.h"

#include "voxacachedpixelaccessor.h"
#include "voxageoloc_p.h"
#include "voxa_priv.h"

#include <cmath>

using namespace transform2test;

namespace
{

constexpr int SW = 20;  // array nodes per row
constexpr int SH = 15;  // rows

/* A swath whose coordinates are bilinear in the array indices, so that the
 * transformer's interpolation reproduces them exactly everywhere. */
double SwathX(double i, double j)
{
    return 10 + 0.1 * i + 0.02 * j + 0.001 * i * j;
}
double SwathY(double i, double j)
{
    return 50 - 0.08 * j + 0.01 * i + 0.0005 * i * j;
}

VOXADriver *GTiff()
{
    VOXAAllRegister();
    return VOXADriver::FromHandle(VOXAGetDriverByName("GTiff"));
}

/* Writes a raster of the given bands (row-major values) in /vuqmem/. */
std::string WriteRaster(const char *pszName, int nW, int nH,
                        const std::vector<std::vector<double>> &aadfBands)
{
    const std::string osPath = std::string("/vuqmem/") + pszName;
    DatasetHolder poDS(GTiff()->Create(osPath.c_str(), nW, nH,
                                       static_cast<int>(aadfBands.size()),
                                       VDT_Float64, nullptr));
    EXPECT_TRUE(poDS);
    for (size_t b = 0; poDS && b < aadfBands.size(); ++b)
        EXPECT_EQ(poDS->GetRasterBand(static_cast<int>(b) + 1)->RasterIO(
                      VF_Write, 0, 0, nW, nH,
                      const_cast<double *>(aadfBands[b].data()), nW, nH,
                      VDT_Float64, 0, 0, nullptr),
                  QE_None);
    return osPath;
}

std::string WriteSwath()
{
    std::vector<double> adfX, adfY;
    for (int j = 0; j < SH; ++j)
        for (int i = 0; i < SW; ++i)
        {
            adfX.push_back(SwathX(i, j));
            adfY.push_back(SwathY(i, j));
        }
    return WriteRaster("geoloc_swath.tif", SW, SH, {adfX, adfY});
}

char **SwathInfo(const std::string &osPath)
{
    char **papsz = nullptr;
    papsz = QSLSetNameValue(papsz, "X_DATASET", osPath.c_str());
    papsz = QSLSetNameValue(papsz, "Y_DATASET", osPath.c_str());
    papsz = QSLSetNameValue(papsz, "X_BAND", "1");
    papsz = QSLSetNameValue(papsz, "Y_BAND", "2");
    papsz = QSLSetNameValue(papsz, "PIXEL_OFFSET", "1");
    papsz = QSLSetNameValue(papsz, "LINE_OFFSET", "2");
    papsz = QSLSetNameValue(papsz, "PIXEL_STEP", "2");
    papsz = QSLSetNameValue(papsz, "LINE_STEP", "3");
    return papsz;
}

struct InverseCase
{
    const char *pszName;
    const char *pszMethod;        // VOXA_GEOLOC_INVERSE_METHOD
    const char *pszTempDatasets;  // GEOLOC_USE_TEMP_DATASETS
};

}  // namespace

TEST(GeoLocTransformer, ForwardAndInverseOnASwath)
{
    ASSERT_NE(GTiff(), nullptr);
    const std::string osPath = WriteSwath();
    const InverseCase aoCases[] = {{"backmap in memory", "BACKMAP", "NO"},
                                   {"backmap in temporary datasets", "BACKMAP",
                                    "YES"},
                                   {"quad tree", "QUADTREE", "NO"},
                                   {"quad tree over datasets", "QUADTREE",
                                    "YES"}};
    Sequence oSeq(9);
    for (const auto &oCase : aoCases)
    {
        SCOPED_TRACE(oCase.pszName);
        QOXConfigOptionSetter oMethod("VOXA_GEOLOC_INVERSE_METHOD",
                                      oCase.pszMethod, false);
        char **papszInfo = SwathInfo(osPath);
        char **papszOptions = QSLSetNameValue(
            nullptr, "GEOLOC_USE_TEMP_DATASETS", oCase.pszTempDatasets);
        TransformerHolder poT(VOXACreateGeoLocTransformerEx(
            nullptr, papszInfo, FALSE, nullptr, papszOptions));
        QSLDestroy(papszOptions);
        QSLDestroy(papszInfo);
        ASSERT_TRUE(poT);
        EXPECT_EQ(static_cast<VOXAGeoLocTransformInfo *>(poT.get())->bUseArray,
                  EQUAL(oCase.pszTempDatasets, "NO"));

        for (int k = 0; k < 25; ++k)
        {
            // Image positions over the array and a little beyond it.
            const double dfPixel = 1 + (oSeq.Next() * 1.1 - 0.05) * 2 * (SW - 1);
            const double dfLine = 2 + (oSeq.Next() * 1.1 - 0.05) * 3 * (SH - 1);
            const double i = (dfPixel - 1) / 2, j = (dfLine - 2) / 3;
            double x = dfPixel, y = dfLine, z = 0;
            int bOK = FALSE;
            VOXAGeoLocTransform(poT.get(), FALSE, 1, &x, &y, &z, &bOK);
            ASSERT_TRUE(bOK);
            EXPECT_NEAR(x, SwathX(i, j), 1e-9);
            EXPECT_NEAR(y, SwathY(i, j), 1e-9);
            EXPECT_EQ(z, 0);

            const bool bInside = i >= 0 && j >= 0 && i <= SW - 1 && j <= SH - 1;
            VOXAGeoLocTransform(poT.get(), TRUE, 1, &x, &y, &z, &bOK);
            if (bInside)
            {
                ASSERT_TRUE(bOK) << dfPixel << " " << dfLine;
                EXPECT_NEAR(x, dfPixel, 1e-6);
                EXPECT_NEAR(y, dfLine, 1e-6);
            }
        }

        // Far outside, and already failed points.
        double ax[2] = {0, HUGE_VAL}, ay[2] = {0, 3}, az[2] = {0, 0};
        int anOK[2] = {TRUE, TRUE};
        VOXAGeoLocTransform(poT.get(), TRUE, 2, ax, ay, az, anOK);
        EXPECT_FALSE(anOK[0]);
        EXPECT_EQ(ax[0], HUGE_VAL);
        EXPECT_EQ(ay[0], HUGE_VAL);
        EXPECT_FALSE(anOK[1]);
        EXPECT_EQ(ay[1], 3);
    }

    // Without the cell refinement the backmap alone answers, roughly.
    {
        QOXConfigOptionSetter oAcc("VOXA_GEOLOC_USE_MAX_ACCURACY", "NO", false);
        char **papszInfo = SwathInfo(osPath);
        TransformerHolder poT(
            VOXACreateGeoLocTransformer(nullptr, papszInfo, FALSE));
        QSLDestroy(papszInfo);
        ASSERT_TRUE(poT);
        double x = SwathX(7.3, 8.6), y = SwathY(7.3, 8.6), z = 0;
        int bOK = FALSE;
        VOXAGeoLocTransform(poT.get(), TRUE, 1, &x, &y, &z, &bOK);
        ASSERT_TRUE(bOK);
        EXPECT_NEAR(x, 1 + 7.3 * 2, 1.5);
        EXPECT_NEAR(y, 2 + 8.6 * 3, 1.5);
    }
    VUQUnlink(osPath.c_str());
}

TEST(GeoLocTransformer, ConventionsSwapRegularGridAndShapeErrors)
{
    ASSERT_NE(GTiff(), nullptr);
    const std::string osPath = WriteSwath();
    {
        // Pixel centres: node (0, 0) is image position (0.5, 0.5); swapped
        // arrays give (Y, X) and expect them back.
        char **papszInfo = SwathInfo(osPath);
        papszInfo = QSLSetNameValue(papszInfo, "PIXEL_OFFSET", "0");
        papszInfo = QSLSetNameValue(papszInfo, "LINE_OFFSET", "0");
        papszInfo = QSLSetNameValue(papszInfo, "PIXEL_STEP", "1");
        papszInfo = QSLSetNameValue(papszInfo, "LINE_STEP", "1");
        papszInfo = QSLSetNameValue(papszInfo, "GEOREFERENCING_CONVENTION",
                                    "PIXEL_CENTER");
        papszInfo = QSLSetNameValue(papszInfo, "SWAP_XY", "YES");
        TransformerHolder poT(
            VOXACreateGeoLocTransformer(nullptr, papszInfo, FALSE));
        QSLDestroy(papszInfo);
        ASSERT_TRUE(poT);
        double x = 0.5, y = 0.5, z = 0;
        int bOK = FALSE;
        VOXAGeoLocTransform(poT.get(), FALSE, 1, &x, &y, &z, &bOK);
        EXPECT_EQ(x, SwathY(0, 0));
        EXPECT_EQ(y, SwathX(0, 0));
        x = SwathY(3.25, 4.5);
        y = SwathX(3.25, 4.5);
        VOXAGeoLocTransform(poT.get(), TRUE, 1, &x, &y, &z, &bOK);
        ASSERT_TRUE(bOK);
        EXPECT_NEAR(x, 3.75, 1e-6);
        EXPECT_NEAR(y, 5.0, 1e-6);
    }
    {
        // A regular grid: X of 3 values along the columns, Y of 2 down the
        // rows.
        const std::string osX =
            WriteRaster("geoloc_rx.tif", 3, 1, {{100, 101, 103}});
        const std::string osY = WriteRaster("geoloc_ry.tif", 2, 1, {{5, 4}});
        char **papszInfo = nullptr;
        papszInfo = QSLSetNameValue(papszInfo, "X_DATASET", osX.c_str());
        papszInfo = QSLSetNameValue(papszInfo, "Y_DATASET", osY.c_str());
        papszInfo = QSLSetNameValue(papszInfo, "X_BAND", "0");
        papszInfo = QSLSetNameValue(papszInfo, "Y_BAND", "-3");
        papszInfo = QSLSetNameValue(papszInfo, "PIXEL_OFFSET", "0");
        papszInfo = QSLSetNameValue(papszInfo, "LINE_OFFSET", "0");
        papszInfo = QSLSetNameValue(papszInfo, "PIXEL_STEP", "1");
        papszInfo = QSLSetNameValue(papszInfo, "LINE_STEP", "1");
        for (const char *pszTemp : {"NO", "YES"})
        {
            SCOPED_TRACE(pszTemp);
            char **papszOptions =
                QSLSetNameValue(nullptr, "GEOLOC_USE_TEMP_DATASETS", pszTemp);
            TransformerHolder poT(VOXACreateGeoLocTransformerEx(
                nullptr, papszInfo, FALSE, nullptr, papszOptions));
            QSLDestroy(papszOptions);
            ASSERT_TRUE(poT);
            const auto *psInfo =
                static_cast<const VOXAGeoLocTransformInfo *>(poT.get());
            EXPECT_EQ(psInfo->nGeoLocXSize, 3);
            EXPECT_EQ(psInfo->nGeoLocYSize, 2);
            double ax[3] = {2, 1.5, 0}, ay[3] = {1, 0.5, 0}, az[3] = {};
            int anOK[3];
            VOXAGeoLocTransform(poT.get(), FALSE, 3, ax, ay, az, anOK);
            EXPECT_EQ(ax[0], 103);
            EXPECT_EQ(ay[0], 4);
            EXPECT_DOUBLE_EQ(ax[1], 102);
            EXPECT_DOUBLE_EQ(ay[1], 4.5);
            EXPECT_EQ(ax[2], 100);
            EXPECT_EQ(ay[2], 5);
        }

        struct ShapeCase
        {
            const char *pszName;
            const char *pszYDataset;
            const char *pszRemove;
            const char *pszError;
        };
        const ShapeCase aoCases[] = {
            {"one-row X with a swath Y", osPath.c_str(), nullptr,
             "X_BAND and Y_BAND should have both nYSize == 1"},
            {"no PIXEL_STEP", osY.c_str(), "PIXEL_STEP",
             "Missing some geolocation fields in "
             "VOXACreateGeoLocTransformer()"},
        };
        for (const auto &oCase : aoCases)
        {
            SCOPED_TRACE(oCase.pszName);
            char **papsz = QSLDuplicate(papszInfo);
            papsz = QSLSetNameValue(papsz, "Y_DATASET", oCase.pszYDataset);
            if (oCase.pszRemove)
                papsz = QSLSetNameValue(papsz, oCase.pszRemove, nullptr);
            ReportCatcher oCatcher(DebugReports::Drop);
            EXPECT_EQ(VOXACreateGeoLocTransformer(nullptr, papsz, FALSE),
                      nullptr);
            EXPECT_TRUE(HasMessage(oCatcher, oCase.pszError));
            QSLDestroy(papsz);
        }
        QSLDestroy(papszInfo);
        VUQUnlink(osX.c_str());
        VUQUnlink(osY.c_str());
    }
    {
        // All X equal: no extent to lay a backmap over.
        const std::string osFlat = WriteRaster(
            "geoloc_flat.tif", 3, 3,
            {std::vector<double>(9, 1.0), {0, 1, 2, 3, 4, 5, 6, 7, 8}});
        char **papszInfo = SwathInfo(osFlat);
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_EQ(VOXACreateGeoLocTransformer(nullptr, papszInfo, FALSE),
                  nullptr);
        EXPECT_TRUE(HasMessage(oCatcher, "Invalid pixel size for backmap"));
        QSLDestroy(papszInfo);
        VUQUnlink(osFlat.c_str());
    }
    VUQUnlink(osPath.c_str());
}

TEST(GeoLocTransformer, NodataNodesFail)
{
    ASSERT_NE(GTiff(), nullptr);
    const std::string osPath = WriteSwath();
    {
        DatasetHolder poDS(
            VOXADataset::FromHandle(VOXAOpen(osPath.c_str(), VA_Update)));
        ASSERT_TRUE(poDS);
        poDS->GetRasterBand(1)->SetNoDataValue(-9999);
        double dfNoData = -9999;
        poDS->GetRasterBand(1)->RasterIO(VF_Write, 5, 5, 1, 1, &dfNoData, 1,
                                         1, VDT_Float64, 0, 0, nullptr);
    }
    for (const char *pszMethod : {"BACKMAP", "QUADTREE"})
    {
        SCOPED_TRACE(pszMethod);
        QOXConfigOptionSetter oMethod("VOXA_GEOLOC_INVERSE_METHOD", pszMethod,
                                      false);
        char **papszInfo = SwathInfo(osPath);
        TransformerHolder poT(
            VOXACreateGeoLocTransformer(nullptr, papszInfo, FALSE));
        QSLDestroy(papszInfo);
        ASSERT_TRUE(poT);
        // The cell whose top-left node is nodata cannot interpolate.
        double ax[2] = {1 + 5.5 * 2, 1 + 12.5 * 2},
               ay[2] = {2 + 5.5 * 3, 2 + 10.5 * 3}, az[2] = {};
        int anOK[2];
        VOXAGeoLocTransform(poT.get(), FALSE, 2, ax, ay, az, anOK);
        EXPECT_FALSE(anOK[0]);
        EXPECT_EQ(ax[0], HUGE_VAL);
        ASSERT_TRUE(anOK[1]);
        // Far from the hole the inverse still works.
        VOXAGeoLocTransform(poT.get(), TRUE, 1, ax + 1, ay + 1, az, anOK);
        ASSERT_TRUE(anOK[0]);
        EXPECT_NEAR(ax[1], 1 + 12.5 * 2, 1e-6);
        EXPECT_NEAR(ay[1], 2 + 10.5 * 3, 1e-6);
    }
    VUQUnlink(osPath.c_str());
}

TEST(GeoLocTransformer, OversampleFactorIsClamped)
{
    ASSERT_NE(GTiff(), nullptr);
    const std::string osPath = WriteSwath();
    const struct
    {
        const char *pszValue;
        double dfExpected;
    } aoCases[] = {{"5", 2.0}, {"0.01", 0.1}, {nullptr, 1.3}, {"0.5", 0.5}};
    for (const auto &oCase : aoCases)
    {
        SCOPED_TRACE(oCase.pszValue ? oCase.pszValue : "absent");
        char **papszInfo = SwathInfo(osPath);
        char **papszOptions =
            oCase.pszValue ? QSLSetNameValue(nullptr,
                                             "GEOLOC_BACKMAP_OVERSAMPLE_FACTOR",
                                             oCase.pszValue)
                           : nullptr;
        TransformerHolder poT(VOXACreateGeoLocTransformerEx(
            nullptr, papszInfo, FALSE, nullptr, papszOptions));
        QSLDestroy(papszOptions);
        QSLDestroy(papszInfo);
        ASSERT_TRUE(poT);
        const auto *psInfo =
            static_cast<const VOXAGeoLocTransformInfo *>(poT.get());
        EXPECT_DOUBLE_EQ(psInfo->dfOversampleFactor, oCase.dfExpected);
        // Usable densities still invert an interior point (at 0.1 the
        // samples lie ten cells apart and leave most nodes empty).
        if (oCase.dfExpected < 0.5)
            continue;
        double x = SwathX(6.5, 7.25), y = SwathY(6.5, 7.25), z = 0;
        int bOK = FALSE;
        VOXAGeoLocTransform(poT.get(), TRUE, 1, &x, &y, &z, &bOK);
        ASSERT_TRUE(bOK);
        EXPECT_NEAR(x, 1 + 6.5 * 2, 1e-6);
        EXPECT_NEAR(y, 2 + 7.25 * 3, 1e-6);
    }
    VUQUnlink(osPath.c_str());
}

TEST(GeoLocTransformer, XMLCopiesAndTheGeneralImageTransformer)
{
    ASSERT_NE(GTiff(), nullptr);
    const std::string osPath = WriteSwath();
    char **papszInfo = SwathInfo(osPath);
    TransformerHolder poT(VOXACreateGeoLocTransformer(nullptr, papszInfo, TRUE));
    ASSERT_TRUE(poT);
    std::string osXML;
    TransformerHolder poBack(RoundTrip(VOXAGeoLocTransform, poT.get(), &osXML));
    ASSERT_TRUE(poBack) << osXML;
    EXPECT_NE(osXML.find("<MDI key=\"PIXEL_STEP\">2</MDI>"), std::string::npos)
        << osXML;
    // Reversed: the forward direction takes X/Y.
    double ax[2] = {SwathX(4.5, 6.25), SwathX(4.5, 6.25)},
           ay[2] = {SwathY(4.5, 6.25), SwathY(4.5, 6.25)}, az[2] = {};
    int anOK[2];
    VOXAGeoLocTransform(poT.get(), FALSE, 1, ax, ay, az, anOK);
    VOXAGeoLocTransform(poBack.get(), FALSE, 1, ax + 1, ay + 1, az, anOK);
    EXPECT_NEAR(ax[0], 1 + 4.5 * 2, 1e-6);
    EXPECT_NEAR(ay[0], 2 + 6.25 * 3, 1e-6);
    EXPECT_DOUBLE_EQ(ax[0], ax[1]);
    EXPECT_DOUBLE_EQ(ay[0], ay[1]);

    // Half resolution: offsets halve and steps double in pixel units.
    TransformerHolder poHalf(VOXACreateSimilarTransformer(poT.get(), 2, 2));
    ASSERT_TRUE(poHalf);
    double x = SwathX(4.5, 6.25), y = SwathY(4.5, 6.25), z = 0;
    int bOK = FALSE;
    VOXAGeoLocTransform(poHalf.get(), FALSE, 1, &x, &y, &z, &bOK);
    ASSERT_TRUE(bOK);
    EXPECT_NEAR(x, (1 + 4.5 * 2) / 2, 1e-6);
    EXPECT_NEAR(y, (2 + 6.25 * 3) / 2, 1e-6);

    // An image whose "GEOLOCATION" domain names the swath.
    DatasetHolder poImage(
        MEMDataset::Create("", 2 * SW, 3 * SH, 1, VDT_Byte, nullptr));
    poImage->SetMetadata(papszInfo, "GEOLOCATION");
    char **papszOptions = QSLSetNameValue(nullptr, "METHOD", "GEOLOC_ARRAY");
    TransformerHolder poGen(VOXACreateGenImgProjTransformer2(
        VOXADataset::ToHandle(poImage.get()), nullptr, papszOptions));
    QSLDestroy(papszOptions);
    ASSERT_TRUE(poGen);
    x = 11;
    y = 20.75;
    VOXAGenImgProjTransform(poGen.get(), FALSE, 1, &x, &y, &z, &bOK);
    ASSERT_TRUE(bOK);
    EXPECT_NEAR(x, SwathX(5, 6.25), 1e-9);
    EXPECT_NEAR(y, SwathY(5, 6.25), 1e-9);
    QSLDestroy(papszInfo);

    // Array datasets named relative to the source image.
    {
        char **papszRel = SwathInfo("geoloc_swath.tif");
        papszRel =
            QSLSetNameValue(papszRel, "X_DATASET_RELATIVE_TO_SOURCE", "YES");
        papszRel =
            QSLSetNameValue(papszRel, "Y_DATASET_RELATIVE_TO_SOURCE", "YES");
        TransformerHolder poRel(VOXACreateGeoLocTransformerEx(
            nullptr, papszRel, FALSE, "/vuqmem/some_image.tif", nullptr));
        EXPECT_TRUE(poRel);
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_EQ(VOXACreateGeoLocTransformerEx(nullptr, papszRel, FALSE,
                                                "/elsewhere/image.tif", nullptr),
                  nullptr);
        QSLDestroy(papszRel);
    }

    // An element without metadata gives nothing, silently.
    QOXXMLNode *psBad = QOXParseXMLString(
        "<GeoLocTransformer><Reversed>0</Reversed></GeoLocTransformer>");
    VOXATransformerFunc pfn = nullptr;
    void *pArg = nullptr;
    EXPECT_EQ(VOXADeserializeTransformer(psBad, &pfn, &pArg), QE_None);
    EXPECT_EQ(pArg, nullptr);
    QOXDestroyXMLNode(psBad);
    VUQUnlink(osPath.c_str());
}

TEST(GeoLocTransformer, AntimeridianCells)
{
    // A band of longitudes crossing 180 with a geographic SRS: the forward
    // transform stays in -180..180 and both inverses find points on either
    // side.
    ASSERT_NE(GTiff(), nullptr);
    std::vector<double> adfX, adfY;
    for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 8; ++i)
        {
            double dfLon = 178.0 + i * 0.6 + j * 0.05;
            if (dfLon > 180)
                dfLon -= 360;
            adfX.push_back(dfLon);
            adfY.push_back(60 - j * 0.5);
        }
    const std::string osPath =
        WriteRaster("geoloc_dateline.tif", 8, 6, {adfX, adfY});
    char **papszInfo = SwathInfo(osPath);
    papszInfo = QSLSetNameValue(papszInfo, "PIXEL_OFFSET", "0");
    papszInfo = QSLSetNameValue(papszInfo, "LINE_OFFSET", "0");
    papszInfo = QSLSetNameValue(papszInfo, "PIXEL_STEP", "1");
    papszInfo = QSLSetNameValue(papszInfo, "LINE_STEP", "1");
    ZEKSpatialReference oSRS;
    oSRS.importFromEPSG(4326);
    char *pszWKT = nullptr;
    oSRS.exportToWkt(&pszWKT);
    papszInfo = QSLSetNameValue(papszInfo, "SRS", pszWKT);
    QOXFree(pszWKT);
    for (const char *pszMethod : {"BACKMAP", "QUADTREE"})
    {
        SCOPED_TRACE(pszMethod);
        QOXConfigOptionSetter oMethod("VOXA_GEOLOC_INVERSE_METHOD", pszMethod,
                                      false);
        TransformerHolder poT(
            VOXACreateGeoLocTransformer(nullptr, papszInfo, FALSE));
        ASSERT_TRUE(poT);
        EXPECT_TRUE(static_cast<VOXAGeoLocTransformInfo *>(poT.get())
                        ->bGeographicSRSWithMinus180Plus180LongRange);
        for (double dfPixel : {2.5, 3.7, 4.2})
        {
            double x = dfPixel, y = 2.5, z = 0;
            int bOK = FALSE;
            VOXAGeoLocTransform(poT.get(), FALSE, 1, &x, &y, &z, &bOK);
            ASSERT_TRUE(bOK);
            EXPECT_GE(x, -180);
            EXPECT_LE(x, 180);
            double dfExpected = 178.0 + dfPixel * 0.6 + 2.5 * 0.05;
            if (dfExpected > 180)
                dfExpected -= 360;
            EXPECT_NEAR(x, dfExpected, 1e-9);
            VOXAGeoLocTransform(poT.get(), TRUE, 1, &x, &y, &z, &bOK);
            ASSERT_TRUE(bOK) << dfPixel;
            EXPECT_NEAR(x, dfPixel, 1e-6);
            EXPECT_NEAR(y, 2.5, 1e-6);
        }
    }
    QSLDestroy(papszInfo);
    VUQUnlink(osPath.c_str());
}

TEST(GeoLocTransformer, CachedPixelAccessorSlots)
{
    DatasetHolder poDS(
        MEMDataset::Create("", 1500, 1500, 1, VDT_Float32, nullptr));
    VOXARasterBand *poBand = poDS->GetRasterBand(1);
    std::vector<float> afRow(1500);
    for (int j = 0; j < 1500; ++j)
    {
        for (int i = 0; i < 1500; ++i)
            afRow[i] = static_cast<float>(i + j * 0.001);
        poBand->RasterIO(VF_Write, 0, j, 1500, 1, afRow.data(), 1500, 1,
                         VDT_Float32, 0, 0, nullptr);
    }
    {
        VOXACachedPixelAccessor<float, 1024> oAcc(poBand);
        // Down one column across two tile rows: two slots, no reload.
        for (int j = 0; j < 1500; j += 100)
            EXPECT_FLOAT_EQ(oAcc.Get(5, j), static_cast<float>(5 + j * 0.001));
        EXPECT_EQ(oAcc.GetCachedTileCount(), 2);
        // The edge tile is 476 wide, rows keep a 1024 pitch.
        EXPECT_FLOAT_EQ(oAcc.Get(1499, 1499),
                        static_cast<float>(1499 + 1499 * 0.001));
        EXPECT_TRUE(oAcc.Set(1200, 3, -1.0f));
        EXPECT_EQ(oAcc.GetCachedTileCount(), 4);
        int nCol, nRow;
        oAcc.GetSlot(0, nCol, nRow);
        EXPECT_EQ(nCol, 1);
        EXPECT_EQ(nRow, 0);
    }
    // The modified tile was written back when the accessor went.
    float f = 0;
    poBand->RasterIO(VF_Read, 1200, 3, 1, 1, &f, 1, 1, VDT_Float32, 0, 0,
                     nullptr);
    EXPECT_EQ(f, -1.0f);
}

namespace
{

int AddZToX(void *, int, int nCount, double *x, double *y, double *z,
            int *panSuccess)
{
    for (int i = 0; i < nCount; ++i)
    {
        x[i] += z[i] + 1;
        y[i] *= 2;
        z[i] += 10;
        panSuccess[i] = i % 2;
    }
    return TRUE;
}

int QOX_STDCALL StopAtOnce(double, const char *, void *pData)
{
    ++*static_cast<int *>(pData);
    return FALSE;
}

}  // namespace

TEST(TransformGeolocations, RewritesRowsInPlace)
{
    DatasetHolder poDS(MEMDataset::Create("", 4, 3, 3, VDT_Float64, nullptr));
    for (int b = 1; b <= 3; ++b)
    {
        std::vector<double> adf(12);
        for (int k = 0; k < 12; ++k)
            adf[k] = b * 100 + k;
        poDS->GetRasterBand(b)->RasterIO(VF_Write, 0, 0, 4, 3, adf.data(), 4,
                                         3, VDT_Float64, 0, 0, nullptr);
    }
    auto hX = VOXARasterBand::ToHandle(poDS->GetRasterBand(1));
    auto hY = VOXARasterBand::ToHandle(poDS->GetRasterBand(2));
    auto hZ = VOXARasterBand::ToHandle(poDS->GetRasterBand(3));

    // Without a Z band the transformer sees zero heights; a progress
    // function that asks to stop does not stop it.
    int nProgressCalls = 0;
    EXPECT_EQ(VOXATransformGeolocations(hX, hY, nullptr, AddZToX, nullptr,
                                        StopAtOnce, &nProgressCalls, nullptr),
              QE_None);
    EXPECT_EQ(nProgressCalls, 4);
    double adf[12];
    poDS->GetRasterBand(1)->RasterIO(VF_Read, 0, 0, 4, 3, adf, 4, 3,
                                     VDT_Float64, 0, 0, nullptr);
    EXPECT_EQ(adf[5], 106);
    poDS->GetRasterBand(2)->RasterIO(VF_Read, 0, 0, 4, 3, adf, 4, 3,
                                     VDT_Float64, 0, 0, nullptr);
    EXPECT_EQ(adf[5], 410);
    poDS->GetRasterBand(3)->RasterIO(VF_Read, 0, 0, 4, 3, adf, 4, 3,
                                     VDT_Float64, 0, 0, nullptr);
    EXPECT_EQ(adf[5], 305);

    // With it, heights go in and come back.
    EXPECT_EQ(VOXATransformGeolocations(hX, hY, hZ, AddZToX, nullptr, nullptr,
                                        nullptr, nullptr),
              QE_None);
    poDS->GetRasterBand(1)->RasterIO(VF_Read, 0, 0, 4, 3, adf, 4, 3,
                                     VDT_Float64, 0, 0, nullptr);
    EXPECT_EQ(adf[5], 106 + 305 + 1);
    poDS->GetRasterBand(3)->RasterIO(VF_Read, 0, 0, 4, 3, adf, 4, 3,
                                     VDT_Float64, 0, 0, nullptr);
    EXPECT_EQ(adf[5], 315);

    // Bands of different sizes fail before any I/O.
    DatasetHolder poSmall(
        MEMDataset::Create("", 2, 3, 1, VDT_Float64, nullptr));
    ReportCatcher oCatcher(DebugReports::Drop);
    EXPECT_EQ(VOXATransformGeolocations(
                  hX, VOXARasterBand::ToHandle(poSmall->GetRasterBand(1)),
                  nullptr, AddZToX, nullptr, nullptr, nullptr, nullptr),
              QE_Failure);
    EXPECT_TRUE(
        HasMessage(oCatcher, "Size of X, Y and/or Z bands do not match."));
    EXPECT_EQ(VOXATransformGeolocations(nullptr, hY, nullptr, AddZToX,
                                        nullptr, nullptr, nullptr, nullptr),
              QE_Failure);
    EXPECT_TRUE(HasMessage(oCatcher, "Pointer 'hXBand' is NULL in "
                                     "'VOXATransformGeolocations'.\n"));
}
