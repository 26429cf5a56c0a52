// The warper's cutline masker, on its own and inside a warp.
#include "../warp/warp_test_support.h"

#include "zek_geometry.h"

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

OptionsHolder CutlineOptions(const char *pszWKT, double dfBlend = 0,
                             const char *pszAllTouched = nullptr)
{
    OptionsHolder psWO(VOXACreateWarpOptions());
    char *pszTmp = const_cast<char *>(pszWKT);
    EXPECT_EQ(ZEK_G_CreateFromWkt(&pszTmp, nullptr, &psWO->hCutline),
              ZEKERR_NONE);
    psWO->dfCutlineBlendDist = dfBlend;
    if (pszAllTouched)
        psWO->papszWarpOptions = QSLSetNameValue(
            nullptr, "CUTLINE_ALL_TOUCHED", pszAllTouched);
    return psWO;
}

QOXErr Mask(const OptionsHolder &psWO, int nXOff, int nYOff, int nXSize,
            int nYSize, std::vector<float> &afDensity)
{
    return VOXAWarpCutlineMasker(psWO.get(), 1, VDT_Byte, nXOff, nYOff,
                                 nXSize, nYSize, nullptr, TRUE,
                                 afDensity.data());
}

/* Pixels of a window (in window order) whose centre the polygon holds,
 * through the rasteriser with an offset window. */
std::vector<int> Burnt(const char *pszWKT, int nXOff, int nYOff, int nXSize,
                       int nYSize, bool bAllTouched)
{
    auto poDS = MakeRaster(nXSize, nYSize, 1, VDT_Byte);
    const double adfGT[6] = {static_cast<double>(nXOff), 1, 0,
                             static_cast<double>(nYOff), 0, 1};
    poDS->SetGeoTransform(const_cast<double *>(adfGT));
    ZEKGeometry *poGeom = nullptr;
    EXPECT_EQ(ZEKGeometryFactory::createFromWkt(pszWKT, nullptr, &poGeom),
              ZEKERR_NONE);
    ZEKGeometryH h = ZEKGeometry::ToHandle(poGeom);
    int nBand = 1;
    double dfOne = 1;
    const char *apszOptions[] = {bAllTouched ? "ALL_TOUCHED=YES" : nullptr,
                                 nullptr};
    EXPECT_EQ(VOXARasterizeGeometries(H(poDS), 1, &nBand, 1, &h, nullptr,
                                      nullptr, &dfOne,
                                      const_cast<char **>(apszOptions),
                                      nullptr, nullptr),
              QE_None);
    delete poGeom;
    auto aby = ReadBand<uint8_t>(poDS, 1, VDT_Byte);
    return std::vector<int>(aby.begin(), aby.end());
}

}  // namespace

TEST(CutlineMasker, Refusals)
{
    VOXAAllRegister();
    voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
    // An empty window is settled before anything else.
    EXPECT_EQ(VOXAWarpCutlineMasker(nullptr, 0, VDT_Byte, 0, 0, 0, 5,
                                    nullptr, FALSE, nullptr),
              QE_None);
    std::vector<float> af(4, 1.0f);
    EXPECT_EQ(VOXAWarpCutlineMasker(nullptr, 1, VDT_Byte, 0, 0, 2, 2, nullptr,
                                    TRUE, af.data()),
              QE_Failure);
    auto psNoCutline = OptionsHolder(VOXACreateWarpOptions());
    EXPECT_EQ(Mask(psNoCutline, 0, 0, 2, 2, af), QE_Failure);
    auto psPoly = CutlineOptions("POLYGON((0 0,1 0,1 1,0 0))");
    EXPECT_EQ(VOXAWarpCutlineMasker(psPoly.get(), 1, VDT_Byte, 0, 0, 2, 2,
                                    nullptr, FALSE, af.data()),
              QE_Failure);
    EXPECT_TRUE(oCatcher.m_aosMsg.empty());

    auto psLine = CutlineOptions("LINESTRING(0 0,1 1)");
    EXPECT_EQ(Mask(psLine, 0, 0, 2, 2, af), QE_Failure);
    ASSERT_EQ(oCatcher.m_aosMsg.size(), 1U);
    EXPECT_EQ(oCatcher.m_aosMsg[0],
              "Cutline should be a polygon or a multipolygon");
    EXPECT_EQ(oCatcher.m_anNum[0], QOXE_Unsupported);
}

TEST(CutlineMasker, HardEdge)
{
    VOXAAllRegister();
    const char *pszPoly = "MULTIPOLYGON(((3.2 2.1,9.7 3.3,7.4 8.8,2.6 6.1,"
                          "3.2 2.1)),((11 1,14.5 1,14.5 4,11 1)))";
    struct Case
    {
        int nXOff, nYOff, nXSize, nYSize;
        const char *pszAllTouched;
    };
    const Case aCases[] = {
        {0, 0, 16, 10, nullptr}, {2, 1, 11, 7, nullptr},
        {5, 3, 12, 4, "NO"},     {0, 0, 16, 10, "YES"},
        {2, 1, 11, 7, "YES"},
    };
    for (const auto &c : aCases)
    {
        auto psWO = CutlineOptions(pszPoly, 0, c.pszAllTouched);
        std::vector<float> af(static_cast<size_t>(c.nXSize) * c.nYSize, 0.8f);
        ASSERT_EQ(Mask(psWO, c.nXOff, c.nYOff, c.nXSize, c.nYSize, af),
                  QE_None);
        const bool bAT =
            c.pszAllTouched != nullptr && QOXTestBool(c.pszAllTouched);
        const auto anBurnt =
            Burnt(pszPoly, c.nXOff, c.nYOff, c.nXSize, c.nYSize, bAT);
        int nKept = 0;
        for (size_t i = 0; i < af.size(); ++i)
        {
            EXPECT_EQ(af[i], anBurnt[i] ? 0.8f : 0.0f) << i;
            nKept += anBurnt[i];
        }
        EXPECT_GT(nKept, 0);
    }

    // A window beyond the envelope: all zero.
    auto psWO = CutlineOptions(pszPoly);
    std::vector<float> af(9, 1.0f);
    ASSERT_EQ(Mask(psWO, 30, 30, 3, 3, af), QE_None);
    for (float f : af)
        EXPECT_EQ(f, 0.0f);
}

TEST(CutlineMasker, BlendedEdge)
{
    VOXAAllRegister();
    // Inside is left of x = 20.5, the centre line of column 20.
    const char *pszPoly =
        "POLYGON((-1000 -1000,20.5 -1000,20.5 1000,-1000 1000,"
        "-1000 -1000))";
    auto psWO = CutlineOptions(pszPoly, 10);
    const int nW = 41;
    std::vector<float> af(static_cast<size_t>(nW) * 2, 1.0f);
    ASSERT_EQ(Mask(psWO, 0, 0, nW, 2, af), QE_None);
    struct Case
    {
        int nCol;
        float fExpected;
    };
    const Case aCases[] = {
        {20, 0.5f},  // on the boundary, burnt
        {15, 0.75f}, {25, 0.25f}, {31, 0.0f}, {9, 1.0f}, {0, 1.0f},
        {40, 0.0f},  {21, static_cast<float>(0.5 - 0.05)},
    };
    for (const auto &c : aCases)
        for (int iRow = 0; iRow < 2; ++iRow)
            EXPECT_FLOAT_EQ(af[static_cast<size_t>(iRow) * nW + c.nCol],
                            c.fExpected)
                << c.nCol;

    // A window deep inside keeps its densities.
    std::vector<float> afInside(25, 0.6f);
    ASSERT_EQ(Mask(psWO, -200, 40, 5, 5, afInside), QE_None);
    for (float f : afInside)
        EXPECT_EQ(f, 0.6f);
    // Outside beyond the blend distance: zero without burning.
    std::vector<float> afOutside(4, 0.6f);
    ASSERT_EQ(Mask(psWO, 32, 0, 2, 2, afOutside), QE_None);
    for (float f : afOutside)
        EXPECT_EQ(f, 0.0f);
}

TEST(CutlineMasker, LimitsAWarp)
{
    VOXAAllRegister();
    const int n = 12;
    auto poSrc = MakeRaster(n, n, 1, VDT_Byte);
    auto poDst = MakeRaster(n, n, 1, VDT_Byte);
    std::vector<uint8_t> aby(n * n);
    for (size_t i = 0; i < aby.size(); ++i)
        aby[i] = static_cast<uint8_t>(10 + i % 200);
    WriteBand(poSrc, 1, aby, VDT_Byte);
    // The destination is the source shifted by 2 columns.
    ScaleTransformer oTr(1, 2, 1, 0);
    OptionsHolder psWO(VOXACreateWarpOptions());
    psWO->hSrcDS = H(poSrc);
    psWO->hDstDS = H(poDst);
    psWO->pfnTransformer = ScaleTransformer::Transform;
    psWO->pTransformerArg = &oTr;
    VOXAWarpInitDefaultBandMapping(psWO.get(), 1);
    const char *pszCutline = "POLYGON((1 1,8 1,8 6,1 6,1 1))";
    psWO->papszWarpOptions =
        QSLSetNameValue(nullptr, "CUTLINE", pszCutline);
    psWO->papszWarpOptions =
        QSLSetNameValue(psWO->papszWarpOptions, "INIT_DEST", "0");
    VOXAWarpOperationH hOp = VOXACreateWarpOperation(psWO.get());
    ASSERT_NE(hOp, nullptr);
    ASSERT_EQ(VOXAChunkAndWarpImage(hOp, 0, 0, n, n), QE_None);
    VOXADestroyWarpOperation(hOp);
    const auto abyDst = ReadBand<uint8_t>(poDst, 1, VDT_Byte);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
        {
            const int xs = x - 2;  // source column
            const bool bIn = xs >= 1 && xs < 8 && y >= 1 && y < 6;
            EXPECT_EQ(abyDst[y * n + x], bIn ? aby[y * n + xs] : 0)
                << x << "," << y;
        }
}
