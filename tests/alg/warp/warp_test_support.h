// What the warper tests share: in-memory rasters with georeferencing, a
// scaling transformer kind that can be cloned for worker threads, and a
// way to hand rasters to the Python oracle.
#ifndef VOXA_TESTS_WARP_SUPPORT_H_INCLUDED
#define VOXA_TESTS_WARP_SUPPORT_H_INCLUDED

#include "common/dataset_ptr.h"
#include "qox_string.h"
#include "voxa_alg_priv.h"
#include "voxa_mem.h"
#include "voxa_warp_p.h"
#include "voxawarper.h"
#include "zek_spatialref.h"

#include "../../common/python_oracle.h"
#include "../../common/report_catcher.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace warptest
{

using DatasetHolder = voxatest::DatasetPtr;

/* A raster in memory with the given geotransform (null: none) and
 * reference (null: none). */
inline DatasetHolder MakeRaster(int nXSize, int nYSize, int nBands,
                                VOXADataType eType,
                                const double *padfGT = nullptr,
                                const char *pszSRS = nullptr)
{
    DatasetHolder poDS(
        MEMDataset::Create("", nXSize, nYSize, nBands, eType, nullptr));
    if (padfGT != nullptr)
    {
        double adf[6];
        memcpy(adf, padfGT, sizeof(adf));
        poDS->SetGeoTransform(adf);
    }
    if (pszSRS != nullptr)
    {
        ZEKSpatialReference oSRS;
        oSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
        EXPECT_EQ(oSRS.SetFromUserInput(pszSRS), ZEKERR_NONE) << pszSRS;
        poDS->SetSpatialRef(&oSRS);
    }
    return poDS;
}

inline VOXADatasetH H(const DatasetHolder &po)
{
    return VOXADataset::ToHandle(po.get());
}

/* Writes a whole band from a vector of the band's type. */
template <class T>
void WriteBand(const DatasetHolder &poDS, int nBand, const std::vector<T> &a,
               VOXADataType eType)
{
    ASSERT_EQ(VOXARasterIO(VOXAGetRasterBand(H(poDS), nBand), VF_Write, 0, 0,
                           poDS->GetRasterXSize(), poDS->GetRasterYSize(),
                           const_cast<T *>(a.data()), poDS->GetRasterXSize(),
                           poDS->GetRasterYSize(), eType, 0, 0),
              QE_None);
}

template <class T>
std::vector<T> ReadBand(const DatasetHolder &poDS, int nBand,
                        VOXADataType eType)
{
    std::vector<T> a(static_cast<size_t>(poDS->GetRasterXSize()) *
                     poDS->GetRasterYSize());
    EXPECT_EQ(VOXARasterIO(VOXAGetRasterBand(H(poDS), nBand), VF_Read, 0, 0,
                           poDS->GetRasterXSize(), poDS->GetRasterYSize(),
                           a.data(), poDS->GetRasterXSize(),
                           poDS->GetRasterYSize(), eType, 0, 0),
              QE_None);
    return a;
}

/* Destination pixel/line to source pixel/line: x_src = (x_dst - b) / a,
 * y_src = (y_dst - d) / c (and the forward way for direction 0). Cloneable
 * for worker threads through its create-similar entry. */
struct ScaleTransformer
{
    VOXATransformerHeader sTI;
    double a = 1.0, b = 0.0, c = 1.0, d = 0.0;
    /* Source x values (after the inverse map) that fail. */
    double dfFailBelowX = -1e300;

    static int Transform(void *pArg, int bDstToSrc, int nCount, double *x,
                         double *y, double *z, int *panSuccess)
    {
        auto *p = static_cast<ScaleTransformer *>(pArg);
        for (int i = 0; i < nCount; ++i)
        {
            if (bDstToSrc)
            {
                x[i] = (x[i] - p->b) / p->a;
                y[i] = (y[i] - p->d) / p->c;
                panSuccess[i] = x[i] >= p->dfFailBelowX;
            }
            else
            {
                x[i] = x[i] * p->a + p->b;
                y[i] = y[i] * p->c + p->d;
                panSuccess[i] = TRUE;
            }
            if (z)
                z[i] = 0;
        }
        return TRUE;
    }
    static void Cleanup(void *pArg)
    {
        delete static_cast<ScaleTransformer *>(pArg);
    }
    static void *Similar(void *pArg, double, double)
    {
        auto *p = new ScaleTransformer(*static_cast<ScaleTransformer *>(pArg));
        return p;
    }
    ScaleTransformer(double aIn = 1, double bIn = 0, double cIn = 1,
                     double dIn = 0)
        : a(aIn), b(bIn), c(cIn), d(dIn)
    {
        VOXAInitTransformerHeader(&sTI, "TestScaleTransformer", Transform,
                                  Cleanup, nullptr, Similar);
    }
};

/* Owns a transformer of the test kind. */
using ScaleTransformerHolder = std::unique_ptr<ScaleTransformer>;

/* Writes raw bytes into a temporary file the Python oracle can read. */
inline std::string WriteTempRaw(const void *p, size_t nBytes,
                                const std::string &osName)
{
    const std::string osPath = std::string("/tmp/voxa_warp_test_") +
                               std::to_string(getpid()) + "_" + osName;
    std::ofstream oOut(osPath, std::ios::binary);
    oOut.write(static_cast<const char *>(p), static_cast<std::streamsize>(nBytes));
    return osPath;
}

/* Reads whitespace-separated numbers printed by the oracle. */
inline std::vector<double> ParseNumbers(const std::string &os)
{
    std::vector<double> a;
    std::istringstream oIn(os);
    oIn.imbue(std::locale::classic());
    double d;
    while (oIn >> d)
        a.push_back(d);
    return a;
}

inline std::string Num(double d)
{
    char sz[64];
    QOXsnprintf(sz, sizeof(sz), "%.17g", d);
    return sz;
}

}  // namespace warptest

#endif
