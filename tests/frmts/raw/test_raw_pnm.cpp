// The "PNM" driver: netpbm P5/P6 files written by Pillow and by netpbm's
// own tools read with the pixels those tools put in; files the driver
// creates are read back by Pillow and pamfile; header forms and failures.
#include "raw_test_util.h"

#include <cstdio>
#include <sstream>

using namespace rawtest;

namespace
{

DatasetPtr OpenPNM(const std::string &osName, bool bUpdate = false,
                   std::vector<std::string> *paosMessages = nullptr)
{
    VOXARegister_PNM();
    return OpenWith("PNM", osName, bUpdate, paosMessages);
}

/* The sample of band b at (x, y) in the test images, below nMax + 1. */
int Sample(int x, int y, int b, int nMax)
{
    return (x * 37 + y * 101 + b * 1009) % (nMax + 1);
}

/* Runs a shell command, its standard output in osOut. */
bool RunCommand(const std::string &osCmd, std::string &osOut)
{
    osOut.clear();
    FILE *fp = popen(osCmd.c_str(), "r");
    if (fp == nullptr)
        return false;
    char szBuf[4096];
    size_t nRead;
    while ((nRead = fread(szBuf, 1, sizeof(szBuf), fp)) > 0)
        osOut.append(szBuf, nRead);
    return pclose(fp) == 0;
}

bool HaveProgram(const char *pszName)
{
    std::string osOut;
    return RunCommand(std::string("command -v ") + pszName + " >/dev/null",
                      osOut);
}

/* The Python lines that build the test image as a Pillow image: mode "L"
 * (8-bit grey), "RGB" or "I;16" (16-bit grey). */
std::string PillowImageScript(const char *pszMode, int nXSize, int nYSize,
                              int nMax)
{
    std::ostringstream os;
    os << "from PIL import Image\n"
          "import numpy as np\n"
       << "w, h, m, mode = " << nXSize << ", " << nYSize << ", " << nMax
       << ", '" << pszMode << "'\n"
       << "def s(x, y, b): return (x * 37 + y * 101 + b * 1009) % (m + 1)\n"
          "if mode == 'RGB':\n"
          "    a = np.array([[[s(x, y, b) for b in range(3)] for x in "
          "range(w)] for y in range(h)], dtype=np.uint8)\n"
          "    im = Image.fromarray(a, 'RGB')\n"
          "elif mode == 'L':\n"
          "    a = np.array([[s(x, y, 0) for x in range(w)] for y in "
          "range(h)], dtype=np.uint8)\n"
          "    im = Image.fromarray(a, 'L')\n"
          "else:\n"
          "    a = np.array([[s(x, y, 0) for x in range(w)] for y in "
          "range(h)], dtype=np.int32)\n"
          "    im = Image.fromarray(a, 'I')\n";
    return os.str();
}

void ExpectTestImage(VOXADataset *poDS, int nBands, int nMax)
{
    ASSERT_EQ(poDS->GetRasterCount(), nBands);
    const int nX = poDS->GetRasterXSize();
    for (int b = 0; b < nBands; b++)
    {
        const auto adf = ReadBand(poDS, b + 1);
        for (size_t i = 0; i < adf.size(); i++)
        {
            const int x = static_cast<int>(i % nX);
            const int y = static_cast<int>(i / nX);
            ASSERT_EQ(adf[i], Sample(x, y, b, nMax))
                << "band " << b + 1 << " at " << x << "," << y;
        }
    }
}

}  // namespace

TEST(RawPNM, ReadsFilesWrittenByPillowAndNetpbm)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("PIL numpy");
    ScratchDir oDir;
    struct Case
    {
        const char *pszMode;
        const char *pszName;
        int nBands;
        int nMax;
        VOXADataType eType;
    };
    const Case asCases[] = {
        {"L", "grey8.pgm", 1, 255, VDT_Byte},
        {"RGB", "rgb8.ppm", 3, 255, VDT_Byte},
        {"I", "grey16.pgm", 1, 65535, VDT_UInt16},
    };
    const bool bNetpbm = HaveProgram("pngtopam");
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszName);
        const std::string osPNM = oDir.Path(sCase.pszName);
        const std::string osPNG = osPNM + ".png";
        std::string osOut;
        ASSERT_TRUE(voxatest::RunPythonScript(
            PillowImageScript(sCase.pszMode, 23, 7, sCase.nMax) +
                "im.save('" + osPNM + "')\nim.save('" + osPNG + "')\n",
            osOut))
            << osOut;

        std::vector<std::string> aosFiles{osPNM};
        if (bNetpbm)
        {
            const std::string osNetpbm = osPNM + ".netpbm";
            ASSERT_TRUE(RunCommand("pngtopam '" + osPNG + "' > '" + osNetpbm +
                                       "'",
                                   osOut));
            aosFiles.push_back(osNetpbm);
        }
        for (const std::string &osFile : aosFiles)
        {
            SCOPED_TRACE(osFile);
            DatasetPtr poDS = OpenPNM(osFile);
            ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
            EXPECT_EQ(poDS->GetRasterXSize(), 23);
            EXPECT_EQ(poDS->GetRasterYSize(), 7);
            EXPECT_EQ(poDS->GetRasterBand(1)->GetRasterDataType(),
                      sCase.eType);
            ExpectTestImage(poDS.get(), sCase.nBands, sCase.nMax);
            if (sCase.nBands == 3)
            {
                EXPECT_EQ(poDS->GetRasterBand(1)->GetColorInterpretation(),
                          VCI_RedBand);
                EXPECT_EQ(poDS->GetRasterBand(3)->GetColorInterpretation(),
                          VCI_BlueBand);
            }
            else
            {
                EXPECT_EQ(poDS->GetRasterBand(1)->GetColorInterpretation(),
                          VCI_GrayIndex);
            }
        }
    }
    if (!bNetpbm)
        GTEST_SKIP() << "netpbm's pngtopam is missing";
}

TEST(RawPNM, HeaderForms)
{
    MemDir oDir("pnm_headers");
    struct Case
    {
        const char *pszHeader;
        bool bOpens;
        int nX, nY;
        VOXADataType eType;
    };
    const Case asCases[] = {
        /* a comment between width and height */
        {"P5\n3 # the width\n# more\n2\n255\n", true, 3, 2, VDT_Byte},
        {"P5 3\t2\r255 ", true, 3, 2, VDT_Byte},
        {"P5\n#c\n3 2 255\n", true, 3, 2, VDT_Byte},
        /* 256 makes the samples 16-bit */
        {"P5\n3 2\n256\n", true, 3, 2, VDT_UInt16},
        {"P5\n3 2\n0\n", false, 0, 0, VDT_Byte},
        {"P5\n0 2\n255\n", false, 0, 0, VDT_Byte},
        {"P5\n3 2\n", false, 0, 0, VDT_Byte},
        {"P4\n3 2\n255\n", false, 0, 0, VDT_Byte},
        {"P5x3 2 255\n", false, 0, 0, VDT_Byte},
    };
    int i = 0;
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszHeader);
        const std::string osName = oDir.Path(std::to_string(i++) + ".pgm");
        std::string osData(sCase.pszHeader);
        osData += std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c",
                              12);
        WriteFile(osName, osData);
        DatasetPtr poDS = OpenPNM(osName);
        ASSERT_EQ(poDS != nullptr, sCase.bOpens);
        if (!poDS)
            continue;
        EXPECT_EQ(poDS->GetRasterXSize(), sCase.nX);
        EXPECT_EQ(poDS->GetRasterYSize(), sCase.nY);
        ASSERT_EQ(poDS->GetRasterBand(1)->GetRasterDataType(), sCase.eType);
        const auto adf = ReadBand(poDS.get(), 1);
        if (sCase.eType == VDT_Byte)
            EXPECT_EQ(adf, (std::vector<double>{1, 2, 3, 4, 5, 6}));
        else
            EXPECT_EQ(adf, (std::vector<double>{0x0102, 0x0304, 0x0506,
                                                0x0708, 0x090a, 0x0b0c}));
    }
}

TEST(RawPNM, WorldFileAndNoGeoTransform)
{
    MemDir oDir("pnm_wld");
    WriteFile(oDir.Path("a.pgm"), std::string("P5\n2 2\n255\n\0\0\0\0", 15));
    {
        DatasetPtr poDS = OpenPNM(oDir.Path("a.pgm"));
        ASSERT_NE(poDS, nullptr);
        bool bOK = true;
        GeoTransform(poDS.get(), &bOK);
        EXPECT_FALSE(bOK);
    }
    WriteFile(oDir.Path("a.wld"), "10\n0\n0\n-5\n1000.5\n2000.5\n");
    DatasetPtr poDS = OpenPNM(oDir.Path("a.pgm"));
    ASSERT_NE(poDS, nullptr);
    bool bOK = false;
    const auto adf = GeoTransform(poDS.get(), &bOK);
    EXPECT_TRUE(bOK);
    EXPECT_EQ(adf, (std::vector<double>{1000.5 - 5, 10, 0, 2000.5 + 2.5, 0,
                                        -5}));
}

TEST(RawPNM, CreatedFilesReadByPillowAndPamfile)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("PIL numpy");
    ScratchDir oDir;
    VOXARegister_PNM();
    VOXADriver *poDriver = Driver("PNM");
    ASSERT_NE(poDriver, nullptr);
    struct Case
    {
        const char *pszName;
        int nBands;
        VOXADataType eType;
        int nMax;
        const char *pszPamfile;
    };
    const Case asCases[] = {
        {"c8.pgm", 1, VDT_Byte, 255, "PGM raw, 9 by 4  maxval 255"},
        {"c16.ppm", 3, VDT_UInt16, 65535, "PPM raw, 9 by 4  maxval 65535"},
    };
    bool bNetpbmMissing = false;
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszName);
        const std::string osName = oDir.Path(sCase.pszName);
        {
            DatasetPtr poDS(poDriver->Create(osName.c_str(), 9, 4,
                                             sCase.nBands, sCase.eType,
                                             nullptr));
            ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
            EXPECT_EQ(poDS->GetAccess(), VA_Update);
            for (int b = 0; b < sCase.nBands; b++)
            {
                std::vector<double> adf(9 * 4);
                for (int i = 0; i < 36; i++)
                    adf[i] = Sample(i % 9, i / 9, b, sCase.nMax);
                ASSERT_EQ(poDS->GetRasterBand(b + 1)->RasterIO(
                              VF_Write, 0, 0, 9, 4, adf.data(), 9, 4,
                              VDT_Float64, 0, 0, nullptr),
                          QE_None);
            }
        }
        std::ostringstream oExpected;
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 9; x++)
                for (int b = 0; b < sCase.nBands; b++)
                    oExpected << (oExpected.tellp() > 0 ? " " : "")
                              << Sample(x, y, b, sCase.nMax);
        std::string osOut;
        /* Pillow reduces 16-bit colour to 8 bits: it checks 8-bit files. */
        if (sCase.eType == VDT_Byte)
        {
            std::ostringstream os;
            os << "from PIL import Image\nimport numpy as np\n"
               << "a = np.asarray(Image.open('" << osName << "'))\n"
               << "print(' '.join(str(int(v)) for v in a.reshape(-1)))\n";
            ASSERT_TRUE(voxatest::RunPythonScript(os.str(), osOut)) << osOut;
            EXPECT_EQ(osOut, oExpected.str() + "\n");
        }
        if (HaveProgram("pamfile") && HaveProgram("pnmtoplainpnm"))
        {
            ASSERT_TRUE(RunCommand("pamfile '" + osName + "'", osOut));
            EXPECT_NE(osOut.find(sCase.pszPamfile), std::string::npos)
                << osOut;
            /* The plain form: magic, size, maxval, then every sample. */
            ASSERT_TRUE(RunCommand("pnmtoplainpnm '" + osName + "'", osOut));
            std::istringstream oIn(osOut);
            std::string osMagic, osToken, osSamples;
            int nW = 0, nH = 0, nMaxVal = 0;
            oIn >> osMagic >> nW >> nH >> nMaxVal;
            EXPECT_EQ(nMaxVal, sCase.nMax);
            while (oIn >> osToken)
                osSamples += (osSamples.empty() ? "" : " ") + osToken;
            EXPECT_EQ(osSamples, oExpected.str());
        }
        else
        {
            bNetpbmMissing = true;
        }
        DatasetPtr poDS = OpenPNM(osName);
        ASSERT_NE(poDS, nullptr);
        ExpectTestImage(poDS.get(), sCase.nBands, sCase.nMax);
    }
    if (bNetpbmMissing)
        GTEST_SKIP() << "netpbm's pamfile or pnmtoplainpnm is missing";
}

TEST(RawPNM, CreateOptionsAndErrors)
{
    MemDir oDir("pnm_create");
    VOXARegister_PNM();
    VOXADriver *poDriver = Driver("PNM");
    ASSERT_NE(poDriver, nullptr);

    struct MaxCase
    {
        VOXADataType eType;
        const char *pszMaxVal;  // null: no option
        const char *pszHeader;
    };
    const MaxCase asMax[] = {
        {VDT_Byte, nullptr, "P5\n3 2\n255\n"},
        {VDT_Byte, "300", "P5\n3 2\n255\n"},
        {VDT_Byte, "100", "P5\n3 2\n100\n"},
        {VDT_UInt16, nullptr, "P5\n3 2\n65535\n"},
        {VDT_UInt16, "70000", "P5\n3 2\n65535\n"},
        {VDT_UInt16, "1000", "P5\n3 2\n1000\n"},
    };
    for (const MaxCase &sCase : asMax)
    {
        const std::string osName = oDir.Path("m.pgm");
        QOXStringList aosOptions;
        if (sCase.pszMaxVal)
            aosOptions.SetNameValue("MAXVAL", sCase.pszMaxVal);
        DatasetPtr poDS(poDriver->Create(osName.c_str(), 3, 2, 1, sCase.eType,
                                         aosOptions.List()));
        ASSERT_NE(poDS, nullptr);
        poDS.reset();
        const std::string osData = ReadFile(osName);
        EXPECT_EQ(osData.substr(0, strlen(sCase.pszHeader)),
                  sCase.pszHeader);
    }

    /* MAXVAL=0 writes a header that does not open again. */
    {
        QOXStringList aosOptions;
        aosOptions.SetNameValue("MAXVAL", "0");
        QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
        DatasetPtr poDS(poDriver->Create(oDir.Path("z.pgm").c_str(), 3, 2, 1,
                                         VDT_Byte, aosOptions.List()));
        EXPECT_EQ(poDS, nullptr);
        EXPECT_EQ(ReadFile(oDir.Path("z.pgm")), "P5\n3 2\n0\n");
    }

    struct ErrCase
    {
        const char *pszName;
        int nBands;
        VOXADataType eType;
        bool bCreated;
        const char *pszMessage;
    };
    const ErrCase asErr[] = {
        {"f.pgm", 1, VDT_Float32, false,
         "Attempt to create PNM dataset with an illegal data type (Float32), "
         "only Byte and UInt16 supported."},
        {"b.pgm", 2, VDT_Byte, false,
         "Attempt to create PNM dataset with an illegal numberof bands (2).  "
         "Must be 1 (greyscale) or 3 (RGB)."},
        {"rgb.pgm", 3, VDT_Byte, true,
         "Extension for a 3-band netpbm file should be .ppm"},
        {"grey.ppm", 1, VDT_Byte, true,
         "Extension for a 1-band netpbm file should be .pgm"},
        {"/nonexistent_voxa_dir/x.pgm", 1, VDT_Byte, false,
         "Attempt to create file `/nonexistent_voxa_dir/x.pgm' failed."},
    };
    for (const ErrCase &sCase : asErr)
    {
        SCOPED_TRACE(sCase.pszName);
        std::vector<std::string> aosMessages;
        QOXErrorHandlerScope oCollect(CollectMessages, &aosMessages);
        const std::string osName = sCase.pszName[0] == '/'
                                       ? std::string(sCase.pszName)
                                       : oDir.Path(sCase.pszName);
        DatasetPtr poDS(poDriver->Create(osName.c_str(), 4,
                                         4, sCase.nBands, sCase.eType,
                                         nullptr));
        EXPECT_EQ(poDS != nullptr, sCase.bCreated);
        ASSERT_FALSE(aosMessages.empty());
        EXPECT_EQ(aosMessages[0], sCase.pszMessage);
    }
}

TEST(RawPNM, UpdateWritesBigEndianSamples)
{
    MemDir oDir("pnm_update");
    const std::string osName = oDir.Path("u.pgm");
    WriteFile(osName, std::string("P5\n2 1\n1000\n\0\0\0\0", 17));
    {
        DatasetPtr poDS = OpenPNM(osName, true);
        ASSERT_NE(poDS, nullptr);
        const uint16_t anVals[2] = {0x0102, 0x0a0b};
        ASSERT_EQ(poDS->GetRasterBand(1)->RasterIO(VF_Write, 0, 0, 2, 1,
                                                   const_cast<uint16_t *>(
                                                       anVals),
                                                   2, 1, VDT_UInt16, 0, 0,
                                                   nullptr),
                  QE_None);
    }
    EXPECT_EQ(ReadFile(osName),
              std::string("P5\n2 1\n1000\n\x01\x02\x0a\x0b", 17));
}
