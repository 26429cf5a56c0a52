/*
 * zekmutexeddatasourcelayer.cpp: the data source and layer wrappers that
 * serialise every call through one caller-supplied recursive mutex.
 *
 * The mutex is recursive because locked operations call other locked
 * operations of the same wrappers (DeleteLayer calls GetLayer; a layer's
 * FindFieldIndex goes through GetLayerDefn).
 */
#include "zekmutexeddatasourcelayer.h"

#include "qox_error.h"
#include "zek_fielddomain.h"

/* ------------------------------------------------------------------------ */
/*      ZEKMutexedLayer                                                     */
/* ------------------------------------------------------------------------ */

ZEKMutexedLayer::ZEKMutexedLayer(ZEKLayer *poDecoratedLayer,
                                 int bTakeOwnership, void *hMutex)
    : ZEKLayerDecorator(poDecoratedLayer, bTakeOwnership),
      m_hMutex(static_cast<QOXMutex *>(hMutex))
{
}

ZEKMutexedLayer::~ZEKMutexedLayer() = default;

/* Holds the mutex for the whole call, then runs the decorator's
 * forwarding. */
#define ZEK_MUTEXED_LAYER_CALL(expr)                                         \
    QOX_MUTEX_HOLDER(m_hMutex);                                              \
    return ZEKLayerDecorator::expr

char **ZEKMutexedLayer::GetMetadata(const char *pszDomain)
{
    ZEK_MUTEXED_LAYER_CALL(GetMetadata(pszDomain));
}

QOXErr ZEKMutexedLayer::SetMetadata(QSLConstList papszMetadata,
                                    const char *pszDomain)
{
    ZEK_MUTEXED_LAYER_CALL(SetMetadata(papszMetadata, pszDomain));
}

const char *ZEKMutexedLayer::GetMetadataItem(const char *pszName,
                                             const char *pszDomain)
{
    ZEK_MUTEXED_LAYER_CALL(GetMetadataItem(pszName, pszDomain));
}

QOXErr ZEKMutexedLayer::SetMetadataItem(const char *pszName,
                                        const char *pszValue,
                                        const char *pszDomain)
{
    ZEK_MUTEXED_LAYER_CALL(SetMetadataItem(pszName, pszValue, pszDomain));
}

ZEKGeometry *ZEKMutexedLayer::GetSpatialFilter()
{
    ZEK_MUTEXED_LAYER_CALL(GetSpatialFilter());
}

void ZEKMutexedLayer::SetSpatialFilter(ZEKGeometry *poGeom)
{
    ZEK_MUTEXED_LAYER_CALL(SetSpatialFilter(poGeom));
}

void ZEKMutexedLayer::SetSpatialFilter(int iGeomField, ZEKGeometry *poGeom)
{
    ZEK_MUTEXED_LAYER_CALL(SetSpatialFilter(iGeomField, poGeom));
}

void ZEKMutexedLayer::SetSpatialFilterRect(double dfMinX, double dfMinY,
                                           double dfMaxX, double dfMaxY)
{
    ZEK_MUTEXED_LAYER_CALL(SetSpatialFilterRect(dfMinX, dfMinY, dfMaxX, dfMaxY));
}

void ZEKMutexedLayer::SetSpatialFilterRect(int iGeomField, double dfMinX,
                                           double dfMinY, double dfMaxX,
                                           double dfMaxY)
{
    ZEK_MUTEXED_LAYER_CALL(
        SetSpatialFilterRect(iGeomField, dfMinX, dfMinY, dfMaxX, dfMaxY));
}

ZEKErrorCode ZEKMutexedLayer::SetAttributeFilter(const char *pszQuery)
{
    ZEK_MUTEXED_LAYER_CALL(SetAttributeFilter(pszQuery));
}

void ZEKMutexedLayer::ResetReading()
{
    ZEK_MUTEXED_LAYER_CALL(ResetReading());
}

ZEKFeature *ZEKMutexedLayer::GetNextFeature()
{
    ZEK_MUTEXED_LAYER_CALL(GetNextFeature());
}

ZEKErrorCode ZEKMutexedLayer::SetNextByIndex(VIntBig nIndex)
{
    ZEK_MUTEXED_LAYER_CALL(SetNextByIndex(nIndex));
}

ZEKFeature *ZEKMutexedLayer::GetFeature(VIntBig nFID)
{
    ZEK_MUTEXED_LAYER_CALL(GetFeature(nFID));
}

ZEKErrorCode ZEKMutexedLayer::DeleteFeature(VIntBig nFID)
{
    ZEK_MUTEXED_LAYER_CALL(DeleteFeature(nFID));
}

const char *ZEKMutexedLayer::GetName()
{
    ZEK_MUTEXED_LAYER_CALL(GetName());
}

ZEKwkbGeometryType ZEKMutexedLayer::GetGeomType()
{
    ZEK_MUTEXED_LAYER_CALL(GetGeomType());
}

ZEKFeatureDefn *ZEKMutexedLayer::GetLayerDefn()
{
    ZEK_MUTEXED_LAYER_CALL(GetLayerDefn());
}

ZEKSpatialReference *ZEKMutexedLayer::GetSpatialRef()
{
    ZEK_MUTEXED_LAYER_CALL(GetSpatialRef());
}

VIntBig ZEKMutexedLayer::GetFeatureCount(int bForce)
{
    ZEK_MUTEXED_LAYER_CALL(GetFeatureCount(bForce));
}

ZEKErrorCode ZEKMutexedLayer::GetExtent(int iGeomField, ZEKEnvelope *psExtent,
                                        int bForce)
{
    ZEK_MUTEXED_LAYER_CALL(GetExtent(iGeomField, psExtent, bForce));
}

ZEKErrorCode ZEKMutexedLayer::GetExtent(ZEKEnvelope *psExtent, int bForce)
{
    ZEK_MUTEXED_LAYER_CALL(GetExtent(psExtent, bForce));
}

int ZEKMutexedLayer::TestCapability(const char *pszCap)
{
    ZEK_MUTEXED_LAYER_CALL(TestCapability(pszCap));
}

ZEKErrorCode ZEKMutexedLayer::Rename(const char *pszNewName)
{
    ZEK_MUTEXED_LAYER_CALL(Rename(pszNewName));
}

ZEKErrorCode ZEKMutexedLayer::CreateField(ZEKFieldDefn *poField, int bApproxOK)
{
    ZEK_MUTEXED_LAYER_CALL(CreateField(poField, bApproxOK));
}

ZEKErrorCode ZEKMutexedLayer::DeleteField(int iField)
{
    ZEK_MUTEXED_LAYER_CALL(DeleteField(iField));
}

ZEKErrorCode ZEKMutexedLayer::ReorderFields(int *panMap)
{
    ZEK_MUTEXED_LAYER_CALL(ReorderFields(panMap));
}

ZEKErrorCode ZEKMutexedLayer::AlterFieldDefn(int iField,
                                             ZEKFieldDefn *poNewFieldDefn,
                                             int nFlagsIn)
{
    ZEK_MUTEXED_LAYER_CALL(AlterFieldDefn(iField, poNewFieldDefn, nFlagsIn));
}

ZEKErrorCode ZEKMutexedLayer::CreateGeomField(ZEKGeomFieldDefn *poField,
                                              int bApproxOK)
{
    ZEK_MUTEXED_LAYER_CALL(CreateGeomField(poField, bApproxOK));
}

ZEKErrorCode ZEKMutexedLayer::SyncToDisk()
{
    ZEK_MUTEXED_LAYER_CALL(SyncToDisk());
}

ZEKStyleTable *ZEKMutexedLayer::GetStyleTable()
{
    ZEK_MUTEXED_LAYER_CALL(GetStyleTable());
}

void ZEKMutexedLayer::SetStyleTableDirectly(ZEKStyleTable *poStyleTable)
{
    ZEK_MUTEXED_LAYER_CALL(SetStyleTableDirectly(poStyleTable));
}

void ZEKMutexedLayer::SetStyleTable(ZEKStyleTable *poStyleTable)
{
    ZEK_MUTEXED_LAYER_CALL(SetStyleTable(poStyleTable));
}

ZEKErrorCode ZEKMutexedLayer::StartTransaction()
{
    ZEK_MUTEXED_LAYER_CALL(StartTransaction());
}

ZEKErrorCode ZEKMutexedLayer::CommitTransaction()
{
    ZEK_MUTEXED_LAYER_CALL(CommitTransaction());
}

ZEKErrorCode ZEKMutexedLayer::RollbackTransaction()
{
    ZEK_MUTEXED_LAYER_CALL(RollbackTransaction());
}

const char *ZEKMutexedLayer::GetFIDColumn()
{
    ZEK_MUTEXED_LAYER_CALL(GetFIDColumn());
}

const char *ZEKMutexedLayer::GetGeometryColumn()
{
    ZEK_MUTEXED_LAYER_CALL(GetGeometryColumn());
}

ZEKErrorCode ZEKMutexedLayer::SetIgnoredFields(const char **papszFields)
{
    ZEK_MUTEXED_LAYER_CALL(SetIgnoredFields(papszFields));
}

ZEKErrorCode ZEKMutexedLayer::ISetFeature(ZEKFeature *poFeature)
{
    ZEK_MUTEXED_LAYER_CALL(ISetFeature(poFeature));
}

ZEKErrorCode ZEKMutexedLayer::ICreateFeature(ZEKFeature *poFeature)
{
    ZEK_MUTEXED_LAYER_CALL(ICreateFeature(poFeature));
}

/* ------------------------------------------------------------------------ */
/*      ZEKMutexedDataSource                                                */
/* ------------------------------------------------------------------------ */

ZEKMutexedDataSource::ZEKMutexedDataSource(ZEKDataSource *poBaseDataSource,
                                           int bTakeOwnership, void *hMutexIn,
                                           int bWrapLayersInMutexedLayer)
    : m_poBaseDS(poBaseDataSource), m_bOwnsBaseDS(bTakeOwnership),
      m_hMutex(static_cast<QOXMutex *>(hMutexIn)),
      m_bWrapLayers(bWrapLayersInMutexedLayer)
{
}

// No lock here: the wrapper is being destroyed by its only remaining user.
ZEKMutexedDataSource::~ZEKMutexedDataSource()
{
    for (auto &oIt : m_oWrapperByLayer)
        delete oIt.second;
    m_oWrapperByLayer.clear();
    m_oLayerByWrapper.clear();
    if (m_bOwnsBaseDS)
        delete m_poBaseDS;
}

ZEKLayer *ZEKMutexedDataSource::WrapLayerIfNecessary(ZEKLayer *poLayer)
{
    if (poLayer == nullptr || !m_bWrapLayers)
        return poLayer;
    const auto oIt = m_oWrapperByLayer.find(poLayer);
    if (oIt != m_oWrapperByLayer.end())
        return oIt->second;
    auto *poWrapper = new ZEKMutexedLayer(poLayer, FALSE, m_hMutex);
    m_oWrapperByLayer[poLayer] = poWrapper;
    m_oLayerByWrapper[poWrapper] = poLayer;
    return poWrapper;
}

#define ZEK_MUTEXED_DS_LOCK() QOX_MUTEX_HOLDER(m_hMutex)

const char *ZEKMutexedDataSource::GetName()
{
    ZEK_MUTEXED_DS_LOCK();
    return m_poBaseDS->GetName();
}

int ZEKMutexedDataSource::GetLayerCount()
{
    ZEK_MUTEXED_DS_LOCK();
    return m_poBaseDS->GetLayerCount();
}

ZEKLayer *ZEKMutexedDataSource::GetLayer(int iLayer)
{
    ZEK_MUTEXED_DS_LOCK();
    return WrapLayerIfNecessary(m_poBaseDS->GetLayer(iLayer));
}

ZEKLayer *ZEKMutexedDataSource::GetLayerByName(const char *pszName)
{
    ZEK_MUTEXED_DS_LOCK();
    return WrapLayerIfNecessary(m_poBaseDS->GetLayerByName(pszName));
}

ZEKErrorCode ZEKMutexedDataSource::DeleteLayer(int iLayer)
{
    ZEK_MUTEXED_DS_LOCK();
    ZEKLayer *poWrapper = m_bWrapLayers ? GetLayer(iLayer) : nullptr;
    const ZEKErrorCode eErr = m_poBaseDS->DeleteLayer(iLayer);
    if (eErr == ZEKERR_NONE && poWrapper != nullptr)
    {
        auto *poMutexed = static_cast<ZEKMutexedLayer *>(poWrapper);
        const auto oIt = m_oLayerByWrapper.find(poMutexed);
        if (oIt != m_oLayerByWrapper.end())
        {
            m_oWrapperByLayer.erase(oIt->second);
            m_oLayerByWrapper.erase(oIt);
        }
        delete poMutexed;
    }
    return eErr;
}

bool ZEKMutexedDataSource::IsLayerPrivate(int iLayer) const
{
    ZEK_MUTEXED_DS_LOCK();
    return m_poBaseDS->IsLayerPrivate(iLayer);
}

ZEKLayer *ZEKMutexedDataSource::ICreateLayer(
    const char *pszName, const ZEKSpatialReference *poSpatialRef,
    ZEKwkbGeometryType eGType, QSLConstList papszOptions)
{
    ZEK_MUTEXED_DS_LOCK();
    return WrapLayerIfNecessary(
        m_poBaseDS->CreateLayer(pszName, poSpatialRef, eGType, papszOptions));
}

ZEKLayer *ZEKMutexedDataSource::CopyLayer(ZEKLayer *poSrcLayer,
                                          const char *pszNewName,
                                          QSLConstList papszOptions)
{
    ZEK_MUTEXED_DS_LOCK();
    return WrapLayerIfNecessary(
        m_poBaseDS->CopyLayer(poSrcLayer, pszNewName, papszOptions));
}

int ZEKMutexedDataSource::TestCapability(const char *pszCap)
{
    ZEK_MUTEXED_DS_LOCK();
    return m_poBaseDS->TestCapability(pszCap);
}

ZEKLayer *ZEKMutexedDataSource::ExecuteSQL(const char *pszStatement,
                                           ZEKGeometry *poSpatialFilter,
                                           const char *pszDialect)
{
    ZEK_MUTEXED_DS_LOCK();
    return WrapLayerIfNecessary(
        m_poBaseDS->ExecuteSQL(pszStatement, poSpatialFilter, pszDialect));
}

void ZEKMutexedDataSource::ReleaseResultSet(ZEKLayer *poResultsSet)
{
    ZEK_MUTEXED_DS_LOCK();
    if (poResultsSet != nullptr && m_bWrapLayers)
    {
        // Only wrappers of this data source are expected here; anything
        // else goes to the base data source as it is rather than being
        // looked up as a wrapper it is not.
        auto *poWrapper = dynamic_cast<ZEKMutexedLayer *>(poResultsSet);
        const auto oIt = poWrapper != nullptr
                             ? m_oLayerByWrapper.find(poWrapper)
                             : m_oLayerByWrapper.end();
        if (oIt != m_oLayerByWrapper.end())
        {
            ZEKLayer *poBaseLayer = oIt->second;
            m_oWrapperByLayer.erase(poBaseLayer);
            m_oLayerByWrapper.erase(oIt);
            delete poWrapper;
            m_poBaseDS->ReleaseResultSet(poBaseLayer);
            return;
        }
    }
    m_poBaseDS->ReleaseResultSet(poResultsSet);
}

ZEKErrorCode ZEKMutexedDataSource::StartTransaction(int bForce)
{
    ZEK_MUTEXED_DS_LOCK();
    return m_poBaseDS->StartTransaction(bForce);
}

ZEKErrorCode ZEKMutexedDataSource::CommitTransaction()
{
    ZEK_MUTEXED_DS_LOCK();
    return m_poBaseDS->CommitTransaction();
}

ZEKErrorCode ZEKMutexedDataSource::RollbackTransaction()
{
    ZEK_MUTEXED_DS_LOCK();
    return m_poBaseDS->RollbackTransaction();
}

ZEKStyleTable *ZEKMutexedDataSource::GetStyleTable()
{
    ZEK_MUTEXED_DS_LOCK();
    return m_poBaseDS->GetStyleTable();
}

void ZEKMutexedDataSource::SetStyleTableDirectly(ZEKStyleTable *poStyleTable)
{
    ZEK_MUTEXED_DS_LOCK();
    m_poBaseDS->SetStyleTableDirectly(poStyleTable);
}

void ZEKMutexedDataSource::SetStyleTable(ZEKStyleTable *poStyleTable)
{
    ZEK_MUTEXED_DS_LOCK();
    m_poBaseDS->SetStyleTable(poStyleTable);
}

void ZEKMutexedDataSource::FlushCache(bool bAtClosing)
{
    ZEK_MUTEXED_DS_LOCK();
    m_poBaseDS->FlushCache(bAtClosing);
}

char **ZEKMutexedDataSource::GetMetadata(const char *pszDomain)
{
    ZEK_MUTEXED_DS_LOCK();
    return m_poBaseDS->GetMetadata(pszDomain);
}

QOXErr ZEKMutexedDataSource::SetMetadata(QSLConstList papszMetadata,
                                         const char *pszDomain)
{
    ZEK_MUTEXED_DS_LOCK();
    return m_poBaseDS->SetMetadata(papszMetadata, pszDomain);
}

const char *ZEKMutexedDataSource::GetMetadataItem(const char *pszName,
                                                  const char *pszDomain)
{
    ZEK_MUTEXED_DS_LOCK();
    return m_poBaseDS->GetMetadataItem(pszName, pszDomain);
}

QOXErr ZEKMutexedDataSource::SetMetadataItem(const char *pszName,
                                             const char *pszValue,
                                             const char *pszDomain)
{
    ZEK_MUTEXED_DS_LOCK();
    return m_poBaseDS->SetMetadataItem(pszName, pszValue, pszDomain);
}

std::vector<std::string>
ZEKMutexedDataSource::GetFieldDomainNames(QSLConstList papszOptions) const
{
    ZEK_MUTEXED_DS_LOCK();
    return m_poBaseDS->GetFieldDomainNames(papszOptions);
}

const ZEKFieldDomain *
ZEKMutexedDataSource::GetFieldDomain(const std::string &name) const
{
    ZEK_MUTEXED_DS_LOCK();
    return m_poBaseDS->GetFieldDomain(name);
}

bool ZEKMutexedDataSource::AddFieldDomain(
    std::unique_ptr<ZEKFieldDomain> &&domain, std::string &failureReason)
{
    ZEK_MUTEXED_DS_LOCK();
    return m_poBaseDS->AddFieldDomain(std::move(domain), failureReason);
}

bool ZEKMutexedDataSource::DeleteFieldDomain(const std::string &name,
                                             std::string &failureReason)
{
    ZEK_MUTEXED_DS_LOCK();
    return m_poBaseDS->DeleteFieldDomain(name, failureReason);
}

bool ZEKMutexedDataSource::UpdateFieldDomain(
    std::unique_ptr<ZEKFieldDomain> &&domain, std::string &failureReason)
{
    ZEK_MUTEXED_DS_LOCK();
    return m_poBaseDS->UpdateFieldDomain(std::move(domain), failureReason);
}

std::shared_ptr<VOXAGroup> ZEKMutexedDataSource::GetRootGroup() const
{
    ZEK_MUTEXED_DS_LOCK();
    return m_poBaseDS->GetRootGroup();
}
