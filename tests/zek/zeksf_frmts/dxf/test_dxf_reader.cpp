// The group-code reader under the data source: pairs, comments, line ends,
// one level of push-back, long values and repositioning.
#include "dxf_test_helpers.h"

using namespace dxftest;

namespace
{

struct OpenReader
{
    VUQLFILE *fp = nullptr;
    ZEKDXFGroupCodeReader oReader;

    explicit OpenReader(const std::string &osText)
    {
        WriteMemFile("/vuqmem/dxftest/reader.dxf", osText);
        fp = VUQFOpenL("/vuqmem/dxftest/reader.dxf", "rb");
        oReader.Attach(fp);
    }
    ~OpenReader()
    {
        if (fp)
            VUQFCloseL(fp);
    }
    OpenReader(const OpenReader &) = delete;
    OpenReader &operator=(const OpenReader &) = delete;
};

}  // namespace

TEST(DXFReader, PairsCommentsAndLineEnds)
{
    const struct
    {
        const char *pszName;
        std::string osText;
    } asCases[] = {
        {"LF", "  0\nSECTION\n999\nnote\n999\nmore\n  2\nHEADER\n 10\n1.5\n"},
        {"CRLF",
         "  0\r\nSECTION\r\n999\r\nnote\r\n999\r\nmore\r\n  2\r\nHEADER\r\n"
         " 10\r\n1.5\r\n"},
        {"LFCR",
         "  0\n\rSECTION\n\r999\n\rnote\n\r999\n\rmore\n\r  2\n\rHEADER\n\r"
         " 10\n\r1.5\n\r"},
        {"CR", "  0\rSECTION\r999\rnote\r999\rmore\r  2\rHEADER\r 10\r1.5\r"},
    };
    for (const auto &s : asCases)
    {
        SCOPED_TRACE(s.pszName);
        OpenReader o(s.osText);
        char szBuf[81];
        EXPECT_EQ(o.oReader.ReadValue(szBuf, sizeof(szBuf)), 0);
        EXPECT_STREQ(szBuf, "SECTION");
        EXPECT_EQ(o.oReader.GetLineNumber(), 2);
        EXPECT_EQ(o.oReader.ReadValue(szBuf, sizeof(szBuf)), 2);
        EXPECT_STREQ(szBuf, "HEADER");
        EXPECT_EQ(o.oReader.GetLineNumber(), 8);
        // Pushing back returns the pair, not the comments before it.
        o.oReader.UnreadValue();
        EXPECT_EQ(o.oReader.GetLineNumber(), 6);
        EXPECT_EQ(o.oReader.ReadValue(szBuf, sizeof(szBuf)), 2);
        EXPECT_STREQ(szBuf, "HEADER");
        const int nPos = o.oReader.GetFilePosition();
        EXPECT_EQ(o.oReader.ReadValue(szBuf, sizeof(szBuf)), 10);
        EXPECT_STREQ(szBuf, "1.5");
        EXPECT_EQ(o.oReader.ReadValue(szBuf, sizeof(szBuf)), -1);
        // Back to a remembered position, with its line number.
        EXPECT_EQ(o.oReader.Reposition(nPos, 8), 0);
        EXPECT_EQ(o.oReader.ReadValue(szBuf, sizeof(szBuf)), 10);
        EXPECT_EQ(o.oReader.GetLineNumber(), 10);
    }
    OpenReader o("0\nA\n");
    char szBuf[81];
    EXPECT_EQ(o.oReader.ReadRawValue(szBuf, sizeof(szBuf)), 0);
}

TEST(DXFReader, PushBackAndLongValues)
{
    // Values around the window size, one over 1 MiB.
    std::string osText = "1\n" + std::string(300, 'a') + "\n" + "1\n" +
                         std::string(2000, 'b') + "\n" + "5\nshort\n";
    OpenReader o(osText);
    char szBuf[257];
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_EQ(o.oReader.ReadValue(szBuf, sizeof(szBuf)), 1);
        EXPECT_EQ(std::string(szBuf), std::string(256, 'a'));
        o.oReader.UnreadValue();
        EXPECT_TRUE(oCatcher.m_aosMsg.empty());
        // A second push-back in a row fails.
        o.oReader.UnreadValue();
        EXPECT_EQ(oCatcher.Count("Cannot UnreadValue(), likely due to a "
                                 "previous long line"),
                  1);
    }
    EXPECT_EQ(o.oReader.ReadValue(szBuf, sizeof(szBuf)), 1);
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_EQ(o.oReader.ReadValue(szBuf, sizeof(szBuf)), 1);
        EXPECT_EQ(std::string(szBuf), std::string(256, 'b'));
        // A value longer than the window cannot be pushed back.
        o.oReader.UnreadValue();
        EXPECT_EQ(oCatcher.Count("Cannot UnreadValue()"), 1);
    }
    EXPECT_EQ(o.oReader.ReadValue(szBuf, sizeof(szBuf)), 5);
    EXPECT_STREQ(szBuf, "short");
    EXPECT_EQ(o.oReader.GetLineNumber(), 6);

    OpenReader oHuge("1\n" + std::string(1100000, 'c') + "\n");
    ReportCatcher oCatcher(DebugReports::Drop);
    EXPECT_EQ(oHuge.oReader.ReadValue(szBuf, sizeof(szBuf)), -1);
    EXPECT_EQ(oCatcher.Count("Line 2 is too long"), 1);
}
