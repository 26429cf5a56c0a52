/*
 * voxadem_lib_p.h: the colour-relief half of the elevation utility, for
 * voxadem_lib.cpp and its tests.
 */
#ifndef VOXADEM_LIB_P_H_INCLUDED
#define VOXADEM_LIB_P_H_INCLUDED

#include "qox_progress.h"
#include "voxa.h"

class VOXADataset;

struct VOXADEMColorAssociation
{
    double dfVal;
    int nR;
    int nG;
    int nB;
    int nA;
};

/** The ordered colour table of a colour file, or null (count 0) after
 * reporting the reason; the caller frees it with VUQFree. */
VOXADEMColorAssociation *VOXADEMReadColorTable(VOXARasterBandH hSrcBand,
                                               const char *pszColorFilename,
                                               int *pnColorAssociation);

/** The colour of dfVal; false (and 0, 0, 0, 0) when there is none.
 * eMode: 0 interpolate, 1 nearest entry, 2 exact entry. */
bool VOXADEMGetRGBA(const VOXADEMColorAssociation *pasTable, int nCount,
                    double dfVal, int eMode, int *pnR, int *pnG, int *pnB,
                    int *pnA);

/** Writes red, green, blue (and alpha) lines into the given bands. */
QOXErr VOXADEMColorRelief(VOXARasterBandH hSrcBand, VOXARasterBandH hR,
                          VOXARasterBandH hG, VOXARasterBandH hB,
                          VOXARasterBandH hA, const char *pszColorFilename,
                          int eMode, VOXAProgressCallback pfnProgress,
                          void *pProgressData);

/** A read-only dataset whose bands compute the colours on demand; null
 * when the colour table or the source buffer could not be made (the
 * reason reported). Ownership passes to the caller. */
VOXADataset *VOXADEMCreateColorReliefDataset(VOXADatasetH hSrcDS,
                                             VOXARasterBandH hSrcBand,
                                             const char *pszColorFilename,
                                             int eMode, bool bAlpha);

/** Writes a virtual raster whose bands map the source band through lookup
 * tables. */
QOXErr VOXADEMGenerateVRT(const char *pszDest, VOXADatasetH hSrcDS,
                          VOXARasterBandH hSrcBand,
                          const char *pszColorFilename, int eMode,
                          bool bAlpha);

#endif
