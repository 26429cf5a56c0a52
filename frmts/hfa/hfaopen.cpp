/*
 * hfaopen.cpp: the file level of the HFA library: opening, creating,
 * flushing and closing files, their layers and spill files, the dependent
 * overview file, the band list and the flat functions over bands.
 */
#include "hfa_p.h"

#include "qox_error.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

namespace
{

const char *const pszSpillMagic = "ERDAS_IMG_EXTERNAL_RASTER";

/* Runs a flat function's body, turning an escaping exception into a
 * reported failure and the neutral value. */
template <class T, class F> T HFAGuard(T neutral, F &&body)
{
    try
    {
        return body();
    }
    catch (const std::bad_alloc &)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "Out of memory");
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_Generic, "%s", e.what());
    }
    return neutral;
}

HFABand *HFAGetBand(hfainfo *psInfo, int nBand)
{
    if (nBand < 1 || nBand > psInfo->nBandCount)
        return nullptr;
    return psInfo->papoBands[nBand - 1];
}

HFABand *HFAGetOverviewBand(hfainfo *psInfo, int nBand, int iOverview)
{
    HFABand *poBand = HFAGetBand(psInfo, nBand);
    if (poBand == nullptr)
        return nullptr;
    poBand->LoadOverviews();
    if (iOverview < 0 || iOverview >= static_cast<int>(poBand->apoOverviews.size()))
        return nullptr;
    return poBand->apoOverviews[iOverview];
}

void HFAFreeBands(hfainfo *psInfo)
{
    for (int i = 0; i < psInfo->nBandCount; ++i)
        delete psInfo->papoBands[i];
    VUQFree(psInfo->papoBands);
    psInfo->papoBands = nullptr;
    psInfo->nBandCount = 0;
}

bool HFAWriteU32(VUQLFILE *fp, uint32_t n)
{
    uint8_t ab[4];
    HFAPutU32(ab, n);
    return VUQFWriteL(ab, 4, 1, fp) == 1;
}

char HFABlockDataLetter(EPTType eType)
{
    switch (eType)
    {
        case EPT_u1:
            return '1';
        case EPT_u2:
            return '2';
        case EPT_u4:
            return '4';
        case EPT_u8:
            return 'c';
        case EPT_s8:
            return 'C';
        case EPT_u16:
            return 's';
        case EPT_s16:
            return 'S';
        case EPT_u32:
        case EPT_s32:
            return 'L';
        case EPT_f32:
            return 'f';
        case EPT_f64:
            return 'd';
        case EPT_c64:
            return 'm';
        case EPT_c128:
            return 'M';
    }
    return 'c';
}

bool HFAFileExists(const char *pszPath)
{
    VUQStatBufL sStat;
    return VUQStatL(pszPath, &sStat) == 0;
}

}  // namespace

void HFAFreeRecord(hfainfo *psInfo)
{
    if (psInfo == nullptr)
        return;
    delete psInfo->poRootEntry;
    delete psInfo->poDict;
    HFAFreeBands(psInfo);
    VUQFree(psInfo->pszDirectory);
    VUQFree(psInfo->pszLeafName);
    VUQFree(psInfo->pszSpillName);
    VUQFree(psInfo->pszDictText);
    HFAFreeMapInfo(psInfo->psMapInfoCache);
    HFAFreeDatum(psInfo->psDatumCache);
    HFAFreeProParameters(psInfo->psProParamsCache);
    delete psInfo;
}

/************************************************************************/
/*                         Data type information                        */
/************************************************************************/

int HFAGetDataTypeBits(EPTType eDataType)
{
    switch (eDataType)
    {
        case EPT_u1:
            return 1;
        case EPT_u2:
            return 2;
        case EPT_u4:
            return 4;
        case EPT_u8:
        case EPT_s8:
            return 8;
        case EPT_u16:
        case EPT_s16:
            return 16;
        case EPT_u32:
        case EPT_s32:
        case EPT_f32:
            return 32;
        case EPT_f64:
        case EPT_c64:
            return 64;
        case EPT_c128:
            return 128;
    }
    return 1;
}

const char *HFAGetDataTypeName(EPTType eDataType)
{
    static const char *const apszNames[] = {
        "u1",  "u2",  "u4",  "u8",  "s8",  "u16", "s16",
        "u32", "s32", "f32", "f64", "c64", "c128"};
    if (static_cast<unsigned>(eDataType) > EPT_MAX)
        return "unknown";
    return apszNames[eDataType];
}

/************************************************************************/
/*                                Opening                               */
/************************************************************************/

namespace
{

/* The dictionary text at nOffset: up to a zero byte, the end of the file,
 * or the first ",." pair, which stays part of the text. */
std::string HFAReadDictionaryText(VUQLFILE *fp, uint32_t nOffset)
{
    std::string osText;
    if (VUQFSeekL(fp, nOffset, SEEK_SET) != 0)
        return osText;
    char achBuf[4096];
    while (true)
    {
        const size_t nRead = VUQFReadL(achBuf, 1, sizeof(achBuf), fp);
        for (size_t i = 0; i < nRead; ++i)
        {
            if (achBuf[i] == '\0')
                return osText;
            osText += achBuf[i];
            const size_t n = osText.size();
            if (n >= 2 && osText[n - 2] == ',' && osText[n - 1] == '.')
                return osText;
        }
        if (nRead < sizeof(achBuf))
            return osText;
    }
}

hfainfo *HFAOpenImpl(const char *pszFilename, const char *pszAccess)
{
    const bool bReadOnly = EQUAL(pszAccess, "r") || EQUAL(pszAccess, "rb");
    VUQLFILE *fp = VUQFOpenL(pszFilename, bReadOnly ? "rb" : "r+b");
    if (fp == nullptr)
    {
        QOXError(QE_Failure, QOXE_CannotOpen, "File open of %s failed.",
                 pszFilename);
        return nullptr;
    }

    char szHeader[16];
    if (VUQFReadL(szHeader, 16, 1, fp) < 1)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Attempt to read 16 byte header failed for\n%s.",
                 pszFilename);
        VUQFCloseL(fp);
        return nullptr;
    }
    if (!EQUALN(szHeader, "EHFA_HEADER_TAG", 15))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "File %s is not an Imagine HFA file ... header wrong.",
                 pszFilename);
        VUQFCloseL(fp);
        return nullptr;
    }

    hfainfo *psInfo = new hfainfo();
    psInfo->fpFile = fp;
    psInfo->eAccessMode = bReadOnly ? 0 : 1;
    psInfo->pszLeafName = QOXStrdup(QOXGetFilename(pszFilename));
    psInfo->pszDirectory = QOXStrdup(QOXGetPath(pszFilename));

    auto FailSilently = [&]()
    {
        VUQFCloseL(fp);
        psInfo->fpFile = nullptr;
        HFAFreeRecord(psInfo);
        return nullptr;
    };

    uint8_t abyHeaderPtr[4];
    uint8_t abyRecord[18];
    if (VUQFReadL(abyHeaderPtr, 4, 1, fp) != 1 ||
        VUQFSeekL(fp, HFAGetU32(abyHeaderPtr), SEEK_SET) != 0 ||
        VUQFReadL(abyRecord, 18, 1, fp) != 1)
        return FailSilently();
    psInfo->nFormatVersion = static_cast<int32_t>(HFAGetU32(abyRecord));
    psInfo->nRootOffset = HFAGetU32(abyRecord + 8);
    psInfo->nEntryHeaderSize = static_cast<int16_t>(HFAGetU16(abyRecord + 12));
    psInfo->nDictOffset = HFAGetU32(abyRecord + 14);

    if (VUQFSeekL(fp, 0, SEEK_END) != 0)
        return FailSilently();
    const vuq_l_offset nEnd = VUQFTellL(fp);
    psInfo->nFileEnd =
        nEnd > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(nEnd);

    psInfo->poRootEntry =
        HFAEntry::ReadNode(psInfo, psInfo->nRootOffset, nullptr, nullptr);
    if (psInfo->poRootEntry == nullptr)
        return FailSilently();

    const std::string osDict = HFAReadDictionaryText(fp, psInfo->nDictOffset);
    psInfo->pszDictText = QOXStrdup(osDict.c_str());
    psInfo->poDict = new HFADictionary(psInfo->pszDictText);

    HFACollectBands(psInfo);
    return psInfo;
}

}  // namespace

HFAHandle HFAOpen(const char *pszFilename, const char *pszAccess)
{
    VALIDATE_POINTER1(pszFilename, "HFAOpen", nullptr);
    VALIDATE_POINTER1(pszAccess, "HFAOpen", nullptr);
    return HFAGuard<hfainfo *>(
        nullptr, [&]() { return HFAOpenImpl(pszFilename, pszAccess); });
}

QOXErr HFACollectBands(HFAHandle psInfo)
{
    HFAFreeBands(psInfo);
    if (psInfo->poRootEntry == nullptr)
        return QE_Failure;

    for (HFAEntry *poNode = psInfo->poRootEntry->GetChild(); poNode != nullptr;
         poNode = poNode->GetNext())
    {
        if (!EQUAL(poNode->GetType(), "Eimg_Layer"))
            continue;
        const int nWidth = poNode->GetIntField("width");
        const int nHeight = poNode->GetIntField("height");
        if (nWidth <= 0 || nHeight <= 0)
            continue;

        if (psInfo->nBandCount == 0)
        {
            psInfo->nRasterWidth = nWidth;
            psInfo->nRasterHeight = nHeight;
        }
        else if (nWidth != psInfo->nRasterWidth ||
                 nHeight != psInfo->nRasterHeight)
        {
            return QE_Failure;
        }

        HFABand *poBand = new HFABand(psInfo, poNode);
        if (poBand->nWidth == 0)
        {
            delete poBand;
            return QE_Failure;
        }
        psInfo->papoBands = static_cast<HFABand **>(QOXRealloc(
            psInfo->papoBands, sizeof(HFABand *) * (psInfo->nBandCount + 1)));
        psInfo->papoBands[psInfo->nBandCount++] = poBand;
    }
    return QE_None;
}

/************************************************************************/
/*                           Flushing, closing                          */
/************************************************************************/

namespace
{

QOXErr HFAFlushImpl(hfainfo *psInfo)
{
    if (!psInfo->bEntriesDirty &&
        (psInfo->poDict == nullptr || !psInfo->poDict->bTextDirty))
        return QE_None;

    if (psInfo->bEntriesDirty && psInfo->poRootEntry != nullptr)
    {
        const QOXErr eErr = psInfo->poRootEntry->WriteToFile();
        if (eErr != QE_None)
            return eErr;
        psInfo->bEntriesDirty = false;
    }

    bool bOK = true;
    uint32_t nNewDictOffset = psInfo->nDictOffset;
    if (psInfo->poDict != nullptr && psInfo->poDict->bTextDirty)
    {
        const QOXString &osText = psInfo->poDict->osText;
        nNewDictOffset = HFAReserveSpace(
            psInfo, static_cast<uint32_t>(osText.size() + 1));
        bOK &= VUQFSeekL(psInfo->fpFile, nNewDictOffset, SEEK_SET) == 0;
        bOK &= VUQFWriteL(osText.c_str(), osText.size() + 1, 1,
                          psInfo->fpFile) == 1;
        psInfo->poDict->bTextDirty = false;
    }

    const uint32_t nRootPos =
        psInfo->poRootEntry ? psInfo->poRootEntry->GetFilePos() : 0;
    if (nRootPos != psInfo->nRootOffset ||
        nNewDictOffset != psInfo->nDictOffset)
    {
        uint8_t abyHeaderPtr[4] = {};
        bOK &= VUQFSeekL(psInfo->fpFile, 16, SEEK_SET) == 0;
        bOK &= VUQFReadL(abyHeaderPtr, 4, 1, psInfo->fpFile) == 1;
        const uint32_t nHeaderPos = HFAGetU32(abyHeaderPtr);
        bOK &= VUQFSeekL(psInfo->fpFile, nHeaderPos + 8, SEEK_SET) == 0;
        bOK &= HFAWriteU32(psInfo->fpFile, nRootPos);
        bOK &= VUQFSeekL(psInfo->fpFile, nHeaderPos + 14, SEEK_SET) == 0;
        bOK &= HFAWriteU32(psInfo->fpFile, nNewDictOffset);
        psInfo->nRootOffset = nRootPos;
        psInfo->nDictOffset = nNewDictOffset;
    }
    return bOK ? QE_None : QE_Failure;
}

int HFACloseImpl(hfainfo *psInfo)
{
    if (psInfo->eAccessMode == 1 &&
        (psInfo->bEntriesDirty ||
         (psInfo->poDict != nullptr && psInfo->poDict->bTextDirty)))
        HFAFlushImpl(psInfo);

    int nRet = 0;
    if (psInfo->psDependentFile != nullptr)
    {
        if (HFACloseImpl(psInfo->psDependentFile) != 0)
            nRet = -1;
        psInfo->psDependentFile = nullptr;
    }

    /* The bands hold nodes of the tree and may hold a spill file. */
    HFAFreeBands(psInfo);
    delete psInfo->poRootEntry;
    psInfo->poRootEntry = nullptr;
    if (psInfo->fpFile != nullptr && VUQFCloseL(psInfo->fpFile) != 0)
        nRet = -1;
    psInfo->fpFile = nullptr;
    HFAFreeRecord(psInfo);
    return nRet;
}

}  // namespace

QOXErr HFAFlush(HFAHandle hHFA)
{
    VALIDATE_POINTER1(hHFA, "HFAFlush", QE_Failure);
    return HFAGuard<QOXErr>(QE_Failure, [&]() { return HFAFlushImpl(hHFA); });
}

int HFAClose(HFAHandle hHFA)
{
    VALIDATE_POINTER1(hHFA, "HFAClose", -1);
    return HFAGuard<int>(-1, [&]() { return HFACloseImpl(hHFA); });
}

/************************************************************************/
/*                               Creation                               */
/************************************************************************/

namespace
{

hfainfo *HFACreateLLImpl(const char *pszFilename)
{
    VUQLFILE *fp = VUQFOpenL(pszFilename, "w+b");
    if (fp == nullptr)
    {
        QOXError(QE_Failure, QOXE_CannotOpen, "Creation of file %s failed.",
                 pszFilename);
        return nullptr;
    }

    hfainfo *psInfo = new hfainfo();
    psInfo->fpFile = fp;
    psInfo->eAccessMode = 1;
    psInfo->pszLeafName = QOXStrdup(QOXGetFilename(pszFilename));
    psInfo->pszDirectory = QOXStrdup(QOXGetPath(pszFilename));
    psInfo->nFormatVersion = 1;
    psInfo->nRootOffset = 0;
    psInfo->nEntryHeaderSize = 128;
    psInfo->nDictOffset = 38;

    uint8_t abyHeader[38] = {};
    memcpy(abyHeader, "EHFA_HEADER_TAG", 16);
    HFAPutU32(abyHeader + 16, 20);
    HFAPutU32(abyHeader + 20, 1);
    HFAPutU32(abyHeader + 24, 0);
    HFAPutU32(abyHeader + 28, 0);
    HFAPutU16(abyHeader + 32, 128);
    HFAPutU32(abyHeader + 34, 38);
    bool bOK = VUQFWriteL(abyHeader, sizeof(abyHeader), 1, fp) == 1;

    const std::string osDict = HFAGetNewFileDictionary();
    bOK &= VUQFWriteL(osDict.c_str(), osDict.size() + 1, 1, fp) == 1;
    psInfo->pszDictText = QOXStrdup(osDict.c_str());
    psInfo->poDict = new HFADictionary(psInfo->pszDictText);
    psInfo->nFileEnd = static_cast<uint32_t>(VUQFTellL(fp));

    psInfo->poRootEntry =
        HFAEntry::CreateNode(psInfo, "root", "root", nullptr);

    const char *pszExt = QOXGetExtension(pszFilename);
    if (!EQUAL(pszExt, "rrd") && !EQUAL(pszExt, "aux"))
    {
        const QOXString osPath = QOXGetPath(pszFilename);
        const QOXString osBase = QOXGetBasename(pszFilename);
        for (const char *pszCompanionExt : {"rrd", "ige"})
        {
            const QOXString osCompanion = QOXFormCIFilename(
                osPath.c_str(), osBase.c_str(), pszCompanionExt);
            if (HFAFileExists(osCompanion.c_str()))
                VUQUnlink(osCompanion.c_str());
        }
    }

    if (!bOK)
    {
        HFACloseImpl(psInfo);
        return nullptr;
    }
    return psInfo;
}

}  // namespace

HFAHandle HFACreateLL(const char *pszFilename)
{
    VALIDATE_POINTER1(pszFilename, "HFACreateLL", nullptr);
    return HFAGuard<hfainfo *>(nullptr,
                               [&]() { return HFACreateLLImpl(pszFilename); });
}

bool HFACreateSpillStack(HFAHandle psInfo, int nXSize, int nYSize,
                         int nLayers, int nBlockSize, EPTType eDataType,
                         uint64_t *pnValidFlagsOffset,
                         uint64_t *pnDataOffset)
{
    if (nBlockSize <= 0)
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 "HFACreateSpillStack: nBlockXSize < 0");
        return false;
    }

    if (psInfo->pszSpillName == nullptr)
    {
        const char *pszExt = QOXGetExtension(psInfo->pszLeafName);
        const char *pszSpillExt = EQUAL(pszExt, "rrd")   ? "rde"
                                  : EQUAL(pszExt, "aux") ? "axe"
                                                         : "ige";
        psInfo->pszSpillName = QOXStrdup(
            QOXResetExtension(psInfo->pszLeafName, pszSpillExt));
    }

    const QOXString osFullPath =
        QOXFormFilename(psInfo->pszDirectory, psInfo->pszSpillName, nullptr);
    VUQLFILE *fpVSIL = VUQFOpenL(osFullPath.c_str(), "r+b");
    if (fpVSIL == nullptr)
    {
        fpVSIL = VUQFOpenL(osFullPath.c_str(), "w+");
        if (fpVSIL == nullptr)
        {
            QOXError(QE_Failure, QOXE_CannotOpen,
                     "Failed to create spill file %s.\n%s",
                     psInfo->pszSpillName, VUQStrerror(errno));
            return false;
        }
        VUQFWriteL(pszSpillMagic, strlen(pszSpillMagic) + 1, 1, fpVSIL);
    }

    const int nBlocksPerRow = (nXSize + nBlockSize - 1) / nBlockSize;
    const int nBlocksPerColumn = (nYSize + nBlockSize - 1) / nBlockSize;
    const uint64_t nBytesPerBlock =
        (static_cast<uint64_t>(nBlockSize) * nBlockSize *
             HFAGetDataTypeBits(eDataType) +
         7) /
        8;
    const int nBytesPerRow = (nBlocksPerRow + 7) / 8;
    const int nBlockMapSize = nBytesPerRow * nBlocksPerColumn;

    bool bOK = VUQFSeekL(fpVSIL, 0, SEEK_END) == 0;

    uint8_t abyStackHeader[23];
    abyStackHeader[0] = 1;
    HFAPutU32(abyStackHeader + 1, static_cast<uint32_t>(nLayers));
    HFAPutU32(abyStackHeader + 5, static_cast<uint32_t>(nXSize));
    HFAPutU32(abyStackHeader + 9, static_cast<uint32_t>(nYSize));
    HFAPutU32(abyStackHeader + 13, static_cast<uint32_t>(nBlockSize));
    HFAPutU32(abyStackHeader + 17, static_cast<uint32_t>(nBlockSize));
    abyStackHeader[21] = 3;
    abyStackHeader[22] = 0;
    bOK &= VUQFWriteL(abyStackHeader, sizeof(abyStackHeader), 1, fpVSIL) == 1;

    *pnValidFlagsOffset = VUQFTellL(fpVSIL);

    uint8_t *pabyBlockMap =
        static_cast<uint8_t *>(VUQ_MALLOC_VERBOSE(std::max(1, nBlockMapSize)));
    if (pabyBlockMap == nullptr)
    {
        VUQFCloseL(fpVSIL);
        return false;
    }
    memset(pabyBlockMap, 0xff, nBlockMapSize);
    const int nRemainder = nBlocksPerRow % 8;
    if (nRemainder != 0)
    {
        for (int iRow = 0; iRow < nBlocksPerColumn; ++iRow)
            pabyBlockMap[iRow * nBytesPerRow + nBytesPerRow - 1] =
                static_cast<uint8_t>((1 << nRemainder) - 1);
    }

    for (int iLayer = 0; iLayer < nLayers; ++iLayer)
    {
        uint8_t abyMapHeader[20];
        HFAPutU32(abyMapHeader, 1);
        HFAPutU32(abyMapHeader + 4, 0);
        HFAPutU32(abyMapHeader + 8, static_cast<uint32_t>(nBlocksPerColumn));
        HFAPutU32(abyMapHeader + 12, static_cast<uint32_t>(nBlocksPerRow));
        HFAPutU32(abyMapHeader + 16, 0x30000);
        QOXDebug("HFACreate", "Block map size %d, bytes per row %d, "
                              "remainder %d.",
                 nBlockMapSize, nBytesPerRow, nRemainder);
        bOK &= VUQFWriteL(abyMapHeader, 20, 1, fpVSIL) == 1;
        if (nBlockMapSize > 0)
            bOK &= VUQFWriteL(pabyBlockMap, nBlockMapSize, 1, fpVSIL) == 1;
    }
    VUQFree(pabyBlockMap);

    *pnDataOffset = VUQFTellL(fpVSIL);
    const uint64_t nFullSize =
        *pnDataOffset + nBytesPerBlock * static_cast<uint64_t>(nBlocksPerRow) *
                            nBlocksPerColumn * nLayers;
    bOK &= VUQFTruncateL(fpVSIL, nFullSize) == 0;
    if (!bOK)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Failed to extend %s to full size (%lld bytes), likely out "
                 "of disk space.\n%s",
                 psInfo->pszSpillName, static_cast<long long>(nFullSize),
                 VUQStrerror(errno));
        VUQFCloseL(fpVSIL);
        return false;
    }
    return VUQFCloseL(fpVSIL) == 0;
}

bool HFACreateLayer(HFAHandle psInfo, HFAEntry *poParent,
                    const char *pszLayerName, bool bOverview, int nBlockSize,
                    bool bCreateCompressed, bool bCreateLargeRaster,
                    bool bDependentLayer, int nXSize, int nYSize,
                    EPTType eDataType, char ** /* papszOptions */,
                    uint64_t nStackValidFlagsOffset,
                    uint64_t nStackDataOffset, int nStackCount,
                    int nStackIndex)
{
    VALIDATE_POINTER1(psInfo, "HFACreateLayer", false);
    VALIDATE_POINTER1(poParent, "HFACreateLayer", false);
    VALIDATE_POINTER1(pszLayerName, "HFACreateLayer", false);
    return HFAGuard<bool>(false, [&]() -> bool {
        if (nBlockSize <= 0)
        {
            QOXError(QE_Failure, QOXE_BadArgument,
                     "HFACreateLayer: nBlockXSize < 0");
            return false;
        }

        const int nBlocksPerRow = (nXSize + nBlockSize - 1) / nBlockSize;
        const int nBlocksPerColumn = (nYSize + nBlockSize - 1) / nBlockSize;
        if (nBlocksPerColumn > 0 && nBlocksPerRow > INT_MAX / nBlocksPerColumn)
            return false;
        const int nBlocks = nBlocksPerRow * nBlocksPerColumn;
        const uint32_t nBytesPerBlock = static_cast<uint32_t>(
            (static_cast<uint64_t>(nBlockSize) * nBlockSize *
                 HFAGetDataTypeBits(eDataType) +
             7) /
            8);

        HFAEntry *poEimg_Layer = HFAEntry::CreateNode(
            psInfo, pszLayerName,
            bOverview ? "Eimg_Layer_SubSample" : "Eimg_Layer", poParent);
        poEimg_Layer->SetIntField("width", nXSize);
        poEimg_Layer->SetIntField("height", nYSize);
        poEimg_Layer->SetStringField("layerType", "athematic");
        poEimg_Layer->SetIntField("pixelType", eDataType);
        poEimg_Layer->SetIntField("blockWidth", nBlockSize);
        poEimg_Layer->SetIntField("blockHeight", nBlockSize);

        if (bCreateLargeRaster)
        {
            HFAEntry *poEdms_State = HFAEntry::CreateNode(
                psInfo, "ExternalRasterDMS", "ImgExternalRaster",
                poEimg_Layer);
            poEdms_State->EnsureDataSize(
                static_cast<int>(strlen(psInfo->pszSpillName)) + 33);
            poEdms_State->SetStringField("fileName.string",
                                         psInfo->pszSpillName);
            poEdms_State->SetIntField(
                "layerStackValidFlagsOffset[0]",
                static_cast<int>(nStackValidFlagsOffset & 0xffffffffU));
            poEdms_State->SetIntField(
                "layerStackValidFlagsOffset[1]",
                static_cast<int>(nStackValidFlagsOffset >> 32));
            poEdms_State->SetIntField(
                "layerStackDataOffset[0]",
                static_cast<int>(nStackDataOffset & 0xffffffffU));
            poEdms_State->SetIntField(
                "layerStackDataOffset[1]",
                static_cast<int>(nStackDataOffset >> 32));
            poEdms_State->SetIntField("layerStackCount", nStackCount);
            poEdms_State->SetIntField("layerStackIndex", nStackIndex);
        }
        else if (bDependentLayer)
        {
            HFAEntry *poDepLayerName =
                HFAEntry::CreateNode(psInfo, "DependentLayerName",
                                     "Eimg_DependentLayerName", poEimg_Layer);
            poDepLayerName->EnsureDataSize(
                static_cast<int>(strlen(pszLayerName)) + 10);
            poDepLayerName->SetStringField("ImageLayerName.string",
                                           pszLayerName);
        }
        else
        {
            HFAEntry *poEdms_State = HFAEntry::CreateNode(
                psInfo, "RasterDMS", "Edms_State", poEimg_Layer);
            if (static_cast<int64_t>(nBlocks) * 14 + 38 > INT_MAX)
                return false;
            const int nDmsSize = 14 * nBlocks + 38;
            uint8_t *pabyData = poEdms_State->EnsureDataSize(nDmsSize);
            if (pabyData == nullptr)
                return false;

            poEdms_State->SetIntField("numvirtualblocks", nBlocks);
            poEdms_State->SetIntField("numobjectsperblock",
                                      nBlockSize * nBlockSize);
            poEdms_State->SetIntField("nextobjectnum",
                                      nBlockSize * nBlockSize * nBlocks);
            poEdms_State->SetStringField("compressionType",
                                         bCreateCompressed
                                             ? "RLC compression"
                                             : "no compression");

            poEdms_State->AssignFilePositions();
            /* Written straight into the data: storing through the field
             * paths would size the instance once per block. */
            pabyData = poEdms_State->GetData();
            HFAPutU32(pabyData + 14, static_cast<uint32_t>(nBlocks));
            HFAPutU32(pabyData + 18, poEdms_State->GetDataPos() + 22);
            for (int iBlock = 0; iBlock < nBlocks; ++iBlock)
            {
                uint8_t *pabyRec = pabyData + 22 + 14 * iBlock;
                HFAPutU16(pabyRec, 0);
                if (bCreateCompressed)
                {
                    HFAPutU32(pabyRec + 2, 0);
                    HFAPutU32(pabyRec + 6, 0);
                }
                else
                {
                    HFAPutU32(pabyRec + 2, psInfo->nFileEnd);
                    HFAPutU32(pabyRec + 6, nBytesPerBlock);
                    psInfo->nFileEnd += nBytesPerBlock;
                }
                HFAPutU16(pabyRec + 10, 0);
                HFAPutU16(pabyRec + 12, bCreateCompressed ? 1 : 0);
            }
            poEdms_State->MarkDirty();
        }

        HFAEntry *poEhfa_Layer = HFAEntry::CreateNode(
            psInfo, "Ehfa_Layer", "Ehfa_Layer", poEimg_Layer);
        poEhfa_Layer->EnsureDataSize(0);
        poEhfa_Layer->AssignFilePositions();

        char szLDict[128];
        QOXsnprintf(szLDict, sizeof(szLDict), "{%d:%cdata,}RasterDMS,.",
                    nBlockSize * nBlockSize, HFABlockDataLetter(eDataType));
        const uint32_t nLDict =
            HFAReserveSpace(psInfo, static_cast<uint32_t>(strlen(szLDict) + 1));
        poEhfa_Layer->SetStringField("type", "raster");
        poEhfa_Layer->SetIntField("dictionaryPtr", static_cast<int>(nLDict));

        return VUQFSeekL(psInfo->fpFile, nLDict, SEEK_SET) == 0 &&
               VUQFWriteL(szLDict, strlen(szLDict) + 1, 1, psInfo->fpFile) ==
                   1;
    });
}

namespace
{

hfainfo *HFACreateImpl(const char *pszFilename, int nXSize, int nYSize,
                       int nBands, EPTType eDataType, char **papszOptions)
{
    int nBlockSize = 64;
    if (const char *pszValue = QSLFetchNameValue(papszOptions, "BLOCKSIZE"))
    {
        nBlockSize = atoi(pszValue);
        if (nBlockSize == 0)
            nBlockSize = 64;
        else if ((nBlockSize < 32 || nBlockSize > 2048) &&
                 !QOXTestBool(QOXGetConfigOption("FORCE_BLOCKSIZE", "NO")))
        {
            nBlockSize = 64;
            QOXError(QE_Warning, QOXE_Generic, "Forcing BLOCKSIZE to %d",
                     nBlockSize);
        }
        if (nBlockSize < 0)
            nBlockSize = 64;
    }
    bool bCreateLargeRaster = QOXFetchBool(papszOptions, "USE_SPILL", false);
    bool bCreateCompressed = QOXFetchBool(papszOptions, "COMPRESS", false) ||
                             QOXFetchBool(papszOptions, "COMPRESSED", false);
    const bool bCreateAux = QOXFetchBool(papszOptions, "AUX", false);
    const char *pszDependentFile =
        QSLFetchNameValue(papszOptions, "DEPENDENT_FILE");

    if (nXSize <= 0 || nYSize <= 0 || nBands < 0)
        return nullptr;
    const int nBlocksPerRow = (nXSize + nBlockSize - 1) / nBlockSize;
    const int nBlocksPerColumn = (nYSize + nBlockSize - 1) / nBlockSize;
    if (nBlocksPerRow > INT_MAX / nBlocksPerColumn)
    {
        QOXError(QE_Failure, QOXE_Unsupported, "Too many blocks");
        return nullptr;
    }
    const int nBlocks = nBlocksPerRow * nBlocksPerColumn;
    const uint64_t nBits = static_cast<uint64_t>(nBlockSize) * nBlockSize *
                               HFAGetDataTypeBits(eDataType) +
                           7;
    if (nBits >= (static_cast<uint64_t>(1) << 34))
    {
        QOXError(QE_Failure, QOXE_Unsupported, "Too large block");
        return nullptr;
    }
    const int nBytesPerBlock = static_cast<int>(nBits / 8);

    hfainfo *psInfo = HFACreateLLImpl(pszFilename);
    if (psInfo == nullptr)
        return nullptr;

    if (pszDependentFile != nullptr)
    {
        HFAEntry *poDF = HFAEntry::CreateNode(
            psInfo, "DependentFile", "Eimg_DependentFile", psInfo->poRootEntry);
        poDF->EnsureDataSize(static_cast<int>(strlen(pszDependentFile)) + 50);
        poDF->AssignFilePositions();
        poDF->SetStringField("dependent.string", pszDependentFile);
    }

    QOXDebug("HFACreate",
             "Blocks per row %d, blocks per column %d, total number of "
             "blocks %d, bytes per block %d.",
             nBlocksPerRow, nBlocksPerColumn, nBlocks, nBytesPerBlock);

    if (!bCreateAux)
    {
        const double dfApproxSize = static_cast<double>(nBytesPerBlock) *
                                        static_cast<double>(nBlocks) *
                                        static_cast<double>(nBands) +
                                    10000000.0;
        if (dfApproxSize > 2147483648.0)
            bCreateLargeRaster = true;

        HFAEntry *poImgFormat = HFAEntry::CreateNode(
            psInfo, "IMGFormatInfo", "ImgFormatInfo831", psInfo->poRootEntry);
        poImgFormat->EnsureDataSize(0);
        if (bCreateLargeRaster)
        {
            poImgFormat->SetIntField("spaceUsedForRasterData", 0);
            bCreateCompressed = false;
        }
        else
        {
            poImgFormat->SetIntField(
                "spaceUsedForRasterData",
                static_cast<int>(static_cast<int64_t>(nBytesPerBlock) *
                                 nBlocks * nBands));
        }
    }

    uint64_t nValidFlagsOffset = 0;
    uint64_t nDataOffset = 0;
    if (bCreateLargeRaster &&
        !HFACreateSpillStack(psInfo, nXSize, nYSize, nBands, nBlockSize,
                             eDataType, &nValidFlagsOffset, &nDataOffset))
    {
        HFACloseImpl(psInfo);
        return nullptr;
    }

    for (int iBand = 0; iBand < nBands; ++iBand)
    {
        char szName[128];
        QOXsnprintf(szName, sizeof(szName), "Layer_%d", iBand + 1);
        if (!HFACreateLayer(psInfo, psInfo->poRootEntry, szName, false,
                            nBlockSize, bCreateCompressed, bCreateLargeRaster,
                            bCreateAux, nXSize, nYSize, eDataType,
                            papszOptions, nValidFlagsOffset, nDataOffset,
                            nBands, iBand))
        {
            HFACloseImpl(psInfo);
            return nullptr;
        }
    }

    HFACollectBands(psInfo);
    return psInfo;
}

}  // namespace

HFAHandle HFACreate(const char *pszFilename, int nXSize, int nYSize,
                    int nBands, EPTType eDataType, char **papszOptions)
{
    VALIDATE_POINTER1(pszFilename, "HFACreate", nullptr);
    return HFAGuard<hfainfo *>(nullptr,
                               [&]() {
                                   return HFACreateImpl(pszFilename, nXSize,
                                                        nYSize, nBands,
                                                        eDataType,
                                                        papszOptions);
                               });
}

/************************************************************************/
/*                      Dependent and spill files                       */
/************************************************************************/

HFAHandle HFAOpenDependentFile(HFAHandle psBase, const char *pszFilename)
{
    if (EQUAL(pszFilename, psBase->pszLeafName))
        return psBase;
    if (psBase->psDependentFile != nullptr)
    {
        if (EQUAL(pszFilename, psBase->psDependentFile->pszLeafName))
            return psBase->psDependentFile;
        return nullptr;
    }

    const QOXString osDependent =
        QOXFormFilename(psBase->pszDirectory, pszFilename, nullptr);
    const char *pszMode = psBase->eAccessMode == 1 ? "r+b" : "rb";
    VUQLFILE *fp = VUQFOpenL(osDependent.c_str(), pszMode);
    if (fp == nullptr)
        return nullptr;
    VUQFCloseL(fp);
    psBase->psDependentFile = HFAOpenImpl(osDependent.c_str(), pszMode);
    return psBase->psDependentFile;
}

HFAHandle HFACreateDependentFile(HFAHandle psBase)
{
    if (psBase->psDependentFile != nullptr)
        return psBase->psDependentFile;

    const QOXString osBasename = QOXGetBasename(psBase->pszLeafName);
    const QOXString osDependentFile =
        QOXFormFilename(psBase->pszDirectory, osBasename.c_str(), "rrd");

    if (HFAFileExists(osDependentFile.c_str()))
    {
        psBase->psDependentFile = HFAOpenImpl(osDependentFile.c_str(), "r+b");
        return psBase->psDependentFile;
    }

    psBase->psDependentFile = HFACreateLLImpl(osDependentFile.c_str());
    if (psBase->psDependentFile == nullptr)
        return nullptr;

    QOXString osDependent;
    HFAEntry *poDF = psBase->poRootEntry->GetNamedChild("DependentFile");
    const char *pszDependent =
        poDF != nullptr ? poDF->GetStringField("dependent.string") : nullptr;
    osDependent = pszDependent != nullptr ? pszDependent : psBase->pszLeafName;

    hfainfo *psDep = psBase->psDependentFile;
    HFAEntry *poEntry = HFAEntry::CreateNode(
        psDep, "DependentFile", "Eimg_DependentFile", psDep->poRootEntry);
    poEntry->EnsureDataSize(static_cast<int>(osDependent.size()) + 50);
    poEntry->AssignFilePositions();
    poEntry->SetStringField("dependent.string", osDependent.c_str());
    return psDep;
}

const char *HFAGetIGEFilename(HFAHandle hHFA)
{
    VALIDATE_POINTER1(hHFA, "HFAGetIGEFilename", nullptr);
    return HFAGuard<const char *>(nullptr, [&]() -> const char * {
        if (hHFA->pszSpillName == nullptr)
        {
            if (hHFA->poRootEntry == nullptr)
                return nullptr;
            std::vector<HFAEntry *> apoDMSList =
                hHFA->poRootEntry->FindDescendants(nullptr,
                                                   "ImgExternalRaster");
            if (apoDMSList.empty())
                return nullptr;
            const char *pszRawFilename =
                apoDMSList[0]->GetStringField("fileName.string");
            if (pszRawFilename == nullptr)
                return nullptr;
            const QOXString osRaw = pszRawFilename;

            const QOXString osFull =
                QOXFormFilename(hHFA->pszDirectory, osRaw.c_str(), nullptr);
            if (HFAFileExists(osFull.c_str()))
            {
                hHFA->pszSpillName = QOXStrdup(osRaw.c_str());
            }
            else
            {
                const QOXString osExt = QOXGetExtension(osRaw.c_str());
                const QOXString osBase = QOXGetBasename(hHFA->pszLeafName);
                const QOXString osCandidate =
                    QOXFormFilename(nullptr, osBase.c_str(), osExt.c_str());
                const QOXString osFullCandidate = QOXFormFilename(
                    hHFA->pszDirectory, osCandidate.c_str(), nullptr);
                if (HFAFileExists(osFullCandidate.c_str()))
                    hHFA->pszSpillName = QOXStrdup(osCandidate.c_str());
                else
                    hHFA->pszSpillName = QOXStrdup(osRaw.c_str());
            }
        }
        return QOXFormFilename(hHFA->pszDirectory, hHFA->pszSpillName,
                               nullptr);
    });
}

QOXErr HFARetargetFileNames(HFAHandle hHFA, const char *pszNewBase,
                            const char *pszOldBase)
{
    const size_t nOldLen = strlen(pszOldBase);
    const int nGrowth = static_cast<int>(strlen(pszNewBase)) -
                        static_cast<int>(nOldLen);
    auto Retarget = [&](QOXString &osName)
    {
        if (strncmp(osName.c_str(), pszOldBase, nOldLen) == 0)
            osName = QOXString(pszNewBase) + osName.substr(nOldLen);
    };

    for (HFAEntry *poEntry :
         hHFA->poRootEntry->FindDescendants("RRDNamesList", nullptr))
    {
        QOXString osAlgorithm;
        if (const char *psz = poEntry->GetStringField("algorithm.string"))
            osAlgorithm = psz;
        std::vector<QOXString> aosNames;
        const int nCount = poEntry->GetFieldCount("nameList");
        for (int i = 0; i < nCount; ++i)
        {
            char szField[64];
            QOXsnprintf(szField, sizeof(szField), "nameList[%d].string", i);
            const char *psz = poEntry->GetStringField(szField);
            QOXString osName = psz ? psz : "";
            Retarget(osName);
            aosNames.push_back(osName);
        }
        if (nGrowth > 0)
        {
            QOXDebug("HFA", "Growing RRDNamesList to hold new names");
            poEntry->EnsureDataSize(static_cast<int>(poEntry->GetDataSize()) +
                                    static_cast<int>(aosNames.size()) *
                                        nGrowth);
        }
        uint8_t *pabyData = poEntry->GetData();
        if (pabyData != nullptr)
            memset(pabyData, 0, poEntry->GetDataSize());
        poEntry->SetStringField("algorithm.string", osAlgorithm.c_str());
        for (size_t i = 0; i < aosNames.size(); ++i)
        {
            char szField[64];
            QOXsnprintf(szField, sizeof(szField), "nameList[%d].string",
                        static_cast<int>(i));
            poEntry->SetStringField(szField, aosNames[i].c_str());
        }
    }

    for (HFAEntry *poEntry : hHFA->poRootEntry->FindDescendants(
             "ExternalRasterDMS", "ImgExternalRaster"))
    {
        const char *psz = poEntry->GetStringField("fileName.string");
        QOXString osName = psz ? psz : "";
        static const char *const apszInts[6] = {
            "layerStackValidFlagsOffset[0]", "layerStackValidFlagsOffset[1]",
            "layerStackDataOffset[0]",       "layerStackDataOffset[1]",
            "layerStackCount",               "layerStackIndex"};
        int anValues[6];
        for (int i = 0; i < 6; ++i)
            anValues[i] = poEntry->GetIntField(apszInts[i]);
        Retarget(osName);
        if (nGrowth > 0)
        {
            QOXDebug("HFA", "Growing ExternalRasterDMS to hold new names");
            poEntry->EnsureDataSize(static_cast<int>(poEntry->GetDataSize()) +
                                    nGrowth);
        }
        uint8_t *pabyData = poEntry->GetData();
        if (pabyData != nullptr)
            memset(pabyData, 0, poEntry->GetDataSize());
        poEntry->SetStringField("fileName.string", osName.c_str());
        for (int i = 0; i < 6; ++i)
            poEntry->SetIntField(apszInts[i], anValues[i]);
    }

    for (HFAEntry *poEntry : hHFA->poRootEntry->FindDescendants(
             "DependentFile", "Eimg_DependentFile"))
    {
        const char *psz = poEntry->GetStringField("dependent.string");
        QOXString osName = psz ? psz : "";
        if (nGrowth > 0)
        {
            QOXDebug("HFA", "Growing DependentFile to hold new names");
            poEntry->EnsureDataSize(static_cast<int>(poEntry->GetDataSize()) +
                                    nGrowth);
        }
        Retarget(osName);
        poEntry->SetStringField("dependent.string", osName.c_str());
    }
    return QE_None;
}

/************************************************************************/
/*                     Band and overview accessors                      */
/************************************************************************/

QOXErr HFAGetRasterInfo(HFAHandle hHFA, int *pnXSize, int *pnYSize,
                        int *pnBands)
{
    VALIDATE_POINTER1(hHFA, "HFAGetRasterInfo", QE_Failure);
    if (pnXSize != nullptr)
        *pnXSize = hHFA->nRasterWidth;
    if (pnYSize != nullptr)
        *pnYSize = hHFA->nRasterHeight;
    if (pnBands != nullptr)
        *pnBands = hHFA->nBandCount;
    return QE_None;
}

QOXErr HFAGetBandInfo(HFAHandle hHFA, int nBand, EPTType *peDataType,
                      int *pnBlockXSize, int *pnBlockYSize,
                      int *pnCompressionType)
{
    VALIDATE_POINTER1(hHFA, "HFAGetBandInfo", QE_Failure);
    return HFAGuard<QOXErr>(QE_Failure, [&]() {
        HFABand *poBand = HFAGetBand(hHFA, nBand);
        if (poBand == nullptr)
            return QE_Failure;
        if (peDataType != nullptr)
            *peDataType = poBand->eDataType;
        if (pnBlockXSize != nullptr)
            *pnBlockXSize = poBand->nBlockXSize;
        if (pnBlockYSize != nullptr)
            *pnBlockYSize = poBand->nBlockYSize;
        if (pnCompressionType != nullptr)
        {
            HFAEntry *poDMS = poBand->poNode->GetNamedChild("RasterDMS");
            *pnCompressionType =
                poDMS != nullptr ? poDMS->GetIntField("compressionType") : 0;
        }
        return QE_None;
    });
}

int HFAGetBandNoData(HFAHandle hHFA, int nBand, double *pdfNoData)
{
    VALIDATE_POINTER1(hHFA, "HFAGetBandNoData", FALSE);
    return HFAGuard<int>(FALSE, [&]() {
        HFABand *poBand = HFAGetBand(hHFA, nBand);
        if (poBand == nullptr)
            return FALSE;
        if (!poBand->bNoDataSet && poBand->GetOverviewCount() > 0)
        {
            HFABand *poOvr = poBand->apoOverviews[0];
            if (poOvr != nullptr && poOvr->bNoDataSet)
            {
                *pdfNoData = poOvr->dfNoData;
                return TRUE;
            }
        }
        if (poBand->bNoDataSet)
            *pdfNoData = poBand->dfNoData;
        return poBand->bNoDataSet ? TRUE : FALSE;
    });
}

QOXErr HFASetBandNoData(HFAHandle hHFA, int nBand, double dfValue)
{
    VALIDATE_POINTER1(hHFA, "HFASetBandNoData", QE_Failure);
    return HFAGuard<QOXErr>(QE_Failure, [&]() {
        HFABand *poBand = HFAGetBand(hHFA, nBand);
        return poBand ? poBand->SetNoDataValue(dfValue) : QE_Failure;
    });
}

QOXErr HFAGetDataRange(HFAHandle hHFA, int nBand, double *pdfMin,
                       double *pdfMax)
{
    VALIDATE_POINTER1(hHFA, "HFAGetDataRange", QE_Failure);
    return HFAGuard<QOXErr>(QE_Failure, [&]() {
        HFABand *poBand = HFAGetBand(hHFA, nBand);
        if (poBand == nullptr)
            return QE_Failure;
        HFAEntry *poStats = poBand->poNode->GetNamedChild("Statistics");
        if (poStats == nullptr)
            return QE_Failure;
        *pdfMin = poStats->GetDoubleField("minimum");
        *pdfMax = poStats->GetDoubleField("maximum");
        return *pdfMax > *pdfMin ? QE_None : QE_Failure;
    });
}

int HFAGetOverviewCount(HFAHandle hHFA, int nBand)
{
    VALIDATE_POINTER1(hHFA, "HFAGetOverviewCount", 0);
    return HFAGuard<int>(0, [&]() {
        HFABand *poBand = HFAGetBand(hHFA, nBand);
        return poBand ? poBand->GetOverviewCount() : 0;
    });
}

QOXErr HFAGetOverviewInfo(HFAHandle hHFA, int nBand, int iOverview,
                          int *pnXSize, int *pnYSize, int *pnBlockXSize,
                          int *pnBlockYSize, EPTType *peHFADataType)
{
    VALIDATE_POINTER1(hHFA, "HFAGetOverviewInfo", QE_Failure);
    return HFAGuard<QOXErr>(QE_Failure, [&]() {
        HFABand *poOvr = HFAGetOverviewBand(hHFA, nBand, iOverview);
        if (poOvr == nullptr)
            return QE_Failure;
        if (pnXSize != nullptr)
            *pnXSize = poOvr->nWidth;
        if (pnYSize != nullptr)
            *pnYSize = poOvr->nHeight;
        if (pnBlockXSize != nullptr)
            *pnBlockXSize = poOvr->nBlockXSize;
        if (pnBlockYSize != nullptr)
            *pnBlockYSize = poOvr->nBlockYSize;
        if (peHFADataType != nullptr)
            *peHFADataType = poOvr->eDataType;
        return QE_None;
    });
}

int HFACreateOverview(HFAHandle hHFA, int nBand, int nOverviewLevel,
                      const char *pszResampling)
{
    VALIDATE_POINTER1(hHFA, "HFACreateOverview", -1);
    return HFAGuard<int>(-1, [&]() {
        HFABand *poBand = HFAGetBand(hHFA, nBand);
        if (poBand == nullptr)
            return -1;
        poBand->LoadOverviews();
        return poBand->CreateOverview(nOverviewLevel, pszResampling);
    });
}

QOXErr HFAGetRasterBlock(HFAHandle hHFA, int nBand, int nXBlock, int nYBlock,
                         void *pData)
{
    return HFAGetRasterBlockEx(hHFA, nBand, nXBlock, nYBlock, pData, -1);
}

QOXErr HFAGetRasterBlockEx(HFAHandle hHFA, int nBand, int nXBlock,
                           int nYBlock, void *pData, int nDataSize)
{
    VALIDATE_POINTER1(hHFA, "HFAGetRasterBlockEx", QE_Failure);
    VALIDATE_POINTER1(pData, "HFAGetRasterBlockEx", QE_Failure);
    return HFAGuard<QOXErr>(QE_Failure, [&]() {
        HFABand *poBand = HFAGetBand(hHFA, nBand);
        return poBand ? poBand->GetRasterBlock(nXBlock, nYBlock, pData,
                                               nDataSize)
                      : QE_Failure;
    });
}

QOXErr HFASetRasterBlock(HFAHandle hHFA, int nBand, int nXBlock, int nYBlock,
                         void *pData)
{
    VALIDATE_POINTER1(hHFA, "HFASetRasterBlock", QE_Failure);
    VALIDATE_POINTER1(pData, "HFASetRasterBlock", QE_Failure);
    return HFAGuard<QOXErr>(QE_Failure, [&]() {
        HFABand *poBand = HFAGetBand(hHFA, nBand);
        return poBand ? poBand->SetRasterBlock(nXBlock, nYBlock, pData)
                      : QE_Failure;
    });
}

QOXErr HFAGetOverviewRasterBlock(HFAHandle hHFA, int nBand, int iOverview,
                                 int nXBlock, int nYBlock, void *pData)
{
    return HFAGetOverviewRasterBlockEx(hHFA, nBand, iOverview, nXBlock,
                                       nYBlock, pData, -1);
}

QOXErr HFAGetOverviewRasterBlockEx(HFAHandle hHFA, int nBand, int iOverview,
                                   int nXBlock, int nYBlock, void *pData,
                                   int nDataSize)
{
    VALIDATE_POINTER1(hHFA, "HFAGetOverviewRasterBlockEx", QE_Failure);
    VALIDATE_POINTER1(pData, "HFAGetOverviewRasterBlockEx", QE_Failure);
    return HFAGuard<QOXErr>(QE_Failure, [&]() {
        HFABand *poOvr = HFAGetOverviewBand(hHFA, nBand, iOverview);
        return poOvr ? poOvr->GetRasterBlock(nXBlock, nYBlock, pData,
                                             nDataSize)
                     : QE_Failure;
    });
}

QOXErr HFASetOverviewRasterBlock(HFAHandle hHFA, int nBand, int iOverview,
                                 int nXBlock, int nYBlock, void *pData)
{
    VALIDATE_POINTER1(hHFA, "HFASetOverviewRasterBlock", QE_Failure);
    VALIDATE_POINTER1(pData, "HFASetOverviewRasterBlock", QE_Failure);
    return HFAGuard<QOXErr>(QE_Failure, [&]() {
        HFABand *poOvr = HFAGetOverviewBand(hHFA, nBand, iOverview);
        return poOvr ? poOvr->SetRasterBlock(nXBlock, nYBlock, pData)
                     : QE_Failure;
    });
}

QOXErr HFAGetPCT(HFAHandle hHFA, int nBand, int *pnColors, double **ppadfRed,
                 double **ppadfGreen, double **ppadfBlue, double **ppadfAlpha,
                 double **ppadfBins)
{
    VALIDATE_POINTER1(hHFA, "HFAGetPCT", QE_Failure);
    VALIDATE_POINTER1(pnColors, "HFAGetPCT", QE_Failure);
    return HFAGuard<QOXErr>(QE_Failure, [&]() {
        HFABand *poBand = HFAGetBand(hHFA, nBand);
        if (poBand == nullptr)
            return QE_Failure;
        double *padfDummy = nullptr;
        return poBand->GetPCT(pnColors, ppadfRed ? ppadfRed : &padfDummy,
                              ppadfGreen ? ppadfGreen : &padfDummy,
                              ppadfBlue ? ppadfBlue : &padfDummy,
                              ppadfAlpha ? ppadfAlpha : &padfDummy,
                              ppadfBins ? ppadfBins : &padfDummy);
    });
}

QOXErr HFASetPCT(HFAHandle hHFA, int nBand, int nColors, double *padfRed,
                 double *padfGreen, double *padfBlue, double *padfAlpha)
{
    VALIDATE_POINTER1(hHFA, "HFASetPCT", QE_Failure);
    return HFAGuard<QOXErr>(QE_Failure, [&]() {
        HFABand *poBand = HFAGetBand(hHFA, nBand);
        if (poBand == nullptr)
            return QE_Failure;
        if (nColors > 0 && (padfRed == nullptr || padfGreen == nullptr ||
                            padfBlue == nullptr || padfAlpha == nullptr))
            return QE_Failure;
        return poBand->SetPCT(nColors, padfRed, padfGreen, padfBlue,
                              padfAlpha);
    });
}

const char *HFAGetBandDescription(HFAHandle hHFA, int nBand)
{
    HFABand *poBand = HFAGetBand(hHFA, nBand);
    return poBand ? poBand->GetBandName() : "";
}

/************************************************************************/
/*                                 Dumps                                */
/************************************************************************/

namespace
{

void HFADumpNode(HFAEntry *poEntry, int nIndent, bool bVerbose, FILE *fp)
{
    if (nIndent > 50)
        return;
    std::string osSpaces(static_cast<size_t>(nIndent) * 2, ' ');
    for (; poEntry != nullptr; poEntry = poEntry->GetNext())
    {
        HFADumpPrintf(fp, "%s%s(%s) @ %u + %u @ %u\n", osSpaces.c_str(),
                      poEntry->GetName(), poEntry->GetType(),
                      poEntry->GetFilePos(), poEntry->GetDataSize(),
                      poEntry->GetDataPos());
        if (bVerbose)
        {
            const std::string osPrefix = osSpaces + "+ ";
            poEntry->DumpFieldValues(fp, osPrefix.c_str());
            HFADumpPrintf(fp, "\n");
        }
        if (poEntry->GetChild() != nullptr)
            HFADumpNode(poEntry->GetChild(), nIndent + 1, bVerbose, fp);
    }
}

}  // namespace

void HFADumpTree(HFAHandle hHFA, FILE *fpOut)
{
    VALIDATE_POINTER0(hHFA, "HFADumpTree");
    VALIDATE_POINTER0(fpOut, "HFADumpTree");
    HFAGuard<int>(0, [&]() {
        HFADumpNode(hHFA->poRootEntry, 0, true, fpOut);
        return 0;
    });
}

void HFADumpDictionary(HFAHandle hHFA, FILE *fpOut)
{
    VALIDATE_POINTER0(hHFA, "HFADumpDictionary");
    VALIDATE_POINTER0(fpOut, "HFADumpDictionary");
    HFAGuard<int>(0, [&]() {
        fputs(hHFA->pszDictText ? hHFA->pszDictText : "", fpOut);
        fputs("\n", fpOut);
        if (hHFA->poDict != nullptr)
            hHFA->poDict->Dump(fpOut);
        return 0;
    });
}
