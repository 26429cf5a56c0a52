/*
 * zeksqlitebase.h: what every dataset of the SQLite family shares (the
 * SQLite vector data source and the GeoPackage dataset): the connection
 * with its opening, safety checks, settings and SpatiaLite set-up, soft
 * transactions; the spatial-WHERE interface of their layers; and the
 * SpatiaLite geometry blob codec.
 */
#ifndef ZEKSQLITEBASE_H_INCLUDED
#define ZEKSQLITEBASE_H_INCLUDED

#include "zeksqliteutility.h"

#include "voxa_pam.h"
#include "zek_geometry.h"
#include "zeksf_frmts.h"

#include <array>
#include <map>
#include <string>
#include <utility>

/* ------------------------------------------------------------------------ */
/*      SpatiaLite geometry blob                                            */
/* ------------------------------------------------------------------------ */

/** Decodes a SpatiaLite blob. *ppoReturn (caller-owned) is null on
 * failure; *pnSRID, when given, receives the SRID. Vector error code. */
ZEKErrorCode QOX_DLL ZEKSQLiteImportSpatiaLiteGeometry(
    const unsigned char *pabyData, int nBytes, ZEKGeometry **ppoReturn,
    int *pnSRID);
/** The same without the SRID. */
ZEKErrorCode ZEKSQLiteImportSpatiaLiteGeometry(const unsigned char *pabyData,
                                               int nBytes,
                                               ZEKGeometry **ppoReturn);
/** Encodes a geometry (curves linearised). The buffer is the caller's, freed
 * with QOXFree. Vector error code; no buffer on failure. */
ZEKErrorCode ZEKSQLiteExportSpatiaLiteGeometry(const ZEKGeometry *poGeometry,
                                               int nSRID,
                                               ZEKwkbByteOrder eByteOrder,
                                               bool bSpatialite2D,
                                               bool bUseComprGeom,
                                               unsigned char **ppabyData,
                                               int *pnDataLength);
/** Header of a SpatiaLite blob without decoding the body; every output may
 * be null. Vector error code. */
ZEKErrorCode ZEKSQLiteGetSpatialiteGeometryHeader(
    const unsigned char *pabyData, int nBytes, int *pnSRID,
    ZEKwkbGeometryType *peType, bool *pbIsEmpty, double *pdfMinX,
    double *pdfMinY, double *pdfMaxX, double *pdfMaxY);

/* Pieces of the codec, for callers that embed bodies. */
ZEKErrorCode ZEKSQLiteImportSpatiaLiteGeometryBody(
    const unsigned char *pabyData, ZEKGeometry **ppoReturn, int nBytes,
    ZEKwkbByteOrder eByteOrder, int *pnBytesConsumed, int nRecLevel);
int ZEKSQLiteSpatiaLiteBodySize(const ZEKGeometry *poGeometry,
                                bool bSpatialite2D, bool bUseComprGeom);
bool ZEKSQLiteCanCompressSpatiaLite(const ZEKGeometry *poGeometry);
int ZEKSQLiteSpatiaLiteClassCode(const ZEKGeometry *poGeometry,
                                 bool bSpatialite2D, bool bUseComprGeom,
                                 bool bAcceptMultiGeom);
int ZEKSQLiteWriteSpatiaLiteBody(unsigned char *pabyData,
                                 const ZEKGeometry *poGeometry,
                                 bool bSpatialite2D,
                                 ZEKwkbByteOrder eByteOrder,
                                 bool bUseComprGeom);
void ZEKSQLiteCollectLeafGeometries(
    const ZEKGeometry *poGeometry,
    std::vector<const ZEKGeometry *> &apoLeaves);

/* ------------------------------------------------------------------------ */
/*      IZEKSQLiteGetSpatialWhere                                           */
/* ------------------------------------------------------------------------ */

/** What the SQLite dialect asks of a layer of the family to push a spatial
 * filter into SQL. */
class IZEKSQLiteGetSpatialWhere
{
  public:
    virtual ~IZEKSQLiteGetSpatialWhere();
    virtual bool HasFastSpatialFilter(int iGeomCol) = 0;
    /** Condition text for the filter, empty for none. */
    virtual QOXString GetSpatialWhere(int iGeomCol,
                                      ZEKGeometry *poFilterGeom) = 0;
};

/* ------------------------------------------------------------------------ */
/*      ZEKSQLiteBaseDataSource                                             */
/* ------------------------------------------------------------------------ */

class ZEKSQLiteBaseDataSource : public VOXAPamDataset
{
  protected:
    char *m_pszFilename = nullptr;
    std::string m_osFilenameForSQLiteOpen{};
    bool m_bNoLock = false;
    std::string m_osFinalFilename{};
    bool m_bCallUndeclareFileNotToOpen = false;

    sqlite3 *hDB = nullptr;

    sqlite3_vfs *pMyVFS = nullptr;
    VUQLFILE *fpMainFile = nullptr;

    std::map<std::string, std::array<double, 4>> m_oMapSQLEnvelope{};

    void *hSpatialiteCtxt = nullptr;

    int bUserTransactionActive = FALSE;
    int nSoftTransactionLevel = 0;

    bool OpenOrCreateDB(int flags, bool bRegisterZEK2SQLiteExtensions);
    void CloseDB();
    /** Whether SpatiaLite connection data is present afterwards. */
    bool InitSpatialite();
    void FinishSpatialite();
    ZEKErrorCode PragmaCheck(const char *pszPragma, const char *pszExpected,
                             int nRowsExpected);
    void LoadConfiguredExtensions();

    static void NoteOpenedFileCallback(void *pUserData,
                                       const char *pszFilename,
                                       VUQLFILE *fp);

  public:
    ZEKSQLiteBaseDataSource();
    ~ZEKSQLiteBaseDataSource() override;

    ZEKSQLiteBaseDataSource(const ZEKSQLiteBaseDataSource &) = delete;
    ZEKSQLiteBaseDataSource &
    operator=(const ZEKSQLiteBaseDataSource &) = delete;

    sqlite3 *GetDB() const
    {
        return hDB;
    }
    /** Owned by the data source. */
    const char *GetFilename() const
    {
        return m_pszFilename;
    }
    bool IsNoLock() const
    {
        return m_bNoLock;
    }
    bool GetUpdate() const
    {
        return eAccess == VA_Update;
    }
    /** The handle through which the own file system reads the database,
     * or null; not owned. */
    VUQLFILE *GetMainFileHandle() const
    {
        return fpMainFile;
    }
    /** Name handed to sqlite3_open_v2; empty before the first open. */
    const std::string &GetFilenameForSQLiteOpen() const
    {
        return m_osFilenameForSQLiteOpen;
    }
    int GetSoftTransactionLevel() const
    {
        return nSoftTransactionLevel;
    }

    bool HasSpatiaLiteConnection() const
    {
        return hSpatialiteCtxt != nullptr;
    }
    /** Version times ten (50 for 5.0.1); 0 without SpatiaLite. */
    int SpatiaLiteVersionNumber() const;

    ZEKErrorCode SoftStartTransaction();
    ZEKErrorCode SoftCommitTransaction();
    ZEKErrorCode SoftRollbackTransaction();

    /** Owned by the data source, valid until the same text is cached again;
     * null when not cached. */
    const std::array<double, 4> *GetCachedSQLExtent(const std::string &osSQL);
    void CacheSQLExtent(const std::string &osSQL,
                        const std::array<double, 4> &adfExtent);

    void NoteOpenedFile(const char *pszFilename, VUQLFILE *fp);

    void *GetInternalHandle(const char *pszHandleName) override;
    int TestCapability(const char *pszCap) override;
    ZEKErrorCode AbortSQL() override;
    ZEKErrorCode StartTransaction(int bForce = FALSE) override;
    ZEKErrorCode CommitTransaction() override;
    ZEKErrorCode RollbackTransaction() override;

    virtual std::pair<ZEKLayer *, IZEKSQLiteGetSpatialWhere *>
    GetLayerAndSpatialWhereByName(const char *pszName) = 0;
};

/* ------------------------------------------------------------------------ */
/*      Result layers of SELECT statements                                  */
/* ------------------------------------------------------------------------ */

class ZEKFeatureQuery;
class swq_expr_node;

/** What ZEKSQLiteSelectLayerCore needs of the layer it serves: the layer's
 * filter state and its own (unrewritten) reading, counting and extent. */
class IZEKSQLiteSelectLayer
{
  public:
    virtual ~IZEKSQLiteSelectLayer();

    virtual char *&AttributeQueryString() = 0;
    virtual ZEKFeatureQuery *&AttributeQuery() = 0;
    virtual ZEKGeometry *&SpatialFilterGeometry() = 0;
    virtual int &SpatialFilterFieldIndex() = 0;
    virtual ZEKSpatialReference *GetSpatialRef() = 0;
    virtual ZEKFeatureDefn *GetLayerDefn() = 0;
    virtual int InstallFilter(ZEKGeometry *poGeom) = 0;
    virtual bool HasReadFeatures() = 0;
    virtual void BaseResetReading() = 0;
    virtual ZEKFeature *BaseGetNextFeature() = 0;
    virtual ZEKErrorCode BaseSetAttributeFilter(const char *pszQuery) = 0;
    virtual VIntBig BaseGetFeatureCount(int bForce) = 0;
    virtual int BaseTestCapability(const char *pszCap) = 0;
    virtual ZEKErrorCode BaseGetExtent(int iGeomField, ZEKEnvelope *psExtent,
                                       int bForce) = 0;
    virtual ZEKErrorCode BaseGetExtent(ZEKEnvelope *psExtent, int bForce) = 0;
};

/** Pushes the attribute and spatial filters of a result layer into its
 * statement when the statement is a plain SELECT over one table, and
 * answers counts, extents and the fast-filter capability from SQL. */
class ZEKSQLiteSelectLayerCore
{
    ZEKSQLiteBaseDataSource *m_poDS;
    IZEKSQLiteSelectLayer *m_poLayer;
    QOXString m_osSQLBase;
    bool m_bEmptyLayer;
    bool m_bAllowResetReadingEvenIfIndexAtZero = false;
    bool m_bSpatialFilterInSQL = true;
    QOXString m_osSQLCurrent;

    bool ApplyFiltersToSQL();

  public:
    ZEKSQLiteSelectLayerCore(ZEKSQLiteBaseDataSource *poDSIn,
                             IZEKSQLiteSelectLayer *poLayer,
                             const QOXString &osSQL, bool bEmptyLayer);

    ZEKSQLiteSelectLayerCore(const ZEKSQLiteSelectLayerCore &) = delete;
    ZEKSQLiteSelectLayerCore &
    operator=(const ZEKSQLiteSelectLayerCore &) = delete;

    const QOXString &GetSQLBase() const
    {
        return m_osSQLBase;
    }
    /** The statement read, filters included. */
    const QOXString &GetSQLCurrent() const
    {
        return m_osSQLCurrent;
    }
    bool IsEmpty() const
    {
        return m_bEmptyLayer;
    }
    bool IsSpatialFilterInSQL() const
    {
        return m_bSpatialFilterInSQL;
    }

    ZEKFeature *GetNextFeature();
    void ResetReading();
    ZEKErrorCode SetAttributeFilter(const char *pszQuery);
    void SetSpatialFilter(int iGeomField, ZEKGeometry *poGeom);
    ZEKErrorCode GetExtent(int iGeomField, ZEKEnvelope *psExtent, int bForce);
    VIntBig GetFeatureCount(int bForce);
    int TestCapability(const char *pszCap);

    /** The layer of the single table the statement reads and the position
     * right after its name in the statement; two nulls when the statement
     * is not that simple or the table is unknown. */
    std::pair<ZEKLayer *, IZEKSQLiteGetSpatialWhere *>
    FindBaseLayer(size_t &nPosOut);

    /** Whether the expression names one of the five special fields that
     * follow nRegularFields fields in a compiled attribute query. */
    static bool ContainsSpecialFieldReference(const swq_expr_node *poNode,
                                              int nRegularFields);
};

#endif /* ZEKSQLITEBASE_H_INCLUDED */
