// libFuzzer target for multidimensional view expressions ("[1,::-2,...]",
// "newaxis", field names of compound arrays): each line of the input is a
// view applied to the result of the previous line, starting from an
// in-memory 3-D array of numbers and from a 2-D array of a compound type.
// Every view that forms is read whole and written back. Build and run:
// cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang
//   -DCMAKE_CXX_COMPILER=clang++ -DVOXA_SANITIZE=address
//   -DVOXA_BUILD_FUZZERS=ON
// ninja -C build-fuzz fuzz_mdim_view && build-fuzz/tests/fuzz/fuzz_mdim_view
//   tests/fuzz/corpus/fuzz_mdim_view -dict=tests/fuzz/fuzz_mdim_view.dict
//   -max_total_time=600
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "voxa_mem_md.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace
{

using EDT = VOXAExtendedDataType;

std::vector<std::shared_ptr<VOXADimension>>
Dims(const std::vector<uint64_t> &anSizes)
{
    static const char *const apszNames[] = {"t", "y", "x"};
    const size_t nOffset = 3 - anSizes.size();
    std::vector<std::shared_ptr<VOXADimension>> apoDims;
    for (size_t i = 0; i < anSizes.size(); ++i)
        apoDims.push_back(std::make_shared<MEMDimension>(
            "/", apszNames[nOffset + i], "", "", anSizes[i]));
    return apoDims;
}

std::shared_ptr<VOXAMDArray> NumericArray()
{
    auto poArray =
        MEMMDArray::Create("/", "num", Dims({3, 4, 5}), EDT::Create(VDT_Int16));
    if (!poArray->Init())
        return nullptr;
    std::vector<double> adf(60);
    for (size_t i = 0; i < adf.size(); ++i)
        adf[i] = static_cast<double>(i);
    const uint64_t anStart[] = {0, 0, 0};
    const size_t anCount[] = {3, 4, 5};
    poArray->Write(anStart, anCount, nullptr, nullptr, EDT::Create(VDT_Float64),
                   adf.data());
    return poArray;
}

std::shared_ptr<VOXAMDArray> CompoundArray()
{
    std::vector<std::unique_ptr<VOXAEDTComponent>> apoComps;
    apoComps.emplace_back(new VOXAEDTComponent("a", 0, EDT::Create(VDT_Int32)));
    apoComps.emplace_back(
        new VOXAEDTComponent("b c", 8, EDT::Create(VDT_Float64)));
    auto poArray = MEMMDArray::Create(
        "/", "cmp", Dims({2, 3}), EDT::Create("ab", 16, std::move(apoComps)));
    if (!poArray->Init())
        return nullptr;
    return poArray;
}

/* The whole array read in its own type, then written back. */
void ReadAndWrite(VOXAMDArray &oArray)
{
    const auto &apoDims = oArray.GetDimensions();
    std::vector<uint64_t> anStart(apoDims.size(), 0);
    std::vector<size_t> anCount;
    uint64_t nTotal = 1;
    for (const auto &poDim : apoDims)
    {
        anCount.push_back(static_cast<size_t>(poDim->GetSize()));
        nTotal *= poDim->GetSize();
    }
    const EDT &oType = oArray.GetDataType();
    if (nTotal == 0 || nTotal > 100000 || oType.GetSize() == 0)
        return;
    std::vector<uint8_t> abyBuffer(static_cast<size_t>(nTotal) *
                                   oType.GetSize());
    if (oArray.Read(anStart.data(), anCount.data(), nullptr, nullptr, oType,
                    abyBuffer.data()))
    {
        oArray.Write(anStart.data(), anCount.data(), nullptr, nullptr, oType,
                     abyBuffer.data());
    }
    if (oType.GetClass() == VEC_Numeric)
    {
        std::vector<double> adf(static_cast<size_t>(nTotal));
        oArray.Read(anStart.data(), anCount.data(), nullptr, nullptr,
                    EDT::Create(VDT_Float64), adf.data());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    static bool bInit = false;
    if (!bInit)
    {
        bInit = true;
        QOXSetErrorHandler(QOXQuietErrorHandler);
    }
    const std::string osInput(reinterpret_cast<const char *>(pabyData), nSize);
    const QOXStringList aosLines(
        QSLTokenizeString2(osInput.c_str(), "\n", QSLT_KEEP_EMPTY_TOKENS),
        TRUE);

    for (auto poStart : {NumericArray(), CompoundArray()})
    {
        std::shared_ptr<VOXAMDArray> poArray = poStart;
        for (int i = 0; poArray && i < aosLines.size() && i < 4; ++i)
        {
            std::vector<VOXAMDArray::ViewSpec> aoSpecs;
            poArray = poArray->GetView(aosLines[i], (i % 2) == 0, aoSpecs);
            if (poArray)
                ReadAndWrite(*poArray);
        }
    }
    QOXErrorReset();
    return 0;
}
