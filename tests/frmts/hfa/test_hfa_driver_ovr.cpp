// Overviews of the Erdas Imagine driver: internal levels in the image and
// in a dependent ".rrd" file, ".aux" overview files of a GeoTIFF built
// through the default overview manager, reuse and removal of levels.
// Pixels are compared with the overview regeneration run on a memory copy.
#include "hfa_driver_test_util.h"

using namespace hfatest;

namespace
{

std::vector<uint8_t> Pattern(int nX, int nY, int nBand)
{
    std::vector<uint8_t> aby(static_cast<size_t>(nX) * nY);
    for (int y = 0; y < nY; y++)
        for (int x = 0; x < nX; x++)
            aby[y * nX + x] = static_cast<uint8_t>((x * 3 + y * 5 + nBand * 17 +
                                                    (x ^ y)) & 0xff);
    return aby;
}

/* The pixels the regeneration computes for the levels of a band holding
 * the pattern, all levels computed in one call as the band does. */
std::vector<std::vector<uint8_t>>
ExpectedLevels(int nX, int nY, int nBand,
               const std::vector<std::pair<int, int>> &aoSizes,
               const char *pszResampling)
{
    DatasetPtr poSrc = MemDS(nX, nY, 1, VDT_Byte);
    std::vector<uint8_t> aby = Pattern(nX, nY, nBand);
    poSrc->GetRasterBand(1)->RasterIO(VF_Write, 0, 0, nX, nY, aby.data(), nX,
                                      nY, VDT_Byte, 0, 0, nullptr);
    std::vector<DatasetPtr> apoOvr;
    std::vector<VOXARasterBandH> ahOvr;
    for (const auto &oSize : aoSizes)
    {
        apoOvr.push_back(MemDS(oSize.first, oSize.second, 1, VDT_Byte));
        ahOvr.push_back(VOXARasterBand::ToHandle(apoOvr.back()->GetRasterBand(1)));
    }
    EXPECT_EQ(VOXARegenerateOverviews(
                  VOXARasterBand::ToHandle(poSrc->GetRasterBand(1)),
                  static_cast<int>(ahOvr.size()), ahOvr.data(), pszResampling,
                  nullptr, nullptr),
              QE_None);
    std::vector<std::vector<uint8_t>> aaby;
    for (size_t i = 0; i < aoSizes.size(); i++)
    {
        std::vector<uint8_t> abyOut(static_cast<size_t>(aoSizes[i].first) *
                                    aoSizes[i].second);
        apoOvr[i]->GetRasterBand(1)->RasterIO(
            VF_Read, 0, 0, aoSizes[i].first, aoSizes[i].second, abyOut.data(),
            aoSizes[i].first, aoSizes[i].second, VDT_Byte, 0, 0, nullptr);
        aaby.push_back(std::move(abyOut));
    }
    return aaby;
}

std::vector<uint8_t> ReadAll(VOXARasterBand *poBand)
{
    std::vector<uint8_t> aby(static_cast<size_t>(poBand->GetXSize()) *
                             poBand->GetYSize());
    EXPECT_EQ(poBand->RasterIO(VF_Read, 0, 0, poBand->GetXSize(),
                               poBand->GetYSize(), aby.data(),
                               poBand->GetXSize(), poBand->GetYSize(),
                               VDT_Byte, 0, 0, nullptr),
              QE_None);
    return aby;
}

int CountDifferences(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    if (a.size() != b.size())
        return -1;
    int n = 0;
    for (size_t i = 0; i < a.size(); i++)
        n += a[i] != b[i];
    return n;
}

void CheckLevels(VOXADataset *poDS, int nBands, const std::vector<int> &anLevels,
                 const char *pszResampling)
{
    const int nX = poDS->GetRasterXSize(), nY = poDS->GetRasterYSize();
    for (int b = 1; b <= nBands; b++)
    {
        VOXARasterBand *poBand = poDS->GetRasterBand(b);
        ASSERT_EQ(poBand->GetOverviewCount(), static_cast<int>(anLevels.size()));
        std::vector<std::pair<int, int>> aoSizes;
        for (size_t i = 0; i < anLevels.size(); i++)
        {
            VOXARasterBand *poOvr = poBand->GetOverview(static_cast<int>(i));
            ASSERT_NE(poOvr, nullptr);
            EXPECT_EQ(poOvr->GetXSize(), (nX + anLevels[i] - 1) / anLevels[i]);
            aoSizes.emplace_back(poOvr->GetXSize(), poOvr->GetYSize());
        }
        const auto aaby = ExpectedLevels(nX, nY, b, aoSizes, pszResampling);
        for (size_t i = 0; i < anLevels.size(); i++)
            EXPECT_EQ(CountDifferences(
                          ReadAll(poBand->GetOverview(static_cast<int>(i))),
                          aaby[i]),
                      0)
                << "band " << b << " level " << anLevels[i];
    }
}

DatasetPtr CreatePatternImage(const std::string &osPath, int nX, int nY,
                              int nBands, const char *const *papszOptions)
{
    DatasetPtr poDS(HFADriver()->Create(osPath.c_str(), nX, nY, nBands,
                                        VDT_Byte, papszOptions));
    if (poDS == nullptr)
        return poDS;
    for (int b = 1; b <= nBands; b++)
    {
        std::vector<uint8_t> aby = Pattern(nX, nY, b);
        poDS->GetRasterBand(b)->RasterIO(VF_Write, 0, 0, nX, nY, aby.data(),
                                         nX, nY, VDT_Byte, 0, 0, nullptr);
    }
    return poDS;
}

TEST(HFADriverOverviews, InternalLevelsInTheImageAndInAnRRDFile)
{
    ScratchDir oDir("hfa_ovr_internal");
    ASSERT_FALSE(oDir.Dir().empty());
    const int nX = 150, nY = 110;
    for (const char *pszUseRRD : {"NO", "YES"})
    {
        SCOPED_TRACE(pszUseRRD);
        QOXConfigOptionSetter oSetter("HFA_USE_RRD", pszUseRRD, false);
        const bool bRRD = EQUAL(pszUseRRD, "YES");
        const std::string osPath =
            oDir / (std::string(bRRD ? "rrd" : "img") + ".img");
        int anLevels[] = {2, 4};
        {
            DatasetPtr poDS = CreatePatternImage(osPath, nX, nY, 2, nullptr);
            ASSERT_NE(poDS, nullptr);
            ASSERT_EQ(poDS->BuildOverviews("AVERAGE", 2, anLevels, 0, nullptr,
                                           nullptr, nullptr),
                      QE_None);
            CheckLevels(poDS.get(), 2, {2, 4}, "AVERAGE");

            /* A level already there is reused. */
            const std::string osSize =
                std::to_string(voxatest::ReadWholeFile(osPath).size());
            int anAgain[] = {2};
            ASSERT_EQ(poDS->BuildOverviews("AVERAGE", 1, anAgain, 0, nullptr,
                                           nullptr, nullptr),
                      QE_None);
            EXPECT_EQ(poDS->GetRasterBand(1)->GetOverviewCount(), 2);
        }
        const std::string osRRD = oDir / (std::string(bRRD ? "rrd" : "img") + ".rrd");
        VUQStatBufL sStat;
        EXPECT_EQ(VUQStatL(osRRD.c_str(), &sStat) == 0, bRRD);

        /* Found again on reopen, read-only and for update. */
        {
            DatasetPtr poDS = OpenDS(osPath);
            ASSERT_NE(poDS, nullptr);
            CheckLevels(poDS.get(), 2, {2, 4}, "AVERAGE");
            QOXStringList aosFiles(poDS->GetFileList(), TRUE);
            EXPECT_EQ(aosFiles.FindString(osRRD.c_str()) >= 0, bRRD);

            /* Read-only: external overviews are refused while internal
             * ones exist. */
            ReportCatcher oCatcher(DebugReports::Drop);
            int anMore[] = {8};
            EXPECT_NE(poDS->BuildOverviews("NEAREST", 1, anMore, 0, nullptr,
                                           nullptr, nullptr),
                      QE_None);
            EXPECT_TRUE(oCatcher.Has("Cannot add external overviews when "
                                     "there are already internal overviews"));
        }

        /* Removing every level; the dependent file goes with them. */
        {
            DatasetPtr poDS = OpenDS(osPath, true);
            ASSERT_NE(poDS, nullptr);
            ASSERT_EQ(poDS->BuildOverviews("NEAREST", 0, nullptr, 0, nullptr,
                                           nullptr, nullptr),
                      QE_None);
            EXPECT_EQ(poDS->GetRasterBand(1)->GetOverviewCount(), 0);
            EXPECT_EQ(poDS->GetRasterBand(2)->GetOverviewCount(), 0);
        }
        EXPECT_NE(VUQStatL(osRRD.c_str(), &sStat), 0);
        DatasetPtr poDS = OpenDS(osPath);
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetRasterBand(1)->GetOverviewCount(), 0);
        std::vector<uint8_t> aby = ReadAll(poDS->GetRasterBand(2));
        EXPECT_EQ(aby, Pattern(nX, nY, 2));
    }
}

TEST(HFADriverOverviews, SubByteBandWithByteOverview)
{
    ScratchDir oDir("hfa_ovr_u1");
    const std::string osPath = oDir / "bits.img";
    const char *apszOptions[] = {"NBITS=1", nullptr};
    {
        DatasetPtr poDS(HFADriver()->Create(osPath.c_str(), 64, 64, 1,
                                            VDT_Byte, apszOptions));
        ASSERT_NE(poDS, nullptr);
        std::vector<uint8_t> aby(64 * 64);
        for (int i = 0; i < 64 * 64; i++)
            aby[i] = (i / 64 + i % 64) % 2;
        poDS->GetRasterBand(1)->RasterIO(VF_Write, 0, 0, 64, 64, aby.data(),
                                         64, 64, VDT_Byte, 0, 0, nullptr);
        int anLevels[] = {2};
        ASSERT_EQ(poDS->BuildOverviews("AVERAGE_BIT2GRAYSCALE", 1, anLevels,
                                       0, nullptr, nullptr, nullptr),
                  QE_None);
    }
    DatasetPtr poDS = OpenDS(osPath);
    ASSERT_NE(poDS, nullptr);
    VOXARasterBand *poOvr = poDS->GetRasterBand(1)->GetOverview(0);
    ASSERT_NE(poOvr, nullptr);
    EXPECT_EQ(poOvr->GetRasterDataType(), VDT_Byte);
    EXPECT_STREQ(poOvr->GetMetadataItem("RESAMPLING"), "AVERAGE_BIT2GRAYSCALE");
    EXPECT_STREQ(poOvr->GetMetadataItem("NBITS"), "8");
    EXPECT_EQ(poOvr->GetMetadataItem("NBITS", "IMAGE_STRUCTURE"), nullptr);
    /* Half of each 2x2 cell is set: mid grey. */
    std::vector<uint8_t> aby = ReadAll(poOvr);
    EXPECT_GT(aby[0], 100);
    EXPECT_LT(aby[0], 160);
}

TEST(HFADriverOverviews, AuxOverviewsOfAGeoTIFF)
{
    ScratchDir oDir("hfa_ovr_aux");
    RegisterDrivers();
    const int nX = 120, nY = 90;
    const std::string osTIF = oDir / "base.tif";
    {
        VOXADriver *poGTiff =
            static_cast<VOXADriver *>(VOXAGetDriverByName("GTiff"));
        ASSERT_NE(poGTiff, nullptr);
        DatasetPtr poDS(
            poGTiff->Create(osTIF.c_str(), nX, nY, 3, VDT_Byte, nullptr));
        ASSERT_NE(poDS, nullptr);
        for (int b = 1; b <= 3; b++)
        {
            std::vector<uint8_t> aby = Pattern(nX, nY, b);
            poDS->GetRasterBand(b)->RasterIO(VF_Write, 0, 0, nX, nY,
                                             aby.data(), nX, nY, VDT_Byte, 0,
                                             0, nullptr);
        }
    }

    QOXConfigOptionSetter oSetter("USE_RRD", "YES", false);
    {
        DatasetPtr poDS = OpenDS(osTIF);
        ASSERT_NE(poDS, nullptr);
        int anLevels[] = {2, 4};
        ASSERT_EQ(poDS->BuildOverviews("AVERAGE", 2, anLevels, 0, nullptr,
                                       nullptr, nullptr),
                  QE_None);
        CheckLevels(poDS.get(), 3, {2, 4}, "AVERAGE");
    }
    const std::string osAux = oDir / "base.aux";
    HFAHandle hHFA = HFAOpen(osAux.c_str(), "r");
    ASSERT_NE(hHFA, nullptr);
    HFAEntry *poDep = hHFA->poRootEntry->GetNamedChild("DependentFile");
    ASSERT_NE(poDep, nullptr);
    EXPECT_STREQ(poDep->GetStringField("dependent.string"), "base.tif");
    int nBandsAux = 0, nXAux = 0, nYAux = 0;
    HFAGetRasterInfo(hHFA, &nXAux, &nYAux, &nBandsAux);
    EXPECT_EQ(nBandsAux, 3);
    EXPECT_EQ(HFAGetOverviewCount(hHFA, 1), 2);
    HFAClose(hHFA);

    /* Found again by a new open. */
    DatasetPtr poDS = OpenDS(osTIF);
    ASSERT_NE(poDS, nullptr);
    CheckLevels(poDS.get(), 3, {2, 4}, "AVERAGE");
}

TEST(HFADriverOverviews, AuxBuilderChecksTypesAndRecordsTheParentName)
{
    ScratchDir oDir("hfa_ovr_auxbuilder");
    RegisterDrivers();
    VOXADriver *poMem = static_cast<VOXADriver *>(VOXAGetDriverByName("MEM"));
    DatasetPtr poParent(poMem->Create("", 20, 20, 0, VDT_Byte, nullptr));
    poParent->AddBand(VDT_Byte, nullptr);
    poParent->AddBand(VDT_Byte, nullptr);
    poParent->AddBand(VDT_Int16, nullptr);
    poParent->SetDescription("/data/a.img");

    const std::string osAux = oDir / "a.aux";
    VOXADataset *poODS = nullptr;
    int anBad[] = {1, 3};
    int anLevels[] = {2};
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_EQ(HFAAuxBuildOverviews(osAux.c_str(), poParent.get(), &poODS,
                                       2, anBad, 1, anLevels, "AVERAGE",
                                       nullptr, nullptr),
                  QE_Failure);
        EXPECT_TRUE(oCatcher.Has("HFAAuxBuildOverviews() doesn't support a "
                                 "mixture of band data types."));
        EXPECT_EQ(poODS, nullptr);
        VUQStatBufL sStat;
        EXPECT_NE(VUQStatL(osAux.c_str(), &sStat), 0);
    }
    int anGood[] = {1, 2};
    ASSERT_EQ(HFAAuxBuildOverviews(osAux.c_str(), poParent.get(), &poODS, 2,
                                   anGood, 1, anLevels, "AVERAGE", nullptr,
                                   nullptr),
              QE_None);
    ASSERT_NE(poODS, nullptr);
    EXPECT_EQ(poODS->GetRasterCount(), 3);
    for (int b = 1; b <= 3; b++)
        EXPECT_EQ(poODS->GetRasterBand(b)->GetRasterDataType(), VDT_Byte);
    EXPECT_STREQ(poODS->GetMetadataItem("HFA_DEPENDENT_FILE", "HFA"), "a.img");
    EXPECT_EQ(poODS->GetRasterBand(1)->GetOverviewCount(), 1);
    EXPECT_EQ(poODS->GetRasterBand(3)->GetOverviewCount(), 0);

    /* A second call only adds levels. */
    int anMore[] = {4};
    ASSERT_EQ(HFAAuxBuildOverviews(osAux.c_str(), poParent.get(), &poODS, 2,
                                   anBad, 1, anMore, "AVERAGE", nullptr,
                                   nullptr),
              QE_None);
    EXPECT_EQ(poODS->GetRasterBand(1)->GetOverviewCount(), 2);
    EXPECT_EQ(poODS->GetRasterBand(3)->GetOverviewCount(), 1);
    poODS->ReleaseRef();
}

}  // namespace
