// The "DERIVED" driver: "DERIVED_SUBDATASET:<kind>:<name>" connection
// strings, the table of kinds, and the "DERIVED_SUBDATASETS" domain that
// every dataset with bands advertises.
#include "derived/derivedlist.h"

#include "voxa_frmts.h"
#include "voxa_priv.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include "common/dataset_ptr.h"
#include "common/report_catcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

using voxatest::DatasetPtr;

namespace
{

const double kPi = std::acos(-1.0);

void RegisterDrivers()
{
    VOXARegister_VRT();
    VOXARegister_Derived();
    VOXARegister_GTiff();
    VOXARegister_MEM();
}

/* A GeoTIFF under "/vuqmem/" of the given type, filled from adfValues
 * (band after band; complex types take (re, im) pairs). */
std::string MakeTiff(const std::string &osName, int nXSize, int nYSize,
                     int nBands, VOXADataType eType,
                     const std::vector<double> &adfValues)
{
    RegisterDrivers();
    auto poDriver = static_cast<VOXADriver *>(VOXAGetDriverByName("GTiff"));
    DatasetPtr poDS(poDriver->Create(osName.c_str(), nXSize, nYSize, nBands,
                                     eType, nullptr));
    EXPECT_NE(poDS, nullptr);
    double adfGT[6] = {100, 2, 0, 200, 0, -2};
    poDS->SetGeoTransform(adfGT);
    poDS->SetMetadataItem("FOO", "BAR");
    const VOXADataType eBufType =
        VOXADataTypeIsComplex(eType) ? VDT_CFloat64 : VDT_Float64;
    EXPECT_EQ(poDS->RasterIO(VF_Write, 0, 0, nXSize, nYSize,
                             const_cast<double *>(adfValues.data()), nXSize,
                             nYSize, eBufType, nBands, nullptr, 0, 0, 0,
                             nullptr),
              QE_None);
    return osName;
}

DatasetPtr OpenDerived(const std::string &osName)
{
    RegisterDrivers();
    return DatasetPtr(VOXADataset::Open(osName.c_str(), VOXA_OF_RASTER));
}

std::vector<double> ReadBand(VOXARasterBand *poBand, VOXADataType eBufType)
{
    const int nVals = VOXADataTypeIsComplex(eBufType) ? 2 : 1;
    std::vector<double> adf(static_cast<size_t>(poBand->GetXSize()) *
                            poBand->GetYSize() * nVals);
    EXPECT_EQ(poBand->RasterIO(VF_Read, 0, 0, poBand->GetXSize(),
                               poBand->GetYSize(), adf.data(),
                               poBand->GetXSize(), poBand->GetYSize(),
                               eBufType, 0, 0, nullptr),
              QE_None);
    return adf;
}

}  // namespace

TEST(DerivedDriver, KindsComputeTheirQuantity)
{
    const std::string osTif =
        MakeTiff("/vuqmem/derived_cplx.tif", 2, 1, 1, VDT_CFloat32,
                 {3, 4, -1, 0});
    struct Case
    {
        const char *pszKind;
        VOXADataType eType;
        std::vector<double> adfExpected;
    };
    const std::vector<Case> aoCases = {
        {"AMPLITUDE", VDT_Float64, {5, 1}},
        {"PHASE", VDT_Float64, {std::atan2(4.0, 3.0), kPi}},
        {"REAL", VDT_Float64, {3, -1}},
        {"IMAG", VDT_Float64, {4, 0}},
        {"CONJ", VDT_CFloat64, {3, -4, -1, 0}},
        {"INTENSITY", VDT_Float64, {25, 1}},
        {"LOGAMPLITUDE", VDT_Float64, {std::log10(5.0), 0}},
    };
    for (const auto &c : aoCases)
    {
        auto poDS = OpenDerived(std::string("DERIVED_SUBDATASET:") +
                                c.pszKind + ":" + osTif);
        ASSERT_NE(poDS, nullptr) << c.pszKind;
        EXPECT_STREQ(poDS->GetDriver()->GetDescription(), "DERIVED");
        ASSERT_EQ(poDS->GetRasterCount(), 1);
        auto poBand = poDS->GetRasterBand(1);
        EXPECT_EQ(poBand->GetRasterDataType(), c.eType) << c.pszKind;
        const auto adf = ReadBand(poBand, c.eType);
        ASSERT_EQ(adf.size(), c.adfExpected.size());
        for (size_t i = 0; i < adf.size(); ++i)
            EXPECT_NEAR(adf[i], c.adfExpected[i], 1e-12) << c.pszKind << i;
        // Georeferencing and metadata come along.
        double adfGT[6] = {0};
        EXPECT_EQ(poDS->GetGeoTransform(adfGT), QE_None);
        EXPECT_EQ(adfGT[0], 100);
        EXPECT_STREQ(poDS->GetMetadataItem("FOO"), "BAR");
    }
    VUQUnlink(osTif.c_str());
}

TEST(DerivedDriver, LogAmplitudeOfRealBandsAndPhaseOfRealPixels)
{
    const std::string osTif = MakeTiff("/vuqmem/derived_byte.tif", 2, 1, 3,
                                       VDT_Byte, {0, 10, 100, 1, 2, 4});
    auto poDS = OpenDerived("DERIVED_SUBDATASET:LOGAMPLITUDE:" + osTif);
    ASSERT_NE(poDS, nullptr);
    ASSERT_EQ(poDS->GetRasterCount(), 3);
    const std::vector<std::vector<double>> aadfExpected = {
        {-HUGE_VAL, 1}, {2, 0}, {std::log10(2.0), std::log10(4.0)}};
    for (int i = 0; i < 3; ++i)
    {
        auto poBand = poDS->GetRasterBand(i + 1);
        EXPECT_EQ(poBand->GetRasterDataType(), VDT_Float64);
        const auto adf = ReadBand(poBand, VDT_Float64);
        EXPECT_EQ(adf[0], aadfExpected[i][0]);
        EXPECT_NEAR(adf[1], aadfExpected[i][1], 1e-12);
    }

    // A kind meant for complex bands still reads over real ones.
    const std::string osInt = MakeTiff("/vuqmem/derived_int.tif", 2, 1, 1,
                                       VDT_Int16, {-3, 3});
    auto poPhase = OpenDerived("DERIVED_SUBDATASET:PHASE:" + osInt);
    ASSERT_NE(poPhase, nullptr);
    const auto adf = ReadBand(poPhase->GetRasterBand(1), VDT_Float64);
    EXPECT_NEAR(adf[0], kPi, 1e-12);
    EXPECT_EQ(adf[1], 0);
    VUQUnlink(osTif.c_str());
    VUQUnlink(osInt.c_str());
}

TEST(DerivedDriver, MalformedNamesGiveNothing)
{
    const std::string osTif =
        MakeTiff("/vuqmem/derived_m.tif", 1, 1, 1, VDT_Byte, {1});
    RegisterDrivers();
    VOXADriver *poDriver =
        static_cast<VOXADriver *>(VOXAGetDriverByName("DERIVED"));
    ASSERT_NE(poDriver, nullptr);
    for (const std::string &osName :
         {std::string("DERIVED_SUBDATASET:amplitude:") + osTif,
          std::string("DERIVED_SUBDATASET::") + osTif,
          std::string("DERIVED_SUBDATASET:AMPLITUDE"),
          std::string("DERIVED_SUBDATASET:"),
          std::string("DERIVED_SUBDATASET:NOSUCH:") + osTif,
          std::string("DERIVED_SUBDATASET:AMPLITUDE:/vuqmem/nonexistent.tif"),
          std::string("derived_subdataset:AMPLITUDE:") + osTif})
    {
        VOXAOpenInfo oOpenInfo(osName.c_str(), VOXA_OF_RASTER);
        QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
        DatasetPtr poDS(poDriver->OpenFunc(&oOpenInfo));
        EXPECT_EQ(poDS, nullptr) << osName;
    }
    // Identify is a plain prefix test.
    VOXAOpenInfo oShort("DERIVED_SUBDATASET", VOXA_OF_RASTER);
    EXPECT_FALSE(poDriver->IdentifyFunc(&oShort));
    VOXAOpenInfo oPrefix("DERIVED_SUBDATASET:", VOXA_OF_RASTER);
    EXPECT_TRUE(poDriver->IdentifyFunc(&oPrefix));

    // Registering twice keeps one driver.
    const int nCount = VOXAGetDriverCount();
    VOXARegister_Derived();
    EXPECT_EQ(VOXAGetDriverCount(), nCount);
    VUQUnlink(osTif.c_str());
}

TEST(DerivedDriver, KindAndPathSplitAtTheFirstColon)
{
    // The rest after the kind is the dataset name, drive letters included:
    // the open of that name is what fails here.
    RegisterDrivers();
    QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
    voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Apart);
    DatasetPtr poDS(VOXADataset::Open(
        "DERIVED_SUBDATASET:AMPLITUDE:C:\\data\\img.tif", VOXA_OF_RASTER));
    EXPECT_EQ(poDS, nullptr);
    EXPECT_EQ(voxatest::ReportCatcher::CountIn(
                  oCatcher.m_aosDebug, "Derived dataset requested: AMPLITUDE"),
              1);
    EXPECT_TRUE(oCatcher.Has("C:\\data\\img.tif"));
}

TEST(DerivedDriver, OverviewBaseNameAndSubdatasetDomain)
{
    const std::string osTif = MakeTiff("/vuqmem/derived_dir/real.tif", 2, 2, 2,
                                       VDT_Float32, {1, 2, 3, 4, 5, 6, 7, 8});
    {
        auto poSrc = OpenDerived(osTif);
        ASSERT_NE(poSrc, nullptr);
        char **papszMD = poSrc->GetMetadata("DERIVED_SUBDATASETS");
        ASSERT_EQ(QSLCount(papszMD), 2);
        EXPECT_STREQ(QSLFetchNameValue(papszMD, "DERIVED_SUBDATASET_1_NAME"),
                     ("DERIVED_SUBDATASET:LOGAMPLITUDE:" + osTif).c_str());
        EXPECT_STREQ(QSLFetchNameValue(papszMD, "DERIVED_SUBDATASET_1_DESC"),
                     ("log10 of amplitude of input bands from " + osTif)
                         .c_str());
        char **papszDomains = poSrc->GetMetadataDomainList();
        EXPECT_GE(QSLFindString(papszDomains, "DERIVED_SUBDATASETS"), 0);
        QSLDestroy(papszDomains);
    }
    {
        const std::string osCplx = MakeTiff("/vuqmem/derived_dir/c.tif", 1, 1,
                                            2, VDT_CInt16, {1, 1, 2, 2});
        auto poSrc = OpenDerived(osCplx);
        char **papszMD = poSrc->GetMetadata("DERIVED_SUBDATASETS");
        unsigned int nKinds = 0;
        const VOXADerivedDatasetDescription *pasKinds =
            VOXAGetDerivedDatasetDescriptions(&nKinds);
        ASSERT_EQ(nKinds, 7u);
        ASSERT_EQ(QSLCount(papszMD), 14);
        for (unsigned int i = 0; i < nKinds; ++i)
        {
            const std::string osKey =
                QOXSPrintf("DERIVED_SUBDATASET_%u_NAME", i + 1);
            EXPECT_STREQ(QSLFetchNameValue(papszMD, osKey.c_str()),
                         (std::string("DERIVED_SUBDATASET:") +
                          pasKinds[i].pszDatasetName + ":" + osCplx)
                             .c_str());
        }
        VUQUnlink(osCplx.c_str());
    }

    // An external overview next to the file, under the derived base name,
    // is the derived dataset's overview.
    const std::string osOvr =
        "/vuqmem/derived_dir/DERIVED_DATASET_REAL_real.tif.ovr";
    {
        const std::string osTmp =
            MakeTiff(osOvr, 1, 1, 2, VDT_Float64, {42, 43});
    }
    auto poDS = OpenDerived("DERIVED_SUBDATASET:REAL:" + osTif);
    ASSERT_NE(poDS, nullptr);
    ASSERT_EQ(poDS->GetRasterBand(1)->GetOverviewCount(), 1);
    double dfVal = 0;
    EXPECT_EQ(poDS->GetRasterBand(2)->GetOverview(0)->RasterIO(
                  VF_Read, 0, 0, 1, 1, &dfVal, 1, 1, VDT_Float64, 0, 0,
                  nullptr),
              QE_None);
    EXPECT_EQ(dfVal, 43);
    poDS.reset();
    VUQUnlink(osOvr.c_str());
    VUQUnlink(osTif.c_str());
}
