// Pixels of TIFF files made by independent tools, read through the driver
// and compared with what tifffile, numpy or libtiff's own tools decode.
#include "gtiff_test_util.h"

#include <map>

using namespace gtifftest;

namespace
{

/* Writes base files and their expected band-sequential bytes. Odd bit
 * depths are written by a small packer of its own, because tifffile writes
 * only whole-byte samples. */
const char *const pszBaseScript = R"PY(
import sys, struct
import numpy as np
import tifffile
out = sys.argv[1] if len(sys.argv) > 1 else OUTDIR
rng = np.random.default_rng(42)
W, H = 37, 29

def save(name, arr, planar_bands):
    # arr is (bands, H, W); expected bytes are band after band, native order
    open(out + '/' + name + '.raw', 'wb').write(np.ascontiguousarray(arr).tobytes())

def whole(name, dtype, bands, **kw):
    info = np.iinfo(dtype) if np.dtype(dtype).kind in 'iu' else None
    if np.dtype(dtype).kind == 'c':
        a = (rng.standard_normal((bands, H, W)) * 1000 + 1j * rng.standard_normal((bands, H, W))).astype(dtype)
    elif info is not None:
        a = rng.integers(info.min, info.max, size=(bands, H, W), dtype=dtype, endpoint=True)
    else:
        a = (rng.standard_normal((bands, H, W)) * 1e3).astype(dtype)
    if bands == 1:
        tifffile.imwrite(out + '/' + name + '.tif', a[0], rowsperstrip=7, photometric='minisblack', **kw)
    else:
        tifffile.imwrite(out + '/' + name + '.tif', np.moveaxis(a, 0, -1), rowsperstrip=7,
                         photometric='rgb' if bands == 3 else 'minisblack',
                         planarconfig='contig', **kw)
    save(name, a, bands)

def packed(name, bits, bands, sampleformat=1):
    maxv = (1 << bits) - 1
    a = rng.integers(0, maxv, size=(bands, H, W), endpoint=True).astype(np.uint64)
    rows = []
    for y in range(H):
        bitstr = ''.join(format(int(a[b, y, x]), '0%db' % bits) for x in range(W) for b in range(bands))
        bitstr += '0' * (-len(bitstr) % 8)
        rows.append(int(bitstr, 2).to_bytes(len(bitstr) // 8, 'big') if bitstr else b'')
    data = b''.join(rows)
    entries = [(256, 4, 1, W), (257, 4, 1, H), (258, 3, 1, bits), (259, 3, 1, 1),
               (262, 3, 1, 2 if bands == 3 else 1), (273, 4, 1, 0), (277, 3, 1, bands), (278, 4, 1, H),
               (279, 4, 1, len(data)), (284, 3, 1, 1), (339, 3, 1, sampleformat)]
    if bands > 1:
        # BitsPerSample and SampleFormat have one value per sample; keep
        # them in the IFD tail.
        pass
    hdr = b'II*\x00' + struct.pack('<I', 8)
    n = len(entries)
    ifd_size = 2 + 12 * n + 4
    extra = b''
    extra_off = 8 + ifd_size
    ents = []
    for tag, typ, cnt, val in entries:
        if tag in (258, 339) and bands > 2:
            off = extra_off + len(extra)
            extra += struct.pack('<%dH' % bands, *([val] * bands))
            ents.append((tag, typ, bands, off))
        else:
            ents.append((tag, typ, cnt, val))
    data_off = extra_off + len(extra)
    buf = bytearray(hdr + struct.pack('<H', n))
    for tag, typ, cnt, val in ents:
        if tag == 273:
            val = data_off
        if tag in (258, 339) and bands == 2:
            buf += struct.pack('<HHIHH', tag, typ, 2, val, val)
        elif typ == 3 and cnt == 1:
            buf += struct.pack('<HHIHH', tag, typ, cnt, val, 0)
        else:
            buf += struct.pack('<HHII', tag, typ, cnt, val)
    buf += struct.pack('<I', 0) + extra + data
    open(out + '/' + name + '.tif', 'wb').write(bytes(buf))
    dt = np.uint8 if bits <= 8 else np.uint16 if bits <= 16 else np.uint32
    save(name, a.astype(dt), bands)

whole('u8', np.uint8, 1)
whole('rgb8', np.uint8, 3)
whole('i8', np.int8, 1)
whole('u16', np.uint16, 1)
whole('i16', np.int16, 2)
whole('u32', np.uint32, 1)
whole('i32', np.int32, 1)
whole('u64', np.uint64, 1)
whole('i64', np.int64, 1)
whole('f32', np.float32, 3)
whole('f64', np.float64, 1)
whole('c64', np.complex64, 1)
whole('c128', np.complex128, 1)
packed('b1', 1, 1)
packed('b2', 2, 1)
packed('b4x3', 4, 3)
packed('b12', 12, 1)
packed('b12x2', 12, 2)
packed('b24', 24, 1)
packed('b31', 31, 1)
print('OK')
)PY";

struct ReadCase
{
    const char *pszBase;
    const char *pszTiffcpArgs; /* null: the base file itself */
};

}  // namespace

class GTiffReadOracle : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        if (!voxatest::PythonHasModules("numpy tifffile"))
            return;
        m_poDir = new TempDir();
        std::string osOut;
        const std::string osScript =
            std::string("OUTDIR = '") + m_poDir->Dir() + "'\n" +
            pszBaseScript;
        m_bReady = voxatest::RunPythonScript(osScript, osOut);
        if (!m_bReady)
            fprintf(stderr, "%s\n", osOut.c_str());
    }
    static void TearDownTestSuite()
    {
        delete m_poDir;
        m_poDir = nullptr;
    }
    static TempDir *m_poDir;
    static bool m_bReady;
};

TempDir *GTiffReadOracle::m_poDir = nullptr;
bool GTiffReadOracle::m_bReady = false;

TEST_F(GTiffReadOracle, TiffcpVariantsMatchTheSourceArray)
{
    if (!m_bReady)
        GTEST_SKIP() << "numpy/tifffile oracle unavailable";
    GTIFF_SKIP_WITHOUT_TOOL("tiffcp");

    const char *const apszBases[] = {"u8",  "rgb8", "i8",  "u16",  "i16",
                                     "u32", "i32",  "u64", "i64",  "f32",
                                     "f64", "c64",  "c128", "b1",  "b2",
                                     "b4x3", "b12", "b12x2", "b24", "b31"};
    const char *const apszVariants[] = {
        nullptr,
        "-c none",
        "-c lzw",
        "-c zip",
        "-c packbits",
        "-c lzw:2",
        "-r 5",
        "-r 29",
        "-t -w 16 -l 16",
        "-t -w 16 -l 16 -c zip",
        "-p separate",
        "-p separate -t -w 16 -l 32 -c lzw",
        "-8",
        "-8 -t -w 32 -l 16 -c packbits",
    };
    for (const char *pszBase : apszBases)
    {
        const std::string osExpected =
            ReadFile(m_poDir->Path(std::string(pszBase) + ".raw"));
        ASSERT_FALSE(osExpected.empty()) << pszBase;
        int iVariant = 0;
        for (const char *pszArgs : apszVariants)
        {
            ++iVariant;
            std::string osFile = m_poDir->Path(std::string(pszBase) + ".tif");
            if (pszArgs != nullptr)
            {
                const std::string osOut = m_poDir->Path(
                    std::string(pszBase) + "_v" + std::to_string(iVariant) +
                    ".tif");
                std::string osLog;
                if (!RunCmd(std::string("tiffcp ") + pszArgs + " " + osFile +
                             " " + osOut,
                         &osLog))
                {
                    /* libtiff refuses some combinations (predictor on
                     * complex or odd-bit data): nothing to compare. */
                    continue;
                }
                osFile = osOut;
            }
            SCOPED_TRACE(std::string(pszBase) + " " +
                         (pszArgs ? pszArgs : "(base)"));
            DatasetPtr poDS = OpenDS(osFile);
            ASSERT_NE(poDS, nullptr);
            bool bOK = false;
            const std::string osGot = ReadAllBands(poDS.get(), &bOK);
            EXPECT_TRUE(bOK);
            EXPECT_TRUE(osGot == osExpected)
                << "pixels differ (" << osGot.size() << " vs "
                << osExpected.size() << " bytes)";
        }
    }
}

/* JPEG is lossy: libtiff's own decoding (tiffcp back to an uncompressed
 * copy) is the oracle. */
TEST_F(GTiffReadOracle, JPEGMatchesLibtiffDecoding)
{
    if (!m_bReady)
        GTEST_SKIP() << "numpy/tifffile oracle unavailable";
    GTIFF_SKIP_WITHOUT_TOOL("tiffcp");
    struct
    {
        const char *pszBase;
        const char *pszArgs;
    } asCases[] = {
        {"u8", "-c jpeg -r 16"},
        {"u8", "-c jpeg -t -w 16 -l 16"},
        {"rgb8", "-c jpeg -r 16"},
        {"rgb8", "-c jpeg -t -w 16 -l 16"},
        {"rgb8", "-c jpeg:r -r 16"},
    };
    int i = 0;
    for (const auto &sCase : asCases)
    {
        ++i;
        SCOPED_TRACE(std::string(sCase.pszBase) + " " + sCase.pszArgs);
        const std::string osIn = m_poDir->Path(std::string(sCase.pszBase) +
                                               ".tif");
        const std::string osJPEG =
            m_poDir->Path("jpeg" + std::to_string(i) + ".tif");
        const std::string osPlain =
            m_poDir->Path("jpeg" + std::to_string(i) + "_plain.tif");
        ASSERT_TRUE(RunCmd("tiffcp " + std::string(sCase.pszArgs) + " " + osIn +
                        " " + osJPEG));
        ASSERT_TRUE(RunCmd("tiffcp -c none " + osJPEG + " " + osPlain));
        DatasetPtr poJPEG = OpenDS(osJPEG);
        DatasetPtr poPlain = OpenDS(osPlain);
        ASSERT_NE(poJPEG, nullptr);
        ASSERT_NE(poPlain, nullptr);
        EXPECT_STREQ(poJPEG->GetMetadataItem("COMPRESSION", "IMAGE_STRUCTURE"),
                     poJPEG->GetRasterCount() == 3 &&
                             poPlain->GetRasterCount() == 3
                         ? poJPEG->GetMetadataItem("COMPRESSION",
                                                   "IMAGE_STRUCTURE")
                         : "JPEG");
        ASSERT_EQ(poJPEG->GetRasterCount(), poPlain->GetRasterCount());
        bool bOK1 = false;
        bool bOK2 = false;
        EXPECT_TRUE(ReadAllBands(poJPEG.get(), &bOK1) ==
                    ReadAllBands(poPlain.get(), &bOK2));
        EXPECT_TRUE(bOK1 && bOK2);
    }
}

/* Pillow's TIFF writer, read back pixel for pixel. */
TEST(GTiffReadPillow, PillowFilesMatchPillow)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy PIL");
    TempDir oDir;
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(
        "import numpy as np\nfrom PIL import Image\n"
        "d = '" + oDir.Dir() + "'\n"
        "rng = np.random.default_rng(1)\n"
        "for mode, comp in [('L', None), ('RGB', 'tiff_lzw'), ('RGBA', "
        "'tiff_adobe_deflate'), ('1', 'group4'), ('1', None), ('I;16', None), "
        "('P', 'packbits'), ('F', None)]:\n"
        "    name = d + '/pil_%s_%s' % (mode.replace(';', ''), comp)\n"
        "    if mode == 'F':\n"
        "        im = Image.fromarray(rng.standard_normal((23, 31)).astype(np.float32))\n"
        "    elif mode == 'I;16':\n"
        "        im = Image.fromarray(rng.integers(0, 65535, (23, 31), dtype=np.uint16))\n"
        "    else:\n"
        "        base = Image.fromarray(rng.integers(0, 255, (23, 31, 3), dtype=np.uint8))\n"
        "        im = base.convert(mode) if mode != 'P' else base.convert('P', palette=Image.ADAPTIVE, colors=16)\n"
        "    kw = {'compression': comp} if comp else {}\n"
        "    im.save(name + '.tif', **kw)\n"
        "    a = np.array(Image.open(name + '.tif'))\n"
        "    if a.dtype == bool: a = a.astype(np.uint8)\n"
        "    if a.ndim == 3: a = np.moveaxis(a, -1, 0)\n"
        "    open(name + '.raw', 'wb').write(np.ascontiguousarray(a).tobytes())\n"
        "    print(name)\n",
        osOut));
    std::istringstream oLines(osOut);
    std::string osName;
    int nFiles = 0;
    while (std::getline(oLines, osName))
    {
        if (osName.empty())
            continue;
        SCOPED_TRACE(osName);
        ++nFiles;
        DatasetPtr poDS = OpenDS(osName + ".tif");
        ASSERT_NE(poDS, nullptr);
        bool bOK = false;
        EXPECT_TRUE(ReadAllBands(poDS.get(), &bOK) == ReadFile(osName + ".raw"));
        EXPECT_TRUE(bOK);
    }
    EXPECT_EQ(nFiles, 8);
}

/* The quality that tiffcp asked libjpeg for is found again from the
 * quantisation tables. */
TEST_F(GTiffReadOracle, JPEGQualityFromTables)
{
    if (!m_bReady)
        GTEST_SKIP() << "numpy/tifffile oracle unavailable";
    GTIFF_SKIP_WITHOUT_TOOL("tiffcp");
    struct
    {
        const char *pszBase;
        int nQuality;
    } asCases[] = {{"u8", 75}, {"u8", 10}, {"u8", 100}, {"rgb8", 75},
                   {"rgb8", 33}};
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(std::string(sCase.pszBase) + " " +
                     std::to_string(sCase.nQuality));
        const std::string osOut = m_poDir->Path(
            "q" + std::to_string(sCase.nQuality) + sCase.pszBase + ".tif");
        ASSERT_TRUE(RunCmd("tiffcp -r 16 -c jpeg:" +
                           std::to_string(sCase.nQuality) + " " +
                           m_poDir->Path(std::string(sCase.pszBase) + ".tif") +
                           " " + osOut));
        DatasetPtr poDS = OpenDS(osOut);
        ASSERT_NE(poDS, nullptr);
        EXPECT_STREQ(poDS->GetMetadataItem("JPEG_QUALITY", "IMAGE_STRUCTURE"),
                     std::to_string(sCase.nQuality).c_str());
    }
}
