/*
 * voxawarp_lib_nodata.cpp: what the warp utility carries from each source
 * to the destination: the nodata part of each warp request, whether chunks
 * without source pixels may be skipped, and the metadata.
 */

#include "voxawarp_lib_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

/************************************************************************/
/*                  Nodata and metadata propagation                     */
/************************************************************************/

void RemoveConflictingMetadata(VOXAMajorObjectH hObj, QSLConstList papszSrcMD,
                               const char *pszValueConflict)
{
    if (hObj == nullptr)
        return;
    for (QSLConstList papszIter = papszSrcMD; papszIter && *papszIter;
         ++papszIter)
    {
        char *pszKey = nullptr;
        const char *pszValueRef = QOXParseNameValue(*papszIter, &pszKey);
        if (pszKey == nullptr)
            continue;
        const char *pszValueComp = VOXAGetMetadataItem(hObj, pszKey, nullptr);
        if ((pszValueRef == nullptr || pszValueComp == nullptr ||
             !EQUAL(pszValueRef, pszValueComp)) &&
            (pszValueComp == nullptr ||
             !EQUAL(pszValueComp, pszValueConflict)))
        {
            if (STARTS_WITH(pszKey, "STATISTICS_"))
                VOXASetMetadataItem(hObj, pszKey, nullptr, nullptr);
            else
                VOXASetMetadataItem(hObj, pszKey, pszValueConflict, nullptr);
        }
        VUQFree(pszKey);
    }
}

void CopyWarpMetadata(int iSrc, VOXADatasetH hSrcDS, VOXADatasetH hDstDS,
                      const VOXAWarpAppOptions *psOptions, bool bEnableDstAlpha)
{
    if (!psOptions->bCopyMetadata)
        return;
    const int nSrcBands = VOXAGetRasterCount(hSrcDS);
    const int nDstBands = VOXAGetRasterCount(hDstDS);
    if (iSrc == 0)
    {
        QOXDebug("WARP",
                 "Copying metadata from first source to destination dataset");
        QOXStringList aosMD;
        for (QSLConstList papszIter = VOXAGetMetadata(hSrcDS, nullptr);
             papszIter && *papszIter; ++papszIter)
        {
            if (STARTS_WITH_CI(*papszIter, "CACHE_PATH="))
                continue;
            if (bEnableDstAlpha && STARTS_WITH_CI(*papszIter, "NODATA_VALUES="))
                continue;
            aosMD.AddString(*papszIter);
        }
        if (!aosMD.empty() &&
            VOXASetMetadata(hDstDS, aosMD.List(), nullptr) != QE_None)
            QOXError(QE_Warning, QOXE_Generic,
                     "error copying metadata to destination dataset.");

        static const char *const apszDomains[][2] = {
            {"ISIS3", "json:ISIS3"}, {"PDS4", "xml:PDS4"},
            {"VICAR", "json:VICAR"}};
        for (const auto &asDomain : apszDomains)
        {
            if (EQUAL(psOptions->osFormat.c_str(), asDomain[0]))
            {
                char **papszMD = VOXAGetMetadata(hSrcDS, asDomain[1]);
                if (papszMD)
                    VOXASetMetadata(hDstDS, papszMD, asDomain[1]);
            }
        }

        if (nSrcBands == nDstBands)
        {
            for (int b = 1; b <= nSrcBands; ++b)
            {
                VOXARasterBandH hSrcBand = VOXAGetRasterBand(hSrcDS, b);
                VOXARasterBandH hDstBand = VOXAGetRasterBand(hDstDS, b);
                QSLConstList papszMD = VOXAGetMetadata(hSrcBand, nullptr);
                if (papszMD && *papszMD)
                {
                    QOXStringList aosBandMD;
                    for (QSLConstList p = papszMD; *p; ++p)
                        if (!STARTS_WITH(*p, "STATISTICS_"))
                            aosBandMD.AddString(*p);
                    VOXASetMetadata(hDstBand, aosBandMD.List(), nullptr);
                }
                if (psOptions->bCopyBandInfo)
                {
                    const char *pszDesc = VOXAGetDescription(hSrcBand);
                    if (pszDesc && pszDesc[0])
                        VOXASetDescription(hDstBand, pszDesc);
                    const char *pszUnit = VOXAGetRasterUnitType(hSrcBand);
                    if (pszUnit && pszUnit[0])
                        VOXASetRasterUnitType(hDstBand, pszUnit);
                }
            }
        }
    }
    else
    {
        QOXDebug("WARP",
                 "Removing conflicting metadata from destination dataset "
                 "(source #%d)",
                 iSrc);
        RemoveConflictingMetadata(hDstDS, VOXAGetMetadata(hSrcDS, nullptr),
                                  psOptions->osMDConflictValue.c_str());
        if (nSrcBands == nDstBands)
        {
            for (int b = 1; b <= nSrcBands; ++b)
            {
                VOXARasterBandH hSrcBand = VOXAGetRasterBand(hSrcDS, b);
                VOXARasterBandH hDstBand = VOXAGetRasterBand(hDstDS, b);
                RemoveConflictingMetadata(
                    hDstBand, VOXAGetMetadata(hSrcBand, nullptr),
                    psOptions->osMDConflictValue.c_str());
                if (psOptions->bCopyBandInfo)
                {
                    const char *pszSrc = VOXAGetDescription(hSrcBand);
                    const char *pszDst = VOXAGetDescription(hDstBand);
                    if (!(pszSrc && pszSrc[0] && pszDst && pszDst[0] &&
                          EQUAL(pszSrc, pszDst)))
                        VOXASetDescription(hDstBand, "");
                    pszSrc = VOXAGetRasterUnitType(hSrcBand);
                    pszDst = VOXAGetRasterUnitType(hDstBand);
                    if (!(pszSrc && pszSrc[0] && pszDst && pszDst[0] &&
                          EQUAL(pszSrc, pszDst)))
                        VOXASetRasterUnitType(hDstBand, "");
                }
            }
        }
    }
}

void SetupWarpNoData(const char *pszDest, int iSrc, VOXADatasetH hSrcDS,
                     VOXADatasetH hWrkSrcDS, VOXADatasetH hDstDS,
                     VOXAWarpOptions *psWO,
                     const VOXAWarpAppOptions *psOptions,
                     bool bEnableDstAlpha, bool bInitDestSetByUser)
{
    const int nBands = psWO->nBandCount;
    const bool bCreatedFirst = psOptions->bCreateOutput && iSrc == 0;

    if (psOptions->bHasSrcNodata &&
        !EQUAL(psOptions->osSrcNodata.c_str(), "none"))
    {
        const QOXStringList aosTokens(
            QSLTokenizeString(psOptions->osSrcNodata.c_str()), TRUE);
        const int nTokenCount = aosTokens.size();
        // Without any token there is nothing to copy from: no source nodata.
        if (nTokenCount > 0)
        {
            psWO->padfSrcNoDataReal =
                static_cast<double *>(QOXCalloc(nBands, sizeof(double)));
            for (int i = 0; i < nBands; ++i)
            {
                if (i < nTokenCount)
                {
                    if (strchr(aosTokens[i], 'i') != nullptr)
                    {
                        if (psWO->padfSrcNoDataImag == nullptr)
                            psWO->padfSrcNoDataImag = static_cast<double *>(
                                QOXCalloc(nBands, sizeof(double)));
                        QOXStringToComplex(aosTokens[i],
                                           psWO->padfSrcNoDataReal + i,
                                           psWO->padfSrcNoDataImag + i);
                        psWO->padfSrcNoDataReal[i] =
                            VOXASnapToFloatMax(psWO->padfSrcNoDataReal[i]);
                        psWO->padfSrcNoDataImag[i] =
                            VOXASnapToFloatMax(psWO->padfSrcNoDataImag[i]);
                    }
                    else
                    {
                        psWO->padfSrcNoDataReal[i] =
                            VOXASnapToFloatMax(QOXAtof(aosTokens[i]));
                    }
                }
                else
                {
                    psWO->padfSrcNoDataReal[i] =
                        psWO->padfSrcNoDataReal[i - 1];
                    if (psWO->padfSrcNoDataImag)
                        psWO->padfSrcNoDataImag[i] =
                            psWO->padfSrcNoDataImag[i - 1];
                }
            }
            if (nBands > 1 &&
                QSLFetchNameValue(psWO->papszWarpOptions,
                                  "UNIFIED_SRC_NODATA") == nullptr)
            {
                QOXDebug("WARP", "Set UNIFIED_SRC_NODATA=YES");
                psWO->papszWarpOptions = QSLSetNameValue(
                    psWO->papszWarpOptions, "UNIFIED_SRC_NODATA", "YES");
            }
        }
    }
    else if (!psOptions->bHasSrcNodata)
    {
        int bHaveNodata = FALSE;
        double dfReal = 0.0;
        for (int i = 0; !bHaveNodata && i < nBands; ++i)
        {
            VOXARasterBandH hBand =
                VOXAGetRasterBand(hWrkSrcDS, psWO->panSrcBands[i]);
            dfReal = VOXAGetRasterNoDataValue(hBand, &bHaveNodata);
        }
        if (bHaveNodata)
        {
            if (!psOptions->bQuiet)
            {
                if (std::isnan(dfReal))
                    printf("Using internal nodata values (e.g. nan) for "
                           "image %s.\n",
                           VOXAGetDescription(hSrcDS));
                else
                    printf("%s", QOXSPrintf("Using internal nodata values "
                                            "(e.g. %g) for image %s.\n",
                                            dfReal,
                                            VOXAGetDescription(hSrcDS)));
            }
            psWO->padfSrcNoDataReal =
                static_cast<double *>(QOXMalloc(nBands * sizeof(double)));
            for (int i = 0; i < nBands; ++i)
            {
                VOXARasterBandH hBand =
                    VOXAGetRasterBand(hWrkSrcDS, psWO->panSrcBands[i]);
                int bHas = FALSE;
                const double dfVal = VOXAGetRasterNoDataValue(hBand, &bHas);
                psWO->padfSrcNoDataReal[i] = bHas ? dfVal : -123456.789;
            }
        }
    }

    if (psOptions->bHasDstNodata &&
        !EQUAL(psOptions->osDstNodata.c_str(), "none"))
    {
        const QOXStringList aosTokens(
            QSLTokenizeString(psOptions->osDstNodata.c_str()), TRUE);
        const int nTokenCount = aosTokens.size();
        bool bDstNoDataNone = true;
        psWO->padfDstNoDataReal =
            static_cast<double *>(QOXMalloc(nBands * sizeof(double)));
        psWO->padfDstNoDataImag =
            static_cast<double *>(QOXCalloc(nBands, sizeof(double)));
        for (int i = 0; i < nBands; ++i)
            psWO->padfDstNoDataReal[i] = -1.1e20;

        for (int i = 0; i < nBands; ++i)
        {
            if (i < nTokenCount)
            {
                if (EQUAL(aosTokens[i], "none"))
                {
                    QOXDebug("WARP", "dstnodata of band %d not set", i);
                    bDstNoDataNone = true;
                    continue;
                }
                QOXStringToComplex(aosTokens[i], psWO->padfDstNoDataReal + i,
                                   psWO->padfDstNoDataImag + i);
                psWO->padfDstNoDataReal[i] =
                    VOXASnapToFloatMax(psWO->padfDstNoDataReal[i]);
                psWO->padfDstNoDataImag[i] =
                    VOXASnapToFloatMax(psWO->padfDstNoDataImag[i]);
                bDstNoDataNone = false;
                QOXDebug("WARP", "dstnodata of band %d set to %f", i,
                         psWO->padfDstNoDataReal[i]);
            }
            else if (bDstNoDataNone)
            {
                QOXDebug("WARP", "dstnodata value of band %d not set", i);
                continue;
            }
            else
            {
                psWO->padfDstNoDataReal[i] = psWO->padfDstNoDataReal[i - 1];
                psWO->padfDstNoDataImag[i] = psWO->padfDstNoDataImag[i - 1];
                QOXDebug("WARP", "dstnodata of band %d set from previous band",
                         i);
            }

            VOXARasterBandH hBand = VOXAGetRasterBand(hDstDS, i + 1);
            if (hBand == nullptr)
                continue;
            int bClamped = FALSE;
            int bRounded = FALSE;
            const VOXADataType eDT = VOXAGetRasterDataType(hBand);
            psWO->padfDstNoDataReal[i] = VOXAAdjustValueToDataType(
                eDT, psWO->padfDstNoDataReal[i], &bClamped, &bRounded);
            if (bClamped)
                QOXError(QE_Warning, QOXE_Generic,
                         "for band %d, destination nodata value has been "
                         "clamped to %.0f, the original value being out of "
                         "range.",
                         i + 1, psWO->padfDstNoDataReal[i]);
            else if (bRounded)
                QOXError(QE_Warning, QOXE_Generic,
                         "for band %d, destination nodata value has been "
                         "rounded to %.0f, %s being an integer datatype.",
                         i + 1, psWO->padfDstNoDataReal[i],
                         VOXAGetDataTypeName(eDT));

            if (bCreatedFirst)
                VOXASetRasterNoDataValue(
                    VOXAGetRasterBand(hDstDS, psWO->panDstBands[i]),
                    psWO->padfDstNoDataReal[i]);
        }
    }

    if (psOptions->bHasDstNodata)
        return;

    {
        bool bAllHave = nBands > 0;
        for (int i = 0; bAllHave && i < nBands; ++i)
        {
            int bHas = FALSE;
            VOXARasterBandH hBand = VOXAGetRasterBand(hDstDS, i + 1);
            if (hBand == nullptr)
            {
                bAllHave = false;
                break;
            }
            VOXAGetRasterNoDataValue(hBand, &bHas);
            bAllHave = bHas != FALSE;
        }
        if (bAllHave)
        {
            if (psWO->padfDstNoDataReal == nullptr)
                psWO->padfDstNoDataReal =
                    static_cast<double *>(QOXCalloc(nBands, sizeof(double)));
            for (int i = 0; i < nBands; ++i)
            {
                psWO->padfDstNoDataReal[i] = VOXAGetRasterNoDataValue(
                    VOXAGetRasterBand(hDstDS, i + 1), nullptr);
                QOXDebug("WARP", "band=%d dstNoData=%f", i,
                         psWO->padfDstNoDataReal[i]);
            }
        }
    }

    if (psWO->padfSrcNoDataReal == nullptr)
        return;

    if (psWO->padfDstNoDataReal == nullptr || !bCreatedFirst ||
        bEnableDstAlpha)
    {
        if (psWO->padfDstNoDataReal == nullptr && !bEnableDstAlpha)
        {
            psWO->padfDstNoDataReal =
                static_cast<double *>(QOXMalloc(nBands * sizeof(double)));
            memcpy(psWO->padfDstNoDataReal, psWO->padfSrcNoDataReal,
                   nBands * sizeof(double));
            if (psWO->padfSrcNoDataImag)
            {
                psWO->padfDstNoDataImag =
                    static_cast<double *>(QOXMalloc(nBands * sizeof(double)));
                memcpy(psWO->padfDstNoDataImag, psWO->padfSrcNoDataImag,
                       nBands * sizeof(double));
            }
            if (!psOptions->bQuiet)
                printf("Copying nodata values from source %s to destination "
                       "%s.\n",
                       VOXAGetDescription(hSrcDS), pszDest);
            for (int i = 0; i < nBands; ++i)
            {
                QOXDebug("WARP", "srcNoData=%f dstNoData=%f",
                         psWO->padfSrcNoDataReal[i],
                         psWO->padfDstNoDataReal[i]);
                if (bCreatedFirst)
                {
                    QOXDebug("WARP",
                             "calling VOXASetRasterNoDataValue() for band#%d",
                             i);
                    VOXASetRasterNoDataValue(
                        VOXAGetRasterBand(hDstDS, psWO->panDstBands[i]),
                        psWO->padfDstNoDataReal[i]);
                }
            }
        }
        if (bCreatedFirst && !bInitDestSetByUser)
            psWO->papszWarpOptions = QSLSetNameValue(psWO->papszWarpOptions,
                                                     "INIT_DEST", "NO_DATA");
    }
    else
    {
        for (int i = 0; i < nBands; ++i)
        {
            VOXARasterBandH hDstBand =
                VOXAGetRasterBand(hDstDS, psWO->panDstBands[i]);
            bool bOK;
            {
                QOXErrorHandlerScope oScope(QOXQuietErrorHandler);
                bOK = VOXASetRasterNoDataValue(
                          hDstBand, psWO->padfSrcNoDataReal[i]) == QE_None;
                if (bOK)
                {
                    int bHas = FALSE;
                    const double dfBack =
                        VOXAGetRasterNoDataValue(hDstBand, &bHas);
                    bOK = bHas &&
                          (dfBack == psWO->padfSrcNoDataReal[i] ||
                           (std::isnan(dfBack) &&
                            std::isnan(psWO->padfSrcNoDataReal[i])));
                }
            }
            if (!bOK)
                break;
            if (i == 0 && !psOptions->bQuiet)
                printf("Copying nodata values from source %s to destination "
                       "%s.\n",
                       VOXAGetDescription(hSrcDS), pszDest);
            psWO->padfDstNoDataReal[i] = psWO->padfSrcNoDataReal[i];
            if (i == 0 && !bInitDestSetByUser)
                psWO->papszWarpOptions = QSLSetNameValue(
                    psWO->papszWarpOptions, "INIT_DEST", "NO_DATA");
        }
    }
}

void SetupSkipNoSource(int iSrc, VOXADatasetH hDstDS, VOXAWarpOptions *psWO,
                       const VOXAWarpAppOptions *psOptions)
{
    if (!(psOptions->bCreateOutput && iSrc == 0 &&
          QSLFetchNameValue(psWO->papszWarpOptions, "SKIP_NOSOURCE") ==
              nullptr &&
          QSLFetchNameValue(psWO->papszWarpOptions, "STREAMABLE_OUTPUT") ==
              nullptr))
        return;
    const char *pszFormat = psOptions->osFormat.c_str();
    const bool bMEM = EQUAL(pszFormat, "MEM");
    if (!bMEM && !EQUAL(pszFormat, "GTiff") && !EQUAL(pszFormat, "GPKG"))
        return;

    const int nDstBands = VOXAGetRasterCount(hDstDS);
    auto MEMNoDataOK = [&]()
    {
        for (int k = 1; k <= nDstBands; ++k)
        {
            int bHas = FALSE;
            const double dfND =
                VOXAGetRasterNoDataValue(VOXAGetRasterBand(hDstDS, k), &bHas);
            if (bHas && dfND != 0.0)
                return false;
        }
        return true;
    };

    const char *pszInitDest =
        QSLFetchNameValue(psWO->papszWarpOptions, "INIT_DEST");
    if (pszInitDest != nullptr && !EQUAL(pszInitDest, "NO_DATA"))
    {
        const QOXStringList aosTokens(QSLTokenizeString(pszInitDest), TRUE);
        const int nTokens = aosTokens.size();
        if (nTokens != 1 && nTokens != nDstBands)
            return;
        for (int k = 1; k <= nDstBands; ++k)
        {
            const double dfInit = VOXASnapToFloatMax(
                QOXAtofM(aosTokens[std::min(k - 1, nTokens - 1)]));
            int bHas = FALSE;
            const double dfND =
                VOXAGetRasterNoDataValue(VOXAGetRasterBand(hDstDS, k), &bHas);
            if (!(dfInit == (bHas ? dfND : 0.0)))
                return;
        }
        if (bMEM && !MEMNoDataOK())
            return;
    }
    else if (bMEM && !MEMNoDataOK())
    {
        return;
    }
    QOXDebug("VOXAWARP", "Defining SKIP_NOSOURCE=YES");
    psWO->papszWarpOptions =
        QSLSetNameValue(psWO->papszWarpOptions, "SKIP_NOSOURCE", "YES");
}

