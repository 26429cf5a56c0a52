// The system's Python 3 (with numpy, shapely, pyproj, tifffile...) as an
// independent oracle: a test writes a script, runs it and reads what it
// prints. Tests skip when the interpreter or a module they need is missing.
#ifndef VOXA_TESTS_PYTHON_ORACLE_H_INCLUDED
#define VOXA_TESTS_PYTHON_ORACLE_H_INCLUDED

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace voxatest
{

/* The interpreter the oracles use: the Debian one, whose modules setup.sh
 * installs, whatever else is first on PATH. */
inline const char *OraclePython()
{
    return "/usr/bin/python3";
}

/* Runs a Python 3 script and collects its standard output (standard error
 * too when bWithStderr). False when the interpreter is missing or the script
 * exits non-zero. */
inline bool RunPythonScript(const std::string &osScript, std::string &osOut,
                            bool bWithStderr = true)
{
    osOut.clear();
    if (access(OraclePython(), X_OK) != 0)
        return false;
    char szDir[] = "/tmp/voxa_pyoracle_XXXXXX";
    if (mkdtemp(szDir) == nullptr)
        return false;
    const std::string osPath = std::string(szDir) + "/script.py";
    {
        std::ofstream oOut(osPath);
        oOut << osScript;
    }
    const std::string osCmd = std::string(OraclePython()) + " " + osPath +
                              (bWithStderr ? " 2>&1" : " 2>/dev/null");
    FILE *fp = popen(osCmd.c_str(), "r");
    bool bOK = false;
    if (fp != nullptr)
    {
        char szBuf[4096];
        size_t nRead;
        while ((nRead = fread(szBuf, 1, sizeof(szBuf), fp)) > 0)
            osOut.append(szBuf, nRead);
        bOK = pclose(fp) == 0;
    }
    unlink(osPath.c_str());
    rmdir(szDir);
    return bOK;
}

/* True when every module of the space-separated list imports. */
inline bool PythonHasModules(const std::string &osModules)
{
    std::string osScript;
    size_t nPos = 0;
    while (nPos < osModules.size())
    {
        size_t nEnd = osModules.find(' ', nPos);
        if (nEnd == std::string::npos)
            nEnd = osModules.size();
        if (nEnd > nPos)
            osScript += "import " + osModules.substr(nPos, nEnd - nPos) + "\n";
        nPos = nEnd + 1;
    }
    std::string osOut;
    return RunPythonScript(osScript, osOut);
}

}  // namespace voxatest

/* Skips the test unless the oracle interpreter has all the named modules. */
#define VOXA_SKIP_WITHOUT_PY_MODULES(modules)                                 \
    do                                                                        \
    {                                                                         \
        if (!voxatest::PythonHasModules(modules))                             \
            GTEST_SKIP() << "python3 oracle lacks one of: " << (modules);     \
    } while (false)

#endif
