/*
 * voxa_translate_bands.cpp: the band stage of the translate utility's
 * virtual road: output bands, their simple or complex sources, rescaling,
 * palette expansion, nodata, colour interpretation, band information and
 * masks. Only sources are configured here; pixels move later, in the
 * output driver's copy.
 */
#include "voxa_translate_lib_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "voxa_colortable.h"
#include "voxa_priv.h"
#include "voxa_rat.h"
#include "vrt/vrtdataset.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace
{

/* ------------------------------------------------------------------------ */
/*      Band stage                                                          */
/* ------------------------------------------------------------------------ */

// Parses an optionally signed decimal integer; false when no digit or out
// of range.
bool TranslateParseInt64(const char *psz, bool bSigned, int64_t *pnSigned,
                         uint64_t *pnUnsigned)
{
    while (*psz == ' ' || *psz == '\t')
        psz++;
    bool bNeg = false;
    if (bSigned && (*psz == '-' || *psz == '+'))
    {
        bNeg = *psz == '-';
        psz++;
    }
    if (!(*psz >= '0' && *psz <= '9'))
        return false;
    uint64_t nVal = 0;
    while (*psz >= '0' && *psz <= '9')
    {
        const unsigned nDigit = static_cast<unsigned>(*psz - '0');
        if (nVal > (std::numeric_limits<uint64_t>::max() - nDigit) / 10)
            return false;
        nVal = nVal * 10 + nDigit;
        psz++;
    }
    if (bSigned)
    {
        if (bNeg)
        {
            if (nVal > static_cast<uint64_t>(
                           std::numeric_limits<int64_t>::max()) +
                           1)
                return false;
            *pnSigned = nVal == static_cast<uint64_t>(
                                    std::numeric_limits<int64_t>::max()) +
                                    1
                            ? std::numeric_limits<int64_t>::min()
                            : -static_cast<int64_t>(nVal);
        }
        else
        {
            if (nVal > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
                return false;
            *pnSigned = static_cast<int64_t>(nVal);
        }
    }
    else
        *pnUnsigned = nVal;
    return true;
}

bool TranslateIntegerRange(VOXADataType eDT, int64_t *pnMin, uint64_t *pnMax)
{
    switch (eDT)
    {
        case VDT_Byte:
            *pnMin = 0;
            *pnMax = 255;
            return true;
        case VDT_UInt16:
            *pnMin = 0;
            *pnMax = 65535;
            return true;
        case VDT_Int16:
            *pnMin = -32768;
            *pnMax = 32767;
            return true;
        case VDT_UInt32:
            *pnMin = 0;
            *pnMax = 4294967295U;
            return true;
        case VDT_Int32:
            *pnMin = std::numeric_limits<int32_t>::min();
            *pnMax = std::numeric_limits<int32_t>::max();
            return true;
        case VDT_UInt64:
            *pnMin = 0;
            *pnMax = std::numeric_limits<uint64_t>::max();
            return true;
        case VDT_Int64:
            *pnMin = std::numeric_limits<int64_t>::min();
            *pnMax = std::numeric_limits<int64_t>::max();
            return true;
        default:
            return false;
    }
}

bool TranslateIsPlainInteger(VOXADataType eDT)
{
    return VOXADataTypeIsInteger(eDT) && !VOXADataTypeIsComplex(eDT);
}

// Clamps or rounds a nodata value to what the new band can hold, with the
// warning that says which.
double TranslateAdjustNoData(double dfValue, VOXARasterBand *poBand,
                             const QOXStringList &aosCreateOptions)
{
    bool bClamped = false;
    bool bRounded = false;
    const char *pszPixelType = aosCreateOptions.FetchNameValue("PIXELTYPE");
    if (pszPixelType == nullptr)
        pszPixelType = poBand->GetMetadataItem("PIXELTYPE", "IMAGE_STRUCTURE");
    double dfRet = dfValue;
    if (pszPixelType != nullptr && EQUAL(pszPixelType, "SIGNEDBYTE"))
    {
        if (dfValue < -128)
        {
            dfRet = -128;
            bClamped = true;
        }
        else if (dfValue > 127)
        {
            dfRet = 127;
            bClamped = true;
        }
        else
        {
            dfRet = floor(dfValue + 0.5);
            bRounded = dfRet != dfValue;
        }
    }
    else
    {
        int nClamped = FALSE;
        int nRounded = FALSE;
        dfRet = VOXAAdjustValueToDataType(poBand->GetRasterDataType(),
                                          dfValue, &nClamped, &nRounded);
        bClamped = nClamped != 0;
        bRounded = nRounded != 0;
    }
    if (bClamped)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "for band %d, nodata value has been clamped to %.0f, the "
                 "original value being out of range.",
                 poBand->GetBand(), dfRet);
    }
    else if (bRounded)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "for band %d, nodata value has been rounded to %.0f, %s "
                 "being an integer datatype.",
                 poBand->GetBand(), dfRet,
                 VOXAGetDataTypeName(poBand->GetRasterDataType()));
    }
    return dfRet;
}

void TranslateCopyBandInfo(VOXARasterBand *poSrcBand, VOXARasterBand *poDstBand,
                           bool bCanCopyStatsMetadata, bool bCopyScale,
                           bool bCopyNoData, bool bCopyRAT,
                           const QOXStringList &aosCreateOptions)
{
    if (bCanCopyStatsMetadata)
    {
        poDstBand->SetMetadata(poSrcBand->GetMetadata());
        if (bCopyRAT)
            poDstBand->SetDefaultRAT(poSrcBand->GetDefaultRAT());
    }
    else
    {
        char **papszMetadata = poSrcBand->GetMetadata();
        QOXStringList aosNew;
        for (char **papszIter = papszMetadata; papszIter && *papszIter;
             ++papszIter)
        {
            if (strncmp(*papszIter, "STATISTICS_", strlen("STATISTICS_")) != 0)
                aosNew.AddString(*papszIter);
        }
        poDstBand->SetMetadata(aosNew.List());
        if (bCopyRAT)
        {
            const VOXARasterAttributeTable *poRAT = poSrcBand->GetDefaultRAT();
            if (poRAT != nullptr)
            {
                std::unique_ptr<VOXARasterAttributeTable> poNewRAT(
                    poRAT->Clone());
                if (poNewRAT)
                {
                    poNewRAT->RemoveStatistics();
                    if (poNewRAT->GetColumnCount() > 0)
                        poDstBand->SetDefaultRAT(poNewRAT.get());
                }
            }
        }
    }

    poDstBand->SetColorTable(poSrcBand->GetColorTable());
    poDstBand->SetColorInterpretation(poSrcBand->GetColorInterpretation());
    if (strlen(poSrcBand->GetDescription()) > 0)
        poDstBand->SetDescription(poSrcBand->GetDescription());

    if (bCopyNoData)
    {
        if (poSrcBand->GetRasterDataType() == VDT_Int64 ||
            poSrcBand->GetRasterDataType() == VDT_UInt64 ||
            poDstBand->GetRasterDataType() == VDT_Int64 ||
            poDstBand->GetRasterDataType() == VDT_UInt64)
        {
            VOXACopyNoDataValue(poDstBand, poSrcBand);
        }
        else
        {
            int bSuccess = FALSE;
            const double dfNoData = poSrcBand->GetNoDataValue(&bSuccess);
            if (bSuccess)
                poDstBand->SetNoDataValue(
                    TranslateAdjustNoData(dfNoData, poDstBand, aosCreateOptions));
        }
    }

    if (bCopyScale)
    {
        poDstBand->SetOffset(poSrcBand->GetOffset());
        poDstBand->SetScale(poSrcBand->GetScale());
    }

    poDstBand->SetCategoryNames(poSrcBand->GetCategoryNames());

    if (bCanCopyStatsMetadata && bCopyScale &&
        !EQUAL(poSrcBand->GetUnitType(), ""))
        poDstBand->SetUnitType(poSrcBand->GetUnitType());
}

void TranslateSetAssignedNoData(VOXARasterBand *poBand,
                                const VOXATranslateOptions *psOptions)
{
    const char *pszNoData = psOptions->osNoData.c_str();
    const VOXADataType eType = poBand->GetRasterDataType();
    if (eType == VDT_Int64)
    {
        if (strchr(pszNoData, '.') != nullptr ||
            QOXGetValueType(pszNoData) == QOX_VT_STRING)
        {
            const double dfNoData = QOXAtof(pszNoData);
            if (dfNoData >= static_cast<double>(
                                std::numeric_limits<int64_t>::min()) &&
                dfNoData < 9223372036854775808.0 &&
                dfNoData == static_cast<double>(static_cast<int64_t>(dfNoData)))
            {
                poBand->SetNoDataValueAsInt64(static_cast<int64_t>(dfNoData));
                return;
            }
        }
        else
        {
            errno = 0;
            const long long nVal = std::strtoll(pszNoData, nullptr, 10);
            if (errno == 0)
            {
                poBand->SetNoDataValueAsInt64(static_cast<int64_t>(nVal));
                return;
            }
        }
        QOXError(QE_Warning, QOXE_Generic,
                 "Cannot set nodata value %s on a Int64 band", pszNoData);
    }
    else if (eType == VDT_UInt64)
    {
        if (strchr(pszNoData, '.') == nullptr &&
            QOXGetValueType(pszNoData) != QOX_VT_STRING)
        {
            errno = 0;
            const unsigned long long nVal =
                std::strtoull(pszNoData, nullptr, 10);
            if (errno == 0)
            {
                poBand->SetNoDataValueAsUInt64(static_cast<uint64_t>(nVal));
                return;
            }
        }
        else
        {
            const double dfNoData = QOXAtof(pszNoData);
            if (dfNoData >= 0 && dfNoData < 18446744073709551616.0 &&
                dfNoData ==
                    static_cast<double>(static_cast<uint64_t>(dfNoData)))
            {
                poBand->SetNoDataValueAsUInt64(static_cast<uint64_t>(dfNoData));
                return;
            }
        }
        QOXError(QE_Warning, QOXE_Generic,
                 "Cannot set nodata value %s on a UInt64 band", pszNoData);
    }
    else
    {
        const double dfVal = TranslateAdjustNoData(
            QOXAtof(pszNoData), poBand, psOptions->aosCreateOptions);
        poBand->SetNoDataValue(dfVal);
    }
}

}  // namespace

// The bands, their sources and masks of the virtual dataset. On failure the
// error has been reported; the caller destroys the dataset.
bool TranslateSetupBands(VOXADataset *poSrcDS, VRTDataset *poVDS,
                         const VOXATranslateOptions *psOptions,
                         const double *adfSrcWin, const double *adfDstWin,
                         bool bSpatialArrangementPreserved, int *pbUsageError)
{
    const std::vector<int> &anBandList = psOptions->anBandList;
    const int nBandListCount = static_cast<int>(anBandList.size());
    int nOutBands = nBandListCount;
    const int nRGBExpand = psOptions->nRGBExpand;

    const auto GetReadBand = [poSrcDS](int nEntry) -> VOXARasterBand *
    {
        VOXARasterBand *poBand = poSrcDS->GetRasterBand(std::abs(nEntry));
        if (poBand != nullptr && nEntry < 0)
            poBand = poBand->GetMaskBand();
        return poBand;
    };

    if (nRGBExpand != 0)
    {
        VOXARasterBand *poSrcBand = GetReadBand(anBandList[0]);
        VOXAColorTable *poCT =
            poSrcBand != nullptr ? poSrcBand->GetColorTable() : nullptr;
        if (poCT == nullptr)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Error : band %d has no color table",
                     std::abs(anBandList[0]));
            return false;
        }
        if (nRGBExpand == 1)
        {
            const int nEntryCount = poCT->GetColorEntryCount();
            for (int i = 0; i < nEntryCount; i++)
            {
                const VOXAColorEntry *psEntry = poCT->GetColorEntry(i);
                if (psEntry->component1 != psEntry->component2 ||
                    psEntry->component1 != psEntry->component3)
                {
                    QOXError(QE_Warning, QOXE_Generic,
                             "Warning : color table contains non gray levels "
                             "colors");
                    break;
                }
            }
        }
        if (nBandListCount == 1 || (nBandListCount == 2 && nRGBExpand >= 3))
            nOutBands = nRGBExpand;
        else
        {
            QOXError(QE_Failure, QOXE_BadArgument,
                     "Error : invalid use of -expand option.");
            return false;
        }
    }

    const bool bHasScale = !psOptions->asScaleParams.empty();
    const bool bHasExponent = !psOptions->adfExponent.empty();
    bool bFilterOutStatsMetadata = bHasScale || psOptions->bUnscale ||
                                   !bSpatialArrangementPreserved ||
                                   nRGBExpand != 0;

    if (static_cast<int>(psOptions->anColorInterp.size()) > nOutBands)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "More bands defined in -colorinterp than output bands");
    }

    const QOXStringList &aosCreateOptions = psOptions->aosCreateOptions;

    for (int i = 0; i < nOutBands; i++)
    {
        int nEntry = 0;
        int nComponent = 0;
        if (nRGBExpand != 0)
        {
            if (nBandListCount == 2 && nRGBExpand == 4 && i == 3)
                nEntry = anBandList[1];
            else
            {
                nEntry = anBandList[0];
                nComponent = i + 1;
            }
        }
        else
            nEntry = anBandList[i];

        VOXARasterBand *poSrcBand = poSrcDS->GetRasterBand(std::abs(nEntry));
        VOXARasterBand *poRealSrcBand =
            nEntry < 0 ? poSrcBand->GetMaskBand() : poSrcBand;

        // Data type and whether stored statistics still describe the output.
        VOXADataType eBandType = poRealSrcBand->GetRasterDataType();
        if (psOptions->eOutputType != VDT_Unknown)
        {
            const VOXADataType eSrcType = eBandType;
            eBandType = psOptions->eOutputType;
            if (!bFilterOutStatsMetadata && eBandType != eSrcType)
            {
                const char *pszMin =
                    poRealSrcBand->GetMetadataItem("STATISTICS_MINIMUM");
                const char *pszMax =
                    poRealSrcBand->GetMetadataItem("STATISTICS_MAXIMUM");
                if (pszMin != nullptr && pszMax != nullptr)
                {
                    if (TranslateIsPlainInteger(eSrcType) &&
                        TranslateIsPlainInteger(eBandType))
                    {
                        int64_t nMin = 0;
                        uint64_t nMax = 0;
                        int64_t nLo = 0;
                        uint64_t nHi = 0;
                        if (TranslateParseInt64(pszMin, true, &nMin, nullptr) &&
                            TranslateParseInt64(pszMax, false, nullptr,
                                                &nMax) &&
                            TranslateIntegerRange(eBandType, &nLo, &nHi))
                        {
                            if (nMin < nLo || nMax > nHi)
                                bFilterOutStatsMetadata = true;
                        }
                    }
                    else if (TranslateIsPlainInteger(eSrcType) ||
                             eSrcType == VDT_Float32)
                    {
                        if (eBandType != VDT_Float64)
                            bFilterOutStatsMetadata = true;
                    }
                    else
                        bFilterOutStatsMetadata = true;
                }
            }
        }

        QOXStringList aosBandOptions;
        if (bSpatialArrangementPreserved)
        {
            int nSrcBlockXSize = 0;
            int nSrcBlockYSize = 0;
            poRealSrcBand->GetBlockSize(&nSrcBlockXSize, &nSrcBlockYSize);
            aosBandOptions.SetNameValue("BLOCKXSIZE",
                                        QOXSPrintf("%d", nSrcBlockXSize));
            aosBandOptions.SetNameValue("BLOCKYSIZE",
                                        QOXSPrintf("%d", nSrcBlockYSize));
        }
        poVDS->AddBand(eBandType, aosBandOptions.List());
        VRTSourcedRasterBand *poVRTBand =
            static_cast<VRTSourcedRasterBand *>(poVDS->GetRasterBand(i + 1));

        if (nEntry < 0)
        {
            poVRTBand->AddMaskBandSource(poSrcBand, adfSrcWin[0], adfSrcWin[1],
                                         adfSrcWin[2], adfSrcWin[3],
                                         adfDstWin[0], adfDstWin[1],
                                         adfDstWin[2], adfDstWin[3]);
            continue;
        }

        // Image structure items that still hold for the output pixels.
        if (nRGBExpand == 0 && !bHasScale && !psOptions->bUnscale &&
            psOptions->eOutputType == VDT_Unknown &&
            psOptions->osResampling.empty())
        {
            for (const char *pszItem : {"NBITS", "PIXELTYPE"})
            {
                const char *pszValue =
                    poSrcBand->GetMetadataItem(pszItem, "IMAGE_STRUCTURE");
                if (pszValue != nullptr)
                    poVRTBand->SetMetadataItem(pszItem, pszValue,
                                               "IMAGE_STRUCTURE");
            }
        }
        if (const char *pszCompression =
                poSrcBand->GetMetadataItem("COMPRESSION", "IMAGE_STRUCTURE"))
            poVRTBand->SetMetadataItem("COMPRESSION", pszCompression,
                                       "IMAGE_STRUCTURE");

        // Scale entry and exponent of this band.
        const int nScaleCount = static_cast<int>(psOptions->asScaleParams.size());
        const TranslateScaleParams *psScale = nullptr;
        if (i < nScaleCount && psOptions->asScaleParams[i].bScale)
            psScale = &psOptions->asScaleParams[i];
        else if (nScaleCount == 1 && !psOptions->bHasUsedExplicitScaleBand)
            psScale = &psOptions->asScaleParams[0];

        const int nExpCount = static_cast<int>(psOptions->adfExponent.size());
        bool bExponentScaling = false;
        double dfExponent = 0.0;
        if (i < nExpCount && psOptions->adfExponent[i] != 0.0)
        {
            bExponentScaling = true;
            dfExponent = psOptions->adfExponent[i];
        }
        else if (nExpCount == 1 && !psOptions->bHasUsedExplicitExponentBand)
        {
            bExponentScaling = true;
            dfExponent = psOptions->adfExponent[0];
        }

        if (bExponentScaling && psScale == nullptr)
        {
            QOXError(QE_Failure, QOXE_BadArgument,
                     "For band %d, -scale should be specified when -exponent "
                     "is specified.",
                     i + 1);
            if (pbUsageError)
                *pbUsageError = TRUE;
            return false;
        }

        double dfScaleSrcMin = 0;
        double dfScaleSrcMax = 0;
        double dfScaleDstMin = 0;
        double dfScaleDstMax = 0;
        double dfScale = 1.0;
        double dfOffset = 0.0;
        if (psScale != nullptr)
        {
            dfScaleSrcMin = psScale->dfScaleSrcMin;
            dfScaleSrcMax = psScale->dfScaleSrcMax;
            dfScaleDstMin = psScale->dfScaleDstMin;
            dfScaleDstMax = psScale->dfScaleDstMax;
            if (!psScale->bHaveScaleSrc)
            {
                double adfCMinMax[2] = {0, 0};
                VOXAComputeRasterMinMax(VOXARasterBand::ToHandle(poSrcBand),
                                        TRUE, adfCMinMax);
                dfScaleSrcMin = adfCMinMax[0];
                dfScaleSrcMax = adfCMinMax[1];
            }
            if (dfScaleSrcMax == dfScaleSrcMin)
            {
                // Degenerate source range: widen it so that the scaling is
                // defined.
                dfScaleSrcMax += 0.1;
                if (dfScaleSrcMax == dfScaleSrcMin)
                {
                    QOXError(QE_Failure, QOXE_Generic,
                             "-scale cannot be applied due to source "
                             "minimum and maximum being equal");
                    return false;
                }
            }
            if (!bExponentScaling)
            {
                dfScale = (dfScaleDstMax - dfScaleDstMin) /
                          (dfScaleSrcMax - dfScaleSrcMin);
                dfOffset = -1 * dfScaleSrcMin * dfScale + dfScaleDstMin;
            }
        }
        if (psOptions->bUnscale)
        {
            dfScale = poSrcBand->GetScale();
            dfOffset = poSrcBand->GetOffset();
        }

        VRTSimpleSource *poSimpleSource = nullptr;
        if (psScale != nullptr || psOptions->bUnscale ||
            (nRGBExpand != 0 && i < nRGBExpand))
        {
            VRTComplexSource *poSource = new VRTComplexSource();
            if (dfOffset != 0.0 || dfScale != 1.0)
                poSource->SetLinearScaling(dfOffset, dfScale);
            else if (bExponentScaling)
                poSource->SetPowerScaling(dfExponent, dfScaleSrcMin,
                                          dfScaleSrcMax, dfScaleDstMin,
                                          dfScaleDstMax);
            poSource->SetColorTableComponent(nComponent);
            int bSuccess = FALSE;
            const double dfNoData = poSrcBand->GetNoDataValue(&bSuccess);
            if (bSuccess)
                poSource->SetNoDataValue(dfNoData);
            poSimpleSource = poSource;
        }
        else
        {
            poSimpleSource = new VRTSimpleSource();
        }
        poSimpleSource->SetResampling(psOptions->osResampling.empty()
                                          ? nullptr
                                          : psOptions->osResampling.c_str());
        poVRTBand->ConfigureSource(poSimpleSource, poSrcBand, FALSE,
                                   adfSrcWin[0], adfSrcWin[1], adfSrcWin[2],
                                   adfSrcWin[3], adfDstWin[0], adfDstWin[1],
                                   adfDstWin[2], adfDstWin[3]);
        poVRTBand->AddSource(poSimpleSource);

        // Colour interpretation and band information.
        if (nRGBExpand == 1)
            poVRTBand->SetColorInterpretation(VCI_GrayIndex);
        else if (nRGBExpand != 0 && i < nRGBExpand)
            poVRTBand->SetColorInterpretation(
                static_cast<VOXAColorInterp>(VCI_RedBand + i));
        else
        {
            TranslateCopyBandInfo(
                poSrcBand, poVRTBand,
                !psOptions->bStats && !bFilterOutStatsMetadata,
                !psOptions->bUnscale && !psOptions->bSetScale &&
                    !psOptions->bSetOffset,
                !psOptions->bSetNoData && !psOptions->bUnsetNoData,
                !psOptions->bNoRAT, aosCreateOptions);
            if (EQUAL(psOptions->osFormat.c_str(), "GRIB") && !bHasScale &&
                !bHasExponent)
            {
                char **papszMD = poSrcBand->GetMetadata("GRIB");
                if (papszMD != nullptr)
                    poVRTBand->SetMetadata(papszMD, "GRIB");
            }
        }

        if (i < static_cast<int>(psOptions->anColorInterp.size()) &&
            psOptions->anColorInterp[i] >= 0)
        {
            poVRTBand->SetColorInterpretation(
                static_cast<VOXAColorInterp>(psOptions->anColorInterp[i]));
        }

        if (psOptions->bSetNoData)
            TranslateSetAssignedNoData(poVRTBand, psOptions);

        if (psOptions->bSetScale)
            poVRTBand->SetScale(psOptions->dfScale);
        if (psOptions->bSetOffset)
            poVRTBand->SetOffset(psOptions->dfOffset);

        if (psOptions->eMaskMode == TranslateMaskMode::Auto &&
            (poSrcDS->GetRasterBand(1)->GetMaskFlags() & VMF_PER_DATASET) == 0 &&
            (poSrcBand->GetMaskFlags() & (VMF_ALL_VALID | VMF_NODATA)) == 0)
        {
            if (poVRTBand->CreateMaskBand(poSrcBand->GetMaskFlags()) ==
                QE_None)
            {
                VRTSourcedRasterBand *poMaskVRTBand =
                    dynamic_cast<VRTSourcedRasterBand *>(
                        poVRTBand->GetMaskBand());
                if (poMaskVRTBand != nullptr)
                    poMaskVRTBand->AddMaskBandSource(
                        poSrcBand, adfSrcWin[0], adfSrcWin[1], adfSrcWin[2],
                        adfSrcWin[3], adfDstWin[0], adfDstWin[1],
                        adfDstWin[2], adfDstWin[3]);
            }
        }
    }

    if (psOptions->eMaskMode == TranslateMaskMode::User)
    {
        VOXARasterBand *poSrcBand =
            poSrcDS->GetRasterBand(std::abs(psOptions->nMaskBand));
        if (poSrcBand != nullptr && poVDS->GetRasterCount() > 0 &&
            poVDS->CreateMaskBand(VMF_PER_DATASET) == QE_None)
        {
            VRTSourcedRasterBand *poMaskVRTBand =
                dynamic_cast<VRTSourcedRasterBand *>(
                    poVDS->GetRasterBand(1)->GetMaskBand());
            if (poMaskVRTBand != nullptr)
            {
                if (psOptions->nMaskBand > 0)
                    poMaskVRTBand->AddSimpleSource(
                        poSrcBand, adfSrcWin[0], adfSrcWin[1], adfSrcWin[2],
                        adfSrcWin[3], adfDstWin[0], adfDstWin[1],
                        adfDstWin[2], adfDstWin[3], "near", -1234.56);
                else
                    poMaskVRTBand->AddMaskBandSource(
                        poSrcBand, adfSrcWin[0], adfSrcWin[1], adfSrcWin[2],
                        adfSrcWin[3], adfDstWin[0], adfDstWin[1],
                        adfDstWin[2], adfDstWin[3]);
            }
        }
    }
    else if (psOptions->eMaskMode == TranslateMaskMode::Auto &&
             nBandListCount > 0 &&
             poSrcDS->GetRasterBand(1)->GetMaskFlags() == VMF_PER_DATASET)
    {
        if (poVDS->GetRasterCount() > 0 &&
            poVDS->CreateMaskBand(VMF_PER_DATASET) == QE_None)
        {
            VRTSourcedRasterBand *poMaskVRTBand =
                dynamic_cast<VRTSourcedRasterBand *>(
                    poVDS->GetRasterBand(1)->GetMaskBand());
            if (poMaskVRTBand != nullptr)
                poMaskVRTBand->AddMaskBandSource(
                    poSrcDS->GetRasterBand(1), adfSrcWin[0], adfSrcWin[1],
                    adfSrcWin[2], adfSrcWin[3], adfDstWin[0], adfDstWin[1],
                    adfDstWin[2], adfDstWin[3]);
        }
    }
    return true;
}
