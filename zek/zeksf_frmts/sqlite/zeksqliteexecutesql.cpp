/*
 * zeksqliteexecutesql.cpp: statements in SQLite's dialect over the layers
 * of any dataset. The layers a statement names become VirtualZEK tables of
 * a private temporary database in "/vuqmem/" (a SpatiaLite one when
 * SpatiaLite is at hand), and the result layer reads the statement's rows
 * from it.
 */
#include "zeksqliteexecutesql.h"
#include "zeksqlitevirtualzek.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_multiproc.h"
#include "voxa_priv.h"

#include <cctype>
#include <cstring>
#include <memory>

/* ------------------------------------------------------------------------ */
/*      Scanner                                                             */
/* ------------------------------------------------------------------------ */

namespace
{

/* Sub-queries nested deeper than this are copied without being scanned,
 * so that a hostile statement cannot exhaust the stack. */
constexpr int kMaxScanDepth = 200;

bool IsBlank(char ch)
{
    return isspace(static_cast<unsigned char>(ch)) != 0;
}

void SkipBlanks(const char *&p)
{
    while (IsBlank(*p))
        ++p;
}

/* One token at the cursor, without its quotes. */
std::string ReadToken(const char *&p)
{
    std::string osToken;
    if (*p == '"' || *p == '\'')
    {
        const char chQuote = *p;
        ++p;
        while (*p)
        {
            if (*p == chQuote)
            {
                if (p[1] == chQuote)
                {
                    osToken += chQuote;
                    p += 2;
                    continue;
                }
                ++p;
                break;
            }
            osToken += *p;
            ++p;
        }
        return osToken;
    }
    while (*p && !IsBlank(*p) && *p != ')' && *p != ',' && *p != '.')
    {
        osToken += *p;
        ++p;
    }
    return osToken;
}

ZEKSQLiteLayerReference ReadLayerReference(const char *&p)
{
    SkipBlanks(p);
    const char *pszStart = p;
    ZEKSQLiteLayerReference oRef;
    std::string osToken = ReadToken(p);
    if (*p == '.')
    {
        ++p;
        oRef.m_osDataSource = std::move(osToken);
        oRef.m_osLayerName = ReadToken(p);
    }
    else
    {
        oRef.m_osLayerName = std::move(osToken);
    }
    oRef.m_osSrcText.assign(pszStart, p);
    return oRef;
}

class Scanner
{
    std::set<ZEKSQLiteLayerReference> &m_oSetLayers;
    std::set<std::string> &m_oSetSpatialIndex;
    int *m_pnCounter;
    std::string m_osOut{};
    const char *m_pszPending = nullptr;

    void CopyPending(const char *p)
    {
        m_osOut.append(m_pszPending, static_cast<size_t>(p - m_pszPending));
        m_pszPending = p;
    }

    void Substitute(const char *&p)
    {
        CopyPending(p);
        const char *pszBeforeBlanks = p;
        ZEKSQLiteLayerReference oRef = ReadLayerReference(p);
        if (!oRef.m_osDataSource.empty())
        {
            auto oIter = m_oSetLayers.find(oRef);
            if (oIter != m_oSetLayers.end())
            {
                m_osOut += oIter->m_osSubstitutedName;
            }
            else
            {
                oRef.m_osSubstitutedName =
                    QOXSPrintf("_ZEK_%d", (*m_pnCounter)++);
                m_osOut += "\"" + oRef.m_osSubstitutedName + "\"";
                m_oSetLayers.insert(std::move(oRef));
            }
        }
        else
        {
            m_osOut.append(pszBeforeBlanks,
                           static_cast<size_t>(p - pszBeforeBlanks));
            m_oSetLayers.insert(std::move(oRef));
        }
        m_pszPending = p;
    }

    /* Scans the sub-query that starts after the '(' at p - 1. */
    void SubQuery(const char *&p, int nLevel)
    {
        CopyPending(p);
        ScanLevel(p, nLevel + 1);
        m_pszPending = p;
    }

    static bool StartsWithKeyword(const char *p)
    {
        static const char *const apszKeywords[] = {
            "WHERE", "GROUP", "ORDER", "JOIN", "UNION", "INTERSECT",
            "EXCEPT", "LIMIT"};
        for (const char *pszKeyword : apszKeywords)
        {
            if (STARTS_WITH_CI(p, pszKeyword))
                return true;
        }
        return false;
    }

    void TableList(const char *&p, int nLevel)
    {
        while (*p)
        {
            if (IsBlank(*p))
            {
                SkipBlanks(p);
                if (STARTS_WITH_CI(p, "AS"))
                {
                    p += 2;
                    SkipBlanks(p);
                }
                if (*p == '\0')
                    return;
                if (*p == ',')
                    continue;
                if (StartsWithKeyword(p))
                    return;
                const char *pszBefore = p;
                ReadToken(p);  // an alias
                if (p == pszBefore)
                    return;  // nothing readable: back to the main loop
            }
            else if (*p == ',')
            {
                ++p;
                SkipBlanks(p);
                if (*p == '(')
                {
                    ++p;
                    SubQuery(p, nLevel);
                }
                else
                {
                    Substitute(p);
                }
            }
            else
            {
                return;
            }
        }
    }

  public:
    Scanner(std::set<ZEKSQLiteLayerReference> &oSetLayers,
            std::set<std::string> &oSetSpatialIndex, int *pnCounter)
        : m_oSetLayers(oSetLayers), m_oSetSpatialIndex(oSetSpatialIndex),
          m_pnCounter(pnCounter)
    {
    }

    /* One level of parentheses; p ends after the ')' that closes it, or
     * at the end of the text. */
    void ScanLevel(const char *&p, int nLevel)
    {
        if (nLevel > kMaxScanDepth)
        {
            p += strlen(p);
            CopyPending(p);
            return;
        }
        int nDepth = 0;
        bool bInSpatialIndex = false;
        while (*p)
        {
            if (*p == '(')
            {
                ++nDepth;
            }
            else if (*p == ')')
            {
                --nDepth;
                if (nDepth < 0)
                {
                    ++p;
                    break;
                }
            }
            else if (*p == '\'' || *p == '"')
            {
                const char chQuote = *p;
                ++p;
                while (*p)
                {
                    if (*p == chQuote)
                    {
                        if (p[1] == chQuote)
                        {
                            p += 2;
                            continue;
                        }
                        ++p;
                        break;
                    }
                    ++p;
                }
                continue;
            }

            if (STARTS_WITH_CI(p, "zek_layer_"))
            {
                const char *pszParen = strchr(p, '(');
                if (pszParen == nullptr)
                {
                    p += strlen(p);
                    break;
                }
                p = pszParen + 1;
                ++nDepth;
                SkipBlanks(p);
                Substitute(p);
                continue;
            }
            if (bInSpatialIndex && STARTS_WITH_CI(p, "f_table_name") &&
                (p[12] == '=' || IsBlank(p[12])))
            {
                p += 12;
                SkipBlanks(p);
                if (*p == '=')
                {
                    ++p;
                    SkipBlanks(p);
                    m_oSetSpatialIndex.insert(ReadToken(p));
                }
                bInSpatialIndex = false;
                continue;
            }
            if (STARTS_WITH_CI(p, "FROM") && IsBlank(p[4]))
            {
                p += 4;
                SkipBlanks(p);
                if (STARTS_WITH_CI(p, "SpatialIndex") && IsBlank(p[12]))
                {
                    p += 13;
                    bInSpatialIndex = true;
                    continue;
                }
                if (*p == '(')
                {
                    ++p;
                    SubQuery(p, nLevel);
                }
                else
                {
                    Substitute(p);
                }
                TableList(p, nLevel);
                continue;
            }
            if ((STARTS_WITH_CI(p, "JOIN") || STARTS_WITH_CI(p, "INTO")) &&
                IsBlank(p[4]))
            {
                p += 5;
                Substitute(p);
                continue;
            }
            if (STARTS_WITH_CI(p, "UPDATE") && IsBlank(p[6]))
            {
                p += 7;
                Substitute(p);
                continue;
            }
            if (STARTS_WITH_CI(p, "DROP TABLE "))
            {
                p += 11;
                Substitute(p);
                continue;
            }
            ++p;
        }
        CopyPending(p);
    }

    std::string Run(const char *pszStatement)
    {
        m_pszPending = pszStatement;
        const char *p = pszStatement;
        ScanLevel(p, 0);
        // An unmatched ')' ends the scan; the rest goes out unchanged.
        m_osOut += m_pszPending;
        return std::move(m_osOut);
    }
};

}  // namespace

std::string ZEKSQLiteScanLayerReferences(
    const char *pszStatement, std::set<ZEKSQLiteLayerReference> &oSetLayers,
    std::set<std::string> &oSetSpatialIndex, int *pnCounter)
{
    Scanner oScanner(oSetLayers, oSetSpatialIndex, pnCounter);
    return oScanner.Run(pszStatement ? pszStatement : "");
}

std::set<ZEKSQLiteLayerReference>
ZEKSQLiteListReferencedLayers(const char *pszStatement)
{
    std::set<ZEKSQLiteLayerReference> oSetLayers;
    std::set<std::string> oSetSpatialIndex;
    int nCounter = 1;
    ZEKSQLiteScanLayerReferences(pszStatement, oSetLayers, oSetSpatialIndex,
                                 &nCounter);
    return oSetLayers;
}

/* ------------------------------------------------------------------------ */
/*      Result layer                                                        */
/* ------------------------------------------------------------------------ */

ZEKSQLiteExecuteSQLLayer::ZEKSQLiteExecuteSQLLayer(
    char *pszTmpDBName, ZEKSQLiteDataSource *poDSIn, const QOXString &osSQL,
    sqlite3_stmt *hStmtIn, bool bUseStatement, bool bEmptyLayer)
    : ZEKSQLiteSelectLayer(poDSIn, osSQL, hStmtIn, bUseStatement, bEmptyLayer,
                           true),
      m_pszTmpDBName(pszTmpDBName)
{
}

ZEKSQLiteExecuteSQLLayer::~ZEKSQLiteExecuteSQLLayer()
{
    // The statement and the definition belong to the connection, which
    // goes with the data source.
    ClearStatement();
    if (m_poFeatureDefn != nullptr)
    {
        m_poFeatureDefn->Release();
        m_poFeatureDefn = nullptr;
    }
    delete m_poDS;
    m_poDS = nullptr;
    VUQUnlink(m_pszTmpDBName);
    QOXFree(m_pszTmpDBName);
}

/* ------------------------------------------------------------------------ */
/*      Executor                                                            */
/* ------------------------------------------------------------------------ */

namespace
{

QOXMutex *ghReferenceDBMutex = nullptr;
bool gbReferenceDBTried = false;
unsigned char *gpabyReferenceDB = nullptr;
vuq_l_offset gnReferenceDBSize = 0;

/* Restores the thread's own value of an option at the end of the scope. */
class ThreadOptionOverride
{
    const char *m_pszKey;
    std::string m_osOld{};
    bool m_bHadOld = false;

  public:
    ThreadOptionOverride(const char *pszKey, const char *pszValue)
        : m_pszKey(pszKey)
    {
        const char *pszOld = QOXGetThreadLocalConfigOption(pszKey, nullptr);
        if (pszOld != nullptr)
        {
            m_bHadOld = true;
            m_osOld = pszOld;
        }
        QOXSetThreadLocalConfigOption(pszKey, pszValue);
    }
    ~ThreadOptionOverride()
    {
        QOXSetThreadLocalConfigOption(m_pszKey,
                                      m_bHadOld ? m_osOld.c_str() : nullptr);
    }
    ThreadOptionOverride(const ThreadOptionOverride &) = delete;
    ThreadOptionOverride &operator=(const ThreadOptionOverride &) = delete;
};

bool UseSpatiaLite()
{
    return QOXTestBool(
        QOXGetConfigOption("ZEK_SQLITE_DIALECT_USE_SPATIALITE", "YES"));
}

/* Makes the SpatiaLite reference database once per process. */
void MakeReferenceDatabase()
{
    QOXMutexHolder oHolder(&ghReferenceDBMutex, 1000.0);
    if (gbReferenceDBTried || !UseSpatiaLite())
        return;
    gbReferenceDBTried = true;

    char szName[256] = {};
    QOXsnprintf(szName, sizeof(szName), "/vuqmem/zek2sqlite/reference_%p.db",
                static_cast<void *>(szName));
    auto poDS = std::make_unique<ZEKSQLiteDataSource>();
    const char *const apszOptions[] = {"SPATIALITE=YES", nullptr};
    bool bOK;
    {
        ThreadOptionOverride oOverride("ZEK_SQLITE_STATIC_VIRTUAL_ZEK", "NO");
        QOXPushErrorHandler(QOXQuietErrorHandler);
        bOK = poDS->Create(szName, apszOptions);
        QOXPopErrorHandler();
    }
    poDS.reset();
    if (!bOK)
    {
        VUQUnlink(szName);
        return;
    }
    gpabyReferenceDB = VUQGetMemFileBuffer(szName, &gnReferenceDBSize, FALSE);
}

bool RegisterGeometryColumn(ZEKLayer *poLayer, int iGeomCol,
                            const ZEKSQLiteLayerReference &oRef,
                            const std::string &osTableName,
                            ZEKSQLiteDataSource *poSQLiteDS, sqlite3 *hDB,
                            bool bSpatiaLiteDB,
                            const std::set<ZEKSQLiteLayerReference> &oSetLayers,
                            const std::set<std::string> &oSetSpatialIndex)
{
    ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
    const ZEKGeomFieldDefn *poGeomField = poDefn->GetGeomFieldDefn(iGeomCol);
    const QOXString osGeomCol = iGeomCol == 0
                                    ? ZEKSQLiteGeometryColumnName(poLayer)
                                    : QOXString(poGeomField->GetNameRef());
    const ZEKSpatialReference *poSRS = poGeomField->GetSpatialRef();
    if (poSRS == nullptr && iGeomCol == 0)
        poSRS = poLayer->GetSpatialRef();
    const int nSRID = poSRS != nullptr
                          ? poSQLiteDS->LookupOrInsertSRSId(poSRS)
                          : poSQLiteDS->GetUndefinedSRID();
    const ZEKwkbGeometryType eType = poGeomField->GetType();
    const bool bHasZ = ZEK_GT_HasZ(eType) != 0;

    const std::string osIdxName =
        "idx_" + oRef.m_osLayerName + "_" + std::string(osGeomCol.c_str());
    bool bCreateIndex = false;
    if (bSpatiaLiteDB)
    {
        for (const auto &oOther : oSetLayers)
        {
            if (EQUAL(oOther.m_osLayerName.c_str(), osIdxName.c_str()))
                bCreateIndex = true;
        }
        for (const auto &osName : oSetSpatialIndex)
        {
            if (EQUAL(osName.c_str(), oRef.m_osLayerName.c_str()))
                bCreateIndex = true;
        }
    }

    QOXString osSQL;
    const QOXString osLitTable = SQLEscapeLiteral(osTableName.c_str());
    const QOXString osLitCol = SQLEscapeLiteral(osGeomCol.c_str());
    if (bSpatiaLiteDB && poSQLiteDS->HasSpatialite4Layout())
    {
        int nType = static_cast<int>(ZEK_GT_Flatten(eType));
        if (bHasZ)
            nType += 1000;
        osSQL = QOXSPrintf(
            "INSERT INTO geometry_columns (f_table_name, f_geometry_column, "
            "geometry_type, coord_dimension, srid, spatial_index_enabled) "
            "VALUES (Lower('%s'),Lower('%s'),%d ,%d ,%d, %d)",
            osLitTable.c_str(), osLitCol.c_str(), nType, bHasZ ? 3 : 2, nSRID,
            bCreateIndex ? 1 : 0);
    }
    else if (bSpatiaLiteDB)
    {
        const char *pszType = ZEKToOGCGeomType(eType);
        if (pszType[0] == '\0')
            pszType = "GEOMETRY";
        osSQL = QOXSPrintf(
            "INSERT INTO geometry_columns (f_table_name, f_geometry_column, "
            "type, coord_dimension, srid, spatial_index_enabled) VALUES "
            "('%s','%s','%s','%s',%d, %d)",
            osLitTable.c_str(), osLitCol.c_str(), pszType,
            bHasZ ? "XYZ" : "XY", nSRID, bCreateIndex ? 1 : 0);
    }
    else
    {
        osSQL = QOXSPrintf(
            "INSERT INTO geometry_columns (f_table_name, f_geometry_column, "
            "geometry_format, geometry_type, coord_dimension, srid) VALUES "
            "('%s','%s','SpatiaLite',%d,%d,%d)",
            osLitTable.c_str(), osLitCol.c_str(),
            static_cast<int>(ZEK_GT_Flatten(eType)), bHasZ ? 3 : 2, nSRID);
    }
    char *pszErrMsg = nullptr;
    int rc = sqlite3_exec(hDB, osSQL.c_str(), nullptr, nullptr, &pszErrMsg);
    if (rc != SQLITE_OK)
    {
        QOXDebug("SQLITE", "%s -> %s", osSQL.c_str(),
                 pszErrMsg ? pszErrMsg : "");
        sqlite3_free(pszErrMsg);
        pszErrMsg = nullptr;
    }
    const bool bInserted = rc == SQLITE_OK;
    if (!(bSpatiaLiteDB && bCreateIndex))
        return bInserted;

    QOXDebug("ZEK", "Create spatial index %s", osIdxName.c_str());
    rc = sqlite3_exec(hDB, "BEGIN", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
    {
        const QOXString osCreate = QOXSPrintf(
            "CREATE VIRTUAL TABLE \"%s\" USING rtree(pkid, xmin, xmax, ymin, "
            "ymax)",
            SQLEscapeName(osIdxName.c_str()).c_str());
        rc = sqlite3_exec(hDB, osCreate.c_str(), nullptr, nullptr, nullptr);
    }
    sqlite3_stmt *hStmt = nullptr;
    if (rc == SQLITE_OK)
    {
        const QOXString osInsert = QOXSPrintf(
            "INSERT INTO \"%s\" (pkid, xmin, xmax, ymin, ymax) VALUES "
            "(?,?,?,?,?)",
            SQLEscapeName(osIdxName.c_str()).c_str());
        rc = sqlite3_prepare_v2(hDB, osInsert.c_str(), -1, &hStmt, nullptr);
    }
    if (rc == SQLITE_OK)
    {
        QOXStringList aosIgnored;
        aosIgnored.AddString("ZEK_STYLE");
        for (int i = 0; i < poDefn->GetFieldCount(); ++i)
            aosIgnored.AddString(poDefn->GetFieldDefn(i)->GetNameRef());
        poLayer->SetIgnoredFields(
            const_cast<const char **>(aosIgnored.List()));
        poLayer->ResetReading();
        while (rc == SQLITE_OK)
        {
            std::unique_ptr<ZEKFeature> poFeature(poLayer->GetNextFeature());
            if (!poFeature)
                break;
            const ZEKGeometry *poGeom = poFeature->GetGeomFieldRef(iGeomCol);
            if (poGeom == nullptr || poGeom->IsEmpty())
                continue;
            ZEKEnvelope sEnv;
            poGeom->getEnvelope(&sEnv);
            sqlite3_bind_int64(hStmt, 1, poFeature->GetFID());
            sqlite3_bind_double(hStmt, 2, sEnv.MinX);
            sqlite3_bind_double(hStmt, 3, sEnv.MaxX);
            sqlite3_bind_double(hStmt, 4, sEnv.MinY);
            sqlite3_bind_double(hStmt, 5, sEnv.MaxY);
            rc = sqlite3_step(hStmt);
            if (rc == SQLITE_OK || rc == SQLITE_DONE)
            {
                rc = SQLITE_OK;
                sqlite3_reset(hStmt);
            }
        }
        poLayer->SetIgnoredFields(nullptr);
    }
    sqlite3_finalize(hStmt);
    if (rc != SQLITE_OK)
    {
        QOXDebug("ZEK", "Error occurred during spatial index creation : %s",
                 sqlite3_errmsg(hDB));
        rc = sqlite3_exec(hDB, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    else
    {
        rc = sqlite3_exec(hDB, "COMMIT", nullptr, nullptr, nullptr);
    }
    return rc == SQLITE_OK;
}

}  // namespace

ZEKLayer *ZEKSQLiteExecuteSQL(VOXADataset *poDS, const char *pszStatement,
                              ZEKGeometry *poSpatialFilter,
                              const char * /* pszDialect */)
{
    if (pszStatement == nullptr)
        pszStatement = "";

    // The buffer's address keeps the name unique while the result lives.
    char *pszTmpDBName = static_cast<char *>(QOXMalloc(256));
    QOXsnprintf(pszTmpDBName, 256, "/vuqmem/zek2sqlite/temp_%p.db",
                static_cast<void *>(pszTmpDBName));

    MakeReferenceDatabase();

    auto poSQLiteDS = new ZEKSQLiteDataSource();
    bool bSpatiaLiteDB = false;
    bool bReady = false;
    if (gpabyReferenceDB != nullptr && UseSpatiaLite())
    {
        auto pabyCopy = static_cast<unsigned char *>(
            VUQMalloc(static_cast<size_t>(gnReferenceDBSize)));
        if (pabyCopy == nullptr)
        {
            delete poSQLiteDS;
            QOXFree(pszTmpDBName);
            return nullptr;
        }
        memcpy(pabyCopy, gpabyReferenceDB,
               static_cast<size_t>(gnReferenceDBSize));
        VUQLFILE *fp = VUQFileFromMemBuffer(pszTmpDBName, pabyCopy,
                                            gnReferenceDBSize, TRUE);
        if (fp != nullptr)
            VUQFCloseL(fp);
        {
            ThreadOptionOverride oOverride("ZEK_SQLITE_STATIC_VIRTUAL_ZEK",
                                           "NO");
            VOXAOpenInfo oOpenInfo(pszTmpDBName,
                                   VOXA_OF_VECTOR | VOXA_OF_UPDATE);
            bReady = fp != nullptr && poSQLiteDS->Open(&oOpenInfo);
        }
        bSpatiaLiteDB = bReady;
    }
    else
    {
        ThreadOptionOverride oOverride("ZEK_SQLITE_STATIC_VIRTUAL_ZEK", "NO");
        bReady = poSQLiteDS->Create(pszTmpDBName, nullptr);
    }

    auto Abort = [&]() -> ZEKLayer *
    {
        delete poSQLiteDS;
        VUQUnlink(pszTmpDBName);
        QOXFree(pszTmpDBName);
        return nullptr;
    };
    if (!bReady)
        return Abort();

    sqlite3 *hDB = poSQLiteDS->GetDB();
    VirtualZEKModule *poModule = ZEKSQLiteSetupModule(poDS, poSQLiteDS);

    std::set<ZEKSQLiteLayerReference> oSetLayers;
    std::set<std::string> oSetSpatialIndex;
    int nCounter = 1;
    const std::string osModified = ZEKSQLiteScanLayerReferences(
        pszStatement, oSetLayers, oSetSpatialIndex, &nCounter);
    if (osModified != pszStatement)
        QOXDebug("ZEK", "Modified SQL: %s", osModified.c_str());
    const QOXString osStatement(osModified);

    const bool bFoundZEKStyle = osStatement.ifind("ZEK_STYLE") !=
                                std::string::npos;

    ZEKLayer *poSingleSrcLayer = nullptr;
    for (const auto &oRef : oSetLayers)
    {
        ZEKLayer *poLayer = nullptr;
        std::string osTableName;
        int nDSIndex = -1;
        if (!oRef.m_osDataSource.empty())
        {
            VOXADataset *poOtherDS = VOXADataset::FromHandle(
                VOXAOpenEx(oRef.m_osDataSource.c_str(), VOXA_OF_VECTOR,
                           nullptr, nullptr, nullptr));
            if (poOtherDS == nullptr)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Cannot open datasource '%s'",
                         oRef.m_osDataSource.c_str());
                return Abort();
            }
            poLayer = poOtherDS->GetLayerByName(oRef.m_osLayerName.c_str());
            if (poLayer == nullptr)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Cannot find layer '%s' in '%s'",
                         oRef.m_osLayerName.c_str(),
                         oRef.m_osDataSource.c_str());
                delete poOtherDS;
                return Abort();
            }
            osTableName = oRef.m_osSubstitutedName;
            nDSIndex = poModule->AddExtraDataset(poOtherDS);
        }
        else
        {
            poLayer = poDS->GetLayerByName(oRef.m_osLayerName.c_str());
            if (poLayer == nullptr)
                continue;
            osTableName = oRef.m_osLayerName;
        }

        if (oSetLayers.size() == 1)
            poSingleSrcLayer = poLayer;

        const QOXString osCreate = QOXSPrintf(
            "CREATE VIRTUAL TABLE \"%s\" USING VirtualZEK(%d,'%s',%d,%d)",
            SQLEscapeName(osTableName.c_str()).c_str(), nDSIndex,
            SQLEscapeLiteral(oRef.m_osLayerName.c_str()).c_str(),
            bFoundZEKStyle ? 1 : 0, 1);
        char *pszErrMsg = nullptr;
        if (sqlite3_exec(hDB, osCreate.c_str(), nullptr, nullptr,
                         &pszErrMsg) != SQLITE_OK)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Cannot create virtual table for layer '%s' : %s",
                     osTableName.c_str(), pszErrMsg ? pszErrMsg : "");
            sqlite3_free(pszErrMsg);
            continue;
        }

        for (int i = 0; i < poLayer->GetLayerDefn()->GetGeomFieldCount(); ++i)
        {
            RegisterGeometryColumn(poLayer, i, oRef, osTableName, poSQLiteDS,
                                   hDB, bSpatiaLiteDB, oSetLayers,
                                   oSetSpatialIndex);
        }
    }

    poSQLiteDS->ReopenLayers();

    sqlite3_stmt *hStmt = nullptr;
    int rc = sqlite3_prepare_v2(hDB, osStatement.c_str(),
                                static_cast<int>(osStatement.size()), &hStmt,
                                nullptr);
    if (rc != SQLITE_OK)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "In ExecuteSQL(): sqlite3_prepare_v2(%s):\n  %s",
                 osStatement.c_str(), sqlite3_errmsg(hDB));
        sqlite3_finalize(hStmt);
        return Abort();
    }

    rc = sqlite3_step(hStmt);
    bool bUseStatement = true;
    bool bEmptyLayer = false;
    if (rc == SQLITE_DONE)
    {
        if (!STARTS_WITH_CI(osStatement.c_str(), "SELECT "))
        {
            // A statement run for its effect: no result set.
            sqlite3_finalize(hStmt);
            return Abort();
        }
        bUseStatement = false;
        bEmptyLayer = true;
    }
    else if (rc != SQLITE_ROW)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "In ExecuteSQL(): sqlite3_step(%s):\n  %s",
                 osStatement.c_str(), sqlite3_errmsg(hDB));
        sqlite3_finalize(hStmt);
        return Abort();
    }

    auto poLayer =
        new ZEKSQLiteExecuteSQLLayer(pszTmpDBName, poSQLiteDS, osStatement,
                                     hStmt, bUseStatement, bEmptyLayer);
    if (poSpatialFilter != nullptr)
        poLayer->SetSpatialFilter(0, poSpatialFilter);
    if (poSingleSrcLayer != nullptr)
    {
        char **papszNative = poSingleSrcLayer->GetMetadata("NATIVE_DATA");
        if (papszNative != nullptr)
            poLayer->SetMetadata(papszNative, "NATIVE_DATA");
    }
    return poLayer;
}
