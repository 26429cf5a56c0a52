// Helpers shared by the SQLite driver tests: an error collector, a scoped
// temporary directory, and python3's sqlite3 module with SpatiaLite loaded
// as the independent maker and checker of databases.
#ifndef SQLITE_TEST_HELPERS_H_INCLUDED
#define SQLITE_TEST_HELPERS_H_INCLUDED

#include "../../../../zek/zeksf_frmts/sqlite/zek_sqlite.h"

#include "common/python_oracle.h"
#include "qox_conv.h"
#include "qox_error.h"
#include "voxa_frmts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>
#include <unistd.h>

namespace sqlitetest
{

/* Silences reports while alive and keeps every one but debug messages. */
class ErrorCatcher
{
    static void QOX_STDCALL Handler(QOXErr eClass, QOXErrorNum nNum,
                                    const char *pszMsg)
    {
        auto *poSelf =
            static_cast<ErrorCatcher *>(QOXGetErrorHandlerUserData());
        if (eClass == QE_Debug)
        {
            poSelf->m_aosDebug.push_back(pszMsg ? pszMsg : "");
            return;
        }
        poSelf->m_anNum.push_back(nNum);
        poSelf->m_aosMsg.push_back(pszMsg ? pszMsg : "");
    }

  public:
    std::vector<QOXErrorNum> m_anNum{};
    std::vector<std::string> m_aosMsg{};
    std::vector<std::string> m_aosDebug{};

    ErrorCatcher()
    {
        QOXPushErrorHandlerEx(Handler, this);
    }
    ~ErrorCatcher()
    {
        QOXPopErrorHandler();
    }
    ErrorCatcher(const ErrorCatcher &) = delete;
    ErrorCatcher &operator=(const ErrorCatcher &) = delete;

    static bool Contains(const std::vector<std::string> &aos,
                         const std::string &osNeedle)
    {
        for (const auto &os : aos)
            if (os.find(osNeedle) != std::string::npos)
                return true;
        return false;
    }
    bool Has(const std::string &osNeedle) const
    {
        return Contains(m_aosMsg, osNeedle);
    }
    bool HasDebug(const std::string &osNeedle) const
    {
        return Contains(m_aosDebug, osNeedle);
    }
};

/* A temporary directory removed with its content. */
class TempDir
{
    std::string m_osPath;

  public:
    TempDir()
    {
        char szDir[] = "/tmp/voxa_sqlite_XXXXXX";
        m_osPath = mkdtemp(szDir);
    }
    ~TempDir()
    {
        const std::string osCmd = "rm -rf '" + m_osPath + "'";
        if (system(osCmd.c_str()) != 0)
        {
        }
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    std::string Path(const std::string &osName) const
    {
        return m_osPath + "/" + osName;
    }
};

/* Runs python3 with "con" connected to osDB (SpatiaLite loaded when asked)
 * and returns what the body prints. */
inline bool RunSQLitePython(const std::string &osDB, bool bSpatiaLite,
                            const std::string &osBody, std::string &osOut)
{
    std::string osScript = "import sqlite3, sys\n"
                           "con = sqlite3.connect(r'''" +
                           osDB + "''')\n";
    if (bSpatiaLite)
        osScript += "con.enable_load_extension(True)\n"
                    "con.load_extension('mod_spatialite')\n";
    osScript += osBody + "\ncon.commit()\ncon.close()\n";
    return voxatest::RunPythonScript(osScript, osOut);
}

/* Whether python3 can load mod_spatialite. */
inline bool HaveSpatiaLiteOracle()
{
    static const bool bHave = []
    {
        std::string osOut;
        return RunSQLitePython(":memory:", true, "print('ok')", osOut) &&
               osOut.find("ok") != std::string::npos;
    }();
    return bHave;
}

#define SQLITE_SKIP_WITHOUT_SPATIALITE()                                      \
    do                                                                        \
    {                                                                         \
        if (!sqlitetest::HaveSpatiaLiteOracle())                              \
            GTEST_SKIP() << "python3 cannot load mod_spatialite";            \
    } while (false)

/* Copies a local file into a "/vuqmem/" file. */
inline void CopyToMem(const std::string &osSrc, const std::string &osDst)
{
    ASSERT_EQ(QOXCopyFile(osDst.c_str(), osSrc.c_str()), 0);
}

}  // namespace sqlitetest

#endif
