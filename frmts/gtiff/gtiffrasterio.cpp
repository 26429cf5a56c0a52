/*
 * gtiffrasterio.cpp: the roads a window read of a GeoTIFF file may take
 * before the generic block-cached one: a smaller overview, a read out of a
 * memory image of the file, a read straight from the strips or tiles of an
 * uncompressed file, and a prefetch of all the compressed blocks a window
 * needs. Also the data coverage query of the bands.
 */
#include "gtiff_p.h"
#include "vuqtiff.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_virtualmem.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

/* Nearest source row or column of a buffer position. */
inline int NearestSrc(int i, int nOff, int nSize, int nBufSize)
{
    if (nBufSize == nSize)
        return nOff + i;
    return nOff + static_cast<int>((i + 0.5) * nSize / nBufSize);
}

void SwapValues(void *pData, size_t nValues, int nValueSize, bool bComplex)
{
    if (nValueSize <= 1 || nValues == 0)
        return;
    if (bComplex)
        VOXASwapWordsEx(pData, nValueSize / 2, nValues * 2, nValueSize / 2);
    else
        VOXASwapWordsEx(pData, nValueSize, nValues, nValueSize);
}

/* Byte ranges of the file, through its handle. */
class FileRangeFetcher
{
  public:
    FileRangeFetcher(VOXADataset *poDS, VUQLFILE *fp,
                     unsigned char *pabyScratch, size_t nScratchSize)
        : m_poDS(poDS), m_fp(fp), m_pabyScratch(pabyScratch),
          m_nScratchSize(nScratchSize)
    {
    }

    /* The bytes at nOffset, in pDst when given, else in the scratch
     * buffer; null after a reported failure. */
    const void *Fetch(void *pDst, vuq_l_offset nOffset, size_t nValues,
                      int nValueSize, bool bSwap, bool bComplex, int nBlockId)
    {
        const size_t nBytes = nValues * nValueSize;
        if (pDst == nullptr && nBytes > m_nScratchSize)
        {
            m_poDS->ReportError(QE_Failure, QOXE_FileAccess,
                                "Missing data for block %d", nBlockId);
            return nullptr;
        }
        const vuq_l_offset nCur = VUQFTellL(m_fp);
        bool bPositioned = false;
        if (nCur < nOffset && nOffset - nCur <= m_nScratchSize)
        {
            /* A small forward gap is read rather than seeked over. */
            const size_t nGap = static_cast<size_t>(nOffset - nCur);
            bPositioned = VUQFReadL(m_pabyScratch, 1, nGap, m_fp) == nGap;
        }
        else
        {
            bPositioned = nCur == nOffset ||
                          VUQFSeekL(m_fp, nOffset, SEEK_SET) == 0;
        }
        if (!bPositioned)
        {
            m_poDS->ReportError(QE_Failure, QOXE_FileAccess,
                                "Cannot seek to block %d", nBlockId);
            return nullptr;
        }
        void *pOut = pDst != nullptr ? pDst : m_pabyScratch;
        if (VUQFReadL(pOut, 1, nBytes, m_fp) != nBytes)
        {
            m_poDS->ReportError(QE_Failure, QOXE_FileAccess,
                                "Missing data for block %d", nBlockId);
            return nullptr;
        }
        if (bSwap)
            SwapValues(pOut, nValues, nValueSize, bComplex);
        return pOut;
    }

  private:
    VOXADataset *m_poDS;
    VUQLFILE *m_fp;
    unsigned char *m_pabyScratch;
    size_t m_nScratchSize;
};

/* Byte ranges of a memory image of the file. */
class MappedRangeFetcher
{
  public:
    MappedRangeFetcher(VOXADataset *poDS, const unsigned char *pabyImage,
                       vuq_l_offset nImageSize, unsigned char *pabyScratch,
                       size_t nScratchSize)
        : m_poDS(poDS), m_pabyImage(pabyImage), m_nImageSize(nImageSize),
          m_pabyScratch(pabyScratch), m_nScratchSize(nScratchSize)
    {
    }

    const void *Fetch(void *pDst, vuq_l_offset nOffset, size_t nValues,
                      int nValueSize, bool bSwap, bool bComplex, int nBlockId)
    {
        const size_t nBytes = nValues * nValueSize;
        if (nOffset > m_nImageSize || nBytes > m_nImageSize - nOffset ||
            (bSwap && pDst == nullptr && nBytes > m_nScratchSize))
        {
            m_poDS->ReportError(QE_Failure, QOXE_FileAccess,
                                "Missing data for block %d", nBlockId);
            return nullptr;
        }
        const unsigned char *pSrc = m_pabyImage + nOffset;
        if (!bSwap)
        {
            if (pDst == nullptr)
                return pSrc;
            memcpy(pDst, pSrc, nBytes);
            return pDst;
        }
        void *pOut = pDst != nullptr ? pDst : m_pabyScratch;
        memcpy(pOut, pSrc, nBytes);
        SwapValues(pOut, nValues, nValueSize, bComplex);
        return pOut;
    }

  private:
    VOXADataset *m_poDS;
    const unsigned char *m_pabyImage;
    vuq_l_offset m_nImageSize;
    unsigned char *m_pabyScratch;
    size_t m_nScratchSize;
};

}  // namespace

/* Copies nBytesPerPixel bytes of every pixel between strides; RGB into
 * 4-byte pixels moves 8 pixels per step. */
void GTiffCopyInterleavedBytes(const unsigned char *pabySrc, int nSrcStride,
                               unsigned char *pabyDst, int64_t nDstStride,
                               int nPixels, int nBytesPerPixel)
{
    int i = 0;
    if (nBytesPerPixel == 3 && nSrcStride == 3 && nDstStride == 4)
    {
        for (; i + 8 <= nPixels; i += 8)
        {
            for (int k = 0; k < 8; ++k)
            {
                pabyDst[(i + k) * 4 + 0] = pabySrc[(i + k) * 3 + 0];
                pabyDst[(i + k) * 4 + 1] = pabySrc[(i + k) * 3 + 1];
                pabyDst[(i + k) * 4 + 2] = pabySrc[(i + k) * 3 + 2];
            }
        }
    }
    for (; i < nPixels; ++i)
        memcpy(pabyDst + i * nDstStride, pabySrc + i * nSrcStride,
               nBytesPerPixel);
}

bool GTiffDataset::AllocDirectIOScratch()
{
    if (pabyDirectIOScratch != nullptr)
        return true;
    const int nDTSize =
        VOXAGetDataTypeSizeBytes(GetRasterBand(1)->GetRasterDataType());
    const int nSamples = nPlanarConfig == PLANARCONFIG_CONTIG ? nBands : 1;
    size_t nSize = static_cast<size_t>(nDTSize) * nSamples * nBlockXSize;
    if (TIFFIsTiled(hTIFF))
        nSize *= nBlockYSize;
    pabyDirectIOScratch = static_cast<unsigned char *>(VUQMalloc(nSize));
    if (pabyDirectIOScratch == nullptr)
        ReportError(QE_Failure, QOXE_NoMemory,
                    "Cannot allocate %llu bytes for direct reading",
                    static_cast<unsigned long long>(nSize));
    return pabyDirectIOScratch != nullptr;
}

static size_t GTiffDirectIOScratchSize(GTiffDataset *poDS, TIFF *hTIFF,
                                       int nBlockXSize, int nBlockYSize,
                                       uint16_t nPlanarConfig)
{
    const int nDTSize = VOXAGetDataTypeSizeBytes(
        poDS->GetRasterBand(1)->GetRasterDataType());
    const int nSamples = nPlanarConfig == PLANARCONFIG_CONTIG
                             ? poDS->GetRasterCount()
                             : 1;
    size_t nSize = static_cast<size_t>(nDTSize) * nSamples * nBlockXSize;
    if (TIFFIsTiled(hTIFF))
        nSize *= nBlockYSize;
    return nSize;
}

template <class Fetcher>
QOXErr GTiffDataset::ReadBlocksDirect(Fetcher &oFetcher, int nXOff,
                                      int nYOff, int nXSize, int nYSize,
                                      void *pData, int nBufXSize,
                                      int nBufYSize, VOXADataType eBufType,
                                      int nBandCount, const int *panBandMap,
                                      int64_t nPixelSpace, int64_t nLineSpace,
                                      int64_t nBandSpace)
{
    VOXARasterBand *poBand1 = GetRasterBand(1);
    const VOXADataType eDT = poBand1->GetRasterDataType();
    const int nDTSize = VOXAGetDataTypeSizeBytes(eDT);
    const int nBufDTSize = VOXAGetDataTypeSizeBytes(eBufType);
    const bool bContig = nPlanarConfig == PLANARCONFIG_CONTIG;
    const int nSamples = bContig ? nBands : 1;
    const int nFileBPP = nDTSize * nSamples;
    const bool bSwap = TIFFIsByteSwapped(hTIFF) != 0;
    const bool bComplex = VOXADataTypeIsComplex(eDT) != 0;
    const bool bTiled = TIFFIsTiled(hTIFF) != 0;

    toff_t *panOffsets = nullptr;
    if (!TIFFGetField(hTIFF, bTiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS,
                      &panOffsets) ||
        panOffsets == nullptr)
        return QE_Failure;

    int bHasNoData = FALSE;
    double dfNoData = poBand1->GetNoDataValue(&bHasNoData);
    if (!bHasNoData)
        dfNoData = 0.0;

    const bool bNoXResampling = nBufXSize == nXSize;
    /* One fetch serves all the requested bands of a pixel-interleaved
     * file; a band-separate file has one plane per band. */
    const int nPlaneGroups = bContig ? 1 : nBandCount;
    const bool bNaturalAllBands = [&]
    {
        if (nBandCount != nBands)
            return false;
        for (int i = 0; i < nBandCount; ++i)
            if (panBandMap[i] != i + 1)
                return false;
        return true;
    }();
    /* The fetch may land in the caller's buffer when it holds exactly the
     * file's samples. */
    const bool bStraight =
        bNoXResampling && eBufType == eDT &&
        ((bContig && nBands > 1 && bNaturalAllBands &&
          nPixelSpace == nFileBPP && nBandSpace == nDTSize) ||
         ((!bContig || nBands == 1) && nPixelSpace == nDTSize));

    const int nBlocksPerRowLocal =
        bTiled ? (nRasterXSize + nBlockXSize - 1) / nBlockXSize : 1;
    const int nRunWidth = bTiled ? nBlockXSize : nRasterXSize;

    for (int iLine = 0; iLine < nBufYSize; ++iLine)
    {
        const int nSrcY = NearestSrc(iLine, nYOff, nYSize, nBufYSize);
        unsigned char *pabyDstLine =
            static_cast<unsigned char *>(pData) + iLine * nLineSpace;
        int iCol = 0;
        while (iCol < nBufXSize)
        {
            const int nSrcX = NearestSrc(iCol, nXOff, nXSize, nBufXSize);
            const int nRun = nSrcX / nRunWidth;
            int iColEnd = iCol + 1;
            while (iColEnd < nBufXSize &&
                   NearestSrc(iColEnd, nXOff, nXSize, nBufXSize) / nRunWidth ==
                       nRun)
                ++iColEnd;
            const int nSrcXLast =
                NearestSrc(iColEnd - 1, nXOff, nXSize, nBufXSize);
            const int nCols = nSrcXLast - nSrcX + 1;
            const int nBufCols = iColEnd - iCol;

            for (int iGroup = 0; iGroup < nPlaneGroups; ++iGroup)
            {
                int nBlockId = 0;
                vuq_l_offset nInBlock = 0;
                const int nPlane = bContig ? 0 : panBandMap[iGroup] - 1;
                if (bTiled)
                {
                    nBlockId = nRun + (nSrcY / nBlockYSize) * nBlocksPerRowLocal;
                    nInBlock = (static_cast<vuq_l_offset>(nSrcY % nBlockYSize) *
                                    nBlockXSize +
                                (nSrcX - nRun * nBlockXSize)) *
                               nFileBPP;
                }
                else
                {
                    nBlockId = nSrcY / nRowsPerStrip;
                    nInBlock = (static_cast<vuq_l_offset>(nSrcY % nRowsPerStrip) *
                                    nRasterXSize +
                                nSrcX) *
                               nFileBPP;
                }
                nBlockId += nPlane * nBlocksPerBand;
                const int iFirstBand = bContig ? 0 : iGroup;
                const int iLastBand = bContig ? nBandCount - 1 : iGroup;
                const vuq_l_offset nBlockOffset = panOffsets[nBlockId];
                if (nBlockOffset == 0)
                {
                    for (int iB = iFirstBand; iB <= iLastBand; ++iB)
                        VOXACopyWords(&dfNoData, VDT_Float64, 0,
                                      pabyDstLine + iB * nBandSpace +
                                          iCol * nPixelSpace,
                                      eBufType, static_cast<int>(nPixelSpace),
                                      nBufCols);
                    continue;
                }
                const size_t nValues = static_cast<size_t>(nCols) * nSamples;
                if (bStraight)
                {
                    if (oFetcher.Fetch(pabyDstLine + iGroup * nBandSpace +
                                           iCol * nPixelSpace,
                                       nBlockOffset + nInBlock, nValues,
                                       nDTSize, bSwap, bComplex,
                                       nBlockId) == nullptr)
                        return QE_Failure;
                    continue;
                }
                const unsigned char *pabySrc =
                    static_cast<const unsigned char *>(oFetcher.Fetch(
                        nullptr, nBlockOffset + nInBlock, nValues, nDTSize,
                        bSwap, bComplex, nBlockId));
                if (pabySrc == nullptr)
                    return QE_Failure;
                for (int iB = iFirstBand; iB <= iLastBand; ++iB)
                {
                    const int nSampleOff =
                        bContig ? (panBandMap[iB] - 1) * nDTSize : 0;
                    unsigned char *pabyDst =
                        pabyDstLine + iB * nBandSpace + iCol * nPixelSpace;
                    if (bNoXResampling)
                    {
                        if (eDT == VDT_Byte && eBufType == VDT_Byte)
                            GTiffCopyInterleavedBytes(pabySrc + nSampleOff,
                                                      nFileBPP, pabyDst,
                                                      nPixelSpace, nBufCols,
                                                      1);
                        else
                            VOXACopyWords(pabySrc + nSampleOff, eDT, nFileBPP,
                                          pabyDst, eBufType,
                                          static_cast<int>(nPixelSpace),
                                          nBufCols);
                    }
                    else
                    {
                        for (int j = iCol; j < iColEnd; ++j)
                        {
                            const int nX =
                                NearestSrc(j, nXOff, nXSize, nBufXSize) - nSrcX;
                            const unsigned char *pabyS =
                                pabySrc + nX * nFileBPP + nSampleOff;
                            unsigned char *pabyD =
                                pabyDstLine + iB * nBandSpace + j * nPixelSpace;
                            if (eDT == VDT_Byte && eBufType == VDT_Byte)
                                *pabyD = *pabyS;
                            else
                                VOXACopyWords(pabyS, eDT, 0, pabyD, eBufType,
                                              0, 1);
                        }
                    }
                }
            }
            iCol = iColEnd;
        }
    }
    (void)nBufDTSize;
    return QE_None;
}

bool GTiffDataset::DirectReadApplies(int nXSize, int nYSize, int nBufXSize,
                                     int nBufYSize,
                                     const VOXARasterIOExtraArg *psExtraArg)
{
    if (nCompression != COMPRESSION_NONE ||
        (nPhotometric != PHOTOMETRIC_MINISBLACK &&
         nPhotometric != PHOTOMETRIC_RGB &&
         nPhotometric != PHOTOMETRIC_PALETTE) ||
        nBitsPerSample !=
            VOXAGetDataTypeSizeBits(GetRasterBand(1)->GetRasterDataType()))
        return false;
    if ((nXSize != nBufXSize || nYSize != nBufYSize) &&
        psExtraArg != nullptr &&
        psExtraArg->eResampling != VRIO_NearestNeighbour)
        return false;
    return true;
}

/* Reads the lines of a strip file with one multi-range request, then
 * copies them with nearest sampling. -1 when a strip is absent. */
static int GTiffDirectReadStrips(GTiffDataset *poDS, TIFF *hTIFF,
                                 VUQLFILE *fp, int nRowsPerStrip,
                                 int nBlocksPerBand, uint16_t nPlanarConfig,
                                 int nXOff, int nYOff, int nXSize, int nYSize,
                                 void *pData, int nBufXSize, int nBufYSize,
                                 VOXADataType eBufType, int nBandCount,
                                 const int *panBandMap, int64_t nPixelSpace,
                                 int64_t nLineSpace, int64_t nBandSpace)
{
    const VOXADataType eDT = poDS->GetRasterBand(1)->GetRasterDataType();
    const int nDTSize = VOXAGetDataTypeSizeBytes(eDT);
    const bool bContig = nPlanarConfig == PLANARCONFIG_CONTIG;
    const int nBands = poDS->GetRasterCount();
    const int nFileBPP = nDTSize * (bContig ? nBands : 1);
    const int nRasterXSize = poDS->GetRasterXSize();
    toff_t *panOffsets = nullptr;
    if (!TIFFGetField(hTIFF, TIFFTAG_STRIPOFFSETS, &panOffsets) ||
        panOffsets == nullptr)
        return QE_Failure;

    const int nLines = std::min(nYSize, nBufYSize);
    const int nPlanes = bContig ? 1 : nBandCount;
    const size_t nRangeSize = static_cast<size_t>(nXSize) * nFileBPP;
    const int nRanges = nLines * nPlanes;

    const bool bNaturalAllBands = [&]
    {
        if (nBandCount != nBands)
            return false;
        for (int i = 0; i < nBandCount; ++i)
            if (panBandMap[i] != i + 1)
                return false;
        return true;
    }();
    /* Without resampling and with the file's own layout, the lines go
     * straight into the caller's buffer. */
    const bool bStraight =
        nXSize == nBufXSize && nYSize == nBufYSize && eBufType == eDT &&
        ((bContig && bNaturalAllBands && nPixelSpace == nFileBPP &&
          (nBands == 1 || nBandSpace == nDTSize)) ||
         (!bContig && nPixelSpace == nDTSize) ||
         (bContig && nBands == 1 && nPixelSpace == nDTSize));

    std::vector<unsigned char> abyTemp;
    if (!bStraight)
    {
        try
        {
            abyTemp.resize(nRangeSize * nRanges);
        }
        catch (const std::exception &)
        {
            poDS->ReportError(QE_Failure, QOXE_NoMemory,
                              "Cannot allocate memory for direct reading");
            return QE_Failure;
        }
    }
    std::vector<void *> apData(nRanges);
    std::vector<vuq_l_offset> anOffsets(nRanges);
    std::vector<size_t> anSizes(nRanges, nRangeSize);
    for (int k = 0; k < nLines; ++k)
    {
        const int nSrcY = nBufYSize < nYSize
                              ? NearestSrc(k, nYOff, nYSize, nBufYSize)
                              : nYOff + k;
        for (int p = 0; p < nPlanes; ++p)
        {
            const int nPlane = bContig ? 0 : panBandMap[p] - 1;
            const int nStrip =
                nSrcY / nRowsPerStrip + nPlane * nBlocksPerBand;
            const vuq_l_offset nStripOffset = panOffsets[nStrip];
            if (nStripOffset == 0)
                return -1;
            const int iRange = k * nPlanes + p;
            anOffsets[iRange] =
                nStripOffset +
                (static_cast<vuq_l_offset>(nSrcY % nRowsPerStrip) *
                     nRasterXSize +
                 nXOff) *
                    nFileBPP;
            apData[iRange] =
                bStraight ? static_cast<unsigned char *>(pData) +
                                k * nLineSpace + p * nBandSpace
                          : abyTemp.data() + iRange * nRangeSize;
        }
    }
    /* Ranges that follow each other both in the file and in memory are
     * read as one: a whole window of back-to-back strips is one read. */
    std::vector<void *> apMerged;
    std::vector<vuq_l_offset> anMergedOffsets;
    std::vector<size_t> anMergedSizes;
    for (int i = 0; i < nRanges; ++i)
    {
        if (!apMerged.empty() &&
            anMergedOffsets.back() + anMergedSizes.back() == anOffsets[i] &&
            static_cast<unsigned char *>(apMerged.back()) +
                    anMergedSizes.back() ==
                apData[i])
        {
            anMergedSizes.back() += anSizes[i];
            continue;
        }
        apMerged.push_back(apData[i]);
        anMergedOffsets.push_back(anOffsets[i]);
        anMergedSizes.push_back(anSizes[i]);
    }
    if (VUQFReadMultiRangeL(static_cast<int>(apMerged.size()),
                            apMerged.data(), anMergedOffsets.data(),
                            anMergedSizes.data(), fp) != 0)
    {
        poDS->ReportError(QE_Failure, QOXE_FileAccess,
                          "Cannot read the lines of the window");
        return QE_Failure;
    }
    if (TIFFIsByteSwapped(hTIFF))
    {
        const bool bComplex = VOXADataTypeIsComplex(eDT) != 0;
        for (int i = 0; i < nRanges; ++i)
            SwapValues(apData[i], nRangeSize / nDTSize, nDTSize, bComplex);
    }
    if (bStraight)
        return QE_None;

    for (int i = 0; i < nBufYSize; ++i)
    {
        const int k = nBufYSize > nYSize
                          ? static_cast<int>((i + 0.5) * nYSize / nBufYSize)
                          : i;
        unsigned char *pabyDstLine =
            static_cast<unsigned char *>(pData) + i * nLineSpace;
        for (int iB = 0; iB < nBandCount; ++iB)
        {
            const int p = bContig ? 0 : iB;
            const unsigned char *pabySrc =
                abyTemp.data() + (k * nPlanes + p) * nRangeSize +
                (bContig ? (panBandMap[iB] - 1) * nDTSize : 0);
            unsigned char *pabyDst = pabyDstLine + iB * nBandSpace;
            if (nBufXSize == nXSize)
            {
                if (eDT == VDT_Byte && eBufType == VDT_Byte)
                    GTiffCopyInterleavedBytes(pabySrc, nFileBPP, pabyDst,
                                              nPixelSpace, nBufXSize, 1);
                else
                    VOXACopyWords(pabySrc, eDT, nFileBPP, pabyDst, eBufType,
                                  static_cast<int>(nPixelSpace), nBufXSize);
            }
            else
            {
                for (int j = 0; j < nBufXSize; ++j)
                {
                    const int nX = NearestSrc(j, 0, nXSize, nBufXSize);
                    if (eDT == VDT_Byte && eBufType == VDT_Byte)
                        pabyDst[j * nPixelSpace] = pabySrc[nX * nFileBPP];
                    else
                        VOXACopyWords(pabySrc + nX * nFileBPP, eDT, 0,
                                      pabyDst + j * nPixelSpace, eBufType, 0,
                                      1);
                }
            }
        }
    }
    return QE_None;
}

int GTiffDataset::DirectRead(int nXOff, int nYOff, int nXSize, int nYSize,
                             void *pData, int nBufXSize, int nBufYSize,
                             VOXADataType eBufType, int nBandCount,
                             int *panBandMap, int64_t nPixelSpace,
                             int64_t nLineSpace, int64_t nBandSpace,
                             VOXARasterIOExtraArg *psExtraArg)
{
    if (!DirectReadApplies(nXSize, nYSize, nBufXSize, nBufYSize, psExtraArg))
        return -1;
    Crystalize();

    bool bNatural = true;
    for (int i = 0; i < nBandCount; ++i)
        bNatural &= panBandMap[i] == i + 1;
    if (nPlanarConfig == PLANARCONFIG_SEPARATE || nBandCount == 1 || !bNatural)
    {
        for (int i = 0; i < nBandCount; ++i)
        {
            VOXARasterIOExtraArg sExtraArg;
            INIT_RASTERIO_EXTRA_ARG(sExtraArg);
            const QOXErr eErr = GetRasterBand(panBandMap[i])->RasterIO(
                VF_Read, nXOff, nYOff, nXSize, nYSize,
                static_cast<unsigned char *>(pData) + i * nBandSpace,
                nBufXSize, nBufYSize, eBufType, nPixelSpace, nLineSpace,
                &sExtraArg);
            if (eErr != QE_None)
                return eErr;
        }
        return QE_None;
    }

    if (eAccess == VA_Update)
    {
        FlushCache(false);
        VUQ_TIFFFlushPendingWrites(TIFFClientdata(hTIFF));
    }
    if (TIFFIsTiled(hTIFF))
    {
        if (!AllocDirectIOScratch())
            return QE_Failure;
        FileRangeFetcher oFetcher(
            this, VUQ_TIFFGetFile(TIFFClientdata(hTIFF)), pabyDirectIOScratch,
            GTiffDirectIOScratchSize(this, hTIFF, nBlockXSize, nBlockYSize,
                                     nPlanarConfig));
        return ReadBlocksDirect(oFetcher, nXOff, nYOff, nXSize, nYSize, pData,
                                nBufXSize, nBufYSize, eBufType, nBandCount,
                                panBandMap, nPixelSpace, nLineSpace,
                                nBandSpace);
    }
    return GTiffDirectReadStrips(
        this, hTIFF, VUQ_TIFFGetFile(TIFFClientdata(hTIFF)), nRowsPerStrip,
        nBlocksPerBand, nPlanarConfig, nXOff, nYOff, nXSize, nYSize, pData,
        nBufXSize, nBufYSize, eBufType, nBandCount, panBandMap, nPixelSpace,
        nLineSpace, nBandSpace);
}

int GTiffRasterBand::DirectRead(int nXOff, int nYOff, int nXSize, int nYSize,
                                void *pData, int nBufXSize, int nBufYSize,
                                VOXADataType eBufType, int64_t nPixelSpace,
                                int64_t nLineSpace,
                                VOXARasterIOExtraArg *psExtraArg)
{
    if (!poGDS->DirectReadApplies(nXSize, nYSize, nBufXSize, nBufYSize,
                                  psExtraArg))
        return -1;
    poGDS->Crystalize();
    if (poGDS->eAccess == VA_Update)
    {
        poGDS->FlushCache(false);
        VUQ_TIFFFlushPendingWrites(TIFFClientdata(poGDS->hTIFF));
    }
    int anBand[1] = {nBand};
    const int64_t nBandSpace = 0;
    if (TIFFIsTiled(poGDS->hTIFF))
    {
        if (!poGDS->AllocDirectIOScratch())
            return QE_Failure;
        FileRangeFetcher oFetcher(
            poGDS, VUQ_TIFFGetFile(TIFFClientdata(poGDS->hTIFF)),
            poGDS->pabyDirectIOScratch,
            GTiffDirectIOScratchSize(poGDS, poGDS->hTIFF, poGDS->nBlockXSize,
                                     poGDS->nBlockYSize,
                                     poGDS->nPlanarConfig));
        return poGDS->ReadBlocksDirect(oFetcher, nXOff, nYOff, nXSize, nYSize,
                                       pData, nBufXSize, nBufYSize, eBufType,
                                       1, anBand, nPixelSpace, nLineSpace,
                                       nBandSpace);
    }
    return GTiffDirectReadStrips(
        poGDS, poGDS->hTIFF, VUQ_TIFFGetFile(TIFFClientdata(poGDS->hTIFF)),
        poGDS->nRowsPerStrip, poGDS->nBlocksPerBand, poGDS->nPlanarConfig,
        nXOff, nYOff, nXSize, nYSize, pData, nBufXSize, nBufYSize, eBufType, 1,
        anBand, nPixelSpace, nLineSpace, nBandSpace);
}

int GTiffDataset::MappedRead(VOXARWFlag eRWFlag, int nXOff, int nYOff,
                             int nXSize, int nYSize, void *pData,
                             int nBufXSize, int nBufYSize,
                             VOXADataType eBufType, int nBandCount,
                             int *panBandMap, int64_t nPixelSpace,
                             int64_t nLineSpace, int64_t nBandSpace,
                             VOXARasterIOExtraArg *psExtraArg)
{
    if (eAccess == VA_Update || eRWFlag == VF_Write || bStreamingInput)
        return -1;
    if ((nXSize != nBufXSize || nYSize != nBufYSize) &&
        psExtraArg != nullptr &&
        psExtraArg->eResampling != VRIO_NearestNeighbour)
        return -1;
    if (!DirectReadApplies(nXSize, nYSize, nXSize, nYSize, nullptr))
    {
        eVirtualMemIOMode = 0;
        return -1;
    }

    const unsigned char *pabyImage = nullptr;
    vuq_l_offset nImageSize = 0;
    if (STARTS_WITH(pszFilename, "/vuqmem/"))
    {
        pabyImage = VUQGetMemFileBuffer(pszFilename, &nImageSize, FALSE);
        if (pabyImage == nullptr)
            return -1;
    }
    else
    {
        if (psVirtualMemIOView == nullptr)
        {
            VUQLFILE *fp = VUQ_TIFFGetFile(TIFFClientdata(hTIFF));
            if (!QOXIsVirtualMemFileMapAvailable() ||
                VUQFGetNativeFileDescriptorL(fp) == nullptr)
            {
                eVirtualMemIOMode = 0;
                return -1;
            }
            if (VUQFSeekL(fp, 0, SEEK_END) != 0)
            {
                eVirtualMemIOMode = 0;
                return -1;
            }
            const vuq_l_offset nLength = VUQFTellL(fp);
            if (eVirtualMemIOMode == 2 &&
                QOXGetUsablePhysicalRAM() < static_cast<int64_t>(nLength))
            {
                QOXDebug("GTiff",
                         "Not enough RAM to map whole file into memory.");
                eVirtualMemIOMode = 0;
                return -1;
            }
            psVirtualMemIOView = QOXVirtualMemFileMapNew(
                fp, 0, nLength, VIRTUALMEM_READONLY, nullptr, nullptr);
            if (psVirtualMemIOView == nullptr)
            {
                eVirtualMemIOMode = 0;
                return -1;
            }
            eVirtualMemIOMode = 1;
        }
        pabyImage = static_cast<const unsigned char *>(
            QOXVirtualMemGetAddr(psVirtualMemIOView));
        nImageSize = QOXVirtualMemGetSize(psVirtualMemIOView);
    }

    if (TIFFIsByteSwapped(hTIFF) && !AllocDirectIOScratch())
        return QE_Failure;
    MappedRangeFetcher oFetcher(
        this, pabyImage, nImageSize, pabyDirectIOScratch,
        pabyDirectIOScratch != nullptr
            ? GTiffDirectIOScratchSize(this, hTIFF, nBlockXSize, nBlockYSize,
                                       nPlanarConfig)
            : 0);
    return ReadBlocksDirect(oFetcher, nXOff, nYOff, nXSize, nYSize, pData,
                            nBufXSize, nBufYSize, eBufType, nBandCount,
                            panBandMap, nPixelSpace, nLineSpace, nBandSpace);
}

bool GTiffDataset::CanReadMultiRangeFast()
{
    if (nMultiRangeReadSupport < 0)
    {
        const bool bFast =
            VUQHasOptimizedReadMultiRange(pszFilename) != 0 ||
            QOXTestBool(QOXGetConfigOption(
                "GTIFF_HAS_OPTIMIZED_READ_MULTI_RANGE", "NO"));
        nMultiRangeReadSupport = bFast ? 1 : 0;
    }
    return nMultiRangeReadSupport == 1;
}

QOXErr GTiffDataset::IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff,
                               int nXSize, int nYSize, void *pData,
                               int nBufXSize, int nBufYSize,
                               VOXADataType eBufType, int nBandCount,
                               int *panBandMap, int64_t nPixelSpace,
                               int64_t nLineSpace, int64_t nBandSpace,
                               VOXARasterIOExtraArg *psExtraArg)
{
    if (nXSize > nBufXSize && nYSize > nBufYSize)
    {
        int bTried = FALSE;
        ++nImplicitJPEGOverviewVisibility;
        const QOXErr eErr = TryOverviewRasterIO(
            eRWFlag, nXOff, nYOff, nXSize, nYSize, pData, nBufXSize,
            nBufYSize, eBufType, nBandCount, panBandMap, nPixelSpace,
            nLineSpace, nBandSpace, psExtraArg, &bTried);
        --nImplicitJPEGOverviewVisibility;
        if (bTried)
            return eErr;
    }
    if (eVirtualMemIOMode != 0)
    {
        const int nRet = MappedRead(eRWFlag, nXOff, nYOff, nXSize, nYSize,
                                    pData, nBufXSize, nBufYSize, eBufType,
                                    nBandCount, panBandMap, nPixelSpace,
                                    nLineSpace, nBandSpace, psExtraArg);
        if (nRet != -1)
            return static_cast<QOXErr>(nRet);
    }
    if (bDirectIO && eRWFlag == VF_Read)
    {
        const int nRet = DirectRead(nXOff, nYOff, nXSize, nYSize, pData,
                                    nBufXSize, nBufYSize, eBufType,
                                    nBandCount, panBandMap, nPixelSpace,
                                    nLineSpace, nBandSpace, psExtraArg);
        if (nRet != -1)
            return static_cast<QOXErr>(nRet);
    }
    void *pPrefetch = nullptr;
    if (eAccess == VA_ReadOnly && eRWFlag == VF_Read &&
        nPlanarConfig == PLANARCONFIG_CONTIG && CanReadMultiRangeFast())
    {
        pPrefetch = PrefetchBlockRanges(
            static_cast<GTiffRasterBand *>(GetRasterBand(1)), nXOff, nYOff,
            nXSize, nYSize, nBufXSize, nBufYSize, psExtraArg);
    }
    ++nImplicitJPEGOverviewVisibility;
    const QOXErr eErr = VOXAPamDataset::IRasterIO(
        eRWFlag, nXOff, nYOff, nXSize, nYSize, pData, nBufXSize, nBufYSize,
        eBufType, nBandCount, panBandMap, nPixelSpace, nLineSpace, nBandSpace,
        psExtraArg);
    --nImplicitJPEGOverviewVisibility;
    ReleasePrefetch(pPrefetch);
    return eErr;
}

QOXErr GTiffRasterBand::IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff,
                                  int nXSize, int nYSize, void *pData,
                                  int nBufXSize, int nBufYSize,
                                  VOXADataType eBufType, int64_t nPixelSpace,
                                  int64_t nLineSpace,
                                  VOXARasterIOExtraArg *psExtraArg)
{
    if (nXSize > nBufXSize && nYSize > nBufYSize)
    {
        int bTried = FALSE;
        ++poGDS->nImplicitJPEGOverviewVisibility;
        const QOXErr eErr = TryOverviewRasterIO(
            eRWFlag, nXOff, nYOff, nXSize, nYSize, pData, nBufXSize,
            nBufYSize, eBufType, nPixelSpace, nLineSpace, psExtraArg, &bTried);
        --poGDS->nImplicitJPEGOverviewVisibility;
        if (bTried)
            return eErr;
    }
    if (poGDS->eVirtualMemIOMode != 0)
    {
        int anBand[1] = {nBand};
        const int nRet = poGDS->MappedRead(
            eRWFlag, nXOff, nYOff, nXSize, nYSize, pData, nBufXSize, nBufYSize,
            eBufType, 1, anBand, nPixelSpace, nLineSpace, 0, psExtraArg);
        if (nRet != -1)
            return static_cast<QOXErr>(nRet);
    }
    if (poGDS->bDirectIO && eRWFlag == VF_Read)
    {
        const int nRet =
            DirectRead(nXOff, nYOff, nXSize, nYSize, pData, nBufXSize,
                       nBufYSize, eBufType, nPixelSpace, nLineSpace,
                       psExtraArg);
        if (nRet != -1)
            return static_cast<QOXErr>(nRet);
    }

    void *pPrefetch = nullptr;
    GTiffDataset *poPrefetchDS = poGDS;
    if (poGDS->eAccess == VA_ReadOnly && eRWFlag == VF_Read &&
        poGDS->CanReadMultiRangeFast())
    {
        GTiffRasterBand *poPrefetchBand = this;
        if (!poGDS->bStreamingInput && poGDS->bBlockOrderRowMajor &&
            poGDS->bBlockLeaderSizeAsUInt4 &&
            poGDS->bMaskInterleavedWithImagery &&
            poGDS->poMaskedImageryDataset != nullptr)
        {
            /* Prefetching the imagery records the interleaved mask blocks
             * too. */
            poPrefetchDS = poGDS->poMaskedImageryDataset;
            poPrefetchBand =
                static_cast<GTiffRasterBand *>(poPrefetchDS->GetRasterBand(1));
        }
        pPrefetch = poPrefetchDS->PrefetchBlockRanges(
            poPrefetchBand, nXOff, nYOff, nXSize, nYSize, nBufXSize,
            nBufYSize, psExtraArg);
    }

    if (poGDS->nPlanarConfig == PLANARCONFIG_CONTIG && poGDS->nBands > 1 &&
        eRWFlag == VF_Read && nXSize == nBufXSize && nYSize == nBufYSize)
    {
        const int64_t nBlockRows =
            (nYOff + nYSize - 1) / nBlockYSize - nYOff / nBlockYSize + 1;
        const int64_t nBlockCols =
            (nXOff + nXSize - 1) / nBlockXSize - nXOff / nBlockXSize + 1;
        const int64_t nRequired =
            static_cast<int64_t>(poGDS->nBands) * nBlockXSize * nBlockYSize *
            VOXAGetDataTypeSizeBytes(eDataType) * nBlockRows * nBlockCols;
        if (nRequired > VOXAGetCacheMax64())
        {
            if (!poGDS->bWarnedBandCachingOff)
            {
                poGDS->bWarnedBandCachingOff = true;
                QOXDebug("GTiff",
                         "Disable aggressive band caching. Cache not big "
                         "enough. At least %lld bytes necessary",
                         static_cast<long long>(nRequired));
            }
            poGDS->bNoOtherBandCaching = true;
        }
    }
    ++poGDS->nImplicitJPEGOverviewVisibility;
    const QOXErr eErr = VOXAPamRasterBand::IRasterIO(
        eRWFlag, nXOff, nYOff, nXSize, nYSize, pData, nBufXSize, nBufYSize,
        eBufType, nPixelSpace, nLineSpace, psExtraArg);
    --poGDS->nImplicitJPEGOverviewVisibility;
    poGDS->bNoOtherBandCaching = false;
    poPrefetchDS->ReleasePrefetch(pPrefetch);
    return eErr;
}

int GTiffRasterBand::IGetDataCoverageStatus(int nXOff, int nYOff, int nXSize,
                                            int nYSize, int nMaskFlagStop,
                                            double *pdfDataPct)
{
    if (eAccess == VA_Update)
        poGDS->FlushCache(false);

    int nStatus = 0;
    int64_t nPixelsData = 0;
    VUQLFILE *fp = VUQ_TIFFGetFile(TIFFClientdata(poGDS->hTIFF));
    int bHasNoData = FALSE;
    double dfNoData = 0;
    int bHasNoData64 = FALSE;
    int64_t nNoData64 = 0;
    int bHasNoDataU64 = FALSE;
    uint64_t nNoDataU64 = 0;
    if (eDataType == VDT_Int64)
        nNoData64 = GetNoDataValueAsInt64(&bHasNoData64);
    else if (eDataType == VDT_UInt64)
        nNoDataU64 = GetNoDataValueAsUInt64(&bHasNoDataU64);
    else
        dfNoData = GetNoDataValue(&bHasNoData);
    const bool bHolesAreEmpty =
        poGDS->nCompression == COMPRESSION_NONE &&
        poGDS->eAccess == VA_ReadOnly &&
        ((!bHasNoData && !bHasNoData64 && !bHasNoDataU64) ||
         (bHasNoData && dfNoData == 0.0) ||
         (bHasNoData64 && nNoData64 == 0) ||
         (bHasNoDataU64 && nNoDataU64 == 0));

    const int nBlocksPerRowLocal = (nRasterXSize + nBlockXSize - 1) / nBlockXSize;
    for (int iY = nYOff / nBlockYSize; iY <= (nYOff + nYSize - 1) / nBlockYSize;
         ++iY)
    {
        for (int iX = nXOff / nBlockXSize;
             iX <= (nXOff + nXSize - 1) / nBlockXSize; ++iX)
        {
            int nBlockId = iX + iY * nBlocksPerRowLocal;
            if (poGDS->nPlanarConfig == PLANARCONFIG_SEPARATE)
                nBlockId += (nBand - 1) * poGDS->nBlocksPerBand;
            vuq_l_offset nOffset = 0;
            vuq_l_offset nLength = 0;
            bool bHasData = false;
            if (!poGDS->LocateBlock(nBlockId, &nOffset, &nLength, nullptr) ||
                nOffset == 0)
            {
                nStatus |= VOXA_DATA_COVERAGE_STATUS_EMPTY;
            }
            else if (bHolesAreEmpty && fp != nullptr &&
                     VUQFGetRangeStatusL(fp, nOffset, nLength) ==
                         VUQ_RANGE_HOLE)
            {
                nStatus |= VOXA_DATA_COVERAGE_STATUS_EMPTY;
            }
            else
            {
                bHasData = true;
            }
            if (bHasData)
            {
                const int64_t nBX0 = static_cast<int64_t>(iX) * nBlockXSize;
                const int64_t nBY0 = static_cast<int64_t>(iY) * nBlockYSize;
                const int64_t nBX1 = std::min<int64_t>(nBX0 + nBlockXSize,
                                                       INT_MAX);
                const int64_t nBY1 = std::min<int64_t>(nBY0 + nBlockYSize,
                                                       INT_MAX);
                const int64_t nW =
                    std::min<int64_t>(nBX1, nXOff + nXSize) -
                    std::max<int64_t>(nBX0, nXOff);
                const int64_t nH =
                    std::min<int64_t>(nBY1, nYOff + nYSize) -
                    std::max<int64_t>(nBY0, nYOff);
                nPixelsData += nW * nH;
                nStatus |= VOXA_DATA_COVERAGE_STATUS_DATA;
            }
            if (nMaskFlagStop != 0 && (nMaskFlagStop & nStatus) != 0)
            {
                if (pdfDataPct)
                    *pdfDataPct = -1.0;
                return nStatus;
            }
        }
    }
    if (pdfDataPct)
        *pdfDataPct = 100.0 * nPixelsData /
                      (static_cast<double>(nXSize) * nYSize);
    return nStatus;
}
