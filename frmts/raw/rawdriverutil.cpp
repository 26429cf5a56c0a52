/*
 * rawdriverutil.cpp: the out-of-line pieces shared by the raw-binary drivers
 * of this directory.
 */
#include "rawdriverutil.h"

#include "qox_progress.h"
#include "voxa_priv.h"

#include <vector>

bool RawBeginCreateCopy(VOXADataset *poSrcDS, const char *pszDriverName,
                        VOXAProgressCallback &pfnProgress,
                        void *pProgressData, VOXADataType &eType)
{
    const int nBandCount = poSrcDS->GetRasterCount();
    if (nBandCount == 0)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "%s driver does not support source dataset with zero band.",
                 pszDriverName);
        return false;
    }
    if (pfnProgress == nullptr)
        pfnProgress = VOXADummyProgress;
    if (!pfnProgress(0.0, nullptr, pProgressData))
        return false;

    eType = poSrcDS->GetRasterBand(1)->GetRasterDataType();
    for (int iBand = 2; iBand <= nBandCount; iBand++)
        eType = VOXADataTypeUnion(
            eType, poSrcDS->GetRasterBand(iBand)->GetRasterDataType());
    return true;
}

RawBlockCopyResult
RawCopyBandsByBlocks(VOXADataset *poSrcDS, VOXADataset *poDstDS,
                     VOXADataType eType, VOXAProgressCallback pfnProgress,
                     void *pProgressData,
                     const std::function<void(VOXARasterBand *)> &pfnBeforeBand)
{
    const int nBandCount = poSrcDS->GetRasterCount();
    const int nXSize = poSrcDS->GetRasterXSize();
    const int nYSize = poSrcDS->GetRasterYSize();
    int nBlockXSize = 0;
    int nBlockYSize = 0;
    poDstDS->GetRasterBand(1)->GetBlockSize(&nBlockXSize, &nBlockYSize);
    const int nXBlocks = (nXSize + nBlockXSize - 1) / nBlockXSize;
    const int nYBlocks = (nYSize + nBlockYSize - 1) / nBlockYSize;
    const double dfTotalBlocks =
        static_cast<double>(nBandCount) * nXBlocks * nYBlocks;
    std::vector<uint8_t> abyBlock;
    try
    {
        abyBlock.resize(static_cast<size_t>(nBlockXSize) * nBlockYSize *
                        VOXAGetDataTypeSizeBytes(eType));
    }
    catch (const std::exception &)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "Out of memory");
        return RawBlockCopyResult::Failed;
    }

    double dfBlocksDone = 0.0;
    for (int iBand = 1; iBand <= nBandCount; iBand++)
    {
        VOXARasterBand *poSrcBand = poSrcDS->GetRasterBand(iBand);
        VOXARasterBand *poDstBand = poDstDS->GetRasterBand(iBand);
        if (pfnBeforeBand)
            pfnBeforeBand(poSrcBand);
        for (int iYBlock = 0; iYBlock < nYBlocks; iYBlock++)
        {
            for (int iXBlock = 0; iXBlock < nXBlocks; iXBlock++)
            {
                if (!pfnProgress(dfBlocksDone / dfTotalBlocks, nullptr,
                                 pProgressData))
                    return RawBlockCopyResult::Interrupted;
                dfBlocksDone += 1.0;
                const int nX = iXBlock * nBlockXSize;
                const int nY = iYBlock * nBlockYSize;
                const int nW = std::min(nBlockXSize, nXSize - nX);
                const int nH = std::min(nBlockYSize, nYSize - nY);
                if (poSrcBand->RasterIO(VF_Read, nX, nY, nW, nH,
                                        abyBlock.data(), nW, nH, eType, 0, 0,
                                        nullptr) != QE_None ||
                    poDstBand->RasterIO(VF_Write, nX, nY, nW, nH,
                                        abyBlock.data(), nW, nH, eType, 0, 0,
                                        nullptr) != QE_None)
                    return RawBlockCopyResult::Failed;
            }
        }
    }
    return RawBlockCopyResult::Done;
}

bool RawWriteFixedHeaderFile(const char *pszFilename, const void *pabyHeader,
                             size_t nHeaderSize)
{
    VUQLFILE *fp = VUQFOpenL(pszFilename, "wb");
    if (fp == nullptr)
    {
        QOXError(QE_Failure, QOXE_CannotOpen,
                 "Attempt to create file `%s' failed.\n", pszFilename);
        return false;
    }
    bool bOK = VUQFWriteL(pabyHeader, nHeaderSize, 1, fp) == 1;
    if (VUQFCloseL(fp) != 0)
        bOK = false;
    if (!bOK)
        QOXError(QE_Failure, QOXE_FileAccess, "Failed to write %s.",
                 pszFilename);
    return bOK;
}

bool RawCheckGridTransformUpdate(VOXAAccess eAccess,
                                 const double *padfTransform,
                                 const char *pszFormat)
{
    if (eAccess == VA_ReadOnly)
    {
        QOXError(QE_Failure, QOXE_ReadOnly,
                 "Unable to update geotransform on readonly file.");
        return false;
    }
    if (padfTransform[2] != 0.0 || padfTransform[4] != 0.0)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Rotated and sheared geotransforms not supported for %s.",
                 pszFormat);
        return false;
    }
    return true;
}
