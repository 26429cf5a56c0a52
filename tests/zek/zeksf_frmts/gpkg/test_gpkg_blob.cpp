// GeoPackage geometry blobs (header parsing, decoding against shapely,
// encoding), column type mapping and the float rounding of R-tree boxes.
#include "gpkg_test_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>

namespace
{

using gpkgtest::TempDir;

std::vector<uint8_t> HexToBytes(const std::string &osHex)
{
    std::vector<uint8_t> abyOut;
    for (size_t i = 0; i + 1 < osHex.size(); i += 2)
        abyOut.push_back(
            static_cast<uint8_t>(std::stoi(osHex.substr(i, 2), nullptr, 16)));
    return abyOut;
}

/* A header of 8 bytes plus nDoubles doubles, little- or big-endian. */
std::vector<uint8_t> MakeHeader(uint8_t byFlags, int32_t nSrsId,
                                const std::vector<double> &adfEnv)
{
    const bool bLE = (byFlags & 1) != 0;
    std::vector<uint8_t> ab = {0x47, 0x50, 0, byFlags};
    uint8_t abySrs[4];
    memcpy(abySrs, &nSrsId, 4);
    if (!bLE)
        std::reverse(abySrs, abySrs + 4);
    ab.insert(ab.end(), abySrs, abySrs + 4);
    for (double dfVal : adfEnv)
    {
        uint8_t aby[8];
        memcpy(aby, &dfVal, 8);
        if (!bLE)
            std::reverse(aby, aby + 8);
        ab.insert(ab.end(), aby, aby + 8);
    }
    return ab;
}

}  // namespace

TEST(GPKGBlob, HeaderTable)
{
    struct Case
    {
        const char *pszName;
        std::vector<uint8_t> abyBlob;
        bool bOK;
        bool bXY;
        bool bZ;
        size_t nHeaderLen;
    };
    const std::vector<double> adf4 = {1, 2, 3, 4};
    const std::vector<double> adf6 = {1, 2, 3, 4, 5, 6};
    const std::vector<double> adf8 = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<Case> aoCases = {
        {"no envelope LE", MakeHeader(0x01, 4326, {}), true, false, false, 8},
        {"no envelope BE", MakeHeader(0x00, 4326, {}), true, false, false, 8},
        {"XY", MakeHeader(0x03, 4326, adf4), true, true, false, 40},
        {"XYZ", MakeHeader(0x05, 4326, adf6), true, true, true, 56},
        {"XYM", MakeHeader(0x07, 4326, adf6), true, true, false, 56},
        {"XYZM", MakeHeader(0x09, 4326, adf8), true, true, true, 72},
        {"XYZM BE", MakeHeader(0x08, 4326, adf8), true, true, true, 72},
        {"indicator 5", MakeHeader(0x0B, 4326, adf8), false, false, false, 0},
        {"indicator 7", MakeHeader(0x0F, 4326, adf8), false, false, false, 0},
        {"XY shorter than 40", MakeHeader(0x03, 4326, {}), false, false, false,
         0},
        {"XYZM truncated", MakeHeader(0x09, 4326, adf6), false, false, false,
         0},
        {"7 bytes", {0x47, 0x50, 0, 1, 0, 0, 0}, false, false, false, 0},
        {"bad magic", {0x47, 0x51, 0, 1, 0, 0, 0, 0}, false, false, false, 0},
        {"version 1", {0x47, 0x50, 1, 1, 0, 0, 0, 0}, false, false, false, 0},
        {"reserved bits ignored", MakeHeader(0xC1, 4326, {}), true, false,
         false, 8},
    };
    for (const auto &oCase : aoCases)
    {
        SCOPED_TRACE(oCase.pszName);
        GPKGHeader oHeader;
        const ZEKErrorCode eErr = GPKGHeaderFromBlob(
            oCase.abyBlob.data(), oCase.abyBlob.size(), &oHeader);
        EXPECT_EQ(eErr == ZEKERR_NONE, oCase.bOK);
        if (!oCase.bOK)
            continue;
        EXPECT_EQ(oHeader.iSrsId, 4326);
        EXPECT_EQ(oHeader.bExtentHasXY, oCase.bXY);
        EXPECT_EQ(oHeader.bExtentHasZ, oCase.bZ);
        EXPECT_EQ(oHeader.nHeaderLen, oCase.nHeaderLen);
        if (oCase.bXY)
        {
            EXPECT_EQ(oHeader.MinX, 1);
            EXPECT_EQ(oHeader.MaxX, 2);
            EXPECT_EQ(oHeader.MinY, 3);
            EXPECT_EQ(oHeader.MaxY, 4);
        }
        if (oCase.bZ)
        {
            EXPECT_EQ(oHeader.MinZ, 5);
            EXPECT_EQ(oHeader.MaxZ, 6);
        }
    }

    // Empty and extended flags, negative srs ids in both byte orders.
    for (const uint8_t byOrder : {0, 1})
    {
        GPKGHeader oHeader;
        const auto ab = MakeHeader(static_cast<uint8_t>(0x30 | byOrder), -1, {});
        ASSERT_EQ(GPKGHeaderFromBlob(ab.data(), ab.size(), &oHeader),
                  ZEKERR_NONE);
        EXPECT_EQ(oHeader.bEmpty, 1);
        EXPECT_EQ(oHeader.bExtended, 1);
        EXPECT_EQ(oHeader.iSrsId, -1);
        EXPECT_EQ(oHeader.eByteOrder, byOrder);
    }
}

// Blobs of each geometry kind, envelope indicator, byte order, with the
// empty and extended flags, made around shapely's WKB: what we decode must
// be what shapely decodes from the WKB after the header.
TEST(GPKGBlob, DecodesAsShapely)
{
    GPKG_SKIP_WITHOUT_ORACLE();
    const std::string osBody = R"PY(
geoms = ['POINT (1 2)', 'POINT Z (1 2 3)', 'LINESTRING (0 0, 1.5 2.25, -3 4)',
         'LINESTRING Z (0 0 1, 1 1 2)',
         'POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0), (1 1, 2 1, 2 2, 1 1))',
         'MULTIPOINT (1 2, 3 4)', 'MULTILINESTRING ((0 0, 1 1), (2 2, 3 3))',
         'MULTIPOLYGON (((0 0, 1 0, 1 1, 0 0)), ((5 5, 6 5, 6 6, 5 5)))',
         'GEOMETRYCOLLECTION (POINT (1 1), LINESTRING (0 0, 123456789.125 -0.0009765625))',
         'POINT EMPTY', 'LINESTRING EMPTY', 'POLYGON EMPTY',
         'GEOMETRYCOLLECTION EMPTY']
for w in geoms:
    for env in (0, 1, 2, 3, 4):
        for le in (True, False):
            for ext in (False, True):
                b = blob(w, env=env, le=le, ext=ext)
                g = parse(b)
                print(b.hex(), g.wkt if not g.is_empty else g.geom_type.upper() + ' EMPTY')
)PY";
    TempDir oDir;
    const std::string osOut = gpkgtest::MakeWithPython(oDir.Path("x.db"), osBody);
    std::istringstream oIn(osOut);
    std::string osLine;
    int nCases = 0;
    while (std::getline(oIn, osLine))
    {
        const size_t nSpace = osLine.find(' ');
        ASSERT_NE(nSpace, std::string::npos) << osLine;
        const auto abyBlob = HexToBytes(osLine.substr(0, nSpace));
        const std::string osWKT = osLine.substr(nSpace + 1);
        SCOPED_TRACE(osLine);
        std::unique_ptr<ZEKGeometry> poGeom(
            GPKGGeometryFromBlob(abyBlob.data(), abyBlob.size(), nullptr));
        ASSERT_NE(poGeom, nullptr);
        ZEKGeometry *poRef = nullptr;
        ASSERT_EQ(ZEKGeometryFactory::createFromWkt(osWKT.c_str(), nullptr,
                                                    &poRef),
                  ZEKERR_NONE);
        std::unique_ptr<ZEKGeometry> poRefHolder(poRef);
        if (poRef->IsEmpty())
        {
            EXPECT_TRUE(poGeom->IsEmpty());
            EXPECT_EQ(ZEK_GT_Flatten(poGeom->getGeometryType()),
                      ZEK_GT_Flatten(poRef->getGeometryType()));
        }
        else
        {
            EXPECT_TRUE(poGeom->Equals(poRef))
                << poGeom->exportToWkt() << " vs " << osWKT;
            EXPECT_EQ(poGeom->Is3D(), poRef->Is3D());
        }
        ++nCases;
    }
    EXPECT_EQ(nCases, 13 * 5 * 2 * 2);
}

TEST(GPKGBlob, DecodeRejectsBadInput)
{
    // A valid header followed by a WKB whose ring count is huge, a truncated
    // WKB, and nothing at all after the header.
    auto ab = MakeHeader(0x01, 0, {});
    std::vector<uint8_t> abyHuge = ab;
    const uint8_t abyPoly[] = {1, 3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F};
    abyHuge.insert(abyHuge.end(), abyPoly, abyPoly + sizeof(abyPoly));
    EXPECT_EQ(GPKGGeometryFromBlob(abyHuge.data(), abyHuge.size(), nullptr),
              nullptr);
    std::vector<uint8_t> abyTrunc = ab;
    const uint8_t abyPoint[] = {1, 1, 0, 0, 0, 0, 0, 0, 0};
    abyTrunc.insert(abyTrunc.end(), abyPoint, abyPoint + sizeof(abyPoint));
    EXPECT_EQ(GPKGGeometryFromBlob(abyTrunc.data(), abyTrunc.size(), nullptr),
              nullptr);
    EXPECT_EQ(GPKGGeometryFromBlob(ab.data(), ab.size(), nullptr), nullptr);
    EXPECT_EQ(GPKGGeometryFromBlob(nullptr, 0, nullptr), nullptr);
}

TEST(GPKGBlob, EncodeFlagsAndRoundTrip)
{
    struct Case
    {
        const char *pszWKT;
        uint8_t byFlags;
        size_t nHeaderLen;
    };
    const Case aoCases[] = {
        {"POINT (1 2)", 0x01, 8},
        {"POINT Z (1 2 3)", 0x01, 8},
        {"POINT M (1 2 3)", 0x01, 8},
        {"LINESTRING (0 0,1 1)", 0x03, 40},
        {"POLYGON Z ((0 0 1,1 0 2,1 1 3,0 0 1))", 0x05, 56},
        {"LINESTRING M (0 0 1,1 1 2)", 0x03, 40},
        {"LINESTRING ZM (0 0 1 2,1 1 2 3)", 0x05, 56},
        {"CIRCULARSTRING (0 0,1 1,2 0)", 0x03, 40},
        {"POINT EMPTY", 0x11, 8},
        {"POLYGON EMPTY", 0x11, 8},
        {"MULTILINESTRING EMPTY", 0x11, 8},
    };
    for (const auto &oCase : aoCases)
    {
        SCOPED_TRACE(oCase.pszWKT);
        ZEKGeometry *poGeom = nullptr;
        ASSERT_EQ(ZEKGeometryFactory::createFromWkt(oCase.pszWKT, nullptr,
                                                    &poGeom),
                  ZEKERR_NONE);
        std::unique_ptr<ZEKGeometry> poHolder(poGeom);
        size_t nLen = 0;
        uint8_t *pabyBlob = GPKGGeometryToBlob(poGeom, 32631, &nLen);
        ASSERT_NE(pabyBlob, nullptr);
        EXPECT_EQ(pabyBlob[3], oCase.byFlags);
        GPKGHeader oHeader;
        ASSERT_EQ(GPKGHeaderFromBlob(pabyBlob, nLen, &oHeader), ZEKERR_NONE);
        EXPECT_EQ(oHeader.nHeaderLen, oCase.nHeaderLen);
        EXPECT_EQ(oHeader.iSrsId, 32631);
        EXPECT_EQ(nLen, oCase.nHeaderLen + poGeom->WkbSize());
        if (oHeader.bExtentHasXY)
        {
            ZEKEnvelope oEnv;
            poGeom->getEnvelope(&oEnv);
            EXPECT_EQ(oHeader.MinX, oEnv.MinX);
            EXPECT_EQ(oHeader.MaxY, oEnv.MaxY);
        }
        std::unique_ptr<ZEKGeometry> poBack(
            GPKGGeometryFromBlob(pabyBlob, nLen, nullptr));
        QOXFree(pabyBlob);
        ASSERT_NE(poBack, nullptr);
        EXPECT_EQ(poBack->getGeometryType(), poGeom->getGeometryType());
        EXPECT_EQ(poBack->exportToWkt(), poGeom->exportToWkt());
    }
}

TEST(GPKGTypes, FieldTypeFromName)
{
    struct Case
    {
        const char *pszName;
        int nType;
        ZEKFieldSubType eSubType;
        int nWidth;
        const char *pszWarning; /* substring, or null for no warning */
    };
    const Case aoCases[] = {
        {"integer", ZFTInteger64, ZFSTNone, 0, nullptr},
        {"INT", ZFTInteger64, ZFSTNone, 0, nullptr},
        {"Integer", ZFTInteger64, ZFSTNone, 0, nullptr},
        {"INT4", ZFTInteger64, ZFSTNone, 0, "Interpreted as INT"},
        {"INTERVAL", ZFTInteger64, ZFSTNone, 0, "Interpreted as INT"},
        {"MEDIUMINT", ZFTInteger, ZFSTNone, 0, nullptr},
        {"SMALLINT", ZFTInteger, ZFSTInt16, 0, nullptr},
        {"TINYINT", ZFTInteger, ZFSTNone, 0, nullptr},
        {"BOOLEAN", ZFTInteger, ZFSTBoolean, 0, nullptr},
        {"FLOAT", ZFTReal, ZFSTFloat32, 0, nullptr},
        {"DOUBLE", ZFTReal, ZFSTNone, 0, nullptr},
        {"real", ZFTReal, ZFSTNone, 0, nullptr},
        {"NUMERIC", ZFTReal, ZFSTNone, 0, nullptr},
        {"TEXT", ZFTString, ZFSTNone, 0, nullptr},
        {"TEXT(255)", ZFTString, ZFSTNone, 255, nullptr},
        {"TEXT(abc)", ZFTString, ZFSTNone, 0, nullptr},
        {"TEXTX", ZFTString, ZFSTNone, 0, "Interpreted as TEXT"},
        {"BLOB", ZFTBinary, ZFSTNone, 0, nullptr},
        {"BLOB(10)", ZFTBinary, ZFSTNone, 0, nullptr},
        {"BLOBX", ZFTBinary, ZFSTNone, 0, "Interpreted as BLOB"},
        {"DATE", ZFTDate, ZFSTNone, 0, nullptr},
        {"DATETIME", ZFTDateTime, ZFSTNone, 0, nullptr},
        {"Geometry", GPKG_NO_FIELD_TYPE, ZFSTNone, 0, nullptr},
        {"GeomCollection", GPKG_NO_FIELD_TYPE, ZFSTNone, 0, nullptr},
        {"POINT", GPKG_NO_FIELD_TYPE, ZFSTNone, 0, nullptr},
        {"MULTIPOLYGONZ", GPKG_NO_FIELD_TYPE, ZFSTNone, 0, nullptr},
        {"CURVEPOLYGON", GPKG_NO_FIELD_TYPE, ZFSTNone, 0, nullptr},
        {"FOO", GPKG_NO_FIELD_TYPE, ZFSTNone, 0, "Field format 'FOO' not supported"},
    };
    for (const auto &oCase : aoCases)
    {
        SCOPED_TRACE(oCase.pszName);
        gpkgtest::ErrorCatcher oErrors;
        ZEKFieldSubType eSubType = ZFSTJSON;
        int nWidth = -5;
        EXPECT_EQ(GPKGFieldTypeFromName(oCase.pszName, eSubType, nWidth),
                  oCase.nType);
        EXPECT_EQ(eSubType, oCase.eSubType);
        EXPECT_EQ(nWidth, oCase.nWidth);
        if (oCase.pszWarning)
            EXPECT_TRUE(oErrors.Has(oCase.pszWarning));
        else
            EXPECT_TRUE(oErrors.m_aosMsg.empty());
    }
}

TEST(GPKGTypes, FieldTypeNameAndGeometryTypes)
{
    EXPECT_STREQ(GPKGFieldTypeName(ZFTInteger, ZFSTBoolean, 0), "BOOLEAN");
    EXPECT_STREQ(GPKGFieldTypeName(ZFTInteger, ZFSTInt16, 0), "SMALLINT");
    EXPECT_STREQ(GPKGFieldTypeName(ZFTInteger, ZFSTNone, 0), "MEDIUMINT");
    EXPECT_STREQ(GPKGFieldTypeName(ZFTInteger64, ZFSTNone, 0), "INTEGER");
    EXPECT_STREQ(GPKGFieldTypeName(ZFTReal, ZFSTFloat32, 0), "FLOAT");
    EXPECT_STREQ(GPKGFieldTypeName(ZFTReal, ZFSTNone, 0), "REAL");
    EXPECT_STREQ(GPKGFieldTypeName(ZFTString, ZFSTNone, 12), "TEXT(12)");
    EXPECT_STREQ(GPKGFieldTypeName(ZFTString, ZFSTNone, 0), "TEXT");
    EXPECT_STREQ(GPKGFieldTypeName(ZFTBinary, ZFSTNone, 0), "BLOB");
    EXPECT_STREQ(GPKGFieldTypeName(ZFTDate, ZFSTNone, 0), "DATE");
    EXPECT_STREQ(GPKGFieldTypeName(ZFTDateTime, ZFSTNone, 0), "DATETIME");
    EXPECT_STREQ(GPKGFieldTypeName(ZFTStringList, ZFSTNone, 0), "TEXT");
    EXPECT_STREQ(GPKGFieldTypeName(ZFTTime, ZFSTNone, 0), "TEXT");

    EXPECT_EQ(GPKGGeometryTypeFromName("POINT", true, true), wkbPointZM);
    EXPECT_EQ(GPKGGeometryTypeFromName("POINT", false, false), wkbPoint);
    EXPECT_EQ(GPKGGeometryTypeFromName("FOO", true, true), wkbNone);
    EXPECT_EQ(GPKGGeometryTypeFromName("Geometry", false, false), wkbUnknown);
    EXPECT_EQ(GPKGGeometryTypeFromName("GEOMETRY", true, false),
              ZEK_GT_SetZ(wkbUnknown));
    EXPECT_EQ(GPKGGeometryTypeFromName("GeomCollection", false, true),
              wkbGeometryCollectionM);
    EXPECT_EQ(GPKGGeometryTypeFromName("MULTIPOLYGON", false, true),
              wkbMultiPolygonM);
    EXPECT_EQ(GPKGGeometryTypeFromName("CURVEPOLYGON", false, false),
              wkbCurvePolygon);
}

TEST(GPKGTypes, FloatRounding)
{
    const double adfValues[] = {0.0,  0.5,     -0.5,   0.1,  -0.1, 1e10,
                                -1e10, 123.456, -7.25e-3, 3.4e30};
    for (const double dfX : adfValues)
    {
        SCOPED_TRACE(dfX);
        const float fDown = GPKGRoundDownToFloat(dfX);
        const float fUp = GPKGRoundUpToFloat(dfX);
        EXPECT_LE(static_cast<double>(fDown), dfX);
        EXPECT_GE(static_cast<double>(fUp), dfX);
        if (static_cast<double>(static_cast<float>(dfX)) == dfX)
        {
            EXPECT_EQ(fDown, static_cast<float>(dfX));
            EXPECT_EQ(fUp, static_cast<float>(dfX));
        }
    }
}
