/*
 * zekgeopackagerasteroverviews.cpp: overviews of a GeoPackage raster are
 * its lower zoom levels. Building fills existing levels, inserts the
 * levels the pyramid lacks (renumbering the finer ones, with the zoom-other
 * extension when a level is not a plain halving), and clearing removes the
 * tiles of the lower levels.
 */
#include "zek_geopackage.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <cmath>

int VOXAGeoPackageDataset::GetOverviewFactor(int iOvr) const
{
    const double dfOvrRes =
        m_apoOverviewDS[static_cast<size_t>(iOvr)]->m_adfGeoTransform[1];
    return static_cast<int>(dfOvrRes / m_adfGeoTransform[1] + 0.5);
}

QOXErr VOXAGeoPackageDataset::IBuildOverviews(
    const char *pszResampling, int nOverviews, const int *panOverviewList,
    int nBandsIn, const int * /* panBandList */,
    VOXAProgressCallback pfnProgress, void *pProgressData)
{
    if (eAccess != VA_Update)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Overview building not supported on a database opened in "
                 "read-only mode");
        return QE_Failure;
    }
    if (m_poParentDS != nullptr)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Overview building not supported on overview dataset");
        return QE_Failure;
    }

    if (nOverviews == 0)
    {
        for (auto &poOvrDS : m_apoOverviewDS)
            poOvrDS->FlushCache(false);
        SoftStartTransaction();
        if (m_eTF == PNG16 || m_eTF == TIFF_FLOAT32)
        {
            if (SQLRunCommand(
                    hDB,
                    GPKGSQLPrintf("DELETE FROM gpkg_2d_gridded_tile_ancillary "
                                  "WHERE id IN (SELECT y.id FROM \"%w\" x "
                                  "JOIN gpkg_2d_gridded_tile_ancillary y ON "
                                  "x.id = y.tpudt_id AND y.tpudt_name = "
                                  "'%q' AND x.zoom_level < %d)",
                                  m_osRasterTable.c_str(),
                                  m_osRasterTable.c_str(), m_nZoomLevel)
                        .c_str()) != ZEKERR_NONE)
            {
                SoftRollbackTransaction();
                return QE_Failure;
            }
        }
        if (SQLRunCommand(hDB,
                          GPKGSQLPrintf("DELETE FROM \"%w\" WHERE zoom_level "
                                        "< %d",
                                        m_osRasterTable.c_str(), m_nZoomLevel)
                              .c_str()) != ZEKERR_NONE)
        {
            SoftRollbackTransaction();
            return QE_Failure;
        }
        SoftCommitTransaction();
        return QE_None;
    }

    if (nBandsIn != nBands)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Generation of overviews in GPKG only"
                 "supported when operating on all bands.");
        return QE_Failure;
    }
    if (m_apoOverviewDS.empty())
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Image too small to support overviews");
        return QE_Failure;
    }

    FlushCache(false);

    int nTileWidth = 0, nTileHeight = 0;
    GetRasterBand(1)->GetBlockSize(&nTileWidth, &nTileHeight);

    for (int i = 0; i < nOverviews; ++i)
    {
        const int nFactor = panOverviewList[i];
        if (nFactor < 2)
        {
            QOXError(QE_Failure, QOXE_BadArgument,
                     "Overview factor must be >= 2");
            return QE_Failure;
        }

        bool bFound = false;
        int jCandidate = -1;
        const int nOvrCount = GetOverviewDatasetCount();
        for (int j = 0; j < nOvrCount; ++j)
        {
            const int nOvFactor = GetOverviewFactor(j);
            if (nOvFactor == nFactor)
            {
                bFound = true;
                break;
            }
            if (jCandidate < 0 && nOvFactor > nFactor)
                jCandidate = j;
        }
        if (bFound)
            continue;

        if (!QOXTestBool(
                QOXGetConfigOption("ALLOW_GPKG_ZOOM_OTHER_EXTENSION", "YES")))
        {
            std::string osOvrList;
            for (int j = 0; j < nOvrCount; ++j)
            {
                if (j > 0)
                    osOvrList += ' ';
                osOvrList += std::to_string(GetOverviewFactor(j));
            }
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Only overviews %s can be computed", osOvrList.c_str());
            return QE_Failure;
        }

        if (jCandidate < 0)
            jCandidate = nOvrCount;
        const int nOvXSize = std::max(1, nRasterXSize / nFactor);
        const int nOvYSize = std::max(1, nRasterYSize / nFactor);
        if (!(jCandidate == nOvrCount &&
              nFactor == 2 * GetOverviewFactor(nOvrCount - 1)) &&
            !m_bZoomOther)
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "Use of overview factor %d causes gpkg_zoom_other "
                     "extension to be needed",
                     nFactor);
            // A failing insert is not fatal: the level can still be made.
            RegisterZoomOtherExtension();
            m_bZoomOther = true;
        }

        SoftStartTransaction();

        const int nNewZoomLevel =
            jCandidate == 0
                ? m_nZoomLevel
                : m_apoOverviewDS[static_cast<size_t>(jCandidate - 1)]
                      ->m_nZoomLevel;
        for (int k = m_nZoomLevel; k >= nNewZoomLevel; --k)
        {
            if (SQLRunCommand(
                    hDB, GPKGSQLPrintf("UPDATE gpkg_tile_matrix SET zoom_level "
                                       "= %d WHERE lower(table_name) = "
                                       "lower('%q') AND zoom_level = %d",
                                       k + 1, m_osRasterTable.c_str(), k)
                             .c_str()) != ZEKERR_NONE ||
                SQLRunCommand(hDB,
                              GPKGSQLPrintf("UPDATE \"%w\" SET zoom_level = %d "
                                            "WHERE zoom_level = %d",
                                            m_osRasterTable.c_str(), k + 1, k)
                                  .c_str()) != ZEKERR_NONE)
            {
                SoftRollbackTransaction();
                return QE_Failure;
            }
        }

        const double dfGDALMinX = m_adfGeoTransform[0];
        const double dfGDALMinY =
            m_adfGeoTransform[3] + nRasterYSize * m_adfGeoTransform[5];
        const double dfGDALMaxX =
            m_adfGeoTransform[0] + nRasterXSize * m_adfGeoTransform[1];
        const double dfGDALMaxY = m_adfGeoTransform[3];
        const double dfPixelXSizeZoomLevel = nFactor * m_adfGeoTransform[1];
        const double dfPixelYSizeZoomLevel =
            nFactor * std::fabs(m_adfGeoTransform[5]);
        const int nTileMatrixWidth = (nOvXSize + nTileWidth - 1) / nTileWidth;
        const int nTileMatrixHeight =
            (nOvYSize + nTileHeight - 1) / nTileHeight;
        std::string osSQL = GPKGSQLPrintf(
            "INSERT INTO gpkg_tile_matrix "
            "(table_name,zoom_level,matrix_width,matrix_height,tile_width,"
            "tile_height,pixel_x_size,pixel_y_size) VALUES "
            "('%q',%d,%d,%d,%d,%d,",
            m_osRasterTable.c_str(), nNewZoomLevel, nTileMatrixWidth,
            nTileMatrixHeight, nTileWidth, nTileHeight);
        osSQL += QOXSPrintf("%.18g,%.18g)", dfPixelXSizeZoomLevel,
                            dfPixelYSizeZoomLevel);
        if (SQLRunCommand(hDB, osSQL.c_str()) != ZEKERR_NONE)
        {
            SoftRollbackTransaction();
            return QE_Failure;
        }
        SoftCommitTransaction();

        ++m_nZoomLevel;
        for (int k = 0; k < jCandidate; ++k)
            ++m_apoOverviewDS[static_cast<size_t>(k)]->m_nZoomLevel;

        auto poOvrDS = std::make_unique<VOXAGeoPackageDataset>();
        poOvrDS->ShareLockWithParentDataset(this);
        poOvrDS->SetupRasterLevel(
            this, m_osRasterTable.c_str(), nNewZoomLevel, nBands, m_dfTMSMinX,
            m_dfTMSMaxY, dfPixelXSizeZoomLevel, dfPixelYSizeZoomLevel,
            nTileWidth, nTileHeight, nTileMatrixWidth, nTileMatrixHeight,
            dfGDALMinX, dfGDALMinY, dfGDALMaxX, dfGDALMaxY);
        m_apoOverviewDS.insert(m_apoOverviewDS.begin() + jCandidate,
                               std::move(poOvrDS));
    }

    std::vector<std::vector<VOXARasterBand *>> aapoOverviewBands(
        static_cast<size_t>(nBands));
    std::vector<VOXARasterBand *const *> apapoOverviewBands;
    std::vector<VOXARasterBand *> apoSrcBands;
    QOXErr eErr = QE_None;
    for (int iBand = 0; iBand < nBands; ++iBand)
    {
        auto &apoBandOvr = aapoOverviewBands[static_cast<size_t>(iBand)];
        apoSrcBands.push_back(GetRasterBand(iBand + 1));
        for (int i = 0; i < nOverviews; ++i)
        {
            VOXARasterBand *poOvrBand = nullptr;
            for (int j = 0; j < GetOverviewDatasetCount(); ++j)
            {
                if (GetOverviewFactor(j) == panOverviewList[i])
                {
                    poOvrBand = m_apoOverviewDS[static_cast<size_t>(j)]
                                    ->GetRasterBand(iBand + 1);
                    break;
                }
            }
            if (poOvrBand == nullptr)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Could not find dataset corresponding to ov factor "
                         "%d",
                         panOverviewList[i]);
                eErr = QE_Failure;
            }
            apoBandOvr.push_back(poOvrBand);
        }
        if (eErr != QE_None)
            return eErr;
        apapoOverviewBands.push_back(apoBandOvr.data());
    }

    return VOXARegenerateOverviewsMultiBand(
        nBands, apoSrcBands.data(), nOverviews, apapoOverviewBands.data(),
        pszResampling, pfnProgress, pProgressData);
}
