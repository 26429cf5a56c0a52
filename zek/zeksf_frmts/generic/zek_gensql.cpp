/*
 * zek_gensql.cpp: the result layer of a SELECT in the built-in dialect.
 *
 * Recordset mode translates the features of the FROM layer one by one,
 * fetching joined values by attribute queries on the secondary layers;
 * ORDER BY is served by an in-memory index of the FROM layer's FIDs.
 * Summary record mode serves one feature of column summaries and distinct
 * list mode one feature per distinct value. The WHERE clause, the spatial
 * filter and the list of unused fields are pushed down to the source
 * layers where they can be.
 */
#include "zek_gensql.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_time.h"
#include "voxa.h"
#include "zek_date.h"
#include "zek_geometry.h"
#include "zek_spatialref.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <new>
#include <set>

namespace
{

constexpr int kSpecialFieldCount = 5;

const char *const kSpecialFieldNames[kSpecialFieldCount] = {
    "FID", "ZEK_GEOMETRY", "ZEK_STYLE", "ZEK_GEOM_WKT", "ZEK_GEOM_AREA"};

const swq_field_type kSpecialFieldTypes[kSpecialFieldCount] = {
    SWQ_INTEGER, SWQ_STRING, SWQ_STRING, SWQ_STRING, SWQ_FLOAT};

bool IsDateTimeSWQType(swq_field_type eType)
{
    return eType == SWQ_DATE || eType == SWQ_TIME || eType == SWQ_TIMESTAMP;
}

bool IsGeometryColumn(const swq_column_spec &sCol)
{
    return sCol.summary_function != SWQCF_COUNT &&
           (sCol.field_type == SWQ_GEOMETRY ||
            sCol.target_type == SWQ_GEOMETRY);
}

bool LayerHasFID64(ZEKLayer *poLayer)
{
    const char *pszFID64 = poLayer->GetMetadataItem("ZLMD_FID64");
    return pszFID64 != nullptr && EQUAL(pszFID64, "YES");
}

bool RawIsMarker(const ZEKField &sField)
{
    return (sField.Set.nMarker1 == ZEK_UNSET_MARKER &&
            sField.Set.nMarker2 == ZEK_UNSET_MARKER &&
            sField.Set.nMarker3 == ZEK_UNSET_MARKER) ||
           (sField.Set.nMarker1 == ZEK_NULL_MARKER &&
            sField.Set.nMarker2 == ZEK_NULL_MARKER &&
            sField.Set.nMarker3 == ZEK_NULL_MARKER);
}

void RawSetUnset(ZEKField &sField)
{
    sField.Set.nMarker1 = ZEK_UNSET_MARKER;
    sField.Set.nMarker2 = ZEK_UNSET_MARKER;
    sField.Set.nMarker3 = ZEK_UNSET_MARKER;
}

/* Does the tree refer, in table 0, to a field id within [nFirst, nLast]? */
bool RefersToFieldRange(const swq_expr_node *poNode, int nFirst, int nLast)
{
    if (poNode == nullptr)
        return false;
    if (poNode->node_kind == SNT_COLUMN)
        return poNode->table_index == 0 && poNode->field_index >= nFirst &&
               poNode->field_index <= nLast;
    if (poNode->node_kind == SNT_OPERATION)
    {
        for (int i = 0; i < poNode->operand_count; i++)
        {
            if (RefersToFieldRange(poNode->operands[i], nFirst, nLast))
                return true;
        }
    }
    return false;
}

/* Does the tree need the first geometry of a table-0 feature? That is the
 * first geometry field itself or a special field computed from it. */
bool NeedsFirstGeometry(const swq_expr_node *poNode, int nBase)
{
    if (poNode == nullptr)
        return false;
    if (poNode->node_kind == SNT_COLUMN)
    {
        if (poNode->table_index != 0)
            return false;
        const int iField = poNode->field_index;
        return iField == nBase + kSpecialFieldCount ||
               iField == nBase + 1 || iField == nBase + 3 ||
               iField == nBase + 4;
    }
    if (poNode->node_kind == SNT_OPERATION)
    {
        for (int i = 0; i < poNode->operand_count; i++)
        {
            if (NeedsFirstGeometry(poNode->operands[i], nBase))
                return true;
        }
    }
    return false;
}

swq_expr_node *MakeNullNode(swq_field_type eType)
{
    swq_expr_node *poNode =
        new swq_expr_node(static_cast<const char *>(nullptr));
    poNode->value_type = eType;
    poNode->is_null = TRUE;
    return poNode;
}

/* Field fetcher over the list of features of one result row: index 0 the
 * source feature, then one joined feature (or none) per table. */
swq_expr_node *JoinFieldFetcher(swq_expr_node *op, void *pRecord)
{
    const auto *papoFeatures =
        static_cast<const std::vector<ZEKFeature *> *>(pRecord);
    if (op->table_index < 0 ||
        op->table_index >= static_cast<int>(papoFeatures->size()))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Request for unexpected table_index (%d) in field fetcher.",
                 op->table_index);
        return nullptr;
    }

    ZEKFeature *poFeature = (*papoFeatures)[op->table_index];
    const int iField = op->field_index;

    if (op->value_type == SWQ_GEOMETRY)
    {
        if (poFeature == nullptr)
            return new swq_expr_node(static_cast<ZEKGeometry *>(nullptr));
        const int iGeomField =
            iField - poFeature->GetFieldCount() - kSpecialFieldCount;
        return new swq_expr_node(poFeature->GetGeomFieldRef(iGeomField));
    }

    if (poFeature == nullptr || !poFeature->IsFieldSetAndNotNull(iField))
        return MakeNullNode(op->value_type);

    switch (op->value_type)
    {
        case SWQ_INTEGER:
        case SWQ_BOOLEAN:
        {
            swq_expr_node *poNode =
                new swq_expr_node(poFeature->GetFieldAsInteger(iField));
            poNode->value_type = op->value_type;
            return poNode;
        }
        case SWQ_INTEGER64:
            return new swq_expr_node(
                static_cast<int64_t>(poFeature->GetFieldAsInteger64(iField)));
        case SWQ_FLOAT:
            return new swq_expr_node(poFeature->GetFieldAsDouble(iField));
        default:
        {
            swq_expr_node *poNode =
                new swq_expr_node(poFeature->GetFieldAsString(iField));
            if (IsDateTimeSWQType(op->value_type))
                poNode->value_type = op->value_type;
            return poNode;
        }
    }
}

bool EvaluatesTrue(swq_expr_node *poExpr, std::vector<ZEKFeature *> &apo)
{
    std::unique_ptr<swq_expr_node> poResult(
        poExpr->Evaluate(JoinFieldFetcher, &apo));
    return poResult != nullptr && !poResult->is_null &&
           poResult->int_value != 0;
}

ZEKGeometry *ForceGeometryType(ZEKGeometry *poGeom,
                               ZEKwkbGeometryType eForcedType)
{
    const ZEKwkbGeometryType eForced = ZEK_GT_Flatten(eForcedType);
    const ZEKwkbGeometryType eGeom =
        ZEK_GT_Flatten(poGeom->getGeometryType());
    if (eForced == wkbMultiPolygon && eGeom == wkbPolygon)
        return ZEKGeometryFactory::forceToMultiPolygon(poGeom);
    if (eForced == wkbPolygon &&
        (eGeom == wkbMultiPolygon || eGeom == wkbGeometryCollection))
        return ZEKGeometryFactory::forceToPolygon(poGeom);
    if (eForced == wkbMultiLineString && eGeom == wkbLineString)
        return ZEKGeometryFactory::forceToMultiLineString(poGeom);
    if (eForced == wkbLineString &&
        (eGeom == wkbMultiLineString || eGeom == wkbGeometryCollection))
        return ZEKGeometryFactory::forceToLineString(poGeom);
    return poGeom;
}

int CompareKey(ZEKFieldType eKind, const ZEKField &a, const ZEKField &b)
{
    const bool bANull = RawIsMarker(a);
    const bool bBNull = RawIsMarker(b);
    if (bANull || bBNull)
    {
        if (bANull && bBNull)
            return 0;
        return bANull ? -1 : 1;
    }
    switch (eKind)
    {
        case ZFTInteger:
            return a.Integer < b.Integer ? -1 : a.Integer > b.Integer ? 1 : 0;
        case ZFTInteger64:
            return a.Integer64 < b.Integer64   ? -1
                   : a.Integer64 > b.Integer64 ? 1
                                               : 0;
        case ZFTReal:
            return a.Real < b.Real ? -1 : a.Real > b.Real ? 1 : 0;
        case ZFTString:
        {
            const int nCmp = strcmp(a.String, b.String);
            return nCmp < 0 ? -1 : nCmp > 0 ? 1 : 0;
        }
        case ZFTDate:
        case ZFTTime:
        case ZFTDateTime:
            return ZEKCompareDateTimeFields(a, b);
        default:
            return 0;
    }
}

}  // namespace

ZEKGenSQLGeomFieldDefn::~ZEKGenSQLGeomFieldDefn() = default;

/* ------------------------------------------------------------------------ */
/*      Construction                                                        */
/* ------------------------------------------------------------------------ */

ZEKGenSQLResultsLayer::ZEKGenSQLResultsLayer(VOXADataset *poSrcDS,
                                             swq_select *poSelect,
                                             ZEKGeometry *poSpatialFilter,
                                             const char *pszWHERE,
                                             const char *pszDialect)
    : src_dataset(poSrcDS), select(poSelect)
{
    for (const swq_table_def &sTable : select->table_defs)
    {
        VOXADataset *poTableDS = src_dataset;
        if (sTable.datasource != nullptr)
        {
            poTableDS = VOXADataset::FromHandle(
                VOXAOpenEx(sTable.datasource, VOXA_OF_VECTOR | VOXA_OF_SHARED,
                           nullptr, nullptr, nullptr));
            if (poTableDS == nullptr)
            {
                if (QOXGetLastErrorMsg()[0] == '\0')
                    QOXError(QE_Failure, QOXE_Generic,
                             "Unable to open secondary datasource\n`%s' "
                             "required by JOIN.",
                             sTable.datasource);
                break;
            }
            extra_datasets.push_back(poTableDS);
        }
        ZEKLayer *poLayer = poTableDS->GetLayerByName(sTable.table_name);
        if (poLayer == nullptr)
            break;
        table_layers.push_back(poLayer);
    }

    /* The definition exists even when a table is missing, so that the layer
     * stays usable (and empty). */
    const char *pszName = select->table_defs.empty()
                              ? ""
                              : select->table_defs[0].table_alias;
    result_defn = new ZEKFeatureDefn(pszName);
    result_defn->SetGeomType(wkbNone);
    result_defn->Reference();
    SetDescription(result_defn->GetName());

    if (table_layers.size() != select->table_defs.size() ||
        table_layers.empty())
    {
        table_layers.clear();
        return;
    }

    src_layer = table_layers[0];
    SetMetadata(src_layer->GetMetadata("NATIVE_DATA"), "NATIVE_DATA");

    special_field_base = src_layer->GetLayerDefn()->GetFieldCount();

    if (pszWHERE != nullptr)
    {
        const bool bWhereOnSpecialField =
            pszDialect != nullptr && EQUAL(pszDialect, "ZEKSQL") &&
            RefersToFieldRange(select->where_expr, special_field_base,
                               special_field_base + kSpecialFieldCount - 1);
        if (!bWhereOnSpecialField)
            where_text = QOXStrdup(pszWHERE);
    }

    BuildResultFields();
    AddImplicitGeometry();

    ZEKFeatureDefn *poSrcDefn = src_layer->GetLayerDefn();
    for (const swq_sort_spec &sSort : select->order_by)
    {
        const int iField = sSort.field_index;
        ZEKFieldType eKind = ZFTBinary; /* compares as equal */
        if (iField >= 0 && iField < special_field_base)
            eKind = poSrcDefn->GetFieldDefn(iField)->GetType();
        else if (iField >= special_field_base &&
                 iField < special_field_base + kSpecialFieldCount)
        {
            switch (kSpecialFieldTypes[iField - special_field_base])
            {
                case SWQ_INTEGER:
                case SWQ_INTEGER64:
                    eKind = ZFTInteger64;
                    break;
                case SWQ_FLOAT:
                    eKind = ZFTReal;
                    break;
                default:
                    eKind = ZFTString;
                    break;
            }
        }
        m_aeSortKind.push_back(eKind);
    }

    if (poSpatialFilter != nullptr)
        SetSpatialFilter(poSpatialFilter);

    ResetReading();
    AnnounceIgnoredFields();

    /* A WHERE that stays here is evaluated on result features in recordset
     * mode; the summary modes evaluate the statement's own expression on
     * source features while they accumulate. */
    if (select->where_expr != nullptr && where_text == nullptr &&
        pszWHERE != nullptr && select->query_mode == SWQM_RECORDSET)
        ZEKLayer::SetAttributeFilter(pszWHERE);
}

void ZEKGenSQLResultsLayer::BuildResultFields()
{
    for (size_t iCol = 0; iCol < select->columns.size(); iCol++)
    {
        swq_column_spec &sCol = select->columns[iCol];
        const int iField = sCol.field_index;

        ZEKFeatureDefn *poLayerDefn = nullptr;
        if (sCol.table_index >= 0 &&
            sCol.table_index < static_cast<int>(table_layers.size()))
            poLayerDefn = table_layers[sCol.table_index]->GetLayerDefn();

        const ZEKFieldDefn *poSrcFDefn = nullptr;
        const ZEKGeomFieldDefn *poSrcGFDefn = nullptr;
        int iSrcGeomField = -1;
        if (poLayerDefn != nullptr && iField >= 0)
        {
            const int nFieldCount = poLayerDefn->GetFieldCount();
            if (iField < nFieldCount)
                poSrcFDefn = poLayerDefn->GetFieldDefn(iField);
            else if (iField >= nFieldCount + kSpecialFieldCount &&
                     iField < nFieldCount + kSpecialFieldCount +
                                  poLayerDefn->GetGeomFieldCount())
            {
                iSrcGeomField = iField - nFieldCount - kSpecialFieldCount;
                poSrcGFDefn = poLayerDefn->GetGeomFieldDefn(iSrcGeomField);
            }
        }

        const bool bGeom = IsGeometryColumn(sCol);
        if (!bGeom &&
            (sCol.field_name == nullptr || sCol.field_name[0] == '\0'))
        {
            QOXFree(sCol.field_name);
            sCol.field_name = QOXStrdup(
                QOXOPrintf("FIELD_%d", result_defn->GetFieldCount() + 1)
                    .c_str());
        }

        QOXString osName;
        if (sCol.field_alias != nullptr)
            osName = sCol.field_alias;
        else if (sCol.summary_function != SWQCF_NONE)
        {
            const swq_operation *poOp = swq_op_registrar::GetOperator(
                static_cast<swq_op>(sCol.summary_function));
            osName = QOXOPrintf("%s_%s", poOp != nullptr ? poOp->name : "",
                                sCol.field_name);
        }
        else if (sCol.table_name != nullptr && sCol.table_name[0] != '\0')
            osName = QOXOPrintf("%s.%s", sCol.table_name, sCol.field_name);
        else
            osName = sCol.field_name;

        if (bGeom)
        {
            auto poGFDefn = std::unique_ptr<ZEKGenSQLGeomFieldDefn>(
                new ZEKGenSQLGeomFieldDefn(osName.c_str(), wkbUnknown));
            int iMap = -1;
            if (poSrcGFDefn != nullptr)
            {
                poGFDefn->SetType(poSrcGFDefn->GetType());
                const ZEKSpatialReference *poSRS =
                    poSrcGFDefn->GetSpatialRef();
                if (sCol.table_index == 0)
                {
                    iMap = iSrcGeomField;
                    if (poSRS == nullptr && iSrcGeomField == 0 &&
                        poLayerDefn->GetGeomFieldCount() == 1)
                        poSRS = src_layer->GetSpatialRef();
                }
                poGFDefn->SetSpatialRef(poSRS);
            }
            if (sCol.target_type == SWQ_GEOMETRY &&
                sCol.geometry_type != wkbUnknown)
            {
                poGFDefn->SetType(sCol.geometry_type);
                poGFDefn->force_geom_type = TRUE;
            }
            if (sCol.srid > 0)
            {
                ZEKSpatialReference *poSRS = new ZEKSpatialReference();
                poSRS->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
                if (poSRS->importFromEPSG(sCol.srid) == ZEKERR_NONE)
                    poGFDefn->SetSpatialRef(poSRS);
                poSRS->Release();
            }
            m_anColumnTarget.push_back(result_defn->GetGeomFieldCount());
            m_abColumnIsGeom.push_back(true);
            geom_field_map.push_back(iMap);
            result_defn->AddGeomFieldDefn(std::move(poGFDefn));
            continue;
        }

        ZEKFieldDefn oField(osName.c_str(), ZFTString);
        if (sCol.summary_function == SWQCF_COUNT)
        {
            oField.SetType(ZFTInteger64);
        }
        else if (poSrcFDefn != nullptr)
        {
            const ZEKFieldType eSrcType = poSrcFDefn->GetType();
            const bool bSrcDateTime = eSrcType == ZFTDate ||
                                      eSrcType == ZFTTime ||
                                      eSrcType == ZFTDateTime;
            if (sCol.summary_function == SWQCF_AVG && !bSrcDateTime)
            {
                oField.SetType(ZFTReal);
            }
            else
            {
                oField.SetType(eSrcType);
                if (sCol.summary_function == SWQCF_NONE ||
                    sCol.summary_function == SWQCF_MIN ||
                    sCol.summary_function == SWQCF_MAX)
                    oField.SetSubType(poSrcFDefn->GetSubType());
                if (sCol.summary_function != SWQCF_AVG &&
                    sCol.summary_function != SWQCF_SUM)
                {
                    oField.SetWidth(std::max(0, poSrcFDefn->GetWidth()));
                    oField.SetPrecision(poSrcFDefn->GetPrecision());
                }
            }
        }
        else if (sCol.table_index == 0 && iField >= special_field_base &&
                 iField < special_field_base + kSpecialFieldCount)
        {
            switch (kSpecialFieldTypes[iField - special_field_base])
            {
                case SWQ_INTEGER:
                    oField.SetType(LayerHasFID64(src_layer) ? ZFTInteger64
                                                            : ZFTInteger);
                    break;
                case SWQ_INTEGER64:
                    oField.SetType(ZFTInteger64);
                    break;
                case SWQ_FLOAT:
                    oField.SetType(ZFTReal);
                    break;
                default:
                    oField.SetType(ZFTString);
                    break;
            }
        }
        else
        {
            switch (sCol.field_type)
            {
                case SWQ_INTEGER:
                    oField.SetType(ZFTInteger);
                    break;
                case SWQ_INTEGER64:
                    oField.SetType(ZFTInteger64);
                    break;
                case SWQ_FLOAT:
                    oField.SetType(ZFTReal);
                    break;
                case SWQ_BOOLEAN:
                    oField.SetType(ZFTInteger);
                    oField.SetSubType(ZFSTBoolean);
                    break;
                default:
                    oField.SetType(ZFTString);
                    break;
            }
        }

        switch (sCol.target_type)
        {
            case SWQ_INTEGER:
                oField.SetSubType(ZFSTNone);
                oField.SetType(ZFTInteger);
                break;
            case SWQ_INTEGER64:
                oField.SetSubType(ZFSTNone);
                oField.SetType(ZFTInteger64);
                break;
            case SWQ_FLOAT:
                oField.SetSubType(ZFSTNone);
                oField.SetType(ZFTReal);
                break;
            case SWQ_BOOLEAN:
                oField.SetType(ZFTInteger);
                oField.SetSubType(ZFSTBoolean);
                break;
            case SWQ_DATE:
                oField.SetSubType(ZFSTNone);
                oField.SetType(ZFTDate);
                break;
            case SWQ_TIME:
                oField.SetSubType(ZFSTNone);
                oField.SetType(ZFTTime);
                break;
            case SWQ_TIMESTAMP:
                oField.SetSubType(ZFSTNone);
                oField.SetType(ZFTDateTime);
                break;
            case SWQ_STRING:
                oField.SetSubType(ZFSTNone);
                oField.SetType(ZFTString);
                break;
            default:
                break;
        }
        if (sCol.target_subtype != ZFSTNone)
            oField.SetSubType(sCol.target_subtype);
        if (sCol.field_length > 0)
            oField.SetWidth(sCol.field_length);
        if (sCol.field_precision >= 0)
            oField.SetPrecision(sCol.field_precision);

        m_anColumnTarget.push_back(result_defn->GetFieldCount());
        m_abColumnIsGeom.push_back(false);
        result_defn->AddFieldDefn(&oField);
    }
}

void ZEKGenSQLResultsLayer::AddImplicitGeometry()
{
    if (select->query_mode != SWQM_RECORDSET ||
        result_defn->GetGeomFieldCount() > 0)
        return;
    ZEKFeatureDefn *poSrcDefn = src_layer->GetLayerDefn();
    if (poSrcDefn->GetGeomFieldCount() != 1)
        return;
    const ZEKGeomFieldDefn *poSrcGFDefn = poSrcDefn->GetGeomFieldDefn(0);
    const char *pszName = poSrcGFDefn->GetNameRef();

    swq_column_spec sCol;
    sCol.table_name = QOXStrdup("");
    sCol.field_name =
        QOXStrdup(pszName[0] != '\0' ? pszName : "_zek_geometry_");
    sCol.table_index = 0;
    sCol.field_index = special_field_base + kSpecialFieldCount;
    sCol.field_type = SWQ_GEOMETRY;
    sCol.target_type = SWQ_GEOMETRY;
    select->columns.push_back(sCol);

    auto poGFDefn = std::unique_ptr<ZEKGenSQLGeomFieldDefn>(
        new ZEKGenSQLGeomFieldDefn(pszName, poSrcGFDefn->GetType()));
    const ZEKSpatialReference *poSRS = poSrcGFDefn->GetSpatialRef();
    if (poSRS == nullptr)
        poSRS = src_layer->GetSpatialRef();
    poGFDefn->SetSpatialRef(poSRS);
    m_anColumnTarget.push_back(0);
    m_abColumnIsGeom.push_back(true);
    geom_field_map.push_back(0);
    result_defn->AddGeomFieldDefn(std::move(poGFDefn));
}

void ZEKGenSQLResultsLayer::AnnounceIgnoredFields()
{
    /* Used attribute fields per layer object: a layer that serves several
     * tables of the statement must keep the fields of all of them. */
    std::map<ZEKLayer *, std::set<int>> oUsed;
    const auto Mark = [&](int iTable, int iField)
    {
        if (iTable < 0 || iTable >= static_cast<int>(table_layers.size()) ||
            iField < 0)
            return;
        oUsed[table_layers[iTable]].insert(iField);
    };
    std::function<void(const swq_expr_node *)> Walk;
    Walk = [&](const swq_expr_node *poNode)
    {
        if (poNode == nullptr)
            return;
        if (poNode->node_kind == SNT_COLUMN)
            Mark(poNode->table_index, poNode->field_index);
        else if (poNode->node_kind == SNT_OPERATION)
        {
            for (int i = 0; i < poNode->operand_count; i++)
                Walk(poNode->operands[i]);
        }
    };

    for (const swq_column_spec &sCol : select->columns)
    {
        Mark(sCol.table_index, sCol.field_index);
        Walk(sCol.expr);
    }
    Walk(select->where_expr);
    for (const swq_join_def &sJoin : select->joins)
        Walk(sJoin.condition);
    for (const swq_sort_spec &sSort : select->order_by)
        Mark(sSort.table_index, sSort.field_index);

    std::set<ZEKLayer *> oDone;
    for (ZEKLayer *poLayer : table_layers)
    {
        if (!oDone.insert(poLayer).second)
            continue;
        const std::set<int> &oFields = oUsed[poLayer];
        ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
        QOXStringList aosIgnored;
        for (int i = 0; i < poDefn->GetFieldCount(); i++)
        {
            if (oFields.find(i) == oFields.end())
                aosIgnored.AddString(poDefn->GetFieldDefn(i)->GetNameRef());
        }
        const char *apszEmpty[] = {nullptr};
        poLayer->SetIgnoredFields(
            aosIgnored.empty() ? apszEmpty
                               : const_cast<const char **>(aosIgnored.List()));
    }
}

ZEKGenSQLResultsLayer::~ZEKGenSQLResultsLayer()
{
    if (m_nFeaturesReadCount > 0)
        QOXDebug("GenSQL", "%lld features read on layer '%s'.",
                 static_cast<long long>(m_nFeaturesReadCount),
                 result_defn->GetName());

    ClearFilters();

    delete summary_feature;
    summary_feature = nullptr;
    select.reset();
    QOXFree(where_text);
    result_defn->Release();

    for (VOXADataset *poDS : extra_datasets)
        VOXAClose(VOXADataset::ToHandle(poDS));
}

/* ------------------------------------------------------------------------ */
/*      Filters                                                             */
/* ------------------------------------------------------------------------ */

ZEKGeometry *ZEKGenSQLResultsLayer::GetSpatialFilter()
{
    return nullptr;
}

void ZEKGenSQLResultsLayer::DropOrderIndex()
{
    fid_index.reset();
    fid_index_size = 0;
    order_index_valid = FALSE;
}

void ZEKGenSQLResultsLayer::SetSpatialFilter(ZEKGeometry *poGeom)
{
    DropOrderIndex();
    ZEKLayer::SetSpatialFilter(poGeom);
}

void ZEKGenSQLResultsLayer::SetSpatialFilter(int iGeomField,
                                             ZEKGeometry *poGeom)
{
    DropOrderIndex();
    ZEKLayer::SetSpatialFilter(iGeomField, poGeom);
}

ZEKErrorCode ZEKGenSQLResultsLayer::SetAttributeFilter(const char *pszQuery)
{
    DropOrderIndex();
    return ZEKLayer::SetAttributeFilter(pszQuery);
}

bool ZEKGenSQLResultsLayer::MustEvaluateSpatialFilter()
{
    return m_poSpatialFilter != nullptr && m_iFilterGeomField >= 0 &&
           m_iFilterGeomField < static_cast<int>(geom_field_map.size()) &&
           geom_field_map[m_iFilterGeomField] < 0;
}

bool ZEKGenSQLResultsLayer::FiltersHere()
{
    return m_poAttrFilter != nullptr || MustEvaluateSpatialFilter();
}

bool ZEKGenSQLResultsLayer::PassesOwnFilters(ZEKFeature *poFeature)
{
    if (m_poAttrFilter != nullptr && !m_poAttrFilter->Evaluate(poFeature))
        return false;
    if (MustEvaluateSpatialFilter() &&
        !FilterGeometry(poFeature->GetGeomFieldRef(m_iFilterGeomField)))
        return false;
    return true;
}

void ZEKGenSQLResultsLayer::ApplyFiltersToSource()
{
    src_layer->SetAttributeFilter(where_text);
    if (m_iFilterGeomField >= 0 &&
        m_iFilterGeomField < static_cast<int>(geom_field_map.size()))
    {
        const int iSrcGeomField = geom_field_map[m_iFilterGeomField];
        if (iSrcGeomField >= 0)
            src_layer->SetSpatialFilter(iSrcGeomField, m_poSpatialFilter);
    }
    src_layer->ResetReading();
}

void ZEKGenSQLResultsLayer::ClearFilters()
{
    if (src_layer != nullptr)
    {
        src_layer->ResetReading();
        src_layer->SetAttributeFilter("");
        src_layer->SetSpatialFilter(nullptr);
        if (m_iFilterGeomField > 0 &&
            m_iFilterGeomField < static_cast<int>(geom_field_map.size()) &&
            geom_field_map[m_iFilterGeomField] > 0)
            src_layer->SetSpatialFilter(geom_field_map[m_iFilterGeomField],
                                        nullptr);
    }
    for (const swq_join_def &sJoin : select->joins)
    {
        if (sJoin.secondary_table >= 0 &&
            sJoin.secondary_table < static_cast<int>(table_layers.size()))
            table_layers[sJoin.secondary_table]->SetAttributeFilter("");
    }
    for (ZEKLayer *poLayer : table_layers)
        poLayer->SetIgnoredFields(nullptr);
}

/* ------------------------------------------------------------------------ */
/*      Reading                                                             */
/* ------------------------------------------------------------------------ */

void ZEKGenSQLResultsLayer::ResetReading()
{
    if (src_layer == nullptr)
        return;
    const bool bRecordSet = select->query_mode == SWQM_RECORDSET;
    if (bRecordSet)
        ApplyFiltersToSource();
    next_index = select->offset;
    iterated_count = -1;
    m_nRowsToSkip = 0;
    /* The offset counts result rows: when this layer drops rows itself, it
     * cannot be applied to the source. */
    if (bRecordSet && select->offset > 0 && FiltersHere())
    {
        next_index = 0;
        m_nRowsToSkip = select->offset;
    }
}

ZEKFeature *ZEKGenSQLResultsLayer::GetNextFeature()
{
    if (src_layer == nullptr)
        return nullptr;
    if (select->limit >= 0 &&
        std::max<VIntBig>(iterated_count, 0) >= select->limit)
        return nullptr;

    CreateOrderByIndex();

    const bool bRecordSet = select->query_mode == SWQM_RECORDSET;
    if (!fid_index && iterated_count == -1 && select->offset > 0 &&
        bRecordSet && !FiltersHere())
        src_layer->SetNextByIndex(select->offset);
    if (iterated_count < 0)
        iterated_count = 0;

    if (!bRecordSet)
    {
        iterated_count++;
        return GetFeature(next_index++);
    }

    while (true)
    {
        ZEKFeatureUniquePtr poSrcFeature;
        if (fid_index)
        {
            if (next_index >= fid_index_size)
                return nullptr;
            poSrcFeature.reset(src_layer->GetFeature(fid_index[next_index++]));
        }
        else
        {
            poSrcFeature.reset(src_layer->GetNextFeature());
        }
        if (!poSrcFeature)
            return nullptr;

        ZEKFeature *poResult = TranslateFeature(poSrcFeature.get());
        if (poResult == nullptr)
            return nullptr;

        if (PassesOwnFilters(poResult))
        {
            if (m_nRowsToSkip > 0)
            {
                m_nRowsToSkip--;
                delete poResult;
                continue;
            }
            iterated_count++;
            return poResult;
        }
        delete poResult;
    }
}

ZEKErrorCode ZEKGenSQLResultsLayer::SetNextByIndex(VIntBig nIndex)
{
    if (nIndex < 0)
        return ZEKERR_FAILURE;
    if (src_layer == nullptr)
        return ZEKERR_FAILURE;

    iterated_count = 0;
    CreateOrderByIndex();

    const bool bRecordSet = select->query_mode == SWQM_RECORDSET;
    if (bRecordSet && FiltersHere())
    {
        ResetReading();
        iterated_count = 0;
        next_index = 0;
        m_nRowsToSkip = nIndex + select->offset;
        return ZEKERR_NONE;
    }
    if (bRecordSet && !fid_index)
        return src_layer->SetNextByIndex(nIndex + select->offset);

    next_index = nIndex + select->offset;
    return ZEKERR_NONE;
}

ZEKFeature *ZEKGenSQLResultsLayer::GetFeature(VIntBig nFID)
{
    if (src_layer == nullptr)
        return nullptr;

    CreateOrderByIndex();

    if (select->query_mode == SWQM_RECORDSET)
    {
        ZEKFeatureUniquePtr poSrcFeature(src_layer->GetFeature(nFID));
        if (!poSrcFeature)
            return nullptr;
        return TranslateFeature(poSrcFeature.get());
    }

    if (select->query_mode == SWQM_DISTINCT_LIST)
    {
        if (!PrepareSummary() || select->column_summaries.empty())
            return nullptr;
        swq_summary &sSummary = select->column_summaries[0];
        const std::vector<QOXString> *paosValues = &sSummary.distinct_in_order;
        if (!select->order_by.empty())
        {
            if (distinct_list.empty() && !sSummary.distinct_set.empty())
            {
                distinct_list.assign(sSummary.distinct_set.begin(),
                                     sSummary.distinct_set.end());
                sSummary.distinct_set.clear();
            }
            paosValues = &distinct_list;
        }
        if (nFID < 0 || nFID >= static_cast<VIntBig>(paosValues->size()))
            return nullptr;
        const QOXString &osValue = (*paosValues)[static_cast<size_t>(nFID)];
        if (osValue == SZ_ZEK_NULL)
            summary_feature->SetFieldNull(0);
        else
            summary_feature->SetField(0, osValue.c_str());
        summary_feature->SetFID(nFID);
        return summary_feature->Clone();
    }

    if (nFID != 0 || !PrepareSummary())
        return nullptr;
    return summary_feature->Clone();
}

/* ------------------------------------------------------------------------ */
/*      Translation of one source feature                                   */
/* ------------------------------------------------------------------------ */

QOXString ZEKGenSQLResultsLayer::BuildJoinFilter(const swq_expr_node *poNode,
                                                 int iSecondaryTable,
                                                 ZEKLayer *poSecondaryLayer,
                                                 ZEKFeature *poSrcFeature)
{
    if (poNode->node_kind == SNT_CONSTANT)
    {
        char *pszText = poNode->Unparse(nullptr, '"');
        QOXString osText(pszText != nullptr ? pszText : "");
        QOXFree(pszText);
        return osText;
    }

    if (poNode->node_kind == SNT_COLUMN)
    {
        const int iField = poNode->field_index;
        if (poNode->table_index == iSecondaryTable)
        {
            ZEKFeatureDefn *poDefn = poSecondaryLayer->GetLayerDefn();
            const int nFieldCount = poDefn->GetFieldCount();
            if (iField >= 0 && iField < nFieldCount)
                return swq_expr_node::Quote(
                    poDefn->GetFieldDefn(iField)->GetNameRef(), '"');
            if (iField >= nFieldCount &&
                iField < nFieldCount + kSpecialFieldCount)
                return swq_expr_node::Quote(
                    kSpecialFieldNames[iField - nFieldCount], '"');
            return QOXString();
        }
        if (poNode->table_index != 0 || iField < 0)
            return QOXString();

        const int nFieldCount = poSrcFeature->GetFieldCount();
        if (iField < nFieldCount)
        {
            if (!poSrcFeature->IsFieldSetAndNotNull(iField))
                return QOXString();
            switch (poSrcFeature->GetFieldDefnRef(iField)->GetType())
            {
                case ZFTInteger:
                    return QOXOPrintf("%d",
                                      poSrcFeature->GetFieldAsInteger(iField));
                case ZFTInteger64:
                    return QOXOPrintf("%lld",
                                      static_cast<long long>(
                                          poSrcFeature->GetFieldAsInteger64(
                                              iField)));
                case ZFTReal:
                    return QOXOPrintf("%.16g",
                                      poSrcFeature->GetFieldAsDouble(iField));
                case ZFTString:
                {
                    char *pszEscaped = QOXEscapeString(
                        poSrcFeature->GetFieldAsString(iField), -1,
                        QOXES_SQL_LITERAL);
                    QOXString osText("'");
                    osText += pszEscaped;
                    osText += "'";
                    QOXFree(pszEscaped);
                    return osText;
                }
                default:
                    return QOXString();
            }
        }
        /* The FID of the source feature joins as an integer. */
        if (iField == nFieldCount)
            return QOXOPrintf("%lld",
                              static_cast<long long>(poSrcFeature->GetFID()));
        return QOXString();
    }

    std::vector<QOXString> aosSub;
    for (int i = 0; i < poNode->operand_count; i++)
    {
        aosSub.push_back(BuildJoinFilter(poNode->operands[i], iSecondaryTable,
                                         poSecondaryLayer, poSrcFeature));
        if (aosSub.back().empty())
            return QOXString();
    }
    std::vector<char *> apszSub;
    for (QOXString &osSub : aosSub)
        apszSub.push_back(&osSub[0]);
    apszSub.push_back(nullptr);
    char *pszText = poNode->UnparseOperationFromUnparsedSubExpr(apszSub.data());
    QOXString osText(pszText != nullptr ? pszText : "");
    QOXFree(pszText);
    return osText;
}

ZEKFeature *ZEKGenSQLResultsLayer::TranslateFeature(ZEKFeature *poSrcFeature)
{
    m_nFeaturesReadCount++;

    std::vector<ZEKFeature *> apoFeatures(table_layers.size(), nullptr);
    apoFeatures[0] = poSrcFeature;
    std::vector<ZEKFeatureUniquePtr> apoJoined;

    for (const swq_join_def &sJoin : select->joins)
    {
        const int iTable = sJoin.secondary_table;
        if (iTable <= 0 || iTable >= static_cast<int>(table_layers.size()) ||
            sJoin.condition == nullptr)
            continue;
        ZEKLayer *poJoinLayer = table_layers[iTable];
        const QOXString osFilter = BuildJoinFilter(sJoin.condition, iTable,
                                                   poJoinLayer, poSrcFeature);
        if (osFilter.empty())
            continue;
        poJoinLayer->ResetReading();
        if (poJoinLayer->SetAttributeFilter(osFilter.c_str()) != ZEKERR_NONE)
            continue;
        ZEKFeature *poJoined = poJoinLayer->GetNextFeature();
        if (poJoined != nullptr)
        {
            apoJoined.emplace_back(poJoined);
            apoFeatures[iTable] = poJoined;
        }
    }

    ZEKFeatureUniquePtr poDst(new ZEKFeature(result_defn));
    poDst->SetFID(poSrcFeature->GetFID());
    poDst->SetStyleString(poSrcFeature->GetStyleString());
    poDst->SetNativeData(poSrcFeature->GetNativeData());
    poDst->SetNativeMediaType(poSrcFeature->GetNativeMediaType());

    const size_t nColumns = select->columns.size();

    /* Expressions. */
    for (size_t iCol = 0; iCol < nColumns; iCol++)
    {
        const swq_column_spec &sCol = select->columns[iCol];
        if (sCol.field_index != -1 || sCol.expr == nullptr ||
            sCol.summary_function != SWQCF_NONE)
            continue;
        std::unique_ptr<swq_expr_node> poResult(
            sCol.expr->Evaluate(JoinFieldFetcher, &apoFeatures));
        if (!poResult)
            return nullptr;
        if (poResult->is_null)
            continue;
        const int iTarget = m_anColumnTarget[iCol];
        if (m_abColumnIsGeom[iCol])
        {
            if (poResult->value_type != SWQ_GEOMETRY ||
                poResult->geometry_value == nullptr)
                continue;
            ZEKGeometry *poGeom = poResult->geometry_value;
            poResult->geometry_value = nullptr;
            const auto *poGFDefn = static_cast<const ZEKGenSQLGeomFieldDefn *>(
                result_defn->GetGeomFieldDefn(iTarget));
            if (poGFDefn->force_geom_type)
                poGeom = ForceGeometryType(poGeom, poGFDefn->GetType());
            poDst->SetGeomFieldDirectly(iTarget, poGeom);
            continue;
        }
        switch (poResult->value_type)
        {
            case SWQ_INTEGER:
            case SWQ_INTEGER64:
            case SWQ_BOOLEAN:
                poDst->SetField(iTarget,
                                static_cast<int64_t>(poResult->int_value));
                break;
            case SWQ_FLOAT:
                poDst->SetField(iTarget, poResult->float_value);
                break;
            case SWQ_GEOMETRY:
                break;
            default:
                poDst->SetField(iTarget, poResult->string_value != nullptr
                                             ? poResult->string_value
                                             : "");
                break;
        }
    }

    /* Columns of the FROM table. */
    const int nSrcFieldCount = poSrcFeature->GetFieldCount();
    const int nSrcGeomCount = poSrcFeature->GetGeomFieldCount();
    for (size_t iCol = 0; iCol < nColumns; iCol++)
    {
        const swq_column_spec &sCol = select->columns[iCol];
        const int iField = sCol.field_index;
        if (sCol.table_index != 0 || iField < 0)
            continue;
        const int iTarget = m_anColumnTarget[iCol];

        if (iField >= nSrcFieldCount + kSpecialFieldCount)
        {
            const int iGeomField = iField - nSrcFieldCount - kSpecialFieldCount;
            if (m_abColumnIsGeom[iCol] && iGeomField < nSrcGeomCount)
                poDst->SetGeomField(iTarget,
                                    poSrcFeature->GetGeomFieldRef(iGeomField));
            continue;
        }
        if (m_abColumnIsGeom[iCol])
            continue;

        if (iField >= nSrcFieldCount)
        {
            switch (kSpecialFieldTypes[iField - nSrcFieldCount])
            {
                case SWQ_INTEGER:
                case SWQ_INTEGER64:
                    poDst->SetField(
                        iTarget,
                        static_cast<int64_t>(
                            poSrcFeature->GetFieldAsInteger64(iField)));
                    break;
                case SWQ_FLOAT:
                    poDst->SetField(iTarget,
                                    poSrcFeature->GetFieldAsDouble(iField));
                    break;
                default:
                    poDst->SetField(iTarget,
                                    poSrcFeature->GetFieldAsString(iField));
                    break;
            }
            continue;
        }

        switch (sCol.target_type)
        {
            case SWQ_INTEGER:
                poDst->SetField(iTarget,
                                poSrcFeature->GetFieldAsInteger(iField));
                break;
            case SWQ_INTEGER64:
                poDst->SetField(iTarget, static_cast<int64_t>(
                                             poSrcFeature->GetFieldAsInteger64(
                                                 iField)));
                break;
            case SWQ_FLOAT:
                poDst->SetField(iTarget,
                                poSrcFeature->GetFieldAsDouble(iField));
                break;
            case SWQ_STRING:
            case SWQ_DATE:
            case SWQ_TIME:
            case SWQ_TIMESTAMP:
                poDst->SetField(iTarget,
                                poSrcFeature->GetFieldAsString(iField));
                break;
            case SWQ_GEOMETRY:
                break;
            default:
                poDst->SetField(iTarget, poSrcFeature->GetRawFieldRef(iField));
                break;
        }
    }

    /* Columns of the joined tables. */
    for (const swq_join_def &sJoin : select->joins)
    {
        const int iTable = sJoin.secondary_table;
        if (iTable <= 0 || iTable >= static_cast<int>(apoFeatures.size()))
            continue;
        ZEKFeature *poJoined = apoFeatures[iTable];
        if (poJoined == nullptr)
            continue;
        const int nJoinedFieldCount = poJoined->GetFieldCount();
        for (size_t iCol = 0; iCol < nColumns; iCol++)
        {
            const swq_column_spec &sCol = select->columns[iCol];
            if (sCol.table_index != iTable || m_abColumnIsGeom[iCol] ||
                sCol.field_index < 0 || sCol.field_index >= nJoinedFieldCount)
                continue;
            poDst->SetField(m_anColumnTarget[iCol],
                            poJoined->GetRawFieldRef(sCol.field_index));
        }
    }

    return poDst.release();
}

/* ------------------------------------------------------------------------ */
/*      ORDER BY index                                                      */
/* ------------------------------------------------------------------------ */

void ZEKGenSQLResultsLayer::CreateOrderByIndex()
{
    if (order_index_valid || select->query_mode != SWQM_RECORDSET ||
        select->order_by.empty() || src_layer == nullptr)
        return;
    order_index_valid = TRUE;

    const size_t nKeys = select->order_by.size();
    ZEKFeatureDefn *poSrcDefn = src_layer->GetLayerDefn();

    /* How each key is taken from a feature and how it compares. */
    std::vector<int> anKeyField(nKeys);
    std::vector<ZEKFieldType> aeSrcType(nKeys, ZFTBinary);
    std::vector<int> anSign(nKeys);
    for (size_t iKey = 0; iKey < nKeys; iKey++)
    {
        anKeyField[iKey] = select->order_by[iKey].field_index;
        if (anKeyField[iKey] >= 0 && anKeyField[iKey] < special_field_base)
            aeSrcType[iKey] =
                poSrcDefn->GetFieldDefn(anKeyField[iKey])->GetType();
        anSign[iKey] = select->order_by[iKey].ascending ? 1 : -1;
    }

    const auto ExtractKeys =
        [&](ZEKFeature *poFeature, ZEKField *pasKeys, auto &&CopyText)
    {
        for (size_t iKey = 0; iKey < nKeys; iKey++)
        {
            const int iField = anKeyField[iKey];
            ZEKField &sKey = pasKeys[iKey];
            RawSetUnset(sKey);
            if (iField >= 0 && iField < special_field_base)
            {
                const ZEKField *psRaw = poFeature->GetRawFieldRef(iField);
                switch (aeSrcType[iKey])
                {
                    case ZFTInteger:
                    case ZFTInteger64:
                    case ZFTReal:
                    case ZFTDate:
                    case ZFTTime:
                    case ZFTDateTime:
                        sKey = *psRaw;
                        break;
                    case ZFTString:
                        if (RawIsMarker(*psRaw))
                            sKey = *psRaw;
                        else
                            sKey.String = CopyText(
                                psRaw->String != nullptr ? psRaw->String : "");
                        break;
                    default:
                        break;
                }
            }
            else if (iField >= special_field_base &&
                     iField < special_field_base + kSpecialFieldCount)
            {
                switch (m_aeSortKind[iKey])
                {
                    case ZFTInteger64:
                        sKey.Integer64 = poFeature->GetFieldAsInteger64(iField);
                        break;
                    case ZFTReal:
                        sKey.Real = poFeature->GetFieldAsDouble(iField);
                        break;
                    default:
                        sKey.String =
                            CopyText(poFeature->GetFieldAsString(iField));
                        break;
                }
            }
        }
    };
    const auto Compare = [&](const ZEKField *pasA, const ZEKField *pasB,
                             size_t iFirstKey)
    {
        for (size_t iKey = iFirstKey; iKey < nKeys; iKey++)
        {
            const int nCmp =
                CompareKey(m_aeSortKind[iKey], pasA[iKey], pasB[iKey]);
            if (nCmp != 0)
                return nCmp * anSign[iKey];
        }
        return 0;
    };

    ResetReading();

    if (select->offset == 0 && select->limit == 1)
    {
        const auto Dup = [](const char *pszText) { return QOXStrdup(pszText); };
        const auto FreeKeys = [&](ZEKField *pasKeys)
        {
            for (size_t iKey = 0; iKey < nKeys; iKey++)
            {
                if (m_aeSortKind[iKey] == ZFTString &&
                    !RawIsMarker(pasKeys[iKey]))
                    QOXFree(pasKeys[iKey].String);
            }
        };
        std::vector<ZEKField> asBest(nKeys);
        std::vector<ZEKField> asCurrent(nKeys);
        VIntBig nBestFID = 0;
        bool bHaveBest = false;
        while (true)
        {
            ZEKFeatureUniquePtr poFeature(src_layer->GetNextFeature());
            if (!poFeature)
                break;
            ExtractKeys(poFeature.get(), asCurrent.data(), Dup);
            if (!bHaveBest || Compare(asCurrent.data(), asBest.data(), 0) < 0)
            {
                if (bHaveBest)
                    FreeKeys(asBest.data());
                std::swap(asBest, asCurrent);
                nBestFID = poFeature->GetFID();
                bHaveBest = true;
            }
            else
            {
                FreeKeys(asCurrent.data());
            }
        }
        if (bHaveBest)
        {
            FreeKeys(asBest.data());
            fid_index.reset(new VIntBig[1]);
            fid_index[0] = nBestFID;
            fid_index_size = 1;
        }
        ResetReading();
        return;
    }

    /* Key texts are packed in large blocks, close together for the sort and
     * freed at once. */
    std::vector<std::unique_ptr<char[]>> apoTextBlocks;
    size_t nBlockUsed = 0;
    size_t nBlockSize = 0;
    const auto PackText = [&](const char *pszText)
    {
        const size_t nLen = strlen(pszText) + 1;
        if (apoTextBlocks.empty() || nBlockUsed + nLen > nBlockSize)
        {
            nBlockSize = std::max<size_t>(1024 * 1024, nLen);
            apoTextBlocks.emplace_back(new char[nBlockSize]);
            nBlockUsed = 0;
        }
        char *pszCopy = apoTextBlocks.back().get() + nBlockUsed;
        memcpy(pszCopy, pszText, nLen);
        nBlockUsed += nLen;
        return pszCopy;
    };

    std::vector<ZEKField> asKeys;
    std::vector<VIntBig> anFIDs;
    bool bFailed = false;
    try
    {
        while (true)
        {
            ZEKFeatureUniquePtr poFeature(src_layer->GetNextFeature());
            if (!poFeature)
                break;
            if (anFIDs.size() == anFIDs.capacity())
            {
                const size_t nCap = anFIDs.capacity();
                const size_t nNew = nCap < 100 ? 100 : nCap + nCap / 3;
                try
                {
                    anFIDs.reserve(nNew);
                    asKeys.reserve(nNew * nKeys);
                }
                catch (const std::bad_alloc &)
                {
                    QOXError(QE_Failure, QOXE_NoMemory,
                             "Cannot allocate pasIndexFields");
                    bFailed = true;
                    break;
                }
            }
            asKeys.resize(asKeys.size() + nKeys);
            ExtractKeys(poFeature.get(), &asKeys[asKeys.size() - nKeys],
                        PackText);
            anFIDs.push_back(poFeature->GetFID());
        }

        const size_t nRows = anFIDs.size();
        if (!bFailed && nRows > 0)
        {
            /* The first key travels with its row: most comparisons are
             * decided there without reaching into the key table. */
            struct SortEntry
            {
                ZEKField sFirstKey;
                size_t nRow;
            };
            std::vector<SortEntry> asOrder(nRows);
            for (size_t i = 0; i < nRows; i++)
            {
                asOrder[i].sFirstKey = asKeys[i * nKeys];
                asOrder[i].nRow = i;
            }
            const ZEKField *pasKeys = asKeys.data();
            const ZEKFieldType eFirstKind = m_aeSortKind[0];
            const int nFirstSign = anSign[0];
            std::stable_sort(
                asOrder.begin(), asOrder.end(),
                [&](const SortEntry &a, const SortEntry &b)
                {
                    const int nCmp =
                        CompareKey(eFirstKind, a.sFirstKey, b.sFirstKey);
                    if (nCmp != 0)
                        return nCmp * nFirstSign < 0;
                    return nKeys > 1 && Compare(pasKeys + a.nRow * nKeys,
                                                pasKeys + b.nRow * nKeys,
                                                1) < 0;
                });
            bool bIdentity = true;
            for (size_t i = 0; i < nRows && bIdentity; i++)
                bIdentity = asOrder[i].nRow == i;
            if (!bIdentity)
            {
                fid_index.reset(new VIntBig[nRows]);
                for (size_t i = 0; i < nRows; i++)
                    fid_index[i] = anFIDs[asOrder[i].nRow];
                fid_index_size = static_cast<VIntBig>(nRows);
            }
        }
    }
    catch (const std::bad_alloc &)
    {
        fid_index.reset();
        fid_index_size = 0;
    }
    ResetReading();
}

/* ------------------------------------------------------------------------ */
/*      Summaries                                                           */
/* ------------------------------------------------------------------------ */

bool ZEKGenSQLResultsLayer::PrepareSummary()
{
    if (summary_feature != nullptr)
        return true;
    if (src_layer == nullptr)
        return false;

    summary_feature = new ZEKFeature(result_defn);
    summary_feature->SetFID(0);
    ApplyFiltersToSource();

    /* Skip reading geometries nobody looks at. */
    ZEKFeatureDefn *poSrcDefn = src_layer->GetLayerDefn();
    const int bSavedGeomIgnored = poSrcDefn->IsGeometryIgnored();
    bool bGeomNeeded = m_poSpatialFilter != nullptr ||
                       NeedsFirstGeometry(select->where_expr,
                                          special_field_base);
    for (const swq_column_spec &sCol : select->columns)
    {
        if (bGeomNeeded)
            break;
        if (sCol.table_index == 0 &&
            (sCol.field_index == special_field_base + kSpecialFieldCount ||
             sCol.field_index == special_field_base + 1 ||
             sCol.field_index == special_field_base + 3 ||
             sCol.field_index == special_field_base + 4))
            bGeomNeeded = true;
        else if (NeedsFirstGeometry(sCol.expr, special_field_base))
            bGeomNeeded = true;
    }
    if (!bGeomNeeded)
        poSrcDefn->SetGeometryIgnored(TRUE);
    const auto RestoreGeometry = [&]()
    {
        if (!bGeomNeeded)
            poSrcDefn->SetGeometryIgnored(bSavedGeomIgnored);
    };

    /* A WHERE kept out of the source is evaluated here on each source
     * feature, so that the summaries only see the rows it selects. */
    swq_expr_node *poWhereHere =
        where_text == nullptr ? select->where_expr : nullptr;

    if (select->columns.size() == 1 &&
        select->columns[0].summary_function == SWQCF_COUNT &&
        select->columns[0].field_index < 0 && poWhereHere == nullptr)
    {
        const VIntBig nCount = src_layer->GetFeatureCount(TRUE);
        if (nCount >= 0 && nCount <= INT_MAX)
            result_defn->GetFieldDefn(m_anColumnTarget[0])->SetType(ZFTInteger);
        summary_feature->SetField(m_anColumnTarget[0],
                                  static_cast<int64_t>(nCount));
        RestoreGeometry();
        ClearFilters();
        return true;
    }

    std::vector<ZEKFeature *> apoRow(std::max<size_t>(1, table_layers.size()),
                                     nullptr);
    while (true)
    {
        ZEKFeatureUniquePtr poFeature(src_layer->GetNextFeature());
        if (!poFeature)
            break;
        if (poWhereHere != nullptr)
        {
            apoRow[0] = poFeature.get();
            if (!EvaluatesTrue(poWhereHere, apoRow))
                continue;
        }

        const int nFieldCount = poFeature->GetFieldCount();
        for (size_t iCol = 0; iCol < select->columns.size(); iCol++)
        {
            const swq_column_spec &sCol = select->columns[iCol];
            const int iField = sCol.field_index;
            const char *pszValue = nullptr;
            if (sCol.summary_function == SWQCF_COUNT)
            {
                if (iField < 0)
                    pszValue = "";
                else if (iField >= nFieldCount + kSpecialFieldCount)
                {
                    if (poFeature->GetGeomFieldRef(iField - nFieldCount -
                                                   kSpecialFieldCount) ==
                        nullptr)
                        continue;
                    pszValue = "";
                }
                else if (poFeature->IsFieldSetAndNotNull(iField))
                    pszValue = poFeature->GetFieldAsString(iField);
                else
                    continue;
            }
            else if (iField >= 0 && poFeature->IsFieldSetAndNotNull(iField))
            {
                pszValue = poFeature->GetFieldAsString(iField);
            }

            const char *pszError = swq_select_summarize(
                select.get(), static_cast<int>(iCol), pszValue);
            if (pszError != nullptr)
            {
                QOXError(QE_Failure, QOXE_Generic, "%s", pszError);
                delete summary_feature;
                summary_feature = nullptr;
                RestoreGeometry();
                ClearFilters();
                return false;
            }
        }
    }

    RestoreGeometry();
    ClearFilters();

    if (select->query_mode != SWQM_SUMMARY_RECORD)
        return true;

    const bool bHaveSummaries = !select->column_summaries.empty();
    for (size_t iCol = 0; iCol < select->columns.size(); iCol++)
    {
        const swq_column_spec &sCol = select->columns[iCol];
        if (sCol.summary_function != SWQCF_COUNT)
            continue;
        const int64_t nCount =
            bHaveSummaries ? select->column_summaries[iCol].count : 0;
        if (nCount <= INT_MAX)
            result_defn->GetFieldDefn(m_anColumnTarget[iCol])
                ->SetType(ZFTInteger);
    }

    for (size_t iCol = 0; iCol < select->columns.size(); iCol++)
    {
        const swq_column_spec &sCol = select->columns[iCol];
        const int iTarget = m_anColumnTarget[iCol];
        if (!bHaveSummaries)
        {
            if (sCol.summary_function == SWQCF_COUNT)
                summary_feature->SetField(iTarget, 0);
            continue;
        }
        const swq_summary &sSummary = select->column_summaries[iCol];
        const bool bDateTime = IsDateTimeSWQType(sCol.field_type);
        switch (sCol.summary_function)
        {
            case SWQCF_AVG:
                if (sSummary.count <= 0)
                    break;
                if (bDateTime)
                {
                    const double dfAvg =
                        sSummary.sum / static_cast<double>(sSummary.count);
                    const double dfWhole = std::floor(dfAvg);
                    struct tm sTM = {};
                    QOXUnixTimeToYMDHMS(static_cast<int64_t>(dfWhole), &sTM);
                    summary_feature->SetField(
                        iTarget, sTM.tm_year + 1900, sTM.tm_mon + 1,
                        sTM.tm_mday, sTM.tm_hour, sTM.tm_min,
                        static_cast<float>(sTM.tm_sec + (dfAvg - dfWhole)), 0);
                }
                else
                {
                    summary_feature->SetField(
                        iTarget,
                        sSummary.sum / static_cast<double>(sSummary.count));
                }
                break;
            case SWQCF_MIN:
                if (sSummary.count <= 0)
                    break;
                if (bDateTime)
                    summary_feature->SetField(iTarget,
                                              sSummary.min_text.c_str());
                else
                    summary_feature->SetField(iTarget, sSummary.min);
                break;
            case SWQCF_MAX:
                if (sSummary.count <= 0)
                    break;
                if (bDateTime)
                    summary_feature->SetField(iTarget,
                                              sSummary.max_text.c_str());
                else
                    summary_feature->SetField(iTarget, sSummary.max);
                break;
            case SWQCF_COUNT:
                summary_feature->SetField(iTarget,
                                          static_cast<int64_t>(sSummary.count));
                break;
            case SWQCF_SUM:
                if (sSummary.count > 0)
                    summary_feature->SetField(iTarget, sSummary.sum);
                break;
            default:
                break;
        }
    }
    return true;
}

/* ------------------------------------------------------------------------ */
/*      Schema, counts, extents, capabilities                               */
/* ------------------------------------------------------------------------ */

ZEKFeatureDefn *ZEKGenSQLResultsLayer::GetLayerDefn()
{
    if (select->query_mode == SWQM_SUMMARY_RECORD &&
        summary_feature == nullptr && src_layer != nullptr)
    {
        for (const swq_column_spec &sCol : select->columns)
        {
            if (sCol.summary_function == SWQCF_COUNT)
            {
                PrepareSummary();
                break;
            }
        }
    }
    return result_defn;
}

VIntBig ZEKGenSQLResultsLayer::GetFeatureCount(int bForce)
{
    if (src_layer == nullptr)
        return 0;

    CreateOrderByIndex();

    VIntBig nCount = 0;
    if (select->query_mode == SWQM_DISTINCT_LIST)
    {
        if (PrepareSummary() && !select->column_summaries.empty())
            nCount = select->column_summaries[0].count;
    }
    else if (select->query_mode != SWQM_RECORDSET)
    {
        return 1;
    }
    else if (FiltersHere())
    {
        /* Reading applies this layer's filters, the offset and the limit:
         * the rows read are the answer. */
        if (!bForce)
            return -1;
        ResetReading();
        while (true)
        {
            ZEKFeatureUniquePtr poFeature(GetNextFeature());
            if (!poFeature)
                break;
            nCount++;
        }
        ResetReading();
        return nCount;
    }
    else
    {
        nCount = src_layer->GetFeatureCount(bForce);
        if (nCount < 0)
            return nCount;
    }

    nCount = std::max<VIntBig>(0, nCount - select->offset);
    if (select->limit >= 0)
        nCount = std::min<VIntBig>(nCount, select->limit);
    return nCount;
}

ZEKErrorCode ZEKGenSQLResultsLayer::GetExtent(int iGeomField,
                                              ZEKEnvelope *psExtent, int bForce)
{
    if (iGeomField >= 0 && iGeomField < result_defn->GetGeomFieldCount() &&
        result_defn->GetGeomFieldDefn(iGeomField)->GetType() != wkbNone)
    {
        if (select->query_mode != SWQM_RECORDSET || src_layer == nullptr)
            return ZEKERR_FAILURE;
        const int iSrcGeomField = geom_field_map[iGeomField];
        if (iSrcGeomField < 0)
            return GetExtentInternal(iGeomField, psExtent, bForce);
        return src_layer->GetExtent(iSrcGeomField, psExtent, bForce);
    }
    if (iGeomField != 0)
        QOXError(QE_Failure, QOXE_Generic, "Invalid geometry field index : %d",
                 iGeomField);
    return ZEKERR_FAILURE;
}

ZEKErrorCode ZEKGenSQLResultsLayer::GetExtent(ZEKEnvelope *psExtent,
                                              int bForce)
{
    return GetExtent(0, psExtent, bForce);
}

int ZEKGenSQLResultsLayer::TestCapability(const char *pszCap)
{
    const bool bRecordSet = select->query_mode == SWQM_RECORDSET;
    if (EQUAL(pszCap, "FastSetNextByIndex"))
    {
        if (!bRecordSet || fid_index)
            return TRUE;
        return src_layer != nullptr && src_layer->TestCapability(pszCap);
    }
    if (bRecordSet)
    {
        if (EQUAL(pszCap, "FastFeatureCount") || EQUAL(pszCap, "RandomRead") ||
            EQUAL(pszCap, "FastGetExtent"))
            return src_layer != nullptr && src_layer->TestCapability(pszCap);
        return FALSE;
    }
    return EQUAL(pszCap, "FastFeatureCount");
}
