/*
 * zekgeopackagesrs.cpp: srs_ids of gpkg_spatial_ref_sys to spatial
 * references and back, with the optional definition_12_063 (WKT2) and epoch
 * columns.
 */
#include "zek_geopackage.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <memory>

namespace
{

constexpr const char *kCrsWktExtensionURL =
    "http://www.geopackage.org/spec120/#extension_crs_wkt";
constexpr const char *kCrsWkt11ExtensionURL =
    "http://www.geopackage.org/spec/#extension_crs_wkt";

struct SRSReleaser
{
    void operator()(ZEKSpatialReference *poSRS) const
    {
        if (poSRS)
            poSRS->Release();
    }
};
using SRSHolder = std::unique_ptr<ZEKSpatialReference, SRSReleaser>;

bool CanPrepare(sqlite3 *hDB, const char *pszSQL)
{
    sqlite3_stmt *hStmt = nullptr;
    const bool bOK =
        sqlite3_prepare_v2(hDB, pszSQL, -1, &hStmt, nullptr) == SQLITE_OK;
    sqlite3_finalize(hStmt);
    return bOK;
}

std::string ExportWkt(const ZEKSpatialReference &oSRS, const char *pszFormat)
{
    char *pszWKT = nullptr;
    const char *const apszOptions[] = {pszFormat, nullptr};
    QOXPushErrorHandler(QOXQuietErrorHandler);
    oSRS.exportToWkt(&pszWKT, apszOptions);
    QOXPopErrorHandler();
    std::string osWKT(pszWKT ? pszWKT : "");
    VUQFree(pszWKT);
    return osWKT;
}

}  // namespace

void VOXAGeoPackageDataset::DetectSrsTableColumns()
{
    m_bHasDefinition12_063 =
        CanPrepare(hDB, "SELECT definition_12_063 FROM gpkg_spatial_ref_sys ");
    m_bHasEpoch = m_bHasDefinition12_063 &&
                  CanPrepare(hDB, "SELECT epoch FROM gpkg_spatial_ref_sys ");
}

const char *VOXAGeoPackageDataset::SrsName(const ZEKSpatialReference &oSRS)
{
    const char *pszName = oSRS.GetName();
    return pszName ? pszName : "Unnamed SRS";
}

ZEKSpatialReference *
VOXAGeoPackageDataset::GetSpatialRefFromSrsId(int nSrsId, bool bFallbackToEPSG)
{
    auto oIter = m_oMapSrsIdToSrs.find(nSrsId);
    if (oIter != m_oMapSrsIdToSrs.end())
    {
        if (oIter->second == nullptr)
            return nullptr;
        oIter->second->Reference();
        return oIter->second;
    }

    if (nSrsId == 0 || nSrsId == -1)
    {
        auto poSRS = new ZEKSpatialReference();
        poSRS->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
        if (nSrsId == 0)
        {
            poSRS->SetGeogCS("Undefined geographic SRS", "unknown", "unknown",
                             6378137.0, 298.257223563);
        }
        else
        {
            poSRS->SetLocalCS("Undefined Cartesian SRS");
            poSRS->SetLinearUnits("Meter", 1.0);
        }
        m_oMapSrsIdToSrs[nSrsId] = poSRS;
        poSRS->Reference();
        return poSRS;
    }

    const std::string osSQL = QOXSPrintf(
        "SELECT definition, organization, organization_coordsys_id%s%s FROM "
        "gpkg_spatial_ref_sys WHERE srs_id = %d LIMIT 2",
        m_bHasDefinition12_063 ? ", definition_12_063" : "",
        m_bHasEpoch ? ", epoch" : "", nSrsId);
    auto oResult = SQLQuery(hDB, osSQL.c_str());
    if (!oResult || oResult->RowCount() != 1)
    {
        if (bFallbackToEPSG)
        {
            QOXDebug("GPKG",
                     "unable to read srs_id '%d' from gpkg_spatial_ref_sys",
                     nSrsId);
            auto poSRS = new ZEKSpatialReference();
            if (poSRS->importFromEPSG(nSrsId) != ZEKERR_NONE)
            {
                poSRS->Release();
                return nullptr;
            }
            poSRS->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
            return poSRS;
        }
        QOXError(QE_Warning, QOXE_Generic,
                 "unable to read srs_id '%d' from gpkg_spatial_ref_sys",
                 nSrsId);
        m_oMapSrsIdToSrs[nSrsId] = nullptr;
        return nullptr;
    }

    const char *pszWkt = oResult->GetValue(0, 0);
    if (pszWkt == nullptr)
        return nullptr;
    const char *pszOrganization = oResult->GetValue(1, 0);
    const char *pszOrganizationCoordsysID = oResult->GetValue(2, 0);
    const char *pszWkt2 =
        m_bHasDefinition12_063 ? oResult->GetValue(3, 0) : nullptr;
    if (pszWkt2 && !EQUAL(pszWkt2, "undefined"))
        pszWkt = pszWkt2;
    const char *pszCoordinateEpoch =
        m_bHasEpoch ? oResult->GetValue(4, 0) : nullptr;
    const double dfCoordinateEpoch =
        pszCoordinateEpoch ? QOXAtof(pszCoordinateEpoch) : 0.0;

    auto poSRS = new ZEKSpatialReference();
    poSRS->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    bool bImported = false;
    if (pszOrganization && pszOrganizationCoordsysID &&
        EQUAL(pszOrganization, "EPSG") &&
        atoi(pszOrganizationCoordsysID) == nSrsId)
    {
        QOXPushErrorHandler(QOXQuietErrorHandler);
        bImported = poSRS->importFromEPSG(nSrsId) == ZEKERR_NONE;
        QOXPopErrorHandler();
        QOXErrorReset();
        if (!bImported)
        {
            poSRS->Release();
            poSRS = new ZEKSpatialReference();
            poSRS->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
        }
    }
    if (!bImported && poSRS->importFromWkt(pszWkt) != ZEKERR_NONE)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "Unable to parse srs_id '%d' well-known text '%s'", nSrsId,
                 pszWkt);
        poSRS->Release();
        m_oMapSrsIdToSrs[nSrsId] = nullptr;
        return nullptr;
    }

    poSRS->StripTOWGS84IfKnownDatumAndAllowed();
    poSRS->SetCoordinateEpoch(dfCoordinateEpoch);
    m_oMapSrsIdToSrs[nSrsId] = poSRS;
    poSRS->Reference();
    return poSRS;
}

/* ------------------------------------------------------------------------ */
/*      GetOrAddSrsId                                                       */
/* ------------------------------------------------------------------------ */

int VOXAGeoPackageDataset::GetOrAddSrsId(const ZEKSpatialReference *poSRSIn)
{
    std::unique_ptr<ZEKSpatialReference> poSRS(poSRSIn->Clone());
    const double dfEpoch = poSRSIn->GetCoordinateEpoch();

    const char *pszName = poSRS->GetName();
    if ((poSRS->IsGeographic() || poSRS->IsLocal()) && pszName != nullptr &&
        pszName[0] != '\0')
    {
        if (EQUAL(pszName, "Undefined geographic SRS"))
            return 0;
        if (EQUAL(pszName, "Undefined Cartesian SRS"))
            return -1;
    }

    const char *pszAuthorityName = poSRS->GetAuthorityName(nullptr);
    if (pszAuthorityName == nullptr || pszAuthorityName[0] == '\0')
    {
        poSRS->AutoIdentifyEPSG();
        pszAuthorityName = poSRS->GetAuthorityName(nullptr);
        const char *pszCode = poSRS->GetAuthorityCode(nullptr);
        if (pszAuthorityName != nullptr && EQUAL(pszAuthorityName, "EPSG") &&
            pszCode != nullptr && pszCode[0] != '\0')
        {
            const int nCode = atoi(pszCode);
            poSRS = std::make_unique<ZEKSpatialReference>();
            poSRS->importFromEPSG(nCode);
            pszAuthorityName = poSRS->GetAuthorityName(nullptr);
        }
        poSRS->SetCoordinateEpoch(dfEpoch);
    }
    std::string osAuthority(pszAuthorityName ? pszAuthorityName : "");

    int nAuthorityCode = 0;
    if (!osAuthority.empty())
    {
        const char *pszCode = poSRS->GetAuthorityCode(nullptr);
        if (pszCode != nullptr && pszCode[0] != '\0')
        {
            if (QOXGetValueType(pszCode) == QOX_VT_INTEGER)
                nAuthorityCode = atoi(pszCode);
            else
            {
                QOXDebug("GPKG",
                         "SRS has %s:%s identification, but the code not "
                         "being an integer value cannot be stored as such "
                         "in the database.",
                         osAuthority.c_str(), pszCode);
                osAuthority.clear();
            }
        }
    }

    const char *const apszIsSameOptions[] = {
        "IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES",
        "IGNORE_COORDINATE_EPOCH=YES", nullptr};
    const bool bCheckSRS =
        QOXTestBool(QOXGetConfigOption("ZEK_GPKG_CHECK_SRS", "YES"));

    if (!osAuthority.empty() && dfEpoch == 0)
    {
        ZEKErrorCode eErr = ZEKERR_NONE;
        const int nSrsId = SQLGetInteger(
            hDB,
            QOXSPrintf("SELECT srs_id FROM gpkg_spatial_ref_sys WHERE "
                       "upper(organization) = upper('%s') AND "
                       "organization_coordsys_id = %d",
                       SQLEscapeLiteral(osAuthority.c_str()).c_str(),
                       nAuthorityCode),
            &eErr);
        if (eErr == ZEKERR_NONE)
        {
            SRSHolder poRefSRS(GetSpatialRefFromSrsId(nSrsId, false));
            if (!poRefSRS || poSRS->IsSame(poRefSRS.get(), apszIsSameOptions) ||
                !bCheckSRS)
                return nSrsId;
            QOXError(QE_Warning, QOXE_Generic,
                     "Passed SRS uses %s:%d identification, but its "
                     "definition is not compatible with the definition of "
                     "that object already in the database. Registering it "
                     "as a new entry into the database.",
                     osAuthority.c_str(), nAuthorityCode);
            osAuthority.clear();
            nAuthorityCode = 0;
        }
    }

    std::string osWKT1;
    if (!(poSRS->IsGeographic() && poSRS->GetAxesCount() == 3))
        osWKT1 = ExportWkt(*poSRS, "FORMAT=WKT1_VOXA");
    const std::string osWKT2 = ExportWkt(*poSRS, "FORMAT=WKT2_2015");
    if (osWKT1.empty() && osWKT2.empty())
        return 0;

    std::string osEpochTest;
    if (dfEpoch > 0 && m_bHasEpoch)
        osEpochTest = QOXSPrintf(" AND epoch = %.18g", dfEpoch);

    if (dfEpoch == 0 || m_bHasEpoch)
    {
        std::string osSQL;
        if (m_bHasDefinition12_063 && !osWKT2.empty() && !osWKT1.empty())
            osSQL = QOXSPrintf("SELECT srs_id FROM gpkg_spatial_ref_sys WHERE "
                               "(definition = '%s' OR definition_12_063 = "
                               "'%s')%s",
                               SQLEscapeLiteral(osWKT1.c_str()).c_str(),
                               SQLEscapeLiteral(osWKT2.c_str()).c_str(),
                               osEpochTest.c_str());
        else if (m_bHasDefinition12_063 && !osWKT2.empty())
            osSQL = QOXSPrintf("SELECT srs_id FROM gpkg_spatial_ref_sys WHERE "
                               "definition_12_063 = '%s'%s",
                               SQLEscapeLiteral(osWKT2.c_str()).c_str(),
                               osEpochTest.c_str());
        else if (!osWKT1.empty())
            osSQL = QOXSPrintf("SELECT srs_id FROM gpkg_spatial_ref_sys WHERE "
                               "definition = '%s'%s",
                               SQLEscapeLiteral(osWKT1.c_str()).c_str(),
                               osEpochTest.c_str());
        if (!osSQL.empty())
        {
            auto oResult = SQLQuery(hDB, osSQL.c_str());
            if (oResult && oResult->RowCount() > 0 &&
                oResult->GetValue(0, 0) != nullptr)
                return atoi(oResult->GetValue(0, 0));
        }
    }

    bool bCanUseAuthorityCode = false;
    if (!osAuthority.empty() && dfEpoch == 0)
    {
        bool bIncompatible = false;
        if (EQUAL(osAuthority.c_str(), "EPSG"))
        {
            ZEKSpatialReference oOfficial;
            QOXPushErrorHandler(QOXQuietErrorHandler);
            const bool bOK = oOfficial.importFromEPSG(nAuthorityCode) ==
                             ZEKERR_NONE;
            QOXPopErrorHandler();
            QOXErrorReset();
            if (bOK && !poSRS->IsSame(&oOfficial, apszIsSameOptions) &&
                bCheckSRS)
            {
                QOXError(QE_Warning, QOXE_Generic,
                         "Passed SRS uses %s:%d identification, but its "
                         "definition is not compatible with the official "
                         "definition of the object. Registering it as a "
                         "non-%s entry into the database.",
                         osAuthority.c_str(), nAuthorityCode,
                         osAuthority.c_str());
                osAuthority.clear();
                nAuthorityCode = 0;
                bIncompatible = true;
            }
        }
        if (!bIncompatible)
        {
            bCanUseAuthorityCode =
                SQLGetInteger(hDB,
                              QOXSPrintf("SELECT Count(*) FROM "
                                         "gpkg_spatial_ref_sys WHERE srs_id "
                                         "= %d",
                                         nAuthorityCode),
                              nullptr) == 0;
        }
    }

    if (!m_bHasDefinition12_063 && osWKT1.empty() && !osWKT2.empty())
    {
        if (!AddDefinition12_063Column())
            return 0;
    }

    if (dfEpoch > 0 && !m_bHasEpoch)
    {
        if (SoftStartTransaction() != ZEKERR_NONE)
        {
            SoftRollbackTransaction();
            return 0;
        }
        if (!m_bHasDefinition12_063 && !AddDefinition12_063Column())
        {
            SoftRollbackTransaction();
            return 0;
        }
        const std::string osInsert = QOXSPrintf(
            "INSERT INTO gpkg_extensions (table_name, column_name, "
            "extension_name, definition, scope) VALUES "
            "('gpkg_spatial_ref_sys', 'epoch', 'gpkg_crs_wkt_1_1', '%s', "
            "'read-write')",
            kCrsWkt11ExtensionURL);
        if (SQLRunCommand(hDB, "ALTER TABLE gpkg_spatial_ref_sys ADD COLUMN "
                               "epoch DOUBLE") != ZEKERR_NONE ||
            SQLRunCommand(hDB, "UPDATE gpkg_extensions SET extension_name = "
                               "'gpkg_crs_wkt_1_1' WHERE extension_name = "
                               "'gpkg_crs_wkt'") != ZEKERR_NONE ||
            SQLRunCommand(hDB, osInsert.c_str()) != ZEKERR_NONE)
        {
            SoftRollbackTransaction();
            return 0;
        }
        if (SoftCommitTransaction() != ZEKERR_NONE)
            return 0;
        m_bHasEpoch = true;
    }

    int nSrsId;
    if (bCanUseAuthorityCode)
        nSrsId = nAuthorityCode;
    else
    {
        nSrsId = SQLGetInteger(hDB, "SELECT MAX(srs_id) FROM gpkg_spatial_ref_sys",
                               nullptr) +
                 1;
        if (nSrsId < 100000)
            nSrsId = 100000;
    }

    const bool bWithAuthority = !osAuthority.empty() && nAuthorityCode > 0;
    const std::string osOrg = bWithAuthority ? osAuthority : "NONE";
    const int nOrgCode = bWithAuthority ? nAuthorityCode : nSrsId;
    const std::string osDef1 = osWKT1.empty() ? "undefined" : osWKT1;
    std::string osSQL;
    if (m_bHasDefinition12_063)
    {
        const std::string osDef2 = osWKT2.empty() ? "undefined" : osWKT2;
        osSQL = QOXSPrintf(
            "INSERT INTO gpkg_spatial_ref_sys (srs_name,srs_id,organization,"
            "organization_coordsys_id,definition, definition_12_063%s) "
            "VALUES ('%s', %d, upper('%s'), %d, '%s', '%s'%s)",
            dfEpoch > 0 ? ", epoch" : "",
            SQLEscapeLiteral(SrsName(*poSRS)).c_str(), nSrsId,
            SQLEscapeLiteral(osOrg.c_str()).c_str(), nOrgCode,
            SQLEscapeLiteral(osDef1.c_str()).c_str(),
            SQLEscapeLiteral(osDef2.c_str()).c_str(),
            dfEpoch > 0 ? QOXSPrintf(", %.18g", dfEpoch) : "");
    }
    else
    {
        osSQL = QOXSPrintf(
            "INSERT INTO gpkg_spatial_ref_sys (srs_name,srs_id,organization,"
            "organization_coordsys_id,definition) VALUES ('%s', %d, "
            "upper('%s'), %d, '%s')",
            SQLEscapeLiteral(SrsName(*poSRS)).c_str(), nSrsId,
            SQLEscapeLiteral(osOrg.c_str()).c_str(), nOrgCode,
            SQLEscapeLiteral(osDef1.c_str()).c_str());
    }
    SQLRunCommand(hDB, osSQL.c_str());
    return nSrsId;
}

/* ------------------------------------------------------------------------ */
/*      AddDefinition12_063Column                                           */
/* ------------------------------------------------------------------------ */

bool VOXAGeoPackageDataset::AddDefinition12_063Column()
{
    auto oResult = SQLQuery(
        hDB, "SELECT srs_name, srs_id, organization, organization_coordsys_id, "
             "definition, description FROM gpkg_spatial_ref_sys LIMIT 100000");
    if (!oResult)
        return false;

    SoftStartTransaction();
    bool bOK = SQLRunCommand(
                   hDB, "CREATE TABLE gpkg_spatial_ref_sys_temp (srs_name "
                        "TEXT NOT NULL,srs_id INTEGER NOT NULL PRIMARY KEY,"
                        "organization TEXT NOT NULL,organization_coordsys_id "
                        "INTEGER NOT NULL,definition TEXT NOT NULL,"
                        "description TEXT, definition_12_063 TEXT NOT "
                        "NULL)") == ZEKERR_NONE;
    for (int i = 0; bOK && i < oResult->RowCount(); ++i)
    {
        auto Val = [&oResult, i](int iCol)
        {
            const char *pszVal = oResult->GetValue(iCol, i);
            return std::string(pszVal ? pszVal : "");
        };
        const char *pszOrganization = oResult->GetValue(2, i);
        const char *pszDefinition = oResult->GetValue(4, i);
        const char *pszDescription = oResult->GetValue(5, i);
        ZEKSpatialReference oSRS;
        if (pszOrganization && EQUAL(pszOrganization, "EPSG"))
        {
            QOXPushErrorHandler(QOXQuietErrorHandler);
            oSRS.importFromEPSG(atoi(Val(3).c_str()));
            QOXPopErrorHandler();
            QOXErrorReset();
        }
        if (!oSRS.IsEmpty() && pszDefinition &&
            !EQUAL(pszDefinition, "undefined"))
        {
            oSRS.SetFromUserInput(pszDefinition);
        }
        std::string osWKT2;
        if (!oSRS.IsEmpty())
            osWKT2 = ExportWkt(oSRS, "FORMAT=WKT2_2015");
        if (osWKT2.empty())
            osWKT2 = "undefined";
        std::string osDesc =
            pszDescription
                ? "'" + std::string(SQLEscapeLiteral(pszDescription)) + "'"
                : std::string("NULL");
        const std::string osSQL = QOXSPrintf(
            "INSERT INTO gpkg_spatial_ref_sys_temp(srs_name, srs_id, "
            "organization, organization_coordsys_id, definition, "
            "description, definition_12_063) VALUES ('%s', '%s', '%s', "
            "'%s', '%s', %s, '%s')",
            SQLEscapeLiteral(Val(0).c_str()).c_str(),
            SQLEscapeLiteral(Val(1).c_str()).c_str(),
            SQLEscapeLiteral(Val(2).c_str()).c_str(),
            SQLEscapeLiteral(Val(3).c_str()).c_str(),
            SQLEscapeLiteral(Val(4).c_str()).c_str(), osDesc.c_str(),
            SQLEscapeLiteral(osWKT2.c_str()).c_str());
        bOK = SQLRunCommand(hDB, osSQL.c_str()) == ZEKERR_NONE;
    }
    bOK = bOK &&
          SQLRunCommand(hDB, "DROP TABLE gpkg_spatial_ref_sys") ==
              ZEKERR_NONE &&
          SQLRunCommand(hDB, "ALTER TABLE gpkg_spatial_ref_sys_temp RENAME "
                             "TO gpkg_spatial_ref_sys") == ZEKERR_NONE;
    if (bOK && !HasExtensionsTable())
    {
        bOK = SQLRunCommand(
                  hDB, "CREATE TABLE gpkg_extensions (table_name TEXT,"
                       "column_name TEXT,extension_name TEXT NOT NULL,"
                       "definition TEXT NOT NULL,scope TEXT NOT NULL,"
                       "CONSTRAINT ge_tce UNIQUE (table_name, column_name, "
                       "extension_name))") == ZEKERR_NONE;
    }
    if (bOK)
    {
        bOK = SQLRunCommand(
                  hDB, QOXSPrintf("INSERT INTO gpkg_extensions (table_name, "
                                  "column_name, extension_name, definition, "
                                  "scope) VALUES ('gpkg_spatial_ref_sys', "
                                  "'definition_12_063', 'gpkg_crs_wkt', "
                                  "'%s', 'read-write')",
                                  kCrsWktExtensionURL)) == ZEKERR_NONE;
    }
    if (bOK)
    {
        bOK = SoftCommitTransaction() == ZEKERR_NONE;
        if (bOK)
            m_bHasDefinition12_063 = true;
        return bOK;
    }
    SoftRollbackTransaction();
    return false;
}
