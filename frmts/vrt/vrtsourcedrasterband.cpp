/*
 * vrtsourcedrasterband.cpp: the ordinary band of a virtual dataset: an
 * ordered list of sources, each writing its window of a read request into
 * the caller's buffer after the buffer was initialised, later sources over
 * earlier ones. Sources are added in code, read from the band element, and
 * listed, replaced or added as XML through two metadata domains.
 */
#include "vrtdataset.h"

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
    /* The files under a pixel are answered by the statistics and query
     * module of the sourced band, which is not part of this build. */
    return VRTRasterBand::GetMetadataItem(pszName, pszDomain);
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
