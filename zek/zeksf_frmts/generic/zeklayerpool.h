/*
 * zeklayerpool.h: a bound on how many layers of a group hold their files
 * open at once.
 *
 * ZEKLayerPool             most-recently-opened list of proxied layers;
 *                          opening one more while the bound is reached
 *                          closes the least recent one.
 * ZEKAbstractProxiedLayer  layer base that takes part in a pool.
 * ZEKProxiedLayer          ready-made proxy that opens its real layer on
 *                          demand through a caller-supplied function and
 *                          forwards every operation to it.
 *
 * No locking: a pool and its layers are used by one thread at a time.
 */
#ifndef ZEKLAYERPOOL_H_INCLUDED
#define ZEKLAYERPOOL_H_INCLUDED

#include "zeksf_frmts.h"

class ZEKAbstractProxiedLayer;

class QOX_DLL ZEKLayerPool
{
  protected:
    ZEKAbstractProxiedLayer *m_poMostRecent = nullptr;
    ZEKAbstractProxiedLayer *m_poLeastRecent = nullptr;
    int m_nOpenCount = 0;
    int m_nMaxOpened;

  public:
    explicit ZEKLayerPool(int nMaxSimultaneouslyOpened = 100);
    /** Neither closes nor deletes layers: destroy (or unchain) them first. */
    ~ZEKLayerPool();

    ZEKLayerPool(const ZEKLayerPool &) = delete;
    ZEKLayerPool &operator=(const ZEKLayerPool &) = delete;

    /** Puts the layer at the head of the list, closing the least recent
     * one when the list is full. */
    void SetLastUsedLayer(ZEKAbstractProxiedLayer *poLayer);
    /** Takes the layer out of the list; nothing for a layer outside it. */
    void UnchainLayer(ZEKAbstractProxiedLayer *poLayer);

    int GetMaxSimultaneouslyOpened() const
    {
        return m_nMaxOpened;
    }
    int GetSize() const
    {
        return m_nOpenCount;
    }
};

class QOX_DLL ZEKAbstractProxiedLayer : public ZEKLayer
{
    friend class ZEKLayerPool;

    /* Maintained by the pool only. */
    ZEKAbstractProxiedLayer *m_poNewer = nullptr;
    ZEKAbstractProxiedLayer *m_poOlder = nullptr;

  protected:
    ZEKLayerPool *m_poPool;

  public:
    /** The pool is not owned and must outlive the layer. */
    explicit ZEKAbstractProxiedLayer(ZEKLayerPool *poPool);
    ~ZEKAbstractProxiedLayer() override;

    /** Releases whatever the layer holds open, so that its next use opens
     * it again. Called by the pool. */
    virtual void CloseUnderlyingLayer() = 0;
};

typedef ZEKLayer *(*ZEKProxiedLayerOpenLayerFunc)(void *pUserData);
typedef void (*ZEKProxiedLayerFreeUserDataFunc)(void *pUserData);

class QOX_DLL ZEKProxiedLayer : public ZEKAbstractProxiedLayer
{
    ZEKProxiedLayerOpenLayerFunc m_pfnOpenLayer;
    ZEKProxiedLayerFreeUserDataFunc m_pfnFreeUserData;
    void *m_pUserData;
    ZEKLayer *m_poUnderlying = nullptr;
    ZEKFeatureDefn *m_poCachedDefn = nullptr;
    ZEKSpatialReference *m_poCachedSRS = nullptr;

    bool OpenUnderlyingLayer();

  protected:
    ZEKErrorCode ISetFeature(ZEKFeature *poFeature) override;
    ZEKErrorCode ICreateFeature(ZEKFeature *poFeature) override;

  public:
    /** pfnOpenLayer returns a new layer that the proxy then owns, or null;
     * pfnFreeUserData (may be null) is called with pUserData when the
     * proxy is destroyed. */
    ZEKProxiedLayer(ZEKLayerPool *poPool,
                    ZEKProxiedLayerOpenLayerFunc pfnOpenLayer,
                    ZEKProxiedLayerFreeUserDataFunc pfnFreeUserData,
                    void *pUserData);
    ~ZEKProxiedLayer() override;

    /** The real layer, opened when needed; owned by the proxy, valid until
     * the pool closes it. Null when it cannot be opened. */
    ZEKLayer *GetUnderlyingLayer();

    void CloseUnderlyingLayer() override;

    ZEKGeometry *GetSpatialFilter() override;
    void SetSpatialFilter(ZEKGeometry *poGeom) override;
    void SetSpatialFilter(int iGeomField, ZEKGeometry *poGeom) override;
    ZEKErrorCode SetAttributeFilter(const char *pszQuery) override;

    void ResetReading() override;
    ZEKFeature *GetNextFeature() override;
    ZEKErrorCode SetNextByIndex(VIntBig nIndex) override;
    ZEKFeature *GetFeature(VIntBig nFID) override;
    ZEKErrorCode DeleteFeature(VIntBig nFID) override;

    const char *GetName() override;
    ZEKwkbGeometryType GetGeomType() override;
    /** Cached at the first request; survives closing. */
    ZEKFeatureDefn *GetLayerDefn() override;
    /** Cached at the first non-null answer; survives closing. */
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

#endif /* ZEKLAYERPOOL_H_INCLUDED */
