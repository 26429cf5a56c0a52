// Compiled filters evaluate through a flat plan; the node evaluator is the
// reference. Every expression of the table runs on every row both ways and
// must pass the same rows with the same reports, in the same order: NULLs,
// overflow, division by zero, dates that do not parse, LIKE in both case
// modes, short cuts of AND and OR, and the parts the plan hands back to the
// node evaluator (functions, CAST, geometry).
#include "layer_test_helpers.h"

#include "qox_conv.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{

/* Special fields follow the attribute fields: FID first, five in all. */
constexpr int knSpecialFid = 0;
constexpr int knSpecialCount = 5;

/* The field fetcher that filters read columns with: N attribute fields,
 * five special fields, the geometry fields, then the FID column alias. */
swq_expr_node *ReferenceFetcher(swq_expr_node *op, void *pFeatureIn)
{
    ZEKFeature *poFeature = static_cast<ZEKFeature *>(pFeatureIn);
    const ZEKFeatureDefn *poDefn = poFeature->GetDefnRef();
    const int nFieldCount = poDefn->GetFieldCount();
    const int nGeomFieldCount = poDefn->GetGeomFieldCount();
    if (op->value_type == SWQ_GEOMETRY)
    {
        const int iGeom = op->field_index - nFieldCount - knSpecialCount;
        ZEKGeometry *poGeom = nullptr;
        if (iGeom >= 0 && iGeom < nGeomFieldCount)
            poGeom = poFeature->GetGeomFieldRef(iGeom);
        return new swq_expr_node(poGeom);
    }
    int iField = op->field_index;
    if (iField == nFieldCount + knSpecialCount + nGeomFieldCount)
        iField = nFieldCount + knSpecialFid;
    swq_expr_node *poNode = nullptr;
    switch (op->value_type)
    {
        case SWQ_INTEGER:
        case SWQ_BOOLEAN:
            poNode = new swq_expr_node(poFeature->GetFieldAsInteger(iField));
            break;
        case SWQ_INTEGER64:
            poNode = new swq_expr_node(
                static_cast<int64_t>(poFeature->GetFieldAsInteger64(iField)));
            break;
        case SWQ_FLOAT:
            poNode = new swq_expr_node(poFeature->GetFieldAsDouble(iField));
            break;
        case SWQ_TIMESTAMP:
            poNode = new swq_expr_node(poFeature->GetFieldAsString(iField));
            poNode->MarkAsTimestamp();
            break;
        default:
            poNode = new swq_expr_node(poFeature->GetFieldAsString(iField));
            break;
    }
    poNode->is_null = !poFeature->IsFieldSetAndNotNull(iField);
    return poNode;
}

bool ReferenceEvaluate(ZEKFeatureQuery &oQuery, ZEKFeature *poFeature)
{
    NodeUPtr poResult(
        oQuery.GetSWQExpr()->Evaluate(ReferenceFetcher, poFeature));
    if (poResult == nullptr)
        return false;
    const swq_field_type eType = poResult->value_type;
    return (eType == SWQ_INTEGER || eType == SWQ_INTEGER64 ||
            eType == SWQ_BOOLEAN) &&
           static_cast<uint32_t>(static_cast<uint64_t>(poResult->int_value)) !=
               0;
}

class PlanLayer : public PlainLayer
{
  public:
    PlanLayer() : PlainLayer("p", wkbUnknown)
    {
        AddField("i", ZFTInteger);
        AddField("flag", ZFTInteger, ZFSTBoolean);
        AddField("big", ZFTInteger64);
        AddField("r", ZFTReal);
        AddField("s", ZFTString);
        AddField("ts", ZFTDateTime);
        AddField("lst", ZFTIntegerList);
        AddField("rs", ZFTString);
    }
};

std::vector<ZEKFeatureUniquePtr> MakeRows(ZEKFeatureDefn *poDefn)
{
    std::vector<ZEKFeatureUniquePtr> apoRows;
    auto Add = [&](VIntBig nFID) -> ZEKFeature *
    {
        apoRows.emplace_back(new ZEKFeature(poDefn));
        apoRows.back()->SetFID(nFID);
        return apoRows.back().get();
    };
    ZEKFeature *poF = Add(1);
    poF->SetField(0, 7);
    poF->SetField(1, 1);
    poF->SetField(2, static_cast<int64_t>(5000000000LL));
    poF->SetField(3, 2.5);
    poF->SetField(4, "Abc");
    poF->SetField(5, 2021, 3, 4, 10, 30, 0.0f, 0);
    const int anList[] = {1, 2};
    poF->SetField(6, 2, anList);
    poF->SetField(7, "2020/01/01 10:00:00+00");
    poF->SetGeometryDirectly(new ZEKPoint(1, 2));
    poF->SetStyleString("PEN(c:#FF0000)");

    poF = Add(2); /* every field unset */

    poF = Add(3); /* every field NULL */
    for (int i = 0; i < poDefn->GetFieldCount(); i++)
        poF->SetFieldNull(i);

    poF = Add(4);
    poF->SetField(0, -2147483647 - 1);
    poF->SetField(1, 0);
    poF->SetField(2, std::numeric_limits<int64_t>::max());
    poF->SetField(3, -0.0);
    poF->SetField(4, "k1%_x");
    poF->SetField(5, 1999, 12, 31, 23, 59, 59.0f, 100);
    poF->SetField(7, "2020/01/01 10:00:00");

    poF = Add(5);
    poF->SetField(0, 0);
    poF->SetField(1, 1);
    poF->SetField(2, std::numeric_limits<int64_t>::min());
    poF->SetField(3, 1e300);
    poF->SetField(4, "");
    poF->SetField(7, "not a date");
    poF->SetGeometryDirectly(new ZEKLineString());

    poF = Add(6);
    poF->SetField(0, 512);
    poF->SetField(2, static_cast<int64_t>(-1));
    poF->SetField(3, 0.25);
    poF->SetField(4, "K17");
    return apoRows;
}

const char *const apszExpressions[] = {
    /* Comparisons of every type pair the checker lets through. */
    "i > 5", "i = 7", "i <> 7", "i >= -2147483648", "i < 0.5", "i = 7.0",
    "big > 2147483647", "big = 9223372036854775807", "r < 0.25", "r = 0",
    "r >= 2.5", "r <> 2.5", "flag = 1", "flag", "NOT flag", "i = '7'",
    "s = 'abc'", "s <> 'ABC'", "s > 'b'", "s < 'b'", "s >= ''", "s <= 'k'",
    "s = rs", "rs = '2020/01/01 10:00:00'",
    "FID = 4", "FID > 2 AND FID < 6", "ZEK_GEOMETRY = 'POINT'",
    "ZEK_GEOMETRY IS NULL", "ZEK_STYLE LIKE 'PEN%'", "ZEK_GEOM_AREA = 0",
    "lst = '(2:1,2)'",
    /* NULL rules. */
    "i IS NULL", "NOT (i IS NULL)", "NOT (i > 5)", "i = NULL",
    "i IS NULL OR i > 5", "i > 5 OR i IS NULL", "s IS NULL AND i IS NULL",
    "r + 1 IS NULL", "i + 1 > 0", "(i > 1) = (r > 1)",
    /* Membership and ranges. */
    "i IN (1, 7, 99, 512)", "i IN (7.0, 8)", "s IN ('abc', 'k17')",
    "s IN ('x')", "r BETWEEN 0.1 AND 2.5", "i BETWEEN -1 AND 7",
    "s BETWEEN 'a' AND 'b'", "i NOT BETWEEN 0 AND 100",
    "i IN (1, 7) OR s = 'k17'", "FID IN (1, 5)",
    /* LIKE, ILIKE and escapes. */
    "s LIKE 'A%'", "s LIKE 'a%'", "s ILIKE 'a%'", "s LIKE 'Abc'",
    "s LIKE 'abc'", "s LIKE '%b%'", "s LIKE 'k1!%%' ESCAPE '!'",
    "s LIKE '_bc'", "s NOT LIKE 'A%'", "s LIKE '%'", "s LIKE ''",
    "s LIKE 'k1%' AND r BETWEEN 0.1 AND 0.9",
    /* Arithmetic: overflow, division by zero, modulo. */
    "i % 7 = 3 AND NOT (i > 900)", "i / 0 = 2147483647",
    "r / 0 = 2147483647", "i % 0 = 2147483647", "big % -1 = 0",
    "big + 1 > 0", "big - 1 < 0", "big * 2 > 0", "big / -1 > 0",
    "i * 2 > 0", "i - 1 < 0", "r * 2 > 1", "r % 2 = 0.5", "i + r > 9",
    "-i > 0", "i + big > 0", "i > 5 OR big + 1 > 0",
    "big + 1 > 0 OR i > 5", "i > 5 AND big + 1 > 0",
    /* Dates. */
    "ts > '2000/01/01'", "ts = '2021/03/04 10:30:00'",
    "ts BETWEEN '2000/01/01' AND '2022/01/01'",
    "ts IN ('2021/03/04 10:30:00', '1999/12/31')", "ts <> '2021/03/04'",
    "ts > 'garbage'", "ts IS NULL", "ts > '2000/01/01' OR i > 5",
    /* Handed to the node evaluator. */
    "CAST(i AS character(10)) = '7'", "SUBSTR(s, 1, 1) = 'A'",
    "CONCAT(s, 'x') = 'abcx'", "s + 'x' = 'Abcx'",
    "CAST(r AS integer) = 2", "CAST(s AS float) > 0",
    "CAST(i AS boolean) = 1", "HSTORE_GET_VALUE(s, 'a') IS NULL",
    "\"_zek_geometry_\" IS NULL", "i > 5 AND CAST(s AS integer) = 0",
    "CAST(big AS integer) + 1 > 0",
    /* Results that are not truth values. */
    "i", "big", "r", "s", "i + 1", "1", "0", "4294967296", "'x'",
};

}  // namespace

TEST(FeatureQueryPlan, SameAsNodeEvaluator)
{
    PlanLayer oLayer;
    std::vector<ZEKFeatureUniquePtr> apoRows =
        MakeRows(oLayer.GetLayerDefn());

    for (const char *pszLikeAsILike : {"NO", "YES"})
    {
        QOXConfigOptionSetter oSetter("ZEK_SQL_LIKE_AS_ILIKE", pszLikeAsILike,
                                      false);
        for (const char *pszExpr : apszExpressions)
        {
            SCOPED_TRACE(std::string(pszExpr) + " LIKE_AS_ILIKE=" +
                         pszLikeAsILike);
            ZEKFeatureQuery oQuery;
            {
                SqlErrors oErrors;
                const ZEKErrorCode eErr = oQuery.Compile(&oLayer, pszExpr);
                EXPECT_EQ(eErr, ZEKERR_NONE) << oErrors.all();
                if (eErr != ZEKERR_NONE)
                    continue;
            }
            for (const auto &poRow : apoRows)
            {
                SCOPED_TRACE(poRow->GetFID());
                std::string osPlanErrors, osNodeErrors;
                bool bPlan = false, bNode = false;
                {
                    SqlErrors oErrors;
                    bPlan = oQuery.Evaluate(poRow.get()) != FALSE;
                    osPlanErrors = oErrors.all();
                }
                {
                    SqlErrors oErrors;
                    bNode = ReferenceEvaluate(oQuery, poRow.get());
                    osNodeErrors = oErrors.all();
                }
                EXPECT_EQ(bPlan, bNode);
                EXPECT_EQ(osPlanErrors, osNodeErrors);
            }
        }
    }
}

/* The option that makes LIKE ignore case is read at evaluation, not when
 * the filter is compiled. */
TEST(FeatureQueryPlan, LikeOptionReadAtEvaluation)
{
    PlanLayer oLayer;
    ZEKFeature oFeature(oLayer.GetLayerDefn());
    oFeature.SetField(4, "Abc");
    ZEKFeatureQuery oQuery;
    ASSERT_EQ(oQuery.Compile(&oLayer, "s LIKE 'a%'"), ZEKERR_NONE);
    EXPECT_FALSE(oQuery.Evaluate(&oFeature));
    {
        QOXConfigOptionSetter oSetter("ZEK_SQL_LIKE_AS_ILIKE", "YES", false);
        EXPECT_TRUE(oQuery.Evaluate(&oFeature));
    }
    EXPECT_FALSE(oQuery.Evaluate(&oFeature));
}

/* A feature of another definition than the one compiled against reads
 * its columns by position, as the node evaluator does. */
TEST(FeatureQueryPlan, FeatureOfOtherDefinition)
{
    PlanLayer oLayer;
    ZEKFeatureQuery oQuery;
    ASSERT_EQ(oQuery.Compile(&oLayer, "i = 3 OR FID = 9 OR s = 'x'"),
              ZEKERR_NONE);
    ZEKFeatureDefn *poOther = new ZEKFeatureDefn("other");
    poOther->Reference();
    ZEKFieldDefn oField("only", ZFTString);
    poOther->AddFieldDefn(&oField);
    {
        ZEKFeature oFeature(poOther);
        oFeature.SetField(0, "3");
        EXPECT_EQ(oQuery.Evaluate(&oFeature) != FALSE,
                  ReferenceEvaluate(oQuery, &oFeature));
        oFeature.SetFID(9);
        EXPECT_EQ(oQuery.Evaluate(&oFeature) != FALSE,
                  ReferenceEvaluate(oQuery, &oFeature));
    }
    poOther->Release();
}
