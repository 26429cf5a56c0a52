/*
 * gtiffmembuf.h: georeferencing carried by a one-pixel GeoTIFF file held in
 * memory (the form the JPEG 2000 GeoTIFF box uses).
 */
#ifndef GTIFFMEMBUF_H_INCLUDED
#define GTIFFMEMBUF_H_INCLUDED

#include "qox_port.h"
#include "voxa.h"

class ZEKSpatialReference;

/** The bytes of a one-pixel GeoTIFF carrying poSRS (may be null), the
 * geotransform or else the GCPs, pixel-is-point and the RPC metadata (may be
 * null). QE_None with *ppabyBuffer owned by the caller (VUQFree), else
 * QE_Failure. */
QOXErr GTIFMemBufFromSpatialRef(const ZEKSpatialReference *poSRS,
                                const double *padfGeoTransform, int nGCPCount,
                                const VOXA_GCP *pasGCPList, int *pnSize,
                                unsigned char **ppabyBuffer,
                                bool bPixelIsPoint, QSLConstList papszRPCMD);

/** GTIFMemBufFromSpatialRef of a WKT text (an unparsable text gives an empty
 * reference), without pixel-is-point and RPC metadata. */
QOXErr QOX_DLL GTIFMemBufFromWkt(const char *pszWKT,
                                 const double *padfGeoTransform, int nGCPCount,
                                 const VOXA_GCP *pasGCPList, int *pnSize,
                                 unsigned char **ppabyBuffer);
/** Reads such a buffer back; *ppszWKT (caller frees with VUQFree) is set
 * when a spatial reference came out. The GCP array is the caller's
 * (VOXADeinitGCPs then QOXFree). QE_Failure when no spatial reference could
 * be read; the geotransform and GCPs are filled anyway. */
QOXErr QOX_DLL GTIFWktFromMemBuf(int nSize, unsigned char *pabyBuffer,
                                 char **ppszWKT, double *padfGeoTransform,
                                 int *pnGCPCount, VOXA_GCP **ppasGCPList);

/** The reading side with every output: *ppoSRS (when asked for) is the
 * caller's, null when none came out; *ppapszRPCMD the caller's (QSLDestroy).
 * QE_Failure when a spatial reference was asked for and none came out, or
 * the buffer is not a TIFF file. */
QOXErr GTIFSpatialRefFromMemBuf(int nSize, unsigned char *pabyBuffer,
                                ZEKSpatialReference **ppoSRS,
                                double *padfGeoTransform, int *pnGCPCount,
                                VOXA_GCP **ppasGCPList, int *pbPixelIsPoint,
                                char ***ppapszRPCMD);

#endif
