/*
 * swq_plan_p.h: the flat evaluation plan of a checked expression tree.
 *
 * A filter runs once per record. The node evaluator builds a value node for
 * every column read and every operation of every record; the plan instead
 * lays the tree out once as a sequence of steps in evaluation order, each
 * writing into its own slot of a frame of values that is reused from one
 * record to the next. Whatever the plan does not cover (functions, CAST,
 * geometry, custom functions...) is one step that hands its subtree to the
 * node evaluator. The plan computes exactly what the node evaluator
 * computes, with the same messages in the same order.
 *
 * Private to the library.
 */
#ifndef SWQ_PLAN_P_H_INCLUDED
#define SWQ_PLAN_P_H_INCLUDED

#include "swq.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/** One value of the frame: the members of the value node that the node
 * evaluator would have built for the same step. */
struct swq_plan_value
{
    swq_field_type eType = SWQ_INTEGER;
    bool bNull = false;
    int64_t nInt = 0;
    double dfFloat = 0.0;
    /** The node's string value (may be null, like the node's). */
    const char *pszText = nullptr;
    /** The node behind the value when there is one (a constant, or the
     * result of a subtree handed to the node evaluator): geometry values
     * are read from it. */
    const swq_expr_node *poNode = nullptr;

    /** Storage for a text that the record does not keep for us. */
    std::string osBuffer{};
    /** Result of the node evaluator for a step it ran. */
    std::unique_ptr<swq_expr_node> poOwned{};

    /** A copy of pszSrc kept in the buffer (its capacity is reused). */
    void CopyText(const char *pszSrc)
    {
        osBuffer.assign(pszSrc);
        pszText = osBuffer.c_str();
    }
};

/** Reads columns for the plan, the way the field fetcher given to the node
 * evaluator reads them: the value must be the one the fetcher's node would
 * hold. */
class swq_plan_column_reader
{
  public:
    virtual ~swq_plan_column_reader();

    /** Fills oOut with the value of a column (never of geometry type). */
    virtual void Read(const swq_expr_node *poColumn, void *pRecord,
                      swq_plan_value &oOut) = 0;

    /** True when reading the column can be skipped without any visible
     * difference (no message, no failure). */
    virtual bool IsPure(const swq_expr_node *poColumn) = 0;
};

class swq_expr_plan
{
  public:
    /** The plan of a checked tree, or null when the tree is better left to
     * the node evaluator as a whole. The tree, the reader and the fetcher
     * must outlive the plan, and the tree must not change. */
    static std::unique_ptr<swq_expr_plan>
    Compile(const swq_expr_node *poRoot, swq_plan_column_reader *poReader,
            swq_field_fetcher pfnFetcher);

    ~swq_expr_plan();
    swq_expr_plan(const swq_expr_plan &) = delete;
    swq_expr_plan &operator=(const swq_expr_plan &) = delete;

    /** The value of the tree for the record (valid until the next call), or
     * null where the node evaluator gives null. Not reentrant. */
    const swq_plan_value *Evaluate(void *pRecord);

    /** Number of subtrees handed to the node evaluator (for tests). */
    int GetFallbackCount() const;

  private:
    struct Step;
    struct Info;

    swq_expr_plan();

    swq_plan_column_reader *m_poReader = nullptr;
    swq_field_fetcher m_pfnFetcher = nullptr;
    std::vector<Step> m_asSteps;
    std::vector<int> m_anOperands{};
    std::vector<swq_plan_value> m_aoFrame{};
    int m_iRoot = 0;
    int m_nFallbacks = 0;

    int Emit(const swq_expr_node *poNode, Info &sInfo);
    int NewSlot();

    bool RunBoolean(const Step &sStep);
    bool RunArithmetic(const Step &sStep);
};

#endif /* SWQ_PLAN_P_H_INCLUDED */
