/*
 * commonutils_p.h: helpers shared by the utilities' library forms and by
 * command-line front ends: output driver choice from a destination name and
 * the early "--config" / "--debug" switches.
 */
#ifndef COMMONUTILS_P_H_INCLUDED
#define COMMONUTILS_P_H_INCLUDED

#include "qox_port.h"
#include "qox_string.h"

#include "voxa.h"

#include <vector>

/** Capability bits of GetOutputDriversFor(). */
#define VOXA_OF_RASTER_CAPABLE 0x02
#define VOXA_OF_VECTOR_CAPABLE 0x04

/** Short names of the registered drivers, in registry order, that can
 * create or copy datasets with one of the capabilities of nFlagsRasterVector
 * (raster 0x02, vector 0x04) and that claim the extension or the connection
 * prefix of pszDestFilename. Never fails, reports nothing; an empty result is
 * the only sign that no driver fits. */
std::vector<QOXString> QOX_DLL GetOutputDriversFor(const char *pszDestFilename,
                                                   int nFlagsRasterVector);

/** The short name of the raster driver that should write pszDestFilename:
 * "GTiff" when the name has no extension and nothing else claims it, the
 * first candidate (with a warning when there are several) otherwise. Empty
 * after reporting "Cannot guess driver for %s". */
QOXString QOX_DLL GetOutputDriverForRaster(const char *pszDestFilename);

/** Applies the "--config KEY VALUE" and "--debug VALUE" switches of an
 * argument vector (index 0 being the program name) to the process-wide
 * configuration store. The vector is left unchanged. */
void QOX_DLL EarlySetConfigOptions(int argc, char **argv);

/** The first check of a utility that writes a dataset: a source and a
 * destination name must be given. Otherwise reports "No source dataset
 * specified." or "No target dataset specified.", sets *pbUsageError when
 * given, and returns false. */
bool CheckSourceAndDestination(VOXADatasetH hSrcDataset, const char *pszDest,
                               int *pbUsageError);

#endif /* COMMONUTILS_P_H_INCLUDED */
