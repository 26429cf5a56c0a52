// Helpers of the array-view tests: in-memory arrays filled with their
// element index, whole-array reads, and small attribute setters.
#ifndef TEST_MD_VIEW_SUPPORT_H_INCLUDED
#define TEST_MD_VIEW_SUPPORT_H_INCLUDED

#include "voxa_mem_md.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace mdviewtest
{

using EDT = VOXAExtendedDataType;

struct DimSpec
{
    std::string osName;
    uint64_t nSize;
    std::string osType{};
    std::string osDirection{};
};

inline std::vector<std::shared_ptr<VOXADimension>>
MakeDims(const std::vector<DimSpec> &specs)
{
    std::vector<std::shared_ptr<VOXADimension>> dims;
    for (const auto &s : specs)
        dims.push_back(std::make_shared<MEMDimension>(
            "/", s.osName, s.osType, s.osDirection, s.nSize));
    return dims;
}

/* A writable in-memory array; with bFill its element k (row-major) holds
 * k converted to the array's type. */
inline std::shared_ptr<MEMMDArray> MakeArray(const std::vector<DimSpec> &specs,
                                             VOXADataType eType,
                                             const std::string &osName = "a",
                                             bool bFill = true)
{
    auto poArray =
        MEMMDArray::Create("/", osName, MakeDims(specs), EDT::Create(eType));
    EXPECT_TRUE(poArray->Init());
    if (bFill)
    {
        const size_t nElts = static_cast<size_t>(poArray->GetTotalElementsCount());
        std::vector<double> values(nElts);
        for (size_t k = 0; k < nElts; ++k)
            values[k] = static_cast<double>(k);
        std::vector<uint64_t> start(specs.size(), 0);
        std::vector<size_t> count;
        for (const auto &s : specs)
            count.push_back(static_cast<size_t>(s.nSize));
        EXPECT_TRUE(poArray->Write(start.data(), count.data(), nullptr, nullptr,
                                   EDT::Create(VDT_Float64), values.data()));
    }
    return poArray;
}

/* Writes values (row-major, as doubles) into the whole array. */
inline bool WriteAll(VOXAAbstractMDArray &oArray,
                     const std::vector<double> &values)
{
    std::vector<uint64_t> start(oArray.GetDimensionCount(), 0);
    std::vector<size_t> count;
    for (const auto &poDim : oArray.GetDimensions())
        count.push_back(static_cast<size_t>(poDim->GetSize()));
    return oArray.Write(start.data(), count.data(), nullptr, nullptr,
                        EDT::Create(VDT_Float64), values.data());
}

/* The whole array in a packed buffer of T; empty after a failed read. */
template <class T = double>
std::vector<T> ReadAll(const VOXAAbstractMDArray &oArray,
                       VOXADataType eBufType = VDT_Float64)
{
    std::vector<uint64_t> start(oArray.GetDimensionCount(), 0);
    std::vector<size_t> count;
    for (const auto &poDim : oArray.GetDimensions())
        count.push_back(static_cast<size_t>(poDim->GetSize()));
    std::vector<T> res(static_cast<size_t>(oArray.GetTotalElementsCount()));
    if (!oArray.Read(start.data(), count.data(), nullptr, nullptr,
                     EDT::Create(eBufType), res.data()))
        return {};
    return res;
}

inline std::vector<uint64_t> Shape(const VOXAAbstractMDArray &oArray)
{
    std::vector<uint64_t> res;
    for (const auto &poDim : oArray.GetDimensions())
        res.push_back(poDim->GetSize());
    return res;
}

/* A numeric attribute of the given shape holding the values. */
inline void SetAttr(VOXAMDArray &oArray, const std::string &osName,
                    VOXADataType eType, const std::vector<double> &values,
                    const std::vector<uint64_t> &anDims)
{
    auto poAttr = oArray.CreateAttribute(osName, anDims, EDT::Create(eType));
    ASSERT_NE(poAttr, nullptr) << osName;
    ASSERT_TRUE(poAttr->Write(values.data(), values.size())) << osName;
}

inline void SetScalarAttr(VOXAMDArray &oArray, const std::string &osName,
                          VOXADataType eType, double dfValue)
{
    SetAttr(oArray, osName, eType, {dfValue}, {});
}

}  // namespace mdviewtest

#endif /* TEST_MD_VIEW_SUPPORT_H_INCLUDED */
