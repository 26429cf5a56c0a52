/*
 * zeksqlitetablelayer.cpp: one table of an SQLite database (or one
 * geometry column of it, named "table(column)"): binding, lazy loading of
 * the definition from the table and the geometry metadata in the three
 * layouts, deferred creation of new tables and the adding of attribute and
 * geometry columns.
 */
#include "zek_sqlite.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <cstring>

ZEKSQLiteTableLayer::ZEKSQLiteTableLayer(ZEKSQLiteDataSource *poDSIn)
    : ZEKSQLiteLayer(poDSIn),
      m_bSpatialite2D(poDSIn->SpatiaLiteVersionNumber() < 24)
{
}

ZEKSQLiteTableLayer::~ZEKSQLiteTableLayer()
{
    ClearStatement();
    ClearInsertStatement();
    if (m_poFeatureDefn)
    {
        for (int i = 0; i < m_poFeatureDefn->GetGeomFieldCount(); i++)
        {
            ZEKSQLiteGeomFieldDefn *poGeomFieldDefn =
                m_poFeatureDefn->myGetGeomFieldDefn(i);
            for (const auto &oTrigger : poGeomFieldDefn->m_aosDisabledTriggers)
            {
                QOXDebug("SQLite", "Restoring trigger %s",
                         oTrigger.first.c_str());
                sqlite3_exec(m_poDS->GetDB(), oTrigger.second.c_str(), nullptr,
                             nullptr, nullptr);
            }
        }
    }
    QOXFree(m_pszTableName);
    QOXFree(m_pszEscapedTableName);
    QOXFree(m_pszCreationGeomFormat);
}

ZEKSQLiteGeomFormat ZEKSQLiteGeomFormatFromName(const char *pszName)
{
    if (pszName == nullptr)
        return OSGF_None;
    if (EQUAL(pszName, "WKT"))
        return OSGF_WKT;
    if (EQUAL(pszName, "WKB"))
        return OSGF_WKB;
    if (EQUAL(pszName, "KGF"))
        return OSGF_KGF;
    if (EQUAL(pszName, "SpatiaLite"))
        return OSGF_SpatiaLite;
    return OSGF_None;
}

/* ------------------------------------------------------------------------ */
/*      Binding                                                             */
/* ------------------------------------------------------------------------ */

int ZEKSQLiteTableLayer::Initialize(const char *pszTableName, bool bIsTable,
                                    bool bIsVirtualShapeIn,
                                    bool bDeferredCreation)
{
    SetDescription(pszTableName);
    m_bIsTable = bIsTable;
    m_bIsVirtualShape = bIsVirtualShapeIn;
    m_bDeferredCreation = bDeferredCreation;
    QOXFree(m_pszTableName);
    m_pszTableName = QOXStrdup(pszTableName);
    QOXFree(m_pszEscapedTableName);
    m_pszEscapedTableName =
        QOXStrdup(SQLEscapeLiteral(m_pszTableName).c_str());

    const char *pszOpen = strchr(m_pszTableName, '(');
    const size_t nLen = strlen(m_pszTableName);
    if (pszOpen != nullptr && nLen > 0 && m_pszTableName[nLen - 1] == ')')
    {
        char **papszResult = nullptr;
        int nRowCount = 0;
        int nColCount = 0;
        const QOXString osSQL(QOXSPrintf(
            "SELECT * FROM sqlite_master WHERE name = '%s'",
            m_pszEscapedTableName));
        const int rc =
            sqlite3_get_table(m_poDS->GetDB(), osSQL.c_str(), &papszResult,
                              &nRowCount, &nColCount, nullptr);
        sqlite3_free_table(papszResult);
        if (rc != SQLITE_OK || nRowCount != 1)
        {
            // "table(column)": one geometry column of a table.
            const QOXString osGeomCol(
                std::string(pszOpen + 1,
                            static_cast<size_t>(m_pszTableName + nLen - 1 -
                                                (pszOpen + 1))));
            m_pszTableName[pszOpen - m_pszTableName] = '\0';
            QOXFree(m_pszEscapedTableName);
            m_pszEscapedTableName =
                QOXStrdup(SQLEscapeLiteral(m_pszTableName).c_str());
            if (LoadTableDefinition(osGeomCol.c_str()) != ZEKERR_NONE ||
                m_poFeatureDefn == nullptr ||
                m_poFeatureDefn->GetGeomFieldCount() == 0)
            {
                return ZEKERR_UNSUPPORTED_GEOMETRY_TYPE;
            }
        }
    }
    return ZEKERR_NONE;
}

void ZEKSQLiteTableLayer::SetCreationParameters(
    const char *pszFIDColumnName, ZEKwkbGeometryType eGeomType,
    const char *pszGeomFormat, const char *pszGeometryName,
    ZEKSpatialReference *poSRS, int nSRSId)
{
    QOXFree(m_pszFIDColumn);
    m_pszFIDColumn = QOXStrdup(pszFIDColumnName);
    if (m_poFeatureDefn)
        m_poFeatureDefn->Release();
    m_poFeatureDefn = new ZEKSQLiteFeatureDefn(m_pszTableName);
    m_poFeatureDefn->SetGeomType(wkbNone);
    m_poFeatureDefn->Reference();
    QOXFree(m_pszCreationGeomFormat);
    m_pszCreationGeomFormat = pszGeomFormat ? QOXStrdup(pszGeomFormat) : nullptr;
    if (eGeomType != wkbNone)
    {
        auto poGeomFieldDefn =
            std::make_unique<ZEKSQLiteGeomFieldDefn>(pszGeometryName, -1);
        poGeomFieldDefn->SetType(eGeomType);
        poGeomFieldDefn->m_nSRSId =
            nSRSId == -2 ? m_poDS->GetUndefinedSRID() : nSRSId;
        poGeomFieldDefn->m_eGeomFormat =
            ZEKSQLiteGeomFormatFromName(pszGeomFormat);
        poGeomFieldDefn->SetSpatialRef(poSRS);
        m_poFeatureDefn->AddGeomFieldDefn(std::move(poGeomFieldDefn));
    }
}

void ZEKSQLiteTableLayer::SetCompressedColumns(const char *pszCompressedColumns)
{
    QSLDestroy(m_papszCompressedColumns);
    m_papszCompressedColumns =
        pszCompressedColumns
            ? QSLTokenizeString2(pszCompressedColumns, ",", QSLT_HONOUR_QUOTES)
            : nullptr;
}

/* ------------------------------------------------------------------------ */
/*      Definition                                                          */
/* ------------------------------------------------------------------------ */

namespace
{
/* The column probes select one row of the table to learn its columns.
 * Reports a failed prepare (rc) or first step and finalizes the statement
 * then; true when hStmt stands on the row (or past the end of an empty
 * table) ready to be inspected. */
bool StartColumnProbe(sqlite3 *hDB, int rc, sqlite3_stmt *hStmt,
                      const char *pszSQL, const char *pszTableName)
{
    if (rc != SQLITE_OK)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Unable to query table %s for column definitions : %s.",
                 pszTableName, sqlite3_errmsg(hDB));
        sqlite3_finalize(hStmt);
        return false;
    }
    rc = sqlite3_step(hStmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "In Initialize(): sqlite3_step(%s):\n  %s", pszSQL,
                 sqlite3_errmsg(hDB));
        sqlite3_finalize(hStmt);
        return false;
    }
    return true;
}

const char *StrictCheckFor(ZEKFieldType eType)
{
    switch (eType)
    {
        case ZFTDate:
            return "LIKE '[0-9][0-9][0-9][0-9]-[0-1][0-9]-[0-3][0-9]T')";
        case ZFTTime:
            return "LIKE '[0-2][0-9]:[0-5][0-9]:[0-6][0-9]*')";
        case ZFTDateTime:
            return "LIKE '[0-9][0-9][0-9][0-9]-[0-1][0-9]-[0-3][0-9]T[0-2]"
                   "[0-9]:[0-5][0-9]:[0-6][0-9]*')";
        default:
            return nullptr;
    }
}

QOXString StrictCheckClause(const char *pszName, ZEKFieldType eType)
{
    const QOXString osName = SQLEscapeName(pszName);
    if (eType == ZFTInteger)
        return QOXString(QOXSPrintf(
            "CHECK (\"%s\" BETWEEN -2147483648 AND 2147483647)",
            osName.c_str()));
    if (eType == ZFTInteger64)
        return QOXString(QOXSPrintf("CHECK (\"%s\" BETWEEN "
                                    "-9223372036854775808 AND "
                                    "9223372036854775807)",
                                    osName.c_str()));
    return QOXString(
        QOXSPrintf("CHECK (\"%s\" %s", osName.c_str(), StrictCheckFor(eType)));
}
}  // namespace

QOXString ZEKFieldDefnToSQLiteColumnType(const ZEKFieldDefn *poFieldDefn,
                                         bool bInternalUse, bool bStrict)
{
    const char *pszName = poFieldDefn->GetNameRef();
    switch (poFieldDefn->GetType())
    {
        case ZFTInteger:
            if (bStrict)
                return "INTEGER " + StrictCheckClause(pszName, ZFTInteger);
            if (poFieldDefn->GetSubType() == ZFSTBoolean)
                return "INTEGER_BOOLEAN";
            if (poFieldDefn->GetSubType() == ZFSTInt16)
                return "INTEGER_INT16";
            return "INTEGER";
        case ZFTInteger64:
            if (bStrict)
                return "INTEGER " + StrictCheckClause(pszName, ZFTInteger64);
            return "BIGINT";
        case ZFTReal:
            if (bStrict)
                return "REAL";
            if (bInternalUse && poFieldDefn->GetSubType() == ZFSTFloat32)
                return "FLOAT_FLOAT32";
            return "FLOAT";
        case ZFTString:
            if (bStrict)
                return "TEXT";
            if (poFieldDefn->GetWidth() > 0)
                return QOXString(
                    QOXSPrintf("VARCHAR(%d)", poFieldDefn->GetWidth()));
            return "VARCHAR";
        case ZFTIntegerList:
            return bStrict ? "TEXT" : "JSONINTEGERLIST";
        case ZFTInteger64List:
            return bStrict ? "TEXT" : "JSONINTEGER64LIST";
        case ZFTRealList:
            return bStrict ? "TEXT" : "JSONREALLIST";
        case ZFTStringList:
            return bStrict ? "TEXT" : "JSONSTRINGLIST";
        case ZFTBinary:
            return "BLOB";
        case ZFTDate:
        case ZFTTime:
        case ZFTDateTime:
            if (bStrict)
                return "TEXT " +
                       StrictCheckClause(pszName, poFieldDefn->GetType());
            return poFieldDefn->GetType() == ZFTDate   ? "DATE"
                   : poFieldDefn->GetType() == ZFTTime ? "TIME"
                                                       : "TIMESTAMP";
        default:
            return bStrict ? "TEXT" : "VARCHAR";
    }
}

QOXString
ZEKSQLiteTableLayer::ColumnTypeForField(const ZEKFieldDefn *poFieldDefn) const
{
    QOXString osType =
        ZEKFieldDefnToSQLiteColumnType(poFieldDefn, false, m_bStrict);
    if (!m_bStrict && poFieldDefn->GetType() == ZFTString &&
        QSLFindString(m_papszCompressedColumns, poFieldDefn->GetNameRef()) >=
            0)
        osType += "_deflate";
    return osType;
}

ZEKErrorCode ZEKSQLiteTableLayer::LoadTableDefinition(const char *pszGeomCol)
{
    sqlite3 *hDB = m_poDS->GetDB();
    QOXString osSQL;
    osSQL.Printf(m_bIsVirtualShape ? "SELECT %s* FROM '%s'"
                                   : "SELECT %s* FROM '%s' LIMIT 1",
                 m_bIsTable ? "_rowid_, " : "", m_pszEscapedTableName);
    sqlite3_stmt *hColStmt = nullptr;
    int rc = sqlite3_prepare_v2(hDB, osSQL.c_str(), -1, &hColStmt, nullptr);
    bool bRowIdSelected = m_bIsTable;
    if (rc != SQLITE_OK && m_bIsTable &&
        strstr(sqlite3_errmsg(hDB), "_rowid_") != nullptr)
    {
        sqlite3_finalize(hColStmt);
        hColStmt = nullptr;
        osSQL.Printf("SELECT * FROM '%s' LIMIT 1", m_pszEscapedTableName);
        rc = sqlite3_prepare_v2(hDB, osSQL.c_str(), -1, &hColStmt, nullptr);
        bRowIdSelected = false;
    }
    if (!StartColumnProbe(hDB, rc, hColStmt, osSQL.c_str(), m_pszTableName))
        return ZEKERR_UNSUPPORTED_GEOMETRY_TYPE;

    if (bRowIdSelected)
    {
        QOXFree(m_pszFIDColumn);
        m_pszFIDColumn =
            QOXStrdup(SQLUnescape(sqlite3_column_name(hColStmt, 0)).c_str());
    }

    if (pszGeomCol != nullptr)
    {
        std::set<QOXString> aosGeomCols;
        aosGeomCols.insert(pszGeomCol);
        std::set<QOXString> aosIgnored(
            m_poDS->GetGeometryColumnsForTable(m_pszTableName));
        aosIgnored.erase(pszGeomCol);
        BuildFeatureDefn(GetDescription(), false, hColStmt, &aosGeomCols,
                         aosIgnored);
    }
    else
    {
        std::set<QOXString> aosIgnored;
        if (m_bIsVirtualShape)
            BuildFeatureDefn(GetDescription(), false, hColStmt, nullptr,
                             aosIgnored);
        else
            BuildFeatureDefn(GetDescription(), false, hColStmt,
                             &m_poDS->GetGeometryColumnsForTable(
                                 m_pszTableName),
                             aosIgnored);
    }
    sqlite3_finalize(hColStmt);

    // Geometry metadata.
    for (int iField = 0; iField < m_poFeatureDefn->GetGeomFieldCount();
         iField++)
    {
        ZEKSQLiteGeomFieldDefn *poGeomFieldDefn =
            m_poFeatureDefn->myGetGeomFieldDefn(iField);
        poGeomFieldDefn->m_nSRSId = m_poDS->GetUndefinedSRID();
        const QOXString osEscapedGeomCol =
            SQLEscapeLiteral(poGeomFieldDefn->GetNameRef());
        const char *pszCols =
            !m_poDS->IsSpatialiteDB()
                ? "srid, geometry_type, coord_dimension, geometry_format"
            : m_poDS->HasSpatialite4Layout()
                ? "srid, geometry_type, coord_dimension, spatial_index_enabled"
                : "srid, type, coord_dimension, spatial_index_enabled";
        osSQL.Printf("SELECT %s FROM geometry_columns WHERE "
                     "lower(f_table_name) = lower('%s') AND "
                     "lower(f_geometry_column) = lower('%s')",
                     pszCols, m_pszEscapedTableName, osEscapedGeomCol.c_str());
        char **papszResult = nullptr;
        int nRowCount = 0;
        int nColCount = 0;
        rc = sqlite3_get_table(hDB, osSQL.c_str(), &papszResult, &nRowCount,
                               &nColCount, nullptr);
        ZEKwkbGeometryType eGeomType = wkbUnknown;
        ZEKSQLiteGeomFormat eGeomFormat = OSGF_None;
        if (rc == SQLITE_OK && nRowCount == 1)
        {
            char **papszRow = papszResult + nColCount;
            if (papszRow[1] == nullptr || papszRow[2] == nullptr)
            {
                QOXDebug("SQLite", "Did not get expected col value");
                sqlite3_free_table(papszResult);
                continue;
            }
            if (papszRow[0] != nullptr)
                poGeomFieldDefn->m_nSRSId = atoi(papszRow[0]);
            if (m_poDS->IsSpatialiteDB())
            {
                if (papszRow[3] != nullptr)
                    poGeomFieldDefn->m_bHasSpatialIndex = atoi(papszRow[3]) != 0;
                eGeomFormat = OSGF_SpatiaLite;
                if (m_poDS->HasSpatialite4Layout())
                {
                    const int nGeomType = atoi(papszRow[1]);
                    const int nBase = nGeomType % 1000;
                    const int nDim = nGeomType / 1000;
                    if (nGeomType >= 0 && nGeomType <= 7)
                        eGeomType = static_cast<ZEKwkbGeometryType>(nGeomType);
                    else if (nBase >= 1 && nBase <= 7 && nDim == 1)
                        eGeomType = ZEK_GT_SetZ(
                            static_cast<ZEKwkbGeometryType>(nBase));
                    else if (nBase >= 1 && nBase <= 7 && nDim == 2)
                        eGeomType = ZEK_GT_SetM(
                            static_cast<ZEKwkbGeometryType>(nBase));
                    else if (nBase >= 1 && nBase <= 7 && nDim == 3)
                        eGeomType = ZEK_GT_SetM(ZEK_GT_SetZ(
                            static_cast<ZEKwkbGeometryType>(nBase)));
                }
                else
                {
                    eGeomType = ZEKFromOGCGeomType(papszRow[1]);
                    const char *pszDim = papszRow[2];
                    if (EQUAL(pszDim, "XYZ") || EQUAL(pszDim, "3"))
                        eGeomType = ZEK_GT_SetZ(eGeomType);
                    else if (EQUAL(pszDim, "XYM"))
                        eGeomType = ZEK_GT_SetM(eGeomType);
                    else if (EQUAL(pszDim, "XYZM"))
                        eGeomType = ZEK_GT_SetM(ZEK_GT_SetZ(eGeomType));
                }
            }
            else
            {
                eGeomType = static_cast<ZEKwkbGeometryType>(atoi(papszRow[1]));
                if (atoi(papszRow[2]) > 2)
                    eGeomType = ZEK_GT_SetZ(eGeomType);
                eGeomFormat = ZEKSQLiteGeomFormatFromName(papszRow[3]);
            }
        }
        if (papszResult)
            sqlite3_free_table(papszResult);
        if (!(rc == SQLITE_OK && nRowCount == 1) &&
            poGeomFieldDefn->m_eGeomFormat == OSGF_SpatiaLite &&
            poGeomFieldDefn->m_nTypedDeclSRSId !=
                ZEKSQLiteGeomFieldDefn::kNoTypedDecl)
        {
            // Without a metadata row, a column declared as a typed
            // SpatiaLite geometry keeps what its declaration says; dropping
            // its format would leave every value of the column unread.
            poGeomFieldDefn->m_nSRSId = poGeomFieldDefn->m_nTypedDeclSRSId;
            poGeomFieldDefn->SetSpatialRef(
                m_poDS->LookupSRS(poGeomFieldDefn->m_nSRSId));
            continue;
        }
        poGeomFieldDefn->m_eGeomFormat = eGeomFormat;
        poGeomFieldDefn->SetType(eGeomType);
        poGeomFieldDefn->SetSpatialRef(
            m_poDS->LookupSRS(poGeomFieldDefn->m_nSRSId));
    }

    bool bHasSpatiaLiteGeom = false;
    for (int i = 0; i < m_poFeatureDefn->GetGeomFieldCount(); i++)
        if (m_poFeatureDefn->myGetGeomFieldDefn(i)->m_eGeomFormat ==
            OSGF_SpatiaLite)
            bHasSpatiaLiteGeom = true;
    if (bHasSpatiaLiteGeom && m_poDS->HasSpatiaLiteConnection() &&
        m_poDS->SpatiaLiteVersionNumber() < 24 && m_poDS->GetUpdate())
    {
        osSQL.Printf("SELECT sql FROM sqlite_master WHERE type = 'trigger' "
                     "AND tbl_name = '%s' AND sql LIKE '%%RTreeAlign%%'",
                     m_pszEscapedTableName);
        auto oResult = SQLQuery(hDB, osSQL.c_str());
        if (oResult && oResult->RowCount() > 0)
        {
            QOXDebug("SQLITE", "Enforcing ReadOnly mode : obsolete library "
                               "version not supporting new triggers");
            m_poDS->SetUpdate(false);
        }
    }

    // NOT NULL, defaults and UNIQUE.
    char *pszSQL = sqlite3_mprintf("PRAGMA table_info('%q')", m_pszTableName);
    auto oInfo = SQLQuery(hDB, pszSQL);
    sqlite3_free(pszSQL);
    if (oInfo && oInfo->ColCount() == 6)
    {
        const std::set<std::string> aosUnique =
            SQLListUniqueColumnsUpper(hDB, m_pszTableName);
        for (int i = 0; i < oInfo->RowCount(); ++i)
        {
            const char *pszName = oInfo->GetValue(1, i);
            const char *pszNotNull = oInfo->GetValue(3, i);
            const char *pszDefault = oInfo->GetValue(4, i);
            if (pszName == nullptr)
                continue;
            const int iField = m_poFeatureDefn->GetFieldIndex(pszName);
            ZEKFieldDefn *poFieldDefn =
                iField >= 0 ? m_poFeatureDefn->GetFieldDefn(iField) : nullptr;
            if (poFieldDefn && pszDefault)
            {
                const ZEKFieldType eType = poFieldDefn->GetType();
                const bool bPlain =
                    !EQUAL(pszDefault, "NULL") &&
                    !STARTS_WITH_CI(pszDefault, "CURRENT_") &&
                    pszDefault[0] != '\'' && pszDefault[0] != '(' &&
                    QOXGetValueType(pszDefault) == QOX_VT_STRING;
                if (eType == ZFTString && bPlain)
                {
                    char *pszEscaped =
                        QOXEscapeString(pszDefault, -1, QOXES_SQL_LITERAL);
                    poFieldDefn->SetDefault(
                        QOXSPrintf("'%s'", pszEscaped ? pszEscaped : ""));
                    QOXFree(pszEscaped);
                }
                else if ((eType == ZFTDate || eType == ZFTDateTime) && bPlain &&
                         !(pszDefault[0] >= '0' && pszDefault[0] <= '9'))
                {
                    poFieldDefn->SetDefault(QOXSPrintf("(%s)", pszDefault));
                }
                else
                {
                    poFieldDefn->SetDefault(pszDefault);
                }
            }
            if (pszNotNull && strcmp(pszNotNull, "1") == 0)
            {
                if (poFieldDefn)
                    poFieldDefn->SetNullable(FALSE);
                else
                {
                    const int iGeom =
                        m_poFeatureDefn->GetGeomFieldIndex(pszName);
                    if (iGeom >= 0)
                        m_poFeatureDefn->GetGeomFieldDefn(iGeom)->SetNullable(
                            FALSE);
                }
            }
            if (poFieldDefn)
            {
                QOXString osUpper(pszName);
                osUpper.toupper();
                if (aosUnique.find(osUpper) != aosUnique.end())
                    poFieldDefn->SetUnique(TRUE);
            }
        }
    }

    // STRICT tables and the CHECK clauses this driver writes.
    pszSQL = sqlite3_mprintf(
        "SELECT sql FROM sqlite_master WHERE type='table' AND name='%q'",
        m_pszTableName);
    auto oTableSQL = SQLQuery(hDB, pszSQL);
    sqlite3_free(pszSQL);
    if (oTableSQL && oTableSQL->RowCount() == 1 && oTableSQL->ColCount() == 1 &&
        oTableSQL->GetValue(0, 0) != nullptr)
    {
        const std::string osTableSQL(oTableSQL->GetValue(0, 0));
        const size_t nLastParen = osTableSQL.rfind(')');
        if (nLastParen != std::string::npos &&
            QOXString(osTableSQL.substr(nLastParen)).ifind("STRICT") !=
                std::string::npos)
            m_bStrict = true;
        for (int i = 0; i < m_poFeatureDefn->GetFieldCount(); ++i)
        {
            ZEKFieldDefn *poFieldDefn = m_poFeatureDefn->GetFieldDefn(i);
            const char *pszName = poFieldDefn->GetNameRef();
            if (poFieldDefn->GetType() == ZFTInteger)
            {
                if (m_bStrict)
                    poFieldDefn->SetType(ZFTInteger64);
                if (osTableSQL.find(StrictCheckClause(pszName, ZFTInteger)) !=
                    std::string::npos)
                    poFieldDefn->SetType(ZFTInteger);
                else if (osTableSQL.find(
                             StrictCheckClause(pszName, ZFTInteger64)) !=
                         std::string::npos)
                    poFieldDefn->SetType(ZFTInteger64);
            }
            else if (poFieldDefn->GetType() == ZFTString)
            {
                for (const ZEKFieldType eType :
                     {ZFTDateTime, ZFTDate, ZFTTime})
                {
                    if (osTableSQL.find(StrictCheckClause(pszName, eType)) !=
                        std::string::npos)
                    {
                        poFieldDefn->SetType(eType);
                        break;
                    }
                }
            }
        }
    }
    return ZEKERR_NONE;
}

ZEKFeatureDefn *ZEKSQLiteTableLayer::GetLayerDefn()
{
    if (m_poFeatureDefn)
        return m_poFeatureDefn;
    if (LoadTableDefinition() != ZEKERR_NONE)
    {
        m_bLayerDefnError = true;
        if (m_poFeatureDefn)
            m_poFeatureDefn->Release();
        m_poFeatureDefn = new ZEKSQLiteFeatureDefn(GetDescription());
        m_poFeatureDefn->SetGeomType(wkbNone);
        m_poFeatureDefn->Reference();
        return m_poFeatureDefn;
    }
    LoadLayerStatistics();
    return m_poFeatureDefn;
}

/* ------------------------------------------------------------------------ */
/*      Reading                                                             */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKSQLiteTableLayer::ResetStatement()
{
    if (m_bDeferredCreation)
        RunDeferredCreation();
    ClearStatement();
    m_iNextShapeId = 0;
    m_bDoStep = true;
    QOXString osSQL;
    osSQL.Printf("SELECT %s* FROM '%s' %s",
                 m_iFIDCol >= 0 || m_pszFIDColumn ? "_rowid_, " : "",
                 m_pszEscapedTableName, m_osWHERE.c_str());
    if (!m_bIsTable)
        osSQL.Printf("SELECT * FROM '%s' %s", m_pszEscapedTableName,
                     m_osWHERE.c_str());
    const int rc = sqlite3_prepare_v2(m_poDS->GetDB(), osSQL.c_str(), -1,
                                      &m_hStmt, nullptr);
    if (rc != SQLITE_OK)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "In ResetStatement(): sqlite3_prepare_v2(%s):\n  %s",
                 osSQL.c_str(), sqlite3_errmsg(m_poDS->GetDB()));
        sqlite3_finalize(m_hStmt);
        m_hStmt = nullptr;
        return ZEKERR_FAILURE;
    }
    return ZEKERR_NONE;
}

void ZEKSQLiteTableLayer::ResetReading()
{
    ZEKSQLiteLayer::ResetReading();
}

ZEKFeature *ZEKSQLiteTableLayer::GetNextFeature()
{
    if (RunDeferredCreation() != ZEKERR_NONE)
        return nullptr;
    if (GetLayerDefn() == nullptr || m_bLayerDefnError)
        return nullptr;
    ZEKFeature *poFeature = ZEKSQLiteLayer::GetNextFeature();
    if (poFeature != nullptr && m_iFIDAsRegularColumnIndex >= 0)
        poFeature->SetField(m_iFIDAsRegularColumnIndex, poFeature->GetFID());
    return poFeature;
}

bool ZEKSQLiteTableLayer::CreateSpatialIndex(int iGeomCol)
{
    if (RunDeferredCreation() != ZEKERR_NONE)
        return false;
    GetLayerDefn();
    if (iGeomCol < 0 || iGeomCol >= m_poFeatureDefn->GetGeomFieldCount())
        return false;
    ZEKSQLiteGeomFieldDefn *poGeomFieldDefn =
        m_poFeatureDefn->myGetGeomFieldDefn(iGeomCol);
    QOXString osCommand;
    osCommand.Printf("SELECT CreateSpatialIndex('%s', '%s')",
                     m_pszEscapedTableName,
                     SQLEscapeLiteral(poGeomFieldDefn->GetNameRef()).c_str());
    char *pszErrMsg = nullptr;
    if (sqlite3_exec(m_poDS->GetDB(), osCommand.c_str(), nullptr, nullptr,
                     &pszErrMsg) != SQLITE_OK)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Unable to create spatial index:\n%s",
                 pszErrMsg ? pszErrMsg : "");
        sqlite3_free(pszErrMsg);
        return false;
    }
    poGeomFieldDefn->m_bHasSpatialIndex = true;
    return true;
}

void ZEKSQLiteTableLayer::CreatePendingSpatialIndex()
{
    if (!m_bDeferredSpatialIndexCreation || m_poFeatureDefn == nullptr)
        return;
    for (int i = 0; i < m_poFeatureDefn->GetGeomFieldCount(); i++)
        CreateSpatialIndex(i);
    m_bDeferredSpatialIndexCreation = false;
}

bool ZEKSQLiteTableLayer::HasUsableSpatialIndex(int iGeomField)
{
    GetLayerDefn();
    if (iGeomField < 0 || iGeomField >= m_poFeatureDefn->GetGeomFieldCount())
        return false;
    CreatePendingSpatialIndex();
    return m_poFeatureDefn->myGetGeomFieldDefn(iGeomField)->m_bHasSpatialIndex;
}

/* ------------------------------------------------------------------------ */
/*      Schema changes                                                      */
/* ------------------------------------------------------------------------ */

bool ZEKSQLiteTableLayer::CheckReadOnly(const char *pszOperation)
{
    if (!m_poDS->GetUpdate())
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "%s : unsupported operation on a read-only datasource.",
                 pszOperation);
        return false;
    }
    return true;
}

ZEKErrorCode ZEKSQLiteTableLayer::RecomputeColumnOrdinals()
{
    sqlite3 *hDB = m_poDS->GetDB();
    QOXString osSQL;
    osSQL.Printf("SELECT %s* FROM '%s' LIMIT 1",
                 m_pszFIDColumn != nullptr ? "_rowid_, " : "",
                 m_pszEscapedTableName);
    sqlite3_stmt *hColStmt = nullptr;
    const int rc =
        sqlite3_prepare_v2(hDB, osSQL.c_str(), -1, &hColStmt, nullptr);
    if (!StartColumnProbe(hDB, rc, hColStmt, osSQL.c_str(), m_pszTableName))
        return ZEKERR_FAILURE;

    const int nColCount = sqlite3_column_count(hColStmt);
    QOXFree(m_panFieldOrdinals);
    m_panFieldOrdinals = static_cast<int *>(QOXMalloc(
        sizeof(int) *
        static_cast<size_t>(std::max(1, m_poFeatureDefn->GetFieldCount()))));
    for (int i = 0; i < m_poFeatureDefn->GetFieldCount(); ++i)
        m_panFieldOrdinals[i] = -1;
    m_iFIDCol = -1;
    for (int iCol = 0; iCol < nColCount; iCol++)
    {
        const QOXString osName =
            SQLUnescape(sqlite3_column_name(hColStmt, iCol));
        if (m_pszFIDColumn != nullptr &&
            strcmp(osName.c_str(), m_pszFIDColumn) == 0 && m_iFIDCol < 0)
        {
            m_iFIDCol = iCol;
            continue;
        }
        const int iField = m_poFeatureDefn->GetFieldIndex(osName.c_str());
        if (iField >= 0)
        {
            m_panFieldOrdinals[iField] = iCol;
            continue;
        }
        const int iGeom = m_poFeatureDefn->GetGeomFieldIndex(osName.c_str());
        if (iGeom >= 0)
            m_poFeatureDefn->myGetGeomFieldDefn(iGeom)->m_iCol = iCol;
    }
    if (m_iFIDAsRegularColumnIndex >= 0)
        m_panFieldOrdinals[m_iFIDAsRegularColumnIndex] = m_iFIDCol;
    sqlite3_finalize(hColStmt);
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKSQLiteTableLayer::AddGeometryColumnToStore(
    const ZEKSQLiteGeomFieldDefn *poGeomFieldDefn,
    bool bAddColumnsForNonSpatialite)
{
    sqlite3 *hDB = m_poDS->GetDB();
    const ZEKwkbGeometryType eType = poGeomFieldDefn->GetType();
    const QOXString osEscapedCol =
        SQLEscapeLiteral(poGeomFieldDefn->GetNameRef());
    if (bAddColumnsForNonSpatialite && !m_poDS->IsSpatialiteDB())
    {
        QOXString osSQL;
        osSQL.Printf("ALTER TABLE '%s' ADD COLUMN  '%s' %s%s",
                     m_pszEscapedTableName, osEscapedCol.c_str(),
                     poGeomFieldDefn->m_eGeomFormat == OSGF_WKT ? "VARCHAR"
                                                                : "BLOB",
                     !poGeomFieldDefn->IsNullable() ? " NOT NULL DEFAULT ''"
                                                    : "");
        if (SQLRunCommand(hDB, osSQL.c_str()) != ZEKERR_NONE)
            return ZEKERR_FAILURE;
    }

    QOXString osCommand;
    if (m_poDS->IsSpatialiteDB())
    {
        const int nVersion = m_poDS->SpatiaLiteVersionNumber();
        QOXString osDim;
        if (nVersion <= 23 && ZEK_GT_HasZ(eType))
        {
            osDim = "2";
            QOXDebug("SQLITE", "Spatialite < 2.4.0 --> 2.5D geometry not "
                               "supported. Casting to 2D");
        }
        else if (ZEK_GT_HasM(eType))
            osDim = ZEK_GT_HasZ(eType) ? "'XYZM'" : "'XYM'";
        else
            osDim = ZEK_GT_HasZ(eType) ? "3" : "2";
        const char *pszTypeName = ZEKToOGCGeomType(eType);
        if (pszTypeName == nullptr || pszTypeName[0] == '\0')
            pszTypeName = "GEOMETRY";
        osCommand.Printf("SELECT AddGeometryColumn('%s', '%s', %d, '%s', %s",
                         m_pszEscapedTableName, osEscapedCol.c_str(),
                         poGeomFieldDefn->m_nSRSId, pszTypeName, osDim.c_str());
        if (nVersion > 29 && !poGeomFieldDefn->IsNullable())
            osCommand += ", 1";
        osCommand += ")";
    }
    else
    {
        const char *pszFormat =
            poGeomFieldDefn->m_eGeomFormat == OSGF_WKT   ? "WKT"
            : poGeomFieldDefn->m_eGeomFormat == OSGF_WKB ? "WKB"
            : poGeomFieldDefn->m_eGeomFormat == OSGF_KGF ? "KGF"
                                                         : "Spatialite";
        if (poGeomFieldDefn->m_nSRSId > 0)
            osCommand.Printf(
                "INSERT INTO geometry_columns (f_table_name, "
                "f_geometry_column, geometry_format, geometry_type, "
                "coord_dimension, srid) VALUES ('%s','%s','%s', %d, %d, %d)",
                m_pszEscapedTableName, osEscapedCol.c_str(), pszFormat,
                static_cast<int>(ZEK_GT_Flatten(eType)),
                ZEK_GT_HasZ(eType) ? 3 : 2, poGeomFieldDefn->m_nSRSId);
        else
            osCommand.Printf(
                "INSERT INTO geometry_columns (f_table_name, "
                "f_geometry_column, geometry_format, geometry_type, "
                "coord_dimension) VALUES ('%s','%s','%s', %d, %d)",
                m_pszEscapedTableName, osEscapedCol.c_str(), pszFormat,
                static_cast<int>(ZEK_GT_Flatten(eType)),
                ZEK_GT_HasZ(eType) ? 3 : 2);
    }
    return SQLRunCommand(hDB, osCommand.c_str());
}

ZEKErrorCode ZEKSQLiteTableLayer::RunDeferredCreation()
{
    if (!m_bDeferredCreation)
        return ZEKERR_NONE;
    m_bDeferredCreation = false;

    sqlite3 *hDB = m_poDS->GetDB();
    QOXString osCommand;
    osCommand.Printf("CREATE TABLE '%s' ( \"%s\" INTEGER PRIMARY KEY "
                     "AUTOINCREMENT",
                     m_pszEscapedTableName,
                     SQLEscapeName(m_pszFIDColumn ? m_pszFIDColumn : "OGC_FID")
                         .c_str());
    if (!m_poDS->IsSpatialiteDB())
    {
        for (int i = 0; i < m_poFeatureDefn->GetGeomFieldCount(); i++)
        {
            ZEKSQLiteGeomFieldDefn *poGeom =
                m_poFeatureDefn->myGetGeomFieldDefn(i);
            osCommand += QOXSPrintf(
                ", '%s' %s", SQLEscapeLiteral(poGeom->GetNameRef()).c_str(),
                poGeom->m_eGeomFormat == OSGF_WKT ? "VARCHAR" : "BLOB");
            if (!poGeom->IsNullable())
                osCommand += " NOT NULL";
        }
    }
    for (int i = 0; i < m_poFeatureDefn->GetFieldCount(); i++)
    {
        if (i == m_iFIDAsRegularColumnIndex)
            continue;
        ZEKFieldDefn *poFieldDefn = m_poFeatureDefn->GetFieldDefn(i);
        osCommand += QOXSPrintf(
            ", '%s' %s", SQLEscapeLiteral(poFieldDefn->GetNameRef()).c_str(),
            ColumnTypeForField(poFieldDefn).c_str());
        if (!poFieldDefn->IsNullable())
            osCommand += " NOT NULL";
        if (poFieldDefn->IsUnique())
            osCommand += " UNIQUE";
        const char *pszDefault = poFieldDefn->GetDefault();
        if (pszDefault != nullptr &&
            (!poFieldDefn->IsDefaultDriverSpecific() ||
             (pszDefault[0] == '(' &&
              (STARTS_WITH_CI(pszDefault + 1, "strftime") ||
               STARTS_WITH_CI(pszDefault + 1, " strftime")))))
        {
            osCommand += " DEFAULT ";
            osCommand += pszDefault;
        }
    }
    osCommand += ")";
    if (m_bStrict)
        osCommand += " STRICT";
    if (SQLRunCommand(hDB, osCommand.c_str()) != ZEKERR_NONE)
        return ZEKERR_FAILURE;

    if (m_poDS->HaveGeometryColumns())
    {
        osCommand.Printf("DELETE FROM geometry_columns WHERE f_table_name = "
                         "'%s'",
                         m_pszEscapedTableName);
        if (SQLRunCommand(hDB, osCommand.c_str()) != ZEKERR_NONE)
            return ZEKERR_FAILURE;
        for (int i = 0; i < m_poFeatureDefn->GetGeomFieldCount(); i++)
        {
            if (AddGeometryColumnToStore(m_poFeatureDefn->myGetGeomFieldDefn(i),
                                         false) != ZEKERR_NONE)
                return ZEKERR_FAILURE;
        }
    }

    if (RecomputeColumnOrdinals() != ZEKERR_NONE)
        return ZEKERR_FAILURE;

    if (m_poDS->IsSpatialiteDB() && m_poDS->GetLayerCount() == 1)
    {
        if (SQLRunCommand(hDB, "SELECT UpdateLayerStatistics()") !=
            ZEKERR_NONE)
            return ZEKERR_FAILURE;
    }
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKSQLiteTableLayer::CreateField(ZEKFieldDefn *poFieldIn,
                                              int /* bApproxOK */)
{
    GetLayerDefn();
    if (m_bLayerDefnError)
        return ZEKERR_FAILURE;
    if (!CheckReadOnly("CreateField"))
        return ZEKERR_FAILURE;
    ClearInsertStatement();

    if (m_pszFIDColumn != nullptr &&
        EQUAL(m_pszFIDColumn, poFieldIn->GetNameRef()) &&
        poFieldIn->GetType() != ZFTInteger &&
        poFieldIn->GetType() != ZFTInteger64)
    {
        QOXError(QE_Failure, QOXE_Generic, "Wrong field type for %s",
                 poFieldIn->GetNameRef());
        return ZEKERR_FAILURE;
    }

    ZEKFieldDefn oField(poFieldIn);
    if (m_poDS->IsSpatialiteDB() && EQUAL(oField.GetNameRef(), "ROWID") &&
        !(m_pszFIDColumn != nullptr &&
          EQUAL(oField.GetNameRef(), m_pszFIDColumn)))
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "In a Spatialite DB, a 'ROWID' column that is not the "
                 "integer primary key can corrupt spatial index. "
                 "See https://www.gaia-gis.it/fossil/libspatialite/"
                 "wiki?name=Shadowed+ROWID+issues");
    }

    if ((oField.GetType() == ZFTDate || oField.GetType() == ZFTTime ||
         oField.GetType() == ZFTDateTime) &&
        !QOXTestBool(QOXGetConfigOption("ZEK_SQLITE_ENABLE_DATETIME", "YES")))
        oField.SetType(ZFTString);

    if (!m_bDeferredCreation)
    {
        QOXString osCommand;
        osCommand.Printf("ALTER TABLE '%s' ADD COLUMN '%s' %s",
                         m_pszEscapedTableName,
                         SQLEscapeLiteral(oField.GetNameRef()).c_str(),
                         ColumnTypeForField(&oField).c_str());
        if (!oField.IsNullable())
            osCommand += " NOT NULL";
        if (oField.IsUnique())
            osCommand += " UNIQUE";
        if (oField.GetDefault() != nullptr && !oField.IsDefaultDriverSpecific())
        {
            osCommand += " DEFAULT ";
            osCommand += oField.GetDefault();
        }
        else if (!oField.IsNullable())
        {
            osCommand += " DEFAULT ''";
        }
        if (SQLRunCommand(m_poDS->GetDB(), osCommand.c_str()) != ZEKERR_NONE)
            return ZEKERR_FAILURE;
    }

    m_poFeatureDefn->AddFieldDefn(&oField);
    if (m_pszFIDColumn != nullptr &&
        EQUAL(oField.GetNameRef(), m_pszFIDColumn))
        m_iFIDAsRegularColumnIndex = m_poFeatureDefn->GetFieldCount() - 1;

    if (!m_bDeferredCreation)
        return RecomputeColumnOrdinals();
    // The ordinal array must follow the field count even before creation.
    m_panFieldOrdinals = static_cast<int *>(QOXRealloc(
        m_panFieldOrdinals,
        sizeof(int) * static_cast<size_t>(m_poFeatureDefn->GetFieldCount())));
    m_panFieldOrdinals[m_poFeatureDefn->GetFieldCount() - 1] = -1;
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKSQLiteTableLayer::CreateGeomField(ZEKGeomFieldDefn *poGeomFieldIn,
                                                  int /* bApproxOK */)
{
    GetLayerDefn();
    const ZEKwkbGeometryType eType = poGeomFieldIn->GetType();
    if (eType == wkbNone)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Cannot create geometry field of type wkbNone");
        return ZEKERR_FAILURE;
    }
    if (m_poDS->IsSpatialiteDB() && ZEK_GT_Flatten(eType) >= 8)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Cannot create geometry field of type %s",
                 ZEKToOGCGeomType(eType));
        return ZEKERR_FAILURE;
    }

    ClearInsertStatement();
    auto poGeomField = std::make_unique<ZEKSQLiteGeomFieldDefn>(
        poGeomFieldIn->GetNameRef(), -1);
    if (poGeomField->GetNameRef()[0] == '\0')
    {
        if (m_poFeatureDefn->GetGeomFieldCount() == 0)
            poGeomField->SetName("GEOMETRY");
        else
            poGeomField->SetName(QOXSPrintf(
                "GEOMETRY%d", m_poFeatureDefn->GetGeomFieldCount() + 1));
    }
    poGeomField->SetType(eType);
    poGeomField->SetNullable(poGeomFieldIn->IsNullable());
    const ZEKSpatialReference *poSRSIn = poGeomFieldIn->GetSpatialRef();
    if (poSRSIn != nullptr)
    {
        ZEKSpatialReference *poSRS = poSRSIn->Clone();
        poSRS->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
        poGeomField->SetSpatialRef(poSRS);
        poSRS->Release();
    }

    const ZEKSpatialReference *poSRS = poGeomField->GetSpatialRef();
    poGeomField->m_nSRSId =
        poSRS != nullptr ? m_poDS->LookupOrInsertSRSId(poSRS) : -1;
    if (m_poDS->IsSpatialiteDB())
        poGeomField->m_eGeomFormat = OSGF_SpatiaLite;
    else if (m_pszCreationGeomFormat != nullptr)
        poGeomField->m_eGeomFormat =
            ZEKSQLiteGeomFormatFromName(m_pszCreationGeomFormat);
    else
        poGeomField->m_eGeomFormat = OSGF_WKB;

    if (!m_bDeferredCreation)
    {
        if (AddGeometryColumnToStore(poGeomField.get(), true) != ZEKERR_NONE)
            return ZEKERR_FAILURE;
    }
    m_poFeatureDefn->AddGeomFieldDefn(std::move(poGeomField));
    if (!m_bDeferredCreation)
        return RecomputeColumnOrdinals();
    return ZEKERR_NONE;
}
