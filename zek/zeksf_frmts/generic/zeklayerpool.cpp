/*
 * zeklayerpool.cpp: the pool of open proxied layers and the on-demand
 * proxy.
 *
 * The pool's list is ordered by the time each layer was last opened, not
 * by the time it was last used: a proxy touches the pool only when it has
 * to open its real layer.
 */
#include "zeklayerpool.h"

#include "qox_error.h"
#include "zek_spatialref.h"

#include <algorithm>

/* ------------------------------------------------------------------------ */
/*      ZEKLayerPool                                                        */
/* ------------------------------------------------------------------------ */

// A bound below 1 would leave no room for the layer being opened.
ZEKLayerPool::ZEKLayerPool(int nMaxSimultaneouslyOpened)
    : m_nMaxOpened(std::max(1, nMaxSimultaneouslyOpened))
{
}

ZEKLayerPool::~ZEKLayerPool() = default;

void ZEKLayerPool::SetLastUsedLayer(ZEKAbstractProxiedLayer *poLayer)
{
    if (poLayer == nullptr || poLayer == m_poMostRecent)
        return;

    if (poLayer->m_poNewer != nullptr || poLayer->m_poOlder != nullptr)
    {
        UnchainLayer(poLayer);
    }
    else if (m_nOpenCount == m_nMaxOpened && m_poLeastRecent != nullptr)
    {
        ZEKAbstractProxiedLayer *poOldest = m_poLeastRecent;
        poOldest->CloseUnderlyingLayer();
        UnchainLayer(poOldest);
    }

    poLayer->m_poOlder = m_poMostRecent;
    if (m_poMostRecent != nullptr)
        m_poMostRecent->m_poNewer = poLayer;
    m_poMostRecent = poLayer;
    if (m_poLeastRecent == nullptr)
        m_poLeastRecent = poLayer;
    m_nOpenCount++;
}

void ZEKLayerPool::UnchainLayer(ZEKAbstractProxiedLayer *poLayer)
{
    if (poLayer == nullptr)
        return;
    ZEKAbstractProxiedLayer *poNewer = poLayer->m_poNewer;
    ZEKAbstractProxiedLayer *poOlder = poLayer->m_poOlder;
    if (poNewer == nullptr && poOlder == nullptr && poLayer != m_poMostRecent)
        return;

    m_nOpenCount--;
    if (poLayer == m_poMostRecent)
        m_poMostRecent = poOlder;
    if (poLayer == m_poLeastRecent)
        m_poLeastRecent = poNewer;
    if (poNewer != nullptr)
        poNewer->m_poOlder = poOlder;
    if (poOlder != nullptr)
        poOlder->m_poNewer = poNewer;
    poLayer->m_poNewer = nullptr;
    poLayer->m_poOlder = nullptr;
}

/* ------------------------------------------------------------------------ */
/*      ZEKAbstractProxiedLayer                                             */
/* ------------------------------------------------------------------------ */

ZEKAbstractProxiedLayer::ZEKAbstractProxiedLayer(ZEKLayerPool *poPool)
    : m_poPool(poPool)
{
}

ZEKAbstractProxiedLayer::~ZEKAbstractProxiedLayer()
{
    if (m_poPool != nullptr)
        m_poPool->UnchainLayer(this);
}

/* ------------------------------------------------------------------------ */
/*      ZEKProxiedLayer                                                     */
/* ------------------------------------------------------------------------ */

ZEKProxiedLayer::ZEKProxiedLayer(ZEKLayerPool *poPool,
                                 ZEKProxiedLayerOpenLayerFunc pfnOpenLayer,
                                 ZEKProxiedLayerFreeUserDataFunc pfnFreeUserData,
                                 void *pUserData)
    : ZEKAbstractProxiedLayer(poPool), m_pfnOpenLayer(pfnOpenLayer),
      m_pfnFreeUserData(pfnFreeUserData), m_pUserData(pUserData)
{
}

ZEKProxiedLayer::~ZEKProxiedLayer()
{
    delete m_poUnderlying;
    m_poUnderlying = nullptr;
    if (m_poCachedSRS != nullptr)
        m_poCachedSRS->Release();
    if (m_poCachedDefn != nullptr)
        m_poCachedDefn->Release();
    if (m_pfnFreeUserData != nullptr)
        m_pfnFreeUserData(m_pUserData);
}

bool ZEKProxiedLayer::OpenUnderlyingLayer()
{
    QOXDebug("ZEK", "OpenUnderlyingLayer(%p)", this);
    // Before opening: a full pool closes its least recent layer first.
    m_poPool->SetLastUsedLayer(this);
    m_poUnderlying = m_pfnOpenLayer(m_pUserData);
    if (m_poUnderlying == nullptr)
    {
        QOXError(QE_Failure, QOXE_FileAccess, "Cannot open underlying layer");
    }
    return m_poUnderlying != nullptr;
}

void ZEKProxiedLayer::CloseUnderlyingLayer()
{
    QOXDebug("ZEK", "CloseUnderlyingLayer(%p)", this);
    delete m_poUnderlying;
    m_poUnderlying = nullptr;
}

ZEKLayer *ZEKProxiedLayer::GetUnderlyingLayer()
{
    if (m_poUnderlying == nullptr)
        OpenUnderlyingLayer();
    return m_poUnderlying;
}

/* Opens the real layer when closed; returns 'neutral' when that fails. */
#define ZEK_PROXIED_OPEN_OR_RETURN(neutral)                                  \
    do                                                                       \
    {                                                                        \
        if (m_poUnderlying == nullptr && !OpenUnderlyingLayer())             \
            return neutral;                                                  \
    } while (0)

#define ZEK_PROXIED_OPEN_OR_RETURN_VOID()                                    \
    do                                                                       \
    {                                                                        \
        if (m_poUnderlying == nullptr && !OpenUnderlyingLayer())             \
            return;                                                          \
    } while (0)

ZEKErrorCode ZEKProxiedLayer::ISetFeature(ZEKFeature *poFeature)
{
    ZEK_PROXIED_OPEN_OR_RETURN(ZEKERR_FAILURE);
    return m_poUnderlying->SetFeature(poFeature);
}

ZEKErrorCode ZEKProxiedLayer::ICreateFeature(ZEKFeature *poFeature)
{
    ZEK_PROXIED_OPEN_OR_RETURN(ZEKERR_FAILURE);
    return m_poUnderlying->CreateFeature(poFeature);
}

ZEKGeometry *ZEKProxiedLayer::GetSpatialFilter()
{
    ZEK_PROXIED_OPEN_OR_RETURN(nullptr);
    return m_poUnderlying->GetSpatialFilter();
}

void ZEKProxiedLayer::SetSpatialFilter(ZEKGeometry *poGeom)
{
    ZEK_PROXIED_OPEN_OR_RETURN_VOID();
    m_poUnderlying->SetSpatialFilter(poGeom);
}

void ZEKProxiedLayer::SetSpatialFilter(int iGeomField, ZEKGeometry *poGeom)
{
    ZEK_PROXIED_OPEN_OR_RETURN_VOID();
    m_poUnderlying->SetSpatialFilter(iGeomField, poGeom);
}

ZEKErrorCode ZEKProxiedLayer::SetAttributeFilter(const char *pszQuery)
{
    ZEK_PROXIED_OPEN_OR_RETURN(ZEKERR_FAILURE);
    return m_poUnderlying->SetAttributeFilter(pszQuery);
}

void ZEKProxiedLayer::ResetReading()
{
    ZEK_PROXIED_OPEN_OR_RETURN_VOID();
    m_poUnderlying->ResetReading();
}

ZEKFeature *ZEKProxiedLayer::GetNextFeature()
{
    ZEK_PROXIED_OPEN_OR_RETURN(nullptr);
    return m_poUnderlying->GetNextFeature();
}

ZEKErrorCode ZEKProxiedLayer::SetNextByIndex(VIntBig nIndex)
{
    ZEK_PROXIED_OPEN_OR_RETURN(ZEKERR_FAILURE);
    return m_poUnderlying->SetNextByIndex(nIndex);
}

ZEKFeature *ZEKProxiedLayer::GetFeature(VIntBig nFID)
{
    ZEK_PROXIED_OPEN_OR_RETURN(nullptr);
    return m_poUnderlying->GetFeature(nFID);
}

ZEKErrorCode ZEKProxiedLayer::DeleteFeature(VIntBig nFID)
{
    ZEK_PROXIED_OPEN_OR_RETURN(ZEKERR_FAILURE);
    return m_poUnderlying->DeleteFeature(nFID);
}

const char *ZEKProxiedLayer::GetName()
{
    ZEK_PROXIED_OPEN_OR_RETURN("");
    return m_poUnderlying->GetName();
}

ZEKwkbGeometryType ZEKProxiedLayer::GetGeomType()
{
    ZEK_PROXIED_OPEN_OR_RETURN(wkbUnknown);
    return m_poUnderlying->GetGeomType();
}

ZEKFeatureDefn *ZEKProxiedLayer::GetLayerDefn()
{
    if (m_poCachedDefn != nullptr)
        return m_poCachedDefn;

    if (m_poUnderlying == nullptr && !OpenUnderlyingLayer())
        m_poCachedDefn = new ZEKFeatureDefn("");
    else
        m_poCachedDefn = m_poUnderlying->GetLayerDefn();
    if (m_poCachedDefn == nullptr)
        m_poCachedDefn = new ZEKFeatureDefn("");
    m_poCachedDefn->Reference();
    return m_poCachedDefn;
}

ZEKSpatialReference *ZEKProxiedLayer::GetSpatialRef()
{
    if (m_poCachedSRS != nullptr)
        return m_poCachedSRS;
    ZEK_PROXIED_OPEN_OR_RETURN(nullptr);
    ZEKSpatialReference *poSRS = m_poUnderlying->GetSpatialRef();
    if (poSRS != nullptr)
    {
        poSRS->Reference();
        m_poCachedSRS = poSRS;
    }
    return poSRS;
}

VIntBig ZEKProxiedLayer::GetFeatureCount(int bForce)
{
    ZEK_PROXIED_OPEN_OR_RETURN(0);
    return m_poUnderlying->GetFeatureCount(bForce);
}

ZEKErrorCode ZEKProxiedLayer::GetExtent(int iGeomField, ZEKEnvelope *psExtent,
                                        int bForce)
{
    ZEK_PROXIED_OPEN_OR_RETURN(ZEKERR_FAILURE);
    return m_poUnderlying->GetExtent(iGeomField, psExtent, bForce);
}

ZEKErrorCode ZEKProxiedLayer::GetExtent(ZEKEnvelope *psExtent, int bForce)
{
    ZEK_PROXIED_OPEN_OR_RETURN(ZEKERR_FAILURE);
    return m_poUnderlying->GetExtent(psExtent, bForce);
}

int ZEKProxiedLayer::TestCapability(const char *pszCap)
{
    ZEK_PROXIED_OPEN_OR_RETURN(FALSE);
    return m_poUnderlying->TestCapability(pszCap);
}

ZEKErrorCode ZEKProxiedLayer::Rename(const char *pszNewName)
{
    ZEK_PROXIED_OPEN_OR_RETURN(ZEKERR_FAILURE);
    return m_poUnderlying->Rename(pszNewName);
}

ZEKErrorCode ZEKProxiedLayer::CreateField(ZEKFieldDefn *poField, int bApproxOK)
{
    ZEK_PROXIED_OPEN_OR_RETURN(ZEKERR_FAILURE);
    return m_poUnderlying->CreateField(poField, bApproxOK);
}

ZEKErrorCode ZEKProxiedLayer::DeleteField(int iField)
{
    ZEK_PROXIED_OPEN_OR_RETURN(ZEKERR_FAILURE);
    return m_poUnderlying->DeleteField(iField);
}

ZEKErrorCode ZEKProxiedLayer::ReorderFields(int *panMap)
{
    ZEK_PROXIED_OPEN_OR_RETURN(ZEKERR_FAILURE);
    return m_poUnderlying->ReorderFields(panMap);
}

ZEKErrorCode ZEKProxiedLayer::AlterFieldDefn(int iField,
                                             ZEKFieldDefn *poNewFieldDefn,
                                             int nFlagsIn)
{
    ZEK_PROXIED_OPEN_OR_RETURN(ZEKERR_FAILURE);
    return m_poUnderlying->AlterFieldDefn(iField, poNewFieldDefn, nFlagsIn);
}

ZEKErrorCode ZEKProxiedLayer::SyncToDisk()
{
    ZEK_PROXIED_OPEN_OR_RETURN(ZEKERR_FAILURE);
    return m_poUnderlying->SyncToDisk();
}

ZEKStyleTable *ZEKProxiedLayer::GetStyleTable()
{
    ZEK_PROXIED_OPEN_OR_RETURN(nullptr);
    return m_poUnderlying->GetStyleTable();
}

void ZEKProxiedLayer::SetStyleTableDirectly(ZEKStyleTable *poStyleTable)
{
    if (m_poUnderlying == nullptr && !OpenUnderlyingLayer())
    {
        // The table was handed over to us: nobody else will free it.
        delete poStyleTable;
        return;
    }
    m_poUnderlying->SetStyleTableDirectly(poStyleTable);
}

void ZEKProxiedLayer::SetStyleTable(ZEKStyleTable *poStyleTable)
{
    ZEK_PROXIED_OPEN_OR_RETURN_VOID();
    m_poUnderlying->SetStyleTable(poStyleTable);
}

ZEKErrorCode ZEKProxiedLayer::StartTransaction()
{
    ZEK_PROXIED_OPEN_OR_RETURN(ZEKERR_FAILURE);
    return m_poUnderlying->StartTransaction();
}

ZEKErrorCode ZEKProxiedLayer::CommitTransaction()
{
    ZEK_PROXIED_OPEN_OR_RETURN(ZEKERR_FAILURE);
    return m_poUnderlying->CommitTransaction();
}

ZEKErrorCode ZEKProxiedLayer::RollbackTransaction()
{
    ZEK_PROXIED_OPEN_OR_RETURN(ZEKERR_FAILURE);
    return m_poUnderlying->RollbackTransaction();
}

const char *ZEKProxiedLayer::GetFIDColumn()
{
    ZEK_PROXIED_OPEN_OR_RETURN("");
    return m_poUnderlying->GetFIDColumn();
}

const char *ZEKProxiedLayer::GetGeometryColumn()
{
    ZEK_PROXIED_OPEN_OR_RETURN("");
    return m_poUnderlying->GetGeometryColumn();
}

ZEKErrorCode ZEKProxiedLayer::SetIgnoredFields(const char **papszFields)
{
    ZEK_PROXIED_OPEN_OR_RETURN(ZEKERR_FAILURE);
    return m_poUnderlying->SetIgnoredFields(papszFields);
}
