/*
 * qox_md5.cpp: the MD5 digest (RFC 1321).
 */
#include "qox_md5.h"

#include "qox_string.h"

namespace
{

inline uint32_t QOXMD5ReadLE32(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

inline uint32_t QOXMD5Rotl(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

// Per-round shift amounts and the sine-derived constants of RFC 1321.
constexpr int kMD5Shift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                               7, 12, 17, 22, 5, 9,  14, 20, 5, 9,  14, 20,
                               5, 9,  14, 20, 5, 9,  14, 20, 4, 11, 16, 23,
                               4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                               6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21,
                               6, 10, 15, 21};

constexpr uint32_t kMD5T[64] = {
    0xd76aa478U, 0xe8c7b756U, 0x242070dbU, 0xc1bdceeeU, 0xf57c0fafU,
    0x4787c62aU, 0xa8304613U, 0xfd469501U, 0x698098d8U, 0x8b44f7afU,
    0xffff5bb1U, 0x895cd7beU, 0x6b901122U, 0xfd987193U, 0xa679438eU,
    0x49b40821U, 0xf61e2562U, 0xc040b340U, 0x265e5a51U, 0xe9b6c7aaU,
    0xd62f105dU, 0x02441453U, 0xd8a1e681U, 0xe7d3fbc8U, 0x21e1cde6U,
    0xc33707d6U, 0xf4d50d87U, 0x455a14edU, 0xa9e3e905U, 0xfcefa3f8U,
    0x676f02d9U, 0x8d2a4c8aU, 0xfffa3942U, 0x8771f681U, 0x6d9d6122U,
    0xfde5380cU, 0xa4beea44U, 0x4bdecfa9U, 0xf6bb4b60U, 0xbebfbc70U,
    0x289b7ec6U, 0xeaa127faU, 0xd4ef3085U, 0x04881d05U, 0xd9d4d039U,
    0xe6db99e5U, 0x1fa27cf8U, 0xc4ac5665U, 0xf4292244U, 0x432aff97U,
    0xab9423a7U, 0xfc93a039U, 0x655b59c3U, 0x8f0ccc92U, 0xffeff47dU,
    0x85845dd1U, 0x6fa87e4fU, 0xfe2ce6e0U, 0xa3014314U, 0x4e0811a1U,
    0xf7537e82U, 0xbd3af235U, 0x2ad7d2bbU, 0xeb86d391U};

// The RFC 1321 transform over one 64-byte block.
void QOXMD5Transform(uint32_t *panBuf, const unsigned char *pabyBlock)
{
    uint32_t X[16];
    for (int i = 0; i < 16; ++i)
        X[i] = QOXMD5ReadLE32(pabyBlock + 4 * i);

    uint32_t a = panBuf[0];
    uint32_t b = panBuf[1];
    uint32_t c = panBuf[2];
    uint32_t d = panBuf[3];

    for (int i = 0; i < 64; ++i)
    {
        uint32_t f;
        int g;
        if (i < 16)
        {
            f = (b & c) | (~b & d);
            g = i;
        }
        else if (i < 32)
        {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) & 15;
        }
        else if (i < 48)
        {
            f = b ^ c ^ d;
            g = (3 * i + 5) & 15;
        }
        else
        {
            f = c ^ (b | ~d);
            g = (7 * i) & 15;
        }
        const uint32_t nTemp = d;
        d = c;
        c = b;
        b = b + QOXMD5Rotl(a + f + kMD5T[i] + X[g], kMD5Shift[i]);
        a = nTemp;
    }

    panBuf[0] += a;
    panBuf[1] += b;
    panBuf[2] += c;
    panBuf[3] += d;
}

// Feeds at most 4294967295 bytes, the most the 32-bit words can count at once.
void QOXMD5UpdateChunk(QOXMD5Context *context, const unsigned char *pabyData,
                       uint32_t nLen)
{
    // Bytes already waiting in the buffer.
    const uint32_t nUsed = (context->bits[0] >> 3) & 0x3F;

    // Add the bit count of nLen bytes to the 64-bit (low, high) counter.
    const uint64_t nAddBits = static_cast<uint64_t>(nLen) << 3;
    const uint32_t nOldLow = context->bits[0];
    context->bits[0] = nOldLow + static_cast<uint32_t>(nAddBits);
    context->bits[1] += static_cast<uint32_t>(nAddBits >> 32);
    if (context->bits[0] < nOldLow)
        context->bits[1]++;

    if (nUsed != 0)
    {
        const uint32_t nFree = 64 - nUsed;
        if (nLen < nFree)
        {
            memcpy(context->in + nUsed, pabyData, nLen);
            return;
        }
        memcpy(context->in + nUsed, pabyData, nFree);
        QOXMD5Transform(context->buf, context->in);
        pabyData += nFree;
        nLen -= nFree;
    }

    while (nLen >= 64)
    {
        QOXMD5Transform(context->buf, pabyData);
        pabyData += 64;
        nLen -= 64;
    }

    if (nLen > 0)
        memcpy(context->in, pabyData, nLen);
}

}  // namespace

void QOXMD5Init(QOXMD5Context *context)
{
    context->buf[0] = 0x67452301U;
    context->buf[1] = 0xefcdab89U;
    context->buf[2] = 0x98badcfeU;
    context->buf[3] = 0x10325476U;
    context->bits[0] = 0;
    context->bits[1] = 0;
}

void QOXMD5Update(QOXMD5Context *context, const void *buf, size_t len)
{
    const unsigned char *pabyData = static_cast<const unsigned char *>(buf);
    constexpr size_t kMaxChunk = 0xFFFFFFFFU;
    while (len > kMaxChunk)
    {
        QOXMD5UpdateChunk(context, pabyData, static_cast<uint32_t>(kMaxChunk));
        pabyData += kMaxChunk;
        len -= kMaxChunk;
    }
    if (len > 0)
        QOXMD5UpdateChunk(context, pabyData, static_cast<uint32_t>(len));
}

void QOXMD5Final(unsigned char digest[16], QOXMD5Context *context)
{
    const uint32_t nLow = context->bits[0];
    const uint32_t nHigh = context->bits[1];
    const uint32_t nUsed = (nLow >> 3) & 0x3F;

    // 0x80, zeros up to 56 modulo 64, then the bit count, little-endian.
    static const unsigned char abyPadding[64] = {0x80};
    const uint32_t nPadLen = nUsed < 56 ? 56 - nUsed : 64 + 56 - nUsed;
    QOXMD5Update(context, abyPadding, nPadLen);

    unsigned char abyLength[8];
    for (int i = 0; i < 4; ++i)
    {
        abyLength[i] = static_cast<unsigned char>(nLow >> (8 * i));
        abyLength[4 + i] = static_cast<unsigned char>(nHigh >> (8 * i));
    }
    QOXMD5Update(context, abyLength, 8);

    for (int i = 0; i < 4; ++i)
    {
        digest[4 * i] = static_cast<unsigned char>(context->buf[i]);
        digest[4 * i + 1] = static_cast<unsigned char>(context->buf[i] >> 8);
        digest[4 * i + 2] = static_cast<unsigned char>(context->buf[i] >> 16);
        digest[4 * i + 3] = static_cast<unsigned char>(context->buf[i] >> 24);
    }
    memset(context, 0, sizeof(*context));
}

const char *QOXMD5String(const char *pszText)
{
    if (pszText == nullptr)
        pszText = "";
    QOXMD5Context context;
    QOXMD5Init(&context);
    QOXMD5Update(&context, pszText, strlen(pszText));
    unsigned char abyDigest[16];
    QOXMD5Final(abyDigest, &context);

    static const char achHex[] = "0123456789abcdef";
    char szHex[33];
    for (int i = 0; i < 16; ++i)
    {
        szHex[2 * i] = achHex[abyDigest[i] >> 4];
        szHex[2 * i + 1] = achHex[abyDigest[i] & 15];
    }
    szHex[32] = '\0';
    return QOXSPrintf("%s", szHex);
}
