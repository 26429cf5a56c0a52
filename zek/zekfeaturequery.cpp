/*
 * zekfeaturequery.cpp: compiled attribute filters. A WHERE expression is
 * compiled against the fields of one definition, then evaluated on
 * features or, for equality tests on indexed fields, answered from the
 * layer's attribute indexes.
 */
#include "zek_feature.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "swq.h"
#include "swq_plan_p.h"
#include "zek_attrind.h"
#include "zekfeature_p.h"
#include "zeksf_frmts.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{

swq_expr_node *ZEKFeatureFetcher(swq_expr_node *op, void *pFeatureIn);

/* Reads columns of features for the plan exactly as ZEKFeatureFetcher
 * does, without building a node; fields stored in the form asked for are
 * read in place. */
class ZEKFeatureColumnReader final : public swq_plan_column_reader
{
    const ZEKFeatureDefn *m_poCompiledDefn = nullptr;

  public:
    explicit ZEKFeatureColumnReader(const ZEKFeatureDefn *poDefn)
        : m_poCompiledDefn(poDefn)
    {
    }

    bool IsPure(const swq_expr_node *poColumn) override
    {
        /* Attribute fields read as numbers or as stored text never
         * report anything. */
        return poColumn->field_index >= 0 &&
               poColumn->field_index < m_poCompiledDefn->GetFieldCount();
    }

    void Read(const swq_expr_node *poColumn, void *pRecord,
              swq_plan_value &oOut) override;
};

void ZEKFeatureColumnReader::Read(const swq_expr_node *poColumn,
                                  void *pRecord, swq_plan_value &oOut)
{
    ZEKFeature *poFeature = static_cast<ZEKFeature *>(pRecord);
    ZEKFeatureDefn *poDefn = poFeature->GetDefnRef();
    const int nFieldCount = poDefn->GetFieldCount();

    int iField = poColumn->field_index;
    if (iField >= nFieldCount + ZEK_SPF_COUNT &&
        iField == nFieldCount + ZEK_SPF_COUNT + poDefn->GetGeomFieldCount())
        iField = nFieldCount + ZEK_SPF_FID;

    const bool bAttribute = iField >= 0 && iField < nFieldCount;
    const ZEKFieldDefn *poFDefn =
        bAttribute ? poDefn->GetFieldDefn(iField) : nullptr;
    const bool bHasValue = poFDefn != nullptr &&
                           poFeature->IsFieldSetAndNotNullUnsafe(iField);
    const ZEKFieldType eFieldType =
        poFDefn != nullptr ? poFDefn->GetType() : ZFTBinary;
    const ZEKField *psField =
        bAttribute ? poFeature->GetRawFieldRef(iField) : nullptr;

    oOut.nInt = 0;
    oOut.dfFloat = 0.0;
    oOut.pszText = nullptr;
    oOut.poNode = nullptr;
    switch (poColumn->value_type)
    {
        case SWQ_INTEGER:
        case SWQ_BOOLEAN:
            oOut.eType = SWQ_INTEGER;
            if (bAttribute && (!bHasValue || eFieldType == ZFTInteger))
                oOut.nInt = bHasValue ? psField->Integer : 0;
            else
                oOut.nInt = poFeature->GetFieldAsInteger(iField);
            break;
        case SWQ_INTEGER64:
            oOut.eType = SWQ_INTEGER64;
            if (bAttribute && (!bHasValue || eFieldType == ZFTInteger64))
                oOut.nInt = bHasValue ? psField->Integer64 : 0;
            else
                oOut.nInt = poFeature->GetFieldAsInteger64(iField);
            break;
        case SWQ_FLOAT:
            oOut.eType = SWQ_FLOAT;
            if (bAttribute && (!bHasValue || eFieldType == ZFTReal))
                oOut.dfFloat = bHasValue ? psField->Real : 0.0;
            else
                oOut.dfFloat = poFeature->GetFieldAsDouble(iField);
            break;
        default:
            /* Stored texts stay where they are: nothing changes the
             * feature while the plan runs. Made-up texts are copied, as
             * the feature keeps only the latest one. */
            oOut.eType = poColumn->value_type == SWQ_TIMESTAMP ? SWQ_TIMESTAMP
                                                               : SWQ_STRING;
            if (bAttribute && (!bHasValue || eFieldType == ZFTString))
            {
                oOut.pszText = (bHasValue && psField->String != nullptr)
                                   ? psField->String
                                   : "";
            }
            else
            {
                oOut.CopyText(poFeature->GetFieldAsString(iField));
            }
            break;
    }
    oOut.bNull = bAttribute ? !poFeature->IsFieldSetAndNotNullUnsafe(iField)
                            : !poFeature->IsFieldSetAndNotNull(iField);
}

}  // namespace

struct ZEKFeatureQuery::Plan
{
    ZEKFeatureColumnReader oReader;
    std::unique_ptr<swq_expr_plan> poPlan{};
    /* The frame is not shared: a call that finds it taken runs the node
     * evaluator. */
    std::atomic<bool> bBusy{false};

    explicit Plan(const ZEKFeatureDefn *poDefn) : oReader(poDefn)
    {
    }
};

ZEKFeatureQuery::ZEKFeatureQuery() = default;

ZEKFeatureQuery::~ZEKFeatureQuery()
{
    delete m_poPlan;
    delete pSWQExpr;
}

/* ------------------------------------------------------------------------ */
/*      Compile                                                             */
/* ------------------------------------------------------------------------ */

ZEKErrorCode
ZEKFeatureQuery::Compile(ZEKLayer *poLayer, const char *pszExpression,
                         int bCheck,
                         swq_custom_func_registrar *poCustomFuncRegistrar)
{
    const char *pszFIDColumn = poLayer->GetFIDColumn();
    if (pszFIDColumn != nullptr && pszFIDColumn[0] != '\0' &&
        !EQUAL(pszFIDColumn, "FID"))
    {
        const char *pszFID64 = poLayer->GetMetadataItem("ZLMD_FID64");
        const bool bFID64 = pszFID64 != nullptr && EQUAL(pszFID64, "YES");
        return Compile(poLayer->GetLayerDefn(), pszExpression, bCheck,
                       poCustomFuncRegistrar, pszFIDColumn, bFID64);
    }
    return Compile(poLayer->GetLayerDefn(), pszExpression, bCheck,
                   poCustomFuncRegistrar, nullptr, false);
}

ZEKErrorCode
ZEKFeatureQuery::Compile(ZEKFeatureDefn *poDefn, const char *pszExpression,
                         int bCheck,
                         swq_custom_func_registrar *poCustomFuncRegistrar)
{
    return Compile(poDefn, pszExpression, bCheck, poCustomFuncRegistrar,
                   nullptr, false);
}

ZEKErrorCode
ZEKFeatureQuery::Compile(ZEKFeatureDefn *poDefn, const char *pszExpression,
                         int bCheck,
                         swq_custom_func_registrar *poCustomFuncRegistrar,
                         const char *pszFIDColumnAlias, bool bFIDColumnIs64)
{
    delete m_poPlan;
    m_poPlan = nullptr;
    delete pSWQExpr;
    pSWQExpr = nullptr;

    const int nFieldCount = poDefn->GetFieldCount();
    const int nGeomFieldCount = poDefn->GetGeomFieldCount();
    const int nColumns = nFieldCount + ZEK_SPF_COUNT + nGeomFieldCount +
                         (pszFIDColumnAlias != nullptr ? 1 : 0);

    /* The compiler takes mutable name pointers; the texts stay ours. */
    std::vector<QOXString> aosNames;
    std::vector<swq_field_type> aeTypes;
    aosNames.reserve(nColumns);
    aeTypes.reserve(nColumns);

    for (int i = 0; i < nFieldCount; i++)
    {
        const ZEKFieldDefn *poField = poDefn->GetFieldDefn(i);
        aosNames.emplace_back(poField->GetNameRef());
        swq_field_type eType = SWQ_OTHER;
        switch (poField->GetType())
        {
            case ZFTInteger:
                eType = poField->GetSubType() == ZFSTBoolean ? SWQ_BOOLEAN
                                                             : SWQ_INTEGER;
                break;
            case ZFTInteger64:
                eType = poField->GetSubType() == ZFSTBoolean ? SWQ_BOOLEAN
                                                             : SWQ_INTEGER64;
                break;
            case ZFTReal:
                eType = SWQ_FLOAT;
                break;
            case ZFTString:
                eType = SWQ_STRING;
                break;
            case ZFTDate:
            case ZFTTime:
            case ZFTDateTime:
                eType = SWQ_TIMESTAMP;
                break;
            default:
                eType = SWQ_OTHER;
                break;
        }
        aeTypes.push_back(eType);
    }

    aosNames.emplace_back("FID");
    aeTypes.push_back(SWQ_INTEGER64);
    aosNames.emplace_back("ZEK_GEOMETRY");
    aeTypes.push_back(SWQ_STRING);
    aosNames.emplace_back("ZEK_STYLE");
    aeTypes.push_back(SWQ_STRING);
    aosNames.emplace_back("ZEK_GEOM_WKT");
    aeTypes.push_back(SWQ_STRING);
    aosNames.emplace_back("ZEK_GEOM_AREA");
    aeTypes.push_back(SWQ_FLOAT);

    for (int i = 0; i < nGeomFieldCount; i++)
    {
        const char *pszName = poDefn->GetGeomFieldDefn(i)->GetNameRef();
        aosNames.emplace_back(pszName[0] != '\0' ? pszName
                                                 : "_zek_geometry_");
        aeTypes.push_back(SWQ_GEOMETRY);
    }

    if (pszFIDColumnAlias != nullptr)
    {
        aosNames.emplace_back(pszFIDColumnAlias);
        aeTypes.push_back(bFIDColumnIs64 ? SWQ_INTEGER64 : SWQ_INTEGER);
    }

    std::vector<char *> apszNames;
    apszNames.reserve(aosNames.size());
    for (auto &osName : aosNames)
        apszNames.push_back(&osName[0]);

    poTargetDefn = poDefn;

    swq_expr_node *poExpr = nullptr;
    if (swq_expr_compile(pszExpression, nColumns, apszNames.data(),
                         aeTypes.data(), bCheck, poCustomFuncRegistrar,
                         &poExpr) != QE_None)
    {
        delete poExpr;
        return ZEKERR_CORRUPT_DATA;
    }
    pSWQExpr = poExpr;

    std::unique_ptr<Plan> poPlan(new Plan(poDefn));
    poPlan->poPlan =
        swq_expr_plan::Compile(pSWQExpr, &poPlan->oReader, ZEKFeatureFetcher);
    if (poPlan->poPlan != nullptr)
        m_poPlan = poPlan.release();
    return ZEKERR_NONE;
}

/* ------------------------------------------------------------------------ */
/*      Evaluate                                                            */
/* ------------------------------------------------------------------------ */

namespace
{

swq_expr_node *ZEKFeatureFetcher(swq_expr_node *op, void *pFeatureIn)
{
    ZEKFeature *poFeature = static_cast<ZEKFeature *>(pFeatureIn);
    const ZEKFeatureDefn *poDefn = poFeature->GetDefnRef();
    const int nFieldCount = poDefn->GetFieldCount();
    const int nGeomFieldCount = poDefn->GetGeomFieldCount();

    if (op->value_type == SWQ_GEOMETRY)
    {
        const int iSrcGeomField = op->field_index - nFieldCount - ZEK_SPF_COUNT;
        ZEKGeometry *poGeom = nullptr;
        if (iSrcGeomField >= 0 && iSrcGeomField < nGeomFieldCount)
            poGeom = poFeature->GetGeomFieldRef(iSrcGeomField);
        return new swq_expr_node(poGeom);
    }

    int iField = op->field_index;
    if (iField == nFieldCount + ZEK_SPF_COUNT + nGeomFieldCount)
        iField = nFieldCount + ZEK_SPF_FID;

    swq_expr_node *poRetNode = nullptr;
    switch (op->value_type)
    {
        case SWQ_INTEGER:
        case SWQ_BOOLEAN:
            poRetNode = new swq_expr_node(poFeature->GetFieldAsInteger(iField));
            break;
        case SWQ_INTEGER64:
            poRetNode = new swq_expr_node(
                static_cast<int64_t>(poFeature->GetFieldAsInteger64(iField)));
            break;
        case SWQ_FLOAT:
            poRetNode = new swq_expr_node(poFeature->GetFieldAsDouble(iField));
            break;
        case SWQ_TIMESTAMP:
            poRetNode = new swq_expr_node(poFeature->GetFieldAsString(iField));
            poRetNode->MarkAsTimestamp();
            break;
        default:
            poRetNode = new swq_expr_node(poFeature->GetFieldAsString(iField));
            break;
    }
    poRetNode->is_null = !poFeature->IsFieldSetAndNotNull(iField);
    return poRetNode;
}

}  // namespace

int ZEKFeatureQuery::Evaluate(ZEKFeature *poFeature)
{
    if (pSWQExpr == nullptr)
        return FALSE;

    if (m_poPlan != nullptr && !m_poPlan->bBusy.exchange(true))
    {
        const swq_plan_value *poValue = m_poPlan->poPlan->Evaluate(poFeature);
        const bool bPass =
            poValue != nullptr &&
            (poValue->eType == SWQ_INTEGER ||
             poValue->eType == SWQ_INTEGER64 ||
             poValue->eType == SWQ_BOOLEAN) &&
            static_cast<uint32_t>(static_cast<uint64_t>(poValue->nInt)) != 0;
        m_poPlan->bBusy.store(false);
        return bPass ? TRUE : FALSE;
    }

    swq_expr_node *poResult = pSWQExpr->Evaluate(ZEKFeatureFetcher, poFeature);
    if (poResult == nullptr)
        return FALSE;

    bool bLogicalResult = false;
    if (poResult->value_type == SWQ_INTEGER ||
        poResult->value_type == SWQ_INTEGER64 ||
        poResult->value_type == SWQ_BOOLEAN)
    {
        bLogicalResult = static_cast<uint32_t>(
                             static_cast<uint64_t>(poResult->int_value)) != 0;
    }
    delete poResult;
    return bLogicalResult ? TRUE : FALSE;
}

/* ------------------------------------------------------------------------ */
/*      Index support                                                       */
/* ------------------------------------------------------------------------ */

/* The FID column alias sits after every other column; it reads the FID. */
int ZEKFeatureQuery::MapFieldIndex(int iField) const
{
    if (poTargetDefn == nullptr)
        return iField;
    const int nFieldCount = poTargetDefn->GetFieldCount();
    if (iField ==
        nFieldCount + ZEK_SPF_COUNT + poTargetDefn->GetGeomFieldCount())
        return nFieldCount + ZEK_SPF_FID;
    return iField;
}

namespace
{

bool ZEKIsIndexableComparison(const swq_expr_node *poExpr)
{
    if (poExpr->node_kind != SNT_OPERATION)
        return false;
    if (poExpr->operation != SWQ_EQ && poExpr->operation != SWQ_IN)
        return false;
    if (poExpr->operand_count < 2)
        return false;
    if (poExpr->operands[0]->node_kind != SNT_COLUMN)
        return false;
    /* Every value looked up must be a constant: a column among the IN
     * values has no single key. */
    for (int i = 1; i < poExpr->operand_count; i++)
    {
        if (poExpr->operands[i]->node_kind != SNT_CONSTANT)
            return false;
    }
    return true;
}

/* The key of a constant in the form of the field's type, false when the
 * constant can match no value of that type the way the scan compares
 * (NULL, a fractional or out-of-range number, a text against a number):
 * then the index cannot stand in for the scan. */
bool ZEKBuildIndexKey(const swq_expr_node *poValue, ZEKFieldType eType,
                      ZEKField *psKey)
{
    if (poValue->is_null)
        return false;
    const swq_field_type eValueType = poValue->value_type;
    const bool bIntegerValue = eValueType == SWQ_INTEGER ||
                               eValueType == SWQ_INTEGER64 ||
                               eValueType == SWQ_BOOLEAN;
    switch (eType)
    {
        case ZFTInteger:
        case ZFTInteger64:
        {
            int64_t nValue = 0;
            if (eValueType == SWQ_FLOAT)
            {
                const double dfValue = poValue->float_value;
                if (!(dfValue >= -9.2233720368547758e18 &&
                      dfValue < 9.2233720368547758e18) ||
                    std::trunc(dfValue) != dfValue)
                    return false;
                nValue = static_cast<int64_t>(dfValue);
            }
            else if (bIntegerValue)
            {
                nValue = poValue->int_value;
            }
            else
            {
                return false;
            }
            if (eType == ZFTInteger)
            {
                if (nValue < std::numeric_limits<int>::min() ||
                    nValue > std::numeric_limits<int>::max())
                    return false;
                psKey->Integer = static_cast<int>(nValue);
            }
            else
            {
                psKey->Integer64 = nValue;
            }
            return true;
        }
        case ZFTReal:
            if (eValueType == SWQ_FLOAT)
                psKey->Real = poValue->float_value;
            else if (bIntegerValue)
                psKey->Real = static_cast<double>(poValue->int_value);
            else
                return false;
            return true;
        case ZFTString:
            if (eValueType != SWQ_STRING || poValue->string_value == nullptr)
                return false;
            psKey->String = poValue->string_value;
            return true;
        default:
            return false;
    }
}

/* Both lists ascending and terminated by -1; the result too. */
VIntBig *ZEKOrFIDLists(const VIntBig *panList1, VIntBig nCount1,
                       const VIntBig *panList2, VIntBig nCount2,
                       VIntBig &nFIDCount)
{
    VIntBig *panResult = static_cast<VIntBig *>(QOXMalloc(
        static_cast<size_t>(nCount1 + nCount2 + 1) * sizeof(VIntBig)));
    nFIDCount = 0;
    if (panResult == nullptr)
        return nullptr;
    VIntBig i = 0;
    VIntBig j = 0;
    while (i < nCount1 || j < nCount2)
    {
        if (j == nCount2 || (i < nCount1 && panList1[i] < panList2[j]))
            panResult[nFIDCount++] = panList1[i++];
        else if (i == nCount1 || panList2[j] < panList1[i])
            panResult[nFIDCount++] = panList2[j++];
        else
        {
            panResult[nFIDCount++] = panList1[i++];
            j++;
        }
    }
    panResult[nFIDCount] = -1;
    return panResult;
}

VIntBig *ZEKAndFIDLists(const VIntBig *panList1, VIntBig nCount1,
                        const VIntBig *panList2, VIntBig nCount2,
                        VIntBig &nFIDCount)
{
    VIntBig *panResult = static_cast<VIntBig *>(QOXMalloc(
        static_cast<size_t>(std::max(nCount1, nCount2) + 1) *
        sizeof(VIntBig)));
    nFIDCount = 0;
    if (panResult == nullptr)
        return nullptr;
    VIntBig i = 0;
    VIntBig j = 0;
    while (i < nCount1 && j < nCount2)
    {
        if (panList1[i] < panList2[j])
            i++;
        else if (panList2[j] < panList1[i])
            j++;
        else
        {
            panResult[nFIDCount++] = panList1[i];
            i++;
            j++;
        }
    }
    panResult[nFIDCount] = -1;
    return panResult;
}

}  // namespace

int ZEKFeatureQuery::CanUseIndex(ZEKLayer *poLayer)
{
    if (pSWQExpr == nullptr || poLayer->GetIndex() == nullptr)
        return FALSE;
    return CanUseIndex(pSWQExpr, poLayer);
}

int ZEKFeatureQuery::CanUseIndex(const swq_expr_node *poExpr,
                                 ZEKLayer *poLayer)
{
    if (poExpr->node_kind != SNT_OPERATION)
        return FALSE;

    if ((poExpr->operation == SWQ_OR || poExpr->operation == SWQ_AND) &&
        poExpr->operand_count == 2)
    {
        return CanUseIndex(poExpr->operands[0], poLayer) &&
               CanUseIndex(poExpr->operands[1], poLayer);
    }

    if (!ZEKIsIndexableComparison(poExpr))
        return FALSE;

    ZEKAttrIndex *poIndex = poLayer->GetIndex()->GetIndexOfField(
        MapFieldIndex(poExpr->operands[0]->field_index));
    return poIndex != nullptr;
}

VIntBig *ZEKFeatureQuery::EvaluateAgainstIndices(ZEKLayer *poLayer,
                                                 ZEKErrorCode *peErr)
{
    if (peErr != nullptr)
        *peErr = ZEKERR_NONE;
    if (pSWQExpr == nullptr || poLayer->GetIndex() == nullptr)
        return nullptr;

    VIntBig nFIDCount = 0;
    return EvaluateAgainstIndices(pSWQExpr, poLayer, nFIDCount);
}

VIntBig *ZEKFeatureQuery::EvaluateAgainstIndices(const swq_expr_node *poExpr,
                                                 ZEKLayer *poLayer,
                                                 VIntBig &nFIDCount)
{
    nFIDCount = 0;
    if (poExpr->node_kind != SNT_OPERATION)
        return nullptr;

    if ((poExpr->operation == SWQ_OR || poExpr->operation == SWQ_AND) &&
        poExpr->operand_count == 2)
    {
        VIntBig nCount1 = 0;
        VIntBig *panList1 =
            EvaluateAgainstIndices(poExpr->operands[0], poLayer, nCount1);
        if (panList1 == nullptr)
            return nullptr;
        VIntBig nCount2 = 0;
        VIntBig *panList2 =
            EvaluateAgainstIndices(poExpr->operands[1], poLayer, nCount2);
        if (panList2 == nullptr)
        {
            QOXFree(panList1);
            return nullptr;
        }
        VIntBig *panResult =
            poExpr->operation == SWQ_OR
                ? ZEKOrFIDLists(panList1, nCount1, panList2, nCount2,
                                nFIDCount)
                : ZEKAndFIDLists(panList1, nCount1, panList2, nCount2,
                                 nFIDCount);
        QOXFree(panList1);
        QOXFree(panList2);
        return panResult;
    }

    if (!ZEKIsIndexableComparison(poExpr))
        return nullptr;

    const int iField = MapFieldIndex(poExpr->operands[0]->field_index);
    ZEKAttrIndex *poIndex = poLayer->GetIndex()->GetIndexOfField(iField);
    if (poIndex == nullptr)
        return nullptr;

    /* The key types come from the layer's own definition: an index only
     * exists for its attribute fields. */
    ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
    if (iField < 0 || iField >= poDefn->GetFieldCount())
        return nullptr;
    const ZEKFieldType eType = poDefn->GetFieldDefn(iField)->GetType();

    std::vector<ZEKField> asKeys;
    const int nValues = poExpr->operation == SWQ_EQ ? 1
                                                    : poExpr->operand_count - 1;
    for (int i = 0; i < nValues; i++)
    {
        ZEKField sKey;
        memset(&sKey, 0, sizeof(sKey));
        if (!ZEKBuildIndexKey(poExpr->operands[i + 1], eType, &sKey))
            return nullptr;
        asKeys.push_back(sKey);
    }

    VIntBig *panFIDs = nullptr;
    int nCount = 0;
    int nLength = 0;
    for (const ZEKField &sKey : asKeys)
    {
        VIntBig *panNew = poIndex->FindAll(&sKey, panFIDs, &nCount, &nLength);
        if (panNew == nullptr)
        {
            QOXFree(panFIDs);
            return nullptr;
        }
        panFIDs = panNew;
    }
    if (panFIDs == nullptr)
        return nullptr;

    if (nCount > 1)
        std::sort(panFIDs, panFIDs + nCount);
    nFIDCount = nCount;
    return panFIDs;
}

/* ------------------------------------------------------------------------ */
/*      Used fields                                                         */
/* ------------------------------------------------------------------------ */

char **ZEKFeatureQuery::FieldCollector(const swq_expr_node *poExpr,
                                       char **papszList)
{
    if (poExpr->node_kind == SNT_COLUMN)
    {
        if (poExpr->table_index != 0)
        {
            QSLDestroy(papszList);
            return nullptr;
        }

        const int iField = MapFieldIndex(poExpr->field_index);
        const int nFieldCount = poTargetDefn->GetFieldCount();
        const char *pszFieldName = nullptr;
        if (iField >= 0 && iField < nFieldCount)
        {
            pszFieldName = poTargetDefn->GetFieldDefn(iField)->GetNameRef();
        }
        else if (iField >= nFieldCount &&
                 iField < nFieldCount + ZEK_SPF_COUNT)
        {
            static const char *const apszSpecialNames[ZEK_SPF_COUNT] = {
                "FID", "ZEK_GEOMETRY", "ZEK_STYLE", "ZEK_GEOM_WKT",
                "ZEK_GEOM_AREA"};
            pszFieldName = apszSpecialNames[iField - nFieldCount];
        }
        else
        {
            QSLDestroy(papszList);
            return nullptr;
        }

        if (QSLFindString(papszList, pszFieldName) == -1)
            papszList = QSLAddString(papszList, pszFieldName);
    }
    else if (poExpr->node_kind == SNT_OPERATION)
    {
        for (int i = 0; i < poExpr->operand_count; i++)
            papszList = FieldCollector(poExpr->operands[i], papszList);
    }
    return papszList;
}

char **ZEKFeatureQuery::GetUsedFields()
{
    if (pSWQExpr == nullptr || poTargetDefn == nullptr)
        return nullptr;
    return FieldCollector(pSWQExpr, nullptr);
}
