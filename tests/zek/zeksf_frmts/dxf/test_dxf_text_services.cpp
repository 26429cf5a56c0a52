// AutoCAD text services: escape and control codes of TEXT and MTEXT strings
// (against ezdxf's plain_text and plain_mtext), label styles of inserted
// blocks, dimension-style variables and the colour index palette (against
// ezdxf's colour table).
#include "dxf_test_helpers.h"

#include <cstring>
#include <iterator>
#include <map>

using namespace dxftest;

namespace
{

std::string ToHex(const std::string &os)
{
    static const char achHex[] = "0123456789abcdef";
    std::string osHex;
    for (unsigned char ch : os)
    {
        osHex += achHex[ch >> 4];
        osHex += achHex[ch & 15];
    }
    return osHex;
}

std::string FromHex(const std::string &osHex)
{
    std::string os;
    for (size_t i = 0; i + 1 < osHex.size(); i += 2)
        os += static_cast<char>(std::stoi(osHex.substr(i, 2), nullptr, 16));
    return os;
}

struct UnescapeCase
{
    const char *pszInput;
    bool bMText;
    const char *pszExpected;
    // What ezdxf gives where this driver decodes differently (null: the
    // same as pszExpected).
    const char *pszEzdxfDiffers;
};

// The differences from ezdxf: a caret code always gives its control
// character (ezdxf drops "^J" and "^ "), "%%c" is U+2300 DIAMETER SIGN
// (ezdxf: U+00D8), a stacked fraction loses its separator (ezdxf keeps
// "/" and "#"), and "\U+XXXX" is decoded here (ezdxf's plain_mtext leaves
// it for the loader).
const UnescapeCase asUnescapeCases[] = {
    {"45%%d", false, "45\xc2\xb0", nullptr},
    {"%%UTitle%%U", false, "Title", nullptr},
    {"a%%ob%%kc", false, "abc", nullptr},
    {"%%D%%P", false, "\xc2\xb0\xc2\xb1", nullptr},
    {"%%%d", false, "%\xc2\xb0", nullptr},
    {"100%", false, "100%", nullptr},
    {"x^Iy", false, "x\ty", nullptr},
    {"\\P stays", false, "\\P stays", nullptr},
    {"^J", false, "\n", ""},
    {"^ ", false, "^", ""},
    {"%%c30", false, "\xe2\x8c\x80" "30", "\xc3\x98" "30"},
    {"{\\fArial|b1;Bold} text\\Pline 2", true, "Bold text\nline 2", nullptr},
    {"\\S1\\/2;", true, "1/2", nullptr},
    {"\\U+00", true, "\\U+00", nullptr},
    {"%%u", true, "%%u", nullptr},
    {"45%%d", true, "45\xc2\xb0", nullptr},
    {"50\\%", true, "50\\%", nullptr},
    {"a\\\\b", true, "a\\b", nullptr},
    {"a\\{b\\}", true, "a{b}", nullptr},
    {"\\~x", true, " x", nullptr},
    {"\\LUnder\\l \\Ooo\\o \\Kk\\k", true, "Under oo k", nullptr},
    {"\\H2.5x;\\C1;\\W0.8;\\Q15;\\pxi-3;\\A1;\\T2;\\Fromans|c0;mixed", true,
     "mixed", nullptr},
    {"\\S1/2;inch", true, "12inch", "1/2inch"},
    {"\\S1#2;", true, "12", "1#2"},
    {"\\U+00E9t\\U+00E9", true, "\xc3\xa9t\xc3\xa9",
     "\\U+00E9t\\U+00E9"},
};

}  // namespace

TEST(DXFText, UnescapeAgreesWithEzdxfPlainText)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("ezdxf");
    std::string osScript = "from ezdxf.tools.text import plain_text, "
                           "plain_mtext\n"
                           "cases = [\n";
    for (const auto &sCase : asUnescapeCases)
    {
        osScript += "  ('" + ToHex(sCase.pszInput) + "', " +
                    (sCase.bMText ? "True" : "False") + "),\n";
    }
    osScript += "]\n"
                "for h, m in cases:\n"
                "    s = bytes.fromhex(h).decode('utf-8')\n"
                "    r = plain_mtext(s) if m else plain_text(s)\n"
                "    print(r.encode('utf-8').hex())\n";
    std::string osOut;
    ASSERT_TRUE(RunOracle(osScript, osOut));
    std::istringstream oLines(osOut);
    std::vector<std::string> aosEzdxf;
    std::string osLine;
    while (std::getline(oLines, osLine))
        aosEzdxf.push_back(FromHex(osLine));
    ASSERT_EQ(aosEzdxf.size(), std::size(asUnescapeCases));

    for (size_t i = 0; i < std::size(asUnescapeCases); i++)
    {
        const auto &sCase = asUnescapeCases[i];
        SCOPED_TRACE(sCase.pszInput);
        EXPECT_EQ(DXFUnescapeText(sCase.pszInput, "UTF-8", sCase.bMText),
                  sCase.pszExpected);
        EXPECT_EQ(aosEzdxf[i], sCase.pszEzdxfDiffers ? sCase.pszEzdxfDiffers
                                                     : sCase.pszExpected);
    }
}

TEST(DXFText, UnescapeRecodesFromTheDrawingEncoding)
{
    const struct
    {
        const char *pszInput;
        const char *pszEncoding;
        bool bMText;
        const char *pszExpected;
    } asCases[] = {
        {"caf\xe9 %%d", "ISO-8859-1", false, "caf\xc3\xa9 \xc2\xb0"},
        {"\xc0\xe1\\P\xe2", "CP1251", true, "\xd0\x90\xd0\xb1\n\xd0\xb2"},
        // A code that runs to the end without its semicolon removes the
        // rest; a backslash at the very end goes.
        {"keep\\Cunterminated", "UTF-8", true, "keep"},
        {"trailing\\", "UTF-8", true, "trailing"},
        {"end^", "UTF-8", false, "end^"},
        {"\\S1\\#2;", "UTF-8", true, "1#2"},
        // Caret codes go first: "^;" is already "{" when the fraction is
        // read.
        {"\\S\\^;", "UTF-8", true, "\\{"},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszInput);
        EXPECT_EQ(DXFUnescapeText(sCase.pszInput, sCase.pszEncoding,
                                  sCase.bMText),
                  sCase.pszExpected);
    }
}

TEST(DXFText, AdjustLabelStyle)
{
    const struct
    {
        double dfAngle, dfXScale, dfYScale;
        const char *pszStyle;
        const char *pszExpected;
    } asCases[] = {
        {90, 2, 2, "LABEL(f:Arial,s:2.5g,dx:1,dy:0)",
         "LABEL(f:Arial,s:5g,dx:1.22465e-16g,dy:2g,a:90)"},
        {0, 1, 1, "LABEL(f:\"A, b\",t:\"x\",,s:1g)",
         "LABEL(f:\"A, b\",t:\"x\",s:1g)"},
        {30, 1, 1, "LABEL(a:15,t:\"hi\")", "LABEL(a:45,t:\"hi\")"},
        {0, 3, 1.5, "LABEL(s:2g)", "LABEL(s:3g,w:200)"},
        {0, 2, 1, "LABEL(w:50,dy:1)", "LABEL(w:100,dy:1g,dx:0g)"},
        {45, 1, 1, "PEN(c:#ff0000)", "PEN(c:#ff0000)"},
        {45, 1, 1, "label(s:1g)", "label(s:1g)"},
    };
    ZEKFeatureDefn *poDefn = new ZEKFeatureDefn("t");
    poDefn->Reference();
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszStyle);
        ZEKFeature oFeature(poDefn);
        oFeature.SetStyleString(sCase.pszStyle);
        DXFAdjustLabelStyle(sCase.dfAngle, sCase.dfXScale, sCase.dfYScale,
                            &oFeature);
        EXPECT_STREQ(oFeature.GetStyleString(), sCase.pszExpected);
    }
    // No style string at all: nothing to do.
    ZEKFeature oBare(poDefn);
    DXFAdjustLabelStyle(90, 2, 2, &oBare);
    EXPECT_EQ(oBare.GetStyleString(), nullptr);
    poDefn->Release();
}

TEST(DXFText, DimStyleVariables)
{
    const struct
    {
        int nCode;
        const char *pszName;
        const char *pszDefault;
    } asExpected[] = {
        {40, "DIMSCALE", "1.0"}, {41, "DIMASZ", "0.18"},
        {42, "DIMEXO", "0.0625"}, {44, "DIMEXE", "0.18"},
        {75, "DIMSE1", "0"},     {76, "DIMSE2", "0"},
        {77, "DIMTAD", "0"},     {140, "DIMTXT", "0.18"},
        {147, "DIMGAP", "0.09"}, {176, "DIMCLRD", "0"},
        {178, "DIMCLRT", "0"},   {271, "DIMDEC", "4"},
        {341, "DIMLDRBLK", ""}};
    const int *panCodes = DXFKnownDimStyleCodes();
    size_t i = 0;
    for (; panCodes[i] != 0; i++)
    {
        ASSERT_LT(i, std::size(asExpected));
        EXPECT_EQ(panCodes[i], asExpected[i].nCode);
        EXPECT_STREQ(DXFDimStylePropertyName(panCodes[i]),
                     asExpected[i].pszName);
        EXPECT_STREQ(DXFDimStylePropertyDefault(panCodes[i]),
                     asExpected[i].pszDefault);
    }
    EXPECT_EQ(i, std::size(asExpected));
    EXPECT_EQ(DXFDimStylePropertyName(43), nullptr);
    EXPECT_STREQ(DXFDimStylePropertyDefault(43), "0");
}

TEST(DXFText, ACIPaletteMatchesEzdxf)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("ezdxf");
    // ezdxf's paper-space table has index 7 black, as here; it differs in
    // the greys 8, 9 and 250 to 255, which are AutoCAD's here.
    std::string osOut;
    ASSERT_TRUE(RunOracle("from ezdxf.colors import "
                          "DXF_DEFAULT_PAPERSPACE_COLORS as T\n"
                          "print(' '.join('%06x' % c for c in T))\n",
                          osOut));
    std::istringstream oIn(osOut);
    std::vector<std::string> aosEzdxf;
    std::string osWord;
    while (oIn >> osWord)
        aosEzdxf.push_back(osWord);
    ASSERT_EQ(aosEzdxf.size(), 256U);

    const std::map<int, const char *> oGreys = {
        {8, "7f7f7f"},   {9, "bfbfbf"},   {250, "545454"}, {251, "767676"},
        {252, "989898"}, {253, "bababa"}, {254, "dcdcdc"}, {255, "ffffff"}};
    const unsigned char *pabyTable = DXFGetACIColorTable();
    for (int i = 0; i < 256; i++)
    {
        const std::string osOurs = QOXSPrintf(
            "%02x%02x%02x", pabyTable[i * 3], pabyTable[i * 3 + 1],
            pabyTable[i * 3 + 2]);
        auto oGrey = oGreys.find(i);
        EXPECT_EQ(osOurs, oGrey != oGreys.end() ? std::string(oGrey->second)
                                                : aosEzdxf[i])
            << "index " << i;
    }
    EXPECT_EQ(memcmp(pabyTable + 7 * 3, "\0\0\0", 3), 0);
}
