/*
 * vrtsourcedrasterband.cpp: the ordinary band of a virtual dataset: an
 * ordered list of sources, each writing its window of a read request into
 * the caller's buffer after the buffer was initialised, later sources over
 * earlier ones. Sources are added in code, read from the band element, and
 * listed, replaced or added as XML through two metadata domains.
 */
#include "vrtdataset.h"

#include "voxa_alg.h"
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_progress.h"
#include "qox_quad_tree.h"
#include "zek_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

/* ------------------------------------------------------------------------ */
/*      Construction                                                        */
/* ------------------------------------------------------------------------ */

VRTSourcedRasterBand::VRTSourcedRasterBand(VOXADataset *poDSIn, int nBandIn)
{
    Initialize(poDSIn->GetRasterXSize(), poDSIn->GetRasterYSize());
    poDS = poDSIn;
    nBand = nBandIn;
}

VRTSourcedRasterBand::VRTSourcedRasterBand(VOXADataset *poDSIn, int nBandIn,
                                           VOXADataType eType, int nXSize,
                                           int nYSize)
    : VRTSourcedRasterBand(poDSIn, nBandIn, eType, nXSize, nYSize, 0, 0)
{
}

VRTSourcedRasterBand::VRTSourcedRasterBand(VOXADataset *poDSIn, int nBandIn,
                                           VOXADataType eType, int nXSize,
                                           int nYSize, int nBlockXSizeIn,
                                           int nBlockYSizeIn)
{
    Initialize(nXSize, nYSize);
    poDS = poDSIn;
    nBand = nBandIn;
    eDataType = eType;
    SetBlockSizeFromOptions(nBlockXSizeIn, nBlockYSizeIn);
}

VRTSourcedRasterBand::VRTSourcedRasterBand(VOXADataType eType, int nXSize,
                                           int nYSize)
{
    Initialize(nXSize, nYSize);
    eDataType = eType;
}

VRTSourcedRasterBand::~VRTSourcedRasterBand()
{
    VRTSourcedRasterBand::CloseDependentDatasets();
    QSLDestroy(m_papszSourceList);
}

int VRTSourcedRasterBand::CloseDependentDatasets()
{
    int bRet = VRTRasterBand::CloseDependentDatasets();
    if (nSources == 0)
        return bRet;
    for (int i = 0; i < nSources; ++i)
        delete papoSources[i];
    QOXFree(papoSources);
    papoSources = nullptr;
    nSources = 0;
    return TRUE;
}

/* ------------------------------------------------------------------------ */
/*      Reading                                                             */
/* ------------------------------------------------------------------------ */

bool VRTSourcedRasterBand::SkipBufferInitialization()
{
    if (m_nSkipBufferInitialization >= 0)
        return m_nSkipBufferInitialization != 0;
    m_nSkipBufferInitialization = FALSE;
    if (nSources != 1 || !papoSources[0]->IsSimpleSource())
        return false;
    auto poSS = static_cast<VRTSimpleSource *>(papoSources[0]);
    if (strcmp(poSS->GetType(), "SimpleSource") != 0)
        return false;
    VOXARasterBand *poBand = poSS->GetRasterBand();
    if (poBand == nullptr)
        return false;
    if (poSS->m_dfSrcXOff >= 0 && poSS->m_dfSrcYOff >= 0 &&
        poSS->m_dfSrcXOff + poSS->m_dfSrcXSize <= poBand->GetXSize() &&
        poSS->m_dfSrcYOff + poSS->m_dfSrcYSize <= poBand->GetYSize() &&
        poSS->m_dfDstXOff <= 0 && poSS->m_dfDstYOff <= 0 &&
        poSS->m_dfDstXOff + poSS->m_dfDstXSize >= nRasterXSize &&
        poSS->m_dfDstYOff + poSS->m_dfDstYSize >= nRasterYSize)
        m_nSkipBufferInitialization = TRUE;
    return m_nSkipBufferInitialization != 0;
}

QOXErr VRTSourcedRasterBand::IRasterIO(VOXARWFlag eRWFlag, int nXOff,
                                       int nYOff, int nXSize, int nYSize,
                                       void *pData, int nBufXSize,
                                       int nBufYSize, VOXADataType eBufType,
                                       int64_t nPixelSpace,
                                       int64_t nLineSpace,
                                       VOXARasterIOExtraArg *psExtraArg)
{
    if (eRWFlag == VF_Write)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Writing through VRTSourcedRasterBand is not supported.");
        return QE_Failure;
    }

    const std::string osFctId("VRTSourcedRasterBand::IRasterIO");
    VOXARecursionDepthGuard oGuard(osFctId);
    VOXARecursionDepthGuard oGuard2(
        oGuard, poDS != nullptr ? poDS->GetDescription() : "");
    if (oGuard.GetCallDepth() >= 32 || oGuard2.GetCallDepth() > 2)
    {
        QOXError(QE_Failure, QOXE_Generic, "Recursion detected");
        return QE_Failure;
    }

    VRTDataset *poVRTDS = GetVRTDataset();
    if (poVRTDS != nullptr && !poVRTDS->HasImplicitOverviews() &&
        (nBufXSize < nXSize || nBufYSize < nYSize) && GetOverviewCount() > 0)
    {
        if (OverviewRasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize, pData,
                             nBufXSize, nBufYSize, eBufType, nPixelSpace,
                             nLineSpace, psExtraArg) == QE_None)
            return QE_None;
    }

    /* A hidden nodata value is only hidden from callers: it still fills
     * what no source covers. */
    const int bHasNoData = HasNoDataValueSet();
    const double dfNoData =
        m_bNoDataValueSet ? m_dfNoDataValue : GetNoDataValue(nullptr);

    bool bGenericRoad = false;
    if ((nBufXSize != nXSize || nBufYSize != nYSize) &&
        psExtraArg != nullptr &&
        psExtraArg->eResampling != VRIO_NearestNeighbour && bHasNoData &&
        nSources > 0)
    {
        double dfXOff, dfYOff, dfXSize, dfYSize;
        VRTSimpleSource::GetRequestWindow(nXOff, nYOff, nXSize, nYSize,
                                          psExtraArg, dfXOff, dfYOff,
                                          dfXSize, dfYSize);
        for (int i = 0; i < nSources && !bGenericRoad; ++i)
        {
            if (!papoSources[i]->IsSimpleSource())
            {
                bGenericRoad = true;
                break;
            }
            auto poSS = static_cast<VRTSimpleSource *>(papoSources[i]);
            double dfReqXOff = 0, dfReqYOff = 0, dfReqXSize = 0,
                   dfReqYSize = 0;
            int nReqXOff = 0, nReqYOff = 0, nReqXSize = 0, nReqYSize = 0;
            int nOutXOff = 0, nOutYOff = 0, nOutXSize = 0, nOutYSize = 0;
            bool bError = false;
            if (!poSS->GetSrcDstWindow(
                    dfXOff, dfYOff, dfXSize, dfYSize, nBufXSize, nBufYSize,
                    &dfReqXOff, &dfReqYOff, &dfReqXSize, &dfReqYSize,
                    &nReqXOff, &nReqYOff, &nReqXSize, &nReqYSize, &nOutXOff,
                    &nOutYOff, &nOutXSize, &nOutYSize, bError))
                continue;
            VOXARasterBand *poSrcBand = poSS->GetRasterBand();
            int bSrcHasNoData = FALSE;
            const double dfSrcNoData =
                poSrcBand != nullptr ? poSrcBand->GetNoDataValue(&bSrcHasNoData)
                                     : 0;
            if (poSrcBand == nullptr || !bSrcHasNoData ||
                !(dfSrcNoData == dfNoData))
                bGenericRoad = true;
        }
    }

    if (bGenericRoad)
    {
        const bool bEnabled =
            poVRTDS != nullptr ? poVRTDS->AreOverviewsEnabled() : true;
        if (poVRTDS != nullptr && poVRTDS->HasImplicitOverviews() && bEnabled)
            poVRTDS->SetEnableOverviews(false);
        const QOXErr eErr = VOXARasterBand::IRasterIO(
            eRWFlag, nXOff, nYOff, nXSize, nYSize, pData, nBufXSize,
            nBufYSize, eBufType, nPixelSpace, nLineSpace, psExtraArg);
        if (poVRTDS != nullptr)
            poVRTDS->SetEnableOverviews(bEnabled);
        return eErr;
    }

    if (!SkipBufferInitialization())
    {
        const int nBufTypeSize = VOXAGetDataTypeSizeBytes(eBufType);
        if (nPixelSpace == nBufTypeSize && (!bHasNoData || dfNoData == 0.0))
        {
            if (nLineSpace == nBufXSize * nPixelSpace)
                memset(pData, 0,
                       static_cast<size_t>(nBufYSize) *
                           static_cast<size_t>(nLineSpace));
            else
            {
                for (int iLine = 0; iLine < nBufYSize; ++iLine)
                    memset(static_cast<uint8_t *>(pData) +
                               static_cast<int64_t>(iLine) * nLineSpace,
                           0, static_cast<size_t>(nBufXSize) * nPixelSpace);
            }
        }
        else
        {
            const double dfWriteValue = bHasNoData ? dfNoData : 0.0;
            for (int iLine = 0; iLine < nBufYSize; ++iLine)
                VOXACopyWords(&dfWriteValue, VDT_Float64, 0,
                              static_cast<uint8_t *>(pData) +
                                  static_cast<int64_t>(iLine) * nLineSpace,
                              eBufType, static_cast<int>(nPixelSpace),
                              nBufXSize);
        }
    }

    VOXARasterIOExtraArg sLocalExtraArg;
    if (psExtraArg == nullptr)
    {
        INIT_RASTERIO_EXTRA_ARG(sLocalExtraArg);
        psExtraArg = &sLocalExtraArg;
    }
    VOXAProgressCallback const pfnProgressGlobal = psExtraArg->pfnProgressFunc;
    void *const pProgressDataGlobal = psExtraArg->pProgressArg;

    QOXErr eErr = QE_None;
    for (int iSource = 0; eErr == QE_None && iSource < nSources; ++iSource)
    {
        void *pScaled = VOXACreateScaledProgress(
            1.0 * iSource / nSources, 1.0 * (iSource + 1) / nSources,
            pfnProgressGlobal, pProgressDataGlobal);
        psExtraArg->pfnProgressFunc =
            pScaled != nullptr ? VOXAScaledProgress : nullptr;
        psExtraArg->pProgressArg = pScaled;
        eErr = papoSources[iSource]->RasterIO(
            eDataType, nXOff, nYOff, nXSize, nYSize, pData, nBufXSize,
            nBufYSize, eBufType, nPixelSpace, nLineSpace, psExtraArg);
        VOXADestroyScaledProgress(pScaled);
    }
    psExtraArg->pfnProgressFunc = pfnProgressGlobal;
    psExtraArg->pProgressArg = pProgressDataGlobal;
    return eErr;
}

QOXErr VRTSourcedRasterBand::IReadBlock(int nBlockXOff, int nBlockYOff,
                                        void *pImage)
{
    const int nPixelSize = VOXAGetDataTypeSizeBytes(eDataType);
    int nReadXSize = nBlockXSize;
    if ((nBlockXOff + 1) * nBlockXSize > GetXSize())
        nReadXSize = GetXSize() - nBlockXOff * nBlockXSize;
    int nReadYSize = nBlockYSize;
    if ((nBlockYOff + 1) * nBlockYSize > GetYSize())
        nReadYSize = GetYSize() - nBlockYOff * nBlockYSize;

    VOXARasterIOExtraArg sExtraArg;
    INIT_RASTERIO_EXTRA_ARG(sExtraArg);
    return IRasterIO(VF_Read, nBlockXOff * nBlockXSize,
                     nBlockYOff * nBlockYSize, nReadXSize, nReadYSize, pImage,
                     nReadXSize, nReadYSize, eDataType, nPixelSize,
                     static_cast<int64_t>(nPixelSize) * nBlockXSize,
                     &sExtraArg);
}

QOXErr VRTSourcedRasterBand::FlushCache(bool bAtClosing)
{
    QOXErr eErr = VOXARasterBand::FlushCache(bAtClosing);
    for (int i = 0; i < nSources && eErr == QE_None; ++i)
        eErr = papoSources[i]->FlushCache(bAtClosing);
    return eErr;
}

/* ------------------------------------------------------------------------ */
/*      Source list                                                         */
/* ------------------------------------------------------------------------ */

QOXErr VRTSourcedRasterBand::AddSource(VRTSource *poNewSource)
{
    nSources++;
    papoSources = static_cast<VRTSource **>(
        QOXRealloc(papoSources, sizeof(void *) * nSources));
    papoSources[nSources - 1] = poNewSource;
    SetDirty();
    /* A later read must see the new source's coverage. */
    m_nSkipBufferInitialization = -1;

    if (poNewSource->IsSimpleSource())
    {
        const char *pszNBITS =
            GetMetadataItem("NBITS", "IMAGE_STRUCTURE");
        if (pszNBITS != nullptr)
        {
            const int nBits = atoi(pszNBITS);
            if (nBits >= 1 && nBits <= 31)
                static_cast<VRTSimpleSource *>(poNewSource)
                    ->SetMaxValue(static_cast<int>((1U << nBits) - 1));
        }
    }
    return QE_None;
}

void VRTSourcedRasterBand::ConfigureSource(
    VRTSimpleSource *poSimpleSource, VOXARasterBand *poSrcBand,
    int bAddAsMaskBand, double dfSrcXOff, double dfSrcYOff, double dfSrcXSize,
    double dfSrcYSize, double dfDstXOff, double dfDstYOff, double dfDstXSize,
    double dfDstYSize)
{
    if (dfSrcYSize == -1)
    {
        dfSrcXOff = 0;
        dfSrcYOff = 0;
        dfSrcXSize = poSrcBand->GetXSize();
        dfSrcYSize = poSrcBand->GetYSize();
    }
    if (dfDstYSize == -1)
    {
        dfDstXOff = 0;
        dfDstYOff = 0;
        dfDstXSize = nRasterXSize;
        dfDstYSize = nRasterYSize;
    }

    if (bAddAsMaskBand)
        poSimpleSource->SetSrcMaskBand(poSrcBand);
    else
        poSimpleSource->SetSrcBand(poSrcBand);
    poSimpleSource->SetSrcWindow(dfSrcXOff, dfSrcYOff, dfSrcXSize, dfSrcYSize);
    poSimpleSource->SetDstWindow(dfDstXOff, dfDstYOff, dfDstXSize, dfDstYSize);

    VOXADataset *poSrcDS = poSrcBand->GetDataset();
    if (poSrcDS != nullptr)
    {
        auto poSrcVRTDS = dynamic_cast<VRTDataset *>(poSrcDS);
        if (poSrcVRTDS == nullptr || poSrcVRTDS->GetCanTakeRef())
            poSrcDS->Reference();
        else
            poSimpleSource->SetDropRefOnSrcBand(false);
    }
}

QOXErr VRTSourcedRasterBand::AddSimpleSource(
    VOXARasterBand *poSrcBand, double dfSrcXOff, double dfSrcYOff,
    double dfSrcXSize, double dfSrcYSize, double dfDstXOff, double dfDstYOff,
    double dfDstXSize, double dfDstYSize, const char *pszResampling,
    double dfNoDataValue)
{
    VRTSimpleSource *poSimpleSource = nullptr;
    if (pszResampling != nullptr && STARTS_WITH_CI(pszResampling, "aver"))
    {
        poSimpleSource = new VRTAveragedSource();
    }
    else
    {
        poSimpleSource = new VRTSimpleSource();
        if (dfNoDataValue != -1234.56)
            QOXError(QE_Warning, QOXE_Generic,
                     "NODATA setting not currently supported for nearest  "
                     "neighbour sampled simple sources on Virtual "
                     "Datasources.");
    }
    ConfigureSource(poSimpleSource, poSrcBand, FALSE, dfSrcXOff, dfSrcYOff,
                    dfSrcXSize, dfSrcYSize, dfDstXOff, dfDstYOff, dfDstXSize,
                    dfDstYSize);
    if (dfNoDataValue != -1234.56)
        poSimpleSource->SetNoDataValue(dfNoDataValue);
    return AddSource(poSimpleSource);
}

QOXErr VRTSourcedRasterBand::AddSimpleSource(
    const char *pszFilename, int nBandIn, double dfSrcXOff, double dfSrcYOff,
    double dfSrcXSize, double dfSrcYSize, double dfDstXOff, double dfDstYOff,
    double dfDstXSize, double dfDstYSize, const char *pszResampling,
    double dfNoDataValue)
{
    VRTSimpleSource *poSimpleSource = nullptr;
    if (pszResampling != nullptr && STARTS_WITH_CI(pszResampling, "aver"))
    {
        poSimpleSource = new VRTAveragedSource();
    }
    else
    {
        poSimpleSource = new VRTSimpleSource();
        if (dfNoDataValue != -1234.56)
            QOXError(QE_Warning, QOXE_Generic,
                     "NODATA setting not currently supported for nearest  "
                     "neighbour sampled simple sources on Virtual "
                     "Datasources.");
    }
    poSimpleSource->SetSrcBand(pszFilename, nBandIn);
    poSimpleSource->SetSrcWindow(dfSrcXOff, dfSrcYOff, dfSrcXSize, dfSrcYSize);
    poSimpleSource->SetDstWindow(dfDstXOff, dfDstYOff, dfDstXSize, dfDstYSize);
    if (dfNoDataValue != -1234.56)
        poSimpleSource->SetNoDataValue(dfNoDataValue);
    return AddSource(poSimpleSource);
}

QOXErr VRTSourcedRasterBand::AddComplexSource(
    VOXARasterBand *poSrcBand, double dfSrcXOff, double dfSrcYOff,
    double dfSrcXSize, double dfSrcYSize, double dfDstXOff, double dfDstYOff,
    double dfDstXSize, double dfDstYSize, double dfScaleOff,
    double dfScaleRatio, double dfNoDataValue, int nColorTableComponent)
{
    auto poSource = new VRTComplexSource();
    ConfigureSource(poSource, poSrcBand, FALSE, dfSrcXOff, dfSrcYOff,
                    dfSrcXSize, dfSrcYSize, dfDstXOff, dfDstYOff, dfDstXSize,
                    dfDstYSize);
    if (dfNoDataValue != -1234.56)
        poSource->SetNoDataValue(dfNoDataValue);
    if (dfScaleOff != 0.0 || dfScaleRatio != 1.0)
        poSource->SetLinearScaling(dfScaleOff, dfScaleRatio);
    poSource->SetColorTableComponent(nColorTableComponent);
    return AddSource(poSource);
}

QOXErr VRTSourcedRasterBand::AddComplexSource(
    const char *pszFilename, int nBandIn, double dfSrcXOff, double dfSrcYOff,
    double dfSrcXSize, double dfSrcYSize, double dfDstXOff, double dfDstYOff,
    double dfDstXSize, double dfDstYSize, double dfScaleOff,
    double dfScaleRatio, double dfNoDataValue, int nColorTableComponent)
{
    auto poSource = new VRTComplexSource();
    poSource->SetSrcBand(pszFilename, nBandIn);
    poSource->SetSrcWindow(dfSrcXOff, dfSrcYOff, dfSrcXSize, dfSrcYSize);
    poSource->SetDstWindow(dfDstXOff, dfDstYOff, dfDstXSize, dfDstYSize);
    if (dfNoDataValue != -1234.56)
        poSource->SetNoDataValue(dfNoDataValue);
    if (dfScaleOff != 0.0 || dfScaleRatio != 1.0)
        poSource->SetLinearScaling(dfScaleOff, dfScaleRatio);
    poSource->SetColorTableComponent(nColorTableComponent);
    return AddSource(poSource);
}

QOXErr VRTSourcedRasterBand::AddMaskBandSource(
    VOXARasterBand *poSrcBand, double dfSrcXOff, double dfSrcYOff,
    double dfSrcXSize, double dfSrcYSize, double dfDstXOff, double dfDstYOff,
    double dfDstXSize, double dfDstYSize)
{
    auto poSource = new VRTSimpleSource();
    ConfigureSource(poSource, poSrcBand, TRUE, dfSrcXOff, dfSrcYOff,
                    dfSrcXSize, dfSrcYSize, dfDstXOff, dfDstYOff, dfDstXSize,
                    dfDstYSize);
    return AddSource(poSource);
}

QOXErr VRTSourcedRasterBand::AddFuncSource(VRTImageReadFunc pfnReadFunc,
                                           void *pCBData,
                                           double dfNoDataValue)
{
    auto poFuncSource = new VRTFuncSource();
    poFuncSource->fNoDataValue = static_cast<float>(dfNoDataValue);
    poFuncSource->pfnReadFunc = pfnReadFunc;
    poFuncSource->pCBData = pCBData;
    poFuncSource->eType = GetRasterDataType();
    return AddSource(poFuncSource);
}

/* ------------------------------------------------------------------------ */
/*      Covered sources                                                     */
/* ------------------------------------------------------------------------ */

namespace
{

std::unique_ptr<ZEKPolygon> VRTRectangle(double dfMinX, double dfMinY,
                                         double dfMaxX, double dfMaxY)
{
    auto poRing = new ZEKLinearRing();
    poRing->addPoint(dfMinX, dfMinY);
    poRing->addPoint(dfMinX, dfMaxY);
    poRing->addPoint(dfMaxX, dfMaxY);
    poRing->addPoint(dfMaxX, dfMinY);
    poRing->addPoint(dfMinX, dfMinY);
    auto poPoly = std::make_unique<ZEKPolygon>();
    poPoly->addRingDirectly(poRing);
    return poPoly;
}

}  // namespace

void VRTSourcedRasterBand::RemoveCoveredSources(QSLConstList /* papszOptions */)
{
    QOXQuadTreeRect sGlobalBounds;
    sGlobalBounds.minx = 0;
    sGlobalBounds.miny = 0;
    sGlobalBounds.maxx = nRasterXSize;
    sGlobalBounds.maxy = nRasterYSize;
    QOXQuadTree *hTree = QOXQuadTreeCreate(&sGlobalBounds, nullptr);

    std::vector<QOXQuadTreeRect> asRects(nSources);
    std::vector<int> anIndex(nSources);
    for (int i = 0; i < nSources; ++i)
    {
        anIndex[i] = i;
        if (!papoSources[i]->IsSimpleSource())
            continue;
        auto poSS = static_cast<VRTSimpleSource *>(papoSources[i]);
        double dfX, dfY, dfW, dfH;
        poSS->GetDstWindow(dfX, dfY, dfW, dfH);
        asRects[i].minx = std::max(0.0, dfX);
        asRects[i].miny = std::max(0.0, dfY);
        asRects[i].maxx = std::min(static_cast<double>(nRasterXSize), dfX + dfW);
        asRects[i].maxy = std::min(static_cast<double>(nRasterYSize), dfY + dfH);
        QOXQuadTreeInsertWithBounds(hTree, &anIndex[i], &asRects[i]);
    }

    for (int i = 0; i < nSources; ++i)
    {
        if (!papoSources[i]->IsSimpleSource())
            continue;
        const QOXQuadTreeRect &sRect = asRects[i];
        int nFeatureCount = 0;
        void **pahFeatures = QOXQuadTreeSearch(hTree, &sRect, &nFeatureCount);

        std::vector<int> anCandidates;
        double dfMinX = HUGE_VAL, dfMinY = HUGE_VAL, dfMaxX = -HUGE_VAL,
               dfMaxY = -HUGE_VAL;
        for (int j = 0; j < nFeatureCount; ++j)
        {
            const int iCand = *static_cast<int *>(pahFeatures[j]);
            if (iCand <= i ||
                std::find(anCandidates.begin(), anCandidates.end(), iCand) !=
                    anCandidates.end())
                continue;
            anCandidates.push_back(iCand);
            auto poOther = static_cast<VRTSimpleSource *>(papoSources[iCand]);
            double dfX, dfY, dfW, dfH;
            poOther->GetDstWindow(dfX, dfY, dfW, dfH);
            dfMinX = std::min(dfMinX, dfX);
            dfMinY = std::min(dfMinY, dfY);
            dfMaxX = std::max(dfMaxX, dfX + dfW);
            dfMaxY = std::max(dfMaxY, dfY + dfH);
        }
        VUQFree(pahFeatures);

        if (!anCandidates.empty() && dfMinX <= sRect.minx &&
            dfMinY <= sRect.miny && dfMaxX >= sRect.maxx &&
            dfMaxY >= sRect.maxy)
        {
            auto poRect =
                VRTRectangle(sRect.minx, sRect.miny, sRect.maxx, sRect.maxy);
            std::unique_ptr<ZEKGeometry> poUnion;
            for (int iCand : anCandidates)
            {
                const QOXQuadTreeRect &sOther = asRects[iCand];
                auto poOtherRect = VRTRectangle(sOther.minx, sOther.miny,
                                                sOther.maxx, sOther.maxy);
                if (!poUnion)
                    poUnion = std::move(poOtherRect);
                else
                    poUnion.reset(poUnion->Union(poOtherRect.get()));
                if (!poUnion)
                    break;
            }
            if (poUnion && poUnion->Contains(poRect.get()))
            {
                QOXQuadTreeRemove(hTree, &anIndex[i], &sRect);
                delete papoSources[i];
                papoSources[i] = nullptr;
                continue;
            }
        }
        QOXQuadTreeRemove(hTree, &anIndex[i], &sRect);
    }
    QOXQuadTreeDestroy(hTree);

    int iDst = 0;
    for (int i = 0; i < nSources; ++i)
    {
        if (papoSources[i] != nullptr)
            papoSources[iDst++] = papoSources[i];
    }
    if (iDst != nSources)
    {
        nSources = iDst;
        m_nSkipBufferInitialization = -1;
        SetDirty();
    }
}

/* ------------------------------------------------------------------------ */
/*      Statistics from the sources                                         */
/* ------------------------------------------------------------------------ */

namespace
{

/* The two nested guards of the statistics operations: at most one level
 * of the same dataset, fewer than 32 of the operation. */
class VRTStatsRecursionGuard
{
  public:
    VRTStatsRecursionGuard(const char *pszFctId, VOXADataset *poDS)
        : m_oGuard(pszFctId),
          m_oGuard2(m_oGuard, poDS != nullptr ? poDS->GetDescription() : "")
    {
    }

    /* Reports and answers true when a limit is exceeded. */
    bool Exceeded() const
    {
        if (m_oGuard.GetCallDepth() >= 32 || m_oGuard2.GetCallDepth() >= 2)
        {
            QOXError(QE_Failure, QOXE_Generic, "Recursion detected");
            return true;
        }
        return false;
    }

  private:
    VOXARecursionDepthGuard m_oGuard;
    VOXARecursionDepthGuard m_oGuard2;
};

}  // namespace

bool VRTSourcedRasterBand::CanUseSourcesMinMaxImplementations()
{
    const char *pszUseSources =
        QOXGetConfigOption("VRT_MIN_MAX_FROM_SOURCES", nullptr);
    if (pszUseSources != nullptr)
        return QOXTestBool(pszUseSources);

    for (int i = 0; i < nSources; ++i)
    {
        if (!papoSources[i]->IsSimpleSource())
            return false;
        auto poSimpleSource = static_cast<VRTSimpleSource *>(papoSources[i]);
        const char *pszFilename =
            poSimpleSource->GetSourceDatasetName().c_str();
        /* Names of the in-memory file system are cheap to reach; other
         * virtual file systems (archives, network) are not. */
        if (STARTS_WITH(pszFilename, "/vuqmem/"))
            continue;
        if (STARTS_WITH(pszFilename, "/vuq"))
            return false;
        if (pszFilename[0] == '\0')
            continue;
        bool bPlainName = true;
        for (const char *pszIter = pszFilename; *pszIter != '\0'; ++pszIter)
        {
            const char ch = *pszIter;
            if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                  (ch >= '0' && ch <= '9') || ch == ' ' || ch == '.' ||
                  ch == '/' || ch == ':' || ch == '\\'))
            {
                bPlainName = false;
                break;
            }
        }
        if (bPlainName)
            continue;
        VUQStatRecord sStat;
        if (VUQStatL(pszFilename, &sStat) != 0)
            return false;
    }
    return true;
}

double VRTSourcedRasterBand::GetMinimum(int *pbSuccess)
{
    if (!CanUseSourcesMinMaxImplementations())
        return VOXARasterBand::GetMinimum(pbSuccess);

    const char *pszValue = GetMetadataItem("STATISTICS_MINIMUM");
    if (pszValue != nullptr)
    {
        if (pbSuccess != nullptr)
            *pbSuccess = TRUE;
        return QOXAtofM(pszValue);
    }

    VRTStatsRecursionGuard oGuard("VRTSourcedRasterBand::GetMinimum", poDS);
    if (oGuard.Exceeded())
    {
        if (pbSuccess != nullptr)
            *pbSuccess = FALSE;
        return 0;
    }

    double dfMin = 0;
    for (int iSource = 0; iSource < nSources; ++iSource)
    {
        int bSuccess = FALSE;
        const double dfSourceMin = papoSources[iSource]->GetMinimum(
            GetXSize(), GetYSize(), &bSuccess);
        if (!bSuccess)
            return VOXARasterBand::GetMinimum(pbSuccess);
        if (iSource == 0 || dfSourceMin < dfMin)
            dfMin = dfSourceMin;
    }
    if (pbSuccess != nullptr)
        *pbSuccess = TRUE;
    return dfMin;
}

double VRTSourcedRasterBand::GetMaximum(int *pbSuccess)
{
    if (!CanUseSourcesMinMaxImplementations())
        return VOXARasterBand::GetMaximum(pbSuccess);

    const char *pszValue = GetMetadataItem("STATISTICS_MAXIMUM");
    if (pszValue != nullptr)
    {
        if (pbSuccess != nullptr)
            *pbSuccess = TRUE;
        return QOXAtofM(pszValue);
    }

    VRTStatsRecursionGuard oGuard("VRTSourcedRasterBand::GetMaximum", poDS);
    if (oGuard.Exceeded())
    {
        if (pbSuccess != nullptr)
            *pbSuccess = FALSE;
        return 0;
    }

    double dfMax = 0;
    for (int iSource = 0; iSource < nSources; ++iSource)
    {
        int bSuccess = FALSE;
        const double dfSourceMax = papoSources[iSource]->GetMaximum(
            GetXSize(), GetYSize(), &bSuccess);
        if (!bSuccess)
            return VOXARasterBand::GetMaximum(pbSuccess);
        if (iSource == 0 || dfSourceMax > dfMax)
            dfMax = dfSourceMax;
    }
    if (pbSuccess != nullptr)
        *pbSuccess = TRUE;
    return dfMax;
}

QOXErr VRTSourcedRasterBand::ComputeRasterMinMax(int bApproxOK,
                                                 double *adfMinMax)
{
    if (bApproxOK)
    {
        int bSuccessMin = FALSE;
        int bSuccessMax = FALSE;
        const double dfMin = GetMinimum(&bSuccessMin);
        const double dfMax = GetMaximum(&bSuccessMax);
        if (bSuccessMin && bSuccessMax)
        {
            adfMinMax[0] = dfMin;
            adfMinMax[1] = dfMax;
            return QE_None;
        }
    }

    VRTDataset *poVRTDS = GetVRTDataset();
    if ((poVRTDS == nullptr || !poVRTDS->HasImplicitOverviews()) &&
        bApproxOK && GetOverviewCount() > 0 && !HasArbitraryOverviews())
    {
        VOXARasterBand *poBand = GetRasterSampleOverview(2500);
        if (poBand != nullptr && poBand != this)
            return poBand->ComputeRasterMinMax(TRUE, adfMinMax);
    }

    VRTStatsRecursionGuard oGuard("VRTSourcedRasterBand::ComputeRasterMinMax",
                                  poDS);
    if (oGuard.Exceeded())
        return QE_Failure;

    adfMinMax[0] = 0.0;
    adfMinMax[1] = 0.0;
    for (int iSource = 0; iSource < nSources; ++iSource)
    {
        double adfSourceMinMax[2] = {0, 0};
        if (papoSources[iSource]->ComputeRasterMinMax(
                GetXSize(), GetYSize(), bApproxOK, adfSourceMinMax) != QE_None)
            return VOXARasterBand::ComputeRasterMinMax(bApproxOK, adfMinMax);
        if (iSource == 0 || adfSourceMinMax[0] < adfMinMax[0])
            adfMinMax[0] = adfSourceMinMax[0];
        if (iSource == 0 || adfSourceMinMax[1] > adfMinMax[1])
            adfMinMax[1] = adfSourceMinMax[1];
    }
    return QE_None;
}

QOXErr VRTSourcedRasterBand::ComputeStatistics(
    int bApproxOK, double *pdfMin, double *pdfMax, double *pdfMean,
    double *pdfStdDev, VOXAProgressCallback pfnProgress, void *pProgressData)
{
    bool bUseSource = false;
    if (nSources == 1)
    {
        if (!HasNoDataValueSet())
            bUseSource = true;
        else if (papoSources[0]->IsSimpleSource())
        {
            auto poSS = static_cast<VRTSimpleSource *>(papoSources[0]);
            if (EQUAL(poSS->GetType(), "SimpleSource"))
            {
                VOXARasterBand *poSrcBand = poSS->GetRasterBand();
                if (poSrcBand != nullptr)
                {
                    int bSrcHasNoData = FALSE;
                    const double dfSrcNoData =
                        poSrcBand->GetNoDataValue(&bSrcHasNoData);
                    const double dfNoData = GetNoDataValue(nullptr);
                    bUseSource =
                        bSrcHasNoData &&
                        (dfSrcNoData == dfNoData ||
                         (std::isnan(dfSrcNoData) && std::isnan(dfNoData)));
                }
            }
        }
    }
    if (!bUseSource)
        return VOXARasterBand::ComputeStatistics(bApproxOK, pdfMin, pdfMax,
                                                 pdfMean, pdfStdDev,
                                                 pfnProgress, pProgressData);

    if (pfnProgress == nullptr)
        pfnProgress = VOXADummyProgress;

    VRTDataset *poVRTDS = GetVRTDataset();
    if ((poVRTDS == nullptr || !poVRTDS->HasImplicitOverviews()) &&
        bApproxOK && GetOverviewCount() > 0 && !HasArbitraryOverviews())
    {
        VOXARasterBand *poBand = GetRasterSampleOverview(2500);
        if (poBand != nullptr && poBand != this)
            return poBand->ComputeStatistics(TRUE, pdfMin, pdfMax, pdfMean,
                                             pdfStdDev, pfnProgress,
                                             pProgressData);
    }

    VRTStatsRecursionGuard oGuard("VRTSourcedRasterBand::ComputeStatistics",
                                  poDS);
    if (oGuard.Exceeded())
        return QE_Failure;

    double dfMin = 0, dfMax = 0, dfMean = 0, dfStdDev = 0;
    if (papoSources[0]->ComputeStatistics(GetXSize(), GetYSize(), bApproxOK,
                                          &dfMin, &dfMax, &dfMean, &dfStdDev,
                                          pfnProgress,
                                          pProgressData) != QE_None)
        return VOXARasterBand::ComputeStatistics(bApproxOK, pdfMin, pdfMax,
                                                 pdfMean, pdfStdDev,
                                                 pfnProgress, pProgressData);

    SetStatistics(dfMin, dfMax, dfMean, dfStdDev);
    if (pdfMin != nullptr)
        *pdfMin = dfMin;
    if (pdfMax != nullptr)
        *pdfMax = dfMax;
    if (pdfMean != nullptr)
        *pdfMean = dfMean;
    if (pdfStdDev != nullptr)
        *pdfStdDev = dfStdDev;
    return QE_None;
}

QOXErr VRTSourcedRasterBand::GetHistogram(double dfMin, double dfMax,
                                          int nBuckets,
                                          uint64_t *panHistogram,
                                          int bIncludeOutOfRange,
                                          int bApproxOK,
                                          VOXAProgressCallback pfnProgress,
                                          void *pProgressData)
{
    if (nSources != 1)
        return VRTRasterBand::GetHistogram(dfMin, dfMax, nBuckets,
                                           panHistogram, bIncludeOutOfRange,
                                           bApproxOK, pfnProgress,
                                           pProgressData);

    if (pfnProgress == nullptr)
        pfnProgress = VOXADummyProgress;

    VRTDataset *poVRTDS = GetVRTDataset();
    if ((poVRTDS == nullptr || !poVRTDS->HasImplicitOverviews()) &&
        bApproxOK && GetOverviewCount() > 0 && !HasArbitraryOverviews())
    {
        VOXARasterBand *poBand = GetRasterSampleOverview(0);
        if (poBand != nullptr && poBand != this)
            return poBand->GetHistogram(dfMin, dfMax, nBuckets, panHistogram,
                                        bIncludeOutOfRange, bApproxOK,
                                        pfnProgress, pProgressData);
    }

    VRTStatsRecursionGuard oGuard("VRTSourcedRasterBand::GetHistogram", poDS);
    if (oGuard.Exceeded())
        return QE_Failure;

    if (papoSources[0]->GetHistogram(GetXSize(), GetYSize(), dfMin, dfMax,
                                     nBuckets, panHistogram,
                                     bIncludeOutOfRange, bApproxOK,
                                     pfnProgress, pProgressData) != QE_None)
        return VOXARasterBand::GetHistogram(dfMin, dfMax, nBuckets,
                                            panHistogram, bIncludeOutOfRange,
                                            bApproxOK, pfnProgress,
                                            pProgressData);

    SetDefaultHistogram(dfMin, dfMax, nBuckets, panHistogram);
    return QE_None;
}

/* ------------------------------------------------------------------------ */
/*      Data coverage                                                       */
/* ------------------------------------------------------------------------ */

int VRTSourcedRasterBand::IGetDataCoverageStatus(int nXOff, int nYOff,
                                                 int nXSize, int nYSize,
                                                 int nMaskFlagStop,
                                                 double *pdfDataPct)
{
    if (pdfDataPct != nullptr)
        *pdfDataPct = -1.0;

    /* The part of the request not yet covered, tracked while it stays one
     * polygon. */
    std::unique_ptr<ZEKPolygon> poUncovered =
        VRTRectangle(nXOff, nYOff, nXOff + nXSize, nYOff + nYSize);

    int nStatus = 0;
    for (int iSource = 0; iSource < nSources; ++iSource)
    {
        if (!papoSources[iSource]->IsSimpleSource())
            return VOXA_DATA_COVERAGE_STATUS_UNIMPLEMENTED |
                   VOXA_DATA_COVERAGE_STATUS_DATA;
        auto poSS = static_cast<VRTSimpleSource *>(papoSources[iSource]);
        double dfDstXOff = 0, dfDstYOff = 0, dfDstXSize = 0, dfDstYSize = 0;
        poSS->GetDstWindow(dfDstXOff, dfDstYOff, dfDstXSize, dfDstYSize);
        if (dfDstXOff < 0)
            dfDstXOff = 0;
        if (dfDstYOff < 0)
            dfDstYOff = 0;
        VOXARasterBand *poSrcBand = poSS->GetRasterBand();
        if (poSrcBand == nullptr)
            continue;
        if (dfDstXSize == -1)
            dfDstXSize = poSrcBand->GetXSize() - dfDstXOff;
        if (dfDstYSize == -1)
            dfDstYSize = poSrcBand->GetYSize() - dfDstYOff;

        if (nXOff >= dfDstXOff && nYOff >= dfDstYOff &&
            nXOff + nXSize <= dfDstXOff + dfDstXSize &&
            nYOff + nYSize <= dfDstYOff + dfDstYSize)
        {
            if (pdfDataPct != nullptr)
                *pdfDataPct = 100.0;
            return VOXA_DATA_COVERAGE_STATUS_DATA;
        }
        if (nXOff < dfDstXOff + dfDstXSize && nXOff + nXSize > dfDstXOff &&
            nYOff < dfDstYOff + dfDstYSize && nYOff + nYSize > dfDstYOff)
        {
            nStatus |= VOXA_DATA_COVERAGE_STATUS_DATA;
            if (poUncovered != nullptr)
            {
                auto poWindow =
                    VRTRectangle(dfDstXOff, dfDstYOff,
                                 dfDstXOff + dfDstXSize,
                                 dfDstYOff + dfDstYSize);
                std::unique_ptr<ZEKGeometry> poDiff(
                    poUncovered->Difference(poWindow.get()));
                if (poDiff != nullptr && poDiff->IsEmpty())
                {
                    if (pdfDataPct != nullptr)
                        *pdfDataPct = 100.0;
                    return VOXA_DATA_COVERAGE_STATUS_DATA;
                }
                if (poDiff != nullptr &&
                    ZEK_GT_Flatten(poDiff->getGeometryType()) == wkbPolygon)
                    poUncovered.reset(poDiff.release()->toPolygon());
                else
                    poUncovered.reset();
            }
        }
        if (nMaskFlagStop != 0 && (nStatus & nMaskFlagStop) != 0)
            return nStatus;
    }

    if (poUncovered != nullptr)
    {
        const double dfArea = poUncovered->get_Area();
        if (pdfDataPct != nullptr)
            *pdfDataPct =
                100.0 * (1.0 - dfArea / nXSize / nYSize);
        if (dfArea > 0)
            nStatus |= VOXA_DATA_COVERAGE_STATUS_EMPTY;
    }
    return nStatus;
}

/* ------------------------------------------------------------------------ */
/*      Metadata domains                                                    */
/* ------------------------------------------------------------------------ */

char **VRTSourcedRasterBand::GetMetadataDomainList()
{
    return QSLAddString(VRTRasterBand::GetMetadataDomainList(),
                        "LocationInfo");
}

const char *VRTSourcedRasterBand::GetMetadataItem(const char *pszName,
                                                  const char *pszDomain)
{
    if (pszName == nullptr || pszDomain == nullptr ||
        !EQUAL(pszDomain, "LocationInfo") ||
        (!STARTS_WITH_CI(pszName, "Pixel_") &&
         !STARTS_WITH_CI(pszName, "GeoPixel_")))
        return VRTRasterBand::GetMetadataItem(pszName, pszDomain);

    int iPixel = 0;
    int iLine = 0;
    if (STARTS_WITH_CI(pszName, "Pixel_"))
    {
        if (sscanf(pszName + strlen("Pixel_"), "%d_%d", &iPixel, &iLine) != 2)
            return nullptr;
    }
    else
    {
        const char *pszX = pszName + strlen("GeoPixel_");
        const char *pszUnderscore = strchr(pszX, '_');
        if (pszUnderscore == nullptr)
            return nullptr;
        const double dfGeoX = QOXAtof(pszX);
        const double dfGeoY = QOXAtof(pszUnderscore + 1);
        double adfGeoTransform[6] = {0, 1, 0, 0, 0, 1};
        if (poDS == nullptr ||
            poDS->GetGeoTransform(adfGeoTransform) != QE_None)
            return nullptr;
        double adfInvGeoTransform[6] = {0, 1, 0, 0, 0, 1};
        if (!VOXAInvGeoTransform(adfGeoTransform, adfInvGeoTransform))
            return nullptr;
        const double dfPixel = std::floor(adfInvGeoTransform[0] +
                                          adfInvGeoTransform[1] * dfGeoX +
                                          adfInvGeoTransform[2] * dfGeoY);
        const double dfLine = std::floor(adfInvGeoTransform[3] +
                                         adfInvGeoTransform[4] * dfGeoX +
                                         adfInvGeoTransform[5] * dfGeoY);
        if (!(dfPixel >= 0 && dfPixel < nRasterXSize && dfLine >= 0 &&
              dfLine < nRasterYSize))
            return nullptr;
        iPixel = static_cast<int>(dfPixel);
        iLine = static_cast<int>(dfLine);
    }
    if (iPixel < 0 || iLine < 0 || iPixel >= nRasterXSize ||
        iLine >= nRasterYSize)
        return nullptr;

    int nListSize = 0;
    int nListMaxSize = 0;
    char **papszFileList = nullptr;
    QOXHashSet *hSetFiles =
        QOXHashSetNew(QOXHashSetHashStr, QOXHashSetEqualStr, nullptr);
    bool bFailed = false;
    for (int iSource = 0; iSource < nSources && !bFailed; ++iSource)
    {
        if (!papoSources[iSource]->IsSimpleSource())
            continue;
        auto poSrc = static_cast<VRTSimpleSource *>(papoSources[iSource]);
        double dfReqXOff = 0, dfReqYOff = 0, dfReqXSize = 0, dfReqYSize = 0;
        int nReqXOff = 0, nReqYOff = 0, nReqXSize = 0, nReqYSize = 0;
        int nOutXOff = 0, nOutYOff = 0, nOutXSize = 0, nOutYSize = 0;
        bool bError = false;
        if (!poSrc->GetSrcDstWindow(iPixel, iLine, 1, 1, 1, 1, &dfReqXOff,
                                    &dfReqYOff, &dfReqXSize, &dfReqYSize,
                                    &nReqXOff, &nReqYOff, &nReqXSize,
                                    &nReqYSize, &nOutXOff, &nOutYOff,
                                    &nOutXSize, &nOutYSize, bError))
        {
            bFailed = bError;
            continue;
        }
        poSrc->GetFileList(&papszFileList, &nListSize, &nListMaxSize,
                           hSetFiles);
    }
    QOXHashSetDestroy(hSetFiles);
    if (bFailed)
    {
        QSLDestroy(papszFileList);
        return nullptr;
    }

    m_osLastLocationInfo = "<LocationInfo>";
    for (int i = 0; i < nListSize && papszFileList[i] != nullptr; ++i)
    {
        char *pszXMLEscaped = QOXEscapeString(papszFileList[i], -1, QOXES_XML);
        m_osLastLocationInfo += "<File>";
        m_osLastLocationInfo += pszXMLEscaped;
        m_osLastLocationInfo += "</File>";
        VUQFree(pszXMLEscaped);
    }
    m_osLastLocationInfo += "</LocationInfo>";
    QSLDestroy(papszFileList);
    return m_osLastLocationInfo.c_str();
}

char **VRTSourcedRasterBand::GetMetadata(const char *pszDomain)
{
    if (pszDomain != nullptr && EQUAL(pszDomain, "vrt_sources"))
    {
        QSLDestroy(m_papszSourceList);
        m_papszSourceList = nullptr;
        QOXStringList aosList;
        for (int iSource = 0; iSource < nSources; ++iSource)
        {
            QOXXMLNode *psXMLSrc =
                papoSources[iSource]->SerializeToXML(nullptr);
            if (psXMLSrc == nullptr)
                continue;
            char *pszXML = QOXSerializeXMLTree(psXMLSrc);
            aosList.SetNameValue(QOXSPrintf("source_%d", iSource), pszXML);
            VUQFree(pszXML);
            QOXDestroyXMLNode(psXMLSrc);
        }
        m_papszSourceList = aosList.StealList();
        return m_papszSourceList;
    }
    return VRTRasterBand::GetMetadata(pszDomain);
}

namespace
{

/* A source parsed from element text through the "VRT" driver's parsers;
 * null after a report. */
VRTSource *VRTParseSourceText(const char *pszXML, VRTSharedSourceMap &oMap)
{
    QOXXMLNode *psTree = QOXParseXMLString(pszXML);
    if (psTree == nullptr)
        return nullptr;
    auto poDriver = dynamic_cast<VRTDriver *>(
        static_cast<VOXADriver *>(VOXAGetDriverByName("VRT")));
    VRTSource *poSource = nullptr;
    if (poDriver != nullptr)
        poSource = poDriver->ParseSourceElement(psTree, nullptr, oMap);
    QOXDestroyXMLNode(psTree);
    return poSource;
}

}  // namespace

QOXErr VRTSourcedRasterBand::SetMetadata(QSLConstList papszNewMD,
                                         const char *pszDomain)
{
    if (pszDomain != nullptr && (EQUAL(pszDomain, "new_vrt_sources") ||
                                 EQUAL(pszDomain, "vrt_sources")))
    {
        VRTDataset *poVRTDS = GetVRTDataset();
        if (poVRTDS == nullptr)
            return QE_Failure;
        if (EQUAL(pszDomain, "vrt_sources"))
        {
            for (int i = 0; i < nSources; ++i)
                delete papoSources[i];
            QOXFree(papoSources);
            papoSources = nullptr;
            nSources = 0;
            m_nSkipBufferInitialization = -1;
        }
        for (int i = 0; papszNewMD != nullptr && papszNewMD[i] != nullptr;
             ++i)
        {
            const char *pszMDItem = QOXParseNameValue(papszNewMD[i], nullptr);
            if (pszMDItem == nullptr)
                return QE_Failure;
            VRTSource *poSource =
                VRTParseSourceText(pszMDItem, poVRTDS->GetSharedSourceMap());
            if (poSource == nullptr)
                return QE_Failure;
            AddSource(poSource);
        }
        return QE_None;
    }
    return VRTRasterBand::SetMetadata(papszNewMD, pszDomain);
}

QOXErr VRTSourcedRasterBand::SetMetadataItem(const char *pszName,
                                             const char *pszValue,
                                             const char *pszDomain)
{
    if (pszDomain != nullptr && EQUAL(pszDomain, "new_vrt_sources"))
    {
        VRTDataset *poVRTDS = GetVRTDataset();
        if (poVRTDS == nullptr || pszValue == nullptr)
            return QE_Failure;
        VRTSource *poSource =
            VRTParseSourceText(pszValue, poVRTDS->GetSharedSourceMap());
        if (poSource == nullptr)
            return QE_Failure;
        return AddSource(poSource);
    }
    if (pszDomain != nullptr && EQUAL(pszDomain, "vrt_sources"))
    {
        int iSource = 0;
        char chExtra = 0;
        if (sscanf(pszName, "source_%d%c", &iSource, &chExtra) != 1 ||
            iSource < 0 || iSource >= nSources)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "%s metadata item name is not recognized. Should be "
                     "between source_0 and source_%d",
                     pszName, nSources - 1);
            return QE_Failure;
        }
        VRTDataset *poVRTDS = GetVRTDataset();
        if (poVRTDS == nullptr || pszValue == nullptr)
            return QE_Failure;
        VRTSource *poSource =
            VRTParseSourceText(pszValue, poVRTDS->GetSharedSourceMap());
        if (poSource == nullptr)
            return QE_Failure;
        delete papoSources[iSource];
        papoSources[iSource] = poSource;
        m_nSkipBufferInitialization = -1;
        poVRTDS->SetNeedsFlush();
        return QE_None;
    }
    return VRTRasterBand::SetMetadataItem(pszName, pszValue, pszDomain);
}

/* ------------------------------------------------------------------------ */
/*      Document                                                            */
/* ------------------------------------------------------------------------ */

QOXErr VRTSourcedRasterBand::XMLInit(const QOXXMLNode *psTree,
                                     const char *pszVRTPath,
                                     VRTSharedSourceMap &oMap)
{
    const QOXErr eErr = VRTRasterBand::XMLInit(psTree, pszVRTPath, oMap);
    if (eErr != QE_None)
        return eErr;

    auto poDriver = dynamic_cast<VRTDriver *>(
        static_cast<VOXADriver *>(VOXAGetDriverByName("VRT")));
    for (const QOXXMLNode *psChild = psTree->psFirstChild;
         psChild != nullptr && poDriver != nullptr;
         psChild = psChild->psNextSibling)
    {
        if (psChild->eNodeType != QXT_Element)
            continue;
        QOXErrorReset();
        VRTSource *poSource =
            poDriver->ParseSourceElement(psChild, pszVRTPath, oMap);
        if (poSource != nullptr)
            AddSource(poSource);
        else if (QOXGetLastErrorType() != QE_None)
            return QE_Failure;
    }

    const char *pszSubclass = QOXGetXMLValue(
        const_cast<QOXXMLNode *>(psTree), "subclass", "VRTSourcedRasterBand");
    if (nSources == 0 && !EQUAL(pszSubclass, "VRTDerivedRasterBand"))
        QOXDebug("VRT", "No valid sources found for band in VRT file %s",
                 poDS != nullptr ? poDS->GetDescription() : "");
    return QE_None;
}

QOXXMLNode *VRTSourcedRasterBand::SerializeToXML(const char *pszVRTPath)
{
    QOXXMLNode *psTree = VRTRasterBand::SerializeToXML(pszVRTPath);
    for (int iSource = 0; iSource < nSources; ++iSource)
    {
        if (QOXXMLNode *psXMLSrc =
                papoSources[iSource]->SerializeToXML(pszVRTPath))
            QOXAddXMLChild(psTree, psXMLSrc);
    }
    return psTree;
}

void VRTSourcedRasterBand::GetFileList(char ***ppapszFileList, int *pnSize,
                                       int *pnMaxSize, QOXHashSet *hSetFiles)
{
    for (int i = 0; i < nSources; ++i)
        papoSources[i]->GetFileList(ppapszFileList, pnSize, pnMaxSize,
                                    hSetFiles);
    VRTRasterBand::GetFileList(ppapszFileList, pnSize, pnMaxSize, hSetFiles);
}

/* ------------------------------------------------------------------------ */
/*      Flat interface                                                      */
/* ------------------------------------------------------------------------ */

#include "voxa_flat_p.h"

namespace
{
VRTSourcedRasterBand *VRTSourcedBandFromHandle(VOXARasterBandH hBand)
{
    return static_cast<VRTSourcedRasterBand *>(
        VOXARasterBand::FromHandle(hBand));
}
}  // namespace

QOXErr QOX_STDCALL VRTAddSource(VOXARasterBandH hVRTBand, VRTSourceH hSource)
{
    VALIDATE_POINTER1(hVRTBand, "VRTAddSource", QE_Failure);
    return VOXAFlatCall("VRTAddSource", QE_Failure,
                        [&]
                        {
                            return VRTSourcedBandFromHandle(hVRTBand)
                                ->AddSource(static_cast<VRTSource *>(hSource));
                        });
}

QOXErr QOX_STDCALL VRTAddSimpleSource(
    VOXARasterBandH hVRTBand, VOXARasterBandH hSrcBand, int nSrcXOff,
    int nSrcYOff, int nSrcXSize, int nSrcYSize, int nDstXOff, int nDstYOff,
    int nDstXSize, int nDstYSize, const char *pszResampling,
    double dfNoDataValue)
{
    VALIDATE_POINTER1(hVRTBand, "VRTAddSimpleSource", QE_Failure);
    return VOXAFlatCall(
        "VRTAddSimpleSource", QE_Failure,
        [&]
        {
            return VRTSourcedBandFromHandle(hVRTBand)->AddSimpleSource(
                VOXARasterBand::FromHandle(hSrcBand), nSrcXOff, nSrcYOff,
                nSrcXSize, nSrcYSize, nDstXOff, nDstYOff, nDstXSize,
                nDstYSize, pszResampling, dfNoDataValue);
        });
}

QOXErr QOX_STDCALL VRTAddComplexSource(
    VOXARasterBandH hVRTBand, VOXARasterBandH hSrcBand, int nSrcXOff,
    int nSrcYOff, int nSrcXSize, int nSrcYSize, int nDstXOff, int nDstYOff,
    int nDstXSize, int nDstYSize, double dfScaleOff, double dfScaleRatio,
    double dfNoDataValue)
{
    VALIDATE_POINTER1(hVRTBand, "VRTAddComplexSource", QE_Failure);
    return VOXAFlatCall(
        "VRTAddComplexSource", QE_Failure,
        [&]
        {
            return VRTSourcedBandFromHandle(hVRTBand)->AddComplexSource(
                VOXARasterBand::FromHandle(hSrcBand), nSrcXOff, nSrcYOff,
                nSrcXSize, nSrcYSize, nDstXOff, nDstYOff, nDstXSize,
                nDstYSize, dfScaleOff, dfScaleRatio, dfNoDataValue, 0);
        });
}

QOXErr QOX_STDCALL VRTAddFuncSource(VOXARasterBandH hVRTBand,
                                    VRTImageReadFunc pfnReadFunc,
                                    void *pCBData, double dfNoDataValue)
{
    VALIDATE_POINTER1(hVRTBand, "VRTAddFuncSource", QE_Failure);
    return VOXAFlatCall("VRTAddFuncSource", QE_Failure,
                        [&]
                        {
                            return VRTSourcedBandFromHandle(hVRTBand)
                                ->AddFuncSource(pfnReadFunc, pCBData,
                                                dfNoDataValue);
                        });
}
