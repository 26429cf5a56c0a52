/*
 * gt_overview.h: the overview directory writer and the external overview
 * writer of the tiled TIFF driver.
 */
#ifndef GT_OVERVIEW_H_INCLUDED
#define GT_OVERVIEW_H_INCLUDED

#include "voxa_priv.h"

#include <tiffio.h>

#include <string>
#include <utility>

/** Appends a directory to the file of hTIFF and returns its offset (0 on
 * failure); the handle stays on the directory it was on. */
toff_t GTIFFWriteDirectory(TIFF *hTIFF, int nSubfileType, int nXSize,
                           int nYSize, int nBitsPerPixel, int nPlanarConfig,
                           int nSamples, int nBlockXSize, int nBlockYSize,
                           bool bTiled, int nCompressFlag, int nPhotometric,
                           int nSampleFormat, int nPredictor,
                           const uint16_t *panRed, const uint16_t *panGreen,
                           const uint16_t *panBlue, int nExtraSamples,
                           const uint16_t *panExtraSampleValues,
                           const char *pszMetadata, const char *pszJPEGQuality,
                           const char *pszJPEGTablesMode,
                           const char *pszNoData,
                           const uint32_t *panLercAddCompressionAndVersion,
                           bool bDeferStrileArrayWriting);

/** The VOXAMetadata text of overview directories; empty when nothing is to
 * be recorded. */
std::string GTIFFOverviewMetadataText(const char *pszResampling,
                                      VOXADataset *poBaseDS);

/** Tile size of overview directories of the band. */
void GTIFFOverviewBlockSize(VOXARasterBand *poBand, int *pnBlockXSize,
                            int *pnBlockYSize);

/** Whether the overviews of all bands may be computed in one pass with
 * pszResampling: the method must treat bands alike, and a colour table other
 * than the identity only allows nearest neighbour. */
bool GTIFFResamplingAllowsMultiBand(const VOXAColorTable *poCT,
                                    const char *pszResampling);

bool GTIFFCodecUsesPredictor(int nCompression);
void GTIFFSetWritingExternalOverviews(bool bFlag);
bool GTIFFIsWritingExternalOverviews();

/** Writes (or extends) an external overview file: one level per factor
 * (panOverviewList) or per size (pasOverviewSize). Settings come from
 * papszOptions when given, else from the *_OVERVIEW configuration
 * options. */
QOXErr GTIFFBuildOverviewsWithOptions(
    const char *pszFilename, int nBands, VOXARasterBand *const *papoBandList,
    int nOverviews, const int *panOverviewList,
    const std::pair<int, int> *pasOverviewSize, const char *pszResampling,
    QSLConstList papszOptions, VOXAProgressCallback pfnProgress,
    void *pProgressData);

/** The same with factors and the configuration options; what the default
 * overview manager calls for ".ovr" files. */
QOXErr QOX_DLL GTIFFBuildOverviews(const char *pszFilename, int nBands,
                                   VOXARasterBand *const *papoBandList,
                                   int nOverviews, const int *panOverviewList,
                                   const char *pszResampling,
                                   VOXAProgressCallback pfnProgress,
                                   void *pProgressData);

#endif
