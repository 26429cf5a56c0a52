// Helpers shared by the metadata-helper tests: an error collector and
// in-memory files.
#ifndef VOXA_TESTS_METADATA_SUPPORT_H_INCLUDED
#define VOXA_TESTS_METADATA_SUPPORT_H_INCLUDED

#include "qox_error.h"
#include "qox_vuq.h"

#include "common/test_files.h"

#include <string>
#include <vector>

namespace voxatest
{

/* Collects every message reported on this thread while it lives. */
class ErrorCollector
{
  public:
    struct Message
    {
        QOXErr eClass;
        QOXErrorNum nNum;
        std::string osMsg;
    };

    ErrorCollector()
    {
        QOXPushErrorHandlerEx(Handler, this);
    }
    ~ErrorCollector()
    {
        QOXPopErrorHandler();
    }
    ErrorCollector(const ErrorCollector &) = delete;
    ErrorCollector &operator=(const ErrorCollector &) = delete;

    std::vector<Message> aoMessages{};

    /* The messages of the class, joined by line feeds. */
    std::string Joined(QOXErr eClass) const
    {
        std::string osOut;
        for (const auto &oMsg : aoMessages)
        {
            if (oMsg.eClass != eClass)
                continue;
            if (!osOut.empty())
                osOut += "\n";
            osOut += oMsg.osMsg;
        }
        return osOut;
    }
    size_t Count(QOXErr eClass) const
    {
        size_t n = 0;
        for (const auto &oMsg : aoMessages)
            n += oMsg.eClass == eClass ? 1 : 0;
        return n;
    }

  private:
    static void QOX_STDCALL Handler(QOXErr eClass, QOXErrorNum nNum,
                                    const char *pszMsg)
    {
        auto *poThis =
            static_cast<ErrorCollector *>(QOXGetErrorHandlerUserData());
        poThis->aoMessages.push_back({eClass, nNum, pszMsg ? pszMsg : ""});
    }
};

inline void WriteMemFile(const std::string &osPath, const std::string &osData)
{
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb");
    if (fp == nullptr)
        return;
    VUQFWriteL(osData.data(), 1, osData.size(), fp);
    VUQFCloseL(fp);
}

inline std::string ReadMemFile(const std::string &osPath)
{
    return ReadWholeFile(osPath);
}

}  // namespace voxatest

#endif
