/*
 * gtiffdirwrite.cpp: when the directory of a GeoTIFF dataset in update mode
 * reaches the file: crystallisation of a new file, directory flushes and
 * rewrites, the cache flush, and the filling of never-written blocks at
 * closing.
 */
#include "gtiff_p.h"
#include "vuqtiff.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

/* Where the directory will go when written at the end of the file. */
toff_t GetDirectoryEndOffset(TIFF *hTIFF)
{
    toff_t nOffset = TIFFGetSizeProc(hTIFF)(TIFFClientdata(hTIFF));
    if (nOffset & 1)
        ++nOffset;
    return nOffset;
}

}  // namespace

void GTiffFillStreamableOffsetsAndCounts(TIFF *hTIFF, vuq_l_offset nStart)
{
    /* Block positions are known in advance: the file is written once. */
    const bool bTiled = TIFFIsTiled(hTIFF) != 0;
    toff_t *panOffsets = nullptr;
    toff_t *panSizes = nullptr;
    const uint32_t nBlocks =
        bTiled ? TIFFNumberOfTiles(hTIFF) : TIFFNumberOfStrips(hTIFF);
    TIFFGetField(hTIFF, bTiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS,
                 &panOffsets);
    TIFFGetField(hTIFF,
                 bTiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS,
                 &panSizes);
    if (panOffsets == nullptr || panSizes == nullptr)
        return;
    uint32_t nHeight = 0;
    uint32_t nRPS = 0;
    TIFFGetField(hTIFF, TIFFTAG_IMAGELENGTH, &nHeight);
    TIFFGetFieldDefaulted(hTIFF, TIFFTAG_ROWSPERSTRIP, &nRPS);
    if (nRPS > nHeight)
        nRPS = nHeight;
    const uint32_t nStripsPerBand = nRPS == 0 ? 1 : (nHeight + nRPS - 1) / nRPS;
    toff_t nOffset = static_cast<toff_t>(nStart);
    for (uint32_t i = 0; i < nBlocks; ++i)
    {
        toff_t nSize;
        if (bTiled)
            nSize = static_cast<toff_t>(TIFFTileSize(hTIFF));
        else
        {
            nSize = static_cast<toff_t>(TIFFStripSize(hTIFF));
            const uint32_t iRow = nRPS * (i % nStripsPerBand);
            if (iRow > nHeight - nRPS)
                nSize = (nSize / nRPS) * (nHeight - iRow);
        }
        panOffsets[i] = nOffset;
        panSizes[i] = nSize;
        nOffset += nSize;
    }
}

void GTiffDataset::WriteNoDataTag()
{
    if (bNoDataSet)
        TIFFSetField(hTIFF, 42113, GTiffFormatNoDataText(dfNoDataValue).c_str());
    else if (bNoDataSetAsInt64)
        TIFFSetField(hTIFF, 42113,
                     QOXSPrintf("%lld",
                                static_cast<long long>(nNoDataValueInt64)));
    else if (bNoDataSetAsUInt64)
        TIFFSetField(hTIFF, 42113,
                     QOXSPrintf("%llu", static_cast<unsigned long long>(
                                            nNoDataValueUInt64)));
}

void GTiffDataset::Crystalize()
{
    if (bCrystalized)
        return;
    /* Set first: the writers below call directory-dependent code that
     * would come back here. */
    bCrystalized = true;

    WriteDatasetMetadata();
    WriteGeorefTags();
    WriteNoDataTag();

    bGeoTIFFInfoChanged = false;
    bNoDataChanged = false;
    bMetadataChanged = false;
    bNeedsRewrite = false;

    TIFFWriteCheck(hTIFF, TIFFIsTiled(hTIFF), "GTiffDataset::Crystalize");
    TIFFWriteDirectory(hTIFF);

    if (bStreamingOut)
    {
        TIFFSetDirectory(hTIFF, 0);
        TIFFWriteDirectory(hTIFF);
        if (VUQFSeekL(fpFile, 0, SEEK_END) != 0)
        {
            ReportError(QE_Failure, QOXE_FileAccess, "Could not seek");
        }
        const vuq_l_offset nLength = VUQFTellL(fpFile);
        TIFFSetDirectory(hTIFF, 0);
        GTiffFillStreamableOffsetsAndCounts(hTIFF, nLength);
        TIFFWriteDirectory(hTIFF);

        vuq_l_offset nMemLength = 0;
        unsigned char *pabyBuffer = VUQGetMemFileBuffer(
            osTemporaryFilename.c_str(), &nMemLength, FALSE);
        if (pabyBuffer == nullptr ||
            VUQFWriteL(pabyBuffer, 1, static_cast<size_t>(nMemLength),
                       fpToWrite) != static_cast<size_t>(nMemLength))
        {
            ReportError(QE_Failure, QOXE_FileAccess, "Could not write %d bytes",
                        static_cast<int>(nMemLength));
        }
        QOXPushErrorHandler(QOXQuietErrorHandler);
        TIFFSetDirectory(hTIFF, 0);
        QOXPopErrorHandler();
    }
    else
    {
        TIFFSetDirectory(hTIFF,
                         static_cast<tdir_t>(TIFFNumberOfDirectories(hTIFF) - 1));
    }
    ReapplyDirectoryPseudoTags(hTIFF);
    nDirectoryOffset = TIFFCurrentDirOffset(hTIFF);
}

void GTiffDataset::FlushCache(bool bAtClosing)
{
    FlushBlocksAndDirectory(bAtClosing, true);
}

void GTiffDataset::FlushBlocksAndDirectory(bool bAtClosing,
                                           bool bFlushDirectory)
{
    if (bFinalized)
        return;
    VOXAPamDataset::FlushCache(bAtClosing);

    if (bBlockBufferDirty && nLoadedBlockId != -1)
        WriteBackBlockBuffer();
    VUQFree(pabyBlockBuffer);
    pabyBlockBuffer = nullptr;
    nLoadedBlockId = -1;
    bBlockBufferDirty = false;

    WaitAllCompressionJobs();

    if (bFlushDirectory && eAccess == VA_Update && hTIFF != nullptr)
        FlushDirectory();
}

QOXErr GTiffDataset::WriteBackBlockBuffer()
{
    if (nLoadedBlockId < 0 || !bBlockBufferDirty)
        return QE_None;
    bBlockBufferDirty = false;
    if (!SelectDirectory())
        return QE_Failure;
    const QOXErr eErr =
        EncodeAndWriteBlock(nLoadedBlockId, pabyBlockBuffer, true);
    if (eErr != QE_None)
    {
        ReportError(QE_Failure, QOXE_Generic,
                    "WriteEncodedTile/Strip() failed.");
        bWriteErrorOccurred = true;
    }
    return eErr;
}

bool GTiffDataset::FlushDirectory()
{
    if (eAccess == VA_Update)
    {
        if (bMetadataChanged)
        {
            bNeedsRewrite = WriteDatasetMetadata();
            bMetadataChanged = false;
        }
        if (bGeoTIFFInfoChanged)
        {
            WriteGeorefTags();
            bGeoTIFFInfoChanged = false;
        }
        if (bNoDataChanged)
        {
            if (bNoDataSet || bNoDataSetAsInt64 || bNoDataSetAsUInt64)
                WriteNoDataTag();
            else
                TIFFUnsetField(hTIFF, 42113);
            bNeedsRewrite = true;
            bNoDataChanged = false;
        }
        if (bNeedsRewrite)
        {
            if (!bCrystalized)
                Crystalize();
            else
            {
                nDirectoryOffset = GetDirectoryEndOffset(hTIFF);
                TIFFRewriteDirectory(hTIFF);
                TIFFSetSubDirectory(hTIFF, nDirectoryOffset);
                ReapplyDirectoryPseudoTags(hTIFF);
                ReopenOtherDirectories();
                GTiffDataset *poRoot = RootDataset();
                if (bLayoutIFDsBeforeData && bBlockOrderRowMajor &&
                    bBlockLeaderSizeAsUInt4 &&
                    bBlockTrailerLast4BytesRepeated &&
                    !poRoot->bKnownIncompatibleEdition &&
                    !poRoot->bMarkIncompatibleEditionAtClose)
                {
                    ReportError(QE_Warning, QOXE_Generic,
                                "The IFD has been rewritten at the end of the "
                                "file, which breaks COG layout.");
                    poRoot->bKnownIncompatibleEdition = true;
                    poRoot->bMarkIncompatibleEditionAtClose = true;
                }
            }
            bNeedsRewrite = false;
        }

        if (bCrystalized && TIFFCurrentDirOffset(hTIFF) == nDirectoryOffset)
        {
            const toff_t nNewOffset = GetDirectoryEndOffset(hTIFF);
            TIFFFlush(hTIFF);
            if (TIFFCurrentDirOffset(hTIFF) != nDirectoryOffset)
            {
                nDirectoryOffset = nNewOffset;
                ReopenOtherDirectories();
                QOXDebug("GTiff",
                         "directory moved during flush in FlushDirectory()");
            }
        }
    }
    return SelectDirectory();
}

void GTiffDataset::FillEmptyTiles()
{
    if (!SelectDirectory())
        return;
    const bool bTiled = TIFFIsTiled(hTIFF) != 0;
    const int nBlockCount = nPlanarConfig == PLANARCONFIG_SEPARATE
                                ? nBlocksPerBand * nBands
                                : nBlocksPerBand;
    toff_t *panByteCounts = nullptr;
    TIFFGetField(hTIFF,
                 bTiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS,
                 &panByteCounts);
    if (panByteCounts == nullptr)
    {
        ReportError(QE_Failure, QOXE_Generic,
                    "FillEmptyTiles() failed because panByteCounts == NULL");
        return;
    }

    const tmsize_t nBlockBytes =
        bTiled ? TIFFTileSize(hTIFF) : TIFFStripSize(hTIFF);
    std::vector<unsigned char> abyData;
    try
    {
        abyData.resize(static_cast<size_t>(nBlockBytes));
    }
    catch (const std::exception &)
    {
        return;
    }
    bWriteEmptyTiles = true;

    const VOXADataType eDT = GetRasterBand(1)->GetRasterDataType();
    const int nDTSize = VOXAGetDataTypeSizeBytes(eDT);
    const bool bNoDataFill =
        (bNoDataSet && (dfNoDataValue != 0.0 || std::isnan(dfNoDataValue))) ||
        (bNoDataSetAsInt64 && nNoDataValueInt64 != 0) ||
        (bNoDataSetAsUInt64 && nNoDataValueUInt64 != 0);
    auto FillWithNoData = [&](void *pBuffer, size_t nValues)
    {
        if (bNoDataSetAsInt64)
            VOXACopyWords64(&nNoDataValueInt64, VDT_Int64, 0, pBuffer, eDT,
                            nDTSize, static_cast<VIntBig>(nValues));
        else if (bNoDataSetAsUInt64)
            VOXACopyWords64(&nNoDataValueUInt64, VDT_UInt64, 0, pBuffer, eDT,
                            nDTSize, static_cast<VIntBig>(nValues));
        else
        {
            double dfNoData = dfNoDataValue;
            if (eDT == VDT_Byte && nSampleFormat == SAMPLEFORMAT_INT &&
                dfNoData >= -128 && dfNoData <= -1 &&
                dfNoData == static_cast<int>(dfNoData))
                dfNoData += 256;
            VOXACopyWords64(&dfNoData, VDT_Float64, 0, pBuffer, eDT, nDTSize,
                            static_cast<VIntBig>(nValues));
        }
    };

    if (bNoDataFill)
    {
        if (nDTSize * 8 == nBitsPerSample)
        {
            FillWithNoData(abyData.data(),
                           static_cast<size_t>(nBlockBytes) / nDTSize);
        }
        else
        {
            /* Odd bit depths go through the band packing. */
            std::vector<unsigned char> abyValues(
                static_cast<size_t>(nBlockXSize) * nBlockYSize * nDTSize);
            FillWithNoData(abyValues.data(),
                           static_cast<size_t>(nBlockXSize) * nBlockYSize);
            const int nBlocksPerRowLocal =
                (nRasterXSize + nBlockXSize - 1) / nBlockXSize;
            for (int iBlock = 0; iBlock < nBlockCount; ++iBlock)
            {
                toff_t *panCounts = nullptr;
                TIFFGetField(hTIFF,
                             bTiled ? TIFFTAG_TILEBYTECOUNTS
                                    : TIFFTAG_STRIPBYTECOUNTS,
                             &panCounts);
                if (panCounts == nullptr || panCounts[iBlock] != 0)
                    continue;
                const int iInBand = iBlock % nBlocksPerBand;
                const int iX = iInBand % nBlocksPerRowLocal;
                const int iY = iInBand / nBlocksPerRowLocal;
                if (nPlanarConfig == PLANARCONFIG_SEPARATE || nBands == 1)
                {
                    GetRasterBand(1 + iBlock / nBlocksPerBand)
                        ->WriteBlock(iX, iY, abyValues.data());
                }
                else
                {
                    const int nXOff = iX * nBlockXSize;
                    const int nYOff = iY * nBlockYSize;
                    const int nW = std::min(nBlockXSize, nRasterXSize - nXOff);
                    const int nH = std::min(nBlockYSize, nRasterYSize - nYOff);
                    for (int iBand = 1; iBand <= nBands; ++iBand)
                    {
                        GetRasterBand(iBand)->RasterIO(
                            VF_Write, nXOff, nYOff, nW, nH, abyValues.data(),
                            nW, nH, eDT, nDTSize,
                            static_cast<int64_t>(nBlockXSize) * nDTSize,
                            nullptr);
                    }
                }
            }
            VOXAPamDataset::FlushCache(false);
            if (bBlockBufferDirty && nLoadedBlockId != -1)
                WriteBackBlockBuffer();
            return;
        }
    }

    if (!bNoDataFill && nCompression == COMPRESSION_NONE &&
        nBitsPerSample % 8 == 0)
    {
        int iFirstEmpty = -1;
        int nEmpty = 0;
        for (int iBlock = 0; iBlock < nBlockCount; ++iBlock)
        {
            if (panByteCounts[iBlock] == 0)
            {
                if (iFirstEmpty < 0)
                    iFirstEmpty = iBlock;
                ++nEmpty;
            }
        }
        if (iFirstEmpty < 0)
            return;
        if (EncodeAndWriteBlock(iFirstEmpty, abyData.data(), false) != QE_None)
            return;
        if (nEmpty < 2)
            return;
        toff_t *panOffsets = nullptr;
        TIFFGetField(hTIFF,
                     bTiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS,
                     &panByteCounts);
        TIFFGetField(hTIFF, bTiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS,
                     &panOffsets);
        if (panOffsets == nullptr || panByteCounts == nullptr)
        {
            ReportError(QE_Failure, QOXE_Generic,
                        "FillEmptyTiles() failed because panByteOffsets == "
                        "NULL");
            return;
        }
        VUQLFILE *fp = VUQ_TIFFGetFile(TIFFClientdata(hTIFF));
        VUQFSeekL(fp, 0, SEEK_END);
        const vuq_l_offset nEnd = VUQFTellL(fp);
        vuq_l_offset nOffset = nEnd;
        for (int iBlock = 0; iBlock < nBlockCount; ++iBlock)
        {
            if (panByteCounts[iBlock] == 0)
            {
                panOffsets[iBlock] = nOffset;
                panByteCounts[iBlock] = static_cast<toff_t>(nBlockBytes);
                nOffset += nBlockBytes;
            }
        }
        if (VUQFTruncateL(fp, nOffset) != 0)
        {
            ReportError(QE_Failure, QOXE_FileAccess,
                        "Cannot initialize empty blocks");
        }
        return;
    }

    /* Compressed (or nodata-filled) blocks: encode the first one and copy
     * its bytes into the others. */
    std::vector<unsigned char> abyEncoded;
    bool bFirst = true;
    for (int iBlock = 0; iBlock < nBlockCount; ++iBlock)
    {
        toff_t *panCounts = nullptr;
        TIFFGetField(hTIFF,
                     bTiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS,
                     &panCounts);
        if (panCounts == nullptr || panCounts[iBlock] != 0)
            continue;
        if (bFirst || abyEncoded.empty())
        {
            if (EncodeAndWriteBlock(iBlock, abyData.data(), !bFirst) !=
                QE_None)
                return;
            if (bFirst && nCompression != COMPRESSION_NONE)
            {
                WaitForBlockJob(iBlock);
                vuq_l_offset nOffset = 0;
                vuq_l_offset nSize = 0;
                if (LocateBlock(iBlock, &nOffset, &nSize, nullptr) &&
                    nSize > 0 && nSize < 0x7FFFFFFF)
                {
                    VUQLFILE *fp = VUQ_TIFFGetFile(TIFFClientdata(hTIFF));
                    const vuq_l_offset nSaved = VUQFTellL(fp);
                    abyEncoded.resize(static_cast<size_t>(nSize));
                    VUQFSeekL(fp, nOffset, SEEK_SET);
                    if (VUQFReadL(abyEncoded.data(), 1, abyEncoded.size(),
                                  fp) != abyEncoded.size())
                        abyEncoded.clear();
                    VUQFSeekL(fp, nSaved, SEEK_SET);
                }
            }
            bFirst = false;
        }
        else
            WriteCompressedBlock(iBlock, abyEncoded.data(), abyEncoded.size());
    }
}
