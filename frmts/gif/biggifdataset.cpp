/*
 * biggifdataset.cpp: the "BIGGIF" driver: the first image of a GIF decoded
 * row by row as rows are asked for. A request behind the decoder restarts
 * it; from then on every decoded row also goes to a sparse LZW work TIFF,
 * which answers later backward requests.
 */
#include "gifdataset_p.h"

#include "voxa_frmts.h"

#include "qox_conv.h"
#include "qox_error.h"

/* ------------------------------------------------------------------------ */
/*      BIGGifRasterBand                                                    */
/* ------------------------------------------------------------------------ */

namespace
{
std::vector<GifColorType> MapOrEmpty(const ColorMapObject *psMap,
                                     bool &bHas)
{
    bHas = psMap != nullptr && psMap->Colors != nullptr;
    return GIFColors(psMap);
}
}  // namespace

BIGGifRasterBand::BIGGifRasterBand(
    BIGGIFDataset *poDSIn, const std::vector<GifColorType> *pasLocalMap,
    const std::vector<GifColorType> *pasGlobalMap, int nBackground)
    : GIFAbstractRasterBand(poDSIn, 1, nullptr,
                            poDSIn->hGifFile->Image.Interlace, pasLocalMap,
                            pasGlobalMap, nullptr, nBackground, true)
{
}

BIGGifRasterBand::~BIGGifRasterBand() = default;

QOXErr BIGGifRasterBand::IReadBlock(int, int nBlockYOff, void *pImage)
{
    auto *poGDS = static_cast<BIGGIFDataset *>(poDS);

    if (!anInterlaceMap.empty())
        nBlockYOff = anInterlaceMap[nBlockYOff];

    if (poGDS->poWorkDS != nullptr && nBlockYOff <= poGDS->nLastLineRead)
        return poGDS->poWorkDS->RasterIO(VF_Read, 0, nBlockYOff, nBlockXSize,
                                         1, pImage, nBlockXSize, 1, VDT_Byte,
                                         1, nullptr, 0, 0, 0, nullptr);

    if (nBlockYOff <= poGDS->nLastLineRead || poGDS->hGifFile == nullptr)
    {
        if (poGDS->ReOpen() == QE_Failure)
            return QE_Failure;
    }

    QOXErr eErr = QE_None;
    while (poGDS->nLastLineRead < nBlockYOff && eErr == QE_None)
    {
        if (DGifGetLine(poGDS->hGifFile, static_cast<GifPixelType *>(pImage),
                        nBlockXSize) == GIF_ERROR)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Failure decoding scanline of GIF file.");
            return QE_Failure;
        }
        poGDS->nLastLineRead++;
        if (poGDS->poWorkDS != nullptr)
            eErr = poGDS->poWorkDS->RasterIO(
                VF_Write, 0, poGDS->nLastLineRead, nBlockXSize, 1, pImage,
                nBlockXSize, 1, VDT_Byte, 1, nullptr, 0, 0, 0, nullptr);
    }
    return eErr;
}

/* ------------------------------------------------------------------------ */
/*      BIGGIFDataset                                                       */
/* ------------------------------------------------------------------------ */

BIGGIFDataset::BIGGIFDataset() = default;

BIGGIFDataset::~BIGGIFDataset()
{
    FlushCache(true);
    CloseWorkDataset();
}

bool BIGGIFDataset::CloseWorkDataset()
{
    if (poWorkDS == nullptr)
        return false;
    const QOXString osTempFilename = poWorkDS->GetDescription();
    VOXADriver *poDrv = poWorkDS->GetDriver();
    VOXAClose(VOXADataset::ToHandle(poWorkDS));
    poWorkDS = nullptr;
    if (poDrv != nullptr)
        poDrv->Delete(osTempFilename.c_str());
    return true;
}

int BIGGIFDataset::CloseDependentDatasets()
{
    int bHasDroppedRef = VOXAPamDataset::CloseDependentDatasets();
    if (CloseWorkDataset())
        bHasDroppedRef = TRUE;
    return bHasDroppedRef;
}

QOXErr BIGGIFDataset::ReOpen()
{
    if (hGifFile != nullptr)
    {
        CloseDecoder();

        /* From the first restart on, keep what is decoded so that later
         * backward requests need no new decode. */
        VOXADriver *poGTiffDriver = VOXADriver::FromHandle(
            VOXAGetDriverByName("GTiff"));
        if (poGTiffDriver != nullptr && poWorkDS == nullptr)
        {
            const char *apszOptions[] = {"COMPRESS=LZW", "SPARSE_OK=YES",
                                         nullptr};
            const QOXString osTempFilename =
                QOXString(QOXGenerateTempFilename("biggif")) + ".tif";
            poWorkDS = poGTiffDriver->Create(osTempFilename.c_str(), nRasterXSize,
                                             nRasterYSize, 1, VDT_Byte,
                                             apszOptions);
        }
    }

    VUQFSeekL(fp, 0, SEEK_SET);
    nLastLineRead = -1;
    int nError = 0;
    hGifFile = DGifOpen(fp, GIFReadFunc, &nError);
    if (hGifFile == nullptr)
    {
        QOXError(QE_Failure, QOXE_CannotOpen,
                 "DGifOpen() failed.  Perhaps the gif file is corrupt?\n");
        return QE_Failure;
    }

    if (!GIFFindFirstImage(hGifFile))
    {
        QOXError(QE_Failure, QOXE_CannotOpen,
                 "Failed to find image description record in GIF file.");
        CloseDecoder();
        return QE_Failure;
    }
    if (DGifGetImageDesc(hGifFile) == GIF_ERROR)
    {
        QOXError(QE_Failure, QOXE_CannotOpen,
                 "Image description reading failed in GIF file.");
        CloseDecoder();
        return QE_Failure;
    }
    return QE_None;
}

VOXADataset *BIGGIFDataset::Open(VOXAOpenInfo *poOpenInfo)
{
    if (!Identify(poOpenInfo) || poOpenInfo->fpL == nullptr)
        return nullptr;

    if (poOpenInfo->eAccess == VA_Update)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "The GIF driver does not support update access to existing "
                 "files.\n");
        return nullptr;
    }

    BIGGIFDataset *poDS = new BIGGIFDataset();
    poDS->fp = poOpenInfo->fpL;
    poOpenInfo->fpL = nullptr;
    poDS->eAccess = VA_ReadOnly;
    if (poDS->ReOpen() == QE_Failure)
    {
        delete poDS;
        return nullptr;
    }

    poDS->nRasterXSize = poDS->hGifFile->Image.Width;
    poDS->nRasterYSize = poDS->hGifFile->Image.Height;
    if (!VOXACheckDatasetDimensions(poDS->nRasterXSize, poDS->nRasterYSize))
    {
        delete poDS;
        return nullptr;
    }

    bool bHasLocal = false;
    bool bHasGlobal = false;
    const std::vector<GifColorType> asLocal =
        MapOrEmpty(poDS->hGifFile->Image.ColorMap, bHasLocal);
    const std::vector<GifColorType> asGlobal =
        MapOrEmpty(poDS->hGifFile->SColorMap, bHasGlobal);
    if (!bHasLocal && !bHasGlobal)
    {
        QOXDebug("GIF", "Skipping image without color table");
        delete poDS;
        return nullptr;
    }
    poDS->SetBand(1, new BIGGifRasterBand(poDS, bHasLocal ? &asLocal : nullptr,
                                          bHasGlobal ? &asGlobal : nullptr,
                                          poDS->hGifFile->SBackGroundColor));

    poDS->DetectGeoreferencing(poOpenInfo);
    poDS->SetDescription(poOpenInfo->pszFilename);
    poDS->TryLoadXML(poOpenInfo->GetSiblingFiles());
    poDS->oOvManager.Initialize(poDS, poOpenInfo->pszFilename,
                                poOpenInfo->GetSiblingFiles());
    return poDS;
}

/* ------------------------------------------------------------------------ */
/*      Driver                                                              */
/* ------------------------------------------------------------------------ */

void QOX_STDCALL VOXARegister_BIGGIF()
{
    if (VOXAGetDriverByName("BIGGIF") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("BIGGIF");
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME,
                              "Graphics Interchange Format (.gif)");
    poDriver->SetMetadataItem(VOXA_DMD_HELPTOPIC, "drivers/raster/gif.html");
    poDriver->SetMetadataItem(VOXA_DMD_EXTENSION, "gif");
    poDriver->SetMetadataItem("DMD_MIMETYPE", "image/gif");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");

    poDriver->IdentifyFunc = GIFAbstractDataset::Identify;
    poDriver->OpenFunc = BIGGIFDataset::Open;

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
