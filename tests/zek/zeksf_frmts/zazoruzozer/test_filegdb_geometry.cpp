// Geometry blobs: every geometry type code written by the Python writer into
// a table's geometry field and read back through the table and the
// converter, compared with shapely's geometry of the same coordinates (hand
// written WKT where shapely has no M); curves, multipatches, refusals; the
// extent tests on blobs.
#include "filegdb_test_helpers.h"

#include "qox_error.h"

using namespace ZazoRuzoZER;
using fgdbtest::RunWriter;
using ReportCatcher = fgdbtest::Catcher;
using voxatest::DebugReports;

namespace
{

const char *kGeometryScript = R"PY(
from shapely.geometry import Point, MultiPoint, LineString, MultiLineString, Polygon, MultiPolygon
from shapely import wkt as W
gfd = geomfield(xo=-400.0, yo=-300.0, s=1000.0, has_z=True, has_m=True,
                zo=-100.0, zs=1000.0, mo=-50.0, ms=100.0, grids=[10.0])
gf = GF(gfd)
cases = []
def add(name, blob, expected):
    cases.append((name, blob, expected))
def q(p):
    return quant(gf, [p])[0]
def qz(v): return gf.Z(gf.qz(v))
def qm(v): return gf.M(gf.qm(v))
def sw(g): return W.dumps(g, trim=True, rounding_precision=15)
def fmt(v): return repr(v)
def zm_text(kind, pts, zs=None, ms=None):
    tag = ' ZM' if zs and ms else (' Z' if zs else (' M' if ms else ''))
    coords = []
    for i, p in enumerate(pts):
        c = [fmt(p[0]), fmt(p[1])]
        if zs: c.append(fmt(qz(zs[i])))
        if ms: c.append(fmt(qm(ms[i])))
        coords.append(' '.join(c))
    return kind + tag + ' (' + ', '.join(coords) + ')'

P = (12.345, -6.5)
add('pt', blob_point(gf, 1, *P), sw(Point(q(P))))
add('pt52', blob_point(gf, 52, *P), sw(Point(q(P))))
add('ptz', blob_point(gf, 9, 1.5, 2.25, 3.125), sw(Point(q((1.5, 2.25)) + (qz(3.125),))))
add('ptzbit', blob_point(gf, 1 | 0x80000000, 1.5, 2.25, 3.125), sw(Point(q((1.5, 2.25)) + (qz(3.125),))))
add('ptzm', blob_point(gf, 11, 1.5, 2.25, 3.125, 7.5), zm_text('POINT', [q((1.5, 2.25))], [3.125], [7.5]))
add('ptm', blob_point(gf, 21, 1.5, 2.25, m=7.5), zm_text('POINT', [q((1.5, 2.25))], None, [7.5]))

mp = [(1.0, 2.0), (-3.5, 4.25), (100.125, -250.0), (1.0, 2.0)]
mz = [1.0, -2.0, 3.5, 0.0]
mm = [10.0, 20.0, -30.0, 0.5]
add('mp', blob_multipoint(gf, 8, mp), sw(MultiPoint([q(p) for p in mp])))
add('mpz', blob_multipoint(gf, 20, mp, zs=mz), sw(MultiPoint([q(p) + (qz(z),) for p, z in zip(mp, mz)])))
add('mpm', blob_multipoint(gf, 28, mp, ms=mm),
    'MULTIPOINT M (' + ', '.join('(%r %r %r)' % (q(p) + (qm(m),)) for p, m in zip(mp, mm)) + ')')
add('mpmshort', blob_multipoint(gf, 28, mp, ms=[]), sw(MultiPoint([q(p) for p in mp])))
add('mpempty', blob_multipoint(gf, 8, []), 'MULTIPOINT EMPTY')

l1 = [(0.0, 0.0), (10.5, 0.25), (20.0, -5.0)]
l2 = [(-7.0, 3.0), (-8.0, 4.0)]
lz = [1.0, 2.0, 3.0, 4.0, 5.0]
lm = [5.0, 6.0, 7.0, 8.0, 9.0]
add('ls', blob_parts(gf, 3, [l1]), sw(LineString([q(p) for p in l1])))
add('mls', blob_parts(gf, 3, [l1, l2]), sw(MultiLineString([[q(p) for p in l1], [q(p) for p in l2]])))
add('mlsz', blob_parts(gf, 10, [l1, l2], zs=lz),
    sw(MultiLineString([[q(p) + (qz(z),) for p, z in zip(l1, lz[:3])], [q(p) + (qz(z),) for p, z in zip(l2, lz[3:])]])))
add('lsm', blob_parts(gf, 23, [l1], ms=lm[:3]), zm_text('LINESTRING', [q(p) for p in l1], None, lm[:3]))
add('lszm', blob_parts(gf, 13, [l1], zs=lz[:3], ms=lm[:3]), zm_text('LINESTRING', [q(p) for p in l1], lz[:3], lm[:3]))
add('lszm_noM', blob_parts(gf, 13, [l1], zs=lz[:3]), sw(LineString([q(p) + (qz(z),) for p, z in zip(l1, lz)])))
add('lsempty', blob_parts(gf, 3, []), 'LINESTRING EMPTY')

outer1 = [(0.0, 0.0), (0.0, 10.0), (10.0, 10.0), (10.0, 0.0), (0.0, 0.0)]
hole1 = [(2.0, 2.0), (4.0, 2.0), (4.0, 4.0), (2.0, 2.0)]
outer2 = [(20.0, 0.0), (20.0, 5.0), (25.0, 5.0), (20.0, 0.0)]
def qr(r): return [q(p) for p in r]
add('poly', blob_parts(gf, 5, [outer1]), sw(Polygon(qr(outer1))))
add('polyholes', blob_parts(gf, 5, [outer1, hole1, outer2]),
    sw(MultiPolygon([Polygon(qr(outer1), [qr(hole1)]), Polygon(qr(outer2))])))
add('polyz', blob_parts(gf, 19, [outer1], zs=[1.0, 2.0, 3.0, 4.0, 1.0]),
    sw(Polygon([q(p) + (qz(z),) for p, z in zip(outer1, [1.0, 2.0, 3.0, 4.0, 1.0])])))
add('polyempty', blob_parts(gf, 5, []), 'POLYGON EMPTY')
add('unhandled53', varuint(53) + bytes(4), None)
add('nullgeom', varuint(0), None)

# curves: an arc through (1,1) from (0,0) to (2,0), given by its interior point
arc_body = struct.pack('<2di', 1.0, 1.0, 0x80)
add('curve', blob_parts(gf, 50 | 0x20000000, [[(0.0, 0.0), (2.0, 0.0)]], curves=[(0, 1, arc_body)]), 'CURVE')
add('curve_m42', blob_parts(gf, 50 | 0x20000000 | 0x40000000, [[(0.0, 0.0), (2.0, 0.0)]],
    curves=[(0, 1, arc_body)], m_marker=True), 'CURVE')
add('curve_bad', blob_parts(gf, 50 | 0x20000000, [[(0.0, 0.0), (2.0, 0.0)]], curves=[(0, 3, bytes(20))]),
    sw(LineString([q((0.0, 0.0)), q((2.0, 0.0))])))

# multipatch: a triangle strip of 4 vertices
strip = [(0.0, 0.0), (0.0, 1.0), (1.0, 0.0), (1.0, 1.0)]
add('mpatch', blob_parts(gf, 32, [strip], zs=[1.0, 2.0, 3.0, 4.0], multipatch_types=[0]), 'PATCH')
add('mpatch54', blob_parts(gf, 54, [strip], multipatch_types=[0]), 'PATCH')

# part sizes above the point count
bad = bytearray(blob_parts(gf, 3, [l1, l2]))
add('badparts', varuint(3) + varuint(5) + varuint(2) + extent_bytes(gf, l1) + varuint(9) + bytes(20), None)

fields = [fld('OBJECTID', 6), fld('name', 4), gfd]
rows = [[name, blob] for name, blob, exp in cases]
write_table('g', fields, rows, geomtype=3, table_z=True, table_m=True)
for name, blob, exp in cases:
    print('%s\t%s' % (name, 'NULL' if exp is None else exp))
)PY";

}  // namespace

TEST(FileGDBGeometry, BlobsReadBack)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("shapely");
    voxatest::ScratchDir oDir("fgdb_geom");
    std::string osOut;
    ASSERT_TRUE(RunWriter(oDir.Dir(), kGeometryScript, osOut));
    const auto oExpected = fgdbtest::ParseKV(osOut);

    FileGDBTable oTable;
    ASSERT_TRUE(oTable.Open((oDir / "g.gdbtable").c_str()));
    ASSERT_EQ(oTable.GetGeomFieldIndex(), 1);
    std::unique_ptr<FileGDBZEKGeometryConverter> poConv(
        FileGDBZEKGeometryConverter::Create(fgdbtest::GeomFieldOf(oTable)));
    int nCases = 0;
    for (int iRow = 0; iRow < oTable.GetTotalRecordCount(); iRow++)
    {
        ASSERT_TRUE(oTable.SelectRow(iRow));
        const std::string osName = oTable.GetFieldValue(0)->String;
        SCOPED_TRACE(osName);
        const ZEKField *psBlob = oTable.GetFieldValue(1);
        ASSERT_NE(psBlob, nullptr);
        const std::string &osExp = oExpected.at(osName);
        ReportCatcher oCatcher(DebugReports::Apart);
        std::unique_ptr<ZEKGeometry> poGeom(poConv->GetAsGeometry(psBlob));
        nCases++;
        if (osExp == "NULL")
        {
            EXPECT_EQ(poGeom, nullptr);
            if (osName == "unhandled53")
            {
                EXPECT_EQ(ReportCatcher::CountIn(
                              oCatcher.m_aosDebug,
                              "Unhandled geometry type = 53"),
                          1);
            }
            if (osName == "badparts")
            {
                EXPECT_TRUE(oCatcher.Has("Error occurred in"));
            }
            if (osName == "nullgeom")
            {
                EXPECT_TRUE(oCatcher.m_aosMsg.empty());
            }
            continue;
        }
        ASSERT_NE(poGeom, nullptr);
        if (osExp == "CURVE")
        {
            const std::string osWkt = fgdbtest::ToWkt(poGeom.get());
            EXPECT_NE(osWkt.find("CIRCULARSTRING"), std::string::npos)
                << osWkt;
            EXPECT_EQ(osWkt.find(" M "), std::string::npos) << osWkt;
            ZEKEnvelope sEnv;
            poGeom->getEnvelope(&sEnv);
            EXPECT_NEAR(sEnv.MaxY, 1.0, 1e-9);
            continue;
        }
        if (osExp == "PATCH")
        {
            ZEKEnvelope3D sEnv;
            poGeom->getEnvelope(&sEnv);
            EXPECT_NEAR(sEnv.MaxX, 1.0, 1e-9);
            EXPECT_NEAR(sEnv.MaxY, 1.0, 1e-9);
            EXPECT_NEAR(sEnv.MaxZ, osName == "mpatch" ? 4.0 : 0.0, 1e-9);
            continue;
        }
        EXPECT_TRUE(fgdbtest::SameGeometry(poGeom.get(), osExp));
        if (osName == "curve_bad")
        {
            EXPECT_TRUE(oCatcher.Has("Error occurred in"));
        }
        else
        {
            EXPECT_TRUE(oCatcher.m_aosMsg.empty()) << oCatcher.m_aosMsg[0];
        }
    }
    EXPECT_EQ(nCases, static_cast<int>(oExpected.size()));
}

/* The documented point example, running deltas across parts, and blobs
 * whose M block is short or truncated. */
TEST(FileGDBGeometry, HandBuiltBlobs)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("uuid");
    voxatest::ScratchDir oDir("fgdb_geom2");
    std::string osOut;
    ASSERT_TRUE(RunWriter(oDir.Dir(), R"PY(
write_table('g', [geomfield(xo=-400.0, yo=-400.0, s=10.0, has_m=True, mo=0.0, ms=1.0)],
            [[b'\x01']], geomtype=1)
)PY",
                          osOut));
    FileGDBTable oTable;
    ASSERT_TRUE(oTable.Open((oDir / "g.gdbtable").c_str()));
    std::unique_ptr<FileGDBZEKGeometryConverter> poConv(
        FileGDBZEKGeometryConverter::Create(fgdbtest::GeomFieldOf(oTable)));
    struct Case
    {
        const char *pszHex;
        const char *pszWkt;  // null: refused
    };
    const Case asCases[] = {
        {"010b15", "POINT (-399 -398)"},
        // 2 parts of 2 points, X deltas +10 +10 -5 +20 (second part starts
        // at 15 integer units).
        {"03040200000000" "02" "0a00" "0a00" "4500" "1400",
         "MULTILINESTRING ((-399 -400,-398 -400),(-398.5 -400,-396.5 -400))"},
        // Type 28 (M) with fewer bytes left than points: no M.
        {"1c0300000000" "0200" "0200" "0200", "MULTIPOINT (-399.8 -400,"
                                                "-399.6 -400,-399.4 -400)"},
        // Same with enough bytes for M but truncated after the first.
        {"1c0300000000" "0200" "0200" "0200" "8001" "8001", nullptr},
        // Polyline type 23 (M) whose M block is missing: no M.
        {"17020100000000" "0200" "0200", "LINESTRING (-399.8 -400,-399.6 -400)"},
        // Part sizes beyond the point count.
        {"0302020000000003" "0000" "0000", nullptr},
        // Point count above the bytes left.
        {"0363", nullptr},
    };
    for (const Case &c : asCases)
    {
        SCOPED_TRACE(c.pszHex);
        fgdbtest::Blob oBlob(fgdbtest::FromHex(c.pszHex));
        ReportCatcher oCatcher(DebugReports::Drop);
        std::unique_ptr<ZEKGeometry> poGeom(
            poConv->GetAsGeometry(oBlob.Field()));
        if (c.pszWkt == nullptr)
        {
            EXPECT_EQ(poGeom, nullptr) << fgdbtest::ToWkt(poGeom.get());
            EXPECT_TRUE(oCatcher.Has("Error occurred in"));
        }
        else
        {
            EXPECT_TRUE(fgdbtest::SameGeometry(poGeom.get(), c.pszWkt));
        }
    }
}

/* Extent tests: stored extents against the integer filter envelope. */
TEST(FileGDBGeometry, ExtentTests)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("uuid");
    voxatest::ScratchDir oDir("fgdb_extent");
    std::string osOut;
    ASSERT_TRUE(RunWriter(oDir.Dir(), R"PY(
gfd = geomfield(xo=-100.0, yo=-100.0, s=10.0)
gf = GF(gfd)
rows = [[blob_point(gf, 1, 5.0, 6.0)],
        [blob_parts(gf, 3, [[(0.0, 0.0), (10.0, 20.0)]])],
        [blob_multipoint(gf, 8, [(30.0, 30.0), (40.0, 35.0)])],
        [blob_parts(gf, 5, [])],
        [blob_parts(gf, 51 | 0x20000000, [[(0.0, 0.0), (2.0, 0.0)]], curves=[])],
        [varuint(3) + varuint(2) + varuint(1)]]
write_table('g', [gfd], rows, geomtype=3)
)PY",
                          osOut));
    FileGDBTable oTable;
    ASSERT_TRUE(oTable.Open((oDir / "g.gdbtable").c_str()));
    struct Env
    {
        double x0, y0, x1, y1;
    };
    auto Intersects = [&](int iRow, const Env &e)
    {
        ZEKEnvelope sEnv;
        sEnv.MinX = e.x0;
        sEnv.MinY = e.y0;
        sEnv.MaxX = e.x1;
        sEnv.MaxY = e.y1;
        oTable.SetFilterEnvelope(&sEnv);
        EXPECT_TRUE(oTable.SelectRow(iRow));
        return oTable.BlobIntersectsFilterEnvelope(oTable.GetFieldValue(0));
    };
    // The point at (5, 6): the bounds are inclusive.
    EXPECT_TRUE(Intersects(0, {5, 6, 5, 6}));
    EXPECT_TRUE(Intersects(0, {-1000, -1000, 5, 6}));
    EXPECT_FALSE(Intersects(0, {5.2, 6, 10, 10}));
    EXPECT_FALSE(Intersects(0, {0, 0, 4.8, 10}));
    // The line from (0,0) to (10,20).
    EXPECT_TRUE(Intersects(1, {9, 19, 50, 50}));
    EXPECT_FALSE(Intersects(1, {10.5, 0, 50, 50}));
    EXPECT_FALSE(Intersects(1, {-50, -50, -1, 50}));
    EXPECT_FALSE(Intersects(1, {-50, 21, 50, 50}));
    EXPECT_TRUE(Intersects(2, {39, 34, 39, 34}));
    EXPECT_FALSE(Intersects(2, {0, 0, 29, 29}));
    // Empty geometries pass.
    EXPECT_TRUE(Intersects(3, {1000, 1000, 2000, 2000}));
    EXPECT_TRUE(Intersects(4, {-1, -1, 1, 1}));
    EXPECT_FALSE(Intersects(4, {5, 5, 6, 6}));
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_TRUE(Intersects(5, {1000, 1000, 2000, 2000}));
        EXPECT_TRUE(oCatcher.Has("Error occurred in"));
    }
    oTable.SetFilterEnvelope(nullptr);

    ZEKEnvelope sEnv;
    ASSERT_TRUE(oTable.SelectRow(0));
    ASSERT_TRUE(oTable.GetBlobExtent(oTable.GetFieldValue(0), &sEnv));
    EXPECT_EQ(sEnv.MinX, 5.0);
    EXPECT_EQ(sEnv.MaxY, 6.0);
    ASSERT_TRUE(oTable.SelectRow(1));
    ASSERT_TRUE(oTable.GetBlobExtent(oTable.GetFieldValue(0), &sEnv));
    EXPECT_EQ(sEnv.MinX, 0.0);
    EXPECT_EQ(sEnv.MaxX, 10.0);
    EXPECT_EQ(sEnv.MaxY, 20.0);
    ASSERT_TRUE(oTable.SelectRow(3));
    sEnv.MinX = 42.0;
    ASSERT_TRUE(oTable.GetBlobExtent(oTable.GetFieldValue(0), &sEnv));
    EXPECT_EQ(sEnv.MinX, 42.0);
    ReportCatcher oCatcher(DebugReports::Drop);
    ASSERT_TRUE(oTable.SelectRow(5));
    EXPECT_FALSE(oTable.GetBlobExtent(oTable.GetFieldValue(0), &sEnv));
}
