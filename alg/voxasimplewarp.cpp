/*
 * voxasimplewarp.cpp: a minimal nearest-neighbour warper for 8-bit data
 * that holds the source bands in memory and walks the destination line by
 * line, with optional value remapping.
 */
#include "voxawarper.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <cstring>
#include <memory>
#include <vector>

namespace
{

struct VUQFreeDeleter
{
    void operator()(void *p) const
    {
        VUQFree(p);
    }
};
using ByteBuffer = std::unique_ptr<uint8_t, VUQFreeDeleter>;

}  // namespace

/* Applies "REMAP" and "REMAP_MULTI" to the source bytes in place. */
static void VOXASimpleWarpRemapping(int nBandCount, uint8_t **papabySrcData,
                                    int nSrcXSize, int nSrcYSize,
                                    char **papszWarpOptions)
{
    const size_t nPixels = static_cast<size_t>(nSrcXSize) * nSrcYSize;

    char **papszRemaps =
        QSLFetchNameValueMultiple(papszWarpOptions, "REMAP");
    for (int iRemap = 0; papszRemaps != nullptr && papszRemaps[iRemap];
         ++iRemap)
    {
        char **papszTokens = QSLTokenizeString(papszRemaps[iRemap]);
        if (QSLCount(papszTokens) != 2)
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "Ill formed REMAP `%s' ignored in "
                     "VOXASimpleWarpRemapping()",
                     papszRemaps[iRemap]);
            QSLDestroy(papszTokens);
            continue;
        }
        const int nFromValue = atoi(papszTokens[0]);
        const int nToValue = atoi(papszTokens[1]);
        QSLDestroy(papszTokens);
        for (int iBand = 0; iBand < nBandCount; ++iBand)
        {
            uint8_t *pabyData = papabySrcData[iBand];
            for (size_t i = 0; i < nPixels; ++i)
            {
                if (pabyData[i] == nFromValue)
                    pabyData[i] = static_cast<uint8_t>(nToValue);
            }
        }
    }
    QSLDestroy(papszRemaps);

    papszRemaps = QSLFetchNameValueMultiple(papszWarpOptions, "REMAP_MULTI");
    for (int iRemap = 0; papszRemaps != nullptr && papszRemaps[iRemap];
         ++iRemap)
    {
        char **papszTokens = QSLTokenizeString(papszRemaps[iRemap]);
        const int nTokens = QSLCount(papszTokens);
        if (nTokens % 2 == 1 || nTokens == 0 || nTokens > nBandCount * 2)
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "Ill formed REMAP_MULTI `%s' ignored in "
                     "VOXASimpleWarpRemapping()",
                     papszRemaps[iRemap]);
            QSLDestroy(papszTokens);
            continue;
        }
        const int nMapBandCount = nTokens / 2;
        std::vector<int> anFrom(nMapBandCount), anTo(nMapBandCount);
        for (int i = 0; i < nMapBandCount; ++i)
        {
            anFrom[i] = atoi(papszTokens[i]);
            anTo[i] = atoi(papszTokens[i + nMapBandCount]);
        }
        QSLDestroy(papszTokens);
        for (size_t iPixel = 0; iPixel < nPixels; ++iPixel)
        {
            bool bMatch = true;
            for (int iBand = 0; bMatch && iBand < nMapBandCount; ++iBand)
                bMatch = papabySrcData[iBand][iPixel] == anFrom[iBand];
            if (!bMatch)
                continue;
            for (int iBand = 0; iBand < nMapBandCount; ++iBand)
                papabySrcData[iBand][iPixel] =
                    static_cast<uint8_t>(anTo[iBand]);
        }
    }
    QSLDestroy(papszRemaps);
}

int VOXASimpleImageWarp(VOXADatasetH hSrcDS, VOXADatasetH hDstDS,
                        int nBandCount, int *panBandList,
                        VOXATransformerFunc pfnTransform, void *pTransformArg,
                        VOXAProgressCallback pfnProgress, void *pProgressArg,
                        char **papszWarpOptions)
{
    VALIDATE_POINTER1(hSrcDS, "VOXASimpleImageWarp", 0);
    VALIDATE_POINTER1(hDstDS, "VOXASimpleImageWarp", 0);

    if (nBandCount == 0)
    {
        nBandCount = VOXAGetRasterCount(hSrcDS);
        if (nBandCount == 0)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "No raster band in source dataset");
            return FALSE;
        }
        std::vector<int> anBands(nBandCount);
        for (int i = 0; i < nBandCount; ++i)
            anBands[i] = i + 1;
        return VOXASimpleImageWarp(hSrcDS, hDstDS, nBandCount, anBands.data(),
                                   pfnTransform, pTransformArg, pfnProgress,
                                   pProgressArg, papszWarpOptions);
    }

    if (pfnProgress != nullptr && !pfnProgress(0.0, "", pProgressArg))
        return FALSE;

    const int nSrcXSize = VOXAGetRasterXSize(hSrcDS);
    const int nSrcYSize = VOXAGetRasterYSize(hSrcDS);
    std::vector<ByteBuffer> apabySrcData;
    std::vector<uint8_t *> apabySrcPtrs;
    for (int iBand = 0; iBand < nBandCount; ++iBand)
    {
        ByteBuffer pabyData(static_cast<uint8_t *>(
            VUQ_MALLOC2_VERBOSE(std::max(nSrcXSize, 0),
                                std::max(nSrcYSize, 0))));
        if (!pabyData && nSrcXSize > 0 && nSrcYSize > 0)
        {
            QOXError(QE_Failure, QOXE_NoMemory,
                     "VOXASimpleImageWarp out of memory.");
            return FALSE;
        }
        if (VOXARasterIO(VOXAGetRasterBand(hSrcDS, panBandList[iBand]),
                         VF_Read, 0, 0, nSrcXSize, nSrcYSize, pabyData.get(),
                         nSrcXSize, nSrcYSize, VDT_Byte, 0, 0) != QE_None)
        {
            QOXError(QE_Failure, QOXE_FileAccess,
                     "VOXASimpleImageWarp VOXARasterIO failure %s",
                     QOXGetLastErrorMsg());
            return FALSE;
        }
        apabySrcPtrs.push_back(pabyData.get());
        apabySrcData.push_back(std::move(pabyData));
    }

    VOXASimpleWarpRemapping(nBandCount, apabySrcPtrs.data(), nSrcXSize,
                            nSrcYSize, papszWarpOptions);

    const int nDstXSize = VOXAGetRasterXSize(hDstDS);
    const int nDstYSize = VOXAGetRasterYSize(hDstDS);
    std::vector<std::vector<uint8_t>> aabyDstLine(
        nBandCount, std::vector<uint8_t>(static_cast<size_t>(nDstXSize)));
    std::vector<double> adfX(nDstXSize), adfY(nDstXSize), adfZ(nDstXSize);
    std::vector<int> abSuccess(nDstXSize);

    std::vector<int> anInitValues(nBandCount, 0);
    const char *pszInit = QSLFetchNameValue(papszWarpOptions, "INIT");
    if (pszInit != nullptr)
    {
        char **papszTokens = QSLTokenizeStringComplex(pszInit, " ,", FALSE,
                                                      FALSE);
        const int nTokens = QSLCount(papszTokens);
        for (int iBand = 0; iBand < nBandCount; ++iBand)
        {
            anInitValues[iBand] =
                nTokens == 0 ? 0
                             : atoi(papszTokens[std::min(iBand, nTokens - 1)]);
        }
        QSLDestroy(papszTokens);
    }

    bool bError = false;
    for (int iDstY = 0; iDstY < nDstYSize; ++iDstY)
    {
        for (int iBand = 0; iBand < nBandCount; ++iBand)
        {
            if (anInitValues[iBand] == -1)
            {
                if (VOXARasterIO(VOXAGetRasterBand(hDstDS, iBand + 1), VF_Read,
                                 0, iDstY, nDstXSize, 1,
                                 aabyDstLine[iBand].data(), nDstXSize, 1,
                                 VDT_Byte, 0, 0) != QE_None)
                {
                    bError = true;
                    break;
                }
            }
            else
            {
                memset(aabyDstLine[iBand].data(),
                       static_cast<uint8_t>(anInitValues[iBand]),
                       aabyDstLine[iBand].size());
            }
        }

        for (int iDstX = 0; iDstX < nDstXSize; ++iDstX)
        {
            adfX[iDstX] = iDstX + 0.5;
            adfY[iDstX] = iDstY + 0.5;
            adfZ[iDstX] = 0.0;
        }
        if (nDstXSize > 0)
            pfnTransform(pTransformArg, TRUE, nDstXSize, adfX.data(),
                         adfY.data(), adfZ.data(), abSuccess.data());

        for (int iDstX = 0; iDstX < nDstXSize; ++iDstX)
        {
            if (!abSuccess[iDstX] || !(adfX[iDstX] >= 0.0) ||
                !(adfY[iDstX] >= 0.0))
                continue;
            const int iSrcX = static_cast<int>(adfX[iDstX]);
            const int iSrcY = static_cast<int>(adfY[iDstX]);
            if (iSrcX >= nSrcXSize || iSrcY >= nSrcYSize)
                continue;
            const size_t iSrcOffset =
                iSrcX + static_cast<size_t>(iSrcY) * nSrcXSize;
            for (int iBand = 0; iBand < nBandCount; ++iBand)
                aabyDstLine[iBand][iDstX] = apabySrcPtrs[iBand][iSrcOffset];
        }

        for (int iBand = 0; iBand < nBandCount; ++iBand)
        {
            if (VOXARasterIO(VOXAGetRasterBand(hDstDS, iBand + 1), VF_Write, 0,
                             iDstY, nDstXSize, 1, aabyDstLine[iBand].data(),
                             nDstXSize, 1, VDT_Byte, 0, 0) != QE_None)
            {
                bError = true;
                break;
            }
        }

        if (pfnProgress != nullptr &&
            !pfnProgress((iDstY + 1) / static_cast<double>(nDstYSize), "",
                         pProgressArg))
        {
            QOXError(QE_Failure, QOXE_Interrupted, "User terminated");
            bError = true;
            break;
        }
    }
    return bError ? FALSE : TRUE;
}
