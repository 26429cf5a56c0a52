// libFuzzer target for the SQL engine: filter compilation, checking,
// evaluation and the text forms of expressions; filters compiled against a
// feature definition and evaluated on features; SELECT parsing, resolution
// and its text forms; the LIKE matcher and the hstore reader. Build and run:
// cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang
//   -DCMAKE_CXX_COMPILER=clang++ -DVOXA_SANITIZE=address
//   -DVOXA_BUILD_FUZZERS=ON -DVOXA_BUILD_TESTS=OFF -DVOXA_BUILD_DEMO=OFF
// ninja -C build-fuzz fuzz_swq && build-fuzz/tests/fuzz/fuzz_swq
//   -max_total_time=600
#include "qox_conv.h"
#include "qox_error.h"
#include "swq.h"
#include "zek_feature.h"
#include "zek_geometry.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

char szI[] = "i", szB[] = "b", szF[] = "f", szS[] = "s", szD[] = "d",
     szG[] = "g", szFid[] = "fid", szT[] = "t", szDate[] = "dt";
char *apszNames[] = {szI, szB, szF, szS, szD, szG, szFid, szT, szDate};
swq_field_type aeTypes[] = {SWQ_INTEGER,  SWQ_INTEGER64, SWQ_FLOAT,
                            SWQ_STRING,   SWQ_TIMESTAMP, SWQ_GEOMETRY,
                            SWQ_INTEGER,  SWQ_TIME,      SWQ_DATE};
constexpr int N_FIELDS = 9;

/* Record 0 holds values, record 1 NULLs. */
swq_expr_node *Fetch(swq_expr_node *poColumn, void *pRecord)
{
    const bool bNull = pRecord != nullptr;
    swq_expr_node *poValue = nullptr;
    switch (poColumn->field_index)
    {
        case 0:
        case 6:
            poValue = new swq_expr_node(2147483647);
            break;
        case 1:
            poValue = new swq_expr_node(
                static_cast<int64_t>(std::numeric_limits<int64_t>::min()));
            break;
        case 2:
            poValue = new swq_expr_node(-2.5);
            break;
        case 3:
            poValue = new swq_expr_node("a\"b'c=>d,e");
            break;
        case 4:
        case 7:
        case 8:
            poValue = new swq_expr_node(bNull ? "" : "2020/02/29 23:59:60+05");
            poValue->MarkAsTimestamp();
            break;
        case 5:
        {
            ZEKPoint oPoint(1, 2);
            poValue = new swq_expr_node(bNull ? nullptr : &oPoint);
            break;
        }
        default:
            return nullptr;
    }
    poValue->is_null = bNull;
    return poValue;
}

void UseExpression(swq_expr_node *poExpr, swq_field_list *poList, FILE *fpNull)
{
    char *pszText = poExpr->Unparse(poList, '"');
    QOXFree(pszText);
    pszText = poExpr->Unparse(nullptr, '\'');
    QOXFree(pszText);
    poExpr->Dump(fpNull, 0);
    for (void *pRecord : {static_cast<void *>(nullptr),
                          static_cast<void *>(poList)})
    {
        delete poExpr->Evaluate(Fetch, pRecord);
    }
    std::unique_ptr<swq_expr_node> poCopy(poExpr->Clone());
    poCopy->ReplaceBetweenByGEAndLERecurse();
    delete poCopy->Evaluate(Fetch, nullptr);
}

/* A definition with one field of each kind a filter reads, and two
 * features over it: one with values, one without. */
struct FilterTarget
{
    ZEKFeatureDefn *poDefn = nullptr;
    ZEKFeature *poFull = nullptr;
    ZEKFeature *poEmpty = nullptr;

    FilterTarget()
    {
        poDefn = new ZEKFeatureDefn("fuzz");
        poDefn->Reference();
        const struct
        {
            const char *pszName;
            ZEKFieldType eType;
        } asFields[] = {{"i", ZFTInteger},  {"b", ZFTInteger64},
                        {"f", ZFTReal},     {"s", ZFTString},
                        {"d", ZFTDateTime}, {"l", ZFTIntegerList}};
        for (const auto &sField : asFields)
        {
            ZEKFieldDefn oField(sField.pszName, sField.eType);
            poDefn->AddFieldDefn(&oField);
        }
        poFull = new ZEKFeature(poDefn);
        poFull->SetFID(7);
        poFull->SetField(0, 2147483647);
        poFull->SetField(1, static_cast<int64_t>(-9223372036854775807LL - 1));
        poFull->SetField(2, -2.5);
        poFull->SetField(3, "a'b%_c");
        poFull->SetField(4, "2020/02/29 23:59:60");
        const int anList[] = {1, 2};
        poFull->SetField(5, 2, anList);
        poFull->SetGeometryDirectly(new ZEKPoint(1, 2));
        poFull->SetStyleString("PEN(c:#FF0000)");
        poEmpty = new ZEKFeature(poDefn);
    }
};

void UseFeatureQuery(const char *pszText)
{
    static FilterTarget oTarget;
    ZEKFeatureQuery oQuery;
    if (oQuery.Compile(oTarget.poDefn, pszText) != ZEKERR_NONE)
        return;
    (void)oQuery.Evaluate(oTarget.poFull);
    (void)oQuery.Evaluate(oTarget.poEmpty);
    QSLDestroy(oQuery.GetUsedFields());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    QOXPushErrorHandler(QOXQuietErrorHandler);
    FILE *fpNull = fopen("/dev/null", "w");

    const std::string osText(reinterpret_cast<const char *>(pabyData), nSize);
    const char *pszText = osText.c_str();

    swq_field_list sList;
    sList.count = N_FIELDS;
    sList.names = apszNames;
    sList.types = aeTypes;

    /* As a filter. */
    swq_expr_node *poExpr = nullptr;
    if (swq_expr_compile2(pszText, &sList, TRUE, nullptr, &poExpr) == QE_None)
    {
        if (poExpr == nullptr)
            __builtin_trap();
        UseExpression(poExpr, &sList, fpNull);
        delete poExpr;
    }
    else if (poExpr != nullptr)
    {
        __builtin_trap();
    }

    /* As a layer's attribute filter on features. */
    UseFeatureQuery(pszText);

    /* As an unchecked expression, custom functions accepted. */
    {
        swq_parse_context sContext;
        sContext.start_token = SWQT_VALUE_START;
        sContext.input = pszText;
        sContext.next = pszText;
        sContext.last_token_start = pszText;
        sContext.accept_custom_funcs = TRUE;
        const int nRet = swqparse(&sContext);
        if (nRet == 0)
        {
            if (sContext.root == nullptr)
                __builtin_trap();
            char *pszUnparsed = sContext.root->Unparse(nullptr, '"');
            QOXFree(pszUnparsed);
            delete sContext.root->Evaluate(Fetch, nullptr);
            sContext.root->Check(&sList, TRUE, TRUE, nullptr);
            delete sContext.root;
        }
        else if (sContext.root != nullptr || (nRet != 1 && nRet != 2))
        {
            __builtin_trap();
        }
    }

    /* As a SELECT, resolved against two tables. */
    {
        swq_select oSelect;
        if (oSelect.preparse(pszText, TRUE) == QE_None)
        {
            char *pszUnparsed = oSelect.Unparse();
            QOXFree(pszUnparsed);
            oSelect.Dump(fpNull);

            std::vector<int> anTables, anIds;
            for (int i = 0; i < N_FIELDS; i++)
            {
                anTables.push_back(oSelect.table_defs.size() > 1 ? i % 2 : 0);
                anIds.push_back(i);
            }
            swq_field_list sSelectList = sList;
            sSelectList.table_ids = anTables.data();
            sSelectList.ids = anIds.data();
            sSelectList.table_count = static_cast<int>(oSelect.table_defs.size());
            sSelectList.table_defs = oSelect.table_defs.data();
            swq_select_parse_options sOptions;
            sOptions.allow_fields_in_secondary_tables_in_where =
                nSize > 0 && (pabyData[0] & 1);
            sOptions.allow_distinct_on_multiple_fields =
                nSize > 0 && (pabyData[0] & 2);
            if (oSelect.parse(&sSelectList, &sOptions) == QE_None)
            {
                pszUnparsed = oSelect.Unparse();
                QOXFree(pszUnparsed);
                oSelect.Dump(fpNull);
                if (oSelect.where_expr)
                {
                    pszUnparsed = oSelect.where_expr->Unparse(&sSelectList, '"');
                    QOXFree(pszUnparsed);
                }
            }
        }
    }

    /* The matcher and the hstore reader on the two halves of the input. */
    {
        const size_t nCut = osText.find('\n');
        if (nCut != std::string::npos)
        {
            const std::string osLeft = osText.substr(0, nCut);
            const std::string osRight = osText.substr(nCut + 1);
            for (const int bInsensitive : {0, 1})
                (void)swq_like_match(osLeft.c_str(), osRight.c_str(),
                                     osRight.empty() ? 0 : osRight[0],
                                     bInsensitive);
            (void)swq_like_match(osLeft.c_str(), osRight.c_str(), 0, 0);
            char *pszValue = ZEKHStoreGetValue(osLeft.c_str(), osRight.c_str());
            QOXFree(pszValue);
        }
    }

    if (fpNull != nullptr)
        fclose(fpNull);
    QOXPopErrorHandler();
    return 0;
}
