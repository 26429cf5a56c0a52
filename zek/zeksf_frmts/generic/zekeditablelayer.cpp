/*
 * zekeditablelayer.cpp: edits of a read-only or append-only layer kept in
 * an in-memory shadow layer until a synchronizer writes them back.
 *
 * Reading merges the two: the base layer's features in its own order, each
 * replaced by its changed version or left out when deleted, then the
 * created features in increasing FID order.
 */
#include "zekeditablelayer.h"

#include "mem/zek_mem.h"
#include "qox_error.h"
#include "swq.h"

#include <algorithm>
#include <vector>

IZEKEditableLayerSynchronizer::~IZEKEditableLayerSynchronizer() = default;

/* ------------------------------------------------------------------------ */
/*      Construction                                                        */
/* ------------------------------------------------------------------------ */

ZEKEditableLayer::ZEKEditableLayer(
    ZEKLayer *poBaseLayer, bool bTakeOwnershipBaseLayer,
    IZEKEditableLayerSynchronizer *poSynchronizer,
    bool bTakeOwnershipSynchronizer)
    : ZEKLayerDecorator(poBaseLayer, bTakeOwnershipBaseLayer),
      m_poSyncer(poSynchronizer), m_bOwnsSyncer(bTakeOwnershipSynchronizer),
      m_poEditDefn(poBaseLayer->GetLayerDefn()->Clone()),
      m_poShadowLayer(new ZEKMemLayer("", nullptr, wkbNone))
{
    m_poEditDefn->Reference();

    for (int i = 0; i < m_poEditDefn->GetFieldCount(); i++)
        m_poShadowLayer->CreateField(m_poEditDefn->GetFieldDefn(i), TRUE);
    for (int i = 0; i < m_poEditDefn->GetGeomFieldCount(); i++)
        m_poShadowLayer->CreateGeomField(m_poEditDefn->GetGeomFieldDefn(i),
                                         TRUE);

    m_itCreatedCursor = m_oCreatedFIDs.begin();
}

ZEKEditableLayer::~ZEKEditableLayer()
{
    // Our own synchronisation: a subclass is already gone at this point.
    ZEKEditableLayer::SyncToDisk();

    m_poEditDefn->Release();
    delete m_poShadowLayer;
    if (m_bOwnsSyncer)
        delete m_poSyncer;
}

void ZEKEditableLayer::SetNextFID(VIntBig nNextFID)
{
    m_nNextNewFID = nNextFID;
}

void ZEKEditableLayer::SetSupportsCreateGeomField(bool bSupportsCreateGeomField)
{
    m_bCanCreateGeomField = bSupportsCreateGeomField;
}

void ZEKEditableLayer::SetSupportsCurveGeometries(bool bSupportsCurveGeometries)
{
    m_bCanStoreCurves = bSupportsCurveGeometries;
}

/* ------------------------------------------------------------------------ */
/*      Helpers                                                             */
/* ------------------------------------------------------------------------ */

ZEKFeature *ZEKEditableLayer::Translate(ZEKFeatureDefn *poTargetDefn,
                                        ZEKFeature *poSrcFeature,
                                        bool bCanStealSrcFeature,
                                        bool bHideDeletedFields)
{
    if (poSrcFeature == nullptr)
        return nullptr;

    ZEKFeature *poRet = new ZEKFeature(poTargetDefn);

    std::map<QOXString, int> oLocalMap;
    const std::map<QOXString, int> *poNameMap = &oLocalMap;
    if (poTargetDefn == m_poEditDefn && !m_oFieldIndexCache.empty())
    {
        poNameMap = &m_oFieldIndexCache;
    }
    else
    {
        for (int i = 0; i < poTargetDefn->GetFieldCount(); i++)
            oLocalMap[poTargetDefn->GetFieldDefn(i)->GetNameRef()] = i;
        if (poTargetDefn == m_poEditDefn)
        {
            m_oFieldIndexCache = std::move(oLocalMap);
            poNameMap = &m_oFieldIndexCache;
        }
    }

    ZEKFeatureDefn *poSrcDefn = poSrcFeature->GetDefnRef();
    const int nSrcFields = poSrcDefn->GetFieldCount();
    std::vector<int> anMap(static_cast<size_t>(nSrcFields) + 1, -1);
    for (int i = 0; i < nSrcFields; i++)
    {
        const char *pszName = poSrcDefn->GetFieldDefn(i)->GetNameRef();
        if (bHideDeletedFields && m_oDeletedFieldNames.count(pszName) > 0)
            continue;
        const auto oIt = poNameMap->find(pszName);
        if (oIt != poNameMap->end())
            anMap[i] = oIt->second;
    }
    poRet->SetFieldsFrom(poSrcFeature, anMap.data(), TRUE);

    for (int i = 0; i < poTargetDefn->GetGeomFieldCount(); i++)
    {
        const int iSrc = poTargetDefn->GetGeomFieldIndex(
            poTargetDefn->GetGeomFieldDefn(i)->GetNameRef());
        if (iSrc < 0 || iSrc >= poSrcFeature->GetGeomFieldCount())
            continue;
        ZEKGeometry *poGeom = nullptr;
        if (bCanStealSrcFeature)
        {
            poGeom = poSrcFeature->StealGeometry(iSrc);
        }
        else
        {
            const ZEKGeometry *poSrcGeom = poSrcFeature->GetGeomFieldRef(iSrc);
            if (poSrcGeom != nullptr)
                poGeom = poSrcGeom->clone();
        }
        if (poGeom != nullptr)
        {
            poGeom->assignSpatialReference(const_cast<ZEKSpatialReference *>(
                poTargetDefn->GetGeomFieldDefn(i)->GetSpatialRef()));
            poRet->SetGeomFieldDirectly(i, poGeom);
        }
    }

    poRet->SetStyleString(poSrcFeature->GetStyleString());
    poRet->SetNativeData(poSrcFeature->GetNativeData());
    poRet->SetNativeMediaType(poSrcFeature->GetNativeMediaType());
    poRet->SetFID(poSrcFeature->GetFID());
    return poRet;
}

void ZEKEditableLayer::DetectNextFID()
{
    if (m_nNextNewFID > 0 || m_poBaseLayer == nullptr)
        return;
    m_nNextNewFID = 0;
    m_poBaseLayer->ResetReading();
    while (ZEKFeature *poFeature = m_poBaseLayer->GetNextFeature())
    {
        m_nNextNewFID = std::max(m_nNextNewFID, poFeature->GetFID());
        delete poFeature;
    }
    m_nNextNewFID++;
}

int ZEKEditableLayer::GetSrcGeomFieldIndex(int iGeomField)
{
    if (m_poBaseLayer == nullptr || iGeomField < 0 ||
        iGeomField >= m_poEditDefn->GetGeomFieldCount())
        return -1;
    return m_poBaseLayer->GetLayerDefn()->GetGeomFieldIndex(
        m_poEditDefn->GetGeomFieldDefn(iGeomField)->GetNameRef());
}

/* ------------------------------------------------------------------------ */
/*      State of this layer itself                                          */
/* ------------------------------------------------------------------------ */

ZEKGeometry *ZEKEditableLayer::GetSpatialFilter()
{
    return ZEKLayer::GetSpatialFilter();
}

void ZEKEditableLayer::SetSpatialFilterRect(double dfMinX, double dfMinY,
                                            double dfMaxX, double dfMaxY)
{
    ZEKLayer::SetSpatialFilterRect(dfMinX, dfMinY, dfMaxX, dfMaxY);
}

void ZEKEditableLayer::SetSpatialFilterRect(int iGeomField, double dfMinX,
                                            double dfMinY, double dfMaxX,
                                            double dfMaxY)
{
    ZEKLayer::SetSpatialFilterRect(iGeomField, dfMinX, dfMinY, dfMaxX, dfMaxY);
}

ZEKErrorCode ZEKEditableLayer::SetAttributeFilter(const char *pszQuery)
{
    return ZEKLayer::SetAttributeFilter(pszQuery);
}

ZEKwkbGeometryType ZEKEditableLayer::GetGeomType()
{
    return ZEKLayer::GetGeomType();
}

ZEKSpatialReference *ZEKEditableLayer::GetSpatialRef()
{
    return ZEKLayer::GetSpatialRef();
}

const char *ZEKEditableLayer::GetGeometryColumn()
{
    return ZEKLayer::GetGeometryColumn();
}

ZEKErrorCode ZEKEditableLayer::StartTransaction()
{
    return ZEKLayer::StartTransaction();
}

ZEKErrorCode ZEKEditableLayer::CommitTransaction()
{
    return ZEKLayer::CommitTransaction();
}

ZEKErrorCode ZEKEditableLayer::RollbackTransaction()
{
    return ZEKLayer::RollbackTransaction();
}

ZEKFeatureDefn *ZEKEditableLayer::GetLayerDefn()
{
    return m_poEditDefn;
}

void ZEKEditableLayer::SetSpatialFilter(ZEKGeometry *poGeom)
{
    SetSpatialFilter(0, poGeom);
}

void ZEKEditableLayer::SetSpatialFilter(int iGeomField, ZEKGeometry *poGeom)
{
    if (iGeomField < 0 ||
        (iGeomField != 0 && iGeomField >= m_poEditDefn->GetGeomFieldCount()))
    {
        QOXError(QE_Failure, QOXE_Generic, "Invalid geometry field index : %d",
                 iGeomField);
        return;
    }

    m_iFilterGeomField = iGeomField;
    if (InstallFilter(poGeom))
        ResetReading();

    const int iSrcGeomField = GetSrcGeomFieldIndex(iGeomField);
    if (iSrcGeomField >= 0)
        m_poBaseLayer->SetSpatialFilter(iSrcGeomField, poGeom);
    m_poShadowLayer->SetSpatialFilter(iGeomField, poGeom);
}

/* ------------------------------------------------------------------------ */
/*      Reading                                                             */
/* ------------------------------------------------------------------------ */

void ZEKEditableLayer::ResetReading()
{
    if (m_poBaseLayer == nullptr)
        return;
    m_poBaseLayer->ResetReading();
    m_itCreatedCursor = m_oCreatedFIDs.begin();
}

ZEKFeature *ZEKEditableLayer::GetNextFeature()
{
    if (m_poBaseLayer == nullptr)
        return nullptr;
    while (true)
    {
        ZEKFeature *poSrcFeature = m_poBaseLayer->GetNextFeature();
        bool bHideDeletedFields = true;
        if (poSrcFeature != nullptr)
        {
            const VIntBig nFID = poSrcFeature->GetFID();
            if (m_oDeletedFIDs.count(nFID) > 0)
            {
                delete poSrcFeature;
                continue;
            }
            if (m_oCreatedFIDs.count(nFID) > 0 ||
                m_oChangedFIDs.count(nFID) > 0)
            {
                delete poSrcFeature;
                poSrcFeature = m_poShadowLayer->GetFeature(nFID);
                bHideDeletedFields = false;
            }
        }
        else
        {
            if (m_itCreatedCursor == m_oCreatedFIDs.end())
                return nullptr;
            poSrcFeature = m_poShadowLayer->GetFeature(*m_itCreatedCursor);
            ++m_itCreatedCursor;
            bHideDeletedFields = false;
        }
        if (poSrcFeature == nullptr)
            continue;

        ZEKFeature *poFeature = Translate(m_poEditDefn, poSrcFeature, true,
                                          bHideDeletedFields);
        delete poSrcFeature;

        if ((m_poSpatialFilter == nullptr ||
             FilterGeometry(poFeature->GetGeomFieldRef(m_iFilterGeomField))) &&
            (m_poAttrFilter == nullptr || m_poAttrFilter->Evaluate(poFeature)))
        {
            return poFeature;
        }
        delete poFeature;
    }
}

ZEKErrorCode ZEKEditableLayer::SetNextByIndex(VIntBig nIndex)
{
    if (m_poBaseLayer != nullptr && m_oCreatedFIDs.empty() &&
        m_oChangedFIDs.empty() && m_oDeletedFIDs.empty())
    {
        return m_poBaseLayer->SetNextByIndex(nIndex);
    }
    return ZEKLayer::SetNextByIndex(nIndex);
}

ZEKFeature *ZEKEditableLayer::GetFeature(VIntBig nFID)
{
    if (m_poBaseLayer == nullptr)
        return nullptr;
    ZEKFeature *poSrcFeature = nullptr;
    bool bHideDeletedFields = true;
    if (m_oCreatedFIDs.count(nFID) > 0 || m_oChangedFIDs.count(nFID) > 0)
    {
        poSrcFeature = m_poShadowLayer->GetFeature(nFID);
        bHideDeletedFields = false;
    }
    else if (m_oDeletedFIDs.count(nFID) > 0)
    {
        return nullptr;
    }
    else
    {
        poSrcFeature = m_poBaseLayer->GetFeature(nFID);
    }
    ZEKFeature *poFeature =
        Translate(m_poEditDefn, poSrcFeature, true, bHideDeletedFields);
    delete poSrcFeature;
    return poFeature;
}

VIntBig ZEKEditableLayer::GetFeatureCount(int bForce)
{
    if (m_poBaseLayer == nullptr)
        return 0;
    if (m_poAttrFilter != nullptr || m_poSpatialFilter != nullptr ||
        !m_oChangedFIDs.empty() || !m_oDeletedFIDs.empty())
    {
        return ZEKLayer::GetFeatureCount(bForce);
    }
    const VIntBig nCount = m_poBaseLayer->GetFeatureCount(bForce);
    if (nCount < 0)
        return nCount;
    return nCount + static_cast<VIntBig>(m_oCreatedFIDs.size());
}

ZEKErrorCode ZEKEditableLayer::GetExtent(ZEKEnvelope *psExtent, int bForce)
{
    return GetExtent(0, psExtent, bForce);
}

ZEKErrorCode ZEKEditableLayer::GetExtent(int iGeomField, ZEKEnvelope *psExtent,
                                         int bForce)
{
    if (m_poBaseLayer == nullptr)
        return ZEKERR_FAILURE;
    const int iSrcGeomField = GetSrcGeomFieldIndex(iGeomField);
    if (iSrcGeomField < 0 || !m_oChangedFIDs.empty() ||
        !m_oDeletedFIDs.empty())
    {
        return GetExtentInternal(iGeomField, psExtent, bForce);
    }
    const ZEKErrorCode eErr =
        m_poBaseLayer->GetExtent(iSrcGeomField, psExtent, bForce);
    if (eErr != ZEKERR_NONE)
        return eErr;
    ZEKEnvelope sShadowExtent;
    if (m_poShadowLayer->GetExtent(iGeomField, &sShadowExtent, bForce) ==
        ZEKERR_NONE)
    {
        psExtent->MinX = std::min(psExtent->MinX, sShadowExtent.MinX);
        psExtent->MinY = std::min(psExtent->MinY, sShadowExtent.MinY);
        psExtent->MaxX = std::max(psExtent->MaxX, sShadowExtent.MaxX);
        psExtent->MaxY = std::max(psExtent->MaxY, sShadowExtent.MaxY);
    }
    return ZEKERR_NONE;
}

/* ------------------------------------------------------------------------ */
/*      Writing features                                                    */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKEditableLayer::ICreateFeature(ZEKFeature *poFeature)
{
    if (m_poBaseLayer == nullptr)
        return ZEKERR_FAILURE;

    if (!m_bSchemaChanged && m_oDeletedFIDs.empty() &&
        m_oCreatedFIDs.empty() &&
        m_poBaseLayer->TestCapability("SequentialWrite"))
    {
        ZEKFeatureUniquePtr poCopy(Translate(m_poBaseLayer->GetLayerDefn(),
                                             poFeature, false, false));
        const ZEKErrorCode eErr = m_poBaseLayer->CreateFeature(poCopy.get());
        if (poFeature->GetFID() < 0)
            poFeature->SetFID(poCopy->GetFID());
        return eErr;
    }

    ZEKFeatureUniquePtr poCopy(
        Translate(m_poShadowLayer->GetLayerDefn(), poFeature, false, false));
    DetectNextFID();
    if (poCopy->GetFID() < 0)
        poCopy->SetFID(m_nNextNewFID++);
    const ZEKErrorCode eErr = m_poShadowLayer->CreateFeature(poCopy.get());
    if (eErr == ZEKERR_NONE)
    {
        const VIntBig nFID = poCopy->GetFID();
        m_oDeletedFIDs.erase(nFID);
        m_oChangedFIDs.erase(nFID);
        m_oCreatedFIDs.insert(nFID);
        poFeature->SetFID(nFID);
    }
    poCopy.reset();
    ResetReading();
    return eErr;
}

ZEKErrorCode ZEKEditableLayer::ISetFeature(ZEKFeature *poFeature)
{
    if (m_poBaseLayer == nullptr)
        return ZEKERR_FAILURE;

    if (!m_bSchemaChanged && m_oDeletedFIDs.empty() &&
        m_oCreatedFIDs.empty() && m_oChangedFIDs.empty() &&
        m_poBaseLayer->TestCapability("RandomWrite"))
    {
        ZEKFeatureUniquePtr poCopy(Translate(m_poBaseLayer->GetLayerDefn(),
                                             poFeature, false, false));
        return m_poBaseLayer->SetFeature(poCopy.get());
    }

    ZEKFeatureUniquePtr poCopy(
        Translate(m_poShadowLayer->GetLayerDefn(), poFeature, false, false));
    const ZEKErrorCode eErr = m_poShadowLayer->SetFeature(poCopy.get());
    if (eErr == ZEKERR_NONE)
    {
        const VIntBig nFID = poCopy->GetFID();
        m_oDeletedFIDs.erase(nFID);
        if (m_oCreatedFIDs.count(nFID) == 0)
            m_oChangedFIDs.insert(nFID);
        poFeature->SetFID(nFID);
    }
    return eErr;
}

ZEKErrorCode ZEKEditableLayer::DeleteFeature(VIntBig nFID)
{
    if (m_poBaseLayer == nullptr)
        return ZEKERR_FAILURE;

    ZEKErrorCode eErr;
    if (m_oDeletedFIDs.count(nFID) > 0)
    {
        eErr = ZEKERR_NON_EXISTING_FEATURE;
    }
    else if (m_oCreatedFIDs.count(nFID) > 0)
    {
        m_oCreatedFIDs.erase(nFID);
        eErr = m_poShadowLayer->DeleteFeature(nFID);
    }
    else if (m_oChangedFIDs.count(nFID) > 0)
    {
        m_oChangedFIDs.erase(nFID);
        m_oDeletedFIDs.insert(nFID);
        eErr = m_poShadowLayer->DeleteFeature(nFID);
    }
    else
    {
        ZEKFeatureUniquePtr poFeature(m_poBaseLayer->GetFeature(nFID));
        if (poFeature)
        {
            m_oDeletedFIDs.insert(nFID);
            eErr = ZEKERR_NONE;
        }
        else
        {
            eErr = ZEKERR_NON_EXISTING_FEATURE;
        }
    }
    ResetReading();
    return eErr;
}

/* ------------------------------------------------------------------------ */
/*      Capabilities                                                        */
/* ------------------------------------------------------------------------ */

int ZEKEditableLayer::TestCapability(const char *pszCap)
{
    if (m_poBaseLayer == nullptr)
        return FALSE;
    if (EQUAL(pszCap, "SequentialWrite") || EQUAL(pszCap, "RandomWrite") ||
        EQUAL(pszCap, "CreateField") || EQUAL(pszCap, "DeleteField") ||
        EQUAL(pszCap, "ReorderFields") || EQUAL(pszCap, "AlterFieldDefn") ||
        EQUAL(pszCap, "DeleteFeature"))
    {
        return m_poBaseLayer->TestCapability("CreateField") == TRUE ||
               m_poBaseLayer->TestCapability("SequentialWrite") == TRUE;
    }
    if (EQUAL(pszCap, "CreateGeomField"))
        return m_bCanCreateGeomField;
    if (EQUAL(pszCap, "CurveGeometries"))
        return m_bCanStoreCurves;
    if (EQUAL(pszCap, "Transactions"))
        return FALSE;
    return m_poBaseLayer->TestCapability(pszCap);
}

/* ------------------------------------------------------------------------ */
/*      Schema                                                              */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKEditableLayer::CreateField(ZEKFieldDefn *poField,
                                           int bApproxOK)
{
    if (m_poBaseLayer == nullptr)
        return ZEKERR_FAILURE;
    m_oFieldIndexCache.clear();

    if (!m_bSchemaChanged && m_poBaseLayer->TestCapability("CreateField"))
    {
        ZEKErrorCode eErr = m_poBaseLayer->CreateField(poField, bApproxOK);
        if (eErr != ZEKERR_NONE)
            return eErr;
        eErr = m_poShadowLayer->CreateField(poField, bApproxOK);
        if (eErr == ZEKERR_NONE)
            m_poEditDefn->AddFieldDefn(poField);
        return eErr;
    }

    const ZEKErrorCode eErr = m_poShadowLayer->CreateField(poField, bApproxOK);
    if (eErr != ZEKERR_NONE)
        return eErr;
    m_poEditDefn->AddFieldDefn(poField);
    m_bSchemaChanged = true;
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKEditableLayer::CreateGeomField(ZEKGeomFieldDefn *poField,
                                               int bApproxOK)
{
    if (m_poBaseLayer == nullptr || !m_bCanCreateGeomField)
        return ZEKERR_FAILURE;

    if (!m_bSchemaChanged && m_poBaseLayer->TestCapability("CreateGeomField"))
    {
        ZEKErrorCode eErr = m_poBaseLayer->CreateGeomField(poField, bApproxOK);
        if (eErr != ZEKERR_NONE)
            return eErr;
        eErr = m_poShadowLayer->CreateGeomField(poField, bApproxOK);
        if (eErr == ZEKERR_NONE)
            m_poEditDefn->AddGeomFieldDefn(poField);
        return eErr;
    }

    const ZEKErrorCode eErr =
        m_poShadowLayer->CreateGeomField(poField, bApproxOK);
    if (eErr != ZEKERR_NONE)
        return eErr;
    m_poEditDefn->AddGeomFieldDefn(poField);
    m_bSchemaChanged = true;
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKEditableLayer::DeleteField(int iField)
{
    if (m_poBaseLayer == nullptr)
        return ZEKERR_FAILURE;
    m_oFieldIndexCache.clear();

    QOXString osDeletedField;
    if (iField >= 0 && iField < m_poEditDefn->GetFieldCount())
        osDeletedField = m_poEditDefn->GetFieldDefn(iField)->GetNameRef();

    const ZEKErrorCode eErr = m_poShadowLayer->DeleteField(iField);
    if (eErr == ZEKERR_NONE)
    {
        m_poEditDefn->DeleteFieldDefn(iField);
        m_bSchemaChanged = true;
        m_oDeletedFieldNames.insert(osDeletedField);
    }
    return eErr;
}

ZEKErrorCode ZEKEditableLayer::ReorderFields(int *panMap)
{
    if (m_poBaseLayer == nullptr)
        return ZEKERR_FAILURE;
    m_oFieldIndexCache.clear();

    const ZEKErrorCode eErr = m_poShadowLayer->ReorderFields(panMap);
    if (eErr == ZEKERR_NONE)
    {
        m_poEditDefn->ReorderFieldDefns(panMap);
        m_bSchemaChanged = true;
    }
    return eErr;
}

ZEKErrorCode ZEKEditableLayer::AlterFieldDefn(int iField,
                                              ZEKFieldDefn *poNewFieldDefn,
                                              int nFlagsIn)
{
    if (m_poBaseLayer == nullptr)
        return ZEKERR_FAILURE;
    m_oFieldIndexCache.clear();

    const ZEKErrorCode eErr =
        m_poShadowLayer->AlterFieldDefn(iField, poNewFieldDefn, nFlagsIn);
    if (eErr != ZEKERR_NONE)
        return eErr;

    const ZEKFieldDefn *poFrom =
        m_poShadowLayer->GetLayerDefn()->GetFieldDefn(iField);
    ZEKFieldDefn *poTo = m_poEditDefn->GetFieldDefn(iField);
    poTo->SetName(poFrom->GetNameRef());
    poTo->SetType(poFrom->GetType());
    poTo->SetSubType(poFrom->GetSubType());
    poTo->SetWidth(std::max(0, poFrom->GetWidth()));
    poTo->SetPrecision(poFrom->GetPrecision());
    poTo->SetDefault(poFrom->GetDefault());
    poTo->SetNullable(poFrom->IsNullable());
    poTo->SetUnique(poFrom->IsUnique());
    poTo->SetDomainName(poFrom->GetDomainName());
    m_bSchemaChanged = true;
    return ZEKERR_NONE;
}

/* ------------------------------------------------------------------------ */
/*      Synchronisation                                                     */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKEditableLayer::SyncToDisk()
{
    if (m_poBaseLayer == nullptr || m_poSyncer == nullptr)
        return ZEKERR_FAILURE;

    ZEKErrorCode eErr = m_poBaseLayer->SyncToDisk();
    if (eErr == ZEKERR_NONE)
    {
        if (m_oCreatedFIDs.empty() && m_oChangedFIDs.empty() &&
            m_oDeletedFIDs.empty() && !m_bSchemaChanged)
        {
            return ZEKERR_NONE;
        }
        eErr = m_poSyncer->SynchronizeToDisk(this, &m_poBaseLayer);
    }

    m_oCreatedFIDs.clear();
    m_oChangedFIDs.clear();
    m_oDeletedFIDs.clear();
    m_itCreatedCursor = m_oCreatedFIDs.begin();
    m_oDeletedFieldNames.clear();
    m_bSchemaChanged = false;
    return eErr;
}
