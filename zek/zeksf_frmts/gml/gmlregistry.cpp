/*
 * gmlregistry.cpp: loading of the schema registry and its lookup against
 * the start of a document.
 */
#include "gmlregistry.h"

#include "qox_conv.h"
#include "qox_minixml.h"
#include "qox_string.h"

#include <cstring>

namespace
{
bool IsLocalRelative(const char *pszLocation)
{
    return !STARTS_WITH(pszLocation, "http://") &&
           !STARTS_WITH(pszLocation, "https://") &&
           QOXIsFilenameRelative(pszLocation);
}

bool ReadFeatureType(const QOXXMLNode *psNode, const std::string &osDir,
                     GMLSchemaRegistryFeatureType &oOut)
{
    const char *pszElementName =
        QOXGetXMLValue(psNode, "elementName", nullptr);
    const char *pszSchema = QOXGetXMLValue(psNode, "schemaLocation", nullptr);
    const char *pszGFS = QOXGetXMLValue(psNode, "gfsSchemaLocation", nullptr);
    if (pszElementName == nullptr || (pszSchema == nullptr && pszGFS == nullptr))
        return false;
    oOut.osElementName = pszElementName;
    oOut.osElementValue = QOXGetXMLValue(psNode, "elementValue", "");
    if (pszSchema != nullptr)
    {
        oOut.osSchemaLocation =
            IsLocalRelative(pszSchema)
                ? QOXFormFilename(osDir.c_str(), pszSchema, nullptr)
                : pszSchema;
    }
    else
    {
        oOut.osGFSSchemaLocation =
            IsLocalRelative(pszGFS)
                ? QOXFormFilename(osDir.c_str(), pszGFS, nullptr)
                : pszGFS;
    }
    return true;
}
}  // namespace

std::string
GMLSchemaRegistryFeatureType::Probe(const std::string &osPrefix) const
{
    if (!osPrefix.empty() && !osElementValue.empty())
        return osPrefix + ":" + osElementName + ">" + osElementValue;
    if (!osPrefix.empty())
        return osPrefix + ":" + osElementName;
    if (!osElementValue.empty())
        return osElementName + ">" + osElementValue;
    return "<" + osElementName;
}

bool GMLSchemaRegistry::Parse()
{
    if (m_osRegistryPath.empty())
    {
        const char *pszPath = QOXFindFile("voxa", "gml_registry.xml");
        if (pszPath != nullptr)
            m_osRegistryPath = pszPath;
    }
    if (m_osRegistryPath.empty())
        return false;

    QOXXMLTreeCloser oTree(QOXParseXMLFile(m_osRegistryPath.c_str()));
    if (oTree == nullptr)
        return false;
    QOXXMLNode *psRegistry = QOXGetXMLNode(oTree.get(), "=gml_registry");
    if (psRegistry == nullptr)
        return false;

    const std::string osDir = QOXGetPath(m_osRegistryPath.c_str());
    for (const QOXXMLNode *psNS = psRegistry->psFirstChild; psNS != nullptr;
         psNS = psNS->psNextSibling)
    {
        if (psNS->eNodeType != QXT_Element ||
            strcmp(psNS->pszValue, "namespace") != 0)
            continue;
        const char *pszURI = QOXGetXMLValue(psNS, "uri", nullptr);
        if (pszURI == nullptr)
            continue;
        GMLSchemaRegistryNamespace oNS;
        oNS.osPrefix = QOXGetXMLValue(psNS, "prefix", "");
        oNS.osURI = pszURI;
        oNS.bUseGlobalSRSName =
            strcmp(QOXGetXMLValue(psNS, "useGlobalSRSName", ""), "true") == 0;
        for (const QOXXMLNode *psFT = psNS->psFirstChild; psFT != nullptr;
             psFT = psFT->psNextSibling)
        {
            if (psFT->eNodeType != QXT_Element ||
                strcmp(psFT->pszValue, "featureType") != 0)
                continue;
            GMLSchemaRegistryFeatureType oFT;
            if (ReadFeatureType(psFT, osDir, oFT))
                oNS.aoFeatureTypes.push_back(std::move(oFT));
        }
        m_aoNamespaces.push_back(std::move(oNS));
    }
    return true;
}

void GMLSchemaRegistry::Lookup(
    const char *pszText, const GMLSchemaRegistryNamespace **ppoNamespace,
    const GMLSchemaRegistryFeatureType **ppoFeatureType) const
{
    *ppoNamespace = nullptr;
    *ppoFeatureType = nullptr;
    for (const auto &oNS : m_aoNamespaces)
    {
        if (!oNS.osPrefix.empty() &&
            strstr(pszText, ("xmlns:" + oNS.osPrefix).c_str()) == nullptr)
            continue;
        if (strstr(pszText, ("\"" + oNS.osURI + "\"").c_str()) == nullptr)
            continue;
        *ppoNamespace = &oNS;
        for (const auto &oFT : oNS.aoFeatureTypes)
        {
            if (strstr(pszText, oFT.Probe(oNS.osPrefix).c_str()) != nullptr)
            {
                *ppoFeatureType = &oFT;
                break;
            }
        }
        return;
    }
}
