// Pixel data types: sizes, properties, unions, lossy conversions, fitting
// values, and the names of types, interpretations, states and resampling.
#include "voxa_test_support.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace
{

using voxatest::ErrorCollector;

struct TypeRow
{
    VOXADataType eType;
    const char *pszName;
    int nBytes;
    int bInteger;
    int bFloating;
    int bComplex;
    int bSigned;
};

const TypeRow asTypeRows[] = {
    {VDT_Unknown, "Unknown", 0, 0, 0, 0, 1},
    {VDT_Byte, "Byte", 1, 1, 0, 0, 0},
    {VDT_UInt16, "UInt16", 2, 1, 0, 0, 0},
    {VDT_Int16, "Int16", 2, 1, 0, 0, 1},
    {VDT_UInt32, "UInt32", 4, 1, 0, 0, 0},
    {VDT_Int32, "Int32", 4, 1, 0, 0, 1},
    {VDT_Float32, "Float32", 4, 0, 1, 0, 1},
    {VDT_Float64, "Float64", 8, 0, 1, 0, 1},
    {VDT_CInt16, "CInt16", 4, 1, 0, 1, 1},
    {VDT_CInt32, "CInt32", 8, 1, 0, 1, 1},
    {VDT_CFloat32, "CFloat32", 8, 0, 1, 1, 1},
    {VDT_CFloat64, "CFloat64", 16, 0, 1, 1, 1},
    {VDT_UInt64, "UInt64", 8, 1, 0, 0, 0},
    {VDT_Int64, "Int64", 8, 1, 0, 0, 1},
};

TEST(VOXADataTypes, SizesPropertiesAndNamesOfEveryType)
{
    for (const TypeRow &r : asTypeRows)
    {
        SCOPED_TRACE(r.pszName);
        EXPECT_EQ(VOXAGetDataTypeSizeBytes(r.eType), r.nBytes);
        EXPECT_EQ(VOXAGetDataTypeSizeBits(r.eType), 8 * r.nBytes);
        EXPECT_EQ(VOXAGetDataTypeSize(r.eType), 8 * r.nBytes);
        EXPECT_EQ(VOXADataTypeIsInteger(r.eType), r.bInteger);
        EXPECT_EQ(VOXADataTypeIsFloating(r.eType), r.bFloating);
        EXPECT_EQ(VOXADataTypeIsComplex(r.eType), r.bComplex);
        EXPECT_EQ(VOXADataTypeIsSigned(r.eType), r.bSigned);
        EXPECT_STREQ(VOXAGetDataTypeName(r.eType), r.pszName);
        // "Unknown" is never matched by name, and gives 0 anyway.
        EXPECT_EQ(VOXAGetDataTypeByName(r.pszName), r.eType);
    }
}

TEST(VOXADataTypes, CodesOutsideTheEnumeration)
{
    for (int n : {14, 99, -1})
    {
        const auto eType = static_cast<VOXADataType>(n);
        EXPECT_EQ(VOXAGetDataTypeSizeBytes(eType), 0);
        EXPECT_EQ(VOXAGetDataTypeSizeBits(eType), 0);
        EXPECT_EQ(VOXAGetDataTypeName(eType), nullptr);
        EXPECT_TRUE(VOXADataTypeIsSigned(eType));
        EXPECT_FALSE(VOXADataTypeIsInteger(eType));
        EXPECT_EQ(VOXADataTypeUnion(eType, VDT_Byte), VDT_Unknown);
    }
}

TEST(VOXADataTypes, ByNameIgnoresCaseAndReportsNull)
{
    EXPECT_EQ(VOXAGetDataTypeByName("cfloat32"), VDT_CFloat32);
    EXPECT_EQ(VOXAGetDataTypeByName("INT64"), VDT_Int64);
    EXPECT_EQ(VOXAGetDataTypeByName("Int128"), VDT_Unknown);

    ErrorCollector oErrors;
    EXPECT_EQ(VOXAGetDataTypeByName(nullptr), VDT_Unknown);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_NullObject,
                            "Pointer 'pszName' is NULL in "
                            "'VOXAGetDataTypeByName'.\n"));
}

TEST(VOXADataTypes, NonComplexCounterparts)
{
    const std::pair<VOXADataType, VOXADataType> aCases[] = {
        {VDT_CInt16, VDT_Int16},     {VDT_CInt32, VDT_Int32},
        {VDT_CFloat32, VDT_Float32}, {VDT_CFloat64, VDT_Float64},
        {VDT_UInt64, VDT_UInt64},    {VDT_Byte, VDT_Byte}};
    for (const auto &c : aCases)
        EXPECT_EQ(VOXAGetNonComplexDataType(c.first), c.second);
}

TEST(VOXADataTypes, FindDataType)
{
    struct Row
    {
        int nBits, bSigned, bFloating, bComplex;
        VOXADataType eExpected;
    };
    const Row aRows[] = {
        {1, 0, 0, 0, VDT_Byte},       {8, 1, 0, 0, VDT_Int16},
        {9, 0, 0, 0, VDT_UInt16},     {16, 1, 0, 0, VDT_Int16},
        {17, 0, 0, 0, VDT_UInt32},    {32, 1, 0, 0, VDT_Int32},
        {8, 0, 1, 0, VDT_Float32},    {33, 0, 1, 0, VDT_Float64},
        {64, 0, 0, 0, VDT_UInt64},    {64, 1, 0, 0, VDT_Int64},
        {40, 0, 0, 0, VDT_Float64},   {128, 1, 0, 0, VDT_Float64},
        // There is no unsigned complex type: promoted to CInt32.
        {8, 0, 0, 1, VDT_CInt32},     {16, 1, 0, 1, VDT_CInt16},
        {32, 1, 0, 1, VDT_CInt32},    {16, 1, 1, 1, VDT_CFloat32},
        {64, 1, 0, 1, VDT_CFloat64},  {64, 1, 1, 1, VDT_CFloat64},
    };
    for (const Row &r : aRows)
    {
        SCOPED_TRACE(::testing::Message() << r.nBits << " bits, signed "
                                          << r.bSigned << ", floating "
                                          << r.bFloating << ", complex "
                                          << r.bComplex);
        EXPECT_EQ(VOXAFindDataType(r.nBits, r.bSigned, r.bFloating, r.bComplex),
                  r.eExpected);
    }
}

TEST(VOXADataTypes, FindDataTypeForValue)
{
    const std::pair<double, VOXADataType> aCases[] = {
        {0, VDT_Byte},
        {255, VDT_Byte},
        {-1, VDT_Int16},
        {256, VDT_UInt16},
        {-32768, VDT_Int16},
        {65535, VDT_UInt16},
        {-32769, VDT_Int32},
        {65536, VDT_UInt32},
        {4294967295.0, VDT_UInt32},
        {-2147483648.0, VDT_Int32},
        {4294967296.0, VDT_UInt64},
        {1e20, VDT_UInt64},
        {-1e20, VDT_Int64},
        {0.5, VDT_Float32},
        {0.1, VDT_Float64},
        {std::numeric_limits<double>::quiet_NaN(), VDT_Float64},
    };
    for (const auto &c : aCases)
    {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(VOXAFindDataTypeForValue(c.first, FALSE), c.second);
    }
    EXPECT_EQ(VOXAFindDataTypeForValue(-1, TRUE), VDT_CInt16);
    EXPECT_EQ(VOXAFindDataTypeForValue(0.5, TRUE), VDT_CFloat32);
}

TEST(VOXADataTypes, UnionOfTwoTypes)
{
    struct Row
    {
        VOXADataType a, b, eExpected;
    };
    const Row aRows[] = {
        {VDT_Byte, VDT_Byte, VDT_Byte},
        {VDT_Byte, VDT_Int16, VDT_Int16},
        {VDT_UInt16, VDT_Int16, VDT_Int32},
        {VDT_Int32, VDT_Float32, VDT_Float64},
        {VDT_Byte, VDT_Float32, VDT_Float32},
        {VDT_UInt64, VDT_Int64, VDT_Float64},
        {VDT_UInt64, VDT_Byte, VDT_UInt64},
        {VDT_Int64, VDT_Int16, VDT_Int64},
        {VDT_UInt32, VDT_Int32, VDT_Int64},
        {VDT_Byte, VDT_CInt16, VDT_CInt16},
        {VDT_UInt16, VDT_CFloat32, VDT_CFloat32},
        {VDT_CInt32, VDT_Float32, VDT_CFloat64},
        {VDT_Float64, VDT_CFloat32, VDT_CFloat64},
        {VDT_Unknown, VDT_Byte, VDT_Unknown},
    };
    for (const Row &r : aRows)
    {
        SCOPED_TRACE(::testing::Message() << VOXAGetDataTypeName(r.a) << " + "
                                          << VOXAGetDataTypeName(r.b));
        EXPECT_EQ(VOXADataTypeUnion(r.a, r.b), r.eExpected);
        EXPECT_EQ(VOXADataTypeUnion(r.b, r.a), r.eExpected);
    }
}

TEST(VOXADataTypes, UnionWithValue)
{
    EXPECT_EQ(VOXADataTypeUnionWithValue(VDT_Float32, 0.5, FALSE), VDT_Float32);
    // A whole value a float holds exactly keeps Float32 too.
    EXPECT_EQ(VOXADataTypeUnionWithValue(VDT_Float32, 1e10, FALSE), VDT_Float32);
    EXPECT_EQ(VOXADataTypeUnionWithValue(VDT_Float32, 0.1, FALSE), VDT_Float64);
    EXPECT_EQ(VOXADataTypeUnionWithValue(VDT_Byte, -1, FALSE), VDT_Int16);
    EXPECT_EQ(VOXADataTypeUnionWithValue(VDT_Byte, 255, FALSE), VDT_Byte);
    EXPECT_EQ(VOXADataTypeUnionWithValue(VDT_UInt16, 70000, FALSE), VDT_UInt32);
    EXPECT_EQ(VOXADataTypeUnionWithValue(VDT_Byte, 1, TRUE), VDT_CInt32);
}

TEST(VOXADataTypes, LossyConversions)
{
    struct Row
    {
        VOXADataType eFrom, eTo;
        int bLossy;
    };
    const Row aRows[] = {
        {VDT_Int16, VDT_UInt16, TRUE},     {VDT_UInt16, VDT_Int16, TRUE},
        {VDT_Int32, VDT_Float32, TRUE},    {VDT_CFloat32, VDT_Float32, TRUE},
        {VDT_Float32, VDT_Byte, TRUE},     {VDT_Int32, VDT_Int16, TRUE},
        {VDT_Float64, VDT_Float32, TRUE},  {VDT_UInt64, VDT_Float64, TRUE},
        {VDT_Int64, VDT_Float64, TRUE},    {VDT_UInt32, VDT_Float32, TRUE},
        {VDT_UInt16, VDT_Int32, FALSE},    {VDT_Float32, VDT_Float64, FALSE},
        {VDT_Int32, VDT_Float64, FALSE},   {VDT_Byte, VDT_UInt16, FALSE},
        {VDT_Int16, VDT_Float32, FALSE},   {VDT_CInt16, VDT_CInt32, FALSE},
        {VDT_Int16, VDT_CFloat32, FALSE},  {VDT_CInt32, VDT_CFloat32, TRUE},
        {VDT_UInt32, VDT_Int64, FALSE},    {VDT_UInt64, VDT_Int64, TRUE},
    };
    for (const Row &r : aRows)
    {
        SCOPED_TRACE(::testing::Message() << VOXAGetDataTypeName(r.eFrom)
                                          << " -> "
                                          << VOXAGetDataTypeName(r.eTo));
        EXPECT_EQ(VOXADataTypeIsConversionLossy(r.eFrom, r.eTo), r.bLossy);
    }
}

TEST(VOXADataTypes, AdjustValueToDataType)
{
    const double dfNaN = std::numeric_limits<double>::quiet_NaN();
    const double dfFltMax = static_cast<double>(FLT_MAX);
    struct Row
    {
        VOXADataType eType;
        double dfIn;
        double dfOut;
        int bClamped;
        int bRounded;
    };
    const Row aRows[] = {
        {VDT_Byte, 300, 255, 1, 0},
        {VDT_Byte, 12.5, 13, 0, 1},
        {VDT_Byte, -0.2, 0, 1, 0},
        {VDT_Byte, 255, 255, 0, 0},
        {VDT_UInt16, 65536, 65535, 1, 0},
        {VDT_Int16, -2.5, -2, 0, 1},
        {VDT_Int16, 2.5, 3, 0, 1},
        {VDT_Int16, -40000, -32768, 1, 0},
        {VDT_UInt32, -1, 0, 1, 0},
        {VDT_UInt32, 4294967295.0, 4294967295.0, 0, 0},
        {VDT_Int32, 3e9, 2147483647.0, 1, 0},
        {VDT_UInt64, 1e30, 18446744073709551616.0, 1, 0},
        {VDT_UInt64, 18446744073709551616.0, 18446744073709551616.0, 0, 0},
        {VDT_Int64, 9223372036854775808.0, 9223372036854775808.0, 0, 0},
        {VDT_Int64, -1e19, -9223372036854775808.0, 1, 0},
        {VDT_Int64, 1.25, 1, 0, 1},
        {VDT_Float32, 1e39, dfFltMax, 1, 0},
        {VDT_Float32, -1e39, -dfFltMax, 1, 0},
        {VDT_Float32, 0.1, static_cast<double>(0.1f), 0, 0},
        {VDT_Float64, 0.1, 0.1, 0, 0},
        {VDT_CInt16, 1e10, 1e10, 0, 0},
    };
    for (const Row &r : aRows)
    {
        SCOPED_TRACE(::testing::Message() << VOXAGetDataTypeName(r.eType) << " "
                                          << r.dfIn);
        int bClamped = -1;
        int bRounded = -1;
        EXPECT_EQ(VOXAAdjustValueToDataType(r.eType, r.dfIn, &bClamped,
                                            &bRounded),
                  r.dfOut);
        EXPECT_EQ(bClamped, r.bClamped);
        EXPECT_EQ(bRounded, r.bRounded);
    }

    int bClamped = -1;
    int bRounded = -1;
    EXPECT_TRUE(std::isnan(
        VOXAAdjustValueToDataType(VDT_Float32, dfNaN, &bClamped, &bRounded)));
    EXPECT_EQ(bClamped, 0);
    EXPECT_EQ(bRounded, 0);
    EXPECT_TRUE(std::isinf(VOXAAdjustValueToDataType(
        VDT_Float32, std::numeric_limits<double>::infinity(), nullptr, nullptr)));
    // A NaN for an integer type is rounded to something, without undefined
    // behaviour.
    VOXAAdjustValueToDataType(VDT_Byte, dfNaN, nullptr, &bRounded);
    EXPECT_EQ(bRounded, 1);
}

TEST(VOXADataTypes, InterpretationNames)
{
    const char *const apszColor[] = {
        "Undefined", "Gray",       "Palette",   "Red",     "Green",  "Blue",
        "Alpha",     "Hue",        "Saturation", "Lightness", "Cyan", "Magenta",
        "Yellow",    "Black",      "YCbCr_Y",   "YCbCr_Cb", "YCbCr_Cr"};
    for (int i = 0; i <= 16; ++i)
    {
        EXPECT_STREQ(VOXAGetColorInterpretationName(static_cast<VOXAColorInterp>(i)),
                     apszColor[i]);
        EXPECT_EQ(VOXAGetColorInterpretationByName(apszColor[i]), i);
    }
    EXPECT_STREQ(VOXAGetColorInterpretationName(static_cast<VOXAColorInterp>(17)),
                 "Unknown");
    EXPECT_EQ(VOXAGetColorInterpretationByName("alpha"), VCI_AlphaBand);
    EXPECT_EQ(VOXAGetColorInterpretationByName("Infrared"), VCI_Undefined);

    const char *const apszPalette[] = {"Gray", "RGB", "CMYK", "HLS", "Unknown"};
    for (int i = 0; i <= 4; ++i)
        EXPECT_STREQ(
            VOXAGetPaletteInterpretationName(static_cast<VOXAPaletteInterp>(i)),
            apszPalette[i]);

    const char *const apszAsync[] = {"PENDING", "UPDATE", "ERROR", "COMPLETE"};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_STREQ(VOXAGetAsyncStatusTypeName(static_cast<VOXAAsyncStatusType>(i)),
                     apszAsync[i]);
        EXPECT_EQ(VOXAGetAsyncStatusTypeByName(apszAsync[i]), i);
    }
    EXPECT_EQ(VOXAGetAsyncStatusTypeName(static_cast<VOXAAsyncStatusType>(4)),
              nullptr);
    EXPECT_EQ(VOXAGetAsyncStatusTypeByName("complete"), VARIO_COMPLETE);
    EXPECT_EQ(VOXAGetAsyncStatusTypeByName("DONE"), VARIO_ERROR);

    ErrorCollector oErrors;
    EXPECT_EQ(VOXAGetColorInterpretationByName(nullptr), VCI_Undefined);
    EXPECT_EQ(VOXAGetAsyncStatusTypeByName(nullptr), VARIO_ERROR);
    EXPECT_EQ(oErrors.Count(QE_Failure), 2U);
}

TEST(VOXADataTypes, ResamplingNames)
{
    const std::pair<const char *, VOXARIOResampleAlg> aCases[] = {
        {"nearest", VRIO_NearestNeighbour}, {"NEAR", VRIO_NearestNeighbour},
        {"bilinear", VRIO_Bilinear},        {"CUBIC", VRIO_Cubic},
        {"CubicSpline", VRIO_CubicSpline},  {"lanczos", VRIO_Lanczos},
        {"average", VRIO_Average},          {"rms", VRIO_RMS},
        {"mode", VRIO_Mode},                {"GAUSS", VRIO_Gauss},
    };
    for (const auto &c : aCases)
        EXPECT_EQ(VOXAParseIOResampling(c.first), c.second) << c.first;

    ErrorCollector oErrors;
    EXPECT_EQ(VOXAParseIOResampling("bicubic"), VRIO_NearestNeighbour);
    EXPECT_TRUE(oErrors.Has(QE_Warning, QOXE_Unsupported,
                            "VOXA_RASTERIO_RESAMPLING = bicubic not supported"));

    EXPECT_STREQ(VOXAIOResamplingName(VRIO_NearestNeighbour), "NearestNeighbour");
    EXPECT_STREQ(VOXAIOResamplingName(VRIO_RMS), "RMS");
    EXPECT_STREQ(VOXAIOResamplingName(static_cast<VOXARIOResampleAlg>(9)),
                 "Unknown");
}

TEST(VOXADataTypes, DefaultIOResamplingAppliesToResizedNearestReadsOnly)
{
    QOXConfigOptionSetter oSetter("VOXA_RASTERIO_RESAMPLING", "AVERAGE", false);

    VOXARasterIOExtraArg sArg;
    INIT_RASTERIO_EXTRA_ARG(sArg);
    VOXAApplyDefaultIOResampling(&sArg, 100, 100, 50, 50);
    EXPECT_EQ(sArg.eResampling, VRIO_Average);

    INIT_RASTERIO_EXTRA_ARG(sArg);
    VOXAApplyDefaultIOResampling(&sArg, 100, 100, 100, 100);
    EXPECT_EQ(sArg.eResampling, VRIO_NearestNeighbour);

    INIT_RASTERIO_EXTRA_ARG(sArg);
    sArg.eResampling = VRIO_Cubic;
    VOXAApplyDefaultIOResampling(&sArg, 100, 100, 50, 50);
    EXPECT_EQ(sArg.eResampling, VRIO_Cubic);
}

}  // namespace
