/*
 * gtiffblockwrite.cpp: block writing of the GeoTIFF bands, the encode and
 * write step, DISCARD_LSB rounding, and the compression job queue that
 * compresses blocks on worker threads while the calling thread writes them
 * in order.
 */
#include "gtiff_p.h"
#include "vuqtiff.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_float.h"
#include "qox_string.h"
#include "qox_worker_thread_pool.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace
{

/* A sibling band's cached block is merged into the interleaved block only
 * when it holds unwritten data; a clean one is unlocked and skipped. */
VOXARasterBlock *KeepIfDirty(VOXARasterBlock *poBlock)
{
    if (poBlock != nullptr && !poBlock->GetDirty())
    {
        poBlock->DropLock();
        return nullptr;
    }
    return poBlock;
}

}  // namespace

/************************************************************************/
/*                       GTiffRasterBand::IWriteBlock                   */
/************************************************************************/

QOXErr GTiffRasterBand::IWriteBlock(int nBlockXOff, int nBlockYOff,
                                    void *pImage)
{
    poGDS->Crystalize();
    if (poGDS->bSkipBlockWrites)
        return QE_None;
    if (poGDS->bWriteErrorOccurred)
        return QE_Failure;

    const int nBlockId = ComputeBlockId(nBlockXOff, nBlockYOff);
    if (poGDS->nPlanarConfig == PLANARCONFIG_SEPARATE || poGDS->nBands == 1)
        return poGDS->EncodeAndWriteBlock(nBlockId, pImage, true);

    /* Pixel-interleaved: the block of every band is merged into the
     * dataset's block buffer. When every other band's block is dirty in
     * the cache the old block need not be read. */
    const int nBands = poGDS->nBands;
    std::vector<VOXARasterBlock *> apoBlocks(nBands, nullptr);
    bool bAllDirty = nBands <= 10;
    if (nBands <= 10)
    {
        for (int iBand = 0; iBand < nBands; ++iBand)
        {
            if (iBand + 1 == nBand)
                continue;
            VOXARasterBlock *poBlock =
                poGDS->GetRasterBand(iBand + 1)->TryGetLockedBlockRef(
                    nBlockXOff, nBlockYOff);
            if (poBlock == nullptr)
            {
                bAllDirty = false;
                continue;
            }
            if (!poBlock->GetDirty())
            {
                poBlock->DropLock();
                bAllDirty = false;
                continue;
            }
            apoBlocks[iBand] = poBlock;
        }
    }

    const QOXErr eErr = poGDS->LoadBlockBuffer(nBlockId, !bAllDirty);
    if (eErr != QE_None)
    {
        for (auto *poBlock : apoBlocks)
        {
            if (poBlock != nullptr)
                poBlock->DropLock();
        }
        return eErr;
    }

    const int nWordBytes = poGDS->nBitsPerSample / 8;
    const VIntBig nValues = static_cast<VIntBig>(nBlockXSize) * nBlockYSize;
    for (int iBand = 0; iBand < nBands; ++iBand)
    {
        const void *pabyThisImage = nullptr;
        VOXARasterBlock *poBlock = nullptr;
        if (iBand + 1 == nBand)
            pabyThisImage = pImage;
        else
        {
            poBlock = apoBlocks[iBand];
            if (nBands > 10)
            {
                poBlock = poGDS->GetRasterBand(iBand + 1)->TryGetLockedBlockRef(
                    nBlockXOff, nBlockYOff);
            }
            poBlock = KeepIfDirty(poBlock);
            if (poBlock == nullptr)
                continue;
            pabyThisImage = poBlock->GetDataRef();
        }
        VOXACopyWords64(pabyThisImage, eDataType,
                        VOXAGetDataTypeSizeBytes(eDataType),
                        poGDS->pabyBlockBuffer + iBand * nWordBytes, eDataType,
                        nWordBytes * nBands, nValues);
        if (poBlock != nullptr)
        {
            poBlock->MarkClean();
            poBlock->DropLock();
        }
    }

    if (bAllDirty)
    {
        const QOXErr eWriteErr = poGDS->EncodeAndWriteBlock(
            nBlockId, poGDS->pabyBlockBuffer, true);
        poGDS->bBlockBufferDirty = false;
        return eWriteErr;
    }
    poGDS->bBlockBufferDirty = true;
    return QE_None;
}

/************************************************************************/
/*                       GTiffOddBitsBand::IWriteBlock                  */
/************************************************************************/

namespace
{

/* Sample value of an odd-bits input as an unsigned integer. */
inline uint32_t OddBitsInputValue(const void *pData, VOXADataType eDT,
                                  size_t i)
{
    if (eDT == VDT_Byte)
        return static_cast<const uint8_t *>(pData)[i];
    if (eDT == VDT_UInt16)
        return static_cast<const uint16_t *>(pData)[i];
    return static_cast<const uint32_t *>(pData)[i];
}

inline void SetBitsInPlace(unsigned char *pabyBuf, size_t nBitOffset,
                           uint32_t nValue, int nBits)
{
    for (int iBit = 0; iBit < nBits; ++iBit)
    {
        const size_t nBit = nBitOffset + iBit;
        const unsigned char nMask =
            static_cast<unsigned char>(0x80 >> (nBit & 7));
        if (nValue & (1U << (nBits - 1 - iBit)))
            pabyBuf[nBit >> 3] |= nMask;
        else
            pabyBuf[nBit >> 3] &= static_cast<unsigned char>(~nMask);
    }
}

}  // namespace

QOXErr GTiffOddBitsBand::IWriteBlock(int nBlockXOff, int nBlockYOff,
                                     void *pImage)
{
    poGDS->Crystalize();
    if (poGDS->bWriteErrorOccurred)
        return QE_Failure;

    const int nBits = poGDS->nBitsPerSample;
    if (eDataType == VDT_Float32 && nBits != 16)
    {
        ReportError(QE_Failure, QOXE_Unsupported,
                    "Writing float data with nBitsPerSample = %d is "
                    "unsupported",
                    nBits);
        return QE_Failure;
    }

    const int nBlockId = ComputeBlockId(nBlockXOff, nBlockYOff);
    const int nBands = poGDS->nBands;
    const bool bInterleaved =
        poGDS->nPlanarConfig == PLANARCONFIG_CONTIG && nBands > 1;
    const QOXErr eErr = poGDS->LoadBlockBuffer(nBlockId, bInterleaved);
    if (eErr != QE_None)
        return eErr;

    const uint32_t nMaxVal =
        nBits >= 32 ? 0xFFFFFFFFU : static_cast<uint32_t>((1ULL << nBits) - 1);
    unsigned char *pabyBuf = poGDS->pabyBlockBuffer;
    const bool bHalf = eDataType == VDT_Float32;

    auto Clip = [this, nMaxVal, nBits](uint32_t nVal)
    {
        if (nVal > nMaxVal)
        {
            if (!poGDS->bClipWarn)
            {
                poGDS->bClipWarn = true;
                ReportError(QE_Warning, QOXE_Generic,
                            "One or more pixels clipped to fit %d bit "
                            "domain.",
                            nBits);
            }
            return nMaxVal;
        }
        return nVal;
    };

    if (!bInterleaved)
    {
        if (bHalf)
        {
            const size_t nValues =
                static_cast<size_t>(nBlockXSize) * nBlockYSize;
            const uint32_t *panIn = static_cast<const uint32_t *>(pImage);
            uint16_t *panOut = reinterpret_cast<uint16_t *>(pabyBuf);
            for (size_t i = 0; i < nValues; ++i)
                panOut[i] = QOXFloatToHalf(panIn[i], poGDS->bClipWarn);
        }
        else
        {
            const size_t nBitsPerRow =
                (static_cast<size_t>(nBlockXSize) * nBits + 7) & ~size_t(7);
            if (nBits == 1)
            {
                const unsigned char *pabyIn =
                    static_cast<const unsigned char *>(pImage);
                for (int iY = 0; iY < nBlockYSize; ++iY)
                {
                    const unsigned char *pabyRow =
                        pabyIn + static_cast<size_t>(iY) * nBlockXSize;
                    unsigned char *pabyOut = pabyBuf + iY * nBitsPerRow / 8;
                    int iX = 0;
                    for (; iX + 7 < nBlockXSize; iX += 8)
                    {
                        *pabyOut++ = static_cast<unsigned char>(
                            ((pabyRow[iX] != 0) << 7) |
                            ((pabyRow[iX + 1] != 0) << 6) |
                            ((pabyRow[iX + 2] != 0) << 5) |
                            ((pabyRow[iX + 3] != 0) << 4) |
                            ((pabyRow[iX + 4] != 0) << 3) |
                            ((pabyRow[iX + 5] != 0) << 2) |
                            ((pabyRow[iX + 6] != 0) << 1) |
                            (pabyRow[iX + 7] != 0));
                    }
                    if (iX < nBlockXSize)
                    {
                        unsigned char nByte = 0;
                        for (int iBit = 0; iX < nBlockXSize; ++iX, ++iBit)
                        {
                            if (pabyRow[iX] != 0)
                                nByte |= static_cast<unsigned char>(0x80 >>
                                                                    iBit);
                        }
                        *pabyOut = nByte;
                    }
                }
            }
            else
            {
                if (nBits != 24)
                    memset(pabyBuf, 0, nBlockYSize * nBitsPerRow / 8);
                for (int iY = 0; iY < nBlockYSize; ++iY)
                {
                    size_t nBitOffset = iY * nBitsPerRow;
                    for (int iX = 0; iX < nBlockXSize; ++iX)
                    {
                        const uint32_t nVal = Clip(OddBitsInputValue(
                            pImage, eDataType,
                            static_cast<size_t>(iY) * nBlockXSize + iX));
                        unsigned char *pabyByte = pabyBuf + (nBitOffset >> 3);
                        if (nBits == 12)
                        {
                            if ((nBitOffset & 7) == 0)
                            {
                                pabyByte[0] =
                                    static_cast<unsigned char>(nVal >> 4);
                                pabyByte[1] = static_cast<unsigned char>(
                                    (nVal & 0xf) << 4);
                            }
                            else
                            {
                                pabyByte[0] |=
                                    static_cast<unsigned char>(nVal >> 8);
                                pabyByte[1] =
                                    static_cast<unsigned char>(nVal & 0xff);
                            }
                        }
                        else if (nBits == 24)
                        {
                            pabyByte[0] =
                                static_cast<unsigned char>(nVal >> 16);
                            pabyByte[1] =
                                static_cast<unsigned char>(nVal >> 8);
                            pabyByte[2] = static_cast<unsigned char>(nVal);
                        }
                        else
                        {
                            for (int iBit = 0; iBit < nBits; ++iBit)
                            {
                                if (nVal & (1U << (nBits - 1 - iBit)))
                                {
                                    const size_t nBit = nBitOffset + iBit;
                                    pabyBuf[nBit >> 3] |=
                                        static_cast<unsigned char>(
                                            0x80 >> (nBit & 7));
                                }
                            }
                        }
                        nBitOffset += nBits;
                    }
                }
            }
        }
        poGDS->bBlockBufferDirty = true;
        return QE_None;
    }

    /* Pixel-interleaved: set each band's bits in place. */
    const size_t nBitsPerRow =
        (static_cast<size_t>(nBlockXSize) * nBands * nBits + 7) & ~size_t(7);
    for (int iBand = 0; iBand < nBands; ++iBand)
    {
        const void *pData = nullptr;
        VOXARasterBlock *poBlock = nullptr;
        if (iBand + 1 == nBand)
            pData = pImage;
        else
        {
            poBlock = KeepIfDirty(
                poGDS->GetRasterBand(iBand + 1)->TryGetLockedBlockRef(
                    nBlockXOff, nBlockYOff));
            if (poBlock == nullptr)
                continue;
            pData = poBlock->GetDataRef();
        }
        for (int iY = 0; iY < nBlockYSize; ++iY)
        {
            for (int iX = 0; iX < nBlockXSize; ++iX)
            {
                const size_t iIn = static_cast<size_t>(iY) * nBlockXSize + iX;
                if (bHalf)
                {
                    reinterpret_cast<uint16_t *>(pabyBuf)
                        [iIn * nBands + iBand] = QOXFloatToHalf(
                            static_cast<const uint32_t *>(pData)[iIn],
                            poGDS->bClipWarn);
                    continue;
                }
                const uint32_t nVal =
                    Clip(OddBitsInputValue(pData, eDataType, iIn));
                const size_t nBitOffset =
                    iY * nBitsPerRow +
                    (static_cast<size_t>(iX) * nBands + iBand) * nBits;
                unsigned char *pabyByte = pabyBuf + (nBitOffset >> 3);
                if (nBits == 24 && (nBitOffset & 7) == 0)
                {
                    pabyByte[0] = static_cast<unsigned char>(nVal >> 16);
                    pabyByte[1] = static_cast<unsigned char>(nVal >> 8);
                    pabyByte[2] = static_cast<unsigned char>(nVal);
                }
                else
                    SetBitsInPlace(pabyBuf, nBitOffset, nVal, nBits);
            }
        }
        if (poBlock != nullptr)
        {
            poBlock->MarkClean();
            poBlock->DropLock();
        }
    }
    poGDS->bBlockBufferDirty = true;
    return QE_None;
}

/************************************************************************/
/*                          Encode and write                            */
/************************************************************************/

QOXErr GTiffDataset::EncodeAndWriteBlock(int nBlockId, void *pabyData,
                                         bool bPreserveDataBuffer)
{
    /* Directory writers elsewhere may have left the handle on another
     * directory of the file. */
    if (!SelectDirectory())
        return QE_Failure;
    const bool bOK =
        TIFFIsTiled(hTIFF)
            ? EncodeAndWriteTile(nBlockId, pabyData, bPreserveDataBuffer)
            : EncodeAndWriteStrip(nBlockId, pabyData, bPreserveDataBuffer);
    return bOK ? QE_None : QE_Failure;
}

namespace
{

bool NoDataFitsAndEquals(double dfNoData, double dfMin, double dfMax,
                         double dfValue)
{
    return dfNoData >= dfMin && dfNoData <= dfMax &&
           dfValue == static_cast<double>(static_cast<int64_t>(dfNoData));
}

}  // namespace

bool GTiffDataset::FirstSampleIsNoData(const void *pabyData) const
{
    if (bNoDataSetAsInt64 || bNoDataSetAsUInt64)
        return true;
    const double dfNoData = bNoDataSet ? dfNoDataValue : 0.0;
    const VOXADataType eDT =
        nBands > 0 ? papoBands[0]->GetRasterDataType() : VDT_Unknown;
    if (nBitsPerSample == 8 || (nBitsPerSample < 8 && dfNoData == 0))
    {
        if (nSampleFormat == SAMPLEFORMAT_INT)
            return NoDataFitsAndEquals(
                dfNoData, -128, 127,
                static_cast<const signed char *>(pabyData)[0]);
        return NoDataFitsAndEquals(
            dfNoData, 0, 255, static_cast<const unsigned char *>(pabyData)[0]);
    }
    if (nBitsPerSample == 16 && eDT == VDT_UInt16)
        return NoDataFitsAndEquals(dfNoData, 0, 65535,
                                   static_cast<const uint16_t *>(pabyData)[0]);
    if (nBitsPerSample == 16 && eDT == VDT_Int16)
        return NoDataFitsAndEquals(dfNoData, -32768, 32767,
                                   static_cast<const int16_t *>(pabyData)[0]);
    if (nBitsPerSample == 32 && eDT == VDT_UInt32)
        return NoDataFitsAndEquals(dfNoData, 0, 4294967295.0,
                                   static_cast<const uint32_t *>(pabyData)[0]);
    if (nBitsPerSample == 32 && eDT == VDT_Int32)
        return NoDataFitsAndEquals(dfNoData, -2147483648.0, 2147483647.0,
                                   static_cast<const int32_t *>(pabyData)[0]);
    if (nBitsPerSample == 64 && eDT == VDT_UInt64)
        return dfNoData >= 0 && dfNoData < 18446744073709551616.0 &&
               static_cast<const uint64_t *>(pabyData)[0] ==
                   static_cast<uint64_t>(dfNoData);
    if (nBitsPerSample == 64 && eDT == VDT_Int64)
        return dfNoData >= -9223372036854775808.0 &&
               dfNoData < 9223372036854775808.0 &&
               static_cast<const int64_t *>(pabyData)[0] ==
                   static_cast<int64_t>(dfNoData);
    if (nBitsPerSample == 32 && eDT == VDT_Float32)
    {
        const float fVal = static_cast<const float *>(pabyData)[0];
        if (std::isnan(dfNoDataValue) && bNoDataSet)
            return std::isnan(fVal);
        if (std::isinf(dfNoData) ||
            (dfNoData >= -3.4028234663852886e38 &&
             dfNoData <= 3.4028234663852886e38))
            return fVal == static_cast<float>(dfNoData);
        return false;
    }
    if (nBitsPerSample == 64 && eDT == VDT_Float64)
    {
        const double dfVal = static_cast<const double *>(pabyData)[0];
        if (std::isnan(dfNoData))
            return std::isnan(dfVal);
        return dfVal == dfNoData;
    }
    return false;
}

bool GTiffDataset::BlockHasOnlyNoData(const void *pabyData, int nWidth,
                                      int nHeight, int nLineStride,
                                      int nComponents) const
{
    if (nSampleFormat == SAMPLEFORMAT_COMPLEXINT ||
        nSampleFormat == SAMPLEFORMAT_COMPLEXIEEEFP)
        return false;
    if (bNoDataSetAsInt64 || bNoDataSetAsUInt64)
        return false;
    const double dfNoData = bNoDataSet ? dfNoDataValue : 0.0;
    const VOXABufferSampleFormat eFormat =
        nSampleFormat == SAMPLEFORMAT_UINT  ? VBSF_UNSIGNED_INT
        : nSampleFormat == SAMPLEFORMAT_INT ? VBSF_SIGNED_INT
                                            : VBSF_FLOATING_POINT;
    return VOXABufferHasOnlyNoData(pabyData, dfNoData, nWidth, nHeight,
                                   nLineStride, nComponents, nBitsPerSample,
                                   eFormat);
}

bool GTiffDataset::EncodeAndWriteStrip(int nStripId, void *pabyData,
                                       bool bPreserveDataBuffer)
{
    const tmsize_t nStripSize = TIFFStripSize(hTIFF);
    tmsize_t nBytes = nStripSize;
    const int iStripInBand = nStripId % nBlocksPerBand;
    int nStripHeight = nRowsPerStrip;
    if (static_cast<int64_t>(iStripInBand) * nRowsPerStrip >
        nRasterYSize - nRowsPerStrip)
    {
        nStripHeight = nRasterYSize - iStripInBand * nRowsPerStrip;
        nBytes = (nStripSize / nRowsPerStrip) * nStripHeight;
        QOXDebug("GTiff", "Adjusted bytes to write from %llu to %llu.",
                 static_cast<unsigned long long>(nStripSize),
                 static_cast<unsigned long long>(nBytes));
    }

    if (!bWriteEmptyTiles && FirstSampleIsNoData(pabyData) &&
        !LocateBlock(nStripId, nullptr, nullptr, nullptr) &&
        BlockHasOnlyNoData(pabyData, nBlockXSize, nStripHeight, nBlockXSize,
                           nPlanarConfig == PLANARCONFIG_CONTIG ? nBands : 1))
        return true;

    const int iBand =
        nPlanarConfig == PLANARCONFIG_SEPARATE ? nStripId / nBlocksPerBand
                                               : -1;
    if (!bPreserveDataBuffer)
    {
        if (pasDiscardLsbMasks != nullptr)
            ApplyDiscardLsb(pabyData, static_cast<size_t>(nBytes), iBand);
    }
    else if (TIFFIsByteSwapped(hTIFF) || pasDiscardLsbMasks != nullptr)
    {
        if (pabyWriteScratch == nullptr)
            pabyWriteScratch = static_cast<unsigned char *>(
                QOXMalloc(static_cast<size_t>(nStripSize)));
        memcpy(pabyWriteScratch, pabyData, static_cast<size_t>(nBytes));
        pabyData = pabyWriteScratch;
        if (pasDiscardLsbMasks != nullptr)
            ApplyDiscardLsb(pabyData, static_cast<size_t>(nBytes), iBand);
    }

    if (bStreamingOut)
        return WriteStreamedBlock(nStripId, pabyData,
                                  static_cast<size_t>(nBytes));

    if (QueueBlockCompression(nStripId,
                              static_cast<const unsigned char *>(pabyData),
                              static_cast<size_t>(nBytes), nStripHeight))
        return true;
    return TIFFWriteEncodedStrip(hTIFF, nStripId, pabyData, nBytes) == nBytes;
}

/* A streamed file is written front to back, raw, with no way to seek back:
 * blocks must come in order. */
bool GTiffDataset::WriteStreamedBlock(int nBlockId, const void *pabyData,
                                      size_t nBytes)
{
    if (nBlockId != nLastStreamedBlock + 1)
    {
        ReportError(QE_Failure, QOXE_Unsupported,
                    "Attempt to write block %d whereas %d was expected",
                    nBlockId, nLastStreamedBlock + 1);
        return false;
    }
    if (VUQFWriteL(pabyData, 1, nBytes, fpToWrite) != nBytes)
    {
        ReportError(QE_Failure, QOXE_FileAccess, "Could not write %llu bytes",
                    static_cast<unsigned long long>(nBytes));
        return false;
    }
    nLastStreamedBlock = nBlockId;
    return true;
}

bool GTiffDataset::EncodeAndWriteTile(int nTileId, void *pabyData,
                                      bool bPreserveDataBuffer)
{
    const int nTilesPerRow = (nRasterXSize + nBlockXSize - 1) / nBlockXSize;
    const int nTilesPerCol = (nRasterYSize + nBlockYSize - 1) / nBlockYSize;
    const int iTileInBand = nTileId % nBlocksPerBand;
    const int iCol = iTileInBand % nTilesPerRow;
    const int iRow = iTileInBand / nTilesPerRow;
    const bool bLastCol = iCol == nTilesPerRow - 1;
    const bool bLastRow = iRow == nTilesPerCol - 1;
    const int nValidWidth =
        bLastCol ? nRasterXSize - iCol * nBlockXSize : nBlockXSize;
    const int nValidHeight =
        bLastRow ? nRasterYSize - iRow * nBlockYSize : nBlockYSize;
    const int nComponents =
        nPlanarConfig == PLANARCONFIG_CONTIG ? nBands : 1;

    if (!bWriteEmptyTiles && FirstSampleIsNoData(pabyData) &&
        !LocateBlock(nTileId, nullptr, nullptr, nullptr) &&
        BlockHasOnlyNoData(pabyData, nValidWidth, nValidHeight, nBlockXSize,
                           nComponents))
        return true;

    const bool bNeedEdgeFill =
        nCompression == COMPRESSION_JPEG &&
        ((bLastCol && nRasterXSize % nBlockXSize != 0) ||
         (bLastRow && nRasterYSize % nBlockYSize != 0));

    const tmsize_t nTileSize = TIFFTileSize(hTIFF);
    if (bPreserveDataBuffer &&
        (TIFFIsByteSwapped(hTIFF) || bNeedEdgeFill ||
         pasDiscardLsbMasks != nullptr))
    {
        if (pabyWriteScratch == nullptr)
            pabyWriteScratch = static_cast<unsigned char *>(
                QOXMalloc(static_cast<size_t>(nTileSize)));
        memcpy(pabyWriteScratch, pabyData, static_cast<size_t>(nTileSize));
        pabyData = pabyWriteScratch;
    }

    if (bNeedEdgeFill && nBitsPerSample == 8)
    {
        QOXDebug("GTiff", "Filling out jpeg edge tile on write.");
        unsigned char *pabyTile = static_cast<unsigned char *>(pabyData);
        const int nRightFill =
            bLastCol ? (iCol + 1) * nBlockXSize - nRasterXSize : 0;
        const int nBottomFill =
            bLastRow ? (iRow + 1) * nBlockYSize - nRasterYSize : 0;
        const size_t nRowBytes =
            static_cast<size_t>(nBlockXSize) * nComponents;
        if (nRightFill > 0)
        {
            const int iSrcX = nBlockXSize - nRightFill - 1;
            for (int iY = 0; iY < nBlockYSize; ++iY)
            {
                unsigned char *pabyRow = pabyTile + iY * nRowBytes;
                for (int iX = iSrcX + 1; iX < nBlockXSize; ++iX)
                    memcpy(pabyRow + iX * nComponents,
                           pabyRow + iSrcX * nComponents, nComponents);
            }
        }
        if (nBottomFill > 0)
        {
            const int iSrcY = nBlockYSize - nBottomFill - 1;
            for (int iY = iSrcY + 1; iY < nBlockYSize; ++iY)
                memcpy(pabyTile + iY * nRowBytes, pabyTile + iSrcY * nRowBytes,
                       nRowBytes);
        }
    }

    if (pasDiscardLsbMasks != nullptr)
    {
        ApplyDiscardLsb(pabyData, static_cast<size_t>(nTileSize),
                        nPlanarConfig == PLANARCONFIG_SEPARATE
                            ? nTileId / nBlocksPerBand
                            : -1);
    }

    if (bStreamingOut)
        return WriteStreamedBlock(nTileId, pabyData,
                                  static_cast<size_t>(nTileSize));

    if (QueueBlockCompression(nTileId,
                              static_cast<const unsigned char *>(pabyData),
                              static_cast<size_t>(nTileSize), nBlockYSize))
        return true;
    return TIFFWriteEncodedTile(hTIFF, nTileId, pabyData, nTileSize) ==
           nTileSize;
}

/************************************************************************/
/*                         DISCARD_LSB rounding                         */
/************************************************************************/

namespace
{

template <class T> struct DiscardLsbTraits
{
    using U = typename std::make_unsigned<T>::type;
};

/* Integer samples. */
template <class T>
void ApplyDiscardLsbInteger(T *panData, size_t nValues, int iBand, int nBands,
                            uint16_t nPlanarConfig,
                            const DiscardLsbMask *pasMasks, bool bHasNoData,
                            T nNoData, bool bIsUnsignedByte)
{
    constexpr T kMax = std::numeric_limits<T>::max();
    for (size_t i = 0; i < nValues; ++i)
    {
        const DiscardLsbMask &sMask =
            nPlanarConfig == PLANARCONFIG_SEPARATE ? pasMasks[iBand]
                                                   : pasMasks[i % nBands];
        const T nVal = panData[i];
        if (bHasNoData && nVal == nNoData)
            continue;
        if (bIsUnsignedByte && nVal == 255)
            continue;
        const T nMask = static_cast<T>(sMask.nMask);
        const uint64_t nTwoR = sMask.nRoundBit * 2;
        T nRes;
        if (sMask.nRoundBit != 0 &&
            (static_cast<uint64_t>(nVal) & sMask.nRoundBit))
        {
            if (std::numeric_limits<T>::is_signed && nVal < 0)
                nRes = static_cast<T>(nVal & nMask);
            else if (bIsUnsignedByte)
                nRes = static_cast<T>(std::min<uint64_t>(
                    255, static_cast<uint64_t>(nVal & nMask) + nTwoR));
            else if (static_cast<uint64_t>(nVal & nMask) >
                     static_cast<uint64_t>(kMax) - nTwoR)
                nRes = static_cast<T>(kMax & nMask);
            else
                nRes = static_cast<T>(static_cast<uint64_t>(nVal & nMask) +
                                      nTwoR);
        }
        else
            nRes = static_cast<T>(nVal & nMask);
        if (bHasNoData && nRes == nNoData)
        {
            if (static_cast<double>(nNoData) >=
                static_cast<double>(kMax) - static_cast<double>(nTwoR))
                nRes = static_cast<T>(nNoData - static_cast<T>(nTwoR));
            else
                nRes = static_cast<T>(nNoData + static_cast<T>(nTwoR));
        }
        panData[i] = nRes;
    }
}

/* Floating-point samples, rounded on their bit pattern. */
template <class F, class U>
void ApplyDiscardLsbFloat(F *pafData, size_t nValues, int iBand, int nBands,
                          uint16_t nPlanarConfig,
                          const DiscardLsbMask *pasMasks, bool bHasNoData,
                          F fNoData)
{
    constexpr U kMax = std::numeric_limits<U>::max();
    for (size_t i = 0; i < nValues; ++i)
    {
        const DiscardLsbMask &sMask =
            nPlanarConfig == PLANARCONFIG_SEPARATE ? pasMasks[iBand]
                                                   : pasMasks[i % nBands];
        const F fVal = pafData[i];
        if (bHasNoData && fVal == fNoData)
            continue;
        if (!std::isfinite(fVal))
            continue;
        U nVal;
        memcpy(&nVal, &fVal, sizeof(U));
        const U nMask = static_cast<U>(sMask.nMask);
        const U nTwoR = static_cast<U>(sMask.nRoundBit * 2);
        U nRes;
        if (sMask.nRoundBit != 0 && (nVal & sMask.nRoundBit))
        {
            if ((nVal & nMask) > kMax - nTwoR)
                nRes = kMax & nMask;
            else
                nRes = static_cast<U>((nVal & nMask) + nTwoR);
        }
        else
            nRes = nVal & nMask;
        F fRes;
        memcpy(&fRes, &nRes, sizeof(U));
        /* A round-up that carries into the exponent can leave the finite
         * range: the input is kept then, which is never further from it. */
        if (!std::isfinite(fRes))
            fRes = fVal;
        if (bHasNoData && fRes == fNoData)
            fRes = std::nextafter(fNoData, std::numeric_limits<F>::max());
        pafData[i] = fRes;
    }
}

template <class T> bool ExactIn(double dfVal, T &nOut)
{
    if (!(dfVal >= static_cast<double>(std::numeric_limits<T>::lowest()) &&
          dfVal <= static_cast<double>(std::numeric_limits<T>::max())))
        return false;
    nOut = static_cast<T>(dfVal);
    return static_cast<double>(nOut) == dfVal;
}

/* A buffer to round and what every sample loop needs besides the samples'
 * own type. */
struct DiscardLsbRequest
{
    unsigned char *pabyBuffer;
    size_t nBytes;
    int iBand;
    int nBands;
    uint16_t nPlanarConfig;
    const DiscardLsbMask *pasMasks;
    bool bHasNoData;
    double dfNoData;
};

template <class T> void DispatchInteger(const DiscardLsbRequest &sReq)
{
    /* A nodata value the type cannot hold exactly never matches a sample. */
    T nNoData = 0;
    const bool bHasNoData =
        sReq.bHasNoData && ExactIn<T>(sReq.dfNoData, nNoData);
    if (!bHasNoData)
        nNoData = 0;
    ApplyDiscardLsbInteger<T>(reinterpret_cast<T *>(sReq.pabyBuffer),
                              sReq.nBytes / sizeof(T), sReq.iBand, sReq.nBands,
                              sReq.nPlanarConfig, sReq.pasMasks, bHasNoData,
                              nNoData, std::is_same<T, uint8_t>::value);
}

/* Integer samples of one width, signed or unsigned. */
template <class TUnsigned>
void DispatchIntegerOfWidth(bool bSigned, const DiscardLsbRequest &sReq)
{
    if (bSigned)
        DispatchInteger<typename std::make_signed<TUnsigned>::type>(sReq);
    else
        DispatchInteger<TUnsigned>(sReq);
}

template <class F, class U> void DispatchFloat(const DiscardLsbRequest &sReq)
{
    ApplyDiscardLsbFloat<F, U>(reinterpret_cast<F *>(sReq.pabyBuffer),
                               sReq.nBytes / sizeof(F), sReq.iBand,
                               sReq.nBands, sReq.nPlanarConfig, sReq.pasMasks,
                               sReq.bHasNoData, static_cast<F>(sReq.dfNoData));
}

}  // namespace

void GTiffApplyDiscardLsbToBuffer(unsigned char *pabyBuffer, size_t nBytes,
                                  int iBand, int nBands,
                                  uint16_t nSampleFormat,
                                  uint16_t nBitsPerSample,
                                  uint16_t nPlanarConfig,
                                  const DiscardLsbMask *pasMasks,
                                  bool bHasNoData, double dfNoData)
{
    if (pasMasks == nullptr || nBands <= 0)
        return;
    if (nPlanarConfig == PLANARCONFIG_SEPARATE && iBand < 0)
        return;
    const DiscardLsbRequest sReq{pabyBuffer, nBytes,
                                 iBand,      nBands,
                                 nPlanarConfig, pasMasks,
                                 bHasNoData, dfNoData};
    if (nSampleFormat == SAMPLEFORMAT_IEEEFP)
    {
        if (nBitsPerSample == 32)
            DispatchFloat<float, uint32_t>(sReq);
        else if (nBitsPerSample == 64)
            DispatchFloat<double, uint64_t>(sReq);
        return;
    }
    if (nSampleFormat != SAMPLEFORMAT_INT && nSampleFormat != SAMPLEFORMAT_UINT)
        return;
    const bool bSigned = nSampleFormat == SAMPLEFORMAT_INT;
    switch (nBitsPerSample)
    {
        case 8:
            DispatchIntegerOfWidth<uint8_t>(bSigned, sReq);
            break;
        case 16:
            DispatchIntegerOfWidth<uint16_t>(bSigned, sReq);
            break;
        case 32:
            DispatchIntegerOfWidth<uint32_t>(bSigned, sReq);
            break;
        case 64:
            DispatchIntegerOfWidth<uint64_t>(bSigned, sReq);
            break;
        default:
            break;
    }
}

void GTiffDataset::ApplyDiscardLsb(void *pabyData, size_t nBytes,
                                   int iBand) const
{
    GTiffApplyDiscardLsbToBuffer(static_cast<unsigned char *>(pabyData),
                                 nBytes, iBand, nBands, nSampleFormat,
                                 nBitsPerSample, nPlanarConfig,
                                 pasDiscardLsbMasks, bNoDataSet,
                                 dfNoDataValue);
}

/************************************************************************/
/*                      Compression jobs and raw writes                 */
/************************************************************************/

void GTiffDataset::ApplyCreationOrOpenOptions(QSLConstList papszOptions)
{
    SetUpCompressionThreads(papszOptions);
    eGeoKeysFlavour = GTiffGeoKeysFlavourOption(papszOptions);
    eGeoTIFFVersionWanted = GTiffGeoTIFFVersionOption(papszOptions);
}

void GTiffDataset::SetUpCompressionThreads(QSLConstList papszOptions)
{
    if (nRasterXSize == nBlockXSize && nRasterYSize == nBlockYSize)
        return;
    const char *pszValue = QSLFetchNameValue(papszOptions, "NUM_THREADS");
    if (pszValue == nullptr)
        pszValue = QOXGetConfigOption("VOXA_NUM_THREADS", nullptr);
    if (pszValue == nullptr)
        return;
    int nThreads = EQUAL(pszValue, "ALL_CPUS") ? QOXGetNumCPUs()
                                               : atoi(pszValue);
    if (nThreads > 1024)
        nThreads = 1024;
    if (nThreads < 2)
    {
        if (!EQUAL(pszValue, "0") && !EQUAL(pszValue, "1") &&
            !EQUAL(pszValue, "ALL_CPUS"))
        {
            ReportError(QE_Warning, QOXE_Generic,
                        "Invalid value for NUM_THREADS: %s", pszValue);
        }
        return;
    }
    if (nCompression == COMPRESSION_NONE)
    {
        QOXDebug("GTiff", "NUM_THREADS ignored with uncompressed");
        return;
    }
    QOXDebug("GTiff", "Using %d threads for compression", nThreads);
    QOXWorkerThreadPool *poPool = VOXAGetGlobalThreadPool(nThreads);
    if (poPool == nullptr)
        return;
    poCompressionQueue = poPool->CreateJobQueue();
    if (poCompressionQueue == nullptr)
        return;
    asCompressionJobs.resize(nThreads + 1);
    for (auto &sJob : asCompressionJobs)
    {
        sJob.pszMemFilename = QOXStrdup(
            QOXSPrintf("/vuqmem/gtiff/thread/job/%p", &sJob));
        sJob.nBlockId = -1;
    }
    hCompressionMutex = QOXCreateMutex();
    if (hCompressionMutex != nullptr)
        QOXReleaseMutex(hCompressionMutex);
    TIFFWriteBufferSetup(hTIFF, nullptr, -1);
}

namespace
{

bool IsThreadableCompression(int nCompression)
{
    switch (nCompression)
    {
        case COMPRESSION_LZW:
        case COMPRESSION_JPEG:
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_PACKBITS:
        case 34887:
        case 34925:
        case 50000:
        case 50001:
        case 50002:
            return true;
        default:
            return false;
    }
}

}  // namespace

bool GTiffDataset::QueueBlockCompression(int nBlockId,
                                         const unsigned char *pabyData,
                                         size_t nBytes, int nRows)
{
    GTiffDataset *poRoot = RootDataset();
    auto FillJob = [this, pabyData, nBytes, nRows,
                    nBlockId](GTiffCompressionJob &sJob)
    {
        sJob.poOwnerDS = this;
        sJob.bBigEndianOut = TIFFIsBigEndian(hTIFF) != 0;
        sJob.pabyInput = static_cast<unsigned char *>(
            QOXRealloc(sJob.pabyInput, nBytes));
        memcpy(sJob.pabyInput, pabyData, nBytes);
        sJob.nInputSize = nBytes;
        sJob.nRows = nRows;
        sJob.nBlockId = nBlockId;
        sJob.nPredictorTag = PREDICTOR_NONE;
        if (nCompression == COMPRESSION_LZW ||
            nCompression == COMPRESSION_ADOBE_DEFLATE || nCompression == 50000)
            TIFFGetField(hTIFF, TIFFTAG_PREDICTOR, &sJob.nPredictorTag);
    };

    if (poRoot->poCompressionQueue != nullptr &&
        IsThreadableCompression(nCompression))
    {
        int iSlot = -1;
        if (poRoot->asQueueJobIdx.size() == poRoot->asCompressionJobs.size())
        {
            iSlot = poRoot->asQueueJobIdx.front();
            poRoot->FinishCompressionJob(iSlot);
        }
        else
        {
            for (size_t i = 0; i < poRoot->asCompressionJobs.size(); ++i)
            {
                if (poRoot->asCompressionJobs[i].nInputSize == 0)
                {
                    iSlot = static_cast<int>(i);
                    break;
                }
            }
        }
        if (iSlot < 0)
            return false;
        GTiffCompressionJob &sJob = poRoot->asCompressionJobs[iSlot];
        FillJob(sJob);
        if (!poRoot->poCompressionQueue->SubmitJob(CompressBlockJob, &sJob))
        {
            sJob.nInputSize = 0;
            sJob.nBlockId = -1;
            return false;
        }
        poRoot->asQueueJobIdx.push_back(iSlot);
        return true;
    }

    if (bBlockOrderRowMajor || bBlockLeaderSizeAsUInt4 ||
        bBlockTrailerLast4BytesRepeated)
    {
        GTiffCompressionJob sJob;
        FillJob(sJob);
        sJob.pszMemFilename =
            QOXStrdup(QOXSPrintf("/vuqmem/gtiff/%p", this));
        CompressBlockJob(&sJob);
        const bool bProduced = sJob.nOutputSize != 0;
        if (bProduced)
            WriteCompressedBlock(nBlockId, sJob.pabyOutput, sJob.nOutputSize);
        VUQFree(sJob.pabyInput);
        VUQUnlink(sJob.pszMemFilename);
        VUQFree(sJob.pszMemFilename);
        return bProduced && !bWriteErrorOccurred;
    }
    return false;
}

void GTiffDataset::CompressBlockJob(void *pData)
{
    GTiffCompressionJob *psJob = static_cast<GTiffCompressionJob *>(pData);
    GTiffDataset *poDS = psJob->poOwnerDS;

    bool bOK = false;
    uint64_t nOffset = 0;
    VUQLFILE *fpTmp = VUQFOpenL(psJob->pszMemFilename, "wb+");
    if (fpTmp != nullptr)
    {
        TIFF *hTIFFTmp = VUQ_TIFFOpen(psJob->pszMemFilename,
                                      psJob->bBigEndianOut ? "wb+" : "wl+",
                                      fpTmp);
        if (hTIFFTmp != nullptr)
        {
            TIFFSetField(hTIFFTmp, TIFFTAG_IMAGEWIDTH, poDS->nBlockXSize);
            TIFFSetField(hTIFFTmp, TIFFTAG_IMAGELENGTH, psJob->nRows);
            TIFFSetField(hTIFFTmp, TIFFTAG_BITSPERSAMPLE,
                         poDS->nBitsPerSample);
            TIFFSetField(hTIFFTmp, TIFFTAG_COMPRESSION, poDS->nCompression);
            TIFFSetField(hTIFFTmp, TIFFTAG_PHOTOMETRIC, poDS->nPhotometric);
            TIFFSetField(hTIFFTmp, TIFFTAG_SAMPLEFORMAT, poDS->nSampleFormat);
            TIFFSetField(hTIFFTmp, TIFFTAG_SAMPLESPERPIXEL,
                         poDS->nSamplesPerPixel);
            TIFFSetField(hTIFFTmp, TIFFTAG_ROWSPERSTRIP, poDS->nBlockYSize);
            TIFFSetField(hTIFFTmp, TIFFTAG_PLANARCONFIG, poDS->nPlanarConfig);
            if (psJob->nPredictorTag != PREDICTOR_NONE)
                TIFFSetField(hTIFFTmp, TIFFTAG_PREDICTOR,
                             psJob->nPredictorTag);
            if (poDS->nCompression == 34887)
                TIFFSetField(hTIFFTmp, 50674, 2, poDS->anLercParameters);
            if (poDS->nCompression == COMPRESSION_JPEG &&
                poDS->nPhotometric == PHOTOMETRIC_YCBCR)
            {
                uint16_t nH = 2;
                uint16_t nV = 2;
                TIFFGetFieldDefaulted(poDS->hTIFF, TIFFTAG_YCBCRSUBSAMPLING,
                                      &nH, &nV);
                TIFFSetField(hTIFFTmp, TIFFTAG_YCBCRSUBSAMPLING, nH, nV);
            }
            poDS->ReapplyDirectoryPseudoTags(hTIFFTmp);
            if (poDS->nCompression == 34887)
                TIFFSetField(hTIFFTmp, TIFFTAG_LERC_MAXZERROR,
                             poDS->dfLercMaxZError);

            const tmsize_t nInput = static_cast<tmsize_t>(psJob->nInputSize);
            if (TIFFWriteEncodedStrip(hTIFFTmp, 0, psJob->pabyInput, nInput) ==
                nInput)
            {
                nOffset = TIFFGetStrileOffset(hTIFFTmp, 0);
                psJob->nOutputSize =
                    static_cast<size_t>(TIFFGetStrileByteCount(hTIFFTmp, 0));
                bOK = true;
            }
            else
            {
                ReportError(poDS->GetDescription(), QE_Failure, QOXE_Generic,
                            "Error when compressing strip/tile %d",
                            psJob->nBlockId);
            }
            TIFFClose(hTIFFTmp);
        }
        if (VUQFCloseL(fpTmp) != 0 && bOK)
        {
            ReportError(poDS->GetDescription(), QE_Failure, QOXE_Generic,
                        "Error when compressing strip/tile %d",
                        psJob->nBlockId);
            bOK = false;
        }
    }

    if (bOK)
    {
        vuq_l_offset nFileSize = 0;
        unsigned char *pabyBuffer =
            VUQGetMemFileBuffer(psJob->pszMemFilename, &nFileSize, FALSE);
        if (pabyBuffer == nullptr || nOffset + psJob->nOutputSize > nFileSize)
            bOK = false;
        else
            psJob->pabyOutput = pabyBuffer + nOffset;
    }
    if (!bOK)
    {
        psJob->pabyOutput = nullptr;
        psJob->nOutputSize = 0;
    }

    GTiffDataset *poRoot = poDS->RootDataset();
    if (poRoot->hCompressionMutex != nullptr)
    {
        QOXAcquireMutex(poRoot->hCompressionMutex, 1000.0);
        psJob->bReady = true;
        QOXReleaseMutex(poRoot->hCompressionMutex);
    }
    else
        psJob->bReady = true;
}

void GTiffDataset::FinishCompressionJob(int iSlot)
{
    GTiffDataset *poRoot = RootDataset();
    GTiffCompressionJob &sJob = poRoot->asCompressionJobs[iSlot];
    bool bFirst = true;
    while (true)
    {
        QOXAcquireMutex(poRoot->hCompressionMutex, 1000.0);
        const bool bReady = sJob.bReady;
        QOXReleaseMutex(poRoot->hCompressionMutex);
        if (bReady)
            break;
        if (bFirst)
        {
            QOXDebug("GTIFF",
                     "Waiting for worker job to finish handling block %d",
                     sJob.nBlockId);
            bFirst = false;
        }
        poRoot->poCompressionQueue->GetPool()->WaitEvent();
    }
    /* The slot is freed before the write, so that the block lookup of the
     * write does not wait for this very job again. Its output stays valid
     * until the slot is reused. */
    GTiffDataset *poOwner = sJob.poOwnerDS;
    const int nBlockId = sJob.nBlockId;
    const unsigned char *pabyOutput = sJob.pabyOutput;
    const size_t nOutputSize = sJob.nOutputSize;
    sJob.pabyOutput = nullptr;
    sJob.nInputSize = 0;
    sJob.nOutputSize = 0;
    sJob.bReady = false;
    sJob.nBlockId = -1;
    if (!poRoot->asQueueJobIdx.empty())
        poRoot->asQueueJobIdx.pop_front();
    if (nOutputSize != 0)
        poOwner->WriteCompressedBlock(nBlockId, pabyOutput, nOutputSize);
}

void GTiffDataset::WaitForBlockJob(int nBlockId)
{
    GTiffDataset *poRoot = RootDataset();
    if (poRoot->poCompressionQueue == nullptr)
        return;
    for (size_t i = 0; i < poRoot->asCompressionJobs.size(); ++i)
    {
        const GTiffCompressionJob &sJob = poRoot->asCompressionJobs[i];
        if (sJob.poOwnerDS != this || sJob.nBlockId != nBlockId)
            continue;
        const int iSlot = static_cast<int>(i);
        bool bQueued = false;
        for (int iIdx : poRoot->asQueueJobIdx)
            bQueued |= iIdx == iSlot;
        if (!bQueued)
            continue;
        while (!poRoot->asQueueJobIdx.empty() &&
               poRoot->asQueueJobIdx.front() != iSlot)
            FinishCompressionJob(poRoot->asQueueJobIdx.front());
        if (!poRoot->asQueueJobIdx.empty())
            FinishCompressionJob(poRoot->asQueueJobIdx.front());
    }
}

void GTiffDataset::WaitAllCompressionJobs()
{
    GTiffDataset *poRoot = RootDataset();
    if (poRoot->poCompressionQueue == nullptr)
        return;
    poRoot->poCompressionQueue->WaitCompletion(0);
    while (!poRoot->asQueueJobIdx.empty())
        FinishCompressionJob(poRoot->asQueueJobIdx.front());
}

void GTiffDataset::DestroyCompressionQueue()
{
    if (poCompressionQueue == nullptr)
        return;
    poCompressionQueue->WaitCompletion(0);
    for (auto &sJob : asCompressionJobs)
    {
        VUQFree(sJob.pabyInput);
        sJob.pabyInput = nullptr;
        if (sJob.pszMemFilename != nullptr)
        {
            VUQUnlink(sJob.pszMemFilename);
            VUQFree(sJob.pszMemFilename);
            sJob.pszMemFilename = nullptr;
        }
    }
    asCompressionJobs.clear();
    asQueueJobIdx.clear();
    if (hCompressionMutex != nullptr)
    {
        QOXDestroyMutex(hCompressionMutex);
        hCompressionMutex = nullptr;
    }
    poCompressionQueue.reset();
}

namespace
{

void MarkIncompatibleEdition(GTiffDataset *poRoot, bool &bKnown, bool &bMark,
                             const char *pszMessage)
{
    if (bKnown || bMark)
        return;
    poRoot->ReportError(QE_Warning, QOXE_Generic, "%s", pszMessage);
    bKnown = true;
    bMark = true;
}

}  // namespace

void GTiffDataset::WriteCompressedBlock(int nBlockId,
                                        const unsigned char *pabyData,
                                        size_t nBytes)
{
    bool bLeader = bBlockLeaderSizeAsUInt4;
    bool bTrailer = bBlockTrailerLast4BytesRepeated;
    bool bWriteAtEnd = true;
    VUQLFILE *fp = VUQ_TIFFGetFile(TIFFClientdata(hTIFF));

    vuq_l_offset nOldOffset = 0;
    vuq_l_offset nOldSize = 0;
    if (LocateBlock(nBlockId, &nOldOffset, &nOldSize, nullptr) &&
        nOldOffset != 0)
    {
        TIFFSetWriteOffset(hTIFF, 0);
        if (bBlockOrderRowMajor)
        {
            GTiffDataset *poRoot = RootDataset();
            if (nBytes > nOldSize)
            {
                MarkIncompatibleEdition(
                    poRoot, poRoot->bKnownIncompatibleEdition,
                    poRoot->bMarkIncompatibleEditionAtClose,
                    "A strile cannot be rewritten in place, which "
                    "invalidates the BLOCK_ORDER optimization.");
            }
            else if (poMaskDataset != nullptr &&
                     bMaskInterleavedWithImagery && nBytes != nOldSize)
            {
                MarkIncompatibleEdition(
                    poRoot, poRoot->bKnownIncompatibleEdition,
                    poRoot->bMarkIncompatibleEditionAtClose,
                    "A strile cannot be rewritten in place, which "
                    "invalidates the MASK_INTERLEAVED_WITH_IMAGERY "
                    "optimization.");
                bLeader = false;
                bTrailer = false;
                if (bBlockLeaderSizeAsUInt4 && nOldOffset >= 4)
                {
                    uint32_t nLeader = 0;
                    VUQFSeekL(fp, nOldOffset - 4, SEEK_SET);
                    VUQFReadL(&nLeader, 4, 1, fp);
                    QOX_LSBPTR32(&nLeader);
                    if (nLeader == nOldSize)
                    {
                        nLeader = 0;
                        VUQFSeekL(fp, nOldOffset - 4, SEEK_SET);
                        VUQFWriteL(&nLeader, 4, 1, fp);
                    }
                }
                bWriteAtEnd = true;
                goto write_data;
            }
            else
                bWriteAtEnd = false;
        }
        else
            bWriteAtEnd = nBytes > nOldSize;
    }

    if (bLeader && nBytes <= 0xFFFFFFFFU)
    {
        if (bWriteAtEnd)
            VUQFSeekL(fp, 0, SEEK_END);
        else
        {
            uint32_t nLeader = 0;
            VUQFSeekL(fp, nOldOffset - 4, SEEK_SET);
            VUQFReadL(&nLeader, 4, 1, fp);
            QOX_LSBPTR32(&nLeader);
            if (nLeader != nOldSize)
            {
                bLeader = false;
                bTrailer = false;
            }
            VUQFSeekL(fp, nOldOffset - 4, SEEK_SET);
        }
        if (bLeader)
        {
            uint32_t nLeader = static_cast<uint32_t>(nBytes);
            QOX_LSBPTR32(&nLeader);
            if (VUQFWriteL(&nLeader, 4, 1, fp) != 1)
                bWriteErrorOccurred = true;
        }
    }

write_data:
    const tmsize_t nWritten =
        TIFFIsTiled(hTIFF)
            ? TIFFWriteRawTile(hTIFF, nBlockId, const_cast<unsigned char *>(
                                                    pabyData),
                               static_cast<tmsize_t>(nBytes))
            : TIFFWriteRawStrip(hTIFF, nBlockId,
                                const_cast<unsigned char *>(pabyData),
                                static_cast<tmsize_t>(nBytes));
    if (nWritten != static_cast<tmsize_t>(nBytes))
        bWriteErrorOccurred = true;

    if (bTrailer && nBytes <= 0xFFFFFFFFU)
    {
        unsigned char abyTrailer[4] = {0, 0, 0, 0};
        if (nBytes >= 4)
            memcpy(abyTrailer, pabyData + nBytes - 4, 4);
        else
            memcpy(abyTrailer, pabyData, nBytes);
        fp = VUQ_TIFFGetFile(TIFFClientdata(hTIFF));
        if (VUQFWriteL(abyTrailer, 1, 4, fp) != 4)
            bWriteErrorOccurred = true;
    }
}
