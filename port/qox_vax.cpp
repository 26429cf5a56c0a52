/*
 * qox_vax.cpp: VAX F and VAX D floats to and from IEEE binary32 and
 * binary64, in place.
 *
 * A VAX value is stored as 16-bit little-endian words, the first holding
 * the sign, the exponent and the high fraction bits. Its significand is
 * 0.1fff... (hidden bit after the point), so for the same bits a VAX
 * exponent is the IEEE one plus 2 (F) or the IEEE one minus 894 (D).
 */
#include "qox_float.h"

namespace
{

uint16_t QOXVaxGetWord(const unsigned char *pabyData, int iWord)
{
    return static_cast<uint16_t>(pabyData[2 * iWord] |
                                 (pabyData[2 * iWord + 1] << 8));
}

void QOXVaxSetWord(unsigned char *pabyData, int iWord, uint32_t nValue)
{
    pabyData[2 * iWord] = static_cast<unsigned char>(nValue & 0xFF);
    pabyData[2 * iWord + 1] = static_cast<unsigned char>((nValue >> 8) & 0xFF);
}

void QOXVaxSetFloatWords(unsigned char *pabyData, uint32_t nSign,
                         uint32_t nExp, uint32_t nFraction)
{
    QOXVaxSetWord(pabyData, 0,
                  (nSign << 15) | (nExp << 7) | ((nFraction >> 16) & 0x7F));
    QOXVaxSetWord(pabyData, 1, nFraction & 0xFFFF);
}

}  // namespace

void QOXVaxToIEEEFloat(void *p)
{
    unsigned char *pabyData = static_cast<unsigned char *>(p);
    const uint32_t nWord0 = QOXVaxGetWord(pabyData, 0);
    const uint32_t nWord1 = QOXVaxGetWord(pabyData, 1);
    const uint32_t nSign = nWord0 >> 15;
    const uint32_t nExp = (nWord0 >> 7) & 0xFF;
    const uint32_t nFraction = ((nWord0 & 0x7F) << 16) | nWord1;

    uint32_t nIEEE;
    if (nExp == 0)
    {
        // Zero, or the reserved operand, which has no value.
        nIEEE = nSign != 0 ? 0x7FFFFFFFU : 0;
    }
    else if (nExp <= 2)
    {
        // Below the smallest IEEE normal: the hidden bit becomes explicit.
        nIEEE = (nSign << 31) | ((0x800000U | nFraction) >> (3 - nExp));
    }
    else
    {
        nIEEE = (nSign << 31) | ((nExp - 2) << 23) | nFraction;
    }
    memcpy(p, &nIEEE, sizeof(nIEEE));
}

void QOXIEEEToVaxFloat(void *p)
{
    uint32_t nIEEE;
    memcpy(&nIEEE, p, sizeof(nIEEE));
    const uint32_t nSign = nIEEE >> 31;
    const uint32_t nExp = (nIEEE >> 23) & 0xFF;
    const uint32_t nFraction = nIEEE & 0x7FFFFF;
    unsigned char *pabyData = static_cast<unsigned char *>(p);

    if (nExp >= 254)
    {
        // VAX has no infinity: saturate.
        QOXVaxSetFloatWords(pabyData, nSign, 0xFF, 0x7FFFFF);
    }
    else if (nExp >= 1)
    {
        QOXVaxSetFloatWords(pabyData, nSign, nExp + 2, nFraction);
    }
    else if ((nFraction & 0x400000) != 0)
    {
        QOXVaxSetFloatWords(pabyData, nSign, 2, (nFraction << 1) & 0x7FFFFF);
    }
    else if ((nFraction & 0x200000) != 0)
    {
        QOXVaxSetFloatWords(pabyData, nSign, 1, (nFraction << 2) & 0x7FFFFF);
    }
    else
    {
        memset(pabyData, 0, 4);
    }
}

void QOXVaxToIEEEDouble(void *p)
{
    const unsigned char *pabyData = static_cast<const unsigned char *>(p);
    const uint64_t nWord0 = QOXVaxGetWord(pabyData, 0);
    const uint64_t nSign = nWord0 >> 15;
    const uint64_t nExp = (nWord0 >> 7) & 0xFF;
    const uint64_t nFraction55 =
        ((nWord0 & 0x7F) << 48) |
        (static_cast<uint64_t>(QOXVaxGetWord(pabyData, 1)) << 32) |
        (static_cast<uint64_t>(QOXVaxGetWord(pabyData, 2)) << 16) |
        static_cast<uint64_t>(QOXVaxGetWord(pabyData, 3));

    uint64_t nFraction52 = nFraction55 >> 3;
    // Sticky rounding: the lowest kept bit says that something was lost.
    if ((nFraction55 & 0x7) != 0)
        nFraction52 |= 1;
    const uint64_t nIEEEExp = nExp != 0 ? nExp + 894 : 0;
    const uint64_t nIEEE = (nSign << 63) | (nIEEEExp << 52) | nFraction52;
    memcpy(p, &nIEEE, sizeof(nIEEE));
}

void QOXIEEEToVaxDouble(void *p)
{
    uint64_t nIEEE;
    memcpy(&nIEEE, p, sizeof(nIEEE));
    const uint32_t nSign = static_cast<uint32_t>(nIEEE >> 63);
    const int nExp = static_cast<int>((nIEEE >> 52) & 0x7FF);
    const uint64_t nFraction52 = nIEEE & 0xFFFFFFFFFFFFFULL;
    const int nVaxExp = nExp != 0 ? nExp - 894 : 0;
    unsigned char *pabyData = static_cast<unsigned char *>(p);

    if (nVaxExp >= 256)
    {
        // VAX has no infinity: saturate.
        memset(pabyData, 0xFF, 8);
        if (nSign == 0)
            pabyData[1] = 0x7F;
        return;
    }
    if (nVaxExp <= 0)
    {
        // Below the VAX range, whatever the sign: a VAX exponent of 0 with
        // the sign set would be the reserved operand.
        memset(pabyData, 0, 8);
        return;
    }
    const uint64_t nFraction55 = nFraction52 << 3;
    QOXVaxSetWord(pabyData, 0,
                  (nSign << 15) | (static_cast<uint32_t>(nVaxExp) << 7) |
                      static_cast<uint32_t>((nFraction55 >> 48) & 0x7F));
    QOXVaxSetWord(pabyData, 1,
                  static_cast<uint32_t>((nFraction55 >> 32) & 0xFFFF));
    QOXVaxSetWord(pabyData, 2,
                  static_cast<uint32_t>((nFraction55 >> 16) & 0xFFFF));
    QOXVaxSetWord(pabyData, 3, static_cast<uint32_t>(nFraction55 & 0xFFFF));
}
