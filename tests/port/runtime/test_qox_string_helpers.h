// Small helpers shared by the string-list and formatter tests.
#ifndef TEST_QOX_STRING_HELPERS_H_INCLUDED
#define TEST_QOX_STRING_HELPERS_H_INCLUDED

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <memory>
#include <string>
#include <vector>

namespace qox_string_test
{

using StrVec = std::vector<std::string>;
using ListPtr = std::unique_ptr<char *, QSLDestroyReleaser>;

// Builds an owned plain list from the strings.
inline char **MakeList(const StrVec &aosStrings)
{
    char **papszList = nullptr;
    for (const auto &os : aosStrings)
        papszList = QSLAddString(papszList, os.c_str());
    return papszList;
}

inline StrVec ToVec(QSLConstList papszList)
{
    StrVec aos;
    for (int i = 0; papszList != nullptr && papszList[i] != nullptr; ++i)
        aos.emplace_back(papszList[i]);
    return aos;
}

// Collects the reports of the calling thread, debug messages included
// (QOX_DEBUG is switched on for the life of the object).
class Reports
{
  public:
    Reports() : m_oDebug("QOX_DEBUG", "ON", false)
    {
        QOXErrorReset();
        QOXInstallErrorHandlerAccumulator(m_aoErrors);
    }
    ~Reports()
    {
        QOXUninstallErrorHandlerAccumulator();
    }
    Reports(const Reports &) = delete;
    Reports &operator=(const Reports &) = delete;

    int Count(QOXErr eClass) const
    {
        int n = 0;
        for (const auto &o : m_aoErrors)
            n += o.type == eClass ? 1 : 0;
        return n;
    }
    // Number of reports of the class whose text contains the fragment.
    int Count(QOXErr eClass, const char *pszFragment) const
    {
        int n = 0;
        for (const auto &o : m_aoErrors)
            n += o.type == eClass &&
                         o.msg.find(pszFragment) != std::string::npos
                     ? 1
                     : 0;
        return n;
    }
    const std::vector<QOXErrorHandlerAccumulatorStruct> &All() const
    {
        return m_aoErrors;
    }

  private:
    QOXConfigOptionSetter m_oDebug;
    std::vector<QOXErrorHandlerAccumulatorStruct> m_aoErrors{};
};

}  // namespace qox_string_test

#endif
