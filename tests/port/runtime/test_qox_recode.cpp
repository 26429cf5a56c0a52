// Character recoding: the built-in converter, the iconv path, the wide-string
// forms, the one-time warnings and the UTF-8 utilities. The C library's
// iconv is the reference the results are compared with.
#include <gtest/gtest.h>

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{

struct VUQFreeDeleter
{
    void operator()(void *p) const
    {
        VUQFree(p);
    }
};
using CharPtr = std::unique_ptr<char, VUQFreeDeleter>;
using WCharPtr = std::unique_ptr<wchar_t, VUQFreeDeleter>;

// Straight iconv conversion of a byte sequence; nullopt when iconv refuses
// any of it.
std::optional<std::string> Iconv(const char *pszTo, const char *pszFrom,
                                 const std::string &osIn)
{
    iconv_t hCD = iconv_open(pszTo, pszFrom);
    if (hCD == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::string osOut(osIn.size() * 8 + 16, '\0');
    char *pIn = const_cast<char *>(osIn.data());
    size_t nInLeft = osIn.size();
    char *pOut = &osOut[0];
    size_t nOutLeft = osOut.size();
    const size_t nRet = iconv(hCD, &pIn, &nInLeft, &pOut, &nOutLeft);
    iconv_close(hCD);
    if (nRet == static_cast<size_t>(-1))
        return std::nullopt;
    osOut.resize(osOut.size() - nOutLeft);
    return osOut;
}

std::string UTF8Of(uint32_t nCodePoint)
{
    const uint32_t anUCS4[1] = {nCodePoint};
    return Iconv("UTF-8", "UCS-4LE",
                 std::string(reinterpret_cast<const char *>(anUCS4), 4))
        .value();
}

std::string Recode(const std::string &osIn, const char *pszFrom,
                   const char *pszTo)
{
    CharPtr pszOut(QOXRecode(osIn.c_str(), pszFrom, pszTo));
    return pszOut ? std::string(pszOut.get()) : std::string("<null>");
}

std::wstring ToWide(const std::string &osIn, const char *pszFrom,
                    const char *pszTo)
{
    WCharPtr pwszOut(QOXRecodeToWChar(osIn.c_str(), pszFrom, pszTo));
    return pwszOut ? std::wstring(pwszOut.get()) : std::wstring(L"<null>");
}

std::string FromWide(const std::wstring &osIn, const char *pszFrom,
                     const char *pszTo)
{
    CharPtr pszOut(QOXRecodeFromWChar(osIn.c_str(), pszFrom, pszTo));
    return pszOut ? std::string(pszOut.get()) : std::string("<null>");
}

// Collects the reports of its lifetime, starting from clear warning flags.
class Reports
{
  public:
    Reports()
    {
        QOXClearRecodeWarningFlags();
        QOXInstallErrorHandlerAccumulator(m_aoErrors);
    }
    ~Reports()
    {
        QOXUninstallErrorHandlerAccumulator();
        QOXClearRecodeWarningFlags();
    }
    Reports(const Reports &) = delete;
    Reports &operator=(const Reports &) = delete;

    std::vector<std::string> Take()
    {
        std::vector<std::string> aosOut;
        for (const auto &oError : m_aoErrors)
        {
            aosOut.push_back((oError.type == QE_Warning   ? "W:"
                              : oError.type == QE_Failure ? "F:"
                                                          : "?:") +
                             oError.msg);
        }
        m_aoErrors.clear();
        return aosOut;
    }

  private:
    std::vector<QOXErrorHandlerAccumulatorStruct> m_aoErrors{};
};

const char *const pszNotLatin1Warning =
    "W:One or several characters couldn't be converted correctly from UTF-8 "
    "to ISO-8859-1.  This warning will not be emitted anymore.";

std::string IconvInvalidWarning(const char *pszFrom, const char *pszTo)
{
    return std::string("W:One or several characters couldn't be converted "
                       "correctly from ") +
           pszFrom + " to " + pszTo +
           ".  This warning will not be emitted anymore";
}

// Code points worth a look beyond the first 256.
const uint32_t anMultiByteCases[] = {0x100,   0x152,   0x20AC,  0x2122, 0x7FF,
                                     0x800,   0x4E2D,  0xFFFD,  0xFFFF, 0x10000,
                                     0x1F600, 0x10FFFF};

}  // namespace

/************************************************************************/
/*               Agreement with iconv, byte by byte                     */
/************************************************************************/

TEST(QOXRecode, Latin1AndUTF8AgreeWithIconvForEveryByte)
{
    Reports oReports;
    for (int nByte = 1; nByte < 256; ++nByte)
    {
        SCOPED_TRACE(nByte);
        const std::string osLatin1(1, static_cast<char>(nByte));
        const std::string osUTF8 = Iconv("UTF-8", "ISO-8859-1", osLatin1).value();
        EXPECT_EQ(Recode(osLatin1, "ISO-8859-1", "UTF-8"), osUTF8);
        EXPECT_EQ(Recode(osUTF8, "UTF-8", "ISO-8859-1"), osLatin1);
        // Letter case of the names does not matter.
        EXPECT_EQ(Recode(osLatin1, "iso-8859-1", "utf-8"), osUTF8);
        EXPECT_EQ(Recode(osUTF8, "utf-8", "Iso-8859-1"), osLatin1);
    }
    EXPECT_TRUE(oReports.Take().empty());
}

TEST(QOXRecode, CP1252AgreesWithIconvForEveryByte)
{
    Reports oReports;
    int nUndefined = 0;
    for (int nByte = 1; nByte < 256; ++nByte)
    {
        SCOPED_TRACE(nByte);
        const std::string osByte(1, static_cast<char>(nByte));
        const auto oUTF8 = Iconv("UTF-8", "CP1252", osByte);
        if (!oUTF8)
        {
            // One of the five positions CP1252 leaves undefined: skipped,
            // with one warning for the whole process.
            ++nUndefined;
            EXPECT_EQ(Recode(osByte, "CP1252", "UTF-8"), "");
            continue;
        }
        EXPECT_EQ(Recode(osByte, "CP1252", "UTF-8"), *oUTF8);
        EXPECT_EQ(Recode(*oUTF8, "UTF-8", "CP1252"), osByte);
        EXPECT_EQ(Recode(osByte, "cp1252", "ISO-8859-15"),
                  Iconv("ISO-8859-15", "CP1252", osByte).value_or(""));

        const std::wstring osWide = ToWide(osByte, "CP1252", "WCHAR_T");
        const auto oRefWide = Iconv("WCHAR_T", "CP1252", osByte);
        ASSERT_EQ(osWide.size(), 1u);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(osWide.data()),
                              sizeof(wchar_t)),
                  *oRefWide);
        EXPECT_EQ(FromWide(osWide, "WCHAR_T", "CP1252"), osByte);
    }
    EXPECT_EQ(nUndefined, 5);
    const auto aosReports = oReports.Take();
    ASSERT_EQ(aosReports.size(), 1u);
    EXPECT_EQ(aosReports[0], IconvInvalidWarning("CP1252", "UTF-8"));
}

TEST(QOXRecode, WideFormsAgreeWithIconv)
{
    Reports oReports;
    std::vector<uint32_t> anCodePoints;
    for (uint32_t n = 1; n < 256; ++n)
        anCodePoints.push_back(n);
    anCodePoints.insert(anCodePoints.end(), std::begin(anMultiByteCases),
                        std::end(anMultiByteCases));

    for (uint32_t nCodePoint : anCodePoints)
    {
        SCOPED_TRACE(nCodePoint);
        const std::string osUTF8 = UTF8Of(nCodePoint);
        const std::wstring osExpected(1, static_cast<wchar_t>(nCodePoint));
        const std::string osRefWide = Iconv("WCHAR_T", "UTF-8", osUTF8).value();
        ASSERT_EQ(osRefWide.size(), sizeof(wchar_t));
        ASSERT_EQ(memcmp(osRefWide.data(), osExpected.data(), sizeof(wchar_t)), 0);

        // Every name of the wide form, by the built-in and the iconv paths.
        for (const char *pszWide : {"WCHAR_T", "UCS-2", "UTF-16", "UCS-4", "ucs-2"})
        {
            SCOPED_TRACE(pszWide);
            EXPECT_EQ(ToWide(osUTF8, "UTF-8", pszWide), osExpected);
            EXPECT_EQ(FromWide(osExpected, pszWide, "UTF-8"), osUTF8);
        }
        if (nCodePoint < 256)
        {
            const std::string osLatin1(1, static_cast<char>(nCodePoint));
            EXPECT_EQ(ToWide(osLatin1, "ISO-8859-1", "WCHAR_T"), osExpected);
            EXPECT_EQ(FromWide(osExpected, "UCS-2", "ISO-8859-1"), osLatin1);
            EXPECT_EQ(FromWide(osExpected, "UTF-16", "ISO-8859-1"), osLatin1);
        }

        // Byte strings in UTF-16 and UCS-2 (little-endian here, as iconv
        // writes them) hold zero bytes, so only the prefix can be compared.
        for (const char *pszTarget : {"UTF-16", "UCS-2", "UTF-16BE"})
        {
            const auto oRef = Iconv(pszTarget, "UTF-8", osUTF8);
            if (!oRef)  // beyond UCS-2
                continue;
            CharPtr pszOut(QOXRecode(osUTF8.c_str(), "UTF-8", pszTarget));
            EXPECT_EQ(std::string(pszOut.get(), oRef->size()), *oRef)
                << pszTarget;
        }
    }
    EXPECT_TRUE(oReports.Take().empty());
}

TEST(QOXRecode, MultiByteTable)
{
    Reports oReports;
    const struct
    {
        const char *pszIn;
        const char *pszFrom;
        const char *pszTo;
        const char *pszOut;
    } aoCases[] = {
        {"abc", "ASCII", "UTF-8", "abc"},
        {"abc\xE9", "utf-8", "UTF-8", "abc\xE9"},  // same name: a copy
        {"\xE9", "ISO-8859-1", "UTF-8", "\xC3\xA9"},
        {"\xC3\xA9", "UTF-8", "ISO-8859-1", "\xE9"},
        {"Hello", "CP437", "UTF-8", "Hello"},
        {"\x82t\x82", "CP437", "UTF-8", "\xC3\xA9t\xC3\xA9"},
        {"\xC3\xA9t\xC3\xA9", "UTF-8", "CP437", "\x82t\x82"},
        {"\x80 \x9C", "CP1252", "UTF-8", "\xE2\x82\xAC \xC5\x93"},
        {"\xA4", "ISO-8859-15", "UTF-8", "\xE2\x82\xAC"},
        {"\xE2\x82\xAC", "UTF-8", "ISO-8859-15", "\xA4"},
        {"\xE4\xB8\xAD\xE6\x96\x87", "UTF-8", "GB18030", "\xD6\xD0\xCE\xC4"},
        {"\xD6\xD0\xCE\xC4", "GB18030", "UTF-8", "\xE4\xB8\xAD\xE6\x96\x87"},
        {"\x93\xfa\x96\x7b", "CP932", "UTF-8", "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"\xF0\x9F\x98\x80", "UTF-8", "UTF-7", "+2D3eAA-"},
        {"+2D3eAA-", "UTF-7", "UTF-8", "\xF0\x9F\x98\x80"},
        {"\xE9t\xE9", "CP_ACP", "UTF-8", "\xC3\xA9t\xC3\xA9"},
        {"\xE2\x82\xAC", "UTF-8", "CP_ACP", "\x80"},
        {"\x82", "CP_OEMCP", "UTF-8", "\xC3\xA9"},
        {"\xC3\xA9", "UTF-8", "CP_OEMCP", "\x82"},
        {"\x80", "CP_ACP", "ISO-8859-15", "\xA4"},  // through iconv as CP1252
    };
    for (const auto &oCase : aoCases)
    {
        EXPECT_EQ(Recode(oCase.pszIn, oCase.pszFrom, oCase.pszTo), oCase.pszOut)
            << oCase.pszFrom << " -> " << oCase.pszTo;
    }
    EXPECT_TRUE(oReports.Take().empty());

    // Surrogate pairs in a wide string are joined.
    const wchar_t awszPair[] = {0xD83D, 0xDE00, 0};
    EXPECT_EQ(FromWide(awszPair, "WCHAR_T", "UTF-8"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(FromWide(L"\x4E2D\x6587", "UTF-16", "GB18030"), "\xD6\xD0\xCE\xC4");
    EXPECT_EQ(ToWide("\xD6\xD0\xCE\xC4", "GB18030", "UCS-2"), L"\x4E2D\x6587");
    EXPECT_TRUE(oReports.Take().empty());
}

/************************************************************************/
/*                     Warnings and invalid input                       */
/************************************************************************/

TEST(QOXRecode, NotLatin1WarnsOnceUntilCleared)
{
    Reports oReports;
    const std::string osEuro = "a\xE2\x82\xAC" "b";
    EXPECT_EQ(Recode(osEuro, "UTF-8", "ISO-8859-1"), "a?b");
    EXPECT_EQ(Recode(osEuro, "UTF-8", "ISO-8859-1"), "a?b");
    EXPECT_EQ(oReports.Take(), std::vector<std::string>{pszNotLatin1Warning});
    QOXClearRecodeWarningFlags();
    EXPECT_EQ(Recode(osEuro, "UTF-8", "ISO-8859-1"), "a?b");
    EXPECT_EQ(oReports.Take(), std::vector<std::string>{pszNotLatin1Warning});
}

TEST(QOXRecode, WideToASCIIWarnings)
{
    Reports oReports;
    EXPECT_EQ(FromWide(L"\x00E9", "WCHAR_T", "ASCII"), "\xE9");
    EXPECT_EQ(oReports.Take(),
              std::vector<std::string>{
                  "W:Recode from UTF-8 to ASCII not supported, treated as "
                  "UTF-8 to ISO-8859-1."});
    QOXClearRecodeWarningFlags();
    EXPECT_EQ(FromWide(L"x\x4E2D", "UCS-2", "ASCII"), "x?");
    const std::vector<std::string> aosExpected = {
        "W:Recode from UTF-8 to ASCII not supported, treated as UTF-8 to "
        "ISO-8859-1.",
        pszNotLatin1Warning};
    EXPECT_EQ(oReports.Take(), aosExpected);
}

TEST(QOXRecode, InvalidUTF8NeverFails)
{
    Reports oReports;
    const struct
    {
        const char *pszIn;
        const char *pszLatin1;       // UTF-8 to ISO-8859-1
        const wchar_t *pwszWide;     // UTF-8 to wide
    } aoCases[] = {
        {"\xE9", "\xE9", L"\xE9"},                  // Latin-1 byte
        {"\xC3", "\xC3", L"\xC3"},                  // lead byte at the end
        {"\xE2\x82", "\xE2\x82", L"\xE2\x201A"},    // cut sequence
        {"\xC0\x80", "\xC0\x80", L"\xC0\x20AC"},    // overlong
        {"\x80\x8D\x9F", "\x80\x8D\x9F", L"\x20AC\x8D\x178"},
        {"\xF5\x80\x80\x80", "\xF5\x80\x80\x80", L"\xF5\x20AC\x20AC\x20AC"},
        {"\xE0\x80\xAF", "\xE0\x80\xAF", L"\xE0\x20AC\xAF"},  // overlong
        {"\xF4\x90\x80\x80", "\xF4\x90\x80\x80", L"\xF4\x90\x20AC\x20AC"},
        {"\xED\xA0\x80", "?", L"\xD800"},  // surrogate is let through
        {"\xFF\xFE", "\xFF\xFE", L"\xFF\xFE"},
    };
    for (const auto &oCase : aoCases)
    {
        SCOPED_TRACE(oCase.pszIn);
        EXPECT_EQ(Recode(oCase.pszIn, "UTF-8", "ISO-8859-1"), oCase.pszLatin1);
        EXPECT_EQ(ToWide(oCase.pszIn, "UTF-8", "WCHAR_T"), oCase.pwszWide);
    }
    EXPECT_EQ(oReports.Take(), std::vector<std::string>{pszNotLatin1Warning});

    // Through iconv, an invalid byte is skipped with one warning.
    EXPECT_EQ(Recode("a\xFF" "b\xC3", "UTF-8", "CP1252"), "ab");
    EXPECT_EQ(Recode("\xFF", "UTF-8", "UTF-16BE"), "");
    EXPECT_EQ(oReports.Take(), std::vector<std::string>{IconvInvalidWarning("UTF-8", "CP1252")});
    EXPECT_EQ(ToWide("a\xFF" "b", "UTF-8", "UTF-16"), L"ab");
    EXPECT_TRUE(oReports.Take().empty());  // the same flag, already set

    // Through the code-page path: unreadable source and replaced characters
    // are warned about once each.
    EXPECT_EQ(Recode("a\xFF\xE4\xB8\xAD", "UTF-8", "CP_ACP"), "a??");
    const std::vector<std::string> aosCodePage = {
        "W:One or several characters could not be translated from CP65001. "
        "This warning will not be emitted anymore.",
        "W:One or several characters could not be translated to CP1252. "
        "This warning will not be emitted anymore."};
    EXPECT_EQ(oReports.Take(), aosCodePage);
    EXPECT_EQ(Recode("\x81", "CP_ACP", "UTF-8"), "\xEF\xBF\xBD");
    EXPECT_TRUE(oReports.Take().empty());
}

// Random bytes through every converter: whatever comes out, nothing crashes
// and every result is a terminated string.
TEST(QOXRecode, RandomBytesThroughEveryConverter)
{
    QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
    std::mt19937 oRandom(1234);
    const char *const apszNames[] = {"UTF-8",   "ISO-8859-1", "CP1252", "CP437",
                                     "CP_ACP",  "UTF-16",     "UCS-2",  "WCHAR_T",
                                     "UTF-7",   "ASCII",      "GB18030", "BOGUS"};
    for (int iIter = 0; iIter < 150; ++iIter)
    {
        std::string osIn(1 + oRandom() % 40, ' ');
        for (char &ch : osIn)
            ch = static_cast<char>(1 + oRandom() % 255);
        std::wstring osWideIn(osIn.size(), L' ');
        for (wchar_t &wch : osWideIn)
            wch = static_cast<wchar_t>(1 + oRandom() % 0x11FFFF);
        for (const char *pszFrom : apszNames)
        {
            for (const char *pszTo : apszNames)
            {
                CharPtr pszOut(QOXRecode(osIn.c_str(), pszFrom, pszTo));
                ASSERT_NE(pszOut, nullptr);
                WCharPtr pwszOut(QOXRecodeToWChar(osIn.c_str(), pszFrom, pszTo));
                CharPtr pszFromWide(
                    QOXRecodeFromWChar(osWideIn.c_str(), pszFrom, pszTo));
                if (pwszOut)
                    (void)wcslen(pwszOut.get());
                if (pszFromWide)
                    (void)strlen(pszFromWide.get());
            }
        }
    }
}

TEST(QOXRecode, UnknownEncodings)
{
    Reports oReports;
    EXPECT_EQ(Recode("abc", "UTF-8", "NO-SUCH-ENCODING"), "abc");
    EXPECT_EQ(Recode("abc", "UTF-8", "NO-SUCH-ENCODING"), "abc");
    const std::string osOpenFailure =
        "W:Recode from UTF-8 to NO-SUCH-ENCODING failed with the error: \"" +
        std::string(strerror(EINVAL)) + "\".";
    // Emitted every time.
    EXPECT_EQ(oReports.Take(),
              (std::vector<std::string>{osOpenFailure, osOpenFailure}));

    EXPECT_EQ(ToWide("abc", "NO-SUCH-ENCODING", "WCHAR_T"), L"");
    EXPECT_EQ(oReports.Take().size(), 1u);

    // Wide text labelled with an encoding of unknown width.
    EXPECT_EQ(FromWide(L"abc", "EBCDIC", "UTF-8"), "");
    EXPECT_EQ(oReports.Take(),
              std::vector<std::string>{
                  "W:Recode from EBCDIC with QOXRecodeFromWChar() failed "
                  "because the width of characters in the encoding are not "
                  "known."});
    // A narrow encoding of known width is laid out byte by byte.
    EXPECT_EQ(FromWide(L"caf\xE9", "ISO-8859-1", "UTF-16BE").size(), 0u);
    EXPECT_EQ(FromWide(L"caf\xE9", "ISO-8859-1", "CP850"), "caf\x82");
    EXPECT_TRUE(oReports.Take().empty());

    // Null arguments are reported, not dereferenced.
    QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
    CharPtr pszOut(QOXRecode("abc", nullptr, "UTF-8"));
    EXPECT_STREQ(pszOut.get(), "abc");
    EXPECT_EQ(QOXGetLastErrorNo(), QOXE_NullObject);
    pszOut.reset(QOXRecode(nullptr, "UTF-8", "CP1252"));
    EXPECT_STREQ(pszOut.get(), "");
}

TEST(QOXRecode, CanRecode)
{
    EXPECT_EQ(QOXCanRecode("\xE2\x82\xAC", "UTF-8", "ISO-8859-1"), 0);
    EXPECT_EQ(QOXCanRecode("plain text", "UTF-8", "ISO-8859-1"), 1);
    // A second call is judged afresh: the warning flags are cleared first.
    EXPECT_EQ(QOXCanRecode("\xE2\x82\xAC", "UTF-8", "ISO-8859-1"), 0);
    EXPECT_EQ(QOXCanRecode("\xE2\x82\xAC", "UTF-8", "CP1252"), 1);
    EXPECT_EQ(QOXCanRecode("\x81", "CP1252", "UTF-8"), 0);
    EXPECT_EQ(QOXCanRecode("abc", "UTF-8", "NO-SUCH-ENCODING"), 0);
    QOXClearRecodeWarningFlags();
}

TEST(QOXRecode, ConcurrentConversions)
{
    std::vector<std::thread> aoThreads;
    std::vector<int> anFailures(4, 0);
    QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
    for (int iThread = 0; iThread < 4; ++iThread)
    {
        aoThreads.emplace_back(
            [iThread, &anFailures]()
            {
                QOXPushErrorHandler(QOXQuietErrorHandler);
                for (int i = 0; i < 500; ++i)
                {
                    if (Recode("\xE9t\xE9", "ISO-8859-1", "UTF-8") !=
                            "\xC3\xA9t\xC3\xA9" ||
                        Recode("a\xE2\x82\xAC", "UTF-8", "ISO-8859-1") != "a?" ||
                        Recode("\xE2\x82\xAC", "UTF-8", "CP1252") != "\x80" ||
                        ToWide("\xF0\x9F\x98\x80", "UTF-8", "WCHAR_T") !=
                            L"\x1F600")
                        ++anFailures[iThread];
                    if (i % 100 == 0)
                        QOXClearRecodeWarningFlags();
                }
                QOXPopErrorHandler();
            });
    }
    for (auto &oThread : aoThreads)
        oThread.join();
    for (int nFailures : anFailures)
        EXPECT_EQ(nFailures, 0);
    QOXClearRecodeWarningFlags();
}

/************************************************************************/
/*                          UTF-8 utilities                             */
/************************************************************************/

TEST(QOXRecode, IsUTF8)
{
    const struct
    {
        const char *pabyData;
        int nLen;
        int bExpected;
    } aoCases[] = {
        {"plain ASCII", -1, 1},
        {"\xC3\xA9", -1, 1},
        {"\xE9", -1, 0},
        {"\xC0\x80", 2, 0},           // overlong
        {"\xC1\xBF", -1, 0},          // overlong
        {"ab\0cd", 5, 0},             // embedded null within the length
        {"ab\0cd", 2, 1},
        {"\xC3\xA9", 1, 0},           // sequence cut by the length
        {"\xE2\x82\xAC", -1, 1},
        {"\xE2\x82", -1, 0},
        {"\xE0\x9F\xBF", -1, 0},      // overlong three-byte form
        {"\xE0\xA0\x80", -1, 1},
        {"\xED\xA0\x80", -1, 1},      // surrogates are not rejected
        {"\xF0\x9F\x98\x80", -1, 1},
        {"\xF0\x8F\xBF\xBF", -1, 0},  // overlong four-byte form
        {"\xF4\x8F\xBF\xBF", -1, 1},
        {"\xF4\x90\x80\x80", -1, 0},  // beyond U+10FFFF
        {"\xF5\x80\x80\x80", -1, 0},
        {"\x80", -1, 0},
        {"", -1, 1},
    };
    for (const auto &oCase : aoCases)
    {
        EXPECT_EQ(QOXIsUTF8(oCase.pabyData, oCase.nLen), oCase.bExpected)
            << "case " << (&oCase - aoCases);
    }
    // Reads no further than the length it is given.
    const char abyNoTerminator[2] = {'\xC3', '\xA9'};
    EXPECT_EQ(QOXIsUTF8(abyNoTerminator, 2), 1);
}

TEST(QOXRecode, SmallUtilities)
{
    EXPECT_EQ(QOXStrlenUTF8("a\xC3\xA9"), 2);
    EXPECT_EQ(QOXStrlenUTF8("\xF0\x9F\x98\x80z"), 2);
    EXPECT_EQ(QOXStrlenUTF8(""), 0);

    CharPtr pszASCII(QOXForceToASCII("a\xE9", -1, '?'));
    EXPECT_STREQ(pszASCII.get(), "a?");
    pszASCII.reset(QOXForceToASCII("\xC3\xA9xyz", 3, '_'));
    EXPECT_STREQ(pszASCII.get(), "__x");

    const struct
    {
        const char *pszName;
        int nSize;
    } aoSizes[] = {{"UTF-8", 1},  {"ascii", 1},  {"iso-8859-15", 1},
                   {"ISO-8859-1", 1}, {"UTF-16", 2}, {"ucs-2", 2},
                   {"UCS-4", 4},  {"EBCDIC", -1}, {"CP1252", -1},
                   {"WCHAR_T", -1}};
    for (const auto &oCase : aoSizes)
        EXPECT_EQ(QOXEncodingCharSize(oCase.pszName), oCase.nSize) << oCase.pszName;
}
