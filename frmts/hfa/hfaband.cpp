/*
 * hfaband.cpp: one layer of an HFA file: its block table (in the file or in
 * a spill file), reading and writing blocks with run-length coding, empty
 * blocks filled with the nodata value, overview layers, the colour table
 * and the nodata value.
 */
#include "hfa_p.h"

#include "qox_error.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>

namespace
{

const int BFLG_VALID = 0x01;
const int BFLG_COMPRESSED = 0x02;
const int nMaxColors = 65536;
const int nMaxRRDNames = 1000;

/* Bytes of one block as stored uncompressed. */
uint64_t HFABlockBytes(int nBlockXSize, int nBlockYSize, EPTType eType)
{
    return (static_cast<uint64_t>(nBlockXSize) * nBlockYSize *
                HFAGetDataTypeBits(eType) +
            7) /
           8;
}

/* Bytes a caller's block buffer must hold: empty blocks are filled at
 * least one byte per pixel. */
uint64_t HFABufferBytes(int nBlockXSize, int nBlockYSize, EPTType eType)
{
    const int nChunk = std::max(1, HFAGetDataTypeBits(eType) / 8);
    return static_cast<uint64_t>(nBlockXSize) * nBlockYSize * nChunk;
}

}  // namespace

HFABand::HFABand(hfainfo *psInfoIn, HFAEntry *poNodeIn)
    : psInfo(psInfoIn), poNode(poNodeIn)
{
    const int nType = poNode->GetIntField("pixelType");
    nBlockXSize = poNode->GetIntField("blockWidth");
    nBlockYSize = poNode->GetIntField("blockHeight");
    nWidth = poNode->GetIntField("width");
    nHeight = poNode->GetIntField("height");

    if (nWidth <= 0 || nHeight <= 0 || nBlockXSize <= 0 || nBlockYSize <= 0)
    {
        nWidth = 0;
        nHeight = 0;
        QOXError(QE_Failure, QOXE_Generic,
                 "HFABand::HFABand : (nWidth <= 0 || nHeight <= 0 || "
                 "nBlockXSize <= 0 || nBlockYSize <= 0)");
        return;
    }
    if (static_cast<unsigned>(nType) > EPT_MAX)
    {
        nWidth = 0;
        nHeight = 0;
        QOXError(QE_Failure, QOXE_Generic,
                 "HFABand::HFABand : nDataType=%d unhandled", nType);
        return;
    }
    eDataType = static_cast<EPTType>(nType);
    nBlocksPerRow = static_cast<int>(
        (static_cast<int64_t>(nWidth) + nBlockXSize - 1) / nBlockXSize);
    nBlocksPerColumn = static_cast<int>(
        (static_cast<int64_t>(nHeight) + nBlockYSize - 1) / nBlockYSize);
    if (nBlocksPerRow > INT_MAX / nBlocksPerColumn)
    {
        nWidth = 0;
        nHeight = 0;
        QOXError(QE_Failure, QOXE_Generic,
                 "HFABand::HFABand : too big dimensions / block size");
        return;
    }
    nBlocks = nBlocksPerRow * nBlocksPerColumn;

    if (poNode->GetNamedChild("Eimg_NonInitializedValue") != nullptr)
    {
        bNoDataSet = true;
        dfNoData = poNode->GetDoubleField("Eimg_NonInitializedValue:valueBD");
    }
}

HFABand::~HFABand()
{
    for (HFABand *poOvr : apoOverviews)
        delete poOvr;
    for (double *padf : apadfColorColumns)
        VUQFree(padf);
    VUQFree(padfColorBins);
    if (fpSpill != nullptr)
        VUQFCloseL(fpSpill);
}

/************************************************************************/
/*                             Block tables                             */
/************************************************************************/

QOXErr HFABand::ReadBlockTable()
{
    if (bBlockTableLoaded)
        return QE_None;

    HFAEntry *poDMS = poNode->GetNamedChild("RasterDMS");
    if (poDMS == nullptr)
    {
        if (poNode->GetNamedChild("ExternalRasterDMS") != nullptr)
            return ReadSpillBlockTable();
        QOXError(QE_Failure, QOXE_Generic,
                 "Can't find RasterDMS field in Eimg_Layer with block list.");
        return QE_Failure;
    }

    if (static_cast<uint64_t>(nBlocks) * 16 > SIZE_MAX)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "Too many blocks");
        return QE_Failure;
    }

    const int nInitBlocks = std::min(nBlocks, 1000000);
    try
    {
        anBlockOffset.assign(nInitBlocks, 0);
        anBlockBytes.assign(nInitBlocks, 0);
        anBlockFlags.assign(nInitBlocks, 0);
    }
    catch (const std::bad_alloc &)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "Too many blocks");
        anBlockOffset.clear();
        anBlockBytes.clear();
        anBlockFlags.clear();
        return QE_Failure;
    }

    auto Fail = [this]()
    {
        anBlockOffset.clear();
        anBlockBytes.clear();
        anBlockFlags.clear();
        return QE_Failure;
    };

    for (int iBlock = 0; iBlock < nBlocks; ++iBlock)
    {
        if (iBlock == 1000000)
        {
            try
            {
                anBlockOffset.resize(nBlocks);
                anBlockBytes.resize(nBlocks);
                anBlockFlags.resize(nBlocks);
            }
            catch (const std::bad_alloc &)
            {
                QOXError(QE_Failure, QOXE_NoMemory, "Too many blocks");
                return Fail();
            }
        }

        char szVarName[64];
        QOXErr eErr = QE_None;
        QOXsnprintf(szVarName, sizeof(szVarName), "blockinfo[%d].offset",
                    iBlock);
        anBlockOffset[iBlock] =
            static_cast<uint32_t>(poDMS->GetIntField(szVarName, &eErr));
        if (eErr == QE_None)
        {
            QOXsnprintf(szVarName, sizeof(szVarName), "blockinfo[%d].size",
                        iBlock);
            const int nSize = poDMS->GetIntField(szVarName, &eErr);
            if (eErr == QE_None && nSize < 0)
            {
                QOXError(QE_Failure, QOXE_Generic, "Invalid block size");
                return Fail();
            }
            anBlockBytes[iBlock] = static_cast<uint32_t>(nSize);
        }
        int nLogValid = 0;
        if (eErr == QE_None)
        {
            QOXsnprintf(szVarName, sizeof(szVarName),
                        "blockinfo[%d].logvalid", iBlock);
            nLogValid = poDMS->GetIntField(szVarName, &eErr);
        }
        int nCompressType = 0;
        if (eErr == QE_None)
        {
            QOXsnprintf(szVarName, sizeof(szVarName),
                        "blockinfo[%d].compressionType", iBlock);
            nCompressType = poDMS->GetIntField(szVarName, &eErr);
        }
        if (eErr != QE_None)
        {
            QOXError(QE_Failure, QOXE_Generic, "Cannot read %s",
                     szVarName);
            return Fail();
        }
        anBlockFlags[iBlock] = (nLogValid ? BFLG_VALID : 0) |
                               (nCompressType ? BFLG_COMPRESSED : 0);
    }
    bBlockTableLoaded = true;
    return QE_None;
}

QOXErr HFABand::ReadSpillBlockTable()
{
    HFAEntry *poDMS = poNode->GetNamedChild("ExternalRasterDMS");
    nStackLayerCount = poDMS->GetIntField("layerStackCount");
    nStackLayerIndex = poDMS->GetIntField("layerStackIndex");
    const uint64_t nValidFlagsOffset = static_cast<uint64_t>(
        poDMS->GetBigIntField("layerStackValidFlagsOffset"));
    const uint64_t nDataOffset =
        static_cast<uint64_t>(poDMS->GetBigIntField("layerStackDataOffset"));

    const char *pszFullFilename = HFAGetIGEFilename(psInfo);
    if (pszFullFilename == nullptr)
    {
        QOXError(QE_Failure, QOXE_CannotOpen,
                 "Cannot find external data file name");
        return QE_Failure;
    }
    const QOXString osFullFilename = pszFullFilename;

    if (fpSpill == nullptr)
    {
        fpSpill = VUQFOpenL(osFullFilename.c_str(),
                            psInfo->eAccessMode == 1 ? "r+b" : "rb");
        if (fpSpill == nullptr)
        {
            QOXError(QE_Failure, QOXE_CannotOpen,
                     "Unable to open external data file: %s",
                     osFullFilename.c_str());
            return QE_Failure;
        }
    }

    char szHeader[49] = {};
    if (VUQFReadL(szHeader, 49, 1, fpSpill) != 1 ||
        !STARTS_WITH_CI(szHeader, "ERDAS_IMG_EXTERNAL_RASTER"))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Raw data file %s appears to be corrupt.",
                 osFullFilename.c_str());
        VUQFCloseL(fpSpill);
        fpSpill = nullptr;
        return QE_Failure;
    }

    const int nBytesPerRow = (nBlocksPerRow + 7) / 8;
    const uint64_t nBytesToRead =
        static_cast<uint64_t>(nBytesPerRow) * nBlocksPerColumn + 20;
    if (nBytesToRead > static_cast<uint64_t>(INT_MAX))
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Failed to read block validity map.");
        return QE_Failure;
    }
    std::vector<uint8_t> abyBlockMap;
    try
    {
        abyBlockMap.resize(static_cast<size_t>(nBytesToRead));
        anBlockFlags.assign(nBlocks, 0);
    }
    catch (const std::bad_alloc &)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "Too many blocks");
        anBlockFlags.clear();
        return QE_Failure;
    }
    if (VUQFSeekL(fpSpill, nValidFlagsOffset, SEEK_SET) != 0 ||
        VUQFReadL(abyBlockMap.data(), abyBlockMap.size(), 1, fpSpill) != 1)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Failed to read block validity map.");
        anBlockFlags.clear();
        return QE_Failure;
    }

    for (int iBlock = 0; iBlock < nBlocks; ++iBlock)
    {
        const int nColumn = iBlock % nBlocksPerRow;
        const int nRow = iBlock / nBlocksPerRow;
        const size_t nByte = 20 + static_cast<size_t>(nRow) * nBytesPerRow +
                             static_cast<size_t>(nColumn / 8);
        if (abyBlockMap[nByte] & (1 << (nColumn % 8)))
            anBlockFlags[iBlock] = BFLG_VALID;
    }

    nSpillDataStart = nDataOffset;
    nSpillBlockBytes = HFABlockBytes(nBlockXSize, nBlockYSize, eDataType);
    bBlockTableLoaded = true;
    return QE_None;
}

/************************************************************************/
/*                            Reading blocks                            */
/************************************************************************/

void HFABand::FillEmptyBlock(void *pData)
{
    const int nChunkSize = std::max(1, HFAGetDataTypeBits(eDataType) / 8);
    const size_t nPixels = static_cast<size_t>(nBlockXSize) * nBlockYSize;
    uint8_t *pabyData = static_cast<uint8_t *>(pData);

    if (!bNoDataSet)
    {
        memset(pabyData, 0, nPixels * nChunkSize);
        return;
    }

    auto ClampInt = [](double dfValue, double dfMin, double dfMax)
    {
        if (std::isnan(dfValue))
            return static_cast<int64_t>(0);
        if (dfValue < dfMin)
            dfValue = dfMin;
        if (dfValue > dfMax)
            dfValue = dfMax;
        return static_cast<int64_t>(dfValue);
    };

    const double dfND = dfNoData;
    uint8_t abyChunk[16] = {};
    size_t nRepeats = nPixels;
    switch (eDataType)
    {
        case EPT_u1:
            abyChunk[0] = dfND != 0.0 ? 0xff : 0x00;
            nRepeats = (nPixels + 7) / 8;
            break;
        case EPT_u2:
            abyChunk[0] = dfND == 0.0   ? 0x00
                          : dfND == 1.0 ? 0x55
                          : dfND == 2.0 ? 0xaa
                                        : 0xff;
            nRepeats = (nPixels + 3) / 4;
            break;
        case EPT_u4:
            abyChunk[0] = static_cast<uint8_t>(ClampInt(dfND, 0, 15) * 17);
            nRepeats = (nPixels + 1) / 2;
            break;
        case EPT_u8:
            abyChunk[0] = static_cast<uint8_t>(ClampInt(dfND, 0, 255));
            break;
        case EPT_s8:
            abyChunk[0] = static_cast<uint8_t>(
                static_cast<int8_t>(ClampInt(dfND, -128, 127)));
            break;
        case EPT_u16:
        case EPT_s16:
            HFAPutU16(abyChunk, static_cast<uint16_t>(
                                    ClampInt(dfND, INT_MIN, INT_MAX)));
            break;
        case EPT_u32:
            HFAPutU32(abyChunk,
                      static_cast<uint32_t>(ClampInt(dfND, -9.2e18, 9.2e18)));
            break;
        case EPT_s32:
            HFAPutU32(abyChunk, static_cast<uint32_t>(
                                    ClampInt(dfND, INT_MIN, INT_MAX)));
            break;
        case EPT_f32:
        {
            const float fND = static_cast<float>(dfND);
            memcpy(abyChunk, &fND, 4);
            break;
        }
        case EPT_f64:
            memcpy(abyChunk, &dfND, 8);
            break;
        case EPT_c64:
        {
            const float fND = static_cast<float>(dfND);
            memcpy(abyChunk, &fND, 4);
            break;
        }
        case EPT_c128:
            memcpy(abyChunk, &dfND, 8);
            break;
    }

    for (size_t i = 0; i < nRepeats; ++i)
        memcpy(pabyData + i * nChunkSize, abyChunk, nChunkSize);
}

QOXErr HFABand::GetRasterBlock(int nXBlock, int nYBlock, void *pData,
                               int nDataSize)
{
    if (ReadBlockTable() != QE_None)
        return QE_Failure;
    if (nXBlock < 0 || nYBlock < 0 || nXBlock >= nBlocksPerRow ||
        nYBlock >= nBlocksPerColumn)
        return QE_Failure;

    const int iBlock = nXBlock + nYBlock * nBlocksPerRow;
    const uint64_t nBufferBytes =
        HFABufferBytes(nBlockXSize, nBlockYSize, eDataType);

    if ((anBlockFlags[iBlock] & BFLG_VALID) == 0)
    {
        FillEmptyBlock(pData);
        return QE_None;
    }

    uint64_t nBlockOffset;
    uint64_t nBlockSize;
    VUQLFILE *fpData;
    if (fpSpill != nullptr)
    {
        fpData = fpSpill;
        nBlockOffset =
            nSpillDataStart +
            (static_cast<uint64_t>(iBlock) * nStackLayerCount +
             static_cast<uint64_t>(nStackLayerIndex)) *
                nSpillBlockBytes;
        nBlockSize = nSpillBlockBytes;
    }
    else
    {
        fpData = psInfo->fpFile;
        nBlockOffset = anBlockOffset[iBlock];
        nBlockSize = anBlockBytes[iBlock];
    }

    if (VUQFSeekL(fpData, nBlockOffset, SEEK_SET) != 0)
    {
        if (psInfo->eAccessMode == 0)
        {
            QOXError(QE_Failure, QOXE_FileAccess,
                     "Seek to %x:%08x on %p failed\n%s",
                     static_cast<unsigned>(nBlockOffset >> 32),
                     static_cast<unsigned>(nBlockOffset & 0xffffffffU),
                     static_cast<void *>(fpData), VUQStrerror(errno));
            return QE_Failure;
        }
        memset(pData, 0, static_cast<size_t>(nBufferBytes));
        return QE_None;
    }

    if (anBlockFlags[iBlock] & BFLG_COMPRESSED)
    {
        if (nBlockSize > static_cast<uint64_t>(INT_MAX))
        {
            QOXError(QE_Failure, QOXE_Generic, "Invalid block size: %d",
                     static_cast<int>(nBlockSize));
            return QE_Failure;
        }
        /* A coded block said to run past the end of the file is not
         * read (nor its claimed size allocated). */
        const bool bPastEnd =
            fpData == psInfo->fpFile &&
            nBlockOffset + nBlockSize > static_cast<uint64_t>(psInfo->nFileEnd);
        uint8_t *pabyCData =
            bPastEnd ? nullptr
                     : static_cast<uint8_t *>(VUQ_MALLOC_VERBOSE(
                           static_cast<size_t>(nBlockSize) + 1));
        if (pabyCData == nullptr && !bPastEnd)
            return QE_Failure;
        if (bPastEnd || VUQFReadL(pabyCData, static_cast<size_t>(nBlockSize),
                                  1, fpData) != 1)
        {
            VUQFree(pabyCData);
            if (psInfo->eAccessMode == 0)
            {
                QOXError(QE_Failure, QOXE_FileAccess,
                         "Read of %d bytes at %x:%08x on %p failed.\n%s",
                         static_cast<int>(nBlockSize),
                         static_cast<unsigned>(nBlockOffset >> 32),
                         static_cast<unsigned>(nBlockOffset & 0xffffffffU),
                         static_cast<void *>(fpData), VUQStrerror(errno));
                return QE_Failure;
            }
            memset(pData, 0, static_cast<size_t>(nBufferBytes));
            return QE_None;
        }
        const QOXErr eErr = HFADecompressBlock(
            pabyCData, static_cast<int>(nBlockSize),
            static_cast<uint8_t *>(pData), nBlockXSize * nBlockYSize,
            eDataType);
        VUQFree(pabyCData);
        return eErr;
    }

    const uint64_t nLimit =
        nDataSize >= 0 ? static_cast<uint64_t>(nDataSize) : nBufferBytes;
    if (nBlockSize > static_cast<uint64_t>(INT_MAX) || nBlockSize > nLimit)
    {
        QOXError(QE_Failure, QOXE_Generic, "Invalid block size: %d",
                 static_cast<int>(nBlockSize));
        return QE_Failure;
    }

    if (VUQFReadL(pData, static_cast<size_t>(nBlockSize), 1, fpData) != 1)
    {
        memset(pData, 0, static_cast<size_t>(nBlockSize));
        if (fpData != fpSpill)
            QOXDebug("HFABand",
                     "Read of %x:%08x bytes at %d on %p failed.\n%s",
                     static_cast<unsigned>(nBlockSize),
                     static_cast<unsigned>(nBlockOffset >> 32),
                     static_cast<int>(nBlockOffset & 0xffffffffU),
                     static_cast<void *>(fpData), VUQStrerror(errno));
    }
    return QE_None;
}

/************************************************************************/
/*                            Writing blocks                            */
/************************************************************************/

void HFABand::ReserveBlockSpace(int iBlock, uint32_t nBytes)
{
    if (anBlockOffset[iBlock] != 0 && anBlockBytes[iBlock] >= nBytes)
    {
        anBlockBytes[iBlock] = nBytes;
        return;
    }
    anBlockOffset[iBlock] = HFAReserveSpace(psInfo, nBytes);
    anBlockBytes[iBlock] = nBytes;

    HFAEntry *poDMS = poNode->GetNamedChild("RasterDMS");
    if (poDMS == nullptr)
    {
        QOXError(QE_Failure, QOXE_FileAccess, "Unable to load RasterDMS");
        return;
    }
    char szVarName[64];
    QOXsnprintf(szVarName, sizeof(szVarName), "blockinfo[%d].offset", iBlock);
    poDMS->SetIntField(szVarName, static_cast<int>(anBlockOffset[iBlock]));
    QOXsnprintf(szVarName, sizeof(szVarName), "blockinfo[%d].size", iBlock);
    poDMS->SetIntField(szVarName, static_cast<int>(nBytes));
}

QOXErr HFABand::SetRasterBlock(int nXBlock, int nYBlock, void *pData)
{
    if (psInfo->eAccessMode == 0)
    {
        QOXError(QE_Failure, QOXE_ReadOnly,
                 "Attempt to write block to read-only HFA file failed.");
        return QE_Failure;
    }
    if (ReadBlockTable() != QE_None)
        return QE_Failure;
    if (nXBlock < 0 || nYBlock < 0 || nXBlock >= nBlocksPerRow ||
        nYBlock >= nBlocksPerColumn)
        return QE_Failure;

    const int iBlock = nXBlock + nYBlock * nBlocksPerRow;

    if (fpSpill == nullptr && (anBlockFlags[iBlock] & BFLG_VALID) == 0 &&
        (anBlockFlags[iBlock] & BFLG_COMPRESSED) == 0 &&
        anBlockOffset[iBlock] == 0)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Attempt to write to invalid tile with number %d "
                 "(X position %d, Y position %d).  This operation is "
                 "currently unsupported by HFABand::SetRasterBlock().",
                 iBlock, nXBlock, nYBlock);
        return QE_Failure;
    }

    VUQLFILE *fpData;
    uint64_t nBlockOffset;
    if (fpSpill != nullptr)
    {
        fpData = fpSpill;
        nBlockOffset =
            nSpillDataStart +
            (static_cast<uint64_t>(iBlock) * nStackLayerCount +
             static_cast<uint64_t>(nStackLayerIndex)) *
                nSpillBlockBytes;
    }
    else
    {
        fpData = psInfo->fpFile;
        nBlockOffset = anBlockOffset[iBlock];
    }

    if (fpSpill == nullptr && (anBlockFlags[iBlock] & BFLG_COMPRESSED))
    {
        const uint32_t nInBlockSize = static_cast<uint32_t>(
            HFABlockBytes(nBlockXSize, nBlockYSize, eDataType));
        HFACompress oCompress(pData, nInBlockSize, eDataType);
        if (!oCompress.IsValid())
            return QE_Failure;

        HFAEntry *poDMS = poNode->GetNamedChild("RasterDMS");
        char szVarName[64];
        if (oCompress.Compress())
        {
            const uint32_t nSizeCount = oCompress.GetCountSize();
            const uint32_t nSizeValues = oCompress.GetValueSize();
            const uint32_t nTotal = 13 + nSizeCount + nSizeValues;
            ReserveBlockSpace(iBlock, nTotal);
            nBlockOffset = anBlockOffset[iBlock];
            if (VUQFSeekL(fpData, nBlockOffset, SEEK_SET) != 0)
            {
                QOXError(QE_Failure, QOXE_FileAccess,
                         "Seek to %x:%08x on %p failed\n%s",
                         static_cast<unsigned>(nBlockOffset >> 32),
                         static_cast<unsigned>(nBlockOffset & 0xffffffffU),
                         static_cast<void *>(fpData), VUQStrerror(errno));
                return QE_Failure;
            }
            uint8_t abyHeader[13];
            HFAPutU32(abyHeader, oCompress.GetMin());
            HFAPutU32(abyHeader + 4, oCompress.GetNumRuns());
            HFAPutU32(abyHeader + 8, 13 + nSizeCount);
            abyHeader[12] = oCompress.GetNumBits();
            if (VUQFWriteL(abyHeader, 13, 1, fpData) != 1 ||
                VUQFWriteL(oCompress.GetCounts(), nSizeCount, 1, fpData) !=
                    1 ||
                VUQFWriteL(oCompress.GetValues(), nSizeValues, 1, fpData) !=
                    1)
                return QE_Failure;
        }
        else
        {
            anBlockFlags[iBlock] &= ~BFLG_COMPRESSED;
            ReserveBlockSpace(iBlock, nInBlockSize);
            nBlockOffset = anBlockOffset[iBlock];
            poDMS = poNode->GetNamedChild("RasterDMS");
            if (poDMS == nullptr)
            {
                QOXError(QE_Failure, QOXE_FileAccess,
                         "Unable to load RasterDMS");
                return QE_Failure;
            }
            QOXsnprintf(szVarName, sizeof(szVarName),
                        "blockinfo[%d].compressionType", iBlock);
            poDMS->SetIntField(szVarName, 0);
        }

        if ((anBlockFlags[iBlock] & BFLG_VALID) == 0)
        {
            poDMS = poNode->GetNamedChild("RasterDMS");
            if (poDMS == nullptr)
            {
                QOXError(QE_Failure, QOXE_FileAccess,
                         "Unable to load RasterDMS");
                return QE_Failure;
            }
            QOXsnprintf(szVarName, sizeof(szVarName),
                        "blockinfo[%d].logvalid", iBlock);
            poDMS->SetStringField(szVarName, "true");
            anBlockFlags[iBlock] |= BFLG_VALID;
        }

        if (anBlockFlags[iBlock] & BFLG_COMPRESSED)
            return QE_None;
    }

    const uint64_t nBlockBytes =
        fpSpill != nullptr ? nSpillBlockBytes : anBlockBytes[iBlock];
    if (VUQFSeekL(fpData, nBlockOffset, SEEK_SET) != 0)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Seek to %x:%08x on %p failed\n%s",
                 static_cast<unsigned>(nBlockOffset >> 32),
                 static_cast<unsigned>(nBlockOffset & 0xffffffffU),
                 static_cast<void *>(fpData), VUQStrerror(errno));
        return QE_Failure;
    }
    if (VUQFWriteL(pData, static_cast<size_t>(nBlockBytes), 1, fpData) != 1)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Write of %d bytes at %x:%08x on %p failed.\n%s",
                 static_cast<int>(nBlockBytes),
                 static_cast<unsigned>(nBlockOffset >> 32),
                 static_cast<unsigned>(nBlockOffset & 0xffffffffU),
                 static_cast<void *>(fpData), VUQStrerror(errno));
        return QE_Failure;
    }

    if ((anBlockFlags[iBlock] & BFLG_VALID) == 0)
    {
        if (fpSpill == nullptr)
        {
            HFAEntry *poDMS = poNode->GetNamedChild("RasterDMS");
            if (poDMS == nullptr)
            {
                QOXError(QE_Failure, QOXE_FileAccess,
                         "Unable to get RasterDMS when trying to mark block "
                         "valid.");
                return QE_Failure;
            }
            char szVarName[64];
            QOXsnprintf(szVarName, sizeof(szVarName),
                        "blockinfo[%d].logvalid", iBlock);
            poDMS->SetStringField(szVarName, "true");
        }
        anBlockFlags[iBlock] |= BFLG_VALID;
    }
    return QE_None;
}

/************************************************************************/
/*                               Band name                              */
/************************************************************************/

const char *HFABand::GetBandName()
{
    if (poNode->GetName()[0] != '\0')
        return poNode->GetName();
    for (int iBand = 0; iBand < psInfo->nBandCount; ++iBand)
    {
        if (psInfo->papoBands[iBand] == this)
        {
            osBandName.Printf("Layer_%d", iBand + 1);
            return osBandName.c_str();
        }
    }
    osBandName.Printf("Layer_%x", poNode->GetFilePos());
    return osBandName.c_str();
}

void HFABand::SetBandName(const char *pszName)
{
    if (psInfo->eAccessMode == 1)
        poNode->SetName(pszName);
}

/************************************************************************/
/*                              Overviews                               */
/************************************************************************/

QOXErr HFABand::LoadOverviews()
{
    if (!bOverviewsPending)
        return QE_None;
    bOverviewsPending = false;

    HFAEntry *poRRDNames = poNode->GetNamedChild("RRDNamesList");
    if (poRRDNames != nullptr)
    {
        for (int iName = 0; iName < nMaxRRDNames; ++iName)
        {
            char szField[128];
            QOXsnprintf(szField, sizeof(szField), "nameList[%d].string",
                        iName);
            QOXErr eErr = QE_None;
            const char *pszName = poRRDNames->GetStringField(szField, &eErr);
            if (pszName == nullptr || eErr != QE_None)
                break;

            QOXString osFilename(pszName);
            const size_t nPos = osFilename.find("(:");
            if (nPos == std::string::npos)
                continue;
            QOXString osPath = osFilename.substr(nPos + 2);
            osFilename.resize(nPos);

            const QOXString osLeaf = QOXGetFilename(osFilename.c_str());
            hfainfo *psHFA = HFAOpenDependentFile(psInfo, osLeaf.c_str());
            if (psHFA == nullptr)
            {
                const QOXString osRRD = QOXResetExtension(
                    QOXGetFilename(psInfo->pszLeafName), "rrd");
                QOXDebug("HFA",
                         "Failed to find overview file with expected name, "
                         "try %s instead.",
                         osRRD.c_str());
                psHFA = HFAOpenDependentFile(psInfo, osRRD.c_str());
            }
            if (psHFA == nullptr)
                continue;

            if (!osPath.empty() && osPath.back() == ')')
                osPath.pop_back();
            for (char &ch : osPath)
                if (ch == ':')
                    ch = '.';

            HFAEntry *poOvEntry =
                psHFA->poRootEntry != nullptr
                    ? psHFA->poRootEntry->GetNamedChild(osPath.c_str())
                    : nullptr;
            if (poOvEntry == nullptr)
                continue;

            HFABand *poOvBand = new HFABand(psHFA, poOvEntry);
            apoOverviews.push_back(poOvBand);
            if (poOvBand->nWidth == 0)
            {
                delete poOvBand;
                apoOverviews.back() = nullptr;
                apoOverviews.pop_back();
                nWidth = 0;
                nHeight = 0;
                return QE_Failure;
            }
        }
    }

    HFAEntry *poBaseNode = poNode;
    hfainfo *psOvInfo = psInfo;
    if (apoOverviews.empty() && psInfo->pszLeafName != nullptr &&
        EQUAL(QOXGetExtension(psInfo->pszLeafName), "aux"))
    {
        const QOXString osRRDFilename =
            QOXResetExtension(psInfo->pszLeafName, "rrd");
        const QOXString osFullRRD = QOXFormFilename(
            psInfo->pszDirectory, osRRDFilename.c_str(), nullptr);
        VUQStatBufL sStat;
        if (VUQStatL(osFullRRD.c_str(), &sStat) == 0)
        {
            hfainfo *psHFA =
                HFAOpenDependentFile(psInfo, osRRDFilename.c_str());
            if (psHFA != nullptr && psHFA->poRootEntry != nullptr)
            {
                poBaseNode =
                    psHFA->poRootEntry->GetNamedChild(poNode->GetName());
                psOvInfo = psHFA;
            }
        }
    }

    if (apoOverviews.empty() && poBaseNode != nullptr)
    {
        for (HFAEntry *poChild = poBaseNode->GetChild(); poChild != nullptr;
             poChild = poChild->GetNext())
        {
            if (!EQUAL(poChild->GetType(), "Eimg_Layer_SubSample"))
                continue;
            HFABand *poOvBand = new HFABand(psOvInfo, poChild);
            if (poOvBand->nWidth == 0)
            {
                delete poOvBand;
                nWidth = 0;
                nHeight = 0;
                return QE_Failure;
            }
            apoOverviews.push_back(poOvBand);
        }
        /* Largest first, keeping the stored order among equals. */
        std::stable_sort(apoOverviews.begin(), apoOverviews.end(),
                         [](const HFABand *a, const HFABand *b)
                         { return a->nWidth > b->nWidth; });
    }
    return QE_None;
}

int HFABand::CreateOverview(int nOverviewLevel, const char *pszResampling)
{
    if (nOverviewLevel <= 0)
        return -1;
    const int nOXSize = static_cast<int>(
        (static_cast<int64_t>(psInfo->nRasterWidth) + nOverviewLevel - 1) /
        nOverviewLevel);
    const int nOYSize = static_cast<int>(
        (static_cast<int64_t>(psInfo->nRasterHeight) + nOverviewLevel - 1) /
        nOverviewLevel);

    hfainfo *psRRDInfo = psInfo;
    HFAEntry *poParent = poNode;
    if (QOXTestBool(QOXGetConfigOption("HFA_USE_RRD", "NO")))
    {
        psRRDInfo = HFACreateDependentFile(psInfo);
        if (psRRDInfo == nullptr)
            return -1;
        poParent = psRRDInfo->poRootEntry->GetNamedChild(GetBandName());
        if (poParent == nullptr)
            poParent = HFAEntry::CreateNode(psRRDInfo, GetBandName(),
                                            "Eimg_Layer",
                                            psRRDInfo->poRootEntry);
    }

    EPTType eOverviewDataType = eDataType;
    if (pszResampling != nullptr &&
        STARTS_WITH_CI(pszResampling, "AVERAGE_BIT2GR"))
        eOverviewDataType = EPT_u8;

    int nOvrBlockSize = 64;
    {
        const char *pszValue =
            QOXGetConfigOption("VOXA_HFA_OVR_BLOCKSIZE", "64");
        const int nValue = atoi(pszValue);
        if (nValue >= 32 && nValue <= 2048 && (nValue & (nValue - 1)) == 0)
        {
            nOvrBlockSize = nValue;
        }
        else
        {
            static std::atomic<bool> bWarned{false};
            if (!bWarned.exchange(true))
                QOXError(QE_Warning, QOXE_Unsupported,
                         "Wrong value for VOXA_HFA_OVR_BLOCKSIZE : %s. Should "
                         "be a power of 2 between 32 and 2048. Defaulting to "
                         "64",
                         pszValue);
        }
    }

    bool bCreateLargeRaster =
        QOXTestBool(QOXGetConfigOption("USE_SPILL", "NO"));
    uint64_t nValidFlagsOffset = 0;
    uint64_t nDataOffset = 0;
    if (static_cast<double>(psRRDInfo->nFileEnd) +
            static_cast<double>(nOXSize) * nOYSize *
                (HFAGetDataTypeBits(eOverviewDataType) / 8) >
        2000000000.0)
        bCreateLargeRaster = true;
    if (bCreateLargeRaster &&
        !HFACreateSpillStack(psRRDInfo, nOXSize, nOYSize, 1, nOvrBlockSize,
                             eOverviewDataType, &nValidFlagsOffset,
                             &nDataOffset))
        return -1;

    bool bCompressionType;
    if (const char *pszCompressOvr =
            QOXGetConfigOption("HFA_COMPRESS_OVR", nullptr))
        bCompressionType = QOXTestBool(pszCompressOvr);
    else
    {
        HFAEntry *poDMS = poNode->GetNamedChild("RasterDMS");
        bCompressionType =
            poDMS != nullptr && poDMS->GetIntField("compressionType") != 0;
    }

    char szLayerName[64];
    QOXsnprintf(szLayerName, sizeof(szLayerName), "_ss_%d_", nOverviewLevel);
    if (!HFACreateLayer(psRRDInfo, poParent, szLayerName, true,
                        nOvrBlockSize, bCompressionType, bCreateLargeRaster,
                        false, nOXSize, nOYSize, eOverviewDataType, nullptr,
                        nValidFlagsOffset, nDataOffset, 1, 0))
        return -1;
    HFAEntry *poOverLayer = poParent->GetNamedChild(szLayerName);
    if (poOverLayer == nullptr)
        return -1;

    HFAEntry *poRRDNamesList = poNode->GetNamedChild("RRDNamesList");
    if (poRRDNamesList == nullptr)
    {
        poRRDNamesList = HFAEntry::CreateNode(psInfo, "RRDNamesList",
                                              "Eimg_RRDNamesList", poNode);
        poRRDNamesList->EnsureDataSize(3047);
        poRRDNamesList->AssignFilePositions();
        poRRDNamesList->SetStringField("algorithm.string",
                                       "IMAGINE 2X2 Resampling");
    }
    const int nNameCount = std::max(0, poRRDNamesList->GetFieldCount("nameList"));
    char szName[128];
    QOXsnprintf(szName, sizeof(szName), "nameList[%d].string", nNameCount);
    QOXString osNodeName;
    osNodeName.Printf("%s(:%s:_ss_%d_)", psRRDInfo->pszLeafName,
                      GetBandName(), nOverviewLevel);
    if (poRRDNamesList->SetStringField(szName, osNodeName.c_str()) !=
        QE_None)
    {
        poRRDNamesList->EnsureDataSize(
            static_cast<int>(poRRDNamesList->GetDataSize()) + 3000);
        if (poRRDNamesList->SetStringField(szName, osNodeName.c_str()) !=
            QE_None)
            return -1;
    }

    HFABand *poOvBand = new HFABand(psRRDInfo, poOverLayer);
    apoOverviews.push_back(poOvBand);
    if (bNoDataSet && psRRDInfo->eAccessMode == 1)
    {
        if (poOvBand->SetNoDataValue(dfNoData) == QE_None)
        {
            poOvBand->bNoDataSet = true;
            poOvBand->dfNoData = dfNoData;
        }
    }
    return static_cast<int>(apoOverviews.size()) - 1;
}

/************************************************************************/
/*                             Colour table                             */
/************************************************************************/

double *HFAReadPCTBins(HFAEntry *poBinFunc, int nPCTColors)
{
    const char *pszBinType = poBinFunc->GetStringField("binFunction.type.string");
    if (pszBinType == nullptr || !EQUAL(pszBinType, "BFUnique"))
        return nullptr;

    const char *pszDict =
        poBinFunc->GetStringField("binFunction.MIFDictionary.string");
    if (pszDict == nullptr)
        pszDict = poBinFunc->GetStringField("binFunction.MIFDictionary");
    if (pszDict == nullptr)
        return nullptr;
    HFADictionary oMiniDict(pszDict);
    if (oMiniDict.FindType("BFUnique") == nullptr)
        return nullptr;

    int nRemaining = 0;
    const uint8_t *pabyMIFObject = reinterpret_cast<const uint8_t *>(
        poBinFunc->GetStringField("binFunction.MIFObject", nullptr,
                                  &nRemaining));
    if (pabyMIFObject == nullptr || nPCTColors < 0 ||
        static_cast<int64_t>(nRemaining) <
            24 + 8 * static_cast<int64_t>(nPCTColors))
        return nullptr;

    if (pabyMIFObject[20] != 10 || pabyMIFObject[21] != 0)
        QOXDebug("HFA", "HFAReadPCTBins(): The basedata does not appear to be "
                        "EGDA_TYPE_F64.");

    double *padfBins = static_cast<double *>(
        VUQ_CALLOC_VERBOSE(sizeof(double), std::max(1, nPCTColors)));
    if (padfBins == nullptr)
        return nullptr;
    memcpy(padfBins, pabyMIFObject + 24, sizeof(double) * nPCTColors);
    return padfBins;
}

QOXErr HFABand::GetPCT(int *pnColors, double **ppadfRed, double **ppadfGreen,
                       double **ppadfBlue, double **ppadfAlpha,
                       double **ppadfBins)
{
    *pnColors = 0;
    if (nColorCount == -1)
    {
        nColorCount = 0;
        HFAEntry *poColumnEntry = poNode->GetNamedChild("Descriptor_Table.Red");
        if (poColumnEntry == nullptr)
            return QE_Failure;

        const int nCount = poColumnEntry->GetIntField("numRows");
        if (static_cast<unsigned>(nCount) > static_cast<unsigned>(nMaxColors))
        {
            QOXError(QE_Failure, QOXE_Generic, "Invalid number of colors: %d",
                     nCount);
            return QE_Failure;
        }

        static const char *const apszColumns[4] = {
            "Descriptor_Table.Red", "Descriptor_Table.Green",
            "Descriptor_Table.Blue", "Descriptor_Table.Opacity"};
        for (int iColumn = 0; iColumn < 4; ++iColumn)
        {
            apadfColorColumns[iColumn] = static_cast<double *>(
                QOXCalloc(sizeof(double), std::max(1, nCount)));
            double *padf = apadfColorColumns[iColumn];
            HFAEntry *poColumn = poNode->GetNamedChild(apszColumns[iColumn]);
            if (poColumn == nullptr)
            {
                for (int i = 0; i < nCount; ++i)
                    padf[i] = 1.0;
                continue;
            }
            const uint32_t nOffset =
                static_cast<uint32_t>(poColumn->GetIntField("columnDataPtr"));
            bool bOK = true;
            if (VUQFSeekL(psInfo->fpFile, nOffset, SEEK_SET) < 0)
            {
                QOXError(QE_Failure, QOXE_FileAccess,
                         "VUQFSeekL() failed in HFABand::GetPCT().");
                bOK = false;
            }
            else if (nCount > 0 &&
                     VUQFReadL(padf, sizeof(double), nCount,
                               psInfo->fpFile) != static_cast<size_t>(nCount))
            {
                QOXError(QE_Failure, QOXE_FileAccess,
                         "VUQFReadL() failed in HFABand::GetPCT().");
                bOK = false;
            }
            if (!bOK)
            {
                for (double *&padfCol : apadfColorColumns)
                {
                    VUQFree(padfCol);
                    padfCol = nullptr;
                }
                return QE_Failure;
            }
            for (int i = 0; i < nCount; ++i)
                QOX_LSBPTR64(padf + i);
        }

        HFAEntry *poBinFunc =
            poNode->GetNamedChild("Descriptor_Table.#Bin_Function840#");
        if (poBinFunc != nullptr)
            padfColorBins = HFAReadPCTBins(poBinFunc, nCount);
        nColorCount = nCount;
    }

    if (nColorCount == 0)
        return QE_Failure;

    *pnColors = nColorCount;
    *ppadfRed = apadfColorColumns[0];
    *ppadfGreen = apadfColorColumns[1];
    *ppadfBlue = apadfColorColumns[2];
    *ppadfAlpha = apadfColorColumns[3];
    *ppadfBins = padfColorBins;
    return QE_None;
}

QOXErr HFABand::SetPCT(int nColors, const double *padfRed,
                       const double *padfGreen, const double *padfBlue,
                       const double *padfAlpha)
{
    static const char *const apszColNames[4] = {"Red", "Green", "Blue",
                                                "Opacity"};
    HFAEntry *poEdscTable = poNode->GetNamedChild("Descriptor_Table");

    if (nColors == 0)
    {
        if (poEdscTable == nullptr)
            return QE_None;
        for (const char *pszName : apszColNames)
        {
            HFAEntry *poEntry = poEdscTable->GetNamedChild(pszName);
            if (poEntry != nullptr)
                HFAEntry::DetachAndDelete(poEntry);
        }
        return QE_None;
    }
    if (nColors < 0)
        return QE_Failure;

    if (poEdscTable == nullptr || !EQUAL(poEdscTable->GetType(), "Edsc_Table"))
        poEdscTable = HFAEntry::CreateNode(psInfo, "Descriptor_Table",
                                           "Edsc_Table", poNode);
    poEdscTable->SetIntField("numrows", nColors);

    HFAEntry *poBinFunction = poEdscTable->GetNamedChild("#Bin_Function#");
    if (poBinFunction == nullptr ||
        !EQUAL(poBinFunction->GetType(), "Edsc_BinFunction"))
        poBinFunction = HFAEntry::CreateNode(psInfo, "#Bin_Function#",
                                             "Edsc_BinFunction", poEdscTable);
    poBinFunction->EnsureDataSize(30);
    poBinFunction->SetIntField("numBins", nColors);
    poBinFunction->SetStringField("binFunctionType", "direct");
    poBinFunction->SetDoubleField("minLimit", 0.0);
    poBinFunction->SetDoubleField("maxLimit", nColors - 1.0);

    const double *apadfValues[4] = {padfRed, padfGreen, padfBlue, padfAlpha};
    for (int iColumn = 0; iColumn < 4; ++iColumn)
    {
        HFAEntry *poColumn =
            poEdscTable->GetNamedChild(apszColNames[iColumn]);
        if (poColumn == nullptr || !EQUAL(poColumn->GetType(), "Edsc_Column"))
            poColumn = HFAEntry::CreateNode(psInfo, apszColNames[iColumn],
                                            "Edsc_Column", poEdscTable);
        poColumn->SetIntField("numRows", nColors);
        poColumn->SetStringField("dataType", "real");
        poColumn->SetIntField("maxNumChars", 0);

        const uint32_t nOffset =
            HFAReserveSpace(psInfo, static_cast<uint32_t>(8 * nColors));
        poColumn->SetIntField("columnDataPtr", static_cast<int>(nOffset));

        std::vector<double> adfFileData(apadfValues[iColumn],
                                        apadfValues[iColumn] + nColors);
        for (size_t i = 0; i < adfFileData.size(); ++i)
            QOX_LSBPTR64(&adfFileData[i]);
        if (VUQFSeekL(psInfo->fpFile, nOffset, SEEK_SET) != 0 ||
            VUQFWriteL(adfFileData.data(), 8, nColors, psInfo->fpFile) !=
                static_cast<size_t>(nColors))
            return QE_Failure;
    }

    poNode->SetStringField("layerType", "thematic");
    return QE_None;
}

/************************************************************************/
/*                             Nodata value                             */
/************************************************************************/

QOXErr HFABand::SetNoDataValue(double dfValue)
{
    if (psInfo->eAccessMode != 1)
        return QE_Failure;

    HFAEntry *poNDNode = poNode->GetNamedChild("Eimg_NonInitializedValue");
    if (poNDNode == nullptr)
        poNDNode = HFAEntry::CreateNode(psInfo, "Eimg_NonInitializedValue",
                                        "Eimg_NonInitializedValue", poNode);
    poNDNode->EnsureDataSize(8 + 12 + 8);
    poNDNode->AssignFilePositions();

    poNDNode->SetIntField("valueBD[-3]", EPT_f64);
    poNDNode->SetIntField("valueBD[-2]", 1);
    poNDNode->SetIntField("valueBD[-1]", 1);
    if (poNDNode->SetDoubleField("valueBD[0]", dfValue) != QE_None)
        return QE_Failure;

    bNoDataSet = true;
    dfNoData = dfValue;
    return QE_None;
}
