/*
 * voxaexif.h: EXIF directories to and from "EXIF_" metadata items.
 */
#ifndef VOXAEXIF_H_INCLUDED
#define VOXAEXIF_H_INCLUDED

#include "qox_error.h"
#include "qox_port.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <cstdint>

/**
 * Reads the image file directory at nDirOffset (counted from the TIFF header
 * at the absolute position nTIFFHeaderOffset of the file) and sets one
 * "EXIF_" item in papszMetadata per tag the tables name. bSwap says that the
 * file's byte order differs from the host's.
 *
 * nExifOffset, nInterOffset and nGPSOffset receive the offsets of the
 * sub-directories met; they also decide how tags are named, so read IFD0
 * with all three 0, then each sub-directory whose offset came back positive,
 * passing the same variables.
 *
 * Returns QE_None, QE_Warning for an implausible directory (nothing added)
 * or QE_Failure when the directory cannot be read.
 */
QOXErr QOX_DLL EXIFExtractMetadata(char **&papszMetadata, VUQLFILE *fp,
                                   int nDirOffset, int bSwap,
                                   int nTIFFHeaderOffset, int &nExifOffset,
                                   int &nInterOffset, int &nGPSOffset);

/**
 * Builds a little-endian EXIF block, starting with "Exif\0\0", from the
 * "EXIF_" items of papszMetadata and an optional JPEG thumbnail: the payload
 * of a JPEG APP1 marker. Returns null (and nOutBufferSize 0) when there is
 * nothing to write or the block would pass 65536 bytes. The caller frees the
 * block with VUQFree.
 */
uint8_t QOX_DLL *EXIFBuildSegment(QSLConstList papszMetadata,
                                  const uint8_t *pabyThumbnail,
                                  uint32_t nThumbnailSize,
                                  uint32_t nThumbnailWidth,
                                  uint32_t nThumbnailHeight,
                                  uint32_t &nOutBufferSize);

#endif /* VOXAEXIF_H_INCLUDED */
