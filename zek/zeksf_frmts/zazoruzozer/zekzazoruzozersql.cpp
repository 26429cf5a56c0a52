/*
 * zekzazoruzozersql.cpp: the statements the file geodatabase answers
 * itself: layer definitions, documentation and index states, aggregates
 * of indexed fields and selections ordered by an indexed field.
 */
#include "zek_zazoruzozer.h"

#include "../mem/zek_mem.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "swq.h"

using namespace ZazoRuzoZER;

/* ------------------------------------------------------------------------ */
/*      Single-feature layer                                                */
/* ------------------------------------------------------------------------ */

ZEKZazoRuzoZERSingleFeatureLayer::ZEKZazoRuzoZERSingleFeatureLayer(
    const char *pszLayerName, const char *pszVal)
    : m_pszVal(pszVal ? QOXStrdup(pszVal) : nullptr),
      m_poFeatureDefn(new ZEKFeatureDefn(pszLayerName))
{
    SetDescription(m_poFeatureDefn->GetName());
    m_poFeatureDefn->Reference();
    ZEKFieldDefn oField("FIELD_1", ZFTString);
    m_poFeatureDefn->AddFieldDefn(&oField);
}

ZEKZazoRuzoZERSingleFeatureLayer::~ZEKZazoRuzoZERSingleFeatureLayer()
{
    QOXFree(m_pszVal);
    m_poFeatureDefn->Release();
}

ZEKFeature *ZEKZazoRuzoZERSingleFeatureLayer::GetNextFeature()
{
    if (m_iNextShapeId != 0)
        return nullptr;
    auto *poFeature = new ZEKFeature(m_poFeatureDefn);
    if (m_pszVal)
        poFeature->SetField(0, m_pszVal);
    poFeature->SetFID(m_iNextShapeId++);
    return poFeature;
}

/* ------------------------------------------------------------------------ */
/*      Index-ordered layer                                                 */
/* ------------------------------------------------------------------------ */

ZEKZazoRuzoZERSimpleSQLLayer::ZEKZazoRuzoZERSimpleSQLLayer(
    ZEKZazoRuzoZERLayer *poBaseLayer, FileGDBIterator *poIter,
    const swq_select &oSelect)
    : m_poBaseLayer(poBaseLayer), m_poIter(poIter), m_nOffset(oSelect.offset),
      m_nLimit(oSelect.limit)
{
    ZEKFeatureDefn *poBaseDefn = poBaseLayer->GetLayerDefn();
    if (oSelect.columns.size() == 1 &&
        strcmp(oSelect.columns[0].field_name, "*") == 0)
    {
        m_poFeatureDefn = poBaseDefn;
    }
    else
    {
        m_poFeatureDefn = new ZEKFeatureDefn(poBaseDefn->GetName());
        m_poFeatureDefn->SetGeomType(poBaseLayer->GetGeomType());
        if (m_poFeatureDefn->GetGeomType() != wkbNone &&
            poBaseDefn->GetGeomFieldCount() > 0)
        {
            m_poFeatureDefn->GetGeomFieldDefn(0)->SetName(
                poBaseLayer->GetGeometryColumn());
            m_poFeatureDefn->GetGeomFieldDefn(0)->SetSpatialRef(
                poBaseLayer->GetSpatialRef());
        }
        for (const auto &sCol : oSelect.columns)
        {
            if (strcmp(sCol.field_name, "*") == 0)
            {
                for (int i = 0; i < poBaseDefn->GetFieldCount(); i++)
                    m_poFeatureDefn->AddFieldDefn(poBaseDefn->GetFieldDefn(i));
            }
            else
            {
                m_poFeatureDefn->AddFieldDefn(poBaseDefn->GetFieldDefn(
                    poBaseDefn->GetFieldIndex(sCol.field_name)));
            }
        }
    }
    m_poFeatureDefn->Reference();
    SetDescription(m_poFeatureDefn->GetName());
    ResetReading();
}

ZEKZazoRuzoZERSimpleSQLLayer::~ZEKZazoRuzoZERSimpleSQLLayer()
{
    m_poFeatureDefn->Release();
    delete m_poIter;
}

void ZEKZazoRuzoZERSimpleSQLLayer::ResetReading()
{
    m_poIter->Rewind();
    m_nSkipped = 0;
    m_nIterated = 0;
}

ZEKFeature *ZEKZazoRuzoZERSimpleSQLLayer::GetFeature(VIntBig nFeatureId)
{
    ZEKFeature *poSrc = m_poBaseLayer->GetFeature(nFeatureId);
    if (poSrc == nullptr || m_poFeatureDefn == m_poBaseLayer->GetLayerDefn())
        return poSrc;
    auto *poFeature = new ZEKFeature(m_poFeatureDefn);
    poFeature->SetFrom(poSrc);
    poFeature->SetFID(poSrc->GetFID());
    delete poSrc;
    return poFeature;
}

ZEKFeature *ZEKZazoRuzoZERSimpleSQLLayer::GetNextFeature()
{
    while (m_nLimit < 0 || m_nIterated < m_nLimit)
    {
        const int iRow = m_poIter->GetNextRowInIndexOrder();
        if (iRow < 0)
            return nullptr;
        ZEKFeature *poFeature = GetFeature(iRow + 1);
        if (poFeature == nullptr)
            return nullptr;
        if (m_nOffset < 0 || m_nSkipped >= m_nOffset)
        {
            m_nIterated++;
            if ((m_poSpatialFilter == nullptr ||
                 FilterGeometry(poFeature->GetGeometryRef())) &&
                (m_poAttrFilter == nullptr ||
                 m_poAttrFilter->Evaluate(poFeature)))
                return poFeature;
            delete poFeature;
        }
        else
        {
            delete poFeature;
            m_nSkipped++;
        }
    }
    return nullptr;
}

VIntBig ZEKZazoRuzoZERSimpleSQLLayer::GetFeatureCount(int bForce)
{
    if (m_poSpatialFilter != nullptr || m_poAttrFilter != nullptr)
        return ZEKLayer::GetFeatureCount(bForce);
    VIntBig nCount = m_poIter->GetRowCount();
    if (m_nOffset > 0)
        nCount = nCount < m_nOffset ? 0 : nCount - m_nOffset;
    if (m_nLimit >= 0)
        nCount = std::min<VIntBig>(nCount, m_nLimit);
    return nCount;
}

int ZEKZazoRuzoZERSimpleSQLLayer::TestCapability(const char *pszCap)
{
    if (EQUAL(pszCap, "FastFeatureCount"))
        return m_poSpatialFilter == nullptr && m_poAttrFilter == nullptr;
    return EQUAL(pszCap, "FastGetExtent") || EQUAL(pszCap, "RandomRead") ||
           EQUAL(pszCap, "StringsAsUTF8");
}

/* ------------------------------------------------------------------------ */
/*      ExecuteSQL                                                          */
/* ------------------------------------------------------------------------ */

namespace
{

bool IsPlainQuery(const swq_select &oSelect)
{
    return oSelect.joins.empty() && oSelect.union_all_next == nullptr &&
           oSelect.table_defs.size() == 1 &&
           oSelect.query_mode != SWQM_DISTINCT_LIST;
}

const char *FunctionName(int nFunc)
{
    switch (nFunc)
    {
        case SWQCF_AVG:
            return "AVG";
        case SWQCF_MIN:
            return "MIN";
        case SWQCF_MAX:
            return "MAX";
        case SWQCF_COUNT:
            return "COUNT";
        case SWQCF_SUM:
            return "SUM";
        default:
            return "";
    }
}

bool HasCast(const swq_column_spec &sCol)
{
    return sCol.target_type != SWQ_OTHER ||
           (sCol.expr != nullptr && sCol.expr->node_kind == SNT_OPERATION &&
            sCol.expr->operation == SWQ_CAST);
}

}  // namespace

ZEKLayer *ZEKZazoRuzoZERDataSource::ExecuteAggregate(swq_select &oSelect)
{
    if (!IsPlainQuery(oSelect) || !oSelect.order_by.empty() ||
        oSelect.where_expr != nullptr)
        return nullptr;
    auto *poLayer = dynamic_cast<ZEKZazoRuzoZERLayer *>(
        GetLayerByName(oSelect.table_defs[0].table_name));
    if (poLayer == nullptr)
        return nullptr;

    std::unique_ptr<ZEKMemLayer> poMemLayer;
    for (const auto &sCol : oSelect.columns)
    {
        const int nFunc = sCol.summary_function;
        if (nFunc != SWQCF_AVG && nFunc != SWQCF_MIN && nFunc != SWQCF_MAX &&
            nFunc != SWQCF_COUNT && nFunc != SWQCF_SUM)
            return nullptr;
        if (sCol.distinct_flag || HasCast(sCol) || sCol.field_name == nullptr)
            return nullptr;
        const int iField =
            poLayer->GetLayerDefn()->GetFieldIndex(sCol.field_name);
        if (iField < 0)
            return nullptr;
        const ZEKFieldDefn *poFieldDefn =
            poLayer->GetLayerDefn()->GetFieldDefn(iField);
        if (nFunc == SWQCF_SUM && poFieldDefn->GetType() == ZFTDateTime)
            return nullptr;

        int eType = -1;
        ZEKField sValue;
        bool bHasValue = false;
        if (nFunc == SWQCF_MIN || nFunc == SWQCF_MAX)
        {
            const ZEKField *psValue = poLayer->GetIndexedMinMax(
                poFieldDefn, nFunc == SWQCF_MIN, eType);
            if (eType < 0)
                return nullptr;
            if (psValue)
            {
                sValue = *psValue;
                bHasValue = true;
            }
        }
        else
        {
            double dfMin = 0.0, dfMax = 0.0, dfSum = 0.0;
            int nCount = 0;
            if (!poLayer->GetIndexedMinMaxSumCount(poFieldDefn, dfMin, dfMax,
                                                   dfSum, nCount))
                return nullptr;
            if (nFunc == SWQCF_AVG)
            {
                if (nCount == 0)
                    eType = ZFTReal;
                else if (poFieldDefn->GetType() == ZFTDateTime)
                {
                    eType = ZFTDateTime;
                    FileGDBDoubleDateToZEKDate(dfSum / nCount, &sValue);
                    bHasValue = true;
                }
                else
                {
                    eType = ZFTReal;
                    sValue.Real = dfSum / nCount;
                    bHasValue = true;
                }
            }
            else if (nFunc == SWQCF_COUNT)
            {
                eType = ZFTInteger;
                sValue.Integer = nCount;
                bHasValue = true;
            }
            else
            {
                eType = ZFTReal;
                sValue.Real = dfSum;
                bHasValue = true;
            }
        }

        if (!poMemLayer)
        {
            poMemLayer.reset(new ZEKMemLayer("SELECT", nullptr, wkbNone));
            ZEKFeature oFeature(poMemLayer->GetLayerDefn());
            poMemLayer->CreateFeature(&oFeature);
        }
        ZEKFieldDefn oFieldDefn(
            QOXSPrintf("%s_%s", FunctionName(nFunc), sCol.field_name),
            static_cast<ZEKFieldType>(eType));
        poMemLayer->CreateField(&oFieldDefn);
        if (bHasValue)
        {
            std::unique_ptr<ZEKFeature> poFeature(poMemLayer->GetFeature(0));
            if (poFeature)
            {
                poFeature->SetField(
                    poMemLayer->GetLayerDefn()->GetFieldCount() - 1, &sValue);
                poMemLayer->SetFeature(poFeature.get());
            }
        }
    }
    if (!poMemLayer)
        return nullptr;
    QOXDebug("ZazoRuzoZER",
             "Using optimized MIN/MAX/SUM/AVG/COUNT implementation");
    m_bLastSQLUsedOptimizedImplementation = true;
    return poMemLayer.release();
}

ZEKLayer *ZEKZazoRuzoZERDataSource::ExecuteOrdered(swq_select &oSelect)
{
    if (!IsPlainQuery(oSelect) || oSelect.order_by.size() != 1)
        return nullptr;
    auto *poLayer = dynamic_cast<ZEKZazoRuzoZERLayer *>(
        GetLayerByName(oSelect.table_defs[0].table_name));
    if (poLayer == nullptr)
        return nullptr;
    const swq_sort_spec &sSort = oSelect.order_by[0];
    if (sSort.field_name == nullptr ||
        !poLayer->HasIndexForField(sSort.field_name))
        return nullptr;

    int nOp = -1;
    swq_expr_node *poValue = nullptr;
    if (oSelect.where_expr != nullptr)
    {
        const swq_expr_node *poWhere = oSelect.where_expr;
        if (poWhere->node_kind != SNT_OPERATION ||
            !(poWhere->operation == SWQ_EQ || poWhere->operation == SWQ_GE ||
              poWhere->operation == SWQ_LE || poWhere->operation == SWQ_LT ||
              poWhere->operation == SWQ_GT) ||
            poWhere->operand_count != 2)
            return nullptr;
        const swq_expr_node *poCol = poWhere->operands[0];
        if ((poCol->node_kind != SNT_COLUMN &&
             poCol->node_kind != SNT_CONSTANT) ||
            poCol->value_type != SWQ_STRING || poCol->string_value == nullptr ||
            !EQUAL(poCol->string_value, sSort.field_name) ||
            poWhere->operands[1]->node_kind != SNT_CONSTANT)
            return nullptr;
        nOp = poWhere->operation;
        poValue = poWhere->operands[1];
    }

    ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
    for (const auto &sCol : oSelect.columns)
    {
        if (sCol.summary_function != SWQCF_NONE || sCol.field_name == nullptr ||
            sCol.distinct_flag || HasCast(sCol))
            return nullptr;
        if (sCol.expr != nullptr && sCol.expr->node_kind != SNT_COLUMN)
            return nullptr;
        if (strcmp(sCol.field_name, "*") != 0 &&
            poDefn->GetFieldIndex(sCol.field_name) < 0)
            return nullptr;
    }

    FileGDBIterator *poIter = poLayer->BuildOrderedIterator(
        sSort.field_name, sSort.ascending != 0, nOp, poValue);
    if (poIter == nullptr)
        return nullptr;
    if (oSelect.where_expr == nullptr &&
        poIter->GetRowCount() != poLayer->GetFeatureCount(FALSE))
    {
        delete poIter;
        return nullptr;
    }
    QOXDebug("ZazoRuzoZER", "Using ZEKZazoRuzoZERSimpleSQLLayer");
    m_bLastSQLUsedOptimizedImplementation = true;
    return new ZEKZazoRuzoZERSimpleSQLLayer(poLayer, poIter, oSelect);
}

ZEKLayer *ZEKZazoRuzoZERDataSource::ExecuteSQL(const char *pszSQLCommand,
                                               ZEKGeometry *poSpatialFilter,
                                               const char *pszDialect)
{
    if (pszSQLCommand == nullptr)
        return nullptr;

    static const struct
    {
        const char *pszPrefix;
        const char *pszLayerName;
    } asSpecial[] = {
        {"GetLayerDefinition ", "LayerDefinition"},
        {"GetLayerMetadata ", "LayerMetadata"},
        {"GetLayerAttrIndexUse ", "LayerAttrIndexUse"},
        {"GetLayerSpatialIndexState ", "LayerSpatialIndexState"},
    };
    for (int i = 0; i < 4; i++)
    {
        const size_t nLen = strlen(asSpecial[i].pszPrefix);
        if (!EQUALN(pszSQLCommand, asSpecial[i].pszPrefix, nLen))
            continue;
        auto *poLayer = dynamic_cast<ZEKZazoRuzoZERLayer *>(
            GetLayerByName(pszSQLCommand + nLen));
        if (poLayer == nullptr)
            return nullptr;
        std::string osValue;
        switch (i)
        {
            case 0:
                osValue = poLayer->GetXMLDefinition();
                break;
            case 1:
                osValue = poLayer->GetXMLDocumentation();
                break;
            case 2:
                osValue = QOXSPrintf("%d", poLayer->GetAttrIndexUse());
                break;
            default:
                osValue = QOXSPrintf(
                    "%d", static_cast<int>(poLayer->GetSpatialIndexState()));
                break;
        }
        return new ZEKZazoRuzoZERSingleFeatureLayer(asSpecial[i].pszLayerName,
                                                    osValue.c_str());
    }
    if (EQUAL(pszSQLCommand, "GetLastSQLUsedOptimizedImplementation"))
    {
        return new ZEKZazoRuzoZERSingleFeatureLayer(
            "GetLastSQLUsedOptimizedImplementation",
            QOXSPrintf("%d", m_bLastSQLUsedOptimizedImplementation ? 1 : 0));
    }

    m_bLastSQLUsedOptimizedImplementation = false;

    if (STARTS_WITH_CI(pszSQLCommand, "SELECT ") &&
        (pszDialect == nullptr || pszDialect[0] == '\0' ||
         EQUAL(pszDialect, "ZEKSQL")) &&
        QOXTestBool(QOXGetConfigOption("ZAZORUZOZER_USE_INDEX", "YES")))
    {
        swq_select oSelect;
        if (oSelect.preparse(pszSQLCommand) != QE_None)
            return nullptr;
        if (ZEKLayer *poResult = ExecuteAggregate(oSelect))
            return poResult;
        if (ZEKLayer *poResult = ExecuteOrdered(oSelect))
            return poResult;
    }
    return VOXADataset::ExecuteSQL(pszSQLCommand, poSpatialFilter,
                                   pszDialect);
}
