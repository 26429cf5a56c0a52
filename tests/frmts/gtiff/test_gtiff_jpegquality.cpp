// The JPEG quality of a JPEG-in-TIFF file, guessed from its JPEGTables tag
// for layouts whose tables only a trial encoding reveals, and kept by
// updates so that new blocks share the file's tables.
#include "gtiff_test_util.h"
#include "gtiff/gtiff_p.h"

#include "common/report_catcher.h"

#include "qox_conv.h"

namespace
{

using namespace gtifftest;

void FillAndClose(VOXADataset *poDS)
{
    const int nX = poDS->GetRasterXSize();
    const int nY = poDS->GetRasterYSize();
    const int nBands = poDS->GetRasterCount();
    std::string osData(static_cast<size_t>(nX) * nY * nBands, '\0');
    for (size_t i = 0; i < osData.size(); ++i)
        osData[i] = static_cast<char>((i * 7) ^ (i / 13));
    ASSERT_EQ(poDS->RasterIO(VF_Write, 0, 0, nX, nY, &osData[0], nX, nY,
                             VDT_Byte, nBands, nullptr, 0, 0, 0, nullptr),
              QE_None);
}

}  // namespace

TEST(GTiffJPEGQuality, TrialEncodingFindsTheQuality)
{
    struct Case
    {
        int nBands;
        std::vector<std::string> aosOptions;
        int nQuality;
    };
    const Case asCases[] = {
        {2, {"JPEG_QUALITY=60"}, 60},
        {3, {"PHOTOMETRIC=MINISBLACK", "JPEG_QUALITY=75"}, 75},
        {4, {"PHOTOMETRIC=RGB", "ALPHA=YES", "JPEG_QUALITY=1"}, 1},
        {2, {"JPEG_QUALITY=100"}, 100},
    };
    TempDir oDir;
    VOXADriver *poDrv = RegisteredGTiffDriver();
    ASSERT_NE(poDrv, nullptr);
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.aosOptions.back() + " bands " +
                     std::to_string(sCase.nBands));
        const std::string osFile = oDir.Path("q.tif");
        {
            // libjpeg warns that quality 1 is not baseline.
            voxatest::ReportCatcher oReports(voxatest::DebugReports::Drop);
            QOXStringList aosOptions;
            aosOptions.AddString("COMPRESS=JPEG");
            for (const auto &os : sCase.aosOptions)
                aosOptions.AddString(os.c_str());
            DatasetPtr poDS(poDrv->Create(osFile.c_str(), 40, 40,
                                          sCase.nBands, VDT_Byte,
                                          aosOptions.List()));
            ASSERT_NE(poDS, nullptr);
            FillAndClose(poDS.get());
        }
        DatasetPtr poDS = OpenDS(osFile);
        ASSERT_NE(poDS, nullptr);
        const char *pszQuality =
            poDS->GetMetadataItem("JPEG_QUALITY", "IMAGE_STRUCTURE");
        ASSERT_NE(pszQuality, nullptr);
        EXPECT_EQ(atoi(pszQuality), sCase.nQuality);
        // The trial files are all gone.
        char **papszMem = VUQReadDir("/vuqmem/");
        for (char **papszIter = papszMem; papszIter && *papszIter;
             ++papszIter)
            EXPECT_EQ(strstr(*papszIter, "guess_jpeg_quality"), nullptr);
        QSLDestroy(papszMem);
    }
}

/* libtiff's own writer, through tiffcp, as the independent producer; an
 * update then encodes new blocks at the guessed quality, which the read
 * back tables show. */
TEST(GTiffJPEGQuality, TiffcpFileAndUpdate)
{
    GTIFF_SKIP_WITHOUT_TOOL("tiffcp");
    TempDir oDir;
    const std::string osRaw = oDir.Path("raw.tif");
    {
        VOXADriver *poDrv = RegisteredGTiffDriver();
        const char *const apszOpts[] = {"PHOTOMETRIC=MINISBLACK", nullptr};
        DatasetPtr poDS(
            poDrv->Create(osRaw.c_str(), 64, 64, 3, VDT_Byte, apszOpts));
        ASSERT_NE(poDS, nullptr);
        FillAndClose(poDS.get());
    }
    const std::string osJPEG = oDir.Path("jpeg.tif");
    std::string osOut;
    ASSERT_TRUE(RunCmd("tiffcp -c jpeg:42 -t -w 32 -l 32 '" + osRaw + "' '" +
                           osJPEG + "'",
                       &osOut))
        << osOut;
    {
        DatasetPtr poDS = OpenDS(osJPEG);
        ASSERT_NE(poDS, nullptr);
        EXPECT_STREQ(poDS->GetMetadataItem("JPEG_QUALITY", "IMAGE_STRUCTURE"),
                     "42");
    }
    {
        QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
        voxatest::ReportCatcher oReports(voxatest::DebugReports::Apart);
        const char *const apszDrivers[] = {"GTiff", nullptr};
        DatasetPtr poDS(VOXADataset::Open(osJPEG.c_str(),
                                          VOXA_OF_RASTER | VOXA_OF_UPDATE,
                                          apszDrivers, nullptr));
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(voxatest::ReportCatcher::CountIn(
                      oReports.m_aosDebug, "Guessed JPEG quality to be 42"),
                  1);
        // Not mid-grey: a flat block at 128 has no coefficient at all,
        // and would decode the same whatever the tables.
        std::string osBlock(32 * 32 * 3, '\x30');
        ASSERT_EQ(poDS->RasterIO(VF_Write, 32, 32, 32, 32, &osBlock[0], 32,
                                 32, VDT_Byte, 3, nullptr, 0, 0, 0, nullptr),
                  QE_None);
    }
    DatasetPtr poDS = OpenDS(osJPEG);
    ASSERT_NE(poDS, nullptr);
    EXPECT_STREQ(poDS->GetMetadataItem("JPEG_QUALITY", "IMAGE_STRUCTURE"),
                 "42");
    // The new block decodes with the file's tables: it was encoded with
    // them.
    std::string osBlock(32 * 32 * 3, '\0');
    ASSERT_EQ(poDS->RasterIO(VF_Read, 32, 32, 32, 32, &osBlock[0], 32, 32,
                             VDT_Byte, 3, nullptr, 0, 0, 0, nullptr),
              QE_None);
    for (size_t i = 0; i < osBlock.size(); ++i)
    {
        ASSERT_NEAR(static_cast<unsigned char>(osBlock[i]), 0x30, 3)
            << "sample " << i;
    }
}

TEST(GTiffJPEGQuality, QuantTablesComparison)
{
    // SOI, then DQT segments of 4 bytes (length 2 + 2 bytes of table).
    const unsigned char abyA[] = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x04,
                                  0x00, 0x01, 0xFF, 0xC4, 0x00, 0x03,
                                  0x07, 0xFF, 0xDB, 0x00, 0x04, 0x01,
                                  0x02, 0xFF, 0xD9};
    // Same DQTs, no Huffman table between them.
    const unsigned char abyB[] = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x04,
                                  0x00, 0x01, 0xFF, 0xDB, 0x00, 0x04,
                                  0x01, 0x02, 0xFF, 0xD9};
    // Second DQT differs.
    const unsigned char abyC[] = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x04,
                                  0x00, 0x01, 0xFF, 0xDB, 0x00, 0x04,
                                  0x01, 0x03, 0xFF, 0xD9};
    // One DQT only.
    const unsigned char abyD[] = {0xFF, 0xD8, 0xFF, 0xDB, 0x00,
                                  0x04, 0x00, 0x01, 0xFF, 0xD9};
    const unsigned char abyNone[] = {0xFF, 0xD8, 0xFF, 0xD9};
    EXPECT_TRUE(GTiffQuantTablesEqual(abyA, sizeof(abyA), abyB, sizeof(abyB)));
    EXPECT_FALSE(
        GTiffQuantTablesEqual(abyA, sizeof(abyA), abyC, sizeof(abyC)));
    EXPECT_FALSE(
        GTiffQuantTablesEqual(abyA, sizeof(abyA), abyD, sizeof(abyD)));
    EXPECT_FALSE(GTiffQuantTablesEqual(abyNone, sizeof(abyNone), abyNone,
                                       sizeof(abyNone)));
}
