// Reads whose byte count (size times count) overflows 64 bits, on every
// read handler of the file layer: nothing is read or copied, 0 comes back
// and end-of-file is set, also when the product wraps to exactly 0 or to a
// small number that a handler could otherwise serve.
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_vuq.h"
#include "qox_vuq_virtual.h"
#include "qox_vuql_gzip_p.h"

#include "test_vuq_gzip_common.h"
#include "test_vuq_tmpdir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace vuqgziptest;

namespace
{

// Every handle below presents these bytes from its offset 0.
const std::string kPayload = "0123456789abcdefghijklmnopqrstuvwxyz";

constexpr size_t kBit62 = static_cast<size_t>(1) << 62;
constexpr size_t kBit63 = static_cast<size_t>(1) << 63;

struct OverflowCase
{
    size_t nSize;
    size_t nCount;
    const char *pszWhat;
};

const OverflowCase kOverflowCases[] = {
    {kBit62, 8, "2^62 x 8 wraps to 0"},
    {static_cast<size_t>(1) << 32, static_cast<size_t>(1) << 32,
     "2^32 x 2^32 wraps to 0"},
    {kBit63 + 1, 2, "(2^63+1) x 2 wraps to 2"},
    {2, kBit63 + 2, "2 x (2^63+2) wraps to 4"},
    {SIZE_MAX, SIZE_MAX, "max x max wraps to 1"},
    {SIZE_MAX, 2, "max x 2 wraps to max-1"},
};

// Reads 4 bytes, then tries every overflowing read at position 4, then
// goes on reading. Returns "" when the handle behaved, else what went
// wrong. Free of test assertions so that a child process can run it too.
std::string CheckOverflowReads(VUQLFILE *fp)
{
    char achHead[4] = {};
    if (VUQFReadL(achHead, 1, 4, fp) != 4 ||
        std::string(achHead, 4) != kPayload.substr(0, 4))
        return "the first read failed";

    for (const OverflowCase &c : kOverflowCases)
    {
        // Far smaller than any request: a handler that copies anything
        // shows it here (and under AddressSanitizer, past the end).
        char achBuf[64];
        memset(achBuf, '#', sizeof(achBuf));
        const size_t nRet = VUQFReadL(achBuf, c.nSize, c.nCount, fp);
        const std::string osWhat = std::string(c.pszWhat) + ": ";
        if (nRet != 0)
            return osWhat + "returned " + std::to_string(nRet);
        if (VUQFEofL(fp) == 0)
            return osWhat + "end-of-file not set";
        if (VUQFTellL(fp) != 4)
            return osWhat + "moved to " + std::to_string(VUQFTellL(fp));
        if (std::string(achBuf, sizeof(achBuf)) !=
            std::string(sizeof(achBuf), '#'))
            return osWhat + "wrote into the buffer";
        if (VUQFSeekL(fp, 4, SEEK_SET) != 0)
            return osWhat + "the seek back failed";
        if (VUQFEofL(fp) != 0)
            return osWhat + "end-of-file survived the seek";
    }

    char achNext[4] = {};
    if (VUQFReadL(achNext, 1, 4, fp) != 4 ||
        std::string(achNext, 4) != kPayload.substr(4, 4))
        return "the read after the overflowing ones failed";

    // A product that is really 0 is no overflow: nothing moves.
    if (VUQFReadL(achNext, 0, 3, fp) != 0 ||
        VUQFReadL(achNext, 3, 0, fp) != 0 || VUQFTellL(fp) != 8)
        return "a zero product moved the handle";
    return "";
}

/* ------------------------------------------------------------------------ */
/*      Fixtures                                                            */
/* ------------------------------------------------------------------------ */

void PutLE(std::string &os, uint64_t nValue, int nBytes)
{
    for (int i = 0; i < nBytes; i++)
        os.push_back(static_cast<char>((nValue >> (8 * i)) & 0xFF));
}

// A ZIP archive holding the payload twice: "stored.txt" (method 0) and
// "deflated.txt" (method 8).
std::string BuildZip()
{
    struct Member
    {
        const char *pszName;
        uint16_t nMethod;
    };
    const Member aoMembers[] = {{"stored.txt", 0}, {"deflated.txt", 8}};
    const uint32_t nCRC = Crc32Of(kPayload);
    std::string osZip;
    std::string osCentral;
    for (const Member &m : aoMembers)
    {
        const std::string osName = m.pszName;
        const std::string osStored =
            m.nMethod == 8 ? RawDeflate(kPayload) : kPayload;
        const uint64_t nOffset = osZip.size();
        PutLE(osZip, 0x04034b50, 4);
        PutLE(osZip, 20, 2);
        PutLE(osZip, 0, 2);
        PutLE(osZip, m.nMethod, 2);
        PutLE(osZip, 0, 4);
        PutLE(osZip, nCRC, 4);
        PutLE(osZip, osStored.size(), 4);
        PutLE(osZip, kPayload.size(), 4);
        PutLE(osZip, osName.size(), 2);
        PutLE(osZip, 0, 2);
        osZip += osName + osStored;

        PutLE(osCentral, 0x02014b50, 4);
        PutLE(osCentral, 20, 2);
        PutLE(osCentral, 20, 2);
        PutLE(osCentral, 0, 2);
        PutLE(osCentral, m.nMethod, 2);
        PutLE(osCentral, 0x5A8B6000, 4);
        PutLE(osCentral, nCRC, 4);
        PutLE(osCentral, osStored.size(), 4);
        PutLE(osCentral, kPayload.size(), 4);
        PutLE(osCentral, osName.size(), 2);
        PutLE(osCentral, 0, 2);  // extra field
        PutLE(osCentral, 0, 2);  // comment
        PutLE(osCentral, 0, 2);  // disk
        PutLE(osCentral, 0, 2);  // internal attributes
        PutLE(osCentral, 0, 4);  // external attributes
        PutLE(osCentral, nOffset, 4);
        osCentral += osName;
    }
    const uint64_t nCDOffset = osZip.size();
    osZip += osCentral;
    PutLE(osZip, 0x06054b50, 4);
    PutLE(osZip, 0, 2);
    PutLE(osZip, 0, 2);
    PutLE(osZip, 2, 2);
    PutLE(osZip, 2, 2);
    PutLE(osZip, osCentral.size(), 4);
    PutLE(osZip, nCDOffset, 4);
    PutLE(osZip, 0, 2);
    return osZip;
}

class VUQReadOverflowTest : public VUQTmpDirTest
{
  protected:
    void SetUp() override
    {
        VUQTmpDirTest::SetUp();
        ASSERT_TRUE(PutFile(kPlain, kPayload));
        ASSERT_TRUE(PutFile(kPadded, "abc" + kPayload + "xyz"));
        ASSERT_TRUE(PutFile(kGZip, MakeGZipMember(kPayload)));
        ASSERT_TRUE(PutFile(kZip, BuildZip()));
        ASSERT_TRUE(PutFile(
            kSparse, "<VUQSparseFile><SubfileRegion><Filename relative=\"0\">" +
                         std::string(kPlain) +
                         "</Filename><DestinationOffset>0</DestinationOffset>"
                         "<SourceOffset>0</SourceOffset><RegionLength>" +
                         std::to_string(kPayload.size()) +
                         "</RegionLength></SubfileRegion></VUQSparseFile>"));
    }

    void TearDown() override
    {
        VUQRmdirRecursive("/vuqmem/read_overflow");
        VUQTmpDirTest::TearDown();
    }

    static constexpr const char *kPlain = "/vuqmem/read_overflow/plain.bin";
    static constexpr const char *kPadded = "/vuqmem/read_overflow/padded.bin";
    static constexpr const char *kGZip = "/vuqmem/read_overflow/payload.gz";
    static constexpr const char *kZip = "/vuqmem/read_overflow/payload.zip";
    static constexpr const char *kSparse = "/vuqmem/read_overflow/sparse.xml";
};

TEST_F(VUQReadOverflowTest, EveryHandlerSetsEndOfFileAndReadsNothing)
{
    const std::string osLocal = MakeFile("local.bin", kPayload);
    const std::string osPadded = kPadded;

    struct Handler
    {
        const char *pszName;
        std::function<VUQLFILE *()> fnOpen;
    };
    const auto OpenPath = [](const std::string &osPath)
    { return [osPath]() { return VUQFOpenL(osPath.c_str(), "rb"); }; };
    const std::vector<Handler> aoHandlers = {
        {"in-memory", OpenPath(kPlain)},
        {"local", OpenPath(osLocal)},
        {"sub-file, bounded", OpenPath("/vuqsubfile/3_" +
                                       std::to_string(kPayload.size()) + "," +
                                       osPadded)},
        {"sub-file, unbounded", OpenPath("/vuqsubfile/3_0," + osPadded)},
        {"gzip file", OpenPath(std::string("/vuqgzip/") + kGZip)},
        {"gzip decoder alone",
         []() -> VUQLFILE *
         {
             VUQLFILE *fpBase = VUQFOpenL(kGZip, "rb");
             return fpBase ? new VUQGZipHandle(fpBase, kGZip) : nullptr;
         }},
        {"zip member, stored",
         OpenPath(std::string("/vuqzip/") + kZip + "/stored.txt")},
        {"zip member, deflated",
         OpenPath(std::string("/vuqzip/") + kZip + "/deflated.txt")},
        {"sparse file", OpenPath(std::string("/vuqsparse/") + kSparse)},
        {"buffered reader",
         []() -> VUQLFILE *
         {
             VUQLFILE *fpBase = VUQFOpenL(kPlain, "rb");
             return fpBase ? VUQCreateBufferedReaderHandle(fpBase) : nullptr;
         }},
        {"read cache",
         []() -> VUQLFILE *
         {
             VUQLFILE *fpBase = VUQFOpenL(kPlain, "rb");
             return fpBase ? VUQCreateCachedFile(fpBase) : nullptr;
         }},
        {"read cache, small chunks",
         []() -> VUQLFILE *
         {
             VUQLFILE *fpBase = VUQFOpenL(kPlain, "rb");
             return fpBase ? VUQCreateCachedFile(fpBase, 4, 8) : nullptr;
         }},
    };
    for (const Handler &h : aoHandlers)
    {
        VUQLFILE *fp = h.fnOpen();
        ASSERT_NE(fp, nullptr) << h.pszName;
        EXPECT_EQ(CheckOverflowReads(fp), "") << h.pszName;
        VUQFCloseL(fp);
    }
}

TEST_F(VUQReadOverflowTest, LocalFilesThroughTheReadCacheOption)
{
    const std::string osLocal = MakeFile("cached.bin", kPayload);
    QOXConfigOptionSetter oCache("VUQ_CACHE", "YES", false);
    VUQLFILE *fp = VUQFOpenL(osLocal.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(CheckOverflowReads(fp), "");
    VUQFCloseL(fp);
}

// Standard input is consumed once per process: the check runs in a child
// whose standard input is a file.
TEST_F(VUQReadOverflowTest, StandardInput)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    const std::string osPath = MakeFile("stdin.bin", kPayload);
    EXPECT_EXIT(
        {
            if (freopen(osPath.c_str(), "rb", stdin) == nullptr)
                _exit(100);
            VUQLFILE *fp = VUQFOpenL("/vuqstdin/", "rb");
            if (fp == nullptr)
                _exit(101);
            const std::string osWhy = CheckOverflowReads(fp);
            VUQFCloseL(fp);
            if (!osWhy.empty())
            {
                fprintf(stderr, "%s\n", osWhy.c_str());
                _exit(1);
            }
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
