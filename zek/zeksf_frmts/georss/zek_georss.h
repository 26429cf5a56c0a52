/*
 * zek_georss.h: the "GeoRSS" vector driver, a writer of RSS 2.0 channels
 * and Atom 1.0 feeds whose items carry GeoRSS locations.
 */
#ifndef ZEK_GEORSS_H_INCLUDED
#define ZEK_GEORSS_H_INCLUDED

#include "voxa_priv.h"
#include "zeksf_frmts.h"
#include "zekwriterdatasource_p.h"

#include <memory>
#include <string>
#include <vector>

enum class ZEKGeoRSSFormat
{
    RSS,
    ATOM
};

enum class ZEKGeoRSSGeomDialect
{
    GML,
    SIMPLE,
    W3C_GEO
};

class ZEKGeoRSSDataSource;

class ZEKGeoRSSLayer final : public ZEKLayer
{
    ZEKFeatureDefn *m_poFeatureDefn = nullptr;
    ZEKSpatialReference *m_poSRS = nullptr;
    ZEKGeoRSSDataSource *m_poDS = nullptr;
    ZEKGeoRSSFormat m_eFormat = ZEKGeoRSSFormat::RSS;
    bool m_bWriter = true;
    int m_nTotalFeatureCount = 0;

    std::string SimpleElement(ZEKFeature *poFeature,
                              const std::string &osElement,
                              const std::string &osNumber) const;
    std::string GeometryText(const ZEKGeometry *poGeom) const;

  public:
    ZEKGeoRSSLayer(const char *pszName, const ZEKSpatialReference *poSRS,
                   ZEKGeoRSSDataSource *poDS);
    ~ZEKGeoRSSLayer() override;
    ZEKGeoRSSLayer(const ZEKGeoRSSLayer &) = delete;
    ZEKGeoRSSLayer &operator=(const ZEKGeoRSSLayer &) = delete;

    ZEKErrorCode ICreateFeature(ZEKFeature *poFeature) override;
    void ResetReading() override
    {
    }
    ZEKFeature *GetNextFeature() override;
    ZEKFeatureDefn *GetLayerDefn() override
    {
        return m_poFeatureDefn;
    }
    VIntBig GetFeatureCount(int bForce = TRUE) override;
    int TestCapability(const char *pszCap) override;
    ZEKErrorCode CreateField(ZEKFieldDefn *poField,
                             int bApproxOK = TRUE) override;
};

class ZEKGeoRSSDataSource final : public ZEKWriterDataSource<ZEKGeoRSSLayer>
{
    ZEKGeoRSSFormat m_eFormat = ZEKGeoRSSFormat::RSS;
    ZEKGeoRSSGeomDialect m_eGeomDialect = ZEKGeoRSSGeomDialect::SIMPLE;
    bool m_bUseExtensions = false;
    bool m_bWriteHeaderAndFooter = true;

  public:
    ZEKGeoRSSDataSource() = default;
    ~ZEKGeoRSSDataSource() override;
    ZEKGeoRSSDataSource(const ZEKGeoRSSDataSource &) = delete;
    ZEKGeoRSSDataSource &operator=(const ZEKGeoRSSDataSource &) = delete;

    bool Create(const char *pszName, QSLConstList papszOptions);

    ZEKLayer *ICreateLayer(const char *pszName,
                           const ZEKSpatialReference *poSRS,
                           ZEKwkbGeometryType eGType,
                           QSLConstList papszOptions) override;

    ZEKGeoRSSFormat GetFormat() const
    {
        return m_eFormat;
    }
    ZEKGeoRSSGeomDialect GetGeomDialect() const
    {
        return m_eGeomDialect;
    }
    bool GetUseExtensions() const
    {
        return m_bUseExtensions;
    }
};

#endif /* ZEK_GEORSS_H_INCLUDED */
