/*
 * zeksf_frmts.h: layers and the legacy vector driver model.
 *
 * ZEKLayer              the abstract layer every vector driver subclasses:
 *                       a named sequence of features of one definition,
 *                       read under an optional spatial filter and an
 *                       optional attribute filter. The base supplies the
 *                       filter state and a working default (a full scan)
 *                       for everything a driver does not serve itself.
 * ZEKGetNextFeatureThroughRaw
 *                       mix-in that builds GetNextFeature from a driver's
 *                       raw reader plus the installed filters.
 * ZEKDataSource, ZEKSFDriver, ZEKSFDriverRegistrar
 *                       the older vector programming model, mapped onto
 *                       VOXADataset and VOXADriver.
 *
 * Return codes are ZEKErrorCode values (zek_core.h).
 */
#ifndef ZEKSF_FRMTS_H_INCLUDED
#define ZEKSF_FRMTS_H_INCLUDED

#include "voxa_priv.h"
#include "zek_api.h"
#include "zek_core.h"
#include "zek_feature.h"
#include "zek_featurestyle.h"
#include "zek_geometry.h"

#include <memory>

class ZEKLayerAttrIndex;
class ZEKFeatureQuery;
class ZEKSFDriver;
class ZEKDataSource;

/* ------------------------------------------------------------------------ */
/*      ZEKLayer                                                            */
/* ------------------------------------------------------------------------ */

class QOX_DLL ZEKLayer : public VOXAMajorObject
{
  private:
    struct Private;
    std::unique_ptr<Private> m_poIterState;

    void ConvertGeomsIfNecessary(ZEKFeature *poFeature);

  public:
    class QOX_DLL FeatureIterator
    {
        struct Private;
        std::unique_ptr<Private> m_poPrivate;

      public:
        FeatureIterator(ZEKLayer *poLayer, bool bStart);
        FeatureIterator(FeatureIterator &&oOther) noexcept;
        ~FeatureIterator();
        ZEKFeatureUniquePtr &operator*();
        FeatureIterator &operator++();
        bool operator!=(const FeatureIterator &it) const;
    };

  private:
    friend inline FeatureIterator begin(ZEKLayer *poLayer);
    friend inline FeatureIterator end(ZEKLayer *poLayer);

  protected:
    int m_bFilterIsRect = FALSE;
    ZEKGeometry *m_poSpatialFilter = nullptr;
    ZEKPreparedGeometry *m_poPreparedFilter = nullptr;
    ZEKEnvelope m_sFilterExtent{};
    int m_iFilterGeomField = 0;

    ZEKStyleTable *m_poLayerStyleTable = nullptr;
    ZEKFeatureQuery *m_poAttrFilter = nullptr;
    char *m_pszAttrFilterText = nullptr;
    ZEKLayerAttrIndex *m_poAttrIndexSet = nullptr;

    int m_nLayerRefCount = 0;
    VIntBig m_nFeaturesReadCount = 0;

    /** Installs a copy of the geometry; true when anything changed. */
    int InstallFilter(ZEKGeometry *poFilter);
    /** Does the geometry pass the installed spatial filter? */
    int FilterGeometry(ZEKGeometry *poGeometry);
    ZEKErrorCode GetExtentInternal(int iGeomField, ZEKEnvelope *psExtent,
                                   int bForce);

    virtual ZEKErrorCode ISetFeature(ZEKFeature *poFeature);
    virtual ZEKErrorCode ICreateFeature(ZEKFeature *poFeature);

  public:
    ZEKLayer();
    ~ZEKLayer() override;

    ZEKLayer(const ZEKLayer &) = delete;
    ZEKLayer &operator=(const ZEKLayer &) = delete;

    /** Range-loop support: "for (auto &&poFeature : poLayer)". Only one
     * iterator may be alive per layer. */
    FeatureIterator begin();
    FeatureIterator end();

    /** Owned by the layer. */
    virtual ZEKGeometry *GetSpatialFilter();
    virtual void SetSpatialFilter(ZEKGeometry *poGeom);
    virtual void SetSpatialFilter(int iGeomField, ZEKGeometry *poGeom);
    virtual void SetSpatialFilterRect(double dfMinX, double dfMinY,
                                      double dfMaxX, double dfMaxY);
    virtual void SetSpatialFilterRect(int iGeomField, double dfMinX,
                                      double dfMinY, double dfMaxX,
                                      double dfMaxY);
    virtual ZEKErrorCode SetAttributeFilter(const char *pszQuery);

    virtual void ResetReading() = 0;
    /** Caller-owned, or null at the end. */
    virtual ZEKFeature *GetNextFeature() = 0;
    virtual ZEKErrorCode SetNextByIndex(VIntBig nIndex);
    /** Caller-owned, or null. */
    virtual ZEKFeature *GetFeature(VIntBig nFID);
    virtual ZEKErrorCode DeleteFeature(VIntBig nFID);

    virtual const char *GetName();
    virtual ZEKwkbGeometryType GetGeomType();
    /** Owned by the layer. */
    virtual ZEKFeatureDefn *GetLayerDefn() = 0;
    virtual int FindFieldIndex(const char *pszFieldName, int bExactMatch);

    virtual ZEKSpatialReference *GetSpatialRef();

    virtual VIntBig GetFeatureCount(int bForce = TRUE);
    virtual ZEKErrorCode GetExtent(int iGeomField, ZEKEnvelope *psExtent,
                                   int bForce = TRUE);
    virtual ZEKErrorCode GetExtent(ZEKEnvelope *psExtent, int bForce = TRUE);

    virtual int TestCapability(const char *pszCap) = 0;

    virtual ZEKErrorCode Rename(const char *pszNewName);
    virtual ZEKErrorCode CreateField(ZEKFieldDefn *poField,
                                     int bApproxOK = TRUE);
    virtual ZEKErrorCode DeleteField(int iField);
    virtual ZEKErrorCode ReorderFields(int *panMap);
    virtual ZEKErrorCode AlterFieldDefn(int iField,
                                        ZEKFieldDefn *poNewFieldDefn,
                                        int nFlagsIn);
    virtual ZEKErrorCode CreateGeomField(ZEKGeomFieldDefn *poField,
                                         int bApproxOK = TRUE);

    virtual ZEKErrorCode SyncToDisk();

    /** Owned by the layer. */
    virtual ZEKStyleTable *GetStyleTable();
    virtual void SetStyleTableDirectly(ZEKStyleTable *poStyleTable);
    virtual void SetStyleTable(ZEKStyleTable *poStyleTable);

    virtual ZEKErrorCode StartTransaction();
    virtual ZEKErrorCode CommitTransaction();
    virtual ZEKErrorCode RollbackTransaction();

    virtual const char *GetFIDColumn();
    virtual const char *GetGeometryColumn();

    virtual ZEKErrorCode SetIgnoredFields(const char **papszFields);

    /* Writers go through these; drivers implement the I- hooks. */
    ZEKErrorCode CreateFeature(ZEKFeature *poFeature);
    ZEKErrorCode SetFeature(ZEKFeature *poFeature);

    ZEKErrorCode ReorderField(int iOldFieldPos, int iNewFieldPos);

    int Reference();
    int Dereference();
    int GetRefCount() const;

    VIntBig GetFeaturesRead();

    const char *GetAttrQueryString() const
    {
        return m_pszAttrFilterText;
    }
    int GetGeomFieldFilter() const
    {
        return m_iFilterGeomField;
    }
    ZEKLayerAttrIndex *GetIndex()
    {
        return m_poAttrIndexSet;
    }

    bool AttributeFilterEvaluationNeedsGeometry();

    ZEKErrorCode InitializeIndexSupport(const char *pszPath);

    /* Layer algebra: the caller creates the result layer and owns all
     * three layers. */
    ZEKErrorCode Intersection(ZEKLayer *pLayerMethod, ZEKLayer *pLayerResult,
                              char **papszOptions = nullptr,
                              VOXAProgressCallback pfnProgress = nullptr,
                              void *pProgressArg = nullptr);
    ZEKErrorCode Union(ZEKLayer *pLayerMethod, ZEKLayer *pLayerResult,
                       char **papszOptions = nullptr,
                       VOXAProgressCallback pfnProgress = nullptr,
                       void *pProgressArg = nullptr);
    ZEKErrorCode SymDifference(ZEKLayer *pLayerMethod, ZEKLayer *pLayerResult,
                               char **papszOptions,
                               VOXAProgressCallback pfnProgress,
                               void *pProgressArg);
    ZEKErrorCode Identity(ZEKLayer *pLayerMethod, ZEKLayer *pLayerResult,
                          char **papszOptions = nullptr,
                          VOXAProgressCallback pfnProgress = nullptr,
                          void *pProgressArg = nullptr);
    ZEKErrorCode Update(ZEKLayer *pLayerMethod, ZEKLayer *pLayerResult,
                        char **papszOptions = nullptr,
                        VOXAProgressCallback pfnProgress = nullptr,
                        void *pProgressArg = nullptr);
    ZEKErrorCode Clip(ZEKLayer *pLayerMethod, ZEKLayer *pLayerResult,
                      char **papszOptions = nullptr,
                      VOXAProgressCallback pfnProgress = nullptr,
                      void *pProgressArg = nullptr);
    ZEKErrorCode Erase(ZEKLayer *pLayerMethod, ZEKLayer *pLayerResult,
                       char **papszOptions = nullptr,
                       VOXAProgressCallback pfnProgress = nullptr,
                       void *pProgressArg = nullptr);

    static inline ZEKLayerH ToHandle(ZEKLayer *poLayer)
    {
        return reinterpret_cast<ZEKLayerH>(poLayer);
    }
    static inline ZEKLayer *FromHandle(ZEKLayerH hLayer)
    {
        return reinterpret_cast<ZEKLayer *>(hLayer);
    }
};

inline ZEKLayer::FeatureIterator begin(ZEKLayer *poLayer)
{
    return poLayer->begin();
}

inline ZEKLayer::FeatureIterator end(ZEKLayer *poLayer)
{
    return poLayer->end();
}

/** Mix-in for layers with a raw reader: GetNextFeature takes features from
 * the layer's GetNextRawFeature() until one passes the installed spatial
 * filter (on the filtered geometry field) and attribute filter, deleting
 * the others; null when the raw reader gives none. Put
 * ZEK_DEFINE_GET_NEXT_FEATURE_THROUGH_RAW(MyLayer) in the class body of
 * "class MyLayer : public ZEKLayer,
 *                  public ZEKGetNextFeatureThroughRaw<MyLayer>". */
template <class BaseLayer> class ZEKGetNextFeatureThroughRaw
{
  public:
    ZEKFeature *GetNextFeature()
    {
        BaseLayer *poLayer = static_cast<BaseLayer *>(this);
        while (true)
        {
            ZEKFeature *poFeature = poLayer->GetNextRawFeature();
            if (poFeature == nullptr)
                return nullptr;
            if ((poLayer->m_poSpatialFilter == nullptr ||
                 poLayer->FilterGeometry(poFeature->GetGeomFieldRef(
                     poLayer->m_iFilterGeomField))) &&
                (poLayer->m_poAttrFilter == nullptr ||
                 poLayer->m_poAttrFilter->Evaluate(poFeature)))
            {
                return poFeature;
            }
            delete poFeature;
        }
    }
};

#define ZEK_DEFINE_GET_NEXT_FEATURE_THROUGH_RAW(BaseLayer)                   \
  private:                                                                   \
    friend class ZEKGetNextFeatureThroughRaw<BaseLayer>;                     \
                                                                             \
  public:                                                                    \
    ZEKFeature *GetNextFeature() override                                    \
    {                                                                        \
        return ZEKGetNextFeatureThroughRaw<BaseLayer>::GetNextFeature();     \
    }

/* ------------------------------------------------------------------------ */
/*      Legacy vector model                                                 */
/* ------------------------------------------------------------------------ */

/** A vector dataset of the older model: a VOXADataset in every respect,
 * with a name accessor of its own. */
class QOX_DLL ZEKDataSource : public VOXADataset
{
  public:
    ZEKDataSource();
    ~ZEKDataSource() override;

    /** Owned by the data source. */
    virtual const char *GetName() = 0;

    /** Null is accepted. */
    static void DestroyDataSource(ZEKDataSource *poDS);
};

/** A vector driver of the older model. Registered through
 * ZEKSFDriverRegistrar, it becomes an ordinary driver whose open, create
 * and delete function fields call the operations below. */
class QOX_DLL ZEKSFDriver : public VOXADriver
{
  public:
    ~ZEKSFDriver() override;

    /** The short name the driver registers under. */
    virtual const char *GetName() = 0;
    /** Ownership passes to the caller; null when the name is not this
     * format's. */
    virtual ZEKDataSource *Open(const char *pszName, int bUpdate = FALSE) = 0;
    /** "CreateDataSource" and "DeleteDataSource" are asked at
     * registration. */
    virtual int TestCapability(const char *pszCap) = 0;
    /** Ownership passes to the caller. The default reports that creation
     * is not supported. */
    virtual ZEKDataSource *CreateDataSource(const char *pszName,
                                            char ** = nullptr);
    /** The default reports that deletion is not supported (4). */
    virtual ZEKErrorCode DeleteDataSource(const char *pszName);
};

/** The registry of the older model. It keeps nothing of its own and
 * answers from the driver manager; one instance per process, never
 * destroyed. */
class QOX_DLL ZEKSFDriverRegistrar
{
    ZEKSFDriverRegistrar();
    ~ZEKSFDriverRegistrar();

  public:
    ZEKSFDriverRegistrar(const ZEKSFDriverRegistrar &) = delete;
    ZEKSFDriverRegistrar &operator=(const ZEKSFDriverRegistrar &) = delete;

    static ZEKSFDriverRegistrar *GetRegistrar();

    /** Ownership passes to the driver manager; a driver whose name is
     * taken is destroyed at once. */
    void RegisterDriver(ZEKSFDriver *poDriver);

    /** Drivers with vector capability, in registry order. Owned by the
     * driver manager. */
    int GetDriverCount();
    VOXADriver *GetDriver(int iDriver);
    /** "ZEK_<name>" first, then "<name>"; null without vector
     * capability. */
    VOXADriver *GetDriverByName(const char *pszName);

    /** No longer available: report and give 0 and null. */
    int GetOpenDSCount();
    ZEKDataSource *GetOpenDS(int iDS);
};

#endif /* ZEKSF_FRMTS_H_INCLUDED */
