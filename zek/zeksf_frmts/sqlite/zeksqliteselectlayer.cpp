/*
 * zeksqliteselectlayer.cpp: result layers of SELECT statements. Filters set
 * on such a layer become WHERE terms of its statement when the statement
 * reads one table plainly (the spatial term comes from that table's layer,
 * over its R-tree or MBR test); counts and extents come from SQL where they
 * can. The core is shared by every layer of the family that reads a
 * caller's SELECT.
 */
#include "zek_sqlite.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "swq.h"
#include "zek_feature.h"

#include <cstdint>
#include <cstring>

IZEKSQLiteSelectLayer::~IZEKSQLiteSelectLayer() = default;

namespace
{
bool StartsWithCI(const QOXString &osText, size_t nPos, const char *pszPrefix)
{
    return nPos <= osText.size() &&
           STARTS_WITH_CI(osText.c_str() + nPos, pszPrefix);
}

bool ContainsCI(const QOXString &osText, const char *pszNeedle)
{
    return osText.ifind(pszNeedle) != std::string::npos;
}
}  // namespace

/* ------------------------------------------------------------------------ */
/*      ZEKSQLiteSelectLayerCore                                            */
/* ------------------------------------------------------------------------ */

ZEKSQLiteSelectLayerCore::ZEKSQLiteSelectLayerCore(
    ZEKSQLiteBaseDataSource *poDSIn, IZEKSQLiteSelectLayer *poLayer,
    const QOXString &osSQL, bool bEmptyLayer)
    : m_poDS(poDSIn), m_poLayer(poLayer), m_osSQLBase(osSQL),
      m_bEmptyLayer(bEmptyLayer), m_osSQLCurrent(osSQL)
{
}

ZEKFeature *ZEKSQLiteSelectLayerCore::GetNextFeature()
{
    if (m_bEmptyLayer)
        return nullptr;
    return m_poLayer->BaseGetNextFeature();
}

void ZEKSQLiteSelectLayerCore::ResetReading()
{
    // A layer never read still stands on the row its statement was stepped
    // to; resetting it would only prepare the same statement again.
    if (m_poLayer->HasReadFeatures() || m_bAllowResetReadingEvenIfIndexAtZero)
    {
        m_poLayer->BaseResetReading();
        m_bAllowResetReadingEvenIfIndexAtZero = false;
    }
}

bool ZEKSQLiteSelectLayerCore::ContainsSpecialFieldReference(
    const swq_expr_node *poNode, int nRegularFields)
{
    if (poNode == nullptr)
        return false;
    if (poNode->node_kind == SNT_COLUMN)
    {
        return poNode->table_index == 0 &&
               poNode->field_index >= nRegularFields &&
               poNode->field_index < nRegularFields + 5;
    }
    if (poNode->node_kind == SNT_OPERATION)
    {
        for (int i = 0; i < poNode->operand_count; i++)
        {
            if (ContainsSpecialFieldReference(poNode->operands[i],
                                              nRegularFields))
                return true;
        }
    }
    return false;
}

ZEKErrorCode ZEKSQLiteSelectLayerCore::SetAttributeFilter(const char *pszQuery)
{
    char *&pszAttrText = m_poLayer->AttributeQueryString();
    if (pszAttrText == nullptr && pszQuery == nullptr)
        return ZEKERR_NONE;

    // The caller may hand back the layer's own text, freed just below.
    const bool bHasQuery = pszQuery != nullptr;
    const std::string osQuery(bHasQuery ? pszQuery : "");
    QOXFree(pszAttrText);
    pszAttrText = bHasQuery ? QOXStrdup(osQuery.c_str()) : nullptr;
    m_bAllowResetReadingEvenIfIndexAtZero = true;

    bool bUseSpecialFields = false;
    if (!osQuery.empty())
    {
        ZEKFeatureDefn *poDefn = m_poLayer->GetLayerDefn();
        QOXPushErrorHandler(QOXQuietErrorHandler);
        ZEKFeatureQuery oQuery;
        if (oQuery.Compile(poDefn, osQuery.c_str()) == ZEKERR_NONE &&
            ContainsSpecialFieldReference(oQuery.GetSWQExpr(),
                                          poDefn->GetFieldCount()))
            bUseSpecialFields = true;
        QOXPopErrorHandler();
        QOXErrorReset();
    }

    // A query compiled for an earlier filter would go on testing every
    // feature against the old condition.
    ZEKFeatureQuery *&poAttrQuery = m_poLayer->AttributeQuery();
    delete poAttrQuery;
    poAttrQuery = nullptr;

    if (bUseSpecialFields)
    {
        // The statement keeps only the spatial term: the text names fields
        // that SQLite does not know.
        QOXFree(pszAttrText);
        pszAttrText = nullptr;
        ApplyFiltersToSQL();
        return m_poLayer->BaseSetAttributeFilter(osQuery.c_str());
    }
    if (!ApplyFiltersToSQL())
        return m_poLayer->BaseSetAttributeFilter(bHasQuery ? osQuery.c_str()
                                                           : nullptr);
    ResetReading();
    return ZEKERR_NONE;
}

void ZEKSQLiteSelectLayerCore::SetSpatialFilter(int iGeomField,
                                                ZEKGeometry *poGeom)
{
    const int nGeomFields = m_poLayer->GetLayerDefn()->GetGeomFieldCount();
    if (!(iGeomField == 0 && poGeom == nullptr && nGeomFields == 0) &&
        (iGeomField < 0 || iGeomField >= nGeomFields))
    {
        QOXError(QE_Failure, QOXE_Generic, "Invalid geometry field index : %d",
                 iGeomField);
        return;
    }
    m_bAllowResetReadingEvenIfIndexAtZero = true;
    m_poLayer->SpatialFilterFieldIndex() = iGeomField;
    if (m_poLayer->InstallFilter(poGeom))
    {
        ApplyFiltersToSQL();
        ResetReading();
    }
}

std::pair<ZEKLayer *, IZEKSQLiteGetSpatialWhere *>
ZEKSQLiteSelectLayerCore::FindBaseLayer(size_t &nPosOut)
{
    const std::pair<ZEKLayer *, IZEKSQLiteGetSpatialWhere *> oNone(nullptr,
                                                                   nullptr);
    nPosOut = 0;
    char **papszTokens = QSLTokenizeString(m_osSQLBase.c_str());
    int nSelect = 0;
    int nFrom = 0;
    int nWhere = 0;
    bool bDisqualified = false;
    for (int i = 0; papszTokens != nullptr && papszTokens[i] != nullptr; i++)
    {
        const char *pszToken = papszTokens[i];
        if (EQUAL(pszToken, "SELECT"))
            nSelect++;
        else if (EQUAL(pszToken, "FROM"))
            nFrom++;
        else if (EQUAL(pszToken, "WHERE"))
            nWhere++;
        else if (EQUAL(pszToken, "UNION") || EQUAL(pszToken, "JOIN") ||
                 EQUAL(pszToken, "INTERSECT") || EQUAL(pszToken, "EXCEPT"))
            bDisqualified = true;
    }
    QSLDestroy(papszTokens);
    if (nSelect != 1 || nFrom != 1 || nWhere > 1 || bDisqualified)
    {
        QOXDebug("SQLITE", "SQL expression too complex to analyse");
        return oNone;
    }

    const size_t nFromPos = m_osSQLBase.ifind(" from ");
    if (nFromPos == std::string::npos)
        return oNone;

    const size_t nLen = m_osSQLBase.size();
    size_t p = nFromPos + 6;
    const char chQuote = p < nLen ? m_osSQLBase[p] : '\0';
    const bool bQuoted = chQuote == '\'' || chQuote == '"';
    if (bQuoted)
        p++;
    QOXString osTableName;
    while (p < nLen)
    {
        const char ch = m_osSQLBase[p];
        if (bQuoted && ch == chQuote)
        {
            if (p + 1 < nLen && m_osSQLBase[p + 1] == chQuote)
            {
                osTableName += ch;
                p += 2;
                continue;
            }
            p++;
            break;
        }
        if (!bQuoted && ch == ' ')
            break;
        osTableName += ch;
        p++;
    }

    std::pair<ZEKLayer *, IZEKSQLiteGetSpatialWhere *> oBase(oNone);
    ZEKFeatureDefn *poDefn = m_poLayer->GetLayerDefn();
    if (osTableName.find('(') == std::string::npos &&
        poDefn->GetGeomFieldCount() > 0)
    {
        const QOXString osNameWithGeom(
            QOXSPrintf("%s(%s)", osTableName.c_str(),
                       poDefn->GetGeomFieldDefn(0)->GetNameRef()));
        oBase = m_poDS->GetLayerAndSpatialWhereByName(osNameWithGeom.c_str());
    }
    if (oBase.first == nullptr)
        oBase = m_poDS->GetLayerAndSpatialWhereByName(osTableName.c_str());

    if (oBase.first != nullptr)
    {
        const ZEKSpatialReference *poSRS = m_poLayer->GetSpatialRef();
        const ZEKSpatialReference *poBaseSRS = oBase.first->GetSpatialRef();
        if (poSRS != nullptr && poBaseSRS != nullptr && poSRS != poBaseSRS &&
            !poSRS->IsSame(poBaseSRS))
        {
            QOXDebug("SQLITE",
                     "Result layer and base layer don't have the same SRS.");
            return oNone;
        }
    }
    nPosOut = p;
    return oBase;
}

bool ZEKSQLiteSelectLayerCore::ApplyFiltersToSQL()
{
    m_osSQLCurrent = m_osSQLBase;
    m_bSpatialFilterInSQL = true;

    size_t p = 0;
    const auto oBase = FindBaseLayer(p);
    if (oBase.first == nullptr)
    {
        QOXDebug("SQLITE", "Cannot find base layer");
        m_bSpatialFilterInSQL = false;
        return false;
    }

    QOXString osSpatialWhere;
    ZEKGeometry *poFilterGeom = m_poLayer->SpatialFilterGeometry();
    if (poFilterGeom != nullptr)
    {
        ZEKFeatureDefn *poDefn = m_poLayer->GetLayerDefn();
        const int iFilterField = m_poLayer->SpatialFilterFieldIndex();
        const char *pszGeomCol =
            iFilterField >= 0 && iFilterField < poDefn->GetGeomFieldCount()
                ? poDefn->GetGeomFieldDefn(iFilterField)->GetNameRef()
                : "";
        const int iBaseGeomField =
            oBase.first->GetLayerDefn()->GetGeomFieldIndex(pszGeomCol);
        if (iBaseGeomField < 0)
        {
            QOXDebug("SQLITE", "Cannot find field %s in base layer",
                     pszGeomCol);
            m_bSpatialFilterInSQL = false;
        }
        else
        {
            osSpatialWhere =
                oBase.second->GetSpatialWhere(iBaseGeomField, poFilterGeom);
            if (osSpatialWhere.empty())
            {
                QOXDebug("SQLITE", "Cannot get spatial where clause");
                m_bSpatialFilterInSQL = false;
            }
        }
    }

    QOXString osCustomWhere(osSpatialWhere);
    const char *pszAttrText = m_poLayer->AttributeQueryString();
    // A text filtered feature by feature (it names special fields) has no
    // place in the statement.
    if (pszAttrText != nullptr && pszAttrText[0] != '\0' &&
        m_poLayer->AttributeQuery() == nullptr)
    {
        if (!osCustomWhere.empty())
            osCustomWhere += " AND (";
        osCustomWhere += pszAttrText;
        if (!osSpatialWhere.empty())
            osCustomWhere += ")";
    }
    if (osCustomWhere.empty())
        return true;

    const size_t nLen = m_osSQLBase.size();
    while (p < nLen && m_osSQLBase[p] == ' ')
        p++;

    if (StartsWithCI(m_osSQLBase, p, "WHERE "))
    {
        m_osSQLCurrent = m_osSQLBase.substr(0, p + 6);
        m_osSQLCurrent += osCustomWhere;
        m_osSQLCurrent += " AND (";
        // The existing condition ends where the clauses after it start;
        // they are looked for after the WHERE only, so that a table name
        // holding such a word cannot cut the statement before it.
        size_t nEndOfWhere = std::string::npos;
        for (const char *pszClause : {" GROUP ", " ORDER ", " LIMIT "})
        {
            const size_t nPos =
                QOXString(m_osSQLBase.substr(p + 6)).ifind(pszClause);
            if (nPos != std::string::npos)
            {
                nEndOfWhere = p + 6 + nPos;
                break;
            }
        }
        if (nEndOfWhere != std::string::npos)
        {
            m_osSQLCurrent += m_osSQLBase.substr(p + 6, nEndOfWhere - (p + 6));
            m_osSQLCurrent += ")";
            m_osSQLCurrent += m_osSQLBase.substr(nEndOfWhere);
        }
        else
        {
            m_osSQLCurrent += m_osSQLBase.substr(p + 6);
            m_osSQLCurrent += ")";
        }
        return true;
    }
    if (StartsWithCI(m_osSQLBase, p, "GROUP ") ||
        StartsWithCI(m_osSQLBase, p, "ORDER ") ||
        StartsWithCI(m_osSQLBase, p, "LIMIT "))
    {
        m_osSQLCurrent = m_osSQLBase.substr(0, p);
        m_osSQLCurrent += " WHERE ";
        m_osSQLCurrent += osCustomWhere;
        m_osSQLCurrent += " ";
        m_osSQLCurrent += m_osSQLBase.substr(p);
        return true;
    }
    if (p == nLen)
    {
        m_osSQLCurrent = m_osSQLBase + " WHERE " + osCustomWhere;
        return true;
    }
    QOXDebug("SQLITE", "SQL expression too complex for the driver to insert "
                       "attribute and/or spatial filter in it");
    m_bSpatialFilterInSQL = false;
    return false;
}

ZEKErrorCode ZEKSQLiteSelectLayerCore::GetExtent(int iGeomField,
                                                 ZEKEnvelope *psExtent,
                                                 int bForce)
{
    ZEKFeatureDefn *poDefn = m_poLayer->GetLayerDefn();
    if (iGeomField < 0 || iGeomField >= poDefn->GetGeomFieldCount() ||
        poDefn->GetGeomFieldDefn(iGeomField)->GetType() == wkbNone)
    {
        if (iGeomField != 0)
            QOXError(QE_Failure, QOXE_Generic,
                     "Invalid geometry field index : %d", iGeomField);
        return ZEKERR_FAILURE;
    }

    if (iGeomField == 0)
    {
        const std::array<double, 4> *padfCached =
            m_poDS->GetCachedSQLExtent(m_osSQLBase);
        if (padfCached != nullptr)
        {
            psExtent->MinX = (*padfCached)[0];
            psExtent->MinY = (*padfCached)[1];
            psExtent->MaxX = (*padfCached)[2];
            psExtent->MaxY = (*padfCached)[3];
            return ZEKERR_NONE;
        }
    }

    // The order of the rows does not change their extent: the statement
    // without ORDER BY may be served by the table's own extent cache.
    const size_t nOrderBy = m_osSQLBase.ifind(" ORDER BY ");
    if (StartsWithCI(m_osSQLBase, 0, "SELECT ") &&
        QOXString(m_osSQLBase.substr(1)).ifind("SELECT ") ==
            std::string::npos &&
        nOrderBy != std::string::npos && !ContainsCI(m_osSQLBase, " LIMIT ") &&
        !ContainsCI(m_osSQLBase, " UNION ") &&
        !ContainsCI(m_osSQLBase, " INTERSECT ") &&
        !ContainsCI(m_osSQLBase, " EXCEPT "))
    {
        const QOXString osUnordered(m_osSQLBase.substr(0, nOrderBy));
        ZEKLayer *poTmpLayer =
            m_poDS->ExecuteSQL(osUnordered.c_str(), nullptr, nullptr);
        if (poTmpLayer != nullptr)
        {
            const ZEKErrorCode eErr =
                poTmpLayer->GetExtent(iGeomField, psExtent, bForce);
            m_poDS->ReleaseResultSet(poTmpLayer);
            return eErr;
        }
    }

    if (iGeomField != 0)
        return m_poLayer->BaseGetExtent(iGeomField, psExtent, bForce);
    const ZEKErrorCode eErr = m_poLayer->BaseGetExtent(psExtent, bForce);
    if (eErr == ZEKERR_NONE && !m_poDS->GetUpdate())
    {
        m_poDS->CacheSQLExtent(m_osSQLBase,
                               {psExtent->MinX, psExtent->MinY, psExtent->MaxX,
                                psExtent->MaxY});
    }
    return eErr;
}

VIntBig ZEKSQLiteSelectLayerCore::GetFeatureCount(int bForce)
{
    if (m_bEmptyLayer)
        return 0;

    if (m_poLayer->AttributeQuery() == nullptr &&
        StartsWithCI(m_osSQLCurrent, 0, "SELECT COUNT(*) FROM") &&
        !ContainsCI(m_osSQLCurrent, " GROUP BY ") &&
        !ContainsCI(m_osSQLCurrent, " UNION ") &&
        !ContainsCI(m_osSQLCurrent, " INTERSECT ") &&
        !ContainsCI(m_osSQLCurrent, " EXCEPT "))
        return 1;

    if (m_poLayer->AttributeQuery() == nullptr &&
        (m_poLayer->SpatialFilterGeometry() == nullptr ||
         m_bSpatialFilterInSQL) &&
        !StartsWithCI(m_osSQLCurrent, 0, "PRAGMA table_info("))
    {
        const QOXString osFeatureCountSQL("SELECT COUNT(*) FROM (" +
                                          m_osSQLCurrent + ")");
        QOXDebug("SQLITE", "Running %s", osFeatureCountSQL.c_str());
        char **papszResult = nullptr;
        int nRowCount = 0;
        int nColCount = 0;
        char *pszErrMsg = nullptr;
        if (sqlite3_get_table(m_poDS->GetDB(), osFeatureCountSQL.c_str(),
                              &papszResult, &nRowCount, &nColCount,
                              &pszErrMsg) != SQLITE_OK)
        {
            QOXDebug("SQLITE", "Error: %s", pszErrMsg ? pszErrMsg : "");
            sqlite3_free(pszErrMsg);
            return m_poLayer->BaseGetFeatureCount(bForce);
        }
        VIntBig nRet = -1;
        if (nRowCount == 1 && nColCount == 1 && papszResult[1] != nullptr)
            nRet = QOXAtoVIntBig(papszResult[1]);
        sqlite3_free_table(papszResult);
        return nRet;
    }
    return m_poLayer->BaseGetFeatureCount(bForce);
}

int ZEKSQLiteSelectLayerCore::TestCapability(const char *pszCap)
{
    if (EQUAL(pszCap, "FastSpatialFilter"))
    {
        size_t nPos = 0;
        const auto oBase = FindBaseLayer(nPos);
        if (oBase.first == nullptr)
        {
            QOXDebug("SQLITE", "Cannot find base layer");
            return FALSE;
        }
        return oBase.second->HasFastSpatialFilter(0);
    }
    return m_poLayer->BaseTestCapability(pszCap);
}

/* ------------------------------------------------------------------------ */
/*      ZEKSQLiteSelectLayer                                                */
/* ------------------------------------------------------------------------ */

ZEKSQLiteSelectLayer::ZEKSQLiteSelectLayer(ZEKSQLiteDataSource *poDSIn,
                                           const QOXString &osSQL,
                                           sqlite3_stmt *hStmtIn,
                                           bool bUseStatement,
                                           bool bEmptyLayer,
                                           bool bAllowMultipleGeomFields)
    : ZEKSQLiteLayer(poDSIn),
      m_poBehavior(std::make_unique<ZEKSQLiteSelectLayerCore>(
          poDSIn, this, osSQL, bEmptyLayer))
{
    m_bAllowMultipleGeomFields = bAllowMultipleGeomFields;
    const std::set<QOXString> aosEmpty;
    BuildFeatureDefn("SELECT", true, hStmtIn, nullptr, aosEmpty);
    SetDescription("SELECT");

    if (!bUseStatement)
    {
        sqlite3_finalize(hStmtIn);
        return;
    }
    m_hStmt = hStmtIn;
    m_bDoStep = false;
    if (bEmptyLayer)
        return;

    // Columns whose declared type says nothing of their geometry: the SRS
    // comes from the first row's blob, or from the column's source table.
    for (int iField = 0; iField < m_poFeatureDefn->GetGeomFieldCount();
         iField++)
    {
        ZEKSQLiteGeomFieldDefn *poGeomFieldDefn =
            m_poFeatureDefn->myGetGeomFieldDefn(iField);
        if (ZEK_GT_Flatten(poGeomFieldDefn->GetType()) != wkbUnknown)
            continue;
        const int iCol = poGeomFieldDefn->m_iCol;
        if (iCol < 0 || sqlite3_column_type(m_hStmt, iCol) != SQLITE_BLOB)
            continue;
        const int nBytes = sqlite3_column_bytes(m_hStmt, iCol);
        const auto pabyBlob = static_cast<const unsigned char *>(
            sqlite3_column_blob(m_hStmt, iCol));
        if (pabyBlob == nullptr || nBytes <= 39)
            continue;
        if (pabyBlob[0] == 0x00 && (pabyBlob[1] == 0 || pabyBlob[1] == 1) &&
            pabyBlob[38] == 0x7C)
        {
            uint32_t nSRIDRaw = 0;
            if (pabyBlob[1] == 1)
                nSRIDRaw = static_cast<uint32_t>(pabyBlob[2]) |
                           (static_cast<uint32_t>(pabyBlob[3]) << 8) |
                           (static_cast<uint32_t>(pabyBlob[4]) << 16) |
                           (static_cast<uint32_t>(pabyBlob[5]) << 24);
            else
                nSRIDRaw = (static_cast<uint32_t>(pabyBlob[2]) << 24) |
                           (static_cast<uint32_t>(pabyBlob[3]) << 16) |
                           (static_cast<uint32_t>(pabyBlob[4]) << 8) |
                           static_cast<uint32_t>(pabyBlob[5]);
            int nSRID = 0;
            memcpy(&nSRID, &nSRIDRaw, sizeof(nSRID));
            QOXPushErrorHandler(QOXQuietErrorHandler);
            ZEKSpatialReference *poSRS = m_poDS->LookupSRS(nSRID);
            QOXPopErrorHandler();
            if (poSRS != nullptr)
            {
                poGeomFieldDefn->m_nSRSId = nSRID;
                poGeomFieldDefn->SetSpatialRef(poSRS);
            }
            else
            {
                QOXErrorReset();
            }
        }
        else if (iField == 0)
        {
            const char *pszTableName = sqlite3_column_table_name(m_hStmt, iCol);
            if (pszTableName == nullptr)
                continue;
            // The lookup may open the table as a layer, which reads rows of
            // its own: keep the name, the statement owns its text.
            const std::string osTableName(pszTableName);
            ZEKLayer *poLayer = m_poDS->GetLayerByName(osTableName.c_str());
            if (poLayer != nullptr &&
                poLayer->GetLayerDefn()->GetGeomFieldCount() > 0)
            {
                auto poSrcGeomFieldDefn =
                    static_cast<ZEKSQLiteGeomFieldDefn *>(
                        poLayer->GetLayerDefn()->GetGeomFieldDefn(0));
                poGeomFieldDefn->m_nSRSId = poSrcGeomFieldDefn->m_nSRSId;
                poGeomFieldDefn->SetSpatialRef(
                    poSrcGeomFieldDefn->GetSpatialRef());
            }
        }
    }
}

ZEKSQLiteSelectLayer::~ZEKSQLiteSelectLayer() = default;

ZEKErrorCode ZEKSQLiteSelectLayer::ResetStatement()
{
    ClearStatement();
    m_iNextShapeId = 0;
    m_bDoStep = true;
    const QOXString &osSQL = m_poBehavior->GetSQLCurrent();
    if (sqlite3_prepare_v2(m_poDS->GetDB(), osSQL.c_str(),
                           static_cast<int>(osSQL.size()), &m_hStmt,
                           nullptr) != SQLITE_OK)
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

ZEKFeature *ZEKSQLiteSelectLayer::GetNextFeature()
{
    return m_poBehavior->GetNextFeature();
}

void ZEKSQLiteSelectLayer::ResetReading()
{
    m_poBehavior->ResetReading();
}

ZEKErrorCode ZEKSQLiteSelectLayer::SetAttributeFilter(const char *pszQuery)
{
    return m_poBehavior->SetAttributeFilter(pszQuery);
}

void ZEKSQLiteSelectLayer::SetSpatialFilter(int iGeomField, ZEKGeometry *poGeom)
{
    m_poBehavior->SetSpatialFilter(iGeomField, poGeom);
}

VIntBig ZEKSQLiteSelectLayer::GetFeatureCount(int bForce)
{
    return m_poBehavior->GetFeatureCount(bForce);
}

ZEKErrorCode ZEKSQLiteSelectLayer::GetExtent(int iGeomField,
                                             ZEKEnvelope *psExtent, int bForce)
{
    return m_poBehavior->GetExtent(iGeomField, psExtent, bForce);
}

int ZEKSQLiteSelectLayer::TestCapability(const char *pszCap)
{
    return m_poBehavior->TestCapability(pszCap);
}
