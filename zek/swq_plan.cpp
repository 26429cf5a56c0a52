/*
 * swq_plan.cpp: the flat evaluation plan of a checked expression tree (see
 * swq_plan_p.h). Every step mirrors the node evaluator's rules for its
 * operation, reading and writing the same members that the value nodes
 * would carry, so that the two cannot disagree.
 */
#include "swq_plan_p.h"

#include "swq_text_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "zek_date.h"
#include "zek_geometry.h"

#include <cmath>
#include <cstring>
#include <limits>

swq_plan_column_reader::~swq_plan_column_reader() = default;

namespace
{

/* Trees this deep are left to the node evaluator, which owns the message
 * about recursion levels. */
constexpr int knMaxPlanDepth = 30;

enum class Cls
{
    Int,    /* integer, bigint, boolean */
    Float,
    Text,   /* string */
    Stamp,  /* timestamp */
    Other   /* anything else, or unknown before evaluation */
};

bool IsIntegerType(swq_field_type eType)
{
    return eType == SWQ_INTEGER || eType == SWQ_INTEGER64 ||
           eType == SWQ_BOOLEAN;
}

Cls ClassOfType(swq_field_type eType)
{
    if (IsIntegerType(eType))
        return Cls::Int;
    if (eType == SWQ_FLOAT)
        return Cls::Float;
    if (eType == SWQ_STRING)
        return Cls::Text;
    if (eType == SWQ_TIMESTAMP)
        return Cls::Stamp;
    return Cls::Other;
}

bool IsBooleanOp(int nOp)
{
    switch (nOp)
    {
        case SWQ_OR:
        case SWQ_AND:
        case SWQ_NOT:
        case SWQ_EQ:
        case SWQ_NE:
        case SWQ_GE:
        case SWQ_LE:
        case SWQ_LT:
        case SWQ_GT:
        case SWQ_LIKE:
        case SWQ_ILIKE:
        case SWQ_ISNULL:
        case SWQ_IN:
        case SWQ_BETWEEN:
            return true;
        default:
            return false;
    }
}

bool IsArithmeticOp(int nOp)
{
    return nOp == SWQ_ADD || nOp == SWQ_SUBTRACT || nOp == SWQ_MULTIPLY ||
           nOp == SWQ_DIVIDE || nOp == SWQ_MODULUS;
}

int MinOperands(int nOp)
{
    switch (nOp)
    {
        case SWQ_NOT:
        case SWQ_ISNULL:
        case SWQ_IN:
            return 1;
        case SWQ_BETWEEN:
            return 3;
        default:
            return 2;
    }
}

bool IsTimestampOp(int nOp)
{
    return nOp == SWQ_EQ || nOp == SWQ_GE || nOp == SWQ_LE || nOp == SWQ_LT ||
           nOp == SWQ_GT || nOp == SWQ_IN || nOp == SWQ_BETWEEN;
}

enum class Branch
{
    Float,
    Integer,
    Timestamp,
    Text
};

/* The branch of the general evaluator for these operand classes; false
 * when it depends on values not known before evaluation. */
bool StaticBranch(int nOp, const Cls *paeCls, int nCount, Branch &eBranch)
{
    if (paeCls[0] == Cls::Other || (nCount >= 2 && paeCls[1] == Cls::Other))
        return false;
    if (paeCls[0] == Cls::Float || (nCount >= 2 && paeCls[1] == Cls::Float))
        eBranch = Branch::Float;
    else if (paeCls[0] == Cls::Int)
        eBranch = Branch::Integer;
    else if (paeCls[0] == Cls::Stamp && IsTimestampOp(nOp))
        eBranch = Branch::Timestamp;
    else
        eBranch = Branch::Text;
    return true;
}

/* Whether a boolean operation can fail (give no value) in that branch. */
bool BooleanBranchCanFail(int nOp, Branch eBranch)
{
    switch (eBranch)
    {
        case Branch::Float:
            return !(nOp == SWQ_EQ || nOp == SWQ_NE || nOp == SWQ_GE ||
                     nOp == SWQ_LE || nOp == SWQ_LT || nOp == SWQ_GT ||
                     nOp == SWQ_ISNULL || nOp == SWQ_IN ||
                     nOp == SWQ_BETWEEN);
        case Branch::Integer:
            return nOp == SWQ_LIKE || nOp == SWQ_ILIKE;
        case Branch::Timestamp:
            return true; /* a text that is no date */
        case Branch::Text:
            return nOp == SWQ_AND || nOp == SWQ_OR || nOp == SWQ_NOT;
    }
    return true;
}

using swq_text::AsciiLower;
using swq_text::CompareCI;
using swq_text::EqualNCI;

bool EndsWith(const char *psz, size_t nLen, const char *pszSuffix)
{
    const size_t nSuffix = strlen(pszSuffix);
    return nLen >= nSuffix && memcmp(psz + nLen - nSuffix, pszSuffix,
                                     nSuffix) == 0;
}

/* The text of a value, as the evaluator's text branch reads it: numbers in
 * decimal, geometries as WKT. Numbers are written into the caller's
 * buffer; a WKT goes into osScratch. */
const char *TextOf(const swq_plan_value &oValue, char *pszBuf, size_t nBuf,
                   std::string &osScratch)
{
    if (IsIntegerType(oValue.eType))
    {
        QOXsnprintf(pszBuf, nBuf, "%lld", static_cast<long long>(oValue.nInt));
        return pszBuf;
    }
    if (oValue.eType == SWQ_FLOAT)
    {
        QOXsnprintf(pszBuf, nBuf, "%.15g", oValue.dfFloat);
        return pszBuf;
    }
    if (oValue.eType == SWQ_GEOMETRY)
    {
        const ZEKGeometry *poGeom =
            oValue.poNode != nullptr ? oValue.poNode->geometry_value : nullptr;
        osScratch = poGeom != nullptr ? poGeom->exportToWkt() : std::string();
        return osScratch.c_str();
    }
    return oValue.pszText != nullptr ? oValue.pszText : "";
}

/* A text of one operand of a text comparison, with its own buffer. */
struct TextArg
{
    char szBuf[64];
    std::string osScratch;
    const char *psz = nullptr;

    void Set(const swq_plan_value &oValue)
    {
        psz = TextOf(oValue, szBuf, sizeof(szBuf), osScratch);
    }
};

double AsDouble(const swq_plan_value &oValue)
{
    if (IsIntegerType(oValue.eType))
        return static_cast<double>(oValue.nInt);
    return oValue.dfFloat;
}

void SetBoolean(swq_plan_value &oDst, swq_field_type eType, bool bValue)
{
    oDst.eType = eType;
    oDst.bNull = false;
    oDst.nInt = bValue ? 1 : 0;
    oDst.dfFloat = 0.0;
    oDst.pszText = nullptr;
    oDst.poNode = nullptr;
}

void SetNumber(swq_plan_value &oDst, swq_field_type eType, bool bNull,
               int64_t nValue, double dfValue)
{
    oDst.eType = eType;
    oDst.bNull = bNull;
    oDst.nInt = nValue;
    oDst.dfFloat = dfValue;
    oDst.pszText = nullptr;
    oDst.poNode = nullptr;
}

void SetFromNode(swq_plan_value &oDst, const swq_expr_node *poNode)
{
    oDst.eType = poNode->value_type;
    oDst.bNull = poNode->is_null != 0;
    oDst.nInt = poNode->int_value;
    oDst.dfFloat = poNode->float_value;
    oDst.pszText = poNode->string_value;
    oDst.poNode = poNode;
}

bool ParseDateValue(const swq_plan_value &oValue, ZEKField &sField)
{
    TextArg oText;
    oText.Set(oValue);
    if (ZEKParseDate(oText.psz, &sField, 0))
        return true;
    QOXError(QE_Failure, QOXE_Generic,
             "Failed to parse date '%s' evaluating ZEK WHERE expression",
             oText.psz);
    return false;
}

/* Shapes of constant LIKE patterns that need no general matcher. */
enum class LikeShape
{
    General,
    Exact,  /* no '%', '_' */
    Prefix  /* one trailing '%', no '_' before it */
};

bool SameChar(char chA, char chB, bool bInsensitive)
{
    return bInsensitive ? AsciiLower(chA) == AsciiLower(chB) : chA == chB;
}

bool LikeShapeMatch(LikeShape eShape, const char *pszText,
                    const char *pszPattern, size_t nLiteral,
                    bool bInsensitive)
{
    size_t i = 0;
    for (; i < nLiteral; i++)
    {
        if (pszText[i] == '\0' ||
            !SameChar(pszPattern[i], pszText[i], bInsensitive))
            return false;
    }
    return eShape == LikeShape::Prefix || pszText[i] == '\0';
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Steps                                                               */
/* ------------------------------------------------------------------------ */

enum class StepKind
{
    Column,
    Fallback,
    Boolean,
    Arithmetic,
    /* AND whose right operand cannot fail nor be seen: a NULL or false left
     * operand settles it. */
    AndShortCut,
    /* OR likewise, whose right operand is also never NULL: a NULL left
     * operand gives false, a true one true. */
    OrShortCut,
    /* A short cut that turned out not to apply. */
    Nop
};

struct swq_expr_plan::Step
{
    StepKind eKind = StepKind::Column;
    const swq_expr_node *poNode = nullptr;
    int iDst = 0;
    /* Operands: m_anOperands[iFirst .. iFirst + nCount - 1]. */
    int iFirst = 0;
    int nCount = 0;
    /* Short cuts: the slot tested and the step to go on with. */
    int iTest = 0;
    int iNext = 0;
    /* LIKE against a constant pattern without escape. */
    LikeShape eLike = LikeShape::General;
    size_t nLikeLiteral = 0;
};

struct swq_expr_plan::Info
{
    Cls eCls = Cls::Other;
    /* Evaluation always gives a value. */
    bool bCannotFail = false;
    /* Skipping the evaluation makes no visible difference. */
    bool bPure = false;
    bool bNeverNull = false;
};

swq_expr_plan::swq_expr_plan() = default;
swq_expr_plan::~swq_expr_plan() = default;

int swq_expr_plan::GetFallbackCount() const
{
    return m_nFallbacks;
}

int swq_expr_plan::NewSlot()
{
    m_aoFrame.emplace_back();
    return static_cast<int>(m_aoFrame.size()) - 1;
}

namespace
{

int TreeDepth(const swq_expr_node *poNode)
{
    int nMax = 0;
    if (poNode->node_kind == SNT_OPERATION)
    {
        for (int i = 0; i < poNode->operand_count; i++)
        {
            const int nSub = TreeDepth(poNode->operands[i]);
            if (nSub > nMax)
                nMax = nSub;
            if (nMax > knMaxPlanDepth)
                break;
        }
    }
    return nMax + 1;
}

}  // namespace

std::unique_ptr<swq_expr_plan>
swq_expr_plan::Compile(const swq_expr_node *poRoot,
                       swq_plan_column_reader *poReader,
                       swq_field_fetcher pfnFetcher)
{
    if (poRoot == nullptr || poReader == nullptr || pfnFetcher == nullptr ||
        TreeDepth(poRoot) > knMaxPlanDepth)
        return nullptr;

    std::unique_ptr<swq_expr_plan> poPlan(new swq_expr_plan());
    poPlan->m_poReader = poReader;
    poPlan->m_pfnFetcher = pfnFetcher;
    Info sInfo;
    poPlan->m_iRoot = poPlan->Emit(poRoot, sInfo);
    /* A tree that is one node evaluator step gains nothing. */
    if (poPlan->m_asSteps.size() == 1 &&
        poPlan->m_asSteps[0].eKind == StepKind::Fallback)
        return nullptr;
    return poPlan;
}

int swq_expr_plan::Emit(const swq_expr_node *poNode, Info &sInfo)
{
    sInfo = Info();

    if (poNode->node_kind == SNT_CONSTANT)
    {
        const int iSlot = NewSlot();
        SetFromNode(m_aoFrame[iSlot], poNode);
        sInfo.eCls = ClassOfType(poNode->value_type);
        sInfo.bCannotFail = true;
        sInfo.bPure = true;
        sInfo.bNeverNull = poNode->is_null == 0;
        return iSlot;
    }

    auto Fallback = [this, poNode]()
    {
        const int iSlot = NewSlot();
        Step sStep;
        sStep.eKind = StepKind::Fallback;
        sStep.poNode = poNode;
        sStep.iDst = iSlot;
        m_asSteps.push_back(sStep);
        m_nFallbacks++;
        return iSlot;
    };

    if (poNode->node_kind == SNT_COLUMN)
    {
        if (poNode->value_type == SWQ_GEOMETRY)
            return Fallback();
        const int iSlot = NewSlot();
        Step sStep;
        sStep.eKind = StepKind::Column;
        sStep.poNode = poNode;
        sStep.iDst = iSlot;
        m_asSteps.push_back(sStep);
        /* The fetcher turns every type but these into a string. */
        const swq_field_type eType = poNode->value_type;
        sInfo.eCls = IsIntegerType(eType)     ? Cls::Int
                     : eType == SWQ_FLOAT     ? Cls::Float
                     : eType == SWQ_TIMESTAMP ? Cls::Stamp
                                              : Cls::Text;
        sInfo.bCannotFail = true;
        sInfo.bPure = sInfo.eCls != Cls::Stamp &&
                      (IsIntegerType(eType) || eType == SWQ_FLOAT ||
                       eType == SWQ_STRING) &&
                      m_poReader->IsPure(poNode);
        return iSlot;
    }

    if (poNode->node_kind != SNT_OPERATION)
        return Fallback();

    const int nOp = poNode->operation;
    const int nCount = poNode->operand_count;
    const bool bBoolean = IsBooleanOp(nOp) &&
                          poNode->value_type == SWQ_BOOLEAN &&
                          nCount >= MinOperands(nOp);
    const bool bArithmetic = IsArithmeticOp(nOp) && nCount == 2 &&
                             (IsIntegerType(poNode->value_type) ||
                              poNode->value_type == SWQ_FLOAT);
    if (!bBoolean && !bArithmetic)
        return Fallback();

    /* Arithmetic is planned only on numbers: its text form builds new
     * texts. */
    if (bArithmetic)
    {
        for (int i = 0; i < nCount; i++)
        {
            const swq_expr_node *poSub = poNode->operands[i];
            if (poSub->node_kind == SNT_COLUMN &&
                poSub->value_type == SWQ_GEOMETRY)
                return Fallback();
        }
    }

    const size_t nStepsBefore = m_asSteps.size();
    const size_t nSlotsBefore = m_aoFrame.size();
    const int nFallbacksBefore = m_nFallbacks;

    std::vector<int> anSlots(nCount);
    std::vector<Info> asSub(nCount);
    std::vector<Cls> aeCls(nCount);
    int iShortCut = -1;
    for (int i = 0; i < nCount; i++)
    {
        /* The short cut is decided on the right operand, so it is laid out
         * on its own first and the steps are moved behind the test. */
        if (i == 1 && nCount == 2 && (nOp == SWQ_AND || nOp == SWQ_OR) &&
            asSub[0].eCls == Cls::Int)
        {
            const size_t nLeftSteps = m_asSteps.size();
            Step sTest;
            sTest.eKind =
                nOp == SWQ_AND ? StepKind::AndShortCut : StepKind::OrShortCut;
            sTest.iTest = anSlots[0];
            m_asSteps.push_back(sTest);
            anSlots[1] = Emit(poNode->operands[1], asSub[1]);
            const Info &sRight = asSub[1];
            const bool bOK = sRight.eCls == Cls::Int && sRight.bCannotFail &&
                             sRight.bPure &&
                             (nOp == SWQ_AND || sRight.bNeverNull);
            if (bOK)
                iShortCut = static_cast<int>(nLeftSteps);
            else
                m_asSteps[nLeftSteps].eKind = StepKind::Nop;
            aeCls[1] = asSub[1].eCls;
            continue;
        }
        anSlots[i] = Emit(poNode->operands[i], asSub[i]);
        aeCls[i] = asSub[i].eCls;
    }

    if (bArithmetic)
    {
        for (int i = 0; i < nCount; i++)
        {
            if (aeCls[i] != Cls::Int && aeCls[i] != Cls::Float)
            {
                /* Undo the operands: the node evaluator takes the whole
                 * subtree. */
                m_asSteps.resize(nStepsBefore);
                m_aoFrame.resize(nSlotsBefore);
                m_nFallbacks = nFallbacksBefore;
                return Fallback();
            }
        }
    }

    const int iSlot = NewSlot();
    Step sStep;
    sStep.eKind = bBoolean ? StepKind::Boolean : StepKind::Arithmetic;
    sStep.poNode = poNode;
    sStep.iDst = iSlot;
    sStep.iFirst = static_cast<int>(m_anOperands.size());
    sStep.nCount = nCount;
    m_anOperands.insert(m_anOperands.end(), anSlots.begin(), anSlots.end());

    /* A constant pattern without escape is sorted once. */
    if ((nOp == SWQ_LIKE || nOp == SWQ_ILIKE) && nCount == 2 &&
        poNode->operands[1]->node_kind == SNT_CONSTANT &&
        poNode->operands[1]->value_type == SWQ_STRING &&
        poNode->operands[1]->string_value != nullptr)
    {
        const char *pszPattern = poNode->operands[1]->string_value;
        const size_t nLen = strlen(pszPattern);
        const size_t nWild = strcspn(pszPattern, "%_");
        if (nWild == nLen)
        {
            sStep.eLike = LikeShape::Exact;
            sStep.nLikeLiteral = nLen;
        }
        else if (nWild + 1 == nLen && pszPattern[nWild] == '%')
        {
            sStep.eLike = LikeShape::Prefix;
            sStep.nLikeLiteral = nWild;
        }
    }
    m_asSteps.push_back(sStep);

    if (iShortCut >= 0)
    {
        m_asSteps[iShortCut].iDst = iSlot;
        m_asSteps[iShortCut].iNext = static_cast<int>(m_asSteps.size());
    }

    bool bOperandsCannotFail = true;
    bool bOperandsPure = true;
    for (const Info &sSub : asSub)
    {
        bOperandsCannotFail = bOperandsCannotFail && sSub.bCannotFail;
        bOperandsPure = bOperandsPure && sSub.bPure;
    }
    Branch eBranch = Branch::Text;
    const bool bKnownBranch =
        StaticBranch(nOp, aeCls.data(), nCount, eBranch);
    if (bBoolean)
    {
        sInfo.eCls = Cls::Int;
        sInfo.bNeverNull = true;
        sInfo.bCannotFail = bOperandsCannotFail && bKnownBranch &&
                            !BooleanBranchCanFail(nOp, eBranch);
    }
    else
    {
        sInfo.eCls = ClassOfType(poNode->value_type);
        sInfo.bCannotFail = bOperandsCannotFail && bKnownBranch &&
                            (eBranch == Branch::Float || nOp == SWQ_MODULUS);
    }
    sInfo.bPure = bOperandsPure && sInfo.bCannotFail;
    return iSlot;
}

/* ------------------------------------------------------------------------ */
/*      Evaluation                                                          */
/* ------------------------------------------------------------------------ */

const swq_plan_value *swq_expr_plan::Evaluate(void *pRecord)
{
    const size_t nSteps = m_asSteps.size();
    size_t iStep = 0;
    while (iStep < nSteps)
    {
        const Step &sStep = m_asSteps[iStep];
        switch (sStep.eKind)
        {
            case StepKind::Column:
                m_poReader->Read(sStep.poNode, pRecord, m_aoFrame[sStep.iDst]);
                break;

            case StepKind::Fallback:
            {
                swq_plan_value &oDst = m_aoFrame[sStep.iDst];
                oDst.poOwned.reset(
                    const_cast<swq_expr_node *>(sStep.poNode)
                        ->Evaluate(m_pfnFetcher, pRecord));
                if (oDst.poOwned == nullptr)
                    return nullptr;
                SetFromNode(oDst, oDst.poOwned.get());
                break;
            }

            case StepKind::Boolean:
                if (!RunBoolean(sStep))
                    return nullptr;
                break;

            case StepKind::Arithmetic:
                if (!RunArithmetic(sStep))
                    return nullptr;
                break;

            case StepKind::AndShortCut:
            {
                const swq_plan_value &oLeft = m_aoFrame[sStep.iTest];
                if (oLeft.bNull || oLeft.nInt == 0)
                {
                    SetBoolean(m_aoFrame[sStep.iDst], SWQ_BOOLEAN, false);
                    iStep = static_cast<size_t>(sStep.iNext);
                    continue;
                }
                break;
            }

            case StepKind::OrShortCut:
            {
                const swq_plan_value &oLeft = m_aoFrame[sStep.iTest];
                if (oLeft.bNull || oLeft.nInt != 0)
                {
                    SetBoolean(m_aoFrame[sStep.iDst], SWQ_BOOLEAN,
                               !oLeft.bNull);
                    iStep = static_cast<size_t>(sStep.iNext);
                    continue;
                }
                break;
            }

            case StepKind::Nop:
                break;
        }
        iStep++;
    }
    return &m_aoFrame[m_iRoot];
}

/* The general evaluator's rules for operations with a boolean result. */
bool swq_expr_plan::RunBoolean(const Step &sStep)
{
    const swq_expr_node *poNode = sStep.poNode;
    const int nOp = poNode->operation;
    const int nCount = sStep.nCount;
    const int *panOps = m_anOperands.data() + sStep.iFirst;
    swq_plan_value &oDst = m_aoFrame[sStep.iDst];
    const swq_field_type eResType = poNode->value_type;
    auto V = [this, panOps](int i) -> const swq_plan_value &
    { return m_aoFrame[panOps[i]]; };

    const swq_field_type e0 = V(0).eType;
    Branch eBranch = Branch::Text;
    if (e0 == SWQ_FLOAT || (nCount >= 2 && V(1).eType == SWQ_FLOAT))
        eBranch = Branch::Float;
    else if (IsIntegerType(e0))
        eBranch = Branch::Integer;
    else if (e0 == SWQ_TIMESTAMP && IsTimestampOp(nOp))
        eBranch = Branch::Timestamp;

    if (eBranch != Branch::Timestamp && nOp != SWQ_ISNULL)
    {
        for (int i = 0; i < nCount; i++)
        {
            if (V(i).bNull)
            {
                /* The result type is boolean: NULL makes it false. */
                SetBoolean(oDst, eResType, false);
                return true;
            }
        }
    }

    switch (eBranch)
    {
        case Branch::Float:
        {
            const double df0 = AsDouble(V(0));
            const double df1 = nCount > 1 ? AsDouble(V(1)) : 0.0;
            bool bRes = false;
            switch (nOp)
            {
                case SWQ_EQ:
                    bRes = df0 == df1;
                    break;
                case SWQ_NE:
                    bRes = df0 != df1;
                    break;
                case SWQ_GT:
                    bRes = df0 > df1;
                    break;
                case SWQ_LT:
                    bRes = df0 < df1;
                    break;
                case SWQ_GE:
                    bRes = df0 >= df1;
                    break;
                case SWQ_LE:
                    bRes = df0 <= df1;
                    break;
                case SWQ_ISNULL:
                    bRes = V(0).bNull;
                    break;
                case SWQ_IN:
                    for (int i = 1; i < nCount && !bRes; i++)
                        bRes = AsDouble(V(i)) == df0;
                    break;
                case SWQ_BETWEEN:
                    bRes = df0 >= df1 && df0 <= AsDouble(V(2));
                    break;
                default:
                    return false;
            }
            SetBoolean(oDst, eResType, bRes);
            return true;
        }

        case Branch::Integer:
        {
            const int64_t n0 = V(0).nInt;
            const int64_t n1 = nCount > 1 ? V(1).nInt : 0;
            bool bRes = false;
            switch (nOp)
            {
                case SWQ_AND:
                    bRes = n0 != 0 && n1 != 0;
                    break;
                case SWQ_OR:
                    bRes = n0 != 0 || n1 != 0;
                    break;
                case SWQ_NOT:
                    bRes = n0 == 0;
                    break;
                case SWQ_EQ:
                    bRes = n0 == n1;
                    break;
                case SWQ_NE:
                    bRes = n0 != n1;
                    break;
                case SWQ_GT:
                    bRes = n0 > n1;
                    break;
                case SWQ_LT:
                    bRes = n0 < n1;
                    break;
                case SWQ_GE:
                    bRes = n0 >= n1;
                    break;
                case SWQ_LE:
                    bRes = n0 <= n1;
                    break;
                case SWQ_ISNULL:
                    bRes = V(0).bNull;
                    break;
                case SWQ_IN:
                    for (int i = 1; i < nCount && !bRes; i++)
                        bRes = V(i).nInt == n0;
                    break;
                case SWQ_BETWEEN:
                    bRes = n0 >= n1 && n0 <= V(2).nInt;
                    break;
                default:
                    return false;
            }
            SetBoolean(oDst, eResType, bRes);
            return true;
        }

        case Branch::Timestamp:
        {
            ZEKField sField0, sField1;
            if (!ParseDateValue(V(0), sField0))
                return false;
            if (nOp == SWQ_IN)
            {
                for (int i = 1; i < nCount; i++)
                {
                    if (!ParseDateValue(V(i), sField1))
                        return false;
                    if (ZEKCompareDateTimeFields(sField0, sField1) == 0)
                    {
                        SetBoolean(oDst, eResType, true);
                        return true;
                    }
                }
                SetBoolean(oDst, eResType, false);
                return true;
            }
            if (!ParseDateValue(V(1), sField1))
                return false;
            const int nCmp = ZEKCompareDateTimeFields(sField0, sField1);
            bool bRes = false;
            switch (nOp)
            {
                case SWQ_EQ:
                    bRes = nCmp == 0;
                    break;
                case SWQ_GE:
                    bRes = nCmp >= 0;
                    break;
                case SWQ_LE:
                    bRes = nCmp <= 0;
                    break;
                case SWQ_LT:
                    bRes = nCmp < 0;
                    break;
                case SWQ_GT:
                    bRes = nCmp > 0;
                    break;
                case SWQ_BETWEEN:
                {
                    ZEKField sField2;
                    if (!ParseDateValue(V(2), sField2))
                        return false;
                    bRes = nCmp >= 0 &&
                           ZEKCompareDateTimeFields(sField0, sField2) <= 0;
                    break;
                }
                default:
                    return false;
            }
            SetBoolean(oDst, eResType, bRes);
            return true;
        }

        case Branch::Text:
            break;
    }

    if (nOp == SWQ_AND || nOp == SWQ_OR || nOp == SWQ_NOT)
        return false;
    if (nOp == SWQ_ISNULL)
    {
        SetBoolean(oDst, eResType, V(0).bNull);
        return true;
    }

    TextArg oT0;
    oT0.Set(V(0));
    const char *psz0 = oT0.psz;
    bool bRes = false;
    switch (nOp)
    {
        case SWQ_EQ:
        {
            TextArg oT1;
            oT1.Set(V(1));
            const char *psz1 = oT1.psz;
            const swq_field_type eA = V(0).eType;
            const swq_field_type eB = V(1).eType;
            const bool bTypesOK =
                (eA == SWQ_STRING || eA == SWQ_TIMESTAMP) &&
                (eB == SWQ_STRING || eB == SWQ_TIMESTAMP);
            bool bDone = false;
            if (bTypesOK)
            {
                /* A timestamp written with the "+00" zone equals the same
                 * timestamp written without a zone. */
                const size_t nA = strlen(psz0);
                const size_t nB = strlen(psz1);
                if (nA > 3 && nB > 3)
                {
                    if (EndsWith(psz0, nA, "+00") && psz1[nB - 3] == ':')
                    {
                        bRes = EqualNCI(psz0, psz1, nB);
                        bDone = true;
                    }
                    else if (psz0[nA - 3] == ':' && EndsWith(psz1, nB, "+00"))
                    {
                        bRes = EqualNCI(psz1, psz0, nA);
                        bDone = true;
                    }
                }
            }
            if (!bDone)
                bRes = CompareCI(psz0, psz1) == 0;
            break;
        }
        case SWQ_NE:
        case SWQ_GT:
        case SWQ_LT:
        case SWQ_GE:
        case SWQ_LE:
        {
            TextArg oT1;
            oT1.Set(V(1));
            const int nCmp = CompareCI(psz0, oT1.psz);
            bRes = nOp == SWQ_NE   ? nCmp != 0
                   : nOp == SWQ_GT ? nCmp > 0
                   : nOp == SWQ_LT ? nCmp < 0
                   : nOp == SWQ_GE ? nCmp >= 0
                                   : nCmp <= 0;
            break;
        }
        case SWQ_LIKE:
        case SWQ_ILIKE:
        {
            TextArg oT1;
            oT1.Set(V(1));
            char chEscape = '\0';
            if (nCount >= 3)
            {
                TextArg oT2;
                oT2.Set(V(2));
                chEscape = oT2.psz[0];
            }
            auto Match = [&](bool bInsensitive)
            {
                if (sStep.eLike != LikeShape::General)
                    return LikeShapeMatch(sStep.eLike, psz0, oT1.psz,
                                          sStep.nLikeLiteral, bInsensitive);
                return swq_like_match(psz0, oT1.psz, chEscape,
                                      bInsensitive) != 0;
            };
            if (nOp == SWQ_ILIKE)
            {
                bRes = Match(true);
            }
            else
            {
                /* A case-sensitive match is also a case-insensitive one, and
                 * a miss ignoring case misses either way: the option that
                 * chooses between them is read only when they differ. */
                if (Match(false))
                    bRes = true;
                else if (!Match(true))
                    bRes = false;
                else
                    bRes = QOXTestBool(QOXGetConfigOption(
                        "ZEK_SQL_LIKE_AS_ILIKE", "FALSE"));
            }
            break;
        }
        case SWQ_IN:
        {
            TextArg oT;
            for (int i = 1; i < nCount && !bRes; i++)
            {
                oT.Set(V(i));
                bRes = CompareCI(psz0, oT.psz) == 0;
            }
            break;
        }
        case SWQ_BETWEEN:
        {
            TextArg oT1, oT2;
            oT1.Set(V(1));
            oT2.Set(V(2));
            bRes = CompareCI(psz0, oT1.psz) >= 0 &&
                   CompareCI(psz0, oT2.psz) <= 0;
            break;
        }
        default:
            return false;
    }
    SetBoolean(oDst, eResType, bRes);
    return true;
}

/* The general evaluator's rules for "+", "-", "*", "/" and "%" on
 * numbers. */
bool swq_expr_plan::RunArithmetic(const Step &sStep)
{
    const swq_expr_node *poNode = sStep.poNode;
    const int nOp = poNode->operation;
    const int *panOps = m_anOperands.data() + sStep.iFirst;
    const swq_plan_value &oV0 = m_aoFrame[panOps[0]];
    const swq_plan_value &oV1 = m_aoFrame[panOps[1]];
    swq_plan_value &oDst = m_aoFrame[sStep.iDst];
    const swq_field_type eResType = poNode->value_type;

    const bool bFloat =
        oV0.eType == SWQ_FLOAT || oV1.eType == SWQ_FLOAT;

    if (oV0.bNull || oV1.bNull)
    {
        if (eResType == SWQ_BOOLEAN)
        {
            SetBoolean(oDst, eResType, false);
            return true;
        }
        if (bFloat)
        {
            if (eResType == SWQ_FLOAT)
            {
                SetNumber(oDst, SWQ_FLOAT, true, 0, 0.0);
                return true;
            }
            if (eResType == SWQ_INTEGER || eResType == SWQ_INTEGER64)
            {
                SetNumber(oDst, SWQ_INTEGER, true, 0, 0.0);
                return true;
            }
        }
        else if (eResType == SWQ_INTEGER || eResType == SWQ_INTEGER64)
        {
            SetNumber(oDst, eResType, true, 0, 0.0);
            return true;
        }
        /* Otherwise the NULL is passed over. */
    }

    if (bFloat)
    {
        const double df0 = AsDouble(oV0);
        const double df1 = AsDouble(oV1);
        double dfRes = 0.0;
        if (nOp == SWQ_ADD)
            dfRes = df0 + df1;
        else if (nOp == SWQ_SUBTRACT)
            dfRes = df0 - df1;
        else if (nOp == SWQ_MULTIPLY)
            dfRes = df0 * df1;
        else if (df1 == 0.0)
            dfRes = 2147483647.0;
        else if (nOp == SWQ_DIVIDE)
            dfRes = df0 / df1;
        else
            dfRes = fmod(df0, df1);
        SetNumber(oDst, eResType, false, 0, dfRes);
        return true;
    }

    const int64_t n0 = oV0.nInt;
    const int64_t n1 = oV1.nInt;
    int64_t nRes = 0;
    bool bOverflow = false;
    switch (nOp)
    {
        case SWQ_ADD:
            bOverflow = __builtin_add_overflow(n0, n1, &nRes);
            break;
        case SWQ_SUBTRACT:
            bOverflow = __builtin_sub_overflow(n0, n1, &nRes);
            break;
        case SWQ_MULTIPLY:
            bOverflow = __builtin_mul_overflow(n0, n1, &nRes);
            break;
        case SWQ_DIVIDE:
            if (n1 == 0)
                nRes = 2147483647;
            else if (n0 == std::numeric_limits<int64_t>::min() && n1 == -1)
                bOverflow = true;
            else
                nRes = n0 / n1;
            break;
        default: /* SWQ_MODULUS */
            if (n1 == 0)
                nRes = 2147483647;
            else if (n1 == -1)
                nRes = 0;
            else
                nRes = n0 % n1;
            break;
    }
    if (bOverflow)
    {
        QOXError(QE_Failure, QOXE_Generic, "Int overflow");
        return false;
    }
    SetNumber(oDst, eResType, false, nRes, 0.0);
    return true;
}
