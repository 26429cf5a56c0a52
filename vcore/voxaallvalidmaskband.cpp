/*
 * voxaallvalidmaskband.cpp: the mask of a band whose every pixel is valid.
 */

#include "voxa_priv.h"

VOXAAllValidMaskBand::VOXAAllValidMaskBand(VOXARasterBand *poParent)
    : VOXARasterBand(FALSE)
{
    poDS = nullptr;
    nBand = 0;
    nRasterXSize = poParent->GetXSize();
    nRasterYSize = poParent->GetYSize();
    eDataType = VDT_Byte;
    poParent->GetBlockSize(&nBlockXSize, &nBlockYSize);
}

QOXErr VOXAAllValidMaskBand::IReadBlock(int, int, void *pImage)
{
    memset(pImage, 255,
           static_cast<size_t>(nBlockXSize) * static_cast<size_t>(nBlockYSize));
    return QE_None;
}

VOXARasterBand *VOXAAllValidMaskBand::GetMaskBand()
{
    return this;
}

int VOXAAllValidMaskBand::GetMaskFlags()
{
    return VMF_ALL_VALID;
}

QOXErr VOXAAllValidMaskBand::ComputeStatistics(int, double *pdfMin,
                                               double *pdfMax, double *pdfMean,
                                               double *pdfStdDev,
                                               VOXAProgressCallback, void *)
{
    if (pdfMin != nullptr)
        *pdfMin = 255.0;
    if (pdfMax != nullptr)
        *pdfMax = 255.0;
    if (pdfMean != nullptr)
        *pdfMean = 255.0;
    if (pdfStdDev != nullptr)
        *pdfStdDev = 0.0;
    return QE_None;
}
