// The file layer's per-thread last error and its conversion to a runtime
// error.
#include <gtest/gtest.h>

#include "qox_multiproc.h"
#include "qox_vuq.h"
#include "qox_vuq_error.h"

#include <string>
#include <thread>
#include <vector>

namespace
{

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

}  // namespace

TEST(VUQError, ResetLeavesNothingToReport)
{
    VUQError(VUQE_OpenFailure, "%s", "something");
    VUQErrorReset();
    EXPECT_EQ(VUQGetLastErrorNo(), VUQE_NoError);
    EXPECT_STREQ(VUQGetLastErrorMsg(), "");

    ErrorCollector oErrors;
    EXPECT_FALSE(VUQToQOXError(QE_Failure, QOXE_CannotOpen));
    EXPECT_TRUE(oErrors.errors().empty());
    EXPECT_EQ(QOXGetLastErrorNo(), QOXE_NoError);
}

TEST(VUQError, OpenFailureReportsWithTheDefaultNumber)
{
    VUQErrorReset();
    VUQError(VUQE_OpenFailure, "%s: %s", "/no/such/file.tif",
             "No such file or directory");
    EXPECT_EQ(VUQGetLastErrorNo(), VUQE_OpenFailure);
    EXPECT_STREQ(VUQGetLastErrorMsg(),
                 "/no/such/file.tif: No such file or directory");

    ErrorCollector oErrors;
    EXPECT_TRUE(VUQToQOXError(QE_Failure, QOXE_CannotOpen));
    ASSERT_EQ(oErrors.errors().size(), 1u);
    EXPECT_EQ(oErrors.errors()[0].type, QE_Failure);
    EXPECT_EQ(oErrors.errors()[0].no, QOXE_CannotOpen);
    EXPECT_EQ(oErrors.errors()[0].msg,
              "/no/such/file.tif: No such file or directory");

    // Reporting does not clear the record.
    EXPECT_EQ(VUQGetLastErrorNo(), VUQE_OpenFailure);
    EXPECT_TRUE(VUQToQOXError(QE_Warning, QOXE_FileAccess));
    ASSERT_EQ(oErrors.errors().size(), 2u);
    EXPECT_EQ(oErrors.errors()[1].type, QE_Warning);
    EXPECT_EQ(oErrors.errors()[1].no, QOXE_FileAccess);
    VUQErrorReset();
}

TEST(VUQError, FailedLocalOpenRecordsWhy)
{
    const char *pszMissing = "/nonexistent_dir_for_vuq_error/x.tif";
    const std::string osPrefix = std::string(pszMissing) + ": ";

    // Without the set-error flag nothing is recorded.
    VUQErrorReset();
    EXPECT_EQ(VUQFOpenExL(pszMissing, "rb", FALSE), nullptr);
    EXPECT_EQ(VUQGetLastErrorNo(), VUQE_NoError);

    EXPECT_EQ(VUQFOpenExL(pszMissing, "rb", TRUE), nullptr);
    EXPECT_EQ(VUQGetLastErrorNo(), VUQE_OpenFailure);
    // The reason is the system's text, in whatever language it speaks.
    const std::string osMsg(VUQGetLastErrorMsg());
    EXPECT_EQ(osMsg.rfind(osPrefix, 0), 0u) << osMsg;
    EXPECT_GT(osMsg.size(), osPrefix.size()) << osMsg;

    ErrorCollector oErrors;
    EXPECT_TRUE(VUQToQOXError(QE_Failure, QOXE_CannotOpen));
    ASSERT_EQ(oErrors.errors().size(), 1u);
    EXPECT_EQ(oErrors.errors()[0].no, QOXE_CannotOpen);
    EXPECT_EQ(oErrors.errors()[0].msg, osMsg);
    VUQErrorReset();
}

TEST(VUQError, NumbersConvertToRuntimeNumbers)
{
    const struct
    {
        VUQErrorNum nVUQ;
        QOXErrorNum nExpected;
        const char *pszExpected;
    } asCases[] = {
        {2, 11, "the message"},
        {3, 11, "A filesystem error with code 3 occurred"},
        {4, 11, "A filesystem error with code 4 occurred"},
        {5, 17, "the message"},
        {6, 14, "the message"},
        {7, 12, "the message"},
        {8, 13, "the message"},
        {9, 15, "the message"},
        {10, 16, "the message"},
        {11, 11, "A filesystem error with code 11 occurred"},
        {-1, 11, "A filesystem error with code -1 occurred"},
    };
    for (const auto &c : asCases)
    {
        VUQError(c.nVUQ, "the %s", "message");
        EXPECT_EQ(VUQGetLastErrorNo(), c.nVUQ);
        ErrorCollector oErrors;
        EXPECT_TRUE(VUQToQOXError(QE_Failure, QOXE_CannotOpen)) << c.nVUQ;
        ASSERT_EQ(oErrors.errors().size(), 1u) << c.nVUQ;
        EXPECT_EQ(oErrors.errors()[0].type, QE_Failure) << c.nVUQ;
        EXPECT_EQ(oErrors.errors()[0].no, c.nExpected) << c.nVUQ;
        EXPECT_EQ(oErrors.errors()[0].msg, c.pszExpected) << c.nVUQ;
    }
    VUQErrorReset();
}

TEST(VUQError, LongMessagesGrowTheRecordUpToALimit)
{
    const struct
    {
        size_t nLen;
        size_t nExpectedLen;
    } asCases[] = {
        {499, 499},
        {500, 500},  // one past the first capacity
        {600, 600},
        {5000, 5000},
        {1093499, 1093499},  // the largest capacity holds this much
        {2000000, 1093499},  // and cuts anything longer
    };
    for (const auto &c : asCases)
    {
        const std::string osMsg(c.nLen, 'x');
        VUQError(VUQE_OpenFailure, "%s", osMsg.c_str());
        const std::string osGot(VUQGetLastErrorMsg());
        EXPECT_EQ(osGot.size(), c.nExpectedLen) << c.nLen;
        EXPECT_EQ(osGot, osMsg.substr(0, c.nExpectedLen)) << c.nLen;
        EXPECT_EQ(VUQGetLastErrorNo(), VUQE_OpenFailure);
    }
    // A short message after a long one replaces it entirely.
    VUQError(VUQE_OpenFailure, "short");
    EXPECT_STREQ(VUQGetLastErrorMsg(), "short");
    VUQErrorReset();
}

TEST(VUQError, RecordsArePerThread)
{
    VUQError(VUQE_OpenFailure, "main thread");

    VUQErrorNum nOtherBefore = -1;
    VUQErrorNum nOtherAfter = -1;
    std::string osOtherMsg;
    std::thread(
        [&]()
        {
            nOtherBefore = VUQGetLastErrorNo();
            VUQError(7, "other thread %d", 2);
            nOtherAfter = VUQGetLastErrorNo();
            osOtherMsg = VUQGetLastErrorMsg();
            // A grown record is released with the thread's storage, and a
            // fresh one follows.
            VUQError(7, "%s", std::string(3000, 'y').c_str());
            QOXCleanupTLS();
            if (VUQGetLastErrorNo() != VUQE_NoError)
                osOtherMsg = "record survived clean-up";
            QOXCleanupTLS();
        })
        .join();

    EXPECT_EQ(nOtherBefore, VUQE_NoError);
    EXPECT_EQ(nOtherAfter, 7);
    EXPECT_EQ(osOtherMsg, "other thread 2");
    EXPECT_EQ(VUQGetLastErrorNo(), VUQE_OpenFailure);
    EXPECT_STREQ(VUQGetLastErrorMsg(), "main thread");
    VUQErrorReset();
}

TEST(VUQError, NumbersFormatWithAPointUnderAnyLocale)
{
    VUQError(VUQE_OpenFailure, "%.2f", 1.5);
    EXPECT_STREQ(VUQGetLastErrorMsg(), "1.50");
    VUQErrorReset();
}
