// TIFFs read from a stream that cannot go back: the first directory is
// gathered in one forward pass, blocks read forward only, and the layouts a
// stream cannot serve are refused at open.
#include "gtiff_test_util.h"

#include "common/report_catcher.h"

#include "qox_conv.h"

namespace
{

using namespace gtifftest;

/* A 4x4 Byte classic TIFF, little-endian, two strips of two rows; the
 * strips are stored in reverse order when asked, and nFillerTags private
 * SHORT tags pad the directory. The directory starts at nIFDOffset. */
std::string MakeStripTiff(bool bReversed, int nFillerTags = 0,
                          uint32_t nIFDOffset = 8)
{
    std::string osFile = "II";
    auto Put16 = [&osFile](uint32_t n)
    {
        osFile += static_cast<char>(n & 0xFF);
        osFile += static_cast<char>((n >> 8) & 0xFF);
    };
    auto Put32 = [&](uint32_t n)
    {
        Put16(n & 0xFFFF);
        Put16(n >> 16);
    };
    auto Entry = [&](uint16_t nTag, uint16_t nType, uint32_t nCount,
                     uint32_t nValue)
    {
        Put16(nTag);
        Put16(nType);
        Put32(nCount);
        if (nType == 3 && nCount == 1)
        {
            Put16(nValue);
            Put16(0);
        }
        else
            Put32(nValue);
    };
    Put16(42);
    Put32(nIFDOffset);
    while (osFile.size() < nIFDOffset)
        osFile += '\0';
    const int nEntries = 9 + nFillerTags;
    const uint32_t nArrays = nIFDOffset + 2 + 12 * nEntries + 4;
    const uint32_t nPixels = nArrays + 16;
    const uint32_t nStrip0 = bReversed ? nPixels + 8 : nPixels;
    const uint32_t nStrip1 = bReversed ? nPixels : nPixels + 8;
    Put16(static_cast<uint32_t>(nEntries));
    Entry(256, 3, 1, 4);
    Entry(257, 3, 1, 4);
    Entry(258, 3, 1, 8);
    Entry(259, 3, 1, 1);
    Entry(262, 3, 1, 1);
    Entry(273, 4, 2, nArrays);
    Entry(277, 3, 1, 1);
    Entry(278, 3, 1, 2);
    Entry(279, 4, 2, nArrays + 8);
    for (int i = 0; i < nFillerTags; ++i)
        Entry(static_cast<uint16_t>(40000 + i), 3, 1, 0);
    Put32(0);
    Put32(nStrip0);
    Put32(nStrip1);
    Put32(8);
    Put32(8);
    // Rows 0-1 then rows 2-3 in file order of the strips.
    std::string osStrip0, osStrip1;
    for (int i = 0; i < 8; ++i)
    {
        osStrip0 += static_cast<char>(i);
        osStrip1 += static_cast<char>(100 + i);
    }
    osFile += bReversed ? osStrip1 + osStrip0 : osStrip0 + osStrip1;
    return osFile;
}

void WriteMem(const std::string &osName, const std::string &osData)
{
    VUQLFILE *fp = VUQFOpenL(osName.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(VUQFWriteL(osData.data(), 1, osData.size(), fp), osData.size());
    VUQFCloseL(fp);
}

std::string ReadRows(VOXADataset *poDS, int nYOff, int nRows, QOXErr *peErr)
{
    std::string os(static_cast<size_t>(4 * nRows), '\0');
    *peErr = poDS->GetRasterBand(1)->RasterIO(VF_Read, 0, nYOff, 4, nRows,
                                              &os[0], 4, nRows, VDT_Byte, 0,
                                              0, nullptr);
    return os;
}

}  // namespace

TEST(GTiffStreamRead, InOrderStripsReadForward)
{
    const std::string osName = "/vuqmem/stream_in_order.tif";
    WriteMem(osName, MakeStripTiff(false));
    QOXConfigOptionSetter oStream("TIFF_READ_STREAMING", "YES", false);
    DatasetPtr poDS = OpenDS(osName);
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(poDS->GetMetadataItem("UNORDERED_BLOCKS", "TIFF"), nullptr);
    QOXErr eErr = QE_Failure;
    const std::string osAll = ReadRows(poDS.get(), 0, 4, &eErr);
    EXPECT_EQ(eErr, QE_None);
    EXPECT_EQ(osAll, std::string("\0\1\2\3\4\5\6\7", 8) +
                         "\x64\x65\x66\x67\x68\x69\x6a\x6b");
    poDS.reset();
    VUQUnlink(osName.c_str());
}

TEST(GTiffStreamRead, BackwardBlockIsRefusedAndUnorderedReported)
{
    const std::string osName = "/vuqmem/stream_reversed.tif";
    WriteMem(osName, MakeStripTiff(true));
    QOXConfigOptionSetter oStream("TIFF_READ_STREAMING", "YES", false);
    DatasetPtr poDS = OpenDS(osName);
    ASSERT_NE(poDS, nullptr);
    EXPECT_STREQ(poDS->GetMetadataItem("UNORDERED_BLOCKS", "TIFF"), "YES");

    // Strip 0 lies after strip 1: reading it first is a forward read.
    QOXErr eErr = QE_Failure;
    EXPECT_EQ(ReadRows(poDS.get(), 0, 2, &eErr),
              std::string("\0\1\2\3\4\5\6\7", 8));
    EXPECT_EQ(eErr, QE_None);
    voxatest::ReportCatcher oReports(voxatest::DebugReports::Drop);
    ReadRows(poDS.get(), 2, 2, &eErr);
    EXPECT_EQ(eErr, QE_Failure);
    EXPECT_TRUE(oReports.Has("Trying to load block 1 at offset"));
    EXPECT_TRUE(oReports.Has("(backward read not supported)"));
    poDS.reset();
    VUQUnlink(osName.c_str());
}

/* The same file read normally (seekable, no option) has no such limit. */
TEST(GTiffStreamRead, SeekableFileReadsInAnyOrder)
{
    const std::string osName = "/vuqmem/stream_reversed_seekable.tif";
    WriteMem(osName, MakeStripTiff(true));
    DatasetPtr poDS = OpenDS(osName);
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(poDS->GetMetadataItem("UNORDERED_BLOCKS", "TIFF"), nullptr);
    QOXErr eErr = QE_Failure;
    ReadRows(poDS.get(), 0, 4, &eErr);
    EXPECT_EQ(eErr, QE_None);
    poDS.reset();
    VUQUnlink(osName.c_str());
}

TEST(GTiffStreamRead, DirectoryShapesAStreamCannotServe)
{
    struct Case
    {
        const char *pszLabel;
        std::string osData;
        const char *pszMessage;  // null: opens
    };
    const Case asCases[] = {
        {"IFD not right after the header", MakeStripTiff(false, 0, 16),
         "IFD start should be at offset 8 for a streamed TIFF"},
        {"1025 entries", MakeStripTiff(false, 1016), "Too many tags : 1025"},
        {"1024 entries", MakeStripTiff(false, 1015), nullptr},
    };
    QOXConfigOptionSetter oStream("TIFF_READ_STREAMING", "YES", false);
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszLabel);
        const std::string osName = "/vuqmem/stream_shape.tif";
        WriteMem(osName, sCase.osData);
        voxatest::ReportCatcher oReports(voxatest::DebugReports::Drop);
        DatasetPtr poDS = OpenDS(osName);
        if (sCase.pszMessage == nullptr)
        {
            ASSERT_NE(poDS, nullptr);
            QOXErr eErr = QE_Failure;
            ReadRows(poDS.get(), 0, 4, &eErr);
            EXPECT_EQ(eErr, QE_None);
        }
        else
        {
            EXPECT_EQ(poDS, nullptr);
            EXPECT_TRUE(oReports.Has(sCase.pszMessage));
        }
        poDS.reset();
        VUQUnlink(osName.c_str());
    }
}

/* Files of this driver, classic and BigTIFF, stream back pixel for pixel:
 * their first directory follows the header. */
TEST(GTiffStreamRead, DriverFilesStreamBack)
{
    for (const char *pszBigTIFF : {"NO", "YES"})
    {
        SCOPED_TRACE(pszBigTIFF);
        const std::string osName = "/vuqmem/stream_driver.tif";
        std::string osExpected;
        {
            VOXADriver *poDrv = RegisteredGTiffDriver();
            ASSERT_NE(poDrv, nullptr);
            const std::string osBig = std::string("BIGTIFF=") + pszBigTIFF;
            const char *const apszOpts[] = {osBig.c_str(), "BLOCKYSIZE=5",
                                            nullptr};
            DatasetPtr poDS(poDrv->Create(osName.c_str(), 40, 23, 2,
                                          VDT_UInt16, apszOpts));
            ASSERT_NE(poDS, nullptr);
            std::vector<uint16_t> anValues(40 * 23 * 2);
            for (size_t i = 0; i < anValues.size(); ++i)
                anValues[i] = static_cast<uint16_t>(i * 37);
            ASSERT_EQ(poDS->RasterIO(VF_Write, 0, 0, 40, 23, anValues.data(),
                                     40, 23, VDT_UInt16, 2, nullptr, 0, 0, 0,
                                     nullptr),
                      QE_None);
            osExpected = ReadAllBands(poDS.get());
        }
        QOXConfigOptionSetter oStream("TIFF_READ_STREAMING", "YES", false);
        DatasetPtr poDS = OpenDS(osName);
        ASSERT_NE(poDS, nullptr);
        bool bOK = false;
        EXPECT_EQ(ReadAllBands(poDS.get(), &bOK), osExpected);
        EXPECT_TRUE(bOK);
        poDS.reset();
        VUQUnlink(osName.c_str());
    }
}

/* Standard input is the stream the option exists for: it is recognised by
 * its name (the blocks are then read forward only, which the reversed
 * strips show). It is consumed once per process, hence the child process. */
TEST(GTiffStreamRead, StandardInput)
{
    TempDir oDir;
    const std::string osPath = oDir.Path("stdin.tif");
    {
        const std::string osData = MakeStripTiff(true);
        std::ofstream oOut(osPath, std::ios::binary);
        oOut.write(osData.data(), static_cast<std::streamsize>(osData.size()));
    }
    RegisteredGTiffDriver();
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            QOXPushErrorHandler(QOXQuietErrorHandler);
            if (freopen(osPath.c_str(), "rb", stdin) == nullptr)
                _exit(100);
            DatasetPtr poDS = OpenDS("/vuqstdin/");
            if (poDS == nullptr)
                _exit(1);
            const char *pszUnordered =
                poDS->GetMetadataItem("UNORDERED_BLOCKS", "TIFF");
            if (pszUnordered == nullptr || !EQUAL(pszUnordered, "YES"))
                _exit(2);
            QOXErr eErr = QE_Failure;
            if (ReadRows(poDS.get(), 0, 2, &eErr) !=
                    std::string("\0\1\2\3\4\5\6\7", 8) ||
                eErr != QE_None)
                _exit(3);
            ReadRows(poDS.get(), 2, 2, &eErr);
            if (eErr != QE_Failure)
                _exit(4);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
