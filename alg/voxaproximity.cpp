/*
 * voxaproximity.cpp: distance from every pixel to the nearest target pixel,
 * computed in two sweeps (down, then up) that carry, per column, the
 * position of the nearest target found so far.
 */
#include "voxa_alg.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

struct ProximityState
{
    int nXSize = 0;
    double dfMaxDist = 0;  // in pixels
    std::vector<int> anTargetValues{};
    bool bUseNoData = false;
    double dfSrcNoData = 0;
    // Per-column working lines.
    float *pafProximity = nullptr;
    int *panNearX = nullptr;
    int *panNearY = nullptr;
    int *panSrcScanline = nullptr;
};

bool IsTarget(const ProximityState &s, int nValue)
{
    if (s.anTargetValues.empty())
        return nValue != 0;
    for (int nTarget : s.anTargetValues)
        if (nValue == nTarget)
            return true;
    return false;
}

/* One scan of one line in one direction (bForward: left to right). */
void ProcessProximityLine(ProximityState &s, int iLine, bool bForward)
{
    const int nXSize = s.nXSize;
    const int iStart = bForward ? 0 : nXSize - 1;
    const int iEnd = bForward ? nXSize : -1;
    const int iStep = bForward ? 1 : -1;
    const double dfMaxDist2 = s.dfMaxDist * s.dfMaxDist;
    const double dfStartBound =
        2.0 * std::max(s.dfMaxDist, static_cast<double>(nXSize)) *
        std::max(s.dfMaxDist, static_cast<double>(nXSize));
    int *panNearX = s.panNearX;
    int *panNearY = s.panNearY;
    float *pafProximity = s.pafProximity;

    for (int iPixel = iStart; iPixel != iEnd; iPixel += iStep)
    {
        if (IsTarget(s, s.panSrcScanline[iPixel]))
        {
            pafProximity[iPixel] = 0.0f;
            panNearX[iPixel] = iPixel;
            panNearY[iPixel] = iLine;
            continue;
        }

        double dfNearDist2 = dfStartBound;
        auto Dist2 = [iPixel, iLine](int nX, int nY)
        {
            const double dx = static_cast<double>(nX) - iPixel;
            const double dy = static_cast<double>(nY) - iLine;
            return dx * dx + dy * dy;
        };

        if (panNearX[iPixel] != -1)
        {
            const double d2 = Dist2(panNearX[iPixel], panNearY[iPixel]);
            if (d2 < dfNearDist2)
                dfNearDist2 = d2;
            else
            {
                panNearX[iPixel] = -1;
                panNearY[iPixel] = -1;
            }
        }
        const int iLast = iPixel - iStep;
        if (iPixel != iStart && panNearX[iLast] != -1)
        {
            const double d2 = Dist2(panNearX[iLast], panNearY[iLast]);
            if (d2 < dfNearDist2)
            {
                dfNearDist2 = d2;
                panNearX[iPixel] = panNearX[iLast];
                panNearY[iPixel] = panNearY[iLast];
            }
        }
        const int iTR = iPixel + iStep;
        if (iTR != iEnd && panNearX[iTR] != -1)
        {
            const double d2 = Dist2(panNearX[iTR], panNearY[iTR]);
            if (d2 < dfNearDist2)
            {
                dfNearDist2 = d2;
                panNearX[iPixel] = panNearX[iTR];
                panNearY[iPixel] = panNearY[iTR];
            }
        }

        if (panNearX[iPixel] != -1 &&
            (!s.bUseNoData ||
             static_cast<double>(s.panSrcScanline[iPixel]) != s.dfSrcNoData) &&
            dfNearDist2 <= dfMaxDist2 &&
            (pafProximity[iPixel] < 0 ||
             dfNearDist2 <
                 static_cast<double>(pafProximity[iPixel] *
                                     pafProximity[iPixel])))
        {
            pafProximity[iPixel] = static_cast<float>(sqrt(dfNearDist2));
        }
    }
}

}  // namespace

QOXErr VOXAComputeProximity(VOXARasterBandH hSrcBand,
                            VOXARasterBandH hProximityBand,
                            QSLConstList papszOptions,
                            VOXAProgressCallback pfnProgress,
                            void *pProgressArg)
{
    VALIDATE_POINTER1(hSrcBand, "VOXAComputeProximity", QE_Failure);
    VALIDATE_POINTER1(hProximityBand, "VOXAComputeProximity", QE_Failure);
    if (pfnProgress == nullptr)
        pfnProgress = VOXADummyProgress;

    double dfDistMult = 1.0;
    const char *pszUnits = QSLFetchNameValue(papszOptions, "DISTUNITS");
    if (pszUnits != nullptr && EQUAL(pszUnits, "GEO"))
    {
        VOXADatasetH hSrcDS = VOXAGetBandDataset(hSrcBand);
        if (hSrcDS != nullptr)
        {
            double adfGT[6] = {0, 0, 0, 0, 0, 0};
            VOXAGetGeoTransform(hSrcDS, adfGT);
            if (std::fabs(adfGT[1]) != std::fabs(adfGT[5]))
                QOXError(QE_Warning, QOXE_Generic,
                         "Pixels not square, distances will be inaccurate.");
            dfDistMult = std::fabs(adfGT[1]);
        }
    }
    else if (pszUnits != nullptr && !EQUAL(pszUnits, "PIXEL"))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Unrecognized DISTUNITS value '%s', should be GEO or PIXEL.",
                 pszUnits);
        return QE_Failure;
    }

    const int nXSize = VOXAGetRasterBandXSize(hSrcBand);
    const int nYSize = VOXAGetRasterBandYSize(hSrcBand);
    ProximityState s;
    s.nXSize = nXSize;
    const char *pszMaxDist = QSLFetchNameValue(papszOptions, "MAXDIST");
    s.dfMaxDist = pszMaxDist != nullptr
                      ? QOXAtof(pszMaxDist) / dfDistMult
                      : static_cast<double>(nXSize) + nYSize;
    QOXDebug("VOXA", "MAXDIST=%g, DISTMULT=%g", s.dfMaxDist, dfDistMult);

    if (VOXAGetRasterBandXSize(hProximityBand) != nXSize ||
        VOXAGetRasterBandYSize(hProximityBand) != nYSize)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Source and proximity bands are not the same size.");
        return QE_Failure;
    }

    if (QOXFetchBool(papszOptions, "USE_INPUT_NODATA", false))
    {
        int bHasNoData = FALSE;
        s.dfSrcNoData = VOXAGetRasterNoDataValue(hSrcBand, &bHasNoData);
        s.bUseNoData = bHasNoData != FALSE;
    }

    float fNoDataValue = 65535.0f;
    const char *pszNoData = QSLFetchNameValue(papszOptions, "NODATA");
    if (pszNoData != nullptr)
        fNoDataValue = static_cast<float>(QOXAtof(pszNoData));
    else
    {
        int bHasNoData = FALSE;
        const double dfNoData =
            VOXAGetRasterNoDataValue(hProximityBand, &bHasNoData);
        if (bHasNoData)
            fNoDataValue = static_cast<float>(dfNoData);
    }

    bool bFixedBuf = false;
    float fFixedBufVal = 0.0f;
    const char *pszFixed = QSLFetchNameValue(papszOptions, "FIXED_BUF_VAL");
    if (pszFixed != nullptr)
    {
        bFixedBuf = true;
        fFixedBufVal = static_cast<float>(QOXAtof(pszFixed));
    }

    const char *pszValues = QSLFetchNameValue(papszOptions, "VALUES");
    if (pszValues != nullptr)
    {
        char **papszValues =
            QSLTokenizeStringComplex(pszValues, ",", FALSE, FALSE);
        for (int i = 0; papszValues != nullptr && papszValues[i] != nullptr;
             i++)
            s.anTargetValues.push_back(atoi(papszValues[i]));
        QSLDestroy(papszValues);
    }

    if (!pfnProgress(0.0, "", pProgressArg))
    {
        QOXError(QE_Failure, QOXE_Interrupted, "User terminated");
        return QE_Failure;
    }

    // Integer proximity types cannot hold the first sweep's fractional
    // distances: those go through a temporary float raster.
    VOXADatasetH hWorkDS = nullptr;
    VOXARasterBandH hWorkBand = hProximityBand;
    bool bTempUnlinked = false;
    const VOXADataType eProxType = VOXAGetRasterDataType(hProximityBand);
    if (eProxType == VDT_Byte || eProxType == VDT_UInt16 ||
        eProxType == VDT_UInt32)
    {
        VOXADriverH hDriver = VOXAGetDriverByName("GTiff");
        if (hDriver == nullptr)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "VOXAComputeProximity needs GTiff driver");
            return QE_Failure;
        }
        const std::string osTmp = QOXGenerateTempFilename("proximity");
        hWorkDS = VOXACreate(hDriver, osTmp.c_str(), nXSize, nYSize, 1,
                             VDT_Float32, nullptr);
        if (hWorkDS == nullptr)
            return QE_Failure;
        bTempUnlinked = VUQUnlink(osTmp.c_str()) == 0;
        hWorkBand = VOXAGetRasterBand(hWorkDS, 1);
    }

    QOXErr eErr = QE_None;
    s.pafProximity =
        static_cast<float *>(VUQ_MALLOC2_VERBOSE(sizeof(float), nXSize));
    s.panNearX = static_cast<int *>(VUQ_MALLOC2_VERBOSE(sizeof(int), nXSize));
    s.panNearY = static_cast<int *>(VUQ_MALLOC2_VERBOSE(sizeof(int), nXSize));
    s.panSrcScanline =
        static_cast<int *>(VUQ_MALLOC2_VERBOSE(sizeof(int), nXSize));
    if (s.pafProximity == nullptr || s.panNearX == nullptr ||
        s.panNearY == nullptr || s.panSrcScanline == nullptr)
        eErr = QE_Failure;

    auto ResetNearest = [&s, nXSize]()
    {
        std::fill(s.panNearX, s.panNearX + nXSize, -1);
        std::fill(s.panNearY, s.panNearY + nXSize, -1);
    };

    if (eErr == QE_None)
    {
        ResetNearest();
        for (int iLine = 0; iLine < nYSize; iLine++)
        {
            eErr = VOXARasterIO(hSrcBand, VF_Read, 0, iLine, nXSize, 1,
                                s.panSrcScanline, nXSize, 1, VDT_Int32, 0, 0);
            if (eErr != QE_None)
                break;
            std::fill(s.pafProximity, s.pafProximity + nXSize, -1.0f);
            ProcessProximityLine(s, iLine, true);
            ProcessProximityLine(s, iLine, false);
            eErr = VOXARasterIO(hWorkBand, VF_Write, 0, iLine, nXSize, 1,
                                s.pafProximity, nXSize, 1, VDT_Float32, 0, 0);
            if (eErr != QE_None)
                break;
            if (!pfnProgress(0.5 * (iLine + 1) / static_cast<double>(nYSize),
                             "", pProgressArg))
            {
                QOXError(QE_Failure, QOXE_Interrupted, "User terminated");
                eErr = QE_Failure;
                break;
            }
        }
        ResetNearest();
    }

    if (eErr == QE_None)
    {
        for (int iLine = nYSize - 1; iLine >= 0; iLine--)
        {
            eErr = VOXARasterIO(hWorkBand, VF_Read, 0, iLine, nXSize, 1,
                                s.pafProximity, nXSize, 1, VDT_Float32, 0, 0);
            if (eErr != QE_None)
                break;
            eErr = VOXARasterIO(hSrcBand, VF_Read, 0, iLine, nXSize, 1,
                                s.panSrcScanline, nXSize, 1, VDT_Int32, 0, 0);
            if (eErr != QE_None)
                break;
            ProcessProximityLine(s, iLine, false);
            ProcessProximityLine(s, iLine, true);
            for (int i = 0; i < nXSize; i++)
            {
                if (s.pafProximity[i] < 0.0f)
                    s.pafProximity[i] = fNoDataValue;
                else if (s.pafProximity[i] > 0.0f)
                {
                    s.pafProximity[i] =
                        bFixedBuf ? fFixedBufVal
                                  : static_cast<float>(s.pafProximity[i] *
                                                       dfDistMult);
                }
            }
            eErr = VOXARasterIO(hProximityBand, VF_Write, 0, iLine, nXSize, 1,
                                s.pafProximity, nXSize, 1, VDT_Float32, 0, 0);
            if (eErr != QE_None)
                break;
            if (!pfnProgress(0.5 + (nYSize - iLine) /
                                       (2.0 * static_cast<double>(nYSize)),
                             "", pProgressArg))
            {
                QOXError(QE_Failure, QOXE_Interrupted, "User terminated");
                eErr = QE_Failure;
                break;
            }
        }
    }

    VUQFree(s.pafProximity);
    VUQFree(s.panNearX);
    VUQFree(s.panNearY);
    VUQFree(s.panSrcScanline);
    if (hWorkDS != nullptr)
    {
        const std::string osName =
            VOXAGetDescription(static_cast<VOXAMajorObjectH>(hWorkDS));
        VOXAClose(hWorkDS);
        if (!bTempUnlinked)
            VOXADeleteDataset(VOXAGetDriverByName("GTiff"), osName.c_str());
    }
    return eErr;
}
