/*
 * voxanodatavaluesmaskband.cpp: the per-dataset mask built from the
 * dataset's "NODATA_VALUES" item: a pixel is invalid only where every band
 * holds its own nodata value.
 */

#include "voxa_priv.h"

#include "qox_conv.h"
#include "qox_string.h"

#include <algorithm>

namespace
{

template <class T>
void CountNoData(const void *pBuffer, const double *padfNodataValues,
                 int nBands, size_t nPixels, uint8_t *pabyMask)
{
    const T *paValues = static_cast<const T *>(pBuffer);
    for (size_t i = 0; i < nPixels; ++i)
    {
        int nCountNoData = 0;
        for (int iBand = 0; iBand < nBands; ++iBand)
        {
            if (paValues[iBand * nPixels + i] ==
                static_cast<T>(padfNodataValues[iBand]))
                ++nCountNoData;
        }
        pabyMask[i] = nCountNoData == nBands ? 0 : 255;
    }
}

}  // namespace

VOXANoDataValuesMaskBand::VOXANoDataValuesMaskBand(VOXADataset *poDSIn)
{
    const char *pszNoDataValues = poDSIn->GetMetadataItem("NODATA_VALUES");
    const QOXStringList aosValues(
        QSLTokenizeStringComplex(pszNoDataValues != nullptr ? pszNoDataValues
                                                            : "",
                                 " ", FALSE, FALSE),
        TRUE);

    poDS = poDSIn;
    nBand = 0;
    nRasterXSize = poDSIn->GetRasterXSize();
    nRasterYSize = poDSIn->GetRasterYSize();
    eDataType = VDT_Byte;
    poDSIn->GetRasterBand(1)->GetBlockSize(&nBlockXSize, &nBlockYSize);

    const int nBands = poDSIn->GetRasterCount();
    padfNodataValues =
        static_cast<double *>(VUQCalloc(static_cast<size_t>(nBands),
                                        sizeof(double)));
    for (int i = 0; padfNodataValues != nullptr && i < nBands &&
                    i < aosValues.size();
         ++i)
        padfNodataValues[i] = QOXAtof(aosValues[i]);
}

VOXANoDataValuesMaskBand::~VOXANoDataValuesMaskBand()
{
    VUQFree(padfNodataValues);
}

QOXErr VOXANoDataValuesMaskBand::IReadBlock(int nXBlockOff, int nYBlockOff,
                                            void *pImage)
{
    VOXADataType eWrkDT;
    switch (poDS->GetRasterBand(1)->GetRasterDataType())
    {
        case VDT_Byte:
            eWrkDT = VDT_Byte;
            break;
        case VDT_UInt16:
        case VDT_UInt32:
            eWrkDT = VDT_UInt32;
            break;
        case VDT_Int16:
        case VDT_Int32:
        case VDT_CInt16:
        case VDT_CInt32:
            eWrkDT = VDT_Int32;
            break;
        case VDT_Float32:
        case VDT_CFloat32:
            eWrkDT = VDT_Float32;
            break;
        default:
            eWrkDT = VDT_Float64;
            break;
    }
    if (padfNodataValues == nullptr)
        return QE_Failure;

    const int nBands = poDS->GetRasterCount();
    const int nWrkDTSize = VOXAGetDataTypeSizeBytes(eWrkDT);
    const size_t nPixels = static_cast<size_t>(nBlockXSize) * nBlockYSize;
    uint8_t *pabySrc = static_cast<uint8_t *>(
        VUQMalloc3Verbose(static_cast<size_t>(nBands),
                          static_cast<size_t>(nWrkDTSize), nPixels, __FILE__,
                          __LINE__));
    if (pabySrc == nullptr)
        return QE_Failure;

    int nXSizeRequest = nBlockXSize;
    if ((nXBlockOff + 1) * static_cast<int64_t>(nBlockXSize) > nRasterXSize)
        nXSizeRequest = nRasterXSize - nXBlockOff * nBlockXSize;
    int nYSizeRequest = nBlockYSize;
    if ((nYBlockOff + 1) * static_cast<int64_t>(nBlockYSize) > nRasterYSize)
        nYSizeRequest = nRasterYSize - nYBlockOff * nBlockYSize;

    if (nXSizeRequest != nBlockXSize || nYSizeRequest != nBlockYSize)
        memset(pabySrc, 0, static_cast<size_t>(nBands) * nWrkDTSize * nPixels);

    for (int iBand = 0; iBand < nBands; ++iBand)
    {
        const QOXErr eErr = poDS->GetRasterBand(iBand + 1)->RasterIO(
            VF_Read, nXBlockOff * nBlockXSize, nYBlockOff * nBlockYSize,
            nXSizeRequest, nYSizeRequest,
            pabySrc + static_cast<size_t>(iBand) * nWrkDTSize * nPixels,
            nXSizeRequest, nYSizeRequest, eWrkDT, nWrkDTSize,
            static_cast<int64_t>(nBlockXSize) * nWrkDTSize, nullptr);
        if (eErr != QE_None)
        {
            VUQFree(pabySrc);
            return eErr;
        }
    }

    uint8_t *pabyMask = static_cast<uint8_t *>(pImage);
    switch (eWrkDT)
    {
        case VDT_Byte:
            CountNoData<uint8_t>(pabySrc, padfNodataValues, nBands, nPixels,
                                 pabyMask);
            break;
        case VDT_UInt32:
            CountNoData<uint32_t>(pabySrc, padfNodataValues, nBands, nPixels,
                                  pabyMask);
            break;
        case VDT_Int32:
            CountNoData<int32_t>(pabySrc, padfNodataValues, nBands, nPixels,
                                 pabyMask);
            break;
        case VDT_Float32:
            CountNoData<float>(pabySrc, padfNodataValues, nBands, nPixels,
                               pabyMask);
            break;
        default:
            CountNoData<double>(pabySrc, padfNodataValues, nBands, nPixels,
                                pabyMask);
            break;
    }
    VUQFree(pabySrc);
    return QE_None;
}
