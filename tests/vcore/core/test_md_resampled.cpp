// Resampled views of arrays (GetResampled): checked against the warper run
// directly (VOXAWarp to MEM) over the same slice as a classic dataset, and
// the creation errors, the new grid from new dimensions, slice selection
// through leading dimensions and geolocation arrays.
#include "test_md_view_support.h"

#include "voxa_frmts.h"
#include "voxa_priv.h"
#include "voxa_utils.h"
#include "qox_error.h"
#include "qox_string.h"
#include "zek_spatialref.h"

#include "common/dataset_ptr.h"
#include "common/report_catcher.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace mdviewtest;
using voxatest::DatasetPtr;
using voxatest::DebugReports;
using voxatest::ReportCatcher;

namespace
{

void RegisterDrivers()
{
    VOXARegister_VRT();
    VOXARegister_GTiff();
    VOXARegister_MEM();
}

/* An array time x y x x (nT, nY, nX) of Float32 whose value at (t, y, x)
 * is t * 1000 + y * 37 + x * x, indexed by regularly spaced variables so
 * that its geotransform is (-10, 0.5, 0, 50, 0, -0.5), in WGS 84. */
struct Cube
{
    std::shared_ptr<MEMMDArray> poArray;
    std::shared_ptr<MEMMDArray> poXVar, poYVar;
    int nT, nY, nX;
};

Cube MakeCube(int nT, int nY, int nX)
{
    Cube c;
    c.nT = nT;
    c.nY = nY;
    c.nX = nX;
    auto poT = std::make_shared<MEMDimension>("/", "time", "TEMPORAL", "", nT);
    auto poY = std::make_shared<MEMDimension>("/", "lat", "HORIZONTAL_Y", "",
                                              nY);
    auto poX = std::make_shared<MEMDimension>("/", "lon", "HORIZONTAL_X", "",
                                              nX);
    c.poYVar = MEMMDArray::Create("/", "lat", {poY}, EDT::Create(VDT_Float64));
    c.poYVar->Init();
    c.poXVar = MEMMDArray::Create("/", "lon", {poX}, EDT::Create(VDT_Float64));
    c.poXVar->Init();
    std::vector<double> adfY(nY), adfX(nX);
    for (int i = 0; i < nY; ++i)
        adfY[i] = 50 - 0.25 - 0.5 * i;
    for (int i = 0; i < nX; ++i)
        adfX[i] = -10 + 0.25 + 0.5 * i;
    WriteAll(*c.poYVar, adfY);
    WriteAll(*c.poXVar, adfX);
    poY->SetIndexingVariable(c.poYVar);
    poX->SetIndexingVariable(c.poXVar);
    c.poArray = MEMMDArray::Create("/", "v", {poT, poY, poX},
                                   EDT::Create(VDT_Float32));
    c.poArray->Init();
    std::vector<double> adf(static_cast<size_t>(nT) * nY * nX);
    for (int t = 0; t < nT; ++t)
        for (int y = 0; y < nY; ++y)
            for (int x = 0; x < nX; ++x)
                adf[(static_cast<size_t>(t) * nY + y) * nX + x] =
                    t * 1000 + y * 37 + x * x;
    WriteAll(*c.poArray, adf);
    ZEKSpatialReference oSRS;
    oSRS.importFromEPSG(4326);
    oSRS.SetDataAxisToSRSAxisMapping({2, 3});
    c.poArray->SetSpatialRef(&oSRS);
    return c;
}

/* Slice t of the cube as a MEM dataset with the cube's georeferencing. */
DatasetPtr SliceAsMem(const Cube &c, int t)
{
    RegisterDrivers();
    auto poMEM = static_cast<VOXADriver *>(VOXAGetDriverByName("MEM"));
    DatasetPtr poDS(poMEM->Create("", c.nX, c.nY, 1, VDT_Float32, nullptr));
    std::vector<float> af(static_cast<size_t>(c.nX) * c.nY);
    const uint64_t anStart[] = {static_cast<uint64_t>(t), 0, 0};
    const size_t anCount[] = {1, static_cast<size_t>(c.nY),
                              static_cast<size_t>(c.nX)};
    EXPECT_TRUE(c.poArray->Read(anStart, anCount, nullptr, nullptr,
                                EDT::Create(VDT_Float32), af.data()));
    poDS->GetRasterBand(1)->RasterIO(VF_Write, 0, 0, c.nX, c.nY, af.data(),
                                     c.nX, c.nY, VDT_Float32, 0, 0, nullptr);
    double adfGT[6] = {-10, 0.5, 0, 50, 0, -0.5};
    poDS->SetGeoTransform(adfGT);
    ZEKSpatialReference oSRS;
    oSRS.importFromEPSG(4326);
    oSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    poDS->SetSpatialRef(&oSRS);
    return poDS;
}

/* The warper run directly: band 1 of VOXAWarp(-of MEM + args). */
std::vector<float> WarpOracle(VOXADataset *poSrc,
                              const std::vector<std::string> &aosArgs,
                              int &nXSize, int &nYSize)
{
    QOXStringList aosArgv;
    aosArgv.AddString("-of");
    aosArgv.AddString("MEM");
    for (const auto &os : aosArgs)
        aosArgv.AddString(os.c_str());
    VOXAWarpAppOptions *psOptions =
        VOXAWarpAppOptionsNew(aosArgv.List(), nullptr);
    VOXADatasetH hSrc = VOXADataset::ToHandle(poSrc);
    DatasetPtr poOut(VOXADataset::FromHandle(
        VOXAWarp("", nullptr, 1, &hSrc, psOptions, nullptr)));
    VOXAWarpAppOptionsFree(psOptions);
    if (!poOut)
        return {};
    nXSize = poOut->GetRasterXSize();
    nYSize = poOut->GetRasterYSize();
    std::vector<float> af(static_cast<size_t>(nXSize) * nYSize);
    poOut->GetRasterBand(1)->RasterIO(VF_Read, 0, 0, nXSize, nYSize,
                                      af.data(), nXSize, nYSize, VDT_Float32,
                                      0, 0, nullptr);
    return af;
}

std::vector<float> ReadSlice(const std::shared_ptr<VOXAMDArray> &poView,
                             uint64_t t, int64_t nStep = 1, size_t nCount = 1)
{
    const auto shape = Shape(*poView);
    const uint64_t anStart[] = {t, 0, 0};
    const size_t anCount[] = {nCount, static_cast<size_t>(shape[1]),
                              static_cast<size_t>(shape[2])};
    const int64_t anStep[] = {nStep, 1, 1};
    std::vector<float> af(nCount * anCount[1] * anCount[2]);
    if (!poView->Read(anStart, anCount, anStep, nullptr,
                      EDT::Create(VDT_Float32), af.data()))
        return {};
    return af;
}

}  // namespace

TEST(MDResampled, ReprojectedSlicesMatchTheWarper)
{
    RegisterDrivers();
    const Cube c = MakeCube(6, 20, 30);
    ZEKSpatialReference oTarget;
    oTarget.importFromEPSG(3857);
    struct Case
    {
        VOXARIOResampleAlg eAlg;
        const char *pszName;
    };
    for (const Case &alg : {Case{VRIO_NearestNeighbour, "nearest"},
                            Case{VRIO_Bilinear, "bilinear"},
                            Case{VRIO_Cubic, "cubic"},
                            Case{VRIO_RMS, "rms"},
                            Case{static_cast<VOXARIOResampleAlg>(10),
                                 "nearest"}})
    {
        auto poView = c.poArray->GetResampled({nullptr, nullptr, nullptr},
                                              alg.eAlg, &oTarget, nullptr);
        ASSERT_NE(poView, nullptr) << alg.pszName;
        const auto shape = Shape(*poView);
        ASSERT_EQ(shape.size(), 3u);
        EXPECT_EQ(shape[0], 6u);
        EXPECT_EQ(poView->GetDimensions()[0], c.poArray->GetDimensions()[0]);
        EXPECT_EQ(poView->GetDimensions()[1]->GetName(), "dimY");
        EXPECT_EQ(poView->GetDimensions()[2]->GetName(), "dimX");
        EXPECT_EQ(poView->GetName(), "Resampled view of /v");
        ASSERT_NE(poView->GetSpatialRef(), nullptr);
        EXPECT_STREQ(poView->GetSpatialRef()->GetAuthorityCode(nullptr),
                     "3857");
        char *pszWKT = nullptr;
        oTarget.exportToWkt(&pszWKT);
        for (int t : {3, 3, 4, 0})
        {
            auto poSlice = SliceAsMem(c, t);
            int nXSize = 0, nYSize = 0;
            const auto afExpected = WarpOracle(
                poSlice.get(), {"-r", alg.pszName, "-t_srs", pszWKT}, nXSize,
                nYSize);
            ASSERT_EQ(static_cast<uint64_t>(nXSize), shape[2]);
            ASSERT_EQ(static_cast<uint64_t>(nYSize), shape[1]);
            EXPECT_EQ(ReadSlice(poView, t), afExpected)
                << alg.pszName << " slice " << t;
        }
        VUQFree(pszWKT);
        // The indexing variables of the new grid follow the geotransform.
        auto poXVar = poView->GetDimensions()[2]->GetIndexingVariable();
        ASSERT_NE(poXVar, nullptr);
        double dfStart = 0, dfInc = 0;
        EXPECT_TRUE(poXVar->IsRegularlySpaced(dfStart, dfInc));
        EXPECT_GT(dfInc, 0);
    }
}

TEST(MDResampled, LeadingStepsAndWholeReads)
{
    RegisterDrivers();
    const Cube c = MakeCube(5, 8, 6);
    // Same grid, no reprojection: the view reads back the array.
    auto poView = c.poArray->GetResampled({nullptr, nullptr, nullptr},
                                          VRIO_NearestNeighbour, nullptr,
                                          nullptr);
    ASSERT_NE(poView, nullptr);
    ASSERT_EQ(Shape(*poView), (std::vector<uint64_t>{5, 8, 6}));
    EXPECT_EQ(ReadAll<float>(*poView, VDT_Float32),
              ReadAll<float>(*c.poArray, VDT_Float32));
    // Every second slice, and backwards.
    std::vector<float> afExpected;
    for (int t : {0, 2, 4})
    {
        const auto af = ReadSlice(c.poArray, t);
        afExpected.insert(afExpected.end(), af.begin(), af.end());
    }
    EXPECT_EQ(ReadSlice(poView, 0, 2, 3), afExpected);
    afExpected.clear();
    for (int t : {4, 3})
    {
        const auto af = ReadSlice(c.poArray, t);
        afExpected.insert(afExpected.end(), af.begin(), af.end());
    }
    EXPECT_EQ(ReadSlice(poView, 4, -1, 2), afExpected);

    EXPECT_FALSE(poView->IsWritable());
    ReportCatcher oCatcher(DebugReports::Drop);
    const uint64_t anStart[] = {0, 0, 0};
    const size_t anCount[] = {1, 1, 1};
    const float fVal = 1;
    EXPECT_FALSE(poView->Write(anStart, anCount, nullptr, nullptr,
                               EDT::Create(VDT_Float32), &fVal));
    EXPECT_TRUE(oCatcher.Has("IWrite() not implemented"));
}

TEST(MDResampled, NewDimensionsSetTheGrid)
{
    RegisterDrivers();
    const Cube c = MakeCube(2, 10, 10);
    auto poNewX = std::make_shared<MEMDimension>("", "nx", "", "", 200);
    auto poNewY = std::make_shared<MEMDimension>("", "ny", "", "", 100);
    auto poView = c.poArray->GetResampled({nullptr, poNewY, poNewX},
                                          VRIO_Bilinear, nullptr, nullptr);
    ASSERT_NE(poView, nullptr);
    EXPECT_EQ(Shape(*poView), (std::vector<uint64_t>{2, 100, 200}));
    EXPECT_NE(poView->GetDimensions()[2], poNewX);
    {
        auto poSlice = SliceAsMem(c, 1);
        int nXSize = 0, nYSize = 0;
        const auto af = WarpOracle(poSlice.get(),
                                   {"-r", "bilinear", "-ts", "200", "100"},
                                   nXSize, nYSize);
        EXPECT_EQ(ReadSlice(poView, 1), af);
    }
    // Only x given: the warper keeps the aspect.
    auto poViewX = c.poArray->GetResampled({nullptr, nullptr, poNewX},
                                           VRIO_NearestNeighbour, nullptr,
                                           nullptr);
    ASSERT_NE(poViewX, nullptr);
    EXPECT_EQ(Shape(*poViewX), (std::vector<uint64_t>{2, 200, 200}));

    // Indexed new dimensions give the extent: x 0.5 by 1, y 9.5 by -1 over
    // 10 values each is the box 0..10 x 0..10.
    auto poIX = std::make_shared<MEMDimension>("", "ix", "", "", 10);
    auto poIY = std::make_shared<MEMDimension>("", "iy", "", "", 10);
    auto poVarX = VOXAMDArrayRegularlySpaced::Create("", "ix", poIX, 0.5, 1, 0);
    auto poVarY = VOXAMDArrayRegularlySpaced::Create("", "iy", poIY, 9.5, -1, 0);
    poIX->SetIndexingVariable(poVarX);
    poIY->SetIndexingVariable(poVarY);
    auto poViewE = c.poArray->GetResampled({nullptr, poIY, poIX},
                                           VRIO_NearestNeighbour, nullptr,
                                           nullptr);
    ASSERT_NE(poViewE, nullptr);
    auto poVarViewX = poViewE->GetDimensions()[2]->GetIndexingVariable();
    auto poVarViewY = poViewE->GetDimensions()[1]->GetIndexingVariable();
    ASSERT_NE(poVarViewX, nullptr);
    EXPECT_EQ(ReadAll(*poVarViewX)[0], 0.5);
    EXPECT_EQ(ReadAll(*poVarViewY)[0], 9.5);
    EXPECT_EQ(ReadAll(*poVarViewY)[9], 0.5);
    {
        auto poSlice = SliceAsMem(c, 0);
        int nXSize = 0, nYSize = 0;
        const auto af = WarpOracle(
            poSlice.get(), {"-r", "near", "-te", "0", "0", "10", "10", "-ts",
                            "10", "10"},
            nXSize, nYSize);
        EXPECT_EQ(ReadSlice(poViewE, 0), af);
    }
}

TEST(MDResampled, CreationErrors)
{
    const Cube c = MakeCube(2, 4, 4);
    auto po1D = MakeArray({{"n", 5}}, VDT_Float64);
    auto poStr = MEMMDArray::Create(
        "/", "s", MakeDims({{"a", 2}, {"b", 2}}), EDT::CreateString());
    poStr->Init();
    RegisterDrivers();
    auto poIX = std::make_shared<MEMDimension>("", "ix", "", "", 4);
    // The dimension does not keep its indexing variable alive.
    auto poIXVar = VOXAMDArrayRegularlySpaced::Create("", "ix", poIX, 0.5, 1, 0);
    poIX->SetIndexingVariable(poIXVar);
    auto poIrregular = std::make_shared<MEMDimension>("", "ir", "", "", 4);
    auto poIrrVar = MakeArray({{"ir", 4}}, VDT_Float64, "ir", false);
    WriteAll(*poIrrVar, {0, 1, 5, 6});
    poIrregular->SetIndexingVariable(poIrrVar);
    auto poOtherTime = std::make_shared<MEMDimension>("/", "time", "", "", 3);
    auto poHuge =
        std::make_shared<MEMDimension>("", "h", "", "", 2147483648ULL);
    struct Case
    {
        std::shared_ptr<VOXAMDArray> poArray;
        std::vector<std::shared_ptr<VOXADimension>> apoDims;
        VOXARIOResampleAlg eAlg;
        const char *pszMessage;
    };
    const std::vector<Case> aoCases = {
        {po1D, {nullptr}, VRIO_NearestNeighbour,
         "GetResampled() only supports 2 dimensions or more"},
        {poStr, {nullptr, nullptr}, VRIO_NearestNeighbour,
         "GetResampled() only supports numeric data type"},
        {c.poArray, {nullptr, nullptr, nullptr}, VRIO_Gauss,
         "Unsupported resample method for GetResampled()"},
        {c.poArray, {nullptr, nullptr}, VRIO_NearestNeighbour,
         "GetResampled(): apoNewDims size should be the same as "
         "GetDimensionCount()"},
        {c.poArray, {poOtherTime, nullptr, nullptr}, VRIO_NearestNeighbour,
         "GetResampled(): apoNewDims[0] should be the same as its parent"},
        {c.poArray, {nullptr, nullptr, poIX}, VRIO_NearestNeighbour,
         "Either none of new X or Y dimension should have an indexing "
         "variable, or both should both should have one."},
        {c.poArray, {nullptr, poIrregular, poIX}, VRIO_NearestNeighbour,
         "New Y dimension should be indexed by a regularly spaced variable"},
        {c.poArray, {nullptr, nullptr, poHuge}, VRIO_NearestNeighbour,
         "Too big size for X dimension"},
    };
    for (const auto &oCase : aoCases)
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_EQ(oCase.poArray->GetResampled(oCase.apoDims, oCase.eAlg,
                                              nullptr, nullptr),
                  nullptr)
            << oCase.pszMessage;
        EXPECT_TRUE(oCatcher.Has(oCase.pszMessage)) << oCase.pszMessage;
    }
    // The parent's own leading dimension is accepted like a null entry.
    auto poView = c.poArray->GetResampled(
        {c.poArray->GetDimensions()[0], nullptr, nullptr},
        VRIO_NearestNeighbour, nullptr, nullptr);
    EXPECT_NE(poView, nullptr);
}

namespace
{

/* An in-memory array that names coordinate variables. */
class CoordArray final : public MEMMDArray
{
    std::vector<std::shared_ptr<VOXAMDArray>> m_apoCoords{};

  public:
    CoordArray(const std::vector<std::shared_ptr<VOXADimension>> &dims)
        : VOXAAbstractMDArray("/", "v"), MEMMDArray("/", "v", dims,
                                                     EDT::Create(VDT_Float32))
    {
    }
    static std::shared_ptr<CoordArray>
    Make(const std::vector<std::shared_ptr<VOXADimension>> &dims)
    {
        auto po = std::make_shared<CoordArray>(dims);
        po->SetSelf(po);
        po->Init();
        return po;
    }
    void SetCoords(const std::vector<std::shared_ptr<VOXAMDArray>> &apo)
    {
        m_apoCoords = apo;
    }
    std::vector<std::shared_ptr<VOXAMDArray>>
    GetCoordinateVariables() const override
    {
        return m_apoCoords;
    }
};

}  // namespace

TEST(MDResampled, GeolocationArraysFromCoordinateVariables)
{
    RegisterDrivers();
    const int nY = 6, nX = 8;
    auto dims = MakeDims({{"y", nY}, {"x", nX}});
    auto poArray = CoordArray::Make(dims);
    std::vector<double> adf(nY * nX);
    for (int i = 0; i < nY * nX; ++i)
        adf[i] = i % 7 + 0.5 * (i / nX);
    WriteAll(*poArray, adf);
    // Curvilinear-looking but separable longitude and latitude.
    auto poLon = MEMMDArray::Create("/", "lon", dims, EDT::Create(VDT_Float64));
    auto poLat =
        MEMMDArray::Create("/", "somelat", dims, EDT::Create(VDT_Float64));
    poLon->Init();
    poLat->Init();
    std::vector<double> adfLon(nY * nX), adfLat(nY * nX);
    for (int y = 0; y < nY; ++y)
        for (int x = 0; x < nX; ++x)
        {
            adfLon[y * nX + x] = 2.0 + x * 0.5 + y * 0.05;
            adfLat[y * nX + x] = 45.0 - y * 0.5 + x * 0.02;
        }
    WriteAll(*poLon, adfLon);
    WriteAll(*poLat, adfLat);
    auto poStd = poLat->CreateAttribute("standard_name", {},
                                        EDT::CreateString());
    poStd->Write("latitude");

    // Swapped two-dimensional sizes are not geolocation arrays.
    {
        auto dimsSwapped = MakeDims({{"x", nX}, {"y", nY}});
        auto poBadLon =
            MEMMDArray::Create("/", "lon", dimsSwapped, EDT::Create(VDT_Float64));
        auto poBadLat = MEMMDArray::Create("/", "lat", dimsSwapped,
                                           EDT::Create(VDT_Float64));
        poBadLon->Init();
        poBadLat->Init();
        poArray->SetCoords({poBadLon, poBadLat});
        QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
        ReportCatcher oCatcher(DebugReports::Apart);
        auto poView = poArray->GetResampled({nullptr, nullptr},
                                            VRIO_NearestNeighbour, nullptr,
                                            nullptr);
        EXPECT_EQ(ReportCatcher::CountIn(oCatcher.m_aosDebug,
                                         "not compatible of using them as "
                                         "geolocation arrays"),
                  1);
    }

    poArray->SetCoords({poLon, poLat});
    ZEKSpatialReference oTarget;
    oTarget.importFromEPSG(4326);
    auto poView = poArray->GetResampled({nullptr, nullptr},
                                        VRIO_NearestNeighbour, &oTarget,
                                        nullptr);
    ASSERT_NE(poView, nullptr);

    // The oracle: the same slice as a classic dataset with the same
    // geolocation arrays, warped directly.
    const std::string osLon = "/vuqmem/h46_geoloc/lon.tif";
    const std::string osLat = "/vuqmem/h46_geoloc/lat.tif";
    auto poMEM = static_cast<VOXADriver *>(VOXAGetDriverByName("MEM"));
    auto poGTiff = static_cast<VOXADriver *>(VOXAGetDriverByName("GTiff"));
    for (const auto &oPair :
         {std::make_pair(osLon, &adfLon), std::make_pair(osLat, &adfLat)})
    {
        DatasetPtr poDS(
            poGTiff->Create(oPair.first.c_str(), nX, nY, 1, VDT_Float64,
                            nullptr));
        poDS->GetRasterBand(1)->RasterIO(VF_Write, 0, 0, nX, nY,
                                         oPair.second->data(), nX, nY,
                                         VDT_Float64, 0, 0, nullptr);
    }
    DatasetPtr poSrc(poMEM->Create("", nX, nY, 1, VDT_Float32, nullptr));
    poSrc->GetRasterBand(1)->RasterIO(VF_Write, 0, 0, nX, nY, adf.data(), nX,
                                      nY, VDT_Float64, 0, 0, nullptr);
    QOXStringList aosGeoloc;
    aosGeoloc.SetNameValue("LINE_OFFSET", "0");
    aosGeoloc.SetNameValue("LINE_STEP", "1");
    aosGeoloc.SetNameValue("PIXEL_OFFSET", "0");
    aosGeoloc.SetNameValue("PIXEL_STEP", "1");
    aosGeoloc.SetNameValue(
        "SRS",
        "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\","
        "6378137,298.257223563,AUTHORITY[\"EPSG\",\"7030\"]],"
        "AUTHORITY[\"EPSG\",\"6326\"]],PRIMEM[\"Greenwich\",0,"
        "AUTHORITY[\"EPSG\",\"8901\"]],UNIT[\"degree\","
        "0.0174532925199433,AUTHORITY[\"EPSG\",\"9122\"]],"
        "AXIS[\"Latitude\",NORTH],AXIS[\"Longitude\",EAST],"
        "AUTHORITY[\"EPSG\",\"4326\"]]");
    aosGeoloc.SetNameValue("X_BAND", "1");
    aosGeoloc.SetNameValue("X_DATASET", osLon.c_str());
    aosGeoloc.SetNameValue("Y_BAND", "1");
    aosGeoloc.SetNameValue("Y_DATASET", osLat.c_str());
    aosGeoloc.SetNameValue("GEOREFERENCING_CONVENTION", "PIXEL_CENTER");
    poSrc->SetMetadata(aosGeoloc.List(), "GEOLOCATION");
    char *pszWKT = nullptr;
    oTarget.exportToWkt(&pszWKT);
    int nXSize = 0, nYSize = 0;
    const auto afExpected =
        WarpOracle(poSrc.get(), {"-r", "nearest", "-t_srs", pszWKT, "-geoloc"},
                   nXSize, nYSize);
    VUQFree(pszWKT);
    ASSERT_FALSE(afExpected.empty());
    EXPECT_EQ(Shape(*poView),
              (std::vector<uint64_t>{static_cast<uint64_t>(nYSize),
                                     static_cast<uint64_t>(nXSize)}));
    EXPECT_EQ(ReadAll<float>(*poView, VDT_Float32), afExpected);

    // The view's geolocation files go with it.
    poView.reset();
    VUQUnlink(osLon.c_str());
    VUQUnlink(osLat.c_str());
    char **papszFiles = VUQReadDir("/vuqmem/");
    for (int i = 0; papszFiles && papszFiles[i]; ++i)
    {
        const std::string osSub = std::string("/vuqmem/") + papszFiles[i];
        char **papszSub = VUQReadDir(osSub.c_str());
        EXPECT_LT(QSLFindString(papszSub, "longitude.tif"), 0) << osSub;
        QSLDestroy(papszSub);
    }
    QSLDestroy(papszFiles);
}
