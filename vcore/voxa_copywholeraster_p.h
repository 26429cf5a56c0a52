/*
 * voxa_copywholeraster_p.h: the swath choice of the whole-raster copies,
 * for the copies themselves and their tests. Not installed.
 */
#ifndef VOXA_COPYWHOLERASTER_P_H_INCLUDED
#define VOXA_COPYWHOLERASTER_P_H_INCLUDED

#include "voxa_priv.h"

/* The swath (columns x lines) in which a raster is copied: within the
 * target buffer size ("VOXA_SWATH_SIZE", by default a quarter of the block
 * cache) and lined up with the block grids of both sides. nBandCount
 * matters for an interleaved copy only. */
void VOXACopyWholeRasterGetSwathSize(VOXARasterBand *poSrcPrototypeBand,
                                     VOXARasterBand *poDstPrototypeBand,
                                     int nBandCount, int bDstIsCompressed,
                                     int bInterleave, int *pnSwathCols,
                                     int *pnSwathLines);

#endif /* VOXA_COPYWHOLERASTER_P_H_INCLUDED */
