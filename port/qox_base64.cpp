/*
 * qox_base64.cpp: Base64 encoding and in-place decoding.
 */
#include "qox_base64.h"

#include "qox_conv.h"

namespace
{

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 6-bit value of a character of the alphabet, 64 for any other character.
struct QOXBase64DecodeTable
{
    unsigned char anValue[256];

    constexpr QOXBase64DecodeTable() : anValue()
    {
        for (int i = 0; i < 256; ++i)
            anValue[i] = 64;
        for (int i = 0; i < 64; ++i)
            anValue[static_cast<unsigned char>(kBase64Alphabet[i])] =
                static_cast<unsigned char>(i);
    }
};

constexpr QOXBase64DecodeTable kBase64Decode{};

// The padding character stands for zero bits wherever it appears.
inline unsigned QOXBase64Value(unsigned char ch)
{
    const unsigned nValue = kBase64Decode.anValue[ch];
    return nValue == 64 ? 0U : nValue;
}

}  // namespace

char *QOXBase64Encode(int nBytes, const unsigned char *pabyData)
{
    if (nBytes <= 0 || pabyData == nullptr)
        return QOXStrdup("");

    const size_t nLen = static_cast<size_t>(nBytes);
    char *pszOut = static_cast<char *>(QOXMalloc((nLen + 2) / 3 * 4 + 1));
    char *pszIter = pszOut;

    size_t i = 0;
    for (; i + 3 <= nLen; i += 3)
    {
        const unsigned nTriple = (static_cast<unsigned>(pabyData[i]) << 16) |
                                 (static_cast<unsigned>(pabyData[i + 1]) << 8) |
                                 pabyData[i + 2];
        *pszIter++ = kBase64Alphabet[(nTriple >> 18) & 63];
        *pszIter++ = kBase64Alphabet[(nTriple >> 12) & 63];
        *pszIter++ = kBase64Alphabet[(nTriple >> 6) & 63];
        *pszIter++ = kBase64Alphabet[nTriple & 63];
    }

    const size_t nRemaining = nLen - i;
    if (nRemaining > 0)
    {
        unsigned nTriple = static_cast<unsigned>(pabyData[i]) << 16;
        if (nRemaining == 2)
            nTriple |= static_cast<unsigned>(pabyData[i + 1]) << 8;
        *pszIter++ = kBase64Alphabet[(nTriple >> 18) & 63];
        *pszIter++ = kBase64Alphabet[(nTriple >> 12) & 63];
        *pszIter++ = nRemaining == 2 ? kBase64Alphabet[(nTriple >> 6) & 63] : '=';
        *pszIter++ = '=';
    }
    *pszIter = '\0';
    return pszOut;
}

int QOXBase64DecodeInPlace(unsigned char *pszBase64)
{
    if (pszBase64 == nullptr || pszBase64[0] == '\0')
        return 0;

    // Keep only the alphabet and the padding character, in place.
    size_t nOrigLen = 0;
    size_t nLen = 0;
    for (; pszBase64[nOrigLen] != '\0'; ++nOrigLen)
    {
        const unsigned char ch = pszBase64[nOrigLen];
        if (kBase64Decode.anValue[ch] != 64 || ch == '=')
            pszBase64[nLen++] = ch;
    }

    // Output never overtakes input: a group's four characters are read
    // before its bytes are written, and at most three bytes come from four.
    size_t nOut = 0;
    for (size_t nIdx = 0; nIdx < nLen; nIdx += 4)
    {
        const unsigned char ch1 = pszBase64[nIdx];
        const unsigned char ch2 = nIdx + 1 < nLen ? pszBase64[nIdx + 1] : 'A';
        const unsigned char ch3 = nIdx + 2 < nLen ? pszBase64[nIdx + 2] : 'A';
        const unsigned char ch4 = nIdx + 3 < nLen ? pszBase64[nIdx + 3] : 'A';

        const unsigned nA = QOXBase64Value(ch1);
        const unsigned nB = QOXBase64Value(ch2);
        const unsigned nC = QOXBase64Value(ch3);
        const unsigned nD = QOXBase64Value(ch4);

        pszBase64[nOut++] = static_cast<unsigned char>((nA << 2) | (nB >> 4));
        if (nOut == nOrigLen)
            break;
        if (ch3 != '=')
        {
            pszBase64[nOut++] =
                static_cast<unsigned char>(((nB & 15) << 4) | (nC >> 2));
            if (nOut == nOrigLen)
                break;
        }
        if (ch4 != '=')
        {
            pszBase64[nOut++] = static_cast<unsigned char>(((nC & 3) << 6) | nD);
            if (nOut == nOrigLen)
                break;
        }
    }
    return static_cast<int>(nOut);
}
