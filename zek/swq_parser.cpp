/*
 * swq_parser.cpp: the lexer and the grammar of the SQL dialect, for single
 * expressions (attribute filters) and whole SELECT statements, and the
 * compilation entry points of filters.
 *
 * The grammar is parsed by recursive descent with precedence climbing for
 * the operators. Two things of a table-driven LALR parser are kept on
 * purpose, because callers see them: the parser "stack" is bounded (a count
 * of the symbols an LR parser would hold, so that absurdly nested text fails
 * with "memory exhausted" instead of exhausting the C stack), and syntax
 * errors name the tokens that were acceptable at the failing position.
 */
#include "swq.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace
{

/* The most symbols the parser may hold at once. */
constexpr int SWQ_PARSER_STACK_MAX = 10000;

/* Operator levels, lowest first. */
constexpr int L_OR = 1;
constexpr int L_AND = 2;
constexpr int L_NOT = 3;
constexpr int L_CMP = 4;
constexpr int L_ADD = 5;
constexpr int L_MUL = 6;
constexpr int L_UMINUS = 7;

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

/* Moves every operand of poFrom to the end of poTo, leaving poFrom
 * empty. */
void MoveOperands(swq_expr_node *poFrom, swq_expr_node *poTo)
{
    for (int i = 0; i < poFrom->operand_count; i++)
        poTo->PushSubExpression(poFrom->operands[i]);
    QOXFree(poFrom->operands);
    poFrom->operands = nullptr;
    poFrom->operand_count = 0;
}

/* x AND y (or OR): chains of the same operation become one flat node, to
 * be rebalanced once the statement is complete. */
NodePtr MakeAndOr(swq_op eOp, NodePtr poX, NodePtr poY)
{
    NodePtr poNode = MakeOp(eOp, true);
    const bool bXSame =
        poX->node_kind == SNT_OPERATION && poX->operation == eOp;
    const bool bYSame =
        poY->node_kind == SNT_OPERATION && poY->operation == eOp;
    if (bXSame && bYSame)
    {
        MoveOperands(poX.get(), poNode.get());
        MoveOperands(poY.get(), poNode.get());
    }
    else if (bXSame)
    {
        MoveOperands(poX.get(), poNode.get());
        poNode->PushSubExpression(poY.release());
    }
    else if (bYSame)
    {
        MoveOperands(poY.get(), poNode.get());
        poNode->PushSubExpression(poX.release());
    }
    else
    {
        poNode->PushSubExpression(poX.release());
        poNode->PushSubExpression(poY.release());
    }
    return poNode;
}

/* Long AND/OR chains become balanced trees of two-operand nodes, so that
 * the depth limits of checking and evaluation do not refuse them. */
void Rebalance(swq_expr_node *poNode)
{
    if (poNode == nullptr || poNode->node_kind != SNT_OPERATION)
        return;
    for (int i = 0; i < poNode->operand_count; i++)
        Rebalance(poNode->operands[i]);
    if ((poNode->operation != SWQ_AND && poNode->operation != SWQ_OR) ||
        poNode->operand_count <= 2)
        return;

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
    int m_nStack = 0;
    /* 0 while all is well, 1 after a syntax or semantic error, 2 when the
     * stack is exhausted. */
    int m_nResult = 0;

    /* Holds n stack entries for the duration of a scope. */
    class StackHold
    {
      public:
        StackHold(Parser &oParser, int nEntries)
            : m_oParser(oParser), m_nEntries(nEntries),
              m_bOK(oParser.Grow(nEntries))
        {
        }
        ~StackHold()
        {
            m_oParser.m_nStack -= m_nEntries;
        }
        StackHold(const StackHold &) = delete;
        StackHold &operator=(const StackHold &) = delete;
        void Add(int nEntries)
        {
            m_nEntries += nEntries;
            if (!m_oParser.Grow(nEntries))
                m_bOK = false;
        }
        explicit operator bool() const
        {
            return m_bOK;
        }

      private:
        Parser &m_oParser;
        int m_nEntries;
        bool m_bOK;
    };

    bool Grow(int nEntries);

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

    NodePtr ParseExpr(int nMinLevel, NodePtr poFirst = nullptr);
    NodePtr ParseArith(int nMinLevel, NodePtr poFirst = nullptr);
    NodePtr ParsePrimary();
    NodePtr ParseFunctionCall(NodePtr poName);
    NodePtr BuildFunction(NodePtr poName, std::vector<NodePtr> &apoArgs);
    bool ParseValueList(std::vector<NodePtr> &apoItems);
    NodePtr ParseCast();
    NodePtr ParseFieldValue();
    NodePtr ParseComparison(int nFirstToken, NodePtr poLeft);
    NodePtr ParseNegatedTest(NodePtr poLeft);
    NodePtr ParseLikeTail(swq_op eOp, NodePtr poLeft);
    NodePtr ParseInTail(NodePtr poLeft);
    NodePtr ParseBetweenTail(NodePtr poLeft);

    bool ParseSelectStatement();
    bool ParseSelectCore();
    bool ParseColumnSpec();
    bool ParseAlias(std::string &osAlias, bool &bHasAlias);
    bool ParseTableDef(int *pnIndex);
    bool PushColumn(NodePtr poExpr, const std::string *posAlias,
                    bool bDistinct);
};

bool Parser::Grow(int nEntries)
{
    m_nStack += nEntries;
    if (m_nStack <= SWQ_PARSER_STACK_MAX)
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

/* value_expr: logical and comparison operators over arithmetic operands.
 * poFirst, when given, is an already parsed leading operand. */
NodePtr Parser::ParseExpr(int nMinLevel, NodePtr poFirst)
{
    NodePtr poLeft;
    if (poFirst)
    {
        poLeft = ParseArith(L_ADD, std::move(poFirst));
    }
    else
    {
        int nNots = 0;
        while (Check(SWQT_NOT))
        {
            Consume();
            nNots++;
        }
        if (nNots > 0)
        {
            /* A prefix NOT takes everything that binds tighter than it. */
            StackHold oHold(*this, nNots);
            if (!oHold)
                return nullptr;
            poLeft = ParseExpr(L_CMP);
            for (int i = 0; poLeft && i < nNots; i++)
                poLeft = MakeNot(std::move(poLeft));
        }
        else
        {
            poLeft = ParseArith(L_ADD);
        }
    }
    if (!poLeft)
        return nullptr;

    for (;;)
    {
        if (Check(SWQT_OR))
        {
            if (nMinLevel > L_OR)
                return poLeft;
            Consume();
            StackHold oHold(*this, 2);
            if (!oHold)
                return nullptr;
            NodePtr poRight = ParseExpr(L_AND);
            if (!poRight)
                return nullptr;
            poLeft = MakeAndOr(SWQ_OR, std::move(poLeft), std::move(poRight));
            continue;
        }
        if (Check(SWQT_AND))
        {
            if (nMinLevel > L_AND)
                return poLeft;
            Consume();
            StackHold oHold(*this, 2);
            if (!oHold)
                return nullptr;
            NodePtr poRight = ParseExpr(L_NOT);
            if (!poRight)
                return nullptr;
            poLeft =
                MakeAndOr(SWQ_AND, std::move(poLeft), std::move(poRight));
            continue;
        }
        if (Check(SWQT_NOT))
        {
            /* NOT LIKE, NOT IN...: the left side takes what binds tighter
             * than NOT. */
            if (nMinLevel > L_NOT)
                return poLeft;
            Consume();
            poLeft = ParseNegatedTest(std::move(poLeft));
            if (!poLeft)
                return nullptr;
            continue;
        }

        int nCmpToken = 0;
        for (const int nToken :
             {static_cast<int>('='), static_cast<int>('<'),
              static_cast<int>('>'), static_cast<int>('!'),
              static_cast<int>(SWQT_LIKE), static_cast<int>(SWQT_ILIKE),
              static_cast<int>(SWQT_IN), static_cast<int>(SWQT_BETWEEN),
              static_cast<int>(SWQT_IS)})
        {
            if (Check(nToken))
            {
                nCmpToken = nToken;
                break;
            }
        }
        if (nCmpToken == 0 || nMinLevel > L_CMP)
            return poLeft;
        Consume();
        poLeft = ParseComparison(nCmpToken, std::move(poLeft));
        if (!poLeft)
            return nullptr;
    }
}

/* The rest of a comparison or test whose first token was consumed. */
NodePtr Parser::ParseComparison(int nFirstToken, NodePtr poLeft)
{
    swq_op eOp = SWQ_EQ;
    switch (nFirstToken)
    {
        case SWQT_LIKE:
            return ParseLikeTail(SWQ_LIKE, std::move(poLeft));
        case SWQT_ILIKE:
            return ParseLikeTail(SWQ_ILIKE, std::move(poLeft));
        case SWQT_IN:
            return ParseInTail(std::move(poLeft));
        case SWQT_BETWEEN:
            return ParseBetweenTail(std::move(poLeft));
        case SWQT_IS:
        {
            bool bNot = false;
            if (Check(SWQT_NOT))
            {
                Consume();
                bNot = true;
            }
            if (!Expect(SWQT_NULL))
                return nullptr;
            NodePtr poNode = MakeOp(SWQ_ISNULL, true);
            poNode->PushSubExpression(poLeft.release());
            return bNot ? MakeNot(std::move(poNode)) : std::move(poNode);
        }
        case '=':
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
            else
                eOp = SWQ_EQ;
            break;
        case '<':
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
            else
                eOp = SWQ_LT;
            break;
        case '>':
            if (Check('='))
            {
                Consume();
                eOp = SWQ_GE;
            }
            else
                eOp = SWQ_GT;
            break;
        default: /* '!' */
            if (!Expect('='))
                return nullptr;
            eOp = SWQ_NE;
            break;
    }

    StackHold oHold(*this, 2);
    if (!oHold)
        return nullptr;
    NodePtr poRight = ParseExpr(L_CMP + 1);
    if (!poRight)
        return nullptr;
    return MakeBinary(eOp, std::move(poLeft), std::move(poRight), true);
}

NodePtr Parser::ParseNegatedTest(NodePtr poLeft)
{
    NodePtr poTest;
    if (Check(SWQT_LIKE))
    {
        Consume();
        poTest = ParseLikeTail(SWQ_LIKE, std::move(poLeft));
    }
    else if (Check(SWQT_ILIKE))
    {
        Consume();
        poTest = ParseLikeTail(SWQ_ILIKE, std::move(poLeft));
    }
    else if (Check(SWQT_IN))
    {
        Consume();
        poTest = ParseInTail(std::move(poLeft));
    }
    else if (Check(SWQT_BETWEEN))
    {
        Consume();
        poTest = ParseBetweenTail(std::move(poLeft));
    }
    else
    {
        SyntaxError();
        return nullptr;
    }
    if (!poTest)
        return nullptr;
    return MakeNot(std::move(poTest));
}

NodePtr Parser::ParseLikeTail(swq_op eOp, NodePtr poLeft)
{
    StackHold oHold(*this, 2);
    if (!oHold)
        return nullptr;
    NodePtr poPattern = ParseExpr(L_CMP + 1);
    if (!poPattern)
        return nullptr;
    NodePtr poNode =
        MakeBinary(eOp, std::move(poLeft), std::move(poPattern), true);
    if (Check(SWQT_ESCAPE))
    {
        Consume();
        oHold.Add(2);
        if (!oHold)
            return nullptr;
        NodePtr poEscape = ParseExpr(L_CMP + 1);
        if (!poEscape)
            return nullptr;
        poNode->PushSubExpression(poEscape.release());
    }
    return poNode;
}

NodePtr Parser::ParseInTail(NodePtr poLeft)
{
    if (!Expect('('))
        return nullptr;
    StackHold oHold(*this, 3);
    if (!oHold)
        return nullptr;
    std::vector<NodePtr> apoItems;
    if (!ParseValueList(apoItems) || !Expect(')'))
        return nullptr;
    NodePtr poNode = MakeOp(SWQ_IN, true);
    poNode->PushSubExpression(poLeft.release());
    for (NodePtr &poItem : apoItems)
        poNode->PushSubExpression(poItem.release());
    return poNode;
}

NodePtr Parser::ParseBetweenTail(NodePtr poLeft)
{
    StackHold oHold(*this, 2);
    if (!oHold)
        return nullptr;
    NodePtr poLow = ParseArith(L_ADD);
    if (!poLow || !Expect(SWQT_AND))
        return nullptr;
    oHold.Add(2);
    if (!oHold)
        return nullptr;
    NodePtr poHigh = ParseArith(L_ADD);
    if (!poHigh)
        return nullptr;
    NodePtr poNode = MakeOp(SWQ_BETWEEN, true);
    poNode->PushSubExpression(poLeft.release());
    poNode->PushSubExpression(poLow.release());
    poNode->PushSubExpression(poHigh.release());
    return poNode;
}

/* value_non_logical: arithmetic over primaries. */
NodePtr Parser::ParseArith(int nMinLevel, NodePtr poFirst)
{
    NodePtr poLeft;
    if (poFirst)
    {
        poLeft = std::move(poFirst);
    }
    else
    {
        int nMinus = 0;
        while (Check('-'))
        {
            Consume();
            nMinus++;
        }
        StackHold oHold(*this, nMinus);
        if (!oHold)
            return nullptr;
        poLeft = ParsePrimary();
        if (!poLeft)
            return nullptr;
        for (int i = 0; i < nMinus; i++)
            poLeft = Negate(std::move(poLeft));
    }

    for (;;)
    {
        swq_op eOp = SWQ_ADD;
        int nLevel = 0;
        if (Check('+'))
        {
            eOp = SWQ_ADD;
            nLevel = L_ADD;
        }
        else if (Check('-'))
        {
            eOp = SWQ_SUBTRACT;
            nLevel = L_ADD;
        }
        else if (Check('*'))
        {
            eOp = SWQ_MULTIPLY;
            nLevel = L_MUL;
        }
        else if (Check('/'))
        {
            eOp = SWQ_DIVIDE;
            nLevel = L_MUL;
        }
        else if (Check('%'))
        {
            eOp = SWQ_MODULUS;
            nLevel = L_MUL;
        }
        if (nLevel == 0 || nLevel < nMinLevel)
            return poLeft;
        Consume();
        StackHold oHold(*this, 2);
        if (!oHold)
            return nullptr;
        NodePtr poRight = ParseArith(nLevel == L_ADD ? L_MUL : L_UMINUS);
        if (!poRight)
            return nullptr;
        poLeft = MakeBinary(eOp, std::move(poLeft), std::move(poRight), false);
    }
}

NodePtr Parser::ParsePrimary()
{
    if (Check(SWQT_INTEGER_NUMBER) || Check(SWQT_FLOAT_NUMBER) ||
        Check(SWQT_STRING))
        return Take();

    if (Check(SWQT_NULL))
    {
        Consume();
        return NodePtr(new swq_expr_node(static_cast<const char *>(nullptr)));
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
                return nullptr;
            }
            NodePtr poField = Take();
            return MakeColumn(std::move(poField), poName.get());
        }
        if (Check('('))
        {
            Consume();
            return ParseFunctionCall(std::move(poName));
        }
        return MakeColumn(std::move(poName), nullptr);
    }

    if (Check('('))
    {
        Consume();
        StackHold oHold(*this, 1);
        if (!oHold)
            return nullptr;
        NodePtr poInner = ParseExpr(L_OR);
        if (!poInner || !Expect(')'))
            return nullptr;
        return poInner;
    }

    if (Check(SWQT_CAST))
    {
        Consume();
        return ParseCast();
    }

    SyntaxError();
    return nullptr;
}

bool Parser::ParseValueList(std::vector<NodePtr> &apoItems)
{
    /* The list is right-recursive in the grammar: every item stays on the
     * stack until the list ends. */
    StackHold oHold(*this, 0);
    for (;;)
    {
        NodePtr poItem = ParseExpr(L_OR);
        if (!poItem)
            return false;
        apoItems.push_back(std::move(poItem));
        if (!Check(','))
            return true;
        Consume();
        oHold.Add(2);
        if (!oHold)
            return false;
    }
}

/* After "name (": the arguments, the closing parenthesis, the node. */
NodePtr Parser::ParseFunctionCall(NodePtr poName)
{
    StackHold oHold(*this, 2);
    if (!oHold)
        return nullptr;
    std::vector<NodePtr> apoArgs;
    if (!ParseValueList(apoArgs) || !Expect(')'))
        return nullptr;
    return BuildFunction(std::move(poName), apoArgs);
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

/* After CAST: ( value AS type_def ). */
NodePtr Parser::ParseCast()
{
    if (!Expect('('))
        return nullptr;
    StackHold oHold(*this, 2);
    if (!oHold)
        return nullptr;
    NodePtr poValue = ParseExpr(L_OR);
    if (!poValue || !Expect(SWQT_AS))
        return nullptr;
    oHold.Add(2);
    if (!oHold)
        return nullptr;

    if (!Check(SWQT_IDENTIFIER))
    {
        SyntaxError();
        return nullptr;
    }
    NodePtr poTypeName = Take();
    std::vector<NodePtr> apoExtra;
    if (Check('('))
    {
        Consume();
        bool bGeometry = false;
        if (Check(SWQT_INTEGER_NUMBER))
        {
            apoExtra.push_back(Take());
        }
        else if (Check(SWQT_IDENTIFIER))
        {
            bGeometry = true;
            apoExtra.push_back(Take());
        }
        else
        {
            SyntaxError();
            return nullptr;
        }
        if (Check(','))
        {
            Consume();
            if (!Check(SWQT_INTEGER_NUMBER))
            {
                SyntaxError();
                return nullptr;
            }
            apoExtra.push_back(Take());
        }
        if (!Expect(')'))
            return nullptr;

        if (bGeometry)
        {
            const char *pszType =
                poTypeName->string_value ? poTypeName->string_value : "";
            const char *pszGeomType =
                apoExtra[0]->string_value ? apoExtra[0]->string_value : "";
            if (!EQUAL(pszType, "GEOMETRY") ||
                (ZEKFromOGCGeomType(pszGeomType) == wkbUnknown &&
                 !EQUALN(pszGeomType, "GEOMETRY", 8)))
            {
                swqerror(m_poContext, "syntax error");
                SemanticError();
                return nullptr;
            }
        }
    }
    if (!Expect(')'))
        return nullptr;

    NodePtr poCast = MakeOp(SWQ_CAST, false);
    poCast->PushSubExpression(poValue.release());
    poCast->PushSubExpression(poTypeName.release());
    for (NodePtr &poExtra : apoExtra)
        poCast->PushSubExpression(poExtra.release());
    return poCast;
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
    StackHold oHold(*this, 0);
    for (;;)
    {
        if (Check('('))
        {
            Consume();
            StackHold oParen(*this, 1);
            if (!oParen || !ParseSelectCore() || !Expect(')'))
                return false;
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
        oHold.Add(3);
        if (!oHold)
            return false;
    }
}

bool Parser::ParseSelectCore()
{
    swq_select *poSelect = m_poContext->current_select;
    if (!Expect(SWQT_SELECT))
        return false;
    StackHold oHold(*this, 1);
    if (!oHold)
        return false;

    bool bDistinct = false;
    if (Check(SWQT_DISTINCT))
    {
        Consume();
        bDistinct = true;
    }

    {
        StackHold oColumns(*this, 0);
        for (;;)
        {
            if (!ParseColumnSpec())
                return false;
            if (!Check(','))
                break;
            Consume();
            oColumns.Add(2);
            if (!oColumns)
                return false;
        }
    }

    if (!Expect(SWQT_FROM))
        return false;
    oHold.Add(2);
    if (!oHold || !ParseTableDef(nullptr))
        return false;

    /* The grammar reduces the join list from its end, so the joins reach
     * the SELECT last first; preparse turns them back. */
    std::vector<std::pair<int, NodePtr>> aoJoins;
    StackHold oJoins(*this, 0);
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
        oJoins.Add(4);
        if (!oJoins)
            return false;
        NodePtr poCondition = ParseExpr(L_OR);
        if (!poCondition)
            return false;
        aoJoins.emplace_back(nTable, std::move(poCondition));
    }
    for (auto oIter = aoJoins.rbegin(); oIter != aoJoins.rend(); ++oIter)
        poSelect->PushJoin(oIter->first, oIter->second.release());

    if (Check(SWQT_WHERE))
    {
        Consume();
        NodePtr poWhere = ParseExpr(L_OR);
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
            poExpr = MakeColumn(std::move(poField), poName.get());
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
            poExpr = ParseFunctionCall(std::move(poName));
            if (!poExpr)
                return false;
        }
        else
        {
            poExpr = MakeColumn(std::move(poName), nullptr);
        }
        poExpr = ParseExpr(L_OR, std::move(poExpr));
    }
    else
    {
        poExpr = ParseExpr(L_OR);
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
    StackHold oHold(*this, 1);

    const int nStart = Peek();
    if (nStart == SWQT_VALUE_START)
    {
        Consume();
        StackHold oStart(*this, 1);
        NodePtr poRoot = ParseExpr(L_OR);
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
        StackHold oStart(*this, 1);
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
