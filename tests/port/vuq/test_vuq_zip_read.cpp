// ZIP reading (qox_unz*): archives made by python3 zipfile and by the zip
// program, read byte for byte from local files and from "/vuqmem/";
// hand-built archives for the corners of the format; damaged archives.
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_minizip.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include "test_vuq_archive_util.h"
#include "test_vuq_tmpdir.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using namespace archive_test;

namespace
{

/* ------------------------------------------------------------------------ */
/*      A small ZIP builder for hand-made records                           */
/* ------------------------------------------------------------------------ */

void PutLE(std::string &os, uint64_t nValue, int nBytes)
{
    for (int i = 0; i < nBytes; i++)
        os.push_back(static_cast<char>((nValue >> (8 * i)) & 0xFF));
}

uint32_t CRC(const std::string &os)
{
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef *>(os.data()),
              static_cast<uInt>(os.size())));
}

std::string RawDeflate(const std::string &osData)
{
    z_stream s{};
    deflateInit2(&s, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string osOut(deflateBound(&s, osData.size()) + 16, '\0');
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(osData.data()));
    s.avail_in = static_cast<uInt>(osData.size());
    s.next_out = reinterpret_cast<Bytef *>(&osOut[0]);
    s.avail_out = static_cast<uInt>(osOut.size());
    deflate(&s, Z_FINISH);
    osOut.resize(s.total_out);
    deflateEnd(&s);
    return osOut;
}

// The Info-ZIP Unicode Path field for a stored name.
std::string UnicodePathField(const std::string &osStoredName,
                             const std::string &osUTF8, uint32_t nCRCDelta = 0)
{
    std::string os;
    PutLE(os, 0x7075, 2);
    PutLE(os, osUTF8.size() + 5, 2);
    os.push_back(1);
    PutLE(os, CRC(osStoredName) + nCRCDelta, 4);
    os += osUTF8;
    return os;
}

struct RawMember
{
    std::string osName;        // bytes as stored
    std::string osContent;     // uncompressed content
    uint16_t nMethod = 0;      // 8: the content is deflated here
    uint16_t nFlags = 0;
    std::string osCentralExtra{};
    bool bLocalZeros = false;  // CRC and sizes only in the central record
    bool bZip64Sizes = false;  // 32-bit sizes 0xFFFFFFFF, Zip64 block
};

struct RawOptions
{
    std::string osPrefix{};    // bytes in front of the archive
    int nClaimedCount = -1;    // entry count written in the end record
    bool bZip64End = false;    // Zip64 end record and locator
    uint32_t nZip64TotalDisks = 1;
    uint64_t nZip64Count = 0;  // entry count of the Zip64 end record
};

std::string BuildZip(const std::vector<RawMember> &aoMembers,
                     const RawOptions &sOpt = RawOptions())
{
    std::string osZip;
    std::string osCentral;
    for (const RawMember &m : aoMembers)
    {
        const std::string osStored =
            m.nMethod == 8 ? RawDeflate(m.osContent) : m.osContent;
        const uint32_t nCRC = CRC(m.osContent);
        const uint64_t nOffset = osZip.size();

        const uint64_t nLocalC =
            m.bLocalZeros ? 0 : (m.bZip64Sizes ? 0xFFFFFFFFU : osStored.size());
        const uint64_t nLocalU =
            m.bLocalZeros ? 0
                          : (m.bZip64Sizes ? 0xFFFFFFFFU : m.osContent.size());
        PutLE(osZip, 0x04034b50, 4);
        PutLE(osZip, 20, 2);
        PutLE(osZip, m.nFlags, 2);
        PutLE(osZip, m.nMethod, 2);
        PutLE(osZip, 0, 4);
        PutLE(osZip, m.bLocalZeros ? 0 : nCRC, 4);
        PutLE(osZip, nLocalC, 4);
        PutLE(osZip, nLocalU, 4);
        PutLE(osZip, m.osName.size(), 2);
        PutLE(osZip, 0, 2);
        osZip += m.osName;
        osZip += osStored;

        std::string osExtra = m.osCentralExtra;
        if (m.bZip64Sizes)
        {
            PutLE(osExtra, 0x0001, 2);
            PutLE(osExtra, 16, 2);
            PutLE(osExtra, m.osContent.size(), 8);
            PutLE(osExtra, osStored.size(), 8);
        }
        PutLE(osCentral, 0x02014b50, 4);
        PutLE(osCentral, 20, 2);
        PutLE(osCentral, 20, 2);
        PutLE(osCentral, m.nFlags, 2);
        PutLE(osCentral, m.nMethod, 2);
        PutLE(osCentral, 0x5A8B6000, 4);  // 2025-04-11 12:00:00
        PutLE(osCentral, nCRC, 4);
        PutLE(osCentral, m.bZip64Sizes ? 0xFFFFFFFFU : osStored.size(), 4);
        PutLE(osCentral, m.bZip64Sizes ? 0xFFFFFFFFU : m.osContent.size(), 4);
        PutLE(osCentral, m.osName.size(), 2);
        PutLE(osCentral, osExtra.size(), 2);
        PutLE(osCentral, 0, 2);
        PutLE(osCentral, 0, 2);
        PutLE(osCentral, 0, 2);
        PutLE(osCentral, 0, 4);
        PutLE(osCentral, nOffset, 4);
        osCentral += m.osName;
        osCentral += osExtra;
    }
    const uint64_t nCDOffset = osZip.size();
    osZip += osCentral;
    const uint64_t nCount =
        sOpt.nClaimedCount >= 0 ? static_cast<uint64_t>(sOpt.nClaimedCount)
                                : aoMembers.size();
    if (sOpt.bZip64End)
    {
        const uint64_t nZip64EndPos = osZip.size();
        PutLE(osZip, 0x06064b50, 4);
        PutLE(osZip, 44, 8);
        PutLE(osZip, 45, 2);
        PutLE(osZip, 45, 2);
        PutLE(osZip, 0, 4);
        PutLE(osZip, 0, 4);
        PutLE(osZip, sOpt.nZip64Count, 8);
        PutLE(osZip, sOpt.nZip64Count, 8);
        PutLE(osZip, osCentral.size(), 8);
        PutLE(osZip, nCDOffset, 8);
        PutLE(osZip, 0x07064b50, 4);
        PutLE(osZip, 0, 4);
        PutLE(osZip, nZip64EndPos, 8);
        PutLE(osZip, sOpt.nZip64TotalDisks, 4);
    }
    PutLE(osZip, 0x06054b50, 4);
    PutLE(osZip, 0, 2);
    PutLE(osZip, 0, 2);
    PutLE(osZip, nCount, 2);
    PutLE(osZip, nCount, 2);
    PutLE(osZip, osCentral.size(), 4);
    PutLE(osZip, nCDOffset, 4);
    PutLE(osZip, 0, 2);
    return sOpt.osPrefix + osZip;
}

/* ------------------------------------------------------------------------ */
/*      Reading everything through the library                              */
/* ------------------------------------------------------------------------ */

struct ReadMember
{
    std::string osName;
    std::string osContent;
    unz_file_info sInfo;
};

// Every member of the archive in central-directory order. Any failure of
// the library (open, read, close with a CRC check) sets *pbError.
std::vector<ReadMember> ReadAllMembers(const std::string &osPath,
                                       bool *pbError)
{
    *pbError = false;
    std::vector<ReadMember> aoOut;
    unzFile hZip = qox_unzOpen(osPath.c_str());
    if (hZip == nullptr)
    {
        *pbError = true;
        return aoOut;
    }
    int nErr = qox_unzGoToFirstFile(hZip);
    if (nErr != UNZ_OK)
        *pbError = true;
    while (nErr == UNZ_OK)
    {
        ReadMember oMember;
        char szName[8193] = {};
        if (qox_unzGetCurrentFileInfo(hZip, &oMember.sInfo, szName, 8192,
                                      nullptr, 0, nullptr, 0) != UNZ_OK ||
            qox_unzOpenCurrentFile(hZip) != UNZ_OK)
        {
            *pbError = true;
            break;
        }
        oMember.osName = szName;
        char achBuf[10000];
        int nRead;
        while ((nRead = qox_unzReadCurrentFile(hZip, achBuf, sizeof(achBuf))) >
               0)
            oMember.osContent.append(achBuf, nRead);
        if (nRead < 0)
            *pbError = true;
        if (qox_unzCloseCurrentFile(hZip) != UNZ_OK)
            *pbError = true;
        aoOut.push_back(oMember);
        nErr = qox_unzGoToNextFile(hZip);
        if (nErr != UNZ_OK && nErr != UNZ_END_OF_LIST_OF_FILE)
            *pbError = true;
    }
    qox_unzClose(hZip);
    return aoOut;
}

class ZipReadTest : public VUQTmpDirTest
{
  protected:
    QuietErrors m_oQuiet;

    // The member contents used for archives made by outside tools.
    std::map<std::string, std::string> m_oFiles{
        {"dir/stored.bin", PseudoRandomBytes(100000, 1)},
        {"deflated.txt", [] {
             std::string os;
             for (int i = 0; i < 20000; i++)
                 os += "line " + std::to_string(i) + " of some text\n";
             return os;
         }()},
        {"empty.txt", ""},
        {"dir/sub/random.bin", PseudoRandomBytes(70001, 2)},
    };

    void WriteInputs()
    {
        for (const auto &oFile : m_oFiles)
        {
            std::filesystem::create_directories(
                std::filesystem::path(Path("in/" + oFile.first)).parent_path());
            MakeFile("in/" + oFile.first, oFile.second);
        }
    }

    // Checks that the archive holds exactly the input files (and perhaps
    // directory members), byte for byte.
    void ExpectInputs(const std::string &osZipPath)
    {
        bool bError = false;
        const auto aoMembers = ReadAllMembers(osZipPath, &bError);
        EXPECT_FALSE(bError) << osZipPath;
        std::map<std::string, std::string> oRead;
        for (const auto &o : aoMembers)
        {
            if (!o.osName.empty() && o.osName.back() == '/')
                EXPECT_TRUE(o.osContent.empty());
            else
                oRead[o.osName] = o.osContent;
        }
        ASSERT_EQ(oRead.size(), m_oFiles.size()) << osZipPath;
        for (const auto &oFile : m_oFiles)
        {
            ASSERT_TRUE(oRead.count(oFile.first)) << oFile.first;
            EXPECT_TRUE(oRead[oFile.first] == oFile.second)
                << oFile.first << " differs in " << osZipPath;
        }
    }
};

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Archives made by outside tools                                      */
/* ------------------------------------------------------------------------ */

TEST_F(ZipReadTest, PythonZipfileArchivesReadByteForByte)
{
    if (!HaveTool("python3"))
        GTEST_SKIP() << "python3 not available";
    WriteInputs();
    // Plain deflated members, a stored member, a directory entry, and a
    // forced Zip64 member (local header sizes 0xFFFFFFFF with a Zip64 block).
    const std::string osScript = R"(
import zipfile, os
os.chdir(')" + Path("in") + R"(')
with zipfile.ZipFile('../py.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.write('dir', 'dir/')
    z.write('dir/stored.bin', compress_type=zipfile.ZIP_STORED)
    z.write('deflated.txt')
    z.write('empty.txt')
    with open('dir/sub/random.bin', 'rb') as f:
        data = f.read()
    with z.open('dir/sub/random.bin', 'w', force_zip64=True) as w:
        w.write(data)
)";
    ASSERT_EQ(RunPython(osScript), 0);
    ExpectInputs(Path("py.zip"));

    // The same archive in memory.
    const std::string osMem = "/vuqmem/zip_read_py.zip";
    ASSERT_TRUE(WritePath(osMem, ReadFile(Path("py.zip"))));
    ExpectInputs(osMem);

    // And through the "/vuqzip/" file system over the archive base.
    for (const auto &oFile : m_oFiles)
    {
        const std::string osMember = "/vuqzip/" + osMem + "/" + oFile.first;
        EXPECT_TRUE(ReadPath(osMember) == oFile.second) << osMember;
    }
    VUQUnlink(osMem.c_str());
}

// Members whose names would lead outside the archive's root are not
// listed, so nothing that walks the archive (copies, extraction) follows
// them.
TEST_F(ZipReadTest, MembersCannotEscapeTheArchiveRoot)
{
    const std::string osPath = "/vuqmem/zip_read_escape.zip";
    ASSERT_TRUE(WritePath(osPath, BuildZip({{"../evil.txt", "1"},
                                            {"/abs.txt", "2"},
                                            {"a/../../up.txt", "3"},
                                            {"ok/..x/fine.txt", "4"},
                                            {"..\\win.txt", "5"},
                                            {"good.txt", "6"}})));
    char **papszList = VUQReadDirRecursive(("/vuqzip/" + osPath).c_str());
    std::vector<std::string> aosNames;
    for (char **p = papszList; p && *p; ++p)
        aosNames.push_back(*p);
    QSLDestroy(papszList);
    std::sort(aosNames.begin(), aosNames.end());
    EXPECT_EQ(aosNames, (std::vector<std::string>{"good.txt", "ok/", "ok/..x/",
                                                  "ok/..x/fine.txt"}));
    VUQStatRecord sStat;
    EXPECT_NE(VUQStatL(("/vuqzip/" + osPath + "/../evil.txt").c_str(), &sStat),
              0);
    VUQUnlink(osPath.c_str());
}

TEST_F(ZipReadTest, ZipProgramArchiveReadsByteForByte)
{
    if (!HaveTool("zip"))
        GTEST_SKIP() << "zip not available";
    WriteInputs();
    // zip adds its own extra fields (time stamps, Unix ids) and directory
    // members.
    ASSERT_EQ(RunCommand("cd '" + Path("in") + "' && zip -q -r ../prog.zip ."),
              0);
    ExpectInputs(Path("prog.zip"));
}

TEST_F(ZipReadTest, PrependedDataIsSkipped)
{
    if (!HaveTool("python3"))
        GTEST_SKIP() << "python3 not available";
    WriteInputs();
    const std::string osScript = R"(
import zipfile, os
os.chdir(')" + Path("in") + R"(')
with zipfile.ZipFile('../plain.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    for root, dirs, files in os.walk('.'):
        for f in files:
            z.write(os.path.join(root, f)[2:])
)";
    ASSERT_EQ(RunPython(osScript), 0);
    const std::string osZip = ReadFile(Path("plain.zip"));
    MakeFile("stub.zip", std::string(30, '#') + osZip);
    ExpectInputs(Path("stub.zip"));

    // The reported data position includes the stub.
    unzFile hZip = qox_unzOpen(Path("stub.zip").c_str());
    ASSERT_NE(hZip, nullptr);
    ASSERT_EQ(qox_unzLocateFile(hZip, "empty.txt", 1), UNZ_OK);
    ASSERT_EQ(qox_unzOpenCurrentFile(hZip), UNZ_OK);
    const uint64_t nPos = qox_unzGetCurrentFileZStreamPos(hZip);
    EXPECT_EQ(qox_unzCloseCurrentFile(hZip), UNZ_OK);
    qox_unzClose(hZip);
    // Local header of empty.txt: 30 bytes + 9-byte name before its data.
    const std::string osName = "empty.txt";
    const size_t nNameAt = osZip.find(osName);
    ASSERT_NE(nNameAt, std::string::npos);
    EXPECT_EQ(nPos, 30 + nNameAt + osName.size());
}

/* ------------------------------------------------------------------------ */
/*      Hand-built records                                                  */
/* ------------------------------------------------------------------------ */

TEST_F(ZipReadTest, EndRecordAloneAtOffsetZeroDoesNotOpen)
{
    std::string osEmpty;
    PutLE(osEmpty, 0x06054b50, 4);
    osEmpty += std::string(18, '\0');
    ASSERT_TRUE(WritePath("/vuqmem/zip_read_empty.zip", osEmpty));
    EXPECT_EQ(qox_unzOpen("/vuqmem/zip_read_empty.zip"), nullptr);

    // One byte in front and it is a valid empty archive.
    ASSERT_TRUE(WritePath("/vuqmem/zip_read_empty.zip", "x" + osEmpty));
    unzFile hZip = qox_unzOpen("/vuqmem/zip_read_empty.zip");
    ASSERT_NE(hZip, nullptr);
    unz_global_info sInfo;
    EXPECT_EQ(qox_unzGetGlobalInfo(hZip, &sInfo), UNZ_OK);
    EXPECT_EQ(sInfo.number_entry, 0U);
    qox_unzClose(hZip);
    VUQUnlink("/vuqmem/zip_read_empty.zip");
}

TEST_F(ZipReadTest, MemberNameEncodings)
{
    const std::string osCP437 = "\x82.txt";        // é in CP437
    const std::string osUTF8 = "\xc3\xa9.txt";     // é in UTF-8
    const std::string osOther = "\xc3\xbc.txt";    // ü in UTF-8
    struct Case
    {
        const char *pszLabel;
        RawMember oMember;
        const char *pszEncoding;  // QOX_ZIP_ENCODING, null: default
        std::string osExpected;
    } aoCases[] = {
        {"cp437 recoded", {osCP437, "a"}, nullptr, osUTF8},
        {"encoding UTF-8 leaves bytes", {osCP437, "a"}, "UTF-8", osCP437},
        {"flag bit 11 leaves bytes", {osCP437, "a", 0, 0x800}, nullptr,
         osCP437},
        {"flag bit 11, UTF-8 name", {osUTF8, "a", 0, 0x800}, "CP437", osUTF8},
        {"unicode path field wins",
         {osCP437, "a", 0, 0, UnicodePathField(osCP437, osOther)}, nullptr,
         osOther},
        {"unicode path with a wrong CRC is ignored",
         {osCP437, "a", 0, 0, UnicodePathField(osCP437, osOther, 1)}, nullptr,
         osUTF8},
    };
    for (const Case &c : aoCases)
    {
        QOXConfigOptionSetter oSetter("QOX_ZIP_ENCODING", c.pszEncoding, false);
        ASSERT_TRUE(WritePath("/vuqmem/zip_read_names.zip", BuildZip({c.oMember})));
        bool bError = false;
        const auto aoMembers =
            ReadAllMembers("/vuqmem/zip_read_names.zip", &bError);
        EXPECT_FALSE(bError) << c.pszLabel;
        ASSERT_EQ(aoMembers.size(), 1U) << c.pszLabel;
        EXPECT_EQ(aoMembers[0].osName, c.osExpected) << c.pszLabel;
        EXPECT_EQ(aoMembers[0].osContent, "a") << c.pszLabel;
    }
    VUQUnlink("/vuqmem/zip_read_names.zip");
}

TEST_F(ZipReadTest, RecordVariants)
{
    const std::string osBig = PseudoRandomBytes(40000, 3);
    struct Case
    {
        const char *pszLabel;
        RawMember oMember;
    } aoCases[] = {
        {"stored", {"s.bin", osBig}},
        {"deflated", {"d.bin", osBig + osBig, 8}},
        {"zip64 sizes in the central record",
         {"z.bin", osBig, 8, 0, "", false, true}},
        {"data descriptor flag, zeros in the local header",
         {"dd.bin", osBig, 8, 8, "", true}},
        {"unknown extra field is skipped",
         {"x.bin", osBig, 0, 0, std::string("\x99\x99\x03\x00xyz", 7)}},
    };
    for (const Case &c : aoCases)
    {
        ASSERT_TRUE(WritePath("/vuqmem/zip_read_var.zip", BuildZip({c.oMember})));
        bool bError = false;
        const auto aoMembers = ReadAllMembers("/vuqmem/zip_read_var.zip", &bError);
        EXPECT_FALSE(bError) << c.pszLabel;
        ASSERT_EQ(aoMembers.size(), 1U) << c.pszLabel;
        EXPECT_EQ(aoMembers[0].osName, c.oMember.osName) << c.pszLabel;
        EXPECT_EQ(aoMembers[0].sInfo.uncompressed_size,
                  c.oMember.osContent.size())
            << c.pszLabel;
        EXPECT_TRUE(aoMembers[0].osContent == c.oMember.osContent) << c.pszLabel;
    }
    VUQUnlink("/vuqmem/zip_read_var.zip");
}

TEST_F(ZipReadTest, DateFieldsAreDecoded)
{
    ASSERT_TRUE(WritePath("/vuqmem/zip_read_date.zip", BuildZip({{"a", "b"}})));
    bool bError = false;
    const auto aoMembers = ReadAllMembers("/vuqmem/zip_read_date.zip", &bError);
    ASSERT_EQ(aoMembers.size(), 1U);
    const tm_unz &t = aoMembers[0].sInfo.tmu_date;
    EXPECT_EQ(t.tm_year, 2025);
    EXPECT_EQ(t.tm_mon, 3);
    EXPECT_EQ(t.tm_mday, 11);
    EXPECT_EQ(t.tm_hour, 12);
    EXPECT_EQ(t.tm_min, 0);
    EXPECT_EQ(t.tm_sec, 0);
    VUQUnlink("/vuqmem/zip_read_date.zip");
}

TEST_F(ZipReadTest, UnsupportedMethodsAndPasswords)
{
    struct Case
    {
        uint16_t nMethod;
        const char *pszMessagePart;
    } aoCases[] = {
        {9, "Deflate64 unsupported compression method"},
        {12, "unsupported compression method (12)"},
    };
    for (const Case &c : aoCases)
    {
        RawMember oMember{"m.bin", "data"};
        oMember.nMethod = c.nMethod;
        ASSERT_TRUE(WritePath("/vuqmem/zip_read_meth.zip", BuildZip({oMember})));
        unzFile hZip = qox_unzOpen("/vuqmem/zip_read_meth.zip");
        ASSERT_NE(hZip, nullptr);
        QOXErrorReset();
        EXPECT_EQ(qox_unzOpenCurrentFile(hZip), UNZ_BADZIPFILE);
        EXPECT_EQ(QOXGetLastErrorNo(), QOXE_Unsupported);
        EXPECT_NE(std::string(QOXGetLastErrorMsg()).find(c.pszMessagePart),
                  std::string::npos)
            << QOXGetLastErrorMsg();
        qox_unzClose(hZip);
    }

    ASSERT_TRUE(WritePath("/vuqmem/zip_read_meth.zip", BuildZip({{"a", "b"}})));
    unzFile hZip = qox_unzOpen("/vuqmem/zip_read_meth.zip");
    ASSERT_NE(hZip, nullptr);
    EXPECT_EQ(qox_unzOpenCurrentFilePassword(hZip, ""), UNZ_PARAMERROR);
    EXPECT_EQ(qox_unzOpenCurrentFilePassword(hZip, "secret"), UNZ_PARAMERROR);
    // Without an open member the member functions refuse.
    char ch;
    EXPECT_EQ(qox_unzReadCurrentFile(hZip, &ch, 1), UNZ_PARAMERROR);
    EXPECT_EQ(qox_unzCloseCurrentFile(hZip), UNZ_PARAMERROR);
    EXPECT_EQ(qox_unzeof(hZip), UNZ_PARAMERROR);
    qox_unzClose(hZip);
    EXPECT_EQ(qox_unzClose(nullptr), UNZ_PARAMERROR);
    VUQUnlink("/vuqmem/zip_read_meth.zip");
}

TEST_F(ZipReadTest, EntryCountsAndZip64EndRecords)
{
    const std::vector<RawMember> aoThree{{"a", "1"}, {"b", "22"}, {"c", "333"}};
    struct Case
    {
        const char *pszLabel;
        RawOptions sOpt;
        size_t nExpected;
    } aoCases[] = {
        {"claimed count 65535 walks what is there", {"", 0xFFFF}, 3},
        {"claimed count 2 stops after two", {"", 2}, 2},
        // The Zip64 record says 3, the classic one 1: which one was used
        // shows in the number of members walked.
        {"zip64 locator with 1 disk", {"", 1, true, 1, 3}, 3},
        {"zip64 locator with 0 disks", {"", 1, true, 0, 3}, 3},
        // Read as a plain archive, the Zip64 records count as data in front
        // of the central directory, which then cannot be found.
        {"zip64 locator with 2 disks is ignored", {"", 1, true, 2, 3}, 0},
    };
    for (const Case &c : aoCases)
    {
        ASSERT_TRUE(WritePath("/vuqmem/zip_read_count.zip", BuildZip(aoThree, c.sOpt)));
        bool bError = false;
        const auto aoMembers =
            ReadAllMembers("/vuqmem/zip_read_count.zip", &bError);
        EXPECT_EQ(aoMembers.size(), c.nExpected) << c.pszLabel;
    }
    VUQUnlink("/vuqmem/zip_read_count.zip");
}

TEST_F(ZipReadTest, LocatePositionAndCompareNames)
{
    ASSERT_TRUE(WritePath("/vuqmem/zip_read_loc.zip",
                          BuildZip({{"Dir/A.txt", "first"}, {"b.txt", "second"}})));
    unzFile hZip = qox_unzOpen("/vuqmem/zip_read_loc.zip");
    ASSERT_NE(hZip, nullptr);

    EXPECT_EQ(qox_unzLocateFile(hZip, "dir/a.txt", 1), UNZ_END_OF_LIST_OF_FILE);
    EXPECT_EQ(qox_unzLocateFile(hZip, "dir/a.txt", 2), UNZ_OK);
    EXPECT_EQ(qox_unzLocateFile(hZip, std::string(256, 'x').c_str(), 0),
              UNZ_PARAMERROR);

    // A saved position comes back to the same member.
    ASSERT_EQ(qox_unzLocateFile(hZip, "b.txt", 1), UNZ_OK);
    unz_file_pos sPos;
    ASSERT_EQ(qox_unzGetFilePos(hZip, &sPos), UNZ_OK);
    EXPECT_EQ(sPos.num_of_file, 1U);
    ASSERT_EQ(qox_unzGoToFirstFile(hZip), UNZ_OK);
    ASSERT_EQ(qox_unzGoToFilePos(hZip, &sPos), UNZ_OK);
    char szName[64] = {};
    ASSERT_EQ(qox_unzGetCurrentFileInfo(hZip, nullptr, szName, sizeof(szName),
                                        nullptr, 0, nullptr, 0),
              UNZ_OK);
    EXPECT_STREQ(szName, "b.txt");
    EXPECT_EQ(qox_unzGoToNextFile(hZip), UNZ_END_OF_LIST_OF_FILE);
    qox_unzClose(hZip);
    VUQUnlink("/vuqmem/zip_read_loc.zip");

    struct Cmp
    {
        const char *a;
        const char *b;
        int nMode;
        int nSign;
    } aoCmp[] = {
        {"abc", "abc", 1, 0}, {"abc", "ABC", 1, 1}, {"abc", "ABC", 0, 0},
        {"ab", "abc", 0, -1}, {"abd", "ABC", 2, 1}, {"", "", 0, 0},
    };
    for (const Cmp &c : aoCmp)
    {
        const int n = qox_unzStringFileNameCompare(c.a, c.b, c.nMode);
        EXPECT_EQ((n > 0) - (n < 0), c.nSign) << c.a << " vs " << c.b;
    }
}

/* ------------------------------------------------------------------------ */
/*      Damaged archives                                                    */
/* ------------------------------------------------------------------------ */

TEST_F(ZipReadTest, CorruptedDataIsReported)
{
    const std::string osContent = PseudoRandomBytes(5000, 4);
    for (uint16_t nMethod : {0, 8})
    {
        RawMember oMember{"m.bin", osContent, nMethod};
        std::string osZip = BuildZip({oMember});
        // Flip one byte in the middle of the member data (it follows the
        // 30-byte header and 5-byte name).
        osZip[35 + 100] ^= 0x55;
        ASSERT_TRUE(WritePath("/vuqmem/zip_read_bad.zip", osZip));
        bool bError = false;
        const auto aoMembers = ReadAllMembers("/vuqmem/zip_read_bad.zip", &bError);
        EXPECT_TRUE(bError) << "method " << nMethod;
    }
    VUQUnlink("/vuqmem/zip_read_bad.zip");
}

// Truncation at every 1 KiB and flipped bytes all along an archive: errors
// are allowed, crashes, hangs and silently wrong content are not.
TEST_F(ZipReadTest, TruncatedAndFlippedArchivesFailCleanly)
{
    std::vector<RawMember> aoMembers;
    for (int i = 0; i < 6; i++)
    {
        RawMember o{"member" + std::to_string(i) + ".bin",
                    PseudoRandomBytes(1500 + 400 * i, 10 + i),
                    static_cast<uint16_t>(i % 2 ? 8 : 0)};
        if (i == 5)
            o.bZip64Sizes = true;
        aoMembers.push_back(o);
    }
    const std::string osZip = BuildZip(aoMembers);
    const std::string osPath = "/vuqmem/zip_read_damaged.zip";

    for (size_t nCut = 0; nCut < osZip.size(); nCut += 1024)
    {
        ASSERT_TRUE(WritePath(osPath, osZip.substr(0, nCut)));
        bool bError = false;
        ReadAllMembers(osPath, &bError);
        EXPECT_TRUE(bError) << "cut at " << nCut;
    }

    for (size_t nPos = 0; nPos < osZip.size(); nPos += 3)
    {
        std::string osBad = osZip;
        osBad[nPos] ^= 0xA5;
        ASSERT_TRUE(WritePath(osPath, osBad));
        bool bError = false;
        const auto aoRead = ReadAllMembers(osPath, &bError);
        if (bError)
            continue;
        // Without an error every member came back unchanged.
        ASSERT_EQ(aoRead.size(), aoMembers.size()) << "flip at " << nPos;
        for (size_t i = 0; i < aoRead.size(); i++)
            EXPECT_TRUE(aoRead[i].osContent == aoMembers[i].osContent)
                << "flip at " << nPos << " member " << i;
    }
    VUQUnlink(osPath.c_str());
}
