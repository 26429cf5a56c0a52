/*
 * swq_op_general.cpp: the type rules and evaluators of the SQL operations:
 * the general checker and evaluator, CAST, the LIKE matcher and the hstore
 * value reader.
 */
#include "swq.h"

#include "swq_text_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "zek_date.h"
#include "zek_geometry.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{

const char *OpName(int nOperation)
{
    const swq_operation *poOp =
        swq_op_registrar::GetOperator(static_cast<swq_op>(nOperation));
    return poOp != nullptr ? poOp->name : "";
}

bool IsIntegerType(swq_field_type eType)
{
    return eType == SWQ_INTEGER || eType == SWQ_INTEGER64 ||
           eType == SWQ_BOOLEAN;
}

/* Integer, bigint and boolean compare as float; every other type is its own
 * class. */
swq_field_type TypeClass(swq_field_type eType)
{
    return IsIntegerType(eType) ? SWQ_FLOAT : eType;
}

bool IsDateLike(swq_field_type eType)
{
    return eType == SWQ_DATE || eType == SWQ_TIME || eType == SWQ_TIMESTAMP;
}

using swq_text::AsciiLower;
using swq_text::CompareCI;
using swq_text::EqualNCI;

/* Clamped conversions: a double outside the target range (or NaN) never
 * reaches an undefined cast. */
int64_t DoubleToInt64Trunc(double dfValue, int64_t nOutOfRange)
{
    if (dfValue >= -9223372036854775808.0 && dfValue < 9223372036854775808.0)
        return static_cast<int64_t>(dfValue);
    return nOutOfRange;
}

int DoubleToIntTrunc(double dfValue, int nOutOfRange)
{
    if (dfValue > -2147483649.0 && dfValue < 2147483648.0)
        return static_cast<int>(dfValue);
    return nOutOfRange;
}

int Low32(int64_t nValue)
{
    return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(nValue)));
}

/* The text of a value. Numbers are written in decimal ("%.15g" for
 * floats): nodes of numeric types hold no text of their own, so a text
 * comparison that meets one sees its decimal form. */
QOXString TextOf(const swq_expr_node *poNode)
{
    if (IsIntegerType(poNode->value_type))
        return QOXOPrintf("%lld", static_cast<long long>(poNode->int_value));
    if (poNode->value_type == SWQ_FLOAT)
        return QOXOPrintf("%.15g", poNode->float_value);
    if (poNode->value_type == SWQ_GEOMETRY)
        return poNode->geometry_value != nullptr
                   ? QOXString(poNode->geometry_value->exportToWkt())
                   : QOXString();
    return poNode->string_value != nullptr ? poNode->string_value : "";
}

/* The C library's atoi and atoll, without their undefined behaviour on
 * out-of-range text: strtoll saturates. */
int64_t ParseLeadingInt64(const char *pszText)
{
    if (pszText == nullptr)
        return 0;
    return static_cast<int64_t>(strtoll(pszText, nullptr, 10));
}

/* Quotient of two 64-bit values, throwing on the two cases that have
 * none. */
int64_t SafeDivideInt64(int64_t nA, int64_t nB)
{
    if (nB == 0)
        throw QOXSafeIntOverflowDivisionByZero();
    if (nA == std::numeric_limits<int64_t>::min() && nB == -1)
        throw QOXSafeIntOverflow();
    return nA / nB;
}

/* ------------------------------------------------------------------------ */
/*      Checker helpers                                                     */
/* ------------------------------------------------------------------------ */

bool GeometryGuard(const swq_expr_node *poNode)
{
    for (int i = 0; i < poNode->operand_count; i++)
    {
        if (poNode->operands[i]->value_type == SWQ_GEOMETRY)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Cannot use geometry field in this operation.");
            return false;
        }
    }
    return true;
}

/* Step 1 of the comparison rules: a string compared with a number turns
 * the string constants into numbers where they read as one. */
void ConvertStringsAgainstNumbers(swq_expr_node *poNode)
{
    if (poNode->operand_count == 0)
        return;
    swq_field_type eType = poNode->operands[0]->value_type;
    for (int i = 1; i < poNode->operand_count; i++)
    {
        const swq_field_type eThis = poNode->operands[i]->value_type;
        if ((eType == SWQ_STRING &&
             (eThis == SWQ_INTEGER || eThis == SWQ_INTEGER64 ||
              eThis == SWQ_FLOAT)) ||
            ((eType == SWQ_INTEGER || eType == SWQ_INTEGER64) &&
             eThis == SWQ_STRING))
        {
            eType = SWQ_FLOAT;
            break;
        }
    }
    if (eType != SWQ_FLOAT)
        return;

    for (int i = 0; i < poNode->operand_count; i++)
    {
        swq_expr_node *poSub = poNode->operands[i];
        if (poSub->node_kind != SNT_CONSTANT || poSub->value_type != SWQ_STRING)
            continue;
        const char *pszText = poSub->string_value ? poSub->string_value : "";
        char *pszEnd = nullptr;
        const double dfVal = QOXStrtod(pszText, &pszEnd);
        if (pszEnd != nullptr && *pszEnd != '\0')
        {
            QOXError(QE_Warning, QOXE_Unsupported,
                     "Conversion failed when converting the string value "
                     "'%s' to data type float.",
                     pszText);
            continue;
        }
        poSub->value_type = SWQ_FLOAT;
        poSub->float_value = dfVal;
        poSub->int_value = DoubleToInt64Trunc(
            dfVal, dfVal < 0 ? std::numeric_limits<int64_t>::min()
                             : std::numeric_limits<int64_t>::max());
    }
}

/* Step 2: integer constants follow the widest numeric operand. */
void PromoteIntegerConstants(swq_expr_node *poNode)
{
    if (poNode->operand_count < 2)
        return;
    swq_field_type eType = poNode->operands[0]->value_type;
    for (int i = 1; i < poNode->operand_count; i++)
    {
        const swq_field_type eThis = poNode->operands[i]->value_type;
        if ((eType == SWQ_INTEGER || eType == SWQ_INTEGER64) &&
            eThis == SWQ_FLOAT)
            eType = SWQ_FLOAT;
        else if (eType == SWQ_INTEGER && eThis == SWQ_INTEGER64)
            eType = SWQ_INTEGER64;
    }
    for (int i = 0; i < poNode->operand_count; i++)
    {
        swq_expr_node *poSub = poNode->operands[i];
        if (poSub->node_kind != SNT_CONSTANT)
            continue;
        if (eType == SWQ_FLOAT && (poSub->value_type == SWQ_INTEGER ||
                                   poSub->value_type == SWQ_INTEGER64))
        {
            poSub->value_type = SWQ_FLOAT;
            poSub->float_value = static_cast<double>(poSub->int_value);
        }
        else if (eType == SWQ_INTEGER64 && poSub->value_type == SWQ_INTEGER)
        {
            poSub->value_type = SWQ_INTEGER64;
        }
    }
}

/* Step 3: a string compared with a date becomes a timestamp. */
void PromoteStringsToTimestamp(swq_expr_node *poNode)
{
    if (poNode->operand_count < 2)
        return;
    swq_field_type eType = poNode->operands[0]->value_type;
    if (eType == SWQ_STRING)
    {
        for (int i = 1; i < poNode->operand_count; i++)
        {
            if (IsDateLike(poNode->operands[i]->value_type))
            {
                eType = SWQ_TIMESTAMP;
                break;
            }
        }
    }
    if (eType != SWQ_TIMESTAMP)
        return;
    for (int i = 0; i < poNode->operand_count; i++)
    {
        swq_expr_node *poSub = poNode->operands[i];
        if (poSub->node_kind == SNT_CONSTANT &&
            (poSub->value_type == SWQ_STRING || poSub->value_type == SWQ_DATE ||
             poSub->value_type == SWQ_TIME))
            poSub->value_type = SWQ_TIMESTAMP;
    }
}

/* Wraps operand iOperand (a column) into CAST(column AS FLOAT). */
void CastOperandToFloat(swq_expr_node *poNode, int iOperand)
{
    swq_expr_node *poCast = new swq_expr_node(SWQ_CAST);
    poCast->PushSubExpression(poNode->operands[iOperand]);
    poCast->PushSubExpression(new swq_expr_node("FLOAT"));
    SWQCastChecker(poCast, FALSE);
    poNode->operands[iOperand] = poCast;
}

/* ------------------------------------------------------------------------ */
/*      LIKE                                                                */
/* ------------------------------------------------------------------------ */

struct LikeMatcher
{
    const char *pszText;
    size_t nText;
    const char *pszPattern;
    size_t nPattern;
    char chEscape;
    bool bInsensitive;

    bool Same(char chPattern, char chText) const
    {
        if (bInsensitive)
            return AsciiLower(chPattern) == AsciiLower(chText);
        return chPattern == chText;
    }

    /* Text exhausted: the pattern must be exhausted too or be down to one
     * '%'. */
    bool AtTextEnd(size_t p) const
    {
        return p == nPattern || (p + 1 == nPattern && pszPattern[p] == '%');
    }

    /* Matching from text position t and pattern position p, for patterns
     * with at most one '%': the '%' loop then calls a '%'-free tail, so
     * the recursion is one level deep. */
    bool MatchFrom(size_t t, size_t p) const
    {
        for (;;)
        {
            if (t == nText)
                return AtTextEnd(p);
            if (p == nPattern)
                return false;
            const char ch = pszPattern[p];
            if (chEscape != '\0' && ch == chEscape)
            {
                if (p + 1 == nPattern || !Same(pszPattern[p + 1], pszText[t]))
                    return false;
                t++;
                p += 2;
            }
            else if (ch == '_')
            {
                t++;
                p++;
            }
            else if (ch == '%')
            {
                if (p + 1 == nPattern)
                    return true;
                for (size_t i = t; i < nText; i++)
                {
                    if (MatchFrom(i, p + 1))
                        return true;
                }
                return false;
            }
            else
            {
                if (!Same(ch, pszText[t]))
                    return false;
                t++;
                p++;
            }
        }
    }

    /* The same relation computed row by row (pattern positions from the
     * end, text positions from the end), for patterns with several '%'
     * where the backtracking above could take exponential time. */
    bool MatchTable() const
    {
        const size_t nCols = nText + 1;
        /* Filters match short texts once per feature: their rows live on
         * the stack. */
        constexpr size_t knStackCols = 256;
        char abyStack[3 * knStackCols];
        std::vector<char> abyHeap;
        char *pabyRows = abyStack;
        if (nCols > knStackCols)
        {
            abyHeap.resize(3 * nCols);
            pabyRows = abyHeap.data();
        }
        memset(pabyRows, 0, 3 * nCols);
        char *abyRow2 = pabyRows;
        char *abyRow1 = pabyRows + nCols;
        char *abyRow = pabyRows + 2 * nCols;
        for (size_t pp = nPattern + 1; pp-- > 0;)
        {
            /* abyRow1 is row pp + 1, abyRow2 row pp + 2. */
            abyRow[nText] = AtTextEnd(pp);
            bool bSuffixOr = false;
            for (size_t tt = nText; tt-- > 0;)
            {
                char bVal = 0;
                if (pp < nPattern)
                {
                    const char ch = pszPattern[pp];
                    if (chEscape != '\0' && ch == chEscape)
                        bVal = pp + 1 < nPattern &&
                               Same(pszPattern[pp + 1], pszText[tt]) &&
                               abyRow2[tt + 1];
                    else if (ch == '_')
                        bVal = abyRow1[tt + 1];
                    else if (ch == '%')
                    {
                        bSuffixOr = bSuffixOr || abyRow1[tt];
                        bVal = pp + 1 == nPattern ? 1 : bSuffixOr;
                    }
                    else
                        bVal = Same(ch, pszText[tt]) && abyRow1[tt + 1];
                }
                abyRow[tt] = bVal;
            }
            std::swap(abyRow2, abyRow1);
            std::swap(abyRow1, abyRow);
        }
        return abyRow1[0] != 0;
    }
};

/* ------------------------------------------------------------------------ */
/*      hstore                                                              */
/* ------------------------------------------------------------------------ */

void SkipSpaces(const char *&psz)
{
    while (*psz == ' ')
        psz++;
}

/* Reads the rest of a double-quoted string whose opening quote was just
 * passed. False when it is not closed or ends on a lone backslash. */
bool ReadQuoted(const char *&psz, std::string &osOut)
{
    for (;;)
    {
        if (*psz == '\0')
            return false;
        if (*psz == '\\')
        {
            if (psz[1] == '\0')
                return false;
            osOut += psz[1];
            psz += 2;
            continue;
        }
        if (*psz == '"')
        {
            psz++;
            return true;
        }
        osOut += *psz++;
    }
}

/* Reads a key or a value. bKey selects the terminators: a space or "=>"
 * for keys, a space or ',' for values. bNeedsSeparatorCheck tells whether
 * the token ended by something else than its own separator (a quote or a
 * space), so that the caller must look for the separator. */
bool ReadHStoreToken(const char *&psz, bool bKey, std::string &osOut,
                     bool &bNeedsSeparatorCheck)
{
    bNeedsSeparatorCheck = true;
    if (*psz == '"')
    {
        psz++;
        return ReadQuoted(psz, osOut);
    }
    for (;;)
    {
        const char ch = *psz;
        if (ch == '\0')
        {
            bNeedsSeparatorCheck = true;
            return true;
        }
        if (ch == ' ')
            return true;
        if (ch == '"')
        {
            psz++;
            return ReadQuoted(psz, osOut);
        }
        if (bKey && ch == '=' && psz[1] == '>')
        {
            bNeedsSeparatorCheck = false;
            return true;
        }
        if (!bKey && ch == ',')
        {
            bNeedsSeparatorCheck = false;
            return true;
        }
        osOut += ch;
        psz++;
    }
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      swq_like_match                                                      */
/* ------------------------------------------------------------------------ */

int swq_like_match(const char *pszInput, const char *pszPattern, char chEscape,
                   int bInsensitive)
{
    if (pszInput == nullptr || pszPattern == nullptr)
        return FALSE;
    LikeMatcher oMatcher{pszInput,   strlen(pszInput), pszPattern,
                         strlen(pszPattern), chEscape, bInsensitive != 0};
    size_t nPercent = 0;
    for (size_t i = 0; i < oMatcher.nPattern; i++)
    {
        if (pszPattern[i] == '%')
            nPercent++;
    }
    if (nPercent <= 1)
        return oMatcher.MatchFrom(0, 0);
    return oMatcher.MatchTable();
}

/* ------------------------------------------------------------------------ */
/*      ZEKHStoreGetValue                                                   */
/* ------------------------------------------------------------------------ */

char *ZEKHStoreGetValue(const char *pszHStore, const char *pszKey)
{
    if (pszHStore == nullptr || pszKey == nullptr)
        return nullptr;
    const char *psz = pszHStore;
    for (;;)
    {
        SkipSpaces(psz);
        if (*psz == '\0')
            return nullptr;

        std::string osKey;
        bool bCheckSeparator = true;
        if (!ReadHStoreToken(psz, true, osKey, bCheckSeparator))
            return nullptr;
        if (bCheckSeparator)
            SkipSpaces(psz);
        if (psz[0] != '=' || psz[1] != '>')
            return nullptr;
        psz += 2;

        SkipSpaces(psz);
        if (*psz == '\0')
            return nullptr;
        std::string osValue;
        if (!ReadHStoreToken(psz, false, osValue, bCheckSeparator))
            return nullptr;
        if (bCheckSeparator)
        {
            SkipSpaces(psz);
            if (*psz != ',' && *psz != '\0')
                return nullptr;
        }
        if (*psz == ',')
            psz++;

        if (osKey == pszKey)
            return QOXStrdup(osValue.c_str());
    }
}

/* ------------------------------------------------------------------------ */
/*      SWQGeneralChecker                                                   */
/* ------------------------------------------------------------------------ */

swq_field_type SWQGeneralChecker(swq_expr_node *poNode,
                                 int bAllowMismatchTypeOnFieldComparison)
{
    swq_field_type eRetType = SWQ_ERROR;
    /* SWQ_OTHER stands for "no class required". */
    swq_field_type eArgClass = SWQ_OTHER;
    const int nCount = poNode->operand_count;
    swq_expr_node **papoSub = poNode->operands;

    switch (poNode->operation)
    {
        case SWQ_AND:
        case SWQ_OR:
        case SWQ_NOT:
            if (!GeometryGuard(poNode))
                return SWQ_ERROR;
            eRetType = SWQ_BOOLEAN;
            break;

        case SWQ_EQ:
        case SWQ_NE:
        case SWQ_GT:
        case SWQ_LT:
        case SWQ_GE:
        case SWQ_LE:
        case SWQ_IN:
        case SWQ_BETWEEN:
            if (!GeometryGuard(poNode))
                return SWQ_ERROR;
            eRetType = SWQ_BOOLEAN;
            ConvertStringsAgainstNumbers(poNode);
            PromoteIntegerConstants(poNode);
            PromoteStringsToTimestamp(poNode);
            if (nCount > 0 && papoSub[0]->value_type != SWQ_OTHER)
                eArgClass = TypeClass(papoSub[0]->value_type);
            break;

        case SWQ_ISNULL:
            return SWQ_BOOLEAN;

        case SWQ_LIKE:
        case SWQ_ILIKE:
            if (!GeometryGuard(poNode))
                return SWQ_ERROR;
            eRetType = SWQ_BOOLEAN;
            eArgClass = SWQ_STRING;
            break;

        case SWQ_ADD:
        case SWQ_SUBTRACT:
        case SWQ_MULTIPLY:
        case SWQ_DIVIDE:
        case SWQ_MODULUS:
        {
            if (!GeometryGuard(poNode))
                return SWQ_ERROR;
            PromoteIntegerConstants(poNode);
            const swq_field_type e0 =
                nCount > 0 ? papoSub[0]->value_type : SWQ_INTEGER;
            const swq_field_type e1 =
                nCount > 1 ? papoSub[1]->value_type : SWQ_INTEGER;
            if (poNode->operation == SWQ_ADD && e0 == SWQ_STRING)
                eRetType = SWQ_STRING;
            else if (e0 == SWQ_FLOAT || e1 == SWQ_FLOAT)
                eRetType = SWQ_FLOAT;
            else if (e0 == SWQ_INTEGER64 || e1 == SWQ_INTEGER64)
                eRetType = SWQ_INTEGER64;
            else
                eRetType = SWQ_INTEGER;
            eArgClass = TypeClass(eRetType);
            break;
        }

        case SWQ_CONCAT:
            if (!GeometryGuard(poNode))
                return SWQ_ERROR;
            eRetType = SWQ_STRING;
            eArgClass = SWQ_STRING;
            break;

        case SWQ_SUBSTR:
            if (!GeometryGuard(poNode))
                return SWQ_ERROR;
            if (nCount < 2 || nCount > 3)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Expected 2 or 3 arguments to SUBSTR(), but got %d.",
                         nCount);
                return SWQ_ERROR;
            }
            if (papoSub[0]->value_type != SWQ_STRING ||
                papoSub[1]->value_type != SWQ_INTEGER ||
                (nCount > 2 && papoSub[2]->value_type != SWQ_INTEGER))
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Wrong argument type for SUBSTR(), expected "
                         "SUBSTR(string,int,int) or SUBSTR(string,int).");
                return SWQ_ERROR;
            }
            eRetType = SWQ_STRING;
            break;

        case SWQ_HSTORE_GET_VALUE:
            if (!GeometryGuard(poNode))
                return SWQ_ERROR;
            if (nCount != 2)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Expected 2 arguments to hstore_get_value(), but "
                         "got %d.",
                         nCount);
                return SWQ_ERROR;
            }
            if (papoSub[0]->value_type != SWQ_STRING ||
                papoSub[1]->value_type != SWQ_STRING)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Wrong argument type for hstore_get_value(), "
                         "expected hstore_get_value(string,string).");
                return SWQ_ERROR;
            }
            eRetType = SWQ_STRING;
            break;

        default:
            QOXError(QE_Failure, QOXE_Generic,
                     "SWQGeneralChecker() called on unsupported operation %s.",
                     OpName(poNode->operation));
            return SWQ_ERROR;
    }

    if (eArgClass == SWQ_OTHER)
        return eRetType;

    for (int i = 0; i < nCount; i++)
    {
        const swq_field_type eThisClass = TypeClass(papoSub[i]->value_type);
        if (eThisClass == eArgClass)
            continue;

        /* A join may pair a numeric key with a text key: the text side is
         * read as a number. */
        if (bAllowMismatchTypeOnFieldComparison &&
            poNode->operation == SWQ_EQ && nCount == 2 &&
            papoSub[0]->node_kind == SNT_COLUMN &&
            papoSub[1]->node_kind == SNT_COLUMN)
        {
            if (eArgClass == SWQ_FLOAT && eThisClass == SWQ_STRING)
            {
                CastOperandToFloat(poNode, i);
                return eRetType;
            }
            if (eArgClass == SWQ_STRING && eThisClass == SWQ_FLOAT)
            {
                CastOperandToFloat(poNode, 0);
                return eRetType;
            }
        }
        QOXError(QE_Failure, QOXE_Generic,
                 "Type mismatch or improper type of arguments to %s operator.",
                 OpName(poNode->operation));
        return SWQ_ERROR;
    }
    return eRetType;
}

/* ------------------------------------------------------------------------ */
/*      SWQGeneralEvaluator                                                 */
/* ------------------------------------------------------------------------ */

namespace
{

enum class Branch
{
    Float,
    Integer,
    Timestamp,
    Text
};

/* Fewest operands that each operation reads. */
int MinOperands(int nOperation)
{
    switch (nOperation)
    {
        case SWQ_NOT:
        case SWQ_ISNULL:
        case SWQ_IN:
        case SWQ_CONCAT:
            return 1;
        case SWQ_BETWEEN:
            return 3;
        default:
            return 2;
    }
}

swq_expr_node *NewResult(const swq_expr_node *poNode)
{
    swq_expr_node *poRet = new swq_expr_node(0);
    poRet->value_type = poNode->value_type;
    return poRet;
}

swq_expr_node *NewBoolean(const swq_expr_node *poNode, bool bValue)
{
    swq_expr_node *poRet = NewResult(poNode);
    poRet->int_value = bValue ? 1 : 0;
    return poRet;
}

double AsDouble(const swq_expr_node *poValue)
{
    /* Booleans hold their value as an integer like the integer types. */
    if (IsIntegerType(poValue->value_type))
        return static_cast<double>(poValue->int_value);
    return poValue->float_value;
}

/* The result of an operation that has a NULL operand, when its type
 * settles it; null to go on evaluating. */
swq_expr_node *NullResult(const swq_expr_node *poNode, Branch eBranch)
{
    const swq_field_type eType = poNode->value_type;
    if (eType == SWQ_BOOLEAN)
        return NewBoolean(poNode, false);
    swq_expr_node *poRet = nullptr;
    if (eBranch == Branch::Float)
    {
        if (eType == SWQ_FLOAT)
            poRet = new swq_expr_node(0.0);
        else if (eType == SWQ_INTEGER || eType == SWQ_INTEGER64)
            poRet = new swq_expr_node(0);
    }
    else if (eBranch == Branch::Integer)
    {
        if (eType == SWQ_INTEGER || eType == SWQ_INTEGER64)
        {
            poRet = new swq_expr_node(0);
            poRet->value_type = eType;
        }
    }
    else if (eBranch == Branch::Text)
    {
        if (eType == SWQ_STRING)
            poRet = new swq_expr_node("");
    }
    if (poRet != nullptr)
        poRet->is_null = TRUE;
    return poRet;
}

swq_expr_node *EvaluateFloat(swq_expr_node *poNode, swq_expr_node **papoValues)
{
    const int nCount = poNode->operand_count;
    const double df0 = AsDouble(papoValues[0]);
    const double df1 = nCount > 1 ? AsDouble(papoValues[1]) : 0.0;
    switch (poNode->operation)
    {
        case SWQ_EQ:
            return NewBoolean(poNode, df0 == df1);
        case SWQ_NE:
            return NewBoolean(poNode, df0 != df1);
        case SWQ_GT:
            return NewBoolean(poNode, df0 > df1);
        case SWQ_LT:
            return NewBoolean(poNode, df0 < df1);
        case SWQ_GE:
            return NewBoolean(poNode, df0 >= df1);
        case SWQ_LE:
            return NewBoolean(poNode, df0 <= df1);
        case SWQ_ISNULL:
            return NewBoolean(poNode, papoValues[0]->is_null != 0);
        case SWQ_IN:
        {
            bool bFound = false;
            for (int i = 1; i < nCount && !bFound; i++)
                bFound = AsDouble(papoValues[i]) == df0;
            return NewBoolean(poNode, bFound);
        }
        case SWQ_BETWEEN:
            return NewBoolean(poNode, df0 >= df1 &&
                                          df0 <= AsDouble(papoValues[2]));
        case SWQ_ADD:
        case SWQ_SUBTRACT:
        case SWQ_MULTIPLY:
        case SWQ_DIVIDE:
        case SWQ_MODULUS:
        {
            double dfRes = 0.0;
            if (poNode->operation == SWQ_ADD)
                dfRes = df0 + df1;
            else if (poNode->operation == SWQ_SUBTRACT)
                dfRes = df0 - df1;
            else if (poNode->operation == SWQ_MULTIPLY)
                dfRes = df0 * df1;
            else if (df1 == 0.0)
                dfRes = 2147483647.0;
            else if (poNode->operation == SWQ_DIVIDE)
                dfRes = df0 / df1;
            else
                dfRes = fmod(df0, df1);
            swq_expr_node *poRet = NewResult(poNode);
            poRet->float_value = dfRes;
            return poRet;
        }
        default:
            return nullptr;
    }
}

swq_expr_node *EvaluateInteger(swq_expr_node *poNode,
                               swq_expr_node **papoValues)
{
    const int nCount = poNode->operand_count;
    const int64_t n0 = papoValues[0]->int_value;
    const int64_t n1 = nCount > 1 ? papoValues[1]->int_value : 0;
    int64_t nRes = 0;
    switch (poNode->operation)
    {
        case SWQ_AND:
            return NewBoolean(poNode, n0 != 0 && n1 != 0);
        case SWQ_OR:
            return NewBoolean(poNode, n0 != 0 || n1 != 0);
        case SWQ_NOT:
            return NewBoolean(poNode, n0 == 0);
        case SWQ_EQ:
            return NewBoolean(poNode, n0 == n1);
        case SWQ_NE:
            return NewBoolean(poNode, n0 != n1);
        case SWQ_GT:
            return NewBoolean(poNode, n0 > n1);
        case SWQ_LT:
            return NewBoolean(poNode, n0 < n1);
        case SWQ_GE:
            return NewBoolean(poNode, n0 >= n1);
        case SWQ_LE:
            return NewBoolean(poNode, n0 <= n1);
        case SWQ_ISNULL:
            return NewBoolean(poNode, papoValues[0]->is_null != 0);
        case SWQ_IN:
        {
            bool bFound = false;
            for (int i = 1; i < nCount && !bFound; i++)
                bFound = papoValues[i]->int_value == n0;
            return NewBoolean(poNode, bFound);
        }
        case SWQ_BETWEEN:
            return NewBoolean(poNode,
                              n0 >= n1 && n0 <= papoValues[2]->int_value);

        case SWQ_ADD:
        case SWQ_SUBTRACT:
        case SWQ_MULTIPLY:
        case SWQ_DIVIDE:
            try
            {
                bool bOverflow = false;
                if (poNode->operation == SWQ_ADD)
                    bOverflow = __builtin_add_overflow(n0, n1, &nRes);
                else if (poNode->operation == SWQ_SUBTRACT)
                    bOverflow = __builtin_sub_overflow(n0, n1, &nRes);
                else if (poNode->operation == SWQ_MULTIPLY)
                    nRes = QOXSafeMultiplyInt64(n0, n1);
                else if (n1 == 0)
                    nRes = 2147483647;
                else
                    nRes = SafeDivideInt64(n0, n1);
                if (bOverflow)
                    throw QOXSafeIntOverflow();
            }
            catch (const QOXSafeIntOverflow &)
            {
                QOXError(QE_Failure, QOXE_Generic, "Int overflow");
                return nullptr;
            }
            break;

        case SWQ_MODULUS:
            if (n1 == 0)
                nRes = 2147483647;
            else if (n1 == -1)
                nRes = 0;
            else
                nRes = n0 % n1;
            break;

        default:
            return nullptr;
    }
    swq_expr_node *poRet = NewResult(poNode);
    poRet->int_value = nRes;
    return poRet;
}

bool ParseDateValue(const swq_expr_node *poValue, ZEKField &sField)
{
    const QOXString osText = TextOf(poValue);
    if (ZEKParseDate(osText.c_str(), &sField, 0))
        return true;
    QOXError(QE_Failure, QOXE_Generic,
             "Failed to parse date '%s' evaluating ZEK WHERE expression",
             osText.c_str());
    return false;
}

swq_expr_node *EvaluateTimestamp(swq_expr_node *poNode,
                                 swq_expr_node **papoValues)
{
    const int nCount = poNode->operand_count;
    ZEKField sField0, sField1;
    if (!ParseDateValue(papoValues[0], sField0))
        return nullptr;

    if (poNode->operation == SWQ_IN)
    {
        for (int i = 1; i < nCount; i++)
        {
            if (!ParseDateValue(papoValues[i], sField1))
                return nullptr;
            if (ZEKCompareDateTimeFields(sField0, sField1) == 0)
                return NewBoolean(poNode, true);
        }
        return NewBoolean(poNode, false);
    }

    if (!ParseDateValue(papoValues[1], sField1))
        return nullptr;
    const int nCmp = ZEKCompareDateTimeFields(sField0, sField1);
    switch (poNode->operation)
    {
        case SWQ_EQ:
            return NewBoolean(poNode, nCmp == 0);
        case SWQ_GE:
            return NewBoolean(poNode, nCmp >= 0);
        case SWQ_LE:
            return NewBoolean(poNode, nCmp <= 0);
        case SWQ_LT:
            return NewBoolean(poNode, nCmp < 0);
        case SWQ_GT:
            return NewBoolean(poNode, nCmp > 0);
        case SWQ_BETWEEN:
        {
            ZEKField sField2;
            if (!ParseDateValue(papoValues[2], sField2))
                return nullptr;
            return NewBoolean(poNode,
                              nCmp >= 0 &&
                                  ZEKCompareDateTimeFields(sField0, sField2) <= 0);
        }
        default:
            return nullptr;
    }
}

/* Text equality, with a timestamp written with the "+00" zone equal to
 * the same timestamp written without a zone. */
bool TextEquals(const swq_expr_node *poA, const swq_expr_node *poB,
                const QOXString &osA, const QOXString &osB)
{
    const bool bTypesOK =
        (poA->value_type == SWQ_STRING || poA->value_type == SWQ_TIMESTAMP) &&
        (poB->value_type == SWQ_STRING || poB->value_type == SWQ_TIMESTAMP);
    if (bTypesOK && osA.size() > 3 && osB.size() > 3)
    {
        if (osA.endsWith("+00") && osB[osB.size() - 3] == ':')
            return EqualNCI(osA.c_str(), osB.c_str(), osB.size());
        if (osA[osA.size() - 3] == ':' && osB.endsWith("+00"))
            return EqualNCI(osB.c_str(), osA.c_str(), osA.size());
    }
    return CompareCI(osA.c_str(), osB.c_str()) == 0;
}

int ClampedIntArgument(const swq_expr_node *poValue)
{
    if (IsIntegerType(poValue->value_type))
        return Low32(poValue->int_value);
    if (poValue->value_type == SWQ_FLOAT)
        return DoubleToIntTrunc(poValue->float_value,
                                poValue->float_value < 0 ? INT_MIN : INT_MAX);
    return 0;
}

swq_expr_node *EvaluateText(swq_expr_node *poNode, swq_expr_node **papoValues)
{
    const int nCount = poNode->operand_count;
    std::vector<QOXString> aosText;
    aosText.reserve(nCount);
    for (int i = 0; i < nCount; i++)
        aosText.push_back(TextOf(papoValues[i]));
    const QOXString &os0 = aosText[0];

    switch (poNode->operation)
    {
        case SWQ_EQ:
            return NewBoolean(poNode, TextEquals(papoValues[0], papoValues[1],
                                                 os0, aosText[1]));
        case SWQ_NE:
            return NewBoolean(poNode,
                              CompareCI(os0.c_str(), aosText[1].c_str()) != 0);
        case SWQ_GT:
            return NewBoolean(poNode,
                              CompareCI(os0.c_str(), aosText[1].c_str()) > 0);
        case SWQ_LT:
            return NewBoolean(poNode,
                              CompareCI(os0.c_str(), aosText[1].c_str()) < 0);
        case SWQ_GE:
            return NewBoolean(poNode,
                              CompareCI(os0.c_str(), aosText[1].c_str()) >= 0);
        case SWQ_LE:
            return NewBoolean(poNode,
                              CompareCI(os0.c_str(), aosText[1].c_str()) <= 0);
        case SWQ_LIKE:
        case SWQ_ILIKE:
        {
            const char chEscape = nCount >= 3 ? aosText[2].c_str()[0] : '\0';
            const bool bInsensitive =
                poNode->operation == SWQ_ILIKE ||
                QOXTestBool(
                    QOXGetConfigOption("ZEK_SQL_LIKE_AS_ILIKE", "FALSE"));
            return NewBoolean(poNode,
                              swq_like_match(os0.c_str(), aosText[1].c_str(),
                                             chEscape, bInsensitive) != 0);
        }
        case SWQ_ISNULL:
            return NewBoolean(poNode, papoValues[0]->is_null != 0);
        case SWQ_IN:
        {
            bool bFound = false;
            for (int i = 1; i < nCount && !bFound; i++)
                bFound = CompareCI(os0.c_str(), aosText[i].c_str()) == 0;
            return NewBoolean(poNode, bFound);
        }
        case SWQ_BETWEEN:
            return NewBoolean(
                poNode, CompareCI(os0.c_str(), aosText[1].c_str()) >= 0 &&
                            CompareCI(os0.c_str(), aosText[2].c_str()) <= 0);

        case SWQ_ADD:
        case SWQ_CONCAT:
        {
            QOXString osRes;
            for (const QOXString &osText : aosText)
                osRes += osText;
            swq_expr_node *poRet = new swq_expr_node(osRes.c_str());
            poRet->value_type = poNode->value_type;
            poRet->is_null = papoValues[0]->is_null;
            return poRet;
        }

        case SWQ_SUBSTR:
        {
            const int64_t nSize = static_cast<int64_t>(os0.size());
            int64_t nStart = ClampedIntArgument(papoValues[1]);
            int64_t nLength =
                nCount >= 3 ? ClampedIntArgument(papoValues[2]) : 100000;
            if (nStart > 0)
                nStart--;
            else if (nStart < 0)
            {
                nStart += nSize;
                if (nStart < 0)
                    nStart = 0;
            }
            QOXString osRes;
            if (nLength >= 0 && nStart <= nSize)
            {
                if (nStart + nLength > nSize)
                    nLength = nSize - nStart;
                osRes = os0.substr(static_cast<size_t>(nStart),
                                   static_cast<size_t>(nLength));
            }
            swq_expr_node *poRet = new swq_expr_node(osRes.c_str());
            poRet->value_type = poNode->value_type;
            poRet->is_null = papoValues[0]->is_null;
            return poRet;
        }

        case SWQ_HSTORE_GET_VALUE:
        {
            char *pszValue =
                ZEKHStoreGetValue(os0.c_str(), aosText[1].c_str());
            swq_expr_node *poRet = new swq_expr_node(pszValue ? pszValue : "");
            poRet->value_type = poNode->value_type;
            poRet->is_null = pszValue == nullptr;
            QOXFree(pszValue);
            return poRet;
        }

        default:
            return nullptr;
    }
}

}  // namespace

swq_expr_node *SWQGeneralEvaluator(swq_expr_node *poNode,
                                   swq_expr_node **papoValues)
{
    const int nCount = poNode->operand_count;
    if (nCount < 1 || nCount < MinOperands(poNode->operation) ||
        papoValues == nullptr)
        return nullptr;

    const swq_field_type e0 = papoValues[0]->value_type;
    Branch eBranch = Branch::Text;
    if (e0 == SWQ_FLOAT ||
        (nCount >= 2 && papoValues[1]->value_type == SWQ_FLOAT))
        eBranch = Branch::Float;
    else if (IsIntegerType(e0))
        eBranch = Branch::Integer;
    else if (e0 == SWQ_TIMESTAMP &&
             (poNode->operation == SWQ_EQ || poNode->operation == SWQ_GE ||
              poNode->operation == SWQ_LE || poNode->operation == SWQ_LT ||
              poNode->operation == SWQ_GT || poNode->operation == SWQ_IN ||
              poNode->operation == SWQ_BETWEEN))
        eBranch = Branch::Timestamp;

    if (eBranch != Branch::Timestamp && poNode->operation != SWQ_ISNULL)
    {
        for (int i = 0; i < nCount; i++)
        {
            if (papoValues[i]->is_null)
            {
                swq_expr_node *poRet = NullResult(poNode, eBranch);
                if (poRet != nullptr)
                    return poRet;
                break;
            }
        }
    }

    switch (eBranch)
    {
        case Branch::Float:
            return EvaluateFloat(poNode, papoValues);
        case Branch::Integer:
            return EvaluateInteger(poNode, papoValues);
        case Branch::Timestamp:
            return EvaluateTimestamp(poNode, papoValues);
        case Branch::Text:
            break;
    }
    return EvaluateText(poNode, papoValues);
}

/* ------------------------------------------------------------------------ */
/*      CAST                                                                */
/* ------------------------------------------------------------------------ */

swq_field_type SWQCastChecker(swq_expr_node *poNode,
                              int /* bAllowMismatchTypeOnFieldComparison */)
{
    swq_field_type eType = SWQ_ERROR;
    swq_expr_node *poInput =
        poNode->operand_count > 0 ? poNode->operands[0] : nullptr;
    const swq_field_type eInputType =
        poInput != nullptr ? poInput->value_type : SWQ_OTHER;
    const char *pszTypeName =
        (poNode->operand_count > 1 && poNode->operands[1]->string_value)
            ? poNode->operands[1]->string_value
            : "";

    if (eInputType == SWQ_GEOMETRY && !EQUAL(pszTypeName, "character") &&
        !EQUAL(pszTypeName, "geometry"))
    {
        QOXError(QE_Failure, QOXE_Generic, "Cannot cast geometry to %s",
                 pszTypeName);
    }
    else if (EQUAL(pszTypeName, "boolean"))
        eType = SWQ_BOOLEAN;
    else if (EQUAL(pszTypeName, "character"))
        eType = SWQ_STRING;
    else if (EQUAL(pszTypeName, "integer") || EQUAL(pszTypeName, "smallint"))
        eType = SWQ_INTEGER;
    else if (EQUAL(pszTypeName, "bigint"))
    {
        /* The feature identifier is 64-bit wherever it is read as one. */
        if (poInput != nullptr && poInput->node_kind == SNT_COLUMN &&
            eInputType == SWQ_INTEGER && poInput->string_value != nullptr &&
            strcmp(poInput->string_value, "fid") == 0)
            poInput->value_type = SWQ_INTEGER64;
        eType = SWQ_INTEGER64;
    }
    else if (EQUAL(pszTypeName, "float") || EQUAL(pszTypeName, "numeric"))
        eType = SWQ_FLOAT;
    else if (EQUAL(pszTypeName, "timestamp"))
        eType = SWQ_TIMESTAMP;
    else if (EQUAL(pszTypeName, "date"))
        eType = SWQ_DATE;
    else if (EQUAL(pszTypeName, "time"))
        eType = SWQ_TIME;
    else if (EQUAL(pszTypeName, "geometry"))
    {
        if (eInputType == SWQ_GEOMETRY || eInputType == SWQ_STRING)
            eType = SWQ_GEOMETRY;
        else
            QOXError(QE_Failure, QOXE_Generic, "Cannot cast %s to geometry",
                     SWQFieldTypeToString(eInputType));
    }
    else
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Unrecognized typename %s in CAST operator.", pszTypeName);
    }

    poNode->value_type = eType;
    return eType;
}

swq_expr_node *SWQCastEvaluator(swq_expr_node *poNode,
                                swq_expr_node **papoValues)
{
    if (poNode->operand_count < 1 || papoValues == nullptr)
        return nullptr;
    const swq_expr_node *poValue = papoValues[0];
    swq_expr_node *poRet = nullptr;

    switch (poNode->value_type)
    {
        case SWQ_INTEGER:
        {
            int nValue = 0;
            if (poValue->value_type == SWQ_INTEGER ||
                poValue->value_type == SWQ_BOOLEAN)
                nValue = Low32(poValue->int_value);
            else if (poValue->value_type == SWQ_INTEGER64)
                nValue = Low32(poValue->int_value);
            else if (poValue->value_type == SWQ_FLOAT)
                nValue = DoubleToIntTrunc(poValue->float_value, INT_MIN);
            else
                nValue = Low32(ParseLeadingInt64(poValue->string_value));
            poRet = new swq_expr_node(nValue);
            break;
        }

        case SWQ_INTEGER64:
        {
            int64_t nValue = 0;
            if (IsIntegerType(poValue->value_type))
                nValue = poValue->int_value;
            else if (poValue->value_type == SWQ_FLOAT)
                nValue = DoubleToInt64Trunc(
                    poValue->float_value, std::numeric_limits<int64_t>::min());
            else
                nValue = ParseLeadingInt64(poValue->string_value);
            poRet = new swq_expr_node(nValue);
            break;
        }

        case SWQ_FLOAT:
        {
            double dfValue = 0.0;
            if (IsIntegerType(poValue->value_type))
                dfValue = static_cast<double>(poValue->int_value);
            else if (poValue->value_type == SWQ_FLOAT)
                dfValue = poValue->float_value;
            else
                dfValue = QOXAtof(poValue->string_value ? poValue->string_value
                                                        : "");
            poRet = new swq_expr_node(dfValue);
            break;
        }

        case SWQ_GEOMETRY:
        {
            poRet = new swq_expr_node(static_cast<ZEKGeometry *>(nullptr));
            if (!poValue->is_null)
            {
                if (poValue->value_type == SWQ_STRING &&
                    poValue->string_value != nullptr)
                {
                    ZEKGeometry *poGeom = nullptr;
                    ZEKGeometryFactory::createFromWkt(poValue->string_value,
                                                      nullptr, &poGeom);
                    if (poGeom != nullptr)
                    {
                        poRet->geometry_value = poGeom;
                        poRet->is_null = FALSE;
                    }
                }
                else if (poValue->value_type == SWQ_GEOMETRY &&
                         poValue->geometry_value != nullptr)
                {
                    poRet->geometry_value = poValue->geometry_value->clone();
                    poRet->is_null = FALSE;
                }
            }
            return poRet;
        }

        default:
        {
            QOXString osText = TextOf(poValue);
            if (poNode->operand_count > 2)
            {
                const int nWidth = Low32(papoValues[2]->int_value);
                if (nWidth > 0 && static_cast<size_t>(nWidth) < osText.size())
                    osText.resize(static_cast<size_t>(nWidth));
            }
            poRet = new swq_expr_node(osText.c_str());
            break;
        }
    }

    poRet->is_null = poValue->is_null;
    return poRet;
}
