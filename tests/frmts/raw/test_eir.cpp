// The "EIR" driver (Erdas Imagine Raw): a text header starting with
// "IMAGINE_RAW_FILE" beside a raw pixel file. Headers and pixels are
// written here from the format's layout.
#include "raw_test_util.h"

#include "voxa_rawbinary.h"

#include <algorithm>
#include <cstring>

using namespace rawtest;

namespace
{

DatasetPtr OpenEIR(const std::string &osName, bool bUpdate = false,
                   std::vector<std::string> *paosMessages = nullptr)
{
    RegisterRawDrivers();
    VOXARegister_EIR();
    return OpenWith("EIR", osName, bUpdate, paosMessages);
}

RawRasterBand *RawBand(VOXADataset *poDS, int nBand)
{
    return dynamic_cast<RawRasterBand *>(poDS->GetRasterBand(nBand));
}

/* A header padded with a comment-free filler line so that it always has
 * the 100 bytes identification needs. */
std::string Header(const std::string &osBody)
{
    return "IMAGINE_RAW_FILE\n" + osBody + "END_RAW_FILE\n" +
           std::string(100, ' ') + "\n";
}

std::string UInt16Bytes(const std::vector<int> &an, bool bBigEndian)
{
    std::string os;
    for (int n : an)
    {
        const char lo = static_cast<char>(n & 0xff);
        const char hi = static_cast<char>((n >> 8) & 0xff);
        os += bBigEndian ? hi : lo;
        os += bBigEndian ? lo : hi;
    }
    return os;
}

}  // namespace

TEST(RawEIR, TwoBandBSQWithOffset)
{
    MemDir oDir("eir_bsq");
    const std::string osHeader = oDir.Path("scene.ige");
    const std::string osBody = "WIDTH 10\nHEIGHT 5\nNUM_LAYERS 2\n"
                               "DATATYPE U16\nBYTE_ORDER I\nFORMAT BSQ\n"
                               "DATA_OFFSET 512\n";
    WriteFile(osHeader, Header(osBody));
    std::vector<int> an(100);
    for (int i = 0; i < 100; i++)
        an[i] = 1000 + i * 7;
    WriteFile(oDir.Path("scene"),
              std::string(512, 'x') + UInt16Bytes(an, false));

    DatasetPtr poDS = OpenEIR(osHeader);
    ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
    ASSERT_EQ(poDS->GetRasterCount(), 2);
    EXPECT_EQ(poDS->GetRasterXSize(), 10);
    EXPECT_EQ(poDS->GetRasterYSize(), 5);
    EXPECT_EQ(poDS->GetRasterBand(1)->GetRasterDataType(), VDT_UInt16);
    EXPECT_EQ(RawBand(poDS.get(), 1)->GetImgOffset(), 512u);
    EXPECT_EQ(RawBand(poDS.get(), 2)->GetImgOffset(), 612u);
    EXPECT_EQ(RawBand(poDS.get(), 1)->GetPixelOffset(), 2);
    EXPECT_EQ(RawBand(poDS.get(), 1)->GetLineOffset(), 20);
    const std::vector<double> adf2 = ReadBand(poDS.get(), 2);
    EXPECT_EQ(adf2[0], 1000 + 50 * 7);
    EXPECT_EQ(adf2[49], 1000 + 99 * 7);
    EXPECT_EQ(poDS->GetAccess(), VA_ReadOnly);
    char **papszFiles = poDS->GetFileList();
    EXPECT_GE(QSLFindString(papszFiles, oDir.Path("scene").c_str()), 0);
    QSLDestroy(papszFiles);
    bool bOK = true;
    GeoTransform(poDS.get(), &bOK);
    EXPECT_FALSE(bOK);

    // Without BYTE_ORDER the same bytes are big-endian.
    std::string osNoOrder = osBody;
    osNoOrder.erase(osNoOrder.find("BYTE_ORDER I\n"), 13);
    WriteFile(osHeader, Header(osNoOrder));
    poDS = OpenEIR(osHeader);
    ASSERT_NE(poDS, nullptr);
    const std::vector<double> adfBE = ReadBand(poDS.get(), 1);
    const int n0 = 1000;
    EXPECT_EQ(adfBE[0], ((n0 & 0xff) << 8) | (n0 >> 8));
}

TEST(RawEIR, LayoutsTypesAndPixelFiles)
{
    MemDir oDir("eir_layouts");
    struct Case
    {
        const char *pszFormat;
        int nPixel, nLine;
        uint64_t nBand2;
    };
    // 4 x 3 pixels, 2 bands of Int16.
    for (const Case &c : {Case{"BIP", 4, 16, 2}, Case{"bsq", 2, 8, 24},
                          Case{"BIL", 2, 16, 8}, Case{"WHATEVER", 2, 16, 8}})
    {
        SCOPED_TRACE(c.pszFormat);
        WriteFile(oDir.Path("l.hdr"),
                  Header(std::string("WIDTH 4\nHEIGHT 3\nNUM_LAYERS 2\n"
                                     "DATA_TYPE S16\nPIXEL_FILES \"pix.dat\"\n"
                                     "FORMAT ") +
                         c.pszFormat + "\n"));
        WriteFile(oDir.Path("pix.dat"), std::string(48, '\0'));
        DatasetPtr poDS = OpenEIR(oDir.Path("l.hdr"));
        ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
        EXPECT_EQ(poDS->GetRasterBand(1)->GetRasterDataType(), VDT_Int16);
        EXPECT_EQ(RawBand(poDS.get(), 1)->GetPixelOffset(), c.nPixel);
        EXPECT_EQ(RawBand(poDS.get(), 1)->GetLineOffset(), c.nLine);
        EXPECT_EQ(RawBand(poDS.get(), 2)->GetImgOffset(), c.nBand2);
    }

    struct TypeCase
    {
        const char *pszName;
        VOXADataType eType;
    };
    for (const TypeCase &c :
         {TypeCase{"u1", VDT_Byte}, TypeCase{"U4", VDT_Byte},
          TypeCase{"U8", VDT_Byte}, TypeCase{"U32", VDT_UInt32},
          TypeCase{"S32", VDT_Int32}, TypeCase{"F32", VDT_Float32},
          TypeCase{"f64", VDT_Float64}})
    {
        SCOPED_TRACE(c.pszName);
        WriteFile(oDir.Path("t.hdr"),
                  Header(std::string("WIDTH 2\nHEIGHT 1\nDATATYPE ") +
                         c.pszName + "\n"));
        WriteFile(oDir.Path("t"), std::string(16, '\x05'));
        DatasetPtr poDS = OpenEIR(oDir.Path("t.hdr"));
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetRasterBand(1)->GetRasterDataType(), c.eType);
        if (c.eType == VDT_Byte)
        {
            // Packed types are not unpacked: one byte, one pixel.
            EXPECT_EQ(ReadBand(poDS.get(), 1), (std::vector<double>{5, 5}));
        }
    }

    // A world file beside the header gives the georeferencing.
    WriteFile(oDir.Path("t.wld"), "2\n0\n0\n-2\n100\n200\n");
    DatasetPtr poDS = OpenEIR(oDir.Path("t.hdr"));
    ASSERT_NE(poDS, nullptr);
    bool bOK = false;
    EXPECT_EQ(GeoTransform(poDS.get(), &bOK),
              (std::vector<double>{99, 2, 0, 201, 0, -2}));
    EXPECT_TRUE(bOK);
}

TEST(RawEIR, RefusedHeaders)
{
    MemDir oDir("eir_bad");
    const std::string osHeader = oDir.Path("b.hdr");
    WriteFile(oDir.Path("b"), std::string(64, '\0'));

    struct Case
    {
        const char *pszText;
        const char *pszMessage;  // null: no message
    };
    const Case asCases[] = {
        {"WIDTH 4\nEND_RAW_FILE\nHEIGHT 2\n", nullptr},
        {"WIDTH 4\nHEIGHT 0\n", nullptr},
        {"WIDTH -4\nHEIGHT 2\n", nullptr},
        {"WIDTH 4\nHEIGHT 2\nNUM_LAYERS 0\n", nullptr},
        {"WIDTH 4\nHEIGHT 2\nDATA_OFFSET -1\n", nullptr},
        {"WIDTH 4\nHEIGHT 2\nDATATYPE C64\n",
         "EIR driver does not support DATATYPE C64."},
        {"WIDTH 1073741824\nHEIGHT 1\nDATATYPE F64\n", nullptr},
    };
    for (const Case &c : asCases)
    {
        SCOPED_TRACE(c.pszText);
        WriteFile(osHeader, "IMAGINE_RAW_FILE\n" + std::string(c.pszText) +
                                std::string(100, ' ') + "\n");
        std::vector<std::string> aosMessages;
        EXPECT_EQ(OpenEIR(osHeader, false, &aosMessages), nullptr);
        if (c.pszMessage)
        {
            ASSERT_EQ(aosMessages.size(), 1u);
            EXPECT_EQ(aosMessages[0], c.pszMessage);
        }
    }

    // A first line other than the magic one.
    WriteFile(osHeader, "# IMAGINE_RAW_FILE\nWIDTH 4\nHEIGHT 2\n" +
                            std::string(100, ' ') + "\n");
    EXPECT_EQ(OpenEIR(osHeader), nullptr);

    // Keywords past the 50th line are not read.
    std::string osLong = "IMAGINE_RAW_FILE\nWIDTH 4\n";
    for (int i = 0; i < 60; i++)
        osLong += "COMMENT x\n";
    osLong += "HEIGHT 2\n";
    WriteFile(osHeader, osLong);
    EXPECT_EQ(OpenEIR(osHeader), nullptr);

    // Update access and a missing pixel file are reported.
    WriteFile(osHeader, Header("WIDTH 4\nHEIGHT 2\n"));
    EXPECT_NE(OpenEIR(osHeader), nullptr);
    EXPECT_EQ(OpenEIR(osHeader, true), nullptr);
    EXPECT_STREQ(QOXGetLastErrorMsg(),
                 "The EIR driver does not support update access to existing "
                 "datasets.");
    VUQUnlink(oDir.Path("b").c_str());
    EXPECT_EQ(OpenEIR(osHeader), nullptr);
    EXPECT_TRUE(STARTS_WITH(QOXGetLastErrorMsg(),
                            ("Failed to open " + oDir.Path("b") + ": ")
                                .c_str()));
}
