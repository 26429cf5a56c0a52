/*
 * swq.cpp: names of value types, the reserved words of the dialect and the
 * resolution of column names against a field list.
 */
#include "swq.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <cstring>
#include <string>

swq_custom_func_registrar::~swq_custom_func_registrar() = default;

const char *SWQFieldTypeToString(swq_field_type eType)
{
    switch (eType)
    {
        case SWQ_INTEGER:
            return "integer";
        case SWQ_INTEGER64:
            return "bigint";
        case SWQ_FLOAT:
            return "float";
        case SWQ_STRING:
            return "string";
        case SWQ_BOOLEAN:
            return "boolean";
        case SWQ_DATE:
            return "date";
        case SWQ_TIME:
            return "time";
        case SWQ_TIMESTAMP:
            return "timestamp";
        case SWQ_GEOMETRY:
            return "geometry";
        case SWQ_NULL:
            return "null";
        default:
            return "unknown";
    }
}

int swq_is_reserved_keyword(const char *pszStr)
{
    static const char *const apszKeywords[] = {
        "OR",     "AND",  "NOT",   "LIKE",  "IS",   "NULL",
        "IN",     "BETWEEN", "CAST", "DISTINCT", "ESCAPE", "SELECT",
        "LEFT",   "JOIN", "WHERE", "ON",    "ORDER", "BY",
        "FROM",   "AS",   "ASC",   "DESC",  "UNION", "ALL"};
    if (pszStr == nullptr)
        return FALSE;
    for (const char *pszKeyword : apszKeywords)
    {
        if (EQUAL(pszStr, pszKeyword))
            return TRUE;
    }
    return FALSE;
}

namespace
{

/* Alias of table iTable of the list, or null when the index is unusable. */
const char *TableAlias(const swq_field_list *poList, int iTable)
{
    if (poList->table_defs == nullptr || iTable < 0 ||
        iTable >= poList->table_count)
        return nullptr;
    return poList->table_defs[iTable].table_alias;
}

int IdentifyField(const char *pszTableName, const char *pszFieldName,
                  swq_field_list *poList, swq_field_type *peType,
                  int *pnTableId, bool bRetryAllowed)
{
    if (pszTableName == nullptr)
        pszTableName = "";
    if (pszFieldName == nullptr)
        pszFieldName = "";
    const bool bTables = poList->table_count > 0 && poList->table_ids != nullptr;

    /* Exact spelling first, so that an exact match anywhere in the list
     * wins over a case-insensitive one. */
    for (int iPass = 0; iPass < 2; iPass++)
    {
        for (int i = 0; i < poList->count; i++)
        {
            const char *pszName = poList->names[i];
            if (pszName == nullptr)
                continue;
            const bool bNameMatch = iPass == 0
                                        ? strcmp(pszName, pszFieldName) == 0
                                        : EQUAL(pszName, pszFieldName);
            if (!bNameMatch)
                continue;

            int nTableId = 0;
            if (!bTables)
            {
                if (pszTableName[0] != '\0')
                    break;
            }
            else
            {
                nTableId = poList->table_ids[i];
                if (pszTableName[0] != '\0')
                {
                    const char *pszAlias = TableAlias(poList, nTableId);
                    if (pszAlias == nullptr || !EQUAL(pszTableName, pszAlias))
                        continue;
                }
            }

            if (peType != nullptr)
                *peType =
                    poList->types != nullptr ? poList->types[i] : SWQ_OTHER;
            if (pnTableId != nullptr)
                *pnTableId = nTableId;
            return poList->ids != nullptr ? poList->ids[i] : i;
        }
    }

    /* Names written with the dot inside or outside the quotes by mistake
     * are accepted when they can mean only one thing. */
    if (bRetryAllowed &&
        !QOXTestBool(QOXGetConfigOption("ZEK_SQL_STRICT", "FALSE")))
    {
        if (pszTableName[0] == '\0')
        {
            const char *pszDot = strchr(pszFieldName, '.');
            if (pszDot != nullptr && strchr(pszDot + 1, '.') == nullptr)
            {
                const std::string osTable(pszFieldName, pszDot);
                const int nRet =
                    IdentifyField(osTable.c_str(), pszDot + 1, poList, peType,
                                  pnTableId, false);
                if (nRet >= 0)
                {
                    QOXError(QE_Warning, QOXE_Generic,
                             "Passed field name %s should NOT have been "
                             "surrounded by double quotes. Accepted since "
                             "there is no ambiguity...",
                             pszFieldName);
                    return nRet;
                }
            }
        }
        else
        {
            bool bIsKnownAlias = false;
            for (int i = 0; bTables && i < poList->count; i++)
            {
                const char *pszAlias =
                    TableAlias(poList, poList->table_ids[i]);
                if (pszAlias != nullptr && EQUAL(pszTableName, pszAlias))
                {
                    bIsKnownAlias = true;
                    break;
                }
            }
            if (!bIsKnownAlias)
            {
                const std::string osFull =
                    std::string(pszTableName) + "." + pszFieldName;
                const int nRet = IdentifyField(nullptr, osFull.c_str(), poList,
                                               peType, pnTableId, false);
                if (nRet >= 0)
                {
                    QOXError(QE_Warning, QOXE_Generic,
                             "Passed field name %s.%s should have been "
                             "surrounded by double quotes. Accepted since "
                             "there is no ambiguity...",
                             pszTableName, pszFieldName);
                    return nRet;
                }
            }
        }
    }

    if (peType != nullptr)
        *peType = SWQ_OTHER;
    if (pnTableId != nullptr)
        *pnTableId = 0;
    return -1;
}

}  // namespace

int swq_identify_field(const char *table_name, const char *field_name,
                       swq_field_list *field_list, swq_field_type *this_type,
                       int *table_id)
{
    if (field_list == nullptr)
    {
        swq_field_list sEmpty;
        return IdentifyField(table_name, field_name, &sEmpty, this_type,
                             table_id, true);
    }
    return IdentifyField(table_name, field_name, field_list, this_type,
                         table_id, true);
}
