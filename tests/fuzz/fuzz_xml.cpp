// libFuzzer target for the XML parser and serialiser, fed through the
// in-memory file layer. Build and run (from the repository root):
// CC=clang CXX=clang++ cmake -S . -B build-xml-fuzz -G Ninja -DVOXA_BUILD_TESTS=OFF -DVOXA_BUILD_DEMO=OFF -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" && ninja -C build-xml-fuzz voxa_static && clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -Iport tests/fuzz/fuzz_xml.cpp build-xml-fuzz/libvoxa_static.a $(pkg-config --libs proj json-c libxml-2.0) -lz -lpthread -ldl -o build-xml-fuzz/fuzz_xml && build-xml-fuzz/fuzz_xml -max_total_time=600 -max_len=4096
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_minixml.h"
#include "qox_vuq.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{

const char *const FUZZ_XML_PATH = "/vuqmem/fuzz_xml.xml";

// Text form of a tree; "" when serialising failed.
char *SerializeOrEmpty(const QOXXMLNode *psTree)
{
    char *psz = QOXSerializeXMLTree(psTree);
    return psz != nullptr ? psz : QOXStrdup("");
}

void Exercise(QOXXMLNode *psTree)
{
    char *pszText = SerializeOrEmpty(psTree);

    // A copy prints exactly as the original.
    QOXXMLNode *psCopy = QOXCloneXMLTree(psTree);
    char *pszCopyText = SerializeOrEmpty(psCopy);
    if (strcmp(pszText, pszCopyText) != 0)
        abort();
    VUQFree(pszCopyText);

    // The queries never fail on whatever the parser made.
    QOXXMLNode *psRoot = psCopy;
    for (QOXXMLNode *ps = psCopy; ps != nullptr; ps = ps->psNextSibling)
    {
        if (ps->eNodeType == QXT_Element && ps->pszValue[0] != '?')
        {
            psRoot = ps;
            break;
        }
    }
    QOXGetXMLValue(psRoot, nullptr, nullptr);
    if (psRoot->psFirstChild != nullptr)
    {
        const char *pszChild = psRoot->psFirstChild->pszValue;
        QOXGetXMLNode(psRoot, pszChild);
        QOXGetXMLValue(psRoot, pszChild, nullptr);
        QOXSearchXMLNode(psRoot, pszChild);
    }
    QOXSearchXMLNode(psCopy, "=a");
    QOXStripXMLNamespace(psCopy, nullptr, TRUE);
    QOXDestroyXMLNode(psCopy);

    // What was written parses again.
    QOXXMLNode *psAgain = QOXParseXMLString(pszText);
    if (psAgain != nullptr)
    {
        char *pszAgain = SerializeOrEmpty(psAgain);
        VUQFree(pszAgain);
        QOXDestroyXMLNode(psAgain);
    }
    VUQFree(pszText);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    QOXSetErrorHandler(QOXQuietErrorHandler);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    VUQLFILE *fp = VUQFileFromMemBuffer(
        FUZZ_XML_PATH, const_cast<uint8_t *>(pabyData), nSize, FALSE);
    if (fp == nullptr)
        return 0;
    VUQFCloseL(fp);

    QOXXMLNode *psTree = QOXParseXMLFile(FUZZ_XML_PATH);
    VUQUnlink(FUZZ_XML_PATH);
    if (psTree != nullptr)
    {
        Exercise(psTree);
        QOXDestroyXMLNode(psTree);
    }
    QOXErrorReset();
    return 0;
}
