// WKT tokens and coordinate-list readers.
#include <gtest/gtest.h>

#include "qox_conv.h"
#include "zek_p.h"

#include <string>

namespace
{

std::vector<std::string> Tokens(const char *pszText)
{
    std::vector<std::string> aosTokens;
    char szToken[ZEK_WKT_TOKEN_MAX];
    const char *psz = pszText;
    while (true)
    {
        psz = ZEKWktReadToken(psz, szToken);
        if (szToken[0] == '\0')
            break;
        aosTokens.push_back(szToken);
    }
    return aosTokens;
}

TEST(ZEKWktReader, Tokens)
{
    EXPECT_EQ(Tokens("POINT Z(1.5 -2e+3,\t.5)"),
              (std::vector<std::string>{"POINT", "Z", "(", "1.5", "-2e+3", ",",
                                        ".5", ")"}));
    EXPECT_EQ(Tokens("  \r\n LINESTRING_EMPTY"),
              (std::vector<std::string>{"LINESTRING"}));

    /* A run longer than 63 characters is cut; the rest is the next token. */
    const std::string osLong(70, '7');
    const auto aosTokens = Tokens(osLong.c_str());
    ASSERT_EQ(aosTokens.size(), 2u);
    EXPECT_EQ(aosTokens[0].size(), 63u);
    EXPECT_EQ(aosTokens[1].size(), 7u);

    char szToken[ZEK_WKT_TOKEN_MAX];
    EXPECT_EQ(ZEKWktReadToken(nullptr, szToken), nullptr);
    const char *pszText = "/x";
    EXPECT_EQ(ZEKWktReadToken(pszText, szToken), pszText);
    EXPECT_STREQ(szToken, "");
}

/* Result of one ZEKWktReadPointsM call. */
struct PointsResult
{
    bool bNull = false;
    int nRead = 0;
    int nFlags = 0;
    int nMax = 0;
    std::vector<double> adfXYZM{};
    bool bHasZArray = false;
    bool bHasMArray = false;
    std::string osRest{};
};

PointsResult ReadM(const char *pszText, int nFlags)
{
    PointsResult r;
    ZEKRawPoint *paoPoints = nullptr;
    double *padfZ = nullptr;
    double *padfM = nullptr;
    r.nFlags = nFlags;
    const char *pszRet = ZEKWktReadPointsM(pszText, &paoPoints, &padfZ, &padfM,
                                           &r.nFlags, &r.nMax, &r.nRead);
    r.bNull = pszRet == nullptr;
    if (pszRet)
        r.osRest = pszRet;
    r.bHasZArray = padfZ != nullptr;
    r.bHasMArray = padfM != nullptr;
    if (!r.bNull)
    {
        for (int i = 0; i < r.nRead; ++i)
        {
            r.adfXYZM.push_back(paoPoints[i].x);
            r.adfXYZM.push_back(paoPoints[i].y);
            r.adfXYZM.push_back(padfZ ? padfZ[i] : -999);
            r.adfXYZM.push_back(padfM ? padfM[i] : -999);
        }
    }
    VUQFree(paoPoints);
    VUQFree(padfZ);
    VUQFree(padfM);
    return r;
}

constexpr int Z = ZEKGeometry::ZEK_G_3D;
constexpr int M = ZEKGeometry::ZEK_G_MEASURED;
constexpr double NA = -999;

TEST(ZEKWktReader, PointsMTable)
{
    const struct
    {
        const char *pszText;
        int nFlagsIn;
        bool bNull;
        int nFlagsOut;
        std::vector<double> adfXYZM;
    } asCases[] = {
        {"(1 2,3 4)", 0, false, 0, {1, 2, NA, NA, 3, 4, NA, NA}},
        {"(1 2 3,4 5)", 0, false, Z, {1, 2, 3, NA, 4, 5, 0, NA}},
        {"(1 2,3 4 5)", 0, false, Z, {1, 2, 0, NA, 3, 4, 5, NA}},
        {"(1 2 3 4)", 0, false, Z | M, {1, 2, 3, 4}},
        {"(1 2 3 4)", Z, false, Z, {1, 2, 3, NA}},
        {"(1 2 3 4)", M, false, Z | M, {1, 2, 3, 4}},
        {"(1 2 3)", M, false, M, {1, 2, NA, 3}},
        {"(1 2)", Z | M, false, Z | M, {1, 2, 0, 0}},
        {"(1 2 3 4 5)", 0, true, 0, {}},
        {"(+1 2)", 0, true, 0, {}},
        {"(.5 -.5)", 0, false, 0, {0.5, -0.5, NA, NA}},
        {"( 1 2 )", 0, false, 0, {1, 2, NA, NA}},
        {"(1\n2,\r\n3 4)", 0, false, 0, {1, 2, NA, NA, 3, 4, NA, NA}},
        {"(1 2;3 4)", 0, true, 0, {}},
        {"(1 nan)", 0, true, 0, {}},
        {"(1 2,)", 0, true, 0, {}},
        {"(1 2", 0, true, 0, {}},
    };
    for (const auto &c : asCases)
    {
        const PointsResult r = ReadM(c.pszText, c.nFlagsIn);
        EXPECT_EQ(r.bNull, c.bNull) << c.pszText;
        if (c.bNull || r.bNull)
            continue;
        EXPECT_EQ(r.nFlags, c.nFlagsOut) << c.pszText;
        EXPECT_EQ(r.adfXYZM, c.adfXYZM) << c.pszText;
    }
}

TEST(ZEKWktReader, PointsMPositionAndGrowth)
{
    /* Without "(" the position comes back unchanged with nothing read; a line
     * break before the list is not skipped. */
    PointsResult r = ReadM("\n(1 2)", 0);
    EXPECT_FALSE(r.bNull);
    EXPECT_EQ(r.nRead, 0);
    EXPECT_EQ(r.osRest, "\n(1 2)");

    r = ReadM("(1 2) , POINT", 0);
    EXPECT_EQ(r.osRest, ", POINT");

    std::string osList = "(";
    for (int i = 0; i < 11; ++i)
        osList += (i ? "," : "") + std::to_string(i) + " " + std::to_string(i);
    osList += ")";
    r = ReadM(osList.c_str(), 0);
    EXPECT_EQ(r.nRead, 11);
    EXPECT_EQ(r.nMax, 30);

    /* The arrays grow in step once Z appears late. */
    osList = "(";
    for (int i = 0; i < 25; ++i)
        osList += (i ? "," : "") + std::to_string(i) + " 0" +
                  (i == 20 ? " 7" : "");
    osList += ")";
    r = ReadM(osList.c_str(), 0);
    ASSERT_EQ(r.nRead, 25);
    EXPECT_EQ(r.adfXYZM[4 * 19 + 2], 0);
    EXPECT_EQ(r.adfXYZM[4 * 20 + 2], 7);
    EXPECT_EQ(r.adfXYZM[4 * 24 + 2], 0);
    EXPECT_EQ(r.adfXYZM[4 * 24 + 0], 24);
}

TEST(ZEKWktReader, PointsWithoutM)
{
    ZEKRawPoint *paoPoints = nullptr;
    double *padfZ = nullptr;
    int nMax = 0;
    int nRead = 0;
    const char *pszRet =
        ZEKWktReadPoints("(1 2,3 4 5 6,7 8)", &paoPoints, &padfZ, &nMax, &nRead);
    ASSERT_NE(pszRet, nullptr);
    EXPECT_STREQ(pszRet, "");
    ASSERT_EQ(nRead, 3);
    ASSERT_NE(padfZ, nullptr);
    EXPECT_EQ(paoPoints[1].x, 3);
    EXPECT_EQ(padfZ[0], 0);
    EXPECT_EQ(padfZ[1], 5);
    EXPECT_EQ(padfZ[2], 0);
    EXPECT_EQ(ZEKWktReadPoints("(1 2 3 4 5)", &paoPoints, &padfZ, &nMax,
                               &nRead),
              nullptr);
    EXPECT_EQ(ZEKWktReadPoints("(a b)", &paoPoints, &padfZ, &nMax, &nRead),
              nullptr);
    VUQFree(paoPoints);
    VUQFree(padfZ);
}

}  // namespace
