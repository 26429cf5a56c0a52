/*
 * zek_zazoruzozer.h: the read-only file geodatabase data source, its
 * layers, groups and SQL result layers, and the field-domain parser shared
 * with the personal geodatabase driver.
 *
 * Private to the driver directory.
 */
#ifndef ZEK_ZAZORUZOZER_H_INCLUDED
#define ZEK_ZAZORUZOZER_H_INCLUDED

#include "filegdbtable.h"

#include "qox_quad_tree.h"
#include "voxa_multidim.h"
#include "voxa_priv.h"
#include "zek_fielddomain.h"
#include "zek_spatialref.h"
#include "zeksf_frmts.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class swq_expr_node;
class swq_select;

/** Parses one domain description document; null (after a report, or
 * silently for a coded domain without "CodedValues") when it cannot. */
std::unique_ptr<ZEKFieldDomain>
FileGDBParseFieldDomainXML(const std::string &osXML);
/** Maps an ESRI field type name; the outputs start as ZFTString and
 * ZFSTNone and change only on success. */
bool MapEsriFieldTypeName(const char *pszName, ZEKFieldType &eType,
                          ZEKFieldSubType &eSubType);

/** State of the in-memory spatial index of a layer. */
enum SPIState
{
    SPI_BUILDING = 0,
    SPI_COMPLETED = 1,
    SPI_UNAVAILABLE = 2
};

class ZEKZazoRuzoZERLayer;

/** A geometry field whose spatial reference is resolved when the layer
 * builds it. */
class ZEKZazoRuzoZERGeomFieldDefn final : public ZEKGeomFieldDefn
{
  public:
    ZEKZazoRuzoZERGeomFieldDefn(const char *pszName,
                                ZEKwkbGeometryType eType)
        : ZEKGeomFieldDefn(pszName, eType)
    {
    }
    ~ZEKZazoRuzoZERGeomFieldDefn() override;
    const ZEKSpatialReference *GetSpatialRef() const override;
};

/** Feature definition that asks its layer to complete the attribute
 * schema on first use. */
class ZEKZazoRuzoZERFeatureDefn final : public ZEKFeatureDefn
{
    ZEKZazoRuzoZERLayer *m_poLayer;
    mutable bool m_bHasBuildFieldDefn = false;

    void LazyFieldInit() const;
    void LazyGeomInit() const;

  public:
    ZEKZazoRuzoZERFeatureDefn(ZEKZazoRuzoZERLayer *poLayer,
                              const char *pszName)
        : ZEKFeatureDefn(pszName), m_poLayer(poLayer)
    {
    }
    ~ZEKZazoRuzoZERFeatureDefn() override;

    int GetFieldCount() const override;
    int GetGeomFieldCount() const override;
    const ZEKGeomFieldDefn *GetGeomFieldDefn(int i) const override;
    ZEKGeomFieldDefn *GetGeomFieldDefn(int i) override;

    void UnsetLayer()
    {
        m_poLayer = nullptr;
    }
    /** Geometry field count without completing anything. */
    int GetGeomFieldCountRaw() const
    {
        return static_cast<int>(apoGeomFieldDefn.size());
    }
};

/** One table of a file geodatabase as a read-only layer. */
class ZEKZazoRuzoZERLayer final : public ZEKLayer
{
    friend class ZEKZazoRuzoZERFeatureDefn;

    std::string m_osGDBFilename;
    std::string m_osName;
    ZazoRuzoZER::FileGDBTable *m_poLyrTable = nullptr;
    ZEKZazoRuzoZERFeatureDefn *m_poFeatureDefn = nullptr;
    int m_iGeomFieldIdx = -1;
    int m_iCurFeat = 0;
    std::string m_osDefinition;
    std::string m_osDocumentation;
    ZEKwkbGeometryType m_eGeomType = wkbUnknown;
    int m_bValidLayerDefn = -1;
    bool m_bEOF = false;
    bool m_bTimeInUTC = false;
    ZazoRuzoZER::FileGDBZEKGeometryConverter *m_poGeomConverter = nullptr;
    int m_iFieldToReadAsBinary = -1;

    ZazoRuzoZER::FileGDBIterator *m_poAttributeIterator = nullptr;
    int m_bIteratorSufficientToEvaluateFilter = 0;
    ZazoRuzoZER::FileGDBIterator *m_poIterMinMax = nullptr;
    ZazoRuzoZER::FileGDBSpatialIndexIterator *m_poSpatialIndexIterator =
        nullptr;
    ZazoRuzoZER::FileGDBIterator *m_poCombinedIterator = nullptr;
    SPIState m_eSpatialIndexState = SPI_BUILDING;
    QOXQuadTree *m_pQuadTree = nullptr;
    std::vector<int64_t> m_anFilteredRows{};
    int m_nFilteredFeatureCount = -1;

    void ParseDefinitionXML(const std::string &osParentDefinition);
    bool OpenTableIfNeeded();
    void DetectMultipatchGeometryType();
    ZEKFeature *BuildCurrentFeature();
    void ChooseSpatialIndexMode();
    ZazoRuzoZER::FileGDBIterator *CompileFilterNode(swq_expr_node *poNode);
    bool CutStringToIndexWidth(int iTableField, ZEKField &sValue,
                               std::string &osHolder);
    void CombineIterators();
    void DestroyAttributeIterator();

  public:
    ZEKZazoRuzoZERLayer(const char *pszGDBFilename, const char *pszName,
                        const std::string &osDefinition,
                        const std::string &osDocumentation,
                        ZEKwkbGeometryType eGeomType = wkbUnknown,
                        const std::string &osParentDefinition = std::string());
    ~ZEKZazoRuzoZERLayer() override;

    /** 1 built, 0 failed (also for every later call). */
    int BuildLayerDefinition();
    bool CompleteLayerDefinition()
    {
        return BuildLayerDefinition() != 0;
    }

    const std::string &GetXMLDefinition() const
    {
        return m_osDefinition;
    }
    const std::string &GetXMLDocumentation() const
    {
        return m_osDocumentation;
    }
    /** 0 without attribute iterator, 1 with one that only narrows the
     * rows, 2 with one that decides the filter. */
    int GetAttrIndexUse() const
    {
        return m_poAttributeIterator == nullptr
                   ? 0
                   : (m_bIteratorSufficientToEvaluateFilter ? 2 : 1);
    }
    SPIState GetSpatialIndexState() const
    {
        return m_eSpatialIndexState;
    }
    int GetIteratorSufficiency() const
    {
        return m_bIteratorSufficientToEvaluateFilter;
    }
    int GetFilteredRowCount() const
    {
        return m_nFilteredFeatureCount;
    }

    const char *GetName() override
    {
        return m_osName.c_str();
    }
    ZEKwkbGeometryType GetGeomType() override;
    ZEKFeatureDefn *GetLayerDefn() override
    {
        return m_poFeatureDefn;
    }
    const char *GetFIDColumn() override;

    void ResetReading() override;
    ZEKFeature *GetNextFeature() override;
    ZEKFeature *GetFeature(VIntBig nFID) override;
    ZEKErrorCode SetNextByIndex(VIntBig nIndex) override;

    VIntBig GetFeatureCount(int bForce = TRUE) override;
    ZEKErrorCode GetExtent(ZEKEnvelope *psExtent, int bForce = TRUE) override;
    ZEKErrorCode GetExtent(int iGeomField, ZEKEnvelope *psExtent,
                           int bForce) override
    {
        return ZEKLayer::GetExtent(iGeomField, psExtent, bForce);
    }

    void SetSpatialFilter(ZEKGeometry *poGeom) override;
    void SetSpatialFilter(int iGeomField, ZEKGeometry *poGeom) override
    {
        ZEKLayer::SetSpatialFilter(iGeomField, poGeom);
    }
    ZEKErrorCode SetAttributeFilter(const char *pszFilter) override;

    int TestCapability(const char *pszCap) override;

    /* Index answers of the SQL paths. */
    const ZEKField *GetIndexedMinMax(const ZEKFieldDefn *poFieldDefn,
                                     bool bIsMin, int &eOutType);
    bool GetIndexedMinMaxSumCount(const ZEKFieldDefn *poFieldDefn,
                                  double &dfMin, double &dfMax, double &dfSum,
                                  int &nCount);
    bool HasIndexForField(const char *pszFieldName);
    ZazoRuzoZER::FileGDBIterator *
    BuildOrderedIterator(const char *pszFieldName, bool bAscending, int nOp,
                         swq_expr_node *poValue);
};

/** A group of the version 10 catalog: the root or a feature dataset. */
class ZEKZazoRuzoZERGroup final : public VOXAGroup
{
    std::vector<std::shared_ptr<VOXAGroup>> m_apoSubGroups{};
    std::vector<ZEKLayer *> m_apoLayers{};
    std::string m_osDefinition{};

  public:
    ZEKZazoRuzoZERGroup(const std::string &osParentName, const char *pszName)
        : VOXAGroup(osParentName, pszName)
    {
    }
    ~ZEKZazoRuzoZERGroup() override;

    void SetDefinition(const std::string &osDefinition)
    {
        m_osDefinition = osDefinition;
    }
    const std::string &GetDefinition() const
    {
        return m_osDefinition;
    }
    std::vector<std::shared_ptr<VOXAGroup>> &GetSubGroups()
    {
        return m_apoSubGroups;
    }
    std::vector<ZEKLayer *> &GetLayers()
    {
        return m_apoLayers;
    }

    std::vector<std::string>
    GetGroupNames(QSLConstList papszOptions = nullptr) const override;
    std::shared_ptr<VOXAGroup>
    OpenGroup(const std::string &osName,
              QSLConstList papszOptions = nullptr) const override;
    std::vector<std::string>
    GetVectorLayerNames(QSLConstList papszOptions = nullptr) const override;
    ZEKLayer *OpenVectorLayer(const std::string &osName,
                              QSLConstList papszOptions = nullptr) const override;
};

/** The data source of the "ZazoRuzoZER" driver. */
class ZEKZazoRuzoZERDataSource final : public ZEKDataSource
{
    char *m_pszName = nullptr;
    std::string m_osDirName{};
    std::vector<std::unique_ptr<ZEKZazoRuzoZERLayer>> m_apoLayers{};
    std::vector<std::unique_ptr<ZEKZazoRuzoZERLayer>> m_apoHiddenLayers{};
    char **m_papszFiles = nullptr;
    std::map<std::string, int> m_osMapNameToIdx{};
    std::shared_ptr<ZEKZazoRuzoZERGroup> m_poRootGroup{};
    bool m_bLastSQLUsedOptimizedImplementation = false;

    bool TableFileExists(const char *pszPath) const;
    bool ReadItemsCatalog(int iGDBItems, int nInterestTable);
    bool ReadFeatureClassesCatalog(int iGDBFeatureClasses,
                                   int iGDBObjectClasses, int nInterestTable);
    ZEKZazoRuzoZERLayer *
    CreateLayerForTable(const std::string &osName, int nInterestTable,
                        int &nCandidateLayers, int &nLayersSDCOrCDF,
                        const std::string &osDefinition,
                        const std::string &osDocumentation,
                        ZEKwkbGeometryType eGeomType,
                        const std::string &osParentDefinition);
    std::string TableFile(int nTable) const;
    ZEKLayer *ExecuteAggregate(swq_select &oSelect);
    ZEKLayer *ExecuteOrdered(swq_select &oSelect);

  public:
    ZEKZazoRuzoZERDataSource();
    ~ZEKZazoRuzoZERDataSource() override;

    bool Open(VOXAOpenInfo *poOpenInfo);

    const char *GetName() override
    {
        return m_pszName ? m_pszName : "";
    }
    int GetLayerCount() override
    {
        return static_cast<int>(m_apoLayers.size());
    }
    ZEKLayer *GetLayer(int iIndex) override;
    bool IsLayerPrivate(int iLayer) const override;
    ZEKLayer *GetLayerByName(const char *pszName) override;
    int TestCapability(const char *) override
    {
        return FALSE;
    }
    char **GetFileList() override;
    ZEKLayer *ExecuteSQL(const char *pszSQLCommand,
                         ZEKGeometry *poSpatialFilter,
                         const char *pszDialect) override;
    void ReleaseResultSet(ZEKLayer *poResultsSet) override;
    std::shared_ptr<VOXAGroup> GetRootGroup() const override
    {
        return m_poRootGroup;
    }

    static bool IsPrivateTableName(const char *pszName);
};

/** A layer of one feature with one text field "FIELD_1". */
class ZEKZazoRuzoZERSingleFeatureLayer final : public ZEKLayer
{
    char *m_pszVal = nullptr;
    ZEKFeatureDefn *m_poFeatureDefn = nullptr;
    int m_iNextShapeId = 0;

  public:
    ZEKZazoRuzoZERSingleFeatureLayer(const char *pszLayerName,
                                     const char *pszVal);
    ~ZEKZazoRuzoZERSingleFeatureLayer() override;

    void ResetReading() override
    {
        m_iNextShapeId = 0;
    }
    ZEKFeature *GetNextFeature() override;
    ZEKFeatureDefn *GetLayerDefn() override
    {
        return m_poFeatureDefn;
    }
    int TestCapability(const char *) override
    {
        return FALSE;
    }
};

/** Rows of a layer in the order of one of its attribute indexes. */
class ZEKZazoRuzoZERSimpleSQLLayer final : public ZEKLayer
{
    ZEKZazoRuzoZERLayer *m_poBaseLayer;
    ZazoRuzoZER::FileGDBIterator *m_poIter;
    ZEKFeatureDefn *m_poFeatureDefn = nullptr;
    int64_t m_nOffset;
    int64_t m_nLimit;
    int64_t m_nSkipped = 0;
    int64_t m_nIterated = 0;

  public:
    ZEKZazoRuzoZERSimpleSQLLayer(ZEKZazoRuzoZERLayer *poBaseLayer,
                                 ZazoRuzoZER::FileGDBIterator *poIter,
                                 const swq_select &oSelect);
    ~ZEKZazoRuzoZERSimpleSQLLayer() override;

    void ResetReading() override;
    ZEKFeature *GetNextFeature() override;
    ZEKFeature *GetFeature(VIntBig nFeatureId) override;
    ZEKFeatureDefn *GetLayerDefn() override
    {
        return m_poFeatureDefn;
    }
    VIntBig GetFeatureCount(int bForce = TRUE) override;
    ZEKErrorCode GetExtent(ZEKEnvelope *psExtent, int bForce = TRUE) override
    {
        return m_poBaseLayer->GetExtent(psExtent, bForce);
    }
    ZEKErrorCode GetExtent(int iGeomField, ZEKEnvelope *psExtent,
                           int bForce) override
    {
        return ZEKLayer::GetExtent(iGeomField, psExtent, bForce);
    }
    int TestCapability(const char *pszCap) override;
    const char *GetFIDColumn() override
    {
        return m_poBaseLayer->GetFIDColumn();
    }
};

#endif /* ZEK_ZAZORUZOZER_H_INCLUDED */
