/*
 * voxa_sampling.cpp: helpers of the dataset layer that work on bands and
 * on numbers read from file headers: copying nodata values between 64-bit
 * and double forms without loss, snapping to the largest float, drawing an
 * evenly spread sample of a band, checking band counts and raster sizes,
 * and the degree/minute/second conversions under the dataset layer's names.
 */

#include "voxa_priv.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "voxa_flat_p.h"

#include <cinttypes>
#include <cmath>
#include <complex>
#include <limits>

/* ------------------------------------------------------------------------ */
/*      Nodata values                                                       */
/* ------------------------------------------------------------------------ */

void VOXACopyNoDataValue(VOXARasterBand *poDstBand, VOXARasterBand *poSrcBand)
{
    int bSuccess = FALSE;
    const VOXADataType eSrcDT = poSrcBand->GetRasterDataType();
    const VOXADataType eDstDT = poDstBand->GetRasterDataType();
    if (eSrcDT == VDT_Int64)
    {
        const int64_t nNoData = poSrcBand->GetNoDataValueAsInt64(&bSuccess);
        if (!bSuccess)
            return;
        if (eDstDT == VDT_Int64)
            poDstBand->SetNoDataValueAsInt64(nNoData);
        else if (eDstDT == VDT_UInt64)
        {
            if (nNoData >= 0)
                poDstBand->SetNoDataValueAsUInt64(
                    static_cast<uint64_t>(nNoData));
        }
        else if (static_cast<double>(nNoData) < 9223372036854775808.0 &&
                 static_cast<int64_t>(static_cast<double>(nNoData)) == nNoData)
        {
            poDstBand->SetNoDataValue(static_cast<double>(nNoData));
        }
    }
    else if (eSrcDT == VDT_UInt64)
    {
        const uint64_t nNoData = poSrcBand->GetNoDataValueAsUInt64(&bSuccess);
        if (!bSuccess)
            return;
        if (eDstDT == VDT_UInt64)
            poDstBand->SetNoDataValueAsUInt64(nNoData);
        else if (eDstDT == VDT_Int64)
        {
            if (nNoData <
                static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
                poDstBand->SetNoDataValueAsInt64(static_cast<int64_t>(nNoData));
        }
        else
        {
            const double dfNoData = static_cast<double>(nNoData);
            // 2^64 itself does not convert back.
            if (dfNoData < 18446744073709551616.0 &&
                static_cast<uint64_t>(dfNoData) == nNoData)
                poDstBand->SetNoDataValue(dfNoData);
        }
    }
    else
    {
        const double dfNoData = poSrcBand->GetNoDataValue(&bSuccess);
        if (!bSuccess)
            return;
        if (eDstDT == VDT_Int64)
        {
            if (dfNoData >= -9223372036854775808.0 &&
                dfNoData < 9223372036854775808.0 &&
                dfNoData == std::floor(dfNoData))
                poDstBand->SetNoDataValueAsInt64(static_cast<int64_t>(dfNoData));
        }
        else if (eDstDT == VDT_UInt64)
        {
            if (dfNoData >= 0 && dfNoData < 18446744073709551616.0 &&
                dfNoData == std::floor(dfNoData))
                poDstBand->SetNoDataValueAsUInt64(
                    static_cast<uint64_t>(dfNoData));
        }
        else
        {
            poDstBand->SetNoDataValue(dfNoData);
        }
    }
}

double VOXAGetNoDataValueCastToDouble(int64_t nVal)
{
    const double dfVal = static_cast<double>(nVal);
    if (dfVal >= 9223372036854775808.0 ||
        static_cast<int64_t>(dfVal) != nVal)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "GetNoDataValue() returns an approximate value of the "
                 "true nodata value = %" PRId64 ". Use "
                 "GetNoDataValueAsInt64() instead",
                 nVal);
    }
    return dfVal;
}

double VOXAGetNoDataValueCastToDouble(uint64_t nVal)
{
    const double dfVal = static_cast<double>(nVal);
    if (dfVal >= 18446744073709551616.0 ||
        static_cast<uint64_t>(dfVal) != nVal)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "GetNoDataValue() returns an approximate value of the "
                 "true nodata value = %" PRIu64 ". Use "
                 "GetNoDataValueAsUInt64() instead",
                 nVal);
    }
    return dfVal;
}

double VOXASnapToFloatMax(double dfValue)
{
    const double dfFloatMax = std::numeric_limits<float>::max();
    const double dfTolerance = dfFloatMax * 1e-10;
    if (std::fabs(dfValue + dfFloatMax) < dfTolerance)
        return -dfFloatMax;
    if (std::fabs(dfValue - dfFloatMax) < dfTolerance)
        return dfFloatMax;
    return dfValue;
}

/* ------------------------------------------------------------------------ */
/*      Random raster sample                                                */
/* ------------------------------------------------------------------------ */

namespace
{

double GetSampleValue(const void *pDataRef, VOXADataType eDataType,
                      size_t iOffset)
{
    switch (eDataType)
    {
        case VDT_Byte:
            return static_cast<const uint8_t *>(pDataRef)[iOffset];
        case VDT_UInt16:
            return static_cast<const uint16_t *>(pDataRef)[iOffset];
        case VDT_Int16:
            return static_cast<const int16_t *>(pDataRef)[iOffset];
        case VDT_UInt32:
            return static_cast<const uint32_t *>(pDataRef)[iOffset];
        case VDT_Int32:
            return static_cast<const int32_t *>(pDataRef)[iOffset];
        case VDT_Float32:
            return static_cast<const float *>(pDataRef)[iOffset];
        case VDT_Float64:
            return static_cast<const double *>(pDataRef)[iOffset];
        case VDT_UInt64:
            return static_cast<double>(
                static_cast<const uint64_t *>(pDataRef)[iOffset]);
        case VDT_Int64:
            return static_cast<double>(
                static_cast<const int64_t *>(pDataRef)[iOffset]);
        case VDT_CInt16:
        {
            const int16_t *p =
                static_cast<const int16_t *>(pDataRef) + iOffset * 2;
            return std::sqrt(static_cast<double>(p[0]) * p[0] +
                             static_cast<double>(p[1]) * p[1]);
        }
        case VDT_CInt32:
        {
            const int32_t *p =
                static_cast<const int32_t *>(pDataRef) + iOffset * 2;
            return std::sqrt(static_cast<double>(p[0]) * p[0] +
                             static_cast<double>(p[1]) * p[1]);
        }
        case VDT_CFloat32:
        {
            const float *p = static_cast<const float *>(pDataRef) + iOffset * 2;
            return std::sqrt(static_cast<double>(p[0]) * p[0] +
                             static_cast<double>(p[1]) * p[1]);
        }
        case VDT_CFloat64:
        {
            const double *p =
                static_cast<const double *>(pDataRef) + iOffset * 2;
            return std::sqrt(p[0] * p[0] + p[1] * p[1]);
        }
        default:
            return 0.0;
    }
}

}  // namespace

int QOX_STDCALL VOXAGetRandomRasterSample(VOXARasterBandH hBand, int nSamples,
                                          float *pafSampleBuf)
{
    VALIDATE_POINTER1(hBand, "VOXAGetRandomRasterSample", 0);
    return VOXAFlatCall(
        "VOXAGetRandomRasterSample", 0,
        [&]() -> int
        {
            VOXARasterBand *poBand = VOXARasterBand::FromHandle(
                VOXAGetRasterSampleOverview(hBand, nSamples));

            int bGotNoDataValue = FALSE;
            const double dfNoDataValue =
                poBand->GetNoDataValue(&bGotNoDataValue);

            int nBlockXSize = 0;
            int nBlockYSize = 0;
            poBand->GetBlockSize(&nBlockXSize, &nBlockYSize);
            const int nXSize = poBand->GetXSize();
            const int nYSize = poBand->GetYSize();

            const int nBlocksPerRow =
                nBlockXSize > 0
                    ? nXSize / nBlockXSize + (nXSize % nBlockXSize != 0 ? 1 : 0)
                    : 0;
            const int nBlocksPerColumn =
                nBlockYSize > 0
                    ? nYSize / nBlockYSize + (nYSize % nBlockYSize != 0 ? 1 : 0)
                    : 0;
            const int64_t nBlockPixels =
                static_cast<int64_t>(nBlockXSize) * nBlockYSize;
            const int64_t nBlockCount =
                static_cast<int64_t>(nBlocksPerRow) * nBlocksPerColumn;

            if (nBlocksPerRow == 0 || nBlocksPerColumn == 0 ||
                nBlockPixels == 0 || nBlockCount == 0)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "VOXAGetRandomRasterSample(): returning because band"
                         " appears degenerate.");
                return 0;
            }

            int64_t nSampleRate = static_cast<int64_t>(std::max(
                1.0, std::sqrt(static_cast<double>(nBlockCount)) - 2.0));
            if (nSampleRate == nBlocksPerRow && nSampleRate > 1)
                --nSampleRate;
            while (nSampleRate > 1 &&
                   ((nBlockCount - 1) / nSampleRate + 1) * nBlockPixels <
                       nSamples)
                --nSampleRate;

            int64_t nBlockSampleRate = 1;
            const int64_t nVisited = (nBlockCount - 1) / nSampleRate + 1;
            const int64_t nQuota = nSamples / nVisited;
            if (nQuota != 0)
                nBlockSampleRate = std::max<int64_t>(1, nBlockPixels / nQuota);

            int nActualSamples = 0;
            for (int64_t iSampleBlock = 0; iSampleBlock < nBlockCount;
                 iSampleBlock += nSampleRate)
            {
                const int iXBlock =
                    static_cast<int>(iSampleBlock % nBlocksPerRow);
                const int iYBlock =
                    static_cast<int>(iSampleBlock / nBlocksPerRow);

                VOXARasterBlock *poBlock =
                    poBand->GetLockedBlockRef(iXBlock, iYBlock);
                if (poBlock == nullptr)
                    continue;
                const void *pDataRef = poBlock->GetDataRef();

                int iXValid = nBlockXSize;
                if (static_cast<int64_t>(iXBlock + 1) * nBlockXSize > nXSize)
                    iXValid = nXSize - iXBlock * nBlockXSize;
                int iYValid = nBlockYSize;
                if (static_cast<int64_t>(iYBlock + 1) * nBlockYSize > nYSize)
                    iYValid = nYSize - iYBlock * nBlockYSize;

                int64_t iRemainder = 0;
                for (int iY = 0; iY < iYValid; ++iY)
                {
                    int64_t iX = iRemainder;
                    for (; iX < iXValid; iX += nBlockSampleRate)
                    {
                        const size_t iOffset =
                            static_cast<size_t>(iX) +
                            static_cast<size_t>(iY) * nBlockXSize;
                        const double dfValue = GetSampleValue(
                            pDataRef, poBlock->GetDataType(), iOffset);
                        if (bGotNoDataValue && dfValue == dfNoDataValue)
                            continue;
                        if (nActualSamples < nSamples)
                            pafSampleBuf[nActualSamples++] =
                                static_cast<float>(dfValue);
                    }
                    iRemainder = iX - iXValid;
                }
                poBlock->DropLock();
            }
            return nActualSamples;
        });
}

/* ------------------------------------------------------------------------ */
/*      Header checks                                                       */
/* ------------------------------------------------------------------------ */

int QOX_STDCALL VOXACheckBandCount(int nBands, int bIsZeroAllowed)
{
    if (nBands < 0 || (!bIsZeroAllowed && nBands == 0))
    {
        QOXError(QE_Failure, QOXE_Generic, "Invalid band count : %d", nBands);
        return FALSE;
    }
    const int nMaxBands =
        atoi(QOXGetConfigOption("VOXA_MAX_BAND_COUNT", "65536"));
    if (nBands > nMaxBands)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Invalid band count : %d. Maximum allowed currently is %d. "
                 "Define VOXA_MAX_BAND_COUNT to a higher level if it is a "
                 "legitimate number.",
                 nBands, nMaxBands);
        return FALSE;
    }
    return TRUE;
}

int QOX_STDCALL VOXACheckDatasetDimensions(int nXSize, int nYSize)
{
    if (nXSize <= 0 || nYSize <= 0)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Invalid dataset dimensions : %d x %d", nXSize, nYSize);
        return FALSE;
    }
    return TRUE;
}

const char *QOX_STDCALL VOXADecToDMS(double dfAngle, const char *pszAxis,
                                     int nPrecision)
{
    return QOXDecToDMS(dfAngle, pszAxis, nPrecision);
}

double QOX_STDCALL VOXAPackedDMSToDec(double dfPacked)
{
    return QOXPackedDMSToDec(dfPacked);
}

double QOX_STDCALL VOXADecToPackedDMS(double dfDec)
{
    return QOXDecToPackedDMS(dfDec);
}
