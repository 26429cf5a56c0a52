/*
 * nitfblockio.cpp: image block and line I/O of accessed NITF image
 * segments, for every interleaving, any sample size, absent blocks of masked
 * images and the compressions the library decodes itself. Samples are
 * big-endian in the file and in host order in memory.
 */
#include "nitflib.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstring>
#include <vector>

namespace
{

uint64_t NITFBlockIndex(const NITFImageRecord *psImage, int nBlockX,
                        int nBlockY, int nBand)
{
    return static_cast<uint64_t>(nBlockX) +
           (static_cast<uint64_t>(nBlockY) +
            static_cast<uint64_t>(nBand - 1) * psImage->nBlocksPerColumn) *
               psImage->nBlocksPerRow;
}

bool NITFBlockArgsValid(const NITFImageRecord *psImage, int nBlockX,
                        int nBlockY, int nBand)
{
    return nBand >= 1 && nBand <= psImage->nBands && nBlockX >= 0 &&
           nBlockY >= 0 && nBlockX < psImage->nBlocksPerRow &&
           nBlockY < psImage->nBlocksPerColumn;
}

/* Size of the compressed block at table entry i: up to the next block, or
 * to the end of the segment data for the last one. */
bool NITFCompressedBlockSize(const NITFImageRecord *psImage, uint64_t i,
                             int &nSize)
{
    const uint64_t nEntries = static_cast<uint64_t>(psImage->nBlocksPerRow) *
                              psImage->nBlocksPerColumn * psImage->nBands;
    const uint64_t nStart = psImage->panBlockStart[i];
    int64_t nDiff;
    if (i + 1 < nEntries)
        nDiff = static_cast<int64_t>(psImage->panBlockStart[i + 1] - nStart);
    else
    {
        const NITFSegmentEntry *psSeg =
            psImage->psFile->pasSegmentInfo + psImage->iSegment;
        nDiff = static_cast<int64_t>(psSeg->nSegmentStart +
                                     psSeg->nSegmentSize - nStart);
    }
    if (nDiff < 1 || nDiff > INT_MAX)
    {
        QOXError(QE_Failure, QOXE_Generic, "Invalid block size : %" PRId64,
                 nDiff);
        return false;
    }
    nSize = static_cast<int>(nDiff);
    return true;
}

bool NITFReadAt(VUQLFILE *fp, uint64_t nOffset, void *pBuf, size_t nBytes)
{
    return VUQFSeekL(fp, nOffset, SEEK_SET) == 0 &&
           VUQFReadL(pBuf, 1, nBytes, fp) == nBytes;
}

bool NITFCheckScanlineAccess(const NITFImageRecord *psImage)
{
    if (psImage->nBlocksPerRow != 1 || psImage->nBlocksPerColumn != 1)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Scanline access not supported on tiled NITF files.");
        return false;
    }
    if (psImage->nBlockWidth < psImage->nCols)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "For scanline access, block width cannot be lesser than the "
                 "number of columns.");
        return false;
    }
    if (!EQUAL(psImage->szIC, "NC"))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Scanline access not supported on compressed NITF files.");
        return false;
    }
    return true;
}

} // namespace

void NITFSwapBytesStrided(void *pData, int nValueSize, size_t nCount,
                          int nStride)
{
    if (nValueSize != 2 && nValueSize != 4 && nValueSize != 8)
        return;
    auto pab = static_cast<unsigned char *>(pData);
    for (size_t i = 0; i < nCount; i++)
    {
        std::reverse(pab, pab + nValueSize);
        pab += nStride;
    }
}

void NITFSwapSamples(NITFImageRecord *psImage, void *pData, size_t nCount)
{
    if (psImage->nBitsPerSample != 8 * psImage->nWordSize)
        return;
    if (EQUAL(psImage->szPVType, "C"))
    {
        const int nHalf = psImage->nWordSize / 2;
        NITFSwapBytesStrided(pData, nHalf, nCount * 2, nHalf);
    }
    else
    {
        NITFSwapBytesStrided(pData, psImage->nWordSize, nCount,
                             psImage->nWordSize);
    }
}

int NITFReadImageBlock(NITFImageRecord *psImage, int nBlockX, int nBlockY,
                       int nBand, void *pData)
{
    VALIDATE_POINTER1(psImage, "NITFReadImageBlock", NITF_BLOCK_FAILED);
    if (nBand == 0)
        return NITF_BLOCK_FAILED;
    VALIDATE_POINTER1(pData, "NITFReadImageBlock", NITF_BLOCK_FAILED);
    if (!NITFBlockArgsValid(psImage, nBlockX, nBlockY, nBand))
    {
        QOXError(QE_Failure, QOXE_BadArgument, "Invalid block %d,%d of band %d",
                 nBlockX, nBlockY, nBand);
        return NITF_BLOCK_FAILED;
    }
    const uint64_t i = NITFBlockIndex(psImage, nBlockX, nBlockY, nBand);
    const uint64_t nStart = psImage->panBlockStart[i];
    if (nStart == NITF_ABSENT_BLOCK)
        return NITF_BLOCK_ABSENT;

    VUQLFILE *fp = psImage->psFile->fp;
    const uint64_t W = static_cast<uint64_t>(psImage->nBlockWidth);
    const uint64_t H = static_cast<uint64_t>(psImage->nBlockHeight);
    const int w = psImage->nWordSize;
    const int b = psImage->nBitsPerSample;
    const char *pszIC = psImage->szIC;

    if (b == 1 && (EQUAL(pszIC, "NC") || EQUAL(pszIC, "NM")))
    {
        if (nBlockX != 0 || nBlockY != 0)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "assert nBlockX == 0 && nBlockY == 0 failed\n");
            return NITF_BLOCK_FAILED;
        }
        const uint64_t nBytes = (W * H + 7) / 8;
        if (!NITFReadAt(fp, psImage->panBlockStart[0] + (nBand - 1) * nBytes,
                        pData, static_cast<size_t>(nBytes)))
        {
            QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
            return NITF_BLOCK_FAILED;
        }
        return NITF_BLOCK_READ;
    }

    uint64_t S;
    if (b != 8 * w)
        S = psImage->nLineOffset * (H - 1) + (b * W + 7) / 8;
    else
        S = psImage->nLineOffset * (H - 1) + psImage->nPixelOffset * (W - 1) +
            w;
    if (S == 0)
        S = (W * H * b + 7) / 8;

    if (psImage->nPixelOffset == static_cast<uint64_t>(w) &&
        psImage->nLineOffset == (b * W + 7) / 8 && pszIC[0] != 'C' &&
        pszIC[0] != 'M' && psImage->chIMODE != 'P')
    {
        if (!NITFReadAt(fp, nStart, pData, static_cast<size_t>(S)))
        {
            QOXError(QE_Failure, QOXE_FileAccess,
                     "Unable to read %d byte block from %" PRIu64 ".",
                     static_cast<int>(S), nStart);
            return NITF_BLOCK_FAILED;
        }
        NITFSwapSamples(psImage, pData, static_cast<size_t>(W * H));
        return NITF_BLOCK_READ;
    }

    if (pszIC[0] == 'N' && b != 8 * w)
    {
        if (psImage->chIMODE == 'S' ||
            (psImage->chIMODE == 'B' && psImage->nBands == 1))
        {
            const uint64_t nBytes = (W * H * b + 7) / 8;
            if (!NITFReadAt(fp, nStart, pData, static_cast<size_t>(nBytes)))
            {
                QOXError(QE_Failure, QOXE_FileAccess,
                         "Unable to read %d byte block from %d.",
                         static_cast<int>(nBytes), static_cast<int>(nStart));
                return NITF_BLOCK_FAILED;
            }
            return NITF_BLOCK_READ;
        }
        QOXError(QE_Failure, QOXE_Unsupported,
                 "ABPP=%d and IMODE=%c not supported", b, psImage->chIMODE);
        return NITF_BLOCK_FAILED;
    }

    if (pszIC[0] == 'N')
    {
        std::vector<unsigned char> abyWork;
        try
        {
            abyWork.resize(static_cast<size_t>(S));
        }
        catch (const std::exception &)
        {
            QOXError(QE_Failure, QOXE_NoMemory,
                     "Cannot allocate %" PRIu64 " bytes", S);
            return NITF_BLOCK_FAILED;
        }
        if (!NITFReadAt(fp, nStart, abyWork.data(), abyWork.size()))
        {
            QOXError(QE_Failure, QOXE_FileAccess,
                     "Unable to read %d byte block from %" PRIu64 ".",
                     static_cast<int>(S), nStart);
            return NITF_BLOCK_FAILED;
        }
        auto pabyOut = static_cast<unsigned char *>(pData);
        for (uint64_t y = 0; y < H; y++)
            for (uint64_t x = 0; x < W; x++)
                memcpy(pabyOut + (y * W + x) * w,
                       abyWork.data() + y * psImage->nLineOffset +
                           x * psImage->nPixelOffset,
                       w);
        NITFSwapSamples(psImage, pData, static_cast<size_t>(W * H));
        return NITF_BLOCK_READ;
    }

    if (EQUAL(pszIC, "C4") || EQUAL(pszIC, "M4"))
    {
        if (psImage->apanVQLUT[0] == nullptr)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "File lacks VQ LUTs, unable to decode imagery.");
            return NITF_BLOCK_FAILED;
        }
        if (W != 256 || H != 256)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Invalid block dimension for VQ compressed data.");
            return NITF_BLOCK_FAILED;
        }
        unsigned char abyCompressed[6144];
        if (!NITFReadAt(fp, nStart, abyCompressed, sizeof(abyCompressed)))
        {
            QOXError(QE_Failure, QOXE_FileAccess,
                     "Unable to read %d byte block from %" PRIu64 ".", 6144,
                     nStart);
            return NITF_BLOCK_FAILED;
        }
        NITFExpandVQTile(psImage, abyCompressed,
                         static_cast<unsigned char *>(pData));
        return NITF_BLOCK_READ;
    }

    const bool bARIDPCM = EQUAL(pszIC, "C2") || EQUAL(pszIC, "M2");
    const bool bBilevel = EQUAL(pszIC, "C1") || EQUAL(pszIC, "M1");
    if (bARIDPCM || bBilevel)
    {
        if (bARIDPCM && b != 8)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Unsupported bits per sample value (%d) for C2/M2 "
                     "compression",
                     b);
            return NITF_BLOCK_FAILED;
        }
        if (bBilevel && b != 1)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Invalid bits per sample value (%d) for C1/M1 "
                     "compression",
                     b);
            return NITF_BLOCK_FAILED;
        }
        int nSize = 0;
        if (!NITFCompressedBlockSize(psImage, i, nSize))
            return NITF_BLOCK_FAILED;
        /* The size comes from the file: never allocate more than it holds. */
        if (VUQFSeekL(fp, 0, SEEK_END) != 0 ||
            VUQFTellL(fp) < nStart + static_cast<uint64_t>(nSize))
        {
            QOXError(QE_Failure, QOXE_FileAccess,
                     "Unable to read %d byte block from %" PRIu64 ".", nSize,
                     nStart);
            return NITF_BLOCK_FAILED;
        }
        std::vector<unsigned char> abyCompressed;
        try
        {
            abyCompressed.resize(static_cast<size_t>(nSize));
        }
        catch (const std::exception &)
        {
            QOXError(QE_Failure, QOXE_NoMemory, "Cannot allocate %d bytes",
                     nSize);
            return NITF_BLOCK_FAILED;
        }
        if (!NITFReadAt(fp, nStart, abyCompressed.data(), abyCompressed.size()))
        {
            QOXError(QE_Failure, QOXE_FileAccess,
                     "Unable to read %d byte block from %" PRIu64 ".", nSize,
                     nStart);
            return NITF_BLOCK_FAILED;
        }
        const int bOK =
            bARIDPCM ? NITFDecodeARIDPCM(psImage, abyCompressed.data(), nSize,
                                         static_cast<unsigned char *>(pData))
                     : NITFDecodeBilevel(psImage, abyCompressed.data(), nSize,
                                         static_cast<unsigned char *>(pData));
        return bOK ? NITF_BLOCK_READ : NITF_BLOCK_FAILED;
    }

    if (atoi(pszIC + 1) > 0)
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Unsupported imagery compression format %s in NITF library.",
                 pszIC);
    return NITF_BLOCK_FAILED;
}

int NITFReadImageLine(NITFImageRecord *psImage, int nLine, int nBand,
                      void *pData)
{
    VALIDATE_POINTER1(psImage, "NITFReadImageLine", NITF_BLOCK_FAILED);
    if (nBand == 0)
        return NITF_BLOCK_FAILED;
    VALIDATE_POINTER1(pData, "NITFReadImageLine", NITF_BLOCK_FAILED);
    if (!NITFCheckScanlineAccess(psImage))
        return NITF_BLOCK_FAILED;
    if (nBand < 1 || nBand > psImage->nBands || nLine < 0 ||
        nLine >= psImage->nBlockHeight)
    {
        QOXError(QE_Failure, QOXE_BadArgument, "Invalid line %d of band %d",
                 nLine, nBand);
        return NITF_BLOCK_FAILED;
    }
    const int W = psImage->nBlockWidth;
    const int w = psImage->nWordSize;
    const int b = psImage->nBitsPerSample;
    uint64_t n = psImage->nPixelOffset * (W - 1) + w;
    if (n == 0 || b != 8 * w)
        n = (static_cast<uint64_t>(W) * b + 7) / 8;
    VUQLFILE *fp = psImage->psFile->fp;
    const uint64_t nPos =
        psImage->panBlockStart[0] +
        static_cast<uint64_t>(nLine) * psImage->nLineOffset +
        static_cast<uint64_t>(nBand - 1) * psImage->nBandOffset;
    if (VUQFSeekL(fp, nPos, SEEK_SET) != 0)
        return NITF_BLOCK_FAILED;
    if ((b % 8) == 0 && (psImage->nPixelOffset != static_cast<uint64_t>(w) ||
                         psImage->nLineOffset != static_cast<uint64_t>(w) * W))
    {
        std::vector<unsigned char> abyWork(static_cast<size_t>(n));
        if (VUQFReadL(abyWork.data(), 1, abyWork.size(), fp) != abyWork.size())
        {
            QOXError(QE_Failure, QOXE_FileAccess,
                     "Unable to read %d bytes for line %d.",
                     static_cast<int>(n), nLine);
            return NITF_BLOCK_FAILED;
        }
        auto pabyOut = static_cast<unsigned char *>(pData);
        for (int x = 0; x < W; x++)
            memcpy(pabyOut + static_cast<size_t>(x) * w,
                   abyWork.data() + x * psImage->nPixelOffset, w);
    }
    else if (VUQFReadL(pData, 1, static_cast<size_t>(n), fp) != n)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Unable to read %d bytes for line %d.", static_cast<int>(n),
                 nLine);
        return NITF_BLOCK_FAILED;
    }
    NITFSwapSamples(psImage, pData, static_cast<size_t>(W));
    return NITF_BLOCK_READ;
}

int NITFWriteImageBlock(NITFImageRecord *psImage, int nBlockX, int nBlockY,
                        int nBand, void *pData)
{
    VALIDATE_POINTER1(psImage, "NITFWriteImageBlock", NITF_BLOCK_FAILED);
    if (nBand == 0)
        return NITF_BLOCK_FAILED;
    VALIDATE_POINTER1(pData, "NITFWriteImageBlock", NITF_BLOCK_FAILED);
    if (!NITFBlockArgsValid(psImage, nBlockX, nBlockY, nBand))
    {
        QOXError(QE_Failure, QOXE_BadArgument, "Invalid block %d,%d of band %d",
                 nBlockX, nBlockY, nBand);
        return NITF_BLOCK_FAILED;
    }
    const uint64_t W = static_cast<uint64_t>(psImage->nBlockWidth);
    const uint64_t H = static_cast<uint64_t>(psImage->nBlockHeight);
    const int w = psImage->nWordSize;
    if (psImage->nPixelOffset != static_cast<uint64_t>(w) ||
        psImage->nLineOffset != W * w || psImage->szIC[0] == 'C' ||
        psImage->szIC[0] == 'M')
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Mapped, interleaved and compressed NITF forms not "
                 "supported\nfor writing at this time.");
        return NITF_BLOCK_FAILED;
    }
    uint64_t nSize =
        psImage->nPixelOffset * (W - 1) + w + psImage->nLineOffset * (H - 1);
    if (nSize == 0)
        nSize = (W * psImage->nBitsPerSample * H + 7) / 8;
    const uint64_t nStart =
        psImage
            ->panBlockStart[NITFBlockIndex(psImage, nBlockX, nBlockY, nBand)];
    VUQLFILE *fp = psImage->psFile->fp;
    NITFSwapSamples(psImage, pData, static_cast<size_t>(W * H));
    const bool bOK =
        VUQFSeekL(fp, nStart, SEEK_SET) == 0 &&
        VUQFWriteL(pData, 1, static_cast<size_t>(nSize), fp) == nSize;
    NITFSwapSamples(psImage, pData, static_cast<size_t>(W * H));
    if (!bOK)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Unable to write %" PRIu64 " byte block from %" PRIu64 ".",
                 nSize, nStart);
        return NITF_BLOCK_FAILED;
    }
    return NITF_BLOCK_READ;
}

int NITFWriteImageLine(NITFImageRecord *psImage, int nLine, int nBand,
                       void *pData)
{
    VALIDATE_POINTER1(psImage, "NITFWriteImageLine", NITF_BLOCK_FAILED);
    if (nBand == 0)
        return NITF_BLOCK_FAILED;
    VALIDATE_POINTER1(pData, "NITFWriteImageLine", NITF_BLOCK_FAILED);
    if (!NITFCheckScanlineAccess(psImage))
        return NITF_BLOCK_FAILED;
    if (nBand < 1 || nBand > psImage->nBands || nLine < 0 ||
        nLine >= psImage->nBlockHeight)
    {
        QOXError(QE_Failure, QOXE_BadArgument, "Invalid line %d of band %d",
                 nLine, nBand);
        return NITF_BLOCK_FAILED;
    }
    const int W = psImage->nBlockWidth;
    const int w = psImage->nWordSize;
    const uint64_t nPos =
        psImage->panBlockStart[0] +
        static_cast<uint64_t>(nBand - 1) * psImage->nBandOffset +
        static_cast<uint64_t>(nLine) * psImage->nLineOffset;
    const uint64_t n = psImage->nPixelOffset * (W - 1) + w;
    VUQLFILE *fp = psImage->psFile->fp;
    bool bOK;
    if (psImage->nPixelOffset == static_cast<uint64_t>(w) &&
        psImage->nLineOffset == static_cast<uint64_t>(w) * W)
    {
        NITFSwapSamples(psImage, pData, static_cast<size_t>(W));
        bOK = VUQFSeekL(fp, nPos, SEEK_SET) == 0 &&
              VUQFWriteL(pData, 1, static_cast<size_t>(n), fp) == n;
        NITFSwapSamples(psImage, pData, static_cast<size_t>(W));
    }
    else
    {
        std::vector<unsigned char> abyWork(static_cast<size_t>(n), 0);
        bOK = VUQFSeekL(fp, nPos, SEEK_SET) == 0;
        if (bOK)
        {
            const size_t nRead =
                VUQFReadL(abyWork.data(), 1, abyWork.size(), fp);
            std::fill(abyWork.begin() + nRead, abyWork.end(), 0);
        }
        NITFSwapSamples(psImage, pData, static_cast<size_t>(W));
        auto pabyIn = static_cast<const unsigned char *>(pData);
        for (int x = 0; x < W; x++)
            memcpy(abyWork.data() + x * psImage->nPixelOffset,
                   pabyIn + static_cast<size_t>(x) * w, w);
        NITFSwapSamples(psImage, pData, static_cast<size_t>(W));
        bOK =
            bOK && VUQFSeekL(fp, nPos, SEEK_SET) == 0 &&
            VUQFWriteL(abyWork.data(), 1, abyWork.size(), fp) == abyWork.size();
    }
    if (!bOK)
    {
        QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
        return NITF_BLOCK_FAILED;
    }
    return NITF_BLOCK_READ;
}
