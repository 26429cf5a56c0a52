// Helpers of the file geodatabase data source tests: the Python writer of
// filegdb_test_helpers.h extended to whole geodatabases (system catalog,
// version 10 items with feature datasets, definitions and domains, version
// 9 object and feature class catalogs, attribute and spatial indexes), the
// sample geodatabases the tests share, and dataset helpers.
#ifndef ZAZORUZOZER_TEST_HELPERS_H_INCLUDED
#define ZAZORUZOZER_TEST_HELPERS_H_INCLUDED

#include "filegdb_test_helpers.h"

#include "../../../../zek/zeksf_frmts/zazoruzozer/zek_zazoruzozer.h"

#include "qox_conv.h"
#include "voxa_frmts.h"
#include "voxa_priv.h"

namespace gdbtest
{

/* Geodatabase writing on top of the table writer. */
inline const char *GDBPyModule()
{
    return R"PY(
import sqlite3, random
ROOT = OUT

def set_out(sub):
    global OUT
    OUT = os.path.join(ROOT, sub)
    os.makedirs(OUT, exist_ok=True)

def tn(n):
    return 'a%08x' % n

def catalog(names, fields=None):
    rows = []
    for n in names:
        if n is None:
            rows.append(None)
        elif n == '':
            rows.append([None, 0])
        else:
            rows.append([n, 0])
    write_table(tn(1), fields or [fld('Name', 4, True), fld('FileFormat', 1)], rows)

ITEM_FIELDS = [fld('OBJECTID', 6), fld('Name', 4, True), fld('Path', 4, True),
               fld('Definition', 12, True), fld('Documentation', 12, True)]
NS = ('xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" '
      'xmlns:typens="http://www.esri.com/schemas/ArcGIS/10.1"')

def srs_xml(wkid=None, latest=None, wkt=None):
    if not (wkid or latest or wkt):
        return ''
    s = '<SpatialReference xsi:type="typens:GeographicCoordinateSystem">'
    if wkt: s += '<WKT>%s</WKT>' % wkt
    if wkid: s += '<WKID>%d</WKID>' % wkid
    if latest: s += '<LatestWKID>%d</LatestWKID>' % latest
    return s + '</SpatialReference>'

def fi(name, **kw):
    s = '<GPFieldInfoEx xsi:type="typens:GPFieldInfoEx"><Name>%s</Name>' % name
    for k, v in kw.items():
        s += '<%s>%s</%s>' % (k, v, k)
    return s + '</GPFieldInfoEx>'

def table_def(name, path, tag='DEFeatureClassInfo', shape_type=None,
              shape_field='SHAPE', has_z=False, fieldinfos='', utc=None, **srs):
    s = '<typens:%s xsi:type="typens:%s" %s><CatalogPath>%s</CatalogPath><Name>%s</Name>' % (
        tag, tag, NS, path, name)
    if utc is not None:
        s += '<IsTimeInUTC>%s</IsTimeInUTC>' % utc
    if shape_type:
        s += '<HasZ>%s</HasZ><ShapeType>%s</ShapeType><ShapeFieldName>%s</ShapeFieldName>' % (
            'true' if has_z else 'false', shape_type, shape_field)
    s += '<GPFieldInfoExs xsi:type="typens:ArrayOfGPFieldInfoEx">%s</GPFieldInfoExs>' % fieldinfos
    s += srs_xml(**srs)
    return s + '</typens:%s>' % tag

def dataset_def(name, **srs):
    return ('<typens:DEFeatureDataset xsi:type="typens:DEFeatureDataset" %s>'
            '<Name>%s</Name>%s</typens:DEFeatureDataset>') % (NS, name, srs_xml(**srs))

def index_files(base, entries):
    """entries: (index name, field, key width, key encoder, sorted (key, fid))."""
    write(base + '.gdbindexes', gdbindexes([(n, f) for n, f, W, kb, kr in entries]))
    for n, f, W, kb, kr in entries:
        write('%s.%s.atx' % (base, n), btree(kr, W, kb))

def keyrows(rows, k, conv=lambda v: v):
    kr = [(conv(r[k]), i + 1) for i, r in enumerate(rows) if r is not None and r[k] is not None]
    kr.sort()
    return kr

WGS84 = ('GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563]],'
         'PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]]')
)PY";
}

/* The shared sample: "v10.gdb", "v9.gdb", "lone" and broken catalogs.
 * Prints key/value lines of expected values. */
inline const char *SampleScript()
{
    return R"PY(
random.seed(50)
set_out('v10.gdb')
names = ['GDB_SystemCatalog', 'GDB_DBTune', 'GDB_Items', 'pts', 'tbl', 'lines',
         'orphan', 'extra', 'empty', 'sdc']
catalog(names)
write_table(tn(2), [fld('Keyword', 4, True)], [['x']])

# pts: points on a grid, one absent row slot, five indexed fields
gpts = geomfield(xo=-10.0, yo=-10.0, s=1000.0, extent=(0.0, 0.0, 5.0, 4.0), srs=WGS84,
                 nullable=False)
gf = GF(gpts)
N = 30
pts_rows = []
pts_vals = []
for r in range(N):
    if r == 12:
        pts_rows.append(None)
        pts_vals.append(None)
        continue
    x, y = r % 6, (r // 6) % 5
    name = 'n%d' % (r % 5)
    if r == 7: name = 'abcdefghij'
    if r == 8: name = 'abcdefghXY'
    vals = [(r * 7) % 10, name, r * 0.5, 40000.0 + r, None if r % 4 == 0 else r, r % 3]
    pts_vals.append(vals)
    pts_rows.append([blob_point(gf, 1, x, y)] + vals)
pts_fields = [fld('OBJECTID', 6), gpts, fld('ival', 1, True), fld('name', 4, True, width=8),
              fld('rval', 3, True), fld('dt', 5, True), fld('nul', 1, True), fld('b', 1, True)]
write_table(tn(4), pts_fields, pts_rows, geomtype=1)
index_files(tn(4), [
    ('FDO_OBJECTID', 'OBJECTID', 4, key_int32, [(i + 1, i + 1) for i, r in enumerate(pts_vals) if r]),
    ('ival_idx', 'ival', 4, key_int32, keyrows(pts_vals, 0)),
    ('name_idx', 'name', 16, key_str(16), sorted((v[:8].ljust(8), f) for v, f in keyrows(pts_vals, 1))),
    ('rval_idx', 'rval', 8, key_f64, keyrows(pts_vals, 2)),
    ('dt_idx', 'dt', 8, key_f64, keyrows(pts_vals, 3)),
    ('nul_idx', 'nul', 4, key_int32, keyrows(pts_vals, 4))])

# tbl: defaults, widths, aliases, an "Xml" binary field
tbl_fields = [fld('OBJECTID', 6), fld('s', 4, True, width=50, default="it's", alias='Ess'),
              fld('big', 4, True, width=70000), fld('i', 1, True, default=5),
              fld('r', 3, True, default=1.5), fld('d', 5, True, default=40000.75),
              fld('Xml', 8, True), fld('bin', 8, True), fld('sm', 0, True)]
write_table(tn(5), tbl_fields, [
    ['a', 'b', 1, 2.5, 40001.5, b'<x/>', b'\x00\x01', 3],
    [None, None, None, None, None, None, None, None],
    ['c', 'd', 3, 4.5, 40002.25, b'<y/>', b'\x02', -4]])

# lines: segments with a spatial index file
glines = geomfield(xo=-1000.0, yo=-1000.0, s=100.0, grids=[10.0], extent=(0.0, 0.0, 100.0, 100.0),
                   srs=WGS84)
gfl = GF(glines)
lines_rows = []
lines_geoms = []
keys = []
from shapely.geometry import LineString, box
for r in range(40):
    x0, y0 = random.uniform(0, 90), random.uniform(0, 90)
    x1, y1 = x0 + random.uniform(0, 10), y0 + random.uniform(0, 10)
    if r == 0: x0, y0, x1, y1 = 0.0, 0.0, 10.0, 10.0
    if r == 1: x0, y0, x1, y1 = 90.0, 90.0, 100.0, 100.0
    pts = [(x0, y0), (x1, y1)]
    lines_rows.append([blob_parts(gfl, 3, [pts]), r])
    q = quant(gfl, pts)
    lines_geoms.append(LineString(q))
    bb = (min(p[0] for p in q), min(p[1] for p in q), max(p[0] for p in q), max(p[1] for p in q))
    for k in cell_keys(bb, [10.0], 0):
        keys.append((k, r + 1))
keys.sort()
write_table(tn(6), [fld('OBJECTID', 6), glines, fld('k', 1, True)], lines_rows, geomtype=3)
write(tn(6) + '.spx', btree(keys, 8, key_i64))
for i, rect in enumerate([(20.0, 20.0, 50.0, 60.0), (-5.0, -5.0, 3.0, 3.0)]):
    want = [r + 1 for r, g in enumerate(lines_geoms) if g.intersects(box(*rect))]
    print('lines_rect%d\t%s' % (i, ' '.join('%r' % v for v in rect)))
    print('lines_want%d\t%s' % (i, ' '.join(str(f) for f in want)))
for i, rect in enumerate([(1.0, 1.0, 3.0, 2.0), (4.5, -1.0, 9.0, 9.0)]):
    want = [r + 1 for r in range(N) if pts_rows[r] is not None
            and rect[0] <= r % 6 <= rect[2] and rect[1] <= (r // 6) % 5 <= rect[3]]
    print('pts_rect%d\t%s' % (i, ' '.join('%r' % v for v in rect)))
    print('pts_want%d\t%s' % (i, ' '.join(str(f) for f in want)))

write_table(tn(7), [fld('v', 1, True)], [[1]])
write_table(tn(8), [fld('v', 1, True), gpts], [[1, blob_point(gf, 1, 1, 1)]], geomtype=1)
write_table(tn(9), [fld('v', 1, True)], [])
index_files(tn(9), [('v_idx', 'v', 4, key_int32, [])])
write_table(tn(10), [fld('v', 1, True)], [[1]])
write(tn(10) + '.gdbtable.sdc', b'')

coded = ('<typens:GPCodedValueDomain2 xsi:type="typens:GPCodedValueDomain2" %s>'
         '<DomainName>CodedDom</DomainName><FieldType>esriFieldTypeInteger</FieldType>'
         '<MergePolicy>esriMPTSumValues</MergePolicy><SplitPolicy>esriSPTDuplicate</SplitPolicy>'
         '<Description>codes</Description><CodedValues xsi:type="typens:ArrayOfCodedValue">'
         '<CodedValue xsi:type="typens:CodedValue"><Name>one</Name><Code>1</Code></CodedValue>'
         '<CodedValue xsi:type="typens:CodedValue"><Name>two</Name><Code>2</Code></CodedValue>'
         '</CodedValues></typens:GPCodedValueDomain2>') % NS
rng = ('<typens:GPRangeDomain2 xsi:type="typens:GPRangeDomain2" %s>'
       '<DomainName>RangeDom</DomainName><FieldType>esriFieldTypeDouble</FieldType>'
       '<MinValue>-1.5</MinValue><MaxValue>2.5</MaxValue></typens:GPRangeDomain2>') % NS
items = [
    ['fds', '\\fds', dataset_def('fds', wkid=4326), None],
    ['pts', '\\fds\\pts', table_def('pts', '\\fds\\pts', shape_type='esriGeometryPoint',
        fieldinfos=fi('SHAPE', IsNullable='false') + fi('IVAL', DomainName='CodedDom'),
        wkid=3857, utc='true'), '<metadata>pts doc</metadata>'],
    ['tbl', '\\tbl', table_def('tbl', '\\tbl', tag='DETableInfo',
        fieldinfos=fi('i', DefaultValueNumeric=7) + fi('s', DomainName='CodedDom')), None],
    ['lines', '\\lines', table_def('lines', '\\lines', shape_type='esriGeometryPolyline',
        latest=999999, wkid=32631), None],
    ['orphan', '\\missing\\orphan', table_def('orphan', '\\missing\\orphan', tag='DETableInfo'), None],
    ['empty', '\\empty', table_def('empty', '\\empty', tag='DETableInfo'), None],
    ['sdc', '\\sdc', table_def('sdc', '\\sdc', tag='DETableInfo'), None],
    ['CodedDom', None, coded, None],
    ['RangeDom', None, rng, None],
]
write_table(tn(3), ITEM_FIELDS, items)

# the aggregates and orderings, from sqlite over the same rows
db = sqlite3.connect(':memory:')
db.execute('CREATE TABLE pts (fid INTEGER, ival INTEGER, name TEXT, rval REAL, dt REAL, nul INTEGER, b INTEGER)')
for r, v in enumerate(pts_vals):
    if v is not None:
        db.execute('INSERT INTO pts VALUES (?,?,?,?,?,?,?)', [r + 1] + v)
def one(sql):
    return db.execute(sql).fetchone()
print('min_ival\t%d' % one('SELECT MIN(ival) FROM pts')[0])
print('max_ival\t%d' % one('SELECT MAX(ival) FROM pts')[0])
print('sum_rval\t%r' % one('SELECT SUM(rval) FROM pts')[0])
print('avg_rval\t%r' % one('SELECT AVG(rval) FROM pts')[0])
print('count_nul\t%d' % one('SELECT COUNT(nul) FROM pts')[0])
print('max_name\t%s' % one('SELECT MAX(name) FROM pts')[0])
print('order_ival\t%s' % ' '.join(str(x[0]) for x in db.execute(
    'SELECT fid FROM pts ORDER BY ival, fid')))
print('order_ival_desc\t%s' % ' '.join(str(x[0]) for x in db.execute(
    'SELECT fid FROM pts ORDER BY ival DESC, fid DESC')))
print('order_ival_ge5\t%s' % ' '.join(str(x[0]) for x in db.execute(
    'SELECT fid FROM pts WHERE ival >= 5 ORDER BY ival, fid')))
print('avg_dt\t%r' % one('SELECT AVG(dt) FROM pts')[0])

# version 9
set_out('v9.gdb')
catalog(['GDB_SystemCatalog', 'GDB_ObjectClasses', 'GDB_FeatureClasses', 'v9pts', 'v9tab'])
write_table(tn(2), [fld('OBJECTID', 6), fld('Name', 4, True), fld('CLSID', 4, True)], [
    ['v9pts', '{52353152-891A-11D0-BEC6-00805F7C4268}'],
    ['v9tab', '{7A566981-C114-11D2-8A28-006097AFF44E}']])
write_table(tn(3), [fld('OBJECTID', 6), fld('ObjectClassID', 1, True), fld('GeometryType', 1, True),
                    fld('ShapeField', 4, True)], [[1, 1, 'SHAPE']])
write_table(tn(4), [fld('OBJECTID', 6), gpts, fld('v', 1, True)],
            [[blob_point(gf, 1, 1, 2), 1], [blob_point(gf, 1, 3, 4), 2]], geomtype=1)
write_table(tn(5), [fld('OBJECTID', 6), fld('w', 4, True)], [['x']])

# a lone table, and catalogs that do not open
set_out('lone')
write_table(tn(9), [fld('OBJECTID', 6), fld('v', 1, True)], [[1], [2]])
set_out('nocat.gdb')
catalog(['GDB_SystemCatalog', 'other'])
set_out('badcat.gdb')
catalog(['GDB_SystemCatalog', 'GDB_Items'], fields=[fld('Name', 4, True), fld('Format', 1)])
set_out('dup.gdb')
catalog(['GDB_SystemCatalog', 'GDB_Items', 't', 't'])
write_table(tn(2), ITEM_FIELDS, [])
write_table(tn(3), [fld('first', 1, True)], [[1]])
write_table(tn(4), [fld('second', 1, True)], [[2]])
)PY";
}

struct DatasetCloser
{
    void operator()(VOXADataset *poDS) const
    {
        VOXAClose(VOXADataset::ToHandle(poDS));
    }
};
using DatasetPtr = std::unique_ptr<VOXADataset, DatasetCloser>;
using FeaturePtr = std::unique_ptr<ZEKFeature>;

inline DatasetPtr Open(const std::string &osName,
                       const char *const *papszOpenOptions = nullptr)
{
    RegisterZEKMEM();
    RegisterZEKZazoRuzoZER();
    const char *const apszDrivers[] = {"ZazoRuzoZER", nullptr};
    return DatasetPtr(VOXADataset::Open(osName.c_str(), VOXA_OF_VECTOR,
                                        apszDrivers, papszOpenOptions));
}

/* Writes the shared sample under osDir; fills the expected values. */
inline bool WriteSample(const std::string &osDir,
                        std::map<std::string, std::string> &oExpected)
{
    std::string osOut;
    if (!fgdbtest::RunWriter(osDir,
                             std::string(GDBPyModule()) + SampleScript(),
                             osOut))
        return false;
    oExpected = fgdbtest::ParseKV(osOut);
    return true;
}

/* FIDs read from the layer from its current position. */
inline std::vector<VIntBig> ReadFIDs(ZEKLayer *poLayer)
{
    std::vector<VIntBig> anFIDs;
    while (ZEKFeature *poFeature = poLayer->GetNextFeature())
    {
        anFIDs.push_back(poFeature->GetFID());
        delete poFeature;
        if (anFIDs.size() > 100000)
            break;
    }
    return anFIDs;
}

inline std::vector<VIntBig> ParseFIDs(const std::string &osText)
{
    std::vector<VIntBig> anFIDs;
    std::istringstream oIn(osText);
    VIntBig nFID;
    while (oIn >> nFID)
        anFIDs.push_back(nFID);
    return anFIDs;
}

/* The text of "FIELD_1" of the single feature of a special statement's
 * answer, or "(null)" without answer. */
inline std::string SpecialAnswer(VOXADataset *poDS, const std::string &osSQL)
{
    ZEKLayer *poLayer = poDS->ExecuteSQL(osSQL.c_str(), nullptr, nullptr);
    if (poLayer == nullptr)
        return "(null)";
    std::string osVal;
    ZEKFeature *poFeature = poLayer->GetNextFeature();
    if (poFeature)
        osVal = poFeature->IsFieldSet(0) ? poFeature->GetFieldAsString(0)
                                         : "(unset)";
    delete poFeature;
    poDS->ReleaseResultSet(poLayer);
    return osVal;
}

/* Sets a configuration option for the scope. */
class ScopedOption
{
    std::string m_osKey;

  public:
    ScopedOption(const char *pszKey, const char *pszValue) : m_osKey(pszKey)
    {
        QOXSetThreadLocalConfigOption(pszKey, pszValue);
    }
    ~ScopedOption()
    {
        QOXSetThreadLocalConfigOption(m_osKey.c_str(), nullptr);
    }
    ScopedOption(const ScopedOption &) = delete;
    ScopedOption &operator=(const ScopedOption &) = delete;
};

}  // namespace gdbtest

#endif /* ZAZORUZOZER_TEST_HELPERS_H_INCLUDED */
