/*
 * voxatransformgeolocs.cpp: rewriting coordinate rasters in place through a
 * transformer, one row at a time.
 */
#include "voxa_alg.h"

#include "qox_error.h"
#include "qox_progress.h"
#include "voxa_priv.h"

#include <vector>

QOXErr VOXATransformGeolocations(VOXARasterBandH hXBand, VOXARasterBandH hYBand,
                                 VOXARasterBandH hZBand,
                                 VOXATransformerFunc pfnTransformer,
                                 void *pTransformArg,
                                 VOXAProgressCallback pfnProgress,
                                 void *pProgressArg,
                                 QSLConstList /* papszOptions */)
{
    VALIDATE_POINTER1(hXBand, "VOXATransformGeolocations", QE_Failure);
    VALIDATE_POINTER1(hYBand, "VOXATransformGeolocations", QE_Failure);

    VOXARasterBand *poXBand = VOXARasterBand::FromHandle(hXBand);
    VOXARasterBand *poYBand = VOXARasterBand::FromHandle(hYBand);
    VOXARasterBand *poZBand = VOXARasterBand::FromHandle(hZBand);
    const int nXSize = poXBand->GetXSize();
    const int nYSize = poXBand->GetYSize();
    if (nXSize != poYBand->GetXSize() || nYSize != poYBand->GetYSize() ||
        (poZBand != nullptr &&
         (nXSize != poZBand->GetXSize() || nYSize != poZBand->GetYSize())))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Size of X, Y and/or Z bands do not match.");
        return QE_Failure;
    }

    std::vector<double> adfX;
    std::vector<double> adfY;
    std::vector<double> adfZ;
    std::vector<int> anSuccess;
    try
    {
        adfX.resize(static_cast<size_t>(nXSize));
        adfY.resize(static_cast<size_t>(nXSize));
        adfZ.resize(static_cast<size_t>(nXSize));
        anSuccess.resize(static_cast<size_t>(nXSize));
    }
    catch (const std::bad_alloc &)
    {
        QOXError(QE_Failure, QOXE_NoMemory,
                 "VOXATransformGeolocations(): out of memory");
        return QE_Failure;
    }
    if (pfnProgress == nullptr)
        pfnProgress = VOXADummyProgress;
    pfnProgress(0.0, "", pProgressArg);

    QOXErr eErr = QE_None;
    for (int iLine = 0; eErr == QE_None && iLine < nYSize; ++iLine)
    {
        eErr = poXBand->RasterIO(VF_Read, 0, iLine, nXSize, 1, adfX.data(),
                                 nXSize, 1, VDT_Float64, 0, 0, nullptr);
        if (eErr == QE_None)
            eErr = poYBand->RasterIO(VF_Read, 0, iLine, nXSize, 1,
                                     adfY.data(), nXSize, 1, VDT_Float64, 0,
                                     0, nullptr);
        if (eErr == QE_None && poZBand != nullptr)
            eErr = poZBand->RasterIO(VF_Read, 0, iLine, nXSize, 1,
                                     adfZ.data(), nXSize, 1, VDT_Float64, 0,
                                     0, nullptr);
        else
            std::fill(adfZ.begin(), adfZ.end(), 0.0);

        if (eErr == QE_None)
        {
            pfnTransformer(pTransformArg, FALSE, nXSize, adfX.data(),
                           adfY.data(), adfZ.data(), anSuccess.data());
            eErr = poXBand->RasterIO(VF_Write, 0, iLine, nXSize, 1,
                                     adfX.data(), nXSize, 1, VDT_Float64, 0,
                                     0, nullptr);
        }
        if (eErr == QE_None)
            eErr = poYBand->RasterIO(VF_Write, 0, iLine, nXSize, 1,
                                     adfY.data(), nXSize, 1, VDT_Float64, 0,
                                     0, nullptr);
        if (eErr == QE_None && poZBand != nullptr)
            eErr = poZBand->RasterIO(VF_Write, 0, iLine, nXSize, 1,
                                     adfZ.data(), nXSize, 1, VDT_Float64, 0,
                                     0, nullptr);
        if (eErr == QE_None)
            pfnProgress(static_cast<double>(iLine + 1) / nYSize, "",
                        pProgressArg);
    }
    return eErr;
}
