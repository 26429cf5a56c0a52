/*
 * gtiffcoglayout.cpp: the cloud-optimised layout written by copies with
 * source overviews: directories first, then the overview levels from the
 * smallest, each block framed by its size and its last four bytes, mask
 * blocks right after their imagery blocks.
 */
#include "gt_overview.h"
#include "gtiff_p.h"
#include "vuqtiff.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <xtiffio.h>

#include <cstring>
#include <vector>

std::string GTiffStructuralMetadata(bool bWithMask)
{
    std::string osContent = "LAYOUT=IFDS_BEFORE_DATA\n"
                            "BLOCK_ORDER=ROW_MAJOR\n"
                            "BLOCK_LEADER=SIZE_AS_UINT4\n"
                            "BLOCK_TRAILER=LAST_4_BYTES_REPEATED\n"
                            "KNOWN_INCOMPATIBLE_EDITION=NO\n ";
    if (bWithMask)
        osContent += "MASK_INTERLEAVED_WITH_IMAGERY=YES\n";
    return QOXSPrintf("VOXA_STRUCTURAL_METADATA_SIZE=%06d bytes\n",
                      static_cast<int>(osContent.size())) +
           osContent;
}

void GTiffDataset::SetCOGBlockLayout(bool bWithMaskInterleaved)
{
    bBlockOrderRowMajor = true;
    bBlockLeaderSizeAsUInt4 = true;
    bBlockTrailerLast4BytesRepeated = true;
    bMaskInterleavedWithImagery = bWithMaskInterleaved;
    if (poMaskDataset != nullptr)
    {
        poMaskDataset->bBlockOrderRowMajor = true;
        poMaskDataset->bBlockLeaderSizeAsUInt4 = true;
        poMaskDataset->bBlockTrailerLast4BytesRepeated = true;
        poMaskDataset->bMaskInterleavedWithImagery = bWithMaskInterleaved;
        poMaskDataset->bFillEmptyTilesAtClosing = bFillEmptyTilesAtClosing;
        poMaskDataset->bWriteEmptyTiles = bWriteEmptyTiles;
    }
}

QOXErr GTiffDataset::CreateOverviewDirectoriesFromSource(
    const std::vector<std::pair<int, int>> &asLevelSizes)
{
    ScanDirectories();
    FlushDirectory();

    int nOvPhotometric = nPhotometric;
    const char *pszPhotometric =
        QOXGetConfigOption("PHOTOMETRIC_OVERVIEW", nullptr);
    if (pszPhotometric != nullptr)
    {
        if (EQUAL(pszPhotometric, "YCBCR") && nBands == 3)
            nOvPhotometric = PHOTOMETRIC_YCBCR;
        else
            ReportError(QE_Warning, QOXE_Unsupported,
                        "Building external overviews with "
                        "PHOTOMETRIC_OVERVIEW's other than YCBCR are not "
                        "supported ");
    }
    GTiffOverviewDirLayout sLayout;
    InitOverviewDirLayout(sLayout, nBitsPerSample, "NONE");
    sLayout.nPhotometric = nOvPhotometric;
    sLayout.nCompression = nCompression;
    if (const char *pszCompress =
            QOXGetConfigOption("COMPRESS_OVERVIEW", nullptr))
    {
        const int nParsed =
            GTiffParseCompression(pszCompress, "COMPRESS_OVERVIEW");
        if (nParsed >= 0)
            sLayout.nCompression = nParsed;
    }
    sLayout.nPredictor = PREDICTOR_NONE;
    if (GTIFFCodecUsesPredictor(sLayout.nCompression))
    {
        if (const char *psz = QOXGetConfigOption("PREDICTOR_OVERVIEW", nullptr))
            sLayout.nPredictor = static_cast<uint16_t>(atoi(psz));
        else
            TIFFGetField(hTIFF, TIFFTAG_PREDICTOR, &sLayout.nPredictor);
    }
    sLayout.bDeferStrileArrayWriting = bWritingCOGLayout;

    QOXErr eErr = QE_None;
    for (const auto &sSize : asLevelSizes)
    {
        eErr = AppendOverviewDirectory(sLayout, sSize.first, sSize.second);
        if (eErr != QE_None)
            break;
    }
    TIFFSetSubDirectory(hTIFF, 0);
    Crystalize();
    if (nDirectoryOffset != TIFFCurrentDirOffset(hTIFF) &&
        TIFFSetSubDirectory(hTIFF, nDirectoryOffset))
        ReapplyDirectoryPseudoTags(hTIFF);
    return eErr;
}

QOXErr GTiffDataset::CopyImageryAndMask(
    GTiffDataset *poDstDS, const std::vector<VOXARasterBand *> &apoSrcBands,
    VOXARasterBand *poSrcMaskBand, VOXAProgressCallback pfnProgress,
    void *pProgressData)
{
    const int nXSize = poDstDS->nRasterXSize;
    const int nYSize = poDstDS->nRasterYSize;
    const int nBandCount = poDstDS->nBands;
    const VOXADataType eType = poDstDS->GetRasterBand(1)->GetRasterDataType();
    const int nDTSize = VOXAGetDataTypeSizeBytes(eType);
    const int nBX = poDstDS->nBlockXSize;
    const int nBY = poDstDS->nBlockYSize;
    std::vector<unsigned char> abyBuffer;
    try
    {
        abyBuffer.resize(static_cast<size_t>(nBX) * nBY * nBandCount *
                         nDTSize);
    }
    catch (const std::exception &)
    {
        return QE_Failure;
    }
    const bool bTiled = TIFFIsTiled(poDstDS->hTIFF) != 0;
    auto EncodeBlock = [bTiled](GTiffDataset *poDS, int nBlock, void *pData,
                                bool bPreserve)
    {
        return bTiled ? poDS->EncodeAndWriteTile(nBlock, pData, bPreserve)
                      : poDS->EncodeAndWriteStrip(nBlock, pData, bPreserve);
    };
    /* Writes out the block a WriteBlock() left in the dataset's buffer, here
     * and now: the layout wants the blocks in the order they are copied. */
    auto EncodeLoadedBlock = [&EncodeBlock](GTiffDataset *poDS)
    {
        if (!poDS->bBlockBufferDirty || poDS->nLoadedBlockId < 0)
            return QE_None;
        poDS->bBlockBufferDirty = false;
        if (EncodeBlock(poDS, poDS->nLoadedBlockId, poDS->pabyBlockBuffer,
                        true))
            return QE_None;
        poDS->ReportError(QE_Failure, QOXE_Generic,
                          "WriteEncodedTile/Strip() failed.");
        poDS->bWriteErrorOccurred = true;
        return QE_Failure;
    };
    const bool bOddBits = dynamic_cast<GTiffOddBitsBand *>(
                              poDstDS->GetRasterBand(1)) != nullptr;
    const int nBlocksX = (nXSize + nBX - 1) / nBX;
    const int nBlocksY = (nYSize + nBY - 1) / nBY;
    const int nBlocks = nBlocksX * nBlocksY;
    int iBlock = 0;
    QOXErr eErr = QE_None;
    for (int iY = 0; iY < nBlocksY && eErr == QE_None; ++iY)
    {
        for (int iX = 0; iX < nBlocksX && eErr == QE_None; ++iX)
        {
            const int nXOff = iX * nBX;
            const int nYOff = iY * nBY;
            const int nReqX = std::min(nBX, nXSize - nXOff);
            const int nReqY = std::min(nBY, nYSize - nYOff);
            if (nReqX < nBX || nReqY < nBY)
                std::fill(abyBuffer.begin(), abyBuffer.end(), 0);
            if (bOddBits)
            {
                std::vector<VOXARasterBlock *> apoKept;
                for (int b = 1; b < nBandCount && eErr == QE_None; ++b)
                {
                    VOXARasterBlock *poBlock =
                        poDstDS->GetRasterBand(b)->GetLockedBlockRef(iX, iY,
                                                                     TRUE);
                    if (poBlock == nullptr)
                    {
                        eErr = QE_Failure;
                        break;
                    }
                    apoKept.push_back(poBlock);
                    eErr = apoSrcBands[b - 1]->RasterIO(
                        VF_Read, nXOff, nYOff, nReqX, nReqY,
                        poBlock->GetDataRef(), nReqX, nReqY, eType, nDTSize,
                        static_cast<int64_t>(nDTSize) * nBX, nullptr);
                    poBlock->MarkDirty();
                }
                if (eErr == QE_None)
                    eErr = apoSrcBands[nBandCount - 1]->RasterIO(
                        VF_Read, nXOff, nYOff, nReqX, nReqY, abyBuffer.data(),
                        nReqX, nReqY, eType, nDTSize,
                        static_cast<int64_t>(nDTSize) * nBX, nullptr);
                if (eErr == QE_None)
                {
                    poDstDS->nLoadedBlockId = iBlock;
                    eErr = poDstDS->GetRasterBand(nBandCount)
                               ->WriteBlock(iX, iY, abyBuffer.data());
                }
                if (eErr == QE_None)
                    eErr = EncodeLoadedBlock(poDstDS);
                for (auto *poBlock : apoKept)
                {
                    poBlock->MarkClean();
                    poBlock->DropLock();
                }
            }
            else
            {
                for (int b = 0; b < nBandCount && eErr == QE_None; ++b)
                {
                    eErr = apoSrcBands[b]->RasterIO(
                        VF_Read, nXOff, nYOff, nReqX, nReqY,
                        abyBuffer.data() + static_cast<size_t>(b) * nDTSize,
                        nReqX, nReqY, eType,
                        static_cast<int64_t>(nDTSize) * nBandCount,
                        static_cast<int64_t>(nDTSize) * nBandCount * nBX,
                        nullptr);
                }
                if (eErr == QE_None &&
                    !EncodeBlock(poDstDS, iBlock, abyBuffer.data(), false))
                    eErr = QE_Failure;
            }

            GTiffDataset *poMaskDS = poDstDS->poMaskDataset;
            if (eErr == QE_None && poMaskDS != nullptr &&
                poSrcMaskBand != nullptr)
            {
                if (nReqX < nBX || nReqY < nBY)
                    std::fill(abyBuffer.begin(),
                              abyBuffer.begin() + static_cast<size_t>(nBX) * nBY,
                              0);
                eErr = poSrcMaskBand->RasterIO(VF_Read, nXOff, nYOff, nReqX,
                                               nReqY, abyBuffer.data(), nReqX,
                                               nReqY, VDT_Byte, 1, nBX,
                                               nullptr);
                if (eErr == QE_None)
                {
                    poMaskDS->nLoadedBlockId = iBlock;
                    eErr = poMaskDS->GetRasterBand(1)->WriteBlock(
                        iX, iY, abyBuffer.data());
                }
                if (eErr == QE_None)
                    eErr = EncodeLoadedBlock(poMaskDS);
            }
            if (poDstDS->bWriteErrorOccurred)
                eErr = QE_Failure;
            ++iBlock;
            if (eErr == QE_None &&
                !pfnProgress(static_cast<double>(iBlock) / nBlocks, nullptr,
                             pProgressData))
                eErr = QE_Failure;
        }
    }
    poDstDS->FlushCache(false);
    return eErr;
}
