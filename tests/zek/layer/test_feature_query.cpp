// Compiled attribute filters: compilation against a definition and a layer,
// evaluation on features, the fields a filter reads, and answers taken
// from attribute indexes instead of a scan.
#include "layer_test_helpers.h"

#include "zek_attrind.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

/* ------------------------------------------------------------------------ */
/*      Compile and Evaluate                                                */
/* ------------------------------------------------------------------------ */

class QueryLayer : public PlainLayer
{
  public:
    QueryLayer() : PlainLayer("q", wkbUnknown)
    {
        AddField("i", ZFTInteger);
        AddField("flag", ZFTInteger, ZFSTBoolean);
        AddField("big", ZFTInteger64);
        AddField("r", ZFTReal);
        AddField("s", ZFTString);
        AddField("day", ZFTDate);
        AddField("lst", ZFTIntegerList);
    }

    /* Attribute index set under test; owned by the layer. */
    void SetIndexSet(ZEKLayerAttrIndex *poSet)
    {
        delete m_poAttrIndexSet;
        m_poAttrIndexSet = poSet;
    }
};

TEST(FeatureQuery, EvaluateTable)
{
    QueryLayer oLayer;
    ZEKFeature oFeature(oLayer.GetLayerDefn());
    oFeature.SetFID(5);
    oFeature.SetField(0, 7);
    oFeature.SetField(1, 1);
    oFeature.SetField(2, static_cast<int64_t>(5000000000LL));
    oFeature.SetField(3, 2.5);
    oFeature.SetField(4, "Abc");
    oFeature.SetField(5, 2021, 3, 4);
    oFeature.SetGeometryDirectly(new ZEKPoint(1, 2));
    oFeature.SetStyleString("PEN(c:#FF0000)");

    ZEKFeature oEmpty(oLayer.GetLayerDefn());
    oEmpty.SetFID(6);
    oEmpty.SetFieldNull(0);

    const struct
    {
        const char *pszExpr;
        bool bFull, bEmpty;
    } asCases[] = {
        {"FID = 5", true, false},
        {"FID IN (6, 7)", false, true},
        {"i = 7", true, false},
        {"i IS NULL", false, true},
        {"i IS NOT NULL", true, false},
        {"flag = 1", true, false},
        {"big > 4294967296", true, false},
        {"r BETWEEN 2 AND 3", true, false},
        {"s = 'Abc'", true, false},
        {"s LIKE 'A%'", true, false},
        {"s LIKE 'a%'", false, false},
        {"s IS NULL", false, true},
        {"day = '2021/03/04'", true, false},
        {"day > '2020/12/31'", true, false},
        {"ZEK_GEOMETRY = 'POINT'", true, false},
        {"ZEK_GEOMETRY IS NULL", false, true},
        {"ZEK_GEOM_WKT = 'POINT (1 2)'", true, false},
        {"ZEK_STYLE LIKE 'PEN%'", true, false},
        {"ZEK_STYLE IS NULL", false, true},
        /* The result passes on its low 32 bits. */
        {"big - 705032704", false, false},
        {"FID + 4294967291", false, true},
        {"FID + 4294967292", true, true},
        {"i", true, false},
        {"r", false, false},
        {"s", false, false},
        {"1", true, true},
        {"0", false, false},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszExpr);
        ZEKFeatureQuery oQuery;
        SqlErrors oErrors;
        ASSERT_EQ(oQuery.Compile(&oLayer, sCase.pszExpr), ZEKERR_NONE)
            << oErrors.all();
        EXPECT_EQ(oQuery.Evaluate(&oFeature) != 0, sCase.bFull);
        EXPECT_EQ(oQuery.Evaluate(&oEmpty) != 0, sCase.bEmpty);
        ASSERT_NE(oQuery.GetSWQExpr(), nullptr);
    }
}

TEST(FeatureQuery, CompileErrorsLeaveNothing)
{
    QueryLayer oLayer;
    ZEKFeature oFeature(oLayer.GetLayerDefn());
    oFeature.SetField(0, 1);

    ZEKFeatureQuery oQuery;
    EXPECT_FALSE(oQuery.Evaluate(&oFeature));
    EXPECT_EQ(oQuery.GetUsedFields(), nullptr);

    ASSERT_EQ(oQuery.Compile(&oLayer, "i = 1"), ZEKERR_NONE);
    EXPECT_TRUE(oQuery.Evaluate(&oFeature));

    for (const char *pszBad : {"i = ", "i = 1 AND", "nosuch = 1", "i = 'x' +",
                               "i = 1)"})
    {
        SCOPED_TRACE(pszBad);
        SqlErrors oErrors;
        EXPECT_EQ(oQuery.Compile(&oLayer, pszBad), ZEKERR_CORRUPT_DATA);
        EXPECT_GE(oErrors.size(), 1u);
        EXPECT_EQ(oQuery.GetSWQExpr(), nullptr);
        EXPECT_FALSE(oQuery.Evaluate(&oFeature));
        EXPECT_EQ(oQuery.GetUsedFields(), nullptr);
    }

    /* Without checking, the compiler refuses everything. */
    SqlErrors oErrors;
    EXPECT_EQ(oQuery.Compile(&oLayer, "i = 1", FALSE), ZEKERR_CORRUPT_DATA);
}

TEST(FeatureQuery, FIDColumnAlias)
{
    QueryLayer oLayer;
    oLayer.m_osFIDColumn = "OBJECTID";
    ZEKFeature oFeature(oLayer.GetLayerDefn());
    oFeature.SetFID(5);

    ZEKFeatureQuery oQuery;
    ASSERT_EQ(oQuery.Compile(&oLayer, "OBJECTID = 5"), ZEKERR_NONE);
    EXPECT_TRUE(oQuery.Evaluate(&oFeature));
    char **papszUsed = oQuery.GetUsedFields();
    ASSERT_EQ(QSLCount(papszUsed), 1);
    EXPECT_STREQ(papszUsed[0], "FID");
    QSLDestroy(papszUsed);

    /* Only a 64-bit alias reads a FID beyond 32 bits. */
    oFeature.SetFID(4294967301LL);
    {
        SqlErrors oErrors;
        EXPECT_FALSE(oQuery.Evaluate(&oFeature));
    }
    ASSERT_EQ(oLayer.SetMetadataItem("ZLMD_FID64", "yes"), QE_None);
    ASSERT_EQ(oQuery.Compile(&oLayer, "OBJECTID = 5"), ZEKERR_NONE);
    EXPECT_FALSE(oQuery.Evaluate(&oFeature));
    ASSERT_EQ(oQuery.Compile(&oLayer, "OBJECTID = 4294967301"), ZEKERR_NONE);
    EXPECT_TRUE(oQuery.Evaluate(&oFeature));

    /* Against the definition alone there is no alias. */
    SqlErrors oErrors;
    EXPECT_EQ(oQuery.Compile(oLayer.GetLayerDefn(), "OBJECTID = 5"),
              ZEKERR_CORRUPT_DATA);

    /* A FID column named FID adds nothing. */
    oLayer.m_osFIDColumn = "fid";
    EXPECT_EQ(oQuery.Compile(&oLayer, "FID = 5"), ZEKERR_NONE);
}

TEST(FeatureQuery, GeometryColumns)
{
    PlainLayer oLayer("g", wkbPoint);
    oLayer.AddField("x", ZFTInteger);
    ZEKGeomFieldDefn oSecond("other", wkbPoint);
    oLayer.GetLayerDefn()->AddGeomFieldDefn(&oSecond);

    ZEKFeature oFeature(oLayer.GetLayerDefn());
    oFeature.SetGeomFieldDirectly(1, new ZEKPoint(1, 1));

    ZEKFeatureQuery oQuery;
    /* The unnamed first geometry field answers to a name of its own. */
    ASSERT_EQ(oQuery.Compile(&oLayer, "\"_zek_geometry_\" IS NULL"),
              ZEKERR_NONE);
    EXPECT_TRUE(oQuery.Evaluate(&oFeature));
    ASSERT_EQ(oQuery.Compile(&oLayer, "other IS NULL"), ZEKERR_NONE);
    EXPECT_FALSE(oQuery.Evaluate(&oFeature));
    /* A geometry column gives no field name. */
    EXPECT_EQ(oQuery.GetUsedFields(), nullptr);
}

TEST(FeatureQuery, UsedFields)
{
    QueryLayer oLayer;
    const struct
    {
        const char *pszExpr;
        std::vector<std::string> aosNames;
    } asCases[] = {
        {"I = 1 AND i = 2", {"i"}},
        {"i > 1 AND ZEK_STYLE IS NULL", {"i", "ZEK_STYLE"}},
        {"s LIKE 'a%' OR r IN (1, 2) OR FID = 3", {"s", "r", "FID"}},
        {"CAST(big AS float) > ZEK_GEOM_AREA", {"big", "ZEK_GEOM_AREA"}},
        {"1 = 1", {}},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszExpr);
        ZEKFeatureQuery oQuery;
        ASSERT_EQ(oQuery.Compile(&oLayer, sCase.pszExpr), ZEKERR_NONE);
        char **papszUsed = oQuery.GetUsedFields();
        std::vector<std::string> aosUsed;
        for (char **papszIter = papszUsed; papszIter && *papszIter;
             ++papszIter)
            aosUsed.emplace_back(*papszIter);
        QSLDestroy(papszUsed);
        EXPECT_EQ(aosUsed, sCase.aosNames);
    }
}

/* ------------------------------------------------------------------------ */
/*      Index path                                                          */
/* ------------------------------------------------------------------------ */

/* An index of one field held in memory; keys compared in the field's
 * type. */
class MemoryAttrIndex final : public ZEKAttrIndex
{
    ZEKFieldType m_eType;
    std::multimap<std::string, VIntBig> m_oEntries{};

    std::string Key(const ZEKField *psKey) const
    {
        switch (m_eType)
        {
            case ZFTInteger:
                return std::to_string(psKey->Integer);
            case ZFTInteger64:
                return std::to_string(psKey->Integer64);
            case ZFTReal:
                return QOXOPrintf("%.17g", psKey->Real);
            default:
                return psKey->String;
        }
    }

  public:
    explicit MemoryAttrIndex(ZEKFieldType eType) : m_eType(eType)
    {
    }
    std::vector<std::string> m_aosLookups{};

    VIntBig FindFirst(const ZEKField *psKey) override
    {
        auto oIter = m_oEntries.find(Key(psKey));
        return oIter == m_oEntries.end() ? -1 : oIter->second;
    }
    using ZEKAttrIndex::FindAll;
    VIntBig *FindAll(const ZEKField *psKey, VIntBig *panList, int *pnCount,
                     int *pnLength) override
    {
        const std::string osKey = Key(psKey);
        m_aosLookups.push_back(osKey);
        if (panList == nullptr)
        {
            *pnCount = 0;
            *pnLength = 0;
        }
        auto oRange = m_oEntries.equal_range(osKey);
        for (auto oIter = oRange.first; oIter != oRange.second; ++oIter)
        {
            if (*pnCount + 1 >= *pnLength)
            {
                *pnLength = *pnLength * 2 + 10;
                panList = static_cast<VIntBig *>(
                    QOXRealloc(panList, sizeof(VIntBig) * *pnLength));
            }
            panList[(*pnCount)++] = oIter->second;
        }
        if (panList == nullptr)
        {
            *pnLength = 1;
            panList = static_cast<VIntBig *>(QOXMalloc(sizeof(VIntBig)));
        }
        panList[*pnCount] = -1;
        return panList;
    }
    ZEKErrorCode AddKey(const ZEKField *psKey, VIntBig nFID) override
    {
        m_oEntries.emplace(Key(psKey), nFID);
        return ZEKERR_NONE;
    }
    ZEKErrorCode RemoveKey(const ZEKField *, VIntBig) override
    {
        return ZEKERR_UNSUPPORTED_OPERATION;
    }
    ZEKErrorCode RemoveAllKeys() override
    {
        m_oEntries.clear();
        return ZEKERR_NONE;
    }
};

class MemoryLayerAttrIndex final : public ZEKLayerAttrIndex
{
  public:
    std::map<int, std::unique_ptr<MemoryAttrIndex>> m_oIndexes{};

    ZEKErrorCode Attach(const char *, ZEKLayer *poLayer) override
    {
        m_poIndexedLayer = poLayer;
        return ZEKERR_NONE;
    }
    ZEKErrorCode CreateFieldIndex(int iField) override
    {
        m_oIndexes[iField].reset(new MemoryAttrIndex(
            m_poIndexedLayer->GetLayerDefn()->GetFieldDefn(iField)->GetType()));
        return ZEKERR_NONE;
    }
    ZEKErrorCode DropFieldIndex(int iField) override
    {
        return m_oIndexes.erase(iField) ? ZEKERR_NONE : ZEKERR_FAILURE;
    }
    ZEKErrorCode IndexLayerFeatures(int) override
    {
        return ZEKERR_UNSUPPORTED_OPERATION;
    }
    ZEKErrorCode AddFeatureToIndex(ZEKFeature *, int) override
    {
        return ZEKERR_UNSUPPORTED_OPERATION;
    }
    ZEKErrorCode RemoveFeatureFromIndex(ZEKFeature *) override
    {
        return ZEKERR_UNSUPPORTED_OPERATION;
    }
    ZEKAttrIndex *GetIndexOfField(int iField) override
    {
        auto oIter = m_oIndexes.find(iField);
        return oIter == m_oIndexes.end() ? nullptr : oIter->second.get();
    }
};

class FeatureQueryIndex : public ::testing::Test
{
  protected:
    QueryLayer m_oLayer{};
    MemoryLayerAttrIndex *m_poSet = nullptr;

    void SetUp() override
    {
        m_poSet = new MemoryLayerAttrIndex();
        m_poSet->Attach(nullptr, &m_oLayer);
        m_oLayer.SetIndexSet(m_poSet);
        /* i: 1 -> 7, 3; 2 -> 5; 3 -> 9. r: 1.5 -> 3, 4. s: "a" -> 2, 3. */
        AddKeys(0, {{"1", {7, 3}}, {"2", {5}}, {"3", {9}}});
        AddKeys(3, {{"1.5", {3, 4}}});
        AddKeys(4, {{"a", {2, 3}}});
        AddKeys(2, {{"5000000000", {8}}});
    }

    void AddKeys(int iField,
                 const std::vector<std::pair<std::string, std::vector<VIntBig>>>
                     &aoKeys)
    {
        m_poSet->CreateFieldIndex(iField);
        ZEKAttrIndex *poIndex = m_poSet->GetIndexOfField(iField);
        const ZEKFieldType eType =
            m_oLayer.GetLayerDefn()->GetFieldDefn(iField)->GetType();
        for (const auto &oKey : aoKeys)
        {
            for (const VIntBig nFID : oKey.second)
            {
                ZEKField sKey;
                memset(&sKey, 0, sizeof(sKey));
                if (eType == ZFTInteger)
                    sKey.Integer = atoi(oKey.first.c_str());
                else if (eType == ZFTInteger64)
                    sKey.Integer64 = atoll(oKey.first.c_str());
                else if (eType == ZFTReal)
                    sKey.Real = QOXAtof(oKey.first.c_str());
                else
                    sKey.String = const_cast<char *>(oKey.first.c_str());
                poIndex->AddKey(&sKey, nFID);
            }
        }
    }

    /* The FIDs the indexes give, or {-2} when they cannot answer. */
    std::vector<VIntBig> FromIndex(const char *pszExpr, bool bUsable = true)
    {
        ZEKFeatureQuery oQuery;
        SqlErrors oErrors;
        EXPECT_EQ(oQuery.Compile(&m_oLayer, pszExpr), ZEKERR_NONE)
            << oErrors.all();
        EXPECT_EQ(oQuery.CanUseIndex(&m_oLayer) != 0, bUsable);
        ZEKErrorCode eErr = ZEKERR_FAILURE;
        VIntBig *panFIDs = oQuery.EvaluateAgainstIndices(&m_oLayer, &eErr);
        EXPECT_EQ(eErr, ZEKERR_NONE);
        EXPECT_EQ(oErrors.size(), 0u) << oErrors.all();
        if (panFIDs == nullptr)
            return {-2};
        std::vector<VIntBig> anFIDs;
        for (VIntBig *panIter = panFIDs; *panIter != -1; ++panIter)
            anFIDs.push_back(*panIter);
        VUQFree(panFIDs);
        return anFIDs;
    }
};

using V = std::vector<VIntBig>;

TEST_F(FeatureQueryIndex, EqualityAndIn)
{
    EXPECT_EQ(FromIndex("i = 1"), (V{3, 7}));
    EXPECT_EQ(FromIndex("i = 4"), (V{}));
    EXPECT_EQ(FromIndex("i IN (1, 2)"), (V{3, 5, 7}));
    /* A key listed twice contributes twice. */
    EXPECT_EQ(FromIndex("i IN (2, 2)"), (V{5, 5}));
    EXPECT_EQ(FromIndex("r = 1.5"), (V{3, 4}));
    EXPECT_EQ(FromIndex("r = 1.25"), (V{}));
    EXPECT_EQ(FromIndex("s = 'a'"), (V{2, 3}));
    EXPECT_EQ(FromIndex("s IN ('b', 'a')"), (V{2, 3}));
    EXPECT_EQ(FromIndex("big = 5000000000"), (V{8}));
    /* A float constant on an integer field looks up its integral value. */
    EXPECT_EQ(FromIndex("i = 2.0"), (V{5}));
}

TEST_F(FeatureQueryIndex, AndOr)
{
    EXPECT_EQ(FromIndex("i = 1 OR s = 'a'"), (V{2, 3, 7}));
    EXPECT_EQ(FromIndex("i = 1 AND s = 'a'"), (V{3}));
    /* Heads that differ at the start still meet later on. */
    EXPECT_EQ(FromIndex("i = 2 OR i = 1 AND r = 1.5"), (V{3, 5}));
    EXPECT_EQ(FromIndex("(i = 1 OR i = 3) AND (r = 1.5 OR s = 'a')"), (V{3}));
    EXPECT_EQ(FromIndex("i IN (1, 3) AND (i = 3 OR i = 2)"), (V{9}));
    EXPECT_EQ(FromIndex("i = 2 AND s = 'a'"), (V{}));
    EXPECT_EQ(FromIndex("i = 2 OR i = 3 OR s = 'zz'"), (V{5, 9}));
}

TEST_F(FeatureQueryIndex, NotAnswerable)
{
    /* Not usable: scans instead. */
    for (const char *pszExpr :
         {"i > 1", "i <> 1", "NOT (i = 1)", "1 = i", "i = 1 OR day = '2020/01/01'",
          "i = 1 AND flag = 1", "i + 0 = 1", "s LIKE 'a'", "FID = 3",
          "i IN (1, i)", "i BETWEEN 1 AND 2", "i IS NULL"})
    {
        SCOPED_TRACE(pszExpr);
        EXPECT_EQ(FromIndex(pszExpr, false), (V{-2}));
    }

    /* Usable in form, but the constant cannot match what a scan would:
     * the indexes decline and the caller scans. */
    for (const char *pszExpr :
         {"i = 1.5", "i = 4294967297", "i IN (1, 2.5)", "r = NULL",
          "i = NULL", "s = NULL"})
    {
        SCOPED_TRACE(pszExpr);
        ZEKFeatureQuery oQuery;
        SqlErrors oErrors;
        if (oQuery.Compile(&m_oLayer, pszExpr) != ZEKERR_NONE)
            continue; /* the dialect refuses it already */
        ZEKErrorCode eErr = ZEKERR_FAILURE;
        VIntBig *panFIDs = oQuery.EvaluateAgainstIndices(&m_oLayer, &eErr);
        EXPECT_EQ(panFIDs, nullptr);
        EXPECT_EQ(eErr, ZEKERR_NONE);
        VUQFree(panFIDs);
    }

    /* No index set at all. */
    QueryLayer oBare;
    ZEKFeatureQuery oQuery;
    ASSERT_EQ(oQuery.Compile(&oBare, "i = 1"), ZEKERR_NONE);
    EXPECT_FALSE(oQuery.CanUseIndex(&oBare));
    EXPECT_EQ(oQuery.EvaluateAgainstIndices(&oBare, nullptr), nullptr);
}

}  // namespace
