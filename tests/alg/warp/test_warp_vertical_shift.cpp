// Vertical shift grids: opening grids by name and applying them to heights.

#include "warp_test_support.h"

#include "voxa_alg.h"
#include "qox_vuq.h"

#include <cmath>
#include <limits>

using namespace warptest;
using voxatest::DebugReports;
using voxatest::ReportCatcher;

namespace
{

const double GT_SRC[6] = {2.0, 0.1, 0.0, 49.0, 0.0, -0.1};

struct VSGCloser
{
    void operator()(VOXADatasetH h) const
    {
        VOXAClose(h);
    }
};

std::vector<float> ReadAll(VOXADatasetH hDS, QOXErr *peErr = nullptr)
{
    const int nX = VOXAGetRasterXSize(hDS);
    const int nY = VOXAGetRasterYSize(hDS);
    std::vector<float> a(static_cast<size_t>(nX) * nY);
    const QOXErr eErr =
        VOXARasterIO(VOXAGetRasterBand(hDS, 1), VF_Read, 0, 0, nX, nY,
                     a.data(), nX, nY, VDT_Float32, 0, 0);
    if (peErr != nullptr)
        *peErr = eErr;
    else
        EXPECT_EQ(eErr, QE_None);
    return a;
}

/* Writes a one-band GTX grid (rows stored south first, big-endian). */
void WriteGTX(const char *pszName, double dfSouth, double dfWest, double dfD,
              int nRows, int nCols, float fValue)
{
    std::vector<unsigned char> ab;
    auto PutBE = [&ab](const void *p, size_t n)
    {
        const unsigned char *pab = static_cast<const unsigned char *>(p);
        for (size_t i = 0; i < n; ++i)
            ab.push_back(pab[n - 1 - i]);
    };
    PutBE(&dfSouth, 8);
    PutBE(&dfWest, 8);
    PutBE(&dfD, 8);
    PutBE(&dfD, 8);
    PutBE(&nRows, 4);
    PutBE(&nCols, 4);
    for (int i = 0; i < nRows * nCols; ++i)
        PutBE(&fValue, 4);
    VUQLFILE *fp = VUQFOpenL(pszName, "wb");
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(VUQFWriteL(ab.data(), 1, ab.size(), fp), ab.size());
    VUQFCloseL(fp);
}

}  // namespace

// Same pixel grid for source and grid with nearest resampling: every output
// pixel is its source value plus its own grid value, so a misplaced window
// or a wrong stride in the partial blocks shows up at once.
TEST(VerticalShiftGrid, PerPixelShiftAcrossPartialBlocks)
{
    DatasetHolder poSrc = MakeRaster(10, 7, 1, VDT_Float32, GT_SRC,
                                     "EPSG:4326");
    DatasetHolder poGrid = MakeRaster(10, 7, 1, VDT_Float32, GT_SRC,
                                      "EPSG:4326");
    std::vector<float> afSrc(70), afGrid(70);
    for (int i = 0; i < 70; ++i)
    {
        afSrc[i] = 100.0f + i;
        afGrid[i] = static_cast<float>(i % 10) * 0.5f + (i / 10) * 10.0f;
    }
    WriteBand(poSrc, 1, afSrc, VDT_Float32);
    WriteBand(poGrid, 1, afGrid, VDT_Float32);

    for (const char *pszBlock : {"4", "3", "256"})
    {
        SCOPED_TRACE(pszBlock);
        QOXStringList aosOptions;
        aosOptions.SetNameValue("RESAMPLING", "nearest");
        aosOptions.SetNameValue("BLOCKSIZE", pszBlock);
        std::unique_ptr<void, VSGCloser> hOut(VOXAApplyVerticalShiftGrid(
            H(poSrc), H(poGrid), FALSE, 1.0, 1.0, aosOptions.List()));
        ASSERT_NE(hOut, nullptr);
        const std::vector<float> af = ReadAll(hOut.get());
        for (int i = 0; i < 70; ++i)
            EXPECT_FLOAT_EQ(af[i], afSrc[i] + afGrid[i]) << i;
    }
}

// Unit conversion, inverse direction, nodata pass-through, output type.
TEST(VerticalShiftGrid, UnitsInverseNodataAndType)
{
    DatasetHolder poSrc = MakeRaster(5, 4, 1, VDT_Float32, GT_SRC,
                                     "EPSG:4326");
    // Grid of 10 m wider than the source.
    const double adfGridGT[6] = {1.0, 0.5, 0.0, 50.0, 0.0, -0.5};
    DatasetHolder poGrid = MakeRaster(8, 8, 1, VDT_Float32, adfGridGT,
                                      "EPSG:4326");
    WriteBand(poGrid, 1, std::vector<float>(64, 10.0f), VDT_Float32);
    std::vector<float> afSrc(20, 100.0f);
    afSrc[7] = -9999.0f;
    WriteBand(poSrc, 1, afSrc, VDT_Float32);
    poSrc->GetRasterBand(1)->SetNoDataValue(-9999.0);
    poSrc->SetDescription("heights");

    struct Case
    {
        int bInverse;
        const char *pszType;
        double dfExpected;
    };
    const Case aCases[] = {{FALSE, nullptr, 40.48},
                           {TRUE, nullptr, 20.48},
                           {FALSE, "Int16", 40.0},
                           {TRUE, "Float64", 20.48}};
    for (const Case &c : aCases)
    {
        SCOPED_TRACE(c.bInverse);
        QOXStringList aosOptions;
        if (c.pszType != nullptr)
            aosOptions.SetNameValue("DATATYPE", c.pszType);
        std::unique_ptr<void, VSGCloser> hOut(VOXAApplyVerticalShiftGrid(
            H(poSrc), H(poGrid), c.bInverse, 0.3048, 1.0, aosOptions.List()));
        ASSERT_NE(hOut, nullptr);
        EXPECT_EQ(VOXAGetRasterDataType(VOXAGetRasterBand(hOut.get(), 1)),
                  c.pszType ? VOXAGetDataTypeByName(c.pszType)
                            : VDT_Float32);
        EXPECT_STREQ(VOXAGetDescription(hOut.get()), "heights");
        int bHasNoData = FALSE;
        EXPECT_EQ(VOXAGetRasterNoDataValue(VOXAGetRasterBand(hOut.get(), 1),
                                           &bHasNoData),
                  -9999.0);
        EXPECT_TRUE(bHasNoData);
        const std::vector<float> af = ReadAll(hOut.get());
        for (int i = 0; i < 20; ++i)
        {
            if (i == 7)
                EXPECT_EQ(af[i], -9999.0f);
            else
                EXPECT_FLOAT_EQ(af[i],
                                static_cast<float>(static_cast<float>(
                                    c.dfExpected)))
                    << i;
        }
    }
}

// The output references the datasets: releasing the caller's references
// first leaves it readable, with the source's georeferencing.
TEST(VerticalShiftGrid, OutlivesCallerHandles)
{
    DatasetHolder poSrc = MakeRaster(3, 3, 1, VDT_Float32, GT_SRC,
                                     "EPSG:4326");
    DatasetHolder poGrid = MakeRaster(3, 3, 1, VDT_Float32, GT_SRC,
                                      "EPSG:4326");
    WriteBand(poSrc, 1, std::vector<float>(9, 1.0f), VDT_Float32);
    WriteBand(poGrid, 1, std::vector<float>(9, 2.0f), VDT_Float32);
    std::unique_ptr<void, VSGCloser> hOut(VOXAApplyVerticalShiftGrid(
        H(poSrc), H(poGrid), FALSE, 1.0, 1.0, nullptr));
    ASSERT_NE(hOut, nullptr);
    EXPECT_FALSE(VOXAReleaseDataset(H(poSrc)));
    poSrc.release();
    EXPECT_FALSE(VOXAReleaseDataset(H(poGrid)));
    poGrid.release();
    double adf[6] = {};
    ASSERT_EQ(VOXAGetGeoTransform(hOut.get(), adf), QE_None);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(adf[i], GT_SRC[i]);
    EXPECT_NE(VOXAGetSpatialRef(hOut.get()), nullptr);
    for (float f : ReadAll(hOut.get()))
        EXPECT_FLOAT_EQ(f, 3.0f);
}

// Pixels outside the grid get no shift, or fail the read when asked to.
TEST(VerticalShiftGrid, MissingGridValues)
{
    DatasetHolder poSrc = MakeRaster(10, 4, 1, VDT_Float32, GT_SRC,
                                     "EPSG:4326");
    WriteBand(poSrc, 1, std::vector<float>(40, 100.0f), VDT_Float32);
    // The grid covers only the western half of the source (x < 2.5).
    const double adfGridGT[6] = {1.5, 0.1, 0.0, 49.5, 0.0, -0.1};
    DatasetHolder poGrid = MakeRaster(10, 15, 1, VDT_Float32, adfGridGT,
                                      "EPSG:4326");
    WriteBand(poGrid, 1, std::vector<float>(150, 5.0f), VDT_Float32);

    // With 4x4 blocks, the last column of blocks lies wholly off the grid.
    for (const char *pszBlock : {"256", "4"})
    {
        SCOPED_TRACE(pszBlock);
        QOXStringList aosOptions;
        aosOptions.SetNameValue("RESAMPLING", "NEAREST");
        aosOptions.SetNameValue("BLOCKSIZE", pszBlock);
        std::unique_ptr<void, VSGCloser> hOut(VOXAApplyVerticalShiftGrid(
            H(poSrc), H(poGrid), FALSE, 1.0, 1.0, aosOptions.List()));
        ASSERT_NE(hOut, nullptr);
        const std::vector<float> af = ReadAll(hOut.get());
        for (int y = 0; y < 4; ++y)
        {
            EXPECT_FLOAT_EQ(af[y * 10 + 1], 105.0f);
            EXPECT_FLOAT_EQ(af[y * 10 + 8], 100.0f);
        }
    }
    {
        QOXStringList aosOptions;
        aosOptions.SetNameValue("RESAMPLING", "NEAREST");
        aosOptions.SetNameValue("ERROR_ON_MISSING_VERT_SHIFT", "YES");
        std::unique_ptr<void, VSGCloser> hOut(VOXAApplyVerticalShiftGrid(
            H(poSrc), H(poGrid), FALSE, 1.0, 1.0, aosOptions.List()));
        ASSERT_NE(hOut, nullptr);
        ReportCatcher oCatcher(DebugReports::Drop);
        QOXErr eErr = QE_None;
        ReadAll(hOut.get(), &eErr);
        EXPECT_NE(eErr, QE_None);
        EXPECT_TRUE(oCatcher.Has("Missing vertical grid value at source"));
    }
}

// A grid linear in x: bilinear reproduces it between grid pixel centres,
// nearest gives steps, and names other than the three known ones fall back
// to bilinear.
TEST(VerticalShiftGrid, ResamplingChoice)
{
    const double adfGridGT[6] = {1.8, 0.2, 0.0, 49.2, 0.0, -0.2};
    DatasetHolder poGrid = MakeRaster(8, 6, 1, VDT_Float32, adfGridGT,
                                      "EPSG:4326");
    std::vector<float> afGrid(48);
    for (int i = 0; i < 48; ++i)
        afGrid[i] = static_cast<float>(i % 8) * 2.0f;
    WriteBand(poGrid, 1, afGrid, VDT_Float32);
    DatasetHolder poSrc = MakeRaster(8, 4, 1, VDT_Float32, GT_SRC,
                                     "EPSG:4326");
    WriteBand(poSrc, 1, std::vector<float>(32, 0.0f), VDT_Float32);

    auto Run = [&](const char *pszResampling)
    {
        QOXStringList aosOptions;
        if (pszResampling != nullptr)
            aosOptions.SetNameValue("RESAMPLING", pszResampling);
        aosOptions.SetNameValue("MAX_ERROR", "0");
        std::unique_ptr<void, VSGCloser> hOut(VOXAApplyVerticalShiftGrid(
            H(poSrc), H(poGrid), FALSE, 1.0, 1.0, aosOptions.List()));
        EXPECT_NE(hOut, nullptr);
        return hOut ? ReadAll(hOut.get()) : std::vector<float>();
    };
    const std::vector<float> afDefault = Run(nullptr);
    ASSERT_EQ(afDefault.size(), 32u);
    for (int x = 0; x < 8; ++x)
    {
        // Source pixel centre longitude 2.05 + 0.1 x, grid column of value
        // 2 * ((lon - 1.8) / 0.2 - 0.5).
        const double dfLon = 2.05 + 0.1 * x;
        EXPECT_NEAR(afDefault[8 + x], 2.0 * ((dfLon - 1.8) / 0.2 - 0.5), 1e-4)
            << x;
    }
    EXPECT_EQ(Run("bilinear"), afDefault);
    EXPECT_EQ(Run("lanczos"), afDefault);
    EXPECT_NE(Run("NEAREST"), afDefault);
    for (float f : Run("NEAREST"))
        EXPECT_EQ(std::fmod(f, 2.0f), 0.0f);
}

TEST(VerticalShiftGrid, RejectedInputs)
{
    DatasetHolder poSrc = MakeRaster(3, 3, 1, VDT_Float32, GT_SRC,
                                     "EPSG:4326");
    DatasetHolder poGrid = MakeRaster(3, 3, 1, VDT_Float32, GT_SRC,
                                      "EPSG:4326");
    DatasetHolder poNoGT = MakeRaster(3, 3, 1, VDT_Float32, nullptr,
                                      "EPSG:4326");
    DatasetHolder poNoSRS = MakeRaster(3, 3, 1, VDT_Float32, GT_SRC);
    DatasetHolder poTwo = MakeRaster(3, 3, 2, VDT_Float32, GT_SRC,
                                     "EPSG:4326");
    const char *const apszBadType[] = {"DATATYPE=Float33", nullptr};

    struct Case
    {
        VOXADatasetH hSrc;
        VOXADatasetH hGrid;
        const char *const *papszOptions;
        const char *pszMessage;
    };
    const Case aCases[] = {
        {nullptr, H(poGrid), nullptr, "hSrcDataset"},
        {H(poSrc), nullptr, nullptr, "hGridDataset"},
        {H(poNoGT), H(poGrid), nullptr, "Source dataset has no geotransform."},
        {H(poNoSRS), H(poGrid), nullptr, "Source dataset has no projection."},
        {H(poTwo), H(poGrid), nullptr,
         "Only single band source dataset is supported."},
        {H(poSrc), H(poNoGT), nullptr, "Grid dataset has no geotransform."},
        {H(poSrc), H(poNoSRS), nullptr, "Grid dataset has no projection."},
        {H(poSrc), H(poTwo), nullptr,
         "Only single band grid dataset is supported."},
        {H(poSrc), H(poGrid), apszBadType, "Invalid DATATYPE=Float33"},
    };
    for (const Case &c : aCases)
    {
        SCOPED_TRACE(c.pszMessage);
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_EQ(VOXAApplyVerticalShiftGrid(c.hSrc, c.hGrid, FALSE, 1.0, 1.0,
                                             c.papszOptions),
                  nullptr);
        EXPECT_TRUE(oCatcher.Has(c.pszMessage));
    }

    // A source without a reference of its own is accepted with SRC_SRS.
    const char *const apszSRS[] = {"SRC_SRS=EPSG:4326", nullptr};
    std::unique_ptr<void, VSGCloser> hOut(VOXAApplyVerticalShiftGrid(
        H(poNoSRS), H(poGrid), FALSE, 1.0, 1.0, apszSRS));
    EXPECT_NE(hOut, nullptr);
}

TEST(VerticalShiftGrid, OpenByNameList)
{
    VOXAAllRegister();
    const char *pszGrid = "/vuqmem/vsg_test/geoid.gtx";
    WriteGTX(pszGrid, 48.0, 1.0, 0.25, 4, 6, 7.5f);
    const std::string osMissing = "/vuqmem/vsg_test/absent.gtx";

    struct Case
    {
        std::string osList;
        bool bOpens;
        int nError;
    };
    const Case aCases[] = {
        {pszGrid, true, 0},
        {"@" + std::string(pszGrid), true, 0},
        {osMissing, false, 1},
        {"@" + osMissing, false, 0},
        {"@" + osMissing + ",@" + osMissing, false, 0},
        {"@" + osMissing + "," + osMissing, false, 1},
        {"@" + osMissing + "," + pszGrid, true, 0},
        // Names starting with a full stop are files, not PROJ grid names.
        {"./vsg_test_no_such_grid.gtx", false, 1},
        {"", false, 0},
    };
    for (const Case &c : aCases)
    {
        SCOPED_TRACE(c.osList);
        ReportCatcher oCatcher(DebugReports::Drop);
        int nError = -1;
        std::unique_ptr<void, VSGCloser> hDS(
            VOXAOpenVerticalShiftGrid(c.osList.c_str(), &nError));
        EXPECT_EQ(hDS != nullptr, c.bOpens);
        EXPECT_EQ(nError, c.nError);
        if (hDS != nullptr)
        {
            double dfValue = 0;
            ASSERT_EQ(VOXARasterIO(VOXAGetRasterBand(hDS.get(), 1), VF_Read,
                                   0, 0, 1, 1, &dfValue, 1, 1, VDT_Float64,
                                   0, 0),
                      QE_None);
            EXPECT_EQ(dfValue, 7.5);
        }
    }
    // A null error flag is allowed.
    std::unique_ptr<void, VSGCloser> hDS(
        VOXAOpenVerticalShiftGrid(osMissing.c_str(), nullptr));
    EXPECT_EQ(hDS, nullptr);
    VUQUnlink(pszGrid);
}

// Several grids make one mosaic at the finest resolution, the list's first
// grid drawn over the later ones, with -inf where none covers.
TEST(VerticalShiftGrid, SeveralGridsMakeOneMosaic)
{
    VOXAAllRegister();
    const char *pszWest = "/vuqmem/vsg_mosaic/west.gtx";
    const char *pszEast = "/vuqmem/vsg_mosaic/east.gtx";
    const char *pszOver = "/vuqmem/vsg_mosaic/over.gtx";
    WriteGTX(pszWest, 48.0, 1.0, 0.25, 4, 6, 7.5f);
    WriteGTX(pszEast, 48.5, 2.5, 0.25, 2, 6, 3.0f);
    WriteGTX(pszOver, 48.0, 1.0, 0.25, 4, 6, -1.0f);

    int nError = -1;
    std::unique_ptr<void, VSGCloser> hDS(VOXAOpenVerticalShiftGrid(
        (std::string(pszWest) + "," + pszEast + "," + pszOver).c_str(),
        &nError));
    ASSERT_NE(hDS, nullptr);
    EXPECT_EQ(nError, 0);
    ASSERT_EQ(VOXAGetRasterXSize(hDS.get()), 12);
    ASSERT_EQ(VOXAGetRasterYSize(hDS.get()), 4);
    std::vector<double> adf(12 * 4);
    ASSERT_EQ(VOXARasterIO(VOXAGetRasterBand(hDS.get(), 1), VF_Read, 0, 0, 12,
                           4, adf.data(), 12, 4, VDT_Float64, 0, 0),
              QE_None);
    // West half: the first grid over the third; east half: the second grid
    // in its two northern rows, nothing below.
    EXPECT_EQ(adf[0], 7.5);
    EXPECT_EQ(adf[3 * 12 + 5], 7.5);
    EXPECT_EQ(adf[6], 3.0);
    EXPECT_EQ(adf[1 * 12 + 11], 3.0);
    EXPECT_TRUE(std::isinf(adf[2 * 12 + 6]) && adf[2 * 12 + 6] < 0);
    hDS.reset();
    VUQUnlink(pszWest);
    VUQUnlink(pszEast);
    VUQUnlink(pszOver);
}
