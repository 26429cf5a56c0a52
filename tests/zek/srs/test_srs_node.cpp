// WKT node tree: reading bracketed text, writing it back compact and
// indented, searching and editing, and change notification.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "qox_conv.h"
#include "zek_spatialref.h"

namespace
{

std::string CompactWkt(const ZEK_SRSNode &oNode)
{
    char *pszOut = nullptr;
    EXPECT_EQ(oNode.exportToWkt(&pszOut), ZEKERR_NONE);
    std::string osRet(pszOut ? pszOut : "");
    VUQFree(pszOut);
    return osRet;
}

std::string PrettyWkt(const ZEK_SRSNode &oNode, int nDepth)
{
    char *pszOut = nullptr;
    EXPECT_EQ(oNode.exportToPrettyWkt(&pszOut, nDepth), ZEKERR_NONE);
    std::string osRet(pszOut ? pszOut : "");
    VUQFree(pszOut);
    return osRet;
}

std::unique_ptr<ZEK_SRSNode> ReadNode(const std::string &osText,
                                      ZEKErrorCode *peErr = nullptr)
{
    auto poNode = std::make_unique<ZEK_SRSNode>();
    const char *pszCursor = osText.c_str();
    const ZEKErrorCode eErr = poNode->importFromWkt(&pszCursor);
    if (peErr)
        *peErr = eErr;
    return poNode;
}

struct CountingListener : public ZEK_SRSNode::Listener
{
    int nCount = 0;
    void OnNodeChange(ZEK_SRSNode *) override
    {
        nCount++;
    }
};

// Nests n nodes: A[A[...A[x]...]] with n A's around the leaf.
std::string Nested(int nLevels)
{
    std::string osText;
    for (int i = 0; i < nLevels; i++)
        osText += "A[";
    osText += "x";
    for (int i = 0; i < nLevels; i++)
        osText += "]";
    return osText;
}

// One root with nChildren leaf children.
std::string Wide(int nChildren)
{
    std::string osText = "R[";
    for (int i = 0; i < nChildren; i++)
    {
        if (i)
            osText += ",";
        osText += "1";
    }
    return osText + "]";
}

}  // namespace

// Reading followed by compact writing: what the reader keeps (quotes,
// white space, brackets) and what the writer's quoting rule puts back.
TEST(SRSNode, ReadAndWriteCompact)
{
    struct Case
    {
        const char *pszInput;
        const char *pszExpected;
    };
    const Case aCases[] = {
        {"GEOGCS[\"WGS 84\"]", "GEOGCS[\"WGS 84\"]"},
        {"A[]", "A[]"},
        {"A[,]", "A[,]"},
        {"A[B)", "A[\"B\"]"},
        {"A(B,C)", "A[\"B\",\"C\"]"},
        // Unquoted white space is dropped, also inside a word.
        {"GEOGCS[WGS 84]", "GEOGCS[\"WGS84\"]"},
        {"  A [ B [ 1 ] ,\n\tC ]", "A[B[1],\"C\"]"},
        // Authority values are always quoted, even numbers.
        {"AUTHORITY[EPSG,4326]", "AUTHORITY[\"EPSG\",\"4326\"]"},
        // Axis directions and the CS type are bare words.
        {"AXIS[\"Lat\",NORTH]", "AXIS[\"Lat\",NORTH]"},
        {"axis[\"Lat\",\"NORTH\"]", "axis[\"Lat\",NORTH]"},
        {"CS[\"ellipsoidal\",2]", "CS[ellipsoidal,2]"},
        // Number-like values stay bare; a leading e makes a name.
        {"P[\"1.5e-3\",-2,+7]", "P[1.5e-3,-2,+7]"},
        {"P[E,east,\"e1\"]", "P[\"E\",\"east\",\"e1\"]"},
        {"P[\"\"]", "P[]"},
        // Nested AUTHORITY nodes at several levels.
        {"PROJCS[\"x\",GEOGCS[\"y\",AUTHORITY[\"EPSG\",\"4326\"]],"
         "UNIT[\"metre\",1,AUTHORITY[\"EPSG\",\"9001\"]],"
         "AUTHORITY[\"EPSG\",\"32631\"]]",
         "PROJCS[\"x\",GEOGCS[\"y\",AUTHORITY[\"EPSG\",\"4326\"]],"
         "UNIT[\"metre\",1,AUTHORITY[\"EPSG\",\"9001\"]],"
         "AUTHORITY[\"EPSG\",\"32631\"]]"},
        // Quotes inside a value are not escaped on output.
        {"A[\"a\"\"b\"]", "A[\"ab\"]"},
        // Bytes above 127 are kept.
        {"A[\"M\xC3\xA9ridien\"]", "A[\"M\xC3\xA9ridien\"]"},
    };
    for (const Case &oCase : aCases)
    {
        SCOPED_TRACE(oCase.pszInput);
        ZEKErrorCode eErr = ZEKERR_FAILURE;
        auto poNode = ReadNode(oCase.pszInput, &eErr);
        ASSERT_EQ(eErr, ZEKERR_NONE);
        EXPECT_EQ(CompactWkt(*poNode), oCase.pszExpected);
    }
}

TEST(SRSNode, ReadFailures)
{
    const std::string aosBad[] = {
        "GEOGCS",   // no delimiter ends the token
        "",         // nothing at all
        "A[B",      // the text ends in the child list
        "A[B,C",    // likewise after a comma
        "A[B C",    // likewise
        "A[B[1]",   // a closing bracket is missing
        "A[\"unterminated]",
        std::string("A[") + std::string(511, 'x') + "]",  // token too long
        Nested(10),                                       // 11 levels
        Wide(1000),                                       // 1001 nodes
    };
    for (const std::string &osBad : aosBad)
    {
        SCOPED_TRACE(osBad.substr(0, 60));
        const char *pszCursor = osBad.c_str();
        ZEK_SRSNode oNode;
        EXPECT_EQ(oNode.importFromWkt(&pszCursor), ZEKERR_CORRUPT_DATA);
        // A failed read leaves the caller's text pointer alone.
        EXPECT_EQ(pszCursor, osBad.c_str());
    }

    // Not failures: the reader only splits text, and stops after one node.
    const std::string aosGood[] = {"A[B;C]", "A[B]C]", "A[B])"};
    for (const std::string &osGood : aosGood)
    {
        SCOPED_TRACE(osGood);
        EXPECT_EQ(ReadNode(osGood)->GetChildCount(), 1);
    }
}

TEST(SRSNode, ReaderLimits)
{
    ZEKErrorCode eErr = ZEKERR_FAILURE;

    // The outermost node and 9 levels below it (10 levels) are read.
    ReadNode(Nested(9), &eErr);
    EXPECT_EQ(eErr, ZEKERR_NONE);
    ReadNode(Nested(10), &eErr);
    EXPECT_EQ(eErr, ZEKERR_CORRUPT_DATA);

    // 1000 nodes in all (root and 999 children) are read, 1001 are not.
    auto poWide = ReadNode(Wide(999), &eErr);
    EXPECT_EQ(eErr, ZEKERR_NONE);
    EXPECT_EQ(poWide->GetChildCount(), 999);
    ReadNode(Wide(1000), &eErr);
    EXPECT_EQ(eErr, ZEKERR_CORRUPT_DATA);

    // Tokens of 510 characters are read, 511 are not.
    ReadNode("A[" + std::string(510, 'x') + "]", &eErr);
    EXPECT_EQ(eErr, ZEKERR_NONE);
    ReadNode("A[\"" + std::string(511, 'x') + "\"]", &eErr);
    EXPECT_EQ(eErr, ZEKERR_CORRUPT_DATA);
}

TEST(SRSNode, ReaderNodeCountIncludesNestedChildren)
{
    // Root plus 999 nodes spread over levels: a root with 333 children
    // each holding 2 leaves = 1 + 333 * 3 = 1000 nodes.
    std::string osText = "R[";
    for (int i = 0; i < 333; i++)
        osText += std::string(i ? "," : "") + "C[1,2]";
    osText += "]";
    ZEKErrorCode eErr = ZEKERR_FAILURE;
    ReadNode(osText, &eErr);
    EXPECT_EQ(eErr, ZEKERR_NONE);
    // One more leaf makes 1001.
    osText.insert(osText.size() - 1, ",1");
    ReadNode(osText, &eErr);
    EXPECT_EQ(eErr, ZEKERR_CORRUPT_DATA);
}

TEST(SRSNode, ReadAdvancesCursorAndFailureKeepsPartialContent)
{
    const char *pszText = "A[B,C] trailing";
    const char *pszCursor = pszText;
    ZEK_SRSNode oNode;
    ASSERT_EQ(oNode.importFromWkt(&pszCursor), ZEKERR_NONE);
    EXPECT_STREQ(pszCursor, " trailing");

    // The failing child is dropped; what was read before it stays.
    const char *pszBad = "A[B,C[D";
    pszCursor = pszBad;
    EXPECT_EQ(oNode.importFromWkt(&pszCursor), ZEKERR_CORRUPT_DATA);
    EXPECT_EQ(pszCursor, pszBad);
    EXPECT_STREQ(oNode.GetValue(), "A");
    ASSERT_EQ(oNode.GetChildCount(), 1);
    EXPECT_STREQ(oNode.GetChild(0)->GetValue(), "B");
}

TEST(SRSNode, PrettyWriting)
{
    auto poNode = ReadNode(
        "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,"
        "298.257223563,AUTHORITY[\"EPSG\",\"7030\"]]],PRIMEM[\"Greenwich\",0],"
        "AXIS[\"Latitude\",NORTH],AUTHORITY[\"EPSG\",\"4326\"]]");
    EXPECT_EQ(PrettyWkt(*poNode, 1),
              "GEOGCS[\"WGS 84\",\n"
              "    DATUM[\"WGS_1984\",\n"
              "        SPHEROID[\"WGS 84\",6378137,298.257223563,\n"
              "            AUTHORITY[\"EPSG\",\"7030\"]]],\n"
              "    PRIMEM[\"Greenwich\",0],\n"
              "    AXIS[\"Latitude\",NORTH],\n"
              "    AUTHORITY[\"EPSG\",\"4326\"]]");
    // Depth 0 breaks lines without indenting the first level.
    EXPECT_EQ(PrettyWkt(*poNode->GetChild(2), 0), "PRIMEM[\"Greenwich\",0]");
    EXPECT_EQ(PrettyWkt(*ReadNode("A[B[1],C[2]]"), 0), "A[\nB[1],\nC[2]]");
    // A leaf is written as its value alone.
    EXPECT_EQ(PrettyWkt(ZEK_SRSNode("x y"), 1), "\"x y\"");
}

TEST(SRSNode, GetNodeFindsDirectChildrenFirst)
{
    auto poNode = ReadNode(
        "PROJCS[\"p\",GEOGCS[\"g\",UNIT[\"degree\",0.0174532925199433]],"
        "PROJECTION[\"Transverse_Mercator\"],UNIT[\"metre\",1],"
        "AXIS[\"E\",EAST]]");
    const ZEK_SRSNode *poUnit = poNode->GetNode("unit");
    ASSERT_NE(poUnit, nullptr);
    EXPECT_STREQ(poUnit->GetChild(0)->GetValue(), "metre");

    // The node itself, a deeper node, and leaves (never found).
    EXPECT_EQ(poNode->GetNode("PROJCS"), poNode.get());
    ASSERT_NE(poNode->GetNode("GEOGCS"), nullptr);
    EXPECT_STREQ(poNode->GetNode("GEOGCS")->GetChild(0)->GetValue(), "g");
    EXPECT_EQ(poNode->GetNode("metre"), nullptr);
    EXPECT_EQ(poNode->GetNode("EAST"), nullptr);
    EXPECT_EQ(ZEK_SRSNode("PROJCS").GetNode("PROJCS"), nullptr);

    // Depth first below the first level: the UNIT inside GEOGCS is found
    // from a tree whose root has no UNIT.
    auto poCompound = ReadNode(
        "COMPD_CS[\"c\",PROJCS[\"p\",GEOGCS[\"g\",UNIT[\"u1\",1]]],"
        "VERT_CS[\"v\",UNIT[\"u2\",1]]]");
    EXPECT_STREQ(poCompound->GetNode("UNIT")->GetChild(0)->GetValue(), "u1");
}

TEST(SRSNode, ChildrenEditing)
{
    auto poRoot = std::make_unique<ZEK_SRSNode>("ROOT");
    auto poListener = std::make_shared<CountingListener>();
    poRoot->RegisterListener(poListener);

    poRoot->AddChild(new ZEK_SRSNode("B"));
    poRoot->InsertChild(new ZEK_SRSNode("A"), 0);
    poRoot->InsertChild(new ZEK_SRSNode("D"), 99);  // past the end: appended
    poRoot->InsertChild(new ZEK_SRSNode("C"), 2);
    EXPECT_EQ(CompactWkt(*poRoot), "ROOT[\"A\",\"B\",\"C\",\"D\"]");
    EXPECT_EQ(poListener->nCount, 4);

    EXPECT_EQ(poRoot->FindChild("c"), 2);
    EXPECT_EQ(poRoot->FindChild("Z"), -1);
    EXPECT_EQ(poRoot->GetChild(-1), nullptr);
    EXPECT_EQ(poRoot->GetChild(4), nullptr);

    // Out-of-range removal does nothing and tells nobody.
    poRoot->DestroyChild(4);
    poRoot->DestroyChild(-1);
    EXPECT_EQ(poListener->nCount, 4);
    poRoot->DestroyChild(1);
    EXPECT_EQ(CompactWkt(*poRoot), "ROOT[\"A\",\"C\",\"D\"]");
    EXPECT_EQ(poListener->nCount, 5);

    // Inserted nodes inherit the listener: editing a grandchild notifies.
    poRoot->GetChild(0)->AddChild(new ZEK_SRSNode("x"));
    EXPECT_EQ(poListener->nCount, 6);
    poRoot->GetChild(0)->GetChild(0)->SetValue("y");
    EXPECT_EQ(poListener->nCount, 7);

    // ClearChildren does not notify.
    poRoot->ClearChildren();
    EXPECT_EQ(poRoot->GetChildCount(), 0);
    EXPECT_TRUE(poRoot->IsLeafNode());
    EXPECT_EQ(poListener->nCount, 7);

    // A tree that outlives its listener notifies nobody.
    poRoot->AddChild(new ZEK_SRSNode("z"));
    poListener.reset();
    poRoot->GetChild(0)->SetValue("w");
    EXPECT_STREQ(poRoot->GetChild(0)->GetValue(), "w");
}

TEST(SRSNode, ImportNotifiesPerValueAndChild)
{
    ZEK_SRSNode oNode;
    auto poListener = std::make_shared<CountingListener>();
    oNode.RegisterListener(poListener);
    const char *pszText = "A[B,C[D]]";
    ASSERT_EQ(oNode.importFromWkt(&pszText), ZEKERR_NONE);
    // Four values read and three children inserted.
    EXPECT_EQ(poListener->nCount, 7);
}

TEST(SRSNode, CloneIsDeepAndParentless)
{
    auto poNode = ReadNode("A[B[\"x y\",2],C]");
    auto poListener = std::make_shared<CountingListener>();
    poNode->RegisterListener(poListener);

    std::unique_ptr<ZEK_SRSNode> poClone(poNode->Clone());
    EXPECT_EQ(CompactWkt(*poClone), CompactWkt(*poNode));
    poNode->GetChild(0)->GetChild(0)->SetValue("changed");
    EXPECT_STREQ(poClone->GetChild(0)->GetChild(0)->GetValue(), "x y");

    // The clone's root takes the source root's listener, its children none.
    const int nBefore = poListener->nCount;
    poClone->SetValue("root");
    EXPECT_EQ(poListener->nCount, nBefore + 1);
    poClone->GetChild(1)->SetValue("leaf");
    EXPECT_EQ(poListener->nCount, nBefore + 1);
}

TEST(SRSNode, StripNodes)
{
    auto poNode = ReadNode(
        "AUTHORITY[PROJCS[\"p\",GEOGCS[\"g\",AUTHORITY[\"EPSG\",\"4326\"]],"
        "AXIS[\"E\",EAST],authority[\"EPSG\",\"1\"]],AUTHORITY[\"EPSG\",\"2\"]]");
    poNode->StripNodes("AUTHORITY");
    EXPECT_EQ(CompactWkt(*poNode),
              "AUTHORITY[PROJCS[\"p\",GEOGCS[\"g\"],AXIS[\"E\",EAST]]]");
    poNode->StripNodes("axis");
    EXPECT_EQ(CompactWkt(*poNode), "AUTHORITY[PROJCS[\"p\",GEOGCS[\"g\"]]]");
}

TEST(SRSNode, MakeValueSafe)
{
    struct Case
    {
        const char *pszIn;
        const char *pszOut;
    };
    const Case aCases[] = {
        {".a b", "_a_b"},
        {"WGS 84", "WGS 84"},
        {"1.5 x", "1.5 x"},
        {"..a--b..", "_a_b"},
        {".", ""},
        {"", ""},
    };
    for (const Case &oCase : aCases)
    {
        SCOPED_TRACE(oCase.pszIn);
        ZEK_SRSNode oNode(oCase.pszIn);
        oNode.MakeValueSafe();
        EXPECT_STREQ(oNode.GetValue(), oCase.pszOut);
    }

    // Children are made safe too, without notifying.
    auto poNode = ReadNode("A[\".x.y\",B[\".z\"]]");
    auto poListener = std::make_shared<CountingListener>();
    poNode->RegisterListener(poListener);
    poNode->MakeValueSafe();
    EXPECT_EQ(CompactWkt(*poNode), "A[\"_x_y\",B[\"_z\"]]");
    EXPECT_EQ(poListener->nCount, 0);
}

TEST(SRSNode, ConstructionFromNull)
{
    ZEK_SRSNode oNode(nullptr);
    EXPECT_STREQ(oNode.GetValue(), "");
    oNode.SetValue(nullptr);
    EXPECT_STREQ(oNode.GetValue(), "");
    EXPECT_EQ(CompactWkt(oNode), "");
}
