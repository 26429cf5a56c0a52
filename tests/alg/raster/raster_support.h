// What the raster-analysis tests share: in-memory rasters filled from and
// read into vectors, and a scratch directory set as the temporary
// directory so that a test can see the work files an algorithm leaves.
#ifndef VOXA_TESTS_ALG_RASTER_SUPPORT_H_INCLUDED
#define VOXA_TESTS_ALG_RASTER_SUPPORT_H_INCLUDED

#include "common/dataset_ptr.h"
#include "../grid/numpy_exchange.h"

#include "../../common/report_catcher.h"
#include "qox_conv.h"
#include "qox_string.h"
#include "voxa_alg.h"
#include "voxa_frmts.h"
#include "voxa_mem.h"
#include "voxa_priv.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace rastertest
{

using DatasetHolder = voxatest::DatasetPtr;

inline DatasetHolder MakeRaster(int nXSize, int nYSize, VOXADataType eType,
                                int nBands = 1)
{
    return DatasetHolder(
        MEMDataset::Create("", nXSize, nYSize, nBands, eType, nullptr));
}

inline VOXARasterBandH Band(const DatasetHolder &poDS, int nBand = 1)
{
    return VOXARasterBand::ToHandle(poDS->GetRasterBand(nBand));
}

template <class T> VOXADataType TypeOf();
template <> inline VOXADataType TypeOf<uint8_t>()
{
    return VDT_Byte;
}
template <> inline VOXADataType TypeOf<int32_t>()
{
    return VDT_Int32;
}
template <> inline VOXADataType TypeOf<float>()
{
    return VDT_Float32;
}
template <> inline VOXADataType TypeOf<double>()
{
    return VDT_Float64;
}

template <class T>
void Write(VOXARasterBandH hBand, const std::vector<T> &a)
{
    const int nX = VOXAGetRasterBandXSize(hBand);
    const int nY = VOXAGetRasterBandYSize(hBand);
    ASSERT_EQ(a.size(), static_cast<size_t>(nX) * nY);
    ASSERT_EQ(VOXARasterIO(hBand, VF_Write, 0, 0, nX, nY,
                           const_cast<T *>(a.data()), nX, nY, TypeOf<T>(), 0,
                           0),
              QE_None);
}

template <class T> std::vector<T> Read(VOXARasterBandH hBand)
{
    const int nX = VOXAGetRasterBandXSize(hBand);
    const int nY = VOXAGetRasterBandYSize(hBand);
    std::vector<T> a(static_cast<size_t>(nX) * nY);
    EXPECT_EQ(VOXARasterIO(hBand, VF_Read, 0, 0, nX, nY, a.data(), nX, nY,
                           TypeOf<T>(), 0, 0),
              QE_None);
    return a;
}

/* Points the temporary directory at a fresh scratch directory for the
 * scope; Entries() lists what is left in it. */
class TempDirScope
{
  public:
    TempDirScope()
        : m_oDir("voxa_algtmp"),
          m_oSetter("QOX_TMPDIR", m_oDir.Dir().c_str(), false)
    {
    }
    int Entries() const
    {
        char **papszList = VUQReadDir(m_oDir.Dir().c_str());
        int n = 0;
        for (char **p = papszList; p && *p; ++p)
            if (strcmp(*p, ".") != 0 && strcmp(*p, "..") != 0)
                n++;
        QSLDestroy(papszList);
        return n;
    }
    const std::string &Dir() const
    {
        return m_oDir.Dir();
    }

  private:
    voxatest::ScratchDir m_oDir;
    QOXConfigOptionSetter m_oSetter;
};

/* A progress function that answers false from its nth call on (counted
 * from 1), counting the calls. */
struct StopAt
{
    int nStopAt;
    int nCalls = 0;
    std::vector<std::string> aosMessages{};

    static int QOX_STDCALL Func(double, const char *pszMsg, void *pData)
    {
        auto *p = static_cast<StopAt *>(pData);
        p->nCalls++;
        p->aosMessages.push_back(pszMsg ? pszMsg : "(null)");
        return p->nCalls < p->nStopAt;
    }
};

}  // namespace rastertest

#endif
