// ZIP writing: the record layout, archives checked by unzip -t and python3
// zipfile (non-ASCII names, Zip64 for large members and for more than
// 65535 members), appending, and refused calls.
//
// The test that streams more than 4 GiB through the public API (about a
// minute) runs only with VOXA_TEST_ZIP_LARGE=YES in the environment; the
// Zip64 size records themselves are always tested, cheaply, with a raw
// member.
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_minizip.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include "test_vuq_archive_util.h"
#include "test_vuq_tmpdir.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <string>
#include <vector>

using namespace archive_test;

namespace
{

void PutLE(std::string &os, uint64_t nValue, int nBytes)
{
    for (int i = 0; i < nBytes; i++)
        os.push_back(static_cast<char>((nValue >> (8 * i)) & 0xFF));
}

uint64_t GetLE(const std::string &os, size_t nPos, int nBytes)
{
    uint64_t n = 0;
    for (int i = nBytes - 1; i >= 0; i--)
        n = (n << 8) | static_cast<unsigned char>(os[nPos + i]);
    return n;
}

uint32_t CRC(const std::string &os)
{
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef *>(os.data()),
              static_cast<uInt>(os.size())));
}

struct Member
{
    std::string osName;
    std::string osContent;
    bool bCompressed;
};

bool WriteZip(const std::string &osPath, const std::vector<Member> &aoMembers,
              QSLConstList papszOptions = nullptr)
{
    void *hZip = QOXCreateZip(osPath.c_str(), papszOptions);
    if (hZip == nullptr)
        return false;
    bool bOK = true;
    for (const Member &m : aoMembers)
    {
        const char *const apszOpt[] = {
            m.bCompressed ? "COMPRESSED=YES" : "COMPRESSED=NO", nullptr};
        bOK &= QOXCreateFileInZip(hZip, m.osName.c_str(), apszOpt) == QE_None;
        // Written in uneven pieces, as callers do.
        for (size_t nPos = 0; nPos < m.osContent.size(); nPos += 7777)
        {
            const size_t nChunk = std::min<size_t>(7777, m.osContent.size() - nPos);
            bOK &= QOXWriteFileInZip(hZip, m.osContent.data() + nPos,
                                     static_cast<int>(nChunk)) == QE_None;
        }
        bOK &= QOXCloseFileInZip(hZip) == QE_None;
    }
    return (QOXCloseZip(hZip) == QE_None) && bOK;
}

// Every member read back through the library: name -> content.
std::map<std::string, std::string> ReadBack(const std::string &osPath,
                                             bool *pbError)
{
    std::map<std::string, std::string> oOut;
    *pbError = false;
    unzFile hZip = qox_unzOpen(osPath.c_str());
    if (hZip == nullptr)
    {
        *pbError = true;
        return oOut;
    }
    for (int nErr = qox_unzGoToFirstFile(hZip); nErr == UNZ_OK;
         nErr = qox_unzGoToNextFile(hZip))
    {
        char szName[8193] = {};
        if (qox_unzGetCurrentFileInfo(hZip, nullptr, szName, 8192, nullptr, 0,
                                      nullptr, 0) != UNZ_OK ||
            qox_unzOpenCurrentFile(hZip) != UNZ_OK)
        {
            *pbError = true;
            break;
        }
        std::string osContent;
        char achBuf[65536];
        int nRead;
        while ((nRead = qox_unzReadCurrentFile(hZip, achBuf, sizeof(achBuf))) > 0)
            osContent.append(achBuf, nRead);
        if (nRead < 0 || qox_unzCloseCurrentFile(hZip) != UNZ_OK)
            *pbError = true;
        oOut[szName] = osContent;
    }
    qox_unzClose(hZip);
    return oOut;
}

class ZipWriteTest : public VUQTmpDirTest
{
  protected:
    QuietErrors m_oQuiet;
};

const std::string osE_UTF8 = "\xc3\xa9.txt";  // é.txt

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Record layout                                                       */
/* ------------------------------------------------------------------------ */

TEST_F(ZipWriteTest, RecordLayoutOfOneStoredMember)
{
    for (const bool bZip64 : {true, false})
    {
        QOXConfigOptionSetter oSetter("QOX_CREATE_ZIP64", bZip64 ? nullptr : "OFF",
                                      false);
        const std::string osPath = "/vuqmem/zip_write_layout.zip";
        ASSERT_TRUE(WriteZip(osPath, {{"a.txt", "abc", false}}));
        const std::string osZip = ReadPath(osPath);
        VUQUnlink(osPath.c_str());

        const uint32_t nCRC = CRC("abc");
        std::string osLocal;
        PutLE(osLocal, 0x04034b50, 4);
        PutLE(osLocal, bZip64 ? 45 : 20, 2);
        PutLE(osLocal, 0, 2);  // flags
        PutLE(osLocal, 0, 2);  // stored
        PutLE(osLocal, 0, 4);  // date-time
        PutLE(osLocal, nCRC, 4);
        PutLE(osLocal, 3, 4);
        PutLE(osLocal, 3, 4);
        PutLE(osLocal, 5, 2);
        PutLE(osLocal, bZip64 ? 20 : 0, 2);
        osLocal += "a.txt";
        if (bZip64)
        {
            PutLE(osLocal, 1, 2);
            PutLE(osLocal, 16, 2);
            osLocal += std::string(16, '\0');
        }
        std::string osCentral;
        PutLE(osCentral, 0x02014b50, 4);
        PutLE(osCentral, bZip64 ? 45 : 0, 2);
        PutLE(osCentral, bZip64 ? 45 : 20, 2);
        PutLE(osCentral, 0, 2);
        PutLE(osCentral, 0, 2);
        PutLE(osCentral, 0, 4);
        PutLE(osCentral, nCRC, 4);
        PutLE(osCentral, 3, 4);
        PutLE(osCentral, 3, 4);
        PutLE(osCentral, 5, 2);
        PutLE(osCentral, 0, 2);  // extra
        PutLE(osCentral, 0, 2);  // comment
        PutLE(osCentral, 0, 2);  // disk
        PutLE(osCentral, 0, 2);  // internal attributes
        PutLE(osCentral, 0, 4);  // external attributes
        PutLE(osCentral, 0, 4);  // local header offset
        osCentral += "a.txt";
        std::string osEnd;
        PutLE(osEnd, 0x06054b50, 4);
        PutLE(osEnd, 0, 2);
        PutLE(osEnd, 0, 2);
        PutLE(osEnd, 1, 2);
        PutLE(osEnd, 1, 2);
        PutLE(osEnd, osCentral.size(), 4);
        PutLE(osEnd, osLocal.size() + 3, 4);
        PutLE(osEnd, 0, 2);
        EXPECT_TRUE(osZip == osLocal + "abc" + osCentral + osEnd)
            << "zip64 " << bZip64;
    }
}

TEST_F(ZipWriteTest, NonASCIINameGetsCodePageAndUnicodePathField)
{
    const std::string osPath = "/vuqmem/zip_write_name.zip";
    ASSERT_TRUE(WriteZip(osPath, {{osE_UTF8, "x", false}}));
    const std::string osZip = ReadPath(osPath);

    const std::string osStored = "\x82.txt";
    std::string osField;
    PutLE(osField, 0x7075, 2);
    PutLE(osField, osE_UTF8.size() + 5, 2);
    osField.push_back(1);
    PutLE(osField, CRC(osStored), 4);
    osField += osE_UTF8;

    // Local header: flag bit 11 clear, stored name, then the field.
    EXPECT_EQ(GetLE(osZip, 6, 2) & 0x800, 0U);
    EXPECT_EQ(GetLE(osZip, 26, 2), osStored.size());
    EXPECT_EQ(GetLE(osZip, 28, 2), osField.size() + 20);
    EXPECT_EQ(osZip.substr(30, osStored.size()), osStored);
    EXPECT_EQ(osZip.substr(30 + osStored.size(), osField.size()), osField);
    // Central header: the same name and field.
    const size_t nCentral = osZip.find(std::string("PK\x01\x02", 4));
    ASSERT_NE(nCentral, std::string::npos);
    EXPECT_EQ(GetLE(osZip, nCentral + 8, 2) & 0x800, 0U);
    EXPECT_EQ(osZip.substr(nCentral + 46, osStored.size() + osField.size()),
              osStored + osField);

    // Read back under the UTF-8 name, with and without the field's help.
    bool bError = false;
    auto oRead = ReadBack(osPath, &bError);
    EXPECT_FALSE(bError);
    EXPECT_EQ(oRead.count(osE_UTF8), 1U);

    // Another code page for the stored name.
    {
        QOXConfigOptionSetter oSetter("QOX_ZIP_ENCODING", "ISO-8859-1", false);
        ASSERT_TRUE(WriteZip(osPath, {{osE_UTF8, "x", false}}));
        const std::string osZip2 = ReadPath(osPath);
        EXPECT_EQ(osZip2.substr(30, 5), "\xe9.txt");
    }
    VUQUnlink(osPath.c_str());
}

/* ------------------------------------------------------------------------ */
/*      Archives checked by outside tools                                   */
/* ------------------------------------------------------------------------ */

TEST_F(ZipWriteTest, ArchivesPassUnzipAndPythonZipfile)
{
    const std::vector<Member> aoMembers{
        {"stored.bin", PseudoRandomBytes(100000, 41), false},
        {"dir/deflated.txt", std::string(600000, 'z') + "end", true},
        {"dir/random.bin", PseudoRandomBytes(300000, 42), true},
        {osE_UTF8, "accented", true},
        {"\xe6\x97\xa5\xe6\x9c\xac.txt", "no CP437 form", true},  // 日本.txt
        {"empty.txt", "", true},
        {"emptydir/", "", false},
    };
    // Also with several compression threads.
    for (const char *pszThreads : {"1", "4"})
    {
        QOXConfigOptionSetter oSetter("VOXA_NUM_THREADS", pszThreads, false);
        const std::string osPath = Path(std::string("out") + pszThreads + ".zip");
        ASSERT_TRUE(WriteZip(osPath, aoMembers));

        bool bError = false;
        auto oRead = ReadBack(osPath, &bError);
        EXPECT_FALSE(bError);
        for (const Member &m : aoMembers)
        {
            // A name without a CP437 form comes back through the field.
            ASSERT_EQ(oRead.count(m.osName), 1U) << m.osName;
            EXPECT_TRUE(oRead[m.osName] == m.osContent) << m.osName;
        }

        if (HaveTool("unzip"))
        {
            std::string osOut;
            EXPECT_EQ(RunCommand("unzip -t '" + osPath + "'", &osOut), 0) << osOut;
        }
        if (HaveTool("python3"))
        {
            // Python reads the stored code-page names; the CRC of every
            // member is checked by testzip.
            std::string osOut;
            const std::string osScript = R"(
import zipfile, sys
with zipfile.ZipFile(')" + osPath + R"(') as z:
    assert z.testzip() is None
    names = z.namelist()
    assert 'stored.bin' in names and 'dir/deflated.txt' in names, names
    assert '\u00e9.txt' in names, names
    assert z.read('dir/deflated.txt').endswith(b'zend')
    assert z.getinfo('emptydir/').is_dir()
    assert len(names) == 7, names
)";
            EXPECT_EQ(RunPython(osScript, &osOut), 0) << osOut;
        }
    }
}

TEST_F(ZipWriteTest, MoreThan65535MembersUseZip64EndRecords)
{
    const std::string osPath = Path("many.zip");
    void *hZip = QOXCreateZip(osPath.c_str(), nullptr);
    ASSERT_NE(hZip, nullptr);
    const char *const apszStored[] = {"COMPRESSED=NO", nullptr};
    const int nCount = 65536;
    for (int i = 0; i < nCount; i++)
    {
        const std::string osName = "m" + std::to_string(i);
        ASSERT_EQ(QOXCreateFileInZip(hZip, osName.c_str(), apszStored), QE_None);
        ASSERT_EQ(QOXWriteFileInZip(hZip, osName.data(),
                                    static_cast<int>(osName.size())),
                  QE_None);
        ASSERT_EQ(QOXCloseFileInZip(hZip), QE_None);
    }
    ASSERT_EQ(QOXCloseZip(hZip), QE_None);

    const std::string osZip = ReadFile(osPath);
    const size_t nEnd = osZip.size() - 22;
    EXPECT_EQ(GetLE(osZip, nEnd, 4), 0x06054b50U);
    EXPECT_EQ(GetLE(osZip, nEnd + 8, 2), 0xFFFFU);
    EXPECT_EQ(GetLE(osZip, nEnd + 10, 2), 0xFFFFU);
    const size_t nLocator = nEnd - 20;
    EXPECT_EQ(GetLE(osZip, nLocator, 4), 0x07064b50U);
    EXPECT_EQ(GetLE(osZip, nLocator + 16, 4), 1U);
    const size_t nZip64End = GetLE(osZip, nLocator + 8, 8);
    EXPECT_EQ(nZip64End, nLocator - 56);
    EXPECT_EQ(GetLE(osZip, nZip64End, 4), 0x06064b50U);
    EXPECT_EQ(GetLE(osZip, nZip64End + 24, 8), static_cast<uint64_t>(nCount));
    EXPECT_EQ(GetLE(osZip, nZip64End + 32, 8), static_cast<uint64_t>(nCount));

    unzFile hUnz = qox_unzOpen(osPath.c_str());
    ASSERT_NE(hUnz, nullptr);
    unz_global_info sInfo;
    qox_unzGetGlobalInfo(hUnz, &sInfo);
    EXPECT_EQ(sInfo.number_entry, static_cast<uint64_t>(nCount));
    EXPECT_EQ(qox_unzLocateFile(hUnz, "m65535", 1), UNZ_OK);
    qox_unzClose(hUnz);

    if (HaveTool("python3"))
    {
        std::string osOut;
        EXPECT_EQ(RunPython(R"(
import zipfile
with zipfile.ZipFile(')" + osPath + R"(') as z:
    names = z.namelist()
    assert len(names) == 65536, len(names)
    assert z.read('m65535') == b'm65535'
    assert z.testzip() is None
)", &osOut), 0) << osOut;
    }
    if (HaveTool("unzip"))
    {
        std::string osOut;
        EXPECT_EQ(RunCommand("unzip -tq '" + osPath + "'", &osOut), 0) << osOut;
    }
}

// A member of more than 4 GiB, cheaply: its raw deflate data is made of
// one compressed 1 MiB block of zeros repeated (each block ends with a full
// flush, so blocks do not refer to each other), written as a raw member.
TEST_F(ZipWriteTest, Zip64SizesOfARawMemberOver4GiB)
{
    z_stream s{};
    ASSERT_EQ(deflateInit2(&s, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    const std::string osZeros(1 << 20, '\0');
    std::string osBlock(1 << 16, '\0');
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(osZeros.data()));
    s.avail_in = static_cast<uInt>(osZeros.size());
    s.next_out = reinterpret_cast<Bytef *>(&osBlock[0]);
    s.avail_out = static_cast<uInt>(osBlock.size());
    ASSERT_EQ(deflate(&s, Z_FULL_FLUSH), Z_OK);
    osBlock.resize(osBlock.size() - s.avail_out);
    std::string osTail(64, '\0');
    s.next_out = reinterpret_cast<Bytef *>(&osTail[0]);
    s.avail_out = static_cast<uInt>(osTail.size());
    ASSERT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    osTail.resize(osTail.size() - s.avail_out);
    deflateEnd(&s);

    const int nBlocks = 4097;  // 4 GiB + 1 MiB
    const uint64_t nSize = static_cast<uint64_t>(nBlocks) << 20;
    const uLong nBlockCRC = crc32(0, reinterpret_cast<const Bytef *>(osZeros.data()),
                                  static_cast<uInt>(osZeros.size()));
    uLong nCRC = 0;
    for (int i = 0; i < nBlocks; i++)
        nCRC = crc32_combine(nCRC, nBlockCRC, 1 << 20);

    const std::string osPath = Path("big_raw.zip");
    zipFile hZip = qox_zipOpen(osPath.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(hZip, nullptr);
    ASSERT_EQ(qox_zipOpenNewFileInZip2(hZip, "zeros.bin", nullptr, nullptr, 0,
                                       nullptr, 0, nullptr, 8, 6, 1),
              ZIP_OK);
    for (int i = 0; i < nBlocks; i++)
        ASSERT_EQ(qox_zipWriteInFileInZip(hZip, osBlock.data(),
                                          static_cast<unsigned>(osBlock.size())),
                  ZIP_OK);
    ASSERT_EQ(qox_zipWriteInFileInZip(hZip, osTail.data(),
                                      static_cast<unsigned>(osTail.size())),
              ZIP_OK);
    ASSERT_EQ(qox_zipCloseFileInZipRaw(hZip, nSize, static_cast<uint32_t>(nCRC)),
              ZIP_OK);
    ASSERT_EQ(qox_zipOpenNewFileInZip(hZip, "after.txt", nullptr, nullptr, 0,
                                      nullptr, 0, nullptr, 0, 0),
              ZIP_OK);
    ASSERT_EQ(qox_zipWriteInFileInZip(hZip, "tail", 4), ZIP_OK);
    ASSERT_EQ(qox_zipClose(hZip, "archive comment"), ZIP_OK);

    // The central record holds the size in its Zip64 block.
    unzFile hUnz = qox_unzOpen(osPath.c_str());
    ASSERT_NE(hUnz, nullptr);
    unz_file_info sInfo;
    ASSERT_EQ(qox_unzGetCurrentFileInfo(hUnz, &sInfo, nullptr, 0, nullptr, 0,
                                        nullptr, 0),
              UNZ_OK);
    EXPECT_EQ(sInfo.uncompressed_size, nSize);
    EXPECT_EQ(sInfo.version_needed, 45U);
    char szComment[64] = {};
    EXPECT_EQ(qox_unzGetGlobalComment(hUnz, szComment, sizeof(szComment)), 15);
    EXPECT_STREQ(szComment, "archive comment");
    qox_unzClose(hUnz);

    if (HaveTool("python3"))
    {
        std::string osOut;
        EXPECT_EQ(RunPython(R"(
import zipfile
with zipfile.ZipFile(')" + osPath + R"(') as z:
    i = z.getinfo('zeros.bin')
    assert i.file_size == )" + std::to_string(nSize) + R"(, i.file_size
    assert z.read('after.txt') == b'tail'
    assert z.comment == b'archive comment'
)", &osOut), 0) << osOut;
    }
    if (HaveTool("unzip"))
    {
        // unzip -t would inflate the 4 GiB (about 20 s): the listing checks
        // the records; the full test runs with VOXA_TEST_ZIP_LARGE.
        std::string osOut;
        const char *pszLarge = getenv("VOXA_TEST_ZIP_LARGE");
        const bool bFull = pszLarge != nullptr && QOXTestBool(pszLarge);
        EXPECT_EQ(RunCommand(std::string(bFull ? "unzip -tq '" : "unzip -lv '") +
                                 osPath + "'",
                             &osOut),
                  0)
            << osOut;
        if (!bFull)
        {
            EXPECT_NE(osOut.find(std::to_string(nSize)), std::string::npos)
                << osOut;
        }
    }
}

TEST_F(ZipWriteTest, MemberOver4GiBThroughThePublicAPI)
{
    const char *pszLarge = getenv("VOXA_TEST_ZIP_LARGE");
    if (pszLarge == nullptr || !QOXTestBool(pszLarge))
        GTEST_SKIP() << "set VOXA_TEST_ZIP_LARGE=YES to run (about a minute)";

    const std::string osPath = Path("big.zip");
    QOXConfigOptionSetter oSetter("VOXA_NUM_THREADS", "ALL_CPUS", false);
    void *hZip = QOXCreateZip(osPath.c_str(), nullptr);
    ASSERT_NE(hZip, nullptr);
    ASSERT_EQ(QOXCreateFileInZip(hZip, "zeros.bin", nullptr), QE_None);
    const std::string osZeros(1 << 24, '\0');
    const uint64_t nSize = (uint64_t(1) << 32) + 12345;
    for (uint64_t nDone = 0; nDone < nSize;)
    {
        const size_t nChunk =
            static_cast<size_t>(std::min<uint64_t>(osZeros.size(), nSize - nDone));
        ASSERT_EQ(QOXWriteFileInZip(hZip, osZeros.data(), static_cast<int>(nChunk)),
                  QE_None);
        nDone += nChunk;
    }
    ASSERT_EQ(QOXCloseFileInZip(hZip), QE_None);
    ASSERT_EQ(QOXCreateFileInZip(hZip, "after.txt", nullptr), QE_None);
    ASSERT_EQ(QOXWriteFileInZip(hZip, "tail", 4), QE_None);
    ASSERT_EQ(QOXCloseZip(hZip), QE_None);

    if (HaveTool("unzip"))
    {
        std::string osOut;
        EXPECT_EQ(RunCommand("unzip -tq '" + osPath + "'", &osOut), 0) << osOut;
    }
    if (HaveTool("python3"))
    {
        std::string osOut;
        EXPECT_EQ(RunPython(R"(
import zipfile
with zipfile.ZipFile(')" + osPath + R"(') as z:
    assert z.getinfo('zeros.bin').file_size == )" + std::to_string(nSize) + R"(
    assert z.read('after.txt') == b'tail'
)", &osOut), 0) << osOut;
    }
}

/* ------------------------------------------------------------------------ */
/*      Appending                                                           */
/* ------------------------------------------------------------------------ */

TEST_F(ZipWriteTest, AppendKeepsMembersAndComment)
{
    if (!HaveTool("python3"))
        GTEST_SKIP() << "python3 not available";
    const std::string osPath = Path("append.zip");
    std::string osOut;
    ASSERT_EQ(RunPython(R"(
import zipfile
with zipfile.ZipFile(')" + osPath + R"(', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('old.txt', 'old content' * 100)
    z.writestr('\u00e9t\u00e9.txt', 'summer')
    z.comment = b'kept comment'
print(zipfile.ZipFile(')" + osPath + R"(').start_dir)
)", &osOut), 0) << osOut;
    const uint64_t nOldCentral = std::stoull(osOut);

    const char *const apszAppend[] = {"APPEND=TRUE", nullptr};
    void *hZip = QOXCreateZip(osPath.c_str(), apszAppend);
    ASSERT_NE(hZip, nullptr);
    // Names already present count, whatever their letter case.
    QOXErrorReset();
    EXPECT_EQ(QOXCreateFileInZip(hZip, "OLD.TXT", nullptr), QE_Failure);
    EXPECT_STREQ(QOXGetLastErrorMsg(), "OLD.TXT already exists in ZIP file");
    EXPECT_EQ(QOXCreateFileInZip(hZip, "\xc3\xa9t\xc3\xa9.txt", nullptr),
              QE_Failure);
    ASSERT_EQ(QOXCreateFileInZip(hZip, "new.txt", nullptr), QE_None);
    ASSERT_EQ(QOXWriteFileInZip(hZip, "fresh", 5), QE_None);
    ASSERT_EQ(QOXCloseZip(hZip), QE_None);

    EXPECT_EQ(RunPython(R"(
import zipfile
with zipfile.ZipFile(')" + osPath + R"(') as z:
    assert z.testzip() is None
    assert z.read('old.txt') == b'old content' * 100
    assert z.read('\u00e9t\u00e9.txt') == b'summer'
    assert z.read('new.txt') == b'fresh'
    assert z.comment == b'kept comment', z.comment
    assert z.getinfo('new.txt').header_offset == )" +
                            std::to_string(nOldCentral) + R"(
)", &osOut), 0) << osOut;
    if (HaveTool("unzip"))
    {
        EXPECT_EQ(RunCommand("unzip -tq '" + osPath + "'", &osOut), 0) << osOut;
    }

    EXPECT_EQ(QOXCreateZip(Path("missing.zip").c_str(), apszAppend), nullptr);
}

/* ------------------------------------------------------------------------ */
/*      Refused calls                                                       */
/* ------------------------------------------------------------------------ */

TEST_F(ZipWriteTest, RefusedCalls)
{
    const std::string osPath = "/vuqmem/zip_write_refused.zip";
    void *hZip = QOXCreateZip(osPath.c_str(), nullptr);
    ASSERT_NE(hZip, nullptr);
    // No member open.
    EXPECT_EQ(QOXWriteFileInZip(hZip, "x", 1), QE_Failure);
    EXPECT_EQ(QOXCloseFileInZip(hZip), QE_Failure);

    ASSERT_EQ(QOXCreateFileInZip(hZip, "a.txt", nullptr), QE_None);
    QOXErrorReset();
    EXPECT_EQ(QOXCreateFileInZip(hZip, "A.TXT", nullptr), QE_Failure);
    EXPECT_STREQ(QOXGetLastErrorMsg(), "A.TXT already exists in ZIP file");
    // A name too long for its 16-bit length field.
    EXPECT_EQ(QOXCreateFileInZip(hZip, std::string(70000, 'n').c_str(), nullptr),
              QE_Failure);
    EXPECT_EQ(QOXCloseZip(hZip), QE_None);

    EXPECT_EQ(QOXCreateFileInZip(nullptr, "a", nullptr), QE_Failure);
    EXPECT_EQ(QOXWriteFileInZip(nullptr, "a", 1), QE_Failure);
    EXPECT_EQ(QOXCloseFileInZip(nullptr), QE_Failure);
    EXPECT_EQ(QOXCloseZip(nullptr), QE_Failure);

    zipFile hRaw = qox_zipOpen(osPath.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(hRaw, nullptr);
    EXPECT_EQ(qox_zipOpenNewFileInZip3(hRaw, "m", nullptr, nullptr, 0, nullptr,
                                       0, nullptr, 12, 0, 0, -15, 8, 0, nullptr,
                                       0),
              ZIP_PARAMERROR);
    EXPECT_EQ(qox_zipOpenNewFileInZip3(hRaw, "m", nullptr, nullptr, 0, nullptr,
                                       0, nullptr, 0, 0, 0, -15, 8, 0, "pwd", 0),
              ZIP_PARAMERROR);
    EXPECT_EQ(qox_zipWriteInFileInZip(hRaw, "x", 1), ZIP_PARAMERROR);
    EXPECT_EQ(qox_zipClose(hRaw, nullptr), ZIP_OK);
    EXPECT_EQ(qox_zipClose(nullptr, nullptr), ZIP_PARAMERROR);

    // A member that reached 4 GiB cannot be finished without Zip64 blocks.
    {
        QOXConfigOptionSetter oSetter("QOX_CREATE_ZIP64", "OFF", false);
        hRaw = qox_zipOpen(osPath.c_str(), APPEND_STATUS_CREATE);
        ASSERT_NE(hRaw, nullptr);
        ASSERT_EQ(qox_zipOpenNewFileInZip2(hRaw, "r", nullptr, nullptr, 0,
                                           nullptr, 0, nullptr, 8, 6, 1),
                  ZIP_OK);
        EXPECT_EQ(qox_zipCloseFileInZipRaw(hRaw, uint64_t(1) << 32, 0),
                  ZIP_BADZIPFILE);
        qox_zipClose(hRaw, nullptr);
    }
    VUQUnlink(osPath.c_str());
}

TEST_F(ZipWriteTest, MemberDatesAndAttributes)
{
    const std::string osPath = "/vuqmem/zip_write_date.zip";
    zipFile hZip = qox_zipOpen(osPath.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(hZip, nullptr);
    zip_fileinfo sInfo{};
    sInfo.tmz_date = {58, 45, 13, 29, 1, 2024};  // 2024-02-29 13:45:58
    sInfo.external_fa = 0x81A40000U;
    ASSERT_EQ(qox_zipOpenNewFileInZip(hZip, "dated", &sInfo, nullptr, 0,
                                      nullptr, 0, nullptr, 8, 9),
              ZIP_OK);
    ASSERT_EQ(qox_zipWriteInFileInZip(hZip, "x", 1), ZIP_OK);
    // An explicit DOS date-time wins over the broken-down date.
    sInfo.dosDate = 0x21000000;  // 1996-08-00 00:00:00
    ASSERT_EQ(qox_zipOpenNewFileInZip(hZip, "dos", &sInfo, nullptr, 0, nullptr,
                                      0, nullptr, 0, 0),
              ZIP_OK);
    ASSERT_EQ(qox_zipClose(hZip, nullptr), ZIP_OK);

    unzFile hUnz = qox_unzOpen(osPath.c_str());
    ASSERT_NE(hUnz, nullptr);
    unz_file_info sRead;
    ASSERT_EQ(qox_unzGetCurrentFileInfo(hUnz, &sRead, nullptr, 0, nullptr, 0,
                                        nullptr, 0),
              UNZ_OK);
    EXPECT_EQ(sRead.tmu_date.tm_year, 2024);
    EXPECT_EQ(sRead.tmu_date.tm_mon, 1);
    EXPECT_EQ(sRead.tmu_date.tm_mday, 29);
    EXPECT_EQ(sRead.tmu_date.tm_hour, 13);
    EXPECT_EQ(sRead.tmu_date.tm_min, 45);
    EXPECT_EQ(sRead.tmu_date.tm_sec, 58);
    EXPECT_EQ(sRead.external_fa, 0x81A40000U);
    EXPECT_EQ(sRead.flag, 2U);  // level 9
    int nMethod = -1;
    int nLevel = -1;
    ASSERT_EQ(qox_unzOpenCurrentFile2(hUnz, &nMethod, &nLevel, 0), UNZ_OK);
    EXPECT_EQ(nMethod, 8);
    EXPECT_EQ(nLevel, 9);
    qox_unzCloseCurrentFile(hUnz);
    ASSERT_EQ(qox_unzGoToNextFile(hUnz), UNZ_OK);
    ASSERT_EQ(qox_unzGetCurrentFileInfo(hUnz, &sRead, nullptr, 0, nullptr, 0,
                                        nullptr, 0),
              UNZ_OK);
    EXPECT_EQ(sRead.dosDate, 0x21000000U);
    EXPECT_EQ(sRead.tmu_date.tm_year, 1996);
    qox_unzClose(hUnz);
    VUQUnlink(osPath.c_str());
}

TEST_F(ZipWriteTest, MemberCommentStaysAfterZip64Block)
{
    // A raw member whose size needs a Zip64 block in the central record,
    // with a member comment: the block must not overwrite the comment.
    const std::string osPath = Path("comment.zip");
    zipFile hZip = qox_zipOpen(osPath.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(hZip, nullptr);
    ASSERT_EQ(qox_zipOpenNewFileInZip2(hZip, "r.bin", nullptr, nullptr, 0,
                                       nullptr, 0, "member comment", 0, 0, 1),
              ZIP_OK);
    ASSERT_EQ(qox_zipWriteInFileInZip(hZip, "abc", 3), ZIP_OK);
    // Claims 4 GiB of uncompressed data for a stored member: inconsistent,
    // but enough to need the Zip64 block.
    ASSERT_EQ(qox_zipCloseFileInZipRaw(hZip, uint64_t(1) << 32, 0), ZIP_OK);
    ASSERT_EQ(qox_zipClose(hZip, nullptr), ZIP_OK);

    if (!HaveTool("python3"))
        GTEST_SKIP() << "python3 not available";
    std::string osOut;
    EXPECT_EQ(RunPython(R"(
import zipfile
with zipfile.ZipFile(')" + osPath + R"(') as z:
    i = z.getinfo('r.bin')
    assert i.comment == b'member comment', i.comment
    assert i.file_size == 1 << 32, i.file_size
)", &osOut), 0) << osOut;
}
