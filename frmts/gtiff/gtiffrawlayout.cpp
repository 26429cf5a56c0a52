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

QOXVirtualMem *GTiffRasterBand::MapFileForVirtualMem(VOXARWFlag,
                                                     int *, int64_t *)
{
    /* A file mapping needs the platform's mapping service, an operating
     * system file behind the handle, and pixels that lie in the file as
     * one regular array of whole samples. This platform layer offers no
     * file mapping, so the checks end here. */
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
    return nullptr;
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
