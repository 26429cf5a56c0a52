/*
 * zek_avc.h: the Arc/Info coverage data sources and layers of the "AVCE00"
 * (and "AVCBin") vector drivers, over the coverage library of avc.h.
 */
#ifndef ZEK_AVC_H_INCLUDED
#define ZEK_AVC_H_INCLUDED

#include "avc.h"

#include "voxa_priv.h"
#include "zek_spatialref.h"
#include "zeksf_frmts.h"

#include <string>
#include <vector>

class ZEKAVCDataSource;

class ZEKAVCLayer : public ZEKLayer
{
  protected:
    /* The FID asking for the next feature of a sequential read. */
    static constexpr VIntBig SERIAL_ACCESS_FID = -3;

    ZEKFeatureDefn *m_poFeatureDefn = nullptr;
    ZEKAVCDataSource *m_poDS = nullptr;
    AVCFileKind m_eSectionType = AVCFileUnknown;
    bool m_bEOF = false;
    /* Set when a read moved the readers off the serial sequence; the next
     * serial read starts over. */
    bool m_bNeedReset = false;
    int m_nFeaturesRead = 0;
    /* The layer whose arcs make up this layer's polygons. */
    ZEKLayer *m_poArcLayer = nullptr;

    ZEKAVCLayer(AVCFileKind eSectionType, ZEKAVCDataSource *poDS);

    bool BuildFeatureDefn(const char *pszName);
    /** Ownership passes to the caller. */
    ZEKFeature *RecordToFeature(void *pRecord);
    bool RecordInFilter(void *pRecord);
    bool AddTableFields(const AVCTableDefinition *psTableDef);
    bool CopyTableRecord(ZEKFeature *poFeature, int nFieldBase,
                         const AVCTableDefinition *psTableDef,
                         std::vector<AVCFieldValue> &asFields);
    bool AssemblePolygon(ZEKFeature *poFeature, AVCPolygonRecord *psPal);
    /** Next record in file order as a feature, nullptr at the end. */
    virtual ZEKFeature *ReadNextSerial() = 0;

  public:
    ~ZEKAVCLayer() override;

    ZEKAVCLayer(const ZEKAVCLayer &) = delete;
    ZEKAVCLayer &operator=(const ZEKAVCLayer &) = delete;

    ZEKFeatureDefn *GetLayerDefn() override
    {
        return m_poFeatureDefn;
    }
    int TestCapability(const char *) override
    {
        return FALSE;
    }

    ZEKFeature *GetNextFeature() override;

    AVCFileKind GetSectionKind() const
    {
        return m_eSectionType;
    }
};

class ZEKAVCDataSource : public ZEKDataSource
{
  protected:
    ZEKSpatialReference *m_poSRS = nullptr;
    std::string m_osCoverageName{};
    std::vector<ZEKAVCLayer *> m_apoLayers{};
    std::string m_osName{};

  public:
    ZEKAVCDataSource() = default;
    ~ZEKAVCDataSource() override;

    ZEKAVCDataSource(const ZEKAVCDataSource &) = delete;
    ZEKAVCDataSource &operator=(const ZEKAVCDataSource &) = delete;

    /** Owned by the data source; null when the coverage has none. */
    virtual ZEKSpatialReference *GetCoverageSRS()
    {
        return m_poSRS;
    }
    const char *GetCoverageName() const
    {
        return m_osCoverageName.c_str();
    }

    int GetLayerCount() override
    {
        return static_cast<int>(m_apoLayers.size());
    }
    /** Owned by the data source. */
    ZEKLayer *GetLayer(int iLayer) override
    {
        if (iLayer < 0 || iLayer >= GetLayerCount())
            return nullptr;
        return m_apoLayers[iLayer];
    }
    int TestCapability(const char *) override
    {
        return FALSE;
    }
    const char *GetName() override
    {
        return m_osName.c_str();
    }
};

/* ------------------------------------------------------------------------ */
/*      E00                                                                 */
/* ------------------------------------------------------------------------ */

class ZEKAVCE00DataSource;

class ZEKAVCE00Layer final : public ZEKAVCLayer
{
    AVCSection m_sSection{};
    AVCE00Reader *m_psRead = nullptr;
    bool m_bLastWasSequential = false;
    int m_nNextFID = 1;
    VIntBig m_nFeatureCount = -1;

    AVCSection m_sTableSection{};
    AVCE00Reader *m_psTableRead = nullptr;
    std::string m_osTablePath{};
    int m_nTablePos = 0;
    int m_nTableBaseField = 0;
    int m_nTableAttrIndex = -1;

    bool PositionReader();
    ZEKFeature *ReadNextSerial() override;

  public:
    ZEKAVCE00Layer(ZEKAVCE00DataSource *poDS, const AVCSection &sSection);
    ~ZEKAVCE00Layer() override;

    /** Takes the table when it belongs to this layer and none is joined
     * yet. */
    bool AttachTable(const AVCSection &sTable);

    void ResetReading() override;
    ZEKFeature *GetFeature(VIntBig nFID) override;
    VIntBig GetFeatureCount(int bForce = TRUE) override;
};

class ZEKAVCE00DataSource final : public ZEKAVCDataSource
{
    AVCE00Reader *m_psE00 = nullptr;
    bool m_bSRSFetched = false;

  public:
    ZEKAVCE00DataSource() = default;
    ~ZEKAVCE00DataSource() override;

    bool OpenE00File(const char *pszPath, bool bTestOpen);
    ZEKSpatialReference *GetCoverageSRS() override;

    /** The section index of the data source's reader. */
    const std::vector<AVCSection> &GetSections() const
    {
        return m_psE00->asSections;
    }
};

/* ------------------------------------------------------------------------ */
/*      Binary coverages                                                    */
/* ------------------------------------------------------------------------ */

class ZEKAVCBinDataSource;

class ZEKAVCBinLayer final : public ZEKAVCLayer
{
    AVCSection m_sSection{};
    AVCBinFileHandle *m_hFile = nullptr;
    std::string m_osTableName{};
    AVCBinFileHandle *m_hTable = nullptr;
    int m_nTableBaseField = 0;
    int m_nTableAttrIndex = -1;
    int m_nNextFID = 1;

    AVCCoverageHandle *Cover();
    AVCBinFileHandle *OpenTable();
    bool AttachTable();
    ZEKFeature *GetFeatureInternal(VIntBig nFID, bool bSequential);
    ZEKFeature *ReadNextSerial() override;

  public:
    ZEKAVCBinLayer(ZEKAVCBinDataSource *poDS, const AVCSection &sSection);
    ~ZEKAVCBinLayer() override;

    void ResetReading() override;
    ZEKFeature *GetFeature(VIntBig nFID) override;
    int TestCapability(const char *pszCap) override;
};

class ZEKAVCBinDataSource final : public ZEKAVCDataSource
{
    AVCCoverageHandle *m_psAVC = nullptr;

  public:
    ZEKAVCBinDataSource() = default;
    ~ZEKAVCBinDataSource() override;

    bool OpenCoverage(const char *pszPath, bool bTestOpen);

    /** Owned by the data source. */
    AVCCoverageHandle *GetCoverage()
    {
        return m_psAVC;
    }
};

#endif /* ZEK_AVC_H_INCLUDED */
