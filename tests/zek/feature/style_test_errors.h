// Collects the reports made while it lives, for the style and field-domain
// tests.
#ifndef STYLE_TEST_ERRORS_H
#define STYLE_TEST_ERRORS_H

#include "qox_error.h"

#include <string>
#include <vector>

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
    ErrorCollector(const ErrorCollector &) = delete;
    ErrorCollector &operator=(const ErrorCollector &) = delete;

    const std::vector<QOXErrorHandlerAccumulatorStruct> &Errors() const
    {
        return m_aoErrors;
    }
    size_t Count() const
    {
        return m_aoErrors.size();
    }
    std::string Msg(size_t i = 0) const
    {
        return i < m_aoErrors.size() ? m_aoErrors[i].msg : std::string();
    }
    void Clear()
    {
        m_aoErrors.clear();
    }

  private:
    std::vector<QOXErrorHandlerAccumulatorStruct> m_aoErrors{};
};

#endif
