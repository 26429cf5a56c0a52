// CSV support tables, the record readers, separator detection and the
// support-file search.
#include <gtest/gtest.h>

#include "qox_conv.h"
#include "qox_csv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace
{

using Fields = std::vector<std::string>;

Fields CSVTestToFields(char **papszList)
{
    Fields aos;
    for (int i = 0; papszList != nullptr && papszList[i] != nullptr; ++i)
        aos.emplace_back(papszList[i]);
    return aos;
}

class CSVTestErrors
{
  public:
    CSVTestErrors() : m_oDebug("QOX_DEBUG", "ON", false)
    {
        QOXErrorReset();
        QOXInstallErrorHandlerAccumulator(m_aoErrors);
    }
    ~CSVTestErrors()
    {
        QOXUninstallErrorHandlerAccumulator();
    }
    int Count(QOXErr eClass, const char *pszFragment) const
    {
        int n = 0;
        for (const auto &o : m_aoErrors)
            n += o.type == eClass && o.msg.find(pszFragment) != std::string::npos
                     ? 1
                     : 0;
        return n;
    }

  private:
    QOXConfigOptionSetter m_oDebug;
    std::vector<QOXErrorHandlerAccumulatorStruct> m_aoErrors{};
};

// An in-memory file; unlinked (and dropped from the thread's table cache)
// at the end of the scope.
class CSVMemFile
{
  public:
    CSVMemFile(const std::string &osName, const std::string &osContent)
        : m_osPath("/vuqmem/csvtest/" + osName)
    {
        Write(osContent);
    }
    ~CSVMemFile()
    {
        QOXPushErrorHandler(QOXQuietErrorHandler);
        CSVDeaccess(m_osPath.c_str());
        QOXPopErrorHandler();
        VUQUnlink(m_osPath.c_str());
    }
    void Write(const std::string &osContent) const
    {
        VUQLFILE *fp = VUQFOpenL(m_osPath.c_str(), "wb");
        if (fp != nullptr)
        {
            VUQFWriteL(osContent.data(), 1, osContent.size(), fp);
            VUQFCloseL(fp);
        }
    }
    const char *Path() const
    {
        return m_osPath.c_str();
    }

  private:
    std::string m_osPath;
};

void CSVTestOnFreshThread(const std::function<void()> &fn)
{
    std::thread(fn).join();
}

/* ---------------------------------------------------------------------- */
/*      Record readers                                                    */
/* ---------------------------------------------------------------------- */

TEST(QOXCSVRecords, SplittingRules)
{
    const struct
    {
        const char *pszName;
        std::string osLine;
        const char *pszSep;
        bool bHonour;
        bool bKeepQuotes;
        bool bMerge;
        Fields aosExpected;
    } asCases[] = {
        {"empty, quoted and trailing", "a,,\"b,c\",", ",", true, false, false,
         {"a", "", "b,c", ""}},
        {"doubled quotes", "\"say \"\"hi\"\"\",x", ",", true, false, false,
         {"say \"hi\"", "x"}},
        {"quote mid-field toggles", "ab\"c,d\"e,f", ",", true, false, false,
         {"abc,de", "f"}},
        {"keep quotes", "\"a,b\",c", ",", true, true, false,
         {"\"a,b\"", "c"}},
        {"merge", "a;;;b;", ";", true, false, true, {"a", "b", ""}},
        {"no merge", "a;;b", ";", true, false, false, {"a", "", "b"}},
        {"leading separator", ",a", ",", true, false, false, {"", "a"}},
        {"text separator", "a||b|c||", "||", true, false, false,
         {"a", "b|c", ""}},
        {"tab", "a\tb", "\t", true, false, false, {"a", "b"}},
        {"empty line", "", ",", true, false, false, {}},
        {"no quote honouring", "\"a,b\",c", ",", false, false, false,
         {"\"a", "b\"", "c"}},
        {"no honouring, any separator char", "a;b,c", ",;", false, false,
         false, {"a", "b", "c"}},
        {"byte order mark", "\xEF\xBB\xBFid,name", ",", true, false, false,
         {"id", "name"}},
    };
    for (const auto &sCase : asCases)
    {
        CSVMemFile oFile("split.csv", sCase.osLine + "\n");
        VUQLFILE *fp = VUQFOpenL(oFile.Path(), "rb");
        ASSERT_NE(fp, nullptr);
        char **papszFields =
            CSVReadParseLine3L(fp, 0, sCase.pszSep, sCase.bHonour,
                               sCase.bKeepQuotes, sCase.bMerge, true);
        ASSERT_NE(papszFields, nullptr) << sCase.pszName;
        EXPECT_EQ(CSVTestToFields(papszFields), sCase.aosExpected)
            << sCase.pszName;
        QSLDestroy(papszFields);
        EXPECT_EQ(CSVReadParseLine3L(fp, 0, sCase.pszSep, sCase.bHonour,
                                     sCase.bKeepQuotes, sCase.bMerge, true),
                  nullptr);
        VUQFCloseL(fp);
    }
}

TEST(QOXCSVRecords, QuotedFieldsSpanLinesAndCommentsAreRecords)
{
    const std::string osContent = "id,text\r\n"
                                  "# not special here\r\n"
                                  "1,\"two\r\nlines\"\r\n"
                                  "2,\"open to the end\n";
    const Fields aaosExpected[] = {{"id", "text"},
                                   {"# not special here"},
                                   {"1", "two\nlines"},
                                   {"2", "open to the end"}};

    CSVMemFile oFile("span.csv", osContent);
    VUQLFILE *fpL = VUQFOpenL(oFile.Path(), "rb");
    ASSERT_NE(fpL, nullptr);
    for (const Fields &aosExpected : aaosExpected)
    {
        char **papszFields = CSVReadParseLineL(fpL);
        EXPECT_EQ(CSVTestToFields(papszFields), aosExpected);
        QSLDestroy(papszFields);
    }
    EXPECT_EQ(CSVReadParseLineL(fpL), nullptr);
    EXPECT_EQ(CSVReadParseLineL(nullptr), nullptr);
    VUQFCloseL(fpL);

    FILE *fp = tmpfile();
    ASSERT_NE(fp, nullptr);
    VUQFWrite(osContent.data(), 1, osContent.size(), fp);
    VUQRewind(fp);
    for (const Fields &aosExpected : aaosExpected)
    {
        char **papszFields = CSVReadParseLine(fp);
        EXPECT_EQ(CSVTestToFields(papszFields), aosExpected);
        QSLDestroy(papszFields);
    }
    EXPECT_EQ(CSVReadParseLine(fp), nullptr);

    VUQRewind(fp);
    char **papszFields = CSVReadParseLine2(fp, 't');
    EXPECT_EQ(CSVTestToFields(papszFields), Fields({"id,", "ex", ""}));
    QSLDestroy(papszFields);
    VUQFClose(fp);
}

TEST(QOXCSVRecords, LineLimitEndsTheReading)
{
    CSVMemFile oFile("limit.csv", "short\n" + std::string(200, 'x') + "\n");
    VUQLFILE *fp = VUQFOpenL(oFile.Path(), "rb");
    ASSERT_NE(fp, nullptr);
    char **papszFields = CSVReadParseLine3L(fp, 100, ",", true, false, false,
                                            true);
    EXPECT_EQ(CSVTestToFields(papszFields), Fields({"short"}));
    QSLDestroy(papszFields);
    {
        CSVTestErrors oErrors;
        EXPECT_EQ(CSVReadParseLine3L(fp, 100, ",", true, false, false, true),
                  nullptr);
        EXPECT_EQ(oErrors.Count(QE_Failure, "Maximum number of characters "
                                            "allowed reached."),
                  1);
    }
    VUQFCloseL(fp);
}

TEST(QOXCSVRecords, ScanLinesAndFieldIds)
{
    const std::string osContent = "CODE,Name\n10,ten\n20,twenty\n20,again\n";
    CSVMemFile oFile("scan.csv", osContent);
    VUQLFILE *fpL = VUQFOpenL(oFile.Path(), "rb");
    ASSERT_NE(fpL, nullptr);
    EXPECT_EQ(CSVGetFieldIdL(fpL, "name"), 1);
    EXPECT_EQ(CSVGetFieldIdL(fpL, "nam"), -1);
    // After the header: the scans go on from where the last one stopped.
    char **papszRecord = CSVScanLinesL(fpL, 0, "020", CSVCompareInteger);
    EXPECT_EQ(CSVTestToFields(papszRecord), Fields({"20", "twenty"}));
    QSLDestroy(papszRecord);
    papszRecord = CSVScanLinesL(fpL, 1, "AGAIN", CSVCompareNoCase);
    EXPECT_EQ(CSVTestToFields(papszRecord), Fields({"20", "again"}));
    QSLDestroy(papszRecord);
    EXPECT_EQ(CSVScanLinesL(fpL, 0, "10", CSVCompareExact), nullptr);
    VUQFCloseL(fpL);

    FILE *fp = tmpfile();
    ASSERT_NE(fp, nullptr);
    VUQFWrite(osContent.data(), 1, osContent.size(), fp);
    EXPECT_EQ(CSVGetFieldId(fp, "CODE"), 0);
    papszRecord = CSVScanLines(fp, 1, "ten", CSVCompareExact);
    EXPECT_EQ(CSVTestToFields(papszRecord), Fields({"10", "ten"}));
    QSLDestroy(papszRecord);
    EXPECT_EQ(CSVScanLines(fp, 5, "ten", CSVCompareExact), nullptr);
    VUQFClose(fp);
}

TEST(QOXCSVRecords, DetectSeparator)
{
    const struct
    {
        const char *pszLine;
        char chExpected;
        bool bInconsistent;
    } asCases[] = {
        {"a;b;c", ';', false},  {"a;b,c", ',', true},
        {"a b c", ' ', false},  {"abc", ',', false},
        {"a\tb c", '\t', false}, {"\"x;y\",z", ',', false},
        {"\"a \"\"q\"\" b\"", ',', false}, {"", ',', false},
    };
    for (const auto &sCase : asCases)
    {
        CSVTestErrors oErrors;
        EXPECT_EQ(CSVDetectSeperator(sCase.pszLine), sCase.chExpected)
            << sCase.pszLine;
        EXPECT_EQ(oErrors.Count(QE_Debug, "Inconsistent separator. ';' and "
                                          "',' found. Using ',' as default"),
                  sCase.bInconsistent ? 1 : 0)
            << sCase.pszLine;
    }
}

/* ---------------------------------------------------------------------- */
/*      Support tables                                                    */
/* ---------------------------------------------------------------------- */

std::string FieldOfRecord(char **papszRecord, int iField)
{
    if (papszRecord == nullptr)
        return "<null>";
    return iField < QSLCount(papszRecord) ? papszRecord[iField] : "<short>";
}

TEST(QOXCSVTable, IntegerFirstColumn)
{
    const struct
    {
        const char *pszName;
        const char *pszContent;
        const char *pszValue;
        const char *pszExpected;  // second field of the record found
    } asCases[] = {
        {"duplicates, found in the middle", "k,v\n1,a\n2,b\n2,c\n2,d\n3,e\n",
         "2", "b"},
        {"duplicates, found first", "k,v\n1,a\n2,b\n2,c\n3,d\n", "2", "b"},
        {"not sorted", "k,v\n1,a\n3,b\n2,c\n", "2", "c"},
        {"not sorted, first", "k,v\n1,a\n3,b\n2,c\n", "3", "b"},
        {"missing key", "k,v\n1,a\n3,b\n", "2", "<null>"},
        {"leading zeros", "k,v\n5,a\n7,b\n", "007", "b"},
        {"last line", "k,v\n1,a\n2,b\n9,z", "9", "z"},
    };
    for (const auto &sCase : asCases)
    {
        CSVMemFile oFile("int.csv", sCase.pszContent);
        EXPECT_EQ(FieldOfRecord(CSVScanFile(oFile.Path(), 0, sCase.pszValue,
                                            CSVCompareInteger),
                                1),
                  sCase.pszExpected)
            << sCase.pszName;
        // Asking again gives the same answer.
        EXPECT_EQ(FieldOfRecord(CSVScanFile(oFile.Path(), 0, sCase.pszValue,
                                            CSVCompareInteger),
                                1),
                  sCase.pszExpected)
            << sCase.pszName;
    }
}

TEST(QOXCSVTable, SameRecordHandedOutAgainForTheSameSearch)
{
    CSVMemFile oFile("reuse.csv", "k,v\n1,a\n2,b\n2,c\n3,d\n");
    char **papszFirst = CSVScanFile(oFile.Path(), 0, "2", CSVCompareInteger);
    ASSERT_NE(papszFirst, nullptr);
    EXPECT_EQ(CSVScanFile(oFile.Path(), 0, "2", CSVCompareInteger),
              papszFirst);
}

TEST(QOXCSVTable, EarlierRecordNotReusedForAnotherColumn)
{
    CSVMemFile oFile("columns.csv", "id,a,b\n1,x,y\n2,z,w\n3,x,w\n");
    EXPECT_EQ(FieldOfRecord(CSVScanFile(oFile.Path(), 2, "w",
                                        CSVCompareExact),
                            0),
              "2");
    EXPECT_EQ(FieldOfRecord(CSVScanFile(oFile.Path(), 1, "x",
                                        CSVCompareExact),
                            0),
              "1");
    // Line 1 holds "x" too, but a different comparison of another column
    // must start afresh.
    EXPECT_EQ(FieldOfRecord(CSVScanFile(oFile.Path(), 2, "W",
                                        CSVCompareNoCase),
                            0),
              "2");
}

TEST(QOXCSVTable, GetFieldAndItsMisses)
{
    CSVMemFile oFile("fields.csv", "\xEF\xBB\xBF"
                                   "CODE,Name,Extra\n"
                                   "1,one,x\n"
                                   "2,two\n"
                                   "# 3,comment,c\n"
                                   "3,three,z\n");
    const struct
    {
        const char *pszFile;
        const char *pszKeyField;
        const char *pszValue;
        CSVCompareCriteria eCriteria;
        const char *pszTarget;
        const char *pszExpected;
    } asCases[] = {
        {oFile.Path(), "code", "3", CSVCompareInteger, "NAME", "three"},
        {oFile.Path(), "Name", "ONE", CSVCompareNoCase, "Extra", "x"},
        {oFile.Path(), "Name", "ONE", CSVCompareExact, "Extra", ""},
        {oFile.Path(), "Name", "two", CSVCompareExact, "Extra", ""},
        {oFile.Path(), "Nam", "one", CSVCompareExact, "Extra", ""},
        {oFile.Path(), "Name", "one", CSVCompareExact, "Missing", ""},
        {oFile.Path(), "CODE", "4", CSVCompareInteger, "Name", ""},
        {oFile.Path(), "CODE", "# 3", CSVCompareExact, "Name", ""},
        {"/vuqmem/csvtest/absent.csv", "CODE", "1", CSVCompareInteger,
         "Name", ""},
    };
    for (const auto &sCase : asCases)
    {
        const char *pszResult =
            CSVGetField(sCase.pszFile, sCase.pszKeyField, sCase.pszValue,
                        sCase.eCriteria, sCase.pszTarget);
        ASSERT_NE(pszResult, nullptr);
        EXPECT_STREQ(pszResult, sCase.pszExpected)
            << sCase.pszKeyField << "=" << sCase.pszValue;
    }

    EXPECT_EQ(CSVGetFileFieldId(oFile.Path(), "EXTRA"), 2);
    EXPECT_EQ(CSVGetFileFieldId(oFile.Path(), "Ext"), -1);
    EXPECT_EQ(CSVGetFileFieldId("/vuqmem/csvtest/absent.csv", "CODE"), -1);
    EXPECT_EQ(FieldOfRecord(CSVScanFileByName(oFile.Path(), "name", "two",
                                              CSVCompareExact),
                            0),
              "2");
    EXPECT_EQ(CSVScanFileByName(oFile.Path(), "nope", "two", CSVCompareExact),
              nullptr);
    EXPECT_EQ(CSVScanFile(oFile.Path(), -1, "1", CSVCompareExact), nullptr);
}

TEST(QOXCSVTable, LinesInMemory)
{
    // Every line-end convention, blank lines, comments and a quoted field
    // holding a line break.
    CSVMemFile oFile("lines.csv", "id,text\r\n"
                                  "1,plain\r\n"
                                  "\r\n"
                                  "# comment\n"
                                  "2,\"two\r\nlines\"\r"
                                  "3,\"comma, inside\"\n\n\n"
                                  "4,last");
    const Fields aaosExpected[] = {{"1", "plain"},
                                   {"2", "two\r\nlines"},
                                   {"3", "comma, inside"},
                                   {"4", "last"}};
    for (int nPass = 0; nPass < 2; ++nPass)
    {
        for (const Fields &aosExpected : aaosExpected)
            EXPECT_EQ(CSVTestToFields(CSVGetNextLine(oFile.Path())),
                      aosExpected);
        EXPECT_EQ(CSVGetNextLine(oFile.Path()), nullptr);
        CSVRewind(oFile.Path());
    }
    EXPECT_STREQ(CSVGetField(oFile.Path(), "id", "2", CSVCompareExact,
                             "text"),
                 "two\r\nlines");
    // A scan moves the position that CSVGetNextLine goes on from.
    EXPECT_EQ(FieldOfRecord(CSVScanFile(oFile.Path(), 1, "comma, inside",
                                        CSVCompareExact),
                            0),
              "3");
    EXPECT_EQ(CSVTestToFields(CSVGetNextLine(oFile.Path())),
              Fields({"4", "last"}));
}

TEST(QOXCSVTable, OldMacintoshLineEnds)
{
    CSVMemFile oFile("mac.csv", "k,v\r1,a\r2,b\r");
    EXPECT_STREQ(CSVGetField(oFile.Path(), "k", "2", CSVCompareInteger, "v"),
                 "b");
    EXPECT_STREQ(CSVGetField(oFile.Path(), "v", "a", CSVCompareExact, "k"),
                 "1");
}

TEST(QOXCSVTable, DeaccessDropsTheCachedTable)
{
    CSVMemFile oFile("reload.csv", "k,v\n1,old\n");
    EXPECT_STREQ(CSVGetField(oFile.Path(), "k", "1", CSVCompareInteger, "v"),
                 "old");
    oFile.Write("k,v\n1,new\n");
    // Cached per thread until dropped.
    EXPECT_STREQ(CSVGetField(oFile.Path(), "k", "1", CSVCompareInteger, "v"),
                 "old");
    CSVDeaccess(oFile.Path());
    EXPECT_STREQ(CSVGetField(oFile.Path(), "K", "1", CSVCompareInteger, "V"),
                 "new");
    CSVDeaccess(nullptr);
    oFile.Write("k,v\n1,newer\n");
    EXPECT_STREQ(CSVGetField(oFile.Path(), "k", "1", CSVCompareInteger, "v"),
                 "newer");

    CSVTestErrors oErrors;
    CSVDeaccess("/vuqmem/csvtest/never_loaded.csv");
    EXPECT_EQ(oErrors.Count(QE_Debug,
                            "QOXDeaccess( /vuqmem/csvtest/never_loaded.csv "
                            ") - no match."),
              1);
}

// The first matching line of a text column, found by the obvious scan.
int CSVTestReferenceFind(const std::vector<Fields> &aaosRows, int iField,
                         const std::string &osValue,
                         CSVCompareCriteria eCriteria)
{
    for (size_t i = 0; i < aaosRows.size(); ++i)
    {
        if (static_cast<int>(aaosRows[i].size()) <= iField)
            continue;
        const std::string &osField = aaosRows[i][iField];
        const bool bMatch =
            eCriteria == CSVCompareExact    ? osField == osValue
            : eCriteria == CSVCompareNoCase ? EQUAL(osField.c_str(),
                                                    osValue.c_str())
                                            : atoi(osField.c_str()) ==
                                                  atoi(osValue.c_str());
        if (bMatch)
            return static_cast<int>(i);
    }
    return -1;
}

TEST(QOXCSVTable, KeyLookupsAgreeWithAPlainScan)
{
    // Keys that repeat, differ only in case, have trailing separators or
    // quotes, and rows that are too short for the key column.
    std::vector<Fields> aaosRows;
    std::string osContent = "id,name,code,group\n";
    for (int i = 0; i < 600; ++i)
    {
        Fields aosRow = {std::to_string(1000 - i),
                         (i % 3 == 0 ? "Name" : "name") +
                             std::to_string(i / 2),
                         std::to_string(i % 17), "g" + std::to_string(i % 5)};
        if (i % 50 == 7)
            aosRow.resize(2);
        aaosRows.push_back(aosRow);
        for (size_t j = 0; j < aosRow.size(); ++j)
        {
            osContent += j ? "," : "";
            osContent += (i % 11 == 0) ? "\"" + aosRow[j] + "\"" : aosRow[j];
        }
        osContent += "\n";
    }
    CSVMemFile oFile("big.csv", osContent);

    const CSVCompareCriteria aeCriteria[] = {
        CSVCompareExact, CSVCompareNoCase, CSVCompareInteger};
    for (const CSVCompareCriteria eCriteria : aeCriteria)
    {
        for (int iField = 0; iField < 4; ++iField)
        {
            for (const std::string osValue :
                 {"name10", "NAME10", "Name9", "name299", "5", "16", "g3",
                  "700", "1000", "401", "missing", "0"})
            {
                const int iExpected =
                    CSVTestReferenceFind(aaosRows, iField, osValue, eCriteria);
                char **papszRecord = CSVScanFile(oFile.Path(), iField,
                                                 osValue.c_str(), eCriteria);
                if (iExpected < 0)
                {
                    EXPECT_EQ(papszRecord, nullptr)
                        << iField << " " << osValue << " " << eCriteria;
                }
                else
                {
                    EXPECT_EQ(CSVTestToFields(papszRecord),
                              aaosRows[iExpected])
                        << iField << " " << osValue << " " << eCriteria;
                }
            }
        }
    }
}

TEST(QOXCSVTable, TablesBelongToOneThread)
{
    CSVMemFile oFile("threads.csv", "k,v\n1,first\n");
    EXPECT_STREQ(CSVGetField(oFile.Path(), "k", "1", CSVCompareInteger, "v"),
                 "first");
    oFile.Write("k,v\n1,second\n");

    std::vector<std::thread> aoThreads;
    std::vector<std::string> aosSeen(4);
    for (int i = 0; i < 4; ++i)
    {
        aoThreads.emplace_back(
            [&, i]
            {
                for (int j = 0; j < 50; ++j)
                {
                    aosSeen[i] = CSVGetField(oFile.Path(), "k", "1",
                                             CSVCompareInteger, "v");
                }
            });
    }
    for (auto &oThread : aoThreads)
        oThread.join();
    for (const auto &osSeen : aosSeen)
        EXPECT_EQ(osSeen, "second");
    EXPECT_STREQ(CSVGetField(oFile.Path(), "k", "1", CSVCompareInteger, "v"),
                 "first");
}

/* ---------------------------------------------------------------------- */
/*      Finding support files                                             */
/* ---------------------------------------------------------------------- */

class CSVTestDir
{
  public:
    CSVTestDir()
    {
        std::string osTemplate =
            (std::filesystem::temp_directory_path() / "qoxcsv_XXXXXX").string();
        if (mkdtemp(&osTemplate[0]) != nullptr)
            m_osDir = osTemplate;
    }
    ~CSVTestDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_osDir, ec);
    }
    std::string Add(const char *pszName, const char *pszContent) const
    {
        const std::string osPath = m_osDir + "/" + pszName;
        std::ofstream(osPath) << pszContent;
        return osPath;
    }
    const char *Dir() const
    {
        return m_osDir.c_str();
    }

  private:
    std::string m_osDir{};
};

TEST(QOXCSVFilename, NotFoundGivesTheNameAndDataIsPushedOnce)
{
    CSVTestDir oData;
    CSVTestOnFreshThread(
        [&]
        {
            // Set the finder up before VOXA_DATA exists for this thread.
            EXPECT_EQ(QOXFindFile("voxa", "qoxcsv_nowhere.csv"), nullptr);
            QOXSetThreadLocalConfigOption("VOXA_DATA", oData.Dir());
            const std::string osPath = oData.Add("late.csv", "a\n");

            EXPECT_EQ(std::string(CSVFilename("late.csv")), osPath);
            QOXPopFinderLocation();  // the location pushed just now
            {
                CSVTestErrors oErrors;
                EXPECT_STREQ(CSVFilename("late.csv"), "late.csv");
                EXPECT_EQ(oErrors.Count(QE_Debug,
                                        "Failed to find file in "
                                        "VOXADefaultCSVFilename.  Returning "
                                        "original basename: late.csv"),
                          1);
            }
            const std::string osLong(600, 'n');
            EXPECT_EQ(std::string(CSVFilename(osLong.c_str())),
                      osLong.substr(0, 511));
            QOXSetThreadLocalConfigOption("VOXA_DATA", nullptr);
        });
}

TEST(QOXCSVFilename, LoadedTablesAreFoundByTheirBaseName)
{
    CSVTestOnFreshThread(
        [&]
        {
            CSVMemFile oFile("sub/known.csv", "k,v\n1,a\n");
            EXPECT_STREQ(CSVGetField(oFile.Path(), "k", "1",
                                     CSVCompareInteger, "v"),
                         "a");
            EXPECT_STREQ(VOXADefaultCSVFilename("known.csv"), oFile.Path());
            EXPECT_STREQ(CSVFilename("sub/known.csv"), oFile.Path());
            // A base name must follow a separator.
            EXPECT_STREQ(CSVFilename("own.csv"), "own.csv");
        });
}

const char *CSVTestHook(const char *pszBasename)
{
    static thread_local std::string osAnswer;
    osAnswer = std::string("/hooked/") + pszBasename;
    return osAnswer.c_str();
}

TEST(QOXCSVFilename, HookReplacesTheSearch)
{
    SetCSVFilenameHook(CSVTestHook);
    EXPECT_STREQ(CSVFilename("x.csv"), "/hooked/x.csv");
    SetCSVFilenameHook(nullptr);
    EXPECT_STREQ(CSVFilename("qoxcsv_absent_x.csv"), "qoxcsv_absent_x.csv");
}

}  // namespace
