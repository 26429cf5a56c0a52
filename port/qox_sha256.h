/*
 * qox_sha256.h: the SHA-256 digest (FIPS 180-4) and HMAC-SHA256 (RFC 2104).
 */
#ifndef QOX_SHA256_H_INCLUDED
#define QOX_SHA256_H_INCLUDED

#include "qox_port.h"

#define QOX_SHA256_HASH_SIZE 32
#define QOX_SHA256_HASH_WORDS 8

QOX_C_START

/** State of a digest in progress; belongs to one caller. */
typedef struct QOX_SHA256Context
{
    uint64_t totalLength; /**< bits processed so far */
    uint32_t hash[QOX_SHA256_HASH_WORDS];
    uint32_t bufferLength; /**< bytes waiting in buffer */
    unsigned char buffer[64];
} QOX_SHA256Context;

void QOX_DLL QOX_SHA256Init(QOX_SHA256Context *sc);
/** Feeds len bytes; any split of the data gives the same digest. */
void QOX_DLL QOX_SHA256Update(QOX_SHA256Context *sc, const void *data,
                              size_t len);
/** Writes the 32-byte digest (nothing when hash is null). The context must
 * be initialised again before reuse. */
void QOX_DLL QOX_SHA256Final(QOX_SHA256Context *sc,
                             unsigned char hash[QOX_SHA256_HASH_SIZE]);
/** Digest of len bytes in one call. */
void QOX_DLL QOX_SHA256(const void *data, size_t len,
                        unsigned char hash[QOX_SHA256_HASH_SIZE]);

/** HMAC-SHA256 of the message under the key, into abyDigest. */
void QOX_DLL QOX_HMAC_SHA256(const void *pKey, size_t nKeyLen,
                             const void *pabyMessage, size_t nMessageLen,
                             unsigned char abyDigest[QOX_SHA256_HASH_SIZE]);

/** RSA signing is not available in this build: reports the failure, sets
 * *pnSignatureLen to 0 and returns null. */
unsigned char QOX_DLL *QOXRSASHA256Sign(const char *pszPrivateKey,
                                        const void *pabyData,
                                        unsigned int nDataLen,
                                        unsigned int *pnSignatureLen);

QOX_C_END

#endif /* QOX_SHA256_H_INCLUDED */
