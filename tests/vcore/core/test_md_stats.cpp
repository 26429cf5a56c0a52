// Array statistics (checked against numpy), their persistence in the
// ".aux.xml" side file, and the failures of array caching.
#include "voxa_mem_md.h"
#include "voxa_test_support.h"
#include "test_copywords_numpy.h"

#include "qox_conv.h"
#include "qox_minixml.h"
#include "qox_vuq.h"
#include "zek_spatialref.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{

using voxatest::ErrorCollector;
using EDT = VOXAExtendedDataType;

/* An array that keeps its side-file knowledge in a store, with its values
 * in an in-memory array and its mask given by the test. */
class TestPamArray final : public VOXAPamMDArray
{
    std::shared_ptr<VOXAMDArray> m_poData;
    std::shared_ptr<VOXAMDArray> m_poMask;
    std::string m_osFilename;

  protected:
    TestPamArray(const std::string &osName,
                 const std::shared_ptr<VOXAMDArray> &poData,
                 const std::shared_ptr<VOXAMDArray> &poMask,
                 const std::shared_ptr<VOXAPamMultiDim> &poPam,
                 const std::string &osFilename)
        : VOXAAbstractMDArray("/", osName), VOXAPamMDArray("/", osName, poPam),
          m_poData(poData), m_poMask(poMask), m_osFilename(osFilename)
    {
    }

    bool IRead(const uint64_t *arrayStartIdx, const size_t *count,
               const int64_t *arrayStep, const ptrdiff_t *bufferStride,
               const VOXAExtendedDataType &bufferDataType,
               void *pDstBuffer) const override
    {
        return m_poData->Read(arrayStartIdx, count, arrayStep, bufferStride,
                              bufferDataType, pDstBuffer);
    }

  public:
    static std::shared_ptr<TestPamArray>
    Create(const std::string &osName, const std::shared_ptr<VOXAMDArray> &poData,
           const std::shared_ptr<VOXAMDArray> &poMask,
           const std::shared_ptr<VOXAPamMultiDim> &poPam = nullptr,
           const std::string &osFilename = std::string())
    {
        auto p = std::shared_ptr<TestPamArray>(
            new TestPamArray(osName, poData, poMask, poPam, osFilename));
        p->SetSelf(p);
        return p;
    }

    bool IsWritable() const override
    {
        return false;
    }
    const std::string &GetFilename() const override
    {
        return m_osFilename;
    }
    const std::vector<std::shared_ptr<VOXADimension>> &
    GetDimensions() const override
    {
        return m_poData->GetDimensions();
    }
    const VOXAExtendedDataType &GetDataType() const override
    {
        return m_poData->GetDataType();
    }
    std::shared_ptr<VOXAMDArray> GetMask(QSLConstList) const override
    {
        return m_poMask;
    }
};

class TempDir
{
  public:
    TempDir()
    {
        char szDir[] = "/tmp/voxa_mdstats_XXXXXX";
        if (mkdtemp(szDir))
            m_osDir = szDir;
    }
    ~TempDir()
    {
        if (!m_osDir.empty())
        {
            const std::string osCmd = "rm -rf '" + m_osDir + "'";
            EXPECT_EQ(system(osCmd.c_str()), 0);
        }
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &Path() const
    {
        return m_osDir;
    }

  private:
    std::string m_osDir{};
};

struct Grid
{
    std::shared_ptr<MEMGroup> poRoot =
        std::make_shared<MEMGroup>(std::string(), nullptr);
    std::shared_ptr<VOXAMDArray> poData{};
    std::shared_ptr<VOXAMDArray> poMask{};

    template <class T>
    Grid(const std::vector<uint64_t> &shape, VOXADataType eDT,
         const std::vector<T> &values, const std::vector<uint8_t> &mask)
    {
        std::vector<std::shared_ptr<VOXADimension>> dims;
        for (size_t i = 0; i < shape.size(); ++i)
            dims.push_back(poRoot->CreateDimension("d" + std::to_string(i), "",
                                                   "", shape[i]));
        poData = poRoot->CreateMDArray("v", dims, EDT::Create(eDT));
        poMask = poRoot->CreateMDArray("m", dims, EDT::Create(VDT_Byte));
        std::vector<uint64_t> start(shape.size());
        std::vector<size_t> count(shape.begin(), shape.end());
        EXPECT_TRUE(poData->Write(start.data(), count.data(), nullptr, nullptr,
                                  EDT::Create(eDT), values.data()));
        EXPECT_TRUE(poMask->Write(start.data(), count.data(), nullptr, nullptr,
                                  EDT::Create(VDT_Byte), mask.data()));
    }
};

struct Stats
{
    double dfMin = -7, dfMax = -7, dfMean = -7, dfStdDev = -7;
    uint64_t nCount = 7;
};

bool Compute(VOXAMDArray &oArray, Stats &s, bool bApprox = false,
             VOXAProgressCallback pfn = nullptr, void *pData = nullptr)
{
    return oArray.ComputeStatistics(bApprox, &s.dfMin, &s.dfMax, &s.dfMean,
                                    &s.dfStdDev, &s.nCount, pfn, pData);
}

TEST(MDStatistics, AgreeWithNumpy)
{
    numpytest::NumpyRun np;
    if (!np.Available())
        GTEST_SKIP() << "numpy not available";

    std::mt19937 rng(42);
    std::uniform_real_distribution<float> dist(-1000.0f, 1000.0f);
    const std::vector<uint64_t> shape{7, 13, 5};
    std::vector<float> values(7 * 13 * 5);
    std::vector<uint8_t> mask(values.size());
    for (size_t i = 0; i < values.size(); ++i)
    {
        values[i] = dist(rng);
        mask[i] = (rng() % 4 == 0) ? 0 : static_cast<uint8_t>(1 + rng() % 255);
    }
    values[3] = std::numeric_limits<float>::quiet_NaN();
    mask[3] = 0;

    Grid g(shape, VDT_Float32, values, mask);
    auto poArray = TestPamArray::Create("a", g.poData, g.poMask);
    // Small chunks so that the running mean crosses many chunk borders.
    QOXConfigOptionSetter oSwath("VOXA_SWATH_SIZE", "64", false);
    Stats s;
    ASSERT_TRUE(Compute(*poArray, s));

    np.Put("v.bin", values);
    np.Put("m.bin", mask);
    ASSERT_TRUE(np.Run(R"PY(
import sys, numpy as np
d = sys.argv[1]
v = np.fromfile(d + '/v.bin', dtype=np.float32).astype(np.float64)
m = np.fromfile(d + '/m.bin', dtype=np.uint8)
x = v[m != 0]
np.array([x.min(), x.max(), x.mean(), x.std(), x.size], dtype=np.float64).tofile(d + '/out.bin')
)PY")) << np.Stderr();
    const auto expected = np.GetAs<double>("out.bin");
    ASSERT_EQ(expected.size(), 5u);
    EXPECT_EQ(s.dfMin, expected[0]);
    EXPECT_EQ(s.dfMax, expected[1]);
    EXPECT_NEAR(s.dfMean, expected[2], 1e-9 * std::fabs(expected[3]));
    EXPECT_NEAR(s.dfStdDev, expected[3], 1e-9 * expected[3]);
    EXPECT_EQ(static_cast<double>(s.nCount), expected[4]);
}

TEST(MDStatistics, SmallCasesAndFailures)
{
    {
        Grid g({4}, VDT_Int32, std::vector<int32_t>{1, 2, 3, 4},
               std::vector<uint8_t>{1, 1, 1, 1});
        TempDir oDir;
        auto poPam = std::make_shared<VOXAPamMultiDim>(oDir.Path() + "/f");
        auto poArray = TestPamArray::Create("a", g.poData, g.poMask, poPam);
        Stats s;
        ASSERT_TRUE(Compute(*poArray, s));
        EXPECT_EQ(s.dfMin, 1);
        EXPECT_EQ(s.dfMax, 4);
        EXPECT_EQ(s.dfMean, 2.5);
        EXPECT_DOUBLE_EQ(s.dfStdDev, std::sqrt(1.25));
        EXPECT_EQ(s.nCount, 4u);
    }
    {
        // Nothing valid: the extreme starting values are the result, and
        // are stored as they are.
        Grid g({3}, VDT_Float64, std::vector<double>{1, 2, 3},
               std::vector<uint8_t>{0, 0, 0});
        TempDir oDir;
        auto poPam = std::make_shared<VOXAPamMultiDim>(oDir.Path() + "/f");
        auto poArray = TestPamArray::Create("a", g.poData, g.poMask, poPam);
        Stats s;
        ASSERT_TRUE(Compute(*poArray, s));
        EXPECT_EQ(s.dfMin, std::numeric_limits<double>::max());
        EXPECT_EQ(s.dfMax, -std::numeric_limits<double>::max());
        EXPECT_EQ(s.dfMean, 0);
        EXPECT_EQ(s.dfStdDev, 0);
        EXPECT_EQ(s.nCount, 0u);
        Stats stored;
        EXPECT_EQ(poArray->GetStatistics(false, false, &stored.dfMin,
                                         &stored.dfMax, nullptr, nullptr,
                                         &stored.nCount, nullptr, nullptr),
                  QE_None);
        EXPECT_EQ(stored.dfMin, std::numeric_limits<double>::max());
        EXPECT_EQ(stored.nCount, 0u);
    }
    for (const auto &oDT : {EDT::Create(VDT_CFloat32), EDT::CreateString()})
    {
        auto poRoot = std::make_shared<MEMGroup>(std::string(), nullptr);
        auto poDim = poRoot->CreateDimension("x", "", "", 2);
        auto poData = poRoot->CreateMDArray("v", {poDim}, oDT);
        auto poArray = TestPamArray::Create("a", poData, nullptr);
        ErrorCollector oErrors;
        Stats s;
        EXPECT_FALSE(Compute(*poArray, s));
        EXPECT_TRUE(oErrors.Has(
            QE_Failure, QOXE_Unsupported,
            "Statistics can only be computed on non-complex numeric data type"));
    }
}

int QOX_STDCALL StopAtHalf(double dfComplete, const char *, void *pData)
{
    static_cast<std::vector<double> *>(pData)->push_back(dfComplete);
    return dfComplete < 0.5;
}

int QOX_STDCALL Record(double dfComplete, const char *, void *pData)
{
    static_cast<std::vector<double> *>(pData)->push_back(dfComplete);
    return TRUE;
}

TEST(MDStatistics, ProgressAndStoredStatistics)
{
    // 4 chunks of 2 doubles.
    Grid g({8}, VDT_Float64, std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8},
           std::vector<uint8_t>(8, 1));
    TempDir oDir;
    auto poPam = std::make_shared<VOXAPamMultiDim>(oDir.Path() + "/f");
    auto poArray = TestPamArray::Create("a", g.poData, g.poMask, poPam);
    QOXConfigOptionSetter oSwath("VOXA_SWATH_SIZE", "16", false);

    Stats s;
    // Without force and without stored statistics: warning, no output.
    EXPECT_EQ(poArray->GetStatistics(false, false, &s.dfMin, &s.dfMax,
                                     &s.dfMean, &s.dfStdDev, &s.nCount,
                                     nullptr, nullptr),
              QE_Warning);
    EXPECT_EQ(s.dfMin, -7);

    std::vector<double> adf;
    EXPECT_FALSE(Compute(*poArray, s, false, StopAtHalf, &adf));
    EXPECT_EQ(adf, (std::vector<double>{0.25, 0.5}));
    EXPECT_EQ(poArray->GetStatistics(true, false, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr),
              QE_Warning);

    adf.clear();
    ASSERT_TRUE(Compute(*poArray, s, true, Record, &adf));
    EXPECT_EQ(adf, (std::vector<double>{0.25, 0.5, 0.75, 1.0}));

    // Stored as approximate: only returned when that is acceptable.
    Stats got;
    EXPECT_EQ(poArray->GetStatistics(true, false, &got.dfMin, &got.dfMax,
                                     &got.dfMean, &got.dfStdDev, &got.nCount,
                                     nullptr, nullptr),
              QE_None);
    EXPECT_EQ(got.dfMax, 8);
    EXPECT_EQ(got.nCount, 8u);
    EXPECT_EQ(poArray->GetStatistics(false, false, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr),
              QE_Warning);

    poArray->ClearStatistics();
    EXPECT_EQ(poArray->GetStatistics(true, false, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr),
              QE_Warning);

    // Without a store nothing is kept, and nothing fails.
    auto poNoPam = TestPamArray::Create("b", g.poData, g.poMask);
    EXPECT_TRUE(Compute(*poNoPam, s));
    EXPECT_FALSE(poNoPam->SetSpatialRef(nullptr));
    EXPECT_FALSE(poNoPam->GetSpatialRef());
}

std::string ReadText(const std::string &osPath)
{
    std::ifstream oIn(osPath);
    return std::string(std::istreambuf_iterator<char>(oIn),
                       std::istreambuf_iterator<char>());
}

TEST(MDStatistics, SideFile)
{
    TempDir oDir;
    ASSERT_FALSE(oDir.Path().empty());
    const std::string osFile = oDir.Path() + "/data.nc";
    voxatest::WriteFile(osFile + ".aux.xml",
                        "<PAMDataset>\n"
                        "  <Metadata><MDI key=\"k\">v</MDI></Metadata>\n"
                        "  <Array><Statistics/></Array>\n"
                        "  <Array name=\"/old\"><SRS dataAxisToSRSAxisMapping="
                        "\"2,1\">EPSG:4326</SRS></Array>\n"
                        "</PAMDataset>\n");
    {
        auto poPam = std::make_shared<VOXAPamMultiDim>(osFile);
        auto poOld = poPam->GetSpatialRef("/old");
        ASSERT_TRUE(poOld);
        EXPECT_EQ(poOld->GetDataAxisToSRSAxisMapping(),
                  (std::vector<int>{2, 1}));
        poPam->SetStatistics("/b", false, 1, 2, 1.5, 0.5, 10);
        poPam->SetStatistics("/a", true, -1, 1, 0.125, 0.25, 3);
        ZEKSpatialReference oSRS;
        ASSERT_EQ(oSRS.SetFromUserInput("EPSG:32631"), ZEKERR_NONE);
        oSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
        poPam->SetSpatialRef("/a", &oSRS);
        ZEKSpatialReference oEpoch;
        ASSERT_EQ(oEpoch.SetFromUserInput("EPSG:4326"), ZEKERR_NONE);
        oEpoch.SetCoordinateEpoch(2021.5);
        poPam->SetSpatialRef("/b", &oEpoch);
        poPam->SetSpatialRef("/old", nullptr);
    }

    const std::string osXML = ReadText(osFile + ".aux.xml");
    const size_t nMeta = osXML.find("<Metadata>");
    const size_t nA = osXML.find("<Array name=\"/a\">");
    const size_t nB = osXML.find("<Array name=\"/b\">");
    ASSERT_NE(nMeta, std::string::npos) << osXML;
    ASSERT_NE(nA, std::string::npos) << osXML;
    ASSERT_NE(nB, std::string::npos) << osXML;
    EXPECT_LT(nMeta, nA);
    EXPECT_LT(nA, nB);
    EXPECT_NE(osXML.find("<MDI key=\"k\">v</MDI>"), std::string::npos);
    EXPECT_NE(osXML.find("<Array name=\"/old\" />"), std::string::npos)
        << osXML;
    // The nameless record is gone.
    EXPECT_EQ(osXML.find("<Array>"), std::string::npos);
    EXPECT_NE(osXML.find("coordinateEpoch=\"2021.5\""), std::string::npos);
    EXPECT_EQ(osXML.find("coordinateEpoch", nA), osXML.rfind("coordinateEpoch"));
    EXPECT_NE(osXML.find("dataAxisToSRSAxisMapping=\"1,2\""),
              std::string::npos);
    EXPECT_NE(osXML.find("<ApproxStats>1</ApproxStats>"), std::string::npos);
    EXPECT_NE(osXML.find("<Mean>0.125</Mean>"), std::string::npos);
    EXPECT_NE(osXML.find("<ValidSampleCount>10</ValidSampleCount>"),
              std::string::npos);

    // A new store reads back what was written.
    auto poPam = std::make_shared<VOXAPamMultiDim>(osFile);
    Stats s;
    EXPECT_EQ(poPam->GetStatistics("/a", false, &s.dfMin, nullptr, nullptr,
                                   nullptr, nullptr),
              QE_Failure);
    EXPECT_EQ(poPam->GetStatistics("/a", true, &s.dfMin, &s.dfMax, &s.dfMean,
                                   &s.dfStdDev, &s.nCount),
              QE_None);
    EXPECT_EQ(s.dfMin, -1);
    EXPECT_EQ(s.dfMean, 0.125);
    EXPECT_EQ(s.nCount, 3u);
    auto poSRS = poPam->GetSpatialRef("/b");
    ASSERT_TRUE(poSRS);
    EXPECT_EQ(poSRS->GetCoordinateEpoch(), 2021.5);
    EXPECT_FALSE(poPam->GetSpatialRef("/old"));
}

TEST(MDStatistics, MissingOrBrokenSideFileIsSilent)
{
    TempDir oDir;
    const std::string osFile = oDir.Path() + "/x.nc";
    voxatest::WriteFile(osFile + ".aux.xml", "<PAMDataset><unclosed");
    ErrorCollector oErrors;
    VOXAPamMultiDim oPam(osFile);
    EXPECT_EQ(oPam.GetStatistics("/a", true, nullptr, nullptr, nullptr,
                                 nullptr, nullptr),
              QE_Failure);
    VOXAPamMultiDim oMissing(oDir.Path() + "/none.nc");
    EXPECT_FALSE(oMissing.GetSpatialRef("/a"));
    EXPECT_TRUE(oErrors.m_aoErrors.empty());
}

TEST(MDCache, Failures)
{
    Grid g({4}, VDT_Int32, std::vector<int32_t>{1, 2, 3, 4},
           std::vector<uint8_t>{1, 1, 1, 1});
    {
        auto poArray = TestPamArray::Create("a", g.poData, g.poMask);
        ErrorCollector oErrors;
        EXPECT_FALSE(poArray->Cache());
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic,
                                "Cannot cache an array with an empty filename"));
    }
    {
        TempDir oDir;
        auto poArray = TestPamArray::Create("a", g.poData, g.poMask, nullptr,
                                            oDir.Path() + "/f.nc");
        ErrorCollector oErrors;
        EXPECT_FALSE(poArray->Cache());
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic,
                                "Cannot get driver netCDF"));
        // Reads look for no cache without creating one.
        int32_t an[4] = {};
        const uint64_t start = 0;
        const size_t count = 4;
        EXPECT_TRUE(poArray->Read(&start, &count, nullptr, nullptr,
                                  EDT::Create(VDT_Int32), an));
        EXPECT_EQ(an[3], 4);
        VUQStatBufL sStat;
        EXPECT_NE(VUQStatL((oDir.Path() + "/f.nc.gmac").c_str(), &sStat), 0);
    }
}

/* The cache driver: every dataset it creates shows the same in-memory root
 * group, which records the creation options of its arrays. */
class CacheRootGroup final : public MEMGroup
{
  public:
    CacheRootGroup() : MEMGroup(std::string(), nullptr)
    {
    }
    std::vector<std::string> aosOptions{};
    std::shared_ptr<VOXAMDArray> CreateMDArray(
        const std::string &osName,
        const std::vector<std::shared_ptr<VOXADimension>> &aoDimensions,
        const VOXAExtendedDataType &oDataType,
        QSLConstList papszOptions) override
    {
        aosOptions.clear();
        for (QSLConstList p = papszOptions; p && *p; ++p)
            aosOptions.push_back(*p);
        return MEMGroup::CreateMDArray(osName, aoDimensions, oDataType,
                                       nullptr);
    }
};

std::shared_ptr<CacheRootGroup> &CacheRoot()
{
    static std::shared_ptr<CacheRootGroup> poRoot;
    return poRoot;
}

class CacheDataset final : public voxatest::TestDataset
{
  public:
    std::shared_ptr<VOXAGroup> GetRootGroup() const override
    {
        return CacheRoot();
    }
};

VOXADataset *CreateCacheDataset(const char *, QSLConstList, QSLConstList)
{
    return new CacheDataset();
}

/* An array with a block size of 0 along its first dimension. */
class BlockedArray final : public VOXAPamMDArray
{
    std::shared_ptr<VOXAMDArray> m_poData;
    std::string m_osFilename;

  protected:
    BlockedArray(const std::shared_ptr<VOXAMDArray> &poData,
                 const std::string &osFilename)
        : VOXAAbstractMDArray("/", "my.var"),
          VOXAPamMDArray("/", "my.var", nullptr), m_poData(poData),
          m_osFilename(osFilename)
    {
    }
    bool IRead(const uint64_t *arrayStartIdx, const size_t *count,
               const int64_t *arrayStep, const ptrdiff_t *bufferStride,
               const VOXAExtendedDataType &bufferDataType,
               void *pDstBuffer) const override
    {
        return m_poData->Read(arrayStartIdx, count, arrayStep, bufferStride,
                              bufferDataType, pDstBuffer);
    }

  public:
    static std::shared_ptr<BlockedArray>
    Create(const std::shared_ptr<VOXAMDArray> &poData,
           const std::string &osFilename)
    {
        auto p = std::shared_ptr<BlockedArray>(
            new BlockedArray(poData, osFilename));
        p->SetSelf(p);
        return p;
    }
    bool IsWritable() const override
    {
        return false;
    }
    const std::string &GetFilename() const override
    {
        return m_osFilename;
    }
    const std::vector<std::shared_ptr<VOXADimension>> &
    GetDimensions() const override
    {
        return m_poData->GetDimensions();
    }
    const VOXAExtendedDataType &GetDataType() const override
    {
        return m_poData->GetDataType();
    }
    std::vector<uint64_t> GetBlockSize() const override
    {
        return {0, 512};
    }
};

TEST(MDCache, CopiesIntoTheCacheDriver)
{
    auto poDrv = new VOXADriver();
    poDrv->SetDescription("netCDF");
    poDrv->CreateMultiDimensionalFunc = CreateCacheDataset;
    GetVOXADriverManager()->RegisterDriver(poDrv);
    CacheRoot() = std::make_shared<CacheRootGroup>();

    auto poRoot = std::make_shared<MEMGroup>(std::string(), nullptr);
    auto poY = poRoot->CreateDimension("y", "", "", 10);
    auto poX = poRoot->CreateDimension("x", "", "", 1000);
    auto poData = poRoot->CreateMDArray("v", {poY, poX}, EDT::Create(VDT_Int16));
    std::vector<int16_t> values(10 * 1000);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<int16_t>(i % 3000);
    const uint64_t start[2] = {0, 0};
    const size_t count[2] = {10, 1000};
    ASSERT_TRUE(poData->Write(start, count, nullptr, nullptr,
                              EDT::Create(VDT_Int16), values.data()));

    TempDir oDir;
    auto poArray = BlockedArray::Create(poData, oDir.Path() + "/f.nc");
    {
        ErrorCollector oErrors;
        QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
        ASSERT_TRUE(poArray->Cache());
        EXPECT_TRUE(voxatest::Contains(
            oErrors.Debug(), "Creating cache " + oDir.Path() + "/f.nc.gmac"));
    }
    EXPECT_EQ(CacheRoot()->aosOptions,
              (std::vector<std::string>{"COMPRESS=DEFLATE", "BLOCKSIZE=10,512"}));
    auto poCached = CacheRoot()->OpenMDArray("_my_var");
    ASSERT_TRUE(poCached);
    ASSERT_EQ(poCached->GetDimensionCount(), 2u);
    EXPECT_EQ(poCached->GetDimensions()[1]->GetName(), "_my_var_1");
    std::vector<int16_t> got(values.size());
    ASSERT_TRUE(poCached->Read(start, count, nullptr, nullptr,
                               EDT::Create(VDT_Int16), got.data()));
    EXPECT_EQ(got, values);

    {
        ErrorCollector oErrors;
        EXPECT_FALSE(poArray->Cache());
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Unsupported,
                                "An array with same name _my_var already "
                                "exists in " +
                                    oDir.Path() + "/f.nc.gmac"));
    }

    // A caller's block size goes through unchanged.
    CacheRoot() = std::make_shared<CacheRootGroup>();
    const char *const apszOptions[] = {"BLOCKSIZE=1,2", nullptr};
    ASSERT_TRUE(poArray->Cache(apszOptions));
    EXPECT_EQ(CacheRoot()->aosOptions,
              (std::vector<std::string>{"COMPRESS=DEFLATE", "BLOCKSIZE=1,2"}));

    CacheRoot().reset();
    GetVOXADriverManager()->DeregisterDriver(poDrv);
    delete poDrv;
}

}  // namespace
