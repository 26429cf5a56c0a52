// "vrt://" connection strings: band selection and order, the mask band as a
// band, repeated and ignored items, errors, nesting, and the dataset never
// being written back.
#include "vrt_test_util.h"

using namespace vrttest;

namespace
{

/* A 3-band Int16 GeoTIFF in memory: band b holds 10 x b + pixel index;
 * band 1 has nodata 10 (its first pixel). */
std::string MakeThreeBandTif()
{
    const std::string osName = MemName("three.tif");
    std::vector<double> adf;
    for (int b = 1; b <= 3; ++b)
        for (int i = 0; i < 4; ++i)
            adf.push_back(10 * b + i);
    auto poMem = MakeMem(2, 2, 3, VDT_Int16, adf);
    poMem->GetRasterBand(1)->SetNoDataValue(10);
    auto poDrv = static_cast<VOXADriver *>(VOXAGetDriverByName("GTiff"));
    DatasetPtr poTif(poDrv->CreateCopy(osName.c_str(), poMem.get(), FALSE,
                                       nullptr, nullptr, nullptr));
    EXPECT_NE(poTif, nullptr);
    return osName;
}

std::vector<double> BandValues(int nBand)
{
    std::vector<double> adf;
    for (int i = 0; i < 4; ++i)
        adf.push_back(10 * nBand + i);
    return adf;
}

}  // namespace

TEST(VRTConnectionString, BandSelection)
{
    RegisterDrivers();
    const std::string osTif = MakeThreeBandTif();
    const std::vector<double> adfMask = {0, 255, 255, 255};
    struct Case
    {
        std::string osQuery;
        std::vector<std::vector<double>> aadfBands;
    };
    const Case aoCases[] = {
        {"", {BandValues(1), BandValues(2), BandValues(3)}},
        {"?bands=3,1", {BandValues(3), BandValues(1)}},
        {"?bands=1,mask", {BandValues(1), adfMask}},
        {"?BANDS=MASK,2,2", {adfMask, BandValues(2), BandValues(2)}},
        {"?bands=1&bands=2", {BandValues(1), BandValues(2)}},
        {"?bands:2", {BandValues(2)}},
        /* Empty items and items without a value are ignored. */
        {"?&foo&&bands=3&", {BandValues(3)}},
        {"?", {BandValues(1), BandValues(2), BandValues(3)}},
    };
    for (const Case &oCase : aoCases)
    {
        const std::string osSpec = "vrt://" + osTif + oCase.osQuery;
        auto poDS = Open(osSpec);
        ASSERT_NE(poDS, nullptr) << osSpec;
        EXPECT_EQ(std::string(poDS->GetDescription()), osSpec);
        ASSERT_EQ(poDS->GetRasterCount(),
                  static_cast<int>(oCase.aadfBands.size()))
            << osSpec;
        for (int i = 0; i < poDS->GetRasterCount(); ++i)
            EXPECT_EQ(ReadAll(poDS->GetRasterBand(i + 1)), oCase.aadfBands[i])
                << osSpec << " band " << i + 1;
        EXPECT_EQ(poDS->GetRasterXSize(), 2);
    }

    /* A connection string inside another one. */
    {
        const std::string osSpec = "vrt://vrt://" + osTif + "?bands=2,3";
        /* The inner query ends at the first '?': the inner name is
         * "vrt://<file>" and the query belongs to the outer string. */
        auto poDS = Open(osSpec);
        ASSERT_NE(poDS, nullptr);
        ASSERT_EQ(poDS->GetRasterCount(), 2);
        EXPECT_EQ(ReadAll(poDS->GetRasterBand(2)), BandValues(3));
    }
    VUQUnlink(osTif.c_str());
}

TEST(VRTConnectionString, Errors)
{
    RegisterDrivers();
    const std::string osTif = MakeThreeBandTif();
    struct Case
    {
        std::string osQuery;
        const char *pszMessage;
        QOXErrorNum nNum;
    };
    const Case aoCases[] = {
        {"?bands=0", "Invalid band number: 0", QOXE_BadArgument},
        {"?bands=x", "Invalid band number: x", QOXE_BadArgument},
        {"?bands=1,4", "Invalid band number: 4", QOXE_BadArgument},
        {"?foo=1", "Unknown option: foo", QOXE_Unsupported},
        {"?bands=1&Foo:bar", "Unknown option: Foo", QOXE_Unsupported},
    };
    for (const Case &oCase : aoCases)
    {
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        const std::string osSpec = "vrt://" + osTif + oCase.osQuery;
        DatasetPtr poDS(
            VOXADataset::Open(osSpec.c_str(), VOXA_OF_RASTER));
        EXPECT_EQ(poDS, nullptr) << osSpec;
        ASSERT_FALSE(oCatcher.m_aosMsg.empty()) << osSpec;
        EXPECT_TRUE(oCatcher.Has(oCase.pszMessage))
            << osSpec << ": " << oCatcher.m_aosMsg.back();
        EXPECT_EQ(oCatcher.m_anNum.back(), oCase.nNum) << osSpec;
    }

    /* A source that does not open. */
    {
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        DatasetPtr poDS(VOXADataset::Open("vrt:///vuqmem/no_such.tif",
                                          VOXA_OF_RASTER));
        EXPECT_EQ(poDS, nullptr);
    }

    /* The dataset has no file: closing it writes nothing, not even after a
     * change. */
    {
        const std::string osSpec = "vrt://" + osTif + "?bands=1";
        DatasetPtr poDS(VOXADataset::Open(osSpec.c_str(),
                                          VOXA_OF_RASTER | VOXA_OF_UPDATE));
        ASSERT_NE(poDS, nullptr);
        poDS->GetRasterBand(1)->SetDescription("changed");
        poDS.reset();
        VUQStatRecord sStat;
        EXPECT_NE(VUQStatL(osSpec.c_str(), &sStat), 0);
        EXPECT_NE(VUQStatL("vrt:", &sStat), 0);
    }
    VUQUnlink(osTif.c_str());
}
