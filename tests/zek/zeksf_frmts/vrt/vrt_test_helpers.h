// Helpers of the virtual vector driver tests: a shapefile of cities written
// by pyshp (an independent writer), descriptions opened through the driver,
// and a catcher of reports.
#ifndef VRT_TEST_HELPERS_H_INCLUDED
#define VRT_TEST_HELPERS_H_INCLUDED

#include "../../../../zek/zeksf_frmts/vrt/zek_vrt_p.h"

#include "common/python_oracle.h"
#include "common/report_catcher.h"
#include "common/test_files.h"
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_vuq.h"
#include "voxa.h"
#include "voxa_frmts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vrttest
{

struct DatasetCloser
{
    void operator()(VOXADataset *poDS) const
    {
        VOXAClose(VOXADataset::ToHandle(poDS));
    }
};
using DatasetPtr = std::unique_ptr<VOXADataset, DatasetCloser>;
using FeaturePtr = std::unique_ptr<ZEKFeature>;

inline void RegisterDrivers()
{
    RegisterZEKShape();
    RegisterZEKVRT();
    RegisterZEKMEM();
    RegisterZEKGeoJSON();
}

inline DatasetPtr OpenVRT(const std::string &osName, bool bUpdate = false)
{
    RegisterDrivers();
    return DatasetPtr(VOXADataset::Open(
        osName.c_str(), VOXA_OF_VECTOR | (bUpdate ? VOXA_OF_UPDATE : 0),
        nullptr, nullptr));
}

/* Keeps errors and warnings (and debug messages apart). */
class Catcher : public voxatest::ReportCatcher
{
    std::string m_osOldDebug{};
    bool m_bHadDebug = false;

  public:
    Catcher() : voxatest::ReportCatcher(voxatest::DebugReports::Apart)
    {
        const char *pszOld = QOXGetConfigOption("QOX_DEBUG", nullptr);
        m_bHadDebug = pszOld != nullptr;
        if (pszOld)
            m_osOldDebug = pszOld;
        QOXSetConfigOption("QOX_DEBUG", "ON");
    }
    ~Catcher()
    {
        QOXSetConfigOption("QOX_DEBUG",
                           m_bHadDebug ? m_osOldDebug.c_str() : nullptr);
    }
    bool Has(const std::string &osNeedle, QOXErr eClass) const
    {
        for (size_t i = 0; i < m_aosMsg.size(); ++i)
            if (m_aeClass[i] == eClass &&
                m_aosMsg[i].find(osNeedle) != std::string::npos)
                return true;
        return false;
    }
    bool HasDebug(const std::string &osNeedle) const
    {
        for (const auto &osMsg : m_aosDebug)
            if (osMsg.find(osNeedle) != std::string::npos)
                return true;
        return false;
    }
};

/* The cities fixture: points in WGS 84 with fields id, name, pop, x, y
 * (numbers), sy (y as text) and wkt (the geometry as WKT, one invalid). */
inline bool WriteCities(const std::string &osDir, std::string &osOut)
{
    const std::string osScript = R"PY(
import shapefile, sys
d = sys.argv[1] if len(sys.argv) > 1 else r'''DIR'''
w = shapefile.Writer(d + '/cities', shapeType=shapefile.POINT)
w.field('id', 'N', 10, 0)
w.field('name', 'C', 20)
w.field('pop', 'N', 10, 0)
w.field('x', 'F', 19, 11)
w.field('y', 'F', 19, 11)
w.field('sy', 'C', 20)
w.field('wkt', 'C', 80)
rows = [(1, 'Paris', 2100, 2.35, 48.85), (2, 'Lyon', 500, 4.83, 45.76),
        (3, 'Nice', 340, 7.26, 43.70), (4, 'Brest', 140, -4.49, 48.39),
        (5, 'Quito', 1600, -78.5, -0.22)]
for i, name, pop, x, y in rows:
    w.point(x, y)
    wkt = 'POINT (%r %r)' % (x, y) if i != 3 else 'POINT (oops)'
    w.record(i, name, pop, x, y, repr(y), wkt)
w.close()
open(d + '/cities.prj', 'w').write('GEOGCS["GCS_WGS_1984",DATUM["D_WGS_1984",SPHEROID["WGS_1984",6378137.0,298.257223563]],PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]]')
print('OK')
)PY";
    std::string osText = osScript;
    osText.replace(osText.find("DIR"), 3, osDir);
    return voxatest::RunPythonScript(osText, osOut) && osOut == "OK\n";
}

inline std::string WKT(const ZEKGeometry *poGeom)
{
    if (poGeom == nullptr)
        return "(null)";
    char *pszWKT = nullptr;
    poGeom->exportToWkt(&pszWKT, wkbVariantIso);
    std::string osWKT = pszWKT ? pszWKT : "";
    VUQFree(pszWKT);
    return osWKT;
}

inline std::vector<std::string> Column(ZEKLayer *poLayer, const char *pszField)
{
    std::vector<std::string> aos;
    poLayer->ResetReading();
    while (FeaturePtr poFeature{poLayer->GetNextFeature()})
        aos.push_back(poFeature->GetFieldAsString(pszField));
    return aos;
}

}  // namespace vrttest

#define VRT_SKIP_WITHOUT_PYSHP() VOXA_SKIP_WITHOUT_PY_MODULES("shapefile")

#endif /* VRT_TEST_HELPERS_H_INCLUDED */
