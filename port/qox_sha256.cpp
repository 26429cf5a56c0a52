/*
 * qox_sha256.cpp: SHA-256 (FIPS 180-4) and HMAC-SHA256 (RFC 2104).
 */
#include "qox_sha256.h"

#include "qox_error.h"

namespace
{

constexpr uint32_t kSHA256K[64] = {
    0x428a2f98U, 0x71374491U, 0xb5c0fbcfU, 0xe9b5dba5U, 0x3956c25bU,
    0x59f111f1U, 0x923f82a4U, 0xab1c5ed5U, 0xd807aa98U, 0x12835b01U,
    0x243185beU, 0x550c7dc3U, 0x72be5d74U, 0x80deb1feU, 0x9bdc06a7U,
    0xc19bf174U, 0xe49b69c1U, 0xefbe4786U, 0x0fc19dc6U, 0x240ca1ccU,
    0x2de92c6fU, 0x4a7484aaU, 0x5cb0a9dcU, 0x76f988daU, 0x983e5152U,
    0xa831c66dU, 0xb00327c8U, 0xbf597fc7U, 0xc6e00bf3U, 0xd5a79147U,
    0x06ca6351U, 0x14292967U, 0x27b70a85U, 0x2e1b2138U, 0x4d2c6dfcU,
    0x53380d13U, 0x650a7354U, 0x766a0abbU, 0x81c2c92eU, 0x92722c85U,
    0xa2bfe8a1U, 0xa81a664bU, 0xc24b8b70U, 0xc76c51a3U, 0xd192e819U,
    0xd6990624U, 0xf40e3585U, 0x106aa070U, 0x19a4c116U, 0x1e376c08U,
    0x2748774cU, 0x34b0bcb5U, 0x391c0cb3U, 0x4ed8aa4aU, 0x5b9cca4fU,
    0x682e6ff3U, 0x748f82eeU, 0x78a5636fU, 0x84c87814U, 0x8cc70208U,
    0x90befffaU, 0xa4506cebU, 0xbef9a3f7U, 0xc67178f2U};

constexpr uint32_t kSHA256InitialHash[QOX_SHA256_HASH_WORDS] = {
    0x6a09e667U, 0xbb67ae85U, 0x3c6ef372U, 0xa54ff53aU,
    0x510e527fU, 0x9b05688cU, 0x1f83d9abU, 0x5be0cd19U};

inline uint32_t QOXSHA256Rotr(uint32_t x, int n)
{
    return (x >> n) | (x << (32 - n));
}

inline uint32_t QOXSHA256ReadBE32(const unsigned char *p)
{
    return (static_cast<uint32_t>(p[0]) << 24) |
           (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// The compression function over one 64-byte block.
void QOXSHA256Transform(uint32_t *panHash, const unsigned char *pabyBlock)
{
    uint32_t W[64];
    for (int t = 0; t < 16; ++t)
        W[t] = QOXSHA256ReadBE32(pabyBlock + 4 * t);
    for (int t = 16; t < 64; ++t)
    {
        const uint32_t s0 = QOXSHA256Rotr(W[t - 15], 7) ^
                            QOXSHA256Rotr(W[t - 15], 18) ^ (W[t - 15] >> 3);
        const uint32_t s1 = QOXSHA256Rotr(W[t - 2], 17) ^
                            QOXSHA256Rotr(W[t - 2], 19) ^ (W[t - 2] >> 10);
        W[t] = W[t - 16] + s0 + W[t - 7] + s1;
    }

    uint32_t a = panHash[0];
    uint32_t b = panHash[1];
    uint32_t c = panHash[2];
    uint32_t d = panHash[3];
    uint32_t e = panHash[4];
    uint32_t f = panHash[5];
    uint32_t g = panHash[6];
    uint32_t h = panHash[7];

    for (int t = 0; t < 64; ++t)
    {
        const uint32_t S1 = QOXSHA256Rotr(e, 6) ^ QOXSHA256Rotr(e, 11) ^
                            QOXSHA256Rotr(e, 25);
        const uint32_t ch = (e & f) ^ (~e & g);
        const uint32_t T1 = h + S1 + ch + kSHA256K[t] + W[t];
        const uint32_t S0 = QOXSHA256Rotr(a, 2) ^ QOXSHA256Rotr(a, 13) ^
                            QOXSHA256Rotr(a, 22);
        const uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
        const uint32_t T2 = S0 + maj;
        h = g;
        g = f;
        f = e;
        e = d + T1;
        d = c;
        c = b;
        b = a;
        a = T1 + T2;
    }

    panHash[0] += a;
    panHash[1] += b;
    panHash[2] += c;
    panHash[3] += d;
    panHash[4] += e;
    panHash[5] += f;
    panHash[6] += g;
    panHash[7] += h;
}

// Overwrites a region of the stack below the caller, where the transform
// left its message schedule and working variables. The volatile stores and
// the noinline attribute keep the compiler from dropping the clearing as a
// dead store.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
void QOXSHA256BurnStack(int nSize)
{
    volatile unsigned char abyBuf[128];
    for (size_t i = 0; i < sizeof(abyBuf); ++i)
        abyBuf[i] = 0;
    nSize -= static_cast<int>(sizeof(abyBuf));
    if (nSize > 0)
        QOXSHA256BurnStack(nSize);
}

// Size of the transform's locals: the schedule, eight working variables
// and a few temporaries.
constexpr int kSHA256StackToBurn = static_cast<int>(
    sizeof(uint32_t) * (64 + 8 + 6) + sizeof(void *) * 4);

}  // namespace

void QOX_SHA256Init(QOX_SHA256Context *sc)
{
    sc->totalLength = 0;
    for (int i = 0; i < QOX_SHA256_HASH_WORDS; ++i)
        sc->hash[i] = kSHA256InitialHash[i];
    sc->bufferLength = 0;
}

void QOX_SHA256Update(QOX_SHA256Context *sc, const void *data, size_t len)
{
    if (len == 0)
        return;
    const unsigned char *pabyData = static_cast<const unsigned char *>(data);
    bool bNeedBurn = false;

    // First complete a partly filled buffer.
    if (sc->bufferLength != 0)
    {
        size_t nToCopy = 64 - sc->bufferLength;
        if (nToCopy > len)
            nToCopy = len;
        memcpy(sc->buffer + sc->bufferLength, pabyData, nToCopy);
        sc->totalLength += static_cast<uint64_t>(nToCopy) * 8;
        sc->bufferLength += static_cast<uint32_t>(nToCopy);
        pabyData += nToCopy;
        len -= nToCopy;
        if (sc->bufferLength == 64)
        {
            QOXSHA256Transform(sc->hash, sc->buffer);
            sc->bufferLength = 0;
            bNeedBurn = true;
        }
    }

    // Then whole blocks straight from the caller's data.
    while (len >= 64)
    {
        QOXSHA256Transform(sc->hash, pabyData);
        sc->totalLength += 64 * 8;
        pabyData += 64;
        len -= 64;
        bNeedBurn = true;
    }

    // The rest waits in the buffer.
    if (len > 0)
    {
        memcpy(sc->buffer + sc->bufferLength, pabyData, len);
        sc->totalLength += static_cast<uint64_t>(len) * 8;
        sc->bufferLength += static_cast<uint32_t>(len);
    }

    if (bNeedBurn)
        QOXSHA256BurnStack(kSHA256StackToBurn);
}

void QOX_SHA256Final(QOX_SHA256Context *sc,
                     unsigned char hash[QOX_SHA256_HASH_SIZE])
{
    const uint64_t nBits = sc->totalLength;

    // 0x80, zeros up to 56 modulo 64, then the bit count, big-endian.
    unsigned char abyPadding[64] = {0x80};
    const uint32_t nPadLen = sc->bufferLength < 56
                                 ? 56 - sc->bufferLength
                                 : 64 + 56 - sc->bufferLength;
    unsigned char abyLength[8];
    for (int i = 0; i < 8; ++i)
        abyLength[i] = static_cast<unsigned char>(nBits >> (56 - 8 * i));

    QOX_SHA256Update(sc, abyPadding, nPadLen);
    QOX_SHA256Update(sc, abyLength, 8);

    if (hash != nullptr)
    {
        for (int i = 0; i < QOX_SHA256_HASH_WORDS; ++i)
        {
            hash[4 * i] = static_cast<unsigned char>(sc->hash[i] >> 24);
            hash[4 * i + 1] = static_cast<unsigned char>(sc->hash[i] >> 16);
            hash[4 * i + 2] = static_cast<unsigned char>(sc->hash[i] >> 8);
            hash[4 * i + 3] = static_cast<unsigned char>(sc->hash[i]);
        }
    }
}

void QOX_SHA256(const void *data, size_t len,
                unsigned char hash[QOX_SHA256_HASH_SIZE])
{
    QOX_SHA256Context sc;
    QOX_SHA256Init(&sc);
    QOX_SHA256Update(&sc, data, len);
    QOX_SHA256Final(&sc, hash);
}

void QOX_HMAC_SHA256(const void *pKey, size_t nKeyLen, const void *pabyMessage,
                     size_t nMessageLen,
                     unsigned char abyDigest[QOX_SHA256_HASH_SIZE])
{
    unsigned char abyKeyBlock[64] = {};
    if (nKeyLen > sizeof(abyKeyBlock))
        QOX_SHA256(pKey, nKeyLen, abyKeyBlock);
    else if (nKeyLen > 0)
        memcpy(abyKeyBlock, pKey, nKeyLen);

    unsigned char abyPad[64];
    for (size_t i = 0; i < sizeof(abyPad); ++i)
        abyPad[i] = abyKeyBlock[i] ^ 0x36;

    unsigned char abyInnerDigest[QOX_SHA256_HASH_SIZE];
    QOX_SHA256Context sc;
    QOX_SHA256Init(&sc);
    QOX_SHA256Update(&sc, abyPad, sizeof(abyPad));
    QOX_SHA256Update(&sc, pabyMessage, nMessageLen);
    QOX_SHA256Final(&sc, abyInnerDigest);

    for (size_t i = 0; i < sizeof(abyPad); ++i)
        abyPad[i] = abyKeyBlock[i] ^ 0x5C;

    QOX_SHA256Init(&sc);
    QOX_SHA256Update(&sc, abyPad, sizeof(abyPad));
    QOX_SHA256Update(&sc, abyInnerDigest, sizeof(abyInnerDigest));
    QOX_SHA256Final(&sc, abyDigest);
}

unsigned char *QOXRSASHA256Sign(const char *, const void *, unsigned int,
                                unsigned int *pnSignatureLen)
{
    if (pnSignatureLen != nullptr)
        *pnSignatureLen = 0;
    QOXError(QE_Failure, QOXE_Unsupported,
             "QOXRSASHA256Sign() not implemented: VOXA must be built against "
             "libcrypto++ or libcrypto (openssl)");
    return nullptr;
}
