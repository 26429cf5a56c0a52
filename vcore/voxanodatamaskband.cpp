/*
 * voxanodatamaskband.cpp: the mask of a band with a nodata value: 0 where
 * a pixel equals it, 255 elsewhere. Pixels are compared in a work type
 * wide enough for every value of the band's type.
 */

#include "voxa_priv.h"

#include "qox_conv.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

VOXADataType GetWorkDataType(VOXADataType eDataType)
{
    switch (eDataType)
    {
        case VDT_Byte:
            return VDT_Byte;
        case VDT_UInt16:
        case VDT_UInt32:
            return VDT_UInt32;
        case VDT_Int16:
        case VDT_Int32:
        case VDT_CInt16:
        case VDT_CInt32:
            return VDT_Int32;
        case VDT_Float32:
        case VDT_CFloat32:
            return VDT_Float32;
        case VDT_UInt64:
            return VDT_UInt64;
        case VDT_Int64:
            return VDT_Int64;
        default:
            return VDT_Float64;
    }
}

template <class T> bool IsNoDataFloat(T fVal, T fNoData)
{
    if (std::isnan(fNoData))
        return std::isnan(fVal);
    if (fVal == fNoData)
        return true;
    // Values that differ only by rounding of the last bits count as equal.
    return std::fabs(fVal - fNoData) <
           static_cast<T>(2 * 1.1920928955078125e-7) * std::fabs(fVal + fNoData);
}

template <class T>
void SetMaskFromWork(const T *paValues, T nodata, void *pData, int nBufXSize,
                     int nBufYSize, int64_t nPixelSpace, int64_t nLineSpace,
                     bool bFloat)
{
    size_t i = 0;
    for (int iY = 0; iY < nBufYSize; ++iY)
    {
        uint8_t *pabyLine = static_cast<uint8_t *>(pData) + iY * nLineSpace;
        for (int iX = 0; iX < nBufXSize; ++iX, ++i)
        {
            const bool bIsNoData =
                bFloat ? IsNoDataFloat(paValues[i], nodata) : paValues[i] == nodata;
            pabyLine[iX * nPixelSpace] = bIsNoData ? 0 : 255;
        }
    }
}

}  // namespace

VOXANoDataMaskBand::VOXANoDataMaskBand(VOXARasterBand *poParentIn)
    : poParent(poParentIn)
{
    poDS = nullptr;
    nBand = 0;
    nRasterXSize = poParentIn->GetXSize();
    nRasterYSize = poParentIn->GetYSize();
    eDataType = VDT_Byte;
    poParentIn->GetBlockSize(&nBlockXSize, &nBlockYSize);

    const VOXADataType eParentDT = poParentIn->GetRasterDataType();
    if (eParentDT == VDT_Int64)
        nNoDataValueInt64 = poParentIn->GetNoDataValueAsInt64();
    else if (eParentDT == VDT_UInt64)
        nNoDataValueUInt64 = poParentIn->GetNoDataValueAsUInt64();
    else
        dfNoDataValue = poParentIn->GetNoDataValue();
}

bool VOXANoDataMaskBand::IsNoDataInRange(double dfNoDataValue,
                                         VOXADataType eDataTypeIn)
{
    switch (GetWorkDataType(eDataTypeIn))
    {
        case VDT_Byte:
            return dfNoDataValue >= 0 && dfNoDataValue <= 255;
        case VDT_UInt32:
            return dfNoDataValue >= 0 && dfNoDataValue <= 4294967295.0;
        case VDT_Int32:
            return dfNoDataValue >= -2147483648.0 &&
                   dfNoDataValue <= 2147483647.0;
        case VDT_UInt64:
            return dfNoDataValue >= 0 && dfNoDataValue <= 18446744073709551616.0;
        case VDT_Int64:
            return dfNoDataValue >= -9223372036854775808.0 &&
                   dfNoDataValue <= 9223372036854775808.0;
        case VDT_Float32:
            return std::isnan(dfNoDataValue) || std::isinf(dfNoDataValue) ||
                   (dfNoDataValue >= -std::numeric_limits<float>::max() &&
                    dfNoDataValue <= std::numeric_limits<float>::max());
        default:
            return true;
    }
}

QOXErr VOXANoDataMaskBand::IReadBlock(int nXBlockOff, int nYBlockOff,
                                      void *pImage)
{
    const int nXOff = nXBlockOff * nBlockXSize;
    const int nXSizeRequest = std::min(nBlockXSize, nRasterXSize - nXOff);
    const int nYOff = nYBlockOff * nBlockYSize;
    const int nYSizeRequest = std::min(nBlockYSize, nRasterYSize - nYOff);

    if (nBlockXSize != nXSizeRequest || nBlockYSize != nYSizeRequest)
        memset(pImage, 0,
               static_cast<size_t>(nBlockXSize) * nBlockYSize);

    VOXARasterIOExtraArg sExtraArg;
    INIT_RASTERIO_EXTRA_ARG(sExtraArg);
    return IRasterIO(VF_Read, nXOff, nYOff, nXSizeRequest, nYSizeRequest,
                     pImage, nXSizeRequest, nYSizeRequest, VDT_Byte, 1,
                     nBlockXSize, &sExtraArg);
}

QOXErr VOXANoDataMaskBand::IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff,
                                     int nXSize, int nYSize, void *pData,
                                     int nBufXSize, int nBufYSize,
                                     VOXADataType eBufType,
                                     int64_t nPixelSpace, int64_t nLineSpace,
                                     VOXARasterIOExtraArg *psExtraArg)
{
    if (eRWFlag != VF_Read)
        return QE_Failure;

    const VOXADataType eWrkDT = GetWorkDataType(poParent->GetRasterDataType());

    if (eBufType == VDT_Byte && eWrkDT == VDT_Byte)
    {
        const QOXErr eErr = poParent->RasterIO(
            VF_Read, nXOff, nYOff, nXSize, nYSize, pData, nBufXSize,
            nBufYSize, eBufType, nPixelSpace, nLineSpace, psExtraArg);
        if (eErr != QE_None)
            return eErr;

        const uint8_t byNoData = static_cast<uint8_t>(dfNoDataValue);
        uint8_t *pabyData = static_cast<uint8_t *>(pData);
        if (nPixelSpace == 1 && nLineSpace == nBufXSize)
        {
            // One contiguous run: a branch-free loop the compiler
            // vectorises.
            const size_t nCount = static_cast<size_t>(nBufXSize) * nBufYSize;
            for (size_t i = 0; i < nCount; ++i)
                pabyData[i] = pabyData[i] == byNoData ? 0 : 255;
        }
        else
        {
            for (int iY = 0; iY < nBufYSize; ++iY)
            {
                uint8_t *pabyLine = pabyData + iY * nLineSpace;
                for (int iX = 0; iX < nBufXSize; ++iX)
                {
                    uint8_t &byVal = pabyLine[iX * nPixelSpace];
                    byVal = byVal == byNoData ? 0 : 255;
                }
            }
        }
        return QE_None;
    }

    if (eBufType == VDT_Byte)
    {
        const int nWrkDTSize = VOXAGetDataTypeSizeBytes(eWrkDT);
        void *pTemp = VUQMalloc3Verbose(static_cast<size_t>(nWrkDTSize),
                                        static_cast<size_t>(nBufXSize),
                                        static_cast<size_t>(nBufYSize),
                                        __FILE__, __LINE__);
        if (pTemp == nullptr)
            return VOXARasterBand::IRasterIO(
                eRWFlag, nXOff, nYOff, nXSize, nYSize, pData, nBufXSize,
                nBufYSize, eBufType, nPixelSpace, nLineSpace, psExtraArg);

        const QOXErr eErr = poParent->RasterIO(
            VF_Read, nXOff, nYOff, nXSize, nYSize, pTemp, nBufXSize,
            nBufYSize, eWrkDT, nWrkDTSize,
            static_cast<int64_t>(nBufXSize) * nWrkDTSize, psExtraArg);
        if (eErr != QE_None)
        {
            VUQFree(pTemp);
            return eErr;
        }

        switch (eWrkDT)
        {
            case VDT_UInt32:
                SetMaskFromWork(static_cast<const uint32_t *>(pTemp),
                                static_cast<uint32_t>(dfNoDataValue), pData,
                                nBufXSize, nBufYSize, nPixelSpace, nLineSpace,
                                false);
                break;
            case VDT_Int32:
                SetMaskFromWork(static_cast<const int32_t *>(pTemp),
                                static_cast<int32_t>(dfNoDataValue), pData,
                                nBufXSize, nBufYSize, nPixelSpace, nLineSpace,
                                false);
                break;
            case VDT_UInt64:
                SetMaskFromWork(static_cast<const uint64_t *>(pTemp),
                                nNoDataValueUInt64, pData, nBufXSize,
                                nBufYSize, nPixelSpace, nLineSpace, false);
                break;
            case VDT_Int64:
                SetMaskFromWork(static_cast<const int64_t *>(pTemp),
                                nNoDataValueInt64, pData, nBufXSize,
                                nBufYSize, nPixelSpace, nLineSpace, false);
                break;
            case VDT_Float32:
                SetMaskFromWork(static_cast<const float *>(pTemp),
                                static_cast<float>(dfNoDataValue), pData,
                                nBufXSize, nBufYSize, nPixelSpace, nLineSpace,
                                true);
                break;
            default:
                SetMaskFromWork(static_cast<const double *>(pTemp),
                                dfNoDataValue, pData, nBufXSize, nBufYSize,
                                nPixelSpace, nLineSpace, true);
                break;
        }
        VUQFree(pTemp);
        return QE_None;
    }

    // Any other buffer type: build the byte mask, then convert it.
    uint8_t *pabyBuf = static_cast<uint8_t *>(
        VUQMalloc2Verbose(static_cast<size_t>(nBufXSize),
                          static_cast<size_t>(nBufYSize), __FILE__, __LINE__));
    if (pabyBuf == nullptr)
        return VOXARasterBand::IRasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize,
                                         pData, nBufXSize, nBufYSize, eBufType,
                                         nPixelSpace, nLineSpace, psExtraArg);

    const QOXErr eErr =
        IRasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize, pabyBuf, nBufXSize,
                  nBufYSize, VDT_Byte, 1, nBufXSize, psExtraArg);
    if (eErr != QE_None)
    {
        VUQFree(pabyBuf);
        return eErr;
    }
    for (int iY = 0; iY < nBufYSize; ++iY)
    {
        VOXACopyWords(pabyBuf + static_cast<size_t>(iY) * nBufXSize, VDT_Byte,
                      1, static_cast<uint8_t *>(pData) + iY * nLineSpace,
                      eBufType, static_cast<int>(nPixelSpace), nBufXSize);
    }
    VUQFree(pabyBuf);
    return QE_None;
}
