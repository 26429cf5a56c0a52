// Extended WKB and its hexadecimal form: layout of the SRID, byte orders,
// the dialect chosen by the Halvex version, round trips, and interchange
// with SpatiaLite's AsEWKB and GeomFromEWKB (run at test time).
#include <gtest/gtest.h>

#include "geom_test_helpers.h"
#include "zek_p.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

std::string HexOf(double dfVal, bool bBigEndian = false)
{
    unsigned char aby[8];
    memcpy(aby, &dfVal, 8);
    if (bBigEndian)
        std::reverse(aby, aby + 8);
    return ToHex(aby, 8);
}

std::string ToHexEWKB(const ZEKGeometry &oGeom, int nSRID, int nMajor = 3,
                      int nMinor = 0)
{
    char *pszHex = ZEKGeometryToHexEWKB(&oGeom, nSRID, nMajor, nMinor);
    std::string osHex = pszHex;
    VUQFree(pszHex);
    return osHex;
}

TEST(ZEKEWKB, PointWithSRIDLayout)
{
    ZEKPoint oPoint(2, 49);
    const std::string osHex = ToHexEWKB(oPoint, 4326);
    EXPECT_EQ(osHex, "0101000020E6100000" + HexOf(2) + HexOf(49));
    /* No SRID, or one of 0 or less, is not written. */
    EXPECT_EQ(ToHexEWKB(oPoint, 0), "0101000000" + HexOf(2) + HexOf(49));
    EXPECT_EQ(ToHexEWKB(oPoint, -5), "0101000000" + HexOf(2) + HexOf(49));

    int nSRID = -1;
    std::unique_ptr<ZEKGeometry> poBack(
        ZEKGeometryFromHexEWKB(osHex.c_str(), &nSRID, FALSE));
    ASSERT_TRUE(poBack);
    EXPECT_EQ(nSRID, 4326);
    EXPECT_TRUE(poBack->Equals(&oPoint));
    EXPECT_EQ(poBack->getSpatialReference(), nullptr);

    /* A big-endian header carries the SRID in big-endian order. */
    const std::string osXDR =
        "0020000001000010E6" + HexOf(2, true) + HexOf(49, true);
    nSRID = -1;
    poBack.reset(ZEKGeometryFromHexEWKB(osXDR.c_str(), &nSRID, FALSE));
    ASSERT_TRUE(poBack);
    EXPECT_EQ(nSRID, 4326);
    EXPECT_TRUE(poBack->Equals(&oPoint));

    /* Without an SRID the output is untouched. */
    nSRID = 77;
    poBack.reset(ZEKGeometryFromHexEWKB(ToHexEWKB(oPoint, 0).c_str(), &nSRID,
                                        FALSE));
    ASSERT_TRUE(poBack);
    EXPECT_EQ(nSRID, 77);
    poBack.reset(ZEKGeometryFromHexEWKB(osHex.c_str(), nullptr, FALSE));
    EXPECT_TRUE(poBack);
    EXPECT_EQ(ZEKGeometryFromHexEWKB(nullptr, &nSRID, FALSE), nullptr);
}

TEST(ZEKEWKB, ShortInputs)
{
    unsigned char aby[9] = {1, 1, 0, 0, 0x20, 0xE6, 0x10, 0, 0};
    {
        ErrorCollector oErrors;
        EXPECT_EQ(ZEKGeometryFromEWKB(aby, 4, nullptr, FALSE), nullptr);
        EXPECT_TRUE(oErrors.has("Invalid EWKB content : 4 bytes"));
    }
    /* Nine bytes are not stripped of the SRID: the factory refuses them. */
    int nSRID = -1;
    ErrorCollector oErrors;
    EXPECT_EQ(ZEKGeometryFromEWKB(aby, 9, &nSRID, FALSE), nullptr);
    EXPECT_EQ(nSRID, -1);
}

TEST(ZEKEWKB, DialectFollowsTheHalvexVersion)
{
    auto poLine = GeomFromWkt("LINESTRING (1 2 3,4 5 6)");
    auto typeWord = [](const std::string &osHex)
    {
        const std::vector<unsigned char> aby = FromHex(osHex);
        uint32_t nType = 0;
        memcpy(&nType, aby.data() + 1, 4);
        return nType;
    };
    EXPECT_EQ(typeWord(ToHexEWKB(*poLine, 0, 1, 5)), 0x80000002U);
    EXPECT_EQ(typeWord(ToHexEWKB(*poLine, 0, 3, 0)), 0x80000002U);
    EXPECT_EQ(typeWord(ToHexEWKB(*poLine, 4326, 3, 0)), 0xA0000002U);

    ZEKPoint oEmpty;
    EXPECT_EQ(ToHexEWKB(oEmpty, 0, 3, 0),
              "0101000000000000000000F87F000000000000F87F");
    EXPECT_EQ(ToHexEWKB(oEmpty, 0, 2, 2),
              "0101000000000000000000F87F000000000000F87F");
    EXPECT_EQ(ToHexEWKB(oEmpty, 0, 2, 1),
              "010100000000000000000000000000000000000000");

    /* The Halvex 1 dialect marks M with bit 30, and is read back by the
     * same dialect. */
    auto poM = GeomFromWkt("POINT M (1 2 3)");
    const std::string osHexM = ToHexEWKB(*poM, 0, 1, 0);
    EXPECT_EQ(typeWord(osHexM), 0x40000001U);
    std::unique_ptr<ZEKGeometry> poBack(
        ZEKGeometryFromHexEWKB(osHexM.c_str(), nullptr, TRUE));
    ASSERT_TRUE(poBack);
    EXPECT_EQ(poBack->getGeometryType(), wkbPointM);

    /* The byte-order switch for DB2 shows in the first digits. */
    ZEKSetGenerate_DB2_V72_BYTE_ORDER(TRUE);
    const std::string osDB2 = ToHexEWKB(*poLine, 4326);
    ZEKSetGenerate_DB2_V72_BYTE_ORDER(FALSE);
    EXPECT_EQ(osDB2.substr(0, 2), "31");
}

TEST(ZEKEWKB, RoundTrips)
{
    const char *const apszWkt[] = {
        "POINT (1 2)",
        "POINT ZM (1 2 3 4)",
        "LINESTRING (0 0,1 1,2 0)",
        "POLYGON ((0 0,10 0,10 10,0 0),(1 1,2 1,2 2,1 1))",
        "MULTIPOLYGON Z (((0 0 1,1 0 1,1 1 1,0 0 1)),((5 5 2,6 5 2,6 6 2,5 5 2)))",
        "GEOMETRYCOLLECTION (POINT (1 2),LINESTRING M (0 0 1,1 1 2))",
        "MULTIPOINT EMPTY",
        "CIRCULARSTRING (0 0,1 1,2 0)",
    };
    for (const char *pszWkt : apszWkt)
    {
        auto poGeom = GeomFromWkt(pszWkt);
        for (int nSRID : {0, 4326, 32631})
        {
            for (int nMajor : {1, 2, 3})
            {
                const std::string osHex = ToHexEWKB(*poGeom, nSRID, nMajor, 1);
                int nReadSRID = -1;
                std::unique_ptr<ZEKGeometry> poBack(ZEKGeometryFromHexEWKB(
                    osHex.c_str(), &nReadSRID, nMajor < 2));
                ASSERT_TRUE(poBack) << pszWkt << " " << osHex;
                EXPECT_TRUE(poBack->Equals(poGeom.get()))
                    << pszWkt << " -> " << ToWkt(*poBack, wkbVariantIso);
                EXPECT_EQ(nReadSRID, nSRID > 0 ? nSRID : -1) << pszWkt;
            }
        }
    }
}

/* ------------------------------------------------------------------------ */
/*      SpatiaLite                                                          */
/* ------------------------------------------------------------------------ */

bool RunPythonWithSpatiaLite(const std::string &osScript, std::string &osOut)
{
    const std::string osFull = R"(
import sqlite3, sys
con = sqlite3.connect(':memory:')
try:
    con.enable_load_extension(True)
    con.load_extension('mod_spatialite')
except Exception as e:
    print('NO_SPATIALITE', e)
    sys.exit(0)
)" + osScript;
    /* RunPythonWithShapely only imports shapely in addition. */
    if (!RunPythonWithShapely(osFull, osOut))
        return false;
    return osOut.find("NO_SPATIALITE") == std::string::npos;
}

TEST(ZEKEWKB, ReadsSpatiaLiteAsEWKB)
{
    const struct
    {
        const char *pszWkt;
        int nSRID;
    } asCases[] = {
        {"POINT (1.5 -2.25)", 4326},
        {"POINT Z (1 2 3)", 4326},
        {"POINT M (1 2 4)", 32631},
        {"POINT ZM (1 2 3 4)", 2154},
        {"LINESTRING (0 0,1 1,2 0)", 3857},
        {"LINESTRING Z (0 0 1,1 1 2)", 4326},
        {"POLYGON ((0 0,10 0,10 10,0 0),(1 1,2 1,2 2,1 1))", 4326},
        {"MULTIPOINT ((1 2),(3 4))", 4326},
        {"MULTILINESTRING ((0 0,1 1),(2 2,3 3))", 0},
        {"MULTIPOLYGON Z (((0 0 1,1 0 1,1 1 1,0 0 1)),((5 5 2,6 5 2,6 6 2,5 5 2)))",
         27700},
        {"GEOMETRYCOLLECTION (POINT (1 2),LINESTRING (0 0,1 1))", 4326},
    };
    std::string osScript = "cases = [\n";
    for (const auto &sCase : asCases)
        osScript += "  ('" + std::string(sCase.pszWkt) + "', " +
                    std::to_string(sCase.nSRID) + "),\n";
    osScript += "]\nours = [\n";
    /* SpatiaLite marks M by the bit of the Halvex 1 dialect only. */
    for (const auto &sCase : asCases)
    {
        auto poGeom = GeomFromWkt(sCase.pszWkt);
        osScript += "  '" +
                    ToHexEWKB(*poGeom, sCase.nSRID, poGeom->IsMeasured() ? 1 : 3) +
                    "',\n";
    }
    osScript += R"(]
for (wkt, srid), hexewkb in zip(cases, ours):
    r = con.execute('SELECT AsEWKB(GeomFromText(?, ?))', (wkt, srid)).fetchone()
    print('E:' + str(r[0]))
    r = con.execute('SELECT AsText(GeomFromEWKB(?)), Srid(GeomFromEWKB(?))',
                    (hexewkb, hexewkb)).fetchone()
    print('T:' + str(r[0]) + '|' + str(r[1]))
)";
    std::string osOut;
    if (!RunPythonWithSpatiaLite(osScript, osOut))
        GTEST_SKIP() << "python3 with the SpatiaLite extension is not available: "
                     << osOut;

    std::vector<std::string> aosEWKB;
    std::vector<std::string> aosText;
    for (const std::string &osLine : SplitLines(osOut))
    {
        if (osLine.compare(0, 2, "E:") == 0)
            aosEWKB.push_back(osLine.substr(2));
        else if (osLine.compare(0, 2, "T:") == 0)
            aosText.push_back(osLine.substr(2));
    }
    ASSERT_EQ(aosEWKB.size(), std::size(asCases)) << osOut;
    ASSERT_EQ(aosText.size(), std::size(asCases)) << osOut;

    for (size_t i = 0; i < std::size(asCases); ++i)
    {
        auto poExpected = GeomFromWkt(asCases[i].pszWkt);
        int nSRID = -1;
        std::unique_ptr<ZEKGeometry> poGeom(
            ZEKGeometryFromHexEWKB(aosEWKB[i].c_str(), &nSRID, FALSE));
        ASSERT_TRUE(poGeom) << asCases[i].pszWkt << " " << aosEWKB[i];
        EXPECT_TRUE(poGeom->Equals(poExpected.get()))
            << asCases[i].pszWkt << " read as " << ToWkt(*poGeom, wkbVariantIso);
        EXPECT_EQ(nSRID, asCases[i].nSRID) << asCases[i].pszWkt;

        /* SpatiaLite reads ours back: same SRID, and the text reads as our
         * geometry. Its reader wants an SRID, which we do not write for 0. */
        if (asCases[i].nSRID == 0)
            continue;
        const std::string &osText = aosText[i];
        const size_t nBar = osText.rfind('|');
        ASSERT_NE(nBar, std::string::npos);
        EXPECT_EQ(osText.substr(nBar + 1), std::to_string(asCases[i].nSRID))
            << asCases[i].pszWkt;
        auto poTheirs = GeomFromWkt(osText.substr(0, nBar).c_str());
        ASSERT_TRUE(poTheirs) << osText;
        EXPECT_TRUE(poTheirs->Equals(poExpected.get()))
            << asCases[i].pszWkt << " came back as " << osText;
    }
}

}  // namespace
