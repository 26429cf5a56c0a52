// EXIF: directories read into "EXIF_" items (hand-made directories in both
// byte orders, JPEG files written by Pillow) and blocks built from items
// (byte layout, value conversions, read back by Pillow).
#include "metadata_test_support.h"

#include "../../common/python_oracle.h"

#include "qox_conv.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "voxaexif.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{

using voxatest::ErrorCollector;
using voxatest::ReadMemFile;
using voxatest::WriteMemFile;

/* ---- a small TIFF-structure writer for fixtures, either byte order ---- */

class DirWriter
{
  public:
    explicit DirWriter(bool bBigEndian) : m_bBE(bBigEndian)
    {
    }

    std::string U16(uint16_t n) const
    {
        std::string s(2, '\0');
        s[m_bBE ? 0 : 1] = static_cast<char>(n >> 8);
        s[m_bBE ? 1 : 0] = static_cast<char>(n & 0xFF);
        return s;
    }
    std::string U32(uint32_t n) const
    {
        std::string s(4, '\0');
        for (int i = 0; i < 4; i++)
            s[m_bBE ? 3 - i : i] = static_cast<char>((n >> (8 * i)) & 0xFF);
        return s;
    }

    /* One entry: the value bytes (already in file order) go inline when
     * they fit, else into the data area after the directory. */
    void Add(uint16_t nTag, uint16_t nType, uint32_t nCount,
             const std::string &osValue)
    {
        m_aoEntries.push_back({nTag, nType, nCount, osValue});
    }

    /* The directory placed at nDirOffset (from the TIFF header). */
    std::string Build(uint32_t nDirOffset) const
    {
        std::string osDir = U16(static_cast<uint16_t>(m_aoEntries.size()));
        std::string osData;
        const uint32_t nDataStart =
            nDirOffset + 2 + 12 * static_cast<uint32_t>(m_aoEntries.size());
        for (const auto &oEntry : m_aoEntries)
        {
            osDir += U16(oEntry.nTag) + U16(oEntry.nType) + U32(oEntry.nCount);
            if (oEntry.osValue.size() <= 4)
            {
                std::string osField = oEntry.osValue;
                osField.resize(4, '\0');
                osDir += osField;
            }
            else
            {
                osDir += U32(nDataStart + static_cast<uint32_t>(osData.size()));
                osData += oEntry.osValue;
            }
        }
        return osDir + osData;
    }

  private:
    struct Entry
    {
        uint16_t nTag;
        uint16_t nType;
        uint32_t nCount;
        std::string osValue;
    };
    bool m_bBE;
    std::vector<Entry> m_aoEntries{};
};

/* A file holding "pad" bytes, then a TIFF header and one directory at
 * offset 8. Returns the path. */
std::string WriteTIFFStructure(const std::string &osName, bool bBE,
                               const DirWriter &oDir)
{
    const std::string osPath = "/vuqmem/exif/" + osName;
    std::string osFile = "pad";
    osFile += bBE ? "MM" : "II";
    osFile += oDir.U16(42) + oDir.U32(8) + oDir.Build(8);
    WriteMemFile(osPath, osFile);
    return osPath;
}

struct ExtractResult
{
    QOXErr eErr = QE_None;
    std::map<std::string, std::string> oItems{};
    int nExif = 0;
    int nInter = 0;
    int nGPS = 0;
};

ExtractResult Extract(const std::string &osPath, bool bSwap, int nHeaderAt,
                      int nDirOffset, int nGPSOffsetIn = 0)
{
    ExtractResult oRes;
    oRes.nGPS = nGPSOffsetIn;
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "rb");
    if (fp == nullptr)
        return oRes;
    char **papszMD = nullptr;
    oRes.eErr = EXIFExtractMetadata(papszMD, fp, nDirOffset, bSwap ? 1 : 0,
                                    nHeaderAt, oRes.nExif, oRes.nInter,
                                    oRes.nGPS);
    VUQFCloseL(fp);
    for (int i = 0; papszMD && papszMD[i]; i++)
    {
        char *pszKey = nullptr;
        const char *pszValue = QOXParseNameValue(papszMD[i], &pszKey);
        if (pszKey)
            oRes.oItems[pszKey] = pszValue ? pszValue : "";
        VUQFree(pszKey);
    }
    QSLDestroy(papszMD);
    return oRes;
}

/* The twin directories: same entries in either byte order. */
DirWriter MakeMainDir(bool bBE)
{
    DirWriter oDir(bBE);
    oDir.Add(0x010F, 2, 6, std::string("Maker\0", 6));
    oDir.Add(0x0112, 3, 1, oDir.U16(6));
    oDir.Add(0xA214, 3, 2, oDir.U16(1) + oDir.U16(2));
    oDir.Add(0x8827, 3, 3, oDir.U16(1) + oDir.U16(2) + oDir.U16(3));
    oDir.Add(0x011A, 5, 1, oDir.U32(1) + oDir.U32(2));
    oDir.Add(0x011B, 5, 1, oDir.U32(0) + oDir.U32(5));
    oDir.Add(0x0128, 5, 1, oDir.U32(5) + oDir.U32(0));
    oDir.Add(0x9204, 10, 1, oDir.U32(static_cast<uint32_t>(-3)) + oDir.U32(4));
    oDir.Add(0xA002, 4, 1, oDir.U32(70000));
    oDir.Add(0xA300, 7, 2, std::string("\x01\x02", 2));
    oDir.Add(0x9286, 7, 10, std::string("ASCII\0\0\0ab", 10));
    oDir.Add(0x9000, 7, 4, "0230");
    oDir.Add(0x1234, 3, 1, oDir.U16(9));
    oDir.Add(0x8769, 4, 1, oDir.U32(100));
    oDir.Add(0x8825, 4, 1, oDir.U32(200));
    oDir.Add(0xA005, 4, 1, oDir.U32(300));
    oDir.Add(0x010F, 2, 3, std::string("Ab\0", 3));
    return oDir;
}

TEST(EXIFRead, ByteOrderTwinsGiveTheSameItems)
{
    const std::map<std::string, std::string> oExpected = {
        {"EXIF_Make", "Ab"},
        {"EXIF_Orientation", "6"},
        {"EXIF_SubjectLocation", "1 2"},
        {"EXIF_ISOSpeedRatings", "1 2 3"},
        {"EXIF_XResolution", "(0.5)"},
        {"EXIF_YResolution", "(0)"},
        {"EXIF_ResolutionUnit", "(0)"},
        {"EXIF_ExposureBiasValue", "(-0.75)"},
        {"EXIF_PixelXDimension", "70000"},
        {"EXIF_FileSource", "0x01 0x02"},
        {"EXIF_UserComment", "ab"},
        {"EXIF_ExifVersion", "0230"},
    };
    for (const bool bBE : {false, true})
    {
        SCOPED_TRACE(bBE ? "big-endian" : "little-endian");
        const std::string osPath =
            WriteTIFFStructure(bBE ? "be.tif" : "le.tif", bBE, MakeMainDir(bBE));
        const ExtractResult oRes = Extract(osPath, bBE, 3, 8);
        EXPECT_EQ(oRes.eErr, QE_None);
        EXPECT_EQ(oRes.oItems, oExpected);
        EXPECT_EQ(oRes.nExif, 100);
        EXPECT_EQ(oRes.nGPS, 200);
        EXPECT_EQ(oRes.nInter, 300);
        VUQUnlink(osPath.c_str());
    }
}

TEST(EXIFRead, DirectoryCountsAndReadFailures)
{
    {
        DirWriter oEmpty(false);
        const std::string osPath = WriteTIFFStructure("empty.tif", false, oEmpty);
        ErrorCollector oErrors;
        const ExtractResult oRes = Extract(osPath, false, 3, 8);
        EXPECT_EQ(oRes.eErr, QE_None);
        EXPECT_TRUE(oRes.oItems.empty());
        EXPECT_TRUE(oErrors.aoMessages.empty());
    }
    {
        DirWriter oBig(false);
        for (int i = 0; i < 126; i++)
            oBig.Add(0x0112, 3, 1, oBig.U16(1));
        const std::string osPath = WriteTIFFStructure("big.tif", false, oBig);
        ErrorCollector oErrors;
        const ExtractResult oRes = Extract(osPath, false, 3, 8);
        EXPECT_EQ(oRes.eErr, QE_Warning);
        EXPECT_TRUE(oRes.oItems.empty());
        EXPECT_EQ(oErrors.Joined(QE_Warning),
                  "Ignoring EXIF directory with unlikely entry count (126).");
    }
    {
        /* Count says 3 entries, the file ends after one. */
        DirWriter oShort(false);
        oShort.Add(0x0112, 3, 1, oShort.U16(1));
        WriteMemFile("/vuqmem/exif/short.tif",
                     std::string("II") + oShort.U16(42) + oShort.U32(8) +
                         oShort.U16(3) + oShort.Build(8).substr(2));
        ErrorCollector oErrors;
        const ExtractResult oRes = Extract("/vuqmem/exif/short.tif", false, 0, 8);
        EXPECT_EQ(oRes.eErr, QE_Failure);
        EXPECT_EQ(oErrors.Joined(QE_Failure), "Could not read all directories");
    }
    {
        ErrorCollector oErrors;
        const ExtractResult oRes =
            Extract("/vuqmem/exif/short.tif", false, 0, 100000);
        EXPECT_EQ(oRes.eErr, QE_Failure);
        EXPECT_EQ(oErrors.Joined(QE_Failure),
                  "Error reading EXIF Directory count at 100000");
    }
    {
        /* A directory offset that would overflow the absolute position. */
        ErrorCollector oErrors;
        const ExtractResult oRes =
            Extract("/vuqmem/exif/short.tif", false, 10, 2147483640);
        EXPECT_EQ(oRes.eErr, QE_Failure);
        EXPECT_EQ(oErrors.Count(QE_Failure), 1u);
    }
}

TEST(EXIFRead, BadEntriesAreSkippedWithWarnings)
{
    DirWriter oDir(false);
    oDir.Add(0x010F, 2, 70000, oDir.U32(0));
    oDir.Add(0x0110, 13 + 1, 1, oDir.U32(0));
    /* 9000 RATIONALs: 72000 bytes, beyond what one value may take. */
    oDir.Add(0x013E, 5, 9000, oDir.U32(0));
    oDir.Add(0x9286, 7, 8, std::string("UNICODE\0", 8));
    const std::string osPath = WriteTIFFStructure("badentries.tif", false, oDir);
    ErrorCollector oErrors;
    const ExtractResult oRes = Extract(osPath, false, 3, 8);
    EXPECT_EQ(oRes.eErr, QE_None);
    EXPECT_EQ(oErrors.Joined(QE_Warning),
              "Too many bytes in tag: 70000, ignoring tag.\n"
              "Invalid or unhandled EXIF data type: 14, ignoring tag.\n"
              "Invalid EXIF header size: 72000, ignoring tag.");
    const std::map<std::string, std::string> oExpected = {
        {"EXIF_WhitePoint", ""}, {"EXIF_UserComment", ""}};
    EXPECT_EQ(oRes.oItems, oExpected);
}

TEST(EXIFRead, GPSNamesDependOnTheGPSOffset)
{
    DirWriter oDir(false);
    oDir.Add(0x0001, 2, 2, std::string("N\0", 2));
    oDir.Add(0x0002, 5, 3,
             oDir.U32(48) + oDir.U32(1) + oDir.U32(51) + oDir.U32(1) +
                 oDir.U32(2403) + oDir.U32(100));
    oDir.Add(0x0000, 1, 4, std::string("\x02\x03\0\0", 4));
    const std::string osPath = WriteTIFFStructure("gps.tif", false, oDir);

    const ExtractResult oGPS = Extract(osPath, false, 3, 8, 8);
    const std::map<std::string, std::string> oExpected = {
        {"EXIF_GPSLatitudeRef", "N"},
        {"EXIF_GPSLatitude", "(48) (51) (24.03)"},
        {"EXIF_GPSVersionID", "0x02 0x03 0x00 0x00"}};
    EXPECT_EQ(oGPS.oItems, oExpected);

    const ExtractResult oPlain = Extract(osPath, false, 3, 8, 0);
    EXPECT_TRUE(oPlain.oItems.empty());
}

/* ---- building blocks ---- */

uint16_t LE16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t LE32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

class Block
{
  public:
    explicit Block(const std::vector<const char *> &apszItems,
                   const std::string &osThumb = std::string())
    {
        std::vector<const char *> apsz(apszItems);
        apsz.push_back(nullptr);
        uint32_t nSize = 12345;
        uint8_t *pabyBlock = EXIFBuildSegment(
            apsz.data(),
            osThumb.empty() ? nullptr
                            : reinterpret_cast<const uint8_t *>(osThumb.data()),
            static_cast<uint32_t>(osThumb.size()), 16, 12, nSize);
        if (pabyBlock)
            m_abyData.assign(pabyBlock, pabyBlock + nSize);
        else
            EXPECT_EQ(nSize, 0u);
        m_bNull = pabyBlock == nullptr;
        VUQFree(pabyBlock);
    }

    bool IsNull() const
    {
        return m_bNull;
    }
    size_t Size() const
    {
        return m_abyData.size();
    }
    const uint8_t *TIFF() const
    {
        return m_abyData.data() + 6;
    }

    /* Entry of the directory at (TIFF-relative) nDir, or null. */
    const uint8_t *Entry(uint32_t nDir, uint16_t nTag) const
    {
        const uint16_t nCount = LE16(TIFF() + nDir);
        for (uint16_t i = 0; i < nCount; i++)
        {
            const uint8_t *p = TIFF() + nDir + 2 + 12 * i;
            if (LE16(p) == nTag)
                return p;
        }
        return nullptr;
    }
    /* The value bytes of an entry, inline or out of it. */
    std::string Value(uint32_t nDir, uint16_t nTag, size_t nBytes) const
    {
        const uint8_t *p = Entry(nDir, nTag);
        if (p == nullptr)
            return "<none>";
        const uint8_t *pValue = nBytes <= 4 ? p + 8 : TIFF() + LE32(p + 8);
        return std::string(reinterpret_cast<const char *>(pValue), nBytes);
    }

    std::map<std::string, std::string> ReadBack() const
    {
        WriteMemFile("/vuqmem/exif/block.bin",
                     std::string(m_abyData.begin(), m_abyData.end()));
        std::map<std::string, std::string> oItems;
        ExtractResult oIFD0 = Extract("/vuqmem/exif/block.bin", false, 6, 8);
        oItems = oIFD0.oItems;
        for (const int nSub : {oIFD0.nExif, oIFD0.nGPS})
        {
            if (nSub <= 0)
                continue;
            ExtractResult oRes =
                Extract("/vuqmem/exif/block.bin", false, 6, nSub, oIFD0.nGPS);
            oItems.insert(oRes.oItems.begin(), oRes.oItems.end());
        }
        VUQUnlink("/vuqmem/exif/block.bin");
        return oItems;
    }

  private:
    std::vector<uint8_t> m_abyData{};
    bool m_bNull = false;
};

std::string Rational(uint32_t nNum, uint32_t nDen)
{
    std::string s(8, '\0');
    for (int i = 0; i < 4; i++)
    {
        s[i] = static_cast<char>((nNum >> (8 * i)) & 0xFF);
        s[4 + i] = static_cast<char>((nDen >> (8 * i)) & 0xFF);
    }
    return s;
}

TEST(EXIFWrite, NothingToWrite)
{
    EXPECT_TRUE(Block({"FOO=1"}).IsNull());
    EXPECT_TRUE(Block({}).IsNull());

    ErrorCollector oErrors;
    Block oUnknown({"EXIF_Foo=1", "OTHER=2"});
    ASSERT_FALSE(oUnknown.IsNull());
    EXPECT_EQ(oUnknown.Size(), 20u);
    EXPECT_EQ(LE16(oUnknown.TIFF() + 8), 0);
    ASSERT_EQ(oErrors.Count(QE_Warning), 1u);
    EXPECT_EQ(oErrors.aoMessages[0].osMsg, "Cannot write unknown EXIF_Foo tag");
    EXPECT_EQ(oErrors.aoMessages[0].nNum, QOXE_Unsupported);
}

TEST(EXIFWrite, ValueConversions)
{
    struct Case
    {
        const char *pszItem;
        uint16_t nTag;
        bool bInExifDir;
        std::string osBytes;
        const char *pszWarning; /* or null */
    };
    const std::vector<Case> aoCases = {
        {"EXIF_DateTime=2021:02:03", 0x0132, false,
         std::string("2021:02:03         \0", 20), nullptr},
        {"EXIF_DateTime=2021:02:03 04:05:06 and more", 0x0132, false,
         std::string("2021:02:03 04:05:06\0", 20),
         "Value of EXIF_DateTime will be truncated"},
        {"EXIF_XResolution=72", 0x011A, false, Rational(72, 1), nullptr},
        {"EXIF_XResolution=(72)", 0x011A, false, Rational(72, 1), nullptr},
        {"EXIF_XResolution=0.5", 0x011A, false,
         Rational(2147483647U, 4294967295U), nullptr},
        {"EXIF_XResolution=-2", 0x011A, false, Rational(0, 1),
         "Value -2.000000 is illegal for tag EXIF_XResolution"},
        {"EXIF_ExposureBiasValue=-0.5", 0x9204, true,
         Rational(static_cast<uint32_t>(-1073741823), 2147483647U), nullptr},
        {"EXIF_ExposureBiasValue=-3", 0x9204, true,
         Rational(static_cast<uint32_t>(-3), 1), nullptr},
        /* Beyond one, and beyond the integer range of each type. */
        {"EXIF_XResolution=1.5", 0x011A, false,
         Rational(4294967295U, 2863311530U), nullptr},
        {"EXIF_XResolution=5000000000", 0x011A, false,
         Rational(4294967295U, 0), nullptr},
        {"EXIF_ExposureBiasValue=1.5", 0x9204, true,
         Rational(2147483647U, 1431655764U), nullptr},
        {"EXIF_ExposureBiasValue=-1.5", 0x9204, true,
         Rational(static_cast<uint32_t>(-2147483647), 1431655764U), nullptr},
        {"EXIF_ExposureBiasValue=-2147483648", 0x9204, true,
         Rational(0x80000000U, 1), nullptr},
        {"EXIF_ExposureBiasValue=3000000000", 0x9204, true,
         Rational(2147483647U, 0), nullptr},
        {"EXIF_ExifVersion=0x30 0x32 0x33 0x30", 0x9000, true, "0230",
         nullptr},
        {"EXIF_ExifVersion=0230", 0x9000, true, "0230", nullptr},
        {"EXIF_ExifVersion=02", 0x9000, true, std::string("02\0\0", 4),
         nullptr},
        {"EXIF_ExifVersion=023011", 0x9000, true, "0230",
         "Value of EXIF_ExifVersion will be truncated"},
        {"EXIF_SubjectLocation=7", 0xA214, true,
         std::string("\x07\0\0\0", 4),
         "Not enough values for EXIF_SubjectLocation: 2 expected. Filling "
         "with zeroes"},
        {"EXIF_Orientation=3 4", 0x0112, false, std::string("\x03\0", 2),
         "Value of EXIF_Orientation will be truncated"},
        {"EXIF_ISOSpeedRatings=100   200", 0x8827, true,
         std::string("\x64\0\xC8\0", 4), nullptr},
        {"exif_make=Acme", 0x010F, false, std::string("Acme\0", 5), nullptr},
    };
    for (const auto &oCase : aoCases)
    {
        SCOPED_TRACE(oCase.pszItem);
        ErrorCollector oErrors;
        Block oBlock({oCase.pszItem});
        ASSERT_FALSE(oBlock.IsNull());
        uint32_t nDir = 8;
        if (oCase.bInExifDir)
        {
            const uint8_t *pPtr = oBlock.Entry(8, 0x8769);
            ASSERT_NE(pPtr, nullptr);
            nDir = LE32(pPtr + 8);
        }
        EXPECT_EQ(oBlock.Value(nDir, oCase.nTag, oCase.osBytes.size()),
                  oCase.osBytes);
        EXPECT_EQ(oErrors.Joined(QE_Warning),
                  oCase.pszWarning ? oCase.pszWarning : "");
    }

    /* A colon separator matches no row. */
    ErrorCollector oErrors;
    Block oColon({"EXIF_Make:Acme"});
    EXPECT_EQ(oErrors.Joined(QE_Warning), "Cannot write unknown EXIF_Make tag");
}

TEST(EXIFWrite, Layout)
{
    const std::string osThumb = "\xFF\xD8thumbnail\xFF\xD9";
    Block oBlock({"EXIF_Model=Camera model name",
                  "EXIF_Make=Acme corporation",
                  "EXIF_Orientation=1",
                  "EXIF_BitsPerSample=8",
                  "EXIF_DateTimeOriginal=2020:01:01 00:00:00",
                  "EXIF_UserComment=hello world",
                  "EXIF_GPSLatitudeRef=N",
                  "EXIF_GPSLatitude=(48) (51) (24.03)"},
                 osThumb);
    ASSERT_FALSE(oBlock.IsNull());
    const uint8_t *T = oBlock.TIFF();
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(T) - 6, 10),
              std::string("Exif\0\0II*\0", 10));
    EXPECT_EQ(LE32(T + 4), 8u);

    /* IFD0: Make, Model, Orientation in tag order, then the two pointers. */
    ASSERT_EQ(LE16(T + 8), 5);
    EXPECT_EQ(LE16(T + 10), 0x010F);
    EXPECT_EQ(LE16(T + 22), 0x0110);
    EXPECT_EQ(LE16(T + 34), 0x0112);
    EXPECT_EQ(LE16(T + 46), 0x8769);
    EXPECT_EQ(LE16(T + 58), 0x8825);
    const uint32_t nIFD1 = LE32(T + 70);
    const uint32_t nIFD0Data = 74;
    /* Data in the order of the items: Model before Make. */
    EXPECT_EQ(LE32(T + 10 + 8), nIFD0Data + 18);
    EXPECT_EQ(LE32(T + 22 + 8), nIFD0Data);
    const uint32_t nExifDir = LE32(T + 46 + 8);
    EXPECT_EQ(nExifDir, nIFD0Data + 18 + 17);

    /* The EXIF directory ends straight after its data. */
    ASSERT_EQ(LE16(T + nExifDir), 2);
    const uint32_t nExifData = nExifDir + 2 + 24;
    const uint32_t nGPSDir = LE32(T + 58 + 8);
    EXPECT_EQ(nGPSDir, nExifData + 20 + 11);
    ASSERT_EQ(LE16(T + nGPSDir), 2);
    EXPECT_EQ(nIFD1, nGPSDir + 2 + 24 + 24);

    /* IFD1 and the thumbnail. */
    ASSERT_EQ(LE16(T + nIFD1), 5);
    const uint32_t nThumbOffset = LE32(T + nIFD1 + 2 + 36 + 8);
    EXPECT_EQ(nThumbOffset, oBlock.Size() - osThumb.size() - 6);
    EXPECT_EQ(LE32(T + nIFD1 + 2 + 48 + 8), osThumb.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(T) + nThumbOffset,
                          osThumb.size()),
              osThumb);
}

TEST(EXIFWrite, TooBigBlock)
{
    const std::string osItem = "EXIF_Make=" + std::string(70000, 'x');
    ErrorCollector oErrors;
    Block oBlock({osItem.c_str()});
    EXPECT_TRUE(oBlock.IsNull());
    EXPECT_EQ(oErrors.Joined(QE_Warning),
              "Cannot write EXIF segment. The size of the EXIF segment "
              "exceeds 65536 bytes");
}

TEST(EXIFWrite, ReadBackGivesTheSameValues)
{
    const std::map<std::string, std::string> oItems = {
        {"EXIF_Make", "Acme"},
        {"EXIF_Orientation", "6"},
        {"EXIF_SubjectArea", "1 2 3 4"},
        {"EXIF_PixelXDimension", "2147483647"},
        {"EXIF_FileSource", "0x03"},
        {"EXIF_ComponentsConfiguration", "0x01 0x02 0x03 0x00"},
        {"EXIF_XResolution", "(300)"},
        {"EXIF_ExposureBiasValue", "(-2)"},
        {"EXIF_GPSVersionID", "0x02 0x02 0x00 0x00"},
        {"EXIF_GPSAltitudeRef", "0x01"},
        {"EXIF_GPSLatitude", "(1) (2) (3)"},
        {"EXIF_GPSDifferential", "1"},
    };
    std::vector<std::string> aosItems;
    for (const auto &oKV : oItems)
        aosItems.push_back(oKV.first + "=" + oKV.second);
    aosItems.push_back("EXIF_UserComment=ASCII   hi");
    std::vector<const char *> apszItems;
    for (const auto &os : aosItems)
        apszItems.push_back(os.c_str());

    Block oBlock(apszItems);
    ASSERT_FALSE(oBlock.IsNull());
    auto oBack = oBlock.ReadBack();
    /* The user comment comes back without its 8-byte code header. */
    EXPECT_EQ(oBack["EXIF_UserComment"], "hi");
    oBack.erase("EXIF_UserComment");
    EXPECT_EQ(oBack, oItems);
}

/* ---- Pillow as the independent reader and writer ---- */

/* The "EXIF_" items of the APP1 segment of a JPEG file, read in the
 * calling order the functions expect. */
std::map<std::string, std::string> ReadJPEGExif(const std::string &osPath)
{
    std::map<std::string, std::string> oItems;
    const std::string osData = ReadMemFile(osPath);
    size_t nPos = 2;
    while (nPos + 4 <= osData.size() &&
           static_cast<unsigned char>(osData[nPos]) == 0xFF)
    {
        const unsigned char nMarker = static_cast<unsigned char>(osData[nPos + 1]);
        const size_t nLen = (static_cast<unsigned char>(osData[nPos + 2]) << 8) |
                            static_cast<unsigned char>(osData[nPos + 3]);
        if (nMarker == 0xE1 && osData.compare(nPos + 4, 6,
                                              std::string("Exif\0\0", 6)) == 0)
        {
            const int nHeader = static_cast<int>(nPos + 10);
            const bool bBE = osData[nHeader] == 'M';
            int nExif = 0, nInter = 0, nGPS = 0;
            VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "rb");
            char **papszMD = nullptr;
            EXIFExtractMetadata(papszMD, fp, 8, bBE ? 1 : 0, nHeader, nExif,
                                nInter, nGPS);
            if (nExif > 0)
                EXIFExtractMetadata(papszMD, fp, nExif, bBE ? 1 : 0, nHeader,
                                    nExif, nInter, nGPS);
            if (nInter > 0)
                EXIFExtractMetadata(papszMD, fp, nInter, bBE ? 1 : 0, nHeader,
                                    nExif, nInter, nGPS);
            if (nGPS > 0)
                EXIFExtractMetadata(papszMD, fp, nGPS, bBE ? 1 : 0, nHeader,
                                    nExif, nInter, nGPS);
            VUQFCloseL(fp);
            for (int i = 0; papszMD && papszMD[i]; i++)
            {
                char *pszKey = nullptr;
                const char *pszValue = QOXParseNameValue(papszMD[i], &pszKey);
                if (pszKey)
                    oItems[pszKey] = pszValue ? pszValue : "";
                VUQFree(pszKey);
            }
            QSLDestroy(papszMD);
            break;
        }
        nPos += 2 + nLen;
    }
    return oItems;
}

class EXIFPillow : public ::testing::Test
{
  protected:
    std::string m_osDir{};

    void SetUp() override
    {
        VOXA_SKIP_WITHOUT_PY_MODULES("PIL");
        char szDir[] = "/tmp/voxa_exif_XXXXXX";
        ASSERT_NE(mkdtemp(szDir), nullptr);
        m_osDir = szDir;
    }
    void TearDown() override
    {
        if (!m_osDir.empty())
        {
            const std::string osCmd = "rm -rf " + m_osDir;
            EXPECT_EQ(system(osCmd.c_str()), 0);
        }
    }
};

TEST_F(EXIFPillow, ReadsWhatPillowWrote)
{
    const std::string osJPEG = m_osDir + "/in.jpg";
    const std::string osScript =
        "from PIL import Image\n"
        "from PIL.TiffImagePlugin import IFDRational as R\n"
        "exif = Image.Exif()\n"
        "exif[0x010F] = 'Acme'\n"
        "exif[0x0110] = 'Model 7'\n"
        "exif[0x0132] = '2021:02:03 04:05:06'\n"
        "exif[0x0112] = 6\n"
        "exif[0x011A] = R(72, 1)\n"
        "exif[0x8769] = {0x9003: '2020:01:01 10:20:30', 0x829A: R(1, 250),\n"
        "                0x9204: R(-1, 2), 0xA002: 640}\n"
        "exif[0x8825] = {1: 'N', 2: (R(48, 1), R(51, 1), R(2403, 100))}\n"
        "Image.new('RGB', (8, 8), (10, 20, 30)).save('" +
        osJPEG + "', exif=exif)\n";
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(osScript, osOut)) << osOut;

    const auto oItems = ReadJPEGExif(osJPEG);
    const std::map<std::string, std::string> oExpected = {
        {"EXIF_Make", "Acme"},
        {"EXIF_Model", "Model 7"},
        {"EXIF_DateTime", "2021:02:03 04:05:06"},
        {"EXIF_Orientation", "6"},
        {"EXIF_XResolution", "(72)"},
        {"EXIF_DateTimeOriginal", "2020:01:01 10:20:30"},
        {"EXIF_ExposureTime", "(0.004)"},
        {"EXIF_ExposureBiasValue", "(-0.5)"},
        {"EXIF_PixelXDimension", "640"},
        {"EXIF_GPSLatitudeRef", "N"},
        {"EXIF_GPSLatitude", "(48) (51) (24.03)"},
    };
    for (const auto &oKV : oExpected)
    {
        const auto oIter = oItems.find(oKV.first);
        ASSERT_NE(oIter, oItems.end()) << oKV.first << " missing";
        EXPECT_EQ(oIter->second, oKV.second) << oKV.first;
    }
}

TEST_F(EXIFPillow, PillowReadsWhatWasWritten)
{
    /* A plain JPEG from Pillow, then our APP1 block right after SOI. */
    const std::string osPlain = m_osDir + "/plain.jpg";
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(
        "from PIL import Image\n"
        "Image.new('RGB', (8, 8), (1, 2, 3)).save('" + osPlain + "')\n",
        osOut))
        << osOut;

    Block oBlock({"EXIF_Make=Acme", "EXIF_Model=Model 7",
                  "EXIF_DateTime=2021:02:03 04:05:06", "EXIF_Orientation=3",
                  "EXIF_XResolution=(300)",
                  "EXIF_DateTimeOriginal=2020:01:01 10:20:30",
                  "EXIF_ExposureTime=(0.004)", "EXIF_ExposureBiasValue=(-0.5)",
                  "EXIF_PixelXDimension=640", "EXIF_GPSLatitudeRef=S",
                  "EXIF_GPSLatitude=(48) (51) (24.03)"});
    ASSERT_FALSE(oBlock.IsNull());
    std::string osJPEG = ReadMemFile(osPlain);
    ASSERT_GT(osJPEG.size(), 2u);
    std::string osAPP1 = "\xFF\xE1";
    const size_t nLen = oBlock.Size() + 2;
    osAPP1 += static_cast<char>(nLen >> 8);
    osAPP1 += static_cast<char>(nLen & 0xFF);
    osAPP1.append(reinterpret_cast<const char *>(oBlock.TIFF()) - 6,
                  oBlock.Size());
    osJPEG.insert(2, osAPP1);
    const std::string osWithExif = m_osDir + "/exif.jpg";
    WriteMemFile(osWithExif, osJPEG);

    ASSERT_TRUE(voxatest::RunPythonScript(
        "from PIL import Image\n"
        "im = Image.open('" + osWithExif + "')\n"
        "im.load()\n"
        "e = im.getexif()\n"
        "x = e.get_ifd(0x8769)\n"
        "g = e.get_ifd(0x8825)\n"
        "print('make', e[0x010F])\n"
        "print('model', e[0x0110])\n"
        "print('datetime', e[0x0132])\n"
        "print('orientation', e[0x0112])\n"
        "print('xres', float(e[0x011A]))\n"
        "print('original', x[0x9003])\n"
        "print('exposure', round(float(x[0x829A]), 6))\n"
        "print('bias', round(float(x[0x9204]), 6))\n"
        "print('width', x[0xA002])\n"
        "print('latref', g[1])\n"
        "print('lat', ' '.join(str(round(float(v), 4)) for v in g[2]))\n",
        osOut))
        << osOut;
    EXPECT_EQ(osOut, "make Acme\n"
                     "model Model 7\n"
                     "datetime 2021:02:03 04:05:06\n"
                     "orientation 3\n"
                     "xres 300.0\n"
                     "original 2020:01:01 10:20:30\n"
                     "exposure 0.004\n"
                     "bias -0.5\n"
                     "width 640\n"
                     "latref S\n"
                     "lat 48.0 51.0 24.03\n");
}

}  // namespace
