/*
 * zekkmllayer.cpp: one folder of placemarks, with the layer's attribute
 * schema and the features' line styles.
 */
#include "zek_kml.h"

#include "zek_api.h"
#include "zek_p.h"
#include "zek_featurestyle.h"
#include "zek_spatialref.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <cstring>
#include <memory>

namespace
{

/* A field's text with its leading spaces removed. */
const char *TrimmedFieldText(ZEKFeature *poFeature, int iField)
{
    const char *pszText = poFeature->GetFieldAsString(iField);
    while (*pszText == ' ')
        ++pszText;
    return pszText;
}

}  // namespace

ZEKKMLLayer::ZEKKMLLayer(const char *pszName, const ZEKSpatialReference *poSRS,
                         ZEKwkbGeometryType eGType, ZEKKMLDataSource *poDS)
    : m_poDS(poDS), m_osName(pszName)
{
    if (poSRS != nullptr)
    {
        m_poSRS = new ZEKSpatialReference();
        m_poSRS->SetWellKnownGeogCS("WGS84");
        m_poSRS->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
        if (!m_poSRS->IsSame(poSRS))
        {
            m_poCT = ZEKCreateCoordinateTransformation(poSRS, m_poSRS);
            if (m_poCT == nullptr && m_poDS->TakeCTWarning())
            {
                char *pszWKT = nullptr;
                poSRS->exportToPrettyWkt(&pszWKT, FALSE);
                QOXError(QE_Warning, QOXE_Generic,
                         "Failed to create coordinate transformation between "
                         "the input coordinate system and WGS84.  This may "
                         "be because they are not transformable.  KML "
                         "geometries may not render correctly.  This message "
                         "will not be issued any more.\nSource:\n%s\n",
                         pszWKT ? pszWKT : "");
                VUQFree(pszWKT);
            }
        }
    }

    m_poFeatureDefn = new ZEKFeatureDefn(pszName);
    SetDescription(m_poFeatureDefn->GetName());
    m_poFeatureDefn->Reference();
    m_poFeatureDefn->SetGeomType(eGType);
    if (m_poFeatureDefn->GetGeomFieldCount() != 0)
        m_poFeatureDefn->GetGeomFieldDefn(0)->SetSpatialRef(m_poSRS);

    ZEKFieldDefn oName("Name", ZFTString);
    m_poFeatureDefn->AddFieldDefn(&oName);
    ZEKFieldDefn oDescription("Description", ZFTString);
    m_poFeatureDefn->AddFieldDefn(&oDescription);
}

ZEKKMLLayer::~ZEKKMLLayer()
{
    if (m_poFeatureDefn != nullptr)
        m_poFeatureDefn->Release();
    if (m_poSRS != nullptr)
        m_poSRS->Release();
    ZEKCoordinateTransformation::DestroyCT(m_poCT);
}

std::string ZEKKMLLayer::FolderOpening() const
{
    return "<Folder><name>" + m_osName + "</name>\n";
}

std::string ZEKKMLLayer::GetSchemaText()
{
    if (m_bSchemaWritten)
        return std::string();

    std::string osSchema;
    for (int i = 0; i < m_poFeatureDefn->GetFieldCount(); ++i)
    {
        const ZEKFieldDefn *poField = m_poFeatureDefn->GetFieldDefn(i);
        if (EQUAL(poField->GetNameRef(), m_poDS->GetNameField().c_str()) ||
            EQUAL(poField->GetNameRef(), m_poDS->GetDescriptionField().c_str()))
            continue;
        if (osSchema.empty())
            osSchema =
                "<Schema name=\"" + m_osName + "\" id=\"" + m_osName + "\">\n";
        const char *pszElement = "SimpleField";
        const char *pszType = "string";
        switch (poField->GetType())
        {
        case ZFTInteger:
            pszType = "int";
            break;
        case ZFTIntegerList:
            pszElement = "SimpleArrayField";
            pszType = "int";
            break;
        case ZFTReal:
            pszType = "float";
            break;
        case ZFTRealList:
            pszElement = "SimpleArrayField";
            pszType = "float";
            break;
        case ZFTStringList:
            pszElement = "SimpleArrayField";
            break;
        default:
            break;
        }
        osSchema +=
            QOXSPrintf("\t<%s name=\"%s\" type=\"%s\"></%s>\n", pszElement,
                       poField->GetNameRef(), pszType, pszElement);
    }
    if (!osSchema.empty())
        osSchema += "</Schema>\n";
    return osSchema;
}

int ZEKKMLLayer::TestCapability(const char *pszCap)
{
    if (EQUAL(pszCap, "SequentialWrite"))
        return m_bWriter;
    if (EQUAL(pszCap, "CreateField"))
        return m_bWriter && m_nNextFID == 0;
    if (EQUAL(pszCap, "StringsAsUTF8"))
        return TRUE;
    return FALSE;
}

ZEKErrorCode ZEKKMLLayer::CreateField(ZEKFieldDefn *poField,
                                      int /* bApproxOK */)
{
    if (!m_bWriter || m_nNextFID != 0)
        return ZEKERR_FAILURE;
    ZEKFieldDefn oField(poField);
    m_poFeatureDefn->AddFieldDefn(&oField);
    return ZEKERR_NONE;
}

void ZEKKMLLayer::WriteLineStyle(ZEKFeature *poFeature)
{
    static const char kDefault[] =
        "<LineStyle><color>ff0000ff</color></LineStyle>";

    ZEKStyleMgr oMgr;
    oMgr.InitFromFeature(poFeature);
    std::unique_ptr<ZEKStyleTool> poPen;
    for (int i = 0; i < oMgr.GetPartCount(); ++i)
    {
        std::unique_ptr<ZEKStyleTool> poTool(oMgr.GetPart(i));
        if (poTool != nullptr && poTool->GetType() == ZEKSTCPen)
        {
            poPen = std::move(poTool);
            break;
        }
    }
    if (poPen == nullptr)
    {
        m_poDS->Write(kDefault);
        return;
    }

    auto *poStylePen = static_cast<ZEKStylePen *>(poPen.get());
    poStylePen->SetUnit(ZEKSTUPixel);
    int bDefault = FALSE;
    double dfWidth = poStylePen->Width(bDefault);
    if (bDefault)
        dfWidth = 1;
    const char *pszColor = poStylePen->Color(bDefault);
    const size_t nColorLen =
        (!bDefault && pszColor != nullptr) ? strnlen(pszColor, 10) : 0;
    if (nColorLen < 7 || pszColor[0] != '#')
    {
        m_poDS->Write(kDefault);
        return;
    }

    // #rrggbb[aa] becomes aabbggrr.
    char szColor[9] = {};
    if (nColorLen == 9)
    {
        szColor[0] = pszColor[7];
        szColor[1] = pszColor[8];
    }
    else
    {
        szColor[0] = 'F';
        szColor[1] = 'F';
    }
    szColor[2] = pszColor[5];
    szColor[3] = pszColor[6];
    szColor[4] = pszColor[3];
    szColor[5] = pszColor[4];
    szColor[6] = pszColor[1];
    szColor[7] = pszColor[2];
    m_poDS->Write(std::string("<LineStyle><color>") + szColor + "</color>");
    m_poDS->Write(QOXSPrintf("<width>%g</width>", dfWidth));
    m_poDS->Write("</LineStyle>");
}

ZEKErrorCode ZEKKMLLayer::ICreateFeature(ZEKFeature *poFeature)
{
    if (!m_bWriter)
        return ZEKERR_FAILURE;
    if (m_bClosedForWriting)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Interleaved feature adding to different layers is not "
                 "supported");
        return ZEKERR_FAILURE;
    }

    if (m_poDS->GetLayerCount() == 1 && m_nWroteFeatureCount == 0)
    {
        const std::string osSchema = GetSchemaText();
        if (!osSchema.empty())
            m_poDS->Write(osSchema);
        m_bSchemaWritten = true;
        m_poDS->Write(FolderOpening());
    }

    if (poFeature->GetFID() == -1)
        poFeature->SetFID(m_nNextFID++);

    m_poDS->Write("  <Placemark>\n");

    const int nFields = m_poFeatureDefn->GetFieldCount();
    const char *pszNameField = m_poDS->GetNameField().c_str();
    const char *pszDescriptionField = m_poDS->GetDescriptionField().c_str();
    for (int i = 0; i < nFields; ++i)
    {
        if (poFeature->IsFieldSetAndNotNull(i) &&
            EQUAL(m_poFeatureDefn->GetFieldDefn(i)->GetNameRef(), pszNameField))
            m_poDS->Write("\t<name>" +
                          ZEKXMLEscaped(TrimmedFieldText(poFeature, i)) +
                          "</name>\n");
    }
    for (int i = 0; i < nFields; ++i)
    {
        if (poFeature->IsFieldSetAndNotNull(i) &&
            EQUAL(m_poFeatureDefn->GetFieldDefn(i)->GetNameRef(),
                  pszDescriptionField))
            m_poDS->Write("\t<description>" +
                          ZEKXMLEscaped(TrimmedFieldText(poFeature, i)) +
                          "</description>\n");
    }

    const ZEKGeometry *poGeom = poFeature->GetGeometryRef();
    if (poGeom != nullptr)
    {
        const ZEKwkbGeometryType eFlat =
            ZEK_GT_Flatten(poGeom->getGeometryType());
        if (eFlat == wkbLineString || eFlat == wkbPolygon ||
            eFlat == wkbMultiLineString || eFlat == wkbMultiPolygon)
        {
            m_poDS->Write("\t<Style>");
            WriteLineStyle(poFeature);
            m_poDS->Write("<PolyStyle><fill>0</fill></PolyStyle></Style>\n");
        }
    }

    bool bExtendedData = false;
    for (int i = 0; i < nFields; ++i)
    {
        const ZEKFieldDefn *poField = m_poFeatureDefn->GetFieldDefn(i);
        if (!poFeature->IsFieldSetAndNotNull(i) ||
            EQUAL(poField->GetNameRef(), pszNameField) ||
            EQUAL(poField->GetNameRef(), pszDescriptionField))
            continue;
        if (!bExtendedData)
        {
            m_poDS->Write("\t<ExtendedData><SchemaData schemaUrl=\"#" +
                          m_osName + "\">\n");
            bExtendedData = true;
        }
        const char *pszText = TrimmedFieldText(poFeature, i);
        m_poDS->Write(std::string("\t\t<SimpleData name=\"") +
                      poField->GetNameRef() + "\">" +
                      (poField->GetType() == ZFTReal ? std::string(pszText)
                                                     : ZEKXMLEscaped(pszText)) +
                      "</SimpleData>\n");
    }
    if (bExtendedData)
        m_poDS->Write("\t</SchemaData></ExtendedData>\n");

    if (poGeom != nullptr)
    {
        std::unique_ptr<ZEKGeometry> poTransformed;
        if (m_poCT != nullptr)
        {
            poTransformed.reset(poGeom->clone());
            poTransformed->transform(m_poCT);
            poGeom = poTransformed.get();
        }
        char *pszKML = ZEK_G_ExportToKML(
            ZEKGeometry::ToHandle(const_cast<ZEKGeometry *>(poGeom)),
            m_poDS->GetAltitudeMode());
        if (pszKML != nullptr)
            m_poDS->Write(std::string("      ") + pszKML + "\n");
        else
            QOXError(QE_Failure, QOXE_Generic,
                     "Export of geometry to KML failed");
        VUQFree(pszKML);
    }

    m_poDS->Write("  </Placemark>\n");
    m_nWroteFeatureCount++;
    return ZEKERR_NONE;
}
