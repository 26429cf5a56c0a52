/*
 * zek_jml.h: the "JML" vector driver, a writer of one layer as an OpenJUMP
 * JML document, whose bounding box is filled in when the layer closes.
 */
#ifndef ZEK_JML_H_INCLUDED
#define ZEK_JML_H_INCLUDED

#include "voxa_priv.h"
#include "zeksf_frmts.h"

#include <memory>
#include <string>

class ZEKJMLDataset;

class ZEKJMLWriterLayer final : public ZEKLayer
{
    ZEKJMLDataset *m_poDS = nullptr;
    ZEKFeatureDefn *m_poFeatureDefn = nullptr;
    VUQLFILE *m_fp = nullptr;
    bool m_bFeaturesWritten = false;
    bool m_bAddRGBField = true;
    bool m_bAddZEKStyleField = false;
    bool m_bClassicGML = false;
    VIntBig m_nNextFID = 0;
    std::string m_osSRSAttr;
    ZEKEnvelope m_sLayerExtent;
    vuq_l_offset m_nBBoxOffset = 0;

    void Write(const std::string &osText);
    void WriteColumnDeclaration(const char *pszName, const char *pszType);
    std::string FieldElementStart(const char *pszEscapedName) const;
    std::string FieldElementEnd(const char *pszEscapedName) const;
    std::string BoxStart() const;

  public:
    ZEKJMLWriterLayer(const char *pszLayerName,
                      const ZEKSpatialReference *poSRS, ZEKJMLDataset *poDS,
                      VUQLFILE *fp, bool bAddRGBField, bool bAddZEKStyleField,
                      bool bClassicGML);
    ~ZEKJMLWriterLayer() override;
    ZEKJMLWriterLayer(const ZEKJMLWriterLayer &) = delete;
    ZEKJMLWriterLayer &operator=(const ZEKJMLWriterLayer &) = delete;

    ZEKErrorCode ICreateFeature(ZEKFeature *poFeature) override;
    void ResetReading() override
    {
    }
    ZEKFeature *GetNextFeature() override
    {
        return nullptr;
    }
    ZEKFeatureDefn *GetLayerDefn() override
    {
        return m_poFeatureDefn;
    }
    int TestCapability(const char *pszCap) override;
    ZEKErrorCode CreateField(ZEKFieldDefn *poField,
                             int bApproxOK = TRUE) override;
};

class ZEKJMLDataset final : public VOXADataset
{
    std::unique_ptr<ZEKJMLWriterLayer> m_poLayer;
    VUQLFILE *m_fp = nullptr;
    bool m_bWriteMode = false;

  public:
    ZEKJMLDataset() = default;
    ~ZEKJMLDataset() override;
    ZEKJMLDataset(const ZEKJMLDataset &) = delete;
    ZEKJMLDataset &operator=(const ZEKJMLDataset &) = delete;

    bool Create(const char *pszName);

    int GetLayerCount() override
    {
        return m_poLayer ? 1 : 0;
    }
    ZEKLayer *GetLayer(int iLayer) override;
    int TestCapability(const char *pszCap) override;
    ZEKLayer *ICreateLayer(const char *pszName,
                           const ZEKSpatialReference *poSRS,
                           ZEKwkbGeometryType eGType,
                           QSLConstList papszOptions) override;
};

#endif /* ZEK_JML_H_INCLUDED */
