/*
 * zek_mem.h: the in-memory vector driver.
 *
 * ZEKMemLayer        a layer holding private copies of its features,
 *                    indexed by FID in a directly addressed array, or in an
 *                    ordered map once the FIDs become sparse or very large.
 *                    Other drivers build on it as their feature store.
 * ZEKMemDataSource   any number of memory layers plus field domains.
 * ZEKMemDriver       the "Memory" driver: creates data sources, opens none.
 *
 * Callers own every feature a memory layer hands out, and a layer never
 * keeps a feature passed to it: it stores a clone.
 */
#ifndef ZEK_MEM_H_INCLUDED
#define ZEK_MEM_H_INCLUDED

#include "zek_fielddomain.h"
#include "zeksf_frmts.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

/* ------------------------------------------------------------------------ */
/*      Visiting the stored features                                        */
/* ------------------------------------------------------------------------ */

/** Walks the stored features themselves (not copies), for schema changes
 * and for the move from array to map storage. */
class IZEKMemLayerFeatureIterator
{
  public:
    virtual ~IZEKMemLayerFeatureIterator();

    /** The next stored feature, still owned by the layer; null at the
     * end. */
    virtual ZEKFeature *Next() = 0;
};

class ZEKMemLayerIteratorArray final : public IZEKMemLayerFeatureIterator
{
    VIntBig m_iCurIdx = 0;
    VIntBig m_nMaxFeatureCount;
    ZEKFeature **m_papoFeatures;

  public:
    ZEKMemLayerIteratorArray(VIntBig nMaxFeatureCount,
                             ZEKFeature **papoFeatures)
        : m_nMaxFeatureCount(nMaxFeatureCount), m_papoFeatures(papoFeatures)
    {
    }

    ZEKFeature *Next() override;
};

class ZEKMemLayerIteratorMap final : public IZEKMemLayerFeatureIterator
{
  public:
    typedef std::map<VIntBig, ZEKFeature *> FeatureMap;

  private:
    FeatureMap &m_oMapFeatures;
    FeatureMap::iterator m_oIter;

  public:
    explicit ZEKMemLayerIteratorMap(FeatureMap &oMapFeatures)
        : m_oMapFeatures(oMapFeatures), m_oIter(oMapFeatures.begin())
    {
    }

    ZEKFeature *Next() override;
};

/* ------------------------------------------------------------------------ */
/*      ZEKMemLayer                                                         */
/* ------------------------------------------------------------------------ */

class QOX_DLL ZEKMemLayer : public ZEKLayer
{
  public:
    typedef ZEKMemLayerIteratorMap::FeatureMap FeatureMap;

  private:
    ZEKFeatureDefn *m_poFeatureDefn = nullptr;

    VIntBig m_nFeatureCount = 0;

    /* Array storage: slot i holds the feature of FID i, or null. */
    ZEKFeature **m_papoFeatures = nullptr;
    VIntBig m_nMaxFeatureCount = 0;
    VIntBig m_iNextReadFID = 0;
    bool m_bHasHoles = false;

    /* Map storage, for sparse or very large FIDs; owns its features. */
    FeatureMap m_oMapFeatures{};
    FeatureMap::iterator m_oMapFeaturesIter{};

    VIntBig m_iNextCreateFID = 0;

    bool m_bUpdatable = true;
    bool m_bAdvertizeUTF8 = false;
    bool m_bUpdated = false;

    /** New iterator owned by the caller. */
    IZEKMemLayerFeatureIterator *GetIterator();

    bool HasAnyFilter() const
    {
        return m_poSpatialFilter != nullptr || m_poAttrFilter != nullptr;
    }
    bool PassesFilters(ZEKFeature *poFeature);
    /* Schema changes rewrite the values of the features built on the
     * layer's own definition; a feature stored with another definition
     * keeps the layout of that one. */
    bool HasLayerDefn(const ZEKFeature *poFeature) const
    {
        return poFeature->GetDefnRef() == m_poFeatureDefn;
    }
    ZEKErrorCode MigrateToMap();
    ZEKErrorCode StoreFeature(VIntBig nFID, ZEKFeature *poCloned);

  protected:
    ZEKErrorCode ISetFeature(ZEKFeature *poFeature) override;
    ZEKErrorCode ICreateFeature(ZEKFeature *poFeature) override;

  public:
    ZEKMemLayer(const char *pszName, const ZEKSpatialReference *poSRS,
                ZEKwkbGeometryType eGeomType);
    ~ZEKMemLayer() override;

    void ResetReading() override;
    /** Caller-owned clone, or null at the end. */
    ZEKFeature *GetNextFeature() override;
    ZEKErrorCode SetNextByIndex(VIntBig nIndex) override;

    /** Caller-owned clone, or null; the filters do not apply. */
    ZEKFeature *GetFeature(VIntBig nFeatureId) override;
    ZEKErrorCode DeleteFeature(VIntBig nFID) override;

    /** Owned by the layer. */
    ZEKFeatureDefn *GetLayerDefn() override
    {
        return m_poFeatureDefn;
    }

    VIntBig GetFeatureCount(int bForce = TRUE) override;

    int TestCapability(const char *pszCap) override;

    ZEKErrorCode CreateField(ZEKFieldDefn *poField,
                             int bApproxOK = TRUE) override;
    ZEKErrorCode DeleteField(int iField) override;
    ZEKErrorCode ReorderFields(int *panMap) override;
    ZEKErrorCode AlterFieldDefn(int iField, ZEKFieldDefn *poNewFieldDefn,
                                int nFlags) override;
    ZEKErrorCode CreateGeomField(ZEKGeomFieldDefn *poGeomField,
                                 int bApproxOK = TRUE) override;

    /** Next slot that sequential reading examines in array storage. */
    VIntBig GetNextReadFID() const
    {
        return m_iNextReadFID;
    }

    /** Whether features or schema changed since the owner last cleared
     * the flag. */
    bool HasBeenUpdated() const
    {
        return m_bUpdated;
    }
    void SetUpdated(bool bUpdated)
    {
        m_bUpdated = bUpdated;
    }

    bool IsUpdatable() const
    {
        return m_bUpdatable;
    }
    void SetUpdatable(bool bUpdatable)
    {
        m_bUpdatable = bUpdatable;
    }

    void SetAdvertizeUTF8(bool bAdvertizeUTF8)
    {
        m_bAdvertizeUTF8 = bAdvertizeUTF8;
    }
};

/* ------------------------------------------------------------------------ */
/*      ZEKMemDataSource                                                    */
/* ------------------------------------------------------------------------ */

class ZEKMemDataSource : public ZEKDataSource
{
    char *m_pszName = nullptr;
    ZEKMemLayer **m_papoLayers = nullptr;
    int m_nLayers = 0;

  protected:
    ZEKLayer *ICreateLayer(const char *pszName,
                           const ZEKSpatialReference *poSRS,
                           ZEKwkbGeometryType eType,
                           QSLConstList papszOptions) override;

  public:
    /** The options are accepted and not read. */
    ZEKMemDataSource(const char *pszName, char **papszOptions);
    ~ZEKMemDataSource() override;

    /** Owned by the data source. */
    const char *GetName() override
    {
        return m_pszName;
    }
    int GetLayerCount() override
    {
        return m_nLayers;
    }
    /** Owned by the data source. */
    ZEKLayer *GetLayer(int iLayer) override;
    ZEKErrorCode DeleteLayer(int iLayer) override;

    int TestCapability(const char *pszCap) override;

    /* Domains live in the dataset's own map, which also answers
     * GetFieldDomain and GetFieldDomainNames. */
    bool AddFieldDomain(std::unique_ptr<ZEKFieldDomain> &&domain,
                        std::string &failureReason) override;
    bool DeleteFieldDomain(const std::string &name,
                           std::string &failureReason) override;
    bool UpdateFieldDomain(std::unique_ptr<ZEKFieldDomain> &&domain,
                           std::string &failureReason) override;
};

/* ------------------------------------------------------------------------ */
/*      ZEKMemDriver                                                        */
/* ------------------------------------------------------------------------ */

class ZEKMemDriver final : public ZEKSFDriver
{
  public:
    ~ZEKMemDriver() override;

    const char *GetName() override;
    /** Always null: memory data sources are only ever created. */
    ZEKDataSource *Open(const char *pszFilename, int bUpdate) override;
    int TestCapability(const char *pszCap) override;
    /** New data source owned by the caller. */
    ZEKDataSource *CreateDataSource(const char *pszName,
                                    char **papszOptions = nullptr) override;
};

#endif /* ZEK_MEM_H_INCLUDED */
