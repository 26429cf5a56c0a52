/*
 * zekgeopackagelayer.cpp: the GeoPackage layer base: steps its prepared
 * statement and turns each row into a feature (FID, geometry from a
 * GeoPackage or SpatiaLite blob, typed attributes with date checks).
 */
#include "zek_geopackage.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "zek_date.h"

#include <algorithm>
#include <cstring>

ZEKGeoPackageLayer::ZEKGeoPackageLayer(VOXAGeoPackageDataset *poDS)
    : m_poDS(poDS)
{
}

ZEKGeoPackageLayer::~ZEKGeoPackageLayer()
{
    QOXFree(m_pszFidColumn);
    FinalizeStatement();
    if (m_poFeatureDefn)
        m_poFeatureDefn->Release();
}

void ZEKGeoPackageLayer::FinalizeStatement()
{
    if (m_poQueryStatement)
    {
        QOXDebug("GPKG", "finalize %p", m_poQueryStatement);
        sqlite3_finalize(m_poQueryStatement);
        m_poQueryStatement = nullptr;
    }
}

void ZEKGeoPackageLayer::ResetReading()
{
    FinalizeStatement();
    m_iNextShapeId = 0;
    m_bEOF = false;
}

const char *ZEKGeoPackageLayer::GetFIDColumn()
{
    return m_pszFidColumn ? m_pszFidColumn : "";
}

int ZEKGeoPackageLayer::TestCapability(const char *pszCap)
{
    return EQUAL(pszCap, "IgnoreFields") || EQUAL(pszCap, "StringsAsUTF8");
}

ZEKFeature *ZEKGeoPackageLayer::GetNextFeature()
{
    if (m_bEOF)
        return nullptr;
    if (m_poQueryStatement == nullptr)
    {
        ResetStatement();
        if (m_poQueryStatement == nullptr)
            return nullptr;
    }

    int rc = SQLITE_ROW;
    while (true)
    {
        if (m_bDoStep)
        {
            rc = sqlite3_step(m_poQueryStatement);
            if (rc != SQLITE_ROW)
                break;
        }
        else
            m_bDoStep = true;

        ZEKFeature *poFeature = TranslateRowToFeature(m_poQueryStatement);
        if ((m_poSpatialFilter == nullptr ||
             FilterGeometry(poFeature->GetGeomFieldRef(m_iFilterGeomField))) &&
            (m_poAttrFilter == nullptr || m_poAttrFilter->Evaluate(poFeature)))
            return poFeature;
        delete poFeature;
    }

    if (rc != SQLITE_DONE)
    {
        sqlite3_reset(m_poQueryStatement);
        QOXError(QE_Failure, QOXE_Generic,
                 "In GetNextRawFeature(): sqlite3_step() : %s",
                 sqlite3_errmsg(m_poDS->GetDB()));
    }
    FinalizeStatement();
    m_bEOF = true;
    return nullptr;
}

ZEKFeature *ZEKGeoPackageLayer::TranslateRowToFeature(sqlite3_stmt *hStmt)
{
    ZEKFeature *poFeature = new ZEKFeature(m_poFeatureDefn);

    if (m_iFIDCol >= 0)
    {
        poFeature->SetFID(sqlite3_column_int64(hStmt, m_iFIDCol));
        if (m_pszFidColumn == nullptr && poFeature->GetFID() == 0)
            poFeature->SetFID(m_iNextShapeId);
    }
    else
        poFeature->SetFID(m_iNextShapeId);
    m_iNextShapeId++;
    m_nFeaturesReadCount++;

    if (m_iGeomCol >= 0 && m_poFeatureDefn->GetGeomFieldCount() > 0 &&
        !m_poFeatureDefn->GetGeomFieldDefn(0)->IsIgnored() &&
        sqlite3_column_type(hStmt, m_iGeomCol) != SQLITE_NULL)
    {
        ZEKSpatialReference *poSrs = const_cast<ZEKSpatialReference *>(
            m_poFeatureDefn->GetGeomFieldDefn(0)->GetSpatialRef());
        const int nBytes = sqlite3_column_bytes(hStmt, m_iGeomCol);
        const uint8_t *pabyBlob =
            static_cast<const uint8_t *>(sqlite3_column_blob(hStmt, m_iGeomCol));
        ZEKGeometry *poGeom = nullptr;
        if (pabyBlob != nullptr)
        {
            poGeom = GPKGGeometryFromBlob(pabyBlob, static_cast<size_t>(nBytes),
                                          nullptr);
            if (poGeom != nullptr)
                poGeom->assignSpatialReference(poSrs);
        }
        if (poGeom == nullptr)
        {
            // Some producers store SpatiaLite blobs in GeoPackage columns.
            if (ZEKSQLiteImportSpatiaLiteGeometry(pabyBlob, nBytes, &poGeom) !=
                ZEKERR_NONE)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Unable to read geometry");
            }
            if (poGeom != nullptr)
                poGeom->assignSpatialReference(poSrs);
        }
        poFeature->SetGeometryDirectly(poGeom);
    }

    const int nFieldCount = m_poFeatureDefn->GetFieldCount();
    for (int iField = 0; iField < nFieldCount; iField++)
    {
        const ZEKFieldDefn *poFieldDefn = m_poFeatureDefn->GetFieldDefn(iField);
        if (poFieldDefn->IsIgnored())
            continue;
        const int iRawField = m_anFieldOrdinals[static_cast<size_t>(iField)];
        const int nSqlite3ColType = sqlite3_column_type(hStmt, iRawField);
        if (nSqlite3ColType == SQLITE_NULL)
        {
            poFeature->SetFieldNull(iField);
            continue;
        }
        switch (poFieldDefn->GetType())
        {
            case ZFTInteger:
                poFeature->SetFieldSameTypeUnsafe(
                    iField, sqlite3_column_int(hStmt, iRawField));
                break;
            case ZFTInteger64:
                poFeature->SetFieldSameTypeUnsafe(
                    iField, static_cast<int64_t>(
                                sqlite3_column_int64(hStmt, iRawField)));
                break;
            case ZFTReal:
                poFeature->SetFieldSameTypeUnsafe(
                    iField, sqlite3_column_double(hStmt, iRawField));
                break;
            case ZFTBinary:
            {
                const int nBytes = sqlite3_column_bytes(hStmt, iRawField);
                const void *pabyData = sqlite3_column_blob(hStmt, iRawField);
                if (pabyData == nullptr && nBytes != 0)
                {
                    QOXError(QE_Failure, QOXE_Generic, "%s",
                             sqlite3_errmsg(m_poDS->GetDB()));
                    break;
                }
                poFeature->SetField(iField, nBytes, pabyData);
                break;
            }
            case ZFTDate:
            case ZFTDateTime:
                SetDateField(poFeature, iField, hStmt, iRawField,
                             poFieldDefn->GetType() == ZFTDateTime);
                break;
            case ZFTString:
            {
                const char *pszTxt = reinterpret_cast<const char *>(
                    sqlite3_column_text(hStmt, iRawField));
                if (pszTxt == nullptr)
                {
                    QOXError(QE_Failure, QOXE_Generic, "%s",
                             sqlite3_errmsg(m_poDS->GetDB()));
                    break;
                }
                char *pszCopy = VUQStrdupVerbose(pszTxt, __FILE__, __LINE__);
                if (pszCopy != nullptr)
                    poFeature->SetFieldSameTypeUnsafe(iField, pszCopy);
                break;
            }
            default:
                break;
        }
    }
    return poFeature;
}

void ZEKGeoPackageLayer::SetDateField(ZEKFeature *poFeature, int iField,
                                      sqlite3_stmt *hStmt, int iRawField,
                                      bool bDateTime)
{
    const ZEKFieldDefn *poFieldDefn = m_poFeatureDefn->GetFieldDefn(iField);
    if (sqlite3_column_type(hStmt, iRawField) != SQLITE_TEXT)
    {
        if (m_poDS->FirstWarning(bDateTime
                                     ? GPKGWarnOnce::DateTimeUnexpectedType
                                     : GPKGWarnOnce::DateUnexpectedType))
            QOXError(QE_Warning, QOXE_Generic,
                     "Unexpected data type for record %lld"
                     " in column %s",
                     static_cast<long long>(poFeature->GetFID()),
                     poFieldDefn->GetNameRef());
        return;
    }
    const char *pszTxt =
        reinterpret_cast<const char *>(sqlite3_column_text(hStmt, iRawField));
    if (pszTxt == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "%s",
                 sqlite3_errmsg(m_poDS->GetDB()));
        return;
    }
    const size_t nLen = strlen(pszTxt);
    bool bConformant;
    if (bDateTime)
        bConformant = nLen >= 23 && pszTxt[4] == '-' && pszTxt[7] == '-' &&
                      pszTxt[10] == 'T' && pszTxt[13] == ':' &&
                      pszTxt[16] == ':' && pszTxt[19] == '.';
    else
        bConformant = nLen == 10 && pszTxt[4] == '-' && pszTxt[7] == '-';

    ZEKField *psField = poFeature->GetRawFieldRef(iField);
    if (ZEKParseDate(pszTxt, psField, 0))
    {
        const bool bAccepted =
            bConformant &&
            (bDateTime || (psField->Date.Hour == 0 && psField->Date.Minute == 0 &&
                           psField->Date.Second == 0.0f));
        if (!bAccepted &&
            m_poDS->FirstWarning(bDateTime ? GPKGWarnOnce::DateTimeNonConformant
                                           : GPKGWarnOnce::DateNonConformant))
            QOXError(QE_Warning, QOXE_Generic,
                     "Non-conformant content for record %lld"
                     " in column %s, %s, successfully parsed",
                     static_cast<long long>(poFeature->GetFID()),
                     poFieldDefn->GetNameRef(), pszTxt);
    }
    else
    {
        ZEK_RawField_SetUnset(psField);
        if (m_poDS->FirstWarning(bDateTime ? GPKGWarnOnce::DateTimeInvalid
                                           : GPKGWarnOnce::DateInvalid))
            QOXError(QE_Warning, QOXE_Generic,
                     "Invalid content for record %lld"
                     " in column %s: %s",
                     static_cast<long long>(poFeature->GetFID()),
                     poFieldDefn->GetNameRef(), pszTxt);
    }
}

/* ------------------------------------------------------------------------ */
/*      Definition from the result columns of a statement                   */
/* ------------------------------------------------------------------------ */

void ZEKGeoPackageLayer::BuildFeatureDefnFromStatement(const char *pszLayerName,
                                                       sqlite3_stmt *hStmt)
{
    if (m_poFeatureDefn)
        m_poFeatureDefn->Release();
    m_poFeatureDefn = new ZEKFeatureDefn(pszLayerName);
    m_poFeatureDefn->SetGeomType(wkbNone);
    SetDescription(m_poFeatureDefn->GetName());
    m_poFeatureDefn->Reference();

    const int nRawColumns = sqlite3_column_count(hStmt);
    m_anFieldOrdinals.assign(static_cast<size_t>(nRawColumns), -1);
    const bool bPromoteToInteger64 =
        QOXTestBool(QOXGetConfigOption("ZEK_PROMOTE_TO_INTEGER64", "FALSE"));

    // Columns that come from the FID column of a layer: with more than one
    // (a join), none of them is taken as the FID.
    int nFIDCandidates = 0;
    for (int iCol = 0; iCol < nRawColumns; iCol++)
    {
        const char *pszTableName = sqlite3_column_table_name(hStmt, iCol);
        const char *pszOriginName = sqlite3_column_origin_name(hStmt, iCol);
        if (pszTableName && pszOriginName)
        {
            ZEKLayer *poLayer = m_poDS->GetLayerByName(pszTableName);
            if (poLayer && EQUAL(pszOriginName, poLayer->GetFIDColumn()))
                nFIDCandidates++;
        }
    }

    for (int iCol = 0; iCol < nRawColumns; iCol++)
    {
        const std::string osName =
            SQLUnescape(sqlite3_column_name(hStmt, iCol));
        ZEKFieldDefn oField(osName.c_str(), ZFTString);

        if (m_poFeatureDefn->GetFieldIndex(osName.c_str()) >= 0 ||
            (m_pszFidColumn && EQUAL(m_pszFidColumn, osName.c_str())) ||
            EQUAL(osName.c_str(), "_rowid_") ||
            (m_poFeatureDefn->GetGeomFieldCount() > 0 &&
             EQUAL(m_poFeatureDefn->GetGeomFieldDefn(0)->GetNameRef(),
                   osName.c_str())))
            continue;

        const char *pszTableName = sqlite3_column_table_name(hStmt, iCol);
        const char *pszOriginName = sqlite3_column_origin_name(hStmt, iCol);
        if (pszTableName && pszOriginName)
        {
            ZEKLayer *poLayer = m_poDS->GetLayerByName(pszTableName);
            if (poLayer != nullptr)
            {
                ZEKFeatureDefn *poSrcDefn = poLayer->GetLayerDefn();
                if (m_poFeatureDefn->GetGeomFieldCount() == 0 &&
                    EQUAL(pszOriginName, poLayer->GetGeometryColumn()) &&
                    poSrcDefn->GetGeomFieldCount() > 0)
                {
                    ZEKGeomFieldDefn oGeomField(
                        poSrcDefn->GetGeomFieldDefn(0));
                    oGeomField.SetName(osName.c_str());
                    m_poFeatureDefn->AddGeomFieldDefn(&oGeomField);
                    m_iGeomCol = iCol;
                    continue;
                }
                if (EQUAL(pszOriginName, poLayer->GetFIDColumn()) &&
                    m_pszFidColumn == nullptr && nFIDCandidates == 1)
                {
                    m_pszFidColumn = QOXStrdup(osName.c_str());
                    m_iFIDCol = iCol;
                    continue;
                }
                const int iSrcField = poSrcDefn->GetFieldIndex(osName.c_str());
                if (iSrcField >= 0)
                {
                    const ZEKFieldDefn *poSrcField =
                        poSrcDefn->GetFieldDefn(iSrcField);
                    oField.SetType(poSrcField->GetType());
                    oField.SetSubType(poSrcField->GetSubType());
                    oField.SetWidth(std::max(0, poSrcField->GetWidth()));
                    oField.SetPrecision(poSrcField->GetPrecision());
                    m_poFeatureDefn->AddFieldDefn(&oField);
                    m_anFieldOrdinals[static_cast<size_t>(
                        m_poFeatureDefn->GetFieldCount() - 1)] = iCol;
                    continue;
                }
            }
        }

        const int nColType = sqlite3_column_type(hStmt, iCol);
        if (m_pszFidColumn == nullptr && nColType == SQLITE_INTEGER &&
            EQUAL(osName.c_str(), "FID"))
        {
            m_pszFidColumn = QOXStrdup(osName.c_str());
            m_iFIDCol = iCol;
            continue;
        }

        if (nColType == SQLITE_BLOB && m_poFeatureDefn->GetGeomFieldCount() == 0)
        {
            const int nBytes = sqlite3_column_bytes(hStmt, iCol);
            const uint8_t *pabyData =
                static_cast<const uint8_t *>(sqlite3_column_blob(hStmt, iCol));
            if (nBytes >= 8 && pabyData != nullptr)
            {
                GPKGHeader oHeader;
                ZEKGeometry *poGeom = nullptr;
                int nSRID = 0;
                if (GPKGHeaderFromBlob(pabyData, static_cast<size_t>(nBytes),
                                       &oHeader) == ZEKERR_NONE)
                {
                    poGeom = GPKGGeometryFromBlob(
                        pabyData, static_cast<size_t>(nBytes), nullptr);
                    nSRID = oHeader.iSrsId;
                }
                else if (ZEKSQLiteImportSpatiaLiteGeometry(pabyData, nBytes,
                                                           &poGeom, &nSRID) !=
                         ZEKERR_NONE)
                {
                    delete poGeom;
                    poGeom = nullptr;
                }
                if (poGeom)
                {
                    ZEKGeomFieldDefn oGeomField(osName.c_str(), wkbUnknown);
                    ZEKSpatialReference *poSRS =
                        m_poDS->GetSpatialRefFromSrsId(nSRID, true);
                    if (poSRS)
                    {
                        oGeomField.SetSpatialRef(poSRS);
                        poSRS->Release();
                    }
                    ZEKwkbGeometryType eType = poGeom->getGeometryType();
                    const char *pszDeclType =
                        sqlite3_column_decltype(hStmt, iCol);
                    if (pszDeclType != nullptr)
                    {
                        const ZEKwkbGeometryType eDeclType =
                            GPKGGeometryTypeFromName(pszDeclType, false, false);
                        if (eDeclType != wkbUnknown && eDeclType != wkbNone)
                            eType = ZEK_GT_SetModifier(
                                eDeclType, ZEK_GT_HasZ(eType),
                                ZEK_GT_HasM(eType));
                    }
                    oGeomField.SetType(eType);
                    delete poGeom;
                    m_poFeatureDefn->AddGeomFieldDefn(&oGeomField);
                    m_iGeomCol = iCol;
                    continue;
                }
            }
        }

        switch (nColType)
        {
            case SQLITE_INTEGER:
                if (bPromoteToInteger64)
                    oField.SetType(ZFTInteger64);
                else
                {
                    const sqlite3_int64 nVal = sqlite3_column_int64(hStmt, iCol);
                    oField.SetType(nVal == static_cast<int>(nVal) ? ZFTInteger
                                                                  : ZFTInteger64);
                }
                break;
            case SQLITE_FLOAT:
                oField.SetType(ZFTReal);
                break;
            case SQLITE_BLOB:
                oField.SetType(ZFTBinary);
                break;
            default:
                break;
        }
        const char *pszDeclType = sqlite3_column_decltype(hStmt, iCol);
        if (pszDeclType != nullptr)
        {
            ZEKFieldSubType eSubType = ZFSTNone;
            int nMaxWidth = 0;
            const int nFieldType =
                GPKGFieldTypeFromName(pszDeclType, eSubType, nMaxWidth);
            if (nFieldType <= ZFTInteger64List)
            {
                oField.SetType(static_cast<ZEKFieldType>(nFieldType));
                oField.SetSubType(eSubType);
                oField.SetWidth(std::max(0, nMaxWidth));
            }
        }
        m_poFeatureDefn->AddFieldDefn(&oField);
        m_anFieldOrdinals[static_cast<size_t>(m_poFeatureDefn->GetFieldCount() -
                                              1)] = iCol;
    }
    m_anFieldOrdinals.resize(
        static_cast<size_t>(m_poFeatureDefn->GetFieldCount()));
}
