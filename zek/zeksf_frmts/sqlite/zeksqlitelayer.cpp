/*
 * zeksqlitelayer.cpp: rows of a prepared SQLite statement as features:
 * the definition from the statement's columns (declared types, stored
 * values, date detection, geometry columns by name, declared type or blob
 * content) and the reading of each row (FID, every field type, geometries
 * as WKT, WKB, KGF or SpatiaLite blobs).
 */
#include "zek_sqlite.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "zek_date.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <map>

ZEKSQLiteGeomFieldDefn::~ZEKSQLiteGeomFieldDefn() = default;
ZEKSQLiteFeatureDefn::~ZEKSQLiteFeatureDefn() = default;

ZEKSQLiteLayer::ZEKSQLiteLayer(ZEKSQLiteDataSource *poDSIn)
    : m_poDS(poDSIn),
      m_bUseComprGeom(
          QOXTestBool(QOXGetConfigOption("COMPRESS_GEOM", "FALSE")))
{
}

ZEKSQLiteLayer::~ZEKSQLiteLayer()
{
    if (m_nFeaturesReadCount > 0 && m_poFeatureDefn != nullptr)
    {
        QOXDebug("SQLite", "%d features read on layer '%s'.",
                 static_cast<int>(m_nFeaturesReadCount),
                 m_poFeatureDefn->GetName());
    }
    ClearStatement();
    if (m_poFeatureDefn != nullptr)
        m_poFeatureDefn->Release();
    QOXFree(m_pszFIDColumn);
    QOXFree(m_panFieldOrdinals);
    QSLDestroy(m_papszCompressedColumns);
}

void ZEKSQLiteLayer::ClearStatement()
{
    if (m_hStmt != nullptr)
    {
        sqlite3_finalize(m_hStmt);
        m_hStmt = nullptr;
    }
}

/* ------------------------------------------------------------------------ */
/*      Definition from a statement                                         */
/* ------------------------------------------------------------------------ */

ZEKSQLiteGeomFormat ZEKSQLiteLayer::DetectGeometryBlobFormat(
    sqlite3_stmt *hStmt, int iCol)
{
    const int nBytes = sqlite3_column_bytes(hStmt, iCol);
    const auto pabyBlob =
        static_cast<const unsigned char *>(sqlite3_column_blob(hStmt, iCol));
    ZEKSQLiteGeomFormat eFormat = OSGF_None;
    ZEKGeometry *poGeom = nullptr;
    int nBytesConsumed = 0;
    QOXPushErrorHandler(QOXQuietErrorHandler);
    if (ZEKSQLiteImportSpatiaLiteGeometry(pabyBlob, nBytes, &poGeom) ==
        ZEKERR_NONE)
        eFormat = OSGF_SpatiaLite;
    else if (ZEKGeometryFactory::createFromWkb(
                 pabyBlob, nullptr, &poGeom, static_cast<size_t>(nBytes),
                 wkbVariantOldOgc) == ZEKERR_NONE)
        eFormat = OSGF_WKB;
    else if (ZEKGeometryFactory::createFromKgf(pabyBlob, nullptr, &poGeom,
                                               nBytes, &nBytesConsumed) ==
                 ZEKERR_NONE &&
             nBytesConsumed == nBytes)
        eFormat = OSGF_KGF;
    QOXPopErrorHandler();
    QOXErrorReset();
    delete poGeom;
    return eFormat;
}

namespace
{
/* Declared column types that name a field type by themselves, tried in
 * this order: the "INTEGER_..." names come before the INTEGER prefix. */
struct DeclTypeMapping
{
    const char *pszName;
    bool bPrefix;
    ZEKFieldType eType;
    ZEKFieldSubType eSubType;
};

constexpr DeclTypeMapping kDeclTypeMappings[] = {
    {"INTEGER_BOOLEAN", false, ZFTInteger, ZFSTBoolean},
    {"BOOLEAN", false, ZFTInteger, ZFSTBoolean},
    {"INTEGER_INT16", false, ZFTInteger, ZFSTInt16},
    {"INTEGER_OR_TEXT", false, ZFTString, ZFSTNone},
    {"JSONINTEGERLIST", false, ZFTIntegerList, ZFSTNone},
    {"JSONINTEGER64LIST", false, ZFTInteger64List, ZFSTNone},
    {"JSONREALLIST", false, ZFTRealList, ZFSTNone},
    {"JSONSTRINGLIST", false, ZFTStringList, ZFSTNone},
    {"BIGINT", false, ZFTInteger64, ZFSTNone},
    {"INT8", false, ZFTInteger64, ZFSTNone},
    {"UNSIGNED BIG INT", false, ZFTInteger64, ZFSTNone},
    {"INTEGER", true, ZFTInteger, ZFSTNone},
    {"INT", false, ZFTInteger, ZFSTNone},
    {"TINYINT", false, ZFTInteger, ZFSTNone},
    {"SMALLINT", false, ZFTInteger, ZFSTNone},
    {"MEDIUMINT", false, ZFTInteger, ZFSTNone},
    {"INT2", false, ZFTInteger, ZFSTNone},
    {"FLOAT_FLOAT32", false, ZFTReal, ZFSTFloat32},
    {"FLOAT", false, ZFTReal, ZFSTNone},
    {"DECIMAL", false, ZFTReal, ZFSTNone},
    {"REAL", false, ZFTReal, ZFSTNone},
    {"DOUBLE", false, ZFTReal, ZFSTNone},
    {"DOUBLE PRECISION", false, ZFTReal, ZFSTNone},
    {"NUMERIC", false, ZFTReal, ZFSTNone},
};

const DeclTypeMapping *FindDeclTypeMapping(const char *pszDeclType)
{
    for (const auto &sMapping : kDeclTypeMappings)
    {
        if (sMapping.bPrefix ? STARTS_WITH_CI(pszDeclType, sMapping.pszName)
                             : EQUAL(pszDeclType, sMapping.pszName))
            return &sMapping;
    }
    return nullptr;
}

/* Pending date type of a MIN()/MAX() text column, or -1. */
int DetectDateTypeFromText(const char *pszText)
{
    ZEKField sField;
    if (!ZEKParseDate(pszText, &sField, 0))
        return -1;
    int nLen = static_cast<int>(strlen(pszText));
    if (nLen > 16)
        nLen = 16;
    unsigned nA = 0;
    unsigned nB = 0;
    unsigned nC = 0;
    if (nLen < 5)
        return -1;
    if (nLen < 10)
        return sscanf(pszText, "%02u:%02u", &nA, &nB) == 2 ? ZFTTime : -1;
    int nCount = sscanf(pszText, "%04u-%02u-%02u", &nA, &nB, &nC);
    if (nCount == 1)
        nCount = sscanf(pszText, "%04u/%02u/%02u", &nA, &nB, &nC);
    if (nCount != 3)
        return -1;
    if (nLen < 16)
        return ZFTDate;
    nCount += sscanf(pszText + 11, "%02u:%02u", &nA, &nB);
    if (nCount == 5)
        return ZFTDateTime;
    if (nCount >= 3)
        return ZFTDate;
    return -1;
}

bool IsTypedGeometryDecl(const char *pszDeclType, ZEKwkbGeometryType *peType,
                         int *pnSRID)
{
    // BLOB_<type>_<XY|XYZ|XYM|XYZM>[_<srid>]
    if (strlen(pszDeclType) < 5 || pszDeclType[4] != '_')
        return false;
    char **papszTokens = QSLTokenizeString2(pszDeclType + 5, "_", 0);
    const int nTokens = QSLCount(papszTokens);
    if (nTokens < 2)
    {
        QSLDestroy(papszTokens);
        return false;
    }
    ZEKwkbGeometryType eType = ZEKFromOGCGeomType(papszTokens[0]);
    if (EQUAL(papszTokens[1], "XYZ"))
        eType = ZEK_GT_SetZ(eType);
    else if (EQUAL(papszTokens[1], "XYM"))
        eType = ZEK_GT_SetM(eType);
    else if (EQUAL(papszTokens[1], "XYZM"))
        eType = ZEK_GT_SetM(ZEK_GT_SetZ(eType));
    *pnSRID = nTokens >= 3 ? atoi(papszTokens[2]) : -1;
    *peType = eType;
    QSLDestroy(papszTokens);
    return true;
}
}  // namespace

void ZEKSQLiteLayer::BuildFeatureDefn(const char *pszLayerName, bool bIsSelect,
                                      sqlite3_stmt *hStmtIn,
                                      const std::set<QOXString> *paosGeomCols,
                                      const std::set<QOXString> &aosIgnoredCols)
{
    m_poFeatureDefn = new ZEKSQLiteFeatureDefn(pszLayerName);
    m_poFeatureDefn->SetGeomType(wkbNone);
    m_poFeatureDefn->Reference();

    std::map<std::string, std::string> oMapNameToType;
    sqlite3 *hDB = m_poDS->GetDB();
    if (!bIsSelect)
    {
        char *pszSQL =
            sqlite3_mprintf("PRAGMA table_info('%q')", pszLayerName);
        auto oResult = SQLQuery(hDB, pszSQL);
        sqlite3_free(pszSQL);
        if (oResult && oResult->ColCount() == 6)
        {
            for (int i = 0; i < oResult->RowCount(); ++i)
            {
                const char *pszName = oResult->GetValue(1, i);
                const char *pszType = oResult->GetValue(2, i);
                if (pszName && pszType)
                    oMapNameToType[pszName] = pszType;
            }
        }
    }

    const int nRawColumns = sqlite3_column_count(hStmtIn);
    QOXFree(m_panFieldOrdinals);
    m_panFieldOrdinals = static_cast<int *>(
        QOXMalloc(sizeof(int) * static_cast<size_t>(std::max(1, nRawColumns))));

    const bool bPromoteToInteger64 =
        QOXTestBool(QOXGetConfigOption("ZEK_PROMOTE_TO_INTEGER64", "FALSE"));
    const bool bEnableDateTime =
        QOXTestBool(QOXGetConfigOption("ZEK_SQLITE_ENABLE_DATETIME", "YES"));

    for (int iCol = 0; iCol < nRawColumns; iCol++)
    {
        const QOXString osName =
            SQLUnescape(sqlite3_column_name(hStmtIn, iCol));
        ZEKFieldDefn oField(osName.c_str(), ZFTString);

        if (m_poFeatureDefn->GetFieldIndex(osName.c_str()) >= 0)
            continue;
        if (EQUAL(osName.c_str(), "ZEK_NATIVE_DATA"))
        {
            m_iZEKNativeDataCol = iCol;
            continue;
        }
        if (EQUAL(osName.c_str(), "ZEK_NATIVE_MEDIA_TYPE"))
        {
            m_iZEKNativeMediaTypeCol = iCol;
            continue;
        }
        if (m_bIsVirtualShape && EQUAL(osName.c_str(), "PKUID"))
        {
            QOXFree(m_pszFIDColumn);
            m_pszFIDColumn = QOXStrdup(osName.c_str());
        }
        if (m_pszFIDColumn != nullptr &&
            EQUAL(m_pszFIDColumn, osName.c_str()))
            continue;
        QOXString osLower(osName);
        osLower.tolower();
        if (aosIgnoredCols.find(osLower) != aosIgnoredCols.end())
            continue;
        if (paosGeomCols != nullptr &&
            paosGeomCols->find(osLower) != paosGeomCols->end())
        {
            auto poGeomField =
                std::make_unique<ZEKSQLiteGeomFieldDefn>(osName.c_str(), iCol);
            poGeomField->m_eGeomFormat = OSGF_None;
            m_poFeatureDefn->AddGeomFieldDefn(std::move(poGeomField));
            continue;
        }

        const int nColType = sqlite3_column_type(hStmtIn, iCol);
        if (nColType == SQLITE_INTEGER)
        {
            if (bPromoteToInteger64)
                oField.SetType(ZFTInteger64);
            else
            {
                const VIntBig nVal = sqlite3_column_int64(hStmtIn, iCol);
                oField.SetType(nVal >= std::numeric_limits<int>::min() &&
                                       nVal <= std::numeric_limits<int>::max()
                                   ? ZFTInteger
                                   : ZFTInteger64);
            }
        }
        else if (nColType == SQLITE_FLOAT)
            oField.SetType(ZFTReal);
        else if (nColType == SQLITE_BLOB)
            oField.SetType(ZFTBinary);

        const char *pszDeclType = sqlite3_column_decltype(hStmtIn, iCol);
        if (pszDeclType == nullptr)
        {
            const auto oIter = oMapNameToType.find(osName);
            if (oIter != oMapNameToType.end())
                pszDeclType = oIter->second.c_str();
        }

        int nPendingDateType = -1;
        const bool bDateStorageOK = nColType == SQLITE_FLOAT ||
                                    nColType == SQLITE_TEXT ||
                                    nColType == SQLITE_NULL;
        if (pszDeclType != nullptr)
        {
            const char *T = pszDeclType;
            if (const DeclTypeMapping *psMapping = FindDeclTypeMapping(T))
            {
                oField.SetType(psMapping->eType);
                if (psMapping->eSubType != ZFSTNone)
                    oField.SetSubType(psMapping->eSubType);
            }
            else if (STARTS_WITH_CI(T, "BLOB"))
            {
                oField.SetType(ZFTBinary);
                ZEKwkbGeometryType eGeomType = wkbUnknown;
                int nSRID = -1;
                if (IsTypedGeometryDecl(T, &eGeomType, &nSRID))
                {
                    auto poGeomField = std::make_unique<ZEKSQLiteGeomFieldDefn>(
                        osName.c_str(), iCol);
                    poGeomField->m_eGeomFormat = OSGF_SpatiaLite;
                    poGeomField->SetType(eGeomType);
                    poGeomField->m_nSRSId = nSRID;
                    poGeomField->m_nTypedDeclSRSId = nSRID;
                    poGeomField->SetSpatialRef(m_poDS->LookupSRS(nSRID));
                    m_poFeatureDefn->AddGeomFieldDefn(std::move(poGeomField));
                    continue;
                }
            }
            else if (EQUAL(T, "TEXT") || EQUAL(T, "CLOB") ||
                     STARTS_WITH_CI(T, "VARCHAR") ||
                     STARTS_WITH_CI(T, "CHARACTER") ||
                     STARTS_WITH_CI(T, "VARYING CHARACTER") ||
                     STARTS_WITH_CI(T, "NCHAR") ||
                     STARTS_WITH_CI(T, "NATIVE CHARACTER") ||
                     STARTS_WITH_CI(T, "NVARCHAR"))
            {
                oField.SetType(ZFTString);
                if (QOXString(T).ifind("_deflate") != std::string::npos &&
                    QSLFindString(m_papszCompressedColumns, osName.c_str()) <
                        0)
                {
                    m_papszCompressedColumns = QSLAddString(
                        m_papszCompressedColumns, osName.c_str());
                    QOXDebug("SQLITE", "%s is compressed", osName.c_str());
                }
            }
            else if ((EQUAL(T, "TIMESTAMP") || EQUAL(T, "DATETIME")) &&
                     bDateStorageOK)
                nPendingDateType = ZFTDateTime;
            else if (EQUAL(T, "DATE") && bDateStorageOK)
                nPendingDateType = ZFTDate;
            else if (EQUAL(T, "TIME") && bDateStorageOK)
                nPendingDateType = ZFTTime;
        }
        else if (nColType == SQLITE_TEXT &&
                 (STARTS_WITH_CI(osName.c_str(), "MIN(") ||
                  STARTS_WITH_CI(osName.c_str(), "MAX(")))
        {
            const char *pszText = reinterpret_cast<const char *>(
                sqlite3_column_text(hStmtIn, iCol));
            if (pszText != nullptr)
                nPendingDateType = DetectDateTypeFromText(pszText);
        }

        if (paosGeomCols == nullptr)
        {
            bool bAdded = false;
            const bool bCanAdd = m_bAllowMultipleGeomFields ||
                                 m_poFeatureDefn->GetGeomFieldCount() == 0;
            if (EQUAL(osName.c_str(), "wkt_geometry") ||
                EQUAL(osName.c_str(), "geometry") ||
                STARTS_WITH_CI(osName.c_str(), "asbinary(") ||
                STARTS_WITH_CI(osName.c_str(), "astext(") ||
                (STARTS_WITH_CI(osName.c_str(), "st_") &&
                 nColType == SQLITE_BLOB))
            {
                if (bCanAdd)
                {
                    ZEKSQLiteGeomFormat eFormat = OSGF_None;
                    if (nColType == SQLITE_BLOB)
                    {
                        if (sqlite3_column_bytes(hStmtIn, iCol) == 0)
                            eFormat = OSGF_WKB;
                        else
                            eFormat = DetectGeometryBlobFormat(hStmtIn, iCol);
                    }
                    else if (nColType == SQLITE_TEXT || nColType == SQLITE_NULL)
                    {
                        const char *pszText = reinterpret_cast<const char *>(
                            sqlite3_column_text(hStmtIn, iCol));
                        if (pszText == nullptr)
                            eFormat = OSGF_WKT;
                        else
                        {
                            ZEKGeometry *poGeom = nullptr;
                            QOXPushErrorHandler(QOXQuietErrorHandler);
                            if (ZEKGeometryFactory::createFromWkt(
                                    pszText, nullptr, &poGeom) == ZEKERR_NONE)
                                eFormat = OSGF_WKT;
                            QOXPopErrorHandler();
                            QOXErrorReset();
                            delete poGeom;
                        }
                    }
                    if (eFormat != OSGF_None)
                    {
                        auto poGeomField =
                            std::make_unique<ZEKSQLiteGeomFieldDefn>(
                                osName.c_str(), iCol);
                        poGeomField->m_eGeomFormat = eFormat;
                        m_poFeatureDefn->AddGeomFieldDefn(
                            std::move(poGeomField));
                        bAdded = true;
                    }
                }
            }
            if (!bAdded)
            {
                const bool bCanAdd2 = m_bAllowMultipleGeomFields ||
                                      m_poFeatureDefn->GetGeomFieldCount() == 0;
                ZEKSQLiteGeomFormat eFormat = OSGF_None;
                if (EQUAL(osName.c_str(), "GaiaGeometry") && bCanAdd2)
                    eFormat = OSGF_SpatiaLite;
                else if (nColType == SQLITE_BLOB && bCanAdd2 &&
                         sqlite3_column_bytes(hStmtIn, iCol) > 0)
                    eFormat = DetectGeometryBlobFormat(hStmtIn, iCol);
                if (eFormat != OSGF_None)
                {
                    auto poGeomField =
                        std::make_unique<ZEKSQLiteGeomFieldDefn>(
                            osName.c_str(), iCol);
                    poGeomField->m_eGeomFormat = eFormat;
                    m_poFeatureDefn->AddGeomFieldDefn(std::move(poGeomField));
                    bAdded = true;
                }
            }
            if (bAdded)
                continue;
        }

        if (EQUAL(osName.c_str(), "_rowid_") ||
            EQUAL(osName.c_str(), "OGC_FID"))
            continue;

        if (nPendingDateType >= 0 && bEnableDateTime)
            oField.SetType(static_cast<ZEKFieldType>(nPendingDateType));

        m_panFieldOrdinals[m_poFeatureDefn->GetFieldCount()] = iCol;
        m_poFeatureDefn->AddFieldDefn(&oField);
    }

    if (m_pszFIDColumn != nullptr)
    {
        for (int iCol = 0; iCol < nRawColumns; iCol++)
        {
            if (EQUAL(SQLUnescape(sqlite3_column_name(hStmtIn, iCol)).c_str(),
                      m_pszFIDColumn))
            {
                m_iFIDCol = iCol;
                break;
            }
        }
    }
}

/* ------------------------------------------------------------------------ */
/*      Reading                                                             */
/* ------------------------------------------------------------------------ */

void ZEKSQLiteLayer::ResetReading()
{
    ClearStatement();
    m_bEOF = false;
    m_bDoStep = true;
    m_iNextShapeId = 0;
}

ZEKFeature *ZEKSQLiteLayer::GetNextFeature()
{
    if (m_bEOF)
        return nullptr;
    while (true)
    {
        ZEKFeature *poFeature = GetNextRawFeature();
        if (poFeature == nullptr)
        {
            m_bEOF = true;
            return nullptr;
        }
        if ((m_poSpatialFilter == nullptr ||
             FilterGeometry(poFeature->GetGeomFieldRef(m_iFilterGeomField))) &&
            (m_poAttrFilter == nullptr || m_poAttrFilter->Evaluate(poFeature)))
        {
            return poFeature;
        }
        delete poFeature;
    }
}

ZEKFeature *ZEKSQLiteLayer::GetFeature(VIntBig nFeatureId)
{
    return ZEKLayer::GetFeature(nFeatureId);
}

namespace
{
void SetDateFromText(ZEKFeature *poFeature, int iField, const char *pszText)
{
    ZEKField sField;
    if (ZEKParseDate(pszText, &sField, 0))
        poFeature->SetField(iField, &sField);
}
}  // namespace

ZEKFeature *ZEKSQLiteLayer::GetNextRawFeature()
{
    if (m_hStmt == nullptr)
    {
        ResetStatement();
        if (m_hStmt == nullptr)
            return nullptr;
    }

    sqlite3 *hDB = m_poDS->GetDB();
    if (m_bDoStep)
    {
        const int rc = sqlite3_step(m_hStmt);
        if (rc != SQLITE_ROW)
        {
            if (rc != SQLITE_DONE)
            {
                sqlite3_reset(m_hStmt);
                QOXError(QE_Failure, QOXE_Generic,
                         "In GetNextRawFeature(): sqlite3_step() : %s",
                         sqlite3_errmsg(hDB));
            }
            ClearStatement();
            return nullptr;
        }
    }
    else
    {
        m_bDoStep = true;
    }

    ZEKFeatureDefn *poDefn = GetLayerDefn();
    auto poFeature = new ZEKFeature(poDefn);

    if (m_iFIDCol >= 0)
        poFeature->SetFID(sqlite3_column_int64(m_hStmt, m_iFIDCol));
    else
        poFeature->SetFID(m_iNextShapeId);
    m_iNextShapeId++;
    m_nFeaturesReadCount++;

    for (int iField = 0; iField < m_poFeatureDefn->GetGeomFieldCount();
         iField++)
    {
        ZEKSQLiteGeomFieldDefn *poGeomFieldDefn =
            m_poFeatureDefn->myGetGeomFieldDefn(iField);
        if (poGeomFieldDefn->IsIgnored() || poGeomFieldDefn->m_iCol < 0)
            continue;
        const int iGeomCol = poGeomFieldDefn->m_iCol;
        ZEKGeometry *poGeometry = nullptr;
        if (poGeomFieldDefn->m_eGeomFormat == OSGF_WKT)
        {
            const char *pszWKT = reinterpret_cast<const char *>(
                sqlite3_column_text(m_hStmt, iGeomCol));
            if (pszWKT != nullptr)
                ZEKGeometryFactory::createFromWkt(pszWKT, nullptr,
                                                  &poGeometry);
        }
        else if (poGeomFieldDefn->m_eGeomFormat == OSGF_WKB)
        {
            const int nBytes = sqlite3_column_bytes(m_hStmt, iGeomCol);
            const auto pabyBlob = static_cast<const unsigned char *>(
                sqlite3_column_blob(m_hStmt, iGeomCol));
            if (!poGeomFieldDefn->m_bTriedAsSpatiaLite && pabyBlob)
            {
                // Many "WKB" columns of SpatiaLite-aware tools hold
                // SpatiaLite blobs: probe the first value once.
                if (ZEKSQLiteImportSpatiaLiteGeometry(pabyBlob, nBytes,
                                                      &poGeometry) ==
                    ZEKERR_NONE)
                    poGeomFieldDefn->m_eGeomFormat = OSGF_SpatiaLite;
                poGeomFieldDefn->m_bTriedAsSpatiaLite = true;
            }
            if (poGeomFieldDefn->m_eGeomFormat == OSGF_WKB && pabyBlob)
            {
                ZEKGeometryFactory::createFromWkb(pabyBlob, nullptr,
                                                  &poGeometry,
                                                  static_cast<size_t>(nBytes),
                                                  wkbVariantOldOgc);
            }
        }
        else if (poGeomFieldDefn->m_eGeomFormat == OSGF_KGF)
        {
            const int nBytes = sqlite3_column_bytes(m_hStmt, iGeomCol);
            const void *pabyBlob = sqlite3_column_blob(m_hStmt, iGeomCol);
            if (pabyBlob)
                ZEKGeometryFactory::createFromKgf(pabyBlob, nullptr,
                                                  &poGeometry, nBytes,
                                                  nullptr);
        }
        else if (poGeomFieldDefn->m_eGeomFormat == OSGF_SpatiaLite)
        {
            const int nBytes = sqlite3_column_bytes(m_hStmt, iGeomCol);
            const auto pabyBlob = static_cast<const unsigned char *>(
                sqlite3_column_blob(m_hStmt, iGeomCol));
            if (pabyBlob)
                ZEKSQLiteImportSpatiaLiteGeometry(pabyBlob, nBytes,
                                                  &poGeometry);
        }
        if (poGeometry != nullptr)
        {
            const ZEKSpatialReference *poSRS =
                poGeomFieldDefn->GetSpatialRef();
            if (poSRS != nullptr)
                poGeometry->assignSpatialReference(
                    const_cast<ZEKSpatialReference *>(poSRS));
            poFeature->SetGeomFieldDirectly(iField, poGeometry);
        }
    }

    for (int iField = 0; iField < m_poFeatureDefn->GetFieldCount(); iField++)
    {
        const ZEKFieldDefn *poFieldDefn = m_poFeatureDefn->GetFieldDefn(iField);
        if (poFieldDefn->IsIgnored())
            continue;
        const int iRawField = m_panFieldOrdinals[iField];
        const int nSQLite3Type = sqlite3_column_type(m_hStmt, iRawField);
        if (nSQLite3Type == SQLITE_NULL)
        {
            poFeature->SetFieldNull(iField);
            continue;
        }
        switch (poFieldDefn->GetType())
        {
            case ZFTInteger:
            case ZFTInteger64:
            case ZFTReal:
                // A number stored as text converts as the field does.
                if (nSQLite3Type == SQLITE_TEXT)
                    poFeature->SetField(
                        iField, reinterpret_cast<const char *>(
                                    sqlite3_column_text(m_hStmt, iRawField)));
                else if (poFieldDefn->GetType() == ZFTReal)
                    poFeature->SetField(
                        iField, sqlite3_column_double(m_hStmt, iRawField));
                else
                    poFeature->SetField(
                        iField, static_cast<int64_t>(
                                    sqlite3_column_int64(m_hStmt, iRawField)));
                break;
            case ZFTBinary:
            {
                const int nBytes = sqlite3_column_bytes(m_hStmt, iRawField);
                const void *pabyBlob = sqlite3_column_blob(m_hStmt, iRawField);
                poFeature->SetField(iField, nBytes, pabyBlob);
                break;
            }
            case ZFTString:
            case ZFTIntegerList:
            case ZFTInteger64List:
            case ZFTRealList:
            case ZFTStringList:
            {
                if (QSLFindString(m_papszCompressedColumns,
                                  poFieldDefn->GetNameRef()) >= 0)
                {
                    const int nBytes = sqlite3_column_bytes(m_hStmt, iRawField);
                    const void *pabyBlob =
                        sqlite3_column_blob(m_hStmt, iRawField);
                    void *pOut = nullptr;
                    if (pabyBlob && nBytes > 0)
                        pOut = QOXZLibInflate(pabyBlob,
                                              static_cast<size_t>(nBytes),
                                              nullptr, 0, nullptr);
                    if (pOut != nullptr)
                    {
                        poFeature->SetField(iField,
                                            static_cast<const char *>(pOut));
                        QOXFree(pOut);
                        break;
                    }
                }
                poFeature->SetField(iField,
                                    reinterpret_cast<const char *>(
                                        sqlite3_column_text(m_hStmt, iRawField)));
                break;
            }
            case ZFTDate:
            case ZFTTime:
            case ZFTDateTime:
            {
                if (nSQLite3Type == SQLITE_TEXT)
                {
                    SetDateFromText(poFeature, iField,
                                    reinterpret_cast<const char *>(
                                        sqlite3_column_text(m_hStmt,
                                                            iRawField)));
                }
                else if (nSQLite3Type == SQLITE_FLOAT)
                {
                    // A Julian day number: let SQLite turn it into text.
                    const double dfJD =
                        sqlite3_column_double(m_hStmt, iRawField);
                    const char *pszSQL = QOXSPrintf(
                        "SELECT strftime('%%Y-%%m-%%d %%H:%%M:%%S', %.16g)",
                        dfJD);
                    char **papszResult = nullptr;
                    int nRowCount = 0;
                    int nColCount = 0;
                    if (sqlite3_get_table(hDB, pszSQL, &papszResult,
                                          &nRowCount, &nColCount,
                                          nullptr) == SQLITE_OK)
                    {
                        if (nRowCount == 1 && nColCount == 1 &&
                            papszResult[1] != nullptr)
                            SetDateFromText(poFeature, iField, papszResult[1]);
                        sqlite3_free_table(papszResult);
                    }
                }
                break;
            }
            default:
                break;
        }
    }

    if (m_iZEKNativeDataCol >= 0 &&
        sqlite3_column_type(m_hStmt, m_iZEKNativeDataCol) == SQLITE_TEXT)
    {
        poFeature->SetNativeData(reinterpret_cast<const char *>(
            sqlite3_column_text(m_hStmt, m_iZEKNativeDataCol)));
    }
    if (m_iZEKNativeMediaTypeCol >= 0 &&
        sqlite3_column_type(m_hStmt, m_iZEKNativeMediaTypeCol) == SQLITE_TEXT)
    {
        poFeature->SetNativeMediaType(reinterpret_cast<const char *>(
            sqlite3_column_text(m_hStmt, m_iZEKNativeMediaTypeCol)));
    }
    return poFeature;
}

/* ------------------------------------------------------------------------ */
/*      Other operations                                                    */
/* ------------------------------------------------------------------------ */

const char *ZEKSQLiteLayer::GetFIDColumn()
{
    GetLayerDefn();
    return m_pszFIDColumn ? m_pszFIDColumn : "";
}

int ZEKSQLiteLayer::TestCapability(const char *pszCap)
{
    return EQUAL(pszCap, "IgnoreFields") || EQUAL(pszCap, "Transactions");
}

ZEKErrorCode ZEKSQLiteLayer::StartTransaction()
{
    return m_poDS->StartTransaction();
}

ZEKErrorCode ZEKSQLiteLayer::CommitTransaction()
{
    return m_poDS->CommitTransaction();
}

ZEKErrorCode ZEKSQLiteLayer::RollbackTransaction()
{
    return m_poDS->RollbackTransaction();
}

namespace
{
bool IsInfiniteEnvelope(const ZEKEnvelope &sEnv)
{
    return std::isinf(sEnv.MinX) && sEnv.MinX < 0 && std::isinf(sEnv.MinY) &&
           sEnv.MinY < 0 && std::isinf(sEnv.MaxX) && sEnv.MaxX > 0 &&
           std::isinf(sEnv.MaxY) && sEnv.MaxY > 0;
}
}  // namespace

QOXString ZEKSQLiteLayer::BuildMBRIntersectsWhere(
    const ZEKGeometry *poFilterGeom, const char *pszEscapedGeomCol)
{
    ZEKEnvelope sEnv;
    poFilterGeom->getEnvelope(&sEnv);
    if (IsInfiniteEnvelope(sEnv))
        return QOXString();
    // A hair of margin so that points exactly on the edge are kept.
    constexpr double kEps = 1e-11;
    return QOXString(QOXSPrintf(
        "MBRIntersects(\"%s\", BuildMBR(%.12f, %.12f, %.12f, %.12f))",
        pszEscapedGeomCol, sEnv.MinX - kEps, sEnv.MinY - kEps,
        sEnv.MaxX + kEps, sEnv.MaxY + kEps));
}

QOXString ZEKSQLiteLayer::BuildRTreeWhere(const ZEKGeometry *poFilterGeom,
                                          const char *pszRowIdExpr,
                                          const char *pszEscapedTable,
                                          const char *pszEscapedGeomCol)
{
    ZEKEnvelope sEnv;
    poFilterGeom->getEnvelope(&sEnv);
    if (IsInfiniteEnvelope(sEnv))
        return QOXString();
    constexpr double kEps = 1e-11;
    return QOXString(QOXSPrintf(
        "%s IN ( SELECT pkid FROM 'idx_%s_%s' WHERE xmax >= %.12f AND xmin "
        "<= %.12f AND ymax >= %.12f AND ymin <= %.12f)",
        pszRowIdExpr, pszEscapedTable, pszEscapedGeomCol, sEnv.MinX - kEps,
        sEnv.MaxX + kEps, sEnv.MinY - kEps, sEnv.MaxY + kEps));
}
