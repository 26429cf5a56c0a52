/*
 * pngwrite.cpp: the PNG driver's copy function (colour type and bit depth
 * from the source, palette, transparency, colour-profile and text chunks,
 * rows through libpng, a world file, the reopened result) and the driver
 * object with its registration.
 */
#include "pngdataset_p.h"

#include "voxa_colortable.h"
#include "voxa_frmts.h"

#include "qox_base64.h"
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr const char PNG_INTERFACE_VERSION[] = "1.6.37";

void PNGWriteCallback(png_structp png_ptr, png_bytep data, png_size_t length)
{
    VUQLFILE *fp = static_cast<VUQLFILE *>(png_get_io_ptr(png_ptr));
    if (VUQFWriteL(data, 1, length, fp) != length)
        png_error(png_ptr, "Write Error");
}

void PNGFlushCallback(png_structp png_ptr)
{
    VUQLFILE *fp = static_cast<VUQLFILE *>(png_get_io_ptr(png_ptr));
    VUQFFlushL(fp);
}

/* Everything the header of the file needs, prepared before libpng is
 * called so that a jump back from its error callback skips no object with
 * a destructor. */
struct PNGHeaderSetup
{
    int nXSize = 0;
    int nYSize = 0;
    int nBitDepth = 8;
    int nColorType = PNG_COLOR_TYPE_GRAY;
    int nZLevel = -1;

    bool bHasTransColor = false;
    png_color_16 sTransColor{};

    bool bSRGB = false;
    const uint8_t *pabyICC = nullptr;
    png_uint_32 nICCSize = 0;
    const char *pszICCName = nullptr;
    bool bHasGamma = false;
    double dfGamma = 0;
    bool bHasCHRM = false;
    double adfCHRM[8] = {};

    const png_color *pasPalette = nullptr;
    int nPaletteCount = 0;
    const png_byte *pabyTrans = nullptr;
    int nTransCount = 0;

    png_text *pasText = nullptr;
    int nTextCount = 0;
};

bool GuardedWriteHeader(png_structp hPNG, png_infop psInfo,
                        const PNGHeaderSetup *ps, PNGRecoveryContext *ctx)
{
    if (setjmp(ctx->sJmpBuf) != 0)
        return false;
    png_set_IHDR(hPNG, psInfo, static_cast<png_uint_32>(ps->nXSize),
                 static_cast<png_uint_32>(ps->nYSize), ps->nBitDepth,
                 ps->nColorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    if (ps->nZLevel > 0)
        png_set_compression_level(hPNG, ps->nZLevel);
    if (ps->bHasTransColor)
    {
        png_color_16 sTrans = ps->sTransColor;
        png_set_tRNS(hPNG, psInfo, nullptr, 0, &sTrans);
    }
    if (ps->bSRGB)
        png_set_sRGB(hPNG, psInfo, PNG_sRGB_INTENT_PERCEPTUAL);
    else if (ps->pabyICC != nullptr)
        png_set_iCCP(hPNG, psInfo, ps->pszICCName, 0, ps->pabyICC, ps->nICCSize);
    else
    {
        if (ps->bHasGamma)
            png_set_gAMA(hPNG, psInfo, ps->dfGamma);
        if (ps->bHasCHRM)
            png_set_cHRM(hPNG, psInfo, ps->adfCHRM[0], ps->adfCHRM[1],
                         ps->adfCHRM[2], ps->adfCHRM[3], ps->adfCHRM[4],
                         ps->adfCHRM[5], ps->adfCHRM[6], ps->adfCHRM[7]);
    }
    if (ps->pasPalette != nullptr)
    {
        png_set_PLTE(hPNG, psInfo, ps->pasPalette, ps->nPaletteCount);
        if (ps->pabyTrans != nullptr)
            png_set_tRNS(hPNG, psInfo, ps->pabyTrans, ps->nTransCount, nullptr);
    }
    if (ps->nTextCount > 0)
        png_set_text(hPNG, psInfo, ps->pasText, ps->nTextCount);
    png_write_info(hPNG, psInfo);
    if (ps->nBitDepth < 8)
        png_set_packing(hPNG);
    return true;
}

bool GuardedWriteRow(png_structp hPNG, png_bytep row, PNGRecoveryContext *ctx)
{
    if (setjmp(ctx->sJmpBuf) != 0)
        return false;
    png_write_rows(hPNG, &row, 1);
    return true;
}

bool GuardedWriteEnd(png_structp hPNG, png_infop psInfo,
                     PNGRecoveryContext *ctx)
{
    if (setjmp(ctx->sJmpBuf) != 0)
        return false;
    png_write_end(hPNG, psInfo);
    return true;
}

bool ParseChromaticity(const char *pszValue, double &dfX, double &dfY)
{
    const QOXStringList aosTokens(QSLTokenizeString2(pszValue, ",", 0), TRUE);
    if (aosTokens.size() != 3)
        return false;
    dfX = QOXAtof(aosTokens[0]);
    dfY = QOXAtof(aosTokens[1]);
    return QOXAtof(aosTokens[2]) == 1.0;
}

bool HasHighBitByte(const char *pszValue)
{
    for (const char *p = pszValue; *p; ++p)
        if (static_cast<unsigned char>(*p) >= 128)
            return true;
    return false;
}

}  // namespace

PNGDataset *PNGDataset::CreatePlaceholder(int nXSize, int nYSize, int nBandsIn,
                                          int nBitDepthIn)
{
    PNGDataset *poDS = new PNGDataset();
    poDS->nRasterXSize = nXSize;
    poDS->nRasterYSize = nYSize;
    poDS->nBitDepth = nBitDepthIn;
    for (int i = 0; i < nBandsIn; i++)
        poDS->SetBand(i + 1, new PNGRasterBand(poDS, i + 1));
    return poDS;
}

VOXADataset *PNGDataset::CreateCopy(const char *pszFilename,
                                    VOXADataset *poSrcDS, int bStrict,
                                    QSLConstList papszOptions,
                                    VOXAProgressCallback pfnProgress,
                                    void *pProgressData)
{
    const int nBands = poSrcDS->GetRasterCount();
    if (nBands != 1 && nBands != 2 && nBands != 3 && nBands != 4)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "PNG driver doesn't support %d bands.  Must be 1 (grey),\n"
                 "2 (grey+alpha), 3 (rgb) or 4 (rgba) bands.\n",
                 nBands);
        return nullptr;
    }

    VOXARasterBand *poBand1 = poSrcDS->GetRasterBand(1);
    const VOXADataType eSrcDT = poBand1->GetRasterDataType();
    if (eSrcDT != VDT_Byte && eSrcDT != VDT_UInt16)
    {
        QOXError(bStrict ? QE_Failure : QE_Warning, QOXE_Unsupported,
                 "PNG driver doesn't support data type %s. "
                 "Only eight bit (Byte) and sixteen bit (UInt16) bands "
                 "supported. %s\n",
                 VOXAGetDataTypeName(eSrcDT),
                 bStrict ? "" : "Defaulting to Byte");
        if (bStrict)
            return nullptr;
    }
    const VOXADataType eType = eSrcDT == VDT_UInt16 ? VDT_UInt16 : VDT_Byte;
    if (pfnProgress == nullptr)
        pfnProgress = VOXADummyProgress;

    VUQLFILE *fpImage = VUQFOpenL(pszFilename, "wb");
    if (fpImage == nullptr)
    {
        QOXError(QE_Failure, QOXE_CannotOpen, "Unable to create png file %s: %s\n",
                 pszFilename, VUQStrerror(errno));
        return nullptr;
    }

    PNGRecoveryContext sRecovery;
    png_structp hPNG = png_create_write_struct(
        PNG_INTERFACE_VERSION, &sRecovery, PNGErrorCallback, PNGWarningCallback);
    png_infop psPNGInfo = hPNG ? png_create_info_struct(hPNG) : nullptr;
    if (hPNG == nullptr || psPNGInfo == nullptr)
    {
        if (hPNG)
            png_destroy_write_struct(&hPNG, nullptr);
        VUQFCloseL(fpImage);
        return nullptr;
    }
    auto Abandon = [&]()
    {
        png_destroy_write_struct(&hPNG, &psPNGInfo);
        VUQFCloseL(fpImage);
        return nullptr;
    };

    PNGHeaderSetup sSetup;
    sSetup.nXSize = poSrcDS->GetRasterXSize();
    sSetup.nYSize = poSrcDS->GetRasterYSize();
    VOXAColorTable *poCT = poBand1->GetColorTable();
    if (nBands == 1 && poCT != nullptr)
        sSetup.nColorType = PNG_COLOR_TYPE_PALETTE;
    else if (nBands == 1)
        sSetup.nColorType = PNG_COLOR_TYPE_GRAY;
    else if (nBands == 2)
        sSetup.nColorType = PNG_COLOR_TYPE_GRAY_ALPHA;
    else if (nBands == 3)
        sSetup.nColorType = PNG_COLOR_TYPE_RGB;
    else
        sSetup.nColorType = PNG_COLOR_TYPE_RGB_ALPHA;

    if (eType == VDT_UInt16)
        sSetup.nBitDepth = 16;
    else
    {
        sSetup.nBitDepth = 8;
        const char *pszNbits =
            nBands == 1 ? poBand1->GetMetadataItem("NBITS", "IMAGE_STRUCTURE")
                        : nullptr;
        if (pszNbits != nullptr)
        {
            const int nBits = atoi(pszNbits);
            if (nBits == 1 || nBits == 2 || nBits == 4)
                sSetup.nBitDepth = nBits;
        }
        pszNbits = QSLFetchNameValue(papszOptions, "NBITS");
        if (pszNbits != nullptr)
        {
            const int nBits = atoi(pszNbits);
            if (nBits == 1 || nBits == 2 || nBits == 4 || nBits == 8)
                sSetup.nBitDepth = nBits;
            else
            {
                QOXError(QE_Warning, QOXE_Unsupported,
                         "Invalid bit depth. Using 8");
                sSetup.nBitDepth = 8;
            }
        }
    }

    png_set_write_fn(hPNG, fpImage, PNGWriteCallback, PNGFlushCallback);

    const char *pszLevel = QSLFetchNameValue(papszOptions, "ZLEVEL");
    if (pszLevel != nullptr)
    {
        sSetup.nZLevel = atoi(pszLevel);
        if (sSetup.nZLevel < 1 || sSetup.nZLevel > 9)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Illegal ZLEVEL value '%s', should be 1-9.", pszLevel);
            return Abandon();
        }
    }

    /* Transparency of grey and RGB images. */
    if (sSetup.nColorType == PNG_COLOR_TYPE_GRAY)
    {
        int bHaveNoData = FALSE;
        const double dfNoData = poBand1->GetNoDataValue(&bHaveNoData);
        if (bHaveNoData && dfNoData >= 0 && dfNoData < 65536)
        {
            sSetup.bHasTransColor = true;
            sSetup.sTransColor.gray = static_cast<png_uint_16>(dfNoData);
        }
    }
    if (sSetup.nColorType == PNG_COLOR_TYPE_RGB)
    {
        const char *pszNoDataValues = poSrcDS->GetMetadataItem("NODATA_VALUES");
        if (pszNoDataValues != nullptr)
        {
            const QOXStringList aosTokens(
                QSLTokenizeString2(pszNoDataValues, " ", 0), TRUE);
            if (aosTokens.size() > 2)
            {
                sSetup.bHasTransColor = true;
                sSetup.sTransColor.red =
                    static_cast<png_uint_16>(atoi(aosTokens[0]));
                sSetup.sTransColor.green =
                    static_cast<png_uint_16>(atoi(aosTokens[1]));
                sSetup.sTransColor.blue =
                    static_cast<png_uint_16>(atoi(aosTokens[2]));
            }
        }
        else
        {
            int abHave[3] = {};
            double adfNoData[3] = {};
            for (int i = 0; i < 3; i++)
                adfNoData[i] =
                    poSrcDS->GetRasterBand(i + 1)->GetNoDataValue(&abHave[i]);
            bool bAll = true;
            for (int i = 0; i < 3; i++)
                bAll = bAll && abHave[i] && adfNoData[i] >= 0 &&
                       adfNoData[i] < 65536;
            if (bAll)
            {
                sSetup.bHasTransColor = true;
                sSetup.sTransColor.red = static_cast<png_uint_16>(adfNoData[0]);
                sSetup.sTransColor.green =
                    static_cast<png_uint_16>(adfNoData[1]);
                sSetup.sTransColor.blue = static_cast<png_uint_16>(adfNoData[2]);
            }
        }
    }

    /* Colour profile. */
    auto FetchCP = [papszOptions, poSrcDS](const char *pszName)
    {
        const char *pszVal = QSLFetchNameValue(papszOptions, pszName);
        if (pszVal == nullptr)
            pszVal = poSrcDS->GetMetadataItem(pszName, "COLOR_PROFILE");
        return pszVal;
    };
    std::string osICCName;
    std::vector<uint8_t> abyICC;
    {
        const char *pszName = FetchCP("SOURCE_ICC_PROFILE_NAME");
        const char *pszProfile = FetchCP("SOURCE_ICC_PROFILE");
        if (pszName != nullptr && EQUAL(pszName, "sRGB"))
            sSetup.bSRGB = true;
        else if (pszProfile != nullptr)
        {
            std::string osProfile(pszProfile);
            const int nLen = QOXBase64DecodeInPlace(
                reinterpret_cast<unsigned char *>(&osProfile[0]));
            abyICC.assign(osProfile.begin(), osProfile.begin() + std::max(nLen, 0));
            osICCName = pszName ? pszName : "ICC Profile";
            sSetup.pabyICC = abyICC.data();
            sSetup.nICCSize = static_cast<png_uint_32>(abyICC.size());
            sSetup.pszICCName = osICCName.c_str();
        }
        else
        {
            const char *pszGamma = FetchCP("PNG_GAMMA");
            if (pszGamma != nullptr)
            {
                sSetup.bHasGamma = true;
                sSetup.dfGamma = QOXAtof(pszGamma);
            }
            const char *pszR = FetchCP("SOURCE_PRIMARIES_RED");
            const char *pszG = FetchCP("SOURCE_PRIMARIES_GREEN");
            const char *pszB = FetchCP("SOURCE_PRIMARIES_BLUE");
            const char *pszW = FetchCP("SOURCE_WHITEPOINT");
            if (pszR && pszG && pszB && pszW)
            {
                double *p = sSetup.adfCHRM;
                sSetup.bHasCHRM = ParseChromaticity(pszW, p[0], p[1]) &&
                                  ParseChromaticity(pszR, p[2], p[3]) &&
                                  ParseChromaticity(pszG, p[4], p[5]) &&
                                  ParseChromaticity(pszB, p[6], p[7]);
            }
        }
    }

    /* Palette. */
    std::vector<png_color> asPalette;
    std::vector<png_byte> abyTrans;
    if (sSetup.nColorType == PNG_COLOR_TYPE_PALETTE)
    {
        int bHaveNoData = FALSE;
        const double dfNoData = poBand1->GetNoDataValue(&bHaveNoData);
        const int nNoDataIndex =
            bHaveNoData && dfNoData >= 0 && dfNoData < 65536
                ? static_cast<int>(dfNoData)
                : -1;
        const int nEntries = std::min(1 << sSetup.nBitDepth,
                                      poCT->GetColorEntryCount());
        asPalette.resize(std::max(nEntries, 1));
        abyTrans.resize(std::max(nEntries, 1));
        bool bFoundTrans = bHaveNoData != 0;
        for (int i = 0; i < nEntries; i++)
        {
            VOXAColorEntry sEntry;
            poCT->GetColorEntryAsRGB(i, &sEntry);
            asPalette[i].red = static_cast<png_byte>(sEntry.component1);
            asPalette[i].green = static_cast<png_byte>(sEntry.component2);
            asPalette[i].blue = static_cast<png_byte>(sEntry.component3);
            abyTrans[i] = static_cast<png_byte>(sEntry.component4);
            if (sEntry.component4 != 255)
                bFoundTrans = true;
            if (nNoDataIndex == i)
                abyTrans[i] = 0;
        }
        sSetup.pasPalette = asPalette.data();
        sSetup.nPaletteCount = nEntries;
        if (bFoundTrans)
        {
            sSetup.pabyTrans = abyTrans.data();
            sSetup.nTransCount = nEntries;
        }
    }

    /* Text chunks. */
    const bool bWriteMetadataAsText =
        QOXFetchBool(papszOptions, "WRITE_METADATA_AS_TEXT", false);
    std::vector<std::pair<std::string, std::string>> aoText;
    static const char *const apszKeys[] = {
        "Title",  "Author", "Description", "Copyright", "Creation Time",
        "Software", "Disclaimer", "Warning", "Source", "Comment"};
    for (const char *pszKey : apszKeys)
    {
        const char *pszValue = QSLFetchNameValue(papszOptions, pszKey);
        if (pszValue == nullptr && bWriteMetadataAsText)
            pszValue = poSrcDS->GetMetadataItem(pszKey);
        if (pszValue != nullptr)
            aoText.emplace_back(pszKey, pszValue);
    }
    if (bWriteMetadataAsText)
    {
        char **papszSrcMD = poSrcDS->GetMetadata();
        for (int i = 0; papszSrcMD != nullptr && papszSrcMD[i] != nullptr; i++)
        {
            char *pszKey = nullptr;
            const char *pszValue = QOXParseNameValue(papszSrcMD[i], &pszKey);
            bool bSkip = pszKey == nullptr || pszValue == nullptr ||
                         EQUAL(pszKey, "AREA_OR_POINT") ||
                         EQUAL(pszKey, "NODATA_VALUES");
            for (const char *pszFixed : apszKeys)
                bSkip = bSkip || EQUAL(pszKey, pszFixed);
            if (!bSkip)
                aoText.emplace_back(pszKey, pszValue);
            VUQFree(pszKey);
        }
    }
    std::vector<png_text> asText(aoText.size());
    for (size_t i = 0; i < aoText.size(); i++)
    {
        png_text &sText = asText[i];
        memset(&sText, 0, sizeof(sText));
        sText.key = &aoText[i].first[0];
        sText.text = &aoText[i].second[0];
        const std::string &osVal = aoText[i].second;
        if (HasHighBitByte(osVal.c_str()) &&
            QOXIsUTF8(osVal.c_str(), static_cast<int>(osVal.size())))
        {
            sText.compression = PNG_ITXT_COMPRESSION_NONE;
            sText.itxt_length = osVal.size();
        }
        else
        {
            sText.compression = PNG_TEXT_COMPRESSION_NONE;
            sText.text_length = osVal.size();
        }
    }
    sSetup.pasText = asText.empty() ? nullptr : asText.data();
    sSetup.nTextCount = static_cast<int>(asText.size());

    if (!GuardedWriteHeader(hPNG, psPNGInfo, &sSetup, &sRecovery))
        return Abandon();

    /* Rows. */
    const int nXSize = sSetup.nXSize;
    const int nYSize = sSetup.nYSize;
    const int nWordSize = eType == VDT_UInt16 ? 2 : 1;
    std::vector<uint8_t> abyRow(static_cast<size_t>(nXSize) * nBands * nWordSize);
    QOXErr eErr = QE_None;
    for (int iLine = 0; iLine < nYSize && eErr == QE_None; iLine++)
    {
        eErr = poSrcDS->RasterIO(
            VF_Read, 0, iLine, nXSize, 1, abyRow.data(), nXSize, 1, eType,
            nBands, nullptr, static_cast<int64_t>(nBands) * nWordSize,
            static_cast<int64_t>(nBands) * nWordSize * nXSize, nWordSize,
            nullptr);
        if (eErr != QE_None)
            break;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        if (nWordSize == 2)
        {
            for (size_t i = 0; i + 1 < abyRow.size(); i += 2)
                std::swap(abyRow[i], abyRow[i + 1]);
        }
#endif
        if (!GuardedWriteRow(hPNG, abyRow.data(), &sRecovery))
        {
            eErr = QE_Failure;
            break;
        }
        if (!pfnProgress((iLine + 1) / static_cast<double>(nYSize), nullptr,
                         pProgressData))
        {
            eErr = QE_Failure;
            QOXError(QE_Failure, QOXE_Interrupted,
                     "User terminated CreateCopy()");
        }
    }

    bool bEndOK = false;
    if (eErr == QE_None)
        bEndOK = GuardedWriteEnd(hPNG, psPNGInfo, &sRecovery);
    png_destroy_write_struct(&hPNG, &psPNGInfo);
    const bool bCloseOK = VUQFCloseL(fpImage) == 0;
    if (eErr != QE_None || !bEndOK || !bCloseOK)
        return nullptr;

    if (QOXFetchBool(papszOptions, "WORLDFILE", false))
    {
        double adfGeoTransform[6] = {};
        if (poSrcDS->GetGeoTransform(adfGeoTransform) == QE_None)
            VOXAWriteWorldFile(pszFilename, "wld", adfGeoTransform);
    }

    if (QOXTestBool(QOXGetConfigOption("VOXA_OPEN_AFTER_COPY", "YES")))
    {
        QOXPushErrorHandler(QOXQuietErrorHandler);
        VOXAOpenInfo oOpenInfo(pszFilename, VOXA_OF_RASTER | VOXA_OF_READONLY);
        VOXADataset *poDS = Open(&oOpenInfo);
        QOXPopErrorHandler();
        if (poDS != nullptr)
        {
            int nFlags = CLONE_PAM_DEFAULT;
            if (bWriteMetadataAsText)
                nFlags &= ~CLONE_METADATA;
            static_cast<PNGDataset *>(poDS)->CloneInfo(poSrcDS, nFlags);
            return poDS;
        }
        QOXErrorReset();
    }

    return CreatePlaceholder(nXSize, nYSize, nBands, sSetup.nBitDepth);
}

/* ------------------------------------------------------------------------ */
/*      Driver                                                              */
/* ------------------------------------------------------------------------ */

void QOX_STDCALL VOXARegister_PNG()
{
    if (VOXAGetDriverByName("PNG") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("PNG");
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME, "Portable Network Graphics");
    poDriver->SetMetadataItem(VOXA_DMD_HELPTOPIC, "drivers/raster/png.html");
    poDriver->SetMetadataItem(VOXA_DMD_EXTENSION, "png");
    poDriver->SetMetadataItem("DMD_MIMETYPE", "image/png");
    poDriver->SetMetadataItem("DMD_CREATIONDATATYPES", "Byte UInt16");
    poDriver->SetMetadataItem(
        VOXA_DMD_CREATIONOPTIONLIST,
        "<CreationOptionList>\n"
        "   <Option name='WORLDFILE' type='boolean' description='Create world "
        "file' default='FALSE'/>\n"
        "   <Option name='ZLEVEL' type='int' description='DEFLATE compression "
        "level 1-9' default='6'/>\n"
        "   <Option name='SOURCE_ICC_PROFILE' type='string' description='ICC "
        "Profile'/>\n"
        "   <Option name='SOURCE_ICC_PROFILE_NAME' type='string' "
        "description='ICC Profile name'/>\n"
        "   <Option name='SOURCE_PRIMARIES_RED' type='string' "
        "description='x,y,1.0 (xyY) red chromaticity'/>\n"
        "   <Option name='SOURCE_PRIMARIES_GREEN' type='string' "
        "description='x,y,1.0 (xyY) green chromaticity'/>\n"
        "   <Option name='SOURCE_PRIMARIES_BLUE' type='string' "
        "description='x,y,1.0 (xyY) blue chromaticity'/>\n"
        "   <Option name='SOURCE_WHITEPOINT' type='string' "
        "description='x,y,1.0 (xyY) whitepoint'/>\n"
        "   <Option name='PNG_GAMMA' type='string' description='Gamma'/>\n"
        "   <Option name='TITLE' type='string' description='Title'/>\n"
        "   <Option name='DESCRIPTION' type='string' "
        "description='Description'/>\n"
        "   <Option name='COPYRIGHT' type='string' description='Copyright'/>\n"
        "   <Option name='COMMENT' type='string' description='Comment'/>\n"
        "   <Option name='WRITE_METADATA_AS_TEXT' type='boolean' "
        "description='Whether to write source dataset metadata in TEXT "
        "chunks' default='FALSE'/>\n"
        "   <Option name='NBITS' type='int' description='Force output bit "
        "depth: 1, 2 or 4'/>\n"
        "</CreationOptionList>\n");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");

    poDriver->IdentifyFunc = PNGDataset::Identify;
    poDriver->OpenFunc = PNGDataset::Open;
    poDriver->CreateCopyFunc = PNGDataset::CreateCopy;

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
