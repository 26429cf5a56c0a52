/*
 * pixelfunctions.cpp: the pixel functions that derived bands can name
 * without any registration by the application: complex-number handling,
 * arithmetic across bands, unit conversions, interpolation along a time
 * axis and value remapping.
 *
 * Every function reads its sources as doubles (the real part for complex
 * types), computes in doubles and converts only when writing, line by line,
 * through VOXACopyWords: integer outputs are rounded and clamped and NaN
 * becomes 0.
 */
#include "vrtdataset.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{

constexpr double kPixelFuncPi = 3.141592653589793;

/* Pixel i of a source buffer as a double; for complex types, the real part
 * (bImag: the imaginary part). */
inline double PixFnGetSrc(const void *pSource, VOXADataType eSrcType,
                          size_t i, bool bImag = false)
{
    switch (eSrcType)
    {
        case VDT_Byte:
            return static_cast<const uint8_t *>(pSource)[i];
        case VDT_UInt16:
            return static_cast<const uint16_t *>(pSource)[i];
        case VDT_Int16:
            return static_cast<const int16_t *>(pSource)[i];
        case VDT_UInt32:
            return static_cast<const uint32_t *>(pSource)[i];
        case VDT_Int32:
            return static_cast<const int32_t *>(pSource)[i];
        case VDT_UInt64:
            return static_cast<double>(
                static_cast<const uint64_t *>(pSource)[i]);
        case VDT_Int64:
            return static_cast<double>(
                static_cast<const int64_t *>(pSource)[i]);
        case VDT_Float32:
            return static_cast<const float *>(pSource)[i];
        case VDT_Float64:
            return static_cast<const double *>(pSource)[i];
        case VDT_CInt16:
            return static_cast<const int16_t *>(pSource)[2 * i + bImag];
        case VDT_CInt32:
            return static_cast<const int32_t *>(pSource)[2 * i + bImag];
        case VDT_CFloat32:
            return static_cast<const float *>(pSource)[2 * i + bImag];
        case VDT_CFloat64:
            return static_cast<const double *>(pSource)[2 * i + bImag];
        default:
            return 0;
    }
}

inline double PixFnGetImag(const void *pSource, VOXADataType eSrcType,
                           size_t i)
{
    return PixFnGetSrc(pSource, eSrcType, i, true);
}

inline bool PixFnIsComplex(VOXADataType eType)
{
    return VOXADataTypeIsComplex(eType) != 0;
}

/* Writes one double per pixel computed by fnValue(i), i = line * width +
 * column, converting each line from Float64 to the output type. */
template <class F>
void PixFnWriteReal(void *pData, int nXSize, int nYSize,
                    VOXADataType eBufType, int nPixelSpace, int nLineSpace,
                    F fnValue)
{
    std::vector<double> adfLine(static_cast<size_t>(nXSize));
    for (int iLine = 0; iLine < nYSize; ++iLine)
    {
        const size_t nBase = static_cast<size_t>(iLine) * nXSize;
        for (int iCol = 0; iCol < nXSize; ++iCol)
            adfLine[iCol] = fnValue(nBase + iCol);
        VOXACopyWords(adfLine.data(), VDT_Float64, 8,
                      static_cast<uint8_t *>(pData) +
                          static_cast<int64_t>(nLineSpace) * iLine,
                      eBufType, nPixelSpace, nXSize);
    }
}

/* The same for a pair (real, imaginary) per pixel, fnValue(i, re, im),
 * converted from CFloat64. */
template <class F>
void PixFnWriteComplex(void *pData, int nXSize, int nYSize,
                       VOXADataType eBufType, int nPixelSpace, int nLineSpace,
                       F fnValue)
{
    std::vector<double> adfLine(static_cast<size_t>(nXSize) * 2);
    for (int iLine = 0; iLine < nYSize; ++iLine)
    {
        const size_t nBase = static_cast<size_t>(iLine) * nXSize;
        for (int iCol = 0; iCol < nXSize; ++iCol)
            fnValue(nBase + iCol, adfLine[2 * iCol], adfLine[2 * iCol + 1]);
        VOXACopyWords(adfLine.data(), VDT_CFloat64, 16,
                      static_cast<uint8_t *>(pData) +
                          static_cast<int64_t>(nLineSpace) * iLine,
                      eBufType, nPixelSpace, nXSize);
    }
}

/* An argument read as a number: its default (or a failure for a mandatory
 * one) when absent, a failure when no number can be read from it. */
QOXErr PixFnFetchDouble(QSLConstList papszArgs, const char *pszName,
                        bool bMandatory, double dfDefault, double *pdfOut)
{
    const char *pszVal = QSLFetchNameValue(papszArgs, pszName);
    if (pszVal == nullptr)
    {
        if (bMandatory)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Missing pixel function argument: %s", pszName);
            return QE_Failure;
        }
        *pdfOut = dfDefault;
        return QE_None;
    }
    char *pszEnd = nullptr;
    const double dfVal = QOXStrtod(pszVal, &pszEnd);
    if (pszEnd == pszVal)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Failed to parse pixel function argument: %s", pszName);
        return QE_Failure;
    }
    *pdfOut = dfVal;
    return QE_None;
}

/* ---- Complex-number handling ----------------------------------------- */

QOXErr PixFnReal(void **papoSources, int nSources, void *pData, int nXSize,
                 int nYSize, VOXADataType eSrcType, VOXADataType eBufType,
                 int nPixelSpace, int nLineSpace)
{
    if (nSources != 1)
        return QE_Failure;
    const int nSrcSize = VOXAGetDataTypeSizeBytes(eSrcType);
    for (int iLine = 0; iLine < nYSize; ++iLine)
        VOXACopyWords(static_cast<const uint8_t *>(papoSources[0]) +
                          static_cast<size_t>(nSrcSize) * nXSize * iLine,
                      eSrcType, nSrcSize,
                      static_cast<uint8_t *>(pData) +
                          static_cast<int64_t>(nLineSpace) * iLine,
                      eBufType, nPixelSpace, nXSize);
    return QE_None;
}

QOXErr PixFnImag(void **papoSources, int nSources, void *pData, int nXSize,
                 int nYSize, VOXADataType eSrcType, VOXADataType eBufType,
                 int nPixelSpace, int nLineSpace)
{
    if (nSources != 1)
        return QE_Failure;
    if (PixFnIsComplex(eSrcType))
    {
        const VOXADataType eSrcBaseType =
            eSrcType == VDT_CInt16   ? VDT_Int16
            : eSrcType == VDT_CInt32 ? VDT_Int32
            : eSrcType == VDT_CFloat32
                ? VDT_Float32
                : VDT_Float64;
        const int nSrcSize = VOXAGetDataTypeSizeBytes(eSrcType);
        for (int iLine = 0; iLine < nYSize; ++iLine)
            VOXACopyWords(static_cast<const uint8_t *>(papoSources[0]) +
                              static_cast<size_t>(nSrcSize) * nXSize * iLine +
                              nSrcSize / 2,
                          eSrcBaseType, nSrcSize,
                          static_cast<uint8_t *>(pData) +
                              static_cast<int64_t>(nLineSpace) * iLine,
                          eBufType, nPixelSpace, nXSize);
    }
    else
    {
        const double dfZero = 0;
        for (int iLine = 0; iLine < nYSize; ++iLine)
            VOXACopyWords(&dfZero, VDT_Float64, 0,
                          static_cast<uint8_t *>(pData) +
                              static_cast<int64_t>(nLineSpace) * iLine,
                          eBufType, nPixelSpace, nXSize);
    }
    return QE_None;
}

QOXErr PixFnComplex(void **papoSources, int nSources, void *pData,
                    int nXSize, int nYSize, VOXADataType eSrcType,
                    VOXADataType eBufType, int nPixelSpace, int nLineSpace)
{
    if (nSources != 2)
        return QE_Failure;
    const void *pReal = papoSources[0];
    const void *pImag = papoSources[1];
    PixFnWriteComplex(pData, nXSize, nYSize, eBufType, nPixelSpace,
                      nLineSpace,
                      [&](size_t i, double &dfRe, double &dfIm)
                      {
                          dfRe = PixFnGetSrc(pReal, eSrcType, i);
                          dfIm = PixFnGetSrc(pImag, eSrcType, i);
                      });
    return QE_None;
}

QOXErr PixFnPolar(void **papoSources, int nSources, void *pData, int nXSize,
                  int nYSize, VOXADataType eSrcType, VOXADataType eBufType,
                  int nPixelSpace, int nLineSpace, QSLConstList papszArgs)
{
    if (nSources != 2)
        return QE_Failure;

    enum class Amplitude
    {
        Amplitude,
        Intensity,
        DB
    };
    Amplitude eAmplitude = Amplitude::Amplitude;
    const char *pszType = QSLFetchNameValue(papszArgs, "amplitude_type");
    if (pszType != nullptr)
    {
        if (strcmp(pszType, "INTENSITY") == 0)
            eAmplitude = Amplitude::Intensity;
        else if (strcmp(pszType, "dB") == 0)
            eAmplitude = Amplitude::DB;
        else if (strcmp(pszType, "AMPLITUDE") != 0)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Invalid value for pixel function argument '%s': %s",
                     "amplitude_type", pszType);
            return QE_Failure;
        }
    }

    const void *pAmp = papoSources[0];
    const void *pPhase = papoSources[1];
    PixFnWriteComplex(
        pData, nXSize, nYSize, eBufType, nPixelSpace, nLineSpace,
        [&](size_t i, double &dfRe, double &dfIm)
        {
            double dfAmp = PixFnGetSrc(pAmp, eSrcType, i);
            if (eAmplitude == Amplitude::Intensity)
                dfAmp = dfAmp > 0 ? std::sqrt(dfAmp) : 0;
            else if (eAmplitude == Amplitude::DB)
                /* Decibels convert to an amplitude whatever their sign,
                 * as "dB2amp" does. */
                dfAmp = std::pow(10.0, dfAmp / 20.0);
            const double dfPhase = PixFnGetSrc(pPhase, eSrcType, i);
            dfRe = dfAmp * std::cos(dfPhase);
            dfIm = dfAmp * std::sin(dfPhase);
        });
    return QE_None;
}

QOXErr PixFnMod(void **papoSources, int nSources, void *pData, int nXSize,
                int nYSize, VOXADataType eSrcType, VOXADataType eBufType,
                int nPixelSpace, int nLineSpace)
{
    if (nSources != 1)
        return QE_Failure;
    const void *pSrc = papoSources[0];
    if (PixFnIsComplex(eSrcType))
        PixFnWriteReal(pData, nXSize, nYSize, eBufType, nPixelSpace,
                       nLineSpace,
                       [&](size_t i)
                       {
                           const double dfRe = PixFnGetSrc(pSrc, eSrcType, i);
                           const double dfIm = PixFnGetImag(pSrc, eSrcType, i);
                           return std::sqrt(dfRe * dfRe + dfIm * dfIm);
                       });
    else
        PixFnWriteReal(pData, nXSize, nYSize, eBufType, nPixelSpace,
                       nLineSpace, [&](size_t i)
                       { return std::fabs(PixFnGetSrc(pSrc, eSrcType, i)); });
    return QE_None;
}

QOXErr PixFnPhase(void **papoSources, int nSources, void *pData, int nXSize,
                  int nYSize, VOXADataType eSrcType, VOXADataType eBufType,
                  int nPixelSpace, int nLineSpace)
{
    if (nSources != 1)
        return QE_Failure;
    const void *pSrc = papoSources[0];
    if (PixFnIsComplex(eSrcType))
        PixFnWriteReal(pData, nXSize, nYSize, eBufType, nPixelSpace,
                       nLineSpace,
                       [&](size_t i)
                       {
                           return std::atan2(PixFnGetImag(pSrc, eSrcType, i),
                                             PixFnGetSrc(pSrc, eSrcType, i));
                       });
    else if (eSrcType == VDT_Byte || eSrcType == VDT_UInt16 ||
             eSrcType == VDT_UInt32 || eSrcType == VDT_UInt64)
        PixFnWriteReal(pData, nXSize, nYSize, eBufType, nPixelSpace,
                       nLineSpace, [](size_t) { return 0.0; });
    else
        PixFnWriteReal(pData, nXSize, nYSize, eBufType, nPixelSpace,
                       nLineSpace,
                       [&](size_t i)
                       {
                           return PixFnGetSrc(pSrc, eSrcType, i) < 0
                                      ? kPixelFuncPi
                                      : 0.0;
                       });
    return QE_None;
}

QOXErr PixFnConj(void **papoSources, int nSources, void *pData, int nXSize,
                 int nYSize, VOXADataType eSrcType, VOXADataType eBufType,
                 int nPixelSpace, int nLineSpace)
{
    if (!PixFnIsComplex(eSrcType) || !PixFnIsComplex(eBufType))
        return PixFnReal(papoSources, nSources, pData, nXSize, nYSize,
                         eSrcType, eBufType, nPixelSpace, nLineSpace);
    if (nSources != 1)
        return QE_Failure;
    const void *pSrc = papoSources[0];
    PixFnWriteComplex(pData, nXSize, nYSize, eBufType, nPixelSpace,
                      nLineSpace,
                      [&](size_t i, double &dfRe, double &dfIm)
                      {
                          dfRe = PixFnGetSrc(pSrc, eSrcType, i);
                          dfIm = -PixFnGetImag(pSrc, eSrcType, i);
                      });
    return QE_None;
}

/* ---- Arithmetic across bands ------------------------------------------ */

QOXErr PixFnSum(void **papoSources, int nSources, void *pData, int nXSize,
                int nYSize, VOXADataType eSrcType, VOXADataType eBufType,
                int nPixelSpace, int nLineSpace, QSLConstList papszArgs)
{
    if (nSources < 2)
        return QE_Failure;
    double dfK = 0;
    if (PixFnFetchDouble(papszArgs, "k", false, 0.0, &dfK) != QE_None)
        return QE_Failure;
    if (PixFnIsComplex(eSrcType))
        PixFnWriteComplex(pData, nXSize, nYSize, eBufType, nPixelSpace,
                          nLineSpace,
                          [&](size_t i, double &dfRe, double &dfIm)
                          {
                              dfRe = dfK;
                              dfIm = 0;
                              for (int iSrc = 0; iSrc < nSources; ++iSrc)
                              {
                                  dfRe += PixFnGetSrc(papoSources[iSrc],
                                                      eSrcType, i);
                                  dfIm += PixFnGetImag(papoSources[iSrc],
                                                       eSrcType, i);
                              }
                          });
    else
        PixFnWriteReal(pData, nXSize, nYSize, eBufType, nPixelSpace,
                       nLineSpace,
                       [&](size_t i)
                       {
                           double dfSum = dfK;
                           for (int iSrc = 0; iSrc < nSources; ++iSrc)
                               dfSum += PixFnGetSrc(papoSources[iSrc],
                                                    eSrcType, i);
                           return dfSum;
                       });
    return QE_None;
}

QOXErr PixFnDiff(void **papoSources, int nSources, void *pData, int nXSize,
                 int nYSize, VOXADataType eSrcType, VOXADataType eBufType,
                 int nPixelSpace, int nLineSpace)
{
    if (nSources != 2)
        return QE_Failure;
    const void *p0 = papoSources[0];
    const void *p1 = papoSources[1];
    if (PixFnIsComplex(eSrcType))
        PixFnWriteComplex(pData, nXSize, nYSize, eBufType, nPixelSpace,
                          nLineSpace,
                          [&](size_t i, double &dfRe, double &dfIm)
                          {
                              dfRe = PixFnGetSrc(p0, eSrcType, i) -
                                     PixFnGetSrc(p1, eSrcType, i);
                              dfIm = PixFnGetImag(p0, eSrcType, i) -
                                     PixFnGetImag(p1, eSrcType, i);
                          });
    else
        PixFnWriteReal(pData, nXSize, nYSize, eBufType, nPixelSpace,
                       nLineSpace,
                       [&](size_t i)
                       {
                           return PixFnGetSrc(p0, eSrcType, i) -
                                  PixFnGetSrc(p1, eSrcType, i);
                       });
    return QE_None;
}

QOXErr PixFnMul(void **papoSources, int nSources, void *pData, int nXSize,
                int nYSize, VOXADataType eSrcType, VOXADataType eBufType,
                int nPixelSpace, int nLineSpace, QSLConstList papszArgs)
{
    if (nSources < 2)
        return QE_Failure;
    double dfK = 1;
    if (PixFnFetchDouble(papszArgs, "k", false, 1.0, &dfK) != QE_None)
        return QE_Failure;
    if (PixFnIsComplex(eSrcType))
        PixFnWriteComplex(
            pData, nXSize, nYSize, eBufType, nPixelSpace, nLineSpace,
            [&](size_t i, double &dfRe, double &dfIm)
            {
                dfRe = dfK;
                dfIm = 0;
                for (int iSrc = 0; iSrc < nSources; ++iSrc)
                {
                    const double dfRe2 =
                        PixFnGetSrc(papoSources[iSrc], eSrcType, i);
                    const double dfIm2 =
                        PixFnGetImag(papoSources[iSrc], eSrcType, i);
                    const double dfNewRe = dfRe * dfRe2 - dfIm * dfIm2;
                    dfIm = dfRe * dfIm2 + dfIm * dfRe2;
                    dfRe = dfNewRe;
                }
            });
    else
        PixFnWriteReal(pData, nXSize, nYSize, eBufType, nPixelSpace,
                       nLineSpace,
                       [&](size_t i)
                       {
                           double dfProd = dfK;
                           for (int iSrc = 0; iSrc < nSources; ++iSrc)
                               dfProd *= PixFnGetSrc(papoSources[iSrc],
                                                     eSrcType, i);
                           return dfProd;
                       });
    return QE_None;
}

QOXErr PixFnDiv(void **papoSources, int nSources, void *pData, int nXSize,
                int nYSize, VOXADataType eSrcType, VOXADataType eBufType,
                int nPixelSpace, int nLineSpace)
{
    if (nSources != 2)
        return QE_Failure;
    const void *p0 = papoSources[0];
    const void *p1 = papoSources[1];
    constexpr double dfInf = std::numeric_limits<double>::infinity();
    if (PixFnIsComplex(eSrcType))
        PixFnWriteComplex(pData, nXSize, nYSize, eBufType, nPixelSpace,
                          nLineSpace,
                          [&](size_t i, double &dfRe, double &dfIm)
                          {
                              const double dfRe0 = PixFnGetSrc(p0, eSrcType, i);
                              const double dfIm0 =
                                  PixFnGetImag(p0, eSrcType, i);
                              const double dfRe1 = PixFnGetSrc(p1, eSrcType, i);
                              const double dfIm1 =
                                  PixFnGetImag(p1, eSrcType, i);
                              const double dfD = dfRe1 * dfRe1 + dfIm1 * dfIm1;
                              if (dfD == 0)
                              {
                                  dfRe = dfInf;
                                  dfIm = dfInf;
                                  return;
                              }
                              dfRe = (dfRe0 * dfRe1 + dfIm0 * dfIm1) / dfD;
                              dfIm = (dfIm0 * dfRe1 - dfRe0 * dfIm1) / dfD;
                          });
    else
        PixFnWriteReal(pData, nXSize, nYSize, eBufType, nPixelSpace,
                       nLineSpace,
                       [&](size_t i)
                       {
                           const double dfDen = PixFnGetSrc(p1, eSrcType, i);
                           if (dfDen == 0)
                               return dfInf;
                           return PixFnGetSrc(p0, eSrcType, i) / dfDen;
                       });
    return QE_None;
}

QOXErr PixFnCMul(void **papoSources, int nSources, void *pData, int nXSize,
                 int nYSize, VOXADataType eSrcType, VOXADataType eBufType,
                 int nPixelSpace, int nLineSpace)
{
    if (nSources != 2)
        return QE_Failure;
    const void *p0 = papoSources[0];
    const void *p1 = papoSources[1];
    if (PixFnIsComplex(eSrcType))
        PixFnWriteComplex(pData, nXSize, nYSize, eBufType, nPixelSpace,
                          nLineSpace,
                          [&](size_t i, double &dfRe, double &dfIm)
                          {
                              const double dfRe0 = PixFnGetSrc(p0, eSrcType, i);
                              const double dfIm0 =
                                  PixFnGetImag(p0, eSrcType, i);
                              const double dfRe1 = PixFnGetSrc(p1, eSrcType, i);
                              const double dfIm1 =
                                  PixFnGetImag(p1, eSrcType, i);
                              dfRe = dfRe0 * dfRe1 + dfIm0 * dfIm1;
                              dfIm = dfIm0 * dfRe1 - dfRe0 * dfIm1;
                          });
    else
        PixFnWriteComplex(pData, nXSize, nYSize, eBufType, nPixelSpace,
                          nLineSpace,
                          [&](size_t i, double &dfRe, double &dfIm)
                          {
                              dfRe = PixFnGetSrc(p0, eSrcType, i) *
                                     PixFnGetSrc(p1, eSrcType, i);
                              dfIm = 0;
                          });
    return QE_None;
}

QOXErr PixFnInv(void **papoSources, int nSources, void *pData, int nXSize,
                int nYSize, VOXADataType eSrcType, VOXADataType eBufType,
                int nPixelSpace, int nLineSpace, QSLConstList papszArgs)
{
    if (nSources != 1)
        return QE_Failure;
    double dfK = 1;
    if (PixFnFetchDouble(papszArgs, "k", false, 1.0, &dfK) != QE_None)
        return QE_Failure;
    const void *pSrc = papoSources[0];
    constexpr double dfInf = std::numeric_limits<double>::infinity();
    if (PixFnIsComplex(eSrcType))
        PixFnWriteComplex(pData, nXSize, nYSize, eBufType, nPixelSpace,
                          nLineSpace,
                          [&](size_t i, double &dfRe, double &dfIm)
                          {
                              const double dfR = PixFnGetSrc(pSrc, eSrcType, i);
                              const double dfI =
                                  PixFnGetImag(pSrc, eSrcType, i);
                              const double dfD = dfR * dfR + dfI * dfI;
                              if (dfD == 0)
                              {
                                  dfRe = dfInf;
                                  dfIm = dfInf;
                                  return;
                              }
                              dfRe = dfK * dfR / dfD;
                              dfIm = -dfK * dfI / dfD;
                          });
    else
        PixFnWriteReal(pData, nXSize, nYSize, eBufType, nPixelSpace,
                       nLineSpace,
                       [&](size_t i)
                       {
                           const double dfVal = PixFnGetSrc(pSrc, eSrcType, i);
                           if (dfVal == 0)
                               return dfInf;
                           return dfK / dfVal;
                       });
    return QE_None;
}

QOXErr PixFnIntensity(void **papoSources, int nSources, void *pData,
                      int nXSize, int nYSize, VOXADataType eSrcType,
                      VOXADataType eBufType, int nPixelSpace, int nLineSpace)
{
    if (nSources != 1)
        return QE_Failure;
    const void *pSrc = papoSources[0];
    if (PixFnIsComplex(eSrcType))
        PixFnWriteReal(pData, nXSize, nYSize, eBufType, nPixelSpace,
                       nLineSpace,
                       [&](size_t i)
                       {
                           const double dfRe = PixFnGetSrc(pSrc, eSrcType, i);
                           const double dfIm = PixFnGetImag(pSrc, eSrcType, i);
                           return dfRe * dfRe + dfIm * dfIm;
                       });
    else
        PixFnWriteReal(pData, nXSize, nYSize, eBufType, nPixelSpace,
                       nLineSpace,
                       [&](size_t i)
                       {
                           const double dfVal = PixFnGetSrc(pSrc, eSrcType, i);
                           return dfVal * dfVal;
                       });
    return QE_None;
}

/* ---- Unit conversions --------------------------------------------------- */

QOXErr PixFnSqrt(void **papoSources, int nSources, void *pData, int nXSize,
                 int nYSize, VOXADataType eSrcType, VOXADataType eBufType,
                 int nPixelSpace, int nLineSpace)
{
    if (nSources != 1 || PixFnIsComplex(eSrcType))
        return QE_Failure;
    const void *pSrc = papoSources[0];
    PixFnWriteReal(pData, nXSize, nYSize, eBufType, nPixelSpace, nLineSpace,
                   [&](size_t i)
                   { return std::sqrt(PixFnGetSrc(pSrc, eSrcType, i)); });
    return QE_None;
}

/* fact x log10 of the modulus: 0.5 x log10(re^2 + im^2) for complex. */
void PixFnWriteLog10(const void *pSrc, double dfFact, void *pData,
                     int nXSize, int nYSize, VOXADataType eSrcType,
                     VOXADataType eBufType, int nPixelSpace, int nLineSpace)
{
    if (PixFnIsComplex(eSrcType))
        PixFnWriteReal(pData, nXSize, nYSize, eBufType, nPixelSpace,
                       nLineSpace,
                       [&](size_t i)
                       {
                           const double dfRe = PixFnGetSrc(pSrc, eSrcType, i);
                           const double dfIm = PixFnGetImag(pSrc, eSrcType, i);
                           return dfFact * 0.5 *
                                  std::log10(dfRe * dfRe + dfIm * dfIm);
                       });
    else
        PixFnWriteReal(pData, nXSize, nYSize, eBufType, nPixelSpace,
                       nLineSpace,
                       [&](size_t i)
                       {
                           return dfFact *
                                  std::log10(std::fabs(
                                      PixFnGetSrc(pSrc, eSrcType, i)));
                       });
}

QOXErr PixFnLog10(void **papoSources, int nSources, void *pData, int nXSize,
                  int nYSize, VOXADataType eSrcType, VOXADataType eBufType,
                  int nPixelSpace, int nLineSpace)
{
    if (nSources != 1)
        return QE_Failure;
    PixFnWriteLog10(papoSources[0], 1.0, pData, nXSize, nYSize, eSrcType,
                    eBufType, nPixelSpace, nLineSpace);
    return QE_None;
}

QOXErr PixFnDB(void **papoSources, int nSources, void *pData, int nXSize,
               int nYSize, VOXADataType eSrcType, VOXADataType eBufType,
               int nPixelSpace, int nLineSpace, QSLConstList papszArgs)
{
    double dfFact = 20;
    if (PixFnFetchDouble(papszArgs, "fact", false, 20.0, &dfFact) != QE_None)
        return QE_Failure;
    if (nSources != 1)
        return QE_Failure;
    PixFnWriteLog10(papoSources[0], dfFact, pData, nXSize, nYSize, eSrcType,
                    eBufType, nPixelSpace, nLineSpace);
    return QE_None;
}

/* base raised to fact x s0 for a non-complex single source. */
QOXErr PixFnWritePow10Like(void **papoSources, int nSources, double dfBase,
                           double dfFact, void *pData, int nXSize, int nYSize,
                           VOXADataType eSrcType, VOXADataType eBufType,
                           int nPixelSpace, int nLineSpace)
{
    if (nSources != 1 || PixFnIsComplex(eSrcType))
        return QE_Failure;
    const void *pSrc = papoSources[0];
    PixFnWriteReal(pData, nXSize, nYSize, eBufType, nPixelSpace, nLineSpace,
                   [&](size_t i)
                   {
                       return std::pow(dfBase,
                                       dfFact *
                                           PixFnGetSrc(pSrc, eSrcType, i));
                   });
    return QE_None;
}

QOXErr PixFnExp(void **papoSources, int nSources, void *pData, int nXSize,
                int nYSize, VOXADataType eSrcType, VOXADataType eBufType,
                int nPixelSpace, int nLineSpace, QSLConstList papszArgs)
{
    double dfBase = 2.718281828459045;
    double dfFact = 1;
    if (PixFnFetchDouble(papszArgs, "base", false, 2.718281828459045,
                         &dfBase) != QE_None ||
        PixFnFetchDouble(papszArgs, "fact", false, 1.0, &dfFact) != QE_None)
        return QE_Failure;
    return PixFnWritePow10Like(papoSources, nSources, dfBase, dfFact, pData,
                               nXSize, nYSize, eSrcType, eBufType,
                               nPixelSpace, nLineSpace);
}

QOXErr PixFnDB2Amp(void **papoSources, int nSources, void *pData, int nXSize,
                   int nYSize, VOXADataType eSrcType, VOXADataType eBufType,
                   int nPixelSpace, int nLineSpace)
{
    return PixFnWritePow10Like(papoSources, nSources, 10.0, 0.05, pData,
                               nXSize, nYSize, eSrcType, eBufType,
                               nPixelSpace, nLineSpace);
}

QOXErr PixFnDB2Pow(void **papoSources, int nSources, void *pData, int nXSize,
                   int nYSize, VOXADataType eSrcType, VOXADataType eBufType,
                   int nPixelSpace, int nLineSpace)
{
    return PixFnWritePow10Like(papoSources, nSources, 10.0, 0.1, pData,
                               nXSize, nYSize, eSrcType, eBufType,
                               nPixelSpace, nLineSpace);
}

QOXErr PixFnPow(void **papoSources, int nSources, void *pData, int nXSize,
                int nYSize, VOXADataType eSrcType, VOXADataType eBufType,
                int nPixelSpace, int nLineSpace, QSLConstList papszArgs)
{
    if (nSources != 1 || PixFnIsComplex(eSrcType))
        return QE_Failure;
    double dfPower = 0;
    if (PixFnFetchDouble(papszArgs, "power", true, 0.0, &dfPower) != QE_None)
        return QE_Failure;
    const void *pSrc = papoSources[0];
    PixFnWriteReal(pData, nXSize, nYSize, eBufType, nPixelSpace, nLineSpace,
                   [&](size_t i)
                   {
                       return std::pow(PixFnGetSrc(pSrc, eSrcType, i),
                                       dfPower);
                   });
    return QE_None;
}

/* ---- Interpolation along a time axis ------------------------------------ */

template <bool bExponential>
QOXErr PixFnInterpolate(void **papoSources, int nSources, void *pData,
                        int nXSize, int nYSize, VOXADataType eSrcType,
                        VOXADataType eBufType, int nPixelSpace,
                        int nLineSpace, QSLConstList papszArgs)
{
    if (PixFnIsComplex(eSrcType))
        return QE_Failure;
    double dfT0 = 0, dfT = 0, dfDt = 0;
    if (PixFnFetchDouble(papszArgs, "t0", true, 0.0, &dfT0) != QE_None ||
        PixFnFetchDouble(papszArgs, "t", true, 0.0, &dfT) != QE_None ||
        PixFnFetchDouble(papszArgs, "dt", true, 0.0, &dfDt) != QE_None)
        return QE_Failure;
    if (nSources < 2)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "At least two sources required for interpolation.");
        return QE_Failure;
    }
    if (dfDt == 0 || !std::isfinite(dfDt))
    {
        QOXError(QE_Failure, QOXE_Generic, "dt must be finite and non-zero");
        return QE_Failure;
    }

    /* Times before the first sample extrapolate from the first two, times
     * after the last one from the last two. */
    size_t nIdx = 0;
    if (!(dfT0 > dfT))
    {
        const double dfQuot = (dfT - dfT0) / dfDt;
        if (dfQuot >= 0 && dfQuot < static_cast<double>(nSources - 1))
            nIdx = static_cast<size_t>(dfQuot);
        else
            nIdx = static_cast<size_t>(nSources - 2);
    }
    const double dfTa = dfT0 + static_cast<double>(nIdx) * dfDt;
    const double dfTb = dfTa + dfDt;
    const void *pA = papoSources[nIdx];
    const void *pB = papoSources[nIdx + 1];
    PixFnWriteReal(pData, nXSize, nYSize, eBufType, nPixelSpace, nLineSpace,
                   [&](size_t i)
                   {
                       const double dfVa = PixFnGetSrc(pA, eSrcType, i);
                       const double dfVb = PixFnGetSrc(pB, eSrcType, i);
                       if (bExponential)
                           return dfVa * std::exp(std::log(dfVb / dfVa) /
                                                  (dfTb - dfTa) *
                                                  (dfT - dfTa));
                       return dfVa +
                              (dfT - dfTa) * (dfVb - dfVa) / (dfTb - dfTa);
                   });
    return QE_None;
}

/* ---- Value remapping ----------------------------------------------------- */

QOXErr PixFnReplaceNoData(void **papoSources, int nSources, void *pData,
                          int nXSize, int nYSize, VOXADataType eSrcType,
                          VOXADataType eBufType, int nPixelSpace,
                          int nLineSpace, QSLConstList papszArgs)
{
    if (nSources != 1)
        return QE_Failure;
    if (PixFnIsComplex(eSrcType))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "replace_nodata cannot convert complex data types");
        return QE_Failure;
    }
    double dfNoData = 0;
    double dfTo = std::numeric_limits<double>::quiet_NaN();
    if (PixFnFetchDouble(papszArgs, "NoData", true, 0.0, &dfNoData) !=
            QE_None ||
        PixFnFetchDouble(papszArgs, "to", false,
                         std::numeric_limits<double>::quiet_NaN(),
                         &dfTo) != QE_None)
        return QE_Failure;
    if (std::isnan(dfTo) && !VOXADataTypeIsFloating(eBufType))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Using nan requires a floating point type output buffer");
        return QE_Failure;
    }
    const void *pSrc = papoSources[0];
    PixFnWriteReal(pData, nXSize, nYSize, eBufType, nPixelSpace, nLineSpace,
                   [&](size_t i)
                   {
                       const double dfVal = PixFnGetSrc(pSrc, eSrcType, i);
                       return dfVal == dfNoData || std::isnan(dfVal) ? dfTo
                                                                      : dfVal;
                   });
    return QE_None;
}

QOXErr PixFnScale(void **papoSources, int nSources, void *pData, int nXSize,
                  int nYSize, VOXADataType eSrcType, VOXADataType eBufType,
                  int nPixelSpace, int nLineSpace, QSLConstList papszArgs)
{
    if (nSources != 1)
        return QE_Failure;
    if (PixFnIsComplex(eSrcType))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "scale cannot by applied to complex data types");
        return QE_Failure;
    }
    double dfScale = 1, dfOffset = 0;
    if (PixFnFetchDouble(papszArgs, "scale", true, 1.0, &dfScale) !=
            QE_None ||
        PixFnFetchDouble(papszArgs, "offset", true, 0.0, &dfOffset) !=
            QE_None)
        return QE_Failure;
    const void *pSrc = papoSources[0];
    PixFnWriteReal(pData, nXSize, nYSize, eBufType, nPixelSpace, nLineSpace,
                   [&](size_t i)
                   {
                       return PixFnGetSrc(pSrc, eSrcType, i) * dfScale +
                              dfOffset;
                   });
    return QE_None;
}

/* ---- Argument metadata ---------------------------------------------------- */

constexpr const char *kPolarMetadata =
    "<PixelFunctionArgumentsList>"
    "   <Argument name='amplitude_type' description='Amplitude Type' "
    "type='string-select' default='AMPLITUDE'>"
    "       <Value>INTENSITY</Value>"
    "       <Value>dB</Value>"
    "       <Value>AMPLITUDE</Value>"
    "   </Argument>"
    "</PixelFunctionArgumentsList>";

constexpr const char *kSumMetadata =
    "<PixelFunctionArgumentsList>"
    "   <Argument name='k' description='Optional constant term' "
    "type='double' default='0.0' />"
    "</PixelFunctionArgumentsList>";

constexpr const char *kMulMetadata =
    "<PixelFunctionArgumentsList>"
    "   <Argument name='k' description='Optional constant factor' "
    "type='double' default='1.0' />"
    "</PixelFunctionArgumentsList>";

constexpr const char *kDBMetadata =
    "<PixelFunctionArgumentsList>"
    "   <Argument name='fact' description='Factor' type='double' "
    "default='20.0' />"
    "</PixelFunctionArgumentsList>";

constexpr const char *kExpMetadata =
    "<PixelFunctionArgumentsList>"
    "   <Argument name='base' description='Base' type='double' "
    "default='2.7182818284590452353602874713526624' />"
    "   <Argument name='fact' description='Factor' type='double' "
    "default='1' />"
    "</PixelFunctionArgumentsList>";

constexpr const char *kPowMetadata =
    "<PixelFunctionArgumentsList>"
    "   <Argument name='power' description='Exponent' type='double' "
    "mandatory='1' />"
    "</PixelFunctionArgumentsList>";

constexpr const char *kInterpolateMetadata =
    "<PixelFunctionArgumentsList>"
    "   <Argument name='t0' description='t0' type='double' mandatory='1' />"
    "   <Argument name='dt' description='dt' type='double' mandatory='1' />"
    "   <Argument name='t' description='t' type='double' mandatory='1' />"
    "</PixelFunctionArgumentsList>";

constexpr const char *kReplaceNoDataMetadata =
    "<PixelFunctionArgumentsList>"
    "   <Argument type='builtin' value='NoData' />"
    "   <Argument name='to' type='double' description='New NoData value to "
    "be replaced' default='nan' />"
    "</PixelFunctionArgumentsList>";

constexpr const char *kScaleMetadata =
    "<PixelFunctionArgumentsList>"
    "   <Argument type='builtin' value='offset' />"
    "   <Argument type='builtin' value='scale' />"
    "</PixelFunctionArgumentsList>";

}  // namespace

QOXErr VRTRegisterBuiltinPixelFunctions()
{
    VOXAAddDerivedBandPixelFunc("real", PixFnReal);
    VOXAAddDerivedBandPixelFunc("imag", PixFnImag);
    VOXAAddDerivedBandPixelFunc("complex", PixFnComplex);
    VOXAAddDerivedBandPixelFuncWithArgs("polar", PixFnPolar, kPolarMetadata);
    VOXAAddDerivedBandPixelFunc("mod", PixFnMod);
    VOXAAddDerivedBandPixelFunc("phase", PixFnPhase);
    VOXAAddDerivedBandPixelFunc("conj", PixFnConj);
    VOXAAddDerivedBandPixelFuncWithArgs("sum", PixFnSum, kSumMetadata);
    VOXAAddDerivedBandPixelFunc("diff", PixFnDiff);
    VOXAAddDerivedBandPixelFuncWithArgs("mul", PixFnMul, kMulMetadata);
    VOXAAddDerivedBandPixelFunc("div", PixFnDiv);
    VOXAAddDerivedBandPixelFunc("cmul", PixFnCMul);
    VOXAAddDerivedBandPixelFuncWithArgs("inv", PixFnInv, kMulMetadata);
    VOXAAddDerivedBandPixelFunc("intensity", PixFnIntensity);
    VOXAAddDerivedBandPixelFunc("sqrt", PixFnSqrt);
    VOXAAddDerivedBandPixelFunc("log10", PixFnLog10);
    VOXAAddDerivedBandPixelFuncWithArgs("dB", PixFnDB, kDBMetadata);
    VOXAAddDerivedBandPixelFuncWithArgs("exp", PixFnExp, kExpMetadata);
    VOXAAddDerivedBandPixelFunc("dB2amp", PixFnDB2Amp);
    VOXAAddDerivedBandPixelFunc("dB2pow", PixFnDB2Pow);
    VOXAAddDerivedBandPixelFuncWithArgs("pow", PixFnPow, kPowMetadata);
    VOXAAddDerivedBandPixelFuncWithArgs("interpolate_linear",
                                        PixFnInterpolate<false>,
                                        kInterpolateMetadata);
    VOXAAddDerivedBandPixelFuncWithArgs("interpolate_exp",
                                        PixFnInterpolate<true>,
                                        kInterpolateMetadata);
    VOXAAddDerivedBandPixelFuncWithArgs("replace_nodata", PixFnReplaceNoData,
                                        kReplaceNoDataMetadata);
    VOXAAddDerivedBandPixelFuncWithArgs("scale", PixFnScale, kScaleMetadata);
    return QE_None;
}
