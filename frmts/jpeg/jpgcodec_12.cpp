/*
 * jpgcodec_12.cpp: the JPEG codec compiled against the 12-bit libjpeg, and
 * that build's source and destination managers over the virtual file layer
 * (jpeg_vuqio_src_12 and jpeg_vuqio_dest_12, also used by other drivers'
 * 12-bit writers).
 */
#include "jpeglib12.h"

#include "jpgcodec.cpp"
#include "vuqjpegio.cpp"
