/*
 * zekunionlayer.h: several source layers read as one.
 *
 * Reading returns every feature of the first source, then of the second,
 * and so on, each translated to one common definition. The definition is
 * derived from the sources by a field strategy or given explicitly.
 * Filters are handed down where the sources can honour them, sources in
 * another spatial reference are reprojected on the fly, and features may
 * be tagged with, and written back to, the source they come from.
 */
#ifndef ZEKUNIONLAYER_H_INCLUDED
#define ZEKUNIONLAYER_H_INCLUDED

#include "zeksf_frmts.h"

#include <string>
#include <vector>

/** How the attribute fields of the union definition are chosen. */
typedef enum
{
    FieldStrategyFirstLayer = 0,
    FieldStrategyUnion = 1,
    FieldStrategyIntersection = 2,
    FieldStrategySpecified = 3
} FieldUnionStrategy;

/** A geometry field of a union layer: type, spatial reference and extent
 * may be fixed by whoever configures the layer. */
class QOX_DLL ZEKUnionLayerGeomFieldDefn : public ZEKGeomFieldDefn
{
  public:
    int m_bTypeFixed = FALSE;
    int m_bSRSFixed = FALSE;
    /** Not set while its minimum X is +infinity. */
    ZEKEnvelope m_sFixedExtent{};

    ZEKUnionLayerGeomFieldDefn(const char *pszName, ZEKwkbGeometryType eType);
    explicit ZEKUnionLayerGeomFieldDefn(const ZEKGeomFieldDefn *poSrc);
    explicit ZEKUnionLayerGeomFieldDefn(
        const ZEKUnionLayerGeomFieldDefn *poSrc);
    ~ZEKUnionLayerGeomFieldDefn() override;
};

class QOX_DLL ZEKUnionLayer : public ZEKLayer
{
    std::string m_osLayerName{};
    int m_nSourceCount;
    ZEKLayer **m_papoSources;
    int m_bOwnsSources;

    ZEKFeatureDefn *m_poUnionDefn = nullptr;

    int m_nExplicitFields = 0;
    ZEKFieldDefn **m_papoExplicitFields = nullptr;
    int m_nExplicitGeomFields = 0;
    ZEKUnionLayerGeomFieldDefn **m_papoExplicitGeomFields = nullptr;
    FieldUnionStrategy m_eStrategy = FieldStrategyUnion;

    std::string m_osSourceNameField{};
    int m_bKeepSourceFID = FALSE;
    VIntBig m_nFixedFeatureCount = -1;

    int m_iActiveSource = -1;
    char *m_pszFilterText = nullptr;
    int m_nNextSequentialFID = 0;
    int *m_panFieldMap = nullptr;
    char **m_papszIgnored = nullptr;
    int m_nFilterPassThrough = -1;
    int *m_pabSourceWritten = nullptr;
    int *m_pabWarpTested = nullptr;
    ZEKSpatialReference *m_poCommonSRS = nullptr;
    /** Sources wrapped in a reprojecting layer by this layer; such a
     * wrapper is deleted with the union layer even when the sources are
     * not owned. */
    std::vector<bool> m_abWarpedHere{};

    ZEKUnionLayerGeomFieldDefn *UnionGeomField(int iGeomField);
    void BuildUnionDefn();
    ZEKErrorCode WriteToSource(ZEKFeature *poFeature, bool bCreate);

  protected:
    void AutoWarpLayerIfNecessary(int iSource);
    void ConfigureActiveLayer();
    int GetAttrFilterPassThroughValue();
    void ApplyAttributeFilterToSrcLayer(int iSource);
    void SetSpatialFilterToSourceLayer(ZEKLayer *poSrcLayer);
    ZEKFeature *TranslateFromSrcLayer(ZEKFeature *poSrcFeature);

    ZEKErrorCode ISetFeature(ZEKFeature *poFeature) override;
    ZEKErrorCode ICreateFeature(ZEKFeature *poFeature) override;

  public:
    /** papoSrcLayers is an array of nSrcLayers layers allocated with
     * QOXMalloc; ownership of the array passes to the union layer, and of
     * the layers too when bTakeLayerOwnership. */
    ZEKUnionLayer(const char *pszName, int nSrcLayers,
                  ZEKLayer **papoSrcLayers, int bTakeLayerOwnership);
    ~ZEKUnionLayer() override;

    /* Configuration, before the definition is first used. */

    /** Copies the definitions; nGeomFields -1 declares no geometry. */
    void SetFields(FieldUnionStrategy eStrategy, int nFields,
                   ZEKFieldDefn **papoFields, int nGeomFields,
                   ZEKUnionLayerGeomFieldDefn **papoGeomFields);
    /** Null leaves the current name. */
    void SetSourceLayerFieldName(const char *pszSourceLayerFieldName);
    void SetPreserveSrcFID(int bPreserveSrcFID);
    /** -1 means no fixed count. */
    void SetFeatureCount(int nFeatureCount);

    void SetSpatialFilter(ZEKGeometry *poGeom) override;
    void SetSpatialFilter(int iGeomField, ZEKGeometry *poGeom) override;
    ZEKErrorCode SetAttributeFilter(const char *pszQuery) override;

    void ResetReading() override;
    ZEKFeature *GetNextFeature() override;
    ZEKFeature *GetFeature(VIntBig nFID) override;

    const char *GetName() override;
    ZEKwkbGeometryType GetGeomType() override;
    /** Owned by the layer. */
    ZEKFeatureDefn *GetLayerDefn() override;
    /** Owned by the layer. */
    ZEKSpatialReference *GetSpatialRef() override;

    VIntBig GetFeatureCount(int bForce = TRUE) override;
    ZEKErrorCode GetExtent(int iGeomField, ZEKEnvelope *psExtent,
                           int bForce = TRUE) override;
    ZEKErrorCode GetExtent(ZEKEnvelope *psExtent, int bForce = TRUE) override;

    int TestCapability(const char *pszCap) override;

    ZEKErrorCode SyncToDisk() override;

    ZEKErrorCode SetIgnoredFields(const char **papszFields) override;
};

#endif /* ZEKUNIONLAYER_H_INCLUDED */
