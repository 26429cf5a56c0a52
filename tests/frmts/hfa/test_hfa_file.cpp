// HFA files through the flat interface: creation options and companion
// files, block writes in place and their fallbacks, empty blocks and
// nodata, colour tables, overviews, retargeted names, and damaged files.
#include "hfa_test_util.h"

#include <cmath>

using namespace hfatest;

namespace
{

/* The block-table entry of block iBlock of band nBand. */
int BlockField(hfainfo *psInfo, int nBand, int iBlock, const char *pszField)
{
    HFAEntry *poDMS =
        psInfo->papoBands[nBand - 1]->poNode->GetNamedChild("RasterDMS");
    if (poDMS == nullptr)
        return -12345;
    const std::string osPath =
        "blockinfo[" + std::to_string(iBlock) + "]." + pszField;
    return poDMS->GetIntField(osPath.c_str());
}

TEST(HFAFile, CreationOptions)
{
    ScratchDir oDir("hfa_create");
    struct
    {
        const char *pszBlockSize;
        const char *pszForce;
        int nExpected;
        bool bWarning;
    } asCases[] = {{"16", nullptr, 64, true},   {"16", "YES", 16, false},
                   {"0", nullptr, 64, false},   {"abc", nullptr, 64, false},
                   {"4096", nullptr, 64, true}, {"128", nullptr, 128, false}};
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszBlockSize);
        QOXConfigOptionSetter oForce("FORCE_BLOCKSIZE", sCase.pszForce, false);
        char **papszOptions =
            QSLSetNameValue(nullptr, "BLOCKSIZE", sCase.pszBlockSize);
        ReportCatcher oCatcher(DebugReports::Drop);
        hfainfo *psInfo = HFACreate((oDir / "bs.img").c_str(), 300, 200, 1,
                                    EPT_u8, papszOptions);
        QSLDestroy(papszOptions);
        ASSERT_NE(psInfo, nullptr);
        int nBlockX = 0;
        HFAGetBandInfo(psInfo, 1, nullptr, &nBlockX, nullptr, nullptr);
        EXPECT_EQ(nBlockX, sCase.nExpected);
        EXPECT_EQ(oCatcher.Has("Forcing BLOCKSIZE to 64"), sCase.bWarning);
        HFAClose(psInfo);
    }

    /* Stale companions go with a new image, not with a new .aux. */
    for (const char *pszLeaf : {"x.rrd", "x.ige", "x.aux.ige"})
        WriteBytes(oDir / pszLeaf, "old");
    hfainfo *psInfo = HFACreate((oDir / "x.aux").c_str(), 10, 10, 1, EPT_u8,
                                nullptr);
    ASSERT_NE(psInfo, nullptr);
    HFAClose(psInfo);
    VUQStatBufL sStat;
    EXPECT_EQ(VUQStatL((oDir / "x.rrd").c_str(), &sStat), 0);
    psInfo = HFACreate((oDir / "x.img").c_str(), 10, 10, 1, EPT_u8, nullptr);
    ASSERT_NE(psInfo, nullptr);
    HFAClose(psInfo);
    EXPECT_NE(VUQStatL((oDir / "x.rrd").c_str(), &sStat), 0);
    EXPECT_NE(VUQStatL((oDir / "x.ige").c_str(), &sStat), 0);
}

TEST(HFAFile, SpillFilesAndLargeRasters)
{
    ScratchDir oDir("hfa_spill");
    /* 46000 x 46000 bytes stays in the image, 46272 goes to a spill file
     * and drops compression. */
    struct
    {
        int nSize;
        bool bSpill;
    } asCases[] = {{46000, false}, {46272, true}};
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.nSize);
        const std::string osName = oDir / "big.img";
        char **papszOptions = QSLSetNameValue(nullptr, "COMPRESSED", "YES");
        hfainfo *psInfo = HFACreate(osName.c_str(), sCase.nSize, sCase.nSize,
                                    1, EPT_u8, papszOptions);
        QSLDestroy(papszOptions);
        ASSERT_NE(psInfo, nullptr);
        HFAEntry *poFormat =
            psInfo->poRootEntry->GetNamedChild("IMGFormatInfo");
        ASSERT_NE(poFormat, nullptr);
        EXPECT_EQ(poFormat->GetIntField("spaceUsedForRasterData") == 0,
                  sCase.bSpill);
        HFAEntry *poLayer = psInfo->papoBands[0]->poNode;
        EXPECT_EQ(poLayer->GetNamedChild("ExternalRasterDMS") != nullptr,
                  sCase.bSpill);
        const char *pszIGE = HFAGetIGEFilename(psInfo);
        if (sCase.bSpill)
        {
            ASSERT_NE(pszIGE, nullptr);
            EXPECT_EQ(std::string(pszIGE), oDir / "big.ige");
        }
        HFAClose(psInfo);
        VUQUnlink((oDir / "big.ige").c_str());
    }

    /* Spill names by extension; a second stack is appended after the
     * first, the magic written once. */
    for (const char *pszExt : {"img", "rrd", "aux"})
    {
        const std::string osName = oDir / (std::string("s.") + pszExt);
        char **papszOptions = QSLSetNameValue(nullptr, "USE_SPILL", "YES");
        hfainfo *psInfo =
            HFACreate(osName.c_str(), 100, 70, 1, EPT_u8, papszOptions);
        QSLDestroy(papszOptions);
        ASSERT_NE(psInfo, nullptr);
        const std::string osIGE = HFAGetIGEFilename(psInfo);
        const std::string osExpectedExt = EQUAL(pszExt, "img")   ? "ige"
                                          : EQUAL(pszExt, "rrd") ? "rde"
                                                                 : "axe";
        EXPECT_EQ(osIGE, oDir / ("s." + osExpectedExt));
        uint64_t nValid = 0, nData = 0;
        ASSERT_TRUE(HFACreateSpillStack(psInfo, 512, 64, 1, 64, EPT_u8,
                                        &nValid, &nData));
        HFAClose(psInfo);
        const std::string os = voxatest::ReadWholeFile(osIGE);
        EXPECT_EQ(os.substr(0, 26),
                  std::string("ERDAS_IMG_EXTERNAL_RASTER\0", 26));
        EXPECT_EQ(os.find("ERDAS_IMG_EXTERNAL_RASTER", 1), std::string::npos);
        /* First stack: 2 blocks per row -> map bytes 0x03. */
        EXPECT_EQ(static_cast<uint8_t>(os[26]), 1);
        EXPECT_EQ(ReadU32(os, 27), 1u);
        EXPECT_EQ(static_cast<uint8_t>(os[26 + 23 + 20]), 0x03);
        const size_t nFirstEnd = 26 + 23 + 20 + 2 + 4 * 4096;
        EXPECT_EQ(nValid, nFirstEnd + 23);
        /* Second stack: 8 blocks per row -> 0xFF. */
        EXPECT_EQ(static_cast<uint8_t>(os[nValid + 20]), 0xFF);
        EXPECT_EQ(nData, nValid + 20 + 1);
        EXPECT_EQ(os.size(), nData + 8 * 4096);
    }
}

TEST(HFAFile, BlockWritesInPlaceAndFallbacks)
{
    ScratchDir oDir("hfa_blocks");
    const std::string osName = oDir / "c.img";
    char **papszOptions = QSLSetNameValue(nullptr, "COMPRESS", "YES");
    hfainfo *psInfo =
        HFACreate(osName.c_str(), 128, 64, 2, EPT_u8, papszOptions);
    QSLDestroy(papszOptions);
    ASSERT_NE(psInfo, nullptr);

    /* Block not written yet: offset 0, compressed. */
    EXPECT_EQ(BlockField(psInfo, 1, 0, "offset"), 0);
    EXPECT_EQ(BlockField(psInfo, 1, 0, "compressionType"), 1);

    std::vector<uint8_t> aby(4096);
    for (size_t i = 0; i < aby.size(); ++i)
        aby[i] = static_cast<uint8_t>(i / 100);
    ASSERT_EQ(HFASetRasterBlock(psInfo, 1, 0, 0, aby.data()), QE_None);
    const int nOffset = BlockField(psInfo, 1, 0, "offset");
    const int nSize = BlockField(psInfo, 1, 0, "size");
    EXPECT_GT(nOffset, 0);
    EXPECT_LT(nSize, 4096);
    EXPECT_EQ(BlockField(psInfo, 1, 0, "logvalid"), 1);

    /* A smaller coding is written at the same place; the stored size keeps
     * the old value. */
    std::vector<uint8_t> abyFlat(4096, 9);
    ASSERT_EQ(HFASetRasterBlock(psInfo, 1, 0, 0, abyFlat.data()), QE_None);
    EXPECT_EQ(BlockField(psInfo, 1, 0, "offset"), nOffset);
    EXPECT_EQ(BlockField(psInfo, 1, 0, "size"), nSize);
    std::vector<uint8_t> abyRead(4096);
    ASSERT_EQ(HFAGetRasterBlock(psInfo, 1, 0, 0, abyRead.data()), QE_None);
    EXPECT_EQ(abyRead, abyFlat);

    /* Noise does not pay: stored uncompressed for good. */
    for (size_t i = 0; i < aby.size(); ++i)
        aby[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    ASSERT_EQ(HFASetRasterBlock(psInfo, 1, 1, 0, aby.data()), QE_None);
    EXPECT_EQ(BlockField(psInfo, 1, 1, "compressionType"), 0);
    EXPECT_EQ(BlockField(psInfo, 1, 1, "size"), 4096);
    ASSERT_EQ(HFAClose(psInfo), 0);

    psInfo = HFAOpen(osName.c_str(), "rb");
    ASSERT_NE(psInfo, nullptr);
    ASSERT_EQ(HFAGetRasterBlock(psInfo, 1, 1, 0, abyRead.data()), QE_None);
    EXPECT_EQ(abyRead, aby);
    ASSERT_EQ(HFAGetRasterBlock(psInfo, 1, 0, 0, abyRead.data()), QE_None);
    EXPECT_EQ(abyRead, abyFlat);
    /* Read-only files refuse writes with number 8. */
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_EQ(HFASetRasterBlock(psInfo, 1, 0, 0, aby.data()), QE_Failure);
        ASSERT_FALSE(oCatcher.m_anNum.empty());
        EXPECT_EQ(oCatcher.m_anNum.back(), QOXE_ReadOnly);
        EXPECT_TRUE(oCatcher.Has(
            "Attempt to write block to read-only HFA file failed."));
        EXPECT_EQ(HFASetBandNoData(psInfo, 1, 3.0), QE_Failure);
    }
    HFAClose(psInfo);

    /* f64 blocks of a compressed layer are stored uncompressed. */
    papszOptions = QSLSetNameValue(nullptr, "COMPRESSED", "YES");
    psInfo = HFACreate((oDir / "d.img").c_str(), 64, 64, 1, EPT_f64,
                       papszOptions);
    QSLDestroy(papszOptions);
    ASSERT_NE(psInfo, nullptr);
    std::vector<double> adf(4096, 1.25);
    ASSERT_EQ(HFASetRasterBlock(psInfo, 1, 0, 0, adf.data()), QE_None);
    EXPECT_EQ(BlockField(psInfo, 1, 0, "compressionType"), 0);
    EXPECT_EQ(BlockField(psInfo, 1, 0, "size"), 4096 * 8);
    std::vector<double> adfRead(4096);
    ASSERT_EQ(HFAGetRasterBlock(psInfo, 1, 0, 0, adfRead.data()), QE_None);
    EXPECT_EQ(adfRead, adf);
    HFAClose(psInfo);
}

TEST(HFAFile, EmptyBlocksAndNoData)
{
    ScratchDir oDir("hfa_nodata");
    struct
    {
        EPTType eType;
        bool bNoData;
        double dfNoData;
        uint8_t byExpected; /* every byte of the stored block */
    } asCases[] = {{EPT_u8, true, 5, 5},      {EPT_u8, false, 0, 0},
                   {EPT_u2, true, 2, 0xAA},   {EPT_u4, true, 20, 0xFF},
                   {EPT_u1, true, 1, 0xFF},   {EPT_u1, true, 0, 0},
                   {EPT_s8, true, -300, 0x80}, {EPT_u8, true, 300, 0xFF}};
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(std::string(HFAGetDataTypeName(sCase.eType)) + " " +
                     std::to_string(sCase.dfNoData));
        const std::string osName = oDir / "nd.img";
        char **papszOptions = QSLSetNameValue(nullptr, "COMPRESSED", "YES");
        hfainfo *psInfo =
            HFACreate(osName.c_str(), 64, 64, 1, sCase.eType, papszOptions);
        QSLDestroy(papszOptions);
        ASSERT_NE(psInfo, nullptr);
        if (sCase.bNoData)
        {
            ASSERT_EQ(HFASetBandNoData(psInfo, 1, sCase.dfNoData), QE_None);
        }
        ASSERT_EQ(HFAClose(psInfo), 0);

        psInfo = HFAOpen(osName.c_str(), "r");
        ASSERT_NE(psInfo, nullptr);
        double dfND = -1;
        EXPECT_EQ(HFAGetBandNoData(psInfo, 1, &dfND) != 0, sCase.bNoData);
        if (sCase.bNoData)
        {
            EXPECT_EQ(dfND, sCase.dfNoData);
        }
        std::vector<uint8_t> aby(BufferBlockBytes(64, sCase.eType), 0x11);
        ASSERT_EQ(HFAGetRasterBlock(psInfo, 1, 0, 0, aby.data()), QE_None);
        const size_t nStored = StoredBlockBytes(64, sCase.eType);
        EXPECT_EQ(std::vector<uint8_t>(aby.begin(), aby.begin() + nStored),
                  std::vector<uint8_t>(nStored, sCase.byExpected));
        HFAClose(psInfo);
    }

    /* Wider types repeat the value itself. */
    const std::string osName = oDir / "f.img";
    hfainfo *psInfo = HFACreate(osName.c_str(), 64, 64, 1, EPT_c64, nullptr);
    ASSERT_NE(psInfo, nullptr);
    ASSERT_EQ(HFASetBandNoData(psInfo, 1, -7.5), QE_None);
    HFAClose(psInfo);
    psInfo = HFAOpen(osName.c_str(), "r");
    ASSERT_NE(psInfo, nullptr);
    /* An uncompressed layer reserved its blocks; mark block 0 invalid to
     * see the fill. */
    std::vector<float> af(4096 * 2, 1.0f);
    ASSERT_EQ(HFAGetRasterBlock(psInfo, 1, 0, 0, af.data()), QE_None);
    psInfo->papoBands[0]->anBlockFlags[0] = 0;
    ASSERT_EQ(HFAGetRasterBlock(psInfo, 1, 0, 0, af.data()), QE_None);
    EXPECT_EQ(af[0], -7.5f);
    EXPECT_EQ(af[1], 0.0f);
    EXPECT_EQ(af[8190], -7.5f);
    HFAClose(psInfo);
}

TEST(HFAFile, ColourTables)
{
    ScratchDir oDir("hfa_pct");
    const std::string osName = oDir / "pct.img";
    hfainfo *psInfo = HFACreate(osName.c_str(), 20, 20, 1, EPT_u8, nullptr);
    ASSERT_NE(psInfo, nullptr);
    /* Removing a table that is not there does nothing. */
    EXPECT_EQ(HFASetPCT(psInfo, 1, 0, nullptr, nullptr, nullptr, nullptr),
              QE_None);
    double adfR[3] = {0, 0.5, 1}, adfG[3] = {1, 0.5, 0}, adfB[3] = {0.25, 0.5,
                                                                    0.75},
           adfA[3] = {1, 1, 0};
    ASSERT_EQ(HFASetPCT(psInfo, 1, 3, adfR, adfG, adfB, adfA), QE_None);
    ASSERT_EQ(HFAClose(psInfo), 0);

    psInfo = HFAOpen(osName.c_str(), "r+");
    ASSERT_NE(psInfo, nullptr);
    int nColors = 0;
    double *padfR, *padfG, *padfB, *padfA, *padfBins;
    ASSERT_EQ(HFAGetPCT(psInfo, 1, &nColors, &padfR, &padfG, &padfB, &padfA,
                        &padfBins),
              QE_None);
    ASSERT_EQ(nColors, 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(padfR[i], adfR[i]);
        EXPECT_EQ(padfG[i], adfG[i]);
        EXPECT_EQ(padfB[i], adfB[i]);
        EXPECT_EQ(padfA[i], adfA[i]);
    }
    EXPECT_EQ(padfBins, nullptr);
    EXPECT_STREQ(psInfo->papoBands[0]->poNode->GetStringField("layerType"),
                 "thematic");

    /* Too many colours. */
    psInfo->papoBands[0]->poNode->GetNamedChild("Descriptor_Table.Red")
        ->SetIntField("numRows", 65537);
    psInfo->papoBands[0]->nColorCount = -1;
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_EQ(HFAGetPCT(psInfo, 1, &nColors, &padfR, &padfG, &padfB,
                            &padfA, &padfBins),
                  QE_Failure);
        EXPECT_TRUE(oCatcher.Has("Invalid number of colors: 65537"));
    }
    /* Removing the columns. */
    EXPECT_EQ(HFASetPCT(psInfo, 1, 0, nullptr, nullptr, nullptr, nullptr),
              QE_None);
    ASSERT_EQ(HFAClose(psInfo), 0);
    psInfo = HFAOpen(osName.c_str(), "r");
    ASSERT_NE(psInfo, nullptr);
    EXPECT_EQ(HFAGetPCT(psInfo, 1, &nColors, &padfR, &padfG, &padfB, &padfA,
                        &padfBins),
              QE_Failure);
    EXPECT_NE(psInfo->poRootEntry->GetNamedChild("Layer_1.Descriptor_Table"),
              nullptr);
    HFAClose(psInfo);
}

TEST(HFAFile, Overviews)
{
    ScratchDir oDir("hfa_ovr");
    const std::string osName = oDir / "o.img";
    hfainfo *psInfo = HFACreate(osName.c_str(), 1001, 1001, 1, EPT_u8,
                                nullptr);
    ASSERT_NE(psInfo, nullptr);
    ASSERT_EQ(HFASetBandNoData(psInfo, 1, 7), QE_None);
    EXPECT_EQ(HFAGetOverviewCount(psInfo, 1), 0);
    EXPECT_EQ(HFACreateOverview(psInfo, 1, 2, "NEAREST"), 0);
    {
        QOXConfigOptionSetter oBS("VOXA_HFA_OVR_BLOCKSIZE", "32", false);
        EXPECT_EQ(HFACreateOverview(psInfo, 1, 4, "AVERAGE_BIT2GRAYSCALE"), 1);
    }
    EXPECT_EQ(HFACreateOverview(psInfo, 7, 2, "NEAREST"), -1);
    std::vector<uint8_t> aby(32 * 32, 42);
    ASSERT_EQ(HFASetOverviewRasterBlock(psInfo, 1, 1, 0, 0, aby.data()),
              QE_None);
    ASSERT_EQ(HFAClose(psInfo), 0);

    psInfo = HFAOpen(osName.c_str(), "r");
    ASSERT_NE(psInfo, nullptr);
    ASSERT_EQ(HFAGetOverviewCount(psInfo, 1), 2);
    int nX = 0, nY = 0, nBX = 0, nBY = 0;
    EPTType eType = EPT_u1;
    ASSERT_EQ(HFAGetOverviewInfo(psInfo, 1, 0, &nX, &nY, &nBX, &nBY, &eType),
              QE_None);
    EXPECT_EQ(nX, 501);
    EXPECT_EQ(nY, 501);
    EXPECT_EQ(nBX, 64);
    ASSERT_EQ(HFAGetOverviewInfo(psInfo, 1, 1, &nX, &nY, &nBX, &nBY, &eType),
              QE_None);
    EXPECT_EQ(nX, 251);
    EXPECT_EQ(nBX, 32);
    EXPECT_EQ(eType, EPT_u8);
    EXPECT_EQ(HFAGetOverviewInfo(psInfo, 1, 2, &nX, &nY, &nBX, &nBY, &eType),
              QE_Failure);
    HFAEntry *poNames =
        psInfo->poRootEntry->GetNamedChild("Layer_1.RRDNamesList");
    ASSERT_NE(poNames, nullptr);
    EXPECT_STREQ(poNames->GetStringField("nameList[0].string"),
                 "o.img(:Layer_1:_ss_2_)");
    EXPECT_STREQ(poNames->GetStringField("algorithm.string"),
                 "IMAGINE 2X2 Resampling");
    std::vector<uint8_t> abyRead(32 * 32);
    ASSERT_EQ(HFAGetOverviewRasterBlock(psInfo, 1, 1, 0, 0, abyRead.data()),
              QE_None);
    EXPECT_EQ(abyRead, aby);
    /* The overview carries the band's nodata value. */
    double dfND = 0;
    EXPECT_TRUE(HFAGetBandNoData(psInfo, 1, &dfND));
    EXPECT_TRUE(psInfo->papoBands[0]->apoOverviews[0]->bNoDataSet);
    HFAClose(psInfo);

    /* Overviews in the dependent .rrd file. */
    const std::string osName2 = oDir / "r.img";
    psInfo = HFACreate(osName2.c_str(), 200, 100, 1, EPT_u16, nullptr);
    ASSERT_NE(psInfo, nullptr);
    {
        QOXConfigOptionSetter oRRD("HFA_USE_RRD", "YES", false);
        EXPECT_EQ(HFACreateOverview(psInfo, 1, 2, "NEAREST"), 0);
    }
    ASSERT_EQ(HFAClose(psInfo), 0);
    psInfo = HFAOpen(osName2.c_str(), "r");
    ASSERT_NE(psInfo, nullptr);
    ASSERT_EQ(HFAGetOverviewCount(psInfo, 1), 1);
    ASSERT_EQ(HFAGetOverviewInfo(psInfo, 1, 0, &nX, &nY, nullptr, nullptr,
                                 &eType),
              QE_None);
    EXPECT_EQ(nX, 100);
    EXPECT_EQ(nY, 50);
    EXPECT_EQ(eType, EPT_u16);
    ASSERT_NE(psInfo->psDependentFile, nullptr);
    EXPECT_STREQ(psInfo->psDependentFile->poRootEntry
                     ->GetNamedChild("DependentFile")
                     ->GetStringField("dependent.string"),
                 "r.img");
    HFAClose(psInfo);

    /* Overview block size option: wrong values warn once and use 64. */
    {
        QOXConfigOptionSetter oBS("VOXA_HFA_OVR_BLOCKSIZE", "100", false);
        ReportCatcher oCatcher(DebugReports::Drop);
        psInfo = HFAOpen(osName2.c_str(), "r+");
        ASSERT_NE(psInfo, nullptr);
        const int i1 = HFACreateOverview(psInfo, 1, 4, "NEAREST");
        const int i2 = HFACreateOverview(psInfo, 1, 8, "NEAREST");
        ASSERT_GE(i1, 0);
        ASSERT_GE(i2, 0);
        EXPECT_LE(oCatcher.Count("Wrong value for VOXA_HFA_OVR_BLOCKSIZE"), 1);
        HFAGetOverviewInfo(psInfo, 1, i2, nullptr, nullptr, &nBX, nullptr,
                           nullptr);
        EXPECT_EQ(nBX, 64);
        HFAClose(psInfo);
    }
}

TEST(HFAFile, AuxFilesAndRetargeting)
{
    ScratchDir oDir("hfa_aux");
    char **papszOptions = QSLSetNameValue(nullptr, "AUX", "YES");
    papszOptions = QSLSetNameValue(papszOptions, "DEPENDENT_FILE", "x.img");
    hfainfo *psInfo = HFACreate((oDir / "x.aux").c_str(), 50, 50, 2, EPT_u8,
                                papszOptions);
    QSLDestroy(papszOptions);
    ASSERT_NE(psInfo, nullptr);
    std::vector<std::string> aosChildren;
    for (HFAEntry *po = psInfo->poRootEntry->GetChild(); po; po = po->GetNext())
        aosChildren.push_back(po->GetName());
    EXPECT_EQ(aosChildren, (std::vector<std::string>{"DependentFile",
                                                     "Layer_1", "Layer_2"}));
    HFAEntry *poLayer = psInfo->poRootEntry->GetNamedChild("Layer_2");
    EXPECT_STREQ(poLayer->GetStringField(
                     "DependentLayerName:ImageLayerName.string"),
                 "Layer_2");
    EXPECT_NE(poLayer->GetNamedChild("Ehfa_Layer"), nullptr);
    EXPECT_EQ(poLayer->GetNamedChild("RasterDMS"), nullptr);
    HFAClose(psInfo);

    /* Retargeting rewrites names that start with the old base. */
    char **papszSpill = QSLSetNameValue(nullptr, "USE_SPILL", "YES");
    psInfo = HFACreate((oDir / "a.img").c_str(), 64, 64, 1, EPT_u8,
                       papszSpill);
    QSLDestroy(papszSpill);
    ASSERT_NE(psInfo, nullptr);
    HFAEntry *poDF = HFAEntry::CreateNode(psInfo, "DependentFile",
                                          "Eimg_DependentFile",
                                          psInfo->poRootEntry);
    poDF->EnsureDataSize(60);
    poDF->SetStringField("dependent.string", "x_a.rrd");
    HFAEntry *poExt =
        psInfo->papoBands[0]->poNode->GetNamedChild("ExternalRasterDMS");
    const int nValid = poExt->GetIntField("layerStackValidFlagsOffset[0]");
    const uint32_t nOldSize = poExt->GetDataSize();
    ASSERT_EQ(HFARetargetFileNames(psInfo, "bb", "a"), QE_None);
    EXPECT_STREQ(poExt->GetStringField("fileName.string"), "bb.ige");
    EXPECT_EQ(poExt->GetIntField("layerStackValidFlagsOffset[0]"), nValid);
    EXPECT_EQ(poExt->GetIntField("layerStackCount"), 1);
    EXPECT_EQ(poExt->GetDataSize(), nOldSize + 1);
    EXPECT_STREQ(poDF->GetStringField("dependent.string"), "x_a.rrd");
    HFAClose(psInfo);

    /* The spill name follows the image when only the renamed file
     * exists, and stays otherwise. */
    VUQRename((oDir / "a.img").c_str(), (oDir / "b.img").c_str());
    VUQRename((oDir / "a.ige").c_str(), (oDir / "b.ige").c_str());
    psInfo = HFAOpen((oDir / "b.img").c_str(), "r");
    ASSERT_NE(psInfo, nullptr);
    const char *pszIGE = HFAGetIGEFilename(psInfo);
    ASSERT_NE(pszIGE, nullptr);
    EXPECT_EQ(std::string(pszIGE), oDir / "b.ige");
    HFAClose(psInfo);
    VUQUnlink((oDir / "b.ige").c_str());
    psInfo = HFAOpen((oDir / "b.img").c_str(), "r");
    ASSERT_NE(psInfo, nullptr);
    pszIGE = HFAGetIGEFilename(psInfo);
    ASSERT_NE(pszIGE, nullptr);
    EXPECT_EQ(std::string(pszIGE), oDir / "bb.ige");
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        std::vector<uint8_t> aby(4096);
        EXPECT_EQ(HFAGetRasterBlock(psInfo, 1, 0, 0, aby.data()), QE_Failure);
        EXPECT_TRUE(oCatcher.Has("Unable to open external data file"));
    }
    HFAClose(psInfo);
}

TEST(HFAFile, StatisticsRange)
{
    ScratchDir oDir("hfa_stats");
    hfainfo *psInfo =
        HFACreate((oDir / "s.img").c_str(), 10, 10, 1, EPT_u8, nullptr);
    ASSERT_NE(psInfo, nullptr);
    double dfMin = 0, dfMax = 0;
    EXPECT_EQ(HFAGetDataRange(psInfo, 1, &dfMin, &dfMax), QE_Failure);
    HFAEntry *poStats =
        HFAEntry::CreateNode(psInfo, "Statistics", "Esta_Statistics",
                             psInfo->papoBands[0]->poNode);
    poStats->SetDoubleField("minimum", 3);
    poStats->SetDoubleField("maximum", 3);
    EXPECT_EQ(HFAGetDataRange(psInfo, 1, &dfMin, &dfMax), QE_Failure);
    poStats->SetDoubleField("maximum", 9.5);
    EXPECT_EQ(HFAGetDataRange(psInfo, 1, &dfMin, &dfMax), QE_None);
    EXPECT_EQ(dfMin, 3);
    EXPECT_EQ(dfMax, 9.5);
    EXPECT_STREQ(HFAGetBandDescription(psInfo, 1), "Layer_1");
    EXPECT_STREQ(HFAGetBandDescription(psInfo, 2), "");
    HFAClose(psInfo);
}

/************************************************************************/
/*                              Bad input                               */
/************************************************************************/

std::string MakeSmallFile(const std::string &osPath, bool bCompressed)
{
    char **papszOptions =
        bCompressed ? QSLSetNameValue(nullptr, "COMPRESSED", "YES") : nullptr;
    hfainfo *psInfo =
        HFACreate(osPath.c_str(), 100, 70, 1, EPT_u8, papszOptions);
    QSLDestroy(papszOptions);
    if (psInfo == nullptr)
        return std::string();
    std::vector<uint8_t> aby(4096);
    for (int i = 0; i < 4; ++i)
    {
        for (size_t j = 0; j < aby.size(); ++j)
            aby[j] = static_cast<uint8_t>(j / (i + 50));
        HFASetRasterBlock(psInfo, 1, i % 2, i / 2, aby.data());
    }
    HFAClose(psInfo);
    return voxatest::ReadWholeFile(osPath);
}

TEST(HFAFile, DamagedHeaders)
{
    ScratchDir oDir("hfa_bad");
    struct
    {
        std::string osBytes;
        const char *pszMessage; /* null: silent failure */
    } asCases[] = {
        {std::string(10, 'E'), "Attempt to read 16 byte header failed for"},
        {std::string("NOT_A_HFA_FILE!!") + std::string(30, '\0'),
         "is not an Imagine HFA file ... header wrong."},
        {std::string("EHFA_HEADER_TAG\0", 16) + "\xff\xff\x00\x00", nullptr},
    };
    for (const auto &sCase : asCases)
    {
        WriteBytes(oDir / "bad.img", sCase.osBytes);
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_EQ(HFAOpen((oDir / "bad.img").c_str(), "r"), nullptr);
        if (sCase.pszMessage != nullptr)
        {
            EXPECT_TRUE(oCatcher.Has(sCase.pszMessage)) << sCase.pszMessage;
        }
        else
        {
            EXPECT_TRUE(oCatcher.m_aosMsg.empty());
        }
    }
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_EQ(HFAOpen((oDir / "missing.img").c_str(), "r"), nullptr);
        EXPECT_TRUE(oCatcher.Has("File open of"));
    }

    /* A lower-case tag opens. */
    std::string os = MakeSmallFile(oDir / "ok.img", false);
    ASSERT_FALSE(os.empty());
    memcpy(&os[0], "ehfa_header_tag", 15);
    WriteBytes(oDir / "lower.img", os);
    hfainfo *psInfo = HFAOpen((oDir / "lower.img").c_str(), "r");
    ASSERT_NE(psInfo, nullptr);
    EXPECT_EQ(psInfo->nBandCount, 1);
    HFAClose(psInfo);
}

TEST(HFAFile, DamagedDictionariesAndTables)
{
    ScratchDir oDir("hfa_bad2");
    const std::string osGood = MakeSmallFile(oDir / "good.img", true);
    ASSERT_FALSE(osGood.empty());
    const size_t nDictEnd = osGood.find('\0', 38);
    ASSERT_NE(nDictEnd, std::string::npos);

    /* Every single-byte corruption of the dictionary opens or fails
     * cleanly, and reading every block then never crashes. */
    for (size_t nPos = 38; nPos < nDictEnd; nPos += 37)
    {
        for (char ch : {'\0', '{', '}', ',', ':', 'p', 'Z', '9'})
        {
            std::string os = osGood;
            os[nPos] = ch;
            WriteBytes(oDir / "d.img", os);
            ReportCatcher oCatcher(DebugReports::Drop);
            hfainfo *psInfo = HFAOpen((oDir / "d.img").c_str(), "r");
            if (psInfo == nullptr)
                continue;
            std::vector<uint8_t> aby(4096);
            for (int iBand = 1; iBand <= psInfo->nBandCount; ++iBand)
                for (int i = 0; i < 4; ++i)
                    HFAGetRasterBlock(psInfo, iBand, i % 2, i / 2, aby.data());
            HFAClose(psInfo);
        }
    }

    /* A block offset beyond the end of the file: an error when read-only,
     * zeros in update mode. */
    hfainfo *psInfo = HFAOpen((oDir / "good.img").c_str(), "r+");
    ASSERT_NE(psInfo, nullptr);
    HFAEntry *poDMS =
        psInfo->papoBands[0]->poNode->GetNamedChild("RasterDMS");
    const uint32_t nSize = static_cast<uint32_t>(osGood.size());
    poDMS->SetIntField("blockinfo[1].offset", static_cast<int>(nSize + 1000));
    poDMS->SetIntField("blockinfo[2].size", -5);
    HFAClose(psInfo);

    psInfo = HFAOpen((oDir / "good.img").c_str(), "r");
    ASSERT_NE(psInfo, nullptr);
    std::vector<uint8_t> aby(4096, 0x77);
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_EQ(HFAGetRasterBlock(psInfo, 1, 1, 0, aby.data()), QE_Failure);
        EXPECT_TRUE(oCatcher.Has("Invalid block size"));
    }
    HFAClose(psInfo);

    psInfo = HFAOpen((oDir / "good.img").c_str(), "r+");
    ASSERT_NE(psInfo, nullptr);
    poDMS = psInfo->papoBands[0]->poNode->GetNamedChild("RasterDMS");
    poDMS->SetIntField("blockinfo[2].size", 100);
    HFAClose(psInfo);
    for (const char *pszAccess : {"r", "r+"})
    {
        psInfo = HFAOpen((oDir / "good.img").c_str(), pszAccess);
        ASSERT_NE(psInfo, nullptr);
        ReportCatcher oCatcher(DebugReports::Drop);
        aby.assign(4096, 0x77);
        const QOXErr eErr = HFAGetRasterBlock(psInfo, 1, 1, 0, aby.data());
        if (EQUAL(pszAccess, "r"))
        {
            EXPECT_EQ(eErr, QE_Failure);
        }
        else
        {
            EXPECT_EQ(eErr, QE_None);
            EXPECT_EQ(aby, std::vector<uint8_t>(4096, 0));
        }
        HFAClose(psInfo);
    }

    /* A second layer of another size is not a band. */
    psInfo = HFACreate((oDir / "two.img").c_str(), 30, 30, 1, EPT_u8, nullptr);
    ASSERT_NE(psInfo, nullptr);
    ASSERT_TRUE(HFACreateLayer(psInfo, psInfo->poRootEntry, "Other", false, 64,
                               false, false, false, 31, 30, EPT_u8, nullptr, 0,
                               0, 1, 0));
    HFAClose(psInfo);
    psInfo = HFAOpen((oDir / "two.img").c_str(), "r");
    ASSERT_NE(psInfo, nullptr);
    EXPECT_EQ(psInfo->nBandCount, 1);
    HFAClose(psInfo);

    /* A band with a bad type or size is refused when collected. */
    psInfo = HFAOpen((oDir / "two.img").c_str(), "r+");
    ASSERT_NE(psInfo, nullptr);
    psInfo->poRootEntry->GetNamedChild("Layer_1")->SetIntField("pixelType",
                                                               13);
    HFAClose(psInfo);
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        psInfo = HFAOpen((oDir / "two.img").c_str(), "r");
        ASSERT_NE(psInfo, nullptr);
        EXPECT_EQ(psInfo->nBandCount, 0);
        EXPECT_TRUE(oCatcher.Has("HFABand::HFABand : nDataType=13 unhandled"));
        EXPECT_EQ(oCatcher.m_anNum.back(), QOXE_Generic);
        HFAClose(psInfo);
    }
}

TEST(HFAFile, Dumps)
{
    ScratchDir oDir("hfa_dump");
    MakeSmallFile(oDir / "dump.img", true);
    hfainfo *psInfo = HFAOpen((oDir / "dump.img").c_str(), "r");
    ASSERT_NE(psInfo, nullptr);
    char *pszBuf = nullptr;
    size_t nBufSize = 0;
    FILE *fp = open_memstream(&pszBuf, &nBufSize);
    ASSERT_NE(fp, nullptr);
    HFADumpTree(psInfo, fp);
    HFADumpDictionary(psInfo, fp);
    fclose(fp);
    const std::string osOut(pszBuf, nBufSize);
    free(pszBuf);
    EXPECT_NE(osOut.find("root(root) @ "), std::string::npos);
    EXPECT_NE(osOut.find("  Layer_1(Eimg_Layer) @ "), std::string::npos);
    EXPECT_NE(osOut.find("    RasterDMS(Edms_State) @ "), std::string::npos);
    EXPECT_NE(osOut.find("+ compressionType = RLC compression"),
              std::string::npos);
    EXPECT_NE(osOut.find("HFAType Edms_State/-1 bytes"), std::string::npos);
    HFAClose(psInfo);
}

}  // namespace

namespace
{

/* Writes small seed files for the HFA fuzz target into the directory named
 * by VOXA_HFA_WRITE_FUZZ_SEEDS (run by hand when the seeds are renewed). */
TEST(HFAFile, FuzzSeeds)
{
    const char *pszDir = getenv("VOXA_HFA_WRITE_FUZZ_SEEDS");
    if (pszDir == nullptr)
        GTEST_SKIP() << "VOXA_HFA_WRITE_FUZZ_SEEDS not set";
    QOXConfigOptionSetter oForce("FORCE_BLOCKSIZE", "YES", false);
    const std::string osDir = pszDir;
    struct
    {
        const char *pszName;
        EPTType eType;
        const char *pszOption;
    } asSeeds[] = {{"rlc_u8", EPT_u8, "COMPRESSED=YES"},
                   {"raw_u4", EPT_u4, nullptr},
                   {"rlc_s16", EPT_s16, "COMPRESSED=YES"},
                   {"raw_c64", EPT_c64, nullptr},
                   {"spill_u8", EPT_u8, "USE_SPILL=YES"}};
    for (const auto &sSeed : asSeeds)
    {
        const std::string osImg = "/vuqmem/seeds/" + std::string(sSeed.pszName) + ".img";
        char **papszOptions = QSLSetNameValue(nullptr, "BLOCKSIZE", "8");
        if (sSeed.pszOption)
            papszOptions = QSLAddString(papszOptions, sSeed.pszOption);
        hfainfo *psInfo =
            HFACreate(osImg.c_str(), 20, 12, 2, sSeed.eType, papszOptions);
        QSLDestroy(papszOptions);
        ASSERT_NE(psInfo, nullptr);
        std::vector<uint8_t> aby(8 * 8 * 16);
        for (int iBand = 1; iBand <= 2; ++iBand)
            for (int i = 0; i < 5; ++i)
            {
                for (size_t j = 0; j < aby.size(); ++j)
                    aby[j] = static_cast<uint8_t>((j / (i + 3)) * iBand);
                HFASetRasterBlock(psInfo, iBand, i % 3, i / 3, aby.data());
            }
        HFASetBandNoData(psInfo, 1, 3);
        double adf[2] = {0.25, 1};
        HFASetPCT(psInfo, 2, 2, adf, adf, adf, adf);
        {
            QOXConfigOptionSetter oBS("VOXA_HFA_OVR_BLOCKSIZE", "32", false);
            HFACreateOverview(psInfo, 1, 2, "NEAREST");
        }
        Eprj_MapInfo sMI = {};
        sMI.proName = const_cast<char *>("UTM");
        sMI.upperLeftCenter = {500000, 4000000};
        sMI.lowerRightCenter = {500190, 3999890};
        sMI.pixelSize = {10, 10};
        sMI.units = const_cast<char *>("meters");
        HFASetMapInfo(psInfo, &sMI);
        Eprj_ProParameters sPro = {};
        sPro.proNumber = 1;
        sPro.proZone = 31;
        sPro.proName = const_cast<char *>("UTM");
        sPro.proSpheroid.sphereName = const_cast<char *>("WGS 84");
        sPro.proSpheroid.a = 6378137;
        sPro.proSpheroid.b = 6356752.314245179;
        HFASetProParameters(psInfo, &sPro);
        Eprj_Datum sDatum = {};
        sDatum.datumname = const_cast<char *>("WGS 84");
        sDatum.type = EPRJ_DATUM_PARAMETRIC;
        HFASetDatum(psInfo, &sDatum);
        HFASetPEString(psInfo, "PROJCS[\"x\"]");
        char **papszMD = QSLAddString(nullptr, "KEY=value");
        papszMD = QSLAddString(papszMD, "STATISTICS_MINIMUM=1");
        HFASetMetadata(psInfo, 1, papszMD);
        QSLDestroy(papszMD);
        if (sSeed.eType == EPT_s16)
        {
            double adfGT[6] = {10, 1, 0.5, 20, 0.5, -1};
            HFASetGeoTransform(psInfo, "x", "meters", adfGT);
        }
        HFAClose(psInfo);
        std::string osSeed = voxatest::ReadWholeFile(osImg);
        const std::string osIGE = voxatest::ReadWholeFile(
            "/vuqmem/seeds/" + std::string(sSeed.pszName) + ".ige");
        if (!osIGE.empty())
            osSeed += "@@SPILL@@\n" + osIGE;
        WriteBytes(osDir + "/" + sSeed.pszName + ".bin", osSeed);
    }
}

}  // namespace
