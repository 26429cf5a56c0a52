// Structure of GeoTIFF files: identification, directories, overviews and
// masks, band classes and colour interpretation, TIFF-tag metadata, and the
// virtual file paths.
#include "gtiff_test_util.h"

#include "voxa_colortable.h"

#include <cstring>

using namespace gtifftest;

namespace
{

/* Fixtures shared by the tests of this file, made once by tifffile,
 * tiffcp and tiffset. */
const char *const pszFixtureScript = R"PY(
import numpy as np, tifffile, subprocess
d = OUTDIR
rng = np.random.default_rng(7)
def run(*a):
    subprocess.check_call(list(a))

# Base image with a mask, two overviews and their masks, in the order
# base(0), mask(4), ovr(1), ovrmask(5), ovr(1), ovrmask(5).
base = rng.integers(0, 255, (64, 48, 3), dtype=np.uint8)
ovr1 = base[::2, ::2].copy()
ovr2 = base[::4, ::4].copy()
np.save(d + '/ovr1.npy', ovr1)
mask = np.zeros((64, 48), bool); mask[:, :24] = True
parts = []
for i, (arr, kind) in enumerate([(base, 0), (mask, 4), (ovr1, 1), (mask[::2, ::2], 5),
                                 (ovr2, 1), (mask[::4, ::4], 5)]):
    name = d + '/part%d.tif' % i
    if arr.dtype == bool:
        tifffile.imwrite(name, arr, photometric='minisblack')
    else:
        tifffile.imwrite(name, arr, photometric='rgb', tile=(16, 16), compression='zlib')
    parts.append(name)
run('tiffcp', *parts, d + '/ovr.tif')
for i, kind in enumerate([0, 4, 1, 5, 1, 5]):
    if kind:
        run('tiffset', '-d', str(i), '-s', '254', str(kind), d + '/ovr.tif')

# The same image and overviews without masks.
run('tiffcp', parts[0], parts[2], parts[4], d + '/nomask.tif')
for i in (1, 2):
    run('tiffset', '-d', str(i), '-s', '254', '1', d + '/nomask.tif')

# Three full-resolution pages of different sizes.
for i, (h, w) in enumerate([(10, 20), (30, 40), (50, 60)]):
    tifffile.imwrite(d + '/page%d.tif' % i, np.full((h, w), i + 1, np.uint8))
run('tiffcp', d + '/page0.tif', d + '/page1.tif', d + '/page2.tif', d + '/pages.tif')

# RGBA with unassociated alpha; one-bit min-is-white; signed byte.
tifffile.imwrite(d + '/rgba.tif', rng.integers(0, 255, (8, 8, 4), dtype=np.uint8),
                 photometric='rgb', extrasamples=[2])
tifffile.imwrite(d + '/rgbx.tif', rng.integers(0, 255, (8, 8, 4), dtype=np.uint8),
                 photometric='rgb', extrasamples=[0])
bits = np.zeros((8, 8), bool); bits[0, 0] = True
tifffile.imwrite(d + '/miniswhite.tif', bits, photometric='miniswhite')
tifffile.imwrite(d + '/s8.tif', np.arange(-32, 32, dtype=np.int8).reshape(8, 8))

# CMYK through the RGBA interface.
cmyk = rng.integers(0, 255, (8, 8, 4), dtype=np.uint8)
tifffile.imwrite(d + '/cmyk.tif', cmyk, photometric='separated')
np.save(d + '/cmyk.npy', cmyk)

# Single strip of 3000 and of 2000 lines.
tall = rng.integers(0, 255, (3000, 5), dtype=np.uint8)
# Compressed, so that libtiff does not chop the strip itself.
tifffile.imwrite(d + '/tall3000.tif', tall, rowsperstrip=3000, compression='zlib')
tifffile.imwrite(d + '/tall2000.tif', tall[:2000], rowsperstrip=2000, compression='zlib')

# Tiled file with a nodata tag and one tile left out.
arr = rng.integers(0, 200, (32, 32), dtype=np.uint8)
tifffile.imwrite(d + '/sparse.tif', arr, tile=(16, 16),
                 extratags=[(42113, 's', 0, '255', True)])
with tifffile.TiffFile(d + '/sparse.tif') as t:
    page = t.pages[0]
    off_tag = page.tags['TileOffsets']; cnt_tag = page.tags['TileByteCounts']
    print('SPARSE_OFF1=%d' % page.dataoffsets[1])
    vo, vc = off_tag.valueoffset, cnt_tag.valueoffset
    sc = {3: 2, 4: 4, 16: 8}[int(cnt_tag.dtype)]
    so = {3: 2, 4: 4, 16: 8}[int(off_tag.dtype)]
with open(d + '/sparse.tif', 'r+b') as f:
    f.seek(vc + sc); f.write(b'\0' * sc)
    f.seek(vo + so); f.write(b'\0' * so)

# TIFF tag metadata.
tifffile.imwrite(d + '/tags.tif', np.zeros((4, 4), np.uint16), description='hello',
                 software='fixture-maker', datetime='2024:01:02 03:04:05',
                 resolution=(300, 300), resolutionunit='INCH', compression='zlib',
                 predictor=True, planarconfig='separate')
print('READY=1')
)PY";

}  // namespace

class GTiffStructure : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        if (!voxatest::PythonHasModules("numpy tifffile") ||
            !HasTool("tiffcp") || !HasTool("tiffset"))
            return;
        m_poDir = new TempDir();
        std::string osOut;
        m_bReady = voxatest::RunPythonScript(
            std::string("OUTDIR = '") + m_poDir->Dir() + "'\n" +
                pszFixtureScript,
            osOut);
        if (!m_bReady)
            fprintf(stderr, "%s\n", osOut.c_str());
        const size_t nPos = osOut.find("SPARSE_OFF1=");
        if (nPos != std::string::npos)
            m_nSparseOffset1 = atoll(osOut.c_str() + nPos + 12);
    }
    static void TearDownTestSuite()
    {
        delete m_poDir;
        m_poDir = nullptr;
    }
    void SetUp() override
    {
        if (!m_bReady)
            GTEST_SKIP() << "numpy/tifffile/tiffcp/tiffset unavailable";
    }
    static std::string P(const char *pszName)
    {
        return m_poDir->Path(pszName);
    }
    static TempDir *m_poDir;
    static bool m_bReady;
    static long long m_nSparseOffset1;
};

TempDir *GTiffStructure::m_poDir = nullptr;
bool GTiffStructure::m_bReady = false;
long long GTiffStructure::m_nSparseOffset1 = 0;

TEST(GTiffIdentify, HeaderBytes)
{
    VOXARegister_GTiff();
    struct
    {
        std::vector<unsigned char> abyHeader;
        bool bTIFF;
    } asCases[] = {
        {{'I', 'I', 42, 0}, true},   {{'I', 'I', 43, 0}, true},
        {{'M', 'M', 0, 42}, true},   {{'I', 'I', 0, 42}, true},
        {{'M', 'M', 0, 43}, true},   {{'I', 'M', 42, 0}, false},
        {{'I', 'I', 44, 0}, false},  {{'I'}, false},
    };
    VOXADriver *poDrv =
        VOXADriver::FromHandle(VOXAGetDriverByName("GTiff"));
    ASSERT_NE(poDrv, nullptr);
    for (const auto &sCase : asCases)
    {
        const char *pszName = "/vuqmem/gtiff_identify.bin";
        std::vector<unsigned char> abyData = sCase.abyHeader;
        abyData.resize(std::max<size_t>(abyData.size(), 1));
        VUQFCloseL(VUQFileFromMemBuffer(pszName, abyData.data(),
                                        sCase.abyHeader.size(), FALSE));
        VOXAOpenInfo oInfo(pszName, VOXA_OF_READONLY);
        EXPECT_EQ(poDrv->IdentifyFunc(&oInfo) != 0, sCase.bTIFF)
            << sCase.abyHeader.size();
        VUQUnlink(pszName);
    }
    VOXAOpenInfo oDir("GTIFF_DIR:1:/nonexistent.tif", VOXA_OF_READONLY);
    EXPECT_TRUE(poDrv->IdentifyFunc(&oDir));
}

TEST_F(GTiffStructure, OverviewsAndMasks)
{
    DatasetPtr poDS = OpenDS(P("ovr.tif"));
    ASSERT_NE(poDS, nullptr);
    ASSERT_EQ(poDS->GetRasterCount(), 3);
    VOXARasterBand *poBand = poDS->GetRasterBand(1);
    ASSERT_EQ(poBand->GetOverviewCount(), 2);
    EXPECT_EQ(poBand->GetOverview(0)->GetXSize(), 24);
    EXPECT_EQ(poBand->GetOverview(1)->GetXSize(), 12);
    EXPECT_EQ(poBand->GetOverview(2), nullptr);
    EXPECT_EQ(poBand->GetMaskFlags(), VMF_PER_DATASET);

    /* The base mask: one-bit values promoted to 0 and 255. */
    VOXARasterBand *poMask = poBand->GetMaskBand();
    ASSERT_NE(poMask, nullptr);
    EXPECT_TRUE(poMask->IsMaskBand());
    EXPECT_EQ(poMask->GetMaskValueRange(), VMVR_0_AND_255_ONLY);
    std::vector<unsigned char> abyRow(48);
    ASSERT_EQ(poMask->RasterIO(VF_Read, 0, 10, 48, 1, abyRow.data(), 48, 1,
                               VDT_Byte, 0, 0, nullptr),
              QE_None);
    EXPECT_EQ(abyRow[0], 255);
    EXPECT_EQ(abyRow[23], 255);
    EXPECT_EQ(abyRow[24], 0);
    EXPECT_EQ(abyRow[47], 0);
    ASSERT_EQ(poMask->GetOverviewCount(), 2);
    EXPECT_EQ(poMask->GetOverview(1)->GetXSize(), 12);

    /* Each overview has its own mask, found from the overview band too. */
    VOXARasterBand *poOvr = poBand->GetOverview(0);
    VOXARasterBand *poOvrMask = poOvr->GetMaskBand();
    ASSERT_NE(poOvrMask, nullptr);
    EXPECT_EQ(poOvrMask->GetXSize(), 24);
    EXPECT_EQ(poOvrMask, poMask->GetOverview(0));

    /* Overview pixels, all three bands. */
    std::vector<unsigned char> abyOvr(24 * 32 * 3);
    ASSERT_EQ(poOvr->GetDataset()->RasterIO(
                  VF_Read, 0, 0, 24, 32, abyOvr.data(), 24, 32, VDT_Byte, 3,
                  nullptr, 3, 3 * 24, 1, nullptr),
              QE_None);
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(
        "import numpy as np, sys\n"
        "sys.stdout.buffer.write(np.load('" + P("ovr1.npy") + "').tobytes())",
        osOut, false));
    EXPECT_TRUE(osOut == std::string(abyOvr.begin(), abyOvr.end()));

    /* The masks themselves are not listed as pages. */
    EXPECT_EQ(poDS->GetMetadata("SUBDATASETS"), nullptr);
}

TEST_F(GTiffStructure, MaskValuesWithoutPromotion)
{
    QOXConfigOptionSetter oSetter("VOXA_TIFF_INTERNAL_MASK_TO_8BIT", "NO",
                                  false);
    DatasetPtr poDS = OpenDS(P("ovr.tif"));
    ASSERT_NE(poDS, nullptr);
    VOXARasterBand *poMask = poDS->GetRasterBand(2)->GetMaskBand();
    EXPECT_EQ(poMask->GetMaskValueRange(), VMVR_0_AND_1_ONLY);
    unsigned char abyVal[2] = {9, 9};
    ASSERT_EQ(poMask->RasterIO(VF_Read, 23, 0, 2, 1, abyVal, 2, 1, VDT_Byte,
                               0, 0, nullptr),
              QE_None);
    EXPECT_EQ(abyVal[0], 1);
    EXPECT_EQ(abyVal[1], 0);
}

TEST_F(GTiffStructure, PagesAsSubdatasets)
{
    DatasetPtr poDS = OpenDS(P("pages.tif"));
    ASSERT_NE(poDS, nullptr);
    char **papszSub = poDS->GetMetadata("SUBDATASETS");
    ASSERT_EQ(QSLCount(papszSub), 6);
    EXPECT_STREQ(QSLFetchNameValue(papszSub, "SUBDATASET_2_NAME"),
                 ("GTIFF_DIR:2:" + P("pages.tif")).c_str());
    EXPECT_STREQ(QSLFetchNameValue(papszSub, "SUBDATASET_3_DESC"),
                 "Page 3 (60P x 50L x 1B)");

    DatasetPtr poPage2 = OpenDS("GTIFF_DIR:2:" + P("pages.tif"));
    ASSERT_NE(poPage2, nullptr);
    EXPECT_EQ(poPage2->GetRasterXSize(), 40);
    unsigned char nVal = 0;
    ASSERT_EQ(poPage2->GetRasterBand(1)->RasterIO(VF_Read, 5, 5, 1, 1, &nVal,
                                                  1, 1, VDT_Byte, 0, 0,
                                                  nullptr),
              QE_None);
    EXPECT_EQ(nVal, 2);
    EXPECT_EQ(poPage2->GetMetadata("SUBDATASETS"), nullptr);

    /* The offset form reaches the same directory. */
    const char *pszOffset = poPage2->GetRasterBand(1)->GetMetadataItem(
        "IFD_OFFSET", "TIFF");
    ASSERT_NE(pszOffset, nullptr);
    DatasetPtr poByOffset = OpenDS(std::string("GTIFF_DIR:off:") + pszOffset +
                                   ":" + P("pages.tif"));
    ASSERT_NE(poByOffset, nullptr);
    EXPECT_EQ(poByOffset->GetRasterXSize(), 40);
}

TEST_F(GTiffStructure, BadDirectoryNames)
{
    struct
    {
        std::string osName;
        const char *pszMessage;
    } asCases[] = {
        {"GTIFF_DIR:0:" + P("pages.tif"),
         "Unable to extract offset or filename, should take the "
         "form:\nGTIFF_DIR:<dir>:filename or "
         "GTIFF_DIR:off:<dir_offset>:filename"},
        {"GTIFF_DIR:2:",
         "Unable to extract offset or filename, should take the "
         "form:\nGTIFF_DIR:<dir>:filename or "
         "GTIFF_DIR:off:<dir_offset>:filename"},
        {"GTIFF_DIR:4:" + P("pages.tif"), "Requested directory 4 not found."},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.osName);
        std::vector<QOXErrorHandlerAccumulatorStruct> aoErrors;
        QOXInstallErrorHandlerAccumulator(aoErrors);
        DatasetPtr poDS = OpenDS(sCase.osName);
        QOXUninstallErrorHandlerAccumulator();
        EXPECT_EQ(poDS, nullptr);
        bool bFound = false;
        for (const auto &e : aoErrors)
            bFound |= e.type == QE_Failure &&
                      e.msg.find(sCase.pszMessage) != std::string::npos;
        EXPECT_TRUE(bFound);
    }
}

TEST_F(GTiffStructure, ColourInterpretationAndTypes)
{
    DatasetPtr poRGBA = OpenDS(P("rgba.tif"));
    ASSERT_NE(poRGBA, nullptr);
    EXPECT_EQ(poRGBA->GetRasterBand(1)->GetColorInterpretation(), VCI_RedBand);
    EXPECT_EQ(poRGBA->GetRasterBand(3)->GetColorInterpretation(),
              VCI_BlueBand);
    EXPECT_EQ(poRGBA->GetRasterBand(4)->GetColorInterpretation(),
              VCI_AlphaBand);
    EXPECT_TRUE(poRGBA->GetRasterBand(4)->IsMaskBand());
    EXPECT_STREQ(poRGBA->GetMetadataItem("INTERLEAVE", "IMAGE_STRUCTURE"),
                 "PIXEL");

    DatasetPtr poRGBX = OpenDS(P("rgbx.tif"));
    ASSERT_NE(poRGBX, nullptr);
    EXPECT_EQ(poRGBX->GetRasterBand(4)->GetColorInterpretation(),
              VCI_Undefined);

    DatasetPtr poWhite = OpenDS(P("miniswhite.tif"));
    ASSERT_NE(poWhite, nullptr);
    VOXARasterBand *poBit = poWhite->GetRasterBand(1);
    EXPECT_EQ(poBit->GetColorInterpretation(), VCI_PaletteIndex);
    VOXAColorTable *poCT = poBit->GetColorTable();
    ASSERT_NE(poCT, nullptr);
    EXPECT_EQ(poCT->GetColorEntry(0)->component1, 255);
    EXPECT_EQ(poCT->GetColorEntry(1)->component1, 0);
    EXPECT_STREQ(poWhite->GetMetadataItem("MINISWHITE", "IMAGE_STRUCTURE"),
                 "YES");
    EXPECT_STREQ(poBit->GetMetadataItem("NBITS", "IMAGE_STRUCTURE"), "1");

    DatasetPtr poS8 = OpenDS(P("s8.tif"));
    ASSERT_NE(poS8, nullptr);
    EXPECT_EQ(poS8->GetRasterBand(1)->GetRasterDataType(), VDT_Byte);
    EXPECT_STREQ(poS8->GetRasterBand(1)->GetMetadataItem("PIXELTYPE",
                                                         "IMAGE_STRUCTURE"),
                 "SIGNEDBYTE");
    EXPECT_EQ(poS8->GetRasterBand(1)->GetColorInterpretation(),
              VCI_GrayIndex);
}

TEST_F(GTiffStructure, CMYKThroughRGBAAndRaw)
{
    DatasetPtr poDS = OpenDS(P("cmyk.tif"));
    ASSERT_NE(poDS, nullptr);
    ASSERT_EQ(poDS->GetRasterCount(), 4);
    EXPECT_STREQ(poDS->GetMetadataItem("SOURCE_COLOR_SPACE",
                                       "IMAGE_STRUCTURE"),
                 "CMYK");
    EXPECT_EQ(poDS->GetRasterBand(1)->GetColorInterpretation(), VCI_RedBand);
    EXPECT_EQ(poDS->GetRasterBand(4)->GetColorInterpretation(),
              VCI_AlphaBand);
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(
        "import numpy as np, sys\n"
        "c = np.load('" + P("cmyk.npy") + "').astype(np.int32)\n"
        "k = c[..., 3]\n"
        "rgb = [(255 - k) * (255 - c[..., i]) // 255 for i in range(3)]\n"
        "sys.stdout.buffer.write(np.stack(rgb + [np.full_like(k, 255)]).astype(np.uint8).tobytes())\n",
        osOut, false));
    bool bOK = false;
    const std::string osGot = ReadAllBands(poDS.get(), &bOK);
    EXPECT_TRUE(bOK);
    ASSERT_EQ(osGot.size(), osOut.size());
    int nMaxDiff = 0;
    for (size_t i = 0; i < osGot.size(); ++i)
        nMaxDiff = std::max(nMaxDiff,
                            std::abs(static_cast<unsigned char>(osGot[i]) -
                                     static_cast<unsigned char>(osOut[i])));
    EXPECT_LE(nMaxDiff, 1);

    DatasetPtr poRaw = OpenDS("GTIFF_RAW:" + P("cmyk.tif"));
    ASSERT_NE(poRaw, nullptr);
    EXPECT_EQ(poRaw->GetRasterBand(1)->GetColorInterpretation(), VCI_CyanBand);
    EXPECT_EQ(poRaw->GetRasterBand(4)->GetColorInterpretation(),
              VCI_BlackBand);
    ASSERT_TRUE(voxatest::RunPythonScript(
        "import numpy as np, sys\n"
        "sys.stdout.buffer.write(np.ascontiguousarray(np.moveaxis(np.load('" +
            P("cmyk.npy") + "'), -1, 0)).tobytes())\n",
        osOut, false));
    EXPECT_TRUE(ReadAllBands(poRaw.get()) == osOut);
}

TEST_F(GTiffStructure, SingleStripSplitIntoLines)
{
    struct
    {
        const char *pszFile;
        const char *pszSplit;
        int nBlockYSize;
    } asCases[] = {
        {"tall3000.tif", "YES", 1},
        {"tall3000.tif", "NO", 3000},
        {"tall2000.tif", "YES", 2000},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(std::string(sCase.pszFile) + " " + sCase.pszSplit);
        QOXConfigOptionSetter oSetter("VOXA_ENABLE_TIFF_SPLIT",
                                      sCase.pszSplit, false);
        DatasetPtr poDS = OpenDS(P(sCase.pszFile));
        ASSERT_NE(poDS, nullptr);
        int nBX = 0;
        int nBY = 0;
        poDS->GetRasterBand(1)->GetBlockSize(&nBX, &nBY);
        EXPECT_EQ(nBX, 5);
        EXPECT_EQ(nBY, sCase.nBlockYSize);
        /* Lines read backwards restart the strip from its start. */
        unsigned char abyLate[5];
        unsigned char abyEarly[5];
        unsigned char abyLateAgain[5];
        VOXARasterBand *poBand = poDS->GetRasterBand(1);
        ASSERT_EQ(poBand->RasterIO(VF_Read, 0, 1500, 5, 1, abyLate, 5, 1,
                                   VDT_Byte, 0, 0, nullptr),
                  QE_None);
        ASSERT_EQ(poBand->RasterIO(VF_Read, 0, 10, 5, 1, abyEarly, 5, 1,
                                   VDT_Byte, 0, 0, nullptr),
                  QE_None);
        if (nBY == 1)
        {
            ASSERT_EQ(poBand->ReadBlock(0, 1500, abyLateAgain), QE_None);
        }
        if (nBY == 1)
        {
            EXPECT_EQ(memcmp(abyLate, abyLateAgain, 5), 0);
        }
    }
}

TEST_F(GTiffStructure, MissingBlockReadsAsNodata)
{
    DatasetPtr poDS = OpenDS(P("sparse.tif"));
    ASSERT_NE(poDS, nullptr);
    VOXARasterBand *poBand = poDS->GetRasterBand(1);
    int bHasNoData = FALSE;
    EXPECT_EQ(poBand->GetNoDataValue(&bHasNoData), 255.0);
    EXPECT_TRUE(bHasNoData);
    std::vector<unsigned char> abyTile(16 * 16);
    ASSERT_EQ(poBand->RasterIO(VF_Read, 16, 0, 16, 16, abyTile.data(), 16, 16,
                               VDT_Byte, 0, 0, nullptr),
              QE_None);
    for (unsigned char b : abyTile)
        ASSERT_EQ(b, 255);
    EXPECT_EQ(poBand->GetMetadataItem("BLOCK_OFFSET_1_0", "TIFF"), nullptr);
    EXPECT_EQ(poBand->GetMetadataItem("BLOCK_OFFSET_5_0", "TIFF"), nullptr);
    const char *pszOff = poBand->GetMetadataItem("BLOCK_OFFSET_0_1", "TIFF");
    ASSERT_NE(pszOff, nullptr);
    EXPECT_GT(atoll(pszOff), 8);
    EXPECT_NE(poBand->GetMetadataItem("BLOCK_SIZE_0_0", "TIFF"), nullptr);
}

TEST_F(GTiffStructure, TIFFTagMetadata)
{
    DatasetPtr poDS = OpenDS(P("tags.tif"));
    ASSERT_NE(poDS, nullptr);
    EXPECT_STREQ(poDS->GetMetadataItem("TIFFTAG_IMAGEDESCRIPTION"), "hello");
    EXPECT_STREQ(poDS->GetMetadataItem("TIFFTAG_SOFTWARE"), "fixture-maker");
    EXPECT_STREQ(poDS->GetMetadataItem("TIFFTAG_DATETIME"),
                 "2024:01:02 03:04:05");
    EXPECT_STREQ(poDS->GetMetadataItem("TIFFTAG_XRESOLUTION"), "300");
    EXPECT_STREQ(poDS->GetMetadataItem("TIFFTAG_RESOLUTIONUNIT"),
                 "2 (pixels/inch)");
    EXPECT_STREQ(poDS->GetMetadataItem("COMPRESSION", "IMAGE_STRUCTURE"),
                 "DEFLATE");
    EXPECT_STREQ(poDS->GetMetadataItem("PREDICTOR", "IMAGE_STRUCTURE"), "2");
    EXPECT_STREQ(poDS->GetMetadataItem("INTERLEAVE", "IMAGE_STRUCTURE"),
                 "BAND");
    EXPECT_STREQ(poDS->GetMetadataItem("TIFFTAG_PHOTOMETRIC", "_DEBUG_"),
                 "1");
    EXPECT_EQ(poDS->GetInternalHandle("anything"),
              poDS->GetInternalHandle(nullptr));
}

/* The same file through every virtual file road gives the same pixels. */
TEST_F(GTiffStructure, VirtualFilePaths)
{
    GTIFF_SKIP_WITHOUT_TOOL("zip");
    const std::string osFile = P("ovr.tif");
    DatasetPtr poRef = OpenDS(osFile);
    ASSERT_NE(poRef, nullptr);
    const std::string osRef = ReadAllBands(poRef.get());
    const std::string osBytes = ReadFile(osFile);

    const std::string osMem = "/vuqmem/gtiff_paths.tif";
    VUQFCloseL(VUQFileFromMemBuffer(
        osMem.c_str(),
        reinterpret_cast<unsigned char *>(const_cast<char *>(osBytes.data())),
        osBytes.size(), FALSE));

    const std::string osPadded = P("padded.bin");
    {
        std::ofstream oOut(osPadded, std::ios::binary);
        oOut << std::string(100, 'x') << osBytes << "trailing";
    }
    ASSERT_TRUE(RunCmd("cd '" + m_poDir->Dir() + "' && zip -q arch.zip ovr.tif"));

    for (const std::string &osName :
         {osMem, "/vuqzip/" + P("arch.zip") + "/ovr.tif",
          "/vuqsubfile/100_" + std::to_string(osBytes.size()) + "," +
              osPadded})
    {
        SCOPED_TRACE(osName);
        for (const char *pszMMap : {"NO", "YES"})
        {
            QOXConfigOptionSetter oSetter("GTIFF_USE_MMAP", pszMMap, false);
            DatasetPtr poDS = OpenDS(osName);
            ASSERT_NE(poDS, nullptr);
            EXPECT_TRUE(ReadAllBands(poDS.get()) == osRef);
            EXPECT_EQ(poDS->GetRasterBand(1)->GetOverviewCount(), 2);
            EXPECT_EQ(poDS->GetRasterBand(1)->GetMaskFlags(), VMF_PER_DATASET);
        }
    }
    VUQUnlink(osMem.c_str());
}

TEST_F(GTiffStructure, MaskOverviewDatasetOption)
{
    const std::string osOption = "MASK_OVERVIEW_DATASET=" + P("ovr.tif");
    const char *const apszOptions[] = {osOption.c_str(), nullptr};
    DatasetPtr poDS = OpenDS(P("nomask.tif"), apszOptions);
    ASSERT_NE(poDS, nullptr);
    VOXARasterBand *poBand = poDS->GetRasterBand(1);
    EXPECT_EQ(poBand->GetMaskFlags(), VMF_PER_DATASET);
    VOXARasterBand *poOvrMask = poBand->GetOverview(1)->GetMaskBand();
    ASSERT_NE(poOvrMask, nullptr);
    EXPECT_EQ(poOvrMask->GetXSize(), 12);

    DatasetPtr poRef = OpenDS(P("ovr.tif"));
    unsigned char nGot = 0;
    unsigned char nExpected = 1;
    ASSERT_EQ(poOvrMask->RasterIO(VF_Read, 3, 4, 1, 1, &nGot, 1, 1, VDT_Byte,
                                  0, 0, nullptr),
              QE_None);
    ASSERT_EQ(poRef->GetRasterBand(1)->GetOverview(1)->RasterIO(
                  VF_Read, 3, 4, 1, 1, &nExpected, 1, 1, VDT_Byte, 0, 0,
                  nullptr),
              QE_None);
    EXPECT_EQ(nGot, nExpected);

    /* A dataset whose overviews do not match is not associated. */
    const std::string osBad = "MASK_OVERVIEW_DATASET=" + P("pages.tif");
    const char *const apszBad[] = {osBad.c_str(), nullptr};
    DatasetPtr poDS2 = OpenDS(P("nomask.tif"), apszBad);
    ASSERT_NE(poDS2, nullptr);
    EXPECT_NE(poDS2->GetRasterBand(1)->GetMaskFlags(), VMF_PER_DATASET);
}
