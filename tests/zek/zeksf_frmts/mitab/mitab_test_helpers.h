// Helpers shared by the MapInfo driver tests: the driver's private headers,
// a scoped report collector and whole-file access through the file layer.
#ifndef MITAB_TEST_HELPERS_H_INCLUDED
#define MITAB_TEST_HELPERS_H_INCLUDED

#include "../../../../zek/zeksf_frmts/mitab/mitab.h"
#include "../../../../zek/zeksf_frmts/mitab/mitab_priv.h"
#include "../../../../zek/zeksf_frmts/mitab/mitab_utils.h"

#include "../../../common/python_oracle.h"
#include "../../../common/report_catcher.h"
#include "../../../common/test_files.h"

#include "qox_vuq.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mitabtest
{

/* Keeps the reports of the scope (debug messages apart). */
class Catcher : public voxatest::ReportCatcher
{
  public:
    Catcher() : voxatest::ReportCatcher(voxatest::DebugReports::Apart)
    {
    }
    bool HasNumber(int nNum) const
    {
        for (auto n : m_anNum)
            if (static_cast<int>(n) == nNum)
                return true;
        return false;
    }
};

inline void WriteBytes(const std::string &osPath,
                       const std::vector<unsigned char> &aby)
{
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    if (!aby.empty())
        VUQFWriteL(aby.data(), 1, aby.size(), fp);
    VUQFCloseL(fp);
}

inline std::vector<unsigned char> ReadBytes(const std::string &osPath)
{
    const std::string os = voxatest::ReadWholeFile(osPath);
    return std::vector<unsigned char>(os.begin(), os.end());
}

}  // namespace mitabtest

#endif
