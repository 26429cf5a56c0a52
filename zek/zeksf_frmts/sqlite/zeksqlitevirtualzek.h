/*
 * zeksqlitevirtualzek.h: the SQLite virtual-table module "VirtualZEK" that
 * shows any layer of the library as a table, the state it keeps per
 * connection, its registration (by the SQLite dialect, as an automatic
 * extension and as a loadable extension), and the SQL functions that come
 * with it.
 *
 * Private to the SQLite driver's directory; not installed.
 */
#ifndef ZEKSQLITEVIRTUALZEK_H_INCLUDED
#define ZEKSQLITEVIRTUALZEK_H_INCLUDED

#include "zek_sqlite.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class VOXADataset;
class ZEKSQLiteFunctionState;

/* ------------------------------------------------------------------------ */
/*      VirtualZEKModule                                                    */
/* ------------------------------------------------------------------------ */

/** The module's state on one connection. SQLite owns it once Setup() has
 * registered it: the connection's close deletes it. */
class VirtualZEKModule
{
    sqlite3 *m_hDB = nullptr;
    VOXADataset *m_poMainDS = nullptr;
    ZEKSQLiteDataSource *m_poSQLiteDS = nullptr;
    std::vector<VOXADataset *> m_apoExtraDS{};
    std::map<std::string, ZEKLayer *> m_oMapVTableToLayer{};
    ZEKSQLiteFunctionState *m_poFunctionState = nullptr;

  public:
    /** Neither dataset is owned; both may be null (the extensions). */
    VirtualZEKModule(VOXADataset *poMainDS, ZEKSQLiteDataSource *poSQLiteDS);
    ~VirtualZEKModule();
    VirtualZEKModule(const VirtualZEKModule &) = delete;
    VirtualZEKModule &operator=(const VirtualZEKModule &) = delete;

    /** Registers the module, the layer functions and the SQL functions on
     * the connection; false as soon as one registration fails. The module
     * registration hands the state to SQLite. */
    bool Setup(sqlite3 *hDB);

    sqlite3 *GetDBHandle() const
    {
        return m_hDB;
    }
    /** Not owned; null for the extensions. */
    VOXADataset *GetMainDataset() const
    {
        return m_poMainDS;
    }
    /** Whether the tables of this state are made by the SQLite dialect. */
    bool IsExecutorState() const
    {
        return m_poSQLiteDS != nullptr;
    }

    /** Ownership passes to the state; returns the dataset's index. */
    int AddExtraDataset(VOXADataset *poDS);
    /** Owned by the state; null outside the list. */
    VOXADataset *GetExtraDataset(int nIndex) const;

    void RegisterVirtualTable(const char *pszTableName, ZEKLayer *poLayer);
    void UnregisterVirtualTable(const char *pszTableName);
    /** The layer shown by the table (reconnecting a disconnected table),
     * or null. Not owned. */
    ZEKLayer *GetLayerForVirtualTable(const char *pszTableName);

    /** The SRID under which geometries of that reference are written. */
    int GetSRID(const ZEKSpatialReference *poSRS);
};

/** New state bound to the main dataset and the dialect's temporary data
 * source, set up on the data source's connection. Owned by the connection;
 * a failed setup is not reported. */
VirtualZEKModule *ZEKSQLiteSetupModule(VOXADataset *poMainDS,
                                       ZEKSQLiteDataSource *poSQLiteDS);

/** Makes every connection opened from now on carry the module (unless
 * ZEK_SQLITE_STATIC_VIRTUAL_ZEK is false when it opens). */
void ZEKSQLiteInstallAutoExtension();

/** Name of the layer's first geometry column as its table shows it. */
QOXString ZEKSQLiteGeometryColumnName(ZEKLayer *poLayer);

/** SpatiaLite blob of the geometry (little-endian) followed, for curve
 * geometries, by their ISO WKB and 0xFE. Returns the length (0 on failure)
 * and the blob in *ppabyOut, which the caller frees with QOXFree. */
int ZEKSQLiteExportVirtualGeometry(const ZEKGeometry *poGeom, int nSRID,
                                   unsigned char **ppabyOut);

/** Whether a trigger or a view of the connection might read the table;
 * *pszErrMsg then receives the refusal (free with sqlite3_free). */
bool ZEKSQLiteDetectTriggerOrViewUse(sqlite3 *hDB, const char *pszTableName,
                                     char **ppszErrMsg);

extern "C"
{
    /** The automatic extension: registers a state without main dataset on
     * a connection SQLite opens. */
    int QOX_DLL ZEK2SQLITE_static_register(sqlite3 *hDB, char **pzErrMsg,
                                           const sqlite3_api_routines *pApi);
    /** The entry point SQLite calls when a program loads the library as an
     * extension. */
    int QOX_DLL sqlite3_extension_init(sqlite3 *hDB, char **pzErrMsg,
                                       const sqlite3_api_routines *pApi);
}

/* ------------------------------------------------------------------------ */
/*      SQL functions                                                       */
/* ------------------------------------------------------------------------ */

/** What the SQL functions keep per connection: transformations by EPSG
 * pair (null for a pair that failed) and the geocoding session. */
class ZEKSQLiteFunctionState
{
    std::map<std::pair<int32_t, int32_t>, ZEKCoordinateTransformation *>
        m_oCachedTransforms{};

  public:
    void *m_hGeocodingSession = nullptr;

    ZEKSQLiteFunctionState() = default;
    ~ZEKSQLiteFunctionState();
    ZEKSQLiteFunctionState(const ZEKSQLiteFunctionState &) = delete;
    ZEKSQLiteFunctionState &operator=(const ZEKSQLiteFunctionState &) = delete;

    /** Owned by the state; null when either code fails. */
    ZEKCoordinateTransformation *GetTransformation(int nSrcEPSG,
                                                   int nDstEPSG);
    /** Whether the pair was asked before. */
    bool IsTransformationCached(int nSrcEPSG, int nDstEPSG) const
    {
        return m_oCachedTransforms.count({nSrcEPSG, nDstEPSG}) != 0;
    }
};

/** Registers the SQL functions on the connection; ownership of the state
 * passes to the caller. */
ZEKSQLiteFunctionState *ZEKSQLiteRegisterFunctions(sqlite3 *hDB);

/** Registers the four zek_layer_ functions with the state as user data;
 * false when a registration fails. */
bool ZEKSQLiteRegisterLayerFunctions(sqlite3 *hDB, VirtualZEKModule *poModule);

#endif /* ZEKSQLITEVIRTUALZEK_H_INCLUDED */
