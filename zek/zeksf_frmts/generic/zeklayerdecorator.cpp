/*
 * zeklayerdecorator.cpp: plain forwarding to the decorated layer.
 *
 * Every operation tolerates a cleared base layer: wrappers that outlive
 * their base (a transaction wrapper after a failed reopen) answer neutral
 * values instead of crashing.
 */
#include "zeklayerdecorator.h"

#include "qox_error.h"

ZEKLayerDecorator::ZEKLayerDecorator(ZEKLayer *poBaseLayer, int bTakeOwnership)
    : m_poBaseLayer(poBaseLayer), m_bOwnsBaseLayer(bTakeOwnership)
{
    if (m_poBaseLayer != nullptr)
        SetDescription(m_poBaseLayer->GetDescription());
}

ZEKLayerDecorator::~ZEKLayerDecorator()
{
    if (m_bOwnsBaseLayer)
        delete m_poBaseLayer;
}

/* ---- metadata ---- */

char **ZEKLayerDecorator::GetMetadata(const char *pszDomain)
{
    if (!m_poBaseLayer)
        return nullptr;
    return m_poBaseLayer->GetMetadata(pszDomain);
}

QOXErr ZEKLayerDecorator::SetMetadata(QSLConstList papszMetadata,
                                      const char *pszDomain)
{
    if (!m_poBaseLayer)
        return QE_Failure;
    return m_poBaseLayer->SetMetadata(papszMetadata, pszDomain);
}

const char *ZEKLayerDecorator::GetMetadataItem(const char *pszName,
                                               const char *pszDomain)
{
    if (!m_poBaseLayer)
        return nullptr;
    return m_poBaseLayer->GetMetadataItem(pszName, pszDomain);
}

QOXErr ZEKLayerDecorator::SetMetadataItem(const char *pszName,
                                          const char *pszValue,
                                          const char *pszDomain)
{
    if (!m_poBaseLayer)
        return QE_Failure;
    return m_poBaseLayer->SetMetadataItem(pszName, pszValue, pszDomain);
}

/* ---- writing ---- */

// The public entry points, not the hooks: the base layer converts the
// geometries for its own capabilities.
ZEKErrorCode ZEKLayerDecorator::ISetFeature(ZEKFeature *poFeature)
{
    if (!m_poBaseLayer)
        return ZEKERR_FAILURE;
    return m_poBaseLayer->SetFeature(poFeature);
}

ZEKErrorCode ZEKLayerDecorator::ICreateFeature(ZEKFeature *poFeature)
{
    if (!m_poBaseLayer)
        return ZEKERR_FAILURE;
    return m_poBaseLayer->CreateFeature(poFeature);
}

/* ---- filters ---- */

ZEKGeometry *ZEKLayerDecorator::GetSpatialFilter()
{
    if (!m_poBaseLayer)
        return nullptr;
    return m_poBaseLayer->GetSpatialFilter();
}

void ZEKLayerDecorator::SetSpatialFilter(ZEKGeometry *poGeom)
{
    if (m_poBaseLayer)
        m_poBaseLayer->SetSpatialFilter(poGeom);
}

void ZEKLayerDecorator::SetSpatialFilter(int iGeomField, ZEKGeometry *poGeom)
{
    if (m_poBaseLayer)
        m_poBaseLayer->SetSpatialFilter(iGeomField, poGeom);
}

void ZEKLayerDecorator::SetSpatialFilterRect(double dfMinX, double dfMinY,
                                             double dfMaxX, double dfMaxY)
{
    if (m_poBaseLayer)
        m_poBaseLayer->SetSpatialFilterRect(dfMinX, dfMinY, dfMaxX, dfMaxY);
}

void ZEKLayerDecorator::SetSpatialFilterRect(int iGeomField, double dfMinX,
                                             double dfMinY, double dfMaxX,
                                             double dfMaxY)
{
    if (m_poBaseLayer)
        m_poBaseLayer->SetSpatialFilterRect(iGeomField, dfMinX, dfMinY,
                                            dfMaxX, dfMaxY);
}

ZEKErrorCode ZEKLayerDecorator::SetAttributeFilter(const char *pszQuery)
{
    if (!m_poBaseLayer)
        return ZEKERR_FAILURE;
    return m_poBaseLayer->SetAttributeFilter(pszQuery);
}

/* ---- reading ---- */

void ZEKLayerDecorator::ResetReading()
{
    if (m_poBaseLayer)
        m_poBaseLayer->ResetReading();
}

ZEKFeature *ZEKLayerDecorator::GetNextFeature()
{
    if (!m_poBaseLayer)
        return nullptr;
    return m_poBaseLayer->GetNextFeature();
}

ZEKErrorCode ZEKLayerDecorator::SetNextByIndex(VIntBig nIndex)
{
    if (!m_poBaseLayer)
        return ZEKERR_FAILURE;
    return m_poBaseLayer->SetNextByIndex(nIndex);
}

ZEKFeature *ZEKLayerDecorator::GetFeature(VIntBig nFID)
{
    if (!m_poBaseLayer)
        return nullptr;
    return m_poBaseLayer->GetFeature(nFID);
}

ZEKErrorCode ZEKLayerDecorator::DeleteFeature(VIntBig nFID)
{
    if (!m_poBaseLayer)
        return ZEKERR_FAILURE;
    return m_poBaseLayer->DeleteFeature(nFID);
}

/* ---- description of the layer ---- */

const char *ZEKLayerDecorator::GetName()
{
    if (!m_poBaseLayer)
        return GetDescription();
    return m_poBaseLayer->GetName();
}

ZEKwkbGeometryType ZEKLayerDecorator::GetGeomType()
{
    if (!m_poBaseLayer)
        return wkbNone;
    return m_poBaseLayer->GetGeomType();
}

ZEKFeatureDefn *ZEKLayerDecorator::GetLayerDefn()
{
    if (!m_poBaseLayer)
        return nullptr;
    return m_poBaseLayer->GetLayerDefn();
}

ZEKSpatialReference *ZEKLayerDecorator::GetSpatialRef()
{
    if (!m_poBaseLayer)
        return nullptr;
    return m_poBaseLayer->GetSpatialRef();
}

VIntBig ZEKLayerDecorator::GetFeatureCount(int bForce)
{
    if (!m_poBaseLayer)
        return 0;
    return m_poBaseLayer->GetFeatureCount(bForce);
}

ZEKErrorCode ZEKLayerDecorator::GetExtent(int iGeomField,
                                          ZEKEnvelope *psExtent, int bForce)
{
    if (!m_poBaseLayer)
        return ZEKERR_FAILURE;
    return m_poBaseLayer->GetExtent(iGeomField, psExtent, bForce);
}

ZEKErrorCode ZEKLayerDecorator::GetExtent(ZEKEnvelope *psExtent, int bForce)
{
    if (!m_poBaseLayer)
        return ZEKERR_FAILURE;
    return m_poBaseLayer->GetExtent(psExtent, bForce);
}

int ZEKLayerDecorator::TestCapability(const char *pszCap)
{
    if (!m_poBaseLayer)
        return FALSE;
    return m_poBaseLayer->TestCapability(pszCap);
}

/* ---- schema ---- */

ZEKErrorCode ZEKLayerDecorator::Rename(const char *pszNewName)
{
    if (!m_poBaseLayer)
        return ZEKERR_FAILURE;
    const ZEKErrorCode eErr = m_poBaseLayer->Rename(pszNewName);
    if (eErr != ZEKERR_NONE)
        return eErr;
    SetDescription(m_poBaseLayer->GetDescription());
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKLayerDecorator::CreateField(ZEKFieldDefn *poField,
                                            int bApproxOK)
{
    if (!m_poBaseLayer)
        return ZEKERR_FAILURE;
    return m_poBaseLayer->CreateField(poField, bApproxOK);
}

ZEKErrorCode ZEKLayerDecorator::DeleteField(int iField)
{
    if (!m_poBaseLayer)
        return ZEKERR_FAILURE;
    return m_poBaseLayer->DeleteField(iField);
}

ZEKErrorCode ZEKLayerDecorator::ReorderFields(int *panMap)
{
    if (!m_poBaseLayer)
        return ZEKERR_FAILURE;
    return m_poBaseLayer->ReorderFields(panMap);
}

ZEKErrorCode ZEKLayerDecorator::AlterFieldDefn(int iField,
                                               ZEKFieldDefn *poNewFieldDefn,
                                               int nFlagsIn)
{
    if (!m_poBaseLayer)
        return ZEKERR_FAILURE;
    return m_poBaseLayer->AlterFieldDefn(iField, poNewFieldDefn, nFlagsIn);
}

ZEKErrorCode ZEKLayerDecorator::CreateGeomField(ZEKGeomFieldDefn *poField,
                                                int bApproxOK)
{
    if (!m_poBaseLayer)
        return ZEKERR_FAILURE;
    return m_poBaseLayer->CreateGeomField(poField, bApproxOK);
}

ZEKErrorCode ZEKLayerDecorator::SyncToDisk()
{
    if (!m_poBaseLayer)
        return ZEKERR_FAILURE;
    return m_poBaseLayer->SyncToDisk();
}

/* ---- styles ---- */

ZEKStyleTable *ZEKLayerDecorator::GetStyleTable()
{
    if (!m_poBaseLayer)
        return nullptr;
    return m_poBaseLayer->GetStyleTable();
}

void ZEKLayerDecorator::SetStyleTableDirectly(ZEKStyleTable *poStyleTable)
{
    if (m_poBaseLayer)
        m_poBaseLayer->SetStyleTableDirectly(poStyleTable);
}

void ZEKLayerDecorator::SetStyleTable(ZEKStyleTable *poStyleTable)
{
    if (m_poBaseLayer)
        m_poBaseLayer->SetStyleTable(poStyleTable);
}

/* ---- transactions ---- */

ZEKErrorCode ZEKLayerDecorator::StartTransaction()
{
    if (!m_poBaseLayer)
        return ZEKERR_FAILURE;
    return m_poBaseLayer->StartTransaction();
}

ZEKErrorCode ZEKLayerDecorator::CommitTransaction()
{
    if (!m_poBaseLayer)
        return ZEKERR_FAILURE;
    return m_poBaseLayer->CommitTransaction();
}

ZEKErrorCode ZEKLayerDecorator::RollbackTransaction()
{
    if (!m_poBaseLayer)
        return ZEKERR_FAILURE;
    return m_poBaseLayer->RollbackTransaction();
}

/* ---- columns ---- */

const char *ZEKLayerDecorator::GetFIDColumn()
{
    if (!m_poBaseLayer)
        return "";
    return m_poBaseLayer->GetFIDColumn();
}

const char *ZEKLayerDecorator::GetGeometryColumn()
{
    if (!m_poBaseLayer)
        return "";
    return m_poBaseLayer->GetGeometryColumn();
}

ZEKErrorCode ZEKLayerDecorator::SetIgnoredFields(const char **papszFields)
{
    if (!m_poBaseLayer)
        return ZEKERR_FAILURE;
    return m_poBaseLayer->SetIgnoredFields(papszFields);
}
