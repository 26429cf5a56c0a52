// Helpers of the GIF driver tests: a small Python GIF writer (uncompressed
// LZW, so every record is under the test's control), Pillow as the
// reference decoder, and whole-band reads.
#ifndef GIF_TEST_UTIL_H_INCLUDED
#define GIF_TEST_UTIL_H_INCLUDED

#include "voxa_priv.h"
#include "voxa_frmts.h"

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

namespace giftest
{

using voxatest::DatasetPtr;

inline void RegisterDrivers()
{
    VOXARegister_GTiff();
    VOXARegister_MEM();
    VOXARegister_GIF();
    VOXARegister_BIGGIF();
}

inline DatasetPtr OpenWith(const std::string &osName, const char *pszDriver)
{
    RegisterDrivers();
    const char *const apszDrivers[] = {pszDriver, nullptr};
    return DatasetPtr(VOXADataset::Open(osName.c_str(), VOXA_OF_RASTER,
                                        apszDrivers));
}

inline std::string Py(const std::string &osScript)
{
    std::string osOut;
    EXPECT_TRUE(voxatest::RunPythonScript(osScript, osOut)) << osOut;
    return osOut;
}

/* Python: gif(path, w, h, images, gct=None, bg=0, version=b'GIF89a')
 * writes a GIF; each image is a dict with 'pix' (2-D uint8 array in image
 * row order), optional 'lct', 'interlace', 'ext' (list of (label, bytes)),
 * 'left', 'top'. Rows of an interlaced image are written in pass order. */
inline std::string PyGifWriter()
{
    return "import numpy as np, struct\n"
           "def lzw(pix):\n"
           "    out = bytearray(); acc = 0; nb = 0\n"
           "    def put(c):\n"
           "        nonlocal acc, nb\n"
           "        acc |= c << nb; nb += 9\n"
           "        while nb >= 8:\n"
           "            out.append(acc & 255); acc >>= 8; nb -= 8\n"
           "    n = 0\n"
           "    put(256)\n"
           "    for p in pix:\n"
           "        if n == 250:\n"
           "            put(256); n = 0\n"
           "        put(int(p)); n += 1\n"
           "    put(257)\n"
           "    if nb: out.append(acc & 255)\n"
           "    data = bytearray([8])\n"
           "    for i in range(0, len(out), 255):\n"
           "        c = out[i:i + 255]; data += bytes([len(c)]) + c\n"
           "    return bytes(data + b'\\0')\n"
           "def cmap(c):\n"
           "    n = 2\n"
           "    while n < len(c): n *= 2\n"
           "    c = list(c) + [(0, 0, 0)] * (n - len(c))\n"
           "    return bytes(v for e in c for v in e), n.bit_length() - 2\n"
           "def gif(path, w, h, images, gct=None, bg=0, version=b'GIF89a'):\n"
           "    b = bytearray(version) + struct.pack('<HH', w, h)\n"
           "    if gct is not None:\n"
           "        t, s = cmap(gct); b += bytes([0xF0 | s, bg, 0]) + t\n"
           "    else:\n"
           "        b += bytes([0x70, bg, 0])\n"
           "    for im in images:\n"
           "        for label, data in im.get('ext', []):\n"
           "            b += bytes([0x21, label, len(data)]) + data + b'\\0'\n"
           "        pix = np.asarray(im['pix'], dtype=np.uint8)\n"
           "        ih, iw = pix.shape\n"
           "        flags = 0\n"
           "        rows = list(range(ih))\n"
           "        if im.get('interlace'):\n"
           "            flags |= 0x40\n"
           "            rows = list(range(0, ih, 8)) + list(range(4, ih, 8)) + list(range(2, ih, 4)) + list(range(1, ih, 2))\n"
           "        lt = b''\n"
           "        if im.get('lct') is not None:\n"
           "            lt, s = cmap(im['lct']); flags |= 0x80 | s\n"
           "        b += bytes([0x2C]) + struct.pack('<HHHH', im.get('left', 0), im.get('top', 0), iw, ih) + bytes([flags]) + lt\n"
           "        b += lzw(pix[rows].ravel())\n"
           "    b += b'\\x3b'\n"
           "    open(path, 'wb').write(bytes(b))\n"
           "def ramp(n):\n"
           "    return [(i, (i * 7) % 256, 255 - i) for i in range(n)]\n"
           "def pat(w, h, k=0):\n"
           "    y, x = np.mgrid[0:h, 0:w]\n"
           "    return ((x * 3 + y * 11 + k * 5) % 256).astype(np.uint8)\n";
}

/* The whole band as bytes, row by row from the top. */
inline std::vector<uint8_t> ReadBand(VOXARasterBand *poBand)
{
    const int nX = poBand->GetXSize();
    const int nY = poBand->GetYSize();
    std::vector<uint8_t> abyData(static_cast<size_t>(nX) * nY);
    EXPECT_EQ(poBand->RasterIO(VF_Read, 0, 0, nX, nY, abyData.data(), nX, nY,
                               VDT_Byte, 0, 0, nullptr),
              QE_None);
    return abyData;
}

/* One row, read through the block interface without the block cache. */
inline std::vector<uint8_t> ReadRow(VOXARasterBand *poBand, int nRow)
{
    std::vector<uint8_t> abyRow(static_cast<size_t>(poBand->GetXSize()));
    EXPECT_EQ(poBand->ReadBlock(0, nRow, abyRow.data()), QE_None);
    return abyRow;
}

inline std::vector<uint8_t> ToBytes(const std::string &os)
{
    return std::vector<uint8_t>(os.begin(), os.end());
}

}  // namespace giftest

#endif
