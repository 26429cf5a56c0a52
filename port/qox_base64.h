/*
 * qox_base64.h: standard Base64 (RFC 4648, section 4) encoding and a
 * tolerant in-place decoder.
 */
#ifndef QOX_BASE64_H_INCLUDED
#define QOX_BASE64_H_INCLUDED

#include "qox_port.h"

QOX_C_START

/** The Base64 text of nBytes bytes, padded with "=" to a multiple of four
 * characters, without line breaks; "" for nBytes <= 0. The caller frees it
 * with VUQFree. */
char QOX_DLL *QOXBase64Encode(int nBytes, const unsigned char *pabyData)
    QOX_WARN_UNUSED_RESULT;

/** Decodes the null-terminated text into its own memory and returns the
 * number of bytes written (not null-terminated); characters outside the
 * alphabet are skipped. 0 for a null or empty text. */
int QOX_DLL QOXBase64DecodeInPlace(unsigned char *pszBase64);

QOX_C_END

#endif /* QOX_BASE64_H_INCLUDED */
