// libFuzzer target for the XML the auxiliary side files and open requests
// carry: GCP lists (with their spatial reference), open-option lists,
// metadata domains, raster attribute tables, and option-list declarations
// against which option values are validated. Every element of the parsed
// document is handed to every reader, and what loads is serialised again.
// Build and run:
// cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang
//   -DCMAKE_CXX_COMPILER=clang++ -DVOXA_SANITIZE=address
//   -DVOXA_BUILD_FUZZERS=ON
// ninja -C build-fuzz fuzz_aux_xml && build-fuzz/tests/fuzz/fuzz_aux_xml
//   tests/fuzz/corpus/fuzz_aux_xml -dict=tests/fuzz/fuzz_aux_xml.dict
//   -max_total_time=600
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_minixml.h"
#include "qox_string.h"
#include "voxa.h"
#include "voxa_priv.h"
#include "voxa_rat.h"
#include "zek_spatialref.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{

void ReadElement(const QOXXMLNode *psNode)
{
    VOXA_GCP *pasGCPs = nullptr;
    int nGCPCount = 0;
    ZEKSpatialReference *poSRS = nullptr;
    VOXAReadGCPListXML(psNode, &pasGCPs, &nGCPCount, &poSRS);
    if (pasGCPs)
    {
        QOXXMLNode *psOut = QOXCreateXMLNode(nullptr, QXT_Element, "Out");
        VOXAWriteGCPListXML(psOut, pasGCPs, nGCPCount, poSRS);
        QOXDestroyXMLNode(psOut);
        VOXADeinitGCPs(nGCPCount, pasGCPs);
        QOXFree(pasGCPs);
    }
    if (poSRS)
        poSRS->Release();

    char **papszOpenOptions = VOXAReadOpenOptionsXML(psNode);
    if (papszOpenOptions)
    {
        QOXXMLNode *psOut = QOXCreateXMLNode(nullptr, QXT_Element, "Out");
        VOXAWriteOpenOptionsXML(psOut, papszOpenOptions);
        QOXDestroyXMLNode(psOut);
        QSLDestroy(papszOpenOptions);
    }

    VOXAMultiDomainMetadata oMD;
    if (oMD.XMLInit(psNode, TRUE))
    {
        for (char **papszDomain = oMD.GetDomainList();
             papszDomain && *papszDomain; ++papszDomain)
            oMD.GetMetadata(*papszDomain);
        QOXDestroyXMLNode(oMD.Serialize());
    }

    VOXADefaultRasterAttributeTable oRAT;
    if (oRAT.XMLInit(psNode, "/vuqmem/") == QE_None)
    {
        QOXDestroyXMLNode(oRAT.Serialize());
        for (int iRow = 0; iRow < oRAT.GetRowCount() && iRow < 16; ++iRow)
            for (int iCol = 0; iCol < oRAT.GetColumnCount(); ++iCol)
                oRAT.GetValueAsString(iRow, iCol);
        oRAT.GetRowOfValue(0.5);
        double dfRow0 = 0, dfBinSize = 0;
        oRAT.GetLinearBinning(&dfRow0, &dfBinSize);
    }
}

void Walk(const QOXXMLNode *psNode, int nDepth)
{
    for (; psNode != nullptr; psNode = psNode->psNextSibling)
    {
        if (psNode->eNodeType != QXT_Element)
            continue;
        ReadElement(psNode);
        if (nDepth < 3)
            Walk(psNode->psFirstChild, nDepth + 1);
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
    if (psTree)
    {
        Walk(psTree, 0);
        QOXDestroyXMLNode(psTree);
    }

    // The same text as the declaration of a driver's options.
    const char *const apszValues[] = {
        "COMPRESS=DEFLATE", "LEVEL=9",     "RATIO=0.5", "FLAG=YES",
        "NAME=abc",         "BLOCKSIZE=-1", "OTHER=1",   nullptr};
    VOXACheckOptionsAgainstList(osText.c_str(), apszValues, "creation option",
                                "driver");
    QOXErrorReset();
    return 0;
}
