/*
 * rasterfill.cpp: fills the invalid pixels of a band by inverse-distance
 * weighting of the nearest valid pixels of four quadrants, then optionally
 * smooths the filled pixels with 3x3 means. The top-down pass keeps its
 * per-pixel state in temporary work rasters instead of memory.
 */
#include "voxa_alg.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_progress.h"
#include "qox_string.h"
#include "voxa_priv.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace
{

/* The three work rasters; each deletes its files when closed. */
struct FillWorkDatasets
{
    VOXADatasetH ahDS[3] = {nullptr, nullptr, nullptr};
    ~FillWorkDatasets()
    {
        for (VOXADatasetH hDS : ahDS)
            if (hDS != nullptr)
                VOXAClose(hDS);
    }
};

struct FillLines
{
    uint32_t *panLastY = nullptr;
    uint32_t *panThisY = nullptr;
    uint32_t *panTopDownY = nullptr;
    float *pafLastValue = nullptr;
    float *pafThisValue = nullptr;
    float *pafTopDownValue = nullptr;
    float *pafScanline = nullptr;
    uint8_t *pabyMask = nullptr;
    uint8_t *pabyFiltMask = nullptr;

    ~FillLines()
    {
        VUQFree(panLastY);
        VUQFree(panThisY);
        VUQFree(panTopDownY);
        VUQFree(pafLastValue);
        VUQFree(pafThisValue);
        VUQFree(pafTopDownValue);
        VUQFree(pafScanline);
        VUQFree(pabyMask);
        VUQFree(pabyFiltMask);
    }
    bool Allocate(int nXSize)
    {
        panLastY = static_cast<uint32_t *>(
            VUQ_CALLOC_VERBOSE(nXSize, sizeof(uint32_t)));
        panThisY = static_cast<uint32_t *>(
            VUQ_CALLOC_VERBOSE(nXSize, sizeof(uint32_t)));
        panTopDownY = static_cast<uint32_t *>(
            VUQ_CALLOC_VERBOSE(nXSize, sizeof(uint32_t)));
        pafLastValue =
            static_cast<float *>(VUQ_CALLOC_VERBOSE(nXSize, sizeof(float)));
        pafThisValue =
            static_cast<float *>(VUQ_CALLOC_VERBOSE(nXSize, sizeof(float)));
        pafTopDownValue =
            static_cast<float *>(VUQ_CALLOC_VERBOSE(nXSize, sizeof(float)));
        pafScanline =
            static_cast<float *>(VUQ_CALLOC_VERBOSE(nXSize, sizeof(float)));
        pabyMask = static_cast<uint8_t *>(VUQ_CALLOC_VERBOSE(nXSize, 1));
        pabyFiltMask = static_cast<uint8_t *>(VUQ_CALLOC_VERBOSE(nXSize, 1));
        return panLastY && panThisY && panTopDownY && pafLastValue &&
               pafThisValue && pafTopDownValue && pafScanline && pabyMask &&
               pabyFiltMask;
    }
};

/* I passes of the masked 3x3 mean over the pixels that the fill changed,
 * each pass reading only the values of the pass before it. */
QOXErr SmoothFilled(VOXARasterBandH hTargetBand, VOXARasterBandH hMaskBand,
                    VOXARasterBandH hFiltMaskBand, int nIterations,
                    VOXAProgressCallback pfnProgress, void *pProgressArg)
{
    const int nXSize = VOXAGetRasterBandXSize(hTargetBand);
    const int nYSize = VOXAGetRasterBandYSize(hTargetBand);
    const int nB = nIterations + 2;
    const size_t nWin = static_cast<size_t>(nXSize) * nB;

    if (!pfnProgress(0.0, "Smoothing Filter...", pProgressArg))
    {
        QOXError(QE_Failure, QOXE_Interrupted, "User terminated");
        return QE_Failure;
    }

    uint8_t *pabyMaskWin = static_cast<uint8_t *>(VUQ_MALLOC2_VERBOSE(nWin, 2));
    float *pafPass =
        static_cast<float *>(VUQ_MALLOC3_VERBOSE(nWin, 3, sizeof(float)));
    if (pabyMaskWin == nullptr || pafPass == nullptr)
    {
        VUQFree(pabyMaskWin);
        VUQFree(pafPass);
        return QE_Failure;
    }
    uint8_t *pabyFiltWin = pabyMaskWin + nWin;
    auto Slot = [nXSize, nB](int nLine)
    { return static_cast<size_t>(nLine % nB) * nXSize; };

    QOXErr eErr = QE_None;
    int c = 0;
    for (int n = 0; n < nYSize + nIterations && eErr == QE_None; n++)
    {
        c = (c + 1) % 3;
        float *pafOlder = pafPass + nWin * c;
        float *pafPrev = pafPass + nWin * ((c + 1) % 3);
        float *pafCur = pafPass + nWin * ((c + 2) % 3);

        if (n < nYSize)
        {
            eErr = VOXARasterIO(hMaskBand, VF_Read, 0, n, nXSize, 1,
                                pabyMaskWin + Slot(n), nXSize, 1, VDT_Byte, 0,
                                0);
            if (eErr == QE_None)
                eErr = VOXARasterIO(hFiltMaskBand, VF_Read, 0, n, nXSize, 1,
                                    pabyFiltWin + Slot(n), nXSize, 1,
                                    VDT_Byte, 0, 0);
            if (eErr == QE_None)
                eErr = VOXARasterIO(hTargetBand, VF_Read, 0, n, nXSize, 1,
                                    pafCur + Slot(n), nXSize, 1, VDT_Float32,
                                    0, 0);
            if (eErr != QE_None)
                break;
        }

        for (int f = n - 1; f >= n - nIterations; f--)
        {
            if (f < 0 || f >= nYSize)
                continue;
            memcpy(pafCur + Slot(f), pafPrev + Slot(f),
                   sizeof(float) * nXSize);
            if (f < 1 || f >= nYSize - 1)
                continue;
            const uint8_t *pabyFilt = pabyFiltWin + Slot(f);
            const float *apafRows[3] = {pafOlder + Slot(f - 1),
                                        pafPrev + Slot(f),
                                        pafCur + Slot(f + 1)};
            const uint8_t *apabyMask[3] = {pabyMaskWin + Slot(f - 1),
                                         pabyMaskWin + Slot(f),
                                         pabyMaskWin + Slot(f + 1)};
            float *pafOut = pafCur + Slot(f);
            for (int x = 0; x < nXSize; x++)
            {
                if (pabyFilt[x] == 0)
                    continue;  // copied from the previous pass above
                double dfSum = 0, dfCount = 0;
                for (int r = 0; r < 3; r++)
                {
                    for (int xx = std::max(0, x - 1);
                         xx <= std::min(nXSize - 1, x + 1); xx++)
                    {
                        if (apabyMask[r][xx] != 0)
                        {
                            dfSum += apafRows[r][xx];
                            dfCount += 1;
                        }
                    }
                }
                // A window without a valid pixel keeps the value it had.
                if (dfCount > 0)
                    pafOut[x] = static_cast<float>(dfSum / dfCount);
            }
        }

        if (n - nIterations >= 0)
        {
            eErr = VOXARasterIO(hTargetBand, VF_Write, 0, n - nIterations,
                                nXSize, 1, pafCur + Slot(n - nIterations),
                                nXSize, 1, VDT_Float32, 0, 0);
            if (eErr != QE_None)
                break;
        }
        if (!pfnProgress((n + 1) / static_cast<double>(nYSize + nIterations),
                         "Smoothing Filter...", pProgressArg))
        {
            QOXError(QE_Failure, QOXE_Interrupted, "User terminated");
            eErr = QE_Failure;
        }
    }
    VUQFree(pabyMaskWin);
    VUQFree(pafPass);
    return eErr;
}

}  // namespace

QOXErr VOXAFillNodata(VOXARasterBandH hTargetBand, VOXARasterBandH hMaskBand,
                      double dfMaxSearchDist, int /* bDeprecatedOption */,
                      int nSmoothingIterations, QSLConstList papszOptions,
                      VOXAProgressCallback pfnProgress, void *pProgressArg)
{
    VALIDATE_POINTER1(hTargetBand, "VOXAFillNodata", QE_Failure);
    if (pfnProgress == nullptr)
        pfnProgress = VOXADummyProgress;

    const int nXSize = VOXAGetRasterBandXSize(hTargetBand);
    const int nYSize = VOXAGetRasterBandYSize(hTargetBand);
    if (dfMaxSearchDist == 0.0)
        dfMaxSearchDist = std::max(nXSize, nYSize) + 1;
    const int nMaxSearchDist = static_cast<int>(floor(dfMaxSearchDist));

    // Line numbers of the work raster: 16 bits while they fit, with the
    // top value as "no valid pixel".
    VOXADataType eYType = VDT_UInt16;
    uint32_t nNoDataVal = 65535;
    if (nXSize > 65533 || nYSize > 65533)
    {
        eYType = VDT_UInt32;
        nNoDataVal = 4000002;
    }
    if (hMaskBand == nullptr)
        hMaskBand = VOXAGetMaskBand(hTargetBand);
    const double dfProgressRatio = nSmoothingIterations > 0 ? 0.9 : 1.0;

    bool bHasNoData = false;
    float fNoData = 0.0f;
    const char *pszNoData = QSLFetchNameValue(papszOptions, "NODATA");
    if (pszNoData != nullptr)
    {
        bHasNoData = true;
        fNoData = static_cast<float>(QOXAtof(pszNoData));
    }

    if (!pfnProgress(0.0, "Filling...", pProgressArg))
    {
        QOXError(QE_Failure, QOXE_Interrupted, "User terminated");
        return QE_Failure;
    }

    const char *pszDriver =
        QSLFetchNameValueDef(papszOptions, "TEMP_FILE_DRIVER", "GTiff");
    VOXADriverH hDriver = VOXAGetDriverByName(pszDriver);
    if (hDriver == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "Given driver is not registered");
        return QE_Failure;
    }
    if (VOXAGetMetadataItem(static_cast<VOXAMajorObjectH>(hDriver),
                            VOXA_DCAP_CREATE, nullptr) == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Given driver is incapable of creating temp work files");
        return QE_Failure;
    }
    char **papszWorkOptions = nullptr;
    if (strcmp(pszDriver, "GTiff") == 0)
    {
        papszWorkOptions = QSLSetNameValue(papszWorkOptions, "COMPRESS", "LZW");
        papszWorkOptions =
            QSLSetNameValue(papszWorkOptions, "BIGTIFF", "IF_SAFER");
    }

    const std::string osTmpBase = QOXGenerateTempFilename("");
    struct WorkFile
    {
        const char *pszSuffix;
        VOXADataType eType;
        const char *pszError;
    };
    const WorkFile asWork[3] = {
        {"fill_y_work.tif", eYType,
         "Could not create Y index work file. Check driver capabilities."},
        {"fill_val_work.tif", VOXAGetRasterDataType(hTargetBand),
         "Could not create XY value work file. Check driver capabilities."},
        {"fill_filtmask_work.tif", VDT_Byte,
         "Could not create mask work file. Check driver capabilities."}};
    FillWorkDatasets oWork;
    VOXARasterBandH ahWorkBand[3] = {nullptr, nullptr, nullptr};
    for (int i = 0; i < 3; i++)
    {
        const std::string osName = osTmpBase + asWork[i].pszSuffix;
        oWork.ahDS[i] = VOXACreate(hDriver, osName.c_str(), nXSize, nYSize, 1,
                                   asWork[i].eType, papszWorkOptions);
        if (oWork.ahDS[i] == nullptr)
        {
            QOXError(QE_Failure, QOXE_Generic, "%s", asWork[i].pszError);
            QSLDestroy(papszWorkOptions);
            return QE_Failure;
        }
        VOXADataset::FromHandle(oWork.ahDS[i])->MarkSuppressOnClose();
        ahWorkBand[i] = VOXAGetRasterBand(oWork.ahDS[i], 1);
    }
    QSLDestroy(papszWorkOptions);
    VOXARasterBandH hYBand = ahWorkBand[0];
    VOXARasterBandH hValBand = ahWorkBand[1];
    VOXARasterBandH hFiltMaskBand = ahWorkBand[2];

    FillLines L;
    if (!L.Allocate(nXSize))
        return QE_Failure;
    std::fill(L.panLastY, L.panLastY + nXSize, nNoDataVal);

    // Top-down pass: nearest valid pixel at or above each pixel, per column.
    QOXErr eErr = QE_None;
    for (int iY = 0; iY < nYSize && eErr == QE_None; iY++)
    {
        eErr = VOXARasterIO(hMaskBand, VF_Read, 0, iY, nXSize, 1, L.pabyMask,
                            nXSize, 1, VDT_Byte, 0, 0);
        if (eErr == QE_None)
            eErr = VOXARasterIO(hTargetBand, VF_Read, 0, iY, nXSize, 1,
                                L.pafScanline, nXSize, 1, VDT_Float32, 0, 0);
        if (eErr != QE_None)
            break;
        for (int iX = 0; iX < nXSize; iX++)
        {
            if (L.pabyMask[iX])
            {
                L.pafThisValue[iX] = L.pafScanline[iX];
                L.panThisY[iX] = static_cast<uint32_t>(iY);
            }
            else if (iY <= static_cast<double>(L.panLastY[iX]) +
                               dfMaxSearchDist)
            {
                L.pafThisValue[iX] = L.pafLastValue[iX];
                L.panThisY[iX] = L.panLastY[iX];
            }
            else
            {
                L.panThisY[iX] = nNoDataVal;
            }
        }
        eErr = VOXARasterIO(hYBand, VF_Write, 0, iY, nXSize, 1, L.panThisY,
                            nXSize, 1, VDT_UInt32, 0, 0);
        if (eErr == QE_None)
            eErr = VOXARasterIO(hValBand, VF_Write, 0, iY, nXSize, 1,
                                L.pafThisValue, nXSize, 1, VDT_Float32, 0, 0);
        std::swap(L.pafThisValue, L.pafLastValue);
        std::swap(L.panThisY, L.panLastY);
        if (eErr == QE_None &&
            !pfnProgress(dfProgressRatio * 0.5 * (iY + 1) / nYSize,
                         "Filling...", pProgressArg))
        {
            QOXError(QE_Failure, QOXE_Interrupted, "User terminated");
            eErr = QE_Failure;
        }
    }
    std::fill(L.panLastY, L.panLastY + nXSize, nNoDataVal);

    // Bottom-up pass: nearest valid pixel strictly below, then the search.
    for (int iY = nYSize - 1; iY >= 0 && eErr == QE_None; iY--)
    {
        eErr = VOXARasterIO(hMaskBand, VF_Read, 0, iY, nXSize, 1, L.pabyMask,
                            nXSize, 1, VDT_Byte, 0, 0);
        if (eErr == QE_None)
            eErr = VOXARasterIO(hTargetBand, VF_Read, 0, iY, nXSize, 1,
                                L.pafScanline, nXSize, 1, VDT_Float32, 0, 0);
        if (eErr != QE_None)
            break;
        for (int iX = 0; iX < nXSize; iX++)
        {
            if (L.pabyMask[iX])
            {
                L.pafThisValue[iX] = L.pafScanline[iX];
                L.panThisY[iX] = static_cast<uint32_t>(iY);
            }
            else if (static_cast<uint32_t>(L.panLastY[iX] -
                                           static_cast<uint32_t>(iY)) <=
                     dfMaxSearchDist)
            {
                L.pafThisValue[iX] = L.pafLastValue[iX];
                L.panThisY[iX] = L.panLastY[iX];
            }
            else
            {
                L.panThisY[iX] = nNoDataVal;
            }
        }
        eErr = VOXARasterIO(hYBand, VF_Read, 0, iY, nXSize, 1, L.panTopDownY,
                            nXSize, 1, VDT_UInt32, 0, 0);
        if (eErr == QE_None)
            eErr = VOXARasterIO(hValBand, VF_Read, 0, iY, nXSize, 1,
                                L.pafTopDownValue, nXSize, 1, VDT_Float32, 0,
                                0);
        if (eErr != QE_None)
            break;

        memset(L.pabyFiltMask, 0, nXSize);
        for (int iX = 0; iX < nXSize; iX++)
        {
            if (L.pabyMask[iX])
                continue;
            // Quadrants: 0 upper left, 1 lower left, 2 upper right,
            // 3 lower right; the pixel's own column counts as left.
            double adfQuadDist[4];
            double adfQuadDist2[4];  // kept exactly: equal distances tie
            float afQuadValue[4] = {0, 0, 0, 0};
            for (int q = 0; q < 4; q++)
            {
                adfQuadDist[q] = dfMaxSearchDist + 1.0;
                adfQuadDist2[q] = adfQuadDist[q] * adfQuadDist[q];
            }
            auto Check = [&](int q, int nCX, uint32_t nCY, float fValue)
            {
                if (nCY == nNoDataVal)
                    return;
                const double dx = static_cast<double>(nCX) - iX;
                const double dy = static_cast<double>(nCY) - iY;
                const double d2 = dx * dx + dy * dy;
                if (adfQuadDist2[q] > d2)
                {
                    adfQuadDist2[q] = d2;
                    adfQuadDist[q] = sqrt(d2);
                    afQuadValue[q] = fValue;
                }
            };
            int nLimit = nMaxSearchDist;
            for (int iStep = 0; iStep <= nLimit; iStep++)
            {
                const int iLeft = std::max(0, iX - iStep);
                const int iRight = std::min(nXSize - 1, iX + iStep);
                Check(0, iLeft, L.panTopDownY[iLeft], L.pafTopDownValue[iLeft]);
                Check(1, iLeft, L.panLastY[iLeft], L.pafLastValue[iLeft]);
                if (iStep == 0)
                    continue;
                Check(2, iRight, L.panTopDownY[iRight],
                      L.pafTopDownValue[iRight]);
                Check(3, iRight, L.panLastY[iRight], L.pafLastValue[iRight]);
                // Every few steps the walk stops at the farthest quadrant
                // found so far.
                if ((iStep & 3) == 0)
                    nLimit = static_cast<int>(
                        floor(std::max(std::max(adfQuadDist[0], adfQuadDist[1]),
                                       std::max(adfQuadDist[2],
                                                adfQuadDist[3]))));
            }

            double dfWeightSum = 0, dfValueSum = 0;
            bool bFound = false;
            for (int q = 0; q < 4; q++)
            {
                if (adfQuadDist[q] <= dfMaxSearchDist)
                {
                    bFound = true;
                    if (bHasNoData && afQuadValue[q] == fNoData)
                        continue;
                    const double dfW = 1.0 / adfQuadDist[q];
                    dfWeightSum += dfW;
                    dfValueSum += afQuadValue[q] * dfW;
                }
            }
            if (bFound)
            {
                L.pabyFiltMask[iX] = 255;
                L.pafScanline[iX] =
                    dfWeightSum > 0
                        ? static_cast<float>(dfValueSum / dfWeightSum)
                        : fNoData;
            }
        }

        eErr = VOXARasterIO(hTargetBand, VF_Write, 0, iY, nXSize, 1,
                            L.pafScanline, nXSize, 1, VDT_Float32, 0, 0);
        if (eErr == QE_None)
            eErr = VOXARasterIO(hFiltMaskBand, VF_Write, 0, iY, nXSize, 1,
                                L.pabyFiltMask, nXSize, 1, VDT_Byte, 0, 0);
        std::swap(L.pafThisValue, L.pafLastValue);
        std::swap(L.panThisY, L.panLastY);
        if (eErr == QE_None &&
            !pfnProgress(dfProgressRatio *
                             (0.5 + 0.5 * (nYSize - iY) /
                                        static_cast<double>(nYSize)),
                         "Filling...", pProgressArg))
        {
            QOXError(QE_Failure, QOXE_Interrupted, "User terminated");
            eErr = QE_Failure;
        }
    }

    if (eErr == QE_None && nSmoothingIterations > 0)
    {
        // A mask derived from the band's values must see the filled ones.
        VOXAFlushRasterCache(hMaskBand);
        void *pScaled = VOXACreateScaledProgress(dfProgressRatio, 1.0,
                                                 pfnProgress, pProgressArg);
        eErr = SmoothFilled(hTargetBand, hMaskBand, hFiltMaskBand,
                            nSmoothingIterations,
                            pScaled ? VOXAScaledProgress : VOXADummyProgress,
                            pScaled);
        VOXADestroyScaledProgress(pScaled);
    }
    return eErr;
}
