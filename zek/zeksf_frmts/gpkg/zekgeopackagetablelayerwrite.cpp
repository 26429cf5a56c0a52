/*
 * zekgeopackagetablelayerwrite.cpp: the write side of a GeoPackage table
 * layer: the deferred creation of a new table with its registration rows,
 * inserting, rewriting and deleting rows through kept prepared statements,
 * geometry-type extensions and Z/M flags, the feature-count triggers and
 * the extent, count and last-change bookkeeping written back at sync, and
 * the layer's jobs at the end of the dataset's outermost transaction.
 */
#include "zek_geopackage.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_time.h"
#include "zek_date.h"

#include <cmath>
#include <cstring>
#include <ctime>

namespace
{

constexpr VIntBig kGPKGNullFID = -1;

constexpr const char *kGeometryTypesExtensionURL =
    "http://www.geopackage.org/spec120/#extension_geometry_types";

/* The FID a Real field stands for, when it is an integer in 64-bit range. */
bool RealToFID(double dfVal, int64_t &nFID)
{
    if (!(dfVal >= -9223372036854775808.0 && dfVal <= 9223372036854775808.0))
        return false;
    if (dfVal >= 9223372036854775807.0)
        return false;
    nFID = static_cast<int64_t>(dfVal);
    return static_cast<double>(nFID) == dfVal;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Creation                                                            */
/* ------------------------------------------------------------------------ */

void ZEKGeoPackageTableLayer::ConfigureForCreation(
    ZEKwkbGeometryType eGType, const char *pszGeomColumnName,
    bool bGeomNullable, const ZEKSpatialReference *poSRS,
    const char *pszFIDColumnName, const char *pszIdentifier,
    const char *pszDescription)
{
    m_bIsSpatial = eGType != wkbNone;
    m_bIsInGpkgContents = true;
    m_bFeatureDefnCompleted = true;
    m_bDeferredCreation = true;
    m_bHasTriedDetectingFID64 = true;
    QOXFree(m_pszFidColumn);
    m_pszFidColumn = QOXStrdup(pszFIDColumnName);

    if (eGType != wkbNone)
    {
        m_nZFlag = ZEK_GT_HasZ(eGType) ? 1 : 0;
        m_nMFlag = ZEK_GT_HasM(eGType) ? 1 : 0;
        ZEKGeomFieldDefn oGeomField(pszGeomColumnName, eGType);
        oGeomField.SetSpatialRef(poSRS);
        oGeomField.SetNullable(bGeomNullable);
        m_poFeatureDefn->AddGeomFieldDefn(&oGeomField);
        if (poSRS)
            m_iSrs = m_poDS->GetOrAddSrsId(poSRS);
    }
    if (pszIdentifier)
    {
        m_osIdentifierLCO = pszIdentifier;
        VOXAMajorObject::SetMetadataItem("IDENTIFIER", pszIdentifier);
    }
    if (pszDescription)
    {
        m_osDescriptionLCO = pszDescription;
        VOXAMajorObject::SetMetadataItem("DESCRIPTION", pszDescription);
    }
    BuildSelectColumns();
}

std::vector<const ZEKFieldDefn *>
ZEKGeoPackageTableLayer::AttributeFieldsForTable()
{
    std::vector<const ZEKFieldDefn *> apoFields;
    for (int i = 0; i < m_poFeatureDefn->GetFieldCount(); ++i)
    {
        if (i != m_iFIDAsRegularColumnIndex)
            apoFields.push_back(m_poFeatureDefn->GetFieldDefn(i));
    }
    return apoFields;
}

std::string ZEKGeoPackageTableLayer::BuildColumnDefinitions(
    const std::vector<const ZEKFieldDefn *> &apoFields)
{
    std::string osSQL;
    if (m_pszFidColumn)
        osSQL = GPKGSQLPrintf("\"%w\" INTEGER PRIMARY KEY AUTOINCREMENT NOT "
                              "NULL",
                              m_pszFidColumn);
    if (GetGeomType() != wkbNone)
    {
        if (!osSQL.empty())
            osSQL += ", ";
        const ZEKGeomFieldDefn *poGeomField =
            m_poFeatureDefn->GetGeomFieldCount() > 0
                ? m_poFeatureDefn->GetGeomFieldDefn(0)
                : nullptr;
        osSQL += GPKGSQLPrintf(
            "\"%w\" %s", poGeomField ? poGeomField->GetNameRef() : "",
            VOXAGeoPackageDataset::GetGeometryTypeName(GetGeomType()));
        if (poGeomField && !poGeomField->IsNullable())
            osSQL += " NOT NULL";
    }
    for (const ZEKFieldDefn *poField : apoFields)
    {
        if (!osSQL.empty())
            osSQL += ", ";
        osSQL += GPKGSQLPrintf(
            "\"%w\" %s", poField->GetNameRef(),
            GPKGFieldTypeName(poField->GetType(), poField->GetSubType(),
                              poField->GetWidth()));
        if (!poField->IsNullable())
            osSQL += " NOT NULL";
        if (poField->IsUnique())
            osSQL += " UNIQUE";
        const char *pszDefault = poField->GetDefault();
        if (pszDefault == nullptr)
            continue;
        const size_t nLen = strlen(pszDefault);
        const bool bStrftime =
            pszDefault[0] == '(' && nLen > 1 && pszDefault[nLen - 1] == ')' &&
            (STARTS_WITH_CI(pszDefault + 1, "strftime") ||
             STARTS_WITH_CI(pszDefault + 1, " strftime"));
        if (poField->IsDefaultDriverSpecific() && !bStrftime)
            continue;
        osSQL += " DEFAULT ";
        ZEKField sField;
        if (poField->GetType() == ZFTDateTime &&
            ZEKParseDate(pszDefault, &sField, 0))
        {
            char *pszXML = ZEKGetXMLDateTime(&sField);
            osSQL += pszXML;
            VUQFree(pszXML);
        }
        else if (poField->GetType() == ZFTDateTime &&
                 EQUAL(pszDefault, "CURRENT_TIMESTAMP"))
            osSQL += "(strftime('%Y-%m-%dT%H:%M:%fZ','now'))";
        else
            osSQL += pszDefault;
    }
    return osSQL;
}

ZEKErrorCode ZEKGeoPackageTableLayer::RunDeferredCreation()
{
    if (!m_bDeferredCreation)
        return ZEKERR_NONE;
    m_bDeferredCreation = false;
    if (m_poDS->HasUserTransaction())
    {
        m_bCreatedInTransaction = true;
        m_bIndexDeferredAtCreation = m_bDeferredSpatialIndexCreation;
    }

    sqlite3 *hDB = m_poDS->GetDB();
    const auto apoFields = AttributeFieldsForTable();
    const std::string osSQL =
        GPKGSQLPrintf("CREATE TABLE \"%w\" ( ", m_pszTableName) +
        BuildColumnDefinitions(apoFields) + ")";
    if (SQLRunCommand(hDB, osSQL.c_str()) != ZEKERR_NONE)
        return ZEKERR_FAILURE;

    for (const ZEKFieldDefn *poField : apoFields)
    {
        if (!InsertDataColumnsRow(poField))
            return ZEKERR_FAILURE;
    }
    if (GetGeomType() != wkbNone && InsertGeometryColumnsRow() != ZEKERR_NONE)
        return ZEKERR_FAILURE;

    if (!(GetGeomType() == wkbNone && m_bNotRegistered))
    {
        char **papszMD = VOXAMajorObject::GetMetadata("");
        const char *pszIdentifier = QSLFetchNameValue(papszMD, "IDENTIFIER");
        const char *pszDescription = QSLFetchNameValue(papszMD, "DESCRIPTION");
        const std::string osInsert = GPKGSQLPrintf(
            "INSERT INTO gpkg_contents (table_name,data_type,identifier,"
            "description,last_change,srs_id) VALUES "
            "('%q','%q','%q','%q',%s,%d)",
            m_pszTableName,
            GetGeomType() == wkbNone ? "attributes" : "features",
            pszIdentifier ? pszIdentifier : m_pszTableName,
            pszDescription ? pszDescription : "",
            VOXAGeoPackageDataset::CurrentTimestampSQL().c_str(), m_iSrs);
        if (SQLRunCommand(hDB, osInsert.c_str()) != ZEKERR_NONE)
            return ZEKERR_FAILURE;

        if (m_poDS->HasGPKGZEKContents())
        {
            SQLRunCommand(hDB, GPKGSQLPrintf("DELETE FROM gpkg_zek_contents "
                                             "WHERE lower(table_name) = "
                                             "lower('%q')",
                                             m_pszTableName)
                                   .c_str());
            if (SQLRunCommand(hDB, GPKGSQLPrintf("INSERT INTO "
                                                 "gpkg_zek_contents "
                                                 "(table_name, feature_count) "
                                                 "VALUES ('%q', NULL)",
                                                 m_pszTableName)
                                       .c_str()) == ZEKERR_NONE)
            {
                m_nTotalFeatureCount = 0;
                m_bAddZEKFeatureCountTriggers = true;
            }
        }
    }
    ResetReading();
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKGeoPackageTableLayer::InsertGeometryColumnsRow()
{
    const char *pszGeomColName =
        m_poFeatureDefn->GetGeomFieldCount() > 0
            ? m_poFeatureDefn->GetGeomFieldDefn(0)->GetNameRef()
            : "";
    const std::string osSQL = GPKGSQLPrintf(
        "INSERT INTO gpkg_geometry_columns (table_name,column_name,"
        "geometry_type_name,srs_id,z,m) VALUES ('%q','%q','%q',%d,%d,%d)",
        GetDescription(), pszGeomColName,
        VOXAGeoPackageDataset::GetGeometryTypeName(GetGeomType()), m_iSrs,
        m_nZFlag, m_nMFlag);
    if (SQLRunCommand(m_poDS->GetDB(), osSQL.c_str()) != ZEKERR_NONE)
        return ZEKERR_FAILURE;
    if (ZEK_GT_Flatten(GetGeomType()) > wkbGeometryCollection)
        RegisterGeometryTypeExtension(GetGeomType());
    return ZEKERR_NONE;
}

bool ZEKGeoPackageTableLayer::InsertDataColumnsRow(const ZEKFieldDefn *poField)
{
    std::string osSQL;
    if (poField->GetType() == ZFTString && poField->GetSubType() == ZFSTJSON)
    {
        if (!m_poDS->CreateDataColumnsTables())
            return false;
        osSQL = GPKGSQLPrintf(
            "INSERT INTO gpkg_data_columns (table_name, column_name, name, "
            "title, description, mime_type, constraint_name) VALUES ('%q', "
            "'%q', NULL, NULL, NULL, 'application/json', NULL)",
            m_pszTableName, poField->GetNameRef());
    }
    else if (!poField->GetDomainName().empty())
    {
        if (!m_poDS->CreateDataColumnsTables())
            return false;
        osSQL = GPKGSQLPrintf(
            "INSERT INTO gpkg_data_columns (table_name, column_name, name, "
            "title, description, mime_type, constraint_name) VALUES ('%q', "
            "'%q', NULL, NULL, NULL, NULL, '%q')",
            m_pszTableName, poField->GetNameRef(),
            poField->GetDomainName().c_str());
    }
    else
        return true;
    return SQLRunCommand(m_poDS->GetDB(), osSQL.c_str()) == ZEKERR_NONE;
}

/* ------------------------------------------------------------------------ */
/*      Statement texts and binding                                         */
/* ------------------------------------------------------------------------ */

void ZEKGeoPackageTableLayer::FinalizeWriteStatements()
{
    if (m_poInsertStatement)
    {
        sqlite3_finalize(m_poInsertStatement);
        m_poInsertStatement = nullptr;
    }
    if (m_poUpdateStatement)
    {
        sqlite3_finalize(m_poUpdateStatement);
        m_poUpdateStatement = nullptr;
    }
    m_osUpdateStatementSQL.clear();
}

std::string ZEKGeoPackageTableLayer::BuildInsertSQL(ZEKFeature *poFeature,
                                                    bool bAddFID,
                                                    bool bBindUnsetFields)
{
    const std::string osDefault =
        QOXSPrintf("INSERT INTO \"%s\" DEFAULT VALUES",
                   SQLEscapeName(m_pszTableName).c_str());
    const int nFieldCount = m_poFeatureDefn->GetFieldCount();
    if (!bAddFID && m_poFeatureDefn->GetGeomFieldCount() == 0 &&
        (nFieldCount == 0 ||
         (nFieldCount == 1 && m_iFIDAsRegularColumnIndex == 0)))
        return osDefault;

    std::string osColumns = QOXSPrintf("INSERT INTO \"%s\" ( ",
                                       SQLEscapeName(m_pszTableName).c_str());
    std::string osValues = ") VALUES (";
    bool bNeedComma = false;
    auto AddColumn = [&](const char *pszName)
    {
        if (bNeedComma)
        {
            osColumns += ", ";
            osValues += ", ";
        }
        bNeedComma = true;
        osColumns += "\"";
        osColumns += SQLEscapeName(pszName);
        osColumns += "\"";
        osValues += "?";
    };
    if (bAddFID)
        AddColumn(m_pszFidColumn);
    if (m_poFeatureDefn->GetGeomFieldCount() > 0)
        AddColumn(m_poFeatureDefn->GetGeomFieldDefn(0)->GetNameRef());
    for (int i = 0; i < nFieldCount; ++i)
    {
        if (i == m_iFIDAsRegularColumnIndex)
            continue;
        if (!bBindUnsetFields && !poFeature->IsFieldSet(i))
            continue;
        AddColumn(m_poFeatureDefn->GetFieldDefn(i)->GetNameRef());
    }
    if (!bNeedComma)
        return osDefault;
    return osColumns + osValues + ")";
}

std::string ZEKGeoPackageTableLayer::BuildUpdateSQL(ZEKFeature *poFeature)
{
    std::string osSQL = QOXSPrintf("UPDATE \"%s\" SET ",
                                   SQLEscapeName(m_pszTableName).c_str());
    bool bNeedComma = false;
    auto AddColumn = [&](const char *pszName)
    {
        if (bNeedComma)
            osSQL += ", ";
        bNeedComma = true;
        osSQL += "\"";
        osSQL += SQLEscapeName(pszName);
        osSQL += "\"=?";
    };
    if (m_poFeatureDefn->GetGeomFieldCount() > 0)
        AddColumn(m_poFeatureDefn->GetGeomFieldDefn(0)->GetNameRef());
    for (int i = 0; i < m_poFeatureDefn->GetFieldCount(); ++i)
    {
        if (i == m_iFIDAsRegularColumnIndex || !poFeature->IsFieldSet(i))
            continue;
        AddColumn(m_poFeatureDefn->GetFieldDefn(i)->GetNameRef());
    }
    if (!bNeedComma)
        return std::string();
    osSQL += QOXSPrintf(" WHERE \"%s\" = ?",
                        SQLEscapeName(m_pszFidColumn).c_str());
    return osSQL;
}

ZEKErrorCode ZEKGeoPackageTableLayer::BindFeatureValues(
    ZEKFeature *poFeature, sqlite3_stmt *hStmt, int *pnNextIndex,
    bool bAddFID, bool bBindUnsetFields)
{
    int nColCount = 1;
    int rc = SQLITE_OK;
    if (bAddFID)
        rc = sqlite3_bind_int64(hStmt, nColCount++, poFeature->GetFID());

    if (rc == SQLITE_OK && m_poFeatureDefn->GetGeomFieldCount() > 0)
    {
        const ZEKGeometry *poGeom = poFeature->GetGeomFieldRef(0);
        if (poGeom)
        {
            size_t nWkbLen = 0;
            uint8_t *pabyBlob = GPKGGeometryToBlob(poGeom, m_iSrs, &nWkbLen);
            if (pabyBlob == nullptr)
                rc = sqlite3_bind_null(hStmt, nColCount++);
            else
                rc = sqlite3_bind_blob(hStmt, nColCount++, pabyBlob,
                                       static_cast<int>(nWkbLen), VUQFree);
            RegisterExtensionsForGeometry(poGeom);
        }
        else
            rc = sqlite3_bind_null(hStmt, nColCount++);
    }

    for (int i = 0; rc == SQLITE_OK && i < m_poFeatureDefn->GetFieldCount();
         ++i)
    {
        if (i == m_iFIDAsRegularColumnIndex)
            continue;
        if (!poFeature->IsFieldSet(i))
        {
            if (bBindUnsetFields)
                rc = sqlite3_bind_null(hStmt, nColCount++);
            continue;
        }
        if (poFeature->IsFieldNull(i))
        {
            rc = sqlite3_bind_null(hStmt, nColCount++);
            continue;
        }
        const ZEKFieldDefn *poField = m_poFeatureDefn->GetFieldDefn(i);
        switch (ZEKFieldTypeToSQLiteStorageClass(poField->GetType()))
        {
            case SQLITE_INTEGER:
                rc = sqlite3_bind_int64(hStmt, nColCount++,
                                        poFeature->GetFieldAsInteger64(i));
                break;
            case SQLITE_FLOAT:
                rc = sqlite3_bind_double(hStmt, nColCount++,
                                         poFeature->GetFieldAsDouble(i));
                break;
            case SQLITE_BLOB:
            {
                int nLen = 0;
                const unsigned char *pabyData = poFeature->GetFieldAsBinary(i, &nLen);
                rc = sqlite3_bind_blob(hStmt, nColCount++, pabyData, nLen,
                                       SQLITE_STATIC);
                break;
            }
            default:
            {
                std::string osText;
                if (poField->GetType() == ZFTDate)
                {
                    int nYear = 0, nMonth = 0, nDay = 0, nHour = 0,
                        nMinute = 0, nTZ = 0;
                    float fSecond = 0;
                    poFeature->GetFieldAsDateTime(i, &nYear, &nMonth, &nDay,
                                                  &nHour, &nMinute, &fSecond,
                                                  &nTZ);
                    osText = QOXSPrintf("%04d-%02d-%02d", nYear, nMonth, nDay);
                }
                else if (poField->GetType() == ZFTDateTime)
                {
                    ZEKField sField = *(poFeature->GetRawFieldRef(i));
                    if (!m_poDS->IsDateTimeWithTZ())
                    {
                        if (sField.Date.TZFlag == 0 || sField.Date.TZFlag == 1)
                            sField.Date.TZFlag = 100;
                        else if (sField.Date.TZFlag != 100)
                        {
                            struct tm brokendown;
                            memset(&brokendown, 0, sizeof(brokendown));
                            brokendown.tm_year = sField.Date.Year - 1900;
                            brokendown.tm_mon = sField.Date.Month - 1;
                            brokendown.tm_mday = sField.Date.Day;
                            brokendown.tm_hour = sField.Date.Hour;
                            brokendown.tm_min = sField.Date.Minute;
                            brokendown.tm_sec = 0;
                            int64_t nUnixTime =
                                QOXYMDHMSToUnixTime(&brokendown);
                            nUnixTime -=
                                static_cast<int64_t>(sField.Date.TZFlag - 100) *
                                15 * 60;
                            if (QOXUnixTimeToYMDHMS(nUnixTime, &brokendown))
                            {
                                sField.Date.Year = static_cast<int16_t>(
                                    brokendown.tm_year + 1900);
                                sField.Date.Month =
                                    static_cast<uint8_t>(brokendown.tm_mon + 1);
                                sField.Date.Day =
                                    static_cast<uint8_t>(brokendown.tm_mday);
                                sField.Date.Hour =
                                    static_cast<uint8_t>(brokendown.tm_hour);
                                sField.Date.Minute =
                                    static_cast<uint8_t>(brokendown.tm_min);
                                sField.Date.TZFlag = 100;
                            }
                        }
                    }
                    char *pszXML = ZEKGetXMLDateTime(&sField, true);
                    osText = pszXML ? pszXML : "";
                    VUQFree(pszXML);
                }
                else
                {
                    osText = poFeature->GetFieldAsString(i);
                    if (poField->GetType() == ZFTString &&
                        poField->GetWidth() > 0)
                    {
                        if (!QOXIsUTF8(osText.c_str(), -1))
                        {
                            QOXError(QE_Warning, QOXE_Generic,
                                     "Value of field '%s' is not a valid "
                                     "UTF-8 string.%s",
                                     poField->GetNameRef(),
                                     m_bTruncateFields
                                         ? " Value will be laundered."
                                         : "");
                            if (m_bTruncateFields)
                            {
                                char *pszASCII =
                                    QOXForceToASCII(osText.c_str(), -1, '_');
                                osText = pszASCII;
                                QOXFree(pszASCII);
                            }
                        }
                        const int nWidth = poField->GetWidth();
                        const int nChars = QOXStrlenUTF8(osText.c_str());
                        if (nChars > nWidth)
                        {
                            QOXError(QE_Warning, QOXE_Generic,
                                     "Value of field '%s' has %d characters, "
                                     "whereas maximum allowed is %d.%s",
                                     poField->GetNameRef(), nChars, nWidth,
                                     m_bTruncateFields
                                         ? " Value will be truncated."
                                         : "");
                            if (m_bTruncateFields)
                            {
                                int nCount = 0;
                                size_t iByte = 0;
                                for (; iByte < osText.size(); ++iByte)
                                {
                                    if ((static_cast<unsigned char>(
                                             osText[iByte]) &
                                         0xC0) != 0x80)
                                    {
                                        if (nCount == nWidth)
                                            break;
                                        ++nCount;
                                    }
                                }
                                osText.resize(iByte);
                            }
                        }
                    }
                }
                rc = sqlite3_bind_text(hStmt, nColCount++, osText.c_str(),
                                       static_cast<int>(osText.size()),
                                       SQLITE_TRANSIENT);
                break;
            }
        }
    }
    if (pnNextIndex)
        *pnNextIndex = nColCount;
    return rc == SQLITE_OK ? ZEKERR_NONE : ZEKERR_FAILURE;
}

ZEKErrorCode
ZEKGeoPackageTableLayer::BindFeatureValuesForUpdate(ZEKFeature *poFeature,
                                                    sqlite3_stmt *hStmt)
{
    int nColCount = 0;
    const ZEKErrorCode eErr =
        BindFeatureValues(poFeature, hStmt, &nColCount, false, false);
    if (eErr != ZEKERR_NONE)
        return eErr;
    if (sqlite3_bind_int64(hStmt, nColCount, poFeature->GetFID()) !=
        SQLITE_OK)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "failed to bind FID '%lld' to statement",
                 static_cast<long long>(poFeature->GetFID()));
        return ZEKERR_FAILURE;
    }
    return ZEKERR_NONE;
}

/* ------------------------------------------------------------------------ */
/*      Checks                                                              */
/* ------------------------------------------------------------------------ */

bool ZEKGeoPackageTableLayer::CheckFIDFieldConsistency(ZEKFeature *poFeature,
                                                       int iField)
{
    bool bOK = false;
    if (poFeature->IsFieldSetAndNotNull(iField))
    {
        if (m_poFeatureDefn->GetFieldDefn(iField)->GetType() == ZFTReal)
        {
            const double dfVal = poFeature->GetFieldAsDouble(iField);
            if (dfVal >= -9223372036854775808.0 &&
                dfVal < 9223372036854775808.0)
                bOK = static_cast<int64_t>(dfVal) == poFeature->GetFID();
        }
        else
            bOK = poFeature->GetFieldAsInteger64(iField) == poFeature->GetFID();
    }
    if (!bOK)
        QOXError(QE_Failure, QOXE_Generic,
                 "Inconsistent values of FID and field of same name");
    return bOK;
}

void ZEKGeoPackageTableLayer::CheckInsertedGeometryType(ZEKFeature *poFeature)
{
    if (m_poFeatureDefn->GetGeomFieldCount() == 0)
        return;
    const ZEKGeometry *poGeom = poFeature->GetGeomFieldRef(0);
    if (poGeom == nullptr)
        return;
    const ZEKwkbGeometryType eLayerType = GetGeomType();
    const ZEKwkbGeometryType eFlatLayer = ZEK_GT_Flatten(eLayerType);
    const ZEKwkbGeometryType eGeomType = poGeom->getGeometryType();
    const ZEKwkbGeometryType eFlatGeom = ZEK_GT_Flatten(eGeomType);
    if (eFlatLayer != wkbNone && eFlatLayer != wkbUnknown &&
        eFlatGeom != eFlatLayer && !ZEK_GT_IsSubClassOf(eFlatGeom, eFlatLayer) &&
        m_oSetWarnedGeomTypes.insert(eFlatGeom).second)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "A geometry of type %s is inserted into layer %s of "
                 "geometry type %s, which is not normally allowed by the "
                 "GeoPackage specification, but the driver will however do "
                 "it. To create a conformant GeoPackage, if using zek2zek, "
                 "the -nlt option can be used to override the layer geometry "
                 "type. This warning will no longer be emitted for this "
                 "combination of layer and feature geometry type.",
                 ZEKToOGCGeomType(eFlatGeom), GetDescription(),
                 ZEKToOGCGeomType(eFlatLayer));
    }

    if (eLayerType == wkbUnknown && (m_nZFlag == 0 || m_nMFlag == 0))
    {
        bool bChanged = false;
        if (m_nZFlag == 0 && ZEK_GT_HasZ(eGeomType))
        {
            m_nZFlag = 2;
            bChanged = true;
        }
        if (m_nMFlag == 0 && ZEK_GT_HasM(eGeomType))
        {
            m_nMFlag = 2;
            bChanged = true;
        }
        if (bChanged)
        {
            SQLRunCommand(
                m_poDS->GetDB(),
                GPKGSQLPrintf("UPDATE gpkg_geometry_columns SET z = %d, m = "
                              "%d WHERE table_name = '%q' AND column_name = "
                              "'%q'",
                              m_nZFlag, m_nMFlag, GetDescription(),
                              m_poFeatureDefn->GetGeomFieldDefn(0)
                                  ->GetNameRef())
                    .c_str());
        }
    }
}

bool ZEKGeoPackageTableLayer::RegisterExtensionsForGeometry(
    const ZEKGeometry *poGeom)
{
    if (poGeom == nullptr)
        return true;
    const ZEKwkbGeometryType eFlat = ZEK_GT_Flatten(poGeom->getGeometryType());
    if (eFlat <= wkbMultiPolygon)
        return true;
    bool bRet = true;
    if (eFlat != wkbGeometryCollection)
        bRet = RegisterGeometryTypeExtension(eFlat);
    if (ZEK_GT_IsSubClassOf(eFlat, wkbGeometryCollection))
    {
        const auto poColl = dynamic_cast<const ZEKGeometryCollection *>(poGeom);
        for (int i = 0; poColl && i < poColl->getNumGeometries(); ++i)
            bRet = RegisterExtensionsForGeometry(poColl->getGeometryRef(i)) &&
                   bRet;
    }
    return bRet;
}

bool ZEKGeoPackageTableLayer::RegisterGeometryTypeExtension(
    ZEKwkbGeometryType eType)
{
    const ZEKwkbGeometryType eFlat = ZEK_GT_Flatten(eType);
    const int iType = static_cast<int>(eFlat);
    if (iType < 0 || iType >= static_cast<int>(m_abHasGeometryExtension.size()))
        return true;
    if (m_abHasGeometryExtension[iType])
        return true;
    if (m_poDS->CreateExtensionsTableIfNeeded() != ZEKERR_NONE)
        return false;

    const char *pszName = VOXAGeoPackageDataset::GetGeometryTypeName(eFlat);
    const char *pszGeomCol =
        m_poFeatureDefn->GetGeomFieldCount() > 0
            ? m_poFeatureDefn->GetGeomFieldDefn(0)->GetNameRef()
            : "";
    sqlite3 *hDB = m_poDS->GetDB();
    if (SQLGetInteger(hDB,
                      GPKGSQLPrintf("SELECT 1 FROM gpkg_extensions WHERE "
                                    "lower(table_name) = lower('%q') AND "
                                    "lower(column_name) = lower('%q') AND "
                                    "extension_name = 'gpkg_geom_%s'",
                                    m_pszTableName, pszGeomCol, pszName)
                          .c_str(),
                      nullptr) != 1)
    {
        if (eFlat == wkbPolyhedralSurface || eFlat == wkbTIN ||
            eFlat == wkbTriangle)
            QOXError(QE_Warning, QOXE_Generic,
                     "Registering non-standard gpkg_geom_%s extension",
                     pszName);
        const std::string osSQL = GPKGSQLPrintf(
            "INSERT INTO gpkg_extensions (table_name,column_name,"
            "extension_name,definition,scope) VALUES ('%q', '%q', "
            "'gpkg_geom_%s', '%q', 'read-write')",
            m_pszTableName, pszGeomCol, pszName, kGeometryTypesExtensionURL);
        if (SQLRunCommand(hDB, osSQL.c_str()) != ZEKERR_NONE)
            return false;
    }
    m_abHasGeometryExtension[iType] = true;
    return true;
}

/* ------------------------------------------------------------------------ */
/*      Insert, rewrite, delete                                             */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKGeoPackageTableLayer::ICreateFeature(ZEKFeature *poFeature)
{
    CompleteFeatureDefn();
    if (!m_poDS->GetUpdate())
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "%s : unsupported operation on a read-only datasource.",
                 "CreateFeature");
        return ZEKERR_FAILURE;
    }
    if (m_bDeferredCreation && RunDeferredCreation() != ZEKERR_NONE)
        return ZEKERR_FAILURE;
    if (m_bZEKFeatureCountTriggersEnabled)
        RemoveFeatureCountTriggers(true);

    CheckInsertedGeometryType(poFeature);

    poFeature->FillUnsetWithDefault(FALSE, nullptr);
    bool bHasDefaultValue = false;
    const int nFieldCount = m_poFeatureDefn->GetFieldCount();
    for (int i = 0; i < nFieldCount; ++i)
    {
        if (i == m_iFIDAsRegularColumnIndex || poFeature->IsFieldSet(i))
            continue;
        if (m_poFeatureDefn->GetFieldDefn(i)->GetDefault() != nullptr)
        {
            bHasDefaultValue = true;
            break;
        }
    }

    if (m_iFIDAsRegularColumnIndex >= 0)
    {
        if (poFeature->GetFID() == kGPKGNullFID)
        {
            if (poFeature->IsFieldSetAndNotNull(m_iFIDAsRegularColumnIndex))
            {
                if (m_poFeatureDefn->GetFieldDefn(m_iFIDAsRegularColumnIndex)
                        ->GetType() == ZFTReal)
                {
                    const double dfFID = poFeature->GetFieldAsDouble(
                        m_iFIDAsRegularColumnIndex);
                    int64_t nFID = 0;
                    if (!RealToFID(dfFID, nFID))
                    {
                        QOXError(QE_Failure, QOXE_Generic,
                                 "Value of FID %g cannot be parsed to an "
                                 "Integer64",
                                 dfFID);
                        return ZEKERR_FAILURE;
                    }
                    poFeature->SetFID(nFID);
                }
                else
                    poFeature->SetFID(poFeature->GetFieldAsInteger64(
                        m_iFIDAsRegularColumnIndex));
            }
        }
        else if (!CheckFIDFieldConsistency(poFeature,
                                           m_iFIDAsRegularColumnIndex))
            return ZEKERR_FAILURE;
    }

    const bool bHasFID = poFeature->GetFID() != kGPKGNullFID;
    if (m_poInsertStatement &&
        (bHasDefaultValue || m_bInsertStatementWithFID != bHasFID))
    {
        sqlite3_finalize(m_poInsertStatement);
        m_poInsertStatement = nullptr;
    }
    sqlite3 *hDB = m_poDS->GetDB();
    if (m_poInsertStatement == nullptr)
    {
        m_bInsertStatementWithFID = bHasFID;
        const std::string osSQL =
            BuildInsertSQL(poFeature, bHasFID, !bHasDefaultValue);
        if (sqlite3_prepare_v2(hDB, osSQL.c_str(),
                               static_cast<int>(osSQL.size()),
                               &m_poInsertStatement, nullptr) != SQLITE_OK)
        {
            sqlite3_finalize(m_poInsertStatement);
            m_poInsertStatement = nullptr;
            QOXError(QE_Failure, QOXE_Generic, "failed to prepare SQL: %s - %s",
                     osSQL.c_str(), sqlite3_errmsg(hDB));
            return ZEKERR_FAILURE;
        }
    }

    const ZEKErrorCode eErr =
        BindFeatureValues(poFeature, m_poInsertStatement, nullptr, bHasFID,
                          !bHasDefaultValue);
    if (eErr != ZEKERR_NONE)
    {
        sqlite3_reset(m_poInsertStatement);
        sqlite3_clear_bindings(m_poInsertStatement);
        sqlite3_finalize(m_poInsertStatement);
        m_poInsertStatement = nullptr;
        return eErr;
    }

    const int rc = sqlite3_step(m_poInsertStatement);
    if (rc != SQLITE_OK && rc != SQLITE_DONE)
    {
        const char *pszMsg = sqlite3_errmsg(hDB);
        QOXError(QE_Failure, QOXE_Generic, "failed to execute insert : %s",
                 pszMsg ? pszMsg : "");
        sqlite3_reset(m_poInsertStatement);
        sqlite3_clear_bindings(m_poInsertStatement);
        sqlite3_finalize(m_poInsertStatement);
        m_poInsertStatement = nullptr;
        return ZEKERR_FAILURE;
    }
    sqlite3_reset(m_poInsertStatement);
    sqlite3_clear_bindings(m_poInsertStatement);
    if (bHasDefaultValue)
    {
        sqlite3_finalize(m_poInsertStatement);
        m_poInsertStatement = nullptr;
    }

    const int64_t nFID = sqlite3_last_insert_rowid(hDB);
    if (nFID != 0 || poFeature->GetFID() == 0)
    {
        poFeature->SetFID(nFID);
        if (m_iFIDAsRegularColumnIndex >= 0)
            poFeature->SetField(m_iFIDAsRegularColumnIndex, nFID);
    }
    else
        poFeature->SetFID(kGPKGNullFID);

    if (m_poFeatureDefn->GetGeomFieldCount() > 0)
    {
        const ZEKGeometry *poGeom = poFeature->GetGeomFieldRef(0);
        if (poGeom != nullptr && !poGeom->IsEmpty())
        {
            ZEKEnvelope sEnv;
            poGeom->getEnvelope(&sEnv);
            ExtendExtent(sEnv);
            if (!UpdateRTreeForInsert(poGeom, poFeature->GetFID()))
                return ZEKERR_FAILURE;
        }
    }

    if (m_nTotalFeatureCount >= 0)
        m_nTotalFeatureCount++;
    m_bContentChanged = true;
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKGeoPackageTableLayer::ISetFeature(ZEKFeature *poFeature)
{
    CompleteFeatureDefn();
    if (!m_poDS->GetUpdate() || m_pszFidColumn == nullptr)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "%s : unsupported operation on a read-only datasource.",
                 "SetFeature");
        return ZEKERR_FAILURE;
    }
    if (poFeature->GetFID() == kGPKGNullFID)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "FID required on features given to SetFeature().");
        return ZEKERR_FAILURE;
    }
    if (m_iFIDAsRegularColumnIndex >= 0 &&
        !CheckFIDFieldConsistency(poFeature, m_iFIDAsRegularColumnIndex))
        return ZEKERR_FAILURE;
    if (m_bDeferredCreation && RunDeferredCreation() != ZEKERR_NONE)
        return ZEKERR_FAILURE;
    if (!FinishBulkRTreeUpdate())
        return ZEKERR_FAILURE;

    CheckInsertedGeometryType(poFeature);

    const std::string osSQL = BuildUpdateSQL(poFeature);
    if (osSQL.empty())
        return ZEKERR_NONE;
    sqlite3 *hDB = m_poDS->GetDB();
    if (m_poUpdateStatement == nullptr || osSQL != m_osUpdateStatementSQL)
    {
        if (m_poUpdateStatement)
            sqlite3_finalize(m_poUpdateStatement);
        m_poUpdateStatement = nullptr;
        m_osUpdateStatementSQL.clear();
        if (sqlite3_prepare_v2(hDB, osSQL.c_str(),
                               static_cast<int>(osSQL.size()),
                               &m_poUpdateStatement, nullptr) != SQLITE_OK)
        {
            sqlite3_finalize(m_poUpdateStatement);
            m_poUpdateStatement = nullptr;
            QOXError(QE_Failure, QOXE_Generic, "failed to prepare SQL: %s",
                     osSQL.c_str());
            return ZEKERR_FAILURE;
        }
        m_osUpdateStatementSQL = osSQL;
    }

    const ZEKErrorCode eErr =
        BindFeatureValuesForUpdate(poFeature, m_poUpdateStatement);
    if (eErr != ZEKERR_NONE)
    {
        sqlite3_reset(m_poUpdateStatement);
        sqlite3_clear_bindings(m_poUpdateStatement);
        return eErr;
    }
    const int rc = sqlite3_step(m_poUpdateStatement);
    if (rc != SQLITE_OK && rc != SQLITE_DONE)
    {
        QOXError(QE_Failure, QOXE_Generic, "failed to execute update : %s",
                 sqlite3_errmsg(hDB));
        sqlite3_reset(m_poUpdateStatement);
        sqlite3_clear_bindings(m_poUpdateStatement);
        return ZEKERR_FAILURE;
    }
    sqlite3_reset(m_poUpdateStatement);
    sqlite3_clear_bindings(m_poUpdateStatement);

    if (sqlite3_changes(hDB) > 0)
    {
        if (m_poFeatureDefn->GetGeomFieldCount() > 0)
        {
            const ZEKGeometry *poGeom = poFeature->GetGeomFieldRef(0);
            if (poGeom != nullptr && !poGeom->IsEmpty())
            {
                ZEKEnvelope sEnv;
                poGeom->getEnvelope(&sEnv);
                ExtendExtent(sEnv);
            }
        }
        m_bContentChanged = true;
        return ZEKERR_NONE;
    }
    return ZEKERR_NON_EXISTING_FEATURE;
}

ZEKErrorCode ZEKGeoPackageTableLayer::DeleteFeature(VIntBig nFID)
{
    CompleteFeatureDefn();
    if (!m_poDS->GetUpdate())
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "%s : unsupported operation on a read-only datasource.",
                 "DeleteFeature");
        return ZEKERR_FAILURE;
    }
    if (m_pszFidColumn == nullptr)
        return ZEKERR_FAILURE;
    if (m_bDeferredCreation && RunDeferredCreation() != ZEKERR_NONE)
        return ZEKERR_FAILURE;
    if (!FinishBulkRTreeUpdate())
        return ZEKERR_FAILURE;
    if (m_bZEKFeatureCountTriggersEnabled)
        RemoveFeatureCountTriggers(true);
    ResetReading();

    sqlite3 *hDB = m_poDS->GetDB();
    const std::string osSQL =
        QOXSPrintf("DELETE FROM \"%s\" WHERE \"%s\" = %lld",
                   SQLEscapeName(m_pszTableName).c_str(),
                   SQLEscapeName(m_pszFidColumn).c_str(),
                   static_cast<long long>(nFID));
    const ZEKErrorCode eErr = SQLRunCommand(hDB, osSQL.c_str());
    if (eErr != ZEKERR_NONE)
        return eErr;
    if (sqlite3_changes(hDB) > 0)
    {
        if (m_nTotalFeatureCount >= 0)
            m_nTotalFeatureCount--;
        m_bContentChanged = true;
        return ZEKERR_NONE;
    }
    return ZEKERR_NON_EXISTING_FEATURE;
}

/* ------------------------------------------------------------------------ */
/*      Feature count triggers and contents bookkeeping                     */
/* ------------------------------------------------------------------------ */

void ZEKGeoPackageTableLayer::InstallFeatureCountTriggers(
    const char *pszTableName)
{
    if (!m_bAddZEKFeatureCountTriggers)
        return;
    const char *pszName = pszTableName ? pszTableName : m_pszTableName;
    m_bZEKFeatureCountTriggersEnabled = true;
    m_bAddZEKFeatureCountTriggers = false;
    m_bFeatureCountTriggersDeletedInTransaction = false;
    QOXDebug("GPKG", "Creating insert/delete feature_count triggers");
    sqlite3 *hDB = m_poDS->GetDB();
    SQLRunCommand(
        hDB, GPKGSQLPrintf("CREATE TRIGGER \"trigger_insert_feature_count_%w\" "
                           "AFTER INSERT ON \"%w\" BEGIN UPDATE "
                           "gpkg_zek_contents SET feature_count = "
                           "feature_count + 1 WHERE lower(table_name) = "
                           "lower('%q'); END;",
                           pszName, pszName, pszName)
                 .c_str());
    SQLRunCommand(
        hDB, GPKGSQLPrintf("CREATE TRIGGER \"trigger_delete_feature_count_%w\" "
                           "AFTER DELETE ON \"%w\" BEGIN UPDATE "
                           "gpkg_zek_contents SET feature_count = "
                           "feature_count - 1 WHERE lower(table_name) = "
                           "lower('%q'); END;",
                           pszName, pszName, pszName)
                 .c_str());
}

void ZEKGeoPackageTableLayer::RemoveFeatureCountTriggers(
    bool bNullifyFeatureCount)
{
    if (!m_bZEKFeatureCountTriggersEnabled)
        return;
    m_bZEKFeatureCountTriggersEnabled = false;
    m_bAddZEKFeatureCountTriggers = true;
    m_bFeatureCountTriggersDeletedInTransaction =
        m_poDS->GetSoftTransactionLevel() > 0;
    QOXDebug("GPKG", "Deleting insert/delete feature_count triggers");
    sqlite3 *hDB = m_poDS->GetDB();
    SQLRunCommand(hDB, GPKGSQLPrintf("DROP TRIGGER "
                                     "\"trigger_insert_feature_count_%w\"",
                                     m_pszTableName)
                           .c_str());
    SQLRunCommand(hDB, GPKGSQLPrintf("DROP TRIGGER "
                                     "\"trigger_delete_feature_count_%w\"",
                                     m_pszTableName)
                           .c_str());
    if (m_poDS->HasGPKGZEKContents() && bNullifyFeatureCount)
        SQLRunCommand(hDB, GPKGSQLPrintf("UPDATE gpkg_zek_contents SET "
                                         "feature_count = NULL WHERE "
                                         "lower(table_name )= lower('%q')",
                                         m_pszTableName)
                               .c_str());
}

ZEKErrorCode ZEKGeoPackageTableLayer::WriteContentsChange()
{
    if (!m_poDS->GetUpdate() || !m_bContentChanged)
        return ZEKERR_NONE;
    m_bContentChanged = false;
    ZEKErrorCode eErr = m_poDS->UpdateContentsLastChange(m_pszTableName);
    if (eErr == ZEKERR_NONE && m_bIsTable && m_poDS->HasGPKGZEKContents())
    {
        const std::string osCount =
            m_nTotalFeatureCount >= 0
                ? std::to_string(static_cast<long long>(m_nTotalFeatureCount))
                : std::string("NULL");
        eErr = SQLRunCommand(
            m_poDS->GetDB(),
            GPKGSQLPrintf("UPDATE gpkg_zek_contents SET feature_count = %s "
                          "WHERE lower(table_name) = lower('%q')",
                          osCount.c_str(), m_pszTableName)
                .c_str());
    }
    return eErr;
}

ZEKErrorCode ZEKGeoPackageTableLayer::WriteContentsExtent()
{
    if (!m_poDS->GetUpdate() || !m_bExtentChanged || !m_poExtent)
        return ZEKERR_NONE;
    if (m_poDS->GetDB() == nullptr)
        return ZEKERR_FAILURE;
    const std::string osSQL = QOXSPrintf(
        "UPDATE gpkg_contents SET min_x = %.18g, min_y = %.18g, max_x = "
        "%.18g, max_y = %.18g WHERE lower(table_name) = lower('%s') AND "
        "Lower(data_type) = 'features'",
        m_poExtent->MinX, m_poExtent->MinY, m_poExtent->MaxX,
        m_poExtent->MaxY, SQLEscapeLiteral(m_pszTableName).c_str());
    const ZEKErrorCode eErr = SQLRunCommand(m_poDS->GetDB(), osSQL.c_str());
    m_bExtentChanged = false;
    return eErr;
}

ZEKErrorCode ZEKGeoPackageTableLayer::RecomputeExtent()
{
    m_bExtentChanged = true;
    m_poExtent.reset();
    ZEKEnvelope sEnv;
    return GetExtent(&sEnv, TRUE);
}

/* ------------------------------------------------------------------------ */
/*      Transaction jobs                                                    */
/* ------------------------------------------------------------------------ */

bool ZEKGeoPackageTableLayer::RunCommitJobs()
{
    const bool bRet =
        RunDeferredCreation() == ZEKERR_NONE && FinishBulkRTreeUpdate();
    m_bCreatedInTransaction = false;
    m_nCountInsertInTransaction = 0;
    m_aosRTreeTriggersSQL.clear();
    m_aoRTreeEntries.clear();
    return bRet;
}

bool ZEKGeoPackageTableLayer::RunRollbackJobs()
{
    m_nCountInsertInTransaction = 0;
    m_aosRTreeTriggersSQL.clear();
    m_aoRTreeEntries.clear();
    SyncToDisk();
    ResetReading();
    return true;
}

void ZEKGeoPackageTableLayer::AfterRollback()
{
    if (!m_bCreatedInTransaction)
        return;
    // The rollback removed the table and its registrations: the layer is
    // back to a layer whose table is still to be created.
    m_bCreatedInTransaction = false;
    FinalizeWriteStatements();
    m_bDeferredCreation = true;
    m_bDeferredSpatialIndexCreation = m_bIndexDeferredAtCreation;
    m_nHasSpatialIndex = -1;
    m_osRTreeName.clear();
    m_bZEKFeatureCountTriggersEnabled = false;
    m_bAddZEKFeatureCountTriggers = false;
    m_bFeatureCountTriggersDeletedInTransaction = false;
    m_nTotalFeatureCount = -1;
    m_poExtent.reset();
    m_bExtentChanged = false;
    m_bContentChanged = false;
    m_abHasGeometryExtension.fill(false);
    m_poDS->ForgetTableName(m_pszTableName);
}
