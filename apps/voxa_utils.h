/*
 * voxa_utils.h: the utilities as library calls.
 *
 * Each utility takes a command-line style argument vector, parsed once into
 * an opaque options record that serves any number of calls, and returns a
 * new dataset owned by the caller (or null after reporting the reason).
 */
#ifndef VOXA_UTILS_H_INCLUDED
#define VOXA_UTILS_H_INCLUDED

#include "qox_port.h"
#include "voxa.h"

QOX_C_START

/* ---- Raster translate and raster information ---- */

/* ---- Warp and build virtual raster ---- */

QOX_C_END

#endif /* VOXA_UTILS_H_INCLUDED */
