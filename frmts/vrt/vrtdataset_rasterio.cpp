/*
 * vrtdataset_rasterio.cpp: reads of several bands at once straight from
 * the sources when every band copies the same windows of the same
 * datasets, read advice, implicit overviews (mirroring the sources' own,
 * or made by decimation), overview rebuilding and the dataset mask band.
 */
#include "vrtdataset.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_progress.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>

/* ------------------------------------------------------------------------ */
/*      Dataset-level reads                                                 */
/* ------------------------------------------------------------------------ */

bool VRTDataset::CheckCompatibleForDatasetIO()
{
    int nSources = 0;
    VRTSource **papoSources = nullptr;
    QOXString osResampling;

    if (nBands == 0)
        return false;

    for (int iBand = 0; iBand < nBands; ++iBand)
    {
        auto poBand = static_cast<VRTRasterBand *>(papoBands[iBand]);
        if (!poBand->IsSourcedRasterBand())
            return false;
        auto poSourcedBand = static_cast<VRTSourcedRasterBand *>(poBand);
        if (typeid(*poSourcedBand) != typeid(VRTSourcedRasterBand))
            return false;

        if (iBand == 0)
        {
            nSources = poSourcedBand->nSources;
            papoSources = poSourcedBand->papoSources;
            if (nSources == 0)
                return false;
        }
        else if (nSources != poSourcedBand->nSources)
        {
            return false;
        }

        for (int iSource = 0; iSource < nSources; ++iSource)
        {
            if (!poSourcedBand->papoSources[iSource]->IsSimpleSource())
                return false;
            auto poSource = static_cast<VRTSimpleSource *>(
                poSourcedBand->papoSources[iSource]);
            if (strcmp(poSource->GetType(), "SimpleSource") != 0)
                return false;
            if (poSource->GetBand() != iBand + 1 ||
                poSource->IsGetMaskBand() ||
                poSource->GetSourceDatasetName().empty())
                return false;
            if (iBand == 0)
            {
                osResampling = poSource->GetResampling();
            }
            else
            {
                if (!poSource->IsSameExceptBandNumber(
                        static_cast<VRTSimpleSource *>(papoSources[iSource])))
                    return false;
                if (poSource->GetResampling() != osResampling)
                    return false;
            }
        }
    }
    return true;
}

QOXErr VRTDataset::IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff,
                             int nXSize, int nYSize, void *pData,
                             int nBufXSize, int nBufYSize,
                             VOXADataType eBufType, int nBandCount,
                             int *panBandMap, int64_t nPixelSpace,
                             int64_t nLineSpace, int64_t nBandSpace,
                             VOXARasterIOExtraArg *psExtraArg)
{
    bool bLocalCompatibleForDatasetIO = CheckCompatibleForDatasetIO();
    if (bLocalCompatibleForDatasetIO && eRWFlag == VF_Read &&
        (nBufXSize < nXSize || nBufYSize < nYSize) && m_apoOverviews.empty())
    {
        int bTried = FALSE;
        const QOXErr eErr = TryOverviewRasterIO(
            eRWFlag, nXOff, nYOff, nXSize, nYSize, pData, nBufXSize,
            nBufYSize, eBufType, nBandCount, panBandMap, nPixelSpace,
            nLineSpace, nBandSpace, psExtraArg, &bTried);
        if (bTried)
            return eErr;

        for (int iBand = 0; iBand < nBands; ++iBand)
        {
            if (papoBands[iBand]->GetOverviewCount() > 0)
            {
                bLocalCompatibleForDatasetIO = false;
                break;
            }
        }
    }

    if (bLocalCompatibleForDatasetIO && eRWFlag == VF_Read &&
        (nBufXSize != nXSize || nBufYSize != nYSize) &&
        psExtraArg != nullptr &&
        psExtraArg->eResampling != VRIO_NearestNeighbour)
    {
        for (int i = 0; i < nBandCount && bLocalCompatibleForDatasetIO; ++i)
        {
            auto poBand = static_cast<VRTSourcedRasterBand *>(
                GetRasterBand(panBandMap[i]));
            int bHasNoData = FALSE;
            const double dfNoData = poBand->GetNoDataValue(&bHasNoData);
            if (!bHasNoData)
                continue;
            for (int iSource = 0; iSource < poBand->nSources; ++iSource)
            {
                auto poSource = static_cast<VRTSimpleSource *>(
                    poBand->papoSources[iSource]);
                VOXARasterBand *poSrcBand = poSource->GetRasterBand();
                int bSrcHasNoData = FALSE;
                const double dfSrcNoData =
                    poSrcBand != nullptr
                        ? poSrcBand->GetNoDataValue(&bSrcHasNoData)
                        : 0;
                if (poSrcBand == nullptr || !bSrcHasNoData ||
                    !(dfSrcNoData == dfNoData))
                {
                    bLocalCompatibleForDatasetIO = false;
                    break;
                }
            }
        }
    }

    if (bLocalCompatibleForDatasetIO && eRWFlag == VF_Read)
    {
        for (int iBandIndex = 0; iBandIndex < nBandCount; ++iBandIndex)
        {
            auto poBand = static_cast<VRTSourcedRasterBand *>(
                GetRasterBand(panBandMap[iBandIndex]));
            const int nSavedSources = poBand->nSources;
            poBand->nSources = 0;
            uint8_t *pabyBandData =
                static_cast<uint8_t *>(pData) + iBandIndex * nBandSpace;
            poBand->IRasterIO(VF_Read, nXOff, nYOff, nXSize, nYSize,
                              pabyBandData, nBufXSize, nBufYSize, eBufType,
                              nPixelSpace, nLineSpace, psExtraArg);
            poBand->nSources = nSavedSources;
        }

        VOXARasterIOExtraArg sLocalExtraArg;
        if (psExtraArg == nullptr)
        {
            INIT_RASTERIO_EXTRA_ARG(sLocalExtraArg);
            psExtraArg = &sLocalExtraArg;
        }

        QOXErr eErr = QE_None;
        VOXAProgressCallback const pfnProgressGlobal =
            psExtraArg->pfnProgressFunc;
        void *const pProgressDataGlobal = psExtraArg->pProgressArg;

        /* The last band's sources are those sure to exist. */
        auto poBand =
            static_cast<VRTSourcedRasterBand *>(papoBands[nBands - 1]);
        for (int iSource = 0; eErr == QE_None && iSource < poBand->nSources;
             ++iSource)
        {
            void *pScaled = VOXACreateScaledProgress(
                1.0 * iSource / poBand->nSources,
                1.0 * (iSource + 1) / poBand->nSources, pfnProgressGlobal,
                pProgressDataGlobal);
            psExtraArg->pfnProgressFunc =
                pScaled != nullptr ? VOXAScaledProgress : nullptr;
            psExtraArg->pProgressArg = pScaled;

            auto poSource =
                static_cast<VRTSimpleSource *>(poBand->papoSources[iSource]);
            eErr = poSource->DatasetRasterIO(
                poBand->GetRasterDataType(), nXOff, nYOff, nXSize, nYSize,
                pData, nBufXSize, nBufYSize, eBufType, nBandCount, panBandMap,
                nPixelSpace, nLineSpace, nBandSpace, psExtraArg);
            VOXADestroyScaledProgress(pScaled);
        }
        psExtraArg->pfnProgressFunc = pfnProgressGlobal;
        psExtraArg->pProgressArg = pProgressDataGlobal;
        return eErr;
    }

    if (eRWFlag == VF_Read && psExtraArg != nullptr &&
        psExtraArg->eResampling != VRIO_NearestNeighbour &&
        nBufXSize < nXSize && nBufYSize < nYSize && nBandCount > 1)
    {
        return BandBasedRasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize, pData,
                                 nBufXSize, nBufYSize, eBufType, nBandCount,
                                 panBandMap, nPixelSpace, nLineSpace,
                                 nBandSpace, psExtraArg);
    }

    return VOXADataset::IRasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize,
                                  pData, nBufXSize, nBufYSize, eBufType,
                                  nBandCount, panBandMap, nPixelSpace,
                                  nLineSpace, nBandSpace, psExtraArg);
}

QOXErr VRTDataset::AdviseRead(int nXOff, int nYOff, int nXSize, int nYSize,
                              int nBufXSize, int nBufYSize, VOXADataType eDT,
                              int nBandCount, int *panBandList,
                              QSLConstList papszOptions)
{
    if (!CheckCompatibleForDatasetIO())
        return QE_None;
    auto poBand = static_cast<VRTSourcedRasterBand *>(papoBands[0]);
    if (poBand->nSources != 1)
        return QE_None;

    auto poSource = static_cast<VRTSimpleSource *>(poBand->papoSources[0]);
    double dfReqXOff = 0, dfReqYOff = 0, dfReqXSize = 0, dfReqYSize = 0;
    int nReqXOff = 0, nReqYOff = 0, nReqXSize = 0, nReqYSize = 0;
    int nOutXOff = 0, nOutYOff = 0, nOutXSize = 0, nOutYSize = 0;
    bool bError = false;
    if (!poSource->GetSrcDstWindow(
            nXOff, nYOff, nXSize, nYSize, nBufXSize, nBufYSize, &dfReqXOff,
            &dfReqYOff, &dfReqXSize, &dfReqYSize, &nReqXOff, &nReqYOff,
            &nReqXSize, &nReqYSize, &nOutXOff, &nOutYOff, &nOutXSize,
            &nOutYSize, bError))
        return bError ? QE_Failure : QE_None;

    VOXARasterBand *poSrcBand = poSource->GetRasterBand();
    if (poSrcBand == nullptr || poSource->IsGetMaskBand())
        return QE_None;
    VOXADataset *poSrcDS = poSrcBand->GetDataset();
    if (poSrcDS == nullptr)
        return QE_None;
    return poSrcDS->AdviseRead(nReqXOff, nReqYOff, nReqXSize, nReqYSize,
                               nOutXSize, nOutYSize, eDT, nBandCount,
                               panBandList, papszOptions);
}

VOXADataset *VRTDataset::GetSingleSimpleSource()
{
    if (!CheckCompatibleForDatasetIO())
        return nullptr;
    auto poVRTBand = static_cast<VRTSourcedRasterBand *>(papoBands[0]);
    if (poVRTBand->nSources != 1)
        return nullptr;

    auto poSource = static_cast<VRTSimpleSource *>(poVRTBand->papoSources[0]);
    VOXARasterBand *poBand = poSource->GetRasterBand();
    if (poBand == nullptr || poSource->GetMaskBandMainBand() != nullptr)
        return nullptr;
    VOXADataset *poSrcDS = poBand->GetDataset();
    if (poSrcDS == nullptr)
        return nullptr;

    const int nSrcXSize = poSrcDS->GetRasterXSize();
    const int nSrcYSize = poSrcDS->GetRasterYSize();
    double dfReqXOff = 0, dfReqYOff = 0, dfReqXSize = 0, dfReqYSize = 0;
    int nReqXOff = 0, nReqYOff = 0, nReqXSize = 0, nReqYSize = 0;
    int nOutXOff = 0, nOutYOff = 0, nOutXSize = 0, nOutYSize = 0;
    bool bError = false;
    if (!poSource->GetSrcDstWindow(0, 0, nSrcXSize, nSrcYSize, nSrcXSize,
                                   nSrcYSize, &dfReqXOff, &dfReqYOff,
                                   &dfReqXSize, &dfReqYSize, &nReqXOff,
                                   &nReqYOff, &nReqXSize, &nReqYSize,
                                   &nOutXOff, &nOutYOff, &nOutXSize,
                                   &nOutYSize, bError))
        return nullptr;
    if (nReqXOff != 0 || nReqYOff != 0 || nReqXSize != nSrcXSize ||
        nReqYSize != nSrcYSize)
        return nullptr;
    if (nOutXOff != 0 || nOutYOff != 0 || nOutXSize != nSrcXSize ||
        nOutYSize != nSrcYSize)
        return nullptr;
    return poSrcDS;
}

/* ------------------------------------------------------------------------ */
/*      Implicit overviews mirroring the sources                            */
/* ------------------------------------------------------------------------ */

void VRTDataset::BuildVirtualOverviews()
{
    if (!m_apoOverviews.empty() || !m_apoOverviewsBak.empty())
        return;

    int nOverviews = 0;
    VOXARasterBand *poFirstBand = nullptr;
    const auto CheckBand = [this, &nOverviews,
                            &poFirstBand](VRTRasterBand *poBand) -> bool
    {
        if (!poBand->IsSourcedRasterBand())
            return false;
        auto poVRTBand = static_cast<VRTSourcedRasterBand *>(poBand);
        if (poVRTBand->nSources != 1 ||
            !poVRTBand->papoSources[0]->IsSimpleSource())
            return false;
        auto poSource =
            static_cast<VRTSimpleSource *>(poVRTBand->papoSources[0]);
        if (strcmp(poSource->GetType(), "SimpleSource") != 0 &&
            strcmp(poSource->GetType(), "ComplexSource") != 0)
            return false;
        VOXARasterBand *poSrcBand = poBand->GetBand() == 0
                                        ? poSource->GetMaskBandMainBand()
                                        : poSource->GetRasterBand();
        if (poSrcBand == nullptr)
            return false;

        /* A source that leads back to this dataset sees the placeholder
         * and answers without recursing. */
        m_apoOverviewsBak.push_back(nullptr);
        const int nOvrCount = poSrcBand->GetOverviewCount();
        m_apoOverviewsBak.resize(0);
        if (nOvrCount == 0)
            return false;
        if (poFirstBand == nullptr)
        {
            if (poSrcBand->GetXSize() == 0 || poSrcBand->GetYSize() == 0)
                return false;
            poFirstBand = poSrcBand;
            nOverviews = nOvrCount;
        }
        else if (nOvrCount < nOverviews)
        {
            nOverviews = nOvrCount;
        }
        return true;
    };

    for (int iBand = 0; iBand < nBands; ++iBand)
    {
        if (!CheckBand(static_cast<VRTRasterBand *>(papoBands[iBand])))
            return;
    }
    if (m_poMaskBand != nullptr && !CheckBand(m_poMaskBand))
        return;
    if (poFirstBand == nullptr)
        return;

    auto poFirstVRTBand = static_cast<VRTSourcedRasterBand *>(papoBands[0]);
    auto poFirstSource =
        static_cast<VRTSimpleSource *>(poFirstVRTBand->papoSources[0]);
    const double dfDstToSrcXRatio =
        poFirstSource->GetDstXSize() / poFirstSource->GetSrcXSize();
    const double dfDstToSrcYRatio =
        poFirstSource->GetDstYSize() / poFirstSource->GetSrcYSize();

    for (int j = 0; j < nOverviews; ++j)
    {
        VOXARasterBand *poOvrBand = poFirstBand->GetOverview(j);
        if (poOvrBand == nullptr)
            return;
        const double dfXRatio = static_cast<double>(poOvrBand->GetXSize()) /
                                poFirstBand->GetXSize();
        const double dfYRatio = static_cast<double>(poOvrBand->GetYSize()) /
                                poFirstBand->GetYSize();
        if (dfXRatio >= dfDstToSrcXRatio || dfYRatio >= dfDstToSrcYRatio)
            continue;
        const int nOvrXSize = static_cast<int>(0.5 + nRasterXSize * dfXRatio);
        const int nOvrYSize = static_cast<int>(0.5 + nRasterYSize * dfYRatio);
        if (nOvrXSize < 128 || nOvrYSize < 128)
            break;

        auto poOvrVDS = new VRTDataset(nOvrXSize, nOvrYSize);
        m_apoOverviews.push_back(poOvrVDS);

        const auto CreateOverviewBand =
            [&poOvrVDS, nOvrXSize, nOvrYSize, dfXRatio,
             dfYRatio](VRTSourcedRasterBand *poVRTBand)
        {
            auto poOvrVRTBand = new VRTSourcedRasterBand(
                poOvrVDS, poVRTBand->GetBand(), poVRTBand->GetRasterDataType(),
                nOvrXSize, nOvrYSize);
            poOvrVRTBand->CopyCommonInfoFrom(poVRTBand);
            if (poVRTBand->HasNoDataValueSet())
            {
                int bHasNoData = FALSE;
                const double dfNoData = poVRTBand->GetNoDataValue(&bHasNoData);
                poOvrVRTBand->SetNoDataValue(dfNoData);
                if (poVRTBand->GetHideNoDataValue())
                    poOvrVRTBand->SetMetadataItem("HideNoDataValue", "YES");
            }

            auto poSrcSource =
                static_cast<VRTSimpleSource *>(poVRTBand->papoSources[0]);
            VRTSimpleSource *poNewSource = nullptr;
            if (strcmp(poSrcSource->GetType(), "SimpleSource") == 0)
                poNewSource =
                    new VRTSimpleSource(poSrcSource, dfXRatio, dfYRatio);
            else
                poNewSource = new VRTComplexSource(
                    static_cast<VRTComplexSource *>(poSrcSource), dfXRatio,
                    dfYRatio);
            /* A source without windows maps pixels one to one; its copy
             * gets them spelled out, since scaling the "unset" markers would
             * give a meaningless window. */
            if (!poSrcSource->IsSrcWinSet() || !poSrcSource->IsDstWinSet())
            {
                poNewSource->SetSrcWindow(0, 0, poVRTBand->GetXSize(),
                                          poVRTBand->GetYSize());
                poNewSource->SetDstWindow(0, 0, nOvrXSize, nOvrYSize);
            }
            VOXARasterBand *poNewSourceBand =
                poVRTBand->GetBand() == 0 ? poNewSource->GetMaskBandMainBand()
                                          : poNewSource->GetRasterBand();
            if (poNewSourceBand != nullptr &&
                poNewSourceBand->GetDataset() != nullptr)
                poNewSourceBand->GetDataset()->Reference();
            poOvrVRTBand->AddSource(poNewSource);
            return poOvrVRTBand;
        };

        for (int i = 0; i < nBands; ++i)
        {
            auto poBand = static_cast<VRTSourcedRasterBand *>(papoBands[i]);
            poOvrVDS->SetBand(poOvrVDS->GetRasterCount() + 1,
                              CreateOverviewBand(poBand));
        }
        if (m_poMaskBand != nullptr)
            poOvrVDS->SetMaskBand(CreateOverviewBand(
                static_cast<VRTSourcedRasterBand *>(m_poMaskBand)));
    }
}

/* ------------------------------------------------------------------------ */
/*      Implicit overviews by factor                                        */
/* ------------------------------------------------------------------------ */

bool VRTDataset::AddVirtualOverview(int nFactor, const char *pszResampling)
{
    if (nRasterXSize / nFactor == 0 || nRasterYSize / nFactor == 0)
        return false;

    const int nOvrXSize = nRasterXSize / nFactor;
    const int nOvrYSize = nRasterYSize / nFactor;

    /* The decimated copy that the translate utility makes of a VRT: one
     * band per band, each reading the whole band into the whole overview
     * with the given resampling. Built here directly. The placeholder hides
     * this dataset's overviews meanwhile and the cleared flag keeps the
     * overview's sources from holding a reference on this dataset. */
    m_apoOverviews.push_back(nullptr);
    m_bCanTakeRef = false;

    auto poOvrDS = new VRTDataset(nOvrXSize, nOvrYSize);
    double adfGeoTransform[6];
    if (GetGeoTransform(adfGeoTransform) == QE_None)
    {
        adfGeoTransform[1] *= static_cast<double>(nRasterXSize) / nOvrXSize;
        adfGeoTransform[2] *= static_cast<double>(nRasterYSize) / nOvrYSize;
        adfGeoTransform[4] *= static_cast<double>(nRasterXSize) / nOvrXSize;
        adfGeoTransform[5] *= static_cast<double>(nRasterYSize) / nOvrYSize;
        poOvrDS->SetGeoTransform(adfGeoTransform);
    }
    poOvrDS->SetSpatialRef(GetSpatialRef());
    bool bOK = true;
    for (int iBand = 0; iBand < nBands && bOK; ++iBand)
    {
        VOXARasterBand *poSrcBand = papoBands[iBand];
        auto poOvrBand = new VRTSourcedRasterBand(
            poOvrDS, iBand + 1, poSrcBand->GetRasterDataType(), nOvrXSize,
            nOvrYSize);
        poOvrDS->SetBand(iBand + 1, poOvrBand);
        poOvrBand->CopyCommonInfoFrom(poSrcBand);
        auto poSource = new VRTSimpleSource();
        poOvrBand->ConfigureSource(poSource, poSrcBand, FALSE, 0, 0,
                                   nRasterXSize, nRasterYSize, 0, 0,
                                   nOvrXSize, nOvrYSize);
        poSource->SetResampling(pszResampling);
        poOvrBand->AddSource(poSource);
    }
    poOvrDS->m_bNeedsFlush = false;

    m_bCanTakeRef = true;
    m_apoOverviews.pop_back();

    if (!bOK)
    {
        delete poOvrDS;
        return false;
    }
    m_anOverviewFactors.push_back(nFactor);
    m_apoOverviews.push_back(poOvrDS);
    return true;
}

QOXErr VRTDataset::IBuildOverviews(const char *pszResampling, int nOverviews,
                                   const int *panOverviewList, int nListBands,
                                   const int *panBandList,
                                   VOXAProgressCallback pfnProgress,
                                   void *pProgressData)
{
    if (QOXTestBool(QOXGetConfigOption("VRT_VIRTUAL_OVERVIEWS", "NO")))
    {
        SetNeedsFlush();
        if (nOverviews == 0 ||
            (!m_apoOverviews.empty() && m_anOverviewFactors.empty()))
        {
            m_anOverviewFactors.clear();
            m_apoOverviewsBak.insert(m_apoOverviewsBak.end(),
                                     m_apoOverviews.begin(),
                                     m_apoOverviews.end());
            m_apoOverviews.clear();
        }
        m_osOverviewResampling = pszResampling != nullptr ? pszResampling : "";
        for (int i = 0; i < nOverviews; ++i)
        {
            if (std::find(m_anOverviewFactors.begin(),
                          m_anOverviewFactors.end(),
                          panOverviewList[i]) == m_anOverviewFactors.end())
                AddVirtualOverview(panOverviewList[i],
                                   m_osOverviewResampling.c_str());
        }
        return QE_None;
    }

    if (!oOvManager.IsInitialized() && GetDescription()[0] != '\0')
        oOvManager.Initialize(this, GetDescription());

    if (!m_apoOverviews.empty())
    {
        m_apoOverviewsBak.insert(m_apoOverviewsBak.end(),
                                 m_apoOverviews.begin(), m_apoOverviews.end());
        m_apoOverviews.clear();
    }
    else
    {
        m_apoOverviews.push_back(nullptr);
    }

    const QOXErr eErr = VOXADataset::IBuildOverviews(
        pszResampling, nOverviews, panOverviewList, nListBands, panBandList,
        pfnProgress, pProgressData);

    m_apoOverviews.clear();
    return eErr;
}

/* ------------------------------------------------------------------------ */
/*      Dataset mask band                                                   */
/* ------------------------------------------------------------------------ */

QOXErr VRTDataset::CreateMaskBand(int /* nFlagsIn */)
{
    if (m_poMaskBand != nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "This VRT dataset has already a mask band");
        return QE_Failure;
    }
    SetMaskBand(new VRTSourcedRasterBand(this, 0));
    return QE_None;
}
