/*
 * zekgeopackagetablelayerfilters.cpp: filters of a GeoPackage table layer
 * pushed into SQL (the R-tree or the ST_ envelope functions for spatial
 * filters, the caller's SQL for attribute filters), feature counts and
 * extents from the bookkeeping tables and the R-tree, capabilities,
 * SyncToDisk and the transaction forwarders.
 */
#include "zek_geopackage.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <cmath>
#include <cstring>

/* ------------------------------------------------------------------------ */
/*      Filters                                                             */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKGeoPackageTableLayer::SetAttributeFilter(const char *pszQuery)
{
    CompleteFeatureDefn();
    QOXFree(m_pszAttrFilterText);
    m_pszAttrFilterText = pszQuery ? QOXStrdup(pszQuery) : nullptr;
    m_osQuery = pszQuery ? pszQuery : "";
    BuildWhereClause();
    ResetReading();
    return ZEKERR_NONE;
}

void ZEKGeoPackageTableLayer::SetSpatialFilter(ZEKGeometry *poGeomIn)
{
    CompleteFeatureDefn();
    if (InstallFilter(poGeomIn))
    {
        BuildWhereClause();
        ResetReading();
    }
}

void ZEKGeoPackageTableLayer::BuildWhereClause()
{
    m_soFilter.clear();
    const QOXString osSpatialWhere =
        GetSpatialWhere(m_iFilterGeomField, m_poSpatialFilter);
    if (!osSpatialWhere.empty())
        m_soFilter = osSpatialWhere;
    if (!m_osQuery.empty())
    {
        if (m_soFilter.empty())
            m_soFilter = m_osQuery;
        else
            m_soFilter += " AND (" + m_osQuery + ")";
    }
    QOXDebug("GPKG", "Filter: %s", m_soFilter.c_str());
}

QOXString ZEKGeoPackageTableLayer::GetSpatialWhere(int iGeomCol,
                                                   ZEKGeometry *poFilterGeom)
{
    CompleteFeatureDefn();
    QOXString osSpatialWHERE;
    if (iGeomCol < 0 || iGeomCol >= m_poFeatureDefn->GetGeomFieldCount() ||
        poFilterGeom == nullptr)
        return osSpatialWHERE;

    ZEKEnvelope sEnvelope;
    poFilterGeom->getEnvelope(&sEnvelope);
    const double dfInf = std::numeric_limits<double>::infinity();
    if (sEnvelope.MinX == -dfInf && sEnvelope.MinY == -dfInf &&
        sEnvelope.MaxX == dfInf && sEnvelope.MaxY == dfInf)
        return osSpatialWHERE;

    const bool bUseSpatialIndex =
        !(m_poExtent && sEnvelope.MinX <= m_poExtent->MinX &&
          sEnvelope.MinY <= m_poExtent->MinY &&
          sEnvelope.MaxX >= m_poExtent->MaxX &&
          sEnvelope.MaxY >= m_poExtent->MaxY) &&
        HasSpatialIndex();
    if (!bUseSpatialIndex)
    {
        const QOXString osCol(
            SQLEscapeName(m_poFeatureDefn->GetGeomFieldDefn(iGeomCol)
                              ->GetNameRef()));
        osSpatialWHERE.Printf(
            "(ST_MaxX(\"%s\") >= %.12f AND ST_MinX(\"%s\") <= %.12f AND "
            "ST_MaxY(\"%s\") >= %.12f AND ST_MinY(\"%s\") <= %.12f)",
            osCol.c_str(), sEnvelope.MinX - 1e-11, osCol.c_str(),
            sEnvelope.MaxX + 1e-11, osCol.c_str(), sEnvelope.MinY - 1e-11,
            osCol.c_str(), sEnvelope.MaxY + 1e-11);
    }
    else
    {
        osSpatialWHERE.Printf(
            "\"%s\" IN ( SELECT id FROM \"%s\" WHERE maxx >= %.12f AND minx "
            "<= %.12f AND maxy >= %.12f AND miny <= %.12f)",
            SQLEscapeName(m_osFIDForRTree.c_str()).c_str(),
            SQLEscapeName(m_osRTreeName.c_str()).c_str(),
            sEnvelope.MinX - 1e-11, sEnvelope.MaxX + 1e-11,
            sEnvelope.MinY - 1e-11, sEnvelope.MaxY + 1e-11);
    }
    return osSpatialWHERE;
}

bool ZEKGeoPackageTableLayer::HasFastSpatialFilter(int iGeomCol)
{
    CompleteFeatureDefn();
    if (iGeomCol < 0 || iGeomCol >= m_poFeatureDefn->GetGeomFieldCount())
        return false;
    return HasSpatialIndex();
}

bool ZEKGeoPackageTableLayer::HasSpatialIndex()
{
    CompleteFeatureDefn();
    if (m_nHasSpatialIndex >= 0)
        return m_nHasSpatialIndex != 0;
    m_nHasSpatialIndex = 0;
    if (m_pszFidColumn == nullptr ||
        m_poFeatureDefn->GetGeomFieldCount() == 0 ||
        !m_poDS->HasExtensionsTable())
        return false;

    const std::string osRTreeName =
        std::string("rtree_") + m_pszTableName + "_" +
        m_poFeatureDefn->GetGeomFieldDefn(0)->GetNameRef();
    const auto &oMap = m_poDS->GetSchemaObjectTypes();
    if (oMap.find(QOXString(osRTreeName).toupper()) != oMap.end())
    {
        m_nHasSpatialIndex = 1;
        m_osRTreeName = osRTreeName;
        m_osFIDForRTree = m_pszFidColumn;
    }
    return m_nHasSpatialIndex != 0;
}

/* ------------------------------------------------------------------------ */
/*      Counts                                                              */
/* ------------------------------------------------------------------------ */

VIntBig ZEKGeoPackageTableLayer::GetFeatureCount(int bForce)
{
    CompleteFeatureDefn();
    if (m_bDeferredCreation && RunDeferredCreation() != ZEKERR_NONE)
        return -1;
    sqlite3 *hDB = m_poDS->GetDB();
    if (m_poSpatialFilter == nullptr && m_pszAttrFilterText == nullptr)
    {
        if (m_nTotalFeatureCount >= 0)
            return m_nTotalFeatureCount;
        if (m_poDS->HasGPKGZEKContents())
        {
            auto oResult = SQLQuery(
                hDB, QOXSPrintf("SELECT feature_count FROM gpkg_zek_contents "
                                "WHERE lower(table_name) = lower('%s') LIMIT 2",
                                SQLEscapeLiteral(m_pszTableName).c_str()));
            if (oResult && oResult->RowCount() == 1 &&
                oResult->GetValue(0, 0) != nullptr)
            {
                m_nTotalFeatureCount =
                    std::strtoll(oResult->GetValue(0, 0), nullptr, 10);
                if (m_nTotalFeatureCount >= 0)
                    return m_nTotalFeatureCount;
            }
        }
    }

    if (m_poSpatialFilter != nullptr && !m_bFilterIsRect)
        return ZEKLayer::GetFeatureCount(TRUE);
    (void)bForce;

    std::string osSQL;
    if (m_bIsTable && m_poSpatialFilter != nullptr &&
        m_pszAttrFilterText == nullptr && HasSpatialIndex())
    {
        const ZEKEnvelope &sEnv = m_sFilterExtent;
        if (!std::isinf(sEnv.MinX) && !std::isinf(sEnv.MinY) &&
            !std::isinf(sEnv.MaxX) && !std::isinf(sEnv.MaxY))
        {
            osSQL = QOXSPrintf(
                "SELECT COUNT(*) FROM \"%s\" WHERE maxx >= %.12f AND minx <= "
                "%.12f AND maxy >= %.12f AND miny <= %.12f",
                SQLEscapeName(m_osRTreeName.c_str()).c_str(),
                sEnv.MinX - 1e-11, sEnv.MaxX + 1e-11, sEnv.MinY - 1e-11,
                sEnv.MaxY + 1e-11);
        }
    }
    if (osSQL.empty())
    {
        if (!m_soFilter.empty())
            osSQL = QOXSPrintf("SELECT Count(*) FROM \"%s\" WHERE %s",
                               SQLEscapeName(m_pszTableName).c_str(),
                               m_soFilter.c_str());
        else
            osSQL = QOXSPrintf("SELECT Count(*) FROM \"%s\"",
                               SQLEscapeName(m_pszTableName).c_str());
    }

    ZEKErrorCode eErr = ZEKERR_NONE;
    const VIntBig nCount = SQLGetInteger64(hDB, osSQL.c_str(), &eErr);
    if (eErr != ZEKERR_NONE)
        return -1;

    if (m_bIsTable && m_poSpatialFilter == nullptr &&
        m_pszAttrFilterText == nullptr)
    {
        m_nTotalFeatureCount = nCount;
        if (m_poDS->GetUpdate() && m_poDS->HasGPKGZEKContents())
        {
            SQLRunCommand(
                hDB, QOXSPrintf("UPDATE gpkg_zek_contents SET feature_count "
                                "= %lld WHERE lower(table_name )= "
                                "lower('%s')",
                                static_cast<long long>(nCount),
                                SQLEscapeLiteral(m_pszTableName).c_str()));
        }
    }
    return nCount;
}

/* ------------------------------------------------------------------------ */
/*      Extents                                                             */
/* ------------------------------------------------------------------------ */

bool ZEKGeoPackageTableLayer::FindRTreeBound(VOXAGeoPackageDataset *poDS,
                                             const std::string &osRTreeName,
                                             const char *pszColumn,
                                             bool bIsMin, double &dfVal)
{
    double dfLow = -1e10;
    double dfHigh = 1e10;
    double dfPrev = 0;
    int nIter = 0;
    const std::string osPrefix = "SELECT 1 FROM \"" +
                                 std::string(SQLEscapeName(
                                     osRTreeName.c_str())) +
                                 "\" WHERE " + pszColumn +
                                 (bIsMin ? " < " : " > ");
    while (dfHigh - dfLow > 1e-18)
    {
        dfVal = (dfLow + dfHigh) * 0.5;
        if (nIter > 0 && dfVal == dfPrev)
            break;
        const std::string osSQL =
            osPrefix + QOXSPrintf("%.18g", dfVal) + " LIMIT 1";
        auto oResult = SQLQuery(poDS->GetDB(), osSQL.c_str());
        if (!oResult)
            return false;
        const bool bFound = oResult->RowCount() > 0;
        if (bIsMin)
        {
            if (bFound)
                dfHigh = dfVal;
            else
                dfLow = dfVal;
        }
        else
        {
            if (bFound)
                dfLow = dfVal;
            else
                dfHigh = dfVal;
        }
        ++nIter;
        if (nIter == 100)
            break;
        dfPrev = dfVal;
    }
    return true;
}

ZEKErrorCode ZEKGeoPackageTableLayer::GetExtent(ZEKEnvelope *psExtent,
                                                int bForce)
{
    CompleteFeatureDefn();
    if (m_bDeferredCreation && RunDeferredCreation() != ZEKERR_NONE)
        return ZEKERR_FAILURE;
    if (m_poExtent)
    {
        if (psExtent)
            *psExtent = *m_poExtent;
        return ZEKERR_NONE;
    }
    if (!bForce || m_poFeatureDefn->GetGeomFieldCount() == 0)
        return ZEKERR_FAILURE;

    sqlite3 *hDB = m_poDS->GetDB();
    if (HasSpatialIndex() &&
        QOXTestBool(
            QOXGetConfigOption("ZEK_GPKG_USE_RTREE_FOR_GET_EXTENT", "TRUE")))
    {
        const std::string osSQL =
            "SELECT 1 FROM \"" +
            std::string(SQLEscapeName(m_osRTreeName.c_str())) + "\" LIMIT 1";
        if (SQLGetInteger(hDB, osSQL.c_str(), nullptr) == 0)
        {
            ClearContentsExtent();
            return ZEKERR_FAILURE;
        }
        double dfMinX = 0, dfMinY = 0, dfMaxX = 0, dfMaxY = 0;
        if (FindRTreeBound(m_poDS, m_osRTreeName, "MINX", true, dfMinX) &&
            FindRTreeBound(m_poDS, m_osRTreeName, "MINY", true, dfMinY) &&
            FindRTreeBound(m_poDS, m_osRTreeName, "MAXX", false, dfMaxX) &&
            FindRTreeBound(m_poDS, m_osRTreeName, "MAXY", false, dfMaxY))
        {
            ZEKEnvelope oEnv;
            oEnv.MinX = dfMinX;
            oEnv.MinY = dfMinY;
            oEnv.MaxX = dfMaxX;
            oEnv.MaxY = dfMaxY;
            if (psExtent)
                *psExtent = oEnv;
            m_poExtent = std::make_unique<ZEKEnvelope>(oEnv);
            m_bExtentChanged = true;
            WriteContentsExtent();
            return ZEKERR_NONE;
        }
    }

    const char *pszGeom = m_poFeatureDefn->GetGeomFieldDefn(0)->GetNameRef();
    const std::string osGeom(SQLEscapeName(pszGeom));
    const std::string osSQL = QOXSPrintf(
        "SELECT MIN(ST_MinX(\"%s\")), MIN(ST_MinY(\"%s\")), "
        "MAX(ST_MaxX(\"%s\")), MAX(ST_MaxY(\"%s\")) FROM \"%s\" WHERE "
        "\"%s\" IS NOT NULL AND NOT ST_IsEmpty(\"%s\")",
        osGeom.c_str(), osGeom.c_str(), osGeom.c_str(), osGeom.c_str(),
        SQLEscapeName(m_pszTableName).c_str(), osGeom.c_str(), osGeom.c_str());
    // Read as doubles: the text form of sqlite3_get_table keeps only 15
    // significant digits, which would shrink or grow the extent.
    m_poExtent.reset();
    sqlite3_stmt *hStmt = nullptr;
    bool bFound = false;
    ZEKEnvelope oEnv;
    if (sqlite3_prepare_v2(hDB, osSQL.c_str(), -1, &hStmt, nullptr) ==
        SQLITE_OK)
    {
        if (sqlite3_step(hStmt) == SQLITE_ROW &&
            sqlite3_column_type(hStmt, 0) != SQLITE_NULL)
        {
            oEnv.MinX = sqlite3_column_double(hStmt, 0);
            oEnv.MinY = sqlite3_column_double(hStmt, 1);
            oEnv.MaxX = sqlite3_column_double(hStmt, 2);
            oEnv.MaxY = sqlite3_column_double(hStmt, 3);
            bFound = true;
        }
    }
    else
    {
        QOXError(QE_Failure, QOXE_Generic, "sqlite3_prepare_v2(%s) failed: %s",
                 osSQL.c_str(), sqlite3_errmsg(hDB));
    }
    sqlite3_finalize(hStmt);
    if (bFound)
    {
        if (psExtent)
            *psExtent = oEnv;
        m_poExtent = std::make_unique<ZEKEnvelope>(oEnv);
        m_bExtentChanged = true;
        WriteContentsExtent();
        return ZEKERR_NONE;
    }
    ClearContentsExtent();
    return ZEKERR_FAILURE;
}

ZEKErrorCode ZEKGeoPackageTableLayer::ExtendExtent(const ZEKEnvelope &sEnvelope)
{
    if (!m_poExtent)
        m_poExtent = std::make_unique<ZEKEnvelope>(sEnvelope);
    m_poExtent->Merge(sEnvelope);
    m_bExtentChanged = true;
    return ZEKERR_NONE;
}

void ZEKGeoPackageTableLayer::ClearContentsExtent()
{
    if (m_poDS->GetUpdate())
    {
        SQLRunCommand(
            m_poDS->GetDB(),
            QOXSPrintf("UPDATE gpkg_contents SET min_x = NULL, min_y = NULL, "
                       "max_x = NULL, max_y = NULL WHERE lower(table_name) = "
                       "lower('%s') AND Lower(data_type) = 'features'",
                       SQLEscapeLiteral(m_pszTableName).c_str()));
    }
    m_bExtentChanged = false;
}

/* ------------------------------------------------------------------------ */
/*      Capabilities, sync, transactions                                    */
/* ------------------------------------------------------------------------ */

int ZEKGeoPackageTableLayer::TestCapability(const char *pszCap)
{
    CompleteFeatureDefn();
    const bool bUpdate = m_poDS->GetUpdate();
    if (EQUAL(pszCap, "SequentialWrite"))
        return bUpdate;
    if (EQUAL(pszCap, "CreateField") || EQUAL(pszCap, "DeleteField") ||
        EQUAL(pszCap, "AlterFieldDefn") || EQUAL(pszCap, "ReorderFields") ||
        EQUAL(pszCap, "Rename"))
        return bUpdate && m_bIsTable;
    if (EQUAL(pszCap, "DeleteFeature") || EQUAL(pszCap, "RandomWrite"))
        return bUpdate && m_pszFidColumn != nullptr;
    if (EQUAL(pszCap, "RandomRead"))
        return m_pszFidColumn != nullptr;
    if (EQUAL(pszCap, "Transactions"))
        return TRUE;
    if (EQUAL(pszCap, "FastFeatureCount"))
        return m_poSpatialFilter == nullptr && m_pszAttrFilterText == nullptr &&
               m_nTotalFeatureCount >= 0;
    if (EQUAL(pszCap, "FastSpatialFilter"))
        return HasSpatialIndex() || m_bDeferredSpatialIndexCreation;
    if (EQUAL(pszCap, "FastGetExtent"))
        return m_poExtent != nullptr;
    if (EQUAL(pszCap, "CurveGeometries") || EQUAL(pszCap, "MeasuredGeometries"))
        return TRUE;
    return ZEKGeoPackageLayer::TestCapability(pszCap);
}

ZEKErrorCode ZEKGeoPackageTableLayer::SyncToDisk()
{
    if (!m_bFeatureDefnCompleted)
        return ZEKERR_NONE;
    if (m_bDeferredCreation && RunDeferredCreation() != ZEKERR_NONE)
        return ZEKERR_FAILURE;
    InstallFeatureCountTriggers();
    if (m_bDeferredSpatialIndexCreation)
        CreateSpatialIndex();
    if (!FinishBulkRTreeUpdate())
        return ZEKERR_FAILURE;
    WriteContentsExtent();
    WriteContentsChange();
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKGeoPackageTableLayer::StartTransaction()
{
    return m_poDS->StartTransaction();
}

ZEKErrorCode ZEKGeoPackageTableLayer::CommitTransaction()
{
    return m_poDS->CommitTransaction();
}

ZEKErrorCode ZEKGeoPackageTableLayer::RollbackTransaction()
{
    return m_poDS->RollbackTransaction();
}
