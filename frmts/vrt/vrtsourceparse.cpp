/*
 * vrtsourceparse.cpp: the parser that the driver registers for the core
 * source elements ("SimpleSource", "ComplexSource", "AveragedSource").
 */
#include "vrtdataset.h"

#include "qox_error.h"

VRTSource *VRTParseCoreSources(const QOXXMLNode *psChild,
                               const char *pszVRTPath,
                               VRTSharedSourceMap &oMap)
{
    VRTSource *poSource = nullptr;
    const char *pszName = psChild->pszValue;
    if (EQUAL(pszName, "AveragedSource") ||
        (EQUAL(pszName, "SimpleSource") &&
         STARTS_WITH_CI(QOXGetXMLValue(const_cast<QOXXMLNode *>(psChild),
                                       "Resampling", "Nearest"),
                        "Aver")))
    {
        poSource = new VRTAveragedSource();
    }
    else if (EQUAL(pszName, "SimpleSource"))
    {
        poSource = new VRTSimpleSource();
    }
    else if (EQUAL(pszName, "ComplexSource"))
    {
        poSource = new VRTComplexSource();
    }
    else
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "VRTParseCoreSources() - Unknown source : %s", pszName);
        return nullptr;
    }

    if (poSource->XMLInit(psChild, pszVRTPath, oMap) == QE_None)
        return poSource;

    delete poSource;
    return nullptr;
}
