/*
 * zekjmlwriterlayer.cpp: the one layer of a JML document: its column
 * template, its features with GML geometries, and the bounding box written
 * over a placeholder at the end.
 */
#include "zek_jml.h"

#include "zek_api.h"
#include "zek_p.h"
#include "zek_featurestyle.h"
#include "zek_geometry.h"
#include "zek_spatialref.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <cmath>
#include <memory>

namespace
{

constexpr int kBBoxPlaceholderWidth = 100;
constexpr char kEmptyBox[] = "0.00,0.00 -1.00,-1.00";

std::string DateTimeText(ZEKFeature *poFeature, int iField)
{
    int nYear = 0, nMonth = 0, nDay = 0, nHour = 0, nMinute = 0, nTZFlag = 0;
    float fSecond = 0;
    poFeature->GetFieldAsDateTime(iField, &nYear, &nMonth, &nDay, &nHour,
                                  &nMinute, &fSecond, &nTZFlag);
    const int nMilliseconds =
        static_cast<int>((fSecond - std::floor(fSecond)) * 1000 + 0.5);
    std::string osText;
    if (nTZFlag > 1 || fSecond >= 999 || (fSecond > 0 && nMilliseconds != 0))
        osText = QOXSPrintf("%04d-%02d-%02dT%02d:%02d:%06.3f", nYear, nMonth,
                            nDay, nHour, nMinute, static_cast<double>(fSecond));
    else
        osText = QOXSPrintf("%04d-%02d-%02dT%02d:%02d:%02d", nYear, nMonth,
                            nDay, nHour, nMinute, static_cast<int>(fSecond));
    if (nTZFlag > 1)
    {
        const int nOffset = (nTZFlag - 100) * 15;
        const int nAbs = std::abs(nOffset);
        osText += QOXSPrintf("%c%02d%02d", nOffset < 0 ? '-' : '+', nAbs / 60,
                             nAbs % 60);
    }
    return osText;
}

/* The colours of a feature's pens (for lines and points) and brushes, as
 * RRGGBB texts one after another. */
std::string StyleColours(ZEKFeature *poFeature)
{
    std::string osColours;
    const char *pszStyle = poFeature->GetStyleString();
    if (pszStyle == nullptr)
        return osColours;
    const ZEKGeometry *poGeom = poFeature->GetGeometryRef();
    const ZEKwkbGeometryType eFlat =
        poGeom != nullptr ? ZEK_GT_Flatten(poGeom->getGeometryType())
                          : wkbUnknown;
    const bool bPolygonal = eFlat == wkbPolygon || eFlat == wkbMultiPolygon;

    ZEKStyleMgr oMgr;
    oMgr.InitStyleString(pszStyle);
    for (int i = 0; i < oMgr.GetPartCount(); ++i)
    {
        std::unique_ptr<ZEKStyleTool> poTool(oMgr.GetPart(i));
        if (poTool == nullptr)
            continue;
        int bDefault = TRUE;
        const char *pszColor = nullptr;
        if (poTool->GetType() == ZEKSTCPen && !bPolygonal)
            pszColor =
                static_cast<ZEKStylePen *>(poTool.get())->Color(bDefault);
        else if (poTool->GetType() == ZEKSTCBrush)
            pszColor =
                static_cast<ZEKStyleBrush *>(poTool.get())->ForeColor(bDefault);
        int nRed = 0, nGreen = 0, nBlue = 0, nAlpha = 0;
        if (pszColor != nullptr && !bDefault &&
            ZEKStyleTool::GetRGBFromString(pszColor, nRed, nGreen, nBlue,
                                           nAlpha) &&
            nAlpha != 0)
            osColours += QOXSPrintf("%02X%02X%02X", nRed, nGreen, nBlue);
    }
    return osColours;
}

}  // namespace

ZEKJMLWriterLayer::ZEKJMLWriterLayer(const char *pszLayerName,
                                     const ZEKSpatialReference *poSRS,
                                     ZEKJMLDataset *poDS, VUQLFILE *fp,
                                     bool bAddRGBField, bool bAddZEKStyleField,
                                     bool bClassicGML)
    : m_poDS(poDS), m_fp(fp), m_bAddRGBField(bAddRGBField),
      m_bAddZEKStyleField(bAddZEKStyleField), m_bClassicGML(bClassicGML)
{
    m_poFeatureDefn = new ZEKFeatureDefn(pszLayerName);
    SetDescription(m_poFeatureDefn->GetName());
    m_poFeatureDefn->Reference();

    if (poSRS != nullptr)
    {
        const char *pszAuthority = poSRS->GetAuthorityName(nullptr);
        const char *pszCode = poSRS->GetAuthorityCode(nullptr);
        if (pszAuthority != nullptr && EQUAL(pszAuthority, "EPSG") &&
            pszCode != nullptr)
            m_osSRSAttr = std::string(" srsName=\"http://www.opengis.net/gml/"
                                      "srs/epsg.xml#") +
                          pszCode + "\"";
    }

    Write("<?xml version='1.0' encoding='UTF-8'?>\n"
          "<JCSDataFile xmlns:gml=\"http://www.opengis.net/gml\" "
          "xmlns:xsi=\"http://www.w3.org/2000/10/XMLSchema-instance\" >\n"
          "<JCSGMLInputTemplate>\n"
          "<CollectionElement>featureCollection</CollectionElement>\n"
          "<FeatureElement>feature</FeatureElement>\n"
          "<GeometryElement>geometry</GeometryElement>\n"
          "<CRSElement>boundedBy</CRSElement>\n"
          "<ColumnDefinitions>\n");
}

ZEKJMLWriterLayer::~ZEKJMLWriterLayer()
{
    if (!m_bFeaturesWritten)
    {
        Write(std::string("</ColumnDefinitions>\n</JCSGMLInputTemplate>\n"
                          "<featureCollection>\n  <gml:boundedBy>\n"
                          "    <gml:Box>\n"
                          "      <gml:coordinates decimal=\".\" cs=\",\" "
                          "ts=\" \">") +
              kEmptyBox +
              "</gml:coordinates>\n    </gml:Box>\n  </gml:boundedBy>\n");
    }
    else if (m_nBBoxOffset != 0)
    {
        char szBBox[kBBoxPlaceholderWidth + 1] = {};
        if (m_sLayerExtent.IsInit())
            QOXsnprintf(szBBox, sizeof(szBBox), "%.10f,%.10f %.10f,%.10f",
                        m_sLayerExtent.MinX, m_sLayerExtent.MinY,
                        m_sLayerExtent.MaxX, m_sLayerExtent.MaxY);
        else
            QOXsnprintf(szBBox, sizeof(szBBox), "%s", kEmptyBox);
        VUQFSeekL(m_fp, m_nBBoxOffset, SEEK_SET);
        VUQFWriteL(szBBox, 1, strlen(szBBox), m_fp);
        VUQFSeekL(m_fp, 0, SEEK_END);
    }
    Write("</featureCollection>\n</JCSDataFile>\n");
    m_poFeatureDefn->Release();
}

void ZEKJMLWriterLayer::Write(const std::string &osText)
{
    VUQFWriteL(osText.data(), 1, osText.size(), m_fp);
}

void ZEKJMLWriterLayer::WriteColumnDeclaration(const char *pszName,
                                               const char *pszType)
{
    const std::string osName = ZEKXMLEscaped(pszName);
    if (m_bClassicGML)
        Write("     <column>\n          <name>" + osName +
              "</name>\n          <type>" + pszType +
              "</type>\n          <valueElement elementName=\"" + osName +
              "\"/>\n          <valueLocation position=\"body\"/>\n"
              "     </column>\n");
    else
        Write("     <column>\n          <name>" + osName +
              "</name>\n          <type>" + pszType +
              "</type>\n          <valueElement elementName=\"property\" "
              "attributeName=\"name\" attributeValue=\"" +
              osName +
              "\"/>\n          <valueLocation position=\"body\"/>\n"
              "     </column>\n");
}

std::string ZEKJMLWriterLayer::FieldElementStart(
    const char *pszEscapedName) const
{
    if (m_bClassicGML)
        return std::string("          <") + pszEscapedName + ">";
    return std::string("          <property name=\"") + pszEscapedName + "\">";
}

std::string ZEKJMLWriterLayer::FieldElementEnd(const char *pszEscapedName) const
{
    if (m_bClassicGML)
        return std::string("</") + pszEscapedName + ">\n";
    return "</property>\n";
}

int ZEKJMLWriterLayer::TestCapability(const char *pszCap)
{
    if (EQUAL(pszCap, "StringsAsUTF8") || EQUAL(pszCap, "SequentialWrite"))
        return TRUE;
    if (EQUAL(pszCap, "CreateField"))
        return !m_bFeaturesWritten;
    return FALSE;
}

ZEKErrorCode ZEKJMLWriterLayer::CreateField(ZEKFieldDefn *poField,
                                            int bApproxOK)
{
    if (m_bFeaturesWritten)
        return ZEKERR_FAILURE;
    if (!m_bAddRGBField && strcmp(poField->GetNameRef(), "R_G_B") == 0)
        return ZEKERR_FAILURE;

    const char *pszType = "STRING";
    switch (poField->GetType())
    {
    case ZFTInteger:
        pszType = "INTEGER";
        break;
    case ZFTInteger64:
        pszType = "OBJECT";
        break;
    case ZFTReal:
        pszType = "DOUBLE";
        break;
    case ZFTDate:
    case ZFTDateTime:
        pszType = "DATE";
        break;
    case ZFTString:
        break;
    default:
        if (bApproxOK)
        {
            QOXError(QE_Warning, QOXE_Unsupported,
                     "Field of type %s unhandled natively. Converting to "
                     "string",
                     ZEKFieldDefn::GetFieldTypeName(poField->GetType()));
        }
        else
        {
            QOXError(QE_Warning, QOXE_Unsupported,
                     "Field of type %s unhandled natively.",
                     ZEKFieldDefn::GetFieldTypeName(poField->GetType()));
            return ZEKERR_FAILURE;
        }
        break;
    }
    WriteColumnDeclaration(poField->GetNameRef(), pszType);
    m_poFeatureDefn->AddFieldDefn(poField);
    return ZEKERR_NONE;
}

std::string ZEKJMLWriterLayer::BoxStart() const
{
    return "</ColumnDefinitions>\n</JCSGMLInputTemplate>\n<featureCollection>\n"
           "  <gml:boundedBy>\n    <gml:Box" +
           m_osSRSAttr +
           ">\n      <gml:coordinates decimal=\".\" cs=\",\" ts=\" \">";
}

ZEKErrorCode ZEKJMLWriterLayer::ICreateFeature(ZEKFeature *poFeature)
{
    const bool bStyleColumn =
        m_bAddZEKStyleField && m_poFeatureDefn->GetFieldIndex("ZEK_STYLE") < 0;
    const bool bRGBColumn =
        m_bAddRGBField && m_poFeatureDefn->GetFieldIndex("R_G_B") < 0;

    if (!m_bFeaturesWritten)
    {
        if (bStyleColumn)
            WriteColumnDeclaration("ZEK_STYLE", "STRING");
        if (bRGBColumn)
            WriteColumnDeclaration("R_G_B", "STRING");
        Write(BoxStart());
        if (!EQUAL(m_poDS->GetDescription(), "/vuqstdout/"))
        {
            m_nBBoxOffset = VUQFTellL(m_fp);
            Write(std::string(kBBoxPlaceholderWidth, ' '));
        }
        else
        {
            Write(kEmptyBox);
        }
        Write("</gml:coordinates>\n    </gml:Box>\n  </gml:boundedBy>\n");
        m_bFeaturesWritten = true;
    }

    std::string osOut;
    if (m_bClassicGML)
        osOut += "   <featureMember>\n";
    osOut += "     <feature>\n          <geometry>\n";

    const ZEKGeometry *poGeom = poFeature->GetGeometryRef();
    char *pszGML = poGeom != nullptr ? poGeom->exportToGML() : nullptr;
    if (pszGML != nullptr && pszGML[0] != '\0')
    {
        osOut += std::string("                ") + pszGML + "\n";
        if (!poGeom->IsEmpty())
        {
            ZEKEnvelope sEnvelope;
            poGeom->getEnvelope(&sEnvelope);
            m_sLayerExtent.Merge(sEnvelope);
        }
    }
    else
    {
        // Also for a geometry with no GML form: an empty geometry keeps the
        // feature readable.
        osOut += "                <gml:MultiGeometry></gml:MultiGeometry>\n";
    }
    VUQFree(pszGML);
    osOut += "          </geometry>\n";

    for (int i = 0; i < m_poFeatureDefn->GetFieldCount(); ++i)
    {
        const ZEKFieldDefn *poField = m_poFeatureDefn->GetFieldDefn(i);
        const std::string osName = ZEKXMLEscaped(poField->GetNameRef());
        osOut += FieldElementStart(osName.c_str());
        if (poFeature->IsFieldSetAndNotNull(i))
        {
            if (poField->GetType() == ZFTString)
                osOut += ZEKXMLEscaped(poFeature->GetFieldAsString(i));
            else if (poField->GetType() == ZFTDateTime)
                osOut += DateTimeText(poFeature, i);
            else
                osOut += poFeature->GetFieldAsString(i);
        }
        osOut += FieldElementEnd(osName.c_str());
    }

    if (bStyleColumn)
    {
        osOut += FieldElementStart("ZEK_STYLE");
        if (poFeature->GetStyleString() != nullptr)
            osOut += ZEKXMLEscaped(poFeature->GetStyleString());
        osOut += FieldElementEnd("ZEK_STYLE");
    }
    if (bRGBColumn)
    {
        osOut += FieldElementStart("R_G_B");
        osOut += StyleColours(poFeature);
        osOut += FieldElementEnd("R_G_B");
    }

    osOut += "     </feature>\n";
    if (m_bClassicGML)
        osOut += "   </featureMember>\n";
    Write(osOut);

    poFeature->SetFID(m_nNextFID++);
    return ZEKERR_NONE;
}
