/*
 * gmlregistry.h: the registry of application schemas that maps namespaces
 * and feature elements of GML documents to XSD schemas or class lists.
 */
#ifndef GMLREGISTRY_H_INCLUDED
#define GMLREGISTRY_H_INCLUDED

#include "qox_port.h"

#include <string>
#include <vector>

struct GMLSchemaRegistryFeatureType
{
    std::string osElementName{};
    std::string osElementValue{};
    std::string osSchemaLocation{};
    std::string osGFSSchemaLocation{};

    /** Text whose presence in a document's start selects this entry. */
    std::string Probe(const std::string &osPrefix) const;
};

struct GMLSchemaRegistryNamespace
{
    std::string osPrefix{};
    std::string osURI{};
    bool bUseGlobalSRSName = false;
    std::vector<GMLSchemaRegistryFeatureType> aoFeatureTypes{};
};

class GMLSchemaRegistry
{
    std::string m_osRegistryPath;
    std::vector<GMLSchemaRegistryNamespace> m_aoNamespaces{};

  public:
    /** An empty path means the "gml_registry.xml" data file. */
    explicit GMLSchemaRegistry(const std::string &osRegistryPath)
        : m_osRegistryPath(osRegistryPath)
    {
    }

    bool Parse();

    const std::vector<GMLSchemaRegistryNamespace> &GetNamespaces() const
    {
        return m_aoNamespaces;
    }

    /** Matches the first bytes of a document: the namespace taken and the
     * feature type matched in it (each null when none; owned by the
     * registry). */
    void Lookup(const char *pszText,
                const GMLSchemaRegistryNamespace **ppoNamespace,
                const GMLSchemaRegistryFeatureType **ppoFeatureType) const;
};

#endif /* GMLREGISTRY_H_INCLUDED */
