// Locale-independent number parsing: QOXAtof, QOXStrtod and kin, QOXsscanf.
//
// The suite runs under a comma-decimal locale; the tests that depend on it
// also install one for their own thread so that they never pass vacuously.
#include <gtest/gtest.h>

#include "qox_conv.h"
#include "qox_error.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <locale.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{

locale_t CLocale()
{
    static const locale_t hC = newlocale(LC_ALL_MASK, "C", nullptr);
    return hC;
}

// A comma-decimal locale for the calling thread, or null when none is
// installed.
locale_t CommaLocale()
{
    static const locale_t hComma = []() -> locale_t
    {
        for (const char *pszName :
             {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
        {
            locale_t h = newlocale(LC_ALL_MASK, pszName, nullptr);
            if (h != nullptr)
                return h;
        }
        return nullptr;
    }();
    return hComma;
}

// Makes the calling thread use a comma-decimal locale for its lifetime.
class CommaLocaleScope
{
  public:
    CommaLocaleScope()
    {
        if (CommaLocale() != nullptr)
            m_hOld = uselocale(CommaLocale());
    }
    ~CommaLocaleScope()
    {
        if (m_hOld != nullptr)
            uselocale(m_hOld);
    }
    CommaLocaleScope(const CommaLocaleScope &) = delete;
    CommaLocaleScope &operator=(const CommaLocaleScope &) = delete;

  private:
    locale_t m_hOld = nullptr;
};

uint64_t Bits(double dfValue)
{
    uint64_t n;
    memcpy(&n, &dfValue, sizeof(n));
    return n;
}

std::string FormatC(const char *pszFormat, double dfValue)
{
    const locale_t hOld = uselocale(CLocale());
    char szBuf[64];
    snprintf(szBuf, sizeof(szBuf), pszFormat, dfValue);
    uselocale(hOld);
    return szBuf;
}

}  // namespace

TEST(QOXStrtod, CommaLocaleIsActive)
{
    CommaLocaleScope oScope;
    if (CommaLocale() == nullptr)
        GTEST_SKIP() << "no comma-decimal locale installed";
    EXPECT_STREQ(localeconv()->decimal_point, ",");
}

TEST(QOXStrtod, SeparatorTable)
{
    CommaLocaleScope oScope;
    struct Case
    {
        const char *pszText;
        char chDelim;
        double dfExpected;
        size_t nConsumed;
    };
    const Case aoCases[] = {
        {"1.5", '.', 1.5, 3},
        {"1,5", '.', 1.0, 1},  // the comma ends the number
        {"1,5", ',', 1.5, 3},
        {"1.5", ',', 1.0, 1},  // the point ends the number
        {"-2,25e2", ',', -225.0, 7},
        {"1.5,3", ',', 1.0, 1},
        {"3,75 rest", ',', 3.75, 4},
        {"42", ',', 42.0, 2},
        {"  12.5abc", '.', 12.5, 6},
        {"abc", '.', 0.0, 0},
        {"", '.', 0.0, 0},
        {",5", '.', 0.0, 0},  // reads as it would under the C locale
        {"0x1.8p1", '.', 3.0, 7},
        {"1.5", '\0', 1.0, 1},  // no separator at all: the point is not one
    };
    for (const Case &oCase : aoCases)
    {
        SCOPED_TRACE(std::string("text '") + oCase.pszText + "' delim '" +
                     (oCase.chDelim ? std::string(1, oCase.chDelim) : "\\0") + "'");
        char *pszEnd = nullptr;
        const double dfValue =
            QOXStrtodDelim(oCase.pszText, &pszEnd, oCase.chDelim);
        EXPECT_EQ(dfValue, oCase.dfExpected);
        EXPECT_EQ(static_cast<size_t>(pszEnd - oCase.pszText), oCase.nConsumed);
        EXPECT_EQ(QOXAtofDelim(oCase.pszText, oCase.chDelim), oCase.dfExpected);

        char *pszEndF = nullptr;
        const float fValue =
            QOXStrtofDelim(oCase.pszText, &pszEndF, oCase.chDelim);
        EXPECT_EQ(fValue, static_cast<float>(oCase.dfExpected));
        EXPECT_EQ(pszEndF, pszEnd);
    }
    EXPECT_EQ(QOXAtof("1.5"), 1.5);
    EXPECT_EQ(QOXAtof("1,5"), 1.0);
}

TEST(QOXStrtod, AtofMGuessesSeparator)
{
    CommaLocaleScope oScope;
    EXPECT_EQ(QOXAtofM("1,5"), 1.5);
    EXPECT_EQ(QOXAtofM("1.5"), 1.5);
    EXPECT_EQ(QOXAtofM("-3,25e1"), -32.5);
    EXPECT_EQ(QOXAtofM("12"), 12.0);
    EXPECT_EQ(QOXAtofM("1.5,3"), 1.5);   // the point comes first
    EXPECT_EQ(QOXAtofM("1,5.3"), 1.5);   // the comma comes first
    // Neither separator within 50 characters: "." is used.
    const std::string osLong = std::string(50, ' ') + "7,5";
    EXPECT_EQ(QOXAtofM(osLong.c_str()), 7.0);
    const std::string osJustInside = std::string(49, ' ') + ",5";
    EXPECT_EQ(QOXAtofM(osJustInside.c_str()), 0.5);
}

TEST(QOXStrtod, SpecialNotations)
{
    struct Case
    {
        const char *pszText;
        int nKind;  // 0 NaN, 1 +inf, -1 -inf
    };
    const Case aoCases[] = {
        {"-1.#QNAN", 0}, {"-1.#IND00", 0},  {"1.#QNAN", 0},   {"1.#SNAN", 0},
        {"nan", 0},      {"  nan", 0},      {"1.#INF", 1},    {"1.#inf00", 1},
        {"inf", 1},      {"-1.#INF", -1},   {"-1.#inf", -1},  {"-inf", -1},
        {" -inf", -1},
    };
    for (const Case &oCase : aoCases)
    {
        SCOPED_TRACE(oCase.pszText);
        char *pszEnd = nullptr;
        const double dfValue = QOXStrtod(oCase.pszText, &pszEnd);
        EXPECT_EQ(pszEnd, oCase.pszText + strlen(oCase.pszText));
        if (oCase.nKind == 0)
        {
            // Always the positive quiet NaN.
            EXPECT_EQ(Bits(dfValue), 0x7FF8000000000000ULL);
        }
        else
        {
            EXPECT_TRUE(std::isinf(dfValue));
            EXPECT_EQ(dfValue > 0, oCase.nKind > 0);
        }
    }

    // Spellings that are not exactly the special ones go to the C library,
    // which stops where its grammar ends.
    char *pszEnd = nullptr;
    const char *pszInf5 = "inf5";
    EXPECT_TRUE(std::isinf(QOXStrtod(pszInf5, &pszEnd)));
    EXPECT_EQ(pszEnd, pszInf5 + 3);
    const char *pszNanX = "-1.#QNAX";
    EXPECT_EQ(QOXStrtod(pszNanX, &pszEnd), -1.0);
    EXPECT_EQ(pszEnd, pszNanX + 3);
    const char *pszNegNan = "-nan";  // only "nan" itself is special
    EXPECT_TRUE(std::isnan(QOXStrtod(pszNegNan, &pszEnd)));
    EXPECT_TRUE(std::signbit(QOXStrtod(pszNegNan, &pszEnd)));

    // The float parser knows no special notations of its own.
    const char *pszIND = "-1.#IND";
    EXPECT_EQ(QOXStrtof(pszIND, &pszEnd), -1.0f);
    EXPECT_EQ(pszEnd, pszIND + 3);
    const char *pszNan = "nan";
    EXPECT_TRUE(std::isnan(QOXStrtof(pszNan, &pszEnd)));
    EXPECT_EQ(pszEnd, pszNan + 3);
}

TEST(QOXStrtod, RangeErrorStaysInErrno)
{
    CommaLocaleScope oScope;
    errno = 0;
    EXPECT_TRUE(std::isinf(QOXStrtod("1e999", nullptr)));
    EXPECT_EQ(errno, ERANGE);

    // Also through the separator exchange, which frees its copy after
    // parsing.
    errno = 0;
    EXPECT_TRUE(std::isinf(QOXStrtodDelim("1,5e999", nullptr, ',')));
    EXPECT_EQ(errno, ERANGE);
    const std::string osLong = "1," + std::string(400, '5') + "e999";
    errno = 0;
    EXPECT_TRUE(std::isinf(QOXStrtodDelim(osLong.c_str(), nullptr, ',')));
    EXPECT_EQ(errno, ERANGE);

    errno = 0;
    EXPECT_TRUE(std::isinf(QOXStrtof("1e60", nullptr)));
    EXPECT_EQ(errno, ERANGE);
}

TEST(QOXStrtod, LongTextWithOtherSeparator)
{
    CommaLocaleScope oScope;
    // Longer than any local buffer, so the exchanged copy lives on the heap.
    const std::string osDigits(600, '3');
    const std::string osComma = "0," + osDigits + "xyz";
    const std::string osPoint = "0." + osDigits;
    char *pszEnd = nullptr;
    const double dfValue = QOXStrtodDelim(osComma.c_str(), &pszEnd, ',');
    EXPECT_EQ(Bits(dfValue), Bits(strtod_l(osPoint.c_str(), nullptr, CLocale())));
    EXPECT_STREQ(pszEnd, "xyz");
}

// Every double printed with "%.17g" (and in a few other forms) reads back
// exactly as the C library reads it under the C locale.
TEST(QOXStrtod, RandomRoundTripMatchesCLocale)
{
    CommaLocaleScope oScope;
    std::mt19937_64 oRandom(20240601);
    const char *const apszFormats[] = {"%.17g", "%.17g", "%.17g", "%.6e", "%a",
                                       "%.3f"};
    constexpr int nIterations = 1000000;
    int nMismatches = 0;
    for (int i = 0; i < nIterations; ++i)
    {
        const uint64_t nBits = oRandom();
        double dfValue;
        memcpy(&dfValue, &nBits, sizeof(dfValue));
        if (!std::isfinite(dfValue))
            continue;
        if (i % 3 == 0)  // values of ordinary magnitude as well
            dfValue = std::ldexp(static_cast<double>(nBits >> 11), -40) *
                      ((nBits & 1) ? -1 : 1);
        const char *pszFormat = apszFormats[i % 6];
        if (pszFormat[1] == '.' && pszFormat[2] == '3' && std::fabs(dfValue) > 1e30)
            pszFormat = "%.17g";
        const std::string osText = FormatC(pszFormat, dfValue);

        char *pszEndRef = nullptr;
        const double dfRef = strtod_l(osText.c_str(), &pszEndRef, CLocale());
        char *pszEnd = nullptr;
        const double dfGot = QOXStrtod(osText.c_str(), &pszEnd);
        if (Bits(dfGot) != Bits(dfRef) || pszEnd != pszEndRef ||
            (pszFormat[2] == '1' && Bits(dfGot) != Bits(dfValue)))
        {
            if (++nMismatches <= 5)
                ADD_FAILURE() << "text " << osText;
        }
    }
    EXPECT_EQ(nMismatches, 0);
}

// Parsing takes no process-wide state: threads with different locales read
// the same numbers.
TEST(QOXStrtod, ThreadsWithDifferentLocales)
{
    std::vector<std::thread> aoThreads;
    std::vector<int> anFailures(4, 0);
    for (int iThread = 0; iThread < 4; ++iThread)
    {
        aoThreads.emplace_back(
            [iThread, &anFailures]()
            {
                locale_t hOld = nullptr;
                if (iThread % 2 == 0 && CommaLocale() != nullptr)
                    hOld = uselocale(CommaLocale());
                for (int i = 0; i < 20000; ++i)
                {
                    if (QOXAtof("1234.5678") != 1234.5678 ||
                        QOXAtofDelim("-0,125", ',') != -0.125 ||
                        QOXStrtof("2.5", nullptr) != 2.5f)
                        ++anFailures[iThread];
                }
                if (hOld != nullptr)
                    uselocale(hOld);
            });
    }
    for (auto &oThread : aoThreads)
        oThread.join();
    for (int nFailures : anFailures)
        EXPECT_EQ(nFailures, 0);
}

TEST(QOXStrtod, Sscanf)
{
    CommaLocaleScope oScope;
    double dfA = -1, dfB = -1;
    EXPECT_EQ(QOXsscanf("3.5 4.25", "%lf %lf", &dfA, &dfB), 2);
    EXPECT_EQ(dfA, 3.5);
    EXPECT_EQ(dfB, 4.25);

    dfA = dfB = -1;
    EXPECT_EQ(QOXsscanf("(1.5,  -2e3)", "(%lf, %lf)", &dfA, &dfB), 2);
    EXPECT_EQ(dfA, 1.5);
    EXPECT_EQ(dfB, -2000.0);

    dfA = -1;
    EXPECT_EQ(QOXsscanf("x", "%lf", &dfA), 0);
    EXPECT_EQ(dfA, -1.0);
    EXPECT_EQ(QOXsscanf("1.0 y", "%lf %lf", &dfA, &dfB), 1);
    EXPECT_EQ(QOXsscanf("", "%lf", &dfA), 0);
    const char *pszEmpty = "";
    EXPECT_EQ(QOXsscanf("1", pszEmpty, &dfA), 0);
    EXPECT_EQ(QOXsscanf("1;2", "%lf,%lf", &dfA, &dfB), 1);  // literal differs

    // Any conversion but %lf is refused with the whole format in the message.
    QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
    QOXErrorReset();
    const char *pszFormat = "%d";
    int nInt = 0;
    EXPECT_EQ(QOXsscanf("5", pszFormat, &nInt), 0);
    EXPECT_EQ(QOXGetLastErrorType(), QE_Failure);
    EXPECT_EQ(QOXGetLastErrorNo(), QOXE_Unsupported);
    EXPECT_STREQ(QOXGetLastErrorMsg(), "Format %d not supported by QOXsscanf()");

    QOXErrorReset();
    const char *pszMixed = "%lf %s";
    EXPECT_EQ(QOXsscanf("2.5 abc", pszMixed, &dfA, &nInt), 1);
    EXPECT_EQ(dfA, 2.5);
    EXPECT_STREQ(QOXGetLastErrorMsg(), "Format %lf %s not supported by QOXsscanf()");
}
