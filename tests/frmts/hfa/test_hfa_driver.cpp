// The Erdas Imagine raster driver: creation of every pixel type (with
// compression, spill files and sub-byte types) checked by reopening and by
// the independent layout reader, files of the independent writer opened
// through the driver, identification, opening failures, creation options
// and the copy of colour tables, attribute tables, statistics, nodata,
// metadata, names and georeferencing.
#include "hfa_driver_test_util.h"

#include "zek_spatialref.h"

#include <cmath>
#include <complex>

using namespace hfatest;

namespace
{

/* The test pattern of pixel (x, y) of band b, as a double. */
double PatternValue(int x, int y, int b, int nBits, bool bFloat)
{
    if (bFloat)
        return (x - y * 0.5 + b) * 1.25;
    const uint64_t nMask =
        nBits >= 32 ? 0xffffffffULL : ((1ULL << nBits) - 1);
    return static_cast<double>((static_cast<uint64_t>(x) * 7 + y * 13 +
                                b * 3 + x * y) &
                               nMask);
}

struct TypeCase
{
    VOXADataType eType;
    const char *pszNBits;
    EPTType eStored;
};

const TypeCase asTypeCases[] = {
    {VDT_Byte, nullptr, EPT_u8},      {VDT_Byte, "1", EPT_u1},
    {VDT_Byte, "2", EPT_u2},          {VDT_Byte, "4", EPT_u4},
    {VDT_UInt16, nullptr, EPT_u16},   {VDT_Int16, nullptr, EPT_s16},
    {VDT_UInt32, nullptr, EPT_u32},   {VDT_Int32, nullptr, EPT_s32},
    {VDT_Float32, nullptr, EPT_f32},  {VDT_Float64, nullptr, EPT_f64},
    {VDT_CFloat32, nullptr, EPT_c64}, {VDT_CFloat64, nullptr, EPT_c128},
};

/* Stored value of pixel i of a decoded stored-form block. */
double StoredValue(const std::string &osBlock, EPTType eType, int i)
{
    const uint8_t *p = reinterpret_cast<const uint8_t *>(osBlock.data());
    const int nBits = HFAGetDataTypeBits(eType);
    if (nBits < 8)
        return (p[(i * nBits) / 8] >> ((i * nBits) % 8)) & ((1 << nBits) - 1);
    switch (eType)
    {
        case EPT_u8:
            return p[i];
        case EPT_s8:
            return static_cast<int8_t>(p[i]);
        case EPT_u16:
            return HFAGetU16(p + 2 * i);
        case EPT_s16:
            return static_cast<int16_t>(HFAGetU16(p + 2 * i));
        case EPT_u32:
            return HFAGetU32(p + 4 * i);
        case EPT_s32:
            return static_cast<int32_t>(HFAGetU32(p + 4 * i));
        case EPT_f32:
        case EPT_c64:
        {
            float f;
            memcpy(&f, p + 4 * (eType == EPT_c64 ? 2 * i : i), 4);
            return f;
        }
        default:
        {
            double d;
            memcpy(&d, p + 8 * (eType == EPT_c128 ? 2 * i : i), 8);
            return d;
        }
    }
}

TEST(HFADriver, CreatedFilesReopenAndReadThroughTheIndependentReader)
{
    ScratchDir oDir("hfa_driver_types");
    ASSERT_FALSE(oDir.Dir().empty());
    VOXADriver *poDriver = HFADriver();
    ASSERT_NE(poDriver, nullptr);

    const int nX = 100, nY = 70, nBands = 2, nBlock = 64;
    struct FileCase
    {
        std::string osPath;
        TypeCase sType;
        const char *pszMode;
    };
    std::vector<FileCase> aoFiles;

    for (const TypeCase &sType : asTypeCases)
    {
        for (const char *pszMode : {"RAW", "RLC", "SPILL"})
        {
            const bool bCompressible = HFAGetDataTypeBits(sType.eStored) <= 32;
            if (EQUAL(pszMode, "RLC") && !bCompressible)
                continue;
            const std::string osName = std::string(pszMode) + "_" +
                                       HFAGetDataTypeName(sType.eStored) +
                                       ".img";
            SCOPED_TRACE(osName);
            QOXStringList aosOptions;
            if (sType.pszNBits)
                aosOptions.SetNameValue("NBITS", sType.pszNBits);
            if (EQUAL(pszMode, "RLC"))
                aosOptions.SetNameValue("COMPRESSED", "YES");
            if (EQUAL(pszMode, "SPILL"))
                aosOptions.SetNameValue("USE_SPILL", "YES");
            const std::string osPath = oDir / osName;
            {
                DatasetPtr poDS(poDriver->Create(osPath.c_str(), nX, nY,
                                                 nBands, sType.eType,
                                                 aosOptions.List()));
                ASSERT_NE(poDS, nullptr);
                const bool bFloat = sType.eType >= VDT_Float32;
                const bool bComplex = sType.eType >= VDT_CFloat32;
                const int nBits = HFAGetDataTypeBits(sType.eStored);
                for (int b = 1; b <= nBands; b++)
                {
                    std::vector<double> adf(static_cast<size_t>(nX) * nY *
                                            (bComplex ? 2 : 1));
                    for (int y = 0; y < nY; y++)
                        for (int x = 0; x < nX; x++)
                        {
                            const double v =
                                PatternValue(x, y, b, nBits, bFloat);
                            if (bComplex)
                            {
                                adf[2 * (y * nX + x)] = v;
                                adf[2 * (y * nX + x) + 1] = -v;
                            }
                            else
                                adf[y * nX + x] = v;
                        }
                    ASSERT_EQ(poDS->GetRasterBand(b)->RasterIO(
                                  VF_Write, 0, 0, nX, nY, adf.data(), nX, nY,
                                  bComplex ? VDT_CFloat64 : VDT_Float64, 0, 0,
                                  nullptr),
                              QE_None);
                }
            }
            aoFiles.push_back({osPath, sType, pszMode});
        }
    }

    /* Reopened through the driver. */
    for (const FileCase &oFile : aoFiles)
    {
        SCOPED_TRACE(oFile.osPath);
        DatasetPtr poDS = OpenDS(oFile.osPath);
        ASSERT_NE(poDS, nullptr);
        EXPECT_STREQ(poDS->GetDriver()->GetDescription(), "HFA");
        ASSERT_EQ(poDS->GetRasterCount(), nBands);
        const bool bFloat = oFile.sType.eType >= VDT_Float32;
        const bool bComplex = oFile.sType.eType >= VDT_CFloat32;
        const int nBits = HFAGetDataTypeBits(oFile.sType.eStored);
        for (int b = 1; b <= nBands; b++)
        {
            VOXARasterBand *poBand = poDS->GetRasterBand(b);
            EXPECT_EQ(poBand->GetRasterDataType(), oFile.sType.eType);
            const char *pszNBits =
                poBand->GetMetadataItem("NBITS", "IMAGE_STRUCTURE");
            EXPECT_STREQ(pszNBits ? pszNBits : "",
                         oFile.sType.pszNBits ? oFile.sType.pszNBits : "");
            const char *pszCompression =
                poBand->GetMetadataItem("COMPRESSION", "IMAGE_STRUCTURE");
            EXPECT_STREQ(pszCompression ? pszCompression : "",
                         EQUAL(oFile.pszMode, "RLC") ? "RLE" : "");
            std::vector<double> adf(static_cast<size_t>(nX) * nY *
                                    (bComplex ? 2 : 1));
            ASSERT_EQ(poBand->RasterIO(VF_Read, 0, 0, nX, nY, adf.data(), nX,
                                       nY,
                                       bComplex ? VDT_CFloat64 : VDT_Float64,
                                       0, 0, nullptr),
                      QE_None);
            int nBad = 0;
            for (int y = 0; y < nY; y++)
                for (int x = 0; x < nX; x++)
                {
                    const double v = PatternValue(x, y, b, nBits, bFloat);
                    const double got =
                        adf[(bComplex ? 2 : 1) * (y * nX + x)];
                    if (got != v || (bComplex && adf[2 * (y * nX + x) + 1] != -v))
                        nBad++;
                }
            EXPECT_EQ(nBad, 0) << "band " << b;
        }
        if (EQUAL(oFile.pszMode, "SPILL"))
        {
            QOXStringList aosFiles(poDS->GetFileList(), TRUE);
            ASSERT_EQ(aosFiles.size(), 2);
            EXPECT_STREQ(QOXGetExtension(aosFiles[1]), "ige");

            /* Both bands at once: the block-interleaved spill path. */
            std::vector<double> adf(static_cast<size_t>(nX) * nY * 2 *
                                    (bComplex ? 2 : 1));
            ASSERT_EQ(poDS->RasterIO(VF_Read, 0, 0, nX, nY, adf.data(), nX,
                                     nY,
                                     bComplex ? VDT_CFloat64 : VDT_Float64, 2,
                                     nullptr, 0, 0, 0, nullptr),
                      QE_None);
            const size_t nBand = static_cast<size_t>(nX) * nY *
                                 (bComplex ? 2 : 1);
            EXPECT_EQ(adf[nBand + (bComplex ? 2 : 1) * (5 * nX + 99)],
                      PatternValue(99, 5, 2, nBits, bFloat));
        }
    }

    /* Read by the independent reader, block by block in stored form. */
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    std::vector<std::string> aosPaths;
    for (const auto &oFile : aoFiles)
        aosPaths.push_back(oFile.osPath);
    std::map<std::string, std::vector<std::string>> oLines;
    std::string osOut;
    ASSERT_TRUE(RunLayoutReader(aosPaths, oLines, osOut)) << osOut;
    for (const FileCase &oFile : aoFiles)
    {
        const std::string osLeaf = QOXGetFilename(oFile.osPath.c_str());
        SCOPED_TRACE(osLeaf);
        const int nBits = HFAGetDataTypeBits(oFile.sType.eStored);
        const bool bFloat = oFile.sType.eType >= VDT_Float32;
        for (int b = 1; b <= nBands; b++)
        {
            const std::string osStorage =
                EQUAL(oFile.pszMode, "SPILL")
                    ? "SPILL:" +
                          std::string(QOXGetBasename(oFile.osPath.c_str())) +
                          ".ige"
                    : std::string(EQUAL(oFile.pszMode, "RLC") ? "RLC" : "RAW");
            const std::string osLayerLine =
                "LAYER|Layer_" + std::to_string(b) + "|100|70|" +
                HFAGetDataTypeName(oFile.sType.eStored) + "|64|64|" +
                osStorage;
            const auto &aos = oLines[osLeaf];
            EXPECT_NE(std::find(aos.begin(), aos.end(), osLayerLine),
                      aos.end())
                << osLayerLine << "\n"
                << osOut;
            const std::string osDec = voxatest::ReadWholeFile(
                oFile.osPath + ".L" + std::to_string(b) + ".dec");
            const size_t nStored = StoredBlockBytes(nBlock, oFile.sType.eStored);
            ASSERT_EQ(osDec.size(), 4 * nStored);
            int nBad = 0;
            for (int iBlock = 0; iBlock < 4; iBlock++)
            {
                const std::string osBlock = osDec.substr(iBlock * nStored, nStored);
                for (int by = 0; by < nBlock; by++)
                    for (int bx = 0; bx < nBlock; bx++)
                    {
                        const int x = (iBlock % 2) * nBlock + bx;
                        const int y = (iBlock / 2) * nBlock + by;
                        if (x >= nX || y >= nY)
                            continue;
                        const double dfStored = StoredValue(
                            osBlock, oFile.sType.eStored, by * nBlock + bx);
                        const double dfExpected =
                            PatternValue(x, y, b, nBits, bFloat);
                        if (oFile.sType.eStored == EPT_f32
                                ? static_cast<float>(dfExpected) != dfStored
                                : dfExpected != dfStored)
                            nBad++;
                    }
            }
            EXPECT_EQ(nBad, 0) << "band " << b;
        }
    }
}

TEST(HFADriver, WriterFilesOpenThroughTheDriver)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    ScratchDir oDir("hfa_driver_writer");
    ASSERT_FALSE(oDir.Dir().empty());
    RegisterDrivers();
    const std::string osScript =
        "import sys\nsys.argv = ['x', '" + oDir.Dir() + "']\n" +
        HFALayoutPyCommon() + HFALayoutPyWriter();
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(osScript, osOut)) << osOut;

    int nFiles = 0;
    for (const std::string &osLine : SplitLines(osOut))
    {
        if (osLine.rfind("FILE|", 0) != 0)
            continue;
        const QOXStringList aosItems(
            QSLTokenizeString2(osLine.c_str(), "|", 0), TRUE);
        ASSERT_EQ(aosItems.size(), 5);
        const std::string osPath = oDir / aosItems[1];
        const EPTType eType = static_cast<EPTType>(atoi(aosItems[2]));
        SCOPED_TRACE(osPath);
        nFiles++;
        DatasetPtr poDS = OpenDS(osPath);
        ASSERT_NE(poDS, nullptr);
        ASSERT_EQ(poDS->GetRasterCount(), atoi(aosItems[3]));
        EXPECT_EQ(poDS->GetRasterXSize(), 100);
        EXPECT_EQ(poDS->GetRasterYSize(), 70);
        const int nBits = HFAGetDataTypeBits(eType);
        for (int b = 1; b <= poDS->GetRasterCount(); b++)
        {
            VOXARasterBand *poBand = poDS->GetRasterBand(b);
            const std::string osExpected = voxatest::ReadWholeFile(
                osPath + ".L" + std::to_string(b) + ".exp");
            const size_t nStored = StoredBlockBytes(64, eType);
            ASSERT_EQ(osExpected.size(), 4 * nStored);
            const int nDTSize =
                VOXAGetDataTypeSizeBytes(poBand->GetRasterDataType());
            std::vector<uint8_t> aby(64 * 64 * nDTSize);
            for (int iBlock = 0; iBlock < 4; iBlock++)
            {
                ASSERT_EQ(poBand->ReadBlock(iBlock % 2, iBlock / 2, aby.data()),
                          QE_None);
                const std::string osBlock =
                    osExpected.substr(iBlock * nStored, nStored);
                if (nBits < 8)
                {
                    int nBad = 0;
                    for (int i = 0; i < 64 * 64; i++)
                        if (aby[i] != StoredValue(osBlock, eType, i))
                            nBad++;
                    EXPECT_EQ(nBad, 0) << "block " << iBlock;
                }
                else
                {
                    EXPECT_EQ(memcmp(aby.data(), osBlock.data(), nStored), 0)
                        << "band " << b << " block " << iBlock;
                }
            }
        }
    }
    EXPECT_EQ(nFiles, 13 + 10 + 3);
}

TEST(HFADriver, IdentificationAndOpenFailures)
{
    RegisterDrivers();
    ReportCatcher oCatcher(DebugReports::Drop);
    struct Case
    {
        const char *pszName;
        std::string osContent;
        bool bIdentified;
    };
    const Case asCases[] = {
        {"upper.img", std::string("EHFA_HEADER_TAG") + std::string(40, '\0'),
         true},
        {"lower.img", std::string("ehfa_header_tag") + std::string(40, '\0'),
         true},
        {"short.img", "EHFA_HEADER_TA", false},
        {"other.img", std::string("EHFA_HEADER_TAX") + std::string(40, '\0'),
         false},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszName);
        const std::string osPath =
            std::string("/vuqmem/hfa_identify/") + sCase.pszName;
        WriteBytes(osPath, sCase.osContent);
        VOXAOpenInfo oOpenInfo(osPath.c_str(), VOXA_OF_RASTER);
        EXPECT_EQ(HFADataset::Identify(&oOpenInfo) != 0, sCase.bIdentified);
        /* A header alone holds no usable file: the open fails cleanly. */
        EXPECT_EQ(HFADataset::Open(&oOpenInfo), nullptr);
        VUQUnlink(osPath.c_str());
    }

    /* A file whose layers are all gone has no usable bands. */
    const std::string osPath = "/vuqmem/hfa_identify/nobands.img";
    HFAHandle hHFA = HFACreateLL(osPath.c_str());
    ASSERT_NE(hHFA, nullptr);
    HFAClose(hHFA);
    VOXAOpenInfo oOpenInfo(osPath.c_str(), VOXA_OF_RASTER);
    EXPECT_EQ(HFADataset::Open(&oOpenInfo), nullptr);
    EXPECT_TRUE(oCatcher.Has("it has zero usable bands."));
    VUQUnlink(osPath.c_str());
}

TEST(HFADriver, CreationOptionsAndTypes)
{
    ScratchDir oDir("hfa_driver_create");
    VOXADriver *poDriver = HFADriver();
    struct Case
    {
        VOXADataType eType;
        const char *pszOption;
        bool bOK;
        const char *pszNBits;
        const char *pszPixelType;
    };
    const Case asCases[] = {
        {VDT_Byte, "NBITS=3", true, nullptr, nullptr},
        {VDT_Byte, "NBITS=1", true, "1", nullptr},
        {VDT_Byte, "PIXELTYPE=signedbyte", true, nullptr, "SIGNEDBYTE"},
        {VDT_UInt16, "NBITS=1", true, nullptr, nullptr},
        {VDT_Int64, nullptr, false, nullptr, nullptr},
        {VDT_CInt16, nullptr, false, nullptr, nullptr},
    };
    int i = 0;
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(i);
        const std::string osPath = oDir / ("c" + std::to_string(i++) + ".img");
        const char *apszOptions[] = {sCase.pszOption, nullptr};
        ReportCatcher oCatcher(DebugReports::Drop);
        DatasetPtr poDS(poDriver->Create(osPath.c_str(), 10, 10, 1,
                                         sCase.eType, apszOptions));
        ASSERT_EQ(poDS != nullptr, sCase.bOK);
        if (!sCase.bOK)
        {
            EXPECT_TRUE(oCatcher.Has(std::string("Data type ") +
                                     VOXAGetDataTypeName(sCase.eType) +
                                     " not supported by Erdas Imagine (HFA) "
                                     "format."));
            continue;
        }
        VOXARasterBand *poBand = poDS->GetRasterBand(1);
        EXPECT_EQ(poBand->GetRasterDataType(), sCase.eType);
        const char *pszNBits =
            poBand->GetMetadataItem("NBITS", "IMAGE_STRUCTURE");
        EXPECT_STREQ(pszNBits ? pszNBits : "", sCase.pszNBits ? sCase.pszNBits : "");
        const char *pszPT =
            poBand->GetMetadataItem("PIXELTYPE", "IMAGE_STRUCTURE");
        EXPECT_STREQ(pszPT ? pszPT : "",
                     sCase.pszPixelType ? sCase.pszPixelType : "");
    }

    /* Sub-byte values: only the low bits are stored. */
    const std::string osPath = oDir / "u4.img";
    const char *apszOptions[] = {"NBITS=4", nullptr};
    {
        DatasetPtr poDS(poDriver->Create(osPath.c_str(), 3, 1, 1, VDT_Byte,
                                         apszOptions));
        ASSERT_NE(poDS, nullptr);
        uint8_t abyIn[3] = {0x21, 0xFF, 16};
        ASSERT_EQ(poDS->GetRasterBand(1)->RasterIO(VF_Write, 0, 0, 3, 1, abyIn,
                                                   3, 1, VDT_Byte, 0, 0,
                                                   nullptr),
                  QE_None);
    }
    DatasetPtr poDS = OpenDS(osPath);
    ASSERT_NE(poDS, nullptr);
    uint8_t abyOut[3] = {};
    ASSERT_EQ(poDS->GetRasterBand(1)->RasterIO(VF_Read, 0, 0, 3, 1, abyOut, 3,
                                               1, VDT_Byte, 0, 0, nullptr),
              QE_None);
    EXPECT_EQ(abyOut[0], 1);
    EXPECT_EQ(abyOut[1], 15);
    EXPECT_EQ(abyOut[2], 0);

    /* Driver metadata. */
    EXPECT_STREQ(poDriver->GetMetadataItem("DMD_LONGNAME"),
                 "Erdas Imagine Images (.img)");
    const char *pszCOL = poDriver->GetMetadataItem("DMD_CREATIONOPTIONLIST");
    ASSERT_NE(pszCOL, nullptr);
    EXPECT_EQ(std::string(pszCOL).rfind("<CreationOptionList>   <Option "
                                        "name='BLOCKSIZE' type='integer' "
                                        "description='tile width/height "
                                        "(32-2048)' default='64'/>",
                                        0),
              0u);
    EXPECT_NE(std::string(pszCOL).find(
                  "<Option name='COMPRESSED' alias='COMPRESS' "
                  "type='boolean' description='compress blocks'/>"),
              std::string::npos);
}

/* A memory source with everything the copy carries. */
DatasetPtr MakeRichSource()
{
    DatasetPtr poSrc = MemDS(40, 30, 2, VDT_Byte);
    for (int b = 1; b <= 2; b++)
    {
        std::vector<uint8_t> aby(40 * 30);
        for (int i = 0; i < 40 * 30; i++)
            aby[i] = static_cast<uint8_t>((i * b) % 200);
        poSrc->GetRasterBand(b)->RasterIO(VF_Write, 0, 0, 40, 30, aby.data(),
                                          40, 30, VDT_Byte, 0, 0, nullptr);
    }
    VOXAColorTable oCT;
    for (int i = 0; i < 4; i++)
    {
        VOXAColorEntry s = {static_cast<short>(i * 60), 0,
                            static_cast<short>(255 - i), 255};
        oCT.SetColorEntry(i, &s);
    }
    poSrc->GetRasterBand(1)->SetColorTable(&oCT);

    VOXADefaultRasterAttributeTable oRAT;
    oRAT.CreateColumn("Value", VRFT_Integer, VRFU_Generic);
    oRAT.CreateColumn("Area", VRFT_Real, VRFU_Generic);
    oRAT.CreateColumn("Label", VRFT_String, VRFU_Name);
    oRAT.CreateColumn("R", VRFT_Integer, VRFU_Red);
    oRAT.SetRowCount(3);
    for (int i = 0; i < 3; i++)
    {
        oRAT.SetValue(i, 0, i * 10);
        oRAT.SetValue(i, 1, i + 0.25);
        oRAT.SetValue(i, 2, i == 2 ? "third class" : "c");
        oRAT.SetValue(i, 3, i * 100);
    }
    poSrc->GetRasterBand(2)->SetDefaultRAT(&oRAT);

    poSrc->SetMetadataItem("DATASET_ITEM", "dataset value");
    poSrc->GetRasterBand(1)->SetMetadataItem("BAND_ITEM", "band value");
    poSrc->GetRasterBand(1)->SetDescription("first");
    poSrc->GetRasterBand(2)->SetNoDataValue(7);

    double adfGT[6] = {500000, 30, 0, 4100000, 0, -30};
    poSrc->SetGeoTransform(adfGT);
    ZEKSpatialReference oSRS;
    oSRS.importFromEPSG(32611);
    poSrc->SetSpatialRef(&oSRS);
    return poSrc;
}

TEST(HFADriver, CreateCopyCarriesEverything)
{
    SupportFiles oSupport;
    ScratchDir oDir("hfa_driver_copy");
    VOXADriver *poDriver = HFADriver();
    DatasetPtr poSrc = MakeRichSource();
    ASSERT_NE(poSrc, nullptr);

    const std::string osPath = oDir / "copy.img";
    const std::string osStatsPath = oDir / "stats.img";
    for (const std::string &osOut : {osPath, osStatsPath})
    {
        const char *apszOptions[] = {
            osOut == osStatsPath ? "STATISTICS=YES" : nullptr, nullptr};
        DatasetPtr poDS(poDriver->CreateCopy(osOut.c_str(), poSrc.get(), FALSE,
                                             apszOptions, nullptr, nullptr));
        ASSERT_NE(poDS, nullptr);
        /* Everything must come from the file itself. */
        poDS.reset();
        VUQUnlink((osOut + ".aux.xml").c_str());
    }

    DatasetPtr poDS = OpenDS(osPath);
    ASSERT_NE(poDS, nullptr);
    VOXARasterBand *poB1 = poDS->GetRasterBand(1);
    VOXARasterBand *poB2 = poDS->GetRasterBand(2);

    std::vector<uint8_t> aby(40 * 30);
    ASSERT_EQ(poB2->RasterIO(VF_Read, 0, 0, 40, 30, aby.data(), 40, 30,
                             VDT_Byte, 0, 0, nullptr),
              QE_None);
    EXPECT_EQ(aby[41], (41 * 2) % 200);

    ASSERT_NE(poB1->GetColorTable(), nullptr);
    EXPECT_EQ(poB1->GetColorInterpretation(), VCI_PaletteIndex);
    EXPECT_EQ(poB1->GetColorTable()->GetColorEntryCount(), 4);
    const VOXAColorEntry *ps = poB1->GetColorTable()->GetColorEntry(3);
    EXPECT_EQ(ps->component1, 180);
    EXPECT_EQ(ps->component3, 252);
    EXPECT_EQ(ps->component4, 255);

    VOXARasterAttributeTable *poRAT = poB2->GetDefaultRAT();
    ASSERT_NE(poRAT, nullptr);
    ASSERT_EQ(poRAT->GetRowCount(), 3);
    ASSERT_EQ(poRAT->GetColumnCount(), 4);
    EXPECT_STREQ(poRAT->GetNameOfCol(2), "Class_Names");
    EXPECT_EQ(poRAT->GetUsageOfCol(2), VRFU_Name);
    EXPECT_STREQ(poRAT->GetNameOfCol(3), "Red");
    EXPECT_EQ(poRAT->GetTypeOfCol(3), VRFT_Integer);
    EXPECT_EQ(poRAT->GetValueAsInt(2, 0), 20);
    EXPECT_DOUBLE_EQ(poRAT->GetValueAsDouble(1, 1), 1.25);
    EXPECT_STREQ(poRAT->GetValueAsString(2, 2), "third class");
    EXPECT_EQ(poRAT->GetValueAsInt(1, 3), 100);

    EXPECT_STREQ(poDS->GetMetadataItem("DATASET_ITEM"), "dataset value");
    EXPECT_STREQ(poB1->GetMetadataItem("BAND_ITEM"), "band value");
    EXPECT_STREQ(poB1->GetDescription(), "first");
    int bHasNoData = FALSE;
    EXPECT_EQ(poB2->GetNoDataValue(&bHasNoData), 7);
    EXPECT_TRUE(bHasNoData);

    /* Statistics and histogram, written into the band's nodes. */
    DatasetPtr poStats = OpenDS(osStatsPath);
    ASSERT_NE(poStats, nullptr);
    poB1 = poStats->GetRasterBand(1);
    EXPECT_NE(poB1->GetMetadataItem("STATISTICS_MEAN"), nullptr);
    double dfSrcMin = 0, dfSrcMax = 0, dfSrcMean = 0, dfSrcStd = 0;
    ASSERT_EQ(poSrc->GetRasterBand(1)->GetStatistics(TRUE, TRUE, &dfSrcMin,
                                                     &dfSrcMax, &dfSrcMean,
                                                     &dfSrcStd),
              QE_None);
    int bSuccess = FALSE;
    EXPECT_EQ(poB1->GetMaximum(&bSuccess), dfSrcMax);
    EXPECT_TRUE(bSuccess);
    EXPECT_DOUBLE_EQ(QOXAtof(poB1->GetMetadataItem("STATISTICS_MEAN")),
                     dfSrcMean);
    EXPECT_STREQ(poB1->GetMetadataItem("STATISTICS_HISTOMIN"), "0");
    EXPECT_STREQ(poB1->GetMetadataItem("STATISTICS_HISTOMAX"), "255");
    const char *pszBins = poB1->GetMetadataItem("STATISTICS_HISTOBINVALUES");
    ASSERT_NE(pszBins, nullptr);
    EXPECT_EQ(std::count(pszBins, pszBins + strlen(pszBins), '|'), 256);
    double dfMin = 0, dfMax = 0;
    int nBuckets = 0;
    uint64_t *panHisto = nullptr;
    ASSERT_EQ(poB1->GetDefaultHistogram(&dfMin, &dfMax, &nBuckets, &panHisto,
                                        FALSE, nullptr, nullptr),
              QE_None);
    EXPECT_EQ(nBuckets, 256);
    EXPECT_DOUBLE_EQ(dfMin, -0.5);
    EXPECT_DOUBLE_EQ(dfMax, 255.5);
    uint64_t nTotal = 0;
    for (int i = 0; i < nBuckets; i++)
        nTotal += panHisto[i];
    EXPECT_EQ(nTotal, 40u * 30u);
    VUQFree(panHisto);

    double adfGT[6];
    ASSERT_EQ(poDS->GetGeoTransform(adfGT), QE_None);
    EXPECT_DOUBLE_EQ(adfGT[0], 500000);
    EXPECT_DOUBLE_EQ(adfGT[5], -30);
    const ZEKSpatialReference *poSRS = poDS->GetSpatialRef();
    ASSERT_NE(poSRS, nullptr);
    EXPECT_EQ(poSRS->GetUTMZone(), 11);

    /* Nothing was changed: closing leaves the file as it is. */
    const std::string osBefore = voxatest::ReadWholeFile(osPath);
    poDS.reset();
    DatasetPtr poUpd = OpenDS(osPath, true);
    ASSERT_NE(poUpd, nullptr);
    poUpd.reset();
    EXPECT_EQ(voxatest::ReadWholeFile(osPath), osBefore);
}

TEST(HFADriver, CopyOfMixedTypesAuxAndSignedByte)
{
    ScratchDir oDir("hfa_driver_copy2");
    VOXADriver *poDriver = HFADriver();

    /* Byte and Int16 make an Int16 file. */
    DatasetPtr poSrc = MemDS(8, 8, 2, VDT_Byte);
    VOXADriver *poMem = static_cast<VOXADriver *>(VOXAGetDriverByName("MEM"));
    DatasetPtr poMixed(poMem->Create("", 8, 8, 0, VDT_Byte, nullptr));
    poMixed->AddBand(VDT_Byte, nullptr);
    poMixed->AddBand(VDT_Int16, nullptr);
    {
        DatasetPtr poDS(poDriver->CreateCopy((oDir / "mixed.img").c_str(),
                                             poMixed.get(), FALSE, nullptr,
                                             nullptr, nullptr));
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetRasterBand(1)->GetRasterDataType(), VDT_Int16);
        EXPECT_EQ(poDS->GetRasterBand(2)->GetRasterDataType(), VDT_Int16);
    }

    /* A signed-byte source stays signed unless the option says otherwise. */
    const char *apszSigned[] = {"PIXELTYPE=SIGNEDBYTE", nullptr};
    DatasetPtr poSigned(poDriver->Create((oDir / "s8.img").c_str(), 8, 8, 1,
                                         VDT_Byte, apszSigned));
    ASSERT_NE(poSigned, nullptr);
    for (const char *pszOption : {static_cast<const char *>(nullptr),
                                  "PIXELTYPE=DEFAULT"})
    {
        const char *apszOptions[] = {pszOption, nullptr};
        DatasetPtr poDS(poDriver->CreateCopy((oDir / "s8copy.img").c_str(),
                                             poSigned.get(), FALSE,
                                             apszOptions, nullptr, nullptr));
        ASSERT_NE(poDS, nullptr);
        const char *pszPT = poDS->GetRasterBand(1)->GetMetadataItem(
            "PIXELTYPE", "IMAGE_STRUCTURE");
        EXPECT_STREQ(pszPT ? pszPT : "",
                     pszOption == nullptr ? "SIGNEDBYTE" : "");
    }

    /* AUX: colour tables, metadata and georeferencing but no pixels. */
    SupportFiles oSupport;
    DatasetPtr poRich = MakeRichSource();
    const char *apszAux[] = {"AUX=YES", nullptr};
    const std::string osAux = oDir / "rich.aux";
    {
        DatasetPtr poDS(poDriver->CreateCopy(osAux.c_str(), poRich.get(),
                                             FALSE, apszAux, nullptr, nullptr));
        ASSERT_NE(poDS, nullptr);
    }
    VUQUnlink((osAux + ".aux.xml").c_str());
    HFAHandle hHFA = HFAOpen(osAux.c_str(), "r");
    ASSERT_NE(hHFA, nullptr);
    EXPECT_EQ(hHFA->papoBands[0]->poNode->GetNamedChild("RasterDMS"), nullptr);
    EXPECT_NE(hHFA->papoBands[0]->poNode->GetNamedChild("Map_Info"), nullptr);
    int nColors = 0;
    double *apadf[5];
    EXPECT_EQ(HFAGetPCT(hHFA, 1, &nColors, &apadf[0], &apadf[1], &apadf[2],
                        &apadf[3], &apadf[4]),
              QE_None);
    EXPECT_EQ(nColors, 4);
    char **papszMD = HFAGetMetadata(hHFA, 0);
    EXPECT_STREQ(QSLFetchNameValue(papszMD, "DATASET_ITEM"), "dataset value");
    QSLDestroy(papszMD);
    HFAClose(hHFA);
}

int StopAt(double dfComplete, const char *, void *pData)
{
    return dfComplete != *static_cast<double *>(pData);
}

TEST(HFADriver, ProgressStopAtStartOrEnd)
{
    ScratchDir oDir("hfa_driver_progress");
    VOXADriver *poDriver = HFADriver();
    DatasetPtr poSrc = MemDS(8, 8, 1, VDT_Byte);
    for (double dfStop : {0.0, 1.0})
    {
        SCOPED_TRACE(dfStop);
        const std::string osPath = oDir / "stopped.img";
        ReportCatcher oCatcher(DebugReports::Drop);
        /* Without pixels to copy, the last progress call is the copy's
         * own final one. */
        const char *apszOptions[] = {"AUX=YES", nullptr};
        DatasetPtr poDS(poDriver->CreateCopy(osPath.c_str(), poSrc.get(),
                                             FALSE, apszOptions, StopAt,
                                             &dfStop));
        EXPECT_EQ(poDS, nullptr);
        VUQStatBufL sStat;
        EXPECT_NE(VUQStatL(osPath.c_str(), &sStat), 0);
        EXPECT_EQ(oCatcher.Has("User terminated"), dfStop == 1.0);

    }
}

}  // namespace
