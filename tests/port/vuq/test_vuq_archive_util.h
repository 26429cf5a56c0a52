// Helpers shared by the archive tests: running the field's own tools
// (python3 zipfile/tarfile, zip, unzip, tar) and moving bytes in and out of
// the file layer.
#ifndef TEST_VUQ_ARCHIVE_UTIL_H_INCLUDED
#define TEST_VUQ_ARCHIVE_UTIL_H_INCLUDED

#include "qox_error.h"
#include "qox_vuq.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace archive_test
{

// True when the program can be run from the shell.
inline bool HaveTool(const std::string &osTool)
{
    const std::string osCmd = "command -v " + osTool + " >/dev/null 2>&1";
    return system(osCmd.c_str()) == 0;
}

// Exit status of a shell command (its output goes to *posOutput when
// given), -1 when it could not run.
inline int RunCommand(const std::string &osCmd,
                      std::string *posOutput = nullptr)
{
    FILE *fp = popen((osCmd + " 2>&1").c_str(), "r");
    if (fp == nullptr)
        return -1;
    std::string osOut;
    char achBuf[4096];
    size_t nRead;
    while ((nRead = fread(achBuf, 1, sizeof(achBuf), fp)) > 0)
        osOut.append(achBuf, nRead);
    const int nStatus = pclose(fp);
    if (posOutput != nullptr)
        *posOutput = osOut;
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

// Runs a python3 script (kept in a temporary file for the run); returns
// its exit status.
inline int RunPython(const std::string &osScript,
                     std::string *posOutput = nullptr)
{
    char szName[] = "/tmp/vuqtest_py_XXXXXX";
    const int fd = mkstemp(szName);
    if (fd < 0)
        return -1;
    const bool bWritten =
        write(fd, osScript.data(), osScript.size()) ==
        static_cast<ssize_t>(osScript.size());
    close(fd);
    const int nRet = bWritten ? RunCommand(std::string("python3 ") + szName,
                                           posOutput)
                              : -1;
    unlink(szName);
    return nRet;
}

// The whole content of a file-layer path, or "<missing>".
inline std::string ReadPath(const std::string &osPath)
{
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "rb");
    if (fp == nullptr)
        return "<missing>";
    std::string osOut;
    char achBuf[65536];
    size_t nRead;
    while ((nRead = VUQFReadL(achBuf, 1, sizeof(achBuf), fp)) > 0)
        osOut.append(achBuf, nRead);
    VUQFCloseL(fp);
    return osOut;
}

inline bool WritePath(const std::string &osPath, const std::string &osData)
{
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb");
    if (fp == nullptr)
        return false;
    const bool bOK =
        VUQFWriteL(osData.data(), 1, osData.size(), fp) == osData.size();
    return VUQFCloseL(fp) == 0 && bOK;
}

// Deterministic bytes that deflate poorly.
inline std::string PseudoRandomBytes(size_t nSize, uint32_t nSeed)
{
    std::string osOut(nSize, '\0');
    uint32_t x = nSeed * 2654435761U + 1;
    for (size_t i = 0; i < nSize; i++)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        osOut[i] = static_cast<char>(x & 0xFF);
    }
    return osOut;
}

// Keeps expected errors off the console and starts from a clean record.
class QuietErrors
{
  public:
    QuietErrors()
    {
        QOXPushErrorHandler(QOXQuietErrorHandler);
        QOXErrorReset();
    }
    ~QuietErrors()
    {
        QOXPopErrorHandler();
    }
    QuietErrors(const QuietErrors &) = delete;
    QuietErrors &operator=(const QuietErrors &) = delete;
};

}  // namespace archive_test

#endif
