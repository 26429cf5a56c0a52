// Helpers shared by the tests of the layer wrappers (decorator,
// reprojecting layer, union layer): small layers and features made in the
// test, an error collector and the pyproj oracle.
#ifndef WRAPPER_TEST_HELPERS_H_INCLUDED
#define WRAPPER_TEST_HELPERS_H_INCLUDED

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/test_vector_layer.h"
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "zek_spatialref.h"
#include "zeklayerdecorator.h"

namespace wraptest
{

inline ZEKGeometry *Geom(const char *pszWkt)
{
    ZEKGeometry *poGeom = nullptr;
    EXPECT_EQ(ZEKGeometryFactory::createFromWkt(pszWkt, nullptr, &poGeom),
              ZEKERR_NONE)
        << pszWkt;
    return poGeom;
}

inline std::string Wkt(const ZEKGeometry *poGeom)
{
    return poGeom ? poGeom->exportToWkt() : std::string("(null)");
}

/* A reference from an EPSG code in longitude/latitude (easting/northing)
 * order; the caller releases it. */
inline ZEKSpatialReference *SRS(int nEPSG)
{
    auto *poSRS = new ZEKSpatialReference();
    EXPECT_EQ(poSRS->importFromEPSG(nEPSG), ZEKERR_NONE);
    poSRS->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    return poSRS;
}

inline ZEKSpatialReference *SRSFromText(const char *pszDefinition)
{
    auto *poSRS = new ZEKSpatialReference();
    EXPECT_EQ(poSRS->SetFromUserInput(pszDefinition), ZEKERR_NONE);
    poSRS->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    return poSRS;
}

struct SRSReleaser
{
    void operator()(ZEKSpatialReference *poSRS) const
    {
        if (poSRS)
            poSRS->Release();
    }
};
using SRSPtr = std::unique_ptr<ZEKSpatialReference, SRSReleaser>;

inline void AddField(TestVectorLayer *poLayer, const char *pszName,
                     ZEKFieldType eType, int nWidth = 0, int nPrecision = 0)
{
    ZEKFieldDefn oField(pszName, eType);
    oField.SetWidth(nWidth);
    oField.SetPrecision(nPrecision);
    poLayer->CreateField(&oField, TRUE);
}

/* Appends a feature; pszWkt null for none; field values as text by index. */
inline void AddFeature(ZEKLayer *poLayer, const char *pszWkt,
                       const std::vector<const char *> &apszValues = {},
                       VIntBig nFID = -1)
{
    ZEKFeature oFeature(poLayer->GetLayerDefn());
    if (pszWkt)
        oFeature.SetGeomFieldDirectly(0, Geom(pszWkt));
    for (size_t i = 0; i < apszValues.size(); i++)
        if (apszValues[i])
            oFeature.SetField(static_cast<int>(i), apszValues[i]);
    oFeature.SetFID(nFID);
    ASSERT_EQ(poLayer->CreateFeature(&oFeature), ZEKERR_NONE);
}

/* Reads the layer from the start; each feature as "FID:field0" (or "FID"
 * when the definition has no field). */
inline std::vector<std::string> ReadAll(ZEKLayer *poLayer)
{
    std::vector<std::string> aosOut;
    poLayer->ResetReading();
    while (ZEKFeature *poFeature = poLayer->GetNextFeature())
    {
        std::string os = std::to_string(poFeature->GetFID());
        if (poFeature->GetFieldCount() > 0)
            os += std::string(":") + poFeature->GetFieldAsString(0);
        aosOut.push_back(os);
        delete poFeature;
    }
    return aosOut;
}

/* A decorator that counts what reaches the layer behind it, to see what a
 * wrapper asks of its base layer. */
class CountingLayer : public ZEKLayerDecorator
{
  public:
    int nSyncToDisk = 0;
    int nGetExtent = 0;
    int nGetFeatureCount = 0;
    int nResetReading = 0;
    bool *pbDestroyed = nullptr;

    explicit CountingLayer(ZEKLayer *poBase)
        : ZEKLayerDecorator(poBase, TRUE)
    {
    }
    ~CountingLayer() override
    {
        if (pbDestroyed)
            *pbDestroyed = true;
    }

    ZEKErrorCode SyncToDisk() override
    {
        nSyncToDisk++;
        return ZEKLayerDecorator::SyncToDisk();
    }
    ZEKErrorCode GetExtent(int iGeomField, ZEKEnvelope *psExtent,
                           int bForce) override
    {
        nGetExtent++;
        return ZEKLayerDecorator::GetExtent(iGeomField, psExtent, bForce);
    }
    ZEKErrorCode GetExtent(ZEKEnvelope *psExtent, int bForce) override
    {
        nGetExtent++;
        return ZEKLayerDecorator::GetExtent(psExtent, bForce);
    }
    VIntBig GetFeatureCount(int bForce) override
    {
        nGetFeatureCount++;
        return ZEKLayerDecorator::GetFeatureCount(bForce);
    }
    void ResetReading() override
    {
        nResetReading++;
        ZEKLayerDecorator::ResetReading();
    }
};

/* Collects what is reported during its life. */
struct ErrorCollector
{
    std::vector<QOXErrorHandlerAccumulatorStruct> aoErrors;
    ErrorCollector()
    {
        QOXInstallErrorHandlerAccumulator(aoErrors);
    }
    ~ErrorCollector()
    {
        QOXUninstallErrorHandlerAccumulator();
    }
    ErrorCollector(const ErrorCollector &) = delete;
    ErrorCollector &operator=(const ErrorCollector &) = delete;

    bool Has(QOXErr eType, const std::string &osMsg) const
    {
        for (const auto &oError : aoErrors)
            if (oError.type == eType && oError.msg == osMsg)
                return true;
        return false;
    }
};

/* pyproj's transformation of lon/lat-ordered (always_xy) points between two
 * CRS definitions; one (x, y) per point, empty when python3 or pyproj is
 * missing. A point pyproj cannot transform comes back as inf. */
inline std::vector<std::pair<double, double>>
Pyproj(const std::string &osSrc, const std::string &osDst,
       const std::vector<std::pair<double, double>> &aoPoints)
{
    std::vector<std::pair<double, double>> aoOut;
    std::string osCmd =
        "/usr/bin/python3 -c 'import sys\n"
        "from pyproj import Transformer\n"
        "t = Transformer.from_crs(sys.argv[1], sys.argv[2], always_xy=True)\n"
        "for i in range(3, len(sys.argv), 2):\n"
        "    x, y = t.transform(float(sys.argv[i]), float(sys.argv[i + 1]))\n"
        "    print(repr(float(x)), repr(float(y)))\n' \"" +
        osSrc + "\" \"" + osDst + "\"";
    for (const auto &oPoint : aoPoints)
    {
        char szBuf[80];
        QOXsnprintf(szBuf, sizeof(szBuf), " %.17g %.17g", oPoint.first,
                    oPoint.second);
        osCmd += szBuf;
    }
    osCmd += " 2>/dev/null";
    FILE *fp = popen(osCmd.c_str(), "r");
    if (fp == nullptr)
        return aoOut;
    std::string osText;
    char szBuf[4096];
    size_t nRead;
    while ((nRead = fread(szBuf, 1, sizeof(szBuf), fp)) > 0)
        osText.append(szBuf, nRead);
    if (pclose(fp) != 0)
        return aoOut;
    const QOXStringList aosLines(QSLTokenizeString2(osText.c_str(), "\n", 0),
                                 TRUE);
    for (int i = 0; i < aosLines.size(); i++)
    {
        const QOXStringList aosXY(QSLTokenizeString2(aosLines[i], " ", 0),
                                  TRUE);
        if (aosXY.size() != 2)
            return {};
        aoOut.emplace_back(QOXAtof(aosXY[0]), QOXAtof(aosXY[1]));
    }
    if (aoOut.size() != aoPoints.size())
        aoOut.clear();
    return aoOut;
}

}  // namespace wraptest

#endif
