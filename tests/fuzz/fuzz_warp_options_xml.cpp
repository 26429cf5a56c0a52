// libFuzzer target for the XML form of a warp request, as a warped virtual
// dataset carries it: the record is rebuilt (band lists, nodata values,
// options, cutline, transformer) and, when it loads, written again.
// Dataset names are dropped first so that the fuzzer cannot make the reader
// open arbitrary files of the machine.
// Build and run:
// cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang
//   -DCMAKE_CXX_COMPILER=clang++ -DVOXA_SANITIZE=address
//   -DVOXA_BUILD_FUZZERS=ON
// ninja -C build-fuzz fuzz_warp_options_xml &&
//   build-fuzz/tests/fuzz/fuzz_warp_options_xml
//   tests/fuzz/corpus/fuzz_warp_options_xml
//   -dict=tests/fuzz/fuzz_warp_options_xml.dict -max_total_time=600
#include "qox_error.h"
#include "qox_minixml.h"
#include "qox_string.h"
#include "voxawarper.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
void DropDatasetNames(QOXXMLNode *psRoot)
{
    for (const char *pszName : {"SourceDataset", "DestinationDataset"})
    {
        while (QOXXMLNode *ps = QOXSearchXMLNode(psRoot, pszName))
        {
            // Only a direct child of some element can be found again.
            bool bRemoved = false;
            std::vector<QOXXMLNode *> apoStack{psRoot};
            while (!apoStack.empty() && !bRemoved)
            {
                QOXXMLNode *psParent = apoStack.back();
                apoStack.pop_back();
                for (QOXXMLNode *psChild = psParent->psFirstChild; psChild;
                     psChild = psChild->psNextSibling)
                {
                    if (psChild == ps)
                    {
                        QOXRemoveXMLChild(psParent, ps);
                        QOXDestroyXMLNode(ps);
                        bRemoved = true;
                        break;
                    }
                    apoStack.push_back(psChild);
                }
            }
            if (!bRemoved)
                return;
        }
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    QOXPushErrorHandler(QOXQuietErrorHandler);
    std::string osText(reinterpret_cast<const char *>(pabyData), nSize);
    QOXXMLNode *psTree = QOXParseXMLString(osText.c_str());
    if (psTree != nullptr && psTree->eNodeType == QXT_Element)
    {
        DropDatasetNames(psTree);
        VOXAWarpOptions *psWO = VOXADeserializeWarpOptions(psTree);
        if (psWO != nullptr)
        {
            QOXXMLNode *psOut = VOXASerializeWarpOptions(psWO);
            QOXDestroyXMLNode(psOut);
            if (psWO->pTransformerArg != nullptr)
                VOXADestroyTransformer(psWO->pTransformerArg);
            VOXADestroyWarpOptions(psWO);
        }
    }
    if (psTree != nullptr)
        QOXDestroyXMLNode(psTree);
    QOXPopErrorHandler();
    return 0;
}
