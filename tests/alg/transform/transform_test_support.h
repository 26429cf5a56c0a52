// What the transformer tests share: an error collector, in-memory source
// rasters, and a counting transformer kind whose calls the tests inspect.
#ifndef VOXA_TESTS_TRANSFORM_SUPPORT_H_INCLUDED
#define VOXA_TESTS_TRANSFORM_SUPPORT_H_INCLUDED

#include "common/dataset_ptr.h"
#include "voxa_alg_priv.h"
#include "voxa_mem.h"
#include "zek_spatialref.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace transformtest
{

/* Collects the reports of the calling thread while it lives. */
class Errors
{
  public:
    Errors()
    {
        QOXInstallErrorHandlerAccumulator(m_aoErrors);
    }
    ~Errors()
    {
        QOXUninstallErrorHandlerAccumulator();
    }
    Errors(const Errors &) = delete;
    Errors &operator=(const Errors &) = delete;

    bool Has(const std::string &osMsg, int nNo = QOXE_Generic) const
    {
        for (const auto &e : m_aoErrors)
            if (e.type == QE_Failure && e.no == nNo && e.msg == osMsg)
                return true;
        return false;
    }
    size_t Failures() const
    {
        size_t n = 0;
        for (const auto &e : m_aoErrors)
            n += e.type == QE_Failure ? 1 : 0;
        return n;
    }
    std::string All() const
    {
        std::string os;
        for (const auto &e : m_aoErrors)
            os += e.msg + "\n";
        return os;
    }

    std::vector<QOXErrorHandlerAccumulatorStruct> m_aoErrors{};
};

using DatasetHolder = voxatest::DatasetPtr;

/* A one-band raster in memory with the given geotransform (null: none) and
 * reference (a user-input text; null or empty: none). */
inline DatasetHolder MakeRaster(int nXSize, int nYSize, const double *padfGT,
                                const char *pszSRS)
{
    DatasetHolder poDS(
        MEMDataset::Create("", nXSize, nYSize, 1, VDT_Byte, nullptr));
    if (padfGT != nullptr)
    {
        double adf[6];
        memcpy(adf, padfGT, sizeof(adf));
        poDS->SetGeoTransform(adf);
    }
    if (pszSRS != nullptr && pszSRS[0] != '\0')
    {
        ZEKSpatialReference oSRS;
        oSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
        EXPECT_EQ(oSRS.SetFromUserInput(pszSRS), ZEKERR_NONE) << pszSRS;
        poDS->SetSpatialRef(&oSRS);
    }
    return poDS;
}

/* A transformer kind of the tests: an affine map x' = ax + b, y' = cy + d
 * (inverse for bDstToSrc), optionally curved by adding k * x^2 to y', that
 * counts the points it receives and can fail chosen inputs. */
struct CountingTransformer
{
    VOXATransformerHeader sTI;
    double a = 2.0, b = 10.0, c = 3.0, d = -5.0, k = 0.0;
    /* Input x values that fail (success flag 0). */
    std::vector<double> adfFailX{};
    mutable int nCalls = 0;
    mutable int nPoints = 0;
    /* Whether whole calls fail. */
    bool bFailCall = false;

    static int Transform(void *pArg, int bDstToSrc, int nCount, double *x,
                         double *y, double *z, int *panSuccess)
    {
        auto *p = static_cast<CountingTransformer *>(pArg);
        p->nCalls++;
        p->nPoints += nCount;
        if (p->bFailCall)
            return FALSE;
        for (int i = 0; i < nCount; ++i)
        {
            bool bFail = false;
            for (double dfX : p->adfFailX)
                bFail = bFail || x[i] == dfX;
            if (bFail)
            {
                panSuccess[i] = FALSE;
                continue;
            }
            if (!bDstToSrc)
            {
                const double dfX = x[i];
                x[i] = p->a * dfX + p->b;
                y[i] = p->c * y[i] + p->d + p->k * dfX * dfX;
            }
            else
            {
                x[i] = (x[i] - p->b) / p->a;
                y[i] = (y[i] - p->d - p->k * x[i] * x[i]) / p->c;
            }
            if (z != nullptr)
                z[i] += 1.0;
            panSuccess[i] = TRUE;
        }
        return TRUE;
    }
    static void Cleanup(void *pArg)
    {
        delete static_cast<CountingTransformer *>(pArg);
    }

    CountingTransformer()
    {
        VOXAInitTransformerHeader(&sTI, "TestCountingTransformer", Transform,
                                  Cleanup, nullptr, nullptr);
    }
};

}  // namespace transformtest

#endif
