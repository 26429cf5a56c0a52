/*
 * zekunionlayer.cpp: several source layers read as one.
 *
 * The common definition is built lazily on first use, from the sources'
 * definitions and the configured strategy. Reading walks the sources in
 * order; each source is configured (filters, ignored fields, field map)
 * when it becomes the active one. Filters are applied again on the
 * translated features, so a source that cannot honour a filter only costs
 * time.
 */
#include "zekunionlayer.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "zek_spatialref.h"
#include "zekwarpedlayer.h"

#include <cstring>

/* ------------------------------------------------------------------------ */
/*      ZEKUnionLayerGeomFieldDefn                                          */
/* ------------------------------------------------------------------------ */

ZEKUnionLayerGeomFieldDefn::ZEKUnionLayerGeomFieldDefn(
    const char *pszName, ZEKwkbGeometryType eType)
    : ZEKGeomFieldDefn(pszName, eType)
{
}

ZEKUnionLayerGeomFieldDefn::ZEKUnionLayerGeomFieldDefn(
    const ZEKGeomFieldDefn *poSrc)
    : ZEKGeomFieldDefn(poSrc->GetNameRef(), poSrc->GetType())
{
    SetSpatialRef(poSrc->GetSpatialRef());
}

ZEKUnionLayerGeomFieldDefn::ZEKUnionLayerGeomFieldDefn(
    const ZEKUnionLayerGeomFieldDefn *poSrc)
    : ZEKGeomFieldDefn(poSrc->GetNameRef(), poSrc->GetType()),
      m_bTypeFixed(poSrc->m_bTypeFixed), m_bSRSFixed(poSrc->m_bSRSFixed),
      m_sFixedExtent(poSrc->m_sFixedExtent)
{
    SetSpatialRef(poSrc->GetSpatialRef());
}

ZEKUnionLayerGeomFieldDefn::~ZEKUnionLayerGeomFieldDefn() = default;

/* ------------------------------------------------------------------------ */
/*      Construction and configuration                                      */
/* ------------------------------------------------------------------------ */

ZEKUnionLayer::ZEKUnionLayer(const char *pszName, int nSrcLayers,
                             ZEKLayer **papoSrcLayers,
                             int bTakeLayerOwnership)
    : m_osLayerName(pszName ? pszName : ""), m_nSourceCount(nSrcLayers),
      m_papoSources(papoSrcLayers), m_bOwnsSources(bTakeLayerOwnership)
{
    SetDescription(m_osLayerName.c_str());
    const size_t nFlags =
        static_cast<size_t>(m_nSourceCount > 0 ? m_nSourceCount : 1);
    m_pabSourceWritten = static_cast<int *>(QOXCalloc(nFlags, sizeof(int)));
    m_pabWarpTested = static_cast<int *>(QOXCalloc(nFlags, sizeof(int)));
    m_abWarpedHere.assign(nFlags, false);
}

ZEKUnionLayer::~ZEKUnionLayer()
{
    for (int i = 0; i < m_nSourceCount; i++)
    {
        if (m_bOwnsSources || m_abWarpedHere[static_cast<size_t>(i)])
            delete m_papoSources[i];
    }
    QOXFree(m_papoSources);

    for (int i = 0; i < m_nExplicitFields; i++)
        delete m_papoExplicitFields[i];
    QOXFree(m_papoExplicitFields);
    for (int i = 0; i < m_nExplicitGeomFields; i++)
        delete m_papoExplicitGeomFields[i];
    QOXFree(m_papoExplicitGeomFields);

    QOXFree(m_pszFilterText);
    QOXFree(m_panFieldMap);
    QSLDestroy(m_papszIgnored);
    QOXFree(m_pabSourceWritten);
    QOXFree(m_pabWarpTested);

    // The compiled filter was built against the union definition: drop it
    // while the definition is still alive.
    delete m_poAttrFilter;
    m_poAttrFilter = nullptr;
    if (m_poUnionDefn != nullptr)
        m_poUnionDefn->Release();
    if (m_poCommonSRS != nullptr)
        m_poCommonSRS->Release();
}

void ZEKUnionLayer::SetFields(FieldUnionStrategy eStrategy, int nFields,
                              ZEKFieldDefn **papoFields, int nGeomFields,
                              ZEKUnionLayerGeomFieldDefn **papoGeomFields)
{
    m_eStrategy = eStrategy;
    if (nFields > 0)
    {
        for (int i = 0; i < m_nExplicitFields; i++)
            delete m_papoExplicitFields[i];
        QOXFree(m_papoExplicitFields);
        m_nExplicitFields = nFields;
        m_papoExplicitFields = static_cast<ZEKFieldDefn **>(
            QOXCalloc(static_cast<size_t>(nFields), sizeof(ZEKFieldDefn *)));
        for (int i = 0; i < nFields; i++)
            m_papoExplicitFields[i] = new ZEKFieldDefn(papoFields[i]);
    }

    for (int i = 0; i < m_nExplicitGeomFields; i++)
        delete m_papoExplicitGeomFields[i];
    QOXFree(m_papoExplicitGeomFields);
    m_papoExplicitGeomFields = nullptr;
    m_nExplicitGeomFields = nGeomFields;
    if (nGeomFields > 0)
    {
        m_papoExplicitGeomFields =
            static_cast<ZEKUnionLayerGeomFieldDefn **>(
                QOXCalloc(static_cast<size_t>(nGeomFields),
                          sizeof(ZEKUnionLayerGeomFieldDefn *)));
        for (int i = 0; i < nGeomFields; i++)
            m_papoExplicitGeomFields[i] =
                new ZEKUnionLayerGeomFieldDefn(papoGeomFields[i]);
    }
}

void ZEKUnionLayer::SetSourceLayerFieldName(const char *pszSourceLayerFieldName)
{
    if (pszSourceLayerFieldName != nullptr)
        m_osSourceNameField = pszSourceLayerFieldName;
}

void ZEKUnionLayer::SetPreserveSrcFID(int bPreserveSrcFID)
{
    m_bKeepSourceFID = bPreserveSrcFID;
}

void ZEKUnionLayer::SetFeatureCount(int nFeatureCount)
{
    m_nFixedFeatureCount = nFeatureCount;
}

/* ------------------------------------------------------------------------ */
/*      The union definition                                                */
/* ------------------------------------------------------------------------ */

namespace
{

bool UnionIsIntegerType(ZEKFieldType eType)
{
    return eType == ZFTInteger || eType == ZFTInteger64;
}

/* Widens the union field so that it also holds the source field. */
void UnionMergeFieldDefn(ZEKFieldDefn *poUnion, const ZEKFieldDefn *poSrc)
{
    const ZEKFieldType eUnion = poUnion->GetType();
    const ZEKFieldType eSrc = poSrc->GetType();
    if (eUnion != eSrc)
    {
        if (eSrc == ZFTReal && UnionIsIntegerType(eUnion))
            poUnion->SetType(ZFTReal);
        else if (eUnion == ZFTReal && UnionIsIntegerType(eSrc))
            ; /* stays real */
        else if (UnionIsIntegerType(eUnion) && UnionIsIntegerType(eSrc))
            poUnion->SetType(ZFTInteger64);
        else
            poUnion->SetType(ZFTString);
    }
    if (poUnion->GetWidth() != poSrc->GetWidth() ||
        poUnion->GetPrecision() != poSrc->GetPrecision())
    {
        poUnion->SetWidth(0);
        poUnion->SetPrecision(0);
    }
}

}  // namespace

ZEKUnionLayerGeomFieldDefn *ZEKUnionLayer::UnionGeomField(int iGeomField)
{
    // Every geometry field of the union definition is added as a
    // ZEKUnionLayerGeomFieldDefn.
    return static_cast<ZEKUnionLayerGeomFieldDefn *>(
        m_poUnionDefn->GetGeomFieldDefn(iGeomField));
}

void ZEKUnionLayer::BuildUnionDefn()
{
    m_poUnionDefn = new ZEKFeatureDefn(m_osLayerName.c_str());
    m_poUnionDefn->Reference();
    m_poUnionDefn->SetGeomType(wkbNone);

    int iCompareFirstIndex = 0;
    if (!m_osSourceNameField.empty())
    {
        ZEKFieldDefn oField(m_osSourceNameField.c_str(), ZFTString);
        m_poUnionDefn->AddFieldDefn(&oField);
        iCompareFirstIndex = 1;
    }

    auto AddUnionGeomField = [this](const ZEKGeomFieldDefn *poSrc)
    {
        m_poUnionDefn->AddGeomFieldDefn(
            std::unique_ptr<ZEKGeomFieldDefn>(
                new ZEKUnionLayerGeomFieldDefn(poSrc)));
    };
    auto AddExplicitGeomField = [this](const ZEKUnionLayerGeomFieldDefn *poSrc)
    {
        m_poUnionDefn->AddGeomFieldDefn(
            std::unique_ptr<ZEKGeomFieldDefn>(
                new ZEKUnionLayerGeomFieldDefn(poSrc)));
    };

    if (m_eStrategy == FieldStrategySpecified)
    {
        for (int i = 0; i < m_nExplicitFields; i++)
            m_poUnionDefn->AddFieldDefn(m_papoExplicitFields[i]);
        for (int i = 0; i < m_nExplicitGeomFields; i++)
        {
            AddExplicitGeomField(m_papoExplicitGeomFields[i]);
            ZEKUnionLayerGeomFieldDefn *poGeomField = UnionGeomField(i);
            if (poGeomField->m_bTypeFixed && poGeomField->m_bSRSFixed)
                continue;
            for (int iSrc = 0; iSrc < m_nSourceCount; iSrc++)
            {
                ZEKFeatureDefn *poSrcDefn = m_papoSources[iSrc]->GetLayerDefn();
                const int iSrcGeom =
                    poSrcDefn->GetGeomFieldIndex(poGeomField->GetNameRef());
                if (iSrcGeom < 0)
                    continue;
                const ZEKGeomFieldDefn *poSrcGeomField =
                    poSrcDefn->GetGeomFieldDefn(iSrcGeom);
                if (!poGeomField->m_bTypeFixed)
                {
                    poGeomField->SetType(poSrcGeomField->GetType());
                    poGeomField->m_bTypeFixed = TRUE;
                }
                if (!poGeomField->m_bSRSFixed)
                {
                    poGeomField->SetSpatialRef(poSrcGeomField->GetSpatialRef());
                    poGeomField->m_bSRSFixed = TRUE;
                    if (i == 0 && m_poCommonSRS == nullptr)
                    {
                        m_poCommonSRS = const_cast<ZEKSpatialReference *>(
                            poGeomField->GetSpatialRef());
                        if (m_poCommonSRS != nullptr)
                            m_poCommonSRS->Reference();
                    }
                }
                break;
            }
        }
    }
    else if (m_eStrategy == FieldStrategyFirstLayer)
    {
        ZEKFeatureDefn *poSrcDefn = m_papoSources[0]->GetLayerDefn();
        for (int i = 0; i < poSrcDefn->GetFieldCount(); i++)
            m_poUnionDefn->AddFieldDefn(poSrcDefn->GetFieldDefn(i));
        if (m_nExplicitGeomFields != -1)
        {
            for (int i = 0; i < poSrcDefn->GetGeomFieldCount(); i++)
                AddUnionGeomField(poSrcDefn->GetGeomFieldDefn(i));
        }
    }
    else if (m_eStrategy == FieldStrategyUnion)
    {
        if (m_nExplicitGeomFields == 1)
            AddExplicitGeomField(m_papoExplicitGeomFields[0]);

        for (int iSrc = 0; iSrc < m_nSourceCount; iSrc++)
        {
            ZEKFeatureDefn *poSrcDefn = m_papoSources[iSrc]->GetLayerDefn();
            for (int i = 0; i < poSrcDefn->GetFieldCount(); i++)
            {
                const ZEKFieldDefn *poSrcField = poSrcDefn->GetFieldDefn(i);
                const int iUnion =
                    m_poUnionDefn->GetFieldIndex(poSrcField->GetNameRef());
                if (iUnion < 0)
                    m_poUnionDefn->AddFieldDefn(poSrcField);
                else
                    UnionMergeFieldDefn(m_poUnionDefn->GetFieldDefn(iUnion),
                                        poSrcField);
            }

            if (m_nExplicitGeomFields == -1)
                continue;
            for (int i = 0; i < poSrcDefn->GetGeomFieldCount(); i++)
            {
                const ZEKGeomFieldDefn *poSrcGeomField =
                    poSrcDefn->GetGeomFieldDefn(i);
                const int iUnion = m_poUnionDefn->GetGeomFieldIndex(
                    poSrcGeomField->GetNameRef());
                if (iUnion < 0)
                {
                    AddUnionGeomField(poSrcGeomField);
                    if (m_poUnionDefn->GetGeomFieldCount() == 1 &&
                        m_nExplicitGeomFields == 0)
                    {
                        ZEKSpatialReference *poSRS = GetSpatialRef();
                        if (poSRS != nullptr)
                        {
                            ZEKUnionLayerGeomFieldDefn *poGeomField =
                                UnionGeomField(0);
                            poGeomField->m_bSRSFixed = TRUE;
                            poGeomField->SetSpatialRef(poSRS);
                        }
                    }
                }
                else if (iUnion == 0 && m_nExplicitGeomFields == 1)
                {
                    ZEKUnionLayerGeomFieldDefn *poGeomField =
                        UnionGeomField(0);
                    if (!poGeomField->m_bTypeFixed)
                    {
                        poGeomField->SetType(poSrcGeomField->GetType());
                        poGeomField->m_bTypeFixed = TRUE;
                    }
                    if (!poGeomField->m_bSRSFixed)
                    {
                        poGeomField->SetSpatialRef(
                            poSrcGeomField->GetSpatialRef());
                        poGeomField->m_bSRSFixed = TRUE;
                    }
                }
            }
        }
    }
    else /* FieldStrategyIntersection */
    {
        ZEKFeatureDefn *poSrcDefn = m_papoSources[0]->GetLayerDefn();
        for (int i = 0; i < poSrcDefn->GetFieldCount(); i++)
            m_poUnionDefn->AddFieldDefn(poSrcDefn->GetFieldDefn(i));
        for (int i = 0; i < poSrcDefn->GetGeomFieldCount(); i++)
            AddUnionGeomField(poSrcDefn->GetGeomFieldDefn(i));

        for (int iSrc = 1; iSrc < m_nSourceCount; iSrc++)
        {
            poSrcDefn = m_papoSources[iSrc]->GetLayerDefn();
            int i = iCompareFirstIndex;
            while (i < m_poUnionDefn->GetFieldCount())
            {
                ZEKFieldDefn *poField = m_poUnionDefn->GetFieldDefn(i);
                const int iSrcField =
                    poSrcDefn->GetFieldIndex(poField->GetNameRef());
                if (iSrcField < 0)
                {
                    m_poUnionDefn->DeleteFieldDefn(i);
                    continue;
                }
                UnionMergeFieldDefn(poField,
                                    poSrcDefn->GetFieldDefn(iSrcField));
                i++;
            }
            i = 0;
            while (i < m_poUnionDefn->GetGeomFieldCount())
            {
                if (poSrcDefn->GetGeomFieldIndex(
                        m_poUnionDefn->GetGeomFieldDefn(i)->GetNameRef()) < 0)
                {
                    m_poUnionDefn->DeleteGeomFieldDefn(i);
                    continue;
                }
                i++;
            }
        }
    }
}

ZEKFeatureDefn *ZEKUnionLayer::GetLayerDefn()
{
    if (m_poUnionDefn == nullptr)
        BuildUnionDefn();
    return m_poUnionDefn;
}

/* ------------------------------------------------------------------------ */
/*      Preparing the sources                                               */
/* ------------------------------------------------------------------------ */

void ZEKUnionLayer::AutoWarpLayerIfNecessary(int iSource)
{
    if (m_pabWarpTested[iSource])
        return;
    m_pabWarpTested[iSource] = TRUE;

    ZEKFeatureDefn *poDefn = GetLayerDefn();
    for (int iField = 0; iField < poDefn->GetGeomFieldCount(); iField++)
    {
        const ZEKGeomFieldDefn *poGeomField = poDefn->GetGeomFieldDefn(iField);
        ZEKSpatialReference *poTargetSRS =
            const_cast<ZEKSpatialReference *>(poGeomField->GetSpatialRef());
        if (poTargetSRS != nullptr)
            poTargetSRS->Reference();

        ZEKLayer *poSrcLayer = m_papoSources[iSource];
        ZEKFeatureDefn *poSrcDefn = poSrcLayer->GetLayerDefn();
        const int iSrcGeom =
            poSrcDefn->GetGeomFieldIndex(poGeomField->GetNameRef());
        if (iSrcGeom >= 0)
        {
            const ZEKSpatialReference *poSrcSRS =
                poSrcDefn->GetGeomFieldDefn(iSrcGeom)->GetSpatialRef();
            if ((poTargetSRS == nullptr) != (poSrcSRS == nullptr))
            {
                QOXError(QE_Warning, QOXE_Generic,
                         "SRS of geometry field '%s' layer %s not "
                         "consistent with UnionLayer SRS",
                         poGeomField->GetNameRef(), poSrcLayer->GetName());
            }
            else if (poTargetSRS != nullptr && poSrcSRS != nullptr &&
                     poTargetSRS != poSrcSRS && !poTargetSRS->IsSame(poSrcSRS))
            {
                QOXDebug("VRT",
                         "SRS of geometry field '%s' layer %s not "
                         "consistent with UnionLayer SRS. "
                         "Trying auto warping",
                         poGeomField->GetNameRef(), poSrcLayer->GetName());
                ZEKCoordinateTransformation *poCT =
                    ZEKCreateCoordinateTransformation(poSrcSRS, poTargetSRS);
                ZEKCoordinateTransformation *poReversedCT =
                    ZEKCreateCoordinateTransformation(poTargetSRS, poSrcSRS);
                if (poCT != nullptr && poReversedCT != nullptr)
                {
                    // A wrapper never takes a source the union layer does
                    // not own; the union layer deletes its own wrappers.
                    m_papoSources[iSource] =
                        new ZEKWarpedLayer(poSrcLayer, iSrcGeom, m_bOwnsSources,
                                           poCT, poReversedCT);
                    m_abWarpedHere[static_cast<size_t>(iSource)] = true;
                }
                else
                {
                    QOXError(QE_Warning, QOXE_Generic,
                             "AutoWarpLayerIfNecessary failed to create "
                             "poCT or poReversedCT.");
                    ZEKCoordinateTransformation::DestroyCT(poCT);
                    ZEKCoordinateTransformation::DestroyCT(poReversedCT);
                }
            }
        }

        if (poTargetSRS != nullptr)
            poTargetSRS->Release();
    }
}

int ZEKUnionLayer::GetAttrFilterPassThroughValue()
{
    if (m_poAttrFilter == nullptr)
        return TRUE;
    if (m_nFilterPassThrough >= 0)
        return m_nFilterPassThrough;

    static const char *const apszSpecialFields[] = {
        "FID", "ZEK_GEOMETRY", "ZEK_STYLE", "ZEK_GEOM_WKT", "ZEK_GEOM_AREA"};

    char **papszUsedFields = m_poAttrFilter->GetUsedFields();
    int bPassThrough = TRUE;
    for (int iSrc = 0; iSrc < m_nSourceCount && bPassThrough; iSrc++)
    {
        ZEKFeatureDefn *poSrcDefn = m_papoSources[iSrc]->GetLayerDefn();
        for (char **papszIter = papszUsedFields;
             papszIter != nullptr && *papszIter != nullptr; ++papszIter)
        {
            bool bSpecial = false;
            for (const char *pszSpecial : apszSpecialFields)
            {
                if (EQUAL(*papszIter, pszSpecial))
                {
                    bSpecial = true;
                    break;
                }
            }
            if (!bSpecial && poSrcDefn->GetFieldIndex(*papszIter) < 0)
            {
                bPassThrough = FALSE;
                break;
            }
        }
    }
    QSLDestroy(papszUsedFields);
    m_nFilterPassThrough = bPassThrough;
    return m_nFilterPassThrough;
}

void ZEKUnionLayer::ApplyAttributeFilterToSrcLayer(int iSource)
{
    if (GetAttrFilterPassThroughValue())
        m_papoSources[iSource]->SetAttributeFilter(m_pszFilterText);
    else
        m_papoSources[iSource]->SetAttributeFilter(nullptr);
}

void ZEKUnionLayer::SetSpatialFilterToSourceLayer(ZEKLayer *poSrcLayer)
{
    ZEKFeatureDefn *poDefn = GetLayerDefn();
    if (m_iFilterGeomField >= 0 &&
        m_iFilterGeomField < poDefn->GetGeomFieldCount())
    {
        const int iSrcGeom = poSrcLayer->GetLayerDefn()->GetGeomFieldIndex(
            poDefn->GetGeomFieldDefn(m_iFilterGeomField)->GetNameRef());
        if (iSrcGeom < 0)
            poSrcLayer->SetSpatialFilter(nullptr);
        else
            poSrcLayer->SetSpatialFilter(iSrcGeom, m_poSpatialFilter);
    }
    else
    {
        poSrcLayer->SetSpatialFilter(nullptr);
    }
}

void ZEKUnionLayer::ConfigureActiveLayer()
{
    AutoWarpLayerIfNecessary(m_iActiveSource);
    ApplyAttributeFilterToSrcLayer(m_iActiveSource);
    ZEKLayer *poSrcLayer = m_papoSources[m_iActiveSource];
    SetSpatialFilterToSourceLayer(poSrcLayer);
    poSrcLayer->ResetReading();
    ZEKFeatureDefn *poDefn = GetLayerDefn();

    ZEKFeatureDefn *poSrcDefn = poSrcLayer->GetLayerDefn();
    const int nSrcFields = poSrcDefn->GetFieldCount();
    QOXFree(m_panFieldMap);
    m_panFieldMap = static_cast<int *>(QOXMalloc(
        sizeof(int) * static_cast<size_t>(nSrcFields > 0 ? nSrcFields : 1)));
    for (int i = 0; i < nSrcFields; i++)
    {
        const char *pszName = poSrcDefn->GetFieldDefn(i)->GetNameRef();
        if (QSLFindString(m_papszIgnored, pszName) >= 0)
            m_panFieldMap[i] = -1;
        else
            m_panFieldMap[i] = poDefn->GetFieldIndex(pszName);
    }

    if (poSrcLayer->TestCapability("IgnoreFields"))
    {
        QOXStringList aosIgnored;
        for (char **papszIter = m_papszIgnored;
             papszIter != nullptr && *papszIter != nullptr; ++papszIter)
        {
            if (EQUAL(*papszIter, "ZEK_GEOMETRY") ||
                EQUAL(*papszIter, "ZEK_STYLE") ||
                poSrcDefn->GetFieldIndex(*papszIter) >= 0 ||
                poSrcDefn->GetGeomFieldIndex(*papszIter) >= 0)
            {
                aosIgnored.AddString(*papszIter);
            }
        }
        for (int i = 0; i < nSrcFields; i++)
        {
            const char *pszName = poSrcDefn->GetFieldDefn(i)->GetNameRef();
            if (poDefn->GetFieldIndex(pszName) < 0)
                aosIgnored.AddString(pszName);
        }
        for (int i = 0; i < poSrcDefn->GetGeomFieldCount(); i++)
        {
            const char *pszName = poSrcDefn->GetGeomFieldDefn(i)->GetNameRef();
            if (poDefn->GetGeomFieldIndex(pszName) < 0)
                aosIgnored.AddString(pszName);
        }
        poSrcLayer->SetIgnoredFields(
            const_cast<const char **>(aosIgnored.List()));
    }
}

ZEKFeature *ZEKUnionLayer::TranslateFromSrcLayer(ZEKFeature *poSrcFeature)
{
    ZEKFeature *poFeature = new ZEKFeature(m_poUnionDefn);
    poFeature->SetFrom(poSrcFeature, m_panFieldMap, TRUE);

    if (!m_osSourceNameField.empty() &&
        !m_poUnionDefn->GetFieldDefn(0)->IsIgnored())
    {
        poFeature->SetField(0, m_papoSources[m_iActiveSource]->GetName());
    }

    for (int i = 0; i < poFeature->GetGeomFieldCount(); i++)
    {
        const ZEKGeomFieldDefn *poGeomField = m_poUnionDefn->GetGeomFieldDefn(i);
        if (poGeomField->IsIgnored())
        {
            poFeature->SetGeomFieldDirectly(i, nullptr);
            continue;
        }
        ZEKGeometry *poGeom = poFeature->GetGeomFieldRef(i);
        if (poGeom != nullptr)
            poGeom->assignSpatialReference(const_cast<ZEKSpatialReference *>(
                poGeomField->GetSpatialRef()));
    }

    if (m_bKeepSourceFID)
        poFeature->SetFID(poSrcFeature->GetFID());
    else
        poFeature->SetFID(m_nNextSequentialFID++);
    return poFeature;
}

/* ------------------------------------------------------------------------ */
/*      Reading                                                             */
/* ------------------------------------------------------------------------ */

void ZEKUnionLayer::ResetReading()
{
    m_iActiveSource = 0;
    ConfigureActiveLayer();
    m_nNextSequentialFID = 0;
}

ZEKFeature *ZEKUnionLayer::GetNextFeature()
{
    GetLayerDefn();
    if (m_iActiveSource < 0)
        ResetReading();
    if (m_iActiveSource >= m_nSourceCount)
        return nullptr;

    while (true)
    {
        ZEKFeature *poSrcFeature =
            m_papoSources[m_iActiveSource]->GetNextFeature();
        if (poSrcFeature == nullptr)
        {
            m_iActiveSource++;
            if (m_iActiveSource == m_nSourceCount)
                return nullptr;
            ConfigureActiveLayer();
            continue;
        }

        ZEKFeature *poFeature = TranslateFromSrcLayer(poSrcFeature);
        delete poSrcFeature;

        if ((m_poSpatialFilter == nullptr ||
             FilterGeometry(poFeature->GetGeomFieldRef(m_iFilterGeomField))) &&
            (m_poAttrFilter == nullptr || m_poAttrFilter->Evaluate(poFeature)))
        {
            m_nFeaturesReadCount++;
            return poFeature;
        }
        delete poFeature;
    }
}

ZEKFeature *ZEKUnionLayer::GetFeature(VIntBig nFID)
{
    if (!m_bKeepSourceFID)
        return ZEKLayer::GetFeature(nFID);

    // Taken out of the layer while the sources are asked without it.
    ZEKGeometry *poSavedFilter = m_poSpatialFilter;
    m_poSpatialFilter = nullptr;
    const int iSavedFilterField = m_iFilterGeomField;
    SetSpatialFilter(0, nullptr);

    ZEKFeature *poFeature = nullptr;
    for (int i = 0; i < m_nSourceCount; i++)
    {
        m_iActiveSource = i;
        ConfigureActiveLayer();
        ZEKFeature *poSrcFeature = m_papoSources[i]->GetFeature(nFID);
        if (poSrcFeature != nullptr)
        {
            poFeature = TranslateFromSrcLayer(poSrcFeature);
            delete poSrcFeature;
            break;
        }
    }

    SetSpatialFilter(iSavedFilterField, poSavedFilter);
    delete poSavedFilter;
    ResetReading();
    return poFeature;
}

/* ------------------------------------------------------------------------ */
/*      Filters                                                             */
/* ------------------------------------------------------------------------ */

void ZEKUnionLayer::SetSpatialFilter(ZEKGeometry *poGeom)
{
    SetSpatialFilter(0, poGeom);
}

void ZEKUnionLayer::SetSpatialFilter(int iGeomField, ZEKGeometry *poGeom)
{
    if (poGeom != nullptr &&
        (iGeomField < 0 || iGeomField >= GetLayerDefn()->GetGeomFieldCount()))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Invalid geometry field index : %d", iGeomField);
        return;
    }

    m_iFilterGeomField = iGeomField;
    if (InstallFilter(poGeom))
        ResetReading();
    if (m_iActiveSource >= 0 && m_iActiveSource < m_nSourceCount)
        SetSpatialFilterToSourceLayer(m_papoSources[m_iActiveSource]);
}

ZEKErrorCode ZEKUnionLayer::SetAttributeFilter(const char *pszQuery)
{
    // The same text again is a no-op, but only while that text is really
    // installed: after a failed compile the old text is still remembered
    // without a compiled filter behind it.
    const bool bSameText =
        (pszQuery == nullptr && m_pszFilterText == nullptr) ||
        (pszQuery != nullptr && m_pszFilterText != nullptr &&
         strcmp(pszQuery, m_pszFilterText) == 0);
    if (bSameText && (m_pszFilterText == nullptr ||
                      m_pszFilterText[0] == '\0' || m_poAttrFilter != nullptr))
        return ZEKERR_NONE;

    GetLayerDefn();
    m_nFilterPassThrough = -1;
    const ZEKErrorCode eErr = ZEKLayer::SetAttributeFilter(pszQuery);
    if (eErr != ZEKERR_NONE)
        return eErr;

    QOXFree(m_pszFilterText);
    m_pszFilterText = pszQuery ? QOXStrdup(pszQuery) : nullptr;
    if (m_iActiveSource >= 0 && m_iActiveSource < m_nSourceCount)
        ApplyAttributeFilterToSrcLayer(m_iActiveSource);
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKUnionLayer::SetIgnoredFields(const char **papszFields)
{
    const ZEKErrorCode eErr = ZEKLayer::SetIgnoredFields(papszFields);
    if (eErr != ZEKERR_NONE)
        return eErr;
    QSLDestroy(m_papszIgnored);
    m_papszIgnored = papszFields ? QSLDuplicate(papszFields) : nullptr;
    return ZEKERR_NONE;
}

/* ------------------------------------------------------------------------ */
/*      Description of the layer                                            */
/* ------------------------------------------------------------------------ */

const char *ZEKUnionLayer::GetName()
{
    return m_osLayerName.c_str();
}

ZEKwkbGeometryType ZEKUnionLayer::GetGeomType()
{
    if (m_nExplicitGeomFields < 0)
        return wkbNone;
    if (m_nExplicitGeomFields >= 1 &&
        m_papoExplicitGeomFields[0]->m_bTypeFixed)
        return m_papoExplicitGeomFields[0]->GetType();
    return ZEKLayer::GetGeomType();
}

ZEKSpatialReference *ZEKUnionLayer::GetSpatialRef()
{
    if (m_nExplicitGeomFields < 0)
        return nullptr;
    if (m_nExplicitGeomFields >= 1 && m_papoExplicitGeomFields[0]->m_bSRSFixed)
        return const_cast<ZEKSpatialReference *>(
            m_papoExplicitGeomFields[0]->GetSpatialRef());
    if (m_poCommonSRS == nullptr)
    {
        m_poCommonSRS = m_papoSources[0]->GetSpatialRef();
        if (m_poCommonSRS != nullptr)
            m_poCommonSRS->Reference();
    }
    return m_poCommonSRS;
}

VIntBig ZEKUnionLayer::GetFeatureCount(int bForce)
{
    if (m_nFixedFeatureCount >= 0 && m_poSpatialFilter == nullptr &&
        m_poAttrFilter == nullptr)
        return m_nFixedFeatureCount;

    if (!GetAttrFilterPassThroughValue())
        return ZEKLayer::GetFeatureCount(bForce);

    VIntBig nCount = 0;
    for (int i = 0; i < m_nSourceCount; i++)
    {
        AutoWarpLayerIfNecessary(i);
        ApplyAttributeFilterToSrcLayer(i);
        SetSpatialFilterToSourceLayer(m_papoSources[i]);
        nCount += m_papoSources[i]->GetFeatureCount(bForce);
    }
    ResetReading();
    return nCount;
}

ZEKErrorCode ZEKUnionLayer::GetExtent(ZEKEnvelope *psExtent, int bForce)
{
    return GetExtent(0, psExtent, bForce);
}

ZEKErrorCode ZEKUnionLayer::GetExtent(int iGeomField, ZEKEnvelope *psExtent,
                                      int bForce)
{
    if (iGeomField >= 0 && iGeomField < m_nExplicitGeomFields &&
        m_papoExplicitGeomFields[iGeomField]->m_sFixedExtent.IsInit())
    {
        *psExtent = m_papoExplicitGeomFields[iGeomField]->m_sFixedExtent;
        return ZEKERR_NONE;
    }

    ZEKFeatureDefn *poDefn = GetLayerDefn();
    if (iGeomField < 0 || iGeomField >= poDefn->GetGeomFieldCount())
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Invalid geometry field index : %d", iGeomField);
        return ZEKERR_FAILURE;
    }

    const char *pszName = poDefn->GetGeomFieldDefn(iGeomField)->GetNameRef();
    bool bInit = false;
    for (int i = 0; i < m_nSourceCount; i++)
    {
        AutoWarpLayerIfNecessary(i);
        ZEKLayer *poSrcLayer = m_papoSources[i];
        const int iSrcGeom =
            poSrcLayer->GetLayerDefn()->GetGeomFieldIndex(pszName);
        if (iSrcGeom < 0)
            continue;
        if (!bInit)
        {
            if (poSrcLayer->GetExtent(iSrcGeom, psExtent, bForce) ==
                ZEKERR_NONE)
                bInit = true;
        }
        else
        {
            ZEKEnvelope sExtent;
            if (poSrcLayer->GetExtent(iSrcGeom, &sExtent, bForce) ==
                ZEKERR_NONE)
                psExtent->Merge(sExtent);
        }
    }
    return bInit ? ZEKERR_NONE : ZEKERR_FAILURE;
}

int ZEKUnionLayer::TestCapability(const char *pszCap)
{
    auto AllSources = [this](const char *pszKey, auto &&Prepare)
    {
        for (int i = 0; i < m_nSourceCount; i++)
        {
            Prepare(i);
            if (!m_papoSources[i]->TestCapability(pszKey))
                return FALSE;
        }
        return TRUE;
    };
    auto NoPrepare = [](int) {};

    if (EQUAL(pszCap, "FastFeatureCount"))
    {
        if (m_nFixedFeatureCount >= 0 && m_poSpatialFilter == nullptr &&
            m_poAttrFilter == nullptr)
            return TRUE;
        if (!GetAttrFilterPassThroughValue())
            return FALSE;
        return AllSources(pszCap,
                          [this](int i)
                          {
                              AutoWarpLayerIfNecessary(i);
                              ApplyAttributeFilterToSrcLayer(i);
                              SetSpatialFilterToSourceLayer(m_papoSources[i]);
                          });
    }
    if (EQUAL(pszCap, "FastGetExtent"))
    {
        if (m_nExplicitGeomFields >= 1 &&
            m_papoExplicitGeomFields[0]->m_sFixedExtent.IsInit())
            return TRUE;
        return AllSources(pszCap,
                          [this](int i) { AutoWarpLayerIfNecessary(i); });
    }
    if (EQUAL(pszCap, "FastSpatialFilter"))
    {
        return AllSources(pszCap,
                          [this](int i)
                          {
                              AutoWarpLayerIfNecessary(i);
                              ApplyAttributeFilterToSrcLayer(i);
                          });
    }
    if (EQUAL(pszCap, "StringsAsUTF8"))
        return AllSources(pszCap, NoPrepare);
    if (EQUAL(pszCap, "RandomRead"))
    {
        if (!m_bKeepSourceFID)
            return FALSE;
        return AllSources(pszCap, NoPrepare);
    }
    if (EQUAL(pszCap, "RandomWrite"))
    {
        if (!m_bKeepSourceFID || m_osSourceNameField.empty())
            return FALSE;
        return AllSources(pszCap, NoPrepare);
    }
    if (EQUAL(pszCap, "SequentialWrite"))
    {
        if (m_osSourceNameField.empty())
            return FALSE;
        return AllSources(pszCap, NoPrepare);
    }
    if (EQUAL(pszCap, "IgnoreFields") || EQUAL(pszCap, "CurveGeometries"))
        return TRUE;
    return FALSE;
}

/* ------------------------------------------------------------------------ */
/*      Writing                                                             */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKUnionLayer::WriteToSource(ZEKFeature *poFeature, bool bCreate)
{
    const char *pszOp = bCreate ? "CreateFeature" : "SetFeature";
    if (!bCreate && !m_bKeepSourceFID)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "SetFeature() not supported when PreserveSrcFID is OFF");
        return ZEKERR_FAILURE;
    }
    if (m_osSourceNameField.empty())
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "%s() not supported when SourceLayerFieldName is not set",
                 pszOp);
        return ZEKERR_FAILURE;
    }
    if (bCreate && poFeature->GetFID() != -1)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "CreateFeature() not supported when FID is set");
        return ZEKERR_FAILURE;
    }
    if (!bCreate && poFeature->GetFID() == -1)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "SetFeature() not supported when FID is not set");
        return ZEKERR_FAILURE;
    }
    if (!poFeature->IsFieldSetAndNotNull(0))
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "%s() not supported when '%s' field is not set", pszOp,
                 m_osSourceNameField.c_str());
        return ZEKERR_FAILURE;
    }

    const char *pszSrcLayerName = poFeature->GetFieldAsString(0);
    for (int i = 0; i < m_nSourceCount; i++)
    {
        ZEKLayer *poSrcLayer = m_papoSources[i];
        if (strcmp(pszSrcLayerName, poSrcLayer->GetName()) != 0)
            continue;

        m_pabSourceWritten[i] = TRUE;
        ZEKFeature *poSrcFeature = new ZEKFeature(poSrcLayer->GetLayerDefn());
        poSrcFeature->SetFrom(poFeature, TRUE);
        ZEKErrorCode eErr;
        if (bCreate)
        {
            eErr = poSrcLayer->CreateFeature(poSrcFeature);
            if (eErr == ZEKERR_NONE)
                poFeature->SetFID(poSrcFeature->GetFID());
        }
        else
        {
            poSrcFeature->SetFID(poFeature->GetFID());
            eErr = poSrcLayer->SetFeature(poSrcFeature);
        }
        delete poSrcFeature;
        return eErr;
    }

    QOXError(QE_Failure, QOXE_Unsupported,
             "%s() not supported : '%s' source layer does not exist", pszOp,
             pszSrcLayerName);
    return ZEKERR_FAILURE;
}

ZEKErrorCode ZEKUnionLayer::ICreateFeature(ZEKFeature *poFeature)
{
    return WriteToSource(poFeature, true);
}

ZEKErrorCode ZEKUnionLayer::ISetFeature(ZEKFeature *poFeature)
{
    return WriteToSource(poFeature, false);
}

ZEKErrorCode ZEKUnionLayer::SyncToDisk()
{
    for (int i = 0; i < m_nSourceCount; i++)
    {
        if (m_pabSourceWritten[i])
        {
            m_papoSources[i]->SyncToDisk();
            m_pabSourceWritten[i] = FALSE;
        }
    }
    return ZEKERR_NONE;
}
