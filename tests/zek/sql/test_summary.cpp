// Column summaries fed value by value, as the SELECT executor feeds them.
#include <gtest/gtest.h>

#include "swq.h"

#include <memory>
#include <string>
#include <vector>

namespace
{

/* A SELECT parsed and resolved against one table t with the given fields. */
std::unique_ptr<swq_select>
ParseSelect(const char *pszSQL, const std::vector<const char *> &apszNames,
            const std::vector<swq_field_type> &aeTypes)
{
    std::unique_ptr<swq_select> poSelect(new swq_select());
    if (poSelect->preparse(pszSQL) != QE_None)
        return nullptr;

    std::vector<char *> apszFieldNames;
    for (const char *pszName : apszNames)
        apszFieldNames.push_back(const_cast<char *>(pszName));
    std::vector<swq_field_type> aeFieldTypes(aeTypes);
    std::vector<int> anTables(apszNames.size(), 0);
    std::vector<int> anIds;
    for (size_t i = 0; i < apszNames.size(); i++)
        anIds.push_back(static_cast<int>(i));

    swq_field_list sList;
    sList.count = static_cast<int>(apszNames.size());
    sList.names = apszFieldNames.data();
    sList.types = aeFieldTypes.data();
    sList.table_ids = anTables.data();
    sList.ids = anIds.data();
    sList.table_count = static_cast<int>(poSelect->table_defs.size());
    sList.table_defs = poSelect->table_defs.data();
    if (poSelect->parse(&sList, nullptr) != QE_None)
        return nullptr;
    return poSelect;
}

std::vector<std::string> Feed(swq_select *poSelect,
                              const std::vector<const char *> &apszValues,
                              int iColumn = 0)
{
    std::vector<std::string> aosErrors;
    for (const char *pszValue : apszValues)
    {
        const char *pszErr = swq_select_summarize(poSelect, iColumn, pszValue);
        if (pszErr != nullptr)
            aosErrors.push_back(pszErr);
    }
    return aosErrors;
}

std::vector<std::string> SetOrder(const swq_summary &sSummary)
{
    return std::vector<std::string>(sSummary.distinct_set.begin(),
                                    sSummary.distinct_set.end());
}

}  // namespace

TEST(ColumnSummary, DistinctValuesInArrivalAndSortOrder)
{
    const std::vector<const char *> apszValues = {"b", "a", "b", nullptr,
                                                  "a"};
    auto poPlain =
        ParseSelect("SELECT DISTINCT v FROM t", {"v"}, {SWQ_STRING});
    ASSERT_TRUE(poPlain);
    EXPECT_TRUE(Feed(poPlain.get(), apszValues).empty());
    ASSERT_EQ(poPlain->column_summaries.size(), 1u);
    const swq_summary &sPlain = poPlain->column_summaries[0];
    EXPECT_EQ(sPlain.count, 3);
    EXPECT_EQ(std::vector<std::string>(sPlain.distinct_in_order.begin(),
                                       sPlain.distinct_in_order.end()),
              (std::vector<std::string>{"b", "a", SZ_ZEK_NULL}));

    auto poAsc = ParseSelect("SELECT DISTINCT v FROM t ORDER BY v", {"v"},
                             {SWQ_STRING});
    ASSERT_TRUE(poAsc);
    EXPECT_TRUE(Feed(poAsc.get(), apszValues).empty());
    EXPECT_TRUE(poAsc->column_summaries[0].distinct_in_order.empty());
    EXPECT_EQ(SetOrder(poAsc->column_summaries[0]),
              (std::vector<std::string>{SZ_ZEK_NULL, "a", "b"}));

    auto poDesc = ParseSelect("SELECT DISTINCT v FROM t ORDER BY v DESC",
                              {"v"}, {SWQ_STRING});
    ASSERT_TRUE(poDesc);
    EXPECT_TRUE(Feed(poDesc.get(), apszValues).empty());
    EXPECT_EQ(SetOrder(poDesc->column_summaries[0]),
              (std::vector<std::string>{"b", "a", SZ_ZEK_NULL}));
}

TEST(ColumnSummary, DistinctSetComparesByColumnType)
{
    struct Case
    {
        swq_field_type eType;
        std::vector<std::string> aosExpected;
    };
    const Case asCases[] = {
        {SWQ_INTEGER, {"-5", "9", "10"}},
        {SWQ_INTEGER64, {"-5", "9", "10"}},
        {SWQ_FLOAT, {"-5", "9", "10"}},
        {SWQ_STRING, {"-5", "10", "9"}},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(SWQFieldTypeToString(sCase.eType));
        auto poSelect = ParseSelect("SELECT DISTINCT v FROM t ORDER BY v",
                                    {"v"}, {sCase.eType});
        ASSERT_TRUE(poSelect);
        EXPECT_TRUE(Feed(poSelect.get(), {"10", "9", "-5", "9"}).empty());
        EXPECT_EQ(SetOrder(poSelect->column_summaries[0]), sCase.aosExpected);
    }
}

TEST(ColumnSummary, MinMaxNumericAndDateText)
{
    auto poReal = ParseSelect("SELECT MIN(r), MAX(r) FROM t", {"r"},
                              {SWQ_FLOAT});
    ASSERT_TRUE(poReal);
    EXPECT_TRUE(Feed(poReal.get(), {"10", "9", "", nullptr}, 0).empty());
    EXPECT_TRUE(Feed(poReal.get(), {"10", "9", "", nullptr}, 1).empty());
    EXPECT_EQ(poReal->column_summaries[0].min, 9.0);
    EXPECT_EQ(poReal->column_summaries[0].count, 2);
    EXPECT_EQ(poReal->column_summaries[1].max, 10.0);

    auto poDate = ParseSelect("SELECT MIN(d), MAX(d) FROM t", {"d"},
                              {SWQ_DATE});
    ASSERT_TRUE(poDate);
    EXPECT_TRUE(Feed(poDate.get(), {"2020/10/01", "2020/9/01"}, 0).empty());
    EXPECT_TRUE(Feed(poDate.get(), {"2020/10/01", "2020/9/01"}, 1).empty());
    EXPECT_EQ(poDate->column_summaries[0].min_text, "2020/10/01");
    EXPECT_EQ(poDate->column_summaries[1].max_text, "2020/9/01");
}

TEST(ColumnSummary, SumAverageAndCountSkipWhatTheyShould)
{
    auto poSelect = ParseSelect("SELECT SUM(r), AVG(d), COUNT(s) FROM t",
                                {"r", "d", "s"},
                                {SWQ_FLOAT, SWQ_TIMESTAMP, SWQ_STRING});
    ASSERT_TRUE(poSelect);
    EXPECT_TRUE(Feed(poSelect.get(), {"1.5", "", nullptr, "2.25"}, 0).empty());
    EXPECT_TRUE(Feed(poSelect.get(),
                     {"1970/01/01 00:00:10.5", "not a date", "",
                      "1970/01/02 00:00:00"},
                     1)
                    .empty());
    EXPECT_TRUE(Feed(poSelect.get(), {"", nullptr, "x"}, 2).empty());

    const auto &asSummaries = poSelect->column_summaries;
    EXPECT_EQ(asSummaries[0].count, 2);
    EXPECT_DOUBLE_EQ(asSummaries[0].sum, 3.75);
    EXPECT_EQ(asSummaries[1].count, 2);
    EXPECT_DOUBLE_EQ(asSummaries[1].sum, 10.5 + 86400);
    EXPECT_EQ(asSummaries[2].count, 2);
}

TEST(ColumnSummary, Failures)
{
    auto poRecordSet = ParseSelect("SELECT v FROM t", {"v"}, {SWQ_STRING});
    ASSERT_TRUE(poRecordSet);
    EXPECT_STREQ(swq_select_summarize(poRecordSet.get(), 0, "x"),
                 "swq_select_summarize() called on non-summary query.");

    auto poCount = ParseSelect("SELECT COUNT(v) FROM t", {"v"}, {SWQ_STRING});
    ASSERT_TRUE(poCount);
    for (int iColumn : {-1, 1})
        EXPECT_STREQ(swq_select_summarize(poCount.get(), iColumn, "x"),
                     "dest_column out of range in swq_select_summarize().");

    auto poTwoKeys = ParseSelect("SELECT DISTINCT v FROM t ORDER BY v, w",
                                 {"v", "w"}, {SWQ_STRING, SWQ_STRING});
    ASSERT_TRUE(poTwoKeys);
    EXPECT_STREQ(swq_select_summarize(poTwoKeys.get(), 0, "x"),
                 "Can't ORDER BY a DISTINCT list by more than one key.");
    EXPECT_TRUE(poTwoKeys->column_summaries.empty());

    auto poOtherKey = ParseSelect("SELECT DISTINCT v FROM t ORDER BY w",
                                  {"v", "w"}, {SWQ_STRING, SWQ_STRING});
    ASSERT_TRUE(poOtherKey);
    EXPECT_STREQ(swq_select_summarize(poOtherKey.get(), 0, "x"),
                 "Only selected DISTINCT field can be used for ORDER BY.");
}
