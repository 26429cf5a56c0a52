/*
 * zeklayerdecorator.h: a layer standing in front of another one.
 *
 * ZEKLayerDecorator forwards every layer operation to the decorated (base)
 * layer. Subclasses override only what they change; the reprojecting layer,
 * the editable layer, the transaction wrappers and the mutexed layer are
 * built on it, as are driver-specific result layers.
 */
#ifndef ZEKLAYERDECORATOR_H_INCLUDED
#define ZEKLAYERDECORATOR_H_INCLUDED

#include "zeksf_frmts.h"

class QOX_DLL ZEKLayerDecorator : public ZEKLayer
{
  protected:
    /** The decorated layer. Subclasses may clear it (a layer that vanished
     * on reopening); every forwarding operation then answers neutrally. */
    ZEKLayer *m_poBaseLayer;
    int m_bOwnsBaseLayer;

    ZEKErrorCode ISetFeature(ZEKFeature *poFeature) override;
    ZEKErrorCode ICreateFeature(ZEKFeature *poFeature) override;

  public:
    /** poBaseLayer must not be null; with bTakeOwnership the decorator
     * deletes it on destruction. */
    ZEKLayerDecorator(ZEKLayer *poBaseLayer, int bTakeOwnership);
    ~ZEKLayerDecorator() override;

    ZEKLayer *GetBaseLayer() const
    {
        return m_poBaseLayer;
    }

    char **GetMetadata(const char *pszDomain = "") override;
    QOXErr SetMetadata(QSLConstList papszMetadata,
                       const char *pszDomain = "") override;
    const char *GetMetadataItem(const char *pszName,
                                const char *pszDomain = "") override;
    QOXErr SetMetadataItem(const char *pszName, const char *pszValue,
                           const char *pszDomain = "") override;

    ZEKGeometry *GetSpatialFilter() override;
    void SetSpatialFilter(ZEKGeometry *poGeom) override;
    void SetSpatialFilter(int iGeomField, ZEKGeometry *poGeom) override;
    void SetSpatialFilterRect(double dfMinX, double dfMinY, double dfMaxX,
                              double dfMaxY) override;
    void SetSpatialFilterRect(int iGeomField, double dfMinX, double dfMinY,
                              double dfMaxX, double dfMaxY) override;
    ZEKErrorCode SetAttributeFilter(const char *pszQuery) override;

    void ResetReading() override;
    ZEKFeature *GetNextFeature() override;
    ZEKErrorCode SetNextByIndex(VIntBig nIndex) override;
    ZEKFeature *GetFeature(VIntBig nFID) override;
    ZEKErrorCode DeleteFeature(VIntBig nFID) override;

    const char *GetName() override;
    ZEKwkbGeometryType GetGeomType() override;
    ZEKFeatureDefn *GetLayerDefn() override;
    ZEKSpatialReference *GetSpatialRef() override;

    VIntBig GetFeatureCount(int bForce = TRUE) override;
    ZEKErrorCode GetExtent(int iGeomField, ZEKEnvelope *psExtent,
                           int bForce = TRUE) override;
    ZEKErrorCode GetExtent(ZEKEnvelope *psExtent, int bForce = TRUE) override;

    int TestCapability(const char *pszCap) override;

    ZEKErrorCode Rename(const char *pszNewName) override;
    ZEKErrorCode CreateField(ZEKFieldDefn *poField,
                             int bApproxOK = TRUE) override;
    ZEKErrorCode DeleteField(int iField) override;
    ZEKErrorCode ReorderFields(int *panMap) override;
    ZEKErrorCode AlterFieldDefn(int iField, ZEKFieldDefn *poNewFieldDefn,
                                int nFlagsIn) override;
    ZEKErrorCode CreateGeomField(ZEKGeomFieldDefn *poField,
                                 int bApproxOK = TRUE) override;

    ZEKErrorCode SyncToDisk() override;

    ZEKStyleTable *GetStyleTable() override;
    void SetStyleTableDirectly(ZEKStyleTable *poStyleTable) override;
    void SetStyleTable(ZEKStyleTable *poStyleTable) override;

    ZEKErrorCode StartTransaction() override;
    ZEKErrorCode CommitTransaction() override;
    ZEKErrorCode RollbackTransaction() override;

    const char *GetFIDColumn() override;
    const char *GetGeometryColumn() override;

    ZEKErrorCode SetIgnoredFields(const char **papszFields) override;
};

#endif /* ZEKLAYERDECORATOR_H_INCLUDED */
