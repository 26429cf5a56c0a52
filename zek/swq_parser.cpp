/*
 * swq_parser.cpp: the lexer and the grammar of the SQL dialect, for single
 * expressions (attribute filters) and whole SELECT statements, and the
 * compilation entry points of filters.
 *
 * Statements are parsed by recursive descent; expressions by an operator
 * precedence parser with explicit stacks, so that nesting never consumes C
 * stack. Two things of a table-driven LALR parser are kept on purpose,
 * because callers see them: the parser "stack" is bounded (a count of the
 * symbols an LR parser would hold, so that absurdly nested text fails with
 * "memory exhausted"), and syntax errors name the tokens that were
 * acceptable at the failing position.
 */
#include "swq.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace
{

/* The most symbols the parser may hold at once. */
constexpr int SWQ_PARSER_STACK_MAX = 10000;

using NodePtr = std::unique_ptr<swq_expr_node>;

bool IsGrammarChar(int ch)
{
    return ch != 0 && strchr("=<>!+-*/%(),.", ch) != nullptr;
}

bool IsAsciiLetter(char ch)
{
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}

bool IsAsciiDigit(char ch)
{
    return ch >= '0' && ch <= '9';
}

struct Keyword
{
    const char *pszName;
    int nToken;
};

const Keyword asKeywords[] = {
    {"IN", SWQT_IN},
    {"LIKE", SWQT_LIKE},
    {"ILIKE", SWQT_ILIKE},
    {"ESCAPE", SWQT_ESCAPE},
    {"BETWEEN", SWQT_BETWEEN},
    {"NULL", SWQT_NULL},
    {"IS", SWQT_IS},
    {"SELECT", SWQT_SELECT},
    {"LEFT", SWQT_LEFT},
    {"JOIN", SWQT_JOIN},
    {"WHERE", SWQT_WHERE},
    {"ON", SWQT_ON},
    {"ORDER", SWQT_ORDER},
    {"BY", SWQT_BY},
    {"FROM", SWQT_FROM},
    {"AS", SWQT_AS},
    {"ASC", SWQT_ASC},
    {"DESC", SWQT_DESC},
    {"DISTINCT", SWQT_DISTINCT},
    {"CAST", SWQT_CAST},
    {"UNION", SWQT_UNION},
    {"ALL", SWQT_ALL},
    {"LIMIT", SWQT_LIMIT},
    {"OFFSET", SWQT_OFFSET},
    {"NOT", SWQT_NOT},
    {"OR", SWQT_OR},
    {"AND", SWQT_AND},
    {"OUTER", SWQT_RESERVED_KEYWORD},
    {"INNER", SWQT_RESERVED_KEYWORD},
};

/* Tokens in the order in which syntax messages list them. */
const int anTokenTable[] = {
    SWQT_END,          SWQT_ERROR,        SWQT_UNDEFINED,
    SWQT_INTEGER_NUMBER, SWQT_FLOAT_NUMBER, SWQT_STRING,
    SWQT_IDENTIFIER,   SWQT_IN,           SWQT_LIKE,
    SWQT_ILIKE,        SWQT_ESCAPE,       SWQT_BETWEEN,
    SWQT_NULL,         SWQT_IS,           SWQT_SELECT,
    SWQT_LEFT,         SWQT_JOIN,         SWQT_WHERE,
    SWQT_ON,           SWQT_ORDER,        SWQT_BY,
    SWQT_FROM,         SWQT_AS,           SWQT_ASC,
    SWQT_DESC,         SWQT_DISTINCT,     SWQT_CAST,
    SWQT_UNION,        SWQT_ALL,          SWQT_LIMIT,
    SWQT_OFFSET,       SWQT_VALUE_START,  SWQT_SELECT_START,
    SWQT_NOT,          SWQT_OR,           SWQT_AND,
    '=',               '<',               '>',
    '!',               '+',               '-',
    '*',               '/',               '%',
    SWQT_UMINUS,       SWQT_RESERVED_KEYWORD,
    '(',               ')',               ',',
    '.'};

int TokenRank(int nToken)
{
    const int nCount =
        static_cast<int>(sizeof(anTokenTable) / sizeof(anTokenTable[0]));
    for (int i = 0; i < nCount; i++)
    {
        if (anTokenTable[i] == nToken)
            return i;
    }
    return nCount;
}

std::string TokenDisplayName(int nToken)
{
    switch (nToken)
    {
        case SWQT_END:
            return "end of string";
        case SWQT_ERROR:
            return "error";
        case SWQT_UNDEFINED:
            return "$undefined";
        case SWQT_INTEGER_NUMBER:
            return "integer number";
        case SWQT_FLOAT_NUMBER:
            return "floating point number";
        case SWQT_STRING:
            return "string";
        case SWQT_IDENTIFIER:
            return "identifier";
        case SWQT_VALUE_START:
            return "SWQT_VALUE_START";
        case SWQT_SELECT_START:
            return "SWQT_SELECT_START";
        case SWQT_UMINUS:
            return "SWQT_UMINUS";
        case SWQT_RESERVED_KEYWORD:
            return "reserved keyword";
        default:
            break;
    }
    for (const Keyword &sKeyword : asKeywords)
    {
        if (sKeyword.nToken == nToken)
            return sKeyword.pszName;
    }
    if (nToken > 0 && nToken < 256)
        return std::string("'") + static_cast<char>(nToken) + "'";
    return "$undefined";
}

/* ------------------------------------------------------------------------ */
/*      Node builders                                                       */
/* ------------------------------------------------------------------------ */

NodePtr MakeOp(swq_op eOp, bool bBoolean)
{
    NodePtr poNode(new swq_expr_node(eOp));
    if (bBoolean)
        poNode->value_type = SWQ_BOOLEAN;
    return poNode;
}

NodePtr MakeBinary(swq_op eOp, NodePtr poLeft, NodePtr poRight, bool bBoolean)
{
    NodePtr poNode = MakeOp(eOp, bBoolean);
    poNode->PushSubExpression(poLeft.release());
    poNode->PushSubExpression(poRight.release());
    return poNode;
}

NodePtr MakeNot(NodePtr poOperand)
{
    NodePtr poNode = MakeOp(SWQ_NOT, true);
    poNode->PushSubExpression(poOperand.release());
    return poNode;
}

/* Long AND/OR chains become balanced trees of two-operand nodes, so that
 * the depth limits of checking and evaluation do not refuse them. The walk
 * keeps its own stack: parsed trees may be thousands of levels deep. */
void Rebalance(swq_expr_node *poRoot)
{
    std::vector<swq_expr_node *> apoToVisit;
    if (poRoot != nullptr)
        apoToVisit.push_back(poRoot);
    while (!apoToVisit.empty())
    {
        swq_expr_node *poNode = apoToVisit.back();
        apoToVisit.pop_back();
        if (poNode->node_kind != SNT_OPERATION)
            continue;

        if ((poNode->operation == SWQ_AND || poNode->operation == SWQ_OR) &&
            poNode->operand_count > 2)
        {
            const swq_op eOp = static_cast<swq_op>(poNode->operation);
            std::vector<swq_expr_node *> apoList(
                poNode->operands, poNode->operands + poNode->operand_count);
            while (apoList.size() > 2)
            {
                std::vector<swq_expr_node *> apoNext;
                size_t i = 0;
                for (; i + 1 < apoList.size(); i += 2)
                {
                    swq_expr_node *poPair = new swq_expr_node(eOp);
                    poPair->value_type = SWQ_BOOLEAN;
                    poPair->PushSubExpression(apoList[i]);
                    poPair->PushSubExpression(apoList[i + 1]);
                    apoNext.push_back(poPair);
                }
                if (i < apoList.size())
                    apoNext.push_back(apoList[i]);
                apoList.swap(apoNext);
            }
            poNode->operands[0] = apoList[0];
            poNode->operands[1] = apoList[1];
            poNode->operand_count = 2;
        }
        for (int i = 0; i < poNode->operand_count; i++)
            apoToVisit.push_back(poNode->operands[i]);
    }
}

void RebalanceSelects(swq_select *poSelect)
{
    for (; poSelect != nullptr; poSelect = poSelect->union_all_next)
    {
        Rebalance(poSelect->where_expr);
        for (swq_join_def &sJoin : poSelect->joins)
            Rebalance(sJoin.condition);
        for (swq_column_spec &sCol : poSelect->columns)
            Rebalance(sCol.expr);
    }
}

/* Negation of a unary minus operand. */
NodePtr Negate(NodePtr poNode)
{
    if (poNode->node_kind != SNT_CONSTANT)
    {
        NodePtr poMul = MakeOp(SWQ_MULTIPLY, false);
        poMul->PushSubExpression(new swq_expr_node(-1));
        poMul->PushSubExpression(poNode.release());
        return poMul;
    }
    constexpr int64_t nMin = std::numeric_limits<int64_t>::min();
    if (poNode->value_type == SWQ_FLOAT && poNode->string_value != nullptr &&
        strcmp(poNode->string_value, "9223372036854775808") == 0)
    {
        poNode->value_type = SWQ_INTEGER64;
        poNode->int_value = nMin;
        poNode->float_value = -9223372036854775808.0;
    }
    else if (poNode->value_type == SWQ_INTEGER64)
    {
        if (poNode->int_value != nMin)
            poNode->int_value = -poNode->int_value;
    }
    else
    {
        if (poNode->int_value != nMin)
            poNode->int_value = -poNode->int_value;
        poNode->float_value = -poNode->float_value;
    }
    return poNode;
}

/* The identifier node (a string constant holding the name) becomes a
 * column, optionally qualified by the text of poTable. */
NodePtr MakeColumn(NodePtr poIdent, const swq_expr_node *poTable)
{
    poIdent->node_kind = SNT_COLUMN;
    poIdent->field_index = -1;
    poIdent->table_index = -1;
    QOXFree(poIdent->table_name);
    poIdent->table_name = nullptr;
    if (poTable != nullptr)
        poIdent->table_name =
            QOXStrdup(poTable->string_value ? poTable->string_value : "");
    return poIdent;
}

NodePtr MakeStar(const char *pszTable)
{
    NodePtr poNode(new swq_expr_node("*"));
    poNode->node_kind = SNT_COLUMN;
    poNode->field_index = -1;
    poNode->table_index = -1;
    if (pszTable != nullptr)
        poNode->table_name = QOXStrdup(pszTable);
    return poNode;
}

/* ------------------------------------------------------------------------ */
/*      Parser                                                              */
/* ------------------------------------------------------------------------ */

/* Operator levels, lowest first; ESCAPE sits between the comparisons and
 * the additive operators. */
constexpr int LV_OR = 10;
constexpr int LV_AND = 20;
constexpr int LV_NOT = 30;
constexpr int LV_CMP = 40;
constexpr int LV_ESCAPE = 45;
constexpr int LV_ADD = 50;
constexpr int LV_MUL = 60;
constexpr int LV_UMINUS = 70;

enum class PendingKind
{
    /* Operators waiting for their right operand or for reduction. */
    Binary,
    Like,
    PrefixNot,
    UnaryMinus,
    /* Open constructs (markers): everything above them belongs to them. */
    Paren,
    Func,
    InList,
    Cast,
    Between
};

struct Pending
{
    PendingKind eKind = PendingKind::Binary;
    int nLevel = 0;
    swq_op eOp = SWQ_EQ;
    bool bBoolean = false;
    /* NOT LIKE, NOT IN, NOT BETWEEN. */
    bool bNegate = false;
    /* LIKE: an ESCAPE operand follows the pattern. */
    bool bEscape = false;
    /* BETWEEN: the low bound is complete. */
    bool bHigh = false;
    /* Markers: operand stack height when opened. */
    size_t nOperandBase = 0;
    /* Symbols that an LR parser would hold besides the marker itself
     * (function name, list separators...). */
    int nExtra = 0;
    /* Func: the name. */
    NodePtr poName{};

    bool IsMarker() const
    {
        return eKind == PendingKind::Paren || eKind == PendingKind::Func ||
               eKind == PendingKind::InList || eKind == PendingKind::Cast ||
               eKind == PendingKind::Between;
    }
};

class Parser
{
  public:
    explicit Parser(swq_parse_context *poContext) : m_poContext(poContext)
    {
    }

    int Run();

  private:
    swq_parse_context *m_poContext;
    int m_nToken = -1;
    NodePtr m_poTokenNode{};
    /* Tokens tried at the current position, for syntax messages. */
    std::vector<int> m_anExpected{};
    /* Symbols held by the statement around the expression being parsed. */
    int m_nStack = 0;
    /* 0 while all is well, 1 after a syntax or semantic error, 2 when the
     * stack is exhausted. */
    int m_nResult = 0;

    bool StackFits(size_t nMore);

    int Peek();
    void Consume();
    NodePtr Take();
    bool Check(int nToken);
    bool Expect(int nToken);
    void SyntaxError();
    void SemanticError()
    {
        if (m_nResult == 0)
            m_nResult = 1;
    }

    /* The expression engine. */
    struct ExprState
    {
        std::vector<NodePtr> apoOperands{};
        std::vector<Pending> aoPending{};
        size_t nExtra = 0;
    };
    NodePtr ParseExpression(NodePtr poFirst = nullptr,
                            NodePtr poOpenFunction = nullptr);
    bool ParseOperand(ExprState &oState, bool &bExpectOperand);
    /* 1: the token was handled, 0: the expression ends before it, -1:
     * failure. */
    int ParseOperator(ExprState &oState, bool &bExpectOperand);
    bool PushPending(ExprState &oState, Pending &&oPending);
    bool ReduceTop(ExprState &oState);
    bool ReduceWhile(ExprState &oState, int nMinLevel);
    bool ReduceToMarker(ExprState &oState);
    bool CloseMarker(ExprState &oState);
    bool ParseTypeDef(std::vector<NodePtr> &apoTypeDef);
    NodePtr BuildFunction(NodePtr poName, std::vector<NodePtr> &apoArgs);
    NodePtr ParseFieldValue();

    /* AND/OR chains: allocated sizes of the operand arrays of the chain
     * nodes built so far, so that a long chain grows its array
     * geometrically instead of one slot per term. */
    std::map<const swq_expr_node *, int> m_oChainCapacity{};
    NodePtr MakeAndOr(swq_op eOp, NodePtr poX, NodePtr poY);
    void AdoptOperands(swq_expr_node *poFrom, swq_expr_node *poTo);
    void AppendOperand(swq_expr_node *poNode, swq_expr_node *poChild);

    bool ParseSelectStatement();
    bool ParseSelectCore();
    bool ParseColumnSpec();
    bool ParseAlias(std::string &osAlias, bool &bHasAlias);
    bool ParseTableDef(int *pnIndex);
    bool PushColumn(NodePtr poExpr, const std::string *posAlias,
                    bool bDistinct);
};

bool Parser::StackFits(size_t nMore)
{
    if (static_cast<size_t>(m_nStack) + nMore <=
        static_cast<size_t>(SWQ_PARSER_STACK_MAX))
        return true;
    if (m_nResult == 0)
    {
        swqerror(m_poContext, "memory exhausted");
        m_nResult = 2;
    }
    return false;
}

int Parser::Peek()
{
    if (m_nToken < 0)
    {
        swq_expr_node *poNode = nullptr;
        int nToken = swqlex(&poNode, m_poContext);
        m_poTokenNode.reset(poNode);
        if (nToken > 0 && nToken < 256 && !IsGrammarChar(nToken))
            nToken = SWQT_UNDEFINED;
        m_nToken = nToken;
    }
    return m_nToken;
}

void Parser::Consume()
{
    m_nToken = -1;
    m_poTokenNode.reset();
    m_anExpected.clear();
}

NodePtr Parser::Take()
{
    NodePtr poNode = std::move(m_poTokenNode);
    Consume();
    return poNode;
}

bool Parser::Check(int nToken)
{
    if (Peek() == nToken)
        return true;
    m_anExpected.push_back(nToken);
    return false;
}

bool Parser::Expect(int nToken)
{
    if (Check(nToken))
    {
        Consume();
        return true;
    }
    SyntaxError();
    return false;
}

void Parser::SyntaxError()
{
    if (m_nResult != 0)
        return;
    m_nResult = 1;

    std::vector<int> anExpected(m_anExpected);
    std::sort(anExpected.begin(), anExpected.end(), [](int a, int b)
              { return TokenRank(a) < TokenRank(b); });
    anExpected.erase(std::unique(anExpected.begin(), anExpected.end()),
                     anExpected.end());

    std::string osMsg = "syntax error, unexpected ";
    osMsg += TokenDisplayName(Peek());
    if (!anExpected.empty() && anExpected.size() <= 4)
    {
        for (size_t i = 0; i < anExpected.size(); i++)
        {
            osMsg += i == 0 ? ", expecting " : " or ";
            osMsg += TokenDisplayName(anExpected[i]);
        }
    }
    swqerror(m_poContext, osMsg.c_str());
}

/* ------------------------------------------------------------------------ */
/*      Expressions                                                         */
/* ------------------------------------------------------------------------ */

/* Hands the operand array of poFrom (and its allocated size) over to poTo,
 * which has none yet, leaving poFrom empty. */
void Parser::AdoptOperands(swq_expr_node *poFrom, swq_expr_node *poTo)
{
    int nCapacity = poFrom->operand_count;
    auto oIter = m_oChainCapacity.find(poFrom);
    if (oIter != m_oChainCapacity.end())
    {
        nCapacity = oIter->second;
        m_oChainCapacity.erase(oIter);
    }
    poTo->operands = poFrom->operands;
    poTo->operand_count = poFrom->operand_count;
    poFrom->operands = nullptr;
    poFrom->operand_count = 0;
    m_oChainCapacity[poTo] = nCapacity;
}

void Parser::AppendOperand(swq_expr_node *poNode, swq_expr_node *poChild)
{
    int &nCapacity = m_oChainCapacity[poNode];
    if (nCapacity < poNode->operand_count)
        nCapacity = poNode->operand_count;
    if (poNode->operand_count == nCapacity)
    {
        nCapacity = std::max(4, nCapacity * 2);
        poNode->operands = static_cast<swq_expr_node **>(QOXRealloc(
            poNode->operands, sizeof(swq_expr_node *) * nCapacity));
    }
    poNode->operands[poNode->operand_count++] = poChild;
}

/* x AND y (or OR): chains of the same operation become one flat node, to
 * be rebalanced once the statement is complete. */
NodePtr Parser::MakeAndOr(swq_op eOp, NodePtr poX, NodePtr poY)
{
    NodePtr poNode = MakeOp(eOp, true);
    const bool bXSame =
        poX->node_kind == SNT_OPERATION && poX->operation == eOp;
    const bool bYSame =
        poY->node_kind == SNT_OPERATION && poY->operation == eOp;
    if (bXSame && bYSame)
    {
        AdoptOperands(poX.get(), poNode.get());
        for (int i = 0; i < poY->operand_count; i++)
        {
            AppendOperand(poNode.get(), poY->operands[i]);
            poY->operands[i] = nullptr;
        }
        m_oChainCapacity.erase(poY.get());
    }
    else if (bXSame)
    {
        AdoptOperands(poX.get(), poNode.get());
        AppendOperand(poNode.get(), poY.release());
    }
    else if (bYSame)
    {
        AdoptOperands(poY.get(), poNode.get());
        AppendOperand(poNode.get(), poX.release());
    }
    else
    {
        AppendOperand(poNode.get(), poX.release());
        AppendOperand(poNode.get(), poY.release());
    }
    return poNode;
}

bool Parser::PushPending(ExprState &oState, Pending &&oPending)
{
    oState.nExtra += static_cast<size_t>(oPending.nExtra);
    oState.aoPending.push_back(std::move(oPending));
    return StackFits(oState.apoOperands.size() + oState.aoPending.size() +
                     oState.nExtra);
}

/* Applies the operator on top of the pending stack to its operands. */
bool Parser::ReduceTop(ExprState &oState)
{
    Pending oTop = std::move(oState.aoPending.back());
    oState.aoPending.pop_back();
    oState.nExtra -= static_cast<size_t>(oTop.nExtra);
    std::vector<NodePtr> &apoOperands = oState.apoOperands;

    size_t nNeeded = 1;
    if (oTop.eKind == PendingKind::Binary)
        nNeeded = 2;
    else if (oTop.eKind == PendingKind::Like)
        nNeeded = oTop.bEscape ? 3 : 2;
    if (apoOperands.size() < nNeeded)
    {
        /* Cannot happen for text the grammar accepted. */
        SyntaxError();
        return false;
    }
    std::vector<NodePtr> apoArgs;
    for (size_t i = apoOperands.size() - nNeeded; i < apoOperands.size(); i++)
        apoArgs.push_back(std::move(apoOperands[i]));
    apoOperands.resize(apoOperands.size() - nNeeded);

    NodePtr poResult;
    switch (oTop.eKind)
    {
        case PendingKind::Binary:
            if (oTop.eOp == SWQ_AND || oTop.eOp == SWQ_OR)
                poResult = MakeAndOr(oTop.eOp, std::move(apoArgs[0]),
                                     std::move(apoArgs[1]));
            else
                poResult = MakeBinary(oTop.eOp, std::move(apoArgs[0]),
                                      std::move(apoArgs[1]), oTop.bBoolean);
            break;
        case PendingKind::Like:
            poResult = MakeOp(oTop.eOp, true);
            for (NodePtr &poArg : apoArgs)
                poResult->PushSubExpression(poArg.release());
            if (oTop.bNegate)
                poResult = MakeNot(std::move(poResult));
            break;
        case PendingKind::PrefixNot:
            poResult = MakeNot(std::move(apoArgs[0]));
            break;
        default: /* UnaryMinus */
            poResult = Negate(std::move(apoArgs[0]));
            break;
    }
    apoOperands.push_back(std::move(poResult));
    return true;
}

/* Reduces the operators (not the markers) of level nMinLevel or above. */
bool Parser::ReduceWhile(ExprState &oState, int nMinLevel)
{
    while (!oState.aoPending.empty() && !oState.aoPending.back().IsMarker() &&
           oState.aoPending.back().nLevel >= nMinLevel)
    {
        if (!ReduceTop(oState))
            return false;
    }
    return true;
}

bool Parser::ReduceToMarker(ExprState &oState)
{
    while (!oState.aoPending.empty() && !oState.aoPending.back().IsMarker())
    {
        if (!ReduceTop(oState))
            return false;
    }
    return true;
}

/* Turns the operands of the marker on top into its node: the closing token
 * has been consumed and the operators above the marker reduced. */
bool Parser::CloseMarker(ExprState &oState)
{
    Pending oMarker = std::move(oState.aoPending.back());
    oState.aoPending.pop_back();
    oState.nExtra -= static_cast<size_t>(oMarker.nExtra);
    std::vector<NodePtr> &apoOperands = oState.apoOperands;
    const size_t nBase = oMarker.nOperandBase;

    std::vector<NodePtr> apoItems;
    for (size_t i = nBase; i < apoOperands.size(); i++)
        apoItems.push_back(std::move(apoOperands[i]));
    apoOperands.resize(nBase);

    NodePtr poResult;
    switch (oMarker.eKind)
    {
        case PendingKind::Paren:
            poResult = std::move(apoItems[0]);
            break;
        case PendingKind::Func:
            poResult = BuildFunction(std::move(oMarker.poName), apoItems);
            if (!poResult)
                return false;
            break;
        case PendingKind::InList:
        {
            /* The tested value was left just below the list. */
            poResult = MakeOp(SWQ_IN, true);
            poResult->PushSubExpression(apoOperands.back().release());
            apoOperands.pop_back();
            for (NodePtr &poItem : apoItems)
                poResult->PushSubExpression(poItem.release());
            if (oMarker.bNegate)
                poResult = MakeNot(std::move(poResult));
            break;
        }
        case PendingKind::Between:
        {
            poResult = MakeOp(SWQ_BETWEEN, true);
            poResult->PushSubExpression(apoOperands.back().release());
            apoOperands.pop_back();
            for (NodePtr &poItem : apoItems)
                poResult->PushSubExpression(poItem.release());
            if (oMarker.bNegate)
                poResult = MakeNot(std::move(poResult));
            break;
        }
        default: /* Cast: closed by ParseOperator itself */
            return false;
    }
    apoOperands.push_back(std::move(poResult));
    return true;
}

/* One operand position: prefix operators, a primary, or the opening of a
 * parenthesis, function call or CAST. */
bool Parser::ParseOperand(ExprState &oState, bool &bExpectOperand)
{
    /* Operands of arithmetic, of a unary minus and the bounds of BETWEEN
     * are not logical expressions: NOT cannot start them. */
    bool bLogical = true;
    if (!oState.aoPending.empty())
    {
        const Pending &oTop = oState.aoPending.back();
        if (oTop.eKind == PendingKind::UnaryMinus ||
            oTop.eKind == PendingKind::Between ||
            (oTop.eKind == PendingKind::Binary && oTop.nLevel >= LV_ADD))
            bLogical = false;
    }

    if (bLogical && Check(SWQT_NOT))
    {
        Consume();
        Pending oNot;
        oNot.eKind = PendingKind::PrefixNot;
        oNot.nLevel = LV_NOT;
        return PushPending(oState, std::move(oNot));
    }
    if (Check('-'))
    {
        Consume();
        Pending oMinus;
        oMinus.eKind = PendingKind::UnaryMinus;
        oMinus.nLevel = LV_UMINUS;
        return PushPending(oState, std::move(oMinus));
    }
    if (Check(SWQT_INTEGER_NUMBER) || Check(SWQT_FLOAT_NUMBER) ||
        Check(SWQT_STRING))
    {
        oState.apoOperands.push_back(Take());
        bExpectOperand = false;
        return StackFits(oState.apoOperands.size() + oState.aoPending.size() +
                         oState.nExtra);
    }
    if (Check(SWQT_NULL))
    {
        Consume();
        oState.apoOperands.emplace_back(
            new swq_expr_node(static_cast<const char *>(nullptr)));
        bExpectOperand = false;
        return StackFits(oState.apoOperands.size() + oState.aoPending.size() +
                         oState.nExtra);
    }
    if (Check(SWQT_IDENTIFIER))
    {
        NodePtr poName = Take();
        if (Check('.'))
        {
            Consume();
            if (!Check(SWQT_IDENTIFIER))
            {
                SyntaxError();
                return false;
            }
            NodePtr poField = Take();
            oState.apoOperands.push_back(
                MakeColumn(std::move(poField), poName.get()));
        }
        else if (Check('('))
        {
            Consume();
            Pending oFunc;
            oFunc.eKind = PendingKind::Func;
            oFunc.nOperandBase = oState.apoOperands.size();
            oFunc.nExtra = 1;
            oFunc.poName = std::move(poName);
            return PushPending(oState, std::move(oFunc));
        }
        else
        {
            oState.apoOperands.push_back(MakeColumn(std::move(poName), nullptr));
        }
        bExpectOperand = false;
        return StackFits(oState.apoOperands.size() + oState.aoPending.size() +
                         oState.nExtra);
    }
    if (Check('('))
    {
        Consume();
        Pending oParen;
        oParen.eKind = PendingKind::Paren;
        oParen.nOperandBase = oState.apoOperands.size();
        return PushPending(oState, std::move(oParen));
    }
    if (Check(SWQT_CAST))
    {
        Consume();
        if (!Expect('('))
            return false;
        Pending oCast;
        oCast.eKind = PendingKind::Cast;
        oCast.nOperandBase = oState.apoOperands.size();
        oCast.nExtra = 1;
        return PushPending(oState, std::move(oCast));
    }
    SyntaxError();
    return false;
}

int Parser::ParseOperator(ExprState &oState, bool &bExpectOperand)
{
    Pending *poMarker = nullptr;
    for (auto oIter = oState.aoPending.rbegin();
         oIter != oState.aoPending.rend(); ++oIter)
    {
        if (oIter->IsMarker())
        {
            poMarker = &*oIter;
            break;
        }
    }

    /* Arithmetic continues any operand. */
    {
        swq_op eOp = SWQ_ADD;
        int nLevel = 0;
        if (Check('+'))
            nLevel = LV_ADD;
        else if (Check('-'))
        {
            eOp = SWQ_SUBTRACT;
            nLevel = LV_ADD;
        }
        else if (Check('*'))
        {
            eOp = SWQ_MULTIPLY;
            nLevel = LV_MUL;
        }
        else if (Check('/'))
        {
            eOp = SWQ_DIVIDE;
            nLevel = LV_MUL;
        }
        else if (Check('%'))
        {
            eOp = SWQ_MODULUS;
            nLevel = LV_MUL;
        }
        if (nLevel != 0)
        {
            Consume();
            if (!ReduceWhile(oState, nLevel))
                return -1;
            Pending oOp;
            oOp.eOp = eOp;
            oOp.nLevel = nLevel;
            bExpectOperand = true;
            return PushPending(oState, std::move(oOp)) ? 1 : -1;
        }
    }

    /* Inside BETWEEN only arithmetic belongs to the bounds: AND ends the
     * low one, anything else the high one. */
    if (poMarker != nullptr && poMarker->eKind == PendingKind::Between)
    {
        if (!poMarker->bHigh)
        {
            if (!Check(SWQT_AND))
            {
                SyntaxError();
                return -1;
            }
            Consume();
            if (!ReduceToMarker(oState))
                return -1;
            Pending &oBetween = oState.aoPending.back();
            oBetween.bHigh = true;
            oBetween.nExtra++;
            oState.nExtra++;
            bExpectOperand = true;
            return StackFits(oState.apoOperands.size() +
                             oState.aoPending.size() + oState.nExtra)
                       ? 1
                       : -1;
        }
        if (!ReduceToMarker(oState) || !CloseMarker(oState))
            return -1;
        return 1; /* the same token is looked at again */
    }

    if (Check(SWQT_OR) || Check(SWQT_AND))
    {
        const bool bOr = Peek() == SWQT_OR;
        Consume();
        const int nLevel = bOr ? LV_OR : LV_AND;
        if (!ReduceWhile(oState, nLevel))
            return -1;
        Pending oOp;
        oOp.eOp = bOr ? SWQ_OR : SWQ_AND;
        oOp.nLevel = nLevel;
        oOp.bBoolean = true;
        bExpectOperand = true;
        return PushPending(oState, std::move(oOp)) ? 1 : -1;
    }

    bool bNegate = false;
    if (Check(SWQT_NOT))
    {
        /* NOT LIKE, NOT IN...: the left side takes everything that binds
         * at least as tightly as NOT. */
        Consume();
        if (!ReduceWhile(oState, LV_NOT))
            return -1;
        bNegate = true;
        if (!Check(SWQT_LIKE) && !Check(SWQT_ILIKE) && !Check(SWQT_IN) &&
            !Check(SWQT_BETWEEN))
        {
            SyntaxError();
            return -1;
        }
    }

    if (!bNegate && (Check('=') || Check('<') || Check('>') || Check('!')))
    {
        const int nFirst = Peek();
        Consume();
        swq_op eOp = SWQ_EQ;
        if (nFirst == '=')
        {
            if (Check('<'))
            {
                Consume();
                eOp = SWQ_LE;
            }
            else if (Check('>'))
            {
                Consume();
                eOp = SWQ_GE;
            }
        }
        else if (nFirst == '<')
        {
            eOp = SWQ_LT;
            if (Check('>'))
            {
                Consume();
                eOp = SWQ_NE;
            }
            else if (Check('='))
            {
                Consume();
                eOp = SWQ_LE;
            }
        }
        else if (nFirst == '>')
        {
            eOp = SWQ_GT;
            if (Check('='))
            {
                Consume();
                eOp = SWQ_GE;
            }
        }
        else
        {
            if (!Expect('='))
                return -1;
            eOp = SWQ_NE;
        }
        if (!ReduceWhile(oState, LV_CMP))
            return -1;
        Pending oOp;
        oOp.eOp = eOp;
        oOp.nLevel = LV_CMP;
        oOp.bBoolean = true;
        bExpectOperand = true;
        return PushPending(oState, std::move(oOp)) ? 1 : -1;
    }

    if (Check(SWQT_LIKE) || Check(SWQT_ILIKE))
    {
        const swq_op eOp = Peek() == SWQT_LIKE ? SWQ_LIKE : SWQ_ILIKE;
        Consume();
        if (!ReduceWhile(oState, LV_CMP))
            return -1;
        Pending oOp;
        oOp.eKind = PendingKind::Like;
        oOp.eOp = eOp;
        oOp.nLevel = LV_CMP;
        oOp.bNegate = bNegate;
        bExpectOperand = true;
        return PushPending(oState, std::move(oOp)) ? 1 : -1;
    }

    if (Check(SWQT_IN))
    {
        Consume();
        if (!ReduceWhile(oState, LV_CMP) || !Expect('('))
            return -1;
        Pending oList;
        oList.eKind = PendingKind::InList;
        oList.bNegate = bNegate;
        oList.nOperandBase = oState.apoOperands.size();
        oList.nExtra = 1;
        bExpectOperand = true;
        return PushPending(oState, std::move(oList)) ? 1 : -1;
    }

    if (Check(SWQT_BETWEEN))
    {
        Consume();
        if (!ReduceWhile(oState, LV_CMP))
            return -1;
        Pending oBetween;
        oBetween.eKind = PendingKind::Between;
        oBetween.bNegate = bNegate;
        oBetween.nOperandBase = oState.apoOperands.size();
        bExpectOperand = true;
        return PushPending(oState, std::move(oBetween)) ? 1 : -1;
    }

    if (Check(SWQT_ESCAPE))
    {
        /* ESCAPE belongs to a LIKE whose pattern was just read. */
        if (!ReduceWhile(oState, LV_ESCAPE + 1))
            return -1;
        if (oState.aoPending.empty() ||
            oState.aoPending.back().eKind != PendingKind::Like ||
            oState.aoPending.back().bEscape)
        {
            SyntaxError();
            return -1;
        }
        Consume();
        Pending &oLike = oState.aoPending.back();
        oLike.bEscape = true;
        oLike.nExtra++;
        oState.nExtra++;
        bExpectOperand = true;
        return StackFits(oState.apoOperands.size() + oState.aoPending.size() +
                         oState.nExtra)
                   ? 1
                   : -1;
    }

    if (Check(SWQT_IS))
    {
        Consume();
        if (!ReduceWhile(oState, LV_CMP))
            return -1;
        bool bNot = false;
        if (Check(SWQT_NOT))
        {
            Consume();
            bNot = true;
        }
        if (!Expect(SWQT_NULL))
            return -1;
        NodePtr poTest = MakeOp(SWQ_ISNULL, true);
        poTest->PushSubExpression(oState.apoOperands.back().release());
        oState.apoOperands.back() =
            bNot ? MakeNot(std::move(poTest)) : std::move(poTest);
        return 1;
    }

    if (poMarker != nullptr && Check(','))
    {
        if (poMarker->eKind != PendingKind::Func &&
            poMarker->eKind != PendingKind::InList)
        {
            SyntaxError();
            return -1;
        }
        Consume();
        if (!ReduceToMarker(oState))
            return -1;
        oState.aoPending.back().nExtra++;
        oState.nExtra++;
        bExpectOperand = true;
        return StackFits(oState.apoOperands.size() + oState.aoPending.size() +
                         oState.nExtra)
                   ? 1
                   : -1;
    }

    if (poMarker != nullptr && poMarker->eKind == PendingKind::Cast)
    {
        if (!Expect(SWQT_AS) || !ReduceToMarker(oState))
            return -1;
        std::vector<NodePtr> apoTypeDef;
        if (!ParseTypeDef(apoTypeDef) || !Expect(')'))
            return -1;
        const size_t nBase = oState.aoPending.back().nOperandBase;
        oState.nExtra -= static_cast<size_t>(oState.aoPending.back().nExtra);
        oState.aoPending.pop_back();
        NodePtr poCast = MakeOp(SWQ_CAST, false);
        poCast->PushSubExpression(oState.apoOperands[nBase].release());
        oState.apoOperands.resize(nBase);
        for (NodePtr &poPart : apoTypeDef)
            poCast->PushSubExpression(poPart.release());
        oState.apoOperands.push_back(std::move(poCast));
        return 1;
    }

    if (poMarker != nullptr && Check(')'))
    {
        Consume();
        if (!ReduceToMarker(oState) || !CloseMarker(oState))
            return -1;
        return 1;
    }

    if (poMarker != nullptr)
    {
        SyntaxError();
        return -1;
    }
    return 0;
}

/* value_expr, parsed with explicit stacks so that nesting costs heap
 * memory, bounded by the parser's stack limit, instead of C stack.
 * poFirst is an already parsed leading operand; poOpenFunction the name of
 * a function call whose opening parenthesis was already read. */
NodePtr Parser::ParseExpression(NodePtr poFirst, NodePtr poOpenFunction)
{
    ExprState oState;
    bool bExpectOperand = true;
    if (poOpenFunction)
    {
        Pending oFunc;
        oFunc.eKind = PendingKind::Func;
        oFunc.nExtra = 1;
        oFunc.poName = std::move(poOpenFunction);
        if (!PushPending(oState, std::move(oFunc)))
            return nullptr;
    }
    else if (poFirst)
    {
        oState.apoOperands.push_back(std::move(poFirst));
        bExpectOperand = false;
    }

    for (;;)
    {
        if (bExpectOperand)
        {
            if (!ParseOperand(oState, bExpectOperand))
                return nullptr;
            continue;
        }
        const int nRet = ParseOperator(oState, bExpectOperand);
        if (nRet < 0)
            return nullptr;
        if (nRet == 0)
            break;
    }

    if (!ReduceToMarker(oState) || oState.apoOperands.size() != 1)
    {
        SyntaxError();
        return nullptr;
    }
    return std::move(oState.apoOperands[0]);
}

/* type_def of CAST: a type name, optionally with a width and precision, or
 * GEOMETRY with a geometry type name and a spatial reference code. */
bool Parser::ParseTypeDef(std::vector<NodePtr> &apoTypeDef)
{
    if (!Check(SWQT_IDENTIFIER))
    {
        SyntaxError();
        return false;
    }
    apoTypeDef.push_back(Take());
    if (!Check('('))
        return true;
    Consume();

    bool bGeometry = false;
    if (Check(SWQT_INTEGER_NUMBER))
    {
        apoTypeDef.push_back(Take());
    }
    else if (Check(SWQT_IDENTIFIER))
    {
        bGeometry = true;
        apoTypeDef.push_back(Take());
    }
    else
    {
        SyntaxError();
        return false;
    }
    if (Check(','))
    {
        Consume();
        if (!Check(SWQT_INTEGER_NUMBER))
        {
            SyntaxError();
            return false;
        }
        apoTypeDef.push_back(Take());
    }
    if (!Expect(')'))
        return false;

    if (bGeometry)
    {
        const char *pszType = apoTypeDef[0]->string_value
                                  ? apoTypeDef[0]->string_value
                                  : "";
        const char *pszGeomType = apoTypeDef[1]->string_value
                                      ? apoTypeDef[1]->string_value
                                      : "";
        if (!EQUAL(pszType, "GEOMETRY") ||
            (ZEKFromOGCGeomType(pszGeomType) == wkbUnknown &&
             !EQUALN(pszGeomType, "GEOMETRY", 8)))
        {
            swqerror(m_poContext, "syntax error");
            SemanticError();
            return false;
        }
    }
    return true;
}

NodePtr Parser::BuildFunction(NodePtr poName, std::vector<NodePtr> &apoArgs)
{
    const char *pszName = poName->string_value ? poName->string_value : "";
    const swq_operation *poOp = swq_op_registrar::GetOperator(pszName);
    NodePtr poNode;
    if (poOp != nullptr)
    {
        poNode.reset(new swq_expr_node(poOp->operation));
    }
    else if (m_poContext->accept_custom_funcs)
    {
        poNode.reset(new swq_expr_node(SWQ_CUSTOM_FUNC));
        poNode->string_value = QOXStrdup(pszName);
    }
    else
    {
        QOXError(QE_Failure, QOXE_Generic, "Undefined function '%s' used.",
                 pszName);
        SemanticError();
        return nullptr;
    }
    for (NodePtr &poArg : apoArgs)
        poNode->PushSubExpression(poArg.release());
    return poNode;
}

NodePtr Parser::ParseFieldValue()
{
    if (!Check(SWQT_IDENTIFIER))
    {
        SyntaxError();
        return nullptr;
    }
    NodePtr poName = Take();
    if (!Check('.'))
        return MakeColumn(std::move(poName), nullptr);
    Consume();
    if (!Check(SWQT_IDENTIFIER))
    {
        SyntaxError();
        return nullptr;
    }
    NodePtr poField = Take();
    return MakeColumn(std::move(poField), poName.get());
}

/* ------------------------------------------------------------------------ */
/*      SELECT                                                              */
/* ------------------------------------------------------------------------ */

bool Parser::ParseSelectStatement()
{
    /* UNION ALL chains are right-recursive: each SELECT and its UNION ALL
     * stay on the stack. */
    for (;;)
    {
        if (Check('('))
        {
            Consume();
            m_nStack++;
            if (!StackFits(0) || !ParseSelectCore() || !Expect(')'))
                return false;
            m_nStack--;
        }
        else if (!ParseSelectCore())
        {
            return false;
        }

        if (!Check(SWQT_UNION))
            return true;
        Consume();
        if (!Expect(SWQT_ALL))
            return false;
        swq_select *poNext = new swq_select();
        m_poContext->current_select->PushUnionAll(poNext);
        m_poContext->current_select = poNext;
        m_nStack += 3;
        if (!StackFits(0))
            return false;
    }
}

bool Parser::ParseSelectCore()
{
    swq_select *poSelect = m_poContext->current_select;
    const int nStackAtStart = m_nStack;
    if (!Expect(SWQT_SELECT))
        return false;
    m_nStack++;

    bool bDistinct = false;
    if (Check(SWQT_DISTINCT))
    {
        Consume();
        bDistinct = true;
        m_nStack++;
    }

    for (;;)
    {
        if (!StackFits(0) || !ParseColumnSpec())
            return false;
        if (!Check(','))
            break;
        Consume();
        m_nStack += 2;
    }
    m_nStack = nStackAtStart + 2;

    if (!Expect(SWQT_FROM))
        return false;
    m_nStack += 2;
    if (!StackFits(0) || !ParseTableDef(nullptr))
        return false;

    /* The grammar reduces the join list from its end, so the joins reach
     * the SELECT last first; preparse turns them back. */
    std::vector<std::pair<int, NodePtr>> aoJoins;
    for (;;)
    {
        if (Check(SWQT_JOIN))
        {
            Consume();
        }
        else if (Check(SWQT_LEFT))
        {
            Consume();
            if (!Expect(SWQT_JOIN))
                return false;
        }
        else
        {
            break;
        }
        int nTable = 0;
        if (!ParseTableDef(&nTable) || !Expect(SWQT_ON))
            return false;
        m_nStack += 4;
        if (!StackFits(0))
            return false;
        NodePtr poCondition = ParseExpression();
        if (!poCondition)
            return false;
        aoJoins.emplace_back(nTable, std::move(poCondition));
    }
    for (auto oIter = aoJoins.rbegin(); oIter != aoJoins.rend(); ++oIter)
        poSelect->PushJoin(oIter->first, oIter->second.release());
    m_nStack = nStackAtStart + 5;

    if (Check(SWQT_WHERE))
    {
        Consume();
        m_nStack++;
        NodePtr poWhere = ParseExpression();
        if (!poWhere)
            return false;
        delete poSelect->where_expr;
        poSelect->where_expr = poWhere.release();
    }

    if (Check(SWQT_ORDER))
    {
        Consume();
        if (!Expect(SWQT_BY))
            return false;
        for (;;)
        {
            NodePtr poColumn = ParseFieldValue();
            if (!poColumn)
                return false;
            int bAscending = TRUE;
            if (Check(SWQT_ASC))
                Consume();
            else if (Check(SWQT_DESC))
            {
                Consume();
                bAscending = FALSE;
            }
            poSelect->PushOrderBy(poColumn->table_name, poColumn->string_value,
                                  bAscending);
            if (!Check(','))
                break;
            Consume();
        }
    }

    if (Check(SWQT_LIMIT))
    {
        Consume();
        if (!Check(SWQT_INTEGER_NUMBER))
        {
            SyntaxError();
            return false;
        }
        poSelect->SetLimit(Take()->int_value);
    }

    if (Check(SWQT_OFFSET))
    {
        Consume();
        if (!Check(SWQT_INTEGER_NUMBER))
        {
            SyntaxError();
            return false;
        }
        poSelect->SetOffset(Take()->int_value);
    }

    if (bDistinct)
        poSelect->query_mode = SWQM_DISTINCT_LIST;
    m_nStack = nStackAtStart + 1;
    return true;
}

bool Parser::ParseAlias(std::string &osAlias, bool &bHasAlias)
{
    bHasAlias = false;
    if (Check(SWQT_AS))
    {
        Consume();
        if (!Check(SWQT_IDENTIFIER))
        {
            SyntaxError();
            return false;
        }
    }
    else if (!Check(SWQT_IDENTIFIER))
    {
        return true;
    }
    NodePtr poAlias = Take();
    osAlias = poAlias->string_value ? poAlias->string_value : "";
    bHasAlias = true;
    return true;
}

bool Parser::PushColumn(NodePtr poExpr, const std::string *posAlias,
                        bool bDistinct)
{
    if (!m_poContext->current_select->PushField(
            poExpr.get(), posAlias ? posAlias->c_str() : nullptr,
            bDistinct ? TRUE : FALSE))
    {
        SemanticError();
        return false;
    }
    poExpr.release();
    return true;
}

bool Parser::ParseColumnSpec()
{
    if (Check('*'))
    {
        Consume();
        return PushColumn(MakeStar(nullptr), nullptr, false);
    }

    NodePtr poExpr;
    if (Check(SWQT_IDENTIFIER))
    {
        NodePtr poName = Take();
        if (Check('.'))
        {
            Consume();
            if (Check('*'))
            {
                Consume();
                return PushColumn(MakeStar(poName->string_value), nullptr,
                                  false);
            }
            if (!Check(SWQT_IDENTIFIER))
            {
                SyntaxError();
                return false;
            }
            NodePtr poField = Take();
            poExpr =
                ParseExpression(MakeColumn(std::move(poField), poName.get()));
        }
        else if (Check('('))
        {
            Consume();
            const bool bCount =
                poName->string_value != nullptr &&
                EQUAL(poName->string_value, "COUNT");
            if (Check('*'))
            {
                Consume();
                if (!Expect(')'))
                    return false;
                std::string osAlias;
                bool bHasAlias = false;
                if (!ParseAlias(osAlias, bHasAlias))
                    return false;
                if (!bCount)
                {
                    QOXError(QE_Failure, QOXE_Generic,
                             "Syntax Error with %s(*).",
                             poName->string_value ? poName->string_value : "");
                    SemanticError();
                    return false;
                }
                NodePtr poCount = MakeOp(SWQ_COUNT, false);
                poCount->PushSubExpression(MakeStar(nullptr).release());
                return PushColumn(std::move(poCount),
                                  bHasAlias ? &osAlias : nullptr, false);
            }
            if (Check(SWQT_DISTINCT))
            {
                Consume();
                NodePtr poColumn = ParseFieldValue();
                if (!poColumn || !Expect(')'))
                    return false;
                std::string osAlias;
                bool bHasAlias = false;
                if (!ParseAlias(osAlias, bHasAlias))
                    return false;
                if (!bCount)
                {
                    QOXError(QE_Failure, QOXE_Generic,
                             "DISTINCT keyword can only be used in COUNT() "
                             "operator.");
                    SemanticError();
                    return false;
                }
                NodePtr poCount = MakeOp(SWQ_COUNT, false);
                poCount->PushSubExpression(poColumn.release());
                return PushColumn(std::move(poCount),
                                  bHasAlias ? &osAlias : nullptr, true);
            }
            /* An ordinary call: the expression engine takes over with
             * the call open. */
            poExpr = ParseExpression(nullptr, std::move(poName));
        }
        else
        {
            poExpr = ParseExpression(MakeColumn(std::move(poName), nullptr));
        }
    }
    else
    {
        poExpr = ParseExpression();
    }
    if (!poExpr)
        return false;

    std::string osAlias;
    bool bHasAlias = false;
    if (!ParseAlias(osAlias, bHasAlias))
        return false;
    return PushColumn(std::move(poExpr), bHasAlias ? &osAlias : nullptr,
                      false);
}

bool Parser::ParseTableDef(int *pnIndex)
{
    NodePtr poDataSource;
    NodePtr poName;
    if (Check(SWQT_STRING))
    {
        poDataSource = Take();
        if (!Expect('.'))
            return false;
        if (!Check(SWQT_IDENTIFIER))
        {
            SyntaxError();
            return false;
        }
        poName = Take();
    }
    else if (Check(SWQT_IDENTIFIER))
    {
        poName = Take();
        if (Check('.'))
        {
            Consume();
            if (!Check(SWQT_IDENTIFIER))
            {
                SyntaxError();
                return false;
            }
            poDataSource = std::move(poName);
            poName = Take();
        }
    }
    else
    {
        SyntaxError();
        return false;
    }

    std::string osAlias;
    bool bHasAlias = false;
    if (!ParseAlias(osAlias, bHasAlias))
        return false;
    const int nIndex = m_poContext->current_select->PushTableDef(
        poDataSource ? poDataSource->string_value : nullptr,
        poName->string_value ? poName->string_value : "",
        bHasAlias ? osAlias.c_str() : nullptr);
    if (pnIndex != nullptr)
        *pnIndex = nIndex;
    return true;
}

/* ------------------------------------------------------------------------ */
/*      Entry                                                               */
/* ------------------------------------------------------------------------ */

int Parser::Run()
{
    swq_select *poFirstSelect = m_poContext->current_select;
    /* The parser's initial state and the start token. */
    m_nStack = 2;

    const int nStart = Peek();
    if (nStart == SWQT_VALUE_START)
    {
        Consume();
        NodePtr poRoot = ParseExpression();
        if (!poRoot || !Expect(SWQT_END))
            return m_nResult;
        Rebalance(poRoot.get());
        m_poContext->root = poRoot.release();
        return 0;
    }
    if (nStart == SWQT_SELECT_START)
    {
        Consume();
        if (m_poContext->current_select == nullptr)
        {
            swqerror(m_poContext, "syntax error");
            return 1;
        }
        if (!ParseSelectStatement() || !Expect(SWQT_END))
            return m_nResult;
        RebalanceSelects(poFirstSelect);
        return 0;
    }
    if (nStart == SWQT_END)
        return 0;
    m_anExpected = {SWQT_END, SWQT_VALUE_START, SWQT_SELECT_START};
    SyntaxError();
    return m_nResult;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      swqlex                                                              */
/* ------------------------------------------------------------------------ */

int swqlex(swq_expr_node **ppNode, swq_parse_context *context)
{
    *ppNode = nullptr;
    if (context->start_token != 0)
    {
        const int nToken = context->start_token;
        context->start_token = 0;
        return nToken;
    }

    const char *psz = context->next;
    while (*psz == ' ' || *psz == '\t' || *psz == '\n' || *psz == '\r')
        psz++;
    context->last_token_start = psz;

    if (*psz == '\0')
    {
        context->next = psz;
        return SWQT_END;
    }

    if (*psz == '"' || *psz == '\'')
    {
        const char chQuote = *psz++;
        std::string osText;
        for (;;)
        {
            if (*psz == '\0')
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Did not find end-of-string character");
                context->next = psz;
                return SWQT_END;
            }
            if (psz[0] == '\\' && psz[1] == chQuote)
            {
                osText += chQuote;
                psz += 2;
                continue;
            }
            if (chQuote == '\'' && psz[0] == '\'' && psz[1] == '\'')
            {
                osText += '\'';
                psz += 2;
                continue;
            }
            if (*psz == chQuote)
            {
                psz++;
                break;
            }
            osText += *psz++;
        }
        context->next = psz;
        *ppNode = new swq_expr_node(osText.c_str());
        return chQuote == '\'' ? SWQT_STRING : SWQT_IDENTIFIER;
    }

    if (IsAsciiDigit(*psz))
    {
        const char *pszStart = psz;
        bool bFloat = false;
        while (IsAsciiDigit(*psz))
            psz++;
        if (*psz == '.')
        {
            bFloat = true;
            psz++;
            while (IsAsciiDigit(*psz))
                psz++;
        }
        if (*psz == 'e' || *psz == 'E')
        {
            bFloat = true;
            psz++;
            if (*psz == '+' || *psz == '-')
                psz++;
            while (IsAsciiDigit(*psz))
                psz++;
        }
        context->next = psz;
        const std::string osNumber(pszStart, psz);
        if (bFloat)
        {
            *ppNode = new swq_expr_node(QOXAtof(osNumber.c_str()));
            return SWQT_FLOAT_NUMBER;
        }
        if (osNumber.size() >= 20 ||
            (osNumber.size() == 19 &&
             strcmp(osNumber.c_str(), "9223372036854775807") > 0))
        {
            /* Too large for 64 bits. The digits of the smallest 64-bit value
             * are kept, so that a minus sign in front of them gives that
             * value exactly. */
            *ppNode = new swq_expr_node(QOXAtof(osNumber.c_str()));
            if (osNumber == "9223372036854775808")
                (*ppNode)->string_value = QOXStrdup(osNumber.c_str());
            return SWQT_FLOAT_NUMBER;
        }
        int64_t nValue = 0;
        for (const char ch : osNumber)
            nValue = nValue * 10 + (ch - '0');
        if (nValue <= INT_MAX)
            *ppNode = new swq_expr_node(static_cast<int>(nValue));
        else
            *ppNode = new swq_expr_node(nValue);
        return SWQT_INTEGER_NUMBER;
    }

    if (IsAsciiLetter(*psz))
    {
        const char *pszStart = psz;
        while (IsAsciiLetter(*psz) || IsAsciiDigit(*psz) || *psz == '_' ||
               static_cast<unsigned char>(*psz) >= 128)
            psz++;
        context->next = psz;
        const std::string osWord(pszStart, psz);
        for (const Keyword &sKeyword : asKeywords)
        {
            if (EQUAL(osWord.c_str(), sKeyword.pszName))
                return sKeyword.nToken;
        }
        *ppNode = new swq_expr_node(osWord.c_str());
        return SWQT_IDENTIFIER;
    }

    context->next = psz + 1;
    return static_cast<unsigned char>(*psz);
}

/* ------------------------------------------------------------------------ */
/*      swqerror, swqparse                                                  */
/* ------------------------------------------------------------------------ */

void swqerror(swq_parse_context *context, const char *msg)
{
    QOXString osMsg;
    osMsg.Printf("SQL Expression Parsing Error: %s. Occurred around :\n",
                 msg);

    const char *pszInput = context->input ? context->input : "";
    const char *pszToken = context->last_token_start
                               ? context->last_token_start
                               : pszInput;
    const size_t nLen = strlen(pszInput);
    size_t nPos = static_cast<size_t>(pszToken - pszInput);
    if (nPos > nLen)
        nPos = nLen;
    const size_t nStart = nPos > 40 ? nPos - 40 : 0;
    const size_t nEnd = std::min(nLen, nPos + 40);
    osMsg.append(pszInput + nStart, nEnd - nStart);
    osMsg += '\n';
    osMsg.append(std::min<size_t>(nPos, 40), ' ');
    osMsg += '^';

    QOXError(QE_Failure, QOXE_Generic, "%s", osMsg.c_str());
}

int swqparse(swq_parse_context *context)
{
    try
    {
        Parser oParser(context);
        return oParser.Run();
    }
    catch (const std::bad_alloc &)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "Out of memory in SQL parser");
        return 2;
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_Generic, "%s", e.what());
        return 1;
    }
}

/* ------------------------------------------------------------------------ */
/*      Filter compilation                                                  */
/* ------------------------------------------------------------------------ */

QOXErr swq_expr_compile(const char *where_clause, int field_count,
                        char **field_list, swq_field_type *field_types,
                        int check,
                        swq_custom_func_registrar *poCustomFuncRegistrar,
                        swq_expr_node **expr_root)
{
    swq_field_list sFieldList;
    sFieldList.count = field_count;
    sFieldList.names = field_list;
    sFieldList.types = field_types;
    return swq_expr_compile2(where_clause, &sFieldList, check,
                             poCustomFuncRegistrar, expr_root);
}

QOXErr swq_expr_compile2(const char *where_clause, swq_field_list *field_list,
                         int check,
                         swq_custom_func_registrar *poCustomFuncRegistrar,
                         swq_expr_node **expr_root)
{
    if (expr_root == nullptr)
        return QE_Failure;
    *expr_root = nullptr;

    swq_parse_context sContext;
    sContext.start_token = SWQT_VALUE_START;
    sContext.input = where_clause ? where_clause : "";
    sContext.next = sContext.input;
    sContext.last_token_start = sContext.input;
    sContext.accept_custom_funcs = poCustomFuncRegistrar != nullptr;

    try
    {
        if (swqparse(&sContext) == 0 && check &&
            sContext.root->Check(field_list, FALSE, FALSE,
                                 poCustomFuncRegistrar) != SWQ_ERROR)
        {
            *expr_root = sContext.root;
            return QE_None;
        }
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_Generic, "%s", e.what());
    }
    delete sContext.root;
    return QE_Failure;
}
