// File systems supplied as a table of callbacks: the whole road through the
// flat interface, missing callbacks, the read cache and range merging.
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq_error.h"
#include "qox_vuq_virtual.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{

struct ToyFile;

// A small file system in memory that records the calls it gets.
struct ToyFS
{
    ToyFS() = default;
    ~ToyFS();
    ToyFS(const ToyFS &) = delete;
    ToyFS &operator=(const ToyFS &) = delete;

    std::set<ToyFile *> oOpen;  // released at the end when never closed
    std::map<std::string, std::string> oFiles;
    std::set<std::string> oDirs;
    std::vector<std::string> aosCalls;
    std::vector<std::pair<size_t, size_t>> aoReads;  // offset, bytes asked
    std::vector<std::vector<std::pair<vuq_l_offset, size_t>>> aoMultiRanges;
    int nCloses = 0;
};

struct ToyFile
{
    ToyFS *poFS;
    std::string osName;
    vuq_l_offset nPos = 0;
    bool bEOF = false;
};

ToyFS::~ToyFS()
{
    for (ToyFile *poFile : oOpen)
        delete poFile;
}

ToyFS *FS(void *p)
{
    return static_cast<ToyFS *>(p);
}
ToyFile *File(void *p)
{
    return static_cast<ToyFile *>(p);
}

int ToyStat(void *pData, const char *pszName, VUQStatRecord *psStat, int)
{
    FS(pData)->aosCalls.push_back(std::string("stat:") + pszName);
    auto oIter = FS(pData)->oFiles.find(pszName);
    if (oIter != FS(pData)->oFiles.end())
    {
        psStat->st_mode = VUQ_S_IFREG;
        psStat->st_size = static_cast<off_t>(oIter->second.size());
        return 0;
    }
    if (FS(pData)->oDirs.count(pszName))
    {
        psStat->st_mode = VUQ_S_IFDIR;
        return 0;
    }
    return -1;
}

int ToyUnlink(void *pData, const char *pszName)
{
    FS(pData)->aosCalls.push_back(std::string("unlink:") + pszName);
    return FS(pData)->oFiles.erase(pszName) ? 0 : -1;
}

int ToyRename(void *pData, const char *pszOld, const char *pszNew)
{
    auto &oFiles = FS(pData)->oFiles;
    auto oIter = oFiles.find(pszOld);
    if (oIter == oFiles.end())
        return -1;
    oFiles[pszNew] = oIter->second;
    oFiles.erase(pszOld);
    return 0;
}

int ToyMkdir(void *pData, const char *pszName, int nMode)
{
    FS(pData)->aosCalls.push_back(std::string("mkdir:") + pszName + ":" +
                                  std::to_string(nMode));
    return FS(pData)->oDirs.insert(pszName).second ? 0 : -1;
}

int ToyRmdir(void *pData, const char *pszName)
{
    return FS(pData)->oDirs.erase(pszName) ? 0 : -1;
}

char **ToyReadDir(void *pData, const char *pszDir, int nMaxFiles)
{
    FS(pData)->aosCalls.push_back(std::string("readdir:") + pszDir + ":" +
                                  std::to_string(nMaxFiles));
    QOXStringList oList;
    for (const auto &oEntry : FS(pData)->oFiles)
        oList.AddString(oEntry.first.c_str());
    return oList.StealList();
}

char **ToySiblingFiles(void *pData, const char *pszName)
{
    FS(pData)->aosCalls.push_back(std::string("siblings:") + pszName);
    QOXStringList oList;
    oList.AddString("sidecar.aux");
    return oList.StealList();
}

void *ToyOpen(void *pData, const char *pszName, const char *pszAccess)
{
    ToyFS *poFS = FS(pData);
    poFS->aosCalls.push_back(std::string("open:") + pszName + ":" + pszAccess);
    if (pszAccess[0] == 'w')
        poFS->oFiles[pszName].clear();
    else if (poFS->oFiles.count(pszName) == 0)
    {
        errno = ENOENT;
        return nullptr;
    }
    ToyFile *poFile = new ToyFile();
    poFile->poFS = poFS;
    poFile->osName = pszName;
    poFS->oOpen.insert(poFile);
    return poFile;
}

vuq_l_offset ToyTell(void *pFile)
{
    return File(pFile)->nPos;
}

int ToySeek(void *pFile, vuq_l_offset nOffset, int nWhence)
{
    ToyFile *poFile = File(pFile);
    const size_t nSize = poFile->poFS->oFiles[poFile->osName].size();
    poFile->nPos = nWhence == SEEK_END   ? nSize + nOffset
                   : nWhence == SEEK_CUR ? poFile->nPos + nOffset
                                         : nOffset;
    poFile->bEOF = false;
    return 0;
}

size_t ToyRead(void *pFile, void *pBuffer, size_t nSize, size_t nCount)
{
    ToyFile *poFile = File(pFile);
    const std::string &osData = poFile->poFS->oFiles[poFile->osName];
    poFile->poFS->aoReads.emplace_back(static_cast<size_t>(poFile->nPos),
                                       nSize * nCount);
    size_t nAvail = 0;
    if (poFile->nPos < osData.size())
        nAvail = std::min<size_t>(nSize * nCount,
                                  osData.size() - poFile->nPos);
    if (nAvail < nSize * nCount)
        poFile->bEOF = true;
    memcpy(pBuffer, osData.data() + poFile->nPos, nAvail);
    poFile->nPos += nAvail;
    return nAvail / nSize;
}

int ToyReadMultiRange(void *pFile, int nRanges, void **ppData,
                      const vuq_l_offset *panOffsets, const size_t *panSizes)
{
    ToyFile *poFile = File(pFile);
    const std::string &osData = poFile->poFS->oFiles[poFile->osName];
    std::vector<std::pair<vuq_l_offset, size_t>> aoRanges;
    for (int i = 0; i < nRanges; ++i)
    {
        aoRanges.emplace_back(panOffsets[i], panSizes[i]);
        if (panOffsets[i] + panSizes[i] > osData.size())
            return -1;
        memcpy(ppData[i], osData.data() + panOffsets[i], panSizes[i]);
    }
    poFile->poFS->aoMultiRanges.push_back(aoRanges);
    return 0;
}

VUQRangeStatus ToyGetRangeStatus(void *, vuq_l_offset, vuq_l_offset)
{
    return VUQ_RANGE_DATA;
}

int ToyEof(void *pFile)
{
    return File(pFile)->bEOF ? 1 : 0;
}

size_t ToyWrite(void *pFile, const void *pBuffer, size_t nSize,
                size_t nCount)
{
    ToyFile *poFile = File(pFile);
    std::string &osData = poFile->poFS->oFiles[poFile->osName];
    const size_t nBytes = nSize * nCount;
    if (osData.size() < poFile->nPos + nBytes)
        osData.resize(static_cast<size_t>(poFile->nPos) + nBytes);
    memcpy(&osData[static_cast<size_t>(poFile->nPos)], pBuffer, nBytes);
    poFile->nPos += nBytes;
    return nCount;
}

int ToyFlush(void *)
{
    return 0;
}

int ToyTruncate(void *pFile, vuq_l_offset nNewSize)
{
    ToyFile *poFile = File(pFile);
    poFile->poFS->oFiles[poFile->osName].resize(
        static_cast<size_t>(nNewSize));
    return 0;
}

int ToyClose(void *pFile)
{
    File(pFile)->poFS->nCloses++;
    File(pFile)->poFS->oOpen.erase(File(pFile));
    delete File(pFile);
    return 0;
}

// Owns one callback table for a test; fills it completely or minimally.
struct CallbacksHolder
{
    VUQFilesystemPluginCallbacksStruct *psCb =
        VUQAllocFilesystemPluginCallbacksStruct();
    ~CallbacksHolder()
    {
        VUQFreeFilesystemPluginCallbacksStruct(psCb);
    }
    void Minimal(ToyFS *poFS)
    {
        psCb->pCallbackData = poFS;
        psCb->pfnOpen = ToyOpen;
        psCb->pfnRead = ToyRead;
        psCb->pfnSeek = ToySeek;
        psCb->pfnTell = ToyTell;
        psCb->pfnClose = ToyClose;
    }
    void Full(ToyFS *poFS)
    {
        Minimal(poFS);
        psCb->pfnStat = ToyStat;
        psCb->pfnUnlink = ToyUnlink;
        psCb->pfnRename = ToyRename;
        psCb->pfnMkdir = ToyMkdir;
        psCb->pfnRmdir = ToyRmdir;
        psCb->pfnReadDir = ToyReadDir;
        psCb->pfnReadMultiRange = ToyReadMultiRange;
        psCb->pfnGetRangeStatus = ToyGetRangeStatus;
        psCb->pfnEof = ToyEof;
        psCb->pfnWrite = ToyWrite;
        psCb->pfnFlush = ToyFlush;
        psCb->pfnTruncate = ToyTruncate;
        psCb->pfnSiblingFiles = ToySiblingFiles;
    }
};

class VUQPluginTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        QOXErrorReset();
        QOXInstallErrorHandlerAccumulator(m_aoErrors);
    }
    void TearDown() override
    {
        QOXUninstallErrorHandlerAccumulator();
    }

    static std::string ReadAll(const char *pszPath)
    {
        VUQLFILE *fp = VUQFOpenL(pszPath, "rb");
        if (fp == nullptr)
            return "<null>";
        std::string osData;
        char szBuf[7];
        size_t nRead;
        while ((nRead = VUQFReadL(szBuf, 1, sizeof(szBuf), fp)) > 0)
            osData.append(szBuf, nRead);
        VUQFCloseL(fp);
        return osData;
    }

    std::vector<QOXErrorHandlerAccumulatorStruct> m_aoErrors;
};

TEST_F(VUQPluginTest, FullFileSystemThroughTheFlatInterface)
{
    ToyFS oFS;
    {
        CallbacksHolder oCb;
        oCb.Full(&oFS);
        ASSERT_EQ(VUQInstallPluginHandler("/vuqtoyfull/", oCb.psCb), 0);
        // The table was copied: freeing it here changes nothing.
    }

    VUQLFILE *fp = VUQFOpenL("/vuqtoyfull/a.txt", "wb");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(VUQFWriteL("hello world", 1, 11, fp), 11U);
    EXPECT_EQ(VUQFFlushL(fp), 0);
    EXPECT_EQ(VUQFTruncateL(fp, 5), 0);
    EXPECT_EQ(VUQFGetRangeStatusL(fp, 0, 5), VUQ_RANGE_DATA);
    EXPECT_EQ(VUQFCloseL(fp), 0);
    EXPECT_EQ(oFS.nCloses, 1);
    EXPECT_EQ(oFS.aosCalls.back(), "open:a.txt:wb");
    EXPECT_EQ(ReadAll("/vuqtoyfull/a.txt"), "hello");

    VUQStatRecord sStat;
    EXPECT_EQ(VUQStatL("/vuqtoyfull/a.txt", &sStat), 0);
    EXPECT_TRUE(VUQ_ISREG(sStat.st_mode));
    EXPECT_EQ(sStat.st_size, 5);
    EXPECT_EQ(VUQStatL("/vuqtoyfull/none", &sStat), -1);

    EXPECT_EQ(VUQMkdir("/vuqtoyfull/sub", 0755), 0);
    EXPECT_EQ(oFS.aosCalls.back(), "mkdir:sub:493");
    EXPECT_EQ(VUQStatL("/vuqtoyfull/sub", &sStat), 0);
    EXPECT_TRUE(VUQ_ISDIR(sStat.st_mode));
    EXPECT_EQ(VUQRmdir("/vuqtoyfull/sub"), 0);

    EXPECT_EQ(VUQRename("/vuqtoyfull/a.txt", "/vuqtoyfull/b.txt"), 0);
    char **papszList = VUQReadDir("/vuqtoyfull/");
    ASSERT_EQ(QSLCount(papszList), 1);
    EXPECT_STREQ(papszList[0], "b.txt");
    QSLDestroy(papszList);
    EXPECT_EQ(oFS.aosCalls.back(), "readdir::0");
    QSLDestroy(VUQReadDirEx("/vuqtoyfull/x", 3));
    EXPECT_EQ(oFS.aosCalls.back(), "readdir:x:3");

    papszList = VUQSiblingFiles("/vuqtoyfull/b.txt");
    ASSERT_EQ(QSLCount(papszList), 1);
    EXPECT_STREQ(papszList[0], "sidecar.aux");
    QSLDestroy(papszList);

    EXPECT_TRUE(VUQHasOptimizedReadMultiRange("/vuqtoyfull/b.txt"));
    EXPECT_EQ(VUQUnlink("/vuqtoyfull/b.txt"), 0);
    EXPECT_EQ(VUQFOpenL("/vuqtoyfull/b.txt", "rb"), nullptr);
    EXPECT_TRUE(m_aoErrors.empty());
}

TEST_F(VUQPluginTest, PrefixMatchesWithoutCaseAndForeignPathsAreRefused)
{
    ToyFS oFS;
    oFS.oFiles["a.bin"] = "abc";
    CallbacksHolder oCb;
    oCb.Full(&oFS);
    ASSERT_EQ(VUQInstallPluginHandler("/vuqdemo/", oCb.psCb), 0);
    VUQFilesystemHandler *poHandler =
        VUQFileManager::GetHandler("/vuqdemo/a.bin");

    std::unique_ptr<VUQVirtualHandle> poFile(
        poHandler->Open("/VUQDEMO/a.bin", "rb"));
    ASSERT_NE(poFile, nullptr);
    EXPECT_EQ(oFS.aosCalls.back(), "open:a.bin:rb");
    // Destroyed without Close: the plug-in's file is still closed, once.
    poFile.reset();
    EXPECT_EQ(oFS.nCloses, 1);

    oFS.aosCalls.clear();
    EXPECT_EQ(poHandler->Unlink("/elsewhere/a.bin"), -1);
    EXPECT_EQ(poHandler->Rename("/vuqdemo/a.bin", "/elsewhere/b"), -1);
    EXPECT_EQ(poHandler->Mkdir("/elsewhere/d", 0), -1);
    EXPECT_EQ(poHandler->ReadDir("/elsewhere/"), nullptr);
    EXPECT_EQ(poHandler->Open("/elsewhere/a.bin", "rb"), nullptr);
    VUQStatRecord sStat;
    errno = 0;
    EXPECT_EQ(poHandler->Stat("/elsewhere/a.bin", &sStat, 0), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_TRUE(oFS.aosCalls.empty());
}

TEST_F(VUQPluginTest, InstallCopiesThePrefix)
{
    ToyFS oFS;
    oFS.oFiles["f"] = "data";
    CallbacksHolder oCb;
    oCb.Minimal(&oFS);
    std::string osPrefix = "/vuqcopied/";
    ASSERT_EQ(VUQInstallPluginHandler(osPrefix.c_str(), oCb.psCb), 0);
    // The caller reuses its text; the handler must not follow it.
    osPrefix.assign(osPrefix.size(), 'Z');
    EXPECT_EQ(ReadAll("/vuqcopied/f"), "data");

    EXPECT_EQ(VUQInstallPluginHandler(nullptr, oCb.psCb), -1);
    EXPECT_EQ(VUQInstallPluginHandler("/vuqx/", nullptr), -1);
    EXPECT_EQ(m_aoErrors.size(), 2U);
}

TEST_F(VUQPluginTest, MissingCallbacks)
{
    ToyFS oFS;
    oFS.oFiles["m.bin"] = "0123456789";
    CallbacksHolder oCb;
    oCb.Minimal(&oFS);
    ASSERT_EQ(VUQInstallPluginHandler("/vuqmin/", oCb.psCb), 0);

    VUQStatRecord sStat;
    EXPECT_EQ(VUQStatL("/vuqmin/m.bin", &sStat), -1);
    EXPECT_EQ(VUQReadDir("/vuqmin/"), nullptr);
    EXPECT_EQ(VUQUnlink("/vuqmin/m.bin"), -1);
    EXPECT_EQ(VUQMkdir("/vuqmin/d", 0755), -1);
    EXPECT_EQ(VUQRmdir("/vuqmin/d"), -1);
    EXPECT_EQ(VUQRename("/vuqmin/m.bin", "/vuqmin/n.bin"), -1);
    EXPECT_EQ(VUQSiblingFiles("/vuqmin/m.bin"), nullptr);
    EXPECT_FALSE(VUQHasOptimizedReadMultiRange("/vuqmin/m.bin"));
    // Name-based operations fail without a word.
    EXPECT_TRUE(m_aoErrors.empty());

    VUQLFILE *fp = VUQFOpenL("/vuqmin/m.bin", "rb");
    ASSERT_NE(fp, nullptr);
    char szBuf[5] = {};
    EXPECT_EQ(VUQFSeekL(fp, 3, SEEK_SET), 0);
    EXPECT_EQ(VUQFReadL(szBuf, 1, 4, fp), 4U);
    EXPECT_STREQ(szBuf, "3456");
    EXPECT_EQ(VUQFGetRangeStatusL(fp, 0, 1), VUQ_RANGE_UNKNOWN);
    EXPECT_TRUE(m_aoErrors.empty());

    void *apData[1] = {szBuf};
    const vuq_l_offset anOffsets[1] = {0};
    const size_t anSizes[1] = {1};
    struct Case
    {
        const char *pszMessage;
        int nExpected;
        int nGot;
    };
    const Case asCases[] = {
        {"Write not implemented for /vuqmin/ plugin", 0,
         static_cast<int>(VUQFWriteL("x", 1, 1, fp))},
        {"Eof not implemented for /vuqmin/ plugin", -1, VUQFEofL(fp)},
        {"Flush not implemented for /vuqmin/ plugin", -1, VUQFFlushL(fp)},
        {"Truncate not implemented for /vuqmin/ plugin", -1,
         VUQFTruncateL(fp, 1)},
        {"Read not implemented for /vuqmin/ plugin", -1,
         VUQFReadMultiRangeL(1, apData, anOffsets, anSizes, fp)},
    };
    ASSERT_EQ(m_aoErrors.size(), std::size(asCases));
    for (size_t i = 0; i < std::size(asCases); ++i)
    {
        SCOPED_TRACE(asCases[i].pszMessage);
        EXPECT_EQ(asCases[i].nGot, asCases[i].nExpected);
        EXPECT_EQ(m_aoErrors[i].type, QE_Failure);
        EXPECT_EQ(m_aoErrors[i].no, QOXE_Generic);
        EXPECT_EQ(m_aoErrors[i].msg, asCases[i].pszMessage);
    }
    EXPECT_EQ(VUQFCloseL(fp), 0);
    EXPECT_EQ(oFS.nCloses, 1);
}

TEST_F(VUQPluginTest, MissingSeekTellAndClose)
{
    ToyFS oFS;
    oFS.oFiles["f"] = "x";
    CallbacksHolder oCb;
    oCb.psCb->pCallbackData = &oFS;
    oCb.psCb->pfnOpen = ToyOpen;
    ASSERT_EQ(VUQInstallPluginHandler("/vuqbare/", oCb.psCb), 0);

    VUQLFILE *fp = VUQFOpenL("/vuqbare/f", "rb");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(VUQFSeekL(fp, 0, SEEK_SET), -1);
    EXPECT_EQ(VUQFTellL(fp), static_cast<vuq_l_offset>(-1));
    char c;
    EXPECT_EQ(VUQFReadL(&c, 1, 1, fp), 0U);
    EXPECT_EQ(VUQFCloseL(fp), -1);
    std::vector<std::string> aosMessages;
    for (const auto &oError : m_aoErrors)
        aosMessages.push_back(oError.msg);
    // Closing reports once: the destructor finds the file already released.
    const std::vector<std::string> aosExpected = {
        "Seek not implemented for /vuqbare/ plugin",
        "Tell not implemented for /vuqbare/ plugin",
        "Read not implemented for /vuqbare/ plugin",
        "Close not implemented for /vuqbare/ plugin"};
    EXPECT_EQ(aosMessages, aosExpected);
}

TEST_F(VUQPluginTest, OpenFailureRecordsTheFileLayerError)
{
    ToyFS oFS;
    CallbacksHolder oCb;
    oCb.Minimal(&oFS);
    ASSERT_EQ(VUQInstallPluginHandler("/vuqfail/", oCb.psCb), 0);

    VUQErrorReset();
    EXPECT_EQ(VUQFOpenExL("/vuqfail/missing", "rb", FALSE), nullptr);
    EXPECT_EQ(VUQGetLastErrorNo(), VUQE_NoError);
    EXPECT_EQ(VUQFOpenExL("/vuqfail/missing", "rb", TRUE), nullptr);
    EXPECT_EQ(VUQGetLastErrorNo(), VUQE_OpenFailure);
    EXPECT_EQ(std::string(VUQGetLastErrorMsg()),
              std::string("/vuqfail/missing: ") + strerror(ENOENT));
    EXPECT_TRUE(m_aoErrors.empty());

    // Without pfnOpen nothing opens.
    CallbacksHolder oEmpty;
    ASSERT_EQ(VUQInstallPluginHandler("/vuqnoopen/", oEmpty.psCb), 0);
    EXPECT_EQ(VUQFOpenL("/vuqnoopen/x", "rb"), nullptr);
}

TEST_F(VUQPluginTest, CachedFilesReadInChunks)
{
    ToyFS oFS;
    std::string osData(300000, '\0');
    for (size_t i = 0; i < osData.size(); ++i)
        osData[i] = static_cast<char>(i * 13);
    oFS.oFiles["big"] = osData;
    CallbacksHolder oCb;
    oCb.Full(&oFS);
    oCb.psCb->nCacheChunkSize = 65536;
    oCb.psCb->nCacheMaxSize = 0;
    ASSERT_EQ(VUQInstallPluginHandler("/vuqcached/", oCb.psCb), 0);

    VUQLFILE *fp = VUQFOpenL("/vuqcached/big", "r+b");
    ASSERT_NE(fp, nullptr);
    const vuq_l_offset anOffsets[] = {10, 70000, 20, 299990, 65530};
    for (vuq_l_offset nOffset : anOffsets)
    {
        char szBuf[10];
        ASSERT_EQ(VUQFSeekL(fp, nOffset, SEEK_SET), 0);
        ASSERT_EQ(VUQFReadL(szBuf, 1, sizeof(szBuf), fp), sizeof(szBuf));
        EXPECT_EQ(memcmp(szBuf, osData.data() + nOffset, sizeof(szBuf)), 0)
            << nOffset;
    }
    ASSERT_FALSE(oFS.aoReads.empty());
    for (const auto &oRead : oFS.aoReads)
    {
        EXPECT_EQ(oRead.first % 65536, 0U);
        EXPECT_EQ(oRead.second % 65536, 0U);  // a read across chunks
        EXPECT_GT(oRead.second, 0U);         // loads them together
    }
    // The cache is read-only whatever the access string said.
    EXPECT_EQ(VUQFWriteL("x", 1, 1, fp), 0U);
    EXPECT_EQ(VUQFCloseL(fp), 0);
    EXPECT_EQ(oFS.nCloses, 1);
    EXPECT_EQ(oFS.oFiles["big"], osData);
}

TEST_F(VUQPluginTest, ReadMultiRangeMergesNeighbours)
{
    ToyFS oFS;
    std::string osData(200, '\0');
    for (size_t i = 0; i < osData.size(); ++i)
        osData[i] = static_cast<char>(i);
    oFS.oFiles["r"] = osData;
    CallbacksHolder oCb;
    oCb.Full(&oFS);
    ASSERT_EQ(VUQInstallPluginHandler("/vuqranges/", oCb.psCb), 0);

    using Ranges = std::vector<std::pair<vuq_l_offset, size_t>>;
    struct Case
    {
        Ranges aoAsked;
        Ranges aoReceived;  // what the callback is given
    };
    const Case asCases[] = {
        {{{0, 10}, {10, 5}, {100, 4}}, {{0, 15}, {100, 4}}},
        // Only neighbours in the given order merge.
        {{{10, 5}, {0, 10}}, {{10, 5}, {0, 10}}},
        {{{5, 3}}, {{5, 3}}},
        {{{0, 1}, {1, 2}, {3, 4}, {50, 1}, {51, 1}}, {{0, 7}, {50, 2}}},
        {{{20, 0}, {20, 4}, {30, 2}}, {{20, 4}, {30, 2}}},
    };
    VUQLFILE *fp = VUQFOpenL("/vuqranges/r", "rb");
    ASSERT_NE(fp, nullptr);
    for (const Case &sCase : asCases)
    {
        oFS.aoMultiRanges.clear();
        std::vector<std::string> aosBuffers;
        std::vector<void *> apData;
        std::vector<vuq_l_offset> anOffsets;
        std::vector<size_t> anSizes;
        for (const auto &oRange : sCase.aoAsked)
            aosBuffers.emplace_back(oRange.second, '?');
        for (size_t i = 0; i < sCase.aoAsked.size(); ++i)
        {
            apData.push_back(&aosBuffers[i][0]);
            anOffsets.push_back(sCase.aoAsked[i].first);
            anSizes.push_back(sCase.aoAsked[i].second);
        }
        EXPECT_EQ(VUQFReadMultiRangeL(static_cast<int>(apData.size()),
                                      apData.data(), anOffsets.data(),
                                      anSizes.data(), fp),
                  0);
        ASSERT_EQ(oFS.aoMultiRanges.size(), 1U);
        EXPECT_EQ(oFS.aoMultiRanges[0], sCase.aoReceived);
        for (size_t i = 0; i < sCase.aoAsked.size(); ++i)
            EXPECT_EQ(aosBuffers[i],
                      osData.substr(static_cast<size_t>(anOffsets[i]),
                                    anSizes[i]));
    }
    VUQFCloseL(fp);
    EXPECT_TRUE(m_aoErrors.empty());
}

}  // namespace
