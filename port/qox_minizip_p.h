/*
 * qox_minizip_p.h: pieces of the ZIP reader that the writer's append mode
 * shares (locating the end records, reading little-endian fields through
 * an I/O table). Private to the file layer.
 */
#ifndef QOX_MINIZIP_P_H_INCLUDED
#define QOX_MINIZIP_P_H_INCLUDED

#include "qox_minizip.h"

/** Field readers: a short read is an error only when the table's error
 * function says so; otherwise the missing bytes repeat the last byte read
 * and the caller's checks reject the record. */
int QOXMinizipGetShort(const zlib_filefunc_def *pf, void *filestream,
                       uint32_t *pX);
int QOXMinizipGetLong(const zlib_filefunc_def *pf, void *filestream,
                      uint32_t *pX);
int QOXMinizipGetLong64(const zlib_filefunc_def *pf, void *filestream,
                        uint64_t *pX);

/** Position of the last occurrence of the 4-byte signature within the last
 * 65535 bytes of the stream; 0 when there is none. */
uint64_t QOXMinizipSearchSignatureFromEnd(const zlib_filefunc_def *pf,
                                          void *filestream,
                                          uint32_t nSignature);
/** Position of the Zip64 end record named by a valid Zip64 end locator;
 * 0 when there is none. */
uint64_t QOXMinizipSearchCentralDir64(const zlib_filefunc_def *pf,
                                      void *filestream);

#endif /* QOX_MINIZIP_P_H_INCLUDED */
