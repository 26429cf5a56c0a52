/*
 * zeksqlitesrs.cpp: spatial_ref_sys of SQLite databases, in the library's
 * own schema (srid, auth_name, auth_srid, srtext) and in SpatiaLite's
 * (srid, auth_name, auth_srid, ref_sys_name, proj4text and, in newer
 * databases, srtext or srs_wkt). Lookups in both directions are cached per
 * data source.
 */
#include "zek_sqlite.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "zek_proj_p.h"

#include <proj.h>

namespace
{
ZEKSpatialReference *NewTraditionalSRS()
{
    auto poSRS = new ZEKSpatialReference();
    poSRS->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    return poSRS;
}

ZEKSpatialReference *CloneTraditional(const ZEKSpatialReference *poSRS)
{
    ZEKSpatialReference *poClone = poSRS->Clone();
    poClone->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    return poClone;
}

/* Binds the texts in order; stops at the first absent one. */
bool BindTexts(sqlite3_stmt *hStmt, const std::vector<const char *> &apszVals)
{
    int iBind = 1;
    for (const char *pszVal : apszVals)
    {
        if (pszVal == nullptr)
            break;
        if (sqlite3_bind_text(hStmt, iBind, pszVal, -1, SQLITE_TRANSIENT) !=
            SQLITE_OK)
            return false;
        ++iBind;
    }
    return true;
}
}  // namespace

void ZEKSQLiteDataSource::CacheSRS(int nId, ZEKSpatialReference *poSRS)
{
    m_aoSRSCache.emplace_back(nId, poSRS);
}

const char *ZEKSQLiteDataSource::GetSpatialRefSysWktColumn()
{
    if (!m_bIsSpatiaLiteDB || m_bSpatialite4Layout)
        return "srtext";
    auto oResult = SQLQuery(hDB, "PRAGMA table_info(spatial_ref_sys)");
    if (!oResult)
        return nullptr;
    for (int i = 0; i < oResult->RowCount(); ++i)
    {
        const char *pszName = oResult->GetValue(1, i);
        if (pszName && EQUAL(pszName, "srs_wkt"))
            return "srs_wkt";
    }
    return nullptr;
}

ZEKSpatialReference *ZEKSQLiteDataSource::LookupSRS(int nId)
{
    if (nId <= 0)
        return nullptr;
    for (const auto &oEntry : m_aoSRSCache)
    {
        if (oEntry.first == nId)
            return oEntry.second;
    }

    ZEKSpatialReference *poSRS = nullptr;
    char **papszResult = nullptr;
    int nRowCount = 0;
    int nColCount = 0;
    char *pszErrMsg = nullptr;
    QOXString osSQL;
    osSQL.Printf("SELECT srtext FROM spatial_ref_sys WHERE srid = %d LIMIT 2",
                 nId);
    int rc = sqlite3_get_table(hDB, osSQL.c_str(), &papszResult, &nRowCount,
                               &nColCount, &pszErrMsg);
    if (rc == SQLITE_OK)
    {
        if (nRowCount < 1)
        {
            sqlite3_free_table(papszResult);
            return nullptr;
        }
        const char *pszWKT = papszResult[nColCount];
        if (pszWKT != nullptr)
        {
            poSRS = NewTraditionalSRS();
            if (poSRS->importFromWkt(pszWKT) != ZEKERR_NONE)
            {
                delete poSRS;
                poSRS = nullptr;
            }
        }
        sqlite3_free_table(papszResult);
    }
    else
    {
        // SpatiaLite's schema has no srtext column everywhere.
        sqlite3_free(pszErrMsg);
        pszErrMsg = nullptr;
        const char *pszWKTCol = GetSpatialRefSysWktColumn();
        osSQL.Printf(
            "SELECT proj4text, auth_name, auth_srid%s FROM spatial_ref_sys "
            "WHERE srid = %d LIMIT 2",
            pszWKTCol ? QOXSPrintf(", %s", pszWKTCol) : "", nId);
        rc = sqlite3_get_table(hDB, osSQL.c_str(), &papszResult, &nRowCount,
                               &nColCount, &pszErrMsg);
        if (rc != SQLITE_OK)
        {
            QOXError(QE_Failure, QOXE_Generic, "%s: %s", osSQL.c_str(),
                     pszErrMsg ? pszErrMsg : "");
            sqlite3_free(pszErrMsg);
            return nullptr;
        }
        if (nRowCount < 1)
        {
            sqlite3_free_table(papszResult);
            return nullptr;
        }
        char **papszRow = papszResult + nColCount;
        const char *pszProj4Text = papszRow[0];
        const char *pszAuthName = papszRow[1];
        const int nAuthSRID = papszRow[2] ? atoi(papszRow[2]) : 0;
        const char *pszWKT = pszWKTCol ? papszRow[3] : nullptr;

        poSRS = NewTraditionalSRS();
        bool bOK = false;
        if (pszAuthName && EQUAL(pszAuthName, "EPSG"))
        {
            QOXPushErrorHandler(QOXQuietErrorHandler);
            bOK = poSRS->importFromEPSG(nAuthSRID) == ZEKERR_NONE;
            QOXPopErrorHandler();
            QOXErrorReset();
        }
        if (!bOK && pszWKT != nullptr)
            bOK = poSRS->importFromWkt(pszWKT) == ZEKERR_NONE;
        if (!bOK && pszProj4Text != nullptr)
            bOK = poSRS->importFromProj4(pszProj4Text) == ZEKERR_NONE;
        if (!bOK)
        {
            delete poSRS;
            poSRS = nullptr;
        }
        sqlite3_free_table(papszResult);
    }

    if (poSRS)
        poSRS->StripTOWGS84IfKnownDatumAndAllowed();
    CacheSRS(nId, poSRS);
    return poSRS;
}

int ZEKSQLiteDataSource::LookupOrInsertSRSId(const ZEKSpatialReference *poSRS)
{
    if (poSRS == nullptr)
        return m_nUndefinedSRID;

    for (const auto &oEntry : m_aoSRSCache)
    {
        if (oEntry.second == poSRS)
            return oEntry.first;
    }
    for (const auto &oEntry : m_aoSRSCache)
    {
        if (oEntry.second != nullptr && oEntry.second->IsSame(poSRS))
            return oEntry.first;
    }

    ZEKSpatialReference oSRS(*poSRS);
    const char *pszAuthorityName = oSRS.GetAuthorityName(nullptr);
    if (pszAuthorityName == nullptr || pszAuthorityName[0] == '\0')
    {
        // An unidentified CRS may still be an EPSG one.
        QOXPushErrorHandler(QOXQuietErrorHandler);
        if (oSRS.AutoIdentifyEPSG() == ZEKERR_NONE)
        {
            pszAuthorityName = oSRS.GetAuthorityName(nullptr);
            if (pszAuthorityName && EQUAL(pszAuthorityName, "EPSG"))
            {
                const char *pszCode = oSRS.GetAuthorityCode(nullptr);
                if (pszCode && pszCode[0])
                    oSRS.importFromEPSG(atoi(pszCode));
            }
        }
        QOXPopErrorHandler();
        QOXErrorReset();
        pszAuthorityName = oSRS.GetAuthorityName(nullptr);
    }
    QOXString osAuthName(pszAuthorityName ? pszAuthorityName : "");
    const char *pszCode = oSRS.GetAuthorityCode(nullptr);
    QOXString osAuthCode(pszCode ? pszCode : "");

    int nSRSId = m_nUndefinedSRID;
    if (!osAuthName.empty() && !osAuthCode.empty())
    {
        const QOXString osName = SQLEscapeLiteral(osAuthName.c_str());
        const QOXString osCode = SQLEscapeLiteral(osAuthCode.c_str());
        QOXString osSQL;
        osSQL.Printf("SELECT srid FROM spatial_ref_sys WHERE auth_name = '%s' "
                     "COLLATE NOCASE AND auth_srid = '%s' LIMIT 2",
                     osName.c_str(), osCode.c_str());
        char **papszResult = nullptr;
        int nRowCount = 0;
        int nColCount = 0;
        int rc = sqlite3_get_table(hDB, osSQL.c_str(), &papszResult,
                                   &nRowCount, &nColCount, nullptr);
        bool bTryDefinition = false;
        if (rc != SQLITE_OK)
        {
            osSQL.Printf("SELECT srid FROM spatial_ref_sys WHERE auth_name = "
                         "'%s' AND auth_srid = '%s'",
                         osName.c_str(), osCode.c_str());
            rc = sqlite3_get_table(hDB, osSQL.c_str(), &papszResult,
                                   &nRowCount, &nColCount, nullptr);
            if (rc != SQLITE_OK)
                bTryDefinition = true;
            else if (nRowCount == 0 && strcmp(osAuthName.c_str(), "EPSG") == 0)
            {
                sqlite3_free_table(papszResult);
                papszResult = nullptr;
                osSQL.Printf("SELECT srid FROM spatial_ref_sys WHERE "
                             "auth_name = 'epsg' AND auth_srid = '%s' LIMIT 2",
                             osCode.c_str());
                rc = sqlite3_get_table(hDB, osSQL.c_str(), &papszResult,
                                       &nRowCount, &nColCount, nullptr);
                if (rc != SQLITE_OK)
                    bTryDefinition = true;
            }
        }
        if (!bTryDefinition && nRowCount == 1)
        {
            const char *pszId = papszResult[1];
            nSRSId = pszId ? atoi(pszId) : m_nUndefinedSRID;
            sqlite3_free_table(papszResult);
            if (nSRSId != m_nUndefinedSRID)
                CacheSRS(nSRSId, CloneTraditional(&oSRS));
            return nSRSId;
        }
        if (papszResult)
            sqlite3_free_table(papszResult);
    }

    // Search by definition.
    char *pszWKT = nullptr;
    if (oSRS.exportToWkt(&pszWKT) != ZEKERR_NONE)
    {
        QOXFree(pszWKT);
        return m_nUndefinedSRID;
    }
    QOXString osWKT(pszWKT);
    QOXFree(pszWKT);

    QOXString osProj4;
    bool bHaveProj4 = false;
    const char *pszWKTCol = GetSpatialRefSysWktColumn();
    QOXString osSQL;
    sqlite3_stmt *hSelectStmt = nullptr;
    int rc = SQLITE_OK;
    if (pszWKTCol)
    {
        osSQL.Printf("SELECT srid FROM spatial_ref_sys WHERE \"%s\" = ? LIMIT 2",
                     SQLEscapeName(pszWKTCol).c_str());
        rc = sqlite3_prepare_v2(hDB, osSQL.c_str(), -1, &hSelectStmt, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_bind_text(hSelectStmt, 1, osWKT.c_str(), -1,
                                   SQLITE_STATIC);
    }
    else
    {
        char *pszProj4 = nullptr;
        if (oSRS.exportToProj4(&pszProj4) != ZEKERR_NONE)
        {
            QOXFree(pszProj4);
            return m_nUndefinedSRID;
        }
        osProj4 = pszProj4;
        QOXFree(pszProj4);
        bHaveProj4 = true;
        osSQL = "SELECT srid FROM spatial_ref_sys WHERE proj4text = ? LIMIT 2";
        rc = sqlite3_prepare_v2(hDB, osSQL.c_str(), -1, &hSelectStmt, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_bind_text(hSelectStmt, 1, osProj4.c_str(), -1,
                                   SQLITE_STATIC);
    }
    if (rc == SQLITE_OK)
        rc = sqlite3_step(hSelectStmt);
    if (rc == SQLITE_ROW)
    {
        nSRSId = sqlite3_column_type(hSelectStmt, 0) == SQLITE_INTEGER
                     ? sqlite3_column_int(hSelectStmt, 0)
                     : m_nUndefinedSRID;
        sqlite3_finalize(hSelectStmt);
        if (nSRSId != m_nUndefinedSRID)
            CacheSRS(nSRSId, CloneTraditional(&oSRS));
        return nSRSId;
    }
    sqlite3_finalize(hSelectStmt);
    if (rc != SQLITE_DONE)
        return m_nUndefinedSRID;

    if (!bHaveProj4)
    {
        char *pszProj4 = nullptr;
        QOXPushErrorHandler(QOXQuietErrorHandler);
        if (oSRS.exportToProj4(&pszProj4) == ZEKERR_NONE && pszProj4)
            osProj4 = pszProj4;
        QOXPopErrorHandler();
        QOXErrorReset();
        QOXFree(pszProj4);
    }

    // A new id: the authority code when it is free, else the maximum + 1.
    if (!osAuthCode.empty())
    {
        osSQL.Printf("SELECT * FROM spatial_ref_sys WHERE auth_srid='%s' "
                     "LIMIT 2",
                     SQLEscapeLiteral(osAuthCode.c_str()).c_str());
        char **papszResult = nullptr;
        int nRowCount = 0;
        int nColCount = 0;
        char *pszErrMsg = nullptr;
        rc = sqlite3_get_table(hDB, osSQL.c_str(), &papszResult, &nRowCount,
                               &nColCount, &pszErrMsg);
        if (rc != SQLITE_OK)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "exec(SELECT '%s' FROM spatial_ref_sys) failed: %s",
                     osAuthCode.c_str(), pszErrMsg ? pszErrMsg : "");
            sqlite3_free(pszErrMsg);
            nRowCount = 0;
        }
        sqlite3_free_table(papszResult);
        if (nRowCount == 0)
        {
            nSRSId = atoi(osAuthCode.c_str());
            if (nSRSId == 0)
            {
                nSRSId = m_nUndefinedSRID;
                if (m_bIsSpatiaLiteDB)
                    osAuthName.clear();
            }
        }
    }
    if (nSRSId == m_nUndefinedSRID)
    {
        char **papszResult = nullptr;
        int nRowCount = 0;
        int nColCount = 0;
        char *pszErrMsg = nullptr;
        rc = sqlite3_get_table(hDB, "SELECT MAX(srid) FROM spatial_ref_sys",
                               &papszResult, &nRowCount, &nColCount,
                               &pszErrMsg);
        if (rc != SQLITE_OK)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "SELECT of the maximum SRS ID failed: %s",
                     pszErrMsg ? pszErrMsg : "");
            sqlite3_free(pszErrMsg);
            return m_nUndefinedSRID;
        }
        if (nRowCount == 0 || papszResult[1] == nullptr)
            nSRSId = 50000;
        else
            nSRSId = atoi(papszResult[1]) + 1;
        sqlite3_free_table(papszResult);
    }

    // Insertion.
    const char *pszName = oSRS.GetAttrValue("PROJCS");
    if (pszName == nullptr)
        pszName = oSRS.GetAttrValue("GEOGCS");
    const QOXString osWKTCol =
        pszWKTCol ? QOXString(QOXSPrintf(", %s", pszWKTCol)) : QOXString();
    const char *pszWKTBind = pszWKTCol ? ", ?" : "";
    std::vector<const char *> apszVals;
    const bool bHasAuth = !osAuthName.empty();
    if (!m_bIsSpatiaLiteDB)
    {
        if (bHasAuth)
        {
            osSQL.Printf("INSERT INTO spatial_ref_sys (srid,srtext,auth_name,"
                         "auth_srid)                      VALUES (%d, ?, ?, ?)",
                         nSRSId);
            apszVals = {osWKT.c_str(), osAuthName.c_str(), osAuthCode.c_str()};
        }
        else
        {
            osSQL.Printf("INSERT INTO spatial_ref_sys (srid,srtext)        "
                         "              VALUES (%d, ?)",
                         nSRSId);
            apszVals = {osWKT.c_str()};
        }
    }
    else
    {
        const char *pszWKTVal = pszWKTCol ? osWKT.c_str() : nullptr;
        if (bHasAuth && pszName)
        {
            osSQL.Printf("INSERT INTO spatial_ref_sys (srid, auth_name, "
                         "auth_srid, ref_sys_name, proj4text%s) VALUES (%d, "
                         "?, ?, ?, ?%s)",
                         osWKTCol.c_str(), nSRSId, pszWKTBind);
            apszVals = {osAuthName.c_str(), osAuthCode.c_str(), pszName,
                        osProj4.c_str(), pszWKTVal};
        }
        else if (bHasAuth)
        {
            osSQL.Printf("INSERT INTO spatial_ref_sys (srid, auth_name, "
                         "auth_srid, proj4text%s) VALUES (%d, ?, ?, ?%s)",
                         osWKTCol.c_str(), nSRSId, pszWKTBind);
            apszVals = {osAuthName.c_str(), osAuthCode.c_str(),
                        osProj4.c_str(), pszWKTVal};
        }
        else if (pszName)
        {
            osSQL.Printf("INSERT INTO spatial_ref_sys (srid, auth_name, "
                         "auth_srid, ref_sys_name, proj4text%s) VALUES (%d, "
                         "'ZEK', %d, ?, ?%s)",
                         osWKTCol.c_str(), nSRSId, nSRSId, pszWKTBind);
            apszVals = {pszName, osProj4.c_str(), pszWKTVal};
        }
        else
        {
            osSQL.Printf("INSERT INTO spatial_ref_sys (srid, auth_name, "
                         "auth_srid, proj4text%s) VALUES (%d, 'ZEK', %d, ?%s)",
                         osWKTCol.c_str(), nSRSId, nSRSId, pszWKTBind);
            apszVals = {osProj4.c_str(), pszWKTVal};
        }
    }

    sqlite3_stmt *hInsertStmt = nullptr;
    rc = sqlite3_prepare_v2(hDB, osSQL.c_str(), -1, &hInsertStmt, nullptr);
    bool bOK = rc == SQLITE_OK && BindTexts(hInsertStmt, apszVals);
    if (bOK)
    {
        rc = sqlite3_step(hInsertStmt);
        bOK = rc == SQLITE_OK || rc == SQLITE_DONE;
    }
    if (!bOK)
    {
        QOXError(QE_Failure, QOXE_Generic, "Unable to insert SRID (%s): %s",
                 osSQL.c_str(), sqlite3_errmsg(hDB));
        sqlite3_finalize(hInsertStmt);
        return 0;
    }
    sqlite3_finalize(hInsertStmt);
    if (nSRSId != m_nUndefinedSRID)
        CacheSRS(nSRSId, CloneTraditional(&oSRS));
    return nSRSId;
}

bool ZEKSQLiteDataSource::FillSpatialRefSysFromEPSG()
{
    if (m_bIsSpatiaLiteDB && HasSpatiaLiteConnection() &&
        SpatiaLiteVersionNumber() > 23)
    {
        // InitSpatialMetadata has filled the table already.
        return true;
    }
    if (SoftStartTransaction() != ZEKERR_NONE)
        return false;

    const char *pszWKTCol = GetSpatialRefSysWktColumn();
    ZEKSpatialReference oSRS;
    bool bOK = true;
    const PJ_TYPE aeTypes[] = {PJ_TYPE_GEOGRAPHIC_2D_CRS,
                               PJ_TYPE_PROJECTED_CRS};
    for (const PJ_TYPE eType : aeTypes)
    {
        if (!bOK)
            break;
        PROJ_STRING_LIST aosCodes = proj_get_codes_from_database(
            ZSRGetThreadProjContext(), "EPSG", eType, true);
        for (int i = 0; bOK && aosCodes && aosCodes[i]; ++i)
        {
            const int nCode = atoi(aosCodes[i]);
            QOXPushErrorHandler(QOXQuietErrorHandler);
            const bool bImported = oSRS.importFromEPSG(nCode) == ZEKERR_NONE;
            char *pszWKT = nullptr;
            char *pszProj4 = nullptr;
            bool bExported = false;
            if (bImported)
            {
                bExported = oSRS.exportToWkt(&pszWKT) == ZEKERR_NONE;
                if (bExported && m_bIsSpatiaLiteDB)
                    bExported = oSRS.exportToProj4(&pszProj4) == ZEKERR_NONE;
            }
            QOXPopErrorHandler();
            QOXErrorReset();
            if (!bExported)
            {
                QOXFree(pszWKT);
                QOXFree(pszProj4);
                continue;
            }

            QOXString osSQL;
            std::vector<const char *> apszVals;
            if (m_bIsSpatiaLiteDB)
            {
                const char *pszName = oSRS.GetAttrValue("PROJCS");
                if (pszName == nullptr)
                    pszName = oSRS.GetAttrValue("GEOGCS");
                if (pszWKTCol && pszName)
                {
                    osSQL.Printf("INSERT INTO spatial_ref_sys (srid, "
                                 "auth_name, auth_srid, ref_sys_name, "
                                 "proj4text, %s) VALUES (%d, 'EPSG', '%d', ?, "
                                 "?, ?)",
                                 pszWKTCol, nCode, nCode);
                    apszVals = {pszName, pszProj4, pszWKT};
                }
                else if (pszWKTCol)
                {
                    osSQL.Printf("INSERT INTO spatial_ref_sys (srid, "
                                 "auth_name, auth_srid, proj4text, %s) VALUES "
                                 "(%d, 'EPSG', '%d', ?, ?)",
                                 pszWKTCol, nCode, nCode);
                    apszVals = {pszProj4, pszWKT};
                }
                else if (pszName)
                {
                    osSQL.Printf("INSERT INTO spatial_ref_sys (srid, "
                                 "auth_name, auth_srid, ref_sys_name, "
                                 "proj4text) VALUES (%d, 'EPSG', '%d', ?, ?)",
                                 nCode, nCode);
                    apszVals = {pszName, pszProj4};
                }
                else
                {
                    osSQL.Printf("INSERT INTO spatial_ref_sys (srid, "
                                 "auth_name, auth_srid, proj4text) VALUES "
                                 "(%d, 'EPSG', '%d', ?)",
                                 nCode, nCode);
                    apszVals = {pszProj4};
                }
            }
            else
            {
                osSQL.Printf("INSERT INTO spatial_ref_sys (srid, auth_name, "
                             "auth_srid, srtext) VALUES (%d, 'EPSG', '%d', ?)",
                             nCode, nCode);
                apszVals = {pszWKT};
            }

            sqlite3_stmt *hStmt = nullptr;
            int rc = sqlite3_prepare_v2(hDB, osSQL.c_str(), -1, &hStmt,
                                        nullptr);
            bool bStepOK = rc == SQLITE_OK && BindTexts(hStmt, apszVals);
            if (bStepOK)
            {
                rc = sqlite3_step(hStmt);
                bStepOK = rc == SQLITE_OK || rc == SQLITE_DONE;
            }
            if (!bStepOK)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Cannot insert %s into spatial_ref_sys : %s",
                         m_bIsSpatiaLiteDB ? pszProj4 : pszWKT,
                         sqlite3_errmsg(hDB));
                bOK = false;
            }
            sqlite3_finalize(hStmt);
            QOXFree(pszWKT);
            QOXFree(pszProj4);
        }
        proj_string_list_destroy(aosCodes);
    }

    if (bOK)
        return SoftCommitTransaction() == ZEKERR_NONE;
    SoftRollbackTransaction();
    return false;
}
