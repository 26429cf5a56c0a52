/*
 * zek_dgn.h: the "DGN" vector driver's data source and its single layer
 * "elements", over the DGN library.
 */
#ifndef ZEK_DGN_H_INCLUDED
#define ZEK_DGN_H_INCLUDED

#include "dgnlib.h"

#include "voxa_priv.h"
#include "zeksf_frmts.h"

#include <string>

class ZEKDGNLayer final : public ZEKLayer
{
    ZEKFeatureDefn *m_poFeatureDefn = nullptr;
    DGNFile m_hDGN = nullptr; /* owned by the data source */
    bool m_bUpdate = false;
    std::string m_osLinkFormat = "FIRST";
    int m_nFeaturesBuilt = 0;

    /** Ownership passes to the caller; null for an element without any
     * translation. */
    ZEKFeature *TranslateElement(DGNCoreRecord *psElement, int nRecLevel);
    std::string BuildPenText(DGNCoreRecord *psElement);
    void ApplyFillBrush(DGNCoreRecord *psElement, ZEKFeature *poFeature,
                        const std::string &osPen);

    ZEKErrorCode WriteGeometry(ZEKFeature *poFeature, ZEKGeometry *poGeom);
    /** Elements in group order (header first); empty on failure. */
    bool SplitLineString(ZEKSimpleCurve *poLS, int nElemType,
                         std::vector<DGNCoreRecord *> &apsGroup);
    DGNCoreRecord *BuildTextElement(ZEKFeature *poFeature, ZEKPoint *poPoint);
    ZEKErrorCode WriteGroup(ZEKFeature *poFeature,
                            std::vector<DGNCoreRecord *> &apsGroup);

  protected:
    ZEKErrorCode ICreateFeature(ZEKFeature *poFeature) override;

  public:
    ZEKDGNLayer(const char *pszName, DGNFile hDGN, bool bUpdate);
    ~ZEKDGNLayer() override;

    ZEKDGNLayer(const ZEKDGNLayer &) = delete;
    ZEKDGNLayer &operator=(const ZEKDGNLayer &) = delete;

    void SetSpatialFilter(int iGeomField, ZEKGeometry *poGeom) override
    {
        ZEKLayer::SetSpatialFilter(iGeomField, poGeom);
    }
    void SetSpatialFilter(ZEKGeometry *poGeom) override;

    void ResetReading() override;
    ZEKFeature *GetNextFeature() override;
    ZEKFeature *GetFeature(VIntBig nFID) override;

    ZEKFeatureDefn *GetLayerDefn() override
    {
        return m_poFeatureDefn;
    }

    VIntBig GetFeatureCount(int bForce = TRUE) override;
    ZEKErrorCode GetExtent(int iGeomField, ZEKEnvelope *psExtent,
                           int bForce) override
    {
        return ZEKLayer::GetExtent(iGeomField, psExtent, bForce);
    }
    ZEKErrorCode GetExtent(ZEKEnvelope *psExtent, int bForce = TRUE) override;

    int TestCapability(const char *pszCap) override;
};

class ZEKDGNDataSource final : public ZEKDataSource
{
    ZEKDGNLayer **m_papoLayers = nullptr;
    int m_nLayers = 0;
    char *m_pszName = nullptr;
    DGNFile m_hDGN = nullptr;
    char **m_papszOptions = nullptr;

  public:
    ZEKDGNDataSource() = default;
    ~ZEKDGNDataSource() override;

    ZEKDGNDataSource(const ZEKDGNDataSource &) = delete;
    ZEKDGNDataSource &operator=(const ZEKDGNDataSource &) = delete;

    /** True on success; in test mode a file that is not DGN fails
     * silently. */
    bool OpenFile(const char *pszName, bool bTestOpen, bool bUpdate);
    /** Keeps the name and the creation options; nothing is written. */
    bool PrepareCreate(const char *pszName, QSLConstList papszOptions);

    int GetLayerCount() override
    {
        return m_nLayers;
    }
    /** Owned by the data source. */
    ZEKLayer *GetLayer(int iLayer) override;
    int TestCapability(const char *pszCap) override;
    /** Owned by the data source. */
    ZEKLayer *ICreateLayer(const char *pszLayerName,
                           const ZEKSpatialReference *poSRS,
                           ZEKwkbGeometryType eGType,
                           QSLConstList papszOptions) override;
    /** Owned by the data source. */
    const char *GetName() override
    {
        return m_pszName ? m_pszName : "";
    }
};

#endif /* ZEK_DGN_H_INCLUDED */
