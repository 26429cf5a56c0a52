// Helpers shared by the GeoJSON driver tests: an error collector, JSON
// parsing, in-memory files and datasets opened through the open road.
#ifndef GEOJSON_TEST_HELPERS_H_INCLUDED
#define GEOJSON_TEST_HELPERS_H_INCLUDED

#include "../../../../zek/zeksf_frmts/geojson/zekgeojson.h"

#include "common/python_oracle.h"
#include "common/report_catcher.h"
#include "common/test_files.h"
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_vuq.h"
#include "voxa.h"
#include "voxa_frmts.h"

#include <json-c/json.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace geojsontest
{

/* Silences reports while alive and keeps every one, debug messages
 * included (debug output is switched on for the scope). */
class ErrorCatcher : public voxatest::ReportCatcher
{
    std::string m_osOldDebug{};
    bool m_bHadDebug = false;

  public:
    ErrorCatcher() : voxatest::ReportCatcher(voxatest::DebugReports::Keep)
    {
        const char *pszOld = QOXGetConfigOption("QOX_DEBUG", nullptr);
        m_bHadDebug = pszOld != nullptr;
        if (pszOld)
            m_osOldDebug = pszOld;
        QOXSetConfigOption("QOX_DEBUG", "ON");
    }
    ~ErrorCatcher()
    {
        QOXSetConfigOption("QOX_DEBUG",
                           m_bHadDebug ? m_osOldDebug.c_str() : nullptr);
    }

    int Count(const std::string &osNeedle, QOXErr eClass) const
    {
        int n = 0;
        for (size_t i = 0; i < m_aosMsg.size(); ++i)
            if (m_aeClass[i] == eClass &&
                m_aosMsg[i].find(osNeedle) != std::string::npos)
                n++;
        return n;
    }
    bool Has(const std::string &osNeedle, QOXErr eClass) const
    {
        return Count(osNeedle, eClass) > 0;
    }
    bool HasAny(QOXErr eClass) const
    {
        for (auto e : m_aeClass)
            if (e == eClass)
                return true;
        return false;
    }
};

/* A parsed json-c value released at the end of the scope. */
struct JsonHolder
{
    json_object *p = nullptr;
    explicit JsonHolder(const char *pszText)
    {
        p = json_tokener_parse(pszText);
    }
    explicit JsonHolder(json_object *po) : p(po)
    {
    }
    ~JsonHolder()
    {
        json_object_put(p);
    }
    JsonHolder(const JsonHolder &) = delete;
    JsonHolder &operator=(const JsonHolder &) = delete;
    std::string Text() const
    {
        return json_object_to_json_string_ext(p, JSON_C_TO_STRING_PLAIN);
    }
};

inline void WriteFile(const std::string &osPath, const std::string &osText)
{
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb");
    ASSERT_NE(fp, nullptr) << osPath;
    VUQFWriteL(osText.data(), 1, osText.size(), fp);
    VUQFCloseL(fp);
}

inline std::string ReadFile(const std::string &osPath)
{
    return voxatest::ReadWholeFile(osPath);
}

struct DatasetCloser
{
    void operator()(VOXADataset *poDS) const
    {
        VOXAClose(VOXADataset::ToHandle(poDS));
    }
};
using DatasetPtr = std::unique_ptr<VOXADataset, DatasetCloser>;

inline DatasetPtr OpenVector(const std::string &osName, bool bUpdate = false,
                             const char *const *papszOpenOptions = nullptr)
{
    RegisterZEKGeoJSON();
    const char *const apszDrivers[] = {"GeoJSON", nullptr};
    return DatasetPtr(VOXADataset::Open(
        osName.c_str(),
        VOXA_OF_VECTOR | (bUpdate ? VOXA_OF_UPDATE : 0), apszDrivers,
        papszOpenOptions));
}

/* A unique in-memory path for one test. */
inline std::string MemPath(const std::string &osName)
{
    static int nCounter = 0;
    return "/vuqmem/geojsontest_" + std::to_string(++nCounter) + "/" + osName;
}

using FeaturePtr = std::unique_ptr<ZEKFeature>;

}  // namespace geojsontest

#endif /* GEOJSON_TEST_HELPERS_H_INCLUDED */
