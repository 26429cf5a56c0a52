/*
 * swq_select.cpp: the SELECT statement model: building it from the grammar,
 * wildcard expansion, name resolution and query mode, and its text forms.
 */
#include "swq.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

bool IsSummaryOp(int nOperation)
{
    return nOperation == SWQ_AVG || nOperation == SWQ_MIN ||
           nOperation == SWQ_MAX || nOperation == SWQ_COUNT ||
           nOperation == SWQ_SUM;
}

const char *OpName(int nOperation)
{
    const swq_operation *poOp =
        swq_op_registrar::GetOperator(static_cast<swq_op>(nOperation));
    return poOp != nullptr ? poOp->name : "";
}

const char *NotNull(const char *psz)
{
    return psz != nullptr ? psz : "";
}

void FreeColumn(swq_column_spec &sCol)
{
    QOXFree(sCol.table_name);
    QOXFree(sCol.field_name);
    QOXFree(sCol.field_alias);
    delete sCol.expr;
    sCol.table_name = nullptr;
    sCol.field_name = nullptr;
    sCol.field_alias = nullptr;
    sCol.expr = nullptr;
}

QOXString QualifiedName(const char *pszTable, const char *pszField)
{
    if (pszTable != nullptr && pszTable[0] != '\0')
        return QOXOPrintf("%s.%s", pszTable, NotNull(pszField));
    return NotNull(pszField);
}

/* Every column of a join condition must come from the primary table or the
 * join's own table. */
bool CheckJoinColumns(const swq_expr_node *poNode, int nSecondaryTable)
{
    if (poNode->node_kind == SNT_COLUMN)
    {
        if (poNode->table_index == 0 || poNode->table_index == nSecondaryTable)
            return true;
        if (poNode->table_name != nullptr)
            QOXError(QE_Failure, QOXE_Generic,
                     "Field %s.%s in JOIN clause does not correspond to the "
                     "primary table nor the joint (secondary) table.",
                     poNode->table_name, NotNull(poNode->string_value));
        else
            QOXError(QE_Failure, QOXE_Generic,
                     "Field %s in JOIN clause does not correspond to the "
                     "primary table nor the joint (secondary) table.",
                     NotNull(poNode->string_value));
        return false;
    }
    if (poNode->node_kind == SNT_OPERATION)
    {
        for (int i = 0; i < poNode->operand_count; i++)
        {
            if (!CheckJoinColumns(poNode->operands[i], nSecondaryTable))
                return false;
        }
    }
    return true;
}

void PutLine(FILE *fp, const QOXString &osLine)
{
    VUQFPuts(osLine.c_str(), fp);
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      swq_summary::Comparator                                             */
/* ------------------------------------------------------------------------ */

bool swq_summary::Comparator::operator()(const QOXString &a,
                                         const QOXString &b) const
{
    const QOXString &osX = bSortAsc ? a : b;
    const QOXString &osY = bSortAsc ? b : a;
    const bool bXNull = osX == SZ_ZEK_NULL;
    const bool bYNull = osY == SZ_ZEK_NULL;
    if (bXNull || bYNull)
        return bXNull && !bYNull;
    if (eType == SWQ_INTEGER || eType == SWQ_INTEGER64)
        return strtoll(osX.c_str(), nullptr, 10) <
               strtoll(osY.c_str(), nullptr, 10);
    if (eType == SWQ_FLOAT)
        return QOXAtof(osX.c_str()) < QOXAtof(osY.c_str());
    return osX.compare(osY) < 0;
}

/* ------------------------------------------------------------------------ */
/*      Construction                                                        */
/* ------------------------------------------------------------------------ */

swq_select::swq_select() = default;

swq_select::~swq_select()
{
    for (swq_column_spec &sCol : columns)
        FreeColumn(sCol);
    for (swq_table_def &sTable : table_defs)
    {
        QOXFree(sTable.datasource);
        QOXFree(sTable.table_name);
        QOXFree(sTable.table_alias);
    }
    for (swq_join_def &sJoin : joins)
        delete sJoin.condition;
    delete where_expr;
    for (swq_sort_spec &sSort : order_by)
    {
        QOXFree(sSort.table_name);
        QOXFree(sSort.field_name);
    }

    /* The chain is freed link by link: a long UNION ALL must not recurse
     * once per SELECT. */
    swq_select *poNext = union_all_next;
    union_all_next = nullptr;
    while (poNext != nullptr)
    {
        swq_select *poAfter = poNext->union_all_next;
        poNext->union_all_next = nullptr;
        delete poNext;
        poNext = poAfter;
    }
}

QOXErr swq_select::preparse(const char *select_statement,
                            int bAcceptCustomFuncs)
{
    swq_parse_context sContext;
    sContext.start_token = SWQT_SELECT_START;
    sContext.input = select_statement ? select_statement : "";
    sContext.next = sContext.input;
    sContext.last_token_start = sContext.input;
    sContext.accept_custom_funcs = bAcceptCustomFuncs;
    sContext.current_select = this;

    if (swqparse(&sContext) != 0)
    {
        delete sContext.root;
        return QE_Failure;
    }
    for (swq_select *poSelect = this; poSelect != nullptr;
         poSelect = poSelect->union_all_next)
        std::reverse(poSelect->joins.begin(), poSelect->joins.end());
    return QE_None;
}

/* ------------------------------------------------------------------------ */
/*      Push operations                                                     */
/* ------------------------------------------------------------------------ */

bool swq_select::PushField(swq_expr_node *poExpr, const char *pszAlias,
                           int distinct_flag)
{
    if (query_mode == SWQM_DISTINCT_LIST && distinct_flag)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "SELECT DISTINCT and COUNT(DISTINCT...) not supported "
                 "together");
        return false;
    }

    const char *pszTable = "";
    const char *pszField = "";
    if (poExpr != nullptr && poExpr->node_kind == SNT_COLUMN)
    {
        pszTable = NotNull(poExpr->table_name);
        pszField = NotNull(poExpr->string_value);
    }
    else if (poExpr != nullptr && poExpr->node_kind == SNT_OPERATION &&
             (IsSummaryOp(poExpr->operation) ||
              poExpr->operation == SWQ_CAST) &&
             poExpr->operand_count > 0 &&
             poExpr->operands[0]->node_kind == SNT_COLUMN)
    {
        pszTable = NotNull(poExpr->operands[0]->table_name);
        pszField = NotNull(poExpr->operands[0]->string_value);
    }

    swq_column_spec sCol;
    sCol.table_name = QOXStrdup(pszTable);
    sCol.field_name = QOXStrdup(pszField);
    if (pszAlias != nullptr)
    {
        sCol.field_alias = QOXStrdup(pszAlias);
    }
    else if (poExpr != nullptr && poExpr->node_kind == SNT_OPERATION &&
             (poExpr->operation == SWQ_CONCAT ||
              poExpr->operation == SWQ_SUBSTR) &&
             poExpr->operand_count > 0 &&
             poExpr->operands[0]->node_kind == SNT_COLUMN)
    {
        sCol.field_alias = QOXStrdup(
            QOXOPrintf("%s_%s", OpName(poExpr->operation),
                       NotNull(poExpr->operands[0]->string_value))
                .c_str());
    }
    sCol.distinct_flag = distinct_flag;
    columns.push_back(sCol);
    swq_column_spec &sNew = columns.back();

    auto Fail = [this]()
    {
        swq_column_spec &sLast = columns.back();
        sLast.expr = nullptr; /* still the caller's */
        FreeColumn(sLast);
        columns.pop_back();
        return false;
    };

    if (poExpr == nullptr || poExpr->node_kind != SNT_OPERATION)
    {
        sNew.expr = poExpr;
        return true;
    }

    if (poExpr->operation == SWQ_CAST)
    {
        const char *pszType =
            (poExpr->operand_count > 1 && poExpr->operands[1]->string_value)
                ? poExpr->operands[1]->string_value
                : "";
        bool bNumeric = false;
        if (EQUAL(pszType, "character"))
        {
            sNew.target_type = SWQ_STRING;
            sNew.field_length = 1;
        }
        else if (EQUAL(pszType, "boolean"))
            sNew.target_type = SWQ_BOOLEAN;
        else if (EQUAL(pszType, "integer"))
            sNew.target_type = SWQ_INTEGER;
        else if (EQUAL(pszType, "bigint"))
            sNew.target_type = SWQ_INTEGER64;
        else if (EQUAL(pszType, "smallint"))
        {
            sNew.target_type = SWQ_INTEGER;
            sNew.target_subtype = ZFSTInt16;
        }
        else if (EQUAL(pszType, "float"))
            sNew.target_type = SWQ_FLOAT;
        else if (EQUAL(pszType, "numeric"))
        {
            sNew.target_type = SWQ_FLOAT;
            bNumeric = true;
        }
        else if (EQUAL(pszType, "timestamp"))
            sNew.target_type = SWQ_TIMESTAMP;
        else if (EQUAL(pszType, "date"))
            sNew.target_type = SWQ_DATE;
        else if (EQUAL(pszType, "time"))
            sNew.target_type = SWQ_TIME;
        else if (EQUAL(pszType, "geometry"))
            sNew.target_type = SWQ_GEOMETRY;
        else
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Unrecognized typename %s in CAST operator.", pszType);
            return Fail();
        }

        if (sNew.target_type != SWQ_GEOMETRY)
        {
            if (poExpr->operand_count > 2)
            {
                if (poExpr->operands[2]->value_type != SWQ_INTEGER)
                {
                    QOXError(QE_Failure, QOXE_Generic,
                             "First argument of CAST operator should be of "
                             "integer type.");
                    return Fail();
                }
                sNew.field_length =
                    static_cast<int>(poExpr->operands[2]->int_value);
            }
            if (bNumeric && poExpr->operand_count > 3)
            {
                sNew.field_precision =
                    static_cast<int>(poExpr->operands[3]->int_value);
                if (sNew.field_precision == 0)
                {
                    if (sNew.field_length < 10)
                        sNew.target_type = SWQ_INTEGER;
                    else if (sNew.field_length < 19)
                        sNew.target_type = SWQ_INTEGER64;
                }
            }
        }
        else
        {
            if (poExpr->operand_count > 2)
            {
                if (poExpr->operands[2]->value_type != SWQ_STRING)
                {
                    QOXError(QE_Failure, QOXE_Generic,
                             "First argument of CAST operator should be a "
                             "geometry type identifier.");
                    return Fail();
                }
                sNew.geometry_type = ZEKFromOGCGeomType(
                    NotNull(poExpr->operands[2]->string_value));
            }
            if (poExpr->operand_count > 3)
                sNew.srid = static_cast<int>(poExpr->operands[3]->int_value);
        }
        sNew.expr = poExpr;
        return true;
    }

    if (IsSummaryOp(poExpr->operation))
    {
        if (poExpr->operand_count != 1)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Column Summary Function '%s' has wrong number of "
                     "arguments.",
                     OpName(poExpr->operation));
            return Fail();
        }
        if (poExpr->operands[0]->node_kind != SNT_COLUMN)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Argument of column Summary Function '%s' should be a "
                     "column.",
                     OpName(poExpr->operation));
            return Fail();
        }
        sNew.summary_function = poExpr->operation;
        sNew.expr = poExpr->operands[0];
        poExpr->operands[0] = nullptr;
        poExpr->operand_count = 0;
        delete poExpr;
        return true;
    }

    sNew.expr = poExpr;
    return true;
}

int swq_select::PushTableDef(const char *pszDataSource,
                             const char *pszTableName, const char *pszAlias)
{
    swq_table_def sTable;
    sTable.datasource =
        pszDataSource != nullptr ? QOXStrdup(pszDataSource) : nullptr;
    sTable.table_name = QOXStrdup(NotNull(pszTableName));
    sTable.table_alias =
        QOXStrdup(pszAlias != nullptr ? pszAlias : NotNull(pszTableName));
    table_defs.push_back(sTable);
    return static_cast<int>(table_defs.size()) - 1;
}

void swq_select::PushJoin(int iSecondaryTable, swq_expr_node *poExpr)
{
    swq_join_def sJoin;
    sJoin.secondary_table = iSecondaryTable;
    sJoin.condition = poExpr;
    joins.push_back(sJoin);
}

void swq_select::PushOrderBy(const char *pszTableName,
                             const char *pszFieldName, int bAscending)
{
    swq_sort_spec sSort;
    sSort.table_name = QOXStrdup(NotNull(pszTableName));
    sSort.field_name = QOXStrdup(NotNull(pszFieldName));
    sSort.ascending = bAscending;
    order_by.push_back(sSort);
}

void swq_select::SetLimit(int64_t nLimit)
{
    limit = nLimit;
}

void swq_select::SetOffset(int64_t nOffset)
{
    offset = nOffset;
}

void swq_select::PushUnionAll(swq_select *poOtherSelectIn)
{
    union_all_next = poOtherSelectIn;
}

/* ------------------------------------------------------------------------ */
/*      expand_wildcard                                                     */
/* ------------------------------------------------------------------------ */

QOXErr swq_select::expand_wildcard(swq_field_list *field_list,
                                   int bAlwaysPrefixWithTableName)
{
    swq_field_list sEmpty;
    if (field_list == nullptr)
        field_list = &sEmpty;

    size_t iCol = 0;
    while (iCol < columns.size())
    {
        const char *pszField = NotNull(columns[iCol].field_name);
        const size_t nLen = strlen(pszField);
        if (nLen == 0 || pszField[nLen - 1] != '*' ||
            columns[iCol].summary_function == SWQCF_COUNT)
        {
            iCol++;
            continue;
        }

        const char *pszTable = NotNull(columns[iCol].table_name);
        int iTable = -1; /* every table */
        if (!(pszTable[0] == '\0' && strcmp(pszField, "*") == 0))
        {
            for (int i = 0; i < field_list->table_count; i++)
            {
                if (field_list->table_defs != nullptr &&
                    EQUAL(NotNull(field_list->table_defs[i].table_alias),
                          pszTable))
                {
                    iTable = i;
                    break;
                }
            }
            if (iTable == -1)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Table %s not recognised from %s.%s definition.",
                         pszTable, pszTable, pszField);
                return QE_Failure;
            }
        }

        std::vector<swq_column_spec> aoNew;
        for (int j = 0; j < field_list->count; j++)
        {
            const int nTableId =
                field_list->table_ids != nullptr ? field_list->table_ids[j] : 0;
            if (iTable != -1 && nTableId != iTable)
                continue;
            const char *pszName = NotNull(field_list->names[j]);
            const char *pszAlias =
                (field_list->table_defs != nullptr && nTableId >= 0 &&
                 nTableId < field_list->table_count)
                    ? NotNull(field_list->table_defs[nTableId].table_alias)
                    : "";

            bool bPrefix = iTable != -1 || bAlwaysPrefixWithTableName;
            if (!bPrefix && nTableId > 0)
            {
                for (int k = 0; k < j; k++)
                {
                    if (EQUAL(NotNull(field_list->names[k]), pszName))
                    {
                        bPrefix = true;
                        break;
                    }
                }
            }

            swq_column_spec sCol;
            sCol.table_name = QOXStrdup(pszAlias);
            sCol.field_name = QOXStrdup(pszName);
            if (!bPrefix)
                sCol.field_alias = QOXStrdup(pszName);
            aoNew.push_back(sCol);
        }

        FreeColumn(columns[iCol]);
        columns.erase(columns.begin() + static_cast<std::ptrdiff_t>(iCol));
        columns.insert(columns.begin() + static_cast<std::ptrdiff_t>(iCol),
                       aoNew.begin(), aoNew.end());
        iCol += aoNew.size();
    }
    return QE_None;
}

/* ------------------------------------------------------------------------ */
/*      parse                                                               */
/* ------------------------------------------------------------------------ */

QOXErr swq_select::parse(swq_field_list *field_list,
                         swq_select_parse_options *poParseOptions)
{
    swq_select_parse_options sDefaults;
    if (poParseOptions == nullptr)
        poParseOptions = &sDefaults;
    swq_custom_func_registrar *poRegistrar =
        poParseOptions->custom_func_registrar;

    if (expand_wildcard(field_list,
                        poParseOptions->always_prefix_with_table_name) !=
        QE_None)
        return QE_Failure;

    for (swq_column_spec &sCol : columns)
    {
        if (sCol.expr != nullptr && sCol.expr->node_kind != SNT_COLUMN)
        {
            sCol.field_index = -1;
            sCol.table_index = -1;
            if (sCol.expr->Check(field_list, TRUE, FALSE, poRegistrar) ==
                SWQ_ERROR)
                return QE_Failure;
            sCol.field_type = sCol.expr->value_type;
            continue;
        }

        swq_field_type eType = SWQ_OTHER;
        int nTableId = 0;
        sCol.field_index = swq_identify_field(sCol.table_name, sCol.field_name,
                                              field_list, &eType, &nTableId);
        sCol.field_type = eType;
        sCol.table_index = nTableId;
        if (sCol.field_index == -1 && sCol.summary_function != SWQCF_COUNT)
        {
            QOXError(QE_Failure, QOXE_Generic, "Unrecognized field name %s.",
                     QualifiedName(sCol.table_name, sCol.field_name).c_str());
            return QE_Failure;
        }
        if ((sCol.summary_function == SWQCF_AVG ||
             sCol.summary_function == SWQCF_MIN ||
             sCol.summary_function == SWQCF_MAX ||
             sCol.summary_function == SWQCF_SUM) &&
            (eType == SWQ_STRING || eType == SWQ_GEOMETRY))
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Use of field function %s() on %s field %s illegal.",
                     OpName(sCol.summary_function),
                     SWQFieldTypeToString(eType), NotNull(sCol.field_name));
            return QE_Failure;
        }
    }

    if (query_mode == SWQM_DISTINCT_LIST && columns.size() >= 2 &&
        !poParseOptions->allow_distinct_on_multiple_fields)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "SELECT DISTINCT not supported on multiple columns.");
        return QE_Failure;
    }

    for (swq_column_spec &sCol : columns)
    {
        if (query_mode == SWQM_DISTINCT_LIST &&
            sCol.field_type == SWQ_GEOMETRY &&
            !poParseOptions->allow_distinct_on_geometry_field)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "SELECT DISTINCT on a geometry not supported.");
            return QE_Failure;
        }

        int nImplied = 0;
        if (sCol.summary_function != SWQCF_NONE)
        {
            if (sCol.summary_function != SWQCF_CUSTOM)
            {
                if (sCol.summary_function == SWQCF_COUNT &&
                    sCol.distinct_flag && sCol.field_type == SWQ_GEOMETRY)
                {
                    QOXError(QE_Failure, QOXE_Generic,
                             "SELECT COUNT DISTINCT on a geometry not "
                             "supported.");
                    return QE_Failure;
                }
                nImplied = SWQM_SUMMARY_RECORD;
            }
        }
        else if (query_mode == SWQM_DISTINCT_LIST)
        {
            sCol.distinct_flag = TRUE;
            nImplied = SWQM_DISTINCT_LIST;
        }
        else
        {
            nImplied = SWQM_RECORDSET;
        }

        if (nImplied == 0)
            continue;
        if (query_mode != 0 && query_mode != nImplied)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Field list implies mixture of regular recordset mode, "
                     "summary mode or distinct field list mode.");
            return QE_Failure;
        }
        query_mode = nImplied;
    }
    if (columns.empty())
        query_mode = SWQM_RECORDSET;

    for (swq_join_def &sJoin : joins)
    {
        if (sJoin.condition == nullptr)
            continue;
        if (sJoin.condition->Check(field_list, TRUE, TRUE, poRegistrar) ==
            SWQ_ERROR)
            return QE_Failure;
        if (!CheckJoinColumns(sJoin.condition, sJoin.secondary_table))
            return QE_Failure;
    }

    for (swq_sort_spec &sSort : order_by)
    {
        swq_field_type eType = SWQ_OTHER;
        int nTableId = 0;
        sSort.field_index = swq_identify_field(
            sSort.table_name, sSort.field_name, field_list, &eType, &nTableId);
        sSort.table_index = nTableId;
        if (sSort.field_index < 0)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Unrecognized field name %s in ORDER BY.",
                     QualifiedName(sSort.table_name, sSort.field_name).c_str());
            return QE_Failure;
        }
        if (nTableId != 0)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Cannot use field '%s' of a secondary table in an ORDER "
                     "BY clause",
                     NotNull(sSort.field_name));
            return QE_Failure;
        }
        if (eType == SWQ_GEOMETRY)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Cannot use geometry field '%s' in an ORDER BY clause",
                     NotNull(sSort.field_name));
            return QE_Failure;
        }
    }

    if (where_expr != nullptr &&
        where_expr->Check(field_list,
                          poParseOptions->allow_fields_in_secondary_tables_in_where,
                          FALSE, poRegistrar) == SWQ_ERROR)
        return QE_Failure;

    return QE_None;
}

/* ------------------------------------------------------------------------ */
/*      Text forms                                                          */
/* ------------------------------------------------------------------------ */

void swq_select::Dump(FILE *fp) const
{
    PutLine(fp, "SELECT Statement:\n");
    if (query_mode == SWQM_SUMMARY_RECORD)
        PutLine(fp, "  QUERY MODE: SUMMARY RECORD\n");
    else if (query_mode == SWQM_RECORDSET)
        PutLine(fp, "  QUERY MODE: RECORDSET\n");
    else if (query_mode == SWQM_DISTINCT_LIST)
        PutLine(fp, "  QUERY MODE: DISTINCT LIST\n");
    else
        PutLine(fp, QOXOPrintf("  QUERY MODE: %d/unknown\n", query_mode));

    PutLine(fp, "  Result Columns:\n");
    for (const swq_column_spec &sCol : columns)
    {
        PutLine(fp, QOXOPrintf("  Table name: %s\n", NotNull(sCol.table_name)));
        PutLine(fp, QOXOPrintf("  Name: %s\n", NotNull(sCol.field_name)));
        if (sCol.field_alias != nullptr)
            PutLine(fp, QOXOPrintf("    Alias: %s\n", sCol.field_alias));

        switch (sCol.summary_function)
        {
            case SWQCF_NONE:
                break;
            case SWQCF_AVG:
                PutLine(fp, "    Function: AVG\n");
                break;
            case SWQCF_MIN:
                PutLine(fp, "    Function: MIN\n");
                break;
            case SWQCF_MAX:
                PutLine(fp, "    Function: MAX\n");
                break;
            case SWQCF_COUNT:
                PutLine(fp, "    Function: COUNT\n");
                break;
            case SWQCF_SUM:
                PutLine(fp, "    Function: SUM\n");
                break;
            case SWQCF_CUSTOM:
                PutLine(fp, "    Function: CUSTOM\n");
                break;
            default:
                PutLine(fp, "    Function: UNKNOWN!\n");
                break;
        }
        if (sCol.distinct_flag)
            PutLine(fp, "    DISTINCT flag set\n");
        PutLine(fp, QOXOPrintf("    Field Index: %d, Table Index: %d\n",
                               sCol.field_index, sCol.table_index));
        PutLine(fp, QOXOPrintf("    Field Type: %d\n",
                               static_cast<int>(sCol.field_type)));
        PutLine(fp, QOXOPrintf("    Target Type: %d\n",
                               static_cast<int>(sCol.target_type)));
        PutLine(fp, QOXOPrintf("    Target SubType: %d\n",
                               static_cast<int>(sCol.target_subtype)));
        PutLine(fp, QOXOPrintf("    Length: %d, Precision: %d\n",
                               sCol.field_length, sCol.field_precision));
        if (sCol.expr != nullptr)
        {
            PutLine(fp, "    Expression:\n");
            sCol.expr->Dump(fp, 3);
        }
    }

    PutLine(fp, QOXOPrintf("  Table Defs: %d\n",
                           static_cast<int>(table_defs.size())));
    for (const swq_table_def &sTable : table_defs)
    {
        PutLine(fp, QOXOPrintf("    datasource=%s, table_name=%s, "
                               "table_alias=%s\n",
                               sTable.datasource ? sTable.datasource : "(null)",
                               NotNull(sTable.table_name),
                               NotNull(sTable.table_alias)));
    }

    if (!joins.empty())
        PutLine(fp, "  joins:\n");
    for (size_t i = 0; i < joins.size(); i++)
    {
        PutLine(fp, QOXOPrintf("  %d:\n", static_cast<int>(i)));
        if (joins[i].condition != nullptr)
            joins[i].condition->Dump(fp, 4);
        PutLine(fp, QOXOPrintf("    Secondary Table: %d\n",
                               joins[i].secondary_table));
    }

    if (where_expr != nullptr)
    {
        PutLine(fp, "  WHERE:\n");
        where_expr->Dump(fp, 2);
    }

    for (const swq_sort_spec &sSort : order_by)
    {
        PutLine(fp, QOXOPrintf("  ORDER BY: %s (%d/%d)%s\n",
                               NotNull(sSort.field_name), sSort.table_index,
                               sSort.field_index,
                               sSort.ascending ? " ASC" : " DESC"));
    }
}

namespace
{

QOXString TableText(const swq_table_def &sTable)
{
    QOXString osText;
    if (sTable.datasource != nullptr)
    {
        osText += '\'';
        osText += sTable.datasource;
        osText += "'.";
    }
    osText += swq_expr_node::QuoteIfNecessary(NotNull(sTable.table_name), '"');
    if (sTable.table_alias != nullptr &&
        strcmp(sTable.table_alias, NotNull(sTable.table_name)) != 0)
    {
        osText += " AS ";
        osText += swq_expr_node::QuoteIfNecessary(sTable.table_alias, '"');
    }
    return osText;
}

QOXString ExprText(const swq_expr_node *poExpr)
{
    char *pszText = poExpr->Unparse(nullptr, '"');
    QOXString osText(pszText);
    QOXFree(pszText);
    return osText;
}

}  // namespace

char *swq_select::Unparse() const
{
    QOXString osSelect("SELECT ");
    if (query_mode == SWQM_DISTINCT_LIST)
        osSelect += "DISTINCT ";

    for (size_t i = 0; i < columns.size(); i++)
    {
        const swq_column_spec &sCol = columns[i];
        if (i > 0)
            osSelect += ", ";

        if (sCol.summary_function != SWQCF_NONE || sCol.expr == nullptr)
        {
            const char *pszOpen = "";
            switch (sCol.summary_function)
            {
                case SWQCF_AVG:
                    pszOpen = "AVG(";
                    break;
                case SWQCF_MIN:
                    pszOpen = "MIN(";
                    break;
                case SWQCF_MAX:
                    pszOpen = "MAX(";
                    break;
                case SWQCF_COUNT:
                    pszOpen = "COUNT(";
                    break;
                case SWQCF_SUM:
                    pszOpen = "SUM(";
                    break;
                default:
                    break;
            }
            osSelect += pszOpen;
            if (sCol.summary_function == SWQCF_COUNT && sCol.distinct_flag)
                osSelect += "DISTINCT ";
            const char *pszTable = NotNull(sCol.table_name);
            if (pszTable[0] != '\0' &&
                (sCol.field_alias == nullptr || table_defs.size() > 1))
            {
                osSelect += swq_expr_node::QuoteIfNecessary(pszTable, '"');
                osSelect += '.';
            }
            osSelect +=
                swq_expr_node::QuoteIfNecessary(NotNull(sCol.field_name), '"');
            if (pszOpen[0] != '\0')
                osSelect += ')';
        }
        else
        {
            osSelect += ExprText(sCol.expr);
        }

        if (sCol.field_alias != nullptr &&
            strcmp(sCol.field_alias, NotNull(sCol.field_name)) != 0)
        {
            osSelect += " AS ";
            osSelect += swq_expr_node::QuoteIfNecessary(sCol.field_alias, '"');
        }
    }

    if (!table_defs.empty())
    {
        osSelect += " FROM ";
        osSelect += TableText(table_defs[0]);
    }

    for (const swq_join_def &sJoin : joins)
    {
        osSelect += " JOIN ";
        if (sJoin.secondary_table >= 0 &&
            static_cast<size_t>(sJoin.secondary_table) < table_defs.size())
            osSelect += TableText(table_defs[sJoin.secondary_table]);
        osSelect += " ON ";
        if (sJoin.condition != nullptr)
            osSelect += ExprText(sJoin.condition);
    }

    if (where_expr != nullptr)
    {
        osSelect += " WHERE ";
        osSelect += ExprText(where_expr);
    }

    for (size_t i = 0; i < order_by.size(); i++)
    {
        osSelect += i == 0 ? " ORDER BY " : ", ";
        osSelect +=
            swq_expr_node::QuoteIfNecessary(NotNull(order_by[i].field_name), '"');
        if (!order_by[i].ascending)
            osSelect += " DESC";
    }

    return QOXStrdup(osSelect.c_str());
}
