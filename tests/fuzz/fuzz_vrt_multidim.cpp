// libFuzzer target for multidimensional virtual raster documents. The input
// is split at the line "@@\n" into two documents written as
// "/vuqmem/fuzz_vrt_md/a.vrt" and "b.vrt" (so that slab sources of the first
// can name the second); the first is opened for multidimensional access and
// its whole tree walked: groups, dimensions with their indexing variables,
// attributes, and small windows of every array read forwards, backwards and
// with a step. The tree is then written back as "xml:VRT". A leading byte
// picks read-only or update access (update rewrites the document).
// Build and run: configure with clang, -DVOXA_BUILD_FUZZERS=ON and
// -DVOXA_SANITIZE=address, then
//   build-fuzz/tests/fuzz/fuzz_vrt_multidim /tmp/vrtmd
//       tests/fuzz/corpus/fuzz_vrt_multidim
//       -dict=tests/fuzz/fuzz_vrt_multidim.dict -max_total_time=600
#include "voxa_priv.h"
#include "voxa_frmts.h"
#include "voxa_multidim.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_vuq.h"

#include "fuzz_util.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

using voxafuzz::WriteFile;

void ReadAttributes(const std::vector<std::shared_ptr<VOXAAttribute>> &apo)
{
    for (const auto &poAttr : apo)
    {
        if (poAttr->GetTotalElementsCount() > 1000)
            continue;
        poAttr->ReadAsString();
        poAttr->ReadAsDoubleArray();
        poAttr->ReadAsStringArray();
    }
}

/* Windows of at most 3 elements per axis: from the start, backwards from
 * the end, and every second element. */
void ReadArray(const std::shared_ptr<VOXAMDArray> &poArray)
{
    const auto &dims = poArray->GetDimensions();
    const size_t nDims = dims.size();
    if (nDims > 6)
        return;
    std::vector<uint64_t> anStart(nDims), anEnd(nDims);
    std::vector<size_t> anCount(nDims);
    std::vector<int64_t> anBack(nDims, -1), anTwo(nDims, 2);
    size_t nTotal = 1;
    for (size_t i = 0; i < nDims; ++i)
    {
        const uint64_t nSize = dims[i]->GetSize();
        anCount[i] = static_cast<size_t>(std::min<uint64_t>(nSize, 3));
        anEnd[i] = nSize - 1;
        nTotal *= anCount[i];
    }
    const bool bString = poArray->GetDataType().GetClass() == VEC_String;
    const auto oType = bString ? VOXAExtendedDataType::CreateString()
                               : VOXAExtendedDataType::Create(VDT_Float64);
    std::vector<double> adfBuf(nTotal + 1);
    auto Run = [&](const uint64_t *panStart, const int64_t *panStep)
    {
        std::fill(adfBuf.begin(), adfBuf.end(), 0.0);
        const bool bOK = poArray->Read(panStart, anCount.data(), panStep,
                                       nullptr, oType, adfBuf.data());
        if (bOK && bString)
        {
            for (size_t i = 0; i < nTotal; ++i)
                oType.FreeDynamicMemory(&adfBuf[i]);
        }
    };
    Run(anStart.data(), nullptr);
    Run(anEnd.data(), anBack.data());
    for (size_t i = 0; i < nDims; ++i)
        anCount[i] = dims[i]->GetSize() >= 6 ? 3 : 1;
    nTotal = 1;
    for (size_t n : anCount)
        nTotal *= n;
    Run(anStart.data(), anTwo.data());

    ReadAttributes(poArray->GetAttributes());
    poArray->GetSpatialRef();
    poArray->GetNoDataValueAsDouble();
    for (const auto &poDim : dims)
        poDim->GetIndexingVariable();
}

void WalkGroup(const std::shared_ptr<VOXAGroup> &poGroup, int nDepth)
{
    if (poGroup == nullptr || nDepth > 8)
        return;
    ReadAttributes(poGroup->GetAttributes());
    for (const auto &poDim : poGroup->GetDimensions())
    {
        if (auto poVar = poDim->GetIndexingVariable())
            ReadArray(poVar);
    }
    for (const auto &osName : poGroup->GetMDArrayNames())
    {
        if (auto poArray = poGroup->OpenMDArray(osName))
            ReadArray(poArray);
    }
    for (const auto &osName : poGroup->GetGroupNames())
        WalkGroup(poGroup->OpenGroup(osName), nDepth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    static bool bInit = []
    {
        QOXSetConfigOption("VOXA_CACHEMAX", "16");
        VOXARegister_VRT();
        VOXARegister_GTiff();
        VOXARegister_MEM();
        return true;
    }();
    (void)bInit;
    if (nSize < 1)
        return 0;

    const bool bUpdate = (pabyData[0] & 1) != 0;
    const std::string osInput(reinterpret_cast<const char *>(pabyData) + 1,
                              nSize - 1);
    const size_t nSep = osInput.find("@@\n");
    const std::string osFirst = osInput.substr(0, nSep);
    const std::string osSecond =
        nSep == std::string::npos ? std::string() : osInput.substr(nSep + 3);

    VUQMkdir("/vuqmem/fuzz_vrt_md", 0755);
    WriteFile("/vuqmem/fuzz_vrt_md/a.vrt", osFirst);
    WriteFile("/vuqmem/fuzz_vrt_md/b.vrt", osSecond);

    QOXPushErrorHandler(QOXQuietErrorHandler);
    const char *const apszAllowed[] = {"VRT", nullptr};
    VOXADataset *poDS = VOXADataset::Open(
        "/vuqmem/fuzz_vrt_md/a.vrt",
        VOXA_OF_MULTIDIM_RASTER | (bUpdate ? VOXA_OF_UPDATE : 0),
        apszAllowed);
    if (poDS != nullptr)
    {
        auto poRoot = poDS->GetRootGroup();
        WalkGroup(poRoot, 0);
        poDS->GetMetadata("xml:VRT");
        if (bUpdate && poRoot)
        {
            poRoot->CreateAttribute("fuzz", {}, VOXAExtendedDataType::Create(
                                                    VDT_Int32));
            poDS->FlushCache(false);
        }
        poRoot.reset();
        poDS->ReleaseRef();
    }
    QOXPopErrorHandler();
    VUQRmdirRecursive("/vuqmem/fuzz_vrt_md");
    return 0;
}
