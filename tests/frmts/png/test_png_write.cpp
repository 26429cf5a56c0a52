// PNG writing: files the driver writes pass pngcheck and read in Pillow
// with the same pixels, palette, transparency and text; the options
// (bit depth, compression level, colour profile, text) and refusals of the
// copy; the driver object.
#include "png_test_util.h"

#include "voxa_colortable.h"
#include "voxa_mem.h"

#include "qox_base64.h"

#include <cstring>

using namespace pngtest;

namespace
{

DatasetPtr MakeSource(int nXSize, int nYSize, int nBands,
                      VOXADataType eType = VDT_Byte, int nMax = 255)
{
    RegisterDrivers();
    DatasetPtr poDS(
        MEMDataset::Create("", nXSize, nYSize, nBands, eType, nullptr));
    std::vector<double> adfLine(nXSize);
    for (int b = 1; b <= nBands; b++)
        for (int y = 0; y < nYSize; y++)
        {
            for (int x = 0; x < nXSize; x++)
                adfLine[x] = (x * 7 + y * 13 + b * 31) % (nMax + 1);
            EXPECT_EQ(poDS->GetRasterBand(b)->RasterIO(
                          VF_Write, 0, y, nXSize, 1, adfLine.data(), nXSize, 1,
                          VDT_Float64, 0, 0, nullptr),
                      QE_None);
        }
    return poDS;
}

class PNGWriteTest : public ::testing::Test
{
  protected:
    voxatest::ScratchDir m_oDir{"voxa_png_write"};

    void SetUp() override
    {
        RegisterDrivers();
        ASSERT_FALSE(m_oDir.Dir().empty());
    }

    DatasetPtr Copy(const std::string &osName, VOXADataset *poSrc,
                    std::vector<const char *> apszOptions = {},
                    int bStrict = FALSE)
    {
        apszOptions.push_back(nullptr);
        return DatasetPtr(PNGDriver()->CreateCopy(
            osName.c_str(), poSrc, bStrict, apszOptions.data(), nullptr,
            nullptr));
    }

    static bool PngcheckOK(const std::string &osFile, std::string *posLog)
    {
        return RunCmd("pngcheck -q '" + osFile + "'", posLog);
    }
};

TEST_F(PNGWriteTest, PillowReadsTheSamePixels)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("PIL numpy");
    PNG_SKIP_WITHOUT_TOOL("pngcheck");
    PNG_SKIP_WITHOUT_TOOL("pngtopam");
    struct Case
    {
        const char *pszName;
        int nBands;
        VOXADataType eDT;
        int nMax;
        std::vector<const char *> apszOptions;
        const char *pszMode;  // Pillow's mode of the result
    };
    const Case asCases[] = {
        {"grey", 1, VDT_Byte, 255, {}, "L"},
        {"grey_alpha", 2, VDT_Byte, 255, {}, "LA"},
        {"rgb", 3, VDT_Byte, 255, {"ZLEVEL=9"}, "RGB"},
        {"rgba", 4, VDT_Byte, 255, {"ZLEVEL=1"}, "RGBA"},
        {"grey16", 1, VDT_UInt16, 65535, {}, "I"},
        {"rgb16", 3, VDT_UInt16, 65535, {}, "RGB"},
        {"grey4", 1, VDT_Byte, 15, {"NBITS=4"}, "L"},
        {"grey1", 1, VDT_Byte, 1, {"NBITS=1"}, "1"},
    };
    for (const auto &oCase : asCases)
    {
        SCOPED_TRACE(oCase.pszName);
        DatasetPtr poSrc = MakeSource(29, 17, oCase.nBands, oCase.eDT, oCase.nMax);
        const std::string osOut = m_oDir.Path(std::string(oCase.pszName) + ".png");
        DatasetPtr poOut = Copy(osOut, poSrc.get(), oCase.apszOptions);
        ASSERT_NE(poOut, nullptr);
        EXPECT_STREQ(poOut->GetDriver()->GetDescription(), "PNG");
        const std::string osOurs = ReadAllByBand(poOut.get());
        EXPECT_TRUE(osOurs == ReadAllByBand(poSrc.get()));

        std::string osLog;
        EXPECT_TRUE(PngcheckOK(osOut, &osLog)) << osLog;

        // Pillow's samples (4-bit grey comes out scaled to 8 bits); 16-bit
        // RGB comes out of Pillow as 8 bits, so netpbm's pngtopam reads it.
        const std::string osPil = Py(
            "import numpy as np, subprocess\nfrom PIL import Image\n"
            "im = Image.open('" + osOut + "')\nprint(im.mode)\n"
            "a = np.asarray(im)\n"
            "if '" + oCase.pszName + "' == 'grey4':\n"
            "    a = a // 17\n"
            "if '" + oCase.pszName + "' == 'rgb16':\n"
            "    pam = subprocess.run(['pngtopam', '" + osOut + "'], capture_output=True, check=True).stdout\n"
            "    a = np.frombuffer(pam[-29 * 17 * 6:], dtype='>u2')\n"
            "dt = '<u2' if a.dtype.itemsize >= 2 else np.uint8\n"
            "open('" + osOut + ".raw', 'wb').write(np.asarray(a).astype(dt).tobytes())\n");
        EXPECT_EQ(osPil, std::string(oCase.pszMode) + "\n");
        EXPECT_TRUE(voxatest::ReadWholeFile(osOut + ".raw") == osOurs);
    }
}

TEST_F(PNGWriteTest, PalettesAndTransparency)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("PIL numpy");
    PNG_SKIP_WITHOUT_TOOL("pngcheck");
    struct Case
    {
        const char *pszName;
        int nEntries;
        int nNoData;  // -1: none
        bool bTranslucentEntry;
        std::vector<const char *> apszOptions;
        const char *pszExpected;  // palette length, tRNS bytes
    };
    const Case asCases[] = {
        {"opaque", 16, -1, false, {}, "16 None"},
        {"nodata5", 16, 5, false, {},
         "16 [255, 255, 255, 255, 255, 0, 255, 255, 255, 255, 255, 255, 255, "
         "255, 255, 255]"},
        {"translucent", 4, -1, true, {}, "4 [255, 128, 255, 255]"},
        {"300_entries", 300, -1, false, {}, "256 None"},
        {"nbits2", 300, -1, false, {"NBITS=2"}, "4 None"},
    };
    for (const auto &oCase : asCases)
    {
        SCOPED_TRACE(oCase.pszName);
        DatasetPtr poSrc = MakeSource(8, 8, 1, VDT_Byte, 3);
        VOXAColorTable oCT;
        for (int i = 0; i < oCase.nEntries; i++)
        {
            VOXAColorEntry sEntry = {static_cast<short>(i % 256), 7,
                                     static_cast<short>(255 - i % 256),
                                     static_cast<short>(
                                         oCase.bTranslucentEntry && i == 1 ? 128
                                                                           : 255)};
            oCT.SetColorEntry(i, &sEntry);
        }
        poSrc->GetRasterBand(1)->SetColorTable(&oCT);
        if (oCase.nNoData >= 0)
            poSrc->GetRasterBand(1)->SetNoDataValue(oCase.nNoData);
        const std::string osOut = m_oDir.Path(std::string(oCase.pszName) + ".png");
        DatasetPtr poOut = Copy(osOut, poSrc.get(), oCase.apszOptions);
        ASSERT_NE(poOut, nullptr);
        std::string osLog;
        EXPECT_TRUE(PngcheckOK(osOut, &osLog)) << osLog;
        const std::string osPil = Py(
            PyChunks() + "c = dict(chunks('" + osOut + "'))\n"
            "print(len(c['PLTE']) // 3, list(c['tRNS']) if 'tRNS' in c else None)\n");
        EXPECT_EQ(osPil, std::string(oCase.pszExpected) + "\n");

        poOut.reset();
        VUQUnlink((osOut + ".aux.xml").c_str());
        DatasetPtr poRe = OpenPNG(osOut);
        VOXAColorTable *poReCT = poRe->GetRasterBand(1)->GetColorTable();
        ASSERT_NE(poReCT, nullptr);
        EXPECT_EQ(poReCT->GetColorEntry(1)->component3, 254);
        int bHasNoData = FALSE;
        const double dfNoData = poRe->GetRasterBand(1)->GetNoDataValue(&bHasNoData);
        EXPECT_EQ(bHasNoData != 0, oCase.nNoData >= 0);
        if (oCase.nNoData >= 0)
        {
            EXPECT_EQ(dfNoData, oCase.nNoData);
        }
    }
}

TEST_F(PNGWriteTest, TransparentColors)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("PIL numpy");
    struct Case
    {
        const char *pszName;
        int nBands;
        const char *pszNoDataValues;
        std::vector<double> adfNoData;
        const char *pszExpected;
    };
    const Case asCases[] = {
        {"grey", 1, nullptr, {17}, "[0, 17]"},
        {"grey_out_of_range", 1, nullptr, {-1}, "None"},
        {"rgb_bands", 3, nullptr, {1, 2, 3}, "[0, 1, 0, 2, 0, 3]"},
        {"rgb_item", 3, "10 20 30", {1, 2, 3}, "[0, 10, 0, 20, 0, 30]"},
        {"rgb_item_two_words", 3, "10 20", {1, 2, 3}, "None"},
        {"rgb_partial_bands", 3, nullptr, {1, 2}, "None"},
        {"grey_alpha", 2, nullptr, {4, 4}, "None"},
    };
    for (const auto &oCase : asCases)
    {
        SCOPED_TRACE(oCase.pszName);
        DatasetPtr poSrc = MakeSource(6, 6, oCase.nBands);
        for (size_t i = 0; i < oCase.adfNoData.size(); i++)
            poSrc->GetRasterBand(static_cast<int>(i) + 1)
                ->SetNoDataValue(oCase.adfNoData[i]);
        if (oCase.pszNoDataValues)
            poSrc->SetMetadataItem("NODATA_VALUES", oCase.pszNoDataValues);
        const std::string osOut = m_oDir.Path(std::string(oCase.pszName) + ".png");
        // (A two-word item draws a warning from the source's mask.)
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        DatasetPtr poOut = Copy(osOut, poSrc.get());
        ASSERT_NE(poOut, nullptr);
        EXPECT_EQ(Py(PyChunks() + "c = dict(chunks('" + osOut + "'))\n"
                     "print(list(c['tRNS']) if 'tRNS' in c else None)\n"),
                  std::string(oCase.pszExpected) + "\n");
    }
}

TEST_F(PNGWriteTest, ColorProfileChunks)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("PIL numpy");
    PNG_SKIP_WITHOUT_TOOL("pngcheck");
    const std::string osICC = Py(
        "import base64\nfrom PIL import ImageCms\n"
        "print(base64.b64encode(ImageCms.ImageCmsProfile(ImageCms.createProfile('sRGB')).tobytes()).decode())\n");
    const std::string osICCOpt =
        "SOURCE_ICC_PROFILE=" + osICC.substr(0, osICC.size() - 1);
    struct Case
    {
        const char *pszName;
        std::vector<const char *> apszOptions;
        const char *pszExpected;  // the colour chunks present, in order
    };
    const Case asCases[] = {
        {"srgb_lower",
         {"SOURCE_ICC_PROFILE_NAME=srgb", "PNG_GAMMA=0.45455",
          "SOURCE_WHITEPOINT=0.3127,0.3290,1.0"},
         "['sRGB']"},
        {"icc", {osICCOpt.c_str(), "PNG_GAMMA=0.45455"}, "['iCCP']"},
        {"gamma_chrm",
         {"PNG_GAMMA=0.45455", "SOURCE_WHITEPOINT=0.3127,0.3290,1.0",
          "SOURCE_PRIMARIES_RED=0.64,0.33,1.0",
          "SOURCE_PRIMARIES_GREEN=0.30,0.60,1.0",
          "SOURCE_PRIMARIES_BLUE=0.15,0.06,1.0"},
         "['gAMA', 'cHRM']"},
        {"chrm_bad_third",
         {"SOURCE_WHITEPOINT=0.3127,0.3290,1.0",
          "SOURCE_PRIMARIES_RED=0.64,0.33,0.5",
          "SOURCE_PRIMARIES_GREEN=0.30,0.60,1.0",
          "SOURCE_PRIMARIES_BLUE=0.15,0.06,1.0"},
         "[]"},
    };
    DatasetPtr poSrc = MakeSource(5, 5, 3);
    for (const auto &oCase : asCases)
    {
        SCOPED_TRACE(oCase.pszName);
        const std::string osOut = m_oDir.Path(std::string(oCase.pszName) + ".png");
        DatasetPtr poOut = Copy(osOut, poSrc.get(), oCase.apszOptions);
        ASSERT_NE(poOut, nullptr);
        std::string osLog;
        EXPECT_TRUE(PngcheckOK(osOut, &osLog)) << osLog;
        EXPECT_EQ(Py(PyChunks() +
                     "print([t for t, _ in chunks('" + osOut +
                     "') if t in ('sRGB', 'iCCP', 'gAMA', 'cHRM')])\n"),
                  std::string(oCase.pszExpected) + "\n");
    }

    // Read back and copied on through the source's items.
    DatasetPtr poRe = OpenPNG(m_oDir.Path("gamma_chrm.png"));
    const std::string osOut2 = m_oDir.Path("gamma_chrm2.png");
    DatasetPtr poOut2 = Copy(osOut2, poRe.get());
    ASSERT_NE(poOut2, nullptr);
    EXPECT_EQ(Py(PyChunks() + "c = dict(chunks('" + osOut2 + "'))\n"
                 "print(struct.unpack('>I', c['gAMA'])[0], struct.unpack('>8I', c['cHRM']))\n"),
              "45455 (31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000)\n");
    poRe = OpenPNG(m_oDir.Path("icc.png"));
    EXPECT_STREQ(poRe->GetMetadataItem("SOURCE_ICC_PROFILE_NAME", "COLOR_PROFILE"),
                 "ICC Profile");
    EXPECT_STREQ(poRe->GetMetadataItem("SOURCE_ICC_PROFILE", "COLOR_PROFILE"),
                 osICC.substr(0, osICC.size() - 1).c_str());
}

TEST_F(PNGWriteTest, TextChunks)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("PIL numpy");
    PNG_SKIP_WITHOUT_TOOL("pngcheck");
    DatasetPtr poSrc = MakeSource(5, 5, 1);
    poSrc->SetMetadataItem("Author", "Ann");
    poSrc->SetMetadataItem("Title", "from source");
    poSrc->SetMetadataItem("custom", "caf\xC3\xA9");
    poSrc->SetMetadataItem("latin1", "caf\xE9");
    poSrc->SetMetadataItem("AREA_OR_POINT", "Area");

    const std::string osPlain = m_oDir.Path("plain.png");
    DatasetPtr poOut = Copy(osPlain, poSrc.get(),
                            {"TITLE=t1", "COMMENT=c1", "DESCRIPTION=d1"});
    ASSERT_NE(poOut, nullptr);
    EXPECT_EQ(Py(PyChunks() + "print([(t, v) for t, v in chunks('" + osPlain +
                 "') if t in ('tEXt', 'iTXt')])\n"),
              "[('tEXt', b'Title\\x00t1'), ('tEXt', b'Description\\x00d1'), "
              "('tEXt', b'Comment\\x00c1')]\n");

    const std::string osAll = m_oDir.Path("all.png");
    poOut = Copy(osAll, poSrc.get(), {"TITLE=t1", "WRITE_METADATA_AS_TEXT=YES"});
    ASSERT_NE(poOut, nullptr);
    std::string osLog;
    EXPECT_TRUE(PngcheckOK(osAll, &osLog)) << osLog;
    EXPECT_EQ(Py(PyChunks() + "print([(t, v) for t, v in chunks('" + osAll +
                 "') if t in ('tEXt', 'iTXt')])\n"),
              "[('tEXt', b'Title\\x00t1'), ('tEXt', b'Author\\x00Ann'), "
              "('iTXt', b'custom\\x00\\x00\\x00\\x00\\x00caf\\xc3\\xa9'), "
              "('tEXt', b'latin1\\x00caf\\xe9')]\n");
    EXPECT_EQ(Py("from PIL import Image\nim = Image.open('" + osAll +
                 "')\nprint(im.text['Author'], im.text['custom'] == 'caf\\u00e9')\n"),
              "Ann True\n");
    // Reopened, the dataset metadata is the text chunks, not a clone.
    EXPECT_STREQ(poOut->GetMetadataItem("custom"), "caf\xC3\xA9");
    EXPECT_EQ(poOut->GetMetadataItem("AREA_OR_POINT"), nullptr);
}

TEST_F(PNGWriteTest, OptionsAndRefusals)
{
    DatasetPtr po5 = MakeSource(4, 4, 5);
    DatasetPtr poInt16 = MakeSource(4, 4, 1, VDT_Int16);
    DatasetPtr poGrey = MakeSource(4, 4, 1, VDT_Byte, 15);
    struct Case
    {
        const char *pszName;
        VOXADataset *poSrc;
        std::vector<const char *> apszOptions;
        int bStrict;
        bool bSucceeds;
        const char *pszMessage;
        int nBitDepth;  // of the result when it succeeds
    };
    const Case asCases[] = {
        {"five_bands", po5.get(), {}, FALSE, false,
         "PNG driver doesn't support 5 bands.  Must be 1 (grey),\n2 "
         "(grey+alpha), 3 (rgb) or 4 (rgba) bands.",
         0},
        {"int16", poInt16.get(), {}, FALSE, true,
         "PNG driver doesn't support data type Int16. Only eight bit (Byte) "
         "and sixteen bit (UInt16) bands supported. Defaulting to Byte",
         8},
        {"int16_strict", poInt16.get(), {}, TRUE, false,
         "PNG driver doesn't support data type Int16.", 0},
        {"zlevel0", poGrey.get(), {"ZLEVEL=0"}, FALSE, false,
         "Illegal ZLEVEL value '0', should be 1-9.", 0},
        {"zlevel10", poGrey.get(), {"ZLEVEL=10"}, FALSE, false,
         "Illegal ZLEVEL value '10', should be 1-9.", 0},
        {"zlevel9", poGrey.get(), {"ZLEVEL=9"}, FALSE, true, nullptr, 8},
        {"nbits3", poGrey.get(), {"NBITS=3"}, FALSE, true,
         "Invalid bit depth. Using 8", 8},
        {"nbits4", poGrey.get(), {"NBITS=4"}, FALSE, true, nullptr, 4},
    };
    for (const auto &oCase : asCases)
    {
        SCOPED_TRACE(oCase.pszName);
        const std::string osOut = m_oDir.Path(std::string(oCase.pszName) + ".png");
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        DatasetPtr poOut =
            Copy(osOut, oCase.poSrc, oCase.apszOptions, oCase.bStrict);
        EXPECT_EQ(poOut != nullptr, oCase.bSucceeds);
        if (oCase.pszMessage)
        {
            EXPECT_TRUE(oCatcher.Has(oCase.pszMessage));
        }
        if (poOut)
        {
            const char *pszNBits = poOut->GetRasterBand(1)->GetMetadataItem(
                "NBITS", "IMAGE_STRUCTURE");
            if (oCase.nBitDepth < 8)
            {
                ASSERT_NE(pszNBits, nullptr);
                EXPECT_EQ(atoi(pszNBits), oCase.nBitDepth);
            }
            else
            {
                EXPECT_EQ(pszNBits, nullptr);
            }
        }
    }

    // The band's NBITS item carries over by itself.
    DatasetPtr poRe = OpenPNG(m_oDir.Path("nbits4.png"));
    ASSERT_NE(poRe, nullptr);
    DatasetPtr poOut = Copy(m_oDir.Path("nbits4_again.png"), poRe.get());
    ASSERT_NE(poOut, nullptr);
    EXPECT_STREQ(
        poOut->GetRasterBand(1)->GetMetadataItem("NBITS", "IMAGE_STRUCTURE"),
        "4");
}

TEST_F(PNGWriteTest, WorldFilePlaceholderAndDriver)
{
    DatasetPtr poSrc = MakeSource(10, 10, 1);
    double adfGT[6] = {100, 2, 0, 200, 0, -2};
    poSrc->SetGeoTransform(adfGT);
    DatasetPtr poOut = Copy(m_oDir.Path("geo.png"), poSrc.get(), {"WORLDFILE=YES"});
    ASSERT_NE(poOut, nullptr);
    EXPECT_FALSE(voxatest::ReadWholeFile(m_oDir.Path("geo.wld")).empty());

    {
        QOXConfigOptionSetter oSetter("VOXA_OPEN_AFTER_COPY", "NO", false);
        DatasetPtr poPH = Copy(m_oDir.Path("ph.png"), poSrc.get());
        ASSERT_NE(poPH, nullptr);
        EXPECT_EQ(poPH->GetRasterXSize(), 10);
        EXPECT_EQ(poPH->GetRasterCount(), 1);
        EXPECT_EQ(poPH->GetMetadata(), nullptr);
        const std::string osData = ReadAllByBand(poPH.get());
        EXPECT_EQ(osData, std::string(100, '\0'));
    }

    VOXADriver *poDriver = PNGDriver();
    EXPECT_STREQ(poDriver->GetMetadataItem("DMD_LONGNAME"),
                 "Portable Network Graphics");
    EXPECT_STREQ(poDriver->GetMetadataItem("DMD_MIMETYPE"), "image/png");
    EXPECT_EQ(poDriver->CreateFunc, nullptr);
    const char *pszList = poDriver->GetMetadataItem("DMD_CREATIONOPTIONLIST");
    ASSERT_NE(pszList, nullptr);
    EXPECT_EQ(strncmp(pszList,
                      "<CreationOptionList>\n   <Option name='WORLDFILE' "
                      "type='boolean' description='Create world file' "
                      "default='FALSE'/>\n",
                      strlen("<CreationOptionList>\n   <Option "
                             "name='WORLDFILE' type='boolean' "
                             "description='Create world file' "
                             "default='FALSE'/>\n")),
              0);
    EXPECT_NE(strstr(pszList, "   <Option name='NBITS' type='int' "
                              "description='Force output bit depth: 1, 2 or "
                              "4'/>\n</CreationOptionList>\n"),
              nullptr);
    VOXARegister_PNG();
    EXPECT_EQ(PNGDriver(), poDriver);
}

}  // namespace
