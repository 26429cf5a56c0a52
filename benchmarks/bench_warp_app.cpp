// The warp utility against the warp engine driven directly (its limit), on
// an 8000 x 8000 Byte raster from EPSG:4326 to EPSG:3857 with bilinear
// resampling; and the build-virtual-raster utility over 1,000 and 10,000
// small GeoTIFF files, whose time per input must stay flat.

#include "bench_ratio.h"

#include "qox_conv.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "voxa_alg.h"
#include "voxa_priv.h"
#include "voxa_utils.h"
#include "voxawarper.h"
#include "zek_spatialref.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

// VOXA_BENCH_WARP_SIZE shrinks the raster for quick comparisons.
int RasterSize()
{
    static const int nSize =
        atoi(QOXGetConfigOption("VOXA_BENCH_WARP_SIZE", "8000"));
    return nSize > 0 ? nSize : 8000;
}

struct WarpFixture
{
    VOXADatasetH hSrc = nullptr;
    std::string osDstWKT{};
    double adfDstGT[6] = {0};
    int nDstX = 0;
    int nDstY = 0;

    WarpFixture()
    {
        VOXAAllRegister();
        const int kSize = RasterSize();
        const double dfRes = 8.0 / kSize;
        hSrc = VOXACreate(VOXAGetDriverByName("MEM"), "", kSize, kSize, 1,
                          VDT_Byte, nullptr);
        double adfGT[6] = {0, dfRes, 0, 48, 0, -dfRes};
        VOXASetGeoTransform(hSrc, adfGT);
        ZEKSpatialReference oSRS;
        oSRS.importFromEPSG(4326);
        VOXASetSpatialRef(hSrc, ZEKSpatialReference::ToHandle(&oSRS));
        std::vector<uint8_t> abyLine(kSize);
        for (int y = 0; y < kSize; ++y)
        {
            for (int x = 0; x < kSize; ++x)
                abyLine[x] = static_cast<uint8_t>((x * 7 + y * 3) & 0xff);
            VOXARasterIO(VOXAGetRasterBand(hSrc, 1), VF_Write, 0, y, kSize, 1,
                         abyLine.data(), kSize, 1, VDT_Byte, 0, 0);
        }
        ZEKSpatialReference oDst;
        oDst.importFromEPSG(3857);
        char *pszWKT = nullptr;
        oDst.exportToWkt(&pszWKT);
        osDstWKT = pszWKT;
        VUQFree(pszWKT);
        // The grid the utility picks, for the engine run.
        QOXStringList aosTO;
        aosTO.SetNameValue("DST_SRS", osDstWKT.c_str());
        void *hTr = VOXACreateGenImgProjTransformer2(hSrc, nullptr,
                                                     aosTO.List());
        VOXASuggestedWarpOutput(hSrc, VOXAGenImgProjTransform, hTr, adfDstGT,
                                &nDstX, &nDstY);
        VOXADestroyGenImgProjTransformer(hTr);
    }
    ~WarpFixture()
    {
        VOXAClose(hSrc);
    }
};

WarpFixture &Fixture()
{
    static WarpFixture oFix;
    return oFix;
}

void BM_VOXAWarp(benchmark::State &state)
{
    auto &oFix = Fixture();
    QOXStringList aosArgs;
    for (const char *psz :
         {"-of", "MEM", "-t_srs", "EPSG:3857", "-r", "bilinear"})
        aosArgs.AddString(psz);
    VOXAWarpAppOptions *psOptions =
        VOXAWarpAppOptionsNew(aosArgs.List(), nullptr);
    for (auto _ : state)
    {
        VOXADatasetH hOut =
            VOXAWarp("", nullptr, 1, &oFix.hSrc, psOptions, nullptr);
        if (hOut == nullptr)
        {
            state.SkipWithError("warp failed");
            break;
        }
        state.counters["out_pixels"] = static_cast<double>(
            VOXAGetRasterXSize(hOut)) * VOXAGetRasterYSize(hOut);
        VOXAClose(hOut);
    }
    VOXAWarpAppOptionsFree(psOptions);
}
BENCHMARK(BM_VOXAWarp)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WarpEngineDirect(benchmark::State &state)
{
    auto &oFix = Fixture();
    for (auto _ : state)
    {
        VOXADatasetH hDst =
            VOXACreate(VOXAGetDriverByName("MEM"), "", oFix.nDstX, oFix.nDstY,
                       1, VDT_Byte, nullptr);
        VOXASetGeoTransform(hDst, oFix.adfDstGT);
        VOXASetProjection(hDst, oFix.osDstWKT.c_str());
        void *hTr = VOXACreateGenImgProjTransformer2(oFix.hSrc, hDst, nullptr);
        void *hApprox =
            VOXACreateApproxTransformer(VOXAGenImgProjTransform, hTr, 0.125);
        VOXAApproxTransformerOwnsSubtransformer(hApprox, TRUE);
        VOXAWarpOptions *psWO = VOXACreateWarpOptions();
        psWO->hSrcDS = oFix.hSrc;
        psWO->hDstDS = hDst;
        psWO->eResampleAlg = VRA_Bilinear;
        psWO->nBandCount = 1;
        psWO->panSrcBands = static_cast<int *>(QOXMalloc(sizeof(int)));
        psWO->panDstBands = static_cast<int *>(QOXMalloc(sizeof(int)));
        psWO->panSrcBands[0] = 1;
        psWO->panDstBands[0] = 1;
        psWO->papszWarpOptions =
            QSLSetNameValue(psWO->papszWarpOptions, "INIT_DEST", "0");
        if (const char *pszExtra =
                QOXGetConfigOption("VOXA_BENCH_WARP_DIRECT_OPTION", nullptr))
            psWO->papszWarpOptions =
                QSLAddString(psWO->papszWarpOptions, pszExtra);
        psWO->pfnTransformer = VOXAApproxTransform;
        psWO->pTransformerArg = hApprox;
        {
            VOXAWarpOperation oOp;
            if (oOp.Initialize(psWO) != QE_None ||
                oOp.ChunkAndWarpImage(0, 0, oFix.nDstX, oFix.nDstY) !=
                    QE_None)
                state.SkipWithError("engine warp failed");
        }
        state.counters["out_pixels"] =
            static_cast<double>(oFix.nDstX) * oFix.nDstY;
        VOXADestroyWarpOptions(psWO);
        VOXADestroyApproxTransformer(hApprox);
        VOXAClose(hDst);
    }
}
BENCHMARK(BM_WarpEngineDirect)->Unit(benchmark::kMillisecond)->UseRealTime();

/* Small GeoTIFF tiles in memory files, made once for the largest count. */
const std::vector<std::string> &Tiles(int nCount)
{
    static std::vector<std::string> aosTiles;
    VOXAAllRegister();
    VOXADriverH hGTiff = VOXAGetDriverByName("GTiff");
    ZEKSpatialReference oSRS;
    oSRS.importFromEPSG(32631);
    while (static_cast<int>(aosTiles.size()) < nCount)
    {
        const int i = static_cast<int>(aosTiles.size());
        const std::string osName =
            QOXSPrintf("/vuqmem/bench_buildvrt/t%05d.tif", i);
        VOXADatasetH hDS =
            VOXACreate(hGTiff, osName.c_str(), 16, 16, 1, VDT_Byte, nullptr);
        double adfGT[6] = {500000.0 + (i % 100) * 160, 10, 0,
                           4000000.0 - (i / 100) * 160, 0, -10};
        VOXASetGeoTransform(hDS, adfGT);
        VOXASetSpatialRef(hDS, ZEKSpatialReference::ToHandle(&oSRS));
        VOXAClose(hDS);
        aosTiles.push_back(osName);
    }
    return aosTiles;
}

void BM_BuildVRT(benchmark::State &state)
{
    const int nCount = static_cast<int>(state.range(0));
    const auto &aosTiles = Tiles(nCount);
    std::vector<const char *> apszNames;
    for (int i = 0; i < nCount; ++i)
        apszNames.push_back(aosTiles[i].c_str());
    for (auto _ : state)
    {
        VOXADatasetH hDS = VOXABuildVRT("", nCount, nullptr, apszNames.data(),
                                        nullptr, nullptr);
        if (hDS == nullptr)
        {
            state.SkipWithError("build failed");
            break;
        }
        VOXAClose(hDS);
    }
    // One "byte" per input: the rate is inputs per second.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * nCount);
}
BENCHMARK(BM_BuildVRT)
    ->Arg(1000)
    ->Arg(10000)
    ->ArgNames({"inputs"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    using voxabench::Measure;
    return voxabench::RunWithRatios(
        argc, argv,
        {{"BM_VOXAWarp/real_time", "BM_WarpEngineDirect/real_time",
          Measure::TimeRatio, 1.05},
         {"BM_BuildVRT/inputs:10000/real_time",
          "BM_BuildVRT/inputs:1000/real_time", Measure::RateRatio, 0.8}});
}
