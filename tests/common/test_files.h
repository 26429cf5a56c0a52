// Files of the tests: a scratch directory on disk that goes away with its
// content at the end of the scope, and the whole content of a file read
// through the virtual file layer.
#ifndef VOXA_TESTS_COMMON_TEST_FILES_H_INCLUDED
#define VOXA_TESTS_COMMON_TEST_FILES_H_INCLUDED

#include "qox_vuq.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace voxatest
{

/* A fresh directory under /tmp named after pszPrefix, removed with its
 * content at the end of the scope. When it cannot be made, Dir() is empty
 * and nothing is removed. */
class ScratchDir
{
    std::string m_osDir{};

  public:
    explicit ScratchDir(const char *pszPrefix)
    {
        std::string osTemplate = std::string("/tmp/") + pszPrefix + "_XXXXXX";
        if (mkdtemp(&osTemplate[0]) != nullptr)
            m_osDir = osTemplate;
    }
    ~ScratchDir()
    {
        if (!m_osDir.empty())
            VUQRmdirRecursive(m_osDir.c_str());
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    const std::string &Dir() const
    {
        return m_osDir;
    }
    std::string Path(const std::string &osName) const
    {
        return m_osDir + "/" + osName;
    }
    std::string operator/(const std::string &osName) const
    {
        return Path(osName);
    }
};

/* The whole content of a file; empty when it cannot be opened. */
inline std::string ReadWholeFile(const std::string &osPath)
{
    std::string osData;
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "rb");
    if (fp == nullptr)
        return osData;
    char achBuf[4096];
    size_t nRead;
    while ((nRead = VUQFReadL(achBuf, 1, sizeof(achBuf), fp)) > 0)
        osData.append(achBuf, nRead);
    VUQFCloseL(fp);
    return osData;
}

}  // namespace voxatest

#endif /* VOXA_TESTS_COMMON_TEST_FILES_H_INCLUDED */
