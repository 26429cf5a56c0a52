// Helpers shared by the SQLite driver tests: an error collector, a scoped
// temporary directory, and python3's sqlite3 module with SpatiaLite loaded
// as the independent maker and checker of databases.
#ifndef SQLITE_TEST_HELPERS_H_INCLUDED
#define SQLITE_TEST_HELPERS_H_INCLUDED

#include "../../../../zek/zeksf_frmts/sqlite/zek_sqlite.h"

#include "common/python_oracle.h"
#include "common/report_catcher.h"
#include "common/test_files.h"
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

/* Silences reports while alive and keeps every one, debug messages
 * apart. */
class ErrorCatcher : public voxatest::ReportCatcher
{
  public:
    ErrorCatcher() : voxatest::ReportCatcher(voxatest::DebugReports::Apart)
    {
    }
    bool HasDebug(const std::string &osNeedle) const
    {
        return CountIn(m_aosDebug, osNeedle) > 0;
    }
};

/* A temporary directory removed with its content. */
class TempDir : public voxatest::ScratchDir
{
  public:
    TempDir() : voxatest::ScratchDir("voxa_sqlite")
    {
    }
};

/* Opens osName through the open road restricted to the SQLite driver, as a
 * vector data source (updatable when asked, with every table listed when
 * asked). */
inline ZEKSQLiteDataSource *OpenSQLiteDataSource(const std::string &osName,
                                                 bool bUpdate,
                                                 bool bListAllTables)
{
    const char *const apszDrivers[] = {"SQLite", nullptr};
    const char *const apszOptions[] = {"LIST_ALL_TABLES=YES", nullptr};
    return static_cast<ZEKSQLiteDataSource *>(VOXADataset::FromHandle(
        VOXAOpenEx(osName.c_str(),
                   VOXA_OF_VECTOR | (bUpdate ? VOXA_OF_UPDATE : 0),
                   apszDrivers, bListAllTables ? apszOptions : nullptr,
                   nullptr)));
}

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

/* The metadata tables of a database in the OGC layout (geometries as WKB
 * or other formats named in geometry_format), as SQL statements to splice
 * into a script. */
#define SQLITE_OGC_METADATA_TABLES                                            \
    "CREATE TABLE geometry_columns (f_table_name VARCHAR,"                    \
    " f_geometry_column VARCHAR, geometry_type INTEGER,"                      \
    " coord_dimension INTEGER, srid INTEGER, geometry_format VARCHAR);\n"     \
    "CREATE TABLE spatial_ref_sys (srid INTEGER UNIQUE, auth_name TEXT,"      \
    " auth_srid TEXT, srtext TEXT);\n"

/* The metadata tables of a database in SpatiaLite's legacy (version 2)
 * layout, as SQL statements to splice into a script. */
#define SQLITE_LEGACY_SPATIALITE_TABLES                                       \
    "CREATE TABLE spatial_ref_sys (srid INTEGER NOT NULL PRIMARY KEY,"        \
    " auth_name VARCHAR(256) NOT NULL, auth_srid INTEGER NOT NULL,"           \
    " ref_sys_name VARCHAR(256), proj4text VARCHAR(2048) NOT NULL);\n"        \
    "CREATE TABLE geometry_columns (f_table_name VARCHAR(256) NOT NULL,"      \
    " f_geometry_column VARCHAR(256) NOT NULL, type VARCHAR(30) NOT NULL,"    \
    " coord_dimension INTEGER NOT NULL, srid INTEGER,"                        \
    " spatial_index_enabled INTEGER NOT NULL);\n"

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
