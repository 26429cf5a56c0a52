/*
 * geotiff.cpp: the GeoTIFF dataset and band model, and the read road from
 * a name to a dataset.
 */
#include "gtiff_p.h"
#include "vuqtiff.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_minixml.h"
#include "qox_string.h"

#include <xtiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{

struct GTiffCompressionRow
{
    int nCode;
    const char *pszName;
    bool bWritable;
};

/* Names the compression of an opened file; creation options parse the
 * writable rows of the same table. */
constexpr GTiffCompressionRow asCompressionNames[] = {
    {COMPRESSION_NONE, "NONE", true},
    {COMPRESSION_CCITTRLE, "CCITTRLE", true},
    {COMPRESSION_CCITTFAX3, "CCITTFAX3", true},
    {COMPRESSION_CCITTFAX3, "FAX3", true},
    {COMPRESSION_CCITTFAX4, "CCITTFAX4", true},
    {COMPRESSION_CCITTFAX4, "FAX4", true},
    {COMPRESSION_LZW, "LZW", true},
    {COMPRESSION_JPEG, "JPEG", true},
    {COMPRESSION_PACKBITS, "PACKBITS", true},
    {COMPRESSION_ADOBE_DEFLATE, "DEFLATE", true},
    {COMPRESSION_ADOBE_DEFLATE, "ZIP", true},
    {34925, "LZMA", true},
    {50000, "ZSTD", true},
    {34887, "LERC", true},
    {34887, "LERC_DEFLATE", true},
    {34887, "LERC_ZSTD", true},
    {50001, "WEBP", true},
    {50002, "JXL", true},
    {COMPRESSION_OJPEG, "OJPEG", false},
    {COMPRESSION_NEXT, "NEXT", false},
    {COMPRESSION_CCITTRLEW, "CCITTRLEW", false},
    {COMPRESSION_THUNDERSCAN, "THUNDERSCAN", false},
    {COMPRESSION_PIXARFILM, "PIXARFILM", false},
    {COMPRESSION_PIXARLOG, "PIXARLOG", false},
    {COMPRESSION_DEFLATE, "DEFLATE", false},
    {COMPRESSION_DCS, "DCS", false},
    {COMPRESSION_JBIG, "JBIG", false},
    {COMPRESSION_SGILOG, "SGILOG", false},
    {COMPRESSION_SGILOG24, "SGILOG24", false},
    {34712, "JP2000", false},
};

constexpr uint32_t MAX_INT32 = 2147483647U;

}  // namespace

const char *GTiffGetCompressionName(int nCode)
{
    for (const auto &sRow : asCompressionNames)
    {
        if (sRow.nCode == nCode)
            return sRow.pszName;
    }
    return nullptr;
}

int GTiffFindWritableCompression(const char *pszName)
{
    for (const auto &sRow : asCompressionNames)
    {
        if (sRow.bWritable && EQUAL(sRow.pszName, pszName))
            return sRow.nCode;
    }
    return -1;
}

/************************************************************************/
/*                        Least-recently-used cache                      */
/************************************************************************/

bool GTiffStrileCache::Get(int nBlockId,
                           std::pair<vuq_l_offset, vuq_l_offset> &oOut)
{
    auto oIter = m_oMap.find(nBlockId);
    if (oIter == m_oMap.end())
        return false;
    m_oList.splice(m_oList.begin(), m_oList, oIter->second);
    oOut = oIter->second->second;
    return true;
}

void GTiffStrileCache::Insert(int nBlockId,
                              std::pair<vuq_l_offset, vuq_l_offset> oVal)
{
    auto oIter = m_oMap.find(nBlockId);
    if (oIter != m_oMap.end())
    {
        oIter->second->second = oVal;
        m_oList.splice(m_oList.begin(), m_oList, oIter->second);
        return;
    }
    m_oList.emplace_front(nBlockId, oVal);
    m_oMap[nBlockId] = m_oList.begin();
    if (m_oMap.size() > 1024 + 10)
    {
        while (m_oMap.size() > 1024)
        {
            m_oMap.erase(m_oList.back().first);
            m_oList.pop_back();
        }
    }
}

/************************************************************************/
/*                              Dataset                                 */
/************************************************************************/

GTiffDataset::GTiffDataset()
{
    oSpatialRef.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    bIgnoreReadErrors =
        QOXTestBool(QOXGetConfigOption("GTIFF_IGNORE_READ_ERRORS", "NO"));
    bDirectIO = QOXTestBool(QOXGetConfigOption("GTIFF_DIRECT_IO", "NO"));
    const char *pszVirtualMemIO =
        QOXGetConfigOption("GTIFF_VIRTUAL_MEM_IO", "NO");
    if (EQUAL(pszVirtualMemIO, "IF_ENOUGH_RAM"))
        eVirtualMemIOMode = 2;
    else if (QOXTestBool(pszVirtualMemIO))
        eVirtualMemIOMode = 1;
}

GTiffDataset::~GTiffDataset()
{
    FinalizeDataset();
    delete poMaskOverviewSource;
    QSLDestroy(papszSensorMetadataFiles);
}

void GTiffDataset::FinalizeDataset()
{
    if (bFinalized)
        return;
    if (hTIFF != nullptr)
    {
        Crystalize();
        if (bColorProfileMetadataChanged && eAccess == VA_Update)
        {
            GTiffSaveColorProfile(hTIFF, this, nullptr, nBitsPerSample);
            bColorProfileMetadataChanged = false;
        }
        /* Under ESRI_XML_PAM the ESRI document is kept out of the
         * metadata tag (see WriteDatasetMetadata): the side file holds it. */
        if (QOXTestBool(QOXGetConfigOption("ESRI_XML_PAM", "NO")))
        {
            char **papszESRI = oTIFFMetadata.GetMetadata("xml:ESRI");
            if (papszESRI != nullptr && papszESRI[0] != nullptr)
                VOXAPamDataset::SetMetadata(papszESRI, "xml:ESRI");
        }
        if (bFillEmptyTilesAtClosing)
        {
            FlushBlocksAndDirectory(true, false);
            FillEmptyTiles();
            bFillEmptyTilesAtClosing = false;
        }
    }
    /* Overview and mask datasets write through the root's compression
     * queue: their blocks go out before the queue goes. */
    if (poBaseDataset == nullptr && eAccess == VA_Update)
    {
        for (int i = 0; i < nOverviewCount; ++i)
            papoOverviews[i]->FlushCache(true);
        if (poMaskDataset != nullptr)
            poMaskDataset->FlushCache(true);
    }
    FlushCache(true);
    DestroyCompressionQueue();
    if (bMetadataChanged)
    {
        /* Band properties set on a read-only dataset live in the
         * auxiliary store. */
        CopyMetadataToAux();
        bMetadataChanged = false;
        VOXAPamDataset::FlushCache(false);
    }
    bFinalized = true;
    CloseDependentDatasets();
    if (poBaseDataset != nullptr)
    {
        /* A mask dataset lists the overview masks without owning them. */
        VUQFree(papoOverviews);
        papoOverviews = nullptr;
        nOverviewCount = 0;
    }

    delete poMaskDataset;
    poMaskDataset = nullptr;
    delete poColorTable;
    poColorTable = nullptr;
    VUQFree(pabyDirectIOScratch);
    pabyDirectIOScratch = nullptr;
    if (psVirtualMemIOView != nullptr)
    {
        QOXVirtualMemFree(psVirtualMemIOView);
        psVirtualMemIOView = nullptr;
    }
    if (hTIFF != nullptr)
    {
        XTIFFClose(hTIFF);
        hTIFF = nullptr;
    }
    if (poBaseDataset == nullptr && fpFile != nullptr &&
        bMarkIncompatibleEditionAtClose)
    {
        /* The layout promise of the structural metadata no longer holds. */
        std::vector<char> abyHeader(4096, 0);
        VUQFSeekL(fpFile, 0, SEEK_SET);
        const size_t nRead =
            VUQFReadL(abyHeader.data(), 1, abyHeader.size(), fpFile);
        const char szNo[] = "KNOWN_INCOMPATIBLE_EDITION=NO\n ";
        const char szYes[] = "KNOWN_INCOMPATIBLE_EDITION=YES\n";
        static_assert(sizeof(szNo) == sizeof(szYes), "same length");
        for (size_t i = 0; i <= 4064; ++i)
        {
            if (memcmp(abyHeader.data() + i, szNo, sizeof(szNo) - 1) == 0)
            {
                memcpy(abyHeader.data() + i, szYes, sizeof(szYes) - 1);
                /* Only the bytes read go back: a short file is not
                 * extended with zeros. */
                VUQFSeekL(fpFile, 0, SEEK_SET);
                VUQFWriteL(abyHeader.data(), 1, nRead, fpFile);
                break;
            }
        }
    }
    if (poBaseDataset == nullptr && fpFile != nullptr)
    {
        if (VUQFCloseL(fpFile) != 0)
            ReportError(QE_Failure, QOXE_FileAccess, "I/O error");
    }
    fpFile = nullptr;
    if (fpToWrite != nullptr)
    {
        if (VUQFCloseL(fpToWrite) != 0)
            ReportError(QE_Failure, QOXE_FileAccess, "I/O error");
        fpToWrite = nullptr;
    }
    if (!osTemporaryFilename.empty())
    {
        VUQUnlink(osTemporaryFilename.c_str());
        osTemporaryFilename.clear();
    }
    QSLDestroy(papszCreationOptions);
    papszCreationOptions = nullptr;
    VUQFree(pabyWriteScratch);
    pabyWriteScratch = nullptr;
    VUQFree(pasDiscardLsbMasks);
    pasDiscardLsbMasks = nullptr;
    if (nGCPCount > 0)
    {
        VOXADeinitGCPs(nGCPCount, pasGCPs);
        VUQFree(pasGCPs);
        pasGCPs = nullptr;
        nGCPCount = 0;
    }
    VUQFree(pabyBlockBuffer);
    pabyBlockBuffer = nullptr;
    VUQFree(pszVerticalUnit);
    pszVerticalUnit = nullptr;
    VUQFree(pszFilename);
    pszFilename = nullptr;
    VUQFree(pszGeorefSideFile);
    pszGeorefSideFile = nullptr;
}

int GTiffDataset::CloseDependentDatasets()
{
    if (poBaseDataset != nullptr)
        return FALSE;
    int bHasDroppedRef = FALSE;
    /* Overviews hold sibling TIFF handles on our file: they go first. */
    for (int i = 0; i < nOverviewCount; ++i)
    {
        delete papoOverviews[i];
        bHasDroppedRef = TRUE;
    }
    nOverviewCount = 0;
    VUQFree(papoOverviews);
    papoOverviews = nullptr;
    if (nImplicitJPEGOverviewAllocated > 0)
        bHasDroppedRef = TRUE;
    DestroyImplicitJPEGOverviews();
    if (poMaskDataset != nullptr)
    {
        delete poMaskDataset;
        poMaskDataset = nullptr;
        bHasDroppedRef = TRUE;
    }
    return bHasDroppedRef;
}

void *GTiffDataset::GetInternalHandle(const char *)
{
    return hTIFF;
}

char **GTiffDataset::FetchSiblingFiles()
{
    if (bSiblingFilesFetched)
        return oOvManager.GetSiblingFiles();
    bSiblingFilesFetched = true;
    if (pszFilename == nullptr)
        return nullptr;
    const int nMaxFiles =
        atoi(QOXGetConfigOption("VOXA_READDIR_LIMIT_ON_OPEN", "1000"));
    const std::string osDir = QOXGetDirname(pszFilename);
    char **papszSiblingFiles = VUQReadDirEx(osDir.c_str(), nMaxFiles);
    if (nMaxFiles > 0 && QSLCount(papszSiblingFiles) > nMaxFiles)
    {
        QOXDebug("GTiff", "VOXA_READDIR_LIMIT_ON_OPEN reached on %s",
                 osDir.c_str());
        QSLDestroy(papszSiblingFiles);
        papszSiblingFiles = nullptr;
    }
    oOvManager.TransferSiblingFiles(papszSiblingFiles);
    return oOvManager.GetSiblingFiles();
}

GTiffDataset *GTiffDataset::NewChildDataset()
{
    GTiffDataset *poODS = new GTiffDataset();
    poODS->ShareLockWithParentDataset(this);
    poODS->pszFilename = QOXStrdup(pszFilename);
    poODS->SetDescription(pszFilename);
    poODS->poBaseDataset = this;
    poODS->bBlockOrderRowMajor = bBlockOrderRowMajor;
    poODS->bBlockLeaderSizeAsUInt4 = bBlockLeaderSizeAsUInt4;
    poODS->bBlockTrailerLast4BytesRepeated = bBlockTrailerLast4BytesRepeated;
    poODS->bMaskInterleavedWithImagery = bMaskInterleavedWithImagery;
    poODS->bWriteEmptyTiles = bWriteEmptyTiles;
    return poODS;
}

/************************************************************************/
/*                              Identify                                */
/************************************************************************/

int GTiffDataset::Identify(VOXAOpenInfo *poOpenInfo)
{
    const char *pszFilename = poOpenInfo->pszFilename;
    if (STARTS_WITH_CI(pszFilename, "GTIFF_RAW:"))
    {
        VOXAOpenInfo oOpenInfo(pszFilename + strlen("GTIFF_RAW:"),
                               poOpenInfo->eAccess == VA_Update
                                   ? VOXA_OF_UPDATE
                                   : VOXA_OF_READONLY,
                               nullptr);
        return Identify(&oOpenInfo);
    }
    if (STARTS_WITH_CI(pszFilename, "GTIFF_DIR:"))
        return TRUE;
    if (poOpenInfo->fpL == nullptr || poOpenInfo->nHeaderBytes < 2)
        return FALSE;
    const unsigned char *pabyHeader = poOpenInfo->pabyHeader;
    if ((pabyHeader[0] != 'I' || pabyHeader[1] != 'I') &&
        (pabyHeader[0] != 'M' || pabyHeader[1] != 'M'))
        return FALSE;
    if (poOpenInfo->nHeaderBytes < 4)
        return FALSE;
    if ((pabyHeader[2] == 0x2A && pabyHeader[3] == 0) ||
        (pabyHeader[3] == 0x2A && pabyHeader[2] == 0) ||
        (pabyHeader[2] == 0x2B && pabyHeader[3] == 0) ||
        (pabyHeader[3] == 0x2B && pabyHeader[2] == 0))
        return TRUE;
    return FALSE;
}

/************************************************************************/
/*                                Open                                  */
/************************************************************************/

namespace
{

/* libtiff reports through the handlers while it opens; those messages are
 * collected and re-issued with the file name in front. */
TIFF *OpenTIFFCollectingErrors(const char *pszFilename, const char *pszMode,
                               VUQLFILE *fp)
{
    std::vector<QOXErrorHandlerAccumulatorStruct> aoErrors;
    TIFF *hTIFF;
    {
        QOXInstallErrorHandlerAccumulator(aoErrors);
        hTIFF = VUQ_TIFFOpen(pszFilename, pszMode, fp);
        QOXUninstallErrorHandlerAccumulator();
    }
    for (const auto &oError : aoErrors)
    {
        if (oError.type == QE_Debug)
            continue;
        VOXADataset::ReportError(
            pszFilename,
            hTIFF != nullptr || oError.type != QE_Failure ? QE_Warning
                                                          : QE_Failure,
            oError.no, "%s", oError.msg.c_str());
    }
    return hTIFF;
}

}  // namespace

void GTiffDataset::ReadStructuralMetadata(const unsigned char *pabyHeader,
                                          int nHeaderBytes)
{
    const bool bBigTIFF = pabyHeader[2] == 43 || pabyHeader[3] == 43;
    const int nStart = bBigTIFF ? 16 : 8;
    const char *pszPrefix = "VOXA_STRUCTURAL_METADATA_SIZE=";
    const int nPrefixLen = static_cast<int>(strlen(pszPrefix));
    if (nHeaderBytes <= nStart + nPrefixLen ||
        memcmp(pabyHeader + nStart, pszPrefix, nPrefixLen) != 0)
        return;
    /* The header buffer is zero-terminated by the open road. */
    const std::string osBlock(
        reinterpret_cast<const char *>(pabyHeader) + nStart,
        strnlen(reinterpret_cast<const char *>(pabyHeader) + nStart,
                static_cast<size_t>(nHeaderBytes - nStart)));
    auto Has = [&osBlock](const char *pszKey)
    { return osBlock.find(pszKey) != std::string::npos; };
    bLayoutIFDsBeforeData = Has("LAYOUT=IFDS_BEFORE_DATA");
    bBlockOrderRowMajor = Has("BLOCK_ORDER=ROW_MAJOR");
    bBlockLeaderSizeAsUInt4 = Has("BLOCK_LEADER=SIZE_AS_UINT4");
    bBlockTrailerLast4BytesRepeated =
        Has("BLOCK_TRAILER=LAST_4_BYTES_REPEATED");
    bMaskInterleavedWithImagery = Has("MASK_INTERLEAVED_WITH_IMAGERY=YES");
    bKnownIncompatibleEdition = Has("KNOWN_INCOMPATIBLE_EDITION=YES");
    if (bKnownIncompatibleEdition)
    {
        ReportError(QE_Warning, QOXE_Generic,
                    "This file used to have optimizations in its layout, "
                    "but those have been, at least partly, invalidated by "
                    "later changes");
    }
    else if (bLayoutIFDsBeforeData && bBlockOrderRowMajor &&
             bBlockLeaderSizeAsUInt4 && bBlockTrailerLast4BytesRepeated)
    {
        oTIFFMetadata.SetMetadataItem("LAYOUT", "COG", "IMAGE_STRUCTURE");
    }
}

namespace
{

uint16_t StreamU16(const unsigned char *p, bool bLE)
{
    return bLE ? static_cast<uint16_t>(p[0] | (p[1] << 8))
               : static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t StreamU32(const unsigned char *p, bool bLE)
{
    uint32_t n = 0;
    for (int i = 0; i < 4; ++i)
        n |= static_cast<uint32_t>(p[bLE ? i : 3 - i]) << (8 * i);
    return n;
}

uint64_t StreamU64(const unsigned char *p, bool bLE)
{
    uint64_t n = 0;
    for (int i = 0; i < 8; ++i)
        n |= static_cast<uint64_t>(p[bLE ? i : 7 - i]) << (8 * i);
    return n;
}

}  // namespace

/* Gathers, from a stream positioned anywhere, the header and the first
 * directory with every value it points to, and replaces the record's handle
 * by one that serves those bytes from memory and reads the rest of the
 * stream forward. Only a directory right after the header can be reached
 * this way. */
bool GTiffDataset::PrepareStreamedHeader(VOXAOpenInfo *poOpenInfo)
{
    VUQLFILE *fp = poOpenInfo->fpL;
    const size_t nHeaderBytes = static_cast<size_t>(poOpenInfo->nHeaderBytes);
    std::vector<unsigned char> abyData(poOpenInfo->pabyHeader,
                                       poOpenInfo->pabyHeader + nHeaderBytes);
    if (VUQFSeekL(fp, nHeaderBytes, SEEK_SET) != 0)
        return false;

    /* Reads from the stream until nNeeded bytes are gathered. */
    auto Gather = [&abyData, fp](size_t nNeeded)
    {
        if (abyData.size() >= nNeeded)
            return true;
        const size_t nHave = abyData.size();
        abyData.resize(nNeeded);
        const size_t nRead =
            VUQFReadL(abyData.data() + nHave, 1, nNeeded - nHave, fp);
        if (nRead != nNeeded - nHave)
        {
            QOXError(QE_Failure, QOXE_FileAccess,
                     "Needed to read %d bytes. Only %d got",
                     static_cast<int>(nNeeded - nHave),
                     static_cast<int>(nRead));
            return false;
        }
        return true;
    };

    const bool bLE = abyData[0] == 'I';
    const bool bBigTIFF = abyData[2] == 43 || abyData[3] == 43;
    uint64_t nEnd = 0;
    if (bBigTIFF)
    {
        if (StreamU64(abyData.data() + 8, bLE) != 16)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "IFD start should be at offset 16 for a streamed BigTIFF");
            return false;
        }
        const uint64_t nCount = StreamU64(abyData.data() + 16, bLE);
        if (nCount > 1024)
        {
            QOXError(QE_Failure, QOXE_Unsupported, "Too many tags : %lld",
                     static_cast<long long>(nCount));
            return false;
        }
        const size_t nEntriesEnd = 24 + 20 * static_cast<size_t>(nCount);
        if (!Gather(nEntriesEnd))
            return false;
        nEnd = 32 + 20 * nCount;
        for (uint64_t i = 0; i < nCount; ++i)
        {
            const unsigned char *pabyEntry =
                abyData.data() + 24 + 20 * static_cast<size_t>(i);
            const uint16_t nTag = StreamU16(pabyEntry, bLE);
            const uint16_t nType = StreamU16(pabyEntry + 2, bLE);
            const uint64_t nElems = StreamU64(pabyEntry + 4, bLE);
            if (nElems > 0xFFFFFF)
            {
                QOXError(QE_Failure, QOXE_Unsupported,
                         "Too many elements for tag %d : %llu", nTag,
                         static_cast<unsigned long long>(nElems));
                return false;
            }
            const uint64_t nSize =
                nElems * TIFFDataWidth(static_cast<TIFFDataType>(nType));
            if (nSize > 8)
            {
                const uint64_t nOffset = StreamU64(pabyEntry + 12, bLE);
                if (nOffset > std::numeric_limits<uint64_t>::max() - nSize)
                {
                    QOXError(QE_Failure, QOXE_Unsupported,
                             "Overflow with tag %d", nTag);
                    return false;
                }
                nEnd = std::max(nEnd, nOffset + nSize);
            }
        }
    }
    else
    {
        if (StreamU32(abyData.data() + 4, bLE) != 8)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "IFD start should be at offset 8 for a streamed TIFF");
            return false;
        }
        const unsigned nCount = StreamU16(abyData.data() + 8, bLE);
        if (nCount > 1024)
        {
            QOXError(QE_Failure, QOXE_Unsupported, "Too many tags : %d",
                     static_cast<int>(nCount));
            return false;
        }
        const size_t nEntriesEnd = 10 + 12 * static_cast<size_t>(nCount);
        if (!Gather(nEntriesEnd))
            return false;
        nEnd = 14 + 12 * static_cast<uint64_t>(nCount);
        for (unsigned i = 0; i < nCount; ++i)
        {
            const unsigned char *pabyEntry = abyData.data() + 10 + 12 * i;
            const uint16_t nTag = StreamU16(pabyEntry, bLE);
            const uint16_t nType = StreamU16(pabyEntry + 2, bLE);
            const uint32_t nElems = StreamU32(pabyEntry + 4, bLE);
            if (nElems > 0xFFFFFF)
            {
                QOXError(QE_Failure, QOXE_Unsupported,
                         "Too many elements for tag %d : %u", nTag, nElems);
                return false;
            }
            const uint32_t nSize = static_cast<uint32_t>(
                nElems * TIFFDataWidth(static_cast<TIFFDataType>(nType)));
            if (nSize > 4)
            {
                const uint32_t nOffset = StreamU32(pabyEntry + 8, bLE);
                if (nOffset > std::numeric_limits<uint32_t>::max() - nSize)
                {
                    QOXError(QE_Failure, QOXE_Unsupported,
                             "Overflow with tag %d", nTag);
                    return false;
                }
                nEnd = std::max<uint64_t>(nEnd, uint64_t(nOffset) + nSize);
            }
        }
    }

    if (nEnd > 10 * 1024 * 1024)
        return false;
    if (!Gather(static_cast<size_t>(nEnd)))
        return false;
    VUQLFILE *fpNew = VUQCreatePrefilledBufferedReaderHandle(
        fp, abyData.data(), static_cast<vuq_l_offset>(2147483647) << 32);
    if (fpNew == nullptr)
    {
        /* The base went with the failed wrapper. */
        poOpenInfo->fpL = nullptr;
        return false;
    }
    poOpenInfo->fpL = fpNew;
    return true;
}

VOXADataset *GTiffDataset::Open(VOXAOpenInfo *poOpenInfo)
{
    const char *pszFilename = poOpenInfo->pszFilename;
    if (!Identify(poOpenInfo))
        return nullptr;

    bool bAllowRGBAInterface = true;
    if (STARTS_WITH_CI(pszFilename, "GTIFF_RAW:"))
    {
        bAllowRGBAInterface = false;
        pszFilename += strlen("GTIFF_RAW:");
    }
    if (STARTS_WITH_CI(pszFilename, "GTIFF_DIR:"))
        return OpenSingleDirectory(poOpenInfo);

    if (!GTiffDriverOneTimeInit())
        return nullptr;

    /* A stream that cannot go back: only what follows the header can be
     * read, so the directory is gathered now, in one forward pass. */
    bool bStreaming = false;
    const char *pszReadStreaming =
        QOXGetConfigOption("TIFF_READ_STREAMING", nullptr);
    if (poOpenInfo->fpL != nullptr &&
        (pszReadStreaming == nullptr || QOXTestBool(pszReadStreaming)) &&
        poOpenInfo->nHeaderBytes >= 24)
    {
        if (static_cast<vuq_l_offset>(poOpenInfo->nHeaderBytes) ==
                VUQFTellL(poOpenInfo->fpL) ||
            strcmp(pszFilename, "/vuqstdin/") == 0 ||
            (pszReadStreaming != nullptr && QOXTestBool(pszReadStreaming)))
        {
            bStreaming = true;
            if (!PrepareStreamedHeader(poOpenInfo))
                return nullptr;
        }
    }
    if (poOpenInfo->fpL == nullptr)
    {
        poOpenInfo->fpL = VUQFOpenL(
            pszFilename, poOpenInfo->eAccess == VA_Update ? "r+b" : "rb");
        if (poOpenInfo->fpL == nullptr)
            return nullptr;
    }

    const bool bDeferStrileLoading = QOXTestBool(
        QOXGetConfigOption("GTIFF_USE_DEFER_STRILE_LOADING", "YES"));
    const char *pszMode =
        bStreaming ? "rC"
        : poOpenInfo->eAccess == VA_Update
            ? (bDeferStrileLoading ? "r+DC" : "r+C")
            : (bDeferStrileLoading ? "rDOC" : "rC");
    TIFF *hTIFF =
        OpenTIFFCollectingErrors(pszFilename, pszMode, poOpenInfo->fpL);
    if (hTIFF == nullptr)
        return nullptr;

    uint32_t nXSize = 0;
    uint32_t nYSize = 0;
    TIFFGetField(hTIFF, TIFFTAG_IMAGEWIDTH, &nXSize);
    TIFFGetField(hTIFF, TIFFTAG_IMAGELENGTH, &nYSize);
    if (nXSize > MAX_INT32 || nYSize > MAX_INT32)
    {
        ReportError(pszFilename, QE_Failure, QOXE_Unsupported,
                    "Too large image size: %u x %u", nXSize, nYSize);
        XTIFFClose(hTIFF);
        return nullptr;
    }

    uint16_t nCompression = COMPRESSION_NONE;
    if (!TIFFGetField(hTIFF, TIFFTAG_COMPRESSION, &nCompression))
        nCompression = COMPRESSION_NONE;

    GTiffDataset *poDS = new GTiffDataset();
    poDS->SetDescription(pszFilename);
    poDS->pszFilename = QOXStrdup(pszFilename);
    poDS->fpFile = poOpenInfo->fpL;
    poOpenInfo->fpL = nullptr;
    poDS->bStreamingInput = bStreaming;
    poDS->nCompression = nCompression;

    if (poOpenInfo->pabyHeader != nullptr)
    {
        poDS->ReadStructuralMetadata(poOpenInfo->pabyHeader,
                                     poOpenInfo->nHeaderBytes);
    }

    /* A list this short costs nothing to keep and spares a directory
     * listing should anything ask for siblings before the open ends. */
    if (poOpenInfo->AreSiblingFilesLoaded() &&
        QSLCount(poOpenInfo->GetSiblingFiles()) <= 1)
    {
        poDS->oOvManager.TransferSiblingFiles(
            QSLDuplicate(poOpenInfo->GetSiblingFiles()));
        poDS->bSiblingFilesFetched = true;
    }

    if (poDS->OpenDirectoryAt(hTIFF, TIFFCurrentDirOffset(hTIFF),
                              poOpenInfo->eAccess, bAllowRGBAInterface,
                              true) != QE_None)
    {
        if (poDS->hTIFF == nullptr)
            XTIFFClose(hTIFF);
        delete poDS;
        return nullptr;
    }

    if (QOXFetchBool(poOpenInfo->papszOpenOptions, "SPARSE_OK", false))
        poDS->bWriteEmptyTiles = false;
    if (poOpenInfo->eAccess == VA_Update)
        poDS->ApplyCreationOrOpenOptions(poOpenInfo->papszOpenOptions);

    poDS->bAuxiliaryPending = true;
    poDS->bGeoTIFFInfoChanged = false;
    poDS->bForceUnsetGTOrGCPs = false;
    poDS->bForceUnsetProjection = false;
    poDS->bNoDataChanged = false;
    poDS->bMetadataChanged = false;

    const char *pszMaskOverviewDS = QSLFetchNameValue(
        poOpenInfo->papszOpenOptions, "MASK_OVERVIEW_DATASET");
    if (pszMaskOverviewDS != nullptr)
        poDS->AssociateExternalMaskOverviews(pszMaskOverviewDS);

    poDS->oOvManager.Initialize(poDS, pszFilename);
    if (poOpenInfo->AreSiblingFilesLoaded())
    {
        poDS->oOvManager.TransferSiblingFiles(
            poOpenInfo->StealSiblingFiles());
        poDS->bSiblingFilesFetched = true;
    }

    if (QOXGetConfigOption("GTIFF_POINT_GEO_IGNORE", nullptr) != nullptr)
        poDS->EnsureGeorefLoaded();

    return poDS;
}

VOXADataset *GTiffDataset::OpenSingleDirectory(VOXAOpenInfo *poOpenInfo)
{
    const char *pszFullName = poOpenInfo->pszFilename;
    const char *pszName = pszFullName;
    bool bAllowRGBAInterface = true;
    if (STARTS_WITH_CI(pszName, "GTIFF_RAW:"))
    {
        bAllowRGBAInterface = false;
        pszName += strlen("GTIFF_RAW:");
    }
    if (!STARTS_WITH_CI(pszName, "GTIFF_DIR:") ||
        pszName[strlen("GTIFF_DIR:")] == '\0')
        return nullptr;
    pszName += strlen("GTIFF_DIR:");

    bool bAbsolute = false;
    if (STARTS_WITH_CI(pszName, "off:"))
    {
        bAbsolute = true;
        pszName += strlen("off:");
    }

    /* Decimal number with the range of a signed 32-bit value. */
    int64_t nNumber = 0;
    const char *pszIter = pszName;
    while (*pszIter >= '0' && *pszIter <= '9' && nNumber <= MAX_INT32)
    {
        nNumber = nNumber * 10 + (*pszIter - '0');
        ++pszIter;
    }
    if (nNumber > MAX_INT32)
        nNumber = 0;
    const char *pszColon = strchr(pszName, ':');
    const char *pszFile = pszColon != nullptr ? pszColon + 1 : nullptr;
    if (pszFile == nullptr || *pszFile == '\0' || nNumber == 0)
    {
        ReportError(pszFullName, QE_Failure, QOXE_CannotOpen,
                    "Unable to extract offset or filename, should take the "
                    "form:\nGTIFF_DIR:<dir>:filename or "
                    "GTIFF_DIR:off:<dir_offset>:filename");
        return nullptr;
    }

    if (poOpenInfo->eAccess == VA_Update)
    {
        ReportError(pszFullName, QE_Warning, QOXE_Generic,
                    "Opening a specific TIFF directory is not supported in "
                    "update mode. Switching to read-only");
    }

    if (!GTiffDriverOneTimeInit())
        return nullptr;

    VUQLFILE *fpL = VUQFOpenL(pszFile, "rb");
    if (fpL == nullptr)
        return nullptr;
    TIFF *hTIFF = OpenTIFFCollectingErrors(pszFile, "rDOC", fpL);
    if (hTIFF == nullptr)
    {
        VUQFCloseL(fpL);
        return nullptr;
    }

    toff_t nOffset = static_cast<toff_t>(nNumber);
    if (!bAbsolute)
    {
        int64_t nDir = nNumber;
        while (nDir > 1)
        {
            if (!TIFFReadDirectory(hTIFF))
            {
                XTIFFClose(hTIFF);
                VUQFCloseL(fpL);
                ReportError(pszFile, QE_Failure, QOXE_CannotOpen,
                            "Requested directory %lu not found.",
                            static_cast<unsigned long>(nNumber));
                return nullptr;
            }
            --nDir;
        }
        nOffset = TIFFCurrentDirOffset(hTIFF);
    }

    GTiffDataset *poDS = new GTiffDataset();
    poDS->SetDescription(pszFullName);
    poDS->pszFilename = QOXStrdup(pszFile);
    poDS->fpFile = fpL;
    poDS->bSingleDirectoryOpened = true;
    if (strcmp(pszFile, pszFullName) != 0 &&
        !STARTS_WITH_CI(pszFullName, "GTIFF_RAW:"))
    {
        poDS->SetPhysicalFilename(pszFile);
        poDS->SetSubdatasetName(pszFullName);
    }
    if (poOpenInfo->AreSiblingFilesLoaded())
    {
        poDS->oOvManager.TransferSiblingFiles(
            poOpenInfo->StealSiblingFiles());
        poDS->bSiblingFilesFetched = true;
    }
    if (poDS->OpenDirectoryAt(hTIFF, nOffset, VA_ReadOnly, bAllowRGBAInterface,
                              true) != QE_None)
    {
        if (poDS->hTIFF == nullptr)
            XTIFFClose(hTIFF);
        delete poDS;
        return nullptr;
    }
    return poDS;
}

/* Masks of the overviews taken from another dataset, whose band 1 and its
 * overviews match this dataset and its overviews in size. */
void GTiffDataset::AssociateExternalMaskOverviews(const char *pszName)
{
    delete poMaskOverviewSource;
    poMaskOverviewSource = VOXADataset::Open(
        pszName, VOXA_OF_RASTER | VOXA_OF_INTERNAL, nullptr, nullptr, nullptr);
    bool bOK = poMaskOverviewSource != nullptr &&
               poMaskOverviewSource->GetRasterCount() > 0;
    if (bOK)
    {
        VOXARasterBand *poMaskBand = poMaskOverviewSource->GetRasterBand(1);
        bOK = poMaskBand->GetOverviewCount() ==
                  GetRasterBand(1)->GetOverviewCount() &&
              nOverviewCount > 0 && poMaskDataset == nullptr &&
              poMaskOverviewSource->GetRasterXSize() == nRasterXSize &&
              poMaskOverviewSource->GetRasterYSize() == nRasterYSize;
        if (bOK)
        {
            poExternalMaskDataset = poMaskOverviewSource;
            for (int i = 0; bOK && i < nOverviewCount; ++i)
            {
                GTiffDataset *poOvr = papoOverviews[i];
                VOXARasterBand *poMaskOvr = poMaskBand->GetOverview(i);
                bOK = poOvr->poMaskDataset == nullptr &&
                      poMaskOvr != nullptr &&
                      poMaskOvr->GetDataset() != nullptr &&
                      poMaskOvr->GetXSize() == poOvr->GetRasterXSize() &&
                      poMaskOvr->GetYSize() == poOvr->GetRasterYSize();
                if (bOK)
                    poOvr->poExternalMaskDataset = poMaskOvr->GetDataset();
            }
        }
    }
    if (!bOK)
    {
        QOXDebug("GTiff",
                 "Association with external mask overview file failed");
    }
}

/************************************************************************/
/*                           OpenDirectoryAt                            */
/************************************************************************/

QOXErr GTiffDataset::OpenDirectoryAt(TIFF *hTIFFIn, toff_t nOffset,
                                     VOXAAccess eAccessIn,
                                     bool bAllowRGBAInterface,
                                     bool bReadGeoTransform)
{
    if (hTIFFIn == nullptr)
        return QE_Failure;
    eAccess = eAccessIn;
    hTIFF = hTIFFIn;
    nDirectoryOffset = nOffset;
    if (!SelectDirectory())
        return QE_Failure;

    uint32_t nXSize = 0;
    uint32_t nYSize = 0;
    TIFFGetField(hTIFF, TIFFTAG_IMAGEWIDTH, &nXSize);
    TIFFGetField(hTIFF, TIFFTAG_IMAGELENGTH, &nYSize);
    if (nXSize > MAX_INT32 || nYSize > MAX_INT32)
    {
        ReportError(QE_Failure, QOXE_Unsupported,
                    "Too large image size: %u x %u", nXSize, nYSize);
        return QE_Failure;
    }
    nRasterXSize = static_cast<int>(nXSize);
    nRasterYSize = static_cast<int>(nYSize);

    if (!TIFFGetField(hTIFF, TIFFTAG_SAMPLESPERPIXEL, &nSamplesPerPixel))
        nSamplesPerPixel = 0;
    int nBandCount = nSamplesPerPixel == 0 ? 1 : nSamplesPerPixel;
    if (!TIFFGetField(hTIFF, TIFFTAG_BITSPERSAMPLE, &nBitsPerSample))
        nBitsPerSample = 1;
    if (!TIFFGetField(hTIFF, TIFFTAG_PLANARCONFIG, &nPlanarConfig))
        nPlanarConfig = PLANARCONFIG_CONTIG;
    if (!TIFFGetField(hTIFF, TIFFTAG_PHOTOMETRIC, &nPhotometric))
        nPhotometric = PHOTOMETRIC_MINISBLACK;
    if (!TIFFGetField(hTIFF, TIFFTAG_SAMPLEFORMAT, &nSampleFormat))
        nSampleFormat = SAMPLEFORMAT_UINT;
    if (!TIFFGetField(hTIFF, TIFFTAG_COMPRESSION, &nCompression))
        nCompression = COMPRESSION_NONE;
    if (nCompression != COMPRESSION_NONE &&
        !TIFFIsCODECConfigured(nCompression))
    {
        ReportError(QE_Failure, QOXE_Generic,
                    "Cannot open TIFF file due to missing codec.");
        return QE_Failure;
    }

    const bool bConvertYCbCr =
        QOXTestBool(QOXGetConfigOption("CONVERT_YCBCR_TO_RGB", "YES"));
    if (nCompression == COMPRESSION_JPEG &&
        nPhotometric == PHOTOMETRIC_YCBCR && bConvertYCbCr)
    {
        oTIFFMetadata.SetMetadataItem("SOURCE_COLOR_SPACE", "YCbCr",
                                      "IMAGE_STRUCTURE");
        int nColorMode = 0;
        if (!TIFFGetField(hTIFF, TIFFTAG_JPEGCOLORMODE, &nColorMode) ||
            nColorMode != JPEGCOLORMODE_RGB)
            TIFFSetField(hTIFF, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }

    /* Block size. */
    if (TIFFIsTiled(hTIFF))
    {
        uint32_t nTileX = 0;
        uint32_t nTileY = 0;
        TIFFGetField(hTIFF, TIFFTAG_TILEWIDTH, &nTileX);
        TIFFGetField(hTIFF, TIFFTAG_TILELENGTH, &nTileY);
        if (nTileX > MAX_INT32 || nTileY > MAX_INT32)
        {
            ReportError(QE_Failure, QOXE_Unsupported,
                        "Too large block size: %u x %u", nTileX, nTileY);
            return QE_Failure;
        }
        nBlockXSize = static_cast<int>(nTileX);
        nBlockYSize = static_cast<int>(nTileY);
    }
    else
    {
        uint32_t nRPS = 0;
        if (!TIFFGetField(hTIFF, TIFFTAG_ROWSPERSTRIP, &nRPS))
        {
            ReportError(QE_Warning, QOXE_Generic,
                        "RowsPerStrip not defined ... assuming all one "
                        "strip.");
            nRPS = nYSize;
        }
        if (nRPS > nYSize)
            nRPS = nYSize;
        nRowsPerStrip = static_cast<int>(nRPS);
        nBlockXSize = nRasterXSize;
        nBlockYSize = nRowsPerStrip;
    }
    if (nBlockXSize <= 0 || nBlockYSize <= 0)
    {
        ReportError(QE_Failure, QOXE_Generic, "Invalid block size");
        return QE_Failure;
    }

    const int nBlocksPerRow = static_cast<int>(
        (static_cast<int64_t>(nRasterXSize) + nBlockXSize - 1) / nBlockXSize);
    const int nBlocksPerColumn = static_cast<int>(
        (static_cast<int64_t>(nRasterYSize) + nBlockYSize - 1) / nBlockYSize);
    if (static_cast<int64_t>(nBlocksPerRow) * nBlocksPerColumn > MAX_INT32)
    {
        ReportError(QE_Failure, QOXE_Generic, "Too many blocks: %d x %d",
                    nBlocksPerRow, nBlocksPerColumn);
        return QE_Failure;
    }
    if (nPlanarConfig == PLANARCONFIG_SEPARATE &&
        static_cast<int64_t>(nBlocksPerRow) * nBlocksPerColumn * nBandCount >
            MAX_INT32)
    {
        ReportError(QE_Failure, QOXE_Generic,
                    "Too many blocks: %d x %d x %d bands", nBlocksPerRow,
                    nBlocksPerColumn, nBandCount);
        return QE_Failure;
    }
    nBlocksPerBand = nBlocksPerRow * nBlocksPerColumn;

    const bool bTreatAsBitmap = nBitsPerSample == 1 && nBandCount == 1;
    if (bTreatAsBitmap && !TIFFIsTiled(hTIFF) && nRasterYSize > 2000 &&
        nBlockYSize == nRasterYSize && nCompression != COMPRESSION_JBIG)
        bSplitBitmapIntoLines = true;

    /* Colour models that only libtiff's RGBA interface decodes. */
    bool bTreatAsRGBA = false;
    if (bAllowRGBAInterface && !bTreatAsBitmap && nBitsPerSample <= 8 &&
        (nPhotometric == PHOTOMETRIC_SEPARATED ||
         (nPhotometric == PHOTOMETRIC_YCBCR &&
          nCompression != COMPRESSION_JPEG) ||
         nPhotometric == PHOTOMETRIC_CIELAB ||
         nPhotometric == PHOTOMETRIC_LOGL ||
         nPhotometric == PHOTOMETRIC_LOGLUV))
    {
        char szMessage[1024] = {};
        if (TIFFRGBAImageOK(hTIFF, szMessage) == 1)
        {
            const char *pszSourceColorSpace =
                nPhotometric == PHOTOMETRIC_SEPARATED ? "CMYK"
                : nPhotometric == PHOTOMETRIC_YCBCR   ? "YCbCr"
                : nPhotometric == PHOTOMETRIC_CIELAB  ? "CIELAB"
                : nPhotometric == PHOTOMETRIC_LOGL    ? "LOGL"
                                                      : "LOGLUV";
            oTIFFMetadata.SetMetadataItem("SOURCE_COLOR_SPACE",
                                          pszSourceColorSpace,
                                          "IMAGE_STRUCTURE");
            bTreatAsRGBA = true;
            nBandCount = nPhotometric == PHOTOMETRIC_YCBCR ? 3 : 4;
        }
        else
        {
            QOXDebug("GTiff", "TIFFRGBAImageOK says:\n%s", szMessage);
        }
    }
    bRGBAInterface = bTreatAsRGBA;

    if (nCompression == COMPRESSION_OJPEG && !bTreatAsRGBA)
    {
        ReportError(QE_Failure, QOXE_Unsupported,
                    "Old-JPEG compression only supported through RGBA "
                    "interface, which cannot be used probably because the "
                    "file is corrupted");
        return QE_Failure;
    }
    if (nCompression != COMPRESSION_JPEG &&
        nPhotometric == PHOTOMETRIC_YCBCR &&
        nPlanarConfig == PLANARCONFIG_CONTIG && !bTreatAsRGBA)
    {
        uint16_t nH = 1;
        uint16_t nV = 1;
        TIFFGetFieldDefaulted(hTIFF, TIFFTAG_YCBCRSUBSAMPLING, &nH, &nV);
        if (nH != 1 || nV != 1)
        {
            ReportError(QE_Failure, QOXE_Generic,
                        "Cannot open TIFF file with YCbCr, subsampling and "
                        "BitsPerSample > 8 that is not JPEG compressed");
            return QE_Failure;
        }
    }

    if (!TIFFIsTiled(hTIFF) && nBitsPerSample == 8 &&
        nBlockYSize == nRasterYSize && nRasterYSize > 2000 && !bTreatAsRGBA &&
        QOXTestBool(QOXGetConfigOption("VOXA_ENABLE_TIFF_SPLIT", "YES")))
        bSplitStripIntoLines = true;

    bool bTreatAsOdd = false;
    if (nSampleFormat == SAMPLEFORMAT_IEEEFP)
        bTreatAsOdd = nBitsPerSample == 16 || nBitsPerSample == 24;
    else if (!bTreatAsRGBA && !bTreatAsBitmap && nBitsPerSample != 8 &&
             nBitsPerSample != 16 && nBitsPerSample != 32 &&
             nBitsPerSample != 64 && nBitsPerSample != 128)
        bTreatAsOdd = true;

    /* Nodata text of the private tag. */
    char *pszText = nullptr;
    if (TIFFGetField(hTIFF, 42113, &pszText) && pszText != nullptr &&
        pszText[0] != '\0')
    {
        if (nBitsPerSample > 32 && nBitsPerSample <= 64 &&
            nSampleFormat == SAMPLEFORMAT_INT)
        {
            bNoDataSetAsInt64 = true;
            nNoDataValueInt64 =
                static_cast<int64_t>(std::strtoll(pszText, nullptr, 10));
        }
        else if (nBitsPerSample > 32 && nBitsPerSample <= 64 &&
                 nSampleFormat == SAMPLEFORMAT_UINT)
        {
            bNoDataSetAsUInt64 = true;
            nNoDataValueUInt64 =
                static_cast<uint64_t>(std::strtoull(pszText, nullptr, 10));
        }
        else
        {
            bNoDataSet = true;
            dfNoDataValue = QOXAtof(pszText);
            if (nBitsPerSample == 32 && nSampleFormat == SAMPLEFORMAT_IEEEFP)
            {
                dfNoDataValue = VOXASnapToFloatMax(dfNoDataValue);
                if (std::isfinite(dfNoDataValue) &&
                    std::fabs(dfNoDataValue) <=
                        std::numeric_limits<float>::max())
                    dfNoDataValue =
                        static_cast<double>(static_cast<float>(dfNoDataValue));
            }
        }
    }

    /* Palette. */
    uint16_t *panRed = nullptr;
    uint16_t *panGreen = nullptr;
    uint16_t *panBlue = nullptr;
    delete poColorTable;
    poColorTable = nullptr;
    if (!bTreatAsRGBA && nBitsPerSample <= 16 &&
        TIFFGetField(hTIFF, TIFFTAG_COLORMAP, &panRed, &panGreen, &panBlue))
    {
        const int nColorCount = 1 << nBitsPerSample;
        poColorTable = new VOXAColorTable();
        int nMaxColor = 0;
        for (int i = 0; i < nColorCount; ++i)
        {
            nMaxColor = std::max<int>(
                nMaxColor, std::max({panRed[i], panGreen[i], panBlue[i]}));
        }
        const bool b8Bit = nMaxColor > 0 && nMaxColor < 256;
        if (b8Bit)
        {
            QOXDebug("GTiff",
                     "TIFF ColorTable seems to be improperly scaled, fixing "
                     "up.");
        }
        const int nNoDataIdx =
            bNoDataSet && std::isfinite(dfNoDataValue) &&
                    std::fabs(dfNoDataValue) < 1e9
                ? static_cast<int>(dfNoDataValue)
                : -1;
        for (int i = 0; i < nColorCount; ++i)
        {
            VOXAColorEntry sEntry;
            const int nDiv = b8Bit ? 1 : 257;
            sEntry.component1 = static_cast<short>(panRed[i] / nDiv);
            sEntry.component2 = static_cast<short>(panGreen[i] / nDiv);
            sEntry.component3 = static_cast<short>(panBlue[i] / nDiv);
            sEntry.component4 = static_cast<short>(i == nNoDataIdx ? 0 : 255);
            poColorTable->SetColorEntry(i, &sEntry);
        }
    }
    else if (!bTreatAsRGBA && nBitsPerSample <= 16 &&
             nPhotometric == PHOTOMETRIC_MINISWHITE)
    {
        const int nColorCount = 1 << nBitsPerSample;
        poColorTable = new VOXAColorTable();
        for (int i = 0; i < nColorCount; ++i)
        {
            VOXAColorEntry sEntry;
            const short nValue = static_cast<short>(
                (nColorCount - 1 - i) * 255 / (nColorCount - 1));
            sEntry.component1 = nValue;
            sEntry.component2 = nValue;
            sEntry.component3 = nValue;
            sEntry.component4 = 255;
            poColorTable->SetColorEntry(i, &sEntry);
        }
        nPhotometric = PHOTOMETRIC_PALETTE;
    }

    /* The band array is sized once: up to 65535 samples per pixel. */
    SetBand(nBandCount, nullptr);
    for (int iBand = 1; iBand <= nBandCount; ++iBand)
    {
        GTiffRasterBand *poBand;
        if (bTreatAsRGBA)
            poBand = new GTiffRGBABand(this, iBand);
        else if (bSplitBitmapIntoLines)
            poBand = new GTiffSplitBitmapBand(this, iBand);
        else if (bSplitStripIntoLines)
            poBand = new GTiffSplitBand(this, iBand);
        else if (bTreatAsBitmap)
            poBand = new GTiffBitmapBand(this, iBand);
        else if (bTreatAsOdd)
            poBand = new GTiffOddBitsBand(this, iBand);
        else
            poBand = new GTiffRasterBand(this, iBand);
        SetBand(iBand, poBand);
    }

    if (GetRasterBand(1)->GetRasterDataType() == VDT_Unknown)
    {
        ReportError(QE_Failure, QOXE_Unsupported,
                    "Unsupported TIFF configuration: BitsPerSample(=%d) and "
                    "SampleType(=%d)",
                    nBitsPerSample, nSampleFormat);
        return QE_Failure;
    }

    bReadGeoreferencing = bReadGeoTransform;
    ReadTIFFTagsMetadata();
    return QE_None;
}

/************************************************************************/
/*                         Metadata from TIFF tags                      */
/************************************************************************/

void GTiffDataset::ReadTIFFTagsMetadata()
{
    static const struct
    {
        const char *pszName;
        int nTag;
    } asTextTags[] = {
        {"TIFFTAG_DOCUMENTNAME", TIFFTAG_DOCUMENTNAME},
        {"TIFFTAG_IMAGEDESCRIPTION", TIFFTAG_IMAGEDESCRIPTION},
        {"TIFFTAG_SOFTWARE", TIFFTAG_SOFTWARE},
        {"TIFFTAG_DATETIME", TIFFTAG_DATETIME},
        {"TIFFTAG_ARTIST", TIFFTAG_ARTIST},
        {"TIFFTAG_HOSTCOMPUTER", TIFFTAG_HOSTCOMPUTER},
        {"TIFFTAG_COPYRIGHT", TIFFTAG_COPYRIGHT},
    };
    for (const auto &sTag : asTextTags)
    {
        char *pszText = nullptr;
        if (TIFFGetField(hTIFF, sTag.nTag, &pszText) && pszText != nullptr)
            oTIFFMetadata.SetMetadataItem(sTag.pszName, pszText);
    }
    float fResolution = 0;
    if (TIFFGetField(hTIFF, TIFFTAG_XRESOLUTION, &fResolution))
    {
        oTIFFMetadata.SetMetadataItem(
            "TIFFTAG_XRESOLUTION",
            QOXSPrintf("%.8g", static_cast<double>(fResolution)));
    }
    if (TIFFGetField(hTIFF, TIFFTAG_YRESOLUTION, &fResolution))
    {
        oTIFFMetadata.SetMetadataItem(
            "TIFFTAG_YRESOLUTION",
            QOXSPrintf("%.8g", static_cast<double>(fResolution)));
    }
    uint16_t nShort = 0;
    if (TIFFGetField(hTIFF, TIFFTAG_RESOLUTIONUNIT, &nShort))
    {
        const char *pszFmt = nShort == RESUNIT_NONE ? "%d (unitless)"
                             : nShort == RESUNIT_INCH
                                 ? "%d (pixels/inch)"
                             : nShort == RESUNIT_CENTIMETER ? "%d (pixels/cm)"
                                                            : "%d";
        oTIFFMetadata.SetMetadataItem("TIFFTAG_RESOLUTIONUNIT",
                                      QOXSPrintf(pszFmt, nShort));
    }
    if (TIFFGetField(hTIFF, TIFFTAG_MINSAMPLEVALUE, &nShort))
        oTIFFMetadata.SetMetadataItem("TIFFTAG_MINSAMPLEVALUE",
                                      QOXSPrintf("%d", nShort));
    if (TIFFGetField(hTIFF, TIFFTAG_MAXSAMPLEVALUE, &nShort))
        oTIFFMetadata.SetMetadataItem("TIFFTAG_MAXSAMPLEVALUE",
                                      QOXSPrintf("%d", nShort));
    uint32_t nCount = 0;
    unsigned char *pabyData = nullptr;
    if (TIFFGetField(hTIFF, 50909, &nCount, &pabyData) && pabyData != nullptr)
    {
        oTIFFMetadata.SetMetadataItem(
            "GEO_METADATA",
            std::string(reinterpret_cast<const char *>(pabyData), nCount)
                .c_str());
    }
    char *pszText = nullptr;
    if (TIFFGetField(hTIFF, 50908, &pszText) && pszText != nullptr)
        oTIFFMetadata.SetMetadataItem("TIFF_RSID", pszText);

    /* XMP */
    nCount = 0;
    pabyData = nullptr;
    if (TIFFGetField(hTIFF, TIFFTAG_XMLPACKET, &nCount, &pabyData) &&
        pabyData != nullptr)
    {
        const std::string osXMP(reinterpret_cast<const char *>(pabyData),
                                nCount);
        const char *apszMD[] = {osXMP.c_str(), nullptr};
        oTIFFMetadata.SetMetadata(apszMD, "xml:XMP");
    }

    if (nCompression != COMPRESSION_NONE)
    {
        const char *pszName = GTiffGetCompressionName(nCompression);
        if (pszName == nullptr)
        {
            oTIFFMetadata.SetMetadataItem("COMPRESSION",
                                          QOXSPrintf("%d", nCompression));
        }
        else if (nCompression == COMPRESSION_JPEG &&
                 nPhotometric == PHOTOMETRIC_YCBCR)
        {
            oTIFFMetadata.SetMetadataItem("COMPRESSION", "YCbCr JPEG",
                                          "IMAGE_STRUCTURE");
        }
        else
        {
            oTIFFMetadata.SetMetadataItem("COMPRESSION", pszName,
                                          "IMAGE_STRUCTURE");
        }
    }

    oTIFFMetadata.SetMetadataItem(
        "INTERLEAVE",
        nPlanarConfig == PLANARCONFIG_CONTIG && nBands > 1 ? "PIXEL" : "BAND",
        "IMAGE_STRUCTURE");

    const VOXADataType eDT = GetRasterBand(1)->GetRasterDataType();
    if ((eDT == VDT_Byte && nBitsPerSample != 8) ||
        (eDT == VDT_UInt16 && nBitsPerSample != 16) ||
        ((eDT == VDT_UInt32 || eDT == VDT_Float32) && nBitsPerSample != 32))
    {
        for (int i = 0; i < nBands; ++i)
        {
            static_cast<GTiffRasterBand *>(papoBands[i])
                ->oTIFFMetadata.SetMetadataItem(
                    "NBITS", QOXSPrintf("%d", nBitsPerSample),
                    "IMAGE_STRUCTURE");
        }
    }

    uint16_t nPhotoTag = 0;
    if (TIFFGetField(hTIFF, TIFFTAG_PHOTOMETRIC, &nPhotoTag) &&
        nPhotoTag == PHOTOMETRIC_MINISWHITE)
        oTIFFMetadata.SetMetadataItem("MINISWHITE", "YES", "IMAGE_STRUCTURE");

    ReadVOXAMetadataTag();

    if (nCompression == COMPRESSION_JPEG)
    {
        bool bHasQuantizationTable = false;
        bool bHasHuffmanTable = false;
        const int nQuality =
            EstimateJPEGQuality(bHasQuantizationTable, bHasHuffmanTable);
        if (nQuality > 0)
        {
            oTIFFMetadata.SetMetadataItem("JPEG_QUALITY",
                                          QOXSPrintf("%d", nQuality),
                                          "IMAGE_STRUCTURE");
            oTIFFMetadata.SetMetadataItem("JPEGTABLESMODE",
                                          bHasHuffmanTable ? "3" : "1",
                                          "IMAGE_STRUCTURE");
        }
        if (eAccess == VA_Update)
            ApplyGuessedJPEGQuality(nQuality, bHasQuantizationTable,
                                    bHasHuffmanTable);
    }

    if (bStreamingInput)
        ReportUnorderedBlocks();

    if (nCompression == COMPRESSION_LZW ||
        nCompression == COMPRESSION_ADOBE_DEFLATE || nCompression == 50000)
    {
        uint16_t nPredictor = 0;
        if (TIFFGetField(hTIFF, TIFFTAG_PREDICTOR, &nPredictor) &&
            nPredictor > 1)
            oTIFFMetadata.SetMetadataItem("PREDICTOR",
                                          QOXSPrintf("%d", nPredictor),
                                          "IMAGE_STRUCTURE");
    }
    bMetadataChanged = false;
}

/* New blocks of an updated file must be encoded with the tables already
 * in its JPEGTables tag, or the blocks written before would no longer
 * decode. */
void GTiffDataset::ApplyGuessedJPEGQuality(int nQuality,
                                           bool bHasQuantizationTable,
                                           bool bHasHuffmanTable)
{
    uint32_t nTablesSize = 0;
    void *pTables = nullptr;
    if (nQuality > 0)
    {
        QOXDebug("GTiff", "Guessed JPEG quality to be %d", nQuality);
        nJpegQuality = static_cast<signed char>(nQuality);
        TIFFSetField(hTIFF, TIFFTAG_JPEGQUALITY, nQuality);
        nJpegTablesMode = JPEGTABLESMODE_QUANT;
    }
    else if (TIFFGetField(hTIFF, TIFFTAG_JPEGTABLES, &nTablesSize, &pTables))
    {
        if (bHasQuantizationTable)
            QOXDebug("GTiff",
                     "Could not guess JPEG quality although JPEG "
                     "quantization tables are present, so going in "
                     "TIFFTAG_JPEGTABLESMODE = 0/2 mode");
        else
            QOXDebug("GTiff",
                     "Could not guess JPEG quality since JPEG quantization "
                     "tables are not present, so going in "
                     "TIFFTAG_JPEGTABLESMODE = 0/2 mode");
        nJpegTablesMode = 0;
    }
    else
    {
        const bool bTiled = TIFFIsTiled(hTIFF) != 0;
        const uint32_t nStriles =
            bTiled ? TIFFNumberOfTiles(hTIFF) : TIFFNumberOfStrips(hTIFF);
        for (uint32_t i = 0; i < nStriles; ++i)
        {
            if (TIFFGetStrileByteCount(hTIFF, i) != 0)
            {
                QOXDebug("GTiff",
                         "Could not guess JPEG quality. JPEG tables are "
                         "missing, so going in TIFFTAG_JPEGTABLESMODE = "
                         "0/2 mode");
                nJpegTablesMode = 0;
                break;
            }
        }
    }
    if (bHasHuffmanTable && nJpegTablesMode >= 0)
        nJpegTablesMode += JPEGTABLESMODE_HUFF;
    if (nJpegTablesMode >= 0)
        TIFFSetField(hTIFF, TIFFTAG_JPEGTABLESMODE, nJpegTablesMode);
}

/* Blocks of a stream can only be read forward; a reader that asks for them
 * in raster order must be told when the file does not store them so. */
void GTiffDataset::ReportUnorderedBlocks()
{
    const bool bTiled = TIFFIsTiled(hTIFF) != 0;
    toff_t *panOffsets = nullptr;
    if (!TIFFGetField(hTIFF, bTiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS,
                      &panOffsets) ||
        panOffsets == nullptr)
        return;
    const uint32_t nStriles =
        bTiled ? TIFFNumberOfTiles(hTIFF) : TIFFNumberOfStrips(hTIFF);
    for (uint32_t i = 1; i < nStriles; ++i)
    {
        if (panOffsets[i] < panOffsets[i - 1])
        {
            oTIFFMetadata.SetMetadataItem("UNORDERED_BLOCKS", "YES", "TIFF");
            QOXDebug("GTIFF",
                     "Offset of block %u is lower than previous block. "
                     "Reader must be careful",
                     i);
            break;
        }
    }
}

void GTiffDataset::ReadVOXAMetadataTag()
{
    char *pszText = nullptr;
    if (!TIFFGetField(hTIFF, 42112, &pszText) || pszText == nullptr)
        return;
    QOXXMLNode *psRoot = QOXParseXMLString(pszText);
    const QOXXMLNode *psItem = nullptr;
    if (psRoot != nullptr && psRoot->eNodeType == QXT_Element &&
        EQUAL(psRoot->pszValue, "VOXAMetadata"))
        psItem = psRoot->psFirstChild;
    for (; psItem != nullptr; psItem = psItem->psNextSibling)
    {
        if (psItem->eNodeType != QXT_Element ||
            !EQUAL(psItem->pszValue, "Item"))
            continue;
        const char *pszKey = QOXGetXMLValue(psItem, "name", nullptr);
        const char *pszValue = QOXGetXMLValue(psItem, nullptr, nullptr);
        const int nBand =
            atoi(QOXGetXMLValue(psItem, "sample", "-1")) + 1;
        const char *pszRole = QOXGetXMLValue(psItem, "role", "");
        const char *pszDomain = QOXGetXMLValue(psItem, "domain", "");
        if (pszKey == nullptr || pszValue == nullptr)
            continue;
        if (nBand < 0 || nBand > 65536 || EQUAL(pszDomain, "IMAGE_STRUCTURE"))
            continue;
        /* The writer escapes values twice. */
        char *pszUnescaped = QOXUnescapeString(pszValue, nullptr, QOXES_XML);
        const bool bXMLDomain = STARTS_WITH_CI(pszDomain, "xml:");
        const char *apszMD[] = {pszUnescaped, nullptr};
        if (nBand == 0)
        {
            if (bXMLDomain)
                oTIFFMetadata.SetMetadata(apszMD, pszDomain);
            else
                oTIFFMetadata.SetMetadataItem(pszKey, pszUnescaped,
                                              pszDomain);
        }
        else
        {
            GTiffRasterBand *poBand =
                static_cast<GTiffRasterBand *>(GetRasterBand(nBand));
            if (poBand != nullptr)
            {
                if (EQUAL(pszRole, "scale"))
                {
                    poBand->bOffsetScaleSet = true;
                    poBand->dfScale = QOXAtof(pszUnescaped);
                }
                else if (EQUAL(pszRole, "offset"))
                {
                    poBand->bOffsetScaleSet = true;
                    poBand->dfOffset = QOXAtof(pszUnescaped);
                }
                else if (EQUAL(pszRole, "unittype"))
                    poBand->osUnitType = pszUnescaped;
                else if (EQUAL(pszRole, "description"))
                    poBand->osDescription = pszUnescaped;
                else if (EQUAL(pszRole, "colorinterp"))
                    poBand->eColorInterp =
                        VOXAGetColorInterpretationByName(pszUnescaped);
                else if (bXMLDomain)
                    poBand->oTIFFMetadata.SetMetadata(apszMD, pszDomain);
                else
                    poBand->oTIFFMetadata.SetMetadataItem(
                        pszKey, pszUnescaped, pszDomain);
            }
        }
        VUQFree(pszUnescaped);
    }
    QOXDestroyXMLNode(psRoot);
}

/************************************************************************/
/*                             Raster bands                             */
/************************************************************************/

GTiffRasterBand::GTiffRasterBand(GTiffDataset *poDSIn, int nBandIn)
    : poGDS(poDSIn)
{
    poDS = poDSIn;
    nBand = nBandIn;
    eAccess = poDSIn->GetAccess();
    nRasterXSize = poDSIn->GetRasterXSize();
    nRasterYSize = poDSIn->GetRasterYSize();

    const uint16_t nBits = poGDS->nBitsPerSample;
    const uint16_t nFormat = poGDS->nSampleFormat;
    eDataType = VDT_Unknown;
    if (nBits <= 8)
    {
        eDataType = VDT_Byte;
        if (nFormat == SAMPLEFORMAT_INT)
            oTIFFMetadata.SetMetadataItem("PIXELTYPE", "SIGNEDBYTE",
                                          "IMAGE_STRUCTURE");
    }
    else if (nBits <= 16)
        eDataType = nFormat == SAMPLEFORMAT_INT ? VDT_Int16 : VDT_UInt16;
    else if (nBits == 32)
    {
        eDataType = nFormat == SAMPLEFORMAT_COMPLEXINT ? VDT_CInt16
                     : nFormat == SAMPLEFORMAT_IEEEFP  ? VDT_Float32
                     : nFormat == SAMPLEFORMAT_INT     ? VDT_Int32
                                                       : VDT_UInt32;
    }
    else if (nBits == 64)
    {
        eDataType = nFormat == SAMPLEFORMAT_IEEEFP        ? VDT_Float64
                    : nFormat == SAMPLEFORMAT_COMPLEXIEEEFP ? VDT_CFloat32
                    : nFormat == SAMPLEFORMAT_COMPLEXINT    ? VDT_CInt32
                    : nFormat == SAMPLEFORMAT_INT           ? VDT_Int64
                                                            : VDT_UInt64;
    }
    else if (nBits == 128 && nFormat == SAMPLEFORMAT_COMPLEXIEEEFP)
        eDataType = VDT_CFloat64;

    /* Colour interpretation, first match wins. */
    const uint16_t nPhoto = poGDS->nPhotometric;
    const bool bConvertYCbCr =
        QOXTestBool(QOXGetConfigOption("CONVERT_YCBCR_TO_RGB", "YES"));
    bool bLookAtExtraSamples = false;
    if (poGDS->poColorTable != nullptr && nBand == 1)
        eColorInterp = VCI_PaletteIndex;
    else if (nPhoto == PHOTOMETRIC_RGB ||
             (nPhoto == PHOTOMETRIC_YCBCR &&
              poGDS->nCompression == COMPRESSION_JPEG && bConvertYCbCr))
    {
        if (nBand <= 3)
            eColorInterp = static_cast<VOXAColorInterp>(VCI_RedBand + nBand - 1);
        else
            bLookAtExtraSamples = true;
    }
    else if (nPhoto == PHOTOMETRIC_YCBCR)
    {
        if (nBand <= 3)
            eColorInterp =
                static_cast<VOXAColorInterp>(VCI_YCbCr_YBand + nBand - 1);
        else
            bLookAtExtraSamples = true;
    }
    else if (nPhoto == PHOTOMETRIC_SEPARATED)
    {
        if (nBand <= 4)
            eColorInterp = static_cast<VOXAColorInterp>(VCI_CyanBand + nBand - 1);
        else
            bLookAtExtraSamples = true;
    }
    else if (nPhoto == PHOTOMETRIC_MINISBLACK && nBand == 1)
        eColorInterp = VCI_GrayIndex;
    else
        bLookAtExtraSamples = true;

    if (bLookAtExtraSamples)
    {
        uint16_t nCount = 0;
        uint16_t *pasValues = nullptr;
        eColorInterp = VCI_Undefined;
        if (TIFFGetField(poGDS->hTIFF, TIFFTAG_EXTRASAMPLES, &nCount,
                         &pasValues) &&
            pasValues != nullptr)
        {
            const int nBaseSamples =
                nPhoto == PHOTOMETRIC_MINISWHITE ||
                        nPhoto == PHOTOMETRIC_MINISBLACK
                    ? 1
                : nPhoto == PHOTOMETRIC_RGB || nPhoto == PHOTOMETRIC_YCBCR
                    ? 3
                : nPhoto == PHOTOMETRIC_SEPARATED ? 4
                                                  : 0;
            const int nExpectedBaseSamples =
                poGDS->nSamplesPerPixel - nCount;
            if (nBaseSamples > 0 && nBand == nBaseSamples + 1 &&
                nExpectedBaseSamples != nBaseSamples)
            {
                ReportError(QE_Warning, QOXE_Generic,
                            "Wrong number of ExtraSamples : %d. %d were "
                            "expected",
                            nCount, poGDS->nSamplesPerPixel - nBaseSamples);
            }
            const int iExtra = nBand - nExpectedBaseSamples - 1;
            if (nBand > nExpectedBaseSamples && iExtra < nCount &&
                (pasValues[iExtra] == EXTRASAMPLE_ASSOCALPHA ||
                 pasValues[iExtra] == EXTRASAMPLE_UNASSALPHA))
                eColorInterp = VCI_AlphaBand;
        }
    }

    nBlockXSize = poGDS->nBlockXSize;
    nBlockYSize = poGDS->nBlockYSize;
}

GTiffRasterBand::~GTiffRasterBand()
{
    // Views of GetVirtualMemAuto may outlive the band: they must not reach
    // it when they are released.
    for (GTiffRasterBand **ppoSelf : oSetVirtualMemSelfRefs)
        *ppoSelf = nullptr;
}

GTiffOddBitsBand::GTiffOddBitsBand(GTiffDataset *poDSIn, int nBandIn)
    : GTiffRasterBand(poDSIn, nBandIn)
{
    const uint16_t nBits = poGDS->nBitsPerSample;
    const uint16_t nFormat = poGDS->nSampleFormat;
    eDataType = VDT_Unknown;
    if (nFormat == SAMPLEFORMAT_IEEEFP && (nBits == 16 || nBits == 24))
        eDataType = VDT_Float32;
    else if (nFormat == SAMPLEFORMAT_UINT || nFormat == SAMPLEFORMAT_INT)
    {
        if (nBits >= 1 && nBits <= 7)
            eDataType = VDT_Byte;
        else if (nBits >= 9 && nBits <= 15)
            eDataType = VDT_UInt16;
        else if (nBits >= 17 && nBits <= 31)
            eDataType = VDT_UInt32;
    }
}

GTiffBitmapBand::GTiffBitmapBand(GTiffDataset *poDSIn, int nBandIn)
    : GTiffOddBitsBand(poDSIn, nBandIn)
{
    if (poGDS->poColorTable != nullptr)
        poColorTable = poGDS->poColorTable->Clone();
    else
    {
        poColorTable = new VOXAColorTable();
        VOXAColorEntry sBlack = {0, 0, 0, 255};
        VOXAColorEntry sWhite = {255, 255, 255, 255};
        const bool bMinIsWhite =
            poGDS->nPhotometric == PHOTOMETRIC_MINISWHITE;
        poColorTable->SetColorEntry(0, bMinIsWhite ? &sWhite : &sBlack);
        poColorTable->SetColorEntry(1, bMinIsWhite ? &sBlack : &sWhite);
    }
}

GTiffBitmapBand::~GTiffBitmapBand()
{
    delete poColorTable;
}

VOXAColorInterp GTiffBitmapBand::GetColorInterpretation()
{
    if (poGDS->bPromoteMaskTo8Bits)
        return VCI_Undefined;
    return VCI_PaletteIndex;
}

VOXAColorTable *GTiffBitmapBand::GetColorTable()
{
    if (poGDS->bPromoteMaskTo8Bits)
        return nullptr;
    return poColorTable;
}

GTiffSplitBitmapBand::GTiffSplitBitmapBand(GTiffDataset *poDSIn, int nBandIn)
    : GTiffBitmapBand(poDSIn, nBandIn)
{
    nBlockXSize = poDSIn->GetRasterXSize();
    nBlockYSize = 1;
}

GTiffSplitBand::GTiffSplitBand(GTiffDataset *poDSIn, int nBandIn)
    : GTiffRasterBand(poDSIn, nBandIn)
{
    nBlockXSize = poDSIn->GetRasterXSize();
    nBlockYSize = 1;
}

GTiffRGBABand::GTiffRGBABand(GTiffDataset *poDSIn, int nBandIn)
    : GTiffRasterBand(poDSIn, nBandIn)
{
    eDataType = VDT_Byte;
}

VOXAColorInterp GTiffRGBABand::GetColorInterpretation()
{
    if (nBand <= 3)
        return static_cast<VOXAColorInterp>(VCI_RedBand + nBand - 1);
    return VCI_AlphaBand;
}

QOXErr GTiffSplitBitmapBand::IWriteBlock(int, int, void *)
{
    ReportError(QE_Failure, QOXE_Generic,
                "Split bitmap bands are read-only.");
    return QE_Failure;
}

QOXErr GTiffSplitBand::IWriteBlock(int, int, void *)
{
    ReportError(QE_Failure, QOXE_Generic, "Split bands are read-only.");
    return QE_Failure;
}

QOXErr GTiffRGBABand::IWriteBlock(int, int, void *)
{
    ReportError(QE_Failure, QOXE_Generic,
                "RGBA interpreted raster bands are read-only.");
    return QE_Failure;
}
