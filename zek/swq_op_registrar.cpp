/*
 * swq_op_registrar.cpp: the static table of SQL operations and its lookups
 * by name and by code.
 */
#include "swq.h"

#include "qox_port.h"

namespace
{

/* Column summaries are legal only as whole result columns, where the SELECT
 * model takes them apart before checking; anywhere else they are refused. */
swq_field_type SWQColumnFuncChecker(swq_expr_node *poNode,
                                    int /* bAllowMismatchTypeOnFieldComparison */)
{
    const swq_operation *poOp = swq_op_registrar::GetOperator(
        static_cast<swq_op>(poNode->operation));
    QOXError(QE_Failure, QOXE_Generic,
             "Column Summary Function '%s' found in an inappropriate context.",
             poOp != nullptr ? poOp->name : "");
    return SWQ_ERROR;
}

/* Row i holds code i. */
const swq_operation swq_apsOperations[] = {
    {"OR", SWQ_OR, SWQGeneralEvaluator, SWQGeneralChecker},
    {"AND", SWQ_AND, SWQGeneralEvaluator, SWQGeneralChecker},
    {"NOT", SWQ_NOT, SWQGeneralEvaluator, SWQGeneralChecker},
    {"=", SWQ_EQ, SWQGeneralEvaluator, SWQGeneralChecker},
    {"<>", SWQ_NE, SWQGeneralEvaluator, SWQGeneralChecker},
    {">=", SWQ_GE, SWQGeneralEvaluator, SWQGeneralChecker},
    {"<=", SWQ_LE, SWQGeneralEvaluator, SWQGeneralChecker},
    {"<", SWQ_LT, SWQGeneralEvaluator, SWQGeneralChecker},
    {">", SWQ_GT, SWQGeneralEvaluator, SWQGeneralChecker},
    {"LIKE", SWQ_LIKE, SWQGeneralEvaluator, SWQGeneralChecker},
    {"ILIKE", SWQ_ILIKE, SWQGeneralEvaluator, SWQGeneralChecker},
    {"IS NULL", SWQ_ISNULL, SWQGeneralEvaluator, SWQGeneralChecker},
    {"IN", SWQ_IN, SWQGeneralEvaluator, SWQGeneralChecker},
    {"BETWEEN", SWQ_BETWEEN, SWQGeneralEvaluator, SWQGeneralChecker},
    {"+", SWQ_ADD, SWQGeneralEvaluator, SWQGeneralChecker},
    {"-", SWQ_SUBTRACT, SWQGeneralEvaluator, SWQGeneralChecker},
    {"*", SWQ_MULTIPLY, SWQGeneralEvaluator, SWQGeneralChecker},
    {"/", SWQ_DIVIDE, SWQGeneralEvaluator, SWQGeneralChecker},
    {"%", SWQ_MODULUS, SWQGeneralEvaluator, SWQGeneralChecker},
    {"CONCAT", SWQ_CONCAT, SWQGeneralEvaluator, SWQGeneralChecker},
    {"SUBSTR", SWQ_SUBSTR, SWQGeneralEvaluator, SWQGeneralChecker},
    {"HSTORE_GET_VALUE", SWQ_HSTORE_GET_VALUE, SWQGeneralEvaluator,
     SWQGeneralChecker},
    {"AVG", SWQ_AVG, SWQGeneralEvaluator, SWQColumnFuncChecker},
    {"MIN", SWQ_MIN, SWQGeneralEvaluator, SWQColumnFuncChecker},
    {"MAX", SWQ_MAX, SWQGeneralEvaluator, SWQColumnFuncChecker},
    {"COUNT", SWQ_COUNT, SWQGeneralEvaluator, SWQColumnFuncChecker},
    {"SUM", SWQ_SUM, SWQGeneralEvaluator, SWQColumnFuncChecker},
    {"CAST", SWQ_CAST, SWQCastEvaluator, SWQCastChecker},
};

constexpr int N_OPERATIONS =
    static_cast<int>(sizeof(swq_apsOperations) / sizeof(swq_apsOperations[0]));

}  // namespace

const swq_operation *swq_op_registrar::GetOperator(const char *pszName)
{
    if (pszName == nullptr)
        return nullptr;
    for (const swq_operation &sOp : swq_apsOperations)
    {
        if (EQUAL(pszName, sOp.name))
            return &sOp;
    }
    return nullptr;
}

const swq_operation *swq_op_registrar::GetOperator(swq_op eOperation)
{
    const int nCode = static_cast<int>(eOperation);
    if (nCode < 0 || nCode >= N_OPERATIONS)
        return nullptr;
    return &swq_apsOperations[nCode];
}
