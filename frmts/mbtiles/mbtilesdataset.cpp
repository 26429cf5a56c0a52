/*
 * mbtilesdataset.cpp: the "MBTiles" driver. An MBTiles file is a SQLite
 * database with a "metadata" table and a "tiles" table (or view) of
 * encoded tiles in the Web Mercator tiling scheme, rows counted from the
 * south. The file is opened through the SQLite vector driver; its
 * connection is handed to the tiled raster base, which reads the tiles of
 * one zoom level block by block; the lower zoom levels are the overviews.
 */
#include "gpkgmbtilescommon.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_http.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "voxa_colortable.h"
#include "voxa_frmts.h"
#include "voxa_pam.h"
#include "voxa_priv.h"
#include "zek_api.h"
#include "zek_feature.h"
#include "zeksf_frmts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace
{

constexpr double MAX_GM = 20037508.342789244;
constexpr double FULL_GM = 40075016.68557849;
constexpr double EARTH_RADIUS = 6378137.0;
constexpr int DEFAULT_TILE_SIZE = 256;
constexpr int MAX_TILE_SIZE = 8192;

const char *const SRS_EPSG_3857 =
    "PROJCS[\"WGS 84 / Pseudo-Mercator\",GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\","
    "SPHEROID[\"WGS 84\",6378137,298.257223563,AUTHORITY[\"EPSG\",\"7030\"]],"
    "AUTHORITY[\"EPSG\",\"6326\"]],PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\","
    "\"8901\"]],UNIT[\"degree\",0.0174532925199433,AUTHORITY[\"EPSG\","
    "\"9122\"]],AUTHORITY[\"EPSG\",\"4326\"]],PROJECTION[\"Mercator_1SP\"],"
    "PARAMETER[\"central_meridian\",0],PARAMETER[\"scale_factor\",1],"
    "PARAMETER[\"false_easting\",0],PARAMETER[\"false_northing\",0],"
    "UNIT[\"metre\",1,AUTHORITY[\"EPSG\",\"9001\"]],AXIS[\"X\",EAST],"
    "AXIS[\"Y\",NORTH],EXTENSION[\"PROJ4\",\"+proj=merc +a=6378137 "
    "+b=6378137 +lat_ts=0.0 +lon_0=0.0 +x_0=0.0 +y_0=0 +k=1.0 +units=m "
    "+nadgrids=@null +wktext  +no_defs\"],AUTHORITY[\"EPSG\",\"3857\"]]";

/* A result set of the SQLite data source, released on scope exit. */
class SQLResult
{
    VOXADataset *m_poDS;
    ZEKLayer *m_poLayer;

  public:
    SQLResult(VOXADataset *poDS, const char *pszSQL)
        : m_poDS(poDS), m_poLayer(poDS->ExecuteSQL(pszSQL, nullptr, nullptr))
    {
    }
    ~SQLResult()
    {
        if (m_poLayer)
            m_poDS->ReleaseResultSet(m_poLayer);
    }
    SQLResult(const SQLResult &) = delete;
    SQLResult &operator=(const SQLResult &) = delete;
    ZEKLayer *get() const
    {
        return m_poLayer;
    }
};

/* A feature, destroyed on scope exit. */
struct FeatureHolder
{
    ZEKFeature *po = nullptr;
    explicit FeatureHolder(ZEKFeature *p) : po(p)
    {
    }
    ~FeatureHolder()
    {
        if (po)
            ZEKFeature::DestroyFeature(po);
    }
    FeatureHolder(const FeatureHolder &) = delete;
    FeatureHolder &operator=(const FeatureHolder &) = delete;
};

/* The first row's first field as text, or empty when there is none. */
bool FetchFirstString(VOXADataset *poDS, const char *pszSQL,
                      std::string &osOut)
{
    SQLResult oRes(poDS, pszSQL);
    if (oRes.get() == nullptr)
        return false;
    FeatureHolder oFeat(oRes.get()->GetNextFeature());
    if (oFeat.po == nullptr || !oFeat.po->IsFieldSetAndNotNull(0))
        return false;
    osOut = oFeat.po->GetFieldAsString(0);
    return true;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Classes                                                             */
/* ------------------------------------------------------------------------ */

class MBTilesBand;

class MBTilesDataset final : public VOXAPamDataset,
                             public VOXAGPKGMBTilesLikePseudoDataset
{
    friend class MBTilesBand;

    VOXADataset *m_poDS = nullptr;
    sqlite3 *m_hDB = nullptr;
    double m_adfGeoTransform[6] = {0, 1, 0, 0, 0, 1};
    bool m_bGeoTransformValid = false;
    MBTilesDataset *m_poMainDS = nullptr;
    int m_nOverviewCount = 0;
    MBTilesDataset **m_papoOverviewDS = nullptr;
    int m_nMinZoomLevel = 0;
    char **m_papszMetadata = nullptr;
    bool m_bFetchedMetadata = false;
    bool m_bInFlushCache = false;

    bool ComputeTileShifts();

  public:
    MBTilesDataset();
    ~MBTilesDataset() override;

    bool SetupZoomLevel(MBTilesDataset *poParent, int nZoomLevel,
                        int nBandCount, int nTileSize, double dfMinX,
                        double dfMinY, double dfMaxX, double dfMaxY);
    void ApplyEncodingOptions(QSLConstList papszOptions);

    QOXErr IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize,
                     int nYSize, void *pData, int nBufXSize, int nBufYSize,
                     VOXADataType eBufType, int nBandCount, int *panBandMap,
                     int64_t nPixelSpace, int64_t nLineSpace,
                     int64_t nBandSpace,
                     VOXARasterIOExtraArg *psExtraArg) override;
    char **GetMetadataDomainList() override;
    char **GetMetadata(const char *pszDomain = "") override;
    const char *GetMetadataItem(const char *pszName,
                                const char *pszDomain = "") override;
    const ZEKSpatialReference *GetSpatialRef() const override;
    QOXErr GetGeoTransform(double *padfGeoTransform) override;

    /* Tiled raster base host operations. */
    QOXErr FlushCachesWithStatus(bool bAtClosing) override;
    int GetTileBandCount() const override
    {
        return nBands;
    }
    VOXARasterBand *GetTileBand(int nBand) override
    {
        return GetRasterBand(nBand);
    }
    sqlite3 *GetTileDB() override
    {
        return m_hDB;
    }
    bool IsUpdateMode() override
    {
        return eAccess == VA_Update;
    }
    bool CanWriteTiles() override;
    ZEKErrorCode BeginTileTransaction() override;
    ZEKErrorCode CommitTileTransaction() override;
    const char *GetTileStoreFilename() override
    {
        return GetDescription();
    }
    int ToTopOriginRow(int nRow) const override
    {
        return m_nTileMatrixHeight - 1 - nRow;
    }

    static int Identify(VOXAOpenInfo *poOpenInfo);
    static VOXADataset *Open(VOXAOpenInfo *poOpenInfo);

  protected:
    const char *_GetProjectionRef() override
    {
        return SRS_EPSG_3857;
    }
};

class MBTilesBand final : public VOXAGPKGMBTilesLikeRasterBand
{
  public:
    MBTilesBand(MBTilesDataset *poDS, int nTileSize)
        : VOXAGPKGMBTilesLikeRasterBand(poDS, nTileSize, nTileSize)
    {
    }

    int GetOverviewCount() override;
    VOXARasterBand *GetOverview(int nLevel) override;
};

/* ------------------------------------------------------------------------ */
/*      Life cycle                                                          */
/* ------------------------------------------------------------------------ */

MBTilesDataset::MBTilesDataset()
{
    m_osRasterTable = "tiles";
    m_eTF = PNG;
}

MBTilesDataset::~MBTilesDataset()
{
    MBTilesDataset::FlushCache(true);
    if (m_poMainDS == nullptr)
    {
        for (int i = 0; i < m_nOverviewCount; ++i)
            delete m_papoOverviewDS[i];
        VUQFree(m_papoOverviewDS);
        m_papoOverviewDS = nullptr;
        m_nOverviewCount = 0;
        /* The partial-tiles store is closed before the connection that
         * its tiles go to. */
        ClosePartialTilesStore();
        if (m_poDS)
            VOXAClose(VOXADataset::ToHandle(m_poDS));
        m_poDS = nullptr;
        m_hDB = nullptr;
    }
    QSLDestroy(m_papszMetadata);
}

bool MBTilesDataset::CanWriteTiles()
{
    if (eAccess != VA_Update)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "IWriteBlock() not supported on dataset opened in read-only "
                 "mode");
        return false;
    }
    if (!m_bGeoTransformValid)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "IWriteBlock() not supported if georeferencing not set");
        return false;
    }
    return true;
}

namespace
{

ZEKErrorCode RunTransactionWord(sqlite3 *hDB, const char *pszWord)
{
    char *pszErrMsg = nullptr;
    if (sqlite3_exec(hDB, pszWord, nullptr, nullptr, &pszErrMsg) != SQLITE_OK)
    {
        QOXError(QE_Failure, QOXE_Generic, "%s transaction failed: %s",
                 pszWord, pszErrMsg ? pszErrMsg : "");
        sqlite3_free(pszErrMsg);
        return ZEKERR_FAILURE;
    }
    return ZEKERR_NONE;
}

}  // namespace

ZEKErrorCode MBTilesDataset::BeginTileTransaction()
{
    return RunTransactionWord(m_hDB, "BEGIN");
}

ZEKErrorCode MBTilesDataset::CommitTileTransaction()
{
    return RunTransactionWord(m_hDB, "COMMIT");
}

QOXErr MBTilesDataset::FlushCachesWithStatus(bool bAtClosing)
{
    if (m_bInFlushCache)
        return QE_None;
    m_bInFlushCache = true;
    VOXAPamDataset::FlushCache(bAtClosing);
    const QOXErr eErr = FlushPendingTiles();
    m_bInFlushCache = false;
    return eErr;
}

void MBTilesDataset::ApplyEncodingOptions(QSLConstList papszOptions)
{
    const char *pszZLevel = QSLFetchNameValue(papszOptions, "ZLEVEL");
    if (pszZLevel)
        m_nZLevel = atoi(pszZLevel);
    const char *pszQuality = QSLFetchNameValue(papszOptions, "QUALITY");
    if (pszQuality)
        m_nQuality = atoi(pszQuality);
    const char *pszDither = QSLFetchNameValue(papszOptions, "DITHER");
    if (pszDither)
        m_bDither = QOXTestBool(pszDither);
}

/* A window inside one tile, read for all its bands at once, is served
 * from the decoded tile without going through the block cache. */
QOXErr MBTilesDataset::IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff,
                                 int nXSize, int nYSize, void *pData,
                                 int nBufXSize, int nBufYSize,
                                 VOXADataType eBufType, int nBandCount,
                                 int *panBandMap, int64_t nPixelSpace,
                                 int64_t nLineSpace, int64_t nBandSpace,
                                 VOXARasterIOExtraArg *psExtraArg)
{
    QOXErr eErr = QE_None;
    if (eRWFlag == VF_Read && nBandCount > 1 &&
        TryReadWindowFromTile(nXOff, nYOff, nXSize, nYSize, pData, nBufXSize,
                              nBufYSize, eBufType, nBandCount, panBandMap,
                              nPixelSpace, nLineSpace, nBandSpace, eErr))
        return eErr;
    return VOXAPamDataset::IRasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize,
                                     pData, nBufXSize, nBufYSize, eBufType,
                                     nBandCount, panBandMap, nPixelSpace,
                                     nLineSpace, nBandSpace, psExtraArg);
}

/* ------------------------------------------------------------------------ */
/*      Georeferencing and metadata                                         */
/* ------------------------------------------------------------------------ */

const ZEKSpatialReference *MBTilesDataset::GetSpatialRef() const
{
    return GetSpatialRefFromOldGetProjectionRef();
}

QOXErr MBTilesDataset::GetGeoTransform(double *padfGeoTransform)
{
    memcpy(padfGeoTransform, m_adfGeoTransform, sizeof(m_adfGeoTransform));
    return m_bGeoTransformValid ? QE_None : QE_Failure;
}

char **MBTilesDataset::GetMetadataDomainList()
{
    return BuildMetadataDomainList(VOXADataset::GetMetadataDomainList(), TRUE,
                                   "", nullptr);
}

char **MBTilesDataset::GetMetadata(const char *pszDomain)
{
    if (pszDomain != nullptr && !EQUAL(pszDomain, ""))
        return VOXAPamDataset::GetMetadata(pszDomain);
    if (m_bFetchedMetadata)
        return m_papszMetadata;
    m_bFetchedMetadata = true;
    m_papszMetadata = QSLDuplicate(VOXAPamDataset::GetMetadata(""));
    if (m_poDS == nullptr)
        return nullptr;

    SQLResult oRes(m_poDS, "SELECT name, value FROM metadata WHERE name != "
                           "'json' LIMIT 1000");
    if (oRes.get() == nullptr)
        return nullptr;
    if (oRes.get()->GetLayerDefn()->GetFieldCount() != 2)
        return nullptr;
    while (true)
    {
        FeatureHolder oFeat(oRes.get()->GetNextFeature());
        if (oFeat.po == nullptr)
            break;
        if (!oFeat.po->IsFieldSetAndNotNull(0) ||
            !oFeat.po->IsFieldSetAndNotNull(1))
            continue;
        const std::string osName = oFeat.po->GetFieldAsString(0);
        const std::string osValue = oFeat.po->GetFieldAsString(1);
        if (osName.empty() || STARTS_WITH(osValue.c_str(), "function(") ||
            osValue.find("<img ") != std::string::npos ||
            osValue.find("<p>") != std::string::npos ||
            osValue.find("</p>") != std::string::npos ||
            osValue.find("<div") != std::string::npos)
            continue;
        m_papszMetadata = QSLAddNameValue(m_papszMetadata, osName.c_str(),
                                          osValue.c_str());
    }
    return m_papszMetadata;
}

const char *MBTilesDataset::GetMetadataItem(const char *pszName,
                                            const char *pszDomain)
{
    if (pszDomain == nullptr || EQUAL(pszDomain, ""))
    {
        const char *pszValue =
            QSLFetchNameValue(GetMetadata(""), pszName);
        if (pszValue)
            return pszValue;
    }
    return VOXAPamDataset::GetMetadataItem(pszName, pszDomain);
}

int MBTilesBand::GetOverviewCount()
{
    MBTilesDataset *poGDS = static_cast<MBTilesDataset *>(poDS);
    if (poGDS->m_nOverviewCount >= 1)
        return poGDS->m_nOverviewCount;
    return VOXAPamRasterBand::GetOverviewCount();
}

VOXARasterBand *MBTilesBand::GetOverview(int nLevel)
{
    MBTilesDataset *poGDS = static_cast<MBTilesDataset *>(poDS);
    if (poGDS->m_nOverviewCount == 0)
        return VOXAPamRasterBand::GetOverview(nLevel);
    if (nLevel < 0 || nLevel >= poGDS->m_nOverviewCount)
        return nullptr;
    return poGDS->m_papoOverviewDS[nLevel]->GetRasterBand(nBand);
}

/* ------------------------------------------------------------------------ */
/*      Zoom level set-up                                                   */
/* ------------------------------------------------------------------------ */

bool MBTilesDataset::ComputeTileShifts()
{
    int nTileWidth = 0, nTileHeight = 0;
    GetRasterBand(1)->GetBlockSize(&nTileWidth, &nTileHeight);
    const double dfPX =
        std::floor((m_adfGeoTransform[0] + MAX_GM) / m_adfGeoTransform[1] + 0.5);
    const double dfPY =
        std::floor((m_adfGeoTransform[3] - MAX_GM) / m_adfGeoTransform[5] + 0.5);
    /* An origin so far from the tile matrix that the shift in tiles does
     * not fit an int (area of interest options far outside the world). */
    constexpr double dfLimit = 1073741824.0;
    if (!(std::fabs(dfPX / nTileWidth) < dfLimit &&
          std::fabs(dfPY / nTileHeight) < dfLimit))
        return false;
    const int64_t nPX = static_cast<int64_t>(dfPX);
    const int64_t nPY = static_cast<int64_t>(dfPY);
    m_nShiftXTiles = static_cast<int>(
        std::floor(static_cast<double>(nPX) / nTileWidth));
    m_nShiftXPixelsMod =
        static_cast<int>(((nPX % nTileWidth) + nTileWidth) % nTileWidth);
    m_nShiftYTiles = static_cast<int>(
        std::floor(static_cast<double>(nPY) / nTileHeight));
    m_nShiftYPixelsMod =
        static_cast<int>(((nPY % nTileHeight) + nTileHeight) % nTileHeight);
    return true;
}

bool MBTilesDataset::SetupZoomLevel(MBTilesDataset *poParent, int nZoomLevel,
                                    int nBandCount, int nTileSize,
                                    double dfMinX, double dfMinY,
                                    double dfMaxX, double dfMaxY)
{
    m_nZoomLevel = nZoomLevel;
    m_nTileMatrixWidth = 1 << nZoomLevel;
    m_nTileMatrixHeight = 1 << nZoomLevel;
    m_bGeoTransformValid = true;

    const double dfRes = FULL_GM / nTileSize / (1 << nZoomLevel);
    m_adfGeoTransform[0] = dfMinX;
    m_adfGeoTransform[1] = dfRes;
    m_adfGeoTransform[2] = 0;
    m_adfGeoTransform[3] = dfMaxY;
    m_adfGeoTransform[4] = 0;
    m_adfGeoTransform[5] = -dfRes;

    const double dfWidth = (dfMaxX - dfMinX) / dfRes + 0.5;
    const double dfHeight = (dfMaxY - dfMinY) / dfRes + 0.5;
    /* Bounds that are not numbers, or give an empty raster, are refused as
     * well as those too large for the raster size. */
    if (!(dfWidth <= 2147483647.0 && dfHeight <= 2147483647.0 &&
          dfWidth >= 1.0 && dfHeight >= 1.0))
        return false;
    nRasterXSize = static_cast<int>(dfWidth);
    nRasterYSize = static_cast<int>(dfHeight);

    m_pabyCachedTiles = static_cast<uint8_t *>(
        VUQ_MALLOC3_VERBOSE(4 * 4, nTileSize, nTileSize));
    if (m_pabyCachedTiles == nullptr)
        return false;

    if (poParent)
        eAccess = poParent->eAccess;

    for (int i = 1; i <= nBandCount; ++i)
        SetBand(i, new MBTilesBand(this, nTileSize));

    if (!ComputeTileShifts())
        return false;

    VOXAPamDataset::SetMetadataItem("INTERLEAVE", "PIXEL", "IMAGE_STRUCTURE");
    VOXAPamDataset::SetMetadataItem("ZOOM_LEVEL",
                                    QOXSPrintf("%d", m_nZoomLevel), "");

    if (poParent)
    {
        m_poParentDS = poParent;
        m_poMainDS = poParent;
        m_poDS = poParent->m_poDS;
        m_hDB = poParent->m_hDB;
        m_eTF = poParent->m_eTF;
        m_nZLevel = poParent->m_nZLevel;
        m_nQuality = poParent->m_nQuality;
        m_bDither = poParent->m_bDither;
        m_osWHERE = poParent->m_osWHERE;
        SetDescription(QOXSPrintf("%s - zoom_level=%d",
                                  poParent->GetDescription(), m_nZoomLevel));
    }
    return true;
}

/* ------------------------------------------------------------------------ */
/*      Identify and the open helpers                                       */
/* ------------------------------------------------------------------------ */

int MBTilesDataset::Identify(VOXAOpenInfo *poOpenInfo)
{
    if ((EQUAL(QOXGetExtension(poOpenInfo->pszFilename), "MBTILES") ||
         strstr(poOpenInfo->pszFilename, ".mbtiles") != nullptr) &&
        poOpenInfo->nHeaderBytes >= 1024 && poOpenInfo->pabyHeader &&
        STARTS_WITH_CI(reinterpret_cast<const char *>(poOpenInfo->pabyHeader),
                       "SQLite Format 3"))
        return TRUE;
    return FALSE;
}

namespace
{

VOXADataset *OpenMBTilesSQLiteSource(const char *pszFilename,
                                     VOXAAccess eAccess)
{
    const char *const apszAllowedDrivers[] = {"SQLITE", nullptr};
    const std::string osName = std::string("SQLITE:") + pszFilename;
    return VOXADataset::FromHandle(VOXAOpenEx(
        osName.c_str(),
        VOXA_OF_VECTOR | VOXA_OF_INTERNAL |
            (eAccess == VA_Update ? VOXA_OF_UPDATE : 0),
        apszAllowedDrivers, nullptr, nullptr));
}

bool HasZoomLevel(VOXADataset *poDS, bool bHasMap, int z)
{
    const char *pszSQL =
        QOXSPrintf("SELECT zoom_level FROM %s WHERE zoom_level = %d LIMIT 1",
                   bHasMap ? "map" : "tiles", z);
    QOXDebug("MBTILES", "%s", pszSQL);
    SQLResult oRes(poDS, pszSQL);
    if (oRes.get() == nullptr)
        return false;
    FeatureHolder oFeat(oRes.get()->GetNextFeature());
    return oFeat.po != nullptr;
}

bool ReadZoomRange(VOXADataset *poDS, bool bHasMap, int &nMinLevel,
                   int &nMaxLevel)
{
    const char *pszSQL = "SELECT value FROM metadata WHERE name = 'minzoom' "
                         "UNION ALL SELECT value FROM metadata WHERE name = "
                         "'maxzoom'";
    QOXDebug("MBTILES", "%s", pszSQL);
    {
        SQLResult oRes(poDS, pszSQL);
        if (oRes.get() != nullptr)
        {
            FeatureHolder oFeat(oRes.get()->GetNextFeature());
            if (oFeat.po != nullptr && oFeat.po->IsFieldSetAndNotNull(0))
            {
                const std::string osMin = oFeat.po->GetFieldAsString(0);
                nMinLevel = atoi(osMin.c_str());
                FeatureHolder oFeat2(oRes.get()->GetNextFeature());
                if (oFeat2.po != nullptr && oFeat2.po->IsFieldSetAndNotNull(0))
                {
                    const std::string osMax = oFeat2.po->GetFieldAsString(0);
                    nMaxLevel = atoi(osMax.c_str());
                    return true;
                }
            }
        }
    }

    if (nMinLevel < 0)
    {
        for (int z = 0; z <= 32; ++z)
        {
            if (HasZoomLevel(poDS, bHasMap, z))
            {
                nMinLevel = z;
                break;
            }
        }
        if (nMinLevel < 0)
            return false;
    }
    for (int z = 32; z >= nMinLevel && nMaxLevel < 0; --z)
    {
        if (HasZoomLevel(poDS, bHasMap, z))
        {
            nMaxLevel = z;
            return true;
        }
    }
    return false;
}

bool ReadTilesetExtent(VOXADataset *poDS, bool bUseBounds, int nZoomLevel,
                       double &dfMinX, double &dfMinY, double &dfMaxX,
                       double &dfMaxY)
{
    if (bUseBounds)
    {
        const char *pszSQL = "SELECT value FROM metadata WHERE name = 'bounds'";
        QOXDebug("MBTILES", "%s", pszSQL);
        std::string osBounds;
        if (FetchFirstString(poDS, pszSQL, osBounds))
        {
            char **papszTokens =
                QSLTokenizeString2(osBounds.c_str(), ",", 0);
            bool bValid = QSLCount(papszTokens) == 4;
            double dfW = 0, dfS = 0, dfE = 0, dfN = 0;
            if (bValid)
            {
                dfW = QOXAtof(papszTokens[0]);
                dfS = QOXAtof(papszTokens[1]);
                dfE = QOXAtof(papszTokens[2]);
                dfN = QOXAtof(papszTokens[3]);
                bValid = std::fabs(dfW) <= 180 && std::fabs(dfS) < 89.99 &&
                         std::fabs(dfE) <= 180 && std::fabs(dfN) < 89.99 &&
                         dfW <= dfE && dfS <= dfN;
            }
            QSLDestroy(papszTokens);
            if (!bValid)
            {
                QOXError(QE_Warning, QOXE_Generic,
                         "Invalid value for 'bounds' metadata. Ignoring it "
                         "and fall back to present tile extent");
            }
            else
            {
                dfMinX = dfW * EARTH_RADIUS / 180 * M_PI;
                dfMaxX = dfE * EARTH_RADIUS / 180 * M_PI;
                dfMinY = std::log(std::tan(dfS / 2 / 180 * M_PI + M_PI / 4)) *
                         EARTH_RADIUS;
                dfMaxY = std::log(std::tan(dfN / 2 / 180 * M_PI + M_PI / 4)) *
                         EARTH_RADIUS;
                if (dfMaxY > MAX_GM)
                    dfMaxY = MAX_GM;
                if (dfMinY < -MAX_GM)
                    dfMinY = -MAX_GM;
                return true;
            }
        }
    }

    const char *pszSQL = QOXSPrintf(
        "SELECT min(tile_column), max(tile_column), min(tile_row), "
        "max(tile_row) FROM tiles WHERE zoom_level = %d",
        nZoomLevel);
    QOXDebug("MBTILES", "%s", pszSQL);
    SQLResult oRes(poDS, pszSQL);
    if (oRes.get() == nullptr)
        return false;
    FeatureHolder oFeat(oRes.get()->GetNextFeature());
    if (oFeat.po == nullptr || oFeat.po->GetFieldCount() < 4)
        return false;
    for (int i = 0; i < 4; ++i)
    {
        if (!oFeat.po->IsFieldSetAndNotNull(i))
            return false;
    }
    const double dfMinCol = oFeat.po->GetFieldAsInteger(0);
    const int nMaxCol = oFeat.po->GetFieldAsInteger(1);
    const double dfMinRow = oFeat.po->GetFieldAsInteger(2);
    const int nMaxRow = oFeat.po->GetFieldAsInteger(3);
    if (nMaxCol == 2147483647 || nMaxRow == 2147483647)
        return false;
    const double dfN = std::ldexp(1.0, nZoomLevel);
    dfMinX = dfMinCol / dfN * FULL_GM - MAX_GM;
    dfMinY = dfMinRow / dfN * FULL_GM - MAX_GM;
    dfMaxX = (nMaxCol + 1.0) / dfN * FULL_GM - MAX_GM;
    dfMaxY = (nMaxRow + 1.0) / dfN * FULL_GM - MAX_GM;
    return true;
}

}  // namespace

/** The PNG or JPEG header of the first bytes of a tile: band count and tile
 * size into the state; false to stop reading. */
bool TileHeaderObserver(const uint8_t *pabyBuffer, size_t nSize,
                        int &nBandsOut, int &nTileSizeOut)
{
    static const uint8_t abyPNGSig[16] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A,
                                          0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D,
                                          0x49, 0x48, 0x44, 0x52};
    for (size_t i = 0; i + 16 < nSize; ++i)
    {
        if (memcmp(pabyBuffer + i, abyPNGSig, 16) != 0)
            continue;
        if (i + 26 >= nSize)
            break;
        auto BE32 = [&](size_t nOff)
        {
            return static_cast<int>(
                (static_cast<uint32_t>(pabyBuffer[nOff]) << 24) |
                (static_cast<uint32_t>(pabyBuffer[nOff + 1]) << 16) |
                (static_cast<uint32_t>(pabyBuffer[nOff + 2]) << 8) |
                pabyBuffer[nOff + 3]);
        };
        const int nWidth = BE32(i + 16);
        const int nHeight = BE32(i + 20);
        const int nDepth = pabyBuffer[i + 24];
        const int nColorType = pabyBuffer[i + 25];
        QOXDebug("MBTILES", "PNG: nWidth=%d nHeight=%d depth=%d nColorType=%d",
                 nWidth, nHeight, nDepth, nColorType);
        nBandsOut = -2;
        nTileSizeOut = nWidth;
        if (nWidth == nHeight && nDepth == 8)
        {
            if (nColorType == 0)
                nBandsOut = 1;
            else if (nColorType == 2)
                nBandsOut = 3;
            else if (nColorType == 4)
                nBandsOut = 2;
            else if (nColorType == 6)
                nBandsOut = 4;
            else if (nColorType == 3)
            {
                nBandsOut = -1;
                return true;
            }
        }
        return false;
    }
    for (size_t i = 0; i + 10 < nSize; ++i)
    {
        const uint8_t *p = pabyBuffer + i;
        const bool bGrey = p[0] == 0xFF && p[1] == 0xC0 && p[2] == 0x00 &&
                           p[3] == 0x0B && p[4] == 0x08 && p[9] == 1;
        const bool bRGB = p[0] == 0xFF && p[1] == 0xC0 && p[2] == 0x00 &&
                          p[3] == 0x11 && p[4] == 0x08 && p[9] == 3;
        if (!bGrey && !bRGB)
            continue;
        const int nHeight = (p[5] << 8) | p[6];
        const int nWidth = (p[7] << 8) | p[8];
        const int nComponents = p[9];
        QOXDebug("MBTILES", "JPEG: nWidth=%d nHeight=%d depth=%d nBands=%d",
                 nWidth, nHeight, 8, nComponents);
        nBandsOut = -2;
        if (nWidth == nHeight)
        {
            nTileSizeOut = nWidth;
            nBandsOut = nComponents;
        }
        return false;
    }
    return true;
}

namespace
{

int ProbeTileShape(VOXADataset *poDS, int nZoomLevel, int nMinTileRow,
                   int nMaxTileRow, int nMinTileCol, int nMaxTileCol,
                   int &nTileSize)
{
    nTileSize = 0;
    /* Remote files would be probed by watching the first bytes of the
     * tile through the network layer; this build has no transport, so
     * every file is probed by decoding one tile. */
    const char *pszSQL = QOXSPrintf(
        "SELECT tile_data FROM tiles WHERE tile_column = %d AND tile_row = %d "
        "AND zoom_level = %d",
        nMaxTileCol / 2 + nMinTileCol / 2, nMaxTileRow / 2 + nMinTileRow / 2,
        nZoomLevel);
    QOXDebug("MBTILES", "%s", pszSQL);
    std::unique_ptr<SQLResult> poRes(new SQLResult(poDS, pszSQL));
    std::unique_ptr<FeatureHolder> poFeat;
    if (poRes->get() != nullptr)
        poFeat.reset(new FeatureHolder(poRes->get()->GetNextFeature()));
    if (poFeat == nullptr || poFeat->po == nullptr)
    {
        poFeat.reset();
        const char *pszSQL2 = QOXSPrintf(
            "SELECT tile_data FROM tiles WHERE zoom_level = %d LIMIT 1",
            nZoomLevel);
        QOXDebug("MBTILES", "%s", pszSQL2);
        poRes.reset(new SQLResult(poDS, pszSQL2));
        if (poRes->get() != nullptr)
            poFeat.reset(new FeatureHolder(poRes->get()->GetNextFeature()));
        if (poFeat == nullptr || poFeat->po == nullptr)
            return -1;
    }

    int nDataSize = 0;
    unsigned char *pabyData =
        poFeat->po->GetFieldCount() > 0
            ? poFeat->po->GetFieldAsBinary(0, &nDataSize)
            : nullptr;
    if (pabyData == nullptr || nDataSize <= 0)
        return -1;
    const std::string osMemFileName(
        QOXSPrintf("/vuqmem/%p", static_cast<void *>(poRes->get())));
    VUQLFILE *fp =
        VUQFileFromMemBuffer(osMemFileName.c_str(), pabyData, nDataSize, FALSE);
    if (fp)
        VUQFCloseL(fp);
    int nBands = -1;
    const char *const apszAllowedDrivers[] = {"JPEG", "PNG", nullptr};
    VOXADatasetH hDSTile = VOXAOpenEx(osMemFileName.c_str(), VOXA_OF_RASTER,
                                      apszAllowedDrivers, nullptr, nullptr);
    if (hDSTile != nullptr)
    {
        VOXADataset *poDSTile = VOXADataset::FromHandle(hDSTile);
        const int nTileBands = poDSTile->GetRasterCount();
        /* Tiles larger than the largest block size the driver creates
         * are refused: the tile cache of every level is 16 tiles' worth of
         * bytes, which a forged image header must not size. */
        if (nTileBands >= 1 && nTileBands <= 4 &&
            poDSTile->GetRasterXSize() == poDSTile->GetRasterYSize() &&
            poDSTile->GetRasterXSize() <= MAX_TILE_SIZE &&
            poDSTile->GetRasterBand(1)->GetRasterDataType() == VDT_Byte)
        {
            nTileSize = poDSTile->GetRasterXSize();
            nBands = nTileBands;
            VOXAColorTable *poCT = poDSTile->GetRasterBand(1)->GetColorTable();
            if (nTileBands == 1 && poCT != nullptr)
            {
                if (poCT->GetColorEntryCount() == 0)
                    nBands = 3;
                else
                    nBands = poCT->GetColorEntry(0)->component4 == 0 ? 4 : 3;
            }
        }
        else
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Unsupported tile characteristics");
        }
        VOXAClose(hDSTile);
    }
    VUQUnlink(osMemFileName.c_str());
    return nBands;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Open                                                                */
/* ------------------------------------------------------------------------ */

VOXADataset *MBTilesDataset::Open(VOXAOpenInfo *poOpenInfo)
{
    if (!Identify(poOpenInfo))
        return nullptr;
    if ((poOpenInfo->nOpenFlags & VOXA_OF_VECTOR) != 0 &&
        (poOpenInfo->nOpenFlags & VOXA_OF_RASTER) == 0 &&
        (poOpenInfo->nOpenFlags & VOXA_OF_UPDATE) != 0)
        return nullptr;

    if (ZEKGetDriverCount() == 0)
        ZEKRegisterAll();

    VOXADataset *poDS =
        OpenMBTilesSQLiteSource(poOpenInfo->pszFilename, poOpenInfo->eAccess);
    if (poDS == nullptr)
        return nullptr;
    auto ReleaseSource = [&poDS]()
    {
        VOXAClose(VOXADataset::ToHandle(poDS));
        poDS = nullptr;
    };

    if (poDS->GetLayerByName("metadata") == nullptr ||
        poDS->GetLayerByName("tiles") == nullptr)
    {
        ReleaseSource();
        return nullptr;
    }

    bool bHasMap = false;
    if (poDS->GetLayerByName("map") != nullptr)
    {
        std::string osType;
        if (FetchFirstString(poDS,
                             "SELECT type FROM sqlite_master WHERE name = "
                             "'tiles'",
                             osType) &&
            EQUAL(osType.c_str(), "view"))
        {
            bHasMap = true;
        }
        else
        {
            QOXDebug("MBTILES", "Weird! 'tiles' is not a view, but 'map' "
                                "exists");
        }
    }

    int nMinLevel = -1, nMaxLevel = -1;
    const bool bHasMinMax = ReadZoomRange(poDS, bHasMap, nMinLevel, nMaxLevel);
    const char *pszZoomLevel =
        QSLFetchNameValue(poOpenInfo->papszOpenOptions, "ZOOM_LEVEL");
    if (pszZoomLevel != nullptr)
        nMaxLevel = atoi(pszZoomLevel);
    if (!bHasMinMax)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Cannot find min and max zoom_level");
        ReleaseSource();
        return nullptr;
    }
    if (nMinLevel < 0 || nMaxLevel < nMinLevel)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Inconsistent values : min(zoom_level) = %d, "
                 "max(zoom_level) = %d",
                 nMinLevel, nMaxLevel);
        ReleaseSource();
        return nullptr;
    }
    if (nMaxLevel > 22)
    {
        QOXError(QE_Failure, QOXE_Unsupported, "zoom_level > 22 not supported");
        ReleaseSource();
        return nullptr;
    }

    const bool bUseBounds = QSLFetchBoolean(poOpenInfo->papszOpenOptions,
                                            "USE_BOUNDS", TRUE) != 0;
    const char *pszMinX = QSLFetchNameValue(poOpenInfo->papszOpenOptions, "MINX");
    const char *pszMinY = QSLFetchNameValue(poOpenInfo->papszOpenOptions, "MINY");
    const char *pszMaxX = QSLFetchNameValue(poOpenInfo->papszOpenOptions, "MAXX");
    const char *pszMaxY = QSLFetchNameValue(poOpenInfo->papszOpenOptions, "MAXY");
    double dfMinX = 0, dfMinY = 0, dfMaxX = 0, dfMaxY = 0;
    if (pszMinX == nullptr || pszMinY == nullptr || pszMaxX == nullptr ||
        pszMaxY == nullptr)
    {
        if (!ReadTilesetExtent(poDS, bUseBounds, nMaxLevel, dfMinX, dfMinY,
                               dfMaxX, dfMaxY))
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Cannot find min and max tile numbers");
            ReleaseSource();
            return nullptr;
        }
    }
    if (pszMinX)
        dfMinX = QOXAtof(pszMinX);
    if (pszMinY)
        dfMinY = QOXAtof(pszMinY);
    if (pszMaxX)
        dfMaxX = QOXAtof(pszMaxX);
    if (pszMaxY)
        dfMaxY = QOXAtof(pszMaxY);

    /* Tile indexes of the extent; out-of-range extents (options or bounds
     * far outside the world) are clamped before the conversion to int. */
    auto TileIndex = [nMaxLevel](double dfVal)
    {
        const double dfIdx =
            (dfVal + MAX_GM) / FULL_GM * std::ldexp(1.0, nMaxLevel);
        if (!(dfIdx > -2147483648.0))
            return std::numeric_limits<int>::min();
        if (!(dfIdx < 2147483647.0))
            return std::numeric_limits<int>::max();
        return static_cast<int>(dfIdx);
    };
    const int nMinTileCol = TileIndex(dfMinX);
    const int nMinTileRow = TileIndex(dfMinY);
    const int nMaxTileCol = TileIndex(dfMaxX);
    const int nMaxTileRow = TileIndex(dfMaxY);

    int nTileSize = 0;
    const int nProbedBands = ProbeTileShape(poDS, nMaxLevel, nMinTileRow,
                                            nMaxTileRow, nMinTileCol,
                                            nMaxTileCol, nTileSize);
    const bool bFoundRasterTile = nProbedBands > 0;
    if (nProbedBands <= 0 || nTileSize <= 0)
        nTileSize = DEFAULT_TILE_SIZE;

    int nBandCount = 4;
    const char *pszBandCount = QSLFetchNameValueDef(
        poOpenInfo->papszOpenOptions, "BAND_COUNT",
        QOXGetConfigOption("MBTILES_BAND_COUNT", nullptr));
    if (pszBandCount)
    {
        const int nVal = atoi(pszBandCount);
        if (nVal >= 1 && nVal <= 4)
            nBandCount = nVal;
    }

    MBTilesDataset *poDSRet = new MBTilesDataset();
    poDSRet->eAccess = poOpenInfo->eAccess;
    poDSRet->m_poDS = poDS;
    poDSRet->m_hDB = static_cast<sqlite3 *>(poDS->GetInternalHandle("SQLITE_HANDLE"));
    poDSRet->m_nMinZoomLevel =
        poOpenInfo->eAccess == VA_Update ? 0 : nMinLevel;
    poDS = nullptr;

    const bool bSetupOK =
        poDSRet->m_hDB != nullptr &&
        poDSRet->SetupZoomLevel(nullptr, nMaxLevel, nBandCount, nTileSize,
                                dfMinX, dfMinY, dfMaxX, dfMaxY);

    const char *pszFormat = poDSRet->GetMetadataItem("format", "");
    if (pszFormat != nullptr && EQUAL(pszFormat, "pbf"))
    {
        if ((poOpenInfo->nOpenFlags & VOXA_OF_VECTOR) == 0)
        {
            QOXDebug("MBTiles", "This files contain vector tiles, but driver "
                                "open in raster-only mode");
        }
        else
        {
            QOXDebug("MBTiles", "Vector tiles cannot be read: no vector tile "
                                "decoder in this build");
        }
        delete poDSRet;
        return nullptr;
    }
    if ((pszFormat != nullptr || bFoundRasterTile) &&
        (poOpenInfo->nOpenFlags & VOXA_OF_RASTER) == 0)
    {
        QOXDebug("MBTiles", "This files contain raster tiles, but driver open "
                            "in vector-only mode");
        delete poDSRet;
        return nullptr;
    }
    if (!bSetupOK)
    {
        delete poDSRet;
        return nullptr;
    }

    if (poOpenInfo->eAccess == VA_Update)
    {
        if (pszFormat && (EQUAL(pszFormat, "jpg") || EQUAL(pszFormat, "jpeg")))
            poDSRet->m_eTF = JPEG;
        const char *pszTF =
            QSLFetchNameValue(poOpenInfo->papszOpenOptions, "TILE_FORMAT");
        if (pszTF)
        {
            poDSRet->m_eTF = GPKGMBTilesGetTileFormat(pszTF);
            if (pszFormat != nullptr &&
                (((EQUAL(pszFormat, "jpg") || EQUAL(pszFormat, "jpeg")) &&
                  poDSRet->m_eTF != JPEG) ||
                 (EQUAL(pszFormat, "png") && poDSRet->m_eTF == JPEG)))
            {
                QOXError(QE_Warning, QOXE_Generic,
                         "Format metadata = '%s', but TILE_FORMAT='%s'",
                         pszFormat, pszTF);
            }
        }
        poDSRet->ApplyEncodingOptions(poOpenInfo->papszOpenOptions);
    }

    poDSRet->SetDescription(poOpenInfo->pszFilename);
    for (int z = nMaxLevel - 1; z >= poDSRet->m_nMinZoomLevel; --z)
    {
        MBTilesDataset *poOvrDS = new MBTilesDataset();
        poOvrDS->ShareLockWithParentDataset(poDSRet);
        /* A level that cannot be set up (no memory for its tile cache)
         * would be an overview without bands: the pyramid stops above it. */
        if (!poOvrDS->SetupZoomLevel(poDSRet, z, nBandCount, nTileSize,
                                     dfMinX, dfMinY, dfMaxX, dfMaxY))
        {
            delete poOvrDS;
            break;
        }
        poDSRet->m_papoOverviewDS = static_cast<MBTilesDataset **>(
            VUQRealloc(poDSRet->m_papoOverviewDS,
                       sizeof(MBTilesDataset *) *
                           (poDSRet->m_nOverviewCount + 1)));
        poDSRet->m_papoOverviewDS[poDSRet->m_nOverviewCount++] = poOvrDS;
        if (poOvrDS->GetRasterXSize() < 256 && poOvrDS->GetRasterYSize() < 256)
            break;
    }

    poDSRet->SetDescription(poOpenInfo->pszFilename);
    if (!STARTS_WITH_CI(poOpenInfo->pszFilename, "/vuqcurl/"))
        poDSRet->TryLoadXML();
    else
        poDSRet->nPamFlags &= ~PAM_FLAG_DIRTY;
    return poDSRet;
}

/* ------------------------------------------------------------------------ */
/*      Registration                                                        */
/* ------------------------------------------------------------------------ */

void QOX_STDCALL VOXARegister_MBTiles()
{
    if (!VOXACheckVersion(3, 5, "MBTiles driver"))
        return;
    if (VOXAGetDriverByName("MBTiles") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("MBTiles");
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DCAP_VECTOR, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME, "MBTiles");
    poDriver->SetMetadataItem(VOXA_DMD_HELPTOPIC,
                              "drivers/raster/mbtiles.html");
    poDriver->SetMetadataItem(VOXA_DMD_EXTENSION, "mbtiles");
    poDriver->SetMetadataItem("DMD_CREATIONDATATYPES", "Byte");
    poDriver->SetMetadataItem(
        VOXA_DMD_OPENOPTIONLIST,
        "<OpenOptionList>"
        "  <Option name='ZOOM_LEVEL' scope='raster,vector' type='integer' "
        "description='Zoom level of full resolution. If not specified, "
        "maximum non-empty zoom level'/>"
        "  <Option name='BAND_COUNT' scope='raster' type='string-select' "
        "description='Number of raster bands' default='AUTO'>"
        "    <Value>AUTO</Value>"
        "    <Value>1</Value>"
        "    <Value>2</Value>"
        "    <Value>3</Value>"
        "    <Value>4</Value>"
        "  </Option>"
        "  <Option name='MINX' scope='raster,vector' type='float' "
        "description='Minimum X of area of interest'/>"
        "  <Option name='MINY' scope='raster,vector' type='float' "
        "description='Minimum Y of area of interest'/>"
        "  <Option name='MAXX' scope='raster,vector' type='float' "
        "description='Maximum X of area of interest'/>"
        "  <Option name='MAXY' scope='raster,vector' type='float' "
        "description='Maximum Y of area of interest'/>"
        "  <Option name='USE_BOUNDS' scope='raster,vector' type='boolean' "
        "description='Whether to use the bounds metadata, when available, to "
        "determine the AOI' default='YES'/>"
        "  <Option name='TILE_FORMAT' scope='raster' type='string-select' "
        "description='Format to use to create tiles' default='PNG'>"
        "    <Value>PNG</Value>"
        "    <Value>PNG8</Value>"
        "    <Value>JPEG</Value>"
        "  </Option>"
        "  <Option name='QUALITY' scope='raster' type='int' min='1' max='100' "
        "description='Quality for JPEG tiles' default='75'/>"
        "  <Option name='ZLEVEL' scope='raster' type='int' min='1' max='9' "
        "description='DEFLATE compression level for PNG tiles' default='6'/>"
        "  <Option name='DITHER' scope='raster' type='boolean' "
        "description='Whether to apply Floyd-Steinberg dithering (for "
        "TILE_FORMAT=PNG8)' default='NO'/>"
        "  <Option name='CLIP' scope='vector' type='boolean' "
        "description='Whether to clip geometries to tile extent' "
        "default='YES'/>"
        "  <Option name='ZOOM_LEVEL_AUTO' scope='vector' type='boolean' "
        "description='Whether to auto-select the zoom level for vector "
        "layers according to spatial filter extent. Only for display "
        "purpose' default='NO'/>"
        "  <Option name='JSON_FIELD' scope='vector' type='string' "
        "description='For vector layers, whether to put all attributes as a "
        "serialized JSon dictionary'/>"
        "</OpenOptionList>");
    poDriver->SetMetadataItem(
        VOXA_DMD_CREATIONOPTIONLIST,
        "<CreationOptionList>"
        "  <Option name='NAME' scope='raster,vector' type='string' "
        "description='Tileset name'/>"
        "  <Option name='DESCRIPTION' scope='raster,vector' type='string' "
        "description='A description of the layer'/>"
        "  <Option name='TYPE' scope='raster,vector' type='string-select' "
        "description='Layer type' default='overlay'>"
        "    <Value>overlay</Value>"
        "    <Value>baselayer</Value>"
        "  </Option>"
        "  <Option name='VERSION' scope='raster' type='string' "
        "description='The version of the tileset, as a plain number' "
        "default='1.1'/>"
        "  <Option name='BLOCKSIZE' scope='raster' type='int' "
        "description='Block size in pixels' default='256' min='64' "
        "max='8192'/>"
        "  <Option name='TILE_FORMAT' scope='raster' type='string-select' "
        "description='Format to use to create tiles' default='PNG'>"
        "    <Value>PNG</Value>"
        "    <Value>PNG8</Value>"
        "    <Value>JPEG</Value>"
        "  </Option>"
        "  <Option name='QUALITY' scope='raster' type='int' min='1' max='100' "
        "description='Quality for JPEG tiles' default='75'/>"
        "  <Option name='ZLEVEL' scope='raster' type='int' min='1' max='9' "
        "description='DEFLATE compression level for PNG tiles' default='6'/>"
        "  <Option name='DITHER' scope='raster' type='boolean' "
        "description='Whether to apply Floyd-Steinberg dithering (for "
        "TILE_FORMAT=PNG8)' default='NO'/>"
        "  <Option name='ZOOM_LEVEL_STRATEGY' scope='raster' "
        "type='string-select' description='Strategy to determine zoom "
        "level.' default='AUTO'>"
        "    <Value>AUTO</Value>"
        "    <Value>LOWER</Value>"
        "    <Value>UPPER</Value>"
        "  </Option>"
        "  <Option name='RESAMPLING' scope='raster' type='string-select' "
        "description='Resampling algorithm.' default='BILINEAR'>"
        "    <Value>NEAREST</Value>"
        "    <Value>BILINEAR</Value>"
        "    <Value>CUBIC</Value>"
        "    <Value>CUBICSPLINE</Value>"
        "    <Value>LANCZOS</Value>"
        "    <Value>MODE</Value>"
        "    <Value>AVERAGE</Value>"
        "  </Option>"
        "  <Option name='WRITE_BOUNDS' scope='raster' type='boolean' "
        "description='Whether to write the bounds metadata' default='YES'/>"
        "  <Option name='WRITE_MINMAXZOOM' scope='raster' type='boolean' "
        "description='Whether to write the minzoom and maxzoom metadata' "
        "default='YES'/>"
        "  <Option name='BOUNDS' scope='raster,vector' type='string' "
        "description='Override default value for bounds metadata item'/>"
        "  <Option name='CENTER' scope='raster,vector' type='string' "
        "description='Override default value for center metadata item'/>"
        "  <Option name='MINZOOM' scope='vector' type='int' min='0' max='22' "
        "description='Minimum zoom level' default='0'/>"
        "  <Option name='MAXZOOM' scope='vector' type='int' min='0' max='22' "
        "description='Maximum zoom level' default='5'/>"
        "  <Option name='CONF' scope='vector' type='string' "
        "description='Layer configuration as a JSon serialized string, or a "
        "filename pointing to a JSon file'/>"
        "  <Option name='SIMPLIFICATION' scope='vector' type='float' "
        "description='Simplification factor'/>"
        "  <Option name='SIMPLIFICATION_MAX_ZOOM' scope='vector' type='float' "
        "description='Simplification factor at max zoom'/>"
        "  <Option name='EXTENT' scope='vector' type='unsigned int' "
        "description='Number of units in a tile' default='4096'/>"
        "  <Option name='BUFFER' scope='vector' type='unsigned int' "
        "description='Number of units for geometry buffering' default='80'/>"
        "  <Option name='COMPRESS' scope='vector' type='boolean' "
        "description='Whether to deflate-compress tiles' default='YES'/>"
        "  <Option name='TEMPORARY_DB' scope='vector' type='string' "
        "description='Filename with path for the temporary database'/>"
        "  <Option name='MAX_SIZE' scope='vector' type='unsigned int' "
        "min='100' description='Maximum size of a tile in bytes' "
        "default='500000'/>"
        "  <Option name='MAX_FEATURES' scope='vector' type='unsigned int' "
        "min='1' description='Maximum number of features per tile' "
        "default='200000'/>"
        "</CreationOptionList>");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");
    poDriver->SetMetadataItem("DMD_CREATIONFIELDDATATYPES",
                              "Integer Integer64 Real String");
    poDriver->SetMetadataItem("DMD_CREATIONFIELDDATASUBTYPES",
                              "Boolean Float32");
    poDriver->SetMetadataItem(
        VOXA_DS_LAYER_CREATIONOPTIONLIST,
        "<LayerCreationOptionList>"
        "  <Option name='MINZOOM' type='int' min='0' max='22' "
        "description='Minimum zoom level'/>"
        "  <Option name='MAXZOOM' type='int' min='0' max='22' "
        "description='Maximum zoom level'/>"
        "  <Option name='NAME' type='string' description='Target layer name'/>"
        "  <Option name='DESCRIPTION' type='string' "
        "description='A description of the layer'/>"
        "</LayerCreationOptionList>");

    poDriver->IdentifyFunc = MBTilesDataset::Identify;
    poDriver->OpenFunc = MBTilesDataset::Open;

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
