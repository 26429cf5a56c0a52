/*
 * zek_geocoding.cpp: the geocoding client and the parsers of the services'
 * XML answers. A session builds the request URL from its templates, looks
 * the answer up in its cache data source, fetches it otherwise (spacing the
 * requests to the Nominatim services process-wide) and turns the XML into a
 * memory layer of candidates.
 */
#include "zek_geocoding_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_http.h"
#include "qox_minixml.h"
#include "qox_multiproc.h"
#include "qox_string.h"
#include "voxa.h"
#include "voxa_priv.h"
#include "zeksf_frmts/mem/zek_mem.h"

#include <chrono>
#include <cstring>
#include <string>

/* ------------------------------------------------------------------------ */
/*      Response parsers                                                    */
/* ------------------------------------------------------------------------ */

namespace
{

bool IsChild(const QOXXMLNode *psNode)
{
    return psNode->eNodeType == QXT_Element ||
           psNode->eNodeType == QXT_Attribute;
}

void AddField(ZEKLayer *poLayer, const char *pszName, ZEKFieldType eType)
{
    if (poLayer->GetLayerDefn()->GetFieldIndex(pszName) >= 0)
        return;
    ZEKFieldDefn oField(pszName, eType);
    poLayer->CreateField(&oField);
}

void SetFieldValue(ZEKFeature *poFeature, const char *pszName,
                   const char *pszValue)
{
    const int nIdx = poFeature->GetFieldIndex(pszName);
    if (nIdx >= 0 && pszValue != nullptr)
        poFeature->SetField(nIdx, pszValue);
}

/* The point that a response's latitude and longitude elements give. */
struct FoundPoint
{
    bool bLat = false;
    bool bLon = false;
    double dfLat = 0.0;
    double dfLon = 0.0;

    void SetLat(const char *pszVal)
    {
        bLat = true;
        dfLat = QOXAtofM(pszVal);
    }
    void SetLon(const char *pszVal)
    {
        bLon = true;
        dfLon = QOXAtofM(pszVal);
    }
    bool Found() const
    {
        return bLat && bLon;
    }
    /* A new point, when both were found. */
    ZEKPoint *NewPoint() const
    {
        return new ZEKPoint(dfLon, dfLat);
    }
};

/* The element alone, its following siblings out of the way. */
std::string SerializeAlone(QOXXMLNode *psNode)
{
    QOXXMLNode *psNext = psNode->psNextSibling;
    psNode->psNextSibling = nullptr;
    char *pszXML = QOXSerializeXMLTree(psNode);
    psNode->psNextSibling = psNext;
    std::string osXML = pszXML ? pszXML : "";
    VUQFree(pszXML);
    return osXML;
}

ZEKLayer *ParseNominatimOrGeonames(QOXXMLNode *psRoot, const char *pszItem,
                                   bool bRaw)
{
    auto poLayer = new ZEKMemLayer("place", nullptr, wkbUnknown);
    for (QOXXMLNode *psPlace = psRoot->psFirstChild; psPlace != nullptr;
         psPlace = psPlace->psNextSibling)
    {
        if (psPlace->eNodeType != QXT_Element ||
            strcmp(psPlace->pszValue, pszItem) != 0)
            continue;
        for (QOXXMLNode *psChild = psPlace->psFirstChild; psChild != nullptr;
             psChild = psChild->psNextSibling)
        {
            if (!IsChild(psChild) || strcmp(psChild->pszValue, "geotext") == 0)
                continue;
            const char *pszName = psChild->pszValue;
            ZEKFieldType eType = ZFTString;
            if (strcmp(pszName, "place_rank") == 0)
                eType = ZFTInteger;
            else if (strcmp(pszName, "lat") == 0 ||
                     strcmp(pszName, "lon") == 0 ||
                     strcmp(pszName, "lng") == 0)
                eType = ZFTReal;
            AddField(poLayer, pszName, eType);
        }
    }
    if (bRaw)
        AddField(poLayer, "raw", ZFTString);

    for (QOXXMLNode *psPlace = psRoot->psFirstChild; psPlace != nullptr;
         psPlace = psPlace->psNextSibling)
    {
        if (psPlace->eNodeType != QXT_Element ||
            strcmp(psPlace->pszValue, pszItem) != 0)
            continue;
        ZEKFeature oFeature(poLayer->GetLayerDefn());
        FoundPoint oPoint;
        for (QOXXMLNode *psChild = psPlace->psFirstChild; psChild != nullptr;
             psChild = psChild->psNextSibling)
        {
            if (!IsChild(psChild))
                continue;
            const char *pszName = psChild->pszValue;
            const char *pszVal = QOXGetXMLValue(psChild, nullptr, nullptr);
            if (pszVal == nullptr)
                continue;
            SetFieldValue(&oFeature, pszName, pszVal);
            if (strcmp(pszName, "lat") == 0)
            {
                oPoint.SetLat(pszVal);
            }
            else if (strcmp(pszName, "lon") == 0 || strcmp(pszName, "lng") == 0)
            {
                oPoint.SetLon(pszVal);
            }
            else if (strcmp(pszName, "geotext") == 0)
            {
                ZEKGeometry *poGeom = nullptr;
                ZEKGeometryFactory::createFromWkt(pszVal, nullptr, &poGeom);
                if (poGeom != nullptr)
                    oFeature.SetGeometryDirectly(poGeom);
            }
        }
        if (bRaw)
            oFeature.SetField("raw", SerializeAlone(psPlace).c_str());
        if (oFeature.GetGeometryRef() == nullptr && oPoint.Found())
            oFeature.SetGeometryDirectly(oPoint.NewPoint());
        poLayer->CreateFeature(&oFeature);
    }
    return poLayer;
}

ZEKLayer *ParseYahoo(QOXXMLNode *psRoot, bool bRaw)
{
    auto poLayer = new ZEKMemLayer("place", nullptr, wkbPoint);
    for (QOXXMLNode *psPlace = psRoot->psFirstChild; psPlace != nullptr;
         psPlace = psPlace->psNextSibling)
    {
        if (psPlace->eNodeType != QXT_Element ||
            strcmp(psPlace->pszValue, "Result") != 0)
            continue;
        for (QOXXMLNode *psChild = psPlace->psFirstChild; psChild != nullptr;
             psChild = psChild->psNextSibling)
        {
            if (!IsChild(psChild))
                continue;
            const char *pszName = psChild->pszValue;
            AddField(poLayer, pszName,
                     strcmp(pszName, "latitude") == 0 ||
                             strcmp(pszName, "longitude") == 0
                         ? ZFTReal
                         : ZFTString);
        }
    }
    AddField(poLayer, "display_name", ZFTString);
    if (bRaw)
        AddField(poLayer, "raw", ZFTString);

    for (QOXXMLNode *psPlace = psRoot->psFirstChild; psPlace != nullptr;
         psPlace = psPlace->psNextSibling)
    {
        if (psPlace->eNodeType != QXT_Element ||
            strcmp(psPlace->pszValue, "Result") != 0)
            continue;
        ZEKFeature oFeature(poLayer->GetLayerDefn());
        FoundPoint oPoint;
        for (QOXXMLNode *psChild = psPlace->psFirstChild; psChild != nullptr;
             psChild = psChild->psNextSibling)
        {
            if (!IsChild(psChild))
                continue;
            const char *pszName = psChild->pszValue;
            const char *pszVal = QOXGetXMLValue(psChild, nullptr, nullptr);
            if (pszVal == nullptr)
                continue;
            SetFieldValue(&oFeature, pszName, pszVal);
            if (strcmp(pszName, "latitude") == 0)
            {
                oPoint.SetLat(pszVal);
            }
            else if (strcmp(pszName, "longitude") == 0)
            {
                oPoint.SetLon(pszVal);
            }
        }
        std::string osDisplayName;
        for (int i = 1;; ++i)
        {
            const int nIdx =
                oFeature.GetFieldIndex(QOXString().Printf("line%d", i).c_str());
            if (nIdx < 0)
                break;
            if (!oFeature.IsFieldSetAndNotNull(nIdx))
                continue;
            if (!osDisplayName.empty())
                osDisplayName += ", ";
            osDisplayName += oFeature.GetFieldAsString(nIdx);
        }
        oFeature.SetField("display_name", osDisplayName.c_str());
        if (bRaw)
            oFeature.SetField("raw", SerializeAlone(psPlace).c_str());
        if (oPoint.Found())
            oFeature.SetGeometryDirectly(oPoint.NewPoint());
        poLayer->CreateFeature(&oFeature);
    }
    return poLayer;
}

bool IsBingSkipped(const char *pszName)
{
    return strcmp(pszName, "BoundingBox") == 0 ||
           strcmp(pszName, "GeocodePoint") == 0;
}

bool HasChildElement(const QOXXMLNode *psNode)
{
    return psNode->psFirstChild != nullptr &&
           psNode->psFirstChild->eNodeType == QXT_Element;
}

ZEKLayer *ParseBing(QOXXMLNode *psRoot, bool bRaw)
{
    QOXXMLNode *psResources =
        QOXGetXMLNode(psRoot, "ResourceSets.ResourceSet.Resources");
    if (psResources == nullptr)
        return nullptr;
    auto poLayer = new ZEKMemLayer("place", nullptr, wkbPoint);
    for (QOXXMLNode *psPlace = psResources->psFirstChild; psPlace != nullptr;
         psPlace = psPlace->psNextSibling)
    {
        if (psPlace->eNodeType != QXT_Element ||
            strcmp(psPlace->pszValue, "Location") != 0)
            continue;
        for (QOXXMLNode *psChild = psPlace->psFirstChild; psChild != nullptr;
             psChild = psChild->psNextSibling)
        {
            if (!IsChild(psChild) || IsBingSkipped(psChild->pszValue))
                continue;
            if (!HasChildElement(psChild))
            {
                AddField(poLayer, psChild->pszValue, ZFTString);
                continue;
            }
            for (QOXXMLNode *psSub = psChild->psFirstChild; psSub != nullptr;
                 psSub = psSub->psNextSibling)
            {
                if (!IsChild(psSub))
                    continue;
                const char *pszName = psSub->pszValue;
                AddField(poLayer, pszName,
                         strcmp(pszName, "Latitude") == 0 ||
                                 strcmp(pszName, "Longitude") == 0
                             ? ZFTReal
                             : ZFTString);
            }
        }
    }
    if (bRaw)
        AddField(poLayer, "raw", ZFTString);

    for (QOXXMLNode *psPlace = psResources->psFirstChild; psPlace != nullptr;
         psPlace = psPlace->psNextSibling)
    {
        if (psPlace->eNodeType != QXT_Element ||
            strcmp(psPlace->pszValue, "Location") != 0)
            continue;
        ZEKFeature oFeature(poLayer->GetLayerDefn());
        FoundPoint oPoint;
        for (QOXXMLNode *psChild = psPlace->psFirstChild; psChild != nullptr;
             psChild = psChild->psNextSibling)
        {
            if (!IsChild(psChild))
                continue;
            const char *pszName = psChild->pszValue;
            if (oFeature.GetFieldIndex(pszName) >= 0)
            {
                SetFieldValue(&oFeature, pszName,
                              QOXGetXMLValue(psChild, nullptr, nullptr));
                continue;
            }
            if (IsBingSkipped(pszName) || !HasChildElement(psChild))
                continue;
            for (QOXXMLNode *psSub = psChild->psFirstChild; psSub != nullptr;
                 psSub = psSub->psNextSibling)
            {
                if (!IsChild(psSub))
                    continue;
                const char *pszSubName = psSub->pszValue;
                const char *pszVal = QOXGetXMLValue(psSub, nullptr, nullptr);
                if (pszVal == nullptr)
                    continue;
                SetFieldValue(&oFeature, pszSubName, pszVal);
                if (strcmp(pszSubName, "Latitude") == 0)
                {
                    oPoint.SetLat(pszVal);
                }
                else if (strcmp(pszSubName, "Longitude") == 0)
                {
                    oPoint.SetLon(pszVal);
                }
            }
        }
        if (bRaw)
            oFeature.SetField("raw", SerializeAlone(psPlace).c_str());
        if (oPoint.Found())
            oFeature.SetGeometryDirectly(oPoint.NewPoint());
        poLayer->CreateFeature(&oFeature);
    }
    return poLayer;
}

ZEKLayer *ParseNominatimReverse(QOXXMLNode *psRoot, const char *pszResponse,
                                bool bRaw)
{
    QOXXMLNode *psResult = QOXGetXMLNode(psRoot, "result");
    QOXXMLNode *psAddressParts = QOXGetXMLNode(psRoot, "addressparts");
    if (psResult == nullptr || psAddressParts == nullptr)
        return nullptr;

    auto poLayer = new ZEKMemLayer("result", nullptr, wkbPoint);
    FoundPoint oPoint;
    for (QOXXMLNode *psChild = psResult->psFirstChild; psChild != nullptr;
         psChild = psChild->psNextSibling)
    {
        if (!IsChild(psChild))
            continue;
        const char *pszName = psChild->pszValue;
        const char *pszVal = QOXGetXMLValue(psChild, nullptr, nullptr);
        const bool bLat = strcmp(pszName, "lat") == 0;
        const bool bLon = strcmp(pszName, "lon") == 0;
        AddField(poLayer, pszName, bLat || bLon ? ZFTReal : ZFTString);
        if (pszVal != nullptr && bLat)
        {
            oPoint.SetLat(pszVal);
        }
        else if (pszVal != nullptr && bLon)
        {
            oPoint.SetLon(pszVal);
        }
    }
    AddField(poLayer, "display_name", ZFTString);
    for (QOXXMLNode *psChild = psAddressParts->psFirstChild; psChild != nullptr;
         psChild = psChild->psNextSibling)
        if (IsChild(psChild))
            AddField(poLayer, psChild->pszValue, ZFTString);
    if (bRaw)
        AddField(poLayer, "raw", ZFTString);

    ZEKFeature oFeature(poLayer->GetLayerDefn());
    for (QOXXMLNode *psChild = psResult->psFirstChild; psChild != nullptr;
         psChild = psChild->psNextSibling)
        if (IsChild(psChild))
            SetFieldValue(&oFeature, psChild->pszValue,
                          QOXGetXMLValue(psChild, nullptr, nullptr));
    const char *pszDisplayName = QOXGetXMLValue(psResult, nullptr, nullptr);
    if (pszDisplayName != nullptr)
        oFeature.SetField("display_name", pszDisplayName);
    for (QOXXMLNode *psChild = psAddressParts->psFirstChild; psChild != nullptr;
         psChild = psChild->psNextSibling)
        if (IsChild(psChild))
            SetFieldValue(&oFeature, psChild->pszValue,
                          QOXGetXMLValue(psChild, nullptr, nullptr));
    if (bRaw)
        oFeature.SetField("raw", pszResponse);
    if (oPoint.Found())
        oFeature.SetGeometryDirectly(oPoint.NewPoint());
    poLayer->CreateFeature(&oFeature);
    return poLayer;
}

/* First element of that name, depth first, attributes excluded. */
QOXXMLNode *FindElement(QOXXMLNode *psNode, const char *pszName)
{
    for (; psNode != nullptr; psNode = psNode->psNextSibling)
    {
        if (psNode->eNodeType != QXT_Element)
            continue;
        if (EQUAL(psNode->pszValue, pszName))
            return psNode;
        if (QOXXMLNode *psFound = FindElement(psNode->psFirstChild, pszName))
            return psFound;
    }
    return nullptr;
}

}  // namespace

ZEKLayer *ZEKGeocodeParseResponse(const char *pszResponse, bool bRawFeature)
{
    if (pszResponse == nullptr)
        return nullptr;
    ZEKLayer *poLayer = nullptr;
    QOXXMLNode *psRoot = QOXParseXMLString(pszResponse);
    if (psRoot != nullptr)
    {
        QOXXMLNode *psNode = nullptr;
        if ((psNode = FindElement(psRoot, "searchresults")) != nullptr)
            poLayer = ParseNominatimOrGeonames(psNode, "place", bRawFeature);
        else if ((psNode = FindElement(psRoot, "reversegeocode")) != nullptr)
            poLayer = ParseNominatimReverse(psNode, pszResponse, bRawFeature);
        else if ((psNode = FindElement(psRoot, "geonames")) != nullptr)
            poLayer = ParseNominatimOrGeonames(psNode, "geoname", bRawFeature);
        else if ((psNode = FindElement(psRoot, "ResultSet")) != nullptr)
            poLayer = ParseYahoo(psNode, bRawFeature);
        else if ((psNode = FindElement(psRoot, "Response")) != nullptr)
            poLayer = ParseBing(psNode, bRawFeature);
        QOXDestroyXMLNode(psRoot);
    }
    if (poLayer == nullptr && bRawFeature)
    {
        auto poRaw = new ZEKMemLayer("result", nullptr, wkbNone);
        ZEKFieldDefn oField("raw", ZFTString);
        poRaw->CreateField(&oField);
        ZEKFeature oFeature(poRaw->GetLayerDefn());
        oFeature.SetField(0, pszResponse);
        poRaw->CreateFeature(&oFeature);
        poLayer = poRaw;
    }
    return poLayer;
}

/* ------------------------------------------------------------------------ */
/*      Sessions                                                            */
/* ------------------------------------------------------------------------ */

struct _ZEKGeocodingSessionHS
{
    std::string osCacheFile{};
    std::string osService{};
    std::string osEmail{};
    bool bHasEmail = false;
    std::string osUserName{};
    bool bHasUserName = false;
    std::string osKey{};
    bool bHasKey = false;
    std::string osApplication{};
    std::string osLanguage{};
    bool bHasLanguage = false;
    std::string osQueryTemplate{};
    bool bHasQueryTemplate = false;
    std::string osReverseQueryTemplate{};
    bool bHasReverseQueryTemplate = false;
    bool bReadCache = true;
    bool bWriteCache = true;
    double dfDelay = 1.0;
    VOXADatasetH hDS = nullptr;
};

namespace
{

constexpr const char *DEFAULT_CACHE_SQLITE = "zek_geocode_cache.sqlite";
constexpr const char *DEFAULT_CACHE_CSV = "zek_geocode_cache.csv";
constexpr const char *CACHE_LAYER_NAME = "zek_geocode_cache";
constexpr const char *FIELD_URL = "url";
constexpr const char *FIELD_BLOB = "blob";

QOXMutex *hGeocodingMutex = nullptr;
double dfLastQueryTimeStampOSMNominatim = 0.0;
double dfLastQueryTimeStampMapQuestNominatim = 0.0;

const char *GetOption(QSLConstList papszOptions, const char *pszKey,
                      const char *pszDefault)
{
    const char *pszVal = QSLFetchNameValue(papszOptions, pszKey);
    if (pszVal != nullptr)
        return pszVal;
    const std::string osConfigKey =
        std::string("ZEK_GEOCODE_") + pszKey;
    return QOXGetConfigOption(osConfigKey.c_str(), pszDefault);
}

bool IsService(const ZEKGeocodingSessionH hSession, const char *pszName)
{
    return EQUAL(hSession->osService.c_str(), pszName);
}

struct ServiceTemplates
{
    const char *pszService;
    const char *pszSearch;
    const char *pszReverse;
};

const ServiceTemplates asServices[] = {
    {"OSM_NOMINATIM",
     "http://nominatim.openstreetmap.org/search?q=%s&format=xml&polygon_text=1",
     "http://nominatim.openstreetmap.org/reverse?format=xml&lat={lat}&lon={lon}"},
    {"MAPQUEST_NOMINATIM",
     "http://open.mapquestapi.com/nominatim/v1/search.php?q=%s&format=xml",
     "http://open.mapquestapi.com/nominatim/v1/"
     "reverse.php?format=xml&lat={lat}&lon={lon}"},
    {"YAHOO", "http://where.yahooapis.com/geocode?q=%s",
     "http://where.yahooapis.com/geocode?q={lat},{lon}&gflags=R"},
    {"GEONAMES", "http://api.geonames.org/search?q=%s&style=LONG",
     "http://api.geonames.org/findNearby?lat={lat}&lng={lon}&style=LONG"},
    {"BING", "http://dev.virtualearth.net/REST/v1/Locations?q=%s&o=xml",
     "http://dev.virtualearth.net/REST/v1/Locations/"
     "{lat},{lon}?includeEntityTypes=countryRegion&o=xml"},
};

bool QueryTemplateIsValid(const std::string &osTemplate)
{
    int nCountS = 0;
    for (size_t i = 0; i < osTemplate.size(); ++i)
    {
        if (osTemplate[i] != '%')
            continue;
        if (i + 1 < osTemplate.size() && osTemplate[i + 1] == '%')
            ++i;
        else if (i + 1 < osTemplate.size() && osTemplate[i + 1] == 's')
        {
            ++nCountS;
            ++i;
        }
        else
            return false;
    }
    return nCountS == 1;
}

double Now()
{
    return std::chrono::duration<double>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string Escape(const std::string &osText, int nScheme)
{
    char *pszEscaped = QOXEscapeString(osText.c_str(), -1, nScheme);
    std::string osRet = pszEscaped ? pszEscaped : "";
    VUQFree(pszEscaped);
    return osRet;
}

void SwitchCacheFile(ZEKGeocodingSessionH hSession, const std::string &osName)
{
    hSession->osCacheFile = osName;
    QOXDebug("ZEK", "Switch geocode cache file to %s", osName.c_str());
}

/* The cache layer (and the index of "blob"), or null. */
ZEKLayer *GetCacheLayer(ZEKGeocodingSessionH hSession, bool bCreateIfNecessary,
                        int *pnIdxBlob)
{
    if (hSession->hDS == nullptr)
    {
        if (VOXAGetDriverCount() == 0)
            ZEKRegisterAll();
        const char *pszOld =
            QOXGetThreadLocalConfigOption("ZEK_SQLITE_SYNCHRONOUS", nullptr);
        const std::string osOld = pszOld ? pszOld : "";
        const bool bHadOld = pszOld != nullptr;
        QOXSetThreadLocalConfigOption("ZEK_SQLITE_SYNCHRONOUS", "OFF");

        const auto Open = [](const std::string &osName) -> VOXADatasetH
        {
            QOXPushErrorHandler(QOXQuietErrorHandler);
            VOXADatasetH hDS = VOXAOpenEx(osName.c_str(),
                                          VOXA_OF_VECTOR | VOXA_OF_UPDATE,
                                          nullptr, nullptr, nullptr);
            QOXPopErrorHandler();
            return hDS;
        };
        hSession->hDS = Open(hSession->osCacheFile);
        if (hSession->hDS == nullptr &&
            EQUAL(hSession->osCacheFile.c_str(), DEFAULT_CACHE_SQLITE))
        {
            hSession->hDS = Open(DEFAULT_CACHE_CSV);
            if (hSession->hDS != nullptr)
                SwitchCacheFile(hSession, DEFAULT_CACHE_CSV);
        }
        if (hSession->hDS == nullptr && bCreateIfNecessary &&
            !STARTS_WITH_CI(hSession->osCacheFile.c_str(), "PG:"))
        {
            std::string osExt = QOXGetExtension(hSession->osCacheFile.c_str());
            VOXADriverH hDriver = VOXAGetDriverByName(osExt.c_str());
            if (hDriver == nullptr &&
                EQUAL(hSession->osCacheFile.c_str(), DEFAULT_CACHE_SQLITE))
            {
                SwitchCacheFile(hSession, DEFAULT_CACHE_CSV);
                osExt = "csv";
                hDriver = VOXAGetDriverByName("csv");
            }
            if (hDriver != nullptr)
            {
                const bool bSQLite = EQUAL(osExt.c_str(), "sqlite");
                const char *const apszOptions[] = {"METADATA=FALSE", nullptr};
                const auto Create = [&](const std::string &osName)
                {
                    return VOXACreate(hDriver, osName.c_str(), 0, 0, 0,
                                      VDT_Unknown,
                                      bSQLite ? apszOptions : nullptr);
                };
                hSession->hDS = Create(hSession->osCacheFile);
                if (hSession->hDS == nullptr &&
                    (bSQLite || EQUAL(osExt.c_str(), "csv")))
                {
                    SwitchCacheFile(hSession,
                                    QOXString().Printf("/vuqmem/%s.%s",
                                                       CACHE_LAYER_NAME,
                                                       osExt.c_str()));
                    hSession->hDS = Create(hSession->osCacheFile);
                }
            }
        }
        QOXSetThreadLocalConfigOption("ZEK_SQLITE_SYNCHRONOUS",
                                      bHadOld ? osOld.c_str() : nullptr);
        if (hSession->hDS == nullptr)
            return nullptr;
    }

    VOXADataset *poDS = VOXADataset::FromHandle(hSession->hDS);
    QOXPushErrorHandler(QOXQuietErrorHandler);
    ZEKLayer *poLayer = poDS->GetLayerByName(CACHE_LAYER_NAME);
    QOXPopErrorHandler();
    if (poLayer == nullptr && bCreateIfNecessary)
    {
        const bool bSQLite =
            EQUAL(QOXGetExtension(hSession->osCacheFile.c_str()), "sqlite");
        const char *const apszOptions[] = {"COMPRESS_COLUMNS=blob", nullptr};
        poLayer = poDS->CreateLayer(CACHE_LAYER_NAME, nullptr, wkbNone,
                                    bSQLite ? apszOptions : nullptr);
        if (poLayer != nullptr)
        {
            ZEKFieldDefn oFieldURL(FIELD_URL, ZFTString);
            poLayer->CreateField(&oFieldURL);
            ZEKFieldDefn oFieldBlob(FIELD_BLOB, ZFTString);
            poLayer->CreateField(&oFieldBlob);
            if (bSQLite ||
                STARTS_WITH_CI(hSession->osCacheFile.c_str(), "PG:"))
            {
                const std::string osSQL = QOXString().Printf(
                    "CREATE INDEX idx_%s_%s ON %s(%s)", FIELD_URL,
                    poLayer->GetName(), poLayer->GetName(), FIELD_URL);
                poDS->ReleaseResultSet(
                    poDS->ExecuteSQL(osSQL.c_str(), nullptr, nullptr));
            }
        }
    }
    if (poLayer == nullptr)
        return nullptr;
    ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
    const int nIdxBlob = poDefn->GetFieldIndex(FIELD_BLOB);
    if (poDefn->GetFieldIndex(FIELD_URL) < 0 || nIdxBlob < 0)
        return nullptr;
    if (pnIdxBlob)
        *pnIdxBlob = nIdxBlob;
    return poLayer;
}

std::string GetCachedResult(ZEKGeocodingSessionH hSession,
                            const std::string &osURL, bool &bFound)
{
    bFound = false;
    QOXMutexHolder oHolder(&hGeocodingMutex, 1000.0);
    int nIdxBlob = -1;
    ZEKLayer *poLayer = GetCacheLayer(hSession, false, &nIdxBlob);
    if (poLayer == nullptr)
        return std::string();
    const std::string osFilter = QOXString().Printf(
        "%s='%s'", FIELD_URL, Escape(osURL, QOXES_SQL_LITERAL).c_str());
    poLayer->SetAttributeFilter(osFilter.c_str());
    poLayer->ResetReading();
    std::unique_ptr<ZEKFeature> poFeature(poLayer->GetNextFeature());
    poLayer->SetAttributeFilter(nullptr);
    if (poFeature && poFeature->IsFieldSetAndNotNull(nIdxBlob))
    {
        bFound = true;
        return poFeature->GetFieldAsString(nIdxBlob);
    }
    return std::string();
}

void AddResultToCache(ZEKGeocodingSessionH hSession, const std::string &osURL,
                      const char *pszResult)
{
    QOXMutexHolder oHolder(&hGeocodingMutex, 1000.0);
    int nIdxBlob = -1;
    ZEKLayer *poLayer = GetCacheLayer(hSession, true, &nIdxBlob);
    if (poLayer == nullptr)
        return;
    ZEKFeature oFeature(poLayer->GetLayerDefn());
    oFeature.SetField(FIELD_URL, osURL.c_str());
    oFeature.SetField(FIELD_BLOB, pszResult);
    QOXPushErrorHandler(QOXQuietErrorHandler);
    poLayer->CreateFeature(&oFeature);
    QOXPopErrorHandler();
}

ZEKLayerH RunQuery(ZEKGeocodingSessionH hSession, const std::string &osURLIn,
                   QSLConstList papszOptions)
{
    std::string osURL = osURLIn;
    if (hSession->bHasLanguage)
        osURL += "&accept-language=" + hSession->osLanguage;
    const char *pszExtra =
        GetOption(papszOptions, "EXTRA_QUERY_PARAMETERS", nullptr);
    if (pszExtra != nullptr)
        osURL += std::string("&") + pszExtra;

    std::string osURLWithCredentials = osURL;
    if (IsService(hSession, "OSM_NOMINATIM") && hSession->bHasEmail)
        osURLWithCredentials +=
            "&email=" + Escape(hSession->osEmail, QOXES_URL);
    else if (IsService(hSession, "GEONAMES") && hSession->bHasUserName)
        osURLWithCredentials +=
            "&username=" + Escape(hSession->osUserName, QOXES_URL);
    else if (IsService(hSession, "BING") && hSession->bHasKey)
        osURLWithCredentials += "&key=" + Escape(hSession->osKey, QOXES_URL);

    const bool bAddRawFeature =
        QOXTestBool(GetOption(papszOptions, "RAW_FEATURE", "NO"));

    if (hSession->bReadCache)
    {
        bool bFound = false;
        const std::string osCached =
            GetCachedResult(hSession, osURL, bFound);
        if (bFound)
            return reinterpret_cast<ZEKLayerH>(
                ZEKGeocodeParseResponse(osCached.c_str(), bAddRawFeature));
    }

    std::string osHeaders = "User-Agent: " + hSession->osApplication;
    if (hSession->bHasLanguage)
        osHeaders += "\r\nAccept-Language: " + hSession->osLanguage;
    const std::string osHeadersOption = "HEADERS=" + osHeaders;
    const char *const apszFetchOptions[] = {osHeadersOption.c_str(), nullptr};

    QOXHTTPResponse *psResult = nullptr;
    double *pdfLast = IsService(hSession, "OSM_NOMINATIM")
                          ? &dfLastQueryTimeStampOSMNominatim
                      : IsService(hSession, "MAPQUEST_NOMINATIM")
                          ? &dfLastQueryTimeStampMapQuestNominatim
                          : nullptr;
    if (pdfLast != nullptr)
    {
        QOXMutexHolder oHolder(&hGeocodingMutex, 1000.0);
        const double dfWait = hSession->dfDelay + *pdfLast - Now();
        if (dfWait > 0)
            QOXSleep(dfWait);
        psResult = QOXHTTPFetch(osURLWithCredentials.c_str(), apszFetchOptions);
        *pdfLast = Now();
    }
    else
    {
        psResult =
            QOXHTTPFetch(osURLWithCredentials.c_str(), apszFetchOptions);
    }

    if (psResult == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "Query '%s' failed", osURL.c_str());
        return nullptr;
    }
    ZEKLayer *poLayer = nullptr;
    if (psResult->data != nullptr)
    {
        const char *pszResult = reinterpret_cast<const char *>(psResult->data);
        if (hSession->bWriteCache)
            AddResultToCache(hSession, osURL, pszResult);
        poLayer = ZEKGeocodeParseResponse(pszResult, bAddRawFeature);
    }
    QOXHTTPDestroyResult(psResult);
    return reinterpret_cast<ZEKLayerH>(poLayer);
}

}  // namespace

ZEKGeocodingSessionH ZEKGeocodeCreateSession(char **papszOptions)
{
    auto hSession = std::make_unique<_ZEKGeocodingSessionHS>();

    const char *pszCacheFile =
        GetOption(papszOptions, "CACHE_FILE", DEFAULT_CACHE_SQLITE);
    const std::string osExt = QOXGetExtension(pszCacheFile);
    if (!(STARTS_WITH_CI(pszCacheFile, "PG:") || EQUAL(osExt.c_str(), "csv") ||
          EQUAL(osExt.c_str(), "sqlite")))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Only .csv, .sqlite or PG: datasources are handled for now.");
        return nullptr;
    }
    hSession->osCacheFile = pszCacheFile;

    hSession->bReadCache =
        QOXTestBool(GetOption(papszOptions, "READ_CACHE", "TRUE"));
    hSession->bWriteCache =
        QOXTestBool(GetOption(papszOptions, "WRITE_CACHE", "TRUE"));
    hSession->osService = GetOption(papszOptions, "SERVICE", "OSM_NOMINATIM");

    const auto ReadOpt = [papszOptions](const char *pszKey, std::string &osVal,
                                        bool &bHas)
    {
        const char *pszVal = GetOption(papszOptions, pszKey, nullptr);
        bHas = pszVal != nullptr;
        osVal = pszVal ? pszVal : "";
    };
    ReadOpt("EMAIL", hSession->osEmail, hSession->bHasEmail);
    ReadOpt("USERNAME", hSession->osUserName, hSession->bHasUserName);
    ReadOpt("KEY", hSession->osKey, hSession->bHasKey);
    if (IsService(hSession.get(), "GEONAMES") && !hSession->bHasUserName)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "GEONAMES service requires USERNAME to be specified.");
        return nullptr;
    }
    if (IsService(hSession.get(), "BING") && !hSession->bHasKey)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "BING service requires KEY to be specified.");
        return nullptr;
    }

    hSession->osApplication =
        GetOption(papszOptions, "APPLICATION", VOXAVersionInfo(""));
    ReadOpt("LANGUAGE", hSession->osLanguage, hSession->bHasLanguage);
    hSession->dfDelay = QOXAtofM(GetOption(papszOptions, "DELAY", "1.0"));

    const ServiceTemplates *psTemplates = nullptr;
    for (const auto &sEntry : asServices)
        if (IsService(hSession.get(), sEntry.pszService))
            psTemplates = &sEntry;

    const char *pszQueryTemplate = GetOption(
        papszOptions, "QUERY_TEMPLATE",
        psTemplates ? psTemplates->pszSearch : nullptr);
    if (pszQueryTemplate != nullptr)
    {
        if (!QueryTemplateIsValid(pszQueryTemplate))
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "QUERY_TEMPLATE value has an invalid format");
            return nullptr;
        }
        hSession->osQueryTemplate = pszQueryTemplate;
        hSession->bHasQueryTemplate = true;
    }

    const char *pszReverseTemplate = GetOption(
        papszOptions, "REVERSE_QUERY_TEMPLATE",
        psTemplates ? psTemplates->pszReverse : nullptr);
    if (pszReverseTemplate != nullptr)
    {
        if (strstr(pszReverseTemplate, "{lat}") == nullptr ||
            strstr(pszReverseTemplate, "{lon}") == nullptr)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "REVERSE_QUERY_TEMPLATE value has an invalid format");
            return nullptr;
        }
        hSession->osReverseQueryTemplate = pszReverseTemplate;
        hSession->bHasReverseQueryTemplate = true;
    }
    return hSession.release();
}

void ZEKGeocodeDestroySession(ZEKGeocodingSessionH hSession)
{
    if (hSession == nullptr)
        return;
    if (hSession->hDS != nullptr)
        VOXAClose(hSession->hDS);
    delete hSession;
}

ZEKLayerH ZEKGeocode(ZEKGeocodingSessionH hSession, const char *pszQuery,
                     char **papszStructuredQuery, char **papszOptions)
{
    VALIDATE_POINTER1(hSession, "ZEKGeocode", nullptr);
    if ((pszQuery == nullptr && papszStructuredQuery == nullptr) ||
        (pszQuery != nullptr && papszStructuredQuery != nullptr))
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Only one of pszQuery or papszStructuredQuery must be set.");
        return nullptr;
    }
    if (papszStructuredQuery != nullptr)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "papszStructuredQuery not yet supported.");
        return nullptr;
    }
    if (!hSession->bHasQueryTemplate)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "QUERY_TEMPLATE parameter not defined");
        return nullptr;
    }
    try
    {
        /* The template was checked to hold one %s and only %% otherwise. */
        std::string osURL;
        const std::string &osTemplate = hSession->osQueryTemplate;
        const std::string osEscaped = Escape(pszQuery, QOXES_URL);
        for (size_t i = 0; i < osTemplate.size(); ++i)
        {
            if (osTemplate[i] == '%' && i + 1 < osTemplate.size())
            {
                if (osTemplate[i + 1] == 's')
                    osURL += osEscaped;
                else
                    osURL += '%';
                ++i;
            }
            else
                osURL += osTemplate[i];
        }
        if (IsService(hSession, "OSM_NOMINATIM") ||
            IsService(hSession, "MAPQUEST_NOMINATIM"))
        {
            osURL += std::string("&addressdetails=") +
                     GetOption(papszOptions, "ADDRESSDETAILS", "1");
            const char *pszCountryCodes =
                GetOption(papszOptions, "COUNTRYCODES", nullptr);
            if (pszCountryCodes != nullptr)
                osURL += std::string("&countrycodes=") + pszCountryCodes;
            const char *pszLimit = GetOption(papszOptions, "LIMIT", nullptr);
            if (pszLimit != nullptr && pszLimit[0] != '\0')
                osURL += std::string("&limit=") + pszLimit;
        }
        return RunQuery(hSession, osURL, papszOptions);
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
        return nullptr;
    }
}

ZEKLayerH ZEKGeocodeReverse(ZEKGeocodingSessionH hSession, double dfLon,
                            double dfLat, char **papszOptions)
{
    VALIDATE_POINTER1(hSession, "ZEKGeocodeReverse", nullptr);
    if (!hSession->bHasReverseQueryTemplate)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "REVERSE_QUERY_TEMPLATE parameter not defined");
        return nullptr;
    }
    try
    {
        std::string osURL = hSession->osReverseQueryTemplate;
        const auto Replace = [&osURL](const char *pszKey, double dfVal)
        {
            const size_t nPos = osURL.find(pszKey);
            if (nPos != std::string::npos)
                osURL.replace(nPos, strlen(pszKey),
                              QOXString().Printf("%.8f", dfVal));
        };
        Replace("{lon}", dfLon);
        Replace("{lat}", dfLat);
        if (IsService(hSession, "OSM_NOMINATIM"))
        {
            const char *pszZoom = GetOption(papszOptions, "ZOOM", nullptr);
            if (pszZoom != nullptr)
                osURL += std::string("&zoom=") + pszZoom;
        }
        return RunQuery(hSession, osURL, papszOptions);
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
        return nullptr;
    }
}

void ZEKGeocodeFreeResult(ZEKLayerH hLayer)
{
    delete reinterpret_cast<ZEKLayer *>(hLayer);
}
