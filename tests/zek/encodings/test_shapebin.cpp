// ESRI shape buffers: round trips for every basic shape type, the record
// checks of the decoder and the zlib-wrapped form.
#include <gtest/gtest.h>

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_vuq.h"
#include "zekpgeogeometry.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{

struct Errors
{
    std::vector<QOXErrorHandlerAccumulatorStruct> aoErrors{};
    Errors()
    {
        QOXInstallErrorHandlerAccumulator(aoErrors);
    }
    ~Errors()
    {
        QOXUninstallErrorHandlerAccumulator();
    }
    Errors(const Errors &) = delete;
    Errors &operator=(const Errors &) = delete;
    std::string first() const
    {
        return aoErrors.empty() ? std::string() : aoErrors[0].msg;
    }
};

std::string IsoWkt(const ZEKGeometry *poGeom)
{
    if (poGeom == nullptr)
        return "<null>";
    ZEKWktOptions oOpts;
    oOpts.variant = wkbVariantIso;
    return poGeom->exportToWkt(oOpts);
}

std::vector<unsigned char> Encode(const char *pszWkt, ZEKErrorCode eExpected = ZEKERR_NONE)
{
    ZEKGeometry *poGeom = nullptr;
    EXPECT_EQ(ZEKGeometryFactory::createFromWkt(pszWkt, nullptr, &poGeom), ZEKERR_NONE);
    std::unique_ptr<ZEKGeometry> poHolder(poGeom);
    unsigned char *pabyShape = nullptr;
    int nBytes = 0;
    EXPECT_EQ(ZEKWriteToShapeBin(poGeom, &pabyShape, &nBytes), eExpected) << pszWkt;
    std::vector<unsigned char> abyOut;
    if (pabyShape)
        abyOut.assign(pabyShape, pabyShape + nBytes);
    VUQFree(pabyShape);
    return abyOut;
}

std::string Decode(std::vector<unsigned char> aby, ZEKErrorCode *peErr = nullptr)
{
    ZEKGeometry *poGeom = nullptr;
    const ZEKErrorCode eErr = ZEKCreateFromShapeBin(
        aby.empty() ? nullptr : aby.data(), &poGeom, static_cast<int>(aby.size()));
    if (peErr)
        *peErr = eErr;
    std::unique_ptr<ZEKGeometry> poHolder(poGeom);
    return IsoWkt(poGeom);
}

void PutInt(std::vector<unsigned char> &aby, size_t nOff, int32_t v)
{
    for (int i = 0; i < 4; i++)
        aby[nOff + i] = static_cast<unsigned char>(static_cast<uint32_t>(v) >> (8 * i));
}

void PutDouble(std::vector<unsigned char> &aby, size_t nOff, double d)
{
    uint64_t n;
    memcpy(&n, &d, 8);
    for (int i = 0; i < 8; i++)
        aby[nOff + i] = static_cast<unsigned char>(n >> (8 * i));
}

int32_t GetInt(const std::vector<unsigned char> &aby, size_t nOff)
{
    uint32_t n = 0;
    for (int i = 3; i >= 0; i--)
        n = (n << 8) | aby[nOff + i];
    return static_cast<int32_t>(n);
}

}  // namespace

TEST(ShapeBin, RoundTripsEveryBasicType)
{
    const struct
    {
        const char *pszWkt;
        int nType;
        const char *pszBack;  // null: same as the input
    } asCases[] = {
        {"POINT (1 2)", 1, nullptr},
        {"POINT Z (1 2 3)", 9, nullptr},
        {"POINT M (1 2 4)", 21, nullptr},
        {"POINT ZM (1 2 3 4)", 11, nullptr},
        {"MULTIPOINT ((1 2),(3 4))", 8, nullptr},
        {"MULTIPOINT Z ((1 2 3),(3 4 5))", 20, nullptr},
        {"MULTIPOINT M ((1 2 6),(3 4 7))", 28, nullptr},
        {"MULTIPOINT ZM ((1 2 3 6),(3 4 5 7))", 18, nullptr},
        {"LINESTRING (0 0,1 1,2 0)", 3, nullptr},
        {"LINESTRING Z (0 0 1,1 1 2)", 10, nullptr},
        {"LINESTRING M (0 0 1,1 1 2)", 23, nullptr},
        {"LINESTRING ZM (0 0 1 5,1 1 2 6)", 13, nullptr},
        {"MULTILINESTRING ((0 0,1 1),(5 5,6 6))", 3, nullptr},
        {"MULTILINESTRING Z ((0 0 1,1 1 1),(5 5 2,6 6 2))", 10, nullptr},
        // Shells are written clockwise, holes counter-clockwise.
        {"POLYGON ((0 0,0 10,10 10,10 0,0 0))", 5, nullptr},
        {"POLYGON ((0 0,10 0,10 10,0 10,0 0))", 5, "POLYGON ((0 0,0 10,10 10,10 0,0 0))"},
        {"POLYGON Z ((0 0 1,0 10 1,10 10 1,10 0 1,0 0 1))", 19, nullptr},
        {"POLYGON M ((0 0 1,0 10 2,10 10 3,10 0 4,0 0 5))", 25, nullptr},
        {"POLYGON ZM ((0 0 1 1,0 10 1 2,10 10 1 3,10 0 1 4,0 0 1 5))", 15, nullptr},
        {"POLYGON ((0 0,0 10,10 10,10 0,0 0),(1 1,2 1,2 2,1 2,1 1))", 5, nullptr},
        {"MULTIPOLYGON (((0 0,0 1,1 1,1 0,0 0)),((5 5,5 6,6 6,6 5,5 5)))", 5, nullptr},
    };
    for (const auto &c : asCases)
    {
        const auto aby = Encode(c.pszWkt);
        ASSERT_GE(aby.size(), 4u) << c.pszWkt;
        EXPECT_EQ(GetInt(aby, 0), c.nType) << c.pszWkt;
        ZEKErrorCode eErr = ZEKERR_FAILURE;
        EXPECT_EQ(Decode(aby, &eErr), c.pszBack ? c.pszBack : c.pszWkt);
        EXPECT_EQ(eErr, ZEKERR_NONE);
    }
    // Empty geometries and the null shape.
    const auto abyEmpty = Encode("LINESTRING EMPTY");
    EXPECT_EQ(abyEmpty, std::vector<unsigned char>(4, 0));
    ZEKErrorCode eErr = ZEKERR_FAILURE;
    EXPECT_EQ(Decode(abyEmpty, &eErr), "<null>");
    EXPECT_EQ(eErr, ZEKERR_NONE);
    Encode("CIRCULARSTRING (0 0,1 1,2 0)", ZEKERR_UNSUPPORTED_OPERATION);
    Encode("POLYGON ((0 0,1 1,1 0))", ZEKERR_FAILURE);  // not closed
}

TEST(ShapeBin, DecoderChecks)
{
    {
        Errors oErrors;
        ZEKErrorCode eErr = ZEKERR_NONE;
        EXPECT_EQ(Decode(std::vector<unsigned char>(3, 0), &eErr), "<null>");
        EXPECT_EQ(eErr, ZEKERR_FAILURE);
        EXPECT_EQ(oErrors.first(), "Shape buffer size (3) too small");
    }
    {
        std::vector<unsigned char> aby(35, 0);
        aby[0] = 11;
        Errors oErrors;
        EXPECT_EQ(Decode(aby), "<null>");
        EXPECT_EQ(oErrors.first(), "Corrupted Shape : nBytes=35, nSHPType=11");
    }
    {
        // General point with Z and M flags.
        std::vector<unsigned char> aby(36, 0);
        PutInt(aby, 0, 52 | (0xC0 << 24));
        PutDouble(aby, 4, 1);
        PutDouble(aby, 12, 2);
        PutDouble(aby, 20, 3);
        PutDouble(aby, 28, 4);
        EXPECT_EQ(Decode(aby), "POINT ZM (1 2 3 4)");
    }
    {
        std::vector<unsigned char> aby(4, 0);
        aby[0] = 7;
        Errors oErrors;
        EXPECT_EQ(Decode(aby), "<null>");
        EXPECT_EQ(oErrors.first(), "Unsupported geometry type: 7");
    }
    // A polyline of three parts whose starts are 0, 5, 5.
    auto aby = Encode("MULTILINESTRING ((0 0,1 1,2 2,3 3,4 4),(5 5,6 6),(7 7,8 8))");
    PutInt(aby, 48, 5);
    PutInt(aby, 52, 5);
    {
        Errors oErrors;
        EXPECT_EQ(Decode(aby), "<null>");
        EXPECT_EQ(oErrors.first(),
                  "Corrupted Shape : panPartStart[2] = 5, panPartStart[1] = 5");
    }
    PutInt(aby, 52, 9);
    {
        Errors oErrors;
        EXPECT_EQ(Decode(aby), "<null>");
        EXPECT_EQ(oErrors.first(), "Corrupted Shape : panPartStart[2] = 9, nPoints = 9");
    }
    // Truncated records.
    auto abyLine = Encode("LINESTRING (0 0,1 1)");
    abyLine.pop_back();
    {
        Errors oErrors;
        EXPECT_EQ(Decode(abyLine), "<null>");
        EXPECT_EQ(oErrors.first(), "Corrupted Shape : nPoints=2, nParts=1, nBytes=79, "
                                   "nSHPType=3, nRequiredSize=80");
    }
    auto abyMP = Encode("MULTIPOINT ((1 2),(3 4))");
    abyMP.pop_back();
    {
        Errors oErrors;
        EXPECT_EQ(Decode(abyMP), "<null>");
        EXPECT_FALSE(oErrors.aoErrors.empty());
    }
    // Zero parts: polylines are empty, polygons fail without a message.
    std::vector<unsigned char> abyZero(44, 0);
    abyZero[0] = 3;
    EXPECT_EQ(Decode(abyZero), "MULTILINESTRING EMPTY");
    abyZero[0] = 5;
    {
        Errors oErrors;
        ZEKErrorCode eErr = ZEKERR_NONE;
        EXPECT_EQ(Decode(abyZero, &eErr), "<null>");
        EXPECT_EQ(eErr, ZEKERR_FAILURE);
        EXPECT_TRUE(oErrors.aoErrors.empty());
    }
}

TEST(ShapeBin, MeasuresAllNaN)
{
    const double dfNaN = std::numeric_limits<double>::quiet_NaN();
    auto aby = Encode("LINESTRING M (0 0 1,1 1 2)");
    // M values follow the 2 points and the M range.
    PutDouble(aby, 44 + 4 + 32 + 16, dfNaN);
    PutDouble(aby, 44 + 4 + 32 + 24, dfNaN);
    EXPECT_EQ(Decode(aby), "LINESTRING (0 0,1 1)");
    auto abyMP = Encode("MULTIPOINT M ((1 2 6),(3 4 7))");
    PutDouble(abyMP, 56 + 32, dfNaN);
    PutDouble(abyMP, 56 + 40, dfNaN);
    ZEKGeometry *poGeom = nullptr;
    ASSERT_EQ(ZEKCreateFromShapeBin(abyMP.data(), &poGeom, static_cast<int>(abyMP.size())),
              ZEKERR_NONE);
    std::unique_ptr<ZEKGeometry> poHolder(poGeom);
    EXPECT_TRUE(poGeom->IsMeasured());
    EXPECT_TRUE(std::isnan(poGeom->toMultiPoint()->getGeometryRef(0)->getM()));
}

TEST(ShapeBin, CurveBlockIgnoredWhenCountIsTooLarge)
{
    auto aby = Encode("LINESTRING (0 0,1 1,2 0)");
    aby[0] = 50;
    aby[3] = 0x20;
    const size_t nOff = aby.size();
    aby.resize(nOff + 4 + 28);
    PutInt(aby, nOff, 2);  // two segments cannot fit in 28 bytes
    EXPECT_EQ(Decode(aby), "LINESTRING (0 0,1 1,2 0)");
}

TEST(ShapeBin, ZlibWrapped)
{
    const auto abyPlain = Encode("POLYGON Z ((0 0 1,0 10 1,10 10 1,10 0 1,0 0 1))");
    std::vector<unsigned char> abyZ(abyPlain.size() + 64);
    size_t nOut = 0;
    ASSERT_NE(QOXZLibDeflate(abyPlain.data(), abyPlain.size(), 9, abyZ.data(),
                             abyZ.size(), &nOut),
              nullptr);
    ASSERT_EQ(abyZ[0], 0x78);
    ASSERT_EQ(abyZ[1], 0xDA);
    std::vector<unsigned char> aby(12 + nOut);
    PutInt(aby, 4, static_cast<int>(abyPlain.size()));
    PutInt(aby, 8, static_cast<int>(nOut));
    memcpy(aby.data() + 12, abyZ.data(), nOut);
    EXPECT_EQ(Decode(aby), Decode(abyPlain));
    // A stated compressed size off by one: read as a plain record (type 0).
    PutInt(aby, 8, static_cast<int>(nOut) + 1);
    ZEKErrorCode eErr = ZEKERR_FAILURE;
    EXPECT_EQ(Decode(aby, &eErr), "<null>");
    EXPECT_EQ(eErr, ZEKERR_NONE);
}

namespace
{

struct Seg
{
    int nStart;
    int nType;
    std::vector<double> adf;
    int nFlags;  // written for arc and elliptic types
};

/* A general (type 50 or 51) one-part record with a curve block. */
std::vector<unsigned char> CurvedRecord(int nType, const std::vector<std::pair<double, double>> &aPts,
                                        const std::vector<Seg> &aSegs)
{
    const int n = static_cast<int>(aPts.size());
    std::vector<unsigned char> aby(44 + 4 + 16 * n + 4, 0);
    PutInt(aby, 0, nType | (0x20 << 24));
    PutInt(aby, 36, 1);
    PutInt(aby, 40, n);
    PutInt(aby, 44, 0);
    for (int i = 0; i < n; i++)
    {
        PutDouble(aby, 48 + 16 * i, aPts[i].first);
        PutDouble(aby, 56 + 16 * i, aPts[i].second);
    }
    PutInt(aby, 48 + 16 * n, static_cast<int>(aSegs.size()));
    for (const auto &s : aSegs)
    {
        size_t nOff = aby.size();
        aby.resize(nOff + 8 + 8 * s.adf.size() + (s.nType == 4 ? 0 : 4));
        PutInt(aby, nOff, s.nStart);
        PutInt(aby, nOff + 4, s.nType);
        nOff += 8;
        for (double d : s.adf)
        {
            PutDouble(aby, nOff, d);
            nOff += 8;
        }
        if (s.nType != 4)
            PutInt(aby, nOff, s.nFlags);
    }
    return aby;
}

}  // namespace

TEST(ShapeBin, CurvedParts)
{
    const struct
    {
        int nType;
        std::vector<std::pair<double, double>> aPts;
        std::vector<Seg> aSegs;
        const char *pszWkt;
    } asCases[] = {
        {50, {{0, 0}, {2, 0}}, {{0, 1, {1, 1}, 0x80}}, "COMPOUNDCURVE (CIRCULARSTRING (0 0,1 1,2 0))"},
        // Through a point with coinciding ends: a full circle on the diameter.
        {50, {{0, 0}, {0, 0}}, {{0, 1, {2, 0}, 0x80}}, "COMPOUNDCURVE (CIRCULARSTRING (0 0,1 -1,2 0,1 1,0 0))"},
        // About a centre, clockwise then counter-clockwise.
        {50, {{0, 0}, {2, 0}}, {{0, 1, {1, 0}, 0}}, "COMPOUNDCURVE (CIRCULARSTRING (0 0,1 1,2 0))"},
        {50, {{0, 0}, {2, 0}}, {{0, 1, {1, 0}, 0x08}}, "COMPOUNDCURVE (CIRCULARSTRING (0 0,1.0 -1,2 0))"},
        // Dropped by its flags: the span stays straight.
        {50, {{0, 0}, {2, 0}}, {{0, 1, {1, 0}, 0x01}}, "LINESTRING (0 0,2 0)"},
        {50, {{-1, 0}, {0, 0}, {2, 0}, {3, 0}}, {{1, 1, {1, 1}, 0x80}},
         "COMPOUNDCURVE ((-1 0,0 0),CIRCULARSTRING (0 0,1 1,2 0),(2 0,3 0))"},
        // A segment starting at the last vertex is ignored.
        {50, {{0, 0}, {1, 0}, {2, 0}}, {{2, 1, {1, 1}, 0x80}}, "LINESTRING (0 0,1 0,2 0)"},
        {50, {{0, 0}, {0.00001, 0}}, {{0, 4, {0, 1, 0, 1}, 0}}, "LINESTRING (0 0,0.00001 0.0)"},
        {51, {{0, 0}, {0, 0}}, {{0, 1, {2, 0}, 0x80}},
         "CURVEPOLYGON (COMPOUNDCURVE (CIRCULARSTRING (0 0,1 -1,2 0,1 1,0 0)))"},
    };
    for (const auto &c : asCases)
        EXPECT_EQ(Decode(CurvedRecord(c.nType, c.aPts, c.aSegs)), c.pszWkt) << c.pszWkt;

    // A Bezier turning by 90 degrees: at least 23 steps, ends kept exactly.
    ZEKGeometry *poGeom = nullptr;
    auto aby = CurvedRecord(50, {{0, 0}, {2, 2}}, {{0, 4, {1, 0, 2, 1}, 0}});
    ASSERT_EQ(ZEKCreateFromShapeBin(aby.data(), &poGeom, static_cast<int>(aby.size())),
              ZEKERR_NONE);
    std::unique_ptr<ZEKGeometry> poHolder(poGeom);
    ASSERT_EQ(poGeom->getGeometryType(), wkbLineString);
    const ZEKLineString *poLS = poGeom->toLineString();
    EXPECT_GE(poLS->getNumPoints(), 24);
    EXPECT_EQ(poLS->getX(poLS->getNumPoints() - 1), 2);
    EXPECT_EQ(poLS->getY(poLS->getNumPoints() - 1), 2);

    // A complete ellipse ends where it starts.
    aby = CurvedRecord(50, {{2, 0}, {2, 0}}, {{0, 5, {0, 0, 0, 2, 0.5}, 0x2000}});
    ASSERT_EQ(ZEKCreateFromShapeBin(aby.data(), &poGeom, static_cast<int>(aby.size())),
              ZEKERR_NONE);
    poHolder.reset(poGeom);
    ASSERT_EQ(poGeom->getGeometryType(), wkbLineString);
    EXPECT_GT(poGeom->toLineString()->getNumPoints(), 10);
    EXPECT_TRUE(poGeom->toLineString()->get_IsClosed());
    ZEKEnvelope sEnv;
    poGeom->getEnvelope(&sEnv);
    EXPECT_NEAR(sEnv.MaxY, 1, 1e-3);
    EXPECT_NEAR(sEnv.MinX, -2, 1e-3);
}

TEST(MultiPatch, PartsToGeometry)
{
    auto Build = [](std::vector<int> anStart, std::vector<int> anType,
                    std::vector<std::array<double, 3>> aPts)
    {
        std::vector<double> x, y, z;
        for (const auto &p : aPts)
        {
            x.push_back(p[0]);
            y.push_back(p[1]);
            z.push_back(p[2]);
        }
        std::unique_ptr<ZEKGeometry> poGeom(ZEKCreateFromMultiPatch(
            static_cast<int>(anType.size()), anStart.empty() ? nullptr : anStart.data(),
            anType.data(), static_cast<int>(aPts.size()), x.data(), y.data(), z.data()));
        return IsoWkt(poGeom.get());
    };
    using P = std::array<double, 3>;
    const P a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0}, d{1, 1, 0}, e{5, 5, 0}, f{6, 5, 0}, g{5, 6, 0};
    // Two triangles sharing the edge b-c.
    EXPECT_EQ(Build({0, 4}, {2, 2}, {a, b, c, a, b, d, c, b}),
              "TIN Z (((0 0 0,1 0 0,0 1 0,0 0 0)),((1 0 0,1 1 0,0 1 0,1 0 0)))");
    // A repeated part counts once.
    EXPECT_EQ(Build({0, 4, 8}, {2, 2, 2}, {a, b, c, a, a, b, c, a, b, d, c, b}),
              "TIN Z (((0 0 0,1 0 0,0 1 0,0 0 0)),((1 0 0,1 1 0,0 1 0,1 0 0)))");
    // Not connected: one multipolygon.
    EXPECT_EQ(Build({0, 4}, {2, 2}, {a, b, c, a, e, f, g, e}),
              "MULTIPOLYGON Z (((0 0 0,1 0 0,0 1 0,0 0 0)),((5 5 0,6 5 0,5 6 0,5 5 0)))");
    // 0x12 is an outer ring for the general path only.
    EXPECT_EQ(Build({0, 4}, {0x12, 2}, {a, b, c, a, b, d, c, b}),
              "MULTIPOLYGON Z (((0 0 0,1 0 0,0 1 0,0 0 0)),((1 0 0,1 1 0,0 1 0,1 0 0)))");
    // Fan of 4 vertices, triangles run of 7 vertices, strip of 4.
    EXPECT_EQ(Build({0}, {1}, {a, b, d, c}),
              "TIN Z (((0 0 0,1 0 0,1 1 0,0 0 0)),((0 0 0,1 1 0,0 1 0,0 0 0)))");
    EXPECT_EQ(Build({0}, {6}, {a, b, c, e, f, g, a}),
              "TIN Z (((0 0 0,1 0 0,0 1 0,0 0 0)),((5 5 0,6 5 0,5 6 0,5 5 0)))");
    EXPECT_EQ(Build({0}, {0}, {a, b, c, d}),
              "TIN Z (((0 0 0,1 0 0,0 1 0,0 0 0)),((1 0 0,0 1 0,1 1 0,1 0 0)))");
    // An inner ring with no polygon before it starts one; fans come before
    // the multipolygon.
    EXPECT_EQ(Build({0, 3, 6}, {3, 1, 2}, {e, f, g, a, b, c, a, b, c}),
              "GEOMETRYCOLLECTION Z (TIN Z (((0 0 0,1 0 0,0 1 0,0 0 0))),"
              "MULTIPOLYGON Z (((5 5 0,6 5 0,5 6 0,5 5 0)),((0 0 0,1 0 0,0 1 0,0 0 0))))");
    EXPECT_EQ(Build({0}, {9}, {a, b, c}), "GEOMETRYCOLLECTION EMPTY");

    // Through a shape record of type 31 (M values skipped).
    std::vector<unsigned char> aby(44 + 8 + 8 + 8 * 16 + 16 + 8 * 8 + 16 + 8 * 8, 0);
    PutInt(aby, 0, 31);
    PutInt(aby, 36, 2);
    PutInt(aby, 40, 8);
    PutInt(aby, 44, 0);
    PutInt(aby, 48, 4);
    PutInt(aby, 52, 2);
    PutInt(aby, 56, 2);
    const P aPts[] = {a, b, c, a, b, d, c, b};
    for (int i = 0; i < 8; i++)
    {
        PutDouble(aby, 60 + 16 * i, aPts[i][0]);
        PutDouble(aby, 68 + 16 * i, aPts[i][1]);
        PutDouble(aby, 60 + 128 + 16 + 8 * i, 7);
    }
    EXPECT_EQ(Decode(aby), "TIN Z (((0 0 7,1 0 7,0 1 7,0 0 7)),((1 0 7,1 1 7,0 1 7,1 0 7)))");
}

TEST(MultiPatch, GeometryToPartsAndRecord)
{
    auto Split = [](const char *pszWkt, bool bAllowTriangles, std::string &osParts)
    {
        ZEKGeometry *poGeom = nullptr;
        EXPECT_EQ(ZEKGeometryFactory::createFromWkt(pszWkt, nullptr, &poGeom), ZEKERR_NONE);
        std::unique_ptr<ZEKGeometry> poHolder(poGeom);
        int nParts = -1, nPoints = -1;
        int *panStart = nullptr, *panType = nullptr;
        ZEKRawPoint *pasPoints = nullptr;
        double *padfZ = nullptr;
        const ZEKErrorCode eErr = ZEKGeometryToMultiPatchParts(
            poGeom, bAllowTriangles, &nParts, &panStart, &panType, &nPoints, &pasPoints, &padfZ);
        osParts.clear();
        for (int i = 0; eErr == ZEKERR_NONE && i < nParts; i++)
            osParts += std::to_string(panStart[i]) + ":" + std::to_string(panType[i]) + " ";
        if (eErr == ZEKERR_NONE)
            osParts += "n=" + std::to_string(nPoints);
        VUQFree(panStart);
        VUQFree(panType);
        VUQFree(pasPoints);
        VUQFree(padfZ);
        return eErr;
    };
    std::string osParts;
    const char *pszTwo = "TIN Z (((0 0 0,1 0 0,0 1 0,0 0 0)),((0 0 0,0 1 0,-1 0 0,0 0 0)))";
    EXPECT_EQ(Split(pszTwo, true, osParts), ZEKERR_NONE);
    EXPECT_EQ(osParts, "0:1 n=4");
    EXPECT_EQ(Split(pszTwo, false, osParts), ZEKERR_NONE);
    EXPECT_EQ(osParts, "0:1 n=4");
    EXPECT_EQ(Split("TRIANGLE Z ((0 0 0,1 0 0,0 1 0,0 0 0))", false, osParts), ZEKERR_NONE);
    EXPECT_EQ(osParts, "0:1 n=3");
    EXPECT_EQ(Split("POLYGON Z ((0 0 0,1 0 0,1 1 0,0 1 0,0 0 0),(0.2 0.2 0,0.2 0.4 0,0.4 0.4 0,0.2 0.2 0))",
                    true, osParts),
              ZEKERR_NONE);
    EXPECT_EQ(osParts, "0:2 5:3 n=9");
    EXPECT_EQ(Split("LINESTRING (0 0,1 1)", true, osParts), ZEKERR_UNSUPPORTED_OPERATION);

    // Record round trip.
    ZEKGeometry *poGeom = nullptr;
    ASSERT_EQ(ZEKGeometryFactory::createFromWkt(pszTwo, nullptr, &poGeom), ZEKERR_NONE);
    std::unique_ptr<ZEKGeometry> poHolder(poGeom);
    unsigned char *pabyShape = nullptr;
    int nBytes = 0;
    ASSERT_EQ(ZEKWriteMultiPatchToShapeBin(poGeom, &pabyShape, &nBytes), ZEKERR_NONE);
    std::vector<unsigned char> aby(pabyShape, pabyShape + nBytes);
    VUQFree(pabyShape);
    EXPECT_EQ(nBytes, 60 + 8 + 24 * 4);
    EXPECT_EQ(Decode(aby), "TIN Z (((0 0 0,1 0 0,0 1 0,0 0 0)),((0 0 0,0 1 0,-1 0 0,0 0 0)))");
}
