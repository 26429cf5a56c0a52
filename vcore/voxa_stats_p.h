/*
 * voxa_stats_p.h: what band statistics and histograms share: the rules
 * that decide which pixel values count (nodata, NaN, signed bytes) and
 * which pixels are visited (decimated read or a sample of blocks). Not
 * installed.
 */
#ifndef VOXA_STATS_P_H_INCLUDED
#define VOXA_STATS_P_H_INCLUDED

#include "voxa_priv.h"

#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

/* Whether a equals b, or lies within a relative 2^-22 of it. Infinities
 * equal only themselves. */
inline bool VOXAStatsNearlyEqual(double a, double b)
{
    return a == b || std::fabs(a - b) < 2.0 * 1.1920928955078125e-7 *
                                            std::fabs(a + b);
}

inline bool VOXAStatsNearlyEqual(float a, float b)
{
    return a == b ||
           std::fabs(a - b) < 2.0f * 1.1920928955078125e-7f * std::fabs(a + b);
}

/* Which samples of a band are skipped. */
struct VOXAStatsNoDataRule
{
    bool bSignedByte = false;
    /* Nodata compared in double precision (any type but Float32). */
    bool bGotNoData = false;
    double dfNoData = 0;
    /* Nodata compared in single precision (Float32 bands). */
    bool bGotFloatNoData = false;
    float fNoData = 0;

    /* With bUseNoData false only the signed-byte rule is prepared. */
    void Init(VOXARasterBand *poBand, bool bUseNoData);
};

/* Sample type of a band's buffer: component type and the distance, in
 * components, from one sample to the next (2 for complex types, whose real
 * part comes first). */
template <class T, int STRIDE> struct VOXAStatsSampleType
{
    using Type = T;
    static constexpr int Stride = STRIDE;
};

/* Calls f with the VOXAStatsSampleType of a band type (signed bytes as
 * int8_t); false for a type without samples. */
template <class F>
bool VOXAStatsDispatchType(VOXADataType eDT, bool bSignedByte, F &&f)
{
    switch (eDT)
    {
        case VDT_Byte:
            if (bSignedByte)
                f(VOXAStatsSampleType<int8_t, 1>());
            else
                f(VOXAStatsSampleType<uint8_t, 1>());
            return true;
        case VDT_UInt16:
            f(VOXAStatsSampleType<uint16_t, 1>());
            return true;
        case VDT_Int16:
            f(VOXAStatsSampleType<int16_t, 1>());
            return true;
        case VDT_UInt32:
            f(VOXAStatsSampleType<uint32_t, 1>());
            return true;
        case VDT_Int32:
            f(VOXAStatsSampleType<int32_t, 1>());
            return true;
        case VDT_Float32:
            f(VOXAStatsSampleType<float, 1>());
            return true;
        case VDT_Float64:
            f(VOXAStatsSampleType<double, 1>());
            return true;
        case VDT_CInt16:
            f(VOXAStatsSampleType<int16_t, 2>());
            return true;
        case VDT_CInt32:
            f(VOXAStatsSampleType<int32_t, 2>());
            return true;
        case VDT_CFloat32:
            f(VOXAStatsSampleType<float, 2>());
            return true;
        case VDT_CFloat64:
            f(VOXAStatsSampleType<double, 2>());
            return true;
        case VDT_UInt64:
            f(VOXAStatsSampleType<uint64_t, 1>());
            return true;
        case VDT_Int64:
            f(VOXAStatsSampleType<int64_t, 1>());
            return true;
        default:
            return false;
    }
}

/* Whether one component value counts under the rule: NaN never does for
 * floating types, and with HAS_NODATA a value nearly equal to the nodata
 * value does not (in single precision for the samples of a Float32 band,
 * in double precision otherwise). */
template <class T, int STRIDE, bool HAS_NODATA> struct VOXAStatsKeeper
{
    static constexpr bool SINGLE =
        std::is_same<T, float>::value && STRIDE == 1;
    double dfNoData;
    float fNoData;

    explicit VOXAStatsKeeper(const VOXAStatsNoDataRule &oRule)
        : dfNoData(oRule.dfNoData), fNoData(oRule.fNoData)
    {
    }

    bool operator()(T x) const
    {
        if constexpr (std::is_floating_point<T>::value)
        {
            if (std::isnan(x))
                return false;
        }
        if constexpr (!HAS_NODATA)
            return true;
        else if constexpr (SINGLE)
            return !VOXAStatsNearlyEqual(static_cast<float>(x), fNoData);
        else
            return !VOXAStatsNearlyEqual(static_cast<double>(x), dfNoData);
    }
};

/* Whether the rule has a nodata value for samples of this kind. */
template <class T, int STRIDE>
bool VOXAStatsHasNoData(const VOXAStatsNoDataRule &oRule)
{
    if constexpr (std::is_same<T, float>::value && STRIDE == 1)
        return oRule.bGotFloatNoData;
    else
        return oRule.bGotNoData;
}

/* Whether a Byte band holds signed bytes ("PIXELTYPE" = "SIGNEDBYTE"). */
bool VOXAStatsIsSignedByte(VOXARasterBand *poBand);

/* Blocks between two sampled ones: 1 for an exact computation, about the
 * square root of the block count for an approximate one. */
int VOXAStatsSampleRate(int nBlocksPerRow, int nBlocksPerColumn,
                        bool bApproxOK);

/* The whole band read at reduced size (about 2500 samples) through its
 * own IRasterIO, for bands with arbitrary overviews. */
QOXErr VOXAStatsDecimatedRead(VOXARasterBand *poBand,
                              std::vector<uint8_t> &abyBuffer, int &nXReduced,
                              int &nYReduced);

/* Stores "STATISTICS_VALID_PERCENT". */
void VOXAStatsSetValidPercent(VOXARasterBand *poBand, uint64_t nSampleCount,
                              uint64_t nValidCount);

#endif /* VOXA_STATS_P_H_INCLUDED */
