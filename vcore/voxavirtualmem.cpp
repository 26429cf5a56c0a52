/*
 * voxavirtualmem.cpp: a window of a dataset or of one band mapped into
 * memory, either laid out like a raster I/O buffer or tile by tile, with
 * pages filled by raster reads and written back by raster writes.
 *
 * The mapping itself comes from the runtime (qox_virtualmem.h). Where the
 * runtime offers no mappings, every request is checked and then refused.
 */
#include "voxa_priv.h"
#include "voxa_flat_p.h"

#include "qox_error.h"
#include "qox_virtualmem.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{

/* ------------------------------------------------------------------------ */
/*      Shared checks                                                       */
/* ------------------------------------------------------------------------ */

bool VMemCheckBandMap(VOXADatasetH hDS, int nBandCount, const int *panBandMap)
{
    if (nBandCount <= 0)
    {
        QOXError(QE_Failure, QOXE_Generic, "nBandCount == 0");
        return false;
    }
    const int nRasterCount = VOXAGetRasterCount(hDS);
    if (panBandMap != nullptr)
    {
        for (int i = 0; i < nBandCount; ++i)
        {
            if (panBandMap[i] < 1 || panBandMap[i] > nRasterCount)
            {
                QOXError(QE_Failure, QOXE_Generic, "panBandMap[%d]=%d", i,
                         panBandMap[i]);
                return false;
            }
        }
    }
    else if (nBandCount > nRasterCount)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "nBandCount > VOXAGetRasterCount(hDS)");
        return false;
    }
    return true;
}

std::vector<int> VMemBandMap(int nBandCount, const int *panBandMap)
{
    std::vector<int> anBandMap(static_cast<size_t>(nBandCount));
    for (int i = 0; i < nBandCount; ++i)
        anBandMap[i] = panBandMap ? panBandMap[i] : i + 1;
    return anBandMap;
}

void VMemRasterSize(VOXADatasetH hDS, VOXARasterBandH hBand, int *pnXSize,
                    int *pnYSize)
{
    if (hDS != nullptr)
    {
        *pnXSize = VOXAGetRasterXSize(hDS);
        *pnYSize = VOXAGetRasterYSize(hDS);
    }
    else
    {
        *pnXSize = VOXAGetRasterBandXSize(hBand);
        *pnYSize = VOXAGetRasterBandYSize(hBand);
    }
}

/* One transfer of a run of pixels of one band (dataset views: the
 * iBand-th band of the map) or, with iBand < 0, of every band of the map. */
QOXErr VMemTransfer(VOXADatasetH hDS, VOXARasterBandH hBand,
                    VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize,
                    int nYSize, void *pData, VOXADataType eType,
                    std::vector<int> &anBandMap, int iBand, int64_t nPixelSpace,
                    int64_t nLineSpace, int64_t nBandSpace)
{
    if (hDS == nullptr)
        return VOXARasterIOEx(hBand, eRWFlag, nXOff, nYOff, nXSize, nYSize,
                              pData, nXSize, nYSize, eType, nPixelSpace,
                              nLineSpace, nullptr);
    if (iBand >= 0)
        return VOXADatasetRasterIOEx(hDS, eRWFlag, nXOff, nYOff, nXSize,
                                     nYSize, pData, nXSize, nYSize, eType, 1,
                                     &anBandMap[iBand], nPixelSpace,
                                     nLineSpace, 0, nullptr);
    return VOXADatasetRasterIOEx(
        hDS, eRWFlag, nXOff, nYOff, nXSize, nYSize, pData, nXSize, nYSize,
        eType, static_cast<int>(anBandMap.size()), anBandMap.data(),
        nPixelSpace, nLineSpace, nBandSpace, nullptr);
}

/* ------------------------------------------------------------------------ */
/*      Window views                                                        */
/* ------------------------------------------------------------------------ */

struct VOXAWindowViewContext
{
    VOXADatasetH hDS = nullptr;
    VOXARasterBandH hBand = nullptr;
    int nXOff = 0;
    int nYOff = 0;
    int nXSize = 0;
    int nYSize = 0;
    VOXADataType eBufType = VDT_Byte;
    int nBandCount = 1;
    std::vector<int> anBandMap{};
    int nPixelSpace = 0;
    int64_t nLineSpace = 0;
    int64_t nBandSpace = 0;
    bool bIsCompact = false;
    bool bIsBandSequential = false;
};

/* Transfers the samples whose bytes lie in [nOffset, nOffset + nSize) of
 * the mapping. Sample offsets are multiples of the sample size and pages
 * are too, so no sample straddles two pages. Each line of each band is
 * cut to the pixels inside the range and moved in one call. */
void WindowViewTransfer(VOXAWindowViewContext *psCtxt, VOXARWFlag eRWFlag,
                        size_t nOffset, uint8_t *pabyPage, size_t nSize)
{
    const int64_t nStart = static_cast<int64_t>(nOffset);
    const int64_t nEnd = nStart + static_cast<int64_t>(nSize);
    const int64_t nPS = psCtxt->nPixelSpace;
    const int64_t nLS = psCtxt->nLineSpace;
    const int64_t nDTSize = VOXAGetDataTypeSizeBytes(psCtxt->eBufType);

    for (int iBand = 0; iBand < psCtxt->nBandCount; ++iBand)
    {
        const int64_t nBandStart = iBand * psCtxt->nBandSpace;
        if (nBandStart >= nEnd)
            break;
        int64_t nFirstLine = (nStart - nBandStart) / nLS - 1;
        nFirstLine = std::max<int64_t>(nFirstLine, 0);
        for (int64_t iLine = nFirstLine; iLine < psCtxt->nYSize; ++iLine)
        {
            const int64_t nLineStart = nBandStart + iLine * nLS;
            if (nLineStart + nDTSize > nEnd)
                break;
            // First and last pixels whose sample lies wholly in the range.
            int64_t nFirstPixel = 0;
            if (nLineStart < nStart)
                nFirstPixel = (nStart - nLineStart + nPS - 1) / nPS;
            int64_t nLastPixel = (nEnd - nDTSize - nLineStart) / nPS;
            nLastPixel = std::min<int64_t>(nLastPixel, psCtxt->nXSize - 1);
            if (nFirstPixel > nLastPixel)
                continue;
            uint8_t *pabyData =
                pabyPage + (nLineStart + nFirstPixel * nPS - nStart);
            VMemTransfer(psCtxt->hDS, psCtxt->hBand, eRWFlag,
                         psCtxt->nXOff + static_cast<int>(nFirstPixel),
                         psCtxt->nYOff + static_cast<int>(iLine),
                         static_cast<int>(nLastPixel - nFirstPixel + 1), 1,
                         pabyData, psCtxt->eBufType, psCtxt->anBandMap, iBand,
                         nPS, nLS, 0);
        }
    }
}

void WindowViewFillPage(QOXVirtualMem *, size_t nOffset, void *pPageToFill,
                        size_t nToFill, void *pUserData)
{
    auto psCtxt = static_cast<VOXAWindowViewContext *>(pUserData);
    // Gaps between samples read as zero.
    if (!psCtxt->bIsCompact)
        memset(pPageToFill, 0, nToFill);
    WindowViewTransfer(psCtxt, VF_Read, nOffset,
                       static_cast<uint8_t *>(pPageToFill), nToFill);
}

void WindowViewFlushPage(QOXVirtualMem *, size_t nOffset,
                         const void *pPageToBeEvicted, size_t nToBeEvicted,
                         void *pUserData)
{
    auto psCtxt = static_cast<VOXAWindowViewContext *>(pUserData);
    WindowViewTransfer(psCtxt, VF_Write, nOffset,
                       static_cast<uint8_t *>(const_cast<void *>(pPageToBeEvicted)),
                       nToBeEvicted);
}

void WindowViewFree(void *pUserData)
{
    delete static_cast<VOXAWindowViewContext *>(pUserData);
}

/* ------------------------------------------------------------------------ */
/*      Tiled views                                                         */
/* ------------------------------------------------------------------------ */

struct VOXATiledViewContext
{
    VOXADatasetH hDS = nullptr;
    VOXARasterBandH hBand = nullptr;
    int nXOff = 0;
    int nYOff = 0;
    int nXSize = 0;
    int nYSize = 0;
    int nTileXSize = 0;
    int nTileYSize = 0;
    VOXADataType eBufType = VDT_Byte;
    int nBandCount = 1;
    std::vector<int> anBandMap{};
    VOXATileOrganization eTileOrganization = VTO_BSQ;
};

void TiledViewTransfer(VOXATiledViewContext *psCtxt, VOXARWFlag eRWFlag,
                       size_t nOffset, uint8_t *pabyPage, size_t nPageSize)
{
    const int64_t nDTSize = VOXAGetDataTypeSizeBytes(psCtxt->eBufType);
    const int64_t nTilesPerRow =
        (psCtxt->nXSize + psCtxt->nTileXSize - 1) / psCtxt->nTileXSize;
    const int64_t nTilesPerCol =
        (psCtxt->nYSize + psCtxt->nTileYSize - 1) / psCtxt->nTileYSize;
    const int64_t nTileSize = static_cast<int64_t>(psCtxt->nTileXSize) *
                              psCtxt->nTileYSize * nDTSize;

    int64_t nOff = static_cast<int64_t>(nOffset);
    int iBand = -1;
    int64_t nTile = 0;
    if (psCtxt->eTileOrganization == VTO_BSQ)
    {
        const int64_t nBandPlane = nTileSize * nTilesPerRow * nTilesPerCol;
        iBand = static_cast<int>(nOff / nBandPlane);
        nTile = (nOff % nBandPlane) / nTileSize;
    }
    else
    {
        nTile = nOff / (nTileSize * psCtxt->nBandCount);
    }
    const int64_t nTileY = nTile / nTilesPerRow;
    const int64_t nTileX = nTile % nTilesPerRow;
    const int nReqXOff = static_cast<int>(nTileX * psCtxt->nTileXSize);
    const int nReqYOff = static_cast<int>(nTileY * psCtxt->nTileYSize);
    const int nReqXSize =
        std::min(psCtxt->nTileXSize, psCtxt->nXSize - nReqXOff);
    const int nReqYSize =
        std::min(psCtxt->nTileYSize, psCtxt->nYSize - nReqYOff);

    int64_t nPixelSpace = nDTSize;
    int64_t nBandSpace = 0;
    switch (psCtxt->eTileOrganization)
    {
        case VTO_TIP:
            nPixelSpace = nDTSize * psCtxt->nBandCount;
            nBandSpace = nDTSize;
            break;
        case VTO_BIT:
            nBandSpace = nTileSize;
            break;
        case VTO_BSQ:
            break;
    }
    const int64_t nLineSpace = nPixelSpace * psCtxt->nTileXSize;

    // Edge tiles keep their full size in memory.
    if (eRWFlag == VF_Read && (nReqXSize < psCtxt->nTileXSize ||
                               nReqYSize < psCtxt->nTileYSize))
        memset(pabyPage, 0, nPageSize);

    VMemTransfer(psCtxt->hDS, psCtxt->hBand, eRWFlag,
                 psCtxt->nXOff + nReqXOff, psCtxt->nYOff + nReqYOff,
                 nReqXSize, nReqYSize, pabyPage, psCtxt->eBufType,
                 psCtxt->anBandMap, iBand, nPixelSpace, nLineSpace,
                 nBandSpace);
}

void TiledViewFillPage(QOXVirtualMem *, size_t nOffset, void *pPageToFill,
                       size_t nToFill, void *pUserData)
{
    TiledViewTransfer(static_cast<VOXATiledViewContext *>(pUserData), VF_Read,
                      nOffset, static_cast<uint8_t *>(pPageToFill), nToFill);
}

void TiledViewFlushPage(QOXVirtualMem *, size_t nOffset,
                        const void *pPageToBeEvicted, size_t nToBeEvicted,
                        void *pUserData)
{
    TiledViewTransfer(static_cast<VOXATiledViewContext *>(pUserData), VF_Write,
                      nOffset,
                      static_cast<uint8_t *>(const_cast<void *>(pPageToBeEvicted)),
                      nToBeEvicted);
}

void TiledViewFree(void *pUserData)
{
    delete static_cast<VOXATiledViewContext *>(pUserData);
}

QOXVirtualMemAccessMode VMemAccess(VOXARWFlag eRWFlag)
{
    return eRWFlag == VF_Write ? VIRTUALMEM_READWRITE
                               : VIRTUALMEM_READONLY_ENFORCED;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      The two mapping routines                                            */
/* ------------------------------------------------------------------------ */

QOXVirtualMem *VOXAMapWindowToVirtualMem(
    VOXADatasetH hDS, VOXARasterBandH hBand, VOXARWFlag eRWFlag, int nXOff,
    int nYOff, int nXSize, int nYSize, int nBufXSize, int nBufYSize,
    VOXADataType eBufType, int nBandCount, const int *panBandMap,
    int nPixelSpace, int64_t nLineSpace, int64_t nBandSpace,
    size_t nCacheSize, size_t nPageSizeHint, int bSingleThreadUsage,
    QSLConstList /* papszOptions */)
{
    if (nXSize != nBufXSize || nYSize != nBufYSize)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "nXSize != nBufXSize || nYSize != nBufYSize");
        return nullptr;
    }

    int nRasterXSize = 0;
    int nRasterYSize = 0;
    VMemRasterSize(hDS, hBand, &nRasterXSize, &nRasterYSize);
    if (nXOff < 0 || nYOff < 0 || nXSize == 0 || nYSize == 0 ||
        nBufXSize < 0 || nBufYSize < 0 ||
        static_cast<int64_t>(nXOff) + nXSize > nRasterXSize ||
        static_cast<int64_t>(nYOff) + nYSize > nRasterYSize)
    {
        QOXError(QE_Failure, QOXE_Generic, "Invalid window request");
        return nullptr;
    }

    if (nPixelSpace < 0 || nLineSpace < 0 || nBandSpace < 0)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "nPixelSpace < 0 || nLineSpace < 0 || nBandSpace < 0");
        return nullptr;
    }

    if (hDS != nullptr && !VMemCheckBandMap(hDS, nBandCount, panBandMap))
        return nullptr;

    const int nDataTypeSize = VOXAGetDataTypeSizeBytes(eBufType);
    if (nPixelSpace == 0)
        nPixelSpace = nDataTypeSize;
    if (nLineSpace == 0)
        nLineSpace = static_cast<int64_t>(nBufXSize) * nPixelSpace;
    if (nBandSpace == 0)
        nBandSpace = static_cast<int64_t>(nBufYSize) * nLineSpace;

    // Only the two layouts whose pages map back to simple raster reads.
    if (nDataTypeSize == 0 ||
        nLineSpace < static_cast<int64_t>(nBufXSize) * nPixelSpace ||
        (nBandCount > 1 &&
         (nBandSpace == nPixelSpace ||
          (nBandSpace < nPixelSpace &&
           (nBandSpace < nDataTypeSize ||
            nPixelSpace < nBandCount * nBandSpace)) ||
          (nBandSpace > nPixelSpace &&
           (nPixelSpace < nDataTypeSize ||
            nBandSpace < static_cast<int64_t>(nBufYSize) * nLineSpace)))))
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Only pixel interleaving or band interleaving are supported");
        return nullptr;
    }

    if ((nPixelSpace % nDataTypeSize) != 0 ||
        (nLineSpace % nDataTypeSize) != 0 || (nBandSpace % nDataTypeSize) != 0)
    {
        QOXError(QE_Failure, QOXE_Unsupported, "Unsupported spacing");
        return nullptr;
    }

    auto psCtxt = new VOXAWindowViewContext();
    psCtxt->hDS = hDS;
    psCtxt->hBand = hBand;
    psCtxt->nXOff = nXOff;
    psCtxt->nYOff = nYOff;
    psCtxt->nXSize = nXSize;
    psCtxt->nYSize = nYSize;
    psCtxt->eBufType = eBufType;
    psCtxt->nBandCount = hDS != nullptr ? nBandCount : 1;
    if (hDS != nullptr)
        psCtxt->anBandMap = VMemBandMap(nBandCount, panBandMap);
    psCtxt->nPixelSpace = nPixelSpace;
    psCtxt->nLineSpace = nLineSpace;
    psCtxt->nBandSpace = nBandSpace;
    psCtxt->bIsBandSequential =
        nBandSpace >= static_cast<int64_t>(nBufYSize) * nLineSpace;
    psCtxt->bIsCompact =
        (nPixelSpace == nDataTypeSize &&
         nLineSpace == static_cast<int64_t>(nPixelSpace) * nBufXSize &&
         nBandSpace == nLineSpace * nBufYSize) ||
        (nBandSpace == nDataTypeSize &&
         nPixelSpace == nBandSpace * psCtxt->nBandCount &&
         nLineSpace == static_cast<int64_t>(nPixelSpace) * nBufXSize);

    const int64_t nReqMem =
        psCtxt->bIsBandSequential
            ? static_cast<int64_t>(psCtxt->nBandCount) * nBandSpace
            : static_cast<int64_t>(nBufYSize) * nLineSpace;

    QOXVirtualMem *psVMem = QOXVirtualMemNew(
        static_cast<size_t>(nReqMem), nCacheSize, nPageSizeHint,
        bSingleThreadUsage, VMemAccess(eRWFlag), WindowViewFillPage,
        WindowViewFlushPage, WindowViewFree, psCtxt);
    if (psVMem == nullptr)
    {
        WindowViewFree(psCtxt);
        return nullptr;
    }
    return psVMem;
}

QOXVirtualMem *VOXAGetTiledVirtualMem(
    VOXADatasetH hDS, VOXARasterBandH hBand, VOXARWFlag eRWFlag, int nXOff,
    int nYOff, int nXSize, int nYSize, int nTileXSize, int nTileYSize,
    VOXADataType eBufType, int nBandCount, const int *panBandMap,
    VOXATileOrganization eTileOrganization, size_t nCacheSize,
    int bSingleThreadUsage, QSLConstList /* papszOptions */)
{
    const size_t nPageSize = QOXGetPageSize();
    if (nPageSize == 0)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "VOXAGetTiledVirtualMem() unsupported on this "
                 "operating system / configuration");
        return nullptr;
    }

    int nRasterXSize = 0;
    int nRasterYSize = 0;
    VMemRasterSize(hDS, hBand, &nRasterXSize, &nRasterYSize);
    if (nXOff < 0 || nYOff < 0 || nTileXSize <= 0 || nTileYSize <= 0 ||
        nXSize <= 0 || nYSize <= 0 ||
        static_cast<int64_t>(nXOff) + nXSize > nRasterXSize ||
        static_cast<int64_t>(nYOff) + nYSize > nRasterYSize)
    {
        QOXError(QE_Failure, QOXE_Generic, "Invalid window request");
        return nullptr;
    }

    if (hDS != nullptr && !VMemCheckBandMap(hDS, nBandCount, panBandMap))
        return nullptr;
    if (hDS == nullptr)
        nBandCount = 1;

    const int64_t nDataTypeSize = VOXAGetDataTypeSizeBytes(eBufType);
    const int64_t nTilesPerRow = (nXSize + nTileXSize - 1) / nTileXSize;
    const int64_t nTilesPerCol = (nYSize + nTileYSize - 1) / nTileYSize;
    const int64_t nTileSize =
        static_cast<int64_t>(nTileXSize) * nTileYSize * nDataTypeSize;
    const int64_t nPageSizeHint =
        eTileOrganization == VTO_BSQ ? nTileSize : nTileSize * nBandCount;
    if (nDataTypeSize == 0 ||
        (nPageSizeHint % static_cast<int64_t>(nPageSize)) != 0)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Tile dimensions incompatible with page size");
        return nullptr;
    }

    auto psCtxt = new VOXATiledViewContext();
    psCtxt->hDS = hDS;
    psCtxt->hBand = hBand;
    psCtxt->nXOff = nXOff;
    psCtxt->nYOff = nYOff;
    psCtxt->nXSize = nXSize;
    psCtxt->nYSize = nYSize;
    psCtxt->nTileXSize = nTileXSize;
    psCtxt->nTileYSize = nTileYSize;
    psCtxt->eBufType = eBufType;
    psCtxt->nBandCount = nBandCount;
    if (hDS != nullptr)
        psCtxt->anBandMap = VMemBandMap(nBandCount, panBandMap);
    psCtxt->eTileOrganization = eTileOrganization;

    const int64_t nReqMem = nTilesPerRow * nTilesPerCol * nTileSize * nBandCount;
    QOXVirtualMem *psVMem = QOXVirtualMemNew(
        static_cast<size_t>(nReqMem), nCacheSize,
        static_cast<size_t>(nPageSizeHint), bSingleThreadUsage,
        VMemAccess(eRWFlag), TiledViewFillPage, TiledViewFlushPage,
        TiledViewFree, psCtxt);
    if (psVMem == nullptr)
    {
        TiledViewFree(psCtxt);
        return nullptr;
    }
    if (QOXVirtualMemGetPageSize(psVMem) !=
        static_cast<size_t>(nPageSizeHint))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Did not get expected page size : %d vs %d",
                 static_cast<int>(QOXVirtualMemGetPageSize(psVMem)),
                 static_cast<int>(nPageSizeHint));
        QOXVirtualMemFree(psVMem);
        return nullptr;
    }
    return psVMem;
}

/* ------------------------------------------------------------------------ */
/*      Flat entry points                                                   */
/* ------------------------------------------------------------------------ */

QOXVirtualMem *QOX_STDCALL VOXADatasetGetVirtualMem(
    VOXADatasetH hDS, VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize,
    int nYSize, int nBufXSize, int nBufYSize, VOXADataType eBufType,
    int nBandCount, int *panBandMap, int nPixelSpace, int64_t nLineSpace,
    int64_t nBandSpace, size_t nCacheSize, size_t nPageSizeHint,
    int bSingleThreadUsage, QSLConstList papszOptions)
{
    VALIDATE_POINTER1(hDS, "VOXADatasetGetVirtualMem", nullptr);
    return VOXAFlatCall(
        "VOXADatasetGetVirtualMem", static_cast<QOXVirtualMem *>(nullptr),
        [&]
        {
            return VOXAMapWindowToVirtualMem(
                hDS, nullptr, eRWFlag, nXOff, nYOff, nXSize, nYSize,
                nBufXSize, nBufYSize, eBufType, nBandCount, panBandMap,
                nPixelSpace, nLineSpace, nBandSpace, nCacheSize,
                nPageSizeHint, bSingleThreadUsage, papszOptions);
        });
}

QOXVirtualMem *QOX_STDCALL VOXARasterBandGetVirtualMem(
    VOXARasterBandH hBand, VOXARWFlag eRWFlag, int nXOff, int nYOff,
    int nXSize, int nYSize, int nBufXSize, int nBufYSize,
    VOXADataType eBufType, int nPixelSpace, int64_t nLineSpace,
    size_t nCacheSize, size_t nPageSizeHint, int bSingleThreadUsage,
    QSLConstList papszOptions)
{
    VALIDATE_POINTER1(hBand, "VOXARasterBandGetVirtualMem", nullptr);
    return VOXAFlatCall(
        "VOXARasterBandGetVirtualMem", static_cast<QOXVirtualMem *>(nullptr),
        [&]
        {
            return VOXAMapWindowToVirtualMem(
                nullptr, hBand, eRWFlag, nXOff, nYOff, nXSize, nYSize,
                nBufXSize, nBufYSize, eBufType, 1, nullptr, nPixelSpace,
                nLineSpace, 0, nCacheSize, nPageSizeHint, bSingleThreadUsage,
                papszOptions);
        });
}

QOXVirtualMem *QOX_STDCALL VOXADatasetGetTiledVirtualMem(
    VOXADatasetH hDS, VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize,
    int nYSize, int nTileXSize, int nTileYSize, VOXADataType eBufType,
    int nBandCount, int *panBandMap, VOXATileOrganization eTileOrganization,
    size_t nCacheSize, int bSingleThreadUsage, QSLConstList papszOptions)
{
    VALIDATE_POINTER1(hDS, "VOXADatasetGetTiledVirtualMem", nullptr);
    return VOXAFlatCall(
        "VOXADatasetGetTiledVirtualMem", static_cast<QOXVirtualMem *>(nullptr),
        [&]
        {
            return VOXAGetTiledVirtualMem(
                hDS, nullptr, eRWFlag, nXOff, nYOff, nXSize, nYSize,
                nTileXSize, nTileYSize, eBufType, nBandCount, panBandMap,
                eTileOrganization, nCacheSize, bSingleThreadUsage,
                papszOptions);
        });
}

QOXVirtualMem *QOX_STDCALL VOXARasterBandGetTiledVirtualMem(
    VOXARasterBandH hBand, VOXARWFlag eRWFlag, int nXOff, int nYOff,
    int nXSize, int nYSize, int nTileXSize, int nTileYSize,
    VOXADataType eBufType, size_t nCacheSize, int bSingleThreadUsage,
    QSLConstList papszOptions)
{
    VALIDATE_POINTER1(hBand, "VOXARasterBandGetTiledVirtualMem", nullptr);
    return VOXAFlatCall(
        "VOXARasterBandGetTiledVirtualMem",
        static_cast<QOXVirtualMem *>(nullptr),
        [&]
        {
            return VOXAGetTiledVirtualMem(
                nullptr, hBand, eRWFlag, nXOff, nYOff, nXSize, nYSize,
                nTileXSize, nTileYSize, eBufType, 1, nullptr, VTO_BSQ,
                nCacheSize, bSingleThreadUsage, papszOptions);
        });
}
