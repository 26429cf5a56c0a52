// Helpers of the PNG driver tests: fixtures made by Pillow and pnmtopng in
// a scratch directory, and whole-image reads through the driver.
#ifndef PNG_TEST_UTIL_H_INCLUDED
#define PNG_TEST_UTIL_H_INCLUDED

#include "voxa_priv.h"
#include "voxa_frmts.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_vuq.h"

#include "common/dataset_ptr.h"
#include "common/python_oracle.h"
#include "common/report_catcher.h"
#include "common/test_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace pngtest
{

using voxatest::DatasetCloser;
using voxatest::DatasetPtr;

inline void RegisterDrivers()
{
    VOXARegister_PNG();
    VOXARegister_MEM();
}

inline VOXADriver *PNGDriver()
{
    RegisterDrivers();
    return GetVOXADriverManager()->GetDriverByName("PNG");
}

inline DatasetPtr OpenPNG(const std::string &osName, bool bUpdate = false)
{
    RegisterDrivers();
    const char *const apszDrivers[] = {"PNG", nullptr};
    return DatasetPtr(VOXADataset::Open(
        osName.c_str(), VOXA_OF_RASTER | (bUpdate ? VOXA_OF_UPDATE : 0),
        apszDrivers));
}

inline bool RunCmd(const std::string &osCmd, std::string *posOut = nullptr)
{
    FILE *fp = popen((osCmd + " 2>&1").c_str(), "r");
    if (fp == nullptr)
        return false;
    std::string osOut;
    char szBuf[4096];
    size_t nRead;
    while ((nRead = fread(szBuf, 1, sizeof(szBuf), fp)) > 0)
        osOut.append(szBuf, nRead);
    const bool bOK = pclose(fp) == 0;
    if (posOut)
        *posOut = osOut;
    return bOK;
}

inline bool HaveTool(const char *pszTool)
{
    return RunCmd(std::string("command -v ") + pszTool + " >/dev/null");
}

#define PNG_SKIP_WITHOUT_TOOL(tool)                                           \
    do                                                                        \
    {                                                                         \
        if (!pngtest::HaveTool(tool))                                         \
            GTEST_SKIP() << tool << " is not installed";                      \
    } while (false)

inline std::string Py(const std::string &osScript)
{
    std::string osOut;
    EXPECT_TRUE(voxatest::RunPythonScript(osScript, osOut)) << osOut;
    return osOut;
}

/* All bands, pixel-interleaved, in the band's own type (1 or 2 bytes per
 * sample, host order), read band by band. */
inline std::string ReadAllByBand(VOXADataset *poDS)
{
    const int nBands = poDS->GetRasterCount();
    const int nX = poDS->GetRasterXSize();
    const int nY = poDS->GetRasterYSize();
    const VOXADataType eDT = poDS->GetRasterBand(1)->GetRasterDataType();
    const int nSize = VOXAGetDataTypeSizeBytes(eDT);
    std::string osData(static_cast<size_t>(nX) * nY * nBands * nSize, '\0');
    for (int i = 0; i < nBands; i++)
        EXPECT_EQ(poDS->GetRasterBand(i + 1)->RasterIO(
                      VF_Read, 0, 0, nX, nY, &osData[i * nSize], nX, nY, eDT,
                      nBands * nSize, static_cast<int64_t>(nBands) * nSize * nX,
                      nullptr),
                  QE_None);
    return osData;
}

/* The same through one dataset RasterIO of bytes. */
inline std::string ReadAllBytes(VOXADataset *poDS)
{
    const int nBands = poDS->GetRasterCount();
    const int nX = poDS->GetRasterXSize();
    const int nY = poDS->GetRasterYSize();
    std::string osData(static_cast<size_t>(nX) * nY * nBands, '\0');
    EXPECT_EQ(poDS->RasterIO(VF_Read, 0, 0, nX, nY, &osData[0], nX, nY,
                             VDT_Byte, nBands, nullptr, nBands,
                             static_cast<int64_t>(nBands) * nX, 1, nullptr),
              QE_None);
    return osData;
}

inline void WriteBytes(const std::string &osName, const std::string &osBytes)
{
    VUQLFILE *fp = VUQFOpenL(osName.c_str(), "wb");
    ASSERT_NE(fp, nullptr) << osName;
    ASSERT_EQ(VUQFWriteL(osBytes.data(), 1, osBytes.size(), fp),
              osBytes.size());
    VUQFCloseL(fp);
}

/* Python: chunks(path) lists (type, data) of a PNG file. */
inline std::string PyChunks()
{
    return "import struct, zlib\n"
           "def chunks(path):\n"
           "    d = open(path, 'rb').read()[8:]\n"
           "    out = []\n"
           "    while d:\n"
           "        n = struct.unpack('>I', d[:4])[0]\n"
           "        out.append((d[4:8].decode(), d[8:8 + n]))\n"
           "        d = d[12 + n:]\n"
           "    return out\n";
}

}  // namespace pngtest

#endif
