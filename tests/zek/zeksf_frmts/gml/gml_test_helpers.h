// Helpers shared by the GML driver tests: documents written to "/vuqmem/",
// opening through the driver, an error collector and the usual namespaces.
#ifndef GML_TEST_HELPERS_H_INCLUDED
#define GML_TEST_HELPERS_H_INCLUDED

#include "../../../../zek/zeksf_frmts/gml/gmlreaderp.h"
#include "../../../../zek/zeksf_frmts/gml/zek_gml.h"

#include "qox_conv.h"
#include "zek_gml_p.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "voxa.h"
#include "voxa_frmts.h"
#include "voxa_priv.h"

#include "common/report_catcher.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace gmltest
{

#define GMLNS "xmlns:gml=\"http://www.opengis.net/gml\""
#define GML32NS "xmlns:gml=\"http://www.opengis.net/gml/3.2\""

/* Silences reports while alive and keeps every one (debug messages too
 * when asked). */
class ErrorCatcher : public voxatest::ReportCatcher
{
  public:
    explicit ErrorCatcher(bool bDebug = false)
        : voxatest::ReportCatcher(bDebug ? voxatest::DebugReports::Keep
                                         : voxatest::DebugReports::Drop)
    {
        if (bDebug)
            QOXSetCurrentErrorHandlerCatchDebug(TRUE);
    }
};

/* Sets a configuration option for the life of the object. */
class ConfigOption
{
    std::string m_osKey;
    std::string m_osOld;
    bool m_bHadOld;

  public:
    ConfigOption(const char *pszKey, const char *pszValue) : m_osKey(pszKey)
    {
        const char *pszOld = QOXGetConfigOption(pszKey, nullptr);
        m_bHadOld = pszOld != nullptr;
        m_osOld = pszOld ? pszOld : "";
        QOXSetConfigOption(pszKey, pszValue);
    }
    ~ConfigOption()
    {
        QOXSetConfigOption(m_osKey.c_str(),
                           m_bHadOld ? m_osOld.c_str() : nullptr);
    }
    ConfigOption(const ConfigOption &) = delete;
    ConfigOption &operator=(const ConfigOption &) = delete;
};

/* Writes the text as an in-memory file. */
inline void WriteFile(const std::string &osPath, const std::string &osText)
{
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb");
    ASSERT_NE(fp, nullptr) << osPath;
    ASSERT_EQ(VUQFWriteL(osText.data(), 1, osText.size(), fp),
              osText.size());
    VUQFCloseL(fp);
}

/* A unique "/vuqmem/" path ending in the given name. */
inline std::string MemPath(const std::string &osName)
{
    static int nCounter = 0;
    return "/vuqmem/gmltest_" + std::to_string(++nCounter) + "_" + osName;
}

/* Opens the path through the driver registry, the GML driver only. */
struct DatasetCloser
{
    void operator()(VOXADataset *poDS) const
    {
        if (poDS != nullptr)
            VOXAClose(VOXADataset::ToHandle(poDS));
    }
};
using DatasetPtr = std::unique_ptr<VOXADataset, DatasetCloser>;

inline DatasetPtr OpenGML(const std::string &osPath,
                          const std::vector<std::string> &aosOptions = {})
{
    RegisterZEKGML();
    const char *const apszDrivers[] = {"GML", nullptr};
    std::vector<const char *> apszOptions;
    for (const auto &os : aosOptions)
        apszOptions.push_back(os.c_str());
    apszOptions.push_back(nullptr);
    return DatasetPtr(VOXADataset::FromHandle(
        VOXAOpenEx(osPath.c_str(), VOXA_OF_VECTOR, apszDrivers,
                   apszOptions.data(), nullptr)));
}

/* Writes the document and opens it. */
inline DatasetPtr OpenGMLText(const std::string &osText,
                              const std::vector<std::string> &aosOptions = {},
                              const std::string &osName = "doc.gml")
{
    const std::string osPath = MemPath(osName);
    WriteFile(osPath, osText);
    return OpenGML(osPath, aosOptions);
}

/* A feature collection of GML 2 around the members. */
inline std::string Collection2(const std::string &osMembers)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<ogr:FeatureCollection xmlns:ogr=\"http://example.com/app\" " GMLNS
           ">\n" +
           osMembers + "</ogr:FeatureCollection>\n";
}

inline std::string Member(const std::string &osFeature)
{
    return "<gml:featureMember>" + osFeature + "</gml:featureMember>\n";
}

struct FeatureCloser
{
    void operator()(ZEKFeature *poFeature) const
    {
        delete poFeature;
    }
};
using FeaturePtr = std::unique_ptr<ZEKFeature, FeatureCloser>;

inline FeaturePtr Next(ZEKLayer *poLayer)
{
    return FeaturePtr(poLayer->GetNextFeature());
}

inline std::string WktOf(const ZEKGeometry *poGeom)
{
    if (poGeom == nullptr)
        return "(none)";
    char *pszWkt = nullptr;
    poGeom->exportToWkt(&pszWkt);
    std::string osRet(pszWkt ? pszWkt : "");
    VUQFree(pszWkt);
    return osRet;
}

}  // namespace gmltest

#endif
