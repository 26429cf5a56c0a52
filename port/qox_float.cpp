/*
 * qox_float.cpp: IEEE half floats and 24-bit triple floats to and from
 * binary32, by bit manipulation only.
 */
#include "qox_float.h"

#include "qox_error.h"

namespace
{

constexpr uint32_t kFloatSignBit = 0x80000000U;
constexpr uint32_t kFloatExpInfNaN = 0x7F800000U;

// The binary32 bits of a subnormal of a narrower format: the fraction is
// shifted until its hidden bit (at nHiddenBit) appears, and the exponent
// lowered once per shift.
uint32_t QOXNormaliseSubnormal(uint32_t nSign, uint32_t nFraction,
                               int nHiddenBit, int nExpOfHidden,
                               int nFractionShift)
{
    int nShifts = 0;
    while ((nFraction & (1U << nHiddenBit)) == 0)
    {
        nFraction <<= 1;
        ++nShifts;
    }
    const uint32_t nMask = (1U << nHiddenBit) - 1;
    const uint32_t nExp = static_cast<uint32_t>(nExpOfHidden - nShifts);
    return nSign | (nExp << 23) | ((nFraction & nMask) << nFractionShift);
}

}  // namespace

uint32_t QOXHalfToFloat(uint32_t iHalf)
{
    const uint32_t nSign = (iHalf >> 15) & 0x1U;
    const uint32_t nExp = (iHalf >> 10) & 0x1FU;
    const uint32_t nFraction = iHalf & 0x3FFU;
    const uint32_t nSignBit = nSign << 31;

    if (nExp == 0)
    {
        if (nFraction == 0)
            return nSignBit;
        // A subnormal half is a normal float: the exponent of its leading
        // bit, once moved to position 10, is 113 - shifts.
        return QOXNormaliseSubnormal(nSignBit, nFraction, 10, 113, 13);
    }
    if (nExp == 31)
        return nSignBit | kFloatExpInfNaN | (nFraction << 13);
    return nSignBit | ((nExp + 112) << 23) | (nFraction << 13);
}

uint32_t QOXTripleToFloat(uint32_t iTriple)
{
    const uint32_t nSign = (iTriple >> 23) & 0x1U;
    const uint32_t nExp = (iTriple >> 16) & 0x7FU;
    const uint32_t nFraction = iTriple & 0xFFFFU;
    const uint32_t nSignBit = nSign << 31;

    if (nExp == 0)
    {
        if (nFraction == 0)
            return nSignBit;
        return QOXNormaliseSubnormal(nSignBit, nFraction, 16, 65, 7);
    }
    if (nExp == 127)
        return nSignBit | kFloatExpInfNaN | (nFraction << 7);
    return nSignBit | ((nExp + 64) << 23) | (nFraction << 7);
}

uint16_t QOXFloatToHalf(uint32_t iFloat32, bool &bHasWarned)
{
    const uint32_t nSignBit = iFloat32 & kFloatSignBit;
    const uint32_t nHalfSign = nSignBit >> 16;
    const uint32_t nExp = (iFloat32 >> 23) & 0xFFU;
    const uint32_t nFraction = iFloat32 & 0x7FFFFFU;

    if (nExp == 255)
    {
        if (nFraction == 0)
            return static_cast<uint16_t>(nHalfSign | 0x7C00U);
        // A NaN whose payload lives only in the dropped bits would turn
        // into an infinity: make it the quiet NaN instead.
        if ((nFraction >> 13) == 0)
            return static_cast<uint16_t>(nHalfSign | 0x7E00U);
        return static_cast<uint16_t>(nHalfSign | 0x7C00U | (nFraction >> 13));
    }
    if (nExp < 95)
        return static_cast<uint16_t>(nHalfSign);
    if (nExp <= 112)
        return static_cast<uint16_t>(nHalfSign |
                                     ((0x800000U | nFraction) >> (126 - nExp)));
    if (nExp <= 142)
        return static_cast<uint16_t>(nHalfSign | ((nExp - 112) << 10) |
                                     (nFraction >> 13));

    if (!bHasWarned)
    {
        bHasWarned = true;
        float fValue;
        memcpy(&fValue, &iFloat32, sizeof(fValue));
        QOXError(QE_Failure, QOXE_Generic,
                 "Value %.8g is beyond range of float16. Converted to %sinf",
                 static_cast<double>(fValue), nSignBit == 0 ? "+" : "-");
    }
    return static_cast<uint16_t>(nHalfSign | 0x7C00U);
}
