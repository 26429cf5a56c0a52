// GIF writing: files the driver writes decode in Pillow with the same
// palette, transparency and pixels; the records written (signature,
// control block, interlaced row order); size, band and type refusals; the
// driver object.
#include "gif_test_util.h"

#include "voxa_colortable.h"
#include "voxa_mem.h"

#include <algorithm>
#include <cstring>

using namespace giftest;

namespace
{

class GIFWriteTest : public ::testing::Test
{
  protected:
    voxatest::ScratchDir m_oDir{"voxa_gif_write"};

    void SetUp() override
    {
        RegisterDrivers();
        ASSERT_FALSE(m_oDir.Dir().empty());
    }

    static VOXADriver *GIFDriver()
    {
        return GetVOXADriverManager()->GetDriverByName("GIF");
    }

    /* A MEM source: nBands bands of eType holding (x * 3 + y * 7) % 256. */
    static DatasetPtr Source(int nX, int nY, int nBands = 1,
                             VOXADataType eType = VDT_Byte)
    {
        VOXADriver *poMEM = GetVOXADriverManager()->GetDriverByName("MEM");
        DatasetPtr poDS(poMEM->Create("", nX, nY, nBands, eType, nullptr));
        if (poDS && static_cast<int64_t>(nX) * nY <= (1 << 24))
        {
            std::vector<uint16_t> anData(static_cast<size_t>(nX) * nY);
            for (int y = 0; y < nY; y++)
                for (int x = 0; x < nX; x++)
                    anData[static_cast<size_t>(y) * nX + x] =
                        static_cast<uint16_t>((x * 3 + y * 7) % 256);
            for (int i = 1; i <= nBands; i++)
                poDS->GetRasterBand(i)->RasterIO(VF_Write, 0, 0, nX, nY,
                                                 anData.data(), nX, nY,
                                                 VDT_UInt16, 0, 0, nullptr);
        }
        return poDS;
    }

    static std::vector<uint8_t> Pattern(int nX, int nY)
    {
        std::vector<uint8_t> ab(static_cast<size_t>(nX) * nY);
        for (int y = 0; y < nY; y++)
            for (int x = 0; x < nX; x++)
                ab[static_cast<size_t>(y) * nX + x] =
                    static_cast<uint8_t>((x * 3 + y * 7) % 256);
        return ab;
    }
};

/* Pillow decodes what we write: pixels, palette (rounded up to a power of
 * two, black beyond the table), transparency, interlacing. */
TEST_F(GIFWriteTest, PillowDecodesWrittenFiles)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("PIL numpy");
    struct Case
    {
        const char *pszName;
        int nColors;  // 0: no colour table
        bool bNoData;
        double dfNoData;
        bool bInterlace;
        int nExpectedMap;      // entries of the written map
        int nExpectedTransp;   // -1: none
    };
    const Case asCases[] = {
        {"grey", 0, false, 0, false, 256, -1},
        {"ct3", 3, true, 0, false, 4, 0},
        {"ct256_interlaced", 256, true, 10.7, true, 256, 10},
        {"ct1", 1, true, 256, false, 2, -1},
        {"ct17", 17, true, -1, true, 32, -1},
        {"ct5_nd255", 5, true, 255.5, false, 8, -1},
    };
    for (const Case &c : asCases)
    {
        SCOPED_TRACE(c.pszName);
        DatasetPtr poSrc = Source(37, 23);
        ASSERT_NE(poSrc, nullptr);
        if (c.nColors > 0)
        {
            VOXAColorTable oCT;
            for (int i = 0; i < c.nColors; i++)
            {
                const VOXAColorEntry sEntry = {
                    static_cast<short>(i), static_cast<short>((i * 5) % 256),
                    static_cast<short>(255 - i), 255};
                oCT.SetColorEntry(i, &sEntry);
            }
            poSrc->GetRasterBand(1)->SetColorTable(&oCT);
        }
        if (c.bNoData)
            poSrc->GetRasterBand(1)->SetNoDataValue(c.dfNoData);
        const std::string osPath = m_oDir / (std::string(c.pszName) + ".gif");
        const char *const apszOptions[] = {
            c.bInterlace ? "INTERLACING=YES" : "INTERLACING=NO", nullptr};
        DatasetPtr poOut(GIFDriver()->CreateCopy(osPath.c_str(), poSrc.get(),
                                                 TRUE, apszOptions, nullptr,
                                                 nullptr));
        ASSERT_NE(poOut, nullptr);
        // Indices beyond a smaller map keep only the bits of its code size
        // (at least 2 bits).
        std::vector<uint8_t> abyExpected = Pattern(37, 23);
        for (auto &v : abyExpected)
            v = static_cast<uint8_t>(v & (std::max(c.nExpectedMap, 4) - 1));
        EXPECT_EQ(ReadBand(poOut->GetRasterBand(1)), abyExpected);
        int bHasNoData = FALSE;
        const double dfNoData =
            poOut->GetRasterBand(1)->GetNoDataValue(&bHasNoData);
        poOut.reset();

        const std::string osData = voxatest::ReadWholeFile(osPath);
        ASSERT_GT(osData.size(), 13u);
        EXPECT_EQ(osData.substr(0, 6), "GIF89a");
        EXPECT_EQ(static_cast<uint8_t>(osData[11]), 255);  // background

        const std::string osOut = Py(
            "import numpy as np\nfrom PIL import Image\n"
            "im = Image.open('" + osPath + "')\n"
            "d = open('" + osPath + "', 'rb').read()\n"
            "i = 13 + 3 * (2 << (d[10] & 7))\n"
            "while d[i] == 0x21:\n"
            "    i += 3 + d[i + 2]\n"
            "    while d[i]: i += d[i] + 1\n"
            "    i += 1\n"
            "n = 2 << (d[10] & 7)\n"
            "print(im.mode in ('P', 'L'), n, im.info.get('transparency', -1),"
            " int(d[i] == 0x2C and (d[i + 9] & 0x40) != 0))\n"
            "open('" + osPath + ".raw', 'wb').write(np.asarray(im).tobytes())\n"
            "p = list(d[13:13 + 3 * n])\n"
            "print(' '.join(str(v) for v in p[:9]), ' '.join(str(v) for v in p[-3:]))\n");
        char szExpected[128];
        snprintf(szExpected, sizeof(szExpected), "True %d %d %d\n",
                 c.nExpectedMap, c.nExpectedTransp, c.bInterlace ? 1 : 0);
        EXPECT_EQ(osOut.substr(0, osOut.find('\n') + 1), szExpected) << osOut;
        EXPECT_EQ(ToBytes(voxatest::ReadWholeFile(osPath + ".raw")),
                  abyExpected);
        const std::string osPal = osOut.substr(osOut.find('\n') + 1);
        if (c.nColors == 0)
        {
            EXPECT_EQ(osPal, "0 0 0 1 1 1 2 2 2 255 255 255\n");
        }
        else if (c.nColors == 3)
        {
            EXPECT_EQ(osPal, "0 0 255 1 5 254 2 10 253 0 0 0\n");
        }
        if (c.nExpectedTransp >= 0)
        {
            EXPECT_TRUE(bHasNoData);
            EXPECT_EQ(dfNoData, c.nExpectedTransp);
        }
        else
        {
            EXPECT_FALSE(bHasNoData);
        }
    }
}

/* The records: control block bytes for nodata 0, and interlaced rows in
 * pass order (a test decoder walks the file). */
TEST_F(GIFWriteTest, RecordsAndInterlacedOrder)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("PIL numpy");
    DatasetPtr poSrc = Source(4, 10);
    ASSERT_NE(poSrc, nullptr);
    for (int y = 0; y < 10; y++)
    {
        std::vector<uint8_t> abyRow(4, static_cast<uint8_t>(y));
        poSrc->GetRasterBand(1)->RasterIO(VF_Write, 0, y, 4, 1, abyRow.data(),
                                          4, 1, VDT_Byte, 0, 0, nullptr);
    }
    poSrc->GetRasterBand(1)->SetNoDataValue(0);
    const std::string osPath = m_oDir / "inter.gif";
    const char *const apszOptions[] = {"INTERLACING=YES", nullptr};
    DatasetPtr poOut(GIFDriver()->CreateCopy(osPath.c_str(), poSrc.get(), TRUE,
                                             apszOptions, nullptr, nullptr));
    ASSERT_NE(poOut, nullptr);
    poOut.reset();
    const std::string osData = voxatest::ReadWholeFile(osPath);
    const std::string osGCE("\x21\xF9\x04\x01\x00\x00\x00\x00", 8);
    EXPECT_EQ(osData.substr(13 + 768, 8), osGCE);
    EXPECT_EQ(static_cast<uint8_t>(osData[13 + 768 + 8]), 0x2C);
    EXPECT_EQ(static_cast<uint8_t>(osData[13 + 768 + 8 + 9]) & 0x40, 0x40);
    EXPECT_EQ(static_cast<uint8_t>(osData.back()), 0x3B);
    // Pillow de-interlaces; giving it the flag-cleared file shows the order
    // in which the rows were stored.
    const std::string osOut = Py(
        "import numpy as np\nfrom PIL import Image\n"
        "d = bytearray(open('" + osPath + "', 'rb').read())\n"
        "i = 13 + 768 + 8\n"
        "d[i + 9] &= 0xBF\n"
        "open('" + osPath + ".flat.gif', 'wb').write(d)\n"
        "a = np.asarray(Image.open('" + osPath + ".flat.gif'))\n"
        "print(' '.join(str(v) for v in a[:, 0]))\n");
    EXPECT_EQ(osOut, "0 8 4 2 6 1 3 5 7 9\n");
}

/* Refusals with their messages, non-strict type conversion, the world file
 * and the driver's items. */
TEST_F(GIFWriteTest, RefusalsWorldFileAndDriver)
{
    struct Case
    {
        int nX, nY, nBands;
        VOXADataType eType;
        int nColors;
        const char *pszMessage;  // null: succeeds
    };
    const Case asCases[] = {
        {65535, 1, 1, VDT_Byte, 0, nullptr},
        {65536, 1, 1, VDT_Byte, 0,
         "GIF driver only supports datasets up to 65535x65535 size."},
        {1, 65536, 1, VDT_Byte, 0,
         "GIF driver only supports datasets up to 65535x65535 size."},
        {5, 5, 2, VDT_Byte, 0, "GIF driver only supports one band images."},
        {5, 5, 1, VDT_UInt16, 0,
         "GIF driver doesn't support data type UInt16. Only eight bit bands "
         "supported."},
        {5, 5, 1, VDT_Byte, 257, "Cannot allocate color table"},
        {5, 5, 1, VDT_Byte, 256, nullptr},
    };
    for (const Case &c : asCases)
    {
        SCOPED_TRACE(std::to_string(c.nX) + "x" + std::to_string(c.nY));
        DatasetPtr poSrc = Source(c.nX, c.nY, c.nBands, c.eType);
        ASSERT_NE(poSrc, nullptr);
        if (c.nColors > 0)
        {
            VOXAColorTable oCT;
            const VOXAColorEntry sEntry = {1, 2, 3, 255};
            for (int i = 0; i < c.nColors; i++)
                oCT.SetColorEntry(i, &sEntry);
            poSrc->GetRasterBand(1)->SetColorTable(&oCT);
        }
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        DatasetPtr poOut(GIFDriver()->CreateCopy(
            (m_oDir / "refuse.gif").c_str(), poSrc.get(), TRUE, nullptr,
            nullptr, nullptr));
        if (c.pszMessage == nullptr)
        {
            EXPECT_NE(poOut, nullptr);
            EXPECT_TRUE(oCatcher.m_aosMsg.empty());
        }
        else
        {
            EXPECT_EQ(poOut, nullptr);
            EXPECT_TRUE(oCatcher.Has(c.pszMessage));
        }
    }

    // Non-strict UInt16: values written as bytes, no report.
    DatasetPtr poSrc = Source(6, 4, 1, VDT_UInt16);
    double adfGT[6] = {10, 0.5, 0, 20, 0, -0.25};
    poSrc->SetGeoTransform(adfGT);
    const std::string osPath = m_oDir / "u16.gif";
    const char *const apszOptions[] = {"WORLDFILE=YES", nullptr};
    voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
    DatasetPtr poOut(GIFDriver()->CreateCopy(osPath.c_str(), poSrc.get(), FALSE,
                                             apszOptions, nullptr, nullptr));
    ASSERT_NE(poOut, nullptr);
    EXPECT_TRUE(oCatcher.m_aosMsg.empty());
    EXPECT_EQ(ReadBand(poOut->GetRasterBand(1)), Pattern(6, 4));
    double adfGot[6] = {};
    ASSERT_EQ(poOut->GetGeoTransform(adfGot), QE_None);
    for (int i = 0; i < 6; i++)
        EXPECT_DOUBLE_EQ(adfGot[i], adfGT[i]);
    VUQStatBufL sStat;
    EXPECT_EQ(VUQStatL((m_oDir / "u16.wld").c_str(), &sStat), 0);

    VOXADriver *poDrv = GIFDriver();
    EXPECT_STREQ(poDrv->GetMetadataItem("DMD_CREATIONDATATYPES"), "Byte");
    EXPECT_STREQ(poDrv->GetMetadataItem(VOXA_DMD_CREATIONOPTIONLIST),
                 "<CreationOptionList>\n   <Option name='INTERLACING' "
                 "type='boolean'/>\n   <Option name='WORLDFILE' "
                 "type='boolean'/>\n</CreationOptionList>\n");
    VOXADriver *poBig = GetVOXADriverManager()->GetDriverByName("BIGGIF");
    ASSERT_NE(poBig, nullptr);
    EXPECT_STREQ(poBig->GetMetadataItem(VOXA_DMD_LONGNAME),
                 "Graphics Interchange Format (.gif)");
    EXPECT_EQ(poBig->GetMetadataItem("DMD_CREATIONDATATYPES"), nullptr);
}

/* A progress callback that stops the copy: no dataset, no message of the
 * driver's own. */
TEST_F(GIFWriteTest, ProgressStops)
{
    DatasetPtr poSrc = Source(8, 8);
    int nCalls = 0;
    auto pfnProgress = [](double dfDone, const char *, void *pData) -> int
    {
        int *pn = static_cast<int *>(pData);
        (*pn)++;
        return dfDone < 0.4;
    };
    voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
    DatasetPtr poOut(GIFDriver()->CreateCopy((m_oDir / "p.gif").c_str(),
                                             poSrc.get(), TRUE, nullptr,
                                             pfnProgress, &nCalls));
    EXPECT_EQ(poOut, nullptr);
    EXPECT_EQ(nCalls, 5);
    EXPECT_TRUE(oCatcher.m_aosMsg.empty());
}

}  // namespace
