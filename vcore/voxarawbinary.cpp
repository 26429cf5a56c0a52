/*
 * voxarawbinary.cpp: the raw-binary dataset and band: one-line blocks with
 * byte-order conversion, a line buffer shared by the bands of a
 * pixel-interleaved file, direct file I/O for narrow windows of wide
 * lines, and the layout checks drivers run before creating bands.
 */
#include "voxa_rawbinary.h"
#include "voxa_colortable.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_float.h"
#include "qox_progress.h"
#include "qox_string.h"
#include "qox_virtualmem.h"
#include "qox_vuq.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

/* ------------------------------------------------------------------------ */
/*      RawDataset                                                          */
/* ------------------------------------------------------------------------ */

RawDataset::RawDataset() = default;

RawDataset::~RawDataset()
{
    // The bands of a pixel-interleaved file write through band 1, which
    // the base destroys first: their changes must reach the file while
    // every band still exists.
    FlushCache(true);
}

QOXErr RawDataset::IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff,
                             int nXSize, int nYSize, void *pData, int nBufXSize,
                             int nBufYSize, VOXADataType eBufType,
                             int nBandCount, int *panBandMap,
                             int64_t nPixelSpace, int64_t nLineSpace,
                             int64_t nBandSpace,
                             VOXARasterIOExtraArg *psExtraArg)
{
    const char *pszInterleave = nullptr;
    if (nBufXSize == nXSize && nBufYSize == nYSize && nBandCount > 1 &&
        psExtraArg != nullptr &&
        (pszInterleave = GetMetadataItem("INTERLEAVE", "IMAGE_STRUCTURE")) !=
            nullptr &&
        EQUAL(pszInterleave, "PIXEL"))
    {
        bool bAllDirect = true;
        for (int i = 0; i < nBandCount && bAllDirect; ++i)
        {
            auto poBand =
                dynamic_cast<RawRasterBand *>(GetRasterBand(panBandMap[i]));
            bAllDirect = poBand != nullptr &&
                         poBand->CanUseDirectIO(nXOff, nYOff, nXSize, nYSize,
                                                eBufType, psExtraArg);
        }
        if (bAllDirect)
        {
            const VOXAProgressCallback pfnProgressGlobal =
                psExtraArg->pfnProgressFunc;
            void *pProgressDataGlobal = psExtraArg->pProgressArg;
            QOXErr eErr = QE_None;
            for (int i = 0; i < nBandCount && eErr == QE_None; ++i)
            {
                VOXARasterBand *poBand = GetRasterBand(panBandMap[i]);
                psExtraArg->pfnProgressFunc = VOXAScaledProgress;
                psExtraArg->pProgressArg = VOXACreateScaledProgress(
                    1.0 * i / nBandCount, 1.0 * (i + 1) / nBandCount,
                    pfnProgressGlobal, pProgressDataGlobal);
                eErr = poBand->RasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize,
                                        static_cast<uint8_t *>(pData) +
                                            i * nBandSpace,
                                        nBufXSize, nBufYSize, eBufType,
                                        nPixelSpace, nLineSpace, psExtraArg);
                VOXADestroyScaledProgress(psExtraArg->pProgressArg);
            }
            psExtraArg->pfnProgressFunc = pfnProgressGlobal;
            psExtraArg->pProgressArg = pProgressDataGlobal;
            return eErr;
        }
    }
    return VOXADataset::IRasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize, pData,
                                  nBufXSize, nBufYSize, eBufType, nBandCount,
                                  panBandMap, nPixelSpace, nLineSpace,
                                  nBandSpace, psExtraArg);
}

bool RawDataset::GetRawBinaryLayout(RawBinaryLayout &sLayout)
{
    const int nBandCount = GetRasterCount();
    if (nBandCount == 0)
        return false;
    std::vector<RawRasterBand *> apoBands;
    for (int i = 1; i <= nBandCount; ++i)
    {
        auto poBand = dynamic_cast<RawRasterBand *>(GetRasterBand(i));
        if (poBand == nullptr)
            return false;
        apoBands.push_back(poBand);
    }
    const RawRasterBand *poFirst = apoBands[0];
    if (poFirst->GetByteOrder() == RawRasterBand::ByteOrder::Vax)
        return false;
    const VOXADataType eDT = poFirst->GetRasterDataType();
    const int64_t nPixelOffset = poFirst->GetPixelOffset();
    const int64_t nLineOffset = poFirst->GetLineOffset();
    const uint64_t nImgOffset = poFirst->GetImgOffset();
    int64_t nBandOffset = 0;
    for (int i = 1; i < nBandCount; ++i)
    {
        const RawRasterBand *poBand = apoBands[static_cast<size_t>(i)];
        if (poBand->GetPixelOffset() != nPixelOffset ||
            poBand->GetLineOffset() != nLineOffset ||
            poBand->GetByteOrder() != poFirst->GetByteOrder() ||
            poBand->GetRasterDataType() != eDT)
            return false;
        const int64_t nDiff = static_cast<int64_t>(poBand->GetImgOffset() -
                                                   nImgOffset);
        if (i == 1)
            nBandOffset = nDiff;
        else if (nDiff != i * nBandOffset)
            return false;
    }

    using Interleaving = RawBinaryLayout::Interleaving;
    Interleaving eInterleaving = Interleaving::UNKNOWN;
    const int64_t nDTSize = VOXAGetDataTypeSizeBytes(eDT);
    const int64_t nWidth = GetRasterXSize();
    if (nBandCount > 1)
    {
        if (nPixelOffset == nBandCount * nDTSize &&
            nLineOffset == nPixelOffset * nWidth && nBandOffset == nDTSize)
            eInterleaving = Interleaving::BIP;
        else if (nPixelOffset == nDTSize &&
                 nLineOffset == nBandCount * nDTSize * nWidth &&
                 nBandOffset == nDTSize * nWidth)
            eInterleaving = Interleaving::BIL;
        else if (nPixelOffset == nDTSize && nLineOffset == nDTSize * nWidth &&
                 nBandOffset == nLineOffset * GetRasterYSize())
            eInterleaving = Interleaving::BSQ;
    }
    sLayout.eInterleaving = eInterleaving;
    sLayout.eDataType = eDT;
    sLayout.bLittleEndianOrder =
        poFirst->GetByteOrder() == RawRasterBand::ByteOrder::LittleEndian;
    sLayout.nImageOffset = static_cast<int64_t>(nImgOffset);
    sLayout.nPixelOffset = nPixelOffset;
    sLayout.nLineOffset = nLineOffset;
    sLayout.nBandOffset = nBandOffset;
    return true;
}

/* ------------------------------------------------------------------------ */
/*      RawRasterBand: construction                                         */
/* ------------------------------------------------------------------------ */

RawRasterBand::RawRasterBand(VOXADataset *poDSIn, int nBandIn,
                             VUQLFILE *fpRawLIn, uint64_t nImgOffsetIn,
                             int nPixelOffsetIn, int nLineOffsetIn,
                             VOXADataType eDataTypeIn, int bNativeOrder,
                             OwnFP bOwnsFPIn)
    : RawRasterBand(poDSIn, nBandIn, fpRawLIn, nImgOffsetIn, nPixelOffsetIn,
                    nLineOffsetIn, eDataTypeIn,
                    bNativeOrder ? ByteOrder::LittleEndian
                                 : ByteOrder::BigEndian,
                    bOwnsFPIn)
{
}

RawRasterBand::RawRasterBand(VOXADataset *poDSIn, int nBandIn,
                             VUQLFILE *fpRawLIn, uint64_t nImgOffsetIn,
                             int nPixelOffsetIn, int nLineOffsetIn,
                             VOXADataType eDataTypeIn, ByteOrder eByteOrderIn,
                             OwnFP bOwnsFPIn)
    : fpRawL(fpRawLIn), nImgOffset(nImgOffsetIn), nPixelOffset(nPixelOffsetIn),
      nLineOffset(nLineOffsetIn), eByteOrder(eByteOrderIn),
      bOwnsFP(bOwnsFPIn == OwnFP::Yes)
{
    poDS = poDSIn;
    nBand = nBandIn;
    eDataType = eDataTypeIn;
    nRasterXSize = poDSIn->GetRasterXSize();
    nRasterYSize = poDSIn->GetRasterYSize();
    eAccess = poDSIn->GetAccess();

    QOXDebug("VOXARaw",
             "RawRasterBand(%p,%d,%p,\n"
             "              Off=%d,PixOff=%d,LineOff=%d,%s,%d)",
             poDS, nBand, fpRawL, static_cast<int>(nImgOffset), nPixelOffset,
             nLineOffset, VOXAGetDataTypeName(eDataType),
             static_cast<int>(eByteOrder));

    nBlockXSize = nRasterXSize;
    nBlockYSize = 1;
    Initialize();
}

RawRasterBand::RawRasterBand(VUQLFILE *fpRawLIn, uint64_t nImgOffsetIn,
                             int nPixelOffsetIn, int nLineOffsetIn,
                             VOXADataType eDataTypeIn, int bNativeOrder,
                             int nXSize, int nYSize, OwnFP bOwnsFPIn)
    : RawRasterBand(fpRawLIn, nImgOffsetIn, nPixelOffsetIn, nLineOffsetIn,
                    eDataTypeIn,
                    bNativeOrder ? ByteOrder::LittleEndian
                                 : ByteOrder::BigEndian,
                    nXSize, nYSize, bOwnsFPIn)
{
}

RawRasterBand::RawRasterBand(VUQLFILE *fpRawLIn, uint64_t nImgOffsetIn,
                             int nPixelOffsetIn, int nLineOffsetIn,
                             VOXADataType eDataTypeIn, ByteOrder eByteOrderIn,
                             int nXSize, int nYSize, OwnFP bOwnsFPIn)
    : fpRawL(fpRawLIn), nImgOffset(nImgOffsetIn), nPixelOffset(nPixelOffsetIn),
      nLineOffset(nLineOffsetIn), eByteOrder(eByteOrderIn),
      bOwnsFP(bOwnsFPIn == OwnFP::Yes)
{
    poDS = nullptr;
    nBand = 1;
    eDataType = eDataTypeIn;
    // A band without dataset is a driver's helper that reads and writes.
    eAccess = VA_Update;

    QOXDebug("VOXARaw", "RawRasterBand(floating,Off=%d,PixOff=%d,LineOff=%d,%s,%d)",
             static_cast<int>(nImgOffset), nPixelOffset, nLineOffset,
             VOXAGetDataTypeName(eDataType), static_cast<int>(eByteOrder));

    nRasterXSize = nXSize;
    nRasterYSize = nYSize;
    nBlockXSize = nXSize;
    nBlockYSize = 1;
    if (!VOXACheckDatasetDimensions(nXSize, nYSize))
        return;
    Initialize();
}

void RawRasterBand::Initialize()
{
    const int nDTSize = VOXAGetDataTypeSizeBytes(eDataType);

    // Every pixel of the band must lie at an offset that 64 bits hold.
    const uint64_t nLines = nRasterYSize > 1 ? nRasterYSize - 1 : 0;
    const uint64_t nColumns = nRasterXSize > 1 ? nRasterXSize - 1 : 0;
    uint64_t nSmallest;
    uint64_t nLargest;
    if (nLineOffset >= 0)
    {
        const uint64_t nSpan = static_cast<uint64_t>(nLineOffset) * nLines;
        if (nSpan > UINT64_MAX - nImgOffset)
        {
            ReportError(QE_Failure, QOXE_Generic,
                        "Inconsistent nLineOffset, nRasterYSize and nImgOffset");
            return;
        }
        nSmallest = nImgOffset;
        nLargest = nImgOffset + nSpan;
    }
    else
    {
        const uint64_t nSpan =
            static_cast<uint64_t>(-static_cast<int64_t>(nLineOffset)) * nLines;
        if (nImgOffset < nSpan)
        {
            ReportError(QE_Failure, QOXE_Generic,
                        "Inconsistent nLineOffset, nRasterYSize and nImgOffset");
            return;
        }
        nSmallest = nImgOffset - nSpan;
        nLargest = nImgOffset;
    }
    if (nPixelOffset >= 0)
    {
        const uint64_t nSpan = static_cast<uint64_t>(nPixelOffset) * nColumns;
        if (nSpan > UINT64_MAX - nLargest)
        {
            ReportError(QE_Failure, QOXE_Generic,
                        "Inconsistent nPixelOffset, nRasterXSize and nImgOffset");
            return;
        }
        nLargest += nSpan;
    }
    else
    {
        const uint64_t nSpan =
            static_cast<uint64_t>(-static_cast<int64_t>(nPixelOffset)) * nColumns;
        if (nSmallest < nSpan)
        {
            ReportError(QE_Failure, QOXE_Generic,
                        "Inconsistent nPixelOffset, nRasterXSize and nImgOffset");
            return;
        }
    }
    if (nLargest > static_cast<uint64_t>(INT64_MAX))
    {
        ReportError(QE_Failure, QOXE_Generic, "Too big largest offset");
        return;
    }

    const bool bIsBIP = IsBIP();
    if (bIsBIP && nBand > 1)
    {
        // The line buffer is band 1's, which covers every band of the line.
        auto poFirst = dynamic_cast<RawRasterBand *>(poDS->GetRasterBand(1));
        if (poFirst != nullptr && poFirst->pLineBuffer != nullptr)
            pLineStart = static_cast<uint8_t *>(poFirst->pLineBuffer) +
                         static_cast<size_t>(nDTSize) * (nBand - 1);
        return;
    }

    const int64_t nAbsPixelOffset = std::abs(static_cast<int64_t>(nPixelOffset));
    int64_t nSize = 0;
    if (bIsBIP)
    {
        nSize = static_cast<int64_t>(nPixelOffset) * nBlockXSize;
    }
    else if (nBlockXSize > 0)
    {
        nSize = nAbsPixelOffset * (nBlockXSize - 1) + nDTSize;
    }
    if (nSize > 0 && nSize <= INT_MAX)
    {
        nLineSize = static_cast<int>(nSize);
        pLineBuffer = VUQMalloc(static_cast<size_t>(nLineSize));
    }
    if (pLineBuffer == nullptr)
    {
        nLineSize = 0;
        ReportError(QE_Failure, QOXE_Generic,
                    "Could not allocate line buffer: nPixelOffset=%d, "
                    "nBlockXSize=%d",
                    nPixelOffset, nBlockXSize);
        return;
    }
    pLineStart = nPixelOffset < 0
                     ? static_cast<uint8_t *>(pLineBuffer) +
                           nAbsPixelOffset * (nBlockXSize - 1)
                     : pLineBuffer;
}

RawRasterBand::~RawRasterBand()
{
    delete poCT;
    poCT = nullptr;
    QSLDestroy(papszCategoryNames);
    papszCategoryNames = nullptr;

    RawRasterBand::FlushCache(true);

    if (bOwnsFP && fpRawL != nullptr)
    {
        if (VUQFCloseL(fpRawL) != 0)
            ReportError(QE_Failure, QOXE_FileAccess, "I/O error");
    }
    fpRawL = nullptr;
    VUQFree(pLineBuffer);
    pLineBuffer = nullptr;
}

/* ------------------------------------------------------------------------ */
/*      Layout helpers                                                      */
/* ------------------------------------------------------------------------ */

bool RawRasterBand::IsBIP() const
{
    const int nDTSize = VOXAGetDataTypeSizeBytes(eDataType);
    if (dynamic_cast<RawDataset *>(poDS) == nullptr)
        return false;
    if (!(nPixelOffset > nDTSize &&
          static_cast<int64_t>(nLineOffset) ==
              static_cast<int64_t>(nPixelOffset) * nRasterXSize))
        return false;
    if (nBand == 1)
        return true;
    // Band 1 may be gone already while the dataset is destroyed.
    if (poDS->GetRasterCount() < 1)
        return false;
    auto poFirst = dynamic_cast<RawRasterBand *>(poDS->GetRasterBand(1));
    return poFirst != nullptr && poFirst->eDataType == eDataType &&
           poFirst->eByteOrder == eByteOrder &&
           poFirst->nPixelOffset == nPixelOffset &&
           poFirst->nLineOffset == nLineOffset &&
           nImgOffset == poFirst->nImgOffset +
                             static_cast<uint64_t>(nDTSize) * (nBand - 1);
}

bool RawRasterBand::NeedsByteOrderChange() const
{
    return eDataType != VDT_Byte && eByteOrder != ByteOrder::LittleEndian;
}

uint64_t RawRasterBand::ComputeFileOffset(int iLine) const
{
    int64_t nOffset = static_cast<int64_t>(nImgOffset) +
                      static_cast<int64_t>(iLine) * nLineOffset;
    if (nPixelOffset < 0)
        nOffset += static_cast<int64_t>(nPixelOffset) * (nBlockXSize - 1);
    return static_cast<uint64_t>(nOffset);
}

void RawRasterBand::DoByteSwap(void *pBuffer, size_t nValues, int nByteSkip,
                               bool bDiskToCPU) const
{
    const int nDTSize = VOXAGetDataTypeSizeBytes(eDataType);
    uint8_t *pabyBuffer = static_cast<uint8_t *>(pBuffer);
    if (eByteOrder != ByteOrder::Vax)
    {
        if (VOXADataTypeIsComplex(eDataType))
        {
            const int nWordSize = nDTSize / 2;
            VOXASwapWordsEx(pabyBuffer, nWordSize, nValues, nByteSkip);
            VOXASwapWordsEx(pabyBuffer + nWordSize, nWordSize, nValues,
                            nByteSkip);
        }
        else
        {
            VOXASwapWordsEx(pabyBuffer, nDTSize, nValues, nByteSkip);
        }
        return;
    }
    const bool bComplex = VOXADataTypeIsComplex(eDataType);
    if (eDataType == VDT_Float32 || eDataType == VDT_CFloat32)
    {
        for (size_t i = 0; i < nValues; ++i)
        {
            uint8_t *p = pabyBuffer + i * static_cast<size_t>(nByteSkip);
            for (int k = 0; k < (bComplex ? 2 : 1); ++k)
            {
                if (bDiskToCPU)
                    QOXVaxToIEEEFloat(p + 4 * k);
                else
                    QOXIEEEToVaxFloat(p + 4 * k);
            }
        }
    }
    else if (eDataType == VDT_Float64 || eDataType == VDT_CFloat64)
    {
        for (size_t i = 0; i < nValues; ++i)
        {
            uint8_t *p = pabyBuffer + i * static_cast<size_t>(nByteSkip);
            for (int k = 0; k < (bComplex ? 2 : 1); ++k)
            {
                if (bDiskToCPU)
                    QOXVaxToIEEEDouble(p + 8 * k);
                else
                    QOXIEEEToVaxDouble(p + 8 * k);
            }
        }
    }
}

void RawRasterBand::SwapLineBuffer(bool bDiskToCPU) const
{
    const int nDTSize = VOXAGetDataTypeSizeBytes(eDataType);
    if (IsBIP() && poDS->GetRasterCount() > 1)
        DoByteSwap(pLineBuffer,
                   static_cast<size_t>(nBlockXSize) * poDS->GetRasterCount(),
                   nDTSize, bDiskToCPU);
    else
        DoByteSwap(pLineBuffer, static_cast<size_t>(nBlockXSize),
                   std::abs(nPixelOffset), bDiskToCPU);
}

RawRasterBand *RawRasterBand::GetLineBufferOwner()
{
    if (nBand > 1 && poDS != nullptr && poDS->GetRasterCount() > 1 && IsBIP())
    {
        auto poFirst = dynamic_cast<RawRasterBand *>(poDS->GetRasterBand(1));
        if (poFirst != nullptr)
            return poFirst;
    }
    return this;
}

int RawRasterBand::Seek(uint64_t nOffset, int nSeekMode)
{
    if (fpRawL == nullptr)
        return -1;
    return VUQFSeekL(fpRawL, nOffset, nSeekMode);
}

size_t RawRasterBand::Read(void *pBuffer, size_t nSize, size_t nCount)
{
    if (fpRawL == nullptr)
        return 0;
    return VUQFReadL(pBuffer, nSize, nCount, fpRawL);
}

size_t RawRasterBand::Write(void *pBuffer, size_t nSize, size_t nCount)
{
    if (fpRawL == nullptr)
        return 0;
    return VUQFWriteL(pBuffer, nSize, nCount, fpRawL);
}

void RawRasterBand::StoreNoDataValue(double dfValue)
{
    SetNoDataValue(dfValue);
}

/* ------------------------------------------------------------------------ */
/*      Lines and blocks                                                    */
/* ------------------------------------------------------------------------ */

QOXErr RawRasterBand::AccessLine(int iLine)
{
    if (pLineBuffer == nullptr)
    {
        if (nBand > 1 && pLineStart != nullptr && poDS != nullptr)
        {
            auto poFirst = dynamic_cast<RawRasterBand *>(poDS->GetRasterBand(1));
            if (poFirst != nullptr)
                return poFirst->AccessLine(iLine);
        }
        return QE_Failure;
    }

    if (nLoadedScanline == iLine)
        return QE_None;

    if (!FlushCurrentLine(false))
        return QE_Failure;

    if (ReadLine(iLine, pLineBuffer) != QE_None)
        return QE_Failure;
    nLoadedScanline = iLine;
    return QE_None;
}

/* Reads the line's nLineSize bytes into pDst, in the machine's byte order. */
QOXErr RawRasterBand::ReadLine(int iLine, void *pDst)
{
    const uint64_t nReadStart = ComputeFileOffset(iLine);
    if (Seek(nReadStart, SEEK_SET) != 0)
    {
        if (poDS != nullptr && poDS->GetAccess() == VA_ReadOnly)
        {
            ReportError(QE_Failure, QOXE_FileAccess,
                        "Failed to seek to scanline %d @ %" PRIu64 ".", iLine,
                        nReadStart);
            return QE_Failure;
        }
        memset(pDst, 0, static_cast<size_t>(nLineSize));
        return QE_None;
    }

    const size_t nBytesRead = Read(pDst, 1, static_cast<size_t>(nLineSize));
    if (nBytesRead < static_cast<size_t>(nLineSize))
    {
        if (poDS != nullptr && poDS->GetAccess() == VA_ReadOnly &&
            poDS->GetMetadata("ENVI") == nullptr)
        {
            ReportError(QE_Failure, QOXE_FileAccess,
                        "Failed to read scanline %d.", iLine);
            return QE_Failure;
        }
        memset(static_cast<uint8_t *>(pDst) + nBytesRead, 0,
               static_cast<size_t>(nLineSize) - nBytesRead);
    }

    if (NeedsByteOrderChange())
    {
        if (pDst == pLineBuffer)
            SwapLineBuffer(true);
        else
            DoByteSwap(pDst, static_cast<size_t>(nBlockXSize),
                       std::abs(nPixelOffset), true);
    }
    return QE_None;
}

bool RawRasterBand::FlushCurrentLine(bool bNeedUsableBufferAfter)
{
    if (!bLoadedScanlineDirty)
        return true;
    bLoadedScanlineDirty = false;

    bool bOK = true;
    const bool bSwap = NeedsByteOrderChange();
    if (bSwap)
        SwapLineBuffer(false);

    const uint64_t nWriteStart = ComputeFileOffset(nLoadedScanline);
    if (Seek(nWriteStart, SEEK_SET) != 0)
    {
        ReportError(QE_Failure, QOXE_FileAccess,
                    "Failed to seek to scanline %d @ %" PRIu64 " to write to file.",
                    nLoadedScanline, nWriteStart);
        bOK = false;
    }
    else if (Write(pLineBuffer, 1, static_cast<size_t>(nLineSize)) <
             static_cast<size_t>(nLineSize))
    {
        ReportError(QE_Failure, QOXE_FileAccess,
                    "Failed to write scanline %d to file.", nLoadedScanline);
        bOK = false;
    }

    if (bSwap)
    {
        if (bNeedUsableBufferAfter)
            SwapLineBuffer(true);
        else
            nLoadedScanline = NO_SCANLINE_LOADED;
    }
    bNeedFileFlush = true;
    return bOK;
}

QOXErr RawRasterBand::IReadBlock(int, int nBlockYOff, void *pImage)
{
    const int nDTSize = VOXAGetDataTypeSizeBytes(eDataType);
    const bool bSharedLine = IsBIP() && poDS->GetRasterCount() > 1;
    // A line that holds just the block's samples goes straight into the
    // block, sparing a copy through the line buffer; a loaded line may
    // hold changes the file does not have yet.
    if (nPixelOffset == nDTSize && !bSharedLine && pLineBuffer != nullptr &&
        nLoadedScanline != nBlockYOff)
        return ReadLine(nBlockYOff, pImage);

    if (AccessLine(nBlockYOff) != QE_None)
        return QE_Failure;

    VOXACopyWords(pLineStart, eDataType, nPixelOffset, pImage, eDataType,
                  nDTSize, nBlockXSize);

    // One read of a pixel-interleaved line serves every band.
    if (bSharedLine)
    {
        RawRasterBand *poOwner = GetLineBufferOwner();
        for (int iBand = 1; iBand <= poDS->GetRasterCount(); ++iBand)
        {
            if (iBand == nBand)
                continue;
            auto poOther = dynamic_cast<RawRasterBand *>(poDS->GetRasterBand(iBand));
            if (poOther == nullptr || poOther->pLineStart == nullptr ||
                !poOther->IsBIP())
                continue;
            VOXARasterBlock *poBlock = poOther->TryGetLockedBlockRef(0, nBlockYOff);
            if (poBlock != nullptr)
            {
                poBlock->DropLock();
                continue;
            }
            poBlock = poOther->GetLockedBlockRef(0, nBlockYOff, TRUE);
            if (poBlock == nullptr)
                continue;
            // Making room in the cache may have written another line
            // through the shared buffer.
            if (poOwner->nLoadedScanline != nBlockYOff &&
                AccessLine(nBlockYOff) != QE_None)
            {
                poBlock->DropLock();
                return QE_Failure;
            }
            VOXACopyWords(poOther->pLineStart, eDataType, nPixelOffset,
                          poBlock->GetDataRef(), eDataType, nDTSize,
                          nBlockXSize);
            poBlock->DropLock();
        }
    }
    return QE_None;
}

QOXErr RawRasterBand::IWriteBlock(int, int nBlockYOff, void *pImage)
{
    // Every band of a pixel-interleaved file writes through band 1, which
    // can then write a line once when all its bands have changed.
    if (poDS != nullptr && poDS->GetRasterCount() > 1 && IsBIP())
    {
        RawRasterBand *poOwner = GetLineBufferOwner();
        if (poOwner->pLineBuffer == nullptr)
            return QE_Failure;
        return poOwner->BIPWriteBlock(nBlockYOff, nBand, pImage);
    }
    if (pLineBuffer == nullptr)
        return QE_Failure;

    if (nLoadedScanline != nBlockYOff && !FlushCurrentLine(false))
        return QE_Failure;

    const int nDTSize = VOXAGetDataTypeSizeBytes(eDataType);
    QOXErr eErr = QE_None;
    // Bytes between the pixels belong to something else: keep them.
    if (std::abs(nPixelOffset) > nDTSize)
        eErr = AccessLine(nBlockYOff);

    VOXACopyWords(pImage, eDataType, nDTSize, pLineStart, eDataType,
                  nPixelOffset, nBlockXSize);
    nLoadedScanline = nBlockYOff;
    bLoadedScanlineDirty = true;

    if (eErr == QE_None && FlushCurrentLine(true))
        return QE_None;
    return QE_Failure;
}

QOXErr RawRasterBand::BIPWriteBlock(int nBlockYOff, int nCallingBand,
                                    const void *pImage)
{
    if (nLoadedScanline != nBlockYOff && !FlushCurrentLine(false))
        return QE_Failure;

    const int nDTSize = VOXAGetDataTypeSizeBytes(eDataType);
    const int nBands = poDS->GetRasterCount();
    std::vector<VOXARasterBlock *> apoBlocks(static_cast<size_t>(nBands), nullptr);
    // With padding after the samples of a pixel, the line must be read even
    // when every band is given.
    bool bAllBandsDirty =
        static_cast<int64_t>(nPixelOffset) == static_cast<int64_t>(nBands) * nDTSize;
    for (int iBand = 1; iBand <= nBands; ++iBand)
    {
        if (iBand == nCallingBand)
            continue;
        auto poOther = dynamic_cast<RawRasterBand *>(poDS->GetRasterBand(iBand));
        VOXARasterBlock *poBlock =
            poOther != nullptr ? poOther->TryGetLockedBlockRef(0, nBlockYOff)
                               : nullptr;
        if (poBlock != nullptr && poBlock->GetDirty())
        {
            apoBlocks[static_cast<size_t>(iBand - 1)] = poBlock;
        }
        else
        {
            if (poBlock != nullptr)
                poBlock->DropLock();
            bAllBandsDirty = false;
        }
    }

    if (!bAllBandsDirty && AccessLine(nBlockYOff) != QE_None)
    {
        for (auto poBlock : apoBlocks)
        {
            if (poBlock != nullptr)
                poBlock->DropLock();
        }
        return QE_Failure;
    }

    for (int iBand = 1; iBand <= nBands; ++iBand)
    {
        VOXARasterBlock *poBlock = apoBlocks[static_cast<size_t>(iBand - 1)];
        const void *pSrc = iBand == nCallingBand ? pImage
                           : poBlock != nullptr  ? poBlock->GetDataRef()
                                                 : nullptr;
        if (pSrc == nullptr)
            continue;
        VOXACopyWords(pSrc, eDataType, nDTSize,
                      static_cast<uint8_t *>(pLineBuffer) +
                          static_cast<size_t>(nDTSize) * (iBand - 1),
                      eDataType, nPixelOffset, nBlockXSize);
        if (poBlock != nullptr)
        {
            poBlock->MarkClean();
            poBlock->DropLock();
        }
    }

    nLoadedScanline = nBlockYOff;
    bLoadedScanlineDirty = true;
    if (bAllBandsDirty)
        return FlushCurrentLine(true) ? QE_None : QE_Failure;
    bNeedFileFlush = true;
    return QE_None;
}

QOXErr RawRasterBand::FlushCache(bool bAtClosing)
{
    QOXErr eErr = VOXARasterBand::FlushCache(bAtClosing);
    if (eErr != QE_None)
    {
        bNeedFileFlush = false;
        return eErr;
    }

    RawRasterBand *poOwner = GetLineBufferOwner();
    if (!poOwner->FlushCurrentLine(false))
    {
        poOwner->bNeedFileFlush = false;
        return QE_Failure;
    }

    // Direct writes mark this band, line writes the owner of the buffer.
    if (bNeedFileFlush || poOwner->bNeedFileFlush)
    {
        bNeedFileFlush = false;
        poOwner->bNeedFileFlush = false;
        if (fpRawL != nullptr && VUQFFlushL(fpRawL) < 0)
            return QE_Failure;
    }
    return QE_None;
}

/* ------------------------------------------------------------------------ */
/*      Direct I/O                                                          */
/* ------------------------------------------------------------------------ */

int RawRasterBand::IsSignificantNumberOfLinesLoaded(int nLineOff, int nLines)
{
    int nCountLoaded = 0;
    for (int iLine = nLineOff; iLine < nLineOff + nLines; ++iLine)
    {
        VOXARasterBlock *poBlock = TryGetLockedBlockRef(0, iLine);
        if (poBlock != nullptr)
        {
            poBlock->DropLock();
            ++nCountLoaded;
            if (nCountLoaded > nLines / 20)
                return TRUE;
        }
    }
    return FALSE;
}

int RawRasterBand::CanUseDirectIO(int, int nYOff, int nXSize, int nYSize,
                                  VOXADataType,
                                  VOXARasterIOExtraArg *psExtraArg)
{
    // A zero pixel offset is no layout that direct I/O can walk either.
    if (nPixelOffset <= 0 ||
        (psExtraArg != nullptr &&
         psExtraArg->eResampling != VRIO_NearestNeighbour))
        return FALSE;

    const char *pszOneBigRead = QOXGetConfigOption("VOXA_ONE_BIG_READ", nullptr);
    if (pszOneBigRead != nullptr)
        return QOXTestBool(pszOneBigRead);

    if (nLineSize < 50000 ||
        nXSize > nLineSize / nPixelOffset / 5 * 2 ||
        IsSignificantNumberOfLinesLoaded(nYOff, nYSize))
        return FALSE;
    return TRUE;
}

QOXErr RawRasterBand::AccessBlock(uint64_t nBlockOff, size_t nBlockSize,
                                  void *pData)
{
    if (Seek(nBlockOff, SEEK_SET) != 0)
    {
        memset(pData, 0, nBlockSize);
        return QE_None;
    }
    const size_t nBytesRead = Read(pData, 1, nBlockSize);
    if (nBytesRead < nBlockSize)
        memset(static_cast<uint8_t *>(pData) + nBytesRead, 0,
               nBlockSize - nBytesRead);
    if (NeedsByteOrderChange())
    {
        // The span may end with the last sample instead of a whole pixel.
        const size_t nAbsPixelOffset = static_cast<size_t>(std::abs(nPixelOffset));
        DoByteSwap(pData, (nBlockSize + nAbsPixelOffset - 1) / nAbsPixelOffset,
                   static_cast<int>(nAbsPixelOffset), true);
    }
    return QE_None;
}

QOXErr RawRasterBand::IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff,
                                int nXSize, int nYSize, void *pData,
                                int nBufXSize, int nBufYSize,
                                VOXADataType eBufType, int64_t nPixelSpace,
                                int64_t nLineSpace,
                                VOXARasterIOExtraArg *psExtraArg)
{
    if (!CanUseDirectIO(nXOff, nYOff, nXSize, nYSize, eBufType, psExtraArg))
        return VOXARasterBand::IRasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize,
                                         pData, nBufXSize, nBufYSize, eBufType,
                                         nPixelSpace, nLineSpace, psExtraArg);

    QOXDebug("RAW", "Using direct IO implementation");

    RawRasterBand *poOwner = GetLineBufferOwner();
    if (pLineBuffer == nullptr && poOwner != this && poOwner->bNeedFileFlush)
        FlushCache(false);
    if (bNeedFileFlush)
        FlushCache(false);

    // The file is read and written behind the block cache and the line
    // buffer: what they hold of these lines must reach the file first, and
    // what they hold must not outlive a direct write.
    for (int iLine = nYOff; iLine < nYOff + nYSize; ++iLine)
    {
        VOXARasterBlock *poBlock = TryGetLockedBlockRef(0, iLine);
        if (poBlock != nullptr)
        {
            poBlock->DropLock();
            FlushBlock(0, iLine, TRUE);
        }
    }
    if (!poOwner->FlushCurrentLine(true))
        return QE_Failure;
    if (eRWFlag == VF_Write && poOwner->nLoadedScanline >= nYOff &&
        poOwner->nLoadedScanline < nYOff + nYSize)
        poOwner->nLoadedScanline = NO_SCANLINE_LOADED;

    const int nDTSize = VOXAGetDataTypeSizeBytes(eDataType);
    const int nBufDTSize = VOXAGetDataTypeSizeBytes(eBufType);
    const bool bContiguous =
        nXSize == GetXSize() && nXSize == nBufXSize && nYSize == nBufYSize &&
        eBufType == eDataType && nPixelOffset == nDTSize &&
        static_cast<int64_t>(nLineOffset) ==
            static_cast<int64_t>(nPixelOffset) * nRasterXSize &&
        nPixelSpace == nBufDTSize && nLineSpace == nPixelSpace * nXSize;
    const auto LineOffset = [this](int iLine) -> uint64_t
    {
        if (nLineOffset >= 0)
            return nImgOffset +
                   static_cast<uint64_t>(iLine) * static_cast<uint64_t>(nLineOffset);
        return nImgOffset - static_cast<uint64_t>(iLine) *
                                static_cast<uint64_t>(-static_cast<int64_t>(nLineOffset));
    };

    if (eRWFlag == VF_Read)
    {
        if ((nBufXSize < nXSize || nBufYSize < nYSize) && GetOverviewCount() > 0 &&
            OverviewRasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize, pData,
                             nBufXSize, nBufYSize, eBufType, nPixelSpace,
                             nLineSpace, psExtraArg) == QE_None)
            return QE_None;

        if (bContiguous)
        {
            return AccessBlock(LineOffset(nYOff),
                               static_cast<size_t>(nDTSize) * nXSize * nYSize,
                               pData);
        }

        const size_t nBytesToRW =
            static_cast<size_t>(nPixelOffset) * (nXSize - 1) + nDTSize;
        uint8_t *pabyLine =
            static_cast<uint8_t *>(VUQ_MALLOC_VERBOSE(nBytesToRW));
        if (pabyLine == nullptr)
            return QE_Failure;
        for (int iLine = 0; iLine < nBufYSize; ++iLine)
        {
            const int iSrcLine =
                nYOff + static_cast<int>(static_cast<double>(nYSize) /
                                         nBufYSize * iLine);
            AccessBlock(LineOffset(iSrcLine) +
                            static_cast<uint64_t>(nXOff) * nPixelOffset,
                        nBytesToRW, pabyLine);
            uint8_t *pabyDst = static_cast<uint8_t *>(pData) + iLine * nLineSpace;
            if (nXSize == nBufXSize)
            {
                VOXACopyWords(pabyLine, eDataType, nPixelOffset, pabyDst,
                              eBufType, static_cast<int>(nPixelSpace), nXSize);
            }
            else
            {
                for (int iPixel = 0; iPixel < nBufXSize; ++iPixel)
                {
                    const int iSrc = static_cast<int>(
                        static_cast<double>(nXSize) / nBufXSize * iPixel);
                    VOXACopyWords(pabyLine +
                                      static_cast<size_t>(iSrc) * nPixelOffset,
                                  eDataType, nPixelOffset,
                                  pabyDst + iPixel * nPixelSpace, eBufType,
                                  static_cast<int>(nPixelSpace), 1);
                }
            }
            if (psExtraArg != nullptr && psExtraArg->pfnProgressFunc != nullptr &&
                !psExtraArg->pfnProgressFunc(1.0 * (iLine + 1) / nBufYSize, "",
                                             psExtraArg->pProgressArg))
            {
                VUQFree(pabyLine);
                return QE_Failure;
            }
        }
        VUQFree(pabyLine);
        return QE_None;
    }

    // Writing.
    if (bContiguous)
    {
        const size_t nValues = static_cast<size_t>(nXSize) * nYSize;
        const size_t nBytes = nValues * nDTSize;
        const bool bSwap = NeedsByteOrderChange();
        if (bSwap)
            DoByteSwap(pData, nValues, std::abs(nPixelOffset), false);
        QOXErr eErr = QE_None;
        const uint64_t nOffset = LineOffset(nYOff);
        if (Seek(nOffset, SEEK_SET) != 0)
        {
            ReportError(QE_Failure, QOXE_FileAccess,
                        "Failed to seek to %" PRIu64 " to write data.", nOffset);
            eErr = QE_Failure;
        }
        else
        {
            const size_t nWritten = Write(pData, 1, nBytes);
            if (nWritten < nBytes)
            {
                ReportError(QE_Failure, QOXE_FileAccess,
                            "Failed to write %" PRIu64 " bytes to file. %" PRIu64
                            " bytes written",
                            static_cast<uint64_t>(nBytes),
                            static_cast<uint64_t>(nWritten));
                eErr = QE_Failure;
            }
        }
        // The caller's buffer is given back as it came.
        if (bSwap)
            DoByteSwap(pData, nValues, std::abs(nPixelOffset), true);
        bNeedFileFlush = true;
        return eErr;
    }

    // From the window's first sample to its last: the bytes after the last
    // sample belong to other bands, or to the next line, or lie past the
    // end of the file, and are not rewritten.
    const size_t nBytesToRW =
        static_cast<size_t>(nPixelOffset) * (nXSize - 1) + nDTSize;
    uint8_t *pabyLine = static_cast<uint8_t *>(VUQ_MALLOC_VERBOSE(nBytesToRW));
    if (pabyLine == nullptr)
        return QE_Failure;
    // What the caller's pixels do not cover keeps its file content.
    const bool bReadFirst = nPixelOffset > nDTSize || nBufXSize != nXSize;
    for (int iLine = 0; iLine < nBufYSize; ++iLine)
    {
        const int iDstLine =
            nYOff + static_cast<int>(static_cast<double>(nYSize) / nBufYSize *
                                     iLine);
        const uint64_t nOffset = LineOffset(iDstLine) +
                                 static_cast<uint64_t>(nXOff) * nPixelOffset;
        if (bReadFirst)
            AccessBlock(nOffset, nBytesToRW, pabyLine);
        const uint8_t *pabySrc =
            static_cast<const uint8_t *>(pData) + iLine * nLineSpace;
        if (nXSize == nBufXSize)
        {
            VOXACopyWords(pabySrc, eBufType, static_cast<int>(nPixelSpace),
                          pabyLine, eDataType, nPixelOffset, nXSize);
        }
        else
        {
            for (int iPixel = 0; iPixel < nBufXSize; ++iPixel)
            {
                const int iDst = static_cast<int>(
                    static_cast<double>(nXSize) / nBufXSize * iPixel);
                VOXACopyWords(pabySrc + iPixel * nPixelSpace, eBufType,
                              static_cast<int>(nPixelSpace),
                              pabyLine + static_cast<size_t>(iDst) * nPixelOffset,
                              eDataType, nPixelOffset, 1);
            }
        }
        const bool bSwap = NeedsByteOrderChange();
        if (bSwap)
            DoByteSwap(pabyLine, static_cast<size_t>(nXSize), nPixelOffset, false);
        if (Seek(nOffset, SEEK_SET) != 0)
        {
            ReportError(QE_Failure, QOXE_FileAccess,
                        "Failed to seek to %" PRIu64 " to write data.", nOffset);
            VUQFree(pabyLine);
            return QE_Failure;
        }
        const size_t nWritten = Write(pabyLine, 1, nBytesToRW);
        if (nWritten < nBytesToRW)
        {
            ReportError(QE_Failure, QOXE_FileAccess,
                        "Failed to write %" PRIu64 " bytes to file. %" PRIu64
                        " bytes written",
                        static_cast<uint64_t>(nBytesToRW),
                        static_cast<uint64_t>(nWritten));
            VUQFree(pabyLine);
            return QE_Failure;
        }
        if (bSwap)
            DoByteSwap(pabyLine, static_cast<size_t>(nXSize), nPixelOffset, true);
    }
    bNeedFileFlush = true;
    VUQFree(pabyLine);
    return QE_None;
}

/* ------------------------------------------------------------------------ */
/*      Simple properties                                                   */
/* ------------------------------------------------------------------------ */

char **RawRasterBand::GetCategoryNames()
{
    return papszCategoryNames;
}

VOXAColorInterp RawRasterBand::GetColorInterpretation()
{
    return eInterp;
}

VOXAColorTable *RawRasterBand::GetColorTable()
{
    return poCT;
}

QOXErr RawRasterBand::SetCategoryNames(char **papszNames)
{
    QSLDestroy(papszCategoryNames);
    papszCategoryNames = QSLDuplicate(papszNames);
    return QE_None;
}

QOXErr RawRasterBand::SetColorTable(VOXAColorTable *poNewCT)
{
    delete poCT;
    poCT = poNewCT != nullptr ? poNewCT->Clone() : nullptr;
    return QE_None;
}

QOXErr RawRasterBand::SetColorInterpretation(VOXAColorInterp eNewInterp)
{
    eInterp = eNewInterp;
    return QE_None;
}

QOXVirtualMem *RawRasterBand::GetVirtualMemAuto(VOXARWFlag eRWFlag,
                                                int *pnPixelSpace,
                                                int64_t *pnLineSpace,
                                                QSLConstList papszOptions)
{
    const char *pszImpl = QSLFetchNameValueDef(
        papszOptions, "USE_DEFAULT_IMPLEMENTATION", "AUTO");
    const bool bForceDefault = EQUAL(pszImpl, "YES") || EQUAL(pszImpl, "ON") ||
                               EQUAL(pszImpl, "1") || EQUAL(pszImpl, "TRUE");
    if (fpRawL != nullptr && VUQFGetNativeFileDescriptorL(fpRawL) != nullptr &&
        QOXIsVirtualMemFileMapAvailable() && !NeedsByteOrderChange() &&
        nPixelOffset >= 0 && nLineOffset >= 0 && !bForceDefault)
    {
        FlushCache(false);
        const int nDTSize = VOXAGetDataTypeSizeBytes(eDataType);
        const uint64_t nSize =
            static_cast<uint64_t>(nRasterYSize - 1) * nLineOffset +
            static_cast<uint64_t>(nRasterXSize - 1) * nPixelOffset + nDTSize;
        QOXVirtualMem *psMem = QOXVirtualMemFileMapNew(
            fpRawL, nImgOffset, nSize,
            eRWFlag == VF_Write ? VIRTUALMEM_READWRITE : VIRTUALMEM_READONLY,
            nullptr, nullptr);
        if (psMem != nullptr)
        {
            if (pnPixelSpace != nullptr)
                *pnPixelSpace = nPixelOffset;
            if (pnLineSpace != nullptr)
                *pnLineSpace = nLineOffset;
            return psMem;
        }
        if (EQUAL(pszImpl, "NO") || EQUAL(pszImpl, "OFF") ||
            EQUAL(pszImpl, "0") || EQUAL(pszImpl, "FALSE"))
            return nullptr;
    }
    return VOXARasterBand::GetVirtualMemAuto(eRWFlag, pnPixelSpace, pnLineSpace,
                                             papszOptions);
}

/* ------------------------------------------------------------------------ */
/*      Layout check for drivers                                            */
/* ------------------------------------------------------------------------ */

bool RAWDatasetCheckMemoryUsage(int nXSize, int nYSize, int nBands,
                                int nDTSize, int nPixelOffset, int nLineOffset,
                                uint64_t nHeaderSize, uint64_t nBandOffset,
                                VUQLFILE *fp)
{
    // Line buffers: one per band, or one shared by the bands of a
    // pixel-interleaved line. A total beyond 64 bits counts as the most.
    uint64_t nTotalBufferSize = 0;
    bool bTotalOverflow;
    if (static_cast<int64_t>(nPixelOffset) ==
        static_cast<int64_t>(nBands) * nDTSize)
        bTotalOverflow = __builtin_mul_overflow(
            static_cast<uint64_t>(std::max(nXSize, 0)),
            static_cast<uint64_t>(std::abs(static_cast<int64_t>(nPixelOffset))),
            &nTotalBufferSize);
    else
    {
        uint64_t nPerBand = 0;
        bTotalOverflow =
            __builtin_mul_overflow(
                static_cast<uint64_t>(std::max(nXSize, 0)),
                static_cast<uint64_t>(std::abs(static_cast<int64_t>(nPixelOffset))),
                &nPerBand) ||
            __builtin_mul_overflow(nPerBand,
                                   static_cast<uint64_t>(std::max(nBands, 0)),
                                   &nTotalBufferSize);
    }
    if (bTotalOverflow || nTotalBufferSize > static_cast<uint64_t>(INT64_MAX))
        nTotalBufferSize = static_cast<uint64_t>(INT64_MAX);

    const char *pszCheck = QOXGetConfigOption("RAW_CHECK_FILE_SIZE", nullptr);
    const bool bCheckFileSize = pszCheck != nullptr
                                    ? QOXTestBool(pszCheck)
                                    : (nBands > 10 || nTotalBufferSize > 20000);
    if (bCheckFileSize && fp != nullptr)
    {
        uint64_t nExpected = nHeaderSize;
        bool bOverflow = false;
        const auto Add = [&](uint64_t nA, uint64_t nB)
        {
            uint64_t nProduct = 0;
            if (__builtin_mul_overflow(nA, nB, &nProduct) ||
                __builtin_add_overflow(nExpected, nProduct, &nExpected))
                bOverflow = true;
        };
        if (nBands > 1)
            Add(nBandOffset, static_cast<uint64_t>(nBands - 1));
        if (nLineOffset >= 0 && nYSize > 1)
            Add(static_cast<uint64_t>(nLineOffset),
                static_cast<uint64_t>(nYSize - 1));
        if (nPixelOffset >= 0 && nXSize > 1)
            Add(static_cast<uint64_t>(nPixelOffset),
                static_cast<uint64_t>(nXSize - 1));
        uint64_t nFileSize = 0;
        if (!bOverflow && VUQFSeekL(fp, 0, SEEK_END) == 0)
            nFileSize = VUQFTellL(fp);
        if (bOverflow || nFileSize < nExpected / 2)
        {
            QOXError(QE_Failure, QOXE_Generic, "Image file is too small");
            return false;
        }
    }

    const int64_t nLimitMB =
        atoi(QOXGetConfigOption("RAW_MEM_ALLOC_LIMIT_MB", "1024"));
    if (nLimitMB * 1048576 < static_cast<int64_t>(nTotalBufferSize))
    {
        QOXError(QE_Failure, QOXE_NoMemory,
                 "%" PRId64 " MB of RAM would be needed to open the dataset. If "
                 "you are comfortable with this, you can set the "
                 "RAW_MEM_ALLOC_LIMIT_MB configuration option to that value "
                 "or above",
                 static_cast<int64_t>((nTotalBufferSize + 1048575) / 1048576));
        return false;
    }
    return true;
}
