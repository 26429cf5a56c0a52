/*
 * gtiffprefetch.cpp: the compressed blocks of a window fetched with one
 * multi-range request before they are decoded, for storage where that is
 * cheaper than one request per block. Files in the cloud-optimised layout
 * are located from their strile offsets alone, and the size leaders and
 * trailers found in the fetched bytes are checked on the way.
 */
#include "gtiff_p.h"
#include "vuqtiff.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

/* The last 4 bytes of the block's data repeated right after it; a block
 * shorter than 4 bytes is compared padded with zeros. */
bool TrailerMatches(const unsigned char *pabyData, vuq_l_offset nCount)
{
    if (nCount >= 4)
        return memcmp(pabyData + nCount - 4, pabyData + nCount, 4) == 0;
    unsigned char abyPadded[4] = {0, 0, 0, 0};
    memcpy(abyPadded, pabyData, static_cast<size_t>(nCount));
    return memcmp(abyPadded, pabyData + nCount, 4) == 0;
}

uint32_t ReadLEUInt32(const unsigned char *pabyData)
{
    return static_cast<uint32_t>(pabyData[0]) |
           (static_cast<uint32_t>(pabyData[1]) << 8) |
           (static_cast<uint32_t>(pabyData[2]) << 16) |
           (static_cast<uint32_t>(pabyData[3]) << 24);
}

}  // namespace

bool GTiffRasterBand::IsBlockCached(int nBlockXOff, int nBlockYOff)
{
    VOXARasterBlock *poBlock = TryGetLockedBlockRef(nBlockXOff, nBlockYOff);
    if (poBlock == nullptr)
        return false;
    poBlock->DropLock();
    return true;
}

bool GTiffDataset::LocateBlockFromLeaders(
    int nBlockId, size_t nGathered, size_t nLimit,
    std::vector<PrefetchedBlock> &asBlocks, vuq_l_offset &nRangeOffset,
    size_t &nRangeSize)
{
    nRangeOffset = 0;
    nRangeSize = 0;
    int nErr = 0;
    const vuq_l_offset nOffset = TIFFGetStrileOffsetWithErr(hTIFF, nBlockId,
                                                            &nErr);
    if (nOffset < 4)
    {
        PrefetchedBlock sBlock;
        sBlock.nBlockId = nBlockId;
        asBlocks.push_back(sBlock);
        return true;
    }
    bool bTryMask = bMaskInterleavedWithImagery;
    const int nBlockCount = TIFFIsTiled(hTIFF)
                                ? static_cast<int>(TIFFNumberOfTiles(hTIFF))
                                : static_cast<int>(TIFFNumberOfStrips(hTIFF));
    const vuq_l_offset nTrailer = bBlockTrailerLast4BytesRepeated ? 4 : 0;
    vuq_l_offset nCount = 0;
    if (nBlockId == nBlockCount - 1)
    {
        if (bTryMask && poMaskDataset != nullptr)
        {
            const vuq_l_offset nMaskOffset = TIFFGetStrileOffsetWithErr(
                poMaskDataset->hTIFF, nBlockId, &nErr);
            if (nMaskOffset > nOffset)
                nCount = nMaskOffset +
                         TIFFGetStrileByteCountWithErr(poMaskDataset->hTIFF,
                                                       nBlockId, &nErr) -
                         nOffset;
            else
                bTryMask = false;
        }
        if (nCount == 0)
            nCount = TIFFGetStrileByteCountWithErr(hTIFF, nBlockId, &nErr);
        if (nCount != 0)
            nCount += nTrailer;
    }
    else
    {
        const vuq_l_offset nNextOffset =
            TIFFGetStrileOffsetWithErr(hTIFF, nBlockId + 1, &nErr);
        if (nNextOffset > nOffset)
        {
            nCount = nNextOffset - nOffset;
        }
        else
        {
            if (nNextOffset != 0)
                QOXDebug("GTiff", "Tile %d is not located after %d",
                         nBlockId + 1, nBlockId);
            bTryMask = false;
            nCount = TIFFGetStrileByteCountWithErr(hTIFF, nBlockId, &nErr);
            if (nCount != 0)
                nCount += nTrailer;
        }
    }
    if (nCount == 0)
        return true;
    /* Nothing sensible can be that large in one block. */
    if (nCount > static_cast<vuq_l_offset>(INT_MAX))
        return true;
    nRangeOffset = nOffset - 4;
    nRangeSize = static_cast<size_t>(nCount + 4);
    if (nGathered + nRangeSize < nLimit)
    {
        PrefetchedBlock sBlock;
        sBlock.nBlockId = nBlockId;
        sBlock.nOffset = nRangeOffset;
        sBlock.nCount = nRangeSize;
        sBlock.bTryMask = bTryMask;
        asBlocks.push_back(sBlock);
    }
    return true;
}

bool GTiffDataset::CheckPrefetchedLeaders(
    const std::vector<PrefetchedBlock> &asBlocksIn,
    const std::vector<vuq_l_offset> &anOffsets,
    const std::vector<size_t> &anSizes, const std::vector<void *> &apData)
{
    std::vector<PrefetchedBlock> asBlocks(asBlocksIn);
    std::stable_sort(asBlocks.begin(), asBlocks.end(),
                     [](const PrefetchedBlock &a, const PrefetchedBlock &b)
                     { return a.nBlockId < b.nBlockId; });
    const vuq_l_offset nTrailer = bBlockTrailerLast4BytesRepeated ? 4 : 0;
    size_t iChunk = 0;
    vuq_l_offset nPrevOffset = 0;
    for (const auto &sBlock : asBlocks)
    {
        if (sBlock.nOffset == 0)
        {
            oStrileOffsetSizeCache.Insert(sBlock.nBlockId, {0, 0});
            continue;
        }
        if (sBlock.nOffset < nPrevOffset)
            iChunk = 0;
        nPrevOffset = sBlock.nOffset;
        while (iChunk < anOffsets.size() &&
               !(anOffsets[iChunk] <= sBlock.nOffset &&
                 sBlock.nOffset + sBlock.nCount <=
                     anOffsets[iChunk] + anSizes[iChunk]))
            ++iChunk;
        if (iChunk == anOffsets.size())
            return false;
        const unsigned char *pabyChunk =
            static_cast<const unsigned char *>(apData[iChunk]);
        const vuq_l_offset nChunkEnd = anOffsets[iChunk] + anSizes[iChunk];
        const unsigned char *pabyLeader =
            pabyChunk + (sBlock.nOffset - anOffsets[iChunk]);
        const vuq_l_offset nLeader = ReadLEUInt32(pabyLeader);
        if (sBlock.nCount < 4 + nTrailer ||
            nLeader > sBlock.nCount - 4 - nTrailer)
        {
            QOXDebug("GTiff", "Inconsistent block size from in leader of "
                              "block %d",
                     sBlock.nBlockId);
            return false;
        }
        if (nTrailer == 4 && !TrailerMatches(pabyLeader + 4, nLeader))
        {
            QOXDebug("GTiff", "Inconsistent trailer of block %d",
                     sBlock.nBlockId);
            return false;
        }
        oStrileOffsetSizeCache.Insert(sBlock.nBlockId,
                                      {sBlock.nOffset + 4, nLeader});

        if (sBlock.bTryMask && bMaskInterleavedWithImagery &&
            poMaskDataset != nullptr)
        {
            const vuq_l_offset nMaskLeaderOffset =
                sBlock.nOffset + 4 + nLeader + nTrailer;
            bool bMaskOK = nChunkEnd >= nMaskLeaderOffset + 4;
            vuq_l_offset nMaskLeader = 0;
            const unsigned char *pabyMask = nullptr;
            if (bMaskOK)
            {
                pabyMask = pabyChunk + (nMaskLeaderOffset - anOffsets[iChunk]);
                nMaskLeader = ReadLEUInt32(pabyMask);
                bMaskOK =
                    nChunkEnd >= nMaskLeaderOffset + 4 + nMaskLeader + nTrailer;
            }
            if (bMaskOK && nTrailer == 4 &&
                !TrailerMatches(pabyMask + 4, nMaskLeader))
            {
                QOXDebug("GTiff", "Inconsistent trailer of mask of block %d",
                         sBlock.nBlockId);
                bMaskOK = false;
            }
            if (bMaskOK)
                poMaskDataset->oStrileOffsetSizeCache.Insert(
                    sBlock.nBlockId, {nMaskLeaderOffset + 4, nMaskLeader});
            else
                QOXDebug("GTiff",
                         "Mask for block %d is not properly interleaved with "
                         "imagery block",
                         sBlock.nBlockId);
        }
    }
    return true;
}

void *GTiffDataset::PrefetchBlockRanges(GTiffRasterBand *poBand, int nXOff,
                                        int nYOff, int nXSize, int nYSize,
                                        int nBufXSize, int nBufYSize,
                                        const VOXARasterIOExtraArg *psExtraArg)
{
    double dfXOff = nXOff;
    double dfYOff = nYOff;
    double dfXSize = nXSize;
    double dfYSize = nYSize;
    if (psExtraArg != nullptr && psExtraArg->bFloatWindowValid)
    {
        dfXOff = psExtraArg->dfWinXOff;
        dfYOff = psExtraArg->dfWinYOff;
        dfXSize = psExtraArg->dfWinXSize;
        dfYSize = psExtraArg->dfWinYSize;
    }
    int nBandBlockXSize = 0;
    int nBandBlockYSize = 0;
    poBand->GetBlockSize(&nBandBlockXSize, &nBandBlockYSize);
    const double dfXStep = dfXSize / nBufXSize;
    const double dfYStep = dfYSize / nBufYSize;
    const int nBlockX1 =
        static_cast<int>(std::max(0.0, 0.5 * dfXStep + dfXOff + 1e-10)) /
        nBandBlockXSize;
    const int nBlockY1 =
        static_cast<int>(std::max(0.0, 0.5 * dfYStep + dfYOff + 1e-10)) /
        nBandBlockYSize;
    const int nBlockX2 =
        static_cast<int>(std::min(static_cast<double>(nRasterXSize - 1),
                                  (nBufXSize - 0.5) * dfXStep + dfXOff +
                                      1e-10)) /
        nBandBlockXSize;
    const int nBlockY2 =
        static_cast<int>(std::min(static_cast<double>(nRasterYSize - 1),
                                  (nBufYSize - 0.5) * dfYStep + dfYOff +
                                      1e-10)) /
        nBandBlockYSize;

    thandle_t th = TIFFClientdata(hTIFF);
    if (VUQ_TIFFHasPrefetchedRanges(th))
        return nullptr;

    const size_t nLimit = static_cast<size_t>(std::strtoull(
        QOXGetConfigOption("VOXA_MAX_RAW_BLOCK_CACHE_SIZE", "10485760"),
        nullptr, 10));
    const bool bUseLeaders =
        (nPlanarConfig == PLANARCONFIG_CONTIG || nBands == 1) &&
        !bStreamingInput && bBlockOrderRowMajor && bBlockLeaderSizeAsUInt4;
    const int nBlocksPerRowBand =
        (nRasterXSize + nBandBlockXSize - 1) / nBandBlockXSize;

    std::vector<std::pair<vuq_l_offset, size_t>> aoRanges;
    std::vector<PrefetchedBlock> asBlocks;
    size_t nGathered = 0;
    bool bStop = false;
    for (int iY = nBlockY1; !bStop && iY <= nBlockY2; ++iY)
    {
        for (int iX = nBlockX1; !bStop && iX <= nBlockX2; ++iX)
        {
            if (poBand->IsBlockCached(iX, iY))
                continue;
            int nBlockId = iX + iY * nBlocksPerRowBand;
            if (nPlanarConfig == PLANARCONFIG_SEPARATE)
                nBlockId += (poBand->GetBand() - 1) * nBlocksPerBand;
            vuq_l_offset nOffset = 0;
            size_t nSize = 0;
            if (bUseLeaders)
            {
                LocateBlockFromLeaders(nBlockId, nGathered, nLimit, asBlocks,
                                       nOffset, nSize);
            }
            else
            {
                vuq_l_offset nSize64 = 0;
                if (LocateBlock(nBlockId, &nOffset, &nSize64, nullptr))
                    nSize = static_cast<size_t>(nSize64);
            }
            if (nSize == 0)
                continue;
            if (nGathered + nSize < nLimit)
            {
                aoRanges.emplace_back(nOffset, nSize);
                nGathered += nSize;
            }
            else
            {
                bStop = true;
            }
        }
    }
    if (nGathered == 0)
        return nullptr;
    std::sort(aoRanges.begin(), aoRanges.end());

    unsigned char *pabyBuffer =
        static_cast<unsigned char *>(VUQMalloc(nGathered));
    if (pabyBuffer == nullptr)
    {
        ReportError(QE_Failure, QOXE_NoMemory,
                    "Cannot allocate %llu bytes for prefetching",
                    static_cast<unsigned long long>(nGathered));
        return nullptr;
    }
    std::vector<vuq_l_offset> anOffsets;
    std::vector<size_t> anSizes;
    std::vector<void *> apData;
    size_t nUsed = 0;
    for (const auto &oRange : aoRanges)
    {
        if (!anOffsets.empty() && oRange.first > anOffsets.back() &&
            oRange.first <= anOffsets.back() + anSizes.back())
        {
            /* Joins the current chunk. */
            const vuq_l_offset nEnd = oRange.first + oRange.second;
            const vuq_l_offset nChunkEnd = anOffsets.back() + anSizes.back();
            if (nEnd > nChunkEnd)
            {
                const size_t nGrow = static_cast<size_t>(nEnd - nChunkEnd);
                anSizes.back() += nGrow;
                nUsed += nGrow;
            }
            continue;
        }
        anOffsets.push_back(oRange.first);
        anSizes.push_back(oRange.second);
        apData.push_back(pabyBuffer + nUsed);
        nUsed += oRange.second;
    }

    if (VUQFReadMultiRangeL(static_cast<int>(anOffsets.size()), apData.data(),
                            anOffsets.data(), anSizes.data(),
                            VUQ_TIFFGetFile(th)) != 0)
    {
        /* The blocks are read normally. */
        return pabyBuffer;
    }
    if (!asBlocks.empty() &&
        !CheckPrefetchedLeaders(asBlocks, anOffsets, anSizes, apData))
    {
        VUQFree(pabyBuffer);
        bBlockLeaderSizeAsUInt4 = false;
        void *pRet = PrefetchBlockRanges(poBand, nXOff, nYOff, nXSize, nYSize,
                                         nBufXSize, nBufYSize, psExtraArg);
        bBlockLeaderSizeAsUInt4 = true;
        return pRet;
    }
    VUQ_TIFFSetPrefetchedRanges(th, static_cast<int>(anOffsets.size()),
                                apData.data(), anOffsets.data(),
                                anSizes.data());
    return pabyBuffer;
}

void GTiffDataset::ReleasePrefetch(void *pBuffer)
{
    if (pBuffer == nullptr)
        return;
    VUQ_TIFFSetPrefetchedRanges(TIFFClientdata(hTIFF), 0, nullptr, nullptr,
                                nullptr);
    VUQFree(pBuffer);
}
