// "/vuqsparse/": files assembled from an XML description of regions.
#include <gtest/gtest.h>

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_vuq.h"

#include "test_vuq_tmpdir.h"

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Writes an in-memory file.
void PutMem(const std::string &osPath, const std::string &osContent)
{
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(VUQFWriteL(osContent.data(), 1, osContent.size(), fp),
              osContent.size());
    VUQFCloseL(fp);
}

// Source bytes that tell their offsets apart.
std::string Pattern(size_t nLen, int nSeed)
{
    std::string os(nLen, '\0');
    for (size_t i = 0; i < nLen; ++i)
        os[i] = static_cast<char>((i * 13 + nSeed * 101 + 1) & 0xFF);
    return os;
}

std::string SubfileRegion(const std::string &osFile, uint64_t nDst,
                          uint64_t nSrc, uint64_t nLen, bool bRelative = false)
{
    return "<SubfileRegion><Filename relative=\"" +
           std::string(bRelative ? "1" : "0") + "\">" + osFile +
           "</Filename><DestinationOffset>" + std::to_string(nDst) +
           "</DestinationOffset><SourceOffset>" + std::to_string(nSrc) +
           "</SourceOffset><RegionLength>" + std::to_string(nLen) +
           "</RegionLength></SubfileRegion>";
}

std::string ConstantRegion(uint64_t nDst, uint64_t nLen, const std::string &osValue)
{
    return "<ConstantRegion><DestinationOffset>" + std::to_string(nDst) +
           "</DestinationOffset><RegionLength>" + std::to_string(nLen) +
           "</RegionLength><Value>" + osValue + "</Value></ConstantRegion>";
}

// Collects the debug messages and failures of the calling thread.
class Capture
{
  public:
    Capture() : m_oDebug("QOX_DEBUG", "ON", false)
    {
        QOXInstallErrorHandlerAccumulator(m_aoErrors);
    }
    ~Capture()
    {
        QOXUninstallErrorHandlerAccumulator();
    }
    int Count(const std::string &osFragment) const
    {
        int n = 0;
        for (const auto &o : m_aoErrors)
            n += o.msg.find(osFragment) != std::string::npos ? 1 : 0;
        return n;
    }

  private:
    QOXConfigOptionSetter m_oDebug;
    std::vector<QOXErrorHandlerAccumulatorStruct> m_aoErrors{};
};

class VUQSparseTest : public VUQTmpDirTest
{
  protected:
    void TearDown() override
    {
        for (const auto &os : m_aosMem)
            VUQUnlink(os.c_str());
        VUQTmpDirTest::TearDown();
    }

    // Writes a description into memory and returns its "/vuqsparse/" path.
    std::string Describe(const std::string &osName, const std::string &osBody,
                         const std::string &osLength = "")
    {
        const std::string osPath = "/vuqmem/sparse_test/" + osName;
        std::string osXML = "<VUQSparseFile>";
        if (!osLength.empty())
            osXML += "<Length>" + osLength + "</Length>";
        osXML += osBody + "</VUQSparseFile>";
        PutMem(osPath, osXML);
        m_aosMem.push_back(osPath);
        return "/vuqsparse/" + osPath;
    }

    std::string Mem(const std::string &osName, const std::string &osContent)
    {
        const std::string osPath = "/vuqmem/sparse_test/" + osName;
        PutMem(osPath, osContent);
        m_aosMem.push_back(osPath);
        return osPath;
    }

    // Reads nBytes from nOffset; returns what Read delivered.
    static std::string ReadAt(VUQLFILE *fp, uint64_t nOffset, size_t nBytes,
                              size_t *pnRet = nullptr)
    {
        std::string osBuf(nBytes, '\x55');
        EXPECT_EQ(VUQFSeekL(fp, nOffset, SEEK_SET), 0);
        const size_t nRet = VUQFReadL(&osBuf[0], 1, nBytes, fp);
        if (pnRet)
            *pnRet = nRet;
        osBuf.resize(nRet);
        return osBuf;
    }

    std::vector<std::string> m_aosMem{};
};

TEST_F(VUQSparseTest, OneSubfileRegion)
{
    const std::string osSrc = Pattern(300, 1);
    const std::string osF = Mem("f.bin", osSrc);
    const std::string osSparse = Describe("one.xml", SubfileRegion(osF, 0, 0, 100));

    VUQStatRecord sStat;
    ASSERT_EQ(VUQStatL(osSparse.c_str(), &sStat), 0);
    EXPECT_EQ(sStat.st_size, 100);
    EXPECT_TRUE(VUQ_ISREG(sStat.st_mode));

    VUQLFILE *fp = VUQFOpenL(osSparse.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(ReadAt(fp, 0, 200), osSrc.substr(0, 100));
    EXPECT_TRUE(VUQFEofL(fp));
    EXPECT_EQ(VUQFTellL(fp), 100U);
    EXPECT_EQ(ReadAt(fp, 40, 10), osSrc.substr(40, 10));
    EXPECT_FALSE(VUQFEofL(fp));
    EXPECT_EQ(VUQFCloseL(fp), 0);
}

TEST_F(VUQSparseTest, ConstantRegionAndLength)
{
    const std::string osSparse =
        Describe("const.xml", ConstantRegion(10, 5, "255"), "1000");
    VUQLFILE *fp = VUQFOpenL(osSparse.c_str(), "r");
    ASSERT_NE(fp, nullptr);

    std::string osExpected(1000, '\0');
    osExpected.replace(10, 5, 5, '\xFF');
    size_t nRet = 0;
    EXPECT_EQ(ReadAt(fp, 0, 1000, &nRet), osExpected);
    EXPECT_EQ(nRet, 1000U);
    EXPECT_FALSE(VUQFEofL(fp));
    EXPECT_EQ(ReadAt(fp, 0, 1001, &nRet), osExpected);
    EXPECT_EQ(nRet, 1000U);
    EXPECT_TRUE(VUQFEofL(fp));

    // At or past the end: nothing, end of file.
    EXPECT_EQ(ReadAt(fp, 1000, 10, &nRet), "");
    EXPECT_TRUE(VUQFEofL(fp));
    EXPECT_EQ(ReadAt(fp, 5000, 10, &nRet), "");

    // Whole elements.
    ASSERT_EQ(VUQFSeekL(fp, 996, SEEK_SET), 0);
    char abyBuf[12];
    EXPECT_EQ(VUQFReadL(abyBuf, 3, 4, fp), 1U);  // 4 bytes left: one element
    EXPECT_EQ(VUQFTellL(fp), 1000U);
    VUQFCloseL(fp);

    VUQStatRecord sStat;
    ASSERT_EQ(VUQStatL(osSparse.c_str(), &sStat), 0);
    EXPECT_EQ(sStat.st_size, 1000);
}

TEST_F(VUQSparseTest, GapsOverlapsAndFillValues)
{
    const std::string osA = Mem("a.bin", Pattern(100, 2));
    const std::string osB = Mem("b.bin", Pattern(100, 3));
    const std::string osSparse = Describe(
        "mix.xml",
        SubfileRegion(osA, 20, 10, 30) +      // [20, 50) from a[10..40)
            SubfileRegion(osB, 40, 0, 30) +   // [40, 70), hidden up to 50
            ConstantRegion(80, 4, "256") +    // low 8 bits: 0
            ConstantRegion(84, 4, "-1") +     // 0xFF
            ConstantRegion(88, 2, "321") +    // 321 & 0xFF: 'A'
            "<Other>ignored</Other><!-- and this -->");
    VUQLFILE *fp = VUQFOpenL(osSparse.c_str(), "rb");
    ASSERT_NE(fp, nullptr);

    std::string osExpected(90, '\0');
    osExpected.replace(20, 30, Pattern(100, 2).substr(10, 30));
    osExpected.replace(50, 20, Pattern(100, 3).substr(10, 20));
    osExpected.replace(84, 4, 4, '\xFF');
    osExpected.replace(88, 2, 2, 'A');
    EXPECT_EQ(ReadAt(fp, 0, 90), osExpected);
    // From inside a hole into a region, and piecewise.
    EXPECT_EQ(ReadAt(fp, 15, 10), osExpected.substr(15, 10));
    EXPECT_EQ(ReadAt(fp, 45, 30), osExpected.substr(45, 30));
    std::string osPieces;
    ASSERT_EQ(VUQFSeekL(fp, 0, SEEK_SET), 0);
    for (int i = 0; i < 9; ++i)
    {
        char abyBuf[10];
        ASSERT_EQ(VUQFReadL(abyBuf, 1, 10, fp), 10U);
        osPieces.append(abyBuf, 10);
    }
    EXPECT_EQ(osPieces, osExpected);
    VUQFCloseL(fp);
}

TEST_F(VUQSparseTest, SeekAndWrite)
{
    const std::string osSparse =
        Describe("seek.xml", ConstantRegion(0, 10, "7"), "50");
    VUQLFILE *fp = VUQFOpenL(osSparse.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(VUQFSeekL(fp, 0, SEEK_END), 0);
    EXPECT_EQ(VUQFTellL(fp), 50U);
    EXPECT_EQ(VUQFSeekL(fp, static_cast<vuq_l_offset>(-45), SEEK_END), 0);
    EXPECT_EQ(VUQFTellL(fp), 5U);
    EXPECT_EQ(VUQFSeekL(fp, 3, SEEK_CUR), 0);
    EXPECT_EQ(VUQFTellL(fp), 8U);
    EXPECT_EQ(VUQFSeekL(fp, 1000, SEEK_SET), 0);  // beyond the end is allowed
    errno = 0;
    EXPECT_EQ(VUQFSeekL(fp, 0, 7), -1);
    EXPECT_EQ(errno, EINVAL);

    errno = 0;
    EXPECT_EQ(VUQFWriteL("x", 1, 1, fp), 0U);
    EXPECT_EQ(errno, EBADF);
    VUQFCloseL(fp);

    for (const char *pszAccess : {"r+", "w", "wb", "a", "r+b"})
    {
        errno = 0;
        EXPECT_EQ(VUQFOpenL(osSparse.c_str(), pszAccess), nullptr) << pszAccess;
        EXPECT_EQ(errno, EACCES) << pszAccess;
    }
    fp = VUQFOpenL(osSparse.c_str(), "RB");
    EXPECT_NE(fp, nullptr);
    VUQFCloseL(fp);
}

TEST_F(VUQSparseTest, MissingSourceAndMissingDescription)
{
    Capture oCapture;
    const std::string osSparse = Describe(
        "missing.xml", ConstantRegion(0, 10, "1") +
                           SubfileRegion("/vuqmem/sparse_test/nope.bin", 10, 0, 10));
    VUQLFILE *fp = VUQFOpenL(osSparse.c_str(), "rb");
    ASSERT_NE(fp, nullptr);

    // A read starting in the missing region gives nothing and stays put.
    size_t nRet = 99;
    EXPECT_EQ(ReadAt(fp, 12, 5, &nRet), "");
    EXPECT_EQ(nRet, 0U);
    EXPECT_EQ(VUQFTellL(fp), 12U);
    // One starting before it gives what comes before.
    EXPECT_EQ(ReadAt(fp, 5, 10, &nRet), std::string(5, '\x01'));
    EXPECT_EQ(VUQFTellL(fp), 10U);
    // The open is tried once only.
    EXPECT_EQ(oCapture.Count("Failed to open '/vuqmem/sparse_test/nope.bin'."), 1);
    VUQFCloseL(fp);

    EXPECT_EQ(VUQFOpenL("/vuqsparse//vuqmem/sparse_test/absent.xml", "rb"), nullptr);
    VUQStatRecord sStat;
    EXPECT_EQ(VUQStatL("/vuqsparse//vuqmem/sparse_test/absent.xml", &sStat), -1);
    const std::string osBad = Mem("bad.xml", "<VUQSparseFile><unclosed>");
    EXPECT_EQ(VUQFOpenL(("/vuqsparse/" + osBad).c_str(), "rb"), nullptr);
}

// A source that ends early gives a short read that stops at the gap.
TEST_F(VUQSparseTest, ShortSource)
{
    const std::string osShort = Mem("short.bin", Pattern(50, 4));
    const std::string osSparse = Describe(
        "short.xml", SubfileRegion(osShort, 0, 0, 100) + ConstantRegion(100, 20, "9"));
    VUQLFILE *fp = VUQFOpenL(osSparse.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    size_t nRet = 0;
    EXPECT_EQ(ReadAt(fp, 0, 120, &nRet), Pattern(50, 4));
    EXPECT_EQ(nRet, 50U);
    EXPECT_FALSE(VUQFEofL(fp));
    EXPECT_EQ(VUQFTellL(fp), 50U);
    // Past the gap everything is there.
    EXPECT_EQ(ReadAt(fp, 100, 20), std::string(20, '\x09'));
    VUQFCloseL(fp);
}

TEST_F(VUQSparseTest, RelativeNamesAndAttributes)
{
    MakeFile("body.bin", Pattern(64, 5));
    // Values may be attributes as well as elements, names in any case.
    const std::string osXML =
        "<VUQSparseFile>"
        "<subfileregion DestinationOffset=\"8\" SourceOffset=\"4\" "
        "RegionLength=\"16\"><FILENAME relative=\"1\">body.bin</FILENAME>"
        "</subfileregion>"
        "<ConstantRegion DestinationOffset=\"0\" RegionLength=\"8\" Value=\"66\"/>"
        "</VUQSparseFile>";
    MakeFile("desc.xml", osXML);
    const std::string osSparse = "/vuqsparse/" + Path("desc.xml");

    VUQLFILE *fp = VUQFOpenL(osSparse.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(ReadAt(fp, 0, 100),
              std::string(8, 'B') + Pattern(64, 5).substr(4, 16));
    VUQFCloseL(fp);

    VUQStatRecord sStat;
    ASSERT_EQ(VUQStatL(osSparse.c_str(), &sStat), 0);
    EXPECT_EQ(sStat.st_size, 24);
    EXPECT_GT(sStat.st_mtime, 0);  // the description's own status
}

// A standard XML declaration (or a comment) ahead of the root element does
// not hide the regions.
TEST_F(VUQSparseTest, LeadingDeclarationAndComment)
{
    const std::string osXML = "<?xml version=\"1.0\"?>\n<!-- made by hand -->\n"
                              "<VUQSparseFile>" +
                              ConstantRegion(0, 3, "67") + "</VUQSparseFile>";
    const std::string osSparse = "/vuqsparse/" + Mem("decl.xml", osXML);
    VUQLFILE *fp = VUQFOpenL(osSparse.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(ReadAt(fp, 0, 10), "CCC");
    VUQFCloseL(fp);

    // An empty description is an empty file.
    const std::string osEmpty = "/vuqsparse/" + Mem("empty.xml", "<VUQSparseFile/>");
    VUQStatRecord sStat;
    ASSERT_EQ(VUQStatL(osEmpty.c_str(), &sStat), 0);
    EXPECT_EQ(sStat.st_size, 0);
}

TEST_F(VUQSparseTest, NestedSparseFiles)
{
    const std::string osInner =
        Describe("inner.xml", ConstantRegion(0, 4, "1") + ConstantRegion(4, 4, "2"));
    const std::string osOuter =
        Describe("outer.xml", SubfileRegion(osInner, 2, 2, 6) + ConstantRegion(0, 2, "3"));
    VUQLFILE *fp = VUQFOpenL(osOuter.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(ReadAt(fp, 0, 8), std::string("\x03\x03\x01\x01\x02\x02\x02\x02", 8));
    VUQFCloseL(fp);
}

// A description that names itself: the nesting stops after 32 levels and
// the read gives nothing, and the thread's count is back to 0 after it.
TEST_F(VUQSparseTest, SelfReferenceStops)
{
    const std::string osPath = "/vuqmem/sparse_test/self.xml";
    const std::string osSparse = "/vuqsparse/" + osPath;
    PutMem(osPath, "<VUQSparseFile>" + SubfileRegion(osSparse, 0, 0, 100) +
                       "</VUQSparseFile>");
    m_aosMem.push_back(osPath);

    VUQLFILE *fp = VUQFOpenL(osSparse.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    size_t nRet = 99;
    EXPECT_EQ(ReadAt(fp, 0, 10, &nRet), "");
    EXPECT_EQ(nRet, 0U);
    EXPECT_EQ(VUQFTellL(fp), 0U);
    VUQFCloseL(fp);

    // A chain of 33 descriptions reads: the innermost is the 32nd nested
    // open, made with 31 reads in progress.
    std::string osPrev = Describe("level0.xml", ConstantRegion(0, 1, "88"));
    for (int i = 1; i <= 32; ++i)
        osPrev = Describe("level" + std::to_string(i) + ".xml",
                          SubfileRegion(osPrev, 0, 0, 1));
    fp = VUQFOpenL(osPrev.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(ReadAt(fp, 0, 1), "X");
    VUQFCloseL(fp);
    // One more link, and the innermost open finds 32 reads in progress.
    osPrev = Describe("level33.xml", SubfileRegion(osPrev, 0, 0, 1));
    fp = VUQFOpenL(osPrev.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(ReadAt(fp, 0, 1), "");
    VUQFCloseL(fp);
}

TEST_F(VUQSparseTest, DirectoryOperationsRefused)
{
    const std::string osSparse = Describe("dirs.xml", "");
    errno = 0;
    EXPECT_EQ(VUQUnlink(osSparse.c_str()), -1);
    EXPECT_EQ(errno, EACCES);
    errno = 0;
    EXPECT_EQ(VUQMkdir("/vuqsparse/x", 0755), -1);
    EXPECT_EQ(errno, EACCES);
    errno = 0;
    EXPECT_EQ(VUQRmdir("/vuqsparse/x"), -1);
    EXPECT_EQ(errno, EACCES);
    errno = 0;
    EXPECT_EQ(VUQReadDir("/vuqsparse/"), nullptr);
    EXPECT_EQ(errno, EACCES);
}

// Threads reading sparse files at once, each with nested reads of its own.
TEST_F(VUQSparseTest, ConcurrentReaders)
{
    const std::string osSrc = Pattern(4096, 6);
    const std::string osF = Mem("conc.bin", osSrc);
    const std::string osInner = Describe("conc_inner.xml", SubfileRegion(osF, 0, 0, 4096));
    const std::string osOuter =
        Describe("conc_outer.xml", SubfileRegion(osInner, 0, 0, 4096));

    std::vector<std::thread> aoThreads;
    std::vector<int> anFailures(4, 0);
    for (int t = 0; t < 4; ++t)
    {
        aoThreads.emplace_back([&, t]() {
            for (int i = 0; i < 50; ++i)
            {
                VUQLFILE *fp = VUQFOpenL(osOuter.c_str(), "rb");
                if (fp == nullptr)
                {
                    ++anFailures[t];
                    continue;
                }
                std::string osBuf(4096, '\0');
                if (VUQFReadL(&osBuf[0], 1, 4096, fp) != 4096 || osBuf != osSrc)
                    ++anFailures[t];
                VUQFCloseL(fp);
            }
        });
    }
    for (auto &oThread : aoThreads)
        oThread.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(anFailures[t], 0) << t;
}

}  // namespace
