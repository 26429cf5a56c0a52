// Fixed-width fields, angles, small number conversions and the scoped
// numeric-locale switches. The suite runs under a comma-decimal locale, so
// every number printed or read here must still use ".".
#include <gtest/gtest.h>

#include "qox_conv.h"
#include "qox_multiproc.h"
#include "qox_string.h"

#include <clocale>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace
{

class ErrorCollector
{
  public:
    ErrorCollector()
    {
        QOXErrorReset();
        QOXInstallErrorHandlerAccumulator(m_aoErrors);
    }
    ~ErrorCollector()
    {
        QOXUninstallErrorHandlerAccumulator();
    }
    const std::vector<QOXErrorHandlerAccumulatorStruct> &errors() const
    {
        return m_aoErrors;
    }

  private:
    std::vector<QOXErrorHandlerAccumulatorStruct> m_aoErrors{};
};

// What the C library's own formatter writes for 1.5 in the current locale
// of the calling thread.
std::string CLibraryOneAndAHalf()
{
    char szBuf[32];
    snprintf(szBuf, sizeof(szBuf), "%.1f", 1.5);
    return szBuf;
}

bool ProcessUsesCommaDecimal()
{
    return CLibraryOneAndAHalf() == "1,5";
}

// A field followed by sentinel bytes, to see that nothing is written past
// its width.
struct Field
{
    char szBuf[80];
    Field()
    {
        memset(szBuf, '#', sizeof(szBuf));
    }
    std::string first(size_t n) const
    {
        return std::string(szBuf, n);
    }
};

}  // namespace

TEST(QOXFixedWidth, PrintersWriteNoTerminator)
{
    const struct
    {
        const char *pszWhat;
        std::function<int(char *)> pfnPrint;
        int nExpectedReturn;
        const char *pszExpected;  // the bytes written; the next is untouched
    } asCases[] = {
        {"Int32 42/5", [](char *p) { return QOXPrintInt32(p, 42, 5); }, 5,
         "   42"},
        {"Int32 -7/4", [](char *p) { return QOXPrintInt32(p, -7, 4); }, 4,
         "  -7"},
        {"Int32 too wide", [](char *p) { return QOXPrintInt32(p, 123456, 3); },
         3, "123"},
        {"UIntBig max",
         [](char *p)
         { return QOXPrintUIntBig(p, std::numeric_limits<uint64_t>::max(), 22); },
         22, "  18446744073709551615"},
        {"String cut", [](char *p) { return QOXPrintString(p, "abc", 2); }, 2,
         "ab"},
        {"String short", [](char *p) { return QOXPrintString(p, "ab", 5); }, 2,
         "ab"},
        {"Fill short", [](char *p) { return QOXPrintStringFill(p, "ab", 5); },
         3, "ab   "},
        {"Fill full",
         [](char *p) { return QOXPrintStringFill(p, "abcdef", 3); }, 0, "abc"},
        {"Fill null",
         [](char *p) { return QOXPrintStringFill(p, nullptr, 4); }, 4, "    "},
        {"Double D exponent",
         [](char *p) { return QOXPrintDouble(p, "%.2E", 1500.25); }, 8,
         "1.50D+03"},
        {"Double lower e",
         [](char *p) { return QOXPrintDouble(p, "%.1e", 0.25); }, 7,
         "2.5D-01"},
        {"Double fixed",
         [](char *p) { return QOXPrintDouble(p, "%.3f", 1.5); }, 5, "1.500"},
    };
    for (const auto &c : asCases)
    {
        Field oField;
        const int nRet = c.pfnPrint(oField.szBuf);
        const size_t nLen = strlen(c.pszExpected);
        EXPECT_EQ(oField.first(nLen), c.pszExpected) << c.pszWhat;
        EXPECT_EQ(oField.szBuf[nLen], '#') << c.pszWhat;
        EXPECT_EQ(nRet, c.nExpectedReturn) << c.pszWhat;
    }

    // A null text writes just a terminator.
    Field oNull;
    EXPECT_EQ(QOXPrintString(oNull.szBuf, nullptr, 5), 1);
    EXPECT_EQ(oNull.szBuf[0], '\0');
    EXPECT_EQ(oNull.szBuf[1], '#');

    // A null destination writes nothing.
    EXPECT_EQ(QOXPrintString(nullptr, "a", 1), 0);
    EXPECT_EQ(QOXPrintStringFill(nullptr, "a", 1), 0);
    EXPECT_EQ(QOXPrintInt32(nullptr, 1, 1), 0);
    EXPECT_EQ(QOXPrintUIntBig(nullptr, 1, 1), 0);
    EXPECT_EQ(QOXPrintPointer(nullptr, nullptr, 1), 0);
    EXPECT_EQ(QOXPrintDouble(nullptr, "%f", 1.0), 0);
    EXPECT_EQ(QOXPrintTime(nullptr, 5, "%Y", nullptr, "C"), 0);
}

TEST(QOXFixedWidth, PointerRoundTrip)
{
    int nLocal = 0;
    void *const apValues[] = {&nLocal, nullptr,
                              reinterpret_cast<void *>(UINTPTR_MAX)};
    for (void *pValue : apValues)
    {
        char szBuf[64] = {};
        const int nLen = QOXPrintPointer(szBuf, pValue, 40);
        ASSERT_GT(nLen, 2);
        EXPECT_TRUE(STARTS_WITH_CI(szBuf, "0x")) << szBuf;
        EXPECT_EQ(QOXScanPointer(szBuf, nLen), pValue) << szBuf;
    }
    // Decimal text scans as a number.
    EXPECT_EQ(QOXScanPointer("4096", 4), reinterpret_cast<void *>(4096));
    EXPECT_EQ(QOXScanPointer(nullptr, 4), nullptr);
}

TEST(QOXFixedWidth, PrintTime)
{
    struct tm sTime = {};
    sTime.tm_year = 94;
    sTime.tm_mon = 10;
    sTime.tm_mday = 6;
    sTime.tm_hour = 8;
    sTime.tm_min = 49;
    sTime.tm_sec = 37;
    sTime.tm_wday = 0;
    const char *pszHTTP = "%a, %d %b %Y %H:%M:%S GMT";

    // English names whatever the process locale.
    Field oField;
    EXPECT_EQ(QOXPrintTime(oField.szBuf, 29, pszHTTP, &sTime, "C"), 29);
    EXPECT_EQ(oField.first(30), "Sun, 06 Nov 1994 08:49:37 GMT#");

    Field oCut;
    EXPECT_EQ(QOXPrintTime(oCut.szBuf, 10, pszHTTP, &sTime, "c"), 10);
    EXPECT_EQ(oCut.first(11), "Sun, 06 No#");

    // Out-of-range weekday and month are clamped.
    struct tm sOdd = sTime;
    sOdd.tm_wday = 9;
    sOdd.tm_mon = -3;
    Field oOdd;
    QOXPrintTime(oOdd.szBuf, 29, pszHTTP, &sOdd, "C");
    EXPECT_EQ(oOdd.first(16), "Sat, 06 Jan 1994");

    // Any other format goes to strftime.
    Field oOther;
    EXPECT_EQ(QOXPrintTime(oOther.szBuf, 10, "%Y-%m-%d", &sTime, nullptr), 10);
    EXPECT_EQ(oOther.first(11), "1994-11-06#");
}

TEST(QOXFixedWidth, ScannersTable)
{
    // Past 31 characters the field no longer fits the stack copy.
    const std::string osWide = std::string(38, ' ') + "3.75";
    const struct
    {
        const char *pszText;
        int nWidth;
        double dfExpected;
    } asDoubles[] = {
        {"1.5D+02", 7, 150.0},
        {"1.5d+02xyz", 7, 150.0},
        {"  2.5", 5, 2.5},
        {"-0.125E1", 8, -1.25},
        {"3.25999", 4, 3.25},
        {"12", 40, 12.0},  // the terminator ends the field early
        {osWide.c_str(), static_cast<int>(osWide.size()), 3.75},
    };
    for (const auto &c : asDoubles)
        EXPECT_DOUBLE_EQ(QOXScanDouble(c.pszText, c.nWidth), c.dfExpected)
            << c.pszText << " / " << c.nWidth;
    EXPECT_EQ(QOXScanDouble(nullptr, 5), 0.0);

    const struct
    {
        const char *pszText;
        int nWidth;
        int32_t nLong;
        uint32_t nULong;
        uint64_t nUIntBig;
    } asInts[] = {
        {"12345", 3, 123, 123u, 123u},
        {"-42", 3, -42, 4294967254u, 0xFFFFFFFFFFFFFFD6ULL},
        {"  77 trailing", 13, 77, 77u, 77u},
        {"99999999999", 11, INT32_MAX, UINT32_MAX, 99999999999ULL},
        {"-99999999999", 12, INT32_MIN, UINT32_MAX, 0xFFFFFFE8B7891801ULL},
        {"18446744073709551615", 20, INT32_MAX, UINT32_MAX, UINT64_MAX},
        {"4294967295", 10, INT32_MAX, 4294967295u, 4294967295ULL},
        {"abc", 3, 0, 0u, 0u},
    };
    for (const auto &c : asInts)
    {
        EXPECT_EQ(QOXScanLong(c.pszText, c.nWidth), c.nLong) << c.pszText;
        EXPECT_EQ(QOXScanULong(c.pszText, c.nWidth), c.nULong) << c.pszText;
        EXPECT_EQ(QOXScanUIntBig(c.pszText, c.nWidth), c.nUIntBig)
            << c.pszText;
    }
    EXPECT_EQ(QOXScanLong(nullptr, 3), 0);
    EXPECT_EQ(QOXScanULong(nullptr, 3), 0u);
    EXPECT_EQ(QOXScanUIntBig(nullptr, 3), 0u);
}

TEST(QOXFixedWidth, ScanString)
{
    const struct
    {
        const char *pszText;
        int nWidth;
        int bTrim;
        int bNormalize;
        const char *pszExpected;
    } asCases[] = {
        {"ab: c  xyz", 7, TRUE, TRUE, "ab_ c"},
        {"ab: c  xyz", 7, FALSE, FALSE, "ab: c  "},
        {"ab\t \r\n", 6, TRUE, FALSE, "ab"},
        {"ab", 10, FALSE, FALSE, "ab"},
        {"abc", 0, FALSE, FALSE, ""},
        {"   ", 3, TRUE, FALSE, ""},
    };
    for (const auto &c : asCases)
    {
        char *pszGot =
            QOXScanString(c.pszText, c.nWidth, c.bTrim, c.bNormalize);
        ASSERT_NE(pszGot, nullptr);
        EXPECT_STREQ(pszGot, c.pszExpected) << c.pszText << " / " << c.nWidth;
        VUQFree(pszGot);
    }
    EXPECT_EQ(QOXScanString(nullptr, 3, TRUE, TRUE), nullptr);
}

TEST(QOXFixedWidth, DMSToDecTable)
{
    const struct
    {
        const char *pszText;
        double dfExpected;
    } asCases[] = {
        {"12d30'36\"S", -12.51},
        {"-12d30'E", 12.5},  // the hemisphere letter wins over the sign
        {"30", 30.0},
        {"1d2'3d", 0.0},  // degrees after minutes
        {"  45d", 45.0},
        {"+12d", 12.0},
        {"10d30", 10.5},  // an unmarked number is the next unit
        {"75dW", -75.0},
        {"75d w", 75.0},  // the blank ends the text
        {"0d0'36\"", 0.01},
        {"12d36\"n", 12.01},  // minutes may be skipped
        {"1.5r", 1.5},
        {"2d1r", 0.0},  // radians only as the first number
        {"-1.5", -1.5},
        {"abc", 0.0},
        {"", 0.0},
    };
    for (const auto &c : asCases)
        EXPECT_NEAR(QOXDMSToDec(c.pszText), c.dfExpected, 1e-7) << c.pszText;
}

TEST(QOXFixedWidth, DecToDMS)
{
    EXPECT_STREQ(QOXDecToDMS(12.508333333, "Lat", 2), " 12d30'30.00\"N");
    EXPECT_STREQ(QOXDecToDMS(-12.508333333, "lat", 2), " 12d30'30.00\"S");
    EXPECT_STREQ(QOXDecToDMS(-75.25625, "Long", 1), " 75d15'22.5\"W");
    EXPECT_STREQ(QOXDecToDMS(75.25625, "LONG", 1), " 75d15'22.5\"E");
    EXPECT_STREQ(QOXDecToDMS(std::nan(""), "Lat", 2), "Invalid angle");
    EXPECT_STREQ(QOXDecToDMS(400.0, "Lat", 2), "Invalid angle");

    // The text reads back to the angle.
    EXPECT_NEAR(QOXDMSToDec(QOXDecToDMS(-33.87, "Lat", 3)), -33.87, 1e-6);

    ErrorCollector oErrors;
    EXPECT_STREQ(QOXDecToDMS(1.0, nullptr, 2), "");
    ASSERT_EQ(oErrors.errors().size(), 1u);
    EXPECT_EQ(oErrors.errors()[0].type, QE_Failure);
    EXPECT_EQ(oErrors.errors()[0].no, QOXE_NullObject);
    EXPECT_EQ(oErrors.errors()[0].msg,
              "Pointer 'pszAxis' is NULL in 'QOXDecToDMS'.\n");
}

TEST(QOXFixedWidth, DecToDMSPerThread)
{
    // Each thread reads back its own text while others convert.
    constexpr int nThreads = 4;
    std::vector<int> anBad(nThreads, 0);
    std::vector<std::thread> aoThreads;
    for (int t = 0; t < nThreads; ++t)
    {
        aoThreads.emplace_back(
            [t, &anBad]()
            {
                const double dfAngle = 10.0 + t + 15.0 / 60 + 20.0 / 3600;
                for (int i = 0; i < 2000; ++i)
                {
                    if (std::fabs(QOXDMSToDec(QOXDecToDMS(dfAngle, "Lat", 2)) -
                                  dfAngle) > 1e-6)
                        ++anBad[t];
                }
                QOXCleanupTLS();
            });
    }
    for (auto &oThread : aoThreads)
        oThread.join();
    for (int t = 0; t < nThreads; ++t)
        EXPECT_EQ(anBad[t], 0) << "thread " << t;
}

TEST(QOXFixedWidth, PackedDMS)
{
    const double dfDec = 12.0 + 30.0 / 60.0 + 15.5 / 3600.0;
    EXPECT_NEAR(QOXDecToPackedDMS(dfDec), 12030015.5, 1e-6);
    EXPECT_NEAR(QOXDecToPackedDMS(-dfDec), -12030015.5, 1e-6);
    EXPECT_NEAR(QOXPackedDMSToDec(-12030015.5), -dfDec, 1e-9);
    EXPECT_NEAR(QOXPackedDMSToDec(12030015.5), dfDec, 1e-9);
    EXPECT_EQ(QOXDecToPackedDMS(0.0), 0.0);
    for (double dfValue : {0.5, 45.999, 179.25, -89.0001})
        EXPECT_NEAR(QOXPackedDMSToDec(QOXDecToPackedDMS(dfValue)), dfValue,
                    1e-9)
            << dfValue;
}

TEST(QOXFixedWidth, StringToComplexTable)
{
    const struct
    {
        const char *pszText;
        double dfReal;
        double dfImag;
    } asCases[] = {
        {"1.5-2i", 1.5, -2.0},  {"3", 3.0, 0.0},
        {"-4", -4.0, 0.0},      {"  1e3+4.5i", 1000.0, 4.5},
        {"1e-3", 0.001, 0.0},   {"1e-3+2i", 0.001, 2.0},
        {"1+2j", 1.0, 0.0},     {"2 +3i", 2.0, 0.0},
        {"-0.5+0.25i", -0.5, 0.25},
    };
    for (const auto &c : asCases)
    {
        double dfReal = -99.0;
        double dfImag = -99.0;
        QOXStringToComplex(c.pszText, &dfReal, &dfImag);
        EXPECT_DOUBLE_EQ(dfReal, c.dfReal) << c.pszText;
        EXPECT_DOUBLE_EQ(dfImag, c.dfImag) << c.pszText;
    }
}

TEST(QOXFixedWidth, AtoVIntBig)
{
    EXPECT_EQ(QOXAtoVIntBig("-42x"), -42);
    EXPECT_EQ(QOXAtoVIntBig("  9000000000"), INT64_C(9000000000));

    const std::string osNines(20, '9');
    const struct
    {
        std::string osText;
        int64_t nExpected;
        int bOverflow;
    } asCases[] = {
        {"123", 123, FALSE},
        {"-9223372036854775808", INT64_MIN, FALSE},
        {osNines, INT64_MAX, TRUE},
        {"  -" + osNines, INT64_MIN, TRUE},
    };
    for (const auto &c : asCases)
    {
        ErrorCollector oErrors;
        int bOverflow = -1;
        EXPECT_EQ(QOXAtoVIntBigEx(c.osText.c_str(), TRUE, &bOverflow),
                  c.nExpected)
            << c.osText;
        EXPECT_EQ(bOverflow, c.bOverflow) << c.osText;
        if (c.bOverflow)
        {
            ASSERT_EQ(oErrors.errors().size(), 1u);
            EXPECT_EQ(oErrors.errors()[0].type, QE_Warning);
            EXPECT_EQ(oErrors.errors()[0].msg,
                      "64 bit integer overflow when converting " + c.osText);
        }
        else
        {
            EXPECT_TRUE(oErrors.errors().empty());
        }
    }

    // Without the warning flag, and without an overflow flag to fill.
    ErrorCollector oErrors;
    EXPECT_EQ(QOXAtoVIntBigEx(osNines.c_str(), FALSE, nullptr), INT64_MAX);
    EXPECT_TRUE(oErrors.errors().empty());
}

TEST(QOXFixedWidth, IsPowerOfTwo)
{
    const struct
    {
        unsigned int nValue;
        int bExpected;
    } asCases[] = {{0, FALSE},          {1, TRUE},           {2, TRUE},
                   {3, FALSE},          {64, TRUE},          {96, FALSE},
                   {0x80000000u, TRUE}, {0xFFFFFFFFu, FALSE}};
    for (const auto &c : asCases)
        EXPECT_EQ(QOXIsPowerOfTwo(c.nValue), c.bExpected) << c.nValue;
}

TEST(QOXFixedWidth, SetLocaleReturnsACopy)
{
    const char *pszCurrent = QOXSetLocale(LC_NUMERIC, nullptr);
    ASSERT_NE(pszCurrent, nullptr);
    EXPECT_STREQ(pszCurrent, setlocale(LC_NUMERIC, nullptr));
    EXPECT_NE(pszCurrent, setlocale(LC_NUMERIC, nullptr));
    EXPECT_EQ(QOXSetLocale(LC_NUMERIC, "no_SUCH.locale"), nullptr);
}

TEST(QOXFixedWidth, LocaleCSwitchesTheProcess)
{
    if (!ProcessUsesCommaDecimal())
        GTEST_SKIP() << "no comma-decimal locale installed";
    const std::string osBefore = setlocale(LC_NUMERIC, nullptr);
    {
        QOXLocaleC oLocale;
        EXPECT_EQ(CLibraryOneAndAHalf(), "1.5");
        // Other threads see it too.
        std::string osOther;
        std::thread([&osOther]() { osOther = CLibraryOneAndAHalf(); }).join();
        EXPECT_EQ(osOther, "1.5");
    }
    EXPECT_EQ(CLibraryOneAndAHalf(), "1,5");
    EXPECT_EQ(osBefore, setlocale(LC_NUMERIC, nullptr));

    {
        QOXConfigOptionSetter oDisable("VOXA_DISABLE_QOXLOCALEC", "YES", false);
        QOXLocaleC oLocale;
        EXPECT_EQ(CLibraryOneAndAHalf(), "1,5");
    }
}

TEST(QOXFixedWidth, ThreadLocaleCSwitchesOneThread)
{
    if (!ProcessUsesCommaDecimal())
        GTEST_SKIP() << "no comma-decimal locale installed";
    {
        QOXThreadLocaleC oLocale;
        EXPECT_EQ(CLibraryOneAndAHalf(), "1.5");
        std::string osOther;
        std::thread([&osOther]() { osOther = CLibraryOneAndAHalf(); }).join();
        EXPECT_EQ(osOther, "1,5");
        {
            // Scopes nest.
            QOXThreadLocaleC oInner;
            EXPECT_EQ(CLibraryOneAndAHalf(), "1.5");
        }
        EXPECT_EQ(CLibraryOneAndAHalf(), "1.5");
    }
    EXPECT_EQ(CLibraryOneAndAHalf(), "1,5");
}
