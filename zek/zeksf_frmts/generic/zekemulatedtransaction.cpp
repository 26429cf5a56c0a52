/*
 * zekemulatedtransaction.cpp: the wrapper data source that runs
 * transactions through a snapshot behaviour, and its layer objects.
 *
 * A behaviour may replace the base data source (close and reopen it), which
 * replaces every base layer object; callers keep the wrapper's layers,
 * which are re-bound by name to the reopened data source's layers.
 */
#include "zekemulatedtransaction.h"

#include "qox_error.h"
#include "zek_fielddomain.h"

IZEKTransactionBehaviour::~IZEKTransactionBehaviour() = default;

/* ------------------------------------------------------------------------ */
/*      ZEKLayerWithTransaction                                             */
/* ------------------------------------------------------------------------ */

ZEKLayerWithTransaction::ZEKLayerWithTransaction(
    ZEKDataSourceWithTransaction *poOwnerDS, ZEKLayer *poBaseLayer)
    : ZEKLayerDecorator(poBaseLayer, FALSE), m_poOwnerDS(poOwnerDS)
{
}

ZEKLayerWithTransaction::~ZEKLayerWithTransaction()
{
    if (m_poOwnDefn != nullptr)
        m_poOwnDefn->Release();
}

const char *ZEKLayerWithTransaction::GetName()
{
    return GetDescription();
}

ZEKFeatureDefn *ZEKLayerWithTransaction::GetLayerDefn()
{
    if (m_poOwnDefn == nullptr)
    {
        if (m_poBaseLayer != nullptr)
            m_poOwnDefn = m_poBaseLayer->GetLayerDefn()->Clone();
        else
            m_poOwnDefn = new ZEKFeatureDefn(GetDescription());
        m_poOwnDefn->Reference();
    }
    return m_poOwnDefn;
}

namespace
{

/* The base layer's feature in the wrapper's definition; the base feature is
 * consumed. */
ZEKFeature *ZEKTxnToOwnDefn(ZEKFeature *poSrcFeature, ZEKFeatureDefn *poDefn)
{
    if (poSrcFeature == nullptr)
        return nullptr;
    ZEKFeature *poFeature = new ZEKFeature(poDefn);
    poFeature->SetFrom(poSrcFeature, TRUE);
    poFeature->SetFID(poSrcFeature->GetFID());
    delete poSrcFeature;
    return poFeature;
}

}  // namespace

ZEKFeature *ZEKLayerWithTransaction::GetNextFeature()
{
    if (m_poBaseLayer == nullptr)
        return nullptr;
    return ZEKTxnToOwnDefn(m_poBaseLayer->GetNextFeature(), GetLayerDefn());
}

ZEKFeature *ZEKLayerWithTransaction::GetFeature(VIntBig nFID)
{
    if (m_poBaseLayer == nullptr)
        return nullptr;
    return ZEKTxnToOwnDefn(m_poBaseLayer->GetFeature(nFID), GetLayerDefn());
}

ZEKErrorCode ZEKLayerWithTransaction::ICreateFeature(ZEKFeature *poFeature)
{
    if (m_poBaseLayer == nullptr)
        return ZEKERR_FAILURE;
    ZEKFeature oSrcFeature(m_poBaseLayer->GetLayerDefn());
    oSrcFeature.SetFrom(poFeature, TRUE);
    oSrcFeature.SetFID(poFeature->GetFID());
    const ZEKErrorCode eErr = m_poBaseLayer->CreateFeature(&oSrcFeature);
    poFeature->SetFID(oSrcFeature.GetFID());
    return eErr;
}

ZEKErrorCode ZEKLayerWithTransaction::ISetFeature(ZEKFeature *poFeature)
{
    if (m_poBaseLayer == nullptr)
        return ZEKERR_FAILURE;
    ZEKFeature oSrcFeature(m_poBaseLayer->GetLayerDefn());
    oSrcFeature.SetFrom(poFeature, TRUE);
    oSrcFeature.SetFID(poFeature->GetFID());
    return m_poBaseLayer->SetFeature(&oSrcFeature);
}

ZEKErrorCode ZEKLayerWithTransaction::CreateField(ZEKFieldDefn *poField,
                                                  int bApproxOK)
{
    if (m_poBaseLayer == nullptr)
        return ZEKERR_FAILURE;
    ZEKFeatureDefn *poBaseDefn = m_poBaseLayer->GetLayerDefn();
    const int nFields = poBaseDefn->GetFieldCount();
    const ZEKErrorCode eErr = m_poBaseLayer->CreateField(poField, bApproxOK);
    poBaseDefn = m_poBaseLayer->GetLayerDefn();
    if (eErr == ZEKERR_NONE && m_poOwnDefn != nullptr &&
        poBaseDefn->GetFieldCount() == nFields + 1)
    {
        m_poOwnDefn->AddFieldDefn(poBaseDefn->GetFieldDefn(nFields));
    }
    return eErr;
}

ZEKErrorCode ZEKLayerWithTransaction::CreateGeomField(ZEKGeomFieldDefn *poField,
                                                      int bApproxOK)
{
    if (m_poBaseLayer == nullptr)
        return ZEKERR_FAILURE;
    ZEKFeatureDefn *poBaseDefn = m_poBaseLayer->GetLayerDefn();
    const int nFields = poBaseDefn->GetGeomFieldCount();
    const ZEKErrorCode eErr =
        m_poBaseLayer->CreateGeomField(poField, bApproxOK);
    poBaseDefn = m_poBaseLayer->GetLayerDefn();
    if (eErr == ZEKERR_NONE && m_poOwnDefn != nullptr &&
        poBaseDefn->GetGeomFieldCount() == nFields + 1)
    {
        m_poOwnDefn->AddGeomFieldDefn(poBaseDefn->GetGeomFieldDefn(nFields));
    }
    return eErr;
}

ZEKErrorCode ZEKLayerWithTransaction::DeleteField(int iField)
{
    if (m_poBaseLayer == nullptr)
        return ZEKERR_FAILURE;
    const ZEKErrorCode eErr = m_poBaseLayer->DeleteField(iField);
    if (eErr == ZEKERR_NONE && m_poOwnDefn != nullptr)
        m_poOwnDefn->DeleteFieldDefn(iField);
    return eErr;
}

ZEKErrorCode ZEKLayerWithTransaction::ReorderFields(int *panMap)
{
    if (m_poBaseLayer == nullptr)
        return ZEKERR_FAILURE;
    const ZEKErrorCode eErr = m_poBaseLayer->ReorderFields(panMap);
    if (eErr == ZEKERR_NONE && m_poOwnDefn != nullptr)
        m_poOwnDefn->ReorderFieldDefns(panMap);
    return eErr;
}

ZEKErrorCode ZEKLayerWithTransaction::AlterFieldDefn(
    int iField, ZEKFieldDefn *poNewFieldDefn, int nFlagsIn)
{
    if (m_poBaseLayer == nullptr)
        return ZEKERR_FAILURE;
    const ZEKErrorCode eErr =
        m_poBaseLayer->AlterFieldDefn(iField, poNewFieldDefn, nFlagsIn);
    if (eErr == ZEKERR_NONE && m_poOwnDefn != nullptr)
    {
        const ZEKFieldDefn *poFrom =
            m_poBaseLayer->GetLayerDefn()->GetFieldDefn(iField);
        ZEKFieldDefn *poTo = m_poOwnDefn->GetFieldDefn(iField);
        if (poFrom != nullptr && poTo != nullptr)
        {
            poTo->SetName(poFrom->GetNameRef());
            poTo->SetType(poFrom->GetType());
            poTo->SetSubType(poFrom->GetSubType());
            poTo->SetWidth(poFrom->GetWidth() < 0 ? 0 : poFrom->GetWidth());
            poTo->SetPrecision(poFrom->GetPrecision());
            poTo->SetDefault(poFrom->GetDefault());
            poTo->SetNullable(poFrom->IsNullable());
            poTo->SetUnique(poFrom->IsUnique());
            poTo->SetDomainName(poFrom->GetDomainName());
        }
    }
    return eErr;
}

ZEKErrorCode ZEKLayerWithTransaction::Rename(const char *pszNewName)
{
    if (m_poBaseLayer == nullptr)
        return ZEKERR_FAILURE;
    const ZEKErrorCode eErr = m_poBaseLayer->Rename(pszNewName);
    if (eErr != ZEKERR_NONE)
        return eErr;
    SetDescription(m_poBaseLayer->GetDescription());
    if (m_poOwnDefn != nullptr)
        m_poOwnDefn->SetName(m_poBaseLayer->GetLayerDefn()->GetName());
    return ZEKERR_NONE;
}

/* ------------------------------------------------------------------------ */
/*      ZEKDataSourceWithTransaction                                        */
/* ------------------------------------------------------------------------ */

ZEKDataSource *ZEKCreateEmulatedTransactionDataSourceWrapper(
    ZEKDataSource *poBaseDataSource,
    IZEKTransactionBehaviour *poTransactionBehaviour,
    int bTakeOwnershipDataSource, int bTakeOwnershipTransactionBehaviour)
{
    return new ZEKDataSourceWithTransaction(
        poBaseDataSource, poTransactionBehaviour, bTakeOwnershipDataSource,
        bTakeOwnershipTransactionBehaviour);
}

ZEKDataSourceWithTransaction::ZEKDataSourceWithTransaction(
    ZEKDataSource *poBaseDataSource,
    IZEKTransactionBehaviour *poTransactionBehaviour,
    int bTakeOwnershipDataSource, int bTakeOwnershipTransactionBehaviour)
    : m_poBaseDS(poBaseDataSource), m_poBehaviour(poTransactionBehaviour),
      m_bOwnsBaseDS(bTakeOwnershipDataSource),
      m_bOwnsBehaviour(bTakeOwnershipTransactionBehaviour)
{
}

ZEKDataSourceWithTransaction::~ZEKDataSourceWithTransaction()
{
    for (ZEKLayerWithTransaction *poWrapper : m_oWrappers)
        delete poWrapper;
    m_oWrappers.clear();
    m_oWrapperByName.clear();
    if (m_bOwnsBaseDS)
        delete m_poBaseDS;
    if (m_bOwnsBehaviour)
        delete m_poBehaviour;
}

ZEKLayer *ZEKDataSourceWithTransaction::WrapBaseLayer(ZEKLayer *poLayer)
{
    if (poLayer == nullptr)
        return nullptr;
    const QOXString osName(poLayer->GetName());
    const auto oIt = m_oWrapperByName.find(osName);
    if (oIt != m_oWrapperByName.end())
        return oIt->second;
    auto *poWrapper = new ZEKLayerWithTransaction(this, poLayer);
    m_oWrapperByName[osName] = poWrapper;
    m_oWrappers.insert(poWrapper);
    return poWrapper;
}

void ZEKDataSourceWithTransaction::RebindWrappers()
{
    for (ZEKLayerWithTransaction *poWrapper : m_oWrappers)
    {
        poWrapper->m_poBaseLayer =
            m_poBaseDS != nullptr
                ? m_poBaseDS->GetLayerByName(poWrapper->GetDescription())
                : nullptr;
    }
    m_oWrapperByName.clear();
}

const char *ZEKDataSourceWithTransaction::GetName()
{
    return m_poBaseDS != nullptr ? m_poBaseDS->GetName() : "";
}

int ZEKDataSourceWithTransaction::GetLayerCount()
{
    return m_poBaseDS != nullptr ? m_poBaseDS->GetLayerCount() : 0;
}

ZEKLayer *ZEKDataSourceWithTransaction::GetLayer(int iLayer)
{
    if (m_poBaseDS == nullptr)
        return nullptr;
    return WrapBaseLayer(m_poBaseDS->GetLayer(iLayer));
}

ZEKLayer *ZEKDataSourceWithTransaction::GetLayerByName(const char *pszName)
{
    if (m_poBaseDS == nullptr)
        return nullptr;
    return WrapBaseLayer(m_poBaseDS->GetLayerByName(pszName));
}

ZEKLayer *ZEKDataSourceWithTransaction::ICreateLayer(
    const char *pszName, const ZEKSpatialReference *poSpatialRef,
    ZEKwkbGeometryType eGType, QSLConstList papszOptions)
{
    if (m_poBaseDS == nullptr)
        return nullptr;
    return WrapBaseLayer(
        m_poBaseDS->CreateLayer(pszName, poSpatialRef, eGType, papszOptions));
}

ZEKLayer *ZEKDataSourceWithTransaction::CopyLayer(ZEKLayer *poSrcLayer,
                                                  const char *pszNewName,
                                                  QSLConstList papszOptions)
{
    if (m_poBaseDS == nullptr)
        return nullptr;
    return WrapBaseLayer(
        m_poBaseDS->CopyLayer(poSrcLayer, pszNewName, papszOptions));
}

bool ZEKDataSourceWithTransaction::IsLayerPrivate(int iLayer) const
{
    return m_poBaseDS != nullptr && m_poBaseDS->IsLayerPrivate(iLayer);
}

ZEKErrorCode ZEKDataSourceWithTransaction::DeleteLayer(int iLayer)
{
    if (m_poBaseDS == nullptr)
        return ZEKERR_FAILURE;
    QOXString osName;
    ZEKLayer *poWrapper = GetLayer(iLayer);
    if (poWrapper != nullptr)
        osName = poWrapper->GetName();
    const ZEKErrorCode eErr = m_poBaseDS->DeleteLayer(iLayer);
    if (eErr == ZEKERR_NONE && !osName.empty())
    {
        const auto oIt = m_oWrapperByName.find(osName);
        if (oIt != m_oWrapperByName.end())
        {
            m_oWrappers.erase(oIt->second);
            delete oIt->second;
            m_oWrapperByName.erase(oIt);
        }
    }
    return eErr;
}

int ZEKDataSourceWithTransaction::TestCapability(const char *pszCap)
{
    if (m_poBaseDS == nullptr)
        return FALSE;
    if (EQUAL(pszCap, "EmulatedTransactions"))
        return TRUE;
    return m_poBaseDS->TestCapability(pszCap);
}

ZEKLayer *ZEKDataSourceWithTransaction::ExecuteSQL(const char *pszStatement,
                                                   ZEKGeometry *poSpatialFilter,
                                                   const char *pszDialect)
{
    if (m_poBaseDS == nullptr)
        return nullptr;
    ZEKLayer *poLayer =
        m_poBaseDS->ExecuteSQL(pszStatement, poSpatialFilter, pszDialect);
    if (poLayer != nullptr)
        m_oOpenResultSets.insert(poLayer);
    return poLayer;
}

void ZEKDataSourceWithTransaction::ReleaseResultSet(ZEKLayer *poResultsSet)
{
    if (m_poBaseDS == nullptr)
        return;
    m_oOpenResultSets.erase(poResultsSet);
    m_poBaseDS->ReleaseResultSet(poResultsSet);
}

/* ---- transactions ---- */

ZEKErrorCode ZEKDataSourceWithTransaction::StartTransaction(int bForce)
{
    if (m_poBaseDS == nullptr)
        return ZEKERR_FAILURE;
    if (!bForce)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Transactions only supported in forced mode");
        return ZEKERR_UNSUPPORTED_OPERATION;
    }
    if (!m_oOpenResultSets.empty())
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Cannot start transaction while a layer returned by "
                 "ExecuteSQL() hasn't been released.");
        return ZEKERR_FAILURE;
    }
    if (m_bTransactionActive)
    {
        QOXError(QE_Failure, QOXE_Generic, "Transaction is already in progress");
        return ZEKERR_FAILURE;
    }
    int bHasReopenedDS = FALSE;
    const ZEKErrorCode eErr =
        m_poBehaviour->StartEmulated(m_poBaseDS, bHasReopenedDS);
    if (bHasReopenedDS)
        RebindWrappers();
    if (eErr == ZEKERR_NONE)
        m_bTransactionActive = TRUE;
    return eErr;
}

ZEKErrorCode ZEKDataSourceWithTransaction::CommitTransaction()
{
    if (m_poBaseDS == nullptr)
        return ZEKERR_FAILURE;
    if (!m_bTransactionActive)
    {
        QOXError(QE_Failure, QOXE_Generic, "No transaction in progress");
        return ZEKERR_FAILURE;
    }
    if (!m_oOpenResultSets.empty())
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Cannot interrupt transaction while a layer returned by "
                 "ExecuteSQL() hasn't been released.");
        return ZEKERR_FAILURE;
    }
    m_bTransactionActive = FALSE;
    int bHasReopenedDS = FALSE;
    const ZEKErrorCode eErr =
        m_poBehaviour->CommitEmulated(m_poBaseDS, bHasReopenedDS);
    if (bHasReopenedDS)
        RebindWrappers();
    return eErr;
}

ZEKErrorCode ZEKDataSourceWithTransaction::RollbackTransaction()
{
    if (m_poBaseDS == nullptr)
        return ZEKERR_FAILURE;
    if (!m_bTransactionActive)
    {
        QOXError(QE_Failure, QOXE_Generic, "No transaction in progress");
        return ZEKERR_FAILURE;
    }
    if (!m_oOpenResultSets.empty())
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Cannot interrupt transaction while a layer returned by "
                 "ExecuteSQL() hasn't been released.");
        return ZEKERR_FAILURE;
    }
    m_bTransactionActive = FALSE;
    int bHasReopenedDS = FALSE;
    const ZEKErrorCode eErr =
        m_poBehaviour->RollbackEmulated(m_poBaseDS, bHasReopenedDS);
    if (bHasReopenedDS)
        RebindWrappers();
    return eErr;
}

/* ---- plain forwarding ---- */

ZEKStyleTable *ZEKDataSourceWithTransaction::GetStyleTable()
{
    return m_poBaseDS != nullptr ? m_poBaseDS->GetStyleTable() : nullptr;
}

void ZEKDataSourceWithTransaction::SetStyleTableDirectly(
    ZEKStyleTable *poStyleTable)
{
    if (m_poBaseDS != nullptr)
        m_poBaseDS->SetStyleTableDirectly(poStyleTable);
}

void ZEKDataSourceWithTransaction::SetStyleTable(ZEKStyleTable *poStyleTable)
{
    if (m_poBaseDS != nullptr)
        m_poBaseDS->SetStyleTable(poStyleTable);
}

void ZEKDataSourceWithTransaction::FlushCache(bool bAtClosing)
{
    if (m_poBaseDS != nullptr)
        m_poBaseDS->FlushCache(bAtClosing);
}

char **ZEKDataSourceWithTransaction::GetMetadata(const char *pszDomain)
{
    return m_poBaseDS != nullptr ? m_poBaseDS->GetMetadata(pszDomain)
                                 : nullptr;
}

QOXErr ZEKDataSourceWithTransaction::SetMetadata(QSLConstList papszMetadata,
                                                 const char *pszDomain)
{
    if (m_poBaseDS == nullptr)
        return QE_Failure;
    return m_poBaseDS->SetMetadata(papszMetadata, pszDomain);
}

const char *
ZEKDataSourceWithTransaction::GetMetadataItem(const char *pszName,
                                              const char *pszDomain)
{
    return m_poBaseDS != nullptr
               ? m_poBaseDS->GetMetadataItem(pszName, pszDomain)
               : nullptr;
}

QOXErr ZEKDataSourceWithTransaction::SetMetadataItem(const char *pszName,
                                                     const char *pszValue,
                                                     const char *pszDomain)
{
    if (m_poBaseDS == nullptr)
        return QE_Failure;
    return m_poBaseDS->SetMetadataItem(pszName, pszValue, pszDomain);
}

std::vector<std::string> ZEKDataSourceWithTransaction::GetFieldDomainNames(
    QSLConstList papszOptions) const
{
    if (m_poBaseDS == nullptr)
        return {};
    return m_poBaseDS->GetFieldDomainNames(papszOptions);
}

const ZEKFieldDomain *
ZEKDataSourceWithTransaction::GetFieldDomain(const std::string &name) const
{
    return m_poBaseDS != nullptr ? m_poBaseDS->GetFieldDomain(name) : nullptr;
}

bool ZEKDataSourceWithTransaction::AddFieldDomain(
    std::unique_ptr<ZEKFieldDomain> &&domain, std::string &failureReason)
{
    if (m_poBaseDS == nullptr)
        return false;
    return m_poBaseDS->AddFieldDomain(std::move(domain), failureReason);
}

bool ZEKDataSourceWithTransaction::DeleteFieldDomain(
    const std::string &name, std::string &failureReason)
{
    if (m_poBaseDS == nullptr)
        return false;
    return m_poBaseDS->DeleteFieldDomain(name, failureReason);
}

bool ZEKDataSourceWithTransaction::UpdateFieldDomain(
    std::unique_ptr<ZEKFieldDomain> &&domain, std::string &failureReason)
{
    if (m_poBaseDS == nullptr)
        return false;
    return m_poBaseDS->UpdateFieldDomain(std::move(domain), failureReason);
}

std::shared_ptr<VOXAGroup> ZEKDataSourceWithTransaction::GetRootGroup() const
{
    if (m_poBaseDS == nullptr)
        return nullptr;
    return m_poBaseDS->GetRootGroup();
}
