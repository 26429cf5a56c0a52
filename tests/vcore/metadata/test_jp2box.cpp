// JPEG 2000 boxes: walking files made by the openjpeg tools, hand-made box
// headers at the edges of the length rules, and boxes built for writing.
#include "metadata_test_support.h"

#include "qox_conv.h"
#include "qox_vuq.h"
#include "voxajp2box.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

using voxatest::ErrorCollector;
using voxatest::ReadMemFile;
using voxatest::WriteMemFile;

std::string BE32(uint32_t n)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; i++)
        s[i] = static_cast<char>((n >> (24 - 8 * i)) & 0xFF);
    return s;
}

std::string BE64(uint64_t n)
{
    return BE32(static_cast<uint32_t>(n >> 32)) +
           BE32(static_cast<uint32_t>(n));
}

/* A box with a 4-byte length. */
std::string Box(const char *pszType, const std::string &osData)
{
    return BE32(static_cast<uint32_t>(8 + osData.size())) +
           std::string(pszType, 4) + osData;
}

/* The on-disk form of a built box. */
std::string Serialise(const VOXAJP2Box &oBox)
{
    const VIntBig nDataLength = oBox.GetDataLength();
    std::string s = BE32(static_cast<uint32_t>(oBox.GetBoxLength())) +
                    std::string(oBox.GetType(), 4);
    if (nDataLength > 0)
        s.append(reinterpret_cast<const char *>(oBox.GetWritableData()),
                 static_cast<size_t>(nDataLength));
    return s;
}

/* Open file of an in-memory fixture, closed with the object. */
class MemFile
{
  public:
    MemFile(const std::string &osPath, const std::string &osData)
        : m_osPath(osPath)
    {
        WriteMemFile(osPath, osData);
        m_fp = VUQFOpenL(osPath.c_str(), "rb");
    }
    ~MemFile()
    {
        if (m_fp)
            VUQFCloseL(m_fp);
        VUQUnlink(m_osPath.c_str());
    }
    MemFile(const MemFile &) = delete;
    MemFile &operator=(const MemFile &) = delete;
    VUQLFILE *get() const
    {
        return m_fp;
    }

  private:
    std::string m_osPath;
    VUQLFILE *m_fp = nullptr;
};

std::string DumpToString(VOXAJP2Box &oBox)
{
    char szPath[] = "/tmp/voxa_jp2dump_XXXXXX";
    const int fd = mkstemp(szPath);
    if (fd < 0)
        return std::string();
    FILE *fp = fdopen(fd, "w+");
    oBox.DumpReadable(fp, 0);
    fflush(fp);
    rewind(fp);
    std::string osOut;
    char szBuf[1024];
    size_t nRead;
    while ((nRead = fread(szBuf, 1, sizeof(szBuf), fp)) > 0)
        osOut.append(szBuf, nRead);
    fclose(fp);
    unlink(szPath);
    return osOut;
}

/* Types of the top-level boxes, and of the children of super boxes in
 * brackets. */
std::string Walk(VUQLFILE *fp, VOXAJP2Box *poParent = nullptr)
{
    std::string osOut;
    VOXAJP2Box oBox(fp);
    if (!oBox.ReadFirstChild(poParent))
        return osOut;
    while (strlen(oBox.GetType()) > 0)
    {
        if (!osOut.empty())
            osOut += ",";
        osOut += oBox.GetType();
        if (oBox.IsSuperBox())
            osOut += "[" + Walk(fp, &oBox) + "]";
        if (!oBox.ReadNextChild(poParent))
            break;
    }
    return osOut;
}

TEST(JP2Box, HeaderLengthRules)
{
    struct Case
    {
        const char *pszName;
        std::string osFile;
        bool bOK;
        VIntBig nDataOffset;
        VIntBig nDataLength;
    };
    const std::string osTail = Box("free", "abcd");
    const std::vector<Case> aoCases = {
        {"plain", Box("free", "xyz") + osTail, true, 8, 3},
        {"LBox 0 runs to the end", BE32(0) + "jp2c" + std::string(20, 'x'),
         true, 8, 20},
        {"XLBox 1000", BE32(1) + "jp2c" + BE64(1000) + std::string(984, 'x'),
         true, 16, 984},
        {"XLBox with the top bit set",
         BE32(1) + "jp2c" + BE64(0x8000000000000010ULL) + "xxxx", false, 0, 0},
        {"LBox 5", BE32(5) + "free" + osTail, false, 0, 0},
        {"uuid box", BE32(8 + 16 + 2) + "uuid" + std::string(16, '\x11') + "ab",
         true, 24, 2},
        {"uuid box shorter than 24 bytes",
         BE32(20) + "uuid" + std::string(16, '\x11'), false, 0, 0},
        {"short header", std::string("\0\0\0", 3), false, 0, 0},
        {"short XLBox", BE32(1) + "jp2c" + "\0\0", false, 0, 0},
    };
    for (const auto &oCase : aoCases)
    {
        SCOPED_TRACE(oCase.pszName);
        MemFile oFile("/vuqmem/jp2box/header.jp2", oCase.osFile);
        VOXAJP2Box oBox(oFile.get());
        EXPECT_EQ(oBox.ReadFirst() != FALSE, oCase.bOK);
        if (!oCase.bOK)
        {
            EXPECT_STREQ(oBox.GetType(), "");
            continue;
        }
        EXPECT_EQ(oBox.GetBoxOffset(), 0);
        EXPECT_EQ(oBox.GetDataOffset(), oCase.nDataOffset);
        EXPECT_EQ(oBox.GetDataLength(), oCase.nDataLength);
    }
}

TEST(JP2Box, LengthAtTheSixtyFourBitLimit)
{
    /* The end of such a box cannot be computed: walks stop there. */
    MemFile oFile("/vuqmem/jp2box/huge.jp2",
                  BE32(1) + "jp2h" + BE64(0x7FFFFFFFFFFFFFFFULL) +
                      Box("ihdr", std::string(14, '\0')) + Box("colr", "a"));
    VOXAJP2Box oSuper(oFile.get());
    ASSERT_TRUE(oSuper.ReadFirst());
    EXPECT_EQ(oSuper.GetDataLength(), 0x7FFFFFFFFFFFFFFFLL - 16);
    VOXAJP2Box oChild(oFile.get());
    int nChildren = 0;
    for (oChild.ReadFirstChild(&oSuper); strlen(oChild.GetType()) > 0;
         oChild.ReadNextChild(&oSuper))
        nChildren++;
    EXPECT_EQ(nChildren, 2);
    EXPECT_FALSE(oSuper.ReadNext());
    EXPECT_STREQ(oSuper.GetType(), "");
}

TEST(JP2Box, LBoxZeroIsTheLastBox)
{
    MemFile oFile("/vuqmem/jp2box/last.jp2",
                  Box("jP  ", "\r\n\x87\n") + BE32(0) + "jp2c" + "0123456789");
    VOXAJP2Box oBox(oFile.get());
    ASSERT_TRUE(oBox.ReadFirst());
    ASSERT_TRUE(oBox.ReadNext());
    EXPECT_STREQ(oBox.GetType(), "jp2c");
    EXPECT_EQ(oBox.GetBoxOffset(), 12);
    EXPECT_EQ(oBox.GetBoxLength(), 18);
    EXPECT_FALSE(oBox.ReadNext());
    EXPECT_STREQ(oBox.GetType(), "");
}

TEST(JP2Box, UUIDIsPartOfTheHeader)
{
    std::string osUUID(reinterpret_cast<const char *>(VOXAJP2_UUID_XMP), 16);
    MemFile oFile("/vuqmem/jp2box/uuid.jp2",
                  BE32(8 + 16 + 5) + "uuid" + osUUID + "<xmp>");
    VOXAJP2Box oBox(oFile.get());
    ASSERT_TRUE(oBox.ReadFirst());
    EXPECT_EQ(memcmp(oBox.GetUUID(), VOXAJP2_UUID_XMP, 16), 0);
    EXPECT_EQ(oBox.GetDataLength(), oBox.GetBoxLength() - 24);
    unsigned char *pabyData = oBox.ReadBoxData();
    ASSERT_NE(pabyData, nullptr);
    EXPECT_STREQ(reinterpret_cast<char *>(pabyData), "<xmp>");
    VUQFree(pabyData);
}

TEST(JP2Box, ChildWalkStopsAtTheSuperBoxEnd)
{
    const std::string osJP2H =
        Box("jp2h", Box("ihdr", std::string(14, '\0')) + Box("colr", "abc"));
    MemFile oFile("/vuqmem/jp2box/children.jp2",
                  osJP2H + Box("free", "") + Box("jp2c", "zz"));
    VOXAJP2Box oSuper(oFile.get());
    ASSERT_TRUE(oSuper.ReadFirst());
    ASSERT_TRUE(oSuper.IsSuperBox());

    VOXAJP2Box oChild(oFile.get());
    ASSERT_TRUE(oChild.ReadFirstChild(&oSuper));
    EXPECT_STREQ(oChild.GetType(), "ihdr");
    EXPECT_FALSE(oChild.ReadFirstChild(&oChild))
        << "ihdr is no super box";
    EXPECT_STREQ(oChild.GetType(), "");

    ASSERT_TRUE(oChild.ReadFirstChild(&oSuper));
    ASSERT_TRUE(oChild.ReadNextChild(&oSuper));
    EXPECT_STREQ(oChild.GetType(), "colr");
    EXPECT_FALSE(oChild.ReadNextChild(&oSuper));
    EXPECT_STREQ(oChild.GetType(), "");

    VOXAJP2Box oTop(oFile.get());
    ASSERT_TRUE(oTop.ReadFirstChild(nullptr));
    EXPECT_STREQ(oTop.GetType(), "jp2h");

    EXPECT_EQ(Walk(oFile.get()), "jp2h[ihdr,colr],free,jp2c");
}

TEST(JP2Box, ReadBoxData)
{
    MemFile oFile("/vuqmem/jp2box/data.jp2", Box("xml ", "<a/>"));
    VOXAJP2Box oBox(oFile.get());
    ASSERT_TRUE(oBox.ReadFirst());
    unsigned char *pabyData = oBox.ReadBoxData();
    ASSERT_NE(pabyData, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(pabyData), 5),
              std::string("<a/>\0", 5));
    VUQFree(pabyData);

    /* Box lengths that claim more than the file holds: only the cap's
     * message says whether the size itself was refused. */
    for (const uint64_t nDataLength : {104857600ULL, 104857601ULL})
    {
        SCOPED_TRACE(nDataLength);
        MemFile oBig("/vuqmem/jp2box/big.jp2",
                     BE32(1) + "jp2c" + BE64(nDataLength + 16) + "xx");
        VOXAJP2Box oBigBox(oBig.get());
        ASSERT_TRUE(oBigBox.ReadFirst());
        ErrorCollector oErrors;
        EXPECT_EQ(oBigBox.ReadBoxData(), nullptr);
        if (nDataLength == 104857600ULL)
            EXPECT_EQ(oErrors.Joined(QE_Failure), "Cannot read box content");
        else
            EXPECT_EQ(oErrors.Joined(QE_Failure),
                      "Too big box : 104857601 bytes");
        EXPECT_STREQ(oBigBox.GetType(), "jp2c");
    }
}

TEST(JP2Box, BuiltBoxes)
{
    VOXAJP2Box oLbl;
    oLbl.SetType("lbl ");
    oLbl.AppendUInt8(1);
    oLbl.AppendUInt8(2);
    oLbl.AppendUInt8(3);
    EXPECT_EQ(oLbl.GetBoxLength(), 11);
    EXPECT_EQ(oLbl.GetBoxOffset(), -9);
    EXPECT_EQ(oLbl.GetDataOffset(), -1);
    EXPECT_EQ(oLbl.GetDataLength(), 3);

    VOXAJP2Box oInts;
    oInts.SetType("abcdef");
    EXPECT_STREQ(oInts.GetType(), "abcd");
    oInts.AppendUInt32(0x01020304);
    oInts.AppendUInt16(0x0506);
    EXPECT_EQ(Serialise(oInts), BE32(14) + "abcd" + "\x01\x02\x03\x04\x05\x06");

    std::unique_ptr<VOXAJP2Box> poAsoc(
        VOXAJP2Box::CreateLabelledXMLAssoc("gml.root-instance", "<a/>"));
    EXPECT_STREQ(poAsoc->GetType(), "asoc");
    EXPECT_EQ(poAsoc->GetBoxLength(), 8 + (8 + 18) + (8 + 5));
    EXPECT_EQ(Serialise(*poAsoc),
              BE32(47) + "asoc" + BE32(26) + "lbl " +
                  std::string("gml.root-instance\0", 18) + BE32(13) + "xml " +
                  std::string("<a/>\0", 5));

    std::unique_ptr<VOXAJP2Box> poEmpty(
        VOXAJP2Box::CreateSuperBox("res ", 0, nullptr));
    EXPECT_EQ(poEmpty->GetBoxLength(), 8);
    EXPECT_EQ(poEmpty->GetDataLength(), 0);

    const unsigned char abyPayload[3] = {7, 8, 9};
    std::unique_ptr<VOXAJP2Box> poUUID(
        VOXAJP2Box::CreateUUIDBox(VOXAJP2_UUID_GEOTIFF, 3, abyPayload));
    EXPECT_EQ(poUUID->GetBoxLength(), 8 + 16 + 3);
    EXPECT_EQ(Serialise(*poUUID),
              BE32(27) + "uuid" +
                  std::string(reinterpret_cast<const char *>(
                                  VOXAJP2_UUID_GEOTIFF),
                              16) +
                  "\x07\x08\x09");

    /* Built boxes read back as written. */
    MemFile oFile("/vuqmem/jp2box/built.jp2",
                  Serialise(*poAsoc) + Serialise(*poUUID));
    EXPECT_EQ(Walk(oFile.get()), "asoc[lbl ,xml ],uuid");
}

TEST(JP2Box, DumpReadable)
{
    std::string osUUID(reinterpret_cast<const char *>(VOXAJP2_UUID_GEOTIFF),
                       16);
    const std::string osData =
        Box("jp2h", Box("ihdr", std::string(14, '\0')) + Box("colr", "abc")) +
        BE32(8 + 16 + 1) + "uuid" + osUUID + "x";
    MemFile oFile("/vuqmem/jp2box/dump.jp2", osData);
    VOXAJP2Box oBox(oFile.get());
    ASSERT_TRUE(oBox.ReadFirst());
    EXPECT_EQ(DumpToString(oBox),
              "  Type=jp2h, Offset=0/8, Data Size=33 (super)\n"
              "    Type=ihdr, Offset=8/16, Data Size=14\n"
              "    Type=colr, Offset=30/38, Data Size=3\n");
    ASSERT_TRUE(oBox.ReadNext());
    EXPECT_EQ(DumpToString(oBox),
              "  Type=uuid, Offset=41/65, Data Size=1\n"
              "    UUID=B14BF8BD083D4B43A5AE8CD7D5A6CE03 (GeoTIFF)\n");
}

TEST(JP2Box, DeeplyNestedAsocDumpsWithoutExhaustingTheStack)
{
    /* 100000 nested "asoc" boxes at 8 bytes each. */
    const int nDepth = 100000;
    std::string osData;
    osData.reserve(static_cast<size_t>(nDepth) * 8);
    for (int i = 0; i < nDepth; i++)
        osData += BE32(static_cast<uint32_t>(8 * (nDepth - i))) + "asoc";
    MemFile oFile("/vuqmem/jp2box/deep.jp2", osData);
    VOXAJP2Box oBox(oFile.get());
    ASSERT_TRUE(oBox.ReadFirst());
    const std::string osDump = DumpToString(oBox);
    EXPECT_EQ(osDump.compare(0, 7, "  Type="), 0);
}

/* ---- files made by opj_compress ---- */

class JP2BoxOpenJPEG : public ::testing::Test
{
  protected:
    std::string m_osDir{};
    std::string m_osJP2{};

    void SetUp() override
    {
        if (access("/usr/bin/opj_compress", X_OK) != 0)
            GTEST_SKIP() << "opj_compress (libopenjp2-tools) is missing";
        char szDir[] = "/tmp/voxa_jp2box_XXXXXX";
        ASSERT_NE(mkdtemp(szDir), nullptr);
        m_osDir = szDir;
        /* A 16 x 8 grey ramp as a binary PGM. */
        std::string osPGM = "P5\n16 8\n255\n";
        for (int i = 0; i < 16 * 8; i++)
            osPGM += static_cast<char>(i * 2);
        {
            std::ofstream oOut(m_osDir + "/in.pgm", std::ios::binary);
            oOut << osPGM;
        }
        m_osJP2 = m_osDir + "/out.jp2";
        const std::string osCmd = "/usr/bin/opj_compress -i " + m_osDir +
                                  "/in.pgm -o " + m_osJP2 + " -n 2 >/dev/null 2>&1";
        ASSERT_EQ(system(osCmd.c_str()), 0);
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

TEST_F(JP2BoxOpenJPEG, WalksTheFileAndTheImageHeader)
{
    VUQLFILE *fp = VUQFOpenL(m_osJP2.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    const std::string osWalk = Walk(fp);
    EXPECT_EQ(osWalk.substr(0, 19), "jP  ,ftyp,jp2h[ihdr");
    EXPECT_NE(osWalk.find("colr"), std::string::npos);
    EXPECT_EQ(osWalk.substr(osWalk.size() - 4), "jp2c");

    /* The image header: height, width, components (big-endian). */
    VOXAJP2Box oBox(fp);
    ASSERT_TRUE(oBox.ReadFirst());
    while (strlen(oBox.GetType()) > 0 && !EQUAL(oBox.GetType(), "jp2h"))
        oBox.ReadNext();
    VOXAJP2Box oChild(fp);
    ASSERT_TRUE(oChild.ReadFirstChild(&oBox));
    ASSERT_STREQ(oChild.GetType(), "ihdr");
    unsigned char *pabyIHDR = oChild.ReadBoxData();
    ASSERT_NE(pabyIHDR, nullptr);
    ASSERT_EQ(oChild.GetDataLength(), 14);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(pabyIHDR), 10),
              BE32(8) + BE32(16) + std::string("\0\x01", 2));
    VUQFree(pabyIHDR);

    /* The codestream starts with the SOC and SIZ markers. */
    while (strlen(oBox.GetType()) > 0 && !EQUAL(oBox.GetType(), "jp2c"))
        oBox.ReadNext();
    ASSERT_STREQ(oBox.GetType(), "jp2c");
    unsigned char abyMarkers[4] = {};
    ASSERT_EQ(VUQFSeekL(fp, oBox.GetDataOffset(), SEEK_SET), 0);
    ASSERT_EQ(VUQFReadL(abyMarkers, 1, 4, fp), 4u);
    EXPECT_EQ(abyMarkers[0], 0xFF);
    EXPECT_EQ(abyMarkers[1], 0x4F);
    EXPECT_EQ(abyMarkers[2], 0xFF);
    EXPECT_EQ(abyMarkers[3], 0x51);
    VUQFCloseL(fp);
}

TEST_F(JP2BoxOpenJPEG, GeoreferencingBoxesAddedAfterTheHeader)
{
    /* Insert a GeoTIFF UUID box, an MSIG world-file box and a labelled GML
     * association after "jp2h", as writers place them. */
    const std::string osOriginal = ReadMemFile(m_osJP2);
    ASSERT_FALSE(osOriginal.empty());
    MemFile oOrig("/vuqmem/jp2box/orig.jp2", osOriginal);
    VOXAJP2Box oBox(oOrig.get());
    ASSERT_TRUE(oBox.ReadFirst());
    while (strlen(oBox.GetType()) > 0 && !EQUAL(oBox.GetType(), "jp2h"))
        oBox.ReadNext();
    ASSERT_STREQ(oBox.GetType(), "jp2h");
    const size_t nInsertAt =
        static_cast<size_t>(oBox.GetBoxOffset() + oBox.GetBoxLength());

    const std::string osTIFF("II*\0\x08\0\0\0", 8);
    std::unique_ptr<VOXAJP2Box> poGeoTIFF(VOXAJP2Box::CreateUUIDBox(
        VOXAJP2_UUID_GEOTIFF, static_cast<int>(osTIFF.size()),
        reinterpret_cast<const unsigned char *>(osTIFF.data())));
    double adfWorld[6] = {10, 0, 0, -10, 440720, 3751320};
    std::unique_ptr<VOXAJP2Box> poMSIG(VOXAJP2Box::CreateUUIDBox(
        VOXAJP2_UUID_MSIG, static_cast<int>(sizeof(adfWorld)),
        reinterpret_cast<const unsigned char *>(adfWorld)));
    std::unique_ptr<VOXAJP2Box> poGML(VOXAJP2Box::CreateLabelledXMLAssoc(
        "gml.data", "<gml:FeatureCollection/>"));
    const VOXAJP2Box *apoChildren[1] = {poGML.get()};
    std::unique_ptr<VOXAJP2Box> poOuter(
        VOXAJP2Box::CreateAsocBox(1, apoChildren));

    const std::string osExtra =
        Serialise(*poGeoTIFF) + Serialise(*poMSIG) + Serialise(*poOuter);
    MemFile oFile("/vuqmem/jp2box/georef.jp2",
                  osOriginal.substr(0, nInsertAt) + osExtra +
                      osOriginal.substr(nInsertAt));

    const std::string osWalk = Walk(oFile.get());
    EXPECT_NE(osWalk.find("jp2h[ihdr,colr],uuid,uuid,asoc[asoc[lbl ,xml ]],jp2c"),
              std::string::npos)
        << osWalk;

    VOXAJP2Box oWalker(oFile.get());
    int nUUIDs = 0;
    for (oWalker.ReadFirst(); strlen(oWalker.GetType()) > 0;
         oWalker.ReadNext())
    {
        if (!EQUAL(oWalker.GetType(), "uuid"))
            continue;
        unsigned char *pabyData = oWalker.ReadBoxData();
        ASSERT_NE(pabyData, nullptr);
        if (nUUIDs == 0)
        {
            EXPECT_EQ(memcmp(oWalker.GetUUID(), VOXAJP2_UUID_GEOTIFF, 16), 0);
            EXPECT_EQ(std::string(reinterpret_cast<char *>(pabyData), 8),
                      osTIFF);
        }
        else
        {
            EXPECT_EQ(memcmp(oWalker.GetUUID(), VOXAJP2_UUID_MSIG, 16), 0);
            EXPECT_EQ(oWalker.GetDataLength(), 48);
            double adfRead[6];
            memcpy(adfRead, pabyData, sizeof(adfRead));
            EXPECT_EQ(adfRead[4], 440720);
        }
        VUQFree(pabyData);
        nUUIDs++;
    }
    EXPECT_EQ(nUUIDs, 2);
}

}  // namespace
