/*
 * nitfwritejpeg_12.cpp: the NITF JPEG block compressor compiled against the
 * 12-bit libjpeg (NITFCompressJPEGBlock12), writing through that build's
 * destination manager.
 */
#include "jpeglib12.h"

#include "nitfwritejpeg.cpp"
