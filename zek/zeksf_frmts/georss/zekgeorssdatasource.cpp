/*
 * zekgeorssdatasource.cpp: the RSS channel or Atom feed: its header, the
 * layers whose items it holds, and its end.
 */
#include "zek_georss.h"

#include "zek_spatialref.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

namespace
{

/* The namespace declarations each location dialect needs. */
const char *NamespaceDeclarations(ZEKGeoRSSGeomDialect eDialect)
{
    switch (eDialect)
    {
    case ZEKGeoRSSGeomDialect::GML:
        return "xmlns:georss=\"http://www.georss.org/georss\" "
               "xmlns:gml=\"http://www.opengis.net/gml\"";
    case ZEKGeoRSSGeomDialect::SIMPLE:
        return "xmlns:georss=\"http://www.georss.org/georss\"";
    case ZEKGeoRSSGeomDialect::W3C_GEO:
        return "xmlns:geo=\"http://www.w3.org/2003/01/geo/wgs84_pos#\"";
    }
    return "";
}

}  // namespace

ZEKGeoRSSDataSource::~ZEKGeoRSSDataSource()
{
    if (m_fpOutput != nullptr)
    {
        if (m_bWriteHeaderAndFooter)
        {
            if (m_eFormat == ZEKGeoRSSFormat::RSS)
            {
                Write("  </channel>\n");
                Write("</rss>\n");
            }
            else
            {
                Write("</feed>\n");
            }
        }
        VUQFCloseL(m_fpOutput);
        m_fpOutput = nullptr;
    }
    m_apoLayers.clear();
}

bool ZEKGeoRSSDataSource::Create(const char *pszName, QSLConstList papszOptions)
{
    m_fpOutput = ZEKCreateWriterOutput(pszName, "GeoRSS", m_osName);
    if (m_fpOutput == nullptr)
        return false;

    const char *pszFormat = QSLFetchNameValue(papszOptions, "FORMAT");
    if (pszFormat != nullptr)
    {
        if (EQUAL(pszFormat, "RSS"))
            m_eFormat = ZEKGeoRSSFormat::RSS;
        else if (EQUAL(pszFormat, "ATOM"))
            m_eFormat = ZEKGeoRSSFormat::ATOM;
        else
            QOXError(QE_Warning, QOXE_Unsupported,
                     "Unsupported value for %s : %s", "FORMAT", pszFormat);
    }

    const char *pszDialect = QSLFetchNameValue(papszOptions, "GEOM_DIALECT");
    if (pszDialect != nullptr)
    {
        if (EQUAL(pszDialect, "GML"))
            m_eGeomDialect = ZEKGeoRSSGeomDialect::GML;
        else if (EQUAL(pszDialect, "SIMPLE"))
            m_eGeomDialect = ZEKGeoRSSGeomDialect::SIMPLE;
        else if (EQUAL(pszDialect, "W3C_GEO"))
            m_eGeomDialect = ZEKGeoRSSGeomDialect::W3C_GEO;
        else
            QOXError(QE_Warning, QOXE_Unsupported,
                     "Unsupported value for %s : %s", "GEOM_DIALECT",
                     pszDialect);
    }

    const char *pszWriteHeaderAndFooter =
        QSLFetchNameValue(papszOptions, "WRITE_HEADER_AND_FOOTER");
    if (pszWriteHeaderAndFooter != nullptr &&
        !QOXTestBool(pszWriteHeaderAndFooter))
    {
        m_bWriteHeaderAndFooter = false;
        return true;
    }

    const char *pszUseExtensions =
        QSLFetchNameValue(papszOptions, "USE_EXTENSIONS");
    if (pszUseExtensions != nullptr)
        m_bUseExtensions = QOXTestBool(pszUseExtensions);

    const char *pszHeader = QSLFetchNameValue(papszOptions, "HEADER");
    const auto Option = [papszOptions](const char *pszKey,
                                       const char *pszDefault) {
        return std::string(
            QSLFetchNameValueDef(papszOptions, pszKey, pszDefault));
    };

    Write("<?xml version=\"1.0\"?>\n");
    if (m_eFormat == ZEKGeoRSSFormat::RSS)
    {
        Write(std::string("<rss version=\"2.0\" ") +
              NamespaceDeclarations(m_eGeomDialect) + ">\n");
        Write("  <channel>\n");
        if (pszHeader != nullptr)
        {
            Write(pszHeader);
        }
        else
        {
            Write("    <title>" + Option("TITLE", "title") + "</title>\n");
            Write("    <description>" +
                  Option("DESCRIPTION", "channel_description") +
                  "</description>\n");
            Write("    <link>" + Option("LINK", "channel_link") + "</link>\n");
        }
    }
    else
    {
        Write(std::string("<feed xmlns=\"http://www.w3.org/2005/Atom\" ") +
              NamespaceDeclarations(m_eGeomDialect) + ">\n");
        if (pszHeader != nullptr)
        {
            Write(pszHeader);
        }
        else
        {
            Write("  <title>" + Option("TITLE", "title") + "</title>\n");
            Write("  <updated>" + Option("UPDATED", "2009-01-01T00:00:00Z") +
                  "</updated>\n");
            Write("  <author><name>" + Option("AUTHOR_NAME", "author") +
                  "</name></author>\n");
            Write("  <id>" + Option("ID", "id") + "</id>\n");
        }
    }
    return true;
}

ZEKLayer *ZEKGeoRSSDataSource::ICreateLayer(const char *pszName,
                                            const ZEKSpatialReference *poSRS,
                                            ZEKwkbGeometryType /* eGType */,
                                            QSLConstList /* papszOptions */)
{
    if (m_fpOutput == nullptr)
        return nullptr;

    if (poSRS != nullptr && m_eGeomDialect != ZEKGeoRSSGeomDialect::GML)
    {
        ZEKSpatialReference oWGS84;
        oWGS84.SetWellKnownGeogCS("WGS84");
        oWGS84.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
        const char *const apszOptions[] = {
            "IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES", nullptr};
        if (!poSRS->IsSame(&oWGS84, apszOptions))
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "For a non GML dialect, only WGS84 SRS is supported");
            return nullptr;
        }
    }

    m_apoLayers.push_back(
        std::make_unique<ZEKGeoRSSLayer>(pszName, poSRS, this));
    return m_apoLayers.back().get();
}
