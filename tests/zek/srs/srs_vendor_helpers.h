// Helpers of the vendor-dialect tests (PCI, USGS, Panorama, Ozi, ER
// Mapper): support-file locations, PROJ-string comparison and fixture files.
#ifndef SRS_VENDOR_HELPERS_H_INCLUDED
#define SRS_VENDOR_HELPERS_H_INCLUDED

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qox_conv.h"
#include "qox_csv.h"
#include "qox_vuq.h"
#include "srs_test_helpers.h"

namespace srsvendor
{

/* Makes one directory the first place where support files are found while
 * it lives, and forgets the support tables loaded from elsewhere. */
struct FinderLocation
{
    explicit FinderLocation(const char *pszDir)
    {
        CSVDeaccess(nullptr);
        QOXPushFinderLocation(pszDir);
    }
    ~FinderLocation()
    {
        QOXPopFinderLocation();
        CSVDeaccess(nullptr);
    }
    FinderLocation(const FinderLocation &) = delete;
    FinderLocation &operator=(const FinderLocation &) = delete;
};

/* The support files of the source tree. */
struct SupportFiles : FinderLocation
{
    SupportFiles() : FinderLocation(VOXA_TEST_DATA_DIR)
    {
    }
};

/* A directory of "/vuqmem/" holding the given files while it lives; the
 * finder looks there first. */
struct FixtureDir
{
    std::string osDir;
    std::vector<std::string> aosFiles;
    std::unique_ptr<FinderLocation> poLocation;

    FixtureDir(const std::string &osName,
               const std::map<std::string, std::string> &oFiles)
        : osDir("/vuqmem/" + osName)
    {
        VUQMkdir(osDir.c_str(), 0755);
        for (const auto &oFile : oFiles)
        {
            const std::string osPath = osDir + "/" + oFile.first;
            EXPECT_TRUE(srstest::WriteTextFile(osPath, oFile.second)) << osPath;
            aosFiles.push_back(osPath);
        }
        poLocation = std::make_unique<FinderLocation>(osDir.c_str());
    }
    ~FixtureDir()
    {
        poLocation.reset();
        for (const auto &osPath : aosFiles)
            VUQUnlink(osPath.c_str());
        VUQRmdir(osDir.c_str());
    }
    FixtureDir(const FixtureDir &) = delete;
    FixtureDir &operator=(const FixtureDir &) = delete;
};

/* "+key=value" tokens of a PROJ string ("+key" alone maps to ""); the
 * tokens every CRS string carries are left out. */
inline std::map<std::string, std::string> ProjTokens(const std::string &osProj)
{
    std::map<std::string, std::string> oMap;
    for (const auto &osToken : srstest::SplitText(osProj, ' '))
    {
        if (osToken.empty() || osToken == "+no_defs" || osToken == "+type=crs")
            continue;
        const size_t nEq = osToken.find('=');
        if (nEq == std::string::npos)
            oMap[osToken] = "";
        else
            oMap[osToken.substr(0, nEq)] = osToken.substr(nEq + 1);
    }
    return oMap;
}

inline std::string Proj4Of(const ZEKSpatialReference &oSRS)
{
    char *pszProj4 = nullptr;
    oSRS.exportToProj4(&pszProj4);
    return srstest::Take(pszProj4);
}

/* Checks that every token of the expected PROJ string is in the actual one
 * with the same value (numbers compared with a tolerance). */
inline ::testing::AssertionResult ProjHas(const std::string &osActual,
                                          const std::string &osExpected)
{
    const auto oActual = ProjTokens(osActual);
    for (const auto &oToken : ProjTokens(osExpected))
    {
        const auto oIter = oActual.find(oToken.first);
        if (oIter == oActual.end())
            return ::testing::AssertionFailure()
                   << oToken.first << " missing from " << osActual;
        if (oIter->second == oToken.second)
            continue;
        char *pszEnd1 = nullptr;
        char *pszEnd2 = nullptr;
        const double dfA = QOXStrtod(oIter->second.c_str(), &pszEnd1);
        const double dfB = QOXStrtod(oToken.second.c_str(), &pszEnd2);
        if (pszEnd1 == oIter->second.c_str() || pszEnd2 == oToken.second.c_str() ||
            std::fabs(dfA - dfB) > 1e-9 * std::max(1.0, std::fabs(dfB)))
            return ::testing::AssertionFailure()
                   << oToken.first << "=" << oIter->second << " instead of "
                   << oToken.second << " in " << osActual;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace srsvendor

#endif /* SRS_VENDOR_HELPERS_H_INCLUDED */
