/*
 * qox_odbc_priv.h: helpers of the statement's column reader, visible to the
 * tests. Not installed.
 */
#ifndef QOX_ODBC_PRIV_H_INCLUDED
#define QOX_ODBC_PRIV_H_INCLUDED

#include "qox_odbc.h"

/** Length of one piece that SQLGetData wrote into a buffer of nBufferSize
 * bytes, given the length it reported: the whole buffer when more follows,
 * less the terminator a driver puts at its end for text (down to 1 byte)
 * and for wide text; the reported length when the piece is the last. */
SQLLEN QOXODBCChunkLength(const char *pabyBuffer, SQLLEN nBufferSize,
                          SQLLEN nReported, SQLSMALLINT nFetchType);

/** The UTF-8 form of nBytes bytes of SQLWCHAR text, surrogate pairs
 * joined. The caller frees it with VUQFree; null on a conversion failure. */
char *QOXODBCWideToUTF8(const char *pabyData, size_t nBytes);

#endif /* QOX_ODBC_PRIV_H_INCLUDED */
