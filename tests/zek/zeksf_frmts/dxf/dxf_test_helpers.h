// Helpers shared by the DXF tests: drawings written into "/vuqmem/" from
// group lists, data sources opened on them, and ezdxf (the Debian
// python3-ezdxf) as the independent oracle.
#ifndef DXF_TEST_HELPERS_H_INCLUDED
#define DXF_TEST_HELPERS_H_INCLUDED

#include "../../../../zek/zeksf_frmts/dxf/zek_dxf.h"

#include "../../../common/python_oracle.h"
#include "../../../common/report_catcher.h"
#include "../../../common/test_files.h"

#include "qox_conv.h"
#include "qox_vuq.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace dxftest
{

using voxatest::DebugReports;
using voxatest::ReportCatcher;

typedef std::vector<std::pair<int, std::string>> GroupList;

/* The text of a list of groups, one code line and one value line each. */
inline std::string GroupsToText(const GroupList &aoGroups,
                                const char *pszEOL = "\n")
{
    std::string osText;
    for (const auto &oGroup : aoGroups)
    {
        osText += std::to_string(oGroup.first) + pszEOL + oGroup.second +
                  pszEOL;
    }
    return osText;
}

inline void WriteMemFile(const std::string &osPath, const std::string &osData)
{
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(VUQFWriteL(osData.data(), 1, osData.size(), fp), osData.size());
    VUQFCloseL(fp);
}

/* A "/vuqmem/" file removed at the end of the scope. */
class MemFile
{
    std::string m_osPath;

  public:
    MemFile(const std::string &osName, const std::string &osData)
        : m_osPath("/vuqmem/dxftest/" + osName)
    {
        WriteMemFile(m_osPath, osData);
    }
    ~MemFile()
    {
        VUQUnlink(m_osPath.c_str());
    }
    MemFile(const MemFile &) = delete;
    MemFile &operator=(const MemFile &) = delete;
    const char *Path() const
    {
        return m_osPath.c_str();
    }
};

/* Groups of a minimal drawing: the given HEADER and TABLES contents (each
 * section left out when its list is empty and bWithSection false) and an
 * empty ENTITIES section. */
inline GroupList Drawing(const GroupList &aoHeader, const GroupList &aoTables,
                         bool bBlocks = true, bool bEntities = true)
{
    GroupList aoGroups;
    aoGroups.push_back({0, "SECTION"});
    aoGroups.push_back({2, "HEADER"});
    aoGroups.insert(aoGroups.end(), aoHeader.begin(), aoHeader.end());
    aoGroups.push_back({0, "ENDSEC"});
    aoGroups.push_back({0, "SECTION"});
    aoGroups.push_back({2, "TABLES"});
    aoGroups.insert(aoGroups.end(), aoTables.begin(), aoTables.end());
    aoGroups.push_back({0, "ENDSEC"});
    if (bBlocks)
    {
        aoGroups.push_back({0, "SECTION"});
        aoGroups.push_back({2, "BLOCKS"});
        aoGroups.push_back({0, "ENDSEC"});
    }
    if (bEntities)
    {
        aoGroups.push_back({0, "SECTION"});
        aoGroups.push_back({2, "ENTITIES"});
        aoGroups.push_back({0, "ENDSEC"});
    }
    aoGroups.push_back({0, "EOF"});
    return aoGroups;
}

/* One table of the TABLES section holding the given records, each a list
 * of groups that starts with its code-0 record name. */
inline GroupList Table(const char *pszName,
                       const std::vector<GroupList> &aoRecords)
{
    GroupList aoGroups{{0, "TABLE"}, {2, pszName}, {70, "1"}};
    for (const auto &aoRecord : aoRecords)
        aoGroups.insert(aoGroups.end(), aoRecord.begin(), aoRecord.end());
    aoGroups.push_back({0, "ENDTAB"});
    return aoGroups;
}

inline GroupList Concat(const std::vector<GroupList> &aoLists)
{
    GroupList aoAll;
    for (const auto &aoList : aoLists)
        aoAll.insert(aoAll.end(), aoList.begin(), aoList.end());
    return aoAll;
}

/* Opens a data source on a drawing's text; null when Open fails. */
inline std::unique_ptr<ZEKDXFDataSource>
OpenText(const std::string &osText, bool bHeaderOnly = false,
         const char *pszName = "drawing.dxf")
{
    const std::string osPath = std::string("/vuqmem/dxftest/") + pszName;
    WriteMemFile(osPath, osText);
    std::unique_ptr<ZEKDXFDataSource> poDS(new ZEKDXFDataSource());
    const bool bOK = poDS->Open(osPath.c_str(), bHeaderOnly);
    if (!bOK)
        poDS.reset();
    return poDS;
}

inline std::string Num(double df)
{
    char szBuf[64];
    QOXsnprintf(szBuf, sizeof(szBuf), "%.17g", df);
    return szBuf;
}

inline std::vector<double> ParseNumbers(const std::string &osText)
{
    // Whitespace-separated numbers; "nan" is kept as a NaN.
    std::vector<double> adf;
    std::istringstream oIn(osText);
    std::string osWord;
    while (oIn >> osWord)
    {
        if (osWord == "nan")
            adf.push_back(std::numeric_limits<double>::quiet_NaN());
        else
            adf.push_back(QOXAtof(osWord.c_str()));
    }
    return adf;
}

/* Runs an ezdxf script; fails the test (and returns false) when it does
 * not run. */
inline bool RunOracle(const std::string &osScript, std::string &osOut)
{
    const bool bOK = voxatest::RunPythonScript(osScript, osOut);
    EXPECT_TRUE(bOK) << osOut;
    return bOK;
}

}  // namespace dxftest

#endif /* DXF_TEST_HELPERS_H_INCLUDED */
