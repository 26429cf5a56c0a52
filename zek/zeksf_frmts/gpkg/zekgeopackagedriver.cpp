/*
 * zekgeopackagedriver.cpp: registration of the "GPKG" driver, the
 * identification of GeoPackage files and the open and delete callbacks.
 */
#include "zek_geopackage.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "voxa_frmts.h"
#include "voxa_tilematrixset.h"

#include <cstring>

namespace
{

constexpr const char *kOpenOptionList =
    "<OpenOptionList>\n"
    "  <Option name='LIST_ALL_TABLES' type='string-select' scope='vector' description='Whether all tables, including those non listed in gpkg_contents, should be listed' default='AUTO'>\n"
    "    <Value>AUTO</Value>\n"
    "    <Value>YES</Value>\n"
    "    <Value>NO</Value>\n"
    "  </Option>\n"
    "  <Option name='TABLE' type='string' scope='raster' description='Name of tile user-table'/>\n"
    "  <Option name='ZOOM_LEVEL' type='integer' scope='raster' description='Zoom level of full resolution. If not specified, maximum non-empty zoom level'/>\n"
    "  <Option name='BAND_COUNT' type='int' scope='raster' description='Number of raster bands' default='4' min='1' max='4'/>\n"
    "  <Option name='MINX' type='float' scope='raster' description='Minimum X of area of interest'/>\n"
    "  <Option name='MINY' type='float' scope='raster' description='Minimum Y of area of interest'/>\n"
    "  <Option name='MAXX' type='float' scope='raster' description='Maximum X of area of interest'/>\n"
    "  <Option name='MAXY' type='float' scope='raster' description='Maximum Y of area of interest'/>\n"
    "  <Option name='USE_TILE_EXTENT' type='boolean' scope='raster' description='Use tile extent of content to determine area of interest' default='NO'/>\n"
    "  <Option name='WHERE' type='string' scope='raster' description='SQL WHERE clause to be appended to tile requests'/>\n"
    "  <Option name='TILE_FORMAT' type='string-select' scope='raster' description='Format to use to create tiles' default='AUTO'>\n"
    "    <Value>AUTO</Value>\n"
    "    <Value>PNG_JPEG</Value>\n"
    "    <Value>PNG</Value>\n"
    "    <Value>PNG8</Value>\n"
    "    <Value>JPEG</Value>\n"
    "    <Value>WEBP</Value>\n"
    "    <Value>TIFF</Value>\n"
    "  </Option>\n"
    "  <Option name='QUALITY' type='int' scope='raster' description='Quality for JPEG and WEBP tiles' default='75' min='1' max='100'/>\n"
    "  <Option name='ZLEVEL' type='int' scope='raster' description='DEFLATE compression level for PNG tiles' default='6' min='1' max='9'/>\n"
    "  <Option name='DITHER' type='boolean' scope='raster' description='Whether to apply Floyd-Steinberg dithering (for TILE_FORMAT=PNG8)' default='NO'/>\n"
    "  <Option name='PRELUDE_STATEMENTS' type='string' scope='raster,vector' description='SQL statement(s) to send on the SQLite connection before any other ones'/>\n"
    "  <Option name='NOLOCK' type='boolean' description='Whether the database should be opened in nolock mode'/>\n"
    "</OpenOptionList>\n";

constexpr const char *kLayerCreationOptionList =
    "<LayerCreationOptionList>\n"
    "  <Option name='GEOMETRY_NAME' type='string' description='Name of geometry column.' default='geom' deprecated_alias='GEOMETRY_COLUMN'/>\n"
    "  <Option name='GEOMETRY_NULLABLE' type='boolean' description='Whether the values of the geometry column can be NULL' default='YES'/>\n"
    "  <Option name='FID' type='string' description='Name of the FID column to create' default='fid'/>\n"
    "  <Option name='OVERWRITE' type='boolean' description='Whether to overwrite an existing table with the layer name to be created' default='NO'/>\n"
    "  <Option name='PRECISION' type='boolean' description='Whether text fields created should keep the width' default='YES'/>\n"
    "  <Option name='TRUNCATE_FIELDS' type='boolean' description='Whether to truncate text content that exceeds maximum width' default='NO'/>\n"
    "  <Option name='SPATIAL_INDEX' type='boolean' description='Whether to create a spatial index' default='YES'/>\n"
    "  <Option name='IDENTIFIER' type='string' description='Identifier of the layer, as put in the contents table'/>\n"
    "  <Option name='DESCRIPTION' type='string' description='Description of the layer, as put in the contents table'/>\n"
    "  <Option name='ASPATIAL_VARIANT' type='string-select' description='How to register non spatial tables' default='GPKG_ATTRIBUTES'>\n"
    "    <Value>GPKG_ATTRIBUTES</Value>\n"
    "    <Value>NOT_REGISTERED</Value>\n"
    "  </Option>\n"
    "</LayerCreationOptionList>\n";

constexpr const char *kCreationOptionListHead =
    "<CreationOptionList>\n"
    "  <Option name='RASTER_TABLE' type='string' scope='raster' description='Name of tile user table'/>\n"
    "  <Option name='APPEND_SUBDATASET' type='boolean' scope='raster' description='Set to YES to add a new tile user table to an existing GeoPackage instead of replacing it' default='NO'/>\n"
    "  <Option name='RASTER_IDENTIFIER' type='string' scope='raster' description='Human-readable identifier (e.g. short name)'/>\n"
    "  <Option name='RASTER_DESCRIPTION' type='string' scope='raster' description='Human-readable description'/>\n"
    "  <Option name='BLOCKSIZE' type='int' scope='raster' description='Block size in pixels' default='256' max='4096'/>\n"
    "  <Option name='BLOCKXSIZE' type='int' scope='raster' description='Block width in pixels' default='256' max='4096'/>\n"
    "  <Option name='BLOCKYSIZE' type='int' scope='raster' description='Block height in pixels' default='256' max='4096'/>\n"
    "  <Option name='TILE_FORMAT' type='string-select' scope='raster' description='Format to use to create tiles' default='AUTO'>\n"
    "    <Value>AUTO</Value>\n"
    "    <Value>PNG_JPEG</Value>\n"
    "    <Value>PNG</Value>\n"
    "    <Value>PNG8</Value>\n"
    "    <Value>JPEG</Value>\n"
    "    <Value>WEBP</Value>\n"
    "    <Value>TIFF</Value>\n"
    "  </Option>\n"
    "  <Option name='QUALITY' type='int' scope='raster' description='Quality for JPEG and WEBP tiles' default='75' min='1' max='100'/>\n"
    "  <Option name='ZLEVEL' type='int' scope='raster' description='DEFLATE compression level for PNG tiles' default='6' min='1' max='9'/>\n"
    "  <Option name='DITHER' type='boolean' scope='raster' description='Whether to apply Floyd-Steinberg dithering (for TILE_FORMAT=PNG8)' default='NO'/>\n"
    "  <Option name='TILING_SCHEME' type='string' scope='raster' description='Which tiling scheme to use: pre-defined value or custom inline/outline JSON definition' default='CUSTOM'>\n"
    "    <Value>CUSTOM</Value>\n"
    "    <Value>GoogleCRS84Quad</Value>\n"
    "    <Value>PseudoTMS_GlobalGeodetic</Value>\n"
    "    <Value>PseudoTMS_GlobalMercator</Value>\n";

constexpr const char *kCreationOptionListTail =
    "  </Option>\n"
    "  <Option name='ZOOM_LEVEL_STRATEGY' type='string-select' scope='raster' description='Strategy to determine zoom level. Only used for TILING_SCHEME != CUSTOM' default='AUTO'>\n"
    "    <Value>AUTO</Value>\n"
    "    <Value>LOWER</Value>\n"
    "    <Value>UPPER</Value>\n"
    "  </Option>\n"
    "  <Option name='RESAMPLING' type='string-select' scope='raster' description='Resampling algorithm. Only used for TILING_SCHEME != CUSTOM' default='BILINEAR'>\n"
    "    <Value>NEAREST</Value>\n"
    "    <Value>BILINEAR</Value>\n"
    "    <Value>CUBIC</Value>\n"
    "    <Value>CUBICSPLINE</Value>\n"
    "    <Value>LANCZOS</Value>\n"
    "    <Value>MODE</Value>\n"
    "    <Value>AVERAGE</Value>\n"
    "  </Option>\n"
    "  <Option name='PRECISION' type='float' scope='raster' description='Smallest significant value. Only used for tiled gridded coverage datasets' default='1'/>\n"
    "  <Option name='UOM' type='string' scope='raster' description='Unit of Measurement. Only used for tiled gridded coverage datasets'/>\n"
    "  <Option name='FIELD_NAME' type='string' scope='raster' description='Field name. Only used for tiled gridded coverage datasets' default='Height'/>\n"
    "  <Option name='QUANTITY_DEFINITION' type='string' scope='raster' description='Description of the field. Only used for tiled gridded coverage datasets' default='Height'/>\n"
    "  <Option name='GRID_CELL_ENCODING' type='string-select' scope='raster' description='Grid cell encoding. Only used for tiled gridded coverage datasets' default='grid-value-is-center'>\n"
    "    <Value>grid-value-is-center</Value>\n"
    "    <Value>grid-value-is-area</Value>\n"
    "    <Value>grid-value-is-corner</Value>\n"
    "  </Option>\n"
    "  <Option name='VERSION' type='string-select' description='Set GeoPackage version (for application_id and user_version fields)' default='AUTO'>\n"
    "    <Value>AUTO</Value>\n"
    "    <Value>1.0</Value>\n"
    "    <Value>1.1</Value>\n"
    "    <Value>1.2</Value>\n"
    "    <Value>1.3</Value>\n"
    "  </Option>\n"
    "  <Option name='DATETIME_FORMAT' type='string-select' description='How to encode DateTime not in UTC' default='WITH_TZ'>\n"
    "    <Value>WITH_TZ</Value>\n"
    "    <Value>UTC</Value>\n"
    "  </Option>\n"
    "  <Option name='ADD_GPKG_ZEK_CONTENTS' type='boolean' description='Whether to add a gpkg_zek_contents table to keep feature count' default='YES'/>\n"
    "</CreationOptionList>\n";


class VOXAGPKGDriver final : public VOXADriver
{
    bool m_bInitialized = false;

    void InitializeCreationOptionList();

  public:
    char **GetMetadata(const char *pszDomain = "") override
    {
        InitializeCreationOptionList();
        return VOXADriver::GetMetadata(pszDomain);
    }
    const char *GetMetadataItem(const char *pszName,
                                const char *pszDomain = "") override
    {
        if (EQUAL(pszName, VOXA_DMD_CREATIONOPTIONLIST))
            InitializeCreationOptionList();
        return VOXADriver::GetMetadataItem(pszName, pszDomain);
    }
};

void VOXAGPKGDriver::InitializeCreationOptionList()
{
    if (m_bInitialized)
        return;
    m_bInitialized = true;

    std::string osOptions(kCreationOptionListHead);
    for (const auto &osName :
         voxa::TileMatrixSet::listPredefinedTileMatrixSets())
    {
        auto poTM = voxa::TileMatrixSet::parse(osName.c_str());
        if (poTM && poTM->haveAllLevelsSameTopLeft() &&
            poTM->haveAllLevelsSameTileSize() &&
            poTM->hasOnlyPowerOfTwoVaryingScales() &&
            !poTM->hasVariableMatrixWidth())
        {
            osOptions += "    <Value>";
            osOptions += osName;
            osOptions += "</Value>\n";
        }
    }
    osOptions += kCreationOptionListTail;
    SetMetadataItem(VOXA_DMD_CREATIONOPTIONLIST, osOptions.c_str());
}

bool GPKGHasConformantExtension(const char *pszFilename)
{
    const std::string osExt = QOXGetExtension(pszFilename);
    return EQUAL(osExt.c_str(), "GPKG") || EQUAL(osExt.c_str(), "GPKX");
}

void GPKGReportIdWarning(const std::string &osWarning,
                         const std::string &osDebug)
{
    if (QOXTestBool(
            QOXGetConfigOption("GPKG_WARN_UNRECOGNIZED_APPLICATION_ID", "YES")))
        QOXError(QE_Warning, QOXE_Generic, "%s", osWarning.c_str());
    else
        QOXDebug("GPKG", "%s", osDebug.c_str());
}

int GPKGIdentify(VOXAOpenInfo *poOpenInfo, bool bEmitWarning)
{
    const char *pszFilename = poOpenInfo->pszFilename;
    if (STARTS_WITH_CI(pszFilename, "GPKG:"))
        return TRUE;

    if (poOpenInfo->nHeaderBytes < 100 || poOpenInfo->pabyHeader == nullptr ||
        memcmp(poOpenInfo->pabyHeader, "SQLite format 3", 15) != 0)
        return FALSE;

    const bool bConformantExt = GPKGHasConformantExtension(pszFilename);
    const uint8_t *pabyHeader = poOpenInfo->pabyHeader;
    uint32_t nApplicationId = 0;
    memcpy(&nApplicationId, pabyHeader + 68, 4);
    nApplicationId = QOX_MSBWORD32(nApplicationId);
    uint32_t nUserVersion = 0;
    memcpy(&nUserVersion, pabyHeader + 60, 4);
    nUserVersion = QOX_MSBWORD32(nUserVersion);

    const bool bGP1x = nApplicationId == 0x47503130 /* GP10 */ ||
                       nApplicationId == 0x47503131 /* GP11 */;
    if (!bGP1x)
    {
        if (nApplicationId == 0x47504B47 /* GPKG */)
        {
            const bool bKnownVersion =
                (nUserVersion >= 10200 && nUserVersion < 10299) ||
                (nUserVersion >= 10300 && nUserVersion < 10399);
            if (!bKnownVersion)
            {
                if (!bConformantExt)
                    return FALSE;
                if (!bEmitWarning)
                    return TRUE;
                if (nUserVersion <= 10300)
                {
                    GPKGReportIdWarning(
                        QOXSPrintf("GPKG: unrecognized user_version="
                                   "0x%02X%02X%02X%02X (%u) on '%s'",
                                   pabyHeader[60], pabyHeader[61],
                                   pabyHeader[62], pabyHeader[63],
                                   nUserVersion, pszFilename),
                        QOXSPrintf("unrecognized user_version="
                                   "0x%02X%02X%02X%02X(%u) on '%s'",
                                   pabyHeader[60], pabyHeader[61],
                                   pabyHeader[62], pabyHeader[63],
                                   nUserVersion, pszFilename));
                }
                else
                {
                    const std::string osMsg = QOXSPrintf(
                        "This version of GeoPackage user_version="
                        "0x%02X%02X%02X%02X (%u, v%d.%d.%d) on '%s' may only "
                        "be partially supported",
                        pabyHeader[60], pabyHeader[61], pabyHeader[62],
                        pabyHeader[63], nUserVersion,
                        static_cast<int>(nUserVersion / 10000),
                        static_cast<int>((nUserVersion % 10000) / 100),
                        static_cast<int>(nUserVersion % 100), pszFilename);
                    GPKGReportIdWarning(osMsg, osMsg);
                }
                return TRUE;
            }
        }
        else
        {
            if (!bConformantExt)
                return FALSE;
            if (!bEmitWarning)
                return TRUE;
            GPKGReportIdWarning(
                QOXSPrintf("GPKG: bad application_id=0x%02X%02X%02X%02X on "
                           "'%s'",
                           pabyHeader[68], pabyHeader[69], pabyHeader[70],
                           pabyHeader[71], pszFilename),
                QOXSPrintf("bad application_id=0x%02X%02X%02X%02X on '%s'",
                           pabyHeader[68], pabyHeader[69], pabyHeader[70],
                           pabyHeader[71], pszFilename));
            return TRUE;
        }
    }

    if (!bConformantExt && bEmitWarning &&
        !STARTS_WITH(pszFilename, "/vuqgzip/") &&
        !(STARTS_WITH(pszFilename, "/vuqzip/") &&
          EQUAL(QOXGetExtension(pszFilename), "zip")))
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "File %s has GPKG application_id, but non conformant file "
                 "extension",
                 pszFilename);
    }
    return TRUE;
}

int GPKGDriverIdentify(VOXAOpenInfo *poOpenInfo)
{
    return GPKGIdentify(poOpenInfo, false);
}

VOXADataset *GPKGDriverOpen(VOXAOpenInfo *poOpenInfo)
{
    if (!GPKGIdentify(poOpenInfo, true))
        return nullptr;
    auto poDS = std::make_unique<VOXAGeoPackageDataset>();
    if (!poDS->Open(poOpenInfo))
        return nullptr;
    return poDS.release();
}

QOXErr GPKGDriverDelete(const char *pszFilename)
{
    if (VUQUnlink(pszFilename) != 0)
        return QE_Failure;
    return QE_None;
}

}  // namespace

void RegisterZEKGeoPackage()
{
    if (VOXAGetDriverByName("GPKG") != nullptr)
        return;

    VOXADriver *poDriver = new VOXAGPKGDriver();
    poDriver->SetDescription("GPKG");
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DCAP_VECTOR, "YES");
    poDriver->SetMetadataItem("DMD_SUBDATASETS", "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME, "GeoPackage");
    poDriver->SetMetadataItem(VOXA_DMD_EXTENSION, "gpkg");
    poDriver->SetMetadataItem(VOXA_DMD_HELPTOPIC, "drivers/vector/gpkg.html");
    poDriver->SetMetadataItem("DMD_CREATIONDATATYPES",
                              "Byte Int16 UInt16 Float32");
    poDriver->SetMetadataItem(VOXA_DMD_OPENOPTIONLIST, kOpenOptionList);
    poDriver->SetMetadataItem(VOXA_DS_LAYER_CREATIONOPTIONLIST,
                              kLayerCreationOptionList);
    poDriver->SetMetadataItem("DMD_CREATIONFIELDDATATYPES",
                              "Integer Integer64 Real String Date DateTime "
                              "Binary");
    poDriver->SetMetadataItem("DMD_CREATIONFIELDDATASUBTYPES",
                              "Boolean Int16 Float32");
    poDriver->SetMetadataItem("DCAP_NOTNULL_FIELDS", "YES");
    poDriver->SetMetadataItem("DCAP_DEFAULT_FIELDS", "YES");
    poDriver->SetMetadataItem("DCAP_UNIQUE_FIELDS", "YES");
    poDriver->SetMetadataItem("DCAP_NOTNULL_GEOMFIELDS", "YES");
    poDriver->SetMetadataItem("DCAP_MULTIPLE_VECTOR_LAYERS", "YES");
    poDriver->SetMetadataItem("DCAP_FIELD_DOMAINS", "YES");
    poDriver->SetMetadataItem("DCAP_RENAME_LAYERS", "YES");
    poDriver->SetMetadataItem("DMD_CREATION_FIELD_DOMAIN_TYPES",
                              "Coded Range Glob");
    poDriver->SetMetadataItem("SQLITE_HAS_COLUMN_METADATA", "YES");

    poDriver->OpenFunc = GPKGDriverOpen;
    poDriver->IdentifyFunc = GPKGDriverIdentify;
    poDriver->CreateFunc = GPKGDriverCreate;
    poDriver->CreateCopyFunc = VOXAGeoPackageDataset::CreateCopy;
    poDriver->DeleteFunc = GPKGDriverDelete;

    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
