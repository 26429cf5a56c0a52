// Shared pieces of the HFA library tests: the library's private classes,
// scratch files and report collection.
#ifndef VOXA_TESTS_HFA_TEST_UTIL_H_INCLUDED
#define VOXA_TESTS_HFA_TEST_UTIL_H_INCLUDED

#include "../../../frmts/hfa/hfa_p.h"

#include "qox_conv.h"
#include "qox_csv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include "common/python_oracle.h"
#include "common/report_catcher.h"
#include "common/test_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace hfatest
{

using voxatest::DebugReports;
using voxatest::ReportCatcher;
using voxatest::ScratchDir;

/* Makes the support files of the source tree findable while it lives. */
struct SupportFiles
{
    SupportFiles()
    {
        CSVDeaccess(nullptr);
        QOXPushFinderLocation(VOXA_TEST_DATA_DIR);
    }
    ~SupportFiles()
    {
        QOXPopFinderLocation();
        CSVDeaccess(nullptr);
    }
    SupportFiles(const SupportFiles &) = delete;
    SupportFiles &operator=(const SupportFiles &) = delete;
};

/* Writes osBytes as the whole file osPath. */
inline void WriteBytes(const std::string &osPath, const std::string &osBytes)
{
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb");
    ASSERT_NE(fp, nullptr) << osPath;
    if (!osBytes.empty())
    {
        ASSERT_EQ(VUQFWriteL(osBytes.data(), osBytes.size(), 1, fp), 1u);
    }
    VUQFCloseL(fp);
}

/* Bytes of one block as stored uncompressed. */
inline size_t StoredBlockBytes(int nBlockSize, EPTType eType)
{
    return (static_cast<size_t>(nBlockSize) * nBlockSize *
                HFAGetDataTypeBits(eType) +
            7) /
           8;
}

/* Size of a caller's block buffer. */
inline size_t BufferBlockBytes(int nBlockSize, EPTType eType)
{
    const int nChunk =
        HFAGetDataTypeBits(eType) / 8 > 1 ? HFAGetDataTypeBits(eType) / 8 : 1;
    return static_cast<size_t>(nBlockSize) * nBlockSize * nChunk;
}

inline uint32_t ReadU32(const std::string &os, size_t nOffset)
{
    return HFAGetU32(reinterpret_cast<const uint8_t *>(os.data()) + nOffset);
}

}  // namespace hfatest

#endif
