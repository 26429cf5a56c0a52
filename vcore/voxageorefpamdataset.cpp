/*
 * voxageorefpamdataset.cpp: ranking of the ".aux.xml" side file against a
 * driver's own georeferencing by the georeferencing source list.
 *
 * For each property, the side file is asked first exactly when "PAM" is in
 * the list and comes before the driver's source (or the driver has no
 * value, or cannot say where its value came from); when the side file has
 * nothing, the driver's value is the answer.
 */
#include "voxageorefpamdataset.h"

#include "qox_conv.h"
#include "qox_string.h"

#include <cstring>

VOXAGeorefPamDataset::VOXAGeorefPamDataset() = default;

VOXAGeorefPamDataset::~VOXAGeorefPamDataset()
{
    if (gcpList != nullptr)
    {
        VOXADeinitGCPs(gcpCount, gcpList);
        VUQFree(gcpList);
        gcpList = nullptr;
    }
    QSLDestroy(mainMetadata);
    mainMetadata = nullptr;
    QSLDestroy(rpcMetadata);
    rpcMetadata = nullptr;
}

int VOXAGeorefPamDataset::GetPAMGeorefSrcIndex() const
{
    if (!pamSrcIndexKnown)
    {
        pamSrcIndexKnown = true;
        const char *pszList = QSLFetchNameValue(
            const_cast<VOXAGeorefPamDataset *>(this)->GetOpenOptions(),
            "GEOREF_SOURCES");
        if (pszList == nullptr)
            pszList = QOXGetConfigOption("VOXA_GEOREF_SOURCES", "PAM,OTHER");
        // Items are not trimmed: "OTHER, PAM" does not name the side file.
        char **papszTokens = QSLTokenizeString2(pszList, ",", 0);
        pamSrcIndex = QSLFindString(papszTokens, "PAM");
        QSLDestroy(papszTokens);
    }
    return pamSrcIndex;
}

namespace
{

/* Whether the side file is consulted before a driver value. */
bool SideFileFirst(int nPAMIndex, bool bDriverHasValue, int nDriverIndex)
{
    return nPAMIndex >= 0 &&
           (nDriverIndex < 0 || !bDriverHasValue || nPAMIndex < nDriverIndex);
}

}  // namespace

QOXErr VOXAGeorefPamDataset::TryLoadXML(QSLConstList papszSiblingFiles)
{
    pamLoaded = true;
    const QOXErr eErr = VOXAPamDataset::TryLoadXML(papszSiblingFiles);
    QSLDestroy(mainMetadata);
    mainMetadata = nullptr;
    return eErr;
}

QOXErr VOXAGeorefPamDataset::GetGeoTransform(double *padfTransform)
{
    const int nPAMIndex = GetPAMGeorefSrcIndex();
    // Ties go to the side file here: it is what the caller last set.
    if (nPAMIndex >= 0 &&
        (geoTransformSrcIndex < 0 || !hasGeoTransform ||
         nPAMIndex <= geoTransformSrcIndex))
    {
        if (VOXAPamDataset::GetGeoTransform(padfTransform) == QE_None)
        {
            geoTransformSrcIndex = nPAMIndex;
            return QE_None;
        }
    }
    if (hasGeoTransform)
    {
        memcpy(padfTransform, geoTransform, sizeof(geoTransform));
        return QE_None;
    }
    return QE_Failure;
}

int VOXAGeorefPamDataset::GetGCPCount()
{
    if (SideFileFirst(GetPAMGeorefSrcIndex(), gcpCount != 0, gcpSrcIndex))
    {
        const int nPAMCount = VOXAPamDataset::GetGCPCount();
        if (nPAMCount != 0)
            return nPAMCount;
    }
    return gcpCount;
}

const VOXA_GCP *VOXAGeorefPamDataset::GetGCPs()
{
    if (SideFileFirst(GetPAMGeorefSrcIndex(), gcpCount != 0, gcpSrcIndex))
    {
        const VOXA_GCP *pasPAM = VOXAPamDataset::GetGCPs();
        if (pasPAM != nullptr)
            return pasPAM;
    }
    return gcpList;
}

const ZEKSpatialReference *VOXAGeorefPamDataset::GetSpatialRef() const
{
    // A dataset georeferenced by GCPs has no dataset spatial reference.
    if (const_cast<VOXAGeorefPamDataset *>(this)->GetGCPCount() > 0)
        return nullptr;
    if (SideFileFirst(GetPAMGeorefSrcIndex(), !spatialRef.IsEmpty(),
                      projectionSrcIndex))
    {
        const ZEKSpatialReference *poPAM = VOXAPamDataset::GetSpatialRef();
        if (poPAM != nullptr)
            return poPAM;
    }
    return spatialRef.IsEmpty() ? nullptr : &spatialRef;
}

const ZEKSpatialReference *VOXAGeorefPamDataset::GetGCPSpatialRef() const
{
    if (SideFileFirst(GetPAMGeorefSrcIndex(), !spatialRef.IsEmpty(),
                      projectionSrcIndex))
    {
        const ZEKSpatialReference *poPAM = VOXAPamDataset::GetGCPSpatialRef();
        if (poPAM != nullptr)
            return poPAM;
    }
    return spatialRef.IsEmpty() ? nullptr : &spatialRef;
}

char **VOXAGeorefPamDataset::GetMetadata(const char *pszDomain)
{
    if (pszDomain != nullptr && EQUAL(pszDomain, "RPC"))
    {
        if (SideFileFirst(GetPAMGeorefSrcIndex(), rpcMetadata != nullptr,
                          rpcSrcIndex))
        {
            char **papszPAM = VOXAPamDataset::GetMetadata(pszDomain);
            if (papszPAM != nullptr)
                return papszPAM;
        }
        return rpcMetadata;
    }
    if (pszDomain != nullptr && pszDomain[0] != '\0')
        return VOXAPamDataset::GetMetadata(pszDomain);

    if (mainMetadata != nullptr)
        return mainMetadata;
    mainMetadata = QSLDuplicate(VOXAPamDataset::GetMetadata(""));
    const int nPAMIndex = GetPAMGeorefSrcIndex();
    if (nPAMIndex >= 0 &&
        (pixelIsPointSrcIndex < 0 || !pixelIsPoint ||
         nPAMIndex < pixelIsPointSrcIndex) &&
        QSLFetchNameValue(mainMetadata, "AREA_OR_POINT") != nullptr)
    {
        return mainMetadata;
    }
    mainMetadata = QSLSetNameValue(mainMetadata, "AREA_OR_POINT",
                                   pixelIsPoint ? "Point" : nullptr);
    return mainMetadata;
}

const char *VOXAGeorefPamDataset::GetMetadataItem(const char *pszName,
                                                  const char *pszDomain)
{
    if (pszDomain == nullptr || pszDomain[0] == '\0' || EQUAL(pszDomain, "RPC"))
        return QSLFetchNameValue(GetMetadata(pszDomain), pszName);
    return VOXAPamDataset::GetMetadataItem(pszName, pszDomain);
}

QOXErr VOXAGeorefPamDataset::SetMetadata(QSLConstList papszMetadata,
                                         const char *pszDomain)
{
    if (pamLoaded && (pszDomain == nullptr || pszDomain[0] == '\0'))
    {
        QSLDestroy(mainMetadata);
        mainMetadata = QSLDuplicate(papszMetadata);
    }
    return VOXAPamDataset::SetMetadata(papszMetadata, pszDomain);
}

QOXErr VOXAGeorefPamDataset::SetMetadataItem(const char *pszName,
                                             const char *pszValue,
                                             const char *pszDomain)
{
    if (pamLoaded && (pszDomain == nullptr || pszDomain[0] == '\0'))
    {
        char **papszMD = GetMetadata("");
        mainMetadata = QSLSetNameValue(papszMD, pszName, pszValue);
    }
    return VOXAPamDataset::SetMetadataItem(pszName, pszValue, pszDomain);
}
