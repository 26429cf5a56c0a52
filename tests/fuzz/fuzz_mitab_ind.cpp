// libFuzzer target for MapInfo ".ind" attribute index files: the input
// after the leading byte is written to "/vuqmem/" and opened; every index
// is searched for keys taken from its root node and for built keys, each
// search followed by FindNext. With bit 0 of the leading byte set, the
// file is then reopened for update and entries are added and searched
// again. Bits 1-3 pick the field type announced with SetKeyFieldType.
// Build and run:
// cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang
//   -DCMAKE_CXX_COMPILER=clang++ -DVOXA_SANITIZE=address
//   -DVOXA_BUILD_FUZZERS=ON
// ninja -C build-fuzz fuzz_mitab_ind && build-fuzz/tests/fuzz/fuzz_mitab_ind
//   /tmp/ind tests/fuzz/corpus/fuzz_mitab_ind -max_total_time=600
#include "../../zek/zeksf_frmts/mitab/mitab_priv.h"

#include "fuzz_util.h"

#include "qox_error.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{
const char *const pszPath = "/vuqmem/fuzz_mitab_ind.ind";

void SearchAll(TABINDFile &oFile)
{
    for (int iIndex = 1; iIndex <= oFile.GetNumIndexes(); iIndex++)
    {
        TABINDNode *poRoot = oFile.GetRootNode(iIndex);
        if (poRoot == nullptr)
            continue;
        std::vector<uint8_t> abyKey(
            static_cast<size_t>(poRoot->GetKeyLength()) + 1, 0);
        std::vector<std::vector<uint8_t>> aoKeys;
        for (int i = 0; i < poRoot->GetNumEntries() && i < 8; i++)
        {
            if (poRoot->ReadEntry(i, abyKey.data()) >= -1)
                aoKeys.push_back(abyKey);
        }
        for (int32_t nValue : {0, 1, -1, 7, 1000000})
        {
            const uint8_t *p = oFile.BuildKey(iIndex, nValue);
            if (p != nullptr)
                aoKeys.emplace_back(p, p + abyKey.size());
        }
        const uint8_t *p = oFile.BuildKey(iIndex, 2.5);
        if (p != nullptr)
            aoKeys.emplace_back(p, p + abyKey.size());
        p = oFile.BuildKey(iIndex, "ABC");
        if (p != nullptr)
            aoKeys.emplace_back(p, p + abyKey.size());

        for (const auto &oKey : aoKeys)
        {
            int32_t n = oFile.FindFirst(iIndex, oKey.data());
            for (int nSteps = 0; n > 0 && nSteps < 2000; nSteps++)
                n = oFile.FindNext(iIndex, oKey.data());
        }
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    if (nSize < 1 || nSize > 1024 * 1024)
        return 0;
    const uint8_t nMode = pabyData[0];
    voxafuzz::WriteFile(pszPath, pabyData + 1, nSize - 1);

    QOXPushErrorHandler(QOXQuietErrorHandler);
    {
        TABINDFile oFile;
        if (oFile.Open(pszPath, "r", true) == 0)
        {
            const TABNativeType eType =
                static_cast<TABNativeType>(1 + ((nMode >> 1) & 7));
            for (int i = 1; i <= oFile.GetNumIndexes(); i++)
                oFile.SetKeyFieldType(i, eType);
            SearchAll(oFile);
            oFile.Close();
        }
    }
    if (nMode & 1)
    {
        TABINDFile oFile;
        if (oFile.Open(pszPath, "r+", true) == 0)
        {
            for (int iIndex = 1; iIndex <= oFile.GetNumIndexes(); iIndex++)
            {
                for (int i = 0; i < 100; i++)
                {
                    const uint8_t *p = oFile.BuildKey(iIndex, i % 17);
                    if (p == nullptr || oFile.AddEntry(iIndex, p, i + 1) != 0)
                        break;
                }
            }
            SearchAll(oFile);
            oFile.Close();
        }
    }
    QOXPopErrorHandler();
    VUQUnlink(pszPath);
    return 0;
}
