/*
 * gifdataset.cpp: the "GIF" driver: every image of a file decoded at open
 * into memory (each image of the first image's size a palette band), and
 * the copy function writing a one-band byte raster as a single-image GIF.
 */
#include "gifdataset_p.h"

#include "voxa_colortable.h"
#include "voxa_frmts.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <cerrno>
#include <cstring>

/* ------------------------------------------------------------------------ */
/*      GIFRasterBand                                                       */
/* ------------------------------------------------------------------------ */


GIFRasterBand::GIFRasterBand(GIFDataset *poDSIn, int nBandIn,
                             const GIFImage *psImageIn,
                             const std::vector<GifColorType> *pasGlobalMap,
                             int nBackground)
    : GIFAbstractRasterBand(
          poDSIn, nBandIn, psImageIn, psImageIn && psImageIn->bInterlaced,
          psImageIn && psImageIn->bHasColorMap ? &psImageIn->asColors
                                               : nullptr,
          psImageIn ? pasGlobalMap : nullptr,
          psImageIn ? &psImageIn->aoExtensions : nullptr, nBackground, false)
{
}

GIFRasterBand::~GIFRasterBand() = default;

QOXErr GIFRasterBand::IReadBlock(int, int nBlockYOff, void *pImage)
{
    if (psImage == nullptr)
    {
        memset(pImage, 0, static_cast<size_t>(nBlockXSize));
        return QE_None;
    }
    int nRow = nBlockYOff;
    if (!anInterlaceMap.empty())
        nRow = anInterlaceMap[nBlockYOff];
    memcpy(pImage,
           psImage->abyPixels.data() + static_cast<size_t>(nRow) * nBlockXSize,
           static_cast<size_t>(nBlockXSize));
    return QE_None;
}

/* ------------------------------------------------------------------------ */
/*      GIFDataset                                                          */
/* ------------------------------------------------------------------------ */

GIFDataset::GIFDataset() = default;

GIFDataset::~GIFDataset() = default;

VOXADataset *GIFDataset::Open(VOXAOpenInfo *poOpenInfo)
{
    if (!Identify(poOpenInfo) || poOpenInfo->fpL == nullptr)
        return nullptr;

    if (poOpenInfo->eAccess == VA_Update)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "The GIF driver does not support update access to existing "
                 "files.");
        return nullptr;
    }

    VUQLFILE *fp = poOpenInfo->fpL;
    poOpenInfo->fpL = nullptr;

    int nError = 0;
    VUQFSeekL(fp, 0, SEEK_SET);
    GifFileType *hGifFile = DGifOpen(fp, GIFReadFunc, &nError);
    if (hGifFile == nullptr)
    {
        VUQFCloseL(fp);
        QOXError(QE_Failure, QOXE_CannotOpen,
                 "DGifOpen() failed for %s.  Perhaps the gif file is corrupt?",
                 poOpenInfo->pszFilename);
        return nullptr;
    }

    /* Large files are left to the streaming driver: check the first image's
     * size before decoding anything. */
    if (GIFFindFirstImage(hGifFile) && DGifGetImageDesc(hGifFile) != GIF_ERROR)
    {
        const double dfPixels = static_cast<double>(hGifFile->Image.Width) *
                                hGifFile->Image.Height;
        if (dfPixels > GIF_MAX_WHOLE_PIXELS)
        {
            QOXDebug("GIF", "Due to limitations of the VOXA GIF driver we "
                            "deliberately avoid opening large GIF files "
                            "(larger than 100 megapixels).");
            DGifCloseFile(hGifFile, &nError);
            poOpenInfo->fpL = fp;
            VUQFSeekL(fp, 0, SEEK_SET);
            return nullptr;
        }
    }
    DGifCloseFile(hGifFile, &nError);

    VUQFSeekL(fp, 0, SEEK_SET);
    hGifFile = DGifOpen(fp, GIFReadFunc, &nError);
    if (hGifFile == nullptr)
    {
        VUQFCloseL(fp);
        QOXError(QE_Failure, QOXE_CannotOpen,
                 "DGifOpen() failed for %s.  Perhaps the gif file is corrupt?",
                 poOpenInfo->pszFilename);
        return nullptr;
    }

    std::vector<GIFImage> aoImages;
    int nSlurpError = 0;
    const bool bOK = GIFSlurp(hGifFile, aoImages, &nSlurpError);
    if (!bOK || aoImages.empty())
    {
        VUQFCloseL(fp);
        DGifCloseFile(hGifFile, &nError);
        if (nSlurpError == GIF_DATA_TOO_BIG)
        {
            QOXDebug("GIF",
                     "DGifSlurp() failed for %s because it was too large.  "
                     "Due to limitations of the VOXA GIF driver we "
                     "deliberately avoid opening large GIF files "
                     "(larger than 100 megapixels).",
                     poOpenInfo->pszFilename);
            return nullptr;
        }
        QOXError(QE_Failure, QOXE_CannotOpen,
                 "DGifSlurp() failed for %s.  Perhaps the gif file is corrupt?",
                 poOpenInfo->pszFilename);
        return nullptr;
    }

    GIFDataset *poDS = new GIFDataset();
    poDS->fp = fp;
    poDS->eAccess = VA_ReadOnly;
    poDS->hGifFile = hGifFile;
    poDS->aoImages = std::move(aoImages);
    const bool bHasGlobalMap = hGifFile->SColorMap != nullptr &&
                               hGifFile->SColorMap->Colors != nullptr;
    poDS->asGlobalColors = GIFColors(hGifFile->SColorMap);
    poDS->nRasterXSize = poDS->aoImages[0].nWidth;
    poDS->nRasterYSize = poDS->aoImages[0].nHeight;
    if (!VOXACheckDatasetDimensions(poDS->nRasterXSize, poDS->nRasterYSize))
    {
        delete poDS;
        return nullptr;
    }

    for (const GIFImage &oImage : poDS->aoImages)
    {
        if (oImage.nWidth != poDS->nRasterXSize ||
            oImage.nHeight != poDS->nRasterYSize)
            continue;
        if (!oImage.bHasColorMap && !bHasGlobalMap)
        {
            QOXDebug("GIF", "Skipping image without color table");
            continue;
        }
        poDS->SetBand(poDS->nBands + 1,
                      new GIFRasterBand(poDS, poDS->nBands + 1, &oImage,
                                        bHasGlobalMap ? &poDS->asGlobalColors
                                                      : nullptr,
                                        hGifFile->SBackGroundColor));
    }
    if (poDS->nBands == 0)
    {
        delete poDS;
        return nullptr;
    }

    poDS->DetectGeoreferencing(poOpenInfo);
    poDS->SetDescription(poOpenInfo->pszFilename);
    poDS->TryLoadXML(poOpenInfo->GetSiblingFiles());
    poDS->oOvManager.Initialize(poDS, poOpenInfo->pszFilename,
                                poOpenInfo->GetSiblingFiles());
    return poDS;
}

/* ------------------------------------------------------------------------ */
/*      Writing                                                             */
/* ------------------------------------------------------------------------ */

namespace
{

/* giflib's streaming encoder announces "GIF87a" when it saw no saved
 * extension; the graphic control block we write needs "GIF89a". */
int GIFWriteFunc(GifFileType *psGif, const GifByteType *pabyData, int nBytes)
{
    auto *fp = static_cast<VUQLFILE *>(psGif->UserData);
    if (nBytes <= 0)
        return 0;
    if (VUQFTellL(fp) == 0 && nBytes >= 6 &&
        memcmp(pabyData, "GIF87a", 6) == 0)
    {
        int nRet = static_cast<int>(VUQFWriteL("GIF89a", 1, 6, fp));
        nRet += static_cast<int>(
            VUQFWriteL(pabyData + 6, 1, static_cast<size_t>(nBytes - 6), fp));
        return nRet;
    }
    return static_cast<int>(
        VUQFWriteL(pabyData, 1, static_cast<size_t>(nBytes), fp));
}

void ReportGifError(int nError)
{
    const char *pszText = GifErrorString(nError);
    QOXDebug("GIF", "GIF-LIB error: %s", pszText ? pszText : "unknown");
}

}  // namespace

VOXADataset *GIFDataset::CreateCopy(const char *pszFilename,
                                    VOXADataset *poSrcDS, int bStrict,
                                    QSLConstList papszOptions,
                                    VOXAProgressCallback pfnProgress,
                                    void *pProgressData)
{
    if (pfnProgress == nullptr)
        pfnProgress = VOXADummyProgress;

    const bool bInterlace = QOXFetchBool(papszOptions, "INTERLACING", false);

    const int nBands = poSrcDS->GetRasterCount();
    if (nBands != 1)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "GIF driver only supports one band images.");
        return nullptr;
    }

    const int nXSize = poSrcDS->GetRasterXSize();
    const int nYSize = poSrcDS->GetRasterYSize();
    if (nXSize > 65535 || nYSize > 65535)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "GIF driver only supports datasets up to 65535x65535 size.");
        return nullptr;
    }

    VOXARasterBand *poBand = poSrcDS->GetRasterBand(1);
    if (poBand->GetRasterDataType() != VDT_Byte && bStrict)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "GIF driver doesn't support data type %s. "
                 "Only eight bit bands supported.",
                 VOXAGetDataTypeName(poBand->GetRasterDataType()));
        return nullptr;
    }

    VUQLFILE *fp = VUQFOpenL(pszFilename, "wb");
    if (fp == nullptr)
    {
        QOXError(QE_Failure, QOXE_CannotOpen, "Failed to create %s:\n%s",
                 pszFilename, VUQStrerror(errno));
        return nullptr;
    }

    int nError = 0;
    GifFileType *hGifFile = EGifOpen(fp, GIFWriteFunc, &nError);
    if (hGifFile == nullptr)
    {
        VUQFCloseL(fp);
        QOXError(QE_Failure, QOXE_CannotOpen,
                 "EGifOpenFilename(%s) failed.  Does file already exist?",
                 pszFilename);
        return nullptr;
    }

    /* Colour map: the table rounded up to a power of two (at least 2), or
     * a grey ramp. */
    ColorMapObject *psGifCT = nullptr;
    VOXAColorTable *poCT = poBand->GetColorTable();
    if (poCT != nullptr)
    {
        const int nCount = poCT->GetColorEntryCount();
        int nFullCount = 2;
        while (nFullCount < nCount)
            nFullCount *= 2;
        if (nCount <= 256)
            psGifCT = GifMakeMapObject(nFullCount, nullptr);
        if (psGifCT != nullptr)
        {
            for (int i = 0; i < nFullCount; i++)
            {
                VOXAColorEntry sEntry = {0, 0, 0, 255};
                if (i < nCount)
                    poCT->GetColorEntryAsRGB(i, &sEntry);
                psGifCT->Colors[i].Red = static_cast<GifByteType>(sEntry.component1);
                psGifCT->Colors[i].Green = static_cast<GifByteType>(sEntry.component2);
                psGifCT->Colors[i].Blue = static_cast<GifByteType>(sEntry.component3);
            }
        }
    }
    else
    {
        psGifCT = GifMakeMapObject(256, nullptr);
        if (psGifCT != nullptr)
            for (int i = 0; i < 256; i++)
                psGifCT->Colors[i].Red = psGifCT->Colors[i].Green =
                    psGifCT->Colors[i].Blue = static_cast<GifByteType>(i);
    }
    if (psGifCT == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "Cannot allocate color table");
        EGifCloseFile(hGifFile, &nError);
        VUQFCloseL(fp);
        return nullptr;
    }

    const int nScreenOK =
        EGifPutScreenDesc(hGifFile, nXSize, nYSize, 8, 255, psGifCT);
    GifFreeMapObject(psGifCT);
    psGifCT = nullptr;
    if (nScreenOK == GIF_ERROR)
    {
        ReportGifError(hGifFile->Error);
        QOXError(QE_Failure, QOXE_Generic, "Error writing gif file.");
        EGifCloseFile(hGifFile, &nError);
        VUQFCloseL(fp);
        return nullptr;
    }

    int bNoDataValue = FALSE;
    const double dfNoData = poBand->GetNoDataValue(&bNoDataValue);
    if (bNoDataValue && dfNoData >= 0 && dfNoData <= 255)
    {
        GifByteType abyExt[4] = {1, 0, 0, static_cast<GifByteType>(
                                              static_cast<int>(dfNoData))};
        EGifPutExtension(hGifFile, GRAPHICS_EXT_FUNC_CODE, 4, abyExt);
    }

    if (EGifPutImageDesc(hGifFile, 0, 0, nXSize, nYSize, bInterlace,
                         nullptr) == GIF_ERROR)
    {
        ReportGifError(hGifFile->Error);
        QOXError(QE_Failure, QOXE_Generic, "Error writing gif file.");
        EGifCloseFile(hGifFile, &nError);
        VUQFCloseL(fp);
        return nullptr;
    }

    std::vector<GifPixelType> abyScanline(static_cast<size_t>(nXSize));
    if (!pfnProgress(0, nullptr, pProgressData))
        QOXError(QE_Failure, QOXE_Generic, "Unable to setup progress.");

    static const int anStart[4] = {0, 4, 2, 1};
    static const int anJump[4] = {8, 8, 4, 2};
    const int nPasses = bInterlace ? 4 : 1;
    int nRowsWritten = 0;
    bool bFailed = false;
    for (int iPass = 0; iPass < nPasses && !bFailed; iPass++)
    {
        const int nFirst = bInterlace ? anStart[iPass] : 0;
        const int nStep = bInterlace ? anJump[iPass] : 1;
        for (int iLine = nFirst; iLine < nYSize && !bFailed; iLine += nStep)
        {
            if (poBand->RasterIO(VF_Read, 0, iLine, nXSize, 1,
                                 abyScanline.data(), nXSize, 1, VDT_Byte, 0,
                                 0, nullptr) != QE_None ||
                EGifPutLine(hGifFile, abyScanline.data(), nXSize) == GIF_ERROR)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Error writing gif file.");
                bFailed = true;
                break;
            }
            nRowsWritten++;
            if (!pfnProgress(nRowsWritten / static_cast<double>(nYSize),
                             nullptr, pProgressData))
                bFailed = true;
        }
    }
    if (bFailed)
    {
        EGifCloseFile(hGifFile, &nError);
        VUQFCloseL(fp);
        return nullptr;
    }

    if (EGifCloseFile(hGifFile, &nError) == GIF_ERROR)
    {
        QOXError(QE_Failure, QOXE_Generic, "EGifCloseFile() failed.");
        VUQFCloseL(fp);
        return nullptr;
    }
    if (VUQFCloseL(fp) != 0)
    {
        QOXError(QE_Failure, QOXE_FileAccess, "Error writing gif file.");
        return nullptr;
    }

    if (QOXFetchBool(papszOptions, "WORLDFILE", false))
    {
        double adfGeoTransform[6] = {};
        if (poSrcDS->GetGeoTransform(adfGeoTransform) == QE_None)
            VOXAWriteWorldFile(pszFilename, "wld", adfGeoTransform);
    }

    QOXPushErrorHandler(QOXQuietErrorHandler);
    VOXADataset *poDS =
        VOXADataset::Open(pszFilename, VOXA_OF_RASTER | VOXA_OF_READONLY);
    QOXPopErrorHandler();
    if (poDS != nullptr)
    {
        if (auto *poPamDS = dynamic_cast<VOXAPamDataset *>(poDS))
            poPamDS->CloneInfo(poSrcDS, CLONE_PAM_DEFAULT);
        return poDS;
    }
    QOXErrorReset();

    GIFDataset *poGIF_DS = new GIFDataset();
    poGIF_DS->nRasterXSize = nXSize;
    poGIF_DS->nRasterYSize = nYSize;
    poGIF_DS->SetBand(1, new GIFRasterBand(poGIF_DS, 1, nullptr, nullptr, 0));
    return poGIF_DS;
}

/* ------------------------------------------------------------------------ */
/*      Driver                                                              */
/* ------------------------------------------------------------------------ */

void QOX_STDCALL VOXARegister_GIF()
{
    if (VOXAGetDriverByName("GIF") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("GIF");
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME,
                              "Graphics Interchange Format (.gif)");
    poDriver->SetMetadataItem(VOXA_DMD_HELPTOPIC, "drivers/raster/gif.html");
    poDriver->SetMetadataItem(VOXA_DMD_EXTENSION, "gif");
    poDriver->SetMetadataItem("DMD_MIMETYPE", "image/gif");
    poDriver->SetMetadataItem("DMD_CREATIONDATATYPES", "Byte");
    poDriver->SetMetadataItem(VOXA_DMD_CREATIONOPTIONLIST,
                              "<CreationOptionList>\n"
                              "   <Option name='INTERLACING' type='boolean'/>\n"
                              "   <Option name='WORLDFILE' type='boolean'/>\n"
                              "</CreationOptionList>\n");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");

    poDriver->IdentifyFunc = GIFAbstractDataset::Identify;
    poDriver->OpenFunc = GIFDataset::Open;
    poDriver->CreateCopyFunc = GIFDataset::CreateCopy;

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
