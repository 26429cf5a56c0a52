/*
 * zekmutexeddatasourcelayer.h: one vector data source shared by several
 * threads.
 *
 * ZEKMutexedDataSource and the ZEKMutexedLayer objects it hands out take
 * one common, caller-supplied recursive mutex around every call and forward
 * it to the wrapped object, so that at most one call is inside the data
 * source or any of its layers at a time. A null mutex makes them plain
 * forwarders.
 *
 * Pointers that stay owned by a layer or the data source (definitions,
 * filters, style tables, metadata, names) are used by the caller after the
 * mutex is released; later calls may change what they point to.
 */
#ifndef ZEKMUTEXEDDATASOURCELAYER_H_INCLUDED
#define ZEKMUTEXEDDATASOURCELAYER_H_INCLUDED

#include "qox_multiproc.h"
#include "zeklayerdecorator.h"

#include <map>
#include <string>
#include <vector>

class QOX_DLL ZEKMutexedLayer : public ZEKLayerDecorator
{
  protected:
    QOXMutex *m_hMutex;

    ZEKErrorCode ISetFeature(ZEKFeature *poFeature) override;
    ZEKErrorCode ICreateFeature(ZEKFeature *poFeature) override;

  public:
    /** hMutex is not owned; null means no locking. */
    ZEKMutexedLayer(ZEKLayer *poDecoratedLayer, int bTakeOwnership,
                    void *hMutex);
    ~ZEKMutexedLayer() override;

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

class QOX_DLL ZEKMutexedDataSource : public ZEKDataSource
{
  protected:
    ZEKDataSource *m_poBaseDS;
    int m_bOwnsBaseDS;
    QOXMutex *m_hMutex;
    int m_bWrapLayers;
    std::map<ZEKLayer *, ZEKMutexedLayer *> m_oWrapperByLayer{};
    std::map<ZEKMutexedLayer *, ZEKLayer *> m_oLayerByWrapper{};

    ZEKLayer *WrapLayerIfNecessary(ZEKLayer *poLayer);

    ZEKLayer *ICreateLayer(const char *pszName,
                           const ZEKSpatialReference *poSpatialRef,
                           ZEKwkbGeometryType eGType,
                           QSLConstList papszOptions) override;

  public:
    /** hMutexIn is not owned; null means no locking. With
     * bWrapLayersInMutexedLayer, the layers handed out are wrappers that
     * take the same mutex; otherwise they are the base layers themselves. */
    ZEKMutexedDataSource(ZEKDataSource *poBaseDataSource, int bTakeOwnership,
                         void *hMutexIn, int bWrapLayersInMutexedLayer);
    ~ZEKMutexedDataSource() override;

    /** Not owned by the caller. */
    ZEKDataSource *GetBaseDataSource()
    {
        return m_poBaseDS;
    }

    const char *GetName() override;

    int GetLayerCount() override;
    ZEKLayer *GetLayer(int iLayer) override;
    ZEKLayer *GetLayerByName(const char *pszName) override;
    ZEKErrorCode DeleteLayer(int iLayer) override;
    bool IsLayerPrivate(int iLayer) const override;
    ZEKLayer *CopyLayer(ZEKLayer *poSrcLayer, const char *pszNewName,
                        QSLConstList papszOptions = nullptr) override;

    int TestCapability(const char *pszCap) override;

    using ZEKDataSource::ExecuteSQL;
    ZEKLayer *ExecuteSQL(const char *pszStatement,
                         ZEKGeometry *poSpatialFilter,
                         const char *pszDialect) override;
    void ReleaseResultSet(ZEKLayer *poResultsSet) override;

    ZEKErrorCode StartTransaction(int bForce = FALSE) override;
    ZEKErrorCode CommitTransaction() override;
    ZEKErrorCode RollbackTransaction() override;

    ZEKStyleTable *GetStyleTable() override;
    void SetStyleTableDirectly(ZEKStyleTable *poStyleTable) override;
    void SetStyleTable(ZEKStyleTable *poStyleTable) override;
    void FlushCache(bool bAtClosing = false) override;

    char **GetMetadata(const char *pszDomain = "") override;
    QOXErr SetMetadata(QSLConstList papszMetadata,
                       const char *pszDomain = "") override;
    const char *GetMetadataItem(const char *pszName,
                                const char *pszDomain = "") override;
    QOXErr SetMetadataItem(const char *pszName, const char *pszValue,
                           const char *pszDomain = "") override;

    std::vector<std::string>
    GetFieldDomainNames(QSLConstList papszOptions = nullptr) const override;
    const ZEKFieldDomain *GetFieldDomain(const std::string &name) const override;
    bool AddFieldDomain(std::unique_ptr<ZEKFieldDomain> &&domain,
                        std::string &failureReason) override;
    bool DeleteFieldDomain(const std::string &name,
                           std::string &failureReason) override;
    bool UpdateFieldDomain(std::unique_ptr<ZEKFieldDomain> &&domain,
                           std::string &failureReason) override;

    std::shared_ptr<VOXAGroup> GetRootGroup() const override;
};

#endif /* ZEKMUTEXEDDATASOURCELAYER_H_INCLUDED */
