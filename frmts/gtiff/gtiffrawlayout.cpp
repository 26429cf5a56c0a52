/*
 * gtiffrawlayout.cpp: where the pixels of an uncompressed GeoTIFF file lie,
 * when they form one regular array, so that they can be read as a raw
 * binary file, and virtual memory over a band's pixels.
 */
#include "gtiff_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_virtualmem.h"
#include "vuqtiff.h"

bool GTiffDataset::GetRawBinaryLayout(RawBinaryLayout &sLayout)
{
    if (eAccess == VA_Update)
    {
        FlushCache(false);
        Crystalize();
    }
    if (nBands == 0)
        return false;
    const VOXADataType eDT = GetRasterBand(1)->GetRasterDataType();
    if (nCompression != COMPRESSION_NONE || nBitsPerSample < 8 ||
        (nBitsPerSample & (nBitsPerSample - 1)) != 0 ||
        VOXADataTypeIsComplex(eDT))
        return false;

    const bool bTiled = TIFFIsTiled(hTIFF) != 0;
    toff_t *panByteCounts = nullptr;
    toff_t *panOffsets = nullptr;
    if (!TIFFGetField(hTIFF,
                      bTiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS,
                      &panByteCounts) ||
        !TIFFGetField(hTIFF, bTiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS,
                      &panOffsets) ||
        panByteCounts == nullptr || panOffsets == nullptr)
        return false;

    const bool bContig = nPlanarConfig == PLANARCONFIG_CONTIG;
    const int nDTSize = VOXAGetDataTypeSizeBytes(eDT);
    const int64_t nPixelOffset =
        bContig ? static_cast<int64_t>(nDTSize) * nBands : nDTSize;
    const int64_t nLineOffset = nPixelOffset * nRasterXSize;
    int64_t nBandOffset = bContig && nBands > 1 ? nDTSize : 0;
    RawBinaryLayout::Interleaving eInterleaving =
        nBands == 1 ? RawBinaryLayout::Interleaving::UNKNOWN
        : bContig   ? RawBinaryLayout::Interleaving::BIP
                    : RawBinaryLayout::Interleaving::BSQ;

    if (bTiled)
    {
        if (nBlockXSize != nRasterXSize || nBlockYSize != nRasterYSize)
            return false;
        if (!bContig && nBands > 1)
        {
            nBandOffset = static_cast<int64_t>(panOffsets[1]) -
                          static_cast<int64_t>(panOffsets[0]);
            for (int i = 2; i < nBands; ++i)
            {
                if (static_cast<int64_t>(panOffsets[i]) -
                        static_cast<int64_t>(panOffsets[i - 1]) !=
                    nBandOffset)
                    return false;
            }
        }
    }
    else
    {
        if (nRowsPerStrip <= 0)
            return false;
        const int nStrips = (nRasterYSize + nRowsPerStrip - 1) / nRowsPerStrip;
        if (bContig || nBands == 1)
        {
            for (int i = 1; i < nStrips; ++i)
                if (panOffsets[i] != panOffsets[i - 1] + panByteCounts[i - 1])
                    return false;
        }
        else
        {
            nBandOffset = static_cast<int64_t>(panOffsets[nStrips]) -
                          static_cast<int64_t>(panOffsets[0]);
            for (int iBand = 0; iBand < nBands; ++iBand)
            {
                const int iFirst = iBand * nStrips;
                if (iBand > 0 &&
                    static_cast<int64_t>(panOffsets[iFirst]) -
                            static_cast<int64_t>(panOffsets[iFirst - nStrips]) !=
                        nBandOffset)
                    return false;
                for (int i = 1; i < nStrips; ++i)
                    if (panOffsets[iFirst + i] !=
                        panOffsets[iFirst + i - 1] +
                            panByteCounts[iFirst + i - 1])
                        return false;
            }
        }
    }

    sLayout.osRawFilename = pszFilename;
    sLayout.eInterleaving = eInterleaving;
    sLayout.eDataType = eDT;
    sLayout.bLittleEndianOrder = !TIFFIsByteSwapped(hTIFF);
    sLayout.nImageOffset = static_cast<int64_t>(panOffsets[0]);
    sLayout.nPixelOffset = nPixelOffset;
    sLayout.nLineOffset = nLineOffset;
    sLayout.nBandOffset = nBandOffset;
    return true;
}

/* Release callback of a band's view of the shared mapping. */
void GTiffRasterBand::ReleaseVirtualMemView(void *pUserData)
{
    GTiffRasterBand **ppoSelf = static_cast<GTiffRasterBand **>(pUserData);
    GTiffRasterBand *poBand = *ppoSelf;
    if (poBand != nullptr)
    {
        GTiffDataset *poGDS = poBand->poGDS;
        if (--poGDS->nFileMappingViews == 0)
            poGDS->pFileMapping = nullptr;
        poBand->oSetVirtualMemSelfRefs.erase(ppoSelf);
    }
    delete ppoSelf;
}

QOXVirtualMem *GTiffRasterBand::MakeFileMappingView(int *pnPixelSpace,
                                                    int64_t *pnLineSpace)
{
    const int nDTSize = VOXAGetDataTypeSizeBytes(eDataType);
    const vuq_l_offset nStart = static_cast<vuq_l_offset>(nBand - 1) * nDTSize;
    const vuq_l_offset nSize = QOXVirtualMemGetSize(poGDS->pFileMapping);
    if (nStart > nSize)
        return nullptr;
    GTiffRasterBand **ppoSelf = new GTiffRasterBand *(this);
    QOXVirtualMem *psView =
        QOXVirtualMemDerivedNew(poGDS->pFileMapping, nStart, nSize - nStart,
                                ReleaseVirtualMemView, ppoSelf);
    if (psView == nullptr)
    {
        delete ppoSelf;
        return nullptr;
    }
    oSetVirtualMemSelfRefs.insert(ppoSelf);
    ++poGDS->nFileMappingViews;
    if (pnPixelSpace)
        *pnPixelSpace = nDTSize * poGDS->nBands;
    if (pnLineSpace)
        *pnLineSpace = static_cast<int64_t>(nDTSize) * poGDS->nBands *
                       poGDS->nBlockXSize;
    return psView;
}

QOXVirtualMem *GTiffRasterBand::MapFileForVirtualMem(VOXARWFlag eRWFlag,
                                                     int *pnPixelSpace,
                                                     int64_t *pnLineSpace)
{
    const bool bContig = poGDS->nPlanarConfig == PLANARCONFIG_CONTIG;
    const int nDTSize = VOXAGetDataTypeSizeBytes(eDataType);
    const int64_t nLineSize = static_cast<int64_t>(nDTSize) *
                              poGDS->nBlockXSize * (bContig ? poGDS->nBands : 1);

    if (bContig && poGDS->pFileMapping != nullptr)
        return MakeFileMappingView(pnPixelSpace, pnLineSpace);

    /* A file mapping needs the platform's mapping service, an operating
     * system file behind the handle, and pixels that lie in the file as
     * one regular array of whole samples. */
    if (!QOXIsVirtualMemFileMapAvailable())
        return nullptr;
    VUQLFILE *fp = VUQ_TIFFGetFile(TIFFClientdata(poGDS->hTIFF));
    if (fp == nullptr || VUQFGetNativeFileDescriptorL(fp) == nullptr ||
        poGDS->nCompression != COMPRESSION_NONE ||
        (poGDS->nPhotometric != PHOTOMETRIC_MINISBLACK &&
         poGDS->nPhotometric != PHOTOMETRIC_RGB &&
         poGDS->nPhotometric != PHOTOMETRIC_PALETTE) ||
        poGDS->nBitsPerSample != VOXAGetDataTypeSizeBits(eDataType) ||
        TIFFIsTiled(poGDS->hTIFF) || TIFFIsByteSwapped(poGDS->hTIFF))
        return nullptr;

    if (poGDS->eAccess == VA_Update)
    {
        poGDS->FlushCache(false);
        VUQ_TIFFFlushPendingWrites(TIFFClientdata(poGDS->hTIFF));
    }

    toff_t *panOffsets = nullptr;
    if (!TIFFGetField(poGDS->hTIFF, TIFFTAG_STRIPOFFSETS, &panOffsets) ||
        panOffsets == nullptr)
        return nullptr;

    const int64_t nBlockSize = static_cast<int64_t>(poGDS->nBlockXSize) *
                               poGDS->nBlockYSize * nDTSize *
                               (bContig ? poGDS->nBands : 1);
    const int nBlocks =
        poGDS->nBlocksPerBand * (bContig ? 1 : poGDS->nBands);
    bool bAllZero = true;
    for (int i = 0; i < nBlocks && bAllZero; ++i)
        bAllZero = panOffsets[i] == 0;
    if (bAllZero)
    {
        if (poGDS->eAccess == VA_ReadOnly)
        {
            QOXDebug("GTiff", "Sparse files not supported in file mapping");
            return nullptr;
        }
        /* Nothing written yet: lay every strip out at the end of the file,
         * the first one through libtiff so that the directory records it,
         * the others by extending the file. */
        toff_t *panByteCounts = nullptr;
        if (!TIFFGetField(poGDS->hTIFF, TIFFTAG_STRIPBYTECOUNTS,
                          &panByteCounts) ||
            panByteCounts == nullptr)
            return nullptr;
        if (VUQFSeekL(fp, 0, SEEK_END) != 0)
            return nullptr;
        const vuq_l_offset nBaseOffset = VUQFTellL(fp);
        std::vector<uint8_t> abyZero;
        try
        {
            abyZero.resize(static_cast<size_t>(nBlockSize));
        }
        catch (const std::exception &)
        {
            return nullptr;
        }
        if (TIFFWriteEncodedStrip(poGDS->hTIFF, 0, abyZero.data(),
                                  static_cast<tmsize_t>(nBlockSize)) !=
            static_cast<tmsize_t>(nBlockSize))
            return nullptr;
        VUQ_TIFFFlushPendingWrites(TIFFClientdata(poGDS->hTIFF));
        if (VUQFTruncateL(fp, nBaseOffset + static_cast<vuq_l_offset>(
                                                nBlockSize) * nBlocks) != 0)
            return nullptr;
        for (int i = 1; i < nBlocks; ++i)
        {
            panOffsets[i] =
                nBaseOffset + static_cast<toff_t>(nBlockSize) * i;
            panByteCounts[i] = static_cast<toff_t>(nBlockSize);
        }
    }

    /* The band's strips must lie at one regular distance of a strip's
     * worth of lines. */
    const int nFirst = bContig ? 0 : (nBand - 1) * poGDS->nBlocksPerBand;
    if (panOffsets[nFirst] == 0)
        return nullptr;
    if (poGDS->nBlocksPerBand > 1)
    {
        const vuq_l_offset nSpacing =
            static_cast<vuq_l_offset>(poGDS->nBlockYSize) * nLineSize;
        for (int i = 1; i < poGDS->nBlocksPerBand; ++i)
        {
            if (panOffsets[nFirst + i] == 0 ||
                panOffsets[nFirst + i] - panOffsets[nFirst + i - 1] !=
                    nSpacing)
                return nullptr;
        }
    }

    QOXVirtualMem *psMem = QOXVirtualMemFileMapNew(
        fp, panOffsets[nFirst],
        static_cast<vuq_l_offset>(nLineSize) * nRasterYSize,
        eRWFlag == VF_Write ? VIRTUALMEM_READWRITE : VIRTUALMEM_READONLY,
        nullptr, nullptr);
    if (psMem == nullptr)
        return nullptr;

    if (!bContig)
    {
        if (pnPixelSpace)
            *pnPixelSpace = nDTSize;
        if (pnLineSpace)
            *pnLineSpace = nLineSize;
        return psMem;
    }
    poGDS->pFileMapping = psMem;
    QOXVirtualMem *psView = MakeFileMappingView(pnPixelSpace, pnLineSpace);
    // The views hold the mapping from now on.
    QOXVirtualMemFree(psMem);
    if (psView == nullptr)
        poGDS->pFileMapping = nullptr;
    return psView;
}

QOXVirtualMem *GTiffRasterBand::GetVirtualMemAuto(VOXARWFlag eRWFlag,
                                                  int *pnPixelSpace,
                                                  int64_t *pnLineSpace,
                                                  QSLConstList papszOptions)
{
    const char *pszImpl = QSLFetchNameValueDef(
        papszOptions, "USE_DEFAULT_IMPLEMENTATION", "AUTO");
    if (EQUAL(pszImpl, "YES") || EQUAL(pszImpl, "ON") ||
        EQUAL(pszImpl, "1") || EQUAL(pszImpl, "TRUE"))
        return VOXARasterBand::GetVirtualMemAuto(eRWFlag, pnPixelSpace,
                                                 pnLineSpace, papszOptions);
    QOXVirtualMem *psRet =
        MapFileForVirtualMem(eRWFlag, pnPixelSpace, pnLineSpace);
    if (psRet != nullptr)
    {
        QOXDebug("GTiff", "GetVirtualMemAuto(): Using memory file mapping");
        return psRet;
    }
    if (EQUAL(pszImpl, "NO") || EQUAL(pszImpl, "OFF") ||
        EQUAL(pszImpl, "0") || EQUAL(pszImpl, "FALSE"))
        return nullptr;
    QOXDebug("GTiff", "GetVirtualMemAuto(): Defaulting to base implementation");
    return VOXARasterBand::GetVirtualMemAuto(eRWFlag, pnPixelSpace,
                                             pnLineSpace, papszOptions);
}
