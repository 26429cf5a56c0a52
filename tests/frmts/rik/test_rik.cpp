// The read-only "RIK" driver. Files are laid out by an independent Python
// writer of the published layout (three header versions, palette, offset
// table, raw / run-length / LZW / deflate blocks); the writer also emits
// the raster it encoded, which the driver must read back identically.
#include "voxa_priv.h"
#include "voxa_frmts.h"
#include "voxa_colortable.h"
#include "zek_spatialref.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_vuq.h"

#include "common/dataset_ptr.h"
#include "common/python_oracle.h"
#include "common/report_catcher.h"
#include "common/test_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using voxatest::DatasetPtr;

namespace
{

/* build(path, spec): writes the file; with pixels, also path + ".raw", the
 * raster (top row first) that the blocks encode. */
const char *const PY_WRITER = R"PY(
import struct, zlib
def s(b):
    return struct.pack('<H', len(b)) + b
def pattern(bw, bh, i):
    return bytes(((x * 7 + y * 13 + i * 31) % 251) for y in range(bh) for x in range(bw))
def rle(px):
    out = bytearray(); i = 0
    while i < len(px):
        j = i
        while j < len(px) and px[j] == px[i] and j - i < 256: j += 1
        out += bytes([j - i - 1, px[i]]); i = j
    return bytes(out)
class Bits:
    def __init__(self):
        self.out = bytearray(5); self.pos = 5; self.bit = 0; self.align = 5
    def put(self, code, n):
        if self.bit == 0 and self.pos == self.align: self.align += n
        for k in range(n):
            while len(self.out) <= self.pos: self.out.append(0)
            if (code >> k) & 1: self.out[self.pos] |= 1 << self.bit
            self.bit += 1
            if self.bit == 8: self.bit = 0; self.pos += 1
    def skip_group(self):
        while len(self.out) < self.align: self.out.append(0)
        self.pos = self.align; self.bit = 0
def lzw_codes(data, maxbits, clear):
    # Greedy LZW; the widths follow the reader's table growth.
    C = 1 << maxbits
    first = 257 if clear else 256
    d = {bytes([i]): i for i in range(256)}; nxt = first
    codes = []; w = b''
    for c in data:
        wc = w + bytes([c])
        if wc in d: w = wc; continue
        codes.append(d[w])
        if nxt <= C - 1: d[wc] = nxt; nxt += 1
        w = bytes([c])
    if w: codes.append(d[w])
    return codes
def lzw(px, bw, bh, maxbits=12, clear=False):
    R = (bw + 3) // 4 * 4
    stream = b''.join(px[r*bw:(r+1)*bw] + bytes(R - bw) for r in range(bh - 1, -1, -1))
    codes = lzw_codes(stream, maxbits, clear)
    b = Bits(); b.out[4] = maxbits | (0x80 if clear else 0)
    n = 9; last = 256 if clear else 255; C = 1 << maxbits
    for k, code in enumerate(codes):
        b.put(code, n)
        if k == 0: continue
        if last != C - 1: last += 1
        if last == (1 << n) - 1 and n < maxbits:
            n += 1; b.skip_group()
    return bytes(b.out)
def encode(px, opt, bw, bh):
    if opt in (0x00, 0x40): return px
    if opt in (0x01, 0x41): return rle(px)
    if opt == 0x0B: return lzw(px, bw, bh)
    if opt == 0x0D:
        return zlib.compress(b''.join(px[r*bw:(r+1)*bw] for r in range(bh - 1, -1, -1)))
    raise ValueError(opt)
def build(path, sp):
    v = sp.get('version', 'RIK3'); bw = sp.get('bw', 12); bh = sp.get('bh', 10)
    hb = sp.get('hb', 3); vb = sp.get('vb', 2); opt = sp.get('options', 0x40)
    mpp = sp.get('mpp', 5.0); name = sp.get('name', b'Karta')
    if v == 'RIK3':
        head = b'RIK3' + s(name) + s(b'RT90') + s(b'') + s(sp.get('north', b'6300000')) + \
            s(sp.get('west', b'1300000')) + struct.pack('<ifIIIIBBB', 50000, mpp, bw, bh, hb, vb,
            sp.get('bits', 8), 0x2a, opt)
    else:
        head = s(name) + struct.pack('<H', 0x1234) + struct.pack('<dddd', sp.get('south', 6299000.),
            sp.get('west', 1300000.), sp.get('north', 6300000.), sp.get('east', 1301000.)) + \
            struct.pack('<if', 50000, mpp)
        if v == 'RIK1': head += struct.pack('<I', sp.get('divisor', 1))
        head += struct.pack('<III', bw, bh, hb)
        if v == 'RIK2': head += struct.pack('<I', sp.get('vb_field', vb))
        head += struct.pack('<BB', sp.get('bits', 8), opt)
    pal = bytes((i * 3 + k) % 256 for i in range(256) for k in range(3))
    n = hb * vb
    raster = b''
    if 'blocks_hex' in sp:
        blocks = [None if h is None else bytes.fromhex(h) for h in sp['blocks_hex']]
    else:
        empty = sp.get('empty', [])
        blocks = []
        raster = bytearray(hb * bw * vb * bh)
        for i in range(n):
            if i in empty: blocks.append(None); continue
            px = pattern(bw, bh, i)
            bx, by = i % hb, i // hb
            for y in range(bh):
                o = (by * bh + y) * hb * bw + bx * bw
                raster[o:o + bw] = px[y*bw:(y+1)*bw]
            blocks.append(encode(px, opt, bw, bh))
    entry = 8 if v == 'RIK3' else 4
    start = len(head) + 768 + (0 if opt == 0 else entry * n)
    offs = []; data = b''
    for b in blocks:
        if b is None: offs.append(0); continue
        offs.append(start + len(data)); data += b
    for k, val in sp.get('table', {}).items(): offs[int(k)] = val
    table = b''
    if opt != 0:
        for o in offs: table += struct.pack('<I', o) + (b'\0' * 4 if v == 'RIK3' else b'')
    data += bytes(sp.get('tail', 0))
    open(path, 'wb').write(head + pal + table + data)
    open(path + '.raw', 'wb').write(bytes(raster))
)PY";

struct Scratch : voxatest::ScratchDir
{
    Scratch() : voxatest::ScratchDir("voxa_rik")
    {
    }
};

void Build(const std::string &osPath, const std::string &osSpec)
{
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(std::string(PY_WRITER) + "build('" +
                                              osPath + "', " + osSpec + ")\n",
                                          osOut))
        << osOut;
}

DatasetPtr OpenRIK(const std::string &osPath, bool bUpdate = false)
{
    VOXARegister_RIK();
    const char *const apszDrivers[] = {"RIK", nullptr};
    QOXErrorReset();
    QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
    return DatasetPtr(VOXADataset::Open(
        osPath.c_str(),
        VOXA_OF_RASTER | (bUpdate ? VOXA_OF_UPDATE : VOXA_OF_READONLY),
        apszDrivers, nullptr));
}

std::vector<unsigned char> ReadAll(VOXADataset *poDS)
{
    const int nX = poDS->GetRasterXSize();
    const int nY = poDS->GetRasterYSize();
    std::vector<unsigned char> aby(static_cast<size_t>(nX) * nY);
    EXPECT_EQ(poDS->GetRasterBand(1)->RasterIO(VF_Read, 0, 0, nX, nY,
                                               aby.data(), nX, nY, VDT_Byte,
                                               0, 0, nullptr),
              QE_None);
    return aby;
}

std::vector<unsigned char> Expected(const std::string &osPath)
{
    const std::string os = voxatest::ReadWholeFile(osPath + ".raw");
    return std::vector<unsigned char>(os.begin(), os.end());
}

std::vector<double> GT(VOXADataset *poDS)
{
    std::vector<double> adf(6);
    EXPECT_EQ(poDS->GetGeoTransform(adf.data()), QE_None);
    return adf;
}

/* Debug messages of one read, with debug output switched on. */
struct DebugScope
{
    voxatest::ReportCatcher oCatcher{voxatest::DebugReports::Apart};
    DebugScope()
    {
        QOXSetConfigOption("QOX_DEBUG", "ON");
    }
    ~DebugScope()
    {
        QOXSetConfigOption("QOX_DEBUG", nullptr);
    }
    bool Has(const std::string &os) const
    {
        return voxatest::ReportCatcher::CountIn(oCatcher.m_aosDebug, os) > 0;
    }
};

}  // namespace

TEST(RIK, EveryCodingAndVersionReadsIdentically)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("zlib struct");
    Scratch oDir;
    struct Case
    {
        const char *pszSpec;
    };
    const char *const apszSpecs[] = {
        "{'version': 'RIK3', 'options': 0x40}",
        "{'version': 'RIK3', 'options': 0x00}",
        "{'version': 'RIK3', 'options': 0x01, 'empty': [4]}",
        "{'version': 'RIK3', 'options': 0x41}",
        "{'version': 'RIK3', 'options': 0x0B, 'empty': [1]}",
        "{'version': 'RIK3', 'options': 0x0D, 'empty': [0]}",
        "{'version': 'RIK2', 'options': 0x0B, 'bw': 40, 'bh': 30}",
        "{'version': 'RIK2', 'options': 0x0D}",
        "{'version': 'RIK2', 'options': 0x01, 'vb_field': 0, 'south': "
        "6299900.}",
        "{'version': 'RIK1', 'options': 0x0B, 'south': 0., 'north': "
        "-1000925., 'west': 0., 'east': 10., 'mpp': 10., 'divisor': 2}",
        "{'version': 'RIK1', 'options': 0x40, 'south': 0., 'north': "
        "-1000925., 'mpp': 10., 'divisor': 2}",
    };
    for (const char *pszSpec : apszSpecs)
    {
        const std::string osPath = oDir / "map.rik";
        Build(osPath, pszSpec);
        auto poDS = OpenRIK(osPath);
        ASSERT_TRUE(poDS) << pszSpec << ": " << QOXGetLastErrorMsg();
        EXPECT_EQ(ReadAll(poDS.get()), Expected(osPath)) << pszSpec;
        VOXARasterBand *poBand = poDS->GetRasterBand(1);
        EXPECT_EQ(poBand->GetColorInterpretation(), VCI_PaletteIndex);
        ASSERT_NE(poBand->GetColorTable(), nullptr);
        const VOXAColorEntry *psEntry =
            poBand->GetColorTable()->GetColorEntry(7);
        ASSERT_NE(psEntry, nullptr);
        EXPECT_EQ(psEntry->component1, 21);
        EXPECT_EQ(psEntry->component2, 22);
        EXPECT_EQ(psEntry->component3, 23);
        EXPECT_EQ(psEntry->component4, 255);
    }
}

TEST(RIK, GeoreferencingOfTheThreeHeaders)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("zlib struct");
    Scratch oDir;
    const std::string osPath = oDir / "geo.rik";

    /* RIK2, 256 x 256 blocks, 3 x 2. */
    Build(osPath, "{'version': 'RIK2', 'bw': 256, 'bh': 256, 'hb': 3, "
                  "'vb': 2, 'west': 1300000., 'north': 6300000., "
                  "'south': 6297440., 'mpp': 5.0, 'options': 0x0D}");
    auto poDS = OpenRIK(osPath);
    ASSERT_TRUE(poDS) << QOXGetLastErrorMsg();
    EXPECT_EQ(poDS->GetRasterXSize(), 768);
    EXPECT_EQ(poDS->GetRasterYSize(), 512);
    EXPECT_EQ(GT(poDS.get()),
              (std::vector<double>{1299997.5, 5, 0, 6300002.5, 0, -5}));
    ASSERT_NE(poDS->GetSpatialRef(), nullptr);
    EXPECT_STREQ(poDS->GetSpatialRef()->GetAuthorityCode(nullptr), "3021");
    EXPECT_EQ(std::string(poDS->GetProjectionRef()).rfind(
                  "PROJCS[\"RT90 2.5 gon V\",GEOGCS[\"RT90\",DATUM[", 0),
              0u);
    EXPECT_EQ(ReadAll(poDS.get()), Expected(osPath));
    poDS.reset();

    /* RIK1: edges shifted, divisor halves the pixel size, the block rows
     * computed from the edges: (4003075 - 4002995) / (10 * 5) -> 2. */
    Build(osPath, "{'version': 'RIK1', 'south': 0., 'north': -1000925., "
                  "'west': 0., 'east': 10., 'mpp': 10., 'divisor': 2, "
                  "'vb': 2}");
    poDS = OpenRIK(osPath);
    ASSERT_TRUE(poDS) << QOXGetLastErrorMsg();
    EXPECT_EQ(poDS->GetRasterYSize(), 20);
    EXPECT_EQ(GT(poDS.get()),
              (std::vector<double>{201000 - 2.5, 5, 0, 4003075 + 2.5, 0, -5}));
    poDS.reset();

    /* RIK3: edges from the decimal texts. */
    Build(osPath, "{'version': 'RIK3', 'north': b'6500000.5', 'west': "
                  "b'1400000', 'mpp': 2.0}");
    poDS = OpenRIK(osPath);
    ASSERT_TRUE(poDS) << QOXGetLastErrorMsg();
    EXPECT_EQ(GT(poDS.get()),
              (std::vector<double>{1399999, 2, 0, 6500001.5, 0, -2}));
}

TEST(RIK, HeaderAndTableFaults)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("zlib struct");
    Scratch oDir;
    struct Case
    {
        const char *pszSpec;
        bool bOpens;
        const char *pszMessage;  // "%s" is the file name; null: no message
        int nYSize;
    };
    const Case asCases[] = {
        {"{'version': 'RIK2', 'bw': 9}", false, nullptr, 0},
        {"{'version': 'RIK2', 'bw': 2001}", false, nullptr, 0},
        {"{'version': 'RIK3', 'bw': 9}", true, nullptr, 20},
        {"{'version': 'RIK3', 'bw': 2001, 'hb': 1, 'bh': 10}", true, nullptr,
         20},
        {"{'version': 'RIK2', 'bits': 7}", false,
         "File %s has unsupported number of bits per pixel.\n", 0},
        {"{'version': 'RIK2', 'options': 0x05, 'blocks_hex': [None] * 6}",
         false, "File %s. Unknown map options.\n", 0},
        {"{'version': 'RIK2', 'mpp': 0.0}", false, nullptr, 0},
        {"{'version': 'RIK1', 'south': 0., 'divisor': 0}", false, nullptr, 0},
        {"{'version': 'RIK2', 'south': float('nan')}", false, nullptr, 0},
        {"{'version': 'RIK3', 'north': b'123456789012345'}", false, nullptr,
         0},
        /* A lower offset in the second block row cuts the raster; in the
         * first row it is a corrupt table. */
        {"{'version': 'RIK3', 'options': 0x01, 'table': {4: 10}}", true,
         nullptr, 10},
        {"{'version': 'RIK3', 'options': 0x01, 'table': {1: 10}}", false,
         "File %s. Corrupt offset table.\n", 0},
        {"{'version': 'RIK3', 'options': 0x01, 'table': {2: 99999999}}",
         false, "File %s too short.\n", 0},
        {"{'version': 'RIK3', 'options': 0x01, 'table': {5: 99999999}}", true,
         nullptr, 10},
        /* Uncompressed without a table: 5 whole blocks of 3 x 2 make one
         * block row; none makes the file too short. */
        {"{'version': 'RIK3', 'options': 0x00, 'blocks_hex': ['00' * 120] * "
         "5}",
         true, nullptr, 10},
        {"{'version': 'RIK3', 'options': 0x00, 'blocks_hex': ['00' * 100]}",
         false, "File %s too short.\n", 0},
        {"{'version': 'RIK3', 'options': 0x00, 'blocks_hex': []}", false,
         "File %s. Read past end of file.\n", 0},
        /* A table that the file cannot hold. */
        {"{'version': 'RIK3', 'options': 0x01, 'hb': 1000, 'vb': 1000, "
         "'blocks_hex': [None] * 10}",
         false, "File %s. Read past end of file.\n", 0},
        {"{'version': 'RIK3', 'hb': 0, 'blocks_hex': []}", false, nullptr, 0},
        {"{'version': 'RIK3', 'bh': 0, 'blocks_hex': [None] * 6}", false,
         nullptr, 0},
        {"{'version': 'RIK3', 'vb': 600000000, 'blocks_hex': []}", false,
         nullptr, 0},
        {"{'version': 'RIK3', 'bw': 50000, 'hb': 50000, 'blocks_hex': []}",
         false, nullptr, 0},
    };
    for (const Case &sCase : asCases)
    {
        const std::string osPath = oDir / "bad.rik";
        Build(osPath, sCase.pszSpec);
        auto poDS = OpenRIK(osPath);
        EXPECT_EQ(static_cast<bool>(poDS), sCase.bOpens) << sCase.pszSpec;
        if (poDS)
        {
            EXPECT_EQ(poDS->GetRasterYSize(), sCase.nYSize) << sCase.pszSpec;
        }
        if (sCase.pszMessage)
        {
            std::string osExpected = sCase.pszMessage;
            osExpected.replace(osExpected.find("%s"), 2, osPath);
            EXPECT_EQ(std::string(QOXGetLastErrorMsg()), osExpected)
                << sCase.pszSpec;
        }
        else if (!sCase.bOpens)
        {
            EXPECT_STREQ(QOXGetLastErrorMsg(), "") << sCase.pszSpec;
        }
    }
}

TEST(RIK, RunLengthPairs)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("zlib struct");
    Scratch oDir;
    const std::string osPath = oDir / "rle.rik";
    /* Blocks of 16 x 16 = 256 pixels, one block per file. */
    Build(osPath, "{'version': 'RIK3', 'options': 0x01, 'bw': 16, 'bh': 16, "
                  "'hb': 2, 'vb': 1, 'blocks_hex': ['02070009', 'ff01ff02']}");
    auto poDS = OpenRIK(osPath);
    ASSERT_TRUE(poDS) << QOXGetLastErrorMsg();
    const auto aby = ReadAll(poDS.get());
    const std::vector<unsigned char> abyFirst(aby.begin(), aby.begin() + 5);
    EXPECT_EQ(abyFirst, (std::vector<unsigned char>{7, 7, 7, 9, 0}));
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            ASSERT_EQ(aby[y * 32 + 16 + x], 1) << x << "," << y;
}

TEST(RIK, LZWStreams)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("zlib struct");
    Scratch oDir;
    struct Case
    {
        const char *pszBlock;  // Python expression of the block bytes
        std::vector<unsigned char> abyBottomRow;
        const char *pszDebug;  // expected in the debug log, or null
    };
    const Case asCases[] = {
        {"(lambda b: [b.put(c, 9) for c in (65, 66, 256)] and "
         "bytes(b.out))(Bits())",
         {65, 66, 65, 66, 0}, nullptr},
        {"(lambda b: [b.put(c, 9) for c in (65, 66, 257)] and "
         "bytes(b.out))(Bits())",
         {65, 66, 66, 66, 0}, nullptr},
        {"(lambda b: [b.put(c, 9) for c in (65, 300)] and "
         "bytes(b.out))(Bits())",
         {65, 0, 0, 0, 0}, "Too high code"},
        {"b'\\x00\\x00\\x00\\x00'", {0, 0, 0, 0, 0}, "Not enough bytes"},
        {"b'\\x00\\x00\\x00\\x00\\x0e\\x41'", {0, 0, 0, 0, 0},
         "Invalid LZW_MAX_BITS"},
        /* With the clear flag, 256 clears and the next code must be a
         * byte. */
        {"(lambda b: [b.put(c, 9) for c in (65, 256)] and b.skip_group() or "
         "[b.put(c, 9) for c in (300,)] and bytes(b.out))(Bits())",
         {65, 0, 0, 0, 0}, "Clear Error"},
    };
    for (const Case &sCase : asCases)
    {
        const std::string osPath = oDir / "lzw.rik";
        const bool bClear =
            std::string(sCase.pszDebug ? sCase.pszDebug : "") == "Clear Error";
        Build(osPath,
              std::string("{'version': 'RIK3', 'options': 0x0B, 'bw': 12, "
                          "'bh': 10, 'hb': 1, 'vb': 1, 'blocks_hex': [("
                          "lambda x: (x[:4] + bytes([") +
                  (bClear ? "0x8c" : "12") + "]) + x[5:]) if len(x) > 5 and x[4] == 0 "
                  "else x)(" + sCase.pszBlock + ").hex()]}");
        auto poDS = OpenRIK(osPath);
        ASSERT_TRUE(poDS) << QOXGetLastErrorMsg();
        DebugScope oDebug;
        const auto aby = ReadAll(poDS.get());
        const std::vector<unsigned char> abyRow(aby.begin() + 9 * 12,
                                                aby.begin() + 9 * 12 + 5);
        EXPECT_EQ(abyRow, sCase.abyBottomRow) << sCase.pszBlock;
        if (sCase.pszDebug)
        {
            EXPECT_TRUE(oDebug.Has(std::string("LZW Decompress Failed: ") +
                                   sCase.pszDebug))
                << sCase.pszBlock;
        }
    }

    /* A stream that widens its codes past 9 and 10 bits, with a clear in
     * the middle. */
    const std::string osPath = oDir / "wide.rik";
    Build(osPath, "{'version': 'RIK3', 'options': 0x0B, 'bw': 64, 'bh': 40, "
                  "'hb': 2, 'vb': 1}");
    auto poDS = OpenRIK(osPath);
    ASSERT_TRUE(poDS) << QOXGetLastErrorMsg();
    EXPECT_EQ(ReadAll(poDS.get()), Expected(osPath));
}

TEST(RIK, CorruptDeflateAndShortBlocks)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("zlib struct");
    Scratch oDir;
    const std::string osPath = oDir / "z.rik";
    Build(osPath, "{'version': 'RIK3', 'options': 0x0D, 'hb': 2, 'vb': 1, "
                  "'blocks_hex': ['789c' + 'ff' * 30, "
                  "zlib.compress(bytes(range(120))).hex()]}");
    auto poDS = OpenRIK(osPath);
    ASSERT_TRUE(poDS) << QOXGetLastErrorMsg();
    {
        DebugScope oDebug;
        std::vector<unsigned char> aby(120, 0xAA);
        EXPECT_EQ(poDS->GetRasterBand(1)->ReadBlock(0, 0, aby.data()),
                  QE_None);
        EXPECT_TRUE(oDebug.Has("Deflate compression failed on block 0"));
        EXPECT_EQ(aby, std::vector<unsigned char>(120, 0));
        /* Rows are stored bottom first. */
        EXPECT_EQ(poDS->GetRasterBand(1)->ReadBlock(1, 0, aby.data()),
                  QE_None);
        EXPECT_EQ(aby[0], 108);
        EXPECT_EQ(aby[108], 0);
    }
}

TEST(RIK, IdentifyAndUpdate)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("zlib struct");
    Scratch oDir;
    /* An old header is claimed by its extension; without it the driver
     * still tries when asked directly. */
    const std::string osPath = oDir / "map.rik";
    Build(osPath, "{'version': 'RIK2'}");
    VOXARegister_RIK();
    EXPECT_EQ(VOXAIdentifyDriver(osPath.c_str(), nullptr),
              VOXAGetDriverByName("RIK"));
    const std::string osOther = oDir / "map.bin";
    Build(osOther, "{'version': 'RIK2'}");
    EXPECT_TRUE(OpenRIK(osOther));
    /* Lower-case magic. */
    const std::string osLower = oDir / "lower.dat";
    Build(osLower, "{'version': 'RIK3'}");
    {
        std::string os = voxatest::ReadWholeFile(osLower);
        os.replace(0, 4, "rik3");
        VUQLFILE *fp = VUQFOpenL(osLower.c_str(), "wb");
        ASSERT_NE(fp, nullptr);
        VUQFWriteL(os.data(), 1, os.size(), fp);
        VUQFCloseL(fp);
    }
    EXPECT_TRUE(OpenRIK(osLower));
    /* A name with a zero byte is not a RIK file. */
    const std::string osZero = oDir / "zero.rik";
    Build(osZero, "{'version': 'RIK2', 'name': b'ab\\0cd'}");
    EXPECT_FALSE(OpenRIK(osZero));

    EXPECT_FALSE(OpenRIK(osPath, true));
    EXPECT_STREQ(QOXGetLastErrorMsg(),
                 "The RIK driver does not support update access to existing "
                 "datasets.\n");
}
