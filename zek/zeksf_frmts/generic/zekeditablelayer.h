/*
 * zekeditablelayer.h: full update capabilities over a layer whose storage
 * can only be read or appended.
 *
 * ZEKEditableLayer keeps every change (created, changed and deleted
 * features; added, altered, deleted and reordered fields) in an in-memory
 * shadow layer and in sets of FIDs, shows the merged result when read, and
 * at synchronisation hands the whole layer to a driver-supplied
 * IZEKEditableLayerSynchronizer that writes it back (typically by
 * rewriting the file).
 */
#ifndef ZEKEDITABLELAYER_H_INCLUDED
#define ZEKEDITABLELAYER_H_INCLUDED

#include "qox_string.h"
#include "zeklayerdecorator.h"

#include <map>
#include <set>

class ZEKEditableLayer;
class ZEKMemLayer;

class QOX_DLL IZEKEditableLayerSynchronizer
{
  public:
    virtual ~IZEKEditableLayerSynchronizer();

    /** Writes the complete current content of poEditableLayer (read through
     * it, so with the edits merged) to the storage of its base layer.
     * ppoDecoratedLayer is the address of the editable layer's base-layer
     * member: a synchronizer that rebuilds the storage may put a new base
     * layer there (deleting the old one). */
    virtual ZEKErrorCode SynchronizeToDisk(ZEKEditableLayer *poEditableLayer,
                                           ZEKLayer **ppoDecoratedLayer) = 0;
};

class QOX_DLL ZEKEditableLayer : public ZEKLayerDecorator
{
  protected:
    IZEKEditableLayerSynchronizer *m_poSyncer = nullptr;
    bool m_bOwnsSyncer = false;
    ZEKFeatureDefn *m_poEditDefn = nullptr;
    VIntBig m_nNextNewFID = 0;
    std::set<VIntBig> m_oCreatedFIDs{};
    std::set<VIntBig> m_oChangedFIDs{};
    std::set<VIntBig> m_oDeletedFIDs{};
    std::set<VIntBig>::iterator m_itCreatedCursor{};
    std::set<QOXString> m_oDeletedFieldNames{};
    ZEKMemLayer *m_poShadowLayer = nullptr;
    bool m_bSchemaChanged = false;
    bool m_bCanCreateGeomField = false;
    bool m_bCanStoreCurves = false;
    std::map<QOXString, int> m_oFieldIndexCache{};

    void DetectNextFID();
    int GetSrcGeomFieldIndex(int iGeomField);
    /** New feature of poTargetDefn (caller-owned) with the source's values
     * copied by field name; null for a null source. */
    ZEKFeature *Translate(ZEKFeatureDefn *poTargetDefn,
                          ZEKFeature *poSrcFeature, bool bCanStealSrcFeature,
                          bool bHideDeletedFields);

    ZEKErrorCode ISetFeature(ZEKFeature *poFeature) override;
    ZEKErrorCode ICreateFeature(ZEKFeature *poFeature) override;

  public:
    ZEKEditableLayer(ZEKLayer *poBaseLayer, bool bTakeOwnershipBaseLayer,
                     IZEKEditableLayerSynchronizer *poSynchronizer,
                     bool bTakeOwnershipSynchronizer);
    ~ZEKEditableLayer() override;

    void SetNextFID(VIntBig nNextFID);
    void SetSupportsCreateGeomField(bool bSupportsCreateGeomField);
    void SetSupportsCurveGeometries(bool bSupportsCurveGeometries);

    /* Answered on this layer's own state, not forwarded. */
    ZEKGeometry *GetSpatialFilter() override;
    void SetSpatialFilterRect(double dfMinX, double dfMinY, double dfMaxX,
                              double dfMaxY) override;
    void SetSpatialFilterRect(int iGeomField, double dfMinX, double dfMinY,
                              double dfMaxX, double dfMaxY) override;
    ZEKErrorCode SetAttributeFilter(const char *pszQuery) override;
    ZEKwkbGeometryType GetGeomType() override;
    ZEKSpatialReference *GetSpatialRef() override;
    const char *GetGeometryColumn() override;
    ZEKErrorCode StartTransaction() override;
    ZEKErrorCode CommitTransaction() override;
    ZEKErrorCode RollbackTransaction() override;

    void SetSpatialFilter(ZEKGeometry *poGeom) override;
    void SetSpatialFilter(int iGeomField, ZEKGeometry *poGeom) override;

    void ResetReading() override;
    ZEKFeature *GetNextFeature() override;
    ZEKErrorCode SetNextByIndex(VIntBig nIndex) override;
    ZEKFeature *GetFeature(VIntBig nFID) override;
    ZEKErrorCode DeleteFeature(VIntBig nFID) override;

    /** Owned by the layer. */
    ZEKFeatureDefn *GetLayerDefn() override;

    VIntBig GetFeatureCount(int bForce = TRUE) override;
    ZEKErrorCode GetExtent(int iGeomField, ZEKEnvelope *psExtent,
                           int bForce = TRUE) override;
    ZEKErrorCode GetExtent(ZEKEnvelope *psExtent, int bForce = TRUE) override;

    int TestCapability(const char *pszCap) override;

    ZEKErrorCode CreateField(ZEKFieldDefn *poField,
                             int bApproxOK = TRUE) override;
    ZEKErrorCode DeleteField(int iField) override;
    ZEKErrorCode ReorderFields(int *panMap) override;
    ZEKErrorCode AlterFieldDefn(int iField, ZEKFieldDefn *poNewFieldDefn,
                                int nFlagsIn) override;
    ZEKErrorCode CreateGeomField(ZEKGeomFieldDefn *poField,
                                 int bApproxOK = TRUE) override;

    ZEKErrorCode SyncToDisk() override;
};

#endif /* ZEKEDITABLELAYER_H_INCLUDED */
