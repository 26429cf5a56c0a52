// JPEG reduced-resolution overviews (decoded at 1/2, 1/4 and 1/8, compared
// with djpeg -scale, plus the EXIF thumbnail) and the validity mask
// appendix, checked both ways against a Python reader and writer of the
// appendix layout.
#include "jpeg_test_util.h"

#include "voxa_mem.h"

#include <cstring>

using namespace jpegtest;

namespace
{

class JPEGOverviewTest : public ::testing::Test
{
  protected:
    voxatest::ScratchDir m_oDir{"voxa_jpeg_ovr"};

    void SetUp() override
    {
        RegisterDrivers();
        ASSERT_FALSE(m_oDir.Dir().empty());
    }

    static std::vector<std::pair<int, int>> OverviewSizes(VOXADataset *poDS)
    {
        std::vector<std::pair<int, int>> aoSizes;
        VOXARasterBand *poBand = poDS->GetRasterBand(1);
        for (int i = 0; i < poBand->GetOverviewCount(); i++)
            aoSizes.emplace_back(poBand->GetOverview(i)->GetXSize(),
                                 poBand->GetOverview(i)->GetYSize());
        return aoSizes;
    }
};

using Sizes = std::vector<std::pair<int, int>>;

TEST_F(JPEGOverviewTest, ImplicitOverviewSizes)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("PIL numpy");
    struct Case
    {
        int nX;
        int nY;
        const char *pszForce;
        Sizes aoExpected;
    };
    const Case asCases[] = {
        {4000, 3000, "NO", {{2000, 1500}, {1000, 750}, {500, 375}}},
        {600, 300, "NO", {{300, 150}, {150, 75}}},
        {300, 200, "NO", {{150, 100}}},
        {255, 255, "NO", {}},
        {255, 255, "YES", {{128, 128}, {64, 64}, {32, 32}}},
        {1025, 1025, "NO", {{513, 513}, {257, 257}, {129, 129}}},
    };
    for (const auto &oCase : asCases)
    {
        SCOPED_TRACE(std::to_string(oCase.nX) + "x" + std::to_string(oCase.nY) +
                     oCase.pszForce);
        const std::string osJPG = m_oDir.Path(std::to_string(oCase.nX) + "_" +
                                              std::to_string(oCase.nY) + ".jpg");
        VUQStatBufL sStat;
        if (VUQStatL(osJPG.c_str(), &sStat) != 0)
            Py("from PIL import Image\nImage.new('L', (" +
               std::to_string(oCase.nX) + ", " + std::to_string(oCase.nY) +
               "), 90).save('" + osJPG + "')\n");
        QOXConfigOptionSetter oSetter("JPEG_FORCE_INTERNAL_OVERVIEWS",
                                      oCase.pszForce, false);
        DatasetPtr poDS = OpenJPEG(osJPG);
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(OverviewSizes(poDS.get()), oCase.aoExpected);
    }

    // Switched off by the open option.
    const char *const apszOptions[] = {"USE_INTERNAL_OVERVIEWS=NO", nullptr};
    DatasetPtr poDS = OpenJPEG(m_oDir.Path("600_300.jpg"), apszOptions);
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(poDS->GetRasterBand(1)->GetOverviewCount(), 0);
}

TEST_F(JPEGOverviewTest, OverviewsEqualDjpegScaled)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("PIL numpy");
    JPEG_SKIP_WITHOUT_TOOL("djpeg");
    const std::string osJPG = m_oDir.Path("a.jpg");
    Py(PyPicture() + "img(1100, 700).save('" + osJPG +
       "', progressive=True)\n");
    DatasetPtr poDS = OpenJPEG(osJPG);
    ASSERT_NE(poDS, nullptr);
    ASSERT_EQ(poDS->GetRasterBand(1)->GetOverviewCount(), 3);
    // Interleave decodes of the family: the shared decoder slot must not
    // leave any member reading from a decoder another one ended.
    for (int nPass = 0; nPass < 2; nPass++)
    {
        for (int i : {2, 0, 1})
        {
            SCOPED_TRACE(i);
            PNMImage oRef;
            ASSERT_TRUE(Djpeg(osJPG, oRef, "-scale 1/" + std::to_string(2 << i)));
            VOXADataset *poOvrDS =
                poDS->GetRasterBand(1)->GetOverview(i)->GetDataset();
            ASSERT_EQ(poOvrDS->GetRasterXSize(), oRef.nWidth);
            ASSERT_EQ(poOvrDS->GetRasterYSize(), oRef.nHeight);
            EXPECT_TRUE(ReadAllByBand(poOvrDS) == oRef.abyData);
            // A line of the full image in between.
            std::vector<uint8_t> abyLine(1100);
            EXPECT_EQ(poDS->GetRasterBand(1)->ReadBlock(0, 300, abyLine.data()),
                      QE_None);
        }
    }
    // A reduced read of the whole dataset is served by an overview.
    PNMImage oRef;
    ASSERT_TRUE(Djpeg(osJPG, oRef, "-scale 1/4"));
    std::vector<uint8_t> abyData(oRef.abyData.size());
    ASSERT_EQ(poDS->RasterIO(VF_Read, 0, 0, 1100, 700, abyData.data(),
                             oRef.nWidth, oRef.nHeight, VDT_Byte, 3, nullptr,
                             3, 3 * oRef.nWidth, 1, nullptr),
              QE_None);
    EXPECT_TRUE(abyData == oRef.abyData);
}

TEST_F(JPEGOverviewTest, ExifThumbnailAsOverview)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("PIL numpy");
    JPEG_SKIP_WITHOUT_TOOL("exiftool");
    const std::string osJPG = m_oDir.Path("big.jpg");
    Py("from PIL import Image\nImage.new('RGB', (4000, 3000), (10, 20, 30)).save('" +
       osJPG + "')\n"
       "Image.new('RGB', (160, 120), (200, 0, 0)).save('" + m_oDir.Path("t160.jpg") +
       "')\nImage.new('RGB', (640, 480), (0, 200, 0)).save('" +
       m_oDir.Path("t640.jpg") + "')\n"
       "Image.new('L', (160, 120), 7).save('" + m_oDir.Path("tgrey.jpg") + "')\n");
    struct Case
    {
        const char *pszThumb;
        Sizes aoExpected;
    };
    const Case asCases[] = {
        {"t160.jpg", {{2000, 1500}, {1000, 750}, {500, 375}, {160, 120}}},
        {"t640.jpg", {{2000, 1500}, {1000, 750}, {640, 480}}},
        // Another band count than the image: not used.
        {"tgrey.jpg", {{2000, 1500}, {1000, 750}, {500, 375}}},
    };
    for (const auto &oCase : asCases)
    {
        SCOPED_TRACE(oCase.pszThumb);
        const std::string osWithThumb =
            m_oDir.Path(std::string("with_") + oCase.pszThumb);
        std::string osLog;
        ASSERT_TRUE(RunCmd("exiftool -q -o '" + osWithThumb + "' -Make=X " +
                               "'-ThumbnailImage<=" + m_oDir.Path(oCase.pszThumb) +
                               "' '" + osJPG + "'",
                           &osLog))
            << osLog;
        DatasetPtr poDS = OpenJPEG(osWithThumb);
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(OverviewSizes(poDS.get()), oCase.aoExpected);
        if (std::string(oCase.pszThumb) == "t160.jpg")
        {
            VOXARasterBand *poThumb = poDS->GetRasterBand(1)->GetOverview(3);
            std::vector<uint8_t> aby(160);
            ASSERT_EQ(poThumb->RasterIO(VF_Read, 0, 0, 160, 1, aby.data(), 160,
                                        1, VDT_Byte, 0, 0, nullptr),
                      QE_None);
            EXPECT_NEAR(aby[80], 200, 3);
        }
    }
}

TEST_F(JPEGOverviewTest, UncompressedThumbnailIgnored)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("PIL numpy");
    const std::string osJPG = m_oDir.Path("thumb1.jpg");
    // IFD0 empty, IFD1 says compression 1 with a JPEG stream behind it.
    Py("import io, struct\nfrom PIL import Image\n"
       "b = io.BytesIO(); Image.new('L', (1200, 900), 50).save(b, 'JPEG'); base = b.getvalue()\n"
       "t = io.BytesIO(); Image.new('L', (100, 75), 60).save(t, 'JPEG'); thumb = t.getvalue()\n"
       "def tiff(comp):\n"
       "    ifd1 = 8 + 6\n"
       "    data = ifd1 + 2 + 5 * 12 + 4\n"
       "    s = b'II' + struct.pack('<HI', 42, 8) + struct.pack('<HI', 0, ifd1)\n"
       "    s += struct.pack('<H', 5)\n"
       "    for tag, val in ((256, 100), (257, 75), (259, comp), (513, data), (514, len(thumb))):\n"
       "        s += struct.pack('<HHII', tag, 4, 1, val)\n"
       "    return s + struct.pack('<I', 0) + thumb\n"
       "for comp, name in ((6, 'thumb6.jpg'), (1, 'thumb1.jpg')):\n"
       "    p = b'Exif\\0\\0' + tiff(comp)\n"
       "    open('" + m_oDir.Dir() + "/' + name, 'wb').write(base[:2] + b'\\xff\\xe1' + struct.pack('>H', len(p) + 2) + p + base[2:])\n");
    DatasetPtr poDS = OpenJPEG(m_oDir.Path("thumb6.jpg"));
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(OverviewSizes(poDS.get()),
              (Sizes{{600, 450}, {300, 225}, {150, 113}, {100, 75}}));
    poDS = OpenJPEG(osJPG);
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(OverviewSizes(poDS.get()),
              (Sizes{{600, 450}, {300, 225}, {150, 113}}));
}

TEST_F(JPEGOverviewTest, ExternalOverviewsWin)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("PIL numpy");
    const std::string osJPG = m_oDir.Path("ext.jpg");
    Py("from PIL import Image\nImage.new('L', (600, 400), 90).save('" + osJPG +
       "')\n");
    {
        DatasetPtr poDS = OpenJPEG(osJPG);
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetRasterBand(1)->GetOverviewCount(), 2);
        const int anLevels[] = {3};
        ASSERT_EQ(poDS->BuildOverviews("NEAREST", 1, anLevels, 0, nullptr,
                                       nullptr, nullptr),
                  QE_None);
        // The implicit overviews are gone; the external one is served.
        EXPECT_EQ(OverviewSizes(poDS.get()), (Sizes{{200, 134}}));
    }
    DatasetPtr poDS = OpenJPEG(osJPG);
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(OverviewSizes(poDS.get()), (Sizes{{200, 134}}));
}

/* ------------------------------------------------------------------------ */
/*      Validity mask appendix                                              */
/* ------------------------------------------------------------------------ */

/* Python helpers: read_mask(path, lsb) returns the W x H validity list of
 * a file with an appendix (None without one); append_mask(path, rows,
 * lsb) appends a mask to a plain JPEG file. */
std::string PyMaskHelpers()
{
    return "import struct, zlib\n"
           "def read_mask(path, w, h, lsb=True):\n"
           "    d = open(path, 'rb').read()\n"
           "    n = struct.unpack('<I', d[-4:])[0]\n"
           "    if not (len(d) // 2 <= n <= len(d) - 4) or d[n-2:n] != b'\\xff\\xd9':\n"
           "        return None\n"
           "    bits = zlib.decompress(d[n:-4])\n"
           "    assert len(bits) == h * ((w + 7) // 8), len(bits)\n"
           "    out = []\n"
           "    for k in range(w * h):\n"
           "        byte = bits[k // 8]\n"
           "        out.append(1 if byte & (1 << (k % 8 if lsb else 7 - k % 8)) else 0)\n"
           "    return out\n"
           "def append_mask(path, rows, lsb=True):\n"
           "    d = open(path, 'rb').read()\n"
           "    h = len(rows); w = len(rows[0])\n"
           "    buf = bytearray(h * ((w + 7) // 8))\n"
           "    k = 0\n"
           "    for r in rows:\n"
           "        for v in r:\n"
           "            if v:\n"
           "                buf[k // 8] |= 1 << (k % 8 if lsb else 7 - k % 8)\n"
           "            k += 1\n"
           "    open(path, 'wb').write(d + zlib.compress(bytes(buf)) + struct.pack('<I', len(d)))\n";
}

std::vector<uint8_t> ReadMask(VOXADataset *poDS)
{
    VOXARasterBand *poMask = poDS->GetRasterBand(1)->GetMaskBand();
    std::vector<uint8_t> aby(static_cast<size_t>(poDS->GetRasterXSize()) *
                             poDS->GetRasterYSize());
    EXPECT_EQ(poMask->RasterIO(VF_Read, 0, 0, poDS->GetRasterXSize(),
                               poDS->GetRasterYSize(), aby.data(),
                               poDS->GetRasterXSize(), poDS->GetRasterYSize(),
                               VDT_Byte, 0, 0, nullptr),
              QE_None);
    return aby;
}

TEST_F(JPEGOverviewTest, MaskWrittenByTheDriverReadsInPython)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("PIL numpy");
    // A 13 x 3 source whose mask has a diagonal pattern; row 1 column 0 is
    // valid so that bit 13 (byte 1, bit 5 in LSB order) is set.
    DatasetPtr poSrc(MEMDataset::Create("", 13, 3, 3, VDT_Byte, nullptr));
    ASSERT_EQ(poSrc->CreateMaskBand(VMF_PER_DATASET), QE_None);
    std::vector<uint8_t> abyMask(13 * 3);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 13; x++)
            abyMask[y * 13 + x] = ((x + y) % 3 == 1 || (x == 0 && y == 1)) ? 255 : 0;
    ASSERT_EQ(poSrc->GetRasterBand(1)->GetMaskBand()->RasterIO(
                  VF_Write, 0, 0, 13, 3, abyMask.data(), 13, 3, VDT_Byte, 0, 0,
                  nullptr),
              QE_None);

    for (const char *pszOrder : {"LSB", "MSB"})
    {
        SCOPED_TRACE(pszOrder);
        QOXConfigOptionSetter oSetter("JPEG_WRITE_MASK_BIT_ORDER", pszOrder,
                                      false);
        const std::string osOut = m_oDir.Path(std::string(pszOrder) + ".jpg");
        struct Progress
        {
            double dfMaxBeforeMask = 0;
            std::vector<double> adf;
        } sProgress;
        auto pfnProgress = [](double dfComplete, const char *, void *pData) -> int
        {
            static_cast<Progress *>(pData)->adf.push_back(dfComplete);
            return TRUE;
        };
        const char *const apszOptions[] = {nullptr};
        DatasetPtr poOut(JPEGDriver()->CreateCopy(
            osOut.c_str(), poSrc.get(), FALSE, apszOptions, pfnProgress,
            &sProgress));
        ASSERT_NE(poOut, nullptr);
        EXPECT_EQ(poOut->GetRasterBand(1)->GetMaskFlags(), VMF_PER_DATASET);
        // Lines report up to 0.5, the mask from 0.5 to 1.
        ASSERT_GE(sProgress.adf.size(), 7u);
        EXPECT_DOUBLE_EQ(sProgress.adf[3], 0.5);
        EXPECT_DOUBLE_EQ(sProgress.adf.back(), 1.0);

        const std::string osBits = Py(
            PyMaskHelpers() + "print(''.join(str(v) for v in read_mask('" +
            osOut + "', 13, 3, " + (EQUAL(pszOrder, "LSB") ? "True" : "False") +
            ")))\n");
        std::string osExpected;
        for (uint8_t v : abyMask)
            osExpected += v ? '1' : '0';
        EXPECT_EQ(osBits, osExpected + "\n");
        if (EQUAL(pszOrder, "LSB"))
        {
            const std::string osByte =
                Py("import struct, zlib\nd = open('" + osOut +
                   "', 'rb').read()\nn = struct.unpack('<I', d[-4:])[0]\n"
                   "print(zlib.decompress(d[n:-4])[1] & 0x20)\n");
            EXPECT_EQ(osByte, "32\n");
            // Read back by the driver (LSB is not guessed away).
            DatasetPtr poRe = OpenJPEG(osOut);
            EXPECT_TRUE(ReadMask(poRe.get()) == abyMask);
        }
    }

    // Without the option no appendix is written (the copied mask goes to
    // a side file instead).
    const char *const apszNoMask[] = {"INTERNAL_MASK=NO", nullptr};
    const std::string osNoMask = m_oDir.Path("nomask.jpg");
    DatasetPtr poOut(JPEGDriver()->CreateCopy(osNoMask.c_str(), poSrc.get(),
                                              FALSE, apszNoMask, nullptr,
                                              nullptr));
    ASSERT_NE(poOut, nullptr);
    poOut.reset();
    EXPECT_EQ(Py(PyMaskHelpers() + "print(read_mask('" + osNoMask +
                 "', 13, 3))\n"),
              "None\n");
}

TEST_F(JPEGOverviewTest, MaskWrittenByPythonReadsInTheDriver)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("PIL numpy");
    struct Case
    {
        const char *pszName;
        int nX;
        int nY;
        int nValid;      // each row: nValid valid pixels, then invalid ones
        bool bLSB;       // bit order of the writer
        const char *pszReadOrder;  // JPEG_MASK_BIT_ORDER
        bool bReadsRight;
    };
    const Case asCases[] = {
        {"lsb_10x2", 10, 2, 5, true, "AUTO", true},
        {"msb_10x2_guessed", 10, 2, 5, false, "AUTO", true},
        {"msb_16x2_on_byte", 16, 2, 8, false, "AUTO", true},
        {"msb_forced", 20, 3, 7, false, "MSB", true},
        {"msb_read_as_lsb", 10, 2, 5, false, "LSB", false},
        {"lsb_single_row", 10, 1, 5, true, "AUTO", true},
    };
    for (const auto &oCase : asCases)
    {
        SCOPED_TRACE(oCase.pszName);
        const std::string osJPG = m_oDir.Path(std::string(oCase.pszName) + ".jpg");
        Py(PyMaskHelpers() + "from PIL import Image\nImage.new('L', (" +
           std::to_string(oCase.nX) + ", " + std::to_string(oCase.nY) +
           "), 100).save('" + osJPG + "')\n"
           "append_mask('" + osJPG + "', [[1] * " + std::to_string(oCase.nValid) +
           " + [0] * " + std::to_string(oCase.nX - oCase.nValid) + "] * " +
           std::to_string(oCase.nY) + ", " + (oCase.bLSB ? "True" : "False") +
           ")\n");
        QOXConfigOptionSetter oSetter("JPEG_MASK_BIT_ORDER", oCase.pszReadOrder,
                                      false);
        DatasetPtr poDS = OpenJPEG(osJPG);
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetRasterBand(1)->GetMaskFlags(), VMF_PER_DATASET);
        std::vector<uint8_t> abyExpected;
        for (int y = 0; y < oCase.nY; y++)
            for (int x = 0; x < oCase.nX; x++)
                abyExpected.push_back(x < oCase.nValid ? 255 : 0);
        EXPECT_EQ(ReadMask(poDS.get()) == abyExpected, oCase.bReadsRight);
        // The pixels are untouched by the appendix.
        EXPECT_EQ(ReadAll(poDS.get())[0], 100);
    }
}

TEST_F(JPEGOverviewTest, MaskDiscoveryEdges)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("PIL numpy");
    const std::string osJPG = m_oDir.Path("m.jpg");
    Py(PyMaskHelpers() + "from PIL import Image\nImage.new('L', (600, 300), 10).save('" +
       osJPG + "')\nappend_mask('" + osJPG + "', [[1, 0] * 300] * 300)\n");
    {
        QOXConfigOptionSetter oSetter("JPEG_READ_MASK", "NO", false);
        DatasetPtr poDS = OpenJPEG(osJPG);
        EXPECT_EQ(poDS->GetRasterBand(1)->GetMaskFlags(), VMF_ALL_VALID);
    }
    DatasetPtr poDS = OpenJPEG(osJPG);
    EXPECT_EQ(poDS->GetRasterBand(1)->GetMaskFlags(), VMF_PER_DATASET);
    // An implicit overview has no mask of its own.
    VOXARasterBand *poOvr = poDS->GetRasterBand(1)->GetOverview(0);
    ASSERT_NE(poOvr, nullptr);
    EXPECT_EQ(poOvr->GetMaskFlags(), VMF_ALL_VALID);

    // A trailer pointing into the first half is no appendix; neither is one
    // that does not point right after an EOI marker.
    const std::string osData = voxatest::ReadWholeFile(osJPG);
    struct Case
    {
        const char *pszName;
        std::string osBytes;
    };
    std::string osLow = osData;
    const uint32_t nLow = static_cast<uint32_t>(osData.size() / 2 - 10);
    memcpy(&osLow[osLow.size() - 4], &nLow, 4);
    std::string osNoEOI = osData;
    uint32_t nN = 0;
    memcpy(&nN, &osData[osData.size() - 4], 4);
    nN -= 1;
    memcpy(&osNoEOI[osNoEOI.size() - 4], &nN, 4);
    std::string osDamaged = osData;
    memcpy(&nN, &osData[osData.size() - 4], 4);
    osDamaged[nN + 3] = static_cast<char>(osDamaged[nN + 3] ^ 0xFF);
    const Case asCases[] = {{"low", osLow}, {"no_eoi", osNoEOI}};
    for (const auto &oCase : asCases)
    {
        SCOPED_TRACE(oCase.pszName);
        const std::string osName = m_oDir.Path(std::string(oCase.pszName) + ".jpg");
        WriteBytes(osName, oCase.osBytes);
        DatasetPtr poBad = OpenJPEG(osName);
        ASSERT_NE(poBad, nullptr);
        EXPECT_EQ(poBad->GetRasterBand(1)->GetMaskFlags(), VMF_ALL_VALID);
    }
    // A damaged zlib stream: reported once, later reads fail silently.
    const std::string osDamagedName = m_oDir.Path("damaged.jpg");
    WriteBytes(osDamagedName, osDamaged);
    DatasetPtr poBad = OpenJPEG(osDamagedName);
    ASSERT_NE(poBad, nullptr);
    EXPECT_EQ(poBad->GetRasterBand(1)->GetMaskFlags(), VMF_PER_DATASET);
    VOXARasterBand *poMask = poBad->GetRasterBand(1)->GetMaskBand();
    std::vector<uint8_t> aby(600);
    voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
    EXPECT_NE(poMask->ReadBlock(0, 0, aby.data()), QE_None);
    EXPECT_NE(poMask->ReadBlock(0, 1, aby.data()), QE_None);
    EXPECT_EQ(oCatcher.Count("Failure decoding JPEG validity bitmask."), 1);
}

}  // namespace
