/*
 * gtiffcreate.cpp: new GeoTIFF files: creation options, the low-level
 * creation shared by Create and CreateCopy, and the two of them.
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
#include <memory>
#include <cmath>
#include <cstring>

namespace
{

std::atomic<int> gnStreamingCounter{0};

int ParseProfile(const char *pszValue)
{
    if (pszValue == nullptr)
        return 2;
    if (EQUAL(pszValue, "BASELINE"))
        return 0;
    if (EQUAL(pszValue, "GeoTIFF"))
        return 1;
    if (!EQUAL(pszValue, "VOXAGeoTIFF"))
        QOXError(QE_Warning, QOXE_Unsupported,
                 "Unsupported value for PROFILE: %s", pszValue);
    return 2;
}

uint16_t ParseAlphaType(const char *pszValue, uint16_t nDefault)
{
    if (pszValue == nullptr)
        return nDefault;
    if (EQUAL(pszValue, "YES") || EQUAL(pszValue, "NON-PREMULTIPLIED"))
        return EXTRASAMPLE_UNASSALPHA;
    if (EQUAL(pszValue, "PREMULTIPLIED"))
        return EXTRASAMPLE_ASSOCALPHA;
    if (EQUAL(pszValue, "NO") || EQUAL(pszValue, "UNSPECIFIED"))
        return EXTRASAMPLE_UNSPECIFIED;
    return nDefault;
}

struct LevelParser
{
    const char *pszOption;
    int nMin;
    int nMax;
};

int ParseLevel(QSLConstList papszOptions, const LevelParser &sParser)
{
    const char *pszValue = QSLFetchNameValue(papszOptions, sParser.pszOption);
    if (pszValue == nullptr)
        return -1;
    int nVal = atoi(pszValue);
    if (EQUAL(sParser.pszOption, "ZLEVEL") && nVal >= 10 && nVal <= 12)
    {
        QOXDebug("GTiff",
                 "ZLEVEL=%d not supported in a non-libdeflate enabled "
                 "libtiff build. Capping to 9",
                 nVal);
        nVal = 9;
    }
    if (nVal < sParser.nMin || nVal > sParser.nMax)
    {
        QOXError(QE_Warning, QOXE_BadArgument,
                 "%s=%s value not recognised, ignoring.", sParser.pszOption,
                 pszValue);
        return -1;
    }
    return nVal;
}

constexpr LevelParser kZLevel{"ZLEVEL", 1, 9};
constexpr LevelParser kLZMAPreset{"LZMA_PRESET", 0, 9};
constexpr LevelParser kZSTDLevel{"ZSTD_LEVEL", 1, 22};
constexpr LevelParser kWebPLevel{"WEBP_LEVEL", 1, 100};
constexpr LevelParser kJpegQuality{"JPEG_QUALITY", 1, 100};

int ParseJpegTablesMode(QSLConstList papszOptions)
{
    return atoi(QSLFetchNameValueDef(papszOptions, "JPEGTABLESMODE", "1"));
}

uint16_t SampleFormatOf(VOXADataType eType, QSLConstList papszOptions)
{
    switch (eType)
    {
        case VDT_Byte:
        {
            const char *pszPixelType =
                QSLFetchNameValue(papszOptions, "PIXELTYPE");
            return pszPixelType != nullptr && EQUAL(pszPixelType, "SIGNEDBYTE")
                       ? SAMPLEFORMAT_INT
                       : SAMPLEFORMAT_UINT;
        }
        case VDT_Int16:
        case VDT_Int32:
        case VDT_Int64:
            return SAMPLEFORMAT_INT;
        case VDT_CInt16:
        case VDT_CInt32:
            return SAMPLEFORMAT_COMPLEXINT;
        case VDT_Float32:
        case VDT_Float64:
            return SAMPLEFORMAT_IEEEFP;
        case VDT_CFloat32:
        case VDT_CFloat64:
            return SAMPLEFORMAT_COMPLEXIEEEFP;
        default:
            return SAMPLEFORMAT_UINT;
    }
}

}  // namespace

/************************************************************************/
/*                             Shared helpers                           */
/************************************************************************/

int GTiffParseCompression(const char *pszValue, const char *pszOptionName)
{
    const int nCode = GTiffFindWritableCompression(pszValue);
    if (nCode >= 0)
    {
        if (nCode == COMPRESSION_NONE ||
            TIFFIsCODECConfigured(static_cast<uint16_t>(nCode)))
            return nCode;
        QOXError(QE_Failure, QOXE_Generic,
                 "Cannot create TIFF file due to missing codec for %s.",
                 pszValue);
        return -1;
    }
    QOXError(QE_Warning, QOXE_BadArgument,
             "%s=%s value not recognised, ignoring.", pszOptionName,
             pszValue);
    return COMPRESSION_NONE;
}

std::string GTiffFormatNoDataText(double dfVal)
{
    if (std::isnan(dfVal))
        return "nan";
    return QOXSPrintf("%.18g", dfVal);
}

bool GTiffHasDefaultColorInterpretation(VOXADataset *poSrcDS,
                                        uint16_t nPhotometric,
                                        QSLConstList papszOptions)
{
    const int nBands = poSrcDS->GetRasterCount();
    switch (nPhotometric)
    {
        case PHOTOMETRIC_MINISBLACK:
            for (int i = 1; i <= nBands; ++i)
            {
                const VOXAColorInterp e =
                    poSrcDS->GetRasterBand(i)->GetColorInterpretation();
                if (e == VCI_Undefined || e == VCI_GrayIndex)
                    continue;
                if (i > 1 && e == VCI_AlphaBand)
                    continue;
                return false;
            }
            return true;
        case PHOTOMETRIC_PALETTE:
            return nBands >= 1 &&
                   poSrcDS->GetRasterBand(1)->GetColorInterpretation() ==
                       VCI_PaletteIndex;
        case PHOTOMETRIC_RGB:
        {
            int iStart = 1;
            const char *pszPhotometric =
                QSLFetchNameValue(papszOptions, "PHOTOMETRIC");
            if (pszPhotometric != nullptr && EQUAL(pszPhotometric, "RGB"))
            {
                iStart = 4;
                if (nBands == 4 &&
                    QSLFetchNameValue(papszOptions, "ALPHA") != nullptr)
                    iStart = 5;
            }
            for (int i = iStart; i <= nBands; ++i)
            {
                const VOXAColorInterp e =
                    poSrcDS->GetRasterBand(i)->GetColorInterpretation();
                if ((i == 1 && e != VCI_RedBand) ||
                    (i == 2 && e != VCI_GreenBand) ||
                    (i == 3 && e != VCI_BlueBand) ||
                    (i >= 4 && e != VCI_Undefined && e != VCI_AlphaBand))
                    return false;
            }
            return true;
        }
        case PHOTOMETRIC_YCBCR:
            return nBands == 3;
        default:
            return false;
    }
}

DiscardLsbMask *GTiffParseDiscardLsb(TIFF *hTIFF, QSLConstList papszOptions)
{
    const char *pszBits = QSLFetchNameValue(papszOptions, "DISCARD_LSB");
    if (pszBits == nullptr)
        return nullptr;
    uint16_t nPhotometric = 0;
    TIFFGetFieldDefaulted(hTIFF, TIFFTAG_PHOTOMETRIC, &nPhotometric);
    uint16_t nBits = 1;
    if (!TIFFGetField(hTIFF, TIFFTAG_BITSPERSAMPLE, &nBits))
        nBits = 1;
    uint16_t nSamples = 1;
    if (!TIFFGetField(hTIFF, TIFFTAG_SAMPLESPERPIXEL, &nSamples))
        nSamples = 1;
    uint16_t nFormat = 1;
    if (!TIFFGetField(hTIFF, TIFFTAG_SAMPLEFORMAT, &nFormat))
        nFormat = 1;
    if (nPhotometric == PHOTOMETRIC_PALETTE)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "DISCARD_LSB ignored on a paletted image");
        return nullptr;
    }
    if (nBits != 8 && nBits != 16 && nBits != 32 && nBits != 64)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "DISCARD_LSB ignored on non 8, 16, 32 or 64 bits images");
        return nullptr;
    }
    const QOXStringList aosTokens(QSLTokenizeString2(pszBits, ",", 0), TRUE);
    const int nTokens = aosTokens.size();
    if (nTokens != 1 && nTokens != nSamples)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "DISCARD_LSB ignored: wrong number of components");
        return nullptr;
    }
    DiscardLsbMask *pasMasks = static_cast<DiscardLsbMask *>(
        QOXCalloc(nSamples, sizeof(DiscardLsbMask)));
    const int nMaxBits = nFormat == SAMPLEFORMAT_IEEEFP && nBits == 32   ? 22
                         : nFormat == SAMPLEFORMAT_IEEEFP && nBits == 64 ? 52
                         : nFormat == SAMPLEFORMAT_INT ? nBits - 1
                                                       : nBits;
    for (int i = 0; i < nSamples; ++i)
    {
        const int nN = atoi(aosTokens[nTokens == 1 ? 0 : i]);
        if (nN < 0 || nN > nMaxBits)
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "DISCARD_LSB ignored: values should be in [0,%d] range",
                     nMaxBits);
            VUQFree(pasMasks);
            return nullptr;
        }
        pasMasks[i].nMask =
            nN >= 64 ? 0 : ~((static_cast<uint64_t>(1) << nN) - 1);
        pasMasks[i].nRoundBit =
            nN >= 2 ? static_cast<uint64_t>(1) << (nN - 1) : 0;
    }
    return pasMasks;
}

int GTiffGeoKeysFlavourOption(QSLConstList papszOptions)
{
    return EQUAL(QSLFetchNameValueDef(papszOptions, "GEOTIFF_KEYS_FLAVOR",
                                      "STANDARD"),
                 "ESRI_PE")
               ? 1
               : 0;
}

int GTiffGeoTIFFVersionOption(QSLConstList papszOptions)
{
    const char *pszVersion =
        QSLFetchNameValueDef(papszOptions, "GEOTIFF_VERSION", "AUTO");
    return EQUAL(pszVersion, "1.0")   ? 1
           : EQUAL(pszVersion, "1.1") ? 2
                                      : 0;
}

void GTiffExpandColormap(const VOXAColorTable *poCT, int nColors,
                         std::vector<uint16_t> &anRed,
                         std::vector<uint16_t> &anGreen,
                         std::vector<uint16_t> &anBlue)
{
    anRed.assign(nColors, 0);
    anGreen.assign(nColors, 0);
    anBlue.assign(nColors, 0);
    for (int i = 0; i < nColors && i < poCT->GetColorEntryCount(); ++i)
    {
        VOXAColorEntry sRGB;
        poCT->GetColorEntryAsRGB(i, &sRGB);
        /* 8-bit components scaled to the 16-bit range of the tag. */
        anRed[i] = static_cast<uint16_t>(sRGB.component1 * 257);
        anGreen[i] = static_cast<uint16_t>(sRGB.component2 * 257);
        anBlue[i] = static_cast<uint16_t>(sRGB.component3 * 257);
    }
}

void GTiffPrecomputeJPEGTables(TIFF *hTIFF, const char *pszPhotometric,
                               const char *pszJPEGQuality,
                               const char *pszJPEGTablesMode)
{
    uint16_t nSamples = 1;
    if (!TIFFGetField(hTIFF, TIFFTAG_SAMPLESPERPIXEL, &nSamples))
        nSamples = 1;
    uint16_t nBits = 1;
    if (!TIFFGetField(hTIFF, TIFFTAG_BITSPERSAMPLE, &nBits))
        nBits = 1;
    const std::string osTmp =
        QOXSPrintf("/vuqmem/gtiffdataset_jpg_tmp_%p", hTIFF);
    QOXStringList aosOptions;
    aosOptions.SetNameValue("COMPRESS", "JPEG");
    aosOptions.SetNameValue("JPEG_QUALITY", pszJPEGQuality);
    if (nSamples <= 4)
        aosOptions.SetNameValue("PHOTOMETRIC", pszPhotometric);
    aosOptions.SetNameValue("BLOCKYSIZE", "16");
    aosOptions.SetNameValue("NBITS", QOXSPrintf("%d", nBits));
    aosOptions.SetNameValue("JPEGTABLESMODE", pszJPEGTablesMode);
    VUQLFILE *fpTmp = nullptr;
    std::string osUnused;
    TIFF *hTIFFTmp = GTiffDataset::CreateLL(
        osTmp.c_str(), 16, 16, nSamples <= 4 ? nSamples : 1,
        nBits <= 8 ? VDT_Byte : VDT_UInt16, 0.0, aosOptions.List(), &fpTmp,
        osUnused);
    if (hTIFFTmp != nullptr)
    {
        uint16_t nPhotometricTmp = 0;
        TIFFGetFieldDefaulted(hTIFFTmp, TIFFTAG_PHOTOMETRIC, &nPhotometricTmp);
        int nTablesMode = -1;
        TIFFGetField(hTIFFTmp, TIFFTAG_JPEGTABLESMODE, &nTablesMode);
        TIFFWriteCheck(hTIFFTmp, FALSE, "CreateLL");
        TIFFWriteDirectory(hTIFFTmp);
        TIFFSetDirectory(hTIFFTmp, 0);
        if (pszJPEGQuality != nullptr && atoi(pszJPEGQuality) > 0)
            TIFFSetField(hTIFFTmp, TIFFTAG_JPEGQUALITY, atoi(pszJPEGQuality));
        if (nPhotometricTmp == PHOTOMETRIC_YCBCR &&
            QOXTestBool(QOXGetConfigOption("CONVERT_YCBCR_TO_RGB", "YES")))
            TIFFSetField(hTIFFTmp, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        if (nTablesMode >= 0)
            TIFFSetField(hTIFFTmp, TIFFTAG_JPEGTABLESMODE, nTablesMode);
        const int nBlockBytes =
            (nSamples > 4 ? 1 : nSamples) * (nBits == 12 ? 384 : 256);
        std::vector<unsigned char> abyZero(nBlockBytes, 0);
        TIFFWriteEncodedStrip(hTIFFTmp, 0, abyZero.data(), nBlockBytes);
        uint32_t nCount = 0;
        void *pData = nullptr;
        if (TIFFGetField(hTIFFTmp, TIFFTAG_JPEGTABLES, &nCount, &pData) &&
            pData != nullptr)
            TIFFSetField(hTIFF, TIFFTAG_JPEGTABLES, nCount, pData);
        float *pafRefBW = nullptr;
        if (TIFFGetField(hTIFFTmp, TIFFTAG_REFERENCEBLACKWHITE, &pafRefBW) &&
            pafRefBW != nullptr)
            TIFFSetField(hTIFF, TIFFTAG_REFERENCEBLACKWHITE, pafRefBW);
        XTIFFClose(hTIFFTmp);
        VUQFCloseL(fpTmp);
    }
    VUQUnlink(osTmp.c_str());
}

/************************************************************************/
/*                               CreateLL                               */
/************************************************************************/

TIFF *GTiffDataset::CreateLL(const char *pszFilename, int nXSize, int nYSize,
                             int l_nBands, VOXADataType eType,
                             double dfExtraSpaceForOverviews,
                             QSLConstList papszParamList, VUQLFILE **pfpL,
                             std::string &osTmpFilename)
{
    GTiffDriverOneTimeInit();

    if (nXSize < 1 || nYSize < 1 || l_nBands < 1)
    {
        ReportError(pszFilename, QE_Failure, QOXE_Generic,
                    "Attempt to create %dx%dx%d TIFF file, but width, height "
                    "and bandsmust be positive.",
                    nXSize, nYSize, l_nBands);
        return nullptr;
    }
    if (l_nBands > 65535)
    {
        ReportError(pszFilename, QE_Failure, QOXE_Generic,
                    "Attempt to create %dx%dx%d TIFF file, but bands must be "
                    "lesser or equal to 65535.",
                    nXSize, nYSize, l_nBands);
        return nullptr;
    }

    const int l_eProfile =
        ParseProfile(QSLFetchNameValue(papszParamList, "PROFILE"));
    const bool bTiled = QOXFetchBool(papszParamList, "TILED", false);

    int l_nBlockXSize = 0;
    if (const char *pszValue = QSLFetchNameValue(papszParamList, "BLOCKXSIZE"))
    {
        l_nBlockXSize = atoi(pszValue);
        if (l_nBlockXSize < 0)
        {
            ReportError(pszFilename, QE_Failure, QOXE_BadArgument,
                        "Invalid value for BLOCKXSIZE");
            return nullptr;
        }
    }
    int l_nBlockYSize = 0;
    if (const char *pszValue = QSLFetchNameValue(papszParamList, "BLOCKYSIZE"))
    {
        l_nBlockYSize = atoi(pszValue);
        if (l_nBlockYSize < 0)
        {
            ReportError(pszFilename, QE_Failure, QOXE_BadArgument,
                        "Invalid value for BLOCKYSIZE");
            return nullptr;
        }
    }
    if (bTiled)
    {
        if (l_nBlockXSize == 0)
            l_nBlockXSize = 256;
        if (l_nBlockYSize == 0)
            l_nBlockYSize = 256;
    }

    int l_nPlanar = PLANARCONFIG_CONTIG;
    if (const char *pszValue = QSLFetchNameValue(papszParamList, "INTERLEAVE"))
    {
        if (EQUAL(pszValue, "PIXEL"))
            l_nPlanar = PLANARCONFIG_CONTIG;
        else if (EQUAL(pszValue, "BAND"))
            l_nPlanar = PLANARCONFIG_SEPARATE;
        else
        {
            ReportError(pszFilename, QE_Failure, QOXE_BadArgument,
                        "INTERLEAVE=%s unsupported, value must be PIXEL or "
                        "BAND.",
                        pszValue);
            return nullptr;
        }
    }

    int l_nCompression = COMPRESSION_NONE;
    const char *pszCompress = QSLFetchNameValue(papszParamList, "COMPRESS");
    if (pszCompress != nullptr)
    {
        l_nCompression = GTiffParseCompression(pszCompress, "COMPRESS");
        if (l_nCompression < 0)
            return nullptr;
    }

    const int nTypeBits = VOXAGetDataTypeSizeBits(eType);
    int l_nBitsPerSample = nTypeBits;
    if (const char *pszNBits = QSLFetchNameValue(papszParamList, "NBITS"))
    {
        const int nRequested = atoi(pszNBits);
        int nMin = 0;
        int nMax = 0;
        if (eType == VDT_Byte)
            nMin = 1, nMax = 8;
        else if (eType == VDT_UInt16)
            nMin = 9, nMax = 16;
        else if (eType == VDT_UInt32)
            nMin = 17, nMax = 32;
        if (nMax > 0)
        {
            l_nBitsPerSample = std::clamp(nRequested, nMin, nMax);
            if (l_nBitsPerSample != nRequested)
                ReportError(pszFilename, QE_Warning, QOXE_Generic,
                            "NBITS=%d is invalid for data type %s. Using "
                            "NBITS=%d",
                            nRequested, VOXAGetDataTypeName(eType),
                            l_nBitsPerSample);
        }
        else if (eType == VDT_Float32)
        {
            if (nRequested == 16 || nRequested == 32)
                l_nBitsPerSample = nRequested;
            else
            {
                ReportError(pszFilename, QE_Warning, QOXE_Unsupported,
                            "Only NBITS=16 is supported for data type "
                            "Float32");
                l_nBitsPerSample = 32;
            }
        }
        else
        {
            ReportError(pszFilename, QE_Warning, QOXE_Unsupported,
                        "NBITS is not supported for data type %s",
                        VOXAGetDataTypeName(eType));
        }
    }

    const int nPredictor =
        atoi(QSLFetchNameValueDef(papszParamList, "PREDICTOR", "1"));
    if (nPredictor != 1 &&
        QOXTestBool(
            QOXGetConfigOption("VOXA_GTIFF_PREDICTOR_CHECKS", "YES")))
    {
        if (nPredictor == 2)
        {
            if (l_nBitsPerSample != 8 && l_nBitsPerSample != 16 &&
                l_nBitsPerSample != 32 && l_nBitsPerSample != 64)
            {
                ReportError(pszFilename, QE_Failure, QOXE_Generic,
                            "PREDICTOR=2 is only supported with 8/16/32/64 "
                            "bit samples.");
                return nullptr;
            }
        }
        else if (nPredictor == 3)
        {
            if (eType != VDT_Float32 && eType != VDT_Float64)
            {
                ReportError(pszFilename, QE_Failure, QOXE_Generic,
                            "PREDICTOR=3 is only supported with Float32 or "
                            "Float64.");
                return nullptr;
            }
        }
        else
        {
            ReportError(pszFilename, QE_Failure, QOXE_Generic,
                        "PREDICTOR=%s is not supported.",
                        QSLFetchNameValue(papszParamList, "PREDICTOR"));
            return nullptr;
        }
    }

    const int nZLevel = ParseLevel(papszParamList, kZLevel);
    const int nLZMAPreset = ParseLevel(papszParamList, kLZMAPreset);
    const int nZSTDLevel = ParseLevel(papszParamList, kZSTDLevel);
    const int nWebPLevel = ParseLevel(papszParamList, kWebPLevel);
    const int nJpegQuality = ParseLevel(papszParamList, kJpegQuality);
    const int nJpegTablesMode = ParseJpegTablesMode(papszParamList);
    const bool bWebPLossless =
        QOXFetchBool(papszParamList, "WEBP_LOSSLESS", false);
    const double dfMaxZError =
        QOXAtof(QSLFetchNameValueDef(papszParamList, "MAX_Z_ERROR", "0.0"));

    /* Streaming. */
    const char *pszCallerFilename = pszFilename;
    const bool bStreaming =
        strcmp(pszFilename, "/vuqstdout/") == 0 ||
        QOXFetchBool(papszParamList, "STREAMABLE_OUTPUT", false);
    std::string osStreamName;
    if (bStreaming)
    {
        if (pszCompress != nullptr && !EQUAL(pszCompress, "NONE"))
        {
            ReportError(pszFilename, QE_Failure, QOXE_Unsupported,
                        "Streaming only supported to uncompressed TIFF");
            return nullptr;
        }
        if (QOXFetchBool(papszParamList, "SPARSE_OK", false))
        {
            ReportError(pszFilename, QE_Failure, QOXE_Unsupported,
                        "Streaming not supported with SPARSE_OK");
            return nullptr;
        }
        if (QOXFetchBool(papszParamList, "COPY_SRC_OVERVIEWS", false))
        {
            ReportError(pszFilename, QE_Failure, QOXE_Unsupported,
                        "Streaming not supported with COPY_SRC_OVERVIEWS");
            return nullptr;
        }
        osStreamName = QOXSPrintf("/vuqmem/vuqstdout_%d.tif",
                                  ++gnStreamingCounter);
        osTmpFilename = osStreamName;
        pszFilename = osStreamName.c_str();
    }

    /* Size estimate and BigTIFF. */
    double dfUncompressed;
    if (bTiled)
    {
        const double dfTilesX =
            std::ceil(static_cast<double>(nXSize) / l_nBlockXSize);
        const double dfTilesY =
            std::ceil(static_cast<double>(nYSize) / l_nBlockYSize);
        dfUncompressed =
            dfTilesX * l_nBlockXSize * dfTilesY * l_nBlockYSize;
    }
    else
        dfUncompressed = static_cast<double>(nXSize) * nYSize;
    dfUncompressed *= l_nBands * VOXAGetDataTypeSizeBytes(eType);
    dfUncompressed += dfExtraSpaceForOverviews;

    const char *pszBigTIFF =
        QSLFetchNameValueDef(papszParamList, "BIGTIFF", "IF_NEEDED");
    bool bCreateBigTIFF;
    if (EQUAL(pszBigTIFF, "IF_NEEDED"))
        bCreateBigTIFF =
            l_nCompression == COMPRESSION_NONE && dfUncompressed > 4200000000.0;
    else if (EQUAL(pszBigTIFF, "IF_SAFER"))
        bCreateBigTIFF = dfUncompressed > 2000000000.0;
    else
    {
        bCreateBigTIFF = QOXTestBool(pszBigTIFF);
        if (!bCreateBigTIFF && l_nCompression == COMPRESSION_NONE &&
            dfUncompressed > 4200000000.0)
        {
            ReportError(pszFilename, QE_Failure, QOXE_Unsupported,
                        "The TIFF file will be larger than 4GB, so BigTIFF is "
                        "necessary.  Creation failed.");
            return nullptr;
        }
    }
    if (bCreateBigTIFF)
        QOXDebug("GTiff", "File being created as a BigTIFF.");

    if (bTiled)
    {
        const uint32_t nEntry = bCreateBigTIFF ? 8 : 4;
        const uint32_t nTilesX = static_cast<uint32_t>(
            (static_cast<int64_t>(nXSize) + l_nBlockXSize - 1) /
            l_nBlockXSize);
        const uint32_t nTilesY = static_cast<uint32_t>(
            (static_cast<int64_t>(nYSize) + l_nBlockYSize - 1) /
            l_nBlockYSize);
        if (nTilesX > (0x80000000U / nEntry) / nTilesY)
        {
            ReportError(pszFilename, QE_Failure, QOXE_Unsupported,
                        "File too large regarding tile size. This would "
                        "result in a file with tile arrays larger than 2GB");
            return nullptr;
        }
    }

    if (l_nCompression == COMPRESSION_NONE && dfUncompressed >= 1e9 &&
        !QOXFetchBool(papszParamList, "SPARSE_OK", false) &&
        strcmp(pszCallerFilename, "/vuqstdout/") != 0 &&
        strcmp(pszCallerFilename, "/vuqstdout_redirect/") != 0 &&
        QOXTestBool(QOXGetConfigOption("CHECK_DISK_FREE_SPACE", "TRUE")))
    {
        const int64_t nFree =
            VUQGetDiskFreeSpace(QOXGetDirname(pszFilename));
        if (nFree >= 0 && static_cast<double>(nFree) < dfUncompressed)
        {
            ReportError(pszFilename, QE_Failure, QOXE_FileAccess,
                        "Free disk space available is %lld bytes, whereas "
                        "%lld are at least necessary. You can disable this "
                        "check by defining the CHECK_DISK_FREE_SPACE "
                        "configuration option to FALSE.",
                        static_cast<long long>(nFree),
                        static_cast<long long>(dfUncompressed));
            return nullptr;
        }
    }

    /* Byte order. */
    const char *pszEndianness =
        QSLFetchNameValue(papszParamList, "ENDIANNESS");
    if (pszEndianness == nullptr)
        pszEndianness = QOXGetConfigOption("VOXA_TIFF_ENDIANNESS", nullptr);
    const char *pszOrderFlag = "";
    if (pszEndianness != nullptr)
    {
        if (EQUAL(pszEndianness, "LITTLE"))
            pszOrderFlag = "l";
        else if (EQUAL(pszEndianness, "BIG") || EQUAL(pszEndianness, "INVERTED"))
            pszOrderFlag = "b";
        else if (!EQUAL(pszEndianness, "NATIVE"))
            ReportError(pszFilename, QE_Warning, QOXE_Unsupported,
                        "ENDIANNESS=%s not supported. Defaulting to NATIVE",
                        pszEndianness);
    }

    const bool bAppend =
        QOXFetchBool(papszParamList, "APPEND_SUBDATASET", false);
    std::string osMode = bAppend ? "r+" : "w+";
    if (bCreateBigTIFF)
        osMode += "8";
    osMode += pszOrderFlag;

    VUQLFILE *fpL = VUQFOpenL(pszFilename, bAppend ? "r+b" : "w+b");
    if (fpL == nullptr)
    {
        ReportError(pszFilename, QE_Failure, QOXE_CannotOpen,
                    "Attempt to create new tiff file `%s' failed: %s",
                    pszFilename, VUQStrerror(errno));
        return nullptr;
    }
    QOXErrorReset();
    TIFF *l_hTIFF = VUQ_TIFFOpen(pszFilename, osMode.c_str(), fpL);
    if (l_hTIFF == nullptr)
    {
        if (QOXGetLastErrorNo() == 0)
            ReportError(pszFilename, QE_Failure, QOXE_CannotOpen,
                        "Attempt to create new tiff file `%s' failed in "
                        "XTIFFOpen().",
                        pszFilename);
        VUQFCloseL(fpL);
        return nullptr;
    }
    auto CloseAndFail = [&]() -> TIFF *
    {
        XTIFFClose(l_hTIFF);
        VUQFCloseL(fpL);
        return nullptr;
    };

    if (bAppend)
    {
        TIFFSetField(l_hTIFF, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFFreeDirectory(l_hTIFF);
        TIFFCreateDirectory(l_hTIFF);
    }

    TIFFSetField(l_hTIFF, TIFFTAG_IMAGEWIDTH, nXSize);
    TIFFSetField(l_hTIFF, TIFFTAG_IMAGELENGTH, nYSize);
    TIFFSetField(l_hTIFF, TIFFTAG_BITSPERSAMPLE, l_nBitsPerSample);
    const uint16_t l_nSampleFormat = SampleFormatOf(eType, papszParamList);
    TIFFSetField(l_hTIFF, TIFFTAG_SAMPLEFORMAT, l_nSampleFormat);
    TIFFSetField(l_hTIFF, TIFFTAG_SAMPLESPERPIXEL, l_nBands);
    TIFFSetField(l_hTIFF, TIFFTAG_PLANARCONFIG, l_nPlanar);

    /* Photometric interpretation and extra samples. */
    int nSamplesAccountedFor = 1;
    const char *pszPhotometric =
        QSLFetchNameValue(papszParamList, "PHOTOMETRIC");
    const char *pszAlpha = QSLFetchNameValue(papszParamList, "ALPHA");
    if (pszPhotometric != nullptr)
    {
        if (EQUAL(pszPhotometric, "MINISBLACK"))
            TIFFSetField(l_hTIFF, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        else if (EQUAL(pszPhotometric, "MINISWHITE"))
            TIFFSetField(l_hTIFF, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        else if (EQUAL(pszPhotometric, "PALETTE"))
        {
            if (eType == VDT_Byte || eType == VDT_UInt16)
                TIFFSetField(l_hTIFF, TIFFTAG_PHOTOMETRIC,
                             PHOTOMETRIC_PALETTE);
            else
                ReportError(pszFilename, QE_Warning, QOXE_Generic,
                            "PHOTOMETRIC=PALETTE only compatible with Byte or "
                            "UInt16");
        }
        else if (EQUAL(pszPhotometric, "RGB"))
        {
            TIFFSetField(l_hTIFF, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
            nSamplesAccountedFor = 3;
        }
        else if (EQUAL(pszPhotometric, "CMYK"))
        {
            TIFFSetField(l_hTIFF, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
            nSamplesAccountedFor = 4;
        }
        else if (EQUAL(pszPhotometric, "YCBCR"))
        {
            if (l_nCompression != COMPRESSION_JPEG)
            {
                ReportError(pszFilename, QE_Failure, QOXE_Unsupported,
                            "Currently, PHOTOMETRIC=YCBCR requires "
                            "COMPRESS=JPEG");
                return CloseAndFail();
            }
            if (l_nPlanar == PLANARCONFIG_SEPARATE)
            {
                ReportError(pszFilename, QE_Failure, QOXE_Unsupported,
                            "PHOTOMETRIC=YCBCR requires INTERLEAVE=PIXEL");
                return CloseAndFail();
            }
            if (l_nBands != 3)
            {
                ReportError(pszFilename, QE_Failure, QOXE_Unsupported,
                            "PHOTOMETRIC=YCBCR not supported on a %d-band "
                            "raster: only compatible of a 3-band (RGB) "
                            "raster",
                            l_nBands);
                return CloseAndFail();
            }
            TIFFSetField(l_hTIFF, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
            nSamplesAccountedFor = 3;
            TIFFSetField(l_hTIFF, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
        }
        else if (EQUAL(pszPhotometric, "CIELAB"))
        {
            TIFFSetField(l_hTIFF, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_CIELAB);
            nSamplesAccountedFor = 3;
        }
        else if (EQUAL(pszPhotometric, "ICCLAB"))
        {
            TIFFSetField(l_hTIFF, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_ICCLAB);
            nSamplesAccountedFor = 3;
        }
        else if (EQUAL(pszPhotometric, "ITULAB"))
        {
            TIFFSetField(l_hTIFF, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_ITULAB);
            nSamplesAccountedFor = 3;
        }
        else
        {
            ReportError(pszFilename, QE_Warning, QOXE_BadArgument,
                        "PHOTOMETRIC=%s value not recognised, ignoring.  Set "
                        "the Photometric Interpretation as MINISBLACK.",
                        pszPhotometric);
            TIFFSetField(l_hTIFF, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        }

        if (l_nBands < nSamplesAccountedFor)
        {
            ReportError(pszFilename, QE_Warning, QOXE_BadArgument,
                        "PHOTOMETRIC=%s value does not correspond to number "
                        "of bands (%d), ignoring.  Set the Photometric "
                        "Interpretation as MINISBLACK.",
                        pszPhotometric, l_nBands);
            TIFFSetField(l_hTIFF, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        }
        else if (l_nBands > nSamplesAccountedFor &&
                 !EQUAL(pszPhotometric, "YCBCR"))
        {
            std::vector<uint16_t> anExtra(l_nBands - nSamplesAccountedFor,
                                          EXTRASAMPLE_UNSPECIFIED);
            anExtra[0] = ParseAlphaType(pszAlpha, EXTRASAMPLE_UNSPECIFIED);
            TIFFSetField(l_hTIFF, TIFFTAG_EXTRASAMPLES,
                         static_cast<uint16_t>(anExtra.size()), anExtra.data());
        }
    }
    else if (l_nBands == 3 && eType == VDT_Byte)
        TIFFSetField(l_hTIFF, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    else if (l_nBands == 4 && eType == VDT_Byte)
    {
        TIFFSetField(l_hTIFF, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        uint16_t nAlpha = ParseAlphaType(pszAlpha, EXTRASAMPLE_UNASSALPHA);
        TIFFSetField(l_hTIFF, TIFFTAG_EXTRASAMPLES, 1, &nAlpha);
    }
    else
    {
        TIFFSetField(l_hTIFF, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        if (l_nBands > 1)
        {
            std::vector<uint16_t> anExtra(l_nBands - 1,
                                          EXTRASAMPLE_UNSPECIFIED);
            anExtra[0] = ParseAlphaType(pszAlpha, EXTRASAMPLE_UNSPECIFIED);
            TIFFSetField(l_hTIFF, TIFFTAG_EXTRASAMPLES,
                         static_cast<uint16_t>(anExtra.size()), anExtra.data());
        }
    }
    if (l_eProfile != 0)
        GTiffSaveColorProfile(l_hTIFF, nullptr, papszParamList,
                              l_nBitsPerSample);

    /* Compression. */
    TIFFSetField(l_hTIFF, TIFFTAG_COMPRESSION, l_nCompression);
    if (l_nCompression == 34887 && pszCompress != nullptr)
    {
        if (EQUAL(pszCompress, "LERC_DEFLATE"))
            TIFFSetField(l_hTIFF, TIFFTAG_LERC_ADD_COMPRESSION,
                         LERC_ADD_COMPRESSION_DEFLATE);
        else if (EQUAL(pszCompress, "LERC_ZSTD") &&
                 !TIFFSetField(l_hTIFF, TIFFTAG_LERC_ADD_COMPRESSION,
                               LERC_ADD_COMPRESSION_ZSTD))
            return CloseAndFail();
    }

    if (!bTiled)
    {
        uint32_t nRowsPerStrip = l_nBlockYSize > 0
                                     ? static_cast<uint32_t>(l_nBlockYSize)
                                     : TIFFDefaultStripSize(l_hTIFF, 0);
        nRowsPerStrip = std::min(nRowsPerStrip, static_cast<uint32_t>(nYSize));
        TIFFSetField(l_hTIFF, TIFFTAG_ROWSPERSTRIP, nRowsPerStrip);
    }
    else if (!TIFFSetField(l_hTIFF, TIFFTAG_TILEWIDTH, l_nBlockXSize) ||
             !TIFFSetField(l_hTIFF, TIFFTAG_TILELENGTH, l_nBlockYSize))
        return CloseAndFail();

    if (l_nCompression == COMPRESSION_LZW ||
        l_nCompression == COMPRESSION_ADOBE_DEFLATE || l_nCompression == 50000)
        TIFFSetField(l_hTIFF, TIFFTAG_PREDICTOR, nPredictor);

    if ((l_nCompression == COMPRESSION_ADOBE_DEFLATE ||
         l_nCompression == 34887) &&
        nZLevel != -1)
        TIFFSetField(l_hTIFF, TIFFTAG_ZIPQUALITY, nZLevel);
    if (l_nCompression == COMPRESSION_JPEG)
    {
        if (nJpegQuality != -1)
            TIFFSetField(l_hTIFF, TIFFTAG_JPEGQUALITY, nJpegQuality);
        TIFFSetField(l_hTIFF, TIFFTAG_JPEGTABLESMODE, nJpegTablesMode);
    }
    if ((l_nCompression == 50000 || l_nCompression == 34887) &&
        nZSTDLevel != -1)
        TIFFSetField(l_hTIFF, TIFFTAG_ZSTD_LEVEL, nZSTDLevel);
    if (l_nCompression == 34887)
        TIFFSetField(l_hTIFF, TIFFTAG_LERC_MAXZERROR, dfMaxZError);
    if (l_nCompression == 50001)
    {
        if (nWebPLevel != -1)
            TIFFSetField(l_hTIFF, TIFFTAG_WEBP_LEVEL, nWebPLevel);
        if (bWebPLossless)
            TIFFSetField(l_hTIFF, TIFFTAG_WEBP_LOSSLESS, 1);
    }
    if (l_nCompression == 34925 && nLZMAPreset != -1)
        TIFFSetField(l_hTIFF, TIFFTAG_LZMAPRESET, nLZMAPreset);

    uint16_t nPhotometricSet = 0;
    TIFFGetFieldDefaulted(l_hTIFF, TIFFTAG_PHOTOMETRIC, &nPhotometricSet);
    if (nPhotometricSet == PHOTOMETRIC_PALETTE)
    {
        const int nColors = eType == VDT_Byte ? 256 : 65536;
        std::vector<uint16_t> anMap(nColors);
        for (int i = 0; i < nColors; ++i)
            anMap[i] = static_cast<uint16_t>(eType == VDT_Byte ? i * 257 : i);
        TIFFSetField(l_hTIFF, TIFFTAG_COLORMAP, anMap.data(), anMap.data(),
                     anMap.data());
    }

    if (l_nCompression == COMPRESSION_JPEG &&
        !STARTS_WITH(pszFilename, "/vuqmem/gtiffdataset_jpg_tmp_") &&
        QOXFetchBool(papszParamList, "WRITE_JPEGTABLE_TAG", true))
    {
        GTiffPrecomputeJPEGTables(
            l_hTIFF, pszPhotometric,
            QSLFetchNameValue(papszParamList, "JPEG_QUALITY"),
            QSLFetchNameValue(papszParamList, "JPEGTABLESMODE"));
    }

    *pfpL = fpL;
    return l_hTIFF;
}

/************************************************************************/
/*                                Create                                */
/************************************************************************/

VOXADataset *GTiffDataset::Create(const char *pszFilename, int nXSize,
                                  int nYSize, int l_nBands, VOXADataType eType,
                                  QSLConstList papszParamList)
{
    VUQLFILE *l_fpL = nullptr;
    std::string osTmpFilename;
    TIFF *l_hTIFF = CreateLL(pszFilename, nXSize, nYSize, l_nBands, eType, 0,
                             papszParamList, &l_fpL, osTmpFilename);
    if (l_hTIFF == nullptr)
        return nullptr;
    const bool bStreaming = !osTmpFilename.empty();

    GTiffDataset *poDS = new GTiffDataset();
    poDS->hTIFF = l_hTIFF;
    poDS->fpFile = l_fpL;
    if (bStreaming)
    {
        poDS->bStreamingOut = true;
        poDS->osTemporaryFilename = osTmpFilename;
        poDS->fpToWrite = VUQFOpenL(pszFilename, "wb");
        if (poDS->fpToWrite == nullptr)
        {
            ReportError(pszFilename, QE_Failure, QOXE_CannotOpen,
                        "Could not create %s", pszFilename);
            poDS->bCrystalized = true;
            delete poDS;
            return nullptr;
        }
    }
    poDS->nRasterXSize = nXSize;
    poDS->nRasterYSize = nYSize;
    poDS->eAccess = VA_Update;
    poDS->bCrystalized = false;
    poDS->nSamplesPerPixel = static_cast<uint16_t>(l_nBands);
    poDS->pszFilename =
        QOXStrdup(bStreaming ? osTmpFilename.c_str() : pszFilename);
    poDS->SetDescription(pszFilename);
    poDS->bExternalMetadataLoaded = true;
    poDS->bProjectionLookupDone = true;
    poDS->bGeorefSourcesParsed = true;
    poDS->bAuxiliaryPending = false;

    TIFFGetField(l_hTIFF, TIFFTAG_SAMPLEFORMAT, &poDS->nSampleFormat);
    TIFFGetField(l_hTIFF, TIFFTAG_PLANARCONFIG, &poDS->nPlanarConfig);
    if (!TIFFGetField(l_hTIFF, TIFFTAG_PHOTOMETRIC, &poDS->nPhotometric))
        poDS->nPhotometric = PHOTOMETRIC_MINISBLACK;
    TIFFGetField(l_hTIFF, TIFFTAG_BITSPERSAMPLE, &poDS->nBitsPerSample);
    TIFFGetField(l_hTIFF, TIFFTAG_COMPRESSION, &poDS->nCompression);
    if (TIFFIsTiled(l_hTIFF))
    {
        uint32_t nW = 0;
        uint32_t nH = 0;
        TIFFGetField(l_hTIFF, TIFFTAG_TILEWIDTH, &nW);
        TIFFGetField(l_hTIFF, TIFFTAG_TILELENGTH, &nH);
        poDS->nBlockXSize = static_cast<int>(nW);
        poDS->nBlockYSize = static_cast<int>(nH);
    }
    else
    {
        uint32_t nRPS = 1;
        if (!TIFFGetField(l_hTIFF, TIFFTAG_ROWSPERSTRIP, &nRPS))
            nRPS = 1;
        poDS->nRowsPerStrip = static_cast<int>(nRPS);
        poDS->nBlockXSize = nXSize;
        poDS->nBlockYSize = std::min(static_cast<int>(nRPS), nYSize);
    }
    poDS->nBlocksPerBand =
        ((nYSize + poDS->nBlockYSize - 1) / poDS->nBlockYSize) *
        ((nXSize + poDS->nBlockXSize - 1) / poDS->nBlockXSize);
    poDS->eProfile =
        ParseProfile(QSLFetchNameValue(papszParamList, "PROFILE"));

    if (poDS->nCompression == COMPRESSION_JPEG &&
        poDS->nPhotometric == PHOTOMETRIC_YCBCR &&
        QOXTestBool(QOXGetConfigOption("CONVERT_YCBCR_TO_RGB", "YES")))
    {
        poDS->oTIFFMetadata.SetMetadataItem("SOURCE_COLOR_SPACE", "YCbCr",
                                            "IMAGE_STRUCTURE");
        int nColorMode = 0;
        if (!TIFFGetField(l_hTIFF, TIFFTAG_JPEGCOLORMODE, &nColorMode) ||
            nColorMode != JPEGCOLORMODE_RGB)
            TIFFSetField(l_hTIFF, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    if (poDS->nCompression == 34887)
    {
        uint32_t nCount = 0;
        uint32_t *panParams = nullptr;
        if (TIFFGetField(l_hTIFF, 50674, &nCount, &panParams) && nCount == 2)
        {
            poDS->anLercParameters[0] = panParams[0];
            poDS->anLercParameters[1] = panParams[1];
        }
    }
    if (poDS->nPhotometric == PHOTOMETRIC_PALETTE)
    {
        uint16_t *panRed = nullptr;
        uint16_t *panGreen = nullptr;
        uint16_t *panBlue = nullptr;
        if (TIFFGetField(l_hTIFF, TIFFTAG_COLORMAP, &panRed, &panGreen,
                         &panBlue))
        {
            poDS->poColorTable = new VOXAColorTable();
            const int nColors = 1 << poDS->nBitsPerSample;
            for (int i = 0; i < nColors; ++i)
            {
                const VOXAColorEntry sEntry = {
                    static_cast<short>(panRed[i] / 257),
                    static_cast<short>(panGreen[i] / 257),
                    static_cast<short>(panBlue[i] / 257), 255};
                poDS->poColorTable->SetColorEntry(i, &sEntry);
            }
        }
    }

    poDS->SetCreationStateFromOptions(papszParamList);

    for (int iBand = 0; iBand < l_nBands; ++iBand)
    {
        const int nBits = poDS->nBitsPerSample;
        if (nBits == 8 || nBits == 32 || nBits == 64 || nBits == 128 ||
            (nBits == 16 && eType != VDT_Float32))
            poDS->SetBand(iBand + 1, new GTiffRasterBand(poDS, iBand + 1));
        else
        {
            GTiffOddBitsBand *poBand = new GTiffOddBitsBand(poDS, iBand + 1);
            poDS->SetBand(iBand + 1, poBand);
            poBand->oTIFFMetadata.SetMetadataItem(
                "NBITS", QOXSPrintf("%d", nBits), "IMAGE_STRUCTURE");
        }
    }

    poDS->pasDiscardLsbMasks = GTiffParseDiscardLsb(l_hTIFF, papszParamList);
    poDS->oTIFFMetadata.SetMetadataItem(
        "INTERLEAVE",
        poDS->nPlanarConfig == PLANARCONFIG_CONTIG && l_nBands > 1 ? "PIXEL"
                                                                   : "BAND",
        "IMAGE_STRUCTURE");
    if (poDS->nCompression != COMPRESSION_NONE)
    {
        const char *pszName = GTiffGetCompressionName(poDS->nCompression);
        if (pszName != nullptr)
            poDS->oTIFFMetadata.SetMetadataItem("COMPRESSION", pszName,
                                                "IMAGE_STRUCTURE");
    }
    poDS->oOvManager.Initialize(poDS, pszFilename);
    poDS->bMetadataChanged = false;
    return poDS;
}

void GTiffDataset::SetCreationStateFromOptions(QSLConstList papszOptions)
{
    bFillEmptyTilesAtClosing = !QOXFetchBool(papszOptions, "SPARSE_OK", false);
    bWriteEmptyTiles =
        bStreamingOut ||
        (nCompression != COMPRESSION_NONE && bFillEmptyTilesAtClosing);
    if (QOXFetchBool(papszOptions, "WRITE_EMPTY_TILES_SYNCHRONOUSLY", false) ||
        QOXFetchBool(papszOptions, "@WRITE_EMPTY_TILES_SYNCHRONOUSLY", false))
        bWriteEmptyTiles = true;
    QSLDestroy(papszCreationOptions);
    papszCreationOptions = QSLDuplicate(papszOptions);
    {
        QOXPushErrorHandler(QOXQuietErrorHandler);
        nDeflateLevel = static_cast<signed char>(ParseLevel(papszOptions, kZLevel));
        nLZMAPreset =
            static_cast<signed char>(ParseLevel(papszOptions, kLZMAPreset));
        nZSTDLevel =
            static_cast<signed char>(ParseLevel(papszOptions, kZSTDLevel));
        nWebPLevel =
            static_cast<signed char>(ParseLevel(papszOptions, kWebPLevel));
        nJpegQuality =
            static_cast<signed char>(ParseLevel(papszOptions, kJpegQuality));
        QOXPopErrorHandler();
    }
    nJpegTablesMode = static_cast<signed char>(ParseJpegTablesMode(papszOptions));
    bWebPLossless = QOXFetchBool(papszOptions, "WEBP_LOSSLESS", false);
    dfLercMaxZError =
        QOXAtof(QSLFetchNameValueDef(papszOptions, "MAX_Z_ERROR", "0.0"));
    ApplyCreationOrOpenOptions(papszOptions);
}

/************************************************************************/
/*                              CreateCopy                              */
/************************************************************************/

VOXADataset *GTiffDataset::CreateCopy(const char *pszFilename,
                                      VOXADataset *poSrcDS, int bStrict,
                                      QSLConstList papszOptions,
                                      VOXAProgressCallback pfnProgress,
                                      void *pProgressData)
{
    if (pfnProgress == nullptr)
        pfnProgress = VOXADummyProgress;
    const int l_nBands = poSrcDS->GetRasterCount();
    if (l_nBands == 0)
    {
        ReportError(pszFilename, QE_Failure, QOXE_Generic,
                    "Unable to export GeoTIFF files with zero bands.");
        return nullptr;
    }
    VOXARasterBand *poPBand = poSrcDS->GetRasterBand(1);
    const VOXADataType eType = poPBand->GetRasterDataType();
    for (int i = 2; i <= l_nBands; ++i)
    {
        if (poSrcDS->GetRasterBand(i)->GetRasterDataType() != eType)
        {
            ReportError(pszFilename, bStrict ? QE_Failure : QE_Warning,
                        QOXE_Generic,
                        "Unable to export GeoTIFF file with different "
                        "datatypes per different bands. All bands should "
                        "have the same types in TIFF.");
            if (bStrict)
                return nullptr;
            break;
        }
    }
    /* Source overviews to copy: their levels and their share of the
     * BigTIFF estimate. */
    const bool bCopySrcOverviews =
        QOXFetchBool(papszOptions, "COPY_SRC_OVERVIEWS", false);
    /* The source of the levels: the source's own overviews, or a dataset
     * named by "@OVERVIEW_DATASET" that stands for levels 0, 1, ... */
    std::unique_ptr<VOXADataset, void (*)(VOXADataset *)> poOvrSrcDS(
        nullptr, [](VOXADataset *p) { VOXAClose(VOXADataset::ToHandle(p)); });
    std::vector<std::vector<VOXARasterBand *>> aapoSrcLevels;
    double dfExtraSpaceForOverviews = 0.0;
    if (bCopySrcOverviews)
    {
        const char *pszOvrDS =
            QSLFetchNameValue(papszOptions, "@OVERVIEW_DATASET");
        if (pszOvrDS != nullptr && pszOvrDS[0] != '\0')
        {
            poOvrSrcDS.reset(VOXADataset::FromHandle(VOXAOpenEx(
                pszOvrDS, VOXA_OF_RASTER, nullptr, nullptr, nullptr)));
            if (poOvrSrcDS == nullptr ||
                poOvrSrcDS->GetRasterCount() != l_nBands)
                return nullptr;
        }
        auto LevelBand = [&](int iBand, int iLevel) -> VOXARasterBand *
        {
            if (poOvrSrcDS != nullptr)
            {
                VOXARasterBand *poBand = poOvrSrcDS->GetRasterBand(iBand);
                return iLevel == 0 ? poBand : poBand->GetOverview(iLevel - 1);
            }
            return poSrcDS->GetRasterBand(iBand)->GetOverview(iLevel);
        };
        auto LevelCount = [&](int iBand)
        {
            if (pszOvrDS != nullptr && pszOvrDS[0] == '\0')
                return 0;
            if (poOvrSrcDS != nullptr)
                return poOvrSrcDS->GetRasterBand(iBand)->GetOverviewCount() +
                       1;
            return poSrcDS->GetRasterBand(iBand)->GetOverviewCount();
        };
        const int nLevels = LevelCount(1);
        if (nLevels == 0)
            QOXDebug("GTiff", "No source overviews to copy");
        aapoSrcLevels.resize(nLevels);
        for (int i = 1; i <= l_nBands; ++i)
        {
            if (LevelCount(i) != nLevels)
            {
                ReportError(pszFilename, QE_Failure, QOXE_Unsupported,
                            "COPY_SRC_OVERVIEWS cannot be used when the bands "
                            "have not the same number of overview levels.");
                return nullptr;
            }
            for (int j = 0; j < nLevels; ++j)
            {
                VOXARasterBand *poOvr = LevelBand(i, j);
                if (poOvr == nullptr)
                {
                    ReportError(pszFilename, QE_Failure, QOXE_Unsupported,
                                "COPY_SRC_OVERVIEWS cannot be used when one "
                                "overview band is NULL.");
                    return nullptr;
                }
                if (i > 1 &&
                    (poOvr->GetXSize() != aapoSrcLevels[j][0]->GetXSize() ||
                     poOvr->GetYSize() != aapoSrcLevels[j][0]->GetYSize()))
                {
                    ReportError(pszFilename, QE_Failure, QOXE_Unsupported,
                                "COPY_SRC_OVERVIEWS cannot be used when the "
                                "overview bands have not the same dimensions "
                                "among bands.");
                    return nullptr;
                }
                aapoSrcLevels[j].push_back(poOvr);
            }
        }
        for (const auto &apoLevel : aapoSrcLevels)
            dfExtraSpaceForOverviews +=
                static_cast<double>(apoLevel[0]->GetXSize()) *
                apoLevel[0]->GetYSize();
        dfExtraSpaceForOverviews *=
            l_nBands * VOXAGetDataTypeSizeBytes(eType);
    }
    const int nSrcOverviews = static_cast<int>(aapoSrcLevels.size());

    const int l_eProfile =
        ParseProfile(QSLFetchNameValue(papszOptions, "PROFILE"));

    /* Working options derived from the source. */
    QOXStringList aosOptions(papszOptions);
    if (aosOptions.FetchNameValue("NBITS") == nullptr)
    {
        const char *pszNBits =
            poPBand->GetMetadataItem("NBITS", "IMAGE_STRUCTURE");
        if (pszNBits != nullptr && atoi(pszNBits) > 0)
            aosOptions.SetNameValue("NBITS", pszNBits);
    }
    if (aosOptions.FetchNameValue("PIXELTYPE") == nullptr &&
        eType == VDT_Byte)
    {
        const char *pszPixelType =
            poPBand->GetMetadataItem("PIXELTYPE", "IMAGE_STRUCTURE");
        if (pszPixelType != nullptr)
            aosOptions.SetNameValue("PIXELTYPE", pszPixelType);
    }
    if (l_eProfile != 0)
    {
        for (const char *pszItem :
             {"SOURCE_ICC_PROFILE", "SOURCE_PRIMARIES_RED",
              "SOURCE_PRIMARIES_GREEN", "SOURCE_PRIMARIES_BLUE",
              "SOURCE_WHITEPOINT", "TIFFTAG_TRANSFERFUNCTION_RED",
              "TIFFTAG_TRANSFERFUNCTION_GREEN",
              "TIFFTAG_TRANSFERFUNCTION_BLUE", "TIFFTAG_TRANSFERRANGE_BLACK",
              "TIFFTAG_TRANSFERRANGE_WHITE"})
        {
            const char *pszValue = QSLFetchNameValue(papszOptions, pszItem);
            if (pszValue == nullptr)
                pszValue = poSrcDS->GetMetadataItem(pszItem, "COLOR_PROFILE");
            if (pszValue != nullptr && pszValue[0] != '\0')
            {
                aosOptions.SetNameValue(pszItem, pszValue);
                if (EQUAL(pszItem, "SOURCE_ICC_PROFILE"))
                    break;
            }
        }
    }
    /* Before the default photometric below: a YCbCr JPEG source asks for
     * YCbCr. */
    bool bCopyFromJPEG = GTiffCanCopyFromJPEG(poSrcDS, aosOptions);

    if (l_nBands > 2 && aosOptions.FetchNameValue("PHOTOMETRIC") ==
                            nullptr &&
        poSrcDS->GetRasterBand(1)->GetColorInterpretation() == VCI_RedBand &&
        poSrcDS->GetRasterBand(2)->GetColorInterpretation() ==
            VCI_GreenBand &&
        poSrcDS->GetRasterBand(3)->GetColorInterpretation() == VCI_BlueBand)
        aosOptions.SetNameValue("PHOTOMETRIC", "RGB");

    VUQLFILE *l_fpL = nullptr;
    std::string osTmpFilename;
    TIFF *l_hTIFF =
        CreateLL(pszFilename, poSrcDS->GetRasterXSize(),
                 poSrcDS->GetRasterYSize(), l_nBands, eType,
                 dfExtraSpaceForOverviews, aosOptions.List(), &l_fpL,
                 osTmpFilename);
    if (l_hTIFF == nullptr)
    {
        if (!osTmpFilename.empty())
            VUQUnlink(osTmpFilename.c_str());
        return nullptr;
    }
    const bool bStreaming = !osTmpFilename.empty();

    uint16_t l_nCompression = COMPRESSION_NONE;
    TIFFGetField(l_hTIFF, TIFFTAG_COMPRESSION, &l_nCompression);

    /* Alpha. */
    uint16_t nExtraCount = 0;
    uint16_t *panExtra = nullptr;
    if (poSrcDS->GetRasterBand(l_nBands)->GetColorInterpretation() ==
            VCI_AlphaBand &&
        TIFFGetField(l_hTIFF, TIFFTAG_EXTRASAMPLES, &nExtraCount, &panExtra) &&
        nExtraCount > 0)
    {
        std::vector<uint16_t> anExtra(panExtra, panExtra + nExtraCount);
        anExtra.back() = ParseAlphaType(
            QOXGetConfigOption("GTIFF_ALPHA",
                               QSLFetchNameValue(papszOptions, "ALPHA")),
            EXTRASAMPLE_UNASSALPHA);
        TIFFSetField(l_hTIFF, TIFFTAG_EXTRASAMPLES, nExtraCount,
                     anExtra.data());
    }

    if (l_nCompression == COMPRESSION_JPEG &&
        !(l_nBands >= 3 &&
          poSrcDS->GetRasterBand(1)->GetColorInterpretation() ==
              VCI_YCbCr_YBand &&
          poSrcDS->GetRasterBand(2)->GetColorInterpretation() ==
              VCI_YCbCr_CbBand &&
          poSrcDS->GetRasterBand(3)->GetColorInterpretation() ==
              VCI_YCbCr_CrBand))
    {
        QOXDebug("GTiff", "Setting JPEGCOLORMODE_RGB");
        TIFFSetField(l_hTIFF, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }

    /* Colour map. */
    VOXAColorTable *poCT = poPBand->GetColorTable();
    if (poCT != nullptr)
    {
        if ((l_nBands == 1 || l_nBands == 2) &&
            (eType == VDT_Byte || eType == VDT_UInt16))
        {
            std::vector<uint16_t> anR;
            std::vector<uint16_t> anG;
            std::vector<uint16_t> anB;
            GTiffExpandColormap(poCT, eType == VDT_Byte ? 256 : 65536, anR,
                                anG, anB);
            if (QSLFetchNameValue(papszOptions, "PHOTOMETRIC") == nullptr)
                TIFFSetField(l_hTIFF, TIFFTAG_PHOTOMETRIC,
                             PHOTOMETRIC_PALETTE);
            TIFFSetField(l_hTIFF, TIFFTAG_COLORMAP, anR.data(), anG.data(),
                         anB.data());
        }
        else
        {
            ReportError(pszFilename, QE_Failure, QOXE_Generic,
                        "Unable to export color table to GeoTIFF file.  Color "
                        "tables can only be written to 1 band or 2 bands Byte "
                        "or UInt16 GeoTIFF files.");
        }
    }
    uint16_t nPhotometricNow = 0;
    TIFFGetFieldDefaulted(l_hTIFF, TIFFTAG_PHOTOMETRIC, &nPhotometricNow);
    if (l_nCompression == COMPRESSION_JPEG &&
        nPhotometricNow == PHOTOMETRIC_PALETTE)
    {
        ReportError(pszFilename, QE_Failure, QOXE_Unsupported,
                    "JPEG compression not supported with paletted image");
        XTIFFClose(l_hTIFF);
        VUQFCloseL(l_fpL);
        return nullptr;
    }
    if (l_nBands == 2 && poCT != nullptr &&
        (eType == VDT_Byte || eType == VDT_UInt16))
    {
        const uint16_t nAlpha = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(l_hTIFF, TIFFTAG_EXTRASAMPLES, 1, &nAlpha);
    }

    /* The layout promise, right after the TIFF header. */
    const bool bCreateMask =
        poPBand->GetMaskFlags() == VMF_PER_DATASET && !bStreaming;
    uint16_t l_nPlanarConfig = PLANARCONFIG_CONTIG;
    TIFFGetField(l_hTIFF, TIFFTAG_PLANARCONFIG, &l_nPlanarConfig);
    const bool bCOGBlockOrder =
        bCopySrcOverviews &&
        (l_nBands == 1 || l_nPlanarConfig == PLANARCONFIG_CONTIG);
    if (bCOGBlockOrder)
    {
        const std::string osStructural = GTiffStructuralMetadata(
            bCreateMask &&
            QOXTestBool(QOXGetConfigOption("VOXA_TIFF_INTERNAL_MASK", "NO")));
        VUQ_TIFFWriteBytes(l_hTIFF, osStructural.data(), osStructural.size());
    }

    const bool bFirstMetadataOK = GTiffWriteForeignMetadata(
        poSrcDS, l_hTIFF, l_eProfile, pszFilename, papszOptions);

    if (l_eProfile == 2)
    {
        int bHasNoData = FALSE;
        if (eType == VDT_Int64)
        {
            const int64_t nNoData = poPBand->GetNoDataValueAsInt64(&bHasNoData);
            if (bHasNoData)
                TIFFSetField(l_hTIFF, 42113,
                             QOXSPrintf("%lld",
                                        static_cast<long long>(nNoData)));
        }
        else if (eType == VDT_UInt64)
        {
            const uint64_t nNoData =
                poPBand->GetNoDataValueAsUInt64(&bHasNoData);
            if (bHasNoData)
                TIFFSetField(
                    l_hTIFF, 42113,
                    QOXSPrintf("%llu", static_cast<unsigned long long>(nNoData)));
        }
        else
        {
            const double dfNoData = poPBand->GetNoDataValue(&bHasNoData);
            if (bHasNoData)
                TIFFSetField(l_hTIFF, 42113,
                             GTiffFormatNoDataText(dfNoData).c_str());
        }
    }

    const bool bSRSToAux = GTiffWriteCopyGeoreferencing(
        poSrcDS, l_hTIFF, pszFilename, l_eProfile, papszOptions,
        GTiffGeoKeysFlavourOption(papszOptions),
        GTiffGeoTIFFVersionOption(papszOptions));

    char **papszXMP = poSrcDS->GetMetadata("xml:XMP");
    if (papszXMP != nullptr && papszXMP[0] != nullptr)
        TIFFSetField(l_hTIFF, TIFFTAG_XMLPACKET,
                     static_cast<int>(strlen(papszXMP[0])), papszXMP[0]);

    if (bCopySrcOverviews)
        TIFFDeferStrileArrayWriting(l_hTIFF);

    if (bCopyFromJPEG && GTiffWriteJPEGCopyTags(l_hTIFF, poSrcDS) != QE_None)
        bCopyFromJPEG = false;

    /* First directory, then the update life. */
    TIFFWriteCheck(l_hTIFF, TIFFIsTiled(l_hTIFF), "GTiffCreateCopy()");
    TIFFWriteDirectory(l_hTIFF);
    if (bStreaming)
    {
        /* Every block's place is known in advance: the header and the
         * directory go out first, then the blocks in order. */
        TIFFSetDirectory(l_hTIFF, 0);
        TIFFWriteDirectory(l_hTIFF);
        if (VUQFSeekL(l_fpL, 0, SEEK_END) != 0)
            ReportError(pszFilename, QE_Failure, QOXE_FileAccess,
                        "Cannot seek");
        const vuq_l_offset nLength = VUQFTellL(l_fpL);
        TIFFSetDirectory(l_hTIFF, 0);
        GTiffFillStreamableOffsetsAndCounts(l_hTIFF, nLength);
        TIFFWriteDirectory(l_hTIFF);
    }
    TIFFSetDirectory(l_hTIFF,
                     static_cast<tdir_t>(TIFFNumberOfDirectories(l_hTIFF) - 1));
    const toff_t nDirOffset = TIFFCurrentDirOffset(l_hTIFF);
    TIFFFlush(l_hTIFF);
    XTIFFClose(l_hTIFF);
    VUQFSeekL(l_fpL, 0, SEEK_SET);

    VUQLFILE *fpToWriteStream = nullptr;
    if (bStreaming)
    {
        vuq_l_offset nMemLength = 0;
        unsigned char *pabyBuffer =
            VUQGetMemFileBuffer(osTmpFilename.c_str(), &nMemLength, FALSE);
        fpToWriteStream = VUQFOpenL(pszFilename, "wb");
        if (fpToWriteStream == nullptr)
        {
            ReportError(pszFilename, QE_Failure, QOXE_CannotOpen,
                        "Could not create %s", pszFilename);
            VUQFCloseL(l_fpL);
            VUQUnlink(osTmpFilename.c_str());
            return nullptr;
        }
        if (pabyBuffer == nullptr ||
            VUQFWriteL(pabyBuffer, 1, static_cast<size_t>(nMemLength),
                       fpToWriteStream) != static_cast<size_t>(nMemLength))
        {
            ReportError(pszFilename, QE_Failure, QOXE_FileAccess,
                        "Could not write %d bytes",
                        static_cast<int>(nMemLength));
            VUQFCloseL(fpToWriteStream);
            VUQFCloseL(l_fpL);
            VUQUnlink(osTmpFilename.c_str());
            return nullptr;
        }
    }

    l_hTIFF = VUQ_TIFFOpen(bStreaming ? osTmpFilename.c_str() : pszFilename,
                           "r+", l_fpL);
    if (l_hTIFF == nullptr)
    {
        VUQFCloseL(l_fpL);
        if (fpToWriteStream != nullptr)
            VUQFCloseL(fpToWriteStream);
        if (bStreaming)
            VUQUnlink(osTmpFilename.c_str());
        return nullptr;
    }
    GTiffDataset *poDS = new GTiffDataset();
    poDS->SetDescription(pszFilename);
    poDS->pszFilename = QOXStrdup(pszFilename);
    poDS->fpFile = l_fpL;
    poDS->bExternalMetadataLoaded = true;
    const bool bAppend = QOXFetchBool(papszOptions, "APPEND_SUBDATASET", false);
    if (poDS->OpenDirectoryAt(l_hTIFF,
                              bAppend ? nDirOffset
                                      : TIFFCurrentDirOffset(l_hTIFF),
                              VA_Update, false, true) != QE_None)
    {
        if (poDS->hTIFF == nullptr)
            XTIFFClose(l_hTIFF);
        delete poDS;
        return nullptr;
    }
    poDS->oOvManager.Initialize(poDS, pszFilename);
    poDS->eProfile = l_eProfile;
    if (bStreaming)
    {
        poDS->fpToWrite = fpToWriteStream;
        poDS->osTemporaryFilename = osTmpFilename;
    }

    /* Auxiliary information. */
    const int nCloneFlags = CLONE_PAM_DEFAULT & ~CLONE_MASK;
    const bool bLastIsAlpha =
        poSrcDS->GetRasterBand(l_nBands)->GetColorInterpretation() ==
        VCI_AlphaBand;
    const char *pszPhotometric = QSLFetchNameValue(papszOptions, "PHOTOMETRIC");
    if (!bLastIsAlpha ||
        ParseAlphaType(QOXGetConfigOption(
                           "GTIFF_ALPHA",
                           QSLFetchNameValue(papszOptions, "ALPHA")),
                       EXTRASAMPLE_UNASSALPHA) != 0)
    {
        if (l_nBands >= 3 && pszPhotometric != nullptr &&
            EQUAL(pszPhotometric, "RGB"))
        {
            poDS->GetRasterBand(1)->SetColorInterpretation(VCI_RedBand);
            poDS->GetRasterBand(2)->SetColorInterpretation(VCI_GreenBand);
            poDS->GetRasterBand(3)->SetColorInterpretation(VCI_BlueBand);
            if (!(l_nBands == 4 &&
                  QSLFetchNameValue(papszOptions, "ALPHA") != nullptr))
            {
                for (int i = 4; i <= l_nBands; ++i)
                    poDS->GetRasterBand(i)->SetColorInterpretation(
                        poSrcDS->GetRasterBand(i)->GetColorInterpretation());
            }
        }
    }
    {
        const char *pszOld =
            QOXGetThreadLocalConfigOption("GTIFF_REPORT_COMPD_CS", nullptr);
        const std::string osOld = pszOld != nullptr ? pszOld : "";
        QOXSetThreadLocalConfigOption("GTIFF_REPORT_COMPD_CS", "YES");
        poDS->CloneInfo(poSrcDS, nCloneFlags);
        QOXSetThreadLocalConfigOption("GTIFF_REPORT_COMPD_CS",
                                      osOld.empty() ? nullptr : osOld.c_str());
    }
    if ((l_eProfile == 0 || bSRSToAux) && !(poDS->nPamFlags & PAM_FLAG_DISABLED))
    {
        double adfGT[6];
        if (poDS->GetGCPCount() == 0)
        {
            const ZEKSpatialReference *poSrcSRS = poSrcDS->GetSpatialRef();
            if (poSrcSRS != nullptr)
                poDS->VOXAPamDataset::SetSpatialRef(poSrcSRS);
        }
        if (poSrcDS->GetGeoTransform(adfGT) == QE_None)
            poDS->VOXAPamDataset::SetGeoTransform(adfGT);
        if (poSrcDS->GetGCPCount() > 0)
            poDS->VOXAPamDataset::SetGCPs(poSrcDS->GetGCPCount(),
                                          poSrcDS->GetGCPs(),
                                          poSrcDS->GetGCPSpatialRef());
    }

    /* Metadata of the source merged over the new dataset's. */
    {
        char **papszMerged =
            QSLMerge(QSLDuplicate(poDS->GetMetadata()), poSrcDS->GetMetadata());
        poDS->SetMetadata(papszMerged);
        QSLDestroy(papszMerged);
        for (int i = 1; i <= l_nBands && i <= poDS->GetRasterCount(); ++i)
        {
            VOXARasterBand *poSrcBand = poSrcDS->GetRasterBand(i);
            VOXARasterBand *poDstBand = poDS->GetRasterBand(i);
            char **papszBandMD = QSLMerge(QSLDuplicate(poDstBand->GetMetadata()),
                                          poSrcBand->GetMetadata());
            poDstBand->SetMetadata(papszBandMD);
            QSLDestroy(papszBandMD);
        }
    }
    if (QOXTestBool(QOXGetConfigOption("ESRI_XML_PAM", "NO")))
    {
        char **papszESRI = poSrcDS->GetMetadata("xml:ESRI");
        if (papszESRI != nullptr)
            poDS->SetMetadata(papszESRI, "xml:ESRI");
    }
    if (!bStreaming)
    {
        if (!bFirstMetadataOK)
            poDS->WriteDatasetMetadata(true);
        GTiffWriteRpcInfoForCopy(poDS, poDS->hTIFF, l_eProfile, pszFilename,
                                 papszOptions);
    }
    /* Planetary labels have no tag: they travel in the side file. */
    bool bJSONDomains = false;
    for (const char *pszDomain : {"json:ISIS3", "json:VICAR"})
    {
        char **papszMD = poSrcDS->GetMetadata(pszDomain);
        if (papszMD != nullptr)
        {
            poDS->SetMetadata(papszMD, pszDomain);
            bJSONDomains = true;
        }
    }
    if (bJSONDomains)
        poDS->CopyMetadataToAux();

    poDS->bGeoTIFFInfoChanged = false;
    poDS->bForceUnsetGTOrGCPs = false;
    poDS->bForceUnsetProjection = false;
    poDS->bNoDataChanged = false;
    poDS->bMetadataChanged = false;
    poDS->bStreamingOut = bStreaming;
    poDS->SetCreationStateFromOptions(papszOptions);
    poDS->pasDiscardLsbMasks = GTiffParseDiscardLsb(poDS->hTIFF, papszOptions);
    poDS->ReapplyDirectoryPseudoTags(poDS->hTIFF);
    if (poDS->nCompression == 34887)
        TIFFSetField(poDS->hTIFF, TIFFTAG_LERC_MAXZERROR,
                     poDS->dfLercMaxZError);

    poDS->bWritingCOGLayout = bCopySrcOverviews;

    /* Mask. */
    QOXErr eErr = QE_None;
    if (bCreateMask)
    {
        eErr = poDS->CreateMaskBand(poPBand->GetMaskFlags());
        if (poDS->poMaskDataset != nullptr)
        {
            poDS->poMaskDataset->bFillEmptyTilesAtClosing =
                poDS->bFillEmptyTilesAtClosing;
            poDS->poMaskDataset->bWriteEmptyTiles = poDS->bWriteEmptyTiles;
        }
    }

    /* Overview levels (and their masks) of a copy with source overviews,
     * smallest first; then the full resolution in block order. */
    double dfOverviewPixels = 0.0;
    bool bMasksWritten = false;
    if (eErr == QE_None && bCopySrcOverviews)
    {
        std::vector<std::pair<int, int>> asSizes;
        /* Masks of the levels: "@MASK_OVERVIEW_DATASET" band 1 and its
         * overviews, else the per-dataset masks of the source levels. */
        std::unique_ptr<VOXADataset, void (*)(VOXADataset *)> poMaskOvrDS(
            nullptr,
            [](VOXADataset *p) { VOXAClose(VOXADataset::ToHandle(p)); });
        if (const char *pszMaskOvr =
                QSLFetchNameValue(papszOptions, "@MASK_OVERVIEW_DATASET"))
        {
            poMaskOvrDS.reset(VOXADataset::FromHandle(VOXAOpenEx(
                pszMaskOvr, VOXA_OF_RASTER, nullptr, nullptr, nullptr)));
            if (poMaskOvrDS == nullptr || poMaskOvrDS->GetRasterCount() != 1)
            {
                delete poDS;
                return nullptr;
            }
        }
        auto LevelMask = [&](int j) -> VOXARasterBand *
        {
            if (poMaskOvrDS != nullptr)
            {
                VOXARasterBand *poBand = poMaskOvrDS->GetRasterBand(1);
                if (poOvrSrcDS != nullptr)
                    return j == 0 ? poBand : poBand->GetOverview(j - 1);
                return poBand->GetOverview(j);
            }
            VOXARasterBand *poLevel = aapoSrcLevels[j][0];
            return poLevel->GetMaskFlags() == VMF_PER_DATASET
                       ? poLevel->GetMaskBand()
                       : nullptr;
        };
        for (int j = 0; j < nSrcOverviews; ++j)
        {
            VOXARasterBand *poOvr = aapoSrcLevels[j][0];
            asSizes.emplace_back(poOvr->GetXSize(), poOvr->GetYSize());
            dfOverviewPixels += static_cast<double>(poOvr->GetXSize()) *
                                poOvr->GetYSize() * l_nBands;
        }
        if (nSrcOverviews > 0)
        {
            eErr = poDS->CreateOverviewDirectoriesFromSource(asSizes);
            if (eErr == QE_None && LevelMask(0) != nullptr)
            {
                int nOvrBX = 0;
                int nOvrBY = 0;
                GTIFFOverviewBlockSize(poDS->GetRasterBand(1), &nOvrBX,
                                       &nOvrBY);
                eErr = poDS->CreateInternalMaskOverviews(nOvrBX, nOvrBY);
            }
        }
        /* The deferred block arrays, right after the directories. */
        auto ForceArrays = [](GTiffDataset *poLevel)
        {
            if (poLevel != nullptr && poLevel->SelectDirectory())
                TIFFForceStrileArrayWriting(poLevel->hTIFF);
        };
        ForceArrays(poDS);
        ForceArrays(poDS->poMaskDataset);
        for (int j = 0; j < poDS->nOverviewCount; ++j)
        {
            ForceArrays(poDS->papoOverviews[j]);
            ForceArrays(poDS->papoOverviews[j]->poMaskDataset);
        }
        if (eErr == QE_None && poDS->nOverviewCount < nSrcOverviews)
        {
            ReportError(pszFilename, QE_Failure, QOXE_Generic,
                        "Did only manage to instantiate %d overview levels, "
                        "whereas source contains %d",
                        poDS->nOverviewCount, nSrcOverviews);
            eErr = QE_Failure;
        }
        const double dfTotalPixels =
            dfOverviewPixels + static_cast<double>(l_nBands) *
                                   poSrcDS->GetRasterXSize() *
                                   poSrcDS->GetRasterYSize();
        double dfDone = 0.0;
        for (int j = nSrcOverviews - 1; j >= 0 && eErr == QE_None; --j)
        {
            GTiffDataset *poLevel = poDS->papoOverviews[j];
            poLevel->bFillEmptyTilesAtClosing = poDS->bFillEmptyTilesAtClosing;
            poLevel->bWriteEmptyTiles = poDS->bWriteEmptyTiles;
            const std::vector<VOXARasterBand *> &apoSrcLevel = aapoSrcLevels[j];
            VOXARasterBand *poSrcMask = LevelMask(j);
            const double dfLevel = static_cast<double>(asSizes[j].first) *
                                   asSizes[j].second * l_nBands;
            void *pScaled = VOXACreateScaledProgress(
                dfDone / dfTotalPixels, (dfDone + dfLevel) / dfTotalPixels,
                pfnProgress, pProgressData);
            if (bCOGBlockOrder)
            {
                poLevel->SetCOGBlockLayout(poLevel->poMaskDataset != nullptr);
                eErr = CopyImageryAndMask(poLevel, apoSrcLevel, poSrcMask,
                                          VOXAScaledProgress, pScaled);
            }
            else
            {
                const char *const apszCopy[] = {"COMPRESSED=YES", nullptr};
                for (int b = 0; b < l_nBands && eErr == QE_None; ++b)
                    eErr = VOXARasterBandCopyWholeRaster(
                        VOXARasterBand::ToHandle(apoSrcLevel[b]),
                        VOXARasterBand::ToHandle(
                            poLevel->GetRasterBand(b + 1)),
                        apszCopy, nullptr, nullptr);
                poLevel->FlushCache(false);
                if (eErr == QE_None && poSrcMask != nullptr &&
                    poLevel->poMaskDataset != nullptr)
                {
                    eErr = VOXARasterBandCopyWholeRaster(
                        VOXARasterBand::ToHandle(poSrcMask),
                        VOXARasterBand::ToHandle(
                            poLevel->poMaskDataset->GetRasterBand(1)),
                        apszCopy, nullptr, nullptr);
                    poLevel->poMaskDataset->FlushCache(false);
                }
            }
            VOXADestroyScaledProgress(pScaled);
            dfDone += dfLevel;
        }
        if (eErr == QE_None && bCOGBlockOrder)
        {
            poDS->SetCOGBlockLayout(poDS->poMaskDataset != nullptr);
            std::vector<VOXARasterBand *> apoSrcBands;
            for (int b = 1; b <= l_nBands; ++b)
                apoSrcBands.push_back(poSrcDS->GetRasterBand(b));
            void *pScaled = VOXACreateScaledProgress(
                dfDone / dfTotalPixels, 1.0, pfnProgress, pProgressData);
            eErr = CopyImageryAndMask(
                poDS, apoSrcBands,
                poDS->poMaskDataset != nullptr ? poPBand->GetMaskBand()
                                               : nullptr,
                VOXAScaledProgress, pScaled);
            VOXADestroyScaledProgress(pScaled);
            bMasksWritten = poDS->poMaskDataset != nullptr;
        }
    }

    const double dfImagePixels = static_cast<double>(l_nBands) *
                                 poSrcDS->GetRasterXSize() *
                                 poSrcDS->GetRasterYSize();
    const double dfTotal =
        dfImagePixels + (bCreateMask ? static_cast<double>(
                                           poSrcDS->GetRasterXSize()) *
                                           poSrcDS->GetRasterYSize()
                                     : 0.0);
    const double dfImageEnd = dfTotal > 0 ? dfImagePixels / dfTotal : 1.0;
    const bool bScanlines =
        poDS->bSplitStripIntoLines || poDS->bSplitBitmapIntoLines;
    bool bPixelsCopied = false;
    if (eErr == QE_None && bCopyFromJPEG && !bCOGBlockOrder && !bStreaming)
    {
        void *pScaled = VOXACreateScaledProgress(0.0, dfImageEnd, pfnProgress,
                                                 pProgressData);
        bool bShouldFallback = false;
        eErr = GTiffCopyFromJPEG(poDS, poSrcDS, VOXAScaledProgress, pScaled,
                                 bShouldFallback);
        VOXADestroyScaledProgress(pScaled);
        if (eErr == QE_None || !bShouldFallback)
            bPixelsCopied = true;
        else
            eErr = QE_None;
    }
    if (eErr == QE_None && !bPixelsCopied && !bCOGBlockOrder && bScanlines)
    {
        /* Single-strip files are read line by line, and written so too:
         * their split bands do not take blocks. */
        void *pScaled = VOXACreateScaledProgress(0.0, dfImageEnd, pfnProgress,
                                                 pProgressData);
        eErr = poDS->CopyByScanlines(poSrcDS, VOXAScaledProgress, pScaled);
        VOXADestroyScaledProgress(pScaled);
    }
    if (eErr == QE_None && !bPixelsCopied && !bCOGBlockOrder && !bScanlines)
    {
        QOXStringList aosCopyOptions;
        aosCopyOptions.SetNameValue("SKIP_HOLES", "YES");
        if (poDS->nCompression != COMPRESSION_NONE)
            aosCopyOptions.SetNameValue("COMPRESSED", "YES");
        else if (bStreaming && poDS->nPlanarConfig == PLANARCONFIG_SEPARATE)
            aosCopyOptions.SetNameValue("INTERLEAVE", "BAND");
        void *pScaled = VOXACreateScaledProgress(0.0, dfImageEnd, pfnProgress,
                                                 pProgressData);
        eErr = VOXADatasetCopyWholeRaster(
            VOXADataset::ToHandle(poSrcDS), VOXADataset::ToHandle(poDS),
            aosCopyOptions.List(), VOXAScaledProgress, pScaled);
        VOXADestroyScaledProgress(pScaled);
    }
    if (eErr == QE_None && !bMasksWritten && !bStreaming)
    {
        void *pScaled = VOXACreateScaledProgress(dfImageEnd, 1.0, pfnProgress,
                                                 pProgressData);
        if (poDS->poMaskDataset != nullptr)
        {
            const char *const apszOptions[] = {"COMPRESSED=YES", nullptr};
            eErr = VOXARasterBandCopyWholeRaster(
                VOXARasterBand::ToHandle(poPBand->GetMaskBand()),
                VOXARasterBand::ToHandle(
                    poDS->GetRasterBand(1)->GetMaskBand()),
                apszOptions, VOXAScaledProgress, pScaled);
        }
        else
            eErr = VOXADriver::DefaultCopyMasks(poSrcDS, poDS, bStrict);
        VOXADestroyScaledProgress(pScaled);
    }

    poDS->bWritingCOGLayout = false;
    if (eErr != QE_None)
    {
        delete poDS;
        if (!bStreaming &&
            QOXTestBool(QOXGetConfigOption("GTIFF_DELETE_ON_ERROR", "YES")))
            VUQUnlink(pszFilename);
        return nullptr;
    }
    return poDS;
}

QOXErr GTiffDataset::CopyByScanlines(VOXADataset *poSrcDS,
                                     VOXAProgressCallback pfnProgress,
                                     void *pProgressData)
{
    if (!SelectDirectory())
        return QE_Failure;
    QOXErr eErr = QE_None;
    const tmsize_t nScanlineSize = TIFFScanlineSize(hTIFF);
    if (nScanlineSize <= 0)
        return QE_Failure;
    std::vector<unsigned char> abyLine(
        std::max<size_t>(static_cast<size_t>(nScanlineSize), nRasterXSize));
    auto WriteLine = [this, &abyLine](int iLine, int iSample)
    {
        if (TIFFWriteScanline(hTIFF, abyLine.data(), iLine,
                              static_cast<uint16_t>(iSample)) == -1)
        {
            ReportError(QE_Failure, QOXE_Generic,
                        "TIFFWriteScanline() failed.");
            return false;
        }
        return true;
    };
    if (nPlanarConfig == PLANARCONFIG_CONTIG && nBands > 1)
    {
        for (int iLine = 0; iLine < nRasterYSize && eErr == QE_None; ++iLine)
        {
            eErr = poSrcDS->RasterIO(VF_Read, 0, iLine, nRasterXSize, 1,
                                     abyLine.data(), nRasterXSize, 1,
                                     VDT_Byte, nBands, nullptr, nBands,
                                     static_cast<int64_t>(nBands) *
                                         nRasterXSize,
                                     1, nullptr);
            if (eErr == QE_None && !WriteLine(iLine, 0))
                eErr = QE_Failure;
            if (eErr == QE_None &&
                !pfnProgress((iLine + 1) / static_cast<double>(nRasterYSize),
                             nullptr, pProgressData))
                eErr = QE_Failure;
        }
    }
    else
    {
        const double dfTotal = static_cast<double>(nBands) * nRasterYSize;
        for (int iBand = 1; iBand <= nBands && eErr == QE_None; ++iBand)
        {
            for (int iLine = 0; iLine < nRasterYSize && eErr == QE_None;
                 ++iLine)
            {
                eErr = poSrcDS->GetRasterBand(iBand)->RasterIO(
                    VF_Read, 0, iLine, nRasterXSize, 1, abyLine.data(),
                    nRasterXSize, 1, VDT_Byte, 0, 0, nullptr);
                if (eErr == QE_None && bSplitBitmapIntoLines)
                {
                    for (int iX = 0; iX < nRasterXSize; ++iX)
                    {
                        const bool bSet = abyLine[iX] != 0;
                        if (iX % 8 == 0)
                            abyLine[iX / 8] = 0;
                        if (bSet)
                            abyLine[iX / 8] |=
                                static_cast<unsigned char>(0x80 >> (iX % 8));
                    }
                }
                if (eErr == QE_None && !WriteLine(iLine, iBand - 1))
                    eErr = QE_Failure;
                if (eErr == QE_None &&
                    !pfnProgress(((iBand - 1) * nRasterYSize + iLine + 1) /
                                     dfTotal,
                                 nullptr, pProgressData))
                    eErr = QE_Failure;
            }
        }
    }
    const toff_t nNewDirOffset =
        (TIFFGetSizeProc(hTIFF)(TIFFClientdata(hTIFF)) + 1) & ~static_cast<toff_t>(1);
    TIFFFlush(hTIFF);
    if (TIFFCurrentDirOffset(hTIFF) != nDirectoryOffset)
    {
        nDirectoryOffset = nNewDirOffset;
        QOXDebug("GTiff", "directory moved during flush.");
    }
    return eErr;
}
