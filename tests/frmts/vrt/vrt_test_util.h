// Helpers of the virtual raster tests: documents written as files of the
// virtual file layer, opening through the open road restricted to the VRT
// driver (GeoTIFF and MEM registered for the sources), in-memory source
// datasets filled from vectors, and whole-band reads.
#ifndef VRT_TEST_UTIL_H_INCLUDED
#define VRT_TEST_UTIL_H_INCLUDED

#include "voxa_priv.h"
#include "voxa_frmts.h"
#include "voxa_mem.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include "common/dataset_ptr.h"
#include "common/python_oracle.h"
#include "common/report_catcher.h"
#include "common/test_files.h"

#include "../../../frmts/vrt/vrtdataset.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vrttest
{

using voxatest::DatasetCloser;
using voxatest::DatasetPtr;

inline void RegisterDrivers()
{
    VOXARegister_VRT();
    VOXARegister_GTiff();
    VOXARegister_MEM();
}

inline void WriteFile(const std::string &osName, const std::string &osBytes)
{
    VUQLFILE *fp = VUQFOpenL(osName.c_str(), "wb");
    ASSERT_NE(fp, nullptr) << osName;
    ASSERT_EQ(VUQFWriteL(osBytes.data(), 1, osBytes.size(), fp),
              osBytes.size());
    VUQFCloseL(fp);
}

/* Opens through the open road (any registered driver), errors silenced. */
inline DatasetPtr Open(const std::string &osName, bool bUpdate = false,
                       QSLConstList papszOpenOptions = nullptr)
{
    RegisterDrivers();
    QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
    return DatasetPtr(VOXADataset::Open(
        osName.c_str(),
        VOXA_OF_RASTER | (bUpdate ? VOXA_OF_UPDATE : VOXA_OF_READONLY),
        nullptr, papszOpenOptions));
}

/* A MEM dataset of the given type filled band by band from adfValues
 * (band after band, row-major). */
inline DatasetPtr MakeMem(int nXSize, int nYSize, int nBands,
                          VOXADataType eType,
                          const std::vector<double> &adfValues,
                          const char *pszName = "")
{
    RegisterDrivers();
    auto poDriver =
        static_cast<VOXADriver *>(VOXAGetDriverByName("MEM"));
    DatasetPtr poDS(
        poDriver->Create(pszName, nXSize, nYSize, nBands, eType, nullptr));
    if (poDS && !adfValues.empty())
    {
        EXPECT_EQ(poDS->RasterIO(VF_Write, 0, 0, nXSize, nYSize,
                                 const_cast<double *>(adfValues.data()),
                                 nXSize, nYSize, VDT_Float64, nBands, nullptr,
                                 0, 0, 0, nullptr),
                  QE_None);
    }
    return poDS;
}

/* A window of a band as doubles. */
inline std::vector<double> Read(VOXARasterBand *poBand, int nXOff, int nYOff,
                                int nXSize, int nYSize, int nBufXSize = 0,
                                int nBufYSize = 0,
                                VOXADataType eBufType = VDT_Float64,
                                QOXErr *peErr = nullptr)
{
    if (nBufXSize == 0)
        nBufXSize = nXSize;
    if (nBufYSize == 0)
        nBufYSize = nYSize;
    std::vector<double> adf(static_cast<size_t>(nBufXSize) * nBufYSize, -999);
    std::vector<uint8_t> abyBuf(adf.size() *
                                VOXAGetDataTypeSizeBytes(eBufType));
    const QOXErr eErr =
        poBand->RasterIO(VF_Read, nXOff, nYOff, nXSize, nYSize, abyBuf.data(),
                         nBufXSize, nBufYSize, eBufType, 0, 0, nullptr);
    if (peErr)
        *peErr = eErr;
    else
        EXPECT_EQ(eErr, QE_None);
    VOXACopyWords(abyBuf.data(), eBufType, VOXAGetDataTypeSizeBytes(eBufType),
                  adf.data(), VDT_Float64, 8, static_cast<int>(adf.size()));
    return adf;
}

inline std::vector<double> ReadAll(VOXARasterBand *poBand,
                                   VOXADataType eBufType = VDT_Float64)
{
    return Read(poBand, 0, 0, poBand->GetXSize(), poBand->GetYSize(), 0, 0,
                eBufType);
}

/* A unique "/vuqmem/" name for a test. */
inline std::string MemName(const std::string &osBase)
{
    static int nCounter = 0;
    return "/vuqmem/vrttest_" + std::to_string(++nCounter) + "_" + osBase;
}

}  // namespace vrttest

#endif /* VRT_TEST_UTIL_H_INCLUDED */
