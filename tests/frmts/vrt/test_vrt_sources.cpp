// Sourced bands and their sources: the window mapping, mosaics of GeoTIFF
// tiles against the numpy assembly of the tiles, lazy opening, sharing of
// source datasets, complex sources (scaling, lookup tables, nodata, palette
// expansion, masks), averaged and callback sources, and the source domains.
#include "vrt_test_util.h"

#include "voxa_colortable.h"

#include <cmath>
#include <cstring>
#include <limits>

using namespace vrttest;

namespace
{

/* A one-band Float64 VRT of the given size over one in-code source. */
struct SourcedFixture
{
    DatasetPtr poSrc;
    std::unique_ptr<VRTDataset> poVRT;
    VRTSourcedRasterBand *poBand = nullptr;

    SourcedFixture(int nSrcX, int nSrcY, VOXADataType eSrcType,
                   const std::vector<double> &adfSrc, int nX, int nY,
                   VOXADataType eVRTType)
    {
        poSrc = MakeMem(nSrcX, nSrcY, 1, eSrcType, adfSrc);
        poVRT = std::make_unique<VRTDataset>(nX, nY);
        poVRT->AddBand(eVRTType, nullptr);
        poBand =
            static_cast<VRTSourcedRasterBand *>(poVRT->GetRasterBand(1));
    }
    VOXARasterBand *Src()
    {
        return poSrc->GetRasterBand(1);
    }
};

std::unique_ptr<VRTSimpleSource> ParseSource(const std::string &osXML,
                                             const char *pszVRTPath,
                                             VRTSharedSourceMap &oMap)
{
    QOXXMLNode *psTree = QOXParseXMLString(osXML.c_str());
    VRTSource *poSource = VRTParseCoreSources(psTree, pszVRTPath, oMap);
    QOXDestroyXMLNode(psTree);
    return std::unique_ptr<VRTSimpleSource>(
        static_cast<VRTSimpleSource *>(poSource));
}

}  // namespace

TEST(VRTSimpleSource, WindowMapping)
{
    auto poMem = MakeMem(200, 200, 1, VDT_Byte, {});
    struct Case
    {
        double adfSrc[4];
        double adfDst[4];
        double adfReq[4];
        int nBufX, nBufY;
        bool bContributes;
        int anReq[4];
        int anOut[4];
    } asCases[] = {
        /* No windows: the request passes through. */
        {{-1, -1, -1, -1},
         {-1, -1, -1, -1},
         {10, 20, 30, 40},
         30,
         40,
         true,
         {10, 20, 30, 40},
         {0, 0, 30, 40}},
        /* Destination shifted by 50: only the lower right quarter. */
        {{0, 0, 100, 100},
         {50, 50, 100, 100},
         {0, 0, 100, 100},
         100,
         100,
         true,
         {0, 0, 50, 50},
         {50, 50, 50, 50}},
        /* Request left of the destination window. */
        {{0, 0, 100, 100}, {50, 50, 100, 100}, {0, 0, 40, 40}, 40, 40, false,
         {0, 0, 0, 0}, {0, 0, 0, 0}},
        /* Downsampled by 2 into half the buffer. */
        {{0, 0, 200, 200},
         {0, 0, 100, 100},
         {0, 0, 100, 100},
         50,
         50,
         true,
         {0, 0, 200, 200},
         {0, 0, 50, 50}},
    };
    for (const auto &sCase : asCases)
    {
        VRTSimpleSource oSource;
        oSource.SetSrcBand(poMem->GetRasterBand(1));
        oSource.SetSrcWindow(sCase.adfSrc[0], sCase.adfSrc[1],
                             sCase.adfSrc[2], sCase.adfSrc[3]);
        oSource.SetDstWindow(sCase.adfDst[0], sCase.adfDst[1],
                             sCase.adfDst[2], sCase.adfDst[3]);
        oSource.SetDropRefOnSrcBand(false);
        double adf[4];
        int an[4], anOut[4];
        bool bError = true;
        const int bRet = oSource.GetSrcDstWindow(
            sCase.adfReq[0], sCase.adfReq[1], sCase.adfReq[2],
            sCase.adfReq[3], sCase.nBufX, sCase.nBufY, &adf[0], &adf[1],
            &adf[2], &adf[3], &an[0], &an[1], &an[2], &an[3], &anOut[0],
            &anOut[1], &anOut[2], &anOut[3], bError);
        EXPECT_EQ(bRet != 0, sCase.bContributes);
        EXPECT_FALSE(bError);
        if (!bRet)
            continue;
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(an[i], sCase.anReq[i]) << i;
            EXPECT_EQ(anOut[i], sCase.anOut[i]) << i;
        }
    }

    /* Values within 0.001 of an integer are stored as integers. */
    VRTSimpleSource oSource;
    oSource.SetSrcWindow(10.0004, 0, 99.9996, 10.01);
    QOXXMLNode *psTree = oSource.SerializeToXML(nullptr);
    char *pszXML = QOXSerializeXMLTree(psTree);
    QOXDestroyXMLNode(psTree);
    EXPECT_NE(std::string(pszXML).find(
                  "xOff=\"10\" yOff=\"0\" xSize=\"100\" ySize=\"10.01\""),
              std::string::npos)
        << pszXML;
    VUQFree(pszXML);

    /* A missing file sets the error flag. */
    VRTSimpleSource oMissing;
    oMissing.SetSrcBand("/vuqmem/does_not_exist.tif", 1);
    oMissing.SetSrcWindow(0, 0, 10, 10);
    oMissing.SetDstWindow(0, 0, 10, 10);
    double adf[4];
    int an[8];
    bool bError = false;
    QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
    EXPECT_FALSE(oMissing.GetSrcDstWindow(0, 0, 10, 10, 10, 10, &adf[0],
                                          &adf[1], &adf[2], &adf[3], &an[0],
                                          &an[1], &an[2], &an[3], &an[4],
                                          &an[5], &an[6], &an[7], bError));
    EXPECT_TRUE(bError);
}

TEST(VRTSimpleSource, ElementReading)
{
    VRTSharedSourceMap oMap;
    struct Case
    {
        const char *pszXML;
        const char *pszMessage;  // null: reads
    } asCases[] = {
        {"<SimpleSource><SourceFilename>a.tif</SourceFilename>"
         "<SrcRect xOff=\"0\" yOff=\"0\" xSize=\"0\" ySize=\"1\"/>"
         "</SimpleSource>",
         "Wrong values in SrcRect"},
        {"<ComplexSource><SourceFilename>a.tif</SourceFilename>"
         "<DstRect xOff=\"0\" yOff=\"0\" xSize=\"-2\" ySize=\"1\"/>"
         "</ComplexSource>",
         "Wrong values in DstRect"},
        {"<SimpleSource><SourceFilename>a.tif</SourceFilename>"
         "<SrcRect xOff=\"0\" yOff=\"0\" xSize=\"-1\" ySize=\"1\"/>"
         "</SimpleSource>",
         nullptr},
        {"<SimpleSource><SourceFilename/></SimpleSource>",
         "Missing <SourceFilename> element in VRTRasterBand."},
        {"<SimpleSource><SourceFilename>a.tif</SourceFilename>"
         "<SourceBand>0</SourceBand></SimpleSource>",
         "Invalid <SourceBand> element in VRTRasterBand."},
    };
    for (const auto &sCase : asCases)
    {
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        auto poSource = ParseSource(sCase.pszXML, nullptr, oMap);
        if (sCase.pszMessage == nullptr)
            EXPECT_TRUE(poSource) << sCase.pszXML;
        else
        {
            EXPECT_FALSE(poSource) << sCase.pszXML;
            EXPECT_TRUE(oCatcher.Has(sCase.pszMessage)) << sCase.pszXML;
        }
    }

    /* Kinds by element and resampling; mask band numbers; subdataset
     * names resolved only in their file part. */
    auto poAvg = ParseSource("<SimpleSource resampling=\"AVERAGE\">"
                             "<SourceFilename>a.tif</SourceFilename>"
                             "<SourceBand>mask,2</SourceBand></SimpleSource>",
                             nullptr, oMap);
    ASSERT_TRUE(poAvg);
    EXPECT_STREQ(poAvg->GetType(), "AveragedSource");
    EXPECT_TRUE(poAvg->IsGetMaskBand());
    EXPECT_EQ(poAvg->GetBand(), 2);
    auto poBil = ParseSource("<SimpleSource resampling=\"bilinear\">"
                             "<SourceFilename>a.tif</SourceFilename>"
                             "<SourceBand>mask</SourceBand></SimpleSource>",
                             nullptr, oMap);
    ASSERT_TRUE(poBil);
    EXPECT_STREQ(poBil->GetType(), "SimpleSource");
    EXPECT_EQ(poBil->GetBand(), 1);
    auto poH5 = ParseSource(
        "<SimpleSource><SourceFilename relativeToVRT=\"1\">"
        "HDF5:\"sub/a.h5\"://grid</SourceFilename></SimpleSource>",
        "/data", oMap);
    ASSERT_TRUE(poH5);
    EXPECT_EQ(poH5->GetSourceDatasetName(), "HDF5:\"/data/sub/a.h5\"://grid");
    auto poH5Open = ParseSource(
        "<SimpleSource><SourceFilename relativeToVRT=\"1\">"
        "HDF5:\"sub/a.h5://grid</SourceFilename></SimpleSource>",
        "/data", oMap);
    ASSERT_TRUE(poH5Open);
    EXPECT_EQ(poH5Open->GetSourceDatasetName(),
              QOXProjectRelativeFilename("/data", "HDF5:\"sub/a.h5://grid"));
}

TEST(VRTSourcedBand, MosaicOfGeoTIFFTilesEqualsNumpyAssembly)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy tifffile");
    voxatest::ScratchDir oDir("vrt_mosaic");
    /* Four 30x20 tiles of two UInt16 bands in a 2x2 layout, with the right
     * column overlapping the left one by 5 pixels (later sources win) and
     * one tile shifted to leave a hole that stays at the nodata value. */
    const std::string osScript =
        "import numpy as np, tifffile\n"
        "d = '" + oDir.Dir() + "'\n"
        "rng = np.random.default_rng(44)\n"
        "W, H = 55, 42\n"
        "out = np.full((2, H, W), 7, dtype=np.uint16)\n"
        "pos = [(0, 0), (25, 0), (0, 20), (25, 22)]\n"
        "for i, (x, y) in enumerate(pos):\n"
        "    t = rng.integers(0, 65535, size=(2, 20, 30), dtype=np.uint16)\n"
        "    tifffile.imwrite(d + '/t%d.tif' % i, t, planarconfig='separate',"
        " photometric='minisblack')\n"
        "    out[:, y:y + 20, x:x + 30] = t\n"
        "out.tofile(d + '/expected.bin')\n"
        "print('done')\n";
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(osScript, osOut)) << osOut;

    const int anPos[4][2] = {{0, 0}, {25, 0}, {0, 20}, {25, 22}};
    std::string osDoc = "<VRTDataset rasterXSize=\"55\" rasterYSize=\"42\">";
    for (int nBand = 1; nBand <= 2; ++nBand)
    {
        osDoc += "<VRTRasterBand dataType=\"UInt16\" band=\"" +
                 std::to_string(nBand) +
                 "\"><NoDataValue>7</NoDataValue>";
        for (int i = 0; i < 4; ++i)
        {
            osDoc += "<SimpleSource><SourceFilename relativeToVRT=\"1\">t" +
                     std::to_string(i) +
                     ".tif</SourceFilename><SourceBand>" +
                     std::to_string(nBand) +
                     "</SourceBand><SrcRect xOff=\"0\" yOff=\"0\" "
                     "xSize=\"30\" ySize=\"20\"/><DstRect xOff=\"" +
                     std::to_string(anPos[i][0]) + "\" yOff=\"" +
                     std::to_string(anPos[i][1]) +
                     "\" xSize=\"30\" ySize=\"20\"/></SimpleSource>";
        }
        osDoc += "</VRTRasterBand>";
    }
    osDoc += "</VRTDataset>";
    const std::string osVRT = oDir / "mosaic.vrt";
    WriteFile(osVRT, osDoc);

    const std::string osExpected = voxatest::ReadWholeFile(oDir /
                                                           "expected.bin");
    ASSERT_EQ(osExpected.size(), 2u * 55 * 42 * 2);

    auto poDS = Open(osVRT);
    ASSERT_TRUE(poDS);
    /* Band by band, and at dataset level in one call. */
    std::vector<uint16_t> anBuf(2 * 55 * 42);
    for (int nBand = 1; nBand <= 2; ++nBand)
        ASSERT_EQ(poDS->GetRasterBand(nBand)->RasterIO(
                      VF_Read, 0, 0, 55, 42, anBuf.data() + (nBand - 1) * 55 * 42,
                      55, 42, VDT_UInt16, 0, 0, nullptr),
                  QE_None);
    EXPECT_EQ(memcmp(anBuf.data(), osExpected.data(), osExpected.size()), 0);

    std::fill(anBuf.begin(), anBuf.end(), 0);
    ASSERT_EQ(poDS->RasterIO(VF_Read, 0, 0, 55, 42, anBuf.data(), 55, 42,
                             VDT_UInt16, 2, nullptr, 0, 0, 0, nullptr),
              QE_None);
    EXPECT_EQ(memcmp(anBuf.data(), osExpected.data(), osExpected.size()), 0);

    /* A sub-window crossing all four tiles. */
    std::vector<uint16_t> anWin(20 * 10);
    ASSERT_EQ(poDS->GetRasterBand(2)->RasterIO(VF_Read, 20, 15, 20, 10,
                                               anWin.data(), 20, 10,
                                               VDT_UInt16, 0, 0, nullptr),
              QE_None);
    const uint16_t *panExp =
        reinterpret_cast<const uint16_t *>(osExpected.data()) + 55 * 42;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(anWin[y * 20 + x], panExp[(y + 15) * 55 + x + 20])
                << x << "," << y;

    /* The document written back reads the same, inline, with its relative
     * names resolved against ROOT_PATH. */
    const std::string osXML = poDS->GetMetadata("xml:VRT")[0];
    const std::string osRootPath = "ROOT_PATH=" + oDir.Dir();
    const char *const apszOptions[] = {osRootPath.c_str(), nullptr};
    auto poInline = Open(osXML, false, apszOptions);
    ASSERT_TRUE(poInline);
    std::fill(anBuf.begin(), anBuf.end(), 0);
    ASSERT_EQ(poInline->RasterIO(VF_Read, 0, 0, 55, 42, anBuf.data(), 55, 42,
                                 VDT_UInt16, 2, nullptr, 0, 0, 0, nullptr),
              QE_None);
    EXPECT_EQ(memcmp(anBuf.data(), osExpected.data(), osExpected.size()), 0);

    /* The four tiles of one document share their datasets between bands;
     * the file list names each tile once. */
    char **papszFiles = poDS->GetFileList();
    EXPECT_EQ(QSLCount(papszFiles), 5);
    QSLDestroy(papszFiles);
}

TEST(VRTSourcedBand, TenThousandSourcesOpenLazily)
{
    /* Only the four tiles under the window exist; a source that opened any
     * other would fail the read. */
    RegisterDrivers();
    const int nTiles = 100;
    const int nTileSize = 4;
    std::string osDoc = "<VRTDataset rasterXSize=\"400\" rasterYSize=\"400\">"
                        "<VRTRasterBand dataType=\"Byte\">";
    osDoc.reserve(10000 * 250);
    const std::string osPrefix = MemName("lazy_");
    for (int ty = 0; ty < nTiles; ++ty)
    {
        for (int tx = 0; tx < nTiles; ++tx)
        {
            osDoc += "<SimpleSource><SourceFilename>" + osPrefix +
                     std::to_string(tx) + "_" + std::to_string(ty) +
                     ".tif</SourceFilename><SrcRect xOff=\"0\" yOff=\"0\" "
                     "xSize=\"4\" ySize=\"4\"/><DstRect xOff=\"" +
                     std::to_string(tx * nTileSize) + "\" yOff=\"" +
                     std::to_string(ty * nTileSize) +
                     "\" xSize=\"4\" ySize=\"4\"/></SimpleSource>";
        }
    }
    osDoc += "</VRTRasterBand></VRTDataset>";

    auto poGTiff = static_cast<VOXADriver *>(VOXAGetDriverByName("GTiff"));
    for (int ty = 50; ty <= 51; ++ty)
    {
        for (int tx = 10; tx <= 11; ++tx)
        {
            auto poMem = MakeMem(4, 4, 1, VDT_Byte,
                                 std::vector<double>(16, tx * 10 + ty));
            const std::string osTile = osPrefix + std::to_string(tx) + "_" +
                                       std::to_string(ty) + ".tif";
            DatasetPtr poCopy(poGTiff->CreateCopy(osTile.c_str(), poMem.get(),
                                                  FALSE, nullptr, nullptr,
                                                  nullptr));
            ASSERT_TRUE(poCopy);
        }
    }

    voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
    auto poDS = Open(osDoc);
    ASSERT_TRUE(poDS);
    const auto adf = Read(poDS->GetRasterBand(1), 42, 202, 4, 4);
    EXPECT_TRUE(oCatcher.m_aosMsg.empty())
        << (oCatcher.m_aosMsg.empty() ? "" : oCatcher.m_aosMsg[0]);
    EXPECT_EQ(adf, (std::vector<double>{150, 150, 160, 160, 150, 150, 160,
                                        160, 151, 151, 161, 161, 151, 151,
                                        161, 161}));
    auto poBand =
        static_cast<VRTSourcedRasterBand *>(poDS->GetRasterBand(1));
    ASSERT_EQ(poBand->nSources, 10000);
    int nOpen = 0;
    for (int i = 0; i < poBand->nSources; ++i)
        if (static_cast<VRTSimpleSource *>(poBand->papoSources[i])
                ->IsSourceOpen())
            ++nOpen;
    EXPECT_EQ(nOpen, 4);
    poDS.reset();
    for (int ty = 50; ty <= 51; ++ty)
        for (int tx = 10; tx <= 11; ++tx)
            VUQUnlink((osPrefix + std::to_string(tx) + "_" +
                       std::to_string(ty) + ".tif")
                          .c_str());
}

TEST(VRTSourcedBand, InitialisationOverlapAndTypeConversion)
{
    /* No source under the window: nodata, or NaN through the word copy. */
    SourcedFixture oFix(4, 4, VDT_Byte, std::vector<double>(16, 1), 8, 8,
                        VDT_Float32);
    oFix.poBand->AddSimpleSource(oFix.Src(), 0, 0, 4, 4, 0, 0, 4, 4);
    oFix.poBand->SetNoDataValue(std::numeric_limits<double>::quiet_NaN());
    const auto adfOut = Read(oFix.poBand, 4, 4, 2, 2);
    for (double dfVal : adfOut)
        EXPECT_TRUE(std::isnan(dfVal));
    oFix.poBand->SetNoDataValue(5);
    EXPECT_EQ(Read(oFix.poBand, 3, 3, 2, 2),
              (std::vector<double>{1, 5, 5, 5}));
    oFix.poBand->DeleteNoDataValue();
    EXPECT_EQ(Read(oFix.poBand, 3, 3, 2, 2),
              (std::vector<double>{1, 0, 0, 0}));

    /* Overlap: the later source wins. */
    auto poOther = MakeMem(4, 4, 1, VDT_Byte, std::vector<double>(16, 2));
    oFix.poBand->AddSimpleSource(poOther->GetRasterBand(1), 0, 0, 4, 4, 2, 2,
                                 4, 4);
    EXPECT_EQ(Read(oFix.poBand, 1, 1, 2, 2),
              (std::vector<double>{1, 1, 1, 2}));

    /* A 16-bit source into a Byte band clamps through the band's type even
     * into a 16-bit buffer; NBITS of the band clamps to its maximum. */
    SourcedFixture oU16(2, 1, VDT_UInt16, {300, 200}, 2, 1, VDT_Byte);
    oU16.poBand->AddSimpleSource(oU16.Src());
    EXPECT_EQ(Read(oU16.poBand, 0, 0, 2, 1, 0, 0, VDT_UInt16),
              (std::vector<double>{255, 200}));
    SourcedFixture oNBits(2, 1, VDT_Byte, {200, 3}, 2, 1, VDT_Byte);
    oNBits.poBand->SetMetadataItem("NBITS", "4", "IMAGE_STRUCTURE");
    oNBits.poBand->AddSimpleSource(oNBits.Src());
    EXPECT_EQ(ReadAll(oNBits.poBand), (std::vector<double>{15, 3}));

    /* Writing is refused. */
    voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
    uint8_t nVal = 0;
    VOXARasterIOExtraArg sExtraArg;
    INIT_RASTERIO_EXTRA_ARG(sExtraArg);
    EXPECT_EQ(oNBits.poBand->IRasterIO(VF_Write, 0, 0, 1, 1, &nVal, 1, 1,
                                       VDT_Byte, 1, 1, &sExtraArg),
              QE_Failure);
    EXPECT_TRUE(
        oCatcher.Has("Writing through VRTSourcedRasterBand is not supported."));
}

TEST(VRTComplexSource, ValueTransformations)
{
    struct Case
    {
        const char *pszName;
        std::vector<double> adfSrc;
        VOXADataType eVRTType;
        const char *pszExtra;  // complex-source elements
        std::vector<double> adfExpected;
    } asCases[] = {
        {"constant", {1, 2, 3}, VDT_Byte,
         "<ScaleOffset>7</ScaleOffset><ScaleRatio>0</ScaleRatio>",
         {7, 7, 7}},
        {"linear", {1, 2, 3}, VDT_Float32,
         "<ScaleOffset>1</ScaleOffset><ScaleRatio>2</ScaleRatio>",
         {3, 5, 7}},
        {"lut", {5, -3, 20}, VDT_Float32, "<LUT>0:0,10:100</LUT>",
         {50, 0, 100}},
        {"nodata", {0, 100, 100.00001}, VDT_Float32, "<NODATA>100</NODATA>",
         {0, 9, 9}},
        {"nodata zero exact", {0, 1e-30, 2}, VDT_Float32,
         "<NODATA>0</NODATA>",
         {9, 1e-30, 2}},
        {"exponential", {50, 0, 100}, VDT_Float32,
         "<Exponent>2</Exponent><SrcMin>0</SrcMin><SrcMax>100</SrcMax>"
         "<DstMin>0</DstMin><DstMax>255</DstMax>",
         {63.75, 0, 255}},
        {"exponential byte", {50}, VDT_Byte,
         "<Exponent>2</Exponent><SrcMin>0</SrcMin><SrcMax>100</SrcMax>"
         "<DstMin>0</DstMin><DstMax>255</DstMax>",
         {64}},
        {"byte rounding", {-0.6, 254.6, 10.4}, VDT_Byte,
         "<ScaleRatio>1</ScaleRatio>",
         {0, 255, 10}},
    };
    for (const auto &sCase : asCases)
    {
        const int nX = static_cast<int>(sCase.adfSrc.size());
        SourcedFixture oFix(nX, 1, VDT_Float32, sCase.adfSrc, nX, 1,
                            sCase.eVRTType);
        /* A band nodata that the nodata skipping leaves visible. */
        if (strstr(sCase.pszName, "nodata"))
            oFix.poBand->SetNoDataValue(9);
        VRTSharedSourceMap oMap;
        const std::string osXML =
            "<ComplexSource><SourceFilename>unused</SourceFilename>" +
            std::string(sCase.pszExtra) + "</ComplexSource>";
        auto poSource = ParseSource(osXML, nullptr, oMap);
        ASSERT_TRUE(poSource) << sCase.pszName;
        poSource->SetSrcBand(oFix.Src());
        poSource->SetDropRefOnSrcBand(false);
        oFix.poBand->AddSource(poSource.release());
        const auto adf = ReadAll(oFix.poBand, sCase.eVRTType == VDT_Byte
                                                  ? VDT_Byte
                                                  : VDT_Float32);
        ASSERT_EQ(adf.size(), sCase.adfExpected.size());
        for (size_t i = 0; i < adf.size(); ++i)
            EXPECT_FLOAT_EQ(static_cast<float>(adf[i]),
                            static_cast<float>(sCase.adfExpected[i]))
                << sCase.pszName << " pixel " << i;
    }

    /* A descending lookup table is dropped without a message. */
    VRTSharedSourceMap oMap;
    voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
    EXPECT_FALSE(ParseSource("<ComplexSource><SourceFilename>a</SourceFilename>"
                             "<LUT>10:0,5:1</LUT></ComplexSource>",
                             nullptr, oMap));
    EXPECT_TRUE(oCatcher.m_aosMsg.empty());
}

TEST(VRTComplexSource, PaletteMaskAndSerialisation)
{
    /* Palette expansion of component 2. */
    SourcedFixture oFix(2, 1, VDT_Byte, {3, 1}, 2, 1, VDT_Byte);
    VOXAColorTable oCT;
    for (int i = 0; i < 4; ++i)
    {
        VOXAColorEntry sEntry = {static_cast<short>(10 * i),
                                 static_cast<short>(10 * i + 5), 30, 255};
        oCT.SetColorEntry(i, &sEntry);
    }
    oFix.Src()->SetColorTable(&oCT);
    oFix.poBand->AddComplexSource(oFix.Src(), -1, -1, -1, -1, -1, -1, -1, -1,
                                  0, 1, -1234.56, 2);
    EXPECT_EQ(ReadAll(oFix.poBand), (std::vector<double>{35, 15}));

    /* Without a palette the component cannot be taken. */
    SourcedFixture oNoCT(2, 1, VDT_Byte, {3, 1}, 2, 1, VDT_Byte);
    oNoCT.poBand->AddComplexSource(oNoCT.Src(), -1, -1, -1, -1, -1, -1, -1,
                                   -1, 0, 1, -1234.56, 1);
    {
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        QOXErr eErr = QE_None;
        Read(oNoCT.poBand, 0, 0, 2, 1, 0, 0, VDT_Float64, &eErr);
        EXPECT_EQ(eErr, QE_Failure);
        EXPECT_TRUE(oCatcher.Has("Source band has no color table."));
    }

    /* The source's mask hides pixels when UseMaskBand is set. */
    SourcedFixture oMask(3, 1, VDT_Byte, {4, 0, 6}, 3, 1, VDT_Byte);
    oMask.Src()->SetNoDataValue(0);
    oMask.poBand->SetNoDataValue(9);
    auto poSource = new VRTComplexSource();
    oMask.poBand->ConfigureSource(poSource, oMask.Src(), FALSE, 0, 0, 3, 1, 0,
                                  0, 3, 1);
    poSource->SetUseMaskBand(true);
    oMask.poBand->AddSource(poSource);
    EXPECT_EQ(ReadAll(oMask.poBand), (std::vector<double>{4, 9, 6}));

    /* The element round-trips its transformations. */
    poSource->SetLinearScaling(1.5, 2);
    QOXXMLNode *psTree = poSource->SerializeToXML(nullptr);
    char *pszXML = QOXSerializeXMLTree(psTree);
    QOXDestroyXMLNode(psTree);
    const std::string osXML(pszXML);
    VUQFree(pszXML);
    EXPECT_NE(osXML.find("<UseMaskBand>true</UseMaskBand>"),
              std::string::npos)
        << osXML;
    EXPECT_NE(osXML.find("<ScaleOffset>1.5</ScaleOffset>"), std::string::npos);
    EXPECT_NE(osXML.find("<SourceProperties RasterXSize=\"3\""),
              std::string::npos);

    VRTSharedSourceMap oMap;
    auto poLUT = ParseSource("<ComplexSource><SourceFilename>a"
                             "</SourceFilename><LUT>0.1:0,0.10000001:1,1:2"
                             "</LUT><ColorTableComponent>3"
                             "</ColorTableComponent></ComplexSource>",
                             nullptr, oMap);
    ASSERT_TRUE(poLUT);
    psTree = poLUT->SerializeToXML(nullptr);
    pszXML = QOXSerializeXMLTree(psTree);
    QOXDestroyXMLNode(psTree);
    const std::string osLUT(pszXML);
    VUQFree(pszXML);
    EXPECT_NE(osLUT.find("<LUT>0.100000000000000006:0,0.10000001:1,1:2</LUT>"),
              std::string::npos)
        << osLUT;
    EXPECT_NE(osLUT.find("<ColorTableComponent>3</ColorTableComponent>"),
              std::string::npos);
}

TEST(VRTAveragedSource, AveragesAndSkipsNaN)
{
    const double dfNaN = std::numeric_limits<double>::quiet_NaN();
    SourcedFixture oFix(4, 1, VDT_Float32, {1, 3, dfNaN, 5}, 2, 1,
                        VDT_Float32);
    oFix.poBand->AddSimpleSource(oFix.Src(), 0, 0, 4, 1, 0, 0, 2, 1,
                                 "average");
    EXPECT_STREQ(static_cast<VRTSimpleSource *>(oFix.poBand->papoSources[0])
                     ->GetType(),
                 "AveragedSource");
    EXPECT_EQ(ReadAll(oFix.poBand), (std::vector<double>{2, 5}));
}

namespace
{
QOXErr CountingReader(void *pCBData, int nXOff, int nYOff, int nXSize,
                      int nYSize, void *pData)
{
    ++*static_cast<int *>(pCBData);
    auto pabyData = static_cast<uint8_t *>(pData);
    for (int y = 0; y < nYSize; ++y)
        for (int x = 0; x < nXSize; ++x)
            pabyData[y * nXSize + x] = static_cast<uint8_t>(nXOff + x + nYOff + y);
    return QE_None;
}
}  // namespace

TEST(VRTFuncSource, RegularRequestsOnly)
{
    VRTDataset oDS(3, 2);
    oDS.AddBand(VDT_Byte, nullptr);
    int nCalls = 0;
    ASSERT_EQ(VRTAddFuncSource(
                  VOXARasterBand::ToHandle(oDS.GetRasterBand(1)),
                  CountingReader, &nCalls, -1234.56),
              QE_None);
    EXPECT_EQ(ReadAll(oDS.GetRasterBand(1), VDT_Byte),
              (std::vector<double>{0, 1, 2, 1, 2, 3}));
    EXPECT_EQ(nCalls, 1);

    voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
    QOXErr eErr = QE_None;
    Read(oDS.GetRasterBand(1), 0, 0, 3, 2, 0, 0, VDT_Float32, &eErr);
    EXPECT_EQ(eErr, QE_Failure);
    EXPECT_TRUE(oCatcher.Has("VRTFuncSource::RasterIO() - Irregular request."));

    /* Not part of the document. */
    QOXXMLNode *psTree = oDS.SerializeToXML(nullptr);
    char *pszXML = QOXSerializeXMLTree(psTree);
    QOXDestroyXMLNode(psTree);
    EXPECT_EQ(std::string(pszXML).find("Source"), std::string::npos);
    VUQFree(pszXML);

    EXPECT_EQ(VRTAddSource(nullptr, nullptr), QE_Failure);
    EXPECT_TRUE(oCatcher.Has("Pointer 'hVRTBand' is NULL in 'VRTAddSource'"));
}

TEST(VRTSourcedBand, SourceDomainsAndSharing)
{
    voxatest::ScratchDir oDir("vrt_domains");
    RegisterDrivers();
    auto poGTiff = static_cast<VOXADriver *>(VOXAGetDriverByName("GTiff"));
    {
        auto poMem = MakeMem(2, 2, 2, VDT_Byte, {1, 2, 3, 4, 5, 6, 7, 8});
        DatasetPtr poCopy(poGTiff->CreateCopy((oDir / "s.tif").c_str(),
                                              poMem.get(), FALSE, nullptr,
                                              nullptr, nullptr));
        ASSERT_TRUE(poCopy);
    }
    const std::string osDoc =
        "<VRTDataset rasterXSize=\"2\" rasterYSize=\"2\">"
        "<VRTRasterBand><SimpleSource><SourceFilename relativeToVRT=\"1\">"
        "s.tif</SourceFilename></SimpleSource></VRTRasterBand>"
        "<VRTRasterBand><SimpleSource><SourceFilename relativeToVRT=\"1\">"
        "s.tif</SourceFilename><SourceBand>2</SourceBand></SimpleSource>"
        "<ComplexSource><SourceFilename relativeToVRT=\"1\">s.tif"
        "</SourceFilename><OpenOptions><OOI key=\"X\">1</OOI></OpenOptions>"
        "<SourceBand>2</SourceBand><ScaleOffset>1</ScaleOffset>"
        "</ComplexSource></VRTRasterBand></VRTDataset>";
    const std::string osVRT = oDir / "d.vrt";
    WriteFile(osVRT, osDoc);
    auto poDS = Open(osVRT);
    ASSERT_TRUE(poDS);
    auto poB1 = static_cast<VRTSourcedRasterBand *>(poDS->GetRasterBand(1));
    auto poB2 = static_cast<VRTSourcedRasterBand *>(poDS->GetRasterBand(2));
    EXPECT_EQ(ReadAll(poB1), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(ReadAll(poB2), (std::vector<double>{6, 7, 8, 9}));
    auto poS1 = static_cast<VRTSimpleSource *>(poB1->papoSources[0]);
    auto poS2 = static_cast<VRTSimpleSource *>(poB2->papoSources[0]);
    auto poS3 = static_cast<VRTSimpleSource *>(poB2->papoSources[1]);
    /* Same name and options: one proxy; other options: another. */
    EXPECT_EQ(poS1->GetRasterBand()->GetDataset(),
              poS2->GetRasterBand()->GetDataset());
    EXPECT_NE(poS1->GetRasterBand()->GetDataset(),
              poS3->GetRasterBand()->GetDataset());

    char **papszSources = poB2->GetMetadata("vrt_sources");
    ASSERT_EQ(QSLCount(papszSources), 2);
    EXPECT_TRUE(STARTS_WITH(papszSources[1], "source_1="));
    /* A source read from the document keeps the name it was read with. */
    EXPECT_NE(std::string(papszSources[0])
                  .find("<SourceFilename relativeToVRT=\"1\">s.tif<"),
              std::string::npos)
        << papszSources[0];

    {
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        EXPECT_EQ(poB2->SetMetadataItem("source_5", "<SimpleSource/>",
                                        "vrt_sources"),
                  QE_Failure);
        EXPECT_TRUE(oCatcher.Has("source_5 metadata item name is not "
                                 "recognized. Should be between source_0 and "
                                 "source_1"));
    }

    const std::string osNew =
        "<SimpleSource><SourceFilename>" + (oDir / "s.tif") +
        "</SourceFilename><SourceBand>1</SourceBand><DstRect xOff=\"1\" "
        "yOff=\"0\" xSize=\"2\" ySize=\"2\"/><SrcRect xOff=\"0\" yOff=\"0\" "
        "xSize=\"2\" ySize=\"2\"/></SimpleSource>";
    ASSERT_EQ(poB1->SetMetadataItem("source_0", osNew.c_str(), "vrt_sources"),
              QE_None);
    EXPECT_EQ(ReadAll(poB1), (std::vector<double>{0, 1, 0, 3}));
    ASSERT_EQ(poB1->SetMetadataItem("x", osNew.c_str(), "new_vrt_sources"),
              QE_None);
    EXPECT_EQ(poB1->nSources, 2);

    /* Replacing every source through the domain drops the old ones. */
    const char *const apszList[] = {nullptr};
    ASSERT_EQ(poB2->SetMetadata(apszList, "vrt_sources"), QE_None);
    EXPECT_EQ(poB2->nSources, 0);
    EXPECT_EQ(ReadAll(poB2), (std::vector<double>{0, 0, 0, 0}));
}

TEST(VRTSourcedBand, RemoveCoveredSources)
{
    VRTDataset oDS(100, 100);
    oDS.AddBand(VDT_Byte, nullptr);
    auto poBand = static_cast<VRTSourcedRasterBand *>(oDS.GetRasterBand(1));
    poBand->AddSimpleSource("a.tif", 1, 0, 0, 100, 100, 0, 0, 100, 100);
    poBand->AddSimpleSource("b.tif", 1, 0, 0, 60, 100, 0, 0, 60, 100);
    poBand->AddSimpleSource("c.tif", 1, 0, 0, 50, 100, 50, 0, 50, 100);
    poBand->RemoveCoveredSources();
    ASSERT_EQ(poBand->nSources, 2);
    EXPECT_EQ(static_cast<VRTSimpleSource *>(poBand->papoSources[0])
                  ->GetSourceDatasetName(),
              "b.tif");
    EXPECT_EQ(static_cast<VRTSimpleSource *>(poBand->papoSources[1])
                  ->GetSourceDatasetName(),
              "c.tif");
}

TEST(VRTSimpleSource, MaskSourceAndSharedAttribute)
{
    voxatest::ScratchDir oDir("vrt_masksrc");
    RegisterDrivers();
    auto poGTiff = static_cast<VOXADriver *>(VOXAGetDriverByName("GTiff"));
    {
        auto poMem = MakeMem(3, 1, 1, VDT_Byte, {0, 5, 0});
        poMem->GetRasterBand(1)->SetNoDataValue(0);
        DatasetPtr poCopy(poGTiff->CreateCopy((oDir / "m.tif").c_str(),
                                              poMem.get(), FALSE, nullptr,
                                              nullptr, nullptr));
        ASSERT_TRUE(poCopy);
    }
    const std::string osDoc =
        "<VRTDataset rasterXSize=\"3\" rasterYSize=\"1\"><VRTRasterBand>"
        "<SimpleSource><SourceFilename relativeToVRT=\"1\" shared=\"0\">m.tif"
        "</SourceFilename><SourceBand>mask,1</SourceBand></SimpleSource>"
        "</VRTRasterBand></VRTDataset>";
    const std::string osVRT = oDir / "mask.vrt";
    WriteFile(osVRT, osDoc);
    auto poDS = Open(osVRT);
    ASSERT_TRUE(poDS);
    EXPECT_EQ(ReadAll(poDS->GetRasterBand(1)),
              (std::vector<double>{0, 255, 0}));
    const std::string osXML = poDS->GetMetadata("xml:VRT")[0];
    EXPECT_NE(osXML.find("shared=\"0\""), std::string::npos) << osXML;
    EXPECT_NE(osXML.find("<SourceBand>mask,1</SourceBand>"),
              std::string::npos);
}
