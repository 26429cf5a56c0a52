// GIF reading through "GIF" (whole file) and "BIGGIF" (streaming): files
// from Pillow and from a test writer (interlaced, transparent, several
// frames, no colour map, large sizes), backward reads that restart the
// decoder, identification and damaged files.
#include "gif_test_util.h"

#include "voxa_colortable.h"

#include <cstring>

using namespace giftest;

namespace
{

class GIFReadTest : public ::testing::Test
{
  protected:
    voxatest::ScratchDir m_oDir{"voxa_gif_read"};

    void SetUp() override
    {
        RegisterDrivers();
        ASSERT_FALSE(m_oDir.Dir().empty());
    }
};

/* Pillow's files (interlaced or not, global palette) read to Pillow's
 * indices, identically through both drivers. */
TEST_F(GIFReadTest, PillowFilesThroughBothDrivers)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("PIL numpy");
    for (const bool bInterlace : {false, true})
    {
        const std::string osPath =
            m_oDir / (bInterlace ? "pil_i.gif" : "pil.gif");
        Py("import numpy as np\nfrom PIL import Image\n"
           "y, x = np.mgrid[0:53, 0:71]\n"
           "a = ((x * 5 + y * 3) % 200).astype(np.uint8)\n"
           "im = Image.fromarray(a, 'P')\n"
           "im.putpalette([v for i in range(256) for v in (i, 255 - i, (i * 3) % 256)])\n"
           "im.save('" + osPath + "', interlace=" + (bInterlace ? "True" : "False") +
           ", optimize=False)\n"
           "open('" + osPath + ".raw', 'wb').write(np.asarray(Image.open('" +
           osPath + "')).tobytes())\n");
        const std::vector<uint8_t> abyExpected =
            ToBytes(voxatest::ReadWholeFile(osPath + ".raw"));
        ASSERT_EQ(abyExpected.size(), 71u * 53u);
        for (const char *pszDriver : {"GIF", "BIGGIF"})
        {
            SCOPED_TRACE(std::string(pszDriver) + (bInterlace ? " interlaced" : ""));
            DatasetPtr poDS = OpenWith(osPath, pszDriver);
            ASSERT_NE(poDS, nullptr);
            EXPECT_STREQ(poDS->GetDriverName(), pszDriver);
            ASSERT_EQ(poDS->GetRasterCount(), 1);
            VOXARasterBand *poBand = poDS->GetRasterBand(1);
            EXPECT_EQ(poBand->GetColorInterpretation(), VCI_PaletteIndex);
            EXPECT_EQ(ReadBand(poBand), abyExpected);
            VOXAColorTable *poCT = poBand->GetColorTable();
            ASSERT_NE(poCT, nullptr);
            ASSERT_GE(poCT->GetColorEntryCount(), 200);
            EXPECT_EQ(poCT->GetColorEntry(10)->component1, 10);
            EXPECT_EQ(poCT->GetColorEntry(10)->component2, 245);
            EXPECT_EQ(poCT->GetColorEntry(10)->component3, 30);
        }
    }
}

/* Three frames of the screen's size and one of another size: three bands
 * with "GIF"; BIGGIF shows the first only. Transparency, per-image colour
 * maps and the background item. */
TEST_F(GIFReadTest, FramesTransparencyAndBackground)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    const std::string osPath = m_oDir / "frames.gif";
    Py(PyGifWriter() +
       "gif('" + osPath + "', 9, 10, [\n"
       "  {'pix': pat(9, 10, 0), 'ext': [(0xF9, bytes([1, 0, 0, 7]))]},\n"
       "  {'pix': pat(9, 10, 1), 'lct': [(1, 2, 3), (4, 5, 6), (7, 8, 9)]},\n"
       "  {'pix': pat(4, 4, 2)},\n"
       "  {'pix': pat(9, 10, 3), 'interlace': True, 'ext': [(0xF9, bytes([0, 0, 0, 9])), (0xFE, b'comment')]},\n"
       "], gct=ramp(256), bg=0)\n"
       "open('" + osPath + ".raw', 'wb').write(b''.join(pat(9, 10, k).tobytes() for k in (0, 1, 3)))\n");
    const std::vector<uint8_t> abyExpected =
        ToBytes(voxatest::ReadWholeFile(osPath + ".raw"));
    ASSERT_EQ(abyExpected.size(), 270u);

    DatasetPtr poDS = OpenWith(osPath, "GIF");
    ASSERT_NE(poDS, nullptr);
    ASSERT_EQ(poDS->GetRasterCount(), 3);
    for (int i = 0; i < 3; i++)
    {
        SCOPED_TRACE(i);
        VOXARasterBand *poBand = poDS->GetRasterBand(i + 1);
        EXPECT_EQ(ReadBand(poBand),
                  std::vector<uint8_t>(abyExpected.begin() + i * 90,
                                       abyExpected.begin() + (i + 1) * 90));
        EXPECT_STREQ(poBand->GetMetadataItem("GIF_BACKGROUND"), "0");
    }
    // The whole-file reader does not advertise interlacing.
    EXPECT_EQ(poDS->GetMetadataItem("INTERLACED", "IMAGE_STRUCTURE"), nullptr);

    int bHasNoData = FALSE;
    EXPECT_EQ(poDS->GetRasterBand(1)->GetNoDataValue(&bHasNoData), 7.0);
    EXPECT_TRUE(bHasNoData);
    VOXAColorTable *poCT = poDS->GetRasterBand(1)->GetColorTable();
    ASSERT_NE(poCT, nullptr);
    EXPECT_EQ(poCT->GetColorEntryCount(), 256);
    EXPECT_EQ(poCT->GetColorEntry(7)->component4, 0);
    EXPECT_EQ(poCT->GetColorEntry(6)->component4, 255);
    // Local map of frame 2: 3 entries rounded to 4.
    poCT = poDS->GetRasterBand(2)->GetColorTable();
    ASSERT_NE(poCT, nullptr);
    EXPECT_EQ(poCT->GetColorEntryCount(), 4);
    EXPECT_EQ(poCT->GetColorEntry(1)->component3, 6);
    poDS->GetRasterBand(2)->GetNoDataValue(&bHasNoData);
    EXPECT_FALSE(bHasNoData);
    // A control block without the transparency flag marks nothing.
    poDS->GetRasterBand(3)->GetNoDataValue(&bHasNoData);
    EXPECT_FALSE(bHasNoData);

    DatasetPtr poBig = OpenWith(osPath, "BIGGIF");
    ASSERT_NE(poBig, nullptr);
    ASSERT_EQ(poBig->GetRasterCount(), 1);
    EXPECT_EQ(ReadBand(poBig->GetRasterBand(1)),
              std::vector<uint8_t>(abyExpected.begin(), abyExpected.begin() + 90));
    poBig->GetRasterBand(1)->GetNoDataValue(&bHasNoData);
    EXPECT_FALSE(bHasNoData);
    EXPECT_STREQ(poBig->GetMetadataItem("INTERLACED", "IMAGE_STRUCTURE"), "NO");
}

/* A 10-row interlaced image: rows come back in image order, and BIGGIF
 * advertises the interlacing; background 255 sets no item. */
TEST_F(GIFReadTest, InterlacedRowsInImageOrder)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    const std::string osPath = m_oDir / "inter.gif";
    Py(PyGifWriter() +
       "a = np.repeat(np.arange(10, dtype=np.uint8)[:, None] * 10, 5, axis=1)\n"
       "gif('" + osPath + "', 5, 10, [{'pix': a, 'interlace': True}], gct=ramp(256), bg=255)\n");
    std::vector<uint8_t> abyExpected;
    for (int i = 0; i < 10; i++)
        abyExpected.insert(abyExpected.end(), 5, static_cast<uint8_t>(i * 10));
    for (const char *pszDriver : {"GIF", "BIGGIF"})
    {
        SCOPED_TRACE(pszDriver);
        DatasetPtr poDS = OpenWith(osPath, pszDriver);
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(ReadBand(poDS->GetRasterBand(1)), abyExpected);
        EXPECT_EQ(poDS->GetRasterBand(1)->GetMetadataItem("GIF_BACKGROUND"),
                  nullptr);
        // Backward row reads after a full pass.
        for (int nRow : {9, 0, 5, 3})
            EXPECT_EQ(ReadRow(poDS->GetRasterBand(1), nRow)[0], nRow * 10);
    }
    DatasetPtr poBig = OpenWith(osPath, "BIGGIF");
    ASSERT_NE(poBig, nullptr);
    EXPECT_STREQ(poBig->GetMetadataItem("INTERLACED", "IMAGE_STRUCTURE"), "YES");
}

/* BIGGIF: reading forward, then backward, restarts the decoder once and
 * keeps what it decodes in a work TIFF that serves later backward reads. */
TEST_F(GIFReadTest, BigGifBackwardReads)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    const std::string osPath = m_oDir / "big.gif";
    Py(PyGifWriter() + "gif('" + osPath +
       "', 31, 20, [{'pix': pat(31, 20)}], gct=ramp(256))\n"
       "open('" + osPath + ".raw', 'wb').write(pat(31, 20).tobytes())\n");
    const std::vector<uint8_t> abyAll =
        ToBytes(voxatest::ReadWholeFile(osPath + ".raw"));
    ASSERT_EQ(abyAll.size(), 620u);
    auto Row = [&](int n)
    { return std::vector<uint8_t>(abyAll.begin() + n * 31, abyAll.begin() + (n + 1) * 31); };

    DatasetPtr poDS = OpenWith(osPath, "BIGGIF");
    ASSERT_NE(poDS, nullptr);
    VOXARasterBand *poBand = poDS->GetRasterBand(1);
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(ReadRow(poBand, i), Row(i));
    for (int nRow : {3, 8, 2, 19, 0, 12})
        EXPECT_EQ(ReadRow(poBand, nRow), Row(nRow)) << nRow;
    // The work file goes with the dependent datasets.
    EXPECT_TRUE(poDS->CloseDependentDatasets());
    EXPECT_FALSE(poDS->CloseDependentDatasets());
    EXPECT_EQ(ReadRow(poBand, 1), Row(1));
    EXPECT_EQ(ReadRow(poBand, 0), Row(0));
}

/* Large sizes: "GIF" declines with its debug message, "BIGGIF" opens. Only
 * the descriptor is needed for that, so the file has no pixel data. */
TEST_F(GIFReadTest, LargeFilesGoToTheStreamingDriver)
{
    struct Case
    {
        int nX;
        int nY;
        bool bWhole;
    };
    const Case asCases[] = {{10001, 10000, false}, {10000, 10000, true}};
    for (const Case &c : asCases)
    {
        SCOPED_TRACE(c.nX);
        std::string osGif("GIF89a", 6);
        auto Put16 = [&](int v)
        {
            osGif += static_cast<char>(v & 0xff);
            osGif += static_cast<char>(v >> 8);
        };
        Put16(c.nX);
        Put16(c.nY);
        osGif += std::string("\x80\x00\x00", 3);
        osGif += std::string("\x00\x00\x00\xff\xff\xff", 6);
        osGif += '\x2c';
        Put16(0);
        Put16(0);
        Put16(c.nX);
        Put16(c.nY);
        osGif += '\0';
        osGif += std::string("\x08\x02\x00\x01\x00\x3b", 6);
        const std::string osPath = m_oDir / "large.gif";
        VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb");
        ASSERT_NE(fp, nullptr);
        VUQFWriteL(osGif.data(), 1, osGif.size(), fp);
        VUQFCloseL(fp);

        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Apart);
        QOXSetConfigOption("QOX_DEBUG", "ON");
        DatasetPtr poWhole = OpenWith(osPath, "GIF");
        QOXSetConfigOption("QOX_DEBUG", nullptr);
        if (c.bWhole)
        {
            // The whole-file read is attempted (and fails on the bad data).
            EXPECT_EQ(poWhole, nullptr);
            EXPECT_TRUE(oCatcher.Has("DGifSlurp() failed for"));
        }
        else
        {
            EXPECT_EQ(poWhole, nullptr);
            EXPECT_TRUE(oCatcher.m_aosMsg.empty());
            EXPECT_EQ(voxatest::ReportCatcher::CountIn(
                          oCatcher.m_aosDebug, "larger than 100 megapixels"),
                      1);
            DatasetPtr poBig = OpenWith(osPath, "BIGGIF");
            ASSERT_NE(poBig, nullptr);
            EXPECT_EQ(poBig->GetRasterXSize(), 10001);
            // Through the general open, the first driver declines quietly.
            RegisterDrivers();
            DatasetPtr poAny(VOXADataset::Open(osPath.c_str(), VOXA_OF_RASTER));
            ASSERT_NE(poAny, nullptr);
            EXPECT_STREQ(poAny->GetDriverName(), "BIGGIF");
        }
    }
}

/* Identification, no colour map, update access, damaged files. */
TEST_F(GIFReadTest, RefusalsAndDamage)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    const std::string osNoMap = m_oDir / "nomap.gif";
    const std::string osGood = m_oDir / "good.gif";
    const std::string osBad = m_oDir / "gif88.gif";
    Py(PyGifWriter() + "gif('" + osNoMap + "', 8, 8, [{'pix': pat(8, 8)}])\n" +
       "gif('" + osGood + "', 40, 30, [{'pix': pat(40, 30)}], gct=ramp(256))\n" +
       "gif('" + osBad + "', 8, 8, [{'pix': pat(8, 8)}], gct=ramp(4), version=b'GIF88a')\n");

    for (const char *pszDriver : {"GIF", "BIGGIF"})
    {
        SCOPED_TRACE(pszDriver);
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        EXPECT_EQ(OpenWith(osNoMap, pszDriver), nullptr);
        EXPECT_EQ(OpenWith(osBad, pszDriver), nullptr);
        EXPECT_TRUE(oCatcher.m_aosMsg.empty());

        const char *const apszDrivers[] = {pszDriver, nullptr};
        DatasetPtr poUpd(VOXADataset::Open(osGood.c_str(),
                                           VOXA_OF_RASTER | VOXA_OF_UPDATE,
                                           apszDrivers));
        EXPECT_EQ(poUpd, nullptr);
        EXPECT_TRUE(oCatcher.Has(
            "The GIF driver does not support update access to existing files."));
    }

    // Truncations of a good file: never a crash; the whole-file reader
    // fails with its message once the image data is cut.
    const std::string osData = voxatest::ReadWholeFile(osGood);
    ASSERT_GT(osData.size(), 800u);
    for (size_t nLen : {size_t(10), size_t(20), size_t(790), size_t(800),
                        osData.size() - 2})
    {
        SCOPED_TRACE(nLen);
        const std::string osCut = "/vuqmem/gif_cut.gif";
        VUQLFILE *fp = VUQFOpenL(osCut.c_str(), "wb");
        VUQFWriteL(osData.data(), 1, nLen, fp);
        VUQFCloseL(fp);
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        DatasetPtr poDS = OpenWith(osCut, "GIF");
        if (nLen >= 790)
        {
            EXPECT_EQ(poDS, nullptr);
            EXPECT_TRUE(oCatcher.Has("Perhaps the gif file is corrupt?"));
        }
        DatasetPtr poBig = OpenWith(osCut, "BIGGIF");
        if (poBig != nullptr && nLen >= 790 && nLen < 1000)
        {
            std::vector<uint8_t> abyRow(40);
            EXPECT_EQ(poBig->GetRasterBand(1)->ReadBlock(0, 29, abyRow.data()),
                      QE_Failure);
            EXPECT_TRUE(oCatcher.Has("Failure decoding scanline of GIF file."));
        }
        VUQUnlink(osCut.c_str());
    }
}

/* A world file beside the image, and an XMP packet in its application
 * extension. */
TEST_F(GIFReadTest, WorldFileAndXMP)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    const std::string osPath = m_oDir / "geo.gif";
    Py(PyGifWriter() +
       "trailer = bytes([1]) + bytes(range(255, -1, -1)) + bytes([0])\n"
       "body = b'<x>' + b'y' * 2000 + b'</x>'\n"
       "gif('" + osPath + "', 8, 8, [{'pix': pat(8, 8)}], gct=ramp(256))\n"
       "d = open('" + osPath + "', 'rb').read()\n"
       "app = bytes([0x21, 0xFF, 0x0B]) + b'XMP DataXMP' + body + trailer\n"
       "d = d[:-1] + app + b'\\x3b'\n"
       "d = d[:13 + 768] + b'\\x21\\xfe\\x04abcd\\x00' + d[13 + 768:]\n"
       "open('" + osPath + "', 'wb').write(d)\n"
       "open('" + m_oDir.Path("geo.wld") + "', 'w').write('2\\n0\\n0\\n-3\\n100\\n200\\n')\n");
    for (const char *pszDriver : {"GIF", "BIGGIF"})
    {
        SCOPED_TRACE(pszDriver);
        DatasetPtr poDS = OpenWith(osPath, pszDriver);
        ASSERT_NE(poDS, nullptr);
        double adfGT[6] = {};
        ASSERT_EQ(poDS->GetGeoTransform(adfGT), QE_None);
        EXPECT_DOUBLE_EQ(adfGT[0], 99.0);
        EXPECT_DOUBLE_EQ(adfGT[1], 2.0);
        EXPECT_DOUBLE_EQ(adfGT[3], 201.5);
        char **papszFiles = poDS->GetFileList();
        EXPECT_GE(QSLFindString(papszFiles, m_oDir.Path("geo.wld").c_str()), 0);
        QSLDestroy(papszFiles);
        char **papszDomains = poDS->GetMetadataDomainList();
        EXPECT_GE(QSLFindString(papszDomains, "xml:XMP"), 0);
        QSLDestroy(papszDomains);
        char **papszXMP = poDS->GetMetadata("xml:XMP");
        ASSERT_NE(papszXMP, nullptr);
        ASSERT_NE(papszXMP[0], nullptr);
        const std::string osGot(papszXMP[0]);
        EXPECT_EQ(osGot, "<x>" + std::string(2000, 'y') + "</x>");
    }
}

}  // namespace
