/*
 * swq_summary.cpp: column summaries of SELECT statements in summary record
 * mode (AVG, MIN, MAX, COUNT, SUM, COUNT(DISTINCT)) and distinct list mode.
 * The executor feeds every value of every result column as text; the
 * running results stay in the statement's column_summaries.
 */
#include "swq.h"

#include "qox_conv.h"
#include "qox_time.h"
#include "zek_date.h"

#include <cmath>
#include <ctime>
#include <new>

namespace
{

bool IsDateTimeType(swq_field_type eType)
{
    return eType == SWQ_DATE || eType == SWQ_TIME || eType == SWQ_TIMESTAMP;
}

/* Comparison kind of a distinct set. Bigint columns compare as 64-bit
 * integers too: a text comparison would put 10 before 9. */
swq_field_type DistinctKind(swq_field_type eColumnType)
{
    switch (eColumnType)
    {
        case SWQ_INTEGER:
        case SWQ_INTEGER64:
            return SWQ_INTEGER64;
        case SWQ_FLOAT:
            return SWQ_FLOAT;
        default:
            return SWQ_STRING;
    }
}

/* Unix time of a date, time or timestamp text, with the fraction of the
 * seconds; false when the text does not parse. */
bool DateTextToUnixTime(const char *pszValue, double *pdfTime)
{
    ZEKField sField;
    if (!ZEKParseDate(pszValue, &sField, 0))
        return false;

    struct tm sTM = {};
    sTM.tm_year = sField.Date.Year - 1900;
    sTM.tm_mon = sField.Date.Month - 1;
    sTM.tm_mday = sField.Date.Day;
    sTM.tm_hour = sField.Date.Hour;
    sTM.tm_min = sField.Date.Minute;
    const double dfSecond = sField.Date.Second;
    sTM.tm_sec = static_cast<int>(dfSecond);
    *pdfTime = static_cast<double>(QOXYMDHMSToUnixTime(&sTM)) +
               (dfSecond - std::floor(dfSecond));
    return true;
}

}  // namespace

const char *swq_select_summarize(swq_select *select_info, int dest_column,
                                 const char *value)
{
    if (select_info->query_mode == SWQM_RECORDSET)
        return "swq_select_summarize() called on non-summary query.";

    if (dest_column < 0 ||
        dest_column >= static_cast<int>(select_info->columns.size()))
        return "dest_column out of range in swq_select_summarize().";

    const swq_column_spec &sCol = select_info->columns[dest_column];
    if (sCol.summary_function == SWQCF_NONE && !sCol.distinct_flag)
        return nullptr;

    if (select_info->query_mode == SWQM_DISTINCT_LIST &&
        !select_info->order_by.empty())
    {
        if (select_info->order_by.size() > 1)
            return "Can't ORDER BY a DISTINCT list by more than one key.";
        if (select_info->order_by[0].field_index !=
            select_info->columns[0].field_index)
            return "Only selected DISTINCT field can be used for ORDER BY.";
    }

    try
    {
        if (select_info->column_summaries.empty())
        {
            const bool bAsc = select_info->order_by.empty() ||
                              select_info->order_by[0].ascending;
            select_info->column_summaries.resize(select_info->columns.size());
            for (size_t i = 0; i < select_info->columns.size(); i++)
            {
                if (!select_info->columns[i].distinct_flag)
                    continue;
                select_info->column_summaries[i].distinct_set =
                    std::set<QOXString, swq_summary::Comparator>(
                        swq_summary::Comparator(
                            bAsc,
                            DistinctKind(select_info->columns[i].field_type)));
            }
        }

        swq_summary &sSummary = select_info->column_summaries[dest_column];

        if (sCol.distinct_flag)
        {
            const QOXString osValue(value != nullptr ? value : SZ_ZEK_NULL);
            if (sSummary.distinct_set.find(osValue) ==
                sSummary.distinct_set.end())
            {
                sSummary.distinct_set.insert(osValue);
                if (select_info->order_by.empty())
                    sSummary.distinct_in_order.push_back(osValue);
                sSummary.count++;
            }
            return nullptr;
        }
    }
    catch (const std::bad_alloc &)
    {
        return "Out of memory";
    }

    swq_summary &sSummary = select_info->column_summaries[dest_column];
    const bool bDateTime = IsDateTimeType(sCol.field_type);

    switch (sCol.summary_function)
    {
        case SWQCF_AVG:
        case SWQCF_SUM:
            if (value == nullptr || value[0] == '\0')
                break;
            if (bDateTime)
            {
                double dfTime = 0.0;
                if (DateTextToUnixTime(value, &dfTime))
                {
                    sSummary.count++;
                    sSummary.sum += dfTime;
                }
            }
            else
            {
                sSummary.count++;
                sSummary.sum += QOXAtof(value);
            }
            break;

        case SWQCF_MIN:
            if (value == nullptr || value[0] == '\0')
                break;
            if (bDateTime)
            {
                if (sSummary.min_text.compare(value) > 0)
                    sSummary.min_text = value;
            }
            else
            {
                const double dfValue = QOXAtof(value);
                if (dfValue < sSummary.min)
                    sSummary.min = dfValue;
            }
            sSummary.count++;
            break;

        case SWQCF_MAX:
            if (value == nullptr || value[0] == '\0')
                break;
            if (bDateTime)
            {
                if (sSummary.max_text.compare(value) < 0)
                    sSummary.max_text = value;
            }
            else
            {
                const double dfValue = QOXAtof(value);
                if (dfValue > sSummary.max)
                    sSummary.max = dfValue;
            }
            sSummary.count++;
            break;

        case SWQCF_COUNT:
            if (value != nullptr)
                sSummary.count++;
            break;

        case SWQCF_CUSTOM:
            return "swq_select_summarize() called on custom field function.";

        default:
            return "swq_select_summarize() - unexpected col_func";
    }

    return nullptr;
}
