#!/usr/bin/env python3
"""Writes the support files of the PCI, Ozi and ER Mapper spatial-reference
dialects from PROJ's database:

  data/pci_datum.txt   PCI datum codes -> datum name, PCI ellipsoid code and
                       shift to WGS 84
  data/pci_ellips.txt  PCI ellipsoid codes -> name and axes
  data/ozi_datum.csv   OziExplorer datum names -> EPSG geographic CRS,
                       ellipsoid code and Molodensky shift to WGS 84
  data/ozi_ellips.csv  Ozi ellipsoid codes -> name, semi-major axis and
                       inverse flattening
  data/ecw_cs.wkt      ER Mapper projection and datum names -> WKT

Only the codes and names listed below are written; every number comes from
proj.db (sqlite3) or from projinfo.

Usage: scripts/gen-srs-vendor-data.py [--proj-db PATH] [--out-dir DIR]
"""

import argparse
import math
import os
import re
import sqlite3
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from srsdata import find_proj_db  # noqa: E402

# PCI earth-model codes whose EPSG meaning the library knows (its built-in
# tables): datum code -> EPSG geographic CRS, ellipsoid code -> EPSG
# ellipsoid. The files describe exactly these; no PCI code is invented.
PCI_DATUMS = [
    ('D-01', 4267), ('D-03', 4267), ('D-02', 4269), ('D-04', 4269),
    ('D000', 4326), ('D001', 4322), ('D008', 4296), ('D013', 4601),
    ('D029', 4202), ('D030', 4203), ('D033', 4216), ('D034', 4165),
    ('D036', 4219), ('D038', 4221), ('D040', 4222), ('D042', 4223),
    ('D044', 4224), ('D045', 4225), ('D046', 4155), ('D066', 4272),
    ('D071', 4255), ('D077', 4239), ('D078', 4240), ('D083', 4244),
    ('D085', 4245), ('D088', 4250), ('D089', 4251), ('D092', 4256),
    ('D093', 4262), ('D094', 4261), ('D098', 4604), ('D110', 4267),
    ('D139', 4282), ('D140', 4615), ('D151', 4139), ('D153', 4287),
    ('D158', 4292), ('D159', 4293), ('D160', 4616), ('D176', 4297),
    ('D177', 4298), ('D187', 4309), ('D188', 4311), ('D401', 4124),
    ('D501', 4312),
]
PCI_ELLIPSOIDS = [
    ('E000', 7008), ('E001', 7034), ('E002', 7004), ('E004', 7022),
    ('E005', 7043), ('E006', 7042), ('E008', 7019), ('E009', 7001),
    ('E010', 7018), ('E011', 7002), ('E012', 7030), ('E014', 7003),
    ('E015', 7024), ('E016', 7053), ('E019', 7052), ('E333', 7046),
    ('E900', 7006), ('E901', 7044), ('E902', 7056), ('E903', 7016),
    ('E904', 7020), ('E907', 7036), ('E910', 7041),
]

# Ozi ellipsoid codes of this library, in the order of the DMA/NIMA
# reference-ellipsoid list (WGS 84 is 20, the code the reader probes for).
OZI_ELLIPSOIDS = [
    (0, 'Airy 1830', 7001),
    (1, 'Modified Airy', 7002),
    (2, 'Australian National', 7003),
    (3, 'Bessel 1841', 7004),
    (4, 'Clarke 1866', 7008),
    (5, 'Clarke 1880', 7012),
    (6, 'Everest (India 1830)', 7015),
    (7, 'Everest (1948)', 7018),
    (9, 'Bessel 1841 (Namibia)', 7006),
    (10, 'GRS 67', 7036),
    (11, 'GRS 80', 7019),
    (12, 'Helmert 1906', 7020),
    (13, 'Hough 1960', 7053),
    (14, 'International 1924', 7022),
    (15, 'Krassovsky 1940', 7024),
    (16, 'South American 1969', 7050),
    (19, 'WGS 72', 7043),
    (20, 'WGS 84', 7030),
]

# OziExplorer datum names -> EPSG geographic CRS.
OZI_DATUMS = [
    ('WGS 84', 4326),
    ('WGS 72', 4322),
    ('NAD27 CONUS', 4267),
    ('NAD83', 4269),
    ('European 1950', 4230),
    ('European 1979', 4668),
    ('Pulkovo 1942 (1)', 4284),
    ('Ord Srvy Grt Britn', 4277),
    ('Australian Geodetic 1966', 4202),
    ('Australian Geodetic 1984', 4203),
    ('Geodetic Datum \'49', 4272),
    ('Tokyo', 4301),
    ('Potsdam Rauenberg DHDN', 4314),
    ('CH-1903', 4149),
    ('RT 90', 4124),
    ('South American \'69', 4618),
    ('GDA 94', 4283),
]

# ER Mapper datum names -> EPSG geographic CRS.
ERM_DATUMS = [
    ('ADINDAN', 4201), ('AGD66', 4202), ('AGD84', 4203), ('ARC1950', 4209),
    ('ARC1960', 4210), ('NAD27', 4267), ('NAD83', 4269), ('NTF', 4275),
    ('OSGB36', 4277), ('OSGB78', 4278), ('GDA94', 4283), ('PULKOVO', 4284),
    ('WGS72DOD', 4322), ('WGS84', 4326), ('ED50', 4230), ('NZGD49', 4272),
    ('NZGD2000', 4167), ('TOKYO', 4301),
]

# ER Mapper projection names defined by an EPSG projected CRS (the geodetic
# part and the unit are supplied by the datum and units names).
ERM_PROJECTIONS = [('NZMG', 27200)] + \
    [('AMG%02d' % z, 20200 + z) for z in range(48, 59)]


def num(value):
    """Shortest text that reads back as the same double."""
    if value == int(value) and abs(value) < 1e15:
        return '%d' % value
    return repr(float(value))


def projinfo_wkt1(code):
    out = subprocess.run(['projinfo', '-o', 'WKT1_GDAL', '--single-line', '-q',
                          'EPSG:%d' % code],
                         capture_output=True, text=True, check=True)
    return out.stdout.strip()


class ProjDb:
    def __init__(self, path):
        self.db = sqlite3.connect(path)
        self.units = {code: factor for code, factor in self.db.execute(
            "SELECT code, conv_factor FROM unit_of_measure "
            "WHERE auth_name = 'EPSG'")}

    def version(self):
        row = self.db.execute(
            "SELECT value FROM metadata WHERE key = 'PROJ.VERSION'").fetchone()
        return row[0] if row else 'unknown'

    def ellipsoid(self, code):
        """(name, semi-major, semi-minor, inverse flattening) in metres."""
        name, a, invf, b, uom = self.db.execute(
            "SELECT name, semi_major_axis, inv_flattening, semi_minor_axis, "
            "uom_code FROM ellipsoid WHERE auth_name = 'EPSG' AND code = ?",
            (str(code),)).fetchone()
        factor = self.units[uom]
        a *= factor
        if invf is None or invf == 0:
            b = b * factor
            invf = 0.0 if abs(a - b) < 1e-9 else a / (a - b)
        else:
            b = a * (1 - 1 / invf)
        return name, a, b, invf

    def datum_ellipsoid(self, gcs):
        return int(self.db.execute(
            "SELECT d.ellipsoid_code FROM geodetic_crs g JOIN geodetic_datum d "
            "ON g.datum_auth_name = d.auth_name AND g.datum_code = d.code "
            "WHERE g.auth_name = 'EPSG' AND g.code = ?",
            (str(gcs),)).fetchone()[0])

    def towgs84(self, gcs):
        """Position-vector parameters (metres, arc-seconds, ppm) of the
        EPSG Helmert transformation to WGS 84 with the widest area, or
        None; the last item tells whether it is a translation only."""
        rows = self.db.execute("""
            SELECT h.code, h.method_code, h.tx, h.ty, h.tz,
                   h.translation_uom_code, h.rx, h.ry, h.rz,
                   h.rotation_uom_code, h.scale_difference,
                   h.scale_difference_uom_code,
                   MAX((e.north_lat - e.south_lat) *
                       (CASE WHEN e.east_lon >= e.west_lon
                             THEN e.east_lon - e.west_lon
                             ELSE 360 + e.east_lon - e.west_lon END))
              FROM helmert_transformation h
              JOIN usage u ON u.object_table_name = 'helmert_transformation'
                          AND u.object_auth_name = h.auth_name
                          AND u.object_code = h.code
              JOIN extent e ON e.auth_name = u.extent_auth_name
                           AND e.code = u.extent_code
             WHERE h.auth_name = 'EPSG' AND h.deprecated = 0
               AND h.source_crs_auth_name = 'EPSG' AND h.source_crs_code = ?
               AND h.target_crs_auth_name = 'EPSG' AND h.target_crs_code = '4326'
               AND h.method_code IN ('9603', '9606', '9607')
             GROUP BY h.code""", (str(gcs),)).fetchall()
        if not rows:
            return None
        rows.sort(key=lambda r: (-r[-1], int(r[0])))
        (_, method, tx, ty, tz, tuom, rx, ry, rz, ruom, ds, suom, _) = rows[0]
        t = [v * self.units[tuom] for v in (tx, ty, tz)]
        if str(method) == '9603' or rx is None:
            return t + [0.0, 0.0, 0.0, 0.0, True]
        # Values already in arc-seconds and ppm are kept as written.
        if str(ruom) == '9104':
            r = [rx, ry, rz]
        else:
            arcsec = math.pi / 648000.0
            r = [float('%.12g' % (v * self.units[ruom] / arcsec))
                 for v in (rx, ry, rz)]
        if str(method) == '9607':
            r = [-v for v in r]
        if str(suom) == '9202':
            ppm = ds
        else:
            ppm = float('%.12g' % (ds * self.units[suom] / 1e-6))
        return t + r + [ppm, False]


def datum_name_wkt1(code):
    m = re.search(r'DATUM\["([^"]*)"', projinfo_wkt1(code))
    return m.group(1) if m else ''


def write_pci(db, out_dir, version):
    ellipsoid_codes = {epsg: code for code, epsg in PCI_ELLIPSOIDS}
    with open(os.path.join(out_dir, 'pci_ellips.txt'), 'w', newline='\n') as f:
        # Comment lines carry no comma: a reader sees them as one-field
        # records that match nothing.
        f.write('! PCI ellipsoids: code; name; semi-major axis; semi-minor '
                'axis (metres)\n'
                '! Generated by scripts/gen-srs-vendor-data.py from proj.db of '
                'PROJ %s\n' % version)
        for code, epsg in PCI_ELLIPSOIDS:
            name, a, b, _ = db.ellipsoid(epsg)
            f.write('"%s","%s",%s,%s\n' % (code, name, num(a), num(b)))

    with open(os.path.join(out_dir, 'pci_datum.txt'), 'w', newline='\n') as f:
        f.write('! PCI datums: code; name; ellipsoid code; dx; dy; dz (metres); '
                'EPSG geographic CRS; 4 unused fields\n'
                '!   then for a seven-parameter shift rx; ry; rz (arc-seconds); '
                'scale (ppm)\n'
                '! Generated by scripts/gen-srs-vendor-data.py from proj.db of '
                'PROJ %s\n' % version)
        for code, gcs in PCI_DATUMS:
            ellipsoid = ellipsoid_codes.get(db.datum_ellipsoid(gcs))
            if ellipsoid is None:
                continue
            shift = db.towgs84(gcs) or [0.0] * 7 + [True]
            fields = ['"%s"' % code, '"%s"' % datum_name_wkt1(gcs),
                      '"%s"' % ellipsoid] + [num(v) for v in shift[0:3]]
            fields += [str(gcs), '', '', '', '']
            if not shift[7]:
                fields += [num(v) for v in shift[3:7]]
            f.write(','.join(fields) + '\n')


def write_ozi(db, out_dir):
    ellipsoid_codes = {epsg: code for code, _, epsg in OZI_ELLIPSOIDS}
    with open(os.path.join(out_dir, 'ozi_ellips.csv'), 'w', newline='\n') as f:
        f.write('ELLIPSOID_CODE,NAME,A,INVF\n')
        for code, name, epsg in OZI_ELLIPSOIDS:
            _, a, _, invf = db.ellipsoid(epsg)
            f.write('%d,"%s",%s,%s\n' % (code, name, num(a), num(invf)))

    with open(os.path.join(out_dir, 'ozi_datum.csv'), 'w', newline='\n') as f:
        f.write('NAME,EPSG_DATUM_CODE,ELLIPSOID_CODE,DELTAX,DELTAY,DELTAZ\n')
        for name, gcs in OZI_DATUMS:
            ellipsoid = ellipsoid_codes.get(db.datum_ellipsoid(gcs))
            if ellipsoid is None:
                print('ozi_datum.csv: no ellipsoid code for %s' % name,
                      file=sys.stderr)
                continue
            shift = db.towgs84(gcs) or [0.0] * 3
            f.write('"%s",%d,%d,%s,%s,%s\n' % (
                name, gcs, ellipsoid, num(round(shift[0], 3)),
                num(round(shift[1], 3)), num(round(shift[2], 3))))


def strip_geogcs(wkt, name):
    """PROJCS text without its GEOGCS, UNIT, AXIS and AUTHORITY nodes,
    renamed."""
    body = wkt[len('PROJCS['):-1]
    parts, depth, start = [], 0, 0
    for i, ch in enumerate(body):
        if ch == '[':
            depth += 1
        elif ch == ']':
            depth -= 1
        elif ch == ',' and depth == 0:
            parts.append(body[start:i])
            start = i + 1
    parts.append(body[start:])
    kept = [p for p in parts[1:]
            if p.startswith(('PROJECTION[', 'PARAMETER['))]
    kept = [re.sub(r',AUTHORITY\[[^\]]*\]', '', p) for p in kept]
    return 'PROJCS["%s",%s]' % (name, ','.join(kept))


def utm_wkt(name, zone, south):
    return ('PROJCS["%s",PROJECTION["Transverse_Mercator"],'
            'PARAMETER["latitude_of_origin",0],'
            'PARAMETER["central_meridian",%d],'
            'PARAMETER["scale_factor",0.9996],'
            'PARAMETER["false_easting",500000],'
            'PARAMETER["false_northing",%d]]'
            % (name, zone * 6 - 183, 10000000 if south else 0))


def write_ecw(out_dir, version):
    with open(os.path.join(out_dir, 'ecw_cs.wkt'), 'w', newline='\n') as f:
        f.write('# ER Mapper projection and datum names.\n'
                '# Generated by scripts/gen-srs-vendor-data.py from proj.db of '
                'PROJ %s\n' % version)
        for name, gcs in ERM_DATUMS:
            f.write('%s,%s\n' % (name, projinfo_wkt1(gcs)))
        for zone in range(1, 61):
            f.write('NUTM%02d,%s\n' % (zone, utm_wkt('NUTM%02d' % zone, zone, False)))
        for zone in range(1, 61):
            f.write('SUTM%02d,%s\n' % (zone, utm_wkt('SUTM%02d' % zone, zone, True)))
        for zone in range(48, 59):
            f.write('MGA%02d,%s\n' % (zone, utm_wkt('MGA%02d' % zone, zone, True)))
        for name, code in ERM_PROJECTIONS:
            f.write('%s,%s\n' % (name, strip_geogcs(projinfo_wkt1(code), name)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--proj-db', default=None)
    parser.add_argument('--out-dir', default=os.path.join(
        os.path.dirname(os.path.abspath(__file__)), '..', 'data'))
    args = parser.parse_args()

    db = ProjDb(args.proj_db or find_proj_db())
    version = db.version()
    os.makedirs(args.out_dir, exist_ok=True)
    write_pci(db, args.out_dir, version)
    write_ozi(db, args.out_dir)
    write_ecw(args.out_dir, version)


if __name__ == '__main__':
    main()
