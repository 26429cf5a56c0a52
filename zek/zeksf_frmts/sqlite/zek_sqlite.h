/*
 * zek_sqlite.h: the "SQLite" vector driver: SQLite databases with the
 * library's own geometry_columns/spatial_ref_sys tables, SpatiaLite
 * databases (pre-4.0 and 4.0 metadata layouts) and plain SQLite databases.
 *
 * ZEKSQLiteGeomFieldDefn  geometry column with its storage format and SRS id.
 * ZEKSQLiteFeatureDefn    definition whose geometry fields are all of that
 *                         class.
 * ZEKSQLiteLayer          rows of one prepared statement as features.
 * ZEKSQLiteTableLayer     one table (or one geometry column of it).
 * ZEKSQLiteDataSource     the dataset.
 */
#ifndef ZEK_SQLITE_H_INCLUDED
#define ZEK_SQLITE_H_INCLUDED

#include "zeksqlitebase.h"

#include "zek_spatialref.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

/** Storage formats of a geometry column. */
enum ZEKSQLiteGeomFormat
{
    OSGF_None = 0,
    OSGF_WKT = 1,
    OSGF_WKB = 2,
    OSGF_KGF = 3,
    OSGF_SpatiaLite = 4
};

/* ------------------------------------------------------------------------ */
/*      Definitions                                                         */
/* ------------------------------------------------------------------------ */

class ZEKSQLiteGeomFieldDefn final : public ZEKGeomFieldDefn
{
  public:
    ZEKSQLiteGeomFieldDefn(const char *pszNameIn, int iGeomColIn)
        : ZEKGeomFieldDefn(pszNameIn, wkbUnknown), m_iCol(iGeomColIn)
    {
    }
    ~ZEKSQLiteGeomFieldDefn() override;

    int m_nSRSId = -1;
    int m_iCol;
    bool m_bTriedAsSpatiaLite = false;
    ZEKSQLiteGeomFormat m_eGeomFormat = OSGF_None;
    ZEKEnvelope m_oCachedExtent{};
    bool m_bCachedExtentIsValid = false;
    bool m_bHasSpatialIndex = false;
    bool m_bHasCheckedSpatialIndexTable = false;
    std::vector<std::pair<QOXString, QOXString>> m_aosDisabledTriggers{};
    /** SRID of a "BLOB_<type>_<dim>[_<srid>]" declaration, or kNoTypedDecl
     * when the column was not found that way. */
    static constexpr int kNoTypedDecl = -999999;
    int m_nTypedDeclSRSId = kNoTypedDecl;
};

class ZEKSQLiteFeatureDefn final : public ZEKFeatureDefn
{
  public:
    explicit ZEKSQLiteFeatureDefn(const char *pszName = nullptr)
        : ZEKFeatureDefn(pszName)
    {
        SetGeomType(wkbNone);
    }
    ~ZEKSQLiteFeatureDefn() override;

    /** Owned by the definition. Every geometry field of an SQLite layer is
     * of this class. */
    ZEKSQLiteGeomFieldDefn *myGetGeomFieldDefn(int i)
    {
        return static_cast<ZEKSQLiteGeomFieldDefn *>(GetGeomFieldDefn(i));
    }
};

/* ------------------------------------------------------------------------ */
/*      ZEKSQLiteLayer                                                      */
/* ------------------------------------------------------------------------ */

class ZEKSQLiteDataSource;

class ZEKSQLiteLayer : public ZEKLayer, public IZEKSQLiteGetSpatialWhere
{
  private:
    static ZEKSQLiteGeomFormat DetectGeometryBlobFormat(sqlite3_stmt *hStmt,
                                                        int iCol);

  protected:
    ZEKSQLiteDataSource *m_poDS = nullptr;
    ZEKSQLiteFeatureDefn *m_poFeatureDefn = nullptr;
    VIntBig m_iNextShapeId = 0;
    sqlite3_stmt *m_hStmt = nullptr;
    bool m_bDoStep = true;
    bool m_bEOF = false;
    char *m_pszFIDColumn = nullptr;
    int *m_panFieldOrdinals = nullptr;
    int m_iFIDCol = -1;
    int m_iZEKNativeDataCol = -1;
    int m_iZEKNativeMediaTypeCol = -1;
    bool m_bIsVirtualShape = false;
    bool m_bUseComprGeom = false;
    char **m_papszCompressedColumns = nullptr;
    bool m_bAllowMultipleGeomFields = false;

    void BuildFeatureDefn(const char *pszLayerName, bool bIsSelect,
                          sqlite3_stmt *hStmt,
                          const std::set<QOXString> *paosGeomCols,
                          const std::set<QOXString> &aosIgnoredCols);
    void ClearStatement();
    void FinalizeStatement()
    {
        ClearStatement();
    }
    virtual ZEKErrorCode ResetStatement() = 0;

    static QOXString BuildMBRIntersectsWhere(const ZEKGeometry *poFilterGeom,
                                             const char *pszEscapedGeomCol);
    static QOXString BuildRTreeWhere(const ZEKGeometry *poFilterGeom,
                                     const char *pszRowIdExpr,
                                     const char *pszEscapedTable,
                                     const char *pszEscapedGeomCol);

  public:
    explicit ZEKSQLiteLayer(ZEKSQLiteDataSource *poDSIn);
    ~ZEKSQLiteLayer() override;

    ZEKSQLiteLayer(const ZEKSQLiteLayer &) = delete;
    ZEKSQLiteLayer &operator=(const ZEKSQLiteLayer &) = delete;

    void ResetReading() override;
    ZEKFeature *GetNextFeature() override;
    ZEKFeature *GetFeature(VIntBig nFeatureId) override;
    ZEKFeatureDefn *GetLayerDefn() override
    {
        return m_poFeatureDefn;
    }
    int TestCapability(const char *pszCap) override;
    ZEKErrorCode StartTransaction() override;
    ZEKErrorCode CommitTransaction() override;
    ZEKErrorCode RollbackTransaction() override;
    const char *GetFIDColumn() override;

    virtual ZEKFeature *GetNextRawFeature();
    /** The definition as it stands, without loading it. */
    virtual ZEKSQLiteFeatureDefn *GetSQLiteFeatureDefn()
    {
        return m_poFeatureDefn;
    }
    virtual void InvalidateCachedCountAndExtent()
    {
    }
    virtual bool IsTableLayer()
    {
        return false;
    }
    virtual bool HasUsableSpatialIndex(int /* iGeomField */)
    {
        return false;
    }

    bool HasFastSpatialFilter(int /* iGeomCol */) override
    {
        return false;
    }
    QOXString GetSpatialWhere(int /* iGeomCol */,
                              ZEKGeometry * /* poFilterGeom */) override
    {
        return QOXString();
    }

    /** Header of a SpatiaLite blob (ZEKSQLiteGetSpatialiteGeometryHeader). */
    static ZEKErrorCode
    GetSpatialiteGeometryHeader(const unsigned char *pabyData, int nBytes,
                                int *pnSRID, ZEKwkbGeometryType *peType,
                                bool *pbIsEmpty, double *pdfMinX,
                                double *pdfMinY, double *pdfMaxX,
                                double *pdfMaxY)
    {
        return ZEKSQLiteGetSpatialiteGeometryHeader(
            pabyData, nBytes, pnSRID, peType, pbIsEmpty, pdfMinX, pdfMinY,
            pdfMaxX, pdfMaxY);
    }
};

/* ------------------------------------------------------------------------ */
/*      ZEKSQLiteTableLayer                                                 */
/* ------------------------------------------------------------------------ */

class ZEKSQLiteTableLayer final : public ZEKSQLiteLayer
{
    bool m_bIsTable = true;
    bool m_bLaunderColumnNames = true;
    bool m_bSpatialite2D = false;
    bool m_bStrict = false;
    QOXString m_osWHERE{};
    QOXString m_osQuery{};
    bool m_bDeferredSpatialIndexCreation = false;
    char *m_pszTableName = nullptr;
    char *m_pszEscapedTableName = nullptr;
    bool m_bLayerDefnError = false;
    bool m_bDeferredCreation = false;
    char *m_pszCreationGeomFormat = nullptr;
    int m_iFIDAsRegularColumnIndex = -1;
    VIntBig m_nFeatureCount = -1;
    bool m_bStatisticsNeedsToBeFlushed = false;
    sqlite3_stmt *m_hInsertStmt = nullptr;
    QOXString m_osLastInsertStmt{};
    bool m_bHasCheckedTriggers = false;
    bool m_bHasTriedDetectingFID64 = false;

    void RebuildWhereClause();
    void LoadLayerStatistics();
    void LoadGeometryColumnsStatistics();
    void DetectFID64();
    ZEKErrorCode BindFeatureValues(ZEKFeature *poFeature, sqlite3_stmt *hStmt,
                                   bool bBindUnsetAsNull);
    void ClearInsertStatement();
    void HandleInsertTriggers();
    bool CheckFIDAndFIDColumnConsistency(const ZEKFeature *poFeature);

    ZEKErrorCode LoadTableDefinition(const char *pszGeomCol = nullptr);
    ZEKErrorCode RecomputeColumnOrdinals();
    QOXString ColumnTypeForField(const ZEKFieldDefn *poFieldDefn) const;
    ZEKErrorCode AddGeometryColumnToStore(const ZEKSQLiteGeomFieldDefn *poGeom,
                                          bool bAddColumnsForNonSpatialite);
    ZEKErrorCode ResetStatement() override;
    bool CheckReadOnly(const char *pszOperation);

  public:
    explicit ZEKSQLiteTableLayer(ZEKSQLiteDataSource *poDSIn);
    ~ZEKSQLiteTableLayer() override;

    /** 0 on success, 3 on failure. */
    int Initialize(const char *pszTableName, bool bIsTable,
                   bool bIsVirtualShapeIn, bool bDeferredCreation);
    void SetCreationParameters(const char *pszFIDColumnName,
                               ZEKwkbGeometryType eGeomType,
                               const char *pszGeomFormat,
                               const char *pszGeometryName,
                               ZEKSpatialReference *poSRS, int nSRSId);
    void SetCompressedColumns(const char *pszCompressedColumns);
    void SetLaunderFlag(bool bFlag)
    {
        m_bLaunderColumnNames = bFlag;
    }
    void SetUseCompressGeom(bool bFlag)
    {
        m_bUseComprGeom = bFlag;
    }
    void SetStrictFlag(bool bFlag)
    {
        m_bStrict = bFlag;
    }
    void InitFeatureCount()
    {
        m_nFeatureCount = 0;
        m_bStatisticsNeedsToBeFlushed = true;
    }
    bool IsStrict() const
    {
        return m_bStrict;
    }
    ZEKErrorCode RunDeferredCreation();
    /** SpatiaLite's R-tree for one geometry field, built now. */
    bool CreateSpatialIndex(int iGeomCol);
    /** Builds the R-trees whose creation was deferred. */
    void CreatePendingSpatialIndex();
    void SetDeferredSpatialIndexCreation(bool bFlag)
    {
        m_bDeferredSpatialIndexCreation = bFlag;
    }

    const char *GetName() override
    {
        return GetDescription();
    }
    ZEKFeatureDefn *GetLayerDefn() override;
    ZEKFeature *GetNextFeature() override;
    ZEKFeature *GetFeature(VIntBig nFeatureId) override;
    void ResetReading() override;
    int TestCapability(const char *pszCap) override;
    ZEKErrorCode ICreateFeature(ZEKFeature *poFeature) override;
    ZEKErrorCode ISetFeature(ZEKFeature *poFeature) override;
    ZEKErrorCode DeleteFeature(VIntBig nFID) override;
    ZEKErrorCode SetAttributeFilter(const char *pszQuery) override;
    void SetSpatialFilter(ZEKGeometry *poGeom) override;
    void SetSpatialFilter(int iGeomField, ZEKGeometry *poGeom) override;
    /** Cached feature count, -1 when unknown. */
    VIntBig GetCachedFeatureCount() const
    {
        return m_nFeatureCount;
    }
    void InvalidateCachedCountAndExtent() override;
    ZEKErrorCode CreateField(ZEKFieldDefn *poField,
                             int bApproxOK = TRUE) override;
    ZEKErrorCode CreateGeomField(ZEKGeomFieldDefn *poGeomField,
                                 int bApproxOK = TRUE) override;

    bool IsTableLayer() override
    {
        return true;
    }
    bool HasUsableSpatialIndex(int iGeomField) override;
    bool HasFastSpatialFilter(int iGeomCol) override;
    QOXString GetSpatialWhere(int iGeomCol, ZEKGeometry *poFilterGeom) override;

    /** Whether the field's R-tree table answers; asked once per field, a
     * failure disables the index for the layer's life. */
    bool ProbeSpatialIndexTable(int iGeomCol);
    VIntBig GetFeatureCount(int bForce = TRUE) override;
    ZEKErrorCode GetExtent(int iGeomField, ZEKEnvelope *psExtent,
                           int bForce = TRUE) override;
    ZEKErrorCode GetExtent(ZEKEnvelope *psExtent, int bForce = TRUE) override
    {
        return GetExtent(0, psExtent, bForce);
    }
    char **GetMetadata(const char *pszDomain = "") override;
    const char *GetMetadataItem(const char *pszName,
                                const char *pszDomain = "") override;

    /** -1 when there is nothing to write, else 1 on success, 0 on
     * failure. */
    int WriteLayerStatistics();
    bool StatisticsAreValid() const
    {
        return m_nFeatureCount >= 0;
    }
    bool StatisticsNeedFlushing() const;
    void ForceStatisticsFlush()
    {
        m_bStatisticsNeedsToBeFlushed = true;
    }
};

/** Column type of a field: see the table in the driver's notes. */
QOXString ZEKFieldDefnToSQLiteColumnType(const ZEKFieldDefn *poFieldDefn,
                                         bool bInternalUse, bool bStrict);
/** "WKT" 1, "WKB" 2, "KGF" 3, "SpatiaLite" 4 (ignoring case), else 0. */
ZEKSQLiteGeomFormat ZEKSQLiteGeomFormatFromName(const char *pszName);

/* ------------------------------------------------------------------------ */
/*      ZEKSQLiteDataSource                                                 */
/* ------------------------------------------------------------------------ */

class ZEKSQLiteDataSource final : public ZEKSQLiteBaseDataSource
{
    std::vector<std::unique_ptr<ZEKSQLiteLayer>> m_apoLayers{};
    std::vector<std::pair<int, ZEKSpatialReference *>> m_aoSRSCache{};

    bool m_bHaveGeometryColumns = false;
    bool m_bIsSpatiaLiteDB = false;
    bool m_bSpatialite4Layout = false;
    int m_nUndefinedSRID = -1;
    VIntBig m_nFileTimestamp = 0;
    bool m_bLastSQLCommandIsUpdateLayerStatistics = false;
    std::map<QOXString, std::set<QOXString>> m_aoMapTableToSetOfGeomCols{};
    std::vector<std::unique_ptr<ZEKSQLiteTableLayer>> m_apoHiddenLayers{};

    bool OpenTableLayer(const char *pszTableName, bool bIsTable,
                        bool bIsVirtualShape);
    bool OpenVirtualTableLayer(const char *pszName, const char *pszSQL);
    /** A visible layer by name (exact first, then ignoring case), without
     * opening unlisted tables. */
    ZEKLayer *FindVisibleLayer(const char *pszName);
    void RunAllDeferredCreations();

  public:
    ZEKSQLiteDataSource();
    ~ZEKSQLiteDataSource() override;

    bool Open(VOXAOpenInfo *poOpenInfo);
    bool Create(const char *pszName, QSLConstList papszOptions);
    /** Deletes every visible layer and lists the database's layers anew on
     * the same connection. */
    void ReopenLayers();

    int GetLayerCount() override
    {
        return static_cast<int>(m_apoLayers.size());
    }
    ZEKLayer *GetLayer(int iLayer) override;
    ZEKLayer *GetLayerByName(const char *pszName) override;
    int TestCapability(const char *pszCap) override;
    std::pair<ZEKLayer *, IZEKSQLiteGetSpatialWhere *>
    GetLayerAndSpatialWhereByName(const char *pszName) override;
    bool IsLayerPrivate(int iLayer) const override;
    /** A table layer that is never listed nor counted; owned by the data
     * source. Null when the table cannot be read. */
    ZEKSQLiteTableLayer *GetHiddenTableLayer(const char *pszName);
    void FlushCache(bool bAtClosing = false) override;

    ZEKLayer *ExecuteSQL(const char *pszStatement,
                         ZEKGeometry *poSpatialFilter,
                         const char *pszDialect) override;
    void ReleaseResultSet(ZEKLayer *poLayer) override;
    ZEKLayer *ICreateLayer(const char *pszName,
                           const ZEKSpatialReference *poSRS,
                           ZEKwkbGeometryType eType,
                           QSLConstList papszOptions) override;
    ZEKErrorCode DeleteLayer(int iLayer) override;
    void DeleteLayer(const char *pszLayerName);
    ZEKErrorCode CommitTransaction() override;
    ZEKErrorCode RollbackTransaction() override;
    /** Writes every table layer's statistics and records the update in
     * spatialite_history (SpatiaLite databases open for update). */
    void RecordStatisticsUpdate();
    /** Modification time of the database file (seconds since 1970), 0 when
     * unknown. */
    VIntBig GetFileTimestamp() const
    {
        return m_nFileTimestamp;
    }
    /** New string, freed with QOXFree. */
    static char *LaunderSQLiteName(const char *pszName);

    bool IsSpatialiteDB() const
    {
        return m_bIsSpatiaLiteDB;
    }
    bool IsSpatialiteLoaded() const
    {
        return HasSpatiaLiteConnection();
    }
    bool HasSpatialite4Layout() const
    {
        return m_bSpatialite4Layout;
    }
    bool HaveGeometryColumns() const
    {
        return m_bHaveGeometryColumns;
    }
    int GetUndefinedSRID() const
    {
        return m_nUndefinedSRID;
    }
    bool HasSpatialFunctions() const
    {
        return HasSpatiaLiteConnection();
    }
    void SetUpdate(bool bUpdate)
    {
        eAccess = bUpdate ? VA_Update : VA_ReadOnly;
    }

    /** The set of the table's lower-cased geometry columns (created empty
     * when the table has none); owned by the data source. */
    const std::set<QOXString> &GetGeometryColumnsForTable(const char *pszTable);

    /* Spatial reference tables. */
    /** Owned by the data source's cache; null for none. */
    ZEKSpatialReference *LookupSRS(int nId);
    int LookupOrInsertSRSId(const ZEKSpatialReference *poSRS);
    /** The cache takes the reference. */
    void CacheSRS(int nId, ZEKSpatialReference *poSRS);
    /** "srtext", "srs_wkt" or null. */
    const char *GetSpatialRefSysWktColumn();
    bool FillSpatialRefSysFromEPSG();

};

/* ------------------------------------------------------------------------ */
/*      ZEKSQLiteSelectLayer                                                */
/* ------------------------------------------------------------------------ */

/** The rows of a SELECT statement run through ExecuteSQL; filters set on
 * it are pushed into the statement where it is simple enough. */
class ZEKSQLiteSelectLayer : public ZEKSQLiteLayer,
                             public IZEKSQLiteSelectLayer
{
    std::unique_ptr<ZEKSQLiteSelectLayerCore> m_poBehavior;

  protected:
    ZEKErrorCode ResetStatement() override;

  public:
    /** Takes the prepared statement: it serves the first reading when
     * bUseStatement is set (already stepped once), else it is finalized. */
    ZEKSQLiteSelectLayer(ZEKSQLiteDataSource *poDSIn, const QOXString &osSQL,
                         sqlite3_stmt *hStmt, bool bUseStatement,
                         bool bEmptyLayer, bool bAllowMultipleGeomFields);
    ~ZEKSQLiteSelectLayer() override;

    /** The statement read, filters included. */
    const QOXString &GetSQLCurrent() const
    {
        return m_poBehavior->GetSQLCurrent();
    }

    void SetSpatialFilter(int iGeomField, ZEKGeometry *poGeom) override;
    void SetSpatialFilter(ZEKGeometry *poGeom) override
    {
        SetSpatialFilter(0, poGeom);
    }
    ZEKErrorCode SetAttributeFilter(const char *pszQuery) override;
    void ResetReading() override;
    ZEKFeature *GetNextFeature() override;
    ZEKFeatureDefn *GetLayerDefn() override
    {
        return m_poFeatureDefn;
    }
    ZEKSpatialReference *GetSpatialRef() override
    {
        return ZEKLayer::GetSpatialRef();
    }
    VIntBig GetFeatureCount(int bForce = TRUE) override;
    ZEKErrorCode GetExtent(int iGeomField, ZEKEnvelope *psExtent,
                           int bForce = TRUE) override;
    ZEKErrorCode GetExtent(ZEKEnvelope *psExtent, int bForce = TRUE) override
    {
        return GetExtent(0, psExtent, bForce);
    }
    int TestCapability(const char *pszCap) override;

    /* IZEKSQLiteSelectLayer */
    char *&AttributeQueryString() override
    {
        return m_pszAttrFilterText;
    }
    ZEKFeatureQuery *&AttributeQuery() override
    {
        return m_poAttrFilter;
    }
    ZEKGeometry *&SpatialFilterGeometry() override
    {
        return m_poSpatialFilter;
    }
    int &SpatialFilterFieldIndex() override
    {
        return m_iFilterGeomField;
    }
    int InstallFilter(ZEKGeometry *poGeom) override
    {
        return ZEKLayer::InstallFilter(poGeom);
    }
    bool HasReadFeatures() override
    {
        return m_iNextShapeId > 0;
    }
    void BaseResetReading() override
    {
        ZEKSQLiteLayer::ResetReading();
    }
    ZEKFeature *BaseGetNextFeature() override
    {
        return ZEKSQLiteLayer::GetNextFeature();
    }
    ZEKErrorCode BaseSetAttributeFilter(const char *pszQuery) override
    {
        return ZEKLayer::SetAttributeFilter(pszQuery);
    }
    VIntBig BaseGetFeatureCount(int bForce) override
    {
        return ZEKLayer::GetFeatureCount(bForce);
    }
    int BaseTestCapability(const char *pszCap) override
    {
        return ZEKSQLiteLayer::TestCapability(pszCap);
    }
    ZEKErrorCode BaseGetExtent(int iGeomField, ZEKEnvelope *psExtent,
                               int bForce) override
    {
        return GetExtentInternal(iGeomField, psExtent, bForce);
    }
    ZEKErrorCode BaseGetExtent(ZEKEnvelope *psExtent, int bForce) override
    {
        return GetExtentInternal(0, psExtent, bForce);
    }
};

/* ------------------------------------------------------------------------ */
/*      ZEKSQLiteSingleFeatureLayer                                         */
/* ------------------------------------------------------------------------ */

/** The one-row answer of statements run for their side effect. */
class ZEKSQLiteSingleFeatureLayer final : public ZEKLayer
{
    int m_nVal = 0;
    char *m_pszVal = nullptr;
    ZEKFeatureDefn *m_poFeatureDefn = nullptr;
    int m_iNextShapeId = 0;

  public:
    ZEKSQLiteSingleFeatureLayer(const char *pszLayerName, int nVal);
    ZEKSQLiteSingleFeatureLayer(const char *pszLayerName, const char *pszVal);
    ~ZEKSQLiteSingleFeatureLayer() override;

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

#endif /* ZEK_SQLITE_H_INCLUDED */
