// Dataset-level reads straight from the sources, progress over sources,
// read advice, the single-source shortcut, implicit overviews mirrored from
// the sources or made by factor, and recursion through self-referencing
// documents.
#include "vrt_test_util.h"

#include "qox_progress.h"

#include <vector>

using namespace vrttest;

namespace
{

/* A three-band GeoTIFF in a scratch directory, with values band*100+i. */
std::string MakeTiff(const voxatest::ScratchDir &oDir, const char *pszName,
                     int nX, int nY, int nBands = 3)
{
    std::vector<double> adf(static_cast<size_t>(nX) * nY * nBands);
    for (size_t i = 0; i < adf.size(); ++i)
        adf[i] = static_cast<double>((i / (static_cast<size_t>(nX) * nY) + 1) *
                                         10 +
                                     i % 7);
    auto poMem = MakeMem(nX, nY, nBands, VDT_Byte, adf);
    auto poGTiff = static_cast<VOXADriver *>(VOXAGetDriverByName("GTiff"));
    const std::string osName = oDir / pszName;
    DatasetPtr poCopy(poGTiff->CreateCopy(osName.c_str(), poMem.get(), FALSE,
                                          nullptr, nullptr, nullptr));
    EXPECT_TRUE(poCopy);
    return osName;
}

std::string ThreeBandDoc(const std::string &osTif, int nX, int nY,
                         const int anBands[3])
{
    std::string osDoc = "<VRTDataset rasterXSize=\"" + std::to_string(nX) +
                        "\" rasterYSize=\"" + std::to_string(nY) + "\">";
    for (int i = 0; i < 3; ++i)
        osDoc += "<VRTRasterBand><SimpleSource><SourceFilename>" + osTif +
                 "</SourceFilename><SourceBand>" +
                 std::to_string(anBands[i]) + "</SourceBand></SimpleSource>"
                 "</VRTRasterBand>";
    return osDoc + "</VRTDataset>";
}

int QOX_STDCALL RecordProgress(double dfComplete, const char *, void *pData)
{
    static_cast<std::vector<double> *>(pData)->push_back(dfComplete);
    return TRUE;
}

}  // namespace

TEST(VRTDatasetIO, SameWindowsReadAtDatasetLevel)
{
    voxatest::ScratchDir oDir("vrt_dsio");
    RegisterDrivers();
    const std::string osTif = MakeTiff(oDir, "s.tif", 8, 4);
    const int anInOrder[3] = {1, 2, 3};
    auto poDS = Open(ThreeBandDoc(osTif, 8, 4, anInOrder));
    ASSERT_TRUE(poDS);
    auto poVRT = static_cast<VRTDataset *>(poDS.get());
    EXPECT_TRUE(poVRT->CheckCompatibleForDatasetIO());

    std::vector<uint8_t> abyDS(8 * 4 * 3);
    ASSERT_EQ(poDS->RasterIO(VF_Read, 0, 0, 8, 4, abyDS.data(), 8, 4,
                             VDT_Byte, 3, nullptr, 0, 0, 0, nullptr),
              QE_None);
    for (int nBand = 1; nBand <= 3; ++nBand)
    {
        const auto adf = ReadAll(poDS->GetRasterBand(nBand));
        for (int i = 0; i < 32; ++i)
            ASSERT_EQ(abyDS[(nBand - 1) * 32 + i], adf[i]);
    }
    EXPECT_EQ(poDS->AdviseRead(0, 0, 8, 4, 8, 4, VDT_Byte, 3, nullptr,
                               nullptr),
              QE_None);

    /* Swapped band numbers fall back to band-by-band reads. */
    const int anSwapped[3] = {2, 1, 3};
    auto poSwapped = Open(ThreeBandDoc(osTif, 8, 4, anSwapped));
    ASSERT_TRUE(poSwapped);
    EXPECT_FALSE(
        static_cast<VRTDataset *>(poSwapped.get())->CheckCompatibleForDatasetIO());
    std::vector<uint8_t> abySwapped(8 * 4 * 3);
    ASSERT_EQ(poSwapped->RasterIO(VF_Read, 0, 0, 8, 4, abySwapped.data(), 8,
                                  4, VDT_Byte, 3, nullptr, 0, 0, 0, nullptr),
              QE_None);
    EXPECT_TRUE(std::equal(abySwapped.begin(), abySwapped.begin() + 32,
                           abyDS.begin() + 32));

    /* The whole-source shortcut, and none once the window is shifted. */
    EXPECT_NE(poVRT->GetSingleSimpleSource(), nullptr);
    auto poShifted = Open(
        "<VRTDataset rasterXSize=\"8\" rasterYSize=\"4\"><VRTRasterBand>"
        "<SimpleSource><SourceFilename>" +
        osTif +
        "</SourceFilename><SrcRect xOff=\"0\" yOff=\"0\" xSize=\"8\" "
        "ySize=\"4\"/><DstRect xOff=\"1\" yOff=\"0\" xSize=\"8\" ySize=\"4\"/>"
        "</SimpleSource></VRTRasterBand></VRTDataset>");
    ASSERT_TRUE(poShifted);
    EXPECT_EQ(static_cast<VRTDataset *>(poShifted.get())
                  ->GetSingleSimpleSource(),
              nullptr);
}

namespace
{
/* A source that only reports its own completion. */
class ProgressSource final : public VRTSource
{
  public:
    QOXErr RasterIO(VOXADataType, int, int, int, int, void *, int, int,
                    VOXADataType, int64_t, int64_t,
                    VOXARasterIOExtraArg *psExtraArg) override
    {
        if (psExtraArg->pfnProgressFunc)
            psExtraArg->pfnProgressFunc(1.0, "", psExtraArg->pProgressArg);
        return QE_None;
    }
    double GetMinimum(int, int, int *pbSuccess) override
    {
        *pbSuccess = FALSE;
        return 0;
    }
    double GetMaximum(int, int, int *pbSuccess) override
    {
        *pbSuccess = FALSE;
        return 0;
    }
    QOXErr ComputeRasterMinMax(int, int, int, double *) override
    {
        return QE_Failure;
    }
    QOXErr ComputeStatistics(int, int, int, double *, double *, double *,
                             double *, VOXAProgressCallback, void *) override
    {
        return QE_Failure;
    }
    QOXErr GetHistogram(int, int, double, double, int, uint64_t *, int, int,
                        VOXAProgressCallback, void *) override
    {
        return QE_Failure;
    }
    QOXErr XMLInit(const QOXXMLNode *, const char *,
                   VRTSharedSourceMap &) override
    {
        return QE_Failure;
    }
    QOXXMLNode *SerializeToXML(const char *) override
    {
        return nullptr;
    }
};
}  // namespace

TEST(VRTDatasetIO, ProgressPerSource)
{
    VRTDataset oDS(8, 4);
    oDS.AddBand(VDT_Byte, nullptr);
    auto poBand = static_cast<VRTSourcedRasterBand *>(oDS.GetRasterBand(1));
    poBand->AddSource(new ProgressSource());
    poBand->AddSource(new ProgressSource());
    std::vector<double> adfProgress;
    VOXARasterIOExtraArg sExtraArg;
    INIT_RASTERIO_EXTRA_ARG(sExtraArg);
    sExtraArg.pfnProgressFunc = RecordProgress;
    sExtraArg.pProgressArg = &adfProgress;
    std::vector<uint8_t> aby(32);
    ASSERT_EQ(poBand->RasterIO(VF_Read, 0, 0, 8, 4, aby.data(), 8, 4,
                               VDT_Byte, 0, 0, &sExtraArg),
              QE_None);
    EXPECT_EQ(adfProgress, (std::vector<double>{0.5, 1.0}));
    EXPECT_EQ(sExtraArg.pfnProgressFunc, RecordProgress);
}

TEST(VRTDatasetIO, ImplicitOverviewsMirrorTheSource)
{
    voxatest::ScratchDir oDir("vrt_ovr");
    RegisterDrivers();
    const std::string osTif = MakeTiff(oDir, "big.tif", 1000, 1000, 1);
    {
        auto poTif = Open(osTif, true);
        ASSERT_TRUE(poTif);
        const int anLevels[3] = {2, 4, 8};
        ASSERT_EQ(poTif->BuildOverviews("NEAREST", 3, anLevels, 0, nullptr,
                                        nullptr, nullptr),
                  QE_None);
    }
    auto poDS = Open(
        "<VRTDataset rasterXSize=\"1000\" rasterYSize=\"1000\">"
        "<VRTRasterBand><SimpleSource><SourceFilename>" +
        osTif + "</SourceFilename></SimpleSource></VRTRasterBand></VRTDataset>");
    ASSERT_TRUE(poDS);
    VOXARasterBand *poBand = poDS->GetRasterBand(1);
    ASSERT_EQ(poBand->GetOverviewCount(), 2);
    EXPECT_EQ(poBand->GetOverview(0)->GetXSize(), 500);
    EXPECT_EQ(poBand->GetOverview(1)->GetXSize(), 250);
    const auto adfOvr = ReadAll(poBand->GetOverview(1));
    const auto adfReduced = Read(poBand, 0, 0, 1000, 1000, 250, 250);
    EXPECT_EQ(adfOvr, adfReduced);

    /* A VRT at a quarter of the source skips the levels not coarser than
     * itself. */
    auto poQuarter = Open(
        "<VRTDataset rasterXSize=\"250\" rasterYSize=\"250\">"
        "<VRTRasterBand><SimpleSource><SourceFilename>" +
        osTif +
        "</SourceFilename><SrcRect xOff=\"0\" yOff=\"0\" xSize=\"1000\" "
        "ySize=\"1000\"/><DstRect xOff=\"0\" yOff=\"0\" xSize=\"250\" "
        "ySize=\"250\"/></SimpleSource></VRTRasterBand></VRTDataset>");
    ASSERT_TRUE(poQuarter);
    EXPECT_EQ(poQuarter->GetRasterBand(1)->GetOverviewCount(), 0);
}

TEST(VRTDatasetIO, OverviewsByFactor)
{
    voxatest::ScratchDir oDir("vrt_ovrfactor");
    RegisterDrivers();
    const std::string osTif = MakeTiff(oDir, "f.tif", 40, 20, 1);
    const std::string osVRT = oDir / "f.vrt";
    WriteFile(osVRT, "<VRTDataset rasterXSize=\"40\" rasterYSize=\"20\">"
                     "<VRTRasterBand><SimpleSource><SourceFilename "
                     "relativeToVRT=\"1\">f.tif</SourceFilename>"
                     "</SimpleSource></VRTRasterBand></VRTDataset>");
    {
        auto poDS = Open(osVRT, true);
        ASSERT_TRUE(poDS);
        QOXConfigOptionSetter oSetter("VRT_VIRTUAL_OVERVIEWS", "YES", false);
        const int anLevels[2] = {2, 4};
        for (int nPass = 0; nPass < 2; ++nPass)
            ASSERT_EQ(poDS->BuildOverviews("AVERAGE", 2, anLevels, 0, nullptr,
                                           nullptr, nullptr),
                      QE_None);
        const int anTooBig[1] = {64};
        ASSERT_EQ(poDS->BuildOverviews("AVERAGE", 1, anTooBig, 0, nullptr,
                                       nullptr, nullptr),
                  QE_None);
        EXPECT_EQ(poDS->GetRasterBand(1)->GetOverviewCount(), 2);
    }
    const std::string osText = voxatest::ReadWholeFile(osVRT);
    EXPECT_NE(osText.find("<OverviewList resampling=\"AVERAGE\">2 4"
                          "</OverviewList>"),
              std::string::npos)
        << osText;

    auto poDS = Open(osVRT);
    ASSERT_TRUE(poDS);
    VOXARasterBand *poBand = poDS->GetRasterBand(1);
    ASSERT_EQ(poBand->GetOverviewCount(), 2);
    EXPECT_EQ(poBand->GetOverview(1)->GetXSize(), 10);
    EXPECT_EQ(poBand->GetOverview(1)->GetYSize(), 5);
    /* The overview holds no reference on the dataset it reduces. */
    EXPECT_EQ(poDS->GetRefCount(), 1);
    const auto adf = ReadAll(poBand->GetOverview(0));
    EXPECT_EQ(adf.size(), 200u);
}

TEST(VRTDatasetIO, SelfReferenceIsDetected)
{
    voxatest::ScratchDir oDir("vrt_self");
    const std::string osVRT = oDir / "loop.vrt";
    WriteFile(osVRT, "<VRTDataset rasterXSize=\"4\" rasterYSize=\"4\">"
                     "<VRTRasterBand><SimpleSource><SourceFilename "
                     "relativeToVRT=\"1\">loop.vrt</SourceFilename>"
                     "</SimpleSource></VRTRasterBand></VRTDataset>");
    auto poDS = Open(osVRT);
    ASSERT_TRUE(poDS);
    voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
    QOXErr eErr = QE_None;
    Read(poDS->GetRasterBand(1), 0, 0, 4, 4, 0, 0, VDT_Float64, &eErr);
    EXPECT_EQ(eErr, QE_Failure);
    EXPECT_TRUE(oCatcher.Has("Recursion detected"));
    EXPECT_EQ(poDS->GetRasterBand(1)->GetOverviewCount(), 0);
}
