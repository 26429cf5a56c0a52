// Helpers of the multidimensional virtual raster tests: a test-only driver
// "MDTEST" that opens names "MDTEST:<anything>" as a fresh in-memory
// multidimensional dataset holding fixed arrays (so that slab sources can
// name in-memory arrays), counts of its opens, and document helpers.
#ifndef VRT_MULTIDIM_TEST_UTIL_H_INCLUDED
#define VRT_MULTIDIM_TEST_UTIL_H_INCLUDED

#include "vrt_test_util.h"

#include "voxa_multidim.h"

#include <atomic>
#include <numeric>

namespace vrtmdtest
{

using EDT = VOXAExtendedDataType;
using vrttest::DatasetPtr;

/* Opens of MDTEST datasets since the process started. */
inline std::atomic<int> &OpenCount()
{
    static std::atomic<int> nCount{0};
    return nCount;
}

inline void WriteAll(const std::shared_ptr<VOXAMDArray> &poArray,
                     const std::vector<double> &adfValues)
{
    const size_t nDims = poArray->GetDimensionCount();
    std::vector<uint64_t> anStart(nDims, 0);
    std::vector<size_t> anCount;
    for (const auto &poDim : poArray->GetDimensions())
        anCount.push_back(static_cast<size_t>(poDim->GetSize()));
    EXPECT_TRUE(poArray->Write(anStart.data(), anCount.data(), nullptr,
                               nullptr, EDT::Create(VDT_Float64),
                               adfValues.data()));
}

/* The fixture: dimensions y=5, x=7, z=2, w=3, n=4 and the arrays
 * a[y][x] = k (row-major index), t[n] = 10 * i (Int32) and
 * c[z][w][n] = k. */
inline VOXADataset *MakeFixture()
{
    auto poMEM = static_cast<VOXADriver *>(VOXAGetDriverByName("MEM"));
    VOXADataset *poDS = poMEM->CreateMultiDimensional("", nullptr, nullptr);
    if (poDS == nullptr)
        return nullptr;
    auto poRoot = poDS->GetRootGroup();
    auto poY = poRoot->CreateDimension("y", "", "", 5);
    auto poX = poRoot->CreateDimension("x", "", "", 7);
    auto poZ = poRoot->CreateDimension("z", "", "", 2);
    auto poW = poRoot->CreateDimension("w", "", "", 3);
    auto poN = poRoot->CreateDimension("n", "", "", 4);
    auto poA =
        poRoot->CreateMDArray("a", {poY, poX}, EDT::Create(VDT_Float64));
    std::vector<double> adf(35);
    std::iota(adf.begin(), adf.end(), 0.0);
    WriteAll(poA, adf);
    auto poT = poRoot->CreateMDArray("t", {poN}, EDT::Create(VDT_Int32));
    WriteAll(poT, {0, 10, 20, 30});
    auto poC =
        poRoot->CreateMDArray("c", {poZ, poW, poN}, EDT::Create(VDT_Float32));
    adf.resize(24);
    std::iota(adf.begin(), adf.end(), 0.0);
    WriteAll(poC, adf);
    return poDS;
}

inline VOXADataset *MDTestOpen(VOXAOpenInfo *poOpenInfo)
{
    if (!STARTS_WITH(poOpenInfo->pszFilename, "MDTEST:"))
        return nullptr;
    ++OpenCount();
    return MakeFixture();
}

inline void RegisterDrivers()
{
    vrttest::RegisterDrivers();
    if (VOXAGetDriverByName("MDTEST") != nullptr)
        return;
    auto poDriver = new VOXADriver();
    poDriver->SetDescription("MDTEST");
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DCAP_MULTIDIM_RASTER, "YES");
    poDriver->OpenFunc = MDTestOpen;
    GetVOXADriverManager()->RegisterDriver(poDriver);
}

/* Opens a document (text or name) for multidimensional access. */
inline DatasetPtr OpenMD(const std::string &osName, bool bUpdate = false)
{
    RegisterDrivers();
    return DatasetPtr(VOXADataset::Open(
        osName.c_str(), VOXA_OF_MULTIDIM_RASTER | VOXA_OF_VERBOSE_ERROR |
                            (bUpdate ? VOXA_OF_UPDATE : 0)));
}

inline std::string Doc(const std::string &osGroupContent)
{
    return "<VRTDataset><Group name=\"/\">" + osGroupContent +
           "</Group></VRTDataset>";
}

/* Reads a window of an array as doubles; empty on failure. */
inline std::vector<double> ReadWindow(const std::shared_ptr<VOXAMDArray> &poArray,
                                      const std::vector<uint64_t> &anStart,
                                      const std::vector<size_t> &anCount,
                                      const std::vector<int64_t> &anStep = {},
                                      const std::vector<ptrdiff_t> &anStride = {})
{
    size_t nTotal = 1;
    for (size_t n : anCount)
        nTotal *= n;
    std::vector<double> adf(nTotal, -12345);
    if (!poArray->Read(anStart.data(), anCount.data(),
                       anStep.empty() ? nullptr : anStep.data(),
                       anStride.empty() ? nullptr : anStride.data(),
                       EDT::Create(VDT_Float64), adf.data()))
        return {};
    return adf;
}

inline std::vector<double> ReadAll(const std::shared_ptr<VOXAMDArray> &poArray)
{
    std::vector<uint64_t> anStart(poArray->GetDimensionCount(), 0);
    std::vector<size_t> anCount;
    for (const auto &poDim : poArray->GetDimensions())
        anCount.push_back(static_cast<size_t>(poDim->GetSize()));
    return ReadWindow(poArray, anStart, anCount);
}

}  // namespace vrtmdtest

#endif /* VRT_MULTIDIM_TEST_UTIL_H_INCLUDED */
