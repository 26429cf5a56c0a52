// The SQLite file system over the virtual file layer: databases in memory
// and inside ZIP archives, the file methods' edge cases, temporary names,
// access checks and path lengths.
#include "sqlite_test_helpers.h"

#include <cstring>
#include <memory>

using namespace sqlitetest;

namespace
{

struct VFSHolder
{
    sqlite3_vfs *pVFS = nullptr;
    std::vector<std::string> aosOpened{};

    static void Note(void *pUser, const char *pszName, VUQLFILE *)
    {
        static_cast<VFSHolder *>(pUser)->aosOpened.push_back(pszName);
    }
    VFSHolder()
    {
        pVFS = ZEKSQLiteCreateVFS(Note, this);
        sqlite3_vfs_register(pVFS, 0);
    }
    ~VFSHolder()
    {
        sqlite3_vfs_unregister(pVFS);
        QOXFree(pVFS->pAppData);
        QOXFree(pVFS);
    }
    VFSHolder(const VFSHolder &) = delete;
    VFSHolder &operator=(const VFSHolder &) = delete;

    /* A file record of the VFS's size, zeroed. */
    std::unique_ptr<char[]> NewFile() const
    {
        std::unique_ptr<char[]> pFile(new char[pVFS->szOsFile]);
        memset(pFile.get(), 0, static_cast<size_t>(pVFS->szOsFile));
        return pFile;
    }
};

sqlite3_file *AsFile(const std::unique_ptr<char[]> &p)
{
    return reinterpret_cast<sqlite3_file *>(p.get());
}

TEST(SQLiteVFS, DatabaseInMemoryRoundTrip)
{
    VFSHolder oVFS;
    EXPECT_EQ(oVFS.pVFS->mxPathname, 2048);
    EXPECT_EQ(std::string(oVFS.pVFS->zName).rfind("ZEKSQLITEVFS_", 0), 0u);
    const char *pszDB = "/vuqmem/sqlite_vfs_test/db.sqlite";
    sqlite3 *hDB = nullptr;
    ASSERT_EQ(sqlite3_open_v2(pszDB, &hDB,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                              oVFS.pVFS->zName),
              SQLITE_OK);
    ASSERT_EQ(SQLRunCommand(hDB, "CREATE TABLE t(a); INSERT INTO t VALUES(42)"),
              ZEKERR_NONE);
    sqlite3_close(hDB);
    ASSERT_FALSE(oVFS.aosOpened.empty());
    EXPECT_EQ(oVFS.aosOpened[0], pszDB);

    // Reopened read-write with the create flag: the pages are kept.
    ASSERT_EQ(sqlite3_open_v2(pszDB, &hDB,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                              oVFS.pVFS->zName),
              SQLITE_OK);
    EXPECT_EQ(SQLGetInteger(hDB, "SELECT a FROM t", nullptr), 42);
    sqlite3_close(hDB);
    VUQRmdirRecursive("/vuqmem/sqlite_vfs_test");
}

TEST(SQLiteVFS, FileMethods)
{
    VFSHolder oVFS;
    sqlite3_vfs *pVFS = oVFS.pVFS;
    const char *pszName = "/vuqmem/sqlite_vfs_methods.bin";

    // No read-only, read-write or create flag: nothing is opened.
    auto pFile = oVFS.NewFile();
    EXPECT_EQ(pVFS->xOpen(pVFS, pszName, AsFile(pFile), 0, nullptr),
              SQLITE_CANTOPEN);
    EXPECT_EQ(AsFile(pFile)->pMethods, nullptr);

    int nOutFlags = 0;
    const int nFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    ASSERT_EQ(pVFS->xOpen(pVFS, pszName, AsFile(pFile), nFlags, &nOutFlags),
              SQLITE_OK);
    EXPECT_EQ(nOutFlags, nFlags);
    sqlite3_file *pF = AsFile(pFile);
    const char abyData[] = "0123456789";
    ASSERT_EQ(pF->pMethods->xWrite(pF, abyData, 10, 0), SQLITE_OK);

    char abyBuf[8];
    EXPECT_EQ(pF->pMethods->xRead(pF, abyBuf, 4, 2), SQLITE_OK);
    EXPECT_EQ(memcmp(abyBuf, "2345", 4), 0);
    // Partly past the end: the bytes that exist, then zeros.
    memset(abyBuf, 'x', sizeof(abyBuf));
    EXPECT_EQ(pF->pMethods->xRead(pF, abyBuf, 8, 6), SQLITE_IOERR_SHORT_READ);
    EXPECT_EQ(memcmp(abyBuf, "6789\0\0\0\0", 8), 0);

    sqlite3_int64 nSize = 0;
    EXPECT_EQ(pF->pMethods->xFileSize(pF, &nSize), SQLITE_OK);
    EXPECT_EQ(nSize, 10);
    EXPECT_EQ(pF->pMethods->xTruncate(pF, 4), SQLITE_OK);
    EXPECT_EQ(pF->pMethods->xFileSize(pF, &nSize), SQLITE_OK);
    EXPECT_EQ(nSize, 4);

    int nPersist = -1;
    EXPECT_EQ(pF->pMethods->xFileControl(pF, SQLITE_FCNTL_PERSIST_WAL,
                                         &nPersist),
              SQLITE_NOTFOUND);
    EXPECT_EQ(nPersist, -1);
    int nReserved = 1;
    EXPECT_EQ(pF->pMethods->xCheckReservedLock(pF, &nReserved), SQLITE_OK);
    EXPECT_EQ(nReserved, 0);
    EXPECT_EQ(pF->pMethods->xSectorSize(pF), 0);
    EXPECT_EQ(pF->pMethods->xDeviceCharacteristics(pF), 0);
    EXPECT_EQ(pF->pMethods->xClose(pF), SQLITE_OK);
    VUQUnlink(pszName);
}

TEST(SQLiteVFS, TemporaryFiles)
{
    VFSHolder oVFS;
    sqlite3_vfs *pVFS = oVFS.pVFS;
    const int nFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                       SQLITE_OPEN_DELETEONCLOSE;
    auto pFile1 = oVFS.NewFile();
    auto pFile2 = oVFS.NewFile();
    ASSERT_EQ(pVFS->xOpen(pVFS, nullptr, AsFile(pFile1), nFlags, nullptr),
              SQLITE_OK);
    ASSERT_EQ(pVFS->xOpen(pVFS, nullptr, AsFile(pFile2), nFlags, nullptr),
              SQLITE_OK);
    ASSERT_EQ(oVFS.aosOpened.size(), 2u);
    const std::string osPrefix =
        std::string(QOXSPrintf("/vuqmem/sqlite/%p_", pVFS));
    EXPECT_EQ(oVFS.aosOpened[0], osPrefix + "1");
    EXPECT_EQ(oVFS.aosOpened[1], osPrefix + "2");
    VUQStatBufL sStat;
    EXPECT_EQ(VUQStatL(oVFS.aosOpened[0].c_str(), &sStat), 0);
    AsFile(pFile1)->pMethods->xClose(AsFile(pFile1));
    AsFile(pFile2)->pMethods->xClose(AsFile(pFile2));
    EXPECT_NE(VUQStatL(oVFS.aosOpened[0].c_str(), &sStat), 0);
    EXPECT_NE(VUQStatL(oVFS.aosOpened[1].c_str(), &sStat), 0);

    // Another VFS has another name and lives beside the first.
    VFSHolder oVFS2;
    EXPECT_STRNE(oVFS.pVFS->zName, oVFS2.pVFS->zName);
    EXPECT_EQ(sqlite3_vfs_find(oVFS.pVFS->zName), oVFS.pVFS);
    EXPECT_EQ(sqlite3_vfs_find(oVFS2.pVFS->zName), oVFS2.pVFS);
}

TEST(SQLiteVFS, AccessAndPathnames)
{
    VFSHolder oVFS;
    sqlite3_vfs *pVFS = oVFS.pVFS;

    // A member named like a journal inside a ZIP archive is never asked for.
    VUQLFILE *fp = VUQFOpenL("/vuqmem/sqlite_vfs_access/a.db-journal", "wb");
    ASSERT_NE(fp, nullptr);
    VUQFWriteL("x", 1, 1, fp);
    VUQFCloseL(fp);
    int nRes = -1;
    EXPECT_EQ(pVFS->xAccess(pVFS, "/vuqmem/sqlite_vfs_access/a.db-journal",
                            SQLITE_ACCESS_EXISTS, &nRes),
              SQLITE_OK);
    EXPECT_EQ(nRes, 1);
    EXPECT_EQ(pVFS->xAccess(pVFS, "/vuqzip//vuqmem/x.zip/a.db-journal",
                            SQLITE_ACCESS_EXISTS, &nRes),
              SQLITE_OK);
    EXPECT_EQ(nRes, 0);
    EXPECT_EQ(pVFS->xAccess(pVFS, "/vuqmem/sqlite_vfs_access/a.db-journal",
                            SQLITE_ACCESS_READ, &nRes),
              SQLITE_OK);
    EXPECT_EQ(nRes, 1);
    EXPECT_EQ(pVFS->xAccess(pVFS, "/vuqmem/sqlite_vfs_access/none",
                            SQLITE_ACCESS_READWRITE, &nRes),
              SQLITE_OK);
    EXPECT_EQ(nRes, 0);
    VUQRmdirRecursive("/vuqmem/sqlite_vfs_access");

    char szOut[16];
    const std::string osFits(15, 'a');
    std::string osPath = "/" + osFits.substr(1);  // 15 characters
    EXPECT_EQ(pVFS->xFullPathname(pVFS, osPath.c_str(), 16, szOut), SQLITE_OK);
    EXPECT_EQ(osPath, szOut);
    ErrorCatcher oErrors;
    osPath += "b";  // 16 characters: no room for the terminator
    EXPECT_EQ(pVFS->xFullPathname(pVFS, osPath.c_str(), 16, szOut),
              SQLITE_CANTOPEN);
    EXPECT_TRUE(oErrors.Has("ZEK_SQLITE_VFS_MAXPATHNAME to at least 24"));
}

}  // namespace
