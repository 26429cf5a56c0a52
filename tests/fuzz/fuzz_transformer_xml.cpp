// libFuzzer target for the XML form of transformers (as warp options and
// virtual rasters carry it): the text is parsed, rebuilt with
// VOXADeserializeTransformer, and what comes back transforms a row of
// points both ways, is serialised, cloned, scaled and destroyed. Build and
// run:
// cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang
//   -DCMAKE_CXX_COMPILER=clang++ -DVOXA_SANITIZE=address
//   -DVOXA_BUILD_FUZZERS=ON
// ninja -C build-fuzz fuzz_transformer_xml && build-fuzz/tests/fuzz/fuzz_transformer_xml
//   tests/fuzz/corpus/fuzz_transformer_xml -dict=tests/fuzz/fuzz_transformer_xml.dict
//   -max_total_time=600
#include "qox_error.h"
#include "qox_minixml.h"
#include "voxa_alg.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{

void UseBothWays(VOXATransformerFunc pfn, void *pArg)
{
    constexpr int N = 24;
    double x[N], y[N], z[N];
    int ok[N];
    for (const int bDstToSrc : {FALSE, TRUE})
    {
        for (int i = 0; i < N; ++i)
        {
            x[i] = i * 3.5;
            y[i] = 12.5;
            z[i] = 0.0;
            ok[i] = 0;
        }
        pfn(pArg, bDstToSrc, N, x, y, z, ok);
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
    const std::string osText(reinterpret_cast<const char *>(pabyData), nSize);
    QOXXMLNode *psTree = QOXParseXMLString(osText.c_str());
    if (psTree == nullptr)
        return 0;

    VOXATransformerFunc pfn = nullptr;
    void *pArg = nullptr;
    const QOXErr eErr = VOXADeserializeTransformer(psTree, &pfn, &pArg);
    QOXDestroyXMLNode(psTree);
    if (pArg == nullptr)
        return 0;
    if (eErr == QE_None && pfn != nullptr)
    {
        UseBothWays(pfn, pArg);
        QOXXMLNode *psBack = VOXASerializeTransformer(pfn, pArg);
        QOXDestroyXMLNode(psBack);
        void *pClone = VOXACloneTransformer(pArg);
        if (pClone != nullptr)
        {
            UseBothWays(pfn, pClone);
            VOXADestroyTransformer(pClone);
        }
        void *pScaled = VOXACreateSimilarTransformer(pArg, 2.0, 3.0);
        if (pScaled != nullptr)
        {
            UseBothWays(pfn, pScaled);
            VOXADestroyTransformer(pScaled);
        }
        if (pfn == VOXAGenImgProjTransform)
        {
            double dfX = 3.0;
            double dfY = 45.0;
            VOXAGenImgProjTransformerLonLatToDest(pArg, &dfX, &dfY);
            VOXATransformerIsIntegerTranslation(pfn, pArg);
        }
    }
    VOXADestroyTransformer(pArg);
    return 0;
}
