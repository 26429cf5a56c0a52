// The RPC transformer: the camera model against a numpy implementation of
// RPC00B, the inverse iteration, footprints, metadata, XML, scaled copies
// and heights from a DEM.
#include "transform2_support.h"

#include "voxa_priv.h"
#include "zek_spatialref.h"

#include <cmath>
#include <limits>

using namespace transform2test;

namespace
{

constexpr int N_TERMS = 20;

struct RPCModel
{
    double adfScalars[10] = {5000, 6000, 45.1, 7.2, 500,
                             5000, 6000, 0.05, 0.07, 500};
    double adfLN[N_TERMS] = {};
    double adfLD[N_TERMS] = {};
    double adfSN[N_TERMS] = {};
    double adfSD[N_TERMS] = {};
    double adfBounds[4] = {7.13, 45.05, 7.27, 45.15};

    RPCModel()
    {
        // A near-nadir view: line against latitude, sample with longitude,
        // a little height parallax and small terms of every order so that
        // a wrong term order shows.
        Sequence oSeq(42);
        for (int i = 0; i < N_TERMS; ++i)
        {
            adfLN[i] = (oSeq.Next() - 0.5) * 2e-3;
            adfLD[i] = (oSeq.Next() - 0.5) * 2e-4;
            adfSN[i] = (oSeq.Next() - 0.5) * 2e-3;
            adfSD[i] = (oSeq.Next() - 0.5) * 2e-4;
        }
        adfLN[2] = -1.02;
        adfLN[1] = 0.01;
        adfLN[3] = 0.02;
        adfSN[1] = 1.01;
        adfSN[2] = 0.015;
        adfSN[3] = -0.03;
        adfLD[0] = 1.0;
        adfSD[0] = 1.0;
    }

    char **ToMD() const
    {
        static const char *const apszKeys[10] = {
            "LINE_OFF",   "SAMP_OFF",   "LAT_OFF",   "LONG_OFF",
            "HEIGHT_OFF", "LINE_SCALE", "SAMP_SCALE", "LAT_SCALE",
            "LONG_SCALE", "HEIGHT_SCALE"};
        char **papszMD = nullptr;
        for (int i = 0; i < 10; ++i)
            papszMD = QSLSetNameValue(papszMD, apszKeys[i],
                                      QOXSPrintf("%.17g", adfScalars[i]));
        const struct
        {
            const char *pszKey;
            const double *padf;
        } asCoefs[] = {{"LINE_NUM_COEFF", adfLN},
                       {"LINE_DEN_COEFF", adfLD},
                       {"SAMP_NUM_COEFF", adfSN},
                       {"SAMP_DEN_COEFF", adfSD}};
        for (const auto &s : asCoefs)
            papszMD = QSLSetNameValue(papszMD, s.pszKey, Join(s.padf).c_str());
        static const char *const apszBounds[4] = {"MIN_LONG", "MIN_LAT",
                                                  "MAX_LONG", "MAX_LAT"};
        for (int i = 0; i < 4; ++i)
            papszMD = QSLSetNameValue(papszMD, apszBounds[i],
                                      QOXSPrintf("%.17g", adfBounds[i]));
        return papszMD;
    }

    VOXARPCCoefficients ToCoefficients() const
    {
        char **papszMD = ToMD();
        VOXARPCCoefficients sRPC;
        EXPECT_TRUE(VOXAExtractRPCInfoV2(papszMD, &sRPC));
        QSLDestroy(papszMD);
        return sRPC;
    }

    static std::string Join(const double *padf)
    {
        std::string os;
        for (int i = 0; i < N_TERMS; ++i)
        {
            char szBuf[40];
            QOXsnprintf(szBuf, sizeof(szBuf), "%.17g", padf[i]);
            os += (i ? " " : "") + std::string(szBuf);
        }
        return os;
    }
    static std::string PyList(const double *padf, int n)
    {
        std::string os = "[";
        for (int i = 0; i < n; ++i)
        {
            char szBuf[40];
            QOXsnprintf(szBuf, sizeof(szBuf), "%.17g,", padf[i]);
            os += szBuf;
        }
        return os + "]";
    }

    /* numpy form of the published model; the image convention here puts
     * pixel centres at half-integers, hence + 0.5. */
    std::string OracleScript(const std::vector<std::array<double, 3>> &ao) const
    {
        std::string os = "import numpy as np\n";
        os += "S = " + PyList(adfScalars, 10) + "\n";
        os += "LN = np.array(" + PyList(adfLN, N_TERMS) + ")\n";
        os += "LD = np.array(" + PyList(adfLD, N_TERMS) + ")\n";
        os += "SN = np.array(" + PyList(adfSN, N_TERMS) + ")\n";
        os += "SD = np.array(" + PyList(adfSD, N_TERMS) + ")\n";
        os += "LINE_OFF, SAMP_OFF, LAT_OFF, LONG_OFF, HEIGHT_OFF, LINE_SCALE, "
              "SAMP_SCALE, LAT_SCALE, LONG_SCALE, HEIGHT_SCALE = S\n"
              "def rpc(lon, lat, h):\n"
              "    L = (lon - LONG_OFF) / LONG_SCALE\n"
              "    P = (lat - LAT_OFF) / LAT_SCALE\n"
              "    H = (h - HEIGHT_OFF) / HEIGHT_SCALE\n"
              "    t = np.array([1, L, P, H, L*P, L*H, P*H, L*L, P*P, H*H, "
              "P*L*H, L**3, L*P*P, L*H*H, L*L*P, P**3, P*H*H, L*L*H, P*P*H, "
              "H**3])\n"
              "    line = LN @ t / (LD @ t) * LINE_SCALE + LINE_OFF\n"
              "    samp = SN @ t / (SD @ t) * SAMP_SCALE + SAMP_OFF\n"
              "    return samp + 0.5, line + 0.5\n";
        os += "for (lon, lat, h) in [";
        for (const auto &a : ao)
        {
            char szBuf[100];
            QOXsnprintf(szBuf, sizeof(szBuf), "(%.17g,%.17g,%.17g),", a[0],
                        a[1], a[2]);
            os += szBuf;
        }
        os += "]:\n    print('%.17g %.17g' % rpc(lon, lat, h))\n";
        return os;
    }
};

void *CreateRPC(const RPCModel &oModel, QSLConstList papszOptions,
                double dfThreshold = 0)
{
    const VOXARPCCoefficients sRPC = oModel.ToCoefficients();
    return VOXACreateRPCTransformerV2(&sRPC, FALSE, dfThreshold, papszOptions);
}

}  // namespace

TEST(RPCTransformer, CameraModelAgreesWithNumpy)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    RPCModel oModel;
    const std::vector<std::array<double, 3>> aoPoints = {
        {7.2, 45.1, 500},  {7.15, 45.06, 0},     {7.26, 45.14, 1200},
        {7.21, 45.08, -50}, {7.1337, 45.1492, 333.3}};
    const std::vector<double> adfExpected =
        RunOracle(oModel.OracleScript(aoPoints));
    ASSERT_EQ(adfExpected.size(), 2 * aoPoints.size());

    TransformerHolder poT(CreateRPC(oModel, nullptr));
    ASSERT_TRUE(poT);
    for (size_t i = 0; i < aoPoints.size(); ++i)
    {
        double x = aoPoints[i][0], y = aoPoints[i][1], z = aoPoints[i][2];
        int bOK = FALSE;
        ASSERT_TRUE(VOXARPCTransform(poT.get(), TRUE, 1, &x, &y, &z, &bOK));
        EXPECT_TRUE(bOK);
        EXPECT_NEAR(x, adfExpected[2 * i], 1e-6) << i;
        EXPECT_NEAR(y, adfExpected[2 * i + 1], 1e-6) << i;
        EXPECT_EQ(z, aoPoints[i][2]);
    }
}

TEST(RPCTransformer, InverseConvergesWithinThreshold)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    RPCModel oModel;
    TransformerHolder poT(CreateRPC(oModel, nullptr));
    ASSERT_TRUE(poT);
    const double adfPix[][3] = {
        {100, 200, 0}, {6000, 5000, 500}, {11900, 9800, 1000}, {3456.5, 7890.25, 250}};
    std::vector<std::array<double, 3>> aoGround;
    for (const auto &a : adfPix)
    {
        double x = a[0], y = a[1], z = a[2];
        int bOK = FALSE;
        ASSERT_TRUE(VOXARPCTransform(poT.get(), FALSE, 1, &x, &y, &z, &bOK));
        ASSERT_TRUE(bOK) << a[0] << " " << a[1];
        aoGround.push_back({x, y, z});
    }
    // The published model at the ground positions found lands within the
    // convergence threshold (0.1 pixel) of the pixels asked for.
    const std::vector<double> adfBack = RunOracle(oModel.OracleScript(aoGround));
    ASSERT_EQ(adfBack.size(), 2 * aoGround.size());
    for (size_t i = 0; i < aoGround.size(); ++i)
    {
        EXPECT_NEAR(adfBack[2 * i], adfPix[i][0], 0.1) << i;
        EXPECT_NEAR(adfBack[2 * i + 1], adfPix[i][1], 0.1) << i;
    }

    // A tighter threshold converges tighter.
    char **papszOptions =
        QSLSetNameValue(nullptr, "RPC_PIXEL_ERROR_THRESHOLD", "0.0001");
    TransformerHolder poTight(CreateRPC(oModel, papszOptions, 5));
    QSLDestroy(papszOptions);
    double x = 3456.5, y = 7890.25, z = 250;
    int bOK = FALSE;
    VOXARPCTransform(poTight.get(), FALSE, 1, &x, &y, &z, &bOK);
    ASSERT_TRUE(bOK);
    VOXARPCTransform(poTight.get(), TRUE, 1, &x, &y, &z, &bOK);
    EXPECT_NEAR(x, 3456.5, 1e-4);
    EXPECT_NEAR(y, 7890.25, 1e-4);

    // A threshold of 0 never converges: every point fails.
    papszOptions = QSLSetNameValue(nullptr, "RPC_PIXEL_ERROR_THRESHOLD", "0");
    TransformerHolder poNever(CreateRPC(oModel, papszOptions));
    QSLDestroy(papszOptions);
    x = 6000;
    y = 5000;
    z = 0;
    VOXARPCTransform(poNever.get(), FALSE, 1, &x, &y, &z, &bOK);
    EXPECT_FALSE(bOK);
    EXPECT_EQ(x, HUGE_VAL);
    EXPECT_EQ(y, HUGE_VAL);
}

TEST(RPCTransformer, CallFailuresFootprintAndWrap)
{
    RPCModel oModel;
    TransformerHolder poT(CreateRPC(oModel, nullptr));
    ASSERT_TRUE(poT);
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        double x = 10, y = 10;
        int bOK = TRUE;
        EXPECT_EQ(VOXARPCTransform(poT.get(), FALSE, 1, &x, &y, nullptr, &bOK),
                  FALSE);
        EXPECT_TRUE(HasMessage(
            oCatcher, "Z array should be provided for reverse RPC computation"));
        EXPECT_EQ(oCatcher.m_anNum[0], QOXE_Unsupported);
        EXPECT_EQ(x, 10);
        EXPECT_EQ(VOXARPCTransform(poT.get(), FALSE, 0, &x, &y, nullptr, &bOK),
                  FALSE);
        EXPECT_EQ(VOXARPCTransform(poT.get(), TRUE, 0, &x, &y, nullptr, &bOK),
                  TRUE);
    }
    // Points failed by an earlier step stay failed in both directions.
    for (int bDstToSrc = 0; bDstToSrc < 2; ++bDstToSrc)
    {
        double x = HUGE_VAL, y = 45.1, z = 0;
        int bOK = TRUE;
        VOXARPCTransform(poT.get(), bDstToSrc, 1, &x, &y, &z, &bOK);
        EXPECT_FALSE(bOK);
        EXPECT_EQ(x, HUGE_VAL);
        EXPECT_EQ(y, HUGE_VAL);
    }

    // The same square footprint as WKT and as GeoJSON.
    const char *const apszFootprints[] = {
        "POLYGON((7.15 45.07,7.25 45.07,7.25 45.13,7.15 45.13,7.15 45.07))",
        "{\"type\":\"Polygon\",\"coordinates\":[[[7.15,45.07],[7.25,45.07],"
        "[7.25,45.13],[7.15,45.13],[7.15,45.07]]]}"};
    for (const char *pszFootprint : apszFootprints)
    {
        SCOPED_TRACE(pszFootprint);
        char **papszOptions =
            QSLSetNameValue(nullptr, "RPC_FOOTPRINT", pszFootprint);
        TransformerHolder poF(CreateRPC(oModel, papszOptions));
        QSLDestroy(papszOptions);
        ASSERT_TRUE(poF);
        double ax[2] = {7.2, 7.14}, ay[2] = {45.1, 45.1}, az[2] = {0, 0};
        int anOK[2] = {FALSE, TRUE};
        VOXARPCTransform(poF.get(), TRUE, 2, ax, ay, az, anOK);
        EXPECT_TRUE(anOK[0]);
        EXPECT_FALSE(anOK[1]);
        EXPECT_EQ(ax[1], HUGE_VAL);
        // The inverse tests the ground position it found.
        double x = ax[0], y = ay[0], z = 0;
        int bOK = FALSE;
        VOXARPCTransform(poF.get(), FALSE, 1, &x, &y, &z, &bOK);
        EXPECT_TRUE(bOK);
        x = 10;
        y = 10;
        VOXARPCTransform(poF.get(), FALSE, 1, &x, &y, &z, &bOK);
        EXPECT_FALSE(bOK);
    }

    // LONG_OFF 179: a longitude of -179 is 2 degrees east, not 358 west.
    RPCModel oDateline;
    oDateline.adfScalars[3] = 179;
    oDateline.adfScalars[8] = 2;
    oDateline.adfBounds[0] = -180;
    oDateline.adfBounds[2] = 180;
    TransformerHolder poD(CreateRPC(oDateline, nullptr));
    ASSERT_TRUE(poD);
    double ax[2] = {-179, 181}, ay[2] = {45.1, 45.1}, az[2] = {0, 0};
    int anOK[2];
    VOXARPCTransform(poD.get(), TRUE, 2, ax, ay, az, anOK);
    EXPECT_DOUBLE_EQ(ax[0], ax[1]);
    EXPECT_DOUBLE_EQ(ay[0], ay[1]);
}

TEST(RPCTransformer, InverseLogRecordsTheLastPoint)
{
    RPCModel oModel;
    TransformerHolder poT;
    {
        QOXConfigOptionSetter oLog("RPC_INVERSE_LOG", "/vuqmem/rpc_inv.csv",
                                   false);
        poT.reset(CreateRPC(oModel, nullptr));
    }
    ASSERT_TRUE(poT);
    for (double dfPixel : {100.0, 2000.0})
    {
        double x = dfPixel, y = 3000, z = 0;
        int bOK = FALSE;
        VOXARPCTransform(poT.get(), FALSE, 1, &x, &y, &z, &bOK);
        EXPECT_TRUE(bOK);
    }
    auto ReadAll = [](const char *pszPath)
    {
        std::string os;
        VUQLFILE *fp = VUQFOpenL(pszPath, "rb");
        if (fp == nullptr)
            return os;
        char szBuf[4096];
        size_t n;
        while ((n = VUQFReadL(szBuf, 1, sizeof(szBuf), fp)) > 0)
            os.append(szBuf, n);
        VUQFCloseL(fp);
        return os;
    };
    EXPECT_EQ(ReadAll("/vuqmem/rpc_inv.csvt"),
              "Integer,Real,Real,Real,String,Real,Real\n");
    const std::string osLog = ReadAll("/vuqmem/rpc_inv.csv");
    EXPECT_EQ(osLog.rfind("iter,long,lat,height,WKT,error_pixel_x,"
                          "error_pixel_y\n0,",
                          0),
              0u)
        << osLog;
    // Only the last point's iterations: its first guess is near pixel 2000.
    EXPECT_EQ(osLog.find("iter,", 1), std::string::npos);
    EXPECT_NE(osLog.find("\"POINT("), std::string::npos);
    VUQUnlink("/vuqmem/rpc_inv.csv");
    VUQUnlink("/vuqmem/rpc_inv.csvt");
}

TEST(RPCTransformer, MetadataXMLAndScaledCopies)
{
    RPCModel oModel;
    VOXARPCCoefficients sRPC = oModel.ToCoefficients();
    sRPC.dfERR_BIAS = -1;
    sRPC.dfERR_RAND = -1;
    char **papszMD = RPCInfoV2ToMD(&sRPC);
    EXPECT_STREQ(QSLFetchNameValue(papszMD, "ERR_BIAS"), "-1");
    EXPECT_STREQ(QSLFetchNameValue(papszMD, "ERR_RAND"), "-1");
    EXPECT_STREQ(QSLFetchNameValue(papszMD, "LINE_OFF"), "5000");
    EXPECT_STREQ(papszMD[0], "ERR_BIAS=-1");
    VOXARPCCoefficients sBack;
    ASSERT_TRUE(VOXAExtractRPCInfoV2(papszMD, &sBack));
    EXPECT_DOUBLE_EQ(sBack.adfSAMP_NUM_COEFF[7], sRPC.adfSAMP_NUM_COEFF[7]);
    QSLDestroy(papszMD);
    VOXARPCCoefficientsV1 sV1;
    memcpy(&sV1, &sRPC, sizeof(sV1));
    papszMD = RPCInfoToMD(&sV1);
    EXPECT_EQ(QSLFetchNameValue(papszMD, "ERR_BIAS"), nullptr);
    EXPECT_EQ(QSLFetchNameValue(papszMD, "ERR_RAND"), nullptr);
    QSLDestroy(papszMD);

    char **papszOptions = QSLSetNameValue(nullptr, "RPC_HEIGHT", "12.5");
    TransformerHolder poT(VOXACreateRPCTransformerV2(&sRPC, FALSE, 0,
                                                     papszOptions));
    QSLDestroy(papszOptions);
    ASSERT_TRUE(poT);
    QOXXMLNode *psTree = VOXASerializeTransformer(VOXARPCTransform, poT.get());
    ASSERT_NE(psTree, nullptr);
    std::string osChildren;
    for (QOXXMLNode *ps = psTree->psFirstChild; ps; ps = ps->psNextSibling)
        osChildren += std::string(ps->pszValue) + ",";
    EXPECT_EQ(osChildren, "Reversed,HeightOffset,PixErrThreshold,Metadata,");
    QOXDestroyXMLNode(psTree);

    TransformerHolder poBack(RoundTrip(VOXARPCTransform, poT.get()));
    ASSERT_TRUE(poBack);
    double ax[2] = {3000, 3000}, ay[2] = {4000, 4000}, az[2] = {0, 0};
    int anOK[2];
    VOXARPCTransform(poT.get(), FALSE, 1, ax, ay, az, anOK);
    VOXARPCTransform(poBack.get(), FALSE, 1, ax + 1, ay + 1, az, anOK);
    EXPECT_DOUBLE_EQ(ax[0], ax[1]);
    EXPECT_DOUBLE_EQ(ay[0], ay[1]);

    {
        ReportCatcher oCatcher(DebugReports::Drop);
        QOXXMLNode *psBad = QOXParseXMLString(
            "<RPCTransformer><Metadata><MDI key=\"LINE_OFF\">1</MDI>"
            "</Metadata></RPCTransformer>");
        VOXATransformerFunc pfn = nullptr;
        void *pArg = nullptr;
        VOXADeserializeTransformer(psBad, &pfn, &pArg);
        EXPECT_EQ(pArg, nullptr);
        EXPECT_TRUE(
            HasMessage(oCatcher, "Failed to reconstitute RPC transformer."));
        QOXDestroyXMLNode(psBad);
    }

    // Half resolution: pixel and line of the same ground point halve
    // (about the image's corner).
    TransformerHolder poHalf(VOXACreateSimilarTransformer(poT.get(), 2, 2));
    ASSERT_TRUE(poHalf);
    double adfFull[3] = {7.21, 45.11, 0}, adfHalf[3] = {7.21, 45.11, 0};
    VOXARPCTransform(poT.get(), TRUE, 1, adfFull, adfFull + 1, adfFull + 2,
                     anOK);
    VOXARPCTransform(poHalf.get(), TRUE, 1, adfHalf, adfHalf + 1, adfHalf + 2,
                     anOK);
    EXPECT_NEAR(adfHalf[0], (adfFull[0] - 0.5) / 2 + 0.5, 1e-9);
    EXPECT_NEAR(adfHalf[1], (adfFull[1] - 0.5) / 2 + 0.5, 1e-9);
}

namespace
{

/* A GeoTIFF DEM over the model's area in /vuqmem/, filled with dfValue,
 * with the given nodata cells (x, y) set to nodata -9999. */
std::string MakeDEM(const char *pszName, double dfValue,
                    const std::vector<std::pair<int, int>> &aoNoData = {},
                    const char *pszSRS = nullptr)
{
    VOXAAllRegister();
    auto *poDriver = VOXADriver::FromHandle(VOXAGetDriverByName("GTiff"));
    EXPECT_NE(poDriver, nullptr);
    if (poDriver == nullptr)
        return std::string();
    const std::string osPath = std::string("/vuqmem/") + pszName;
    DatasetHolder poDS(
        poDriver->Create(osPath.c_str(), 40, 30, 1, VDT_Float32, nullptr));
    double adfGT[6] = {7.1, 0.005, 0, 45.17, 0, -0.005};
    poDS->SetGeoTransform(adfGT);
    if (pszSRS != nullptr)
    {
        ZEKSpatialReference oSRS;
        oSRS.SetFromUserInput(pszSRS);
        poDS->SetSpatialRef(&oSRS);
    }
    std::vector<float> afData(40 * 30, static_cast<float>(dfValue));
    for (const auto &o : aoNoData)
        afData[o.second * 40 + o.first] = -9999.0f;
    poDS->GetRasterBand(1)->SetNoDataValue(-9999);
    EXPECT_EQ(poDS->GetRasterBand(1)->RasterIO(VF_Write, 0, 0, 40, 30,
                                               afData.data(), 40, 30,
                                               VDT_Float32, 0, 0, nullptr),
              QE_None);
    return osPath;
}

}  // namespace

TEST(RPCTransformer, HeightsFromADEM)
{
    RPCModel oModel;
    const std::string osDEM = MakeDEM("rpc_dem_100.tif", 100);
    ASSERT_FALSE(osDEM.empty());

    // Per point the DEM value is scaled then offset (100 * 2 + 10); a row
    // of ten points on one latitude goes through the strip path, which
    // offsets then scales ((100 + 10) * 2).
    char **papszOptions = nullptr;
    papszOptions = QSLSetNameValue(papszOptions, "RPC_DEM", osDEM.c_str());
    papszOptions = QSLSetNameValue(papszOptions, "RPC_HEIGHT", "10");
    papszOptions = QSLSetNameValue(papszOptions, "RPC_HEIGHT_SCALE", "2");
    TransformerHolder poDEM(CreateRPC(oModel, papszOptions));
    ASSERT_TRUE(poDEM);
    char **papszConst = QSLSetNameValue(nullptr, "RPC_HEIGHT", "210");
    TransformerHolder po210(CreateRPC(oModel, papszConst));
    papszConst = QSLSetNameValue(papszConst, "RPC_HEIGHT", "220");
    TransformerHolder po220(CreateRPC(oModel, papszConst));
    QSLDestroy(papszConst);

    std::vector<double> adfX(10), adfY(10, 45.1), adfZ(10, 0);
    for (int i = 0; i < 10; ++i)
        adfX[i] = 7.15 + i * 0.01;
    std::vector<int> anOK(10);
    for (int nCount : {1, 10})
    {
        SCOPED_TRACE(nCount);
        std::vector<double> x(adfX.begin(), adfX.begin() + nCount),
            y(adfY.begin(), adfY.begin() + nCount), z(nCount, 0.0);
        std::vector<double> xr = x, yr = y;
        VOXARPCTransform(poDEM.get(), TRUE, nCount, x.data(), y.data(),
                         z.data(), anOK.data());
        VOXARPCTransform(nCount == 1 ? po210.get() : po220.get(), TRUE, nCount,
                         xr.data(), yr.data(), z.data(), anOK.data());
        for (int i = 0; i < nCount; ++i)
        {
            EXPECT_NEAR(x[i], xr[i], 1e-9);
            EXPECT_NEAR(y[i], yr[i], 1e-9);
        }
    }

    // The inverse with DEM heights lands back where it started.
    double x = 4321, y = 5678, z = 0;
    int bOK = FALSE;
    VOXARPCTransform(poDEM.get(), FALSE, 1, &x, &y, &z, &bOK);
    ASSERT_TRUE(bOK);
    VOXARPCTransform(poDEM.get(), TRUE, 1, &x, &y, &z, &bOK);
    EXPECT_NEAR(x, 4321, 0.1);
    EXPECT_NEAR(y, 5678, 0.1);
    QSLDestroy(papszOptions);

    // A bilinear cell with a nodata corner fails per point unless a
    // missing value is given; the strip path takes the first valid corner.
    const std::string osHoles = MakeDEM("rpc_dem_holes.tif", 100, {{20, 14}});
    papszOptions = QSLSetNameValue(nullptr, "RPC_DEM", osHoles.c_str());
    TransformerHolder poHoles(CreateRPC(oModel, papszOptions));
    ASSERT_TRUE(poHoles);
    // DEM sample (20, 14) has its centre at 7.2025, 45.0975.
    x = 7.2051;
    y = 45.0951;
    z = 0;
    VOXARPCTransform(poHoles.get(), TRUE, 1, &x, &y, &z, &bOK);
    EXPECT_FALSE(bOK);
    papszOptions =
        QSLSetNameValue(papszOptions, "RPC_DEM_MISSING_VALUE", "100");
    TransformerHolder poMissing(CreateRPC(oModel, papszOptions));
    x = 7.2051;
    y = 45.0951;
    VOXARPCTransform(poMissing.get(), TRUE, 1, &x, &y, &z, &bOK);
    EXPECT_TRUE(bOK);
    QSLDestroy(papszOptions);

    // A window radius of 0 makes the DEM unusable.
    {
        QOXConfigOptionSetter oSetter("VOXA_RPC_DEM_BUFFER_MAX_RADIUS", "0",
                                      false);
        papszOptions = QSLSetNameValue(nullptr, "RPC_DEM", osDEM.c_str());
        EXPECT_EQ(CreateRPC(oModel, papszOptions), nullptr);
        QSLDestroy(papszOptions);
    }
    VUQUnlink(osDEM.c_str());
    VUQUnlink(osHoles.c_str());
}

TEST(RPCTransformer, GlobalDEMRetriesAcrossTheAntimeridian)
{
    VOXAAllRegister();
    auto *poDriver = VOXADriver::FromHandle(VOXAGetDriverByName("GTiff"));
    ASSERT_NE(poDriver, nullptr);
    const char *pszPath = "/vuqmem/rpc_dem_global.tif";
    {
        DatasetHolder poDS(
            poDriver->Create(pszPath, 360, 180, 1, VDT_Float32, nullptr));
        double adfGT[6] = {-180, 1, 0, 90, 0, -1};
        poDS->SetGeoTransform(adfGT);
        std::vector<float> afData(360 * 180);
        for (int j = 0; j < 180; ++j)
            for (int i = 0; i < 360; ++i)
                afData[j * 360 + i] = static_cast<float>(i * 10);
        poDS->GetRasterBand(1)->RasterIO(VF_Write, 0, 0, 360, 180,
                                         afData.data(), 360, 180, VDT_Float32,
                                         0, 0, nullptr);
    }
    RPCModel oModel;
    oModel.adfScalars[2] = 45;
    oModel.adfScalars[3] = 179;
    oModel.adfScalars[8] = 2;
    oModel.adfBounds[0] = -180;
    oModel.adfBounds[2] = 180;
    char **papszOptions = QSLSetNameValue(nullptr, "RPC_DEM", pszPath);
    TransformerHolder poT(CreateRPC(oModel, papszOptions));
    QSLDestroy(papszOptions);
    ASSERT_TRUE(poT);
    // 181 is off the DEM's east edge; the lookup retries at -179.
    double ax[2] = {181.2, -178.8}, ay[2] = {45.1, 45.1}, az[2] = {};
    int anOK[2] = {};
    VOXARPCTransform(poT.get(), TRUE, 2, ax, ay, az, anOK);
    EXPECT_TRUE(anOK[0]);
    EXPECT_TRUE(anOK[1]);
    EXPECT_DOUBLE_EQ(ax[0], ax[1]);
    EXPECT_DOUBLE_EQ(ay[0], ay[1]);
    VUQUnlink(pszPath);
}

TEST(RPCTransformer, DEMInWGS84NeedsNoTransformationAndSerialises)
{
    RPCModel oModel;
    const std::string osDEM = MakeDEM("rpc_dem_4326.tif", 50, {}, "EPSG:4326");
    char **papszOptions = QSLSetNameValue(nullptr, "RPC_DEM", osDEM.c_str());
    papszOptions = QSLSetNameValue(papszOptions, "RPC_DEMINTERPOLATION", "CUBIC");
    papszOptions = QSLSetNameValue(papszOptions, "RPC_DEM_MISSING_VALUE", "7");
    TransformerHolder poT(CreateRPC(oModel, papszOptions));
    QSLDestroy(papszOptions);
    ASSERT_TRUE(poT);
    char **papszConst = QSLSetNameValue(nullptr, "RPC_HEIGHT", "50");
    TransformerHolder po50(CreateRPC(oModel, papszConst));
    QSLDestroy(papszConst);
    double ax[2] = {7.2, 7.2}, ay[2] = {45.1, 45.1}, az[2] = {0, 0};
    int anOK[2];
    VOXARPCTransform(poT.get(), TRUE, 1, ax, ay, az, anOK);
    VOXARPCTransform(po50.get(), TRUE, 1, ax + 1, ay + 1, az, anOK);
    EXPECT_NEAR(ax[0], ax[1], 1e-9);
    EXPECT_NEAR(ay[0], ay[1], 1e-9);

    std::string osXML;
    TransformerHolder poBack(RoundTrip(VOXARPCTransform, poT.get(), &osXML));
    ASSERT_TRUE(poBack) << osXML;
    EXPECT_NE(osXML.find("<DEMInterpolation>cubic</DEMInterpolation>"),
              std::string::npos);
    EXPECT_NE(osXML.find("<DEMMissingValue>7</DEMMissingValue>"),
              std::string::npos);
    EXPECT_NE(osXML.find("<DEMApplyVDatumShift>true</DEMApplyVDatumShift>"),
              std::string::npos);
    VUQUnlink(osDEM.c_str());
}

TEST(RPCTransformer, ProjectedDEMIsReachedThroughATransformation)
{
    VOXAAllRegister();
    auto *poDriver = VOXADriver::FromHandle(VOXAGetDriverByName("GTiff"));
    ASSERT_NE(poDriver, nullptr);
    const char *pszPath = "/vuqmem/rpc_dem_utm.tif";
    {
        // UTM 32N around 7.2E 45.1N, 100 m cells; heights grow eastwards.
        DatasetHolder poDS(
            poDriver->Create(pszPath, 200, 200, 1, VDT_Float32, nullptr));
        double adfGT[6] = {340000, 100, 0, 5005000, 0, -100};
        poDS->SetGeoTransform(adfGT);
        ZEKSpatialReference oSRS;
        oSRS.importFromEPSG(32632);
        poDS->SetSpatialRef(&oSRS);
        std::vector<float> afData(200 * 200);
        for (int j = 0; j < 200; ++j)
            for (int i = 0; i < 200; ++i)
                afData[j * 200 + i] = static_cast<float>(i);
        poDS->GetRasterBand(1)->RasterIO(VF_Write, 0, 0, 200, 200,
                                         afData.data(), 200, 200, VDT_Float32,
                                         0, 0, nullptr);
    }
    RPCModel oModel;
    char **papszOptions = QSLSetNameValue(nullptr, "RPC_DEM", pszPath);
    papszOptions = QSLSetNameValue(papszOptions, "RPC_DEMINTERPOLATION", "near");
    TransformerHolder poT(CreateRPC(oModel, papszOptions));
    QSLDestroy(papszOptions);
    ASSERT_TRUE(poT);

    // The expected height: the DEM column under the point's UTM easting.
    ZEKSpatialReference oWGS84, oUTM;
    oWGS84.importFromEPSG(4326);
    oWGS84.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    oUTM.importFromEPSG(32632);
    oUTM.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    ZEKCoordinateTransformation *poCT =
        ZEKCreateCoordinateTransformation(&oWGS84, &oUTM);
    ASSERT_NE(poCT, nullptr);
    double dfE = 7.2, dfN = 45.1;
    ASSERT_TRUE(poCT->Transform(1, &dfE, &dfN));
    ZEKCoordinateTransformation::DestroyCT(poCT);
    const int nCol = static_cast<int>((dfE - 340000) / 100);
    char **papszConst =
        QSLSetNameValue(nullptr, "RPC_HEIGHT", QOXSPrintf("%d", nCol));
    TransformerHolder poConst(CreateRPC(oModel, papszConst));
    QSLDestroy(papszConst);

    double ax[2] = {7.2, 7.2}, ay[2] = {45.1, 45.1}, az[2] = {};
    int anOK[2];
    VOXARPCTransform(poT.get(), TRUE, 1, ax, ay, az, anOK);
    ASSERT_TRUE(anOK[0]);
    VOXARPCTransform(poConst.get(), TRUE, 1, ax + 1, ay + 1, az, anOK);
    EXPECT_NEAR(ax[0], ax[1], 1e-9);
    EXPECT_NEAR(ay[0], ay[1], 1e-9);
    VUQUnlink(pszPath);
}

TEST(RPCTransformer, GeneralImageTransformerUsesRPCMetadata)
{
    RPCModel oModel;
    DatasetHolder poDS(MEMDataset::Create("", 12000, 10000, 1, VDT_Byte,
                                          nullptr));
    char **papszMD = oModel.ToMD();
    poDS->SetMetadata(papszMD, "RPC");
    QSLDestroy(papszMD);
    TransformerHolder poGen(VOXACreateGenImgProjTransformer2(
        VOXADataset::ToHandle(poDS.get()), nullptr, nullptr));
    ASSERT_TRUE(poGen);
    TransformerHolder poRPC(CreateRPC(oModel, nullptr));
    double ax[2] = {500, 500}, ay[2] = {700, 700}, az[2] = {0, 0};
    int anOK[2];
    VOXAGenImgProjTransform(poGen.get(), FALSE, 1, ax, ay, az, anOK);
    VOXARPCTransform(poRPC.get(), FALSE, 1, ax + 1, ay + 1, az + 1, anOK);
    EXPECT_DOUBLE_EQ(ax[0], ax[1]);
    EXPECT_DOUBLE_EQ(ay[0], ay[1]);
}
