// Helpers shared by the SQL engine tests: a report collector, parsing and
// unparsing shortcuts and a small field list.
#ifndef ZEK_SQL_TEST_HELPERS_H
#define ZEK_SQL_TEST_HELPERS_H

#include <gtest/gtest.h>

#include "qox_conv.h"
#include "qox_error.h"
#include "swq.h"

#include <memory>
#include <string>
#include <vector>

/* Collects every report made on this thread while it lives. */
class SqlErrors
{
    std::vector<QOXErrorHandlerAccumulatorStruct> m_aoErrors{};

  public:
    SqlErrors()
    {
        QOXErrorReset();
        QOXInstallErrorHandlerAccumulator(m_aoErrors);
    }
    ~SqlErrors()
    {
        QOXUninstallErrorHandlerAccumulator();
    }
    SqlErrors(const SqlErrors &) = delete;
    SqlErrors &operator=(const SqlErrors &) = delete;

    size_t size() const
    {
        return m_aoErrors.size();
    }
    const QOXErrorHandlerAccumulatorStruct &operator[](size_t i) const
    {
        return m_aoErrors[i];
    }
    void clear()
    {
        m_aoErrors.clear();
    }
    /* The only message, or "" when there were none or several. */
    std::string single() const
    {
        return m_aoErrors.size() == 1 ? m_aoErrors[0].msg : std::string();
    }
    std::string all() const
    {
        std::string osAll;
        for (const auto &oErr : m_aoErrors)
            osAll += oErr.msg + "\n";
        return osAll;
    }
};

using NodeUPtr = std::unique_ptr<swq_expr_node>;

/* Parses an expression without checking it; null (and the parse result in
 * *pnResult) on failure. */
inline NodeUPtr ParseExpr(const char *pszText, int *pnResult = nullptr,
                          bool bCustomFuncs = false)
{
    swq_parse_context sContext;
    sContext.start_token = SWQT_VALUE_START;
    sContext.input = pszText;
    sContext.next = pszText;
    sContext.last_token_start = pszText;
    sContext.accept_custom_funcs = bCustomFuncs;
    const int nResult = swqparse(&sContext);
    if (pnResult != nullptr)
        *pnResult = nResult;
    if (nResult != 0)
    {
        delete sContext.root;
        return nullptr;
    }
    return NodeUPtr(sContext.root);
}

inline std::string UnparseText(const swq_expr_node *poNode,
                               swq_field_list *poList = nullptr,
                               char chQuote = '"')
{
    char *pszText = poNode->Unparse(poList, chQuote);
    std::string osText(pszText ? pszText : "(null)");
    QOXFree(pszText);
    return osText;
}

/* What fnWrite writes to a C stream, through a temporary file. */
template <class F> std::string CaptureStream(F fnWrite)
{
    FILE *fp = tmpfile();
    if (fp == nullptr)
        return "(no tmpfile)";
    fnWrite(fp);
    std::string osText;
    rewind(fp);
    char achBuf[512];
    size_t nRead;
    while ((nRead = fread(achBuf, 1, sizeof(achBuf), fp)) > 0)
        osText.append(achBuf, nRead);
    fclose(fp);
    return osText;
}

/* Parallel name and type arrays of a single-table field list. */
struct FieldTable
{
    std::vector<std::string> aosNames;
    std::vector<swq_field_type> aeTypes;
    std::vector<char *> apszNames{};
    swq_field_list sList{};

    FieldTable(std::vector<std::string> aosNamesIn,
               std::vector<swq_field_type> aeTypesIn)
        : aosNames(std::move(aosNamesIn)), aeTypes(std::move(aeTypesIn))
    {
        for (std::string &osName : aosNames)
            apszNames.push_back(&osName[0]);
        sList.count = static_cast<int>(aosNames.size());
        sList.names = apszNames.data();
        sList.types = aeTypes.data();
    }
    FieldTable(const FieldTable &) = delete;
    FieldTable &operator=(const FieldTable &) = delete;

    swq_field_list *list()
    {
        return &sList;
    }
};

#endif
