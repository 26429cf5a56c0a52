// The MapInfo utility routines: file names, field-name rules, newline
// escapes, arcs and rings, clamped arithmetic and the unit table.
#include "mitab_test_helpers.h"

#include "qox_conv.h"
#include "qox_string.h"

#include <climits>
#include <cmath>

using namespace mitabtest;

TEST(MitabUtils, FileBaseName)
{
    const std::pair<const char *, const char *> asCases[] = {
        {"dir/sub/name.part.mif", "name.part"},
        {"name", "name"},
        {"dir/sub/", ""},
        {"/name.mif", "name"},
        {"c:\\dir\\file.TAB", "file"},
        {"", ""},
    };
    for (const auto &sCase : asCases)
    {
        char *psz = TABFileBaseName(sCase.first);
        EXPECT_STREQ(psz, sCase.second) << sCase.first;
        VUQFree(psz);
    }
}

TEST(MitabUtils, FixExtensionCaseFindsTheExistingFile)
{
    voxatest::ScratchDir oDir("mitab_utils");
    ASSERT_FALSE(oDir.Dir().empty());
    WriteBytes(oDir / "upper.TAB", {'x'});
    WriteBytes(oDir / "lower.tab", {'x'});
    WriteBytes(oDir / "Mixed.Tab", {'x'});

    const std::pair<std::string, std::string> asCases[] = {
        {"upper.tab", "upper.TAB"},
        {"lower.TAB", "lower.tab"},
        {"Mixed.Tab", "Mixed.Tab"},
        {"missing.TaB", "missing.tab"},
    };
    for (const auto &sCase : asCases)
    {
        std::string osPath = oDir / sCase.first;
        EXPECT_TRUE(TABFixExtensionCase(osPath));
        EXPECT_EQ(osPath, oDir / sCase.second);

        char *pszPath = QOXStrdup((oDir / sCase.first).c_str());
        TABFixExtensionCase(pszPath);
        EXPECT_EQ(std::string(pszPath), oDir / sCase.second);
        VUQFree(pszPath);
    }
}

TEST(MitabUtils, ValidFieldNames)
{
    struct Case
    {
        std::string osIn;
        std::string osOut;
        int nWarnings;
    };
    const Case asCases[] = {
        {std::string(40, 'a'), std::string(31, 'a'), 1},
        {std::string(31, 'b'), std::string(31, 'b'), 0},
        {"1abc", "_abc", 1},
        {"a1", "a1", 0},
        {"a#b", "a#b", 0},
        {"#ab", "_ab", 1},
        {"a b-c", "a_b_c", 1},
        {"caf\xc3\xa9", "caf\xc3_", 1},  // 0xa9 is below 192, 0xc3 is not
        {"\xe9t\xe9", "\xe9t\xe9", 0},
        {std::string(35, '-'), std::string(31, '_'), 2},
    };
    for (const auto &sCase : asCases)
    {
        Catcher oCatcher;
        char *psz = TABMakeValidFieldName(sCase.osIn.c_str());
        EXPECT_EQ(std::string(psz), sCase.osOut) << sCase.osIn;
        EXPECT_EQ(static_cast<int>(oCatcher.m_aosMsg.size()), sCase.nWarnings)
            << sCase.osIn;
        for (size_t i = 0; i < oCatcher.m_anNum.size(); i++)
        {
            EXPECT_EQ(oCatcher.m_aeClass[i], QE_Warning);
            EXPECT_EQ(static_cast<int>(oCatcher.m_anNum[i]), 502);
        }
        VUQFree(psz);
    }
    Catcher oCatcher;
    char *psz = TABMakeValidFieldName(std::string(40, 'a').c_str());
    EXPECT_TRUE(oCatcher.Has("Field name '" + std::string(40, 'a') +
                             "' is longer than the max of 31 characters. '" +
                             std::string(31, 'a') + "' will be used instead."));
    VUQFree(psz);
    psz = TABMakeValidFieldName("a b");
    EXPECT_TRUE(oCatcher.Has("Field name 'a b' contains invalid characters. "
                             "'a_b' will be used instead."));
    VUQFree(psz);
}

TEST(MitabUtils, NewlineEscapesRoundTrip)
{
    char szNoNewline[] = "back\\slash";
    EXPECT_EQ(TABEscapeNewlines(szNoNewline), szNoNewline);

    char szText[] = "line1\nline\\2";
    char *pszEscaped = TABEscapeNewlines(szText);
    ASSERT_NE(pszEscaped, szText);
    EXPECT_STREQ(pszEscaped, "line1\\nline\\\\2");

    char *pszBack = TABUnescapeNewlines(pszEscaped, true);
    ASSERT_NE(pszBack, pszEscaped);
    EXPECT_STREQ(pszBack, "line1\nline\\2");
    VUQFree(pszBack);

    // In place, and a lone backslash stays.
    char *pszInPlace = TABUnescapeNewlines(pszEscaped, false);
    EXPECT_EQ(pszInPlace, pszEscaped);
    EXPECT_STREQ(pszInPlace, "line1\nline\\2");
    VUQFree(pszEscaped);

    char szOther[] = "a\\tb\\nc";
    char *pszOther = TABUnescapeNewlines(szOther, false);
    EXPECT_STREQ(pszOther, "a\\tb\nc");
    char szNone[] = "a\\tb";
    EXPECT_EQ(TABUnescapeNewlines(szNone, true), szNone);
    EXPECT_EQ(TABEscapeNewlines(nullptr), nullptr);
}

TEST(MitabUtils, RingsAndArcPoints)
{
    ZEKLineString oRing;
    oRing.addPoint(0, 0);
    oRing.addPoint(1, 0);
    oRing.addPoint(1, 1);
    TABEnsureRingClosed(&oRing);
    ASSERT_EQ(oRing.getNumPoints(), 4);
    EXPECT_EQ(oRing.getX(3), 0.0);
    TABEnsureRingClosed(&oRing);
    EXPECT_EQ(oRing.getNumPoints(), 4);
    ZEKLineString oEmpty;
    TABEnsureRingClosed(&oEmpty);
    EXPECT_EQ(oEmpty.getNumPoints(), 0);

    // From 3pi/2 to pi/2 runs counter-clockwise through 2pi.
    ZEKLineString oArc;
    TABBuildArcPoints(&oArc, 2, 10, 20, 2, 1, 3 * M_PI / 2, M_PI / 2);
    ASSERT_EQ(oArc.getNumPoints(), 3);
    EXPECT_NEAR(oArc.getX(0), 10, 1e-12);
    EXPECT_NEAR(oArc.getY(0), 19, 1e-12);
    EXPECT_NEAR(oArc.getX(1), 10, 1e-12);
    EXPECT_NEAR(oArc.getY(1), 21, 1e-12);
    EXPECT_EQ(oArc.getX(2), oArc.getX(1));
    EXPECT_EQ(oArc.getY(2), oArc.getY(1));

    ZEKLineString oQuarter;
    TABBuildArcPoints(&oQuarter, 3, 0, 0, 1, 1, 0, M_PI);
    ASSERT_EQ(oQuarter.getNumPoints(), 4);
    EXPECT_NEAR(oQuarter.getX(1), 0, 1e-12);
    EXPECT_NEAR(oQuarter.getY(1), 1, 1e-12);
    EXPECT_NEAR(oQuarter.getX(2), -1, 1e-12);

    // One point has no step: the start, repeated.
    ZEKLineString oOne;
    TABBuildArcPoints(&oOne, 1, 0, 0, 1, 1, 0, M_PI);
    ASSERT_EQ(oOne.getNumPoints(), 2);
    EXPECT_EQ(oOne.getX(0), 1.0);
    EXPECT_EQ(oOne.getX(1), 1.0);
}

TEST(MitabUtils, ClampedArithmeticAtTheLimits)
{
    struct DiffCase
    {
        int32_t a, b;
        int16_t nExpected;
    };
    const DiffCase asDiff[] = {
        {100000, 0, 32767},
        {0, 100000, -32768},
        {32767, 0, 32767},
        {-32768, 0, -32768},
        {INT32_MAX, INT32_MIN, 32767},
        {INT32_MIN, INT32_MAX, -32768},
        {1000000000, 999990000, 10000},
        {-1000000000, 1000000000, -32768},
    };
    for (const auto &sCase : asDiff)
        EXPECT_EQ(TABDiffToInt16(sCase.a, sCase.b), sCase.nExpected)
            << sCase.a << " - " << sCase.b;

    struct AddCase
    {
        int32_t nValue, nAdd, nExpected;
    };
    const AddCase asAdd[] = {
        {INT32_MAX - 600, 1000, INT32_MAX},
        {INT32_MIN + 600, -1000, INT32_MIN},
        {1000000000, 1000000000, 2000000000},
        {1000000000, 2000000000, INT32_MAX},
        {-1000000000, -2000000000, INT32_MIN},
        {INT32_MAX, INT32_MIN, -1},
        {5, -7, -2},
    };
    for (const auto &sCase : asAdd)
    {
        int32_t n = sCase.nValue;
        TABAddClamped(n, sCase.nAdd);
        EXPECT_EQ(n, sCase.nExpected) << sCase.nValue << " + " << sCase.nAdd;
    }
}

TEST(MitabUtils, UnitCodes)
{
    const std::pair<const char *, int> asFromName[] = {
        {"mi", 0},    {"KM", 1},          {"m", 7},           {"Survey Foot", 8},
        {"survey ft", 8}, {"nmi", 9},     {"rd", 32},         {"furlong", -1},
    };
    for (const auto &sCase : asFromName)
        EXPECT_EQ(TABUnitCodeFromName(sCase.first), sCase.second)
            << sCase.first;
    EXPECT_EQ(TABUnitCodeFromName(nullptr), 13);

    EXPECT_STREQ(TABUnitCodeToName(8), "survey ft");
    EXPECT_STREQ(TABUnitCodeToName(31), "ch");
    EXPECT_EQ(TABUnitCodeToName(13), nullptr);
    EXPECT_STREQ(TABUnitCodeToName(99), "");
}

TEST(MitabUtils, ReadAllLines)
{
    const std::string osPath = "/vuqmem/mitab_lines.txt";
    const std::string osText = "one\r\ntwo\nthree";
    WriteBytes(osPath, std::vector<unsigned char>(osText.begin(), osText.end()));
    char **papszLines = TABReadAllLines(osPath.c_str());
    ASSERT_EQ(QSLCount(papszLines), 3);
    EXPECT_STREQ(papszLines[0], "one");
    EXPECT_STREQ(papszLines[2], "three");
    QSLDestroy(papszLines);
    VUQUnlink(osPath.c_str());

    WriteBytes(osPath, {});
    EXPECT_EQ(TABReadAllLines(osPath.c_str()), nullptr);
    VUQUnlink(osPath.c_str());
    EXPECT_EQ(TABReadAllLines("/vuqmem/mitab_no_such_file.txt"), nullptr);
}
