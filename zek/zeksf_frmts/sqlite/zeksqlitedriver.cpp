/*
 * zeksqlitedriver.cpp: registration of the "SQLite" vector driver, its
 * identify, open, create and delete callbacks.
 */
#include "zek_sqlite.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "voxa_frmts.h"

#include <spatialite.h>

#include <cstring>

namespace
{

int ZEKSQLiteDriverIdentify(VOXAOpenInfo *poOpenInfo)
{
    const char *pszName = poOpenInfo->pszFilename;
    if (STARTS_WITH_CI(pszName, "SQLITE:"))
        return TRUE;

    const char *pszExt = QOXGetExtension(pszName);
    if (EQUAL(pszExt, "gpkg") && VOXAGetDriverByName("GPKG") != nullptr)
        return FALSE;
    if (EQUAL(pszExt, "mbtiles") && VOXAGetDriverByName("MBTILES") != nullptr)
        return FALSE;

    if (STARTS_WITH_CI(pszName, "VirtualShape:") && EQUAL(pszExt, "shp"))
        return TRUE;
    if (EQUAL(pszName, ":memory:"))
        return TRUE;
    if (STARTS_WITH(pszName, "file:") &&
        QOXTestBool(QOXGetConfigOption("SQLITE_USE_URI", "YES")))
    {
        const char *pszQuery = strchr(pszName, '?');
        if (pszQuery && strstr(pszQuery, "mode=memory") != nullptr)
            return TRUE;
    }

    if (poOpenInfo->nHeaderBytes < 100 || poOpenInfo->pabyHeader == nullptr ||
        !STARTS_WITH(reinterpret_cast<const char *>(poOpenInfo->pabyHeader),
                     "SQLite format 3"))
        return FALSE;

    const unsigned char *pabyAppId = poOpenInfo->pabyHeader + 68;
    if ((memcmp(pabyAppId, "GP10", 4) == 0 ||
         memcmp(pabyAppId, "GP11", 4) == 0 ||
         memcmp(pabyAppId, "GPKG", 4) == 0) &&
        VOXAGetDriverByName("GPKG") != nullptr)
        return FALSE;

    return -1;
}

VOXADataset *ZEKSQLiteDriverOpen(VOXAOpenInfo *poOpenInfo)
{
    if (ZEKSQLiteDriverIdentify(poOpenInfo) == FALSE)
        return nullptr;

    const char *pszName = poOpenInfo->pszFilename;
    const size_t nLen = strlen(pszName);
    if (STARTS_WITH_CI(pszName, "VirtualShape:") && nLen > 4 &&
        EQUAL(pszName + nLen - 4, ".SHP"))
    {
        auto poDS = std::make_unique<ZEKSQLiteDataSource>();
        const char *const apszOptions[] = {"SPATIALITE=YES", nullptr};
        if (!poDS->Create(":memory:", apszOptions))
            return nullptr;
        const char *pszShapePath = pszName + strlen("VirtualShape:");
        VOXADatasetH hShapeDS = VOXAOpenEx(pszShapePath, VOXA_OF_VECTOR,
                                           nullptr, nullptr, nullptr);
        if (hShapeDS == nullptr)
            return nullptr;
        VOXAClose(hShapeDS);

        const std::string osNoExt = QOXResetExtension(pszShapePath, "");
        std::string osBase(osNoExt);
        if (!osBase.empty() && osBase.back() == '.')
            osBase.pop_back();
        const std::string osTable = QOXGetBasename(pszShapePath);
        const QOXString osSQL(QOXSPrintf(
            "CREATE VIRTUAL TABLE \"%s\" USING VirtualShape('%s', CP1252, -1)",
            SQLEscapeName(osTable.c_str()).c_str(),
            SQLEscapeLiteral(osBase.c_str()).c_str()));
        if (SQLRunCommand(poDS->GetDB(), osSQL.c_str()) != ZEKERR_NONE)
            return nullptr;
        // A fresh listing picks the new virtual table up.
        VOXAOpenInfo oOpenInfo(":memory:", VOXA_OF_VECTOR);
        if (!poDS->Open(&oOpenInfo))
            return nullptr;
        poDS->SetDescription(pszName);
        poDS->SetUpdate(false);
        return poDS.release();
    }

    auto poDS = std::make_unique<ZEKSQLiteDataSource>();
    if (!poDS->Open(poOpenInfo))
        return nullptr;
    return poDS.release();
}

VOXADataset *ZEKSQLiteDriverCreate(const char *pszName, int nBands,
                                   int /* nXSize */, int /* nYSize */,
                                   VOXADataType /* eDT */,
                                   QSLConstList papszOptions)
{
    if (nBands != 0)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Raster creation through Create() interface is not "
                 "supported. Only CreateCopy() is supported");
        return nullptr;
    }
    VUQStatBufL sStat;
    if (VUQStatL(pszName, &sStat) == 0)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "It seems a file system object called '%s' already exists.",
                 pszName);
        return nullptr;
    }
    auto poDS = std::make_unique<ZEKSQLiteDataSource>();
    if (!poDS->Create(pszName, papszOptions))
        return nullptr;
    return poDS.release();
}

QOXErr ZEKSQLiteDriverDelete(const char *pszName)
{
    if (VUQUnlink(pszName) == 0)
        return QE_None;
    return QE_Failure;
}

void ZEKSQLiteDriverUnload(VOXADriver *)
{
    spatialite_shutdown();
}

}  // namespace

void RegisterZEKSQLite()
{
    if (!VOXACheckVersion(3, 5, "SQLite driver"))
        return;
    if (VOXAGetDriverByName("SQLite") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("SQLite");
    poDriver->SetMetadataItem(VOXA_DCAP_VECTOR, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME, "SQLite / Spatialite");
    poDriver->SetMetadataItem(VOXA_DMD_HELPTOPIC, "drivers/vector/sqlite.html");
    poDriver->SetMetadataItem(VOXA_DMD_EXTENSIONS, "sqlite db");

    poDriver->SetMetadataItem(
        VOXA_DMD_OPENOPTIONLIST,
        "<OpenOptionList>"
        "  <Option name='LIST_ALL_TABLES' type='boolean' description='Whether "
        "all tables, including non-spatial ones, should be listed' "
        "default='NO'/>"
        "  <Option name='LIST_VIRTUAL_ZEK' type='boolean' "
        "description='Whether VirtualZEK virtual tables should be listed. "
        "Should only be enabled on trusted datasources to avoid potential "
        "safety issues' default='NO'/>"
        "  <Option name='PRELUDE_STATEMENTS' type='string' description='SQL "
        "statement(s) to send on the SQLite connection before any other "
        "ones'/>"
        "</OpenOptionList>");
    poDriver->SetMetadataItem(
        VOXA_DMD_CREATIONOPTIONLIST,
        "<CreationOptionList>"
        "  <Option name='SPATIALITE' type='boolean' description='Whether to "
        "create a Spatialite database' default='NO'/>"
        "  <Option name='METADATA' type='boolean' description='Whether to "
        "create the geometry_columns and spatial_ref_sys tables' "
        "default='YES'/>"
        "  <Option name='INIT_WITH_EPSG' type='boolean' description='Whether "
        "to insert the content of the EPSG CSV files into the spatial_ref_sys "
        "table ' default='NO'/>"
        "</CreationOptionList>");
    poDriver->SetMetadataItem(
        VOXA_DS_LAYER_CREATIONOPTIONLIST,
        "<LayerCreationOptionList>"
        "  <Option name='FORMAT' type='string-select' description='Format of "
        "geometry columns'>"
        "    <Value>WKB</Value>"
        "    <Value>WKT</Value>"
        "    <Value>SPATIALITE</Value>"
        "  </Option>"
        "  <Option name='GEOMETRY_NAME' type='string' description='Name of "
        "geometry column. Defaults to WKT_GEOMETRY for FORMAT=WKT or "
        "GEOMETRY otherwise'/>"
        "  <Option name='LAUNDER' type='boolean' description='Whether layer "
        "and field names will be laundered' default='YES'/>"
        "  <Option name='SPATIAL_INDEX' type='boolean' description='Whether "
        "to create a spatial index for Spatialite databases' default='YES'/>"
        "  <Option name='COMPRESS_GEOM' type='boolean' description='Whether "
        "to use compressed format of Spatialite geometries' default='NO'/>"
        "  <Option name='SRID' type='int' description='Forced SRID of the "
        "layer'/>"
        "  <Option name='COMPRESS_COLUMNS' type='string' "
        "description='=column_name1[,column_name2, ...].  list of (String) "
        "columns that must be compressed with ZLib DEFLATE algorithm'/>"
        "  <Option name='OVERWRITE' type='boolean' description='Whether to "
        "overwrite an existing table with the layer name to be created' "
        "default='NO'/>"
        "  <Option name='FID' type='string' description='Name of the FID "
        "column to create' default='OGC_FID'/>"
        "  <Option name='STRICT' type='boolean' description='Whether to "
        "create the table in STRICT mode (only compatible of readers with "
        "sqlite >= 3.37)' default='NO'/>"
        "</LayerCreationOptionList>");

    poDriver->SetMetadataItem("DMD_CREATIONFIELDDATATYPES",
                              "Integer Integer64 Real String Date DateTime "
                              "Time Binary IntegerList Integer64List "
                              "RealList StringList");
    poDriver->SetMetadataItem("DMD_CREATIONFIELDDATASUBTYPES",
                              "Boolean Int16 Float32");
    poDriver->SetMetadataItem("DCAP_NOTNULL_FIELDS", "YES");
    poDriver->SetMetadataItem("DCAP_DEFAULT_FIELDS", "YES");
    poDriver->SetMetadataItem("DCAP_UNIQUE_FIELDS", "YES");
    poDriver->SetMetadataItem("DCAP_NOTNULL_GEOMFIELDS", "YES");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");
    poDriver->SetMetadataItem("DCAP_MULTIPLE_VECTOR_LAYERS", "YES");
    poDriver->SetMetadataItem("SQLITE_HAS_COLUMN_METADATA", "YES");

    poDriver->IdentifyFunc = ZEKSQLiteDriverIdentify;
    poDriver->OpenFunc = ZEKSQLiteDriverOpen;
    poDriver->CreateFunc = ZEKSQLiteDriverCreate;
    poDriver->DeleteFunc = ZEKSQLiteDriverDelete;
    poDriver->UnloadDriverFunc = ZEKSQLiteDriverUnload;

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
