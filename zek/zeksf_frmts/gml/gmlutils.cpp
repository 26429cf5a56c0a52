/*
 * gmlutils.cpp: srsName forms and axis order, the srsName cache, geometry
 * assembly from a feature's geometry trees and the writer's srsName text.
 */
#include "gmlutils.h"

#include "qox_conv.h"
#include "qox_string.h"
#include "zek_gml_p.h"

#include <cstring>
#include <vector>

namespace
{
constexpr const char *kOldEPSGPrefix = "http://www.opengis.net/gml/srs/epsg.xml#";
constexpr const char *kCRSURLPrefix = "http://www.opengis.net/def/crs";
constexpr const char *kCRSURLPrefixShort = "http://opengis.net/def/crs";
constexpr const char *kEPSGURNPrefix = "urn:ogc:def:crs:EPSG::";

bool StartsWithCI(const char *pszText, const char *pszPrefix)
{
    return EQUALN(pszText, pszPrefix, strlen(pszPrefix));
}

/* Steps of the latitude-first test that do not depend on the null check;
 * shared by the cache. */
bool IsLatLongOrderText(const char *pszSRSName)
{
    if ((STARTS_WITH(pszSRSName, "urn:") &&
         strstr(pszSRSName, ":4326") != nullptr) ||
        StartsWithCI(pszSRSName, "fguuid:jgd2011.bl") ||
        StartsWithCI(pszSRSName, "fguuid:jgd2001.bl"))
        return true;
    if (StartsWithCI(pszSRSName, "EPSG:"))
        return false;
    ZEKSpatialReference oSRS;
    if (oSRS.SetFromUserInput(
            pszSRSName,
            ZEKSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS_get()) !=
        ZEKERR_NONE)
        return false;
    return oSRS.EPSGTreatsAsLatLong() || oSRS.EPSGTreatsAsNorthingEasting();
}
}  // namespace

bool GML_IsLatLongOrderSrs(const char *pszSRSName)
{
    if (pszSRSName == nullptr)
        return false;
    return IsLatLongOrderText(pszSRSName);
}

/* A foreign http URL would make the SRS parser go to the network. */
bool GML_IsUsableSrsName(const char *pszSRSName)
{
    if (!StartsWithCI(pszSRSName, "http"))
        return true;
    return StartsWithCI(pszSRSName, kCRSURLPrefix) ||
           StartsWithCI(pszSRSName, kCRSURLPrefixShort);
}

const char *GML_GetGeometrySrsName(const QOXXMLNode *const *papsNodes,
                                   std::string &osWork,
                                   bool bConsiderEPSGAsURN)
{
    if (papsNodes == nullptr || papsNodes[0] == nullptr ||
        papsNodes[1] != nullptr)
        return nullptr;
    const char *pszSRSName =
        QOXGetXMLValue(papsNodes[0], "srsName", nullptr);
    if (pszSRSName == nullptr)
        return nullptr;
    if (STARTS_WITH(pszSRSName, "EPSG:") && bConsiderEPSGAsURN)
    {
        osWork = std::string(kEPSGURNPrefix) + (pszSRSName + 5);
        return osWork.c_str();
    }
    if (STARTS_WITH(pszSRSName, kOldEPSGPrefix))
    {
        osWork = std::string("EPSG:") + (pszSRSName + strlen(kOldEPSGPrefix));
        return osWork.c_str();
    }
    return pszSRSName;
}

/************************************************************************/
/*                              GMLSrsCache                             */
/************************************************************************/

GMLSrsCache::~GMLSrsCache()
{
    for (auto &oIter : m_oMap)
    {
        if (oIter.second.poSRS != nullptr)
            oIter.second.poSRS->Release();
    }
}

const GMLSrsCache::Entry &GMLSrsCache::Lookup(const char *pszSRSName)
{
    if (m_poLastEntry != nullptr && m_osLastSRSName == pszSRSName)
        return *m_poLastEntry;

    auto oIter = m_oMap.find(pszSRSName);
    if (oIter != m_oMap.end())
    {
        m_osLastSRSName = pszSRSName;
        m_poLastEntry = &oIter->second;
        return oIter->second;
    }

    Entry oEntry;
    oEntry.bIsLatLongOrder = IsLatLongOrderText(pszSRSName);
    auto poSRS = new ZEKSpatialReference();
    poSRS->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    if (poSRS->SetFromUserInput(
            pszSRSName,
            ZEKSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS_get()) ==
        ZEKERR_NONE)
    {
        oEntry.poSRS = poSRS;
    }
    else
    {
        delete poSRS;
    }
    auto oRes = m_oMap.emplace(pszSRSName, oEntry);
    m_osLastSRSName = pszSRSName;
    m_poLastEntry = &oRes.first->second;
    return *m_poLastEntry;
}

GMLSrsCache *GML_NewSrsCache()
{
    return new GMLSrsCache();
}

void GML_FreeSrsCache(GMLSrsCache *poCache)
{
    delete poCache;
}

/************************************************************************/
/*                      GML_GeometryFromNodeList()                      */
/************************************************************************/

ZEKGeometry *GML_GeometryFromNodeList(const QOXXMLNode *const *papsNodes,
                                      bool bTryToMakeMultipolygons,
                                      bool bInvertAxisOrderIfLatLong,
                                      const char *pszDefaultSRSName,
                                      bool bConsiderEPSGAsURN,
                                      int eSwapCoordinates,
                                      int nSecondaryGeometryOption,
                                      GMLSrsCache *poSrsCache,
                                      bool bFaceHoleNegative)
{
    if (papsNodes == nullptr || papsNodes[0] == nullptr)
        return nullptr;

    ZEKGeometry *poGeom = nullptr;
    ZEKGeometryCollection *poCollection = nullptr;
    for (int i = 0; papsNodes[i] != nullptr; i++)
    {
        ZEKGeometry *poSubGeom = ZEKCreateGeometryFromGMLNode(
            papsNodes[i], nSecondaryGeometryOption, 0, 0, false, true,
            bFaceHoleNegative);
        if (poSubGeom == nullptr)
            continue;

        if (poGeom == nullptr)
        {
            poGeom = poSubGeom;
            continue;
        }
        if (poCollection != nullptr)
        {
            poCollection->addGeometryDirectly(poSubGeom);
            continue;
        }

        const ZEKwkbGeometryType eGeomType =
            ZEK_GT_Flatten(poGeom->getGeometryType());
        const ZEKwkbGeometryType eSubType =
            ZEK_GT_Flatten(poSubGeom->getGeometryType());
        if (bTryToMakeMultipolygons && eGeomType == wkbPolygon &&
            eSubType == wkbPolygon)
        {
            auto poMP = new ZEKMultiPolygon();
            poMP->addGeometryDirectly(poGeom);
            poMP->addGeometryDirectly(poSubGeom);
            poGeom = poMP;
        }
        else if (bTryToMakeMultipolygons && eGeomType == wkbMultiPolygon &&
                 eSubType == wkbPolygon)
        {
            poGeom->toMultiPolygon()->addGeometryDirectly(poSubGeom);
        }
        else if (bTryToMakeMultipolygons && eGeomType == wkbMultiPolygon &&
                 eSubType == wkbMultiPolygon)
        {
            ZEKMultiPolygon *poMP = poGeom->toMultiPolygon();
            for (const auto *poPart : *(poSubGeom->toMultiPolygon()))
                poMP->addGeometry(poPart);
            delete poSubGeom;
        }
        else if (bTryToMakeMultipolygons && eGeomType == wkbMultiPolygon)
        {
            /* Mixed content: start again and keep every part as it is. */
            delete poGeom;
            delete poSubGeom;
            return GML_GeometryFromNodeList(
                papsNodes, false, bInvertAxisOrderIfLatLong,
                pszDefaultSRSName, bConsiderEPSGAsURN, eSwapCoordinates,
                nSecondaryGeometryOption, poSrsCache, bFaceHoleNegative);
        }
        else
        {
            poCollection = new ZEKGeometryCollection();
            poCollection->addGeometryDirectly(poGeom);
            poCollection->addGeometryDirectly(poSubGeom);
            poGeom = poCollection;
        }
    }

    if (poGeom == nullptr)
        return nullptr;

    std::string osWork;
    const char *pszSRSName =
        GML_GetGeometrySrsName(papsNodes, osWork, bConsiderEPSGAsURN);
    if (pszSRSName == nullptr)
        pszSRSName = pszDefaultSRSName;
    if (pszSRSName == nullptr || poSrsCache == nullptr)
        return poGeom;

    const GMLSrsCache::Entry &oEntry = poSrsCache->Lookup(pszSRSName);
    poGeom->assignSpatialReference(oEntry.poSRS);
    if (eSwapCoordinates == GML_SWAP_YES ||
        (eSwapCoordinates == GML_SWAP_AUTO && oEntry.bIsLatLongOrder &&
         bInvertAxisOrderIfLatLong))
        poGeom->swapXY();
    return poGeom;
}

/************************************************************************/
/*                     GML_FormatSrsNameAttribute()                     */
/************************************************************************/

char *GML_FormatSrsNameAttribute(const ZEKSpatialReference *poSRS,
                                 int eSRSNameFormat, bool *pbCoordSwap)
{
    *pbCoordSwap = false;
    if (poSRS == nullptr)
        return VUQStrdup("");

    if (eSRSNameFormat == SRSNAME_OGC_URN ||
        eSRSNameFormat == SRSNAME_OGC_URL)
    {
        const auto &anMapping = poSRS->GetDataAxisToSRSAxisMapping();
        *pbCoordSwap =
            anMapping.size() >= 2 && anMapping[0] == 2 && anMapping[1] == 1;
    }

    const char *pszAuthName = poSRS->GetAuthorityName(nullptr);
    const char *pszAuthCode = poSRS->GetAuthorityCode(nullptr);
    if (pszAuthName == nullptr || pszAuthCode == nullptr)
        return VUQStrdup("");
    if (eSRSNameFormat == SRSNAME_SHORT)
        return VUQStrdup(
            QOXSPrintf(" srsName=\"%s:%s\"", pszAuthName, pszAuthCode));
    if (eSRSNameFormat == SRSNAME_OGC_URN)
        return VUQStrdup(QOXSPrintf(" srsName=\"urn:ogc:def:crs:%s::%s\"",
                                    pszAuthName, pszAuthCode));
    if (eSRSNameFormat == SRSNAME_OGC_URL)
        return VUQStrdup(
            QOXSPrintf(" srsName=\"%s/%s/0/%s\"", kCRSURLPrefix, pszAuthName,
                       pszAuthCode));
    return VUQStrdup("");
}
