// Plain C stream wrappers, time functions, the line readers and the
// shared-file table.
#include <gtest/gtest.h>

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace
{

// Collects the reports raised in a scope instead of printing them.
class TextLinesErrors
{
  public:
    TextLinesErrors()
    {
        QOXErrorReset();
        QOXInstallErrorHandlerAccumulator(m_aoErrors);
    }
    ~TextLinesErrors()
    {
        QOXUninstallErrorHandlerAccumulator();
    }
    int Count(const char *pszFragment) const
    {
        int n = 0;
        for (const auto &o : m_aoErrors)
            n += o.msg.find(pszFragment) != std::string::npos ? 1 : 0;
        return n;
    }
    size_t Size() const
    {
        return m_aoErrors.size();
    }

  private:
    std::vector<QOXErrorHandlerAccumulatorStruct> m_aoErrors{};
};

// A scratch directory removed with its content at the end of the scope.
class TextLinesTmpDir
{
  public:
    TextLinesTmpDir()
    {
        std::string osTemplate =
            (std::filesystem::temp_directory_path() / "qoxlines_XXXXXX")
                .string();
        if (mkdtemp(&osTemplate[0]) != nullptr)
            m_osDir = osTemplate;
    }
    ~TextLinesTmpDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_osDir, ec);
    }
    std::string Path(const std::string &osName) const
    {
        return m_osDir + "/" + osName;
    }
    const std::string &Dir() const
    {
        return m_osDir;
    }

  private:
    std::string m_osDir{};
};

// An in-memory file holding the bytes; unlinked at the end of the scope.
class MemTextFile
{
  public:
    MemTextFile(const std::string &osName, const std::string &osContent)
        : m_osPath("/vuqmem/textlines/" + osName)
    {
        VUQLFILE *fp = VUQFOpenL(m_osPath.c_str(), "wb");
        if (fp != nullptr)
        {
            VUQFWriteL(osContent.data(), 1, osContent.size(), fp);
            VUQFCloseL(fp);
        }
    }
    ~MemTextFile()
    {
        VUQUnlink(m_osPath.c_str());
    }
    const char *Path() const
    {
        return m_osPath.c_str();
    }

  private:
    std::string m_osPath;
};

// Every line of a file of the file layer, through QOXReadLineL.
std::vector<std::string> ReadAllLinesL(const std::string &osContent)
{
    MemTextFile oFile("all.txt", osContent);
    VUQLFILE *fp = VUQFOpenL(oFile.Path(), "rb");
    std::vector<std::string> aosLines;
    if (fp == nullptr)
        return aosLines;
    const char *pszLine;
    while ((pszLine = QOXReadLineL(fp)) != nullptr)
        aosLines.emplace_back(pszLine);
    VUQFCloseL(fp);
    return aosLines;
}

// Every line of a C stream, through QOXReadLine.
std::vector<std::string> ReadAllLinesStdio(const std::string &osContent)
{
    std::vector<std::string> aosLines;
    FILE *fp = tmpfile();
    if (fp == nullptr)
        return aosLines;
    VUQFWrite(osContent.data(), 1, osContent.size(), fp);
    VUQRewind(fp);
    const char *pszLine;
    while ((pszLine = QOXReadLine(fp)) != nullptr)
        aosLines.emplace_back(pszLine);
    VUQFClose(fp);
    return aosLines;
}

using Lines = std::vector<std::string>;

/* ---------------------------------------------------------------------- */
/*      Plain stdio wrappers and time functions                           */
/* ---------------------------------------------------------------------- */

TEST(QOXStdio, RoundTripThroughTheWrappers)
{
    TextLinesTmpDir oDir;
    const std::string osPath = oDir.Path("plain.txt");

    FILE *fp = VUQFOpen(osPath.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    EXPECT_GE(VUQFPuts("ab", fp), 0);
    EXPECT_EQ(VUQFPutc('c', fp), 'c');
    EXPECT_EQ(VUQFPrintf(fp, "%d-%s\n", 42, "x"), 5);
    EXPECT_EQ(VUQFWrite("yz", 1, 2, fp), 2u);
    EXPECT_EQ(VUQFFlush(fp), 0);
    EXPECT_EQ(VUQFTell(fp), 10);
    EXPECT_EQ(VUQFClose(fp), 0);

    VUQStatBuf sStat;
    ASSERT_EQ(VUQStat(osPath.c_str(), &sStat), 0);
    EXPECT_EQ(sStat.st_size, 10);
    EXPECT_EQ(VUQStat(oDir.Path("missing").c_str(), &sStat), -1);

    fp = VUQFOpen(osPath.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    char szBuf[16] = {};
    EXPECT_NE(VUQFGets(szBuf, sizeof(szBuf), fp), nullptr);
    EXPECT_STREQ(szBuf, "abc42-x\n");
    EXPECT_EQ(VUQFGetc(fp), 'y');
    EXPECT_EQ(VUQUngetc('Y', fp), 'Y');
    EXPECT_EQ(VUQFRead(szBuf, 1, 10, fp), 2u);
    EXPECT_EQ(std::string(szBuf, 2), "Yz");
    EXPECT_NE(VUQFEof(fp), 0);
    EXPECT_EQ(VUQFSeek(fp, 1, SEEK_SET), 0);
    EXPECT_EQ(VUQFGetc(fp), 'b');
    VUQRewind(fp);
    EXPECT_EQ(VUQFTell(fp), 0);
    EXPECT_EQ(VUQFClose(fp), 0);

    EXPECT_EQ(VUQFOpen(oDir.Path("missing/x").c_str(), "rb"), nullptr);
    EXPECT_STREQ(VUQStrerror(ENOENT), strerror(ENOENT));
}

TEST(QOXStdio, Utf8NamesOpenWhateverTheOption)
{
    TextLinesTmpDir oDir;
    const std::string osPath = oDir.Path("caf\xC3\xA9_\xE6\x97\xA5.txt");
    for (const char *pszUTF8 : {"YES", "NO"})
    {
        QOXConfigOptionSetter oSetter("VOXA_FILENAME_IS_UTF8", pszUTF8, false);
        FILE *fp = VUQFOpen(osPath.c_str(), "wb");
        ASSERT_NE(fp, nullptr) << pszUTF8;
        VUQFClose(fp);
        VUQStatBuf sStat;
        EXPECT_EQ(VUQStat(osPath.c_str(), &sStat), 0) << pszUTF8;
        unlink(osPath.c_str());
    }
}

TEST(QOXStdio, TimeFunctions)
{
    const int64_t nBefore = static_cast<int64_t>(time(nullptr));
    const int64_t nNow = VUQTime(nullptr);
    EXPECT_GE(nNow, nBefore);
    EXPECT_LE(nNow, nBefore + 5);

    uint32_t nStored = 0;
    const int64_t nAgain = VUQTime(&nStored);
    EXPECT_EQ(nStored, static_cast<uint32_t>(nAgain));

    // The epoch in local time, ctime's layout, ending in a line end.
    const time_t nEpoch = 0;
    struct tm sLocal;
    ASSERT_NE(localtime_r(&nEpoch, &sLocal), nullptr);
    static const char *const apszDays[] = {"Sun", "Mon", "Tue", "Wed",
                                           "Thu", "Fri", "Sat"};
    static const char *const apszMonths[] = {"Jan", "Feb", "Mar", "Apr",
                                             "May", "Jun", "Jul", "Aug",
                                             "Sep", "Oct", "Nov", "Dec"};
    char szExpected[64];
    snprintf(szExpected, sizeof(szExpected), "%s %s %2d %02d:%02d:%02d %d\n",
             apszDays[sLocal.tm_wday], apszMonths[sLocal.tm_mon],
             sLocal.tm_mday, sLocal.tm_hour, sLocal.tm_min, sLocal.tm_sec,
             sLocal.tm_year + 1900);
    ASSERT_NE(VUQCTime(0), nullptr);
    EXPECT_STREQ(VUQCTime(0), szExpected);

    struct tm sBroken;
    memset(&sBroken, 0xff, sizeof(sBroken));
    const int64_t nTime = 86400 + 3661;  // 1970-01-02 01:01:01 UTC
    ASSERT_EQ(VUQGMTime(&nTime, &sBroken), &sBroken);
    EXPECT_EQ(sBroken.tm_year, 70);
    EXPECT_EQ(sBroken.tm_mon, 0);
    EXPECT_EQ(sBroken.tm_mday, 2);
    EXPECT_EQ(sBroken.tm_hour, 1);
    EXPECT_EQ(sBroken.tm_min, 1);
    EXPECT_EQ(sBroken.tm_sec, 1);
    EXPECT_EQ(sBroken.tm_wday, 5);
    EXPECT_EQ(sBroken.tm_yday, 1);
    EXPECT_EQ(sBroken.tm_isdst, 0);

    ASSERT_EQ(VUQLocalTime(&nTime, &sBroken), &sBroken);
    const time_t nTimeT = static_cast<time_t>(nTime);
    ASSERT_NE(localtime_r(&nTimeT, &sLocal), nullptr);
    EXPECT_EQ(sBroken.tm_hour, sLocal.tm_hour);
    EXPECT_EQ(sBroken.tm_mday, sLocal.tm_mday);

    // A year that does not fit the broken-down record cannot be converted.
    const int64_t nHuge = INT64_MAX;
    EXPECT_EQ(VUQGMTime(&nHuge, &sBroken), nullptr);
}

/* ---------------------------------------------------------------------- */
/*      Lines of files of the file layer                                  */
/* ---------------------------------------------------------------------- */

TEST(QOXTextLinesL, LineEndConventionsAndFileEnds)
{
    const struct
    {
        const char *pszName;
        std::string osContent;
        Lines aosExpected;
    } asCases[] = {
        {"all four ends", std::string("a\r\nb\n\rc\rd"), {"a", "b", "c", "d"}},
        {"no final line end", "x\ny", {"x", "y"}},
        {"empty file", "", {}},
        {"empty line kept", "abc\n\n", {"abc", ""}},
        {"lone CR at the end", "abc\r", {"abc"}},
        {"only line ends", "\n\n", {"", ""}},
        {"CR CR is two ends", "a\r\rb", {"a", "", "b"}},
        {"LF LF CR", "a\n\n\rb", {"a", "", "b"}},
    };
    for (const auto &sCase : asCases)
        EXPECT_EQ(ReadAllLinesL(sCase.osContent), sCase.aosExpected)
            << sCase.pszName;
}

// Lines of many lengths, around the block and buffer sizes, with every
// line-end convention: each comes back whole and the file is left just
// after its line end.
TEST(QOXTextLinesL, LengthsAcrossBlocksWithEveryLineEnd)
{
    const size_t anLengths[] = {0,   1,   38,  39,   40,   41,   78,  79,
                                80,  81,  195, 196,  197,  600,  4095,
                                4096, 4097, 10000, 70001};
    const char *const apszEnds[] = {"\n", "\r\n", "\r", "\n\r"};
    for (const char *pszEnd : apszEnds)
    {
        std::string osContent;
        std::vector<std::string> aosExpected;
        std::vector<size_t> anEndOffsets;
        for (size_t i = 0; i < sizeof(anLengths) / sizeof(anLengths[0]); ++i)
        {
            std::string osLine;
            for (size_t j = 0; j < anLengths[i]; ++j)
                osLine += static_cast<char>('a' + (i + j) % 26);
            aosExpected.push_back(osLine);
            osContent += osLine;
            osContent += pszEnd;
            anEndOffsets.push_back(osContent.size());
        }
        osContent += "last";
        aosExpected.push_back("last");

        MemTextFile oFile("lengths.txt", osContent);
        VUQLFILE *fp = VUQFOpenL(oFile.Path(), "rb");
        ASSERT_NE(fp, nullptr);
        for (size_t i = 0; i < aosExpected.size(); ++i)
        {
            int nLength = -1;
            const char *pszLine = QOXReadLine3L(fp, -1, &nLength, nullptr);
            ASSERT_NE(pszLine, nullptr) << "line " << i;
            EXPECT_EQ(std::string(pszLine), aosExpected[i]) << "line " << i;
            EXPECT_EQ(nLength, static_cast<int>(aosExpected[i].size()));
            if (i < anEndOffsets.size())
            {
                EXPECT_EQ(VUQFTellL(fp), anEndOffsets[i]) << "line " << i;
            }
        }
        EXPECT_EQ(QOXReadLineL(fp), nullptr);
        VUQFCloseL(fp);
    }
}

TEST(QOXTextLinesL, PairSplitAcrossTheFirstBlockBoundary)
{
    // The CR is byte 40 of the first 40-byte block, the LF the first byte
    // of the next.
    const std::string osFirst(39, 'q');
    EXPECT_EQ(ReadAllLinesL(osFirst + "\r\nnext\n"), Lines({osFirst, "next"}));
    EXPECT_EQ(ReadAllLinesL(osFirst + "\n\rnext"), Lines({osFirst, "next"}));
    // A file that ends exactly at a block boundary keeps its last byte.
    const std::string osExact(40, 'e');
    EXPECT_EQ(ReadAllLinesL(osExact), Lines({osExact}));
    EXPECT_EQ(ReadAllLinesL(osFirst + "\n"), Lines({osFirst}));
}

TEST(QOXTextLinesL, ZeroBytesCountInTheLength)
{
    MemTextFile oFile("nul.txt", std::string("a\0b\nc", 5));
    VUQLFILE *fp = VUQFOpenL(oFile.Path(), "rb");
    ASSERT_NE(fp, nullptr);
    int nLength = 0;
    const char *pszLine = QOXReadLine3L(fp, -1, &nLength, nullptr);
    ASSERT_NE(pszLine, nullptr);
    EXPECT_EQ(nLength, 3);
    EXPECT_EQ(std::string(pszLine, 3), std::string("a\0b", 3));
    pszLine = QOXReadLine3L(fp, -1, &nLength, nullptr);
    ASSERT_NE(pszLine, nullptr);
    EXPECT_STREQ(pszLine, "c");
    EXPECT_EQ(nLength, 1);
    EXPECT_EQ(QOXReadLine3L(fp, -1, &nLength, nullptr), nullptr);
    EXPECT_EQ(nLength, 0);
    VUQFCloseL(fp);
}

TEST(QOXTextLinesL, MaximumNumberOfCharacters)
{
    const struct
    {
        const char *pszLine;
        int nMax;
        bool bAccepted;
    } asCases[] = {
        {"abcd\n", 5, true},   {"abcde\n", 5, false}, {"abcde", 5, false},
        {"abcd", 5, true},     {"\n", 0, true},       {"a\n", 0, false},
        {"abc\n", -1, true},
    };
    for (const auto &sCase : asCases)
    {
        MemTextFile oFile("max.txt", sCase.pszLine);
        VUQLFILE *fp = VUQFOpenL(oFile.Path(), "rb");
        ASSERT_NE(fp, nullptr);
        TextLinesErrors oErrors;
        const char *pszLine = QOXReadLine2L(fp, sCase.nMax, nullptr);
        EXPECT_EQ(pszLine != nullptr, sCase.bAccepted) << sCase.pszLine;
        EXPECT_EQ(oErrors.Count("Maximum number of characters allowed "
                                "reached."),
                  sCase.bAccepted ? 0 : 1)
            << sCase.pszLine;
        VUQFCloseL(fp);
    }

    // A long line over the limit is refused however far it goes on.
    MemTextFile oLong("long.txt", std::string(100000, 'L') + "\n");
    VUQLFILE *fp = VUQFOpenL(oLong.Path(), "rb");
    ASSERT_NE(fp, nullptr);
    TextLinesErrors oErrors;
    EXPECT_EQ(QOXReadLine2L(fp, 81, nullptr), nullptr);
    EXPECT_EQ(oErrors.Size(), 1u);
    VUQFCloseL(fp);
}

TEST(QOXTextLinesL, NullFileFreesTheBuffer)
{
    EXPECT_EQ(QOXReadLineL(nullptr), nullptr);
    int nLength = 7;
    EXPECT_EQ(QOXReadLine3L(nullptr, -1, &nLength, nullptr), nullptr);
    EXPECT_EQ(nLength, 0);
    // The readers work again afterwards.
    EXPECT_EQ(ReadAllLinesL("a\nb"), Lines({"a", "b"}));
}

/* ---------------------------------------------------------------------- */
/*      The line buffer and lines of C streams                            */
/* ---------------------------------------------------------------------- */

TEST(QOXTextLines, LineBufferGrowsAndKeepsItsText)
{
    char *pszBuffer = QOXReadLineBuffer(10);
    ASSERT_NE(pszBuffer, nullptr);
    strcpy(pszBuffer, "keep me");
    pszBuffer = QOXReadLineBuffer(100000);
    ASSERT_NE(pszBuffer, nullptr);
    EXPECT_STREQ(pszBuffer, "keep me");
    memset(pszBuffer, 'x', 100000);
    pszBuffer[100000] = '\0';
    EXPECT_EQ(QOXReadLineBuffer(-1), nullptr);

    TextLinesErrors oErrors;
    EXPECT_EQ(QOXReadLineBuffer(INT_MAX - 100), nullptr);
    EXPECT_EQ(oErrors.Count("QOXReadLineBuffer(): Trying to allocate more "
                            "than 2 GB."),
              1);
    EXPECT_NE(QOXReadLineBuffer(1), nullptr);
    QOXReadLineBuffer(-1);
}

TEST(QOXTextLines, FGetsStripsLineEnds)
{
    char szBuf[16];
    EXPECT_EQ(QOXFGets(nullptr, 16, stdin), nullptr);
    EXPECT_EQ(QOXFGets(szBuf, 0, stdin), nullptr);
    EXPECT_EQ(QOXFGets(szBuf, 16, nullptr), nullptr);

    FILE *fp = tmpfile();
    ASSERT_NE(fp, nullptr);
    // "ab\r" fills a 4-byte buffer: the LF after it belongs to the pair.
    const char achData[] = "ab\r\ncd\r\nef\rgh";
    VUQFWrite(achData, 1, sizeof(achData) - 1, fp);
    VUQRewind(fp);
    ASSERT_NE(QOXFGets(szBuf, 4, fp), nullptr);
    EXPECT_STREQ(szBuf, "ab");
    EXPECT_EQ(VUQFTell(fp), 4);
    ASSERT_NE(QOXFGets(szBuf, 16, fp), nullptr);
    EXPECT_STREQ(szBuf, "cd");
    ASSERT_NE(QOXFGets(szBuf, 16, fp), nullptr);
    EXPECT_STREQ(szBuf, "ef");
    EXPECT_EQ(VUQFTell(fp), 11);
    ASSERT_NE(QOXFGets(szBuf, 16, fp), nullptr);
    EXPECT_STREQ(szBuf, "gh");
    EXPECT_EQ(QOXFGets(szBuf, 16, fp), nullptr);

    // A full buffer ending in CR without a LF after it: the next
    // character stays unread.
    VUQRewind(fp);
    VUQFWrite("ab\rX", 1, 4, fp);
    VUQRewind(fp);
    ASSERT_NE(QOXFGets(szBuf, 4, fp), nullptr);
    EXPECT_STREQ(szBuf, "ab");
    EXPECT_EQ(VUQFGetc(fp), 'X');
    VUQFClose(fp);
}

TEST(QOXTextLines, ReadLineOfStreams)
{
    const std::string os127(127, 's');
    const std::string os126(126, 't');
    const std::string os1000(1000, 'u');
    const struct
    {
        const char *pszName;
        std::string osContent;
        Lines aosExpected;
    } asCases[] = {
        {"three conventions", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"empty file", "", {}},
        {"empty line kept", "abc\n\n", {"abc", ""}},
        {"127 then LF", os127 + "\nz", {os127, "z"}},
        {"127 at the end", os127, {os127}},
        {"126 then CR LF", os126 + "\r\nz", {os126, "z"}},
        {"127 then CR LF", os127 + "\r\nz", {os127, "z"}},
        {"long lines", os1000 + "\r" + os1000 + "\n", {os1000, os1000}},
    };
    for (const auto &sCase : asCases)
        EXPECT_EQ(ReadAllLinesStdio(sCase.osContent), sCase.aosExpected)
            << sCase.pszName;
    EXPECT_EQ(QOXReadLine(nullptr), nullptr);
}

/* ---------------------------------------------------------------------- */
/*      Shared files                                                      */
/* ---------------------------------------------------------------------- */

int SharedCount()
{
    int nCount = -1;
    QOXGetSharedList(&nCount);
    return nCount;
}

TEST(QOXSharedFiles, ReadHandlesAreSharedAndCounted)
{
    MemTextFile oFile("shared.txt", "content");
    const int nBase = SharedCount();

    void *fp1 = QOXOpenShared(oFile.Path(), "rb", TRUE);
    ASSERT_NE(fp1, nullptr);
    void *fp2 = QOXOpenShared(oFile.Path(), "RB", TRUE);
    EXPECT_EQ(fp1, fp2);
    EXPECT_EQ(SharedCount(), nBase + 1);

    // Another mode, another large-file flag or another thread: new handles.
    void *fpUpdate = QOXOpenShared(oFile.Path(), "rb+", TRUE);
    EXPECT_NE(fpUpdate, fp1);
    void *fpOther = nullptr;
    std::thread([&] { fpOther = QOXOpenShared(oFile.Path(), "rb", TRUE); })
        .join();
    EXPECT_NE(fpOther, nullptr);
    EXPECT_NE(fpOther, fp1);
    EXPECT_EQ(SharedCount(), nBase + 3);

    int nCount = 0;
    QOXSharedFileEntry *pasEntries = QOXGetSharedList(&nCount);
    bool bFound = false;
    for (int i = 0; i < nCount; ++i)
    {
        if (pasEntries[i].fp == fp1)
        {
            bFound = true;
            EXPECT_EQ(pasEntries[i].nRefCount, 2);
            EXPECT_EQ(pasEntries[i].bLarge, 1);
            EXPECT_STREQ(pasEntries[i].pszFilename, oFile.Path());
            EXPECT_STREQ(pasEntries[i].pszAccess, "rb");
        }
    }
    EXPECT_TRUE(bFound);

    // The first close keeps the handle usable.
    QOXCloseShared(fp1);
    EXPECT_EQ(SharedCount(), nBase + 3);
    char achBuf[7];
    VUQFSeekL(static_cast<VUQLFILE *>(fp2), 0, SEEK_SET);
    EXPECT_EQ(VUQFReadL(achBuf, 1, 7, static_cast<VUQLFILE *>(fp2)), 7u);
    QOXCloseShared(fp2);
    QOXCloseShared(fpUpdate);
    QOXCloseShared(fpOther);
    EXPECT_EQ(SharedCount(), nBase);
}

TEST(QOXSharedFiles, WriteModesAndCStreams)
{
    TextLinesTmpDir oDir;
    const std::string osPath = oDir.Path("w.txt");
    const int nBase = SharedCount();

    void *fpW1 = QOXOpenShared(osPath.c_str(), "wb", FALSE);
    void *fpW2 = QOXOpenShared(osPath.c_str(), "wb", FALSE);
    ASSERT_NE(fpW1, nullptr);
    ASSERT_NE(fpW2, nullptr);
    EXPECT_NE(fpW1, fpW2);
    EXPECT_EQ(SharedCount(), nBase + 2);
    QOXCloseShared(fpW1);
    QOXCloseShared(fpW2);

    void *fpR1 = QOXOpenShared(osPath.c_str(), "rb", FALSE);
    void *fpR2 = QOXOpenShared(osPath.c_str(), "rb", FALSE);
    void *fpLarge = QOXOpenShared(osPath.c_str(), "rb", TRUE);
    ASSERT_NE(fpR1, nullptr);
    EXPECT_EQ(fpR1, fpR2);
    EXPECT_NE(fpLarge, fpR1);
    QOXCloseShared(fpR1);
    QOXCloseShared(fpR2);
    QOXCloseShared(fpLarge);
    EXPECT_EQ(SharedCount(), nBase);

    EXPECT_EQ(QOXOpenShared(oDir.Path("no/such").c_str(), "rb", TRUE),
              nullptr);
    EXPECT_EQ(SharedCount(), nBase);
}

TEST(QOXSharedFiles, UnknownHandleIsReportedAndChangesNothing)
{
    MemTextFile oFile("unknown.txt", "x");
    void *fp = QOXOpenShared(oFile.Path(), "rb", TRUE);
    ASSERT_NE(fp, nullptr);
    const int nCount = SharedCount();

    int nDummy = 0;
    TextLinesErrors oErrors;
    QOXCloseShared(&nDummy);
    EXPECT_EQ(oErrors.Count("Unable to find file handle"), 1);
    EXPECT_EQ(oErrors.Count("in QOXCloseShared()."), 1);
    EXPECT_EQ(SharedCount(), nCount);
    QOXCloseShared(fp);
}

TEST(QOXSharedFiles, DumpListsEveryEntry)
{
    MemTextFile oFile("dump.txt", "x");
    void *fp = QOXOpenShared(oFile.Path(), "rb", TRUE);
    ASSERT_NE(fp, nullptr);
    QOXOpenShared(oFile.Path(), "rb", TRUE);
    const int nCount = SharedCount();

    FILE *fpOut = tmpfile();
    ASSERT_NE(fpOut, nullptr);
    QOXDumpSharedList(fpOut);
    VUQRewind(fpOut);
    std::string osDump;
    char szBuf[256];
    while (VUQFGets(szBuf, sizeof(szBuf), fpOut) != nullptr)
        osDump += szBuf;
    VUQFClose(fpOut);

    EXPECT_NE(osDump.find(std::to_string(nCount) + " Shared files open.\n"),
              std::string::npos);
    EXPECT_NE(osDump.find(std::string(" 2 1   rb ") + oFile.Path() + "\n"),
              std::string::npos)
        << osDump;
    QOXCloseShared(fp);
    QOXCloseShared(fp);
}

}  // namespace
