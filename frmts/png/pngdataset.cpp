/*
 * pngdataset.cpp: reading PNG files through libpng: identification and
 * opening, row and interlaced-chunk decoding, palettes and transparency as
 * colour tables and nodata values, text, XMP and colour-profile chunks as
 * metadata, and world files.
 */
#include "pngdataset_p.h"

#include "voxa_colortable.h"
#include "voxa_frmts.h"

#include "qox_base64.h"
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <algorithm>
#include <cstring>

namespace
{

constexpr const char PNG_INTERFACE_VERSION[] = "1.6.37";

/* Each guarded libpng call runs in a frame of its own that stays alive
 * while libpng may jump back to it. */
bool SafeReadInfo(png_structp hPNG, png_infop psInfo, PNGRecoveryContext *ctx)
{
    if (setjmp(ctx->sJmpBuf) != 0)
        return false;
    png_read_info(hPNG, psInfo);
    return true;
}

bool SafeReadRow(png_structp hPNG, png_bytep row, PNGRecoveryContext *ctx)
{
    if (setjmp(ctx->sJmpBuf) != 0)
        return false;
    png_read_rows(hPNG, &row, nullptr, 1);
    return true;
}

bool SafeReadImage(png_structp hPNG, png_bytep *rows, PNGRecoveryContext *ctx)
{
    if (setjmp(ctx->sJmpBuf) != 0)
        return false;
    png_read_image(hPNG, rows);
    return true;
}

bool SafeSetPacking(png_structp hPNG, PNGRecoveryContext *ctx)
{
    if (setjmp(ctx->sJmpBuf) != 0)
        return false;
    png_set_packing(hPNG);
    return true;
}

/* libpng allocates (and clears) whatever length a text or unknown chunk
 * claims before it reads the chunk, so that a few bytes claiming 2 GB cost
 * seconds. Its allocations are held to the file's size, which no chunk read
 * from the file can pass, or 64 MiB (rows, decompressed text) when that is
 * more; a refused chunk is dropped with libpng's own warning. */
constexpr vuq_l_offset PNG_MIN_ALLOC_CAP = 64 * 1024 * 1024;

png_voidp PNGMallocCapped(png_structp png_ptr, png_alloc_size_t nSize)
{
    const auto *pnCap = static_cast<const vuq_l_offset *>(png_get_mem_ptr(png_ptr));
    if (pnCap != nullptr && static_cast<vuq_l_offset>(nSize) > *pnCap)
        return nullptr;
    return VUQMalloc(nSize);
}

void PNGFree(png_structp, png_voidp ptr)
{
    VUQFree(ptr);
}

vuq_l_offset AllocationCap(VUQLFILE *fp)
{
    const vuq_l_offset nCur = VUQFTellL(fp);
    VUQFSeekL(fp, 0, SEEK_END);
    const vuq_l_offset nFileSize = VUQFTellL(fp);
    VUQFSeekL(fp, nCur, SEEK_SET);
    return std::max(nFileSize, PNG_MIN_ALLOC_CAP);
}

void SwapRow16(uint8_t *pabyData, size_t nSamples)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (size_t i = 0; i < nSamples; i++)
        std::swap(pabyData[2 * i], pabyData[2 * i + 1]);
#else
    (void)pabyData;
    (void)nSamples;
#endif
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      libpng callbacks                                                    */
/* ------------------------------------------------------------------------ */

void PNGErrorCallback(png_structp png_ptr, png_const_charp error_message)
{
    QOXError(QE_Failure, QOXE_Generic, "libpng: %s", error_message);
    auto *ctx = static_cast<PNGRecoveryContext *>(png_get_error_ptr(png_ptr));
    if (ctx != nullptr)
        longjmp(ctx->sJmpBuf, 1);
    /* libpng's own handler never returns either. */
    png_longjmp(png_ptr, 1);
}

void PNGWarningCallback(png_structp /*png_ptr*/, png_const_charp error_message)
{
    QOXError(QE_Warning, QOXE_Generic, "libpng: %s", error_message);
}

void PNGReadCallback(png_structp png_ptr, png_bytep data, png_size_t length)
{
    VUQLFILE *fp = static_cast<VUQLFILE *>(png_get_io_ptr(png_ptr));
    if (VUQFReadL(data, 1, length, fp) != length)
        png_error(png_ptr, "Read Error");
}

/* ------------------------------------------------------------------------ */
/*      Bands                                                               */
/* ------------------------------------------------------------------------ */

PNGRasterBand::PNGRasterBand(PNGDataset *poDSIn, int nBandIn)
{
    poDS = poDSIn;
    nBand = nBandIn;
    eDataType = poDSIn->nBitDepth == 16 ? VDT_UInt16 : VDT_Byte;
    nBlockXSize = poDSIn->nRasterXSize;
    nBlockYSize = 1;
}

QOXErr PNGRasterBand::IReadBlock(int /*nBlockXOff*/, int nBlockYOff,
                                 void *pImage)
{
    auto *poGDS = static_cast<PNGDataset *>(poDS);
    const int nXSize = GetXSize();
    const int nPixelSize = eDataType == VDT_UInt16 ? 2 : 1;
    if (poGDS->fpImage == nullptr)
    {
        memset(pImage, 0, static_cast<size_t>(nPixelSize) * nXSize);
        return QE_None;
    }

    const QOXErr eErr = poGDS->LoadScanline(nBlockYOff);
    if (eErr != QE_None)
        return eErr;

    const int nBands = poGDS->GetRasterCount();
    const int nPixelOffset = nPixelSize * nBands;
    const uint8_t *pabyScanline =
        poGDS->pabyBuffer +
        static_cast<size_t>(nBlockYOff - poGDS->nBufferStartLine) *
            nPixelOffset * nXSize +
        static_cast<size_t>(nPixelSize) * (nBand - 1);

    if (nPixelSize == 1)
    {
        if (nBands == 1)
            memcpy(pImage, pabyScanline, nXSize);
        else
        {
            uint8_t *pabyOut = static_cast<uint8_t *>(pImage);
            for (int i = 0; i < nXSize; i++)
                pabyOut[i] = pabyScanline[static_cast<size_t>(i) * nPixelOffset];
        }
    }
    else
    {
        uint16_t *panOut = static_cast<uint16_t *>(pImage);
        for (int i = 0; i < nXSize; i++)
            memcpy(panOut + i, pabyScanline + static_cast<size_t>(i) * nPixelOffset,
                   2);
    }

    /* The other bands of the row while it is decoded. */
    for (int iBand = 2; nBand == 1 && iBand <= nBands; iBand++)
    {
        VOXARasterBlock *poBlock =
            poGDS->GetRasterBand(iBand)->GetLockedBlockRef(0, nBlockYOff);
        if (poBlock != nullptr)
            poBlock->DropLock();
    }
    return QE_None;
}

VOXAColorInterp PNGRasterBand::GetColorInterpretation()
{
    auto *poGDS = static_cast<PNGDataset *>(poDS);
    switch (poGDS->nColorType)
    {
        case PNG_COLOR_TYPE_GRAY:
            return VCI_GrayIndex;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            return nBand == 1 ? VCI_GrayIndex : VCI_AlphaBand;
        case PNG_COLOR_TYPE_PALETTE:
            return VCI_PaletteIndex;
        case PNG_COLOR_TYPE_RGB:
        case PNG_COLOR_TYPE_RGB_ALPHA:
            if (nBand == 1)
                return VCI_RedBand;
            if (nBand == 2)
                return VCI_GreenBand;
            if (nBand == 3)
                return VCI_BlueBand;
            return VCI_AlphaBand;
        default:
            return VCI_GrayIndex;
    }
}

VOXAColorTable *PNGRasterBand::GetColorTable()
{
    auto *poGDS = static_cast<PNGDataset *>(poDS);
    return nBand == 1 ? poGDS->poColorTable : nullptr;
}

QOXErr PNGRasterBand::SetNoDataValue(double dfNewValue)
{
    bHaveNoData = true;
    dfNoDataValue = dfNewValue;
    return QE_None;
}

double PNGRasterBand::GetNoDataValue(int *pbSuccess)
{
    if (bHaveNoData)
    {
        if (pbSuccess != nullptr)
            *pbSuccess = TRUE;
        return dfNoDataValue;
    }
    return VOXAPamRasterBand::GetNoDataValue(pbSuccess);
}

/* ------------------------------------------------------------------------ */
/*      Dataset                                                             */
/* ------------------------------------------------------------------------ */

PNGDataset::PNGDataset()
{
}

PNGDataset::~PNGDataset()
{
    PNGDataset::FlushCache(true);
    if (hPNG != nullptr)
        png_destroy_read_struct(&hPNG, &psPNGInfo, nullptr);
    if (fpImage != nullptr)
        VUQFCloseL(fpImage);
    delete poColorTable;
}

void PNGDataset::FlushCache(bool bAtClosing)
{
    VOXAPamDataset::FlushCache(bAtClosing);
    VUQFree(pabyBuffer);
    pabyBuffer = nullptr;
    nBufferStartLine = 0;
    nBufferLines = 0;
}

int PNGDataset::Identify(VOXAOpenInfo *poOpenInfo)
{
    if (poOpenInfo->nHeaderBytes < 4)
        return FALSE;
    if (png_sig_cmp(poOpenInfo->pabyHeader, 0,
                    static_cast<size_t>(std::min(poOpenInfo->nHeaderBytes, 8))) != 0)
        return FALSE;
    return TRUE;
}

bool PNGDataset::CreateReadStructures()
{
    hPNG = png_create_read_struct_2(PNG_INTERFACE_VERSION, &sRecovery,
                                    PNGErrorCallback, PNGWarningCallback,
                                    &nAllocationCap, PNGMallocCapped, PNGFree);
    if (hPNG == nullptr)
        return false;
    psPNGInfo = png_create_info_struct(hPNG);
    if (psPNGInfo == nullptr)
    {
        png_destroy_read_struct(&hPNG, nullptr, nullptr);
        hPNG = nullptr;
        return false;
    }
    png_set_read_fn(hPNG, fpImage, PNGReadCallback);
    return true;
}

void PNGDataset::Restart()
{
    if (hPNG != nullptr)
        png_destroy_read_struct(&hPNG, &psPNGInfo, nullptr);
    hPNG = nullptr;
    psPNGInfo = nullptr;
    nLastLineRead = -1;
    if (!CreateReadStructures())
        return;
    VUQFSeekL(fpImage, 0, SEEK_SET);
    if (!SafeReadInfo(hPNG, psPNGInfo, &sRecovery) ||
        (nBitDepth < 8 && !SafeSetPacking(hPNG, &sRecovery)))
    {
        /* Later decoding fails instead of running on a half-read header. */
        png_destroy_read_struct(&hPNG, &psPNGInfo, nullptr);
        hPNG = nullptr;
        psPNGInfo = nullptr;
    }
}

QOXErr PNGDataset::LoadInterlacedChunk(int iLine)
{
    const int nPixelOffset =
        (nBitDepth == 16) ? 2 * GetRasterCount() : GetRasterCount();
    const size_t nRowBytes = static_cast<size_t>(nPixelOffset) * nRasterXSize;
    int nMaxChunkLines = std::max(
        1, static_cast<int>(100000000 / std::max<size_t>(nRowBytes, 1)));
    if (nMaxChunkLines > nRasterYSize)
        nMaxChunkLines = nRasterYSize;

    nBufferStartLine = iLine;
    nBufferLines = nMaxChunkLines;
    if (nBufferLines + nBufferStartLine > nRasterYSize)
        nBufferStartLine = nRasterYSize - nBufferLines;

    if (pabyBuffer == nullptr)
    {
        pabyBuffer = static_cast<uint8_t *>(
            VUQ_MALLOC_VERBOSE(nRowBytes * nMaxChunkLines));
        if (pabyBuffer == nullptr)
        {
            nBufferLines = 0;
            return QE_Failure;
        }
    }

    if (nLastLineRead != -1)
        Restart();
    if (hPNG == nullptr)
    {
        nBufferLines = 0;
        return QE_Failure;
    }

    uint8_t *pabyDummyLine =
        static_cast<uint8_t *>(VUQ_MALLOC_VERBOSE(std::max<size_t>(nRowBytes, 1)));
    png_bytep *png_rows = static_cast<png_bytep *>(
        VUQ_MALLOC_VERBOSE(sizeof(png_bytep) * nRasterYSize));
    if (pabyDummyLine == nullptr || png_rows == nullptr)
    {
        VUQFree(pabyDummyLine);
        VUQFree(png_rows);
        nBufferLines = 0;
        return QE_Failure;
    }
    for (int i = 0; i < nRasterYSize; i++)
    {
        if (i < nBufferStartLine || i >= nBufferStartLine + nBufferLines)
            png_rows[i] = pabyDummyLine;
        else
            png_rows[i] = pabyBuffer + (i - nBufferStartLine) * nRowBytes;
    }

    const bool bRet = SafeReadImage(hPNG, png_rows, &sRecovery);
    VUQFree(png_rows);
    VUQFree(pabyDummyLine);
    /* The decoder is somewhere inside the image either way. */
    nLastLineRead = nBufferStartLine + nBufferLines - 1;
    if (!bRet)
    {
        nBufferLines = 0;
        return QE_Failure;
    }
    if (nBitDepth == 16)
        SwapRow16(pabyBuffer, nRowBytes * nBufferLines / 2);
    return QE_None;
}

QOXErr PNGDataset::LoadScanline(int nLine)
{
    if (nLine >= nBufferStartLine && nLine < nBufferStartLine + nBufferLines)
        return QE_None;

    if (bInterlaced)
        return LoadInterlacedChunk(nLine);

    const int nPixelOffset =
        (nBitDepth == 16) ? 2 * GetRasterCount() : GetRasterCount();
    const size_t nRowBytes = static_cast<size_t>(nPixelOffset) * nRasterXSize;
    if (pabyBuffer == nullptr)
    {
        pabyBuffer = static_cast<uint8_t *>(
            VUQ_MALLOC_VERBOSE(std::max<size_t>(nRowBytes, 1)));
        if (pabyBuffer == nullptr)
            return QE_Failure;
    }

    if (nLine <= nLastLineRead || hPNG == nullptr)
        Restart();

    const uint32_t nErrorCounter = QOXGetErrorCounter();
    while (nLastLineRead < nLine)
    {
        if (hPNG == nullptr || !SafeReadRow(hPNG, pabyBuffer, &sRecovery))
        {
            QOXError(QE_Failure, QOXE_Generic, "Error while reading row %d%s",
                     nLine,
                     (nErrorCounter != QOXGetErrorCounter())
                         ? QOXSPrintf(": %s", QOXGetLastErrorMsg())
                         : "");
            /* The decoder cannot go on from here. */
            nBufferLines = 0;
            nLastLineRead = INT_MAX - 1;
            return QE_Failure;
        }
        nLastLineRead++;
    }

    nBufferStartLine = nLine;
    nBufferLines = 1;
    if (nBitDepth == 16)
        SwapRow16(pabyBuffer, nRowBytes / 2);
    return QE_None;
}

QOXErr PNGDataset::IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff,
                             int nXSize, int nYSize, void *pData,
                             int nBufXSize, int nBufYSize,
                             VOXADataType eBufType, int nBandCount,
                             int *panBandMap, int64_t nPixelSpace,
                             int64_t nLineSpace, int64_t nBandSpace,
                             VOXARasterIOExtraArg *psExtraArg)
{
    if (panBandMap == nullptr)
        return QE_Failure;

    bool bIdentityBandMap = nBandCount == nBands;
    for (int i = 0; bIdentityBandMap && i < nBandCount; i++)
        bIdentityBandMap = panBandMap[i] == i + 1;

    if (eRWFlag == VF_Read && bIdentityBandMap && nXOff == 0 && nYOff == 0 &&
        nXSize == nBufXSize && nXSize == nRasterXSize &&
        nYSize == nBufYSize && nYSize == nRasterYSize &&
        eBufType == VDT_Byte &&
        GetRasterBand(1)->GetRasterDataType() == VDT_Byte &&
        pData != nullptr && fpImage != nullptr)
    {
        uint8_t *const pabyData = static_cast<uint8_t *>(pData);
        for (int y = 0; y < nYSize; ++y)
        {
            const QOXErr eErr = LoadScanline(y);
            if (eErr != QE_None)
                return eErr;
            const uint8_t *pabyScanline =
                pabyBuffer + static_cast<size_t>(y - nBufferStartLine) *
                                 nBandCount * nXSize;
            uint8_t *pabyDst = pabyData + y * nLineSpace;
            if (nBandSpace == 1)
            {
                if (nPixelSpace == nBandCount)
                    memcpy(pabyDst, pabyScanline,
                           static_cast<size_t>(nBandCount) * nXSize);
                else
                {
                    for (int x = 0; x < nXSize; ++x)
                        memcpy(pabyDst + x * nPixelSpace,
                               pabyScanline + static_cast<size_t>(x) * nBandCount,
                               nBandCount);
                }
            }
            else if (nBandCount >= nPixelSpace && nBandCount < nBandSpace)
            {
                for (int iBand = 0; iBand < nBandCount; iBand++)
                    VOXACopyWords(pabyScanline + iBand, VDT_Byte, nBandCount,
                                  pabyDst + iBand * nBandSpace, VDT_Byte,
                                  static_cast<int>(nPixelSpace), nXSize);
            }
            else
            {
                for (int x = 0; x < nXSize; ++x)
                    for (int iBand = 0; iBand < nBandCount; iBand++)
                        pabyDst[x * nPixelSpace + iBand * nBandSpace] =
                            pabyScanline[x * nBandCount + iBand];
            }
        }
        return QE_None;
    }

    return VOXAPamDataset::IRasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize,
                                     pData, nBufXSize, nBufYSize, eBufType,
                                     nBandCount, panBandMap, nPixelSpace,
                                     nLineSpace, nBandSpace, psExtraArg);
}

/* ------------------------------------------------------------------------ */
/*      Georeferencing and files                                            */
/* ------------------------------------------------------------------------ */

void PNGDataset::LoadWorldFile()
{
    if (bHasTriedLoadWorldFile)
        return;
    bHasTriedLoadWorldFile = true;

    char *pszWldFilename = nullptr;
    bGeoTransformValid =
        VOXAReadWorldFile2(GetDescription(), nullptr, adfGeoTransform,
                           oOvManager.GetSiblingFiles(), &pszWldFilename) != 0;
    if (!bGeoTransformValid)
        bGeoTransformValid =
            VOXAReadWorldFile2(GetDescription(), ".wld", adfGeoTransform,
                               oOvManager.GetSiblingFiles(),
                               &pszWldFilename) != 0;
    if (pszWldFilename)
    {
        osWldFilename = pszWldFilename;
        VUQFree(pszWldFilename);
    }
}

QOXErr PNGDataset::GetGeoTransform(double *padfTransform)
{
    LoadWorldFile();
    if (bGeoTransformValid)
    {
        memcpy(padfTransform, adfGeoTransform, sizeof(double) * 6);
        return QE_None;
    }
    return VOXAPamDataset::GetGeoTransform(padfTransform);
}

char **PNGDataset::GetFileList()
{
    char **papszFileList = VOXAPamDataset::GetFileList();
    LoadWorldFile();
    if (!osWldFilename.empty() &&
        QSLFindString(papszFileList, osWldFilename.c_str()) == -1)
        papszFileList = QSLAddString(papszFileList, osWldFilename.c_str());
    return papszFileList;
}

/* ------------------------------------------------------------------------ */
/*      Metadata                                                            */
/* ------------------------------------------------------------------------ */

void PNGDataset::CollectMetadata()
{
    if (nBitDepth < 8)
    {
        for (int iBand = 0; iBand < nBands; iBand++)
            GetRasterBand(iBand + 1)->SetMetadataItem(
                "NBITS", QOXSPrintf("%d", nBitDepth),
                "IMAGE_STRUCTURE");
    }

    int nTextCount = 0;
    png_textp text_ptr = nullptr;
    if (png_get_text(hPNG, psPNGInfo, &text_ptr, &nTextCount) == 0)
        return;
    for (int iText = 0; iText < nTextCount; iText++)
    {
        char *pszTag = QOXStrdup(text_ptr[iText].key);
        for (int i = 0; pszTag[i] != '\0'; i++)
        {
            if (pszTag[i] == ' ' || pszTag[i] == '=' || pszTag[i] == ':')
                pszTag[i] = '_';
        }
        VOXADataset::SetMetadataItem(pszTag, text_ptr[iText].text);
        VUQFree(pszTag);
    }
}

char **PNGDataset::GetMetadataDomainList()
{
    return BuildMetadataDomainList(VOXAPamDataset::GetMetadataDomainList(),
                                   TRUE, "xml:XMP", "COLOR_PROFILE", nullptr);
}

char **PNGDataset::GetMetadata(const char *pszDomain)
{
    if (fpImage == nullptr)
        return nullptr;
    if (eAccess == VA_ReadOnly && !bHasReadXMPMetadata &&
        pszDomain != nullptr && EQUAL(pszDomain, "xml:XMP"))
        LoadXmpPacket();
    if (eAccess == VA_ReadOnly && !bHasReadICCMetadata &&
        pszDomain != nullptr && EQUAL(pszDomain, "COLOR_PROFILE"))
        LoadIccProfile();
    return VOXAPamDataset::GetMetadata(pszDomain);
}

const char *PNGDataset::GetMetadataItem(const char *pszName,
                                        const char *pszDomain)
{
    if (eAccess == VA_ReadOnly && !bHasReadICCMetadata &&
        pszDomain != nullptr && EQUAL(pszDomain, "COLOR_PROFILE"))
        LoadIccProfile();
    return VOXAPamDataset::GetMetadataItem(pszName, pszDomain);
}

void PNGDataset::LoadXmpPacket()
{
    bHasReadXMPMetadata = true;
    if (fpImage == nullptr)
        return;
    const int nPamFlagsBackup = nPamFlags;
    const vuq_l_offset nCurOffset = VUQFTellL(fpImage);

    vuq_l_offset nOffset = 8;
    VUQFSeekL(fpImage, nOffset, SEEK_SET);
    while (true)
    {
        uint8_t abyHeader[8] = {};
        if (VUQFSeekL(fpImage, nOffset, SEEK_SET) != 0 ||
            VUQFReadL(abyHeader, 8, 1, fpImage) != 1)
            break;
        const uint32_t nLength = (static_cast<uint32_t>(abyHeader[0]) << 24) |
                                 (static_cast<uint32_t>(abyHeader[1]) << 16) |
                                 (static_cast<uint32_t>(abyHeader[2]) << 8) |
                                 abyHeader[3];
        if (nLength == 0 || (nLength & 0x80000000U) != 0)
            break;
        if (memcmp(abyHeader + 4, "iTXt", 4) == 0 && nLength > 22 &&
            nLength < 10 * 1024 * 1024)
        {
            char *pszContent = static_cast<char *>(VUQMalloc(nLength + 1));
            if (pszContent == nullptr)
                break;
            if (VUQFReadL(pszContent, nLength, 1, fpImage) != 1)
            {
                VUQFree(pszContent);
                break;
            }
            nOffset += 8 + nLength + 4;
            pszContent[nLength] = '\0';
            if (memcmp(pszContent, "XML:com.adobe.xmp\0\0\0\0\0", 22) == 0)
            {
                const char *const apszMDList[2] = {pszContent + 22, nullptr};
                VOXAPamDataset::SetMetadata(apszMDList, "xml:XMP");
                VUQFree(pszContent);
                break;
            }
            VUQFree(pszContent);
        }
        else
        {
            nOffset += 8 + static_cast<vuq_l_offset>(nLength) + 4;
        }
    }
    VUQFSeekL(fpImage, nCurOffset, SEEK_SET);
    nPamFlags = nPamFlagsBackup;
}

void PNGDataset::LoadIccProfile()
{
    bHasReadICCMetadata = true;
    if (hPNG == nullptr || fpImage == nullptr)
        return;
    const int nPamFlagsBackup = nPamFlags;

    png_charp pszProfileName = nullptr;
    png_bytep pProfileData = nullptr;
    png_uint_32 nProfileLength = 0;
    int nCompressionType = 0;
    if (png_get_iCCP(hPNG, psPNGInfo, &pszProfileName, &nCompressionType,
                     &pProfileData, &nProfileLength) != 0)
    {
        char *pszBase64Profile = QOXBase64Encode(
            static_cast<int>(nProfileLength),
            reinterpret_cast<const unsigned char *>(pProfileData));
        VOXAPamDataset::SetMetadataItem("SOURCE_ICC_PROFILE", pszBase64Profile,
                                        "COLOR_PROFILE");
        VOXAPamDataset::SetMetadataItem("SOURCE_ICC_PROFILE_NAME",
                                        pszProfileName, "COLOR_PROFILE");
        nPamFlags = nPamFlagsBackup;
        VUQFree(pszBase64Profile);
        return;
    }

    int nsRGBIntent = 0;
    if (png_get_sRGB(hPNG, psPNGInfo, &nsRGBIntent) != 0)
    {
        VOXAPamDataset::SetMetadataItem("SOURCE_ICC_PROFILE_NAME", "sRGB",
                                        "COLOR_PROFILE");
        nPamFlags = nPamFlagsBackup;
        return;
    }

    double dfGamma = 0;
    if (png_get_valid(hPNG, psPNGInfo, PNG_INFO_gAMA) &&
        png_get_gAMA(hPNG, psPNGInfo, &dfGamma) != 0)
    {
        VOXAPamDataset::SetMetadataItem(
            "PNG_GAMMA", QOXSPrintf("%.9f", dfGamma), "COLOR_PROFILE");

        double dfaWhitepoint[2] = {};
        double dfaCHR[6] = {};
        if (png_get_valid(hPNG, psPNGInfo, PNG_INFO_cHRM) &&
            png_get_cHRM(hPNG, psPNGInfo, &dfaWhitepoint[0], &dfaWhitepoint[1],
                         &dfaCHR[0], &dfaCHR[1], &dfaCHR[2], &dfaCHR[3],
                         &dfaCHR[4], &dfaCHR[5]) != 0)
        {
            VOXAPamDataset::SetMetadataItem(
                "SOURCE_PRIMARIES_RED",
                QOXSPrintf("%.9f, %.9f, 1.0", dfaCHR[0], dfaCHR[1]),
                "COLOR_PROFILE");
            VOXAPamDataset::SetMetadataItem(
                "SOURCE_PRIMARIES_GREEN",
                QOXSPrintf("%.9f, %.9f, 1.0", dfaCHR[2], dfaCHR[3]),
                "COLOR_PROFILE");
            VOXAPamDataset::SetMetadataItem(
                "SOURCE_PRIMARIES_BLUE",
                QOXSPrintf("%.9f, %.9f, 1.0", dfaCHR[4], dfaCHR[5]),
                "COLOR_PROFILE");
            VOXAPamDataset::SetMetadataItem(
                "SOURCE_WHITEPOINT",
                QOXSPrintf("%.9f, %.9f, 1.0", dfaWhitepoint[0],
                                   dfaWhitepoint[1]),
                "COLOR_PROFILE");
        }
    }
    nPamFlags = nPamFlagsBackup;
}

/* ------------------------------------------------------------------------ */
/*      Open                                                                */
/* ------------------------------------------------------------------------ */

VOXADataset *PNGDataset::Open(VOXAOpenInfo *poOpenInfo)
{
    if (poOpenInfo->fpL == nullptr || !Identify(poOpenInfo))
        return nullptr;

    if (poOpenInfo->eAccess == VA_Update)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "The PNG driver does not support update access to existing "
                 "datasets.\n");
        return nullptr;
    }

    PNGDataset *poDS = new PNGDataset();
    poDS->fpImage = poOpenInfo->fpL;
    poOpenInfo->fpL = nullptr;
    poDS->eAccess = poOpenInfo->eAccess;

    poDS->nAllocationCap = AllocationCap(poDS->fpImage);
    VUQFSeekL(poDS->fpImage, 0, SEEK_SET);
    poDS->hPNG = png_create_read_struct_2(
        PNG_INTERFACE_VERSION, &poDS->sRecovery, PNGErrorCallback,
        PNGWarningCallback, &poDS->nAllocationCap, PNGMallocCapped, PNGFree);
    if (poDS->hPNG == nullptr)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "The PNG driver failed to access libpng with version '%s', "
                 "library is actually version '%d'.\n",
                 PNG_INTERFACE_VERSION,
                 static_cast<int>(png_access_version_number()));
        delete poDS;
        return nullptr;
    }
    poDS->psPNGInfo = png_create_info_struct(poDS->hPNG);
    if (poDS->psPNGInfo == nullptr)
    {
        delete poDS;
        return nullptr;
    }
    png_set_read_fn(poDS->hPNG, poDS->fpImage, PNGReadCallback);
    if (!SafeReadInfo(poDS->hPNG, poDS->psPNGInfo, &poDS->sRecovery))
    {
        delete poDS;
        return nullptr;
    }

    const png_uint_32 nWidth = png_get_image_width(poDS->hPNG, poDS->psPNGInfo);
    const png_uint_32 nHeight =
        png_get_image_height(poDS->hPNG, poDS->psPNGInfo);
    if (nWidth == 0 || nHeight == 0 || nWidth > INT_MAX || nHeight > INT_MAX)
    {
        delete poDS;
        return nullptr;
    }
    poDS->nRasterXSize = static_cast<int>(nWidth);
    poDS->nRasterYSize = static_cast<int>(nHeight);
    int nBandsToCreate = png_get_channels(poDS->hPNG, poDS->psPNGInfo);
    poDS->nBitDepth = png_get_bit_depth(poDS->hPNG, poDS->psPNGInfo);
    poDS->bInterlaced = png_get_interlace_type(poDS->hPNG, poDS->psPNGInfo) !=
                        PNG_INTERLACE_NONE;
    poDS->nColorType = png_get_color_type(poDS->hPNG, poDS->psPNGInfo);

    if (poDS->nColorType == PNG_COLOR_TYPE_PALETTE && nBandsToCreate > 1)
    {
        QOXDebug("VOXA",
                 "PNG Driver got %d from png_get_channels(),\n"
                 "but this kind of image (paletted) can only have one band.\n"
                 "Correcting and continuing, but this may indicate a bug!",
                 nBandsToCreate);
        nBandsToCreate = 1;
    }
    if (poDS->nBitDepth < 8 && !SafeSetPacking(poDS->hPNG, &poDS->sRecovery))
    {
        delete poDS;
        return nullptr;
    }

    for (int iBand = 0; iBand < nBandsToCreate; iBand++)
        poDS->SetBand(iBand + 1, new PNGRasterBand(poDS, iBand + 1));

    if (poDS->nColorType == PNG_COLOR_TYPE_PALETTE)
    {
        png_colorp pasPNGPalette = nullptr;
        int nColorCount = 0;
        if (png_get_PLTE(poDS->hPNG, poDS->psPNGInfo, &pasPNGPalette,
                         &nColorCount) == 0)
            nColorCount = 0;

        unsigned char *trans = nullptr;
        png_color_16 *trans_values = nullptr;
        int num_trans = 0;
        png_get_tRNS(poDS->hPNG, poDS->psPNGInfo, &trans, &num_trans,
                     &trans_values);

        poDS->poColorTable = new VOXAColorTable();
        int nNoDataIndex = -1;
        for (int iColor = nColorCount - 1; iColor >= 0; iColor--)
        {
            VOXAColorEntry oEntry;
            oEntry.component1 = pasPNGPalette[iColor].red;
            oEntry.component2 = pasPNGPalette[iColor].green;
            oEntry.component3 = pasPNGPalette[iColor].blue;
            if (iColor < num_trans && trans != nullptr)
            {
                oEntry.component4 = trans[iColor];
                if (oEntry.component4 == 0)
                {
                    if (nNoDataIndex == -1)
                        nNoDataIndex = iColor;
                    else
                        nNoDataIndex = -2;
                }
            }
            else
                oEntry.component4 = 255;
            poDS->poColorTable->SetColorEntry(iColor, &oEntry);
        }
        if (nNoDataIndex > -1)
            poDS->GetRasterBand(1)->SetNoDataValue(nNoDataIndex);
    }

    if (poDS->nColorType == PNG_COLOR_TYPE_GRAY)
    {
        png_color_16 *trans_values = nullptr;
        unsigned char *trans = nullptr;
        int num_trans = 0;
        if (png_get_tRNS(poDS->hPNG, poDS->psPNGInfo, &trans, &num_trans,
                         &trans_values) != 0 &&
            trans_values != nullptr)
            poDS->GetRasterBand(1)->SetNoDataValue(trans_values->gray);
    }

    if (poDS->nColorType == PNG_COLOR_TYPE_RGB)
    {
        png_color_16 *trans_values = nullptr;
        unsigned char *trans = nullptr;
        int num_trans = 0;
        if (png_get_tRNS(poDS->hPNG, poDS->psPNGInfo, &trans, &num_trans,
                         &trans_values) != 0 &&
            trans_values != nullptr)
        {
            const int nSavedFlags = poDS->nPamFlags;
            poDS->VOXADataset::SetMetadataItem(
                "NODATA_VALUES",
                QOXSPrintf("%d %d %d", trans_values->red,
                                   trans_values->green, trans_values->blue));
            poDS->nPamFlags = nSavedFlags;
            poDS->GetRasterBand(1)->SetNoDataValue(trans_values->red);
            poDS->GetRasterBand(2)->SetNoDataValue(trans_values->green);
            poDS->GetRasterBand(3)->SetNoDataValue(trans_values->blue);
        }
    }

    poDS->CollectMetadata();

    if (poDS->nBands > 1)
        poDS->VOXADataset::SetMetadataItem("INTERLEAVE", "PIXEL",
                                           "IMAGE_STRUCTURE");

    poDS->SetDescription(poOpenInfo->pszFilename);
    poDS->TryLoadXML(poOpenInfo->GetSiblingFiles());
    poDS->oOvManager.Initialize(poDS, poOpenInfo->pszFilename,
                                poOpenInfo->GetSiblingFiles());
    return poDS;
}
