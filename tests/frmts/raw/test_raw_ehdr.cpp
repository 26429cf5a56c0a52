// The "EHdr" driver: header keywords, data types, layouts, packed bands,
// georeferencing and the .stx, .clr and .prj side files, creation, and
// damaged headers. Fixtures are written by the tests (and by numpy's
// tofile for the layout oracle).
#include "raw_test_util.h"

#include "voxa_colortable.h"
#include "voxa_rat.h"
#include "zek_spatialref.h"

#include <cmath>
#include <cstring>

using namespace rawtest;
using voxatest::RunPythonScript;

namespace
{

std::string Zeros(size_t nBytes)
{
    return std::string(nBytes, '\0');
}

/* Packs values MSB first, nBits each, into bytes. */
std::string PackBits(const std::vector<int> &anValues, int nBits,
                     size_t nTotalBytes)
{
    std::string osOut(nTotalBytes, '\0');
    size_t nBit = 0;
    for (int nValue : anValues)
    {
        for (int i = nBits - 1; i >= 0; i--, nBit++)
        {
            if (nValue & (1 << i))
                osOut[nBit / 8] = static_cast<char>(
                    static_cast<unsigned char>(osOut[nBit / 8]) |
                    (0x80 >> (nBit % 8)));
        }
    }
    return osOut;
}

}  // namespace

TEST(RawEHdr, DataTypeFromHeaderAndFileSize)
{
    struct Case
    {
        const char *pszExtraHeader;
        const char *pszExt;
        size_t nDataBytes;
        VOXADataType eExpected; /* VDT_Unknown: the open fails */
        const char *pszError;
    };
    const Case asCases[] = {
        {"", "bil", 10000, VDT_Byte, nullptr},
        {"", "bil", 40000, VDT_Float32, nullptr},
        {"", "bil", 20000, VDT_UInt16, nullptr},
        {"", "bil", 30000, VDT_Byte, nullptr},
        {"", "bil", 80000, VDT_Unknown,
         "EHdr driver does not support 64 NBITS value."},
        {"byteorder I\nnbits 16\n", "bil", 20000, VDT_UInt16, nullptr},
        {"byteorder I\nnbits 16\npixeltype SIGNEDINT\n", "bil", 20000,
         VDT_Int16, nullptr},
        {"nbits 32\n", "flt", 40000, VDT_Float32, nullptr},
        {"nbits 32\n", "bil", 40000, VDT_UInt32, nullptr},
        {"nbits 32\npixeltype signedint\n", "bil", 40000, VDT_Int32, nullptr},
        {"nbits 16\nNODATA -9999\n", "bil", 20000, VDT_Int16, nullptr},
        {"pixeltype FLOAT\n", "bil", 40000, VDT_Float32, nullptr},
        {"nbits 12\n", "bil", 20000, VDT_Unknown,
         "EHdr driver does not support 12 NBITS value."},
    };
    MemDir oDir("ehdr_types");
    int iCase = 0;
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(iCase);
        const std::string osBase = oDir.Path("t" + std::to_string(iCase++));
        WriteFile(osBase + ".hdr",
                  std::string("ncols 100\nnrows 100\n") + sCase.pszExtraHeader);
        WriteFile(osBase + "." + sCase.pszExt, Zeros(sCase.nDataBytes));
        DatasetPtr poDS = OpenWith("EHdr", osBase + "." + sCase.pszExt);
        if (sCase.eExpected == VDT_Unknown)
        {
            EXPECT_EQ(poDS, nullptr);
            EXPECT_STREQ(QOXGetLastErrorMsg(), sCase.pszError);
            continue;
        }
        ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
        EXPECT_EQ(poDS->GetRasterCount(), 1);
        EXPECT_EQ(poDS->GetRasterBand(1)->GetRasterDataType(),
                  sCase.eExpected);
    }
}

TEST(RawEHdr, MinimalHeaderHasNoGeoTransformAndAnIdentityDefault)
{
    MemDir oDir("ehdr_min");
    WriteFile(oDir.Path("a.hdr"), "ncols 4\nnrows 3\n");
    std::string osData;
    for (int i = 0; i < 12; i++)
        osData += static_cast<char>(i * 10);
    WriteFile(oDir.Path("a.bil"), osData);
    DatasetPtr poDS = OpenWith("EHdr", oDir.Path("a.bil"));
    ASSERT_NE(poDS, nullptr);
    bool bOK = true;
    GeoTransform(poDS.get(), &bOK);
    EXPECT_FALSE(bOK);
    const auto adf = ReadBand(poDS.get(), 1);
    EXPECT_EQ(adf[5], 50.0);
    EXPECT_EQ(adf[11], 110.0);
    EXPECT_STREQ(poDS->GetDriver()->GetDescription(), "EHdr");

    /* A world file answers when the header has nothing. */
    WriteFile(oDir.Path("a.wld"), "2\n0\n0\n-2\n101\n199\n");
    poDS = OpenWith("EHdr", oDir.Path("a.bil"));
    ASSERT_NE(poDS, nullptr);
    const auto adfGT = GeoTransform(poDS.get(), &bOK);
    EXPECT_TRUE(bOK);
    EXPECT_DOUBLE_EQ(adfGT[0], 100.0);
    EXPECT_DOUBLE_EQ(adfGT[3], 200.0);
}

TEST(RawEHdr, GeoTransformFromHeaderKeywords)
{
    struct Case
    {
        const char *pszHeader;
        bool bExpected;
        double adfGT[6];
    };
    const Case asCases[] = {
        {"xllcorner 10\nyllcorner 20\ncellsize 2\n", true,
         {10, 2, 0, 30, 0, -2}},
        {"xllcenter 10\nyllcenter 20\ncellsize 2\n", true,
         {9, 2, 0, 29, 0, -2}},
        {"ulxmap 0.5\nulymap 0.5\n", false, {0, 1, 0, 0, 0, 1}},
        {"ulxmap 100.5\nulymap 200.5\nxdim 1\nydim 1\n", true,
         {100, 1, 0, 201, 0, -1}},
        {"ulxmap 100,5\nulymap 200,5\nxdim 0,5\nydim 0,25\n", true,
         {100.25, 0.5, 0, 200.625, 0, -0.25}},
    };
    MemDir oDir("ehdr_gt");
    int iCase = 0;
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(iCase);
        const std::string osBase = oDir.Path("g" + std::to_string(iCase++));
        WriteFile(osBase + ".hdr",
                  std::string("ncols 3\nnrows 5\n") + sCase.pszHeader);
        WriteFile(osBase + ".bil", Zeros(15));
        DatasetPtr poDS = OpenWith("EHdr", osBase + ".bil");
        ASSERT_NE(poDS, nullptr);
        bool bOK = false;
        const auto adf = GeoTransform(poDS.get(), &bOK);
        EXPECT_EQ(bOK, sCase.bExpected);
        if (sCase.bExpected)
        {
            for (int i = 0; i < 6; i++)
                EXPECT_DOUBLE_EQ(adf[i], sCase.adfGT[i]) << i;
        }
    }
}

TEST(RawEHdr, LayoutsOffsetsAndByteOrder)
{
    /* Three UInt16 bands, 10 x 4, after 100 header bytes. */
    struct Case
    {
        const char *pszLayout;
        int64_t anOffsets[3];
        int64_t nPixelStep;
        int64_t nLineStep;
    };
    const Case asCases[] = {
        {"BIL", {100, 120, 140}, 2, 60},
        {"BIP", {100, 102, 104}, 6, 60},
        {"BSQ", {100, 180, 260}, 2, 20},
    };
    MemDir oDir("ehdr_layout");
    for (const Case &sCase : asCases)
    {
        for (const char *pszOrder : {"I", "M"})
        {
            SCOPED_TRACE(std::string(sCase.pszLayout) + pszOrder);
            const bool bLittle = pszOrder[0] == 'I';
            std::string osData(100 + 3 * 10 * 4 * 2, '\x7f');
            auto Value = [](int b, int x, int y)
            { return static_cast<uint16_t>(1000 * b + 10 * y + x + 300); };
            for (int b = 0; b < 3; b++)
                for (int y = 0; y < 4; y++)
                    for (int x = 0; x < 10; x++)
                    {
                        const size_t nOff = static_cast<size_t>(
                            sCase.anOffsets[b] + y * sCase.nLineStep +
                            x * sCase.nPixelStep);
                        const uint16_t v = Value(b, x, y);
                        osData[nOff + (bLittle ? 0 : 1)] =
                            static_cast<char>(v & 0xff);
                        osData[nOff + (bLittle ? 1 : 0)] =
                            static_cast<char>(v >> 8);
                    }
            const std::string osBase =
                oDir.Path(std::string(sCase.pszLayout) + pszOrder);
            WriteFile(osBase + ".hdr",
                      std::string("ncols 10\nnrows 4\nnbands 3\nnbits 16\n"
                                  "skipbytes 100\nlayout ") +
                          sCase.pszLayout + "\nbyteorder " + pszOrder + "\n");
            WriteFile(osBase + ".bil", osData);
            DatasetPtr poDS = OpenWith("EHdr", osBase + ".bil");
            ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
            ASSERT_EQ(poDS->GetRasterCount(), 3);
            for (int b = 0; b < 3; b++)
            {
                const auto adf = ReadBand(poDS.get(), b + 1);
                EXPECT_EQ(adf[0], Value(b, 0, 0));
                EXPECT_EQ(adf[39], Value(b, 9, 3));
                EXPECT_EQ(adf[14], Value(b, 4, 1));
            }
            VOXADataset::RawBinaryLayout sLayout;
            ASSERT_TRUE(poDS->GetRawBinaryLayout(sLayout));
            EXPECT_EQ(sLayout.nImageOffset, 100);
            EXPECT_EQ(sLayout.nPixelOffset, sCase.nPixelStep);
            EXPECT_EQ(sLayout.nLineOffset, sCase.nLineStep);
            EXPECT_EQ(sLayout.nBandOffset,
                      sCase.anOffsets[1] - sCase.anOffsets[0]);
            EXPECT_EQ(sLayout.bLittleEndianOrder, bLittle);
        }
    }
}

/* numpy writes the pixel files with tofile; the test writes the headers
 * from the published layout and compares every sample. */
TEST(RawEHdr, MatchesNumpyTofileForEveryLayoutTypeAndOrder)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    ScratchDir oDir;
    const std::string osScript = R"PY(
import numpy as np, sys
d = sys.argv[1] if len(sys.argv) > 1 else DIR
rng = np.random.default_rng(7)
cases = [('u1', 8, 'UNSIGNEDINT'), ('i1', 8, 'SIGNEDINT'),
         ('u2', 16, 'UNSIGNEDINT'), ('i2', 16, 'SIGNEDINT'),
         ('u4', 32, 'UNSIGNEDINT'), ('i4', 32, 'SIGNEDINT'),
         ('f4', 32, 'FLOAT')]
W, H, B = 7, 5, 3
for dt, nbits, ptype in cases:
    for order in '<>':
        for layout in ('BIL', 'BIP', 'BSQ'):
            if np.dtype(dt).kind == 'f':
                a = rng.normal(0, 1000, (B, H, W)).astype(dt)
            else:
                info = np.iinfo(dt)
                a = rng.integers(info.min, info.max, (B, H, W), endpoint=True).astype(dt)
            if layout == 'BIL':
                disk = a.transpose(1, 0, 2)
            elif layout == 'BIP':
                disk = a.transpose(1, 2, 0)
            else:
                disk = a
            name = '%s/%s_%s_%s' % (d, dt, 'le' if order == '<' else 'be', layout)
            with open(name + '.bil', 'wb') as f:
                f.write(b'\xAA' * 12)
                np.ascontiguousarray(disk).astype(np.dtype(dt).newbyteorder(order)).tofile(f)
            with open(name + '.hdr', 'w') as f:
                f.write('BYTEORDER %s\nLAYOUT %s\nNROWS %d\nNCOLS %d\nNBANDS %d\n'
                        'NBITS %d\nPIXELTYPE %s\nSKIPBYTES 12\n' %
                        ('I' if order == '<' else 'M', layout, H, W, B, nbits, ptype))
            (a.view('u1') if dt == 'i1' else a).astype('<f8').tofile(name + '.expected')
            print(name)
)PY";
    std::string osOut;
    ASSERT_TRUE(RunPythonScript(
        "DIR = '" + oDir.Dir() + "'\n" + osScript, osOut))
        << osOut;
    QOXStringList aosNames(QSLTokenizeString2(osOut.c_str(), "\n", 0), true);
    ASSERT_EQ(aosNames.size(), 7 * 2 * 3);
    for (int i = 0; i < aosNames.size(); i++)
    {
        const std::string osName = aosNames[i];
        SCOPED_TRACE(osName);
        DatasetPtr poDS = OpenWith("EHdr", osName + ".bil");
        ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
        const std::string osExpected = ReadFile(osName + ".expected");
        ASSERT_EQ(osExpected.size(), 3u * 5 * 7 * 8);
        for (int b = 0; b < 3; b++)
        {
            const auto adf = ReadBand(poDS.get(), b + 1);
            ASSERT_EQ(memcmp(adf.data(), osExpected.data() + b * 35 * 8,
                             35 * 8),
                      0)
                << "band " << b + 1;
        }
        const bool bSigned = osName.find("/i1_") != std::string::npos;
        EXPECT_EQ(poDS->GetRasterBand(1)->GetMetadataItem("PIXELTYPE",
                                                          "IMAGE_STRUCTURE") !=
                      nullptr,
                  bSigned);
    }
}

TEST(RawEHdr, PackedBandsReadAndWriteBitByBit)
{
    MemDir oDir("ehdr_packed");
    for (int nBits = 1; nBits <= 7; nBits++)
    {
        SCOPED_TRACE(nBits);
        const int W = 5;
        const int H = 3;
        const int B = 2;
        const int nRowBytes = (W * nBits + 7) / 8;
        std::vector<int> anValues;
        std::string osData;
        /* BIL rows of whole bytes: band 1's row then band 2's row. */
        for (int y = 0; y < H; y++)
            for (int b = 0; b < B; b++)
            {
                std::vector<int> anRow;
                for (int x = 0; x < W; x++)
                    anRow.push_back((x * 3 + y * 5 + b * 7) % (1 << nBits));
                osData += PackBits(anRow, nBits, nRowBytes);
                anValues.insert(anValues.end(), anRow.begin(), anRow.end());
            }
        const std::string osBase = oDir.Path("p" + std::to_string(nBits));
        WriteFile(osBase + ".hdr",
                  "ncols 5\nnrows 3\nnbands 2\nnbits " +
                      std::to_string(nBits) + "\nTOTALROWBYTES " +
                      std::to_string(nRowBytes * B) + "\n");
        WriteFile(osBase + ".bil", osData);
        {
            DatasetPtr poDS = OpenWith("EHdr", osBase + ".bil", true);
            ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
            EXPECT_STREQ(poDS->GetRasterBand(2)->GetMetadataItem(
                             "NBITS", "IMAGE_STRUCTURE"),
                         std::to_string(nBits).c_str());
            for (int b = 0; b < B; b++)
            {
                const auto adf = ReadBand(poDS.get(), b + 1);
                for (int y = 0; y < H; y++)
                    for (int x = 0; x < W; x++)
                        ASSERT_EQ(adf[y * W + x],
                                  anValues[(y * B + b) * W + x])
                            << b << " " << x << " " << y;
            }
            /* Bits above n are dropped; the other band's bits stay. */
            uint8_t abyRow[5] = {0xFF, 0x00, 0xFF, 0x00, 0x01};
            ASSERT_EQ(poDS->GetRasterBand(1)->RasterIO(
                          VF_Write, 0, 1, 5, 1, abyRow, 5, 1, VDT_Byte, 0, 0,
                          nullptr),
                      QE_None);
        }
        DatasetPtr poDS = OpenWith("EHdr", osBase + ".bil");
        ASSERT_NE(poDS, nullptr);
        const int nMax = (1 << nBits) - 1;
        const auto adf1 = ReadBand(poDS.get(), 1);
        EXPECT_EQ(adf1[5], nMax);
        EXPECT_EQ(adf1[6], 0);
        EXPECT_EQ(adf1[9], 1);
        EXPECT_EQ(adf1[0], anValues[0]);
        const auto adf2 = ReadBand(poDS.get(), 2);
        for (int i = 0; i < W * H; i++)
            EXPECT_EQ(adf2[i], anValues[((i / W) * B + 1) * W + i % W]);
    }
}

TEST(RawEHdr, PackedBandStartsAndSkips)
{
    MemDir oDir("ehdr_packed2");
    /* NBITS 4, 5 columns: 3 row bytes; band 2 starts 24 bits after band 1
     * without BANDROWBYTES; SKIPBYTES moves both. */
    std::string osData = "\xEE\xEE" + PackBits({1, 2, 3, 4, 5}, 4, 3) +
                         PackBits({6, 7, 8, 9, 10}, 4, 3);
    WriteFile(oDir.Path("a.hdr"),
              "ncols 5\nnrows 1\nnbands 2\nnbits 4\nSKIPBYTES 2\n");
    WriteFile(oDir.Path("a.bil"), osData);
    DatasetPtr poDS = OpenWith("EHdr", oDir.Path("a.bil"));
    ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
    EXPECT_EQ(ReadBand(poDS.get(), 1), (std::vector<double>{1, 2, 3, 4, 5}));
    EXPECT_EQ(ReadBand(poDS.get(), 2), (std::vector<double>{6, 7, 8, 9, 10}));

    /* BANDROWBYTES wins over the computed row size. */
    WriteFile(oDir.Path("b.hdr"),
              "ncols 5\nnrows 1\nnbands 2\nnbits 4\nBANDROWBYTES 4\n");
    WriteFile(oDir.Path("b.bil"), PackBits({1, 2, 3, 4, 5}, 4, 4) +
                                      PackBits({6, 7, 8, 9, 10}, 4, 3));
    poDS = OpenWith("EHdr", oDir.Path("b.bil"));
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(ReadBand(poDS.get(), 2), (std::vector<double>{6, 7, 8, 9, 10}));

    /* Bad packed keywords make the open fail with their message. */
    const std::pair<const char *, const char *> aBad[] = {
        {"SKIPBYTES -4", "Invalid SKIPBYTES: -4"},
        {"BANDROWBYTES -1", "Invalid BANDROWBYTES: -1"},
        {"TOTALROWBYTES -3", "Invalid TOTALROWBYTES: -3"},
        {"TOTALROWBYTES 9223372036854775807",
         "Invalid TOTALROWBYTES: 9223372036854775807"},
    };
    for (const auto &oBad : aBad)
    {
        WriteFile(oDir.Path("c.hdr"),
                  std::string("ncols 5\nnrows 1\nnbands 2\nnbits 4\n") +
                      oBad.first + "\n");
        WriteFile(oDir.Path("c.bil"), Zeros(6));
        EXPECT_EQ(OpenWith("EHdr", oDir.Path("c.bil")), nullptr);
        EXPECT_STREQ(QOXGetLastErrorMsg(), oBad.second);
    }
}

TEST(RawEHdr, ColorFileGivesTableAndAttributeTable)
{
    MemDir oDir("ehdr_clr");
    WriteFile(oDir.Path("a.hdr"), "ncols 2\nnrows 2\nnbands 2\n");
    WriteFile(oDir.Path("a.bil"), Zeros(8));
    WriteFile(oDir.Path("a.clr"), "# comment\n0 1 2 3\n2 10 20 30\n-1 255 0 0\n"
                                  "short line\n");
    DatasetPtr poDS = OpenWith("EHdr", oDir.Path("a.bil"));
    ASSERT_NE(poDS, nullptr);
    for (int b = 1; b <= 2; b++)
    {
        VOXARasterBand *poBand = poDS->GetRasterBand(b);
        EXPECT_EQ(poBand->GetColorInterpretation(), VCI_PaletteIndex);
        VOXAColorTable *poCT = poBand->GetColorTable();
        ASSERT_NE(poCT, nullptr);
        EXPECT_EQ(poCT->GetColorEntryCount(), 3);
        EXPECT_EQ(poCT->GetColorEntry(2)->component2, 20);
        EXPECT_EQ(poCT->GetColorEntry(1)->component4, 0);
        VOXARasterAttributeTable *poRAT = poBand->GetDefaultRAT();
        ASSERT_NE(poRAT, nullptr);
        EXPECT_EQ(poRAT->GetRowCount(), 3);
        EXPECT_EQ(poRAT->GetValueAsInt(2, 0), -1);
    }

    WriteFile(oDir.Path("a.clr"), "0 1 2 3\n255 4 5 6\n");
    poDS = OpenWith("EHdr", oDir.Path("a.bil"));
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(poDS->GetRasterBand(1)->GetColorTable()->GetColorEntryCount(),
              256);
    EXPECT_EQ(poDS->GetRasterBand(1)->GetDefaultRAT(), nullptr);

    /* A colour table set in update mode is written at close. */
    {
        DatasetPtr poUpd = OpenWith("EHdr", oDir.Path("a.bil"), true);
        ASSERT_NE(poUpd, nullptr);
        VOXAColorTable oCT;
        const VOXAColorEntry sEntry = {7, 8, 9, 255};
        oCT.SetColorEntry(1, &sEntry);
        EXPECT_EQ(poUpd->GetRasterBand(1)->SetColorTable(&oCT), QE_None);

        VOXADefaultRasterAttributeTable oBadRAT;
        oBadRAT.CreateColumn("Value", VRFT_Integer, VRFU_Generic);
        QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
        EXPECT_EQ(poUpd->GetRasterBand(1)->SetDefaultRAT(&oBadRAT),
                  QE_Failure);
    }
    EXPECT_EQ(ReadFile(oDir.Path("a.clr")), "  0   0   0   0\n  1   7   8   9\n");
}

TEST(RawEHdr, StatisticsFileReadAndRewritten)
{
    MemDir oDir("ehdr_stx");
    WriteFile(oDir.Path("a.hdr"), "ncols 2\nnrows 2\n");
    WriteFile(oDir.Path("a.bil"), std::string("\x01\x02\x03\x04", 4));
    WriteFile(oDir.Path("a.stx"), "1 0 255 # # 5 250\n7 1 2 3 4\n");
    DatasetPtr poDS = OpenWith("EHdr", oDir.Path("a.bil"));
    ASSERT_NE(poDS, nullptr);
    VOXARasterBand *poBand = poDS->GetRasterBand(1);
    int bOK = FALSE;
    EXPECT_EQ(poBand->GetMinimum(&bOK), 0.0);
    EXPECT_TRUE(bOK);
    EXPECT_EQ(poBand->GetMaximum(&bOK), 255.0);
    EXPECT_STREQ(poBand->GetMetadataItem("STRETCHMIN", "RENDERING_HINTS"),
                 "5");

    double dfMin = 0, dfMax = 0, dfMean = 0, dfStd = 0;
    ASSERT_EQ(poBand->GetStatistics(FALSE, TRUE, &dfMin, &dfMax, &dfMean,
                                    &dfStd),
              QE_None);
    EXPECT_EQ(dfMin, 1.0);
    EXPECT_EQ(dfMax, 4.0);
    EXPECT_EQ(dfMean, 2.5);
    EXPECT_EQ(ReadFile(oDir.Path("a.stx")),
              QOXString().Printf("1 %.10f %.10f %.10f %.10f\n", 1.0, 4.0, 2.5,
                                 dfStd));

    /* A minimum equal to nodata makes the file ignored from that line on. */
    WriteFile(oDir.Path("b.hdr"), "ncols 2\nnrows 2\nnodata 0\n");
    WriteFile(oDir.Path("b.bil"), Zeros(4));
    WriteFile(oDir.Path("b.stx"), "1 0 255 # #\n");
    poDS = OpenWith("EHdr", oDir.Path("b.bil"));
    ASSERT_NE(poDS, nullptr);
    poDS->GetRasterBand(1)->GetMaximum(&bOK);
    EXPECT_FALSE(bOK);
}

TEST(RawEHdr, UpdateRewritesHeaderAtClose)
{
    MemDir oDir("ehdr_update");
    WriteFile(oDir.Path("a.hdr"), "ncols 2\nnrows 2\nulxmap 10\nulymap 20\n"
                                  "xdim 1\nydim 1\n");
    WriteFile(oDir.Path("a.bil"), Zeros(4));
    {
        DatasetPtr poDS = OpenWith("EHdr", oDir.Path("a.bil"), true);
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetRasterBand(1)->SetNoDataValue(-5), QE_None);
        double adfGT[6] = {100, 2, 0, 200, 0, -3};
        EXPECT_EQ(poDS->SetGeoTransform(adfGT), QE_None);
    }
    EXPECT_EQ(ReadFile(oDir.Path("a.hdr")),
              "ncols 2\nnrows 2\n"
              "ULXMAP         101\nULYMAP         198.5\n"
              "XDIM           2\nYDIM           3\nNODATA         -5\n");
    DatasetPtr poDS = OpenWith("EHdr", oDir.Path("a.bil"));
    ASSERT_NE(poDS, nullptr);
    const auto adf = GeoTransform(poDS.get());
    EXPECT_EQ(adf, (std::vector<double>{100, 2, 0, 200, 0, -3}));
    poDS.reset();

    /* A header NODATA stays: it takes precedence over the band's. */
    {
        DatasetPtr poUpd = OpenWith("EHdr", oDir.Path("a.bil"), true);
        ASSERT_NE(poUpd, nullptr);
        poUpd->GetRasterBand(1)->SetNoDataValue(7);
        EXPECT_EQ(poUpd->GetRasterBand(1)->GetNoDataValue(), -5.0);
        /* Rotation goes to the auxiliary file, not the header. */
        double adfRot[6] = {0, 1, 0.5, 0, 0.5, -1};
        EXPECT_EQ(poUpd->SetGeoTransform(adfRot), QE_None);
    }
    EXPECT_NE(ReadFile(oDir.Path("a.hdr")).find("NODATA         -5\n"),
              std::string::npos);
    EXPECT_NE(ReadFile(oDir.Path("a.hdr")).find("ULXMAP         101\n"),
              std::string::npos);
    EXPECT_TRUE(FileExists(oDir.Path("a.bil.aux.xml")));
}

TEST(RawEHdr, ProjectionFileReadAndWritten)
{
    MemDir oDir("ehdr_prj");
    WriteFile(oDir.Path("a.hdr"), "ncols 2\nnrows 2\n");
    WriteFile(oDir.Path("a.bil"), Zeros(4));
    WriteFile(oDir.Path("a.prj"),
              "PROJCS[\"WGS_1984_UTM_Zone_31N\",GEOGCS[\"GCS_WGS_1984\","
              "DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,"
              "298.257223563]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\","
              "0.0174532925199433]],PROJECTION[\"Transverse_Mercator\"],"
              "PARAMETER[\"False_Easting\",500000.0],PARAMETER["
              "\"False_Northing\",0.0],PARAMETER[\"Central_Meridian\",3.0],"
              "PARAMETER[\"Scale_Factor\",0.9996],PARAMETER["
              "\"Latitude_Of_Origin\",0.0],UNIT[\"Meter\",1.0]]\n");
    {
        DatasetPtr poDS = OpenWith("EHdr", oDir.Path("a.bil"), true);
        ASSERT_NE(poDS, nullptr);
        const ZEKSpatialReference *poSRS = poDS->GetSpatialRef();
        ASSERT_NE(poSRS, nullptr);
        int bNorth = FALSE;
        EXPECT_EQ(poSRS->GetUTMZone(&bNorth), 31);
        EXPECT_TRUE(bNorth);
        char **papszFiles = poDS->GetFileList();
        EXPECT_EQ(QSLCount(papszFiles), 3);
        QSLDestroy(papszFiles);

        /* Clearing the projection leaves the file in place. */
        EXPECT_EQ(poDS->SetSpatialRef(nullptr), QE_None);
        EXPECT_TRUE(FileExists(oDir.Path("a.prj")));

        ZEKSpatialReference oGeog;
        oGeog.SetWellKnownGeogCS("WGS84");
        EXPECT_EQ(poDS->SetSpatialRef(&oGeog), QE_None);
    }
    const std::string osPrj = ReadFile(oDir.Path("a.prj"));
    EXPECT_EQ(osPrj.rfind("GEOGCS[\"GCS_WGS_1984\"", 0), 0u) << osPrj;

    /* Arc-second units of a geographic .prj scale the geotransform. */
    WriteFile(oDir.Path("b.hdr"),
              "ncols 2\nnrows 2\nulxmap 3600\nulymap 7200\nxdim 36\nydim 36\n");
    WriteFile(oDir.Path("b.bil"), Zeros(4));
    WriteFile(oDir.Path("b.prj"),
              "Projection GEOGRAPHIC\nDatum WGS84\nSpheroid WGS84\n"
              "Units DS\nZunits NO\nParameters\n");
    DatasetPtr poDS = OpenWith("EHdr", oDir.Path("b.bil"));
    ASSERT_NE(poDS, nullptr);
    ASSERT_NE(poDS->GetSpatialRef(), nullptr);
    EXPECT_TRUE(poDS->GetSpatialRef()->IsGeographic());
    const auto adf = GeoTransform(poDS.get());
    EXPECT_DOUBLE_EQ(adf[0], (3600 - 18) / 3600.0);
    EXPECT_DOUBLE_EQ(adf[1], 0.01);
}

TEST(RawEHdr, SelectingTheHeaderAndBadHeadersFail)
{
    MemDir oDir("ehdr_bad");
    WriteFile(oDir.Path("a.hdr"), "ncols 2\nnrows 2\n");
    WriteFile(oDir.Path("a.bil"), Zeros(4));
    EXPECT_EQ(OpenWith("EHdr", oDir.Path("a.hdr")), nullptr);
    EXPECT_NE(std::string(QOXGetLastErrorMsg())
                  .find("The selected file is an ESRI BIL header file"),
              std::string::npos);

    struct Case
    {
        const char *pszHeader;
        size_t nDataBytes;
        const char *pszMessagePart; /* null: silent refusal */
    };
    const Case asCases[] = {
        {"nrows 2\n", 4, nullptr},
        {"ncols 0\nnrows 2\n", 4, "Invalid dataset dimensions"},
        {"ncols 2\nnrows 2\nnbands -1\n", 4, "Invalid band count"},
        {"ncols 2000000000\nnrows 2000000000\nnbits 8\n", 4,
         "Image file is too small"},
        {"ncols 2147483647\nnrows 1\nnbits 32\nnbands 3\n", 4,
         "Int overflow occurred."},
        {"ncols 1000\nnrows 1000\nnbits 16\nnbands 100\nlayout BSQ\n", 100,
         "Image file is too small"},
        {"ncols 100000\nnrows 100000\nnbits 1\nnbands 2\n", 16,
         "Image file is too small"},
        {"ncols 2\nnrows 2\nskipbytes -5\n", 4, "Too big largest offset"},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszHeader);
        WriteFile(oDir.Path("c.hdr"), sCase.pszHeader);
        WriteFile(oDir.Path("c.bil"), Zeros(sCase.nDataBytes));
        EXPECT_EQ(OpenWith("EHdr", oDir.Path("c.bil")), nullptr);
        if (sCase.pszMessagePart)
            EXPECT_NE(std::string(QOXGetLastErrorMsg())
                          .find(sCase.pszMessagePart),
                      std::string::npos)
                << QOXGetLastErrorMsg();
        else
            EXPECT_EQ(QOXGetLastErrorType(), QE_None);
    }

    /* A truncated pixel file: whole lines read, the cut line is an error. */
    WriteFile(oDir.Path("d.hdr"), "ncols 4\nnrows 4\n");
    WriteFile(oDir.Path("d.bil"), std::string("\x05\x05\x05\x05\x05\x05", 6));
    DatasetPtr poDS = OpenWith("EHdr", oDir.Path("d.bil"));
    ASSERT_NE(poDS, nullptr);
    uint8_t abyLine[4] = {};
    EXPECT_EQ(poDS->GetRasterBand(1)->RasterIO(VF_Read, 0, 0, 4, 1, abyLine,
                                               4, 1, VDT_Byte, 0, 0, nullptr),
              QE_None);
    EXPECT_EQ(abyLine[3], 5);
    {
        QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
        EXPECT_EQ(poDS->GetRasterBand(1)->RasterIO(VF_Read, 0, 1, 4, 1,
                                                   abyLine, 4, 1, VDT_Byte, 0,
                                                   0, nullptr),
                  QE_Failure);
    }

    /* Only the first 50 lines of a header are read. */
    std::string osLong;
    for (int i = 0; i < 50; i++)
        osLong += "comment line\n";
    WriteFile(oDir.Path("e.hdr"), osLong + "ncols 2\nnrows 2\n");
    WriteFile(oDir.Path("e.bil"), Zeros(4));
    EXPECT_EQ(OpenWith("EHdr", oDir.Path("e.bil")), nullptr);
}

TEST(RawEHdr, CreateWritesThePublishedHeader)
{
    MemDir oDir("ehdr_create");
    VOXADriver *poDriver = Driver("EHdr");
    ASSERT_NE(poDriver, nullptr);
    {
        const char *const apszOptions[] = {"PIXELTYPE=SIGNEDBYTE", nullptr};
        DatasetPtr poDS(poDriver->Create(oDir.Path("a.bil").c_str(), 5, 3, 2,
                                         VDT_Byte, apszOptions));
        ASSERT_NE(poDS, nullptr);
        EXPECT_STREQ(poDS->GetRasterBand(1)->GetMetadataItem(
                         "PIXELTYPE", "IMAGE_STRUCTURE"),
                     "SIGNEDBYTE");
        std::vector<uint8_t> aby(15);
        for (int i = 0; i < 15; i++)
            aby[i] = static_cast<uint8_t>(i);
        EXPECT_EQ(poDS->GetRasterBand(2)->RasterIO(VF_Write, 0, 0, 5, 3,
                                                   aby.data(), 5, 3, VDT_Byte,
                                                   0, 0, nullptr),
                  QE_None);
    }
    EXPECT_EQ(ReadFile(oDir.Path("a.hdr")),
              "BYTEORDER      I\nLAYOUT         BIL\nNROWS          3\n"
              "NCOLS          5\nNBANDS         2\nNBITS          8\n"
              "BANDROWBYTES   5\nTOTALROWBYTES  10\n"
              "PIXELTYPE      SIGNEDINT\n");
    const std::string osData = ReadFile(oDir.Path("a.bil"));
    ASSERT_EQ(osData.size(), 30u);
    EXPECT_EQ(osData[5 + 1], 1);
    EXPECT_EQ(osData[10 + 5], 5);

    /* A packed copy keeps its bits per pixel. */
    DatasetPtr poSrc = OpenWith("EHdr", oDir.Path("a.bil"));
    ASSERT_NE(poSrc, nullptr);
    const char *const apszNBits[] = {"NBITS=4", nullptr};
    {
        DatasetPtr poCopy(poDriver->CreateCopy(oDir.Path("b.bil").c_str(),
                                               poSrc.get(), FALSE, apszNBits,
                                               nullptr, nullptr));
        ASSERT_NE(poCopy, nullptr);
    }
    EXPECT_NE(ReadFile(oDir.Path("b.hdr")).find("NBITS          4\n"),
              std::string::npos);
    EXPECT_NE(ReadFile(oDir.Path("b.hdr")).find("TOTALROWBYTES  6\n"),
              std::string::npos);
    DatasetPtr poCopy = OpenWith("EHdr", oDir.Path("b.bil"));
    ASSERT_NE(poCopy, nullptr);
    EXPECT_EQ(ReadBand(poCopy.get(), 2),
              (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                                   13, 14}));

    /* Without options, a copy takes NBITS and PIXELTYPE from its source. */
    {
        DatasetPtr poCopy2(poDriver->CreateCopy(oDir.Path("d.bil").c_str(),
                                                poCopy.get(), FALSE, nullptr,
                                                nullptr, nullptr));
        ASSERT_NE(poCopy2, nullptr);
    }
    EXPECT_NE(ReadFile(oDir.Path("d.hdr")).find("NBITS          4\n"),
              std::string::npos);
    EXPECT_NE(ReadFile(oDir.Path("d.hdr")).find("PIXELTYPE      SIGNEDINT\n"),
              std::string::npos);

    QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
    EXPECT_EQ(poDriver->Create(oDir.Path("c.bil").c_str(), 5, 3, 1,
                               VDT_Float64, nullptr),
              nullptr);
    EXPECT_STREQ(QOXGetLastErrorMsg(),
                 "Attempt to create ESRI .hdr labelled dataset with an "
                 "illegaldata type (Float64).");
}

TEST(RawEHdr, SpotReferenceFileAndSchHeader)
{
    MemDir oDir("ehdr_spot");
    WriteFile(oDir.Path("a.hdr"), "ncols 2\nnrows 2\n");
    WriteFile(oDir.Path("a.bil"), Zeros(4));
    WriteFile(oDir.Path("a.rep"),
              "PROJ_ID \"UTM\"\nPROJ_ZONE \"31 Nord\"\n"
              "HORIZ_DATUM \"WGS 84\"\nMAP_NUMBER \"2345-N\"\n"
              "PRODUCTION_DATE   2001-02-03\n");
    DatasetPtr poDS = OpenWith("EHdr", oDir.Path("a.bil"));
    ASSERT_NE(poDS, nullptr);
    const ZEKSpatialReference *poSRS = poDS->GetSpatialRef();
    ASSERT_NE(poSRS, nullptr);
    EXPECT_STREQ(poSRS->GetAuthorityCode("PROJCS"), "32631");
    EXPECT_STREQ(poDS->GetMetadataItem("SPDF_MAP_NUMBER"), "2345-N");
    EXPECT_STREQ(poDS->GetMetadataItem("SPDF_PRODUCTION_DATE"), "2001-02-03");
    char **papszFiles = poDS->GetFileList();
    EXPECT_NE(QSLFindString(papszFiles, oDir.Path("a.rep").c_str()), -1);
    QSLDestroy(papszFiles);

    /* Without a datum the projection cannot be built: a warning only. */
    WriteFile(oDir.Path("a.rep"), "PROJ_ID \"UTM\"\nPROJ_ZONE \"31 Nord\"\n");
    std::vector<std::string> aosMessages;
    poDS = OpenWith("EHdr", oDir.Path("a.bil"), false, &aosMessages);
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(poDS->GetSpatialRef(), nullptr);
    EXPECT_EQ(aosMessages, std::vector<std::string>{
                               "Cannot retrieve projection from IMAGE.REP"});

    /* SPOT-style ".SRC" names take their header from ".sch". */
    WriteFile(oDir.Path("e123n45.src"), Zeros(6));
    WriteFile(oDir.Path("e123n45.sch"), "ncols 3\nnrows 2\n");
    poDS = OpenWith("EHdr", oDir.Path("e123n45.src"));
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(poDS->GetRasterXSize(), 3);
}
