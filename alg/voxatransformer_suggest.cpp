/*
 * voxatransformer_suggest.cpp: the suggested output of a warp (north-up
 * geotransform, size and extent) from a source raster and a transformer to
 * georeferenced coordinates.
 */
#include "voxa_alg_priv.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "zek_spatialref.h"

#include <cfloat>
#include <cmath>
#include <memory>

namespace
{

/* The work arrays of one suggestion: flags, samples and their copies. */
struct SampleArrays
{
    int *pabSuccess = nullptr;
    double *padfX = nullptr;
    double *padfY = nullptr;
    double *padfZ = nullptr;
    double *padfXRevert = nullptr;
    double *padfYRevert = nullptr;
    double *padfZRevert = nullptr;

    SampleArrays() = default;
    SampleArrays(const SampleArrays &) = delete;
    SampleArrays &operator=(const SampleArrays &) = delete;
    ~SampleArrays()
    {
        Free();
    }

    void Free()
    {
        VUQFree(pabSuccess);
        VUQFree(padfX);
        VUQFree(padfXRevert);
        pabSuccess = nullptr;
        padfX = padfY = padfZ = nullptr;
        padfXRevert = padfYRevert = padfZRevert = nullptr;
    }

    bool Alloc(int nSamplePoints)
    {
        const size_t n = static_cast<size_t>(nSamplePoints);
        pabSuccess = static_cast<int *>(VUQ_MALLOC2_VERBOSE(sizeof(int), n));
        padfX = static_cast<double *>(
            VUQ_MALLOC3_VERBOSE(sizeof(double) * 3, n, 1));
        padfXRevert = static_cast<double *>(
            VUQ_MALLOC3_VERBOSE(sizeof(double) * 3, n, 1));
        if (pabSuccess == nullptr || padfX == nullptr || padfXRevert == nullptr)
        {
            Free();
            return false;
        }
        padfY = padfX + n;
        padfZ = padfX + 2 * n;
        padfYRevert = padfXRevert + n;
        padfZRevert = padfXRevert + 2 * n;
        return true;
    }
};

/* The general image block a suggestion may look inside, or null. */
VOXAGenImgProjTransformInfo *DirectGenImgInfo(VOXATransformerFunc pfn,
                                              void *pArg)
{
    if (pfn != VOXAGenImgProjTransform)
        return nullptr;
    return static_cast<VOXAGenImgProjTransformInfo *>(pArg);
}

/* One end of a bisection along a row. */
struct RowEnd
{
    double dfPixel;
    bool bOK;
    double dfX;
};

void GrowExtent(double dfX, double dfY, double &dfMinX, double &dfMinY,
                double &dfMaxX, double &dfMaxY)
{
    dfMinX = std::min(dfMinX, dfX);
    dfMinY = std::min(dfMinY, dfY);
    dfMaxX = std::max(dfMaxX, dfX);
    dfMaxY = std::max(dfMaxY, dfY);
}

/* Searches between two neighbouring samples of a row for where the valid
 * region or the sign of x changes, growing the extent with each success. */
void SearchAlongRow(VOXATransformerFunc pfnTransformer, void *pTransformArg,
                    RowEnd sLeft, RowEnd sRight, double dfLine,
                    double &dfMinX, double &dfMinY, double &dfMaxX,
                    double &dfMaxY)
{
    for (int iProbe = 0; iProbe < 16; ++iProbe)
    {
        if (sLeft.bOK && sRight.bOK && !(sLeft.dfX * sRight.dfX < 0))
            break;
        const double dfMid = (sLeft.dfPixel + sRight.dfPixel) * 0.5;
        double x = dfMid;
        double y = dfLine;
        double z = 0.0;
        int bSuccess = FALSE;
        const bool bOK = pfnTransformer(pTransformArg, FALSE, 1, &x, &y, &z,
                                        &bSuccess) &&
                         bSuccess;
        const RowEnd sProbe{dfMid, bOK, x};
        if (bOK)
        {
            GrowExtent(x, y, dfMinX, dfMinY, dfMaxX, dfMaxY);
            if (!sLeft.bOK || x * sLeft.dfX < 0)
                sRight = sProbe;
            else
                sLeft = sProbe;
        }
        else if (!sLeft.bOK)
            sLeft = sProbe;
        else if (!sRight.bOK)
            sRight = sProbe;
        else
            break;
    }
}

/* Moves edge samples that sit exactly on the far antimeridian to the side
 * that the other samples are on, when both forms are the same source
 * point. Returns the number of failed samples. */
int FixAntimeridianSide(VOXATransformerFunc pfnTransformer,
                        void *pTransformArg, SampleArrays &s, int nSamples)
{
    constexpr int UNDECIDED = 2;
    int nSide = UNDECIDED;
    int nFailed = 0;
    auto IsWest = [](double x)
    { return (0 < -x && -x <= 180) || std::fabs(x - 180) < 1e-8; };
    auto IsEast = [](double x)
    { return (0 < x && x <= 180) || std::fabs(x + 180) < 1e-8; };
    for (int i = 0; i < nSamples; ++i)
    {
        if (!s.pabSuccess[i])
        {
            ++nFailed;
            continue;
        }
        const double x = s.padfX[i];
        if (nSide == UNDECIDED)
            nSide = IsWest(x) ? -1 : IsEast(x) ? 1 : 0;
        else if (nSide == -1 && !IsWest(x))
            nSide = 0;
        else if (nSide == 1 && !IsEast(x))
            nSide = 0;
    }
    if (nSide != -1 && nSide != 1)
        return nFailed;

    const double dfSigma = nSide;
    for (int i = 0; i < nSamples; ++i)
    {
        if (!s.pabSuccess[i] ||
            std::fabs(s.padfX[i] - (-180 * dfSigma)) >= 1e-8)
            continue;
        double adfX[2] = {-180 * dfSigma, 180 * dfSigma};
        double adfY[2] = {s.padfY[i], s.padfY[i]};
        double adfZ[2] = {s.padfZ[i], s.padfZ[i]};
        int abSuccess[2] = {FALSE, FALSE};
        if (pfnTransformer(pTransformArg, TRUE, 2, adfX, adfY, adfZ,
                           abSuccess) &&
            abSuccess[0] && abSuccess[1] &&
            std::fabs(adfX[0] - adfX[1]) < 1e-8 &&
            std::fabs(adfY[0] - adfY[1]) < 1e-8)
        {
            s.padfX[i] = 180 * dfSigma;
        }
    }
    return nFailed;
}

/* Whether the inverse of the edge samples comes back near where each
 * started. */
bool RevertCheck(VOXATransformerFunc pfnTransformer, void *pTransformArg,
                 SampleArrays &s, int nSamples, int nSteps, int nXSize,
                 int nYSize)
{
    const int m = nSteps + 1;
    memcpy(s.padfXRevert, s.padfX, sizeof(double) * nSamples);
    memcpy(s.padfYRevert, s.padfY, sizeof(double) * nSamples);
    memcpy(s.padfZRevert, s.padfZ, sizeof(double) * nSamples);
    if (!pfnTransformer(pTransformArg, TRUE, nSamples, s.padfXRevert,
                        s.padfYRevert, s.padfZRevert, s.pabSuccess))
        return false;
    for (int k = 0; k < nSamples; ++k)
    {
        double dfRatio = (k % m) * 1.0 / nSteps;
        if (dfRatio > 0.99)
            dfRatio = 1.0;
        double dfExpX = 0.0;
        double dfExpY = 0.0;
        switch (k / m)
        {
            case 0:
                dfExpX = dfRatio * nXSize;
                break;
            case 1:
                dfExpX = dfRatio * nXSize;
                dfExpY = nYSize;
                break;
            case 2:
                dfExpY = dfRatio * nYSize;
                break;
            default:
                dfExpX = nXSize;
                dfExpY = dfRatio * nYSize;
                break;
        }
        if (!s.pabSuccess[k] ||
            std::fabs(s.padfXRevert[k] - dfExpX) > nXSize * 1.0 / nSteps ||
            std::fabs(s.padfYRevert[k] - dfExpY) > nYSize * 1.0 / nSteps)
        {
            QOXDebug("WARP", "At least one point failed after revert transform");
            return false;
        }
    }
    return true;
}

/* Whether a geographic output reaches a pole inside the source raster;
 * widens the extent to it. */
void CheckPoles(VOXAGenImgProjTransformInfo *psInfo, int nXSize, int nYSize,
                double &dfMinX, double &dfMinY, double &dfMaxX,
                double &dfMaxY)
{
    std::unique_ptr<QOXConfigOptionSetter> poSetter;
    if (psInfo->bCheckWithInvertPROJ)
    {
        poSetter.reset(
            new QOXConfigOptionSetter("CHECK_WITH_INVERT_PROJ", "NO", false));
        VOXAGenImgProjTransformerRefresh(psInfo);
    }
    if (psInfo->pReproject == VOXAReprojectionTransform &&
        psInfo->pReprojectArg != nullptr)
    {
        auto *psReproj =
            static_cast<VOXAReprojectionTransformInfo *>(psInfo->pReprojectArg);
        for (const double dfLat : {-90.0, 90.0})
        {
            double x = 0.0;
            double y = dfLat;
            int bSuccess = FALSE;
            if (psReproj->poReverseTransform == nullptr ||
                !psReproj->poReverseTransform->Transform(
                    1, &x, &y, nullptr, nullptr, &bSuccess) ||
                !bSuccess)
                continue;
            double dfPixel = 0.0;
            double dfLine = 0.0;
            VOXAApplyGeoTransform(psInfo->adfSrcInvGeoTransform, x, y,
                                  &dfPixel, &dfLine);
            if (!(dfPixel >= 0 && dfPixel <= nXSize && dfLine >= 0 &&
                  dfLine <= nYSize))
                continue;
            if (!psReproj->poForwardTransform->Transform(
                    1, &x, &y, nullptr, nullptr, &bSuccess) ||
                !bSuccess || std::fabs(y - dfLat) > 1e-6)
                continue;
            dfMinX = -180.0;
            dfMaxX = 180.0;
            if (dfLat < 0)
                dfMinY = -90.0;
            else
                dfMaxY = 90.0;
        }
    }
    if (poSetter)
    {
        poSetter.reset();
        VOXAGenImgProjTransformerRefresh(psInfo);
    }
}

/* The geographic-output rule for a geotransform source reprojected to
 * degrees. */
bool IsGeographicDegreesTarget(const VOXAGenImgProjTransformInfo *psInfo)
{
    if (psInfo->pSrcTransformArg != nullptr ||
        psInfo->pReproject != VOXAReprojectionTransform ||
        psInfo->pReprojectArg == nullptr)
        return false;
    const auto *psReproj =
        static_cast<const VOXAReprojectionTransformInfo *>(psInfo->pReprojectArg);
    const ZEKSpatialReference *poTarget =
        psReproj->poForwardTransform->GetTargetCS();
    return poTarget != nullptr && poTarget->IsGeographic() &&
           std::fabs(poTarget->GetAngularUnits() - 0.0174532925199433) <
               1e-9 &&
           psReproj->poReverseTransform != nullptr;
}

/* Trims a pixel size so that the output's far edge maps back into place.
 * bWidth: along the right edge (px trimmed), else along the bottom edge. */
double TrimPixelSize(VOXATransformerFunc pfnTransformer, void *pTransformArg,
                     bool bWidth, double dfMinX, double dfMaxY, double dfRes,
                     double dfPixelX, int nPixels, int nLines)
{
    constexpr int N = 21;
    for (const double dfRatio : {0.0, 0.001, 0.01, 0.1, 1.0})
    {
        const double dfSize =
            dfRes - dfRes * dfRatio / (bWidth ? nPixels : nLines);
        double adfX[N];
        double adfY[N];
        double adfZ[N];
        double adfXOrig[N];
        double adfYOrig[N];
        int abSuccess[N];
        for (int i = 0; i < N; ++i)
        {
            const double t = i * 0.05;
            if (bWidth)
            {
                adfX[i] = dfMinX + nPixels * dfSize;
                adfY[i] = dfMaxY - t * dfRes * nLines;
            }
            else
            {
                adfX[i] = dfMinX + t * dfPixelX * nPixels;
                adfY[i] = dfMaxY - nLines * dfSize;
            }
            adfZ[i] = 0.0;
            adfXOrig[i] = adfX[i];
            adfYOrig[i] = adfY[i];
        }
        if (!pfnTransformer(pTransformArg, TRUE, N, adfX, adfY, adfZ,
                            abSuccess) ||
            !pfnTransformer(pTransformArg, FALSE, N, adfX, adfY, adfZ,
                            abSuccess))
            continue;
        const double dfTolX = bWidth ? dfSize : dfPixelX;
        const double dfTolY = bWidth ? dfRes : dfSize;
        for (int i = 0; i < N; ++i)
        {
            if (abSuccess[i] && std::fabs(adfX[i] - adfXOrig[i]) <= dfTolX &&
                std::fabs(adfY[i] - adfYOrig[i]) <= dfTolY)
                return dfSize;
        }
    }
    return dfRes;
}

}  // namespace

QOXErr VOXASuggestedWarpOutput(VOXADatasetH hSrcDS,
                               VOXATransformerFunc pfnTransformer,
                               void *pTransformArg, double *padfGeoTransformOut,
                               int *pnPixels, int *pnLines)
{
    VALIDATE_POINTER1(hSrcDS, "VOXASuggestedWarpOutput", QE_Failure);
    double adfExtent[4] = {0.0, 0.0, 0.0, 0.0};
    return VOXASuggestedWarpOutput2(hSrcDS, pfnTransformer, pTransformArg,
                                    padfGeoTransformOut, pnPixels, pnLines,
                                    adfExtent, 0);
}

QOXErr VOXASuggestedWarpOutput2(VOXADatasetH hSrcDS,
                                VOXATransformerFunc pfnTransformer,
                                void *pTransformArg,
                                double *padfGeoTransformOut, int *pnPixels,
                                int *pnLines, double *padfExtent,
                                int /* nOptions */)
{
    VALIDATE_POINTER1(hSrcDS, "VOXASuggestedWarpOutput2", QE_Failure);

    /* ---- Refresh the reprojection step for the current settings ---- */
    if (pfnTransformer == VOXAGenImgProjTransform)
    {
        VOXAGenImgProjTransformerRefresh(pTransformArg);
    }
    else if (pfnTransformer == VOXAApproxTransform)
    {
        VOXAApproxTransformerRefresh(pTransformArg);
    }

    const int nInXSize = VOXAGetRasterXSize(hSrcDS);
    const int nInYSize = VOXAGetRasterYSize(hSrcDS);

    /* ---- Sample counts and arrays ---- */
    int nSteps = static_cast<int>(std::min(nInXSize, nInYSize) / 50.0 + 0.5);
    nSteps = std::max(20, std::min(100, nSteps));
    SampleArrays s;
    while (true)
    {
        const int m = nSteps + 1;
        if (s.Alloc(m * m))
            break;
        if (nSteps <= 20)
            return QE_Failure;
        nSteps = 20;
    }
    const int m = nSteps + 1;

    /* ---- Edge samples ---- */
    int nSamplePoints = 4 * m;
    for (int iGroup = 0; iGroup < 4; ++iGroup)
    {
        for (int i = 0; i <= nSteps; ++i)
        {
            const double dfRatio = (i == nSteps) ? 1.0 : i * 1.0 / nSteps;
            const int k = iGroup * m + i;
            switch (iGroup)
            {
                case 0:
                    s.padfX[k] = dfRatio * nInXSize;
                    s.padfY[k] = 0.0;
                    break;
                case 1:
                    s.padfX[k] = dfRatio * nInXSize;
                    s.padfY[k] = nInYSize;
                    break;
                case 2:
                    s.padfX[k] = 0.0;
                    s.padfY[k] = dfRatio * nInYSize;
                    break;
                default:
                    s.padfX[k] = nInXSize;
                    s.padfY[k] = dfRatio * nInYSize;
                    break;
            }
            s.padfZ[k] = 0.0;
            s.pabSuccess[k] = TRUE;
        }
    }
    if (!pfnTransformer(pTransformArg, FALSE, nSamplePoints, s.padfX, s.padfY,
                        s.padfZ, s.pabSuccess))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "VOXASuggestedWarpOutput() failed because the passed "
                 "transformer failed.");
        return QE_Failure;
    }

    const int nFailedEdge =
        FixAntimeridianSide(pfnTransformer, pTransformArg, s, nSamplePoints);

    bool bUseGrid = false;
    if (nFailedEdge > 0)
    {
        QOXDebug("WARP", "At least one point failed after direct transform");
        bUseGrid = true;
    }
    else if (!RevertCheck(pfnTransformer, pTransformArg, s, nSamplePoints,
                          nSteps, nInXSize, nInYSize))
    {
        bUseGrid = true;
    }

    /* ---- Grid samples ---- */
    if (bUseGrid)
    {
        nSamplePoints = m * m;
        for (int j = 0; j <= nSteps; ++j)
        {
            const double dfRatioY = (j == nSteps) ? 1.0 : j * 1.0 / nSteps;
            for (int i = 0; i <= nSteps; ++i)
            {
                const double dfRatioX = (i == nSteps) ? 1.0 : i * 1.0 / nSteps;
                const int k = j * m + i;
                s.padfX[k] = dfRatioX * nInXSize;
                s.padfY[k] = dfRatioY * nInYSize;
                s.padfZ[k] = 0.0;
                s.pabSuccess[k] = TRUE;
            }
        }
        if (!pfnTransformer(pTransformArg, FALSE, nSamplePoints, s.padfX,
                            s.padfY, s.padfZ, s.pabSuccess))
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "VOXASuggestedWarpOutput() failed because the passed"
                     "transformer failed.");
            return QE_Failure;
        }
    }

    /* ---- Extent ---- */
    double dfMinX = DBL_MAX;
    double dfMinY = DBL_MAX;
    double dfMaxX = -DBL_MAX;
    double dfMaxY = -DBL_MAX;
    int nFailedCount = 0;
    for (int k = 0; k < nSamplePoints; ++k)
    {
        const int iCol = k % m;
        int iRow = -1;
        if (bUseGrid)
            iRow = k / m;
        else if (k < m)
            iRow = 0;
        else if (k < 2 * m)
            iRow = nSteps;
        if (iRow >= 0 && iCol > 0 && (s.pabSuccess[k] || s.pabSuccess[k - 1]))
        {
            const RowEnd sLeft{(iCol - 1) * 1.0 * nInXSize / nSteps,
                               s.pabSuccess[k - 1] != 0, s.padfX[k - 1]};
            const RowEnd sRight{iCol * 1.0 * nInXSize / nSteps,
                                s.pabSuccess[k] != 0, s.padfX[k]};
            SearchAlongRow(pfnTransformer, pTransformArg, sLeft, sRight,
                           iRow * 1.0 * nInYSize / nSteps, dfMinX, dfMinY,
                           dfMaxX, dfMaxY);
        }
        if (s.pabSuccess[k])
            GrowExtent(s.padfX[k], s.padfY[k], dfMinX, dfMinY, dfMaxX, dfMaxY);
        else
            ++nFailedCount;
    }

    if (nFailedCount > nSamplePoints - 10)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Too many points (%d out of %d) failed to transform, unable "
                 "to compute output bounds.",
                 nFailedCount, nSamplePoints);
        return QE_Failure;
    }
    if (nFailedCount > 0)
        QOXDebug("VOXA",
                 "VOXASuggestedWarpOutput(): %d out of %d points failed to "
                 "transform.",
                 nFailedCount, nSamplePoints);

    /* ---- Geographic outputs: poles ---- */
    bool bIsGeographicCoords = false;
    if (VOXAGenImgProjTransformInfo *psInfo =
            DirectGenImgInfo(pfnTransformer, pTransformArg))
    {
        static const double adfIdentity[6] = {0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
        if (memcmp(psInfo->adfDstGeoTransform, adfIdentity,
                   sizeof(adfIdentity)) == 0 &&
            psInfo->pDstTransformArg == nullptr &&
            IsGeographicDegreesTarget(psInfo))
        {
            bIsGeographicCoords = true;
            CheckPoles(psInfo, nInXSize, nInYSize, dfMinX, dfMinY, dfMaxX,
                       dfMaxY);
        }
    }

    /* ---- Resolution and size ---- */
    double dfDiagonalDistX = dfMaxX - dfMinX;
    double dfDiagonalDistY = dfMaxY - dfMinY;
    const int iLast = nSamplePoints - 1;
    if (s.pabSuccess[0] && s.pabSuccess[iLast] &&
        s.padfX[0] != s.padfX[iLast] && s.padfY[0] != s.padfY[iLast])
    {
        dfDiagonalDistX = s.padfX[iLast] - s.padfX[0];
        dfDiagonalDistY = s.padfY[iLast] - s.padfY[0];
    }
    const double dfDiagonalDist = std::sqrt(dfDiagonalDistX * dfDiagonalDistX +
                                            dfDiagonalDistY * dfDiagonalDistY);
    const double dfPixelSize =
        dfDiagonalDist / std::sqrt(static_cast<double>(nInXSize) * nInXSize +
                                   static_cast<double>(nInYSize) * nInYSize);
    const double dfPixels = (dfMaxX - dfMinX) / dfPixelSize;
    const double dfLines = (dfMaxY - dfMinY) / dfPixelSize;
    constexpr double MAX_DIM = 2147483646.0;
    if (!(dfPixels <= MAX_DIM) || !(dfLines <= MAX_DIM))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Computed dimensions are too big : %.0f x %.0f",
                 dfPixels + 0.5, dfLines + 0.5);
        return QE_Failure;
    }
    const int nPixels = static_cast<int>(dfPixels + 0.5);
    const int nLines = static_cast<int>(dfLines + 0.5);

    /* ---- Trim the pixel sizes ---- */
    double dfPixelSizeX =
        TrimPixelSize(pfnTransformer, pTransformArg, true, dfMinX, dfMaxY,
                      dfPixelSize, dfPixelSize, nPixels, nLines);
    double dfPixelSizeY =
        TrimPixelSize(pfnTransformer, pTransformArg, false, dfMinX, dfMaxY,
                      dfPixelSize, dfPixelSizeX, nPixels, nLines);

    /* ---- Right and bottom limits ---- */
    double dfMaxXOut = dfMinX + nPixels * dfPixelSizeX;
    if (bIsGeographicCoords &&
        ((dfMaxX <= 180 && dfMaxXOut > 180) || dfMaxX == 180))
    {
        dfMaxXOut = 180;
        dfPixelSizeX = (180 - dfMinX) / nPixels;
    }
    double dfMinYOut = dfMaxY - nLines * dfPixelSizeY;
    if (bIsGeographicCoords && dfMinY >= -90 && dfMinYOut < -90)
    {
        dfMinYOut = -90;
        dfPixelSizeY = (dfMaxY + 90) / nLines;
    }

    padfExtent[0] = dfMinX;
    padfExtent[1] = dfMinYOut;
    padfExtent[2] = dfMaxXOut;
    padfExtent[3] = dfMaxY;
    padfGeoTransformOut[0] = dfMinX;
    padfGeoTransformOut[1] = dfPixelSizeX;
    padfGeoTransformOut[2] = 0.0;
    padfGeoTransformOut[3] = dfMaxY;
    padfGeoTransformOut[4] = 0.0;
    padfGeoTransformOut[5] = -dfPixelSizeY;
    *pnPixels = nPixels;
    *pnLines = nLines;
    return QE_None;
}
