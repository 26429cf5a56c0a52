/*
 * voxarescaledalphaband.cpp: a 16-bit alpha band seen as an 8-bit mask.
 * Small non-zero alpha values stay non-zero (1) so that a barely visible
 * pixel does not become transparent.
 */

#include "voxa_priv.h"

#include "qox_conv.h"

VOXARescaledAlphaBand::VOXARescaledAlphaBand(VOXARasterBand *poParentIn)
    : poParent(poParentIn)
{
    poDS = nullptr;
    nBand = 0;
    nRasterXSize = poParentIn->GetXSize();
    nRasterYSize = poParentIn->GetYSize();
    eDataType = VDT_Byte;
    poParentIn->GetBlockSize(&nBlockXSize, &nBlockYSize);
}

VOXARescaledAlphaBand::~VOXARescaledAlphaBand()
{
    VUQFree(pTemp);
}

QOXErr VOXARescaledAlphaBand::IReadBlock(int nXBlockOff, int nYBlockOff,
                                         void *pImage)
{
    int nXSizeRequest = nBlockXSize;
    if (nXBlockOff * nBlockXSize + nBlockXSize > nRasterXSize)
        nXSizeRequest = nRasterXSize - nXBlockOff * nBlockXSize;
    int nYSizeRequest = nBlockYSize;
    if (nYBlockOff * nBlockYSize + nBlockYSize > nRasterYSize)
        nYSizeRequest = nRasterYSize - nYBlockOff * nBlockYSize;

    VOXARasterIOExtraArg sExtraArg;
    INIT_RASTERIO_EXTRA_ARG(sExtraArg);
    return IRasterIO(VF_Read, nXBlockOff * nBlockXSize,
                     nYBlockOff * nBlockYSize, nXSizeRequest, nYSizeRequest,
                     pImage, nXSizeRequest, nYSizeRequest, VDT_Byte, 1,
                     nBlockXSize, &sExtraArg);
}

QOXErr VOXARescaledAlphaBand::IRasterIO(
    VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize, int nYSize,
    void *pData, int nBufXSize, int nBufYSize, VOXADataType eBufType,
    int64_t nPixelSpace, int64_t nLineSpace, VOXARasterIOExtraArg *psExtraArg)
{
    if (eRWFlag == VF_Read && eBufType == VDT_Byte && nXSize == nBufXSize &&
        nYSize == nBufYSize && nPixelSpace == 1)
    {
        if (pTemp == nullptr)
        {
            pTemp = static_cast<uint16_t *>(VUQMalloc2Verbose(
                sizeof(uint16_t), static_cast<size_t>(nRasterXSize), __FILE__,
                __LINE__));
            if (pTemp == nullptr)
                return QE_Failure;
        }
        for (int j = 0; j < nBufYSize; ++j)
        {
            const QOXErr eErr =
                poParent->RasterIO(VF_Read, nXOff, nYOff + j, nXSize, 1, pTemp,
                                   nBufXSize, 1, VDT_UInt16, 0, 0, nullptr);
            if (eErr != QE_None)
                return eErr;

            uint8_t *pabyImage = static_cast<uint8_t *>(pData) + j * nLineSpace;
            for (int i = 0; i < nBufXSize; ++i)
            {
                const unsigned nVal = pTemp[i];
                // Keep tiny but non-zero alpha values visible.
                if (nVal > 0 && nVal <= 256)
                    pabyImage[i] = 1;
                else
                    pabyImage[i] = static_cast<uint8_t>((nVal * 255) / 65535);
            }
        }
        return QE_None;
    }

    return VOXARasterBand::IRasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize,
                                     pData, nBufXSize, nBufYSize, eBufType,
                                     nPixelSpace, nLineSpace, psExtraArg);
}
