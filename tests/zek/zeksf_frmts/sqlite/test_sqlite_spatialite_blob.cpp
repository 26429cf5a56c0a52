// The SpatiaLite geometry blob: blobs made here decode in SpatiaLite to the
// same geometry, blobs made by SpatiaLite decode here, and malformed blobs
// give the documented errors.
#include "sqlite_test_helpers.h"

#include <cstring>
#include <sstream>

using namespace sqlitetest;

namespace
{

std::string ToHex(const unsigned char *pabyData, int nBytes)
{
    static const char szDigits[] = "0123456789ABCDEF";
    std::string osHex;
    for (int i = 0; i < nBytes; ++i)
    {
        osHex += szDigits[pabyData[i] >> 4];
        osHex += szDigits[pabyData[i] & 15];
    }
    return osHex;
}

std::vector<unsigned char> FromHex(const std::string &osHex)
{
    std::vector<unsigned char> abyOut;
    for (size_t i = 0; i + 1 < osHex.size(); i += 2)
        abyOut.push_back(static_cast<unsigned char>(
            std::stoi(osHex.substr(i, 2), nullptr, 16)));
    return abyOut;
}

std::unique_ptr<ZEKGeometry> FromWkt(const char *pszWKT)
{
    ZEKGeometry *poGeom = nullptr;
    EXPECT_EQ(ZEKGeometryFactory::createFromWkt(pszWKT, nullptr, &poGeom),
              ZEKERR_NONE)
        << pszWKT;
    return std::unique_ptr<ZEKGeometry>(poGeom);
}

std::vector<unsigned char> Encode(const ZEKGeometry *poGeom, int nSRID,
                                  ZEKwkbByteOrder eOrder, bool b2D,
                                  bool bCompress)
{
    unsigned char *pabyBlob = nullptr;
    int nBytes = 0;
    EXPECT_EQ(ZEKSQLiteExportSpatiaLiteGeometry(poGeom, nSRID, eOrder, b2D,
                                                bCompress, &pabyBlob, &nBytes),
              ZEKERR_NONE);
    std::vector<unsigned char> abyBlob(pabyBlob, pabyBlob + nBytes);
    QOXFree(pabyBlob);
    return abyBlob;
}

int32_t ClassCode(const std::vector<unsigned char> &abyBlob)
{
    int32_t nCode;
    memcpy(&nCode, abyBlob.data() + 39, 4);
    return abyBlob[1] == 1 ? nCode
                           : static_cast<int32_t>(QOX_SWAP32(
                                 static_cast<uint32_t>(nCode)));
}

// Integer coordinates: their float deltas are exact, so compressed blobs
// read back equal.
const char *const apszGeometries[] = {
    "POINT (1 2)",
    "POINT Z (1 2 3)",
    "POINT M (1 2 4)",
    "POINT ZM (1 2 3 4)",
    "LINESTRING (1 2,3 4,5 6,7 9)",
    "LINESTRING Z (1 2 3,3 4 5,5 6 7)",
    "LINESTRING M (1 2 10,3 4 11,5 6 12)",
    "LINESTRING ZM (1 2 3 10,3 4 5 11,5 6 7 12)",
    "POLYGON ((0 0,10 0,10 10,0 10,0 0),(2 2,2 4,4 4,4 2,2 2))",
    "POLYGON Z ((0 0 1,10 0 2,10 10 3,0 10 4,0 0 1))",
    "POLYGON M ((0 0 1,10 0 2,10 10 3,0 10 4,0 0 1))",
    "POLYGON ZM ((0 0 1 5,10 0 2 6,10 10 3 7,0 10 4 8,0 0 1 5))",
    "MULTIPOINT ((1 2),(3 4))",
    "MULTIPOINT Z ((1 2 3),(3 4 5))",
    "MULTILINESTRING ((1 2,3 4),(5 6,7 8,9 10))",
    "MULTILINESTRING ZM ((1 2 3 4,3 4 5 6),(5 6 7 8,7 8 9 10))",
    "MULTIPOLYGON (((0 0,1 0,1 1,0 0)),((5 5,6 5,6 6,5 5)))",
    "MULTIPOLYGON Z (((0 0 1,1 0 1,1 1 1,0 0 1)))",
    "GEOMETRYCOLLECTION (POINT (1 2),LINESTRING (1 2,3 4))",
    "GEOMETRYCOLLECTION M (POINT M (1 2 3),LINESTRING M (1 2 3,3 4 5))",
};

// Each blob made here is read by SpatiaLite; its AsText, ST_IsValid and
// ST_NPoints must match those of SpatiaLite's own GeomFromText.
TEST(SpatiaLiteBlob, EncoderOutputReadsBackInSpatiaLite)
{
    SQLITE_SKIP_WITHOUT_SPATIALITE();
    struct Variant
    {
        ZEKwkbByteOrder eOrder;
        bool bCompress;
    };
    const Variant asVariants[] = {
        {wkbNDR, false}, {wkbXDR, false}, {wkbNDR, true}, {wkbXDR, true}};

    std::ostringstream oScript;
    oScript << "cases = [\n";
    size_t nCases = 0;
    for (const char *pszWKT : apszGeometries)
    {
        auto poGeom = FromWkt(pszWKT);
        ASSERT_TRUE(poGeom);
        for (const auto &sVariant : asVariants)
        {
            const auto abyBlob = Encode(poGeom.get(), 4326, sVariant.eOrder,
                                        false, sVariant.bCompress);
            // The original text with SpatiaLite's own spelling of the
            // dimension ("POINT ZM (" -> "POINT ZM(").
            oScript << "  ('" << pszWKT << "', '"
                    << ToHex(abyBlob.data(), static_cast<int>(abyBlob.size()))
                    << "'),\n";
            ++nCases;
        }
    }
    oScript << "]\n"
               "for wkt, hexblob in cases:\n"
               "    blob = bytes.fromhex(hexblob)\n"
               "    ref = con.execute('SELECT AsText(GeomFromText(?)), "
               "ST_IsValid(GeomFromText(?)), ST_NPoints(GeomFromText(?))', "
               "(wkt, wkt, wkt)).fetchone()\n"
               "    got = con.execute('SELECT AsText(?), ST_IsValid(?), "
               "ST_NPoints(?), ST_SRID(?)', (blob, blob, blob, blob))"
               ".fetchone()\n"
               "    ok = got[0] == ref[0] and got[1] == ref[1] and "
               "got[2] == ref[2] and got[3] == 4326\n"
               "    print('OK' if ok else 'BAD %s %s %s' % (wkt, ref, got))\n";
    std::string osOut;
    ASSERT_TRUE(RunSQLitePython(":memory:", true, oScript.str(), osOut))
        << osOut;
    size_t nOK = 0;
    std::istringstream oLines(osOut);
    std::string osLine;
    while (std::getline(oLines, osLine))
    {
        if (osLine == "OK")
            ++nOK;
        else
            ADD_FAILURE() << osLine;
    }
    EXPECT_EQ(nOK, nCases);
}

// Blobs made by SpatiaLite (plain and compressed) decode here to the
// geometry they were made from, with their SRID.
TEST(SpatiaLiteBlob, SpatiaLiteBlobsDecodeHere)
{
    SQLITE_SKIP_WITHOUT_SPATIALITE();
    std::ostringstream oScript;
    oScript << "wkts = [\n";
    for (const char *pszWKT : apszGeometries)
        oScript << "  '" << pszWKT << "',\n";
    oScript << "]\n"
               "for wkt in wkts:\n"
               "    for sql in ('SELECT hex(GeomFromText(?, 32631))', "
               "'SELECT hex(CompressGeometry(GeomFromText(?, 32631)))'):\n"
               "        print(con.execute(sql, (wkt,)).fetchone()[0])\n";
    std::string osOut;
    ASSERT_TRUE(RunSQLitePython(":memory:", true, oScript.str(), osOut))
        << osOut;
    std::istringstream oLines(osOut);
    for (const char *pszWKT : apszGeometries)
    {
        auto poExpected = FromWkt(pszWKT);
        for (int iForm = 0; iForm < 2; ++iForm)
        {
            std::string osHex;
            ASSERT_TRUE(std::getline(oLines, osHex)) << pszWKT;
            const auto abyBlob = FromHex(osHex);
            ZEKGeometry *poGeom = nullptr;
            int nSRID = 0;
            ASSERT_EQ(ZEKSQLiteImportSpatiaLiteGeometry(
                          abyBlob.data(), static_cast<int>(abyBlob.size()),
                          &poGeom, &nSRID),
                      ZEKERR_NONE)
                << pszWKT << " form " << iForm;
            std::unique_ptr<ZEKGeometry> poHolder(poGeom);
            EXPECT_EQ(nSRID, 32631);
            EXPECT_TRUE(poGeom->Equals(poExpected.get()))
                << pszWKT << " form " << iForm << " got "
                << poGeom->exportToWkt();

            // The header alone gives SRID, type and rectangle.
            int nHeaderSRID = 0;
            ZEKwkbGeometryType eType = wkbUnknown;
            bool bEmpty = true;
            double dfMinX = 0, dfMinY = 0, dfMaxX = 0, dfMaxY = 0;
            ASSERT_EQ(ZEKSQLiteLayer::GetSpatialiteGeometryHeader(
                          abyBlob.data(), static_cast<int>(abyBlob.size()),
                          &nHeaderSRID, &eType, &bEmpty, &dfMinX, &dfMinY,
                          &dfMaxX, &dfMaxY),
                      ZEKERR_NONE);
            EXPECT_EQ(nHeaderSRID, 32631);
            EXPECT_EQ(eType, poExpected->getGeometryType()) << pszWKT;
            EXPECT_FALSE(bEmpty);
            ZEKEnvelope sEnv;
            poExpected->getEnvelope(&sEnv);
            EXPECT_EQ(dfMinX, sEnv.MinX);
            EXPECT_EQ(dfMaxY, sEnv.MaxY);
        }
    }
}

TEST(SpatiaLiteBlob, EncodingRules)
{
    // A compressed linestring: class 1000002 and the middle point as floats.
    auto poLine = FromWkt("LINESTRING (0 0,0.1 0.2,1 1)");
    auto abyBlob = Encode(poLine.get(), 0, wkbNDR, false, true);
    EXPECT_EQ(ClassCode(abyBlob), 1000002);
    EXPECT_EQ(abyBlob.size(), 44u + 4 + 16 + 8 + 16);
    ZEKGeometry *poGeom = nullptr;
    ASSERT_EQ(ZEKSQLiteImportSpatiaLiteGeometry(
                  abyBlob.data(), static_cast<int>(abyBlob.size()), &poGeom),
              ZEKERR_NONE);
    std::unique_ptr<ZEKGeometry> poHolder(poGeom);
    EXPECT_NEAR(poGeom->toLineString()->getX(1), 0.1, 1e-7);
    EXPECT_NEAR(poGeom->toLineString()->getY(1), 0.2, 1e-7);
    EXPECT_EQ(poGeom->toLineString()->getX(2), 1.0);

    // Anything holding a point is never compressed; nor is a 2D-only blob.
    struct Case
    {
        const char *pszWKT;
        bool b2D;
        int nExpectedCode;
    };
    const Case asCases[] = {
        {"MULTIPOINT ((1 2),(3 4))", false, 4},
        {"GEOMETRYCOLLECTION (POINT (1 2),LINESTRING (1 2,3 4))", false, 7},
        {"LINESTRING (1 2,3 4)", true, 2},
        {"LINESTRING ZM (1 2 3 4,5 6 7 8)", true, 2},
        {"MULTILINESTRING ((1 2,3 4))", false, 5},
        {"POLYGON Z ((0 0 0,1 0 0,1 1 0,0 0 0))", false, 1001003},
    };
    for (const auto &sCase : asCases)
    {
        auto poG = FromWkt(sCase.pszWKT);
        const auto aby = Encode(poG.get(), 0, wkbNDR, sCase.b2D, true);
        EXPECT_EQ(ClassCode(aby), sCase.nExpectedCode) << sCase.pszWKT;
    }
    // 2D-only XYZM: 16 bytes per point.
    auto poZM = FromWkt("LINESTRING ZM (1 2 3 4,5 6 7 8)");
    EXPECT_EQ(Encode(poZM.get(), 0, wkbNDR, true, false).size(),
              44u + 4 + 2 * 16);

    // The same point big-endian decodes to the same point and SRID.
    auto poPoint = FromWkt("POINT (1.5 -2.25)");
    const auto abyXDR = Encode(poPoint.get(), 2154, wkbXDR, false, false);
    EXPECT_EQ(abyXDR[1], 0);
    int nSRID = 0;
    ASSERT_EQ(ZEKSQLiteImportSpatiaLiteGeometry(
                  abyXDR.data(), static_cast<int>(abyXDR.size()), &poGeom,
                  &nSRID),
              ZEKERR_NONE);
    poHolder.reset(poGeom);
    EXPECT_EQ(nSRID, 2154);
    EXPECT_TRUE(poGeom->Equals(poPoint.get()));

    // Curves are written as their linear approximation.
    auto poArc = FromWkt("CIRCULARSTRING (0 0,1 1,2 0)");
    const auto abyArc = Encode(poArc.get(), 0, wkbNDR, false, false);
    EXPECT_EQ(ClassCode(abyArc), 2);

    // Empty multipolygon: 48 bytes, reported empty; an empty point is not.
    auto poEmpty = FromWkt("MULTIPOLYGON EMPTY");
    const auto abyEmpty = Encode(poEmpty.get(), 0, wkbNDR, false, false);
    EXPECT_EQ(abyEmpty.size(), 48u);
    bool bEmpty = false;
    EXPECT_EQ(ZEKSQLiteGetSpatialiteGeometryHeader(
                  abyEmpty.data(), 48, nullptr, nullptr, &bEmpty, nullptr,
                  nullptr, nullptr, nullptr),
              ZEKERR_NONE);
    EXPECT_TRUE(bEmpty);
    bEmpty = true;
    EXPECT_EQ(ZEKSQLiteGetSpatialiteGeometryHeader(
                  abyXDR.data(), static_cast<int>(abyXDR.size()), nullptr,
                  nullptr, &bEmpty, nullptr, nullptr, nullptr, nullptr),
              ZEKERR_NONE);
    EXPECT_FALSE(bEmpty);
}

TEST(SpatiaLiteBlob, MalformedBlobs)
{
    auto poLine = FromWkt("LINESTRING (1 2,3 4)");
    const auto abyGood = Encode(poLine.get(), 0, wkbNDR, false, false);
    ZEKGeometry *poGeom = nullptr;

    struct Case
    {
        const char *pszName;
        size_t nOffset;  // byte to change, or SIZE_MAX for none
        unsigned char byValue;
        int nSize;  // size passed, or -1 for the whole blob
        ZEKErrorCode eExpected;
    };
    const size_t kNone = static_cast<size_t>(-1);
    const int nGood = static_cast<int>(abyGood.size());
    const Case asCases[] = {
        {"bad start", 0, 1, -1, ZEKERR_CORRUPT_DATA},
        {"byte order 2", 1, 2, -1, ZEKERR_CORRUPT_DATA},
        {"bad MBR marker", 38, 0x7D, -1, ZEKERR_CORRUPT_DATA},
        {"bad end marker", abyGood.size() - 1, 0, -1, ZEKERR_CORRUPT_DATA},
        {"43 bytes", kNone, 0, 43, ZEKERR_CORRUPT_DATA},
        {"unknown class", 39, 99, -1, ZEKERR_UNSUPPORTED_GEOMETRY_TYPE},
        {"negative count", 46, 0x80, -1, ZEKERR_CORRUPT_DATA},
        {"count too large for the data", 43, 50, -1, ZEKERR_NOT_ENOUGH_DATA},
    };
    for (const auto &sCase : asCases)
    {
        auto aby = abyGood;
        if (sCase.nOffset != kNone)
            aby[sCase.nOffset] = sCase.byValue;
        int nSize = sCase.nSize < 0 ? nGood : sCase.nSize;
        if (sCase.nSize >= 0)
            aby[static_cast<size_t>(nSize) - 1] = 0xFE;
        EXPECT_EQ(ZEKSQLiteImportSpatiaLiteGeometry(aby.data(), nSize, &poGeom),
                  sCase.eExpected)
            << sCase.pszName;
        EXPECT_EQ(poGeom, nullptr) << sCase.pszName;
        if (sCase.eExpected == ZEKERR_CORRUPT_DATA && sCase.nOffset < 39)
        {
            EXPECT_EQ(ZEKSQLiteGetSpatialiteGeometryHeader(
                          aby.data(), nSize, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr),
                      ZEKERR_CORRUPT_DATA)
                << sCase.pszName;
        }
    }

    // The smallest accepted blob: an empty collection (44 bytes + count).
    auto poEmptyColl = FromWkt("GEOMETRYCOLLECTION EMPTY");
    auto abyEmpty = Encode(poEmptyColl.get(), 0, wkbNDR, false, false);
    ASSERT_EQ(ZEKSQLiteImportSpatiaLiteGeometry(
                  abyEmpty.data(), static_cast<int>(abyEmpty.size()), &poGeom),
              ZEKERR_NONE);
    delete poGeom;

    // A member without the 0x69 marker.
    auto poMulti = FromWkt("MULTIPOINT ((1 2))");
    auto abyMulti = Encode(poMulti.get(), 0, wkbNDR, false, false);
    abyMulti[47] = 0x68;
    EXPECT_EQ(ZEKSQLiteImportSpatiaLiteGeometry(
                  abyMulti.data(), static_cast<int>(abyMulti.size()), &poGeom),
              ZEKERR_CORRUPT_DATA);

    // A polygon inside a multipoint: the multipoint refuses it.
    auto poPolyColl = FromWkt("GEOMETRYCOLLECTION (POLYGON ((0 0,1 0,1 1,0 0)))");
    auto abyPolyColl = Encode(poPolyColl.get(), 0, wkbNDR, false, false);
    abyPolyColl[39] = 4;  // collection -> multipoint
    EXPECT_NE(ZEKSQLiteImportSpatiaLiteGeometry(
                  abyPolyColl.data(), static_cast<int>(abyPolyColl.size()),
                  &poGeom),
              ZEKERR_NONE);
    EXPECT_EQ(poGeom, nullptr);

    // Collections nested 32 deep: the innermost body is at depth 32.
    std::vector<unsigned char> abyDeep(abyGood.begin(), abyGood.begin() + 39);
    for (int i = 0; i < 32; ++i)
    {
        const unsigned char abyColl[] = {7, 0, 0, 0, 1, 0, 0, 0, 0x69};
        abyDeep.insert(abyDeep.end(), abyColl, abyColl + 9);
    }
    const unsigned char abyPoint[] = {1, 0, 0, 0};
    abyDeep.insert(abyDeep.end(), abyPoint, abyPoint + 4);
    abyDeep.insert(abyDeep.end(), 16, 0);
    abyDeep.push_back(0xFE);
    {
        ErrorCatcher oErrors;
        EXPECT_EQ(ZEKSQLiteImportSpatiaLiteGeometry(
                      abyDeep.data(), static_cast<int>(abyDeep.size()),
                      &poGeom),
                  ZEKERR_CORRUPT_DATA);
        EXPECT_TRUE(oErrors.Has("Too many recursion levels (32)"));
    }

    // Body followed by 0xFE, a WKB point and the final 0xFE: the WKB wins.
    auto poPoint = FromWkt("POINT (7 8)");
    std::vector<unsigned char> abyWKB(poPoint->WkbSize());
    poPoint->exportToWkb(wkbNDR, abyWKB.data());
    auto abyExt = Encode(poLine.get(), 0, wkbNDR, false, false);
    abyExt.pop_back();
    abyExt.push_back(0xFE);
    abyExt.insert(abyExt.end(), abyWKB.begin(), abyWKB.end());
    abyExt.push_back(0xFE);
    ASSERT_EQ(ZEKSQLiteImportSpatiaLiteGeometry(
                  abyExt.data(), static_cast<int>(abyExt.size()), &poGeom),
              ZEKERR_NONE);
    std::unique_ptr<ZEKGeometry> poHolder(poGeom);
    EXPECT_TRUE(poGeom->Equals(poPoint.get()));
}

}  // namespace
