// A collector of the reports (errors, warnings, debug messages) emitted on
// this thread while it lives: they are kept for the test to look at instead
// of going to the console.
#ifndef VOXA_TESTS_COMMON_REPORT_CATCHER_H_INCLUDED
#define VOXA_TESTS_COMMON_REPORT_CATCHER_H_INCLUDED

#include "qox_error.h"

#include <string>
#include <vector>

namespace voxatest
{

/* What becomes of debug messages. */
enum class DebugReports
{
    Drop,   // not kept
    Apart,  // kept in m_aosDebug only
    Keep    // kept with the other reports
};

class ReportCatcher
{
    DebugReports m_eDebug;

    static void QOX_STDCALL Handler(QOXErr eClass, QOXErrorNum nNum,
                                    const char *pszMsg)
    {
        auto *poSelf =
            static_cast<ReportCatcher *>(QOXGetErrorHandlerUserData());
        if (eClass == QE_Debug && poSelf->m_eDebug != DebugReports::Keep)
        {
            if (poSelf->m_eDebug == DebugReports::Apart)
                poSelf->m_aosDebug.push_back(pszMsg ? pszMsg : "");
            return;
        }
        poSelf->m_aeClass.push_back(eClass);
        poSelf->m_anNum.push_back(nNum);
        poSelf->m_aosMsg.push_back(pszMsg ? pszMsg : "");
    }

  public:
    std::vector<QOXErr> m_aeClass{};
    std::vector<QOXErrorNum> m_anNum{};
    std::vector<std::string> m_aosMsg{};
    std::vector<std::string> m_aosDebug{};

    explicit ReportCatcher(DebugReports eDebug) : m_eDebug(eDebug)
    {
        QOXPushErrorHandlerEx(Handler, this);
    }
    ~ReportCatcher()
    {
        QOXPopErrorHandler();
    }
    ReportCatcher(const ReportCatcher &) = delete;
    ReportCatcher &operator=(const ReportCatcher &) = delete;

    static int CountIn(const std::vector<std::string> &aos,
                       const std::string &osNeedle)
    {
        int n = 0;
        for (const auto &os : aos)
            if (os.find(osNeedle) != std::string::npos)
                n++;
        return n;
    }
    /* Whether a kept report (debug messages kept apart excluded) holds
     * osNeedle. */
    bool Has(const std::string &osNeedle) const
    {
        return CountIn(m_aosMsg, osNeedle) > 0;
    }
    int Count(const std::string &osNeedle) const
    {
        return CountIn(m_aosMsg, osNeedle);
    }
};

}  // namespace voxatest

#endif /* VOXA_TESTS_COMMON_REPORT_CATCHER_H_INCLUDED */
