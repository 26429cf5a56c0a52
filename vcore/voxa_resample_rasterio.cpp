/*
 * voxa_resample_rasterio.cpp: reads whose buffer size differs from the
 * window size, resampled with the overview kernels.
 *
 * The caller's buffer is wrapped as an in-memory dataset whose band points
 * straight into it; the source is read chunk by chunk (at most 1048576
 * full-resolution pixels, plus the kernel's margin) in the kernel's working
 * type, and each kernel result is written into the wrapper band. When the
 * window's position on the output grid is a whole number, the read is done
 * in the frame of the whole raster scaled by the ratio, so that a
 * sub-window gives the same pixels as the matching part of a whole-raster
 * read. Complex bands, which the overview kernels cannot take, are
 * resampled by the warp kernel instead.
 */

#include "voxa_priv.h"

#include "voxa_mem.h"
#include "voxawarper.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{

const char *ResampledIOKernelName(VOXARIOResampleAlg eResampling)
{
    switch (eResampling)
    {
        case VRIO_Bilinear:
            return "BILINEAR";
        case VRIO_Cubic:
            return "CUBIC";
        case VRIO_CubicSpline:
            return "CUBICSPLINE";
        case VRIO_Lanczos:
            return "LANCZOS";
        case VRIO_Average:
            return "AVERAGE";
        case VRIO_Mode:
            return "MODE";
        case VRIO_Gauss:
            return "GAUSS";
        case VRIO_RMS:
            return "RMS";
        default:
            return "UNKNOWN";
    }
}

/* The source window in doubles, the ratios, and for each axis whether the
 * window starts on a whole output pixel (then resampled in the frame of
 * the whole raster, with that pixel as the virtual offset) or not (then
 * relative to the window, with the sub-pixel shift). */
struct ResampledIOGeometry
{
    double dfXRatio = 1;
    double dfYRatio = 1;
    double dfXShift = 0;
    double dfYShift = 0;
    int nVirtualXOff = 0;
    int nVirtualYOff = 0;
    bool bXAligned = false;
    bool bYAligned = false;

    ResampledIOGeometry(int nXOff, int nYOff, int nXSize, int nYSize,
                        int nBufXSize, int nBufYSize,
                        const VOXARasterIOExtraArg *psExtraArg)
    {
        double dfXOff = nXOff, dfYOff = nYOff;
        double dfXSize = nXSize, dfYSize = nYSize;
        if (psExtraArg != nullptr && psExtraArg->bFloatWindowValid)
        {
            dfXOff = psExtraArg->dfWinXOff;
            dfYOff = psExtraArg->dfWinYOff;
            dfXSize = psExtraArg->dfWinXSize;
            dfYSize = psExtraArg->dfWinYSize;
        }
        dfXRatio = dfXSize / nBufXSize;
        dfYRatio = dfYSize / nBufYSize;
        Align(dfXOff, nXOff, dfXRatio, nBufXSize, bXAligned, nVirtualXOff,
              dfXShift);
        Align(dfYOff, nYOff, dfYRatio, nBufYSize, bYAligned, nVirtualYOff,
              dfYShift);
    }

  private:
    static void Align(double dfOff, int nOff, double dfRatio, int nBufSize,
                      bool &bAligned, int &nVirtualOff, double &dfShift)
    {
        const double dfDestOff = dfOff / dfRatio;
        const double dfRounded = std::trunc(dfDestOff + 0.5);
        /* The wrapper dataset spans the virtual offset plus the buffer, so
         * an offset that would not fit its int size is kept unaligned. */
        if (std::fabs(dfDestOff - dfRounded) < 1e-8 &&
            dfRounded + nBufSize <= std::numeric_limits<int>::max())
        {
            bAligned = true;
            nVirtualOff = static_cast<int>(dfRounded);
            dfShift = 0;
        }
        else
        {
            bAligned = false;
            nVirtualOff = 0;
            dfShift = dfOff - nOff;
        }
    }
};

/* Options that attach memory at pabyOrigin as a band of the wrapper. */
QOXStringList ResampledIOBandOptions(uintptr_t nOrigin, int64_t nPixelSpace,
                                     int64_t nLineSpace)
{
    char szPtr[64] = {};
    QOXPrintPointer(szPtr, reinterpret_cast<void *>(nOrigin), sizeof(szPtr));
    QOXStringList aosOptions;
    aosOptions.AddString((std::string("DATAPOINTER=") + szPtr).c_str());
    aosOptions.AddString(
        ("PIXELOFFSET=" + std::to_string(nPixelSpace)).c_str());
    aosOptions.AddString(("LINEOFFSET=" + std::to_string(nLineSpace)).c_str());
    return aosOptions;
}

/* Address of wrapper pixel (0, 0) such that wrapper pixel (virtual x,
 * virtual y) is the first buffer pixel. Computed as an integer: it may lie
 * before the buffer, and only pixels inside it are ever addressed. */
uintptr_t ResampledIOOrigin(void *pData, int nVirtualXOff, int nVirtualYOff,
                            int64_t nPixelSpace, int64_t nLineSpace)
{
    return reinterpret_cast<uintptr_t>(pData) -
           static_cast<uintptr_t>(nVirtualXOff * nPixelSpace) -
           static_cast<uintptr_t>(nVirtualYOff * nLineSpace);
}

/* Destination chunk size: about 1048576 full-resolution source pixels at
 * most, preferring full-width strips of rasters whose block width is their
 * width. */
void ResampledIOChunkSize(int nBufXSize, int nBufYSize, double dfXRatio,
                          double dfYRatio, int nRasterXSize, int nRasterYSize,
                          int nXSize, int nBlockXSize, int &nChunkXSize,
                          int &nChunkYSize, int &nFullResXChunk,
                          int &nFullResYChunk)
{
    nChunkXSize = nBufXSize;
    nChunkYSize = nBufYSize;
    while (true)
    {
        nFullResXChunk = static_cast<int>(std::min<double>(
            nRasterXSize, 3 + std::trunc(nChunkXSize * dfXRatio)));
        nFullResYChunk = static_cast<int>(std::min<double>(
            nRasterYSize, 3 + std::trunc(nChunkYSize * dfYRatio)));
        if ((nChunkXSize == 1 && nChunkYSize == 1) ||
            static_cast<int64_t>(nFullResXChunk) * nFullResYChunk <= 1048576)
            break;
        if (nFullResXChunk >= nXSize && nXSize == nBlockXSize &&
            nChunkYSize > 1)
            nChunkYSize /= 2;
        else if (nChunkXSize == 1 ||
                 (nFullResXChunk <= nFullResYChunk && nChunkYSize != 1))
            nChunkYSize /= 2;
        else
            nChunkXSize /= 2;
    }
}

/* First source line (column) of a destination chunk and the extent read
 * around it for the kernel's margin, clipped to the raster. */
void ResampledIOQueriedRange(int nOff, double dfRatio, int nDstOff,
                             int nDstCount, int nRasterSize, int nMargin,
                             int &nQueriedOff, int &nQueriedSize)
{
    const int nFirst = nOff + static_cast<int>(nDstOff * dfRatio);
    int64_t nEnd = static_cast<int64_t>(nOff) + 1 +
                   static_cast<int64_t>(std::ceil((nDstOff + nDstCount) * dfRatio));
    if (nEnd > nRasterSize)
        nEnd = nRasterSize;
    int64_t nQOff = static_cast<int64_t>(nFirst) - nMargin;
    int64_t nQSize = (nEnd - nFirst) + 2 * static_cast<int64_t>(nMargin);
    if (nQOff < 0)
    {
        nQSize += nQOff;
        nQOff = 0;
    }
    if (nQOff + nQSize > nRasterSize)
        nQSize = nRasterSize - nQOff;
    nQueriedOff = static_cast<int>(nQOff);
    nQueriedSize = static_cast<int>(std::max<int64_t>(nQSize, 0));
}

enum class MaskState
{
    NoMask,
    AllInvalid,
    AllSameValid,
    Mixed
};

MaskState ResampledIOMaskState(const uint8_t *pabyMask, size_t nCount)
{
    if (pabyMask == nullptr || nCount == 0)
        return MaskState::NoMask;
    const uint8_t nFirst = pabyMask[0];
    for (size_t i = 1; i < nCount; ++i)
    {
        if (pabyMask[i] != nFirst)
            return MaskState::Mixed;
    }
    return nFirst == 0 ? MaskState::AllInvalid : MaskState::AllSameValid;
}

bool ResampledIOProgress(const VOXARasterIOExtraArg *psExtraArg,
                         double dfComplete)
{
    return psExtraArg == nullptr || psExtraArg->pfnProgressFunc == nullptr ||
           psExtraArg->pfnProgressFunc(dfComplete, "",
                                       psExtraArg->pProgressArg) != 0;
}

/* Owns a block obtained with VUQMalloc and kin. */
struct ResampledIOFree
{
    void operator()(void *p) const
    {
        VUQFree(p);
    }
};
using ResampledIOBuffer = std::unique_ptr<void, ResampledIOFree>;

/* Maps pixel/line of the caller's buffer to pixel/line of the band:
 * x = x0 + x * xratio, y = y0 + y * yratio (direction 1), and back. */
struct ResampledIOAffine
{
    double dfXOff, dfYOff, dfXRatio, dfYRatio;

    static int Transform(void *pArg, int bDstToSrc, int nCount, double *x,
                         double *y, double *z, int *panSuccess)
    {
        const auto *p = static_cast<const ResampledIOAffine *>(pArg);
        for (int i = 0; i < nCount; ++i)
        {
            if (bDstToSrc)
            {
                x[i] = p->dfXOff + x[i] * p->dfXRatio;
                y[i] = p->dfYOff + y[i] * p->dfYRatio;
            }
            else
            {
                x[i] = (x[i] - p->dfXOff) / p->dfXRatio;
                y[i] = (y[i] - p->dfYOff) / p->dfYRatio;
            }
            if (z != nullptr)
                z[i] = 0;
            panSuccess[i] = TRUE;
        }
        return TRUE;
    }
};

/* Resampled read of a complex band through the warp kernel: the source
 * window plus the filter's margin is read at full resolution in the band's
 * type and warped onto the buffer grid by the affine map of the request.
 * Pixels the kernel leaves alone (no valid source) take the nodata value,
 * or 0. */
QOXErr ResampledIOComplex(VOXARasterBand *poBand, int nXOff, int nYOff,
                          int nXSize, int nYSize, void *pData, int nBufXSize,
                          int nBufYSize, VOXADataType eBufType,
                          int64_t nPixelSpace, int64_t nLineSpace,
                          const VOXARasterIOExtraArg *psExtraArg)
{
    VOXAWarpResampling eAlg;
    switch (psExtraArg != nullptr ? psExtraArg->eResampling
                                  : VRIO_NearestNeighbour)
    {
        case VRIO_Bilinear:
            eAlg = VRA_Bilinear;
            break;
        case VRIO_Cubic:
            eAlg = VRA_Cubic;
            break;
        case VRIO_CubicSpline:
            eAlg = VRA_CubicSpline;
            break;
        case VRIO_Lanczos:
            eAlg = VRA_Lanczos;
            break;
        case VRIO_Average:
            eAlg = VRA_Average;
            break;
        case VRIO_Mode:
            eAlg = VRA_Mode;
            break;
        case VRIO_RMS:
            eAlg = VRA_RMS;
            break;
        default:
            poBand->ReportError(QE_Failure, QOXE_Unsupported,
                                "Resampling method not supported on complex "
                                "data type band");
            return QE_Failure;
    }
    const VOXADataType eType = poBand->GetRasterDataType();
    const int nWordSize = VOXAGetDataTypeSizeBytes(eType);
    const int nRasterXSize = poBand->GetXSize();
    const int nRasterYSize = poBand->GetYSize();

    double dfXOff = nXOff, dfYOff = nYOff, dfXSize = nXSize, dfYSize = nYSize;
    if (psExtraArg->bFloatWindowValid)
    {
        dfXOff = psExtraArg->dfWinXOff;
        dfYOff = psExtraArg->dfWinYOff;
        dfXSize = psExtraArg->dfWinXSize;
        dfYSize = psExtraArg->dfWinYSize;
    }
    ResampledIOAffine oAffine{dfXOff, dfYOff, dfXSize / nBufXSize,
                              dfYSize / nBufYSize};

    /* The window plus the filter's reach, which widens when shrinking. */
    const int nRadius = eAlg <= VRA_Lanczos ? 3 : 0;
    const int nXMargin = static_cast<int>(
        std::ceil(nRadius * std::max(1.0, oAffine.dfXRatio))) + 1;
    const int nYMargin = static_cast<int>(
        std::ceil(nRadius * std::max(1.0, oAffine.dfYRatio))) + 1;
    const int nSrcXOff =
        std::max(0, static_cast<int>(std::floor(dfXOff)) - nXMargin);
    const int nSrcYOff =
        std::max(0, static_cast<int>(std::floor(dfYOff)) - nYMargin);
    const int nSrcXEnd = static_cast<int>(std::min<double>(
        nRasterXSize, std::ceil(dfXOff + dfXSize) + nXMargin));
    const int nSrcYEnd = static_cast<int>(std::min<double>(
        nRasterYSize, std::ceil(dfYOff + dfYSize) + nYMargin));
    const int nSrcXSize = std::max(0, nSrcXEnd - nSrcXOff);
    const int nSrcYSize = std::max(0, nSrcYEnd - nSrcYOff);

    /* One extra element after the window, which the filtered samplers may
     * read. */
    ResampledIOBuffer pSrc(VUQ_MALLOC_VERBOSE(
        static_cast<size_t>(nWordSize) *
        (static_cast<size_t>(nSrcXSize) * nSrcYSize + 1)));
    ResampledIOBuffer pDst(
        VUQ_MALLOC3_VERBOSE(nBufXSize, nBufYSize, nWordSize));
    if (!pSrc || !pDst)
        return QE_Failure;
    memset(pSrc.get(), 0,
           static_cast<size_t>(nWordSize) *
               (static_cast<size_t>(nSrcXSize) * nSrcYSize + 1));
    if (nSrcXSize > 0 && nSrcYSize > 0 &&
        poBand->RasterIO(VF_Read, nSrcXOff, nSrcYOff, nSrcXSize, nSrcYSize,
                         pSrc.get(), nSrcXSize, nSrcYSize, eType, 0, 0,
                         nullptr) != QE_None)
        return QE_Failure;

    int bHasNoData = FALSE;
    const double dfNoData = poBand->GetNoDataValue(&bHasNoData);
    const double adfInit[2] = {bHasNoData ? dfNoData : 0.0, 0.0};
    VOXACopyWords64(adfInit, VDT_CFloat64, 0, pDst.get(), eType, nWordSize,
                    static_cast<int64_t>(nBufXSize) * nBufYSize);

    /* Source validity: the band's nodata value (real part), or its mask. */
    std::vector<uint32_t> anValid;
    const size_t nSrcPixels = static_cast<size_t>(nSrcXSize) * nSrcYSize;
    if (nSrcPixels > 0 &&
        (bHasNoData || (poBand->GetMaskFlags() & VMF_ALL_VALID) == 0))
    {
        anValid.assign((nSrcPixels + 1 + 31) / 32, 0xffffffffU);
        if (bHasNoData)
        {
            uint8_t *pabySrc = static_cast<uint8_t *>(pSrc.get());
            const double adfNoData[2] = {dfNoData, 0.0};
            int bAllValid = FALSE;
            VOXAWarpNoDataMasker(const_cast<double *>(adfNoData), 1, eType,
                                 nSrcXOff, nSrcYOff, nSrcXSize, nSrcYSize,
                                 &pabySrc, FALSE, anValid.data(), &bAllValid);
            if (bAllValid)
                anValid.clear();
        }
        else
        {
            std::vector<uint8_t> abyMask(nSrcPixels);
            VOXARasterBand *poMask = poBand->GetMaskBand();
            if (poMask == nullptr ||
                poMask->RasterIO(VF_Read, nSrcXOff, nSrcYOff, nSrcXSize,
                                 nSrcYSize, abyMask.data(), nSrcXSize,
                                 nSrcYSize, VDT_Byte, 0, 0,
                                 nullptr) != QE_None)
                return QE_Failure;
            for (size_t i = 0; i < nSrcPixels; ++i)
                if (abyMask[i] == 0)
                    anValid[i >> 5] &= ~(1U << (i & 31));
        }
    }

    QOXStringList aosWarpOptions;
    aosWarpOptions.SetNameValue("EXTRA_ELTS", "1");
    uint8_t *pabySrcImage = static_cast<uint8_t *>(pSrc.get());
    uint8_t *pabyDstImage = static_cast<uint8_t *>(pDst.get());
    VOXAWarpKernel oWK;
    oWK.papszWarpOptions = aosWarpOptions.List();
    oWK.eResample = eAlg;
    oWK.eWorkingDataType = eType;
    oWK.nBands = 1;
    oWK.nSrcXOff = nSrcXOff;
    oWK.nSrcYOff = nSrcYOff;
    oWK.nSrcXSize = nSrcXSize;
    oWK.nSrcYSize = nSrcYSize;
    oWK.dfSrcXExtraSize = std::max(0.0, nSrcXSize - dfXSize);
    oWK.dfSrcYExtraSize = std::max(0.0, nSrcYSize - dfYSize);
    oWK.papabySrcImage = &pabySrcImage;
    oWK.panUnifiedSrcValid = anValid.empty() ? nullptr : anValid.data();
    oWK.nDstXSize = nBufXSize;
    oWK.nDstYSize = nBufYSize;
    oWK.papabyDstImage = &pabyDstImage;
    oWK.pfnTransformer = ResampledIOAffine::Transform;
    oWK.pTransformerArg = &oAffine;
    if (psExtraArg->pfnProgressFunc != nullptr)
    {
        oWK.pfnProgress = psExtraArg->pfnProgressFunc;
        oWK.pProgress = psExtraArg->pProgressArg;
    }
    if (oWK.PerformWarp() != QE_None)
        return QE_Failure;

    for (int iLine = 0; iLine < nBufYSize; ++iLine)
        VOXACopyWords64(pabyDstImage + static_cast<size_t>(iLine) * nBufXSize *
                                           nWordSize,
                        eType, nWordSize,
                        static_cast<uint8_t *>(pData) + iLine * nLineSpace,
                        eBufType, static_cast<int>(nPixelSpace), nBufXSize);
    return QE_None;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      VOXARasterBand::RasterIOResampled                                   */
/* ------------------------------------------------------------------------ */

QOXErr VOXARasterBand::RasterIOResampled(
    VOXARWFlag /* eRWFlag */, int nXOff, int nYOff, int nXSize, int nYSize,
    void *pData, int nBufXSize, int nBufYSize, VOXADataType eBufType,
    int64_t nPixelSpace, int64_t nLineSpace, VOXARasterIOExtraArg *psExtraArg)
{
    if (VOXADataTypeIsComplex(eDataType))
    {
        /* The overview kernels are real-valued: complex bands are
         * resampled by the warp kernel. */
        return ResampledIOComplex(this, nXOff, nYOff, nXSize, nYSize, pData,
                                  nBufXSize, nBufYSize, eBufType, nPixelSpace,
                                  nLineSpace, psExtraArg);
    }

    const ResampledIOGeometry oGeom(nXOff, nYOff, nXSize, nYSize, nBufXSize,
                                    nBufYSize, psExtraArg);
    const int nBandDataSize = VOXAGetDataTypeSizeBytes(eDataType);

    /* The wrapper holds the band's type: over the caller's buffer when its
     * type is the same, else over a temporary buffer converted at the end. */
    ResampledIOBuffer pTemp;
    void *pWrapperData = pData;
    int64_t nWrapperPixelSpace = nPixelSpace;
    int64_t nWrapperLineSpace = nLineSpace;
    if (eBufType != eDataType)
    {
        pTemp.reset(VUQ_MALLOC3_VERBOSE(nBufXSize, nBufYSize, nBandDataSize));
        if (!pTemp)
            return QE_Failure;
        pWrapperData = pTemp.get();
        nWrapperPixelSpace = nBandDataSize;
        nWrapperLineSpace = static_cast<int64_t>(nBufXSize) * nBandDataSize;
    }

    std::unique_ptr<MEMDataset> poWrapperDS(MEMDataset::Create(
        "", oGeom.nVirtualXOff + nBufXSize, oGeom.nVirtualYOff + nBufYSize, 0,
        eDataType, nullptr));
    if (!poWrapperDS)
        return QE_Failure;
    {
        const QOXStringList aosOptions = ResampledIOBandOptions(
            ResampledIOOrigin(pWrapperData, oGeom.nVirtualXOff,
                              oGeom.nVirtualYOff, nWrapperPixelSpace,
                              nWrapperLineSpace),
            nWrapperPixelSpace, nWrapperLineSpace);
        poWrapperDS->AddBand(eDataType, aosOptions.List());
    }
    VOXARasterBand *poWrapperBand = poWrapperDS->GetRasterBand(1);
    const char *pszNBITS = GetMetadataItem("NBITS", "IMAGE_STRUCTURE");
    if (pszNBITS != nullptr)
        poWrapperBand->SetMetadataItem("NBITS", pszNBITS, "IMAGE_STRUCTURE");

    const char *pszResampling =
        ResampledIOKernelName(psExtraArg->eResampling);
    int nKernelRadius = 0;
    const VOXAOverviewKernel pfnKernel =
        VOXAGetResampleFunction(pszResampling, &nKernelRadius);
    if (pfnKernel == nullptr)
        return QE_Failure;
    const VOXADataType eWrkDataType =
        VOXAOverviewWorkingDataType(pszResampling, eDataType);
    const int nWrkDataTypeSize = VOXAGetDataTypeSizeBytes(eWrkDataType);

    int bHasNoData = FALSE;
    float fNoDataValue = static_cast<float>(GetNoDataValue(&bHasNoData));
    if (!bHasNoData)
        fNoDataValue = 0.0f;

    int nChunkXSize, nChunkYSize, nFullResXChunk, nFullResYChunk;
    ResampledIOChunkSize(nBufXSize, nBufYSize, oGeom.dfXRatio, oGeom.dfYRatio,
                         nRasterXSize, nRasterYSize, nXSize, nBlockXSize,
                         nChunkXSize, nChunkYSize, nFullResXChunk,
                         nFullResYChunk);

    const int nXFactor =
        std::max(1, static_cast<int>(oGeom.dfXRatio + 0.5));
    const int nYFactor =
        std::max(1, static_cast<int>(oGeom.dfYRatio + 0.5));
    const int nXMargin = nKernelRadius * nXFactor;
    const int nYMargin = nKernelRadius * nYFactor;
    const size_t nChunkBufXSize = static_cast<size_t>(std::min<int64_t>(
        nRasterXSize, static_cast<int64_t>(nFullResXChunk) + 2 * nXMargin));
    const size_t nChunkBufYSize = static_cast<size_t>(std::min<int64_t>(
        nRasterYSize, static_cast<int64_t>(nFullResYChunk) + 2 * nYMargin));

    ResampledIOBuffer pChunk(
        VUQ_MALLOC3_VERBOSE(nChunkBufXSize, nChunkBufYSize, nWrkDataTypeSize));
    if (!pChunk)
        return QE_Failure;
    VOXARasterBand *poMaskBand = nullptr;
    ResampledIOBuffer pMask;
    if ((GetMaskFlags() & VMF_ALL_VALID) == 0)
    {
        poMaskBand = GetMaskBand();
        pMask.reset(VUQ_MALLOC2_VERBOSE(nChunkBufXSize, nChunkBufYSize));
        if (!pMask)
            return QE_Failure;
    }

    const int nTotalChunks = ((nBufYSize + nChunkYSize - 1) / nChunkYSize) *
                             ((nBufXSize + nChunkXSize - 1) / nChunkXSize);
    int nChunksDone = 0;
    QOXErr eErr = QE_None;
    for (int nDstYOff = 0; nDstYOff < nBufYSize && eErr == QE_None;
         nDstYOff += nChunkYSize)
    {
        const int nDstYCount = std::min(nChunkYSize, nBufYSize - nDstYOff);
        int nChunkYOffQueried, nChunkYSizeQueried;
        ResampledIOQueriedRange(nYOff, oGeom.dfYRatio, nDstYOff, nDstYCount,
                                nRasterYSize, nYMargin, nChunkYOffQueried,
                                nChunkYSizeQueried);

        for (int nDstXOff = 0; nDstXOff < nBufXSize && eErr == QE_None;
             nDstXOff += nChunkXSize)
        {
            const int nDstXCount = std::min(nChunkXSize, nBufXSize - nDstXOff);
            int nChunkXOffQueried, nChunkXSizeQueried;
            ResampledIOQueriedRange(nXOff, oGeom.dfXRatio, nDstXOff,
                                    nDstXCount, nRasterXSize, nXMargin,
                                    nChunkXOffQueried, nChunkXSizeQueried);

            eErr = RasterIO(VF_Read, nChunkXOffQueried, nChunkYOffQueried,
                            nChunkXSizeQueried, nChunkYSizeQueried,
                            pChunk.get(), nChunkXSizeQueried,
                            nChunkYSizeQueried, eWrkDataType, 0, 0, nullptr);

            MaskState eMaskState = MaskState::NoMask;
            if (eErr == QE_None && pMask)
            {
                eErr = poMaskBand != nullptr
                           ? poMaskBand->RasterIO(
                                 VF_Read, nChunkXOffQueried, nChunkYOffQueried,
                                 nChunkXSizeQueried, nChunkYSizeQueried,
                                 pMask.get(), nChunkXSizeQueried,
                                 nChunkYSizeQueried, VDT_Byte, 0, 0, nullptr)
                           : QE_Failure;
                if (eErr == QE_None)
                    eMaskState = ResampledIOMaskState(
                        static_cast<const uint8_t *>(pMask.get()),
                        static_cast<size_t>(nChunkXSizeQueried) *
                            nChunkYSizeQueried);
            }
            if (eErr != QE_None)
                break;

            if (eMaskState == MaskState::AllInvalid)
            {
                uint8_t *pabyDst =
                    static_cast<uint8_t *>(pWrapperData) +
                    nDstYOff * nWrapperLineSpace +
                    nDstXOff * nWrapperPixelSpace;
                for (int iLine = 0; iLine < nDstYCount; ++iLine)
                {
                    uint8_t *pabyLine = pabyDst + iLine * nWrapperLineSpace;
                    for (int i = 0; i < nDstXCount; ++i)
                        VOXACopyWords64(&fNoDataValue, VDT_Float32, 0,
                                        pabyLine + i * nWrapperPixelSpace,
                                        eDataType, 0, 1);
                }
            }
            else
            {
                void *pDstBuffer = nullptr;
                VOXADataType eDstBufferDataType = VDT_Unknown;
                eErr = pfnKernel(
                    oGeom.dfXRatio, oGeom.dfYRatio, oGeom.dfXShift,
                    oGeom.dfYShift, eWrkDataType, pChunk.get(),
                    eMaskState == MaskState::Mixed
                        ? static_cast<const uint8_t *>(pMask.get())
                        : nullptr,
                    nChunkXOffQueried - (oGeom.bXAligned ? 0 : nXOff),
                    nChunkXSizeQueried,
                    nChunkYOffQueried - (oGeom.bYAligned ? 0 : nYOff),
                    nChunkYSizeQueried, nDstXOff + oGeom.nVirtualXOff,
                    nDstXOff + oGeom.nVirtualXOff + nDstXCount,
                    nDstYOff + oGeom.nVirtualYOff,
                    nDstYOff + oGeom.nVirtualYOff + nDstYCount, poWrapperBand,
                    &pDstBuffer, &eDstBufferDataType, pszResampling,
                    bHasNoData, fNoDataValue, GetColorTable(), eDataType,
                    false);
                ResampledIOBuffer oDstBuffer(pDstBuffer);
                if (eErr == QE_None)
                    eErr = poWrapperBand->RasterIO(
                        VF_Write, nDstXOff + oGeom.nVirtualXOff,
                        nDstYOff + oGeom.nVirtualYOff, nDstXCount, nDstYCount,
                        pDstBuffer, nDstXCount, nDstYCount, eDstBufferDataType,
                        0, 0, nullptr);
            }
            if (eErr != QE_None)
                break;

            ++nChunksDone;
            if (!ResampledIOProgress(psExtraArg,
                                     static_cast<double>(nChunksDone) /
                                         nTotalChunks))
                eErr = QE_Failure;
        }
    }

    if (pTemp)
    {
        /* Into the caller's type and spacings; this read's outcome does not
         * change the call's. */
        poWrapperBand->RasterIO(VF_Read, oGeom.nVirtualXOff,
                                oGeom.nVirtualYOff, nBufXSize, nBufYSize,
                                pData, nBufXSize, nBufYSize, eBufType,
                                nPixelSpace, nLineSpace, nullptr);
    }
    return eErr;
}

/* ------------------------------------------------------------------------ */
/*      VOXADataset::RasterIOResampled                                      */
/* ------------------------------------------------------------------------ */

QOXErr VOXADataset::RasterIOResampled(
    VOXARWFlag /* eRWFlag */, int nXOff, int nYOff, int nXSize, int nYSize,
    void *pData, int nBufXSize, int nBufYSize, VOXADataType eBufType,
    int nBandCount, int *panBandMap, int64_t nPixelSpace, int64_t nLineSpace,
    int64_t nBandSpace, VOXARasterIOExtraArg *psExtraArg)
{
    VOXARasterBand *poFirstBand = GetRasterBand(panBandMap[0]);
    if (poFirstBand == nullptr)
        return QE_Failure;
    const ResampledIOGeometry oGeom(nXOff, nYOff, nXSize, nYSize, nBufXSize,
                                    nBufYSize, psExtraArg);

    std::unique_ptr<MEMDataset> poWrapperDS(MEMDataset::Create(
        "", oGeom.nVirtualXOff + nBufXSize, oGeom.nVirtualYOff + nBufYSize, 0,
        eBufType, nullptr));
    if (!poWrapperDS)
        return QE_Failure;
    std::vector<VOXARasterBand *> apoWrapperBands(nBandCount);
    for (int i = 0; i < nBandCount; ++i)
    {
        void *pBandData = static_cast<uint8_t *>(pData) + i * nBandSpace;
        const QOXStringList aosOptions = ResampledIOBandOptions(
            ResampledIOOrigin(pBandData, oGeom.nVirtualXOff,
                              oGeom.nVirtualYOff, nPixelSpace, nLineSpace),
            nPixelSpace, nLineSpace);
        poWrapperDS->AddBand(eBufType, aosOptions.List());
        apoWrapperBands[i] = poWrapperDS->GetRasterBand(i + 1);
        VOXARasterBand *poSrcBand = GetRasterBand(panBandMap[i]);
        const char *pszNBITS =
            poSrcBand != nullptr
                ? poSrcBand->GetMetadataItem("NBITS", "IMAGE_STRUCTURE")
                : nullptr;
        if (pszNBITS != nullptr)
            apoWrapperBands[i]->SetMetadataItem("NBITS", pszNBITS,
                                                "IMAGE_STRUCTURE");
    }

    const char *pszResampling =
        ResampledIOKernelName(psExtraArg->eResampling);
    int nKernelRadius = 0;
    const VOXAOverviewKernel pfnKernel =
        VOXAGetResampleFunction(pszResampling, &nKernelRadius);
    if (pfnKernel == nullptr)
        return QE_Failure;
    const VOXADataType eSrcDataType = poFirstBand->GetRasterDataType();
    const VOXADataType eWrkDataType =
        VOXAOverviewWorkingDataType(pszResampling, eSrcDataType);
    const int nWrkDataTypeSize = VOXAGetDataTypeSizeBytes(eWrkDataType);
    int nBlockXSize = 0, nBlockYSize = 0;
    poFirstBand->GetBlockSize(&nBlockXSize, &nBlockYSize);

    int nChunkXSize, nChunkYSize, nFullResXChunk, nFullResYChunk;
    ResampledIOChunkSize(nBufXSize, nBufYSize, oGeom.dfXRatio, oGeom.dfYRatio,
                         nRasterXSize, nRasterYSize, nXSize, nBlockXSize,
                         nChunkXSize, nChunkYSize, nFullResXChunk,
                         nFullResYChunk);

    const int nFactor = std::max(
        {1, static_cast<int>(oGeom.dfXRatio + 0.5),
         static_cast<int>(oGeom.dfYRatio + 0.5)});
    const int nMargin = nKernelRadius * nFactor;
    const size_t nChunkBufXSize = static_cast<size_t>(std::min<int64_t>(
        nRasterXSize, static_cast<int64_t>(nFullResXChunk) + 2 * nMargin));
    const size_t nChunkBufYSize = static_cast<size_t>(std::min<int64_t>(
        nRasterYSize, static_cast<int64_t>(nFullResYChunk) + 2 * nMargin));
    const size_t nChunkBandSamples = nChunkBufXSize * nChunkBufYSize;

    ResampledIOBuffer pChunk(VUQ_MALLOC3_VERBOSE(
        nChunkBandSamples, static_cast<size_t>(nBandCount), nWrkDataTypeSize));
    if (!pChunk)
        return QE_Failure;
    VOXARasterBand *poMaskBand = nullptr;
    ResampledIOBuffer pMask;
    if ((poFirstBand->GetMaskFlags() & VMF_ALL_VALID) == 0)
    {
        poMaskBand = poFirstBand->GetMaskBand();
        pMask.reset(VUQ_MALLOC2_VERBOSE(nChunkBufXSize, nChunkBufYSize));
        if (!pMask)
            return QE_Failure;
    }

    const int nTotalChunks = ((nBufYSize + nChunkYSize - 1) / nChunkYSize) *
                             ((nBufXSize + nChunkXSize - 1) / nChunkXSize);
    int nChunksDone = 0;
    QOXErr eErr = QE_None;
    for (int nDstYOff = 0; nDstYOff < nBufYSize && eErr == QE_None;
         nDstYOff += nChunkYSize)
    {
        const int nDstYCount = std::min(nChunkYSize, nBufYSize - nDstYOff);
        int nChunkYOffQueried, nChunkYSizeQueried;
        ResampledIOQueriedRange(nYOff, oGeom.dfYRatio, nDstYOff, nDstYCount,
                                nRasterYSize, nMargin, nChunkYOffQueried,
                                nChunkYSizeQueried);

        for (int nDstXOff = 0; nDstXOff < nBufXSize && eErr == QE_None;
             nDstXOff += nChunkXSize)
        {
            const int nDstXCount = std::min(nChunkXSize, nBufXSize - nDstXOff);
            int nChunkXOffQueried, nChunkXSizeQueried;
            ResampledIOQueriedRange(nXOff, oGeom.dfXRatio, nDstXOff,
                                    nDstXCount, nRasterXSize, nMargin,
                                    nChunkXOffQueried, nChunkXSizeQueried);
            const size_t nQueriedSamples =
                static_cast<size_t>(nChunkXSizeQueried) * nChunkYSizeQueried;

            MaskState eMaskState = MaskState::NoMask;
            if (pMask)
            {
                eErr = poMaskBand != nullptr
                           ? poMaskBand->RasterIO(
                                 VF_Read, nChunkXOffQueried, nChunkYOffQueried,
                                 nChunkXSizeQueried, nChunkYSizeQueried,
                                 pMask.get(), nChunkXSizeQueried,
                                 nChunkYSizeQueried, VDT_Byte, 0, 0, nullptr)
                           : QE_Failure;
                if (eErr != QE_None)
                    break;
                eMaskState = ResampledIOMaskState(
                    static_cast<const uint8_t *>(pMask.get()), nQueriedSamples);
            }

            if (eMaskState == MaskState::AllInvalid)
            {
                const float fZero = 0.0f;
                for (int iBand = 0; iBand < nBandCount; ++iBand)
                {
                    uint8_t *pabyDst = static_cast<uint8_t *>(pData) +
                                       iBand * nBandSpace +
                                       nDstYOff * nLineSpace +
                                       nDstXOff * nPixelSpace;
                    for (int iLine = 0; iLine < nDstYCount; ++iLine)
                        for (int i = 0; i < nDstXCount; ++i)
                            VOXACopyWords64(&fZero, VDT_Float32, 0,
                                            pabyDst + iLine * nLineSpace +
                                                i * nPixelSpace,
                                            eBufType, 0, 1);
                }
            }
            else
            {
                eErr = RasterIO(VF_Read, nChunkXOffQueried, nChunkYOffQueried,
                                nChunkXSizeQueried, nChunkYSizeQueried,
                                pChunk.get(), nChunkXSizeQueried,
                                nChunkYSizeQueried, eWrkDataType, nBandCount,
                                panBandMap, 0, 0, 0, nullptr);
                for (int iBand = 0; iBand < nBandCount && eErr == QE_None;
                     ++iBand)
                {
                    void *pDstBuffer = nullptr;
                    VOXADataType eDstBufferDataType = VDT_Unknown;
                    eErr = pfnKernel(
                        oGeom.dfXRatio, oGeom.dfYRatio, oGeom.dfXShift,
                        oGeom.dfYShift, eWrkDataType,
                        static_cast<uint8_t *>(pChunk.get()) +
                            iBand * nQueriedSamples * nWrkDataTypeSize,
                        eMaskState == MaskState::Mixed
                            ? static_cast<const uint8_t *>(pMask.get())
                            : nullptr,
                        nChunkXOffQueried - (oGeom.bXAligned ? 0 : nXOff),
                        nChunkXSizeQueried,
                        nChunkYOffQueried - (oGeom.bYAligned ? 0 : nYOff),
                        nChunkYSizeQueried, nDstXOff + oGeom.nVirtualXOff,
                        nDstXOff + oGeom.nVirtualXOff + nDstXCount,
                        nDstYOff + oGeom.nVirtualYOff,
                        nDstYOff + oGeom.nVirtualYOff + nDstYCount,
                        apoWrapperBands[iBand], &pDstBuffer,
                        &eDstBufferDataType, pszResampling, FALSE, 0.0f,
                        nullptr, eSrcDataType, false);
                    ResampledIOBuffer oDstBuffer(pDstBuffer);
                    if (eErr == QE_None)
                        eErr = apoWrapperBands[iBand]->RasterIO(
                            VF_Write, nDstXOff + oGeom.nVirtualXOff,
                            nDstYOff + oGeom.nVirtualYOff, nDstXCount,
                            nDstYCount, pDstBuffer, nDstXCount, nDstYCount,
                            eDstBufferDataType, 0, 0, nullptr);
                }
            }
            if (eErr != QE_None)
                break;

            ++nChunksDone;
            if (!ResampledIOProgress(psExtraArg,
                                     static_cast<double>(nChunksDone) /
                                         nTotalChunks))
                eErr = QE_Failure;
        }
    }
    return eErr;
}
