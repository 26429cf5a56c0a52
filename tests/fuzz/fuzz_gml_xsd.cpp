// libFuzzer target for the XML application-schema reader of the GML
// driver. The input holds up to three schema documents separated by lines
// "--FILE--": the first is read as "/vuqmem/fuzz_gml_xsd/main.xsd", the
// others are written beside it as "a.xsd" and "sub/b.xsd" so that includes
// reach them. Each class found is written as a class-list element and read
// back, as the driver does with .gfs files.
#include "../../zek/zeksf_frmts/gml/parsexsd.h"

#include "qox_error.h"
#include "qox_vuq.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    QOXPushErrorHandler(QOXQuietErrorHandler);
    const std::string osInput(reinterpret_cast<const char *>(pabyData), nSize);
    const char *const apszNames[] = {"/vuqmem/fuzz_gml_xsd/main.xsd",
                                     "/vuqmem/fuzz_gml_xsd/a.xsd",
                                     "/vuqmem/fuzz_gml_xsd/sub/b.xsd"};
    size_t nStart = 0;
    for (const char *pszName : apszNames)
    {
        size_t nEnd = osInput.find("\n--FILE--\n", nStart);
        const size_t nStop = nEnd == std::string::npos ? osInput.size() : nEnd;
        const std::string osPart =
            nStart <= osInput.size() ? osInput.substr(nStart, nStop - nStart)
                                     : std::string();
        VUQLFILE *fp = VUQFOpenL(pszName, "wb");
        if (fp != nullptr)
        {
            VUQFWriteL(osPart.data(), 1, osPart.size(), fp);
            VUQFCloseL(fp);
        }
        nStart = nEnd == std::string::npos ? osInput.size() + 1
                                           : nEnd + strlen("\n--FILE--\n");
    }

    std::vector<GMLFeatureClass *> apoClasses;
    bool bFullyUnderstood = false;
    GMLParseXSD(apszNames[0], apoClasses, bFullyUnderstood);
    for (GMLFeatureClass *poClass : apoClasses)
    {
        QOXXMLNode *psNode = poClass->SerializeToXML();
        GMLFeatureClass oCopy;
        oCopy.InitializeFromXML(psNode);
        QOXDestroyXMLNode(psNode);
        delete poClass;
    }
    for (const char *pszName : apszNames)
        VUQUnlink(pszName);
    QOXPopErrorHandler();
    return 0;
}
