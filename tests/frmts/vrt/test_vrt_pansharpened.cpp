// Pansharpened virtual datasets: the document read and written back, its
// errors, the fusion compared with the pansharpening operation run directly
// and with a numpy Brovey reference, extent adjustment, the reads that share
// one computation and the overviews that follow the panchromatic band.
#include "vrt_test_util.h"

#include "voxapansharpen.h"

#include <cmath>
#include <cstring>

using namespace vrttest;
using voxatest::DebugReports;
using voxatest::ReportCatcher;

namespace
{

constexpr int kW = 64;
constexpr int kH = 48;
constexpr int kR = 4;

/* A panchromatic GeoTIFF (kW x kH, 1 m pixels) and a three-band spectral
 * GeoTIFF four times coarser over the same extent, in a scratch
 * directory. */
struct Scene
{
    voxatest::ScratchDir oDir{"vrtpansharpen"};
    std::string osPan, osMS;
    std::vector<double> adfPan, adfMS;

    explicit Scene(double dfMSOriginX = 0, int nMSW = kW / kR,
                   int nMSH = kH / kR)
    {
        RegisterDrivers();
        for (int i = 0; i < kW * kH; ++i)
            adfPan.push_back(20 + (i * 37) % 200);
        for (int i = 0; i < 3 * nMSW * nMSH; ++i)
            adfMS.push_back(10 + (i * 53) % 140);
        DatasetPtr poPan = MakeMem(kW, kH, 1, VDT_Byte, adfPan);
        double adfPanGT[6] = {0, 1, 0, static_cast<double>(kH), 0, -1};
        poPan->SetGeoTransform(adfPanGT);
        DatasetPtr poMS = MakeMem(nMSW, nMSH, 3, VDT_Byte, adfMS);
        double adfMSGT[6] = {dfMSOriginX, kR, 0, static_cast<double>(kH), 0,
                             -kR};
        poMS->SetGeoTransform(adfMSGT);
        auto poDriver =
            static_cast<VOXADriver *>(VOXAGetDriverByName("GTiff"));
        osPan = oDir.Path("pan.tif");
        osMS = oDir.Path("ms.tif");
        DatasetPtr(poDriver->CreateCopy(osPan.c_str(), poPan.get(), FALSE,
                                        nullptr, nullptr, nullptr));
        DatasetPtr(poDriver->CreateCopy(osMS.c_str(), poMS.get(), FALSE,
                                        nullptr, nullptr, nullptr));
    }

    /* A document over the scene; sExtra goes inside PansharpeningOptions
     * and sBands before it. */
    std::string Doc(const std::string &osExtra = "",
                    const std::string &osBands = "",
                    const std::string &osRootAttrs = "",
                    const char *pszDstBands[3] = nullptr) const
    {
        std::string osDoc = "<VRTDataset subClass=\"VRTPansharpenedDataset\"" +
                            osRootAttrs + ">" + osBands +
                            "<PansharpeningOptions>" + osExtra +
                            "<PanchroBand><SourceFilename>" + osPan +
                            "</SourceFilename><SourceBand>1</SourceBand>"
                            "</PanchroBand>";
        for (int i = 0; i < 3; ++i)
        {
            const std::string osDst =
                pszDstBands == nullptr
                    ? std::to_string(i + 1)
                    : std::string(pszDstBands[i] ? pszDstBands[i] : "");
            osDoc += "<SpectralBand" +
                     (osDst.empty() ? std::string()
                                    : " dstBand=\"" + osDst + "\"") +
                     "><SourceFilename>" + osMS +
                     "</SourceFilename><SourceBand>" + std::to_string(i + 1) +
                     "</SourceBand></SpectralBand>";
        }
        return osDoc + "</PansharpeningOptions></VRTDataset>";
    }
};

std::string Serialize(VOXADataset *poDS, const char *pszVRTPath = "")
{
    QOXXMLNode *psTree =
        static_cast<VRTDataset *>(poDS)->SerializeToXML(pszVRTPath);
    char *pszXML = QOXSerializeXMLTree(psTree);
    QOXDestroyXMLNode(psTree);
    std::string osXML = pszXML ? pszXML : "";
    VUQFree(pszXML);
    return osXML;
}

/* Reads a document with its reports left to the caller's handler. */
DatasetPtr OpenDoc(const std::string &osDoc)
{
    RegisterDrivers();
    return DatasetPtr(VRTDataset::OpenXML(osDoc.c_str(), nullptr, VA_ReadOnly));
}

VRTPansharpenedDataset *AsPansharpened(VOXADataset *poDS)
{
    return dynamic_cast<VRTPansharpenedDataset *>(poDS);
}

/* The planes of the operation run directly over the dataset's own
 * options. */
std::vector<double> Direct(VOXADataset *poDS, VOXADataType eBufType)
{
    const VOXAPansharpenOptions *psOptions =
        AsPansharpened(poDS)->GetPansharpener()->GetOptions();
    VOXAPansharpenOperation oOp;
    EXPECT_EQ(oOp.Initialize(psOptions), QE_None);
    const int nOut = psOptions->nOutPansharpenedBands;
    const size_t n = static_cast<size_t>(poDS->GetRasterXSize()) *
                     poDS->GetRasterYSize() * nOut;
    std::vector<uint8_t> abyBuf(n * VOXAGetDataTypeSizeBytes(eBufType));
    EXPECT_EQ(oOp.ProcessRegion(0, 0, poDS->GetRasterXSize(),
                                poDS->GetRasterYSize(), abyBuf.data(),
                                eBufType),
              QE_None);
    std::vector<double> adf(n);
    VOXACopyWords64(abyBuf.data(), eBufType,
                    VOXAGetDataTypeSizeBytes(eBufType), adf.data(),
                    VDT_Float64, 8, static_cast<int64_t>(n));
    return adf;
}

}  // namespace

TEST(VRTPansharpened, DocumentWithOnlyTheOptions)
{
    Scene oS;
    DatasetPtr poDS = OpenDoc(oS.Doc());
    ASSERT_NE(AsPansharpened(poDS.get()), nullptr);
    EXPECT_EQ(poDS->GetRasterXSize(), kW);
    EXPECT_EQ(poDS->GetRasterYSize(), kH);
    ASSERT_EQ(poDS->GetRasterCount(), 3);
    int nBX = 0, nBY = 0;
    poDS->GetRasterBand(1)->GetBlockSize(&nBX, &nBY);
    EXPECT_EQ(nBX, 512);
    EXPECT_EQ(nBY, 512);
    EXPECT_STREQ(poDS->GetMetadataItem("INTERLEAVE", "IMAGE_STRUCTURE"),
                 "PIXEL");
    const VOXAPansharpenOptions *psOptions =
        AsPansharpened(poDS.get())->GetPansharpener()->GetOptions();
    ASSERT_EQ(psOptions->nWeightCount, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(psOptions->padfWeights[i], 1.0 / 3);
    EXPECT_EQ(psOptions->eResampleAlg, VRIO_Cubic);
    EXPECT_EQ(psOptions->nThreads, 0);
    /* The georeferencing of the panchromatic band. */
    double adfGT[6];
    ASSERT_EQ(poDS->GetGeoTransform(adfGT), QE_None);
    EXPECT_EQ(adfGT[3], kH);

    /* Every band equals the operation's output run directly. */
    const auto adfDirect = Direct(poDS.get(), VDT_Byte);
    for (int b = 1; b <= 3; ++b)
    {
        const auto adf = ReadAll(poDS->GetRasterBand(b), VDT_Byte);
        EXPECT_TRUE(std::equal(adf.begin(), adf.end(),
                               adfDirect.begin() + (b - 1) * kW * kH))
            << b;
    }
}

TEST(VRTPansharpened, BroveyMatchesNumpy)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    Scene oS;
    DatasetPtr poDS =
        OpenDoc(oS.Doc("<AlgorithmOptions><Weights>0.2, 0.5,0.3</Weights>"
                    "</AlgorithmOptions><Resampling>Nearest</Resampling>"));
    ASSERT_NE(poDS, nullptr);
    std::string osPan, osMS;
    for (double d : oS.adfPan)
        osPan += std::to_string(static_cast<int>(d)) + ",";
    for (double d : oS.adfMS)
        osMS += std::to_string(static_cast<int>(d)) + ",";
    const std::string osPy =
        "import numpy as np\n"
        "W,H,R=" + std::to_string(kW) + "," + std::to_string(kH) + "," +
        std::to_string(kR) + "\n"
        "pan=np.array([" + osPan + "],dtype=float).reshape(H,W)\n"
        "ms=np.array([" + osMS + "],dtype=float).reshape(3,H//R,W//R)\n"
        "up=ms.repeat(R,axis=1).repeat(R,axis=2)\n"
        "q=np.tensordot(np.array([0.2,0.5,0.3]),up,axes=1)\n"
        "r=np.where(q!=0,pan/np.where(q!=0,q,1),0.0)\n"
        "out=np.floor(np.clip(np.stack([up[b]*r for b in range(3)])+0.5,0,255))\n"
        "print(','.join(str(int(v)) for v in out.ravel()))\n";
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(osPy, osOut, false)) << osOut;
    QOXStringList aosVals(QSLTokenizeString2(osOut.c_str(), ",\n", 0), TRUE);
    ASSERT_EQ(aosVals.size(), 3 * kW * kH);
    for (int b = 0; b < 3; ++b)
    {
        const auto adf = ReadAll(poDS->GetRasterBand(b + 1));
        int nDiff = 0;
        for (int i = 0; i < kW * kH; ++i)
            if (adf[i] != atoi(aosVals[b * kW * kH + i]))
                ++nDiff;
        EXPECT_EQ(nDiff, 0) << "band " << b + 1;
    }
}

TEST(VRTPansharpened, ReadsShareOneComputation)
{
    Scene oS;
    DatasetPtr poDS = OpenDoc(oS.Doc());
    ASSERT_NE(poDS, nullptr);
    /* A block read of band 1 fills the same block of the other bands. */
    VOXARasterBlock *poBlock = poDS->GetRasterBand(1)->GetLockedBlockRef(0, 0);
    ASSERT_NE(poBlock, nullptr);
    poBlock->DropLock();
    for (int b = 2; b <= 3; ++b)
    {
        VOXARasterBlock *poOther =
            poDS->GetRasterBand(b)->TryGetLockedBlockRef(0, 0);
        ASSERT_NE(poOther, nullptr) << b;
        poOther->DropLock();
    }

    DatasetPtr poDS2 = OpenDoc(oS.Doc());
    const auto adfDirect = Direct(poDS2.get(), VDT_Byte);
    /* Row by row reads of band 2 give the rows of the full computation. */
    std::vector<uint8_t> abyRow(kW);
    for (int y = 0; y < kH; ++y)
    {
        ASSERT_EQ(poDS2->GetRasterBand(2)->RasterIO(VF_Read, 0, y, kW, 1,
                                                    abyRow.data(), kW, 1,
                                                    VDT_Byte, 0, 0, nullptr),
                  QE_None);
        for (int x = 0; x < kW; ++x)
            ASSERT_EQ(abyRow[x], adfDirect[kW * kH + y * kW + x]) << x << "," << y;
    }

    /* A dataset read of all bands, in order and packed, and one in
     * reverse order: the same pixels. */
    std::vector<uint8_t> abyAll(3 * kW * kH), abyRev(3 * kW * kH);
    int anOrder[] = {1, 2, 3};
    int anReverse[] = {3, 2, 1};
    ASSERT_EQ(poDS2->RasterIO(VF_Read, 0, 0, kW, kH, abyAll.data(), kW, kH,
                              VDT_Byte, 3, anOrder, 0, 0, 0, nullptr),
              QE_None);
    ASSERT_EQ(poDS2->RasterIO(VF_Read, 0, 0, kW, kH, abyRev.data(), kW, kH,
                              VDT_Byte, 3, anReverse, 0, 0, 0, nullptr),
              QE_None);
    for (int i = 0; i < 3 * kW * kH; ++i)
        ASSERT_EQ(abyAll[i], adfDirect[i]) << i;
    for (int b = 0; b < 3; ++b)
        EXPECT_EQ(0, memcmp(abyRev.data() + b * kW * kH,
                            abyAll.data() + (2 - b) * kW * kH, kW * kH));

    /* Writes are refused. */
    EXPECT_NE(poDS2->RasterIO(VF_Write, 0, 0, kW, kH, abyAll.data(), kW, kH,
                              VDT_Byte, 3, anOrder, 0, 0, 0, nullptr),
              QE_None);
}

TEST(VRTPansharpened, DocumentRoundTrip)
{
    Scene oS;
    /* Same spectral file three times, relative to the document. */
    std::string osDoc = oS.Doc(
        "<NoData>None</NoData><BitDepth>7</BitDepth><NumThreads>ALL_CPUS"
        "</NumThreads><MSShiftX>0.5</MSShiftX><SpatialExtentAdjustment>"
        "NoneWithoutWarning</SpatialExtentAdjustment>");
    for (const std::string &osName : {oS.osMS, oS.osPan})
    {
        const std::string osBase = QOXGetFilename(osName.c_str());
        size_t nPos;
        while ((nPos = osDoc.find("<SourceFilename>" + osName)) !=
               std::string::npos)
            osDoc.replace(nPos, 16 + osName.size(),
                          "<SourceFilename relativeToVRT=\"1\">" + osBase);
    }
    const std::string osVRT = oS.oDir.Path("ps.vrt");
    WriteFile(osVRT, osDoc);
    DatasetPtr poDS = Open(osVRT);
    ASSERT_NE(poDS, nullptr);
    int bHasNoData = TRUE;
    poDS->GetRasterBand(1)->GetNoDataValue(&bHasNoData);
    EXPECT_FALSE(bHasNoData);
    EXPECT_STREQ(
        poDS->GetRasterBand(1)->GetMetadataItem("NBITS", "IMAGE_STRUCTURE"),
        "7");
    char **papszFiles = poDS->GetFileList();
    EXPECT_NE(QSLFindString(papszFiles, oS.osPan.c_str()), -1);
    EXPECT_NE(QSLFindString(papszFiles, oS.osMS.c_str()), -1);
    EXPECT_EQ(QSLCount(papszFiles), 3);
    QSLDestroy(papszFiles);

    const std::string osXML = Serialize(poDS.get(), oS.oDir.Dir().c_str());
    for (const char *pszNeedle :
         {"subClass=\"VRTPansharpenedDataset\"",
          "subClass=\"VRTPansharpenedRasterBand\"",
          "<BlockXSize>512</BlockXSize>", "<Algorithm>WeightedBrovey",
          "<Resampling>Cubic</Resampling>", "<NumThreads>ALL_CPUS",
          "<BitDepth>7</BitDepth>", "<NoData>None</NoData>",
          "<MSShiftX>0.5</MSShiftX>",
          "<SpatialExtentAdjustment>NoneWithoutWarning",
          "<SourceFilename relativeToVRT=\"1\">pan.tif</SourceFilename>",
          "<SpectralBand dstBand=\"3\">",
          "<SourceFilename relativeToVRT=\"1\">ms.tif</SourceFilename>",
          "<SourceBand>3</SourceBand>"})
        EXPECT_NE(osXML.find(pszNeedle), std::string::npos) << pszNeedle;
    EXPECT_EQ(voxatest::ReportCatcher::CountIn({osXML}, "MSShiftY"), 0);
    size_t nCount = 0;
    for (size_t nPos = osXML.find("ms.tif</SourceFilename>");
         nPos != std::string::npos;
         nPos = osXML.find("ms.tif</SourceFilename>", nPos + 1))
        ++nCount;
    EXPECT_EQ(nCount, 3u);

    /* What was written reads back to the same pixels. */
    const std::string osVRT2 = oS.oDir.Path("ps2.vrt");
    WriteFile(osVRT2, osXML);
    DatasetPtr poBack = Open(osVRT2);
    ASSERT_NE(poBack, nullptr);
    for (int b = 1; b <= 3; ++b)
        EXPECT_EQ(ReadAll(poBack->GetRasterBand(b)),
                  ReadAll(poDS->GetRasterBand(b)));
}

TEST(VRTPansharpened, NoDataAndBitDepth)
{
    Scene oS;
    DatasetPtr poDS = OpenDoc(oS.Doc("<NoData>0</NoData><BitDepth>6</BitDepth>"));
    ASSERT_NE(poDS, nullptr);
    for (int b = 1; b <= 3; ++b)
    {
        int bHasNoData = FALSE;
        EXPECT_EQ(poDS->GetRasterBand(b)->GetNoDataValue(&bHasNoData), 0.0);
        EXPECT_TRUE(bHasNoData);
        EXPECT_STREQ(poDS->GetRasterBand(b)->GetMetadataItem(
                         "NBITS", "IMAGE_STRUCTURE"),
                     "6");
    }
    EXPECT_NE(Serialize(poDS.get()).find("<NoData>0</NoData>"),
              std::string::npos);

    /* A bit depth of 8 removes an NBITS the band declares. */
    DatasetPtr poDS2 = OpenDoc(oS.Doc(
        "<BitDepth>8</BitDepth>",
        "<VRTRasterBand dataType=\"Byte\" band=\"1\" "
        "subClass=\"VRTPansharpenedRasterBand\"><Metadata "
        "domain=\"IMAGE_STRUCTURE\"><MDI key=\"NBITS\">5</MDI></Metadata>"
        "</VRTRasterBand>"
        "<VRTRasterBand dataType=\"Byte\" band=\"2\" "
        "subClass=\"VRTPansharpenedRasterBand\"/>"
        "<VRTRasterBand dataType=\"Byte\" band=\"3\" "
        "subClass=\"VRTPansharpenedRasterBand\"/>",
        " rasterXSize=\"64\" rasterYSize=\"48\""));
    ASSERT_NE(poDS2, nullptr);
    EXPECT_EQ(poDS2->GetRasterBand(1)->GetMetadataItem("NBITS",
                                                       "IMAGE_STRUCTURE"),
              nullptr);
}

TEST(VRTPansharpened, DocumentErrors)
{
    Scene oS;
    const std::string osGood = oS.Doc();
    auto Replace = [&](const std::string &osFrom, const std::string &osTo)
    {
        std::string osDoc = osGood;
        const size_t nPos = osDoc.find(osFrom);
        EXPECT_NE(nPos, std::string::npos) << osFrom;
        if (nPos != std::string::npos)
            osDoc.replace(nPos, osFrom.size(), osTo);
        return osDoc;
    };
    const std::string osPanBlock = "<PanchroBand><SourceFilename>" + oS.osPan +
                                   "</SourceFilename><SourceBand>1</SourceBand>"
                                   "</PanchroBand>";
    const std::string osFirstSpectral =
        "<SpectralBand dstBand=\"1\"><SourceFilename>" + oS.osMS +
        "</SourceFilename><SourceBand>1</SourceBand></SpectralBand>";
    const char *apszNoThird[3] = {"1", "2", nullptr};
    const char *apszHole[3] = {"1", nullptr, "3"};
    const char *apszTwice[3] = {"1", "1", "2"};
    const char *apszZero[3] = {"0", "1", "2"};
    struct Case
    {
        std::string osDoc;
        std::string osMessage;
    };
    const std::vector<Case> asCases = {
        {"<VRTDataset subClass=\"VRTPansharpenedDataset\"/>",
         "Missing PansharpeningOptions"},
        {Replace(osPanBlock, ""), "PanchroBand missing"},
        {Replace(osPanBlock, "<PanchroBand/>"),
         "PanchroBand.SourceFilename missing"},
        {Replace(oS.osPan, oS.oDir.Path("nothere.tif")),
         "nothere.tif not a valid dataset"},
        {Replace("<SourceBand>1</SourceBand></PanchroBand>",
                 "<SourceBand>2</SourceBand></PanchroBand>"),
         "2 invalid band of " + oS.osPan},
        {Replace("<PanchroBand>", "<Algorithm>Other</Algorithm><PanchroBand>"),
         "Algorithm Other unsupported"},
        {Replace("<SourceFilename>" + oS.osMS + "</SourceFilename><SourceBand>1",
                 "<SourceBand>1"),
         "SpectralBand.SourceFilename missing"},
        {Replace("<SourceBand>3</SourceBand></SpectralBand>",
                 "<SourceBand>4</SourceBand></SpectralBand>"),
         "4 invalid band of " + oS.osMS},
        {oS.Doc("", "", "", apszZero), "SpectralBand.dstBand = '0' invalid"},
        {oS.Doc("", "", "", apszTwice),
         "Another spectral band is already mapped to output band 1"},
        {oS.Doc("", "", "", apszHole), "Hole in SpectralBand.dstBand numbering"},
        {Replace(osGood.substr(osGood.find(osFirstSpectral),
                               osGood.find("</PansharpeningOptions>") -
                                   osGood.find(osFirstSpectral)),
                 ""),
         "No spectral band defined"},
        {Replace("<PanchroBand>",
                 "<AlgorithmOptions><Weights>0.5,0.5</Weights>"
                 "</AlgorithmOptions><PanchroBand>"),
         "2 weights defined, but 3 input spectral bands"},
        {Replace("subClass=\"VRTPansharpenedDataset\"",
                 "subClass=\"VRTPansharpenedDataset\" rasterXSize=\"10\" "
                 "rasterYSize=\"10\""),
         "Inconsistent declared VRT dimensions with panchro dataset"},
        {Replace("<PansharpeningOptions>",
                 "<VRTRasterBand dataType=\"Byte\" band=\"1\" "
                 "subClass=\"VRTPansharpenedRasterBand\"/>"
                 "<VRTRasterBand dataType=\"Byte\" band=\"2\"/>"
                 "<VRTRasterBand dataType=\"Byte\" band=\"3\" "
                 "subClass=\"VRTPansharpenedRasterBand\"/>"
                 "<VRTRasterBand dataType=\"Byte\" band=\"4\" "
                 "subClass=\"VRTPansharpenedRasterBand\"/>"
                 "<PansharpeningOptions>"),
         "Band 4 of type VRTPansharpenedRasterBand, but no corresponding "
         "SpectralBand"},
        {Replace("<PansharpeningOptions>",
                 "<VRTRasterBand dataType=\"Byte\" band=\"1\" "
                 "subClass=\"VRTPansharpenedRasterBand\"/>"
                 "<VRTRasterBand dataType=\"Byte\" band=\"2\"/>"
                 "<PansharpeningOptions>"),
         "SpectralBand.dstBand = '2' invalid"},
    };
    for (const Case &c : asCases)
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        DatasetPtr poDS(VRTDataset::OpenXML(c.osDoc.c_str(), nullptr,
                                            VA_ReadOnly));
        EXPECT_EQ(poDS, nullptr) << c.osMessage;
        EXPECT_TRUE(oCatcher.Has(c.osMessage))
            << c.osMessage << "\n"
            << (oCatcher.m_aosMsg.empty() ? "" : oCatcher.m_aosMsg.back());
    }

    /* Spectral bands that feed no output band: a dataset without bands
     * and a warning. */
    ReportCatcher oCatcher(DebugReports::Drop);
    const char *apszNone[3] = {nullptr, nullptr, nullptr};
    DatasetPtr poDS = OpenDoc(oS.Doc("", "", "", apszNone));
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(poDS->GetRasterCount(), 0);
    EXPECT_TRUE(oCatcher.Has("No spectral band is mapped to an output band"));
    /* A spectral band that feeds no output is an input only. */
    DatasetPtr poDS2 = OpenDoc(oS.Doc("", "", "", apszNoThird));
    ASSERT_NE(poDS2, nullptr);
    EXPECT_EQ(poDS2->GetRasterCount(), 2);
    EXPECT_EQ(AsPansharpened(poDS2.get())
                  ->GetPansharpener()
                  ->GetOptions()
                  ->nInputSpectralBands,
              3);
    /* Bands cannot be added. */
    EXPECT_EQ(poDS2->AddBand(VDT_Byte, nullptr), QE_Failure);
    EXPECT_TRUE(oCatcher.Has("AddBand() not supported"));
}

TEST(VRTPansharpened, ExtentAdjustment)
{
    /* The spectral raster starts 8 m left of the panchromatic one. */
    Scene oS(-8, kW / kR + 2, kH / kR);
    {
        DatasetPtr poDS = OpenDoc(oS.Doc());
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetRasterXSize(), kW + 8);
        EXPECT_EQ(poDS->GetRasterYSize(), kH);
        double adfGT[6];
        ASSERT_EQ(poDS->GetGeoTransform(adfGT), QE_None);
        EXPECT_EQ(adfGT[0], -8);
        /* The panchromatic band lies at its own place in the union. */
        const auto adf = ReadAll(poDS->GetRasterBand(1));
        EXPECT_EQ(static_cast<int>(adf.size()), (kW + 8) * kH);
    }
    {
        DatasetPtr poDS =
            OpenDoc(oS.Doc("<SpatialExtentAdjustment>Intersection"
                        "</SpatialExtentAdjustment>"));
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetRasterXSize(), kW);
    }
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        DatasetPtr poDS = OpenDoc(
            oS.Doc("<SpatialExtentAdjustment>None</SpatialExtentAdjustment>"));
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetRasterXSize(), kW);
        EXPECT_TRUE(oCatcher.Has("Georeferencing of top-left corner of pan "
                                 "dataset and " + oS.osMS + " do not match"));
    }
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        DatasetPtr poDS =
            OpenDoc(oS.Doc("<SpatialExtentAdjustment>NoneWithoutWarning"
                        "</SpatialExtentAdjustment>"));
        ASSERT_NE(poDS, nullptr);
        EXPECT_TRUE(oCatcher.m_aosMsg.empty());
    }
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        DatasetPtr poDS = OpenDoc(oS.Doc(
            "<SpatialExtentAdjustment>Sideways</SpatialExtentAdjustment>"));
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetRasterXSize(), kW + 8);
        EXPECT_TRUE(oCatcher.Has("Unsupported value for GeoTransformAdjustment. "
                                 "Defaulting to Union"));
    }
}

TEST(VRTPansharpened, CreateFromBandsInCode)
{
    Scene oS;
    DatasetPtr poPan = Open(oS.osPan);
    DatasetPtr poMS = Open(oS.osMS);
    ASSERT_NE(poPan, nullptr);
    VOXARasterBandH ahSpectral[3];
    for (int i = 0; i < 3; ++i)
        ahSpectral[i] = VOXARasterBand::ToHandle(poMS->GetRasterBand(i + 1));
    const std::string osDoc =
        "<VRTDataset subClass=\"VRTPansharpenedDataset\" rasterXSize=\"5\" "
        "rasterYSize=\"5\"><PansharpeningOptions>"
        "<SpectralBand dstBand=\"1\"/><SpectralBand dstBand=\"2\"/>"
        "<SpectralBand dstBand=\"3\"/></PansharpeningOptions></VRTDataset>";
    DatasetPtr poDS(VOXADataset::FromHandle(VOXACreatePansharpenedVRT(
        osDoc.c_str(), VOXARasterBand::ToHandle(poPan->GetRasterBand(1)), 3,
        ahSpectral)));
    ASSERT_NE(poDS, nullptr);
    /* The size always comes from the panchromatic band. */
    EXPECT_EQ(poDS->GetRasterXSize(), kW);
    DatasetPtr poFromDoc = OpenDoc(oS.Doc());
    for (int b = 1; b <= 3; ++b)
        EXPECT_EQ(ReadAll(poDS->GetRasterBand(b)),
                  ReadAll(poFromDoc->GetRasterBand(b)));

    ReportCatcher oCatcher(DebugReports::Drop);
    EXPECT_EQ(VOXACreatePansharpenedVRT(osDoc.c_str(),
                                        VOXARasterBand::ToHandle(
                                            poPan->GetRasterBand(1)),
                                        2, ahSpectral),
              nullptr);
    EXPECT_TRUE(oCatcher.Has("More SpectralBand elements than in source array"));
    VOXARasterBandH ahFour[4] = {ahSpectral[0], ahSpectral[1], ahSpectral[2],
                                 ahSpectral[0]};
    EXPECT_EQ(VOXACreatePansharpenedVRT(osDoc.c_str(),
                                        VOXARasterBand::ToHandle(
                                            poPan->GetRasterBand(1)),
                                        4, ahFour),
              nullptr);
    EXPECT_TRUE(oCatcher.Has("Less SpectralBand elements than in source array"));
    for (const char *pszArg :
         {"pszXML", "hPanchroBand", "pahInputSpectralBands"})
    {
        VOXACreatePansharpenedVRT(
            strcmp(pszArg, "pszXML") ? osDoc.c_str() : nullptr,
            strcmp(pszArg, "hPanchroBand")
                ? VOXARasterBand::ToHandle(poPan->GetRasterBand(1))
                : nullptr,
            3, strcmp(pszArg, "pahInputSpectralBands") ? ahSpectral : nullptr);
        EXPECT_TRUE(oCatcher.Has(std::string("Pointer '") + pszArg +
                                 "' is NULL in 'VOXACreatePansharpenedVRT'"));
    }
}

TEST(VRTPansharpened, OverviewsFollowThePanchromaticBand)
{
    Scene oS;
    {
        DatasetPtr poPan = Open(oS.osPan, true);
        const int anLevels[] = {2, 4};
        ASSERT_EQ(poPan->BuildOverviews("NEAREST", 2, anLevels, 0, nullptr,
                                        nullptr, nullptr),
                  QE_None);
    }
    DatasetPtr poDS = OpenDoc(oS.Doc());
    ASSERT_NE(poDS, nullptr);
    VOXARasterBand *poBand = poDS->GetRasterBand(2);
    ASSERT_EQ(poBand->GetOverviewCount(), 2);
    VOXARasterBand *poOvr = poBand->GetOverview(0);
    ASSERT_NE(poOvr, nullptr);
    EXPECT_EQ(poOvr->GetXSize(), kW / 2);
    EXPECT_EQ(poBand->GetOverview(1)->GetXSize(), kW / 4);
    EXPECT_EQ(poBand->GetOverview(2), nullptr);
    EXPECT_EQ(poBand->GetOverview(-1), nullptr);
    /* The overview fuses the panchromatic level with the full-resolution
     * spectral bands (they have no overviews). */
    auto poOvrDS = AsPansharpened(poOvr->GetDataset());
    ASSERT_NE(poOvrDS, nullptr);
    const VOXAPansharpenOptions *psOvrOptions =
        poOvrDS->GetPansharpener()->GetOptions();
    ASSERT_NE(psOvrOptions, nullptr);
    EXPECT_EQ(VOXAGetRasterBandXSize(psOvrOptions->pahInputSpectralBands[0]),
              kW / kR);
    EXPECT_EQ(VOXAGetRasterBandXSize(psOvrOptions->hPanchroBand), kW / 2);
    const auto adfOvr = ReadAll(poOvr);
    EXPECT_EQ(adfOvr, [&]
              {
                  auto adfAll = Direct(poOvrDS, VDT_Float64);
                  return std::vector<double>(adfAll.begin() + kW / 2 * kH / 2,
                                             adfAll.begin() + kW * kH / 2);
              }());

    /* A dataset whose bands are not all pansharpened has no overview. */
    DatasetPtr poMixed = OpenDoc(oS.Doc(
        "",
        "<VRTRasterBand dataType=\"Byte\" band=\"1\" "
        "subClass=\"VRTPansharpenedRasterBand\"/>"
        "<VRTRasterBand dataType=\"Byte\" band=\"2\"><SimpleSource>"
        "<SourceFilename>" + oS.osPan + "</SourceFilename><SourceBand>1"
        "</SourceBand></SimpleSource></VRTRasterBand>",
        "", std::vector<const char *>{"1", nullptr, nullptr}.data()));
    ASSERT_NE(poMixed, nullptr);
    EXPECT_EQ(poMixed->GetRasterBand(1)->GetOverviewCount(), 0);
}

TEST(VRTPansharpened, ExtentsThatCannotBeAdjusted)
{
    RegisterDrivers();
    DatasetPtr poPan = MakeMem(kW, kH, 1, VDT_Byte,
                               std::vector<double>(kW * kH, 100));
    double adfPanGT[6] = {0, 1, 0, static_cast<double>(kH), 0, -1};
    poPan->SetGeoTransform(adfPanGT);
    const std::string osDoc =
        "<VRTDataset subClass=\"VRTPansharpenedDataset\">"
        "<PansharpeningOptions><SpatialExtentAdjustment>Intersection"
        "</SpatialExtentAdjustment><SpectralBand dstBand=\"1\"/>"
        "</PansharpeningOptions></VRTDataset>";
    struct Case
    {
        double adfGT[6];
        std::string osDoc;
        const char *pszMessage;
    };
    const std::string osUnion = [&]
    {
        std::string os = osDoc;
        os.replace(os.find("Intersection"), 12, "Union");
        return os;
    }();
    for (const Case &c :
         {Case{{-8, 4, 0.5, static_cast<double>(kH), 0, -4}, osUnion,
               "has rotating terms in their geotransform matrix. Adjustment "
               "not possible"},
          Case{{1000, 4, 0, static_cast<double>(kH), 0, -4}, osDoc, nullptr}})
    {
        DatasetPtr poMS = MakeMem(kW / kR, kH / kR, 1, VDT_Byte,
                                  std::vector<double>(kW * kH / 16, 50));
        poMS->SetGeoTransform(const_cast<double *>(c.adfGT));
        VOXARasterBandH hSpectral =
            VOXARasterBand::ToHandle(poMS->GetRasterBand(1));
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_EQ(VOXACreatePansharpenedVRT(
                      c.osDoc.c_str(),
                      VOXARasterBand::ToHandle(poPan->GetRasterBand(1)), 1,
                      &hSpectral),
                  nullptr);
        ASSERT_FALSE(oCatcher.m_anNum.empty());
        EXPECT_EQ(oCatcher.m_anNum.back(), QOXE_Unsupported);
        if (c.pszMessage)
        {
            EXPECT_TRUE(oCatcher.Has(c.pszMessage));
        }
    }
}

TEST(VRTPansharpened, RowReadsAreBatched)
{
    RegisterDrivers();
    std::vector<double> adfPan(kW * kH), adfMS(3 * kW * kH / 16);
    for (size_t i = 0; i < adfPan.size(); ++i)
        adfPan[i] = 30 + (i * 7) % 150;
    for (size_t i = 0; i < adfMS.size(); ++i)
        adfMS[i] = 20 + (i * 11) % 100;
    DatasetPtr poPan = MakeMem(kW, kH, 1, VDT_Byte, adfPan);
    DatasetPtr poMS = MakeMem(kW / kR, kH / kR, 3, VDT_Byte, adfMS);
    VOXARasterBandH ahSpectral[3];
    for (int i = 0; i < 3; ++i)
        ahSpectral[i] = VOXARasterBand::ToHandle(poMS->GetRasterBand(i + 1));
    const char *pszDoc =
        "<VRTDataset subClass=\"VRTPansharpenedDataset\"><PansharpeningOptions>"
        "<SpectralBand dstBand=\"1\"/><SpectralBand dstBand=\"2\"/>"
        "<SpectralBand dstBand=\"3\"/></PansharpeningOptions></VRTDataset>";
    DatasetPtr poDS(VOXADataset::FromHandle(VOXACreatePansharpenedVRT(
        pszDoc, VOXARasterBand::ToHandle(poPan->GetRasterBand(1)), 3,
        ahSpectral)));
    ASSERT_NE(poDS, nullptr);
    const auto adfBefore = Direct(poDS.get(), VDT_Byte);

    /* Row 0 of band 1 computes every row (they fit in 262144 bytes)... */
    std::vector<uint8_t> abyRow(kW);
    ASSERT_EQ(poDS->GetRasterBand(1)->RasterIO(VF_Read, 0, 0, kW, 1,
                                               abyRow.data(), kW, 1, VDT_Byte,
                                               0, 0, nullptr),
              QE_None);
    /* ... so that once the panchromatic pixels change, the later rows of
     * every band still come from that one computation. */
    std::vector<double> adfOther(kW * kH, 250);
    ASSERT_EQ(poPan->RasterIO(VF_Write, 0, 0, kW, kH, adfOther.data(), kW, kH,
                              VDT_Float64, 1, nullptr, 0, 0, 0, nullptr),
              QE_None);
    for (int b = 2; b <= 3; ++b)
    {
        ASSERT_EQ(poDS->GetRasterBand(b)->RasterIO(VF_Read, 0, 20, kW, 1,
                                                   abyRow.data(), kW, 1,
                                                   VDT_Byte, 0, 0, nullptr),
                  QE_None);
        for (int x = 0; x < kW; ++x)
            ASSERT_EQ(abyRow[x], adfBefore[(b - 1) * kW * kH + 20 * kW + x]);
    }
    /* Another window is computed anew, from the new pixels. */
    const auto adfAfter = Direct(poDS.get(), VDT_Byte);
    std::vector<uint8_t> abyWin(10 * 4);
    ASSERT_EQ(poDS->GetRasterBand(2)->RasterIO(VF_Read, 3, 5, 10, 4,
                                               abyWin.data(), 10, 4, VDT_Byte,
                                               0, 0, nullptr),
              QE_None);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(abyWin[y * 10 + x],
                      adfAfter[kW * kH + (5 + y) * kW + 3 + x]);
    EXPECT_NE(adfAfter, adfBefore);
}
