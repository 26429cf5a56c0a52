// The "KRO" driver (KOLOR Raw): files laid out by a test writer from the
// published 20-byte header read with their pixels; created files read back;
// damaged headers fail with the driver's messages.
#include "raw_test_util.h"

#include <cstring>

using namespace rawtest;

namespace
{

template <class T> void AppendBE(std::string &osOut, T tValue)
{
    unsigned char abyTmp[sizeof(T)];
    memcpy(abyTmp, &tValue, sizeof(T));
    std::reverse(abyTmp, abyTmp + sizeof(T));
    osOut.append(reinterpret_cast<const char *>(abyTmp), sizeof(T));
}

std::string KROHeader(int32_t nX, int32_t nY, int32_t nDepth, int32_t nComp,
                      const char *pszMagic = "KRO\x01")
{
    std::string os(pszMagic, 4);
    AppendBE<int32_t>(os, nX);
    AppendBE<int32_t>(os, nY);
    AppendBE<int32_t>(os, nDepth);
    AppendBE<int32_t>(os, nComp);
    return os;
}

/* Pixel-interleaved big-endian samples, value 100 * band + 10 * y + x. */
std::string KROFile(int nX, int nY, int nDepth, int nComp)
{
    std::string os = KROHeader(nX, nY, nDepth, nComp);
    for (int y = 0; y < nY; y++)
        for (int x = 0; x < nX; x++)
            for (int b = 0; b < nComp; b++)
            {
                const int v = 100 * b + 10 * y + x;
                if (nDepth == 8)
                    os += static_cast<char>(v);
                else if (nDepth == 16)
                    AppendBE<uint16_t>(os, static_cast<uint16_t>(v * 3));
                else
                    AppendBE<float>(os, v + 0.25f);
            }
    return os;
}

double Expected(int nDepth, int b, int x, int y)
{
    const int v = 100 * b + 10 * y + x;
    return nDepth == 8 ? v : nDepth == 16 ? v * 3 : v + 0.25;
}

DatasetPtr OpenKRO(const std::string &osName, bool bUpdate = false,
                   std::vector<std::string> *paosMessages = nullptr)
{
    VOXARegister_KRO();
    return OpenWith("KRO", osName, bUpdate, paosMessages);
}

}  // namespace

TEST(RawKRO, ReadsEveryDepth)
{
    MemDir oDir("kro_read");
    struct Case
    {
        int nDepth;
        int nComp;
        VOXADataType eType;
    };
    const Case asCases[] = {
        {8, 1, VDT_Byte}, {16, 3, VDT_UInt16}, {32, 4, VDT_Float32},
        {8, 2, VDT_Byte}};
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.nDepth * 10 + sCase.nComp);
        const std::string osName = oDir.Path("a.kro");
        WriteFile(osName, KROFile(5, 3, sCase.nDepth, sCase.nComp));
        DatasetPtr poDS = OpenKRO(osName);
        ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
        ASSERT_EQ(poDS->GetRasterCount(), sCase.nComp);
        EXPECT_EQ(poDS->GetRasterXSize(), 5);
        EXPECT_EQ(poDS->GetRasterYSize(), 3);
        for (int b = 0; b < sCase.nComp; b++)
        {
            VOXARasterBand *poBand = poDS->GetRasterBand(b + 1);
            EXPECT_EQ(poBand->GetRasterDataType(), sCase.eType);
            const auto adf = ReadBand(poDS.get(), b + 1);
            for (int i = 0; i < 15; i++)
                ASSERT_EQ(adf[i], Expected(sCase.nDepth, b, i % 5, i / 5));
            if (sCase.nComp >= 3)
                EXPECT_EQ(poBand->GetColorInterpretation(),
                          static_cast<VOXAColorInterp>(VCI_RedBand + b));
            else
                EXPECT_NE(poBand->GetColorInterpretation(), VCI_RedBand);
        }
        const char *pszInterleave =
            poDS->GetMetadataItem("INTERLEAVE", "IMAGE_STRUCTURE");
        if (sCase.nComp > 1)
            EXPECT_STREQ(pszInterleave, "PIXEL");
        else
            EXPECT_EQ(pszInterleave, nullptr);
    }
}

TEST(RawKRO, DamagedHeaders)
{
    MemDir oDir("kro_bad");
    struct Case
    {
        const char *pszLabel;
        std::string osData;
        const char *pszMessage;  // null: refused without this driver's message
    };
    std::string osShort = KROFile(4, 2, 16, 2);
    osShort.pop_back();
    const Case asCases[] = {
        {"one byte short", osShort, "File too short"},
        {"depth 12", KROHeader(4, 2, 12, 1) + std::string(16, '\0'),
         "Unhandled depth : 12"},
        {"huge width", KROHeader(0x7fffffff / 3, 1, 32, 3) + std::string(8, '\0'),
         "Too large width / number of bands"},
        {"no bands", KROHeader(4, 2, 8, 0) + std::string(8, '\0'), nullptr},
        {"zero width", KROHeader(0, 2, 8, 1) + std::string(8, '\0'), nullptr},
        {"bad magic", KROHeader(4, 2, 8, 1, "KRO\x02") + std::string(8, '\0'),
         nullptr},
        {"short header", KROHeader(4, 2, 8, 1).substr(0, 19), nullptr},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszLabel);
        WriteFile(oDir.Path("b.kro"), sCase.osData);
        std::vector<std::string> aosMessages;
        DatasetPtr poDS = OpenKRO(oDir.Path("b.kro"), false, &aosMessages);
        EXPECT_EQ(poDS, nullptr);
        if (sCase.pszMessage)
        {
            ASSERT_FALSE(aosMessages.empty());
            EXPECT_EQ(aosMessages.back(), sCase.pszMessage);
        }
    }

    /* The magic letters are compared ignoring case. */
    WriteFile(oDir.Path("c.kro"),
              KROHeader(1, 1, 8, 1, "kro\x01") + std::string(1, '\x07'));
    DatasetPtr poDS = OpenKRO(oDir.Path("c.kro"));
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(ReadBand(poDS.get(), 1), std::vector<double>{7});
}

TEST(RawKRO, CreateThenReadBack)
{
    MemDir oDir("kro_create");
    VOXARegister_KRO();
    VOXADriver *poDriver = Driver("KRO");
    ASSERT_NE(poDriver, nullptr);
    const VOXADataType aeTypes[] = {VDT_Byte, VDT_UInt16, VDT_Float32};
    for (VOXADataType eType : aeTypes)
    {
        SCOPED_TRACE(VOXAGetDataTypeName(eType));
        const std::string osName = oDir.Path("c.kro");
        const int nDepth = VOXAGetDataTypeSizeBytes(eType) * 8;
        {
            DatasetPtr poDS(
                poDriver->Create(osName.c_str(), 5, 3, 3, eType, nullptr));
            ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
            EXPECT_EQ(poDS->GetAccess(), VA_Update);
            for (int b = 0; b < 3; b++)
            {
                std::vector<double> adf(15);
                for (int i = 0; i < 15; i++)
                    adf[i] = Expected(nDepth, b, i % 5, i / 5);
                ASSERT_EQ(poDS->GetRasterBand(b + 1)->RasterIO(
                              VF_Write, 0, 0, 5, 3, adf.data(), 5, 3,
                              VDT_Float64, 0, 0, nullptr),
                          QE_None);
            }
        }
        /* Byte for byte what the test writer lays out. */
        EXPECT_EQ(ReadFile(osName), KROFile(5, 3, nDepth, 3));
    }

    /* A fresh file has its full size before any pixel is written. */
    {
        DatasetPtr poDS(poDriver->Create(oDir.Path("z.kro").c_str(), 7, 2, 2,
                                         VDT_UInt16, nullptr));
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(FileSize(oDir.Path("z.kro")), 20u + 7 * 2 * 2 * 2);
    }

    std::vector<std::string> aosMessages;
    {
        QOXErrorHandlerScope oCollect(CollectMessages, &aosMessages);
        EXPECT_EQ(poDriver->Create(oDir.Path("d.kro").c_str(), 5, 3, 1,
                                   VDT_Float64, nullptr),
                  nullptr);
        EXPECT_EQ(poDriver->Create(oDir.Path("e.kro").c_str(), 5, 0, 1,
                                   VDT_Byte, nullptr),
                  nullptr);
    }
    ASSERT_FALSE(aosMessages.empty());
    EXPECT_EQ(aosMessages[0],
              "Attempt to create KRO file with unsupported data type "
              "'Float64'.");
    EXPECT_FALSE(FileExists(oDir.Path("e.kro")));
}
