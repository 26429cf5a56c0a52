/*
 * gt_overview.cpp: the external overview writer (".ovr" files of any
 * dataset) and the overview directory writer it shares with the internal
 * overviews and masks of GeoTIFF datasets.
 */
#include "gt_overview.h"
#include "gtiff_p.h"
#include "vuqtiff.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <xtiffio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

std::atomic<bool> gbWritingExternalOverviews{false};

bool SampleFormatAndBits(VOXADataType eDT, uint16_t &nFormat, int &nBits)
{
    switch (eDT)
    {
        case VDT_Byte:
            nFormat = SAMPLEFORMAT_UINT, nBits = 8;
            return true;
        case VDT_UInt16:
            nFormat = SAMPLEFORMAT_UINT, nBits = 16;
            return true;
        case VDT_Int16:
            nFormat = SAMPLEFORMAT_INT, nBits = 16;
            return true;
        case VDT_UInt32:
            nFormat = SAMPLEFORMAT_UINT, nBits = 32;
            return true;
        case VDT_Int32:
            nFormat = SAMPLEFORMAT_INT, nBits = 32;
            return true;
        case VDT_UInt64:
            nFormat = SAMPLEFORMAT_UINT, nBits = 64;
            return true;
        case VDT_Int64:
            nFormat = SAMPLEFORMAT_INT, nBits = 64;
            return true;
        case VDT_Float32:
            nFormat = SAMPLEFORMAT_IEEEFP, nBits = 32;
            return true;
        case VDT_Float64:
            nFormat = SAMPLEFORMAT_IEEEFP, nBits = 64;
            return true;
        case VDT_CInt16:
            nFormat = SAMPLEFORMAT_COMPLEXINT, nBits = 32;
            return true;
        case VDT_CInt32:
            nFormat = SAMPLEFORMAT_COMPLEXINT, nBits = 64;
            return true;
        case VDT_CFloat32:
            nFormat = SAMPLEFORMAT_COMPLEXIEEEFP, nBits = 64;
            return true;
        case VDT_CFloat64:
            nFormat = SAMPLEFORMAT_COMPLEXIEEEFP, nBits = 128;
            return true;
        default:
            return false;
    }
}

/* A setting from the caller's option list, else from the configuration. */
const char *GetSetting(QSLConstList papszOptions, const char *pszOptionName,
                       const char *pszConfigName)
{
    if (papszOptions != nullptr)
        return QSLFetchNameValue(papszOptions, pszOptionName);
    return QOXGetConfigOption(pszConfigName, nullptr);
}

}  // namespace

bool GTIFFCodecUsesPredictor(int nCompression)
{
    return nCompression == COMPRESSION_LZW ||
           nCompression == COMPRESSION_ADOBE_DEFLATE || nCompression == 50000;
}

void GTIFFSetWritingExternalOverviews(bool bFlag)
{
    gbWritingExternalOverviews = bFlag;
}

bool GTIFFIsWritingExternalOverviews()
{
    return gbWritingExternalOverviews;
}

void GTIFFOverviewBlockSize(VOXARasterBand *poBand, int *pnBlockXSize,
                            int *pnBlockYSize)
{
    const char *pszValue = QOXGetConfigOption("VOXA_TIFF_OVR_BLOCKSIZE", nullptr);
    if (pszValue != nullptr)
    {
        const int nSize = atoi(pszValue);
        if (nSize >= 64 && nSize <= 4096 && QOXIsPowerOfTwo(nSize))
        {
            *pnBlockXSize = *pnBlockYSize = nSize;
            return;
        }
        static std::atomic<bool> bWarned{false};
        if (!bWarned.exchange(true))
            QOXError(QE_Warning, QOXE_Unsupported,
                     "Wrong value for VOXA_TIFF_OVR_BLOCKSIZE : %s. Should be "
                     "a power of 2 between 64 and 4096. Defaulting to 128",
                     pszValue);
        *pnBlockXSize = *pnBlockYSize = 128;
        return;
    }
    int nBX = 0;
    int nBY = 0;
    poBand->GetBlockSize(&nBX, &nBY);
    if (nBX == nBY && nBX >= 64 && nBX <= 4096 && QOXIsPowerOfTwo(nBX))
        *pnBlockXSize = *pnBlockYSize = nBX;
    else
        *pnBlockXSize = *pnBlockYSize = 128;
}

std::string GTIFFOverviewMetadataText(const char *pszResampling,
                                      VOXADataset *poBaseDS)
{
    std::string osText = "<VOXAMetadata>";
    bool bAny = false;
    if (pszResampling != nullptr && STARTS_WITH_CI(pszResampling, "AVERAGE_BIT2"))
    {
        osText += "<Item name=\"RESAMPLING\" sample=\"0\">AVERAGE_BIT2GRAYSCALE"
                  "</Item>";
        bAny = true;
    }
    if (poBaseDS != nullptr &&
        poBaseDS->GetMetadataItem("INTERNAL_MASK_FLAGS_1") != nullptr)
    {
        for (int i = 1; i <= 200; ++i)
        {
            const std::string osName = QOXSPrintf("INTERNAL_MASK_FLAGS_%d", i);
            const char *pszValue = poBaseDS->GetMetadataItem(osName.c_str());
            if (pszValue == nullptr)
                continue;
            osText += QOXSPrintf("<Item name=\"%s\">%s</Item>", osName.c_str(),
                                 pszValue);
            bAny = true;
        }
    }
    if (poBaseDS != nullptr)
    {
        const char *pszNoData = poBaseDS->GetMetadataItem("NODATA_VALUES");
        if (pszNoData != nullptr)
        {
            osText += QOXSPrintf("<Item name=\"NODATA_VALUES\">%s</Item>",
                                 pszNoData);
            bAny = true;
        }
    }
    if (!bAny)
        return std::string();
    return osText + "</VOXAMetadata>";
}

toff_t GTIFFWriteDirectory(TIFF *hTIFF, int nSubfileType, int nXSize,
                           int nYSize, int nBitsPerPixel, int nPlanarConfig,
                           int nSamples, int nBlockXSize, int nBlockYSize,
                           bool bTiled, int nCompressFlag, int nPhotometric,
                           int nSampleFormat, int nPredictor,
                           const uint16_t *panRed, const uint16_t *panGreen,
                           const uint16_t *panBlue, int nExtraSamples,
                           const uint16_t *panExtraSampleValues,
                           const char *pszMetadata, const char *pszJPEGQuality,
                           const char *pszJPEGTablesMode,
                           const char *pszNoData,
                           const uint32_t *panLercAddCompressionAndVersion,
                           bool bDeferStrileArrayWriting)
{
    const toff_t nBaseDirOffset = TIFFCurrentDirOffset(hTIFF);
    TIFFSetField(hTIFF, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFFreeDirectory(hTIFF);
    TIFFCreateDirectory(hTIFF);

    TIFFSetField(hTIFF, TIFFTAG_IMAGEWIDTH, nXSize);
    TIFFSetField(hTIFF, TIFFTAG_IMAGELENGTH, nYSize);
    TIFFSetField(hTIFF, TIFFTAG_PLANARCONFIG,
                 nSamples == 1 ? PLANARCONFIG_CONTIG : nPlanarConfig);
    TIFFSetField(hTIFF, TIFFTAG_BITSPERSAMPLE, nBitsPerPixel);
    TIFFSetField(hTIFF, TIFFTAG_SAMPLESPERPIXEL, nSamples);
    TIFFSetField(hTIFF, TIFFTAG_COMPRESSION, nCompressFlag);
    TIFFSetField(hTIFF, TIFFTAG_PHOTOMETRIC, nPhotometric);
    TIFFSetField(hTIFF, TIFFTAG_SAMPLEFORMAT, nSampleFormat);
    if (bTiled)
    {
        TIFFSetField(hTIFF, TIFFTAG_TILEWIDTH, nBlockXSize);
        TIFFSetField(hTIFF, TIFFTAG_TILELENGTH, nBlockYSize);
    }
    else
        TIFFSetField(hTIFF, TIFFTAG_ROWSPERSTRIP, nBlockYSize);
    TIFFSetField(hTIFF, TIFFTAG_SUBFILETYPE, nSubfileType);
    if (panExtraSampleValues != nullptr && nExtraSamples > 0)
        TIFFSetField(hTIFF, TIFFTAG_EXTRASAMPLES, nExtraSamples,
                     panExtraSampleValues);
    if (GTIFFCodecUsesPredictor(nCompressFlag))
        TIFFSetField(hTIFF, TIFFTAG_PREDICTOR, nPredictor);
    if (panRed != nullptr)
        TIFFSetField(hTIFF, TIFFTAG_COLORMAP, panRed, panGreen, panBlue);
    if (pszMetadata != nullptr && pszMetadata[0] != '\0')
        TIFFSetField(hTIFF, 42112, pszMetadata);
    if (nCompressFlag == COMPRESSION_JPEG)
    {
        GTiffPrecomputeJPEGTables(
            hTIFF,
            nPhotometric == PHOTOMETRIC_RGB     ? "RGB"
            : nPhotometric == PHOTOMETRIC_YCBCR ? "YCBCR"
                                                : "MINISBLACK",
            pszJPEGQuality, pszJPEGTablesMode);
        if (nPhotometric == PHOTOMETRIC_YCBCR)
            TIFFSetField(hTIFF, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
    }
    if (nCompressFlag == 34887 && panLercAddCompressionAndVersion != nullptr)
        TIFFSetField(hTIFF, 50674, 2, panLercAddCompressionAndVersion);
    if (pszNoData != nullptr)
        TIFFSetField(hTIFF, 42113, pszNoData);
    if (bDeferStrileArrayWriting)
        TIFFDeferStrileArrayWriting(hTIFF);

    if (TIFFWriteCheck(hTIFF, bTiled, "GTIFFWriteDirectory") == 0)
    {
        TIFFSetSubDirectory(hTIFF, nBaseDirOffset);
        return 0;
    }
    TIFFWriteDirectory(hTIFF);
    const tdir_t nDirCount = TIFFNumberOfDirectories(hTIFF);
    if (nDirCount > 0)
        TIFFSetDirectory(hTIFF, static_cast<tdir_t>(nDirCount - 1));
    const toff_t nOffset = TIFFCurrentDirOffset(hTIFF);
    TIFFSetSubDirectory(hTIFF, nBaseDirOffset);
    return nOffset;
}

namespace
{

bool IsMultiBandResampling(const char *pszResampling)
{
    return STARTS_WITH_CI(pszResampling, "NEAR") ||
           EQUAL(pszResampling, "AVERAGE") || EQUAL(pszResampling, "RMS") ||
           EQUAL(pszResampling, "GAUSS") || EQUAL(pszResampling, "CUBIC") ||
           EQUAL(pszResampling, "CUBICSPLINE") ||
           EQUAL(pszResampling, "LANCZOS") ||
           EQUAL(pszResampling, "BILINEAR");
}

bool IsIdentityColorTable(const VOXAColorTable *poCT)
{
    for (int i = 0; i < poCT->GetColorEntryCount(); ++i)
    {
        const VOXAColorEntry *psEntry = poCT->GetColorEntry(i);
        if (psEntry->component1 != i || psEntry->component2 != i ||
            psEntry->component3 != i)
            return false;
    }
    return true;
}

}  // namespace

bool GTIFFResamplingAllowsMultiBand(const VOXAColorTable *poCT,
                                    const char *pszResampling)
{
    return (poCT == nullptr || STARTS_WITH_CI(pszResampling, "NEAR") ||
            IsIdentityColorTable(poCT)) &&
           IsMultiBandResampling(pszResampling);
}

/************************************************************************/
/*                        External overview files                       */
/************************************************************************/

namespace
{

/* Scoped thread override of VOXA_NUM_THREADS, only where the caller has not
 * set it. */
struct NumThreadsSetter
{
    bool bSet = false;
    explicit NumThreadsSetter(const char *pszValue)
    {
        if (pszValue != nullptr &&
            QOXGetConfigOption("VOXA_NUM_THREADS", nullptr) == nullptr)
        {
            QOXSetThreadLocalConfigOption("VOXA_NUM_THREADS", pszValue);
            bSet = true;
        }
    }
    ~NumThreadsSetter()
    {
        if (bSet)
            QOXSetThreadLocalConfigOption("VOXA_NUM_THREADS", nullptr);
    }
};

}  // namespace

QOXErr GTIFFBuildOverviewsWithOptions(
    const char *pszFilename, int nBands, VOXARasterBand *const *papoBandList,
    int nOverviews, const int *panOverviewList,
    const std::pair<int, int> *pasOverviewSize, const char *pszResampling,
    QSLConstList papszOptions, VOXAProgressCallback pfnProgress,
    void *pProgressData)
{
    if (nBands == 0 || nOverviews == 0)
        return QE_None;
    if (!GTiffDriverOneTimeInit())
        return QE_Failure;
    if (pfnProgress == nullptr)
        pfnProgress = VOXADummyProgress;
    if (pszResampling == nullptr)
        pszResampling = "NEAREST";

    /* Bands. */
    int nBitsPerPixel = 0;
    uint16_t nSampleFormat = 0;
    int nXSize = 0;
    int nYSize = 0;
    for (int iBand = 0; iBand < nBands; ++iBand)
    {
        VOXARasterBand *poBand = papoBandList[iBand];
        uint16_t nFormat = 0;
        int nBits = 0;
        if (!SampleFormatAndBits(poBand->GetRasterDataType(), nFormat, nBits))
            return QE_Failure;
        if (const char *pszNBits =
                poBand->GetMetadataItem("NBITS", "IMAGE_STRUCTURE"))
        {
            nBits = atoi(pszNBits);
            if (nBits == 1 && STARTS_WITH_CI(pszResampling, "AVERAGE_BIT2"))
                nBits = 8;
        }
        if (iBand == 0)
        {
            nBitsPerPixel = nBits;
            nSampleFormat = nFormat;
            nXSize = poBand->GetXSize();
            nYSize = poBand->GetYSize();
            continue;
        }
        if (nBits != nBitsPerPixel || nFormat != nSampleFormat)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "GTIFFBuildOverviews() doesn't support a mixture of band "
                     "data types.");
            return QE_Failure;
        }
        if (poBand->GetColorTable() != nullptr)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "GTIFFBuildOverviews() doesn't support building "
                     "overviews of multiple colormapped bands.");
            return QE_Failure;
        }
        if (poBand->GetXSize() != nXSize || poBand->GetYSize() != nYSize)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "GTIFFBuildOverviews() doesn't support building "
                     "overviews of different sized bands.");
            return QE_Failure;
        }
    }
    VOXARasterBand *poFirst = papoBandList[0];
    const VOXADataType eDT = poFirst->GetRasterDataType();

    /* Compression. */
    int nCompression = COMPRESSION_NONE;
    const char *pszCompressName = papszOptions ? "COMPRESS" : "COMPRESS_OVERVIEW";
    const char *pszCompress =
        GetSetting(papszOptions, "COMPRESS", "COMPRESS_OVERVIEW");
    if (pszCompress != nullptr && pszCompress[0] != '\0')
    {
        nCompression = GTiffParseCompression(pszCompress, pszCompressName);
        if (nCompression < 0)
            return QE_Failure;
    }
    if (nCompression == COMPRESSION_JPEG && nBitsPerPixel > 8)
    {
        if (nBitsPerPixel > 16)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "GTIFFBuildOverviews() doesn't support building JPEG "
                     "compressed overviews of nBitsPerPixel > 16.");
            return QE_Failure;
        }
        nBitsPerPixel = 12;
    }

    /* Interleaving. */
    int nPlanarConfig = PLANARCONFIG_SEPARATE;
    VOXADataset *poFirstDS = poFirst->GetDataset();
    if (nBands == 1 || nCompression == 50001)
        nPlanarConfig = PLANARCONFIG_CONTIG;
    else if (poFirstDS != nullptr)
    {
        const char *pszInterleave =
            poFirstDS->GetMetadataItem("INTERLEAVE", "IMAGE_STRUCTURE");
        const char *pszBandCompression =
            poFirst->GetMetadataItem("COMPRESSION", "IMAGE_STRUCTURE");
        if (pszInterleave != nullptr && EQUAL(pszInterleave, "PIXEL") &&
            pszBandCompression != nullptr &&
            EQUAL(pszBandCompression, "JPEG2000"))
            nPlanarConfig = PLANARCONFIG_CONTIG;
    }
    const char *pszInterleave =
        GetSetting(papszOptions, "INTERLEAVE", "INTERLEAVE_OVERVIEW");
    if (pszInterleave != nullptr && pszInterleave[0] != '\0')
    {
        if (EQUAL(pszInterleave, "PIXEL"))
            nPlanarConfig = PLANARCONFIG_CONTIG;
        else if (EQUAL(pszInterleave, "BAND"))
            nPlanarConfig = PLANARCONFIG_SEPARATE;
        else
            QOXError(QE_Failure, QOXE_Generic,
                     "INTERLEAVE_OVERVIEW=%s unsupported, value must be PIXEL "
                     "or BAND. ignoring",
                     pszInterleave);
    }

    /* Photometric interpretation. */
    int nPhotometric = PHOTOMETRIC_MINISBLACK;
    if (nBands == 3)
        nPhotometric = PHOTOMETRIC_RGB;
    else if (poFirst->GetColorTable() != nullptr &&
             (eDT == VDT_Byte || eDT == VDT_UInt16) &&
             !STARTS_WITH_CI(pszResampling, "AVERAGE_BIT2"))
        nPhotometric = PHOTOMETRIC_PALETTE;
    else if (nBands > 3 &&
             papoBandList[0]->GetColorInterpretation() == VCI_RedBand &&
             papoBandList[1]->GetColorInterpretation() == VCI_GreenBand &&
             papoBandList[2]->GetColorInterpretation() == VCI_BlueBand)
        nPhotometric = PHOTOMETRIC_RGB;
    const char *pszPhotometric =
        GetSetting(papszOptions, "PHOTOMETRIC", "PHOTOMETRIC_OVERVIEW");
    if (pszPhotometric != nullptr && pszPhotometric[0] != '\0')
    {
        static const struct
        {
            const char *pszName;
            int nValue;
        } asPhotometrics[] = {
            {"MINISBLACK", PHOTOMETRIC_MINISBLACK},
            {"MINISWHITE", PHOTOMETRIC_MINISWHITE},
            {"RGB", PHOTOMETRIC_RGB},
            {"CMYK", PHOTOMETRIC_SEPARATED},
            {"YCBCR", PHOTOMETRIC_YCBCR},
            {"CIELAB", PHOTOMETRIC_CIELAB},
            {"ICCLAB", PHOTOMETRIC_ICCLAB},
            {"ITULAB", PHOTOMETRIC_ITULAB},
        };
        bool bFound = false;
        for (const auto &s : asPhotometrics)
        {
            if (EQUAL(s.pszName, pszPhotometric))
            {
                nPhotometric = s.nValue;
                bFound = true;
                break;
            }
        }
        if (!bFound)
            QOXError(QE_Warning, QOXE_BadArgument,
                     "PHOTOMETRIC_OVERVIEW=%s value not recognised, ignoring.",
                     pszPhotometric);
        if (nPhotometric == PHOTOMETRIC_YCBCR)
        {
            if (nCompression != COMPRESSION_JPEG)
            {
                QOXError(QE_Failure, QOXE_Unsupported,
                         "Currently, PHOTOMETRIC_OVERVIEW=YCBCR requires "
                         "COMPRESS_OVERVIEW=JPEG");
                return QE_Failure;
            }
            if (pszInterleave != nullptr && pszInterleave[0] != '\0' &&
                nPlanarConfig == PLANARCONFIG_SEPARATE)
            {
                QOXError(QE_Failure, QOXE_Unsupported,
                         "PHOTOMETRIC_OVERVIEW=YCBCR requires "
                         "INTERLEAVE_OVERVIEW=PIXEL");
                return QE_Failure;
            }
            nPlanarConfig = PLANARCONFIG_CONTIG;
            if (nBands != 3)
            {
                QOXError(QE_Failure, QOXE_Unsupported,
                         "PHOTOMETRIC_OVERVIEW=YCBCR requires a source raster "
                         "with only 3 bands (RGB)");
                return QE_Failure;
            }
        }
    }

    int nPredictor = PREDICTOR_NONE;
    if (GTIFFCodecUsesPredictor(nCompression))
    {
        const char *pszPredictor =
            GetSetting(papszOptions, "PREDICTOR", "PREDICTOR_OVERVIEW");
        if (pszPredictor != nullptr)
            nPredictor = atoi(pszPredictor);
    }

    /* Level sizes. */
    std::vector<std::pair<int, int>> asSizes;
    for (int i = 0; i < nOverviews; ++i)
    {
        if (pasOverviewSize != nullptr)
            asSizes.push_back(pasOverviewSize[i]);
        else
            asSizes.emplace_back(
                (nXSize + panOverviewList[i] - 1) / panOverviewList[i],
                (nYSize + panOverviewList[i] - 1) / panOverviewList[i]);
    }

    /* Open or create. */
    VUQStatBufL sStat;
    VUQLFILE *fpL = nullptr;
    TIFF *hOTIFF = nullptr;
    bool bCreateBigTIFF = false;
    if (VUQStatL(pszFilename, &sStat) == 0)
    {
        fpL = VUQFOpenL(pszFilename, "r+");
        if (fpL != nullptr)
        {
            unsigned char abyHeader[4] = {};
            VUQFReadL(abyHeader, 1, 4, fpL);
            VUQFSeekL(fpL, 0, SEEK_SET);
            bCreateBigTIFF = abyHeader[2] == 0x2B || abyHeader[3] == 0x2B;
            hOTIFF = VUQ_TIFFOpen(pszFilename, "r+", fpL);
        }
    }
    else
    {
        const int nDTSize = VOXAGetDataTypeSizeBytes(eDT);
        double dfOverviewsSize = 0;
        for (const auto &sSize : asSizes)
            dfOverviewsSize +=
                static_cast<double>(sSize.first) * sSize.second * nBands * nDTSize;
        const double dfBaseSize =
            static_cast<double>(nXSize) * nYSize * nBands * nDTSize;
        const char *pszBigTIFF =
            GetSetting(papszOptions, "BIGTIFF", "BIGTIFF_OVERVIEW");
        if (pszBigTIFF == nullptr)
            pszBigTIFF = "IF_SAFER";
        if (EQUAL(pszBigTIFF, "IF_NEEDED"))
            bCreateBigTIFF = nCompression == COMPRESSION_NONE &&
                             dfOverviewsSize > 4200000000.0;
        else if (EQUAL(pszBigTIFF, "IF_SAFER"))
            bCreateBigTIFF = dfBaseSize / 2 > 4200000000.0;
        else
        {
            bCreateBigTIFF = QOXTestBool(pszBigTIFF);
            if (!bCreateBigTIFF && nCompression == COMPRESSION_NONE &&
                dfOverviewsSize > 4200000000.0)
            {
                QOXError(QE_Failure, QOXE_Unsupported,
                         "The overview file will be larger than 4GB, so "
                         "BigTIFF is necessary.  Creation failed.");
                return QE_Failure;
            }
        }
        if (bCreateBigTIFF)
            QOXDebug("GTiff", "File being created as a BigTIFF.");
        fpL = VUQFOpenL(pszFilename, "w+");
        if (fpL != nullptr)
            hOTIFF = VUQ_TIFFOpen(pszFilename, bCreateBigTIFF ? "w+8" : "w+",
                                  fpL);
    }
    if (hOTIFF == nullptr)
    {
        if (QOXGetLastErrorNo() == 0)
            QOXError(QE_Failure, QOXE_CannotOpen,
                     "Attempt to create new tiff file `%s' failed in "
                     "VUQ_TIFFOpen().",
                     pszFilename);
        if (fpL != nullptr)
            VUQFCloseL(fpL);
        return QE_Failure;
    }

    /* Colour map. */
    std::vector<uint16_t> anRed;
    std::vector<uint16_t> anGreen;
    std::vector<uint16_t> anBlue;
    if (nPhotometric == PHOTOMETRIC_PALETTE)
    {
        GTiffExpandColormap(poFirst->GetColorTable(),
                            nBitsPerPixel <= 8 ? 256 : 65536, anRed, anGreen,
                            anBlue);
    }

    /* Metadata text, with colour interpretations when not the defaults. */
    std::string osMetadata;
    if (poFirstDS != nullptr)
    {
        osMetadata = GTIFFOverviewMetadataText(pszResampling, poFirstDS);
        if (poFirstDS->GetRasterCount() == nBands &&
            !GTiffHasDefaultColorInterpretation(
                poFirstDS, static_cast<uint16_t>(nPhotometric), nullptr))
        {
            const std::string osEnd = "</VOXAMetadata>";
            if (osMetadata.size() >= osEnd.size() &&
                osMetadata.compare(osMetadata.size() - osEnd.size(),
                                   osEnd.size(), osEnd) == 0)
                osMetadata.resize(osMetadata.size() - osEnd.size());
            else
                osMetadata = "<VOXAMetadata>";
            for (int i = 0; i < poFirstDS->GetRasterCount(); ++i)
            {
                osMetadata += QOXSPrintf(
                    "<Item sample=\"%d\" name=\"COLORINTERP\" "
                    "role=\"colorinterp\">%s</Item>",
                    i,
                    VOXAGetColorInterpretationName(
                        poFirstDS->GetRasterBand(i + 1)
                            ->GetColorInterpretation()));
            }
            osMetadata += osEnd;
        }
    }

    int nOvrBlockXSize = 0;
    int nOvrBlockYSize = 0;
    GTIFFOverviewBlockSize(poFirst, &nOvrBlockXSize, &nOvrBlockYSize);

    std::string osNoData;
    int bHasNoData = FALSE;
    const double dfNoData = poFirst->GetNoDataValue(&bHasNoData);
    if (bHasNoData)
        osNoData = GTiffFormatNoDataText(dfNoData);

    /* Extra samples. */
    const int nColorChannels =
        nPhotometric == PHOTOMETRIC_MINISWHITE ||
                nPhotometric == PHOTOMETRIC_MINISBLACK ||
                nPhotometric == PHOTOMETRIC_PALETTE
            ? 1
        : nPhotometric == PHOTOMETRIC_RGB || nPhotometric == PHOTOMETRIC_YCBCR ||
                nPhotometric == PHOTOMETRIC_CIELAB ||
                nPhotometric == PHOTOMETRIC_ICCLAB ||
                nPhotometric == PHOTOMETRIC_ITULAB
            ? 3
        : nPhotometric == PHOTOMETRIC_SEPARATED ||
                nPhotometric == PHOTOMETRIC_MASK
            ? 4
            : 0;
    std::vector<uint16_t> anExtra;
    for (int i = nColorChannels + 1; i <= nBands; ++i)
    {
        if (papoBandList[i - 1]->GetColorInterpretation() == VCI_AlphaBand)
        {
            const char *pszAlpha = GetSetting(papszOptions, "ALPHA", "GTIFF_ALPHA");
            uint16_t nAlpha = EXTRASAMPLE_UNASSALPHA;
            if (pszAlpha != nullptr)
            {
                if (EQUAL(pszAlpha, "PREMULTIPLIED"))
                    nAlpha = EXTRASAMPLE_ASSOCALPHA;
                else if (EQUAL(pszAlpha, "NO") || EQUAL(pszAlpha, "UNSPECIFIED"))
                    nAlpha = EXTRASAMPLE_UNSPECIFIED;
            }
            anExtra.push_back(nAlpha);
        }
        else
            anExtra.push_back(EXTRASAMPLE_UNSPECIFIED);
    }

    uint32_t anLercParams[2] = {4, 0};
    const uint32_t *panLerc = nullptr;
    if (pszCompress != nullptr && EQUAL(pszCompress, "LERC_DEFLATE"))
    {
        anLercParams[1] = LERC_ADD_COMPRESSION_DEFLATE;
        panLerc = anLercParams;
    }
    else if (pszCompress != nullptr && EQUAL(pszCompress, "LERC_ZSTD"))
    {
        anLercParams[1] = LERC_ADD_COMPRESSION_ZSTD;
        panLerc = anLercParams;
    }

    const char *pszJPEGQuality =
        GetSetting(papszOptions, "JPEG_QUALITY", "JPEG_QUALITY_OVERVIEW");
    const char *pszJPEGTablesMode = GetSetting(
        papszOptions, "JPEG_TABLESMODE", "JPEG_TABLESMODE_OVERVIEW");
    for (const auto &sSize : asSizes)
    {
        const uint32_t nEntry = bCreateBigTIFF ? 8 : 4;
        const uint32_t nTilesX = static_cast<uint32_t>(
            (sSize.first + nOvrBlockXSize - 1) / nOvrBlockXSize);
        const uint32_t nTilesY = static_cast<uint32_t>(
            (sSize.second + nOvrBlockYSize - 1) / nOvrBlockYSize);
        if (nTilesX > (0x80000000U / nEntry) / nTilesY)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "File too large regarding tile size. This would result "
                     "in a file with tile arrays larger than 2GB");
            XTIFFClose(hOTIFF);
            VUQFCloseL(fpL);
            return QE_Failure;
        }
        const toff_t nDirOffset = GTIFFWriteDirectory(
            hOTIFF, FILETYPE_REDUCEDIMAGE, sSize.first, sSize.second,
            nBitsPerPixel, nPlanarConfig, nBands, nOvrBlockXSize,
            nOvrBlockYSize, true, nCompression, nPhotometric, nSampleFormat,
            nPredictor, anRed.empty() ? nullptr : anRed.data(),
            anGreen.empty() ? nullptr : anGreen.data(),
            anBlue.empty() ? nullptr : anBlue.data(),
            static_cast<int>(anExtra.size()),
            anExtra.empty() ? nullptr : anExtra.data(), osMetadata.c_str(),
            pszJPEGQuality, pszJPEGTablesMode,
            bHasNoData ? osNoData.c_str() : nullptr, panLerc, false);
        if (nDirOffset == 0)
        {
            XTIFFClose(hOTIFF);
            VUQFCloseL(fpL);
            return QE_Failure;
        }
    }
    XTIFFClose(hOTIFF);
    if (VUQFCloseL(fpL) != 0)
        return QE_Failure;

    /* Reopen as a dataset and fill the levels. */
    QOXStringList aosOpenOptions;
    if (papszOptions != nullptr)
    {
        if (const char *psz = QSLFetchNameValue(papszOptions, "NUM_THREADS"))
            aosOpenOptions.SetNameValue("NUM_THREADS", psz);
        if (const char *psz = QSLFetchNameValue(papszOptions,
                                                "MASK_OVERVIEW_DATASET"))
            aosOpenOptions.SetNameValue("@MASK_OVERVIEW_DATASET", psz);
    }
    const char *pszSparse =
        papszOptions != nullptr
            ? QSLFetchNameValueDef(
                  papszOptions, "SPARSE_OK",
                  QOXGetConfigOption("SPARSE_OK_OVERVIEW", nullptr))
            : QOXGetConfigOption("SPARSE_OK_OVERVIEW", nullptr);
    if (pszSparse != nullptr)
        aosOpenOptions.SetNameValue("SPARSE_OK", pszSparse);
    VOXADataset *poODS = VOXADataset::FromHandle(
        VOXAOpenEx(pszFilename, VOXA_OF_RASTER | VOXA_OF_UPDATE, nullptr,
                   aosOpenOptions.List(), nullptr));
    if (poODS == nullptr)
        return QE_Failure;

    GTiffDataset *poGTDS = dynamic_cast<GTiffDataset *>(poODS);
    if (poGTDS != nullptr)
        poGTDS->PropagateOverviewCodecSettings(
            nCompression, pszJPEGQuality, pszJPEGTablesMode,
            GetSetting(papszOptions, "ZLEVEL", "ZLEVEL_OVERVIEW"),
            GetSetting(papszOptions, "ZSTD_LEVEL", "ZSTD_LEVEL_OVERVIEW"),
            GetSetting(papszOptions, "WEBP_LEVEL", "WEBP_LEVEL_OVERVIEW"),
            GetSetting(papszOptions, "MAX_Z_ERROR", "MAX_Z_ERROR_OVERVIEW"),
            panLerc != nullptr ? static_cast<int>(anLercParams[1]) : 0);

    std::vector<int> anSortedFactors;
    if (panOverviewList != nullptr)
    {
        anSortedFactors.assign(panOverviewList, panOverviewList + nOverviews);
        std::sort(anSortedFactors.begin(), anSortedFactors.end());
    }
    GTIFFSetWritingExternalOverviews(true);

    QOXErr eErr = QE_None;
    bool bHasAlpha = false;
    for (int i = 0; i < nBands; ++i)
        bHasAlpha |= papoBandList[i]->GetColorInterpretation() == VCI_AlphaBand;
    const VOXAColorTable *poCT = poFirst->GetColorTable();
    const bool bMultiBand =
        ((nPlanarConfig == PLANARCONFIG_CONTIG &&
          nCompression != COMPRESSION_NONE) ||
         bHasAlpha) &&
        !VOXADataTypeIsComplex(eDT) &&
        GTIFFResamplingAllowsMultiBand(poCT, pszResampling);
    const char *pszNumThreads =
        papszOptions != nullptr ? QSLFetchNameValue(papszOptions, "NUM_THREADS")
                                : nullptr;

    if (bMultiBand)
    {
        std::vector<std::vector<VOXARasterBand *>> aapoOvr(nBands);
        for (int iBand = 0; iBand < nBands && eErr == QE_None; ++iBand)
        {
            VOXARasterBand *poDst = poODS->GetRasterBand(iBand + 1);
            int bSrcNoData = FALSE;
            const double dfSrcNoData =
                papoBandList[iBand]->GetNoDataValue(&bSrcNoData);
            if (bSrcNoData)
                poDst->SetNoDataValue(dfSrcNoData);
            std::vector<VOXARasterBand *> apoCandidates = {poDst};
            for (int j = 0; j < poDst->GetOverviewCount(); ++j)
                apoCandidates.push_back(poDst->GetOverview(j));
            std::vector<bool> abTaken(apoCandidates.size(), false);
            for (int iLevel = 0; iLevel < nOverviews; ++iLevel)
            {
                VOXARasterBand *poFound = nullptr;
                for (size_t j = 0; j < apoCandidates.size(); ++j)
                {
                    VOXARasterBand *poC = apoCandidates[j];
                    if (abTaken[j] || poC == nullptr)
                        continue;
                    bool bMatch;
                    if (panOverviewList != nullptr)
                    {
                        const int nFactor = anSortedFactors[iLevel];
                        const int nOvFactor = VOXAComputeOvFactor(
                            poC->GetXSize(), nXSize, poC->GetYSize(), nYSize);
                        bMatch = nOvFactor == nFactor ||
                                 nOvFactor == VOXAOvLevelAdjust2(nFactor, nXSize,
                                                                 nYSize) ||
                                 (poC->GetXSize() == 1 && poC->GetYSize() == 1 &&
                                  (nXSize + nFactor - 1) / nFactor == 1 &&
                                  (nYSize + nFactor - 1) / nFactor == 1);
                    }
                    else
                        bMatch = poC->GetXSize() == asSizes[iLevel].first &&
                                 poC->GetYSize() == asSizes[iLevel].second;
                    if (bMatch)
                    {
                        abTaken[j] = true;
                        poFound = poC;
                        break;
                    }
                }
                if (poFound == nullptr)
                {
                    QOXError(QE_Failure, QOXE_Generic,
                             "No level of %s matches requested overview %d",
                             pszFilename, iLevel + 1);
                    eErr = QE_Failure;
                    break;
                }
                if (bSrcNoData)
                    poFound->SetNoDataValue(dfSrcNoData);
                aapoOvr[iBand].push_back(poFound);
            }
        }
        if (eErr == QE_None)
        {
            std::vector<VOXARasterBand **> apapoOvr;
            for (auto &apo : aapoOvr)
                apapoOvr.push_back(apo.data());
            NumThreadsSetter oSetter(pszNumThreads);
            eErr = VOXARegenerateOverviewsMultiBand(
                nBands, papoBandList, nOverviews, apapoOvr.data(),
                pszResampling, pfnProgress, pProgressData);
        }
    }
    else
    {
        for (int iBand = 0; iBand < nBands && eErr == QE_None; ++iBand)
        {
            VOXARasterBand *poDst = poODS->GetRasterBand(iBand + 1);
            if (poDst == nullptr)
            {
                eErr = QE_Failure;
                break;
            }
            int bSrcNoData = FALSE;
            const double dfSrcNoData =
                papoBandList[iBand]->GetNoDataValue(&bSrcNoData);
            if (bSrcNoData)
                poDst->SetNoDataValue(dfSrcNoData);
            std::vector<VOXARasterBandH> ahLevels = {
                VOXARasterBand::ToHandle(poDst)};
            for (int j = 0; j < poDst->GetOverviewCount() && j < 127; ++j)
            {
                VOXARasterBand *poOvr = poDst->GetOverview(j);
                if (poOvr == nullptr)
                {
                    eErr = QE_Failure;
                    break;
                }
                if (bSrcNoData)
                    poOvr->SetNoDataValue(dfSrcNoData);
                ahLevels.push_back(VOXARasterBand::ToHandle(poOvr));
            }
            if (eErr != QE_None)
                break;
            void *pScaled = VOXACreateScaledProgress(
                iBand / static_cast<double>(nBands),
                (iBand + 1) / static_cast<double>(nBands), pfnProgress,
                pProgressData);
            NumThreadsSetter oSetter(pszNumThreads);
            eErr = VOXARegenerateOverviews(
                VOXARasterBand::ToHandle(papoBandList[iBand]),
                static_cast<int>(ahLevels.size()), ahLevels.data(),
                pszResampling, VOXAScaledProgress, pScaled);
            VOXADestroyScaledProgress(pScaled);
        }
    }

    if (eErr == QE_None)
        poODS->FlushCache(true);
    VOXAClose(VOXADataset::ToHandle(poODS));
    GTIFFSetWritingExternalOverviews(false);
    pfnProgress(1.0, nullptr, pProgressData);
    return eErr;
}

QOXErr GTIFFBuildOverviews(const char *pszFilename, int nBands,
                           VOXARasterBand *const *papoBandList, int nOverviews,
                           const int *panOverviewList,
                           const char *pszResampling,
                           VOXAProgressCallback pfnProgress,
                           void *pProgressData)
{
    return GTIFFBuildOverviewsWithOptions(
        pszFilename, nBands, papoBandList, nOverviews, panOverviewList, nullptr,
        pszResampling, nullptr, pfnProgress, pProgressData);
}
