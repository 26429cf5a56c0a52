// Table reader: tables written by an independent Python writer of the
// documented layout read back field for field; offset files with and without
// block maps; the row scan without an offset file; refusals of broken
// structures; the varint, date and GUID decoders; index descriptions.
#include "filegdb_test_helpers.h"

#include "qox_error.h"

using namespace ZazoRuzoZER;
using fgdbtest::RunWriter;
using ReportCatcher = fgdbtest::Catcher;
using voxatest::DebugReports;

namespace
{

/* Canonical text of a decoded value, as the Python side prints it. */
std::string ValueText(const FileGDBField *poField, const ZEKField *psVal)
{
    if (psVal == nullptr)
        return "NULL";
    switch (poField->GetType())
    {
        case FileGDBFieldType::Int16:
        case FileGDBFieldType::Int32:
            return QOXSPrintf("%d", psVal->Integer);
        case FileGDBFieldType::Float32:
        case FileGDBFieldType::Float64:
            return QOXSPrintf("%.17g", psVal->Real);
        case FileGDBFieldType::DateTime:
            return QOXSPrintf("%04d/%02d/%02d %02d:%02d:%02d",
                              psVal->Date.Year, psVal->Date.Month,
                              psVal->Date.Day, psVal->Date.Hour,
                              psVal->Date.Minute,
                              static_cast<int>(psVal->Date.Second));
        case FileGDBFieldType::Binary:
        case FileGDBFieldType::Geometry:
        {
            std::string osHex;
            for (int i = 0; i < psVal->Binary.nCount; i++)
                osHex += QOXSPrintf("%02x", psVal->Binary.paData[i]);
            return osHex;
        }
        case FileGDBFieldType::Raster:
            if (static_cast<const FileGDBRasterField *>(poField)
                    ->GetRasterType() == FileGDBRasterType::Integer)
                return QOXSPrintf("%d", psVal->Integer);
            return psVal->String;
        default:
            return psVal->String;
    }
}

const char *kAllTypesScript = R"PY(
import datetime, uuid
utf8 = UTF8
fields = [
    fld('OBJECTID', 6),
    fld('i16', 0, True, default=-7),
    fld('i32', 1, False, default_raw=b'\x01\x00'),
    fld('f32', 2, True),
    fld('f64', 3, False, default=2.5),
    fld('str', 4, True, width=40, default='d\u00e9f'),
    fld('dt', 5, True, default=25569.5),
    fld('bin', 8, True),
    fld('guid', 10, True),
    fld('gid', 11, False),
    fld('xml', 12, True),
    fld('ras', 9, True, xo=0.0, yo=0.0, s=1.0, raster_type=1, no_cs=True),
]
def g(i): return bytes((i * 16 + k) & 0xFF for k in range(16))
rows = []
for i in range(40):
    if i % 7 == 5:
        rows.append(None)
        continue
    nul = (i % 3 == 1)
    rows.append([
        None if nul else -32768 + i * 1000,
        -2000000000 + i * 99991,
        None if nul else i * 0.25,
        i / 3.0,
        None if i % 4 == 2 else ('\u00e9t\u00e9 \u4e2d %d' % i) * (1 + i % 3),
        None if nul else 25569.0 + i * 1.5 + 0.25,
        None if nul else bytes(range(i % 9)),
        None if i % 5 == 3 else g(i),
        g(i + 100),
        None if nul else '<a n="%d"/>' % i,
        None if i % 2 else i * 11,
    ])
write_table('t', fields, rows, utf8=utf8, tablx_kw=dict(size=SIZE))
def dt(v):
    d = datetime.datetime(1899, 12, 30) + datetime.timedelta(seconds=int((v - 25569.0) * 86400.0) + 25569 * 86400)
    return d.strftime('%Y/%m/%d %H:%M:%S')
def f17(v):
    return '%.17g' % v
for i, r in enumerate(rows):
    if r is None:
        print('absent\t%d' % i)
        continue
    conv = [str, str, lambda v: f17(struct.unpack('<f', struct.pack('<f', v))[0]), f17,
            str, dt, lambda v: v.hex(),
            lambda v: '{' + str(uuid.UUID(bytes_le=v)).upper() + '}',
            lambda v: '{' + str(uuid.UUID(bytes_le=v)).upper() + '}', str, str]
    for k, v in enumerate(r):
        print('%d.%d\t%s' % (i, k, 'NULL' if v is None else conv[k](v)))
)PY";

}  // namespace

/* Every field type, null flags, absent rows, both text encodings and all
 * offset entry sizes: the values decoded equal what the writer stored. */
TEST(FileGDBTable, AllFieldTypesReadBack)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("uuid");
    struct Case
    {
        bool bUTF8;
        int nOffsetSize;
    };
    for (const Case &c : {Case{true, 4}, Case{false, 5}, Case{true, 6}})
    {
        SCOPED_TRACE(c.nOffsetSize);
        voxatest::ScratchDir oDir("fgdb_types");
        std::string osCode = kAllTypesScript;
        osCode.replace(osCode.find("UTF8"), 4, c.bUTF8 ? "True" : "False");
        osCode.replace(osCode.find("SIZE"), 4,
                       std::to_string(c.nOffsetSize));
        std::string osOut;
        ASSERT_TRUE(RunWriter(oDir.Dir(), osCode, osOut));
        const auto oExpected = fgdbtest::ParseKV(osOut);

        FileGDBTable oTable;
        ASSERT_TRUE(oTable.Open((oDir / "t.gdbtable").c_str(), "t"));
        EXPECT_EQ(oTable.GetObjectIdFieldName(), "OBJECTID");
        ASSERT_EQ(oTable.GetFieldCount(), 11);
        EXPECT_EQ(oTable.GetTotalRecordCount(), 40);
        EXPECT_EQ(oTable.GetValidRecordCount(), 40 - 5);
        EXPECT_EQ(oTable.GetFieldIndex("xml"), 9);
        EXPECT_EQ(oTable.GetFieldIndex("XML"), -1);
        EXPECT_EQ(oTable.GetField(4)->GetMaxWidth(), 40);

        // Defaults: natural sizes only.
        EXPECT_EQ(oTable.GetField(0)->GetDefault()->Integer, -7);
        EXPECT_TRUE(ZEK_RawField_IsUnset(oTable.GetField(1)->GetDefault()));
        EXPECT_EQ(oTable.GetField(3)->GetDefault()->Real, 2.5);
        EXPECT_STREQ(oTable.GetField(4)->GetDefault()->String, "d\xc3\xa9" "f");
        EXPECT_EQ(oTable.GetField(5)->GetDefault()->Date.Hour, 12);

        for (int iRow = 0; iRow < 40; iRow++)
        {
            const std::string osRow = std::to_string(iRow);
            if (oExpected.find(osRow + ".0") == oExpected.end())
            {
                EXPECT_FALSE(oTable.SelectRow(iRow)) << iRow;
                EXPECT_FALSE(oTable.HasGotError());
                continue;
            }
            ASSERT_TRUE(oTable.SelectRow(iRow)) << iRow;
            for (int iField = 0; iField < 11; iField++)
            {
                const ZEKField *psVal = oTable.GetFieldValue(iField);
                ASSERT_FALSE(oTable.HasGotError());
                EXPECT_EQ(ValueText(oTable.GetField(iField), psVal),
                          oExpected.at(osRow + "." + std::to_string(iField)))
                    << "row " << iRow << " field " << iField;
            }
        }
        // Walking the present rows skips the absent slots.
        int nPresent = 0;
        for (int iRow = oTable.SelectNextNonEmptyRow(0); iRow >= 0;
             iRow = iRow + 1 < 40 ? oTable.SelectNextNonEmptyRow(iRow + 1)
                                  : -1)
            nPresent++;
        EXPECT_EQ(nPresent, 35);
    }
}

/* Field access out of order restarts the decoding; a string asked twice is
 * the same; a bad length sets a sticky error until the next row. */
TEST(FileGDBTable, DecodingOrderAndErrors)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("uuid");
    voxatest::ScratchDir oDir("fgdb_order");
    std::string osOut;
    ASSERT_TRUE(RunWriter(oDir.Dir(), R"PY(
fields = [fld('a', 1), fld('s', 4, True), fld('b', 1), fld('t', 4)]
rows = [[1, 'one', 2, 'x'], [3, None, 4, 'yy'], [5, 'five', 6, 'z']]
data, offs = gdbtable(fields, rows)
data = bytearray(data)
# row 2: make the length of 't' run past the blob
p = offs[2] + 4 + 1 + 4 + 1 + 4 + 4
assert data[p] == 1
data[p] = 0x7F
write('t.gdbtable', bytes(data))
write('t.gdbtablx', gdbtablx(offs))
)PY",
                          osOut));
    FileGDBTable oTable;
    ASSERT_TRUE(oTable.Open((oDir / "t.gdbtable").c_str()));
    ASSERT_TRUE(oTable.SelectRow(0));
    EXPECT_STREQ(oTable.GetFieldValue(3)->String, "x");
    EXPECT_EQ(oTable.GetFieldValue(0)->Integer, 1);
    EXPECT_STREQ(oTable.GetFieldValue(1)->String, "one");
    EXPECT_STREQ(oTable.GetFieldValue(1)->String, "one");
    EXPECT_EQ(oTable.GetFieldValue(2)->Integer, 2);

    ASSERT_TRUE(oTable.SelectRow(1));
    EXPECT_EQ(oTable.GetFieldValue(1), nullptr);
    EXPECT_FALSE(oTable.HasGotError());
    EXPECT_EQ(oTable.GetFieldValue(2)->Integer, 4);
    EXPECT_STREQ(oTable.GetFieldValue(3)->String, "yy");

    ASSERT_TRUE(oTable.SelectRow(2));
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_EQ(oTable.GetFieldValue(3), nullptr);
        EXPECT_TRUE(oTable.HasGotError());
        EXPECT_EQ(oTable.GetFieldValue(0), nullptr);
        EXPECT_TRUE(oCatcher.Has("Error occurred in"));
    }
    ASSERT_TRUE(oTable.SelectRow(0));
    EXPECT_FALSE(oTable.HasGotError());
    EXPECT_EQ(oTable.GetFieldValue(0)->Integer, 1);

    ReportCatcher oCatcher(DebugReports::Drop);
    EXPECT_FALSE(oTable.SelectRow(3));
    EXPECT_EQ(oTable.GetCurRow(), -1);
    EXPECT_EQ(oCatcher.m_anNum.size(), 1U);
}

/* A block map with blocks 0 and 2 stored: row 2050 is entry 1026, rows of
 * block 1 are absent without reading, the walk jumps over them. */
TEST(FileGDBTable, BlockMap)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("uuid");
    voxatest::ScratchDir oDir("fgdb_blockmap");
    std::string osOut;
    ASSERT_TRUE(RunWriter(oDir.Dir(), R"PY(
fields = [fld('v', 1)]
rows = []
for r in range(2100):
    rows.append(None if 1024 <= r < 2048 or r in (3, 2048) else [r * 7])
offs = write_table('t', fields, rows, tablx_kw=dict(blockmap=[1, 0, 1], size=4))
)PY",
                          osOut));
    FileGDBTable oTable;
    ASSERT_TRUE(oTable.Open((oDir / "t.gdbtable").c_str()));
    EXPECT_EQ(oTable.GetTotalRecordCount(), 2100);
    EXPECT_EQ(oTable.GetValidRecordCount(), 2100 - 1024 - 2);
    EXPECT_EQ(oTable.GetRowOffset(1500), 0U);
    ASSERT_TRUE(oTable.SelectRow(2050));
    EXPECT_EQ(oTable.GetFieldValue(0)->Integer, 2050 * 7);
    ASSERT_TRUE(oTable.SelectRow(5));  // backwards: cache recount
    EXPECT_EQ(oTable.GetFieldValue(0)->Integer, 35);
    EXPECT_EQ(oTable.SelectNextNonEmptyRow(1024), 2049);
    EXPECT_EQ(oTable.SelectNextNonEmptyRow(3), 4);
    EXPECT_EQ(oTable.SelectNextNonEmptyRow(2099), 2099);
    EXPECT_EQ(oTable.GetFieldValue(0)->Integer, 2099 * 7);
}

/* Broken structures are refused with the corruption report. */
TEST(FileGDBTable, RefusedStructures)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("uuid");
    voxatest::ScratchDir oDir("fgdb_refused");
    std::string osOut;
    ASSERT_TRUE(RunWriter(oDir.Dir(), R"PY(
base = [fld('OBJECTID', 6), fld('v', 1)]
rows = [[1], [2]]
def table(name, fields=base, section=None, tablx_kw=None, **kw):
    write_table(name, fields, rows, section=section, tablx_kw=tablx_kw, **kw)
table('len9', section=field_section(base, length_override=9))
table('len10m', section=field_section(base, length_override=10485761))
table('type13', fields=base + [fld('bad', 13)])
table('oid2', fields=base + [fld('OID2', 6)])
gf = geomfield()
table('grid0', fields=base + [dict(gf, grid_count=0, grids=[])], geomtype=1)
table('grid4', fields=base + [dict(gf, grids=[1.0, 2.0, 3.0, 4.0])], geomtype=1)
table('scale0', fields=base + [dict(gf, s=0.0)], geomtype=1)
table('geom2', fields=base + [gf, dict(gf, name='G2')], geomtype=1)
table('strdef', fields=base + [fld('s', 4, default='abc', default_len=200)])
table('size3', tablx_kw=dict(size=3))
table('size7', tablx_kw=dict(size=7))
table('b0t5', tablx_kw=dict(nblocks_override=0, total=5))
def patched_map(name, bits):
    data, offs = gdbtable(base, rows)
    write(name + '.gdbtable', data)
    x = bytearray(gdbtablx(offs + [0] * 1100, blockmap=[1, 1, 0]))
    x[-1] = bits
    write(name + '.gdbtablx', bytes(x))
patched_map('mapmore', 0b111)
patched_map('mapless', 0b001)
data, offs = gdbtable(base, rows, valid=-1)
write('negvalid.gdbtable', data)
write('negvalid.gdbtablx', gdbtablx(offs))
)PY",
                          osOut));
    for (const char *pszName :
         {"len9", "len10m", "type13", "oid2", "grid0", "grid4", "scale0",
          "geom2", "strdef", "size3", "size7", "b0t5", "mapmore", "mapless",
          "negvalid"})
    {
        SCOPED_TRACE(pszName);
        ReportCatcher oCatcher(DebugReports::Apart);
        FileGDBTable oTable;
        EXPECT_FALSE(
            oTable.Open((oDir / (std::string(pszName) + ".gdbtable")).c_str()));
        EXPECT_TRUE(oCatcher.Has("Error occurred in zek/zeksf_frmts/"
                                 "zazoruzozer/filegdbtable"));
        if (std::string(pszName) == "type13")
        {
            EXPECT_EQ(ReportCatcher::CountIn(oCatcher.m_aosDebug,
                                             "Unhandled field type : 13"),
                      1);
        }
    }
    ReportCatcher oCatcher(DebugReports::Drop);
    FileGDBTable oTable;
    EXPECT_FALSE(oTable.Open((oDir / "missing.gdbtable").c_str(), "lyr"));
    EXPECT_TRUE(oCatcher.Has("Cannot open"));
    EXPECT_TRUE(oCatcher.Has("(layer lyr)"));
    EXPECT_EQ(oCatcher.m_anNum[0], 4);
}

/* Field descriptions that are accepted: the Int32 default of 2 bytes is
 * skipped, a raster field without coordinate system, geometry field
 * parameters and grid sizes, unknown raster and table geometry types. */
TEST(FileGDBTable, FieldDescriptions)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("uuid");
    voxatest::ScratchDir oDir("fgdb_fields");
    std::string osOut;
    ASSERT_TRUE(RunWriter(oDir.Dir(), R"PY(
gf = geomfield(xo=-400.0, yo=-300.0, s=10.0, has_z=True, has_m=True,
               zo=-5.0, zs=100.0, mo=-7.0, ms=50.0, grids=[12.5, 50.0],
               srs='PROJCS["\u00e9"]', extent=(1.0, 2.0, 3.0, 4.0))
fields = [fld('OBJECTID', 6), fld('a', 1, default_raw=b'\x05\x00'), gf,
          fld('r', 9, True, no_cs=True, raster_type=1),
          fld('r2', 9, True, column='COL', xo=1.0, yo=2.0, s=3.0, has_m=True,
              mo=0.0, ms=1.0, raster_type=7)]
write_table('t', fields, [[1, None, None, None]], geomtype=7, table_z=True,
            table_m=True)
)PY",
                          osOut));
    ReportCatcher oCatcher(DebugReports::Apart);
    FileGDBTable oTable;
    ASSERT_TRUE(oTable.Open((oDir / "t.gdbtable").c_str()));
    EXPECT_EQ(oTable.GetTableGeometryType(), FileGDBTableGeometryType::None);
    EXPECT_EQ(ReportCatcher::CountIn(oCatcher.m_aosDebug,
                                     "Unknown table geometry type: 7"),
              1);
    EXPECT_TRUE(oCatcher.Has("Unknown raster field type 7"));
    EXPECT_TRUE(oTable.GetGeomTypeHasZ());
    EXPECT_TRUE(oTable.GetGeomTypeHasM());
    ASSERT_EQ(oTable.GetFieldCount(), 4);
    EXPECT_TRUE(ZEK_RawField_IsUnset(oTable.GetField(0)->GetDefault()));
    ASSERT_EQ(oTable.GetGeomFieldIndex(), 1);
    const FileGDBGeomField *poGeom = fgdbtest::GeomFieldOf(oTable);
    EXPECT_EQ(poGeom->GetWKT(), "PROJCS[\"\xc3\xa9\"]");
    EXPECT_EQ(poGeom->GetXOrigin(), -400.0);
    EXPECT_EQ(poGeom->GetYOrigin(), -300.0);
    EXPECT_EQ(poGeom->GetXYScale(), 10.0);
    EXPECT_EQ(poGeom->GetZOrigin(), -5.0);
    EXPECT_EQ(poGeom->GetZScale(), 100.0);
    EXPECT_EQ(poGeom->GetMOrigin(), -7.0);
    EXPECT_EQ(poGeom->GetMScale(), 50.0);
    EXPECT_EQ(poGeom->GetXMin(), 1.0);
    EXPECT_EQ(poGeom->GetYMax(), 4.0);
    EXPECT_EQ(poGeom->GetZMax(), 10.0);
    EXPECT_EQ(poGeom->GetMMax(), 20.0);
    EXPECT_TRUE(poGeom->HasZ());
    EXPECT_TRUE(poGeom->HasM());
    EXPECT_EQ(oTable.GetSpatialIndexGridResolutions(),
              (std::vector<double>{12.5, 50.0}));
    const auto *poRaster =
        static_cast<const FileGDBRasterField *>(oTable.GetField(2));
    EXPECT_EQ(poRaster->GetRasterType(), FileGDBRasterType::Integer);
    const auto *poRaster2 =
        static_cast<const FileGDBRasterField *>(oTable.GetField(3));
    EXPECT_EQ(poRaster2->GetRasterColumnName(), "COL");
    EXPECT_EQ(poRaster2->GetRasterType(), FileGDBRasterType::FileName);
    EXPECT_EQ(poRaster2->GetXYScale(), 3.0);
}

/* Offset file missing, ignored, or declaring fewer rows than the table. */
TEST(FileGDBTable, OffsetFileAbsenceAndCounts)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("uuid");
    voxatest::ScratchDir oDir("fgdb_tablx");
    std::string osOut;
    ASSERT_TRUE(RunWriter(oDir.Dir(), R"PY(
fields = [fld('v', 1), fld('s', 4, True)]
rows = [[i, 'r%d' % i if i % 2 else None] for i in range(12)]
write_table('notablx', fields, rows, tablx=False)
offs = write_table('fewer', fields, rows)
write('fewer.gdbtablx', gdbtablx(offs[:10]))
write_table('empty', fields, [], tablx=False)
)PY",
                          osOut));
    const std::string osNoTablx = oDir / "notablx.gdbtable";
    struct Case
    {
        const char *pszAbsence;
        bool bOpens;
        bool bWarns;
    };
    for (const Case &c : {Case{nullptr, true, true}, Case{"YES", true, false},
                          Case{"NO", false, false}})
    {
        SCOPED_TRACE(c.pszAbsence ? c.pszAbsence : "unset");
        QOXSetConfigOption("ZAZORUZOZER_IGNORE_GDBTABLX_ABSENCE",
                           c.pszAbsence);
        ReportCatcher oCatcher(DebugReports::Drop);
        FileGDBTable oTable;
        EXPECT_EQ(oTable.Open(osNoTablx.c_str()), c.bOpens);
        EXPECT_EQ(oCatcher.Has("could not be found. Trying to guess"),
                  c.bWarns);
        if (c.bOpens)
        {
            EXPECT_EQ(oTable.GetTotalRecordCount(), 12);
            ASSERT_TRUE(oTable.SelectRow(11));
            EXPECT_EQ(oTable.GetFieldValue(0)->Integer, 11);
            EXPECT_STREQ(oTable.GetFieldValue(1)->String, "r11");
        }
    }
    QOXSetConfigOption("ZAZORUZOZER_IGNORE_GDBTABLX_ABSENCE", nullptr);

    {
        ReportCatcher oCatcher(DebugReports::Drop);
        FileGDBTable oTable;
        ASSERT_TRUE(oTable.Open((oDir / "fewer.gdbtable").c_str()));
        EXPECT_TRUE(oCatcher.Has("declares 12 valid records, but"));
        EXPECT_EQ(oTable.GetValidRecordCount(), 10);
        EXPECT_EQ(oTable.GetTotalRecordCount(), 10);
    }
    {
        QOXSetConfigOption("ZAZORUZOZER_USE_GDBTABLE_RECORD_COUNT", "YES");
        ReportCatcher oCatcher(DebugReports::Apart);
        FileGDBTable oTable;
        ASSERT_TRUE(oTable.Open((oDir / "fewer.gdbtable").c_str()));
        QOXSetConfigOption("ZAZORUZOZER_USE_GDBTABLE_RECORD_COUNT", nullptr);
        EXPECT_EQ(oTable.GetTotalRecordCount(), 12);
        EXPECT_EQ(ReportCatcher::CountIn(oCatcher.m_aosDebug,
                                         "forced to nValidRecordCount=12"),
                  1);
        // Rows the offset file does not cover are absent, not misread.
        EXPECT_TRUE(oTable.SelectRow(9));
        EXPECT_FALSE(oTable.SelectRow(11));
        EXPECT_FALSE(oTable.HasGotError());
    }
    {
        // 0 valid rows: no offset file looked for, nothing selectable.
        ReportCatcher oCatcher(DebugReports::Drop);
        FileGDBTable oTable;
        ASSERT_TRUE(oTable.Open((oDir / "empty.gdbtable").c_str()));
        EXPECT_TRUE(oCatcher.m_aosMsg.empty());
        EXPECT_EQ(oTable.GetTotalRecordCount(), 0);
        EXPECT_FALSE(oTable.SelectRow(0));
    }
}

/* The row scan: garbage between rows, deleted rows (absent, or listed with
 * ZAZORUZOZER_REPORT_DELETED_FEATURES), a section rewritten at the end with
 * its deleted copy at offset 40, more rows found than declared. */
TEST(FileGDBTable, RowScan)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("uuid");
    voxatest::ScratchDir oDir("fgdb_scan");
    std::string osOut;
    ASSERT_TRUE(RunWriter(oDir.Dir(), R"PY(
fields = [fld('v', 1), fld('s', 4, True), fld('d', 3, True)]
rows = []
for i in range(12):
    vals = [i * 3, 'name%d' % i if i % 3 else None, i * 0.5 if i % 2 else None]
    rows.append(('deleted', vals) if i in (4, 9) else vals)
write_table('garbage', fields, rows, tablx=False, garbage_between=b'\xff\xff\x00')
write_table('moved', fields, rows, tablx=False, section_at_end=True,
            deleted_copy=True)
write_table('undeclared', fields, rows, tablx=False, valid=7)
)PY",
                          osOut));
    QOXSetConfigOption("ZAZORUZOZER_IGNORE_GDBTABLX_ABSENCE", "YES");
    for (const char *pszName : {"garbage", "moved"})
    {
        SCOPED_TRACE(pszName);
        FileGDBTable oTable;
        ASSERT_TRUE(oTable.Open(
            (oDir / (std::string(pszName) + ".gdbtable")).c_str()));
        EXPECT_EQ(oTable.GetTotalRecordCount(), 12);
        EXPECT_EQ(oTable.GetValidRecordCount(), 10);
        std::vector<int> anValues;
        for (int iRow = 0; iRow < 12; iRow++)
        {
            if (!oTable.SelectRow(iRow))
                continue;
            anValues.push_back(oTable.GetFieldValue(0)->Integer);
            const ZEKField *psStr = oTable.GetFieldValue(1);
            if (iRow % 3)
            {
                ASSERT_NE(psStr, nullptr);
                EXPECT_EQ(std::string(psStr->String),
                          "name" + std::to_string(iRow));
            }
        }
        EXPECT_EQ(anValues, (std::vector<int>{0, 3, 6, 9, 15, 18, 21, 24, 30,
                                              33}));
    }
    {
        QOXSetConfigOption("ZAZORUZOZER_REPORT_DELETED_FEATURES", "YES");
        FileGDBTable oTable;
        ASSERT_TRUE(oTable.Open((oDir / "garbage.gdbtable").c_str()));
        QOXSetConfigOption("ZAZORUZOZER_REPORT_DELETED_FEATURES", nullptr);
        EXPECT_TRUE(oTable.HasDeletedRowsListed());
        ASSERT_TRUE(oTable.SelectRow(4));
        EXPECT_TRUE(oTable.IsCurRowDeleted());
        EXPECT_EQ(oTable.GetFieldValue(0)->Integer, 12);
        ASSERT_TRUE(oTable.SelectRow(5));
        EXPECT_FALSE(oTable.IsCurRowDeleted());
    }
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        FileGDBTable oTable;
        ASSERT_TRUE(oTable.Open((oDir / "undeclared.gdbtable").c_str()));
        EXPECT_TRUE(oCatcher.Has("More features found (10) than declared "
                                 "number of valid features (7)"));
        EXPECT_EQ(oTable.GetValidRecordCount(), 10);
    }
    QOXSetConfigOption("ZAZORUZOZER_IGNORE_GDBTABLX_ABSENCE", nullptr);
}

/* The two varint forms, GUID text and day-count dates. */
TEST(FileGDBTable, Decoders)
{
    struct UCase
    {
        std::vector<uint8_t> aby;
        bool bOK;
        uint32_t nVal;
    };
    for (const UCase &c :
         {UCase{{0x05}, true, 5}, UCase{{0x80, 0x01}, true, 128},
          UCase{{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, true, 0xFFFFFFFFU},
          UCase{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, false, 0},
          UCase{{0x80}, false, 0}, UCase{{}, false, 0}})
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        const uint8_t *p = c.aby.data();
        uint32_t nVal = 0;
        EXPECT_EQ(FileGDBReadVarUInt32(p, c.aby.data() + c.aby.size(), nVal),
                  c.bOK);
        if (c.bOK)
        {
            EXPECT_EQ(nVal, c.nVal);
            EXPECT_EQ(p, c.aby.data() + c.aby.size());
        }
        else
        {
            EXPECT_TRUE(oCatcher.Has("Error occurred in"));
        }
    }
    struct DCase
    {
        std::vector<uint8_t> aby;
        int64_t nStart;
        int64_t nResult;
    };
    for (const DCase &c :
         {DCase{{0x41}, 10, 9}, DCase{{0x01}, 10, 11},
          DCase{{0x80, 0x01}, 0, 64}, DCase{{0xC0, 0x02}, 0, -128},
          DCase{{0xC1, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                 0x00},
                -5, 1}})
    {
        std::vector<uint8_t> aby = c.aby;
        aby.resize(aby.size() + 4, 0);
        const uint8_t *p = aby.data();
        int64_t nVal = c.nStart;
        FileGDBReadVarIntAndAdd(p, nVal);
        // Ten continued bytes: a corrupt number, its bare magnitude.
        if (c.aby.size() == 11)
        {
            EXPECT_EQ(p, aby.data() + 10);
        }
        EXPECT_EQ(nVal, c.nResult);
    }

    ZEKField sField;
    FileGDBDoubleDateToZEKDate(25569.5, &sField);
    EXPECT_EQ(sField.Date.Year, 1970);
    EXPECT_EQ(sField.Date.Month, 1);
    EXPECT_EQ(sField.Date.Day, 1);
    EXPECT_EQ(sField.Date.Hour, 12);
    EXPECT_EQ(sField.Date.TZFlag, 0);
    for (double dfBad : {std::nan(""), 1e300, -1e300})
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        FileGDBDoubleDateToZEKDate(dfBad, &sField);
        EXPECT_TRUE(oCatcher.Has("FileGDBDoubleDateToZEKDate: Invalid days"))
            << dfBad;
        EXPECT_EQ(sField.Date.Year, 1970);
        EXPECT_EQ(sField.Date.Hour, 0);
    }
    EXPECT_EQ(FileGDBReadUTF16String(
                  reinterpret_cast<const uint8_t *>("a\0\xe9\0"), 2),
              "a\xc3\xa9");
    EXPECT_EQ(FileGDBGeometryTypeFromEsriName("esriGeometryPolyline"),
              wkbMultiLineString);
    EXPECT_EQ(FileGDBGeometryTypeFromEsriName("esriGeometryMultipoint"),
              wkbMultiPoint);
    ReportCatcher oCatcher(DebugReports::Apart);
    EXPECT_EQ(FileGDBGeometryTypeFromEsriName("esrigeometrypoint"),
              wkbUnknown);
    EXPECT_EQ(ReportCatcher::CountIn(oCatcher.m_aosDebug,
                                     "Unhandled geometry type : "),
              1);
}

/* A GUID value comes out in its braced text form. */
TEST(FileGDBTable, GUIDText)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("uuid");
    voxatest::ScratchDir oDir("fgdb_guid");
    std::string osOut;
    ASSERT_TRUE(RunWriter(oDir.Dir(), R"PY(
write_table('t', [fld('g', 10)], [[bytes(range(16))]])
)PY",
                          osOut));
    FileGDBTable oTable;
    ASSERT_TRUE(oTable.Open((oDir / "t.gdbtable").c_str()));
    ASSERT_TRUE(oTable.SelectRow(0));
    EXPECT_STREQ(oTable.GetFieldValue(0)->String,
                 "{03020100-0504-0706-0809-0A0B0C0D0E0F}");
}

/* ".gdbindexes": attached indexes, the object identifier index, unknown
 * and doubled fields, the older layout, a missing file. */
TEST(FileGDBTable, IndexDescriptions)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("uuid");
    voxatest::ScratchDir oDir("fgdb_gdbindexes");
    std::string osOut;
    ASSERT_TRUE(RunWriter(oDir.Dir(), R"PY(
fields = [fld('OBJECTID', 6), fld('a', 1), fld('b', 4), geomfield()]
rows = [[1, 'x', None]]
write_table('t', fields, rows, geomtype=1)
write('t.gdbindexes', gdbindexes([('FDO_OBJECTID', 'OBJECTID'), ('ia', 'a'),
    ('nope', 'zz'), ('ia2', 'a'), ('ib', 'b')]))
write('t.spx', b'')
write_table('none', fields, rows, geomtype=1)
write_table('v9', fields, rows, geomtype=1)
write('v9.gdbindexes', struct.pack('<I', 0x03859813) + bytes(8))
write_table('trunc', fields, rows, geomtype=1)
write('trunc.gdbindexes', gdbindexes([('ia', 'a'), ('ib', 'b')])[:-6])
)PY",
                          osOut));
    {
        ReportCatcher oCatcher(DebugReports::Apart);
        FileGDBTable oTable;
        ASSERT_TRUE(oTable.Open((oDir / "t.gdbtable").c_str()));
        EXPECT_TRUE(oTable.GetField(0)->HasIndex());
        EXPECT_EQ(oTable.GetIndexCount(), 5);
        EXPECT_EQ(oTable.GetField(0)->GetIndex()->GetIndexName(), "ia");
        EXPECT_EQ(oTable.GetField(1)->GetIndex()->GetIndexName(), "ib");
        EXPECT_EQ(oTable.GetIndex(0)->GetExpression(), "OBJECTID");
        EXPECT_FALSE(oTable.GetField(2)->HasIndex());
        EXPECT_EQ(ReportCatcher::CountIn(
                      oCatcher.m_aosDebug,
                      "Index defined for field zz that does not exist"),
                  1);
        EXPECT_EQ(ReportCatcher::CountIn(
                      oCatcher.m_aosDebug,
                      "There is already one index defined for field a"),
                  1);
        EXPECT_TRUE(oTable.HasSpatialIndex());
    }
    {
        ReportCatcher oCatcher(DebugReports::Keep);
        FileGDBTable oTable;
        ASSERT_TRUE(oTable.Open((oDir / "none.gdbtable").c_str()));
        EXPECT_EQ(oTable.GetIndexCount(), 0);
        EXPECT_EQ(oTable.GetIndexCount(), 0);
        EXPECT_FALSE(oTable.HasSpatialIndex());
        EXPECT_TRUE(oCatcher.m_aosMsg.empty());
    }
    {
        ReportCatcher oCatcher(DebugReports::Apart);
        FileGDBTable oTable;
        ASSERT_TRUE(oTable.Open((oDir / "v9.gdbtable").c_str()));
        EXPECT_EQ(oTable.GetIndexCount(), 0);
        EXPECT_EQ(ReportCatcher::CountIn(oCatcher.m_aosDebug,
                                         ".gdbindexes v9 not handled yet"),
                  1);
        EXPECT_TRUE(oCatcher.m_aosMsg.empty());
    }
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        FileGDBTable oTable;
        ASSERT_TRUE(oTable.Open((oDir / "trunc.gdbtable").c_str()));
        EXPECT_EQ(oTable.GetIndexCount(), 0);
        EXPECT_TRUE(oCatcher.Has("Error occurred in"));
        // The description read before the refused record stays listed.
        EXPECT_TRUE(oTable.GetField(0)->HasIndex());
    }
}
