/*
 * zeksqlitetablelayerwrite.cpp: filters of a table layer turned into the
 * WHERE clause of its read statement, reading by FID, and the writing of
 * rows: insert (with a cached statement for bulk loads and the SpatiaLite 4
 * per-row triggers replaced by an in-memory check), update and delete.
 */
#include "zek_sqlite.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_vuq.h"
#include "zek_date.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr VIntBig kNullFID = -1;

/* The broken-down value of a date, time or date-time field. */
struct FieldDateTime
{
    int nYear = 0;
    int nMonth = 0;
    int nDay = 0;
    int nHour = 0;
    int nMinute = 0;
    int nTZ = 0;
    float fSecond = 0.0f;
};

FieldDateTime GetFieldDateTime(ZEKFeature *poFeature, int iField)
{
    FieldDateTime sDT;
    poFeature->GetFieldAsDateTime(iField, &sDT.nYear, &sDT.nMonth, &sDT.nDay,
                                  &sDT.nHour, &sDT.nMinute, &sDT.fSecond,
                                  &sDT.nTZ);
    return sDT;
}
}  // namespace

/* ------------------------------------------------------------------------ */
/*      Filters                                                             */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKSQLiteTableLayer::SetAttributeFilter(const char *pszQuery)
{
    // The text is an SQLite expression handed to SQLite as is: an invalid
    // one shows up when the read statement is prepared.
    QOXFree(m_pszAttrFilterText);
    m_pszAttrFilterText =
        pszQuery != nullptr && pszQuery[0] != '\0' ? QOXStrdup(pszQuery)
                                                   : nullptr;
    m_osQuery = pszQuery != nullptr ? pszQuery : "";
    RebuildWhereClause();
    ResetReading();
    return ZEKERR_NONE;
}

void ZEKSQLiteTableLayer::SetSpatialFilter(ZEKGeometry *poGeom)
{
    SetSpatialFilter(0, poGeom);
}

void ZEKSQLiteTableLayer::SetSpatialFilter(int iGeomField, ZEKGeometry *poGeom)
{
    if (iGeomField != 0)
    {
        GetLayerDefn();
        if (iGeomField < 0 ||
            iGeomField >= m_poFeatureDefn->GetGeomFieldCount())
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Invalid geometry field index : %d", iGeomField);
            return;
        }
    }
    m_iFilterGeomField = iGeomField;
    if (InstallFilter(poGeom))
    {
        RebuildWhereClause();
        ResetReading();
    }
}

void ZEKSQLiteTableLayer::RebuildWhereClause()
{
    m_osWHERE = "";
    const QOXString osSpatialWhere =
        GetSpatialWhere(m_iFilterGeomField, m_poSpatialFilter);
    if (!osSpatialWhere.empty())
        m_osWHERE = "WHERE " + osSpatialWhere;
    if (!m_osQuery.empty())
    {
        if (m_osWHERE.empty())
            m_osWHERE = "WHERE " + m_osQuery;
        else
            m_osWHERE += " AND (" + m_osQuery + ")";
    }
}

void ZEKSQLiteTableLayer::InvalidateCachedCountAndExtent()
{
    // Loaded first: loading reads the stored statistics, which must not
    // survive the statement that made them stale.
    GetLayerDefn();
    m_nFeatureCount = -1;
    m_bStatisticsNeedsToBeFlushed = true;
    for (int i = 0; i < m_poFeatureDefn->GetGeomFieldCount(); i++)
        m_poFeatureDefn->myGetGeomFieldDefn(i)->m_bCachedExtentIsValid = false;
}

/* ------------------------------------------------------------------------ */
/*      Reading by FID                                                      */
/* ------------------------------------------------------------------------ */

ZEKFeature *ZEKSQLiteTableLayer::GetFeature(VIntBig nFeatureId)
{
    if (RunDeferredCreation() != ZEKERR_NONE)
        return nullptr;
    GetLayerDefn();
    if (m_bLayerDefnError)
        return nullptr;
    if (m_pszFIDColumn == nullptr)
        return ZEKLayer::GetFeature(nFeatureId);

    ClearStatement();
    m_iNextShapeId = nFeatureId;
    QOXString osSQL;
    osSQL.Printf("SELECT _rowid_, * FROM '%s' WHERE \"%s\" = %lld",
                 m_pszEscapedTableName, SQLEscapeName(m_pszFIDColumn).c_str(),
                 static_cast<long long>(nFeatureId));
    QOXDebug("ZEK_SQLITE", "exec(%s)", osSQL.c_str());
    if (sqlite3_prepare_v2(m_poDS->GetDB(), osSQL.c_str(),
                           static_cast<int>(osSQL.size()), &m_hStmt,
                           nullptr) != SQLITE_OK)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "In GetFeature(): sqlite3_prepare_v2(%s):\n  %s",
                 osSQL.c_str(), sqlite3_errmsg(m_poDS->GetDB()));
        sqlite3_finalize(m_hStmt);
        m_hStmt = nullptr;
        return nullptr;
    }
    m_bDoStep = true;
    ZEKFeature *poFeature = GetNextRawFeature();
    if (poFeature != nullptr && m_iFIDAsRegularColumnIndex >= 0)
        poFeature->SetField(m_iFIDAsRegularColumnIndex, poFeature->GetFID());
    ResetReading();
    return poFeature;
}

/* ------------------------------------------------------------------------ */
/*      Binding                                                             */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKSQLiteTableLayer::BindFeatureValues(ZEKFeature *poFeature,
                                                    sqlite3_stmt *hStmt,
                                                    bool bBindUnsetAsNull)
{
    sqlite3 *hDB = m_poDS->GetDB();
    int nBindField = 1;
    int rc = SQLITE_OK;

    for (int iField = 0; iField < m_poFeatureDefn->GetGeomFieldCount();
         iField++)
    {
        ZEKSQLiteGeomFieldDefn *poGeomFieldDefn =
            m_poFeatureDefn->myGetGeomFieldDefn(iField);
        const ZEKSQLiteGeomFormat eGeomFormat = poGeomFieldDefn->m_eGeomFormat;
        if (eGeomFormat == OSGF_KGF)
            continue;
        const ZEKGeometry *poGeom = poFeature->GetGeomFieldRef(iField);
        if (poGeom == nullptr || eGeomFormat == OSGF_None)
        {
            rc = sqlite3_bind_null(hStmt, nBindField++);
        }
        else if (eGeomFormat == OSGF_WKT)
        {
            char *pszWKT = nullptr;
            poGeom->exportToWkt(&pszWKT);
            rc = sqlite3_bind_text(hStmt, nBindField++, pszWKT ? pszWKT : "",
                                   -1, SQLITE_TRANSIENT);
            QOXFree(pszWKT);
        }
        else if (eGeomFormat == OSGF_WKB)
        {
            const size_t nWKBLen = poGeom->WkbSize();
            if (nWKBLen > 2147483647U)
            {
                QOXError(QE_Failure, QOXE_Unsupported, "Too large geometry");
                return ZEKERR_FAILURE;
            }
            auto *pabyWKB =
                static_cast<unsigned char *>(VUQMalloc(nWKBLen ? nWKBLen : 1));
            if (pabyWKB == nullptr)
                return ZEKERR_FAILURE;
            poGeom->exportToWkb(wkbNDR, pabyWKB);
            rc = sqlite3_bind_blob(hStmt, nBindField++, pabyWKB,
                                   static_cast<int>(nWKBLen), VUQFree);
        }
        else
        {
            unsigned char *pabySLBLOB = nullptr;
            int nBLOBLen = 0;
            if (ZEKSQLiteExportSpatiaLiteGeometry(
                    poGeom, poGeomFieldDefn->m_nSRSId, wkbNDR,
                    m_bSpatialite2D, m_bUseComprGeom, &pabySLBLOB,
                    &nBLOBLen) == ZEKERR_NONE)
                rc = sqlite3_bind_blob(hStmt, nBindField++, pabySLBLOB,
                                       nBLOBLen, QOXFree);
            else
                rc = sqlite3_bind_null(hStmt, nBindField++);
        }
        if (rc != SQLITE_OK)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "sqlite3_bind_blob/text() failed:\n  %s",
                     sqlite3_errmsg(hDB));
            return ZEKERR_FAILURE;
        }
    }

    for (int iField = 0; iField < m_poFeatureDefn->GetFieldCount(); iField++)
    {
        if (iField == m_iFIDAsRegularColumnIndex)
            continue;
        if (!poFeature->IsFieldSet(iField))
        {
            if (bBindUnsetAsNull)
                rc = sqlite3_bind_null(hStmt, nBindField++);
            else
                continue;
        }
        else if (poFeature->IsFieldNull(iField))
        {
            rc = sqlite3_bind_null(hStmt, nBindField++);
        }
        else
        {
            const ZEKFieldDefn *poFieldDefn =
                m_poFeatureDefn->GetFieldDefn(iField);
            switch (poFieldDefn->GetType())
            {
                case ZFTInteger:
                    rc = sqlite3_bind_int(hStmt, nBindField++,
                                          poFeature->GetFieldAsInteger(iField));
                    break;
                case ZFTInteger64:
                    rc = sqlite3_bind_int64(
                        hStmt, nBindField++,
                        poFeature->GetFieldAsInteger64(iField));
                    break;
                case ZFTReal:
                    rc = sqlite3_bind_double(
                        hStmt, nBindField++,
                        poFeature->GetFieldAsDouble(iField));
                    break;
                case ZFTIntegerList:
                case ZFTInteger64List:
                case ZFTRealList:
                case ZFTStringList:
                {
                    char *pszJSon = poFeature->GetFieldAsSerializedJSon(iField);
                    rc = sqlite3_bind_text(hStmt, nBindField++,
                                           pszJSon ? pszJSon : "[]", -1,
                                           SQLITE_TRANSIENT);
                    VUQFree(pszJSon);
                    break;
                }
                case ZFTBinary:
                {
                    int nDataLength = 0;
                    const unsigned char *pabyData =
                        poFeature->GetFieldAsBinary(iField, &nDataLength);
                    rc = sqlite3_bind_blob(hStmt, nBindField++, pabyData,
                                           nDataLength, SQLITE_TRANSIENT);
                    break;
                }
                case ZFTDate:
                {
                    const FieldDateTime sDT =
                        GetFieldDateTime(poFeature, iField);
                    const QOXString osDate(QOXSPrintf(
                        "%04d-%02d-%02d", sDT.nYear, sDT.nMonth, sDT.nDay));
                    rc = sqlite3_bind_text(hStmt, nBindField++, osDate.c_str(),
                                           -1, SQLITE_TRANSIENT);
                    break;
                }
                case ZFTTime:
                {
                    const FieldDateTime sDT =
                        GetFieldDateTime(poFeature, iField);
                    const float fSecond = sDT.fSecond;
                    int nMilli = 0;
                    if (std::isnan(fSecond) || fSecond <= 0.0f)
                        nMilli = 0;
                    else if (fSecond >= 999.0f)
                        nMilli = 999;
                    else
                        nMilli = static_cast<int>(std::lround(
                            (fSecond - std::floor(fSecond)) * 1000.0));
                    QOXString osTime;
                    if (nMilli != 0)
                        osTime.Printf("%02d:%02d:%06.3f", sDT.nHour,
                                      sDT.nMinute,
                                      static_cast<double>(fSecond));
                    else
                        osTime.Printf("%02d:%02d:%02d", sDT.nHour,
                                      sDT.nMinute, static_cast<int>(fSecond));
                    rc = sqlite3_bind_text(hStmt, nBindField++, osTime.c_str(),
                                           -1, SQLITE_TRANSIENT);
                    break;
                }
                case ZFTDateTime:
                {
                    char *pszXML =
                        ZEKGetXMLDateTime(poFeature->GetRawFieldRef(iField));
                    rc = sqlite3_bind_text(hStmt, nBindField++,
                                           pszXML ? pszXML : "", -1,
                                           SQLITE_TRANSIENT);
                    VUQFree(pszXML);
                    break;
                }
                default:
                {
                    const char *pszRawValue =
                        poFeature->GetFieldAsString(iField);
                    if (QSLFindString(m_papszCompressedColumns,
                                      poFieldDefn->GetNameRef()) >= 0)
                    {
                        size_t nBytesOut = 0;
                        void *pOut = QOXZLibDeflate(
                            pszRawValue, strlen(pszRawValue), -1, nullptr, 0,
                            &nBytesOut);
                        if (pOut != nullptr)
                        {
                            rc = sqlite3_bind_blob(
                                hStmt, nBindField++, pOut,
                                static_cast<int>(nBytesOut), VUQFree);
                        }
                        else
                        {
                            rc = SQLITE_ERROR;
                        }
                    }
                    else
                    {
                        rc = sqlite3_bind_text(hStmt, nBindField++,
                                               pszRawValue, -1,
                                               SQLITE_TRANSIENT);
                    }
                    break;
                }
            }
        }
        if (rc != SQLITE_OK)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "sqlite3_bind_() for column %s failed:\n  %s",
                     m_poFeatureDefn->GetFieldDefn(iField)->GetNameRef(),
                     sqlite3_errmsg(hDB));
            return ZEKERR_FAILURE;
        }
    }
    return ZEKERR_NONE;
}

void ZEKSQLiteTableLayer::ClearInsertStatement()
{
    if (m_hInsertStmt != nullptr)
    {
        sqlite3_finalize(m_hInsertStmt);
        m_hInsertStmt = nullptr;
    }
    m_osLastInsertStmt = "";
}

bool ZEKSQLiteTableLayer::CheckFIDAndFIDColumnConsistency(
    const ZEKFeature *poFeature)
{
    const int iField = m_iFIDAsRegularColumnIndex;
    if (!poFeature->IsFieldSetAndNotNull(iField) ||
        poFeature->GetFieldAsInteger64(iField) != poFeature->GetFID())
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Inconsistent values of FID and field of same name");
        return false;
    }
    return true;
}

/* ------------------------------------------------------------------------ */
/*      SpatiaLite 4 per-row triggers                                       */
/* ------------------------------------------------------------------------ */

namespace
{
/* Same text, a newline standing for a space and a space for a newline. */
bool SameTriggerSQL(const char *pszStored, const QOXString &osExpected)
{
    if (strlen(pszStored) != osExpected.size())
        return false;
    for (size_t i = 0; i < osExpected.size(); i++)
    {
        const char chA = pszStored[i];
        const char chB = osExpected[i];
        if (chA == chB)
            continue;
        if ((chA == '\n' && chB == ' ') || (chA == ' ' && chB == '\n'))
            continue;
        return false;
    }
    return true;
}
}  // namespace

void ZEKSQLiteTableLayer::HandleInsertTriggers()
{
    if (m_bHasCheckedTriggers || !m_poDS->HasSpatialite4Layout() ||
        m_poFeatureDefn->GetGeomFieldCount() == 0)
        return;
    m_bHasCheckedTriggers = true;

    sqlite3 *hDB = m_poDS->GetDB();
    char *pszSQL = sqlite3_mprintf(
        "SELECT name, sql FROM sqlite_master WHERE tbl_name = '%q' AND type "
        "= 'trigger' AND (name LIKE 'ggi_%%' OR name LIKE 'tmi_%%')",
        m_pszTableName);
    auto oResult = SQLQuery(hDB, pszSQL);
    sqlite3_free(pszSQL);
    if (!oResult)
        return;

    for (int iGeom = 0; iGeom < m_poFeatureDefn->GetGeomFieldCount(); iGeom++)
    {
        ZEKSQLiteGeomFieldDefn *poGeomFieldDefn =
            m_poFeatureDefn->myGetGeomFieldDefn(iGeom);
        if (poGeomFieldDefn->m_bHasSpatialIndex &&
            !m_bDeferredSpatialIndexCreation)
            continue;
        const char *pszGeomCol = poGeomFieldDefn->GetNameRef();
        QOXString osLowerCol(pszGeomCol);
        osLowerCol.tolower();
        for (int iRow = 0; iRow < oResult->RowCount(); iRow++)
        {
            const char *pszTriggerName = oResult->GetValue(0, iRow);
            const char *pszTriggerSQL = oResult->GetValue(1, iRow);
            if (pszTriggerName == nullptr || pszTriggerSQL == nullptr)
                continue;
            QOXString osLowerName(pszTriggerName);
            osLowerName.tolower();
            if (osLowerName.find(osLowerCol) == std::string::npos)
                continue;
            QOXString osExpected;
            if (STARTS_WITH(pszTriggerName, "ggi_"))
            {
                osExpected.Printf(
                    "CREATE TRIGGER \"ggi_%s_%s\" BEFORE INSERT ON \"%s\" FOR "
                    "EACH ROW BEGIN SELECT RAISE(ROLLBACK, '%s.%s violates "
                    "Geometry constraint [geom-type or SRID not allowed]') "
                    "WHERE (SELECT geometry_type FROM geometry_columns WHERE "
                    "Lower(f_table_name) = Lower('%s') AND "
                    "Lower(f_geometry_column) = Lower('%s') AND "
                    "GeometryConstraints(NEW.\"%s\", geometry_type, srid) = "
                    "1) IS NULL; END",
                    m_pszTableName, pszGeomCol, m_pszTableName,
                    m_pszTableName, pszGeomCol, m_pszTableName, pszGeomCol,
                    pszGeomCol);
            }
            else if (STARTS_WITH(pszTriggerName, "tmi_"))
            {
                osExpected.Printf(
                    "CREATE TRIGGER \"tmi_%s_%s\" AFTER INSERT ON \"%s\" FOR "
                    "EACH ROW BEGIN UPDATE geometry_columns_time SET "
                    "last_insert = strftime('%%Y-%%m-%%dT%%H:%%M:%%fZ', "
                    "'now') WHERE Lower(f_table_name) = Lower('%s') AND "
                    "Lower(f_geometry_column) = Lower('%s'); END",
                    m_pszTableName, pszGeomCol, m_pszTableName,
                    m_pszTableName, pszGeomCol);
            }
            if (osExpected.empty() ||
                !SameTriggerSQL(pszTriggerSQL, osExpected))
            {
                QOXDebug("SQLite",
                         "Cannot drop %s trigger. Doesn't match expected "
                         "definition",
                         pszTriggerName);
                continue;
            }
            const QOXString osDrop("DROP TRIGGER \"" +
                                   SQLEscapeName(pszTriggerName) + "\"");
            char *pszErrMsg = nullptr;
            if (sqlite3_exec(hDB, osDrop.c_str(), nullptr, nullptr,
                             &pszErrMsg) != SQLITE_OK)
            {
                QOXDebug("SQLITE", "Error %s", pszErrMsg ? pszErrMsg : "");
            }
            else
            {
                QOXDebug("SQLite", "Dropping trigger %s", pszTriggerName);
                poGeomFieldDefn->m_aosDisabledTriggers.emplace_back(
                    pszTriggerName, pszTriggerSQL);
            }
            sqlite3_free(pszErrMsg);
        }
    }
}

/* ------------------------------------------------------------------------ */
/*      Insert                                                              */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKSQLiteTableLayer::ICreateFeature(ZEKFeature *poFeature)
{
    GetLayerDefn();
    if (m_bLayerDefnError)
        return ZEKERR_FAILURE;
    if (!CheckReadOnly("CreateFeature"))
        return ZEKERR_FAILURE;
    if (RunDeferredCreation() != ZEKERR_NONE)
        return ZEKERR_FAILURE;

    HandleInsertTriggers();
    ResetReading();

    // The in-memory stand-in for the dropped geometry constraint trigger.
    for (int iGeom = 0; iGeom < m_poFeatureDefn->GetGeomFieldCount(); iGeom++)
    {
        ZEKSQLiteGeomFieldDefn *poGeomFieldDefn =
            m_poFeatureDefn->myGetGeomFieldDefn(iGeom);
        const ZEKGeometry *poGeom = poFeature->GetGeomFieldRef(iGeom);
        if (poGeomFieldDefn->m_aosDisabledTriggers.empty() || poGeom == nullptr)
            continue;
        const ZEKwkbGeometryType eFieldType = poGeomFieldDefn->GetType();
        const ZEKwkbGeometryType eGeomType = poGeom->getGeometryType();
        if (eFieldType != wkbUnknown && eFieldType != eGeomType)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Cannot insert feature with geometry of type %s%s in "
                     "column %s. Type %s%s expected",
                     ZEKToOGCGeomType(eGeomType),
                     ZEK_GT_HasZ(eGeomType) ? "Z" : "",
                     poGeomFieldDefn->GetNameRef(),
                     ZEKToOGCGeomType(eFieldType),
                     ZEK_GT_HasZ(eFieldType) ? "Z" : "");
            return ZEKERR_FAILURE;
        }
    }

    bool bHasDefaultValue = false;
    for (int iField = 0; iField < m_poFeatureDefn->GetFieldCount(); iField++)
    {
        if (!poFeature->IsFieldSet(iField) &&
            m_poFeatureDefn->GetFieldDefn(iField)->GetDefault() != nullptr)
        {
            bHasDefaultValue = true;
            break;
        }
    }

    if (m_iFIDAsRegularColumnIndex >= 0)
    {
        if (poFeature->GetFID() == kNullFID)
        {
            if (poFeature->IsFieldSetAndNotNull(m_iFIDAsRegularColumnIndex))
                poFeature->SetFID(
                    poFeature->GetFieldAsInteger64(m_iFIDAsRegularColumnIndex));
        }
        else if (!CheckFIDAndFIDColumnConsistency(poFeature))
        {
            return ZEKERR_FAILURE;
        }
    }

    const bool bHasFID = poFeature->GetFID() != kNullFID;
    const bool bReuseStmt = !bHasFID && !bHasDefaultValue;
    sqlite3 *hDB = m_poDS->GetDB();

    if (!(bReuseStmt && m_hInsertStmt != nullptr))
    {
        QOXString osCommand;
        QOXString osValues;
        bool bNeedComma = false;
        osCommand.Printf("INSERT INTO '%s' (", m_pszEscapedTableName);
        if (m_pszFIDColumn != nullptr && bHasFID)
        {
            osCommand += "\"" + SQLEscapeName(m_pszFIDColumn) + "\"";
            osValues += QOXSPrintf("%lld", static_cast<long long>(poFeature->GetFID()));
            bNeedComma = true;
        }
        for (int iGeom = 0; iGeom < m_poFeatureDefn->GetGeomFieldCount();
             iGeom++)
        {
            ZEKSQLiteGeomFieldDefn *poGeomFieldDefn =
                m_poFeatureDefn->myGetGeomFieldDefn(iGeom);
            if (poGeomFieldDefn->m_eGeomFormat == OSGF_KGF)
                continue;
            if (bHasDefaultValue && poFeature->GetGeomFieldRef(iGeom) == nullptr)
                continue;
            if (bNeedComma)
            {
                osCommand += ",";
                osValues += ",";
            }
            osCommand +=
                "\"" + SQLEscapeName(poGeomFieldDefn->GetNameRef()) + "\"";
            osValues += "?";
            bNeedComma = true;
        }
        for (int iField = 0; iField < m_poFeatureDefn->GetFieldCount();
             iField++)
        {
            if (iField == m_iFIDAsRegularColumnIndex)
                continue;
            if (bHasDefaultValue && !poFeature->IsFieldSet(iField))
                continue;
            if (bNeedComma)
            {
                osCommand += ",";
                osValues += ",";
            }
            osCommand += "\"" +
                         SQLEscapeName(
                             m_poFeatureDefn->GetFieldDefn(iField)->GetNameRef()) +
                         "\"";
            osValues += "?";
            bNeedComma = true;
        }
        osCommand += ") VALUES (" + osValues + ")";
        if (!bNeedComma)
            osCommand.Printf("INSERT INTO '%s' DEFAULT VALUES",
                             m_pszEscapedTableName);

        if (m_hInsertStmt == nullptr || osCommand != m_osLastInsertStmt)
        {
            ClearInsertStatement();
            if (!bHasFID)
                m_osLastInsertStmt = osCommand;
            if (sqlite3_prepare_v2(hDB, osCommand.c_str(),
                                   static_cast<int>(osCommand.size()),
                                   &m_hInsertStmt, nullptr) != SQLITE_OK)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "In CreateFeature(): sqlite3_prepare_v2(%s):\n  %s",
                         osCommand.c_str(), sqlite3_errmsg(hDB));
                ClearInsertStatement();
                return ZEKERR_FAILURE;
            }
        }
    }

    const ZEKErrorCode eErr =
        BindFeatureValues(poFeature, m_hInsertStmt, !bHasDefaultValue);
    if (eErr != ZEKERR_NONE)
    {
        sqlite3_reset(m_hInsertStmt);
        sqlite3_clear_bindings(m_hInsertStmt);
        return eErr;
    }

    const int rc = sqlite3_step(m_hInsertStmt);
    if (rc != SQLITE_OK && rc != SQLITE_DONE)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "sqlite3_step() failed:\n  %s (%d)", sqlite3_errmsg(hDB), rc);
        sqlite3_reset(m_hInsertStmt);
        ClearInsertStatement();
        return ZEKERR_FAILURE;
    }

    const sqlite_int64 nFID = sqlite3_last_insert_rowid(hDB);
    if (nFID > 0)
    {
        poFeature->SetFID(nFID);
        if (m_iFIDAsRegularColumnIndex >= 0)
            poFeature->SetField(m_iFIDAsRegularColumnIndex, nFID);
    }
    sqlite3_reset(m_hInsertStmt);
    sqlite3_clear_bindings(m_hInsertStmt);
    if (!bReuseStmt)
        ClearInsertStatement();

    for (int iGeom = 0; iGeom < m_poFeatureDefn->GetGeomFieldCount(); iGeom++)
    {
        ZEKSQLiteGeomFieldDefn *poGeomFieldDefn =
            m_poFeatureDefn->myGetGeomFieldDefn(iGeom);
        const ZEKGeometry *poGeom = poFeature->GetGeomFieldRef(iGeom);
        if ((poGeomFieldDefn->m_bCachedExtentIsValid || m_nFeatureCount == 0) &&
            poGeom != nullptr && !poGeom->IsEmpty())
        {
            ZEKEnvelope sGeomEnvelope;
            poGeom->getEnvelope(&sGeomEnvelope);
            if (poGeomFieldDefn->m_bCachedExtentIsValid)
                poGeomFieldDefn->m_oCachedExtent.Merge(sGeomEnvelope);
            else
                poGeomFieldDefn->m_oCachedExtent = sGeomEnvelope;
            poGeomFieldDefn->m_bCachedExtentIsValid = true;
            m_bStatisticsNeedsToBeFlushed = true;
        }
    }
    if (m_nFeatureCount >= 0)
    {
        m_nFeatureCount++;
        m_bStatisticsNeedsToBeFlushed = true;
    }
    return ZEKERR_NONE;
}

/* ------------------------------------------------------------------------ */
/*      Update                                                              */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKSQLiteTableLayer::ISetFeature(ZEKFeature *poFeature)
{
    GetLayerDefn();
    if (m_bLayerDefnError)
        return ZEKERR_FAILURE;
    if (m_pszFIDColumn == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "SetFeature() without any FID column.");
        return ZEKERR_FAILURE;
    }
    if (poFeature->GetFID() == kNullFID)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "SetFeature() with unset FID fails.");
        return ZEKERR_FAILURE;
    }
    if (!CheckReadOnly("SetFeature"))
        return ZEKERR_FAILURE;
    if (m_iFIDAsRegularColumnIndex >= 0 &&
        !CheckFIDAndFIDColumnConsistency(poFeature))
        return ZEKERR_FAILURE;
    if (RunDeferredCreation() != ZEKERR_NONE)
        return ZEKERR_FAILURE;

    sqlite3 *hDB = m_poDS->GetDB();
    QOXString osCommand;
    osCommand.Printf("UPDATE '%s' SET ", m_pszEscapedTableName);
    bool bNeedComma = false;
    for (int iGeom = 0; iGeom < m_poFeatureDefn->GetGeomFieldCount(); iGeom++)
    {
        ZEKSQLiteGeomFieldDefn *poGeomFieldDefn =
            m_poFeatureDefn->myGetGeomFieldDefn(iGeom);
        if (poGeomFieldDefn->m_eGeomFormat == OSGF_KGF)
            continue;
        if (bNeedComma)
            osCommand += ",";
        osCommand += "\"" + SQLEscapeName(poGeomFieldDefn->GetNameRef()) +
                     "\" = ?";
        bNeedComma = true;
    }
    for (int iField = 0; iField < m_poFeatureDefn->GetFieldCount(); iField++)
    {
        if (iField == m_iFIDAsRegularColumnIndex ||
            !poFeature->IsFieldSet(iField))
            continue;
        if (bNeedComma)
            osCommand += ",";
        osCommand +=
            "\"" +
            SQLEscapeName(m_poFeatureDefn->GetFieldDefn(iField)->GetNameRef()) +
            "\" = ?";
        bNeedComma = true;
    }
    if (!bNeedComma)
        return ZEKERR_NONE;
    osCommand += " WHERE \"" + SQLEscapeName(m_pszFIDColumn) + "\" = " +
                 QOXSPrintf("%lld", static_cast<long long>(poFeature->GetFID()));

    sqlite3_stmt *hUpdateStmt = nullptr;
    if (sqlite3_prepare_v2(hDB, osCommand.c_str(),
                           static_cast<int>(osCommand.size()), &hUpdateStmt,
                           nullptr) != SQLITE_OK)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "In SetFeature(): sqlite3_prepare_v2(%s):\n  %s",
                 osCommand.c_str(), sqlite3_errmsg(hDB));
        sqlite3_finalize(hUpdateStmt);
        return ZEKERR_FAILURE;
    }
    ZEKErrorCode eErr = BindFeatureValues(poFeature, hUpdateStmt, false);
    if (eErr != ZEKERR_NONE)
    {
        sqlite3_finalize(hUpdateStmt);
        return eErr;
    }
    const int rc = sqlite3_step(hUpdateStmt);
    if (rc != SQLITE_OK && rc != SQLITE_DONE)
    {
        QOXError(QE_Failure, QOXE_Generic, "sqlite3_step() failed:\n  %s",
                 sqlite3_errmsg(hDB));
        sqlite3_finalize(hUpdateStmt);
        return ZEKERR_FAILURE;
    }
    sqlite3_finalize(hUpdateStmt);

    if (sqlite3_changes(hDB) <= 0)
        return ZEKERR_NON_EXISTING_FEATURE;

    for (int iGeom = 0; iGeom < m_poFeatureDefn->GetGeomFieldCount(); iGeom++)
    {
        ZEKSQLiteGeomFieldDefn *poGeomFieldDefn =
            m_poFeatureDefn->myGetGeomFieldDefn(iGeom);
        const ZEKGeometry *poGeom = poFeature->GetGeomFieldRef(iGeom);
        if (poGeomFieldDefn->m_bCachedExtentIsValid && poGeom != nullptr &&
            !poGeom->IsEmpty())
        {
            ZEKEnvelope sGeomEnvelope;
            poGeom->getEnvelope(&sGeomEnvelope);
            poGeomFieldDefn->m_oCachedExtent.Merge(sGeomEnvelope);
        }
    }
    m_bStatisticsNeedsToBeFlushed = true;
    return ZEKERR_NONE;
}

/* ------------------------------------------------------------------------ */
/*      Delete                                                              */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKSQLiteTableLayer::DeleteFeature(VIntBig nFID)
{
    GetLayerDefn();
    if (m_bLayerDefnError)
        return ZEKERR_FAILURE;
    if (m_pszFIDColumn == nullptr)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Can't delete feature on a layer without FID column.");
        return ZEKERR_FAILURE;
    }
    if (!CheckReadOnly("DeleteFeature"))
        return ZEKERR_FAILURE;
    if (RunDeferredCreation() != ZEKERR_NONE)
        return ZEKERR_FAILURE;

    ResetReading();
    QOXString osSQL;
    osSQL.Printf("DELETE FROM '%s' WHERE \"%s\" = %lld",
                 m_pszEscapedTableName, SQLEscapeName(m_pszFIDColumn).c_str(),
                 static_cast<long long>(nFID));
    QOXDebug("ZEK_SQLITE", "exec(%s)", osSQL.c_str());
    if (SQLRunCommand(m_poDS->GetDB(), osSQL.c_str()) != ZEKERR_NONE)
        return ZEKERR_FAILURE;
    if (sqlite3_changes(m_poDS->GetDB()) <= 0)
        return ZEKERR_NON_EXISTING_FEATURE;

    for (int iGeom = 0; iGeom < m_poFeatureDefn->GetGeomFieldCount(); iGeom++)
        m_poFeatureDefn->myGetGeomFieldDefn(iGeom)->m_bCachedExtentIsValid =
            false;
    if (m_nFeatureCount >= 0)
        m_nFeatureCount--;
    m_bStatisticsNeedsToBeFlushed = true;
    return ZEKERR_NONE;
}
