/*
 * zekgeopackageschema.cpp: schema changes of a GeoPackage table layer:
 * adding attribute columns and the geometry column, altering, deleting and
 * reordering columns, renaming the table, and the layer metadata setters;
 * every change keeps the bookkeeping tables, the triggers, the indexes and
 * the R-tree consistent. Where SQLite cannot alter a column in place the
 * table is rebuilt through a temporary table.
 */
#include "zek_geopackage.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "zek_date.h"

#include <cstring>

bool ZEKGeoPackageTableLayer::CheckWritableTable(const char *pszOperation)
{
    if (!m_poDS->GetUpdate())
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "%s : unsupported operation on a read-only datasource.",
                 pszOperation);
        return false;
    }
    if (!m_bIsTable)
    {
        QOXError(QE_Failure, QOXE_Generic, "Layer %s is not a table",
                 m_pszTableName);
        return false;
    }
    return true;
}

std::string ZEKGeoPackageTableLayer::BuildCopyColumnList(
    const std::vector<const ZEKFieldDefn *> &apoFields)
{
    std::string osList;
    auto Add = [&osList](const char *pszName)
    {
        if (!osList.empty())
            osList += ", ";
        osList += GPKGSQLPrintf("\"%w\"", pszName);
    };
    if (m_pszFidColumn)
        Add(m_pszFidColumn);
    if (GetGeomType() != wkbNone)
        Add(m_poFeatureDefn->GetGeomFieldCount() > 0
                ? m_poFeatureDefn->GetGeomFieldDefn(0)->GetNameRef()
                : "");
    for (const ZEKFieldDefn *poField : apoFields)
        Add(poField->GetNameRef());
    return osList;
}

ZEKErrorCode
ZEKGeoPackageTableLayer::RebuildTable(const std::string &osColumnDefs,
                                      const std::string &osCopyList)
{
    sqlite3 *hDB = m_poDS->GetDB();
    auto oTriggers = SQLQuery(
        hDB, GPKGSQLPrintf("SELECT sql FROM sqlite_master WHERE type IN "
                           "('trigger','index') AND "
                           "lower(tbl_name)=lower('%q') LIMIT 10000",
                           m_pszTableName)
                 .c_str());
    if (!oTriggers)
        return ZEKERR_FAILURE;
    ZEKErrorCode eErr = SQLRunCommand(
        hDB, GPKGSQLPrintf("CREATE TABLE \"%w_zek_tmp\" (%s)", m_pszTableName,
                           osColumnDefs.c_str())
                 .c_str());
    if (eErr == ZEKERR_NONE)
        eErr = SQLRunCommand(
            hDB, GPKGSQLPrintf("INSERT INTO \"%w_zek_tmp\" SELECT %s FROM "
                               "\"%w\"",
                               m_pszTableName, osCopyList.c_str(),
                               m_pszTableName)
                     .c_str());
    if (eErr == ZEKERR_NONE)
        eErr = SQLRunCommand(
            hDB, GPKGSQLPrintf("DROP TABLE \"%w\"", m_pszTableName).c_str());
    if (eErr == ZEKERR_NONE)
        eErr = SQLRunCommand(
            hDB, GPKGSQLPrintf("ALTER TABLE \"%w_zek_tmp\" RENAME TO \"%w\"",
                               m_pszTableName, m_pszTableName)
                     .c_str());
    for (int i = 0; eErr == ZEKERR_NONE && i < oTriggers->RowCount(); ++i)
    {
        const char *pszSQL = oTriggers->GetValue(0, i);
        if (pszSQL != nullptr && pszSQL[0] != '\0')
            eErr = SQLRunCommand(hDB, pszSQL);
    }
    return eErr;
}

/* ------------------------------------------------------------------------ */
/*      CreateField / CreateGeomField                                       */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKGeoPackageTableLayer::CreateField(ZEKFieldDefn *poField,
                                                  int /* bApproxOK */)
{
    CompleteFeatureDefn();
    if (!CheckWritableTable("CreateField"))
        return ZEKERR_FAILURE;

    ZEKFieldDefn oFieldDefn(poField);
    int nMaxWidth = 0;
    if (m_bPreservePrecision && poField->GetType() == ZFTString)
        nMaxWidth = poField->GetWidth();
    else
        oFieldDefn.SetWidth(0);
    oFieldDefn.SetPrecision(0);

    const bool bIsFIDName = m_pszFidColumn != nullptr &&
                            EQUAL(poField->GetNameRef(), m_pszFidColumn);
    if (bIsFIDName && poField->GetType() != ZFTInteger &&
        poField->GetType() != ZFTInteger64 &&
        !(poField->GetType() == ZFTReal && poField->GetWidth() == 20 &&
          poField->GetPrecision() == 0))
    {
        QOXError(QE_Failure, QOXE_Generic, "Wrong field type for %s",
                 poField->GetNameRef());
        return ZEKERR_FAILURE;
    }

    sqlite3 *hDB = m_poDS->GetDB();
    if (!m_bDeferredCreation)
    {
        std::string osCommand = QOXSPrintf(
            "ALTER TABLE \"%s\" ADD COLUMN \"%s\" %s",
            SQLEscapeName(m_pszTableName).c_str(),
            SQLEscapeName(poField->GetNameRef()).c_str(),
            GPKGFieldTypeName(poField->GetType(), poField->GetSubType(),
                              nMaxWidth));
        if (!poField->IsNullable())
            osCommand += " NOT NULL";
        if (poField->IsUnique())
            osCommand += " UNIQUE";
        const char *pszDefault = poField->GetDefault();
        if (pszDefault != nullptr && !poField->IsDefaultDriverSpecific())
        {
            osCommand += " DEFAULT ";
            int nYear = 0, nMonth = 0, nDay = 0, nHour = 0, nMinute = 0;
            float fSecond = 0.0f;
            if (poField->GetType() == ZFTDateTime &&
                sscanf(pszDefault, "'%d/%d/%d %d:%d:%f'", &nYear, &nMonth,
                       &nDay, &nHour, &nMinute, &fSecond) == 6)
            {
                // sscanf's %f depends on the locale: read the seconds again.
                const char *pszSecond = strrchr(pszDefault, ':');
                const double dfSecond = pszSecond ? QOXAtof(pszSecond + 1) : 0;
                if (strchr(pszDefault, '.') != nullptr)
                    osCommand += QOXSPrintf(
                        "'%04d-%02d-%02dT%02d:%02d:%06.3fZ'", nYear, nMonth,
                        nDay, nHour, nMinute, dfSecond);
                else
                    osCommand += QOXSPrintf(
                        "'%04d-%02d-%02dT%02d:%02d:%02dZ'", nYear, nMonth,
                        nDay, nHour, nMinute,
                        static_cast<int>(dfSecond + 0.5));
            }
            else
                osCommand += pszDefault;
        }
        else if (!poField->IsNullable())
            osCommand += " DEFAULT ''";

        const ZEKErrorCode eErr = SQLRunCommand(hDB, osCommand.c_str());
        if (eErr != ZEKERR_NONE)
            return eErr;
        if (!InsertDataColumnsRow(poField))
            return ZEKERR_FAILURE;
    }

    m_poFeatureDefn->AddFieldDefn(&oFieldDefn);
    if (bIsFIDName)
        m_iFIDAsRegularColumnIndex = m_poFeatureDefn->GetFieldCount() - 1;
    if (!m_bDeferredCreation)
        ResetReading();
    else
        BuildSelectColumns();
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKGeoPackageTableLayer::CreateGeomField(ZEKGeomFieldDefn *poField,
                                                      int /* bApproxOK */)
{
    CompleteFeatureDefn();
    if (!CheckWritableTable("CreateGeomField"))
        return ZEKERR_FAILURE;
    if (m_poFeatureDefn->GetGeomFieldCount() == 1)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Cannot create more than on geometry field in GeoPackage");
        return ZEKERR_FAILURE;
    }
    const ZEKwkbGeometryType eType = poField->GetType();
    if (eType == wkbNone)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Cannot create geometry field of type wkbNone");
        return ZEKERR_FAILURE;
    }

    ZEKGeomFieldDefn oGeomField(poField);
    const ZEKSpatialReference *poSRSIn = poField->GetSpatialRef();
    if (poSRSIn)
    {
        ZEKSpatialReference *poSRS = poSRSIn->Clone();
        poSRS->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
        oGeomField.SetSpatialRef(poSRS);
        poSRS->Release();
    }
    if (EQUAL(oGeomField.GetNameRef(), ""))
        oGeomField.SetName("geom");
    if (oGeomField.GetSpatialRef())
        m_iSrs = m_poDS->GetOrAddSrsId(oGeomField.GetSpatialRef());

    if (!m_bDeferredCreation)
    {
        const std::string osSQL = GPKGSQLPrintf(
            "ALTER TABLE \"%w\" ADD COLUMN \"%w\" %s%s;UPDATE gpkg_contents "
            "SET data_type = 'features' WHERE lower(table_name) = lower('%q')",
            m_pszTableName, oGeomField.GetNameRef(),
            VOXAGeoPackageDataset::GetGeometryTypeName(eType),
            !oGeomField.IsNullable() ? " NOT NULL DEFAULT ''" : "",
            m_pszTableName);
        const ZEKErrorCode eErr = SQLRunCommand(m_poDS->GetDB(), osSQL.c_str());
        if (eErr != ZEKERR_NONE)
            return eErr;
    }

    m_poFeatureDefn->AddGeomFieldDefn(&oGeomField);
    m_bIsSpatial = true;
    ZEKErrorCode eErr = ZEKERR_NONE;
    if (!m_bDeferredCreation)
    {
        eErr = InsertGeometryColumnsRow();
        if (eErr == ZEKERR_NONE)
            ResetReading();
    }
    else
        BuildSelectColumns();
    return eErr;
}

/* ------------------------------------------------------------------------ */
/*      ReorderFields / DeleteField                                         */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKGeoPackageTableLayer::ReorderFields(int *panMap)
{
    CompleteFeatureDefn();
    if (!CheckWritableTable("ReorderFields"))
        return ZEKERR_FAILURE;
    const int nFieldCount = m_poFeatureDefn->GetFieldCount();
    if (nFieldCount == 0)
        return ZEKERR_NONE;
    ZEKErrorCode eErr = ZEKCheckPermutation(panMap, nFieldCount);
    if (eErr != ZEKERR_NONE)
        return eErr;

    ResetReading();
    RunDeferredCreation();
    if (!FinishBulkRTreeUpdate())
        return ZEKERR_FAILURE;
    m_poDS->ResetReadingAllLayers();

    std::vector<const ZEKFieldDefn *> apoFields;
    for (int i = 0; i < nFieldCount; ++i)
        apoFields.push_back(m_poFeatureDefn->GetFieldDefn(panMap[i]));
    const std::string osCopyList = BuildCopyColumnList(apoFields);
    const std::string osColumnDefs = BuildColumnDefinitions(apoFields);

    if (m_poDS->SoftStartTransaction() != ZEKERR_NONE)
        return ZEKERR_FAILURE;
    eErr = RebuildTable(osColumnDefs, osCopyList);
    if (eErr != ZEKERR_NONE)
    {
        m_poDS->SoftRollbackTransaction();
        return eErr;
    }
    eErr = m_poDS->SoftCommitTransaction();
    if (eErr == ZEKERR_NONE)
    {
        // The FID mirror keeps pointing at the same field.
        const int iOldFIDAsRegular = m_iFIDAsRegularColumnIndex;
        eErr = m_poFeatureDefn->ReorderFieldDefns(panMap);
        if (eErr == ZEKERR_NONE && iOldFIDAsRegular >= 0)
        {
            for (int i = 0; i < nFieldCount; ++i)
            {
                if (panMap[i] == iOldFIDAsRegular)
                    m_iFIDAsRegularColumnIndex = i;
            }
        }
    }
    ResetReading();
    return eErr;
}

ZEKErrorCode ZEKGeoPackageTableLayer::DeleteField(int iFieldToDelete)
{
    CompleteFeatureDefn();
    if (!CheckWritableTable("DeleteField"))
        return ZEKERR_FAILURE;
    if (iFieldToDelete < 0 ||
        iFieldToDelete >= m_poFeatureDefn->GetFieldCount())
    {
        QOXError(QE_Failure, QOXE_Unsupported, "Invalid field index");
        return ZEKERR_FAILURE;
    }

    ResetReading();
    RunDeferredCreation();
    if (!FinishBulkRTreeUpdate())
        return ZEKERR_FAILURE;
    const std::string osFieldName =
        m_poFeatureDefn->GetFieldDefn(iFieldToDelete)->GetNameRef();
    const char *pszField = osFieldName.c_str();
    m_poDS->ResetReadingAllLayers();

    if (m_poDS->SoftStartTransaction() != ZEKERR_NONE)
        return ZEKERR_FAILURE;

    sqlite3 *hDB = m_poDS->GetDB();
    ZEKErrorCode eErr = SQLRunCommand(
        hDB, QOXSPrintf("ALTER TABLE \"%s\" DROP COLUMN \"%s\"",
                        SQLEscapeName(m_pszTableName).c_str(),
                        SQLEscapeName(pszField).c_str()));
    if (eErr == ZEKERR_NONE && m_poDS->HasExtensionsTable())
        eErr = SQLRunCommand(
            hDB, GPKGSQLPrintf("DELETE FROM gpkg_extensions WHERE "
                               "lower(table_name) = lower('%q') AND "
                               "lower(column_name) = lower('%q')",
                               m_pszTableName, pszField)
                     .c_str());
    if (eErr == ZEKERR_NONE && m_poDS->HasDataColumnsTable())
        eErr = SQLRunCommand(
            hDB, GPKGSQLPrintf("DELETE FROM gpkg_data_columns WHERE "
                               "lower(table_name) = lower('%q') AND "
                               "lower(column_name) = lower('%q')",
                               m_pszTableName, pszField)
                     .c_str());
    if (eErr == ZEKERR_NONE && m_poDS->HasMetadataTables())
    {
        eErr = SQLRunCommand(
            hDB,
            GPKGSQLPrintf(
                "DELETE FROM gpkg_metadata WHERE id IN (SELECT DISTINCT "
                "md_file_id FROM gpkg_metadata_reference WHERE "
                "lower(table_name) = lower('%q') AND lower(column_name) = "
                "lower('%q') AND md_parent_id is NULL) AND id NOT IN (SELECT "
                "DISTINCT md_file_id FROM gpkg_metadata_reference WHERE "
                "md_file_id IN (SELECT DISTINCT md_file_id FROM "
                "gpkg_metadata_reference WHERE lower(table_name) = "
                "lower('%q') AND lower(column_name) = lower('%q') AND "
                "md_parent_id is NULL) AND (lower(table_name) <> lower('%q') "
                "OR column_name IS NULL OR lower(column_name) <> "
                "lower('%q')))",
                m_pszTableName, pszField, m_pszTableName, pszField,
                m_pszTableName, pszField)
                .c_str());
        if (eErr == ZEKERR_NONE)
            eErr = SQLRunCommand(
                hDB, GPKGSQLPrintf("DELETE FROM gpkg_metadata_reference WHERE "
                                   "lower(table_name) = lower('%q') AND "
                                   "lower(column_name) = lower('%q')",
                                   m_pszTableName, pszField)
                         .c_str());
    }
    if (eErr == ZEKERR_NONE &&
        SQLGetInteger(hDB, "PRAGMA foreign_keys", nullptr) != 0)
    {
        QOXDebug("GPKG", "Running PRAGMA foreign_key_check");
        eErr = m_poDS->PragmaCheck("foreign_key_check", "", 0);
    }

    if (eErr != ZEKERR_NONE)
    {
        m_poDS->SoftRollbackTransaction();
        return eErr;
    }
    eErr = m_poDS->SoftCommitTransaction();
    if (eErr != ZEKERR_NONE)
        return eErr;
    eErr = m_poFeatureDefn->DeleteFieldDefn(iFieldToDelete);
    if (eErr == ZEKERR_NONE)
    {
        if (m_iFIDAsRegularColumnIndex == iFieldToDelete)
            m_iFIDAsRegularColumnIndex = -1;
        else if (m_iFIDAsRegularColumnIndex > iFieldToDelete)
            m_iFIDAsRegularColumnIndex--;
    }
    ResetReading();
    return eErr;
}

/* ------------------------------------------------------------------------ */
/*      AlterFieldDefn                                                      */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKGeoPackageTableLayer::AlterFieldDefn(
    int iFieldToAlter, ZEKFieldDefn *poNewFieldDefn, int nFlagsIn)
{
    constexpr int ALTER_NAME = 1;
    constexpr int ALTER_TYPE = 2;
    constexpr int ALTER_WIDTH_PRECISION = 4;
    constexpr int ALTER_NULLABLE = 8;
    constexpr int ALTER_DEFAULT = 16;
    constexpr int ALTER_UNIQUE = 32;
    constexpr int ALTER_DOMAIN = 64;

    CompleteFeatureDefn();
    if (!CheckWritableTable("AlterFieldDefn"))
        return ZEKERR_FAILURE;
    if (iFieldToAlter < 0 || iFieldToAlter >= m_poFeatureDefn->GetFieldCount())
    {
        QOXError(QE_Failure, QOXE_Unsupported, "Invalid field index");
        return ZEKERR_FAILURE;
    }

    ResetReading();
    RunDeferredCreation();
    if (!FinishBulkRTreeUpdate())
        return ZEKERR_FAILURE;

    const ZEKFieldDefn *poFieldDefnToAlter =
        m_poFeatureDefn->GetFieldDefn(iFieldToAlter);
    const std::string osOldColName = poFieldDefnToAlter->GetNameRef();
    const std::string osNewColName = (nFlagsIn & ALTER_NAME)
                                         ? poNewFieldDefn->GetNameRef()
                                         : osOldColName;
    const bool bRenameCol =
        (nFlagsIn & ALTER_NAME) && osNewColName != osOldColName;
    if (bRenameCol)
    {
        if ((m_pszFidColumn && osNewColName == m_pszFidColumn) ||
            (GetGeomType() != wkbNone &&
             m_poFeatureDefn->GetGeomFieldCount() > 0 &&
             osNewColName ==
                 m_poFeatureDefn->GetGeomFieldDefn(0)->GetNameRef()) ||
            m_poFeatureDefn->GetFieldIndex(osNewColName.c_str()) >= 0)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Field name %s is already used for another field",
                     osNewColName.c_str());
            return ZEKERR_FAILURE;
        }
    }

    ZEKFieldDefn oTmpFieldDefn(poFieldDefnToAlter);
    int nActualFlags = 0;
    if (bRenameCol)
    {
        nActualFlags |= ALTER_NAME;
        oTmpFieldDefn.SetName(osNewColName.c_str());
    }
    if ((nFlagsIn & ALTER_TYPE) &&
        (poFieldDefnToAlter->GetType() != poNewFieldDefn->GetType() ||
         poFieldDefnToAlter->GetSubType() != poNewFieldDefn->GetSubType()))
    {
        nActualFlags |= ALTER_TYPE;
        oTmpFieldDefn.SetSubType(ZFSTNone);
        oTmpFieldDefn.SetType(poNewFieldDefn->GetType());
        oTmpFieldDefn.SetSubType(poNewFieldDefn->GetSubType());
    }
    if ((nFlagsIn & ALTER_WIDTH_PRECISION) &&
        (poFieldDefnToAlter->GetWidth() != poNewFieldDefn->GetWidth() ||
         poFieldDefnToAlter->GetPrecision() != poNewFieldDefn->GetPrecision()))
    {
        nActualFlags |= ALTER_WIDTH_PRECISION;
        oTmpFieldDefn.SetWidth(poNewFieldDefn->GetWidth() < 0
                                   ? 0
                                   : poNewFieldDefn->GetWidth());
        oTmpFieldDefn.SetPrecision(poNewFieldDefn->GetPrecision());
    }
    if ((nFlagsIn & ALTER_NULLABLE) &&
        poFieldDefnToAlter->IsNullable() != poNewFieldDefn->IsNullable())
    {
        nActualFlags |= ALTER_NULLABLE;
        oTmpFieldDefn.SetNullable(poNewFieldDefn->IsNullable());
    }
    const char *pszOldDefault = poFieldDefnToAlter->GetDefault();
    const char *pszNewDefault = poNewFieldDefn->GetDefault();
    if ((nFlagsIn & ALTER_DEFAULT) &&
        (pszOldDefault != nullptr || pszNewDefault != nullptr) &&
        (pszOldDefault == nullptr || pszNewDefault == nullptr ||
         strcmp(pszOldDefault, pszNewDefault) != 0))
    {
        nActualFlags |= ALTER_DEFAULT;
        oTmpFieldDefn.SetDefault(pszNewDefault);
    }
    if ((nFlagsIn & ALTER_UNIQUE) &&
        poFieldDefnToAlter->IsUnique() != poNewFieldDefn->IsUnique())
    {
        nActualFlags |= ALTER_UNIQUE;
        oTmpFieldDefn.SetUnique(poNewFieldDefn->IsUnique());
    }
    if ((nFlagsIn & ALTER_DOMAIN) &&
        poFieldDefnToAlter->GetDomainName() != poNewFieldDefn->GetDomainName())
    {
        nActualFlags |= ALTER_DOMAIN;
        oTmpFieldDefn.SetDomainName(poNewFieldDefn->GetDomainName());
    }

    const bool bUseFastMethod =
        m_poDS->GetSoftTransactionLevel() == 0 &&
        (nActualFlags & (ALTER_NULLABLE | ALTER_UNIQUE)) == 0 &&
        nActualFlags != ALTER_NAME;

    std::vector<const ZEKFieldDefn *> apoNewFields;
    std::vector<const ZEKFieldDefn *> apoOldFields;
    for (int i = 0; i < m_poFeatureDefn->GetFieldCount(); ++i)
    {
        if (i == m_iFIDAsRegularColumnIndex)
            continue;
        apoOldFields.push_back(m_poFeatureDefn->GetFieldDefn(i));
        apoNewFields.push_back(i == iFieldToAlter
                                   ? &oTmpFieldDefn
                                   : m_poFeatureDefn->GetFieldDefn(i));
    }
    const std::string osColumnDefs = BuildColumnDefinitions(apoNewFields);

    m_poDS->ResetReadingAllLayers();
    if (m_poDS->SoftStartTransaction() != ZEKERR_NONE)
        return ZEKERR_FAILURE;

    sqlite3 *hDB = m_poDS->GetDB();
    ZEKErrorCode eErr = ZEKERR_NONE;
    std::unique_ptr<SQLQueryResult> oDroppedObjects;
    if (nActualFlags == ALTER_NAME)
    {
        QOXDebug("GPKG", "Running ALTER TABLE RENAME COLUMN");
        eErr = SQLRunCommand(
            hDB, QOXSPrintf("ALTER TABLE \"%s\" RENAME COLUMN \"%s\" TO \"%s\"",
                            SQLEscapeName(m_pszTableName).c_str(),
                            SQLEscapeName(osOldColName.c_str()).c_str(),
                            SQLEscapeName(osNewColName.c_str()).c_str()));
    }
    else if (nActualFlags != 0)
    {
        if (bRenameCol)
        {
            oDroppedObjects = SQLQuery(
                hDB,
                GPKGSQLPrintf("SELECT name, type, sql FROM sqlite_master "
                              "WHERE type IN ('trigger','index') AND "
                              "lower(tbl_name)=lower('%q') AND sql LIKE "
                              "'%%%q%%' LIMIT 10000",
                              m_pszTableName,
                              SQLEscapeName(osOldColName.c_str()).c_str())
                    .c_str());
            if (!oDroppedObjects)
                eErr = ZEKERR_FAILURE;
            for (int i = 0; oDroppedObjects && i < oDroppedObjects->RowCount();
                 ++i)
            {
                const char *pszName = oDroppedObjects->GetValue(0, i);
                const char *pszType = oDroppedObjects->GetValue(1, i);
                if (pszName && pszType)
                    eErr = SQLRunCommand(
                        hDB, GPKGSQLPrintf("DROP %s \"%w\"", pszType, pszName)
                                 .c_str());
            }
        }
        if (eErr == ZEKERR_NONE && bUseFastMethod)
        {
            const int nSchemaVersion =
                SQLGetInteger(hDB, "PRAGMA schema_version", nullptr);
            eErr = m_poDS->PragmaCheck("writable_schema=ON", "", 0);
            if (eErr == ZEKERR_NONE)
            {
                const std::string osNewTableSQL =
                    GPKGSQLPrintf("CREATE TABLE \"%w\" (%s)", m_pszTableName,
                                  osColumnDefs.c_str());
                eErr = SQLRunCommand(
                    hDB, GPKGSQLPrintf("UPDATE sqlite_master SET sql='%q' "
                                       "WHERE type='table' AND name='%q'",
                                       osNewTableSQL.c_str(), m_pszTableName)
                             .c_str());
            }
            if (eErr == ZEKERR_NONE)
                eErr = SQLRunCommand(hDB, QOXSPrintf("PRAGMA schema_version = %d",
                                                     nSchemaVersion + 1));
            if (eErr == ZEKERR_NONE)
                eErr = m_poDS->PragmaCheck("writable_schema=OFF", "", 0);
        }
        else if (eErr == ZEKERR_NONE)
        {
            eErr = RebuildTable(osColumnDefs, BuildCopyColumnList(apoOldFields));
        }
    }

    if (eErr == ZEKERR_NONE && bRenameCol)
    {
        const char *pszNew = osNewColName.c_str();
        const char *pszOld = osOldColName.c_str();
        if (m_poDS->HasExtensionsTable())
            eErr = SQLRunCommand(
                hDB, GPKGSQLPrintf("UPDATE gpkg_extensions SET column_name = "
                                   "'%q' WHERE lower(table_name) = lower('%q') "
                                   "AND lower(column_name) = lower('%q')",
                                   pszNew, m_pszTableName, pszOld)
                         .c_str());
        if (eErr == ZEKERR_NONE && m_poDS->HasDataColumnsTable())
            eErr = SQLRunCommand(
                hDB, GPKGSQLPrintf("UPDATE gpkg_data_columns SET column_name = "
                                   "'%q' WHERE lower(table_name) = lower('%q') "
                                   "AND lower(column_name) = lower('%q')",
                                   pszNew, m_pszTableName, pszOld)
                         .c_str());
        if (eErr == ZEKERR_NONE && m_poDS->HasMetadataTables())
            eErr = SQLRunCommand(
                hDB, GPKGSQLPrintf("UPDATE gpkg_metadata_reference SET "
                                   "column_name = '%q' WHERE lower(table_name) "
                                   "= lower('%q') AND lower(column_name) = "
                                   "lower('%q')",
                                   pszNew, m_pszTableName, pszOld)
                         .c_str());
    }

    if (eErr == ZEKERR_NONE)
    {
        if (QOXTestBool(QOXGetConfigOption("ZEK_GPKG_INTEGRITY_CHECK", "NO")))
        {
            QOXDebug("GPKG", "Running PRAGMA integrity_check");
            eErr = m_poDS->PragmaCheck("integrity_check", "ok", 1);
        }
        else if (SQLGetInteger(hDB, "PRAGMA foreign_keys", nullptr) != 0)
        {
            QOXDebug("GPKG", "Running PRAGMA foreign_key_check");
            eErr = m_poDS->PragmaCheck("foreign_key_check", "", 0);
        }
    }

    if (eErr != ZEKERR_NONE)
    {
        m_poDS->SoftRollbackTransaction();
        return eErr;
    }
    eErr = m_poDS->SoftCommitTransaction();
    if (eErr != ZEKERR_NONE)
        return eErr;
    if (bUseFastMethod && nActualFlags != 0 && !m_poDS->ReopenDatabase())
    {
        QOXError(QE_Failure, QOXE_Generic, "Cannot reopen database");
        return ZEKERR_FAILURE;
    }

    if (oDroppedObjects)
    {
        hDB = m_poDS->GetDB();
        for (int i = 0; eErr == ZEKERR_NONE && i < oDroppedObjects->RowCount();
             ++i)
        {
            const char *pszType = oDroppedObjects->GetValue(1, i);
            const char *pszSQL = oDroppedObjects->GetValue(2, i);
            if (pszType == nullptr || pszSQL == nullptr ||
                !EQUAL(pszType, "index"))
                continue;
            char **papszTokens = SQLTokenize(pszSQL);
            if (QSLCount(papszTokens) == 8 &&
                EQUAL(papszTokens[0], "CREATE") &&
                EQUAL(papszTokens[1], "INDEX") && EQUAL(papszTokens[3], "ON") &&
                EQUAL(papszTokens[5], "(") && EQUAL(papszTokens[7], ")"))
            {
                const std::string osSQL =
                    std::string("CREATE INDEX ") + papszTokens[2] + " ON " +
                    papszTokens[4] + "(\"" +
                    std::string(SQLEscapeName(osNewColName.c_str())) + "\")";
                eErr = SQLRunCommand(hDB, osSQL.c_str());
            }
            QSLDestroy(papszTokens);
        }
    }

    if (eErr == ZEKERR_NONE)
    {
        ZEKFieldDefn *poFieldDefn =
            m_poFeatureDefn->GetFieldDefn(iFieldToAlter);
        bool bDeleteDataColumn = false;
        bool bAddDataColumn = false;
        if (nActualFlags & ALTER_TYPE)
        {
            if (poFieldDefn->GetSubType() == ZFSTJSON &&
                oTmpFieldDefn.GetSubType() == ZFSTNone)
                bDeleteDataColumn = true;
            else if (poFieldDefn->GetSubType() == ZFSTNone &&
                     oTmpFieldDefn.GetType() == ZFTString &&
                     oTmpFieldDefn.GetSubType() == ZFSTJSON)
                bAddDataColumn = true;
            poFieldDefn->SetSubType(ZFSTNone);
            poFieldDefn->SetType(oTmpFieldDefn.GetType());
            poFieldDefn->SetSubType(oTmpFieldDefn.GetSubType());
        }
        if (nActualFlags & ALTER_NAME)
            poFieldDefn->SetName(oTmpFieldDefn.GetNameRef());
        if (nActualFlags & ALTER_WIDTH_PRECISION)
        {
            poFieldDefn->SetWidth(oTmpFieldDefn.GetWidth());
            poFieldDefn->SetPrecision(oTmpFieldDefn.GetPrecision());
        }
        if (nActualFlags & ALTER_NULLABLE)
            poFieldDefn->SetNullable(oTmpFieldDefn.IsNullable());
        if (nActualFlags & ALTER_DEFAULT)
            poFieldDefn->SetDefault(oTmpFieldDefn.GetDefault());
        if (nActualFlags & ALTER_UNIQUE)
            poFieldDefn->SetUnique(oTmpFieldDefn.IsUnique());
        if (nActualFlags & ALTER_DOMAIN)
        {
            if (!poFieldDefn->GetDomainName().empty())
                bDeleteDataColumn = true;
            if (!oTmpFieldDefn.GetDomainName().empty())
                bAddDataColumn = true;
            poFieldDefn->SetDomainName(oTmpFieldDefn.GetDomainName());
        }
        if (bDeleteDataColumn)
            SQLRunCommand(m_poDS->GetDB(),
                          GPKGSQLPrintf("DELETE FROM gpkg_data_columns WHERE "
                                        "lower(table_name) = lower('%q') AND "
                                        "lower(column_name) = lower('%q')",
                                        m_pszTableName,
                                        poFieldDefn->GetNameRef())
                              .c_str());
        if (bAddDataColumn && !InsertDataColumnsRow(poFieldDefn))
            eErr = ZEKERR_FAILURE;
    }
    ResetReading();
    return eErr;
}

/* ------------------------------------------------------------------------ */
/*      Rename                                                              */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKGeoPackageTableLayer::Rename(const char *pszDstTableName)
{
    CompleteFeatureDefn();
    if (!CheckWritableTable("Rename"))
        return ZEKERR_FAILURE;
    ResetReading();
    SyncToDisk();

    sqlite3 *hDB = m_poDS->GetDB();
    if (SQLGetInteger(hDB,
                      GPKGSQLPrintf("SELECT 1 FROM sqlite_master WHERE "
                                    "lower(name) = lower('%q') AND type IN "
                                    "('table', 'view')",
                                    pszDstTableName)
                          .c_str(),
                      nullptr) == 1)
    {
        QOXError(QE_Failure, QOXE_Generic, "Table %s already exists",
                 pszDstTableName);
        return ZEKERR_FAILURE;
    }

    if (m_poDS->SoftStartTransaction() != ZEKERR_NONE)
        return ZEKERR_FAILURE;
    RemoveFeatureCountTriggers(false);

    const char *pszOld = m_pszTableName;
    const char *pszNew = pszDstTableName;
    std::string osSQL = GPKGSQLPrintf(
        "UPDATE gpkg_geometry_columns SET table_name = '%q' WHERE "
        "lower(table_name )= lower('%q');",
        pszNew, pszOld);
    osSQL += GPKGSQLPrintf("UPDATE gpkg_contents SET identifier = '%q' WHERE "
                           "lower(table_name) = lower('%q') AND identifier = "
                           "'%q';",
                           pszNew, pszOld, pszOld);
    osSQL += GPKGSQLPrintf("UPDATE gpkg_contents SET table_name = '%q' WHERE "
                           "lower(table_name )= lower('%q');",
                           pszNew, pszOld);
    if (m_poDS->HasExtensionsTable())
        osSQL += GPKGSQLPrintf("UPDATE gpkg_extensions SET table_name = '%q' "
                               "WHERE lower(table_name )= lower('%q');",
                               pszNew, pszOld);
    if (m_poDS->HasMetadataTables())
        osSQL += GPKGSQLPrintf("UPDATE gpkg_metadata_reference SET table_name "
                               "= '%q' WHERE lower(table_name )= lower('%q');",
                               pszNew, pszOld);
    if (m_poDS->HasDataColumnsTable())
        osSQL += GPKGSQLPrintf("UPDATE gpkg_data_columns SET table_name = '%q' "
                               "WHERE lower(table_name )= lower('%q');",
                               pszNew, pszOld);
    if (m_poDS->HasGPKGZEKContents())
        osSQL += GPKGSQLPrintf("UPDATE gpkg_zek_contents SET table_name = "
                               "'%q' WHERE lower(table_name )= lower('%q');",
                               pszNew, pszOld);
    osSQL += GPKGSQLPrintf("ALTER TABLE \"%w\" RENAME TO \"%w\"", pszOld,
                           pszNew);

    const bool bHasSpatialIndex = HasSpatialIndex();
    std::string osNewRTreeName;
    if (bHasSpatialIndex)
    {
        osNewRTreeName = std::string("rtree_") + pszNew + "_" +
                         m_poFeatureDefn->GetGeomFieldDefn(0)->GetNameRef();
        osSQL += ";";
        osSQL += BuildDropRTreeTriggersSQL();
        osSQL += GPKGSQLPrintf("ALTER TABLE \"%w\" RENAME TO \"%w\";",
                               m_osRTreeName.c_str(), osNewRTreeName.c_str());
        osSQL += BuildRTreeTriggersSQL(pszNew);
    }

    ZEKErrorCode eErr = SQLRunCommand(hDB, osSQL.c_str());
    if (eErr == ZEKERR_NONE)
        eErr = m_poDS->PragmaCheck("foreign_key_check", "", 0);
    if (eErr != ZEKERR_NONE)
    {
        m_poDS->SoftRollbackTransaction();
        // The rollback restored the triggers the removal dropped.
        if (m_bAddZEKFeatureCountTriggers)
        {
            m_bAddZEKFeatureCountTriggers = false;
            m_bZEKFeatureCountTriggersEnabled = true;
        }
        return eErr;
    }

    InstallFeatureCountTriggers(pszNew);
    eErr = m_poDS->SoftCommitTransaction();
    if (eErr != ZEKERR_NONE)
        return eErr;

    m_poDS->ForgetTableName(pszOld);
    QOXFree(m_pszTableName);
    m_pszTableName = QOXStrdup(pszNew);
    if (bHasSpatialIndex)
    {
        m_poDS->ForgetTableName(m_osRTreeName.c_str());
        m_osRTreeName = osNewRTreeName;
    }
    SetDescription(m_pszTableName);
    m_poFeatureDefn->SetName(m_pszTableName);
    ResetReading();
    return ZEKERR_NONE;
}

/* ------------------------------------------------------------------------ */
/*      Metadata setters                                                    */
/* ------------------------------------------------------------------------ */

QOXErr ZEKGeoPackageTableLayer::SetMetadata(QSLConstList papszMetadata,
                                            const char *pszDomain)
{
    GetMetadata("");
    const QOXErr eErr = VOXAMajorObject::SetMetadata(papszMetadata, pszDomain);
    m_poDS->SetMetadataDirty();
    if (pszDomain == nullptr || pszDomain[0] == '\0')
    {
        if (!m_osIdentifierLCO.empty())
            VOXAMajorObject::SetMetadataItem("IDENTIFIER",
                                             m_osIdentifierLCO.c_str());
        if (!m_osDescriptionLCO.empty())
            VOXAMajorObject::SetMetadataItem("DESCRIPTION",
                                             m_osDescriptionLCO.c_str());
    }
    return eErr;
}

QOXErr ZEKGeoPackageTableLayer::SetMetadataItem(const char *pszName,
                                                const char *pszValue,
                                                const char *pszDomain)
{
    GetMetadata("");
    if ((pszDomain == nullptr || pszDomain[0] == '\0') &&
        ((EQUAL(pszName, "IDENTIFIER") && !m_osIdentifierLCO.empty()) ||
         (EQUAL(pszName, "DESCRIPTION") && !m_osDescriptionLCO.empty())))
        return QE_None;
    m_poDS->SetMetadataDirty();
    return VOXAMajorObject::SetMetadataItem(pszName, pszValue, pszDomain);
}
