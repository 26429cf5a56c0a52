/*
 * stacitdataset.cpp: the "STACIT" driver. A STAC item collection (a GeoJSON
 * feature collection of STAC items, followed page by page through its
 * "next" links) whose assets carry projection metadata ("proj:" members)
 * opens as a virtual mosaic of the asset files when they form one group
 * (collection, asset name, CRS), and as a list of "STACIT:" subdatasets,
 * one per group, otherwise.
 */
#include "voxa_frmts.h"
#include "voxa_priv.h"
#include "vrt/vrtdataset.h"
#include "zek_spatialref.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_json.h"
#include "qox_string.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

/* One asset file of one item. */
struct STACITItem
{
    std::string osHref{};
    std::string osDatetime{};
    int nXSize = 0;
    int nYSize = 0;
    double dfMinX = 0.0;
    double dfMinY = 0.0;
    double dfMaxX = 0.0;
    double dfMaxY = 0.0;
};

struct STACITItemSet
{
    std::string osCRS{};
    std::vector<STACITItem> aoItems{};
};

struct STACITAsset
{
    std::string osName{};
    QOXJSONArray oEOBands{};
    std::map<std::string, STACITItemSet> oMapCRS{};
};

struct STACITCollection
{
    std::string osName{};
    std::map<std::string, STACITAsset> oMapAssets{};
};

using STACITCollections = std::map<std::string, STACITCollection>;

/* The schema URI prefix of the STAC projection extension. */
constexpr const char *STACIT_PROJ_EXTENSION_PREFIX =
    "https://stac-extensions.github.io/projection/";

bool STACITIsAlnum(unsigned char ch)
{
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
           (ch >= '0' && ch <= '9');
}

/* The form of a CRS string used in subdataset names and in the CRS filter:
 * letters and digits kept, every run of other bytes one "_", no trailing
 * "_". */
std::string MakeCRSTag(const std::string &osCRS)
{
    std::string osTag;
    bool bInRun = false;
    for (const char ch : osCRS)
    {
        if (STACITIsAlnum(static_cast<unsigned char>(ch)))
        {
            osTag += ch;
            bInRun = false;
        }
        else if (!bInRun)
        {
            osTag += '_';
            bInRun = true;
        }
    }
    if (!osTag.empty() && osTag.back() == '_')
        osTag.pop_back();
    return osTag;
}

/* "proj:" members of an asset, or of its item when the asset has none. */
QOXJSONObject LookupItemMember(const QOXJSONObject &oAsset,
                               const QOXJSONObject &oProperties,
                               const char *pszName)
{
    QOXJSONObject oObj = oAsset.GetObj(pszName);
    if (oObj.IsValid())
        return oObj;
    return oProperties.GetObj(pszName);
}

/* The elements of a JSON array member when it has exactly one of the
 * given sizes, as doubles. */
bool GetDoubleArray(const QOXJSONObject &oObj, std::initializer_list<int> anSizes,
                    std::vector<double> &adfValues)
{
    if (!oObj.IsValid() || oObj.GetType() != QOXJSONObject::Type::Array)
        return false;
    const QOXJSONArray oArray = oObj.ToArray();
    const int nSize = oArray.Size();
    if (std::find(anSizes.begin(), anSizes.end(), nSize) == anSizes.end())
        return false;
    adfValues.clear();
    for (int i = 0; i < nSize; i++)
        adfValues.push_back(oArray[i].ToDouble());
    return true;
}

const char *const pszSTACITOpenOptions =
    "<OpenOptionList>"
    "  <Option name='MAX_ITEMS' type='int' default='1000' "
    "description='Maximum number of items fetched. 0=unlimited'/>"
    "  <Option name='COLLECTION' type='string' "
    "description='Name of collection to filter items'/>"
    "  <Option name='ASSET' type='string' "
    "description='Name of asset to filter items'/>"
    "  <Option name='CRS' type='string' "
    "description='Name of CRS to filter items'/>"
    "  <Option name='RESOLUTION' type='string-select' default='AVERAGE' "
    "description='Strategy to use to determine dataset resolution'>"
    "    <Value>AVERAGE</Value>"
    "    <Value>HIGHEST</Value>"
    "    <Value>LOWEST</Value>"
    "  </Option>"
    "</OpenOptionList>";

/* Asset hrefs on HTTP servers are read through the network file system. */
std::string STACITItemPath(const std::string &osHref)
{
    if (STARTS_WITH(osHref.c_str(), "http"))
        return "/vuqcurl/" + osHref;
    return osHref;
}

}  // namespace

class STACITDataset final : public VRTDataset
{
    bool Load(VOXAOpenInfo *poOpenInfo);
    void CollectAsset(STACITCollections &oMapCollections,
                      const std::string &osAssetName,
                      const QOXJSONObject &oAsset,
                      const QOXJSONObject &oProperties,
                      const std::string &osCollection,
                      const std::string &osCRSFilter);
    void ListSubdatasets(const STACITCollections &oMapCollections,
                         const std::string &osFilename);
    bool BuildMosaic(VOXAOpenInfo *poOpenInfo, const STACITAsset &oAsset,
                     const STACITItemSet &oItemSet);

  public:
    STACITDataset() : VRTDataset(0, 0)
    {
        eAccess = VA_ReadOnly;
        /* Never serialise the virtual raster over the collection file. */
        SetWritable(false);
    }
    ~STACITDataset() override = default;

    static int Identify(VOXAOpenInfo *poOpenInfo);
    static VOXADataset *Open(VOXAOpenInfo *poOpenInfo);
};

int STACITDataset::Identify(VOXAOpenInfo *poOpenInfo)
{
    if (STARTS_WITH(poOpenInfo->pszFilename, "STACIT:"))
        return TRUE;
    if (poOpenInfo->nHeaderBytes == 0 || poOpenInfo->pabyHeader == nullptr)
        return FALSE;
    for (int iTry = 0; iTry < 2; iTry++)
    {
        const char *pszHeader =
            reinterpret_cast<const char *>(poOpenInfo->pabyHeader);
        if (strstr(pszHeader, "\"stac_version\"") != nullptr &&
            strstr(pszHeader, "\"proj:transform\"") != nullptr)
            return TRUE;
        if (iTry == 0)
            poOpenInfo->TryToIngest(32768);
    }
    return FALSE;
}

void STACITDataset::CollectAsset(STACITCollections &oMapCollections,
                                 const std::string &osAssetName,
                                 const QOXJSONObject &oAsset,
                                 const QOXJSONObject &oProperties,
                                 const std::string &osCollection,
                                 const std::string &osCRSFilter)
{
    const std::string osType = oAsset.GetString("type");
    if (osType == "application/json" || osType == "application/xml" ||
        osType == "text/plain")
        return;

    const QOXJSONArray oRoles = oAsset.GetArray("roles");
    if (oRoles.IsValid())
    {
        for (const auto &oRole : oRoles)
        {
            const std::string osRole = oRole.ToString();
            if (osRole == "thumbnail" || osRole == "info" ||
                osRole == "metadata")
                return;
        }
    }

    const std::string osHref = oAsset.GetString("href");
    if (osHref.empty())
    {
        QOXError(QE_Warning, QOXE_Generic, "Missing href on asset %s",
                 osAssetName.c_str());
        return;
    }

    const QOXJSONObject oEPSG =
        LookupItemMember(oAsset, oProperties, "proj:epsg");
    if (!oEPSG.IsValid())
    {
        QOXDebug("STACIT", "Skipping asset %s that lacks the 'proj:epsg' member",
                 osAssetName.c_str());
        return;
    }
    std::string osCRS;
    if (oEPSG.GetType() == QOXJSONObject::Type::Null)
    {
        const QOXJSONObject oWKT2 =
            LookupItemMember(oAsset, oProperties, "proj:wkt2");
        const QOXJSONObject oPROJJSON =
            LookupItemMember(oAsset, oProperties, "proj:projjson");
        if (oWKT2.IsValid() && oWKT2.GetType() == QOXJSONObject::Type::String)
            osCRS = oWKT2.ToString();
        else if (oPROJJSON.IsValid() &&
                 oPROJJSON.GetType() == QOXJSONObject::Type::Object)
            osCRS = oPROJJSON.Format(QOXJSONObject::PrettyFormat::Plain);
        else
        {
            QOXDebug("STACIT",
                     "Skipping asset %s that lacks a valid CRS member",
                     osAssetName.c_str());
            return;
        }
    }
    else
    {
        osCRS = "EPSG:" + oEPSG.ToString();
    }

    if (!osCRSFilter.empty() && osCRSFilter != MakeCRSTag(osCRS))
        return;

    STACITItem oItem;
    oItem.osHref = osHref;
    oItem.osDatetime = oProperties.GetString("datetime");

    std::vector<double> adfBbox;
    std::vector<double> adfShape;
    std::vector<double> adfTransform;
    const bool bHasBbox = GetDoubleArray(
        LookupItemMember(oAsset, oProperties, "proj:bbox"), {4}, adfBbox);
    bool bHasShape = false;
    int anShape[2] = {0, 0};
    {
        const QOXJSONObject oShape =
            LookupItemMember(oAsset, oProperties, "proj:shape");
        if (oShape.IsValid() && oShape.GetType() == QOXJSONObject::Type::Array)
        {
            const QOXJSONArray oArray = oShape.ToArray();
            if (oArray.Size() == 2)
            {
                bHasShape = true;
                anShape[0] = oArray[0].ToInteger();
                anShape[1] = oArray[1].ToInteger();
            }
        }
    }
    const bool bHasTransform = GetDoubleArray(
        LookupItemMember(oAsset, oProperties, "proj:transform"), {6, 9},
        adfTransform);

    if (bHasTransform)
    {
        const auto &t = adfTransform;
        if (!(t[0] > 0 && t[1] == 0 && t[3] == 0 && t[4] < 0) ||
            (t.size() == 9 && !(t[6] == 0 && t[7] == 0 && t[8] == 1)))
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "Skipping asset %s because its proj:transform is not of "
                     "the form [xres,0,xoffset,0,yres<0,yoffset[,0,0,1]]",
                     osAssetName.c_str());
            return;
        }
    }

    if (bHasBbox && bHasShape)
    {
        oItem.nXSize = anShape[1];
        oItem.nYSize = anShape[0];
        oItem.dfMinX = adfBbox[0];
        oItem.dfMinY = adfBbox[1];
        oItem.dfMaxX = adfBbox[2];
        oItem.dfMaxY = adfBbox[3];
    }
    else if (bHasShape && bHasTransform)
    {
        oItem.nXSize = anShape[1];
        oItem.nYSize = anShape[0];
        oItem.dfMinX = adfTransform[2];
        oItem.dfMaxY = adfTransform[5];
        oItem.dfMaxX = adfTransform[2] + oItem.nXSize * adfTransform[0];
        oItem.dfMinY = adfTransform[5] + oItem.nYSize * adfTransform[4];
    }
    else if (bHasBbox && bHasTransform)
    {
        if (adfBbox[0] != adfTransform[2] || adfBbox[3] != adfTransform[5])
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "Skipping asset %s because the origin of proj:transform "
                     "and proj:bbox are not consistent",
                     osAssetName.c_str());
            return;
        }
        oItem.dfMinX = adfBbox[0];
        oItem.dfMinY = adfBbox[1];
        oItem.dfMaxX = adfBbox[2];
        oItem.dfMaxY = adfBbox[3];
        const double dfXSize = (oItem.dfMaxX - oItem.dfMinX) / adfTransform[0];
        const double dfYSize =
            -(oItem.dfMaxY - oItem.dfMinY) / adfTransform[4];
        constexpr double dfIntMax = std::numeric_limits<int>::max();
        if (!(dfXSize < dfIntMax) || !(dfYSize < dfIntMax))
            return;
        /* Below INT_MIN the truncation would overflow: such a size is as
         * invalid as any negative one. */
        oItem.nXSize = dfXSize > -1.0 ? static_cast<int>(dfXSize) : -1;
        oItem.nYSize = dfYSize > -1.0 ? static_cast<int>(dfYSize) : -1;
    }
    else
    {
        QOXDebug("STACIT",
                 "Skipping asset %s that lacks at least 2 members among "
                 "proj:bbox, proj:shape and proj:transform",
                 osAssetName.c_str());
        return;
    }

    if (oItem.nXSize < 1 || oItem.nYSize < 1)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "Skipping asset %s because the size is invalid",
                 osAssetName.c_str());
        return;
    }

    STACITCollection &oCollection = oMapCollections[osCollection];
    oCollection.osName = osCollection;
    auto oIterAsset = oCollection.oMapAssets.find(osAssetName);
    if (oIterAsset == oCollection.oMapAssets.end())
    {
        STACITAsset oNewAsset;
        oNewAsset.osName = osAssetName;
        oNewAsset.oEOBands = oAsset.GetArray("eo:bands");
        oIterAsset =
            oCollection.oMapAssets.emplace(osAssetName, std::move(oNewAsset))
                .first;
    }
    STACITItemSet &oItemSet = oIterAsset->second.oMapCRS[osCRS];
    oItemSet.osCRS = osCRS;
    oItemSet.aoItems.emplace_back(std::move(oItem));
}

void STACITDataset::ListSubdatasets(const STACITCollections &oMapCollections,
                                    const std::string &osFilename)
{
    QOXStringList aosSubdatasets;
    int nCount = 1;
    const bool bSeveralCollections = oMapCollections.size() > 1;
    for (const auto &oCollectionPair : oMapCollections)
    {
        const STACITCollection &oCollection = oCollectionPair.second;
        for (const auto &oAssetPair : oCollection.oMapAssets)
        {
            const STACITAsset &oAsset = oAssetPair.second;
            std::string osSelector;
            std::string osDesc;
            if (bSeveralCollections)
            {
                osSelector = "collection=" + oCollection.osName + ",";
                osDesc = "Collection " + oCollection.osName + ", ";
            }
            osSelector += "asset=" + oAsset.osName;
            osDesc += "Asset " + oAsset.osName;

            const std::string osPrefix = "STACIT:\"" + osFilename + "\":";
            if (oAsset.oMapCRS.size() == 1)
            {
                aosSubdatasets.AddString(
                    QOXSPrintf("SUBDATASET_%d_NAME=%s%s", nCount,
                               osPrefix.c_str(), osSelector.c_str()));
                aosSubdatasets.AddString(
                    QOXSPrintf("SUBDATASET_%d_DESC=%s of %s", nCount,
                               osDesc.c_str(), osFilename.c_str()));
                nCount++;
            }
            else
            {
                for (const auto &oCRSPair : oAsset.oMapCRS)
                {
                    const std::string &osCRS = oCRSPair.first;
                    aosSubdatasets.AddString(
                        QOXSPrintf("SUBDATASET_%d_NAME=%s%s,crs=%s", nCount,
                                   osPrefix.c_str(), osSelector.c_str(),
                                   MakeCRSTag(osCRS).c_str()));
                    aosSubdatasets.AddString(
                        QOXSPrintf("SUBDATASET_%d_DESC=%s of %s in CRS %s",
                                   nCount, osDesc.c_str(), osFilename.c_str(),
                                   osCRS.c_str()));
                    nCount++;
                }
            }
        }
    }
    SetMetadata(aosSubdatasets.List(), "SUBDATASETS");
}

bool STACITDataset::BuildMosaic(VOXAOpenInfo *poOpenInfo,
                                const STACITAsset &oAsset,
                                const STACITItemSet &oItemSet)
{
    const char *pszResolution = QSLFetchNameValueDef(
        poOpenInfo->papszOpenOptions, "RESOLUTION", "AVERAGE");
    const bool bHighest = EQUAL(pszResolution, "HIGHEST");
    const bool bLowest = EQUAL(pszResolution, "LOWEST");
    /* Anything else is the average (the option list allows only the
     * three). */
    const bool bAverage = !bHighest && !bLowest;

    const std::vector<STACITItem> &aoItems = oItemSet.aoItems;
    double dfXRes = 0.0;
    double dfYRes = 0.0;
    double dfMinX = std::numeric_limits<double>::max();
    double dfMinY = std::numeric_limits<double>::max();
    double dfMaxX = -std::numeric_limits<double>::max();
    double dfMaxY = -std::numeric_limits<double>::max();
    for (const STACITItem &oItem : aoItems)
    {
        const double dfItemXRes = (oItem.dfMaxX - oItem.dfMinX) / oItem.nXSize;
        const double dfItemYRes = (oItem.dfMaxY - oItem.dfMinY) / oItem.nYSize;
        if (dfXRes == 0.0 || bAverage)
        {
            dfXRes += dfItemXRes;
            dfYRes += dfItemYRes;
        }
        else if (bHighest)
        {
            dfXRes = std::min(dfXRes, dfItemXRes);
            dfYRes = std::min(dfYRes, dfItemYRes);
        }
        else
        {
            dfXRes = std::max(dfXRes, dfItemXRes);
            dfYRes = std::max(dfYRes, dfItemYRes);
        }
        dfMinX = std::min(dfMinX, oItem.dfMinX);
        dfMinY = std::min(dfMinY, oItem.dfMinY);
        dfMaxX = std::max(dfMaxX, oItem.dfMaxX);
        dfMaxY = std::max(dfMaxY, oItem.dfMaxY);
    }
    if (bAverage)
    {
        dfXRes /= static_cast<double>(aoItems.size());
        dfYRes /= static_cast<double>(aoItems.size());
    }

    const double dfXSize = std::round((dfMaxX - dfMinX) / dfXRes);
    const double dfYSize = std::round((dfMaxY - dfMinY) / dfYRes);
    constexpr double dfIntMax = std::numeric_limits<int>::max();
    if (!(dfXSize > 0) || !(dfYSize > 0) || !(dfXSize <= dfIntMax) ||
        !(dfYSize <= dfIntMax))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Invalid computed dataset dimensions");
        return false;
    }
    nRasterXSize = static_cast<int>(dfXSize);
    nRasterYSize = static_cast<int>(dfYSize);
    double adfGeoTransform[6] = {dfMinX, dfXRes, 0.0, dfMaxY, 0.0, -dfYRes};
    SetGeoTransform(adfGeoTransform);

    {
        ZEKSpatialReference oSRS;
        if (oSRS.SetFromUserInput(
                oItemSet.osCRS.c_str(),
                ZEKSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS_get()) ==
            ZEKERR_NONE)
        {
            oSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
            SetSpatialRef(&oSRS);
        }
    }

    const std::string osFirstPath = STACITItemPath(aoItems.front().osHref);
    std::unique_ptr<VOXADataset, void (*)(VOXADataset *)> poFirstDS(
        VOXADataset::FromHandle(VOXAOpenEx(osFirstPath.c_str(),
                                           VOXA_OF_READONLY, nullptr, nullptr,
                                           nullptr)),
        [](VOXADataset *poDS)
        {
            if (poDS != nullptr)
                poDS->ReleaseRef();
        });
    if (poFirstDS == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Cannot open %s to retrieve band characteristics",
                 osFirstPath.c_str());
        return false;
    }

    /* Later items are read over earlier ones. */
    std::vector<const STACITItem *> apoSorted;
    for (const STACITItem &oItem : aoItems)
        apoSorted.push_back(&oItem);
    std::stable_sort(apoSorted.begin(), apoSorted.end(),
                     [](const STACITItem *a, const STACITItem *b)
                     { return a->osDatetime < b->osDatetime; });

    const int nBands = poFirstDS->GetRasterCount();
    const bool bUseEOBands =
        oAsset.oEOBands.IsValid() && oAsset.oEOBands.Size() == nBands;
    for (int iBand = 1; iBand <= nBands; iBand++)
    {
        VOXARasterBand *poSrcBand = poFirstDS->GetRasterBand(iBand);
        if (AddBand(poSrcBand->GetRasterDataType(), nullptr) != QE_None)
            return false;
        auto poVRTBand =
            static_cast<VRTSourcedRasterBand *>(GetRasterBand(iBand));

        int bHasNoData = FALSE;
        const double dfNoData = poSrcBand->GetNoDataValue(&bHasNoData);
        if (bHasNoData)
            poVRTBand->SetNoDataValue(dfNoData);
        const VOXAColorInterp eInterp = poSrcBand->GetColorInterpretation();
        if (eInterp != VCI_Undefined)
            poVRTBand->SetColorInterpretation(eInterp);

        if (bUseEOBands)
        {
            const QOXJSONObject oEOBand = oAsset.oEOBands[iBand - 1];
            const std::string osName = oEOBand.GetString("name");
            if (!osName.empty())
                poVRTBand->SetDescription(osName.c_str());
            if (eInterp != VCI_Undefined)
            {
                const std::string osCommonName =
                    oEOBand.GetString("common_name");
                if (osCommonName == "red")
                    poVRTBand->SetColorInterpretation(VCI_RedBand);
                else if (osCommonName == "green")
                    poVRTBand->SetColorInterpretation(VCI_GreenBand);
                else if (osCommonName == "blue")
                    poVRTBand->SetColorInterpretation(VCI_BlueBand);
                else if (osCommonName == "alpha")
                    poVRTBand->SetColorInterpretation(VCI_AlphaBand);
            }
            for (const QOXJSONObject &oMember : oEOBand.GetChildren())
            {
                const std::string osKey = oMember.GetName();
                if (osKey == "name" || osKey == "common_name")
                    continue;
                const auto eType = oMember.GetType();
                const std::string osValue =
                    eType == QOXJSONObject::Type::Array ||
                            eType == QOXJSONObject::Type::Object
                        ? oMember.Format(QOXJSONObject::PrettyFormat::Plain)
                        : oMember.ToString();
                poVRTBand->SetMetadataItem(osKey.c_str(), osValue.c_str());
            }
        }

        for (const STACITItem *poItem : apoSorted)
        {
            const std::string osPath = STACITItemPath(poItem->osHref);
            const double dfDstXOff = (poItem->dfMinX - dfMinX) / dfXRes;
            const double dfDstYOff = (dfMaxY - poItem->dfMaxY) / dfYRes;
            const double dfDstXSize = (poItem->dfMaxX - poItem->dfMinX) / dfXRes;
            const double dfDstYSize = (poItem->dfMaxY - poItem->dfMinY) / dfYRes;
            if (bHasNoData)
                poVRTBand->AddComplexSource(
                    osPath.c_str(), iBand, 0, 0, poItem->nXSize,
                    poItem->nYSize, dfDstXOff, dfDstYOff, dfDstXSize,
                    dfDstYSize, 0.0, 1.0, dfNoData, 0);
            else
                poVRTBand->AddSimpleSource(
                    osPath.c_str(), iBand, 0, 0, poItem->nXSize,
                    poItem->nYSize, dfDstXOff, dfDstYOff, dfDstXSize,
                    dfDstYSize, "near", -1234.56);
        }

        const char *const apszRemoveOptions[] = {
            "EMIT_ERROR_IF_GEOS_NOT_AVAILABLE=NO", nullptr};
        poVRTBand->RemoveCoveredSources(apszRemoveOptions);
    }
    return true;
}

bool STACITDataset::Load(VOXAOpenInfo *poOpenInfo)
{
    QSLConstList papszOpenOptions = poOpenInfo->papszOpenOptions;
    std::string osCollectionFilter =
        QSLFetchNameValueDef(papszOpenOptions, "COLLECTION", "");
    std::string osAssetFilter =
        QSLFetchNameValueDef(papszOpenOptions, "ASSET", "");
    std::string osCRSFilter =
        MakeCRSTag(QSLFetchNameValueDef(papszOpenOptions, "CRS", ""));

    std::string osFilename = poOpenInfo->pszFilename;
    if (STARTS_WITH(osFilename.c_str(), "STACIT:"))
    {
        const QOXStringList aosTokens(
            QSLTokenizeString2(osFilename.c_str(), ":", QSLT_HONOUR_QUOTES),
            TRUE);
        if (aosTokens.size() != 2 && aosTokens.size() != 3)
            return false;
        osFilename = aosTokens[1];
        if (aosTokens.size() == 3)
        {
            const QOXStringList aosSelectors(
                QSLTokenizeString2(aosTokens[2], ",", 0), TRUE);
            for (int i = 0; i < aosSelectors.size(); i++)
            {
                const char *pszSelector = aosSelectors[i];
                const char *pszEq = strchr(pszSelector, '=');
                if (pszEq == nullptr)
                    continue;
                const std::string osKey(pszSelector, pszEq - pszSelector);
                if (osKey == "collection")
                    osCollectionFilter = pszEq + 1;
                else if (osKey == "asset")
                    osAssetFilter = pszEq + 1;
                else if (osKey == "crs")
                    osCRSFilter = pszEq + 1;
            }
        }
    }

    const char *pszMaxItems = QSLFetchNameValue(papszOpenOptions, "MAX_ITEMS");
    int64_t nMaxItems = QOXAtoVIntBig(pszMaxItems ? pszMaxItems : "1000");
    if (pszMaxItems == nullptr)
    {
        const size_t nPos = QOXString(osFilename).ifind("&limit=");
        if (nPos != std::string::npos)
            nMaxItems = std::max(
                nMaxItems,
                QOXAtoVIntBig(osFilename.c_str() + nPos + strlen("&limit=")));
    }
    /* The option calls 0 unlimited. */
    const bool bUnlimited = nMaxItems < 1;

    STACITCollections oMapCollections;
    int64_t nItemCount = 0;
    std::string osCurFilename = osFilename;
    while (true)
    {
        QOXJSONDocument oDoc;
        const bool bLoaded =
            STARTS_WITH(osCurFilename.c_str(), "http://") ||
                    STARTS_WITH(osCurFilename.c_str(), "https://")
                ? oDoc.LoadUrl(osCurFilename, nullptr)
                : oDoc.Load(osCurFilename);
        if (!bLoaded)
            return false;
        const QOXJSONObject oRoot = oDoc.GetRoot();
        const QOXJSONArray oFeatures = oRoot.GetArray("features");
        if (!oFeatures.IsValid())
        {
            QOXError(QE_Failure, QOXE_Generic, "Missing features");
            return false;
        }

        for (const QOXJSONObject &oFeature : oFeatures)
        {
            ++nItemCount;
            if (!bUnlimited && nItemCount > nMaxItems)
                break;

            const QOXJSONArray oExtensions =
                oFeature.GetArray("stac_extensions");
            if (!oExtensions.IsValid())
            {
                QOXDebug("STACIT",
                         "Skipping Feature that lacks stac_extensions");
                continue;
            }
            bool bProj = false;
            for (const QOXJSONObject &oExtension : oExtensions)
            {
                const std::string osExtension = oExtension.ToString();
                if (osExtension == "proj" ||
                    STARTS_WITH(osExtension.c_str(),
                                STACIT_PROJ_EXTENSION_PREFIX))
                {
                    bProj = true;
                    break;
                }
            }
            if (!bProj)
            {
                QOXDebug("STACIT",
                         "Skipping Feature that lacks the 'proj' STAC "
                         "extension");
                continue;
            }

            const QOXJSONObject oAssets = oFeature.GetObj("assets");
            if (!oAssets.IsValid() ||
                oAssets.GetType() != QOXJSONObject::Type::Object)
            {
                QOXError(QE_Warning, QOXE_Generic,
                         "Missing assets on a Feature");
                continue;
            }
            const QOXJSONObject oProperties = oFeature.GetObj("properties");
            if (!oProperties.IsValid() ||
                oProperties.GetType() != QOXJSONObject::Type::Object)
            {
                QOXError(QE_Warning, QOXE_Generic,
                         "Missing properties on a Feature");
                continue;
            }
            const std::string osCollection = oFeature.GetString("collection");
            if (!osCollectionFilter.empty() &&
                osCollectionFilter != osCollection)
                continue;

            for (const QOXJSONObject &oAsset : oAssets.GetChildren())
            {
                const std::string osAssetName = oAsset.GetName();
                if (osAssetFilter.empty() || osAssetFilter == osAssetName)
                    CollectAsset(oMapCollections, osAssetName, oAsset,
                                 oProperties, osCollection, osCRSFilter);
            }
        }

        if (!bUnlimited && nItemCount >= nMaxItems)
        {
            if (pszMaxItems != nullptr)
                QOXDebug("STACIT",
                         "Maximum number of items (%lld) allowed to be "
                         "retrieved has been hit",
                         static_cast<long long>(nMaxItems));
            else
                QOXError(QE_Warning, QOXE_Generic,
                         "Maximum number of items (%lld) allowed to be "
                         "retrieved has been hit",
                         static_cast<long long>(nMaxItems));
            break;
        }

        const QOXJSONArray oLinks = oRoot.GetArray("links");
        if (!oLinks.IsValid())
            break;
        std::string osNext;
        for (const QOXJSONObject &oLink : oLinks)
        {
            if (oLink.GetString("rel") == "next")
            {
                osNext = oLink.GetString("href");
                break;
            }
        }
        if (osNext.empty() || osNext == osCurFilename)
            break;
        osCurFilename = osNext;
    }

    if (oMapCollections.empty())
    {
        QOXError(QE_Failure, QOXE_Generic, "No compatible asset found");
        return false;
    }

    const STACITCollection &oFirstCollection =
        oMapCollections.begin()->second;
    const STACITAsset &oFirstAsset = oFirstCollection.oMapAssets.begin()->second;
    if (oMapCollections.size() > 1 || oFirstCollection.oMapAssets.size() > 1 ||
        oFirstAsset.oMapCRS.size() > 1)
    {
        ListSubdatasets(oMapCollections, osFilename);
        return true;
    }
    return BuildMosaic(poOpenInfo, oFirstAsset,
                       oFirstAsset.oMapCRS.begin()->second);
}

VOXADataset *STACITDataset::Open(VOXAOpenInfo *poOpenInfo)
{
    if (!Identify(poOpenInfo))
        return nullptr;
    auto poDS = std::make_unique<STACITDataset>();
    if (!poDS->Load(poOpenInfo))
        return nullptr;
    return poDS.release();
}

void QOX_STDCALL VOXARegister_STACIT()
{
    if (VOXAGetDriverByName("STACIT") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("STACIT");
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME,
                              "Spatio-Temporal Asset Catalog Items");
    poDriver->SetMetadataItem(VOXA_DMD_HELPTOPIC,
                              "drivers/raster/stacit.html");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");
    poDriver->SetMetadataItem("DMD_SUBDATASETS", "YES");
    poDriver->SetMetadataItem(VOXA_DMD_OPENOPTIONLIST, pszSTACITOpenOptions);

    poDriver->OpenFunc = STACITDataset::Open;
    poDriver->IdentifyFunc = STACITDataset::Identify;

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
