// Allocators, memory queries, overflow-checked multiplication and the
// configuration-option store.
#include <gtest/gtest.h>

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_multiproc.h"
#include "qox_string.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QOX_TEST_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QOX_TEST_UNDER_SANITIZER 1
#endif
#endif

// Collects the reports of the calling thread for the life of a scope.
class ErrorCollector
{
  public:
    ErrorCollector()
    {
        QOXErrorReset();
        QOXInstallErrorHandlerAccumulator(m_aoErrors);
    }
    ~ErrorCollector()
    {
        QOXUninstallErrorHandlerAccumulator();
    }
    const std::vector<QOXErrorHandlerAccumulatorStruct> &errors() const
    {
        return m_aoErrors;
    }

  private:
    std::vector<QOXErrorHandlerAccumulatorStruct> m_aoErrors{};
};

/* ---------------------------------------------------------------------- */
/*      QOX allocators                                                    */
/* ---------------------------------------------------------------------- */

TEST(QOXConvCoreAlloc, ZeroSizesGiveNullSilently)
{
    ErrorCollector oErrors;
    EXPECT_EQ(QOXMalloc(0), nullptr);
    EXPECT_EQ(QOXCalloc(0, 16), nullptr);
    EXPECT_EQ(QOXCalloc(16, 0), nullptr);
    void *p = QOXMalloc(32);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(QOXRealloc(p, 0), nullptr);  // frees p: ASan/LSan would tell
    EXPECT_TRUE(oErrors.errors().empty());
}

TEST(QOXConvCoreAlloc, SillySizesAreRefusedWithoutEndingTheProcess)
{
    struct Case
    {
        const char *pszName;
        void *(*pfn)();
        const char *pszExpected;
    };
    static void *pKeep = nullptr;
    const Case aoCases[] = {
        {"malloc top bit", [] { return QOXMalloc(~static_cast<size_t>(0)); },
         "QOXMalloc(-1): Silly size requested."},
        {"malloc 2^63", [] { return QOXMalloc(static_cast<size_t>(1) << 63); },
         "QOXMalloc(0): Silly size requested."},
        {"realloc top bit",
         [] { return QOXRealloc(pKeep, ~static_cast<size_t>(0) - 1); },
         "QOXRealloc(-2): Silly size requested."},
        // The product wraps: refused rather than under-allocated.
        {"calloc wrapping product",
         [] { return QOXCalloc(static_cast<size_t>(1) << 62, 8); },
         "QOXMalloc(-1): Silly size requested."},
    };
    pKeep = QOXMalloc(8);
    for (const Case &c : aoCases)
    {
        SCOPED_TRACE(c.pszName);
        ErrorCollector oErrors;
        EXPECT_EQ(c.pfn(), nullptr);
        ASSERT_EQ(oErrors.errors().size(), 1U);
        EXPECT_EQ(oErrors.errors()[0].type, QE_Failure);
        EXPECT_EQ(oErrors.errors()[0].no, QOXE_Generic);
        EXPECT_EQ(oErrors.errors()[0].msg, c.pszExpected);
    }
    // The old block survives a refused QOXRealloc.
    memset(pKeep, 1, 8);
    VUQFree(pKeep);
}

TEST(QOXConvCoreAlloc, CallocZeroFillsAndReallocKeepsContent)
{
    unsigned char *p = static_cast<unsigned char *>(QOXCalloc(100, 3));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(p[i], 0);
    memset(p, 0xAB, 300);
    p = static_cast<unsigned char *>(QOXRealloc(p, 100000));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[299], 0xAB);
    VUQFree(p);

    void *q = QOXRealloc(nullptr, 10);  // null block: fresh allocation
    EXPECT_NE(q, nullptr);
    VUQFree(q);
}

TEST(QOXConvCoreAlloc, StrdupAndStrlwr)
{
    char *psz = QOXStrdup(nullptr);
    ASSERT_NE(psz, nullptr);
    EXPECT_STREQ(psz, "");
    VUQFree(psz);

    psz = QOXStrdup("MiXeD 123");
    EXPECT_STREQ(QOXStrlwr(psz), "mixed 123");
    VUQFree(psz);
    EXPECT_EQ(QOXStrlwr(nullptr), nullptr);
}

TEST(QOXConvCoreAlloc, VerifyConfigurationIsMarkedByAllocation)
{
    VUQFree(QOXMalloc(1));
    EXPECT_TRUE(QOXVerifyConfiguration());
}

/* ---------------------------------------------------------------------- */
/*      VUQ allocators                                                    */
/* ---------------------------------------------------------------------- */

TEST(QOXConvCoreVUQAlloc, MultiplyingAllocatorsCheckOverflow)
{
    const size_t k2p32 = static_cast<size_t>(1) << 32;
    struct Case
    {
        const char *pszName;
        void *(*pfn)();
        const char *pszExpected;  // null: no report
    };
    const Case aoCases[] = {
        {"zero first", [] { return VUQMalloc2(0, 10); }, nullptr},
        {"zero second", [] { return VUQMalloc2(10, 0); }, nullptr},
        {"2 overflow",
         [] {
             return VUQMalloc2(static_cast<size_t>(1) << 32,
                               static_cast<size_t>(1) << 32);
         },
         "(unknown file): 0: Multiplication overflow : 4294967296 * 4294967296"},
        {"3 zero first", [] { return VUQMalloc3(0, 10, 10); }, nullptr},
        {"3 zero last", [] { return VUQMalloc3(10, 10, 0); }, nullptr},
        {"3 overflow first product",
         [] {
             return VUQMalloc3(static_cast<size_t>(1) << 32,
                               static_cast<size_t>(1) << 32, 1);
         },
         "(unknown file): 0: Multiplication overflow : 4294967296 * 4294967296 "
         "* 1"},
        {"3 overflow second product",
         [] {
             return VUQMalloc3(static_cast<size_t>(1) << 31, 2,
                               static_cast<size_t>(1) << 32);
         },
         "(unknown file): 0: Multiplication overflow : 2147483648 * 2 * "
         "4294967296"},
        {"2 verbose overflow",
         [] {
             return VUQMalloc2Verbose(static_cast<size_t>(1) << 40,
                                      static_cast<size_t>(1) << 40, "here.c", 42);
         },
         "here.c: 42: Multiplication overflow : 1099511627776 * 1099511627776"},
    };
    (void)k2p32;
    for (const Case &c : aoCases)
    {
        SCOPED_TRACE(c.pszName);
        ErrorCollector oErrors;
        EXPECT_EQ(c.pfn(), nullptr);
        if (c.pszExpected == nullptr)
        {
            EXPECT_TRUE(oErrors.errors().empty());
        }
        else
        {
            ASSERT_EQ(oErrors.errors().size(), 1U);
            EXPECT_EQ(oErrors.errors()[0].type, QE_Failure);
            EXPECT_EQ(oErrors.errors()[0].no, QOXE_NoMemory);
            EXPECT_EQ(oErrors.errors()[0].msg, c.pszExpected);
        }
    }

    void *p = VUQMalloc3(3, 5, 7);
    ASSERT_NE(p, nullptr);
    memset(p, 0, 105);
    VUQFree(p);
}

TEST(QOXConvCoreVUQAlloc, VerboseFormsNameTheCallerWhenMemoryIsRefused)
{
#ifdef QOX_TEST_UNDER_SANITIZER
    GTEST_SKIP() << "the sanitizer's allocator aborts on impossible sizes";
#else
    const size_t nHuge = static_cast<size_t>(1) << 62;
    {
        ErrorCollector oErrors;
        EXPECT_EQ(VUQMallocVerbose(nHuge, "a.cpp", 7), nullptr);
        EXPECT_EQ(VUQReallocVerbose(nullptr, nHuge, nullptr, 8), nullptr);
        EXPECT_EQ(VUQCallocVerbose(nHuge, 2, "c.cpp", 9), nullptr);
        EXPECT_EQ(VUQMalloc2(nHuge / 2, 2), nullptr);
        EXPECT_EQ(VUQMallocAlignedAutoVerbose(nHuge, "d.cpp", 10), nullptr);
        ASSERT_EQ(oErrors.errors().size(), 5U);
        EXPECT_EQ(oErrors.errors()[0].msg,
                  "a.cpp, 7: cannot allocate 4611686018427387904 bytes");
        EXPECT_EQ(oErrors.errors()[1].msg,
                  "(unknown file), 8: cannot allocate 4611686018427387904 bytes");
        EXPECT_EQ(oErrors.errors()[2].msg,
                  "c.cpp, 9: cannot allocate 4611686018427387904x2 bytes");
        EXPECT_EQ(oErrors.errors()[3].msg,
                  "(unknown file), 0: cannot allocate 4611686018427387904 bytes");
        EXPECT_EQ(oErrors.errors()[4].msg,
                  "d.cpp, 10: cannot allocate 4611686018427387904 bytes");
        for (const auto &e : oErrors.errors())
        {
            EXPECT_EQ(e.type, QE_Failure);
            EXPECT_EQ(e.no, QOXE_NoMemory);
        }
    }
    {
        // The plain forms never report.
        ErrorCollector oErrors;
        EXPECT_EQ(VUQMalloc(nHuge), nullptr);
        EXPECT_EQ(VUQMallocAlignedAuto(nHuge), nullptr);
        EXPECT_TRUE(oErrors.errors().empty());
    }
#endif
}

TEST(QOXConvCoreVUQAlloc, AlignedAndStrdup)
{
    for (size_t nSize : {1, 63, 64, 1000})
    {
        void *p = VUQMallocAlignedAuto(nSize);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0U);
        VUQFreeAligned(p);
    }
    void *p = VUQMallocAligned(4096, 10);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 4096, 0U);
    VUQFreeAligned(p);
    EXPECT_EQ(VUQMallocAligned(3, 10), nullptr);  // not a power of two
    EXPECT_EQ(VUQMallocAligned(0, 10), nullptr);
    p = VUQMallocAligned(2, 10);
    EXPECT_NE(p, nullptr);
    VUQFreeAligned(p);

    char *psz = VUQStrdup("abc");
    EXPECT_STREQ(psz, "abc");
    VUQFree(psz);
    psz = VUQStrdupVerbose("xyz", __FILE__, __LINE__);
    EXPECT_STREQ(psz, "xyz");
    VUQFree(psz);
    VUQFree(nullptr);
}

/* ---------------------------------------------------------------------- */
/*      Memory queries and safe multiplication                            */
/* ---------------------------------------------------------------------- */

TEST(QOXConvCoreMemory, PhysicalRAM)
{
    const int64_t nRAM = QOXGetPhysicalRAM();
    EXPECT_GT(nRAM, 0);
    EXPECT_EQ(QOXGetUsablePhysicalRAM(), nRAM);
}

TEST(QOXConvCoreSafeMultiply, SignedTable)
{
    const int64_t k2p62 = static_cast<int64_t>(1) << 62;
    const int64_t k2p32 = static_cast<int64_t>(1) << 32;
    struct Case
    {
        int64_t a, b;
        bool bThrows;
        int64_t nExpected;
    };
    const Case aoCases[] = {
        {0, INT64_MIN, false, 0},
        {-k2p62, 2, false, INT64_MIN},
        {2, -k2p62, false, INT64_MIN},
        {k2p62, 2, true, 0},
        {-k2p62, -2, true, 0},
        {INT64_MIN, 1, false, INT64_MIN},
        {INT64_MIN, -1, true, 0},
        {INT64_MAX, 1, false, INT64_MAX},
        {INT64_MAX, -1, false, -INT64_MAX},
        {k2p32, k2p32, true, 0},
        {k2p32 - 1, k2p32 + 1, true, 0},
        {k2p32 - 1, k2p32 / 2, false, (k2p32 - 1) * (k2p32 / 2)},
        {-123456789, 987654321, false, -123456789LL * 987654321LL},
        {3037000499LL, 3037000499LL, false, 3037000499LL * 3037000499LL},
        {3037000500LL, 3037000500LL, true, 0},
        {static_cast<int64_t>(0x7FFFFFFF) << 32, 2, true, 0},  // cross > 32 bits
    };
    for (const Case &c : aoCases)
    {
        SCOPED_TRACE(std::to_string(c.a) + " * " + std::to_string(c.b));
        if (c.bThrows)
        {
            EXPECT_THROW(QOXSafeMultiplyInt64(c.a, c.b), QOXSafeIntOverflow);
        }
        else
        {
            EXPECT_EQ(QOXSafeMultiplyInt64(c.a, c.b), c.nExpected);
        }
    }
}

TEST(QOXConvCoreSafeMultiply, UnsignedTable)
{
    const uint64_t k2p32 = static_cast<uint64_t>(1) << 32;
    struct Case
    {
        uint64_t a, b;
        bool bThrows;
    };
    const Case aoCases[] = {
        {k2p32, k2p32, true},
        {k2p32 - 1, k2p32 - 1, false},
        {k2p32 - 1, k2p32 + 1, false},
        {UINT64_MAX, 1, false},
        {UINT64_MAX, 2, true},
        {0xFFFFFFFFULL << 31, 2, false},
        {0xFFFFFFFFULL << 31, 3, true},  // low product carries out
        {0, UINT64_MAX, false},
    };
    for (const Case &c : aoCases)
    {
        SCOPED_TRACE(std::to_string(c.a) + " * " + std::to_string(c.b));
        if (c.bThrows)
            EXPECT_THROW(QOXSafeMultiplyUInt64(c.a, c.b), QOXSafeIntOverflow);
        else
            EXPECT_EQ(QOXSafeMultiplyUInt64(c.a, c.b), c.a * c.b);
    }
}

TEST(QOXConvCoreSafeMultiply, ExceptionClasses)
{
    try
    {
        QOXThrowSafeIntOverflow();
        FAIL();
    }
    catch (const std::exception &e)
    {
        EXPECT_STREQ(e.what(), std::exception().what());
    }
    EXPECT_THROW(throw QOXSafeIntOverflowDivisionByZero(), QOXSafeIntOverflow);
}

/* ---------------------------------------------------------------------- */
/*      Configuration options                                             */
/* ---------------------------------------------------------------------- */

TEST(QOXConvCoreConfig, LookupOrderThreadGlobalEnvironmentDefault)
{
    const char *pszKey = "QOX_TEST_CORE_ORDER";
    setenv(pszKey, "env", 1);
    EXPECT_STREQ(QOXGetConfigOption(pszKey, "def"), "env");
    QOXSetConfigOption(pszKey, "global");
    EXPECT_STREQ(QOXGetConfigOption(pszKey, "def"), "global");
    QOXSetThreadLocalConfigOption(pszKey, "thread");
    EXPECT_STREQ(QOXGetConfigOption(pszKey, "def"), "thread");
    EXPECT_STREQ(QOXGetThreadLocalConfigOption(pszKey, "def"), "thread");

    // Names match without regard to case.
    EXPECT_STREQ(QOXGetConfigOption("qox_test_core_order", nullptr), "thread");

    // Another thread sees the global value, not this thread's.
    std::string osOther;
    std::thread([&] { osOther = QOXGetConfigOption(pszKey, "def"); }).join();
    EXPECT_EQ(osOther, "global");

    QOXSetThreadLocalConfigOption(pszKey, nullptr);
    EXPECT_STREQ(QOXGetConfigOption(pszKey, "def"), "global");
    EXPECT_STREQ(QOXGetThreadLocalConfigOption(pszKey, "def"), "def");
    QOXSetConfigOption(pszKey, nullptr);
    EXPECT_STREQ(QOXGetConfigOption(pszKey, "def"), "env");
    unsetenv(pszKey);
    EXPECT_STREQ(QOXGetConfigOption(pszKey, "def"), "def");
    EXPECT_EQ(QOXGetConfigOption(pszKey, nullptr), nullptr);
    EXPECT_STREQ(QOXGetConfigOption(nullptr, "def"), "def");
    QOXSetConfigOption(nullptr, "x");  // ignored
}

TEST(QOXConvCoreConfig, WholeListsAreCopied)
{
    char **papszSaved = QOXGetConfigOptions();
    const char *const apszList[] = {"QOX_TEST_A=1", "QOX_TEST_B=2", nullptr};
    QOXSetConfigOptions(apszList);
    EXPECT_STREQ(QOXGetConfigOption("QOX_TEST_B", nullptr), "2");
    char **papszCopy = QOXGetConfigOptions();
    ASSERT_EQ(QSLCount(papszCopy), 2);
    EXPECT_STREQ(papszCopy[0], "QOX_TEST_A=1");
    QSLDestroy(papszCopy);

    QOXSetThreadLocalConfigOptions(apszList);
    char **papszTL = QOXGetThreadLocalConfigOptions();
    EXPECT_EQ(QSLCount(papszTL), 2);
    QSLDestroy(papszTL);
    QOXSetThreadLocalConfigOptions(nullptr);
    EXPECT_EQ(QOXGetThreadLocalConfigOptions(), nullptr);

    QOXSetConfigOptions(nullptr);
    EXPECT_EQ(QOXGetConfigOption("QOX_TEST_A", nullptr), nullptr);
    QOXSetConfigOptions(papszSaved);
    QSLDestroy(papszSaved);
}

TEST(QOXConvCoreConfig, FreeConfigEmptiesBothLists)
{
    char **papszSaved = QOXGetConfigOptions();
    QOXSetConfigOption("QOX_TEST_FREE", "g");
    QOXSetThreadLocalConfigOption("QOX_TEST_FREE_TL", "t");
    QOXFreeConfig();
    EXPECT_EQ(QOXGetConfigOption("QOX_TEST_FREE", nullptr), nullptr);
    EXPECT_EQ(QOXGetConfigOption("QOX_TEST_FREE_TL", nullptr), nullptr);
    // The store comes back on next use.
    QOXSetConfigOption("QOX_TEST_FREE", "again");
    EXPECT_STREQ(QOXGetConfigOption("QOX_TEST_FREE", nullptr), "again");
    QOXSetConfigOptions(papszSaved);
    QSLDestroy(papszSaved);
}

TEST(QOXConvCoreConfig, OptionSetterRestoresTheThreadValue)
{
    const char *pszKey = "QOX_TEST_SETTER";
    {
        QOXConfigOptionSetter oSetter(pszKey, "inner", false);
        EXPECT_STREQ(QOXGetConfigOption(pszKey, nullptr), "inner");
    }
    EXPECT_EQ(QOXGetThreadLocalConfigOption(pszKey, nullptr), nullptr);

    QOXSetThreadLocalConfigOption(pszKey, "outer");
    {
        QOXConfigOptionSetter oSetter(pszKey, "inner", false);
        EXPECT_STREQ(QOXGetConfigOption(pszKey, nullptr), "inner");
        {
            QOXConfigOptionSetter oRemover(pszKey, nullptr, false);
            EXPECT_EQ(QOXGetThreadLocalConfigOption(pszKey, nullptr), nullptr);
        }
        EXPECT_STREQ(QOXGetConfigOption(pszKey, nullptr), "inner");
    }
    EXPECT_STREQ(QOXGetThreadLocalConfigOption(pszKey, nullptr), "outer");
    QOXSetThreadLocalConfigOption(pszKey, nullptr);

    // Only-if-undefined on an option set in the environment: nothing is
    // set, and nothing restored afterwards.
    setenv(pszKey, "env", 1);
    {
        QOXConfigOptionSetter oSetter(pszKey, "inner", true);
        EXPECT_STREQ(QOXGetConfigOption(pszKey, nullptr), "env");
        QOXSetThreadLocalConfigOption(pszKey, "changed meanwhile");
    }
    EXPECT_STREQ(QOXGetThreadLocalConfigOption(pszKey, nullptr),
                 "changed meanwhile");
    QOXSetThreadLocalConfigOption(pszKey, nullptr);
    unsetenv(pszKey);
    {
        QOXConfigOptionSetter oSetter(pszKey, "inner", true);
        EXPECT_STREQ(QOXGetConfigOption(pszKey, nullptr), "inner");
    }
    EXPECT_EQ(QOXGetConfigOption(pszKey, nullptr), nullptr);

    QOXConfigOptionSetter oNull(nullptr, "x", false);  // harmless
}

TEST(QOXConvCoreConfig, ThreadListIsFreedWhenTheThreadEnds)
{
    // Run under LSan/ASan this shows the thread's list is released.
    std::thread([] {
        QOXSetThreadLocalConfigOption("QOX_TEST_TL_EXIT", "1");
        EXPECT_STREQ(QOXGetConfigOption("QOX_TEST_TL_EXIT", nullptr), "1");
    }).join();
    EXPECT_EQ(QOXGetConfigOption("QOX_TEST_TL_EXIT", nullptr), nullptr);
}

}  // namespace
