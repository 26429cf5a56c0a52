/*
 * swq_expr_node.cpp: the expression tree node: construction and copying,
 * checking against a field list, evaluation through a field fetcher, the SQL
 * text form, the debug dump and the BETWEEN rewrite.
 */
#include "swq.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "zek_geometry.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

/* Check and Evaluate refuse trees deeper than this, so that a filter never
 * recurses without bound. */
constexpr int SWQ_MAX_RECURSION_DEPTH = 32;

QOXString FormatInt64(int64_t nValue)
{
    return QOXOPrintf("%lld", static_cast<long long>(nValue));
}

QOXString FormatDouble(double dfValue)
{
    return QOXOPrintf("%.15g", dfValue);
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Construction                                                        */
/* ------------------------------------------------------------------------ */

swq_expr_node::swq_expr_node() = default;

swq_expr_node::swq_expr_node(int nValue) : int_value(nValue)
{
}

swq_expr_node::swq_expr_node(int64_t nValue)
    : value_type(SWQ_INTEGER64), int_value(nValue)
{
}

swq_expr_node::swq_expr_node(double dfValue)
    : value_type(SWQ_FLOAT), float_value(dfValue)
{
}

swq_expr_node::swq_expr_node(const char *pszValue) : value_type(SWQ_STRING)
{
    is_null = pszValue == nullptr;
    string_value = QOXStrdup(pszValue != nullptr ? pszValue : "");
}

swq_expr_node::swq_expr_node(ZEKGeometry *poGeometry)
    : value_type(SWQ_GEOMETRY)
{
    if (poGeometry != nullptr)
        geometry_value = poGeometry->clone();
    else
        is_null = TRUE;
}

swq_expr_node::swq_expr_node(swq_op eOp)
    : node_kind(SNT_OPERATION), operation(eOp)
{
}

swq_expr_node::~swq_expr_node()
{
    QOXFree(table_name);
    QOXFree(string_value);
    for (int i = 0; i < operand_count; i++)
        delete operands[i];
    QOXFree(operands);
    delete geometry_value;
}

swq_expr_node *swq_expr_node::Clone() const
{
    swq_expr_node *poRet = new swq_expr_node();
    poRet->node_kind = node_kind;
    poRet->value_type = value_type;
    if (node_kind == SNT_OPERATION)
    {
        poRet->operation = operation;
        for (int i = 0; i < operand_count; i++)
            poRet->PushSubExpression(operands[i]->Clone());
    }
    else if (node_kind == SNT_COLUMN)
    {
        poRet->field_index = field_index;
        poRet->table_index = table_index;
        if (table_name != nullptr)
            poRet->table_name = QOXStrdup(table_name);
    }
    else
    {
        poRet->is_null = is_null;
        poRet->int_value = int_value;
        poRet->float_value = float_value;
        if (geometry_value != nullptr)
            poRet->geometry_value = geometry_value->clone();
    }
    if (string_value != nullptr)
        poRet->string_value = QOXStrdup(string_value);
    return poRet;
}

void swq_expr_node::PushSubExpression(swq_expr_node *poSubExpr)
{
    operands = static_cast<swq_expr_node **>(QOXRealloc(
        operands, sizeof(swq_expr_node *) * (operand_count + 1)));
    operands[operand_count++] = poSubExpr;
}

void swq_expr_node::ReverseSubExpressions()
{
    std::reverse(operands, operands + operand_count);
}

void swq_expr_node::MarkAsTimestamp()
{
    value_type = SWQ_TIMESTAMP;
}

/* ------------------------------------------------------------------------ */
/*      Check                                                               */
/* ------------------------------------------------------------------------ */

swq_field_type swq_expr_node::Check(
    swq_field_list *poFieldList, int bAllowFieldsInSecondaryTables,
    int bAllowMismatchTypeOnFieldComparison,
    swq_custom_func_registrar *poCustomFuncRegistrar, int nDepth)
{
    if (nDepth >= SWQ_MAX_RECURSION_DEPTH)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Too many recursion levels in expression");
        return SWQ_ERROR;
    }

    if (node_kind == SNT_CONSTANT)
        return value_type;

    if (node_kind == SNT_COLUMN)
    {
        if (field_index == -1)
        {
            swq_field_list sEmpty;
            field_index = swq_identify_field(
                table_name, string_value,
                poFieldList != nullptr ? poFieldList : &sEmpty, &value_type,
                &table_index);
            if (field_index < 0)
            {
                if (table_name != nullptr)
                    QOXError(QE_Failure, QOXE_Generic,
                             "\"%s\".\"%s\" not recognised as an available "
                             "field.",
                             table_name, string_value ? string_value : "");
                else
                    QOXError(QE_Failure, QOXE_Generic,
                             "\"%s\" not recognised as an available field.",
                             string_value ? string_value : "");
                return SWQ_ERROR;
            }
            if (!bAllowFieldsInSecondaryTables && table_index != 0)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Cannot use field '%s' of a secondary table in this "
                         "context",
                         string_value ? string_value : "");
                return SWQ_ERROR;
            }
        }
        return value_type;
    }

    const swq_operation *poOp =
        (operation == SWQ_CUSTOM_FUNC && poCustomFuncRegistrar != nullptr)
            ? poCustomFuncRegistrar->GetOperator(
                  string_value ? string_value : "")
            : swq_op_registrar::GetOperator(static_cast<swq_op>(operation));
    if (poOp == nullptr)
    {
        if (operation == SWQ_CUSTOM_FUNC)
            QOXError(QE_Failure, QOXE_Generic,
                     "Check(): Unable to find definition for operator %s.",
                     string_value ? string_value : "");
        else
            QOXError(QE_Failure, QOXE_Generic,
                     "Check(): Unable to find definition for operator %d.",
                     operation);
        return SWQ_ERROR;
    }

    for (int i = 0; i < operand_count; i++)
    {
        if (operands[i]->Check(poFieldList, bAllowFieldsInSecondaryTables,
                               bAllowMismatchTypeOnFieldComparison,
                               poCustomFuncRegistrar,
                               nDepth + 1) == SWQ_ERROR)
            return SWQ_ERROR;
    }

    /* A custom definition without a checker leaves the type to its
     * author. */
    if (poOp->checker != nullptr)
        value_type = poOp->checker(this, bAllowMismatchTypeOnFieldComparison);
    return value_type;
}

/* ------------------------------------------------------------------------ */
/*      Evaluate                                                            */
/* ------------------------------------------------------------------------ */

swq_expr_node *swq_expr_node::Evaluate(swq_field_fetcher pfnFetcher,
                                       void *pRecord)
{
    return EvaluateAt(pfnFetcher, pRecord, 0);
}

swq_expr_node *swq_expr_node::EvaluateAt(swq_field_fetcher pfnFetcher,
                                         void *pRecord, int nDepth)
{
    if (nDepth >= SWQ_MAX_RECURSION_DEPTH)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Too many recursion levels in expression");
        return nullptr;
    }

    if (node_kind == SNT_CONSTANT)
        return Clone();

    if (node_kind == SNT_COLUMN)
        return pfnFetcher != nullptr ? pfnFetcher(this, pRecord) : nullptr;

    // Filters run this once per operation per feature: operands of the
    // usual small operations live on the stack, not in two heap vectors.
    constexpr int knInlineOperands = 8;
    swq_expr_node *apoInlineValues[knInlineOperands];
    std::unique_ptr<swq_expr_node> apoInlineOwned[knInlineOperands];
    std::vector<swq_expr_node *> apoHeapValues;
    std::vector<std::unique_ptr<swq_expr_node>> apoHeapOwned;
    swq_expr_node **papoValues = apoInlineValues;
    std::unique_ptr<swq_expr_node> *papoOwned = apoInlineOwned;
    if (operand_count > knInlineOperands)
    {
        apoHeapValues.resize(operand_count);
        apoHeapOwned.resize(operand_count);
        papoValues = apoHeapValues.data();
        papoOwned = apoHeapOwned.data();
    }
    for (int i = 0; i < operand_count; i++)
    {
        if (operands[i]->node_kind == SNT_CONSTANT)
        {
            papoValues[i] = operands[i];
            continue;
        }
        papoOwned[i].reset(
            operands[i]->EvaluateAt(pfnFetcher, pRecord, nDepth + 1));
        if (papoOwned[i] == nullptr)
            return nullptr;
        papoValues[i] = papoOwned[i].get();
    }

    const swq_operation *poOp =
        swq_op_registrar::GetOperator(static_cast<swq_op>(operation));
    if (poOp == nullptr || poOp->evaluator == nullptr)
    {
        if (operation == SWQ_CUSTOM_FUNC)
            QOXError(QE_Failure, QOXE_Generic,
                     "Evaluate(): Unable to find definition for operator %s.",
                     string_value ? string_value : "");
        else
            QOXError(QE_Failure, QOXE_Generic,
                     "Evaluate(): Unable to find definition for operator %d.",
                     operation);
        return nullptr;
    }
    return poOp->evaluator(this, papoValues);
}

/* ------------------------------------------------------------------------ */
/*      Text forms                                                          */
/* ------------------------------------------------------------------------ */

QOXString swq_expr_node::Quote(const QOXString &osText, char chQuote)
{
    QOXString osRet;
    osRet.reserve(osText.size() + 2);
    osRet += chQuote;
    for (const char ch : osText)
    {
        if (ch == chQuote)
            osRet += chQuote;
        osRet += ch;
    }
    osRet += chQuote;
    return osRet;
}

QOXString swq_expr_node::QuoteIfNecessary(const QOXString &osText,
                                          char chQuote)
{
    if (osText == "*")
        return osText;
    if (!osText.empty() && osText[0] == '_')
        return Quote(osText, chQuote);
    for (const char ch : osText)
    {
        const bool bPlain = (ch >= 'a' && ch <= 'z') ||
                            (ch >= 'A' && ch <= 'Z') ||
                            (ch >= '0' && ch <= '9') || ch == '_';
        if (!bPlain)
            return Quote(osText, chQuote);
    }
    if (swq_is_reserved_keyword(osText.c_str()))
        return Quote(osText, chQuote);
    return osText;
}

char *swq_expr_node::Unparse(swq_field_list *poFieldList,
                             char chColumnQuote) const
{
    if (node_kind == SNT_CONSTANT)
    {
        if (is_null)
            return QOXStrdup("NULL");
        if (value_type == SWQ_INTEGER || value_type == SWQ_INTEGER64 ||
            value_type == SWQ_BOOLEAN)
            return QOXStrdup(FormatInt64(int_value).c_str());
        if (value_type == SWQ_FLOAT)
        {
            QOXString osText = FormatDouble(float_value);
            if (osText.find_first_of(".eE") == std::string::npos)
                osText += '.';
            return QOXStrdup(osText.c_str());
        }
        if (value_type == SWQ_GEOMETRY && geometry_value != nullptr)
            return QOXStrdup(Quote(geometry_value->exportToWkt()).c_str());
        return QOXStrdup(Quote(string_value ? string_value : "").c_str());
    }

    if (node_kind == SNT_COLUMN)
    {
        QOXString osText;
        if (poFieldList == nullptr)
        {
            if (table_name != nullptr)
            {
                osText = QuoteIfNecessary(table_name, chColumnQuote);
                osText += '.';
            }
            osText += QuoteIfNecessary(string_value ? string_value : "",
                                       chColumnQuote);
        }
        else if (field_index != -1)
        {
            for (int i = poFieldList->count - 1; i >= 0; i--)
            {
                const int nTable = poFieldList->table_ids != nullptr
                                       ? poFieldList->table_ids[i]
                                       : 0;
                const int nId =
                    poFieldList->ids != nullptr ? poFieldList->ids[i] : i;
                if (nTable != table_index || nId != field_index)
                    continue;
                const char *pszName = poFieldList->names[i];
                if (table_index > 0 &&
                    table_index < poFieldList->table_count &&
                    poFieldList->table_defs != nullptr)
                {
                    const char *pszTable =
                        poFieldList->table_defs[table_index].table_name;
                    osText = QuoteIfNecessary(pszTable ? pszTable : "",
                                              chColumnQuote);
                    osText += '.';
                    osText += QuoteIfNecessary(pszName, chColumnQuote);
                }
                else
                {
                    osText = QuoteIfNecessary(pszName, chColumnQuote);
                }
                break;
            }
        }
        if (osText.empty())
        {
            osText += chColumnQuote;
            osText += chColumnQuote;
        }
        return QOXStrdup(osText.c_str());
    }

    std::vector<char *> apszSubExpr(operand_count + 1, nullptr);
    for (int i = 0; i < operand_count; i++)
        apszSubExpr[i] = operands[i]->Unparse(poFieldList, chColumnQuote);
    char *pszRet = UnparseOperationFromUnparsedSubExpr(apszSubExpr.data());
    for (char *psz : apszSubExpr)
        QOXFree(psz);
    return pszRet;
}

char *swq_expr_node::UnparseOperationFromUnparsedSubExpr(
    char **apszSubExpr) const
{
    const swq_operation *poOp =
        swq_op_registrar::GetOperator(static_cast<swq_op>(operation));
    if (poOp == nullptr && operation != SWQ_CUSTOM_FUNC)
        return QOXStrdup("");

    /* A malformed node (built by hand, or from a quoted function name with
     * too few arguments) reads missing operands as empty texts. */
    auto Sub = [this, apszSubExpr](int i) -> const char *
    {
        if (i >= operand_count || apszSubExpr == nullptr ||
            apszSubExpr[i] == nullptr)
            return "";
        return apszSubExpr[i];
    };
    const char *pszName =
        poOp != nullptr ? poOp->name : (string_value ? string_value : "");

    QOXString osExpr;
    switch (operation)
    {
        case SWQ_NOT:
            osExpr.Printf("NOT (%s)", Sub(0));
            break;

        case SWQ_ISNULL:
            osExpr.Printf("%s IS NULL", Sub(0));
            break;

        case SWQ_IN:
            osExpr.Printf("%s IN (", Sub(0));
            for (int i = 1; i < operand_count; i++)
            {
                if (i > 1)
                    osExpr += ",";
                osExpr += "(";
                osExpr += Sub(i);
                osExpr += ")";
            }
            osExpr += ")";
            break;

        case SWQ_BETWEEN:
            osExpr.Printf("%s %s (%s) AND (%s)", Sub(0), pszName, Sub(1),
                          Sub(2));
            break;

        case SWQ_CAST:
        {
            osExpr = "CAST(";
            osExpr += Sub(0);
            osExpr += " AS ";
            QOXString osType(Sub(1));
            if (osType.size() >= 3 && osType.front() == '\'' &&
                osType.back() == '\'')
                osType = osType.substr(1, osType.size() - 2);
            osExpr += osType;
            if (operand_count >= 3)
            {
                QOXString osFirst(Sub(2));
                if (EQUAL(osType.c_str(), "GEOMETRY") && osFirst.size() >= 2)
                    osFirst = osFirst.substr(1, osFirst.size() - 2);
                osExpr += "(";
                osExpr += osFirst;
                for (int i = 3; i < operand_count; i++)
                {
                    osExpr += ", ";
                    osExpr += Sub(i);
                }
                osExpr += ")";
            }
            osExpr += ")";
            break;
        }

        case SWQ_CONCAT:
        case SWQ_SUBSTR:
        case SWQ_HSTORE_GET_VALUE:
        case SWQ_AVG:
        case SWQ_MIN:
        case SWQ_MAX:
        case SWQ_COUNT:
        case SWQ_SUM:
        case SWQ_CUSTOM_FUNC:
            osExpr.Printf("%s(", pszName);
            for (int i = 0; i < operand_count; i++)
            {
                if (i > 0)
                    osExpr += ",";
                osExpr += "(";
                osExpr += Sub(i);
                osExpr += ")";
            }
            osExpr += ")";
            break;

        default:
            for (int i = 0; i < operand_count; i++)
            {
                /* LIKE and ILIKE carry their escape as a third operand. */
                if (i == 2 &&
                    (operation == SWQ_LIKE || operation == SWQ_ILIKE))
                {
                    osExpr += " ESCAPE (";
                    osExpr += Sub(2);
                    osExpr += ")";
                    break;
                }
                if (i > 0)
                {
                    osExpr += " ";
                    osExpr += pszName;
                    osExpr += " ";
                }
                const bool bParen =
                    operands[i]->node_kind == SNT_OPERATION;
                if (bParen)
                    osExpr += "(";
                osExpr += Sub(i);
                if (bParen)
                    osExpr += ")";
            }
            break;
    }
    return QOXStrdup(osExpr.c_str());
}

void swq_expr_node::Dump(FILE *fp, int nDepth) const
{
    const int nIndent = std::min(std::max(nDepth, 0) * 2, 59);
    const QOXString osIndent(static_cast<size_t>(nIndent), ' ');
    QOXString osLine;

    if (node_kind == SNT_COLUMN)
    {
        osLine.Printf("%s  Field %d\n", osIndent.c_str(), field_index);
        VUQFPuts(osLine.c_str(), fp);
        return;
    }

    if (node_kind == SNT_CONSTANT)
    {
        QOXString osValue;
        if (value_type == SWQ_INTEGER || value_type == SWQ_INTEGER64 ||
            value_type == SWQ_BOOLEAN)
            osValue = FormatInt64(int_value);
        else if (value_type == SWQ_FLOAT)
            osValue = FormatDouble(float_value);
        else if (value_type == SWQ_GEOMETRY)
            osValue = geometry_value != nullptr
                          ? QOXString(geometry_value->exportToWkt())
                          : QOXString("(null)");
        else
            osValue = string_value != nullptr ? string_value : "(null)";
        osLine.Printf("%s  %s\n", osIndent.c_str(), osValue.c_str());
        VUQFPuts(osLine.c_str(), fp);
        return;
    }

    const swq_operation *poOp =
        swq_op_registrar::GetOperator(static_cast<swq_op>(operation));
    const char *pszName =
        poOp != nullptr ? poOp->name : (string_value ? string_value : "");
    osLine.Printf("%s%s\n", osIndent.c_str(), pszName);
    VUQFPuts(osLine.c_str(), fp);
    for (int i = 0; i < operand_count; i++)
        operands[i]->Dump(fp, nDepth + 1);
}

/* ------------------------------------------------------------------------ */
/*      BETWEEN rewrite                                                     */
/* ------------------------------------------------------------------------ */

void swq_expr_node::ReplaceBetweenByGEAndLERecurse()
{
    if (node_kind != SNT_OPERATION)
        return;

    if (operation != SWQ_BETWEEN)
    {
        for (int i = 0; i < operand_count; i++)
            operands[i]->ReplaceBetweenByGEAndLERecurse();
        return;
    }

    if (operand_count != 3)
        return;

    swq_expr_node *poValue = operands[0];
    swq_expr_node *poLow = operands[1];
    swq_expr_node *poHigh = operands[2];
    QOXFree(operands);
    operands = nullptr;
    operand_count = 0;

    operation = SWQ_AND;
    swq_expr_node *poGE = new swq_expr_node(SWQ_GE);
    poGE->PushSubExpression(poValue);
    poGE->PushSubExpression(poLow);
    swq_expr_node *poLE = new swq_expr_node(SWQ_LE);
    poLE->PushSubExpression(poValue->Clone());
    poLE->PushSubExpression(poHigh);
    PushSubExpression(poGE);
    PushSubExpression(poLE);
}
