/*
 * voxa_rpc_dem.cpp: heights of the RPC transformer taken from a digital
 * elevation model: opening and relating it to WGS 84, a moving window of
 * DEM values, interpolation with nodata handling, and a fast path for a row
 * of points on one latitude.
 */
#include "voxa_rpc_priv.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "voxa_priv.h"
#include "zek_spatialref.h"

#include <atomic>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

namespace
{

std::atomic<bool> g_bWholeLineAnnounced{false};

bool IsNoDataValue(bool bHasNoData, double dfNoData, double dfVal)
{
    return bHasNoData &&
           (dfVal == dfNoData ||
            std::fabs(dfVal - dfNoData) <
                2 * static_cast<double>(FLT_EPSILON) *
                    std::fabs(dfVal + dfNoData));
}

double DEMNoData(VOXARPCTransformInfo *psTransform, bool &bHasNoData)
{
    int bHas = FALSE;
    const double dfNoData =
        psTransform->poDS->GetRasterBand(1)->GetNoDataValue(&bHas);
    bHasNoData = bHas != 0;
    return dfNoData;
}

}  // namespace

double VOXABiCubicKernel(double dfVal)
{
    if (dfVal > 2.0)
        return 0.0;
    auto p = [](double t) { return t > 0.0 ? t * t * t : 0.0; };
    return (p(dfVal + 2) - 4.0 * p(dfVal + 1) + 6.0 * p(dfVal) -
            4.0 * p(dfVal - 1)) /
           6.0;
}

void VOXARPCCloseDEM(VOXARPCTransformInfo *psTransform)
{
    if (psTransform->poDS != nullptr)
    {
        VOXAClose(psTransform->poDS);
        psTransform->poDS = nullptr;
    }
    QOXFree(psTransform->padfDEMBuffer);
    psTransform->padfDEMBuffer = nullptr;
    if (psTransform->poCT != nullptr)
    {
        ZEKCoordinateTransformation::DestroyCT(psTransform->poCT);
        psTransform->poCT = nullptr;
    }
}

bool VOXARPCOpenDEM(VOXARPCTransformInfo *psTransform)
{
    std::string osPrevValueConfigOption;
    bool bRestore = false;
    if (psTransform->bApplyDEMVDatumShift)
    {
        const char *pszPrev =
            QOXGetThreadLocalConfigOption("GTIFF_REPORT_COMPD_CS", nullptr);
        if (pszPrev != nullptr)
            osPrevValueConfigOption = pszPrev;
        bRestore = true;
        QOXSetThreadLocalConfigOption("GTIFF_REPORT_COMPD_CS", "YES");
    }
    struct Restorer
    {
        bool bRestore;
        const std::string &osPrev;
        ~Restorer()
        {
            if (bRestore)
                QOXSetThreadLocalConfigOption(
                    "GTIFF_REPORT_COMPD_CS",
                    osPrev.empty() ? nullptr : osPrev.c_str());
        }
    } oRestorer{bRestore, osPrevValueConfigOption};
    QOXConfigOptionSetter oSetter("QOX_ALLOW_VUQSTDIN", "NO", true);

    psTransform->poDS = VOXADataset::FromHandle(
        VOXAOpen(psTransform->pszDEMPath, VA_ReadOnly));
    if (psTransform->poDS == nullptr ||
        psTransform->poDS->GetRasterCount() == 0)
        return false;

    psTransform->nMaxBufferRadius =
        atoi(QOXGetConfigOption("VOXA_RPC_DEM_BUFFER_MAX_RADIUS", "2"));
    if (psTransform->nMaxBufferRadius <= 0 ||
        psTransform->nMaxBufferRadius > INT_MAX / 2 - 2)
        return false;
    const size_t nSide =
        static_cast<size_t>(psTransform->nMaxBufferRadius) * 2 + 4;
    psTransform->padfDEMBuffer = static_cast<double *>(
        VUQ_MALLOC3_VERBOSE(nSide, nSide, sizeof(double)));
    if (psTransform->padfDEMBuffer == nullptr)
        return false;
    psTransform->nBufferX = -1;
    psTransform->nBufferY = -1;
    psTransform->nBufferWidth = -1;
    psTransform->nBufferHeight = -1;
    psTransform->nLastQueriedX = -1;
    psTransform->nLastQueriedY = -1;

    std::unique_ptr<ZEKSpatialReference, void (*)(ZEKSpatialReference *)>
        poDEMSRS(nullptr, [](ZEKSpatialReference *p) {
            if (p)
                p->Release();
        });
    if (psTransform->pszDEMSRS != nullptr)
    {
        auto *poSRS = new ZEKSpatialReference();
        poSRS->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
        if (poSRS->SetFromUserInput(psTransform->pszDEMSRS) != ZEKERR_NONE)
        {
            poSRS->Release();
            return false;
        }
        poDEMSRS.reset(poSRS);
    }
    else if (const ZEKSpatialReference *poDSSRS =
                 psTransform->poDS->GetSpatialRef())
    {
        ZEKSpatialReference *poClone = poDSSRS->Clone();
        poClone->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
        poDEMSRS.reset(poClone);
    }

    if (poDEMSRS)
    {
        if (!psTransform->bApplyDEMVDatumShift)
            poDEMSRS->StripVertical();
        const bool bCompound = poDEMSRS->IsCompound();
        ZEKSpatialReference oWGSSRS;
        oWGSSRS.importFromEPSG(bCompound ? 4979 : 4326);
        oWGSSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
        if (!poDEMSRS->IsSame(&oWGSSRS))
            psTransform->poCT =
                ZEKCreateCoordinateTransformation(&oWGSSRS, poDEMSRS.get());

        if (psTransform->poCT != nullptr && !bCompound)
        {
            const VOXARPCCoefficients &sRPC = psTransform->sRPC;
            double dfCX = sRPC.dfLONG_OFF;
            double dfCY = sRPC.dfLAT_OFF;
            if (!(sRPC.dfMIN_LONG == -180 && sRPC.dfMAX_LONG == 180))
            {
                dfCX = (sRPC.dfMIN_LONG + sRPC.dfMAX_LONG) / 2;
                dfCY = (sRPC.dfMIN_LAT + sRPC.dfMAX_LAT) / 2;
            }
            double adfX[] = {-179.0, 179.0, 179.0, -179.0, 0.0, dfCX};
            double adfY[] = {89.0, 89.0, -89.0, -89.0, 0.0, dfCY};
            double adfZ[] = {0, 0, 0, 0, 0, 0};
            const double adfXIn[] = {-179.0, 179.0, 179.0, -179.0, 0.0, dfCX};
            const double adfYIn[] = {89.0, 89.0, -89.0, -89.0, 0.0, dfCY};
            if (psTransform->poCT->Transform(6, adfX, adfY, adfZ))
            {
                bool bNoOp = true;
                for (int i = 0; i < 6; ++i)
                {
                    if (std::fabs(adfX[i] - adfXIn[i]) > 1e-12 ||
                        std::fabs(adfY[i] - adfYIn[i]) > 1e-12)
                    {
                        bNoOp = false;
                        break;
                    }
                }
                if (bNoOp)
                {
                    QOXDebug("RPC", "Short-circuiting coordinate "
                                    "transformation from DEM SRS to WGS 84 "
                                    "due to apparent nop");
                    ZEKCoordinateTransformation::DestroyCT(psTransform->poCT);
                    psTransform->poCT = nullptr;
                }
            }
        }
    }

    if (psTransform->poDS->GetGeoTransform(psTransform->adfDEMGeoTransform) !=
        QE_None)
        return false;
    if (!VOXAInvGeoTransform(psTransform->adfDEMGeoTransform,
                             psTransform->adfDEMReverseGeoTransform))
        return false;
    return true;
}

bool VOXARPCExtractDEMWindow(VOXARPCTransformInfo *psTransform, int nX, int nY,
                             int nWidth, int nHeight, double *padfOut)
{
    psTransform->nDEMExtractions++;
    if (!(nX >= psTransform->nBufferX &&
          nX + nWidth <= psTransform->nBufferX + psTransform->nBufferWidth &&
          nY >= psTransform->nBufferY &&
          nY + nHeight <= psTransform->nBufferY + psTransform->nBufferHeight))
    {
        int nRadius = psTransform->nMaxBufferRadius;
        if (psTransform->nDEMExtractions <
            psTransform->nMaxBufferRadius * psTransform->nMaxBufferRadius)
            nRadius = static_cast<int>(
                std::sqrt(static_cast<double>(psTransform->nDEMExtractions)));
        if (psTransform->nLastQueriedX >= 0 &&
            (std::abs(nX - psTransform->nLastQueriedX) > nRadius ||
             std::abs(nY - psTransform->nLastQueriedY) > nRadius))
            nRadius = 0;

        const int nRasterXSize = psTransform->poDS->GetRasterXSize();
        const int nRasterYSize = psTransform->poDS->GetRasterYSize();
        psTransform->nBufferX = std::max(0, nX - nRadius);
        psTransform->nBufferY = std::max(0, nY - nRadius);
        psTransform->nBufferWidth = std::min(
            nWidth + 2 * nRadius, nRasterXSize - psTransform->nBufferX);
        psTransform->nBufferHeight = std::min(
            nHeight + 2 * nRadius, nRasterYSize - psTransform->nBufferY);
        if (psTransform->poDS->GetRasterBand(1)->RasterIO(
                VF_Read, psTransform->nBufferX, psTransform->nBufferY,
                psTransform->nBufferWidth, psTransform->nBufferHeight,
                psTransform->padfDEMBuffer, psTransform->nBufferWidth,
                psTransform->nBufferHeight, VDT_Float64, 0, 0,
                nullptr) != QE_None)
        {
            psTransform->nBufferX = -1;
            psTransform->nBufferY = -1;
            psTransform->nBufferWidth = -1;
            psTransform->nBufferHeight = -1;
            return false;
        }
    }
    psTransform->nLastQueriedX = nX;
    psTransform->nLastQueriedY = nY;
    for (int j = 0; j < nHeight; ++j)
    {
        const double *padfRow =
            psTransform->padfDEMBuffer +
            static_cast<size_t>(nY - psTransform->nBufferY + j) *
                static_cast<size_t>(psTransform->nBufferWidth) +
            (nX - psTransform->nBufferX);
        memcpy(padfOut + static_cast<size_t>(j) * nWidth, padfRow,
               sizeof(double) * static_cast<size_t>(nWidth));
    }
    return true;
}

bool VOXARPCGetDEMHeight(VOXARPCTransformInfo *psTransform, double dfXIn,
                         double dfYIn, double *pdfDEMH)
{
    const int nRasterXSize = psTransform->poDS->GetRasterXSize();
    const int nRasterYSize = psTransform->poDS->GetRasterYSize();
    bool bHasNoData = false;
    const double dfNoData = DEMNoData(psTransform, bHasNoData);

    const double dfX = dfXIn - 0.5;
    const double dfY = dfYIn - 0.5;
    // Positions far outside int range can only fall back to nearest, which
    // rejects them.
    if (!(std::fabs(dfX) < 1e9 && std::fabs(dfY) < 1e9))
        return false;
    const int nX = static_cast<int>(dfX);
    const int nY = static_cast<int>(dfY);
    const double dfDeltaX = dfX - nX;
    const double dfDeltaY = dfY - nY;

    if (psTransform->eResampleAlg == DRI_CUBIC && nX - 1 >= 0 &&
        nY - 1 >= 0 && nX + 3 <= nRasterXSize && nY + 3 <= nRasterYSize)
    {
        double adfElevData[16] = {};
        if (!VOXARPCExtractDEMWindow(psTransform, nX - 1, nY - 1, 4, 4,
                                     adfElevData))
            return false;
        double dfSumH = 0.0;
        double dfSumWeight = 0.0;
        for (int k_i = 0; k_i < 4; ++k_i)
        {
            const double dfWY = VOXABiCubicKernel(k_i - 1 - dfDeltaY);
            for (int k_j = 0; k_j < 4; ++k_j)
            {
                const double dfElev = adfElevData[k_j + k_i * 4];
                if (IsNoDataValue(bHasNoData, dfNoData, dfElev))
                    continue;
                const double dfW = VOXABiCubicKernel(k_j - 1 - dfDeltaX) * dfWY;
                dfSumH += dfElev * dfW;
                dfSumWeight += dfW;
            }
        }
        if (dfSumWeight == 0.0)
            return false;
        *pdfDEMH = dfSumH / dfSumWeight;
        return true;
    }
    if ((psTransform->eResampleAlg == DRI_CUBIC ||
         psTransform->eResampleAlg == DRI_BILINEAR) &&
        nX >= 0 && nY >= 0 && nX + 2 <= nRasterXSize &&
        nY + 2 <= nRasterYSize)
    {
        double adfElevData[4] = {};
        if (!VOXARPCExtractDEMWindow(psTransform, nX, nY, 2, 2, adfElevData))
            return false;
        for (double dfV : adfElevData)
            if (IsNoDataValue(bHasNoData, dfNoData, dfV))
                return false;
        const double dfDeltaX1 = 1.0 - dfDeltaX;
        const double dfDeltaY1 = 1.0 - dfDeltaY;
        const double dfXZ1 =
            adfElevData[0] * dfDeltaX1 + adfElevData[1] * dfDeltaX;
        const double dfXZ2 =
            adfElevData[2] * dfDeltaX1 + adfElevData[3] * dfDeltaX;
        *pdfDEMH = dfXZ1 * dfDeltaY1 + dfXZ2 * dfDeltaY;
        return true;
    }

    const int nNX = static_cast<int>(dfXIn);
    const int nNY = static_cast<int>(dfYIn);
    if (!(dfXIn >= 0 && dfYIn >= 0 && nNX < nRasterXSize &&
          nNY < nRasterYSize))
        return false;
    double dfDEMH = 0.0;
    if (!VOXARPCExtractDEMWindow(psTransform, nNX, nNY, 1, 1, &dfDEMH))
        return false;
    if (IsNoDataValue(bHasNoData, dfNoData, dfDEMH))
        return false;
    *pdfDEMH = dfDEMH;
    return true;
}

bool VOXARPCGetHeightAtLongLat(VOXARPCTransformInfo *psTransform,
                               const double dfXIn, const double dfYIn,
                               double *pdfHeight, double *pdfDEMPixel,
                               double *pdfDEMLine)
{
    if (psTransform->poDS == nullptr)
    {
        *pdfHeight = 0.0 * psTransform->dfHeightScale +
                     psTransform->dfHeightOffset;
        return true;
    }

    double dfX = dfXIn;
    double dfY = dfYIn;
    double dfVDatumShift = 0.0;
    if (psTransform->poCT != nullptr)
    {
        double dfZ = 0.0;
        if (!psTransform->poCT->Transform(1, &dfX, &dfY, &dfZ))
            return false;
        if (psTransform->bApplyDEMVDatumShift)
            dfVDatumShift = -dfZ;
    }

    bool bRetried = false;
    for (;;)
    {
        const double *G = psTransform->adfDEMReverseGeoTransform;
        const double dfDEMPixel = G[0] + dfX * G[1] + dfY * G[2];
        const double dfDEMLine = G[3] + dfX * G[4] + dfY * G[5];
        if (pdfDEMPixel)
            *pdfDEMPixel = dfDEMPixel;
        if (pdfDEMLine)
            *pdfDEMLine = dfDEMLine;
        double dfDEMH = 0.0;
        if (VOXARPCGetDEMHeight(psTransform, dfDEMPixel, dfDEMLine, &dfDEMH))
        {
            *pdfHeight = dfDEMH * psTransform->dfHeightScale +
                         psTransform->dfHeightOffset + dfVDatumShift;
            return true;
        }
        if (bRetried || psTransform->poCT != nullptr ||
            !(dfXIn >= 180.0 || dfXIn <= -180.0))
            break;
        const int nRasterXSize = psTransform->poDS->GetRasterXSize();
        const double *DG = psTransform->adfDEMGeoTransform;
        if (!(std::fabs(DG[0] + 180.0) < 0.1 &&
              std::fabs(DG[0] + nRasterXSize * DG[1] - 180.0) < 0.1))
            break;
        dfX = dfXIn >= 180.0 ? dfXIn - 360.0 : dfXIn + 360.0;
        bRetried = true;
    }

    if (psTransform->bHasDEMMissingValue)
    {
        *pdfHeight = psTransform->dfDEMMissingValue *
                         psTransform->dfHeightScale +
                     psTransform->dfHeightOffset + dfVDatumShift;
        return true;
    }
    return false;
}

namespace
{

int TransformWholeLineWithDEM(VOXARPCTransformInfo *psTransform,
                              int nPointCount, double *padfX, double *padfY,
                              double *padfZ, int *panSuccess, int nXLeft,
                              int nXWidth, int nYTop, int nYHeight)
{
    auto FailAll = [&]()
    {
        for (int i = 0; i < nPointCount; ++i)
            panSuccess[i] = FALSE;
        return FALSE;
    };
    std::vector<double> adfDEM;
    try
    {
        adfDEM.resize(static_cast<size_t>(nXWidth) *
                      static_cast<size_t>(nYHeight));
    }
    catch (const std::bad_alloc &)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "Out of memory");
        return FailAll();
    }
    if (psTransform->poDS->GetRasterBand(1)->RasterIO(
            VF_Read, nXLeft, nYTop, nXWidth, nYHeight, adfDEM.data(), nXWidth,
            nYHeight, VDT_Float64, 0, 0, nullptr) != QE_None)
        return FailAll();

    bool bHasNoData = false;
    const double dfNoData = DEMNoData(psTransform, bHasNoData);
    const double *G = psTransform->adfDEMReverseGeoTransform;
    const double dfY = G[3] + padfY[0] * G[5] - 0.5;
    const double dfDeltaY = dfY - static_cast<int>(dfY);
    const double dfScale = psTransform->dfHeightScale;
    const double dfOffset = psTransform->dfHeightOffset;
    auto Sample = [&](int nCol, int nRow)
    {
        return adfDEM[static_cast<size_t>(nRow) * nXWidth + (nCol - nXLeft)];
    };

    for (int i = 0; i < nPointCount; ++i)
    {
        const double dfHeightOffset = padfZ ? padfZ[i] : 0.0;
        const double dfX = G[0] + padfX[i] * G[1];
        double dfDEMH = 0.0;
        bool bOK = true;
        if (psTransform->eResampleAlg == DRI_CUBIC)
        {
            const double dfXM = dfX - 0.5;
            const int nX = static_cast<int>(dfXM);
            const double dfDeltaX = dfXM - nX;
            double dfSumH = 0.0;
            double dfSumWeight = 0.0;
            for (int k_i = 0; k_i < 4; ++k_i)
            {
                const double dfWY = VOXABiCubicKernel(k_i - 1 - dfDeltaY);
                for (int k_j = 0; k_j < 4; ++k_j)
                {
                    const double dfElev = Sample(nX - 1 + k_j, k_i);
                    if (IsNoDataValue(bHasNoData, dfNoData, dfElev))
                        continue;
                    const double dfW =
                        VOXABiCubicKernel(k_j - 1 - dfDeltaX) * dfWY;
                    dfSumH += dfElev * dfW;
                    dfSumWeight += dfW;
                }
            }
            if (dfSumWeight == 0.0)
            {
                if (psTransform->bHasDEMMissingValue)
                    dfDEMH = psTransform->dfDEMMissingValue;
                else
                    bOK = false;
            }
            else
                dfDEMH = dfSumH / dfSumWeight;
        }
        else if (psTransform->eResampleAlg == DRI_BILINEAR)
        {
            const double dfXM = dfX - 0.5;
            const int nX = static_cast<int>(dfXM);
            const double dfDeltaX = dfXM - nX;
            const double a = Sample(nX, 0);
            const double b = Sample(nX + 1, 0);
            const double c = Sample(nX, 1);
            const double d = Sample(nX + 1, 1);
            if (bHasNoData && (IsNoDataValue(true, dfNoData, a) ||
                               IsNoDataValue(true, dfNoData, b) ||
                               IsNoDataValue(true, dfNoData, c) ||
                               IsNoDataValue(true, dfNoData, d)))
            {
                bool bFound = false;
                for (double dfV : {a, b, c, d})
                {
                    if (!IsNoDataValue(true, dfNoData, dfV))
                    {
                        dfDEMH = dfV;
                        bFound = true;
                        break;
                    }
                }
                if (!bFound)
                {
                    if (psTransform->bHasDEMMissingValue)
                        dfDEMH = psTransform->dfDEMMissingValue;
                    else
                        bOK = false;
                }
            }
            else
            {
                const double dfDeltaX1 = 1.0 - dfDeltaX;
                dfDEMH = (a * dfDeltaX1 + b * dfDeltaX) * (1.0 - dfDeltaY) +
                         (c * dfDeltaX1 + d * dfDeltaX) * dfDeltaY;
            }
        }
        else
        {
            const int nX = static_cast<int>(dfX);
            dfDEMH = Sample(nX, 0);
            if (IsNoDataValue(bHasNoData, dfNoData, dfDEMH))
            {
                if (psTransform->bHasDEMMissingValue)
                    dfDEMH = psTransform->dfDEMMissingValue;
                else
                    bOK = false;
            }
        }

        if (!bOK || !VOXARPCIsInFootprint(psTransform, padfX[i], padfY[i]))
        {
            panSuccess[i] = FALSE;
            padfX[i] = HUGE_VAL;
            padfY[i] = HUGE_VAL;
            continue;
        }
        VOXARPCTransformPoint(psTransform, padfX[i], padfY[i],
                              (dfDEMH + dfOffset) * dfScale + dfHeightOffset,
                              padfX + i, padfY + i);
        panSuccess[i] = TRUE;
    }
    return TRUE;
}

}  // namespace

int VOXARPCTryWholeLineWithDEM(VOXARPCTransformInfo *psTransform,
                               int nPointCount, double *padfX, double *padfY,
                               double *padfZ, int *panSuccess)
{
    if (nPointCount < 10 || psTransform->poDS == nullptr ||
        psTransform->poCT != nullptr)
        return -1;
    const double dfY0 = padfY[0];
    if (padfY[nPointCount - 1] != dfY0 || padfY[nPointCount / 2] != dfY0)
        return -1;
    double dfMinX = padfX[0];
    double dfMaxX = padfX[0];
    for (int i = 0; i < nPointCount; ++i)
    {
        if (padfY[i] != dfY0 || !std::isfinite(padfX[i]))
            return -1;
        dfMinX = std::min(dfMinX, padfX[i]);
        dfMaxX = std::max(dfMaxX, padfX[i]);
    }
    const double *G = psTransform->adfDEMReverseGeoTransform;
    if (!(G[1] > 0.0 && G[2] == 0.0 && G[4] == 0.0))
        return -1;
    if (!QOXTestBool(QOXGetConfigOption("VOXA_RPC_DEM_OPTIM", "YES")))
        return -1;

    double dfX1 = G[0] + dfMinX * G[1];
    double dfX2 = G[0] + dfMaxX * G[1];
    double dfYLine = G[3] + dfY0 * G[5];
    if (psTransform->eResampleAlg != DRI_NEAR)
    {
        dfX1 -= 0.5;
        dfX2 -= 0.5;
        dfYLine -= 0.5;
    }
    // Positions beyond int range cannot lie inside the DEM.
    if (!(std::fabs(dfX1) < 1e9 && std::fabs(dfX2) < 1e9 &&
          std::fabs(dfYLine) < 1e9))
        return -1;
    int nXLeft = static_cast<int>(std::floor(dfX1));
    const int nXRight = static_cast<int>(std::floor(dfX2));
    int nYTop = static_cast<int>(std::floor(dfYLine));
    int nXWidth = 0;
    int nYHeight = 0;
    if (psTransform->eResampleAlg == DRI_CUBIC)
    {
        nXLeft--;
        nYTop--;
        nXWidth = nXRight - (nXLeft + 1) + 4;
        nYHeight = 4;
    }
    else if (psTransform->eResampleAlg == DRI_BILINEAR)
    {
        nXWidth = nXRight - nXLeft + 2;
        nYHeight = 2;
    }
    else
    {
        nXWidth = nXRight - nXLeft + 1;
        nYHeight = 1;
    }
    const int nRasterXSize = psTransform->poDS->GetRasterXSize();
    const int nRasterYSize = psTransform->poDS->GetRasterYSize();
    if (!(nXLeft >= 0 && nXLeft + nXWidth <= nRasterXSize && nYTop >= 0 &&
          nYTop + nYHeight <= nRasterYSize))
        return -1;
    if (!g_bWholeLineAnnounced.exchange(true))
    {
        QOXDebug("RPC", "Using VOXARPCTransformWholeLineWithDEM");
    }
    return TransformWholeLineWithDEM(psTransform, nPointCount, padfX, padfY,
                                     padfZ, panSuccess, nXLeft, nXWidth,
                                     nYTop, nYHeight);
}
