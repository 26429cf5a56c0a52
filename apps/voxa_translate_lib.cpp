/*
 * voxa_translate_lib.cpp: the raster translate utility as a library call.
 *
 * Options that change nothing but the format hand the source straight to
 * the output driver's copy; everything else goes through an in-memory
 * virtual raster whose bands read the source through simple or complex
 * sources, which the output driver then copies (or which is the result for
 * the "VRT" format).
 */
#include "voxa_translate_lib_p.h"

#include "commonutils_p.h"
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_json.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "voxa_colortable.h"
#include "voxa_priv.h"
#include "voxa_rat.h"
#include "vrt/vrtdataset.h"
#include "zek_spatialref.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{

/* ------------------------------------------------------------------------ */
/*      Option parsing                                                      */
/* ------------------------------------------------------------------------ */

bool TranslateIsNumber(const char *pszText)
{
    const QOXValueType eType = QOXGetValueType(pszText);
    return eType == QOX_VT_INTEGER || eType == QOX_VT_REAL;
}

// Reads "N", "mask" or "mask,N" into a band number (negated for a mask).
bool TranslateParseBand(const char *pszValue, int *pnBand)
{
    const char *pszNumber = pszValue;
    bool bMask = false;
    if (EQUAL(pszValue, "mask"))
    {
        pszNumber = "1";
        bMask = true;
    }
    else if (STARTS_WITH_CI(pszValue, "mask,"))
    {
        pszNumber = pszValue + 5;
        bMask = true;
    }
    const int nBand = atoi(pszNumber);
    if (nBand < 1)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Unrecognizable band number (%s).", pszValue);
        return false;
    }
    *pnBand = bMask ? -nBand : nBand;
    return true;
}

int TranslateColorInterpFromName(const char *pszName)
{
    if (EQUAL(pszName, "red"))
        return VCI_RedBand;
    if (EQUAL(pszName, "green"))
        return VCI_GreenBand;
    if (EQUAL(pszName, "blue"))
        return VCI_BlueBand;
    if (EQUAL(pszName, "alpha"))
        return VCI_AlphaBand;
    if (EQUAL(pszName, "gray") || EQUAL(pszName, "grey"))
        return VCI_GrayIndex;
    if (EQUAL(pszName, "undefined"))
        return VCI_Undefined;
    QOXError(QE_Warning, QOXE_Unsupported,
             "Unsupported color interpretation: %s", pszName);
    return -1;
}

// The band number of a per-band option name ("-scale_3"), 0 when out of
// range (reported).
int TranslatePerBandIndex(const char *pszOption, size_t nPrefixLen)
{
    const int nIndex = atoi(pszOption + nPrefixLen);
    if (nIndex <= 0 || nIndex > 65535)
    {
        QOXError(QE_Failure, QOXE_Unsupported, "Invalid parameter name: %s",
                 pszOption);
        return 0;
    }
    return nIndex;
}

bool TranslateParseArgs(VOXATranslateOptions *psOptions, char **papszArgv,
                        VOXATranslateFrontEndOptions *psFrontEnd)
{
    const int argc = QSLCount(papszArgv);
    bool bParsedMaskArgument = false;
    bool bOutsizeExplicitlySet = false;
    bool bGotSourceFilename = false;
    bool bGotDestFilename = false;

    for (int i = 0; i < argc; i++)
    {
        const char *pszArg = papszArgv[i];
        // Whether the option has at least n values after it.
        const auto Has = [&](int n) { return i + n < argc; };

        if ((EQUAL(pszArg, "-of") || EQUAL(pszArg, "-f")) && Has(1))
        {
            psOptions->osFormat = papszArgv[++i];
        }
        else if (EQUAL(pszArg, "-q") || EQUAL(pszArg, "-quiet"))
        {
            if (psFrontEnd)
                psFrontEnd->bQuiet = TRUE;
        }
        else if (EQUAL(pszArg, "-ot") && Has(1))
        {
            const char *pszType = papszArgv[++i];
            psOptions->eOutputType = VDT_Unknown;
            for (int iType = 1; iType < VDT_TypeCount; iType++)
            {
                const char *pszName =
                    VOXAGetDataTypeName(static_cast<VOXADataType>(iType));
                if (pszName != nullptr && EQUAL(pszName, pszType))
                    psOptions->eOutputType = static_cast<VOXADataType>(iType);
            }
            if (psOptions->eOutputType == VDT_Unknown)
            {
                QOXError(QE_Failure, QOXE_Unsupported,
                         "Unknown output pixel type: %s.", pszType);
                return false;
            }
        }
        else if (EQUAL(pszArg, "-b") && Has(1))
        {
            int nBand = 0;
            if (!TranslateParseBand(papszArgv[++i], &nBand))
                return false;
            if (nBand < 0 && !bParsedMaskArgument)
                psOptions->eMaskMode = TranslateMaskMode::None;
            psOptions->anBandList.push_back(nBand);
        }
        else if (EQUAL(pszArg, "-mask") && Has(1))
        {
            const char *pszValue = papszArgv[++i];
            bParsedMaskArgument = true;
            if (EQUAL(pszValue, "none"))
                psOptions->eMaskMode = TranslateMaskMode::None;
            else if (EQUAL(pszValue, "auto"))
                psOptions->eMaskMode = TranslateMaskMode::Auto;
            else
            {
                int nBand = 0;
                if (!TranslateParseBand(pszValue, &nBand))
                    return false;
                psOptions->eMaskMode = TranslateMaskMode::User;
                psOptions->nMaskBand = nBand;
            }
        }
        else if (EQUAL(pszArg, "-not_strict"))
            psOptions->bStrict = false;
        else if (EQUAL(pszArg, "-strict"))
            psOptions->bStrict = true;
        else if (EQUAL(pszArg, "-sds"))
        {
            if (psFrontEnd)
                psFrontEnd->bCopySubDatasets = TRUE;
        }
        else if (EQUAL(pszArg, "-nogcp"))
            psOptions->bNoGCP = true;
        else if (EQUAL(pszArg, "-gcp") && Has(4))
        {
            TranslateGCP sGCP;
            sGCP.dfPixel = QOXAtofM(papszArgv[++i]);
            sGCP.dfLine = QOXAtofM(papszArgv[++i]);
            sGCP.dfX = QOXAtofM(papszArgv[++i]);
            sGCP.dfY = QOXAtofM(papszArgv[++i]);
            if (Has(1))
            {
                const char *pszZ = papszArgv[i + 1];
                char *pszEnd = nullptr;
                const double dfZ = QOXStrtod(pszZ, &pszEnd);
                if (pszEnd != nullptr && *pszEnd == '\0' && pszEnd != pszZ &&
                    (dfZ != 0 || pszZ[0] == '0'))
                {
                    sGCP.dfZ = dfZ;
                    i++;
                }
            }
            psOptions->asGCPs.push_back(sGCP);
        }
        else if (EQUAL(pszArg, "-a_nodata") && Has(1))
        {
            const char *pszValue = papszArgv[++i];
            if (EQUAL(pszValue, "none"))
                psOptions->bUnsetNoData = true;
            else
            {
                psOptions->bSetNoData = true;
                psOptions->osNoData = std::string(pszValue).substr(0, 31);
            }
        }
        else if (EQUAL(pszArg, "-a_scale") && Has(1))
        {
            psOptions->bSetScale = true;
            psOptions->dfScale = QOXAtofM(papszArgv[++i]);
        }
        else if (EQUAL(pszArg, "-a_offset") && Has(1))
        {
            psOptions->bSetOffset = true;
            psOptions->dfOffset = QOXAtofM(papszArgv[++i]);
        }
        else if (EQUAL(pszArg, "-a_ullr") && Has(4))
        {
            for (int k = 0; k < 4; k++)
                psOptions->adfULLR[k] = QOXAtofM(papszArgv[++i]);
        }
        else if (EQUAL(pszArg, "-co") && Has(1))
        {
            psOptions->aosCreateOptions.AddString(papszArgv[++i]);
        }
        else if (EQUAL(pszArg, "-scale") || STARTS_WITH_CI(pszArg, "-scale_"))
        {
            int nIndex = 0;
            if (STARTS_WITH_CI(pszArg, "-scale_"))
            {
                if (!psOptions->bHasUsedExplicitScaleBand &&
                    !psOptions->asScaleParams.empty())
                {
                    QOXError(QE_Failure, QOXE_Unsupported,
                             "Cannot mix -scale and -scale_XX syntax");
                    return false;
                }
                psOptions->bHasUsedExplicitScaleBand = true;
                nIndex = TranslatePerBandIndex(pszArg, strlen("-scale_"));
                if (nIndex == 0)
                    return false;
                nIndex--;
                if (nIndex >= static_cast<int>(psOptions->asScaleParams.size()))
                    psOptions->asScaleParams.resize(nIndex + 1);
            }
            else
            {
                if (psOptions->bHasUsedExplicitScaleBand)
                {
                    QOXError(QE_Failure, QOXE_Unsupported,
                             "Cannot mix -scale and -scale_XX syntax");
                    return false;
                }
                nIndex = static_cast<int>(psOptions->asScaleParams.size());
                psOptions->asScaleParams.resize(nIndex + 1);
            }
            TranslateScaleParams &sParams = psOptions->asScaleParams[nIndex];
            sParams = TranslateScaleParams();
            sParams.bScale = true;
            if (Has(2) && TranslateIsNumber(papszArgv[i + 1]))
            {
                sParams.bHaveScaleSrc = true;
                sParams.dfScaleSrcMin = QOXAtofM(papszArgv[i + 1]);
                sParams.dfScaleSrcMax = QOXAtofM(papszArgv[i + 2]);
                i += 2;
            }
            if (Has(2) && TranslateIsNumber(papszArgv[i + 1]))
            {
                sParams.dfScaleDstMin = QOXAtofM(papszArgv[i + 1]);
                sParams.dfScaleDstMax = QOXAtofM(papszArgv[i + 2]);
                i += 2;
            }
            else
            {
                sParams.dfScaleDstMin = 0.0;
                sParams.dfScaleDstMax = 255.999;
            }
        }
        else if ((EQUAL(pszArg, "-exponent") ||
                  STARTS_WITH_CI(pszArg, "-exponent_")) &&
                 Has(1))
        {
            int nIndex = 0;
            if (STARTS_WITH_CI(pszArg, "-exponent_"))
            {
                if (!psOptions->bHasUsedExplicitExponentBand &&
                    !psOptions->adfExponent.empty())
                {
                    QOXError(QE_Failure, QOXE_Unsupported,
                             "Cannot mix -exponent and -exponent_XX syntax");
                    return false;
                }
                psOptions->bHasUsedExplicitExponentBand = true;
                nIndex = TranslatePerBandIndex(pszArg, strlen("-exponent_"));
                if (nIndex == 0)
                    return false;
                nIndex--;
                if (nIndex >= static_cast<int>(psOptions->adfExponent.size()))
                    psOptions->adfExponent.resize(nIndex + 1, 0.0);
            }
            else
            {
                if (psOptions->bHasUsedExplicitExponentBand)
                {
                    QOXError(QE_Failure, QOXE_Unsupported,
                             "Cannot mix -exponent and -exponent_XX syntax");
                    return false;
                }
                nIndex = static_cast<int>(psOptions->adfExponent.size());
                psOptions->adfExponent.resize(nIndex + 1, 0.0);
            }
            psOptions->adfExponent[nIndex] = QOXAtofM(papszArgv[++i]);
        }
        else if (EQUAL(pszArg, "-unscale"))
            psOptions->bUnscale = true;
        else if (EQUAL(pszArg, "-mo") && Has(1))
        {
            psOptions->aosMetadataOptions.AddString(papszArgv[++i]);
        }
        else if (EQUAL(pszArg, "-outsize") && Has(2))
        {
            const auto ReadSize = [](const char *pszValue, int *pnPixels,
                                     double *pdfPct)
            {
                const size_t nLen = strlen(pszValue);
                if (nLen > 0 && pszValue[nLen - 1] == '%')
                    *pdfPct = QOXAtofM(pszValue);
                else
                    *pnPixels = atoi(pszValue);
            };
            ReadSize(papszArgv[++i], &psOptions->nOXSizePixel,
                     &psOptions->dfOXSizePct);
            ReadSize(papszArgv[++i], &psOptions->nOYSizePixel,
                     &psOptions->dfOYSizePct);
            bOutsizeExplicitlySet = true;
        }
        else if (EQUAL(pszArg, "-tr") && Has(2))
        {
            psOptions->dfXRes = QOXAtofM(papszArgv[++i]);
            psOptions->dfYRes = fabs(QOXAtofM(papszArgv[++i]));
            if (psOptions->dfXRes == 0 || psOptions->dfYRes == 0)
            {
                QOXError(QE_Failure, QOXE_BadArgument,
                         "Wrong value for -tr parameters.");
                return false;
            }
        }
        else if (EQUAL(pszArg, "-srcwin") && Has(4))
        {
            for (int k = 0; k < 4; k++)
                psOptions->adfSrcWin[k] = QOXAtof(papszArgv[++i]);
        }
        else if (EQUAL(pszArg, "-projwin") && Has(4))
        {
            psOptions->dfULX = QOXAtofM(papszArgv[++i]);
            psOptions->dfULY = QOXAtofM(papszArgv[++i]);
            psOptions->dfLRX = QOXAtofM(papszArgv[++i]);
            psOptions->dfLRY = QOXAtofM(papszArgv[++i]);
        }
        else if (EQUAL(pszArg, "-projwin_srs") && Has(1))
        {
            psOptions->osProjSRS = papszArgv[++i];
        }
        else if (EQUAL(pszArg, "-epo"))
        {
            psOptions->bErrorOnPartiallyOutside = true;
            psOptions->bErrorOnCompletelyOutside = true;
        }
        else if (EQUAL(pszArg, "-eco"))
            psOptions->bErrorOnCompletelyOutside = true;
        else if (EQUAL(pszArg, "-a_srs") && Has(1))
        {
            psOptions->osOutputSRS = papszArgv[++i];
        }
        else if (EQUAL(pszArg, "-a_coord_epoch") && Has(1))
        {
            psOptions->dfOutputCoordinateEpoch = QOXAtofM(papszArgv[++i]);
        }
        else if (EQUAL(pszArg, "-expand") && Has(1))
        {
            const char *pszValue = papszArgv[++i];
            if (EQUAL(pszValue, "gray"))
                psOptions->nRGBExpand = 1;
            else if (EQUAL(pszValue, "rgb"))
                psOptions->nRGBExpand = 3;
            else if (EQUAL(pszValue, "rgba"))
                psOptions->nRGBExpand = 4;
            else
            {
                QOXError(QE_Failure, QOXE_BadArgument,
                         "Value %s unsupported. Only gray, rgb or rgba are "
                         "supported.",
                         pszValue);
                return false;
            }
        }
        else if (EQUAL(pszArg, "-stats"))
        {
            psOptions->bStats = true;
            psOptions->bApproxStats = false;
        }
        else if (EQUAL(pszArg, "-approx_stats"))
        {
            psOptions->bStats = true;
            psOptions->bApproxStats = true;
        }
        else if (EQUAL(pszArg, "-norat"))
            psOptions->bNoRAT = true;
        else if (EQUAL(pszArg, "-oo") && Has(1))
        {
            const char *pszValue = papszArgv[++i];
            if (psFrontEnd)
                psFrontEnd->papszOpenOptions =
                    QSLAddString(psFrontEnd->papszOpenOptions, pszValue);
        }
        else if (EQUAL(pszArg, "-r") && Has(1))
        {
            psOptions->osResampling = papszArgv[++i];
        }
        else if (EQUAL(pszArg, "-colorinterp") && Has(1))
        {
            const QOXStringList aosList(
                QSLTokenizeString2(papszArgv[++i], ",", 0), TRUE);
            psOptions->anColorInterp.clear();
            for (int j = 0; j < aosList.size(); j++)
                psOptions->anColorInterp.push_back(
                    TranslateColorInterpFromName(aosList[j]));
        }
        else if (STARTS_WITH_CI(pszArg, "-colorinterp_") && Has(1))
        {
            const int nIndex =
                TranslatePerBandIndex(pszArg, strlen("-colorinterp_"));
            if (nIndex == 0)
                return false;
            if (nIndex > static_cast<int>(psOptions->anColorInterp.size()))
                psOptions->anColorInterp.resize(nIndex, -1);
            psOptions->anColorInterp[nIndex - 1] =
                TranslateColorInterpFromName(papszArgv[++i]);
        }
        else if (EQUAL(pszArg, "-limit_outsize") && Has(1))
        {
            psOptions->nLimitOutSize = atoi(papszArgv[++i]);
        }
        else if (EQUAL(pszArg, "-if") && Has(1))
        {
            const char *pszDriver = papszArgv[++i];
            if (VOXAGetDriverByName(pszDriver) == nullptr)
                QOXError(QE_Warning, QOXE_Generic,
                         "%s is not a recognized driver", pszDriver);
            if (psFrontEnd)
                psFrontEnd->papszAllowInputDrivers = QSLAddString(
                    psFrontEnd->papszAllowInputDrivers, pszDriver);
        }
        else if (EQUAL(pszArg, "-noxmp"))
            psOptions->bNoXMP = true;
        else if (pszArg[0] == '-')
        {
            QOXError(QE_Failure, QOXE_Unsupported, "Unknown option name '%s'",
                     pszArg);
            return false;
        }
        else if (!bGotSourceFilename)
        {
            bGotSourceFilename = true;
            if (psFrontEnd)
            {
                VUQFree(psFrontEnd->pszSource);
                psFrontEnd->pszSource = VUQStrdup(pszArg);
            }
        }
        else if (!bGotDestFilename)
        {
            bGotDestFilename = true;
            if (psFrontEnd)
            {
                VUQFree(psFrontEnd->pszDest);
                psFrontEnd->pszDest = VUQStrdup(pszArg);
            }
        }
        else
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Too many command options '%s'", pszArg);
            return false;
        }
    }

    if (!psOptions->asGCPs.empty() && psOptions->bNoGCP)
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 "-nogcp and -gcp cannot be used as the same time");
        return false;
    }
    if (bOutsizeExplicitlySet && psOptions->nOXSizePixel == 0 &&
        psOptions->dfOXSizePct == 0.0 && psOptions->nOYSizePixel == 0 &&
        psOptions->dfOYSizePct == 0.0)
    {
        QOXError(QE_Failure, QOXE_Unsupported, "-outsize %d %d invalid.",
                 psOptions->nOXSizePixel, psOptions->nOYSizePixel);
        return false;
    }
    if (psFrontEnd && !psOptions->osFormat.empty())
    {
        VUQFree(psFrontEnd->pszFormat);
        psFrontEnd->pszFormat = VUQStrdup(psOptions->osFormat.c_str());
    }
    return true;
}

/* ------------------------------------------------------------------------ */
/*      Window arithmetic                                                   */
/* ------------------------------------------------------------------------ */

// Clips the source window to the raster and shrinks the destination window
// in proportion. A window wholly outside is left unclipped.
void TranslateFixSrcDstWindow(double *padfSrcWin, double *padfDstWin,
                              int nSrcRasterXSize, int nSrcRasterYSize)
{
    const double dfSrcXOff = padfSrcWin[0];
    const double dfSrcYOff = padfSrcWin[1];
    const double dfSrcXSize = padfSrcWin[2];
    const double dfSrcYSize = padfSrcWin[3];
    const double dfDstXOff = padfDstWin[0];
    const double dfDstYOff = padfDstWin[1];
    const double dfDstXSize = padfDstWin[2];
    const double dfDstYSize = padfDstWin[3];

    bool bModifiedX = false;
    bool bModifiedY = false;
    double dfModifiedSrcXOff = dfSrcXOff;
    double dfModifiedSrcYOff = dfSrcYOff;
    double dfModifiedSrcXSize = dfSrcXSize;
    double dfModifiedSrcYSize = dfSrcYSize;

    if (dfModifiedSrcXOff < 0)
    {
        dfModifiedSrcXSize += dfModifiedSrcXOff;
        dfModifiedSrcXOff = 0;
        bModifiedX = true;
    }
    if (dfModifiedSrcYOff < 0)
    {
        dfModifiedSrcYSize += dfModifiedSrcYOff;
        dfModifiedSrcYOff = 0;
        bModifiedY = true;
    }
    if (dfModifiedSrcXOff + dfModifiedSrcXSize > nSrcRasterXSize)
    {
        dfModifiedSrcXSize = nSrcRasterXSize - dfModifiedSrcXOff;
        bModifiedX = true;
    }
    if (dfModifiedSrcYOff + dfModifiedSrcYSize > nSrcRasterYSize)
    {
        dfModifiedSrcYSize = nSrcRasterYSize - dfModifiedSrcYOff;
        bModifiedY = true;
    }

    if (dfModifiedSrcXOff >= nSrcRasterXSize ||
        dfModifiedSrcYOff >= nSrcRasterYSize || dfModifiedSrcXSize <= 0 ||
        dfModifiedSrcYSize <= 0)
        return;

    padfSrcWin[0] = dfModifiedSrcXOff;
    padfSrcWin[1] = dfModifiedSrcYOff;
    padfSrcWin[2] = dfModifiedSrcXSize;
    padfSrcWin[3] = dfModifiedSrcYSize;

    if (!bModifiedX && !bModifiedY)
        return;

    double dfModifiedDstXOff = dfDstXOff;
    double dfModifiedDstYOff = dfDstYOff;
    double dfModifiedDstXSize = dfDstXSize;
    double dfModifiedDstYSize = dfDstYSize;

    if (bModifiedX)
    {
        const double dfXMin = (dfModifiedSrcXOff - dfSrcXOff) / dfSrcXSize;
        const double dfXMax =
            (dfModifiedSrcXOff + dfModifiedSrcXSize - dfSrcXOff) / dfSrcXSize;
        const double dfA = dfXMin * dfDstXSize;
        const double dfB = dfXMax * dfDstXSize;
        dfModifiedDstXOff = std::max(0.0, dfA);
        dfModifiedDstXSize = dfB - dfA;
        if (dfModifiedDstXOff + dfModifiedDstXSize > dfDstXSize)
            dfModifiedDstXSize = dfDstXSize - dfModifiedDstXOff;
    }
    if (bModifiedY)
    {
        const double dfYMin = (dfModifiedSrcYOff - dfSrcYOff) / dfSrcYSize;
        const double dfYMax =
            (dfModifiedSrcYOff + dfModifiedSrcYSize - dfSrcYOff) / dfSrcYSize;
        const double dfA = dfYMin * dfDstYSize;
        const double dfB = dfYMax * dfDstYSize;
        dfModifiedDstYOff = std::max(0.0, dfA);
        dfModifiedDstYSize = dfB - dfA;
        if (dfModifiedDstYOff + dfModifiedDstYSize > dfDstYSize)
            dfModifiedDstYSize = dfDstYSize - dfModifiedDstYOff;
    }

    if (dfModifiedDstXSize <= 0.0 || dfModifiedDstYSize <= 0.0)
        return;

    padfDstWin[0] = dfModifiedDstXOff;
    padfDstWin[1] = dfModifiedDstYOff;
    padfDstWin[2] = dfModifiedDstXSize;
    padfDstWin[3] = dfModifiedDstYSize;
}

// Closes a copy whose cache flush raised the first error of the call.
VOXADatasetH TranslateFlushCheck(VOXADatasetH hDS)
{
    if (hDS == nullptr)
        return nullptr;
    const QOXErr eErrBefore = QOXGetLastErrorType();
    VOXAFlushCache(hDS);
    if (eErrBefore == QE_None && QOXGetLastErrorType() != QE_None)
    {
        VOXAClose(hDS);
        return nullptr;
    }
    return hDS;
}

// The ISIS3 label with its BandBin arrays reduced to the selected bands.
std::string TranslateEditISIS3Metadata(const char *pszJSON,
                                       const std::vector<int> &anBandList,
                                       int nSrcBandCount)
{
    QOXJSONDocument oDoc;
    if (!oDoc.LoadMemory(pszJSON))
        return std::string();
    QOXJSONObject oRoot = oDoc.GetRoot();
    if (!oRoot.IsValid())
        return std::string();
    QOXJSONObject oBandBin = oRoot.GetObj("IsisCube/BandBin");
    if (oBandBin.IsValid() && oBandBin.GetType() == QOXJSONObject::Type::Object)
    {
        QOXJSONObject oIsisCube = oRoot.GetObj("IsisCube");
        QOXJSONDocument oCopy;
        if (oCopy.LoadMemory(oBandBin.Format(QOXJSONObject::PrettyFormat::Plain)))
            oIsisCube.Add("OriginalBandBin", oCopy.GetRoot());
        const auto Subset = [&](const QOXJSONArray &oArray)
        {
            QOXJSONArray oNew;
            for (int nBand : anBandList)
                oNew.Add(oArray[nBand - 1]);
            return oNew;
        };
        for (auto &oChild : oBandBin.GetChildren())
        {
            const std::string osName = oChild.GetName();
            if (oChild.GetType() == QOXJSONObject::Type::Array)
            {
                const QOXJSONArray oArray = oChild.ToArray();
                if (oArray.Size() == nSrcBandCount)
                    oBandBin.Add(osName, Subset(oArray));
            }
            else if (oChild.GetType() == QOXJSONObject::Type::Object)
            {
                QOXJSONObject oValue = oChild.GetObj("value");
                if (oValue.GetType() == QOXJSONObject::Type::Array)
                {
                    const QOXJSONArray oArray = oValue.ToArray();
                    if (oArray.Size() == nSrcBandCount)
                        oChild.Add("value", Subset(oArray));
                }
            }
        }
    }
    return oRoot.Format(QOXJSONObject::PrettyFormat::Pretty);
}

void TranslateInitGCPs(const std::vector<TranslateGCP> &asGCPs,
                       std::vector<VOXA_GCP> &asOut)
{
    asOut.resize(asGCPs.size());
    static char szEmpty[] = "";
    for (size_t i = 0; i < asGCPs.size(); i++)
    {
        asOut[i].pszId = szEmpty;
        asOut[i].pszInfo = szEmpty;
        asOut[i].dfGCPPixel = asGCPs[i].dfPixel;
        asOut[i].dfGCPLine = asGCPs[i].dfLine;
        asOut[i].dfGCPX = asGCPs[i].dfX;
        asOut[i].dfGCPY = asGCPs[i].dfY;
        asOut[i].dfGCPZ = asGCPs[i].dfZ;
    }
}

// Validates a computed output dimension (1 to INT_MAX) and truncates it.
bool TranslateCheckSize(double dfValue, int *pnOut)
{
    if (!(dfValue >= 1 && dfValue <= std::numeric_limits<int>::max()))
        return false;
    *pnOut = static_cast<int>(dfValue);
    return true;
}

// Removes a destination the copy is about to replace, sparing the files it
// shares with the source (an overview file of it, for instance).
void TranslateRemoveExistingDest(const char *pszDest, VOXADriverH hDriver,
                                 VOXADataset *poSrcDS)
{
    QOXPushErrorHandler(QOXQuietErrorHandler);
    const char *const apszDrivers[] = {VOXAGetDriverShortName(hDriver),
                                       nullptr};
    std::vector<std::string> aosDestFiles;
    VOXADatasetH hExisting =
        VOXAOpenEx(pszDest, VOXA_OF_RASTER, apszDrivers, nullptr, nullptr);
    const auto Normalize = [](const char *pszName)
    {
        std::string osName(pszName);
        std::replace(osName.begin(), osName.end(), '\\', '/');
        return osName;
    };
    if (hExisting != nullptr)
    {
        char **papszFiles = VOXAGetFileList(hExisting);
        for (char **papszIter = papszFiles; papszIter && *papszIter;
             ++papszIter)
            aosDestFiles.push_back(Normalize(*papszIter));
        QSLDestroy(papszFiles);
        VOXAClose(hExisting);
    }
    if (!aosDestFiles.empty() && poSrcDS->GetDriver() != nullptr)
    {
        const char *const apszSrcDrivers[] = {
            poSrcDS->GetDriver()->GetDescription(), nullptr};
        std::set<std::string> oSharedFiles;
        VOXADatasetH hSrcAgain = VOXAOpenEx(poSrcDS->GetDescription(),
                                            VOXA_OF_RASTER, apszSrcDrivers,
                                            nullptr, nullptr);
        if (hSrcAgain != nullptr)
        {
            char **papszFiles = VOXAGetFileList(hSrcAgain);
            for (char **papszIter = papszFiles; papszIter && *papszIter;
                 ++papszIter)
            {
                const std::string osName = Normalize(*papszIter);
                if (std::find(aosDestFiles.begin(), aosDestFiles.end(),
                              osName) != aosDestFiles.end())
                    oSharedFiles.insert(osName);
            }
            QSLDestroy(papszFiles);
            VOXAClose(hSrcAgain);
        }
        if (!oSharedFiles.empty())
        {
            for (const auto &osFile : aosDestFiles)
            {
                if (oSharedFiles.find(osFile) == oSharedFiles.end())
                    VUQUnlink(osFile.c_str());
            }
        }
    }
    QOXPopErrorHandler();
    VOXADriver::QuietDelete(pszDest);
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Options record                                                      */
/* ------------------------------------------------------------------------ */

VOXATranslateOptions *
VOXATranslateOptionsNew(char **papszArgv,
                        VOXATranslateFrontEndOptions *psFrontEnd)
{
    try
    {
        auto psOptions = std::make_unique<VOXATranslateOptions>();
        if (!TranslateParseArgs(psOptions.get(), papszArgv, psFrontEnd))
            return nullptr;
        return psOptions.release();
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
        return nullptr;
    }
}

void VOXATranslateOptionsFree(VOXATranslateOptions *psOptions)
{
    delete psOptions;
}

void VOXATranslateOptionsSetProgress(VOXATranslateOptions *psOptions,
                                     VOXAProgressCallback pfnProgress,
                                     void *pProgressData)
{
    VALIDATE_POINTER0(psOptions, "VOXATranslateOptionsSetProgress");
    psOptions->pfnProgress = pfnProgress;
    psOptions->pProgressData = pProgressData;
    if (pfnProgress == VOXATermProgress)
        psOptions->bQuiet = false;
}

/* ------------------------------------------------------------------------ */
/*      Translate                                                           */
/* ------------------------------------------------------------------------ */

namespace
{

VOXADatasetH TranslateInternal(const char *pszDest, VOXADatasetH hSrcDataset,
                               const VOXATranslateOptions *psOptionsIn,
                               int *pbUsageError)
{
    QOXErrorReset();
    if (!CheckSourceAndDestination(hSrcDataset, pszDest, pbUsageError))
        return nullptr;

    // The caller's record serves further calls: work on a copy.
    auto psOptions = psOptionsIn
                         ? std::make_unique<VOXATranslateOptions>(*psOptionsIn)
                         : std::make_unique<VOXATranslateOptions>();
    if (pbUsageError)
        *pbUsageError = FALSE;

    VOXADataset *poSrcDS = VOXADataset::FromHandle(hSrcDataset);
    const auto SetUsage = [pbUsageError]()
    {
        if (pbUsageError)
            *pbUsageError = TRUE;
    };

    if (pszDest[0] != '\0' &&
        strcmp(poSrcDS->GetDescription(), pszDest) == 0 &&
        !(poSrcDS->GetDriver() != nullptr &&
          EQUAL(poSrcDS->GetDriver()->GetDescription(), "MEM")))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Source and destination datasets must be different.");
        SetUsage();
        return nullptr;
    }

    std::string osProjSRSWKT;
    if (!psOptions->osProjSRS.empty())
    {
        ZEKSpatialReference oSRS;
        oSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
        if (oSRS.SetFromUserInput(psOptions->osProjSRS.c_str()) !=
            ZEKERR_NONE)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Failed to process SRS definition: %s",
                     psOptions->osProjSRS.c_str());
            return nullptr;
        }
        char *pszWKT = nullptr;
        if (oSRS.exportToWkt(&pszWKT) == ZEKERR_NONE && pszWKT)
            osProjSRSWKT = pszWKT;
        VUQFree(pszWKT);
    }

    if (!psOptions->osOutputSRS.empty())
    {
        ZEKSpatialReference oOutputSRS;
        oOutputSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
        if (oOutputSRS.SetFromUserInput(psOptions->osOutputSRS.c_str()) !=
            ZEKERR_NONE)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Failed to process SRS definition: %s",
                     psOptions->osOutputSRS.c_str());
            return nullptr;
        }
        // A definition with no WKT1 form still has a WKT2 one; the first
        // attempt must leave no trace in the caller's error state.
        const QOXErr eLastClass = QOXGetLastErrorType();
        const QOXErrorNum nLastNo = QOXGetLastErrorNo();
        const std::string osLastMsg = QOXGetLastErrorMsg();
        QOXPushErrorHandler(QOXQuietErrorHandler);
        char *pszWKT = nullptr;
        if (oOutputSRS.exportToWkt(&pszWKT) != ZEKERR_NONE)
        {
            VUQFree(pszWKT);
            pszWKT = nullptr;
            const char *const apszOptions[] = {"FORMAT=WKT2", nullptr};
            oOutputSRS.exportToWkt(&pszWKT, apszOptions);
        }
        QOXPopErrorHandler();
        QOXErrorSetState(eLastClass, nLastNo, osLastMsg.c_str());
        psOptions->osOutputSRS = pszWKT ? pszWKT : "";
        VUQFree(pszWKT);
    }

    const bool bHasOutsize =
        psOptions->nOXSizePixel != 0 || psOptions->dfOXSizePct != 0.0 ||
        psOptions->nOYSizePixel != 0 || psOptions->dfOYSizePct != 0.0;
    if (bHasOutsize && psOptions->dfXRes != 0 && psOptions->dfYRes != 0)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "-outsize and -tr options cannot be used at the same time.");
        SetUsage();
        return nullptr;
    }
    const bool bGotBounds =
        psOptions->adfULLR[0] != 0 || psOptions->adfULLR[1] != 0 ||
        psOptions->adfULLR[2] != 0 || psOptions->adfULLR[3] != 0;
    if (bGotBounds && psOptions->dfXRes != 0 && psOptions->dfYRes != 0)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "-a_ullr and -tr options cannot be used at the same time.");
        SetUsage();
        return nullptr;
    }

    const int nSrcXSize = poSrcDS->GetRasterXSize();
    const int nSrcYSize = poSrcDS->GetRasterYSize();
    double *adfSrcWin = psOptions->adfSrcWin;
    if (adfSrcWin[2] == 0 && adfSrcWin[3] == 0)
    {
        adfSrcWin[2] = nSrcXSize;
        adfSrcWin[3] = nSrcYSize;
    }

    const int nSrcBandCount = poSrcDS->GetRasterCount();
    bool bAllBandsInOrder = true;
    if (!psOptions->anBandList.empty())
    {
        for (size_t i = 0; i < psOptions->anBandList.size(); i++)
        {
            const int nBand = std::abs(psOptions->anBandList[i]);
            if (nBand > nSrcBandCount)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Band %d requested, but only bands 1 to %d "
                         "available.",
                         nBand, nSrcBandCount);
                return nullptr;
            }
            if (psOptions->anBandList[i] != static_cast<int>(i) + 1)
                bAllBandsInOrder = false;
        }
        if (static_cast<int>(psOptions->anBandList.size()) != nSrcBandCount)
            bAllBandsInOrder = false;
    }
    else
    {
        if (nSrcBandCount == 0 && psOptions->bStrict)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Input file has no bands, and so cannot be translated.");
            return nullptr;
        }
        for (int i = 0; i < nSrcBandCount; i++)
            psOptions->anBandList.push_back(i + 1);
    }
    const int nBandCount = static_cast<int>(psOptions->anBandList.size());

    if (static_cast<int>(psOptions->asScaleParams.size()) > nBandCount)
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 psOptions->bHasUsedExplicitScaleBand
                     ? "-scale_XX has been specified with XX greater than "
                       "the number of output bands"
                     : "-scale has been specified more times than the number "
                       "of output bands");
        SetUsage();
        return nullptr;
    }
    if (static_cast<int>(psOptions->adfExponent.size()) > nBandCount)
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 psOptions->bHasUsedExplicitExponentBand
                     ? "-exponent_XX has been specified with XX greater than "
                       "the number of output bands"
                     : "-exponent has been specified more times than the "
                       "number of output bands");
        SetUsage();
        return nullptr;
    }

    /* -------------------------------------------------------------------- */
    /*      Projection window                                               */
    /* -------------------------------------------------------------------- */
    const bool bHasProjWin = psOptions->dfULX != 0.0 ||
                             psOptions->dfULY != 0.0 ||
                             psOptions->dfLRX != 0.0 || psOptions->dfLRY != 0.0;
    if (bHasProjWin)
    {
        double adfGT[6] = {0, 1, 0, 0, 0, 1};
        poSrcDS->GetGeoTransform(adfGT);
        if (adfGT[1] == 0.0 || adfGT[5] == 0.0)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "The -projwin option was used, but the geotransform is "
                     "invalid.");
            return nullptr;
        }
        if (adfGT[2] != 0.0 || adfGT[4] != 0.0)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "The -projwin option was used, but the geotransform is\n"
                     "rotated.  This configuration is not supported.");
            return nullptr;
        }

        if (!osProjSRSWKT.empty())
        {
            const ZEKSpatialReference *poSrcSRS = poSrcDS->GetSpatialRef();
            if (poSrcSRS == nullptr || poSrcSRS->IsEmpty())
            {
                QOXError(QE_None, QOXE_NoError,
                         "-projwin_srs ignored since the dataset has no "
                         "projection.");
            }
            else
            {
                ZEKSpatialReference oSrcSRS(*poSrcSRS);
                oSrcSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
                ZEKSpatialReference oWinSRS;
                oWinSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
                oWinSRS.SetFromUserInput(osProjSRSWKT.c_str());
                if (!oWinSRS.IsSame(&oSrcSRS))
                {
                    ZEKCoordinateTransformation *poCT =
                        ZEKCreateCoordinateTransformation(&oWinSRS, &oSrcSRS);
                    if (poCT == nullptr ||
                        !poCT->Transform(1, &psOptions->dfULX,
                                         &psOptions->dfULY) ||
                        !poCT->Transform(1, &psOptions->dfLRX,
                                         &psOptions->dfLRY))
                    {
                        ZEKCoordinateTransformation::DestroyCT(poCT);
                        QOXError(QE_Failure, QOXE_Generic,
                                 "-projwin_srs ignored since coordinate "
                                 "transformation failed.");
                        return nullptr;
                    }
                    ZEKCoordinateTransformation::DestroyCT(poCT);
                }
            }
        }

        adfSrcWin[0] = (psOptions->dfULX - adfGT[0]) / adfGT[1];
        adfSrcWin[1] = (psOptions->dfULY - adfGT[3]) / adfGT[5];
        adfSrcWin[2] = (psOptions->dfLRX - psOptions->dfULX) / adfGT[1];
        adfSrcWin[3] = (psOptions->dfLRY - psOptions->dfULY) / adfGT[5];

        if (psOptions->osResampling.empty() ||
            STARTS_WITH_CI(psOptions->osResampling.c_str(), "NEAR"))
        {
            // Snap to whole pixels, tolerating the noise of the division.
            adfSrcWin[0] = floor(adfSrcWin[0] + 0.001);
            adfSrcWin[1] = floor(adfSrcWin[1] + 0.001);
            adfSrcWin[2] = floor(adfSrcWin[2] + 0.5);
            adfSrcWin[3] = floor(adfSrcWin[3] + 0.5);
        }
    }

    /* -------------------------------------------------------------------- */
    /*      Window checks                                                   */
    /* -------------------------------------------------------------------- */
    const char *pszPrefix = bHasProjWin ? "Computed " : "";
    if (adfSrcWin[2] <= 0 || adfSrcWin[3] <= 0)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Error: %s-srcwin %g %g %g %g has negative width and/or "
                 "height.",
                 pszPrefix, adfSrcWin[0], adfSrcWin[1], adfSrcWin[2],
                 adfSrcWin[3]);
        return nullptr;
    }
    if (adfSrcWin[0] <= -1 || adfSrcWin[1] <= -1 ||
        adfSrcWin[0] + adfSrcWin[2] >= nSrcXSize + 1 ||
        adfSrcWin[1] + adfSrcWin[3] >= nSrcYSize + 1)
    {
        const bool bCompletelyOutside =
            adfSrcWin[0] + adfSrcWin[2] <= 0 ||
            adfSrcWin[1] + adfSrcWin[3] <= 0 || adfSrcWin[0] >= nSrcXSize ||
            adfSrcWin[1] >= nSrcYSize;
        const bool bIsError =
            psOptions->bErrorOnPartiallyOutside ||
            (bCompletelyOutside && psOptions->bErrorOnCompletelyOutside);
        if (!psOptions->bQuiet || bIsError)
        {
            QOXError(bIsError ? QE_Failure : QE_Warning, QOXE_Generic,
                     "%s-srcwin %g %g %g %g falls %s outside raster "
                     "extent.%s",
                     pszPrefix, adfSrcWin[0], adfSrcWin[1], adfSrcWin[2],
                     adfSrcWin[3],
                     bCompletelyOutside ? "completely" : "partially",
                     bIsError ? "" : " Going on however.");
        }
        if (bIsError)
            return nullptr;
    }

    /* -------------------------------------------------------------------- */
    /*      Output driver                                                   */
    /* -------------------------------------------------------------------- */
    if (psOptions->osFormat.empty())
    {
        psOptions->osFormat = GetOutputDriverForRaster(pszDest);
        if (psOptions->osFormat.empty())
            return nullptr;
    }
    VOXADriverH hDriver = VOXAGetDriverByName(psOptions->osFormat.c_str());
    if (hDriver == nullptr)
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 "Output driver `%s' not recognised.",
                 psOptions->osFormat.c_str());
        return nullptr;
    }

    if (!QOXFetchBool(psOptions->aosCreateOptions.List(), "APPEND_SUBDATASET",
                      false))
    {
        if (!EQUAL(psOptions->osFormat.c_str(), "MEM") &&
            !EQUAL(psOptions->osFormat.c_str(), "Memory"))
            TranslateRemoveExistingDest(pszDest, hDriver, poSrcDS);
        if (nSrcBandCount > 0)
            poSrcDS->GetRasterBand(1)->GetOverviewCount();
    }

    QSLConstList papszDriverMD = VOXAGetMetadata(hDriver, nullptr);
    if (!QOXTestBool(QSLFetchNameValueDef(papszDriverMD, VOXA_DCAP_RASTER,
                                          "FALSE")))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "%s driver has no raster capabilities.",
                 psOptions->osFormat.c_str());
        return nullptr;
    }
    if (!QOXTestBool(QSLFetchNameValueDef(papszDriverMD, VOXA_DCAP_CREATE,
                                          "FALSE")) &&
        !QOXTestBool(QSLFetchNameValueDef(papszDriverMD, VOXA_DCAP_CREATECOPY,
                                          "FALSE")))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "%s driver has no creation capabilities.",
                 psOptions->osFormat.c_str());
        return nullptr;
    }

    const bool bSpatialArrangementPreserved =
        adfSrcWin[0] == 0 && adfSrcWin[1] == 0 && adfSrcWin[2] == nSrcXSize &&
        adfSrcWin[3] == nSrcYSize && !bHasOutsize && psOptions->dfXRes == 0.0;

    /* -------------------------------------------------------------------- */
    /*      Direct road                                                     */
    /* -------------------------------------------------------------------- */
    if (psOptions->eOutputType == VDT_Unknown &&
        psOptions->asScaleParams.empty() && psOptions->adfExponent.empty() &&
        !psOptions->bUnscale && !psOptions->bSetScale &&
        !psOptions->bSetOffset && psOptions->aosMetadataOptions.empty() &&
        bAllBandsInOrder &&
        psOptions->eMaskMode == TranslateMaskMode::Auto &&
        bSpatialArrangementPreserved && psOptions->asGCPs.empty() &&
        !psOptions->bNoGCP && !bGotBounds && psOptions->osOutputSRS.empty() &&
        psOptions->dfOutputCoordinateEpoch == 0 && !psOptions->bSetNoData &&
        !psOptions->bUnsetNoData && psOptions->nRGBExpand == 0 &&
        !psOptions->bNoRAT && psOptions->anColorInterp.empty() &&
        !psOptions->bNoXMP)
    {
        if (psOptions->nLimitOutSize > 0)
        {
            uint64_t nSize = static_cast<uint64_t>(nSrcXSize) *
                             static_cast<uint64_t>(nSrcYSize);
            if (nSrcBandCount > 0)
                nSize = nSize * static_cast<uint64_t>(nSrcBandCount) *
                        static_cast<uint64_t>(VOXAGetDataTypeSizeBytes(
                            poSrcDS->GetRasterBand(1)->GetRasterDataType()));
            if (nSize > static_cast<uint64_t>(psOptions->nLimitOutSize))
            {
                QOXError(QE_Failure, QOXE_BadArgument,
                         "Attempt to create %dx%d dataset is above "
                         "authorized limit.",
                         nSrcXSize, nSrcYSize);
                return nullptr;
            }
        }
        if (psOptions->bStats)
        {
            for (int i = 1; i <= nSrcBandCount; i++)
            {
                double dfMin = 0, dfMax = 0, dfMean = 0, dfStdDev = 0;
                poSrcDS->GetRasterBand(i)->ComputeStatistics(
                    psOptions->bApproxStats, &dfMin, &dfMax, &dfMean,
                    &dfStdDev, VOXADummyProgress, nullptr);
            }
        }
        VOXADatasetH hOutDS = VOXACreateCopy(
            hDriver, pszDest, hSrcDataset, psOptions->bStrict,
            psOptions->aosCreateOptions.List(), psOptions->pfnProgress,
            psOptions->pProgressData);
        return TranslateFlushCheck(hOutDS);
    }

    /* -------------------------------------------------------------------- */
    /*      Virtual road                                                    */
    /* -------------------------------------------------------------------- */
    if (psOptions->aosCreateOptions.FetchNameValue("COPY_SRC_OVERVIEWS"))
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "General options of voxa_translate make the "
                 "COPY_SRC_OVERVIEWS creation option ineffective as they "
                 "hide the overviews");
    }

    double adfSrcGT[6] = {0, 1, 0, 0, 0, 1};
    const bool bHasSrcGeoTransform =
        poSrcDS->GetGeoTransform(adfSrcGT) == QE_None;
    const bool bHasGCPsOption = !psOptions->asGCPs.empty();

    int nOXSize = 0;
    int nOYSize = 0;
    if (psOptions->dfXRes != 0.0 && psOptions->dfYRes != 0.0)
    {
        if (!bHasSrcGeoTransform || bHasGCPsOption || adfSrcGT[2] != 0.0 ||
            adfSrcGT[4] != 0.0)
        {
            QOXError(QE_Failure, QOXE_BadArgument,
                     "The -tr option was used, but there's no geotransform "
                     "or it is\nrotated.  This configuration is not "
                     "supported.");
            return nullptr;
        }
        const double dfOXSize =
            adfSrcWin[2] / psOptions->dfXRes * adfSrcGT[1] + 0.5;
        const double dfOYSize =
            adfSrcWin[3] / psOptions->dfYRes * fabs(adfSrcGT[5]) + 0.5;
        if (!TranslateCheckSize(dfOXSize, &nOXSize) ||
            !TranslateCheckSize(dfOYSize, &nOYSize))
        {
            QOXError(QE_Failure, QOXE_Generic, "Invalid output size: %g x %g",
                     dfOXSize, dfOYSize);
            return nullptr;
        }
    }
    else if (!bHasOutsize)
    {
        const double dfOXSize = ceil(adfSrcWin[2] - 0.001);
        const double dfOYSize = ceil(adfSrcWin[3] - 0.001);
        if (!TranslateCheckSize(dfOXSize, &nOXSize) ||
            !TranslateCheckSize(dfOYSize, &nOYSize))
        {
            QOXError(QE_Failure, QOXE_Generic, "Invalid output size: %g x %g",
                     dfOXSize, dfOYSize);
            return nullptr;
        }
    }
    else
    {
        if (psOptions->nOXSizePixel != 0)
            nOXSize = psOptions->nOXSizePixel;
        else if (psOptions->dfOXSizePct != 0.0)
        {
            const double dfOXSize =
                psOptions->dfOXSizePct / 100 * adfSrcWin[2];
            if (!TranslateCheckSize(dfOXSize, &nOXSize))
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Invalid output width: %g", dfOXSize);
                return nullptr;
            }
        }
        if (psOptions->nOYSizePixel != 0)
            nOYSize = psOptions->nOYSizePixel;
        else if (psOptions->dfOYSizePct != 0.0)
        {
            const double dfOYSize =
                psOptions->dfOYSizePct / 100 * adfSrcWin[3];
            if (!TranslateCheckSize(dfOYSize, &nOYSize))
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Invalid output height: %g", dfOYSize);
                return nullptr;
            }
        }
        const bool bWidthGiven =
            psOptions->nOXSizePixel != 0 || psOptions->dfOXSizePct != 0.0;
        const bool bHeightGiven =
            psOptions->nOYSizePixel != 0 || psOptions->dfOYSizePct != 0.0;
        if (bWidthGiven && !bHeightGiven)
        {
            const double dfOYSize =
                static_cast<double>(nOXSize) * adfSrcWin[3] / adfSrcWin[2] +
                0.5;
            if (!TranslateCheckSize(dfOYSize, &nOYSize))
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Invalid output height: %g", dfOYSize);
                return nullptr;
            }
        }
        else if (bHeightGiven && !bWidthGiven)
        {
            const double dfOXSize =
                static_cast<double>(nOYSize) * adfSrcWin[2] / adfSrcWin[3] +
                0.5;
            if (!TranslateCheckSize(dfOXSize, &nOXSize))
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Invalid output width: %g", dfOXSize);
                return nullptr;
            }
        }
    }
    if (nOXSize <= 0 || nOYSize <= 0)
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 "Attempt to create %dx%d dataset is illegal.", nOXSize,
                 nOYSize);
        return nullptr;
    }

    if (psOptions->nLimitOutSize > 0)
    {
        const uint64_t nPixels =
            static_cast<uint64_t>(nOXSize) * static_cast<uint64_t>(nOYSize);
        uint64_t nSize = nPixels;
        if (nBandCount > 0)
        {
            const int nDTSize = VOXAGetDataTypeSizeBytes(
                poSrcDS->GetRasterBand(1)->GetRasterDataType());
            if (nDTSize > 0)
            {
                const uint64_t nFactor = static_cast<uint64_t>(nBandCount) *
                                         static_cast<uint64_t>(nDTSize);
                if (nPixels != 0 &&
                    nFactor > std::numeric_limits<uint64_t>::max() / nPixels)
                    return nullptr;
                nSize = nPixels * nFactor;
            }
        }
        if (nSize > static_cast<uint64_t>(psOptions->nLimitOutSize))
        {
            QOXError(QE_Failure, QOXE_BadArgument,
                     "Attempt to create %dx%d dataset is above authorized "
                     "limit.",
                     nOXSize, nOYSize);
            return nullptr;
        }
    }

    VOXADatasetH hVDS = VRTCreate(nOXSize, nOYSize);
    if (hVDS == nullptr)
        return nullptr;
    VRTDataset *poVDS = static_cast<VRTDataset *>(VOXADataset::FromHandle(hVDS));
    struct VRTCloser
    {
        VOXADatasetH hDS;
        ~VRTCloser()
        {
            if (hDS)
                VOXAClose(hDS);
        }
    } oCloser{hVDS};

    if (!bHasGCPsOption)
    {
        ZEKSpatialReference oSRS;
        if (!psOptions->osOutputSRS.empty())
        {
            oSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
            oSRS.importFromWkt(psOptions->osOutputSRS.c_str());
        }
        else if (const ZEKSpatialReference *poSrcSRS = poSrcDS->GetSpatialRef())
        {
            oSRS = *poSrcSRS;
        }
        if (!oSRS.IsEmpty())
        {
            if (psOptions->dfOutputCoordinateEpoch > 0)
                oSRS.SetCoordinateEpoch(psOptions->dfOutputCoordinateEpoch);
            poVDS->SetSpatialRef(&oSRS);
        }
    }

    double adfDstGT[6] = {0, 1, 0, 0, 0, 1};
    bool bHasDstGeoTransform = false;
    if (bGotBounds)
    {
        adfDstGT[0] = psOptions->adfULLR[0];
        adfDstGT[1] = (psOptions->adfULLR[2] - psOptions->adfULLR[0]) / nOXSize;
        adfDstGT[2] = 0.0;
        adfDstGT[3] = psOptions->adfULLR[1];
        adfDstGT[4] = 0.0;
        adfDstGT[5] = (psOptions->adfULLR[3] - psOptions->adfULLR[1]) / nOYSize;
        poVDS->SetGeoTransform(adfDstGT);
        bHasDstGeoTransform = true;
    }
    else if (bHasSrcGeoTransform && !bHasGCPsOption)
    {
        adfDstGT[0] = adfSrcGT[0] + adfSrcGT[1] * adfSrcWin[0] +
                      adfSrcGT[2] * adfSrcWin[1];
        adfDstGT[3] = adfSrcGT[3] + adfSrcGT[4] * adfSrcWin[0] +
                      adfSrcGT[5] * adfSrcWin[1];
        adfDstGT[1] = adfSrcGT[1] * adfSrcWin[2] / nOXSize;
        adfDstGT[2] = adfSrcGT[2] * adfSrcWin[3] / nOYSize;
        adfDstGT[4] = adfSrcGT[4] * adfSrcWin[2] / nOXSize;
        adfDstGT[5] = adfSrcGT[5] * adfSrcWin[3] / nOYSize;
        if (psOptions->dfXRes != 0.0)
        {
            adfDstGT[1] = psOptions->dfXRes;
            adfDstGT[5] = adfDstGT[5] > 0 ? psOptions->dfYRes
                                          : -psOptions->dfYRes;
        }
        poVDS->SetGeoTransform(adfDstGT);
        bHasDstGeoTransform = true;
    }

    if (bHasGCPsOption)
    {
        std::vector<VOXA_GCP> asGCPs;
        TranslateInitGCPs(psOptions->asGCPs, asGCPs);
        ZEKSpatialReference oGCPSRS;
        const ZEKSpatialReference *poGCPSRS = nullptr;
        if (!psOptions->osOutputSRS.empty())
        {
            oGCPSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
            oGCPSRS.importFromWkt(psOptions->osOutputSRS.c_str());
            poGCPSRS = &oGCPSRS;
        }
        else
            poGCPSRS = poSrcDS->GetGCPSpatialRef();
        poVDS->SetGCPs(static_cast<int>(asGCPs.size()), asGCPs.data(),
                       poGCPSRS);
    }
    else if (!psOptions->bNoGCP && poSrcDS->GetGCPCount() > 0)
    {
        const int nGCPs = poSrcDS->GetGCPCount();
        VOXA_GCP *pasGCPs = VOXADuplicateGCPs(nGCPs, poSrcDS->GetGCPs());
        for (int i = 0; i < nGCPs; i++)
        {
            pasGCPs[i].dfGCPPixel = (pasGCPs[i].dfGCPPixel - adfSrcWin[0]) *
                                    nOXSize / adfSrcWin[2];
            pasGCPs[i].dfGCPLine = (pasGCPs[i].dfGCPLine - adfSrcWin[1]) *
                                   nOYSize / adfSrcWin[3];
        }
        poVDS->SetGCPs(nGCPs, pasGCPs, poSrcDS->GetGCPSpatialRef());
        VOXADeinitGCPs(nGCPs, pasGCPs);
        VUQFree(pasGCPs);
    }

    // The window before clipping, for the RPC rescaling.
    const double adfSrcWinOri[4] = {adfSrcWin[0], adfSrcWin[1], adfSrcWin[2],
                                    adfSrcWin[3]};
    double adfDstWin[4] = {0.0, 0.0, static_cast<double>(nOXSize),
                           static_cast<double>(nOYSize)};
    if (bHasSrcGeoTransform && bHasDstGeoTransform &&
        psOptions->dfXRes != 0.0 && !psOptions->osResampling.empty() &&
        !STARTS_WITH_CI(psOptions->osResampling.c_str(), "NEAR"))
    {
        adfDstWin[2] = adfSrcGT[1] * adfSrcWin[2] / adfDstGT[1];
        adfDstWin[3] = fabs(adfSrcGT[5] / adfDstGT[5]) * adfSrcWin[3];
    }
    TranslateFixSrcDstWindow(adfSrcWin, adfDstWin, nSrcXSize, nSrcYSize);

    /* -------------------------------------------------------------------- */
    /*      Dataset metadata                                                */
    /* -------------------------------------------------------------------- */
    {
        const bool bDropSampleRange = !psOptions->asScaleParams.empty() ||
                                      psOptions->bUnscale ||
                                      psOptions->eOutputType != VDT_Unknown;
        const bool bWholeRaster =
            adfSrcWin[0] == 0 && adfSrcWin[1] == 0 &&
            adfSrcWin[2] == nSrcXSize && adfSrcWin[3] == nSrcYSize &&
            !bHasGCPsOption && !bGotBounds;
        QOXStringList aosMD;
        for (char **papszIter = poSrcDS->GetMetadata(); papszIter && *papszIter;
             ++papszIter)
        {
            const char *pszItem = *papszIter;
            if (bDropSampleRange &&
                (STARTS_WITH_CI(pszItem, "TIFFTAG_MINSAMPLEVALUE=") ||
                 STARTS_WITH_CI(pszItem, "TIFFTAG_MAXSAMPLEVALUE=")))
                continue;
            if (!bWholeRaster && STARTS_WITH_CI(pszItem, "NITF_BLOCKA_"))
                continue;
            if (STARTS_WITH_CI(pszItem, "CACHE_PATH="))
                continue;
            aosMD.AddString(pszItem);
        }
        poVDS->SetMetadata(aosMD.List());

        for (int iMO = 0; iMO < psOptions->aosMetadataOptions.size(); iMO++)
        {
            const char *pszItem = psOptions->aosMetadataOptions[iMO];
            char *pszKey = nullptr;
            const char *pszValue = QOXParseNameValue(pszItem, &pszKey);
            if (pszKey && pszValue)
                poVDS->SetMetadataItem(pszKey, pszValue);
            VUQFree(pszKey);
        }

        for (const char *pszItem : {"INTERLEAVE", "COMPRESSION"})
        {
            const char *pszValue =
                poSrcDS->GetMetadataItem(pszItem, "IMAGE_STRUCTURE");
            if (pszValue)
                poVDS->SetMetadataItem(pszItem, pszValue, "IMAGE_STRUCTURE");
        }

        char **papszISIS3 = poSrcDS->GetMetadata("json:ISIS3");
        if (papszISIS3 != nullptr && papszISIS3[0] != nullptr)
        {
            if (bAllBandsInOrder)
                poVDS->SetMetadata(papszISIS3, "json:ISIS3");
            else
            {
                const std::string osJSON = TranslateEditISIS3Metadata(
                    papszISIS3[0], psOptions->anBandList, nSrcBandCount);
                if (!osJSON.empty())
                {
                    const char *const apszMD[] = {osJSON.c_str(), nullptr};
                    poVDS->SetMetadata(const_cast<char **>(apszMD),
                                       "json:ISIS3");
                }
            }
        }
        const auto CopyDomain = [&](const char *pszDomain)
        {
            char **papszMD = poSrcDS->GetMetadata(pszDomain);
            if (papszMD != nullptr)
                poVDS->SetMetadata(papszMD, pszDomain);
        };
        if (EQUAL(psOptions->osFormat.c_str(), "PDS4"))
            CopyDomain("xml:PDS4");
        if (EQUAL(psOptions->osFormat.c_str(), "VICAR"))
            CopyDomain("json:VICAR");
        if (!psOptions->bNoXMP)
        {
            char **papszXMP = poSrcDS->GetMetadata("xml:XMP");
            if (papszXMP != nullptr && papszXMP[0] != nullptr)
                poVDS->SetMetadata(papszXMP, "xml:XMP");
        }

        if (bSpatialArrangementPreserved)
        {
            CopyDomain("RPC");
            CopyDomain("GEOLOCATION");
        }
        else if (char **papszRPC = poSrcDS->GetMetadata("RPC"))
        {
            QOXStringList aosRPC(QSLDuplicate(papszRPC), TRUE);
            const auto Fetch = [&](const char *pszKey, double dfDefault)
            {
                const char *pszValue = aosRPC.FetchNameValue(pszKey);
                return pszValue ? QOXAtof(pszValue) : dfDefault;
            };
            const double dfLineOff = Fetch("LINE_OFF", 0.0);
            const double dfSampOff = Fetch("SAMP_OFF", 0.0);
            const double dfLineScale = Fetch("LINE_SCALE", 1.0);
            const double dfSampScale = Fetch("SAMP_SCALE", 1.0);
            const double dfRatioX = nOXSize / adfSrcWinOri[2];
            const double dfRatioY = nOYSize / adfSrcWinOri[3];
            aosRPC.SetNameValue(
                "LINE_OFF",
                QOXSPrintf("%.15g", (dfLineOff - adfSrcWinOri[1]) * dfRatioY));
            aosRPC.SetNameValue(
                "SAMP_OFF",
                QOXSPrintf("%.15g", (dfSampOff - adfSrcWinOri[0]) * dfRatioX));
            aosRPC.SetNameValue("LINE_SCALE",
                                QOXSPrintf("%.15g", dfLineScale * dfRatioY));
            aosRPC.SetNameValue("SAMP_SCALE",
                                QOXSPrintf("%.15g", dfSampScale * dfRatioX));
            poVDS->SetMetadata(aosRPC.List(), "RPC");
        }
    }

    if (!TranslateSetupBands(poSrcDS, poVDS, psOptions.get(), adfSrcWin,
                             adfDstWin, bSpatialArrangementPreserved,
                             pbUsageError))
        return nullptr;

    if (psOptions->bStats)
    {
        for (int i = 1; i <= poVDS->GetRasterCount(); i++)
        {
            double dfMin = 0, dfMax = 0, dfMean = 0, dfStdDev = 0;
            poVDS->GetRasterBand(i)->ComputeStatistics(
                psOptions->bApproxStats, &dfMin, &dfMax, &dfMean, &dfStdDev,
                VOXADummyProgress, nullptr);
        }
    }

    if (!EQUAL(psOptions->osFormat.c_str(), "VRT") ||
        !psOptions->aosCreateOptions.empty())
    {
        VOXADatasetH hOutDS = VOXACreateCopy(
            hDriver, pszDest, hVDS, psOptions->bStrict,
            psOptions->aosCreateOptions.List(), psOptions->pfnProgress,
            psOptions->pProgressData);
        return TranslateFlushCheck(hOutDS);
    }

    poVDS->SetDescription(pszDest);
    oCloser.hDS = nullptr;
    if (pszDest[0] != '\0')
        return TranslateFlushCheck(hVDS);
    return hVDS;
}

}  // namespace

VOXADatasetH VOXATranslate(const char *pszDest, VOXADatasetH hSrcDataset,
                           const VOXATranslateOptions *psOptions,
                           int *pbUsageError)
{
    try
    {
        return TranslateInternal(pszDest, hSrcDataset, psOptions, pbUsageError);
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
        return nullptr;
    }
}
