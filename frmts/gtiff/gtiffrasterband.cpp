/*
 * gtiffrasterband.cpp: block reading of every GeoTIFF band class.
 */
#include "gtiff_p.h"
#include "vuqtiff.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_float.h"
#include "qox_string.h"

#include <cmath>
#include <cstring>

/************************************************************************/
/*                      Dataset-level block access                      */
/************************************************************************/

bool GTiffDataset::LocateBlock(int nBlockId, vuq_l_offset *pnOffset,
                               vuq_l_offset *pnSize, bool *pbErrOccurred)
{
    if (pbErrOccurred)
        *pbErrOccurred = false;

    std::pair<vuq_l_offset, vuq_l_offset> oPair;
    if (oStrileOffsetSizeCache.Get(nBlockId, oPair))
    {
        if (pnOffset)
            *pnOffset = oPair.first;
        if (pnSize)
            *pnSize = oPair.second;
        return oPair.first != 0;
    }

    if (eAccess == VA_Update)
        WaitForBlockJob(nBlockId);
    if (eAccess == VA_Update || bStreamingInput)
    {
        const bool bTiled = TIFFIsTiled(hTIFF) != 0;
        toff_t *panByteCounts = nullptr;
        toff_t *panOffsets = nullptr;
        const bool bOK =
            TIFFGetField(hTIFF,
                         bTiled ? TIFFTAG_TILEBYTECOUNTS
                                : TIFFTAG_STRIPBYTECOUNTS,
                         &panByteCounts) &&
            (pnOffset == nullptr ||
             TIFFGetField(hTIFF,
                          bTiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS,
                          &panOffsets));
        if (!bOK || panByteCounts == nullptr ||
            (pnOffset != nullptr && panOffsets == nullptr) ||
            nBlockId >= static_cast<int>(bTiled ? TIFFNumberOfTiles(hTIFF)
                                                : TIFFNumberOfStrips(hTIFF)))
        {
            if (pbErrOccurred)
                *pbErrOccurred = true;
            return false;
        }
        if (pnSize)
            *pnSize = panByteCounts[nBlockId];
        if (pnOffset)
            *pnOffset = panOffsets[nBlockId];
        return panByteCounts[nBlockId] != 0;
    }

    int nErrOccurred = 0;
    const uint64_t nByteCount =
        TIFFGetStrileByteCountWithErr(hTIFF, nBlockId, &nErrOccurred);
    if (nErrOccurred && pbErrOccurred)
        *pbErrOccurred = true;
    if (pnSize)
        *pnSize = nByteCount;
    if (pnOffset)
    {
        *pnOffset = TIFFGetStrileOffsetWithErr(hTIFF, nBlockId, &nErrOccurred);
        if (nErrOccurred && pbErrOccurred)
            *pbErrOccurred = true;
    }
    return nByteCount != 0;
}

namespace
{
/* Resets the message counter of the decoding thread on every exit. */
struct LibtiffErrorCounterScope
{
    LibtiffErrorCounterScope()
    {
        GTiffGetThreadLocalLibtiffError() = 1;
    }
    ~LibtiffErrorCounterScope()
    {
        GTiffGetThreadLocalLibtiffError() = 0;
    }
    LibtiffErrorCounterScope(const LibtiffErrorCounterScope &) = delete;
    LibtiffErrorCounterScope &
    operator=(const LibtiffErrorCounterScope &) = delete;
};
}  // namespace

bool GTiffDataset::DecodeStrile(int nBlockId, void *pImage,
                                int nRequestedBytes)
{
    std::pair<vuq_l_offset, vuq_l_offset> oPair;
    if (oStrileOffsetSizeCache.Get(nBlockId, oPair))
    {
        TIFF *hTIFFToUse =
            poMaskedImageryDataset != nullptr && bMaskInterleavedWithImagery
                ? poMaskedImageryDataset->hTIFF
                : hTIFF;
        void *pInput = VUQ_TIFFFindPrefetchedRange(
            TIFFClientdata(hTIFFToUse), oPair.first,
            static_cast<size_t>(oPair.second));
        if (pInput != nullptr &&
            TIFFReadFromUserBuffer(hTIFF, nBlockId, pInput,
                                   static_cast<size_t>(oPair.second), pImage,
                                   nRequestedBytes))
            return true;
    }

    (poBaseDataset != nullptr ? poBaseDataset : this)->bHasUsedReadEncodedAPI =
        true;

    tmsize_t nRet;
    {
        LibtiffErrorCounterScope oScope;
        nRet = TIFFIsTiled(hTIFF)
                   ? TIFFReadEncodedTile(hTIFF, nBlockId, pImage,
                                         nRequestedBytes)
                   : TIFFReadEncodedStrip(hTIFF, nBlockId, pImage,
                                          nRequestedBytes);
    }
    if (nRet == -1 && !bIgnoreReadErrors)
    {
        ReportError(QE_Failure, QOXE_Generic, "%s",
                    TIFFIsTiled(hTIFF) ? "TIFFReadEncodedTile() failed."
                                       : "TIFFReadEncodedStrip() failed.");
        return false;
    }
    return true;
}

QOXErr GTiffDataset::LoadBlockBuffer(int nBlockId, bool bReadFromDisk)
{
    if (nLoadedBlockId == nBlockId && pabyBlockBuffer != nullptr)
        return QE_None;

    if (nLoadedBlockId != -1 && bBlockBufferDirty)
    {
        if (WriteBackBlockBuffer() != QE_None)
            return QE_Failure;
    }

    const bool bTiled = TIFFIsTiled(hTIFF) != 0;
    const tmsize_t nBlockBufSize =
        bTiled ? TIFFTileSize(hTIFF) : TIFFStripSize(hTIFF);
    if (nBlockBufSize <= 0 || nBlockBufSize > INT_MAX)
    {
        ReportError(QE_Failure, QOXE_Generic,
                    "Bogus block size; unable to allocate a buffer.");
        return QE_Failure;
    }
    if (pabyBlockBuffer == nullptr)
    {
        pabyBlockBuffer = static_cast<unsigned char *>(
            VUQCalloc(1, static_cast<size_t>(nBlockBufSize)));
        if (pabyBlockBuffer == nullptr)
        {
            ReportError(QE_Failure, QOXE_NoMemory,
                        "Cannot allocate %lld bytes.",
                        static_cast<long long>(nBlockBufSize));
            return QE_Failure;
        }
    }
    if (nLoadedBlockId == nBlockId)
        return QE_None;

    if (!bReadFromDisk)
    {
        nLoadedBlockId = nBlockId;
        return QE_None;
    }
    if (nBlockId == 0 && bDontReloadFirstBlock)
    {
        bDontReloadFirstBlock = false;
        memset(pabyBlockBuffer, 0, static_cast<size_t>(nBlockBufSize));
        nLoadedBlockId = 0;
        return QE_None;
    }

    int nBlockReqSize = static_cast<int>(nBlockBufSize);
    const int nBlockYOff = (nBlockId % nBlocksPerBand) /
                           ((nRasterXSize + nBlockXSize - 1) / nBlockXSize);
    if (nRasterYSize - nBlockYSize <
        static_cast<int64_t>(nBlockYOff) * nBlockYSize)
    {
        memset(pabyBlockBuffer, 0, static_cast<size_t>(nBlockBufSize));
        if (!(bTiled && nCompression == 50001))
        {
            nBlockReqSize = static_cast<int>(
                (nBlockBufSize / nBlockYSize) *
                (nBlockYSize -
                 static_cast<int>(
                     (static_cast<int64_t>(nBlockYOff + 1) * nBlockYSize) %
                     nRasterYSize)));
        }
    }

    bool bErrOccurred = false;
    if (!LocateBlock(nBlockId, nullptr, nullptr, &bErrOccurred))
    {
        memset(pabyBlockBuffer, 0, static_cast<size_t>(nBlockBufSize));
        nLoadedBlockId = nBlockId;
        return bErrOccurred ? QE_Failure : QE_None;
    }

    if (!DecodeStrile(nBlockId, pabyBlockBuffer, nBlockReqSize))
    {
        memset(pabyBlockBuffer, 0, static_cast<size_t>(nBlockBufSize));
        nLoadedBlockId = -1;
        bBlockBufferDirty = false;
        return QE_Failure;
    }
    nLoadedBlockId = nBlockId;
    bBlockBufferDirty = false;
    return QE_None;
}

/************************************************************************/
/*                          GTiffRasterBand                             */
/************************************************************************/

int GTiffRasterBand::ComputeBlockId(int nBlockXOff, int nBlockYOff) const
{
    /* From the sizes: nBlocksPerRow is only set once the block cache of
     * the band is made. */
    const int nBlocksPerRowLocal =
        (nRasterXSize + nBlockXSize - 1) / nBlockXSize;
    int nBlockId = nBlockXOff + nBlockYOff * nBlocksPerRowLocal;
    if (poGDS->nPlanarConfig == PLANARCONFIG_SEPARATE)
        nBlockId += (nBand - 1) * poGDS->nBlocksPerBand;
    return nBlockId;
}

void GTiffRasterBand::FillBlockWithNoData(void *pImage)
{
    poGDS->EnsureGeorefLoaded();
    const size_t nSamples =
        static_cast<size_t>(nBlockXSize) * static_cast<size_t>(nBlockYSize);
    const int nDTSize = std::max(1, VOXAGetDataTypeSizeBytes(eDataType));
    if (eDataType == VDT_Int64 || eDataType == VDT_UInt64)
    {
        // 64-bit nodata values may not survive a trip through a double.
        int bSuccess = FALSE;
        uint64_t nNoData = 0;
        if (eDataType == VDT_Int64)
        {
            const int64_t nSigned = GetNoDataValueAsInt64(&bSuccess);
            memcpy(&nNoData, &nSigned, sizeof(nNoData));
        }
        else
            nNoData = GetNoDataValueAsUInt64(&bSuccess);
        if (bSuccess)
            VOXACopyWords64(&nNoData, VDT_UInt64, 0, pImage, VDT_UInt64, 8,
                            static_cast<VIntBig>(nSamples));
        else
            memset(pImage, 0, nSamples * 8);
        return;
    }

    bool bFound = false;
    double dfNoData = 0;
    if (bNoDataSet)
    {
        bFound = true;
        dfNoData = dfNoDataValue;
    }
    else if (poGDS->bNoDataSet)
    {
        bFound = true;
        dfNoData = poGDS->dfNoDataValue;
    }
    else if (bNoDataSetAsInt64 || poGDS->bNoDataSetAsInt64)
    {
        bFound = true;
        dfNoData = static_cast<double>(bNoDataSetAsInt64
                                           ? nNoDataValueInt64
                                           : poGDS->nNoDataValueInt64);
    }
    else if (bNoDataSetAsUInt64 || poGDS->bNoDataSetAsUInt64)
    {
        bFound = true;
        dfNoData = static_cast<double>(bNoDataSetAsUInt64
                                           ? nNoDataValueUInt64
                                           : poGDS->nNoDataValueUInt64);
    }
    if (!bFound)
    {
        memset(pImage, 0, nSamples * static_cast<size_t>(nDTSize));
        return;
    }
    if (eDataType == VDT_Byte && poGDS->nSampleFormat == SAMPLEFORMAT_INT &&
        dfNoData >= -128 && dfNoData <= -1 &&
        dfNoData == static_cast<int>(dfNoData))
        dfNoData += 256;
    VOXACopyWords64(&dfNoData, VDT_Float64, 0, pImage, eDataType, nDTSize,
                    static_cast<VIntBig>(nSamples));
}

QOXErr GTiffRasterBand::IReadBlock(int nBlockXOff, int nBlockYOff,
                                   void *pImage)
{
    poGDS->Crystalize();
    if (!poGDS->SelectDirectory())
        return QE_Failure;

    TIFF *hTIFF = poGDS->hTIFF;
    const bool bTiled = TIFFIsTiled(hTIFF) != 0;
    const tmsize_t nBlockBufSize =
        bTiled ? TIFFTileSize(hTIFF) : TIFFStripSize(hTIFF);
    if (nBlockBufSize <= 0 || nBlockBufSize > INT_MAX)
    {
        ReportError(QE_Failure, QOXE_Generic,
                    "Bogus block size; unable to allocate a buffer.");
        return QE_Failure;
    }
    const int nBlockId = ComputeBlockId(nBlockXOff, nBlockYOff);

    int nBlockReqSize = static_cast<int>(nBlockBufSize);
    if (nRasterYSize - nBlockYSize <
        static_cast<int64_t>(nBlockYOff) * nBlockYSize)
    {
        nBlockReqSize = static_cast<int>(
            (nBlockBufSize / nBlockYSize) *
            (nBlockYSize -
             static_cast<int>(
                 (static_cast<int64_t>(nBlockYOff + 1) * nBlockYSize) %
                 nRasterYSize)));
    }

    vuq_l_offset nOffset = 0;
    if (nBlockId != poGDS->nLoadedBlockId)
    {
        bool bErrOccurred = false;
        if (!poGDS->LocateBlock(nBlockId, &nOffset, nullptr, &bErrOccurred))
        {
            FillBlockWithNoData(pImage);
            return bErrOccurred ? QE_Failure : QE_None;
        }
    }

    const bool bInterleaved =
        poGDS->nBands > 1 && poGDS->nPlanarConfig == PLANARCONFIG_CONTIG;
    if (poGDS->bStreamingInput &&
        !(bInterleaved && nBlockId == poGDS->nLoadedBlockId))
    {
        const vuq_l_offset nCurPos = VUQFTellL(poGDS->fpFile);
        if (nOffset < nCurPos)
        {
            ReportError(QE_Failure, QOXE_Unsupported,
                        "Trying to load block %d at offset %llu whereas "
                        "current pos is %llu (backward read not supported)",
                        nBlockId, static_cast<unsigned long long>(nOffset),
                        static_cast<unsigned long long>(nCurPos));
            return QE_Failure;
        }
    }

    const int nDTSize = VOXAGetDataTypeSizeBytes(eDataType);
    const size_t nBlockPixels =
        static_cast<size_t>(nBlockXSize) * static_cast<size_t>(nBlockYSize);

    if (bInterleaved)
    {
        if (poGDS->LoadBlockBuffer(nBlockId) != QE_None)
        {
            memset(pImage, 0, nBlockPixels * static_cast<size_t>(nDTSize));
            return QE_Failure;
        }
        const int nWordBytes = poGDS->nBitsPerSample / 8;
        VOXACopyWords64(poGDS->pabyBlockBuffer + (nBand - 1) * nWordBytes,
                        eDataType, nWordBytes * poGDS->nBands, pImage,
                        eDataType, nDTSize,
                        static_cast<VIntBig>(nBlockPixels));
        const QOXErr eErr = CacheOtherBandsBlock(nBlockXOff, nBlockYOff);
        PrefetchInterleavedMaskBlock(nBlockXOff, nBlockYOff);
        return eErr;
    }

    if (nBlockReqSize < nBlockBufSize)
        memset(pImage, 0, static_cast<size_t>(nBlockBufSize));
    if (!poGDS->DecodeStrile(nBlockId, pImage, nBlockReqSize))
    {
        memset(pImage, 0, static_cast<size_t>(nBlockBufSize));
        return QE_Failure;
    }
    PrefetchInterleavedMaskBlock(nBlockXOff, nBlockYOff);
    return QE_None;
}

/* The mask block of an interleaved layout sits right after its imagery
 * block, so a prefetch that fetched the one fetched the other: decode the
 * mask now, while its bytes are still in memory, instead of reading them
 * again from the file later. */
void GTiffRasterBand::PrefetchInterleavedMaskBlock(int nBlockXOff,
                                                   int nBlockYOff)
{
    GTiffDataset *poMaskDS = poGDS->poMaskDataset;
    if (!poGDS->bMaskInterleavedWithImagery || poMaskDS == nullptr ||
        poGDS->hTIFF == nullptr ||
        !VUQ_TIFFHasPrefetchedRanges(TIFFClientdata(poGDS->hTIFF)))
        return;
    VOXARasterBand *poFirst = poGDS->GetRasterBand(1);
    if (poFirst == nullptr || poFirst->GetMaskBand() == nullptr ||
        poMaskDS->GetRasterCount() < 1)
        return;
    const int nBlocksPerRowLocal =
        (nRasterXSize + nBlockXSize - 1) / nBlockXSize;
    const int nMaskBlockId = nBlockXOff + nBlockYOff * nBlocksPerRowLocal;
    std::pair<vuq_l_offset, vuq_l_offset> oPair;
    if (!poMaskDS->oStrileOffsetSizeCache.Get(nMaskBlockId, oPair))
        return;
    VOXARasterBlock *poBlock =
        poMaskDS->GetRasterBand(1)->GetLockedBlockRef(nBlockXOff, nBlockYOff);
    if (poBlock != nullptr)
        poBlock->DropLock();
}

QOXErr GTiffRasterBand::CacheOtherBandsBlock(int nBlockXOff, int nBlockYOff)
{
    if (poGDS->nBands == 1 || poGDS->nBands >= 128 ||
        poGDS->bNoOtherBandCaching)
        return QE_None;
    const int64_t nBlockBytes = static_cast<int64_t>(nBlockXSize) *
                                nBlockYSize *
                                VOXAGetDataTypeSizeBytes(eDataType);
    if (nBlockBytes >= VOXAGetCacheMax64() / poGDS->nBands)
        return QE_None;

    poGDS->bNoOtherBandCaching = true;
    QOXErr eErr = QE_None;
    for (int iOther = 1; iOther <= poGDS->nBands; ++iOther)
    {
        if (iOther == nBand)
            continue;
        VOXARasterBlock *poBlock =
            poGDS->GetRasterBand(iOther)->GetLockedBlockRef(nBlockXOff,
                                                            nBlockYOff);
        if (poBlock == nullptr)
        {
            eErr = QE_Failure;
            break;
        }
        poBlock->DropLock();
    }
    poGDS->bNoOtherBandCaching = false;
    return eErr;
}

/************************************************************************/
/*                          GTiffOddBitsBand                            */
/************************************************************************/

QOXErr GTiffOddBitsBand::IReadBlock(int nBlockXOff, int nBlockYOff,
                                    void *pImage)
{
    poGDS->Crystalize();
    if (!poGDS->SelectDirectory())
        return QE_Failure;
    const int nBlockId = ComputeBlockId(nBlockXOff, nBlockYOff);

    if (nBlockId != poGDS->nLoadedBlockId)
    {
        bool bErrOccurred = false;
        if (!poGDS->LocateBlock(nBlockId, nullptr, nullptr, &bErrOccurred))
        {
            FillBlockWithNoData(pImage);
            return bErrOccurred ? QE_Failure : QE_None;
        }
    }

    const QOXErr eErr = poGDS->LoadBlockBuffer(nBlockId);
    if (eErr != QE_None)
        return eErr;

    const unsigned char *pabyBlock = poGDS->pabyBlockBuffer;
    const int nBits = poGDS->nBitsPerSample;
    const bool bContig = poGDS->nPlanarConfig == PLANARCONFIG_CONTIG;
    const int nBandsPerBlock = bContig ? poGDS->nBands : 1;
    const int nBandOffset = bContig ? nBand - 1 : 0;

    if (nBits == 1 && nBandsPerBlock == 1)
    {
        const int nLineStride = (nBlockXSize + 7) / 8;
        const unsigned char nSet = poGDS->bPromoteMaskTo8Bits ? 255 : 1;
        unsigned char *pabyOut = static_cast<unsigned char *>(pImage);
        for (int iY = 0; iY < nBlockYSize; ++iY)
        {
            const unsigned char *pabyLine =
                pabyBlock + static_cast<size_t>(iY) * nLineStride;
            for (int iX = 0; iX < nBlockXSize; ++iX)
            {
                pabyOut[static_cast<size_t>(iY) * nBlockXSize + iX] =
                    (pabyLine[iX >> 3] & (0x80 >> (iX & 7))) ? nSet : 0;
            }
        }
    }
    else if (eDataType == VDT_Float32)
    {
        const int nWordBytes = nBits / 8;
        const int nStride = nWordBytes * nBandsPerBlock;
        const unsigned char *pabySrc = pabyBlock + nBandOffset * nWordBytes;
        uint32_t *panOut = static_cast<uint32_t *>(pImage);
        const size_t nPixels = static_cast<size_t>(nBlockXSize) * nBlockYSize;
        const bool bLittle = !TIFFIsBigEndian(poGDS->hTIFF);
        (void)bLittle; /* libtiff hands decoded samples in native order */
        for (size_t i = 0; i < nPixels; ++i, pabySrc += nStride)
        {
            if (nBits == 16)
            {
                uint16_t nHalf;
                memcpy(&nHalf, pabySrc, 2);
                panOut[i] = QOXHalfToFloat(nHalf);
            }
            else
            {
                const uint32_t nTriple =
                    static_cast<uint32_t>(pabySrc[0]) |
                    (static_cast<uint32_t>(pabySrc[1]) << 8) |
                    (static_cast<uint32_t>(pabySrc[2]) << 16);
                panOut[i] = QOXTripleToFloat(nTriple);
            }
        }
    }
    else if (nBits == 24 && eDataType == VDT_UInt32)
    {
        const int nStride = 3 * nBandsPerBlock;
        const size_t nLineStride = static_cast<size_t>(nBlockXSize) * nStride;
        uint32_t *panOut = static_cast<uint32_t *>(pImage);
        for (int iY = 0; iY < nBlockYSize; ++iY)
        {
            const unsigned char *pabySrc =
                pabyBlock + iY * nLineStride + 3 * nBandOffset;
            for (int iX = 0; iX < nBlockXSize; ++iX, pabySrc += nStride)
            {
                panOut[static_cast<size_t>(iY) * nBlockXSize + iX] =
                    (static_cast<uint32_t>(pabySrc[0]) << 16) |
                    (static_cast<uint32_t>(pabySrc[1]) << 8) |
                    static_cast<uint32_t>(pabySrc[2]);
            }
        }
    }
    else
    {
        /* Generic bit unpacking, most significant bit first; rows start on
         * byte boundaries. 12-bit samples take this road too. */
        const int64_t nBitStride = static_cast<int64_t>(nBits) * nBandsPerBlock;
        const int64_t nLineBits =
            ((nBitStride * nBlockXSize + 7) / 8) * 8;
        for (int iY = 0; iY < nBlockYSize; ++iY)
        {
            int64_t nBitOffset =
                iY * nLineBits + static_cast<int64_t>(nBits) * nBandOffset;
            for (int iX = 0; iX < nBlockXSize; ++iX, nBitOffset += nBitStride)
            {
                uint32_t nValue = 0;
                for (int iBit = 0; iBit < nBits; ++iBit)
                {
                    const int64_t nPos = nBitOffset + iBit;
                    nValue = (nValue << 1) |
                             ((pabyBlock[nPos >> 3] & (0x80 >> (nPos & 7)))
                                  ? 1U
                                  : 0U);
                }
                const size_t iOut = static_cast<size_t>(iY) * nBlockXSize + iX;
                if (eDataType == VDT_Byte)
                    static_cast<uint8_t *>(pImage)[iOut] =
                        static_cast<uint8_t>(nValue);
                else if (eDataType == VDT_UInt16)
                    static_cast<uint16_t *>(pImage)[iOut] =
                        static_cast<uint16_t>(nValue);
                else
                    static_cast<uint32_t *>(pImage)[iOut] = nValue;
            }
        }
    }
    PrefetchInterleavedMaskBlock(nBlockXOff, nBlockYOff);
    return QE_None;
}

/************************************************************************/
/*                            GTiffRGBABand                             */
/************************************************************************/

QOXErr GTiffRGBABand::IReadBlock(int nBlockXOff, int nBlockYOff, void *pImage)
{
    poGDS->Crystalize();
    if (!poGDS->SelectDirectory())
        return QE_Failure;
    TIFF *hTIFF = poGDS->hTIFF;
    const int nBlockId = nBlockXOff + nBlockYOff * nBlocksPerRow;

    if (poGDS->nPlanarConfig == PLANARCONFIG_SEPARATE)
    {
        for (int i = 0; i < poGDS->nSamplesPerPixel; ++i)
        {
            if (!poGDS->LocateBlock(nBlockId + i * poGDS->nBlocksPerBand,
                                    nullptr, nullptr, nullptr))
                return QE_Failure;
        }
    }
    else if (!poGDS->LocateBlock(nBlockId, nullptr, nullptr, nullptr))
        return QE_Failure;

    const size_t nBufSize =
        4 * static_cast<size_t>(nBlockXSize) * static_cast<size_t>(nBlockYSize);
    if (poGDS->pabyBlockBuffer == nullptr)
    {
        poGDS->pabyBlockBuffer =
            static_cast<unsigned char *>(VUQCalloc(1, nBufSize));
        if (poGDS->pabyBlockBuffer == nullptr)
            return QE_Failure;
    }

    QOXErr eErr = QE_None;
    if (poGDS->nLoadedBlockId != nBlockId)
    {
        int nOK;
        if (TIFFIsTiled(hTIFF))
        {
            nOK = TIFFReadRGBATileExt(
                hTIFF, static_cast<uint32_t>(nBlockXOff * nBlockXSize),
                static_cast<uint32_t>(nBlockYOff * nBlockYSize),
                reinterpret_cast<uint32_t *>(poGDS->pabyBlockBuffer),
                !poGDS->bIgnoreReadErrors);
        }
        else
        {
            nOK = TIFFReadRGBAStripExt(
                hTIFF, static_cast<uint32_t>(nBlockId * nBlockYSize),
                reinterpret_cast<uint32_t *>(poGDS->pabyBlockBuffer),
                !poGDS->bIgnoreReadErrors);
        }
        if (nOK == 0 && !poGDS->bIgnoreReadErrors)
        {
            ReportError(QE_Failure, QOXE_Generic, "%s",
                        TIFFIsTiled(hTIFF) ? "TIFFReadRGBATile() failed."
                                           : "TIFFReadRGBAStrip() failed.");
            memset(poGDS->pabyBlockBuffer, 0, nBufSize);
            eErr = QE_Failure;
        }
        poGDS->nLoadedBlockId = nBlockId;
    }

    int nThisBlockYSize = nBlockYSize;
    if (!TIFFIsTiled(hTIFF) && nBlockYOff * nBlockYSize > nRasterYSize - nBlockYSize)
        nThisBlockYSize = nRasterYSize - nBlockYOff * nBlockYSize;

    /* The RGBA buffer comes bottom-up. */
    for (int iDestLine = 0; iDestLine < nThisBlockYSize; ++iDestLine)
    {
        const size_t nSrcOffset =
            static_cast<size_t>(nThisBlockYSize - iDestLine - 1) *
            nBlockXSize * 4;
        VOXACopyWords64(poGDS->pabyBlockBuffer + nBand - 1 + nSrcOffset,
                        VDT_Byte, 4,
                        static_cast<unsigned char *>(pImage) +
                            static_cast<size_t>(iDestLine) * nBlockXSize,
                        VDT_Byte, 1, nBlockXSize);
    }
    if (eErr != QE_None)
        return eErr;
    return CacheOtherBandsBlock(nBlockXOff, nBlockYOff);
}

/************************************************************************/
/*                           GTiffSplitBand                             */
/************************************************************************/

QOXErr GTiffSplitBand::IReadBlock(int /* nBlockXOff */, int nBlockYOff,
                                  void *pImage)
{
    poGDS->Crystalize();
    if (!poGDS->SelectDirectory())
        return QE_Failure;
    TIFF *hTIFF = poGDS->hTIFF;
    const bool bContigMulti =
        poGDS->nPlanarConfig == PLANARCONFIG_CONTIG && poGDS->nBands > 1;

    if (!(bContigMulti && nBlockYOff == poGDS->nLoadedBlockId &&
          poGDS->pabyBlockBuffer != nullptr))
    {
        if (bContigMulti && poGDS->pabyBlockBuffer == nullptr)
        {
            const tmsize_t nLineSize = TIFFScanlineSize(hTIFF);
            if (nLineSize <= 0)
                return QE_Failure;
            poGDS->pabyBlockBuffer = static_cast<unsigned char *>(
                VUQCalloc(1, static_cast<size_t>(nLineSize)));
            if (poGDS->pabyBlockBuffer == nullptr)
                return QE_Failure;
        }
        if (poGDS->nLoadedBlockId >= nBlockYOff)
            poGDS->nLoadedBlockId = -1;
        if (poGDS->nPlanarConfig == PLANARCONFIG_SEPARATE &&
            poGDS->nBands > 1)
        {
            if (poGDS->nLastBandRead != nBand)
                poGDS->nLoadedBlockId = -1;
            poGDS->nLastBandRead = nBand;
        }
        while (poGDS->nLoadedBlockId < nBlockYOff)
        {
            ++poGDS->nLoadedBlockId;
            if (TIFFReadScanline(
                    hTIFF,
                    poGDS->pabyBlockBuffer ? poGDS->pabyBlockBuffer : pImage,
                    static_cast<uint32_t>(poGDS->nLoadedBlockId),
                    static_cast<uint16_t>(
                        poGDS->nPlanarConfig == PLANARCONFIG_SEPARATE
                            ? nBand - 1
                            : 0)) == -1 &&
                !poGDS->bIgnoreReadErrors)
            {
                ReportError(QE_Failure, QOXE_Generic,
                            "TIFFReadScanline() failed.");
                poGDS->nLoadedBlockId = -1;
                return QE_Failure;
            }
        }
    }

    if (bContigMulti)
    {
        const unsigned char *pabySrc = poGDS->pabyBlockBuffer + nBand - 1;
        unsigned char *pabyDst = static_cast<unsigned char *>(pImage);
        for (int i = 0; i < nBlockXSize; ++i)
            pabyDst[i] = pabySrc[static_cast<size_t>(i) * poGDS->nBands];
    }
    return QE_None;
}

/************************************************************************/
/*                        GTiffSplitBitmapBand                          */
/************************************************************************/

QOXErr GTiffSplitBitmapBand::IReadBlock(int /* nBlockXOff */, int nBlockYOff,
                                        void *pImage)
{
    poGDS->Crystalize();
    if (!poGDS->SelectDirectory())
        return QE_Failure;
    if (nLastValidLine >= 0 && nBlockYOff > nLastValidLine)
        return QE_Failure;
    TIFF *hTIFF = poGDS->hTIFF;
    if (poGDS->pabyBlockBuffer == nullptr)
    {
        const tmsize_t nLineSize = TIFFScanlineSize(hTIFF);
        if (nLineSize <= 0)
            return QE_Failure;
        poGDS->pabyBlockBuffer = static_cast<unsigned char *>(
            VUQCalloc(1, static_cast<size_t>(nLineSize)));
        if (poGDS->pabyBlockBuffer == nullptr)
            return QE_Failure;
    }
    if (poGDS->nLoadedBlockId >= nBlockYOff)
        poGDS->nLoadedBlockId = -1;

    GTiffGetThreadLocalLibtiffError() = 1;
    while (poGDS->nLoadedBlockId < nBlockYOff)
    {
        ++poGDS->nLoadedBlockId;
        std::vector<QOXErrorHandlerAccumulatorStruct> aoErrors;
        QOXInstallErrorHandlerAccumulator(aoErrors);
        int nRet = TIFFReadScanline(
            hTIFF, poGDS->pabyBlockBuffer,
            static_cast<uint32_t>(poGDS->nLoadedBlockId), 0);
        QOXUninstallErrorHandlerAccumulator();
        for (const auto &oError : aoErrors)
        {
            ReportError(oError.type, oError.no, "%s", oError.msg.c_str());
            if (!poGDS->bIgnoreReadErrors &&
                oError.msg.find("Premature EOF") != std::string::npos)
            {
                nLastValidLine = nBlockYOff;
                nRet = -1;
            }
        }
        if (nRet == -1 && !poGDS->bIgnoreReadErrors)
        {
            ReportError(QE_Failure, QOXE_Generic,
                        "TIFFReadScanline() failed.");
            poGDS->nLoadedBlockId = -1;
            GTiffGetThreadLocalLibtiffError() = 0;
            return QE_Failure;
        }
    }
    GTiffGetThreadLocalLibtiffError() = 0;

    unsigned char *pabyDst = static_cast<unsigned char *>(pImage);
    for (int i = 0; i < nBlockXSize; ++i)
    {
        pabyDst[i] =
            (poGDS->pabyBlockBuffer[i >> 3] & (0x80 >> (i & 7))) ? 1 : 0;
    }
    return QE_None;
}
