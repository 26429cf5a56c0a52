// The options record, the warp operation (completion, validation, chunk
// list, source windows, region warps with their masks) and the maskers.
#include "warp_test_support.h"

#include <array>
#include <cmath>

using namespace warptest;

namespace
{

struct OptionsDeleter
{
    void operator()(VOXAWarpOptions *p) const
    {
        VOXADestroyWarpOptions(p);
    }
};
using OptionsHolder = std::unique_ptr<VOXAWarpOptions, OptionsDeleter>;

/* Options over two datasets with a test transformer. */
OptionsHolder MakeOptions(const DatasetHolder &poSrc,
                          const DatasetHolder &poDst, ScaleTransformer *poTr)
{
    OptionsHolder psWO(VOXACreateWarpOptions());
    psWO->hSrcDS = H(poSrc);
    psWO->hDstDS = poDst ? H(poDst) : nullptr;
    psWO->pfnTransformer = ScaleTransformer::Transform;
    psWO->pTransformerArg = poTr;
    return psWO;
}

std::string LastFailure(const voxatest::ReportCatcher &o)
{
    for (size_t i = o.m_aosMsg.size(); i > 0; --i)
        if (o.m_aeClass[i - 1] == QE_Failure)
            return o.m_aosMsg[i - 1];
    return std::string();
}

}  // namespace

TEST(WarpOptions, LifeCycle)
{
    OptionsHolder psWO(VOXACreateWarpOptions());
    EXPECT_EQ(psWO->pfnProgress, VOXADummyProgress);
    EXPECT_EQ(psWO->dfWarpMemoryLimit, 0.0);
    EXPECT_EQ(psWO->eWorkingDataType, VDT_Unknown);
    EXPECT_EQ(psWO->nBandCount, 0);

    VOXAWarpInitDefaultBandMapping(psWO.get(), 3);
    EXPECT_EQ(psWO->panDstBands[2], 3);
    VOXAWarpInitDefaultBandMapping(psWO.get(), 5);  // already mapped
    EXPECT_EQ(psWO->nBandCount, 3);

    VOXAWarpInitSrcNoDataReal(psWO.get(), -1.1e20);
    psWO->padfSrcNoDataReal[1] = 7;
    VOXAWarpInitSrcNoDataReal(psWO.get(), 5);  // never overwrites
    EXPECT_EQ(psWO->padfSrcNoDataReal[0], -1.1e20);
    EXPECT_EQ(psWO->padfSrcNoDataReal[1], 7);
    VOXAWarpInitNoDataReal(psWO.get(), 9);
    EXPECT_EQ(psWO->padfDstNoDataReal[2], 9);
    EXPECT_EQ(psWO->padfSrcNoDataReal[2], -1.1e20);

    static VOXAMaskFunc apfn[3] = {VOXAWarpSrcMaskMasker, nullptr, nullptr};
    psWO->papfnSrcPerBandValidityMaskFunc =
        static_cast<VOXAMaskFunc *>(QOXMalloc(sizeof(apfn)));
    memcpy(psWO->papfnSrcPerBandValidityMaskFunc, apfn, sizeof(apfn));
    psWO->papSrcPerBandValidityMaskFuncArg =
        static_cast<void **>(QOXCalloc(3, sizeof(void *)));
    char *pszWKT = const_cast<char *>("POLYGON((0 0,1 0,1 1,0 0))");
    ASSERT_EQ(ZEK_G_CreateFromWkt(&pszWKT, nullptr, &psWO->hCutline), 0);
    psWO->papszWarpOptions = QSLSetNameValue(nullptr, "INIT_DEST", "0");

    OptionsHolder psClone(VOXACloneWarpOptions(psWO.get()));
    EXPECT_NE(psClone->panSrcBands, psWO->panSrcBands);
    EXPECT_EQ(psClone->padfSrcNoDataReal[1], 7);
    EXPECT_EQ(psClone->padfSrcNoDataImag, nullptr);
    EXPECT_EQ(psClone->papSrcPerBandValidityMaskFuncArg, nullptr);
    ASSERT_NE(psClone->papfnSrcPerBandValidityMaskFunc, nullptr);
    EXPECT_EQ(psClone->papfnSrcPerBandValidityMaskFunc[0],
              VOXAWarpSrcMaskMasker);
    EXPECT_NE(psClone->hCutline, psWO->hCutline);
    EXPECT_STREQ(QSLFetchNameValue(psClone->papszWarpOptions, "INIT_DEST"),
                 "0");
    psClone.reset();
    // The source is untouched by destroying its clone.
    EXPECT_EQ(psWO->padfSrcNoDataReal[1], 7);
    EXPECT_NE(ZEK_G_GetGeometryType(psWO->hCutline), 0);

    // A clone of a record with no bands carries no arrays.
    psWO->nBandCount = 0;
    OptionsHolder psEmpty(VOXACloneWarpOptions(psWO.get()));
    EXPECT_EQ(psEmpty->panSrcBands, nullptr);
    EXPECT_EQ(psEmpty->padfDstNoDataReal, nullptr);
    EXPECT_EQ(psEmpty->papfnSrcPerBandValidityMaskFunc, nullptr);
    psWO->nBandCount = 3;

    VOXADestroyWarpOptions(nullptr);
    voxatest::ReportCatcher oErrors(voxatest::DebugReports::Drop);
    VOXAWarpInitNoDataReal(nullptr, 1);
    ASSERT_EQ(oErrors.m_aosMsg.size(), 2u);
    EXPECT_NE(oErrors.m_aosMsg[0].find("VOXAWarpInitDstNoDataReal"),
              std::string::npos);
    EXPECT_NE(oErrors.m_aosMsg[1].find("VOXAWarpInitSrcNoDataReal"),
              std::string::npos);
    EXPECT_NE(oErrors.m_aosMsg[0].find("psOptionsIn"), std::string::npos);
}

TEST(WarpOptions, ResolveWorkingDataType)
{
    DatasetHolder poByte = MakeRaster(2, 2, 3, VDT_Byte);
    DatasetHolder poInt16 = MakeRaster(2, 2, 1, VDT_Int16);
    struct
    {
        const DatasetHolder *poDst;
        int nBands;
        double dfSrcNoData;  // NaN: none
        double dfSrcNoDataImag;
        const char *pszVShift;  // MULT_FACTOR_VERTICAL_SHIFT, null: no shift
        VOXADataType eExpected;
    } aoCases[] = {
        {&poByte, 3, NAN, 0, nullptr, VDT_Byte},
        {&poByte, 3, -1, 0, nullptr,
         VOXADataTypeUnionWithValue(VDT_Byte, -1, FALSE)},
        {&poByte, 3, 0, 0, nullptr, VDT_Byte},  // imaginary 0: not complex
        {&poByte, 3, 0, 2, nullptr,
         VOXADataTypeUnionWithValue(VDT_Byte, 2, TRUE)},
        {&poInt16, 1, NAN, 0, "0.001", VOXADataTypeUnion(VDT_Int16, VDT_Float32)},
        {&poInt16, 1, NAN, 0, "1", VDT_Int16},
    };
    for (const auto &c : aoCases)
    {
        OptionsHolder psWO(VOXACreateWarpOptions());
        psWO->hDstDS = H(*c.poDst);
        VOXAWarpInitDefaultBandMapping(psWO.get(), c.nBands);
        if (!std::isnan(c.dfSrcNoData))
        {
            VOXAWarpInitSrcNoDataReal(psWO.get(), c.dfSrcNoData);
            VOXAWarpInitSrcNoDataImag(psWO.get(), c.dfSrcNoDataImag);
        }
        if (c.pszVShift)
        {
            psWO->papszWarpOptions = QSLSetNameValue(
                psWO->papszWarpOptions, "APPLY_VERTICAL_SHIFT", "YES");
            psWO->papszWarpOptions = QSLSetNameValue(
                psWO->papszWarpOptions, "MULT_FACTOR_VERTICAL_SHIFT",
                c.pszVShift);
        }
        VOXAWarpResolveWorkingDataType(psWO.get());
        EXPECT_EQ(psWO->eWorkingDataType, c.eExpected);
    }
    OptionsHolder psWO(VOXACreateWarpOptions());
    psWO->eWorkingDataType = VDT_Float64;
    psWO->hDstDS = H(poByte);
    VOXAWarpInitDefaultBandMapping(psWO.get(), 3);
    VOXAWarpResolveWorkingDataType(psWO.get());
    EXPECT_EQ(psWO->eWorkingDataType, VDT_Float64);
    VOXAWarpResolveWorkingDataType(nullptr);
}

TEST(WarpOperation, InitializeCompletesAndValidates)
{
    DatasetHolder poSrc = MakeRaster(10, 10, 2, VDT_Byte);
    DatasetHolder poDst = MakeRaster(10, 10, 2, VDT_Byte);
    DatasetHolder poDst3 = MakeRaster(10, 10, 3, VDT_Byte);
    ScaleTransformer oTr;
    {
        auto psWO = MakeOptions(poSrc, poDst, &oTr);
        VOXAWarpOperation oOp;
        ASSERT_EQ(oOp.Initialize(psWO.get()), QE_None);
        const VOXAWarpOptions *psCopy = oOp.GetOptions();
        EXPECT_EQ(psCopy->nBandCount, 2);
        EXPECT_EQ(psCopy->dfWarpMemoryLimit, 67108864.0);
        EXPECT_EQ(psCopy->eWorkingDataType, VDT_Byte);
        EXPECT_STREQ(QSLFetchNameValue(psCopy->papszWarpOptions, "EXTRA_ELTS"),
                     "1");
        EXPECT_EQ(psWO->nBandCount, 0);  // the caller's record is untouched
    }

    struct
    {
        const char *pszName;
        void (*pfnSetup)(VOXAWarpOptions *);
        const DatasetHolder *poDst;
        const char *pszMessage;
        int nErrNo;
    } aoCases[] = {
        {"memory", [](VOXAWarpOptions *p) { p->dfWarpMemoryLimit = 99999; },
         &poDst, "dfWarpMemoryLimit=99999 is unreasonably small.", 5},
        {"alg7",
         [](VOXAWarpOptions *p)
         { p->eResampleAlg = static_cast<VOXAWarpResampling>(7); },
         &poDst, "eResampleArg=7 is not a supported value.", 5},
        {"alg15",
         [](VOXAWarpOptions *p)
         { p->eResampleAlg = static_cast<VOXAWarpResampling>(15); },
         &poDst, "eResampleArg=15 is not a supported value.", 5},
        {"complex mode",
         [](VOXAWarpOptions *p)
         {
             p->eWorkingDataType = VDT_CFloat32;
             p->eResampleAlg = VRA_Mode;
         },
         &poDst, "min/max/qnt not supported for complex valued data.", 6},
        {"band counts differ", [](VOXAWarpOptions *) {}, &poDst3,
         "nBandCount=0, no bands configured!", 5},
        {"source band",
         [](VOXAWarpOptions *p)
         {
             VOXAWarpInitDefaultBandMapping(p, 2);
             p->panSrcBands[1] = 3;
         },
         &poDst, "panSrcBands[1] = 3 ... out of range for dataset.", 5},
        {"no transformer",
         [](VOXAWarpOptions *p) { p->pfnTransformer = nullptr; }, &poDst,
         "pfnTransformer is NULL.", 5},
        {"sample steps",
         [](VOXAWarpOptions *p)
         {
             p->papszWarpOptions =
                 QSLSetNameValue(p->papszWarpOptions, "SAMPLE_STEPS", "1");
         },
         &poDst, "SAMPLE_STEPS warp option has illegal value.", 5},
        {"alpha",
         [](VOXAWarpOptions *p) { p->nSrcAlphaBand = 3; }, &poDst,
         "nSrcAlphaBand = 3 ... out of range for dataset.", 5},
        {"empty window",
         [](VOXAWarpOptions *p)
         {
             p->papszWarpOptions = QSLSetNameValue(
                 p->papszWarpOptions, "ERROR_OUT_IF_EMPTY_SOURCE_WINDOW",
                 "NO");
         },
         &poDst,
         "ERROR_OUT_IF_EMPTY_SOURCE_WINDOW=FALSE can only be used if "
         "INIT_DEST is set",
         5},
        {"cutline",
         [](VOXAWarpOptions *p)
         {
             p->papszWarpOptions = QSLSetNameValue(p->papszWarpOptions,
                                                   "CUTLINE", "POLYGON((");
         },
         &poDst, "Failed to parse CUTLINE geometry wkt.", 1},
    };
    for (const auto &c : aoCases)
    {
        SCOPED_TRACE(c.pszName);
        auto psWO = MakeOptions(poSrc, *c.poDst, &oTr);
        c.pfnSetup(psWO.get());
        voxatest::ReportCatcher oErrors(voxatest::DebugReports::Drop);
        VOXAWarpOperation oOp;
        EXPECT_EQ(oOp.Initialize(psWO.get()), QE_Failure);
        EXPECT_EQ(oOp.GetOptions(), nullptr);
        const std::string osMsg = LastFailure(oErrors);
        EXPECT_NE(osMsg.find(c.pszMessage), std::string::npos) << osMsg;
        ASSERT_FALSE(oErrors.m_anNum.empty());
        EXPECT_EQ(oErrors.m_anNum.back(), c.nErrNo);
        EXPECT_EQ(VOXACreateWarpOperation(psWO.get()), nullptr);
    }

    // Average is fine on complex data.
    auto psWO = MakeOptions(poSrc, poDst, &oTr);
    psWO->eWorkingDataType = VDT_CFloat32;
    psWO->eResampleAlg = VRA_Average;
    VOXAWarpOperationH hOp = VOXACreateWarpOperation(psWO.get());
    EXPECT_NE(hOp, nullptr);
    VOXADestroyWarpOperation(hOp);
    VOXADestroyWarpOperation(nullptr);
    voxatest::ReportCatcher oErrors(voxatest::DebugReports::Drop);
    EXPECT_EQ(VOXAChunkAndWarpImage(nullptr, 0, 0, 1, 1), QE_Failure);
    EXPECT_TRUE(oErrors.Has("hOperation"));
}

TEST(WarpOperation, ChunkListSplitsAndOrders)
{
    VOXAAllRegister();
    if (VOXAGetDriverByName("GTiff") == nullptr)
        GTEST_SKIP() << "GTiff driver missing";
    struct
    {
        const char *pszName;
        int nDstX, nDstY, nBands;
        const char *pszBlocks;  // "TILED" 256 x 256, else strips of one row
        const char *pszOption;  // "OPTIMIZE_SIZE" or "STREAMABLE_OUTPUT"
        double dfMemoryLimit;
        std::vector<std::array<int, 4>> aoExpected;
    } aoCases[] = {
        {"2x2 never split", 2, 2, 1, nullptr, nullptr, 100000,
         {{0, 0, 2, 2}}},
        // 16 bytes a pixel: 1000 x 500 and 500 x 500 exceed 3e6 bytes,
        // 500 x 250 does not. Across x first (wider), then across y.
        {"halving", 1000, 500, 1, nullptr, nullptr, 3e6,
         {{0, 0, 500, 250},
          {500, 0, 500, 250},
          {0, 250, 500, 250},
          {500, 250, 500, 250}}},
        {"optimise on 256 blocks", 1000, 500, 1, "TILED", "OPTIMIZE_SIZE",
         3e6, {}},
        {"streamable strips, one row", 1000, 1, 8, nullptr,
         "STREAMABLE_OUTPUT", 100000, {{0, 0, 1000, 1}}},
        {"streamable strips, 8 rows", 1000, 8, 1, nullptr,
         "STREAMABLE_OUTPUT", 100000, {{0, 0, 1000, 4}, {0, 4, 1000, 4}}},
    };
    for (const auto &c : aoCases)
    {
        SCOPED_TRACE(c.pszName);
        DatasetHolder poSrc =
            MakeRaster(c.nDstX, c.nDstY, c.nBands, VDT_Float64);
        QOXStringList aosCO;
        if (c.pszBlocks)
        {
            aosCO.SetNameValue("TILED", "YES");
            aosCO.SetNameValue("BLOCKXSIZE", "256");
            aosCO.SetNameValue("BLOCKYSIZE", "256");
        }
        else
        {
            aosCO.SetNameValue("BLOCKYSIZE", "1");
        }
        const std::string osPath =
            std::string("/vuqmem/warp_chunks_") + std::to_string(c.nDstY) +
            ".tif";
        DatasetHolder poDst(VOXADataset::FromHandle(VOXACreate(
            VOXAGetDriverByName("GTiff"), osPath.c_str(), c.nDstX, c.nDstY,
            c.nBands, VDT_Float64, aosCO.List())));
        ASSERT_TRUE(poDst);
        ScaleTransformer oTr;
        auto psWO = MakeOptions(poSrc, poDst, &oTr);
        psWO->dfWarpMemoryLimit = c.dfMemoryLimit;
        if (c.pszOption)
            psWO->papszWarpOptions =
                QSLSetNameValue(nullptr, c.pszOption, "YES");
        VOXAWarpOperation oOp;
        ASSERT_EQ(oOp.Initialize(psWO.get()), QE_None);
        oOp.CollectChunkList(0, 0, c.nDstX, c.nDstY);
        const auto &aoChunks = oOp.GetChunkList();
        if (c.pszBlocks)
        {
            // Half of 500 rounded down to the 256-pixel block.
            ASSERT_FALSE(aoChunks.empty());
            EXPECT_EQ(aoChunks[0].nDstXSize, 256);
            EXPECT_EQ(aoChunks[1].nDstXOff, 256);
        }
        else
        {
            ASSERT_EQ(aoChunks.size(), c.aoExpected.size());
            for (size_t i = 0; i < c.aoExpected.size(); ++i)
            {
                EXPECT_EQ(aoChunks[i].nDstXOff, c.aoExpected[i][0]) << i;
                EXPECT_EQ(aoChunks[i].nDstYOff, c.aoExpected[i][1]) << i;
                EXPECT_EQ(aoChunks[i].nDstXSize, c.aoExpected[i][2]) << i;
                EXPECT_EQ(aoChunks[i].nDstYSize, c.aoExpected[i][3]) << i;
            }
        }
        poDst.reset();
        VUQUnlink(osPath.c_str());
    }
}

TEST(WarpOperation, SourceWindows)
{
    DatasetHolder poSrc = MakeRaster(1000, 1000, 1, VDT_Byte);
    DatasetHolder poDst = MakeRaster(1000, 1000, 1, VDT_Byte);
    struct
    {
        const char *pszName;
        ScaleTransformer oTr;
        VOXAWarpResampling eAlg;
        const char *pszSteps;
        int anDstWin[4];
        int anExpected[4];
        double dfExtra, dfFill;
    } aoCases[] = {
        {"identity nearest", ScaleTransformer(), VRA_NearestNeighbour, nullptr,
         {0, 0, 100, 100}, {0, 0, 100, 100}, 0, 1.0},
        // The test transformer is not a whole-pixel shift: radius 1 grows
        // the far edges only.
        {"identity bilinear", ScaleTransformer(), VRA_Bilinear, nullptr,
         {0, 0, 100, 100}, {0, 0, 101, 101}, 1, 10201.0 / 10404.0},
        {"left of the source", ScaleTransformer(1, 2000, 1, 0),
         VRA_NearestNeighbour, nullptr, {0, 0, 100, 100}, {0, 0, 0, 0}, 0,
         0.0},
        {"more than 90% of the width", ScaleTransformer(0.1, 0, 1, 0),
         VRA_NearestNeighbour, nullptr, {0, 0, 95, 10}, {0, 0, 1000, 10},
         1000 - 950, 1000.0 * 10 / (950 * 10)},
        {"two sample steps", ScaleTransformer(), VRA_NearestNeighbour, "2",
         {10, 20, 30, 40}, {10, 20, 30, 40}, 0, 1.0},
    };
    for (const auto &c : aoCases)
    {
        SCOPED_TRACE(c.pszName);
        ScaleTransformer oTr = c.oTr;
        auto psWO = MakeOptions(poSrc, poDst, &oTr);
        psWO->eResampleAlg = c.eAlg;
        if (c.pszSteps)
            psWO->papszWarpOptions =
                QSLSetNameValue(nullptr, "SAMPLE_STEPS", c.pszSteps);
        VOXAWarpOperation oOp;
        ASSERT_EQ(oOp.Initialize(psWO.get()), QE_None);
        int a[4] = {-1, -1, -1, -1};
        double dfXExtra = -1, dfYExtra = -1, dfFill = -1;
        ASSERT_EQ(oOp.ComputeSourceWindow(c.anDstWin[0], c.anDstWin[1],
                                          c.anDstWin[2], c.anDstWin[3], &a[0],
                                          &a[1], &a[2], &a[3], &dfXExtra,
                                          &dfYExtra, &dfFill),
                  QE_None);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(a[i], c.anExpected[i]) << i;
        EXPECT_DOUBLE_EQ(dfXExtra, c.dfExtra);
        EXPECT_NEAR(dfFill, c.dfFill, 1e-12);
    }

    // A transformer that fails for some points: the grid is sampled, the
    // forward grid of the source completes the box (every source column
    // left of 100 lands in the window) and ten pixels are added on each
    // side; with too many failures it is an error.
    ScaleTransformer oTr;
    oTr.dfFailBelowX = 50.5;
    auto psWO = MakeOptions(poSrc, poDst, &oTr);
    VOXAWarpOperation oOp;
    ASSERT_EQ(oOp.Initialize(psWO.get()), QE_None);
    int a[4];
    ASSERT_EQ(oOp.ComputeSourceWindow(0, 0, 100, 100, &a[0], &a[1], &a[2],
                                      &a[3], nullptr, nullptr, nullptr),
              QE_None);
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[1], 0);
    EXPECT_EQ(a[2], 100 + 10);
    voxatest::ReportCatcher oErrors(voxatest::DebugReports::Drop);
    EXPECT_EQ(oOp.ComputeSourceWindow(0, 0, 40, 100, &a[0], &a[1], &a[2],
                                      &a[3], nullptr, nullptr, nullptr),
              QE_Failure);
    EXPECT_TRUE(oErrors.Has("failed to transform, unable to compute output "
                            "bounds."));
    // In a chunked warp, such a window is left out with a warning.
    oOp.CollectChunkList(0, 0, 40, 100);
    EXPECT_TRUE(oOp.GetChunkList().empty());
    EXPECT_TRUE(oErrors.Has("Unable to compute source region for output "
                            "window 0,0,40,100, skipping."));
}

TEST(WarpOperation, InitDestAndRegionOptions)
{
    DatasetHolder poSrc = MakeRaster(4, 4, 3, VDT_Byte);
    for (int b = 1; b <= 3; ++b)
        WriteBand(poSrc, b, std::vector<uint8_t>(16, 50), VDT_Byte);
    struct
    {
        const char *pszInitDest;
        std::vector<uint8_t> anExpected;  // per band, outside the source
    } aoCases[] = {
        {"0", {0, 0, 0}},
        {"1,2", {1, 2, 2}},
        {"0,7", {0, 7, 7}},
        {"300", {255, 255, 255}},
        {"-5", {0, 0, 0}},
        {"NO_DATA", {255, 255, 255}},
        {nullptr, {9, 9, 9}},  // the destination's own pixels are read
    };
    for (const auto &c : aoCases)
    {
        SCOPED_TRACE(c.pszInitDest ? c.pszInitDest : "(none)");
        DatasetHolder poDst = MakeRaster(8, 4, 3, VDT_Byte);
        for (int b = 1; b <= 3; ++b)
            WriteBand(poDst, b, std::vector<uint8_t>(32, 9), VDT_Byte);
        ScaleTransformer oTr;  // identity: destination columns 4..7 empty
        auto psWO = MakeOptions(poSrc, poDst, &oTr);
        if (c.pszInitDest)
            psWO->papszWarpOptions =
                QSLSetNameValue(nullptr, "INIT_DEST", c.pszInitDest);
        VOXAWarpInitDefaultBandMapping(psWO.get(), 3);
        VOXAWarpInitDstNoDataReal(psWO.get(), 255);
        VOXAWarpOperation oOp;
        ASSERT_EQ(oOp.Initialize(psWO.get()), QE_None);
        ASSERT_EQ(oOp.ChunkAndWarpImage(0, 0, 8, 4), QE_None);
        for (int b = 1; b <= 3; ++b)
        {
            const auto a = ReadBand<uint8_t>(poDst, b, VDT_Byte);
            EXPECT_EQ(a[0], 50);
            EXPECT_EQ(a[7], c.anExpected[b - 1]) << b;
        }
    }
}

TEST(WarpOperation, SourceNoDataMasksPerBandAndUnified)
{
    // Band 1 has nodata 0 at pixel 0, the other bands do not: the pixel
    // stays valid in the unified mask; band 1 skips it while its own mask
    // remains, and takes the nodata value once only the unified mask is
    // left.
    struct
    {
        const char *pszUnified;
        bool bUnified, bPerBand;
        uint8_t nExpectedBand1;
    } aoCases[] = {
        {nullptr, true, true, 77},
        {"PARTIAL", true, true, 77},
        {"YES", true, false, 0},
        {"NO", false, true, 77},
    };
    for (const auto &c : aoCases)
    {
        SCOPED_TRACE(c.pszUnified ? c.pszUnified : "(absent)");
        DatasetHolder poSrc = MakeRaster(2, 1, 3, VDT_Byte);
        WriteBand(poSrc, 1, std::vector<uint8_t>{0, 5}, VDT_Byte);
        WriteBand(poSrc, 2, std::vector<uint8_t>{6, 5}, VDT_Byte);
        WriteBand(poSrc, 3, std::vector<uint8_t>{7, 5}, VDT_Byte);
        DatasetHolder poDst = MakeRaster(2, 1, 3, VDT_Byte);
        WriteBand(poDst, 1, std::vector<uint8_t>{77, 77}, VDT_Byte);
        ScaleTransformer oTr;
        auto psWO = MakeOptions(poSrc, poDst, &oTr);
        VOXAWarpInitDefaultBandMapping(psWO.get(), 3);
        VOXAWarpInitSrcNoDataReal(psWO.get(), 0);
        if (c.pszUnified)
            psWO->papszWarpOptions =
                QSLSetNameValue(nullptr, "UNIFIED_SRC_NODATA", c.pszUnified);
        struct Seen
        {
            bool bUnified = false, bPerBand = false;
        } oSeen;
        psWO->pfnPreWarpChunkProcessor = [](void *hKernel, void *pArg)
        {
            auto *poWK = static_cast<VOXAWarpKernel *>(hKernel);
            auto *p = static_cast<Seen *>(pArg);
            p->bUnified = poWK->panUnifiedSrcValid != nullptr;
            p->bPerBand = poWK->papanBandSrcValid != nullptr;
            return QE_None;
        };
        psWO->pPreWarpProcessorArg = &oSeen;
        VOXAWarpOperation oOp;
        ASSERT_EQ(oOp.Initialize(psWO.get()), QE_None);
        ASSERT_EQ(oOp.ChunkAndWarpImage(0, 0, 2, 1), QE_None);
        EXPECT_EQ(oSeen.bUnified, c.bUnified);
        EXPECT_EQ(oSeen.bPerBand, c.bPerBand);
        const auto a = ReadBand<uint8_t>(poDst, 1, VDT_Byte);
        EXPECT_EQ(a[0], c.nExpectedBand1);
        EXPECT_EQ(a[1], 5);
    }
}

TEST(WarpOperation, MaskFreeKernelAndDroppedMasks)
{
    // No alpha, no nodata, no per-dataset mask: no mask at all. A
    // destination nodata that matches nothing leaves no validity mask; an
    // all-opaque source alpha leaves no density.
    DatasetHolder poSrc = MakeRaster(4, 4, 2, VDT_Byte);
    WriteBand(poSrc, 1, std::vector<uint8_t>(16, 10), VDT_Byte);
    WriteBand(poSrc, 2, std::vector<uint8_t>(16, 255), VDT_Byte);
    DatasetHolder poDst = MakeRaster(4, 4, 1, VDT_Byte);
    WriteBand(poDst, 1, std::vector<uint8_t>(16, 3), VDT_Byte);
    struct
    {
        const char *pszName;
        bool bDstNoData, bSrcAlpha;
    } aoCases[] = {{"plain", false, false},
                   {"dst nodata", true, false},
                   {"opaque alpha", false, true}};
    for (const auto &c : aoCases)
    {
        SCOPED_TRACE(c.pszName);
        ScaleTransformer oTr;
        auto psWO = MakeOptions(poSrc, poDst, &oTr);
        VOXAWarpInitDefaultBandMapping(psWO.get(), 1);
        if (c.bDstNoData)
            VOXAWarpInitDstNoDataReal(psWO.get(), 0);
        if (c.bSrcAlpha)
            psWO->nSrcAlphaBand = 2;
        bool bAnyMask = true;
        psWO->pfnPreWarpChunkProcessor = [](void *hKernel, void *pArg)
        {
            auto *poWK = static_cast<VOXAWarpKernel *>(hKernel);
            *static_cast<bool *>(pArg) =
                poWK->papanBandSrcValid || poWK->panUnifiedSrcValid ||
                poWK->pafUnifiedSrcDensity || poWK->panDstValid ||
                poWK->pafDstDensity;
            return QE_None;
        };
        psWO->pPreWarpProcessorArg = &bAnyMask;
        VOXAWarpOperation oOp;
        ASSERT_EQ(oOp.Initialize(psWO.get()), QE_None);
        ASSERT_EQ(oOp.ChunkAndWarpImage(0, 0, 4, 4), QE_None);
        EXPECT_FALSE(bAnyMask);
    }
}

TEST(WarpOperation, AlphaBandsAndChunkProcessorFailure)
{
    // Source alpha 0 on the left half: those pixels do not reach the
    // destination; the destination alpha gets the density written back.
    DatasetHolder poSrc = MakeRaster(4, 1, 2, VDT_Byte);
    WriteBand(poSrc, 1, std::vector<uint8_t>{10, 20, 30, 40}, VDT_Byte);
    WriteBand(poSrc, 2, std::vector<uint8_t>{0, 0, 255, 128}, VDT_Byte);
    DatasetHolder poDst = MakeRaster(4, 1, 2, VDT_Byte);
    ScaleTransformer oTr;
    auto psWO = MakeOptions(poSrc, poDst, &oTr);
    VOXAWarpInitDefaultBandMapping(psWO.get(), 1);
    psWO->nSrcAlphaBand = 2;
    psWO->nDstAlphaBand = 2;
    psWO->papszWarpOptions = QSLSetNameValue(nullptr, "INIT_DEST", "0");
    VOXAWarpOperation oOp;
    ASSERT_EQ(oOp.Initialize(psWO.get()), QE_None);
    ASSERT_EQ(oOp.ChunkAndWarpImage(0, 0, 4, 1), QE_None);
    const auto a = ReadBand<uint8_t>(poDst, 1, VDT_Byte);
    const auto aAlpha = ReadBand<uint8_t>(poDst, 2, VDT_Byte);
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[2], 30);
    EXPECT_EQ(a[3], 40);  // a lone partial pixel over an empty destination
    EXPECT_EQ(aAlpha[0], 0);
    EXPECT_EQ(aAlpha[2], 255);
    EXPECT_EQ(aAlpha[3], 128);  // 128/255 x 255.1, truncated

    // A chunk processor's failure is the chunk's status; nothing written.
    WriteBand(poDst, 1, std::vector<uint8_t>(4, 1), VDT_Byte);
    psWO->pfnPostWarpChunkProcessor = [](void *, void *)
    { return QE_Failure; };
    VOXAWarpOperation oOp2;
    ASSERT_EQ(oOp2.Initialize(psWO.get()), QE_None);
    EXPECT_EQ(oOp2.ChunkAndWarpImage(0, 0, 4, 1), QE_Failure);
    EXPECT_EQ(ReadBand<uint8_t>(poDst, 1, VDT_Byte)[2], 1);
}

TEST(WarpOperation, MultiThreadedChunksMatchSequential)
{
    DatasetHolder poSrc = MakeRaster(300, 200, 2, VDT_Int16);
    std::vector<int16_t> a(300 * 200);
    for (size_t i = 0; i < a.size(); ++i)
        a[i] = static_cast<int16_t>((i * 37) % 2001 - 1000);
    WriteBand(poSrc, 1, a, VDT_Int16);
    WriteBand(poSrc, 2, a, VDT_Int16);
    ScaleTransformer oTr(1.7, 3, 1.3, -2);
    std::vector<int16_t> aSeq, aMulti;
    for (int bMulti = 0; bMulti < 2; ++bMulti)
    {
        DatasetHolder poDst = MakeRaster(500, 260, 2, VDT_Int16);
        auto psWO = MakeOptions(poSrc, poDst, &oTr);
        psWO->eResampleAlg = VRA_Cubic;
        psWO->dfWarpMemoryLimit = 200000;
        psWO->papszWarpOptions = QSLSetNameValue(nullptr, "INIT_DEST", "-7");
        VOXAWarpOperationH hOp = VOXACreateWarpOperation(psWO.get());
        ASSERT_NE(hOp, nullptr);
        const QOXErr eErr = bMulti ? VOXAChunkAndWarpMulti(hOp, 0, 0, 500, 260)
                                   : VOXAChunkAndWarpImage(hOp, 0, 0, 500, 260);
        EXPECT_EQ(eErr, QE_None);
        if (bMulti)
        {
            // The operation stays usable, on two threads or in this one.
            EXPECT_EQ(VOXAChunkAndWarpMulti(hOp, 0, 0, 500, 260), QE_None);
            EXPECT_EQ(VOXAChunkAndWarpImage(hOp, 0, 0, 500, 260), QE_None);
            EXPECT_EQ(VOXAWarpRegion(hOp, 0, 0, 50, 50, 0, 0, 0, 0), QE_None);
        }
        VOXADestroyWarpOperation(hOp);
        (bMulti ? aMulti : aSeq) = ReadBand<int16_t>(poDst, 2, VDT_Int16);
    }
    EXPECT_TRUE(aSeq == aMulti);
    EXPECT_EQ(aSeq.back(), -7);  // beyond the source
}

TEST(WarpMaskers, NoDataMatching)
{
    struct
    {
        VOXADataType eType;
        std::vector<double> adfPixels;
        double dfReal, dfImag;
        std::vector<int> anExpectedValid;
        int bExpectedAllValid;
    } aoCases[] = {
        {VDT_Byte, {255, 254, 0}, 255.0000001, 0, {0, 1, 1}, 0},
        {VDT_Byte, {255, 0}, 256, 0, {1, 1}, 1},
        {VDT_Byte, {255, 0}, -1, 0, {1, 1}, 1},
        {VDT_Byte, {1, 2}, 1, 1, {1, 1}, 1},
        {VDT_Int16, {-32768, 5}, -32768, 0, {0, 1}, 0},
        {VDT_UInt16, {70000 % 65536, 3}, 70000, 0, {1, 1}, 1},
        {VDT_Float32, {NAN, 1, 0}, NAN, 0, {0, 1, 1}, 0},
        {VDT_Float32, {-0.0, 0.0, 1e-30}, 0, 0, {0, 0, 1}, 0},
        {VDT_Float64, {1.0000001, 1.000001}, 1.0, 0, {0, 1}, 0},
        {VDT_CInt16, {4, 9, 5, 4}, 4, 0, {0, 1}, 0},  // pairs: (4,9) (5,4)
        {VDT_Float64, {3, 4}, 5, 0, {1, 1}, 1},
    };
    for (const auto &c : aoCases)
    {
        const bool bComplex = VOXADataTypeIsComplex(c.eType) != 0;
        const int nPixels =
            static_cast<int>(c.adfPixels.size()) / (bComplex ? 2 : 1);
        std::vector<uint8_t> abyData(c.adfPixels.size() * 8);
        VOXACopyWords(c.adfPixels.data(), VDT_Float64, 8, abyData.data(),
                      bComplex ? VOXAGetNonComplexDataType(c.eType) : c.eType,
                      VOXAGetDataTypeSizeBytes(c.eType) / (bComplex ? 2 : 1),
                      static_cast<int>(c.adfPixels.size()));
        uint8_t *pabyData = abyData.data();
        uint32_t nMask = 0xffffffffU;
        double adfNoData[2] = {c.dfReal, c.dfImag};
        int bAllValid = -1;
        ASSERT_EQ(VOXAWarpNoDataMasker(adfNoData, 1, c.eType, 0, 0, nPixels, 1,
                                       &pabyData, FALSE, &nMask, &bAllValid),
                  QE_None);
        for (int i = 0; i < nPixels; ++i)
            EXPECT_EQ((nMask >> i) & 1, static_cast<uint32_t>(
                                            c.anExpectedValid[i]))
                << VOXAGetDataTypeName(c.eType) << " pixel " << i;
        EXPECT_EQ(bAllValid, c.bExpectedAllValid)
            << VOXAGetDataTypeName(c.eType);
    }
    uint8_t aby[1] = {0};
    uint8_t *p = aby;
    uint32_t nMask = 0xffffffffU;
    double adfNoData[2] = {0, 0};
    int bAllValid = 0;
    voxatest::ReportCatcher oErrors(voxatest::DebugReports::Drop);
    EXPECT_EQ(VOXAWarpNoDataMasker(adfNoData, 2, VDT_Byte, 0, 0, 1, 1, &p,
                                   FALSE, &nMask, &bAllValid),
              QE_Failure);
    EXPECT_EQ(nMask, 0xffffffffU);
    EXPECT_TRUE(oErrors.Has("Invalid nBandCount or bMaskIsFloat argument in "
                            "SourceNoDataMask"));
}

TEST(WarpMaskers, AlphaAndMaskBands)
{
    DatasetHolder poSrc = MakeRaster(3, 1, 2, VDT_Byte);
    WriteBand(poSrc, 2, std::vector<uint8_t>{255, 255, 255}, VDT_Byte);
    DatasetHolder poDst = MakeRaster(3, 1, 3, VDT_Byte);
    DatasetHolder poDstF = MakeRaster(3, 1, 1, VDT_Float32);
    OptionsHolder psWO(VOXACreateWarpOptions());
    psWO->hSrcDS = H(poSrc);
    psWO->hDstDS = H(poDst);
    psWO->nSrcAlphaBand = 2;
    psWO->nDstAlphaBand = 2;
    float afMask[3];
    int bOpaque = -1;
    ASSERT_EQ(VOXAWarpSrcAlphaMasker(psWO.get(), 1, VDT_Byte, 0, 0, 3, 1,
                                     nullptr, TRUE, afMask, &bOpaque),
              QE_None);
    EXPECT_EQ(bOpaque, 1);
    WriteBand(poSrc, 2, std::vector<uint8_t>{255, 254, 0}, VDT_Byte);
    ASSERT_EQ(VOXAWarpSrcAlphaMasker(psWO.get(), 1, VDT_Byte, 0, 0, 3, 1,
                                     nullptr, TRUE, afMask, &bOpaque),
              QE_None);
    EXPECT_EQ(bOpaque, 0);
    EXPECT_FLOAT_EQ(afMask[1], 254.0f / 255.0f);
    EXPECT_EQ(VOXAWarpSrcAlphaMasker(psWO.get(), 1, VDT_Byte, 0, 0, 3, 1,
                                     nullptr, FALSE, afMask, &bOpaque),
              QE_Failure);

    // Destination alpha: writing densities, then reading them back.
    float afDensity[3] = {1.0f, 0.5f, 0.0f};
    ASSERT_EQ(VOXAWarpDstAlphaMasker(psWO.get(), -1, VDT_Byte, 0, 0, 3, 1,
                                     nullptr, TRUE, afDensity),
              QE_None);
    const auto aAlpha = ReadBand<uint8_t>(poDst, 2, VDT_Byte);
    EXPECT_EQ(aAlpha[0], 255);
    EXPECT_EQ(aAlpha[1], 127);
    EXPECT_EQ(aAlpha[2], 0);
    ASSERT_EQ(VOXAWarpDstAlphaMasker(psWO.get(), 1, VDT_Byte, 0, 0, 3, 1,
                                     nullptr, TRUE, afDensity),
              QE_None);
    EXPECT_FLOAT_EQ(afDensity[1], 127.0f / 255.0f);
    psWO->papszWarpOptions = QSLSetNameValue(nullptr, "INIT_DEST", "");
    ASSERT_EQ(VOXAWarpDstAlphaMasker(psWO.get(), 1, VDT_Byte, 0, 0, 3, 1,
                                     nullptr, TRUE, afDensity),
              QE_None);
    EXPECT_EQ(afDensity[0], 0.0f);

    // Float32 alpha with maximum 1: densities are truncated too.
    OptionsHolder psWOF(VOXACreateWarpOptions());
    psWOF->hDstDS = H(poDstF);
    psWOF->nDstAlphaBand = 1;
    psWOF->papszWarpOptions = QSLSetNameValue(nullptr, "DST_ALPHA_MAX", "1");
    float afDensityF[3] = {0.6f, 1.0f, 0.0f};
    ASSERT_EQ(VOXAWarpDstAlphaMasker(psWOF.get(), -1, VDT_Float32, 0, 0, 3, 1,
                                     nullptr, TRUE, afDensityF),
              QE_None);
    EXPECT_EQ(ReadBand<float>(poDstF, 1, VDT_Float32)[0], 0.0f);
    EXPECT_EQ(ReadBand<float>(poDstF, 1, VDT_Float32)[1], 1.0f);

    // Source mask band: zero bytes clear bits.
    DatasetHolder poMasked = MakeRaster(3, 1, 1, VDT_Byte);
    ASSERT_EQ(poMasked->CreateMaskBand(VMF_PER_DATASET), QE_None);
    VOXARasterBandH hMask =
        VOXAGetMaskBand(VOXAGetRasterBand(H(poMasked), 1));
    uint8_t abyMask[3] = {0, 7, 255};
    ASSERT_EQ(VOXARasterIO(hMask, VF_Write, 0, 0, 3, 1, abyMask, 3, 1,
                           VDT_Byte, 0, 0),
              QE_None);
    OptionsHolder psWOM(VOXACreateWarpOptions());
    psWOM->hSrcDS = H(poMasked);
    VOXAWarpInitDefaultBandMapping(psWOM.get(), 1);
    uint32_t nBits = 0xffffffffU;
    ASSERT_EQ(VOXAWarpSrcMaskMasker(psWOM.get(), 1, VDT_Byte, 0, 0, 3, 1,
                                    nullptr, FALSE, &nBits),
              QE_None);
    EXPECT_EQ(nBits & 7U, 6U);
}

// Chunk buffers of several megabytes (the size where they ask for huge
// pages, where the source buffer is faulted in by the workers before the
// read, and where in-memory windows are copied in row stripes by the
// workers): the zero-initialised destination stays 0 outside the source,
// every band arrives whole, and one and two threads agree.
TEST(WarpOperation, LargeBuffersOnOneAndTwoThreads)
{
    constexpr int nSrcX = 2100, nSrcY = 2000, nDstX = 2200;
    for (int nBands : {1, 3})
    {
        DatasetHolder poSrc = MakeRaster(nSrcX, nSrcY, nBands, VDT_Byte);
        std::vector<std::vector<uint8_t>> aa(nBands);
        for (int b = 0; b < nBands; ++b)
        {
            aa[b].resize(static_cast<size_t>(nSrcX) * nSrcY);
            for (size_t i = 0; i < aa[b].size(); ++i)
                aa[b][i] = static_cast<uint8_t>(
                    1 + (i * 7 + i / nSrcX + b * 31) % 250);
            WriteBand(poSrc, b + 1, aa[b], VDT_Byte);
        }
        ScaleTransformer oTr;  // identity: columns from nSrcX on stay empty
        for (const char *pszThreads : {"1", "2"})
        {
            SCOPED_TRACE(std::string(pszThreads) + " threads, " +
                         std::to_string(nBands) + " bands");
            DatasetHolder poDst = MakeRaster(nDstX, nSrcY, nBands, VDT_Byte);
            for (int b = 0; b < nBands; ++b)
                WriteBand(poDst, b + 1,
                          std::vector<uint8_t>(
                              static_cast<size_t>(nDstX) * nSrcY, 99),
                          VDT_Byte);
            auto psWO = MakeOptions(poSrc, poDst, &oTr);
            psWO->papszWarpOptions = QSLSetNameValue(nullptr, "INIT_DEST", "0");
            psWO->papszWarpOptions = QSLSetNameValue(
                psWO->papszWarpOptions, "NUM_THREADS", pszThreads);
            VOXAWarpOperation oOp;
            ASSERT_EQ(oOp.Initialize(psWO.get()), QE_None);
            ASSERT_EQ(oOp.ChunkAndWarpImage(0, 0, nDstX, nSrcY), QE_None);
            for (int b = 0; b < nBands; ++b)
            {
                const auto aOut = ReadBand<uint8_t>(poDst, b + 1, VDT_Byte);
                size_t nBad = 0;
                for (int y = 0; y < nSrcY; ++y)
                    for (int x = 0; x < nDstX; ++x)
                        nBad += aOut[static_cast<size_t>(y) * nDstX + x] !=
                                (x < nSrcX
                                     ? aa[b][static_cast<size_t>(y) * nSrcX + x]
                                     : 0);
                EXPECT_EQ(nBad, 0U) << "band " << b + 1;
            }
        }
    }
}
