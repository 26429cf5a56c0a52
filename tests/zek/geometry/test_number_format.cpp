// Number text of the WKT writer and the other text encoders, and the fast
// decimal parser. The suite runs under a comma-decimal locale.
#include <gtest/gtest.h>

#include "qox_error.h"
#include "zek_p.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{

TEST(ZEKNumberFormat, FormatDoubleDefaultOptions)
{
    const ZEKWktOptions opts;
    EXPECT_EQ(opts.variant, wkbVariantOldOgc);
    EXPECT_EQ(opts.precision, 15);
    EXPECT_TRUE(opts.rounding);
    EXPECT_EQ(opts.format, ZEKWktOptions::Default);

    const struct
    {
        double dfVal;
        const char *pszExpected;
    } asCases[] = {
        {0.1, "0.1"},
        {0.3, "0.3"},
        {0.7, "0.7"},
        {-0.5, "-0.5"},
        {0.2999999999999994, "0.3"},
        {123.456, "123.456"},
        {1.5e20, "1.5E+20"},
        {500000.123456789, "500000.123456789"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {1.0, "1"},
        {0.999999999999999999, "1"},
        {0.99999999999999, "1.0"},
        {0.1 + 0.2, "0.3"},
        {1e-20, "0.0"},
        {0.000123, "0.000123"},
        {-123456789012345678.0, "-1.23456789012346E+17"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const auto &c : asCases)
        EXPECT_EQ(ZEKFormatDouble(c.dfVal, opts), c.pszExpected)
            << "value " << c.dfVal;
}

TEST(ZEKNumberFormat, FormatDoubleOptionVariants)
{
    ZEKWktOptions opts;
    opts.format = ZEKWktOptions::Fixed;
    opts.precision = 3;
    EXPECT_EQ(ZEKFormatDouble(1234.5678, opts), "1234.568");
    EXPECT_EQ(ZEKFormatDouble(2.0, opts), "2.0");

    opts.format = ZEKWktOptions::General;
    opts.precision = 4;
    EXPECT_EQ(ZEKFormatDouble(0.123456, opts), "0.1235");
    EXPECT_EQ(ZEKFormatDouble(123456.0, opts), "1.235E+05");

    /* Without the clean-up the binary round-off shows. */
    opts = ZEKWktOptions();
    opts.rounding = false;
    EXPECT_EQ(ZEKFormatDouble(0.2999999999999994, opts), "0.299999999999999");
    EXPECT_EQ(ZEKFormatDouble(0.1, opts), "0.1");
}

TEST(ZEKNumberFormat, FormatDoubleBufferForm)
{
    char szBuf[64];
    ZEKFormatDouble(szBuf, sizeof(szBuf), 0.5, ',', 15, 'f');
    EXPECT_STREQ(szBuf, "0,5");
    ZEKFormatDouble(szBuf, sizeof(szBuf), 1.5e20, '.', 15, 'g');
    EXPECT_STREQ(szBuf, "1.5E+20");
    ZEKFormatDouble(szBuf, sizeof(szBuf), 2.25, '\0', 1, 'f');
    EXPECT_STREQ(szBuf, "2.2");

    std::vector<QOXErrorHandlerAccumulatorStruct> aoErrors;
    QOXInstallErrorHandlerAccumulator(aoErrors);
    char szSmall[5];
    ZEKFormatDouble(szSmall, sizeof(szSmall), 123.456, '.', 15, 'f');
    QOXUninstallErrorHandlerAccumulator();
    EXPECT_STREQ(szSmall, "123.");
    ASSERT_EQ(aoErrors.size(), 1u);
    EXPECT_EQ(aoErrors[0].type, QE_Warning);
    EXPECT_EQ(aoErrors[0].msg, "Truncated double value 123.456 to 123..");
}

TEST(ZEKNumberFormat, FormatFloat32)
{
    const struct
    {
        float fVal;
        int nPrecision;
        const char *pszExpected;
    } asCases[] = {
        {0.15f, -1, "0.15"},
        {0.35f, -1, "0.35"},
        {3.0f, -1, "3.0"},
        {1.5e20f, -1, "1.5e+20"},
        {-2.5f, 8, "-2.5"},
        {0.1f, -1, "0.1"},
        {123456.789f, -1, "123456.79"},
        {std::numeric_limits<float>::infinity(), -1, "inf"},
        {std::numeric_limits<float>::quiet_NaN(), -1, "nan"},
    };
    for (const auto &c : asCases)
    {
        char szBuf[32];
        const int nCount =
            ZEKFormatFloat32(szBuf, sizeof(szBuf), c.fVal, c.nPrecision, 'g');
        EXPECT_STREQ(szBuf, c.pszExpected) << c.fVal;
        EXPECT_EQ(nCount, static_cast<int>(strlen(c.pszExpected))) << c.fVal;
    }

    /* No room for ".0": the integer text stays as it is. */
    char szTiny[3];
    ZEKFormatFloat32(szTiny, sizeof(szTiny), 3.0f, -1, 'g');
    EXPECT_STREQ(szTiny, "3");
}

TEST(ZEKNumberFormat, QuickParseDouble)
{
    const struct
    {
        const char *pszText;
        double dfExpected;
    } asCases[] = {
        {"  -12.5", -12.5},
        {"\t+3", 3.0},
        {"1e3", 1000.0},
        {"2.5E-1", 0.25},
        {"0.1", 0.1},
        {"123.456,7", 123.456},
        {"42 43", 42.0},
        {".5", 0.5},
        {"abc", 0.0},
        {"", 0.0},
        {"0.1234567890123456789012345678901234567890", 0.12345678901234568},
    };
    for (const auto &c : asCases)
        EXPECT_DOUBLE_EQ(ZEKQuickParseDouble(c.pszText), c.dfExpected)
            << c.pszText;

    const double dfMinusZero = ZEKQuickParseDouble("-");
    EXPECT_EQ(dfMinusZero, 0.0);
    EXPECT_TRUE(std::signbit(dfMinusZero));

    /* A long run of number characters must not be read past its end. */
    std::string osLong(300, '1');
    osLong = "0." + osLong + "e1 5";
    EXPECT_NEAR(ZEKQuickParseDouble(osLong.c_str()), 1.1111111111111112, 1e-15);
}

TEST(ZEKNumberFormat, WktCoordinates)
{
    const ZEKWktOptions opts;
    const struct
    {
        double x, y, z;
        int nDim;
        const char *pszExpected;
    } asCases[] = {
        {1, 2, 0, 2, "1 2"},
        {1.5, 2, 0, 2, "1.5 2.0"},
        {-1.5, -2, 0, 2, "-1.5 -2"},
        {3000000000.0, 0.5, 0, 2, "3000000000.0 0.5"},
        {1, 2, 3.25, 3, "1 2 3.25"},
        {1, 2, 3, 3, "1 2 3"},
        {0.1, 0.2, 1e20, 3, "0.1 0.2 1E+20"},
        {-0.0, 0, 0, 2, "0 0"},
        {2147483647.0, -2147483648.0, 0, 2, "2147483647 -2147483648"},
        {2147483648.0, 0, 0, 2, "2147483648.0 0.0"},
    };
    for (const auto &c : asCases)
    {
        EXPECT_EQ(ZEKMakeWktCoordinate(c.x, c.y, c.z, c.nDim, opts),
                  c.pszExpected);
        char szBuf[256];
        ZEKMakeWktCoordinate(szBuf, sizeof(szBuf), c.x, c.y, c.z, c.nDim);
        EXPECT_STREQ(szBuf, c.pszExpected);
    }

    EXPECT_EQ(ZEKMakeWktCoordinateM(1, 2, 3, 4, true, true, opts), "1 2 3 4");
    EXPECT_EQ(ZEKMakeWktCoordinateM(1, 2, 3, 4.5, false, true, opts),
              "1 2 4.5");
    EXPECT_EQ(ZEKMakeWktCoordinateM(1.5, 2, 3, 4, true, false, opts),
              "1.5 2.0 3");
    char szBuf[256];
    ZEKMakeWktCoordinateM(szBuf, sizeof(szBuf), 0.5, 1, 2, 3, true, true);
    EXPECT_STREQ(szBuf, "0.5 1.0 2 3");

    /* The buffer forms never write past the size given. */
    char szSmall[6];
    ZEKMakeWktCoordinateM(szSmall, sizeof(szSmall), 123.5, 456.5, 0, 0, false,
                          false);
    EXPECT_STREQ(szSmall, "123.5");

    ZEKWktOptions optsFixed;
    optsFixed.format = ZEKWktOptions::Fixed;
    optsFixed.precision = 2;
    EXPECT_EQ(ZEKMakeWktCoordinate(1, 2, 3, 3, optsFixed), "1.0 2.0 3");
}

}  // namespace
