// Dimensions, the group base class (paths, array resolution, statistics
// clearing) and in-memory groups.
#include "voxa_mem_md.h"
#include "voxa_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

using voxatest::ErrorCollector;
using EDT = VOXAExtendedDataType;

TEST(MDDimension, IndexingVariables)
{
    MEMGroup oRoot(std::string(), nullptr);
    auto poDim = oRoot.CreateDimension("x", "HORIZONTAL_X", "EAST", 3);
    auto poArray = oRoot.CreateMDArray("x", {poDim}, EDT::Create(VDT_Float64));
    ASSERT_TRUE(poArray);

    VOXADimension oPlain("/", "p", "", "", 3);
    {
        ErrorCollector oErrors;
        EXPECT_FALSE(oPlain.SetIndexingVariable(poArray));
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Unsupported,
                                "SetIndexingVariable() not implemented"));
        EXPECT_FALSE(oPlain.GetIndexingVariable());
    }

    // Both weak forms: the dimension does not keep the array alive.
    auto poWeak = std::make_shared<VOXADimensionWeakIndexingVar>(
        "/g", "w", "TEMPORAL", "", 3);
    EXPECT_EQ(poWeak->GetFullName(), "/g/w");
    EXPECT_EQ(poWeak->GetType(), "TEMPORAL");
    auto poMemDim = std::make_shared<MEMDimension>("", "m", "", "", 3);
    for (VOXADimension *p : {static_cast<VOXADimension *>(poWeak.get()),
                             static_cast<VOXADimension *>(poMemDim.get())})
    {
        auto poTemp =
            MEMMDArray::Create("", "tmp", {poDim}, EDT::Create(VDT_Byte));
        ASSERT_TRUE(poTemp->Init());
        EXPECT_TRUE(p->SetIndexingVariable(poTemp));
        EXPECT_EQ(p->GetIndexingVariable(), poTemp);
        poTemp.reset();
        EXPECT_FALSE(p->GetIndexingVariable());
        EXPECT_TRUE(p->SetIndexingVariable(poArray));
        EXPECT_TRUE(p->SetIndexingVariable(nullptr));
        EXPECT_FALSE(p->GetIndexingVariable());
    }

    // An array indexing its own dimension is not kept alive by it.
    EXPECT_TRUE(poDim->SetIndexingVariable(poArray));
    EXPECT_EQ(poDim->GetIndexingVariable(), poArray);
    std::weak_ptr<VOXAMDArray> poWatch = poArray;
    poArray.reset();
    EXPECT_FALSE(poWatch.expired());  // the group still holds it
}

/* A group over plain maps that logs the calls the base class makes. */
class TreeGroup : public VOXAGroup
{
  public:
    TreeGroup(const std::string &osParent, const std::string &osName,
              std::vector<std::string> *pLog)
        : VOXAGroup(osParent, osName), m_pLog(pLog)
    {
    }

    std::shared_ptr<TreeGroup> Add(const std::string &osName)
    {
        auto p = std::make_shared<TreeGroup>(GetFullName(), osName, m_pLog);
        m_groups[osName] = p;
        return p;
    }
    void AddArray(const std::string &osName);

    std::vector<std::string> GetGroupNames(QSLConstList) const override
    {
        std::vector<std::string> v;
        for (const auto &kv : m_groups)
            v.push_back(kv.first);
        return v;
    }
    std::shared_ptr<VOXAGroup> OpenGroup(const std::string &osName,
                                         QSLConstList) const override
    {
        auto it = m_groups.find(osName);
        return it == m_groups.end() ? nullptr : it->second;
    }
    std::vector<std::string> GetMDArrayNames(QSLConstList) const override
    {
        std::vector<std::string> v;
        for (const auto &kv : m_arrays)
            v.push_back(kv.first);
        return v;
    }
    std::shared_ptr<VOXAMDArray> OpenMDArray(const std::string &osName,
                                             QSLConstList) const override
    {
        m_pLog->push_back("open " + osName + " in " + GetFullName());
        auto it = m_arrays.find(osName);
        return it == m_arrays.end() ? nullptr : it->second;
    }

    std::vector<std::string> *m_pLog;
    std::map<std::string, std::shared_ptr<TreeGroup>> m_groups{};
    std::map<std::string, std::shared_ptr<VOXAMDArray>> m_arrays{};
};

class LoggingArray : public MEMMDArray
{
  public:
    LoggingArray(const std::string &osParent, const std::string &osName,
                 std::vector<std::string> *pLog)
        : VOXAAbstractMDArray(osParent, osName),
          MEMMDArray(osParent, osName, {}, EDT::Create(VDT_Byte)), m_pLog(pLog)
    {
        Init();
    }
    void ClearStatistics() override
    {
        m_pLog->push_back("clear " + GetFullName());
    }
    std::vector<std::string> *m_pLog;
};

void TreeGroup::AddArray(const std::string &osName)
{
    m_arrays[osName] =
        std::make_shared<LoggingArray>(GetFullName(), osName, m_pLog);
}

TEST(MDGroup, NamesAndPaths)
{
    std::vector<std::string> log;
    TreeGroup oRoot("", "foo", &log);
    EXPECT_EQ(oRoot.GetName(), "/");
    EXPECT_EQ(oRoot.GetFullName(), "/");
    auto a = oRoot.Add("a");
    auto b = a->Add("b");
    EXPECT_EQ(a->GetFullName(), "/a");
    EXPECT_EQ(b->GetName(), "b");
    EXPECT_EQ(b->GetFullName(), "/a/b");
    b->AddArray("t");

    auto t = oRoot.OpenMDArrayFromFullname("/a/b/t");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->GetFullName(), "/a/b/t");
    EXPECT_TRUE(oRoot.OpenMDArrayFromFullname("//a///b/t/"));
    EXPECT_EQ(oRoot.OpenGroupFromFullname("/a/b"), b);

    ErrorCollector oErrors;
    EXPECT_FALSE(oRoot.OpenMDArrayFromFullname("a/b/t"));
    EXPECT_FALSE(oRoot.OpenMDArrayFromFullname("/"));
    EXPECT_FALSE(oRoot.OpenMDArrayFromFullname(""));
    EXPECT_EQ(oErrors.Count(QE_Failure), 0u);
    EXPECT_FALSE(oRoot.OpenMDArrayFromFullname("/x/t"));
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic, "Cannot find group x"));

    // Base defaults: nothing listed, creation refused.
    EXPECT_TRUE(oRoot.GetDimensions().empty());
    EXPECT_TRUE(oRoot.GetAttributes().empty());
    EXPECT_TRUE(oRoot.GetVectorLayerNames().empty());
    EXPECT_EQ(oRoot.OpenVectorLayer("l"), nullptr);
    EXPECT_EQ(oRoot.GetStructuralInfo(), nullptr);
    EXPECT_FALSE(oRoot.GetAttribute("x"));
    EXPECT_FALSE(oRoot.CreateGroup("g"));
    EXPECT_FALSE(oRoot.CreateDimension("d", "", "", 1));
    EXPECT_FALSE(oRoot.CreateMDArray("m", {}, EDT::Create(VDT_Byte)));
    EXPECT_FALSE(oRoot.CreateAttribute("a", {}, EDT::Create(VDT_Byte)));
    for (const char *psz :
         {"CreateGroup() not implemented", "CreateDimension() not implemented",
          "CreateMDArray() not implemented",
          "CreateAttribute() not implemented"})
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Unsupported, psz)) << psz;
}

TEST(MDGroup, ResolveMDArray)
{
    std::vector<std::string> log;
    auto oRoot = std::make_shared<TreeGroup>("", "", &log);
    auto a = oRoot->Add("a");
    auto b = a->Add("b");
    b->AddArray("t");
    oRoot->Add("c")->Add("d");

    auto t = oRoot->ResolveMDArray("t", "/a");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->GetFullName(), "/a/b/t");

    // /a has no subgroup x: the first pass reports, the second finds no x
    // silently, the third searches /a.
    {
        ErrorCollector oErrors;
        log.clear();
        t = oRoot->ResolveMDArray("t", "/a/x/y");
        ASSERT_TRUE(t);
        EXPECT_EQ(oErrors.Messages(QE_Failure),
                  std::vector<std::string>{"Cannot find group x"});
        EXPECT_EQ(log, (std::vector<std::string>{"open t in /a",
                                                 "open t in /a/b"}));
    }

    // An absolute name is tried as a path first.
    log.clear();
    EXPECT_TRUE(oRoot->ResolveMDArray("/a/b/t", ""));
    EXPECT_EQ(log, std::vector<std::string>{"open t in /a/b"});

    // Nothing anywhere: every group is asked exactly once, breadth first.
    log.clear();
    EXPECT_FALSE(oRoot->ResolveMDArray("zz", ""));
    EXPECT_EQ(log, (std::vector<std::string>{
                       "open zz in /", "open zz in /a", "open zz in /c",
                       "open zz in /a/b", "open zz in /c/d"}));

    // Climbing from /c/d: /c/d, then /c and below it, then the root and
    // below it; only groups met as subgroups count as visited.
    log.clear();
    EXPECT_TRUE(oRoot->ResolveMDArray("t", "/c/d"));
    EXPECT_EQ(log, (std::vector<std::string>{
                       "open t in /c/d", "open t in /c", "open t in /c/d",
                       "open t in /", "open t in /a", "open t in /c",
                       "open t in /a/b"}));
}

TEST(MDGroup, ClearStatisticsSubgroupsFirst)
{
    std::vector<std::string> log;
    TreeGroup oRoot("", "", &log);
    oRoot.AddArray("top");
    auto g = oRoot.Add("g");
    g->AddArray("inner");
    g->Add("h")->AddArray("deep");
    oRoot.ClearStatistics();
    std::vector<std::string> cleared;
    for (const auto &os : log)
        if (os.compare(0, 6, "clear ") == 0)
            cleared.push_back(os);
    EXPECT_EQ(cleared, (std::vector<std::string>{"clear /g/h/deep", "clear /g/inner",
                                             "clear /top"}));
}

TEST(MDMemGroup, ChildrenByName)
{
    auto poRoot = std::make_shared<MEMGroup>(std::string(), nullptr);
    EXPECT_EQ(poRoot->GetFullName(), "/");
    auto poDimB = poRoot->CreateDimension("b", "", "", 2);
    auto poDimA = poRoot->CreateDimension("a", "TEMPORAL", "DOWN", 3);
    ASSERT_TRUE(poRoot->CreateMDArray("b", {poDimA}, EDT::Create(VDT_Byte)));
    ASSERT_TRUE(poRoot->CreateMDArray("a", {}, EDT::Create(VDT_Byte)));
    ASSERT_TRUE(poRoot->CreateMDArray("B", {}, EDT::Create(VDT_Byte)));
    EXPECT_EQ(poRoot->GetMDArrayNames(),
              (std::vector<std::string>{"B", "a", "b"}));
    const auto dims = poRoot->GetDimensions();
    ASSERT_EQ(dims.size(), 2u);
    EXPECT_EQ(dims[0], poDimA);
    EXPECT_EQ(dims[0]->GetFullName(), "/a");
    EXPECT_EQ(dims[0]->GetDirection(), "DOWN");
    EXPECT_EQ(poRoot->OpenDimensionFromFullname("/b"), poDimB);

    // One name for a subgroup, an array, a dimension and an attribute.
    auto poSub = poRoot->CreateGroup("a");
    ASSERT_TRUE(poSub);
    EXPECT_EQ(poSub->GetFullName(), "/a");
    ASSERT_TRUE(poRoot->CreateAttribute("a", {}, EDT::Create(VDT_Byte)));
    EXPECT_EQ(poRoot->OpenGroup("a"), poSub);
    EXPECT_EQ(poRoot->OpenMDArray("a")->GetFullName(), "/a");
    EXPECT_FALSE(poRoot->OpenMDArray("zz"));
    EXPECT_FALSE(poRoot->OpenGroup("zz"));
    EXPECT_FALSE(poRoot->GetAttribute("zz"));

    struct Dup
    {
        std::function<bool()> fn;
        int nNum;
        const char *pszMsg;
    };
    const Dup aDups[] = {
        {[&] { return !!poRoot->CreateMDArray("a", {}, EDT::Create(VDT_Byte)); },
         QOXE_Generic, "An array with same name already exists"},
        {[&] { return !!poRoot->CreateGroup("a"); }, QOXE_Generic,
         "A group with same name already exists"},
        {[&] { return !!poRoot->CreateDimension("a", "", "", 1); },
         QOXE_Generic, "A dimension with same name already exists"},
        {[&] {
             return !!poRoot->CreateAttribute("a", {}, EDT::Create(VDT_Byte));
         },
         QOXE_Generic, "An attribute with same name already exists"},
        {[&] { return !!poRoot->CreateMDArray("", {}, EDT::Create(VDT_Byte)); },
         QOXE_Unsupported, "Empty array name not supported"},
        {[&] { return !!poRoot->CreateGroup(""); }, QOXE_Unsupported,
         "Empty group name not supported"},
        {[&] { return !!poRoot->CreateDimension("", "", "", 1); },
         QOXE_Unsupported, "Empty dimension name not supported"},
        {[&] {
             return !!poRoot->CreateAttribute("", {}, EDT::Create(VDT_Byte));
         },
         QOXE_Unsupported, "Empty attribute name not supported"},
    };
    for (const auto &d : aDups)
    {
        ErrorCollector oErrors;
        EXPECT_FALSE(d.fn()) << d.pszMsg;
        EXPECT_TRUE(oErrors.Has(QE_Failure, d.nNum, d.pszMsg)) << d.pszMsg;
    }
    EXPECT_EQ(poRoot->GetMDArrayNames().size(), 3u);

    // Attribute parent names and anonymous attribute dimensions.
    auto poRootAttr =
        poRoot->CreateAttribute("r", {2, 3}, EDT::Create(VDT_Int16));
    EXPECT_EQ(poRootAttr->GetFullName(), "/_GLOBAL_/r");
    ASSERT_EQ(poRootAttr->GetDimensionCount(), 2u);
    EXPECT_EQ(poRootAttr->GetDimensions()[0]->GetName(), "dim0");
    EXPECT_EQ(poRootAttr->GetDimensions()[0]->GetSize(), 2u);
    EXPECT_EQ(poRootAttr->GetDimensions()[1]->GetName(), "dim1");
    EXPECT_EQ(poRootAttr->GetDimensions()[1]->GetFullName(), "dim1");
    EXPECT_EQ(poSub->CreateAttribute("s", {}, EDT::CreateString())
                  ->GetFullName(),
              "/a/_GLOBAL_/s");
    auto attrs = poRoot->GetAttributes();
    ASSERT_EQ(attrs.size(), 2u);
    EXPECT_EQ(attrs[0]->GetName(), "a");
    EXPECT_EQ(poRoot->GetAttribute("r"), poRootAttr);

    // A copy of a group shares its children.
    MEMGroup oCopy(*poRoot);
    EXPECT_EQ(oCopy.OpenGroup("a"), poSub);

    // Children outlive the group they were created in.
    std::weak_ptr<VOXAGroup> poWatch = poRoot;
    auto poKept = poRoot->OpenMDArray("b");
    poRoot.reset();
    EXPECT_TRUE(poWatch.expired());
    EXPECT_EQ(poKept->GetDimensions()[0]->GetSize(), 3u);
    EXPECT_EQ(poKept->GetFullName(), "/b");
}

}  // namespace
