/*
 * voxachecksum.cpp: a 16-bit checksum of a window of one raster band,
 * independent of the file format since it sees only the pixel values.
 */
#include "voxa_alg.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <climits>
#include <cmath>
#include <cstdint>

namespace
{
constexpr int anPrimes[11] = {7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43};

int VOXAChecksumFloatToInt(double x)
{
    if (std::isnan(x) || std::isinf(x))
        return INT_MIN;
    const double t = x + 0.5;
    if (t < -2147483647.0)
        return -2147483647;
    if (t > 2147483647.0)
        return 2147483647;
    return static_cast<int>(std::floor(t));
}
}  // namespace

int QOX_STDCALL VOXAChecksumImage(VOXARasterBandH hBand, int nXOff, int nYOff,
                                  int nXSize, int nYSize)
{
    VALIDATE_POINTER1(hBand, "VOXAChecksumImage", 0);
    if (nXSize <= 0 || nYSize <= 0)
        return 0;

    const VOXADataType eSrcType = VOXAGetRasterDataType(hBand);
    const bool bComplex = VOXADataTypeIsComplex(eSrcType) != 0;
    const bool bFloat = eSrcType == VDT_Float32 || eSrcType == VDT_Float64 ||
                        eSrcType == VDT_CFloat32 || eSrcType == VDT_CFloat64;
    const VOXADataType eReadType =
        bFloat ? (bComplex ? VDT_CFloat64 : VDT_Float64)
               : (bComplex ? VDT_CInt32 : VDT_Int32);
    const int nValuesPerPixel = bComplex ? 2 : 1;
    const size_t nWordSize =
        static_cast<size_t>(VOXAGetDataTypeSizeBytes(eReadType));

    void *pLine = VUQMalloc2Verbose(static_cast<size_t>(nXSize), nWordSize,
                                    __FILE__, __LINE__);
    if (pLine == nullptr)
        return 0;

    uint16_t nChecksum = 0;
    int iPrime = 0;
    for (int iLine = nYOff; iLine < nYOff + nYSize; ++iLine)
    {
        if (VOXARasterIO(hBand, VF_Read, nXOff, iLine, nXSize, 1, pLine,
                         nXSize, 1, eReadType, 0, 0) != QE_None)
        {
            QOXError(QE_Failure, QOXE_FileAccess,
                     bFloat ? "Checksum value couldn't be computed due to "
                              "I/O read error."
                            : "Checksum value could not be computed due to "
                              "I/O read error.");
            break;
        }
        const int nCount = nXSize * nValuesPerPixel;
        for (int i = 0; i < nCount; ++i)
        {
            const int nValue =
                bFloat ? VOXAChecksumFloatToInt(static_cast<double *>(pLine)[i])
                       : static_cast<int32_t *>(pLine)[i];
            nChecksum = static_cast<uint16_t>(
                nChecksum + static_cast<uint16_t>(nValue % anPrimes[iPrime]));
            if (++iPrime == 11)
                iPrime = 0;
        }
    }
    VUQFree(pLine);
    return nChecksum;
}
