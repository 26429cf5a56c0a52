/*
 * qox_md5.h: the MD5 digest (RFC 1321).
 */
#ifndef QOX_MD5_H_INCLUDED
#define QOX_MD5_H_INCLUDED

#include "qox_port.h"

QOX_C_START

/** State of a digest in progress; belongs to one caller. */
typedef struct QOXMD5Context
{
    uint32_t buf[4];
    uint32_t bits[2]; /**< bits processed so far: low word, high word */
    unsigned char in[64];
} QOXMD5Context;

void QOX_DLL QOXMD5Init(QOXMD5Context *context);
/** Feeds len bytes; any split of the data gives the same digest. */
void QOX_DLL QOXMD5Update(QOXMD5Context *context, const void *buf, size_t len);
/** Writes the 16-byte digest and zero-fills the whole context. */
void QOX_DLL QOXMD5Final(unsigned char digest[16], QOXMD5Context *context);
/** The MD5 of the text's bytes as 32 lower-case hexadecimal digits, in a
 * QOXSPrintf buffer of the calling thread (valid until ten further QOXSPrintf
 * calls there; never freed by the caller). */
const char QOX_DLL *QOXMD5String(const char *pszText);

QOX_C_END

#endif /* QOX_MD5_H_INCLUDED */
