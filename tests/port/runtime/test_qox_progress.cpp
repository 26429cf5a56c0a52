// The standard progress functions (the terminal line, the scaling adapter)
// and the virtual-memory interface of a build without mappings.
#include "qox_error.h"
#include "qox_progress.h"
#include "qox_virtualmem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{

// What VOXATermProgress printed for one call.
std::string TermOutput(double dfComplete)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(VOXATermProgress(dfComplete, "ignored", nullptr), TRUE);
    return testing::internal::GetCapturedStdout();
}

// Leaves the process-wide line finished, whatever earlier tests did.
void FinishTermLine()
{
    TermOutput(1.0);
}

TEST(VOXAProgress, DummyAlwaysContinues)
{
    EXPECT_EQ(VOXADummyProgress(0.0, nullptr, nullptr), TRUE);
    int nData = 0;
    EXPECT_EQ(VOXADummyProgress(2.0, "x", &nData), TRUE);
}

TEST(VOXAProgress, TermProgressPrintsOneLine)
{
    FinishTermLine();

    EXPECT_EQ(TermOutput(0.0), "0");
    EXPECT_EQ(TermOutput(0.05), "..");
    // Going back in the middle of a line prints nothing.
    EXPECT_EQ(TermOutput(0.01), "");
    EXPECT_EQ(TermOutput(0.05), "");
    EXPECT_EQ(TermOutput(0.26), ".10...20..");
    EXPECT_EQ(TermOutput(1.0), ".30...40...50...60...70...80...90...100"
                               " - done.\n");
    // After a finished line, a new one starts at 0.
    EXPECT_EQ(TermOutput(0.0), "0");
    EXPECT_EQ(TermOutput(0.999), "...10...20...30...40...50...60...70...80"
                                 "...90...");
    // Fractions outside 0..1 are clamped; a second 1.0 prints nothing.
    EXPECT_EQ(TermOutput(7.5), "100 - done.\n");
    EXPECT_EQ(TermOutput(1.0), "");
    EXPECT_EQ(TermOutput(-3.0), "0");
    EXPECT_EQ(TermOutput(std::numeric_limits<double>::quiet_NaN()), "");
    FinishTermLine();
}

struct ProgressCall
{
    double dfComplete;
    std::string osMessage;
    void *pData;
};

struct ProgressRecorder
{
    std::vector<ProgressCall> aoCalls;
    int nAnswer = TRUE;

    static int QOX_STDCALL Callback(double dfComplete, const char *pszMessage,
                                    void *pData)
    {
        ProgressRecorder *poThis = static_cast<ProgressRecorder *>(pData);
        poThis->aoCalls.push_back(
            {dfComplete, pszMessage ? pszMessage : "<null>", pData});
        return poThis->nAnswer;
    }
};

TEST(VOXAProgress, ScaledProgressMapsAndForwards)
{
    ProgressRecorder oRecorder;
    void *pScaled = VOXACreateScaledProgress(0.25, 0.75,
                                             ProgressRecorder::Callback,
                                             &oRecorder);
    ASSERT_NE(pScaled, nullptr);

    EXPECT_EQ(VOXAScaledProgress(0.5, "half", pScaled), TRUE);
    EXPECT_EQ(VOXAScaledProgress(0.0, nullptr, pScaled), TRUE);
    EXPECT_EQ(VOXAScaledProgress(1.0, "end", pScaled), TRUE);
    // The wrapped function's answer comes back.
    oRecorder.nAnswer = FALSE;
    EXPECT_EQ(VOXAScaledProgress(0.9, "stop", pScaled), FALSE);
    VOXADestroyScaledProgress(pScaled);

    ASSERT_EQ(oRecorder.aoCalls.size(), 4U);
    EXPECT_DOUBLE_EQ(oRecorder.aoCalls[0].dfComplete, 0.5);
    EXPECT_EQ(oRecorder.aoCalls[0].osMessage, "half");
    EXPECT_EQ(oRecorder.aoCalls[0].pData, &oRecorder);
    EXPECT_DOUBLE_EQ(oRecorder.aoCalls[1].dfComplete, 0.25);
    EXPECT_EQ(oRecorder.aoCalls[1].osMessage, "<null>");
    EXPECT_DOUBLE_EQ(oRecorder.aoCalls[2].dfComplete, 0.75);
    EXPECT_DOUBLE_EQ(oRecorder.aoCalls[3].dfComplete, 0.7);

    // Scaled records nest.
    oRecorder.aoCalls.clear();
    oRecorder.nAnswer = TRUE;
    void *pOuter = VOXACreateScaledProgress(0.5, 1.0,
                                            ProgressRecorder::Callback,
                                            &oRecorder);
    void *pInner =
        VOXACreateScaledProgress(0.0, 0.5, VOXAScaledProgress, pOuter);
    EXPECT_EQ(VOXAScaledProgress(1.0, "inner", pInner), TRUE);
    VOXADestroyScaledProgress(pInner);
    VOXADestroyScaledProgress(pOuter);
    ASSERT_EQ(oRecorder.aoCalls.size(), 1U);
    EXPECT_DOUBLE_EQ(oRecorder.aoCalls[0].dfComplete, 0.75);
}

TEST(VOXAProgress, ScaledProgressSpecialCases)
{
    // No record is needed when there is nothing to report to.
    EXPECT_EQ(VOXACreateScaledProgress(0.0, 1.0, nullptr, nullptr), nullptr);
    EXPECT_EQ(VOXACreateScaledProgress(0.0, 1.0, VOXADummyProgress, nullptr),
              nullptr);
    EXPECT_EQ(VOXAScaledProgress(0.5, "x", nullptr), TRUE);
    VOXADestroyScaledProgress(nullptr);

    // An empty range is widened to 0.01.
    ProgressRecorder oRecorder;
    void *pScaled = VOXACreateScaledProgress(0.5, 0.5,
                                             ProgressRecorder::Callback,
                                             &oRecorder);
    ASSERT_NE(pScaled, nullptr);
    for (double dfComplete : {0.0, 0.5, 1.0})
        VOXAScaledProgress(dfComplete, nullptr, pScaled);
    VOXADestroyScaledProgress(pScaled);
    ASSERT_EQ(oRecorder.aoCalls.size(), 3U);
    EXPECT_DOUBLE_EQ(oRecorder.aoCalls[0].dfComplete, 0.5);
    EXPECT_DOUBLE_EQ(oRecorder.aoCalls[1].dfComplete, 0.505);
    EXPECT_DOUBLE_EQ(oRecorder.aoCalls[2].dfComplete, 0.51);
}

// Fails the test when a page callback of a mapping is ever called.
void UnexpectedCachePage(QOXVirtualMem *, size_t, void *, size_t, void *)
{
    ADD_FAILURE() << "page callback called";
}

void UnexpectedFree(void *)
{
    ADD_FAILURE() << "free callback called";
}

TEST(QOXVirtualMemTest, MappingsAreUnsupported)
{
    EXPECT_EQ(QOXGetPageSize(), 0U);
    EXPECT_EQ(QOXIsVirtualMemFileMapAvailable(), FALSE);

    struct Case
    {
        const char *pszMessage;
        QOXVirtualMem *(*pfnCreate)();
    };
    const Case asCases[] = {
        {"QOXVirtualMemNew() unsupported on this operating system / "
         "configuration",
         []() {
             return QOXVirtualMemNew(1 << 20, 1 << 16, 0, TRUE,
                                     VIRTUALMEM_READWRITE, UnexpectedCachePage,
                                     nullptr, UnexpectedFree, nullptr);
         }},
        {"QOXVirtualMemFileMapNew() unsupported on this operating system / "
         "configuration",
         []() {
             return QOXVirtualMemFileMapNew(nullptr, 0, 100,
                                            VIRTUALMEM_READONLY,
                                            UnexpectedFree, nullptr);
         }},
    };
    for (const Case &sCase : asCases)
    {
        QOXErrorReset();
        QOXPushErrorHandler(QOXQuietErrorHandler);
        QOXVirtualMem *psMem = sCase.pfnCreate();
        QOXPopErrorHandler();
        EXPECT_EQ(psMem, nullptr);
        EXPECT_EQ(QOXGetLastErrorType(), QE_Failure);
        EXPECT_EQ(QOXGetLastErrorNo(), QOXE_Unsupported);
        EXPECT_STREQ(QOXGetLastErrorMsg(), sCase.pszMessage);
    }

    // Without a base there is no view, and freeing nothing is harmless.
    EXPECT_EQ(QOXVirtualMemDerivedNew(nullptr, 0, 0, UnexpectedFree, nullptr),
              nullptr);
    QOXVirtualMemFree(nullptr);
    QOXVirtualMemManagerTerminate();
}

}  // namespace
