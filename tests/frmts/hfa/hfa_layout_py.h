// A reader and a writer of the published HFA layout, in Python, written
// apart from the library: the header, the header record, the
// self-describing dictionary, the entry tree, the block tables of layers,
// run-length coded blocks and external spill files.
#ifndef VOXA_TESTS_HFA_LAYOUT_PY_H_INCLUDED
#define VOXA_TESTS_HFA_LAYOUT_PY_H_INCLUDED

namespace hfatest
{

/* Common definitions: pixel types, the run-length codec and the
 * dictionary parser. */
inline const char *HFALayoutPyCommon()
{
    return R"PY(
import struct, sys, os
import numpy as np

BITS = [1, 2, 4, 8, 8, 16, 16, 32, 32, 32, 64, 64, 128]
NAMES = ['u1','u2','u4','u8','s8','u16','s16','u32','s32','f32','f64','c64','c128']

def stored_bytes(bw, bh, t):
    return (bw * bh * BITS[t] + 7) // 8

def pack(values, t):
    """Pixel values (uint32 array) to the stored form of type t."""
    b = BITS[t]
    v = np.asarray(values, dtype=np.uint64)
    if b < 8:
        per = 8 // b
        n = len(v)
        out = np.zeros((n + per - 1) // per, dtype=np.uint8)
        for k in range(per):
            sel = v[k::per].astype(np.uint8) & ((1 << b) - 1)
            out[:len(sel)] |= (sel << (k * b)).astype(np.uint8)
        return out.tobytes()
    if b == 8:
        return v.astype(np.uint8).tobytes()
    if b == 16:
        return v.astype('<u2').tobytes()
    return v.astype('<u4').tobytes()

def unpack(data, t, n):
    b = BITS[t]
    a = np.frombuffer(data, dtype=np.uint8)
    if b < 8:
        per = 8 // b
        idx = np.arange(n)
        return ((a[idx // per] >> ((idx % per) * b)) & ((1 << b) - 1)).astype(np.uint32)
    if b == 8:
        return a[:n].astype(np.uint32)
    if b == 16:
        return np.frombuffer(data[:2 * n], dtype='<u2').astype(np.uint32)
    return np.frombuffer(data[:4 * n], dtype='<u4').astype(np.uint32)

def read_count(buf, pos):
    first = buf[pos]
    extra = first >> 6
    n = first & 0x3f
    for i in range(extra):
        n = (n << 8) | buf[pos + 1 + i]
    return n, pos + 1 + extra

def read_value(buf, off, bits, i):
    if bits == 0:
        return 0
    if bits in (1, 2, 4):
        per = 8 // bits
        return (buf[off + i // per] >> ((i % per) * bits)) & ((1 << bits) - 1)
    w = bits // 8
    return int.from_bytes(buf[off + i * w: off + i * w + w], 'big')

def rle_decode(buf, t, npix):
    vmin, nruns, doff, bits = struct.unpack_from('<IiiB', buf, 0)
    out = np.zeros(npix, dtype=np.uint64)
    if nruns == -1:
        for i in range(npix):
            out[i] = read_value(buf, 13, bits, i) + vmin
        return pack(out & 0xffffffff, t)
    pos, p = 13, 0
    for r in range(nruns):
        n, pos = read_count(buf, pos)
        out[p:p + n] = read_value(buf, doff, bits, r) + vmin
        p += n
    assert p == npix, (p, npix)
    return pack(out & 0xffffffff, t)

def write_count(n):
    if n < 0x40:
        return bytes([n])
    if n < 0x4000:
        return bytes([0x40 | (n >> 8), n & 0xff])
    if n < 0x400000:
        return bytes([0x80 | (n >> 16), (n >> 8) & 0xff, n & 0xff])
    return bytes([0xc0 | (n >> 24), (n >> 16) & 0xff, (n >> 8) & 0xff, n & 0xff])

def rle_encode(values, runs):
    """Coded block of uint32 pixel values, with runs or one value per
    pixel (run count -1)."""
    v = [int(x) for x in values]
    vmin = min(v)
    rng = max(v) - vmin
    bits = 8 if rng < 255 else 16 if rng < 65535 else 32
    w = bits // 8
    if not runs:
        vals = b''.join((x - vmin).to_bytes(w, 'big') for x in v)
        return struct.pack('<IiiB', vmin, -1, 13, bits) + vals
    counts, vals, start = b'', b'', 0
    nruns = 0
    for i in range(1, len(v) + 1):
        if i == len(v) or v[i] != v[start]:
            counts += write_count(i - start)
            vals += (v[start] - vmin).to_bytes(w, 'big')
            nruns += 1
            start = i
    return struct.pack('<IiiB', vmin, nruns, 13 + len(counts), bits) + counts + vals

class Field:
    pass

def parse_dictionary(text):
    types = {}
    i = 0
    while i < len(text) and text[i] != '.':
        assert text[i] == '{', text[i:i + 40]
        i += 1
        fields = []
        while text[i] != '}':
            f = Field()
            j = text.index(':', i)
            f.count = int(text[i:j]); i = j + 1
            f.ptr = ''
            if text[i] in 'p*':
                f.ptr = text[i]; i += 1
            f.letter = text[i]; i += 1
            f.otype = None
            f.enum = None
            if f.letter == 'o':
                j = text.index(',', i); f.otype = text[i:j]; i = j + 1
            elif f.letter == 'x' and text[i] == '{':
                depth = 0
                while True:
                    if text[i] == '{': depth += 1
                    elif text[i] == '}':
                        depth -= 1
                        if depth == 0:
                            break
                    i += 1
                i += 1
                j = text.index(',', i); f.otype = text[i:j]; i = j + 1
                f.letter = 'o'
            elif f.letter == 'e':
                j = text.index(':', i); n = int(text[i:j]); i = j + 1
                f.enum = []
                for _ in range(n):
                    j = text.index(',', i); f.enum.append(text[i:j]); i = j + 1
            j = text.index(',', i); f.name = text[i:j]; i = j + 1
            fields.append(f)
        i += 1
        j = text.index(',', i)
        types[text[i:j]] = fields
        i = j + 1
    return types

ITEM = {'1': 1, '2': 1, '4': 1, 'c': 1, 'C': 1, 'e': 2, 's': 2, 'S': 2,
        't': 4, 'l': 4, 'L': 4, 'f': 4, 'd': 8, 'm': 8, 'M': 16}
FMT = {'c': 'B', 'C': 'B', 'e': 'H', 's': 'H', 'S': 'h', 't': 'i', 'l': 'i',
       'L': 'I', 'f': 'f', 'd': 'd'}

def decode(types, tname, buf, pos):
    """Decodes an instance: (dict of values, end position)."""
    res = {}
    for f in types[tname]:
        n = f.count
        if f.ptr:
            n, _ = struct.unpack_from('<II', buf, pos)
            pos += 8
        if f.letter == 'o':
            items = []
            for _ in range(n):
                v, pos = decode(types, f.otype, buf, pos)
                items.append(v)
            res[f.name] = items
        elif f.letter in ('c', 'C'):
            res[f.name] = bytes(buf[pos:pos + n]).split(b'\0')[0].decode('latin-1')
            pos += n
        elif f.letter == 'b':
            rows, cols, vt, ot = struct.unpack_from('<iiHH', buf, pos)
            res[f.name] = (rows, cols, vt)
            pos += 12 + rows * cols * ((BITS[vt] + 7) // 8)
        else:
            vals = [struct.unpack_from('<' + FMT[f.letter], buf, pos + k * ITEM[f.letter])[0]
                    for k in range(n)]
            res[f.name] = vals[0] if n == 1 else vals
            pos += n * ITEM[f.letter]
    return res, pos
)PY";
}

/* Walks the files named on the command line: prints every node as
 * "path|type" and the layers as "LAYER|name|w|h|type|bw|bh|storage", checks
 * that every node type is in the file's dictionary, and writes the decoded
 * stored-form blocks of layer k to "<file>.L<k>.dec". */
inline const char *HFALayoutPyReader()
{
    return R"PY(
def walk(path):
    buf = open(path, 'rb').read()
    assert buf[:15].upper() == b'EHFA_HEADER_TAG'
    hp, = struct.unpack_from('<I', buf, 16)
    version, freelist, root, ehl, dictptr = struct.unpack_from('<iIIhI', buf, hp)
    end = buf.index(b'\0', dictptr)
    text = buf[dictptr:end].decode('latin-1')
    types = parse_dictionary(text)
    print('HEADER|%d|%d|%d|%d|%d' % (hp, version, root, ehl, dictptr))
    nodes = []
    def visit(pos, prefix, depth):
        seen = set()
        while pos and pos not in seen and depth < 20:
            seen.add(pos)
            nxt, prev, parent, child, data, size = struct.unpack_from('<6I', buf, pos)
            name = buf[pos + 24:pos + 88].split(b'\0')[0].decode('latin-1')
            tname = buf[pos + 88:pos + 120].split(b'\0')[0].decode('latin-1')
            p = prefix + '.' + name if prefix else name
            nodes.append((p, tname, data, size, depth))
            print('NODE|%s|%s' % (p, tname))
            if tname != 'root':
                assert tname in types, tname
            visit(child, p if depth > 0 else '', depth + 1)
            pos = nxt
    visit(root, '', 0)
    by_path = {n[0]: n for n in nodes}
    k = 0
    for (p, tname, data, size, depth) in nodes:
        if tname != 'Eimg_Layer' or depth != 1:
            continue
        k += 1
        lay, _ = decode(types, 'Eimg_Layer', buf, data)
        w, h, t = lay['width'], lay['height'], lay['pixelType']
        bw, bh = lay['blockWidth'], lay['blockHeight']
        nb = ((w + bw - 1) // bw) * ((h + bh - 1) // bh)
        sb = stored_bytes(bw, bh, t)
        out = bytearray()
        if p + '.RasterDMS' in by_path:
            dn = by_path[p + '.RasterDMS']
            dms, _ = decode(types, 'Edms_State', buf, dn[2])
            assert dms['numvirtualblocks'] == nb
            storage = 'RLC' if dms['compressionType'] == 1 else 'RAW'
            for bi in dms['blockinfo']:
                if not bi['logvalid']:
                    out += bytes(sb)
                elif bi['compressionType']:
                    out += rle_decode(buf[bi['offset']:bi['offset'] + bi['size']], t, bw * bh)
                else:
                    assert bi['size'] == sb, (bi['size'], sb)
                    out += buf[bi['offset']:bi['offset'] + sb]
        else:
            en = by_path[p + '.ExternalRasterDMS']
            ext, _ = decode(types, 'ImgExternalRaster', buf, en[2])
            name = ext['fileName'][0]['string']
            spill = open(os.path.join(os.path.dirname(path), name), 'rb').read()
            assert spill[:26] == b'ERDAS_IMG_EXTERNAL_RASTER\0'
            vf = ext['layerStackValidFlagsOffset']
            do = ext['layerStackDataOffset']
            vfo, dof = vf[0] | (vf[1] << 32), do[0] | (do[1] << 32)
            cnt, idx = ext['layerStackCount'], ext['layerStackIndex']
            bpr = (w + bw - 1) // bw
            rowbytes = (bpr + 7) // 8
            storage = 'SPILL:' + name
            for i in range(nb):
                r, c = divmod(i, bpr)
                valid = spill[vfo + 20 + r * rowbytes + c // 8] >> (c % 8) & 1
                off = dof + (i * cnt + idx) * sb
                out += spill[off:off + sb] if valid else bytes(sb)
        print('LAYER|%s|%d|%d|%s|%d|%d|%s' % (p, w, h, NAMES[t], bw, bh, storage))
        open('%s.L%d.dec' % (path, k), 'wb').write(out)

for f in sys.argv[1:]:
    print('FILE|' + os.path.basename(f))
    walk(f)
print('DONE')
)PY";
}

/* Writes, into the directory given as first argument, one file per pixel
 * type (uncompressed, then run-length coded for the codable ones, and a
 * two-layer spill file for a few types), 100 x 70 pixels in 64-pixel
 * blocks, and for each the expected stored-form blocks of every layer in
 * "<file>.L<k>.exp"; prints "FILE|name|type|layers" per file. Blocks are
 * a mix of runs, noise and one invalid (unwritten) block. */
inline const char *HFALayoutPyWriter()
{
    return R"PY(
DICT = ('{1:lversion,1:LfreeList,1:LrootEntryPtr,1:sentryHeaderLength,1:LdictionaryPtr,}Ehfa_File,'
        '{1:lwidth,1:lheight,1:e3:thematic,athematic,fft of real-valued data,layerType,'
        '1:e13:u1,u2,u4,u8,s8,u16,s16,u32,s32,f32,f64,c64,c128,pixelType,1:lblockWidth,1:lblockHeight,}Eimg_Layer,'
        '{1:sfileCode,1:Loffset,1:lsize,1:e2:false,true,logvalid,1:e2:no compression,ESRI GRID compression,compressionType,}Edms_VirtualBlockInfo,'
        '{1:lmin,1:lmax,}Edms_FreeIDList,'
        '{1:lnumvirtualblocks,1:lnumobjectsperblock,1:lnextobjectnum,1:e2:no compression,RLC compression,compressionType,'
        '0:poEdms_VirtualBlockInfo,blockinfo,0:poEdms_FreeIDList,freelist,1:tmodTime,}Edms_State,'
        '{0:pcstring,}Emif_String,'
        '{1:oEmif_String,fileName,2:LlayerStackValidFlagsOffset,2:LlayerStackDataOffset,1:LlayerStackCount,1:LlayerStackIndex,}ImgExternalRaster,'
        '{1:e2:raster,vector,type,1:LdictionaryPtr,}Ehfa_Layer,.')
W, H, BS = 100, 70, 64
NBX, NBY = 2, 2
NB = NBX * NBY
rng = np.random.default_rng(2983)

def block_values(t, i):
    b = BITS[t]
    maxv = (1 << min(b, 32)) - 1
    n = BS * BS
    if i == 0:   # long runs
        v = np.repeat(rng.integers(0, maxv, 9, endpoint=True, dtype=np.uint64), n // 8 + 1)[:n]
    elif i == 1: # noise
        v = rng.integers(0, maxv, n, endpoint=True, dtype=np.uint64)
    else:        # a gradient with short runs
        v = (np.arange(n, dtype=np.uint64) // 7) % (maxv + 1)
    return v.astype(np.uint64)

def wide_bytes(t, i):
    """Stored bytes of a block of a type wider than 32 bits."""
    n = BS * BS * BITS[t] // 8
    if i == 1:
        return rng.integers(0, 255, n, endpoint=True, dtype=np.uint8).tobytes()
    vals = np.linspace(-1000.5, 1000.5, n // 8) if t != 11 else np.linspace(-3.5, 3.5, n // 4)
    return vals.astype('<f8' if t != 11 else '<f4').tobytes()

class Out:
    def __init__(self):
        self.buf = bytearray()
    def at(self, pos, data):
        if len(self.buf) < pos + len(data):
            self.buf += bytes(pos + len(data) - len(self.buf))
        self.buf[pos:pos + len(data)] = data
    def reserve(self, n):
        pos = len(self.buf)
        self.buf += bytes(n)
        return pos

EHL = 128

def write_file(path, t, compressed, spill, nlayers):
    o = Out()
    o.at(0, b'EHFA_HEADER_TAG\0' + struct.pack('<I', 20))
    o.at(38, DICT.encode() + b'\0')
    # nodes: (name, type, data bytes, children); positions assigned in order
    def node(name, tname, data):
        pos = o.reserve(EHL + len(data))
        return {'pos': pos, 'name': name, 'type': tname, 'data': bytearray(data), 'children': []}
    root = node('root', 'root', b'')
    expected = []
    spill_name = os.path.basename(path)[:-4] + '.ige'
    if spill:
        sp = bytearray(b'ERDAS_IMG_EXTERNAL_RASTER\0')
        sp += struct.pack('<BiiiiiBB', 1, nlayers, W, H, BS, BS, 3, 0)
        vfo = len(sp)
        for k in range(nlayers):
            sp += struct.pack('<5i', 1, 0, NBY, NBX, 0x30000)
            # block 3 left invalid
            sp += bytes([0x03, 0x01])
        dof = len(sp)
        sb = stored_bytes(BS, BS, t)
        sp += bytes(sb * NB * nlayers)
    for k in range(nlayers):
        lay = node('Layer_%d' % (k + 1), 'Eimg_Layer',
                   struct.pack('<iiHHii', W, H, 1, t, BS, BS))
        root['children'].append(lay)
        sb = stored_bytes(BS, BS, t)
        blocks = []
        for i in range(NB):
            if i == 3:
                blocks.append(None)
                continue
            if BITS[t] > 32:
                blocks.append((wide_bytes(t, i), None))
            else:
                v = block_values(t, i)
                blocks.append((pack(v & 0xffffffff, t), v))
        exp = bytearray()
        for b in blocks:
            exp += bytes(sb) if b is None else b[0]
        expected.append(exp)
        if spill:
            fn = spill_name.encode() + b'\0'
            ext = struct.pack('<II', len(fn), 0) + fn
            ext += struct.pack('<IIIIii', vfo & 0xffffffff, vfo >> 32, dof & 0xffffffff, dof >> 32, nlayers, k)
            en = node('ExternalRasterDMS', 'ImgExternalRaster', ext)
            # the string's pointer header holds its absolute offset
            struct.pack_into('<I', en['data'], 4, en['pos'] + EHL + 8)
            lay['children'].append(en)
            for i, b in enumerate(blocks):
                if b is not None:
                    off = dof + (i * nlayers + k) * sb
                    sp[off:off + sb] = b[0]
            continue
        recs = []
        for i, b in enumerate(blocks):
            if b is None:
                recs.append((0, 0, 0, 0, 1 if compressed else 0))
                continue
            data = b[0]
            coded = None
            if compressed:
                # the library's reader must handle both coded forms
                coded = rle_encode(b[1], runs=(i != 2))
            if coded is not None and len(coded) < len(data):
                pos = o.reserve(len(coded)); o.at(pos, coded)
                recs.append((0, pos, len(coded), 1, 1))
            else:
                pos = o.reserve(len(data)); o.at(pos, data)
                recs.append((0, pos, len(data), 1, 0))
        dms = node('RasterDMS', 'Edms_State', bytes(22 + 14 * NB + 12))
        d = dms['data']
        struct.pack_into('<iiiH', d, 0, NB, BS * BS, BS * BS * NB, 1 if compressed else 0)
        struct.pack_into('<II', d, 14, NB, dms['pos'] + EHL + 22)
        for i, r in enumerate(recs):
            struct.pack_into('<hIIHH', d, 22 + 14 * i, *r)
        lay['children'].append(dms)
        lay['children'].append(node('Ehfa_Layer', 'Ehfa_Layer', struct.pack('<HI', 0, 0)))
    # write the node headers, linking siblings, children and parents
    def emit(n, parent, prev, nxt):
        child = n['children'][0]['pos'] if n['children'] else 0
        dpos = n['pos'] + EHL if n['data'] else 0
        hdr = struct.pack('<6I', nxt['pos'] if nxt else 0, prev['pos'] if prev else 0,
                          parent['pos'] if parent else 0, child, dpos, len(n['data']))
        hdr += n['name'].encode().ljust(64, b'\0') + n['type'].encode().ljust(32, b'\0') + bytes(4)
        o.at(n['pos'], hdr)
        o.at(n['pos'] + EHL, bytes(n['data']))
        kids = n['children']
        for i, c in enumerate(kids):
            emit(c, n, kids[i - 1] if i else None, kids[i + 1] if i + 1 < len(kids) else None)
    emit(root, None, None, None)
    o.at(20, struct.pack('<iIIhI', 1, 0, root['pos'], EHL, 38))
    open(path, 'wb').write(o.buf)
    if spill:
        open(os.path.join(os.path.dirname(path), spill_name), 'wb').write(sp)
    for k, e in enumerate(expected):
        open('%s.L%d.exp' % (path, k + 1), 'wb').write(e)
    print('FILE|%s|%d|%d|%d' % (os.path.basename(path), t, nlayers, 1 if compressed else 0))

d = sys.argv[1]
for t in range(13):
    write_file(os.path.join(d, 'raw_%s.img' % NAMES[t]), t, False, False, 1)
    if BITS[t] <= 32:
        write_file(os.path.join(d, 'rlc_%s.img' % NAMES[t]), t, True, False, 1)
for t in (0, 5, 12):
    write_file(os.path.join(d, 'spill_%s.img' % NAMES[t]), t, False, True, 2)
print('DONE')
)PY";
}

}  // namespace hfatest

#endif
