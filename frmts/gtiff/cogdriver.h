/*
 * cogdriver.h: the cloud-optimised GeoTIFF writer ("COG") and the helpers
 * that turn its reprojection options into warp settings. Private to the
 * driver directory (and its tests); the warp utility uses the three
 * COGHasWarpOptions / COGStripWarpOptions / COGGetWarpSettings calls.
 */
#ifndef COGDRIVER_H_INCLUDED
#define COGDRIVER_H_INCLUDED

#include "voxa_priv.h"
#include "voxa_tilematrixset.h"

#include <memory>
#include <string>

/** What a reprojection onto a target grid needs; every field is owned by
 * the holder. */
struct COGWarpSettings
{
    std::string osResampling{};
    std::string osTargetSRS{};
    int nXSize = 0;
    int nYSize = 0;
    double dfMinX = 0;
    double dfMinY = 0;
    double dfMaxX = 0;
    double dfMaxY = 0;
    double dfRes = 0;
    std::unique_ptr<voxa::TileMatrixSet> poTM{};
    int nZoomLevel = 0;
    int nAlignedLevels = 0;
};

/** True when the options ask for a reprojection (TARGET_SRS, or a tiling
 * scheme other than CUSTOM). */
bool COGHasWarpOptions(QSLConstList papszOptions);
/** Removes the reprojection-only options from the list, in place. */
void COGStripWarpOptions(char **&papszOptions);
/** False when no reprojection is asked for, or after a reported failure. */
bool COGComputeWarpSettings(VOXADataset *poSrcDS, QSLConstList papszOptions,
                            COGWarpSettings &sOut);
/** COGComputeWarpSettings without the tiling-scheme fields. */
bool COGGetWarpSettings(VOXADataset *poSrcDS, QSLConstList papszOptions,
                        std::string &osResampling, std::string &osTargetSRS,
                        int &nXSize, int &nYSize, double &dfMinX,
                        double &dfMinY, double &dfMaxX, double &dfMaxY);
/** "NEAREST" for a source with a colour table, else "CUBIC". */
const char *COGDefaultResampling(VOXADataset *poSrcDS);
/** "<file>.<suffix>", after deleting any file of that name. */
std::string COGTempFilename(const char *pszFilename, const char *pszSuffix);
/** The PREDICTOR value handed to the GeoTIFF copy, or null for none. */
const char *COGPredictorValue(VOXADataset *poSrcDS, const char *pszValue);
bool COGHasZSTDCodec();

/** The sizes of the overview levels the copy generates from (nXSize,
 * nYSize) down to the tile size; with a tiling scheme the levels follow
 * its resolution ratios from nZoomLevel up. */
std::vector<std::pair<int, int>>
COGOverviewSizes(int nXSize, int nYSize, int nThreshold,
                 const voxa::TileMatrixSet *poTM, int nZoomLevel);

VOXADataset *COGDriverCreateCopy(const char *pszFilename,
                                 VOXADataset *poSrcDS, int bStrict,
                                 QSLConstList papszOptions,
                                 VOXAProgressCallback pfnProgress,
                                 void *pProgressData);

#endif
