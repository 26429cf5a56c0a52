/*
 * zekgmldatasource_write.cpp: the writing side of the GML data source: the
 * document start, the collection preamble with its bounded-by placeholder,
 * layer creation, and at close the footer, the application schema (beside
 * the document or inserted into it) and the final bounded-by.
 */
#include "zek_gml.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq_error.h"
#include "zek_p.h"

#include <cstdarg>
#include <cstring>
#include <vector>

namespace
{
constexpr const char *kGMLURI = "http://www.opengis.net/gml";
constexpr const char *kGML32URI = "http://www.opengis.net/gml/3.2";
constexpr const char *kGMLSFURI = "http://www.opengis.net/gmlsf";
constexpr const char *kGMLSF2URI = "http://www.opengis.net/gmlsf/2.0";
constexpr const char *kXSURI = "http://www.w3.org/2001/XMLSchema";
constexpr const char *kXSIURI = "http://www.w3.org/2001/XMLSchema-instance";
constexpr const char *kSchemaHost = "http://schemas.opengis.net";
constexpr const char *kDefaultTargetNamespace = "http://voxa.org/";

/* The placeholder the final bounded-by overwrites; nothing longer may be
 * written there. */
constexpr vuq_l_offset kBoundedByPlaceholderLen = 350;
constexpr vuq_l_offset kNoBoundedBy = static_cast<vuq_l_offset>(-1);
/* Largest block moved at once when the schema goes inside the document. */
constexpr size_t kSchemaMoveChunk = 250000;

bool IsListType(ZEKFieldType eType)
{
    return eType == ZFTIntegerList || eType == ZFTInteger64List ||
           eType == ZFTRealList || eType == ZFTStringList;
}
}  // namespace

/************************************************************************/
/*                          Services to layers                          */
/************************************************************************/

void ZEKGMLDataSource::PrintLine(const char *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    QOXString osLine;
    osLine.vPrintf(pszFormat, args);
    va_end(args);
    osLine += "\r\n";
    VUQFWriteL(osLine.data(), 1, osLine.size(), m_fpOutput);
}

void ZEKGMLDataSource::Indent(int nBlanks)
{
    if (m_bWriteSpaceIndentation)
    {
        const std::string osBlanks(static_cast<size_t>(nBlanks), ' ');
        VUQFWriteL(osBlanks.data(), 1, osBlanks.size(), m_fpOutput);
    }
}

const char *ZEKGMLDataSource::GetAppPrefix() const
{
    return QSLFetchNameValueDef(m_papszCreateOptions, "PREFIX", "zek");
}

bool ZEKGMLDataSource::RemoveAppPrefix() const
{
    if (QSLFetchBoolean(m_papszCreateOptions, "STRIP_PREFIX", FALSE))
        return true;
    return GetAppPrefix()[0] == '\0';
}

bool ZEKGMLDataSource::WriteFeatureBoundedBy() const
{
    return QOXTestBool(QSLFetchNameValueDef(
        m_papszCreateOptions, "WRITE_FEATURE_BOUNDED_BY", "TRUE"));
}

const char *ZEKGMLDataSource::GetSRSDimensionLoc() const
{
    return QSLFetchNameValue(m_papszCreateOptions, "SRSDIMENSION_LOC");
}

bool ZEKGMLDataSource::GMLFeatureCollection() const
{
    return m_bIsOutputGML3 &&
           QSLFetchBoolean(m_papszCreateOptions, "GML_FEATURE_COLLECTION",
                           FALSE);
}

void ZEKGMLDataSource::GrowExtent(const ZEKEnvelope3D *psGeomBounds,
                                  int nCoordDimension)
{
    m_dfOutXMin = std::min(m_dfOutXMin, psGeomBounds->MinX);
    m_dfOutXMax = std::max(m_dfOutXMax, psGeomBounds->MaxX);
    m_dfOutYMin = std::min(m_dfOutYMin, psGeomBounds->MinY);
    m_dfOutYMax = std::max(m_dfOutYMax, psGeomBounds->MaxY);
    m_dfOutZMin = std::min(m_dfOutZMin, psGeomBounds->MinZ);
    m_dfOutZMax = std::max(m_dfOutZMax, psGeomBounds->MaxZ);
    if (nCoordDimension == 3)
        m_bOutExtent3D = true;
}

/************************************************************************/
/*                               Create()                               */
/************************************************************************/

bool ZEKGMLDataSource::Create(const char *pszFilename,
                              QSLConstList papszOptions)
{
    if (m_fpOutput != nullptr || m_poReader != nullptr)
        return false;

    m_papszCreateOptions = QSLDuplicate(papszOptions);

    const char *pszFormat =
        QSLFetchNameValueDef(m_papszCreateOptions, "FORMAT", "GML3.2");
    m_bIsOutputGML3 = EQUAL(pszFormat, "GML3");
    m_bIsOutputGML3Sorvang = EQUAL(pszFormat, "GML3Sorvang");
    m_bIsOutputGML32 = EQUAL(pszFormat, "GML3.2");
    if (m_bIsOutputGML3Sorvang || m_bIsOutputGML32)
        m_bIsOutputGML3 = true;

    m_eSRSNameFormat = 0;
    if (m_bIsOutputGML3)
    {
        m_eSRSNameFormat = 1;
        const char *pszLongSRS =
            QSLFetchNameValue(m_papszCreateOptions, "GML3_LONGSRS");
        const char *pszSRSNameFormat =
            QSLFetchNameValue(m_papszCreateOptions, "SRSNAME_FORMAT");
        if (pszSRSNameFormat != nullptr)
        {
            if (pszLongSRS != nullptr)
                QOXError(QE_Warning, QOXE_Unsupported,
                         "Both GML3_LONGSRS and SRSNAME_FORMAT specified. "
                         "Ignoring GML3_LONGSRS");
            if (EQUAL(pszSRSNameFormat, "SHORT"))
                m_eSRSNameFormat = 0;
            else if (EQUAL(pszSRSNameFormat, "OGC_URN"))
                m_eSRSNameFormat = 1;
            else if (EQUAL(pszSRSNameFormat, "OGC_URL"))
                m_eSRSNameFormat = 2;
            else
                QOXError(QE_Warning, QOXE_Unsupported,
                         "Invalid value for SRSNAME_FORMAT. "
                         "Using SRSNAME_OGC_URN");
        }
        else if (pszLongSRS != nullptr && !QOXTestBool(pszLongSRS))
        {
            m_eSRSNameFormat = 0;
        }
    }

    m_bWriteSpaceIndentation = QOXTestBool(
        QSLFetchNameValueDef(m_papszCreateOptions, "SPACE_INDENTATION", "YES"));

    std::string osName = pszFilename;
    if (osName == "/dev/stdout")
        osName = "/vuqstdout/";
    m_osName = osName;
    m_osFilename = osName;

    if (osName == "/vuqstdout/" || STARTS_WITH(osName.c_str(), "/vuqgzip/"))
    {
        m_fpOutput = VUQFOpenExL(osName.c_str(), "wb", TRUE);
        m_bFpOutputIsNonSeekable = true;
        m_bFpOutputSingleFile = true;
    }
    else if (STARTS_WITH(osName.c_str(), "/vuqzip/"))
    {
        if (EQUAL(QOXGetExtension(osName.c_str()), "zip"))
        {
            m_osName = QOXFormFilename(osName.c_str(), "out.gml", nullptr);
            m_osFilename = m_osName;
        }
        m_fpOutput = VUQFOpenExL(m_osName.c_str(), "wb", TRUE);
        m_bFpOutputIsNonSeekable = true;
    }
    else
    {
        m_fpOutput = VUQFOpenExL(osName.c_str(), "wb+", TRUE);
    }
    if (m_fpOutput == nullptr)
    {
        QOXError(QE_Failure, QOXE_CannotOpen, "Failed to create GML file %s: %s",
                 m_osName.c_str(), VUQGetLastErrorMsg());
        return false;
    }

    PrintLine("<?xml version=\"1.0\" encoding=\"utf-8\" ?>");
    if (!m_bFpOutputIsNonSeekable)
        m_nSchemaInsertLocation = VUQFTellL(m_fpOutput);

    const char *pszPrefix = GetAppPrefix();
    const char *pszTargetNameSpace = QSLFetchNameValueDef(
        m_papszCreateOptions, "TARGET_NAMESPACE", kDefaultTargetNamespace);

    if (GMLFeatureCollection())
        PrintLine("<gml:FeatureCollection");
    else if (RemoveAppPrefix())
        PrintLine("<FeatureCollection");
    else
        PrintLine("<%s:FeatureCollection", pszPrefix);

    if (m_bIsOutputGML32)
    {
        char *pszGMLId = QOXEscapeString(
            QSLFetchNameValueDef(m_papszCreateOptions, "GML_ID",
                                 "aFeatureCollection"),
            -1, QOXES_XML);
        PrintLine("     gml:id=\"%s\"", pszGMLId);
        VUQFree(pszGMLId);
    }

    const char *pszSchemaURI =
        QSLFetchNameValue(m_papszCreateOptions, "XSISCHEMAURI");
    const char *pszSchemaOpt =
        QSLFetchNameValue(m_papszCreateOptions, "XSISCHEMA");
    if (pszSchemaURI != nullptr)
    {
        PrintLine("     xmlns:xsi=\"%s\"", kXSIURI);
        PrintLine("     xsi:schemaLocation=\"%s\"", pszSchemaURI);
    }
    else if (pszSchemaOpt == nullptr || EQUAL(pszSchemaOpt, "EXTERNAL"))
    {
        const std::string osBasename =
            QOXResetExtension(QOXGetFilename(m_osName.c_str()), "xsd");
        PrintLine("     xmlns:xsi=\"%s\"", kXSIURI);
        PrintLine("     xsi:schemaLocation=\"%s %s\"", pszTargetNameSpace,
                  osBasename.c_str());
    }
    else
    {
        /* Null fields are written with xsi:nil: without the declaration
         * such a document would not be well-formed XML. */
        PrintLine("     xmlns:xsi=\"%s\"", kXSIURI);
    }

    if (RemoveAppPrefix())
        PrintLine("     xmlns=\"%s\"", pszTargetNameSpace);
    else
        PrintLine("     xmlns:%s=\"%s\"", pszPrefix, pszTargetNameSpace);

    PrintLine("     xmlns:gml=\"%s\">", m_bIsOutputGML32 ? kGML32URI : kGMLURI);
    return true;
}

/************************************************************************/
/*                       WriteCollectionPreamble()                      */
/************************************************************************/

void ZEKGMLDataSource::WriteCollectionPreamble()
{
    m_bPreambleWritten = true;

    const char *pszDescription = QSLFetchNameValueDef(
        m_papszCreateOptions, "DESCRIPTION", GetMetadataItem("DESCRIPTION"));
    if (pszDescription != nullptr)
    {
        Indent(2);
        char *pszEscaped = QOXEscapeString(pszDescription, -1, QOXES_XML);
        PrintLine("<gml:description>%s</gml:description>", pszEscaped);
        VUQFree(pszEscaped);
    }
    const char *pszName = QSLFetchNameValueDef(m_papszCreateOptions, "NAME",
                                               GetMetadataItem("NAME"));
    if (pszName != nullptr)
    {
        Indent(2);
        char *pszEscaped = QOXEscapeString(pszName, -1, QOXES_XML);
        PrintLine("<gml:name>%s</gml:name>", pszEscaped);
        VUQFree(pszEscaped);
    }

    m_nBoundedByLocation = kNoBoundedBy;
    if (!QOXTestBool(
            QSLFetchNameValueDef(m_papszCreateOptions, "BOUNDEDBY", "YES")))
        return;
    if (m_bFpOutputIsNonSeekable)
    {
        Indent(2);
        if (m_bIsOutputGML3)
            PrintLine("<gml:boundedBy><gml:Null /></gml:boundedBy>");
        else
            PrintLine("<gml:boundedBy><gml:null>missing</gml:null>"
                      "</gml:boundedBy>");
        return;
    }
    m_nBoundedByLocation = VUQFTellL(m_fpOutput);
    PrintLine("%350s", "");
}

/************************************************************************/
/*                            ICreateLayer()                            */
/************************************************************************/

ZEKLayer *ZEKGMLDataSource::ICreateLayer(const char *pszLayerName,
                                         const ZEKSpatialReference *poSRS,
                                         ZEKwkbGeometryType eType,
                                         QSLConstList /* papszOptions */)
{
    if (m_fpOutput == nullptr)
    {
        QOXError(QE_Failure, QOXE_ReadOnly,
                 "Data source %s opened for read access.\n"
                 "New layer %s cannot be created.\n",
                 m_osName.c_str(), pszLayerName);
        return nullptr;
    }

    char *pszCleanName = VUQStrdup(pszLayerName);
    QOXCleanXMLElementName(pszCleanName);
    if (strcmp(pszCleanName, pszLayerName) != 0)
        QOXError(QE_Warning, QOXE_Generic,
                 "Layer name '%s' adjusted to '%s' for XML validity.",
                 pszLayerName, pszCleanName);

    if (m_nLayers == 0)
    {
        WriteCollectionPreamble();
        if (poSRS != nullptr)
        {
            m_poWriteGlobalSRS = poSRS->Clone();
            m_poWriteGlobalSRS->SetAxisMappingStrategy(
                ZAMS_TRADITIONAL_GIS_ORDER);
        }
        m_bWriteGlobalSRS = true;
    }
    else if (m_bWriteGlobalSRS)
    {
        if (m_poWriteGlobalSRS != nullptr)
        {
            const char *const apszOptions[] = {
                "IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES", nullptr};
            if (poSRS == nullptr ||
                !poSRS->IsSame(m_poWriteGlobalSRS, apszOptions))
            {
                delete m_poWriteGlobalSRS;
                m_poWriteGlobalSRS = nullptr;
                m_bWriteGlobalSRS = false;
            }
        }
        else if (poSRS != nullptr)
        {
            m_bWriteGlobalSRS = false;
        }
    }

    auto poLayer = new ZEKGMLLayer(pszCleanName, true, this);
    VUQFree(pszCleanName);
    poLayer->GetLayerDefn()->SetGeomType(eType);
    if (eType != wkbNone)
    {
        ZEKGeomFieldDefn *poGeomField =
            poLayer->GetLayerDefn()->GetGeomFieldDefn(0);
        poGeomField->SetName("geometryProperty");
        if (poSRS != nullptr)
        {
            ZEKSpatialReference *poSRSClone = poSRS->Clone();
            poSRSClone->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
            poGeomField->SetSpatialRef(poSRSClone);
            poSRSClone->Release();
        }
    }

    m_papoLayers = static_cast<ZEKLayer **>(
        VUQRealloc(m_papoLayers, sizeof(ZEKLayer *) * (m_nLayers + 1)));
    m_papoLayers[m_nLayers++] = poLayer;
    return poLayer;
}

/************************************************************************/
/*                             CloseOutput()                            */
/************************************************************************/

void ZEKGMLDataSource::CloseOutput()
{
    if (m_fpOutput == nullptr)
        return;

    if (!m_bPreambleWritten)
        WriteCollectionPreamble();

    if (GMLFeatureCollection())
        PrintLine("</gml:FeatureCollection>");
    else if (RemoveAppPrefix())
        PrintLine("</FeatureCollection>");
    else
        PrintLine("</%s:FeatureCollection>", GetAppPrefix());

    if (m_bFpOutputIsNonSeekable)
    {
        VUQFCloseL(m_fpOutput);
        m_fpOutput = nullptr;
    }

    WriteSchema();

    if (m_fpOutput != nullptr && m_nBoundedByLocation != kNoBoundedBy &&
        VUQFSeekL(m_fpOutput, m_nBoundedByLocation, SEEK_SET) == 0)
    {
        /* The text goes to memory first: it replaces the placeholder only
         * when it fits, so that a very long srsName can never run over the
         * first feature member. */
        VUQLFILE *fpDocument = m_fpOutput;
        const std::string osMem =
            QOXSPrintf("/vuqmem/gml_boundedby_%p", static_cast<void *>(this));
        m_fpOutput = VUQFOpenL(osMem.c_str(), "wb+");
        const bool bSpaceIndentation = m_bWriteSpaceIndentation;
        if (m_bWriteGlobalSRS && m_dfOutXMin <= m_dfOutXMax &&
            m_bIsOutputGML3)
        {
            bool bCoordSwap = false;
            char *pszSRSName = m_poWriteGlobalSRS
                                   ? GML_FormatSrsNameAttribute(
                                         m_poWriteGlobalSRS, m_eSRSNameFormat,
                                         &bCoordSwap)
                                   : VUQStrdup("");
            char szLowerCorner[75] = {};
            char szUpperCorner[75] = {};
            const int nDim = m_bOutExtent3D ? 3 : 2;
            if (bCoordSwap)
            {
                ZEKMakeWktCoordinate(szLowerCorner, sizeof(szLowerCorner),
                                     m_dfOutYMin, m_dfOutXMin, m_dfOutZMin,
                                     nDim);
                ZEKMakeWktCoordinate(szUpperCorner, sizeof(szUpperCorner),
                                     m_dfOutYMax, m_dfOutXMax, m_dfOutZMax,
                                     nDim);
            }
            else
            {
                ZEKMakeWktCoordinate(szLowerCorner, sizeof(szLowerCorner),
                                     m_dfOutXMin, m_dfOutYMin, m_dfOutZMin,
                                     nDim);
                ZEKMakeWktCoordinate(szUpperCorner, sizeof(szUpperCorner),
                                     m_dfOutXMax, m_dfOutYMax, m_dfOutZMax,
                                     nDim);
            }
            Indent(2);
            PrintLine("<gml:boundedBy><gml:Envelope%s%s><gml:lowerCorner>%s"
                      "</gml:lowerCorner><gml:upperCorner>%s"
                      "</gml:upperCorner></gml:Envelope></gml:boundedBy>",
                      m_bOutExtent3D ? " srsDimension=\"3\"" : "", pszSRSName,
                      szLowerCorner, szUpperCorner);
            VUQFree(pszSRSName);
        }
        else if (m_bWriteGlobalSRS && m_dfOutXMin <= m_dfOutXMax)
        {
            Indent(2);
            PrintLine("<gml:boundedBy>");
            Indent(4);
            PrintLine("<gml:Box>");
            Indent(6);
            VUQFPrintfL(m_fpOutput,
                        "<gml:coord><gml:X>%.16g</gml:X><gml:Y>%.16g</gml:Y>",
                        m_dfOutXMin, m_dfOutYMin);
            if (m_bOutExtent3D)
                VUQFPrintfL(m_fpOutput, "<gml:Z>%.16g</gml:Z>", m_dfOutZMin);
            PrintLine("</gml:coord>");
            Indent(6);
            VUQFPrintfL(m_fpOutput,
                        "<gml:coord><gml:X>%.16g</gml:X><gml:Y>%.16g</gml:Y>",
                        m_dfOutXMax, m_dfOutYMax);
            if (m_bOutExtent3D)
                VUQFPrintfL(m_fpOutput, "<gml:Z>%.16g</gml:Z>", m_dfOutZMax);
            PrintLine("</gml:coord>");
            Indent(4);
            PrintLine("</gml:Box>");
            Indent(2);
            PrintLine("</gml:boundedBy>");
        }
        else
        {
            Indent(2);
            if (m_bIsOutputGML3)
                PrintLine("<gml:boundedBy><gml:Null /></gml:boundedBy>");
            else
                PrintLine("<gml:boundedBy><gml:null>missing</gml:null>"
                          "</gml:boundedBy>");
        }
        m_bWriteSpaceIndentation = bSpaceIndentation;
        VUQFCloseL(m_fpOutput);
        m_fpOutput = fpDocument;

        vuq_l_offset nLength = 0;
        unsigned char *pabyText = VUQGetMemFileBuffer(osMem.c_str(), &nLength, FALSE);
        /* The placeholder's own line end stays in place. */
        if (pabyText != nullptr && nLength >= 2 &&
            nLength - 2 <= kBoundedByPlaceholderLen)
            VUQFWriteL(pabyText, 1, static_cast<size_t>(nLength - 2),
                       m_fpOutput);
        else
            QOXDebug("GML", "Collection bounded-by too long for its place; "
                            "left blank");
        VUQUnlink(osMem.c_str());
    }

    if (m_fpOutput != nullptr)
        VUQFCloseL(m_fpOutput);
    m_fpOutput = nullptr;
}

/************************************************************************/
/*                             WriteSchema()                            */
/************************************************************************/

void ZEKGMLDataSource::WriteSchema()
{
    if (m_bFpOutputSingleFile ||
        QSLFetchNameValue(m_papszCreateOptions, "XSISCHEMAURI") != nullptr)
        return;

    const char *pszSchemaOpt =
        QSLFetchNameValue(m_papszCreateOptions, "XSISCHEMA");
    VUQLFILE *fpDocument = m_fpOutput;
    vuq_l_offset nSchemaStart = 0;
    const bool bExternal =
        pszSchemaOpt == nullptr || EQUAL(pszSchemaOpt, "EXTERNAL");
    if (bExternal)
    {
        const std::string osXSDFilename =
            QOXResetExtension(m_osName.c_str(), "xsd");
        m_fpOutput = VUQFOpenL(osXSDFilename.c_str(), "wt");
        if (m_fpOutput == nullptr)
        {
            m_fpOutput = fpDocument;
            QOXError(QE_Failure, QOXE_CannotOpen,
                     "Failed to open file %.500s for schema output.",
                     osXSDFilename.c_str());
            return;
        }
        PrintLine("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    }
    else if (EQUAL(pszSchemaOpt, "INTERNAL"))
    {
        if (m_fpOutput == nullptr)
            return;
        nSchemaStart = VUQFTellL(m_fpOutput);
    }
    else
    {
        return;
    }

    int nComplianceLevel = 0;
    bool bHasUniqueConstraints = false;
    for (int iLayer = 0; iLayer < m_nLayers; iLayer++)
    {
        const ZEKFeatureDefn *poDefn = m_papoLayers[iLayer]->GetLayerDefn();
        for (int iField = 0; iField < poDefn->GetFieldCount(); iField++)
        {
            const ZEKFieldDefn *poField = poDefn->GetFieldDefn(iField);
            if (IsListType(poField->GetType()))
                nComplianceLevel = 1;
            if (poField->IsUnique())
                bHasUniqueConstraints = true;
        }
    }

    const char *pszPrefix = GetAppPrefix();
    if (pszPrefix[0] == '\0')
        pszPrefix = "zek";
    const char *pszTargetNameSpace = QSLFetchNameValueDef(
        m_papszCreateOptions, "TARGET_NAMESPACE", kDefaultTargetNamespace);
    const bool bGMLFeatureCollection = GMLFeatureCollection();

    if (m_bIsOutputGML3)
    {
        PrintLine("<xs:schema ");
        PrintLine("    targetNamespace=\"%s\"", pszTargetNameSpace);
        PrintLine("    xmlns:%s=\"%s\"", pszPrefix, pszTargetNameSpace);
        PrintLine("    xmlns:xs=\"%s\"", kXSURI);
        PrintLine("    xmlns:gml=\"%s\"", m_bIsOutputGML32 ? kGML32URI : kGMLURI);
        if (!bGMLFeatureCollection && !m_bIsOutputGML3Sorvang)
            PrintLine("    xmlns:gmlsf=\"%s\"",
                      m_bIsOutputGML32 ? kGMLSF2URI : kGMLSFURI);
        PrintLine("    elementFormDefault=\"qualified\"");
        PrintLine("    version=\"1.0\">");
    }
    else
    {
        PrintLine("<xs:schema targetNamespace=\"%s\" xmlns:%s=\"%s\" "
                  "xmlns:xs=\"%s\" xmlns:gml=\"%s\" "
                  "elementFormDefault=\"qualified\" version=\"1.0\">",
                  pszTargetNameSpace, pszPrefix, pszTargetNameSpace, kXSURI,
                  kGMLURI);
    }

    if (m_bIsOutputGML32)
    {
        if (!bGMLFeatureCollection)
        {
            PrintLine("<xs:annotation>");
            PrintLine("  <xs:appinfo source=\"%s/gmlsfProfile/2.0/"
                      "gmlsfLevels.xsd\">",
                      kSchemaHost);
            PrintLine("    <gmlsf:ComplianceLevel>%d</gmlsf:ComplianceLevel>",
                      nComplianceLevel);
            PrintLine("  </xs:appinfo>");
            PrintLine("</xs:annotation>");
        }
        PrintLine("<xs:import namespace=\"%s\" schemaLocation=\"%s/gml/3.2.1/"
                  "gml.xsd\"/>",
                  kGML32URI, kSchemaHost);
        if (!bGMLFeatureCollection)
            PrintLine("<xs:import namespace=\"%s\" schemaLocation=\"%s/"
                      "gmlsfProfile/2.0/gmlsfLevels.xsd\"/>",
                      kGMLSF2URI, kSchemaHost);
    }
    else if (m_bIsOutputGML3 && !m_bIsOutputGML3Sorvang)
    {
        if (!bGMLFeatureCollection)
        {
            PrintLine("<xs:annotation>");
            PrintLine("  <xs:appinfo source=\"%s/gml/3.1.1/profiles/"
                      "gmlsfProfile/1.0.0/gmlsfLevels.xsd\">",
                      kSchemaHost);
            PrintLine("    <gmlsf:ComplianceLevel>%d</gmlsf:ComplianceLevel>",
                      nComplianceLevel);
            PrintLine("    <gmlsf:GMLProfileSchema>%s/gml/3.1.1/profiles/"
                      "gmlsfProfile/1.0.0/gmlsf.xsd</gmlsf:GMLProfileSchema>",
                      kSchemaHost);
            PrintLine("  </xs:appinfo>");
            PrintLine("</xs:annotation>");
        }
        PrintLine("<xs:import namespace=\"%s\" schemaLocation=\"%s/gml/3.1.1/"
                  "base/gml.xsd\"/>",
                  kGMLURI, kSchemaHost);
        if (!bGMLFeatureCollection)
            PrintLine("<xs:import namespace=\"%s\" schemaLocation=\"%s/gml/"
                      "3.1.1/profiles/gmlsfProfile/1.0.0/gmlsfLevels.xsd\"/>",
                      kGMLSFURI, kSchemaHost);
    }
    else if (m_bIsOutputGML3Sorvang)
    {
        PrintLine("<xs:import namespace=\"%s\" schemaLocation=\"%s/gml/3.1.1/"
                  "base/gml.xsd\"/>",
                  kGMLURI, kSchemaHost);
    }
    else
    {
        PrintLine("<xs:import namespace=\"%s\" schemaLocation=\"%s/gml/2.1.2/"
                  "feature.xsd\"/>",
                  kGMLURI, kSchemaHost);
    }

    if (!bGMLFeatureCollection)
    {
        const char *pszSubstitution =
            m_bIsOutputGML32   ? "gml:AbstractFeature"
            : m_bIsOutputGML3 && !m_bIsOutputGML3Sorvang ? "gml:_GML"
                                                          : "gml:_FeatureCollection";
        PrintLine("<xs:element name=\"FeatureCollection\" "
                  "type=\"%s:FeatureCollectionType\" "
                  "substitutionGroup=\"%s\"%s>",
                  pszPrefix, pszSubstitution,
                  bHasUniqueConstraints ? "" : "/");
        if (bHasUniqueConstraints)
        {
            const char *pszCollPrefix = m_bIsOutputGML3 ? pszPrefix : "gml";
            for (int iLayer = 0; iLayer < m_nLayers; iLayer++)
            {
                const ZEKFeatureDefn *poDefn =
                    m_papoLayers[iLayer]->GetLayerDefn();
                for (int iField = 0; iField < poDefn->GetFieldCount();
                     iField++)
                {
                    const ZEKFieldDefn *poField = poDefn->GetFieldDefn(iField);
                    if (!poField->IsUnique())
                        continue;
                    PrintLine("  <xs:unique name=\"uniqueConstraint_%s_%s\">",
                              poDefn->GetName(), poField->GetNameRef());
                    PrintLine("    <xs:selector xpath=\"%s:featureMember/"
                              "%s:%s\"/>",
                              pszCollPrefix, pszPrefix, poDefn->GetName());
                    PrintLine("    <xs:field xpath=\"%s:%s\"/>", pszPrefix,
                              poField->GetNameRef());
                    PrintLine("  </xs:unique>");
                }
            }
            PrintLine("</xs:element>");
        }

        PrintLine("<xs:complexType name=\"FeatureCollectionType\">");
        PrintLine("  <xs:complexContent>");
        if (m_bIsOutputGML3)
        {
            if (m_bIsOutputGML3Sorvang)
            {
                PrintLine("    <xs:extension "
                          "base=\"gml:AbstractFeatureCollectionType\">");
                PrintLine("      <xs:sequence>");
                PrintLine("        <xs:element name=\"featureMember\" "
                          "minOccurs=\"0\" maxOccurs=\"unbounded\">");
            }
            else
            {
                PrintLine("    <xs:extension base=\"gml:AbstractFeatureType\">");
                PrintLine("      <xs:sequence minOccurs=\"0\" "
                          "maxOccurs=\"unbounded\">");
                PrintLine("        <xs:element name=\"featureMember\">");
            }
            PrintLine("          <xs:complexType>");
            if (m_bIsOutputGML32)
            {
                PrintLine("            <xs:complexContent>");
                PrintLine("              <xs:extension "
                          "base=\"gml:AbstractFeatureMemberType\">");
                PrintLine("                <xs:sequence>");
                PrintLine("                  <xs:element "
                          "ref=\"gml:AbstractFeature\"/>");
                PrintLine("                </xs:sequence>");
                PrintLine("              </xs:extension>");
                PrintLine("            </xs:complexContent>");
            }
            else
            {
                PrintLine("            <xs:sequence>");
                PrintLine("              <xs:element ref=\"gml:_Feature\"/>");
                PrintLine("            </xs:sequence>");
            }
            PrintLine("          </xs:complexType>");
            PrintLine("        </xs:element>");
            PrintLine("      </xs:sequence>");
            PrintLine("    </xs:extension>");
        }
        else
        {
            PrintLine("    <xs:extension "
                      "base=\"gml:AbstractFeatureCollectionType\">");
            PrintLine("      <xs:attribute name=\"lockId\" type=\"xs:string\" "
                      "use=\"optional\"/>");
            PrintLine("      <xs:attribute name=\"scope\" type=\"xs:string\" "
                      "use=\"optional\"/>");
            PrintLine("    </xs:extension>");
        }
        PrintLine("  </xs:complexContent>");
        PrintLine("</xs:complexType>");
    }

    for (int iLayer = 0; iLayer < m_nLayers; iLayer++)
    {
        const ZEKFeatureDefn *poDefn = m_papoLayers[iLayer]->GetLayerDefn();
        const char *pszLayer = poDefn->GetName();
        PrintLine("<xs:element name=\"%s\" type=\"%s:%s_Type\" "
                  "substitutionGroup=\"%s\"/>",
                  pszLayer, pszPrefix, pszLayer,
                  m_bIsOutputGML32 ? "gml:AbstractFeature" : "gml:_Feature");
        PrintLine("<xs:complexType name=\"%s_Type\">", pszLayer);
        PrintLine("  <xs:complexContent>");
        PrintLine("    <xs:extension base=\"gml:AbstractFeatureType\">");
        PrintLine("      <xs:sequence>");

        for (int iGeom = 0; iGeom < poDefn->GetGeomFieldCount(); iGeom++)
        {
            const ZEKGeomFieldDefn *poField = poDefn->GetGeomFieldDefn(iGeom);
            const char *pszGeomType = "GeometryPropertyType";
            const char *pszComment = "";
            switch (ZEK_GT_Flatten(poField->GetType()))
            {
                case wkbPoint:
                    pszGeomType = "PointPropertyType";
                    break;
                case wkbLineString:
                case wkbCircularString:
                case wkbCompoundCurve:
                    if (m_bIsOutputGML3)
                    {
                        pszGeomType = "CurvePropertyType";
                        const auto eFlat = ZEK_GT_Flatten(poField->GetType());
                        pszComment =
                            eFlat == wkbLineString
                                ? " <!-- restricted to LineString -->"
                            : eFlat == wkbCircularString
                                ? " <!-- contains CircularString -->"
                                : " <!-- contains CompoundCurve -->";
                    }
                    else
                        pszGeomType = "LineStringPropertyType";
                    break;
                case wkbPolygon:
                case wkbCurvePolygon:
                    if (m_bIsOutputGML3)
                    {
                        pszGeomType = "SurfacePropertyType";
                        pszComment = ZEK_GT_Flatten(poField->GetType()) == wkbPolygon
                                         ? " <!-- restricted to Polygon -->"
                                         : " <!-- contains CurvePolygon -->";
                    }
                    else
                        pszGeomType = "PolygonPropertyType";
                    break;
                case wkbMultiPoint:
                    pszGeomType = "MultiPointPropertyType";
                    break;
                case wkbMultiLineString:
                case wkbMultiCurve:
                    if (m_bIsOutputGML3)
                    {
                        pszGeomType = "MultiCurvePropertyType";
                        pszComment =
                            ZEK_GT_Flatten(poField->GetType()) == wkbMultiLineString
                                ? " <!-- restricted to MultiLineString -->"
                                : " <!-- contains non-linear MultiCurve -->";
                    }
                    else
                        pszGeomType = "MultiLineStringPropertyType";
                    break;
                case wkbMultiPolygon:
                case wkbMultiSurface:
                    if (m_bIsOutputGML3)
                    {
                        pszGeomType = "MultiSurfacePropertyType";
                        pszComment =
                            ZEK_GT_Flatten(poField->GetType()) == wkbMultiPolygon
                                ? " <!-- restricted to MultiPolygon -->"
                                : " <!-- contains non-linear MultiSurface -->";
                    }
                    else
                        pszGeomType = "MultiPolygonPropertyType";
                    break;
                case wkbGeometryCollection:
                    pszGeomType = "MultiGeometryPropertyType";
                    break;
                default:
                    break;
            }

            std::string osSRSComment;
            const ZEKSpatialReference *poSRS = poField->GetSpatialRef();
            if (poSRS != nullptr)
            {
                bool bCoordSwap = false;
                char *pszSRSName = GML_FormatSrsNameAttribute(
                    poSRS, m_eSRSNameFormat, &bCoordSwap);
                if (pszSRSName != nullptr && pszSRSName[0] != '\0')
                    osSRSComment = std::string("<!--") + pszSRSName + " -->";
                VUQFree(pszSRSName);
            }
            PrintLine("        <xs:element name=\"%s\" type=\"gml:%s\" "
                      "nillable=\"true\" minOccurs=\"%d\" "
                      "maxOccurs=\"1\"/>%s%s",
                      poField->GetNameRef(), pszGeomType,
                      poField->IsNullable() ? 0 : 1, pszComment,
                      osSRSComment.c_str());
        }

        for (int iField = 0; iField < poDefn->GetFieldCount(); iField++)
        {
            const ZEKFieldDefn *poField = poDefn->GetFieldDefn(iField);
            const char *pszName = poField->GetNameRef();
            if ((m_bIsOutputGML3 && strcmp(pszName, "gml_id") == 0) ||
                (!m_bIsOutputGML3 && strcmp(pszName, "fid") == 0))
                continue;
            const int nMinOccurs = poField->IsNullable() ? 0 : 1;
            const ZEKFieldType eType = poField->GetType();
            const char *pszMaxOccurs =
                IsListType(eType) ? "unbounded" : "1";
            const auto WriteElementStart = [&]()
            {
                PrintLine("        <xs:element name=\"%s\" nillable=\"true\" "
                          "minOccurs=\"%d\" maxOccurs=\"%s\">",
                          pszName, nMinOccurs, pszMaxOccurs);
                PrintLine("          <xs:simpleType>");
            };
            const auto WriteElementEnd = [&]()
            {
                PrintLine("            </xs:restriction>");
                PrintLine("          </xs:simpleType>");
                PrintLine("        </xs:element>");
            };
            const int nWidth = poField->GetWidth();
            if (eType == ZFTInteger || eType == ZFTIntegerList)
            {
                WriteElementStart();
                if (poField->GetSubType() == ZFSTBoolean)
                    PrintLine("            <xs:restriction base=\"xs:boolean\">");
                else if (poField->GetSubType() == ZFSTInt16)
                    PrintLine("            <xs:restriction base=\"xs:short\">");
                else
                {
                    PrintLine("            <xs:restriction base=\"xs:integer\">");
                    PrintLine("              <xs:totalDigits value=\"%d\"/>",
                              nWidth > 0 ? nWidth : 16);
                }
                WriteElementEnd();
            }
            else if (eType == ZFTInteger64 || eType == ZFTInteger64List)
            {
                WriteElementStart();
                if (poField->GetSubType() == ZFSTBoolean)
                    PrintLine("            <xs:restriction base=\"xs:boolean\">");
                else if (poField->GetSubType() == ZFSTInt16)
                    PrintLine("            <xs:restriction base=\"xs:short\">");
                else
                {
                    PrintLine("            <xs:restriction base=\"xs:long\">");
                    PrintLine("              <xs:totalDigits value=\"%d\"/>",
                              nWidth > 0 ? nWidth : 16);
                }
                WriteElementEnd();
            }
            else if (eType == ZFTReal || eType == ZFTRealList)
            {
                WriteElementStart();
                PrintLine("            <xs:restriction base=\"xs:%s\">",
                          poField->GetSubType() == ZFSTFloat32 ? "float"
                                                               : "decimal");
                if (nWidth > 0)
                {
                    PrintLine("              <xs:totalDigits value=\"%d\"/>",
                              nWidth);
                    PrintLine("              <xs:fractionDigits value=\"%d\"/>",
                              poField->GetPrecision());
                }
                WriteElementEnd();
            }
            else if (eType == ZFTString || eType == ZFTStringList)
            {
                WriteElementStart();
                PrintLine("            <xs:restriction base=\"xs:string\">");
                if (nWidth != 0)
                    PrintLine("              <xs:maxLength value=\"%d\"/>",
                              nWidth);
                WriteElementEnd();
            }
            else if (eType == ZFTDate || eType == ZFTTime ||
                     eType == ZFTDateTime)
            {
                PrintLine("        <xs:element name=\"%s\" nillable=\"true\" "
                          "minOccurs=\"%d\" maxOccurs=\"1\" type=\"xs:%s\">",
                          pszName, nMinOccurs,
                          eType == ZFTDate   ? "date"
                          : eType == ZFTTime ? "time"
                                             : "dateTime");
                PrintLine("        </xs:element>");
            }
        }

        PrintLine("      </xs:sequence>");
        PrintLine("    </xs:extension>");
        PrintLine("  </xs:complexContent>");
        PrintLine("</xs:complexType>");
    }

    PrintLine("</xs:schema>");

    if (bExternal)
    {
        VUQFCloseL(m_fpOutput);
        m_fpOutput = fpDocument;
        return;
    }

    /* Internal schema: moved in front of the feature members. */
    const vuq_l_offset nSchemaEnd = VUQFTellL(m_fpOutput);
    const size_t nSchemaSize = static_cast<size_t>(nSchemaEnd - nSchemaStart);
    std::vector<char> abySchema(nSchemaSize);
    if (VUQFSeekL(m_fpOutput, nSchemaStart, SEEK_SET) != 0 ||
        VUQFReadL(abySchema.data(), 1, nSchemaSize, m_fpOutput) != nSchemaSize)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Read failed while moving the schema into %s.",
                 m_osName.c_str());
        VUQFSeekL(m_fpOutput, 0, SEEK_END);
        return;
    }
    std::vector<char> abyChunk(kSchemaMoveChunk);
    vuq_l_offset nEndOfUnshifted = nSchemaStart;
    while (nEndOfUnshifted > m_nSchemaInsertLocation)
    {
        const size_t nBytesToMove = static_cast<size_t>(
            std::min<vuq_l_offset>(kSchemaMoveChunk,
                                   nEndOfUnshifted - m_nSchemaInsertLocation));
        const vuq_l_offset nChunkStart = nEndOfUnshifted - nBytesToMove;
        VUQFSeekL(m_fpOutput, nChunkStart, SEEK_SET);
        VUQFReadL(abyChunk.data(), 1, nBytesToMove, m_fpOutput);
        VUQFSeekL(m_fpOutput, nChunkStart + nSchemaSize, SEEK_SET);
        VUQFWriteL(abyChunk.data(), 1, nBytesToMove, m_fpOutput);
        nEndOfUnshifted = nChunkStart;
    }
    VUQFSeekL(m_fpOutput, m_nSchemaInsertLocation, SEEK_SET);
    VUQFWriteL(abySchema.data(), 1, nSchemaSize, m_fpOutput);
    VUQFSeekL(m_fpOutput, 0, SEEK_END);
    if (m_nBoundedByLocation != kNoBoundedBy)
        m_nBoundedByLocation += nSchemaSize;
}
