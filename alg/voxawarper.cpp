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
