// The hash set: membership, replacement, sizing along the prime table,
// deferred removal during walks, and a randomised check against std::set.
#include <gtest/gtest.h>

#include "qox_conv.h"
#include "qox_hash_set.h"

#include <random>
#include <set>
#include <string>
#include <vector>

namespace
{

// Elements are small integers disguised as pointers.
void *IntElt(uintptr_t n)
{
    return reinterpret_cast<void *>(n);
}

uint32_t HashInt(const void *elt)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(elt) * 2654435761U);
}

int EqualInt(const void *a, const void *b)
{
    return a == b;
}

// Frees heap strings and counts how many it freed.
int g_nFreed = 0;
void FreeCounted(void *elt)
{
    ++g_nFreed;
    VUQFree(elt);
}

TEST(QOXHashSet, StringHashAndEquality)
{
    EXPECT_EQ(QOXHashSetHashStr(nullptr), 0U);
    EXPECT_EQ(QOXHashSetHashStr(""), 0U);
    EXPECT_EQ(QOXHashSetHashStr("a"), 97U);
    EXPECT_EQ(QOXHashSetHashStr("ab"), 6363201U);
    // Wraps around in 32 bits: ((97 * 65599 + 98) * 65599 + 99) mod 2^32.
    EXPECT_EQ(QOXHashSetHashStr("abc"),
              static_cast<uint32_t>(6363201ULL * 65599 + 99));
    // High bytes are taken unsigned.
    EXPECT_EQ(QOXHashSetHashStr("\xff"), 255U);

    EXPECT_TRUE(QOXHashSetEqualStr(nullptr, nullptr));
    EXPECT_FALSE(QOXHashSetEqualStr(nullptr, ""));
    EXPECT_FALSE(QOXHashSetEqualStr("", nullptr));
    EXPECT_TRUE(QOXHashSetEqualStr("abc", std::string("abc").c_str()));
    EXPECT_FALSE(QOXHashSetEqualStr("abc", "abd"));

    int x = 0;
    EXPECT_EQ(QOXHashSetHashPointer(&x),
              static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&x)));
    EXPECT_TRUE(QOXHashSetEqualPointer(&x, &x));
    EXPECT_FALSE(QOXHashSetEqualPointer(&x, nullptr));
}

TEST(QOXHashSet, StringsInsertLookupReplace)
{
    g_nFreed = 0;
    QOXHashSet *set =
        QOXHashSetNew(QOXHashSetHashStr, QOXHashSetEqualStr, FreeCounted);
    EXPECT_EQ(QOXHashSetInsert(set, QOXStrdup("alpha")), 1);
    char *pszBeta = QOXStrdup("beta");
    EXPECT_EQ(QOXHashSetInsert(set, pszBeta), 1);
    EXPECT_EQ(QOXHashSetSize(set), 2);

    // A different pointer to equal text finds the stored element.
    const std::string osKey("beta");
    EXPECT_EQ(QOXHashSetLookup(set, osKey.c_str()), pszBeta);
    EXPECT_EQ(QOXHashSetLookup(set, "gamma"), nullptr);

    // An equal element replaces the stored one, which is freed.
    char *pszBeta2 = QOXStrdup("beta");
    EXPECT_EQ(QOXHashSetInsert(set, pszBeta2), 0);
    EXPECT_EQ(g_nFreed, 1);
    EXPECT_EQ(QOXHashSetSize(set), 2);
    EXPECT_EQ(QOXHashSetLookup(set, "beta"), pszBeta2);

    EXPECT_EQ(QOXHashSetRemove(set, "alpha"), 1);
    EXPECT_EQ(g_nFreed, 2);
    EXPECT_EQ(QOXHashSetRemove(set, "alpha"), 0);
    EXPECT_EQ(QOXHashSetSize(set), 1);

    QOXHashSetDestroy(set);
    EXPECT_EQ(g_nFreed, 3);
}

TEST(QOXHashSet, DefaultsArePointerFunctions)
{
    QOXHashSet *set = QOXHashSetNew(nullptr, nullptr, nullptr);
    int a = 0, b = 0;
    EXPECT_EQ(QOXHashSetInsert(set, &a), 1);
    EXPECT_EQ(QOXHashSetInsert(set, &a), 0);
    EXPECT_EQ(QOXHashSetLookup(set, &a), &a);
    EXPECT_EQ(QOXHashSetLookup(set, &b), nullptr);
    EXPECT_EQ(QOXHashSetSize(set), 1);
    QOXHashSetDestroy(set);
}

TEST(QOXHashSet, GrowsAtTwoThirds)
{
    QOXHashSet *set = QOXHashSetNew(HashInt, EqualInt, nullptr);
    EXPECT_EQ(QOXHashSetGetBucketCount(set), 53);
    for (uintptr_t i = 1; i <= 35; ++i)
        QOXHashSetInsert(set, IntElt(i));
    EXPECT_EQ(QOXHashSetGetBucketCount(set), 53);
    // The 36th insertion finds 35 = (2 * 53) / 3 elements and grows first.
    QOXHashSetInsert(set, IntElt(36));
    EXPECT_EQ(QOXHashSetGetBucketCount(set), 97);
    for (uintptr_t i = 1; i <= 36; ++i)
        EXPECT_EQ(QOXHashSetLookup(set, IntElt(i)), IntElt(i));
    QOXHashSetDestroy(set);
}

TEST(QOXHashSet, ShrinksAtHalfNowOrDeferred)
{
    for (const bool bDefer : {false, true})
    {
        SCOPED_TRACE(bDefer ? "deferred" : "plain");
        QOXHashSet *set = QOXHashSetNew(HashInt, EqualInt, nullptr);
        for (uintptr_t i = 1; i <= 60; ++i)
            QOXHashSetInsert(set, IntElt(i));
        ASSERT_EQ(QOXHashSetGetBucketCount(set), 97);

        auto Remove = [&](uintptr_t i) {
            return bDefer ? QOXHashSetRemoveDeferRehash(set, IntElt(i))
                          : QOXHashSetRemove(set, IntElt(i));
        };
        // Down to 48 elements nothing moves.
        for (uintptr_t i = 1; i <= 12; ++i)
            ASSERT_EQ(Remove(i), 1);
        EXPECT_EQ(QOXHashSetGetBucketCount(set), 97);
        // The next removal starts with at most half the buckets used.
        ASSERT_EQ(Remove(13), 1);
        EXPECT_EQ(QOXHashSetGetBucketCount(set), bDefer ? 97 : 53);
        for (uintptr_t i = 14; i <= 30; ++i)
            ASSERT_EQ(Remove(i), 1);
        EXPECT_EQ(QOXHashSetGetBucketCount(set), bDefer ? 97 : 53);
        // A deferred shrink happens at the next insertion.
        QOXHashSetInsert(set, IntElt(1000));
        EXPECT_EQ(QOXHashSetGetBucketCount(set), 53);

        EXPECT_EQ(QOXHashSetSize(set), 31);
        for (uintptr_t i = 31; i <= 60; ++i)
            EXPECT_EQ(QOXHashSetLookup(set, IntElt(i)), IntElt(i));
        EXPECT_EQ(QOXHashSetLookup(set, IntElt(1000)), IntElt(1000));
        EXPECT_EQ(QOXHashSetLookup(set, IntElt(13)), nullptr);
        QOXHashSetDestroy(set);
    }
}

struct WalkState
{
    QOXHashSet *set;
    std::vector<uintptr_t> anSeen;
    int nStopAfter;  // 0: never
};

int RemoveEvenWalker(void *elt, void *user_data)
{
    WalkState *psState = static_cast<WalkState *>(user_data);
    const uintptr_t n = reinterpret_cast<uintptr_t>(elt);
    psState->anSeen.push_back(n);
    if (n % 2 == 0)
        QOXHashSetRemoveDeferRehash(psState->set, elt);
    return psState->nStopAfter == 0 ||
           static_cast<int>(psState->anSeen.size()) < psState->nStopAfter;
}

TEST(QOXHashSet, ForeachWithDeferredRemoval)
{
    QOXHashSet *set = QOXHashSetNew(HashInt, EqualInt, nullptr);
    for (uintptr_t i = 1; i <= 200; ++i)
        QOXHashSetInsert(set, IntElt(i));
    const int nBuckets = QOXHashSetGetBucketCount(set);

    WalkState sState{set, {}, 0};
    QOXHashSetForeach(set, RemoveEvenWalker, &sState);
    EXPECT_EQ(sState.anSeen.size(), 200U);
    EXPECT_EQ(std::set<uintptr_t>(sState.anSeen.begin(), sState.anSeen.end()).size(),
              200U);
    EXPECT_EQ(QOXHashSetSize(set), 100);
    EXPECT_EQ(QOXHashSetGetBucketCount(set), nBuckets);
    for (uintptr_t i = 1; i <= 200; ++i)
        EXPECT_EQ(QOXHashSetLookup(set, IntElt(i)), i % 2 ? IntElt(i) : nullptr);

    // A walker that returns 0 at once sees one element.
    WalkState sStop{set, {}, 1};
    QOXHashSetForeach(set, RemoveEvenWalker, &sStop);
    EXPECT_EQ(sStop.anSeen.size(), 1U);
    QOXHashSetForeach(set, nullptr, nullptr);

    QOXHashSetDestroy(set);
}

TEST(QOXHashSet, ClearAndRefill)
{
    g_nFreed = 0;
    QOXHashSet *set =
        QOXHashSetNew(QOXHashSetHashStr, QOXHashSetEqualStr, FreeCounted);
    for (int i = 0; i < 300; ++i)
        QOXHashSetInsert(set, QOXStrdup(std::to_string(i).c_str()));
    EXPECT_EQ(QOXHashSetGetBucketCount(set), 769);
    QOXHashSetClear(set);
    EXPECT_EQ(g_nFreed, 300);
    EXPECT_EQ(QOXHashSetSize(set), 0);
    EXPECT_EQ(QOXHashSetGetBucketCount(set), 53);
    EXPECT_EQ(QOXHashSetLookup(set, "7"), nullptr);

    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(QOXHashSetInsert(set, QOXStrdup(std::to_string(i).c_str())), 1);
    EXPECT_EQ(QOXHashSetSize(set), 300);
    EXPECT_NE(QOXHashSetLookup(set, "299"), nullptr);
    QOXHashSetDestroy(set);
    EXPECT_EQ(g_nFreed, 600);
}

// Random traffic mirrored in std::set, with sizes crossing several primes
// both ways.
TEST(QOXHashSet, RandomAgainstStdSet)
{
    std::mt19937 oRng(1234);
    QOXHashSet *set = QOXHashSetNew(HashInt, EqualInt, nullptr);
    std::set<uintptr_t> oModel;
    for (int nRound = 0; nRound < 4; ++nRound)
    {
        for (int i = 0; i < 5000; ++i)
        {
            const uintptr_t n = 1 + oRng() % 4000;
            const bool bAdded = QOXHashSetInsert(set, IntElt(n)) == 1;
            ASSERT_EQ(bAdded, oModel.insert(n).second);
        }
        for (int i = 0; i < 6000; ++i)
        {
            const uintptr_t n = 1 + oRng() % 4000;
            const int nRet = (i % 3 == 0)
                                 ? QOXHashSetRemoveDeferRehash(set, IntElt(n))
                                 : QOXHashSetRemove(set, IntElt(n));
            ASSERT_EQ(nRet == 1, oModel.erase(n) == 1);
        }
        ASSERT_EQ(QOXHashSetSize(set), static_cast<int>(oModel.size()));
        for (uintptr_t n = 1; n <= 4000; ++n)
            ASSERT_EQ(QOXHashSetLookup(set, IntElt(n)) != nullptr,
                      oModel.count(n) == 1);
    }
    QOXHashSetDestroy(set);
}

}  // namespace
