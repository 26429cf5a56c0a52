/*
 * gtiffoverviews.cpp: overview building on GeoTIFF datasets (internal
 * levels or an external ".ovr" file) and internal mask directories.
 */
#include "gt_overview.h"
#include "gtiff_p.h"
#include "vuqtiff.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <xtiffio.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace
{

int MaskCompression()
{
    VOXADriver *poDriver = GetVOXADriverManager()->GetDriverByName("GTiff");
    const char *pszList =
        poDriver ? poDriver->GetMetadataItem(VOXA_DMD_CREATIONOPTIONLIST)
                 : nullptr;
    return pszList != nullptr &&
                   strstr(pszList, "<Value>DEFLATE</Value>") != nullptr
               ? COMPRESSION_ADOBE_DEFLATE
               : COMPRESSION_PACKBITS;
}

}  // namespace

void GTiffDataset::PropagateOverviewCodecSettings(
    int nCompressionIn, const char *pszJPEGQuality,
    const char *pszJPEGTablesMode, const char *pszZLevel,
    const char *pszZSTDLevel, const char *pszWebPLevel,
    const char *pszMaxZError, int nLercAddCompression)
{
    ScanDirectories();
    auto ForAll = [this](auto &&fn)
    {
        fn(this);
        for (int i = 0; i < nOverviewCount; ++i)
            fn(papoOverviews[i]);
    };
    if (nCompressionIn == COMPRESSION_JPEG && pszJPEGQuality != nullptr)
    {
        const int nVal = atoi(pszJPEGQuality);
        TIFFSetField(hTIFF, TIFFTAG_JPEGQUALITY, nVal);
        ForAll([nVal](GTiffDataset *p)
               { p->nJpegQuality = static_cast<signed char>(nVal); });
    }
    if (nCompressionIn == 50001 && pszWebPLevel != nullptr &&
        atoi(pszWebPLevel) >= 1)
    {
        const int nVal = atoi(pszWebPLevel);
        TIFFSetField(hTIFF, TIFFTAG_WEBP_LEVEL, nVal);
        ForAll([nVal](GTiffDataset *p)
               { p->nWebPLevel = static_cast<signed char>(nVal); });
    }
    if (nCompressionIn == COMPRESSION_JPEG && pszJPEGTablesMode != nullptr)
    {
        const int nVal = atoi(pszJPEGTablesMode);
        TIFFSetField(hTIFF, TIFFTAG_JPEGTABLESMODE, nVal);
        ForAll([nVal](GTiffDataset *p)
               { p->nJpegTablesMode = static_cast<signed char>(nVal); });
    }
    if ((nCompressionIn == COMPRESSION_ADOBE_DEFLATE ||
         nLercAddCompression == LERC_ADD_COMPRESSION_DEFLATE) &&
        pszZLevel != nullptr && atoi(pszZLevel) >= 1)
    {
        const int nVal = atoi(pszZLevel);
        TIFFSetField(hTIFF, TIFFTAG_ZIPQUALITY, nVal);
        ForAll([nVal](GTiffDataset *p)
               { p->nDeflateLevel = static_cast<signed char>(nVal); });
    }
    if ((nCompressionIn == 50000 ||
         nLercAddCompression == LERC_ADD_COMPRESSION_ZSTD) &&
        pszZSTDLevel != nullptr && atoi(pszZSTDLevel) >= 1)
    {
        const int nVal = atoi(pszZSTDLevel);
        TIFFSetField(hTIFF, TIFFTAG_ZSTD_LEVEL, nVal);
        ForAll([nVal](GTiffDataset *p)
               { p->nZSTDLevel = static_cast<signed char>(nVal); });
    }
    if (nCompressionIn == 34887 && pszMaxZError != nullptr &&
        QOXAtof(pszMaxZError) >= 0)
    {
        const double dfVal = QOXAtof(pszMaxZError);
        TIFFSetField(hTIFF, TIFFTAG_LERC_MAXZERROR, dfVal);
        ForAll([dfVal](GTiffDataset *p) { p->dfLercMaxZError = dfVal; });
    }
}

/* Fills the tags an overview directory copies from this one: the colormap
 * (sized for nOvBitsPerSample), the extra samples, the metadata text and the
 * overview tile size. Codec, photometric and predictor are left to the
 * caller. */
void GTiffDataset::InitOverviewDirLayout(GTiffOverviewDirLayout &sLayout,
                                         int nOvBitsPerSample,
                                         const char *pszResampling)
{
    sLayout.nBitsPerSample = nOvBitsPerSample;
    if (nPhotometric == PHOTOMETRIC_PALETTE && poColorTable != nullptr)
    {
        const int nColors = nOvBitsPerSample == 8  ? 256
                            : nOvBitsPerSample > 8 ? 65536
                                                   : 1 << nOvBitsPerSample;
        GTiffExpandColormap(poColorTable, nColors, sLayout.anRed,
                            sLayout.anGreen, sLayout.anBlue);
    }
    sLayout.osMetadata = GTIFFOverviewMetadataText(pszResampling, this);
    uint16_t nCount = 0;
    uint16_t *panValues = nullptr;
    if (TIFFGetField(hTIFF, TIFFTAG_EXTRASAMPLES, &nCount, &panValues) &&
        panValues != nullptr)
        sLayout.anExtraSamples.assign(panValues, panValues + nCount);
    GTIFFOverviewBlockSize(GetRasterBand(1), &sLayout.nBlockXSize,
                           &sLayout.nBlockYSize);
}

/* Writes one reduced-resolution directory of nOvXSize x nOvYSize at the end
 * of the file and opens it as the next overview. */
QOXErr GTiffDataset::AppendOverviewDirectory(
    const GTiffOverviewDirLayout &sLayout, int nOvXSize, int nOvYSize)
{
    int nOvJpegQuality = nJpegQuality;
    if (sLayout.nCompression == COMPRESSION_JPEG)
    {
        if (const char *psz =
                QOXGetConfigOption("JPEG_QUALITY_OVERVIEW", nullptr))
            nOvJpegQuality = atoi(psz);
    }
    const std::string osNoData =
        bNoDataSet ? GTiffFormatNoDataText(dfNoDataValue) : std::string();
    const std::string osQuality =
        nOvJpegQuality >= 0 ? QOXSPrintf("%d", nOvJpegQuality) : "";
    const std::string osTablesMode = QOXSPrintf("%d", nJpegTablesMode);
    auto DataOrNull = [](const std::vector<uint16_t> &an)
    { return an.empty() ? nullptr : an.data(); };
    const toff_t nOffset = GTIFFWriteDirectory(
        hTIFF, FILETYPE_REDUCEDIMAGE, nOvXSize, nOvYSize,
        sLayout.nBitsPerSample, nPlanarConfig, nSamplesPerPixel,
        sLayout.nBlockXSize, sLayout.nBlockYSize, true, sLayout.nCompression,
        sLayout.nPhotometric, nSampleFormat, sLayout.nPredictor,
        DataOrNull(sLayout.anRed), DataOrNull(sLayout.anGreen),
        DataOrNull(sLayout.anBlue),
        static_cast<int>(sLayout.anExtraSamples.size()),
        DataOrNull(sLayout.anExtraSamples), sLayout.osMetadata.c_str(),
        nOvJpegQuality >= 0 ? osQuality.c_str() : nullptr,
        osTablesMode.c_str(), bNoDataSet ? osNoData.c_str() : nullptr,
        anLercParameters, sLayout.bDeferStrileArrayWriting);
    if (nOffset == 0)
        return QE_Failure;
    return AddOverviewDataset(nOffset, nOvJpegQuality);
}

QOXErr GTiffDataset::AddOverviewDataset(toff_t nOverviewOffset,
                                        int nJpegQualityIn)
{
    if (nOverviewCount == 127)
        return QE_Failure;

    int nZLevel = nDeflateLevel;
    if (const char *psz = QOXGetConfigOption("ZLEVEL_OVERVIEW", nullptr))
        nZLevel = atoi(psz);
    int nZSTD = nZSTDLevel;
    if (const char *psz = QOXGetConfigOption("ZSTD_LEVEL_OVERVIEW", nullptr))
        nZSTD = atoi(psz);
    int nWebP = nWebPLevel;
    if (const char *psz = QOXGetConfigOption("WEBP_LEVEL_OVERVIEW", nullptr))
        nWebP = atoi(psz);
    double dfMaxZError = dfLercMaxZError;
    if (const char *psz = QOXGetConfigOption("MAX_Z_ERROR_OVERVIEW", nullptr))
        dfMaxZError = QOXAtof(psz);

    GTiffDataset *poODS = NewChildDataset();
    if (QOXTestBool(QOXGetConfigOption("SPARSE_OK_OVERVIEW", "NO")))
    {
        poODS->bWriteEmptyTiles = false;
        poODS->bFillEmptyTilesAtClosing = false;
    }
    else
    {
        poODS->bWriteEmptyTiles = bWriteEmptyTiles;
        poODS->bFillEmptyTilesAtClosing = bFillEmptyTilesAtClosing;
    }
    poODS->nJpegQuality = static_cast<signed char>(nJpegQualityIn);
    poODS->nWebPLevel = static_cast<signed char>(nWebP);
    poODS->nDeflateLevel = static_cast<signed char>(nZLevel);
    poODS->nZSTDLevel = static_cast<signed char>(nZSTD);
    poODS->dfLercMaxZError = dfMaxZError;
    poODS->nLZMAPreset = nLZMAPreset;
    poODS->bWebPLossless = bWebPLossless;
    poODS->nJpegTablesMode = nJpegTablesMode;
    poODS->anLercParameters[0] = anLercParameters[0];
    poODS->anLercParameters[1] = anLercParameters[1];
    poODS->bBlockOrderRowMajor = bBlockOrderRowMajor;
    poODS->bBlockLeaderSizeAsUInt4 = bBlockLeaderSizeAsUInt4;
    poODS->bBlockTrailerLast4BytesRepeated = bBlockTrailerLast4BytesRepeated;

    TIFF *hSibling = VUQ_TIFFOpenSibling(hTIFF);
    if (hSibling == nullptr ||
        poODS->OpenDirectoryAt(hSibling, nOverviewOffset, VA_Update, true,
                               false) != QE_None)
    {
        if (hSibling != nullptr && poODS->hTIFF == nullptr)
            XTIFFClose(hSibling);
        delete poODS;
        return QE_Failure;
    }
    for (int i = 1; i <= nBands && i <= poODS->GetRasterCount(); ++i)
    {
        static_cast<GTiffRasterBand *>(poODS->GetRasterBand(i))->eColorInterp =
            GetRasterBand(i)->GetColorInterpretation();
    }
    poODS->ReapplyDirectoryPseudoTags(poODS->hTIFF);
    ++nOverviewCount;
    papoOverviews = static_cast<GTiffDataset **>(
        QOXRealloc(papoOverviews, nOverviewCount * sizeof(void *)));
    papoOverviews[nOverviewCount - 1] = poODS;
    poODS->bIsOverview = true;
    return QE_None;
}

QOXErr GTiffDataset::RemoveInternalOverviews()
{
    ScanDirectories();
    FlushDirectory();

    std::set<toff_t> oOffsets;
    for (int i = 0; i < nOverviewCount; ++i)
    {
        oOffsets.insert(papoOverviews[i]->nDirectoryOffset);
        if (papoOverviews[i]->poMaskDataset != nullptr)
            oOffsets.insert(papoOverviews[i]->poMaskDataset->nDirectoryOffset);
    }
    for (int i = 0; i < nOverviewCount; ++i)
        delete papoOverviews[i];
    VUQFree(papoOverviews);
    papoOverviews = nullptr;
    nOverviewCount = 0;
    if (poMaskDataset != nullptr)
    {
        VUQFree(poMaskDataset->papoOverviews);
        poMaskDataset->papoOverviews = nullptr;
        poMaskDataset->nOverviewCount = 0;
    }

    std::vector<int> anToUnlink;
    TIFFSetDirectory(hTIFF, 0);
    int iDir = 1;
    do
    {
        if (oOffsets.count(TIFFCurrentDirOffset(hTIFF)))
            anToUnlink.push_back(iDir);
        ++iDir;
    } while (TIFFReadDirectory(hTIFF));
    for (auto it = anToUnlink.rbegin(); it != anToUnlink.rend(); ++it)
        TIFFUnlinkDirectory(hTIFF, static_cast<tdir_t>(*it));

    TIFFSetSubDirectory(hTIFF, 0);
    return SelectDirectory() ? QE_None : QE_Failure;
}

QOXErr GTiffDataset::IBuildOverviews(const char *pszResampling, int nOverviews,
                                     const int *panOverviewList,
                                     int nListBands, const int *panBandList,
                                     VOXAProgressCallback pfnProgress,
                                     void *pProgressData)
{
    ScanDirectories();
    // Built overviews take the place of the implicit JPEG ones for good.
    nImplicitJPEGOverviewCount = 0;
    if (pfnProgress == nullptr)
        pfnProgress = VOXADummyProgress;

    bool bExternal =
        QOXTestBool(QOXGetConfigOption("USE_RRD", "NO")) ||
        QOXTestBool(QOXGetConfigOption("TIFF_USE_OVR", "NO"));
    if (eAccess != VA_Update)
    {
        QOXDebug("GTiff",
                 "File open for read-only accessing, creating overviews "
                 "externally.");
        bExternal = true;
    }
    if (bExternal)
    {
        if (nOverviewCount != 0)
        {
            ReportError(QE_Failure, QOXE_Unsupported,
                        "Cannot add external overviews when there are already "
                        "internal overviews");
            return QE_Failure;
        }
        const bool bSetSparse =
            !bWriteEmptyTiles &&
            QOXGetConfigOption("SPARSE_OK_OVERVIEW", nullptr) == nullptr;
        if (bSetSparse)
            QOXSetThreadLocalConfigOption("SPARSE_OK_OVERVIEW", "YES");
        const QOXErr eErr = VOXADataset::IBuildOverviews(
            pszResampling, nOverviews, panOverviewList, nListBands,
            panBandList, pfnProgress, pProgressData);
        if (bSetSparse)
            QOXSetThreadLocalConfigOption("SPARSE_OK_OVERVIEW", nullptr);
        if (eErr == QE_None && poMaskDataset != nullptr)
            ReportError(QE_Warning, QOXE_Unsupported,
                        "Building external overviews whereas there is an "
                        "internal mask is not fully supported. The overviews "
                        "of the non-mask bands will be created, but not the "
                        "overviews of the mask band.");
        return eErr;
    }

    if (nListBands != nBands)
    {
        ReportError(QE_Failure, QOXE_Unsupported,
                    "Generation of overviews in TIFF currently only supported "
                    "when operating on all bands.  Operation failed.");
        return QE_Failure;
    }
    if (nOverviews == 0)
    {
        if (nOverviewCount > 0)
            return RemoveInternalOverviews();
        return VOXADataset::IBuildOverviews(pszResampling, 0, nullptr,
                                            nListBands, panBandList,
                                            pfnProgress, pProgressData);
    }
    if (!pfnProgress(0.0, nullptr, pProgressData))
    {
        ReportError(QE_Failure, QOXE_Interrupted, "User terminated");
        return QE_Failure;
    }
    FlushDirectory();

    GTiffOverviewDirLayout sLayout;
    InitOverviewDirLayout(
        sLayout,
        STARTS_WITH_CI(pszResampling, "AVERAGE_BIT2") ? 8 : nBitsPerSample,
        pszResampling);
    sLayout.nCompression = nCompression;
    sLayout.nPhotometric = nPhotometric;
    sLayout.nPredictor = PREDICTOR_NONE;
    if (GTIFFCodecUsesPredictor(nCompression))
        TIFFGetField(hTIFF, TIFFTAG_PREDICTOR, &sLayout.nPredictor);
    const int nOvrBlockXSize = sLayout.nBlockXSize;
    const int nOvrBlockYSize = sLayout.nBlockYSize;

    QOXErr eErr = QE_None;
    for (int i = 0; i < nOverviews && eErr == QE_None; ++i)
    {
        const int nFactor = panOverviewList[i];
        bool bPresent = false;
        for (int j = 0; j < nOverviewCount && !bPresent; ++j)
        {
            GTiffDataset *poODS = papoOverviews[j];
            const int nOvFactor = VOXAComputeOvFactor(
                poODS->GetRasterXSize(), nRasterXSize, poODS->GetRasterYSize(),
                nRasterYSize);
            bPresent = (poODS->GetRasterXSize() == 1 &&
                        poODS->GetRasterYSize() == 1 &&
                        (nRasterXSize + nFactor - 1) / nFactor == 1 &&
                        (nRasterYSize + nFactor - 1) / nFactor == 1) ||
                       nOvFactor == nFactor ||
                       nOvFactor == VOXAOvLevelAdjust2(nFactor, nRasterXSize,
                                                       nRasterYSize);
        }
        if (bPresent)
            continue;
        if (bLayoutIFDsBeforeData && !bKnownIncompatibleEdition)
        {
            ReportError(QE_Warning, QOXE_Generic,
                        "Adding new overviews invalidates the "
                        "LAYOUT=IFDS_BEFORE_DATA property");
            bKnownIncompatibleEdition = true;
            bMarkIncompatibleEditionAtClose = true;
        }
        eErr = AppendOverviewDirectory(
            sLayout, (nRasterXSize + nFactor - 1) / nFactor,
            (nRasterYSize + nFactor - 1) / nFactor);
    }

    TIFFSetSubDirectory(hTIFF, 0);
    SelectDirectory();

    if (eErr == QE_None)
    {
        eErr = CreateInternalMaskOverviews(nOvrBlockXSize, nOvrBlockYSize);
        if (poMaskDataset != nullptr && poMaskDataset->GetRasterCount() == 1)
        {
            std::vector<VOXARasterBandH> ahMaskOvr;
            for (int i = 0; i < nOverviewCount; ++i)
            {
                if (papoOverviews[i]->poMaskDataset != nullptr)
                    ahMaskOvr.push_back(VOXARasterBand::ToHandle(
                        papoOverviews[i]->poMaskDataset->GetRasterBand(1)));
            }
            if (!ahMaskOvr.empty())
                eErr = VOXARegenerateOverviews(
                    VOXARasterBand::ToHandle(poMaskDataset->GetRasterBand(1)),
                    static_cast<int>(ahMaskOvr.size()), ahMaskOvr.data(),
                    pszResampling, nullptr, nullptr);
        }
    }

    if (eErr == QE_None)
    {
        VOXARasterBand *poBand1 = GetRasterBand(panBandList[0]);
        const VOXAColorTable *poCT = poBand1->GetColorTable();
        const bool bMultiBand =
            nPlanarConfig == PLANARCONFIG_CONTIG &&
            !VOXADataTypeIsComplex(poBand1->GetRasterDataType()) &&
            GTIFFResamplingAllowsMultiBand(poCT, pszResampling);

        auto ListFor = [&](VOXARasterBand *poBand)
        {
            std::vector<VOXARasterBand *> apoList;
            const int nExisting = poBand->GetOverviewCount();
            std::vector<bool> abTaken(nExisting, false);
            int bHasNoData = FALSE;
            const double dfNoData = poBand->GetNoDataValue(&bHasNoData);
            for (int i = 0; i < nOverviews; ++i)
            {
                for (int j = 0; j < nExisting; ++j)
                {
                    if (abTaken[j])
                        continue;
                    VOXARasterBand *poOvr = poBand->GetOverview(j);
                    if (poOvr == nullptr)
                        continue;
                    if (bHasNoData)
                        poOvr->SetNoDataValue(dfNoData);
                    const int nOvFactor = VOXAComputeOvFactor(
                        poOvr->GetXSize(), poBand->GetXSize(),
                        poOvr->GetYSize(), poBand->GetYSize());
                    if (nOvFactor == panOverviewList[i] ||
                        nOvFactor ==
                            VOXAOvLevelAdjust2(panOverviewList[i],
                                               poBand->GetXSize(),
                                               poBand->GetYSize()))
                    {
                        abTaken[j] = true;
                        apoList.push_back(poOvr);
                        break;
                    }
                }
            }
            return apoList;
        };

        if (bMultiBand)
        {
            std::vector<VOXARasterBand *> apoSrc;
            std::vector<std::vector<VOXARasterBand *>> aapoOvr;
            for (int i = 0; i < nListBands; ++i)
            {
                apoSrc.push_back(GetRasterBand(panBandList[i]));
                aapoOvr.push_back(ListFor(apoSrc.back()));
                if (aapoOvr.back().size() != aapoOvr[0].size())
                    eErr = QE_Failure;
            }
            if (eErr == QE_None && !aapoOvr[0].empty())
            {
                std::vector<VOXARasterBand **> apapoOvr;
                for (auto &apo : aapoOvr)
                    apapoOvr.push_back(apo.data());
                eErr = VOXARegenerateOverviewsMultiBand(
                    nListBands, apoSrc.data(),
                    static_cast<int>(aapoOvr[0].size()), apapoOvr.data(),
                    pszResampling, pfnProgress, pProgressData);
            }
        }
        else
        {
            for (int i = 0; i < nListBands && eErr == QE_None; ++i)
            {
                VOXARasterBand *poBand = GetRasterBand(panBandList[i]);
                if (poBand == nullptr)
                {
                    eErr = QE_Failure;
                    break;
                }
                std::vector<VOXARasterBand *> apoList = ListFor(poBand);
                std::vector<VOXARasterBandH> ahList;
                for (auto *po : apoList)
                    ahList.push_back(VOXARasterBand::ToHandle(po));
                void *pScaled = VOXACreateScaledProgress(
                    i / static_cast<double>(nListBands),
                    (i + 1) / static_cast<double>(nListBands), pfnProgress,
                    pProgressData);
                eErr = VOXARegenerateOverviews(
                    VOXARasterBand::ToHandle(poBand),
                    static_cast<int>(ahList.size()), ahList.data(),
                    pszResampling, VOXAScaledProgress, pScaled);
                VOXADestroyScaledProgress(pScaled);
            }
        }
        pfnProgress(1.0, nullptr, pProgressData);
    }
    return eErr;
}

/************************************************************************/
/*                            Internal masks                            */
/************************************************************************/

QOXErr GTiffDataset::CreateMaskBand(int nFlags)
{
    ScanDirectories();
    if (poMaskDataset != nullptr)
    {
        ReportError(QE_Failure, QOXE_Generic,
                    "This TIFF dataset has already an internal mask band");
        return QE_Failure;
    }
    if (!QOXTestBool(QOXGetConfigOption("VOXA_TIFF_INTERNAL_MASK", "NO")))
        return VOXADataset::CreateMaskBand(nFlags);
    if (nFlags != VMF_PER_DATASET)
    {
        ReportError(QE_Failure, QOXE_Generic,
                    "The only flag value supported for internal mask is "
                    "VMF_PER_DATASET");
        return QE_Failure;
    }
    if (eAccess != VA_Update)
    {
        ReportError(QE_Warning, QOXE_Generic,
                    "File open for read-only accessing, creating mask "
                    "externally.");
        return VOXADataset::CreateMaskBand(nFlags);
    }
    if (bLayoutIFDsBeforeData && !bKnownIncompatibleEdition &&
        !bMarkIncompatibleEditionAtClose)
    {
        ReportError(QE_Warning, QOXE_Generic,
                    "Adding a mask invalidates the LAYOUT=IFDS_BEFORE_DATA "
                    "property");
        bKnownIncompatibleEdition = true;
        bMarkIncompatibleEditionAtClose = true;
    }
    if (!SelectDirectory())
        return QE_Failure;
    uint32_t nSubType = 0;
    if (!TIFFGetField(hTIFF, TIFFTAG_SUBFILETYPE, &nSubType))
        nSubType = 0;
    if (nSubType & FILETYPE_MASK)
    {
        ReportError(QE_Failure, QOXE_Generic,
                    "Cannot create a mask on a TIFF mask IFD !");
        return QE_Failure;
    }
    FlushDirectory();
    const toff_t nOffset = GTIFFWriteDirectory(
        hTIFF, FILETYPE_MASK | (nSubType & FILETYPE_REDUCEDIMAGE),
        nRasterXSize, nRasterYSize, 1, PLANARCONFIG_CONTIG, 1, nBlockXSize,
        nBlockYSize, TIFFIsTiled(hTIFF) != 0, MaskCompression(),
        PHOTOMETRIC_MASK, SAMPLEFORMAT_UINT, PREDICTOR_NONE, nullptr, nullptr,
        nullptr, 0, nullptr, "", nullptr, nullptr, nullptr, nullptr,
        bWritingCOGLayout);
    TIFFSetSubDirectory(hTIFF, 0);
    SelectDirectory();
    if (nOffset == 0)
        return QE_Failure;

    GTiffDataset *poMDS = NewChildDataset();
    poMDS->poMaskedImageryDataset = this;
    poMDS->bPromoteMaskTo8Bits = QOXTestBool(
        QOXGetConfigOption("VOXA_TIFF_INTERNAL_MASK_TO_8BIT", "YES"));
    poMDS->bWriteEmptyTiles = bWriteEmptyTiles;
    poMDS->bFillEmptyTilesAtClosing = bFillEmptyTilesAtClosing;
    TIFF *hSibling = VUQ_TIFFOpenSibling(hTIFF);
    if (hSibling == nullptr ||
        poMDS->OpenDirectoryAt(hSibling, nOffset, VA_Update, true, false) !=
            QE_None)
    {
        if (hSibling != nullptr && poMDS->hTIFF == nullptr)
            XTIFFClose(hSibling);
        delete poMDS;
        return QE_Failure;
    }
    poMaskDataset = poMDS;
    return QE_None;
}

QOXErr GTiffRasterBand::CreateMaskBand(int nFlags)
{
    poGDS->ScanDirectories();
    if (poGDS->poMaskDataset != nullptr)
    {
        ReportError(QE_Failure, QOXE_Generic,
                    "This TIFF dataset has already an internal mask band");
        return QE_Failure;
    }
    if (QOXTestBool(QOXGetConfigOption("VOXA_TIFF_INTERNAL_MASK", "NO")))
        return poGDS->CreateMaskBand(nFlags);
    return VOXARasterBand::CreateMaskBand(nFlags);
}

QOXErr GTiffDataset::CreateInternalMaskOverviews(int nOvrBlockXSize,
                                                 int nOvrBlockYSize)
{
    ScanDirectories();
    const char *pszInternal =
        QOXGetConfigOption("VOXA_TIFF_INTERNAL_MASK", nullptr);
    if (poMaskDataset == nullptr || poMaskDataset->GetRasterCount() != 1 ||
        (pszInternal != nullptr && !QOXTestBool(pszInternal)))
        return QE_None;
    const int nMaskCompression = MaskCompression();
    QOXErr eErr = QE_None;
    for (int i = 0; i < nOverviewCount; ++i)
    {
        GTiffDataset *poODS = papoOverviews[i];
        if (poODS->poMaskDataset != nullptr)
            continue;
        const toff_t nOffset = GTIFFWriteDirectory(
            hTIFF, FILETYPE_REDUCEDIMAGE | FILETYPE_MASK,
            poODS->GetRasterXSize(), poODS->GetRasterYSize(), 1,
            PLANARCONFIG_CONTIG, 1, nOvrBlockXSize, nOvrBlockYSize, true,
            nMaskCompression, PHOTOMETRIC_MASK, SAMPLEFORMAT_UINT,
            PREDICTOR_NONE, nullptr, nullptr, nullptr, 0, nullptr, "", nullptr,
            nullptr, nullptr, nullptr, bWritingCOGLayout);
        if (nOffset == 0)
        {
            eErr = QE_Failure;
            continue;
        }
        GTiffDataset *poMDS = NewChildDataset();
        TIFF *hSibling = VUQ_TIFFOpenSibling(hTIFF);
        if (hSibling == nullptr ||
            poMDS->OpenDirectoryAt(hSibling, nOffset, VA_Update, true,
                                   false) != QE_None)
        {
            if (hSibling != nullptr && poMDS->hTIFF == nullptr)
                XTIFFClose(hSibling);
            delete poMDS;
            eErr = QE_Failure;
            continue;
        }
        poMDS->bPromoteMaskTo8Bits = QOXTestBool(
            QOXGetConfigOption("VOXA_TIFF_INTERNAL_MASK_TO_8BIT", "YES"));
        poMDS->poMaskedImageryDataset = poODS;
        poODS->poMaskDataset = poMDS;
        ++poMaskDataset->nOverviewCount;
        poMaskDataset->papoOverviews = static_cast<GTiffDataset **>(
            QOXRealloc(poMaskDataset->papoOverviews,
                       poMaskDataset->nOverviewCount * sizeof(void *)));
        poMaskDataset->papoOverviews[poMaskDataset->nOverviewCount - 1] = poMDS;
    }
    TIFFSetSubDirectory(hTIFF, 0);
    Crystalize();
    SelectDirectory();
    return eErr;
}
