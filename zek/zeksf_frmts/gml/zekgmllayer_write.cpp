/*
 * zekgmllayer_write.cpp: the writing GML layer: fields and geometry fields
 * with XML-valid names, and each feature written at once as one feature
 * member of the output document.
 */
#include "zek_gml.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "zek_api.h"
#include "zek_date.h"
#include "zek_p.h"

#include <cinttypes>
#include <cstring>
#include <string>

namespace
{
/* Name made a valid XML element name; false (after the error) when it had
 * to change and approximation is not allowed. */
bool CleanFieldName(const char *pszName, int bApproxOK, std::string &osOut)
{
    char *pszClean = VUQStrdup(pszName);
    QOXCleanXMLElementName(pszClean);
    osOut = pszClean;
    VUQFree(pszClean);
    if (osOut == pszName)
        return true;
    if (!bApproxOK)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Unable to create field with name '%s', it would not\n"
                 "be valid as an XML element name.",
                 pszName);
        return false;
    }
    QOXError(QE_Warning, QOXE_Generic,
             "Field name '%s' adjusted to '%s' to be a valid\n"
             "XML element name.",
             pszName, osOut.c_str());
    return true;
}

const char *SkipBlanks(const char *pszText)
{
    while (*pszText == ' ')
        pszText++;
    return pszText;
}
}  // namespace

ZEKErrorCode ZEKGMLLayer::CreateField(ZEKFieldDefn *poField, int bApproxOK)
{
    if (!m_bWriter || m_iNextGMLId != 0)
        return ZEKERR_FAILURE;
    std::string osName;
    if (!CleanFieldName(poField->GetNameRef(), bApproxOK, osName))
        return ZEKERR_FAILURE;
    ZEKFieldDefn oCopy(poField);
    oCopy.SetName(osName.c_str());
    m_poFeatureDefn->AddFieldDefn(&oCopy);
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKGMLLayer::CreateGeomField(ZEKGeomFieldDefn *poField,
                                          int bApproxOK)
{
    if (!m_bWriter || m_iNextGMLId != 0)
        return ZEKERR_FAILURE;
    std::string osName;
    if (!CleanFieldName(poField->GetNameRef(), bApproxOK, osName))
        return ZEKERR_FAILURE;
    ZEKGeomFieldDefn oCopy(poField);
    oCopy.SetName(osName.c_str());
    const ZEKSpatialReference *poSRS = poField->GetSpatialRef();
    if (poSRS != nullptr)
    {
        ZEKSpatialReference *poClone = poSRS->Clone();
        poClone->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
        oCopy.SetSpatialRef(poClone);
        poClone->Release();
    }
    m_poFeatureDefn->AddGeomFieldDefn(&oCopy);
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKGMLLayer::ICreateFeature(ZEKFeature *poFeature)
{
    if (!m_bWriter)
        return ZEKERR_FAILURE;
    poFeature->FillUnsetWithDefault(TRUE, nullptr);
    if (!poFeature->Validate(ZEK_F_VAL_ALL & ~ZEK_F_VAL_GEOM_TYPE, TRUE))
        return ZEKERR_FAILURE;

    const bool bIsGML3 = m_poDS->IsGML3Output();
    const bool bIsGML32 = m_poDS->IsGML32Output();
    const bool bRemovePrefix = m_poDS->RemoveAppPrefix();
    const char *pszPrefix = bRemovePrefix ? "" : m_poDS->GetAppPrefix();
    const std::string osP = bRemovePrefix ? "" : std::string(pszPrefix) + ":";
    const char *pszMemberElement =
        (!bIsGML3 || m_poDS->GMLFeatureCollection())
            ? "gml:featureMember"
            : nullptr;
    const std::string osMember =
        pszMemberElement ? pszMemberElement : osP + "featureMember";

    m_poDS->Indent(2);
    m_poDS->PrintLine("<%s>", osMember.c_str());

    if (m_iNextGMLId == 0)
    {
        m_bSameSRS = true;
        const int nGeomFields = m_poFeatureDefn->GetGeomFieldCount();
        const ZEKSpatialReference *poFirstSRS =
            nGeomFields > 0
                ? m_poFeatureDefn->GetGeomFieldDefn(0)->GetSpatialRef()
                : nullptr;
        for (int i = 1; i < nGeomFields; i++)
        {
            const ZEKSpatialReference *poSRS =
                m_poFeatureDefn->GetGeomFieldDefn(i)->GetSpatialRef();
            if ((poFirstSRS == nullptr) != (poSRS == nullptr) ||
                (poFirstSRS != nullptr && !poFirstSRS->IsSame(poSRS)))
            {
                m_bSameSRS = false;
                break;
            }
        }
    }

    if (poFeature->GetFID() == -1)
        poFeature->SetFID(m_iNextGMLId++);

    const char *pszLayerName = m_poFeatureDefn->GetName();
    m_poDS->Indent(4);
    VUQFPrintfL(m_poDS->GetOutputFP(), "<%s", osP.c_str());
    const int iIdField =
        m_poFeatureDefn->GetFieldIndex(bIsGML3 ? "gml_id" : "fid");
    if (bIsGML3)
    {
        if (iIdField >= 0 && poFeature->IsFieldSetAndNotNull(iIdField))
            m_poDS->PrintLine("%s gml:id=\"%s\">", pszLayerName,
                              poFeature->GetFieldAsString(iIdField));
        else
            m_poDS->PrintLine("%s gml:id=\"%s.%" PRId64 "\">", pszLayerName,
                              pszLayerName,
                              static_cast<int64_t>(poFeature->GetFID()));
    }
    else if (m_bUseOldFIDFormat)
        m_poDS->PrintLine("%s fid=\"F%" PRId64 "\">", pszLayerName,
                          static_cast<int64_t>(poFeature->GetFID()));
    else if (iIdField >= 0 && poFeature->IsFieldSetAndNotNull(iIdField))
        m_poDS->PrintLine("%s fid=\"%s\">", pszLayerName,
                          poFeature->GetFieldAsString(iIdField));
    else
        m_poDS->PrintLine("%s fid=\"%s.%" PRId64 "\">", pszLayerName,
                          pszLayerName,
                          static_cast<int64_t>(poFeature->GetFID()));

    for (int iGeom = 0; iGeom < m_poFeatureDefn->GetGeomFieldCount(); iGeom++)
    {
        const ZEKGeomFieldDefn *poFieldDefn =
            m_poFeatureDefn->GetGeomFieldDefn(iGeom);
        ZEKGeometry *poGeom = poFeature->GetGeomFieldRef(iGeom);
        if (poGeom == nullptr || poGeom->IsEmpty())
            continue;

        ZEKEnvelope3D sGeomBounds;
        const int nCoordDimension = poGeom->getCoordinateDimension();
        poGeom->getEnvelope(&sGeomBounds);
        if (m_bSameSRS)
            m_poDS->GrowExtent(&sGeomBounds, nCoordDimension);

        if (poGeom->getSpatialReference() == nullptr &&
            poFieldDefn->GetSpatialRef() != nullptr)
            poGeom->assignSpatialReference(
                const_cast<ZEKSpatialReference *>(poFieldDefn->GetSpatialRef()));

        const int eSRSNameFormat = m_poDS->GetSRSNameFormat();
        if (bIsGML3 && m_poDS->WriteFeatureBoundedBy())
        {
            bool bCoordSwap = false;
            char *pszSRSName = GML_FormatSrsNameAttribute(
                poGeom->getSpatialReference(), eSRSNameFormat, &bCoordSwap);
            char szLowerCorner[75] = {};
            char szUpperCorner[75] = {};
            const int nDim = nCoordDimension == 3 ? 3 : 2;
            if (bCoordSwap)
            {
                ZEKMakeWktCoordinate(szLowerCorner, sizeof(szLowerCorner),
                                     sGeomBounds.MinY, sGeomBounds.MinX,
                                     sGeomBounds.MinZ, nDim);
                ZEKMakeWktCoordinate(szUpperCorner, sizeof(szUpperCorner),
                                     sGeomBounds.MaxY, sGeomBounds.MaxX,
                                     sGeomBounds.MaxZ, nDim);
            }
            else
            {
                ZEKMakeWktCoordinate(szLowerCorner, sizeof(szLowerCorner),
                                     sGeomBounds.MinX, sGeomBounds.MinY,
                                     sGeomBounds.MinZ, nDim);
                ZEKMakeWktCoordinate(szUpperCorner, sizeof(szUpperCorner),
                                     sGeomBounds.MaxX, sGeomBounds.MaxY,
                                     sGeomBounds.MaxZ, nDim);
            }
            m_poDS->Indent(6);
            m_poDS->PrintLine(
                "<gml:boundedBy><gml:Envelope%s%s><gml:lowerCorner>%s"
                "</gml:lowerCorner><gml:upperCorner>%s</gml:upperCorner>"
                "</gml:Envelope></gml:boundedBy>",
                nCoordDimension == 3 ? " srsDimension=\"3\"" : "",
                pszSRSName ? pszSRSName : "", szLowerCorner, szUpperCorner);
            VUQFree(pszSRSName);
        }

        QOXStringList aosOptions;
        if (bIsGML3)
        {
            aosOptions.AddString("FORMAT=GML3");
            aosOptions.AddString(eSRSNameFormat == 0   ? "SRSNAME_FORMAT=SHORT"
                                 : eSRSNameFormat == 1 ? "SRSNAME_FORMAT=OGC_URN"
                                                       : "SRSNAME_FORMAT=OGC_URL");
        }
        const char *pszSRSDimensionLoc = m_poDS->GetSRSDimensionLoc();
        if (pszSRSDimensionLoc != nullptr)
            aosOptions.SetNameValue("SRSDIMENSION_LOC", pszSRSDimensionLoc);
        std::string osGMLId;
        if (bIsGML32)
        {
            if (m_poFeatureDefn->GetGeomFieldCount() < 2)
                osGMLId = QOXSPrintf("%s.geom.%" PRId64, pszLayerName,
                                     static_cast<int64_t>(poFeature->GetFID()));
            else
                osGMLId = QOXSPrintf("%s.%s.%" PRId64, pszLayerName,
                                     poFieldDefn->GetNameRef(),
                                     static_cast<int64_t>(poFeature->GetFID()));
            aosOptions.SetNameValue("GMLID", osGMLId.c_str());
        }

        char *pszGeometry = nullptr;
        const ZEKwkbGeometryType eFlat =
            ZEK_GT_Flatten(poGeom->getGeometryType());
        if (!bIsGML3 && ZEK_GT_IsNonLinear(poGeom->getGeometryType()))
        {
            ZEKGeometry *poLinear = ZEKGeometryFactory::forceTo(
                poGeom->clone(), ZEK_GT_GetLinear(poGeom->getGeometryType()));
            if (poLinear != nullptr)
                pszGeometry = poLinear->exportToGML(aosOptions.List());
            delete poLinear;
        }
        else if (eFlat == wkbTriangle)
        {
            char *pszTriangle = poGeom->exportToGML(aosOptions.List());
            if (pszTriangle != nullptr)
            {
                const std::string osId =
                    bIsGML32 ? " gml:id=\"" + osGMLId + "\"" : std::string();
                pszGeometry = VUQStrdup(QOXString()
                                            .Printf("<gml:TriangulatedSurface%s>"
                                                    "<gml:patches>%s"
                                                    "</gml:patches>"
                                                    "</gml:TriangulatedSurface>",
                                                    osId.c_str(), pszTriangle)
                                            .c_str());
            }
            VUQFree(pszTriangle);
        }
        else
        {
            pszGeometry = poGeom->exportToGML(aosOptions.List());
        }

        m_poDS->Indent(6);
        if (pszGeometry != nullptr)
        {
            const char *pszName = poFieldDefn->GetNameRef();
            if (bRemovePrefix)
                m_poDS->PrintLine("<%s>%s</%s>", pszName, pszGeometry,
                                  pszName);
            else
                m_poDS->PrintLine("<%s:%s>%s</%s:%s>", pszPrefix, pszName,
                                  pszGeometry, pszPrefix, pszName);
        }
        else
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Export of geometry to GML failed");
        }
        VUQFree(pszGeometry);
    }

    for (int iField = 0; iField < m_poFeatureDefn->GetFieldCount(); iField++)
    {
        if (iField == iIdField || !poFeature->IsFieldSet(iField))
            continue;
        const ZEKFieldDefn *poFieldDefn = m_poFeatureDefn->GetFieldDefn(iField);
        const char *pszName = poFieldDefn->GetNameRef();
        const auto WriteValue = [&](const char *pszValue)
        {
            m_poDS->Indent(6);
            pszValue = SkipBlanks(pszValue);
            if (bRemovePrefix)
                m_poDS->PrintLine("<%s>%s</%s>", pszName, pszValue, pszName);
            else
                m_poDS->PrintLine("<%s:%s>%s</%s:%s>", pszPrefix, pszName,
                                  pszValue, pszPrefix, pszName);
        };

        if (poFeature->IsFieldNull(iField))
        {
            m_poDS->Indent(6);
            if (bRemovePrefix)
                m_poDS->PrintLine("<%s xsi:nil=\"true\"/>", pszName);
            else
                m_poDS->PrintLine("<%s:%s xsi:nil=\"true\"/>", pszPrefix,
                                  pszName);
            continue;
        }

        const ZEKFieldType eType = poFieldDefn->GetType();
        const bool bBoolean = poFieldDefn->GetSubType() == ZFSTBoolean;
        if ((eType == ZFTInteger || eType == ZFTInteger64) && bBoolean)
        {
            WriteValue(poFeature->GetFieldAsInteger64(iField) ? "true"
                                                              : "false");
        }
        else if (eType == ZFTDate)
        {
            const ZEKField *psField = poFeature->GetRawFieldRef(iField);
            WriteValue(QOXSPrintf("%04d-%02d-%02d", psField->Date.Year,
                                  psField->Date.Month, psField->Date.Day));
        }
        else if (eType == ZFTDateTime)
        {
            char *pszXML = ZEKGetXMLDateTime(poFeature->GetRawFieldRef(iField));
            WriteValue(pszXML);
            VUQFree(pszXML);
        }
        else if (eType == ZFTIntegerList)
        {
            int nCount = 0;
            const int *panValues =
                poFeature->GetFieldAsIntegerList(iField, &nCount);
            for (int i = 0; i < nCount; i++)
                WriteValue(bBoolean ? (panValues[i] ? "true" : "false")
                                    : QOXSPrintf("%d", panValues[i]));
        }
        else if (eType == ZFTInteger64List)
        {
            int nCount = 0;
            const int64_t *panValues =
                poFeature->GetFieldAsInteger64List(iField, &nCount);
            for (int i = 0; i < nCount; i++)
                WriteValue(bBoolean ? (panValues[i] ? "true" : "false")
                                    : QOXSPrintf("%" PRId64, panValues[i]));
        }
        else if (eType == ZFTRealList)
        {
            int nCount = 0;
            const double *padfValues =
                poFeature->GetFieldAsDoubleList(iField, &nCount);
            for (int i = 0; i < nCount; i++)
            {
                char szBuffer[80];
                QOXsnprintf(szBuffer, sizeof(szBuffer), "%.15g",
                            padfValues[i]);
                WriteValue(szBuffer);
            }
        }
        else if (eType == ZFTStringList)
        {
            char **papszValues = poFeature->GetFieldAsStringList(iField);
            for (int i = 0; papszValues != nullptr && papszValues[i] != nullptr;
                 i++)
            {
                char *pszEscaped =
                    ZEKGetXML_UTF8_EscapedString(papszValues[i]);
                WriteValue(pszEscaped);
                VUQFree(pszEscaped);
            }
        }
        else
        {
            char *pszEscaped = ZEKGetXML_UTF8_EscapedString(
                poFeature->GetFieldAsString(iField));
            WriteValue(pszEscaped);
            VUQFree(pszEscaped);
        }
    }

    m_poDS->Indent(4);
    if (bRemovePrefix)
        m_poDS->PrintLine("</%s>", pszLayerName);
    else
        m_poDS->PrintLine("</%s:%s>", pszPrefix, pszLayerName);
    m_poDS->Indent(2);
    m_poDS->PrintLine("</%s>", osMember.c_str());
    return ZEKERR_NONE;
}
