/*
 * voxadither.cpp: maps an RGB image onto a colour table with error
 * diffusion, writing the entry indices into a byte band.
 */
#include "voxa_alg.h"
#include "voxa_alg_priv.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_progress.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{

constexpr int HASH_SLOTS = 98317;
constexpr int HASH_STEP = 257;

struct VOXAColorIndexHash
{
    int32_t anColorCode[3];
    uint8_t abyIndex[3];
    uint8_t byPadding;
};
static_assert(sizeof(VOXAColorIndexHash) == 16, "16-byte slot");

inline int VOXAClampByte(int v)
{
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

struct VOXADitherBuffers
{
    uint8_t *apabyLine[3] = {nullptr, nullptr, nullptr};
    uint8_t *pabyIndex = nullptr;
    int *panError = nullptr;
    uint8_t *pabyCube = nullptr;
    ~VOXADitherBuffers()
    {
        for (uint8_t *p : apabyLine)
            VUQFree(p);
        VUQFree(pabyIndex);
        VUQFree(panError);
        VUQFree(pabyCube);
    }
};

}  // namespace

int VOXAFindNearestColor(int nColors, const int *panPCT, int nRedValue,
                         int nGreenValue, int nBlueValue)
{
    int nBestDist = 768;
    int nBestIndex = 0;
    for (int i = 0; i < nColors; ++i)
    {
        const int nEntry = panPCT[i];
        const int nDist = std::abs((nEntry & 0xFF) - nRedValue) +
                          std::abs(((nEntry >> 8) & 0xFF) - nGreenValue) +
                          std::abs(((nEntry >> 16) & 0xFF) - nBlueValue);
        if (nDist < nBestDist)
        {
            nBestDist = nDist;
            nBestIndex = i;
        }
    }
    return nBestIndex;
}

void VOXAFillColorCube(int nColors, const int *panPCT, uint8_t *pabyColorMap,
                       int nCLevels)
{
    for (int b = 0; b < nCLevels; ++b)
        for (int g = 0; g < nCLevels; ++g)
            for (int r = 0; r < nCLevels; ++r)
                pabyColorMap[r + nCLevels * g + nCLevels * nCLevels * b] =
                    static_cast<uint8_t>(VOXAFindNearestColor(
                        nColors, panPCT, r * 255 / (nCLevels - 1),
                        g * 255 / (nCLevels - 1), b * 255 / (nCLevels - 1)));
}

QOXErr VOXADitherRGB2PCTImpl(VOXARasterBandH hRed, VOXARasterBandH hGreen,
                             VOXARasterBandH hBlue, VOXARasterBandH hTarget,
                             VOXAColorTableH hColorTable, int nBits,
                             int16_t *pasDynamicColorMap, int bDither,
                             VOXAProgressCallback pfnProgress,
                             void *pProgressArg)
{
    VALIDATE_POINTER1(hRed, "VOXADitherRGB2PCT", QE_Failure);
    VALIDATE_POINTER1(hGreen, "VOXADitherRGB2PCT", QE_Failure);
    VALIDATE_POINTER1(hBlue, "VOXADitherRGB2PCT", QE_Failure);
    VALIDATE_POINTER1(hTarget, "VOXADitherRGB2PCT", QE_Failure);
    VALIDATE_POINTER1(hColorTable, "VOXADitherRGB2PCT", QE_Failure);

    const int nXSize = VOXAGetRasterBandXSize(hRed);
    const int nYSize = VOXAGetRasterBandYSize(hRed);
    if (VOXAGetRasterBandXSize(hGreen) != nXSize ||
        VOXAGetRasterBandYSize(hGreen) != nYSize ||
        VOXAGetRasterBandXSize(hBlue) != nXSize ||
        VOXAGetRasterBandYSize(hBlue) != nYSize)
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 "Green or blue band doesn't match size of red band.");
        return QE_Failure;
    }
    if (VOXAGetRasterBandXSize(hTarget) != nXSize ||
        VOXAGetRasterBandYSize(hTarget) != nYSize)
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 "VOXADitherRGB2PCT(): Target band doesn't match size of "
                 "source bands.");
        return QE_Failure;
    }
    if (pfnProgress == nullptr)
        pfnProgress = VOXADummyProgress;

    const int nColors = VOXAGetColorEntryCount(hColorTable);
    if (nColors == 0)
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 "VOXADitherRGB2PCT(): Color table must not be empty.");
        return QE_Failure;
    }
    if (nColors > 256)
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 "VOXADitherRGB2PCT(): Color table cannot have more than 256 "
                 "entries.");
        return QE_Failure;
    }
    if (nBits < 1 || nBits > 8)
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 "VOXADitherRGB2PCT(): %d bits per component are not "
                 "supported.",
                 nBits);
        return QE_Failure;
    }

    // Packed palette, padded with the last entry to a multiple of 8.
    int anPCT[256] = {};
    for (int i = 0; i < nColors; ++i)
    {
        VOXAColorEntry sEntry = {0, 0, 0, 0};
        VOXAGetColorEntryAsRGB(hColorTable, i, &sEntry);
        anPCT[i] = (sEntry.component1 & 0xFF) |
                   ((sEntry.component2 & 0xFF) << 8) |
                   ((sEntry.component3 & 0xFF) << 16);
    }
    int nPCTColors = nColors;
    while (nPCTColors % 8 != 0 && nPCTColors < 256)
    {
        anPCT[nPCTColors] = anPCT[nColors - 1];
        ++nPCTColors;
    }

    VOXADitherBuffers oBuf;
    for (int k = 0; k < 3; ++k)
    {
        oBuf.apabyLine[k] = static_cast<uint8_t *>(
            VUQMallocVerbose(static_cast<size_t>(nXSize), __FILE__, __LINE__));
        if (oBuf.apabyLine[k] == nullptr)
            return QE_Failure;
    }
    oBuf.pabyIndex = static_cast<uint8_t *>(
        VUQMallocVerbose(static_cast<size_t>(nXSize), __FILE__, __LINE__));
    oBuf.panError = static_cast<int *>(VUQCallocVerbose(
        (static_cast<size_t>(nXSize) + 2) * 3, sizeof(int), __FILE__,
        __LINE__));
    if (oBuf.pabyIndex == nullptr || oBuf.panError == nullptr)
        return QE_Failure;

    const int nCLevels = 1 << nBits;
    VOXAColorIndexHash *pasHash = nullptr;
    if (pasDynamicColorMap == nullptr)
    {
        oBuf.pabyCube = static_cast<uint8_t *>(VUQMallocVerbose(
            static_cast<size_t>(nCLevels) * nCLevels * nCLevels, __FILE__,
            __LINE__));
        if (oBuf.pabyCube == nullptr)
            return QE_Failure;
        VOXAFillColorCube(nPCTColors, anPCT, oBuf.pabyCube, nCLevels);
    }
    else if (nBits == 8 &&
             static_cast<int64_t>(nXSize) * nYSize <= 65536)
    {
        pasHash = reinterpret_cast<VOXAColorIndexHash *>(pasDynamicColorMap);
        memset(pasHash, 0xFF, sizeof(VOXAColorIndexHash) * HASH_SLOTS);
    }
    else
    {
        memset(pasDynamicColorMap, 0xFF, sizeof(int16_t) * (1 << 24));
    }

    VOXARasterBandH ahBands[3] = {hRed, hGreen, hBlue};
    int *panError = oBuf.panError;
    for (int iLine = 0; iLine < nYSize; ++iLine)
    {
        if (!pfnProgress(iLine / static_cast<double>(nYSize), nullptr,
                         pProgressArg))
        {
            QOXError(QE_Failure, QOXE_Interrupted, "User Terminated");
            return QE_Failure;
        }
        for (int k = 0; k < 3; ++k)
        {
            const QOXErr eErr =
                VOXARasterIO(ahBands[k], VF_Read, 0, iLine, nXSize, 1,
                             oBuf.apabyLine[k], nXSize, 1, VDT_Byte, 0, 0);
            if (eErr != QE_None)
                return eErr;
        }
        if (bDither)
        {
            for (int i = 0; i < nXSize; ++i)
                for (int k = 0; k < 3; ++k)
                    oBuf.apabyLine[k][i] = static_cast<uint8_t>(VOXAClampByte(
                        oBuf.apabyLine[k][i] + panError[(i + 1) * 3 + k]));
            memset(panError, 0,
                   sizeof(int) * (static_cast<size_t>(nXSize) + 2) * 3);
        }

        int anCarry[3] = {0, 0, 0};
        for (int i = 0; i < nXSize; ++i)
        {
            int anValue[3];
            for (int k = 0; k < 3; ++k)
                anValue[k] =
                    VOXAClampByte(oBuf.apabyLine[k][i] + anCarry[k]);
            const int r = anValue[0], g = anValue[1], b = anValue[2];
            int nIndex;
            if (oBuf.pabyCube != nullptr)
            {
                nIndex = oBuf.pabyCube[(r * nCLevels) / 256 +
                                       nCLevels * ((g * nCLevels) / 256) +
                                       nCLevels * nCLevels *
                                           ((b * nCLevels) / 256)];
            }
            else if (pasHash != nullptr)
            {
                const int32_t nCode = r + 256 * g + 65536 * b;
                int iSlot = nCode % HASH_SLOTS;
                nIndex = -1;
                while (nIndex < 0)
                {
                    VOXAColorIndexHash &sSlot = pasHash[iSlot];
                    for (int k = 0; k < 3; ++k)
                    {
                        if (sSlot.anColorCode[k] == nCode)
                        {
                            nIndex = sSlot.abyIndex[k];
                            break;
                        }
                        if (sSlot.anColorCode[k] < 0)
                        {
                            sSlot.anColorCode[k] = nCode;
                            nIndex = VOXAFindNearestColor(nPCTColors, anPCT,
                                                          r, g, b);
                            sSlot.abyIndex[k] = static_cast<uint8_t>(nIndex);
                            break;
                        }
                    }
                    iSlot = (iSlot + HASH_STEP) % HASH_SLOTS;
                }
            }
            else
            {
                int16_t &nEntry = pasDynamicColorMap[r + 256 * g + 65536 * b];
                if (nEntry < 0)
                    nEntry = static_cast<int16_t>(
                        VOXAFindNearestColor(nPCTColors, anPCT, r, g, b));
                nIndex = nEntry;
            }
            oBuf.pabyIndex[i] = static_cast<uint8_t>(nIndex);

            if (bDither)
            {
                const int nEntry = anPCT[nIndex];
                const int anP[3] = {nEntry & 0xFF, (nEntry >> 8) & 0xFF,
                                    (nEntry >> 16) & 0xFF};
                for (int k = 0; k < 3; ++k)
                {
                    const int e = anValue[k] - anP[k];
                    const int s = e / 6;
                    panError[i * 3 + k] += s;
                    panError[(i + 1) * 3 + k] += e - 5 * s;
                    panError[(i + 2) * 3 + k] = s;
                    anCarry[k] = 2 * s;
                }
            }
        }

        const QOXErr eErr =
            VOXARasterIO(hTarget, VF_Write, 0, iLine, nXSize, 1,
                         oBuf.pabyIndex, nXSize, 1, VDT_Byte, 0, 0);
        if (eErr != QE_None)
            return eErr;
    }
    pfnProgress(1.0, nullptr, pProgressArg);
    return QE_None;
}

QOXErr QOX_STDCALL VOXADitherRGB2PCT(VOXARasterBandH hRed,
                                     VOXARasterBandH hGreen,
                                     VOXARasterBandH hBlue,
                                     VOXARasterBandH hTarget,
                                     VOXAColorTableH hColorTable,
                                     VOXAProgressCallback pfnProgress,
                                     void *pProgressArg)
{
    return VOXADitherRGB2PCTImpl(hRed, hGreen, hBlue, hTarget, hColorTable, 5,
                                 nullptr, TRUE, pfnProgress, pProgressArg);
}
