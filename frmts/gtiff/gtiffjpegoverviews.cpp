/*
 * gtiffjpegoverviews.cpp: implicit overviews of JPEG-compressed files.
 *
 * A JPEG decoder can decode at 1/2, 1/4 and 1/8 of the full size for little
 * more than the cost of the entropy decoding. A JPEG-compressed TIFF without
 * internal overviews therefore offers up to three reduced levels: each block
 * of a level wraps the matching strip or tile of the file, prefixed by the
 * file's JPEG tables, into a standalone JPEG stream and lets the JPEG driver
 * decode it at the reduced scale.
 */
#include "gtiff_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "vuqtiff.h"

#include <algorithm>
#include <cstring>

/* Streams up to this size are copied into the in-memory file; larger ones
 * are read in place through a sparse-file description. */
constexpr int JPEG_STREAM_COPY_LIMIT = 65535;

/************************************************************************/
/*                     CountImplicitJPEGOverviews                       */
/************************************************************************/

int GTiffDataset::CountImplicitJPEGOverviews()
{
    if (nImplicitJPEGOverviewCount >= 0)
        return nImplicitJPEGOverviewCount;
    nImplicitJPEGOverviewCount = 0;
    if (poBaseDataset != nullptr || eAccess == VA_Update ||
        nCompression != COMPRESSION_JPEG ||
        (nRasterXSize < 256 && nRasterYSize < 256) ||
        !QOXTestBool(QOXGetConfigOption("GTIFF_IMPLICIT_JPEG_OVR", "YES")) ||
        VOXAGetDriverByName("JPEG") == nullptr)
        return 0;
    const char *pszSourceColorSpace =
        oTIFFMetadata.GetMetadataItem("SOURCE_COLOR_SPACE", "IMAGE_STRUCTURE");
    if (pszSourceColorSpace != nullptr && EQUAL(pszSourceColorSpace, "CMYK"))
        return 0;

    int nCount = 1;
    if (nRasterXSize >= 1024 || nRasterYSize >= 1024)
        nCount = 3;
    else if (nRasterXSize >= 512 || nRasterYSize >= 512)
        nCount = 2;

    SelectDirectory();
    uint32_t nJPEGTableSize = 0;
    void *pJPEGTable = nullptr;
    static const unsigned char abySOI[2] = {0xFF, 0xD8};
    const void *pPrefix = abySOI;
    int nPrefixSize = 2;
    if (TIFFGetField(hTIFF, TIFFTAG_JPEGTABLES, &nJPEGTableSize,
                     &pJPEGTable))
    {
        /* The tables end with an end-of-image marker, which the block's
         * stream replaces. */
        if (pJPEGTable == nullptr || nJPEGTableSize == 0 ||
            nJPEGTableSize > INT_MAX ||
            static_cast<const unsigned char *>(
                pJPEGTable)[nJPEGTableSize - 1] != 0xD9)
            return 0;
        pPrefix = pJPEGTable;
        nPrefixSize = static_cast<int>(nJPEGTableSize) - 1;
    }

    papoImplicitJPEGOverviews = static_cast<GTiffJPEGOverviewDS **>(
        QOXCalloc(nCount, sizeof(GTiffJPEGOverviewDS *)));
    if (papoImplicitJPEGOverviews == nullptr)
        return 0;
    for (int i = 0; i < nCount; ++i)
        papoImplicitJPEGOverviews[i] =
            new GTiffJPEGOverviewDS(this, i + 1, pPrefix, nPrefixSize);
    nImplicitJPEGOverviewAllocated = static_cast<signed char>(nCount);
    nImplicitJPEGOverviewCount = static_cast<signed char>(nCount);
    return nCount;
}

void GTiffDataset::DestroyImplicitJPEGOverviews()
{
    for (int i = 0; i < nImplicitJPEGOverviewAllocated; ++i)
        delete papoImplicitJPEGOverviews[i];
    nImplicitJPEGOverviewAllocated = 0;
    if (nImplicitJPEGOverviewCount > 0)
        nImplicitJPEGOverviewCount = 0;
    QOXFree(papoImplicitJPEGOverviews);
    papoImplicitJPEGOverviews = nullptr;
}

/************************************************************************/
/*                         GTiffJPEGOverviewDS                          */
/************************************************************************/

GTiffJPEGOverviewDS::GTiffJPEGOverviewDS(GTiffDataset *poParentDatasetIn,
                                         int nOverviewLevelIn,
                                         const void *pJPEGTable,
                                         int nJPEGTableSizeIn)
    : poParentDataset(poParentDatasetIn), nOverviewLevel(nOverviewLevelIn),
      nJPEGTableSize(nJPEGTableSizeIn)
{
    ShareLockWithParentDataset(poParentDataset);

    /* Three components that are not YCbCr: an Adobe segment with
     * transform 0 stops the decoder from converting them. */
    const bool bAddAdobe = poParentDataset->nPlanarConfig ==
                               PLANARCONFIG_CONTIG &&
                           poParentDataset->nBands == 3 &&
                           poParentDataset->nPhotometric != PHOTOMETRIC_YCBCR;
    static const unsigned char abyAdobe[16] = {
        0xFF, 0xEE, 0x00, 0x0E, 'A', 'd', 'o', 'b',
        'e',  0x00, 0x64, 0x00, 0x00, 0x00, 0x00, 0x00};
    if (bAddAdobe)
        nJPEGTableSize += static_cast<int>(sizeof(abyAdobe));
    pabyJPEGTable = static_cast<unsigned char *>(
        QOXMalloc(std::max(1, nJPEGTableSize)));
    if (pabyJPEGTable != nullptr)
    {
        memcpy(pabyJPEGTable, pJPEGTable, nJPEGTableSizeIn);
        if (bAddAdobe)
            memcpy(pabyJPEGTable + nJPEGTableSizeIn, abyAdobe,
                   sizeof(abyAdobe));
    }
    else
    {
        nJPEGTableSize = 0;
    }
    osJPEGTableFilename = QOXSPrintf("/vuqmem/jpegtable_%p", this);
    VUQLFILE *fp = VUQFileFromMemBuffer(osJPEGTableFilename.c_str(),
                                        pabyJPEGTable, nJPEGTableSize, TRUE);
    if (fp != nullptr)
        VUQFCloseL(fp);
    else
        QOXFree(pabyJPEGTable);
    // The file owns the bytes from now on.
    pabyJPEGTable = nullptr;

    const int nScale = 1 << nOverviewLevel;
    nRasterXSize = static_cast<int>(
        (static_cast<int64_t>(poParentDataset->nRasterXSize) + nScale - 1) /
        nScale);
    nRasterYSize = static_cast<int>(
        (static_cast<int64_t>(poParentDataset->nRasterYSize) + nScale - 1) /
        nScale);
    for (int i = 1; i <= poParentDataset->nBands; ++i)
        SetBand(i, new GTiffJPEGOverviewBand(this, i));

    SetMetadataItem("INTERLEAVE", "PIXEL", "IMAGE_STRUCTURE");
    SetMetadataItem("COMPRESSION",
                    poParentDataset->nPhotometric == PHOTOMETRIC_YCBCR
                        ? "YCbCr JPEG"
                        : "JPEG",
                    "IMAGE_STRUCTURE");
}

GTiffJPEGOverviewDS::~GTiffJPEGOverviewDS()
{
    if (poJPEGDataset != nullptr)
        VOXAClose(VOXADataset::ToHandle(poJPEGDataset));
    VUQUnlink(osJPEGTableFilename.c_str());
    if (!osStrileFilename.empty())
        VUQUnlink(osStrileFilename.c_str());
}

QOXErr GTiffJPEGOverviewDS::IRasterIO(
    VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize, int nYSize,
    void *pData, int nBufXSize, int nBufYSize, VOXADataType eBufType,
    int nBandCount, int *panBandMap, int64_t nPixelSpace, int64_t nLineSpace,
    int64_t nBandSpace, VOXARasterIOExtraArg *psExtraArg)
{
    /* Each decoded block serves all the bands of a pixel-interleaved
     * file. */
    if (nBandCount > 1 &&
        poParentDataset->nPlanarConfig == PLANARCONFIG_CONTIG &&
        (poParentDataset->nBlockXSize < poParentDataset->nRasterXSize ||
         poParentDataset->nBlockYSize > 1))
    {
        return BlockBasedRasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize, pData,
                                  nBufXSize, nBufYSize, eBufType, nBandCount,
                                  panBandMap, nPixelSpace, nLineSpace,
                                  nBandSpace, psExtraArg);
    }
    return VOXADataset::IRasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize, pData,
                                  nBufXSize, nBufYSize, eBufType, nBandCount,
                                  panBandMap, nPixelSpace, nLineSpace,
                                  nBandSpace, psExtraArg);
}

/************************************************************************/
/*                        GTiffJPEGOverviewBand                         */
/************************************************************************/

GTiffJPEGOverviewBand::GTiffJPEGOverviewBand(GTiffJPEGOverviewDS *poDSIn,
                                             int nBandIn)
{
    poDS = poDSIn;
    nBand = nBandIn;
    VOXARasterBand *poParentBand =
        poDSIn->poParentDataset->GetRasterBand(nBandIn);
    eDataType = poParentBand->GetRasterDataType();
    nRasterXSize = poDSIn->GetRasterXSize();
    nRasterYSize = poDSIn->GetRasterYSize();
    int nParentBlockXSize = 0;
    int nParentBlockYSize = 0;
    poParentBand->GetBlockSize(&nParentBlockXSize, &nParentBlockYSize);
    const int nScale = 1 << poDSIn->nOverviewLevel;
    nBlockXSize = (nParentBlockXSize + nScale - 1) / nScale;
    nBlockYSize = (nParentBlockYSize + nScale - 1) / nScale;
}

QOXErr GTiffJPEGOverviewBand::IReadBlock(int nBlockXOff, int nBlockYOff,
                                         void *pImage)
{
    GTiffJPEGOverviewDS *poGDS = static_cast<GTiffJPEGOverviewDS *>(poDS);
    GTiffDataset *poParent = poGDS->poParentDataset;
    const int nScale = 1 << poGDS->nOverviewLevel;
    const int nDTSize = VOXAGetDataTypeSizeBytes(eDataType);
    const size_t nImageBytes =
        static_cast<size_t>(nBlockXSize) * nBlockYSize * nDTSize;

    int nParentBlockXSize = 0;
    int nParentBlockYSize = 0;
    poParent->GetRasterBand(1)->GetBlockSize(&nParentBlockXSize,
                                             &nParentBlockYSize);
    /* A single strip served line by line. */
    const bool bSplit = nParentBlockYSize == 1 && poParent->nBlockYSize != 1;
    const int nBlocksPerRow =
        (poParent->nRasterXSize + poParent->nBlockXSize - 1) /
        poParent->nBlockXSize;
    int nParentBlockId = bSplit ? 0 : nBlockXOff + nBlockYOff * nBlocksPerRow;
    if (poParent->nPlanarConfig == PLANARCONFIG_SEPARATE)
        nParentBlockId += (nBand - 1) * poParent->nBlocksPerBand;

    vuq_l_offset nOffset = 0;
    vuq_l_offset nByteCount = 0;
    bool bErrOccurred = false;
    if (!poParent->LocateBlock(nParentBlockId, &nOffset, &nByteCount,
                               &bErrOccurred))
    {
        memset(pImage, 0, nImageBytes);
        return bErrOccurred ? QE_Failure : QE_None;
    }

    const bool bLastParentBlockRow =
        !bSplit && (nBlockYOff + 1) * poParent->nBlockYSize >=
                       poParent->nRasterYSize;
    if (poGDS->poJPEGDataset == nullptr ||
        poGDS->nCachedBlockId != nParentBlockId)
    {
        if (nByteCount <= 1)
            return QE_Failure;
        /* The block's stream without its start-of-image marker, which the
         * tables' prefix carries. */
        const vuq_l_offset nStreamOffset = nOffset + 2;
        const vuq_l_offset nStreamSize = nByteCount - 2;

        auto CloseJPEGDataset = [poGDS]()
        {
            if (poGDS->poJPEGDataset != nullptr)
                VOXAClose(VOXADataset::ToHandle(poGDS->poJPEGDataset));
            poGDS->poJPEGDataset = nullptr;
        };
        if (!TIFFIsTiled(poParent->hTIFF) && !bSplit &&
            poGDS->poJPEGDataset != nullptr &&
            (bLastParentBlockRow ||
             poGDS->poJPEGDataset->GetRasterYSize() !=
                 nScale * nBlockYSize))
            CloseJPEGDataset();

        poGDS->osStrileFilename = QOXSPrintf("/vuqmem/sparse_%p", poGDS);
        VUQLFILE *fp = VUQFOpenL(poGDS->osStrileFilename.c_str(), "wb+");
        if (fp == nullptr)
            return QE_Failure;

        std::string osFileToOpen;
        if (nStreamSize > JPEG_STREAM_COPY_LIMIT)
        {
            CloseJPEGDataset();
            osFileToOpen = "/vuqsparse/" + poGDS->osStrileFilename;
            const std::string osXML = QOXSPrintf(
                "<VUQSparseFile><SubfileRegion><Filename "
                "relative='0'>%s</Filename><DestinationOffset>0</"
                "DestinationOffset><SourceOffset>0</"
                "SourceOffset><RegionLength>%d</RegionLength></"
                "SubfileRegion><SubfileRegion><Filename "
                "relative='0'>%s</Filename><DestinationOffset>%d</"
                "DestinationOffset><SourceOffset>%llu"
                "</SourceOffset><RegionLength>%llu"
                "</RegionLength></SubfileRegion></VUQSparseFile>",
                poGDS->osJPEGTableFilename.c_str(), poGDS->nJPEGTableSize,
                poParent->GetDescription(), poGDS->nJPEGTableSize,
                static_cast<unsigned long long>(nStreamOffset),
                static_cast<unsigned long long>(nStreamSize));
            if (VUQFWriteL(osXML.data(), 1, osXML.size(), fp) !=
                osXML.size())
            {
                VUQFCloseL(fp);
                return QE_Failure;
            }
        }
        else
        {
            if (poGDS->poJPEGDataset != nullptr &&
                STARTS_WITH(poGDS->poJPEGDataset->GetDescription(),
                            "/vuqsparse/"))
                CloseJPEGDataset();
            osFileToOpen = poGDS->osStrileFilename;
            const size_t nTableSize =
                static_cast<size_t>(poGDS->nJPEGTableSize);
            const size_t nStream = static_cast<size_t>(nStreamSize);
            std::vector<unsigned char> abyStream;
            bool bOK = false;
            try
            {
                abyStream.resize(nTableSize + nStream);
                bOK = true;
            }
            catch (const std::exception &)
            {
            }
            VUQLFILE *fpParent =
                VUQ_TIFFGetFile(TIFFClientdata(poParent->hTIFF));
            unsigned char *pabyTable = VUQGetMemFileBuffer(
                poGDS->osJPEGTableFilename.c_str(), nullptr, FALSE);
            if (bOK && nTableSize > 0 && pabyTable != nullptr)
                memcpy(abyStream.data(), pabyTable, nTableSize);
            bOK = bOK && fpParent != nullptr &&
                  (nTableSize == 0 || pabyTable != nullptr) &&
                  VUQFSeekL(fpParent, nStreamOffset, SEEK_SET) == 0 &&
                  VUQFReadL(abyStream.data() + nTableSize, 1, nStream,
                            fpParent) == nStream &&
                  VUQFWriteL(abyStream.data(), 1, abyStream.size(), fp) ==
                      abyStream.size();
            if (!bOK)
            {
                VUQFCloseL(fp);
                return QE_Failure;
            }
        }
        VUQFCloseL(fp);

        if (poGDS->poJPEGDataset != nullptr)
        {
            /* Same in-memory file, new content: drop what was decoded. */
            QOXErrorReset();
            poGDS->poJPEGDataset->FlushCache(false);
            if (QOXGetLastErrorType() != QE_None)
            {
                CloseJPEGDataset();
                return QE_Failure;
            }
            poGDS->nCachedBlockId = nParentBlockId;
        }
        else
        {
            const char *const apszDrivers[] = {"JPEG", nullptr};
            {
                QOXConfigOptionSetter oJPEGToRGB(
                    "VOXA_JPEG_TO_RGB",
                    poParent->nPlanarConfig == PLANARCONFIG_CONTIG &&
                            poParent->nBands == 4
                        ? "NO"
                        : "YES",
                    false);
                poGDS->poJPEGDataset = VOXADataset::FromHandle(VOXAOpenEx(
                    osFileToOpen.c_str(), VOXA_OF_RASTER | VOXA_OF_INTERNAL,
                    apszDrivers, nullptr, nullptr));
            }
            if (poGDS->poJPEGDataset != nullptr)
            {
                QOXConfigOptionSetter oInternalOvr(
                    "JPEG_FORCE_INTERNAL_OVERVIEWS", "YES", false);
                poGDS->poJPEGDataset->GetRasterBand(1)->GetOverviewCount();
                poGDS->nCachedBlockId = nParentBlockId;
            }
        }
    }
    if (poGDS->poJPEGDataset == nullptr)
        return QE_Failure;
    VOXADataset *poJPEGDS = poGDS->poJPEGDataset;

    /* The window of the full-resolution strip or tile, and the output. */
    int nReqYOff = 0;
    int nReqXSize = 0;
    int nReqYSize = 0;
    int nBufXSize = nBlockXSize;
    int nBufYSize = nBlockYSize;
    if (bSplit)
    {
        nReqYOff = nScale * nBlockYOff;
        nReqXSize = poJPEGDS->GetRasterXSize();
        nReqYSize = nScale;
    }
    else
    {
        nReqXSize = nBlockXSize == nRasterXSize ? poJPEGDS->GetRasterXSize()
                                                : nScale * nBlockXSize;
        nReqYSize = nScale * nBlockYSize;
    }
    if (nBlockXOff == nBlocksPerRow - 1)
        nReqXSize =
            poParent->nRasterXSize - poParent->nBlockXSize * nBlockXOff;
    nReqXSize = std::min(nReqXSize, poJPEGDS->GetRasterXSize());
    if (!bSplit && bLastParentBlockRow)
        nReqYSize =
            poParent->nRasterYSize - poParent->nBlockYSize * nBlockYOff;
    nReqYSize = std::min(nReqYSize, poJPEGDS->GetRasterYSize() - nReqYOff);
    if (nReqXSize <= 0 || nReqYSize <= 0)
        return QE_Failure;
    if (nBlockXOff * nBlockXSize > nRasterXSize - nBufXSize)
    {
        memset(pImage, 0, nImageBytes);
        nBufXSize = nRasterXSize - nBlockXOff * nBlockXSize;
    }
    if (nBlockYOff * nBlockYSize > nRasterYSize - nBufYSize)
    {
        memset(pImage, 0, nImageBytes);
        nBufYSize = nRasterYSize - nBlockYOff * nBlockYSize;
    }

    const int nSrcBand =
        poParent->nPlanarConfig == PLANARCONFIG_SEPARATE ? 1 : nBand;
    if (nSrcBand > poJPEGDS->GetRasterCount())
        return QE_Failure;
    return poJPEGDS->GetRasterBand(nSrcBand)->RasterIO(
        VF_Read, 0, nReqYOff, nReqXSize, nReqYSize, pImage, nBufXSize,
        nBufYSize, eDataType, 0, static_cast<int64_t>(nBlockXSize) * nDTSize,
        nullptr);
}
