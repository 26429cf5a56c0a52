/*
 * voxadem_lib.cpp: the elevation utility as a library call.
 *
 * Hillshade, slope, aspect, TRI, TPI and roughness are computed from the 3x3
 * window around each pixel. The output is written line by line while three
 * source lines are held; when the output driver can only copy, a read-only
 * dataset computing one line per block request is copied instead.
 */

#include "voxa_utils.h"

#include "commonutils_p.h"
#include "voxadem_lib_p.h"
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_progress.h"
#include "qox_string.h"
#include "voxa_priv.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

/************************************************************************/
/*                        VOXADEMProcessingOptions                      */
/************************************************************************/

struct VOXADEMProcessingOptions
{
    char *pszFormat = nullptr;
    VOXAProgressCallback pfnProgress = nullptr;
    void *pProgressData = nullptr;
    double z = 1.0;
    double scale = 1.0;
    double az = 315.0;
    double alt = 45.0;
    int slopeFormat = 1;  // 1 degrees, 0 percent
    bool bAddAlpha = false;
    bool bZeroForFlat = false;
    bool bAngleAsAzimuth = true;
    int eColorSelectionMode = 0;
    bool bComputeAtEdges = false;
    bool bGradientAlgSpecified = false;
    int eGradientAlg = 0;  // 0 Horn, 1 ZevenbergenThorne
    bool bTRIAlgSpecified = false;
    int eTRIAlg = 1;  // 0 Wilson, 1 Riley
    bool bCombined = false;
    bool bIgor = false;
    bool bMultiDirectional = false;
    char **papszCreateOptions = nullptr;
    int nBand = 1;
};

namespace
{

enum class Mode
{
    Invalid,
    Hillshade,
    Slope,
    Aspect,
    ColorRelief,
    TRI,
    TPI,
    Roughness
};

Mode GetMode(const char *pszMode)
{
    if (EQUAL(pszMode, "hillshade") || EQUAL(pszMode, "shade"))
        return Mode::Hillshade;
    if (EQUAL(pszMode, "slope"))
        return Mode::Slope;
    if (EQUAL(pszMode, "aspect"))
        return Mode::Aspect;
    if (EQUAL(pszMode, "color-relief"))
        return Mode::ColorRelief;
    if (EQUAL(pszMode, "TRI"))
        return Mode::TRI;
    if (EQUAL(pszMode, "TPI"))
        return Mode::TPI;
    if (EQUAL(pszMode, "roughness"))
        return Mode::Roughness;
    return Mode::Invalid;
}

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;

/************************************************************************/
/*                       Kernel parameters                              */
/************************************************************************/

struct DEMParams
{
    // hillshade family
    double inv_nsres = 0;
    double inv_ewres = 0;
    double sin_altRadians = 0;
    double azRadians = 0;
    double cos_alt_mul_z = 0;
    double cos_az_mul_cos_alt_mul_z = 0;
    double sin_az_mul_cos_alt_mul_z = 0;
    double square_z = 0;
    double sin_altRadians_mul_254 = 0;
    double cos_az_mul_cos_alt_mul_z_mul_254 = 0;
    double sin_az_mul_cos_alt_mul_z_mul_254 = 0;
    double q1 = 0, q2 = 0, q3 = 0;
    // multidirectional
    double sin_altRadians_mul_127 = 0;
    double cos_alt_mul_z_mul_127 = 0;
    double cos225_az_mul_cos_alt_mul_z_mul_127 = 0;
    // slope
    double nsres = 0;
    double ewres = 0;
    double slope_scale = 1;
    bool bSlopeDegrees = true;
    bool bHorn = true;
    // aspect
    bool bAngleAsAzimuth = true;
};

// One Newton step over a single-precision reciprocal square root estimate.
inline double ApproxInvSqrt(double c)
{
    const float cf = static_cast<float>(c);
    const float r0 = 1.0f / std::sqrt(cf);
    const double r = r0;
    return r * (1.5 - (c * 0.5) * r * r);
}

template <class T, bool bHorn>
inline void Gradient(const T *w, T &gx, T &gy)
{
    if (bHorn)
    {
        gx = static_cast<T>((w[0] + w[3] + w[3] + w[6]) -
                            (w[2] + w[5] + w[5] + w[8]));
        gy = static_cast<T>((w[7] + w[6] + w[7] + w[8]) -
                            (w[1] + w[0] + w[1] + w[2]));
    }
    else
    {
        gx = static_cast<T>(w[3] - w[5]);
        gy = static_cast<T>(w[7] - w[1]);
    }
}

typedef float (*KernelInt)(const int *, float, const void *);
typedef float (*KernelFloat)(const float *, float, const void *);

template <class T, bool bHorn>
float HillshadeKernel(const T *w, float, const void *pData)
{
    const DEMParams *p = static_cast<const DEMParams *>(pData);
    T gx, gy;
    Gradient<T, bHorn>(w, gx, gy);
    const double x = static_cast<double>(gx) * p->inv_ewres;
    const double y = static_cast<double>(gy) * p->inv_nsres;
    const double c = (x * x + y * y) * p->square_z + 1;
    const double cang = (p->sin_altRadians_mul_254 -
                         (y * p->cos_az_mul_cos_alt_mul_z_mul_254 -
                          x * p->sin_az_mul_cos_alt_mul_z_mul_254)) *
                        ApproxInvSqrt(c);
    return static_cast<float>(cang <= 0.0 ? 1.0 : 1.0 + cang);
}

template <class T>
float HillshadeSquareKernel(const T *w, float, const void *pData)
{
    const DEMParams *p = static_cast<const DEMParams *>(pData);
    T gx, gy;
    Gradient<T, true>(w, gx, gy);
    const double a = -static_cast<double>(gy);
    const double b = static_cast<double>(gx);
    const double c = (a * a + b * b) * p->q1 + 1;
    const double cang =
        (a * p->q2 + b * p->q3 + p->sin_altRadians_mul_254) * ApproxInvSqrt(c);
    return static_cast<float>(cang <= 0.0 ? 1.0 : 1.0 + cang);
}

// Columns in groups of four for integer lines without nodata; returns the
// column where the scalar kernel continues.
int HillshadeSquareFourColumns(const int *pBuf, int nPrev, int nCur, int nNext,
                               int nWidth, const void *pData, float *pOut)
{
    if (nWidth <= 5)
        return 1;
    const DEMParams *p = static_cast<const DEMParams *>(pData);
    const int *l0 = pBuf + nPrev;
    const int *l1 = pBuf + nCur;
    const int *l2 = pBuf + nNext;
    int j = 1;
    for (; j < nWidth - 4; j += 4)
    {
        for (int k = 0; k < 4; ++k)
        {
            const int c = j + k;
            const int gx = (l0[c - 1] + l1[c - 1] + l1[c - 1] + l2[c - 1]) -
                           (l0[c + 1] + l1[c + 1] + l1[c + 1] + l2[c + 1]);
            const int gy = (l2[c] + l2[c - 1] + l2[c] + l2[c + 1]) -
                           (l0[c] + l0[c - 1] + l0[c] + l0[c + 1]);
            const double a = -static_cast<double>(gy);
            const double b = static_cast<double>(gx);
            const double cc = (a * a + b * b) * p->q1 + 1;
            const float cang = static_cast<float>(
                (a * p->q2 + b * p->q3 + p->sin_altRadians_mul_254) *
                ApproxInvSqrt(cc));
            pOut[c] = std::max(cang + 1.0f, 1.0f);
        }
    }
    return j;
}

template <class T, bool bHorn>
float HillshadeCombinedKernel(const T *w, float, const void *pData)
{
    const DEMParams *p = static_cast<const DEMParams *>(pData);
    T gx, gy;
    Gradient<T, bHorn>(w, gx, gy);
    const double x = static_cast<double>(gx) * p->inv_ewres;
    const double y = static_cast<double>(gy) * p->inv_nsres;
    const double c = (x * x + y * y) * p->square_z;
    const double slope = std::atan(std::sqrt(c));
    const double t = std::acos(ApproxInvSqrt(c + 1) *
                               (p->sin_altRadians -
                                (y * p->cos_az_mul_cos_alt_mul_z -
                                 x * p->sin_az_mul_cos_alt_mul_z)));
    const double cang = 1 - slope * t * 0.4052847345693511;
    return static_cast<float>(cang <= 0.0 ? 1.0 : 1.0 + cang * 254.0);
}

template <class T, bool bHorn>
float HillshadeIgorKernel(const T *w, float, const void *pData)
{
    const DEMParams *p = static_cast<const DEMParams *>(pData);
    T gx, gy;
    Gradient<T, bHorn>(w, gx, gy);
    const double aspect =
        std::atan2(static_cast<double>(gy), static_cast<double>(gx));
    const double kTwoPi = 6.283185307179586;
    double a1 = std::fmod(aspect, kTwoPi);
    if (a1 < 0)
        a1 += kTwoPi;
    double a2 = std::fmod(4.71238898038469 - p->azRadians, kTwoPi);
    if (a2 < 0)
        a2 += kTwoPi;
    double e = std::fabs(a1 - a2);
    if (e > kTwoPi / 2)
        e = kTwoPi - e;
    const double x = static_cast<double>(gx) * p->inv_ewres;
    const double y = static_cast<double>(gy) * p->inv_nsres;
    const double s =
        std::atan(std::sqrt(y * y + x * x) * std::sqrt(p->square_z)) *
        kRadToDeg;
    return static_cast<float>((1 - (1 - e / 3.141592653589793) * (s / 90)) *
                              255);
}

template <class T, bool bHorn>
float HillshadeMultiKernel(const T *w, float, const void *pData)
{
    const DEMParams *p = static_cast<const DEMParams *>(pData);
    T gx, gy;
    Gradient<T, bHorn>(w, gx, gy);
    const double x = static_cast<double>(gx) * p->inv_ewres;
    const double y = static_cast<double>(gy) * p->inv_nsres;
    const double xx = x * x;
    const double yy = y * y;
    const double s = xx + yy;
    if (s == 0)
        return static_cast<float>(1 + p->sin_altRadians_mul_254);
    const double w225 = 0.5 * s - x * y;
    const double w135 = s - w225;
    const double A = std::max(0.0, p->sin_altRadians_mul_127 -
                                       p->cos_alt_mul_z_mul_127 * x);
    const double B = std::max(0.0, p->sin_altRadians_mul_127 +
                                       (x - y) *
                                           p->cos225_az_mul_cos_alt_mul_z_mul_127);
    const double C = std::max(0.0, p->sin_altRadians_mul_127 +
                                       (x + y) *
                                           p->cos225_az_mul_cos_alt_mul_z_mul_127);
    const double D = std::max(0.0, p->sin_altRadians_mul_127 -
                                       p->cos_alt_mul_z_mul_127 * y);
    return static_cast<float>((xx * A + w225 * B + w135 * C + yy * D) / s *
                                  ApproxInvSqrt(s * p->square_z + 1) +
                              1);
}

template <class T, bool bHorn>
float SlopeKernel(const T *w, float, const void *pData)
{
    const DEMParams *p = static_cast<const DEMParams *>(pData);
    T gx, gy;
    Gradient<T, bHorn>(w, gx, gy);
    const double dx = static_cast<double>(gx) / p->ewres;
    const double dy = static_cast<double>(gy) / p->nsres;
    const double key =
        std::sqrt(dy * dy + dx * dx) / ((bHorn ? 8 : 2) * p->slope_scale);
    if (p->bSlopeDegrees)
        return static_cast<float>(std::atan(key) * kRadToDeg);
    return static_cast<float>(key * 100);
}

template <class T, bool bHorn>
float AspectKernel(const T *w, float fDstNoData, const void *pData)
{
    const DEMParams *p = static_cast<const DEMParams *>(pData);
    T gx, gy;
    Gradient<T, bHorn>(w, gx, gy);
    const double dx = -static_cast<double>(gx);
    const double dy = static_cast<double>(gy);
    if (dx == 0 && dy == 0)
        return fDstNoData;
    float aspect = static_cast<float>(std::atan2(dy, -dx) / kDegToRad);
    if (p->bAngleAsAzimuth)
        aspect = aspect > 90.0f ? 450.0f - aspect : 90.0f - aspect;
    else if (aspect < 0)
        aspect += 360.0f;
    if (aspect == 360.0f)
        aspect = 0.0f;
    return aspect;
}

template <class T> float TRIRileyKernel(const T *w, float, const void *)
{
    auto sq = [](T v) { return static_cast<double>(v) * v; };
    return static_cast<float>(std::sqrt(
        sq(static_cast<T>(w[1] - w[4])) + sq(static_cast<T>(w[0] - w[4])) +
        sq(static_cast<T>(w[2] - w[4])) + sq(static_cast<T>(w[3] - w[4])) +
        sq(static_cast<T>(w[5] - w[4])) + sq(static_cast<T>(w[6] - w[4])) +
        sq(static_cast<T>(w[7] - w[4])) + sq(static_cast<T>(w[8] - w[4]))));
}

template <class T> float TRIWilsonKernel(const T *w, float, const void *)
{
    auto ad = [](T v) { return v < 0 ? static_cast<T>(-v) : v; };
    const T sum = static_cast<T>(
        ad(static_cast<T>(w[1] - w[4])) + ad(static_cast<T>(w[0] - w[4])) +
        ad(static_cast<T>(w[2] - w[4])) + ad(static_cast<T>(w[3] - w[4])) +
        ad(static_cast<T>(w[5] - w[4])) + ad(static_cast<T>(w[6] - w[4])) +
        ad(static_cast<T>(w[7] - w[4])) + ad(static_cast<T>(w[8] - w[4])));
    return static_cast<float>(sum) * 0.125f;
}

template <class T> float TPIKernel(const T *w, float, const void *)
{
    const T sum = static_cast<T>(w[0] + w[1] + w[2] + w[3] + w[5] + w[6] +
                                 w[7] + w[8]);
    return static_cast<float>(w[4]) - static_cast<float>(sum) * 0.125f;
}

template <class T> float RoughnessKernel(const T *w, float, const void *)
{
    T mn = w[0], mx = w[0];
    for (int i = 1; i < 9; ++i)
    {
        mn = std::min(mn, w[i]);
        mx = std::max(mx, w[i]);
    }
    return static_cast<float>(mx - mn);
}

/************************************************************************/
/*                     Nodata interpretation and windows                */
/************************************************************************/

template <class T> struct SrcNoData
{
    bool bHas = false;
    T val = 0;
    bool bIsNaN = false;

    bool IsNoData(T v) const;
};

template <> bool SrcNoData<int>::IsNoData(int v) const
{
    return bHas && v == val;
}

template <> bool SrcNoData<float>::IsNoData(float v) const
{
    if (!bHas)
        return false;
    if (bIsNaN)
        return std::isnan(v);
    return v == val ||
           std::fabs(v - val) < 2.0f * std::numeric_limits<float>::epsilon() *
                                    std::fabs(v + val);
}

SrcNoData<int> GetSrcNoDataInt(VOXARasterBandH hBand)
{
    SrcNoData<int> s;
    int bHas = FALSE;
    const double d = VOXAGetRasterNoDataValue(hBand, &bHas);
    if (!bHas || std::isnan(d))
        return s;
    const double n = std::floor(d + 0.5);
    if (std::fabs(d - n) >= 0.01)
        return s;
    double dfMin = 0, dfMax = 255;
    switch (VOXAGetRasterDataType(hBand))
    {
        case VDT_UInt16:
            dfMax = 65535;
            break;
        case VDT_Int16:
            dfMin = -32768;
            dfMax = 32767;
            break;
        default:
            break;
    }
    if (n < dfMin || n > dfMax)
        return s;
    s.bHas = true;
    s.val = static_cast<int>(n);
    return s;
}

SrcNoData<float> GetSrcNoDataFloat(VOXARasterBandH hBand)
{
    SrcNoData<float> s;
    int bHas = FALSE;
    const double d = VOXAGetRasterNoDataValue(hBand, &bHas);
    if (!bHas)
        return s;
    s.bHas = true;
    s.bIsNaN = std::isnan(d);
    s.val = static_cast<float>(d);
    return s;
}

template <class T> SrcNoData<T> GetSrcNoData(VOXARasterBandH hBand);
template <> SrcNoData<int> GetSrcNoData<int>(VOXARasterBandH hBand)
{
    return GetSrcNoDataInt(hBand);
}
template <> SrcNoData<float> GetSrcNoData<float>(VOXARasterBandH hBand)
{
    return GetSrcNoDataFloat(hBand);
}

// The value one step beyond a, away from b.
inline int Extrap(int a, int b, const SrcNoData<int> &nd)
{
    if (nd.bHas && (a == nd.val || b == nd.val))
        return nd.val;
    const int v = 2 * a - b;
    if (nd.bHas && v == nd.val)
        return v + 1;
    return v;
}

inline float Extrap(float a, float b, const SrcNoData<float> &nd)
{
    if (nd.bHas && !nd.bIsNaN && (nd.IsNoData(a) || nd.IsNoData(b)))
        return nd.val;
    return a + a - b;
}

template <class T>
float ComputeVal(T *w, float fDstNoData, const SrcNoData<T> &nd,
                 float (*pfnKernel)(const T *, float, const void *),
                 const void *pData, bool bComputeAtEdges, bool bNoDataTest)
{
    if (bNoDataTest && nd.bHas)
    {
        if (nd.IsNoData(w[4]))
            return fDstNoData;
        for (int k = 0; k < 9; ++k)
        {
            if (nd.IsNoData(w[k]))
            {
                if (!bComputeAtEdges)
                    return fDstNoData;
                w[k] = w[4];
            }
        }
    }
    return pfnKernel(w, fDstNoData, pData);
}

inline int ColL(int j)
{
    return j == 0 ? 0 : j - 1;
}
inline int ColR(int j, int w)
{
    return j == w - 1 ? j : j + 1;
}

// First line (bTop) or last line of the output, with extrapolated rows.
template <class T>
void ComputeEdgeLine(const T *pEdge, const T *pInner, bool bTop, int nWidth,
                     const SrcNoData<T> &nd, float fDstNoData,
                     float (*pfnKernel)(const T *, float, const void *),
                     const void *pData, float *pOut)
{
    for (int j = 0; j < nWidth; ++j)
    {
        const int c[3] = {ColL(j), j, ColR(j, nWidth)};
        T w[9];
        for (int k = 0; k < 3; ++k)
        {
            const T ext = Extrap(pEdge[c[k]], pInner[c[k]], nd);
            if (bTop)
            {
                w[k] = ext;
                w[3 + k] = pEdge[c[k]];
                w[6 + k] = pInner[c[k]];
            }
            else
            {
                w[k] = pInner[c[k]];
                w[3 + k] = pEdge[c[k]];
                w[6 + k] = ext;
            }
        }
        pOut[j] =
            ComputeVal(w, fDstNoData, nd, pfnKernel, pData, true, true);
    }
}

// Interior line, columns 0 and w - 1 (edge handling), 1 .. w - 2 from
// column nFirst (the four-column kernel may have done the ones before).
template <class T>
void ComputeInteriorLine(const T *l0, const T *l1, const T *l2, int nWidth,
                         const SrcNoData<T> &nd, float fDstNoData,
                         float (*pfnKernel)(const T *, float, const void *),
                         const void *pData, bool bComputeAtEdges,
                         bool bNoDataTest, int nFirst, float *pOut)
{
    const T *lines[3] = {l0, l1, l2};
    if (bComputeAtEdges && nWidth >= 2)
    {
        T w[9];
        for (int r = 0; r < 3; ++r)
        {
            w[3 * r] = Extrap(lines[r][0], lines[r][1], nd);
            w[3 * r + 1] = lines[r][0];
            w[3 * r + 2] = lines[r][1];
        }
        pOut[0] = ComputeVal(w, fDstNoData, nd, pfnKernel, pData, true,
                             bNoDataTest);
    }
    else
        pOut[0] = fDstNoData;
    for (int j = nFirst; j < nWidth - 1; ++j)
    {
        T w[9] = {l0[j - 1], l0[j], l0[j + 1], l1[j - 1], l1[j],
                  l1[j + 1], l2[j - 1], l2[j], l2[j + 1]};
        pOut[j] = ComputeVal(w, fDstNoData, nd, pfnKernel, pData,
                             bComputeAtEdges, bNoDataTest);
    }
    if (nWidth > 1)
    {
        if (bComputeAtEdges)
        {
            T w[9];
            for (int r = 0; r < 3; ++r)
            {
                w[3 * r] = lines[r][nWidth - 2];
                w[3 * r + 1] = lines[r][nWidth - 1];
                w[3 * r + 2] =
                    Extrap(lines[r][nWidth - 1], lines[r][nWidth - 2], nd);
            }
            pOut[nWidth - 1] = ComputeVal(w, fDstNoData, nd, pfnKernel, pData,
                                          true, bNoDataTest);
        }
        else
            pOut[nWidth - 1] = fDstNoData;
    }
}

template <class T> constexpr VOXADataType ReadType()
{
    return std::is_same<T, int>::value ? VDT_Int32 : VDT_Float32;
}

template <class T> bool LineHasNoData(const T *p, int n, const SrcNoData<T> &nd)
{
    if (!nd.bHas)
        return false;
    for (int i = 0; i < n; ++i)
        if (nd.IsNoData(p[i]))
            return true;
    return false;
}

/************************************************************************/
/*                        The direct processing loop                    */
/************************************************************************/

typedef int (*FourColumnKernel)(const int *, int, int, int, int, const void *,
                                float *);

template <class T>
QOXErr ProcessLoop(VOXARasterBandH hSrcBand, VOXARasterBandH hDstBand,
                   float (*pfnKernel)(const T *, float, const void *),
                   FourColumnKernel pfnFour, const void *pData,
                   bool bComputeAtEdges, VOXAProgressCallback pfnProgress,
                   void *pProgressData)
{
    if (pfnProgress == nullptr)
        pfnProgress = VOXADummyProgress;
    const int nX = VOXAGetRasterBandXSize(hSrcBand);
    const int nY = VOXAGetRasterBandYSize(hSrcBand);
    if (!pfnProgress(0.0, nullptr, pProgressData))
    {
        QOXError(QE_Failure, QOXE_Interrupted, "User terminated");
        return QE_Failure;
    }
    float *pafOut =
        static_cast<float *>(VUQ_MALLOC2_VERBOSE(sizeof(float), nX));
    T *paBuf = static_cast<T *>(
        VUQ_MALLOC2_VERBOSE(sizeof(T), 3 * (static_cast<size_t>(nX) + 1)));
    if (pafOut == nullptr || paBuf == nullptr)
    {
        VUQFree(pafOut);
        VUQFree(paBuf);
        return QE_Failure;
    }
    const SrcNoData<T> nd = GetSrcNoData<T>(hSrcBand);
    int bDstHas = FALSE;
    double dfDstNoData = VOXAGetRasterNoDataValue(hDstBand, &bDstHas);
    if (!bDstHas)
        dfDstNoData = 0;
    const float fDstNoData = static_cast<float>(dfDstNoData);
    const bool bIsInt = std::is_same<T, int>::value;

    QOXErr eErr = QE_None;
    auto Fail = [&]()
    {
        VUQFree(pafOut);
        VUQFree(paBuf);
        return eErr;
    };
    bool abLineHasNoData[3] = {nd.bHas, nd.bHas, nd.bHas};
    for (int i = 0; i < std::min(2, nY); ++i)
    {
        eErr = VOXARasterIO(hSrcBand, VF_Read, 0, i, nX, 1, paBuf + i * nX,
                            nX, 1, ReadType<T>(), 0, 0);
        if (eErr != QE_None)
            return Fail();
        if (bIsInt)
            abLineHasNoData[i] = LineHasNoData(paBuf + i * nX, nX, nd);
    }

    if (!bComputeAtEdges || nX < 2 || nY < 2)
    {
        for (int j = 0; j < nX; ++j)
            pafOut[j] = fDstNoData;
        eErr = VOXARasterIO(hDstBand, VF_Write, 0, 0, nX, 1, pafOut, nX, 1,
                            VDT_Float32, 0, 0);
        if (eErr != QE_None)
            return Fail();
        if (nY < 2)
        {
            pfnProgress(1.0, nullptr, pProgressData);
            Fail();
            return QE_None;
        }
        eErr = VOXARasterIO(hDstBand, VF_Write, 0, nY - 1, nX, 1, pafOut, nX,
                            1, VDT_Float32, 0, 0);
        if (eErr != QE_None)
            return Fail();
    }
    else
    {
        ComputeEdgeLine<T>(paBuf, paBuf + nX, true, nX, nd, fDstNoData,
                           pfnKernel, pData, pafOut);
        eErr = VOXARasterIO(hDstBand, VF_Write, 0, 0, nX, 1, pafOut, nX, 1,
                            VDT_Float32, 0, 0);
        if (eErr != QE_None)
            return Fail();
    }

    int nLine1 = 0;  // slot of line i - 1
    int nLine2 = 1;  // slot of line i
    int nLine3 = 2;  // slot of line i + 1 (free)
    for (int i = 1; i < nY - 1; ++i)
    {
        eErr = VOXARasterIO(hSrcBand, VF_Read, 0, i + 1, nX, 1,
                            paBuf + nLine3 * nX, nX, 1, ReadType<T>(), 0, 0);
        if (eErr != QE_None)
            return Fail();
        if (bIsInt)
            abLineHasNoData[nLine3] =
                LineHasNoData(paBuf + nLine3 * nX, nX, nd);
        const bool bNoDataTest =
            bIsInt ? (abLineHasNoData[nLine1] || abLineHasNoData[nLine2] ||
                      abLineHasNoData[nLine3])
                   : nd.bHas;
        int nFirst = 1;
        if (pfnFour && !bNoDataTest)
            nFirst = pfnFour(reinterpret_cast<const int *>(paBuf),
                             nLine1 * nX, nLine2 * nX, nLine3 * nX, nX, pData,
                             pafOut);
        ComputeInteriorLine<T>(paBuf + nLine1 * nX, paBuf + nLine2 * nX,
                               paBuf + nLine3 * nX, nX, nd, fDstNoData,
                               pfnKernel, pData, bComputeAtEdges, bNoDataTest,
                               nFirst, pafOut);
        eErr = VOXARasterIO(hDstBand, VF_Write, 0, i, nX, 1, pafOut, nX, 1,
                            VDT_Float32, 0, 0);
        if (eErr != QE_None)
            return Fail();
        if (!pfnProgress(1.0 * (i + 1) / nY, nullptr, pProgressData))
        {
            QOXError(QE_Failure, QOXE_Interrupted, "User terminated");
            eErr = QE_Failure;
            return Fail();
        }
        const int nTmp = nLine1;
        nLine1 = nLine2;
        nLine2 = nLine3;
        nLine3 = nTmp;
    }

    if (bComputeAtEdges && nX > 1 && nY > 1)
    {
        ComputeEdgeLine<T>(paBuf + nLine2 * nX, paBuf + nLine1 * nX, false,
                           nX, nd, fDstNoData, pfnKernel, pData, pafOut);
        eErr = VOXARasterIO(hDstBand, VF_Write, 0, nY - 1, nX, 1, pafOut, nX,
                            1, VDT_Float32, 0, 0);
        if (eErr != QE_None)
            return Fail();
    }
    pfnProgress(1.0, nullptr, pProgressData);
    Fail();
    return QE_None;
}

/************************************************************************/
/*                     On-the-fly 3x3 dataset and band                  */
/************************************************************************/

template <class T> class VOXAGeneric3x3RasterBand;

template <class T> class VOXAGeneric3x3Dataset final : public VOXADataset
{
    friend class VOXAGeneric3x3RasterBand<T>;

    float (*pfnKernel)(const T *, float, const void *);
    const void *pKernelData;
    VOXADatasetH hSrcDS;
    VOXARasterBandH hSrcBand;
    T *apBuf[3] = {nullptr, nullptr, nullptr};
    bool bDstHasNoData;
    double dfDstNoData;
    int nCurLine = -1;
    bool bComputeAtEdges;

  public:
    VOXAGeneric3x3Dataset(VOXADatasetH hSrcDSIn, VOXARasterBandH hSrcBandIn,
                          VOXADataType eDstType, bool bDstHasNoDataIn,
                          double dfDstNoDataIn,
                          float (*pfnKernelIn)(const T *, float, const void *),
                          const void *pKernelDataIn, bool bComputeAtEdgesIn);
    ~VOXAGeneric3x3Dataset() override
    {
        for (T *p : apBuf)
            VUQFree(p);
    }
    bool InitOK() const
    {
        return apBuf[0] && apBuf[1] && apBuf[2];
    }
    const ZEKSpatialReference *GetSpatialRef() const override
    {
        return VOXADataset::FromHandle(hSrcDS)->GetSpatialRef();
    }
    QOXErr GetGeoTransform(double *padfGT) override
    {
        return VOXAGetGeoTransform(hSrcDS, padfGT);
    }
};

template <class T>
class VOXAGeneric3x3RasterBand final : public VOXARasterBand
{
    SrcNoData<T> m_nd{};

  public:
    VOXAGeneric3x3RasterBand(VOXAGeneric3x3Dataset<T> *poDSIn,
                             VOXADataType eDstType)
    {
        poDS = poDSIn;
        nBand = 1;
        eDataType = eDstType;
        nBlockXSize = poDSIn->GetRasterXSize();
        nBlockYSize = 1;
        m_nd = GetSrcNoData<T>(poDSIn->hSrcBand);
    }
    double GetNoDataValue(int *pbSuccess) override
    {
        auto *poGDS = static_cast<VOXAGeneric3x3Dataset<T> *>(poDS);
        if (pbSuccess)
            *pbSuccess = poGDS->bDstHasNoData;
        return poGDS->dfDstNoData;
    }

  protected:
    QOXErr IReadBlock(int, int nBlockYOff, void *pImage) override;
};

template <class T>
VOXAGeneric3x3Dataset<T>::VOXAGeneric3x3Dataset(
    VOXADatasetH hSrcDSIn, VOXARasterBandH hSrcBandIn, VOXADataType eDstType,
    bool bDstHasNoDataIn, double dfDstNoDataIn,
    float (*pfnKernelIn)(const T *, float, const void *),
    const void *pKernelDataIn, bool bComputeAtEdgesIn)
    : pfnKernel(pfnKernelIn), pKernelData(pKernelDataIn), hSrcDS(hSrcDSIn),
      hSrcBand(hSrcBandIn), bDstHasNoData(bDstHasNoDataIn),
      dfDstNoData(dfDstNoDataIn), bComputeAtEdges(bComputeAtEdgesIn)
{
    nRasterXSize = VOXAGetRasterXSize(hSrcDS);
    nRasterYSize = VOXAGetRasterYSize(hSrcDS);
    SetBand(1, new VOXAGeneric3x3RasterBand<T>(this, eDstType));
    for (auto &p : apBuf)
        p = static_cast<T *>(VUQ_MALLOC2_VERBOSE(sizeof(T), nRasterXSize));
}

template <class T>
QOXErr VOXAGeneric3x3RasterBand<T>::IReadBlock(int, int nBlockYOff,
                                               void *pImage)
{
    auto *poGDS = static_cast<VOXAGeneric3x3Dataset<T> *>(poDS);
    const int nW = nRasterXSize;
    const int nH = nRasterYSize;
    const int y = nBlockYOff;
    const float fDstNoData = static_cast<float>(poGDS->dfDstNoData);
    std::vector<float> afOut(nW);
    auto Store = [&]()
    {
        if (eDataType == VDT_Byte)
        {
            unsigned char *pab = static_cast<unsigned char *>(pImage);
            for (int j = 0; j < nW; ++j)
                pab[j] = static_cast<unsigned char>(afOut[j] == fDstNoData
                                                ? static_cast<int>(
                                                      poGDS->dfDstNoData)
                                                : static_cast<int>(
                                                      afOut[j] + 0.5));
        }
        else
            memcpy(pImage, afOut.data(), sizeof(float) * nW);
        return QE_None;
    };
    auto ReadLine = [&](int nLine, T *pDst)
    {
        return VOXARasterIO(poGDS->hSrcBand, VF_Read, 0, nLine, nW, 1, pDst,
                            nW, 1, ReadType<T>(), 0, 0);
    };
    auto FailFill = [&](QOXErr e)
    {
        std::fill(afOut.begin(), afOut.end(), fDstNoData);
        Store();
        poGDS->nCurLine = -1;
        return e;
    };
    T **b = poGDS->apBuf;
    if ((!poGDS->bComputeAtEdges || nW < 2 || nH < 2) &&
        (y == 0 || y == nH - 1))
    {
        std::fill(afOut.begin(), afOut.end(), fDstNoData);
        return Store();
    }
    if (y == 0)
    {
        QOXErr e = ReadLine(0, b[1]);
        if (e == QE_None)
            e = ReadLine(1, b[2]);
        if (e != QE_None)
            return FailFill(e);
        // the buffers hold lines 0 and 1 in slots 1 and 2, as after
        // centring on line 0
        poGDS->nCurLine = 0;
        ComputeEdgeLine<T>(b[1], b[2], true, nW, m_nd, fDstNoData,
                           poGDS->pfnKernel, poGDS->pKernelData, afOut.data());
        return Store();
    }
    if (y == nH - 1)
    {
        if (poGDS->nCurLine != nH - 2)
        {
            QOXErr e = ReadLine(nH - 2, b[1]);
            if (e == QE_None)
                e = ReadLine(nH - 1, b[2]);
            if (e != QE_None)
                return FailFill(e);
            // slot 0 no longer holds line nH - 3: force a full reload for
            // any later interior request
            poGDS->nCurLine = -1;
        }
        ComputeEdgeLine<T>(b[2], b[1], false, nW, m_nd, fDstNoData,
                           poGDS->pfnKernel, poGDS->pKernelData, afOut.data());
        return Store();
    }
    if (y != poGDS->nCurLine)
    {
        QOXErr e = QE_None;
        if (poGDS->nCurLine >= 0 && y == poGDS->nCurLine + 1)
        {
            T *pTmp = b[0];
            b[0] = b[1];
            b[1] = b[2];
            b[2] = pTmp;
            e = ReadLine(y + 1, b[2]);
        }
        else
        {
            e = ReadLine(y - 1, b[0]);
            if (e == QE_None)
                e = ReadLine(y, b[1]);
            if (e == QE_None)
                e = ReadLine(y + 1, b[2]);
        }
        if (e != QE_None)
            return FailFill(e);
        poGDS->nCurLine = y;
    }
    ComputeInteriorLine<T>(b[0], b[1], b[2], nW, m_nd, fDstNoData,
                           poGDS->pfnKernel, poGDS->pKernelData,
                           poGDS->bComputeAtEdges, true, 1, afOut.data());
    return Store();
}

/************************************************************************/
/*                           Kernel selection                           */
/************************************************************************/

struct KernelChoice
{
    KernelInt pfnInt = nullptr;
    KernelFloat pfnFloat = nullptr;
    FourColumnKernel pfnFour = nullptr;
    VOXADataType eType = VDT_Float32;
    bool bDstHasNoData = true;
    double dfDstNoData = -9999.0;
};

#define DEM_PICK(NAME)                                                        \
    void Pick##NAME(KernelChoice &k, bool bHorn)                              \
    {                                                                         \
        k.pfnInt = bHorn ? NAME<int, true> : NAME<int, false>;                \
        k.pfnFloat = bHorn ? NAME<float, true> : NAME<float, false>;          \
    }
DEM_PICK(HillshadeKernel)
DEM_PICK(HillshadeCombinedKernel)
DEM_PICK(HillshadeIgorKernel)
DEM_PICK(HillshadeMultiKernel)
DEM_PICK(SlopeKernel)
DEM_PICK(AspectKernel)
#undef DEM_PICK

KernelChoice ChooseKernel(Mode eMode, const VOXADEMProcessingOptions *psO,
                          const double *gt, DEMParams &p)
{
    KernelChoice k;
    const bool bHorn = psO->eGradientAlg == 0;
    const double alt = psO->alt * kDegToRad;
    const double zs = psO->z / ((bHorn ? 8 : 2) * psO->scale);
    switch (eMode)
    {
        case Mode::Hillshade:
        {
            k.eType = VDT_Byte;
            k.dfDstNoData = 0;
            p.inv_nsres = 1.0 / gt[5];
            p.inv_ewres = 1.0 / gt[1];
            p.square_z = zs * zs;
            if (psO->bMultiDirectional)
            {
                p.sin_altRadians_mul_127 = std::sin(alt) * 127;
                p.sin_altRadians_mul_254 = std::sin(alt) * 254;
                p.cos_alt_mul_z_mul_127 = std::cos(alt) * zs * 127;
                p.cos225_az_mul_cos_alt_mul_z_mul_127 =
                    std::cos(3.9269908169872414) * 127 * (std::cos(alt) * zs);
                PickHillshadeMultiKernel(k, bHorn);
                break;
            }
            p.sin_altRadians = std::sin(alt);
            p.azRadians = psO->az * kDegToRad;
            p.cos_alt_mul_z = std::cos(alt) * zs;
            p.cos_az_mul_cos_alt_mul_z = std::cos(p.azRadians) * p.cos_alt_mul_z;
            p.sin_az_mul_cos_alt_mul_z = std::sin(p.azRadians) * p.cos_alt_mul_z;
            p.sin_altRadians_mul_254 = p.sin_altRadians * 254;
            p.cos_az_mul_cos_alt_mul_z_mul_254 =
                p.cos_az_mul_cos_alt_mul_z * 254;
            p.sin_az_mul_cos_alt_mul_z_mul_254 =
                p.sin_az_mul_cos_alt_mul_z * 254;
            if (gt[5] == -gt[1])
            {
                p.q1 = p.inv_ewres * p.square_z * p.inv_ewres;
                p.q2 = -(p.inv_ewres * p.cos_az_mul_cos_alt_mul_z_mul_254);
                p.q3 = p.inv_ewres * p.sin_az_mul_cos_alt_mul_z_mul_254;
            }
            if (psO->bCombined)
                PickHillshadeCombinedKernel(k, bHorn);
            else if (psO->bIgor)
                PickHillshadeIgorKernel(k, bHorn);
            else if (!bHorn || gt[5] != -gt[1])
                PickHillshadeKernel(k, bHorn);
            else
            {
                k.pfnInt = HillshadeSquareKernel<int>;
                k.pfnFloat = HillshadeSquareKernel<float>;
                k.pfnFour = HillshadeSquareFourColumns;
            }
            break;
        }
        case Mode::Slope:
            p.nsres = gt[5];
            p.ewres = gt[1];
            p.slope_scale = psO->scale;
            p.bSlopeDegrees = psO->slopeFormat == 1;
            PickSlopeKernel(k, bHorn);
            break;
        case Mode::Aspect:
            p.bAngleAsAzimuth = psO->bAngleAsAzimuth;
            if (psO->bZeroForFlat)
            {
                k.bDstHasNoData = false;
                k.dfDstNoData = 0;
            }
            PickAspectKernel(k, bHorn);
            break;
        case Mode::TRI:
            if (psO->eTRIAlg == 0)
            {
                k.pfnInt = TRIWilsonKernel<int>;
                k.pfnFloat = TRIWilsonKernel<float>;
            }
            else
            {
                k.pfnInt = TRIRileyKernel<int>;
                k.pfnFloat = TRIRileyKernel<float>;
            }
            break;
        case Mode::TPI:
            k.pfnInt = TPIKernel<int>;
            k.pfnFloat = TPIKernel<float>;
            break;
        case Mode::Roughness:
            k.pfnInt = RoughnessKernel<int>;
            k.pfnFloat = RoughnessKernel<float>;
            break;
        default:
            k.eType = VDT_Byte;
            k.bDstHasNoData = false;
            break;
    }
    return k;
}

bool IsIntegerWindowType(VOXADataType eType)
{
    return eType == VDT_Byte || eType == VDT_UInt16 || eType == VDT_Int16;
}

}  // namespace

/************************************************************************/
/*                      VOXADEMProcessingOptionsNew                     */
/************************************************************************/

VOXADEMProcessingOptions *
VOXADEMProcessingOptionsNew(char **papszArgv,
                            VOXADEMProcessingFrontEndOptions *psFrontEnd)
{
    auto *psO = new VOXADEMProcessingOptions;
    auto Fail = [psO]()
    {
        VOXADEMProcessingOptionsFree(psO);
        return static_cast<VOXADEMProcessingOptions *>(nullptr);
    };
    const int nArgc = QSLCount(papszArgv);
    int i = 0;
    bool bAzSet = false;
    bool bAltSet = false;
    Mode eMode = Mode::Invalid;
    if (psFrontEnd)
    {
        if (nArgc < 1 || GetMode(papszArgv[0]) == Mode::Invalid)
        {
            QOXError(QE_Failure, QOXE_BadArgument, "Invalid utility mode");
            return Fail();
        }
        eMode = GetMode(papszArgv[0]);
        VUQFree(psFrontEnd->pszProcessing);
        psFrontEnd->pszProcessing = VUQStrdup(papszArgv[0]);
        i = 1;
    }
    auto GetNumber = [&](const char *pszOpt, const char *pszVal, double &dfOut)
    {
        if (QOXGetValueType(pszVal) == QOX_VT_STRING)
        {
            QOXError(QE_Failure, QOXE_BadArgument,
                     "Numeric value expected for %s", pszOpt);
            return false;
        }
        dfOut = QOXAtof(pszVal);
        return true;
    };
    int nPositional = 0;
    for (; i < nArgc; ++i)
    {
        const char *pszArg = papszArgv[i];
        const bool bHasValue = i + 1 < nArgc;
        if ((EQUAL(pszArg, "-of") || EQUAL(pszArg, "-f")) && bHasValue)
        {
            VUQFree(psO->pszFormat);
            psO->pszFormat = VUQStrdup(papszArgv[++i]);
        }
        else if (EQUAL(pszArg, "-q") || EQUAL(pszArg, "-quiet"))
        {
            if (psFrontEnd)
                psFrontEnd->bQuiet = TRUE;
        }
        else if ((EQUAL(pszArg, "-z") || EQUAL(pszArg, "--z")) && bHasValue)
        {
            ++i;
            if (!GetNumber(pszArg, papszArgv[i], psO->z))
                return Fail();
        }
        else if (EQUAL(pszArg, "-p"))
            psO->slopeFormat = 0;
        else if (EQUAL(pszArg, "-alg") && bHasValue)
        {
            const char *pszVal = papszArgv[++i];
            if (EQUAL(pszVal, "ZevenbergenThorne") || EQUAL(pszVal, "Horn"))
            {
                psO->bGradientAlgSpecified = true;
                psO->eGradientAlg = EQUAL(pszVal, "Horn") ? 0 : 1;
            }
            else if (EQUAL(pszVal, "Riley") || EQUAL(pszVal, "Wilson"))
            {
                psO->bTRIAlgSpecified = true;
                psO->eTRIAlg = EQUAL(pszVal, "Riley") ? 1 : 0;
            }
            else
            {
                QOXError(QE_Failure, QOXE_BadArgument,
                         "Invalid value for -alg: %s", pszVal);
                return Fail();
            }
        }
        else if (EQUAL(pszArg, "-trigonometric"))
            psO->bAngleAsAzimuth = false;
        else if (EQUAL(pszArg, "-zero_for_flat"))
            psO->bZeroForFlat = true;
        else if (EQUAL(pszArg, "-exact_color_entry"))
            psO->eColorSelectionMode = 2;
        else if (EQUAL(pszArg, "-nearest_color_entry"))
            psO->eColorSelectionMode = 1;
        else if ((EQUAL(pszArg, "-s") || EQUAL(pszArg, "--s") ||
                  EQUAL(pszArg, "-scale") || EQUAL(pszArg, "--scale")) &&
                 bHasValue)
        {
            ++i;
            if (!GetNumber(pszArg, papszArgv[i], psO->scale))
                return Fail();
        }
        else if ((EQUAL(pszArg, "-az") || EQUAL(pszArg, "--az") ||
                  EQUAL(pszArg, "-azimuth") || EQUAL(pszArg, "--azimuth")) &&
                 bHasValue)
        {
            ++i;
            if (!GetNumber(pszArg, papszArgv[i], psO->az))
                return Fail();
            bAzSet = true;
        }
        else if ((EQUAL(pszArg, "-alt") || EQUAL(pszArg, "--alt") ||
                  EQUAL(pszArg, "-altitude") ||
                  EQUAL(pszArg, "--altitude")) &&
                 bHasValue)
        {
            ++i;
            if (!GetNumber(pszArg, papszArgv[i], psO->alt))
                return Fail();
            bAltSet = true;
        }
        else if (EQUAL(pszArg, "-combined") || EQUAL(pszArg, "--combined"))
            psO->bCombined = true;
        else if (EQUAL(pszArg, "-igor") || EQUAL(pszArg, "--igor"))
            psO->bIgor = true;
        else if (EQUAL(pszArg, "-multidirectional") ||
                 EQUAL(pszArg, "--multidirectional"))
            psO->bMultiDirectional = true;
        else if (EQUAL(pszArg, "-alpha"))
            psO->bAddAlpha = true;
        else if (EQUAL(pszArg, "-compute_edges"))
            psO->bComputeAtEdges = true;
        else if ((EQUAL(pszArg, "-b") || EQUAL(pszArg, "--b")) && bHasValue)
            psO->nBand = atoi(papszArgv[++i]);
        else if (EQUAL(pszArg, "-co") && bHasValue)
            psO->papszCreateOptions =
                QSLAddString(psO->papszCreateOptions, papszArgv[++i]);
        else if (pszArg[0] == '-')
        {
            QOXError(QE_Failure, QOXE_Unsupported, "Unknown option name '%s'",
                     pszArg);
            return Fail();
        }
        else
        {
            char **ppszSlot = nullptr;
            if (psFrontEnd)
            {
                if (nPositional == 0)
                    ppszSlot = &psFrontEnd->pszSrcFilename;
                else if (nPositional == 1 && eMode == Mode::ColorRelief)
                    ppszSlot = &psFrontEnd->pszColorFilename;
                else if (nPositional == 1 ||
                         (nPositional == 2 && eMode == Mode::ColorRelief))
                    ppszSlot = &psFrontEnd->pszDstFilename;
            }
            if (ppszSlot == nullptr)
            {
                QOXError(QE_Failure, QOXE_Unsupported,
                         "Too many command options '%s'", pszArg);
                return Fail();
            }
            VUQFree(*ppszSlot);
            *ppszSlot = VUQStrdup(pszArg);
            ++nPositional;
        }
    }
    if (static_cast<int>(psO->bCombined) + static_cast<int>(psO->bIgor) +
            static_cast<int>(psO->bMultiDirectional) >=
        2)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "only one of -multidirectional, -combined or -igor can be "
                 "used");
        return Fail();
    }
    if (psO->bMultiDirectional && bAzSet)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "-multidirectional and -az cannot be used together");
        return Fail();
    }
    if (psO->bIgor && bAltSet)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "-igor and -alt cannot be used together");
        return Fail();
    }
    return psO;
}

void VOXADEMProcessingOptionsFree(VOXADEMProcessingOptions *psOptions)
{
    if (psOptions == nullptr)
        return;
    VUQFree(psOptions->pszFormat);
    QSLDestroy(psOptions->papszCreateOptions);
    delete psOptions;
}

void VOXADEMProcessingOptionsSetProgress(VOXADEMProcessingOptions *psOptions,
                                         VOXAProgressCallback pfnProgress,
                                         void *pProgressData)
{
    if (psOptions == nullptr)
        return;
    psOptions->pfnProgress = pfnProgress;
    psOptions->pProgressData = pProgressData;
}

/************************************************************************/
/*                          VOXADEMProcessing                           */
/************************************************************************/

VOXADatasetH VOXADEMProcessing(const char *pszDest, VOXADatasetH hSrcDataset,
                               const char *pszProcessing,
                               const char *pszColorFilename,
                               const VOXADEMProcessingOptions *psOptionsIn,
                               int *pbUsageError)
{
    auto Usage = [pbUsageError]()
    {
        if (pbUsageError)
            *pbUsageError = TRUE;
        return static_cast<VOXADatasetH>(nullptr);
    };
    if (!CheckSourceAndDestination(hSrcDataset, pszDest, pbUsageError))
        return nullptr;
    if (pszProcessing == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "No processing mode specified.");
        return Usage();
    }
    const Mode eMode = GetMode(pszProcessing);
    if (eMode == Mode::Invalid)
    {
        QOXError(QE_Failure, QOXE_BadArgument, "Invalid processing");
        return Usage();
    }
    if (eMode == Mode::ColorRelief && pszColorFilename == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "pszColorFilename == NULL.");
        return Usage();
    }
    if (eMode != Mode::ColorRelief && pszColorFilename != nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "pszColorFilename != NULL.");
        return Usage();
    }
    if (psOptionsIn && eMode != Mode::Hillshade)
    {
        const char *pszOpt = psOptionsIn->bCombined ? "-combined"
                             : psOptionsIn->bIgor   ? "-igor"
                             : psOptionsIn->bMultiDirectional
                                 ? "-multidirectional"
                                 : nullptr;
        if (pszOpt)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "%s can only be used with hillshade", pszOpt);
            return Usage();
        }
    }

    VOXADEMProcessingOptions *psDefault = nullptr;
    if (psOptionsIn == nullptr)
        psDefault = VOXADEMProcessingOptionsNew(nullptr, nullptr);
    const VOXADEMProcessingOptions *psO =
        psOptionsIn ? psOptionsIn : psDefault;
    struct Cleanup
    {
        VOXADEMProcessingOptions *p;
        ~Cleanup()
        {
            VOXADEMProcessingOptionsFree(p);
        }
    } oCleanup{psDefault};

    if (psO->bGradientAlgSpecified && eMode != Mode::Hillshade &&
        eMode != Mode::Slope && eMode != Mode::Aspect)
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 "This value of -alg is only value for hillshade, slope or "
                 "aspect processing");
        return nullptr;
    }
    if (psO->bTRIAlgSpecified && eMode != Mode::TRI)
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 "This value of -alg is only value for TRI processing");
        return nullptr;
    }

    const int nXSize = VOXAGetRasterXSize(hSrcDataset);
    const int nYSize = VOXAGetRasterYSize(hSrcDataset);
    if (psO->nBand < 1 || psO->nBand > VOXAGetRasterCount(hSrcDataset))
    {
        QOXError(QE_Failure, QOXE_BadArgument, "Unable to fetch band #%d",
                 psO->nBand);
        return nullptr;
    }
    VOXARasterBandH hSrcBand = VOXAGetRasterBand(hSrcDataset, psO->nBand);
    double adfGT[6] = {0, 0, 0, 0, 0, 0};
    VOXAGetGeoTransform(hSrcDataset, adfGT);

    QOXString osFormat;
    if (psO->pszFormat)
        osFormat = psO->pszFormat;
    else
    {
        osFormat = GetOutputDriverForRaster(pszDest);
        if (osFormat.empty())
            return nullptr;
    }
    VOXADriverH hDriver = VOXAGetDriverByName(osFormat.c_str());
    if (hDriver == nullptr ||
        (VOXAGetMetadataItem(hDriver, VOXA_DCAP_CREATE, nullptr) == nullptr &&
         VOXAGetMetadataItem(hDriver, VOXA_DCAP_CREATECOPY, nullptr) ==
             nullptr))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Output driver `%s' not recognised to have output support.",
                 osFormat.c_str());
        fprintf(stderr, "The following format drivers are configured\n"
                        "and support output:\n");
        for (int i = 0; i < VOXAGetDriverCount(); ++i)
        {
            VOXADriverH hDrv = VOXAGetDriver(i);
            if (VOXAGetMetadataItem(hDrv, VOXA_DCAP_RASTER, nullptr) &&
                (VOXAGetMetadataItem(hDrv, VOXA_DCAP_CREATE, nullptr) ||
                 VOXAGetMetadataItem(hDrv, VOXA_DCAP_CREATECOPY, nullptr)))
                fprintf(stderr, "  %s: %s\n", VOXAGetDriverShortName(hDrv),
                        VOXAGetDriverLongName(hDrv));
        }
        return nullptr;
    }

    DEMParams sParams;
    const KernelChoice k = ChooseKernel(eMode, psO, adfGT, sParams);

    if (EQUAL(osFormat.c_str(), "VRT"))
    {
        if (eMode == Mode::ColorRelief)
        {
            VOXADEMGenerateVRT(pszDest, hSrcDataset, hSrcBand,
                               pszColorFilename, psO->eColorSelectionMode,
                               psO->bAddAlpha);
            return VOXAOpen(pszDest, VA_Update);
        }
        QOXError(QE_Failure, QOXE_Unsupported,
                 "VRT driver can only be used with color-relief utility.");
        return nullptr;
    }

    VOXAProgressCallback pfnProgress = psO->pfnProgress;
    void *pProgressData = psO->pProgressData;
    bool bForceIntermediate = false;
    if (EQUAL(osFormat.c_str(), "GTiff"))
    {
        if (!EQUAL(QSLFetchNameValueDef(psO->papszCreateOptions, "COMPRESS",
                                        "NONE"),
                   "NONE") &&
            QOXTestBool(QSLFetchNameValueDef(psO->papszCreateOptions, "TILED",
                                             "NO")))
            bForceIntermediate = true;
        else if (strcmp(pszDest, "/vuqstdout/") == 0)
        {
            bForceIntermediate = true;
            pfnProgress = VOXADummyProgress;
            pProgressData = nullptr;
        }
    }
    const bool bIsInt = IsIntegerWindowType(VOXAGetRasterDataType(hSrcBand));
    if (VOXAGetMetadataItem(hDriver, VOXA_DCAP_RASTER, nullptr) &&
        VOXAGetMetadataItem(hDriver, VOXA_DCAP_CREATECOPY, nullptr) &&
        (bForceIntermediate ||
         VOXAGetMetadataItem(hDriver, VOXA_DCAP_CREATE, nullptr) == nullptr))
    {
        VOXADataset *poTmp = nullptr;
        bool bOK = false;
        if (eMode == Mode::ColorRelief)
        {
            poTmp = VOXADEMCreateColorReliefDataset(
                hSrcDataset, hSrcBand, pszColorFilename,
                psO->eColorSelectionMode, psO->bAddAlpha);
            bOK = poTmp != nullptr;
        }
        else if (bIsInt)
        {
            auto *po = new VOXAGeneric3x3Dataset<int>(
                hSrcDataset, hSrcBand, k.eType, k.bDstHasNoData,
                k.dfDstNoData, k.pfnInt, &sParams, psO->bComputeAtEdges);
            bOK = po->InitOK();
            poTmp = po;
        }
        else
        {
            auto *po = new VOXAGeneric3x3Dataset<float>(
                hSrcDataset, hSrcBand, k.eType, k.bDstHasNoData,
                k.dfDstNoData, k.pfnFloat, &sParams, psO->bComputeAtEdges);
            bOK = po->InitOK();
            poTmp = po;
        }
        if (!bOK)
        {
            delete poTmp;
            return nullptr;
        }
        VOXADatasetH hOut = VOXACreateCopy(
            hDriver, pszDest, VOXADataset::ToHandle(poTmp), TRUE,
            psO->papszCreateOptions, pfnProgress, pProgressData);
        VOXAClose(VOXADataset::ToHandle(poTmp));
        return hOut;
    }

    const int nDstBands =
        eMode == Mode::ColorRelief ? (psO->bAddAlpha ? 4 : 3) : 1;
    VOXADatasetH hDstDataset =
        VOXACreate(hDriver, pszDest, nXSize, nYSize, nDstBands, k.eType,
                   psO->papszCreateOptions);
    if (hDstDataset == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "Unable to create dataset %s",
                 pszDest);
        return nullptr;
    }
    VOXASetGeoTransform(hDstDataset, adfGT);
    VOXASetProjection(hDstDataset, VOXAGetProjectionRef(hSrcDataset));
    VOXARasterBandH hDstBand = VOXAGetRasterBand(hDstDataset, 1);
    if (eMode == Mode::ColorRelief)
    {
        VOXADEMColorRelief(hSrcBand, hDstBand,
                           VOXAGetRasterBand(hDstDataset, 2),
                           VOXAGetRasterBand(hDstDataset, 3),
                           psO->bAddAlpha ? VOXAGetRasterBand(hDstDataset, 4)
                                          : nullptr,
                           pszColorFilename, psO->eColorSelectionMode,
                           pfnProgress, pProgressData);
        return hDstDataset;
    }
    if (k.bDstHasNoData)
        VOXASetRasterNoDataValue(hDstBand, k.dfDstNoData);
    if (bIsInt)
        ProcessLoop<int>(hSrcBand, hDstBand, k.pfnInt, k.pfnFour, &sParams,
                         psO->bComputeAtEdges, pfnProgress, pProgressData);
    else
        ProcessLoop<float>(hSrcBand, hDstBand, k.pfnFloat, nullptr, &sParams,
                           psO->bComputeAtEdges, pfnProgress, pProgressData);
    return hDstDataset;
}
