// What the rasteriser tests share: in-memory rasters, geometries from WKT,
// whole-band reads and numbers printed for the Python oracle.
#ifndef VOXA_TESTS_RASTERIZE_SUPPORT_H_INCLUDED
#define VOXA_TESTS_RASTERIZE_SUPPORT_H_INCLUDED

#include "common/dataset_ptr.h"
#include "voxa_alg.h"
#include "voxa_mem.h"
#include "zek_geometry.h"

#include <gtest/gtest.h>

#include <locale>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace rasterizetest
{

using DatasetHolder = voxatest::DatasetPtr;

inline DatasetHolder MakeRaster(int nXSize, int nYSize, int nBands = 1,
                                VOXADataType eType = VDT_Byte)
{
    return DatasetHolder(
        MEMDataset::Create("", nXSize, nYSize, nBands, eType, nullptr));
}

inline VOXADatasetH H(const DatasetHolder &po)
{
    return VOXADataset::ToHandle(po.get());
}

inline std::unique_ptr<ZEKGeometry> Geom(const std::string &osWKT)
{
    ZEKGeometry *poGeom = nullptr;
    EXPECT_EQ(ZEKGeometryFactory::createFromWkt(osWKT.c_str(), nullptr,
                                                &poGeom),
              ZEKERR_NONE)
        << osWKT;
    return std::unique_ptr<ZEKGeometry>(poGeom);
}

inline ZEKGeometryH GH(const std::unique_ptr<ZEKGeometry> &po)
{
    return ZEKGeometry::ToHandle(po.get());
}

/* A whole band as doubles, row after row. */
inline std::vector<double> ReadBand(const DatasetHolder &poDS, int nBand = 1)
{
    const int nX = poDS->GetRasterXSize();
    const int nY = poDS->GetRasterYSize();
    std::vector<double> a(static_cast<size_t>(nX) * nY);
    EXPECT_EQ(VOXARasterIO(VOXAGetRasterBand(H(poDS), nBand), VF_Read, 0, 0,
                           nX, nY, a.data(), nX, nY, VDT_Float64, 0, 0),
              QE_None);
    return a;
}

/* Numbers in the C locale, whatever the suite's locale. */
inline std::string Num(double dfV)
{
    std::ostringstream o;
    o.imbue(std::locale::classic());
    o.precision(17);
    o << dfV;
    return o.str();
}

}  // namespace rasterizetest

#endif
