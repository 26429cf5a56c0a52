/*
 * gifabstractdataset.cpp: what the whole-file and the streaming GIF readers
 * share: identification, the giflib read callback, the record walk, world
 * files, the XMP packet and the palette band.
 */
#include "gifdataset_p.h"

#include "voxa_colortable.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <algorithm>
#include <cstring>

/* ------------------------------------------------------------------------ */
/*      giflib glue                                                         */
/* ------------------------------------------------------------------------ */

std::vector<GifColorType> GIFColors(const ColorMapObject *psMap)
{
    std::vector<GifColorType> asColors;
    if (psMap != nullptr && psMap->Colors != nullptr && psMap->ColorCount > 0)
        asColors.assign(psMap->Colors, psMap->Colors + psMap->ColorCount);
    return asColors;
}

int GIFReadFunc(GifFileType *psGif, GifByteType *pabyBuffer, int nBytes)
{
    if (nBytes <= 0)
        return 0;
    return static_cast<int>(VUQFReadL(pabyBuffer, 1, static_cast<size_t>(nBytes),
                                      static_cast<VUQLFILE *>(psGif->UserData)));
}

bool GIFFindFirstImage(GifFileType *hGif)
{
    GifRecordType eType = UNDEFINED_RECORD_TYPE;
    while (DGifGetRecordType(hGif, &eType) != GIF_ERROR)
    {
        if (eType == TERMINATE_RECORD_TYPE)
            return false;
        if (eType == IMAGE_DESC_RECORD_TYPE)
            return true;
        if (eType == EXTENSION_RECORD_TYPE)
        {
            int nFunction = 0;
            GifByteType *pabyExt = nullptr;
            if (DGifGetExtension(hGif, &nFunction, &pabyExt) == GIF_ERROR)
                return false;
            while (pabyExt != nullptr)
            {
                if (DGifGetExtensionNext(hGif, &pabyExt) == GIF_ERROR)
                    return false;
            }
        }
    }
    return false;
}

/* Our own whole-file read (rather than DGifSlurp): the pixels stay in the
 * file's row order whatever giflib generation is linked, the size limit is
 * checked before any pixel is decoded, and the rows of an image grow as they
 * decode so that a truncated file never costs its announced size. */
bool GIFSlurp(GifFileType *hGif, std::vector<GIFImage> &aoImages,
              int *pnError)
{
    *pnError = 0;
    std::vector<GIFExtensionBlock> aoPending;
    GifRecordType eType = UNDEFINED_RECORD_TYPE;
    while (true)
    {
        if (DGifGetRecordType(hGif, &eType) == GIF_ERROR)
        {
            *pnError = hGif->Error;
            return false;
        }
        if (eType == TERMINATE_RECORD_TYPE)
            return true;
        if (eType == EXTENSION_RECORD_TYPE)
        {
            int nFunction = 0;
            GifByteType *pabyExt = nullptr;
            if (DGifGetExtension(hGif, &nFunction, &pabyExt) == GIF_ERROR)
            {
                *pnError = hGif->Error;
                return false;
            }
            bool bFirst = true;
            while (pabyExt != nullptr)
            {
                GIFExtensionBlock oBlock;
                oBlock.nFunction = bFirst ? nFunction : 0;
                oBlock.abyData.assign(pabyExt + 1, pabyExt + 1 + pabyExt[0]);
                aoPending.push_back(std::move(oBlock));
                bFirst = false;
                if (DGifGetExtensionNext(hGif, &pabyExt) == GIF_ERROR)
                {
                    *pnError = hGif->Error;
                    return false;
                }
            }
            continue;
        }
        if (eType != IMAGE_DESC_RECORD_TYPE)
            continue;

        if (DGifGetImageDesc(hGif) == GIF_ERROR)
        {
            *pnError = hGif->Error;
            return false;
        }
        const GifImageDesc &sDesc = hGif->Image;
        if (sDesc.Width <= 0 || sDesc.Height <= 0 ||
            static_cast<double>(sDesc.Width) * sDesc.Height >
                GIF_MAX_WHOLE_PIXELS)
        {
            *pnError = GIF_DATA_TOO_BIG;
            return false;
        }
        GIFImage oImage;
        oImage.nLeft = sDesc.Left;
        oImage.nTop = sDesc.Top;
        oImage.nWidth = sDesc.Width;
        oImage.nHeight = sDesc.Height;
        oImage.bInterlaced = sDesc.Interlace;
        if (sDesc.ColorMap != nullptr && sDesc.ColorMap->Colors != nullptr)
        {
            oImage.bHasColorMap = true;
            oImage.asColors = GIFColors(sDesc.ColorMap);
        }
        oImage.aoExtensions = std::move(aoPending);
        aoPending.clear();
        const size_t nWidth = static_cast<size_t>(oImage.nWidth);
        for (int iRow = 0; iRow < oImage.nHeight; iRow++)
        {
            oImage.abyPixels.resize(nWidth * (iRow + 1));
            if (DGifGetLine(hGif, &oImage.abyPixels[nWidth * iRow],
                            oImage.nWidth) == GIF_ERROR)
            {
                *pnError = hGif->Error;
                return false;
            }
        }
        aoImages.push_back(std::move(oImage));
    }
}

/* ------------------------------------------------------------------------ */
/*      GIFAbstractDataset                                                  */
/* ------------------------------------------------------------------------ */

GIFAbstractDataset::GIFAbstractDataset() = default;

GIFAbstractDataset::~GIFAbstractDataset()
{
    FlushCache(true);
    CloseDecoder();
    if (fp != nullptr)
        VUQFCloseL(fp);
}

void GIFAbstractDataset::CloseDecoder()
{
    if (hGifFile != nullptr)
    {
        int nError = 0;
        DGifCloseFile(hGifFile, &nError);
        hGifFile = nullptr;
    }
}

int GIFAbstractDataset::Identify(VOXAOpenInfo *poOpenInfo)
{
    if (poOpenInfo->nHeaderBytes < 8)
        return FALSE;
    const char *pszHeader = reinterpret_cast<const char *>(poOpenInfo->pabyHeader);
    return STARTS_WITH(pszHeader, "GIF87a") || STARTS_WITH(pszHeader, "GIF89a");
}

void GIFAbstractDataset::DetectGeoreferencing(VOXAOpenInfo *poOpenInfo)
{
    char *pszWldFilename = nullptr;
    bGeoTransformValid =
        VOXAReadWorldFile2(poOpenInfo->pszFilename, nullptr, adfGeoTransform,
                           poOpenInfo->GetSiblingFiles(), &pszWldFilename) != 0;
    if (!bGeoTransformValid)
        bGeoTransformValid =
            VOXAReadWorldFile2(poOpenInfo->pszFilename, ".wld", adfGeoTransform,
                               poOpenInfo->GetSiblingFiles(),
                               &pszWldFilename) != 0;
    if (pszWldFilename != nullptr)
    {
        osWldFilename = pszWldFilename;
        VUQFree(pszWldFilename);
    }
}

QOXErr GIFAbstractDataset::GetGeoTransform(double *padfTransform)
{
    if (bGeoTransformValid)
    {
        memcpy(padfTransform, adfGeoTransform, sizeof(double) * 6);
        return QE_None;
    }
    return VOXAPamDataset::GetGeoTransform(padfTransform);
}

char **GIFAbstractDataset::GetFileList()
{
    char **papszFileList = VOXAPamDataset::GetFileList();
    if (!osWldFilename.empty() &&
        QSLFindString(papszFileList, osWldFilename.c_str()) == -1)
        papszFileList = QSLAddString(papszFileList, osWldFilename.c_str());
    return papszFileList;
}

char **GIFAbstractDataset::GetMetadataDomainList()
{
    return BuildMetadataDomainList(VOXAPamDataset::GetMetadataDomainList(),
                                   TRUE, "xml:XMP", nullptr);
}

char **GIFAbstractDataset::GetMetadata(const char *pszDomain)
{
    if (fp == nullptr)
        return nullptr;
    if (eAccess == VA_ReadOnly && !bHasReadXMPMetadata &&
        pszDomain != nullptr && EQUAL(pszDomain, "xml:XMP"))
        CollectXMPMetadata();
    return VOXAPamDataset::GetMetadata(pszDomain);
}

/* The XMP packet sits in an application extension "XMP DataXMP" whose
 * sub-blocks are the raw packet bytes followed by the 258-byte "magic
 * trailer" (01, FF FE ... 01 00 00): we scan for the signature with a
 * two-block window so that one straddling blocks is found. */
void GIFAbstractDataset::CollectXMPMetadata()
{
    bHasReadXMPMetadata = true;
    if (fp == nullptr)
        return;

    static const uint8_t abySig[14] = {0x21, 0xFF, 0x0B, 'X', 'M', 'P', ' ',
                                       'D',  'a',  't',  'a', 'X', 'M', 'P'};
    const vuq_l_offset nCurOffset = VUQFTellL(fp);
    VUQFSeekL(fp, 0, SEEK_SET);

    std::string osXMP;
    uint8_t abyWindow[2048];
    bool bFirst = true;
    while (true)
    {
        const int nRead =
            static_cast<int>(VUQFReadL(abyWindow + 1024, 1, 1024, fp));
        if (nRead <= 0)
            break;
        const int nStart = bFirst ? 1024 : 0;
        const int nEnd = 1024 + nRead; /* bytes valid in the window */
        int nFound = -1;
        for (int i = nStart; i + 14 <= nEnd; i++)
        {
            if (memcmp(abyWindow + i, abySig, 14) == 0)
            {
                nFound = i;
                break;
            }
        }
        if (nFound >= 0)
        {
            std::string osPacket(reinterpret_cast<char *>(abyWindow) + nFound + 14,
                                 nEnd - nFound - 14);
            if (osPacket.find('\0') == std::string::npos && nRead == 1024)
            {
                uint8_t abyBlock[1024];
                while (true)
                {
                    const size_t nMore = VUQFReadL(abyBlock, 1, 1024, fp);
                    osPacket.append(reinterpret_cast<char *>(abyBlock), nMore);
                    if (nMore < 1024 ||
                        memchr(abyBlock, 0, nMore) != nullptr)
                        break;
                }
            }
            const size_t nZero = osPacket.find('\0');
            if (nZero != std::string::npos)
                osPacket.resize(nZero);
            const size_t nLen = osPacket.size();
            const auto *pabyP = reinterpret_cast<const uint8_t *>(osPacket.data());
            if (nLen > 256 && pabyP[nLen - 1] == 0x01 &&
                pabyP[nLen - 2] == 0x02 && pabyP[nLen - 255] == 0xFF &&
                pabyP[nLen - 256] == 0x01)
            {
                osPacket.resize(nLen - 256);
                osXMP = osPacket;
            }
            break;
        }
        if (nRead < 1024)
            break;
        memcpy(abyWindow, abyWindow + 1024, 1024);
        bFirst = false;
    }
    VUQFSeekL(fp, nCurOffset, SEEK_SET);

    if (!osXMP.empty())
    {
        const int nOldPamFlags = nPamFlags;
        const char *const apszMDList[] = {osXMP.c_str(), nullptr};
        VOXAPamDataset::SetMetadata(apszMDList, "xml:XMP");
        nPamFlags = nOldPamFlags;
    }
}

/* ------------------------------------------------------------------------ */
/*      GIFAbstractRasterBand                                               */
/* ------------------------------------------------------------------------ */

GIFAbstractRasterBand::GIFAbstractRasterBand(
    GIFAbstractDataset *poDSIn, int nBandIn, const GIFImage *psImageIn,
    bool bInterlaced, const std::vector<GifColorType> *pasLocalMap,
    const std::vector<GifColorType> *pasGlobalMap,
    const std::vector<GIFExtensionBlock> *paoExt, int nBackground,
    bool bAdvertiseInterlaceMDI)
    : psImage(psImageIn)
{
    poDS = poDSIn;
    nBand = nBandIn;
    eDataType = VDT_Byte;
    nBlockXSize = poDS->GetRasterXSize();
    nBlockYSize = 1;

    const bool bHaveImage = psImageIn != nullptr || pasLocalMap != nullptr ||
                            pasGlobalMap != nullptr;
    if (!bHaveImage)
        return;

    /* Interlacing: map each image row to its position in the file. */
    if (bInterlaced)
    {
        if (bAdvertiseInterlaceMDI)
            poDS->SetMetadataItem("INTERLACED", "YES", "IMAGE_STRUCTURE");
        const int nYSize = poDS->GetRasterYSize();
        anInterlaceMap.resize(static_cast<size_t>(nYSize));
        static const int anStart[4] = {0, 4, 2, 1};
        static const int anJump[4] = {8, 8, 4, 2};
        int iLine = 0;
        for (int iPass = 0; iPass < 4; iPass++)
            for (int j = anStart[iPass]; j < nYSize; j += anJump[iPass])
                anInterlaceMap[j] = iLine++;
    }
    else if (bAdvertiseInterlaceMDI)
    {
        poDS->SetMetadataItem("INTERLACED", "NO", "IMAGE_STRUCTURE");
    }

    if (paoExt != nullptr)
    {
        for (const auto &oBlock : *paoExt)
        {
            if (oBlock.nFunction == GRAPHICS_EXT_FUNC_CODE &&
                oBlock.abyData.size() >= 4 && (oBlock.abyData[0] & 0x1) != 0)
                nTransparentColor = oBlock.abyData[3];
        }
    }

    const std::vector<GifColorType> *pasMap =
        pasLocalMap ? pasLocalMap : pasGlobalMap;
    if (pasMap != nullptr)
    {
        poColorTable = new VOXAColorTable();
        const int nCount = static_cast<int>(pasMap->size());
        for (int i = 0; i < nCount; i++)
        {
            VOXAColorEntry oEntry;
            oEntry.component1 = (*pasMap)[i].Red;
            oEntry.component2 = (*pasMap)[i].Green;
            oEntry.component3 = (*pasMap)[i].Blue;
            oEntry.component4 = (i == nTransparentColor) ? 0 : 255;
            poColorTable->SetColorEntry(i, &oEntry);
        }
    }

    if (nBackground != 255)
        SetMetadataItem("GIF_BACKGROUND", QOXSPrintf("%d", nBackground));
}

GIFAbstractRasterBand::~GIFAbstractRasterBand()
{
    delete poColorTable;
}

VOXAColorInterp GIFAbstractRasterBand::GetColorInterpretation()
{
    return VCI_PaletteIndex;
}

VOXAColorTable *GIFAbstractRasterBand::GetColorTable()
{
    return poColorTable;
}

double GIFAbstractRasterBand::GetNoDataValue(int *pbSuccess)
{
    if (pbSuccess != nullptr)
        *pbSuccess = nTransparentColor != -1;
    return nTransparentColor;
}
