// Helpers of the GeoTIFF driver tests: a scratch directory, shell tools of
// the field (tiffcp, tiffset, geotifcp, listgeo), and whole-band reads.
#ifndef GTIFF_TEST_UTIL_H_INCLUDED
#define GTIFF_TEST_UTIL_H_INCLUDED

#include "voxa_priv.h"
#include "voxa_frmts.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_vuq.h"

#include "common/dataset_ptr.h"
#include "common/python_oracle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace gtifftest
{

using voxatest::DatasetCloser;
using voxatest::DatasetPtr;

inline DatasetPtr OpenDS(const std::string &osName,
                         const char *const *papszOpenOptions = nullptr)
{
    VOXARegister_GTiff();
    const char *const apszDrivers[] = {"GTiff", nullptr};
    return DatasetPtr(VOXADataset::Open(osName.c_str(), VOXA_OF_RASTER,
                                        apszDrivers, papszOpenOptions));
}

/* The registered "GTiff" driver. */
inline VOXADriver *RegisteredGTiffDriver()
{
    VOXARegister_GTiff();
    return GetVOXADriverManager()->GetDriverByName("GTiff");
}

/* Runs a shell command; true when it exits 0. Output goes to osOut. */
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

inline bool HasTool(const char *pszTool)
{
    return RunCmd(std::string("command -v ") + pszTool + " >/dev/null");
}

#define GTIFF_SKIP_WITHOUT_TOOL(tool)                                         \
    do                                                                        \
    {                                                                         \
        if (!gtifftest::HasTool(tool))                                        \
            GTEST_SKIP() << tool " is not installed";                         \
    } while (0)

/* A scratch directory removed with its files at the end of the test. */
class TempDir
{
  public:
    TempDir()
    {
        char szDir[] = "/tmp/voxa_gtiff_XXXXXX";
        if (mkdtemp(szDir) != nullptr)
            m_osDir = szDir;
    }
    ~TempDir()
    {
        if (!m_osDir.empty())
            RunCmd("rm -rf '" + m_osDir + "'");
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    std::string Path(const std::string &osName) const
    {
        return m_osDir + "/" + osName;
    }
    const std::string &Dir() const
    {
        return m_osDir;
    }

  private:
    std::string m_osDir{};
};

inline std::string ReadFile(const std::string &osPath)
{
    std::ifstream oIn(osPath, std::ios::binary);
    std::stringstream oSS;
    oSS << oIn.rdbuf();
    return oSS.str();
}

/* Every band of the dataset, band after band, each in its own type. */
inline std::string ReadAllBands(VOXADataset *poDS, bool *pbOK = nullptr)
{
    std::string osAll;
    bool bOK = true;
    for (int i = 1; i <= poDS->GetRasterCount(); ++i)
    {
        VOXARasterBand *poBand = poDS->GetRasterBand(i);
        const VOXADataType eDT = poBand->GetRasterDataType();
        const size_t nBytes = static_cast<size_t>(poBand->GetXSize()) *
                              poBand->GetYSize() *
                              VOXAGetDataTypeSizeBytes(eDT);
        std::string osBand(nBytes, '\0');
        if (poBand->RasterIO(VF_Read, 0, 0, poBand->GetXSize(),
                             poBand->GetYSize(), &osBand[0],
                             poBand->GetXSize(), poBand->GetYSize(), eDT, 0,
                             0, nullptr) != QE_None)
            bOK = false;
        osAll += osBand;
    }
    if (pbOK)
        *pbOK = bOK;
    return osAll;
}

}  // namespace gtifftest

#endif
