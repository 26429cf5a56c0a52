/*
 * derivedlist.h: the kinds of derived datasets, shared by the "DERIVED"
 * driver and by the "DERIVED_SUBDATASETS" metadata domain of every dataset.
 */
#ifndef DERIVEDLIST_H_INCLUDED
#define DERIVEDLIST_H_INCLUDED

#include "qox_port.h"

QOX_C_START

typedef struct
{
    const char *pszDatasetName;
    const char *pszDatasetDescription;
    const char *pszPixelFunction;
    /** "complex": offered only for datasets with a complex band; "all":
     * for every dataset with bands. */
    const char *pszInputPixelType;
    const char *pszOutputPixelType;
} VOXADerivedDatasetDescription;

/** The table of kinds, owned by the library (never freed); *pnCount
 * receives its length. */
const VOXADerivedDatasetDescription QOX_DLL *QOX_STDCALL
VOXAGetDerivedDatasetDescriptions(unsigned int *pnDescriptionCount);

QOX_C_END

#endif /* DERIVEDLIST_H_INCLUDED */
