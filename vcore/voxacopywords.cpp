/*
 * voxacopywords.cpp: conversion of runs of pixel values between the raster
 * data types, bit copies, byte-order reversal and the nodata-only buffer
 * test.
 *
 * VOXACopyWords64 sits inside every pixel loop of the library, for whole
 * lines as well as for single pixels. Same-type copies and single values are
 * settled before any type dispatch; otherwise one switch on the source type
 * and one on the destination type pick a loop instantiated for that pair, so
 * that the loop body carries no type test. The contiguous runs of the common
 * pairs go through SSE2; every vector path gives exactly what the scalar
 * rule gives, NaN and saturation included.
 */

#include "voxa_priv.h"
#include "voxa_copywords_p.h"

#include "qox_multiproc.h"

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#define VOXA_COPYWORDS_SSE2 1
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#define VOXA_COPYWORDS_SSSE3_TARGET 1
#endif
#if defined(VOXA_COPYWORDS_SSE2) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VOXA_COPYWORDS_AVX2_TARGET 1
#define VOXA_AVX2_FUNC __attribute__((target("avx2")))
#define VOXA_AVX2_FMA_FUNC __attribute__((target("avx2,fma")))
#endif

namespace
{

/* ------------------------------------------------------------------------ */
/*      Scalar conversion rules                                             */
/* ------------------------------------------------------------------------ */

/** Integer to integer: clamp to the destination range. */
template <class Tout, class Tin> inline Tout CopyWordsSaturateInt(Tin v)
{
    using LOut = std::numeric_limits<Tout>;
    if constexpr (std::is_signed_v<Tin> == std::is_signed_v<Tout>)
    {
        if constexpr (sizeof(Tin) <= sizeof(Tout))
            return static_cast<Tout>(v);
        else
        {
            if (v < static_cast<Tin>(LOut::min()))
                return LOut::min();
            if (v > static_cast<Tin>(LOut::max()))
                return LOut::max();
            return static_cast<Tout>(v);
        }
    }
    else if constexpr (std::is_signed_v<Tin>)
    {
        /* Signed to unsigned. */
        if (v < 0)
            return 0;
        if constexpr (sizeof(Tin) > sizeof(Tout))
        {
            if (v > static_cast<Tin>(LOut::max()))
                return LOut::max();
        }
        return static_cast<Tout>(v);
    }
    else
    {
        /* Unsigned to signed. */
        if constexpr (sizeof(Tin) >= sizeof(Tout))
        {
            if (v > static_cast<Tin>(LOut::max()))
                return LOut::max();
        }
        return static_cast<Tout>(v);
    }
}

/** Floating to integer: NaN gives 0, otherwise round half away from zero
 * and clamp. The rounding is exact: adding one half in the source precision
 * would round 0.49999997f up and odd values above 2^23 (2^52 for doubles)
 * to the next even one. */
template <class Tout, class F> inline Tout CopyWordsRoundSaturate(F v)
{
    using LOut = std::numeric_limits<Tout>;
    if (std::isnan(v))
        return 0;
    constexpr F fMin = static_cast<F>(LOut::min());
    /* May round up to the next power of two (2^31, 2^32, 2^63, 2^64): any
     * value at or above it saturates, any below it fits once rounded. */
    constexpr F fMax = static_cast<F>(LOut::max());
    if constexpr (sizeof(Tout) <= 4)
    {
        if (v <= fMin)
            return LOut::min();
        if (v >= fMax)
            return LOut::max();
        /* Strictly inside the range, so the truncation fits an int64 and
         * one step away from it stays inside the range. */
        int64_t i = static_cast<int64_t>(v);
        const F frac = v - static_cast<F>(i);
        if (frac >= F(0.5))
            ++i;
        else if (frac <= F(-0.5))
            --i;
        return static_cast<Tout>(i);
    }
    else
    {
        const F r = std::round(v);
        if (r <= fMin)
            return LOut::min();
        if (r >= fMax)
            return LOut::max();
        return static_cast<Tout>(r);
    }
}

template <class Tout, class Tin> inline Tout CopyWordsConvert(Tin v)
{
    if constexpr (std::is_same_v<Tin, Tout>)
        return v;
    else if constexpr (std::is_integral_v<Tin> && std::is_integral_v<Tout>)
        return CopyWordsSaturateInt<Tout>(v);
    else if constexpr (std::is_integral_v<Tin>)
        return static_cast<Tout>(v);
    else if constexpr (std::is_integral_v<Tout>)
        return CopyWordsRoundSaturate<Tout>(v);
    else if constexpr (sizeof(Tin) < sizeof(Tout))
        return static_cast<Tout>(v);
    else
    {
        /* Double to single: beyond the largest finite single is infinite;
         * the rest (NaN included) rounds to nearest. */
        if (v > static_cast<Tin>(FLT_MAX))
            return std::numeric_limits<Tout>::infinity();
        if (v < -static_cast<Tin>(FLT_MAX))
            return -std::numeric_limits<Tout>::infinity();
        return static_cast<Tout>(v);
    }
}

/* ------------------------------------------------------------------------ */
/*      Vectorised contiguous runs                                          */
/* ------------------------------------------------------------------------ */

/** Converts a leading part of a packed run; returns how many values it did.
 * The scalar loop finishes the rest. */
template <class Tin, class Tout> struct CopyWordsVector
{
    static size_t Run(const uint8_t *, uint8_t *, size_t)
    {
        return 0;
    }
};

#ifdef VOXA_COPYWORDS_SSE2

/* Exact half-away rounding of non-negative, already clamped singles. */
inline __m128i CopyWordsRoundPositivePS(__m128 x)
{
    const __m128i t = _mm_cvttps_epi32(x);
    const __m128 frac = _mm_sub_ps(x, _mm_cvtepi32_ps(t));
    const __m128i up =
        _mm_castps_si128(_mm_cmpge_ps(frac, _mm_set1_ps(0.5f)));
    return _mm_sub_epi32(t, up); /* up is -1 where rounding up */
}

/* Exact half-away rounding of clamped singles of either sign. */
inline __m128i CopyWordsRoundPS(__m128 x)
{
    const __m128i t = _mm_cvttps_epi32(x);
    const __m128 frac = _mm_sub_ps(x, _mm_cvtepi32_ps(t));
    const __m128i up =
        _mm_castps_si128(_mm_cmpge_ps(frac, _mm_set1_ps(0.5f)));
    const __m128i down =
        _mm_castps_si128(_mm_cmple_ps(frac, _mm_set1_ps(-0.5f)));
    return _mm_add_epi32(_mm_sub_epi32(t, up), down);
}

/* Four int32 in 0..65535 to four uint16 in the low half; SSE2 has no
 * unsigned 32-to-16 pack, so shift into the signed range and back. */
inline __m128i CopyWordsPackUS32(__m128i a, __m128i b)
{
    const __m128i k32768 = _mm_set1_epi32(32768);
    const __m128i r = _mm_packs_epi32(_mm_sub_epi32(a, k32768),
                                      _mm_sub_epi32(b, k32768));
    return _mm_xor_si128(r, _mm_set1_epi16(static_cast<short>(0x8000)));
}

template <> struct CopyWordsVector<uint8_t, uint16_t>
{
    static size_t Run(const uint8_t *src, uint8_t *dst, size_t n)
    {
        const __m128i zero = _mm_setzero_si128();
        size_t i = 0;
        for (; i + 16 <= n; i += 16)
        {
            const __m128i v =
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 2 * i),
                             _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 2 * i + 16),
                             _mm_unpackhi_epi8(v, zero));
        }
        return i;
    }
};
template <>
struct CopyWordsVector<uint8_t, int16_t> : CopyWordsVector<uint8_t, uint16_t>
{
};

/* Sixteen bytes to four vectors of four int32. */
inline void CopyWordsBytesTo32(__m128i v, __m128i out[4])
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_unpacklo_epi8(v, zero);
    const __m128i hi = _mm_unpackhi_epi8(v, zero);
    out[0] = _mm_unpacklo_epi16(lo, zero);
    out[1] = _mm_unpackhi_epi16(lo, zero);
    out[2] = _mm_unpacklo_epi16(hi, zero);
    out[3] = _mm_unpackhi_epi16(hi, zero);
}

template <> struct CopyWordsVector<uint8_t, uint32_t>
{
    static size_t Run(const uint8_t *src, uint8_t *dst, size_t n)
    {
        size_t i = 0;
        for (; i + 16 <= n; i += 16)
        {
            __m128i w[4];
            CopyWordsBytesTo32(
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i)),
                w);
            for (int k = 0; k < 4; ++k)
                _mm_storeu_si128(
                    reinterpret_cast<__m128i *>(dst + 4 * i + 16 * k), w[k]);
        }
        return i;
    }
};
template <>
struct CopyWordsVector<uint8_t, int32_t> : CopyWordsVector<uint8_t, uint32_t>
{
};

template <> struct CopyWordsVector<uint8_t, float>
{
    static size_t Run(const uint8_t *src, uint8_t *dst, size_t n)
    {
        size_t i = 0;
        for (; i + 16 <= n; i += 16)
        {
            __m128i w[4];
            CopyWordsBytesTo32(
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i)),
                w);
            for (int k = 0; k < 4; ++k)
                _mm_storeu_ps(reinterpret_cast<float *>(dst + 4 * i + 16 * k),
                              _mm_cvtepi32_ps(w[k]));
        }
        return i;
    }
};

template <> struct CopyWordsVector<uint8_t, double>
{
    static size_t Run(const uint8_t *src, uint8_t *dst, size_t n)
    {
        size_t i = 0;
        for (; i + 16 <= n; i += 16)
        {
            __m128i w[4];
            CopyWordsBytesTo32(
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i)),
                w);
            for (int k = 0; k < 4; ++k)
            {
                double *d = reinterpret_cast<double *>(dst + 8 * i + 32 * k);
                _mm_storeu_pd(d, _mm_cvtepi32_pd(w[k]));
                _mm_storeu_pd(d + 2,
                              _mm_cvtepi32_pd(_mm_srli_si128(w[k], 8)));
            }
        }
        return i;
    }
};

/* min(a, b) of unsigned 16-bit lanes with SSE2 only. */
inline __m128i CopyWordsMinU16(__m128i a, __m128i b)
{
    return _mm_sub_epi16(a, _mm_subs_epu16(a, b));
}

template <> struct CopyWordsVector<uint16_t, uint8_t>
{
    static size_t Run(const uint8_t *src, uint8_t *dst, size_t n)
    {
        const __m128i k255 = _mm_set1_epi16(255);
        size_t i = 0;
        for (; i + 16 <= n; i += 16)
        {
            const __m128i a = CopyWordsMinU16(
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 2 * i)),
                k255);
            const __m128i b = CopyWordsMinU16(
                _mm_loadu_si128(
                    reinterpret_cast<const __m128i *>(src + 2 * i + 16)),
                k255);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i),
                             _mm_packus_epi16(a, b));
        }
        return i;
    }
};

template <> struct CopyWordsVector<uint16_t, int16_t>
{
    static size_t Run(const uint8_t *src, uint8_t *dst, size_t n)
    {
        const __m128i kMax = _mm_set1_epi16(32767);
        size_t i = 0;
        for (; i + 8 <= n; i += 8)
        {
            const __m128i a = CopyWordsMinU16(
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 2 * i)),
                kMax);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 2 * i), a);
        }
        return i;
    }
};

template <> struct CopyWordsVector<uint16_t, float>
{
    static size_t Run(const uint8_t *src, uint8_t *dst, size_t n)
    {
        const __m128i zero = _mm_setzero_si128();
        size_t i = 0;
        for (; i + 8 <= n; i += 8)
        {
            const __m128i v =
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 2 * i));
            float *d = reinterpret_cast<float *>(dst + 4 * i);
            _mm_storeu_ps(d, _mm_cvtepi32_ps(_mm_unpacklo_epi16(v, zero)));
            _mm_storeu_ps(d + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(v, zero)));
        }
        return i;
    }
};

template <> struct CopyWordsVector<uint16_t, double>
{
    static size_t Run(const uint8_t *src, uint8_t *dst, size_t n)
    {
        const __m128i zero = _mm_setzero_si128();
        size_t i = 0;
        for (; i + 8 <= n; i += 8)
        {
            const __m128i v =
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 2 * i));
            const __m128i lo = _mm_unpacklo_epi16(v, zero);
            const __m128i hi = _mm_unpackhi_epi16(v, zero);
            double *d = reinterpret_cast<double *>(dst + 8 * i);
            _mm_storeu_pd(d, _mm_cvtepi32_pd(lo));
            _mm_storeu_pd(d + 2, _mm_cvtepi32_pd(_mm_srli_si128(lo, 8)));
            _mm_storeu_pd(d + 4, _mm_cvtepi32_pd(hi));
            _mm_storeu_pd(d + 6, _mm_cvtepi32_pd(_mm_srli_si128(hi, 8)));
        }
        return i;
    }
};

template <> struct CopyWordsVector<float, uint8_t>
{
    static size_t Run(const uint8_t *src, uint8_t *dst, size_t n)
    {
        const __m128 zero = _mm_setzero_ps();
        const __m128 k255 = _mm_set1_ps(255.0f);
        size_t i = 0;
        for (; i + 16 <= n; i += 16)
        {
            __m128i w[4];
            for (int k = 0; k < 4; ++k)
            {
                __m128 x = _mm_loadu_ps(
                    reinterpret_cast<const float *>(src + 4 * i + 16 * k));
                /* maxps answers its second operand for NaN: NaN gives 0. */
                x = _mm_min_ps(_mm_max_ps(x, zero), k255);
                w[k] = CopyWordsRoundPositivePS(x);
            }
            const __m128i lo = _mm_packs_epi32(w[0], w[1]);
            const __m128i hi = _mm_packs_epi32(w[2], w[3]);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i),
                             _mm_packus_epi16(lo, hi));
        }
        return i;
    }
};

template <> struct CopyWordsVector<float, uint16_t>
{
    static size_t Run(const uint8_t *src, uint8_t *dst, size_t n)
    {
        const __m128 zero = _mm_setzero_ps();
        const __m128 kMax = _mm_set1_ps(65535.0f);
        size_t i = 0;
        for (; i + 8 <= n; i += 8)
        {
            __m128 a =
                _mm_loadu_ps(reinterpret_cast<const float *>(src + 4 * i));
            __m128 b =
                _mm_loadu_ps(reinterpret_cast<const float *>(src + 4 * i + 16));
            a = _mm_min_ps(_mm_max_ps(a, zero), kMax);
            b = _mm_min_ps(_mm_max_ps(b, zero), kMax);
            _mm_storeu_si128(
                reinterpret_cast<__m128i *>(dst + 2 * i),
                CopyWordsPackUS32(CopyWordsRoundPositivePS(a),
                                  CopyWordsRoundPositivePS(b)));
        }
        return i;
    }
};

template <> struct CopyWordsVector<float, int16_t>
{
    static size_t Run(const uint8_t *src, uint8_t *dst, size_t n)
    {
        const __m128 kMin = _mm_set1_ps(-32768.0f);
        const __m128 kMax = _mm_set1_ps(32767.0f);
        size_t i = 0;
        for (; i + 8 <= n; i += 8)
        {
            __m128 a =
                _mm_loadu_ps(reinterpret_cast<const float *>(src + 4 * i));
            __m128 b =
                _mm_loadu_ps(reinterpret_cast<const float *>(src + 4 * i + 16));
            /* NaN lanes to 0 before clamping: the minimum is not 0 here. */
            a = _mm_and_ps(a, _mm_cmpeq_ps(a, a));
            b = _mm_and_ps(b, _mm_cmpeq_ps(b, b));
            a = _mm_min_ps(_mm_max_ps(a, kMin), kMax);
            b = _mm_min_ps(_mm_max_ps(b, kMin), kMax);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 2 * i),
                             _mm_packs_epi32(CopyWordsRoundPS(a),
                                             CopyWordsRoundPS(b)));
        }
        return i;
    }
};

template <> struct CopyWordsVector<double, uint16_t>
{
    /* Two doubles, clamped to 0..65535, rounded exactly; the results in
     * the low two int32 lanes. */
    static __m128i RoundPair(__m128d x)
    {
        const __m128d zero = _mm_setzero_pd();
        x = _mm_min_pd(_mm_max_pd(x, zero), _mm_set1_pd(65535.0));
        const __m128d t = _mm_cvtepi32_pd(_mm_cvttpd_epi32(x));
        const __m128d up = _mm_and_pd(
            _mm_cmpge_pd(_mm_sub_pd(x, t), _mm_set1_pd(0.5)),
            _mm_set1_pd(1.0));
        return _mm_cvttpd_epi32(_mm_add_pd(t, up));
    }

    static size_t Run(const uint8_t *src, uint8_t *dst, size_t n)
    {
        size_t i = 0;
        for (; i + 4 <= n; i += 4)
        {
            const double *s = reinterpret_cast<const double *>(src + 8 * i);
            const __m128i v = _mm_unpacklo_epi64(RoundPair(_mm_loadu_pd(s)),
                                                 RoundPair(_mm_loadu_pd(s + 2)));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + 2 * i),
                             CopyWordsPackUS32(v, v));
        }
        return i;
    }
};

#endif /* VOXA_COPYWORDS_SSE2 */

/* ------------------------------------------------------------------------ */
/*      Instruction set in use                                              */
/* ------------------------------------------------------------------------ */

/* Asked of the processor once: cpuid is slow, under a hypervisor very
 * slow, and the loops below run for single lines. */
struct CopyWordsCPU
{
    int nSupportedLevel = VCWL_SCALAR;
    bool bSSSE3 = false;

    CopyWordsCPU()
    {
#ifdef VOXA_COPYWORDS_SSE2
        nSupportedLevel = VCWL_SSE2;
#endif
#ifdef VOXA_COPYWORDS_AVX2_TARGET
        __builtin_cpu_init();
        /* The OS must save the YMM registers too, which QOXCPUSupportsAVX
         * checks. */
        if (__builtin_cpu_supports("avx2") && QOXCPUSupportsAVX())
        {
            nSupportedLevel =
                __builtin_cpu_supports("fma") ? VCWL_AVX2_FMA : VCWL_AVX2;
        }
#endif
#ifdef VOXA_COPYWORDS_SSSE3_TARGET
        bSSSE3 = QOXCPUSupportsSSSE3() != FALSE;
#endif
    }
};

const CopyWordsCPU &CopyWordsGetCPU()
{
    static const CopyWordsCPU oCPU;
    return oCPU;
}

std::atomic<int> gnCopyWordsLevel{-1};

inline int CopyWordsLevel()
{
    const int nLevel = gnCopyWordsLevel.load(std::memory_order_relaxed);
    if (nLevel >= 0)
        return nLevel;
    const int nSupported = CopyWordsGetCPU().nSupportedLevel;
    gnCopyWordsLevel.store(nSupported, std::memory_order_relaxed);
    return nSupported;
}

/* ------------------------------------------------------------------------ */
/*      AVX2 runs of the most used conversions                              */
/* ------------------------------------------------------------------------ */

#ifdef VOXA_COPYWORDS_AVX2_TARGET

/* From this many output bytes on, the output is written around the caches
 * (as memcpy does for large copies): the reader of so large a buffer does
 * not find it in cache anyway, and the stores skip reading every
 * destination line first. */
constexpr size_t COPYWORDS_STREAM_BYTES = 4 * 1024 * 1024;

/* Whether to stream n outputs of nOutSize bytes at dst; they must then be
 * started at a 32-byte boundary, which only a dst aligned on its own type
 * ever reaches. */
inline bool CopyWordsStreamed(const uint8_t *dst, size_t n, size_t nOutSize)
{
    return n * nOutSize >= COPYWORDS_STREAM_BYTES &&
           (reinterpret_cast<uintptr_t>(dst) % nOutSize) == 0;
}

/* Scalar head up to the first 32-byte boundary of the output. */
template <class Tin, class Tout>
size_t CopyWordsAlignHead(const uint8_t *src, uint8_t *dst, size_t n)
{
    size_t i = 0;
    while (i < n && (reinterpret_cast<uintptr_t>(dst + i * sizeof(Tout)) & 31))
    {
        Tin v;
        memcpy(&v, src + i * sizeof(Tin), sizeof(Tin));
        const Tout o = CopyWordsConvert<Tout>(v);
        memcpy(dst + i * sizeof(Tout), &o, sizeof(Tout));
        ++i;
    }
    return i;
}

template <bool bStream>
VOXA_AVX2_FUNC inline void CopyWordsStore256(uint8_t *p, __m256i v)
{
    if constexpr (bStream)
        _mm256_stream_si256(reinterpret_cast<__m256i *>(p), v);
    else
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
}

template <bool bStream>
VOXA_AVX2_FUNC size_t CopyWordsByteToFloat32AVX2(const uint8_t *src,
                                                 uint8_t *dst, size_t i,
                                                 size_t n)
{
    for (; i + 32 <= n; i += 32)
    {
        for (int k = 0; k < 4; ++k)
        {
            const __m256i w = _mm256_cvtepu8_epi32(_mm_loadl_epi64(
                reinterpret_cast<const __m128i *>(src + i + 8 * k)));
            CopyWordsStore256<bStream>(
                dst + 4 * (i + 8 * k),
                _mm256_castps_si256(_mm256_cvtepi32_ps(w)));
        }
    }
    return i;
}

template <bool bStream>
VOXA_AVX2_FUNC size_t CopyWordsUInt16ToFloat32AVX2(const uint8_t *src,
                                                   uint8_t *dst, size_t i,
                                                   size_t n)
{
    for (; i + 16 <= n; i += 16)
    {
        for (int k = 0; k < 2; ++k)
        {
            const __m256i w = _mm256_cvtepu16_epi32(_mm_loadu_si128(
                reinterpret_cast<const __m128i *>(src + 2 * (i + 8 * k))));
            CopyWordsStore256<bStream>(
                dst + 4 * (i + 8 * k),
                _mm256_castps_si256(_mm256_cvtepi32_ps(w)));
        }
    }
    return i;
}

/* Eight singles (as bits) to eight int32 that the saturating packs turn
 * into the bytes of the scalar rule. Truncating x + 0.5 rounds half away
 * from zero exactly, in every rounding mode, for x up to 255, but for the
 * largest single below one half, whose sum is a tie that can round up to 1.
 * Clearing the last bit of the significand first takes that one down a
 * step and changes no rounded result: every boundary k + 0.5 has that bit
 * clear, so no value crosses one. minps answers its second operand for
 * NaN, so NaN stays NaN (or becomes an infinity once the bit is cleared)
 * and +inf becomes 255; NaN, infinities and whatever lies below one half
 * truncate to 0, a negative or the integer indefinite, which the packs
 * take to 0. */
VOXA_AVX2_FUNC inline __m256 CopyWordsClampByteAVX2(__m256i bits)
{
    const __m256 x =
        _mm256_min_ps(_mm256_set1_ps(255.0f), _mm256_castsi256_ps(bits));
    return _mm256_and_ps(x, _mm256_castsi256_ps(_mm256_set1_epi32(~1)));
}

VOXA_AVX2_FUNC inline __m256i CopyWordsRoundByteAVX2(__m256i bits)
{
    return _mm256_cvttps_epi32(
        _mm256_add_ps(CopyWordsClampByteAVX2(bits), _mm256_set1_ps(0.5f)));
}

/* The same with x * 1 + 0.5, which is x + 0.5 with its single rounding.
 * On data in cache the loop is bound by the units that the minimum, the
 * addition and the conversion share; where the fused multiply-add runs on
 * others, it takes one of the four operations off them (a tenth faster on
 * the processors measured). */
VOXA_AVX2_FMA_FUNC inline __m256i CopyWordsRoundByteFMA(__m256i bits)
{
    return _mm256_cvttps_epi32(_mm256_fmadd_ps(CopyWordsClampByteAVX2(bits),
                                               _mm256_set1_ps(1.0f),
                                               _mm256_set1_ps(0.5f)));
}

/* Thirty-two rounded values (as int32 in 0..255, or below 0 for what
 * becomes 0) to thirty-two bytes in order. packs works within 128-bit
 * lanes: the permutation puts the four groups of four bytes of each lane
 * back in order. */
VOXA_AVX2_FUNC inline __m256i CopyWordsPackBytesAVX2(__m256i a, __m256i b,
                                                     __m256i c, __m256i d)
{
    const __m256i v = _mm256_packus_epi16(_mm256_packs_epi32(a, b),
                                          _mm256_packs_epi32(c, d));
    return _mm256_permutevar8x32_epi32(
        v, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

template <bool bStream>
VOXA_AVX2_FUNC size_t CopyWordsFloat32ToByteAVX2(const uint8_t *src,
                                                 uint8_t *dst, size_t i,
                                                 size_t n)
{
    for (; i + 32 <= n; i += 32)
    {
        const __m256i *s = reinterpret_cast<const __m256i *>(src + 4 * i);
        CopyWordsStore256<bStream>(
            dst + i,
            CopyWordsPackBytesAVX2(
                CopyWordsRoundByteAVX2(_mm256_loadu_si256(s)),
                CopyWordsRoundByteAVX2(_mm256_loadu_si256(s + 1)),
                CopyWordsRoundByteAVX2(_mm256_loadu_si256(s + 2)),
                CopyWordsRoundByteAVX2(_mm256_loadu_si256(s + 3))));
    }
    return i;
}

template <bool bStream>
VOXA_AVX2_FMA_FUNC size_t CopyWordsFloat32ToByteFMA(const uint8_t *src,
                                                    uint8_t *dst, size_t i,
                                                    size_t n)
{
    for (; i + 32 <= n; i += 32)
    {
        const __m256i *s = reinterpret_cast<const __m256i *>(src + 4 * i);
        CopyWordsStore256<bStream>(
            dst + i,
            CopyWordsPackBytesAVX2(
                CopyWordsRoundByteFMA(_mm256_loadu_si256(s)),
                CopyWordsRoundByteFMA(_mm256_loadu_si256(s + 1)),
                CopyWordsRoundByteFMA(_mm256_loadu_si256(s + 2)),
                CopyWordsRoundByteFMA(_mm256_loadu_si256(s + 3))));
    }
    return i;
}

/* Runs a vector loop from the start of a packed run, streaming the output
 * of a large run from its first 32-byte boundary on. */
template <class Tin, class Tout, size_t (*pfnPlain)(const uint8_t *,
                                                    uint8_t *, size_t, size_t),
          size_t (*pfnStream)(const uint8_t *, uint8_t *, size_t, size_t)>
size_t CopyWordsRunAVX2(const uint8_t *src, uint8_t *dst, size_t n)
{
    if (!CopyWordsStreamed(dst, n, sizeof(Tout)))
        return pfnPlain(src, dst, 0, n);
    const size_t i = pfnStream(src, dst, CopyWordsAlignHead<Tin, Tout>(src, dst, n), n);
    _mm_sfence();
    return i;
}

#endif /* VOXA_COPYWORDS_AVX2_TARGET */

/** The vector part of a packed run on the level in force; returns how many
 * values it did. */
template <class Tin, class Tout>
inline size_t CopyWordsVectorRun(const uint8_t *src, uint8_t *dst, size_t n)
{
    const int nLevel = CopyWordsLevel();
#ifdef VOXA_COPYWORDS_AVX2_TARGET
    if (nLevel >= VCWL_AVX2)
    {
        if constexpr (std::is_same_v<Tin, uint8_t> &&
                      std::is_same_v<Tout, float>)
            return CopyWordsRunAVX2<Tin, Tout,
                                    CopyWordsByteToFloat32AVX2<false>,
                                    CopyWordsByteToFloat32AVX2<true>>(src, dst,
                                                                      n);
        if constexpr (std::is_same_v<Tin, uint16_t> &&
                      std::is_same_v<Tout, float>)
            return CopyWordsRunAVX2<Tin, Tout,
                                    CopyWordsUInt16ToFloat32AVX2<false>,
                                    CopyWordsUInt16ToFloat32AVX2<true>>(
                src, dst, n);
        if constexpr (std::is_same_v<Tin, float> &&
                      std::is_same_v<Tout, uint8_t>)
        {
            if (nLevel >= VCWL_AVX2_FMA)
                return CopyWordsRunAVX2<Tin, Tout,
                                        CopyWordsFloat32ToByteFMA<false>,
                                        CopyWordsFloat32ToByteFMA<true>>(
                    src, dst, n);
            return CopyWordsRunAVX2<Tin, Tout,
                                    CopyWordsFloat32ToByteAVX2<false>,
                                    CopyWordsFloat32ToByteAVX2<true>>(src, dst,
                                                                      n);
        }
    }
#endif
    if (nLevel >= VCWL_SSE2)
        return CopyWordsVector<Tin, Tout>::Run(src, dst, n);
    return 0;
}

/* ------------------------------------------------------------------------ */
/*      Element loops                                                       */
/* ------------------------------------------------------------------------ */

template <class Tin, class Tout, int nInComps, int nOutComps>
inline void CopyWordsOne(const uint8_t *src, uint8_t *dst)
{
    Tin in[2];
    Tout out[2];
    memcpy(&in[0], src, sizeof(Tin));
    out[0] = CopyWordsConvert<Tout>(in[0]);
    if constexpr (nOutComps == 2)
    {
        if constexpr (nInComps == 2)
        {
            memcpy(&in[1], src + sizeof(Tin), sizeof(Tin));
            out[1] = CopyWordsConvert<Tout>(in[1]);
        }
        else
        {
            out[1] = 0;
        }
    }
    memcpy(dst, out, sizeof(Tout) * nOutComps);
}

template <class Tin, class Tout, int nInComps, int nOutComps>
void CopyWordsLoop(const uint8_t *src, ptrdiff_t nSrcStride, uint8_t *dst,
                   ptrdiff_t nDstStride, size_t n)
{
    size_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        CopyWordsOne<Tin, Tout, nInComps, nOutComps>(src, dst);
        CopyWordsOne<Tin, Tout, nInComps, nOutComps>(src + nSrcStride,
                                                     dst + nDstStride);
        CopyWordsOne<Tin, Tout, nInComps, nOutComps>(src + 2 * nSrcStride,
                                                     dst + 2 * nDstStride);
        CopyWordsOne<Tin, Tout, nInComps, nOutComps>(src + 3 * nSrcStride,
                                                     dst + 3 * nDstStride);
        src += 4 * nSrcStride;
        dst += 4 * nDstStride;
    }
    for (; i < n; ++i)
    {
        CopyWordsOne<Tin, Tout, nInComps, nOutComps>(src, dst);
        src += nSrcStride;
        dst += nDstStride;
    }
}

template <class Tin, class Tout, int nInComps, int nOutComps>
void CopyWordsRun(const uint8_t *src, int nSrcStride, uint8_t *dst,
                  int nDstStride, size_t n)
{
    constexpr int nInSize = static_cast<int>(sizeof(Tin)) * nInComps;
    constexpr int nOutSize = static_cast<int>(sizeof(Tout)) * nOutComps;
    if (nSrcStride == nInSize && nDstStride == nOutSize)
    {
        size_t i = 0;
        if constexpr (nInComps == 1 && nOutComps == 1)
            i = CopyWordsVectorRun<Tin, Tout>(src, dst, n);
        CopyWordsLoop<Tin, Tout, nInComps, nOutComps>(
            src + i * nInSize, nInSize, dst + i * nOutSize, nOutSize, n - i);
    }
    else
    {
        CopyWordsLoop<Tin, Tout, nInComps, nOutComps>(src, nSrcStride, dst,
                                                      nDstStride, n);
    }
}

template <class Tin, int nInComps>
void CopyWordsFromType(const uint8_t *src, int nSrcStride, uint8_t *dst,
                       VOXADataType eDstType, int nDstStride, size_t n)
{
    switch (eDstType)
    {
        case VDT_Byte:
            CopyWordsRun<Tin, uint8_t, nInComps, 1>(src, nSrcStride, dst,
                                                    nDstStride, n);
            break;
        case VDT_UInt16:
            CopyWordsRun<Tin, uint16_t, nInComps, 1>(src, nSrcStride, dst,
                                                     nDstStride, n);
            break;
        case VDT_Int16:
            CopyWordsRun<Tin, int16_t, nInComps, 1>(src, nSrcStride, dst,
                                                    nDstStride, n);
            break;
        case VDT_UInt32:
            CopyWordsRun<Tin, uint32_t, nInComps, 1>(src, nSrcStride, dst,
                                                     nDstStride, n);
            break;
        case VDT_Int32:
            CopyWordsRun<Tin, int32_t, nInComps, 1>(src, nSrcStride, dst,
                                                    nDstStride, n);
            break;
        case VDT_Float32:
            CopyWordsRun<Tin, float, nInComps, 1>(src, nSrcStride, dst,
                                                  nDstStride, n);
            break;
        case VDT_Float64:
            CopyWordsRun<Tin, double, nInComps, 1>(src, nSrcStride, dst,
                                                   nDstStride, n);
            break;
        case VDT_CInt16:
            CopyWordsRun<Tin, int16_t, nInComps, 2>(src, nSrcStride, dst,
                                                    nDstStride, n);
            break;
        case VDT_CInt32:
            CopyWordsRun<Tin, int32_t, nInComps, 2>(src, nSrcStride, dst,
                                                    nDstStride, n);
            break;
        case VDT_CFloat32:
            CopyWordsRun<Tin, float, nInComps, 2>(src, nSrcStride, dst,
                                                  nDstStride, n);
            break;
        case VDT_CFloat64:
            CopyWordsRun<Tin, double, nInComps, 2>(src, nSrcStride, dst,
                                                   nDstStride, n);
            break;
        case VDT_UInt64:
            CopyWordsRun<Tin, uint64_t, nInComps, 1>(src, nSrcStride, dst,
                                                     nDstStride, n);
            break;
        case VDT_Int64:
            CopyWordsRun<Tin, int64_t, nInComps, 1>(src, nSrcStride, dst,
                                                    nDstStride, n);
            break;
        default:
            break;
    }
}

void CopyWordsConvertRun(const uint8_t *src, VOXADataType eSrcType,
                         int nSrcStride, uint8_t *dst, VOXADataType eDstType,
                         int nDstStride, size_t n)
{
    switch (eSrcType)
    {
        case VDT_Byte:
            CopyWordsFromType<uint8_t, 1>(src, nSrcStride, dst, eDstType,
                                          nDstStride, n);
            break;
        case VDT_UInt16:
            CopyWordsFromType<uint16_t, 1>(src, nSrcStride, dst, eDstType,
                                           nDstStride, n);
            break;
        case VDT_Int16:
            CopyWordsFromType<int16_t, 1>(src, nSrcStride, dst, eDstType,
                                          nDstStride, n);
            break;
        case VDT_UInt32:
            CopyWordsFromType<uint32_t, 1>(src, nSrcStride, dst, eDstType,
                                           nDstStride, n);
            break;
        case VDT_Int32:
            CopyWordsFromType<int32_t, 1>(src, nSrcStride, dst, eDstType,
                                          nDstStride, n);
            break;
        case VDT_Float32:
            CopyWordsFromType<float, 1>(src, nSrcStride, dst, eDstType,
                                        nDstStride, n);
            break;
        case VDT_Float64:
            CopyWordsFromType<double, 1>(src, nSrcStride, dst, eDstType,
                                         nDstStride, n);
            break;
        case VDT_CInt16:
            CopyWordsFromType<int16_t, 2>(src, nSrcStride, dst, eDstType,
                                          nDstStride, n);
            break;
        case VDT_CInt32:
            CopyWordsFromType<int32_t, 2>(src, nSrcStride, dst, eDstType,
                                          nDstStride, n);
            break;
        case VDT_CFloat32:
            CopyWordsFromType<float, 2>(src, nSrcStride, dst, eDstType,
                                        nDstStride, n);
            break;
        case VDT_CFloat64:
            CopyWordsFromType<double, 2>(src, nSrcStride, dst, eDstType,
                                         nDstStride, n);
            break;
        case VDT_UInt64:
            CopyWordsFromType<uint64_t, 1>(src, nSrcStride, dst, eDstType,
                                           nDstStride, n);
            break;
        case VDT_Int64:
            CopyWordsFromType<int64_t, 1>(src, nSrcStride, dst, eDstType,
                                          nDstStride, n);
            break;
        default:
            break;
    }
}

/* ------------------------------------------------------------------------ */
/*      Same-type gathers and scatters (band (de)interleaving)              */
/* ------------------------------------------------------------------------ */

#ifdef VOXA_COPYWORDS_SSSE3_TARGET
/* Every third byte, sixteen at a time. Each block reads 48 bytes from its
 * first value on, so it stops while those stay inside the run. */
__attribute__((target("ssse3"))) size_t
CopyWordsGatherBytes3SSSE3(const uint8_t *src, uint8_t *dst, size_t n)
{
    const __m128i m0 = _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1,
                                     -1, -1, -1, -1, -1);
    const __m128i m1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14,
                                     -1, -1, -1, -1, -1);
    const __m128i m2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                     -1, 1, 4, 7, 10, 13);
    size_t i = 0;
    for (; i + 18 <= n; i += 16)
    {
        const uint8_t *s = src + 3 * i;
        const __m128i a =
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
        const __m128i b =
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 16));
        const __m128i c =
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 32));
        const __m128i v = _mm_or_si128(
            _mm_or_si128(_mm_shuffle_epi8(a, m0), _mm_shuffle_epi8(b, m1)),
            _mm_shuffle_epi8(c, m2));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), v);
    }
    return i;
}
#endif

template <class T>
void CopyWordsGather(const uint8_t *src, int nSrcStride, uint8_t *dst,
                     size_t n)
{
    size_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        memcpy(dst + (i + 0) * sizeof(T), src + (i + 0) * nSrcStride,
               sizeof(T));
        memcpy(dst + (i + 1) * sizeof(T), src + (i + 1) * nSrcStride,
               sizeof(T));
        memcpy(dst + (i + 2) * sizeof(T), src + (i + 2) * nSrcStride,
               sizeof(T));
        memcpy(dst + (i + 3) * sizeof(T), src + (i + 3) * nSrcStride,
               sizeof(T));
    }
    for (; i < n; ++i)
        memcpy(dst + i * sizeof(T), src + i * nSrcStride, sizeof(T));
}

template <class T>
void CopyWordsScatter(const uint8_t *src, uint8_t *dst, int nDstStride,
                      size_t n)
{
    size_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        memcpy(dst + (i + 0) * nDstStride, src + (i + 0) * sizeof(T),
               sizeof(T));
        memcpy(dst + (i + 1) * nDstStride, src + (i + 1) * sizeof(T),
               sizeof(T));
        memcpy(dst + (i + 2) * nDstStride, src + (i + 2) * sizeof(T),
               sizeof(T));
        memcpy(dst + (i + 3) * nDstStride, src + (i + 3) * sizeof(T),
               sizeof(T));
    }
    for (; i < n; ++i)
        memcpy(dst + i * nDstStride, src + i * sizeof(T), sizeof(T));
}

void CopyWordsGatherBytes(const uint8_t *src, int nSrcStride, uint8_t *dst,
                          size_t n)
{
    size_t i = 0;
#ifdef VOXA_COPYWORDS_SSE2
    if (nSrcStride == 2)
    {
        /* Keep the low byte of each 16-bit lane; 16 values read 32 bytes
         * from the first one, hence the bound. */
        const __m128i mask = _mm_set1_epi16(0xFF);
        for (; i + 17 <= n; i += 16)
        {
            const __m128i a = _mm_and_si128(
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 2 * i)),
                mask);
            const __m128i b = _mm_and_si128(
                _mm_loadu_si128(
                    reinterpret_cast<const __m128i *>(src + 2 * i + 16)),
                mask);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i),
                             _mm_packus_epi16(a, b));
        }
    }
    else if (nSrcStride == 4)
    {
        const __m128i mask = _mm_set1_epi32(0xFF);
        for (; i + 17 <= n; i += 16)
        {
            __m128i w[4];
            for (int k = 0; k < 4; ++k)
                w[k] = _mm_and_si128(
                    _mm_loadu_si128(reinterpret_cast<const __m128i *>(
                        src + 4 * i + 16 * k)),
                    mask);
            _mm_storeu_si128(
                reinterpret_cast<__m128i *>(dst + i),
                _mm_packus_epi16(_mm_packs_epi32(w[0], w[1]),
                                 _mm_packs_epi32(w[2], w[3])));
        }
    }
#endif
#ifdef VOXA_COPYWORDS_SSSE3_TARGET
    if (nSrcStride == 3 && n > 16 && CopyWordsGetCPU().bSSSE3 &&
        CopyWordsLevel() >= VCWL_SSE2)
        i = CopyWordsGatherBytes3SSSE3(src, dst, n);
#endif
    CopyWordsGather<uint8_t>(src + i * nSrcStride, nSrcStride, dst + i, n - i);
}

/* ------------------------------------------------------------------------ */
/*      Same-type copy                                                      */
/* ------------------------------------------------------------------------ */

void CopyWordsSameType(const uint8_t *src, int nSrcStride, uint8_t *dst,
                       int nDstStride, int nWordSize, size_t n)
{
    if (nWordSize == 1)
    {
        if (n == 1)
            *dst = *src;
        else if (nSrcStride == 1 && nDstStride == 1)
            memcpy(dst, src, n);
        else if (nDstStride == 1 && nSrcStride >= 2 && nSrcStride <= 4)
            CopyWordsGatherBytes(src, nSrcStride, dst, n);
        else if (nSrcStride == 1 && nDstStride >= 2 && nDstStride <= 4)
            CopyWordsScatter<uint8_t>(src, dst, nDstStride, n);
        else
        {
            for (size_t i = 0; i < n; ++i)
            {
                *dst = *src;
                src += nSrcStride;
                dst += nDstStride;
            }
        }
        return;
    }
    if (nWordSize == 2 && (nSrcStride % 2) == 0 && (nDstStride % 2) == 0)
    {
        if (n == 1)
            memcpy(dst, src, 2);
        else if (nSrcStride == 2 && nDstStride == 2)
            memcpy(dst, src, 2 * n);
        else if (nDstStride == 2 &&
                 (nSrcStride == 4 || nSrcStride == 6 || nSrcStride == 8))
            CopyWordsGather<uint16_t>(src, nSrcStride, dst, n);
        else if (nSrcStride == 2 &&
                 (nDstStride == 4 || nDstStride == 6 || nDstStride == 8))
            CopyWordsScatter<uint16_t>(src, dst, nDstStride, n);
        else
        {
            for (size_t i = 0; i < n; ++i)
            {
                memcpy(dst, src, 2);
                src += nSrcStride;
                dst += nDstStride;
            }
        }
        return;
    }
    if (n == 1)
    {
        memcpy(dst, src, nWordSize);
        return;
    }
    if (nSrcStride == nWordSize && nDstStride == nWordSize)
    {
        memcpy(dst, src, n * nWordSize);
        return;
    }
    /* Bits are moved unchanged, so NaN payloads survive. */
    switch (nWordSize)
    {
        case 2:
            for (size_t i = 0; i < n; ++i)
            {
                memcpy(dst, src, 2);
                src += nSrcStride;
                dst += nDstStride;
            }
            break;
        case 4:
            for (size_t i = 0; i < n; ++i)
            {
                memcpy(dst, src, 4);
                src += nSrcStride;
                dst += nDstStride;
            }
            break;
        case 8:
            for (size_t i = 0; i < n; ++i)
            {
                memcpy(dst, src, 8);
                src += nSrcStride;
                dst += nDstStride;
            }
            break;
        default:
            for (size_t i = 0; i < n; ++i)
            {
                memcpy(dst, src, 16);
                src += nSrcStride;
                dst += nDstStride;
            }
            break;
    }
}

inline bool CopyWordsIsValidType(VOXADataType eType)
{
    return eType >= VDT_Byte && eType <= VDT_Int64;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      VOXACopyWords64                                                     */
/* ------------------------------------------------------------------------ */

void QOX_STDCALL VOXACopyWords64(const void *QOX_RESTRICT pSrcData,
                                 VOXADataType eSrcType, int nSrcPixelStride,
                                 void *QOX_RESTRICT pDstData,
                                 VOXADataType eDstType, int nDstPixelStride,
                                 int64_t nWordCount)
{
    if (nWordCount <= 0 || !CopyWordsIsValidType(eSrcType) ||
        !CopyWordsIsValidType(eDstType))
        return;
    const uint8_t *src = static_cast<const uint8_t *>(pSrcData);
    uint8_t *dst = static_cast<uint8_t *>(pDstData);
    const size_t n = static_cast<size_t>(nWordCount);

    if (nSrcPixelStride == 0 && n > 1)
    {
        /* One source value for every element: convert it once, then
         * replicate the converted element. */
        VOXACopyWords64(src, eSrcType, 0, dst, eDstType, 0, 1);
        const int nDstSize = VOXAGetDataTypeSizeBytes(eDstType);
        if (nDstSize == 1 && nDstPixelStride == 1)
        {
            memset(dst + 1, *dst, n - 1);
        }
        else
        {
            uint8_t *pOut = dst;
            for (size_t i = 1; i < n; ++i)
            {
                pOut += nDstPixelStride;
                memcpy(pOut, dst, nDstSize);
            }
        }
        return;
    }

    if (eSrcType == eDstType)
    {
        CopyWordsSameType(src, nSrcPixelStride, dst, nDstPixelStride,
                          VOXAGetDataTypeSizeBytes(eSrcType), n);
        return;
    }

    CopyWordsConvertRun(src, eSrcType, nSrcPixelStride, dst, eDstType,
                        nDstPixelStride, n);
}

void QOX_STDCALL VOXACopyWords(const void *QOX_RESTRICT pSrcData,
                               VOXADataType eSrcType, int nSrcPixelStride,
                               void *QOX_RESTRICT pDstData,
                               VOXADataType eDstType, int nDstPixelStride,
                               int nWordCount)
{
    VOXACopyWords64(pSrcData, eSrcType, nSrcPixelStride, pDstData, eDstType,
                    nDstPixelStride, nWordCount);
}

int VOXACopyWordsGetSupportedLevel()
{
    return CopyWordsGetCPU().nSupportedLevel;
}

int VOXACopyWordsSetLevel(int nLevel)
{
    const int nSupported = CopyWordsGetCPU().nSupportedLevel;
    const int nOld = CopyWordsLevel();
    gnCopyWordsLevel.store(nLevel < VCWL_SCALAR    ? VCWL_SCALAR
                           : nLevel > nSupported ? nSupported
                                                 : nLevel,
                           std::memory_order_relaxed);
    return nOld;
}

/* ------------------------------------------------------------------------ */
/*      VOXACopyBits                                                        */
/* ------------------------------------------------------------------------ */

void QOX_STDCALL VOXACopyBits(const uint8_t *pabySrcData, int nSrcOffset,
                              int nSrcStep, uint8_t *pabyDstData,
                              int nDstOffset, int nDstStep, int nBitCount,
                              int nStepCount)
{
    VALIDATE_POINTER0(pabySrcData, "VOXACopyBits");

    for (int iStep = 0; iStep < nStepCount; ++iStep)
    {
        int64_t nSrc = static_cast<int64_t>(nSrcOffset) +
                       static_cast<int64_t>(iStep) * nSrcStep;
        int64_t nDst = static_cast<int64_t>(nDstOffset) +
                       static_cast<int64_t>(iStep) * nDstStep;
        for (int iBit = 0; iBit < nBitCount; ++iBit, ++nSrc, ++nDst)
        {
            const uint8_t nSrcMask = static_cast<uint8_t>(0x80 >> (nSrc & 7));
            const uint8_t nDstMask = static_cast<uint8_t>(0x80 >> (nDst & 7));
            if (pabySrcData[nSrc >> 3] & nSrcMask)
                pabyDstData[nDst >> 3] |= nDstMask;
            else
                pabyDstData[nDst >> 3] &= static_cast<uint8_t>(~nDstMask);
        }
    }
}

/* ------------------------------------------------------------------------ */
/*      VOXASwapWords                                                       */
/* ------------------------------------------------------------------------ */

void QOX_STDCALL VOXASwapWords(void *pData, int nWordSize, int nWordCount,
                               int nWordSkip)
{
    if (nWordCount > 0)
        VALIDATE_POINTER0(pData, "VOXASwapWords");

    uint8_t *p = static_cast<uint8_t *>(pData);
    switch (nWordSize)
    {
        case 2:
            for (int i = 0; i < nWordCount; ++i, p += nWordSkip)
                QOX_SWAP16PTR(p);
            break;
        case 4:
            for (int i = 0; i < nWordCount; ++i, p += nWordSkip)
                QOX_SWAP32PTR(p);
            break;
        case 8:
            for (int i = 0; i < nWordCount; ++i, p += nWordSkip)
                QOX_SWAP64PTR(p);
            break;
        default:
            break;
    }
}

void QOX_STDCALL VOXASwapWordsEx(void *pData, int nWordSize, size_t nWordCount,
                                 int nWordSkip)
{
    constexpr size_t nMaxChunk = static_cast<size_t>(1) << 30;
    uint8_t *p = static_cast<uint8_t *>(pData);
    while (nWordCount > 0)
    {
        const size_t nChunk = nWordCount < nMaxChunk ? nWordCount : nMaxChunk;
        VOXASwapWords(p, nWordSize, static_cast<int>(nChunk), nWordSkip);
        if (p != nullptr)
            p += static_cast<ptrdiff_t>(nWordSkip) *
                 static_cast<ptrdiff_t>(nChunk);
        nWordCount -= nChunk;
    }
}

/* ------------------------------------------------------------------------ */
/*      VOXABufferHasOnlyNoData                                             */
/* ------------------------------------------------------------------------ */

namespace
{

bool BufferIsAllZeroBytes(const uint8_t *p, size_t nBytes)
{
    size_t i = 0;
    /* Up to the first 8-byte boundary, then 8 bytes at a time. */
    while (i < nBytes && (reinterpret_cast<uintptr_t>(p + i) & 7) != 0)
    {
        if (p[i] != 0)
            return false;
        ++i;
    }
    for (; i + 8 <= nBytes; i += 8)
    {
        uint64_t v;
        memcpy(&v, p + i, 8);
        if (v != 0)
            return false;
    }
    for (; i < nBytes; ++i)
    {
        if (p[i] != 0)
            return false;
    }
    return true;
}

template <class T, class Eq>
bool BufferHasOnlyValue(const T *pBuffer, size_t nWidth, size_t nHeight,
                        size_t nLineStride, size_t nComponents, Eq isNoData)
{
    if (nWidth == 0 || nHeight == 0)
        return true;
    const size_t nLineSamples = nLineStride * nComponents;
    /* Five samples per component first: the corners and the centre catch
     * most non-empty blocks before the full scan. */
    const size_t aPixels[5][2] = {{0, 0},
                                  {nWidth - 1, 0},
                                  {(nWidth - 1) / 2, (nHeight - 1) / 2},
                                  {0, nHeight - 1},
                                  {nWidth - 1, nHeight - 1}};
    for (size_t iComp = 0; iComp < nComponents; ++iComp)
    {
        for (const auto &px : aPixels)
        {
            if (!isNoData(pBuffer[px[1] * nLineSamples + px[0] * nComponents +
                                  iComp]))
                return false;
        }
    }
    for (size_t iY = 0; iY < nHeight; ++iY)
    {
        const T *pLine = pBuffer + iY * nLineSamples;
        for (size_t i = 0; i < nWidth * nComponents; ++i)
        {
            if (!isNoData(pLine[i]))
                return false;
        }
    }
    return true;
}

template <class T>
bool BufferHasOnlyIntValue(const void *pBuffer, double dfNoData,
                           size_t nWidth, size_t nHeight, size_t nLineStride,
                           size_t nComponents)
{
    /* For 64-bit types the upper limit is exclusive: 2^63 and 2^64 (the
     * maxima as doubles) are not values of them, and converting them would
     * be undefined. NaN is no integer value either. */
    constexpr double dfMin =
        static_cast<double>(std::numeric_limits<T>::min());
    constexpr double dfMax =
        static_cast<double>(std::numeric_limits<T>::max());
    if (std::isnan(dfNoData) || dfNoData < dfMin || dfNoData > dfMax ||
        (sizeof(T) == 8 && dfNoData == dfMax))
        return false;
    const T nNoData = static_cast<T>(dfNoData);
    return BufferHasOnlyValue(static_cast<const T *>(pBuffer), nWidth,
                              nHeight, nLineStride, nComponents,
                              [nNoData](T v) { return v == nNoData; });
}

template <class T>
bool BufferHasOnlyFloatValue(const void *pBuffer, T fNoData, size_t nWidth,
                             size_t nHeight, size_t nLineStride,
                             size_t nComponents)
{
    const T *p = static_cast<const T *>(pBuffer);
    if (std::isnan(fNoData))
        return BufferHasOnlyValue(p, nWidth, nHeight, nLineStride, nComponents,
                                  [](T v) { return std::isnan(v); });
    return BufferHasOnlyValue(p, nWidth, nHeight, nLineStride, nComponents,
                              [fNoData](T v) { return v == fNoData; });
}

}  // namespace

bool VOXABufferHasOnlyNoData(const void *pBuffer, double dfNoDataValue,
                             size_t nWidth, size_t nHeight, size_t nLineStride,
                             size_t nComponents, int nBitsPerSample,
                             VOXABufferSampleFormat nSampleFormat)
{
    if (dfNoDataValue == 0.0 && nWidth == nLineStride)
    {
        const size_t nBytes =
            (nWidth * nHeight * nComponents * static_cast<size_t>(nBitsPerSample) +
             7) /
            8;
        return BufferIsAllZeroBytes(static_cast<const uint8_t *>(pBuffer),
                                    nBytes);
    }

    const bool bSigned = nSampleFormat == VBSF_SIGNED_INT;
    if (nSampleFormat == VBSF_FLOATING_POINT)
    {
        if (nBitsPerSample == 32)
        {
            if (!std::isnan(dfNoDataValue) && !std::isinf(dfNoDataValue) &&
                (dfNoDataValue > FLT_MAX || dfNoDataValue < -FLT_MAX))
                return false;
            return BufferHasOnlyFloatValue<float>(
                pBuffer, static_cast<float>(dfNoDataValue), nWidth, nHeight,
                nLineStride, nComponents);
        }
        if (nBitsPerSample == 64)
            return BufferHasOnlyFloatValue<double>(pBuffer, dfNoDataValue,
                                                   nWidth, nHeight,
                                                   nLineStride, nComponents);
        return false;
    }

    switch (nBitsPerSample)
    {
        case 8:
            return bSigned ? BufferHasOnlyIntValue<int8_t>(
                                 pBuffer, dfNoDataValue, nWidth, nHeight,
                                 nLineStride, nComponents)
                           : BufferHasOnlyIntValue<uint8_t>(
                                 pBuffer, dfNoDataValue, nWidth, nHeight,
                                 nLineStride, nComponents);
        case 16:
            return bSigned ? BufferHasOnlyIntValue<int16_t>(
                                 pBuffer, dfNoDataValue, nWidth, nHeight,
                                 nLineStride, nComponents)
                           : BufferHasOnlyIntValue<uint16_t>(
                                 pBuffer, dfNoDataValue, nWidth, nHeight,
                                 nLineStride, nComponents);
        case 32:
            return bSigned ? BufferHasOnlyIntValue<int32_t>(
                                 pBuffer, dfNoDataValue, nWidth, nHeight,
                                 nLineStride, nComponents)
                           : BufferHasOnlyIntValue<uint32_t>(
                                 pBuffer, dfNoDataValue, nWidth, nHeight,
                                 nLineStride, nComponents);
        case 64:
            return bSigned ? BufferHasOnlyIntValue<int64_t>(
                                 pBuffer, dfNoDataValue, nWidth, nHeight,
                                 nLineStride, nComponents)
                           : BufferHasOnlyIntValue<uint64_t>(
                                 pBuffer, dfNoDataValue, nWidth, nHeight,
                                 nLineStride, nComponents);
        default:
            return false;
    }
}
