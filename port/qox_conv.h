/*
 * qox_conv.h: allocators, the configuration-option store, number parsing,
 * paths and the small conversion helpers of the runtime.
 */
#ifndef QOX_CONV_H_INCLUDED
#define QOX_CONV_H_INCLUDED

#include "qox_port.h"
#include "qox_error.h"

/* ---- memory allocators (QOX and VUQ families), memory queries, safe multiplication, configuration options [core] ---- */

/* ---- end of memory allocators (QOX and VUQ families) ---- */

/* ---- locale-independent number parsing [numbers] ---- */

/* ---- end of locale-independent number parsing ---- */

/* ---- paths and file names [paths] ---- */

/* ---- end of paths and file names ---- */

/* ---- fixed-width printing and scanning, angles and locale [paths] ---- */

/* ---- end of fixed-width printing and scanning ---- */

#endif /* QOX_CONV_H_INCLUDED */
