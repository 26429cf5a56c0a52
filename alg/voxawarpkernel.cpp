/*
 * voxawarpkernel.cpp: the warp kernel: scales, filter radii and the choice
 * of row worker; the thread runner over the global worker pool; the
 * general and real row workers with their pixel access; the interpolating
 * samplers and the aggregate worker.
 */
#include "voxa_warp_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_multiproc.h"
#include "qox_string.h"
#include "qox_worker_thread_pool.h"
#include "voxa_priv.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <type_traits>
#include <vector>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__) &&       \
    (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VWK_HAVE_AVX2_TARGET 1
#define VWK_AVX2_FUNC __attribute__((target("avx2")))
#endif

/* ======================================================================== */
/*      Weight functions and their tables                                  */
/* ======================================================================== */

double VWKBilinearWeight(double dfX)
{
    /* 1 - |x| up to 1, else 0 (NaN too), written so that it compiles
     * without a branch: the filtered samplers call it for every tap, and
     * which taps fall outside changes from pixel to pixel. */
    const double dfW = 1.0 - std::fabs(dfX);
    return dfW > 0.0 ? dfW : 0.0;
}

double VWKCubicWeight(double dfX)
{
    const double dfAbs = std::fabs(dfX);
    const double dfX2 = dfX * dfX;
    if (dfAbs <= 1.0)
        return dfX2 * (1.5 * dfAbs - 2.5) + 1.0;
    if (dfAbs <= 2.0)
        return dfX2 * (2.5 - 0.5 * dfAbs) - 4.0 * dfAbs + 2.0;
    return 0.0;
}

double VWKBSplineWeight(double dfX)
{
    const double xp2 = dfX + 2.0;
    const double xp1 = dfX + 1.0;
    const double xm1 = dfX - 1.0;
    if (xp2 <= 0.0)
        return 0.0;
    double dfVal = xp2 * xp2 * xp2;
    if (xp1 > 0.0)
        dfVal -= 4.0 * xp1 * xp1 * xp1;
    if (dfX > 0.0)
        dfVal += 6.0 * dfX * dfX * dfX;
    if (xm1 > 0.0)
        dfVal -= 4.0 * xm1 * xm1 * xm1;
    return dfVal;
}

double VWKLanczosWeight(double dfX)
{
    if (dfX == 0.0)
        return 1.0;
    const double dfPIX = M_PI * dfX;
    const double dfPIX3 = dfPIX / 3.0;
    return std::sin(dfPIX) * std::sin(dfPIX3) / (dfPIX * dfPIX3);
}

namespace
{
template <double (*W)(double)> double VWKWeight4(double *padf)
{
    double dfSum = 0;
    for (int i = 0; i < 4; ++i)
    {
        padf[i] = W(padf[i]);
        dfSum += padf[i];
    }
    return dfSum;
}
}  // namespace

VWKFilterFuncType VWKFilterFunc(VOXAWarpResampling eResampleAlg)
{
    switch (static_cast<int>(eResampleAlg))
    {
        case VRA_Bilinear:
            return VWKBilinearWeight;
        case VRA_Cubic:
            return VWKCubicWeight;
        case VRA_CubicSpline:
            return VWKBSplineWeight;
        case VRA_Lanczos:
            return VWKLanczosWeight;
        default:
            return nullptr;
    }
}

VWKFilterFunc4ValuesType VWKFilterFunc4Values(VOXAWarpResampling eResample)
{
    switch (static_cast<int>(eResample))
    {
        case VRA_Bilinear:
            return VWKWeight4<VWKBilinearWeight>;
        case VRA_Cubic:
            return VWKWeight4<VWKCubicWeight>;
        case VRA_CubicSpline:
            return VWKWeight4<VWKBSplineWeight>;
        case VRA_Lanczos:
            return VWKWeight4<VWKLanczosWeight>;
        default:
            return nullptr;
    }
}

int VWKFilterRadius(VOXAWarpResampling eResampleAlg)
{
    switch (static_cast<int>(eResampleAlg))
    {
        case VRA_Bilinear:
            return 1;
        case VRA_Cubic:
        case VRA_CubicSpline:
            return 2;
        case VRA_Lanczos:
            return 3;
        default:
            return 0;
    }
}

/* ======================================================================== */
/*      Pixel access                                                       */
/* ======================================================================== */

namespace
{

/* Reads sample i of a band's buffer as real and imaginary parts; false for
 * a type the warper does not handle. */
inline bool VWKReadSample(VOXADataType eType, const uint8_t *pabyData,
                          int64_t i, double *pdfReal, double *pdfImag)
{
    switch (eType)
    {
        case VDT_Byte:
            *pdfReal = pabyData[i];
            *pdfImag = 0;
            return true;
        case VDT_UInt16:
            *pdfReal = reinterpret_cast<const uint16_t *>(pabyData)[i];
            *pdfImag = 0;
            return true;
        case VDT_Int16:
            *pdfReal = reinterpret_cast<const int16_t *>(pabyData)[i];
            *pdfImag = 0;
            return true;
        case VDT_UInt32:
            *pdfReal = reinterpret_cast<const uint32_t *>(pabyData)[i];
            *pdfImag = 0;
            return true;
        case VDT_Int32:
            *pdfReal = reinterpret_cast<const int32_t *>(pabyData)[i];
            *pdfImag = 0;
            return true;
        case VDT_UInt64:
            *pdfReal = static_cast<double>(
                reinterpret_cast<const uint64_t *>(pabyData)[i]);
            *pdfImag = 0;
            return true;
        case VDT_Int64:
            *pdfReal = static_cast<double>(
                reinterpret_cast<const int64_t *>(pabyData)[i]);
            *pdfImag = 0;
            return true;
        case VDT_Float32:
            *pdfReal = reinterpret_cast<const float *>(pabyData)[i];
            *pdfImag = 0;
            return true;
        case VDT_Float64:
            *pdfReal = reinterpret_cast<const double *>(pabyData)[i];
            *pdfImag = 0;
            return true;
        case VDT_CInt16:
            *pdfReal = reinterpret_cast<const int16_t *>(pabyData)[2 * i];
            *pdfImag = reinterpret_cast<const int16_t *>(pabyData)[2 * i + 1];
            return true;
        case VDT_CInt32:
            *pdfReal = reinterpret_cast<const int32_t *>(pabyData)[2 * i];
            *pdfImag = reinterpret_cast<const int32_t *>(pabyData)[2 * i + 1];
            return true;
        case VDT_CFloat32:
            *pdfReal = reinterpret_cast<const float *>(pabyData)[2 * i];
            *pdfImag = reinterpret_cast<const float *>(pabyData)[2 * i + 1];
            return true;
        case VDT_CFloat64:
            *pdfReal = reinterpret_cast<const double *>(pabyData)[2 * i];
            *pdfImag = reinterpret_cast<const double *>(pabyData)[2 * i + 1];
            return true;
        default:
            return false;
    }
}

template <class T> inline T VWKClampUnsigned(double v, double dfMax)
{
    if (v < 0)
        return 0;
    if (v > dfMax)
        return std::numeric_limits<T>::max();
    return static_cast<T>(v + 0.5);
}

template <class T> inline T VWKClampSigned(double v)
{
    constexpr double dfMin = static_cast<double>(std::numeric_limits<T>::min());
    constexpr double dfMax = static_cast<double>(std::numeric_limits<T>::max());
    if (v < dfMin)
        return std::numeric_limits<T>::min();
    if (v > dfMax)
        return std::numeric_limits<T>::max();
    return static_cast<T>(std::floor(v + 0.5));
}

/* Moves an integer result off the destination nodata value. */
template <class T>
inline void VWKAvoidNoData(const VOXAWarpKernel *poWK, int iBand, T *pValue)
{
    if (poWK->padfDstNoDataReal == nullptr)
        return;
    if (static_cast<double>(*pValue) == poWK->padfDstNoDataReal[iBand])
    {
        if (*pValue == std::numeric_limits<T>::min())
            *pValue = static_cast<T>(*pValue + 1);
        else
            *pValue = static_cast<T>(*pValue - 1);
    }
}

template <class T>
inline void VWKStoreInt(VOXAWarpKernel *poWK, int iBand, int64_t iDst,
                        T value)
{
    VWKAvoidNoData(poWK, iBand, &value);
    reinterpret_cast<T *>(poWK->papabyDstImage[iBand])[iDst] = value;
}

/* Stores a (possibly complex) value by working type; false for a type the
 * warper does not handle. */
bool VWKStoreValue(VOXAWarpKernel *poWK, int iBand, int64_t iDst,
                   double dfReal, double dfImag)
{
    uint8_t *pabyDst = poWK->papabyDstImage[iBand];
    switch (poWK->eWorkingDataType)
    {
        case VDT_Byte:
            VWKStoreInt<uint8_t>(poWK, iBand, iDst,
                                 VWKClampUnsigned<uint8_t>(dfReal, 255.0));
            return true;
        case VDT_UInt16:
            VWKStoreInt<uint16_t>(poWK, iBand, iDst,
                                  VWKClampUnsigned<uint16_t>(dfReal, 65535.0));
            return true;
        case VDT_Int16:
            VWKStoreInt<int16_t>(poWK, iBand, iDst,
                                 VWKClampSigned<int16_t>(dfReal));
            return true;
        case VDT_UInt32:
            VWKStoreInt<uint32_t>(
                poWK, iBand, iDst,
                VWKClampUnsigned<uint32_t>(dfReal, 4294967295.0));
            return true;
        case VDT_Int32:
            VWKStoreInt<int32_t>(poWK, iBand, iDst,
                                 VWKClampSigned<int32_t>(dfReal));
            return true;
        case VDT_UInt64:
        {
            uint64_t v;
            if (dfReal < 0)
                v = 0;
            else if (dfReal >= 18446744073709551616.0)
                v = std::numeric_limits<uint64_t>::max();
            else
                v = static_cast<uint64_t>(dfReal + 0.5);
            VWKStoreInt<uint64_t>(poWK, iBand, iDst, v);
            return true;
        }
        case VDT_Int64:
        {
            int64_t v;
            if (dfReal < -9223372036854775808.0)
                v = std::numeric_limits<int64_t>::min();
            else if (dfReal >= 9223372036854775808.0)
                v = std::numeric_limits<int64_t>::max();
            else
                v = static_cast<int64_t>(std::floor(dfReal + 0.5));
            VWKStoreInt<int64_t>(poWK, iBand, iDst, v);
            return true;
        }
        case VDT_Float32:
            reinterpret_cast<float *>(pabyDst)[iDst] =
                static_cast<float>(dfReal);
            return true;
        case VDT_Float64:
            reinterpret_cast<double *>(pabyDst)[iDst] = dfReal;
            return true;
        case VDT_CInt16:
            reinterpret_cast<int16_t *>(pabyDst)[2 * iDst] =
                VWKClampSigned<int16_t>(dfReal);
            reinterpret_cast<int16_t *>(pabyDst)[2 * iDst + 1] =
                VWKClampSigned<int16_t>(dfImag);
            return true;
        case VDT_CInt32:
            reinterpret_cast<int32_t *>(pabyDst)[2 * iDst] =
                VWKClampSigned<int32_t>(dfReal);
            reinterpret_cast<int32_t *>(pabyDst)[2 * iDst + 1] =
                VWKClampSigned<int32_t>(dfImag);
            return true;
        case VDT_CFloat32:
            reinterpret_cast<float *>(pabyDst)[2 * iDst] =
                static_cast<float>(dfReal);
            reinterpret_cast<float *>(pabyDst)[2 * iDst + 1] =
                static_cast<float>(dfImag);
            return true;
        case VDT_CFloat64:
            reinterpret_cast<double *>(pabyDst)[2 * iDst] = dfReal;
            reinterpret_cast<double *>(pabyDst)[2 * iDst + 1] = dfImag;
            return true;
        default:
            return false;
    }
}

/* Blends a partly transparent value with what the destination holds.
 * False when nothing should be written (density too small, reported as
 * success by the callers) is signalled through *pbSkip. */
bool VWKBlend(const VOXAWarpKernel *poWK, int iBand, int64_t iDst,
              double dfDensity, double *pdfReal, double *pdfImag, bool *pbSkip)
{
    *pbSkip = false;
    if (dfDensity >= 0.9999)
        return true;
    if (dfDensity < 0.0001)
    {
        *pbSkip = true;
        return true;
    }
    double dfDstDensity = 1.0;
    if (poWK->pafDstDensity != nullptr)
        dfDstDensity = poWK->pafDstDensity[iDst];
    else if (poWK->panDstValid != nullptr)
        dfDstDensity = VWKTestBit(poWK->panDstValid, iDst) ? 1.0 : 0.0;
    double dfDstReal = 0;
    double dfDstImag = 0;
    if (!VWKReadSample(poWK->eWorkingDataType, poWK->papabyDstImage[iBand],
                       iDst, &dfDstReal, &dfDstImag))
        return false;
    const double dfInfluence = (1.0 - dfDensity) * dfDstDensity;
    *pdfReal = (*pdfReal * dfDensity + dfDstReal * dfInfluence) /
               (dfDensity + dfInfluence);
    *pdfImag = (*pdfImag * dfDensity + dfDstImag * dfInfluence) /
               (dfDensity + dfInfluence);
    return true;
}

}  // namespace

bool VWKGetPixelValue(const VOXAWarpKernel *poWK, int iBand,
                      int64_t iSrcOffset, double *pdfDensity,
                      double *pdfReal, double *pdfImag)
{
    if (poWK->papanBandSrcValid != nullptr &&
        poWK->papanBandSrcValid[iBand] != nullptr &&
        !VWKTestBit(poWK->papanBandSrcValid[iBand], iSrcOffset))
    {
        *pdfDensity = 0.0;
        return false;
    }
    if (!VWKReadSample(poWK->eWorkingDataType, poWK->papabySrcImage[iBand],
                       iSrcOffset, pdfReal, pdfImag))
    {
        *pdfDensity = 0.0;
        return false;
    }
    *pdfDensity = poWK->pafUnifiedSrcDensity != nullptr
                      ? poWK->pafUnifiedSrcDensity[iSrcOffset]
                      : 1.0;
    return *pdfDensity != 0.0;
}

bool VWKGetPixelRow(const VOXAWarpKernel *poWK, int iBand, int64_t iSrcOffset,
                    int nHalfSrcLen, double *padfDensity, double *padfReal,
                    double *padfImag)
{
    const int nSrcLen = nHalfSrcLen * 2;
    bool bHasValid = false;
    if (padfDensity != nullptr)
    {
        for (int i = 0; i < nSrcLen; ++i)
            padfDensity[i] = 1.0;
    }
    if (poWK->panUnifiedSrcValid != nullptr)
    {
        for (int i = 0; i < nSrcLen; ++i)
        {
            if (VWKTestBit(poWK->panUnifiedSrcValid, iSrcOffset + i))
                bHasValid = true;
            else if (padfDensity != nullptr)
                padfDensity[i] = 0.0;
        }
        if (!bHasValid)
            return false;
    }
    if (poWK->papanBandSrcValid != nullptr &&
        poWK->papanBandSrcValid[iBand] != nullptr)
    {
        bHasValid = false;
        for (int i = 0; i < nSrcLen; ++i)
        {
            if (VWKTestBit(poWK->papanBandSrcValid[iBand], iSrcOffset + i))
                bHasValid = true;
            else if (padfDensity != nullptr)
                padfDensity[i] = 0.0;
        }
        if (!bHasValid)
            return false;
    }
    if (nSrcLen <= 0)
        return false;

    const uint8_t *pabySrc = poWK->papabySrcImage[iBand];
    const bool bComplex = VOXADataTypeIsComplex(poWK->eWorkingDataType) != 0;
    double dfDummy = 0;
    for (int i = 0; i < nSrcLen; ++i)
    {
        if (!VWKReadSample(poWK->eWorkingDataType, pabySrc, iSrcOffset + i,
                           padfReal + i, bComplex ? padfImag + i : &dfDummy))
        {
            if (padfDensity != nullptr)
                for (int j = 0; j < nSrcLen; ++j)
                    padfDensity[j] = 0.0;
            return false;
        }
    }

    if (padfDensity == nullptr)
        return true;

    bHasValid = false;
    if (poWK->pafUnifiedSrcDensity != nullptr)
    {
        for (int i = 0; i < nSrcLen; ++i)
        {
            if (padfDensity[i] > VWK_SRC_DENSITY_THRESHOLD)
            {
                padfDensity[i] = poWK->pafUnifiedSrcDensity[iSrcOffset + i];
                if (padfDensity[i] > VWK_SRC_DENSITY_THRESHOLD)
                    bHasValid = true;
            }
        }
    }
    else
    {
        for (int i = 0; i < nSrcLen; ++i)
        {
            if (padfDensity[i] > VWK_SRC_DENSITY_THRESHOLD)
            {
                padfDensity[i] = 1.0;
                bHasValid = true;
            }
        }
    }
    return bHasValid;
}

bool VWKSetPixelValue(VOXAWarpKernel *poWK, int iBand, int64_t iDstOffset,
                      double dfDensity, double dfReal, double dfImag)
{
    bool bSkip = false;
    if (!VWKBlend(poWK, iBand, iDstOffset, dfDensity, &dfReal, &dfImag,
                  &bSkip))
        return false;
    if (bSkip)
        return true;
    return VWKStoreValue(poWK, iBand, iDstOffset, dfReal, dfImag);
}

bool VWKSetPixelValueReal(VOXAWarpKernel *poWK, int iBand, int64_t iDstOffset,
                          double dfDensity, double dfReal)
{
    if (VOXADataTypeIsComplex(poWK->eWorkingDataType))
        return false;
    return VWKSetPixelValue(poWK, iBand, iDstOffset, dfDensity, dfReal, 0.0);
}

/* ======================================================================== */
/*      Samplers                                                           */
/* ======================================================================== */

bool VWKBilinearSample(const VOXAWarpKernel *poWK, int iBand, double dfSrcX,
                       double dfSrcY, double *pdfDensity, double *pdfReal,
                       double *pdfImag)
{
    int iSrcX = static_cast<int>(std::floor(dfSrcX - 0.5));
    int iSrcY = static_cast<int>(std::floor(dfSrcY - 0.5));
    double dfRatioX = 1.5 - (dfSrcX - iSrcX);
    double dfRatioY = 1.5 - (dfSrcY - iSrcY);
    if (iSrcX == -1)
    {
        iSrcX = 0;
        dfRatioX = 1;
    }
    if (iSrcY == -1)
    {
        iSrcY = 0;
        dfRatioY = 1;
    }
    const int nXSize = poWK->nSrcXSize;
    const int64_t iSrcOffset = iSrcX + static_cast<int64_t>(iSrcY) * nXSize;
    const int64_t nTotal = static_cast<int64_t>(nXSize) * poWK->nSrcYSize;
    /* At the last pixel of a row that ends the window (or the row before),
     * read the pair one pixel earlier so that no read passes the end. */
    const bool bShifted =
        nTotal == iSrcOffset + 1 || nTotal == iSrcOffset + nXSize + 1;
    const int iShift = bShifted ? -1 : 0;
    const int iFirst = bShifted ? 1 : 0;

    double dfAccWeight = 0, dfAccDensity = 0, dfAccReal = 0, dfAccImag = 0;
    double adfDensity[2] = {0, 0}, adfReal[2] = {0, 0}, adfImag[2] = {0, 0};

    auto Accumulate = [&](double dfRowWeight)
    {
        if (iSrcX >= 0 && iSrcX < nXSize &&
            adfDensity[iFirst] > VWK_SRC_DENSITY_THRESHOLD)
        {
            const double w = dfRatioX * dfRowWeight;
            dfAccWeight += w;
            dfAccDensity += w * adfDensity[iFirst];
            dfAccReal += w * adfReal[iFirst];
            dfAccImag += w * adfImag[iFirst];
        }
        if (!bShifted && iSrcX + 1 >= 0 && iSrcX + 1 < nXSize &&
            adfDensity[1] > VWK_SRC_DENSITY_THRESHOLD)
        {
            const double w = (1.0 - dfRatioX) * dfRowWeight;
            dfAccWeight += w;
            dfAccDensity += w * adfDensity[1];
            dfAccReal += w * adfReal[1];
            dfAccImag += w * adfImag[1];
        }
    };

    if (iSrcY >= 0 && iSrcY < poWK->nSrcYSize && iSrcOffset >= 0 &&
        iSrcOffset < nTotal &&
        VWKGetPixelRow(poWK, iBand, iSrcOffset + iShift, 1, adfDensity,
                       adfReal, adfImag))
    {
        Accumulate(dfRatioY);
    }
    if (iSrcY + 1 >= 0 && iSrcY + 1 < poWK->nSrcYSize &&
        iSrcOffset + nXSize >= 0 && iSrcOffset + nXSize < nTotal &&
        VWKGetPixelRow(poWK, iBand, iSrcOffset + nXSize + iShift, 1,
                       adfDensity, adfReal, adfImag))
    {
        Accumulate(1.0 - dfRatioY);
    }

    if (dfAccWeight < 0.00001)
    {
        *pdfDensity = 0.0;
        *pdfReal = 0.0;
        *pdfImag = 0.0;
        return false;
    }
    if (dfAccWeight == 1.0)
    {
        *pdfDensity = dfAccDensity;
        *pdfReal = dfAccReal;
        *pdfImag = dfAccImag;
    }
    else
    {
        *pdfDensity = dfAccDensity / dfAccWeight;
        *pdfReal = dfAccReal / dfAccWeight;
        *pdfImag = dfAccImag / dfAccWeight;
    }
    return true;
}

namespace
{
inline void VWKCubicWeights(double dx, double *w)
{
    const double dfHalfX = 0.5 * dx;
    w[0] = ((2.0 - dx) * dx - 1.0) * dfHalfX;
    w[1] = dfHalfX * dx * (3.0 * dx - 5.0) + 1.0;
    w[2] = ((4.0 - 3.0 * dx) * dx + 1.0) * dfHalfX;
    w[3] = (dx - 1.0) * dx * dfHalfX;
}
}  // namespace

bool VWKCubicSample(const VOXAWarpKernel *poWK, int iBand, double dfSrcX,
                    double dfSrcY, double *pdfDensity, double *pdfReal,
                    double *pdfImag)
{
    const int iSrcX = static_cast<int>(dfSrcX - 0.5);
    const int iSrcY = static_cast<int>(dfSrcY - 0.5);
    if (iSrcX < 1 || iSrcX + 2 >= poWK->nSrcXSize || iSrcY < 1 ||
        iSrcY + 2 >= poWK->nSrcYSize)
        return VWKBilinearSample(poWK, iBand, dfSrcX, dfSrcY, pdfDensity,
                                 pdfReal, pdfImag);
    double wx[4], wy[4];
    VWKCubicWeights(dfSrcX - 0.5 - iSrcX, wx);
    VWKCubicWeights(dfSrcY - 0.5 - iSrcY, wy);

    double adfRowDensity[4], adfRowReal[4], adfRowImag[4];
    double adfDensity[4], adfReal[4], adfImag[4] = {0, 0, 0, 0};
    for (int i = -1; i < 3; ++i)
    {
        const int64_t iOffset =
            iSrcX - 1 + static_cast<int64_t>(iSrcY + i) * poWK->nSrcXSize;
        if (!VWKGetPixelRow(poWK, iBand, iOffset, 2, adfDensity, adfReal,
                            adfImag) ||
            adfDensity[0] < VWK_SRC_DENSITY_THRESHOLD ||
            adfDensity[1] < VWK_SRC_DENSITY_THRESHOLD ||
            adfDensity[2] < VWK_SRC_DENSITY_THRESHOLD ||
            adfDensity[3] < VWK_SRC_DENSITY_THRESHOLD)
        {
            return VWKBilinearSample(poWK, iBand, dfSrcX, dfSrcY, pdfDensity,
                                     pdfReal, pdfImag);
        }
        adfRowDensity[i + 1] = wx[0] * adfDensity[0] + wx[1] * adfDensity[1] +
                               wx[2] * adfDensity[2] + wx[3] * adfDensity[3];
        adfRowReal[i + 1] = wx[0] * adfReal[0] + wx[1] * adfReal[1] +
                            wx[2] * adfReal[2] + wx[3] * adfReal[3];
        adfRowImag[i + 1] = wx[0] * adfImag[0] + wx[1] * adfImag[1] +
                            wx[2] * adfImag[2] + wx[3] * adfImag[3];
    }
    *pdfDensity = wy[0] * adfRowDensity[0] + wy[1] * adfRowDensity[1] +
                  wy[2] * adfRowDensity[2] + wy[3] * adfRowDensity[3];
    *pdfReal = wy[0] * adfRowReal[0] + wy[1] * adfRowReal[1] +
               wy[2] * adfRowReal[2] + wy[3] * adfRowReal[3];
    *pdfImag = wy[0] * adfRowImag[0] + wy[1] * adfRowImag[1] +
               wy[2] * adfRowImag[2] + wy[3] * adfRowImag[3];
    return true;
}

bool VWKCubicSampleReal(const VOXAWarpKernel *poWK, int iBand, double dfSrcX,
                        double dfSrcY, double *pdfDensity, double *pdfReal)
{
    double dfImag = 0;
    return VWKCubicSample(poWK, iBand, dfSrcX, dfSrcY, pdfDensity, pdfReal,
                          &dfImag);
}

struct VWKResampleWork
{
    bool bLanczos = false;
    std::vector<double> adfWeightsX{};
    std::vector<bool> abWeightsXComputed{};
    std::vector<double> adfWeightsY{};
    int iLastSrcX = -10;
    int iLastSrcY = -10;
    double dfLastDeltaX = -10.0;
    double dfLastDeltaY = -10.0;
    std::vector<double> adfRowDensity{};
    std::vector<double> adfRowReal{};
    std::vector<double> adfRowImag{};
};

VWKResampleWork *VWKCreateResampleWork(const VOXAWarpKernel *poWK)
{
    auto psWork = new VWKResampleWork();
    const size_t nXN = 2 * static_cast<size_t>(poWK->nXRadius) + 2;
    const size_t nYN = 2 * static_cast<size_t>(poWK->nYRadius) + 2;
    psWork->adfWeightsX.assign(nXN, 0.0);
    psWork->abWeightsXComputed.assign(nXN, false);
    psWork->adfWeightsY.assign(nYN, 0.0);
    if (poWK->pafUnifiedSrcDensity != nullptr ||
        poWK->panUnifiedSrcValid != nullptr ||
        poWK->papanBandSrcValid != nullptr)
        psWork->adfRowDensity.assign(nXN, 0.0);
    psWork->adfRowReal.assign(nXN, 0.0);
    psWork->adfRowImag.assign(nXN, 0.0);
    if (poWK->eResample == VRA_Lanczos)
    {
        psWork->bLanczos = true;
        if (poWK->dfXScale < 1.0)
        {
            for (int k = poWK->nFiltInitX; k <= poWK->nXRadius; ++k)
            {
                const double d = k * poWK->dfXScale;
                if (d >= -3.0 && d <= 3.0)
                    psWork->adfWeightsX[k - poWK->nFiltInitX] =
                        VWKLanczosWeight(d);
            }
        }
        if (poWK->dfYScale < 1.0)
        {
            for (int k = poWK->nFiltInitY; k <= poWK->nYRadius; ++k)
            {
                const double d = k * poWK->dfYScale;
                if (d >= -3.0 && d <= 3.0)
                    psWork->adfWeightsY[k - poWK->nFiltInitY] =
                        VWKLanczosWeight(d);
            }
        }
    }
    return psWork;
}

void VWKFreeResampleWork(VWKResampleWork *psWork)
{
    delete psWork;
}

namespace
{

bool VWKFilterSample(const VOXAWarpKernel *poWK, int iBand, double dfSrcX,
                     double dfSrcY, double *pdfDensity, double *pdfReal,
                     double *pdfImag, VWKResampleWork *psWork)
{
    const VWKFilterFuncType pfnW = VWKFilterFunc(poWK->eResample);
    if (pfnW == nullptr)
    {
        *pdfDensity = 0.0;
        return false;
    }
    const int iSrcX = static_cast<int>(std::floor(dfSrcX - 0.5));
    const int iSrcY = static_cast<int>(std::floor(dfSrcY - 0.5));
    const double dfDeltaX = dfSrcX - 0.5 - iSrcX;
    const double dfDeltaY = dfSrcY - 0.5 - iSrcY;
    std::fill(psWork->abWeightsXComputed.begin(),
              psWork->abWeightsXComputed.end(), false);

    int jMin = poWK->nFiltInitY;
    int jMax = poWK->nYRadius;
    if (iSrcY + jMin < 0)
        jMin = -iSrcY;
    if (iSrcY + jMax >= poWK->nSrcYSize)
        jMax = poWK->nSrcYSize - iSrcY - 1;
    int iMin = poWK->nFiltInitX;
    int iMax = poWK->nXRadius;
    if (iSrcX + iMin < 0)
        iMin = -iSrcX;
    if (iSrcX + iMax >= poWK->nSrcXSize)
        iMax = poWK->nSrcXSize - iSrcX - 1;

    double *padfRowDensity = psWork->adfRowDensity.empty()
                                 ? nullptr
                                 : psWork->adfRowDensity.data();
    double *padfRowReal = psWork->adfRowReal.data();
    double *padfRowImag = psWork->adfRowImag.data();
    double *padfWeightsX = psWork->adfWeightsX.data();

    double dfAccWeight = 0, dfAccReal = 0, dfAccImag = 0, dfAccDensity = 0;
    const double dfXScale = poWK->dfXScale;
    const double dfYScale = poWK->dfYScale;
    for (int j = jMin; j <= jMax; ++j)
    {
        const int64_t iRowOffset =
            static_cast<int64_t>(iSrcY + j) * poWK->nSrcXSize + iSrcX + iMin;
        if (!VWKGetPixelRow(poWK, iBand, iRowOffset, (iMax - iMin + 2) / 2,
                            padfRowDensity, padfRowReal, padfRowImag))
            continue;
        const double dfWeightY = dfYScale < 1.0
                                     ? pfnW((j - dfDeltaY) * dfYScale)
                                     : pfnW(j - dfDeltaY);
        double dfRowWeight = 0, dfRowReal = 0, dfRowImag = 0,
               dfRowDensity = 0;
        for (int i = iMin; i <= iMax; ++i)
        {
            const int k = i - iMin;
            if (padfRowDensity != nullptr &&
                padfRowDensity[k] < VWK_SRC_DENSITY_THRESHOLD)
                continue;
            if (!psWork->abWeightsXComputed[k])
            {
                padfWeightsX[k] = dfXScale < 1.0
                                      ? pfnW((i - dfDeltaX) * dfXScale)
                                      : pfnW(i - dfDeltaX);
                psWork->abWeightsXComputed[k] = true;
            }
            const double w = padfWeightsX[k];
            dfRowWeight += w;
            dfRowReal += w * padfRowReal[k];
            dfRowImag += w * padfRowImag[k];
            if (padfRowDensity != nullptr)
                dfRowDensity += w * padfRowDensity[k];
        }
        dfAccWeight += dfRowWeight * dfWeightY;
        dfAccReal += dfRowReal * dfWeightY;
        dfAccImag += dfRowImag * dfWeightY;
        dfAccDensity += dfRowDensity * dfWeightY;
    }

    if (dfAccWeight < 1e-6 ||
        (padfRowDensity != nullptr && dfAccDensity < 1e-6))
    {
        *pdfDensity = 0.0;
        return false;
    }
    if (dfAccWeight < 0.99999 || dfAccWeight > 1.00001)
    {
        dfAccReal /= dfAccWeight;
        dfAccImag /= dfAccWeight;
        dfAccDensity /= dfAccWeight;
    }
    *pdfReal = dfAccReal;
    *pdfImag = dfAccImag;
    *pdfDensity = padfRowDensity != nullptr ? dfAccDensity : 1.0;
    return true;
}

/* Lanczos weights for one new fractional offset: one sine and one square
 * root for the whole window. */
void VWKLanczosWeights(double dfDelta, int nMin, int nMax, int nFiltInit,
                       double *padfWeights)
{
    const double s = std::sin(-M_PI * dfDelta / 3.0);
    const double c = std::sqrt(1.0 - s * s);
    const double t = (3.0 - 4.0 * s * s) * s * 0.3039635509270133;
    const double adfN[3] = {t * s,
                            -0.5 * t * s - 0.8660254037844386 * t * c,
                            0.8660254037844386 * t * c - 0.5 * t * s};
    for (int k = nMin; k <= nMax; ++k)
    {
        const double d = k - dfDelta;
        padfWeights[k - nFiltInit] =
            d == 0.0 ? 1.0 : adfN[((k + 3) % 3 + 3) % 3] / (d * d);
    }
}

bool VWKLanczosSample(const VOXAWarpKernel *poWK, int iBand, double dfSrcX,
                      double dfSrcY, double *pdfDensity, double *pdfReal,
                      double *pdfImag, VWKResampleWork *psWork)
{
    const int iSrcX = static_cast<int>(std::floor(dfSrcX - 0.5));
    const int iSrcY = static_cast<int>(std::floor(dfSrcY - 0.5));
    const double dfXScale = poWK->dfXScale;
    const double dfYScale = poWK->dfYScale;

    int iMin = iSrcX + poWK->nFiltInitX < 0 ? -iSrcX : poWK->nFiltInitX;
    int iMax = iSrcX + poWK->nXRadius < poWK->nSrcXSize
                   ? poWK->nXRadius
                   : poWK->nSrcXSize - iSrcX - 1;
    if (dfXScale < 1.0)
    {
        while (iMin * dfXScale < -3.0)
            ++iMin;
        while (iMax * dfXScale > 3.0)
            --iMax;
    }
    else
    {
        const double dfDeltaX = dfSrcX - 0.5 - iSrcX;
        while (iMin - dfDeltaX < -3.0)
            ++iMin;
        while (iMax - dfDeltaX > 3.0)
            --iMax;
        if (iSrcX != psWork->iLastSrcX || dfDeltaX != psWork->dfLastDeltaX)
        {
            VWKLanczosWeights(dfDeltaX, iMin, iMax, poWK->nFiltInitX,
                              psWork->adfWeightsX.data());
            psWork->iLastSrcX = iSrcX;
            psWork->dfLastDeltaX = dfDeltaX;
        }
    }

    int jMin = iSrcY + poWK->nFiltInitY < 0 ? -iSrcY : poWK->nFiltInitY;
    int jMax = iSrcY + poWK->nYRadius < poWK->nSrcYSize
                   ? poWK->nYRadius
                   : poWK->nSrcYSize - iSrcY - 1;
    if (dfYScale < 1.0)
    {
        while (jMin * dfYScale < -3.0)
            ++jMin;
        while (jMax * dfYScale > 3.0)
            --jMax;
    }
    else
    {
        const double dfDeltaY = dfSrcY - 0.5 - iSrcY;
        while (jMin - dfDeltaY < -3.0)
            ++jMin;
        while (jMax - dfDeltaY > 3.0)
            --jMax;
        if (iSrcY != psWork->iLastSrcY || dfDeltaY != psWork->dfLastDeltaY)
        {
            VWKLanczosWeights(dfDeltaY, jMin, jMax, poWK->nFiltInitY,
                              psWork->adfWeightsY.data());
            psWork->iLastSrcY = iSrcY;
            psWork->dfLastDeltaY = dfDeltaY;
        }
    }

    const double *padfWX = psWork->adfWeightsX.data();
    const double *padfWY = psWork->adfWeightsY.data();
    double *padfRowDensity = psWork->adfRowDensity.empty()
                                 ? nullptr
                                 : psWork->adfRowDensity.data();
    double *padfRowReal = psWork->adfRowReal.data();
    double *padfRowImag = psWork->adfRowImag.data();
    const bool bComplex = VOXADataTypeIsComplex(poWK->eWorkingDataType) != 0;

    double dfAccWeight = 0, dfAccReal = 0, dfAccImag = 0, dfAccDensity = 0;
    int nValid = 0;
    if (padfRowDensity == nullptr)
    {
        double dfSumX = 0, dfSumY = 0;
        for (int i = iMin; i <= iMax; ++i)
            dfSumX += padfWX[i - poWK->nFiltInitX];
        for (int j = jMin; j <= jMax; ++j)
            dfSumY += padfWY[j - poWK->nFiltInitY];
        dfAccWeight = dfSumX * dfSumY;
    }

    for (int j = jMin; j <= jMax; ++j)
    {
        const int64_t iRowOffset =
            static_cast<int64_t>(iSrcY + j) * poWK->nSrcXSize + iSrcX + iMin;
        if (!VWKGetPixelRow(poWK, iBand, iRowOffset, (iMax - iMin + 2) / 2,
                            padfRowDensity, padfRowReal, padfRowImag))
            continue;
        const double dfWeightY = padfWY[j - poWK->nFiltInitY];
        if (padfRowDensity == nullptr)
        {
            double dfRowReal = 0, dfRowImag = 0;
            for (int i = iMin; i <= iMax; ++i)
            {
                dfRowReal +=
                    padfWX[i - poWK->nFiltInitX] * padfRowReal[i - iMin];
                if (bComplex)
                    dfRowImag +=
                        padfWX[i - poWK->nFiltInitX] * padfRowImag[i - iMin];
            }
            dfAccReal += dfWeightY * dfRowReal;
            if (bComplex)
                dfAccImag += dfWeightY * dfRowImag;
        }
        else
        {
            for (int i = iMin; i <= iMax; ++i)
            {
                const double dfD = padfRowDensity[i - iMin];
                if (dfD < VWK_SRC_DENSITY_THRESHOLD)
                    continue;
                const double w = dfWeightY * padfWX[i - poWK->nFiltInitX];
                dfAccWeight += w;
                dfAccReal += w * padfRowReal[i - iMin];
                dfAccImag += w * padfRowImag[i - iMin];
                dfAccDensity += w * dfD;
                ++nValid;
            }
        }
    }

    if (dfAccWeight < 1e-6 ||
        (padfRowDensity != nullptr &&
         (dfAccDensity < 1e-6 ||
          nValid < ((jMax - jMin + 1) * (iMax - iMin + 1)) / 2)))
    {
        *pdfDensity = 0.0;
        return false;
    }
    if (dfAccWeight < 0.99999 || dfAccWeight > 1.00001)
    {
        const double dfInv = 1.0 / dfAccWeight;
        dfAccReal *= dfInv;
        dfAccImag *= dfInv;
        dfAccDensity *= dfInv;
    }
    *pdfReal = dfAccReal;
    *pdfImag = dfAccImag;
    *pdfDensity = padfRowDensity != nullptr ? dfAccDensity : 1.0;
    return true;
}

}  // namespace

bool VWKResample(const VOXAWarpKernel *poWK, int iBand, double dfSrcX,
                 double dfSrcY, double *pdfDensity, double *pdfReal,
                 double *pdfImag, VWKResampleWork *psWork)
{
    if (psWork->bLanczos)
        return VWKLanczosSample(poWK, iBand, dfSrcX, dfSrcY, pdfDensity,
                                pdfReal, pdfImag, psWork);
    return VWKFilterSample(poWK, iBand, dfSrcX, dfSrcY, pdfDensity, pdfReal,
                           pdfImag, psWork);
}

/* ======================================================================== */
/*      Shared row helpers                                                 */
/* ======================================================================== */

namespace
{
/* Set once the first NaN coordinate was reported; never cleared. */
std::atomic<bool> gbVWKNaNReported{false};
}  // namespace

namespace
{
/* The body of VWKCheckAndComputeSrcOffsets, inlined into the row loops of
 * the fast paths (a call per pixel costs as much as the test). */
inline bool VWKCheckSrcOffsetsInline(const VOXAWarpKernel *poWK,
                                     const int *pabSuccess, int iDstX,
                                     const double *padfX, const double *padfY,
                                     int64_t &iSrcOffset)
{
    if (!pabSuccess[iDstX])
        return false;
    if (std::isnan(padfX[iDstX]) || std::isnan(padfY[iDstX]))
    {
        if (!gbVWKNaNReported.exchange(true, std::memory_order_relaxed))
        {
            QOXDebug("WARP",
                     "VWKCheckAndComputeSrcOffsets(): "
                     "NaN coordinate found on point %d.",
                     iDstX);
        }
        return false;
    }
    if (padfX[iDstX] < poWK->nSrcXOff || padfY[iDstX] < poWK->nSrcYOff)
        return false;
    const double dfX = padfX[iDstX] + 1e-10;
    const double dfY = padfY[iDstX] + 1e-10;
    if (dfX > poWK->nSrcXOff + poWK->nSrcXSize ||
        dfY > poWK->nSrcYOff + poWK->nSrcYSize)
        return false;
    int iSrcX = static_cast<int>(dfX) - poWK->nSrcXOff;
    int iSrcY = static_cast<int>(dfY) - poWK->nSrcYOff;
    if (iSrcX == poWK->nSrcXSize)
        iSrcX--;
    if (iSrcY == poWK->nSrcYSize)
        iSrcY--;
    iSrcOffset = iSrcX + static_cast<int64_t>(iSrcY) * poWK->nSrcXSize;
    return true;
}
}  // namespace

bool VWKCheckAndComputeSrcOffsets(const VOXAWarpKernel *poWK,
                                  const int *pabSuccess, int iDstX,
                                  const double *padfX, const double *padfY,
                                  int64_t &iSrcOffset)
{
    return VWKCheckSrcOffsetsInline(poWK, pabSuccess, iDstX, padfX, padfY,
                                    iSrcOffset);
}

void VWKOverlayDensity(VOXAWarpKernel *poWK, int64_t iDstOffset,
                       double dfDensity)
{
    if (dfDensity < 0.0001 || poWK->pafDstDensity == nullptr)
        return;
    poWK->pafDstDensity[iDstOffset] = static_cast<float>(
        1.0 - (1.0 - dfDensity) *
                  (1.0 - static_cast<double>(poWK->pafDstDensity[iDstOffset])));
}

void VWKRoundSourceCoords(int nDstXSize, double *padfX, double *padfY,
                          double *padfZ, int *pabSuccess,
                          double dfSrcCoordPrecision, double dfErrorThreshold,
                          VOXATransformerFunc pfnTransformer,
                          void *pTransformerArg, double dfDstXOff,
                          double dfDstY)
{
    double dfPct = 0.8;
    if (dfErrorThreshold > 0 &&
        dfSrcCoordPrecision / dfErrorThreshold >= 10.0)
        dfPct = 1.0 - 2 * 1.0 / (dfSrcCoordPrecision / dfErrorThreshold);
    const double dfLimit = dfPct * 0.5 * dfSrcCoordPrecision;
    auto Round = [dfSrcCoordPrecision](double v)
    { return std::floor(v / dfSrcCoordPrecision + 0.5) * dfSrcCoordPrecision; };
    for (int i = 0; i < nDstXSize; ++i)
    {
        const double dfXBefore = padfX[i];
        const double dfYBefore = padfY[i];
        padfX[i] = Round(padfX[i]);
        padfY[i] = Round(padfY[i]);
        if (std::fabs(padfX[i] - dfXBefore) > dfLimit ||
            std::fabs(padfY[i] - dfYBefore) > dfLimit)
        {
            padfX[i] = i + dfDstXOff;
            padfY[i] = dfDstY;
            padfZ[i] = 0;
            pfnTransformer(pTransformerArg, TRUE, 1, padfX + i, padfY + i,
                           padfZ + i, pabSuccess + i);
            padfX[i] = Round(padfX[i]);
            padfY[i] = Round(padfY[i]);
        }
    }
}

/* ======================================================================== */
/*      General and real row workers                                       */
/* ======================================================================== */

namespace
{

/* What every row worker of the general kind sets up once per job. */
struct VWKRowBuffers
{
    std::vector<double> adfX{}, adfY{}, adfZ{}, adfXCentre{};
    std::vector<int> abSuccess{};
    double dfSrcCoordPrecision = 0;
    double dfErrorThreshold = 0;

    explicit VWKRowBuffers(const VOXAWarpKernel *poWK)
    {
        const size_t n = static_cast<size_t>(std::max(poWK->nDstXSize, 0));
        adfX.resize(n);
        adfY.resize(n);
        adfZ.resize(n);
        adfXCentre.resize(n);
        abSuccess.resize(n);
        for (size_t i = 0; i < n; ++i)
            adfXCentre[i] = i + 0.5 + poWK->nDstXOff;
        dfSrcCoordPrecision = QOXAtof(QSLFetchNameValueDef(
            poWK->papszWarpOptions, "SRC_COORD_PRECISION", "0"));
        dfErrorThreshold = QOXAtof(QSLFetchNameValueDef(
            poWK->papszWarpOptions, "ERROR_THRESHOLD", "0"));
    }

    /* Transforms the pixel centres of one destination row. */
    void TransformRow(const VOXAWarpKernel *poWK, void *pTransformerArg,
                      int iDstY)
    {
        const int n = poWK->nDstXSize;
        if (n <= 0)
            return;
        memcpy(adfX.data(), adfXCentre.data(), sizeof(double) * n);
        const double dfY = iDstY + 0.5 + poWK->nDstYOff;
        std::fill(adfY.begin(), adfY.end(), dfY);
        std::fill(adfZ.begin(), adfZ.end(), 0.0);
        poWK->pfnTransformer(pTransformerArg, TRUE, n, adfX.data(),
                             adfY.data(), adfZ.data(), abSuccess.data());
        if (dfSrcCoordPrecision > 0)
            VWKRoundSourceCoords(n, adfX.data(), adfY.data(), adfZ.data(),
                                 abSuccess.data(), dfSrcCoordPrecision,
                                 dfErrorThreshold, poWK->pfnTransformer,
                                 pTransformerArg, poWK->nDstXOff + 0.5, dfY);
    }
};

template <bool bReal> void VWKGeneralOrRealCase(VWKJob *psJob)
{
    VOXAWarpKernel *poWK = psJob->poWK;
    const int nDstXSize = poWK->nDstXSize;
    VWKRowBuffers oRow(poWK);
    const bool b4Sample = poWK->dfXScale >= 0.95 && poWK->dfYScale >= 0.95;
    std::unique_ptr<VWKResampleWork, void (*)(VWKResampleWork *)> poWork(
        poWK->eResample != VRA_NearestNeighbour ? VWKCreateResampleWork(poWK)
                                                : nullptr,
        VWKFreeResampleWork);
    const bool bNearest = poWK->eResample == VRA_NearestNeighbour ||
                          poWK->nSrcXSize == 1 || poWK->nSrcYSize == 1;
    const bool bOnlyUnifiedDensity = poWK->panUnifiedSrcValid == nullptr &&
                                     poWK->papanBandSrcValid == nullptr &&
                                     poWK->pafUnifiedSrcDensity != nullptr;

    for (int iDstY = psJob->iYMin; iDstY < psJob->iYMax; ++iDstY)
    {
        oRow.TransformRow(poWK, psJob->pTransformerArg, iDstY);
        for (int iDstX = 0; iDstX < nDstXSize; ++iDstX)
        {
            int64_t iSrcOffset = 0;
            if (!VWKCheckSrcOffsetsInline(poWK, oRow.abSuccess.data(), iDstX,
                                          oRow.adfX.data(), oRow.adfY.data(),
                                          iSrcOffset))
                continue;
            double dfDensity = 1.0;
            if (poWK->pafUnifiedSrcDensity != nullptr)
            {
                dfDensity = poWK->pafUnifiedSrcDensity[iSrcOffset];
                if (dfDensity < VWK_SRC_DENSITY_THRESHOLD)
                    continue;
            }
            if (poWK->panUnifiedSrcValid != nullptr &&
                !VWKTestBit(poWK->panUnifiedSrcValid, iSrcOffset))
                continue;

            const int64_t iDstOffset =
                iDstX + static_cast<int64_t>(iDstY) * nDstXSize;
            const double dfSrcX = oRow.adfX[iDstX] - poWK->nSrcXOff;
            const double dfSrcY = oRow.adfY[iDstX] - poWK->nSrcYOff;
            bool bHasWritten = false;
            for (int iBand = 0; iBand < poWK->nBands; ++iBand)
            {
                double dfBandDensity = 0, dfReal = 0, dfImag = 0;
                if (bNearest)
                {
                    if (bReal)
                    {
                        if (poWK->papanBandSrcValid != nullptr &&
                            poWK->papanBandSrcValid[iBand] != nullptr &&
                            !VWKTestBit(poWK->papanBandSrcValid[iBand],
                                        iSrcOffset))
                            continue;
                        if (!VWKReadSample(poWK->eWorkingDataType,
                                           poWK->papabySrcImage[iBand],
                                           iSrcOffset, &dfReal, &dfImag))
                            continue;
                        dfBandDensity =
                            poWK->pafUnifiedSrcDensity != nullptr
                                ? poWK->pafUnifiedSrcDensity[iSrcOffset]
                                : 1.0;
                    }
                    else
                    {
                        VWKGetPixelValue(poWK, iBand, iSrcOffset,
                                         &dfBandDensity, &dfReal, &dfImag);
                    }
                }
                else if (poWK->eResample == VRA_Bilinear && b4Sample)
                {
                    VWKBilinearSample(poWK, iBand, dfSrcX, dfSrcY,
                                      &dfBandDensity, &dfReal, &dfImag);
                }
                else if (poWK->eResample == VRA_Cubic && b4Sample)
                {
                    if (bReal && bOnlyUnifiedDensity)
                        VWKCubicSampleReal(poWK, iBand, dfSrcX, dfSrcY,
                                           &dfBandDensity, &dfReal);
                    else
                        VWKCubicSample(poWK, iBand, dfSrcX, dfSrcY,
                                       &dfBandDensity, &dfReal, &dfImag);
                }
                else if (poWK->eResample >= VRA_Bilinear &&
                         poWK->eResample <= VRA_Lanczos)
                {
                    VWKResample(poWK, iBand, dfSrcX, dfSrcY, &dfBandDensity,
                                &dfReal, &dfImag, poWork.get());
                }
                else
                {
                    /* No weight function for this method: nothing to
                     * sample. */
                    continue;
                }
                if (dfBandDensity < VWK_BAND_DENSITY_THRESHOLD)
                    continue;
                if (poWK->bApplyVerticalShift)
                {
                    if (!std::isfinite(oRow.adfZ[iDstX]))
                        continue;
                    dfReal = dfReal * poWK->dfMultFactorVerticalShift -
                             oRow.adfZ[iDstX];
                }
                if (bReal)
                    VWKSetPixelValueReal(poWK, iBand, iDstOffset,
                                         dfBandDensity, dfReal);
                else
                    VWKSetPixelValue(poWK, iBand, iDstOffset, dfBandDensity,
                                     dfReal, dfImag);
                bHasWritten = true;
            }
            if (!bHasWritten)
                continue;
            VWKOverlayDensity(poWK, iDstOffset, dfDensity);
            if (poWK->panDstValid != nullptr)
                VWKSetBit(poWK->panDstValid, iDstOffset);
        }
        if (psJob->pfnProgress != nullptr && psJob->pfnProgress(psJob))
            break;
    }
}

/* ---- Real working types without source masks ----
 * Nearest neighbour and the four-sample bilinear formula, built once per
 * pixel type. They give exactly the values of the general route for the
 * same pixels (same operations in the same order), without the per-pixel
 * type and mask tests. */

template <class T> inline T VWKRoundToType(double v);
template <> inline uint8_t VWKRoundToType<uint8_t>(double v)
{
    return VWKClampUnsigned<uint8_t>(v, 255.0);
}
template <> inline uint16_t VWKRoundToType<uint16_t>(double v)
{
    return VWKClampUnsigned<uint16_t>(v, 65535.0);
}
template <> inline int16_t VWKRoundToType<int16_t>(double v)
{
    return VWKClampSigned<int16_t>(v);
}
template <> inline uint32_t VWKRoundToType<uint32_t>(double v)
{
    return VWKClampUnsigned<uint32_t>(v, 4294967295.0);
}
template <> inline int32_t VWKRoundToType<int32_t>(double v)
{
    return VWKClampSigned<int32_t>(v);
}
template <> inline float VWKRoundToType<float>(double v)
{
    return static_cast<float>(v);
}
template <> inline double VWKRoundToType<double>(double v)
{
    return v;
}

template <class T>
inline void VWKStoreRealT(VOXAWarpKernel *poWK, int iBand, int64_t iDst,
                          double v)
{
    T t = VWKRoundToType<T>(v);
    if (std::numeric_limits<T>::is_integer)
        VWKAvoidNoData(poWK, iBand, &t);
    reinterpret_cast<T *>(poWK->papabyDstImage[iBand])[iDst] = t;
}

template <class T>
inline bool VWKBilinearNoMask(const T *pSrc, int nXSize, int nYSize,
                              double dfSrcX, double dfSrcY, double *pdfValue)
{
    int iSrcX = static_cast<int>(std::floor(dfSrcX - 0.5));
    int iSrcY = static_cast<int>(std::floor(dfSrcY - 0.5));
    double dfRatioX = 1.5 - (dfSrcX - iSrcX);
    double dfRatioY = 1.5 - (dfSrcY - iSrcY);
    if (iSrcX == -1)
    {
        iSrcX = 0;
        dfRatioX = 1;
    }
    if (iSrcY == -1)
    {
        iSrcY = 0;
        dfRatioY = 1;
    }
    const int64_t iSrcOffset = iSrcX + static_cast<int64_t>(iSrcY) * nXSize;
    const int64_t nTotal = static_cast<int64_t>(nXSize) * nYSize;
    const bool bShifted =
        nTotal == iSrcOffset + 1 || nTotal == iSrcOffset + nXSize + 1;
    double dfAccWeight = 0, dfAccReal = 0;
    auto Accumulate = [&](int64_t iOffset, double dfRowWeight)
    {
        if (iSrcX >= 0 && iSrcX < nXSize)
        {
            const double w = dfRatioX * dfRowWeight;
            dfAccWeight += w;
            dfAccReal += w * static_cast<double>(pSrc[iOffset]);
        }
        if (!bShifted && iSrcX + 1 >= 0 && iSrcX + 1 < nXSize)
        {
            const double w = (1.0 - dfRatioX) * dfRowWeight;
            dfAccWeight += w;
            dfAccReal += w * static_cast<double>(pSrc[iOffset + 1]);
        }
    };
    if (iSrcY >= 0 && iSrcY < nYSize && iSrcOffset >= 0 &&
        iSrcOffset < nTotal)
        Accumulate(iSrcOffset, dfRatioY);
    if (iSrcY + 1 >= 0 && iSrcY + 1 < nYSize && iSrcOffset + nXSize >= 0 &&
        iSrcOffset + nXSize < nTotal)
        Accumulate(iSrcOffset + nXSize, 1.0 - dfRatioY);
    if (dfAccWeight < 0.00001)
        return false;
    *pdfValue = dfAccWeight == 1.0 ? dfAccReal : dfAccReal / dfAccWeight;
    return true;
}

/* The separable filtered sample of VWKFilterSample without any mask, with
 * the weight function inlined. */
/* Vertical weights of the last sample, reused while the source row and
 * its fractional offset repeat (as along a row of most warps). */
struct VWKRowWeightCache
{
    int iSrcY = INT_MIN;
    double dfDeltaY = -10.0;
    int jMin = 0;
    int jMax = -1;
    std::vector<double> adfWeightsY{};
};

template <class T, double (*W)(double)>
inline bool VWKFilterNoMask(const VOXAWarpKernel *poWK, const T *pSrc,
                            double dfSrcX, double dfSrcY, double *padfWeightsX,
                            VWKRowWeightCache &oCache, double *pdfValue)
{
    const int iSrcX = static_cast<int>(std::floor(dfSrcX - 0.5));
    const int iSrcY = static_cast<int>(std::floor(dfSrcY - 0.5));
    const double dfDeltaX = dfSrcX - 0.5 - iSrcX;
    const double dfDeltaY = dfSrcY - 0.5 - iSrcY;
    int jMin = poWK->nFiltInitY;
    int jMax = poWK->nYRadius;
    if (iSrcY + jMin < 0)
        jMin = -iSrcY;
    if (iSrcY + jMax >= poWK->nSrcYSize)
        jMax = poWK->nSrcYSize - iSrcY - 1;
    int iMin = poWK->nFiltInitX;
    int iMax = poWK->nXRadius;
    if (iSrcX + iMin < 0)
        iMin = -iSrcX;
    if (iSrcX + iMax >= poWK->nSrcXSize)
        iMax = poWK->nSrcXSize - iSrcX - 1;
    const double dfXScale = poWK->dfXScale;
    const double dfYScale = poWK->dfYScale;
    /* Integer samples are finite: terms of weight 0 add nothing and can be
     * left out. Floating samples keep them (0 x NaN must stay NaN). */
    constexpr bool bSkipZeros = std::numeric_limits<T>::is_integer;
    int iFirst = iMin, iLast = iMax;
    for (int i = iMin; i <= iMax; ++i)
        padfWeightsX[i - iMin] =
            dfXScale < 1.0 ? W((i - dfDeltaX) * dfXScale) : W(i - dfDeltaX);
    if (bSkipZeros)
    {
        while (iFirst <= iLast && padfWeightsX[iFirst - iMin] == 0.0)
            ++iFirst;
        while (iLast >= iFirst && padfWeightsX[iLast - iMin] == 0.0)
            --iLast;
    }
    if (iSrcY != oCache.iSrcY || dfDeltaY != oCache.dfDeltaY ||
        jMin != oCache.jMin || jMax != oCache.jMax)
    {
        oCache.iSrcY = iSrcY;
        oCache.dfDeltaY = dfDeltaY;
        oCache.jMin = jMin;
        oCache.jMax = jMax;
        oCache.adfWeightsY.resize(
            static_cast<size_t>(std::max(0, jMax - jMin + 1)));
        for (int j = jMin; j <= jMax; ++j)
            oCache.adfWeightsY[j - jMin] = dfYScale < 1.0
                                               ? W((j - dfDeltaY) * dfYScale)
                                               : W(j - dfDeltaY);
    }
    double dfAccWeight = 0, dfAccReal = 0;
    for (int j = jMin; j <= jMax; ++j)
    {
        const double dfWeightY = oCache.adfWeightsY[j - jMin];
        if (bSkipZeros && dfWeightY == 0.0)
            continue;
        const T *pRow =
            pSrc + static_cast<int64_t>(iSrcY + j) * poWK->nSrcXSize + iSrcX;
        double dfRowWeight = 0, dfRowReal = 0;
        for (int i = iFirst; i <= iLast; ++i)
        {
            const double w = padfWeightsX[i - iMin];
            dfRowWeight += w;
            dfRowReal += w * static_cast<double>(pRow[i]);
        }
        dfAccWeight += dfRowWeight * dfWeightY;
        dfAccReal += dfRowReal * dfWeightY;
    }
    if (dfAccWeight < 1e-6)
        return false;
    if (dfAccWeight < 0.99999 || dfAccWeight > 1.00001)
        dfAccReal /= dfAccWeight;
    *pdfValue = dfAccReal;
    return true;
}

/* MODE: 0 nearest, 1 four-sample bilinear, 2 filtered with W. */
template <class T, int MODE, double (*W)(double)>
void VWKRealNoSrcMask(VWKJob *psJob)
{
    VOXAWarpKernel *poWK = psJob->poWK;
    const int nDstXSize = poWK->nDstXSize;
    VWKRowBuffers oRow(poWK);
    std::vector<double> adfWeightsX(2 * static_cast<size_t>(poWK->nXRadius) +
                                    2);
    VWKRowWeightCache oRowWeights;
    for (int iDstY = psJob->iYMin; iDstY < psJob->iYMax; ++iDstY)
    {
        oRow.TransformRow(poWK, psJob->pTransformerArg, iDstY);
        for (int iDstX = 0; iDstX < nDstXSize; ++iDstX)
        {
            int64_t iSrcOffset = 0;
            if (!VWKCheckSrcOffsetsInline(poWK, oRow.abSuccess.data(), iDstX,
                                          oRow.adfX.data(), oRow.adfY.data(),
                                          iSrcOffset))
                continue;
            const int64_t iDstOffset =
                iDstX + static_cast<int64_t>(iDstY) * nDstXSize;
            bool bHasWritten = false;
            for (int iBand = 0; iBand < poWK->nBands; ++iBand)
            {
                const T *pSrc =
                    reinterpret_cast<const T *>(poWK->papabySrcImage[iBand]);
                double dfValue;
                if (MODE == 1)
                {
                    if (!VWKBilinearNoMask(pSrc, poWK->nSrcXSize,
                                           poWK->nSrcYSize,
                                           oRow.adfX[iDstX] - poWK->nSrcXOff,
                                           oRow.adfY[iDstX] - poWK->nSrcYOff,
                                           &dfValue))
                        continue;
                }
                else if (MODE == 2)
                {
                    if (!VWKFilterNoMask<T, W>(
                            poWK, pSrc, oRow.adfX[iDstX] - poWK->nSrcXOff,
                            oRow.adfY[iDstX] - poWK->nSrcYOff,
                            adfWeightsX.data(), oRowWeights, &dfValue))
                        continue;
                }
                else
                {
                    dfValue = static_cast<double>(pSrc[iSrcOffset]);
                }
                if (poWK->bApplyVerticalShift)
                {
                    if (!std::isfinite(oRow.adfZ[iDstX]))
                        continue;
                    dfValue = dfValue * poWK->dfMultFactorVerticalShift -
                              oRow.adfZ[iDstX];
                }
                VWKStoreRealT<T>(poWK, iBand, iDstOffset, dfValue);
                bHasWritten = true;
            }
            if (!bHasWritten)
                continue;
            VWKOverlayDensity(poWK, iDstOffset, 1.0);
            if (poWK->panDstValid != nullptr)
                VWKSetBit(poWK->panDstValid, iDstOffset);
        }
        if (psJob->pfnProgress != nullptr && psJob->pfnProgress(psJob))
            break;
    }
}

template <int MODE, double (*W)(double)>
bool VWKRealNoSrcMaskDispatch(VWKJob *psJob)
{
    switch (psJob->poWK->eWorkingDataType)
    {
        case VDT_Byte:
            VWKRealNoSrcMask<uint8_t, MODE, W>(psJob);
            return true;
        case VDT_UInt16:
            VWKRealNoSrcMask<uint16_t, MODE, W>(psJob);
            return true;
        case VDT_Int16:
            VWKRealNoSrcMask<int16_t, MODE, W>(psJob);
            return true;
        case VDT_UInt32:
            VWKRealNoSrcMask<uint32_t, MODE, W>(psJob);
            return true;
        case VDT_Int32:
            VWKRealNoSrcMask<int32_t, MODE, W>(psJob);
            return true;
        case VDT_Float32:
            VWKRealNoSrcMask<float, MODE, W>(psJob);
            return true;
        case VDT_Float64:
            VWKRealNoSrcMask<double, MODE, W>(psJob);
            return true;
        default:
            return false;
    }
}

}  // namespace

void VWKGeneralCaseThread(void *pData)
{
    VWKGeneralOrRealCase<false>(static_cast<VWKJob *>(pData));
}

void VWKRealCaseThread(void *pData)
{
    VWKJob *psJob = static_cast<VWKJob *>(pData);
    const VOXAWarpKernel *poWK = psJob->poWK;
    if (poWK->papanBandSrcValid == nullptr &&
        poWK->panUnifiedSrcValid == nullptr &&
        poWK->pafUnifiedSrcDensity == nullptr)
    {
        const bool bNearest = poWK->eResample == VRA_NearestNeighbour ||
                              poWK->nSrcXSize == 1 || poWK->nSrcYSize == 1;
        const bool b4Sample = poWK->dfXScale >= 0.95 && poWK->dfYScale >= 0.95;
        if (bNearest)
        {
            if (VWKRealNoSrcMaskDispatch<0, VWKBilinearWeight>(psJob))
                return;
        }
        else if (poWK->eResample == VRA_Bilinear)
        {
            if (b4Sample
                    ? VWKRealNoSrcMaskDispatch<1, VWKBilinearWeight>(psJob)
                    : VWKRealNoSrcMaskDispatch<2, VWKBilinearWeight>(psJob))
                return;
        }
        else if (poWK->eResample == VRA_Cubic && !b4Sample)
        {
            if (VWKRealNoSrcMaskDispatch<2, VWKCubicWeight>(psJob))
                return;
        }
        else if (poWK->eResample == VRA_CubicSpline)
        {
            if (VWKRealNoSrcMaskDispatch<2, VWKBSplineWeight>(psJob))
                return;
        }
    }
    VWKGeneralOrRealCase<true>(psJob);
}

/* ======================================================================== */
/*      Aggregate row worker                                               */
/* ======================================================================== */

void VWKAverageOrModeThread(void *pData)
{
    VWKJob *psJob = static_cast<VWKJob *>(pData);
    VOXAWarpKernel *poWK = psJob->poWK;
    const VOXADataType eType = poWK->eWorkingDataType;
    const bool bComplex = VOXADataTypeIsComplex(eType) != 0;

    int nAlgo = 0;
    float fQuantile = 0.0f;
    switch (static_cast<int>(poWK->eResample))
    {
        case VRA_Average:
            nAlgo = 1;
            break;
        case VRA_Mode:
            nAlgo = (eType == VDT_Byte || eType == VDT_UInt16 ||
                     eType == VDT_Int16)
                        ? 3
                        : 2;
            break;
        case VRA_Max:
            nAlgo = 4;
            break;
        case VRA_Min:
            nAlgo = 5;
            break;
        case VRA_Med:
            nAlgo = 6;
            fQuantile = 0.5f;
            break;
        case VRA_Q1:
            nAlgo = 6;
            fQuantile = 0.25f;
            break;
        case VRA_Q3:
            nAlgo = 6;
            fQuantile = 0.75f;
            break;
        case VRA_Sum:
            nAlgo = 7;
            break;
        case VRA_RMS:
            nAlgo = 8;
            break;
        default:
            QOXDebug("VOXA", "VOXAWarpKernel():VWKAverageOrModeThread() "
                             "ERROR, illegal resample");
            return;
    }

    struct FreeDeleter
    {
        void operator()(void *p) const
        {
            VUQFree(p);
        }
    };
    std::unique_ptr<int, FreeDeleter> panHist;
    std::unique_ptr<float, FreeDeleter> pafVals;
    std::unique_ptr<int, FreeDeleter> panCounts;
    int nBins = 0;
    int nBinsOffset = 0;
    if (nAlgo == 3)
    {
        nBins = eType == VDT_Byte ? 256 : 65536;
        nBinsOffset = eType == VDT_Int16 ? 32768 : 0;
        panHist.reset(static_cast<int *>(
            VUQ_MALLOC_VERBOSE(static_cast<size_t>(nBins) * sizeof(int))));
        if (!panHist)
            return;
    }
    else if (nAlgo == 2 && poWK->nSrcXSize > 0 && poWK->nSrcYSize > 0)
    {
        pafVals.reset(static_cast<float *>(VUQ_MALLOC3_VERBOSE(
            poWK->nSrcXSize, poWK->nSrcYSize, sizeof(float))));
        panCounts.reset(static_cast<int *>(VUQ_MALLOC3_VERBOSE(
            poWK->nSrcXSize, poWK->nSrcYSize, sizeof(int))));
        if (!pafVals || !panCounts)
            return;
    }
    QOXDebug("VOXA", "VOXAWarpKernel():VWKAverageOrModeThread() using algo %d",
             nAlgo);

    const int nDstXSize = poWK->nDstXSize;
    const size_t n = static_cast<size_t>(std::max(nDstXSize, 0));
    std::vector<double> adfX(n), adfY(n), adfZ(n), adfX2(n), adfY2(n),
        adfZ2(n);
    std::vector<int> abSuccess(n), abSuccess2(n);
    const double dfSrcCoordPrecision = QOXAtof(QSLFetchNameValueDef(
        poWK->papszWarpOptions, "SRC_COORD_PRECISION", "0"));
    const double dfErrorThreshold = QOXAtof(
        QSLFetchNameValueDef(poWK->papszWarpOptions, "ERROR_THRESHOLD", "0"));
    std::vector<double> adfQuantileValues;

    for (int iDstY = psJob->iYMin; iDstY < psJob->iYMax; ++iDstY)
    {
        if (nDstXSize > 0)
        {
            for (int i = 0; i < nDstXSize; ++i)
            {
                adfX[i] = i + poWK->nDstXOff;
                adfY[i] = iDstY + poWK->nDstYOff;
                adfZ[i] = 0;
                adfX2[i] = i + 1 + poWK->nDstXOff;
                adfY2[i] = iDstY + 1 + poWK->nDstYOff;
                adfZ2[i] = 0;
            }
            poWK->pfnTransformer(psJob->pTransformerArg, TRUE, nDstXSize,
                                 adfX.data(), adfY.data(), adfZ.data(),
                                 abSuccess.data());
            poWK->pfnTransformer(psJob->pTransformerArg, TRUE, nDstXSize,
                                 adfX2.data(), adfY2.data(), adfZ2.data(),
                                 abSuccess2.data());
            if (dfSrcCoordPrecision > 0)
            {
                VWKRoundSourceCoords(
                    nDstXSize, adfX.data(), adfY.data(), adfZ.data(),
                    abSuccess.data(), dfSrcCoordPrecision, dfErrorThreshold,
                    poWK->pfnTransformer, psJob->pTransformerArg,
                    poWK->nDstXOff, iDstY + poWK->nDstYOff);
                VWKRoundSourceCoords(
                    nDstXSize, adfX2.data(), adfY2.data(), adfZ2.data(),
                    abSuccess2.data(), dfSrcCoordPrecision, dfErrorThreshold,
                    poWK->pfnTransformer, psJob->pTransformerArg,
                    poWK->nDstXOff + 1, iDstY + 1 + poWK->nDstYOff);
            }
        }

        for (int iDstX = 0; iDstX < nDstXSize; ++iDstX)
        {
            if (!abSuccess[iDstX] || !abSuccess2[iDstX])
                continue;
            const double x1 = adfX[iDstX], y1 = adfY[iDstX];
            const double x2 = adfX2[iDstX], y2 = adfY2[iDstX];
            auto Outside = [poWK](double x, double y)
            {
                return x < poWK->nSrcXOff - 1 ||
                       x > poWK->nSrcXOff + poWK->nSrcXSize + 1 ||
                       y < poWK->nSrcYOff - 1 ||
                       y > poWK->nSrcYOff + poWK->nSrcYSize + 1;
            };
            if (Outside(x1, y1) || Outside(x2, y2))
                continue;

            const double dfXMin = (x2 < x1 ? x2 : x1) - poWK->nSrcXOff;
            const double dfXMax = (x2 > x1 ? x2 : x1) - poWK->nSrcXOff;
            const double dfYMin = (y2 < y1 ? y2 : y1) - poWK->nSrcYOff;
            const double dfYMax = (y2 > y1 ? y2 : y1) - poWK->nSrcYOff;
            /* NaN comparisons are false: a NaN corner 2 makes the minimum
             * and maximum the corner-1 values; a NaN corner 1 gives NaN
             * bounds and so an empty range below. */
            auto ToInt = [](double v, int nDefault)
            {
                return std::isnan(v) ? nDefault : static_cast<int>(v);
            };
            int iC0 = std::max(ToInt(std::floor(dfXMin + 1e-10), 0), 0);
            int iC1 = std::min(ToInt(std::ceil(dfXMax - 1e-10), 0),
                               poWK->nSrcXSize);
            int iR0 = std::max(ToInt(std::floor(dfYMin + 1e-10), 0), 0);
            int iR1 = std::min(ToInt(std::ceil(dfYMax - 1e-10), 0),
                               poWK->nSrcYSize);
            if (std::isnan(dfXMin) || std::isnan(dfXMax))
                iC1 = iC0;
            if (std::isnan(dfYMin) || std::isnan(dfYMax))
                iR1 = iR0;
            const bool bNaN = std::isnan(dfXMin) || std::isnan(dfYMin) ||
                              std::isnan(dfXMax) || std::isnan(dfYMax);
            if (!bNaN)
            {
                if (iC0 == iC1 && iC1 < poWK->nSrcXSize)
                    iC1 = iC0 + 1;
                if (iR0 == iR1 && iR1 < poWK->nSrcYSize)
                    iR1 = iR0 + 1;
            }

            auto RowWeight = [&](int r)
            {
                if (iR1 - iR0 == 1)
                    return 1.0;
                if (r == iR0)
                    return 1.0 - (dfYMin - iR0);
                if (r == iR1 - 1)
                    return 1.0 - (iR1 - dfYMax);
                return 1.0;
            };
            auto ColWeight = [&](int c)
            {
                if (iC1 - iC0 == 1)
                    return 1.0;
                if (c == iC0)
                    return 1.0 - (dfXMin - iC0);
                if (c == iC1 - 1)
                    return 1.0 - (iC1 - dfXMax);
                return 1.0;
            };

            const int64_t iDstOffset =
                iDstX + static_cast<int64_t>(iDstY) * nDstXSize;
            bool bHasWritten = false;
            for (int iBand = 0; iBand < poWK->nBands; ++iBand)
            {
                double dfSumW = 0, dfSumV = 0, dfSumM = 0;
                int nCount = 0;
                double dfExtremum = 0;
                int nHistMaxCount = 0, nHistCandidate = 0;
                int nDistinct = 0, nModeIdx = -1, nModeCount = 0;
                adfQuantileValues.clear();
                if (nAlgo == 3)
                    memset(panHist.get(), 0, sizeof(int) * nBins);

                for (int r = iR0; r < iR1; ++r)
                {
                    const double dfWR = RowWeight(r);
                    for (int c = iC0; c < iC1; ++c)
                    {
                        const int64_t iSrc =
                            c + static_cast<int64_t>(r) * poWK->nSrcXSize;
                        if (poWK->panUnifiedSrcValid != nullptr &&
                            !VWKTestBit(poWK->panUnifiedSrcValid, iSrc))
                            continue;
                        double dfD = 0, v = 0, m = 0;
                        if (!VWKGetPixelValue(poWK, iBand, iSrc, &dfD, &v,
                                              &m) ||
                            dfD <= VWK_BAND_DENSITY_THRESHOLD)
                            continue;
                        switch (nAlgo)
                        {
                            case 1:
                            case 7:
                            case 8:
                            {
                                const double w = dfWR * ColWeight(c);
                                dfSumW += w;
                                if (nAlgo == 8)
                                {
                                    dfSumV += w * v * v;
                                    dfSumM += w * m * m;
                                }
                                else
                                {
                                    dfSumV += w * v;
                                    dfSumM += w * m;
                                }
                                break;
                            }
                            case 3:
                            {
                                const int iBin =
                                    static_cast<int>(v) + nBinsOffset;
                                if (iBin < 0 || iBin >= nBins)
                                    break;
                                const int nC = ++panHist.get()[iBin];
                                if (nC > nHistMaxCount)
                                {
                                    nHistMaxCount = nC;
                                    nHistCandidate = iBin;
                                }
                                break;
                            }
                            case 2:
                            {
                                const float fV = static_cast<float>(v);
                                int i = 0;
                                for (; i < nDistinct; ++i)
                                {
                                    if (pafVals.get()[i] == fV)
                                        break;
                                }
                                if (i == nDistinct)
                                {
                                    pafVals.get()[i] = fV;
                                    panCounts.get()[i] = 0;
                                    ++nDistinct;
                                }
                                const int nC = ++panCounts.get()[i];
                                if (nC > nModeCount)
                                {
                                    nModeCount = nC;
                                    nModeIdx = i;
                                }
                                break;
                            }
                            case 4:
                                if (nCount == 0 || v > dfExtremum)
                                    dfExtremum = v;
                                break;
                            case 5:
                                if (nCount == 0 || v < dfExtremum)
                                    dfExtremum = v;
                                break;
                            case 6:
                                adfQuantileValues.push_back(v);
                                break;
                            default:
                                break;
                        }
                        ++nCount;
                    }
                }

                bool bHasValue = false;
                double dfValue = 0, dfValueImag = 0;
                switch (nAlgo)
                {
                    case 1:
                        if (dfSumW > 0)
                        {
                            bHasValue = true;
                            dfValue = dfSumV / dfSumW;
                            if (bComplex)
                                dfValueImag = dfSumM / dfSumW;
                        }
                        break;
                    case 7:
                        if (nCount > 0)
                        {
                            bHasValue = true;
                            dfValue = dfSumV;
                            if (bComplex)
                                dfValueImag = dfSumM;
                        }
                        break;
                    case 8:
                        if (dfSumW > 0)
                        {
                            bHasValue = true;
                            dfValue = std::sqrt(dfSumV / dfSumW);
                            if (bComplex)
                                dfValueImag = std::sqrt(dfSumM / dfSumW);
                        }
                        break;
                    case 3:
                        if (nHistMaxCount > 0)
                        {
                            bHasValue = true;
                            dfValue = nHistCandidate - nBinsOffset;
                        }
                        break;
                    case 2:
                        if (nModeIdx >= 0)
                        {
                            bHasValue = true;
                            dfValue = pafVals.get()[nModeIdx];
                        }
                        break;
                    case 4:
                    case 5:
                        if (nCount > 0)
                        {
                            bHasValue = true;
                            dfValue = dfExtremum;
                        }
                        break;
                    case 6:
                        if (!adfQuantileValues.empty())
                        {
                            std::sort(adfQuantileValues.begin(),
                                      adfQuantileValues.end());
                            const float fIdx =
                                static_cast<float>(adfQuantileValues.size()) *
                                    fQuantile -
                                1.0f;
                            const int iIdx =
                                static_cast<int>(std::ceil(fIdx));
                            bHasValue = true;
                            dfValue = adfQuantileValues[static_cast<size_t>(
                                std::max(0, iIdx))];
                        }
                        break;
                    default:
                        break;
                }
                if (!bHasValue)
                    continue;
                if (poWK->bApplyVerticalShift)
                {
                    if (!std::isfinite(adfZ[iDstX]))
                        continue;
                    dfValue = dfValue * poWK->dfMultFactorVerticalShift -
                              adfZ[iDstX];
                }
                VWKSetPixelValue(poWK, iBand, iDstOffset, 1.0, dfValue,
                                 dfValueImag);
                bHasWritten = true;
            }
            if (bHasWritten)
            {
                VWKOverlayDensity(poWK, iDstOffset, 1.0);
                if (poWK->panDstValid != nullptr)
                    VWKSetBit(poWK->panDstValid, iDstOffset);
            }
        }
        if (psJob->pfnProgress != nullptr && psJob->pfnProgress(psJob))
            break;
    }
}

/* ======================================================================== */
/*      Thread data and runner                                             */
/* ======================================================================== */

namespace
{

struct VWKThreadData
{
    std::unique_ptr<QOXJobQueue> poJobQueue{};
    std::vector<VWKJob> asJobs{};
    int nMaxThreads = 0;
    int nCounter = 0;
    bool bStop = false;
    std::mutex oMutex{};
    std::condition_variable oCond{};
    bool bTransformerArgInputAssignedToThread = false;
    void *pTransformerArgInput = nullptr;
    std::map<int64_t, void *> mapThreadToTransformerArg{};
};

int VWKProgressCallingThread(VWKJob *psJob)
{
    VOXAWarpKernel *poWK = psJob->poWK;
    ++(*psJob->pnCounter);
    if (!poWK->pfnProgress(poWK->dfProgressBase +
                               poWK->dfProgressScale * *psJob->pnCounter /
                                   psJob->iYMax,
                           "", poWK->pProgress))
    {
        QOXError(QE_Failure, QOXE_Interrupted, "User terminated");
        *psJob->pbStop = true;
        return 1;
    }
    return 0;
}

int VWKProgressWorker(VWKJob *psJob)
{
    bool bStop;
    {
        std::lock_guard<std::mutex> oLock(*psJob->pMutex);
        ++(*psJob->pnCounter);
        bStop = *psJob->pbStop;
    }
    psJob->pCond->notify_one();
    return bStop ? 1 : 0;
}

void VWKJobAdapter(void *pData)
{
    VWKJob *psJob = static_cast<VWKJob *>(pData);
    VWKThreadData *psThreadData =
        static_cast<VWKThreadData *>(psJob->poWK->psThreadData);
    const int64_t nId = QOXGetPID();
    void *pTransformerArg = nullptr;
    {
        std::lock_guard<std::mutex> oLock(psThreadData->oMutex);
        auto oIter = psThreadData->mapThreadToTransformerArg.find(nId);
        if (oIter != psThreadData->mapThreadToTransformerArg.end())
        {
            pTransformerArg = oIter->second;
        }
        else if (!psThreadData->bTransformerArgInputAssignedToThread)
        {
            pTransformerArg = psThreadData->pTransformerArgInput;
            psThreadData->bTransformerArgInputAssignedToThread = true;
            psThreadData->mapThreadToTransformerArg[nId] = pTransformerArg;
        }
    }
    if (pTransformerArg == nullptr)
    {
        void *pClone =
            VOXACloneTransformer(psThreadData->pTransformerArgInput);
        {
            std::lock_guard<std::mutex> oLock(psThreadData->oMutex);
            if (pClone != nullptr)
                psThreadData->mapThreadToTransformerArg[nId] = pClone;
            else
                *psJob->pbStop = true;
        }
        if (pClone == nullptr)
        {
            /* Wake the waiting caller: this job's rows will never count. */
            psJob->pCond->notify_one();
            return;
        }
        pTransformerArg = pClone;
    }
    psJob->pTransformerArg = pTransformerArg;
    psJob->pfnFunc(psJob);
}

}  // namespace

void *VWKCreateThreadData(QSLConstList papszWarpOptions,
                          VOXATransformerFunc /* pfnTransformer */,
                          void *pTransformerArg)
{
    const char *pszThreads =
        QSLFetchNameValue(papszWarpOptions, "NUM_THREADS");
    if (pszThreads == nullptr)
        pszThreads = QOXGetConfigOption("VOXA_NUM_THREADS", "1");
    int nThreads = EQUAL(pszThreads, "ALL_CPUS") ? QOXGetNumCPUs()
                                                 : atoi(pszThreads);
    if (nThreads <= 1)
        nThreads = 0;
    nThreads = std::min(nThreads, 128);

    auto psThreadData = new VWKThreadData();
    if (nThreads == 0)
        return psThreadData;
    QOXWorkerThreadPool *poPool = VOXAGetGlobalThreadPool(nThreads);
    if (poPool == nullptr)
        return psThreadData;
    psThreadData->nMaxThreads = nThreads;
    psThreadData->asJobs.resize(nThreads);
    for (auto &sJob : psThreadData->asJobs)
    {
        sJob.pMutex = &psThreadData->oMutex;
        sJob.pCond = &psThreadData->oCond;
        sJob.pnCounter = &psThreadData->nCounter;
        sJob.pbStop = &psThreadData->bStop;
    }
    psThreadData->poJobQueue = poPool->CreateJobQueue();
    psThreadData->pTransformerArgInput = pTransformerArg;
    return psThreadData;
}

void VWKDestroyThreadData(void *pData)
{
    VWKThreadData *psThreadData = static_cast<VWKThreadData *>(pData);
    if (psThreadData == nullptr)
        return;
    if (psThreadData->poJobQueue)
    {
        /* Let every job end before the clones it may use go. */
        psThreadData->poJobQueue.reset();
        for (auto &oPair : psThreadData->mapThreadToTransformerArg)
        {
            if (oPair.second != psThreadData->pTransformerArgInput)
                VOXADestroyTransformer(oPair.second);
        }
    }
    delete psThreadData;
}

int VWKThreadDataMaxThreads(void *pData)
{
    return pData ? static_cast<VWKThreadData *>(pData)->nMaxThreads : 0;
}

namespace
{
void VWKTouchPages(uint8_t *pabyStart, size_t nBytes)
{
    constexpr size_t kPage = 4096;
    for (size_t i = 0; i < nBytes; i += kPage)
        reinterpret_cast<volatile uint8_t *>(pabyStart)[i] = 0;
}

struct VWKWorkerCall
{
    const std::function<void(int)> *pfnJob = nullptr;
    int iJob = 0;
};

void VWKRunWorkerCall(void *pData)
{
    const VWKWorkerCall *psCall = static_cast<const VWKWorkerCall *>(pData);
    (*psCall->pfnJob)(psCall->iJob);
}
}  // namespace

bool VWKRunInWorkers(void *pData, int nJobs,
                     const std::function<void(int)> &fnJob)
{
    VWKThreadData *psThreadData = static_cast<VWKThreadData *>(pData);
    if (psThreadData == nullptr || !psThreadData->poJobQueue ||
        psThreadData->nMaxThreads < 2 || nJobs < 2)
        return false;
    std::vector<VWKWorkerCall> asCalls(static_cast<size_t>(nJobs));
    for (int i = 0; i < nJobs; ++i)
    {
        asCalls[i].pfnJob = &fnJob;
        asCalls[i].iJob = i;
        if (!psThreadData->poJobQueue->SubmitJob(VWKRunWorkerCall,
                                                 &asCalls[i]))
            fnJob(i);
    }
    psThreadData->poJobQueue->WaitCompletion(0);
    return true;
}

void VWKTouchPagesInWorkers(void *pData, void *pBuffer, size_t nBytes)
{
    const int nMaxThreads = VWKThreadDataMaxThreads(pData);
    if (pBuffer == nullptr || nMaxThreads < 2)
        return;
    /* Whole 2 MB pieces, so that no huge page is split between jobs. */
    constexpr size_t kPiece = 2 * 1024 * 1024;
    const size_t nPieces = nBytes / kPiece;
    const int nJobs = static_cast<int>(
        std::min<size_t>(nPieces, static_cast<size_t>(nMaxThreads)));
    uint8_t *pabyBuffer = static_cast<uint8_t *>(pBuffer);
    VWKRunInWorkers(pData, nJobs,
                    [=](int i)
                    {
                        const size_t nFirst = nPieces * i / nJobs * kPiece;
                        const size_t nEnd =
                            i + 1 == nJobs
                                ? nBytes
                                : nPieces * (i + 1) / nJobs * kPiece;
                        VWKTouchPages(pabyBuffer + nFirst, nEnd - nFirst);
                    });
}

QOXErr VWKRunInCallingThread(VOXAWarpKernel *poWK, VWKRowWorker pfnFunc)
{
    std::mutex oMutex;
    std::condition_variable oCond;
    int nCounter = 0;
    bool bStop = false;
    VWKJob sJob;
    sJob.pMutex = &oMutex;
    sJob.pCond = &oCond;
    sJob.pnCounter = &nCounter;
    sJob.pbStop = &bStop;
    sJob.poWK = poWK;
    sJob.iYMin = 0;
    sJob.iYMax = poWK->nDstYSize;
    sJob.pfnProgress = VWKProgressCallingThread;
    sJob.pTransformerArg = poWK->pTransformerArg;
    sJob.pfnFunc = pfnFunc;
    pfnFunc(&sJob);
    return bStop ? QE_Failure : QE_None;
}

QOXErr VWKRun(VOXAWarpKernel *poWK, const char *pszFuncName,
              VWKRowWorker pfnFunc)
{
    QOXDebug("VOXA", "VOXAWarpKernel()::%s() Src=%d,%d,%dx%d Dst=%d,%d,%dx%d",
             pszFuncName, poWK->nSrcXOff, poWK->nSrcYOff, poWK->nSrcXSize,
             poWK->nSrcYSize, poWK->nDstXOff, poWK->nDstYOff, poWK->nDstXSize,
             poWK->nDstYSize);
    if (!poWK->pfnProgress(poWK->dfProgressBase, "", poWK->pProgress))
    {
        QOXError(QE_Failure, QOXE_Interrupted, "User terminated");
        return QE_Failure;
    }
    VWKThreadData *psThreadData =
        static_cast<VWKThreadData *>(poWK->psThreadData);
    if (psThreadData == nullptr || !psThreadData->poJobQueue)
        return VWKRunInCallingThread(poWK, pfnFunc);

    int nThreads = std::min(poWK->nDstYSize / 2, psThreadData->nMaxThreads);
    const int nChunkSize = atoi(
        QOXGetConfigOption("WARP_THREAD_CHUNK_SIZE", "65536"));
    if (nChunkSize > 0)
    {
        const int64_t nMax = static_cast<int64_t>(poWK->nDstXSize) *
                             poWK->nDstYSize / nChunkSize;
        if (nThreads > nMax)
            nThreads = static_cast<int>(nMax);
    }
    if (nThreads <= 0)
        nThreads = 1;
    QOXDebug("WARP", "Using %d threads", nThreads);

    const bool bProgress = poWK->pfnProgress != VOXADummyProgress;
    std::unique_lock<std::mutex> oLock(psThreadData->oMutex);
    psThreadData->nCounter = 0;
    psThreadData->bStop = false;
    for (int i = 0; i < nThreads; ++i)
    {
        VWKJob &sJob = psThreadData->asJobs[i];
        sJob.poWK = poWK;
        sJob.iYMin =
            static_cast<int>(static_cast<int64_t>(i) * poWK->nDstYSize /
                             nThreads);
        sJob.iYMax =
            static_cast<int>(static_cast<int64_t>(i + 1) * poWK->nDstYSize /
                             nThreads);
        sJob.pfnProgress = bProgress ? VWKProgressWorker : nullptr;
        sJob.pfnFunc = pfnFunc;
        psThreadData->poJobQueue->SubmitJob(VWKJobAdapter, &sJob);
    }
    if (bProgress)
    {
        while (psThreadData->nCounter < poWK->nDstYSize &&
               !psThreadData->bStop)
        {
            psThreadData->oCond.wait(oLock);
            if (!poWK->pfnProgress(poWK->dfProgressBase +
                                       poWK->dfProgressScale *
                                           psThreadData->nCounter /
                                           poWK->nDstYSize,
                                   "", poWK->pProgress))
            {
                QOXError(QE_Failure, QOXE_Interrupted, "User terminated");
                psThreadData->bStop = true;
                break;
            }
            /* A job that could not get a transformer stops the run. */
            if (psThreadData->bStop)
                break;
        }
    }
    oLock.unlock();
    psThreadData->poJobQueue->WaitCompletion(0);
    return psThreadData->bStop ? QE_Failure : QE_None;
}

/* ======================================================================== */
/*      VOXAWarpKernel                                                     */
/* ======================================================================== */

/* ======================================================================== */
/*      Fast-path samplers and row workers                                 */
/* ======================================================================== */

namespace
{
int VWKRawMethodValue(const VOXAWarpResampling &eResample)
{
    int nValue = 0;
    memcpy(&nValue, &eResample, sizeof(int));
    return nValue;
}
}  // namespace

template <class T> T VWKClampRound(double v)
{
    if (std::isnan(v))
        return 0;
    constexpr double dfMin = static_cast<double>(std::numeric_limits<T>::min());
    constexpr double dfMax = static_cast<double>(std::numeric_limits<T>::max());
    if (v < dfMin)
        return std::numeric_limits<T>::min();
    if (v > dfMax)
        return std::numeric_limits<T>::max();
    if (std::numeric_limits<T>::is_signed)
        return static_cast<T>(std::floor(v + 0.5));
    return static_cast<T>(v + 0.5);
}

template <> float VWKClampRound<float>(double v)
{
    return static_cast<float>(v);
}

namespace
{
template <class T>
inline double VWKSrcPixel(const VOXAWarpKernel *poWK, int iBand, int iX,
                          int iY)
{
    return static_cast<double>(reinterpret_cast<const T *>(
        poWK->papabySrcImage[iBand])[iX + static_cast<int64_t>(iY) *
                                              poWK->nSrcXSize]);
}

}  // namespace

/* The weights and the order of the sums are those of the general sampler
 * (VWKBilinearSample), so that both routes give the same pixels; near the
 * edges a neighbour half a pixel outside the window hands its whole weight
 * to the edge pixel. */
template <class T>
bool VWKBilinearNoMasksSample(const VOXAWarpKernel *poWK, int iBand,
                              double dfSrcX, double dfSrcY, T *pValue)
{
    int ix = static_cast<int>(std::floor(dfSrcX - 0.5));
    int iy = static_cast<int>(std::floor(dfSrcY - 0.5));
    double rx = 1.5 - (dfSrcX - ix);
    double ry = 1.5 - (dfSrcY - iy);
    const int nXSize = poWK->nSrcXSize;
    const int nYSize = poWK->nSrcYSize;
    if (ix >= 0 && ix + 1 < nXSize && iy >= 0 && iy + 1 < nYSize)
    {
        const T *pSrc =
            reinterpret_cast<const T *>(poWK->papabySrcImage[iBand]) + ix +
            static_cast<int64_t>(iy) * nXSize;
        const double w00 = rx * ry, w10 = (1.0 - rx) * ry;
        const double w01 = rx * (1.0 - ry), w11 = (1.0 - rx) * (1.0 - ry);
        double dfWeight = w00;
        double dfSum = w00 * static_cast<double>(pSrc[0]);
        dfWeight += w10;
        dfSum += w10 * static_cast<double>(pSrc[1]);
        dfWeight += w01;
        dfSum += w01 * static_cast<double>(pSrc[nXSize]);
        dfWeight += w11;
        dfSum += w11 * static_cast<double>(pSrc[nXSize + 1]);
        *pValue = VWKClampRound<T>(dfWeight == 1.0 ? dfSum
                                                   : dfSum / dfWeight);
        return true;
    }
    if (ix == -1)
    {
        ix = 0;
        rx = 1;
    }
    if (iy == -1)
    {
        iy = 0;
        ry = 1;
    }
    double dfSum = 0, dfWeight = 0;
    auto Add = [&](int iX, int iY, double w)
    {
        if (iX >= 0 && iX < nXSize && iY >= 0 && iY < nYSize)
        {
            dfWeight += w;
            dfSum += w * VWKSrcPixel<T>(poWK, iBand, iX, iY);
        }
    };
    Add(ix, iy, rx * ry);
    Add(ix + 1, iy, (1.0 - rx) * ry);
    Add(ix, iy + 1, rx * (1.0 - ry));
    Add(ix + 1, iy + 1, (1.0 - rx) * (1.0 - ry));
    if (dfWeight < 1e-5)
    {
        *pValue = 0;
        return false;
    }
    if (dfWeight != 1.0)
        dfSum /= dfWeight;
    *pValue = VWKClampRound<T>(dfSum);
    return true;
}

template <class T>
bool VWKCubicNoMasksSample(const VOXAWarpKernel *poWK, int iBand,
                           double dfSrcX, double dfSrcY, T *pValue)
{
    const int ix = static_cast<int>(std::floor(dfSrcX - 0.5));
    const int iy = static_cast<int>(std::floor(dfSrcY - 0.5));
    if (ix < 1 || ix + 2 >= poWK->nSrcXSize || iy < 1 ||
        iy + 2 >= poWK->nSrcYSize)
        return VWKBilinearNoMasksSample<T>(poWK, iBand, dfSrcX, dfSrcY,
                                           pValue);
    // Weights and sums as in the general sampler (VWKCubicSample).
    double wx[4], wy[4];
    VWKCubicWeights(dfSrcX - 0.5 - ix, wx);
    VWKCubicWeights(dfSrcY - 0.5 - iy, wy);
    double f[4];
    const T *pSrc = reinterpret_cast<const T *>(poWK->papabySrcImage[iBand]);
    for (int k = 0; k < 4; ++k)
    {
        const T *pRow =
            pSrc + (ix - 1) + static_cast<int64_t>(iy - 1 + k) * poWK->nSrcXSize;
        f[k] = wx[0] * static_cast<double>(pRow[0]) +
               wx[1] * static_cast<double>(pRow[1]) +
               wx[2] * static_cast<double>(pRow[2]) +
               wx[3] * static_cast<double>(pRow[3]);
    }
    const double v = wy[0] * f[0] + wy[1] * f[1] + wy[2] * f[2] + wy[3] * f[3];
    *pValue = VWKClampRound<T>(v);
    return true;
}

template <class T>
bool VWKCubicDensitySample(const VOXAWarpKernel *poWK, int iBand,
                           double dfSrcX, double dfSrcY, double *pdfDensity,
                           double *pdfValue)
{
    const int ix = static_cast<int>(std::floor(dfSrcX - 0.5));
    const int iy = static_cast<int>(std::floor(dfSrcY - 0.5));
    double dfImagUnused = 0;
    if (ix < 1 || ix + 2 >= poWK->nSrcXSize || iy < 1 ||
        iy + 2 >= poWK->nSrcYSize)
        return VWKBilinearSample(poWK, iBand, dfSrcX, dfSrcY, pdfDensity,
                                 pdfValue, &dfImagUnused);
    double w[4], v[4];
    VWKCubicWeights(dfSrcX - 0.5 - ix, w);
    VWKCubicWeights(dfSrcY - 0.5 - iy, v);
    const T *pSrc = reinterpret_cast<const T *>(poWK->papabySrcImage[iBand]);
    double dfDensity = 0, dfValue = 0;
    for (int k = 0; k < 4; ++k)
    {
        const int64_t iOff =
            (ix - 1) + static_cast<int64_t>(iy - 1 + k) * poWK->nSrcXSize;
        const float *pafDens = poWK->pafUnifiedSrcDensity + iOff;
        for (int i = 0; i < 4; ++i)
        {
            if (static_cast<double>(pafDens[i]) < VWK_SRC_DENSITY_THRESHOLD)
                return VWKBilinearSample(poWK, iBand, dfSrcX, dfSrcY,
                                         pdfDensity, pdfValue, &dfImagUnused);
        }
        const double dfRowDensity = static_cast<double>(pafDens[0]) * w[0] +
                                    static_cast<double>(pafDens[1]) * w[1] +
                                    static_cast<double>(pafDens[2]) * w[2] +
                                    static_cast<double>(pafDens[3]) * w[3];
        const double dfRowValue = static_cast<double>(pSrc[iOff]) * w[0] +
                                  static_cast<double>(pSrc[iOff + 1]) * w[1] +
                                  static_cast<double>(pSrc[iOff + 2]) * w[2] +
                                  static_cast<double>(pSrc[iOff + 3]) * w[3];
        dfDensity += dfRowDensity * v[k];
        dfValue += dfRowValue * v[k];
    }
    *pdfDensity = dfDensity;
    *pdfValue = dfValue;
    return true;
}

template <class T>
bool VWKFilterNoMasksSample(const VOXAWarpKernel *poWK, int iBand,
                            double dfSrcX, double dfSrcY, T *pValue,
                            double *padfWeights)
{
    const int ix = static_cast<int>(std::floor(dfSrcX - 0.5));
    const int iy = static_cast<int>(std::floor(dfSrcY - 0.5));
    const int nXSize = poWK->nSrcXSize;
    const int nYSize = poWK->nSrcYSize;
    if (ix >= nXSize || iy >= nYSize || poWK->nXRadius > nXSize ||
        poWK->nYRadius > nYSize)
        return VWKBilinearNoMasksSample<T>(poWK, iBand, dfSrcX, dfSrcY,
                                           pValue);
    /* Weights, sums and the final renormalisation are those of the
     * general filtered sampler (VWKFilterSample), so that both routes give
     * the same pixels. */
    const VWKFilterFuncType pfnF = VWKFilterFunc(poWK->eResample);
    const double dfXScale = poWK->dfXScale;
    const double dfYScale = poWK->dfYScale;
    const double t = dfSrcX - 0.5 - ix;
    const double u = dfSrcY - 0.5 - iy;
    const int iMin = std::max(1 - poWK->nXRadius, -ix);
    const int iMax = std::min(poWK->nXRadius, nXSize - 1 - ix);
    const int jMin = std::max(1 - poWK->nYRadius, -iy);
    const int jMax = std::min(poWK->nYRadius, nYSize - 1 - iy);

    for (int i = iMin; i <= iMax; ++i)
        padfWeights[i - iMin] =
            dfXScale < 1.0 ? pfnF((i - t) * dfXScale) : pfnF(i - t);

    const T *pSrc = reinterpret_cast<const T *>(poWK->papabySrcImage[iBand]);
    double dfAccWeight = 0, dfAcc = 0;
    for (int j = jMin; j <= jMax; ++j)
    {
        const T *pRow = pSrc + static_cast<int64_t>(iy + j) * nXSize + ix;
        const double dfWeightY =
            dfYScale < 1.0 ? pfnF((j - u) * dfYScale) : pfnF(j - u);
        double dfRowWeight = 0, dfRow = 0;
        for (int i = iMin; i <= iMax; ++i)
        {
            const double w = padfWeights[i - iMin];
            dfRowWeight += w;
            dfRow += w * static_cast<double>(pRow[i]);
        }
        dfAccWeight += dfRowWeight * dfWeightY;
        dfAcc += dfRow * dfWeightY;
    }
    if (dfAccWeight < 0.99999 || dfAccWeight > 1.00001)
        dfAcc /= dfAccWeight;
    *pValue = VWKClampRound<T>(dfAcc);
    return true;
}

#define VWK_INSTANTIATE_SAMPLERS(T)                                            \
    template bool VWKBilinearNoMasksSample<T>(const VOXAWarpKernel *, int,     \
                                              double, double, T *);            \
    template bool VWKCubicNoMasksSample<T>(const VOXAWarpKernel *, int,        \
                                           double, double, T *);               \
    template bool VWKFilterNoMasksSample<T>(const VOXAWarpKernel *, int,       \
                                            double, double, T *, double *);
VWK_INSTANTIATE_SAMPLERS(uint8_t)
VWK_INSTANTIATE_SAMPLERS(int16_t)
VWK_INSTANTIATE_SAMPLERS(uint16_t)
VWK_INSTANTIATE_SAMPLERS(float)
#undef VWK_INSTANTIATE_SAMPLERS
template bool VWKCubicDensitySample<uint8_t>(const VOXAWarpKernel *, int,
                                             double, double, double *,
                                             double *);
template bool VWKCubicDensitySample<uint16_t>(const VOXAWarpKernel *, int,
                                              double, double, double *,
                                              double *);
template uint8_t VWKClampRound<uint8_t>(double);
template int16_t VWKClampRound<int16_t>(double);
template uint16_t VWKClampRound<uint16_t>(double);

namespace
{

/* VWKFilterNoMasksSample with the weight function inlined, for the row
 * loops of the fast paths. It gives the same values: the same weights from
 * the same arguments, and the same sums in the same order, but for what
 * cannot change them:
 * - the horizontal weight total, identical for every row, is summed once;
 * - the vertical weights are reused while the source row and its
 *   fractional offset repeat (along a destination row of most warps);
 * - with integer elements (always finite), rows of weight 0 are left out:
 *   adding a zero product to a sum that started at +0 leaves it as it
 *   was. Floating elements keep them, since 0 x NaN must stay NaN. */
template <class T, double (*W)(double)>
inline void VWKFilterNoMasksSampleInline(const VOXAWarpKernel *poWK,
                                         int iBand, double dfSrcX,
                                         double dfSrcY, T *pValue,
                                         double *padfWeights,
                                         VWKRowWeightCache &oCache)
{
    const int ix = static_cast<int>(std::floor(dfSrcX - 0.5));
    const int iy = static_cast<int>(std::floor(dfSrcY - 0.5));
    const int nXSize = poWK->nSrcXSize;
    const int nYSize = poWK->nSrcYSize;
    if (ix >= nXSize || iy >= nYSize || poWK->nXRadius > nXSize ||
        poWK->nYRadius > nYSize)
    {
        VWKBilinearNoMasksSample<T>(poWK, iBand, dfSrcX, dfSrcY, pValue);
        return;
    }
    const double dfXScale = poWK->dfXScale;
    const double dfYScale = poWK->dfYScale;
    const double t = dfSrcX - 0.5 - ix;
    const double u = dfSrcY - 0.5 - iy;
    const int iMin = std::max(1 - poWK->nXRadius, -ix);
    const int iMax = std::min(poWK->nXRadius, nXSize - 1 - ix);
    const int jMin = std::max(1 - poWK->nYRadius, -iy);
    const int jMax = std::min(poWK->nYRadius, nYSize - 1 - iy);

    double dfRowWeight = 0;
    for (int i = iMin; i <= iMax; ++i)
    {
        const double w = dfXScale < 1.0 ? W((i - t) * dfXScale) : W(i - t);
        padfWeights[i - iMin] = w;
        dfRowWeight += w;
    }
    if (iy != oCache.iSrcY || u != oCache.dfDeltaY || jMin != oCache.jMin ||
        jMax != oCache.jMax)
    {
        oCache.iSrcY = iy;
        oCache.dfDeltaY = u;
        oCache.jMin = jMin;
        oCache.jMax = jMax;
        oCache.adfWeightsY.resize(
            static_cast<size_t>(std::max(0, jMax - jMin + 1)));
        for (int j = jMin; j <= jMax; ++j)
            oCache.adfWeightsY[j - jMin] =
                dfYScale < 1.0 ? W((j - u) * dfYScale) : W(j - u);
    }

    /* Which columns get a zero weight changes from pixel to pixel, so
     * every column is summed (no branch to mispredict); which rows do
     * mostly does not. */
    constexpr bool bSkipZeros = std::numeric_limits<T>::is_integer;
    const T *pSrc = reinterpret_cast<const T *>(poWK->papabySrcImage[iBand]);
    double dfAccWeight = 0, dfAcc = 0;
    for (int j = jMin; j <= jMax; ++j)
    {
        const double dfWeightY = oCache.adfWeightsY[j - jMin];
        if (bSkipZeros && dfWeightY == 0.0)
            continue;
        const T *pRow =
            pSrc + static_cast<int64_t>(iy + j) * nXSize + ix + iMin;
        double dfRow = 0;
        for (int k = 0; k <= iMax - iMin; ++k)
            dfRow += padfWeights[k] * static_cast<double>(pRow[k]);
        dfAccWeight += dfRowWeight * dfWeightY;
        dfAcc += dfRow * dfWeightY;
    }
    if (dfAccWeight < 0.99999 || dfAccWeight > 1.00001)
        dfAcc /= dfAccWeight;
    *pValue = VWKClampRound<T>(dfAcc);
}

/* Four consecutive destination pixels of one row at once (X, Y and
 * success flags point at the first; iDstOffset is its index); false, with
 * nothing written, when one of them is not an inner pixel that the group
 * can serve. */
typedef bool (*VWKPixelGroupFunc)(VOXAWarpKernel *poWK, const double *padfX,
                                  const double *padfY, const int *pabSuccess,
                                  int64_t iDstOffset);

#ifdef VWK_HAVE_AVX2_TARGET

/* VWKBilinearWeight of four values: max(1 - |a|, 0) returns its second
 * operand for NaN, as the scalar weight does. */
VWK_AVX2_FUNC inline __m256d VWKBilinearWeight4(__m256d vA)
{
    const __m256d vAbs = _mm256_andnot_pd(_mm256_set1_pd(-0.0), vA);
    return _mm256_max_pd(_mm256_sub_pd(_mm256_set1_pd(1.0), vAbs),
                         _mm256_setzero_pd());
}

/* The bilinear filter of 8-bit sources (VWKFilterNoMasksSampleInline with
 * VWKBilinearWeight) on four pixels, one per 64-bit lane: every lane runs
 * the operations of the one-pixel sampler in the same order (no fused
 * multiply-add), so that it gives the same elements. Serves pixels whose
 * whole kernel lies inside the source window, with at most four columns,
 * and where the 4 bytes from the first column can be read in the row. */
VWK_AVX2_FUNC bool VWKBilinearFilterGroupByte(VOXAWarpKernel *poWK,
                                              const double *padfX,
                                              const double *padfY,
                                              const int *pabSuccess,
                                              int64_t iDstOffset)
{
    if (!(pabSuccess[0] & pabSuccess[1] & pabSuccess[2] & pabSuccess[3]))
        return false;
    const int nXSize = poWK->nSrcXSize;
    const int nYSize = poWK->nSrcYSize;
    const int nXRadius = poWK->nXRadius;
    const int nYRadius = poWK->nYRadius;
    const __m256d vX = _mm256_loadu_pd(padfX);
    const __m256d vY = _mm256_loadu_pd(padfY);
    const __m256d vSrcXOff = _mm256_set1_pd(poWK->nSrcXOff);
    const __m256d vSrcYOff = _mm256_set1_pd(poWK->nSrcYOff);
    /* The tests of VWKCheckAndComputeSrcOffsets (NaN fails them all). */
    const __m256d vEps = _mm256_set1_pd(1e-10);
    __m256d vOK = _mm256_and_pd(_mm256_cmp_pd(vX, vSrcXOff, _CMP_GE_OQ),
                                _mm256_cmp_pd(vY, vSrcYOff, _CMP_GE_OQ));
    vOK = _mm256_and_pd(
        vOK, _mm256_cmp_pd(_mm256_add_pd(vX, vEps),
                           _mm256_set1_pd(poWK->nSrcXOff + nXSize),
                           _CMP_LE_OQ));
    vOK = _mm256_and_pd(
        vOK, _mm256_cmp_pd(_mm256_add_pd(vY, vEps),
                           _mm256_set1_pd(poWK->nSrcYOff + nYSize),
                           _CMP_LE_OQ));
    if (_mm256_movemask_pd(vOK) != 0xf)
        return false;

    const __m256d vHalf = _mm256_set1_pd(0.5);
    const __m256d vXm = _mm256_sub_pd(_mm256_sub_pd(vX, vSrcXOff), vHalf);
    const __m256d vYm = _mm256_sub_pd(_mm256_sub_pd(vY, vSrcYOff), vHalf);
    const __m256d vFX = _mm256_floor_pd(vXm);
    const __m256d vFY = _mm256_floor_pd(vYm);
    const __m128i vIX = _mm256_cvttpd_epi32(vFX);
    const __m128i vIY = _mm256_cvttpd_epi32(vFY);
    const int iMin = 1 - nXRadius;
    const int jMin = 1 - nYRadius;
    /* Inner pixels only: ix + iMin >= 0, ix + iMin + 3 < nXSize (which
     * covers ix + nXRadius), iy + jMin >= 0, iy + nYRadius < nYSize. */
    const __m128i vXLow = _mm_cmpgt_epi32(_mm_set1_epi32(-iMin), vIX);
    const __m128i vXHigh =
        _mm_cmpgt_epi32(vIX, _mm_set1_epi32(nXSize - 4 - iMin));
    const __m128i vYLow = _mm_cmpgt_epi32(_mm_set1_epi32(-jMin), vIY);
    const __m128i vYHigh =
        _mm_cmpgt_epi32(vIY, _mm_set1_epi32(nYSize - 1 - nYRadius));
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(vXLow, vXHigh),
                                       _mm_or_si128(vYLow, vYHigh))) != 0)
        return false;

    const __m256d vT = _mm256_sub_pd(vXm, vFX);
    const __m256d vU = _mm256_sub_pd(vYm, vFY);
    const __m256d vZero = _mm256_setzero_pd();
    const double dfXScale = poWK->dfXScale;
    const double dfYScale = poWK->dfYScale;

    const int nCols = 2 * nXRadius;
    __m256d avWX[4];
    __m256d vRowWeight = vZero;
    for (int k = 0; k < nCols; ++k)
    {
        __m256d vA = _mm256_sub_pd(_mm256_set1_pd(iMin + k), vT);
        if (dfXScale < 1.0)
            vA = _mm256_mul_pd(vA, _mm256_set1_pd(dfXScale));
        avWX[k] = VWKBilinearWeight4(vA);
        vRowWeight = _mm256_add_pd(vRowWeight, avWX[k]);
    }
    const int nRows = 2 * nYRadius;
    __m256d avWY[16];
    for (int j = 0; j < nRows; ++j)
    {
        __m256d vB = _mm256_sub_pd(_mm256_set1_pd(jMin + j), vU);
        if (dfYScale < 1.0)
            vB = _mm256_mul_pd(vB, _mm256_set1_pd(dfYScale));
        avWY[j] = VWKBilinearWeight4(vB);
    }

    /* 64-bit offsets of the first column of the first row:
     * (iy + jMin) x nXSize + ix + iMin, with iy + jMin and nXSize both
     * non-negative 32-bit integers. */
    const __m256i vOff0 = _mm256_add_epi64(
        _mm256_mul_epi32(
            _mm256_cvtepi32_epi64(_mm_add_epi32(vIY, _mm_set1_epi32(jMin))),
            _mm256_set1_epi64x(nXSize)),
        _mm256_cvtepi32_epi64(_mm_add_epi32(vIX, _mm_set1_epi32(iMin))));
    const __m256i vRowStep = _mm256_set1_epi64x(nXSize);
    const __m128i vByteMask = _mm_set1_epi32(0xff);
    const __m256d vLow = _mm256_set1_pd(0.99999);
    const __m256d vHigh = _mm256_set1_pd(1.00001);
    const __m256d vMax = _mm256_set1_pd(255.0);

    for (int iBand = 0; iBand < poWK->nBands; ++iBand)
    {
        const int *pSrc =
            reinterpret_cast<const int *>(poWK->papabySrcImage[iBand]);
        __m256i vOff = vOff0;
        __m256d vAccWeight = vZero, vAcc = vZero;
        for (int j = 0; j < nRows; ++j)
        {
            /* The four bytes of each lane from its first column. */
            const __m128i vBytes = _mm256_i64gather_epi32(pSrc, vOff, 1);
            __m256d vRow = vZero;
            for (int k = 0; k < nCols; ++k)
            {
                const __m256d vP = _mm256_cvtepi32_pd(_mm_and_si128(
                    _mm_srli_epi32(vBytes, 8 * k), vByteMask));
                vRow = _mm256_add_pd(vRow, _mm256_mul_pd(avWX[k], vP));
            }
            vAccWeight =
                _mm256_add_pd(vAccWeight, _mm256_mul_pd(vRowWeight, avWY[j]));
            vAcc = _mm256_add_pd(vAcc, _mm256_mul_pd(vRow, avWY[j]));
            vOff = _mm256_add_epi64(vOff, vRowStep);
        }
        const __m256d vDivide =
            _mm256_or_pd(_mm256_cmp_pd(vAccWeight, vLow, _CMP_LT_OQ),
                         _mm256_cmp_pd(vAccWeight, vHigh, _CMP_GT_OQ));
        vAcc = _mm256_blendv_pd(vAcc, _mm256_div_pd(vAcc, vAccWeight),
                                vDivide);
        /* VWKClampRound<uint8_t>: NaN and below 0 give 0, above 255 255,
         * else v + 0.5 truncated. */
        const __m256d vClamped =
            _mm256_min_pd(_mm256_max_pd(vAcc, vZero), vMax);
        const __m128i vInt =
            _mm256_cvttpd_epi32(_mm256_add_pd(vClamped, vHalf));
        const __m128i vPacked = _mm_packus_epi16(
            _mm_packs_epi32(vInt, vInt), _mm_setzero_si128());
        const int nValue = _mm_cvtsi128_si32(vPacked);
        memcpy(poWK->papabyDstImage[iBand] + iDstOffset, &nValue, 4);
    }
    if (poWK->pafDstDensity != nullptr && poWK->nBands > 0)
        std::fill_n(poWK->pafDstDensity + iDstOffset, 4, 1.0f);
    return true;
}

#endif  // VWK_HAVE_AVX2_TARGET

/* The group function serving a kernel on this machine, or null. */
template <class T, int SAMPLE, double (*W)(double)>
VWKPixelGroupFunc VWKFindPixelGroupFunc(const VOXAWarpKernel *poWK)
{
#ifdef VWK_HAVE_AVX2_TARGET
    if (std::is_same<T, uint8_t>::value && SAMPLE == 4 &&
        W == VWKBilinearWeight && !poWK->bApplyVerticalShift &&
        poWK->nXRadius >= 1 && poWK->nXRadius <= 2 && poWK->nYRadius >= 1 &&
        poWK->nYRadius <= 8 && poWK->nXRadius <= poWK->nSrcXSize &&
        poWK->nYRadius <= poWK->nSrcYSize)
    {
        static const bool bAVX2 = []
        {
            __builtin_cpu_init();
            return __builtin_cpu_supports("avx2") && QOXCPUSupportsAVX();
        }();
        if (bAVX2)
            return VWKBilinearFilterGroupByte;
    }
#else
    (void)poWK;
#endif
    return nullptr;
}

/* SAMPLE: 0 nearest, 1 direct bilinear, 2 direct cubic, 3 filter through
 * VWKFilterNoMasksSample, 4 filter with the weight function W inlined. */
template <class T, int SAMPLE, double (*W)(double) = VWKBilinearWeight>
void VWKNoMasksRows(VWKJob *psJob)
{
    VOXAWarpKernel *poWK = psJob->poWK;
    const int nDstXSize = poWK->nDstXSize;
    VWKRowBuffers oRow(poWK);
    std::vector<double> adfWeights(1 + 2 * static_cast<size_t>(std::max(
                                               poWK->nXRadius, 0)),
                                   0.0);
    VWKRowWeightCache oRowWeights;
    const VWKPixelGroupFunc pfnGroup =
        VWKFindPixelGroupFunc<T, SAMPLE, W>(poWK);
    for (int iDstY = psJob->iYMin; iDstY < psJob->iYMax; ++iDstY)
    {
        oRow.TransformRow(poWK, psJob->pTransformerArg, iDstY);
        const int64_t iDstRowOffset = static_cast<int64_t>(iDstY) * nDstXSize;
        for (int iDstX = 0; iDstX < nDstXSize; ++iDstX)
        {
            if (pfnGroup != nullptr && (iDstX & 3) == 0 &&
                iDstX + 4 <= nDstXSize &&
                pfnGroup(poWK, oRow.adfX.data() + iDstX,
                         oRow.adfY.data() + iDstX,
                         oRow.abSuccess.data() + iDstX,
                         iDstRowOffset + iDstX))
            {
                iDstX += 3;
                continue;
            }
            int64_t iSrcOffset = 0;
            if (!VWKCheckSrcOffsetsInline(poWK, oRow.abSuccess.data(), iDstX,
                                          oRow.adfX.data(), oRow.adfY.data(),
                                          iSrcOffset))
                continue;
            const int64_t iDstOffset =
                iDstX + static_cast<int64_t>(iDstY) * nDstXSize;
            const double dfSrcX = oRow.adfX[iDstX] - poWK->nSrcXOff;
            const double dfSrcY = oRow.adfY[iDstX] - poWK->nSrcYOff;
            for (int iBand = 0; iBand < poWK->nBands; ++iBand)
            {
                T value = 0;
                if (SAMPLE == 0)
                    value = reinterpret_cast<const T *>(
                        poWK->papabySrcImage[iBand])[iSrcOffset];
                else if (SAMPLE == 1)
                    VWKBilinearNoMasksSample<T>(poWK, iBand, dfSrcX, dfSrcY,
                                                &value);
                else if (SAMPLE == 2)
                    VWKCubicNoMasksSample<T>(poWK, iBand, dfSrcX, dfSrcY,
                                             &value);
                else if (SAMPLE == 3)
                    VWKFilterNoMasksSample<T>(poWK, iBand, dfSrcX, dfSrcY,
                                              &value, adfWeights.data());
                else
                    VWKFilterNoMasksSampleInline<T, W>(
                        poWK, iBand, dfSrcX, dfSrcY, &value,
                        adfWeights.data(), oRowWeights);
                if (poWK->bApplyVerticalShift)
                {
                    const double dfZ = oRow.adfZ[iDstX];
                    if (!std::isfinite(dfZ))
                        continue;
                    value = VWKClampRound<T>(
                        static_cast<double>(value) *
                            poWK->dfMultFactorVerticalShift -
                        dfZ);
                }
                if (poWK->pafDstDensity != nullptr)
                    poWK->pafDstDensity[iDstOffset] = 1.0f;
                reinterpret_cast<T *>(poWK->papabyDstImage[iBand])[iDstOffset] =
                    value;
            }
        }
        if (psJob->pfnProgress != nullptr && psJob->pfnProgress(psJob))
            break;
    }
}

template <class T> void VWKNearestRows(VWKJob *psJob)
{
    VOXAWarpKernel *poWK = psJob->poWK;
    const int nDstXSize = poWK->nDstXSize;
    VWKRowBuffers oRow(poWK);
    for (int iDstY = psJob->iYMin; iDstY < psJob->iYMax; ++iDstY)
    {
        oRow.TransformRow(poWK, psJob->pTransformerArg, iDstY);
        for (int iDstX = 0; iDstX < nDstXSize; ++iDstX)
        {
            int64_t iSrcOffset = 0;
            if (!VWKCheckSrcOffsetsInline(poWK, oRow.abSuccess.data(), iDstX,
                                          oRow.adfX.data(), oRow.adfY.data(),
                                          iSrcOffset))
                continue;
            if (poWK->panUnifiedSrcValid != nullptr &&
                !VWKTestBit(poWK->panUnifiedSrcValid, iSrcOffset))
                continue;
            double dfDensity = 1.0;
            if (poWK->pafUnifiedSrcDensity != nullptr)
            {
                dfDensity = static_cast<double>(
                    poWK->pafUnifiedSrcDensity[iSrcOffset]);
                if (dfDensity < VWK_SRC_DENSITY_THRESHOLD)
                    continue;
            }
            const int64_t iDstOffset =
                iDstX + static_cast<int64_t>(iDstY) * nDstXSize;
            for (int iBand = 0; iBand < poWK->nBands; ++iBand)
            {
                if (poWK->papanBandSrcValid != nullptr &&
                    poWK->papanBandSrcValid[iBand] != nullptr &&
                    !VWKTestBit(poWK->papanBandSrcValid[iBand], iSrcOffset))
                    continue;
                T value = reinterpret_cast<const T *>(
                    poWK->papabySrcImage[iBand])[iSrcOffset];
                const double dfBandDensity =
                    poWK->pafUnifiedSrcDensity != nullptr
                        ? static_cast<double>(
                              poWK->pafUnifiedSrcDensity[iSrcOffset])
                        : 1.0;
                if (dfBandDensity == 0.0)
                    continue;
                if (poWK->bApplyVerticalShift)
                {
                    const double dfZ = oRow.adfZ[iDstX];
                    if (!std::isfinite(dfZ))
                        continue;
                    value = VWKClampRound<T>(
                        static_cast<double>(value) *
                            poWK->dfMultFactorVerticalShift -
                        dfZ);
                }
                T *pDst = reinterpret_cast<T *>(poWK->papabyDstImage[iBand]);
                if (dfBandDensity >= 1.0)
                {
                    pDst[iDstOffset] = value;
                    continue;
                }
                if (dfBandDensity < 0.9999)
                {
                    if (dfBandDensity < 0.0001)
                        continue;
                    double dfDstDensity = 1.0;
                    if (poWK->pafDstDensity != nullptr)
                        dfDstDensity = static_cast<double>(
                            poWK->pafDstDensity[iDstOffset]);
                    else if (poWK->panDstValid != nullptr &&
                             !VWKTestBit(poWK->panDstValid, iDstOffset))
                        dfDstDensity = 0.0;
                    const double dfInfluence =
                        (1.0 - dfBandDensity) * dfDstDensity;
                    value = VWKClampRound<T>(
                        (static_cast<double>(pDst[iDstOffset]) * dfInfluence +
                         static_cast<double>(value) * dfBandDensity) /
                        (dfInfluence + dfBandDensity));
                }
                if (poWK->padfDstNoDataReal != nullptr &&
                    poWK->padfDstNoDataReal[iBand] ==
                        static_cast<double>(value))
                {
                    if (!std::numeric_limits<T>::is_integer)
                        value = static_cast<T>(value - 1.0f);
                    else if (value == std::numeric_limits<T>::min())
                        value = static_cast<T>(value + 1);
                    else
                        value = static_cast<T>(value - 1);
                }
                pDst[iDstOffset] = value;
            }
            VWKOverlayDensity(poWK, iDstOffset, dfDensity);
            if (poWK->panDstValid != nullptr)
                VWKSetBit(poWK->panDstValid, iDstOffset);
        }
        if (psJob->pfnProgress != nullptr && psJob->pfnProgress(psJob))
            break;
    }
}

/* The filtered rows with the method's weight function inlined. */
template <class T> void VWKFilterRows(VWKJob *psJob)
{
    switch (VWKRawMethodValue(psJob->poWK->eResample))
    {
        case VRA_Bilinear:
            VWKNoMasksRows<T, 4, VWKBilinearWeight>(psJob);
            break;
        case VRA_Cubic:
            VWKNoMasksRows<T, 4, VWKCubicWeight>(psJob);
            break;
        case VRA_CubicSpline:
            VWKNoMasksRows<T, 4, VWKBSplineWeight>(psJob);
            break;
        default:
            VWKNoMasksRows<T, 3>(psJob);
            break;
    }
}

/* Bilinear and cubic paths: the direct formula unless either scale is
 * below 0.95. */
template <class T, int DIRECT> void VWKInterpRowWorker(void *pData)
{
    VWKJob *psJob = static_cast<VWKJob *>(pData);
    if (psJob->poWK->dfXScale >= 0.95 && psJob->poWK->dfYScale >= 0.95)
        VWKNoMasksRows<T, DIRECT>(psJob);
    else
        VWKFilterRows<T>(psJob);
}

template <class T> void VWKCubicSplineRowWorker(void *pData)
{
    VWKFilterRows<T>(static_cast<VWKJob *>(pData));
}

template <class T> void VWKNearestNoMasksRowWorker(void *pData)
{
    VWKNoMasksRows<T, 0>(static_cast<VWKJob *>(pData));
}

template <class T> void VWKNearestRowWorker(void *pData)
{
    VWKNearestRows<T>(static_cast<VWKJob *>(pData));
}

/* The 16-bit nearest paths follow the working type's signedness; the
 * element is copied bit for bit except under a vertical shift. */
void VWKNearestNoMasksShortWorker(void *pData)
{
    VWKJob *psJob = static_cast<VWKJob *>(pData);
    if (psJob->poWK->eWorkingDataType == VDT_Int16)
        VWKNoMasksRows<int16_t, 0>(psJob);
    else
        VWKNoMasksRows<uint16_t, 0>(psJob);
}

void VWKNearestShortWorker(void *pData)
{
    VWKJob *psJob = static_cast<VWKJob *>(pData);
    if (psJob->poWK->eWorkingDataType == VDT_Int16)
        VWKNearestRows<int16_t>(psJob);
    else
        VWKNearestRows<uint16_t>(psJob);
}

struct VWKFastPath
{
    VOXADataType eType;  // VDT_Unknown: either 16-bit type
    int nMethod;
    bool bAnyMasks;
    const char *pszName;
    VWKRowWorker pfnWorker;
};

constexpr VWKFastPath asVWKFastPaths[] = {
    {VDT_Byte, VRA_NearestNeighbour, false,
     "VWKNearestNoMasksOrDstDensityOnlyByte",
     VWKNearestNoMasksRowWorker<uint8_t>},
    {VDT_Byte, VRA_Bilinear, false, "VWKBilinearNoMasksOrDstDensityOnlyByte",
     VWKInterpRowWorker<uint8_t, 1>},
    {VDT_Byte, VRA_Cubic, false, "VWKCubicNoMasksOrDstDensityOnlyByte",
     VWKInterpRowWorker<uint8_t, 2>},
    {VDT_Byte, VRA_CubicSpline, false,
     "VWKCubicSplineNoMasksOrDstDensityOnlyByte",
     VWKCubicSplineRowWorker<uint8_t>},
    {VDT_Byte, VRA_NearestNeighbour, true, "VWKNearestByte",
     VWKNearestRowWorker<uint8_t>},
    {VDT_Unknown, VRA_NearestNeighbour, false,
     "VWKNearestNoMasksOrDstDensityOnlyShort", VWKNearestNoMasksShortWorker},
    {VDT_Int16, VRA_Cubic, false, "VWKCubicNoMasksOrDstDensityOnlyShort",
     VWKInterpRowWorker<int16_t, 2>},
    {VDT_Int16, VRA_CubicSpline, false,
     "VWKCubicSplineNoMasksOrDstDensityOnlyShort",
     VWKCubicSplineRowWorker<int16_t>},
    {VDT_Int16, VRA_Bilinear, false, "VWKBilinearNoMasksOrDstDensityOnlyShort",
     VWKInterpRowWorker<int16_t, 1>},
    {VDT_UInt16, VRA_Cubic, false, "VWKCubicNoMasksOrDstDensityOnlyUShort",
     VWKInterpRowWorker<uint16_t, 2>},
    {VDT_UInt16, VRA_CubicSpline, false,
     "VWKCubicSplineNoMasksOrDstDensityOnlyUShort",
     VWKCubicSplineRowWorker<uint16_t>},
    {VDT_UInt16, VRA_Bilinear, false,
     "VWKBilinearNoMasksOrDstDensityOnlyUShort",
     VWKInterpRowWorker<uint16_t, 1>},
    {VDT_Unknown, VRA_NearestNeighbour, true, "VWKNearestShort",
     VWKNearestShortWorker},
    {VDT_Float32, VRA_NearestNeighbour, false,
     "VWKNearestNoMasksOrDstDensityOnlyFloat",
     VWKNearestNoMasksRowWorker<float>},
    {VDT_Float32, VRA_NearestNeighbour, true, "VWKNearestFloat",
     VWKNearestRowWorker<float>},
    {VDT_Float32, VRA_Bilinear, false,
     "VWKBilinearNoMasksOrDstDensityOnlyFloat",
     VWKInterpRowWorker<float, 1>},
    {VDT_Float32, VRA_Cubic, false, "VWKCubicNoMasksOrDstDensityOnlyFloat",
     VWKInterpRowWorker<float, 2>},
};

}  // namespace

const char *VWKFindFastPath(const VOXAWarpKernel *poWK,
                            VWKRowWorker *ppfnWorker)
{
    const bool bNoMasks = poWK->papanBandSrcValid == nullptr &&
                          poWK->panUnifiedSrcValid == nullptr &&
                          poWK->pafUnifiedSrcDensity == nullptr &&
                          poWK->panDstValid == nullptr;
    const int nMethod = VWKRawMethodValue(poWK->eResample);
    const VOXADataType eType = poWK->eWorkingDataType;
    for (const VWKFastPath &sPath : asVWKFastPaths)
    {
        const bool bTypeOK =
            sPath.eType == VDT_Unknown
                ? (eType == VDT_Int16 || eType == VDT_UInt16)
                : eType == sPath.eType;
        if (bTypeOK && nMethod == sPath.nMethod &&
            (sPath.bAnyMasks || bNoMasks))
        {
            *ppfnWorker = sPath.pfnWorker;
            return sPath.pszName;
        }
    }
    *ppfnWorker = nullptr;
    return nullptr;
}

VOXAWarpKernel::VOXAWarpKernel() = default;

VOXAWarpKernel::~VOXAWarpKernel() = default;

namespace
{
/* The method as the integer it holds: callers of the flat interface may
 * store any value in the enumeration, and loading one outside its range
 * through the enumeration type is undefined. */
int VWKRawMethod(const VOXAWarpResampling &eResample)
{
    int nValue = 0;
    static_assert(sizeof(eResample) == sizeof(int), "32-bit enumeration");
    memcpy(&nValue, &eResample, sizeof(int));
    return nValue;
}
}  // namespace

QOXErr VOXAWarpKernel::Validate()
{
    if (static_cast<unsigned>(VWKRawMethod(eResample)) >= 15)
    {
        QOXError(QE_Failure, QOXE_Generic, "Unsupported resampling method %d.",
                 VWKRawMethod(eResample));
        return QE_Failure;
    }
    return QE_None;
}

QOXErr VOXAWarpKernel::PerformWarp()
{
    if (static_cast<unsigned>(VWKRawMethod(eResample)) >= 15)
    {
        QOXError(QE_Failure, QOXE_Generic, "Unsupported resampling method %d.",
                 VWKRawMethod(eResample));
        return QE_Failure;
    }
    if (nSrcXSize < 1 || nSrcYSize < 1)
    {
        if (pfnProgress(dfProgressBase + dfProgressScale, "", pProgress))
            return QE_None;
        QOXError(QE_Failure, QOXE_Interrupted, "User terminated");
        return QE_Failure;
    }

    dfXScale = nDstXSize / (nSrcXSize - dfSrcXExtraSize);
    dfYScale = nDstYSize / (nSrcYSize - dfSrcYExtraSize);
    if (nSrcXSize >= nDstXSize && nSrcXSize <= nDstXSize + dfSrcXExtraSize)
        dfXScale = 1.0;
    if (nSrcYSize >= nDstYSize && nSrcYSize <= nDstYSize + dfSrcYExtraSize)
        dfYScale = 1.0;
    if (dfXScale < 1.0)
    {
        const double dfInv = 1.0 / dfXScale;
        const int n = static_cast<int>(dfInv + 0.5);
        if (std::fabs(dfInv - n) < 0.05)
            dfXScale = 1.0 / n;
    }
    if (dfYScale < 1.0)
    {
        const double dfInv = 1.0 / dfYScale;
        const int n = static_cast<int>(dfInv + 0.5);
        if (std::fabs(dfInv - n) < 0.05)
            dfYScale = 1.0 / n;
    }

    const char *pszXScale = QSLFetchNameValue(papszWarpOptions, "XSCALE");
    if (pszXScale != nullptr && !EQUAL(pszXScale, "FROM_GRID_SAMPLING"))
        dfXScale = QOXAtof(pszXScale);
    const char *pszYScale = QSLFetchNameValue(papszWarpOptions, "YSCALE");
    if (pszYScale != nullptr)
        dfYScale = QOXAtof(pszYScale);

    if (dfYScale / dfXScale > 100 ||
        (pszXScale != nullptr && EQUAL(pszXScale, "FROM_GRID_SAMPLING")))
    {
        /* The horizontal scale from local pixel sizes over a grid of the
         * destination window, for strongly anisotropic warps. */
        const int nX = std::min(nDstXSize, 10);
        const int nY = std::min(nDstYSize, 10);
        std::vector<double> adfX, adfY, adfZ;
        for (int iY = 0; iY < nY; ++iY)
        {
            const double y = nY == 1 ? 0.0 : nDstYSize * iY / double(nY - 1);
            for (int iX = 0; iX < nX; ++iX)
            {
                const double x =
                    nX == 1 ? 0.0 : nDstXSize * iX / double(nX - 1);
                adfX.push_back(x);
                adfY.push_back(y);
                adfX.push_back(iX == nX - 1 ? x - 1 : x + 1);
                adfY.push_back(y);
                adfX.push_back(x);
                adfY.push_back(iY == nY - 1 ? y - 1 : y + 1);
            }
        }
        adfZ.assign(adfX.size(), 0.0);
        std::vector<int> abSuccess(adfX.size());
        if (!adfX.empty())
        {
            pfnTransformer(pTransformerArg, TRUE,
                           static_cast<int>(adfX.size()), adfX.data(),
                           adfY.data(), adfZ.data(), abSuccess.data());
            std::vector<double> adfScales;
            for (size_t i = 0; i + 2 < adfX.size(); i += 3)
            {
                if (!abSuccess[i] || !abSuccess[i + 1] || !abSuccess[i + 2])
                    continue;
                const double dfD = std::max(std::fabs(adfX[i + 1] - adfX[i]),
                                            std::fabs(adfX[i + 2] - adfX[i]));
                adfScales.push_back(1.0 / dfD);
            }
            if (!adfScales.empty())
            {
                std::sort(adfScales.begin(), adfScales.end());
                const double dfMax = adfScales.back();
                double dfSum = 0;
                int nCount = 0;
                for (double d : adfScales)
                {
                    if (d > dfMax / 10)
                    {
                        dfSum += d;
                        ++nCount;
                    }
                }
                if (nCount > 0)
                    dfXScale = dfSum / nCount;
            }
        }
    }

    const bool b4Sample = dfXScale >= 0.95 && dfYScale >= 0.95;
    if ((eResample == VRA_CubicSpline || eResample == VRA_Lanczos ||
         ((eResample == VRA_Cubic || eResample == VRA_Bilinear) &&
          !b4Sample)) &&
        atoi(QSLFetchNameValueDef(papszWarpOptions, "EXTRA_ELTS", "0")) != 1)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Source arrays must have WARP_EXTRA_ELTS extra elements at "
                 "their end. See VOXAWarpKernel class definition. If this "
                 "condition is fulfilled, define a EXTRA_ELTS=%d warp options",
                 1);
        return QE_Failure;
    }

    const int nRadius = VWKFilterRadius(eResample);
    dfXFilter = nRadius;
    dfYFilter = nRadius;
    nXRadius = dfXScale < 1.0
                   ? static_cast<int>(std::ceil(nRadius / dfXScale))
                   : nRadius;
    nYRadius = dfYScale < 1.0
                   ? static_cast<int>(std::ceil(nRadius / dfYScale))
                   : nRadius;
    nFiltInitX = ((nRadius + 1) % 2) - nXRadius;
    nFiltInitY = ((nRadius + 1) % 2) - nYRadius;

    bApplyVerticalShift =
        QOXFetchBool(papszWarpOptions, "APPLY_VERTICAL_SHIFT", false);
    dfMultFactorVerticalShift = QOXAtof(QSLFetchNameValueDef(
        papszWarpOptions, "MULT_FACTOR_VERTICAL_SHIFT", "1.0"));

    if (QOXFetchBool(papszWarpOptions, "USE_GENERAL_CASE", false))
        return VWKRun(this, "VWKGeneralCase", VWKGeneralCaseThread);

    VWKRowWorker pfnFastPath = nullptr;
    if (const char *pszFastPath = VWKFindFastPath(this, &pfnFastPath))
        return VWKRun(this, pszFastPath, pfnFastPath);

    switch (static_cast<int>(eResample))
    {
        case VRA_Average:
        case VRA_Mode:
        case VRA_Max:
        case VRA_Min:
        case VRA_Med:
        case VRA_Q1:
        case VRA_Q3:
        case VRA_Sum:
        case VRA_RMS:
            return VWKRun(this, "VWKAverageOrMode", VWKAverageOrModeThread);
        default:
            break;
    }
    if (!VOXADataTypeIsComplex(eWorkingDataType))
        return VWKRun(this, "VWKRealCase", VWKRealCaseThread);
    return VWKRun(this, "VWKGeneralCase", VWKGeneralCaseThread);
}
