// QOXStringList: ownership, copy-on-write, counting, sorted mode.
#include <gtest/gtest.h>

#include "test_qox_string_helpers.h"

#include <memory>
#include <type_traits>
#include <utility>

using namespace qox_string_test;

namespace
{

TEST(QOXStringList, EmptyObject)
{
    QOXStringList aos;
    EXPECT_EQ(aos.List(), nullptr);
    EXPECT_EQ(aos.Count(), 0);
    EXPECT_EQ(aos.size(), 0);
    EXPECT_TRUE(aos.empty());
    EXPECT_FALSE(aos.IsSorted());
    EXPECT_EQ(aos[0], nullptr);
    EXPECT_EQ(aos["K"], nullptr);
    EXPECT_EQ(aos.FindName("K"), -1);
    EXPECT_EQ(aos.StealList(), nullptr);
    EXPECT_EQ(aos.Count(), 0);
}

TEST(QOXStringList, BorrowedListIsCopiedOnWrite)
{
    ListPtr poBorrowed(MakeList({"A=1", "B=2"}));
    char *pszFirst = poBorrowed.get()[0];
    {
        QOXStringList aos(poBorrowed.get(), FALSE);
        EXPECT_EQ(aos.List(), poBorrowed.get());
        EXPECT_EQ(aos.Count(), 2);
        aos.AddString("C=3");
        EXPECT_NE(aos.List(), poBorrowed.get());
        EXPECT_EQ(ToVec(aos.List()), (StrVec{"A=1", "B=2", "C=3"}));

        QOXStringList aos2(poBorrowed.get(), FALSE);
        aos2.SetNameValue("A", "9");
        EXPECT_STREQ(aos2.FetchNameValue("A"), "9");
        QOXStringList aos3(poBorrowed.get(), FALSE);
        aos3.InsertString(0, "Z");
        QOXStringList aos4(poBorrowed.get(), FALSE);
        aos4.Sort();
    }
    // The borrowed list is untouched, and not freed by the objects.
    EXPECT_EQ(ToVec(poBorrowed.get()), (StrVec{"A=1", "B=2"}));
    EXPECT_EQ(poBorrowed.get()[0], pszFirst);
}

TEST(QOXStringList, ClearAndSteal)
{
    ListPtr poBorrowed(MakeList({"x"}));
    QOXStringList aosBorrowing(poBorrowed.get(), FALSE);
    aosBorrowing.Clear();
    EXPECT_EQ(aosBorrowing.List(), poBorrowed.get());
    EXPECT_EQ(aosBorrowing.Count(), 1);

    QOXStringList aosOwning(MakeList({"x", "y"}), TRUE);
    aosOwning.Clear();
    EXPECT_EQ(aosOwning.List(), nullptr);
    EXPECT_EQ(aosOwning.Count(), 0);
    aosOwning.AddString("z");

    char **papszStolen = aosOwning.StealList();
    EXPECT_EQ(ToVec(papszStolen), (StrVec{"z"}));
    EXPECT_EQ(aosOwning.List(), nullptr);
    EXPECT_EQ(aosOwning.Count(), 0);
    // The object owns nothing now: adding starts a fresh list.
    aosOwning.AddString("w");
    EXPECT_EQ(ToVec(aosOwning.List()), (StrVec{"w"}));
    QSLDestroy(papszStolen);
}

TEST(QOXStringList, ConstructionAndAssignment)
{
    ListPtr poSource(MakeList({"A=1", "B=2"}));

    // From a read-only list: a duplicate.
    QOXStringList aosDup(static_cast<QSLConstList>(poSource.get()));
    EXPECT_NE(aosDup.List(), poSource.get());
    EXPECT_EQ(ToVec(aosDup.List()), ToVec(poSource.get()));

    // Assignment from a read-only list: a duplicate, not sorted.
    QOXStringList aosAssigned;
    aosAssigned.Sort();
    aosAssigned = static_cast<QSLConstList>(poSource.get());
    EXPECT_NE(aosAssigned.List(), poSource.get());
    EXPECT_FALSE(aosAssigned.IsSorted());
    EXPECT_EQ(aosAssigned.Count(), 2);
    // ... of its own list: nothing happens.
    char **papszOwn = aosAssigned.List();
    aosAssigned = static_cast<QSLConstList>(papszOwn);
    EXPECT_EQ(aosAssigned.List(), papszOwn);

    // Assignment from char**: takes ownership.
    QOXStringList aosTaking;
    aosTaking = MakeList({"t"});
    EXPECT_EQ(ToVec(aosTaking.List()), (StrVec{"t"}));

    // Copy: deep, count and sorted mark carried over.
    QOXStringList aosSorted;
    aosSorted.AddString("B=2").AddString("A=1").Sort();
    QOXStringList aosCopy(aosSorted);
    EXPECT_NE(aosCopy.List(), aosSorted.List());
    EXPECT_TRUE(aosCopy.IsSorted());
    EXPECT_EQ(ToVec(aosCopy.List()), (StrVec{"A=1", "B=2"}));
    aosCopy = aosCopy;  // self-assignment does nothing
    EXPECT_EQ(aosCopy.Count(), 2);
    QOXStringList aosCopyAssigned;
    aosCopyAssigned.AddString("old");
    aosCopyAssigned = aosSorted;
    EXPECT_EQ(ToVec(aosCopyAssigned.List()), (StrVec{"A=1", "B=2"}));
    aosCopyAssigned.AddNameValue("C", "3");
    EXPECT_EQ(aosSorted.Count(), 2);

    // Copy of an empty list is empty.
    QOXStringList aosEmptySource(MakeList({"x=1"}), TRUE);
    aosEmptySource.SetNameValue("x", nullptr);
    QOXStringList aosEmptyCopy(aosEmptySource);
    EXPECT_EQ(aosEmptyCopy.Count(), 0);

    // Move: the source is left empty, owning nothing, marked sorted.
    QOXStringList aosMoved;
    aosMoved.AddString("m");
    aosMoved = std::move(aosCopy);
    EXPECT_EQ(ToVec(aosMoved.List()), (StrVec{"A=1", "B=2"}));
    EXPECT_TRUE(aosMoved.IsSorted());
    EXPECT_TRUE(aosCopy.IsSorted());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(aosCopy.Count(), 0);
    EXPECT_EQ(aosCopy.List(), nullptr);
    QOXStringList aosMoveConstructed(std::move(aosMoved));
    EXPECT_EQ(aosMoveConstructed.Count(), 2);
    EXPECT_EQ(aosMoved.Count(), 0);  // NOLINT(bugprone-use-after-move)
}

TEST(QOXStringList, IndexingAndConversions)
{
    QOXStringList aos;
    aos.AddString("a").AddString("K=v");
    EXPECT_STREQ(aos[0], "a");
    EXPECT_STREQ(aos[static_cast<size_t>(1)], "K=v");
    EXPECT_EQ(aos[-1], nullptr);
    EXPECT_EQ(aos[2], nullptr);
    EXPECT_EQ(aos[static_cast<size_t>(2)], nullptr);
    EXPECT_STREQ(aos["k"], "v");
    const QOXStringList &aosConst = aos;
    EXPECT_STREQ(aosConst[1], "K=v");
    EXPECT_EQ(aosConst[5], nullptr);

    // Hands itself to the plain functions.
    char **papsz = aos;
    QSLConstList papszConst = aosConst;
    EXPECT_EQ(papsz, papszConst);
    EXPECT_EQ(QSLCount(aos), 2);
    EXPECT_EQ(aos.FindString("A"), 0);
    EXPECT_EQ(aos.PartialFindString("=v"), 1);
}

TEST(QOXStringList, AttachedListIsCountedLazily)
{
    QOXStringList aos;
    aos.Assign(MakeList({"a", "b", "c"}), TRUE);
    EXPECT_EQ(aos.Count(), 3);
    aos.AddString("d");
    EXPECT_EQ(ToVec(aos.List()), (StrVec{"a", "b", "c", "d"}));
    // Assign of an owned list frees the old content.
    aos.Assign(nullptr, TRUE);
    EXPECT_EQ(aos.Count(), 0);
}

TEST(QOXStringList, ManyAppends)
{
    QOXStringList aos;
    for (int i = 0; i < 1000; ++i)
        aos.AddStringDirectly(QOXStrdup(QOXSPrintf("%d", i)));
    ASSERT_EQ(aos.Count(), 1000);
    EXPECT_EQ(QSLCount(aos.List()), 1000);
    EXPECT_STREQ(aos[999], "999");
    EXPECT_EQ(aos.List()[1000], nullptr);
}

TEST(QOXStringList, FetchAndBooleans)
{
    QOXStringList aos;
    aos.AddString("FLAG").AddString("On=yes").AddString("Off:NO").AddString(
        "E=");
    EXPECT_STREQ(aos.FetchNameValue("on"), "yes");
    EXPECT_STREQ(aos.FetchNameValue("OFF"), "NO");
    EXPECT_STREQ(aos.FetchNameValueDef("missing", "d"), "d");
    EXPECT_EQ(aos.FetchNameValueDef("missing", nullptr), nullptr);
    EXPECT_STREQ(aos.FetchNameValueDef("E", "d"), "");

    // A bare key is not found by the class, unlike QOXFetchBool.
    EXPECT_FALSE(aos.FetchBool("FLAG", false));
    EXPECT_TRUE(QOXFetchBool(aos.List(), "FLAG", false));
    EXPECT_TRUE(aos.FetchBool("On", false));
    EXPECT_FALSE(aos.FetchBool("Off", true));
    EXPECT_TRUE(aos.FetchBool("E", false));
    EXPECT_EQ(aos.FetchBoolean("missing", 5), 1);
    EXPECT_EQ(aos.FetchBoolean("Off", 1), 0);
}

TEST(QOXStringList, SetNameValue)
{
    struct Case
    {
        StrVec aosBefore;
        const char *pszKey;
        const char *pszValue;
        StrVec aosAfter;
    };
    const Case asCases[] = {
        // The separator becomes "=", the key is written as given.
        {{"Key:old"}, "Key", "new", {"Key=new"}},
        {{"Key:old"}, "KEY", "new", {"KEY=new"}},
        {{"A=1", "B=2", "C=3"}, "B", nullptr, {"A=1", "C=3"}},
        {{"A=1"}, "Z", nullptr, {"A=1"}},
        {{"A=1"}, "Z", "9", {"A=1", "Z=9"}},
        {{}, "Z", "9", {"Z=9"}},
    };
    for (const auto &c : asCases)
    {
        SCOPED_TRACE(c.pszKey);
        QOXStringList aos(MakeList(c.aosBefore), TRUE);
        aos.SetNameValue(c.pszKey, c.pszValue);
        EXPECT_EQ(ToVec(aos.List()), c.aosAfter);
        EXPECT_EQ(aos.Count(), static_cast<int>(c.aosAfter.size()));
    }

    QOXStringList aos;
    aos.AddNameValue(nullptr, "v").AddNameValue("k", nullptr);
    EXPECT_EQ(aos.Count(), 0);
}

TEST(QOXStringList, InsertString)
{
    QOXStringList aos;
    aos.AddString("b").AddString("d");
    aos.InsertString(0, "a");
    aos.InsertString(2, "c");
    aos.InsertString(aos.Count(), "e");  // at the end
    EXPECT_EQ(ToVec(aos.List()), (StrVec{"a", "b", "c", "d", "e"}));

    Reports oReports;
    aos.InsertString(aos.Count() + 1, "x");
    aos.InsertStringDirectly(-1, QOXStrdup("y"));  // freed, not leaked
    EXPECT_EQ(oReports.Count(QE_Failure,
                             "QOXStringList::InsertString() requested beyond "
                             "list end."),
              2);
    EXPECT_EQ(aos.Count(), 5);

    QOXStringList aosEmpty;
    aosEmpty.InsertString(0, "only");
    EXPECT_EQ(ToVec(aosEmpty.List()), (StrVec{"only"}));
}

TEST(QOXStringList, SortedMode)
{
    QOXStringList aos;
    aos.AddString("C=3").AddString("A=1");
    aos.Sort();
    EXPECT_TRUE(aos.IsSorted());
    EXPECT_EQ(ToVec(aos.List()), (StrVec{"A=1", "C=3"}));

    aos.AddNameValue("B", "2");
    EXPECT_EQ(ToVec(aos.List()), (StrVec{"A=1", "B=2", "C=3"}));
    EXPECT_TRUE(aos.IsSorted());
    aos.SetNameValue("b", "22");
    aos.SetNameValue("D", "4");
    EXPECT_TRUE(aos.IsSorted());
    EXPECT_EQ(ToVec(aos.List()), (StrVec{"A=1", "b=22", "C=3", "D=4"}));
    aos.SetNameValue("A", nullptr);
    EXPECT_TRUE(aos.IsSorted());
    EXPECT_STREQ(aos.FetchNameValue("c"), "3");

    aos.AddString("0=zero");
    EXPECT_FALSE(aos.IsSorted());
    aos.Sort();
    aos.InsertString(0, "x");
    EXPECT_FALSE(aos.IsSorted());
}

TEST(QOXStringList, SortedEqualKeysKeepInsertionOrder)
{
    QOXStringList aos;
    aos.Sort();
    aos.AddNameValue("K", "1").AddNameValue("K", "2").AddNameValue("A", "0");
    aos.AddNameValue("k", "3");
    EXPECT_EQ(ToVec(aos.List()), (StrVec{"A=0", "K=1", "K=2", "k=3"}));
}

TEST(QOXStringList, KeyOrder)
{
    // Keys end at "=" only; letters compare upper-cased; bytes are signed,
    // so bytes of 0x80 and above come first; a shorter key sorts first.
    QOXStringList aos;
    for (const char *psz :
         {"b=1", "_=1", "A=2", "ab=3", "a:x=4", "\xC3\xA9=5", "[=6", "Z=7"})
        aos.AddString(psz);
    aos.Sort();
    EXPECT_EQ(ToVec(aos.List()), (StrVec{"\xC3\xA9=5", "A=2", "a:x=4", "ab=3",
                                         "b=1", "Z=7", "[=6", "_=1"}));
}

TEST(QOXStringList, SortedLookupTable)
{
    // Sorted lookups find the same entries as the linear search.
    QOXStringList aosSorted;
    QOXStringList aosPlain;
    for (int i = 0; i < 300; ++i)
    {
        const char *pszKey = QOXSPrintf("KEY_%03d", (i * 37) % 300);
        aosSorted.AddNameValue(pszKey, QOXSPrintf("%d", i));
        aosPlain.AddNameValue(pszKey, QOXSPrintf("%d", i));
    }
    aosSorted.Sort();
    for (int i = 0; i < 300; ++i)
    {
        const char *pszKey = QOXSPrintf("key_%03d", i);
        ASSERT_NE(aosSorted.FindName(pszKey), -1) << pszKey;
        EXPECT_STREQ(aosSorted.FetchNameValue(pszKey),
                     aosPlain.FetchNameValue(pszKey));
    }
    for (const char *pszMissing : {"KEY_", "KEY_3000", "", "AAA", "zzz", "KEY_00"})
        EXPECT_EQ(aosSorted.FindName(pszMissing), -1) << pszMissing;
    EXPECT_EQ(aosSorted.FindName(nullptr), -1);
}

TEST(QOXStringList, SortedLookupIsBinarySearch)
{
    // A list whose order breaks the key order hides entries from the binary
    // search: this is how the sorted mode is told apart from a linear scan.
    QOXStringList aos;
    aos.Sort();
    aos.AddNameValue("A", "1").AddNameValue("M", "2").AddNameValue("Z", "3");
    // Overwrite the first entry behind the object's back.
    VUQFree(aos.List()[0]);
    aos.List()[0] = QOXStrdup("Y=9");
    EXPECT_EQ(aos.FindName("Y"), -1);
    EXPECT_EQ(QSLFindName(aos.List(), "Y"), 0);
}

TEST(QOXStringList, Releasers)
{
    static_assert(std::is_trivially_copyable<QOXFreeReleaser>::value, "");
    static_assert(std::is_trivially_copyable<QSLDestroyReleaser>::value, "");
    std::unique_ptr<char, QOXFreeReleaser> poText(QOXStrdup("abc"));
    std::unique_ptr<char *, QSLDestroyReleaser> poList(MakeList({"a", "b"}));
    EXPECT_STREQ(poText.get(), "abc");
    EXPECT_EQ(QSLCount(poList.get()), 2);
}

}  // namespace
