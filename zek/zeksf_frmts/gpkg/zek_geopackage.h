/*
 * zek_geopackage.h: the "GPKG" driver's classes, private to this directory.
 *
 * VOXAGeoPackageDataset     one GeoPackage file over one SQLite connection,
 *                           with at most one tiled raster table as bands.
 * VOXAGeoPackageRasterBand  a band of that raster (or of one of its zoom
 *                           levels).
 * ZEKGeoPackageLayer        rows of a prepared statement as features.
 * ZEKGeoPackageTableLayer   one feature table, attribute table or view.
 */
#ifndef ZEK_GEOPACKAGE_H_INCLUDED
#define ZEK_GEOPACKAGE_H_INCLUDED

#include "gpkgmbtilescommon.h"
#include "zekgeopackageutility.h"
#include "../sqlite/zeksqlitebase.h"

#include "zek_spatialref.h"

#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class ZEKGeoPackageTableLayer;

/** md_standard_uri of the library's own records in gpkg_metadata. */
#define GPKG_METADATA_STANDARD_URI "https://libvoxa.org/metadata"

/** Keys of the warnings the row reader gives at most once per dataset. */
enum class GPKGWarnOnce
{
    DateUnexpectedType = 0,
    DateNonConformant,
    DateInvalid,
    DateTimeUnexpectedType,
    DateTimeNonConformant,
    DateTimeInvalid
};

/** A named raster tiling scheme: origin, zoom-0 tile counts, tile size
 * and zoom-0 pixel size. */
struct TilingScheme
{
    std::string osName{};
    int nEPSGCode = 0;
    double dfMinX = 0;
    double dfMaxY = 0;
    int nTileXCountZoomLevel0 = 1;
    int nTileYCountZoomLevel0 = 1;
    int nTileWidth = 256;
    int nTileHeight = 256;
    double dfPixelXSizeZoomLevel0 = 0;
    double dfPixelYSizeZoomLevel0 = 0;
};

/** The scheme of that name, or null for "CUSTOM" and for names that cannot
 * be used (reported). */
std::unique_ptr<TilingScheme> FindTilingScheme(const char *pszName);

/* ------------------------------------------------------------------------ */
/*      VOXAGeoPackageDataset                                               */
/* ------------------------------------------------------------------------ */

class VOXAGeoPackageDataset final : public ZEKSQLiteBaseDataSource,
                                    public VOXAGPKGMBTilesLikePseudoDataset
{
    friend class VOXAGeoPackageRasterBand;

  public:
    /** One gpkg_contents row, absent values as empty texts. */
    struct ContentsRow
    {
        std::string osDataType{};
        std::string osIdentifier{};
        std::string osDescription{};
        std::string osMinX{};
        std::string osMinY{};
        std::string osMaxX{};
        std::string osMaxY{};
    };
    /** One gpkg_extensions row the driver does not implement. */
    struct ExtensionRow
    {
        std::string osExtensionName{};
        std::string osDefinition{};
        std::string osScope{};
    };

  private:
    uint32_t m_nApplicationId = 0x47504B47;
    uint32_t m_nUserVersion = 10200;
    std::vector<std::unique_ptr<ZEKGeoPackageTableLayer>> m_apoLayers{};
    bool m_bHasGPKGZEKContents = false;
    bool m_bHasGPKGGeometryColumns = false;
    bool m_bHasDefinition12_063 = false;
    bool m_bHasEpoch = false;
    bool m_bZoomOther = false;
    QOXStringList m_aosSubDatasets{};

    std::map<std::string, std::string> m_oMapNameToType{};
    bool m_bMapTableToExtensionsBuilt = false;
    std::map<std::string, std::vector<ExtensionRow>> m_oMapTableToExtensions{};
    bool m_bMapTableToContentsBuilt = false;
    std::map<std::string, ContentsRow> m_oMapTableToContents{};
    std::map<int, ZEKSpatialReference *> m_oMapSrsIdToSrs{};
    std::map<int, bool> m_oMapWarnedOnce{};

    bool m_bInFlush = false;
    bool m_bDateTimeWithTZ = true;
    bool m_bMetadataDirty = false;

    /* Raster side. */
    double m_adfGeoTransform[6] = {0, 1, 0, 0, 0, 1};
    bool m_bGeoTransformValid = false;
    bool m_bRecordInsertedInGPKGContent = false;
    int m_nSRID = -1;
    ZEKSpatialReference m_oSRS{};
    double m_dfTMSMinX = 0.0;
    double m_dfTMSMaxY = 0.0;
    /* Lower zoom levels, finest first; an overview has the parent set. */
    std::vector<std::unique_ptr<VOXAGeoPackageDataset>> m_apoOverviewDS{};
    VOXAGeoPackageDataset *m_poParentGPKG = nullptr;
    std::string m_osIdentifier{};
    bool m_bIdentifierAsCO = false;
    std::string m_osDescription{};
    bool m_bDescriptionAsCO = false;
    bool m_bGridCellEncodingAsCO = false;
    std::string m_osTilingScheme{"CUSTOM"};

    bool ListVectorTables();
    bool ListRasterTables(const char *pszTableName, bool &bRet);
    bool HasTableOrView(const char *pszName);

    /* Raster creation steps of Create(). */
    bool CreateRasterTable(int nXSize, int nYSize, int nBands,
                           VOXADataType eDT, QSLConstList papszOptions);
    QOXErr RegisterRasterTable();
    bool RegisterGriddedCoverage(QSLConstList papszOptions);
    bool RegisterWebPExtension();
    bool RegisterZoomOtherExtension();
    int GetOverviewFactor(int iOvr) const;

  protected:
    ZEKLayer *ICreateLayer(const char *pszName,
                           const ZEKSpatialReference *poSpatialRef,
                           ZEKwkbGeometryType eGType,
                           QSLConstList papszOptions) override;

  public:
    VOXAGeoPackageDataset();
    ~VOXAGeoPackageDataset() override;

    using ZEKSQLiteBaseDataSource::PragmaCheck;

    bool Open(VOXAOpenInfo *poOpenInfo);
    bool Create(const char *pszFilename, int nXSize, int nYSize, int nBands,
                VOXADataType eDT, QSLConstList papszOptions);
    /** The driver's copy function; the new dataset is the caller's. */
    static VOXADataset *CreateCopy(const char *pszFilename,
                                   VOXADataset *poSrcDS, int bStrict,
                                   QSLConstList papszOptions,
                                   VOXAProgressCallback pfnProgress,
                                   void *pProgressData);

    /* Raster opening and level set-up. */
    bool OpenTileTable(const char *pszTableName, const char *pszIdentifier,
                       const char *pszDescription, int nSRSId,
                       double dfMinX, double dfMinY, double dfMaxX,
                       double dfMaxY, const char *pszContentsMinX,
                       const char *pszContentsMinY,
                       const char *pszContentsMaxX,
                       const char *pszContentsMaxY, bool bIsTiles,
                       QSLConstList papszOpenOptions);
    bool SetupRasterLevelFromMatrix(
        VOXAGeoPackageDataset *poParentDS, const char *pszTableName,
        double dfTMSMinX, double dfTMSMinY, double dfTMSMaxX,
        double dfTMSMaxY, const char *pszContentsMinX,
        const char *pszContentsMinY, const char *pszContentsMaxX,
        const char *pszContentsMaxY, QSLConstList papszOpenOptions,
        const SQLQueryResult &oResult, int nIdxInResult);
    bool SetupRasterLevel(VOXAGeoPackageDataset *poParentDS,
                          const char *pszTableName, int nZoomLevel,
                          int nBandCount, double dfTMSMinX, double dfTMSMaxY,
                          double dfPixelXSize, double dfPixelYSize,
                          int nTileWidth, int nTileHeight, int nTileMatrixWidth,
                          int nTileMatrixHeight, double dfGDALMinX,
                          double dfGDALMinY, double dfGDALMaxX,
                          double dfGDALMaxY);
    bool ComputeTileAndPixelShifts();
    bool AllocateTileCache();

    QOXErr GetGeoTransform(double *padfGeoTransform) override;
    QOXErr SetGeoTransform(double *padfGeoTransform) override;
    const ZEKSpatialReference *GetSpatialRef() const override;
    QOXErr SetSpatialRef(const ZEKSpatialReference *poSRS) override;
    QOXErr IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize,
                     int nYSize, void *pData, int nBufXSize, int nBufYSize,
                     VOXADataType eBufType, int nBandCount, int *panBandMap,
                     int64_t nPixelSpace, int64_t nLineSpace,
                     int64_t nBandSpace,
                     VOXARasterIOExtraArg *psExtraArg) override;
    QOXErr IBuildOverviews(const char *pszResampling, int nOverviews,
                           const int *panOverviewList, int nListBands,
                           const int *panBandList,
                           VOXAProgressCallback pfnProgress,
                           void *pProgressData) override;
    int GetOverviewDatasetCount() const
    {
        return static_cast<int>(m_apoOverviewDS.size());
    }
    VOXAGeoPackageDataset *GetOverviewDataset(int i)
    {
        return m_apoOverviewDS[static_cast<size_t>(i)].get();
    }
    int GetZoomLevel() const
    {
        return m_nZoomLevel;
    }
    TileFormat GetTileFormat() const
    {
        return m_eTF;
    }

    /* Tiled raster base host operations. */
    QOXErr FlushCachesWithStatus(bool bAtClosing) override;
    int GetTileBandCount() const override
    {
        return nBands;
    }
    VOXARasterBand *GetTileBand(int nBand) override
    {
        return GetRasterBand(nBand);
    }
    sqlite3 *GetTileDB() override
    {
        return hDB;
    }
    bool IsUpdateMode() override
    {
        return eAccess == VA_Update;
    }
    bool CanWriteTiles() override;
    ZEKErrorCode BeginTileTransaction() override;
    ZEKErrorCode CommitTileTransaction() override;
    const char *GetTileStoreFilename() override
    {
        return m_pszFilename;
    }
    int ToTopOriginRow(int nRow) const override
    {
        return nRow;
    }

    void FlushCache(bool bAtClosing = false) override;
    ZEKErrorCode DeleteLayer(int iLayer) override;
    ZEKErrorCode CommitTransaction() override;
    ZEKErrorCode RollbackTransaction() override;

    /** True when the name designated a vector layer or a raster table,
     * whether or not its deletion succeeded. */
    bool DeleteLayerOrRasterTable(const char *pszTableName);
    ZEKErrorCode DeleteRasterTable(const char *pszTableName);
    ZEKErrorCode DeleteTableAndRegistrations(const char *pszTableName);
    ZEKErrorCode CreateExtensionsTableIfNeeded();
    bool CreateDataColumnsTables();
    bool HasDataColumnConstraintsTable();
    bool HasGriddedCoverageAncillaryTable();
    bool HasAspatialExtension();
    /** Static text. */
    static const char *GetGeometryTypeName(ZEKwkbGeometryType eType);
    bool ReopenDatabase();
    void ResetReadingAllLayers();
    bool HasUserTransaction() const
    {
        return bUserTransactionActive != FALSE;
    }
    bool IsDateTimeWithTZ() const
    {
        return m_bDateTimeWithTZ;
    }
    void SetMetadataDirty()
    {
        m_bMetadataDirty = true;
    }

    int GetLayerCount() override;
    ZEKLayer *GetLayer(int iLayer) override;
    int FindLayerIndex(const char *pszLayerName);
    int TestCapability(const char *pszCap) override;
    char **GetMetadata(const char *pszDomain = "") override;
    char **GetMetadataDomainList() override;

    std::pair<ZEKLayer *, IZEKSQLiteGetSpatialWhere *>
    GetLayerAndSpatialWhereByName(const char *pszName) override;

    /** Owned by the dataset; built on first use. */
    const std::map<std::string, ContentsRow> &GetContentsRows();
    const std::map<std::string, std::string> &GetSchemaObjectTypes();
    const std::map<std::string, std::vector<ExtensionRow>> &
    GetUnsupportedExtensions();
    void ForgetTableName(const char *pszName);

    static int TableLimit();
    static std::string CurrentTimestampSQL();
    ZEKErrorCode UpdateContentsLastChange(const char *pszTableName);
    void RemoveEmptyTable();
    ZEKErrorCode WriteApplicationAndUserVersion();

    void WarnUnknownExtensions(bool bCheckRasterTable,
                               const char *pszRasterTable = nullptr);
    void FixRTreeUpdateTriggers();
    void FixMetadataReferenceTrigger();

    bool HasGPKGZEKContents() const
    {
        return m_bHasGPKGZEKContents;
    }
    bool HasExtensionsTable();
    bool HasDataColumnsTable();
    bool HasMetadataTables();
    uint32_t GetApplicationId() const
    {
        return m_nApplicationId;
    }
    uint32_t GetUserVersion() const
    {
        return m_nUserVersion;
    }

    /* Spatial reference systems. */
    void DetectSrsTableColumns();
    /** The caller owns one reference (Release()), or null. */
    ZEKSpatialReference *GetSpatialRefFromSrsId(int nSrsId,
                                                bool bFallbackToEPSG);
    int GetOrAddSrsId(const ZEKSpatialReference *poSRS);
    bool AddDefinition12_063Column();
    static const char *SrsName(const ZEKSpatialReference &oSRS);

    /** True the first time a kind is asked for, false afterwards. */
    bool FirstWarning(GPKGWarnOnce eKind);
};

/* ------------------------------------------------------------------------ */
/*      VOXAGeoPackageRasterBand                                            */
/* ------------------------------------------------------------------------ */

class VOXAGeoPackageRasterBand final : public VOXAGPKGMBTilesLikeRasterBand
{
    bool m_bStatsMetadataSetInThisSession = false;

  public:
    VOXAGeoPackageRasterBand(VOXAGeoPackageDataset *poDS, int nTileWidth,
                             int nTileHeight);

    int GetOverviewCount() override;
    VOXARasterBand *GetOverview(int nIdx) override;
    QOXErr SetNoDataValue(double dfNoDataValue) override;
    char **GetMetadata(const char *pszDomain = "") override;
    const char *GetMetadataItem(const char *pszName,
                                const char *pszDomain = "") override;
};

/* ------------------------------------------------------------------------ */
/*      ZEKGeoPackageLayer                                                  */
/* ------------------------------------------------------------------------ */

class ZEKGeoPackageLayer : public ZEKLayer, public IZEKSQLiteGetSpatialWhere
{
  protected:
    VOXAGeoPackageDataset *m_poDS;
    ZEKFeatureDefn *m_poFeatureDefn = nullptr;
    int m_iNextShapeId = 0;
    sqlite3_stmt *m_poQueryStatement = nullptr;
    bool m_bDoStep = true;
    bool m_bEOF = false;
    char *m_pszFidColumn = nullptr;
    int m_iFIDCol = -1;
    int m_iGeomCol = -1;
    std::vector<int> m_anFieldOrdinals{};

    void FinalizeStatement();
    ZEKFeature *TranslateRowToFeature(sqlite3_stmt *hStmt);
    void SetDateField(ZEKFeature *poFeature, int iField, sqlite3_stmt *hStmt,
                      int iRawField, bool bDateTime);

  public:
    explicit ZEKGeoPackageLayer(VOXAGeoPackageDataset *poDS);
    ~ZEKGeoPackageLayer() override;

    ZEKGeoPackageLayer(const ZEKGeoPackageLayer &) = delete;
    ZEKGeoPackageLayer &operator=(const ZEKGeoPackageLayer &) = delete;

    void ResetReading() override;
    ZEKFeature *GetNextFeature() override;
    ZEKFeatureDefn *GetLayerDefn() override
    {
        return m_poFeatureDefn;
    }
    int TestCapability(const char *pszCap) override;
    const char *GetFIDColumn() override;

    bool HasFastSpatialFilter(int) override
    {
        return false;
    }
    QOXString GetSpatialWhere(int, ZEKGeometry *) override
    {
        return QOXString();
    }

    /** Builds the definition, FID and geometry columns and field ordinals
     * from the result columns of a statement stepped onto its first row
     * (when it has one). */
    void BuildFeatureDefnFromStatement(const char *pszLayerName,
                                       sqlite3_stmt *hStmt);

    /** Prepares m_poQueryStatement for a fresh read; vector error code. */
    virtual ZEKErrorCode ResetStatement() = 0;
};

/* ------------------------------------------------------------------------ */
/*      ZEKGeoPackageTableLayer                                             */
/* ------------------------------------------------------------------------ */

/** One R-tree row waiting to be written: the envelope rounded outward. */
struct GPKGRTreeEntry
{
    int64_t nId = 0;
    float fMinX = 0;
    float fMinY = 0;
    float fMaxX = 0;
    float fMaxY = 0;
};

class ZEKGeoPackageTableLayer final : public ZEKGeoPackageLayer
{
    char *m_pszTableName = nullptr;
    bool m_bIsTable = true;
    bool m_bIsSpatial = false;
    bool m_bIsInGpkgContents = false;
    bool m_bFeatureDefnCompleted = false;
    int m_iSrs = 0;
    int m_nZFlag = 0;
    int m_nMFlag = 0;
    std::unique_ptr<ZEKEnvelope> m_poExtent{};
    VIntBig m_nTotalFeatureCount = -1;
    bool m_bZEKFeatureCountTriggersEnabled = false;
    std::string m_osColumns{};
    std::string m_soFilter{};
    std::string m_osQuery{};
    std::string m_osRTreeName{};
    std::string m_osFIDForRTree{};
    bool m_bExtentChanged = false;
    sqlite3_stmt *m_poGetFeatureStatement = nullptr;
    int m_nHasSpatialIndex = -1;
    int m_iFIDAsRegularColumnIndex = -1;
    bool m_bHasReadMetadataFromStorage = false;
    bool m_bHasTriedDetectingFID64 = false;

    /* Writing state. */
    bool m_bDeferredCreation = false;
    bool m_bDeferredSpatialIndexCreation = false;
    /* The table (and maybe its index) was created inside a transaction
     * that has not ended yet: a rollback takes them away again. */
    bool m_bCreatedInTransaction = false;
    bool m_bIndexDeferredAtCreation = false;
    bool m_bDropRTreeTable = false;
    bool m_bContentChanged = false;
    bool m_bAddZEKFeatureCountTriggers = false;
    bool m_bFeatureCountTriggersDeletedInTransaction = false;
    sqlite3_stmt *m_poInsertStatement = nullptr;
    bool m_bInsertStatementWithFID = false;
    sqlite3_stmt *m_poUpdateStatement = nullptr;
    std::string m_osUpdateStatementSQL{};
    std::array<bool, 18> m_abHasGeometryExtension{};
    std::set<ZEKwkbGeometryType> m_oSetWarnedGeomTypes{};
    bool m_bPreservePrecision = true;
    bool m_bTruncateFields = false;
    bool m_bNotRegistered = false;
    std::string m_osIdentifierLCO{};
    std::string m_osDescriptionLCO{};
    int m_nDeferredRTreeThreshold = -1;
    VIntBig m_nCountInsertInTransaction = 0;
    std::vector<std::string> m_aosRTreeTriggersSQL{};
    std::vector<GPKGRTreeEntry> m_aoRTreeEntries{};

    ZEKErrorCode LoadTableSchema();
    void CompleteFeatureDefn()
    {
        if (!m_bFeatureDefnCompleted)
        {
            m_bFeatureDefnCompleted = true;
            LoadTableSchema();
        }
    }
    ZEKErrorCode BuildSelectColumns();
    void BuildWhereClause();
    void WarnUnsupportedExtensions();
    void DetectViewKeyAndIndex();
    void ClearContentsExtent();

    /* Writing. */
    std::string BuildInsertSQL(ZEKFeature *poFeature, bool bAddFID,
                               bool bBindUnsetFields);
    std::string BuildUpdateSQL(ZEKFeature *poFeature);
    ZEKErrorCode BindFeatureValues(ZEKFeature *poFeature, sqlite3_stmt *hStmt,
                                   int *pnNextIndex, bool bAddFID,
                                   bool bBindUnsetFields);
    ZEKErrorCode BindFeatureValuesForUpdate(ZEKFeature *poFeature,
                                            sqlite3_stmt *hStmt);
    bool CheckFIDFieldConsistency(ZEKFeature *poFeature, int iField);
    void CheckInsertedGeometryType(ZEKFeature *poFeature);
    bool RegisterExtensionsForGeometry(const ZEKGeometry *poGeom);
    bool RegisterGeometryTypeExtension(ZEKwkbGeometryType eType);
    void FinalizeWriteStatements();
    ZEKErrorCode InsertGeometryColumnsRow();
    bool InsertDataColumnsRow(const ZEKFieldDefn *poField);
    std::string BuildColumnDefinitions(
        const std::vector<const ZEKFieldDefn *> &apoFields);
    std::vector<const ZEKFieldDefn *> AttributeFieldsForTable();
    bool UpdateRTreeForInsert(const ZEKGeometry *poGeom, int64_t nFID);

    /* Schema changes. */
    bool CheckWritableTable(const char *pszOperation);
    std::string BuildCopyColumnList(
        const std::vector<const ZEKFieldDefn *> &apoFields);
    ZEKErrorCode RebuildTable(const std::string &osColumnDefs,
                              const std::string &osCopyList);

  protected:
    ZEKErrorCode ISetFeature(ZEKFeature *poFeature) override;
    ZEKErrorCode ICreateFeature(ZEKFeature *poFeature) override;

  public:
    ZEKGeoPackageTableLayer(VOXAGeoPackageDataset *poDS,
                            const char *pszTableName);
    ~ZEKGeoPackageTableLayer() override;

    void ConfigureFromContents(bool bIsInGpkgContents, bool bIsSpatial,
                               const char *pszGeomColName,
                               const char *pszGeomType, bool bHasZ,
                               bool bHasM);

    const char *GetName() override
    {
        return GetDescription();
    }
    const char *GetTableName() const
    {
        return m_pszTableName;
    }
    ZEKwkbGeometryType GetGeomType() override
    {
        return m_poFeatureDefn->GetGeomType();
    }
    ZEKFeatureDefn *GetLayerDefn() override
    {
        CompleteFeatureDefn();
        return m_poFeatureDefn;
    }
    const char *GetFIDColumn() override;
    const char *GetGeometryColumn() override;

    void ResetReading() override;
    ZEKFeature *GetNextFeature() override;
    ZEKFeature *GetFeature(VIntBig nFID) override;

    void SetSpatialFilter(ZEKGeometry *poGeom) override;
    void SetSpatialFilter(int iGeomField, ZEKGeometry *poGeom) override
    {
        ZEKLayer::SetSpatialFilter(iGeomField, poGeom);
    }
    ZEKErrorCode SetAttributeFilter(const char *pszQuery) override;
    VIntBig GetFeatureCount(int bForce = TRUE) override;
    ZEKErrorCode GetExtent(ZEKEnvelope *psExtent, int bForce = TRUE) override;
    ZEKErrorCode GetExtent(int iGeomField, ZEKEnvelope *psExtent,
                           int bForce = TRUE) override
    {
        return ZEKLayer::GetExtent(iGeomField, psExtent, bForce);
    }
    int TestCapability(const char *pszCap) override;
    ZEKErrorCode SyncToDisk() override;
    ZEKErrorCode StartTransaction() override;
    ZEKErrorCode CommitTransaction() override;
    ZEKErrorCode RollbackTransaction() override;

    char **GetMetadata(const char *pszDomain = "") override;
    const char *GetMetadataItem(const char *pszName,
                                const char *pszDomain = "") override;
    char **GetMetadataDomainList() override;

    ZEKErrorCode ResetStatement() override;

    bool HasFastSpatialFilter(int iGeomCol) override;
    QOXString GetSpatialWhere(int iGeomCol, ZEKGeometry *poFilterGeom) override;

    ZEKErrorCode DeleteFeature(VIntBig nFID) override;
    ZEKErrorCode CreateField(ZEKFieldDefn *poField, int bApproxOK = TRUE) override;
    ZEKErrorCode CreateGeomField(ZEKGeomFieldDefn *poField,
                                 int bApproxOK = TRUE) override;
    ZEKErrorCode DeleteField(int iField) override;
    ZEKErrorCode ReorderFields(int *panMap) override;
    ZEKErrorCode AlterFieldDefn(int iField, ZEKFieldDefn *poNewFieldDefn,
                                int nFlagsIn) override;
    ZEKErrorCode Rename(const char *pszNewName) override;
    QOXErr SetMetadata(QSLConstList papszMetadata,
                       const char *pszDomain = "") override;
    QOXErr SetMetadataItem(const char *pszName, const char *pszValue,
                           const char *pszDomain = "") override;

    /* Creation and bookkeeping. */
    void ConfigureForCreation(ZEKwkbGeometryType eGType,
                              const char *pszGeomColumnName,
                              bool bGeomNullable,
                              const ZEKSpatialReference *poSRS,
                              const char *pszFIDColumnName,
                              const char *pszIdentifier,
                              const char *pszDescription);
    void SetDeferredSpatialIndexCreation(bool bFlag)
    {
        m_bDeferredSpatialIndexCreation = bFlag;
    }
    void SetPrecisionFlag(bool bFlag)
    {
        m_bPreservePrecision = bFlag;
    }
    void SetTruncateFieldsFlag(bool bFlag)
    {
        m_bTruncateFields = bFlag;
    }
    void SetNotRegistered(bool bFlag)
    {
        m_bNotRegistered = bFlag;
    }
    ZEKErrorCode RunDeferredCreation();
    ZEKErrorCode WriteContentsExtent();
    ZEKErrorCode WriteContentsChange();
    ZEKErrorCode RecomputeExtent();
    void InvalidateFeatureCount()
    {
        m_nTotalFeatureCount = -1;
    }
    bool RunCommitJobs();
    bool RunRollbackJobs();
    /** Called after the rollback of the outermost transaction. */
    void AfterRollback();
    void InstallFeatureCountTriggers(const char *pszTableName = nullptr);
    void RemoveFeatureCountTriggers(bool bNullifyFeatureCount);
    bool GetAddFeatureCountTriggersFlag() const
    {
        return m_bAddZEKFeatureCountTriggers;
    }
    void SetAddFeatureCountTriggersFlag(bool bFlag)
    {
        m_bAddZEKFeatureCountTriggers = bFlag;
    }
    bool GetFeatureCountTriggersDeletedInTransaction() const
    {
        return m_bFeatureCountTriggersDeletedInTransaction;
    }
    void SetFeatureCountTriggersEnabled(bool bFlag)
    {
        m_bZEKFeatureCountTriggersEnabled = bFlag;
    }

    /* Spatial index. */
    bool CreateSpatialIndex(const char *pszTableName = nullptr);
    bool DropSpatialIndex(bool bDeferTableDrop);
    void RunDeferredSpatialIndexCreation();
    bool RunDeferredRTreeDrop();
    std::string BuildRTreeTriggersSQL(const char *pszTableName = nullptr);
    std::string BuildDropRTreeTriggersSQL();
    bool StartBulkRTreeUpdate();
    bool FlushPendingRTreeEntries();
    bool FinishBulkRTreeUpdate();

    bool HasSpatialIndex();
    const std::string &GetRTreeName() const
    {
        return m_osRTreeName;
    }
    ZEKErrorCode ExtendExtent(const ZEKEnvelope &sEnvelope);
    static bool FindRTreeBound(VOXAGeoPackageDataset *poDS,
                               const std::string &osRTreeName,
                               const char *pszColumn, bool bIsMin,
                               double &dfVal);
};

/** Installs the GeoPackage SQL functions the reading side relies on (the
 * envelope accessors and ST_IsEmpty) on a connection. */
void GPKGRegisterEnvelopeSQLFunctions(sqlite3 *hDB);

/** sqlite3_mprintf into a string ("%q", "%w", "%Q" and the integer forms;
 * numbers that need all their digits go through QOXSPrintf). */
std::string GPKGSQLPrintf(const char *pszFormat, ...);

/** The driver's create callback. */
VOXADataset *GPKGDriverCreate(const char *pszFilename, int nXSize, int nYSize,
                              int nBands, VOXADataType eDT,
                              QSLConstList papszOptions);

#endif /* ZEK_GEOPACKAGE_H_INCLUDED */
