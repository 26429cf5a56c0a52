// Shared by the tests of the XML-based vector writers (KML, GeoRSS, JML):
// creating a document through a driver, adding features, and the document
// text once the data source is closed.
#ifndef VOXA_TESTS_XMLWRITER_TEST_UTIL_H_INCLUDED
#define VOXA_TESTS_XMLWRITER_TEST_UTIL_H_INCLUDED

#include "common/dataset_ptr.h"
#include "common/python_oracle.h"
#include "common/report_catcher.h"
#include "common/test_files.h"

#include "voxa_frmts.h"
#include "voxa_priv.h"
#include "zek_geometry.h"
#include "zek_spatialref.h"
#include "zeksf_frmts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace xmlwritertest
{

using voxatest::DatasetPtr;

inline DatasetPtr CreateDocument(const char *pszDriver,
                                 const std::string &osPath,
                                 QSLConstList papszOptions = nullptr)
{
    VOXADriver *poDriver =
        VOXADriver::FromHandle(VOXAGetDriverByName(pszDriver));
    if (poDriver == nullptr)
        return DatasetPtr();
    return DatasetPtr(
        poDriver->Create(osPath.c_str(), 0, 0, 0, VDT_Unknown, papszOptions));
}

inline ZEKGeometry *FromWkt(const char *pszWKT)
{
    ZEKGeometry *poGeom = nullptr;
    ZEKGeometryFactory::createFromWkt(pszWKT, nullptr, &poGeom);
    return poGeom;
}

/* A feature of the layer with the given geometry (WKT, or none) and style
 * string (or none); its fields are set by the caller before AddFeature. */
inline std::unique_ptr<ZEKFeature> NewFeature(ZEKLayer *poLayer,
                                              const char *pszWKT,
                                              const char *pszStyle = nullptr)
{
    auto poFeature = std::make_unique<ZEKFeature>(poLayer->GetLayerDefn());
    if (pszWKT != nullptr)
        poFeature->SetGeometryDirectly(FromWkt(pszWKT));
    if (pszStyle != nullptr)
        poFeature->SetStyleString(pszStyle);
    return poFeature;
}

inline void AddField(ZEKLayer *poLayer, const char *pszName, ZEKFieldType eType)
{
    ZEKFieldDefn oField(pszName, eType);
    ASSERT_EQ(poLayer->CreateField(&oField), ZEKERR_NONE) << pszName;
}

/* A driver that writes only new files refuses an existing one. */
inline void ExpectExistingFileRefused(const char *pszDriver)
{
    voxatest::ScratchDir oDir("voxa_xmlwriter");
    const std::string osPath = oDir / "exists";
    VUQFCloseL(VUQFOpenL(osPath.c_str(), "wb"));
    voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
    EXPECT_EQ(CreateDocument(pszDriver, osPath), nullptr);
    EXPECT_TRUE(oCatcher.Has("You have to delete " + osPath +
                             " before being able to create it with the " +
                             pszDriver + " driver"));
}

/* The text of a document made by pfnWrite into a fresh "/vuqmem/" file,
 * read after its data source is closed. */
template <class Writer>
std::string DocumentText(const char *pszDriver, const char *pszName,
                         QSLConstList papszOptions, Writer pfnWrite)
{
    const std::string osPath = std::string("/vuqmem/xmlwriter/") + pszName;
    VUQUnlink(osPath.c_str());
    {
        DatasetPtr poDS = CreateDocument(pszDriver, osPath, papszOptions);
        EXPECT_NE(poDS, nullptr);
        if (poDS == nullptr)
            return std::string();
        pfnWrite(poDS.get());
    }
    std::string osText = voxatest::ReadWholeFile(osPath);
    VUQUnlink(osPath.c_str());
    return osText;
}

}  // namespace xmlwritertest

#endif /* VOXA_TESTS_XMLWRITER_TEST_UTIL_H_INCLUDED */
