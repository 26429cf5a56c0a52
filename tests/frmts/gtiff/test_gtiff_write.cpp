// Writing GeoTIFF files: creation options, block encoding of every band
// class, compression jobs, DISCARD_LSB, sparse and empty blocks, directory
// flushing; checked with our reader and with tifffile, tiffinfo and tiffcp.
#include "gtiff_test_util.h"

#include "qox_worker_thread_pool.h"

#include <cmath>
#include <cstring>
#include <numeric>

using namespace gtifftest;

namespace
{

VOXADriver *GTiffDriver()
{
    VOXARegister_GTiff();
    return GetVOXADriverManager()->GetDriverByName("GTiff");
}

struct DatasetOwner
{
    VOXADataset *poDS = nullptr;
    explicit DatasetOwner(VOXADataset *p) : poDS(p)
    {
    }
    ~DatasetOwner()
    {
        Close();
    }
    void Close()
    {
        if (poDS != nullptr)
            VOXAClose(VOXADataset::ToHandle(poDS));
        poDS = nullptr;
    }
    VOXADataset *operator->() const
    {
        return poDS;
    }
    VOXADataset *get() const
    {
        return poDS;
    }
};

VOXADataset *CreateDS(const std::string &osName, int nX, int nY, int nBands,
                      VOXADataType eDT, const std::vector<std::string> &aosOpt)
{
    QOXStringList aosList;
    for (const auto &os : aosOpt)
        aosList.AddString(os.c_str());
    return GTiffDriver()->Create(osName.c_str(), nX, nY, nBands, eDT,
                                 aosList.List());
}

/* Deterministic pixel values of band b, stored in its data type. */
std::string MakeBand(int nX, int nY, int nBand, VOXADataType eDT,
                     int nModulo = 251)
{
    const int nSize = VOXAGetDataTypeSizeBytes(eDT);
    std::string osBuf(static_cast<size_t>(nX) * nY * nSize, '\0');
    for (int i = 0; i < nX * nY; ++i)
    {
        const double dfVal = static_cast<double>(
            (static_cast<int64_t>(i) * 7 + nBand * 31 + (i / nX) * 3) %
            nModulo);
        VOXACopyWords64(&dfVal, VDT_Float64, 0, &osBuf[i * nSize], eDT, 0, 1);
    }
    return osBuf;
}

/* tifffile reads the file (through an uncompressed tiffcp copy when it
 * lacks the codec) and writes page 0 as raw bytes, bands first. */
bool ReadWithTifffile(const std::string &osFile, const std::string &osRaw,
                      std::string *posErr = nullptr)
{
    std::string osOut;
    const std::string osScript =
        "import numpy as np, tifffile, subprocess, sys\n"
        "f = '" + osFile + "'\n"
        "try:\n"
        "    p = tifffile.TiffFile(f).pages[0]; a = p.asarray()\n"
        "except Exception:\n"
        "    subprocess.check_call(['tiffcp', '-c', 'none', f, f + '.raw.tif'])\n"
        "    p = tifffile.TiffFile(f + '.raw.tif').pages[0]; a = p.asarray()\n"
        "if a.ndim == 3 and p.planarconfig == 1:\n"
        "    a = np.moveaxis(a, 2, 0)\n"
        "open('" + osRaw + "', 'wb').write(np.ascontiguousarray(a).astype(a.dtype.newbyteorder('<')).tobytes())\n"
        "print('OK')\n";
    const bool bOK = voxatest::RunPythonScript(osScript, osOut);
    if (posErr)
        *posErr = osOut;
    return bOK;
}

bool TiffinfoClean(const std::string &osFile, std::string *posOut = nullptr)
{
    std::string osOut;
    const bool bOK = RunCmd("tiffinfo -D '" + osFile + "'", &osOut);
    if (posOut)
        *posOut = osOut;
    return bOK && osOut.find("Error") == std::string::npos &&
           osOut.find("error") == std::string::npos;
}

void WriteAll(VOXADataset *poDS, const std::vector<std::string> &aosBands)
{
    for (int i = 0; i < poDS->GetRasterCount(); ++i)
    {
        VOXARasterBand *poBand = poDS->GetRasterBand(i + 1);
        ASSERT_EQ(poBand->RasterIO(VF_Write, 0, 0, poDS->GetRasterXSize(),
                                   poDS->GetRasterYSize(),
                                   const_cast<char *>(aosBands[i].data()),
                                   poDS->GetRasterXSize(),
                                   poDS->GetRasterYSize(),
                                   poBand->GetRasterDataType(), 0, 0, nullptr),
                  QE_None);
    }
}

}  // namespace

/* Every compression and layout option: the file passes tiffinfo, reads
 * back identically through our reader and through tifffile. */
TEST(GTiffWrite, LayoutsAndCompressionsRoundTrip)
{
    GTIFF_SKIP_WITHOUT_TOOL("tiffinfo");
    struct Case
    {
        const char *pszName;
        VOXADataType eDT;
        int nBands;
        std::vector<std::string> aosOptions;
    };
    const Case asCases[] = {
        {"none_strip_byte", VDT_Byte, 1, {}},
        {"lzw_tiled_rgb", VDT_Byte, 3, {"COMPRESS=LZW", "TILED=YES",
                                         "BLOCKXSIZE=32", "BLOCKYSIZE=16"}},
        {"deflate_band_int16", VDT_Int16, 2,
         {"COMPRESS=DEFLATE", "INTERLEAVE=BAND", "PREDICTOR=2", "ZLEVEL=9"}},
        {"packbits_uint16", VDT_UInt16, 1, {"COMPRESS=PACKBITS",
                                             "BLOCKYSIZE=7"}},
        {"deflate_float32_pred3", VDT_Float32, 1,
         {"COMPRESS=DEFLATE", "PREDICTOR=3", "TILED=YES", "BLOCKXSIZE=16",
          "BLOCKYSIZE=16"}},
        {"lzw_float64_pixel", VDT_Float64, 2, {"COMPRESS=LZW"}},
        {"none_tiled_uint32_band", VDT_UInt32, 3,
         {"TILED=YES", "INTERLEAVE=BAND", "BLOCKXSIZE=16",
          "BLOCKYSIZE=32"}},
        {"bigtiff_int32", VDT_Int32, 1, {"BIGTIFF=YES", "COMPRESS=DEFLATE"}},
        {"bigendian_int16", VDT_Int16, 2, {"ENDIANNESS=BIG", "TILED=YES",
                                            "BLOCKXSIZE=16",
                                            "BLOCKYSIZE=16"}},
        {"lerc_float32", VDT_Float32, 1, {"COMPRESS=LERC", "TILED=YES"}},
        {"cint16", VDT_CInt16, 1, {"COMPRESS=DEFLATE"}},
    };
    TempDir oDir;
    const int nX = 70;
    const int nY = 45;
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszName);
        const std::string osFile = oDir.Path(std::string(sCase.pszName) + ".tif");
        std::vector<std::string> aosBands;
        for (int b = 1; b <= sCase.nBands; ++b)
            aosBands.push_back(MakeBand(nX, nY, b, sCase.eDT));
        {
            DatasetOwner oDS(CreateDS(osFile, nX, nY, sCase.nBands, sCase.eDT,
                                      sCase.aosOptions));
            ASSERT_NE(oDS.get(), nullptr);
            WriteAll(oDS.get(), aosBands);
        }
        std::string osInfo;
        EXPECT_TRUE(TiffinfoClean(osFile, &osInfo)) << osInfo;

        DatasetPtr poRead = OpenDS(osFile);
        ASSERT_NE(poRead, nullptr);
        ASSERT_EQ(poRead->GetRasterCount(), sCase.nBands);
        EXPECT_EQ(poRead->GetRasterBand(1)->GetRasterDataType(), sCase.eDT);
        const std::string osAll =
            std::accumulate(aosBands.begin(), aosBands.end(), std::string());
        EXPECT_TRUE(ReadAllBands(poRead.get()) == osAll);

        if (sCase.eDT == VDT_CInt16)
            continue;  // tifffile has no complex integer samples
        if (!voxatest::PythonHasModules("numpy tifffile"))
            continue;
        const std::string osRaw = oDir.Path(std::string(sCase.pszName) + ".bin");
        std::string osErr;
        if (std::string(sCase.pszName).find("lerc") != std::string::npos &&
            !ReadWithTifffile(osFile, osRaw, &osErr))
            continue;  // neither tifffile nor tiffcp decodes LERC here
        ASSERT_TRUE(ReadWithTifffile(osFile, osRaw, &osErr)) << osErr;
        EXPECT_TRUE(ReadFile(osRaw) == osAll);
    }
}

TEST(GTiffWrite, JPEGTilesWithEdgeFill)
{
    TempDir oDir;
    const int nX = 100;
    const int nY = 70;
    std::vector<std::string> aosBands;
    for (int b = 1; b <= 3; ++b)
    {
        std::string osBand(nX * nY, '\0');
        for (int i = 0; i < nX * nY; ++i)
            osBand[i] = static_cast<char>(40 * b + (i % nX) / 2);
        aosBands.push_back(osBand);
    }
    const std::string osRef = aosBands[0] + aosBands[1] + aosBands[2];
    const struct
    {
        const char *pszName;
        std::vector<std::string> aosOpt;
        int nMaxDiff;
    } asCases[] = {
        {"rgb", {}, 8},
        {"ycbcr", {"PHOTOMETRIC=YCBCR"}, 12},
        {"strips", {"TILED=NO", "BLOCKYSIZE=16"}, 8},
        {"threads", {"NUM_THREADS=2"}, 8},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszName);
        const std::string osFile =
            oDir.Path(std::string(sCase.pszName) + ".tif");
        std::vector<std::string> aosOpt = {"COMPRESS=JPEG", "TILED=YES",
                                           "BLOCKXSIZE=64", "BLOCKYSIZE=64",
                                           "JPEG_QUALITY=95"};
        aosOpt.insert(aosOpt.end(), sCase.aosOpt.begin(), sCase.aosOpt.end());
        {
            DatasetOwner oDS(CreateDS(osFile, nX, nY, 3, VDT_Byte, aosOpt));
            ASSERT_NE(oDS.get(), nullptr);
            WriteAll(oDS.get(), aosBands);
        }
        EXPECT_TRUE(TiffinfoClean(osFile));
        DatasetPtr poRead = OpenDS(osFile);
        ASSERT_NE(poRead, nullptr);
        const std::string osAll = ReadAllBands(poRead.get());
        ASSERT_EQ(osAll.size(), osRef.size());
        int nMaxDiff = 0;
        for (size_t i = 0; i < osAll.size(); ++i)
            nMaxDiff =
                std::max(nMaxDiff, std::abs(static_cast<unsigned char>(osAll[i]) -
                                            static_cast<unsigned char>(osRef[i])));
        /* Without the edge fill the lossy coder smears the zero padding
         * into the last valid columns and rows. */
        EXPECT_LE(nMaxDiff, sCase.nMaxDiff);
    }
}

/* Blocks compressed by worker threads land in the file in block order and
 * give the same pixels as single-threaded compression. */
TEST(GTiffWrite, MultiThreadedCompressionMatchesSingleThreaded)
{
    TempDir oDir;
    const int nX = 512;
    const int nY = 384;
    std::vector<std::string> aosBands = {MakeBand(nX, nY, 1, VDT_UInt16, 60000),
                                         MakeBand(nX, nY, 2, VDT_UInt16, 777)};
    struct Run
    {
        const char *pszName;
        const char *pszThreads;
    } asRuns[] = {{"st.tif", nullptr}, {"mt.tif", "NUM_THREADS=4"},
                  {"all.tif", "NUM_THREADS=ALL_CPUS"}};
    std::vector<std::string> aosPixels;
    for (const auto &sRun : asRuns)
    {
        std::vector<std::string> aosOpt = {"COMPRESS=DEFLATE", "TILED=YES",
                                           "BLOCKXSIZE=64", "BLOCKYSIZE=32",
                                           "PREDICTOR=2"};
        if (sRun.pszThreads)
            aosOpt.push_back(sRun.pszThreads);
        const std::string osFile = oDir.Path(sRun.pszName);
        {
            DatasetOwner oDS(
                CreateDS(osFile, nX, nY, 2, VDT_UInt16, aosOpt));
            ASSERT_NE(oDS.get(), nullptr);
            WriteAll(oDS.get(), aosBands);
        }
        DatasetPtr poRead = OpenDS(osFile);
        ASSERT_NE(poRead, nullptr);
        aosPixels.push_back(ReadAllBands(poRead.get()));
        EXPECT_TRUE(aosPixels.back() == aosBands[0] + aosBands[1]);
    }
    EXPECT_TRUE(aosPixels[0] == aosPixels[1]);
    EXPECT_TRUE(aosPixels[0] == aosPixels[2]);
    /* Blocks are written in queue order: the files are the same bytes. */
    EXPECT_TRUE(ReadFile(oDir.Path("st.tif")) == ReadFile(oDir.Path("mt.tif")));

    if (!voxatest::PythonHasModules("numpy tifffile"))
        GTEST_SKIP() << "tifffile missing";
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(
        "import tifffile\n"
        "p = tifffile.TiffFile('" + oDir.Path("mt.tif") + "').pages[0]\n"
        "o = list(p.dataoffsets)\n"
        "print(len(o), o == sorted(o), min(p.databytecounts) > 0)\n",
        osOut))
        << osOut;
    EXPECT_EQ(osOut, "96 True True\n");
}

TEST(GTiffWrite, NumThreadsValues)
{
    struct Case
    {
        const char *pszValue;
        bool bWarn;
    } asCases[] = {{"0", false}, {"1", false}, {"abc", true},
                   {"-2", true}, {"5000", false}, {"2", false}};
    TempDir oDir;
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszValue);
        std::vector<QOXErrorHandlerAccumulatorStruct> aoErrors;
        QOXInstallErrorHandlerAccumulator(aoErrors);
        {
            DatasetOwner oDS(CreateDS(
                oDir.Path("t.tif"), 64, 64, 1, VDT_Byte,
                {"COMPRESS=LZW", "TILED=YES", "BLOCKXSIZE=16",
                 "BLOCKYSIZE=16",
                 std::string("NUM_THREADS=") + sCase.pszValue}));
            ASSERT_NE(oDS.get(), nullptr);
            std::string osBand = MakeBand(64, 64, 1, VDT_Byte);
            WriteAll(oDS.get(), {osBand});
        }
        QOXUninstallErrorHandlerAccumulator();
        bool bWarned = false;
        for (const auto &oErr : aoErrors)
            bWarned |= oErr.msg.find("Invalid value for NUM_THREADS") !=
                       std::string::npos;
        EXPECT_EQ(bWarned, sCase.bWarn);
        DatasetPtr poRead = OpenDS(oDir.Path("t.tif"));
        ASSERT_NE(poRead, nullptr);
        EXPECT_TRUE(ReadAllBands(poRead.get()) ==
                    MakeBand(64, 64, 1, VDT_Byte));
    }
}

/* Creation options that fail, warn or fall back. */
TEST(GTiffWrite, CreationOptionErrors)
{
    struct Case
    {
        std::vector<std::string> aosOpt;
        VOXADataType eDT;
        int nBands;
        bool bSuccess;
        const char *pszMessage;
    };
    const Case asCases[] = {
        {{"INTERLEAVE=LINE"}, VDT_Byte, 1, false,
         "INTERLEAVE=LINE unsupported, value must be PIXEL or BAND."},
        {{"COMPRESS=JXL"}, VDT_Byte, 1, false,
         "Cannot create TIFF file due to missing codec for JXL."},
        {{"COMPRESS=OJPEG"}, VDT_Byte, 1, true,
         "COMPRESS=OJPEG value not recognised, ignoring."},
        {{"PREDICTOR=2", "COMPRESS=LZW", "NBITS=12"}, VDT_UInt16, 1, false,
         "PREDICTOR=2 is only supported with 8/16/32/64 bit samples."},
        {{"PREDICTOR=3", "COMPRESS=LZW"}, VDT_Int16, 1, false,
         "PREDICTOR=3 is only supported with Float32 or Float64."},
        {{"NBITS=12"}, VDT_Byte, 1, true,
         "NBITS=12 is invalid for data type Byte. Using NBITS=8"},
        {{"PHOTOMETRIC=RGB"}, VDT_Byte, 2, true,
         "PHOTOMETRIC=RGB value does not correspond to number of bands (2), "
         "ignoring.  Set the Photometric Interpretation as MINISBLACK."},
        {{"PHOTOMETRIC=YCBCR"}, VDT_Byte, 3, false,
         "Currently, PHOTOMETRIC=YCBCR requires COMPRESS=JPEG"},
        {{"BLOCKXSIZE=-1"}, VDT_Byte, 1, false, "Invalid value for BLOCKXSIZE"},
        {{"ZLEVEL=0", "COMPRESS=DEFLATE"}, VDT_Byte, 1, true,
         "ZLEVEL=0 value not recognised, ignoring."},
        {{"DISCARD_LSB=2,3"}, VDT_Byte, 3, true,
         "DISCARD_LSB ignored: wrong number of components"},
        {{"DISCARD_LSB=23"}, VDT_Float32, 1, true,
         "DISCARD_LSB ignored: values should be in [0,22] range"},
        {{"BIGTIFF=NO"}, VDT_Byte, 1, false,
         "The TIFF file will be larger than 4GB, so BigTIFF is necessary.  "
         "Creation failed."},
        {{"STREAMABLE_OUTPUT=YES", "COMPRESS=LZW"}, VDT_Byte, 1, false,
         "Streaming only supported to uncompressed TIFF"},
    };
    TempDir oDir;
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszMessage);
        const bool bHuge = sCase.aosOpt[0] == "BIGTIFF=NO";
        std::vector<QOXErrorHandlerAccumulatorStruct> aoErrors;
        QOXInstallErrorHandlerAccumulator(aoErrors);
        VOXADataset *poDS =
            CreateDS(oDir.Path("c.tif"), bHuge ? 65536 : 20,
                     bHuge ? 65536 : 20, sCase.nBands, sCase.eDT, sCase.aosOpt);
        QOXUninstallErrorHandlerAccumulator();
        EXPECT_EQ(poDS != nullptr, sCase.bSuccess);
        bool bFound = false;
        for (const auto &oErr : aoErrors)
            bFound |= oErr.msg.find(sCase.pszMessage) != std::string::npos;
        EXPECT_TRUE(bFound);
        if (poDS)
            VOXAClose(VOXADataset::ToHandle(poDS));
    }
}

/* The tags CreateLL sets, as the reader and libtiff see them. */
TEST(GTiffWrite, CreationTags)
{
    struct Case
    {
        std::vector<std::string> aosOpt;
        VOXADataType eDT;
        int nBands;
        int nBlockX;
        int nBlockY;
        const char *pszNBits;
        std::vector<VOXAColorInterp> aeInterp;
    };
    const Case asCases[] = {
        {{"TILED=YES"}, VDT_Byte, 1, 256, 256, nullptr, {VCI_GrayIndex}},
        {{"TILED=YES", "BLOCKXSIZE=0"}, VDT_Byte, 1, 256, 256, nullptr,
         {VCI_GrayIndex}},
        {{"BLOCKYSIZE=10"}, VDT_Byte, 3, 300, 10, nullptr,
         {VCI_RedBand, VCI_GreenBand, VCI_BlueBand}},
        {{}, VDT_Byte, 4, 300, -1, nullptr,
         {VCI_RedBand, VCI_GreenBand, VCI_BlueBand, VCI_AlphaBand}},
        {{"PHOTOMETRIC=RGB", "ALPHA=YES"}, VDT_UInt16, 5, 300, -1, nullptr,
         {VCI_RedBand, VCI_GreenBand, VCI_BlueBand, VCI_AlphaBand,
          VCI_Undefined}},
        {{"ALPHA=YES"}, VDT_Byte, 2, 300, -1, nullptr,
         {VCI_GrayIndex, VCI_AlphaBand}},
        {{"NBITS=12"}, VDT_UInt16, 1, 300, -1, "12", {VCI_GrayIndex}},
        {{"NBITS=1"}, VDT_Byte, 1, 300, -1, "1", {VCI_PaletteIndex}},
        {{"PHOTOMETRIC=PALETTE"}, VDT_Byte, 1, 300, -1, nullptr,
         {VCI_PaletteIndex}},
    };
    TempDir oDir;
    for (size_t i = 0; i < std::size(asCases); ++i)
    {
        const Case &sCase = asCases[i];
        SCOPED_TRACE(i);
        const std::string osFile = oDir.Path("t" + std::to_string(i) + ".tif");
        {
            DatasetOwner oDS(CreateDS(osFile, 300, 200, sCase.nBands,
                                      sCase.eDT, sCase.aosOpt));
            ASSERT_NE(oDS.get(), nullptr);
        }
        DatasetPtr poRead = OpenDS(osFile);
        ASSERT_NE(poRead, nullptr);
        int nBX = 0;
        int nBY = 0;
        poRead->GetRasterBand(1)->GetBlockSize(&nBX, &nBY);
        EXPECT_EQ(nBX, sCase.nBlockX);
        if (sCase.nBlockY > 0)
        {
            EXPECT_EQ(nBY, sCase.nBlockY);
        }
        for (int b = 0; b < sCase.nBands; ++b)
            EXPECT_EQ(poRead->GetRasterBand(b + 1)->GetColorInterpretation(),
                      sCase.aeInterp[b])
                << "band " << b + 1;
        const char *pszNBits = poRead->GetRasterBand(1)->GetMetadataItem(
            "NBITS", "IMAGE_STRUCTURE");
        if (sCase.pszNBits)
            EXPECT_STREQ(pszNBits, sCase.pszNBits);
        else
            EXPECT_EQ(pszNBits, nullptr);
    }
}

/* Odd bit depths are packed most significant bit first. */
TEST(GTiffWrite, OddBitsPacking)
{
    TempDir oDir;
    {
        /* 12 bits: 0xABC, 0x123 -> AB C1 23. */
        const std::string osFile = oDir.Path("b12.tif");
        {
            DatasetOwner oDS(CreateDS(osFile, 4, 2, 1, VDT_UInt16,
                                      {"NBITS=12"}));
            ASSERT_NE(oDS.get(), nullptr);
            const uint16_t anVal[8] = {0xABC, 0x123, 0xFFF, 0,
                                       1,     2,     3,     4};
            ASSERT_EQ(oDS->GetRasterBand(1)->RasterIO(
                          VF_Write, 0, 0, 4, 2, const_cast<uint16_t *>(anVal),
                          4, 2, VDT_UInt16, 0, 0, nullptr),
                      QE_None);
        }
        DatasetPtr poRead = OpenDS(osFile);
        ASSERT_NE(poRead, nullptr);
        uint16_t anBack[8] = {};
        ASSERT_EQ(poRead->GetRasterBand(1)->RasterIO(VF_Read, 0, 0, 4, 2,
                                                     anBack, 4, 2, VDT_UInt16,
                                                     0, 0, nullptr),
                  QE_None);
        EXPECT_EQ(anBack[0], 0xABC);
        EXPECT_EQ(anBack[1], 0x123);
        EXPECT_EQ(anBack[2], 0xFFF);
        EXPECT_EQ(anBack[7], 4);
        /* The strip bytes as tifffile sees them. */
        if (voxatest::PythonHasModules("tifffile"))
        {
            std::string osOut;
            ASSERT_TRUE(voxatest::RunPythonScript(
                "import tifffile\n"
                "t = tifffile.TiffFile('" + osFile + "')\n"
                "p = t.pages[0]\n"
                "fh = t.filehandle; fh.seek(p.dataoffsets[0])\n"
                "print(fh.read(3).hex())\n",
                osOut))
                << osOut;
            EXPECT_EQ(osOut, "abc123\n");
        }
    }
    {
        /* 4 bits: a value of 20 is clipped to 15, with one warning. */
        const std::string osFile = oDir.Path("b4.tif");
        std::vector<QOXErrorHandlerAccumulatorStruct> aoErrors;
        {
            DatasetOwner oDS(CreateDS(osFile, 3, 3, 2, VDT_Byte,
                                      {"NBITS=4", "INTERLEAVE=PIXEL"}));
            ASSERT_NE(oDS.get(), nullptr);
            const unsigned char abyVal[9] = {20, 1, 2, 3, 4, 5, 6, 30, 15};
            QOXInstallErrorHandlerAccumulator(aoErrors);
            for (int b = 1; b <= 2; ++b)
                ASSERT_EQ(oDS->GetRasterBand(b)->RasterIO(
                              VF_Write, 0, 0, 3, 3,
                              const_cast<unsigned char *>(abyVal), 3, 3,
                              VDT_Byte, 0, 0, nullptr),
                          QE_None);
            oDS.Close();
            QOXUninstallErrorHandlerAccumulator();
        }
        int nWarnings = 0;
        for (const auto &oErr : aoErrors)
            nWarnings += oErr.msg.find("One or more pixels clipped to fit 4 "
                                       "bit domain.") != std::string::npos;
        EXPECT_EQ(nWarnings, 1);
        DatasetPtr poRead = OpenDS(osFile);
        ASSERT_NE(poRead, nullptr);
        const std::string osAll = ReadAllBands(poRead.get());
        const unsigned char abyExpected[9] = {15, 1, 2, 3, 4, 5, 6, 15, 15};
        for (int b = 0; b < 2; ++b)
            EXPECT_EQ(memcmp(osAll.data() + 9 * b, abyExpected, 9), 0);
    }
    {
        /* 1 bit, width not a multiple of 8; half floats. */
        const std::string osFile = oDir.Path("b1.tif");
        std::string osBand(13 * 5, '\0');
        for (size_t i = 0; i < osBand.size(); ++i)
            osBand[i] = static_cast<char>((i % 3 == 0) ? 7 : 0);
        {
            DatasetOwner oDS(CreateDS(osFile, 13, 5, 1, VDT_Byte,
                                      {"NBITS=1"}));
            ASSERT_NE(oDS.get(), nullptr);
            WriteAll(oDS.get(), {osBand});
        }
        DatasetPtr poRead = OpenDS(osFile);
        ASSERT_NE(poRead, nullptr);
        const std::string osBack = ReadAllBands(poRead.get());
        for (size_t i = 0; i < osBand.size(); ++i)
            EXPECT_EQ(osBack[i], osBand[i] != 0 ? 1 : 0) << i;

        const std::string osHalf = oDir.Path("f16.tif");
        const float afVal[4] = {1.5f, -2.25f, 65504.0f, 0.0f};
        {
            DatasetOwner oDS(CreateDS(osHalf, 2, 2, 1, VDT_Float32,
                                      {"NBITS=16"}));
            ASSERT_NE(oDS.get(), nullptr);
            ASSERT_EQ(oDS->GetRasterBand(1)->RasterIO(
                          VF_Write, 0, 0, 2, 2, const_cast<float *>(afVal), 2,
                          2, VDT_Float32, 0, 0, nullptr),
                      QE_None);
        }
        DatasetPtr poHalf = OpenDS(osHalf);
        ASSERT_NE(poHalf, nullptr);
        float afBack[4] = {};
        ASSERT_EQ(poHalf->GetRasterBand(1)->RasterIO(VF_Read, 0, 0, 2, 2,
                                                     afBack, 2, 2, VDT_Float32,
                                                     0, 0, nullptr),
                  QE_None);
        EXPECT_EQ(memcmp(afBack, afVal, sizeof(afVal)), 0);
    }
}

/* DISCARD_LSB rounding, read back from the file. */
TEST(GTiffWrite, DiscardLsb)
{
    struct Case
    {
        VOXADataType eDT;
        const char *pszBits;
        const char *pszNoData;
        std::vector<double> adfIn;
        std::vector<double> adfOut;
    };
    const Case asCases[] = {
        {VDT_Byte, "4", nullptr, {0x37, 0x38, 0xF9, 0xFF}, {0x30, 0x40, 0xFF, 0xFF}},
        {VDT_Byte, "4", "64", {0x3A, 0x40, 0x01, 0x10}, {0x50, 0x40, 0x00, 0x10}},
        {VDT_Int16, "4", nullptr, {9, 7, -7, 100}, {16, 0, -16, 96}},
        {VDT_UInt16, "4", nullptr, {0xFFF8, 8, 24, 0}, {0xFFF0, 16, 32, 0}},
        {VDT_Byte, "4", "1.5", {0x38, 1, 2, 3}, {0x40, 0, 0, 0}},
        {VDT_Float32, "0", nullptr, {1.25, -3.5, 7, 8}, {1.25, -3.5, 7, 8}},
        /* Every other sample type, so each width and signedness is
         * rounded as its own type. */
        {VDT_Int32, "4", "16", {9, 7, -24, 100}, {32, 0, -32, 96}},
        {VDT_UInt32, "4", nullptr, {4294967288.0, 8, 2147483656.0, 0},
         {4294967280.0, 16, 2147483664.0, 0}},
        {VDT_Int64, "4", nullptr, {9, 7, -24, 100}, {16, 0, -32, 96}},
        {VDT_UInt64, "4", nullptr, {8, 24, 7, 4294967288.0},
         {16, 32, 0, 4294967296.0}},
        {VDT_Float64, "40", nullptr,
         {1.25, 1.0 + std::ldexp(1.0, -50),
          1.0 + std::ldexp(1.0, -12) + std::ldexp(1.0, -13), -3.5},
         {1.25, 1.0, 1.0 + std::ldexp(1.0, -11), -3.5}},
    };
    TempDir oDir;
    for (size_t i = 0; i < std::size(asCases); ++i)
    {
        const Case &sCase = asCases[i];
        SCOPED_TRACE(i);
        const std::string osFile = oDir.Path("d" + std::to_string(i) + ".tif");
        {
            DatasetOwner oDS(CreateDS(
                osFile, 2, 2, 1, sCase.eDT,
                {std::string("DISCARD_LSB=") + sCase.pszBits}));
            ASSERT_NE(oDS.get(), nullptr);
            if (sCase.pszNoData)
                oDS->GetRasterBand(1)->SetNoDataValue(
                    QOXAtof(sCase.pszNoData));
            ASSERT_EQ(oDS->GetRasterBand(1)->RasterIO(
                          VF_Write, 0, 0, 2, 2,
                          const_cast<double *>(sCase.adfIn.data()), 2, 2,
                          VDT_Float64, 0, 0, nullptr),
                      QE_None);
        }
        DatasetPtr poRead = OpenDS(osFile);
        ASSERT_NE(poRead, nullptr);
        double adfBack[4] = {};
        ASSERT_EQ(poRead->GetRasterBand(1)->RasterIO(VF_Read, 0, 0, 2, 2,
                                                     adfBack, 2, 2,
                                                     VDT_Float64, 0, 0,
                                                     nullptr),
                  QE_None);
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(adfBack[j], sCase.adfOut[j]) << j;
    }
    /* Pixel-interleaved, one mask per band; band 2 untouched. */
    const std::string osFile = oDir.Path("rgb.tif");
    {
        DatasetOwner oDS(CreateDS(osFile, 1, 1, 3, VDT_Byte,
                                  {"DISCARD_LSB=2,0,4"}));
        ASSERT_NE(oDS.get(), nullptr);
        const unsigned char abyVal[3] = {0x37, 0x37, 0x37};
        for (int b = 1; b <= 3; ++b)
            oDS->GetRasterBand(b)->RasterIO(
                VF_Write, 0, 0, 1, 1, const_cast<unsigned char *>(abyVal + b - 1),
                1, 1, VDT_Byte, 0, 0, nullptr);
    }
    DatasetPtr poRead = OpenDS(osFile);
    ASSERT_NE(poRead, nullptr);
    const std::string osAll = ReadAllBands(poRead.get());
    EXPECT_EQ(static_cast<unsigned char>(osAll[0]), 0x38);
    EXPECT_EQ(static_cast<unsigned char>(osAll[1]), 0x37);
    EXPECT_EQ(static_cast<unsigned char>(osAll[2]), 0x30);
}

/* Sparse files leave nodata blocks out; files closed without writing still
 * get every block. */
TEST(GTiffWrite, SparseAndEmptyBlocks)
{
    if (!voxatest::PythonHasModules("tifffile"))
        GTEST_SKIP() << "tifffile missing";
    TempDir oDir;
    auto Counts = [](const std::string &osFile)
    {
        std::string osOut;
        voxatest::RunPythonScript(
            "import tifffile, os\n"
            "p = tifffile.TiffFile('" + osFile + "').pages[0]\n"
            "print(list(p.databytecounts), os.path.getsize('" + osFile +
                "'))\n",
            osOut);
        return osOut;
    };
    {
        /* Band-separate, SPARSE_OK, a block of nodata stays absent; a
         * block of data written over it does get written. */
        const std::string osFile = oDir.Path("sparse.tif");
        {
            DatasetOwner oDS(CreateDS(osFile, 32, 16, 2, VDT_Byte,
                                      {"SPARSE_OK=YES", "TILED=YES",
                                       "BLOCKXSIZE=16", "BLOCKYSIZE=16",
                                       "INTERLEAVE=BAND"}));
            ASSERT_NE(oDS.get(), nullptr);
            oDS->GetRasterBand(1)->SetNoDataValue(5);
            std::string osBlock(16 * 16, '\5');
            oDS->GetRasterBand(1)->WriteBlock(0, 0, &osBlock[0]);
            oDS->GetRasterBand(2)->WriteBlock(1, 0, &osBlock[0]);
            osBlock[3] = 9;
            oDS->GetRasterBand(2)->WriteBlock(0, 0, &osBlock[0]);
        }
        const std::string osOut = Counts(osFile);
        EXPECT_EQ(osOut.substr(0, osOut.find(']') + 1), "[0, 0, 256, 0]");
        DatasetPtr poRead = OpenDS(osFile);
        ASSERT_NE(poRead, nullptr);
        unsigned char abyPix[2] = {};
        poRead->GetRasterBand(1)->RasterIO(VF_Read, 20, 3, 1, 1, abyPix, 1, 1,
                                           VDT_Byte, 0, 0, nullptr);
        EXPECT_EQ(abyPix[0], 5);  // absent blocks read as nodata
    }
    {
        /* Uncompressed, never written: one zero block written, the others
         * point at a zero-filled extension of the file. */
        const std::string osFile = oDir.Path("empty.tif");
        {
            DatasetOwner oDS(CreateDS(osFile, 160, 160, 1, VDT_Byte,
                                      {"TILED=YES", "BLOCKXSIZE=16",
                                       "BLOCKYSIZE=16"}));
            ASSERT_NE(oDS.get(), nullptr);
        }
        std::string osInfo;
        EXPECT_TRUE(TiffinfoClean(osFile, &osInfo)) << osInfo;
        std::string osOut;
        ASSERT_TRUE(voxatest::RunPythonScript(
            "import tifffile\n"
            "p = tifffile.TiffFile('" + osFile + "').pages[0]\n"
            "c = list(p.databytecounts); o = list(p.dataoffsets)\n"
            "print(len(c), set(c), len(set(o)), int(p.asarray().max()))\n",
            osOut))
            << osOut;
        EXPECT_EQ(osOut, "100 {256} 100 0\n");
    }
    {
        /* A nodata value of -9999 on Int16 fills every block with it, also
         * compressed; NBITS=12 goes through the band packing. */
        const struct
        {
            VOXADataType eDT;
            std::vector<std::string> aosOpt;
            double dfNoData;
        } asFill[] = {
            {VDT_Int16, {"COMPRESS=DEFLATE", "TILED=YES"}, -9999},
            {VDT_Int16, {"BLOCKYSIZE=3"}, -9999},
            {VDT_UInt16, {"NBITS=12", "BLOCKYSIZE=3", "INTERLEAVE=BAND"}, 77},
        };
        for (const auto &sFill : asFill)
        {
            const std::string osFile = oDir.Path("fill.tif");
            {
                DatasetOwner oDS(
                    CreateDS(osFile, 20, 10, 2, sFill.eDT, sFill.aosOpt));
                ASSERT_NE(oDS.get(), nullptr);
                oDS->GetRasterBand(1)->SetNoDataValue(sFill.dfNoData);
            }
            DatasetPtr poRead = OpenDS(osFile);
            ASSERT_NE(poRead, nullptr);
            for (int b = 1; b <= 2; ++b)
            {
                double adfPix[200];
                ASSERT_EQ(poRead->GetRasterBand(b)->RasterIO(
                              VF_Read, 0, 0, 20, 10, adfPix, 20, 10,
                              VDT_Float64, 0, 0, nullptr),
                          QE_None);
                for (double dfVal : adfPix)
                    ASSERT_EQ(dfVal, sFill.dfNoData);
            }
        }
    }
}

/* A strip file whose height is not a multiple of the strip height writes
 * a short last strip. */
TEST(GTiffWrite, TrimmedLastStrip)
{
    if (!voxatest::PythonHasModules("tifffile"))
        GTEST_SKIP() << "tifffile missing";
    TempDir oDir;
    const std::string osFile = oDir.Path("strips.tif");
    {
        DatasetOwner oDS(CreateDS(osFile, 10, 100, 1, VDT_Byte,
                                  {"BLOCKYSIZE=16"}));
        ASSERT_NE(oDS.get(), nullptr);
        WriteAll(oDS.get(), {MakeBand(10, 100, 1, VDT_Byte)});
    }
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(
        "import tifffile\n"
        "print(list(tifffile.TiffFile('" + osFile +
            "').pages[0].databytecounts))\n",
        osOut));
    EXPECT_EQ(osOut, "[160, 160, 160, 160, 160, 160, 40]\n");
}

TEST(GTiffWrite, StreamedOutputOrder)
{
    TempDir oDir;
    const std::string osFile = oDir.Path("stream.tif");
    std::vector<QOXErrorHandlerAccumulatorStruct> aoErrors;
    {
        DatasetOwner oDS(CreateDS(osFile, 8, 8, 1, VDT_Byte,
                                  {"STREAMABLE_OUTPUT=YES", "BLOCKYSIZE=2"}));
        ASSERT_NE(oDS.get(), nullptr);
        std::string osLine(16, '\7');
        QOXInstallErrorHandlerAccumulator(aoErrors);
        EXPECT_EQ(oDS->GetRasterBand(1)->WriteBlock(0, 0, &osLine[0]), QE_None);
        EXPECT_EQ(oDS->GetRasterBand(1)->WriteBlock(0, 1, &osLine[0]), QE_None);
        EXPECT_NE(oDS->GetRasterBand(1)->WriteBlock(0, 3, &osLine[0]), QE_None);
        oDS->GetRasterBand(1)->WriteBlock(0, 2, &osLine[0]);
        oDS->GetRasterBand(1)->WriteBlock(0, 3, &osLine[0]);
        oDS.Close();
        QOXUninstallErrorHandlerAccumulator();
    }
    bool bFound = false;
    for (const auto &oErr : aoErrors)
        bFound |= oErr.msg.find("Attempt to write block 3 whereas 2 was "
                                "expected") != std::string::npos;
    EXPECT_TRUE(bFound);
    DatasetPtr poRead = OpenDS(osFile);
    ASSERT_NE(poRead, nullptr);
    EXPECT_TRUE(ReadAllBands(poRead.get()) == std::string(64, '\7'));
}

/* Pixel-interleaved blocks dirty in every band are written at once, without
 * a read of the old block. */
TEST(GTiffWrite, InterleavedBlockRewrite)
{
    TempDir oDir;
    const std::string osFile = oDir.Path("rw.tif");
    {
        DatasetOwner oDS(CreateDS(osFile, 40, 30, 3, VDT_Byte,
                                  {"COMPRESS=LZW", "TILED=YES",
                                   "BLOCKXSIZE=16", "BLOCKYSIZE=16"}));
        ASSERT_NE(oDS.get(), nullptr);
        WriteAll(oDS.get(), {MakeBand(40, 30, 1, VDT_Byte),
                             MakeBand(40, 30, 2, VDT_Byte),
                             MakeBand(40, 30, 3, VDT_Byte)});
    }
    /* Update: change band 2 only; bands 1 and 3 must survive. */
    {
        VOXARegister_GTiff();
        DatasetOwner oDS(VOXADataset::Open(osFile.c_str(),
                                           VOXA_OF_RASTER | VOXA_OF_UPDATE,
                                           nullptr, nullptr, nullptr));
        ASSERT_NE(oDS.get(), nullptr);
        std::string osBand(40 * 30, '\x42');
        ASSERT_EQ(oDS->GetRasterBand(2)->RasterIO(VF_Write, 0, 0, 40, 30,
                                                  &osBand[0], 40, 30, VDT_Byte,
                                                  0, 0, nullptr),
                  QE_None);
    }
    DatasetPtr poRead = OpenDS(osFile);
    ASSERT_NE(poRead, nullptr);
    EXPECT_TRUE(ReadAllBands(poRead.get()) ==
                MakeBand(40, 30, 1, VDT_Byte) + std::string(40 * 30, '\x42') +
                    MakeBand(40, 30, 3, VDT_Byte));
    std::string osInfo;
    EXPECT_TRUE(TiffinfoClean(osFile, &osInfo)) << osInfo;
}
