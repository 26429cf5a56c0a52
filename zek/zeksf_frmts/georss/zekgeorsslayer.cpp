/*
 * zekgeorsslayer.cpp: features as RSS items or Atom entries: standard
 * fields become their elements (numbered repetitions grouped, attributes
 * folded into their element), others extension elements, and the geometry
 * a GeoRSS location.
 */
#include "zek_georss.h"

#include "zek_api.h"
#include "zek_date.h"
#include "zek_geometry.h"
#include "zek_p.h"
#include "zek_spatialref.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <atomic>
#include <cctype>
#include <cstring>
#include <vector>

namespace
{

const char *const apszRSSFields[] = {
    "title",          "link",          "description",
    "author",         "category",      "category_domain",
    "comments",       "enclosure_url", "enclosure_length",
    "enclosure_type", "guid",          "guid_isPermaLink",
    "pubDate",        "source",        "source_url",
    nullptr};

const char *const apszAtomFields[] = {"category_term",
                                      "category_scheme",
                                      "category_label",
                                      "content",
                                      "content_type",
                                      "content_xml_lang",
                                      "content_xml_base",
                                      "summary",
                                      "summary_type",
                                      "summary_xml_lang",
                                      "summary_xml_base",
                                      "author_name",
                                      "author_uri",
                                      "author_email",
                                      "contributor_name",
                                      "contributor_uri",
                                      "contributor_email",
                                      "link_href",
                                      "link_rel",
                                      "link_type",
                                      "link_length",
                                      "id",
                                      "published",
                                      "rights",
                                      "source",
                                      "title",
                                      "updated",
                                      nullptr};

std::atomic<bool> g_bSRSWarningIssued{false};

const char *const *FieldList(ZEKGeoRSSFormat eFormat)
{
    return eFormat == ZEKGeoRSSFormat::RSS ? apszRSSFields : apszAtomFields;
}

/* Whether a field name is a listed name, or one with a run of digits
 * inserted before its first underscore (at its end without one). */
bool IsStandardField(const char *pszName, ZEKGeoRSSFormat eFormat)
{
    for (const char *const *ppszIter = FieldList(eFormat); *ppszIter != nullptr;
         ++ppszIter)
    {
        const char *pszListed = *ppszIter;
        if (strcmp(pszName, pszListed) == 0)
            return true;
        const char *pszUnderscore = strchr(pszListed, '_');
        const size_t nPrefix =
            pszUnderscore != nullptr
                ? static_cast<size_t>(pszUnderscore - pszListed)
                : strlen(pszListed);
        if (strncmp(pszName, pszListed, nPrefix) != 0)
            continue;
        const char *p = pszName + nPrefix;
        if (!isdigit(static_cast<unsigned char>(*p)))
            continue;
        while (isdigit(static_cast<unsigned char>(*p)))
            ++p;
        if (strcmp(p, pszListed + nPrefix) == 0)
            return true;
    }
    return false;
}

/* Element, number and attribute of a field name: author2_name gives
 * author, 2, name. */
struct FieldNameParts
{
    std::string osElement;
    std::string osNumber;
    std::string osAttribute;
};

FieldNameParts SplitFieldName(const char *pszName)
{
    FieldNameParts sParts;
    const char *p = pszName;
    while (*p != '\0' && *p != '_' && !isdigit(static_cast<unsigned char>(*p)))
        ++p;
    sParts.osElement.assign(pszName, p);
    if (isdigit(static_cast<unsigned char>(*p)))
    {
        const char *pszStart = p;
        while (*p != '\0' && *p != '_')
            ++p;
        sParts.osNumber.assign(pszStart, p);
    }
    if (*p == '_')
        sParts.osAttribute = p + 1;
    return sParts;
}

std::string TakeText(char *pszText)
{
    std::string osRet = pszText ? pszText : "";
    VUQFree(pszText);
    return osRet;
}

std::string Element(const std::string &osName, const std::string &osValue)
{
    return "      <" + osName + ">" + osValue + "</" + osName + ">\n";
}

/* Index of a set, non-null field of the given name, or -1. */
int SetFieldIndex(ZEKFeature *poFeature, const std::string &osName)
{
    const int iField = poFeature->GetFieldIndex(osName.c_str());
    if (iField < 0 || !poFeature->IsFieldSetAndNotNull(iField))
        return -1;
    return iField;
}

}  // namespace

ZEKGeoRSSLayer::ZEKGeoRSSLayer(const char *pszName,
                               const ZEKSpatialReference *poSRS,
                               ZEKGeoRSSDataSource *poDS)
    : m_poDS(poDS), m_eFormat(poDS->GetFormat())
{
    if (poSRS != nullptr)
    {
        m_poSRS = poSRS->Clone();
        m_poSRS->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    }
    m_poFeatureDefn = new ZEKFeatureDefn(pszName);
    SetDescription(m_poFeatureDefn->GetName());
    m_poFeatureDefn->Reference();
    if (m_poFeatureDefn->GetGeomFieldCount() != 0)
        m_poFeatureDefn->GetGeomFieldDefn(0)->SetSpatialRef(m_poSRS);
}

ZEKGeoRSSLayer::~ZEKGeoRSSLayer()
{
    if (m_poFeatureDefn != nullptr)
        m_poFeatureDefn->Release();
    if (m_poSRS != nullptr)
        m_poSRS->Release();
}

ZEKFeature *ZEKGeoRSSLayer::GetNextFeature()
{
    QOXError(QE_Failure, QOXE_Unsupported,
             "Cannot read features when writing a GeoRSS file");
    return nullptr;
}

VIntBig ZEKGeoRSSLayer::GetFeatureCount(int /* bForce */)
{
    QOXError(QE_Failure, QOXE_Unsupported,
             "Cannot read features when writing a GeoRSS file");
    return 0;
}

int ZEKGeoRSSLayer::TestCapability(const char *pszCap)
{
    if (EQUAL(pszCap, "StringsAsUTF8"))
        return TRUE;
    if (EQUAL(pszCap, "SequentialWrite") || EQUAL(pszCap, "CreateField"))
        return m_bWriter;
    return FALSE;
}

ZEKErrorCode ZEKGeoRSSLayer::CreateField(ZEKFieldDefn *poField,
                                         int /* bApproxOK */)
{
    const char *pszName = poField->GetNameRef();
    const bool bRSS = m_eFormat == ZEKGeoRSSFormat::RSS;
    if ((EQUAL(pszName, "dc:date") || (bRSS && EQUAL(pszName, "pubDate")) ||
         (!bRSS &&
          (EQUAL(pszName, "updated") || EQUAL(pszName, "published")))) &&
        poField->GetType() != ZFTDateTime)
    {
        QOXError(QE_Failure, QOXE_Generic, "Wrong field type for %s", pszName);
        return ZEKERR_FAILURE;
    }

    for (int i = 0; i < m_poFeatureDefn->GetFieldCount(); ++i)
    {
        if (strcmp(m_poFeatureDefn->GetFieldDefn(i)->GetNameRef(), pszName) ==
            0)
            return ZEKERR_FAILURE;
    }

    if (!IsStandardField(pszName, m_eFormat) && !m_poDS->GetUseExtensions())
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Field of name '%s' is not supported in %s schema. Use "
                 "USE_EXTENSIONS creation option to allow use of extensions.",
                 pszName, bRSS ? "RSS" : "ATOM");
        return ZEKERR_FAILURE;
    }

    m_poFeatureDefn->AddFieldDefn(poField);
    return ZEKERR_NONE;
}

std::string ZEKGeoRSSLayer::SimpleElement(ZEKFeature *poFeature,
                                          const std::string &osElement,
                                          const std::string &osNumber) const
{
    std::string osOut = "      <" + osElement;
    const std::string osPrefix = osElement + "_";
    for (const char *const *ppszIter = FieldList(m_eFormat);
         *ppszIter != nullptr; ++ppszIter)
    {
        if (strncmp(*ppszIter, osPrefix.c_str(), osPrefix.size()) != 0)
            continue;
        const char *pszSuffix = *ppszIter + osPrefix.size();
        const int iField =
            SetFieldIndex(poFeature, osElement + osNumber + "_" + pszSuffix);
        if (iField >= 0)
            osOut += std::string(" ") + pszSuffix + "=\"" +
                     ZEKXMLEscaped(poFeature->GetFieldAsString(iField)) + "\"";
    }
    const int iValue = SetFieldIndex(poFeature, osElement + osNumber);
    if (iValue >= 0)
        osOut += ">" + ZEKXMLEscaped(poFeature->GetFieldAsString(iValue)) +
                 "</" + osElement + ">\n";
    else
        osOut += "/>\n";
    return osOut;
}

std::string ZEKGeoRSSLayer::GeometryText(const ZEKGeometry *poGeom) const
{
    const ZEKGeoRSSGeomDialect eDialect = m_poDS->GetGeomDialect();
    const ZEKwkbGeometryType eFlat = ZEK_GT_Flatten(poGeom->getGeometryType());

    bool bSwap = true;
    std::string osSRSName;
    if (eDialect == ZEKGeoRSSGeomDialect::GML && m_poSRS != nullptr)
    {
        bSwap = false;
        const char *pszAuthority = m_poSRS->GetAuthorityName(nullptr);
        const char *pszCode = m_poSRS->GetAuthorityCode(nullptr);
        if (pszAuthority != nullptr && EQUAL(pszAuthority, "EPSG") &&
            pszCode != nullptr)
        {
            if (!EQUAL(pszCode, "4326"))
                osSRSName = std::string(" srsName=\"urn:ogc:def:crs:EPSG::") +
                            pszCode + "\"";
            if (m_poSRS->IsGeographic())
            {
                const char *pszAxis =
                    m_poSRS->GetAxis(nullptr, 0, nullptr, nullptr);
                bSwap = pszAxis == nullptr || STARTS_WITH_CI(pszAxis, "Lon");
            }
        }
        else if (!g_bSRSWarningIssued.exchange(true))
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "Could not translate SRS into GML urn");
        }
    }

    // The simple dialect always writes latitude first.
    const auto Coord = [](double dfFirst, double dfSecond, double dfZ,
                          int nDim) {
        char szCoord[75] = {};
        ZEKMakeWktCoordinate(szCoord, sizeof(szCoord), dfFirst, dfSecond, dfZ,
                             nDim);
        return std::string(szCoord);
    };
    const auto PointList = [&](const ZEKSimpleCurve *poLine, bool bLatFirst) {
        std::string osOut;
        for (int i = 0; i < poLine->getNumPoints(); ++i)
        {
            osOut += bLatFirst ? Coord(poLine->getY(i), poLine->getX(i), 0, 2)
                               : Coord(poLine->getX(i), poLine->getY(i), 0, 2);
            osOut += ' ';
        }
        return osOut;
    };

    if (eFlat == wkbPoint)
    {
        const ZEKPoint *poPoint = poGeom->toPoint();
        switch (eDialect)
        {
        case ZEKGeoRSSGeomDialect::GML: {
            std::string osOut = "      <georss:where><gml:Point" + osSRSName;
            const double dfFirst = bSwap ? poPoint->getY() : poPoint->getX();
            const double dfSecond = bSwap ? poPoint->getX() : poPoint->getY();
            if (poPoint->getCoordinateDimension() == 3)
                osOut += " srsDimension=\"3\"><gml:pos>" +
                         Coord(dfFirst, dfSecond, poPoint->getZ(), 3);
            else
                osOut += "><gml:pos>" + Coord(dfFirst, dfSecond, 0, 2);
            return osOut + "</gml:pos></gml:Point></georss:where>\n";
        }
        case ZEKGeoRSSGeomDialect::SIMPLE:
            return "      <georss:point>" +
                   Coord(poPoint->getY(), poPoint->getX(), 0, 2) +
                   "</georss:point>\n";
        case ZEKGeoRSSGeomDialect::W3C_GEO: {
            char szLat[64] = {};
            char szLong[64] = {};
            ZEKFormatDouble(szLat, sizeof(szLat), poPoint->getY(), '.', 15,
                            'f');
            ZEKFormatDouble(szLong, sizeof(szLong), poPoint->getX(), '.', 15,
                            'f');
            return std::string("      <geo:lat>") + szLat +
                   "</geo:lat>\n      <geo:long>" + szLong + "</geo:long>\n";
        }
        }
    }
    if (eFlat == wkbLineString)
    {
        const ZEKLineString *poLine = poGeom->toLineString();
        if (eDialect == ZEKGeoRSSGeomDialect::GML)
            return "      <georss:where><gml:LineString" + osSRSName +
                   "><gml:posList>\n" + PointList(poLine, bSwap) +
                   "</gml:posList></gml:LineString></georss:where>\n";
        if (eDialect == ZEKGeoRSSGeomDialect::SIMPLE)
            return "      <georss:line>\n" + PointList(poLine, true) +
                   "</georss:line>\n";
        return std::string();
    }
    if (eFlat == wkbPolygon)
    {
        const ZEKLinearRing *poRing = poGeom->toPolygon()->getExteriorRing();
        if (poRing == nullptr)
            return std::string();
        if (eDialect == ZEKGeoRSSGeomDialect::GML)
            return "      <georss:where><gml:Polygon" + osSRSName +
                   "><gml:exterior><gml:LinearRing><gml:posList>\n" +
                   PointList(poRing, bSwap) +
                   "</gml:posList></gml:LinearRing></gml:exterior></"
                   "gml:Polygon></georss:where>\n";
        if (eDialect == ZEKGeoRSSGeomDialect::SIMPLE)
            return "      <georss:polygon>\n" + PointList(poRing, true) +
                   "</georss:polygon>\n";
    }
    return std::string();
}

ZEKErrorCode ZEKGeoRSSLayer::ICreateFeature(ZEKFeature *poFeature)
{
    if (m_poDS->GetOutputFP() == nullptr)
        return ZEKERR_FAILURE;

    const int nFeature = ++m_nTotalFeatureCount;
    const bool bRSS = m_eFormat == ZEKGeoRSSFormat::RSS;
    const auto IsSet = [poFeature](const char *pszName) {
        return SetFieldIndex(poFeature, pszName) >= 0;
    };

    std::string osOut;
    if (bRSS)
    {
        osOut += "    <item>\n";
        if (!IsSet("title") && !IsSet("description"))
            osOut += QOXSPrintf("      <title>Feature %d</title>\n", nFeature);
    }
    else
    {
        osOut += "    <entry>\n";
        if (!IsSet("id"))
            osOut += QOXSPrintf("      <id>Feature %d</id>\n", nFeature);
        if (!IsSet("title"))
            osOut += QOXSPrintf("      <title>Title for feature %d</title>\n",
                                nFeature);
        if (!IsSet("updated"))
            osOut += "      <updated>2009-01-01T00:00:00Z</updated>\n";
    }

    const int nFields = m_poFeatureDefn->GetFieldCount();
    std::vector<bool> abWritten(static_cast<size_t>(nFields), false);
    for (int i = 0; i < nFields; ++i)
    {
        if (!poFeature->IsFieldSetAndNotNull(i))
            continue;
        const char *pszName = m_poFeatureDefn->GetFieldDefn(i)->GetNameRef();
        const std::string osName = pszName;
        const FieldNameParts sParts = SplitFieldName(pszName);
        const std::string &osElement = sParts.osElement;

        if (!bRSS && (osElement == "author" || osElement == "contributor") &&
            !sParts.osAttribute.empty())
        {
            if (abWritten[static_cast<size_t>(i)])
                continue;
            osOut += "      <" + osElement + ">\n";
            for (int j = i; j < nFields; ++j)
            {
                if (!poFeature->IsFieldSetAndNotNull(j))
                    continue;
                const FieldNameParts sOther = SplitFieldName(
                    m_poFeatureDefn->GetFieldDefn(j)->GetNameRef());
                if (sOther.osElement != osElement ||
                    sOther.osNumber != sParts.osNumber ||
                    sOther.osAttribute.empty())
                    continue;
                osOut += "        <" + sOther.osAttribute + ">" +
                         ZEKXMLEscaped(poFeature->GetFieldAsString(j)) + "</" +
                         sOther.osAttribute + ">\n";
                abWritten[static_cast<size_t>(j)] = true;
            }
            osOut += "      </" + osElement + ">\n";
        }
        else if (bRSS && osName == "pubDate")
        {
            osOut += Element(osName, TakeText(ZEKGetRFC822DateTime(
                                         poFeature->GetRawFieldRef(i))));
        }
        else if (!bRSS && (osName == "updated" || osName == "published"))
        {
            osOut += Element(osName, TakeText(ZEKGetXMLDateTime(
                                         poFeature->GetRawFieldRef(i))));
        }
        else if (osName == "dc_date")
        {
            osOut += Element("dc:date", TakeText(ZEKGetXMLDateTime(
                                            poFeature->GetRawFieldRef(i))));
        }
        else if (bRSS && (osElement == "category" || osElement == "guid" ||
                          osElement == "source"))
        {
            if (sParts.osAttribute.empty())
                osOut += SimpleElement(poFeature, osElement, sParts.osNumber);
        }
        else if (bRSS && osElement == "enclosure")
        {
            if (sParts.osAttribute == "url")
                osOut += SimpleElement(poFeature, osElement, sParts.osNumber);
        }
        else if (!bRSS && (osElement == "category" || osElement == "link"))
        {
            if ((osElement == "category" && sParts.osAttribute == "term") ||
                (osElement == "link" && sParts.osAttribute == "href"))
                osOut += SimpleElement(poFeature, osElement, sParts.osNumber);
        }
        else if (!bRSS && (STARTS_WITH(pszName, "content") ||
                           STARTS_WITH(pszName, "summary")))
        {
            if (strchr(pszName, '_') != nullptr)
                continue;
            osOut += "      <" + osName;
            static const char *const apszAttributes[][2] = {
                {"type", "type"},
                {"xml_lang", "xml:lang"},
                {"xml_base", "xml:base"}};
            bool bXHTML = false;
            for (const auto &apszAttr : apszAttributes)
            {
                const int iAttr =
                    SetFieldIndex(poFeature, osName + "_" + apszAttr[0]);
                if (iAttr < 0)
                    continue;
                const char *pszValue = poFeature->GetFieldAsString(iAttr);
                if (strcmp(apszAttr[0], "type") == 0)
                    bXHTML = strcmp(pszValue, "xhtml") == 0;
                osOut += std::string(" ") + apszAttr[1] + "=\"" +
                         ZEKXMLEscaped(pszValue) + "\"";
            }
            const char *pszValue = poFeature->GetFieldAsString(i);
            osOut +=
                ">" +
                (bXHTML ? std::string(pszValue) : ZEKXMLEscaped(pszValue)) +
                "      </" + osName + ">\n";
        }
        else if (STARTS_WITH(pszName, "dc_subject"))
        {
            if (strchr(pszName + strlen("dc_subject"), '_') != nullptr)
                continue;
            osOut += "      <dc:subject";
            const int iLang = SetFieldIndex(poFeature, osName + "_xml_lang");
            if (iLang >= 0)
                osOut += " xml:lang=\"" +
                         ZEKXMLEscaped(poFeature->GetFieldAsString(iLang)) +
                         "\"";
            osOut += ">" + ZEKXMLEscaped(poFeature->GetFieldAsString(i)) +
                     "</dc:subject>\n";
        }
        else
        {
            std::string osElementName;
            if (IsStandardField(pszName, m_eFormat))
            {
                osElementName = osName;
            }
            else
            {
                osElementName = osName;
                const size_t nUnderscore = osElementName.find('_');
                if (nUnderscore != std::string::npos)
                    osElementName[nUnderscore] = ':';
                for (char &ch : osElementName)
                {
                    if (ch == ' ')
                        ch = '_';
                }
                if (nUnderscore == std::string::npos)
                    osElementName = "zek:" + osElementName;
            }
            osOut += Element(osElementName,
                             ZEKXMLEscaped(poFeature->GetFieldAsString(i)));
        }
    }

    const ZEKGeometry *poGeom = poFeature->GetGeometryRef();
    if (poGeom != nullptr && !poGeom->IsEmpty())
        osOut += GeometryText(poGeom);

    osOut += bRSS ? "    </item>\n" : "    </entry>\n";
    m_poDS->Write(osOut);
    return ZEKERR_NONE;
}
