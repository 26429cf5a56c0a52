/*
 * vuqtiff.h: TIFF objects whose every byte goes through the virtual file
 * layer, so that in-memory, archived and sub-file TIFFs open like local
 * ones.
 */
#ifndef VUQTIFF_H_INCLUDED
#define VUQTIFF_H_INCLUDED

#include "qox_port.h"
#include "qox_vuq.h"

#include <tiffio.h>

struct VUQTiffHandle;

/** A TIFF object over fp, which the caller opened and keeps owning (it is
 * closed after every TIFF object on it). Null on failure. */
TIFF QOX_DLL *VUQ_TIFFOpen(const char *pszFilename, const char *pszMode,
                           VUQLFILE *fp);
/** A second TIFF object on the file of hTIFF, for another directory chain
 * (overviews, masks). Must be closed before the object of VUQ_TIFFOpen. */
TIFF *VUQ_TIFFOpenSibling(TIFF *hTIFF);
/** A fresh TIFF object over the client handle of hTIFF, which it closes;
 * null on failure, hTIFF then stays open. */
TIFF *VUQ_TIFFReopenInPlace(TIFF *hTIFF);
/** The file, after pending writes have been written. */
VUQLFILE *VUQ_TIFFGetFile(thandle_t th);
bool VUQ_TIFFFlushPendingWrites(thandle_t th);
toff_t VUQ_TIFFSeekFile(TIFF *tif, toff_t off, int whence);
bool VUQ_TIFFWriteBytes(TIFF *tif, const void *pabyBuffer, size_t nCount);

/** Byte ranges fetched in advance; the bytes stay owned by the caller, who
 * keeps them alive until 0 ranges are set again. Offsets ascend. */
void VUQ_TIFFSetPrefetchedRanges(thandle_t th, int nRanges,
                                 void **ppData,
                                 const vuq_l_offset *panOffsets,
                                 const size_t *panSizes);
bool VUQ_TIFFHasPrefetchedRanges(thandle_t th);
/** Pointer into a prefetched range covering [nOffset, nOffset+nSize), or
 * null. */
void *VUQ_TIFFFindPrefetchedRange(thandle_t th, vuq_l_offset nOffset,
                                  size_t nSize);

/** Registers the GeoTIFF tags with libtiff, once per process. */
void QOX_DLL LibgeotiffOneTimeInit(void);

#endif /* VUQTIFF_H_INCLUDED */
