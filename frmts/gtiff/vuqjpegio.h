/*
 * vuqjpegio.h: libjpeg source and destination managers over the virtual
 * file layer, so that JPEG streams are read from and written to any path.
 */
#ifndef VUQJPEGIO_H_INCLUDED
#define VUQJPEGIO_H_INCLUDED

#include "qox_vuq.h"

#include <cstdio>

#include <jpeglib.h>

/** Reads the compressed data of cinfo from fp, from its current position.
 * An existing source manager of the object is reused. The file stays the
 * caller's: it is neither rewound nor closed. */
void jpeg_vuqio_src(j_decompress_ptr cinfo, VUQLFILE *fp);
/** Writes the compressed data of cinfo to fp; the same ownership rules. */
void jpeg_vuqio_dest(j_compress_ptr cinfo, VUQLFILE *fp);

#endif
