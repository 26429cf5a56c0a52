// The locale-independent formatter and its variants.
#include <gtest/gtest.h>

#include "qox_multiproc.h"
#include "test_qox_string_helpers.h"

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <locale.h>
#include <string>

using namespace qox_string_test;

namespace
{

std::string Fmt(const char *fmt, ...) QOX_PRINT_FUNC_FORMAT(1, 2);

std::string Fmt(const char *fmt, ...)
{
    char szBuffer[512];
    memset(szBuffer, 'Z', sizeof(szBuffer));
    va_list args;
    va_start(args, fmt);
    const int nRet = QOXvsnprintf(szBuffer, sizeof(szBuffer), fmt, args);
    va_end(args);
    EXPECT_EQ(nRet, static_cast<int>(strlen(szBuffer)));
    return szBuffer;
}

// The suite's main installs a comma-decimal locale; the tests that rely on it
// say so when it is missing.
bool CommaLocaleActive()
{
    char szBuffer[32];
    snprintf(szBuffer, sizeof(szBuffer), "%.1f", 1.5);
    return strcmp(szBuffer, "1,5") == 0;
}

TEST(QOXFormat, Conversions)
{
    if (!CommaLocaleActive())
        GTEST_SKIP() << "no comma-decimal locale installed";
    EXPECT_EQ(Fmt("%.3f", 1.5), "1.500");
    EXPECT_EQ(Fmt("%f", -0.25), "-0.250000");
    EXPECT_EQ(Fmt("%.15g", 3.141592653589793), "3.14159265358979");
    EXPECT_EQ(Fmt("%g|%G", 1e-10, 2.5e20), "1e-10|2.5E+20");
    EXPECT_EQ(Fmt("%.2e", 12345.678), "1.23e+04");
    EXPECT_EQ(Fmt("%a", 1.0), "0x1p+0");
    EXPECT_EQ(Fmt("%08.3f|%-8.2f|%+.1f", 3.14159, 2.5, 1.25), "0003.142|2.50    |+1.2");
    EXPECT_EQ(Fmt("%lf", 0.5), "0.5" "00000");
    EXPECT_EQ(Fmt("%Lf", static_cast<long double>(2.5)), "2.500000");
    EXPECT_EQ(Fmt("%.1f %.1f %.1f", 1.5, 2.5, 3.25), "1.5 2.5 3.2");
    EXPECT_EQ(Fmt("%E|%.3G|%F", 1234.5, 0.000012345, 0.5),
              "1.234500E+03|1.23E-05|0.500000");
    EXPECT_EQ(Fmt("%.0f|%.f|%.0e|%.0g", 2.5, 3.5, 15.0, 0.0), "2|4|2e+01|0");
    EXPECT_EQ(Fmt("%g|%g|%g|%F|%f", HUGE_VAL, -HUGE_VAL, std::nan(""), HUGE_VAL,
                  -0.0),
              "inf|-inf|nan|INF|-0.000000");
    EXPECT_EQ(Fmt("%.17g|%.17g", 0.1, 5e-324),
              "0.10000000000000001|4.9406564584124654e-324");
    // Wide, long and precise forms.
    EXPECT_EQ(Fmt("%10.3f|%-10.2e|", 2.5, 2.5), "     2.500|2.50e+00  |");
    EXPECT_EQ(Fmt("%.45f", 0.5), "0." + std::string(1, '5') + std::string(44, '0'));
    EXPECT_EQ(Fmt("%.2f", 1e300).size(), 304u);
    EXPECT_EQ(Fmt("%.2f", 1e300).substr(301), ".00");
    // Grouping is not applied: numbers are written for machines.
    EXPECT_EQ(Fmt("%'d|%'.2f", 1234567, 1234.5), "1234567|1234.50");
}

TEST(QOXFormat, FloatsMatchTheCLibraryInTheCLocale)
{
    const locale_t hC = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    ASSERT_NE(hC, static_cast<locale_t>(0));
    const char *const apszFormats[] = {"%.15g", "%g",   "%.3f", "%e",  "%.0f",
                                       "%.17g", "%.1G", "%.9E", "%f",  "%.40f",
                                       "%.0g",  "%.2e", "%.20g", "%F"};
    uint64_t nState = 0x9E3779B97F4A7C15ULL;
    int nMismatches = 0;
    for (int i = 0; i < 5000; ++i)
    {
        nState = nState * 6364136223846793005ULL + 1442695040888963407ULL;
        double dfValue;
        if (i % 2 == 0)
        {
            const uint64_t nBits = nState;
            memcpy(&dfValue, &nBits, sizeof(dfValue));
        }
        else
        {
            dfValue = static_cast<double>(static_cast<int64_t>(nState >> 20)) /
                      static_cast<double>((nState & 0xFFFF) + 1);
        }
        for (const char *pszFormat : apszFormats)
        {
            char szExpected[512];
            char szActual[512];
            const locale_t hOld = uselocale(hC);
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif
            const int nExpected =
                snprintf(szExpected, sizeof(szExpected), pszFormat, dfValue);
            uselocale(hOld);
            const int nActual =
                QOXsnprintf(szActual, sizeof(szActual), pszFormat, dfValue);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
            if (nExpected != nActual || strcmp(szExpected, szActual) != 0)
            {
                if (++nMismatches < 5)
                    ADD_FAILURE() << pszFormat << ": " << szExpected
                                  << " != " << szActual;
            }
        }
    }
    EXPECT_EQ(nMismatches, 0);
    freelocale(hC);
}

TEST(QOXFormat, IntegersStringsAndPercent)
{
    EXPECT_EQ(Fmt("%d%%", 7), "7%");
    // Formats the compiler would query are passed through a variable.
    const char *pszWidthPercent = "%5%|";
    EXPECT_EQ(Fmt(pszWidthPercent, 0), "%|");
    EXPECT_EQ(Fmt("%d|%d|%d", 0, -2147483647 - 1, 2147483647),
              "0|-2147483648|2147483647");
    EXPECT_EQ(Fmt("%i|%5d|%-5d|%05d|%+d", 3, 42, 42, -42, 1), "3|   42|42   |-0042|+1");
    EXPECT_EQ(Fmt("%x|%X|%#o|%u", 255u, 255u, 8u, 4294967295u), "ff|FF|010|4294967295");
    EXPECT_EQ(Fmt("%hd|%hhu", 70000, 300), "4464|44");
    EXPECT_EQ(Fmt("%ld|%lu", -5L, 5UL), "-5|5");
    EXPECT_EQ(Fmt("%lld|%llu", static_cast<long long>(-1234567890123LL),
                  18446744073709551615ULL),
              "-1234567890123|18446744073709551615");
    EXPECT_EQ(Fmt("%zu|%zd", static_cast<size_t>(123456789012ULL),
                  static_cast<ssize_t>(-3)),
              "123456789012|-3");
    EXPECT_EQ(Fmt("%c%c", 'o', 'k'), "ok");
    EXPECT_EQ(Fmt("[%s][%5s][%-3s][%.2s]", "abc", "ab", "a", "xyz"),
              "[abc][   ab][a  ][xy]");
    const char *volatile pszNull = nullptr;
    EXPECT_EQ(Fmt("%s", pszNull), "(null)");
    EXPECT_EQ(Fmt("%ls", L"wide"), "wide");
    const char *pszEmpty = "";
    EXPECT_EQ(Fmt(pszEmpty, 0), "");
    EXPECT_EQ(Fmt("no conversion"), "no conversion");
}

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
#endif
TEST(QOXFormat, Windows64BitModifier)
{
    // "I64" reads a 64-bit argument, as on the reference platform.
    EXPECT_EQ(Fmt("%I64d|%I64u|%I64x", static_cast<int64_t>(-9000000000LL),
                  static_cast<uint64_t>(9000000000ULL),
                  static_cast<uint64_t>(0xABCDEF012ULL)),
              "-9000000000|9000000000|abcdef012");
    EXPECT_EQ(Fmt("%s: %d: %I64u * %I64u", "f.c", 3,
                  static_cast<uint64_t>(4294967296ULL),
                  static_cast<uint64_t>(4294967296ULL)),
              "f.c: 3: 4294967296 * 4294967296");
}
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
#endif
TEST(QOXFormat, UnsupportedFormatsFallBackWithOneDebugMessage)
{
    Reports oReports;
    const int nBefore = oReports.Count(QE_Debug);
    EXPECT_EQ(Fmt("%jd", static_cast<intmax_t>(42)), "42");
    EXPECT_EQ(oReports.Count(QE_Debug), nBefore + 1);
    EXPECT_EQ(oReports.Count(QE_Debug, "QOXvsnprintf() called with unsupported "
                                       "formatting string: %jd"),
              1);
    EXPECT_EQ(Fmt("%*d|", 5, 42), "   42|");
    EXPECT_EQ(Fmt("%2$s %1$s", "world", "hello"), "hello world");
    EXPECT_EQ(Fmt("%td", static_cast<ptrdiff_t>(-7)), "-7");
    EXPECT_EQ(Fmt("%Ld", 5LL), "5");
    // A specification longer than 20 characters.
    EXPECT_EQ(Fmt("%0000000000000000000005d", 7), "00007");
    EXPECT_EQ(oReports.Count(QE_Debug), nBefore + 6);
    EXPECT_EQ(oReports.Count(QE_Failure), 0);

    // The fallback still writes "." as decimal point.
    EXPECT_EQ(Fmt("%.*f", 2, 1.5), "1.50");
    EXPECT_EQ(oReports.Count(QE_Debug), nBefore + 7);

    // A format that ends inside a specification.
    const char *pszTrailing = "abc%";
    char szBuffer[16];
    QOXsnprintf(szBuffer, sizeof(szBuffer), pszTrailing, 0);
    EXPECT_EQ(strncmp(szBuffer, "abc", 3), 0);
    EXPECT_EQ(oReports.Count(QE_Debug), nBefore + 8);
}
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

TEST(QOXFormat, TruncationReturnsFullLength)
{
    char szBuffer[16];
    EXPECT_EQ(QOXsnprintf(szBuffer, 4, "abcdef"), 6);
    EXPECT_STREQ(szBuffer, "abc");
    EXPECT_EQ(QOXsnprintf(szBuffer, 4, "abc"), 3);
    EXPECT_STREQ(szBuffer, "abc");
    EXPECT_EQ(QOXsnprintf(szBuffer, 8, "x%sy", "abcdefghij"), 12);
    EXPECT_STREQ(szBuffer, "xabcdef");
    EXPECT_EQ(QOXsnprintf(szBuffer, 6, "%.3f|%s", 1.5, "hello"), 11);
    EXPECT_STREQ(szBuffer, "1.500");
    EXPECT_EQ(QOXsnprintf(szBuffer, 5, "%.3f", 1.5), 5);
    EXPECT_STREQ(szBuffer, "1.50");
    EXPECT_EQ(QOXsnprintf(szBuffer, 3, "a%%b"), 3);
    EXPECT_STREQ(szBuffer, "a%");
    EXPECT_EQ(QOXsnprintf(szBuffer, 2, "a%%b"), 3);
    EXPECT_STREQ(szBuffer, "a");
    EXPECT_EQ(QOXsnprintf(szBuffer, 4, "%d", 123456), 6);
    EXPECT_STREQ(szBuffer, "123");
    EXPECT_EQ(QOXsnprintf(szBuffer, 1, "%d", 5), 1);
    EXPECT_STREQ(szBuffer, "");

    // Size 0 writes nothing and tells the length.
    szBuffer[0] = 'Q';
    EXPECT_EQ(QOXsnprintf(szBuffer, 0, "%s-%.2f", "ab", 0.5), 7);
    EXPECT_EQ(szBuffer[0], 'Q');
    EXPECT_EQ(QOXsnprintf(nullptr, 0, "%d", 12345), 5);
}

TEST(QOXFormat, Sprintf)
{
    char szBuffer[64];
    EXPECT_EQ(QOXsprintf(szBuffer, "%s=%.2f", "pi", 3.14159), 7);
    EXPECT_STREQ(szBuffer, "pi=3.14");
}

TEST(QOXFormat, PrintfToStandardOutput)
{
    testing::internal::CaptureStdout();
    const int nShort = QOXprintf("%s %.1f\n", "v", 2.5);
    const std::string osLong(5000, 'x');
    const int nLong = QOXprintf("%s %.1f\n", osLong.c_str(), 2.5);
    fflush(stdout);
    const std::string osOut = testing::internal::GetCapturedStdout();
    EXPECT_EQ(nShort, 6);
    EXPECT_EQ(nLong, 5005);
    EXPECT_EQ(osOut, "v 2.5\n" + osLong + " 2.5\n");
}

TEST(QOXSPrintf, RingOfTenBuffers)
{
    const char *pszFirst = QOXSPrintf("%d", 0);
    std::vector<const char *> apszResults{pszFirst};
    for (int i = 1; i < 10; ++i)
        apszResults.push_back(QOXSPrintf("%d", i));
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ(std::to_string(i), apszResults[i]);
        for (int j = 0; j < i; ++j)
            EXPECT_NE(apszResults[i], apszResults[j]);
    }
    const char *pszEleventh = QOXSPrintf("%.1f", 0.5);
    EXPECT_EQ(pszEleventh, pszFirst);
    EXPECT_STREQ(pszEleventh, "0.5");
}

TEST(QOXSPrintf, TooLongIsTruncatedAndReported)
{
    Reports oReports;
    const std::string osLong(9000, 'y');
    const char *pszResult = QOXSPrintf("%s", osLong.c_str());
    EXPECT_EQ(strlen(pszResult), 7998u);
    EXPECT_EQ(oReports.Count(QE_Failure), 1);
    EXPECT_EQ(oReports.Count(QE_Failure, "QOXSPrintf() called with too big "
                                         "string. Output will be truncated !"),
              1);
    // 7998 characters fit exactly and are not reported.
    const std::string osFits(7998, 'z');
    EXPECT_EQ(strlen(QOXSPrintf("%s", osFits.c_str())), 7998u);
    EXPECT_EQ(oReports.Count(QE_Failure), 1);
}

TEST(QOXSPrintf, EachThreadHasItsOwnRing)
{
    // Two threads format at the same time; neither sees the other's text.
    struct Arg
    {
        int nId;
        bool bOK;
    };
    Arg asArgs[2] = {{1, true}, {2, true}};
    auto pfnWork = [](void *pData)
    {
        Arg *psArg = static_cast<Arg *>(pData);
        for (int i = 0; i < 2000; ++i)
        {
            const char *psz = QOXSPrintf("%d-%d", psArg->nId, i);
            char szExpected[32];
            snprintf(szExpected, sizeof(szExpected), "%d-%d", psArg->nId, i);
            if (strcmp(psz, szExpected) != 0)
                psArg->bOK = false;
        }
    };
    QOXJoinableThread *h1 = QOXCreateJoinableThread(pfnWork, &asArgs[0]);
    QOXJoinableThread *h2 = QOXCreateJoinableThread(pfnWork, &asArgs[1]);
    ASSERT_NE(h1, nullptr);
    ASSERT_NE(h2, nullptr);
    QOXJoinThread(h1);
    QOXJoinThread(h2);
    EXPECT_TRUE(asArgs[0].bOK);
    EXPECT_TRUE(asArgs[1].bOK);
}

int VASPrintfHelper(char **ppszOut, const char *fmt, ...)
    QOX_PRINT_FUNC_FORMAT(2, 3);
int VASPrintfHelper(char **ppszOut, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const int nRet = QOXVASPrintf(ppszOut, fmt, args);
    va_end(args);
    return nRet;
}

TEST(QOXVASPrintf, AnyLength)
{
    for (size_t nLen : {0, 1, 498, 499, 500, 2000, 5000, 100000})
    {
        SCOPED_TRACE(nLen);
        const std::string osText(nLen, 'w');
        char *pszOut = nullptr;
        EXPECT_EQ(VASPrintfHelper(&pszOut, "%s", osText.c_str()),
                  static_cast<int>(nLen));
        ASSERT_NE(pszOut, nullptr);
        EXPECT_EQ(osText, pszOut);
        VUQFree(pszOut);
        EXPECT_EQ(VASPrintfHelper(nullptr, "%s", osText.c_str()),
                  static_cast<int>(nLen));
    }
    char *pszOut = nullptr;
    const std::string osLong(1000, 'a');
    EXPECT_EQ(VASPrintfHelper(&pszOut, "%s|%.2f", osLong.c_str(), 0.5), 1005);
    EXPECT_EQ(osLong + "|0.50", pszOut);
    VUQFree(pszOut);
}

}  // namespace
