// Helpers of the raw-binary driver tests: fixtures written as files of the
// virtual file layer (in "/vuqmem/" or a scratch directory), opening
// through the open road restricted to one driver, and whole-band reads.
#ifndef RAW_TEST_UTIL_H_INCLUDED
#define RAW_TEST_UTIL_H_INCLUDED

#include "voxa_priv.h"
#include "voxa_frmts.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include "common/dataset_ptr.h"
#include "common/python_oracle.h"
#include "common/test_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace rawtest
{

using voxatest::DatasetCloser;
using voxatest::DatasetPtr;

inline void RegisterRawDrivers()
{
    /* State Plane zones and ESRI projections come from the support files
     * of the source tree. */
    static const bool bFinder = []
    {
        QOXPushFinderLocation(VOXA_TEST_DATA_DIR);
        return true;
    }();
    (void)bFinder;
    VOXARegister_GenBin();
    VOXARegister_ENVI();
    VOXARegister_EHdr();
    VOXARegister_GTX();
    VOXARegister_LOSLAS();
    VOXARegister_NTv2();
    VOXARegister_CTable2();
    VOXARegister_BYN();
    VOXARegister_PAux();
    VOXARegister_MFF();
    VOXARegister_HKV();
    VOXARegister_RRASTER();
}

inline void WriteFile(const std::string &osName, const std::string &osBytes)
{
    VUQLFILE *fp = VUQFOpenL(osName.c_str(), "wb");
    ASSERT_NE(fp, nullptr) << osName;
    ASSERT_EQ(VUQFWriteL(osBytes.data(), 1, osBytes.size(), fp),
              osBytes.size());
    VUQFCloseL(fp);
}

inline std::string ReadFile(const std::string &osName)
{
    return voxatest::ReadWholeFile(osName);
}

inline bool FileExists(const std::string &osName)
{
    VUQStatBufL sStat;
    return VUQStatL(osName.c_str(), &sStat) == 0;
}

inline uint64_t FileSize(const std::string &osName)
{
    VUQStatBufL sStat;
    return VUQStatL(osName.c_str(), &sStat) == 0
               ? static_cast<uint64_t>(sStat.st_size)
               : 0;
}

inline void QOX_STDCALL CollectMessages(QOXErr, QOXErrorNum,
                                        const char *pszMsg)
{
    static_cast<std::vector<std::string> *>(QOXGetErrorHandlerUserData())
        ->push_back(pszMsg);
}

/* Opens through the open road with only pszDriver allowed. Errors are
 * silenced but stay readable through QOXGetLastErrorMsg; with paosMessages
 * every message reported is collected there. */
inline DatasetPtr OpenWith(const char *pszDriver, const std::string &osName,
                           bool bUpdate = false,
                           std::vector<std::string> *paosMessages = nullptr)
{
    RegisterRawDrivers();
    const char *const apszDrivers[] = {pszDriver, nullptr};
    QOXErrorReset();
    QOXErrorHandlerScope oQuiet(paosMessages ? CollectMessages
                                             : QOXQuietErrorHandler,
                                paosMessages);
    return DatasetPtr(VOXADataset::Open(
        osName.c_str(),
        VOXA_OF_RASTER | (bUpdate ? VOXA_OF_UPDATE : VOXA_OF_READONLY),
        apszDrivers, nullptr));
}

inline VOXADriver *Driver(const char *pszName)
{
    RegisterRawDrivers();
    return static_cast<VOXADriver *>(VOXAGetDriverByName(pszName));
}

/* A whole band as doubles. */
inline std::vector<double> ReadBand(VOXADataset *poDS, int nBand)
{
    VOXARasterBand *poBand = poDS->GetRasterBand(nBand);
    std::vector<double> adf(static_cast<size_t>(poBand->GetXSize()) *
                            poBand->GetYSize());
    EXPECT_EQ(poBand->RasterIO(VF_Read, 0, 0, poBand->GetXSize(),
                               poBand->GetYSize(), adf.data(),
                               poBand->GetXSize(), poBand->GetYSize(),
                               VDT_Float64, 0, 0, nullptr),
              QE_None);
    return adf;
}

inline std::vector<double> GeoTransform(VOXADataset *poDS, bool *pbOK = nullptr)
{
    std::vector<double> adf(6);
    const QOXErr eErr = poDS->GetGeoTransform(adf.data());
    if (pbOK)
        *pbOK = eErr == QE_None;
    return adf;
}

/* A scratch directory removed with its files at the end of the scope. */
class ScratchDir : public voxatest::ScratchDir
{
  public:
    ScratchDir() : voxatest::ScratchDir("voxa_raw")
    {
    }
};

/* Removes every file of a "/vuqmem/" directory at the end of the scope. */
class MemDir
{
    std::string m_osDir;

  public:
    explicit MemDir(const std::string &osName) : m_osDir("/vuqmem/" + osName)
    {
        VUQMkdir(m_osDir.c_str(), 0755);
    }
    ~MemDir()
    {
        VUQRmdirRecursive(m_osDir.c_str());
    }
    MemDir(const MemDir &) = delete;
    MemDir &operator=(const MemDir &) = delete;
    std::string Path(const std::string &osName) const
    {
        return m_osDir + "/" + osName;
    }
};

}  // namespace rawtest

#endif /* RAW_TEST_UTIL_H_INCLUDED */
