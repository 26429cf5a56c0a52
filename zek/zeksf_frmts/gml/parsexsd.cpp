/*
 * parsexsd.cpp: feature classes from the simple application schemas that
 * feature servers and exporters generate: a feature element substituting
 * for the abstract feature, its complex type extending a base type with a
 * flat sequence of elements. Anything richer fails the class it belongs to
 * and clears the caller's fully-understood flag, so that the caller can
 * fall back to scanning the document.
 */
#include "parsexsd.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_http.h"
#include "qox_minixml.h"
#include "qox_string.h"
#include "zek_core.h"

#include <cstring>
#include <set>
#include <string>
#include <utility>

namespace
{

bool IsElement(const QOXXMLNode *psNode, const char *pszName)
{
    return psNode != nullptr && psNode->eNodeType == QXT_Element &&
           EQUAL(psNode->pszValue, pszName);
}

bool IsElementExact(const QOXXMLNode *psNode, const char *pszName)
{
    return psNode != nullptr && psNode->eNodeType == QXT_Element &&
           strcmp(psNode->pszValue, pszName) == 0;
}

/* First child element of that name (case-insensitive), or null. */
QOXXMLNode *ChildElement(const QOXXMLNode *psParent, const char *pszName,
                         bool bExact = false)
{
    if (psParent == nullptr)
        return nullptr;
    for (QOXXMLNode *psIter = psParent->psFirstChild; psIter != nullptr;
         psIter = psIter->psNextSibling)
    {
        if (bExact ? IsElementExact(psIter, pszName)
                   : IsElement(psIter, pszName))
            return psIter;
    }
    return nullptr;
}

/* The only child element, or null when there are none or several. */
QOXXMLNode *OnlyChildElement(const QOXXMLNode *psParent)
{
    QOXXMLNode *psFound = nullptr;
    for (QOXXMLNode *psIter = psParent->psFirstChild; psIter != nullptr;
         psIter = psIter->psNextSibling)
    {
        if (psIter->eNodeType != QXT_Element)
            continue;
        if (psFound != nullptr)
            return nullptr;
        psFound = psIter;
    }
    return psFound;
}

/* Text after the first colon, or the whole text. */
const char *AfterColon(const char *pszText)
{
    const char *pszColon = strchr(pszText, ':');
    return pszColon ? pszColon + 1 : pszText;
}

QOXXMLNode *LoadDocument(const char *pszPath)
{
    if (STARTS_WITH(pszPath, "http://") || STARTS_WITH(pszPath, "https://"))
    {
        QOXHTTPResponse *psResult = QOXHTTPFetch(pszPath, nullptr);
        QOXXMLNode *psTree = nullptr;
        if (psResult != nullptr && psResult->status == 0 &&
            psResult->data != nullptr && psResult->dataLength > 0)
            psTree = QOXParseXMLString(
                reinterpret_cast<const char *>(psResult->data));
        QOXHTTPDestroyResult(psResult);
        return psTree;
    }
    return QOXParseXMLFile(pszPath);
}

/* The top-level element named "schema" (prefixes already stripped). */
QOXXMLNode *FindSchemaRoot(QOXXMLNode *psTree)
{
    for (QOXXMLNode *psIter = psTree; psIter != nullptr;
         psIter = psIter->psNextSibling)
    {
        if (IsElement(psIter, "schema"))
            return psIter;
    }
    return nullptr;
}

/* Replaces "include" elements by the content of the schemas they name,
 * one pass after the other while a pass replaced something. Each location
 * is tried once, so a schema that includes itself stops. */
void ResolveIncludes(const char *pszMainSchema, QOXXMLNode *psSchema)
{
    std::set<std::string> oSeen;
    const std::string osMainDir = QOXGetPath(pszMainSchema);
    bool bReplaced = true;
    while (bReplaced)
    {
        bReplaced = false;
        QOXXMLNode *psPrev = nullptr;
        QOXXMLNode *psIter = psSchema->psFirstChild;
        while (psIter != nullptr)
        {
            if (!IsElement(psIter, "include"))
            {
                psPrev = psIter;
                psIter = psIter->psNextSibling;
                continue;
            }
            const char *pszLocation =
                QOXGetXMLValue(psIter, "schemaLocation", nullptr);
            if (pszLocation == nullptr || !oSeen.insert(pszLocation).second)
            {
                psPrev = psIter;
                psIter = psIter->psNextSibling;
                continue;
            }
            std::string osLocation(pszLocation);
            if (!STARTS_WITH(pszLocation, "http://") &&
                !STARTS_WITH(pszLocation, "https://") &&
                QOXIsFilenameRelative(pszLocation))
                osLocation = QOXFormFilename(osMainDir.c_str(), pszLocation,
                                             nullptr);

            QOXXMLNode *psIncluded = LoadDocument(osLocation.c_str());
            if (psIncluded != nullptr)
                QOXStripXMLNamespace(psIncluded, nullptr, TRUE);
            QOXXMLNode *psIncludedSchema = FindSchemaRoot(psIncluded);
            QOXXMLNode *psFirst = nullptr;
            if (psIncludedSchema != nullptr)
            {
                for (QOXXMLNode *psChild = psIncludedSchema->psFirstChild;
                     psChild != nullptr; psChild = psChild->psNextSibling)
                {
                    if (psChild->eNodeType == QXT_Element)
                    {
                        psFirst = psChild;
                        break;
                    }
                }
            }
            if (psFirst == nullptr)
            {
                QOXDestroyXMLNode(psIncluded);
                psPrev = psIter;
                psIter = psIter->psNextSibling;
                continue;
            }

            /* Copies of the included content, linked in place of the
             * include element. */
            QOXXMLNode *psCopyHead = nullptr;
            QOXXMLNode *psCopyTail = nullptr;
            for (QOXXMLNode *psChild = psFirst; psChild != nullptr;
                 psChild = psChild->psNextSibling)
            {
                QOXXMLNode *psNext = psChild->psNextSibling;
                psChild->psNextSibling = nullptr;
                QOXXMLNode *psCopy = QOXCloneXMLTree(psChild);
                psChild->psNextSibling = psNext;
                if (psCopyHead == nullptr)
                    psCopyHead = psCopy;
                else
                    psCopyTail->psNextSibling = psCopy;
                psCopyTail = psCopy;
            }
            QOXDestroyXMLNode(psIncluded);

            QOXXMLNode *psAfter = psIter->psNextSibling;
            psIter->psNextSibling = nullptr;
            QOXDestroyXMLNode(psIter);
            if (psPrev == nullptr)
                psSchema->psFirstChild = psCopyHead;
            else
                psPrev->psNextSibling = psCopyHead;
            psCopyTail->psNextSibling = psAfter;
            psPrev = psCopyTail;
            psIter = psAfter;
            bReplaced = true;
        }
    }
}

struct TypeMapping
{
    const char *pszName;
    int eType;
};

const TypeMapping asGeomPropertyTypes[] = {
    {"GeometryPropertyType", wkbUnknown},
    {"PointPropertyType", wkbPoint},
    {"LineStringPropertyType", wkbLineString},
    {"CurvePropertyType", wkbCompoundCurve},
    {"PolygonPropertyType", wkbPolygon},
    {"SurfacePropertyType", wkbCurvePolygon},
    {"MultiPointPropertyType", wkbMultiPoint},
    {"MultiLineStringPropertyType", wkbMultiLineString},
    {"MultiCurvePropertyType", wkbMultiCurve},
    {"MultiPolygonPropertyType", wkbMultiPolygon},
    {"MultiSurfacePropertyType", wkbMultiSurface},
    {"MultiGeometryPropertyType", wkbGeometryCollection},
    {"GeometryAssociationType", wkbUnknown},
};

const TypeMapping asGeomReferences[] = {
    {"pointProperty", wkbPoint},
    {"curveProperty", wkbLineString},
    {"surfaceProperty", wkbPolygon},
    {"multiPointProperty", wkbMultiPoint},
    {"multiCurveProperty", wkbMultiLineString},
    {"multiSurfaceProperty", wkbMultiPolygon},
};

const TypeMapping asVendorGeomTypes[] = {
    {"G:Point_MultiPointPropertyType", wkbMultiPoint},
    {"gmgml:Point_MultiPointPropertyType", wkbMultiPoint},
    {"G:LineString_MultiLineStringPropertyType", wkbMultiLineString},
    {"gmgml:LineString_MultiLineStringPropertyType", wkbMultiLineString},
    {"G:Polygon_MultiPolygonPropertyType", wkbMultiPolygon},
    {"gmgml:Polygon_MultiPolygonPropertyType", wkbMultiPolygon},
    {"gmgml:Polygon_Surface_MultiSurface_CompositeSurfacePropertyType",
     wkbMultiPolygon},
    {"wfs:MixedPolygonPropertyType", wkbMultiPolygon},
};

/* Geometry type from a "gml:"-prefixed text by prefix comparison; false
 * when no row matches. */
template <size_t N>
bool LookupGMLPrefixed(const TypeMapping (&asTable)[N], const char *pszText,
                       int &eType)
{
    if (!STARTS_WITH(pszText, "gml:"))
        return false;
    const char *pszName = pszText + 4;
    for (const auto &sRow : asTable)
    {
        if (STARTS_WITH(pszName, sRow.pszName))
        {
            eType = sRow.eType;
            return true;
        }
    }
    return false;
}

bool LookupVendorGeomType(const char *pszType, int &eType)
{
    for (const auto &sRow : asVendorGeomTypes)
    {
        if (strcmp(pszType, sRow.pszName) == 0)
        {
            eType = sRow.eType;
            return true;
        }
    }
    return false;
}

bool LookupBuiltinType(const char *pszType, GMLPropertyType &eType)
{
    const char *pszName = AfterColon(pszType);
    struct
    {
        const char *pszName;
        GMLPropertyType eType;
    } const asTypes[] = {
        {"string", GMLPT_String},       {"Character", GMLPT_String},
        {"hexBinary", GMLPT_String},    {"date", GMLPT_Date},
        {"time", GMLPT_Time},           {"dateTime", GMLPT_DateTime},
        {"real", GMLPT_Real},           {"double", GMLPT_Real},
        {"decimal", GMLPT_Real},        {"float", GMLPT_Float},
        {"int", GMLPT_Integer},         {"integer", GMLPT_Integer},
        {"long", GMLPT_Integer64},      {"unsignedLong", GMLPT_Integer64},
        {"short", GMLPT_Short},         {"boolean", GMLPT_Boolean},
    };
    for (const auto &sRow : asTypes)
    {
        if (EQUAL(pszName, sRow.pszName))
        {
            eType = sRow.eType;
            return true;
        }
    }
    return false;
}

int FacetValue(const QOXXMLNode *psRestriction, const char *pszFacet)
{
    const QOXXMLNode *psFacet = ChildElement(psRestriction, pszFacet);
    if (psFacet == nullptr)
        return 0;
    return atoi(QOXGetXMLValue(psFacet, "value", "0"));
}

/* Type, width and precision from the restriction of a simple type; false
 * for a missing restriction or an unsupported base. */
bool ReadRestriction(const QOXXMLNode *psSimpleType, GMLPropertyType &eType,
                     int &nWidth, int &nPrecision)
{
    const QOXXMLNode *psRestriction = ChildElement(psSimpleType, "restriction");
    if (psRestriction == nullptr)
        return false;
    const char *pszBase =
        AfterColon(QOXGetXMLValue(psRestriction, "base", ""));
    nWidth = 0;
    nPrecision = 0;
    if (EQUAL(pszBase, "decimal"))
    {
        eType = GMLPT_Real;
        nWidth = FacetValue(psRestriction, "totalDigits");
        nPrecision = FacetValue(psRestriction, "fractionDigits");
    }
    else if (EQUAL(pszBase, "float"))
        eType = GMLPT_Float;
    else if (EQUAL(pszBase, "double"))
        eType = GMLPT_Real;
    else if (EQUAL(pszBase, "integer"))
    {
        eType = GMLPT_Integer;
        nWidth = FacetValue(psRestriction, "totalDigits");
    }
    else if (EQUAL(pszBase, "long") || EQUAL(pszBase, "unsignedLong"))
    {
        eType = GMLPT_Integer64;
        nWidth = FacetValue(psRestriction, "totalDigits");
    }
    else if (EQUAL(pszBase, "string"))
    {
        eType = GMLPT_String;
        nWidth = FacetValue(psRestriction, "maxLength");
    }
    else if (EQUAL(pszBase, "date"))
        eType = GMLPT_Date;
    else if (EQUAL(pszBase, "time"))
        eType = GMLPT_Time;
    else if (EQUAL(pszBase, "dateTime"))
        eType = GMLPT_DateTime;
    else if (EQUAL(pszBase, "boolean"))
        eType = GMLPT_Boolean;
    else if (EQUAL(pszBase, "short"))
        eType = GMLPT_Short;
    else
        return false;
    return true;
}

GMLPropertyType ListFormOf(GMLPropertyType eType)
{
    switch (eType)
    {
        case GMLPT_String:
            return GMLPT_StringList;
        case GMLPT_Integer:
        case GMLPT_Short:
            return GMLPT_IntegerList;
        case GMLPT_Real:
        case GMLPT_Float:
            return GMLPT_RealList;
        case GMLPT_Boolean:
            return GMLPT_BooleanList;
        case GMLPT_Integer64:
            return GMLPT_Integer64List;
        case GMLPT_FeatureProperty:
            return GMLPT_FeaturePropertyList;
        default:
            return eType;
    }
}

QOXXMLNode *FindTopLevel(QOXXMLNode *psSchema, const char *pszKind,
                         const char *pszName)
{
    for (QOXXMLNode *psIter = psSchema->psFirstChild; psIter != nullptr;
         psIter = psIter->psNextSibling)
    {
        if (IsElement(psIter, pszKind) &&
            EQUAL(QOXGetXMLValue(psIter, "name", ""), pszName))
            return psIter;
    }
    return nullptr;
}

/* One occurrence at most: minOccurs absent, 0 or 1; maxOccurs absent or
 * 1. */
bool IsSingleOccurrence(const QOXXMLNode *psNode)
{
    const char *pszMin = QOXGetXMLValue(psNode, "minOccurs", nullptr);
    const char *pszMax = QOXGetXMLValue(psNode, "maxOccurs", nullptr);
    if (pszMin != nullptr && !EQUAL(pszMin, "0") && !EQUAL(pszMin, "1"))
        return false;
    return pszMax == nullptr || EQUAL(pszMax, "1");
}

bool IsMultiFormOf(int eMulti, int eSingle)
{
    return (eMulti == wkbMultiPoint && eSingle == wkbPoint) ||
           (eMulti == wkbMultiLineString && eSingle == wkbLineString) ||
           (eMulti == wkbMultiPolygon && eSingle == wkbPolygon);
}

class ClassBuilder
{
    QOXXMLNode *m_psSchema;
    GMLFeatureClass *m_poClass;
    int m_nAttributeIndex = 0;

    bool AddGeometry(const char *pszName, int eType, bool bNullable,
                     const std::string *posSRSName = nullptr)
    {
        auto poDefn = new GMLGeometryPropertyDefn(pszName, pszName, eType,
                                                  m_nAttributeIndex, bNullable);
        if (posSRSName != nullptr)
            poDefn->SetSRSName(*posSRSName);
        if (m_poClass->AddGeometryProperty(poDefn) < 0)
            delete poDefn;
        else
            m_nAttributeIndex++;
        return true;
    }

    void AddAttribute(const char *pszName, const char *pszPath,
                      GMLPropertyType eType, int nWidth, int nPrecision,
                      bool bNullable, const char *pszMaxOccurs)
    {
        if (pszMaxOccurs != nullptr && strcmp(pszMaxOccurs, "1") != 0)
            eType = ListFormOf(eType);
        auto poProp = new GMLPropertyDefn(pszName, pszPath);
        poProp->SetType(eType);
        poProp->SetWidth(nWidth);
        poProp->SetPrecision(nPrecision);
        poProp->SetNullable(bNullable);
        if (m_poClass->AddProperty(poProp) < 0)
            delete poProp;
        else
            m_nAttributeIndex++;
    }

    bool HandleChoice(const QOXXMLNode *psChoice);
    bool HandleElement(QOXXMLNode *psElement);

  public:
    ClassBuilder(QOXXMLNode *psSchema, GMLFeatureClass *poClass)
        : m_psSchema(psSchema), m_poClass(poClass)
    {
    }

    bool Build(const QOXXMLNode *psComplexType);
};

bool ClassBuilder::HandleChoice(const QOXXMLNode *psChoice)
{
    bool bPolygon = false;
    bool bMultiPolygon = false;
    for (const QOXXMLNode *psIter = psChoice->psFirstChild; psIter != nullptr;
         psIter = psIter->psNextSibling)
    {
        if (!IsElementExact(psIter, "element"))
            continue;
        const char *pszRef = QOXGetXMLValue(psIter, "ref", nullptr);
        if (pszRef != nullptr && strcmp(pszRef, "gml:polygonProperty") == 0)
            bPolygon = true;
        else if (pszRef != nullptr &&
                 strcmp(pszRef, "gml:multiPolygonProperty") == 0)
            bMultiPolygon = true;
        else
            return false;
    }
    if (bPolygon && bMultiPolygon)
        AddGeometry("", wkbMultiPolygon, true);
    return true;
}

bool ClassBuilder::HandleElement(QOXXMLNode *psElement)
{
    const char *pszElementName = QOXGetXMLValue(psElement, "name", nullptr);
    const char *pszType = QOXGetXMLValue(psElement, "type", nullptr);
    const bool bNullable =
        EQUAL(QOXGetXMLValue(psElement, "minOccurs", "1"), "0");
    const char *pszMaxOccurs = QOXGetXMLValue(psElement, "maxOccurs", nullptr);
    const char *pszPropName = pszElementName ? pszElementName : "unnamed";

    if (pszType != nullptr)
    {
        GMLPropertyType eType = GMLPT_Untyped;
        int nWidth = 0;
        int nPrecision = 0;
        int eGeomType = wkbUnknown;
        if (LookupBuiltinType(pszType, eType))
        {
            AddAttribute(pszPropName, pszPropName, eType, 0, 0, bNullable,
                         pszMaxOccurs);
            return true;
        }
        if (strcmp(pszType, "gml:FeaturePropertyType") == 0)
        {
            const std::string osName =
                std::string(pszPropName) + "_href";
            AddAttribute(osName.c_str(), pszPropName, GMLPT_FeatureProperty,
                         0, 0, bNullable, pszMaxOccurs);
            return true;
        }
        if (STARTS_WITH(pszType, "gml:"))
        {
            if (!LookupGMLPrefixed(asGeomPropertyTypes, pszType, eGeomType))
                return false;
            /* Exporters note a narrower type or the SRS in comments that
             * follow the element. */
            std::string osSRSName;
            bool bHaveSRSName = false;
            for (const QOXXMLNode *psIter = psElement->psNextSibling;
                 psIter != nullptr; psIter = psIter->psNextSibling)
            {
                if (psIter->eNodeType != QXT_Comment)
                    continue;
                const char *pszComment = psIter->pszValue;
                const char *pszSRSName = strstr(pszComment, "srsName=\"");
                if (strstr(pszComment, "restricted to Polygon"))
                    eGeomType = wkbPolygon;
                else if (strstr(pszComment, "restricted to LineString"))
                    eGeomType = wkbLineString;
                else if (strstr(pszComment, "restricted to MultiPolygon"))
                    eGeomType = wkbMultiPolygon;
                else if (strstr(pszComment, "restricted to MultiLineString"))
                    eGeomType = wkbMultiLineString;
                else if (pszSRSName != nullptr)
                {
                    pszSRSName += strlen("srsName=\"");
                    const char *pszEnd = strchr(pszSRSName, '"');
                    osSRSName = pszEnd ? std::string(pszSRSName,
                                                     pszEnd - pszSRSName)
                                       : std::string();
                    bHaveSRSName = true;
                }
            }
            return AddGeometry(pszElementName ? pszElementName : "",
                               eGeomType, bNullable,
                               bHaveSRSName ? &osSRSName : nullptr);
        }
        if (LookupVendorGeomType(pszType, eGeomType))
            return AddGeometry(pszElementName ? pszElementName : "",
                               eGeomType, bNullable);

        const QOXXMLNode *psSimpleType =
            FindTopLevel(m_psSchema, "simpleType", AfterColon(pszType));
        if (psSimpleType == nullptr ||
            !ReadRestriction(psSimpleType, eType, nWidth, nPrecision))
            return false;
        AddAttribute(pszPropName, pszPropName, eType, nWidth, nPrecision,
                     bNullable, pszMaxOccurs);
        return true;
    }

    const QOXXMLNode *psSimpleType = ChildElement(psElement, "simpleType");
    if (psSimpleType != nullptr)
    {
        GMLPropertyType eType = GMLPT_Untyped;
        int nWidth = 0;
        int nPrecision = 0;
        if (!ReadRestriction(psSimpleType, eType, nWidth, nPrecision))
        {
            eType = GMLPT_Untyped;
            nWidth = 0;
            nPrecision = 0;
        }
        AddAttribute(pszPropName, pszPropName, eType, nWidth, nPrecision,
                     bNullable, pszMaxOccurs);
        return true;
    }

    const char *pszRef = QOXGetXMLValue(psElement, "ref", nullptr);
    if (pszRef != nullptr && STARTS_WITH(pszRef, "gml:"))
    {
        int eGeomType = wkbUnknown;
        if (!LookupGMLPrefixed(asGeomReferences, pszRef, eGeomType))
            return false;
        if (m_poClass->GetGeometryPropertyCount() == 0)
            return AddGeometry(pszElementName ? pszElementName : "",
                               eGeomType, true);
        GMLGeometryPropertyDefn *poFirst = m_poClass->GetGeometryProperty(0);
        if (IsMultiFormOf(eGeomType, poFirst->GetType()))
            poFirst->SetType(eGeomType);
        else
            QOXDebug("GML", "Geometry field already found ! Ignoring the "
                            "following ones");
        return true;
    }

    /* An element wrapping any geometry in an anonymous sequence. */
    if (pszElementName == nullptr || !IsSingleOccurrence(psElement))
        return false;
    const QOXXMLNode *psComplexType = OnlyChildElement(psElement);
    if (!IsElementExact(psComplexType, "complexType"))
        return false;
    const QOXXMLNode *psSequence = OnlyChildElement(psComplexType);
    if (!IsElementExact(psSequence, "sequence") ||
        !IsSingleOccurrence(psSequence))
        return false;
    const QOXXMLNode *psRef = OnlyChildElement(psSequence);
    if (!IsElementExact(psRef, "element") ||
        strcmp(QOXGetXMLValue(psRef, "ref", ""), "gml:_Geometry") != 0)
        return false;
    return AddGeometry(pszElementName, wkbUnknown, bNullable);
}

bool ClassBuilder::Build(const QOXXMLNode *psComplexType)
{
    const QOXXMLNode *psSequence = ChildElement(
        ChildElement(ChildElement(psComplexType, "complexContent"),
                     "extension"),
        "sequence");
    if (psSequence == nullptr)
        return false;

    for (QOXXMLNode *psIter = psSequence->psFirstChild; psIter != nullptr;
         psIter = psIter->psNextSibling)
    {
        if (IsElementExact(psIter, "group"))
            return false;
        if (IsElementExact(psIter, "choice"))
        {
            if (!HandleChoice(psIter))
                return false;
        }
        else if (IsElement(psIter, "element"))
        {
            if (!HandleElement(psIter))
                return false;
        }
    }
    m_poClass->SetSchemaLocked(true);
    return true;
}

/* New class named pszName from the complex type, or null when the type is
 * beyond what this reader understands. */
GMLFeatureClass *BuildClass(QOXXMLNode *psSchema, const char *pszName,
                            const QOXXMLNode *psComplexType)
{
    auto poClass = new GMLFeatureClass(pszName);
    ClassBuilder oBuilder(psSchema, poClass);
    if (!oBuilder.Build(psComplexType))
    {
        delete poClass;
        return nullptr;
    }
    return poClass;
}

/* Unique constraints declared on the collection element: ordered (class,
 * field) pairs. */
void CollectUniqueConstraints(
    const QOXXMLNode *psCollection,
    std::vector<std::pair<std::string, std::string>> &aoPairs)
{
    aoPairs.clear();
    for (const QOXXMLNode *psIter = psCollection->psFirstChild;
         psIter != nullptr; psIter = psIter->psNextSibling)
    {
        if (!IsElement(psIter, "unique"))
            continue;
        const char *pszSelector =
            QOXGetXMLValue(psIter, "selector.xpath", nullptr);
        const char *pszField = QOXGetXMLValue(psIter, "field.xpath", nullptr);
        if (pszSelector == nullptr || strchr(pszSelector, '/') == nullptr ||
            pszField == nullptr || pszField[0] == '@')
            continue;
        std::pair<std::string, std::string> oPair(
            AfterColon(strchr(pszSelector, '/') + 1), AfterColon(pszField));
        bool bKnown = false;
        for (const auto &oOther : aoPairs)
            bKnown = bKnown || oOther == oPair;
        if (!bKnown)
            aoPairs.push_back(std::move(oPair));
    }
}

/* Whether an element with a named type is taken as a feature type. */
bool TypeMatchesElement(const char *pszElementName, const char *pszTypeName)
{
    const size_t nTypeLen = strlen(pszTypeName);
    const size_t nElemLen = strlen(pszElementName);
    if (EQUAL(pszTypeName, pszElementName))
        return true;
    if (nTypeLen > 4 && strcmp(pszTypeName + nTypeLen - 4, "Type") == 0)
    {
        const size_t nStemLen = nTypeLen - 4;
        if (nElemLen > nStemLen &&
            strncmp(pszElementName + nElemLen - nStemLen, pszTypeName,
                    nStemLen) == 0)
            return true;
    }
    if (nTypeLen >= nElemLen && EQUALN(pszTypeName, pszElementName, nElemLen))
    {
        const char *pszRest = pszTypeName + nElemLen;
        if (EQUAL(pszRest, "_Type") || EQUAL(pszRest, "Type") ||
            EQUAL(pszRest, "FeatureType"))
            return true;
    }
    return false;
}

}  // namespace

/************************************************************************/
/*                             GMLParseXSD()                            */
/************************************************************************/

bool GMLParseXSD(const char *pszFile, std::vector<GMLFeatureClass *> &aoClasses,
                 bool &bFullyUnderstood)
{
    bFullyUnderstood = false;
    if (pszFile == nullptr)
        return false;

    QOXXMLNode *psXSDTree = LoadDocument(pszFile);
    if (psXSDTree == nullptr)
        return false;
    QOXXMLTreeCloser oTreeCloser(psXSDTree);
    QOXStripXMLNamespace(psXSDTree, nullptr, TRUE);
    QOXXMLNode *psSchema = FindSchemaRoot(psXSDTree);
    if (psSchema == nullptr)
        return false;

    ResolveIncludes(pszFile, psSchema);
    const char *pszOutputName =
        QOXGetConfigOption("GML_SCHEMA_OUTPUT_NAME", nullptr);
    if (pszOutputName != nullptr)
        QOXSerializeXMLTreeToFile(psXSDTree, pszOutputName);

    bFullyUnderstood = true;

    std::vector<std::pair<std::string, std::string>> aoUnique;
    for (QOXXMLNode *psThis = psSchema->psFirstChild; psThis != nullptr;
         psThis = psThis->psNextSibling)
    {
        if (!IsElement(psThis, "element"))
            continue;
        const char *pszName = QOXGetXMLValue(psThis, "name", nullptr);
        if (pszName == nullptr)
            continue;
        const char *pszGroup =
            AfterColon(QOXGetXMLValue(psThis, "substitutionGroup", ""));

        if (EQUAL(pszName, "FeatureCollection") &&
            (EQUAL(pszGroup, "_FeatureCollection") || EQUAL(pszGroup, "_GML") ||
             EQUAL(pszGroup, "AbstractFeature")))
        {
            CollectUniqueConstraints(psThis, aoUnique);
            continue;
        }
        if (!EQUAL(pszGroup, "_Feature") && !EQUAL(pszGroup, "AbstractFeature"))
            continue;

        const char *pszType = QOXGetXMLValue(psThis, "type", nullptr);
        if (pszType == nullptr)
        {
            const QOXXMLNode *psComplexType =
                ChildElement(psThis, "complexType");
            if (psComplexType == nullptr)
                continue;
            GMLFeatureClass *poClass =
                BuildClass(psSchema, pszName, psComplexType);
            if (poClass != nullptr)
                aoClasses.push_back(poClass);
            else
                bFullyUnderstood = false;
            continue;
        }

        const char *pszTypeName = AfterColon(pszType);
        if (!TypeMatchesElement(pszName, pszTypeName))
            continue;
        /* Placeholder elements some exporters declare. */
        if (STARTS_WITH(pszName, "XyZz") || STARTS_WITH(pszName, "XyZ1") ||
            STARTS_WITH(pszName, "XyZ2"))
            continue;

        const QOXXMLNode *psComplexType =
            FindTopLevel(psSchema, "complexType", pszTypeName);
        if (psComplexType == nullptr)
        {
            bFullyUnderstood = false;
            continue;
        }
        GMLFeatureClass *poClass = BuildClass(psSchema, pszName, psComplexType);
        if (poClass != nullptr)
            aoClasses.push_back(poClass);
        else
            bFullyUnderstood = false;
    }

    for (const auto &oPair : aoUnique)
    {
        for (GMLFeatureClass *poClass : aoClasses)
        {
            if (oPair.first != poClass->GetName())
                continue;
            GMLPropertyDefn *poProp =
                poClass->GetProperty(poClass->GetPropertyIndex(
                    oPair.second.c_str()));
            if (poProp != nullptr)
                poProp->SetUnique(true);
            break;
        }
    }

    return !aoClasses.empty();
}
