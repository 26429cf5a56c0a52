// TIFF objects over the virtual file layer: append buffering shared by
// several handles, the memory map of in-memory files, prefetched ranges.
#include "gtiff_test_util.h"

#include "gtiff/vuqtiff.h"

#include <cstring>

using namespace gtifftest;

namespace
{

/* A one-strip 8x8 TIFF written by libtiff itself over the file layer. */
std::vector<unsigned char> MakeSmallTIFF()
{
    const char *pszName = "/vuqmem/vuqtiff_small.tif";
    VUQLFILE *fp = VUQFOpenL(pszName, "wb+");
    TIFF *hTIFF = VUQ_TIFFOpen(pszName, "w", fp);
    EXPECT_NE(hTIFF, nullptr);
    TIFFSetField(hTIFF, TIFFTAG_IMAGEWIDTH, 8);
    TIFFSetField(hTIFF, TIFFTAG_IMAGELENGTH, 8);
    TIFFSetField(hTIFF, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(hTIFF, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(hTIFF, TIFFTAG_ROWSPERSTRIP, 8);
    TIFFSetField(hTIFF, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    unsigned char abyData[64];
    for (int i = 0; i < 64; ++i)
        abyData[i] = static_cast<unsigned char>(i * 3);
    TIFFWriteEncodedStrip(hTIFF, 0, abyData, 64);
    TIFFClose(hTIFF);
    VUQFCloseL(fp);
    vuq_l_offset nSize = 0;
    unsigned char *pabyBuf = VUQGetMemFileBuffer(pszName, &nSize, FALSE);
    std::vector<unsigned char> abyRet(pabyBuf, pabyBuf + nSize);
    VUQUnlink(pszName);
    return abyRet;
}

vuq_l_offset FileSize(const char *pszName)
{
    VUQStatRecord sStat;
    return VUQStatL(pszName, &sStat) == 0 ? sStat.st_size : 0;
}

}  // namespace

TEST(VUQTiff, AppendsAreBufferedIn64KiBBlocks)
{
    const std::vector<unsigned char> abyTIFF = MakeSmallTIFF();
    ASSERT_FALSE(abyTIFF.empty());
    /* A local file: in-memory files bypass the buffer. */
    TempDir oDir;
    const std::string osName = oDir.Path("append.tif");
    {
        VUQLFILE *fp = VUQFOpenL(osName.c_str(), "wb");
        VUQFWriteL(abyTIFF.data(), 1, abyTIFF.size(), fp);
        VUQFCloseL(fp);
    }
    const vuq_l_offset nBase = abyTIFF.size();
    VUQLFILE *fp = VUQFOpenL(osName.c_str(), "rb+");
    TIFF *hTIFF = VUQ_TIFFOpen(osName.c_str(), "r+", fp);
    ASSERT_NE(hTIFF, nullptr);
    TIFF *hSibling = VUQ_TIFFOpenSibling(hTIFF);
    ASSERT_NE(hSibling, nullptr);

    std::vector<unsigned char> aby(200000, 'a');
    /* 65536 bytes into an empty buffer stay pending. */
    EXPECT_EQ(VUQ_TIFFSeekFile(hTIFF, 0, SEEK_END), nBase);
    ASSERT_TRUE(VUQ_TIFFWriteBytes(hTIFF, aby.data(), 65536));
    VUQFFlushL(fp);
    EXPECT_EQ(FileSize(osName.c_str()), nBase);
    /* The cached end counts pending bytes. */
    EXPECT_EQ(VUQ_TIFFSeekFile(hTIFF, 0, SEEK_END), nBase + 65536);
    /* One more byte writes the full block out and keeps 1 pending. */
    ASSERT_TRUE(VUQ_TIFFWriteBytes(hTIFF, aby.data(), 1));
    VUQFFlushL(fp);
    EXPECT_EQ(FileSize(osName.c_str()), nBase + 65536);
    /* A write through the sibling flushes the first handle first. */
    EXPECT_EQ(VUQ_TIFFSeekFile(hSibling, 0, SEEK_END), nBase + 65537);
    VUQFFlushL(fp);
    EXPECT_EQ(FileSize(osName.c_str()), nBase + 65537);
    /* 200000 bytes: three full blocks out, 3392 pending. */
    ASSERT_TRUE(VUQ_TIFFWriteBytes(hSibling, aby.data(), 200000));
    VUQFFlushL(fp);
    EXPECT_EQ(FileSize(osName.c_str()), nBase + 65537 + 3 * 65536);
    /* A seek elsewhere writes the rest. */
    VUQ_TIFFSeekFile(hSibling, 0, SEEK_SET);
    VUQFFlushL(fp);
    EXPECT_EQ(FileSize(osName.c_str()), nBase + 65537 + 200000);

    TIFFClose(hSibling);
    TIFFClose(hTIFF);
    VUQFCloseL(fp);
}

TEST(VUQTiff, MemoryMapOnlyForReadOnlyInMemoryFiles)
{
    std::vector<unsigned char> abyTIFF = MakeSmallTIFF();
    const char *pszName = "/vuqmem/vuqtiff_map.tif";
    VUQFCloseL(VUQFileFromMemBuffer(pszName, abyTIFF.data(), abyTIFF.size(),
                                    FALSE));
    struct
    {
        const char *pszOption;
        const char *pszMode;
        bool bMapped;
    } asCases[] = {{"YES", "r", true}, {"NO", "r", false}, {"YES", "r+", false}};
    for (const auto &sCase : asCases)
    {
        QOXConfigOptionSetter oSetter("GTIFF_USE_MMAP", sCase.pszOption,
                                      false);
        VUQLFILE *fp = VUQFOpenL(pszName, "rb+");
        TIFF *hTIFF = VUQ_TIFFOpen(pszName, sCase.pszMode, fp);
        ASSERT_NE(hTIFF, nullptr);
        void *pBase = nullptr;
        toff_t nSize = 0;
        EXPECT_EQ(TIFFGetMapFileProc(hTIFF)(TIFFClientdata(hTIFF), &pBase,
                                            &nSize) != 0,
                  sCase.bMapped)
            << sCase.pszOption << " " << sCase.pszMode;
        if (sCase.bMapped)
        {
            EXPECT_EQ(nSize, abyTIFF.size());
        }
        unsigned char abyStrip[64];
        ASSERT_EQ(TIFFReadEncodedStrip(hTIFF, 0, abyStrip, 64), 64);
        EXPECT_EQ(abyStrip[10], 30);
        TIFFClose(hTIFF);
        VUQFCloseL(fp);
    }
    VUQUnlink(pszName);
}

TEST(VUQTiff, PrefetchedRanges)
{
    std::vector<unsigned char> abyTIFF = MakeSmallTIFF();
    const char *pszName = "/vuqmem/vuqtiff_prefetch.tif";
    VUQFCloseL(VUQFileFromMemBuffer(pszName, abyTIFF.data(), abyTIFF.size(),
                                    FALSE));
    VUQLFILE *fp = VUQFOpenL(pszName, "rb");
    TIFF *hTIFF = VUQ_TIFFOpen(pszName, "r", fp);
    ASSERT_NE(hTIFF, nullptr);
    thandle_t th = TIFFClientdata(hTIFF);
    EXPECT_FALSE(VUQ_TIFFHasPrefetchedRanges(th));

    std::vector<unsigned char> abyA(16, 0xAA);
    std::vector<unsigned char> abyB(16, 0xBB);
    void *apData[2] = {abyA.data(), abyB.data()};
    const vuq_l_offset anOffsets[2] = {100, 116};
    const size_t anSizes[2] = {16, 16};
    VUQ_TIFFSetPrefetchedRanges(th, 2, apData, anOffsets, anSizes);
    EXPECT_TRUE(VUQ_TIFFHasPrefetchedRanges(th));
    EXPECT_EQ(VUQ_TIFFFindPrefetchedRange(th, 104, 8), abyA.data() + 4);
    EXPECT_EQ(VUQ_TIFFFindPrefetchedRange(th, 116, 16), abyB.data());
    /* Straddling two ranges: not served from memory. */
    EXPECT_EQ(VUQ_TIFFFindPrefetchedRange(th, 110, 10), nullptr);
    EXPECT_EQ(VUQ_TIFFFindPrefetchedRange(th, 50, 4), nullptr);

    VUQ_TIFFSetPrefetchedRanges(th, 0, nullptr, nullptr, nullptr);
    EXPECT_FALSE(VUQ_TIFFHasPrefetchedRanges(th));
    TIFFClose(hTIFF);
    VUQFCloseL(fp);
    VUQUnlink(pszName);
}

TEST(VUQTiff, ReopenInPlaceFailureKeepsTheOldObject)
{
    std::vector<unsigned char> abyTIFF = MakeSmallTIFF();
    const char *pszName = "/vuqmem/vuqtiff_reopen.tif";
    VUQFCloseL(VUQFileFromMemBuffer(pszName, abyTIFF.data(), abyTIFF.size(),
                                    FALSE));
    VUQLFILE *fp = VUQFOpenL(pszName, "rb+");
    TIFF *hTIFF = VUQ_TIFFOpen(pszName, "r", fp);
    ASSERT_NE(hTIFF, nullptr);
    TIFF *hNew = VUQ_TIFFReopenInPlace(hTIFF);
    ASSERT_NE(hNew, nullptr);
    hTIFF = hNew;

    /* Break the header: the reopen fails, the old object still reads. */
    VUQFSeekL(fp, 0, SEEK_SET);
    VUQFWriteL("XX", 1, 2, fp);
    {
        std::vector<QOXErrorHandlerAccumulatorStruct> aoErrors;
        QOXInstallErrorHandlerAccumulator(aoErrors);
        hNew = VUQ_TIFFReopenInPlace(hTIFF);
        QOXUninstallErrorHandlerAccumulator();
    }
    EXPECT_EQ(hNew, nullptr);
    unsigned char abyStrip[64];
    EXPECT_EQ(TIFFReadEncodedStrip(hTIFF, 0, abyStrip, 64), 64);
    EXPECT_EQ(abyStrip[1], 3);
    TIFFClose(hTIFF);
    VUQFCloseL(fp);
    VUQUnlink(pszName);
}
