// The built-in attribute index set: its definition file, its life cycle
// and the lookups of its field indexes, over an in-memory stand-in for the
// .ind file storage.
#include "layer_test_helpers.h"

#include "qox_minixml.h"
#include "qox_vuq.h"
#include "zek_attrind.h"
#include "zek_miattrind_p.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

/* ------------------------------------------------------------------------ */
/*      In-memory .ind storage                                              */
/* ------------------------------------------------------------------------ */

struct MemIndex
{
    ZEKMIINDKeyKind eKind;
    int nKeySize;
    std::vector<std::pair<std::string, int32_t>> aoEntries{};
};

/* The contents of every .ind "file" by path; the file itself is a marker
 * in the virtual file system so that existence and deletion show. */
std::map<std::string, std::vector<MemIndex>> &Files()
{
    static std::map<std::string, std::vector<MemIndex>> oFiles;
    return oFiles;
}

bool g_bFailOpenForUpdate = false;

class MemINDStorage final : public ZEKMIINDStorage
{
    std::string m_osPath{};
    bool m_bOpen = false;
    std::string m_osKey{};
    size_t m_iCursor = 0;

    std::vector<MemIndex> *Indexes()
    {
        return m_bOpen ? &Files()[m_osPath] : nullptr;
    }

  public:
    int Open(const char *pszPath, const char *pszAccess, bool) override
    {
        VUQStatRecord sStat;
        const bool bExists = VUQStatL(pszPath, &sStat) == 0;
        if (EQUAL(pszAccess, "w+"))
        {
            VUQLFILE *fp = VUQFOpenL(pszPath, "wb");
            if (fp == nullptr)
                return -1;
            VUQFCloseL(fp);
            Files()[pszPath].clear();
        }
        else if (!bExists || (g_bFailOpenForUpdate && EQUAL(pszAccess, "r+")))
        {
            return -1;
        }
        m_osPath = pszPath;
        m_bOpen = true;
        return 0;
    }
    int Close() override
    {
        m_bOpen = false;
        return 0;
    }
    int CreateIndex(ZEKMIINDKeyKind eKind, int nKeySize) override
    {
        auto *paoIndexes = Indexes();
        if (paoIndexes == nullptr)
            return -1;
        paoIndexes->push_back({eKind, nKeySize});
        return static_cast<int>(paoIndexes->size());
    }
    const unsigned char *BuildKey(int, int32_t nValue) override
    {
        m_osKey = "i" + std::to_string(nValue);
        return reinterpret_cast<const unsigned char *>(m_osKey.c_str());
    }
    const unsigned char *BuildKey(int, double dfValue) override
    {
        m_osKey = "r" + QOXOPrintf("%.17g", dfValue);
        return reinterpret_cast<const unsigned char *>(m_osKey.c_str());
    }
    const unsigned char *BuildKey(int, const char *pszValue) override
    {
        m_osKey = std::string("s") + pszValue;
        return reinterpret_cast<const unsigned char *>(m_osKey.c_str());
    }
    int32_t FindFirst(int iIndex, const unsigned char *pabyKey) override
    {
        m_iCursor = 0;
        return FindNext(iIndex, pabyKey);
    }
    int32_t FindNext(int iIndex, const unsigned char *pabyKey) override
    {
        const auto &oIndex = (*Indexes())[iIndex - 1];
        const std::string osKey(reinterpret_cast<const char *>(pabyKey));
        while (m_iCursor < oIndex.aoEntries.size())
        {
            const auto &oEntry = oIndex.aoEntries[m_iCursor++];
            if (oEntry.first == osKey)
                return oEntry.second;
        }
        return 0;
    }
    int AddEntry(int iIndex, const unsigned char *pabyKey,
                 int32_t nRecordNo) override
    {
        (*Indexes())[iIndex - 1].aoEntries.emplace_back(
            reinterpret_cast<const char *>(pabyKey), nRecordNo);
        return 0;
    }
};

ZEKMIINDStorage *NewMemStorage()
{
    return new MemINDStorage();
}

std::string ReadText(const std::string &osPath)
{
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "rb");
    if (fp == nullptr)
        return "<missing>";
    std::string osText;
    char achBuf[1024];
    size_t nRead;
    while ((nRead = VUQFReadL(achBuf, 1, sizeof(achBuf), fp)) > 0)
        osText.append(achBuf, nRead);
    VUQFCloseL(fp);
    return osText;
}

void WriteText(const std::string &osPath, const std::string &osText)
{
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    VUQFWriteL(osText.data(), 1, osText.size(), fp);
    VUQFCloseL(fp);
}

bool Exists(const std::string &osPath)
{
    VUQStatRecord sStat;
    return VUQStatL(osPath.c_str(), &sStat) == 0;
}

/* ------------------------------------------------------------------------ */
/*      Fixture                                                             */
/* ------------------------------------------------------------------------ */

class MIAttrIndex : public ::testing::Test
{
  protected:
    ZEKMIINDStorageFactory m_pfnOld = nullptr;
    std::string m_osDir{};

    void SetUp() override
    {
        m_pfnOld = ZEKMISetINDStorageFactory(NewMemStorage);
        g_bFailOpenForUpdate = false;
        m_osDir = std::string("/vuqmem/miattrind_") +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        VUQMkdir(m_osDir.c_str(), 0755);
    }
    void TearDown() override
    {
        ZEKMISetINDStorageFactory(m_pfnOld);
        VUQRmdirRecursive(m_osDir.c_str());
        Files().clear();
    }

    std::string Path(const char *pszName) const
    {
        return m_osDir + "/" + pszName;
    }

    /* i integer, r real, s string of width 0, w string of width 12, b
     * 64-bit, d date; FIDs 0 .. nFeatures-1 with i = FID % 3. */
    static std::unique_ptr<PlainLayer> MakeLayer(int nFeatures = 0)
    {
        std::unique_ptr<PlainLayer> poLayer(new PlainLayer("pts", wkbNone));
        poLayer->AddField("i", ZFTInteger);
        poLayer->AddField("r", ZFTReal);
        poLayer->AddField("s", ZFTString);
        poLayer->AddField("w", ZFTString, ZFSTNone, 12);
        poLayer->AddField("b", ZFTInteger64);
        poLayer->AddField("d", ZFTDate);
        for (int n = 0; n < nFeatures; n++)
        {
            ZEKFeature *poFeature = poLayer->NewFeature(n);
            poFeature->SetField(0, n % 3);
            poFeature->SetField(1, n * 0.5);
            if (n % 2 == 0)
                poFeature->SetField(2, "even");
            poLayer->Store(poFeature);
        }
        return poLayer;
    }
};

std::vector<VIntBig> All(ZEKAttrIndex *poIndex, const ZEKField &sKey)
{
    VIntBig *panFIDs = poIndex->FindAll(&sKey);
    std::vector<VIntBig> anFIDs;
    if (panFIDs == nullptr)
        return {-2};
    for (VIntBig *p = panFIDs; *p != -1; ++p)
        anFIDs.push_back(*p);
    VUQFree(panFIDs);
    return anFIDs;
}

ZEKField IntKey(int n)
{
    ZEKField sKey;
    memset(&sKey, 0, sizeof(sKey));
    sKey.Integer = n;
    return sKey;
}

/* ------------------------------------------------------------------------ */
/*      Tests                                                               */
/* ------------------------------------------------------------------------ */

TEST_F(MIAttrIndex, CreateIndexFillAndLookUp)
{
    auto poLayer = MakeLayer(60);
    const std::string osData = Path("pts.tab");
    ASSERT_EQ(poLayer->InitializeIndexSupport(osData.c_str()), ZEKERR_NONE);
    ZEKLayerAttrIndex *poSet = poLayer->GetIndex();
    ASSERT_NE(poSet, nullptr);
    /* Nothing touched before the first index. */
    EXPECT_FALSE(Exists(Path("pts.ind")));
    EXPECT_FALSE(Exists(Path("pts.idm")));

    ASSERT_EQ(poSet->CreateFieldIndex(0), ZEKERR_NONE);
    EXPECT_TRUE(Exists(Path("pts.ind")));
    ASSERT_EQ(Files()[Path("pts.ind")].size(), 1u);
    EXPECT_EQ(Files()[Path("pts.ind")][0].eKind, ZEK_MI_KEY_INTEGER);
    ASSERT_EQ(poSet->IndexLayerFeatures(0), ZEKERR_NONE);

    ZEKAttrIndex *poIndex = poSet->GetIndexOfField(0);
    ASSERT_NE(poIndex, nullptr);
    EXPECT_EQ(poSet->GetIndexOfField(1), nullptr);

    /* Twenty features have i = 1; identifiers are record numbers - 1. */
    const std::vector<VIntBig> anOnes = All(poIndex, IntKey(1));
    ASSERT_EQ(anOnes.size(), 20u);
    for (size_t k = 0; k < anOnes.size(); k++)
        EXPECT_EQ(anOnes[k], static_cast<VIntBig>(3 * k + 1));
    const ZEKField sTwo = IntKey(2);
    EXPECT_EQ(poIndex->FindFirst(&sTwo), 2);
    const ZEKField sNone = IntKey(7);
    EXPECT_EQ(poIndex->FindFirst(&sNone), -1);
    EXPECT_EQ(All(poIndex, sNone), (std::vector<VIntBig>{}));
    EXPECT_EQ(Files()[Path("pts.ind")][0].aoEntries[0].second, 1);

    /* The filter goes through the index. */
    ZEKFeatureQuery oQuery;
    ASSERT_EQ(oQuery.Compile(poLayer.get(), "i IN (2, 0) AND i = 2"),
              ZEKERR_NONE);
    EXPECT_TRUE(oQuery.CanUseIndex(poLayer.get()));
    VIntBig *panFIDs = oQuery.EvaluateAgainstIndices(poLayer.get(), nullptr);
    ASSERT_NE(panFIDs, nullptr);
    int nCount = 0;
    while (panFIDs[nCount] != -1)
    {
        EXPECT_EQ(panFIDs[nCount] % 3, 2);
        nCount++;
    }
    EXPECT_EQ(nCount, 20);
    VUQFree(panFIDs);

    /* Strings of width 0 get 64-byte keys; of width 12, 12. */
    ASSERT_EQ(poSet->CreateFieldIndex(2), ZEKERR_NONE);
    ASSERT_EQ(poSet->CreateFieldIndex(3), ZEKERR_NONE);
    ASSERT_EQ(poSet->CreateFieldIndex(1), ZEKERR_NONE);
    const auto &aoIndexes = Files()[Path("pts.ind")];
    ASSERT_EQ(aoIndexes.size(), 4u);
    EXPECT_EQ(aoIndexes[1].eKind, ZEK_MI_KEY_CHAR);
    EXPECT_EQ(aoIndexes[1].nKeySize, 64);
    EXPECT_EQ(aoIndexes[2].nKeySize, 12);
    EXPECT_EQ(aoIndexes[3].eKind, ZEK_MI_KEY_FLOAT);
    EXPECT_EQ(aoIndexes[3].nKeySize, 0);

    /* Unset and NULL values are not indexed. */
    ASSERT_EQ(poSet->IndexLayerFeatures(2), ZEKERR_NONE);
    ZEKField sEven;
    sEven.String = const_cast<char *>("even");
    EXPECT_EQ(All(poSet->GetIndexOfField(2), sEven).size(), 30u);
    EXPECT_EQ(aoIndexes[1].aoEntries.size(), 30u);
}

TEST_F(MIAttrIndex, DefinitionFileRoundTrip)
{
    const std::string osData = Path("roads.shp");
    {
        auto poLayer = MakeLayer(6);
        ASSERT_EQ(poLayer->InitializeIndexSupport(osData.c_str()),
                  ZEKERR_NONE);
        ZEKLayerAttrIndex *poSet = poLayer->GetIndex();
        ASSERT_EQ(poSet->CreateFieldIndex(3), ZEKERR_NONE);
        ASSERT_EQ(poSet->CreateFieldIndex(0), ZEKERR_NONE);
        ASSERT_EQ(poSet->IndexLayerFeatures(-1), ZEKERR_NONE);
    }

    const std::string osText = ReadText(Path("roads.idm"));
    EXPECT_EQ(osText.find("<?xml"), std::string::npos);
    std::unique_ptr<QOXXMLNode, decltype(&QOXDestroyXMLNode)> poTree(
        QOXParseXMLString(osText.c_str()), QOXDestroyXMLNode);
    ASSERT_NE(poTree, nullptr) << osText;
    EXPECT_STREQ(poTree->pszValue, "ZEKMILayerAttrIndex");
    EXPECT_STREQ(QOXGetXMLValue(poTree.get(), "MIIDFilename", ""),
                 "roads.ind");
    std::vector<std::string> aosEntries;
    for (QOXXMLNode *psChild = poTree->psFirstChild; psChild;
         psChild = psChild->psNextSibling)
    {
        if (EQUAL(psChild->pszValue, "ZEKMIAttrIndex"))
            aosEntries.push_back(
                std::string(QOXGetXMLValue(psChild, "FieldIndex", "")) + "/" +
                QOXGetXMLValue(psChild, "FieldName", "") + "/" +
                QOXGetXMLValue(psChild, "IndexIndex", ""));
    }
    EXPECT_EQ(aosEntries, (std::vector<std::string>{"3/w/1", "0/i/2"}));

    /* A new layer over the same file finds both indexes and their keys. */
    auto poLayer = MakeLayer(6);
    ASSERT_EQ(poLayer->InitializeIndexSupport(osData.c_str()), ZEKERR_NONE);
    ZEKLayerAttrIndex *poSet = poLayer->GetIndex();
    ASSERT_NE(poSet->GetIndexOfField(0), nullptr);
    ASSERT_NE(poSet->GetIndexOfField(3), nullptr);
    EXPECT_EQ(All(poSet->GetIndexOfField(0), IntKey(0)),
              (std::vector<VIntBig>{0, 3}));

    /* Loaded read-only: a new index reopens the file for update. */
    ASSERT_EQ(poSet->CreateFieldIndex(1), ZEKERR_NONE);
    EXPECT_EQ(Files()[Path("roads.ind")].size(), 3u);
    EXPECT_NE(ReadText(Path("roads.idm")).find("<FieldName>r</FieldName>"),
              std::string::npos);
}

TEST_F(MIAttrIndex, CreationRefusals)
{
    auto poLayer = MakeLayer(3);
    ASSERT_EQ(poLayer->InitializeIndexSupport(Path("a.tab").c_str()),
              ZEKERR_NONE);
    ZEKLayerAttrIndex *poSet = poLayer->GetIndex();
    ASSERT_EQ(poSet->CreateFieldIndex(0), ZEKERR_NONE);
    const std::string osBefore = ReadText(Path("a.idm"));

    {
        SqlErrors oErrors;
        EXPECT_EQ(poSet->CreateFieldIndex(0), ZEKERR_FAILURE);
        EXPECT_EQ(oErrors.single(),
                  "It seems we already have an index for field 0/i\nof layer "
                  "pts.");
        EXPECT_EQ(oErrors[0].no, QOXE_Generic);
    }
    EXPECT_EQ(ReadText(Path("a.idm")), osBefore);

    for (const int iField : {4, 5})
    {
        SqlErrors oErrors;
        EXPECT_EQ(poSet->CreateFieldIndex(iField), ZEKERR_FAILURE);
        EXPECT_EQ(oErrors.single(),
                  std::string("Indexing not support for the field type of "
                              "field ") +
                      (iField == 4 ? "b" : "d") + ".");
    }
    EXPECT_EQ(ReadText(Path("a.idm")), osBefore);

    {
        SqlErrors oErrors;
        EXPECT_EQ(poSet->DropFieldIndex(1), ZEKERR_FAILURE);
        EXPECT_EQ(oErrors.single(),
                  "DROP INDEX on field (r) that doesn't have an index.");
    }

    /* A feature without identifier. */
    ZEKFeature oFeature(poLayer->GetLayerDefn());
    oFeature.SetField(0, 1);
    {
        SqlErrors oErrors;
        EXPECT_EQ(poSet->AddFeatureToIndex(&oFeature), ZEKERR_FAILURE);
        EXPECT_EQ(oErrors.single(), "Attempt to index feature with no FID.");
    }
    oFeature.SetFID(2147483647);
    EXPECT_EQ(poSet->AddFeatureToIndex(&oFeature), ZEKERR_FAILURE);
    oFeature.SetFID(77);
    EXPECT_EQ(poSet->AddFeatureToIndex(&oFeature), ZEKERR_NONE);
    EXPECT_EQ(All(poSet->GetIndexOfField(0), IntKey(1)),
              (std::vector<VIntBig>{77}));

    EXPECT_EQ(poSet->RemoveFeatureFromIndex(&oFeature),
              ZEKERR_UNSUPPORTED_OPERATION);
    const ZEKField sKey = IntKey(1);
    EXPECT_EQ(poSet->GetIndexOfField(0)->RemoveKey(&sKey, 77),
              ZEKERR_UNSUPPORTED_OPERATION);
    EXPECT_EQ(poSet->GetIndexOfField(0)->RemoveAllKeys(),
              ZEKERR_UNSUPPORTED_OPERATION);
    EXPECT_EQ(poSet->GetIndexOfField(0)->AddKey(nullptr, 1), ZEKERR_FAILURE);
}

TEST_F(MIAttrIndex, ReopenForUpdateFails)
{
    {
        auto poLayer = MakeLayer();
        ASSERT_EQ(poLayer->InitializeIndexSupport(Path("u.tab").c_str()),
                  ZEKERR_NONE);
        ASSERT_EQ(poLayer->GetIndex()->CreateFieldIndex(0), ZEKERR_NONE);
    }
    auto poLayer = MakeLayer();
    ASSERT_EQ(poLayer->InitializeIndexSupport(Path("u.tab").c_str()),
              ZEKERR_NONE);
    g_bFailOpenForUpdate = true;
    SqlErrors oErrors;
    EXPECT_EQ(poLayer->GetIndex()->CreateFieldIndex(1), ZEKERR_FAILURE);
    EXPECT_EQ(oErrors.single(),
              "Failed to open " + Path("u.ind") + " as write-only.");
    /* Still usable for reading. */
    EXPECT_EQ(All(poLayer->GetIndex()->GetIndexOfField(0), IntKey(0)),
              (std::vector<VIntBig>{}));
}

TEST_F(MIAttrIndex, DropIndexes)
{
    {
        auto poLayer = MakeLayer(3);
        ASSERT_EQ(poLayer->InitializeIndexSupport(Path("d.tab").c_str()),
                  ZEKERR_NONE);
        ZEKLayerAttrIndex *poSet = poLayer->GetIndex();
        ASSERT_EQ(poSet->CreateFieldIndex(0), ZEKERR_NONE);
        ASSERT_EQ(poSet->CreateFieldIndex(2), ZEKERR_NONE);

        /* One of two: the definition keeps the other. */
        ASSERT_EQ(poSet->DropFieldIndex(0), ZEKERR_NONE);
        const std::string osText = ReadText(Path("d.idm"));
        EXPECT_EQ(osText.find("<FieldName>i</FieldName>"), std::string::npos);
        EXPECT_NE(osText.find("<FieldName>s</FieldName>"), std::string::npos);
        EXPECT_EQ(poSet->GetIndexOfField(0), nullptr);

        /* The last: the definition goes at once, the .ind file with the
         * layer. */
        ASSERT_EQ(poSet->DropFieldIndex(2), ZEKERR_NONE);
        EXPECT_FALSE(Exists(Path("d.idm")));
        EXPECT_TRUE(Exists(Path("d.ind")));
    }
    EXPECT_FALSE(Exists(Path("d.ind")));

    /* A new index after the last drop keeps the .ind file. */
    {
        auto poLayer = MakeLayer(3);
        ASSERT_EQ(poLayer->InitializeIndexSupport(Path("e.tab").c_str()),
                  ZEKERR_NONE);
        ZEKLayerAttrIndex *poSet = poLayer->GetIndex();
        ASSERT_EQ(poSet->CreateFieldIndex(0), ZEKERR_NONE);
        ASSERT_EQ(poSet->DropFieldIndex(0), ZEKERR_NONE);
        ASSERT_EQ(poSet->CreateFieldIndex(1), ZEKERR_NONE);
    }
    EXPECT_TRUE(Exists(Path("e.ind")));
    EXPECT_TRUE(Exists(Path("e.idm")));
}

TEST_F(MIAttrIndex, LoadingDefinitions)
{
    /* An .ind file to point at. */
    {
        auto poLayer = MakeLayer(3);
        ASSERT_EQ(poLayer->InitializeIndexSupport(Path("c.tab").c_str()),
                  ZEKERR_NONE);
        ASSERT_EQ(poLayer->GetIndex()->CreateFieldIndex(0), ZEKERR_NONE);
        ASSERT_EQ(poLayer->GetIndex()->IndexLayerFeatures(0), ZEKERR_NONE);
    }

    /* Entries without a number, or for a field the layer lacks, are
     * skipped with a warning; the others load. */
    WriteText(Path("c.idm"),
              "<ZEKMILayerAttrIndex><MIIDFilename>c.ind</MIIDFilename>"
              "<ZEKMIAttrIndex><FieldIndex>1</FieldIndex></ZEKMIAttrIndex>"
              "<ZEKMIAttrIndex><IndexIndex>1</IndexIndex></ZEKMIAttrIndex>"
              "<ZEKMIAttrIndex><FieldIndex>42</FieldIndex>"
              "<IndexIndex>1</IndexIndex></ZEKMIAttrIndex>"
              "<zekmiattrindex><FieldIndex>0</FieldIndex>"
              "<IndexIndex>1</IndexIndex></zekmiattrindex>"
              "</ZEKMILayerAttrIndex>");
    {
        auto poLayer = MakeLayer(3);
        SqlErrors oErrors;
        ASSERT_EQ(poLayer->InitializeIndexSupport(Path("c.tab").c_str()),
                  ZEKERR_NONE);
        ASSERT_EQ(oErrors.size(), 3u) << oErrors.all();
        for (size_t k = 0; k < 3; k++)
        {
            EXPECT_EQ(oErrors[k].type, QE_Warning);
            EXPECT_EQ(oErrors[k].msg, "Skipping corrupt ZEKMIAttrIndex entry.");
        }
        EXPECT_EQ(poLayer->GetIndex()->GetIndexOfField(1), nullptr);
        ASSERT_NE(poLayer->GetIndex()->GetIndexOfField(0), nullptr);
        EXPECT_EQ(All(poLayer->GetIndex()->GetIndexOfField(0), IntKey(2)),
                  (std::vector<VIntBig>{2}));
    }

    /* The .ind file named by the definition is missing. */
    WriteText(Path("m.idm"),
              "<ZEKMILayerAttrIndex><MIIDFilename>m.ind</MIIDFilename>"
              "</ZEKMILayerAttrIndex>");
    {
        auto poLayer = MakeLayer();
        SqlErrors oErrors;
        EXPECT_EQ(poLayer->InitializeIndexSupport(Path("m.tab").c_str()),
                  ZEKERR_FAILURE);
        EXPECT_EQ(oErrors.single(),
                  "Failed to open index file " + Path("m.ind") + ".");
        EXPECT_EQ(oErrors[0].no, QOXE_CannotOpen);
        EXPECT_EQ(poLayer->GetIndex(), nullptr);
    }

    /* Not XML, or too large. */
    WriteText(Path("x.idm"), "<ZEKMILayerAttrIndex>");
    WriteText(Path("big.idm"), std::string(10 * 1024 * 1024 + 1, ' '));
    for (const char *pszData : {"x.tab", "big.tab"})
    {
        auto poLayer = MakeLayer();
        SqlErrors oErrors;
        EXPECT_EQ(poLayer->InitializeIndexSupport(Path(pszData).c_str()),
                  ZEKERR_FAILURE)
            << pszData;
        EXPECT_EQ(poLayer->GetIndex(), nullptr);
    }
    VUQUnlink(Path("big.idm").c_str());
}

TEST_F(MIAttrIndex, InlineDefinition)
{
    {
        auto poLayer = MakeLayer(4);
        ASSERT_EQ(poLayer->InitializeIndexSupport(Path("in.tab").c_str()),
                  ZEKERR_NONE);
        ASSERT_EQ(poLayer->GetIndex()->CreateFieldIndex(0), ZEKERR_NONE);
        ASSERT_EQ(poLayer->GetIndex()->IndexLayerFeatures(0), ZEKERR_NONE);
    }
    const std::string osInline =
        "<zekmilayerattrindex><MIIDFilename>" + Path("in.ind") +
        "</MIIDFilename><ZEKMIAttrIndex><FieldIndex>0</FieldIndex>"
        "<IndexIndex>1</IndexIndex></ZEKMIAttrIndex></zekmilayerattrindex>";
    auto poLayer = MakeLayer(4);
    ASSERT_EQ(poLayer->InitializeIndexSupport(osInline.c_str()), ZEKERR_NONE);
    ZEKLayerAttrIndex *poSet = poLayer->GetIndex();
    ASSERT_NE(poSet->GetIndexOfField(0), nullptr);
    EXPECT_EQ(All(poSet->GetIndexOfField(0), IntKey(0)),
              (std::vector<VIntBig>{0, 3}));
    /* Nothing to save in the inline form. */
    ASSERT_EQ(poSet->CreateFieldIndex(2), ZEKERR_NONE);
    EXPECT_EQ(poSet->Attach(osInline.c_str(), poLayer.get()), ZEKERR_NONE);
}

TEST_F(MIAttrIndex, IndexingFollowsTheLayerFilter)
{
    auto poLayer = MakeLayer(9);
    ASSERT_EQ(poLayer->InitializeIndexSupport(Path("f.tab").c_str()),
              ZEKERR_NONE);
    ASSERT_EQ(poLayer->SetAttributeFilter("FID < 4"), ZEKERR_NONE);
    ZEKLayerAttrIndex *poSet = poLayer->GetIndex();
    ASSERT_EQ(poSet->CreateFieldIndex(0), ZEKERR_NONE);
    ASSERT_EQ(poSet->IndexLayerFeatures(0), ZEKERR_NONE);
    EXPECT_EQ(All(poSet->GetIndexOfField(0), IntKey(0)),
              (std::vector<VIntBig>{0, 3}));
}

TEST_F(MIAttrIndex, SixtyFourBitKeys)
{
    /* 64-bit fields get no index of their own, but a key of one may still
     * be built by an index made for it elsewhere: the low 32 bits, with a
     * warning. */
    auto poLayer = MakeLayer();
    ASSERT_EQ(poLayer->InitializeIndexSupport(Path("k.tab").c_str()),
              ZEKERR_NONE);
    ASSERT_EQ(poLayer->GetIndex()->CreateFieldIndex(0), ZEKERR_NONE);
    WriteText(Path("k.idm"),
              "<ZEKMILayerAttrIndex><MIIDFilename>k.ind</MIIDFilename>"
              "<ZEKMIAttrIndex><FieldIndex>4</FieldIndex>"
              "<IndexIndex>1</IndexIndex></ZEKMIAttrIndex>"
              "</ZEKMILayerAttrIndex>");
    auto poOther = MakeLayer();
    ASSERT_EQ(poOther->InitializeIndexSupport(Path("k.tab").c_str()),
              ZEKERR_NONE);
    ZEKAttrIndex *poIndex = poOther->GetIndex()->GetIndexOfField(4);
    ASSERT_NE(poIndex, nullptr);
    ZEKField sKey;
    sKey.Integer64 = 4294967296LL + 5;
    SqlErrors oErrors;
    EXPECT_EQ(poIndex->AddKey(&sKey, 1), ZEKERR_NONE);
    EXPECT_EQ(oErrors.single(),
              "64bit integer value passed to ZEKMIAttrIndex::BuildKey()");
    EXPECT_EQ(oErrors[0].type, QE_Warning);
    EXPECT_EQ(Files()[Path("k.ind")][0].aoEntries.back().first, "i5");
}

TEST(MIAttrIndexStorage, MissingStorageIsReported)
{
    const ZEKMIINDStorageFactory pfnOld = ZEKMISetINDStorageFactory(nullptr);
    PlainLayer oLayer;
    oLayer.AddField("i", ZFTInteger);
    ASSERT_EQ(oLayer.InitializeIndexSupport("/vuqmem/nostorage/a.tab"),
              ZEKERR_NONE);
    SqlErrors oErrors;
    EXPECT_EQ(oLayer.GetIndex()->CreateFieldIndex(0), ZEKERR_FAILURE);
    EXPECT_EQ(oErrors.single(),
              "MapInfo .ind index files are not supported in this build.");
    EXPECT_EQ(oLayer.GetIndex()->GetIndexOfField(0), nullptr);
    ZEKMISetINDStorageFactory(pfnOld);
}

}  // namespace
