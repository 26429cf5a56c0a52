/*
 * gmlhandler.cpp: the state machine that turns SAX events of a GML
 * document into features: which elements are features, properties and
 * geometries, property values, and geometry XML trees built node by node.
 */
#include "gmlreaderp.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_hash_set.h"
#include "qox_string.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace
{
const char *const apszGMLGeometryElements[] = {
    "BoundingBox",       "CompositeCurve",     "CompositeSurface",
    "Curve",             "GeometryCollection", "LineString",
    "MultiCurve",        "MultiGeometry",      "MultiLineString",
    "MultiPoint",        "MultiPolygon",       "MultiSurface",
    "Point",             "Polygon",            "PolygonPatch",
    "PolyhedralSurface", "SimplePolygon",      "SimpleRectangle",
    "SimpleTriangle",    "SimpleMultiPoint",   "Solid",
    "Surface",           "Tin",                "TopoCurve",
    "TopoSurface",       "Triangle",           "TriangulatedSurface"};

bool IsBlank(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n';
}

/* The element's name is the local name; the "gml:" forms below are what
 * the geometry reader expects for vocabularies of their own. */
void RenameNode(QOXXMLNode *psNode, const char *pszName)
{
    VUQFree(psNode->pszValue);
    psNode->pszValue = VUQStrdup(pszName);
}
}  // namespace

GMLHandler::GMLHandler(GMLReader *poReader) : m_poReader(poReader)
{
    for (const char *pszName : apszGMLGeometryElements)
        m_aoGeometryNames.emplace_back(QOXHashSetHashStr(pszName), pszName);
    std::sort(m_aoGeometryNames.begin(), m_aoGeometryNames.end(),
              [](const std::pair<uint32_t, const char *> &a,
                 const std::pair<uint32_t, const char *> &b)
              {
                  if (a.first != b.first)
                      return a.first < b.first;
                  return strcmp(a.second, b.second) < 0;
              });
    m_nSRSDimensionIfMissing =
        atoi(QOXGetConfigOption("GML_SRS_DIMENSION_IF_MISSING", "0"));
}

GMLHandler::~GMLHandler()
{
    if (m_apsXMLNode.size() >= 2 && m_apsXMLNode[1].psNode != nullptr)
        QOXDestroyXMLNode(m_apsXMLNode[1].psNode);
    VUQFree(m_pszCurField);
    VUQFree(m_pszGeometry);
    VUQFree(m_pszCityGMLGenericAttrName);
    VUQFree(m_pszHref);
    VUQFree(m_pszUom);
    VUQFree(m_pszValue);
    VUQFree(m_pszKieli);
}

/************************************************************************/
/*                              Dispatch                                */
/************************************************************************/

int GMLHandler::OnStartElement(const char *pszName, int nLenName, void *attr)
{
    if (m_nDepth == kGMLMaxNestingDepth - 1)
    {
        if (m_nUnlimitedDepth < 0)
            m_nUnlimitedDepth = EQUAL(QOXGetConfigOption(
                                          "ZEK_GML_NESTING_LEVEL", ""),
                                      "UNLIMITED")
                                    ? 1
                                    : 0;
        if (m_nUnlimitedDepth == 0)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Too deep XML nesting level (%d). Set the "
                     "ZEK_GML_NESTING_LEVEL configuration option to "
                     "UNLIMITED to remove that limitation.",
                     m_nDepth + 1);
            return ZEKERR_FAILURE;
        }
    }

    int nRet = ZEKERR_NONE;
    switch (m_aeStateStack[m_nStackDepth])
    {
        case HS_TOP:
            nRet = StartElementTop(pszName, nLenName, attr);
            break;
        case HS_DEFAULT:
            nRet = StartElementDefault(pszName, nLenName, attr);
            break;
        case HS_FEATURE:
        case HS_PROPERTY:
            nRet = StartElementFeatureAttribute(pszName, nLenName, attr);
            break;
        case HS_FEATURE_PROPERTY:
            nRet = StartElementFeatureProperty(pszName, nLenName, attr);
            break;
        case HS_GEOMETRY:
            nRet = StartElementGeometry(pszName, nLenName, attr);
            break;
        case HS_IGNORED_FEATURE:
            break;
        case HS_BOUNDED_BY:
            nRet = StartElementBoundedBy(pszName, nLenName, attr);
            break;
        case HS_GENERIC_ATTRIBUTE:
            nRet = StartElementCityGMLGenericAttr(pszName, nLenName, attr);
            break;
    }
    m_nDepth++;
    return nRet;
}

int GMLHandler::OnEndElement()
{
    m_nDepth--;
    switch (m_aeStateStack[m_nStackDepth])
    {
        case HS_TOP:
            return ZEKERR_NONE;
        case HS_DEFAULT:
            return EndElementDefault();
        case HS_FEATURE:
            return EndElementFeature();
        case HS_PROPERTY:
            return EndElementAttribute();
        case HS_FEATURE_PROPERTY:
            return EndElementFeatureProperty();
        case HS_GEOMETRY:
            return EndElementGeometry();
        case HS_IGNORED_FEATURE:
            return EndElementIgnoredFeature();
        case HS_BOUNDED_BY:
            return EndElementBoundedBy();
        case HS_GENERIC_ATTRIBUTE:
            return EndElementCityGMLGenericAttr();
    }
    return ZEKERR_NONE;
}

/* Text buffers grow by a third so that long texts arriving in many chunks
 * are copied a bounded number of times. */
int GMLHandler::AppendText(char *&pszBuf, unsigned int &nAlloc,
                           unsigned int &nLen, const char *pszData, int nData,
                           bool bField)
{
    if (nLen == 0)
    {
        while (nData > 0 && IsBlank(*pszData))
        {
            pszData++;
            nData--;
        }
    }
    if (nData <= 0)
        return ZEKERR_NONE;

    const size_t nAdded = static_cast<size_t>(nData);
    if (static_cast<size_t>(nLen) + nAdded > kGMLMaxTextLen)
    {
        QOXError(QE_Failure, QOXE_NoMemory,
                 "Too much data in a single element");
        return ZEKERR_NOT_ENOUGH_MEMORY;
    }
    if (static_cast<size_t>(nAlloc) < nLen + nAdded + 1)
    {
        size_t nNewAlloc = static_cast<size_t>(nAlloc) + nAlloc / 3 +
                           nAdded + 1;
        if (nNewAlloc > kGMLMaxTextLen + 1)
            nNewAlloc = bField ? nLen + nAdded + 1
                               : std::min<size_t>(static_cast<size_t>(nAlloc) +
                                                      nAdded + 1,
                                                  kGMLMaxTextLen + 1);
        char *pszNew = static_cast<char *>(VUQRealloc(pszBuf, nNewAlloc));
        if (pszNew == nullptr)
            return ZEKERR_NOT_ENOUGH_MEMORY;
        pszBuf = pszNew;
        nAlloc = static_cast<unsigned int>(nNewAlloc);
    }
    memcpy(pszBuf + nLen, pszData, nAdded);
    nLen += static_cast<unsigned int>(nAdded);
    pszBuf[nLen] = '\0';
    return ZEKERR_NONE;
}

int GMLHandler::OnCharacters(const char *pszData, int nLen)
{
    const HandlerState eState = m_aeStateStack[m_nStackDepth];
    if ((eState == HS_PROPERTY || eState == HS_GENERIC_ATTRIBUTE) &&
        m_bInCurField)
        return AppendText(m_pszCurField, m_nCurFieldAlloc, m_nCurFieldLen,
                          pszData, nLen, true);
    if (eState == HS_GEOMETRY)
        return AppendText(m_pszGeometry, m_nGeomAlloc, m_nGeomLen, pszData,
                          nLen, false);
    return ZEKERR_NONE;
}

/************************************************************************/
/*                         Start of an element                          */
/************************************************************************/

int GMLHandler::StartElementTop(const char *pszName, int /* nLenName */,
                                void *attr)
{
    if (strcmp(pszName, "CityModel") == 0)
    {
        m_eVocabulary = VOCAB_CITYGML;
    }
    else if (strcmp(pszName, "AIXMBasicMessage") == 0)
    {
        m_eVocabulary = VOCAB_AIXM;
        m_bReportHref = true;
    }
    else if (strcmp(pszName, "Maastotiedot") == 0)
    {
        m_eVocabulary = VOCAB_MTK;
        char *pszSRSName = AttributeValue(attr, "srsName");
        m_poReader->SetGlobalSRSName(pszSRSName);
        VUQFree(pszSRSName);
        m_bReportHref = true;
        m_poReader->m_bSetWidthFlag = false;
    }
    m_aeStateStack[m_nStackDepth] = HS_DEFAULT;
    return ZEKERR_NONE;
}

int GMLHandler::StartElementDefault(const char *pszName, int nLenName,
                                    void *attr)
{
    GMLReaderState *poState = m_poReader->CurrentState();

    if (nLenName == 9 && strcmp(pszName, "boundedBy") == 0)
    {
        m_nBoundedByDepth = m_nDepth;
        PushState(HS_BOUNDED_BY);
        return ZEKERR_NONE;
    }

    const char *pszFilter = m_poReader->GetClassFilter();
    if (m_poReader->LooksForClassesAtAnyLevel() && pszFilter != nullptr)
    {
        if (strcmp(pszName, pszFilter) == 0)
        {
            m_poReader->BeginFeature(pszName, FeatureIdOf(attr),
                                     m_poReader->GetClassFilterIndex());
            m_nDepthFeature = m_nDepth;
            PushState(HS_FEATURE);
        }
        else
        {
            poState->PushPath(pszName, nLenName);
        }
        return ZEKERR_NONE;
    }

    int nClassIndex = -1;
    if ((nLenName == 17 && strcmp(pszName, "FeatureCollection") == 0) ||
        (nClassIndex = m_poReader->ClassIndexForElement(
             pszName, nLenName, m_eVocabulary)) == -1)
    {
        poState->PushPath(pszName, nLenName);
        return ZEKERR_NONE;
    }

    m_bAlreadyFoundGeometry = false;
    if (pszFilter != nullptr && strcmp(pszName, pszFilter) != 0)
    {
        m_nDepthFeature = m_nDepth;
        PushState(HS_IGNORED_FEATURE);
        return ZEKERR_NONE;
    }

    if (m_eVocabulary == VOCAB_MTK)
    {
        m_poReader->BeginFeature(pszName, nullptr, nClassIndex);
        char *pszGid = AttributeValue(attr, "gid");
        if (pszGid != nullptr)
            m_poReader->StoreFeatureValue("gid", pszGid, -1, GMLPT_String);
    }
    else
    {
        m_poReader->BeginFeature(pszName, FeatureIdOf(attr), nClassIndex);
    }
    m_nDepthFeature = m_nDepth;
    PushState(HS_FEATURE);
    return ZEKERR_NONE;
}

bool GMLHandler::IsGeometryElement(const char *pszElement, int nLen) const
{
    const uint32_t nHash = QOXHashSetHashStr(pszElement);
    size_t nLo = 0;
    size_t nHi = m_aoGeometryNames.size();
    while (nLo < nHi)
    {
        const size_t nMid = (nLo + nHi) / 2;
        if (m_aoGeometryNames[nMid].first < nHash)
            nLo = nMid + 1;
        else
            nHi = nMid;
    }
    for (size_t i = nLo;
         i < m_aoGeometryNames.size() && m_aoGeometryNames[i].first == nHash;
         i++)
    {
        if (strcmp(pszElement, m_aoGeometryNames[i].second) == 0)
            return true;
    }
    if (m_eVocabulary == VOCAB_AIXM)
        return (nLen == 13 && strcmp(pszElement, "ElevatedPoint") == 0) ||
               (nLen == 15 && strcmp(pszElement, "ElevatedSurface") == 0);
    if (m_eVocabulary == VOCAB_MTK)
        return (nLen == 5 && strcmp(pszElement, "Piste") == 0) ||
               (nLen == 4 && strcmp(pszElement, "Alue") == 0) ||
               (nLen == 10 && strcmp(pszElement, "Murtoviiva") == 0);
    return false;
}

void GMLHandler::StoreOwned(const std::string &osPath, char *pszValue)
{
    m_poReader->StoreFeatureValue(osPath.c_str(), pszValue, -1);
}

int GMLHandler::StartElementFeatureAttribute(const char *pszName,
                                             int nLenName, void *attr)
{
    GMLReaderState *poState = m_poReader->CurrentState();
    GMLFeatureClass *poClass = poState->m_poFeature->GetClass();

    m_bInCurField = false;

    if (IsGeometryElement(pszName, nLenName))
        return TakeGeometry(pszName, nLenName, attr);

    if (nLenName == 9 && strcmp(pszName, "boundedBy") == 0)
    {
        m_nBoundedByDepth = m_nDepth;
        PushState(HS_BOUNDED_BY);
        return ZEKERR_NONE;
    }

    if (m_eVocabulary == VOCAB_CITYGML &&
        m_poReader->IsGenericAttributeElement(pszName, attr))
    {
        VUQFree(m_pszCityGMLGenericAttrName);
        m_pszCityGMLGenericAttrName = AttributeValue(attr, "name");
        m_nCityGMLGenericAttrDepth = m_nDepth;
        PushState(HS_GENERIC_ATTRIBUTE);
        return ZEKERR_NONE;
    }

    if (m_poReader->m_bIsWFSJointLayer)
    {
        if (m_nDepth == m_nDepthFeature + 1)
        {
            poState->PushPath(pszName, nLenName);
            return ZEKERR_NONE;
        }
        if (m_nDepth == m_nDepthFeature + 2)
        {
            const char *pszFID = FeatureIdOf(attr);
            if (pszFID != nullptr)
            {
                std::string osPath(poState->osPath);
                if (!osPath.empty())
                    osPath += '|';
                osPath.append(pszName, nLenName);
                osPath += "@id";
                StoreOwned(osPath, VUQStrdup(pszFID));
            }
            poState->PushPath(pszName, nLenName);
            return ZEKERR_NONE;
        }
    }

    int nIndex = m_poReader->PropertyIndexForElement(pszName, nLenName,
                                                     nullptr);
    if (nIndex == -1)
    {
        m_nAttributeIndex = -1;
        DealWithAttributes(pszName, nLenName, attr);
        poState->PushPath(pszName, nLenName);
        return ZEKERR_NONE;
    }

    if (poClass->IsSchemaLocked())
    {
        const GMLPropertyType eType = poClass->GetProperty(nIndex)->GetType();
        if (eType == GMLPT_FeatureProperty ||
            eType == GMLPT_FeaturePropertyList)
        {
            m_nAttributeIndex = nIndex;
            m_nAttributeDepth = m_nDepth;
            PushState(HS_FEATURE_PROPERTY);
            poState->PushPath(pszName, nLenName);
            return ZEKERR_NONE;
        }
        nIndex = FindRealPropertyByCheckingConditions(nIndex, attr);
    }
    m_nAttributeIndex = nIndex;

    if (nIndex >= 0)
    {
        m_nCurFieldLen = 0;
        if (m_pszCurField != nullptr)
            m_pszCurField[0] = '\0';
        m_bInCurField = true;

        char *pszNil = AttributeValue(attr, "xsi:nil");
        if (pszNil != nullptr && EQUAL(pszNil, "true"))
        {
            std::string osPath(poState->osPath);
            if (!osPath.empty())
                osPath += '|';
            osPath.append(pszName, nLenName);
            StoreOwned(osPath, VUQStrdup(ZEK_GML_NULL));
        }
        else
        {
            DealWithAttributes(pszName, nLenName, attr);
        }
        VUQFree(pszNil);

        if (m_aeStateStack[m_nStackDepth] != HS_PROPERTY)
        {
            m_nAttributeDepth = m_nDepth;
            PushState(HS_PROPERTY);
        }
    }
    poState->PushPath(pszName, nLenName);
    return ZEKERR_NONE;
}

int GMLHandler::TakeGeometry(const char *pszName, int nLenName, void *attr)
{
    GMLReaderState *poState = m_poReader->CurrentState();
    GMLFeatureClass *poClass = poState->m_poFeature->GetClass();
    const std::string &osPath = poState->osPath;

    m_nGeometryPropertyIndex = 0;
    bool bTake = true;
    if (poClass->IsSchemaLocked())
    {
        if (poClass->GetGeometryPropertyCount() == 0)
            bTake = false;
        else if (poClass->GetGeometryPropertyCount() == 1 &&
                 poClass->GetGeometryProperty(0)->GetSrcElement()[0] == '\0')
            m_nGeometryPropertyIndex = 0;
        else
        {
            m_nGeometryPropertyIndex =
                poClass->GetGeometryPropertyIndexBySrcElement(osPath.c_str());
            bTake = m_nGeometryPropertyIndex >= 0;
        }
    }
    else if (m_poReader->m_bFetchAllGeometries)
    {
        m_nGeometryPropertyIndex = 0;
    }
    else if (m_poReader->m_bIsWFSJointLayer)
    {
        m_nGeometryPropertyIndex =
            poClass->GetGeometryPropertyIndexBySrcElement(osPath.c_str());
        if (m_nGeometryPropertyIndex < 0)
        {
            std::string osName;
            if (STARTS_WITH(osPath.c_str(), "member|"))
            {
                osName = osPath.substr(strlen("member|"));
                const size_t nPos = osName.find('|');
                if (nPos != std::string::npos)
                    osName[nPos] = '.';
            }
            m_nGeometryPropertyIndex =
                poClass->AddGeometryProperty(new GMLGeometryPropertyDefn(
                    osName.c_str(), osPath.c_str(), wkbUnknown, -1, true));
        }
    }
    else if (m_eVocabulary == VOCAB_AIXM &&
             strcmp(poClass->GetName(), "RouteSegment") == 0)
    {
        bTake = strcmp(pszName, "Curve") == 0;
    }
    else if (m_bAlreadyFoundGeometry)
    {
        bTake = false;
    }
    else if (osPath == "geometry")
    {
        m_bAlreadyFoundGeometry = true;
        m_nGeometryPropertyIndex =
            poClass->GetGeometryPropertyIndexBySrcElement("geometry");
        if (m_nGeometryPropertyIndex < 0)
            m_nGeometryPropertyIndex =
                poClass->AddGeometryProperty(new GMLGeometryPropertyDefn(
                    "geometry", "geometry", wkbUnknown, -1, true));
    }
    else if (m_poReader->m_bSingleGeometryPathValid)
    {
        if (m_poReader->m_osSingleGeomPath.empty())
            m_poReader->m_osSingleGeomPath = osPath;
        else if (m_poReader->m_osSingleGeomPath != osPath)
        {
            m_poReader->m_bSingleGeometryPathValid = false;
            m_poReader->m_osSingleGeomPath.clear();
        }
    }

    if (!bTake || m_nGeometryPropertyIndex < 0)
    {
        poState->PushPath(pszName, nLenName);
        return ZEKERR_NONE;
    }

    m_nGeometryDepth = m_nDepth;
    m_apsXMLNode.push_back(NodeLastChild{nullptr, nullptr});
    PushState(HS_GEOMETRY);
    return StartElementGeometry(pszName, nLenName, attr);
}

int GMLHandler::StartElementGeometry(const char *pszName, int nLenName,
                                     void *attr)
{
    if (nLenName == 9 && strcmp(pszName, "boundedBy") == 0)
    {
        m_nBoundedByDepth = m_nDepth;
        PushState(HS_BOUNDED_BY);
        return ZEKERR_NONE;
    }

    QOXXMLNode *psNode = QOXCreateXMLNode(nullptr, QXT_Element, pszName);
    NodeLastChild &sTop = m_apsXMLNode.back();
    if (sTop.psLastChild != nullptr)
        sTop.psLastChild->psNextSibling = psNode;
    else if (sTop.psNode != nullptr)
        sTop.psNode->psFirstChild = psNode;
    sTop.psLastChild = psNode;

    QOXXMLNode *psLastAttr = AppendAttributeNodes(psNode, attr);
    if (m_nSRSDimensionIfMissing != 0 && strcmp(pszName, "posList") == 0)
    {
        bool bHasDim = false;
        for (const QOXXMLNode *psIter = psNode->psFirstChild;
             psIter != nullptr; psIter = psIter->psNextSibling)
        {
            if (psIter->eNodeType == QXT_Attribute &&
                strcmp(psIter->pszValue, "srsDimension") == 0)
                bHasDim = true;
        }
        if (!bHasDim)
        {
            QOXXMLNode *psAttr =
                QOXCreateXMLNode(nullptr, QXT_Attribute, "srsDimension");
            QOXCreateXMLNode(psAttr, QXT_Text,
                             m_nSRSDimensionIfMissing == 3 ? "3" : "2");
            if (psLastAttr != nullptr)
                psLastAttr->psNextSibling = psAttr;
            else
                psNode->psFirstChild = psAttr;
            psLastAttr = psAttr;
        }
    }
    m_apsXMLNode.push_back(NodeLastChild{psNode, psLastAttr});
    m_nGeomLen = 0;
    if (m_pszGeometry != nullptr)
        m_pszGeometry[0] = '\0';
    return ZEKERR_NONE;
}

int GMLHandler::StartElementFeatureProperty(const char * /* pszName */,
                                            int /* nLenName */, void *attr)
{
    if (m_nDepth == m_nAttributeDepth + 1)
    {
        const char *pszFID = FeatureIdOf(attr);
        if (pszFID != nullptr)
        {
            const std::string osRef = std::string("#") + pszFID;
            m_poReader->StoreFeatureValue(nullptr, VUQStrdup(osRef.c_str()),
                                          m_nAttributeIndex);
        }
    }
    return ZEKERR_NONE;
}

int GMLHandler::StartElementBoundedBy(const char *pszName, int /* nLen */,
                                      void *attr)
{
    if (m_nDepth == 2 && strcmp(pszName, "Envelope") == 0)
    {
        char *pszSRSName = AttributeValue(attr, "srsName");
        m_poReader->SetGlobalSRSName(pszSRSName);
        VUQFree(pszSRSName);
    }
    return ZEKERR_NONE;
}

int GMLHandler::StartElementCityGMLGenericAttr(const char *pszName,
                                               int /* nLenName */,
                                               void * /* attr */)
{
    if (strcmp(pszName, "value") == 0)
    {
        m_nCurFieldLen = 0;
        if (m_pszCurField != nullptr)
            m_pszCurField[0] = '\0';
        m_bInCurField = true;
    }
    return ZEKERR_NONE;
}

/************************************************************************/
/*                       Attributes and conditions                      */
/************************************************************************/

void GMLHandler::DealWithAttributes(const char *pszName, int nLenName,
                                    void *attr)
{
    GMLReaderState *poState = m_poReader->CurrentState();
    GMLFeatureClass *poClass = poState->m_poFeature->GetClass();
    const bool bLocked = poClass->IsSchemaLocked();

    std::string osElemPath(poState->osPath);
    if (!osElemPath.empty())
        osElemPath += '|';
    osElemPath.append(pszName, nLenName);

    for (unsigned int idx = 0; true; idx++)
    {
        char *pszAttrKey = nullptr;
        char *pszAttrVal = AttributeAt(attr, idx, &pszAttrKey);
        if (pszAttrVal == nullptr)
            break;

        const char *pszColon = strchr(pszAttrKey, ':');
        const char *pszKeyNoNS = pszColon ? pszColon + 1 : pszAttrKey;

        int nAttrIndex = -1;
        if (bLocked)
        {
            if (pszColon != nullptr)
                nAttrIndex = m_poReader->PropertyIndexForElement(
                    pszName, nLenName, pszKeyNoNS);
            if (nAttrIndex < 0)
                nAttrIndex = m_poReader->PropertyIndexForElement(
                    pszName, nLenName, pszAttrKey);
        }

        if (nAttrIndex >= 0)
        {
            nAttrIndex = FindRealPropertyByCheckingConditions(nAttrIndex, attr);
            if (nAttrIndex >= 0)
                m_poReader->StoreFeatureValue(nullptr, pszAttrVal, nAttrIndex);
            else
                VUQFree(pszAttrVal);
            pszAttrVal = nullptr;
        }
        else if (strcmp(pszAttrKey, "xlink:href") == 0)
        {
            const bool bReport = m_bReportHref ||
                                 m_poReader->m_bReportAllAttributes;
            if (bReport && m_bInCurField)
            {
                VUQFree(m_pszHref);
                m_pszHref = pszAttrVal;
                pszAttrVal = nullptr;
            }
            else
            {
                int nHrefIndex = -1;
                bool bStore = false;
                if (!bLocked && bReport)
                    bStore = true;
                else if (bLocked)
                {
                    const std::string osHref =
                        std::string(pszName, nLenName) + "_href";
                    nHrefIndex = m_poReader->PropertyIndexForElement(
                        osHref.c_str(), nLenName + 5, nullptr);
                    bStore = nHrefIndex >= 0;
                }
                if (bStore)
                {
                    m_poReader->StoreFeatureValue(
                        (osElemPath + "_href").c_str(), pszAttrVal,
                        nHrefIndex);
                    pszAttrVal = nullptr;
                }
            }
        }
        else if (strcmp(pszAttrKey, "uom") == 0)
        {
            VUQFree(m_pszUom);
            m_pszUom = pszAttrVal;
            pszAttrVal = nullptr;
        }
        else if (strcmp(pszAttrKey, "value") == 0)
        {
            VUQFree(m_pszValue);
            m_pszValue = pszAttrVal;
            pszAttrVal = nullptr;
        }
        else if (m_eVocabulary == VOCAB_MTK &&
                 strcmp(pszName, "teksti") == 0 &&
                 strcmp(pszAttrKey, "kieli") == 0)
        {
            VUQFree(m_pszKieli);
            m_pszKieli = pszAttrVal;
            pszAttrVal = nullptr;
        }
        else if (m_poReader->m_bReportAllAttributes && !bLocked)
        {
            m_poReader->StoreFeatureValue(
                (osElemPath + "@" + pszKeyNoNS).c_str(), pszAttrVal, -1);
            pszAttrVal = nullptr;
        }

        VUQFree(pszAttrKey);
        VUQFree(pszAttrVal);
    }
}

/* "@name='value'" or "@name!='value'", joined by "and" or "or"; the rest of
 * the text after an operator is evaluated as one condition. */
bool GMLHandler::IsConditionMatched(const char *pszCondition, void *attr)
{
    if (pszCondition == nullptr)
        return true;

    const char *pszIter = pszCondition;
    const auto SkipBlanks = [&pszIter]()
    {
        while (*pszIter == ' ')
            pszIter++;
    };
    const auto Invalid = [pszCondition]()
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Invalid condition : %s. Must be of the form "
                 "@attrname[!]='attrvalue' [and|or other_cond]*. "
                 "'and' and 'or' operators cannot be mixed",
                 pszCondition);
        return false;
    };

    SkipBlanks();
    if (*pszIter != '@')
        return Invalid();
    pszIter++;
    const char *pszNameStart = pszIter;
    while (*pszIter != '\0' && *pszIter != ' ' && *pszIter != '!' &&
           *pszIter != '=')
        pszIter++;
    const std::string osAttrName(pszNameStart, pszIter - pszNameStart);
    SkipBlanks();
    bool bNegate = false;
    if (pszIter[0] == '!' && pszIter[1] == '=')
    {
        bNegate = true;
        pszIter += 2;
    }
    else if (pszIter[0] == '=')
        pszIter++;
    else
        return Invalid();
    SkipBlanks();
    if (*pszIter != '\'')
        return Invalid();
    pszIter++;
    const char *pszValueStart = pszIter;
    while (*pszIter != '\0' && *pszIter != '\'')
        pszIter++;
    if (*pszIter != '\'')
        return Invalid();
    const std::string osValue(pszValueStart, pszIter - pszValueStart);
    pszIter++;
    SkipBlanks();

    char *pszAttrValue = AttributeValue(attr, osAttrName.c_str());
    const bool bEqual =
        strcmp(pszAttrValue ? pszAttrValue : "", osValue.c_str()) == 0;
    VUQFree(pszAttrValue);
    const bool bCond = bNegate ? !bEqual : bEqual;

    if (*pszIter == '\0')
        return bCond;
    if (STARTS_WITH(pszIter, "and"))
        return bCond && IsConditionMatched(pszIter + 3, attr);
    if (STARTS_WITH(pszIter, "or"))
        return bCond || IsConditionMatched(pszIter + 2, attr);
    return Invalid();
}

int GMLHandler::FindRealPropertyByCheckingConditions(int nIdx, void *attr)
{
    GMLFeatureClass *poClass =
        m_poReader->CurrentState()->m_poFeature->GetClass();
    const GMLPropertyDefn *poProp = poClass->GetProperty(nIdx);
    if (poProp == nullptr)
        return -1;
    if (poProp->GetCondition() == nullptr ||
        IsConditionMatched(poProp->GetCondition(), attr))
        return nIdx;

    const char *pszSrc = poProp->GetSrcElement();
    for (int i = m_nAttributeIndex + 1; i < poClass->GetPropertyCount(); i++)
    {
        const GMLPropertyDefn *poOther = poClass->GetProperty(i);
        const char *pszOtherSrc = poOther->GetSrcElement();
        if (pszSrc != nullptr && pszOtherSrc != nullptr &&
            strcmp(pszOtherSrc, pszSrc) == 0 &&
            (poOther->GetCondition() == nullptr ||
             IsConditionMatched(poOther->GetCondition(), attr)))
            return i;
    }
    return -1;
}

/************************************************************************/
/*                          End of an element                           */
/************************************************************************/

int GMLHandler::EndElementDefault()
{
    if (m_nDepth > 0)
        m_poReader->CurrentState()->PopPath();
    return ZEKERR_NONE;
}

int GMLHandler::EndElementFeature()
{
    if (m_nDepth == m_nDepthFeature)
    {
        m_poReader->EndState();
        PopState();
    }
    else
    {
        m_poReader->CurrentState()->PopPath();
    }
    return ZEKERR_NONE;
}

int GMLHandler::EndElementAttribute()
{
    GMLReaderState *poState = m_poReader->CurrentState();

    if (m_bInCurField)
    {
        const std::string &osPath = poState->osPath;
        if (m_nCurFieldLen > 0)
        {
            m_poReader->StoreFeatureValue(osPath.c_str(), m_pszCurField,
                                          m_nAttributeIndex);
            m_pszCurField = nullptr;
            m_nCurFieldAlloc = 0;
            m_nCurFieldLen = 0;
        }
        else if (m_poReader->m_bEmptyAsNull)
        {
            if (m_pszValue != nullptr)
            {
                m_poReader->StoreFeatureValue(osPath.c_str(), m_pszValue, -1);
                m_pszValue = nullptr;
            }
        }
        else
        {
            m_poReader->StoreFeatureValue(osPath.c_str(), VUQStrdup(""),
                                          m_nAttributeIndex);
        }

        if (m_pszHref != nullptr)
        {
            StoreOwned(osPath + "_href", m_pszHref);
            m_pszHref = nullptr;
        }
        if (m_pszUom != nullptr)
        {
            StoreOwned(osPath + "_uom", m_pszUom);
            m_pszUom = nullptr;
        }
        if (m_pszKieli != nullptr)
        {
            StoreOwned(osPath + "_kieli", m_pszKieli);
            m_pszKieli = nullptr;
        }

        m_nCurFieldLen = 0;
        if (m_pszCurField != nullptr)
            m_pszCurField[0] = '\0';
        m_bInCurField = false;
        m_nAttributeIndex = -1;
        VUQFree(m_pszValue);
        m_pszValue = nullptr;
    }

    poState->PopPath();
    if (m_nAttributeDepth == m_nDepth)
        PopState();
    return ZEKERR_NONE;
}

int GMLHandler::EndElementFeatureProperty()
{
    if (m_nDepth == m_nAttributeDepth)
    {
        m_poReader->CurrentState()->PopPath();
        PopState();
    }
    return ZEKERR_NONE;
}

int GMLHandler::EndElementIgnoredFeature()
{
    if (m_nDepth == m_nDepthFeature)
        PopState();
    return ZEKERR_NONE;
}

int GMLHandler::EndElementBoundedBy()
{
    if (m_nDepth == m_nBoundedByDepth)
        PopState();
    return ZEKERR_NONE;
}

int GMLHandler::EndElementCityGMLGenericAttr()
{
    if (m_pszCityGMLGenericAttrName != nullptr && m_bInCurField)
    {
        if (m_pszCurField != nullptr && m_nCurFieldLen > 0)
        {
            m_poReader->StoreFeatureValue(m_pszCityGMLGenericAttrName,
                                          m_pszCurField, -1);
            m_pszCurField = nullptr;
            m_nCurFieldAlloc = 0;
        }
        m_nCurFieldLen = 0;
        m_bInCurField = false;
        VUQFree(m_pszCityGMLGenericAttrName);
        m_pszCityGMLGenericAttrName = nullptr;
    }
    if (m_nDepth == m_nCityGMLGenericAttrDepth)
        PopState();
    return ZEKERR_NONE;
}

int GMLHandler::EndElementGeometry()
{
    if (m_nGeomLen > 0)
    {
        QOXXMLNode *psText = QOXCreateXMLNode(nullptr, QXT_Text, "");
        VUQFree(psText->pszValue);
        psText->pszValue = m_pszGeometry;
        m_pszGeometry = nullptr;
        m_nGeomAlloc = 0;
        m_nGeomLen = 0;

        NodeLastChild &sTop = m_apsXMLNode.back();
        if (sTop.psLastChild != nullptr)
            sTop.psLastChild->psNextSibling = psText;
        else
            sTop.psNode->psFirstChild = psText;
        sTop.psLastChild = psText;
    }

    if (m_nDepth == m_nGeometryDepth)
    {
        QOXXMLNode *psRoot = m_apsXMLNode.back().psNode;
        m_apsXMLNode.pop_back();

        GMLReaderState *poState = m_poReader->CurrentState();
        GMLFeature *poFeature = poState->m_poFeature;
        GMLFeatureClass *poClass = poFeature->GetClass();

        if (m_eVocabulary == VOCAB_AIXM &&
            strcmp(psRoot->pszValue, "ElevatedPoint") == 0)
        {
            const char *pszElevation =
                QOXGetXMLValue(psRoot, "elevation", nullptr);
            if (pszElevation != nullptr)
            {
                m_poReader->StoreFeatureValue("elevation",
                                              VUQStrdup(pszElevation), -1);
                const char *pszUom =
                    QOXGetXMLValue(psRoot, "elevation.uom", nullptr);
                if (pszUom != nullptr)
                    m_poReader->StoreFeatureValue("elevation_uom",
                                                  VUQStrdup(pszUom), -1);
            }
            const char *pszUndulation =
                QOXGetXMLValue(psRoot, "geoidUndulation", nullptr);
            if (pszUndulation != nullptr)
            {
                m_poReader->StoreFeatureValue("geoidUndulation",
                                              VUQStrdup(pszUndulation), -1);
                const char *pszUom =
                    QOXGetXMLValue(psRoot, "geoidUndulation.uom", nullptr);
                if (pszUom != nullptr)
                    m_poReader->StoreFeatureValue("geoidUndulation_uom",
                                                  VUQStrdup(pszUom), -1);
            }
            if (QOXGetXMLNode(psRoot, "pos") != nullptr ||
                QOXGetXMLNode(psRoot, "coordinates") != nullptr)
            {
                RenameNode(psRoot, "gml:Point");
            }
            else
            {
                QOXDestroyXMLNode(psRoot);
                psRoot = nullptr;
            }
        }
        else if (m_eVocabulary == VOCAB_MTK)
        {
            if (strcmp(psRoot->pszValue, "Murtoviiva") == 0)
                RenameNode(psRoot, "gml:LineString");
            else if (strcmp(psRoot->pszValue, "Alue") == 0)
                RenameNode(psRoot, "gml:Polygon");
            else if (strcmp(psRoot->pszValue, "Piste") == 0)
                RenameNode(psRoot, "gml:Point");
        }
        else if (strcmp(psRoot->pszValue, "BoundingBox") == 0)
        {
            RenameNode(psRoot, "Envelope");
            for (QOXXMLNode *psIter = psRoot->psFirstChild;
                 psIter != nullptr; psIter = psIter->psNextSibling)
            {
                if (psIter->eNodeType == QXT_Attribute &&
                    strcmp(psIter->pszValue, "crs") == 0)
                {
                    RenameNode(psIter, "srsName");
                    break;
                }
            }
        }

        if (m_poReader->m_bFetchAllGeometries)
        {
            if (psRoot != nullptr)
                poFeature->AddGeometry(psRoot);
        }
        else if (poClass->GetGeometryPropertyCount() <= 1)
            poFeature->SetGeometryDirectly(psRoot);
        else
            poFeature->SetGeometryDirectly(m_nGeometryPropertyIndex, psRoot);

        PopState();
    }

    m_apsXMLNode.pop_back();
    return ZEKERR_NONE;
}
