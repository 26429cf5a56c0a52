// String lists read from and written to files, and printed to streams.
#include <gtest/gtest.h>

#include "qox_conv.h"
#include "qox_vuq.h"

#include "test_qox_string_helpers.h"

#include <cstdio>
#include <string>

namespace
{

using qox_string_test::ListPtr;
using qox_string_test::MakeList;
using qox_string_test::Reports;
using qox_string_test::StrVec;
using qox_string_test::ToVec;

void WriteMemFile(const char *pszPath, const std::string &osContent)
{
    VUQLFILE *fp = VUQFOpenL(pszPath, "wb");
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(VUQFWriteL(osContent.data(), 1, osContent.size(), fp),
              osContent.size());
    VUQFCloseL(fp);
}

std::string ReadMemFile(const char *pszPath)
{
    vuq_l_offset nLen = 0;
    unsigned char *pabyData = VUQGetMemFileBuffer(pszPath, &nLen, FALSE);
    return pabyData ? std::string(reinterpret_cast<char *>(pabyData), nLen)
                    : std::string();
}

TEST(QSLLoad, Table)
{
    const struct
    {
        const char *pszContent;
        int nMaxLines;
        int nMaxCols;
        StrVec aosExpected;
    } asCases[] = {
        {"one\ntwo\nthree", -1, -1, {"one", "two", "three"}},
        {"one\ntwo\nthree\n", -1, -1, {"one", "two", "three"}},
        {"one\r\ntwo\r\n", -1, -1, {"one", "two"}},
        {"one\ntwo\nthree", 2, -1, {"one", "two"}},
        {"one\ntwo\nthree", 0, -1, {}},
        {"a\n\nb\n", -1, -1, {"a", "", "b"}},
        // A line of the limit's length or more ends the load.
        {"short\nthis line is long\nafter\n", -1, 10, {"short"}},
        {"", -1, -1, {}},
    };
    Reports oReports;  // keeps the line reader's report of a long line
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszContent);
        WriteMemFile("/vuqmem/qsl_load.txt", sCase.pszContent);
        ListPtr papszList(QSLLoad2("/vuqmem/qsl_load.txt", sCase.nMaxLines,
                                   sCase.nMaxCols, nullptr));
        EXPECT_EQ(ToVec(papszList.get()), sCase.aosExpected);
        // No line: null rather than an empty list.
        if (sCase.aosExpected.empty())
        {
            EXPECT_EQ(papszList.get(), nullptr);
        }
        VUQUnlink("/vuqmem/qsl_load.txt");
    }

    WriteMemFile("/vuqmem/qsl_load.txt", "x\ny");
    ListPtr papszList(QSLLoad("/vuqmem/qsl_load.txt"));
    EXPECT_EQ(ToVec(papszList.get()), (StrVec{"x", "y"}));
    VUQUnlink("/vuqmem/qsl_load.txt");
}

// Enough lines to grow the array several times.
TEST(QSLLoad, ManyLines)
{
    std::string osContent;
    for (int i = 0; i < 1000; ++i)
        osContent += "line " + std::to_string(i) + "\n";
    WriteMemFile("/vuqmem/qsl_many.txt", osContent);
    ListPtr papszList(QSLLoad("/vuqmem/qsl_many.txt"));
    ASSERT_EQ(QSLCount(papszList.get()), 1000);
    EXPECT_STREQ(papszList.get()[999], "line 999");
    VUQUnlink("/vuqmem/qsl_many.txt");
}

TEST(QSLLoad, MissingFile)
{
    {
        Reports oReports;
        EXPECT_EQ(QSLLoad("/vuqmem/no_such_file.txt"), nullptr);
        ASSERT_EQ(oReports.Count(QE_Failure), 1);
        EXPECT_EQ(oReports.All()[0].msg,
                  "QSLLoad2(\"/vuqmem/no_such_file.txt\") failed: unable to "
                  "open file.");
        EXPECT_EQ(oReports.All()[0].no, QOXE_CannotOpen);
    }
    {
        Reports oReports;
        const char *const apszOptions[] = {"EMIT_ERROR_IF_CANNOT_OPEN_FILE=FALSE",
                                           nullptr};
        EXPECT_EQ(QSLLoad2("/vuqmem/no_such_file.txt", -1, -1, apszOptions),
                  nullptr);
        EXPECT_EQ(oReports.Count(QE_Failure), 0);
    }
    {
        Reports oReports;
        const char *const apszOptions[] = {"EMIT_ERROR_IF_CANNOT_OPEN_FILE",
                                           nullptr};
        EXPECT_EQ(QSLLoad2("/vuqmem/no_such_file.txt", -1, -1, apszOptions),
                  nullptr);
        EXPECT_EQ(oReports.Count(QE_Failure), 1);
    }
}

// A successful load starts with a clean error state.
TEST(QSLLoad, ClearsLastError)
{
    WriteMemFile("/vuqmem/qsl_err.txt", "a\n");
    QOXErrorSetState(QE_Failure, 42, "earlier");
    ListPtr papszList(QSLLoad("/vuqmem/qsl_err.txt"));
    EXPECT_EQ(QOXGetLastErrorNo(), 0);
    VUQUnlink("/vuqmem/qsl_err.txt");
}

TEST(QSLSave, WritesLines)
{
    VUQUnlink("/vuqmem/qsl_save.txt");
    EXPECT_EQ(QSLSave(nullptr, "/vuqmem/qsl_save.txt"), 0);
    VUQStatRecord sStat;
    EXPECT_NE(VUQStatL("/vuqmem/qsl_save.txt", &sStat), 0);

    ListPtr papszList(MakeList({"first", "", "third"}));
    EXPECT_EQ(QSLSave(papszList.get(), "/vuqmem/qsl_save.txt"), 3);
    EXPECT_EQ(ReadMemFile("/vuqmem/qsl_save.txt"), "first\n\nthird\n");

    // And back.
    ListPtr papszBack(QSLLoad("/vuqmem/qsl_save.txt"));
    EXPECT_EQ(ToVec(papszBack.get()), (StrVec{"first", "", "third"}));
    VUQUnlink("/vuqmem/qsl_save.txt");

    Reports oReports;
    EXPECT_EQ(QSLSave(papszList.get(), "/nonexistent_dir_qsl/x/y.txt"), 0);
    EXPECT_EQ(oReports.Count(QE_Failure,
                             "QSLSave(\"/nonexistent_dir_qsl/x/y.txt\") failed: "
                             "unable to open output file."),
              1);
}

TEST(QSLPrint, ToStreams)
{
    ListPtr papszList(MakeList({"alpha", "beta"}));
    testing::internal::CaptureStdout();
    const int nPrinted = QSLPrint(papszList.get(), nullptr);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "alpha\nbeta\n");
    EXPECT_EQ(nPrinted, 2);
    EXPECT_EQ(QSLPrint(nullptr, nullptr), 0);

    FILE *fp = tmpfile();
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(QSLPrint(papszList.get(), fp), 2);
    rewind(fp);
    char szBuf[64] = {};
    EXPECT_EQ(fread(szBuf, 1, sizeof(szBuf) - 1, fp), 11U);
    EXPECT_STREQ(szBuf, "alpha\nbeta\n");
    fclose(fp);
}

}  // namespace
