// The read roads around the block cache: direct reads from the strips and
// tiles of uncompressed files, reads out of in-memory files, prefetching of
// compressed blocks with the cloud-optimised layout checks, the data
// coverage of bands and the raw layout of uncompressed files. The generic
// block-cached read is the oracle of every fast read.
#include "gtiff_test_util.h"

#include "common/report_catcher.h"

#include "qox_string.h"
#include "qox_virtualmem.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>

using namespace gtifftest;

namespace
{

VOXADriver *GTiffDrv()
{
    VOXARegister_GTiff();
    return GetVOXADriverManager()->GetDriverByName("GTiff");
}

/* A file of nBands bands of eType whose pixel (x, y) of band b holds
 * (x + 3 y + 50 b) mod 200; rows listed in anSkipRows are never written
 * (sparse files keep them absent). */
void MakeFile(const std::string &osFile, int nX, int nY, int nBands,
              VOXADataType eType, const std::vector<std::string> &aosOpts,
              const std::vector<int> &anSkipRows = {})
{
    QOXStringList aosList;
    for (const auto &os : aosOpts)
        aosList.AddString(os.c_str());
    VOXADataset *poDS = GTiffDrv()->Create(osFile.c_str(), nX, nY, nBands,
                                           eType, aosList.List());
    ASSERT_NE(poDS, nullptr) << osFile;
    std::vector<double> adfLine(nX * 2);
    for (int b = 1; b <= nBands; ++b)
    {
        for (int y = 0; y < nY; ++y)
        {
            if (std::find(anSkipRows.begin(), anSkipRows.end(), y) !=
                anSkipRows.end())
                continue;
            for (int x = 0; x < nX; ++x)
            {
                adfLine[2 * x] = (x + 3 * y + 50 * b) % 200;
                adfLine[2 * x + 1] = b;
            }
            ASSERT_EQ(poDS->GetRasterBand(b)->RasterIO(
                          VF_Write, 0, y, nX, 1, adfLine.data(), nX, 1,
                          VDT_CFloat64, 0, 0, nullptr),
                      QE_None);
        }
    }
    VOXAClose(VOXADataset::ToHandle(poDS));
}

struct ReadSpec
{
    int nXOff, nYOff, nXSize, nYSize, nBufX, nBufY;
    VOXADataType eBufType;
    std::vector<int> anBands;
    int nPixelSpace;  // 0: packed
    VOXARIOResampleAlg eResampling;
};

/* Reads the window into a buffer of pixel-interleaved bands, through a
 * freshly opened dataset with the given configuration. */
std::string ReadWindow(const std::string &osFile, const ReadSpec &r,
                       const char *pszDirect, const char *pszMapped,
                       QOXErr *peErr = nullptr)
{
    QOXConfigOptionSetter oDirect("GTIFF_DIRECT_IO", pszDirect, false);
    QOXConfigOptionSetter oMapped("GTIFF_VIRTUAL_MEM_IO", pszMapped, false);
    DatasetPtr poDS = OpenDS(osFile);
    if (poDS == nullptr)
        return "open failed";
    const int nDTSize = VOXAGetDataTypeSizeBytes(r.eBufType);
    const int nBands = static_cast<int>(r.anBands.size());
    const int nPixelSpace =
        r.nPixelSpace ? r.nPixelSpace : nDTSize * nBands;
    std::string osBuf(static_cast<size_t>(nPixelSpace) * r.nBufX * r.nBufY,
                      '\x7f');
    VOXARasterIOExtraArg sExtra;
    INIT_RASTERIO_EXTRA_ARG(sExtra);
    sExtra.eResampling = r.eResampling;
    std::vector<int> anBands = r.anBands;
    const QOXErr eErr = poDS->RasterIO(
        VF_Read, r.nXOff, r.nYOff, r.nXSize, r.nYSize, &osBuf[0], r.nBufX,
        r.nBufY, r.eBufType, nBands, anBands.data(), nPixelSpace,
        static_cast<int64_t>(nPixelSpace) * r.nBufX, nDTSize, &sExtra);
    if (peErr)
        *peErr = eErr;
    return osBuf;
}

std::string ReadBand1(const std::string &osFile, int nXOff, int nYOff,
                      int nXSize, int nYSize, int nBufX, int nBufY,
                      const char *pszDirect)
{
    QOXConfigOptionSetter oDirect("GTIFF_DIRECT_IO", pszDirect, false);
    DatasetPtr poDS = OpenDS(osFile);
    if (poDS == nullptr)
        return "open failed";
    std::string osBuf(static_cast<size_t>(nBufX) * nBufY, '\0');
    poDS->GetRasterBand(1)->RasterIO(VF_Read, nXOff, nYOff, nXSize, nYSize,
                                     &osBuf[0], nBufX, nBufY, VDT_Byte, 0, 0,
                                     nullptr);
    return osBuf;
}

}  // namespace

TEST(GTiffFastPaths, DirectAndMappedReadsEqualTheGenericRoad)
{
    TempDir oDir;
    struct File
    {
        const char *pszName;
        int nBands;
        VOXADataType eType;
        std::vector<std::string> aosOpts;
    };
    const File asFiles[] = {
        {"strip_contig.tif", 3, VDT_Byte, {"BLOCKYSIZE=7"}},
        {"strip_separate.tif", 3, VDT_Byte, {"INTERLEAVE=BAND"}},
        {"tiled_contig.tif", 3, VDT_UInt16,
         {"TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=32"}},
        {"tiled_separate.tif", 2, VDT_Int16,
         {"TILED=YES", "BLOCKXSIZE=32", "BLOCKYSIZE=16", "INTERLEAVE=BAND"}},
        {"big_endian_int16.tif", 1, VDT_Int16, {"ENDIANNESS=BIG"}},
        {"big_endian_cint16.tif", 2, VDT_CInt16,
         {"ENDIANNESS=BIG", "TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16"}},
        {"float32.tif", 1, VDT_Float32, {"TILED=YES"}},
    };
    const ReadSpec asReads[] = {
        {0, 0, 100, 60, 100, 60, VDT_Byte, {1}, 0, VRIO_NearestNeighbour},
        {3, 5, 50, 40, 50, 40, VDT_Float64, {1}, 0, VRIO_NearestNeighbour},
        {0, 0, 100, 60, 50, 30, VDT_Byte, {1}, 0, VRIO_NearestNeighbour},
        {7, 1, 33, 21, 70, 50, VDT_Int32, {1}, 0, VRIO_NearestNeighbour},
        {0, 0, 100, 60, 37, 11, VDT_Byte, {1}, 0, VRIO_Bilinear},
    };
    for (const auto &f : asFiles)
    {
        const std::string osFile = oDir.Path(f.pszName);
        MakeFile(osFile, 100, 60, f.nBands, f.eType, f.aosOpts);
        const std::string osMem = std::string("/vuqmem/fast_") + f.pszName;
        {
            const std::string osBytes = ReadFile(osFile);
            VUQLFILE *fp = VUQFOpenL(osMem.c_str(), "wb");
            ASSERT_NE(fp, nullptr);
            VUQFWriteL(osBytes.data(), 1, osBytes.size(), fp);
            VUQFCloseL(fp);
        }
        std::vector<ReadSpec> aoReads(std::begin(asReads), std::end(asReads));
        // Several bands: natural order packed, reversed, pixel spacing
        // wider than the bands.
        if (f.nBands == 3)
        {
            aoReads.push_back({0, 0, 100, 60, 100, 60, f.eType, {1, 2, 3}, 0,
                               VRIO_NearestNeighbour});
            aoReads.push_back({10, 10, 80, 40, 80, 40, VDT_Byte, {3, 2, 1}, 0,
                               VRIO_NearestNeighbour});
            aoReads.push_back({1, 2, 90, 50, 90, 50, VDT_Byte, {1, 2, 3}, 4,
                               VRIO_NearestNeighbour});
            aoReads.push_back({0, 0, 100, 60, 45, 25, VDT_Float32, {2, 3}, 0,
                               VRIO_NearestNeighbour});
        }
        else if (f.nBands == 2)
        {
            aoReads.push_back({0, 0, 100, 60, 100, 60, f.eType, {1, 2}, 0,
                               VRIO_NearestNeighbour});
            aoReads.push_back({5, 5, 40, 40, 20, 30, VDT_CFloat64, {2, 1}, 0,
                               VRIO_NearestNeighbour});
        }
        for (const auto &r : aoReads)
        {
            // Resampled reads of complex data are not this driver's.
            if (VOXADataTypeIsComplex(f.eType) &&
                r.eResampling != VRIO_NearestNeighbour)
                continue;
            SCOPED_TRACE(std::string(f.pszName) +
                         QOXSPrintf(" %d,%d %dx%d -> %dx%d %d bands",
                                    r.nXOff, r.nYOff, r.nXSize, r.nYSize,
                                    r.nBufX, r.nBufY,
                                    static_cast<int>(r.anBands.size())));
            QOXErr eErr = QE_Failure;
            const std::string osGeneric =
                ReadWindow(osFile, r, "NO", "NO", &eErr);
            ASSERT_EQ(eErr, QE_None);
            EXPECT_EQ(ReadWindow(osFile, r, "YES", "NO", &eErr), osGeneric);
            EXPECT_EQ(eErr, QE_None);
            EXPECT_EQ(ReadWindow(osMem, r, "NO", "YES", &eErr), osGeneric);
            EXPECT_EQ(eErr, QE_None);
            // Mapping a file on disk is not offered: the road switches
            // itself off and the generic one answers.
            EXPECT_EQ(ReadWindow(osFile, r, "NO", "YES", &eErr), osGeneric);
        }
        VUQUnlink(osMem.c_str());
    }
}

TEST(GTiffFastPaths, NearestSamplingOfDirectReads)
{
    TempDir oDir;
    const std::string osFile = oDir.Path("rgb.tif");
    MakeFile(osFile, 120, 120, 3, VDT_Byte, {});
    const ReadSpec r{0, 0, 100, 100, 50, 50, VDT_Byte, {1, 2, 3}, 0,
                     VRIO_NearestNeighbour};
    const std::string osBuf = ReadWindow(osFile, r, "YES", "NO");
    auto Value = [](int x, int y, int b) { return (x + 3 * y + 50 * b) % 200; };
    // Buffer pixel (0, 0) comes from (1, 1), pixel (1, 0) from (3, 1).
    for (int b = 0; b < 3; ++b)
    {
        EXPECT_EQ(static_cast<unsigned char>(osBuf[b]), Value(1, 1, b + 1));
        EXPECT_EQ(static_cast<unsigned char>(osBuf[3 + b]),
                  Value(3, 1, b + 1));
    }
    // Bands 3, 2, 1 into pixels of 3 bytes: blue, green, red of one pixel.
    const ReadSpec rRev{5, 7, 10, 10, 10, 10, VDT_Byte, {3, 2, 1}, 0,
                        VRIO_NearestNeighbour};
    const std::string osRev = ReadWindow(osFile, rRev, "YES", "NO");
    EXPECT_EQ(static_cast<unsigned char>(osRev[0]), Value(5, 7, 3));
    EXPECT_EQ(static_cast<unsigned char>(osRev[1]), Value(5, 7, 2));
    EXPECT_EQ(static_cast<unsigned char>(osRev[2]), Value(5, 7, 1));
    // 3 bands into 4-byte pixels: the fourth byte is left alone.
    const ReadSpec rPad{0, 0, 16, 4, 16, 4, VDT_Byte, {1, 2, 3}, 4,
                        VRIO_NearestNeighbour};
    const std::string osPad = ReadWindow(osFile, rPad, "YES", "NO");
    for (int i = 0; i < 16 * 4; ++i)
        EXPECT_EQ(osPad[i * 4 + 3], '\x7f') << i;
}

TEST(GTiffFastPaths, SparseFilesAndCompressedFiles)
{
    TempDir oDir;
    // A strip never written: the direct road steps aside and the generic
    // one fills the nodata value.
    const std::string osStrips = oDir.Path("sparse_strips.tif");
    MakeFile(osStrips, 40, 40, 1, VDT_Byte,
             {"SPARSE_OK=YES", "BLOCKYSIZE=10"}, {10, 11, 12, 13, 14, 15, 16,
                                                  17, 18, 19});
    EXPECT_EQ(ReadBand1(osStrips, 0, 0, 40, 40, 40, 40, "YES"),
              ReadBand1(osStrips, 0, 0, 40, 40, 40, 40, "NO"));

    // A tile never written reads as nodata (0 here, 7 with a nodata
    // value) on the direct road.
    for (const char *pszNoData : {static_cast<const char *>(nullptr), "7"})
    {
        const std::string osTiles = oDir.Path("sparse_tiles.tif");
        std::vector<std::string> aosOpts = {"SPARSE_OK=YES", "TILED=YES",
                                            "BLOCKXSIZE=16", "BLOCKYSIZE=16"};
        std::vector<int> anSkip;
        for (int y = 16; y < 32; ++y)
            anSkip.push_back(y);
        MakeFile(osTiles, 32, 32, 1, VDT_Byte, aosOpts, anSkip);
        if (pszNoData)
        {
            DatasetPtr poDS(VOXADataset::Open(
                osTiles.c_str(), VOXA_OF_RASTER | VOXA_OF_UPDATE, nullptr,
                nullptr, nullptr));
            ASSERT_NE(poDS, nullptr);
            poDS->GetRasterBand(1)->SetNoDataValue(7);
        }
        const std::string osDirect =
            ReadBand1(osTiles, 0, 0, 32, 32, 32, 32, "YES");
        EXPECT_EQ(osDirect, ReadBand1(osTiles, 0, 0, 32, 32, 32, 32, "NO"));
        EXPECT_EQ(osDirect[20 * 32 + 3], pszNoData ? 7 : 0);

        // Coverage: two tiles side by side in the upper row hold data, the
        // lower row is absent.
        DatasetPtr poDS = OpenDS(osTiles);
        ASSERT_NE(poDS, nullptr);
        double dfPct = 0;
        EXPECT_EQ(poDS->GetRasterBand(1)->GetDataCoverageStatus(
                      0, 8, 32, 16, 0, &dfPct),
                  VOXA_DATA_COVERAGE_STATUS_DATA |
                      VOXA_DATA_COVERAGE_STATUS_EMPTY);
        EXPECT_DOUBLE_EQ(dfPct, 50.0);
        EXPECT_EQ(poDS->GetRasterBand(1)->GetDataCoverageStatus(
                      0, 8, 32, 16, VOXA_DATA_COVERAGE_STATUS_EMPTY, &dfPct),
                  VOXA_DATA_COVERAGE_STATUS_DATA |
                      VOXA_DATA_COVERAGE_STATUS_EMPTY);
        EXPECT_EQ(dfPct, -1.0);
        EXPECT_EQ(poDS->GetRasterBand(1)->GetDataCoverageStatus(
                      0, 0, 32, 16, 0, &dfPct),
                  VOXA_DATA_COVERAGE_STATUS_DATA);
        EXPECT_DOUBLE_EQ(dfPct, 100.0);
        poDS.reset();
        VUQUnlink(osTiles.c_str());
    }

    // A compressed file: the direct road declines, blocks are decoded.
    const std::string osLZW = oDir.Path("lzw.tif");
    MakeFile(osLZW, 50, 50, 1, VDT_Byte, {"COMPRESS=LZW"});
    EXPECT_EQ(ReadBand1(osLZW, 0, 0, 50, 50, 25, 25, "YES"),
              ReadBand1(osLZW, 0, 0, 50, 50, 25, 25, "NO"));
}

TEST(GTiffFastPaths, PrefetchWithCloudOptimisedLeaders)
{
    TempDir oDir;
    const std::string osSrc = oDir.Path("src.tif");
    MakeFile(osSrc, 300, 200, 1, VDT_Byte, {});
    DatasetPtr poSrc = OpenDS(osSrc);
    ASSERT_NE(poSrc, nullptr);
    const std::string osCOG = oDir.Path("cog.tif");
    const char *const apszOpts[] = {"TILED=YES", "BLOCKXSIZE=64",
                                    "BLOCKYSIZE=64", "COMPRESS=DEFLATE",
                                    "COPY_SRC_OVERVIEWS=YES", nullptr};
    {
        DatasetPtr poCOG(GTiffDrv()->CreateCopy(osCOG.c_str(), poSrc.get(),
                                                false, apszOpts, nullptr,
                                                nullptr));
        ASSERT_NE(poCOG, nullptr);
    }
    const std::string osExpected = ReadBand1(osSrc, 0, 0, 300, 200, 300, 200,
                                             "NO");
    QOXConfigOptionSetter oFast("GTIFF_HAS_OPTIMIZED_READ_MULTI_RANGE", "YES",
                                false);
    QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
    {
        voxatest::ReportCatcher oReports(voxatest::DebugReports::Apart);
        EXPECT_EQ(ReadBand1(osCOG, 0, 0, 300, 200, 300, 200, "NO"),
                  osExpected);
        EXPECT_EQ(voxatest::ReportCatcher::CountIn(oReports.m_aosDebug,
                                                   "Inconsistent"),
                  0);
    }
    // A small limit fetches only the first blocks; the others are read as
    // usual.
    {
        QOXConfigOptionSetter oLimit("VOXA_MAX_RAW_BLOCK_CACHE_SIZE", "3000",
                                     false);
        EXPECT_EQ(ReadBand1(osCOG, 10, 10, 280, 180, 280, 180, "NO"),
                  osExpected.substr(0, 0) +
                      [&]
                      {
                          std::string os;
                          for (int y = 10; y < 190; ++y)
                              os += osExpected.substr(y * 300 + 10, 280);
                          return os;
                      }());
    }

    // A leader holding a wrong size: the check fails, the prefetch is
    // redone from the byte counts and the pixels are right.
    std::string osBytes = ReadFile(osCOG);
    {
        DatasetPtr poDS = OpenDS(osCOG);
        ASSERT_NE(poDS, nullptr);
        const char *pszOffset = poDS->GetRasterBand(1)->GetMetadataItem(
            "BLOCK_OFFSET_1_0", "TIFF");
        ASSERT_NE(pszOffset, nullptr);
        const size_t nOffset = static_cast<size_t>(atoll(pszOffset));
        ASSERT_GT(nOffset, 4u);
        osBytes[nOffset - 4] = '\xff';
        osBytes[nOffset - 3] = '\xff';
    }
    const std::string osBad = oDir.Path("bad_leader.tif");
    {
        std::ofstream oOut(osBad, std::ios::binary);
        oOut << osBytes;
    }
    {
        voxatest::ReportCatcher oReports(voxatest::DebugReports::Apart);
        EXPECT_EQ(ReadBand1(osBad, 0, 0, 300, 200, 300, 200, "NO"),
                  osExpected);
        EXPECT_EQ(voxatest::ReportCatcher::CountIn(
                      oReports.m_aosDebug,
                      "Inconsistent block size from in leader of block 1"),
                  1);
    }
}

TEST(GTiffFastPaths, PrefetchRecordsInterleavedMaskBlocks)
{
    TempDir oDir;
    const std::string osSrc = oDir.Path("src_mask.tif");
    MakeFile(osSrc, 130, 70, 1, VDT_Byte, {});
    {
        QOXConfigOptionSetter oInternal("VOXA_TIFF_INTERNAL_MASK", "YES",
                                        false);
        DatasetPtr poDS(VOXADataset::Open(osSrc.c_str(),
                                          VOXA_OF_RASTER | VOXA_OF_UPDATE,
                                          nullptr, nullptr, nullptr));
        ASSERT_NE(poDS, nullptr);
        ASSERT_EQ(poDS->CreateMaskBand(VMF_PER_DATASET), QE_None);
        std::string osMask(130 * 70, '\xff');
        for (int i = 0; i < 130 * 70; i += 3)
            osMask[i] = 0;
        ASSERT_EQ(poDS->GetRasterBand(1)->GetMaskBand()->RasterIO(
                      VF_Write, 0, 0, 130, 70, &osMask[0], 130, 70, VDT_Byte,
                      0, 0, nullptr),
                  QE_None);
    }
    DatasetPtr poSrc = OpenDS(osSrc);
    ASSERT_NE(poSrc, nullptr);
    const std::string osCOG = oDir.Path("cog_mask.tif");
    {
        QOXConfigOptionSetter oInternal("VOXA_TIFF_INTERNAL_MASK", "YES",
                                        false);
        const char *const apszOpts[] = {"TILED=YES", "BLOCKXSIZE=64",
                                        "BLOCKYSIZE=64", "COMPRESS=LZW",
                                        "COPY_SRC_OVERVIEWS=YES", nullptr};
        DatasetPtr poCOG(GTiffDrv()->CreateCopy(osCOG.c_str(), poSrc.get(),
                                                false, apszOpts, nullptr,
                                                nullptr));
        ASSERT_NE(poCOG, nullptr);
    }
    auto ReadMask = [&](const std::string &osName)
    {
        DatasetPtr poDS = OpenDS(osName);
        std::string os(130 * 70, '\0');
        poDS->GetRasterBand(1)->GetMaskBand()->RasterIO(
            VF_Read, 0, 0, 130, 70, &os[0], 130, 70, VDT_Byte, 0, 0, nullptr);
        std::string osImg(130 * 70, '\0');
        poDS->GetRasterBand(1)->RasterIO(VF_Read, 0, 0, 130, 70, &osImg[0],
                                         130, 70, VDT_Byte, 0, 0, nullptr);
        return os + osImg;
    };
    const std::string osExpected = ReadMask(osSrc);
    QOXConfigOptionSetter oFast("GTIFF_HAS_OPTIMIZED_READ_MULTI_RANGE", "YES",
                                false);
    QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
    voxatest::ReportCatcher oReports(voxatest::DebugReports::Apart);
    EXPECT_EQ(ReadMask(osCOG), osExpected);
    EXPECT_EQ(voxatest::ReportCatcher::CountIn(oReports.m_aosDebug,
                                               "not properly interleaved"),
              0);
}

TEST(GTiffFastPaths, RawBinaryLayout)
{
    TempDir oDir;
    struct Case
    {
        const char *pszName;
        int nBands;
        VOXADataType eType;
        std::vector<std::string> aosOpts;
        bool bOK;
        VOXADataset::RawBinaryLayout::Interleaving eInterleaving;
        int64_t nPixelOffset;
        int64_t nBandOffset;  // -1: the distance between the planes
    };
    using IL = VOXADataset::RawBinaryLayout::Interleaving;
    const Case asCases[] = {
        {"u16.tif", 1, VDT_UInt16, {}, true, IL::UNKNOWN, 2, 0},
        {"bip.tif", 3, VDT_Byte, {}, true, IL::BIP, 3, 1},
        {"bsq.tif", 3, VDT_Byte, {"INTERLEAVE=BAND"}, true, IL::BSQ, 1, -1},
        {"one_tile.tif", 1, VDT_Byte,
         {"TILED=YES", "BLOCKXSIZE=64", "BLOCKYSIZE=64"}, true, IL::UNKNOWN, 1,
         0},
        {"deflate.tif", 1, VDT_Byte, {"COMPRESS=DEFLATE"}, false, IL::UNKNOWN,
         0, 0},
        {"nbits4.tif", 1, VDT_Byte, {"NBITS=4"}, false, IL::UNKNOWN, 0, 0},
        {"tiles.tif", 1, VDT_Byte,
         {"TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16"}, false, IL::UNKNOWN,
         0, 0},
    };
    for (const auto &c : asCases)
    {
        const std::string osFile = oDir.Path(c.pszName);
        MakeFile(osFile, 64, 64, c.nBands, c.eType, c.aosOpts);
        DatasetPtr poDS = OpenDS(osFile);
        ASSERT_NE(poDS, nullptr);
        VOXADataset::RawBinaryLayout sLayout;
        ASSERT_EQ(poDS->GetRawBinaryLayout(sLayout), c.bOK) << c.pszName;
        if (!c.bOK)
            continue;
        EXPECT_EQ(sLayout.eInterleaving, c.eInterleaving) << c.pszName;
        EXPECT_EQ(sLayout.eDataType, c.eType);
        EXPECT_TRUE(sLayout.bLittleEndianOrder);
        EXPECT_EQ(sLayout.nPixelOffset, c.nPixelOffset) << c.pszName;
        EXPECT_EQ(sLayout.nLineOffset, c.nPixelOffset * 64) << c.pszName;
        EXPECT_EQ(sLayout.osRawFilename, osFile);
        const char *pszOffset =
            poDS->GetRasterBand(1)->GetMetadataItem("BLOCK_OFFSET_0_0",
                                                    "TIFF");
        ASSERT_NE(pszOffset, nullptr);
        EXPECT_EQ(sLayout.nImageOffset, atoll(pszOffset));
        if (c.nBandOffset >= 0)
        {
            EXPECT_EQ(sLayout.nBandOffset, c.nBandOffset) << c.pszName;
        }
        else
        {
            const char *pszOffset2 =
                poDS->GetRasterBand(2)->GetMetadataItem("BLOCK_OFFSET_0_0",
                                                        "TIFF");
            ASSERT_NE(pszOffset2, nullptr);
            EXPECT_EQ(sLayout.nBandOffset,
                      atoll(pszOffset2) - atoll(pszOffset));
        }
        // The layout reads the same pixels as the driver.
        const std::string osBytes = ReadFile(osFile);
        const int nDT = VOXAGetDataTypeSizeBytes(c.eType);
        for (int b = 0; b < c.nBands; ++b)
        {
            const int x = 5, y = 9;
            const size_t nAt = static_cast<size_t>(
                sLayout.nImageOffset + y * sLayout.nLineOffset +
                x * sLayout.nPixelOffset + b * sLayout.nBandOffset);
            double dfRaw = nDT == 1 ? static_cast<unsigned char>(osBytes[nAt])
                                    : static_cast<unsigned char>(osBytes[nAt]) +
                                          256.0 *
                                              static_cast<unsigned char>(
                                                  osBytes[nAt + 1]);
            EXPECT_EQ(dfRaw, (x + 3 * y + 50 * (b + 1)) % 200) << c.pszName;
        }
    }

    // Strips that are not back to back: libtiff lays them out in the order
    // they are written.
    const std::string osFile = oDir.Path("reversed.tif");
    TIFF *hTIFF = TIFFOpen(osFile.c_str(), "w");
    ASSERT_NE(hTIFF, nullptr);
    TIFFSetField(hTIFF, TIFFTAG_IMAGEWIDTH, 16);
    TIFFSetField(hTIFF, TIFFTAG_IMAGELENGTH, 16);
    TIFFSetField(hTIFF, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(hTIFF, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(hTIFF, TIFFTAG_ROWSPERSTRIP, 8);
    TIFFSetField(hTIFF, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    std::vector<unsigned char> abyStrip(16 * 8, 1);
    TIFFWriteEncodedStrip(hTIFF, 1, abyStrip.data(), abyStrip.size());
    TIFFWriteEncodedStrip(hTIFF, 0, abyStrip.data(), abyStrip.size());
    TIFFClose(hTIFF);
    DatasetPtr poDS = OpenDS(osFile);
    ASSERT_NE(poDS, nullptr);
    VOXADataset::RawBinaryLayout sLayout;
    EXPECT_FALSE(poDS->GetRawBinaryLayout(sLayout));
}

TEST(GTiffFastPaths, VirtualMemWithoutFileMapping)
{
    TempDir oDir;
    const std::string osFile = oDir.Path("vmem.tif");
    MakeFile(osFile, 32, 32, 1, VDT_Byte, {});
    DatasetPtr poDS = OpenDS(osFile);
    ASSERT_NE(poDS, nullptr);
    QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
    {
        voxatest::ReportCatcher oReports(voxatest::DebugReports::Keep);
        int nPixelSpace = 0;
        int64_t nLineSpace = 0;
        const char *const apszNo[] = {"USE_DEFAULT_IMPLEMENTATION=NO",
                                      nullptr};
        EXPECT_EQ(poDS->GetRasterBand(1)->GetVirtualMemAuto(
                      VF_Read, &nPixelSpace, &nLineSpace, apszNo),
                  nullptr);
        EXPECT_TRUE(oReports.m_aosMsg.empty());
    }
    {
        voxatest::ReportCatcher oReports(voxatest::DebugReports::Apart);
        int nPixelSpace = 0;
        int64_t nLineSpace = 0;
        QOXVirtualMem *psMem = poDS->GetRasterBand(1)->GetVirtualMemAuto(
            VF_Read, &nPixelSpace, &nLineSpace, nullptr);
        if (psMem != nullptr)
            QOXVirtualMemFree(psMem);
        EXPECT_EQ(voxatest::ReportCatcher::CountIn(
                      oReports.m_aosDebug, "GetVirtualMemAuto(): Defaulting "
                                           "to base implementation"),
                  1);
    }
}

// A band read of a pixel-interleaved window whose blocks of all bands would
// not fit the block cache stops loading the other bands' blocks: the debug
// message comes once per dataset, and every band still reads right.
TEST(GTiffFastPaths, BandCachingOffWhenTheCacheIsTooSmall)
{
    TempDir oDir;
    const std::string osFile = oDir.Path("rgba.tif");
    MakeFile(osFile, 256, 256, 4, VDT_Byte,
             {"TILED=YES", "BLOCKXSIZE=64", "BLOCKYSIZE=64"});
    const int64_t nOldMax = VOXAGetCacheMax64();
    // Four bands of 16 tiles of 4 KiB need 256 KiB.
    VOXASetCacheMax64(100 * 1024);
    {
        DatasetPtr poDS = OpenDS(osFile);
        ASSERT_NE(poDS, nullptr);
        QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
        voxatest::ReportCatcher oReports(voxatest::DebugReports::Apart);
        std::vector<uint8_t> aby(256 * 256);
        for (int b = 1; b <= 4; ++b)
        {
            ASSERT_EQ(poDS->GetRasterBand(b)->RasterIO(
                          VF_Read, 0, 0, 256, 256, aby.data(), 256, 256,
                          VDT_Byte, 0, 0, nullptr),
                      QE_None);
            int nBad = 0;
            for (int y = 0; y < 256; ++y)
                for (int x = 0; x < 256; ++x)
                    nBad += aby[y * 256 + x] != (x + 3 * y + 50 * b) % 200;
            EXPECT_EQ(nBad, 0) << "band " << b;
        }
        EXPECT_EQ(voxatest::ReportCatcher::CountIn(
                      oReports.m_aosDebug,
                      "Disable aggressive band caching. Cache not big enough. "
                      "At least 262144 bytes necessary"),
                  1);
    }
    VOXASetCacheMax64(nOldMax);
}
