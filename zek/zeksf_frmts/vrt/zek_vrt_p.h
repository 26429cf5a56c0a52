/*
 * zek_vrt_p.h: the virtual vector driver ("ZEK_VRT"): an XML description of
 * layers built from the layers of other datasets. The data source
 * (zekvrtdatasource.cpp) builds plain, warped and union layers; the plain
 * layer (zekvrtlayer.cpp) maps fields and geometries of one source layer.
 */
#ifndef ZEK_VRT_P_H_INCLUDED
#define ZEK_VRT_P_H_INCLUDED

#include "qox_minixml.h"
#include "voxa_priv.h"
#include "zek_feature.h"
#include "zek_geometry.h"
#include "zek_spatialref.h"
#include "zeksf_frmts.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

class ZEKLayerPool;
class ZEKVRTDataSource;

enum class ZEKVRTGeometryEncoding
{
    None,
    Direct,
    PointFromColumns,
    WKT,
    WKB,
    Shape
};

class ZEKVRTGeometryFieldMapping
{
  public:
    std::string osName{};
    ZEKwkbGeometryType eGeomType = wkbUnknown;
    ZEKSpatialReference *poSRS = nullptr;
    bool bClip = false;
    ZEKGeometry *poSrcRegion = nullptr;
    ZEKVRTGeometryEncoding eGeometryStyle = ZEKVRTGeometryEncoding::Direct;
    int iGeomField = -1;
    int iGeomXField = -1;
    int iGeomYField = -1;
    int iGeomZField = -1;
    int iGeomMField = -1;
    bool bReportSrcColumn = true;
    bool bUseSpatialSubquery = false;
    bool bNullable = true;
    ZEKEnvelope sStaticEnvelope{};

    ZEKVRTGeometryFieldMapping() = default;
    ~ZEKVRTGeometryFieldMapping();
    ZEKVRTGeometryFieldMapping(const ZEKVRTGeometryFieldMapping &) = delete;
    ZEKVRTGeometryFieldMapping &
    operator=(const ZEKVRTGeometryFieldMapping &) = delete;

    bool HasStaticEnvelope() const
    {
        return sStaticEnvelope.IsInit();
    }
};

class ZEKVRTLayer final : public ZEKLayer
{
  public:
    explicit ZEKVRTLayer(ZEKVRTDataSource *poDSIn);
    ~ZEKVRTLayer() override;

    bool ReadLayerDeclaration(QOXXMLNode *psLTree, const char *pszVRTDirectory,
                              bool bUpdate);
    bool OpenSourceAndBuildSchema();

    VOXADataset *GetSourceDataset();
    ZEKFeatureDefn *GetSourceLayerDefn();

    const char *GetName() override
    {
        return osName_.c_str();
    }
    ZEKwkbGeometryType GetGeomType() override;
    ZEKFeatureDefn *GetLayerDefn() override;
    const char *GetFIDColumn() override;

    void ResetReading() override;
    ZEKFeature *GetNextFeature() override;
    ZEKErrorCode SetNextByIndex(VIntBig nIndex) override;
    ZEKFeature *GetFeature(VIntBig nFID) override;
    ZEKErrorCode DeleteFeature(VIntBig nFID) override;

    void SetSpatialFilter(ZEKGeometry *poGeom) override;
    void SetSpatialFilter(int iGeomField, ZEKGeometry *poGeom) override;
    ZEKErrorCode SetAttributeFilter(const char *pszQuery) override;

    VIntBig GetFeatureCount(int bForce = TRUE) override;
    ZEKErrorCode GetExtent(int iGeomField, ZEKEnvelope *psExtent,
                           int bForce = TRUE) override;
    ZEKErrorCode GetExtent(ZEKEnvelope *psExtent, int bForce = TRUE) override;
    int TestCapability(const char *pszCap) override;

    ZEKErrorCode SyncToDisk() override;
    ZEKErrorCode StartTransaction() override;
    ZEKErrorCode CommitTransaction() override;
    ZEKErrorCode RollbackTransaction() override;
    ZEKErrorCode SetIgnoredFields(const char **papszFields) override;

  protected:
    ZEKErrorCode ISetFeature(ZEKFeature *poFeature) override;
    ZEKErrorCode ICreateFeature(ZEKFeature *poFeature) override;

  private:
    ZEKVRTDataSource *poDS_;
    QOXXMLNode *psLTree_ = nullptr;
    std::string osVRTDirectory_{};
    std::string osName_{};
    bool bUpdate_ = false;

    std::vector<std::unique_ptr<ZEKVRTGeometryFieldMapping>> apoGeomFieldProps_{};

    bool bHasFullInitialized_ = false;
    bool bError_ = false;
    ZEKFeatureDefn *poFeatureDefn_ = nullptr;

    VOXADataset *poSrcDS_ = nullptr;
    ZEKLayer *poSrcLayer_ = nullptr;
    ZEKFeatureDefn *poSrcFeatureDefn_ = nullptr;
    bool bSrcLayerFromSQL_ = false;
    bool bSrcDSShared_ = false;
    bool bAttrFilterPassThrough_ = false;
    std::string osPassThroughFilter_{};
    bool bNeedReset_ = true;

    int iFIDField_ = -1;
    std::string osFIDFieldName_{};
    int iStyleField_ = -1;
    std::vector<int> anSrcField_{};
    std::vector<int> abDirectCopy_{};
    VIntBig nFeatureCount_ = -1;

    bool ReadGeometryFieldMapping(QOXXMLNode *psNode,
                                  ZEKVRTGeometryFieldMapping *poProps);
    bool FailInit();
    bool Usable();
    bool ApplyFiltersToSource();
    ZEKFeature *BuildFeatureFromSource(ZEKFeature *poSrcFeat, bool bUseRegion);
    void ClipToRegionAndTagSRS(ZEKFeature *poFeature);
    ZEKFeature *BuildSourceFeature(ZEKFeature *poVRTFeature);
    bool IsUsedAsColumn(int iSrcField) const;
    int FindSrcField(const char *pszName);
};

enum class ZEKVRTLayerKind
{
    Proxied,
    Plain,
    Other
};

class ZEKVRTDataSource final : public ZEKDataSource
{
  public:
    explicit ZEKVRTDataSource(VOXADriver *poDriver);
    ~ZEKVRTDataSource() override;

    bool LoadFromTree(QOXXMLNode *psTree, const char *pszName, bool bUpdate);

    const char *GetName() override
    {
        return osName_.c_str();
    }
    int GetLayerCount() override
    {
        return static_cast<int>(apoLayers_.size());
    }
    ZEKLayer *GetLayer(int iLayer) override;
    int TestCapability(const char *pszCap) override;
    char **GetFileList() override;
    int CloseDependentDatasets() override;

    ZEKLayer *CreateLayerFromElement(QOXXMLNode *psLTree,
                                     const char *pszVRTDirectory, bool bUpdate,
                                     int nDepth);
    ZEKLayer *CreateLayerNow(QOXXMLNode *psLTree, const char *pszVRTDirectory,
                             bool bUpdate, int nDepth);

    void ForbidSourceName(const std::string &osName)
    {
        aosForbidden_.insert(osName);
    }
    bool IsSourceNameForbidden(const std::string &osName) const
    {
        return aosForbidden_.count(osName) != 0;
    }
    int GetNestingLevel() const
    {
        return nNestingLevel_;
    }
    void SetParent(ZEKVRTDataSource *poParent)
    {
        poParent_ = poParent;
        nNestingLevel_ = poParent->nNestingLevel_ + 1;
    }
    ZEKVRTDataSource *GetParent()
    {
        return poParent_;
    }
    bool GetRecursionDetected() const
    {
        return bRecursionDetected_;
    }
    void SetRecursionDetected()
    {
        bRecursionDetected_ = true;
    }

  private:
    std::string osName_{};
    QOXXMLNode *psTree_ = nullptr;
    std::vector<std::unique_ptr<ZEKLayer>> apoLayers_{};
    std::vector<ZEKVRTLayerKind> aeLayerKind_{};
    std::unique_ptr<ZEKLayerPool> poLayerPool_{};
    int nNestingLevel_ = 0;
    ZEKVRTDataSource *poParent_ = nullptr;
    bool bRecursionDetected_ = false;
    std::set<std::string> aosForbidden_{};

    ZEKLayer *CreateUnionLayer(QOXXMLNode *psLTree, const char *pszVRTDirectory,
                               bool bUpdate, int nDepth);
    ZEKLayer *CreateWarpedLayer(QOXXMLNode *psLTree,
                                const char *pszVRTDirectory, bool bUpdate,
                                int nDepth);
};

/** Geometry type of a description's type name; *pbError (may be null) is
 * set when the name is not one. */
ZEKwkbGeometryType ZEKVRTParseGeometryType(const char *pszGType,
                                           bool *pbError = nullptr);
/** Description name of a geometry type ("" when it has none). */
std::string ZEKVRTGeometryTypeName(ZEKwkbGeometryType eGeomType);

/** Parses a spatial reference of a description (no file nor network
 * access), in traditional GIS axis order. New reference or null. */
ZEKSpatialReference *ZEKVRTParseSRS(const char *pszText);

#endif /* ZEK_VRT_P_H_INCLUDED */
