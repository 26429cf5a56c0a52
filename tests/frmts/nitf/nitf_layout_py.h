// An independent reader of NITF 2.1 / NSIF 1.0 files in Python, written
// from the published field widths: it walks the file header and every
// segment, checks that the declared lengths add up (header length, file
// length, segment offsets) and prints what it found as name=value lines. It
// decodes uncompressed pixels with numpy and JPEG blocks with Pillow.
#ifndef VOXA_TESTS_NITF_LAYOUT_PY_H_INCLUDED
#define VOXA_TESTS_NITF_LAYOUT_PY_H_INCLUDED

#include "common/python_oracle.h"

#include <map>
#include <sstream>
#include <string>

namespace nitftest
{

inline const char *NITFLayoutPyScript()
{
    return R"PY(
import sys, io, binascii
path = sys.argv[1]
data = open(path, 'rb').read()
out = []
def emit(k, v):
    out.append('%s=%s' % (k, v))
pos = 0
def take(n):
    global pos
    s = data[pos:pos + n]
    if len(s) != n:
        raise Exception('short read at %d' % pos)
    pos += n
    return s
def txt(n):
    return take(n).decode('latin-1')
def num(n):
    return int(take(n))
def tres(prefix, nbytes):
    end = pos + nbytes
    k = {}
    while pos < end:
        tag = txt(6).rstrip()
        ln = num(5)
        val = take(ln)
        k[tag] = k.get(tag, 0) + 1
        name = tag if k[tag] == 1 else '%s_%d' % (tag, k[tag])
        emit('%s.TRE.%s' % (prefix, name), binascii.hexlify(val).decode())
    if pos != end:
        raise Exception('TRE area overrun')

fhdr = txt(9)
emit('FHDR', fhdr)
emit('CLEVEL', txt(2))
emit('STYPE', txt(4))
emit('OSTAID', txt(10).rstrip())
emit('FDT', txt(14))
emit('FTITLE', txt(80).rstrip())
emit('FSCLAS', txt(1))
txt(2 + 11 + 2 + 20 + 2 + 8 + 4 + 1 + 8 + 43 + 1 + 40 + 1 + 8 + 15)
emit('FSCOP', txt(5))
emit('FSCPYS', txt(5))
emit('ENCRYP', txt(1))
take(3)
emit('ONAME', txt(24).rstrip())
emit('OPHONE', txt(18).rstrip())
fl = num(12)
hl = num(6)
emit('FL', fl)
emit('HL', hl)
groups = []
for name, w1, w2 in (('IM', 6, 10), ('GR', 4, 6), ('NUMX', 0, 0), ('TX', 4, 5), ('DE', 4, 9), ('RE', 4, 7)):
    n = num(3)
    emit('NUM' + name if name != 'NUMX' else 'NUMX', n)
    lst = []
    if name != 'NUMX':
        for i in range(n):
            lst.append((num(w1), num(w2)))
    groups.append((name, lst))
udhdl = num(5)
if udhdl:
    take(3)
    tres('FILE', udhdl - 3)
xhdl = num(5)
emit('XHDL', xhdl)
if xhdl:
    take(3)
    tres('FILE', xhdl - 3)
if pos != hl:
    raise Exception('header length %d but fields end at %d' % (hl, pos))
total = hl
for name, lst in groups:
    for sh, dl in lst:
        total += sh + dl
if total != fl:
    raise Exception('segment lengths sum to %d, FL is %d' % (total, fl))
if fl != len(data):
    raise Exception('FL %d but file size %d' % (fl, len(data)))
emit('CONSISTENT', 1)

def image(idx, start, sh, dl):
    global pos
    pos = start
    p = 'IM%d' % idx
    if txt(2) != 'IM':
        raise Exception('no IM')
    emit(p + '.IID1', txt(10).rstrip())
    emit(p + '.IDATIM', txt(14))
    emit(p + '.TGTID', txt(17).rstrip())
    emit(p + '.IID2', txt(80).rstrip())
    emit(p + '.ISCLAS', txt(1))
    txt(166)
    emit(p + '.ENCRYP', txt(1))
    emit(p + '.ISORCE', txt(42).rstrip())
    nrows = num(8); ncols = num(8)
    emit(p + '.NROWS', nrows); emit(p + '.NCOLS', ncols)
    pv = txt(3).rstrip(); emit(p + '.PVTYPE', pv)
    emit(p + '.IREP', txt(8).rstrip())
    emit(p + '.ICAT', txt(8).rstrip())
    emit(p + '.ABPP', txt(2))
    emit(p + '.PJUST', txt(1))
    icords = txt(1); emit(p + '.ICORDS', icords)
    if icords != ' ':
        emit(p + '.IGEOLO', txt(60))
    nicom = num(1); emit(p + '.NICOM', nicom)
    emit(p + '.ICOM', txt(80 * nicom))
    ic = txt(2); emit(p + '.IC', ic)
    if ic[0] != 'N':
        emit(p + '.COMRAT', txt(4))
    nb = num(1)
    if nb == 0:
        nb = num(5)
    emit(p + '.NBANDS', nb)
    for b in range(nb):
        emit(p + '.B%d.IREPBAND' % b, txt(2).rstrip())
        emit(p + '.B%d.ISUBCAT' % b, txt(6).rstrip())
        txt(1 + 3)
        nluts = num(1)
        emit(p + '.B%d.NLUTS' % b, nluts)
        if nluts:
            nelut = num(5)
            emit(p + '.B%d.NELUT' % b, nelut)
            for k in range(nluts):
                emit(p + '.B%d.LUT%d' % (b, k), binascii.hexlify(take(nelut)).decode())
    emit(p + '.ISYNC', txt(1))
    emit(p + '.IMODE', txt(1))
    nbpr = num(4); nbpc = num(4); nppbh = num(4); nppbv = num(4)
    emit(p + '.NBPR', nbpr); emit(p + '.NBPC', nbpc)
    emit(p + '.NPPBH', nppbh); emit(p + '.NPPBV', nppbv)
    nbpp = num(2); emit(p + '.NBPP', nbpp)
    emit(p + '.IDLVL', txt(3)); emit(p + '.IALVL', txt(3))
    emit(p + '.ILOC', txt(10)); emit(p + '.IMAG', txt(4))
    udidl = num(5)
    if udidl:
        take(3); tres(p, udidl - 3)
    ixshdl = num(5)
    emit(p + '.IXSHDL', ixshdl)
    if ixshdl:
        take(3); tres(p, ixshdl - 3)
    if pos - start != sh:
        raise Exception('image subheader parsed %d bytes, LISH %d' % (pos - start, sh))
    body = data[start + sh:start + sh + dl]
    if nppbh == 0: nppbh = ncols
    if nppbv == 0: nppbv = nrows
    if ic == 'NC' and nbpp % 8 == 0:
        import numpy as np
        dt = {('INT', 1): '>u1', ('INT', 2): '>u2', ('SI', 2): '>i2', ('INT', 4): '>u4',
              ('SI', 4): '>i4', ('R', 4): '>f4', ('R', 8): '>f8'}[(pv, nbpp // 8)]
        a = np.frombuffer(body, dtype=dt)
        bw = nbpp // 8
        imode = data[start:start + sh][-(0)] if False else None
        # Band sequential or block interleaved by band (IMODE B): blocks, then bands
        full = np.zeros((nb, nbpc * nppbv, nbpr * nppbh), dtype=dt)
        blk = nppbh * nppbv
        i = 0
        for by in range(nbpc):
            for bx in range(nbpr):
                for b in range(nb):
                    full[b, by * nppbv:(by + 1) * nppbv, bx * nppbh:(bx + 1) * nppbh] = a[i:i + blk].reshape(nppbv, nppbh)
                    i += blk
        full = full[:, :nrows, :ncols]
        for b in range(nb):
            emit(p + '.B%d.SUM' % b, repr(float(full[b].astype('f8').sum())))
            if nrows * ncols <= 4096:
                emit(p + '.B%d.PIX' % b, ','.join(repr(float(v)) for v in full[b].ravel()))
    elif ic in ('C3', 'M3'):
        from PIL import Image
        import numpy as np
        streams = []
        if ic == 'M3':
            imdatoff = int.from_bytes(body[0:4], 'big')
            offs = [int.from_bytes(body[10 + 4 * i:14 + 4 * i], 'big') for i in range(nbpr * nbpc)]
            for o in offs:
                s = body[imdatoff + o:]
                streams.append(s)
            emit(p + '.IMDATOFF', imdatoff)
        else:
            starts = []
            i = 0
            while True:
                j = body.find(b'\xff\xd8\xff', i)
                if j < 0:
                    break
                starts.append(j)
                e = body.find(b'\xff\xd9', j)
                if e < 0:
                    break
                i = e + 2
            for k, s0 in enumerate(starts):
                streams.append(body[s0:])
        emit(p + '.NSTREAMS', len(streams))
        mosaic = np.zeros((nbpc * nppbv, nbpr * nppbh, nb), dtype='u1')
        for k, s in enumerate(streams[:nbpr * nbpc]):
            im = Image.open(io.BytesIO(s))
            if k == 0:
                emit(p + '.JPEGMODE', im.mode)
                app = [m for m in im.applist if m[0] == 'APP6']
                if app:
                    emit(p + '.APP6', binascii.hexlify(app[0][1]).decode())
                emit(p + '.JFIF', 1 if 'jfif' in im.info else 0)
            arr = np.asarray(im.convert('L' if nb == 1 else 'RGB'))
            if arr.ndim == 2:
                arr = arr[:, :, None]
            by, bx = divmod(k, nbpr)
            mosaic[by * nppbv:(by + 1) * nppbv, bx * nppbh:(bx + 1) * nppbh, :] = arr
        mosaic = mosaic[:nrows, :ncols, :]
        for b in range(nb):
            emit(p + '.B%d.PIX' % b, ','.join(str(int(v)) for v in mosaic[:, :, b].ravel()))

seg = hl
counters = {}
for name, lst in groups:
    for sh, dl in lst:
        i = counters.get(name, 0)
        counters[name] = i + 1
        emit('%s%d.OFFSET' % (name, i), seg)
        emit('%s%d.LSH' % (name, i), sh)
        emit('%s%d.LEN' % (name, i), dl)
        if name == 'IM':
            image(i, seg, sh, dl)
        elif name == 'TX':
            h = data[seg:seg + sh]
            emit('TX%d.TE' % i, h[0:2].decode('latin-1'))
            emit('TX%d.TXTDT' % i, h[12:26].decode('latin-1'))
            emit('TX%d.DATA' % i, binascii.hexlify(data[seg + sh:seg + sh + dl]).decode())
        elif name == 'GR':
            h = data[seg:seg + sh]
            emit('GR%d.SY' % i, h[0:2].decode('latin-1'))
            emit('GR%d.SDLVL' % i, h[214:217].decode('latin-1'))
            emit('GR%d.SALVL' % i, h[217:220].decode('latin-1'))
            emit('GR%d.SLOC' % i, h[220:230].decode('latin-1'))
            emit('GR%d.DATA' % i, binascii.hexlify(data[seg + sh:seg + sh + dl]).decode())
        elif name == 'DE':
            h = data[seg:seg + sh]
            emit('DE%d.DESID' % i, h[2:27].decode('latin-1').rstrip())
            emit('DE%d.DATA' % i, binascii.hexlify(data[seg + sh:seg + sh + dl]).decode())
        seg += sh + dl
print('\n'.join(out))
)PY";
}

/* Runs the reader on a file; the items it printed, or an "ERROR" item with
 * its output when it failed. */
inline std::map<std::string, std::string>
ParseNITFLayoutPy(const std::string &osPath)
{
    std::map<std::string, std::string> oMap;
    std::string osScript = "import sys\nsys.argv = ['x', '" + osPath + "']\n";
    osScript += NITFLayoutPyScript();
    std::string osOut;
    if (!voxatest::RunPythonScript(osScript, osOut))
    {
        oMap["ERROR"] = osOut;
        return oMap;
    }
    std::istringstream oIn(osOut);
    std::string osLine;
    while (std::getline(oIn, osLine))
    {
        const size_t nEq = osLine.find('=');
        if (nEq != std::string::npos)
            oMap[osLine.substr(0, nEq)] = osLine.substr(nEq + 1);
    }
    return oMap;
}

} // namespace nitftest

#endif
