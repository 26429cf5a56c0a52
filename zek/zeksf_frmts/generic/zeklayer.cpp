/*
 * zeklayer.cpp: the layer base class. It holds the state every driver
 * shares (filters, style table, attribute index set, counters) and gives a
 * working default, by full scan, for what a driver does not serve itself.
 */
#include "zeksf_frmts.h"

#include "qox_error.h"
#include "qox_string.h"
#include "swq.h"
#include "zek_attrind.h"
#include "zek_feature.h"
#include "zek_geometry.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

struct ZEKLayer::Private
{
    bool bIteratorActive = false;
};

struct ZEKLayer::FeatureIterator::Private
{
    ZEKFeatureUniquePtr poCurrentFeature{};
    ZEKLayer *poIterLayer = nullptr;
    bool bFailed = false;
    bool bAtEnd = true;
    /* Only the iterator that raised the layer's flag lowers it: a past-the-
     * end iterator or a refused one must not end another's claim. */
    bool bOwnsLayerFlag = false;
};

/* ------------------------------------------------------------------------ */
/*      Construction                                                        */
/* ------------------------------------------------------------------------ */

ZEKLayer::ZEKLayer() : m_poIterState(new Private())
{
}

ZEKLayer::~ZEKLayer()
{
    delete m_poLayerStyleTable;
    m_poLayerStyleTable = nullptr;

    delete m_poAttrIndexSet;
    m_poAttrIndexSet = nullptr;

    delete m_poAttrFilter;
    m_poAttrFilter = nullptr;

    QOXFree(m_pszAttrFilterText);
    m_pszAttrFilterText = nullptr;

    delete m_poSpatialFilter;
    m_poSpatialFilter = nullptr;

    if (m_poPreparedFilter != nullptr)
        ZEKDestroyPreparedGeometry(m_poPreparedFilter);
    m_poPreparedFilter = nullptr;

    m_poIterState.reset();
}

/* ------------------------------------------------------------------------ */
/*      Reference counting and counters                                     */
/* ------------------------------------------------------------------------ */

int ZEKLayer::Reference()
{
    return ++m_nLayerRefCount;
}

int ZEKLayer::Dereference()
{
    return --m_nLayerRefCount;
}

int ZEKLayer::GetRefCount() const
{
    return m_nLayerRefCount;
}

VIntBig ZEKLayer::GetFeaturesRead()
{
    return m_nFeaturesReadCount;
}

/* ------------------------------------------------------------------------ */
/*      Attribute filter                                                    */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKLayer::SetAttributeFilter(const char *pszQuery)
{
    QOXFree(m_pszAttrFilterText);
    m_pszAttrFilterText = pszQuery ? QOXStrdup(pszQuery) : nullptr;

    if (pszQuery == nullptr || pszQuery[0] == '\0')
    {
        if (m_poAttrFilter != nullptr)
        {
            delete m_poAttrFilter;
            m_poAttrFilter = nullptr;
            ResetReading();
        }
        return ZEKERR_NONE;
    }

    if (m_poAttrFilter == nullptr)
        m_poAttrFilter = new ZEKFeatureQuery();

    const ZEKErrorCode eErr =
        m_poAttrFilter->Compile(this, pszQuery, TRUE, nullptr);
    if (eErr != ZEKERR_NONE)
    {
        delete m_poAttrFilter;
        m_poAttrFilter = nullptr;
    }

    ResetReading();
    return eErr;
}

namespace
{

bool ZEKLayerNodeNeedsGeometry(const swq_expr_node *poNode, int nFieldCount)
{
    if (poNode->node_kind == SNT_COLUMN)
    {
        if (poNode->table_index != 0 || poNode->field_index == -1)
            return false;
        const int iSpecial = poNode->field_index - nFieldCount;
        return iSpecial == 1 /* ZEK_GEOMETRY */ ||
               iSpecial == 3 /* ZEK_GEOM_WKT */ ||
               iSpecial == 4 /* ZEK_GEOM_AREA */;
    }
    if (poNode->node_kind == SNT_OPERATION)
    {
        for (int i = 0; i < poNode->operand_count; i++)
        {
            if (ZEKLayerNodeNeedsGeometry(poNode->operands[i], nFieldCount))
                return true;
        }
    }
    return false;
}

}  // namespace

bool ZEKLayer::AttributeFilterEvaluationNeedsGeometry()
{
    if (m_poAttrFilter == nullptr)
        return false;
    const swq_expr_node *poExpr = m_poAttrFilter->GetSWQExpr();
    if (poExpr == nullptr)
        return false;
    return ZEKLayerNodeNeedsGeometry(poExpr, GetLayerDefn()->GetFieldCount());
}

/* ------------------------------------------------------------------------ */
/*      Spatial filter                                                      */
/* ------------------------------------------------------------------------ */

ZEKGeometry *ZEKLayer::GetSpatialFilter()
{
    return m_poSpatialFilter;
}

void ZEKLayer::SetSpatialFilter(ZEKGeometry *poGeom)
{
    m_iFilterGeomField = 0;
    if (InstallFilter(poGeom))
        ResetReading();
}

void ZEKLayer::SetSpatialFilter(int iGeomField, ZEKGeometry *poGeom)
{
    if (iGeomField == 0)
    {
        m_iFilterGeomField = iGeomField;
        SetSpatialFilter(poGeom);
        return;
    }
    if (iGeomField < 0 || iGeomField >= GetLayerDefn()->GetGeomFieldCount())
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Invalid geometry field index : %d", iGeomField);
        return;
    }
    m_iFilterGeomField = iGeomField;
    if (InstallFilter(poGeom))
        ResetReading();
}

void ZEKLayer::SetSpatialFilterRect(double dfMinX, double dfMinY,
                                    double dfMaxX, double dfMaxY)
{
    SetSpatialFilterRect(0, dfMinX, dfMinY, dfMaxX, dfMaxY);
}

void ZEKLayer::SetSpatialFilterRect(int iGeomField, double dfMinX,
                                    double dfMinY, double dfMaxX,
                                    double dfMaxY)
{
    ZEKPolygon oPoly;
    auto poRing = new ZEKLinearRing();
    poRing->addPoint(dfMinX, dfMinY);
    poRing->addPoint(dfMinX, dfMaxY);
    poRing->addPoint(dfMaxX, dfMaxY);
    poRing->addPoint(dfMaxX, dfMinY);
    poRing->addPoint(dfMinX, dfMinY);
    oPoly.addRingDirectly(poRing);

    if (iGeomField == 0)
        SetSpatialFilter(&oPoly);
    else
        SetSpatialFilter(iGeomField, &oPoly);
}

int ZEKLayer::InstallFilter(ZEKGeometry *poFilter)
{
    if (poFilter == m_poSpatialFilter)
        return FALSE;

    delete m_poSpatialFilter;
    m_poSpatialFilter = nullptr;
    if (m_poPreparedFilter != nullptr)
    {
        ZEKDestroyPreparedGeometry(m_poPreparedFilter);
        m_poPreparedFilter = nullptr;
    }

    if (poFilter != nullptr)
        m_poSpatialFilter = poFilter->clone();

    m_bFilterIsRect = FALSE;
    if (m_poSpatialFilter == nullptr)
        return TRUE;

    m_poSpatialFilter->getEnvelope(&m_sFilterExtent);
    m_poPreparedFilter = ZEKCreatePreparedGeometry(m_poSpatialFilter);

    /* A plain axis-aligned rectangle lets FilterGeometry settle most
     * geometries without GEOS. */
    if (ZEK_GT_Flatten(m_poSpatialFilter->getGeometryType()) != wkbPolygon)
        return TRUE;
    const ZEKPolygon *poPoly = m_poSpatialFilter->toPolygon();
    if (poPoly->getNumInteriorRings() != 0)
        return TRUE;
    const ZEKCurve *poCurve = poPoly->getExteriorRingCurve();
    if (poCurve == nullptr)
        return TRUE;
    const ZEKSimpleCurve *poRing = poCurve->toSimpleCurve();
    const int nPoints = poRing->getNumPoints();
    if (nPoints > 5 || nPoints < 4)
        return TRUE;
    if (nPoints == 5 && (poRing->getX(0) != poRing->getX(4) ||
                         poRing->getY(0) != poRing->getY(4)))
        return TRUE;

    if (poRing->getX(0) == poRing->getX(1) &&
        poRing->getY(1) == poRing->getY(2) &&
        poRing->getX(2) == poRing->getX(3) &&
        poRing->getY(3) == poRing->getY(0))
        m_bFilterIsRect = TRUE;

    if (poRing->getY(0) == poRing->getY(1) &&
        poRing->getX(1) == poRing->getX(2) &&
        poRing->getY(2) == poRing->getY(3) &&
        poRing->getX(3) == poRing->getX(0))
        m_bFilterIsRect = TRUE;

    return TRUE;
}

int ZEKLayer::FilterGeometry(ZEKGeometry *poGeometry)
{
    if (m_poSpatialFilter == nullptr)
        return TRUE;
    if (poGeometry == nullptr || poGeometry->IsEmpty())
        return FALSE;

    ZEKEnvelope sGeomEnv;
    poGeometry->getEnvelope(&sGeomEnv);

    if (m_sFilterExtent.MinX > sGeomEnv.MaxX ||
        m_sFilterExtent.MinY > sGeomEnv.MaxY ||
        sGeomEnv.MinX > m_sFilterExtent.MaxX ||
        sGeomEnv.MinY > m_sFilterExtent.MaxY)
        return FALSE;

    if (m_bFilterIsRect)
    {
        if (m_sFilterExtent.MinX <= sGeomEnv.MinX &&
            m_sFilterExtent.MinY <= sGeomEnv.MinY &&
            m_sFilterExtent.MaxX >= sGeomEnv.MaxX &&
            m_sFilterExtent.MaxY >= sGeomEnv.MaxY)
            return TRUE;

        const ZEKSimpleCurve *poLine = nullptr;
        const ZEKwkbGeometryType eType =
            ZEK_GT_Flatten(poGeometry->getGeometryType());
        if (eType == wkbLineString)
        {
            poLine = poGeometry->toSimpleCurve();
        }
        else if (eType == wkbPolygon)
        {
            const ZEKPolygon *poPoly = poGeometry->toPolygon();
            const ZEKCurve *poRing = poPoly->getExteriorRingCurve();
            if (poRing != nullptr && poPoly->getNumInteriorRings() == 0)
                poLine = poRing->toSimpleCurve();
        }
        if (poLine != nullptr)
        {
            const int nPoints = poLine->getNumPoints();
            for (int i = 0; i < nPoints; i++)
            {
                const double dfX = poLine->getX(i);
                const double dfY = poLine->getY(i);
                if (dfX >= m_sFilterExtent.MinX &&
                    dfY >= m_sFilterExtent.MinY &&
                    dfX <= m_sFilterExtent.MaxX &&
                    dfY <= m_sFilterExtent.MaxY)
                    return TRUE;
            }
        }
    }

    if (m_poPreparedFilter != nullptr)
        return ZEKPreparedGeometryIntersects(m_poPreparedFilter, poGeometry);
    return m_poSpatialFilter->Intersects(poGeometry);
}

/* ------------------------------------------------------------------------ */
/*      Reading                                                             */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKLayer::SetNextByIndex(VIntBig nIndex)
{
    if (nIndex < 0)
        return ZEKERR_FAILURE;

    ResetReading();
    while (nIndex-- > 0)
    {
        ZEKFeature *poFeature = GetNextFeature();
        if (poFeature == nullptr)
            return ZEKERR_FAILURE;
        delete poFeature;
    }
    return ZEKERR_NONE;
}

ZEKFeature *ZEKLayer::GetFeature(VIntBig nFID)
{
    /* The scan must see every feature: lift both filters for its
     * duration. */
    QOXString osSavedQuery;
    const bool bHadQuery = m_pszAttrFilterText != nullptr;
    if (bHadQuery)
        osSavedQuery = m_pszAttrFilterText;
    std::unique_ptr<ZEKGeometry> poSavedFilter(
        m_poSpatialFilter ? m_poSpatialFilter->clone() : nullptr);
    const int iSavedGeomField = m_iFilterGeomField;

    SetAttributeFilter(nullptr);
    SetSpatialFilter(0, nullptr);

    ZEKFeatureUniquePtr poFound;
    for (auto &&poFeature : *this)
    {
        if (poFeature->GetFID() == nFID)
        {
            poFound = std::move(poFeature);
            break;
        }
    }

    SetAttributeFilter(bHadQuery ? osSavedQuery.c_str() : nullptr);
    SetSpatialFilter(iSavedGeomField, poSavedFilter.get());

    return poFound.release();
}

ZEKErrorCode ZEKLayer::DeleteFeature(VIntBig)
{
    return ZEKERR_UNSUPPORTED_OPERATION;
}

VIntBig ZEKLayer::GetFeatureCount(int bForce)
{
    if (!bForce)
        return -1;

    /* While another iterator is alive the scan is refused; resetting
     * reading then would restart that iterator's loop. */
    const bool bOtherIterator = m_poIterState->bIteratorActive;
    VIntBig nCount = 0;
    for (auto &&poFeature : *this)
    {
        (void)poFeature;
        nCount++;
    }
    if (!bOtherIterator)
        ResetReading();
    return nCount;
}

/* ------------------------------------------------------------------------ */
/*      Extent                                                              */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKLayer::GetExtent(ZEKEnvelope *psExtent, int bForce)
{
    return GetExtentInternal(0, psExtent, bForce);
}

ZEKErrorCode ZEKLayer::GetExtent(int iGeomField, ZEKEnvelope *psExtent,
                                 int bForce)
{
    if (iGeomField == 0)
        return GetExtent(psExtent, bForce);
    return GetExtentInternal(iGeomField, psExtent, bForce);
}

ZEKErrorCode ZEKLayer::GetExtentInternal(int iGeomField, ZEKEnvelope *psExtent,
                                         int bForce)
{
    psExtent->MinX = 0.0;
    psExtent->MaxX = 0.0;
    psExtent->MinY = 0.0;
    psExtent->MaxY = 0.0;

    ZEKFeatureDefn *poDefn = GetLayerDefn();
    if (iGeomField < 0 || iGeomField >= poDefn->GetGeomFieldCount() ||
        poDefn->GetGeomFieldDefn(iGeomField)->GetType() == wkbNone)
    {
        if (iGeomField != 0)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Invalid geometry field index : %d", iGeomField);
        }
        return ZEKERR_FAILURE;
    }

    if (!bForce)
        return ZEKERR_FAILURE;

    const bool bOtherIterator = m_poIterState->bIteratorActive;
    bool bExtentSet = false;
    for (auto &&poFeature : *this)
    {
        const ZEKGeometry *poGeom = poFeature->GetGeomFieldRef(iGeomField);
        if (poGeom == nullptr || poGeom->IsEmpty())
            continue;
        if (!bExtentSet)
        {
            poGeom->getEnvelope(psExtent);
            if (!(std::isnan(psExtent->MinX) || std::isnan(psExtent->MinY) ||
                  std::isnan(psExtent->MaxX) || std::isnan(psExtent->MaxY)))
                bExtentSet = true;
        }
        else
        {
            ZEKEnvelope sEnv;
            poGeom->getEnvelope(&sEnv);
            psExtent->Merge(sEnv);
        }
    }
    if (!bOtherIterator)
        ResetReading();

    return bExtentSet ? ZEKERR_NONE : ZEKERR_FAILURE;
}

/* ------------------------------------------------------------------------ */
/*      Definition                                                          */
/* ------------------------------------------------------------------------ */

const char *ZEKLayer::GetName()
{
    return GetLayerDefn()->GetName();
}

ZEKwkbGeometryType ZEKLayer::GetGeomType()
{
    ZEKFeatureDefn *poDefn = GetLayerDefn();
    if (poDefn == nullptr)
    {
        QOXDebug("ZEK", "GetLayerType() returns NULL !");
        return wkbUnknown;
    }
    return poDefn->GetGeomType();
}

int ZEKLayer::FindFieldIndex(const char *pszFieldName, int /* bExactMatch */)
{
    return GetLayerDefn()->GetFieldIndex(pszFieldName);
}

ZEKSpatialReference *ZEKLayer::GetSpatialRef()
{
    ZEKFeatureDefn *poDefn = GetLayerDefn();
    if (poDefn->GetGeomFieldCount() > 0)
    {
        return const_cast<ZEKSpatialReference *>(
            poDefn->GetGeomFieldDefn(0)->GetSpatialRef());
    }
    return nullptr;
}

const char *ZEKLayer::GetFIDColumn()
{
    return "";
}

const char *ZEKLayer::GetGeometryColumn()
{
    ZEKFeatureDefn *poDefn = GetLayerDefn();
    if (poDefn->GetGeomFieldCount() > 0)
        return poDefn->GetGeomFieldDefn(0)->GetNameRef();
    return "";
}

/* ------------------------------------------------------------------------ */
/*      Schema changes: refused unless the driver serves them               */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKLayer::Rename(const char *)
{
    QOXError(QE_Failure, QOXE_Unsupported,
             "Rename() not supported by this layer.");
    return ZEKERR_UNSUPPORTED_OPERATION;
}

ZEKErrorCode ZEKLayer::CreateField(ZEKFieldDefn *, int)
{
    QOXError(QE_Failure, QOXE_Unsupported,
             "CreateField() not supported by this layer.\n");
    return ZEKERR_UNSUPPORTED_OPERATION;
}

ZEKErrorCode ZEKLayer::DeleteField(int)
{
    QOXError(QE_Failure, QOXE_Unsupported,
             "DeleteField() not supported by this layer.\n");
    return ZEKERR_UNSUPPORTED_OPERATION;
}

ZEKErrorCode ZEKLayer::ReorderFields(int *)
{
    QOXError(QE_Failure, QOXE_Unsupported,
             "ReorderFields() not supported by this layer.\n");
    return ZEKERR_UNSUPPORTED_OPERATION;
}

ZEKErrorCode ZEKLayer::AlterFieldDefn(int, ZEKFieldDefn *, int)
{
    QOXError(QE_Failure, QOXE_Unsupported,
             "AlterFieldDefn() not supported by this layer.\n");
    return ZEKERR_UNSUPPORTED_OPERATION;
}

ZEKErrorCode ZEKLayer::CreateGeomField(ZEKGeomFieldDefn *, int)
{
    QOXError(QE_Failure, QOXE_Unsupported,
             "CreateGeomField() not supported by this layer.\n");
    return ZEKERR_UNSUPPORTED_OPERATION;
}

ZEKErrorCode ZEKLayer::ReorderField(int iOldFieldPos, int iNewFieldPos)
{
    const int nFieldCount = GetLayerDefn()->GetFieldCount();
    if (iOldFieldPos < 0 || iOldFieldPos >= nFieldCount ||
        iNewFieldPos < 0 || iNewFieldPos >= nFieldCount)
    {
        QOXError(QE_Failure, QOXE_Unsupported, "Invalid field index");
        return ZEKERR_FAILURE;
    }
    if (iNewFieldPos == iOldFieldPos)
        return ZEKERR_NONE;

    std::vector<int> anMap(nFieldCount);
    for (int i = 0; i < nFieldCount; i++)
        anMap[i] = i;
    if (iOldFieldPos < iNewFieldPos)
    {
        for (int i = iOldFieldPos; i < iNewFieldPos; i++)
            anMap[i] = i + 1;
        anMap[iNewFieldPos] = iOldFieldPos;
    }
    else
    {
        anMap[iNewFieldPos] = iOldFieldPos;
        for (int i = iNewFieldPos + 1; i <= iOldFieldPos; i++)
            anMap[i] = i - 1;
    }
    return ReorderFields(anMap.data());
}

ZEKErrorCode ZEKLayer::SetIgnoredFields(const char **papszFields)
{
    ZEKFeatureDefn *poDefn = GetLayerDefn();

    for (int i = 0; i < poDefn->GetFieldCount(); i++)
        poDefn->GetFieldDefn(i)->SetIgnored(false);
    for (int i = 0; i < poDefn->GetGeomFieldCount(); i++)
        poDefn->GetGeomFieldDefn(i)->SetIgnored(false);
    poDefn->SetStyleIgnored(false);

    if (papszFields == nullptr)
        return ZEKERR_NONE;

    for (const char **papszIter = papszFields; *papszIter != nullptr;
         ++papszIter)
    {
        const char *pszName = *papszIter;
        if (EQUAL(pszName, "ZEK_GEOMETRY"))
        {
            poDefn->SetGeometryIgnored(TRUE);
        }
        else if (EQUAL(pszName, "ZEK_STYLE"))
        {
            poDefn->SetStyleIgnored(true);
        }
        else
        {
            const int iField = poDefn->GetFieldIndex(pszName);
            if (iField >= 0)
            {
                poDefn->GetFieldDefn(iField)->SetIgnored(true);
                continue;
            }
            const int iGeomField = poDefn->GetGeomFieldIndex(pszName);
            if (iGeomField >= 0)
            {
                poDefn->GetGeomFieldDefn(iGeomField)->SetIgnored(true);
                continue;
            }
            return ZEKERR_FAILURE;
        }
    }
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKLayer::SyncToDisk()
{
    return ZEKERR_NONE;
}

/* ------------------------------------------------------------------------ */
/*      Style table                                                         */
/* ------------------------------------------------------------------------ */

ZEKStyleTable *ZEKLayer::GetStyleTable()
{
    return m_poLayerStyleTable;
}

void ZEKLayer::SetStyleTableDirectly(ZEKStyleTable *poStyleTable)
{
    delete m_poLayerStyleTable;
    m_poLayerStyleTable = poStyleTable;
}

void ZEKLayer::SetStyleTable(ZEKStyleTable *poStyleTable)
{
    delete m_poLayerStyleTable;
    m_poLayerStyleTable = poStyleTable ? poStyleTable->Clone() : nullptr;
}

/* ------------------------------------------------------------------------ */
/*      Transactions                                                        */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKLayer::StartTransaction()
{
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKLayer::CommitTransaction()
{
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKLayer::RollbackTransaction()
{
    return ZEKERR_UNSUPPORTED_OPERATION;
}

/* ------------------------------------------------------------------------ */
/*      Writing                                                             */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKLayer::ISetFeature(ZEKFeature *)
{
    return ZEKERR_UNSUPPORTED_OPERATION;
}

ZEKErrorCode ZEKLayer::ICreateFeature(ZEKFeature *)
{
    return ZEKERR_UNSUPPORTED_OPERATION;
}

ZEKErrorCode ZEKLayer::CreateFeature(ZEKFeature *poFeature)
{
    ConvertGeomsIfNecessary(poFeature);
    return ICreateFeature(poFeature);
}

ZEKErrorCode ZEKLayer::SetFeature(ZEKFeature *poFeature)
{
    ConvertGeomsIfNecessary(poFeature);
    return ISetFeature(poFeature);
}

void ZEKLayer::ConvertGeomsIfNecessary(ZEKFeature *poFeature)
{
    if (poFeature == nullptr)
        return;
    const bool bSupportsCurve = TestCapability("CurveGeometries") != FALSE;
    const bool bSupportsM = TestCapability("MeasuredGeometries") != FALSE;
    if (bSupportsCurve && bSupportsM)
        return;

    const int nGeomFieldCount =
        std::min(GetLayerDefn()->GetGeomFieldCount(),
                 poFeature->GetDefnRef()->GetGeomFieldCount());
    for (int i = 0; i < nGeomFieldCount; i++)
    {
        ZEKGeometry *poGeom = poFeature->GetGeomFieldRef(i);
        if (poGeom == nullptr)
            continue;
        if (!bSupportsM && ZEK_GT_HasM(poGeom->getGeometryType()))
            poGeom->setMeasured(FALSE);
        const ZEKwkbGeometryType eType = poGeom->getGeometryType();
        if (!bSupportsCurve && ZEK_GT_IsNonLinear(eType))
        {
            /* Converted on the plain kind, then given back its Z and M:
             * the factory matches the target kinds without dimensions. */
            ZEKGeometry *poLinear = ZEKGeometryFactory::forceTo(
                poFeature->StealGeometry(i),
                ZEK_GT_Flatten(ZEK_GT_GetLinear(eType)));
            if (poLinear != nullptr)
            {
                poLinear->set3D(ZEK_GT_HasZ(eType));
                poLinear->setMeasured(ZEK_GT_HasM(eType));
            }
            poFeature->SetGeomFieldDirectly(i, poLinear);
        }
    }
}

/* ------------------------------------------------------------------------ */
/*      Attribute index support                                             */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKLayer::InitializeIndexSupport(const char *pszPath)
{
    if (m_poAttrIndexSet != nullptr)
        return ZEKERR_NONE;

    m_poAttrIndexSet = ZEKCreateDefaultLayerIndex();
    const ZEKErrorCode eErr = m_poAttrIndexSet->Attach(pszPath, this);
    if (eErr != ZEKERR_NONE)
    {
        delete m_poAttrIndexSet;
        m_poAttrIndexSet = nullptr;
    }
    return eErr;
}

/* ------------------------------------------------------------------------ */
/*      Iteration                                                           */
/* ------------------------------------------------------------------------ */

ZEKLayer::FeatureIterator::FeatureIterator(ZEKLayer *poLayer, bool bStart)
    : m_poPrivate(new Private())
{
    m_poPrivate->poIterLayer = poLayer;
    if (!bStart)
        return;

    if (poLayer->m_poIterState->bIteratorActive)
    {
        m_poPrivate->bFailed = true;
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Only one feature iterator can be active at a time");
        return;
    }
    poLayer->ResetReading();
    m_poPrivate->poCurrentFeature.reset(poLayer->GetNextFeature());
    m_poPrivate->bAtEnd = m_poPrivate->poCurrentFeature == nullptr;
    poLayer->m_poIterState->bIteratorActive = true;
    m_poPrivate->bOwnsLayerFlag = true;
}

ZEKLayer::FeatureIterator::FeatureIterator(FeatureIterator &&oOther) noexcept
    : m_poPrivate(std::move(oOther.m_poPrivate))
{
}

ZEKLayer::FeatureIterator::~FeatureIterator()
{
    /* A moved-from iterator has no record left. */
    if (m_poPrivate == nullptr)
        return;
    if (!m_poPrivate->bFailed && m_poPrivate->bOwnsLayerFlag &&
        m_poPrivate->poIterLayer->m_poIterState != nullptr)
        m_poPrivate->poIterLayer->m_poIterState->bIteratorActive = false;
}

ZEKFeatureUniquePtr &ZEKLayer::FeatureIterator::operator*()
{
    return m_poPrivate->poCurrentFeature;
}

ZEKLayer::FeatureIterator &ZEKLayer::FeatureIterator::operator++()
{
    m_poPrivate->poCurrentFeature.reset(
        m_poPrivate->poIterLayer->GetNextFeature());
    m_poPrivate->bAtEnd = m_poPrivate->poCurrentFeature == nullptr;
    return *this;
}

bool ZEKLayer::FeatureIterator::operator!=(const FeatureIterator &it) const
{
    return m_poPrivate->bAtEnd != it.m_poPrivate->bAtEnd;
}

ZEKLayer::FeatureIterator ZEKLayer::begin()
{
    return {this, true};
}

ZEKLayer::FeatureIterator ZEKLayer::end()
{
    return {this, false};
}
