// Heap allocations of attribute filters: a filtered scan of 10^4 features
// with numeric, text and comparison predicates must allocate nothing per
// feature. Every allocation of the process is counted while a scan runs
// (malloc itself is replaced, or the sanitizers' allocation hook is used),
// so this group lives in a binary of its own.
#include <gtest/gtest.h>

#include "zek_feature.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

std::atomic<int64_t> g_nAllocations{0};
thread_local bool g_bCounting = false;

inline void CountAllocation()
{
    if (g_bCounting)
        g_nAllocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define FILTER_ALLOC_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) ||    \
    __has_feature(memory_sanitizer)
#define FILTER_ALLOC_SANITIZER 1
#endif
#endif

#ifdef FILTER_ALLOC_SANITIZER
/* The sanitizers own malloc; they call this hook on every allocation. */
extern "C" void __sanitizer_malloc_hook(const volatile void *, size_t)
{
    CountAllocation();
}
#else
/* glibc lets a program replace malloc; its own entry points stay
 * reachable under these names. operator new goes through malloc. */
extern "C"
{
    void *__libc_malloc(size_t nSize);
    void *__libc_calloc(size_t nCount, size_t nSize);
    void *__libc_realloc(void *p, size_t nSize);
    void __libc_free(void *p);

    void *malloc(size_t nSize)
    {
        CountAllocation();
        return __libc_malloc(nSize);
    }
    void *calloc(size_t nCount, size_t nSize)
    {
        CountAllocation();
        return __libc_calloc(nCount, nSize);
    }
    void *realloc(void *p, size_t nSize)
    {
        CountAllocation();
        return __libc_realloc(p, nSize);
    }
    void free(void *p)
    {
        __libc_free(p);
    }
}
#endif

namespace
{

constexpr int kFeatures = 10000;

class FilterScan : public ::testing::Test
{
  protected:
    static ZEKFeatureDefn *s_poDefn;
    static std::vector<ZEKFeature *> s_apoFeatures;

    static void SetUpTestSuite()
    {
        s_poDefn = new ZEKFeatureDefn("scan");
        s_poDefn->Reference();
        s_poDefn->SetGeomType(wkbNone);
        ZEKFieldDefn oN("n", ZFTInteger), oR("r", ZFTReal),
            oS("s", ZFTString), oB("b", ZFTInteger64), oF("f", ZFTInteger);
        oF.SetSubType(ZFSTBoolean);
        for (ZEKFieldDefn *poField : {&oN, &oR, &oS, &oB, &oF})
            s_poDefn->AddFieldDefn(poField);
        for (int k = 0; k < kFeatures; k++)
        {
            ZEKFeature *poFeature = new ZEKFeature(s_poDefn);
            poFeature->SetFID(k);
            /* Every 13th row has NULLs, every 17th unset fields. */
            if (k % 13 == 0)
            {
                poFeature->SetFieldNull(0);
                poFeature->SetFieldNull(2);
            }
            else
            {
                poFeature->SetField(0, static_cast<int>((k * 7919) % 1000));
                poFeature->SetField(
                    2, ("k" + std::to_string(k % 50)).c_str());
            }
            if (k % 17 != 0)
            {
                poFeature->SetField(1, ((k * 104729) % 10007) / 10007.0);
                poFeature->SetField(3, static_cast<int64_t>(k) * 1000003);
            }
            poFeature->SetField(4, k % 2);
            s_apoFeatures.push_back(poFeature);
        }
    }

    static void TearDownTestSuite()
    {
        for (ZEKFeature *poFeature : s_apoFeatures)
            delete poFeature;
        s_apoFeatures.clear();
        s_poDefn->Release();
        s_poDefn = nullptr;
    }

    /* Allocations made by one filtered scan (after a first scan that lets
     * reusable storage grow), and the number of features that passed. */
    static int64_t CountScan(ZEKFeatureQuery &oQuery, int &nPassed)
    {
        for (ZEKFeature *poFeature : s_apoFeatures)
            oQuery.Evaluate(poFeature);
        nPassed = 0;
        g_nAllocations = 0;
        g_bCounting = true;
        for (ZEKFeature *poFeature : s_apoFeatures)
            nPassed += oQuery.Evaluate(poFeature) ? 1 : 0;
        g_bCounting = false;
        return g_nAllocations.load();
    }
};

ZEKFeatureDefn *FilterScan::s_poDefn = nullptr;
std::vector<ZEKFeature *> FilterScan::s_apoFeatures;

TEST_F(FilterScan, NumericTextAndComparisonPredicatesDoNotAllocate)
{
    const char *const apszPredicates[] = {
        "n > 500",
        "n > 500 AND r < 0.25",
        "n IN (1, 7, 99, 512) OR s = 'k17'",
        "s LIKE 'k1%' AND r BETWEEN 0.1 AND 0.9",
        "n % 7 = 3 AND NOT (n > 900)",
        "b >= 5000 AND b < 9000000",
        "r * 2 > 1.0 OR r IS NULL",
        "n + 1 = 8 OR n - 1 = 8 OR n * 3 = 27 OR n / 3 = 100",
        "s = 'K7'",
        "s <> 'k7' AND s > 'k3' AND s <= 'k5'",
        "s IN ('k1', 'k2', 'k30')",
        "s ILIKE 'K1%'",
        "s LIKE '%7'",
        "s LIKE 'k_'",
        "s LIKE 'k%1%'",
        "n IS NULL OR s IS NULL",
        "NOT (r BETWEEN 0.2 AND 0.3)",
        "FID > 5000 AND f = 1",
        "f",
        "n = 7.5 OR r < 0.01",
        "b % 1000 = 3",
    };
    for (const char *pszPredicate : apszPredicates)
    {
        SCOPED_TRACE(pszPredicate);
        ZEKFeatureQuery oQuery;
        ASSERT_EQ(oQuery.Compile(s_poDefn, pszPredicate), ZEKERR_NONE);
        int nPassed = 0;
        EXPECT_EQ(CountScan(oQuery, nPassed), 0);
        EXPECT_GT(nPassed, 0);
        EXPECT_LT(nPassed, kFeatures);
    }
}

/* The counter sees allocations: a predicate that the node evaluator takes
 * (a function) allocates on every feature. */
TEST_F(FilterScan, CounterSeesAllocations)
{
    ZEKFeatureQuery oQuery;
    ASSERT_EQ(oQuery.Compile(s_poDefn, "CAST(n AS character(10)) = '7'"),
              ZEKERR_NONE);
    int nPassed = 0;
    EXPECT_GE(CountScan(oQuery, nPassed), kFeatures);
    EXPECT_GT(nPassed, 0);
}

}  // namespace
