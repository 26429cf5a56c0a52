/*
 * zekgeopackagetablelayer.cpp: one GeoPackage feature table, attribute
 * table or view: its schema loaded lazily from the bookkeeping tables and
 * SQLite's table description, the SELECT feeding the row reader, random
 * reads by FID and the layer metadata.
 */
#include "zek_geopackage.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "voxa_pam.h"

#include <cmath>
#include <cstring>

ZEKGeoPackageTableLayer::ZEKGeoPackageTableLayer(VOXAGeoPackageDataset *poDS,
                                                 const char *pszTableName)
    : ZEKGeoPackageLayer(poDS), m_pszTableName(QOXStrdup(pszTableName))
{
    m_poFeatureDefn = new ZEKFeatureDefn(m_pszTableName);
    SetDescription(m_poFeatureDefn->GetName());
    m_poFeatureDefn->SetGeomType(wkbNone);
    m_poFeatureDefn->Reference();
}

ZEKGeoPackageTableLayer::~ZEKGeoPackageTableLayer()
{
    ZEKGeoPackageTableLayer::SyncToDisk();
    QOXFree(m_pszTableName);
    if (m_poGetFeatureStatement)
        sqlite3_finalize(m_poGetFeatureStatement);
    FinalizeWriteStatements();
}

void ZEKGeoPackageTableLayer::ConfigureFromContents(
    bool bIsInGpkgContents, bool bIsSpatial, const char *pszGeomColName,
    const char *pszGeomType, bool bHasZ, bool bHasM)
{
    m_bIsInGpkgContents = bIsInGpkgContents;
    m_bIsSpatial = bIsSpatial;
    if (pszGeomType)
    {
        const ZEKwkbGeometryType eType =
            GPKGGeometryTypeFromName(pszGeomType, bHasZ, bHasM);
        m_poFeatureDefn->SetGeomType(eType);
        if (eType != wkbNone)
            m_poFeatureDefn->GetGeomFieldDefn(0)->SetName(
                pszGeomColName ? pszGeomColName : "");
    }
}

const char *ZEKGeoPackageTableLayer::GetFIDColumn()
{
    CompleteFeatureDefn();
    return ZEKGeoPackageLayer::GetFIDColumn();
}

const char *ZEKGeoPackageTableLayer::GetGeometryColumn()
{
    if (m_poFeatureDefn->GetGeomFieldCount() > 0)
        return m_poFeatureDefn->GetGeomFieldDefn(0)->GetNameRef();
    return "";
}

/* ------------------------------------------------------------------------ */
/*      Schema                                                              */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKGeoPackageTableLayer::LoadTableSchema()
{
    sqlite3 *hDB = m_poDS->GetDB();
    const auto &oMapNameToType = m_poDS->GetSchemaObjectTypes();

    bool bIsView = false;
    m_bIsTable = false;
    const auto oIterType =
        oMapNameToType.find(QOXString(m_pszTableName).toupper());
    if (oIterType != oMapNameToType.end())
    {
        m_bIsTable = EQUAL(oIterType->second.c_str(), "table");
        bIsView = EQUAL(oIterType->second.c_str(), "view");
    }
    if (!m_bIsTable && !bIsView)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Table or view '%s' does not exist", m_pszTableName);
        return ZEKERR_FAILURE;
    }

    if (m_poDS->HasGPKGZEKContents())
    {
        const std::string osInsert = QOXString(QOXSPrintf(
                                                   "trigger_insert_feature_"
                                                   "count_%s",
                                                   m_pszTableName))
                                         .toupper();
        const std::string osDelete = QOXString(QOXSPrintf(
                                                   "trigger_delete_feature_"
                                                   "count_%s",
                                                   m_pszTableName))
                                         .toupper();
        if (oMapNameToType.count(osInsert) && oMapNameToType.count(osDelete))
            m_bZEKFeatureCountTriggersEnabled = true;
        else if (m_bIsTable)
            QOXDebug("GPKG", "Insert/delete feature_count triggers missing on %s",
                     m_pszTableName);
    }

    bool bHasPreexistingSingleGeomColumn =
        m_poFeatureDefn->GetGeomFieldCount() == 1;
    std::string osGeomColumnName;
    std::string osGeomColsType;
    bool bHasZ = false;
    bool bHasM = false;
    bool bExtentValid = false;
    ZEKEnvelope oExtent;

    if (m_bIsInGpkgContents)
    {
        const auto &oContents = m_poDS->GetContentsRows();
        const auto oIter = oContents.find(QOXString(m_pszTableName).toupper());
        if (oIter == oContents.end())
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "layer '%s' is not registered in gpkg_contents",
                     m_pszTableName);
            return ZEKERR_FAILURE;
        }
        const auto &oRow = oIter->second;
        if (!oRow.osIdentifier.empty() && oRow.osIdentifier != m_pszTableName)
            VOXAMajorObject::SetMetadataItem("IDENTIFIER",
                                             oRow.osIdentifier.c_str());
        if (!oRow.osDescription.empty())
            VOXAMajorObject::SetMetadataItem("DESCRIPTION",
                                             oRow.osDescription.c_str());

        if (m_poDS->HasGPKGZEKContents())
        {
            auto oResult = SQLQuery(
                hDB, QOXSPrintf("SELECT feature_count FROM gpkg_zek_contents "
                                "WHERE table_name = '%s' LIMIT 2",
                                SQLEscapeLiteral(m_pszTableName).c_str()));
            if (oResult && oResult->RowCount() == 0)
                oResult = SQLQuery(
                    hDB, QOXSPrintf("SELECT feature_count FROM "
                                    "gpkg_zek_contents WHERE lower(table_name) "
                                    "= lower('%s') LIMIT 2",
                                    SQLEscapeLiteral(m_pszTableName).c_str()));
            if (oResult && oResult->RowCount() == 1 &&
                oResult->GetValue(0, 0) != nullptr)
                m_nTotalFeatureCount =
                    std::strtoll(oResult->GetValue(0, 0), nullptr, 10);
        }

        if (m_bIsSpatial)
        {
            if (!oRow.osMinX.empty() && !oRow.osMinY.empty() &&
                !oRow.osMaxX.empty() && !oRow.osMaxY.empty())
            {
                oExtent.MinX = QOXAtof(oRow.osMinX.c_str());
                oExtent.MinY = QOXAtof(oRow.osMinY.c_str());
                oExtent.MaxX = QOXAtof(oRow.osMaxX.c_str());
                oExtent.MaxY = QOXAtof(oRow.osMaxY.c_str());
                bExtentValid = oExtent.MinX <= oExtent.MaxX &&
                               oExtent.MinY <= oExtent.MaxY;
            }

            auto oResult = SQLQuery(
                hDB, QOXSPrintf("SELECT table_name, column_name, "
                                "geometry_type_name, srs_id, z, m FROM "
                                "gpkg_geometry_columns WHERE table_name = "
                                "'%s' LIMIT 2",
                                SQLEscapeLiteral(m_pszTableName).c_str()));
            if (oResult && oResult->RowCount() == 0)
                oResult = SQLQuery(
                    hDB, QOXSPrintf("SELECT table_name, column_name, "
                                    "geometry_type_name, srs_id, z, m FROM "
                                    "gpkg_geometry_columns WHERE "
                                    "lower(table_name) = lower('%s') LIMIT 2",
                                    SQLEscapeLiteral(m_pszTableName).c_str()));
            if (!oResult)
                return ZEKERR_FAILURE;
            if (oResult->RowCount() != 1)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "layer '%s' is not registered in "
                         "gpkg_geometry_columns",
                         m_pszTableName);
                return ZEKERR_FAILURE;
            }
            if (oResult->GetValue(1, 0))
                osGeomColumnName = oResult->GetValue(1, 0);
            if (oResult->GetValue(2, 0))
                osGeomColsType = oResult->GetValue(2, 0);
            m_iSrs = oResult->GetValueAsInteger(3, 0);
            m_nZFlag = oResult->GetValueAsInteger(4, 0);
            m_nMFlag = oResult->GetValueAsInteger(5, 0);
            if (!(EQUAL(osGeomColsType.c_str(), "GEOMETRY") && m_nZFlag == 2))
            {
                bHasZ = m_nZFlag != 0;
                bHasM = m_nMFlag != 0;
            }
        }
    }

    std::set<std::string> oSetUniqueCols;
    if (m_bIsTable)
        oSetUniqueCols = SQLListUniqueColumnsUpper(hDB, m_pszTableName);

    auto oResultTable = SQLQuery(
        hDB, QOXSPrintf("pragma table_info('%s')",
                        SQLEscapeLiteral(m_pszTableName).c_str()));
    if (!oResultTable)
        return ZEKERR_FAILURE;
    if (oResultTable->RowCount() == 0)
    {
        QOXError(QE_Failure, QOXE_Generic, "Cannot find table %s",
                 m_pszTableName);
        return ZEKERR_FAILURE;
    }

    int nCountPKIDColumns = 0;
    for (int iRecord = 0; iRecord < oResultTable->RowCount(); iRecord++)
    {
        const char *pszPK = oResultTable->GetValue(5, iRecord);
        if (pszPK && atoi(pszPK) > 0)
            nCountPKIDColumns++;
    }
    if (nCountPKIDColumns > 1)
        QOXDebug("GPKG",
                 "For table %s, multiple columns make the primary key. "
                 "Ignoring them",
                 m_pszTableName);

    for (int iRecord = 0; iRecord < oResultTable->RowCount(); iRecord++)
    {
        const char *pszName = oResultTable->GetValue(1, iRecord);
        const char *pszTypeIn = oResultTable->GetValue(2, iRecord);
        std::string osType(pszTypeIn ? pszTypeIn : "");
        const bool bNotNull = oResultTable->GetValueAsInteger(3, iRecord) != 0;
        const char *pszDefault = oResultTable->GetValue(4, iRecord);
        const char *pszPK = oResultTable->GetValue(5, iRecord);
        const bool bIsPK = pszPK && atoi(pszPK) > 0;
        if (pszName == nullptr)
            continue;

        ZEKFieldSubType eSubType = ZFSTNone;
        int nMaxWidth = 0;
        int nType = GPKG_NO_FIELD_TYPE;
        if (!(bIsView && osType.empty()))
            nType = GPKGFieldTypeFromName(osType.c_str(), eSubType, nMaxWidth);

        if (!osType.empty() && !EQUAL(pszName, "OGC_FID") &&
            (EQUAL(osGeomColumnName.c_str(), pszName) ||
             (nType == GPKG_NO_FIELD_TYPE && !osGeomColsType.empty())))
        {
            ZEKwkbGeometryType eGeomType = wkbUnknown;
            if (nType == GPKG_NO_FIELD_TYPE)
                eGeomType =
                    GPKGGeometryTypeFromName(osType.c_str(), bHasZ, bHasM);
            if (eGeomType == wkbNone)
            {
                QOXError(QE_Warning, QOXE_Generic,
                         "geometry column '%s' of type '%s' ignored", pszName,
                         osType.c_str());
                continue;
            }
            const ZEKwkbGeometryType eGeomTypeGeomCols =
                GPKGGeometryTypeFromName(osGeomColsType.c_str(), bHasZ, bHasM);
            if (ZEK_GT_Flatten(eGeomType) != wkbUnknown &&
                eGeomType != eGeomTypeGeomCols)
            {
                QOXError(QE_Warning, QOXE_Generic,
                         "geometry column type in '%s.%s' is not consistent "
                         "with type in gpkg_geometry_columns",
                         m_pszTableName, pszName);
            }
            else if (ZEK_GT_Flatten(eGeomType) == wkbUnknown)
                eGeomType = eGeomTypeGeomCols;

            if (bHasPreexistingSingleGeomColumn)
            {
                // The field made from the listing stays as it is; a second
                // geometry column is illegal all the same.
                bHasPreexistingSingleGeomColumn = false;
            }
            else
            {
                if (m_poFeatureDefn->GetGeomFieldCount() > 0)
                {
                    QOXError(QE_Failure, QOXE_Generic,
                             "table '%s' has multiple geometry fields? not "
                             "legal in gpkg",
                             m_pszTableName);
                    return ZEKERR_FAILURE;
                }
                ZEKGeomFieldDefn oGeomField(pszName, eGeomType);
                m_poFeatureDefn->AddGeomFieldDefn(&oGeomField);
            }
            ZEKGeomFieldDefn *poGeomField = m_poFeatureDefn->GetGeomFieldDefn(0);
            if (bNotNull)
                poGeomField->SetNullable(FALSE);
            ZEKSpatialReference *poSRS =
                m_poDS->GetSpatialRefFromSrsId(m_iSrs, false);
            if (poSRS)
            {
                poGeomField->SetSpatialRef(poSRS);
                poSRS->Release();
            }
            continue;
        }

        if (nType == GPKG_NO_FIELD_TYPE)
        {
            QOXDebug("GPKG",
                     "For table %s, unrecognized type name %s for column %s. "
                     "Using string type",
                     m_pszTableName, osType.c_str(), pszName);
            nType = ZFTString;
        }
        const ZEKFieldType eType = static_cast<ZEKFieldType>(nType);
        if (bIsPK && nCountPKIDColumns == 1 &&
            (eType == ZFTInteger || eType == ZFTInteger64))
        {
            QOXFree(m_pszFidColumn);
            m_pszFidColumn = QOXStrdup(pszName);
            continue;
        }

        ZEKFieldDefn oField(pszName, eType);
        oField.SetSubType(eSubType);
        oField.SetWidth(nMaxWidth > 0 ? nMaxWidth : 0);
        if (bNotNull)
            oField.SetNullable(FALSE);
        if (oSetUniqueCols.count(QOXString(pszName).toupper()))
            oField.SetUnique(TRUE);

        if (pszDefault != nullptr)
        {
            std::string osDefault(pszDefault);
            int nYear = 0, nMonth = 0, nDay = 0, nHour = 0, nMinute = 0;
            float fSecond = 0.0f;
            if (eType == ZFTString && !EQUAL(pszDefault, "NULL") &&
                !STARTS_WITH_CI(pszDefault, "CURRENT_") &&
                pszDefault[0] != '\'' && pszDefault[0] != '(' &&
                QOXGetValueType(pszDefault) == QOX_VT_STRING)
            {
                char *pszEscaped =
                    QOXEscapeString(pszDefault, -1, QOXES_SQL_LITERAL);
                osDefault = std::string("'") + pszEscaped + "'";
                VUQFree(pszEscaped);
            }
            else if (eType == ZFTDateTime &&
                     sscanf(pszDefault, "'%d-%d-%dT%d:%d:%fZ'", &nYear,
                            &nMonth, &nDay, &nHour, &nMinute, &fSecond) == 6)
            {
                // sscanf's %f honours the locale; reread the seconds.
                const char *pszSecond = strrchr(pszDefault, ':');
                const double dfSecond = pszSecond ? QOXAtof(pszSecond + 1) : 0;
                if (strchr(pszDefault, '.') != nullptr)
                    osDefault = QOXSPrintf("'%04d/%02d/%02d %02d:%02d:%06.3f'",
                                           nYear, nMonth, nDay, nHour, nMinute,
                                           dfSecond);
                else
                    osDefault = QOXSPrintf("'%04d/%02d/%02d %02d:%02d:%02d'",
                                           nYear, nMonth, nDay, nHour, nMinute,
                                           static_cast<int>(dfSecond + 0.5));
            }
            else if ((eType == ZFTDate || eType == ZFTDateTime) &&
                     !EQUAL(pszDefault, "NULL") &&
                     !STARTS_WITH_CI(pszDefault, "CURRENT_") &&
                     pszDefault[0] != '\'' && pszDefault[0] != '(' &&
                     !(pszDefault[0] >= '0' && pszDefault[0] <= '9') &&
                     QOXGetValueType(pszDefault) == QOX_VT_STRING)
            {
                osDefault = std::string("(") + pszDefault + ")";
                if (EQUAL(osDefault.c_str(),
                          "(strftime('%Y-%m-%dT%H:%M:%fZ','now'))"))
                    osDefault = "CURRENT_TIMESTAMP";
            }
            oField.SetDefault(osDefault.c_str());
        }
        m_poFeatureDefn->AddFieldDefn(&oField);
    }

    if (m_pszFidColumn == nullptr)
        QOXDebug("GPKG", "no integer primary key defined for table '%s'",
                 m_pszTableName);

    if (bExtentValid)
        m_poExtent = std::make_unique<ZEKEnvelope>(oExtent);

    if (m_poDS->HasDataColumnsTable())
    {
        auto oResult = SQLQuery(
            hDB, QOXSPrintf("SELECT column_name, mime_type, constraint_name "
                            "FROM gpkg_data_columns WHERE table_name = '%s'",
                            SQLEscapeLiteral(m_pszTableName).c_str()));
        for (int i = 0; oResult && i < oResult->RowCount(); ++i)
        {
            const char *pszColumn = oResult->GetValue(0, i);
            if (pszColumn == nullptr)
                continue;
            const int iField = m_poFeatureDefn->GetFieldIndex(pszColumn);
            if (iField < 0)
                continue;
            const char *pszMimeType = oResult->GetValue(1, i);
            const char *pszConstraint = oResult->GetValue(2, i);
            ZEKFieldDefn *poField = m_poFeatureDefn->GetFieldDefn(iField);
            if (pszMimeType && EQUAL(pszMimeType, "application/json"))
            {
                if (poField->GetType() == ZFTString)
                    poField->SetSubType(ZFSTJSON);
            }
            else if (pszConstraint)
                poField->SetDomainName(pszConstraint);
        }
    }

    BuildSelectColumns();
    WarnUnsupportedExtensions();
    DetectViewKeyAndIndex();
    return ZEKERR_NONE;
}

void ZEKGeoPackageTableLayer::WarnUnsupportedExtensions()
{
    const auto &oMap = m_poDS->GetUnsupportedExtensions();
    const auto oIter = oMap.find(QOXString(m_pszTableName).toupper());
    if (oIter == oMap.end())
        return;
    const bool bUpdate = m_poDS->GetUpdate();
    for (const auto &oExt : oIter->second)
    {
        const char *pszScope = oExt.osScope.c_str();
        if (bUpdate && EQUAL(pszScope, "write-only"))
            QOXError(QE_Warning, QOXE_Generic,
                     "Layer %s relies on the '%s' (%s) extension that should "
                     "be implemented for safe write-support, but is not "
                     "currently. Update of that layer are strongly "
                     "discouraged to avoid corruption.",
                     GetName(), oExt.osExtensionName.c_str(),
                     oExt.osDefinition.c_str());
        else if (bUpdate && EQUAL(pszScope, "read-write"))
            QOXError(QE_Warning, QOXE_Generic,
                     "Layer %s relies on the '%s' (%s) extension that should "
                     "be implemented in order to read/write it safely, but is "
                     "not currently. Some data may be missing while reading "
                     "that layer, and updates are strongly discouraged.",
                     GetName(), oExt.osExtensionName.c_str(),
                     oExt.osDefinition.c_str());
        else if (!bUpdate && EQUAL(pszScope, "read-write"))
            QOXError(QE_Warning, QOXE_Generic,
                     "Layer %s relies on the '%s' (%s) extension that should "
                     "be implemented in order to read it safely, but is not "
                     "currently. Some data may be missing while reading that "
                     "layer.",
                     GetName(), oExt.osExtensionName.c_str(),
                     oExt.osDefinition.c_str());
    }
}

void ZEKGeoPackageTableLayer::DetectViewKeyAndIndex()
{
    if (m_bIsTable)
        return;
    sqlite3 *hDB = m_poDS->GetDB();
    sqlite3_stmt *hStmt = nullptr;
    const std::string osSQL = QOXSPrintf(
        "SELECT * FROM \"%s\"", SQLEscapeName(m_pszTableName).c_str());
    if (sqlite3_prepare_v2(hDB, osSQL.c_str(), -1, &hStmt, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(hStmt) == SQLITE_ROW)
    {
        ZEKGeoPackageTableLayer *poUnderlying = nullptr;
        const int nCols = sqlite3_column_count(hStmt);
        for (int iCol = 0; iCol < nCols; ++iCol)
        {
            const std::string osColName =
                SQLUnescape(sqlite3_column_name(hStmt, iCol));
            const char *pszTableName = sqlite3_column_table_name(hStmt, iCol);
            const char *pszOriginName = sqlite3_column_origin_name(hStmt, iCol);
            if ((EQUAL(osColName.c_str(), "OGC_FID") &&
                 (pszOriginName == nullptr || osColName != pszOriginName)) ||
                (iCol == 0 &&
                 sqlite3_column_type(hStmt, iCol) == SQLITE_INTEGER))
            {
                QOXFree(m_pszFidColumn);
                m_pszFidColumn = QOXStrdup(osColName.c_str());
                const int iField =
                    m_poFeatureDefn->GetFieldIndex(osColName.c_str());
                if (iField >= 0)
                    m_poFeatureDefn->DeleteFieldDefn(iField);
            }
            else if (pszTableName != nullptr && pszOriginName != nullptr &&
                     m_poFeatureDefn->GetGeomFieldCount() > 0 &&
                     EQUAL(osColName.c_str(), GetGeometryColumn()))
            {
                const int iLayer = m_poDS->FindLayerIndex(pszTableName);
                if (iLayer >= 0)
                {
                    auto poLayer = static_cast<ZEKGeoPackageTableLayer *>(
                        m_poDS->GetLayer(iLayer));
                    if (poLayer != this &&
                        EQUAL(pszOriginName, poLayer->GetGeometryColumn()))
                        poUnderlying = poLayer;
                }
            }
        }
        if (poUnderlying != nullptr && poUnderlying->HasSpatialIndex())
        {
            for (int iCol = 0; iCol < nCols; ++iCol)
            {
                const char *pszTableName =
                    sqlite3_column_table_name(hStmt, iCol);
                const char *pszOriginName =
                    sqlite3_column_origin_name(hStmt, iCol);
                if (pszTableName && pszOriginName &&
                    EQUAL(pszTableName, poUnderlying->GetName()) &&
                    EQUAL(pszOriginName, poUnderlying->GetFIDColumn()))
                {
                    m_nHasSpatialIndex = 1;
                    m_osRTreeName = poUnderlying->GetRTreeName();
                    m_osFIDForRTree =
                        SQLUnescape(sqlite3_column_name(hStmt, iCol));
                    break;
                }
            }
        }
    }
    sqlite3_finalize(hStmt);
    BuildSelectColumns();
}

ZEKErrorCode ZEKGeoPackageTableLayer::BuildSelectColumns()
{
    m_anFieldOrdinals.assign(
        static_cast<size_t>(m_poFeatureDefn->GetFieldCount()), -1);
    std::string osColumns;
    int nColOffset = 0;
    m_iFIDCol = -1;
    m_iGeomCol = -1;
    if (m_bIsTable || m_pszFidColumn != nullptr)
    {
        if (m_pszFidColumn)
            osColumns += "m.\"" + std::string(SQLEscapeName(m_pszFidColumn)) +
                         "\"";
        else
            osColumns += "m._rowid_";
        m_iFIDCol = 0;
        nColOffset++;
    }
    if (m_poFeatureDefn->GetGeomFieldCount() > 0)
    {
        if (!osColumns.empty())
            osColumns += ", ";
        osColumns +=
            "m.\"" +
            std::string(SQLEscapeName(
                m_poFeatureDefn->GetGeomFieldDefn(0)->GetNameRef())) +
            "\"";
        m_iGeomCol = nColOffset;
        nColOffset++;
    }
    for (int i = 0; i < m_poFeatureDefn->GetFieldCount(); i++)
    {
        if (!osColumns.empty())
            osColumns += ", ";
        osColumns +=
            "m.\"" +
            std::string(SQLEscapeName(
                m_poFeatureDefn->GetFieldDefn(i)->GetNameRef())) +
            "\"";
        m_anFieldOrdinals[static_cast<size_t>(i)] = nColOffset + i;
    }
    m_osColumns = osColumns;
    return ZEKERR_NONE;
}

/* ------------------------------------------------------------------------ */
/*      Reading                                                             */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKGeoPackageTableLayer::ResetStatement()
{
    FinalizeStatement();
    if (m_bDeferredCreation && RunDeferredCreation() != ZEKERR_NONE)
        return ZEKERR_FAILURE;
    if (m_poSpatialFilter != nullptr)
    {
        if (m_bDeferredSpatialIndexCreation)
        {
            CreateSpatialIndex();
            BuildWhereClause();
        }
        if (!FinishBulkRTreeUpdate())
            return ZEKERR_FAILURE;
    }

    std::string osSQL;
    if (!m_soFilter.empty())
    {
        osSQL = QOXSPrintf("SELECT %s FROM \"%s\" m WHERE %s",
                           m_osColumns.c_str(),
                           SQLEscapeName(m_pszTableName).c_str(),
                           m_soFilter.c_str());
        if (m_poSpatialFilter != nullptr &&
            (m_pszAttrFilterText == nullptr) && HasSpatialIndex())
        {
            ZEKEnvelope sEnvelope;
            m_poSpatialFilter->getEnvelope(&sEnvelope);
            const bool bUseSpatialIndex =
                !(m_poExtent && sEnvelope.MinX <= m_poExtent->MinX &&
                  sEnvelope.MinY <= m_poExtent->MinY &&
                  sEnvelope.MaxX >= m_poExtent->MaxX &&
                  sEnvelope.MaxY >= m_poExtent->MaxY);
            if (bUseSpatialIndex && !std::isinf(sEnvelope.MinX) &&
                !std::isinf(sEnvelope.MinY) && !std::isinf(sEnvelope.MaxX) &&
                !std::isinf(sEnvelope.MaxY))
            {
                osSQL = QOXSPrintf(
                    "SELECT %s FROM \"%s\" m JOIN \"%s\" r ON m.\"%s\" = r.id "
                    "WHERE r.maxx >= %.12f AND r.minx <= %.12f AND r.maxy >= "
                    "%.12f AND r.miny <= %.12f",
                    m_osColumns.c_str(), SQLEscapeName(m_pszTableName).c_str(),
                    SQLEscapeName(m_osRTreeName.c_str()).c_str(),
                    SQLEscapeName(m_osFIDForRTree.c_str()).c_str(),
                    sEnvelope.MinX - 1e-11, sEnvelope.MaxX + 1e-11,
                    sEnvelope.MinY - 1e-11, sEnvelope.MaxY + 1e-11);
            }
        }
    }
    else
        osSQL = QOXSPrintf("SELECT %s FROM \"%s\" m", m_osColumns.c_str(),
                           SQLEscapeName(m_pszTableName).c_str());

    QOXDebug("GPKG", "ResetStatement(%s)", osSQL.c_str());
    if (sqlite3_prepare_v2(m_poDS->GetDB(), osSQL.c_str(), -1,
                           &m_poQueryStatement, nullptr) != SQLITE_OK)
    {
        sqlite3_finalize(m_poQueryStatement);
        m_poQueryStatement = nullptr;
        QOXError(QE_Failure, QOXE_Generic, "failed to prepare SQL: %s",
                 osSQL.c_str());
        return ZEKERR_FAILURE;
    }
    return ZEKERR_NONE;
}

void ZEKGeoPackageTableLayer::ResetReading()
{
    ZEKGeoPackageLayer::ResetReading();
    if (m_poGetFeatureStatement)
    {
        sqlite3_finalize(m_poGetFeatureStatement);
        m_poGetFeatureStatement = nullptr;
    }
    FinalizeWriteStatements();
    BuildSelectColumns();
}

ZEKFeature *ZEKGeoPackageTableLayer::GetNextFeature()
{
    CompleteFeatureDefn();
    ZEKFeature *poFeature = ZEKGeoPackageLayer::GetNextFeature();
    if (poFeature && m_iFIDAsRegularColumnIndex >= 0)
        poFeature->SetField(m_iFIDAsRegularColumnIndex,
                            static_cast<int64_t>(poFeature->GetFID()));
    return poFeature;
}

ZEKFeature *ZEKGeoPackageTableLayer::GetFeature(VIntBig nFID)
{
    CompleteFeatureDefn();
    if (m_bDeferredCreation && RunDeferredCreation() != ZEKERR_NONE)
        return nullptr;
    if (m_pszFidColumn == nullptr)
        return ZEKLayer::GetFeature(nFID);

    if (m_poGetFeatureStatement == nullptr)
    {
        const std::string osSQL = QOXSPrintf(
            "SELECT %s FROM \"%s\" m WHERE \"%s\" = ?", m_osColumns.c_str(),
            SQLEscapeName(m_pszTableName).c_str(),
            SQLEscapeName(m_pszFidColumn).c_str());
        if (sqlite3_prepare_v2(m_poDS->GetDB(), osSQL.c_str(), -1,
                               &m_poGetFeatureStatement,
                               nullptr) != SQLITE_OK)
        {
            sqlite3_finalize(m_poGetFeatureStatement);
            m_poGetFeatureStatement = nullptr;
            QOXError(QE_Failure, QOXE_Generic, "failed to prepare SQL: %s",
                     osSQL.c_str());
            return nullptr;
        }
    }

    sqlite3_bind_int64(m_poGetFeatureStatement, 1, nFID);
    const int rc = sqlite3_step(m_poGetFeatureStatement);
    ZEKFeature *poFeature = nullptr;
    if (rc == SQLITE_ROW)
    {
        poFeature = TranslateRowToFeature(m_poGetFeatureStatement);
        if (m_iFIDAsRegularColumnIndex >= 0)
            poFeature->SetField(m_iFIDAsRegularColumnIndex,
                                static_cast<int64_t>(poFeature->GetFID()));
    }
    sqlite3_reset(m_poGetFeatureStatement);
    sqlite3_clear_bindings(m_poGetFeatureStatement);
    return poFeature;
}

/* ------------------------------------------------------------------------ */
/*      Metadata                                                            */
/* ------------------------------------------------------------------------ */

char **ZEKGeoPackageTableLayer::GetMetadata(const char *pszDomain)
{
    CompleteFeatureDefn();
    sqlite3 *hDB = m_poDS->GetDB();
    if (!m_bHasTriedDetectingFID64 && m_pszFidColumn != nullptr)
    {
        m_bHasTriedDetectingFID64 = true;
        ZEKErrorCode eErr = ZEKERR_NONE;
        QOXPushErrorHandler(QOXQuietErrorHandler);
        VIntBig nMaxId = SQLGetInteger64(
            hDB,
            QOXSPrintf("SELECT seq FROM sqlite_sequence WHERE name = '%s'",
                       SQLEscapeLiteral(m_pszTableName).c_str()),
            &eErr);
        QOXPopErrorHandler();
        if (eErr != ZEKERR_NONE)
        {
            QOXErrorReset();
            nMaxId = SQLGetInteger64(
                hDB,
                QOXSPrintf("SELECT MAX(\"%s\") FROM \"%s\"",
                           SQLEscapeName(m_pszFidColumn).c_str(),
                           SQLEscapeName(m_pszTableName).c_str()),
                nullptr);
        }
        if (nMaxId > 2147483647)
            VOXAMajorObject::SetMetadataItem("ZLMD_FID64", "YES");
    }

    if (!m_bHasReadMetadataFromStorage)
    {
        m_bHasReadMetadataFromStorage = true;
        if (!m_poDS->HasMetadataTables())
            return VOXAMajorObject::GetMetadata(pszDomain);
        auto oResult = SQLQuery(
            hDB, QOXSPrintf("SELECT md.metadata, md.md_standard_uri, "
                            "md.mime_type FROM gpkg_metadata md JOIN "
                            "gpkg_metadata_reference mdr ON (md.id = "
                            "mdr.md_file_id ) WHERE lower(mdr.table_name) = "
                            "lower('%s') ORDER BY md.id LIMIT 1000",
                            SQLEscapeLiteral(m_pszTableName).c_str()));
        if (oResult)
        {
            char **papszMetadata =
                QSLDuplicate(VOXAMajorObject::GetMetadata(""));
            for (int i = 0; i < oResult->RowCount(); ++i)
            {
                const char *pszMetadata = oResult->GetValue(0, i);
                const char *pszURI = oResult->GetValue(1, i);
                const char *pszMimeType = oResult->GetValue(2, i);
                if (!pszMetadata || !pszURI || !pszMimeType)
                    continue;
                if (EQUAL(pszURI, GPKG_METADATA_STANDARD_URI) &&
                    EQUAL(pszMimeType, "text/xml"))
                {
                    QOXXMLNode *psXMLNode = QOXParseXMLString(pszMetadata);
                    if (psXMLNode)
                    {
                        VOXAMultiDomainMetadata oLocalMDMD;
                        oLocalMDMD.XMLInit(psXMLNode, FALSE);
                        papszMetadata = QSLMerge(papszMetadata,
                                                 oLocalMDMD.GetMetadata(""));
                        QSLConstList papszDomainList =
                            oLocalMDMD.GetDomainList();
                        for (int j = 0; papszDomainList &&
                                        papszDomainList[j];
                             ++j)
                        {
                            if (!EQUAL(papszDomainList[j], ""))
                                VOXAMajorObject::SetMetadata(
                                    oLocalMDMD.GetMetadata(papszDomainList[j]),
                                    papszDomainList[j]);
                        }
                        QOXDestroyXMLNode(psXMLNode);
                    }
                }
            }
            VOXAMajorObject::SetMetadata(papszMetadata, "");
            QSLDestroy(papszMetadata);

            int nIdx = 1;
            for (int i = 0; i < oResult->RowCount(); ++i)
            {
                const char *pszMetadata = oResult->GetValue(0, i);
                const char *pszURI = oResult->GetValue(1, i);
                const char *pszMimeType = oResult->GetValue(2, i);
                if (!pszMetadata || !pszURI || !pszMimeType)
                    continue;
                if (EQUAL(pszURI, GPKG_METADATA_STANDARD_URI) &&
                    (EQUAL(pszMimeType, "text/xml") ||
                     (EQUAL(pszMimeType, "text/plain") &&
                      STARTS_WITH_CI(pszMetadata, "coordinate_epoch="))))
                    continue;
                VOXAMajorObject::SetMetadataItem(
                    QOXSPrintf("GPKG_METADATA_ITEM_%d", nIdx), pszMetadata);
                nIdx++;
            }
        }
    }
    return VOXAMajorObject::GetMetadata(pszDomain);
}

const char *ZEKGeoPackageTableLayer::GetMetadataItem(const char *pszName,
                                                     const char *pszDomain)
{
    return QSLFetchNameValue(GetMetadata(pszDomain), pszName);
}

char **ZEKGeoPackageTableLayer::GetMetadataDomainList()
{
    GetMetadata("");
    return VOXAMajorObject::GetMetadataDomainList();
}
