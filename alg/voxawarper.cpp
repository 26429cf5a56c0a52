/*
 * voxawarper.cpp: the warp request record, the nodata, alpha and mask-band
 * maskers, and the reprojection entry points.
 */
#include "voxawarper.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "voxa_priv.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

/* ======================================================================== */
/*      Options record                                                     */
/* ======================================================================== */

VOXAWarpOptions *VOXACreateWarpOptions()
{
    VOXAWarpOptions *psOptions =
        static_cast<VOXAWarpOptions *>(QOXCalloc(sizeof(VOXAWarpOptions), 1));
    psOptions->nBandCount = 0;
    psOptions->eResampleAlg = VRA_NearestNeighbour;
    psOptions->pfnProgress = VOXADummyProgress;
    psOptions->eWorkingDataType = VDT_Unknown;
    return psOptions;
}

namespace
{
template <class T> T *VOXADuplicateArray(const T *pSrc, int nCount)
{
    if (pSrc == nullptr || nCount <= 0)
        return nullptr;
    T *pDst = static_cast<T *>(QOXMalloc(sizeof(T) * nCount));
    memcpy(pDst, pSrc, sizeof(T) * nCount);
    return pDst;
}
}  // namespace

VOXAWarpOptions *VOXACloneWarpOptions(const VOXAWarpOptions *psSrcOptions)
{
    VOXAWarpOptions *psDstOptions = VOXACreateWarpOptions();
    memcpy(psDstOptions, psSrcOptions, sizeof(VOXAWarpOptions));
    const int n = psSrcOptions->nBandCount;
    psDstOptions->papszWarpOptions =
        QSLDuplicate(psSrcOptions->papszWarpOptions);
    psDstOptions->panSrcBands =
        VOXADuplicateArray(psSrcOptions->panSrcBands, n);
    psDstOptions->panDstBands =
        VOXADuplicateArray(psSrcOptions->panDstBands, n);
    psDstOptions->padfSrcNoDataReal =
        VOXADuplicateArray(psSrcOptions->padfSrcNoDataReal, n);
    psDstOptions->padfSrcNoDataImag =
        VOXADuplicateArray(psSrcOptions->padfSrcNoDataImag, n);
    psDstOptions->padfDstNoDataReal =
        VOXADuplicateArray(psSrcOptions->padfDstNoDataReal, n);
    psDstOptions->padfDstNoDataImag =
        VOXADuplicateArray(psSrcOptions->padfDstNoDataImag, n);
    psDstOptions->papfnSrcPerBandValidityMaskFunc = VOXADuplicateArray(
        psSrcOptions->papfnSrcPerBandValidityMaskFunc, n);
    psDstOptions->papSrcPerBandValidityMaskFuncArg = nullptr;
    if (psSrcOptions->hCutline != nullptr)
        psDstOptions->hCutline = ZEK_G_Clone(psSrcOptions->hCutline);
    return psDstOptions;
}

void VOXADestroyWarpOptions(VOXAWarpOptions *psOptions)
{
    if (psOptions == nullptr)
        return;
    QSLDestroy(psOptions->papszWarpOptions);
    QOXFree(psOptions->panSrcBands);
    QOXFree(psOptions->panDstBands);
    QOXFree(psOptions->padfSrcNoDataReal);
    QOXFree(psOptions->padfSrcNoDataImag);
    QOXFree(psOptions->padfDstNoDataReal);
    QOXFree(psOptions->padfDstNoDataImag);
    QOXFree(psOptions->papfnSrcPerBandValidityMaskFunc);
    QOXFree(psOptions->papSrcPerBandValidityMaskFuncArg);
    if (psOptions->hCutline != nullptr)
        ZEK_G_DestroyGeometry(psOptions->hCutline);
    QOXFree(psOptions);
}

void VOXAWarpInitDefaultBandMapping(VOXAWarpOptions *psOptionsIn,
                                    int nBandCount)
{
    if (psOptionsIn->nBandCount != 0)
        return;
    psOptionsIn->nBandCount = nBandCount;
    psOptionsIn->panSrcBands = static_cast<int *>(
        QOXMalloc(sizeof(int) * std::max(nBandCount, 1)));
    psOptionsIn->panDstBands = static_cast<int *>(
        QOXMalloc(sizeof(int) * std::max(nBandCount, 1)));
    for (int i = 0; i < nBandCount; ++i)
    {
        psOptionsIn->panSrcBands[i] = i + 1;
        psOptionsIn->panDstBands[i] = i + 1;
    }
}

namespace
{
void VOXAWarpInitNoDataArray(VOXAWarpOptions *psOptionsIn, double **ppadf,
                             double dfValue)
{
    if (psOptionsIn->nBandCount <= 0 || *ppadf != nullptr)
        return;
    *ppadf = static_cast<double *>(
        QOXMalloc(sizeof(double) * psOptionsIn->nBandCount));
    for (int i = 0; i < psOptionsIn->nBandCount; ++i)
        (*ppadf)[i] = dfValue;
}
}  // namespace

void VOXAWarpInitSrcNoDataReal(VOXAWarpOptions *psOptionsIn,
                               double dNoDataReal)
{
    VALIDATE_POINTER0(psOptionsIn, "VOXAWarpInitSrcNoDataReal");
    VOXAWarpInitNoDataArray(psOptionsIn, &psOptionsIn->padfSrcNoDataReal,
                            dNoDataReal);
}

void VOXAWarpInitSrcNoDataImag(VOXAWarpOptions *psOptionsIn,
                               double dNoDataImag)
{
    VALIDATE_POINTER0(psOptionsIn, "VOXAWarpInitSrcNoDataImag");
    VOXAWarpInitNoDataArray(psOptionsIn, &psOptionsIn->padfSrcNoDataImag,
                            dNoDataImag);
}

void VOXAWarpInitDstNoDataReal(VOXAWarpOptions *psOptionsIn,
                               double dNoDataReal)
{
    VALIDATE_POINTER0(psOptionsIn, "VOXAWarpInitDstNoDataReal");
    VOXAWarpInitNoDataArray(psOptionsIn, &psOptionsIn->padfDstNoDataReal,
                            dNoDataReal);
}

void VOXAWarpInitDstNoDataImag(VOXAWarpOptions *psOptionsIn,
                               double dNoDataImag)
{
    VALIDATE_POINTER0(psOptionsIn, "VOXAWarpInitDstNoDataImag");
    VOXAWarpInitNoDataArray(psOptionsIn, &psOptionsIn->padfDstNoDataImag,
                            dNoDataImag);
}

void VOXAWarpInitNoDataReal(VOXAWarpOptions *psOptionsIn, double dNoDataReal)
{
    VOXAWarpInitDstNoDataReal(psOptionsIn, dNoDataReal);
    VOXAWarpInitSrcNoDataReal(psOptionsIn, dNoDataReal);
}

void VOXAWarpResolveWorkingDataType(VOXAWarpOptions *psOptions)
{
    if (psOptions == nullptr || psOptions->eWorkingDataType != VDT_Unknown)
        return;
    VOXADataType eType = VDT_Byte;
    for (int i = 0; i < psOptions->nBandCount; ++i)
    {
        VOXARasterBandH hBand = nullptr;
        if (psOptions->hDstDS != nullptr && psOptions->panDstBands != nullptr)
            hBand = VOXAGetRasterBand(psOptions->hDstDS,
                                      psOptions->panDstBands[i]);
        else if (psOptions->hSrcDS != nullptr &&
                 psOptions->panSrcBands != nullptr)
            hBand = VOXAGetRasterBand(psOptions->hSrcDS,
                                      psOptions->panSrcBands[i]);
        if (hBand != nullptr)
            eType = VOXADataTypeUnion(eType, VOXAGetRasterDataType(hBand));
        if (psOptions->padfSrcNoDataReal != nullptr)
            eType = VOXADataTypeUnionWithValue(
                eType, psOptions->padfSrcNoDataReal[i], FALSE);
        if (psOptions->padfSrcNoDataImag != nullptr &&
            psOptions->padfSrcNoDataImag[i] != 0.0)
            eType = VOXADataTypeUnionWithValue(
                eType, psOptions->padfSrcNoDataImag[i], TRUE);
        if (psOptions->padfDstNoDataReal != nullptr)
            eType = VOXADataTypeUnionWithValue(
                eType, psOptions->padfDstNoDataReal[i], FALSE);
        if (psOptions->padfDstNoDataImag != nullptr &&
            psOptions->padfDstNoDataImag[i] != 0.0)
            eType = VOXADataTypeUnionWithValue(
                eType, psOptions->padfDstNoDataImag[i], TRUE);
    }
    if (QOXFetchBool(psOptions->papszWarpOptions, "APPLY_VERTICAL_SHIFT",
                     false) &&
        !VOXADataTypeIsFloating(eType) && !VOXADataTypeIsComplex(eType) &&
        QOXAtof(QSLFetchNameValueDef(psOptions->papszWarpOptions,
                                     "MULT_FACTOR_VERTICAL_SHIFT", "1.0")) !=
            1.0)
        eType = VOXADataTypeUnion(eType, VDT_Float32);
    psOptions->eWorkingDataType = eType;
}

/* ======================================================================== */
/*      Maskers                                                            */
/* ======================================================================== */

namespace
{

inline void VOXAClearBit(uint32_t *panMask, size_t i)
{
    panMask[i >> 5] &= ~(1U << (i & 31));
}

/* Whether a floating pixel matches the nodata value, to a relative
 * tolerance of two ulps of a 32-bit float. */
template <class T> inline bool VOXAIsNoDataFloat(T p, T r)
{
    if (std::isnan(r))
        return std::isnan(p);
    return p == r ||
           std::fabs(p - r) <
               static_cast<T>(1.1920928955078125e-7) * std::fabs(p + r) * 2;
}

template <class T>
bool VOXAIntegerNoDataMask(const T *pData, size_t nPixels, double dfReal,
                           double dfImag, double dfMin, double dfMax,
                           uint32_t *panMask, int *pbAllValid)
{
    if (dfReal < dfMin || dfReal > dfMax || dfImag != 0.0)
    {
        *pbAllValid = TRUE;
        return true;
    }
    const T nNoData = static_cast<T>(std::floor(dfReal + 0.000001));
    bool bMatched = false;
    for (size_t i = 0; i < nPixels; ++i)
    {
        if (pData[i] == nNoData)
        {
            VOXAClearBit(panMask, i);
            bMatched = true;
        }
    }
    *pbAllValid = !bMatched;
    return true;
}

}  // namespace

QOXErr VOXAWarpNoDataMasker(void *pMaskFuncArg, int nBandCount,
                            VOXADataType eType, int /* nXOff */,
                            int /* nYOff */, int nXSize, int nYSize,
                            uint8_t **ppImageData, int bMaskIsFloat,
                            void *pValidityMask, int *pbOutAllValid)
{
    const double *padfNoData = static_cast<const double *>(pMaskFuncArg);
    uint32_t *panMask = static_cast<uint32_t *>(pValidityMask);
    *pbOutAllValid = FALSE;
    if (nBandCount != 1 || bMaskIsFloat)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Invalid nBandCount or bMaskIsFloat argument in "
                 "SourceNoDataMask");
        return QE_Failure;
    }
    const size_t nPixels =
        static_cast<size_t>(std::max(nXSize, 0)) * std::max(nYSize, 0);
    const uint8_t *pabyData = *ppImageData;
    const double dfReal = padfNoData[0];
    const double dfImag = padfNoData[1];
    switch (eType)
    {
        case VDT_Byte:
            VOXAIntegerNoDataMask(pabyData, nPixels, dfReal, dfImag, 0,
                                  255.000001, panMask, pbOutAllValid);
            return QE_None;
        case VDT_UInt16:
            VOXAIntegerNoDataMask(reinterpret_cast<const uint16_t *>(pabyData),
                                  nPixels, dfReal, dfImag, 0, 65535.000001,
                                  panMask, pbOutAllValid);
            return QE_None;
        case VDT_Int16:
            VOXAIntegerNoDataMask(reinterpret_cast<const int16_t *>(pabyData),
                                  nPixels, dfReal, dfImag, -32768,
                                  32767.000001, panMask, pbOutAllValid);
            return QE_None;
        case VDT_Float32:
        {
            if (dfImag != 0.0)
            {
                *pbOutAllValid = TRUE;
                return QE_None;
            }
            const float fNoData = static_cast<float>(dfReal);
            const float *pafData = reinterpret_cast<const float *>(pabyData);
            bool bMatched = false;
            for (size_t i = 0; i < nPixels; ++i)
            {
                if (VOXAIsNoDataFloat<float>(pafData[i], fNoData))
                {
                    VOXAClearBit(panMask, i);
                    bMatched = true;
                }
            }
            *pbOutAllValid = !bMatched;
            return QE_None;
        }
        case VDT_Float64:
        {
            if (dfImag != 0.0)
            {
                *pbOutAllValid = TRUE;
                return QE_None;
            }
            const double *padfData = reinterpret_cast<const double *>(pabyData);
            bool bMatched = false;
            for (size_t i = 0; i < nPixels; ++i)
            {
                if (VOXAIsNoDataFloat<double>(padfData[i], dfReal))
                {
                    VOXAClearBit(panMask, i);
                    bMatched = true;
                }
            }
            *pbOutAllValid = !bMatched;
            return QE_None;
        }
        default:
        {
            const int nWordSize = VOXAGetDataTypeSizeBytes(eType);
            std::vector<double> adfRow(2 * static_cast<size_t>(
                                               std::max(nXSize, 0)));
            bool bMatched = false;
            for (int iY = 0; iY < nYSize; ++iY)
            {
                VOXACopyWords(pabyData + static_cast<size_t>(nWordSize) *
                                             iY * nXSize,
                              eType, nWordSize, adfRow.data(), VDT_CFloat64,
                              16, nXSize);
                for (int iX = 0; iX < nXSize; ++iX)
                {
                    if (VOXAIsNoDataFloat<double>(adfRow[2 * iX], dfReal))
                    {
                        VOXAClearBit(panMask,
                                     static_cast<size_t>(iY) * nXSize + iX);
                        bMatched = true;
                    }
                }
            }
            *pbOutAllValid = !bMatched;
            return QE_None;
        }
    }
}

QOXErr VOXAWarpSrcAlphaMasker(void *pMaskFuncArg, int /* nBandCount */,
                              VOXADataType /* eType */, int nXOff, int nYOff,
                              int nXSize, int nYSize,
                              uint8_t ** /* ppImageData */, int bMaskIsFloat,
                              void *pValidityMask, int *pbOutAllOpaque)
{
    const VOXAWarpOptions *psWO =
        static_cast<const VOXAWarpOptions *>(pMaskFuncArg);
    *pbOutAllOpaque = FALSE;
    if (!bMaskIsFloat || psWO == nullptr || psWO->nSrcAlphaBand <= 0)
        return QE_Failure;
    VOXARasterBandH hAlphaBand =
        VOXAGetRasterBand(psWO->hSrcDS, psWO->nSrcAlphaBand);
    if (hAlphaBand == nullptr)
        return QE_Failure;
    float *pafMask = static_cast<float *>(pValidityMask);
    const float fInv = static_cast<float>(
        1.0 / QOXAtof(QSLFetchNameValueDef(psWO->papszWarpOptions,
                                           "SRC_ALPHA_MAX", "255")));
    const QOXErr eErr =
        VOXARasterIO(hAlphaBand, VF_Read, nXOff, nYOff, nXSize, nYSize,
                     pafMask, nXSize, nYSize, VDT_Float32, 0, 0);
    if (eErr != QE_None)
        return eErr;
    const size_t nPixels =
        static_cast<size_t>(std::max(nXSize, 0)) * std::max(nYSize, 0);
    bool bAllOpaque = true;
    for (size_t i = 0; i < nPixels; ++i)
    {
        pafMask[i] *= fInv;
        if (pafMask[i] >= 1.0f)
            pafMask[i] = 1.0f;
        else
            bAllOpaque = false;
    }
    *pbOutAllOpaque = bAllOpaque;
    return QE_None;
}

QOXErr VOXAWarpDstAlphaMasker(void *pMaskFuncArg, int nBandCount,
                              VOXADataType /* eType */, int nXOff, int nYOff,
                              int nXSize, int nYSize,
                              uint8_t ** /* ppImageData */, int bMaskIsFloat,
                              void *pValidityMask)
{
    const VOXAWarpOptions *psWO =
        static_cast<const VOXAWarpOptions *>(pMaskFuncArg);
    if (!bMaskIsFloat || psWO == nullptr || psWO->nDstAlphaBand <= 0)
        return QE_Failure;
    VOXARasterBandH hAlphaBand =
        VOXAGetRasterBand(psWO->hDstDS, psWO->nDstAlphaBand);
    if (hAlphaBand == nullptr)
        return QE_Failure;
    float *pafMask = static_cast<float *>(pValidityMask);
    const size_t nPixels =
        static_cast<size_t>(std::max(nXSize, 0)) * std::max(nYSize, 0);

    if (nBandCount >= 0)
    {
        if (QSLFetchNameValue(psWO->papszWarpOptions, "INIT_DEST") != nullptr)
        {
            for (size_t i = 0; i < nPixels; ++i)
                pafMask[i] = 0.0f;
            return QE_None;
        }
        const float fInv = static_cast<float>(
            1.0 / QOXAtof(QSLFetchNameValueDef(psWO->papszWarpOptions,
                                               "DST_ALPHA_MAX", "255")));
        const QOXErr eErr =
            VOXARasterIO(hAlphaBand, VF_Read, nXOff, nYOff, nXSize, nYSize,
                         pafMask, nXSize, nYSize, VDT_Float32, 0, 0);
        if (eErr != QE_None)
            return eErr;
        for (size_t i = 0; i < nPixels; ++i)
            pafMask[i] = std::min(1.0f, pafMask[i] * fInv);
        return QE_None;
    }

    const VOXADataType eAlphaType = VOXAGetRasterDataType(hAlphaBand);
    float fFactor = static_cast<float>(QOXAtof(
        QSLFetchNameValueDef(psWO->papszWarpOptions, "DST_ALPHA_MAX", "255")));
    if (eAlphaType >= VDT_Byte && eAlphaType <= VDT_Int32)
        fFactor += 0.1f;
    for (size_t i = 0; i < nPixels; ++i)
        pafMask[i] = std::trunc(pafMask[i] * fFactor);
    return VOXARasterIO(hAlphaBand, VF_Write, nXOff, nYOff, nXSize, nYSize,
                        pafMask, nXSize, nYSize, VDT_Float32, 0, 0);
}

QOXErr VOXAWarpSrcMaskMasker(void *pMaskFuncArg, int /* nBandCount */,
                             VOXADataType /* eType */, int nXOff, int nYOff,
                             int nXSize, int nYSize,
                             uint8_t ** /* ppImageData */, int bMaskIsFloat,
                             void *pValidityMask)
{
    const VOXAWarpOptions *psWO =
        static_cast<const VOXAWarpOptions *>(pMaskFuncArg);
    if (bMaskIsFloat || psWO == nullptr)
        return QE_Failure;
    std::unique_ptr<uint8_t, decltype(&VUQFree)> pabySrcMask(
        static_cast<uint8_t *>(VUQ_MALLOC2_VERBOSE(std::max(nXSize, 0),
                                                   std::max(nYSize, 0))),
        VUQFree);
    if (!pabySrcMask && nXSize > 0 && nYSize > 0)
        return QE_Failure;
    VOXARasterBandH hSrcBand =
        psWO->panSrcBands != nullptr
            ? VOXAGetRasterBand(psWO->hSrcDS, psWO->panSrcBands[0])
            : nullptr;
    if (hSrcBand == nullptr)
        return QE_Failure;
    VOXARasterBandH hMaskBand = VOXAGetMaskBand(hSrcBand);
    if (hMaskBand == nullptr)
        return QE_Failure;
    const QOXErr eErr =
        VOXARasterIO(hMaskBand, VF_Read, nXOff, nYOff, nXSize, nYSize,
                     pabySrcMask.get(), nXSize, nYSize, VDT_Byte, 0, 0);
    if (eErr != QE_None)
        return eErr;
    uint32_t *panMask = static_cast<uint32_t *>(pValidityMask);
    const size_t nPixels =
        static_cast<size_t>(std::max(nXSize, 0)) * std::max(nYSize, 0);
    for (size_t i = 0; i < nPixels; ++i)
    {
        if (pabySrcMask.get()[i] == 0)
            VOXAClearBit(panMask, i);
    }
    return QE_None;
}

/* ======================================================================== */
/*      Reprojection entry points                                          */
/* ======================================================================== */

QOXErr VOXAReprojectImage(VOXADatasetH hSrcDS, const char *pszSrcWKT,
                          VOXADatasetH hDstDS, const char *pszDstWKT,
                          VOXAWarpResampling eResampleAlg,
                          double /* dfWarpMemoryLimit */, double dfMaxError,
                          VOXAProgressCallback pfnProgress, void *pProgressArg,
                          VOXAWarpOptions *psOptions)
{
    void *hTransformArg = VOXACreateGenImgProjTransformer(
        hSrcDS, pszSrcWKT, hDstDS, pszDstWKT, TRUE, 1000.0, 0);
    if (hTransformArg == nullptr)
        return QE_Failure;

    VOXAWarpOptions *psWOptions = psOptions == nullptr
                                      ? VOXACreateWarpOptions()
                                      : VOXACloneWarpOptions(psOptions);
    psWOptions->eResampleAlg = eResampleAlg;

    void *hApproxArg = nullptr;
    if (dfMaxError > 0.0)
    {
        hApproxArg = VOXACreateApproxTransformer(VOXAGenImgProjTransform,
                                                 hTransformArg, dfMaxError);
        psWOptions->pTransformerArg = hApproxArg;
        psWOptions->pfnTransformer = VOXAApproxTransform;
    }
    else
    {
        psWOptions->pTransformerArg = hTransformArg;
        psWOptions->pfnTransformer = VOXAGenImgProjTransform;
    }
    psWOptions->hSrcDS = hSrcDS;
    psWOptions->hDstDS = hDstDS;

    int nSrcBands = VOXAGetRasterCount(hSrcDS);
    if (nSrcBands > 0 &&
        VOXAGetRasterColorInterpretation(VOXAGetRasterBand(
            hSrcDS, nSrcBands)) == VCI_AlphaBand)
    {
        psWOptions->nSrcAlphaBand = nSrcBands;
        nSrcBands--;
    }
    int nDstBands = VOXAGetRasterCount(hDstDS);
    if (nDstBands > 0 &&
        VOXAGetRasterColorInterpretation(VOXAGetRasterBand(
            hDstDS, nDstBands)) == VCI_AlphaBand)
    {
        psWOptions->nDstAlphaBand = nDstBands;
        nDstBands--;
    }
    VOXAWarpInitDefaultBandMapping(psWOptions, std::min(nSrcBands, nDstBands));

    for (int i = 0; i < psWOptions->nBandCount; ++i)
    {
        int bHasNoData = FALSE;
        VOXARasterBandH hBand = VOXAGetRasterBand(hSrcDS, i + 1);
        double dfNoData = hBand != nullptr
                              ? VOXAGetRasterNoDataValue(hBand, &bHasNoData)
                              : 0.0;
        if (bHasNoData)
        {
            VOXAWarpInitSrcNoDataReal(psWOptions, -1.1e20);
            psWOptions->padfSrcNoDataReal[i] = dfNoData;
        }
        bHasNoData = FALSE;
        hBand = VOXAGetRasterBand(hDstDS, i + 1);
        dfNoData = hBand != nullptr
                       ? VOXAGetRasterNoDataValue(hBand, &bHasNoData)
                       : 0.0;
        if (bHasNoData)
        {
            VOXAWarpInitDstNoDataReal(psWOptions, -1.1e20);
            psWOptions->padfDstNoDataReal[i] = dfNoData;
        }
    }

    if (pfnProgress != nullptr)
    {
        psWOptions->pfnProgress = pfnProgress;
        psWOptions->pProgressArg = pProgressArg;
    }

    QOXErr eErr = QE_Failure;
    {
        VOXAWarpOperation oWarper;
        eErr = oWarper.Initialize(psWOptions);
        if (eErr == QE_None)
            eErr = oWarper.ChunkAndWarpImage(0, 0, VOXAGetRasterXSize(hDstDS),
                                             VOXAGetRasterYSize(hDstDS));
    }

    VOXADestroyGenImgProjTransformer(hTransformArg);
    if (hApproxArg != nullptr)
        VOXADestroyApproxTransformer(hApproxArg);
    VOXADestroyWarpOptions(psWOptions);
    return eErr;
}

QOXErr VOXACreateAndReprojectImage(
    VOXADatasetH hSrcDS, const char *pszSrcWKT, const char *pszDstFilename,
    const char *pszDstWKT, VOXADriverH hDstDriver, char **papszCreateOptions,
    VOXAWarpResampling eResampleAlg, double dfWarpMemoryLimit,
    double dfMaxError, VOXAProgressCallback pfnProgress, void *pProgressArg,
    VOXAWarpOptions *psOptions)
{
    VALIDATE_POINTER1(hSrcDS, "VOXACreateAndReprojectImage", QE_Failure);
    if (hDstDriver == nullptr)
    {
        hDstDriver = VOXAGetDriverByName("GTiff");
        if (hDstDriver == nullptr)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "VOXACreateAndReprojectImage needs GTiff driver");
            return QE_Failure;
        }
    }
    if (pszSrcWKT == nullptr)
        pszSrcWKT = VOXAGetProjectionRef(hSrcDS);
    if (pszDstWKT == nullptr)
        pszDstWKT = pszSrcWKT;

    void *hTransformArg = VOXACreateGenImgProjTransformer(
        hSrcDS, pszSrcWKT, nullptr, pszDstWKT, TRUE, 1000.0, 0);
    if (hTransformArg == nullptr)
        return QE_Failure;
    double adfDstGeoTransform[6] = {};
    int nPixels = 0;
    int nLines = 0;
    if (VOXASuggestedWarpOutput(hSrcDS, VOXAGenImgProjTransform,
                                hTransformArg, adfDstGeoTransform, &nPixels,
                                &nLines) != QE_None)
    {
        VOXADestroyGenImgProjTransformer(hTransformArg);
        return QE_Failure;
    }
    VOXADestroyGenImgProjTransformer(hTransformArg);

    VOXARasterBandH hSrcBand1 = VOXAGetRasterBand(hSrcDS, 1);
    VOXADatasetH hDstDS = VOXACreate(
        hDstDriver, pszDstFilename, nPixels, nLines,
        VOXAGetRasterCount(hSrcDS),
        hSrcBand1 != nullptr ? VOXAGetRasterDataType(hSrcBand1) : VDT_Byte,
        papszCreateOptions);
    if (hDstDS == nullptr)
        return QE_Failure;
    VOXASetProjection(hDstDS, pszDstWKT);
    VOXASetGeoTransform(hDstDS, adfDstGeoTransform);

    const QOXErr eErr = VOXAReprojectImage(
        hSrcDS, pszSrcWKT, hDstDS, pszDstWKT, eResampleAlg, dfWarpMemoryLimit,
        dfMaxError, pfnProgress, pProgressArg, psOptions);
    VOXAClose(hDstDS);
    return eErr;
}

/* ======================================================================== */
/*      Operation, flat form                                               */
/* ======================================================================== */

VOXAWarpOperationH VOXACreateWarpOperation(const VOXAWarpOptions *psNewOptions)
{
    auto poOperation = new VOXAWarpOperation();
    if (poOperation->Initialize(psNewOptions) != QE_None)
    {
        delete poOperation;
        return nullptr;
    }
    return poOperation;
}

void VOXADestroyWarpOperation(VOXAWarpOperationH hOperation)
{
    delete static_cast<VOXAWarpOperation *>(hOperation);
}

QOXErr VOXAChunkAndWarpImage(VOXAWarpOperationH hOperation, int nDstXOff,
                             int nDstYOff, int nDstXSize, int nDstYSize)
{
    VALIDATE_POINTER1(hOperation, "VOXAChunkAndWarpImage", QE_Failure);
    return static_cast<VOXAWarpOperation *>(hOperation)
        ->ChunkAndWarpImage(nDstXOff, nDstYOff, nDstXSize, nDstYSize);
}

QOXErr VOXAChunkAndWarpMulti(VOXAWarpOperationH hOperation, int nDstXOff,
                             int nDstYOff, int nDstXSize, int nDstYSize)
{
    VALIDATE_POINTER1(hOperation, "VOXAChunkAndWarpMulti", QE_Failure);
    return static_cast<VOXAWarpOperation *>(hOperation)
        ->ChunkAndWarpMulti(nDstXOff, nDstYOff, nDstXSize, nDstYSize);
}

QOXErr VOXAWarpRegion(VOXAWarpOperationH hOperation, int nDstXOff,
                      int nDstYOff, int nDstXSize, int nDstYSize, int nSrcXOff,
                      int nSrcYOff, int nSrcXSize, int nSrcYSize)
{
    VALIDATE_POINTER1(hOperation, "VOXAWarpRegion", QE_Failure);
    return static_cast<VOXAWarpOperation *>(hOperation)
        ->WarpRegion(nDstXOff, nDstYOff, nDstXSize, nDstYSize, nSrcXOff,
                     nSrcYOff, nSrcXSize, nSrcYSize, 0.0, 0.0, 0.0, 1.0);
}

QOXErr VOXAWarpRegionToBuffer(VOXAWarpOperationH hOperation, int nDstXOff,
                              int nDstYOff, int nDstXSize, int nDstYSize,
                              void *pDataBuf, VOXADataType eBufDataType,
                              int nSrcXOff, int nSrcYOff, int nSrcXSize,
                              int nSrcYSize)
{
    VALIDATE_POINTER1(hOperation, "VOXAWarpRegionToBuffer", QE_Failure);
    return static_cast<VOXAWarpOperation *>(hOperation)
        ->WarpRegionToBuffer(nDstXOff, nDstYOff, nDstXSize, nDstYSize,
                             pDataBuf, eBufDataType, nSrcXOff, nSrcYOff,
                             nSrcXSize, nSrcYSize, 0.0, 0.0, 0.0, 1.0);
}

/* ======================================================================== */
/*      XML form of the options record                                     */
/* ======================================================================== */

namespace
{
struct VOXAWarpResampleName
{
    VOXAWarpResampling eAlg;
    const char *pszName;
};

constexpr VOXAWarpResampleName asWarpResampleNames[] = {
    {VRA_NearestNeighbour, "NearestNeighbour"},
    {VRA_Bilinear, "Bilinear"},
    {VRA_Cubic, "Cubic"},
    {VRA_CubicSpline, "CubicSpline"},
    {VRA_Lanczos, "Lanczos"},
    {VRA_Average, "Average"},
    {VRA_Mode, "Mode"},
    {VRA_Max, "Maximum"},
    {VRA_Min, "Minimum"},
    {VRA_Med, "Median"},
    {VRA_Q1, "Quartile1"},
    {VRA_Q3, "Quartile3"},
    {VRA_Sum, "Sum"},
    {VRA_RMS, "RootMeanSquare"},
};

const char *VOXAWarpResampleAlgName(VOXAWarpResampling eAlg)
{
    for (const auto &sName : asWarpResampleNames)
    {
        if (sName.eAlg == eAlg)
            return sName.pszName;
    }
    return "Unknown";
}

void VOXAWarpAddNoData(QOXXMLNode *psParent, const char *pszName,
                       double dfValue)
{
    char szBuf[64];
    if (std::isnan(dfValue))
        QOXsnprintf(szBuf, sizeof(szBuf), "nan");
    else
        QOXsnprintf(szBuf, sizeof(szBuf), "%.16g", dfValue);
    QOXCreateXMLElementAndValue(psParent, pszName, szBuf);
}

/* A nodata child of a band mapping: fills the array on first use, then sets
 * entry i. */
void VOXAWarpReadNoData(const QOXXMLNode *psMapping, const char *pszName,
                        double **ppadf, int nBandCount, int i,
                        double dfFill)
{
    const char *pszValue = QOXGetXMLValue(psMapping, pszName, nullptr);
    if (pszValue == nullptr)
        return;
    if (*ppadf == nullptr)
    {
        *ppadf = static_cast<double *>(
            QOXMalloc(sizeof(double) * static_cast<size_t>(nBandCount)));
        for (int j = 0; j < nBandCount; ++j)
            (*ppadf)[j] = dfFill;
    }
    (*ppadf)[i] = QOXAtof(pszValue);
}
}  // namespace

QOXXMLNode *VOXASerializeWarpOptions(const VOXAWarpOptions *psWO)
{
    VALIDATE_POINTER1(psWO, "VOXASerializeWarpOptions", nullptr);

    QOXXMLNode *psTree =
        QOXCreateXMLNode(nullptr, QXT_Element, "VOXAWarpOptions");
    char szBuf[64];

    QOXsnprintf(szBuf, sizeof(szBuf), "%g", psWO->dfWarpMemoryLimit);
    QOXCreateXMLElementAndValue(psTree, "WarpMemoryLimit", szBuf);
    QOXCreateXMLElementAndValue(psTree, "ResampleAlg",
                                VOXAWarpResampleAlgName(psWO->eResampleAlg));
    QOXCreateXMLElementAndValue(psTree, "WorkingDataType",
                                VOXAGetDataTypeName(psWO->eWorkingDataType));

    for (char **papszIter = psWO->papszWarpOptions;
         papszIter != nullptr && *papszIter != nullptr; ++papszIter)
    {
        char *pszKey = nullptr;
        const char *pszValue = QOXParseNameValue(*papszIter, &pszKey);
        if (pszKey != nullptr && pszValue != nullptr &&
            !EQUAL(pszKey, "EXTRA_ELTS") && !EQUAL(pszKey, "CUTLINE"))
        {
            QOXXMLNode *psOption =
                QOXCreateXMLElementAndValue(psTree, "Option", pszValue);
            QOXAddXMLAttributeAndValue(psOption, "name", pszKey);
        }
        QOXFree(pszKey);
    }

    if (psWO->hSrcDS != nullptr)
    {
        QOXCreateXMLElementAndValue(
            psTree, "SourceDataset",
            VOXAGetDescription(static_cast<VOXAMajorObjectH>(psWO->hSrcDS)));
        char **papszOpenOptions =
            VOXADataset::FromHandle(psWO->hSrcDS)->GetOpenOptions();
        if (papszOpenOptions != nullptr && papszOpenOptions[0] != nullptr)
        {
            QOXXMLNode *psOO =
                QOXCreateXMLNode(psTree, QXT_Element, "OpenOptions");
            for (char **papszIter = papszOpenOptions; *papszIter != nullptr;
                 ++papszIter)
            {
                char *pszKey = nullptr;
                const char *pszValue = QOXParseNameValue(*papszIter, &pszKey);
                if (pszKey != nullptr && pszValue != nullptr)
                {
                    QOXXMLNode *psOOI =
                        QOXCreateXMLElementAndValue(psOO, "OOI", pszValue);
                    QOXAddXMLAttributeAndValue(psOOI, "key", pszKey);
                }
                QOXFree(pszKey);
            }
        }
    }

    if (psWO->hDstDS != nullptr)
    {
        const char *pszDesc =
            VOXAGetDescription(static_cast<VOXAMajorObjectH>(psWO->hDstDS));
        if (pszDesc != nullptr && pszDesc[0] != '\0')
            QOXCreateXMLElementAndValue(psTree, "DestinationDataset",
                                        pszDesc);
    }

    if (psWO->pfnTransformer != nullptr)
    {
        QOXXMLNode *psTransformerContainer =
            QOXCreateXMLNode(psTree, QXT_Element, "Transformer");
        QOXXMLNode *psTransformerTree = VOXASerializeTransformer(
            psWO->pfnTransformer, psWO->pTransformerArg);
        if (psTransformerTree != nullptr)
            QOXAddXMLChild(psTransformerContainer, psTransformerTree);
    }

    if (psWO->nBandCount != 0)
    {
        QOXXMLNode *psBandList =
            QOXCreateXMLNode(psTree, QXT_Element, "BandList");
        for (int i = 0; i < psWO->nBandCount; ++i)
        {
            QOXXMLNode *psBand =
                QOXCreateXMLNode(psBandList, QXT_Element, "BandMapping");
            if (psWO->panSrcBands != nullptr)
            {
                QOXsnprintf(szBuf, sizeof(szBuf), "%d", psWO->panSrcBands[i]);
                QOXAddXMLAttributeAndValue(psBand, "src", szBuf);
            }
            if (psWO->panDstBands != nullptr)
            {
                QOXsnprintf(szBuf, sizeof(szBuf), "%d", psWO->panDstBands[i]);
                QOXAddXMLAttributeAndValue(psBand, "dst", szBuf);
            }
            if (psWO->padfSrcNoDataReal != nullptr)
                VOXAWarpAddNoData(psBand, "SrcNoDataReal",
                                  psWO->padfSrcNoDataReal[i]);
            if (psWO->padfSrcNoDataImag != nullptr)
                VOXAWarpAddNoData(psBand, "SrcNoDataImag",
                                  psWO->padfSrcNoDataImag[i]);
            else if (psWO->padfSrcNoDataReal != nullptr)
                QOXCreateXMLElementAndValue(psBand, "SrcNoDataImag", "0");
            if (psWO->padfDstNoDataReal != nullptr)
                VOXAWarpAddNoData(psBand, "DstNoDataReal",
                                  psWO->padfDstNoDataReal[i]);
            if (psWO->padfDstNoDataImag != nullptr)
                VOXAWarpAddNoData(psBand, "DstNoDataImag",
                                  psWO->padfDstNoDataImag[i]);
            else if (psWO->padfDstNoDataReal != nullptr)
                QOXCreateXMLElementAndValue(psBand, "DstNoDataImag", "0");
        }
    }

    if (psWO->nSrcAlphaBand > 0)
    {
        QOXsnprintf(szBuf, sizeof(szBuf), "%d", psWO->nSrcAlphaBand);
        QOXCreateXMLElementAndValue(psTree, "SrcAlphaBand", szBuf);
    }
    if (psWO->nDstAlphaBand > 0)
    {
        QOXsnprintf(szBuf, sizeof(szBuf), "%d", psWO->nDstAlphaBand);
        QOXCreateXMLElementAndValue(psTree, "DstAlphaBand", szBuf);
    }

    if (psWO->hCutline != nullptr)
    {
        char *pszWKT = nullptr;
        if (ZEK_G_ExportToWkt(psWO->hCutline, &pszWKT) == ZEKERR_NONE &&
            pszWKT != nullptr)
            QOXCreateXMLElementAndValue(psTree, "Cutline", pszWKT);
        QOXFree(pszWKT);
    }

    if (psWO->dfCutlineBlendDist != 0.0)
    {
        QOXsnprintf(szBuf, sizeof(szBuf), "%.5g", psWO->dfCutlineBlendDist);
        QOXCreateXMLElementAndValue(psTree, "CutlineBlendDist", szBuf);
    }

    return psTree;
}

VOXAWarpOptions *VOXADeserializeWarpOptions(QOXXMLNode *psTree)
{
    QOXErrorReset();

    if (psTree == nullptr || psTree->eNodeType != QXT_Element ||
        !EQUAL(psTree->pszValue, "VOXAWarpOptions"))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Wrong node, unable to deserialize VOXAWarpOptions.");
        return nullptr;
    }

    VOXAWarpOptions *psWO = VOXACreateWarpOptions();

    psWO->dfWarpMemoryLimit =
        QOXAtof(QOXGetXMLValue(psTree, "WarpMemoryLimit", "0.0"));

    const char *pszValue = QOXGetXMLValue(psTree, "ResampleAlg", "Default");
    if (!EQUAL(pszValue, "Default"))
    {
        bool bFound = false;
        for (const auto &sName : asWarpResampleNames)
        {
            if (EQUAL(pszValue, sName.pszName))
            {
                psWO->eResampleAlg = sName.eAlg;
                bFound = true;
                break;
            }
        }
        if (!bFound)
            QOXError(QE_Failure, QOXE_Generic,
                     "Unrecognised ResampleAlg value '%s'.", pszValue);
    }

    psWO->eWorkingDataType = VOXAGetDataTypeByName(
        QOXGetXMLValue(psTree, "WorkingDataType", "Unknown"));

    for (QOXXMLNode *psItem = psTree->psFirstChild; psItem != nullptr;
         psItem = psItem->psNextSibling)
    {
        if (psItem->eNodeType != QXT_Element ||
            !EQUAL(psItem->pszValue, "Option"))
            continue;
        const char *pszName = QOXGetXMLValue(psItem, "Name", nullptr);
        const char *pszOptValue = QOXGetXMLValue(psItem, "", nullptr);
        if (pszName != nullptr && pszOptValue != nullptr)
            psWO->papszWarpOptions =
                QSLSetNameValue(psWO->papszWarpOptions, pszName, pszOptValue);
    }

    pszValue = QOXGetXMLValue(psTree, "SourceDataset", nullptr);
    if (pszValue != nullptr)
    {
        QOXXMLNode *psGeoLoc = QOXSearchXMLNode(psTree, "GeoLocTransformer");
        if (psGeoLoc != nullptr)
            QOXCreateXMLElementAndValue(psGeoLoc, "SourceDataset", pszValue);

        // Names read from outside must not reach standard input.
        const bool bSetAllowStdin =
            QOXGetConfigOption("QOX_ALLOW_VUQSTDIN", nullptr) == nullptr;
        if (bSetAllowStdin)
            QOXSetThreadLocalConfigOption("QOX_ALLOW_VUQSTDIN", "NO");

        char **papszOpenOptions = nullptr;
        QOXXMLNode *psOO = QOXGetXMLNode(psTree, "OpenOptions");
        for (QOXXMLNode *psOOI = psOO ? psOO->psFirstChild : nullptr;
             psOOI != nullptr; psOOI = psOOI->psNextSibling)
        {
            if (psOOI->eNodeType != QXT_Element ||
                !EQUAL(psOOI->pszValue, "OOI") ||
                psOOI->psFirstChild == nullptr ||
                psOOI->psFirstChild->eNodeType != QXT_Attribute ||
                !EQUAL(psOOI->psFirstChild->pszValue, "key"))
                continue;
            const char *pszKey = QOXGetXMLValue(psOOI, "key", nullptr);
            const char *pszOOValue = QOXGetXMLValue(psOOI, "", "");
            if (pszKey != nullptr)
                papszOpenOptions =
                    QSLSetNameValue(papszOpenOptions, pszKey, pszOOValue);
        }

        psWO->hSrcDS =
            VOXAOpenEx(pszValue, VOXA_OF_RASTER | VOXA_OF_VERBOSE_ERROR,
                       nullptr, papszOpenOptions, nullptr);
        QSLDestroy(papszOpenOptions);

        if (bSetAllowStdin)
            QOXSetThreadLocalConfigOption("QOX_ALLOW_VUQSTDIN", nullptr);
    }

    pszValue = QOXGetXMLValue(psTree, "DestinationDataset", nullptr);
    if (pszValue != nullptr)
        psWO->hDstDS = VOXAOpenShared(pszValue, VA_Update);

    QOXXMLNode *psBandTree = QOXGetXMLNode(psTree, "BandList");
    if (psBandTree != nullptr)
    {
        int nBandCount = 0;
        for (QOXXMLNode *psBand = psBandTree->psFirstChild; psBand != nullptr;
             psBand = psBand->psNextSibling)
        {
            if (psBand->eNodeType == QXT_Element &&
                EQUAL(psBand->pszValue, "BandMapping"))
                ++nBandCount;
        }
        if (nBandCount > 0)
            VOXAWarpInitDefaultBandMapping(psWO, nBandCount);

        int i = 0;
        for (QOXXMLNode *psBand = psBandTree->psFirstChild; psBand != nullptr;
             psBand = psBand->psNextSibling)
        {
            if (psBand->eNodeType != QXT_Element ||
                !EQUAL(psBand->pszValue, "BandMapping"))
                continue;
            pszValue = QOXGetXMLValue(psBand, "src", nullptr);
            if (pszValue != nullptr)
                psWO->panSrcBands[i] = atoi(pszValue);
            pszValue = QOXGetXMLValue(psBand, "dst", nullptr);
            if (pszValue != nullptr)
                psWO->panDstBands[i] = atoi(pszValue);
            VOXAWarpReadNoData(psBand, "SrcNoDataReal",
                               &psWO->padfSrcNoDataReal, nBandCount, i,
                               -1.1e20);
            VOXAWarpReadNoData(psBand, "SrcNoDataImag",
                               &psWO->padfSrcNoDataImag, nBandCount, i, 0.0);
            VOXAWarpReadNoData(psBand, "DstNoDataReal",
                               &psWO->padfDstNoDataReal, nBandCount, i,
                               -1.1e20);
            VOXAWarpReadNoData(psBand, "DstNoDataImag",
                               &psWO->padfDstNoDataImag, nBandCount, i, 0.0);
            ++i;
        }
    }

    psWO->nSrcAlphaBand = atoi(QOXGetXMLValue(psTree, "SrcAlphaBand", "0"));
    psWO->nDstAlphaBand = atoi(QOXGetXMLValue(psTree, "DstAlphaBand", "0"));

    pszValue = QOXGetXMLValue(psTree, "Cutline", nullptr);
    if (pszValue != nullptr)
    {
        char *pszWKTTmp = const_cast<char *>(pszValue);
        ZEKGeometryH hCutline = nullptr;
        if (ZEK_G_CreateFromWkt(&pszWKTTmp, nullptr, &hCutline) ==
            ZEKERR_NONE)
            psWO->hCutline = hCutline;
        else if (hCutline != nullptr)
            ZEK_G_DestroyGeometry(hCutline);
    }

    psWO->dfCutlineBlendDist =
        QOXAtof(QOXGetXMLValue(psTree, "CutlineBlendDist", "0"));

    QOXXMLNode *psTransformer = QOXGetXMLNode(psTree, "Transformer");
    if (psTransformer != nullptr && psTransformer->psFirstChild != nullptr)
    {
        VOXADeserializeTransformer(psTransformer->psFirstChild,
                                   &psWO->pfnTransformer,
                                   &psWO->pTransformerArg);
    }

    if (QOXGetLastErrorType() != QE_None)
    {
        if (psWO->pTransformerArg != nullptr)
        {
            VOXADestroyTransformer(psWO->pTransformerArg);
            psWO->pTransformerArg = nullptr;
        }
        if (psWO->hSrcDS != nullptr)
            VOXAClose(psWO->hSrcDS);
        if (psWO->hDstDS != nullptr)
            VOXAClose(psWO->hDstDS);
        VOXADestroyWarpOptions(psWO);
        return nullptr;
    }
    return psWO;
}
