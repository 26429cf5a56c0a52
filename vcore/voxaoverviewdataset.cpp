/*
 * voxaoverviewdataset.cpp: one overview level of a dataset seen as a
 * dataset of its own. The bands forward to the level's overview bands; the
 * georeferencing, GCPs and RPC and geolocation metadata of the main dataset
 * are rescaled to the level's size; coarser levels appear as the view's own
 * overviews unless the view is limited to its level.
 */
#include "voxa_proxy.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_progress.h"
#include "qox_string.h"

#include <cstring>

namespace
{

/* The band itself at level -1, else its overview at the level. */
VOXARasterBand *BandAtLevel(VOXARasterBand *poBand, int nLevel)
{
    if (poBand == nullptr)
        return nullptr;
    return nLevel == -1 ? poBand : poBand->GetOverview(nLevel);
}

/* Multiplies one numeric item by dfRatio, adding it from the default when
 * absent. */
char **RescaleItem(char **papszMD, const char *pszItem, double dfRatio,
                   double dfDefault)
{
    char szDefault[64];
    QOXsnprintf(szDefault, sizeof(szDefault), "%.18g", dfDefault);
    const char *pszValue = QSLFetchNameValueDef(papszMD, pszItem, szDefault);
    const double dfValue = QOXAtof(pszValue) * dfRatio;
    char szValue[64];
    QOXsnprintf(szValue, sizeof(szValue), "%.18g", dfValue);
    return QSLSetNameValue(papszMD, pszItem, szValue);
}

}  // namespace

class VOXAOverviewBand;

class VOXAOverviewDataset final : public VOXADataset
{
    friend class VOXAOverviewBand;

    VOXADataset *m_poMainDS = nullptr;
    VOXADataset *m_poOvrDS = nullptr;
    int m_nOvrLevel = 0;
    bool m_bThisLevelOnly = false;
    int m_nGCPCount = 0;
    VOXA_GCP *m_pasGCPList = nullptr;
    char **m_papszMD_RPC = nullptr;
    char **m_papszMD_GEOLOCATION = nullptr;
    VOXAOverviewBand *m_poMaskBand = nullptr;

  public:
    VOXAOverviewDataset(VOXADataset *poMainDS, int nOvrLevel,
                        bool bThisLevelOnly);
    ~VOXAOverviewDataset() override;

    VOXAOverviewDataset(const VOXAOverviewDataset &) = delete;
    VOXAOverviewDataset &operator=(const VOXAOverviewDataset &) = delete;

    char **GetMetadata(const char *pszDomain = "") override;
    const char *GetMetadataItem(const char *pszName,
                                const char *pszDomain = "") override;
    QOXErr IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize,
                     int nYSize, void *pData, int nBufXSize, int nBufYSize,
                     VOXADataType eBufType, int nBandCount, int *panBandMap,
                     int64_t nPixelSpace, int64_t nLineSpace,
                     int64_t nBandSpace,
                     VOXARasterIOExtraArg *psExtraArg) override;
    int CloseDependentDatasets() override;
    const ZEKSpatialReference *GetSpatialRef() const override;
    QOXErr GetGeoTransform(double *padfTransform) override;
    const ZEKSpatialReference *GetGCPSpatialRef() const override;
    int GetGCPCount() override;
    const VOXA_GCP *GetGCPs() override;
};

class VOXAOverviewBand final : public VOXAProxyRasterBand
{
    friend class VOXAOverviewDataset;

    VOXARasterBand *m_poUnderlyingBand = nullptr;

    VOXAOverviewDataset *View() const
    {
        return static_cast<VOXAOverviewDataset *>(poDS);
    }
    /* The main dataset's band of our number (for the mask, the mask of
     * main band 1), or null once the main dataset was dropped. */
    VOXARasterBand *MainBand() const;

  protected:
    VOXARasterBand *RefUnderlyingRasterBand() const override
    {
        return m_poUnderlyingBand;
    }

  public:
    VOXAOverviewBand(VOXAOverviewDataset *poDS, int nBand);
    ~VOXAOverviewBand() override;

    VOXAOverviewBand(const VOXAOverviewBand &) = delete;
    VOXAOverviewBand &operator=(const VOXAOverviewBand &) = delete;

    QOXErr IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize,
                     int nYSize, void *pData, int nBufXSize, int nBufYSize,
                     VOXADataType eBufType, int64_t nPixelSpace,
                     int64_t nLineSpace,
                     VOXARasterIOExtraArg *psExtraArg) override;
    QOXErr FlushCache(bool bAtClosing = false) override;
    int GetOverviewCount() override;
    VOXARasterBand *GetOverview(int iOvr) override;
    VOXARasterBand *GetMaskBand() override;
    int GetMaskFlags() override;
};

/* ------------------------------------------------------------------------ */
/*      VOXAOpenOverviewLevelDataset                                        */
/* ------------------------------------------------------------------------ */

VOXADataset *VOXAOpenOverviewLevelDataset(VOXADataset *poMainDS, int nOvrLevel,
                                          bool bThisLevelOnly)
{
    if (poMainDS == nullptr)
        return nullptr;
    const int nBands = poMainDS->GetRasterCount();
    if (nBands == 0)
        return nullptr;

    VOXARasterBand *poFirst = nullptr;
    for (int i = 1; i <= nBands; ++i)
    {
        VOXARasterBand *poBand =
            BandAtLevel(poMainDS->GetRasterBand(i), nOvrLevel);
        if (poBand == nullptr)
            return nullptr;
        if (poFirst == nullptr)
            poFirst = poBand;
        else if (poBand->GetXSize() != poFirst->GetXSize() ||
                 poBand->GetYSize() != poFirst->GetYSize())
            return nullptr;
    }
    return new VOXAOverviewDataset(poMainDS, nOvrLevel, bThisLevelOnly);
}

/* ------------------------------------------------------------------------ */
/*      VOXAOverviewDataset                                                 */
/* ------------------------------------------------------------------------ */

VOXAOverviewDataset::VOXAOverviewDataset(VOXADataset *poMainDS, int nOvrLevel,
                                         bool bThisLevelOnly)
    : m_poMainDS(poMainDS), m_nOvrLevel(nOvrLevel),
      m_bThisLevelOnly(bThisLevelOnly)
{
    poMainDS->Reference();
    eAccess = poMainDS->GetAccess();

    VOXARasterBand *poFirstBand =
        BandAtLevel(poMainDS->GetRasterBand(1), nOvrLevel);
    nRasterXSize = poFirstBand->GetXSize();
    nRasterYSize = poFirstBand->GetYSize();
    m_poOvrDS = poFirstBand->GetDataset();
    if (nOvrLevel != -1 && m_poOvrDS != nullptr && m_poOvrDS == poMainDS)
    {
        QOXDebug("VOXA", "Dataset of overview is the same as the main band. "
                         "This is not expected");
        m_poOvrDS = nullptr;
    }

    const int nMainBands = poMainDS->GetRasterCount();
    for (int i = 1; i <= nMainBands; ++i)
        SetBand(i, new VOXAOverviewBand(this, i));

    if (poFirstBand->GetMaskFlags() == VMF_PER_DATASET)
    {
        VOXARasterBand *poOvrMask = poFirstBand->GetMaskBand();
        if (poOvrMask != nullptr && poOvrMask->GetXSize() == nRasterXSize &&
            poOvrMask->GetYSize() == nRasterYSize)
            m_poMaskBand = new VOXAOverviewBand(this, 0);
    }

    VOXADriver *poMainDriver = poMainDS->GetDriver();
    if (poMainDriver != nullptr)
    {
        poDriver = new VOXADriver();
        poDriver->SetDescription(poMainDriver->GetDescription());
        poDriver->SetMetadata(poMainDriver->GetMetadata(""));
    }

    if (m_poOvrDS != nullptr)
        m_poOvrDS->SetEnableOverviews(false);

    SetDescription(poMainDS->GetDescription());
    QOXDebug("VOXA", "VOXAOverviewDataset(%s, this=%p) creation.",
             poMainDS->GetDescription(), this);

    papszOpenOptions = QSLDuplicate(poMainDS->GetOpenOptions());
    if (nOvrLevel == -1)
    {
        papszOpenOptions =
            QSLSetNameValue(papszOpenOptions, "OVERVIEW_LEVEL", "NONE");
    }
    else
    {
        char szLevel[64];
        QOXsnprintf(szLevel, sizeof(szLevel), "%d%s", nOvrLevel,
                    bThisLevelOnly ? " only" : "");
        papszOpenOptions =
            QSLSetNameValue(papszOpenOptions, "OVERVIEW_LEVEL", szLevel);
    }
}

VOXAOverviewDataset::~VOXAOverviewDataset()
{
    VOXADataset::FlushCache(true);
    VOXAOverviewDataset::CloseDependentDatasets();
    if (m_pasGCPList != nullptr)
    {
        VOXADeinitGCPs(m_nGCPCount, m_pasGCPList);
        VUQFree(m_pasGCPList);
    }
    QSLDestroy(m_papszMD_RPC);
    QSLDestroy(m_papszMD_GEOLOCATION);
    delete poDriver;
    poDriver = nullptr;
}

int VOXAOverviewDataset::CloseDependentDatasets()
{
    int bRet = FALSE;
    if (m_poMainDS != nullptr)
    {
        for (int i = 0; i < nBands; ++i)
        {
            auto *poBand = static_cast<VOXAOverviewBand *>(papoBands[i]);
            if (poBand != nullptr)
                poBand->m_poUnderlyingBand = nullptr;
        }
        // The overview dataset belongs to the main dataset: it may go with
        // it, so it is not looked at any more either.
        m_poOvrDS = nullptr;
        bRet = m_poMainDS->ReleaseRef();
        m_poMainDS = nullptr;
    }
    if (m_poMaskBand != nullptr)
    {
        m_poMaskBand->m_poUnderlyingBand = nullptr;
        delete m_poMaskBand;
        m_poMaskBand = nullptr;
    }
    return bRet;
}

QOXErr VOXAOverviewDataset::GetGeoTransform(double *padfTransform)
{
    if (m_poMainDS == nullptr)
        return QE_Failure;
    double adf[6] = {0, 0, 0, 0, 0, 0};
    if (m_poMainDS->GetGeoTransform(adf) != QE_None)
        return QE_Failure;
    const double dfXRatio =
        static_cast<double>(m_poMainDS->GetRasterXSize()) / nRasterXSize;
    const double dfYRatio =
        static_cast<double>(m_poMainDS->GetRasterYSize()) / nRasterYSize;
    adf[1] *= dfXRatio;
    adf[2] *= dfYRatio;
    adf[4] *= dfXRatio;
    adf[5] *= dfYRatio;
    memcpy(padfTransform, adf, sizeof(adf));
    return QE_None;
}

const ZEKSpatialReference *VOXAOverviewDataset::GetSpatialRef() const
{
    return m_poMainDS != nullptr ? m_poMainDS->GetSpatialRef() : nullptr;
}

const ZEKSpatialReference *VOXAOverviewDataset::GetGCPSpatialRef() const
{
    return m_poMainDS != nullptr ? m_poMainDS->GetGCPSpatialRef() : nullptr;
}

int VOXAOverviewDataset::GetGCPCount()
{
    return m_poMainDS != nullptr ? m_poMainDS->GetGCPCount() : 0;
}

const VOXA_GCP *VOXAOverviewDataset::GetGCPs()
{
    if (m_pasGCPList != nullptr)
        return m_pasGCPList;
    if (m_poMainDS == nullptr)
        return nullptr;
    const VOXA_GCP *pasSrc = m_poMainDS->GetGCPs();
    if (pasSrc == nullptr)
        return nullptr;
    m_nGCPCount = m_poMainDS->GetGCPCount();
    m_pasGCPList = VOXADuplicateGCPs(m_nGCPCount, pasSrc);
    const double dfXRatio =
        static_cast<double>(nRasterXSize) / m_poMainDS->GetRasterXSize();
    const double dfYRatio =
        static_cast<double>(nRasterYSize) / m_poMainDS->GetRasterYSize();
    for (int i = 0; i < m_nGCPCount; ++i)
    {
        m_pasGCPList[i].dfGCPPixel *= dfXRatio;
        m_pasGCPList[i].dfGCPLine *= dfYRatio;
    }
    return m_pasGCPList;
}

char **VOXAOverviewDataset::GetMetadata(const char *pszDomain)
{
    if (m_poOvrDS != nullptr)
    {
        char **papszOvr = m_poOvrDS->GetMetadata(pszDomain);
        if (papszOvr != nullptr)
            return papszOvr;
    }
    if (m_poMainDS == nullptr)
        return nullptr;
    char **papszMD = m_poMainDS->GetMetadata(pszDomain);
    if (pszDomain == nullptr || papszMD == nullptr)
        return papszMD;

    const double dfMainX = m_poMainDS->GetRasterXSize();
    const double dfMainY = m_poMainDS->GetRasterYSize();
    if (EQUAL(pszDomain, "RPC"))
    {
        if (m_papszMD_RPC == nullptr)
        {
            char **papsz = QSLDuplicate(papszMD);
            papsz = RescaleItem(papsz, "LINE_OFF", nRasterYSize / dfMainY, 0);
            papsz = RescaleItem(papsz, "LINE_SCALE", nRasterYSize / dfMainY, 1);
            papsz = RescaleItem(papsz, "SAMP_OFF", nRasterXSize / dfMainX, 0);
            papsz = RescaleItem(papsz, "SAMP_SCALE", nRasterXSize / dfMainX, 1);
            m_papszMD_RPC = papsz;
        }
        return m_papszMD_RPC;
    }
    if (EQUAL(pszDomain, "GEOLOCATION"))
    {
        if (m_papszMD_GEOLOCATION == nullptr)
        {
            char **papsz = QSLDuplicate(papszMD);
            papsz =
                RescaleItem(papsz, "PIXEL_OFFSET", dfMainX / nRasterXSize, 0);
            papsz = RescaleItem(papsz, "LINE_OFFSET", dfMainY / nRasterYSize, 0);
            papsz = RescaleItem(papsz, "PIXEL_STEP", nRasterXSize / dfMainX, 1);
            papsz = RescaleItem(papsz, "LINE_STEP", nRasterYSize / dfMainY, 1);
            m_papszMD_GEOLOCATION = papsz;
        }
        return m_papszMD_GEOLOCATION;
    }
    return papszMD;
}

const char *VOXAOverviewDataset::GetMetadataItem(const char *pszName,
                                                 const char *pszDomain)
{
    if (m_poOvrDS != nullptr)
    {
        const char *pszValue = m_poOvrDS->GetMetadataItem(pszName, pszDomain);
        if (pszValue != nullptr)
            return pszValue;
    }
    if (pszDomain == nullptr ||
        (!EQUAL(pszDomain, "RPC") && !EQUAL(pszDomain, "GEOLOCATION")))
    {
        return m_poMainDS != nullptr
                   ? m_poMainDS->GetMetadataItem(pszName, pszDomain)
                   : nullptr;
    }
    return QSLFetchNameValue(GetMetadata(pszDomain), pszName);
}

QOXErr VOXAOverviewDataset::IRasterIO(
    VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize, int nYSize,
    void *pData, int nBufXSize, int nBufYSize, VOXADataType eBufType,
    int nBandCount, int *panBandMap, int64_t nPixelSpace, int64_t nLineSpace,
    int64_t nBandSpace, VOXARasterIOExtraArg *psExtraArg)
{
    if (nBufXSize < nXSize && nBufYSize < nYSize)
    {
        int bTried = FALSE;
        const QOXErr eErr = TryOverviewRasterIO(
            eRWFlag, nXOff, nYOff, nXSize, nYSize, pData, nBufXSize,
            nBufYSize, eBufType, nBandCount, panBandMap, nPixelSpace,
            nLineSpace, nBandSpace, psExtraArg, &bTried);
        if (bTried)
            return eErr;
    }

    if (m_nOvrLevel != -1 && m_poOvrDS != nullptr)
    {
        return m_poOvrDS->RasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize,
                                   pData, nBufXSize, nBufYSize, eBufType,
                                   nBandCount, panBandMap, nPixelSpace,
                                   nLineSpace, nBandSpace, psExtraArg);
    }

    VOXAProgressCallback pfnProgressGlobal = psExtraArg->pfnProgressFunc;
    void *pProgressDataGlobal = psExtraArg->pProgressArg;
    QOXErr eErr = QE_None;
    for (int iBand = 0; iBand < nBandCount && eErr == QE_None; ++iBand)
    {
        const int nBandNo = panBandMap != nullptr ? panBandMap[iBand] : iBand + 1;
        auto *poBand = static_cast<VOXAOverviewBand *>(GetRasterBand(nBandNo));
        if (poBand == nullptr)
        {
            eErr = QE_Failure;
            break;
        }
        psExtraArg->pfnProgressFunc = VOXAScaledProgress;
        psExtraArg->pProgressArg = VOXACreateScaledProgress(
            1.0 * iBand / nBandCount, 1.0 * (iBand + 1) / nBandCount,
            pfnProgressGlobal, pProgressDataGlobal);
        void *pBandData = static_cast<unsigned char *>(pData) + iBand * nBandSpace;

        int bTried = FALSE;
        if (nBufXSize < nXSize && nBufYSize < nYSize)
        {
            eErr = poBand->TryOverviewRasterIO(
                eRWFlag, nXOff, nYOff, nXSize, nYSize, pBandData, nBufXSize,
                nBufYSize, eBufType, nPixelSpace, nLineSpace, psExtraArg,
                &bTried);
        }
        if (!bTried)
        {
            eErr = poBand->VOXAProxyRasterBand::IRasterIO(
                eRWFlag, nXOff, nYOff, nXSize, nYSize, pBandData, nBufXSize,
                nBufYSize, eBufType, nPixelSpace, nLineSpace, psExtraArg);
        }
        VOXADestroyScaledProgress(psExtraArg->pProgressArg);
    }
    psExtraArg->pfnProgressFunc = pfnProgressGlobal;
    psExtraArg->pProgressArg = pProgressDataGlobal;
    return eErr;
}

/* ------------------------------------------------------------------------ */
/*      VOXAOverviewBand                                                    */
/* ------------------------------------------------------------------------ */

VOXAOverviewBand::VOXAOverviewBand(VOXAOverviewDataset *poDSIn, int nBandIn)
{
    poDS = poDSIn;
    nBand = nBandIn;
    nRasterXSize = poDSIn->nRasterXSize;
    nRasterYSize = poDSIn->nRasterYSize;
    eAccess = poDSIn->eAccess;
    if (nBandIn == 0)
    {
        VOXARasterBand *poFirst =
            BandAtLevel(poDSIn->m_poMainDS->GetRasterBand(1), poDSIn->m_nOvrLevel);
        m_poUnderlyingBand = poFirst->GetMaskBand();
    }
    else
    {
        m_poUnderlyingBand = BandAtLevel(
            poDSIn->m_poMainDS->GetRasterBand(nBandIn), poDSIn->m_nOvrLevel);
    }
    eDataType = m_poUnderlyingBand->GetRasterDataType();
    m_poUnderlyingBand->GetBlockSize(&nBlockXSize, &nBlockYSize);
}

VOXAOverviewBand::~VOXAOverviewBand()
{
    if (m_poUnderlyingBand != nullptr)
        m_poUnderlyingBand->FlushCache(true);
}

VOXARasterBand *VOXAOverviewBand::MainBand() const
{
    VOXADataset *poMainDS = View()->m_poMainDS;
    if (poMainDS == nullptr)
        return nullptr;
    if (nBand == 0)
    {
        VOXARasterBand *poBand1 = poMainDS->GetRasterBand(1);
        return poBand1 != nullptr ? poBand1->GetMaskBand() : nullptr;
    }
    return poMainDS->GetRasterBand(nBand);
}

QOXErr VOXAOverviewBand::FlushCache(bool bAtClosing)
{
    if (m_poUnderlyingBand == nullptr)
        return QE_None;
    return m_poUnderlyingBand->FlushCache(bAtClosing);
}

int VOXAOverviewBand::GetOverviewCount()
{
    if (View()->m_bThisLevelOnly)
        return 0;
    VOXARasterBand *poMainBand = MainBand();
    if (poMainBand == nullptr)
        return 0;
    VOXADataset *poUnderlyingDS =
        m_poUnderlyingBand != nullptr ? m_poUnderlyingBand->GetDataset() : nullptr;
    if (poUnderlyingDS != nullptr)
        poUnderlyingDS->SetEnableOverviews(true);
    const int nRet = poMainBand->GetOverviewCount() - View()->m_nOvrLevel - 1;
    if (poUnderlyingDS != nullptr)
        poUnderlyingDS->SetEnableOverviews(false);
    return nRet;
}

VOXARasterBand *VOXAOverviewBand::GetOverview(int iOvr)
{
    if (iOvr < 0 || iOvr >= GetOverviewCount())
        return nullptr;
    VOXARasterBand *poMainBand = MainBand();
    if (poMainBand == nullptr)
        return nullptr;
    VOXADataset *poUnderlyingDS =
        m_poUnderlyingBand != nullptr ? m_poUnderlyingBand->GetDataset() : nullptr;
    if (poUnderlyingDS != nullptr)
        poUnderlyingDS->SetEnableOverviews(true);
    VOXARasterBand *poRet =
        poMainBand->GetOverview(iOvr + View()->m_nOvrLevel + 1);
    if (poUnderlyingDS != nullptr)
        poUnderlyingDS->SetEnableOverviews(false);
    return poRet;
}

VOXARasterBand *VOXAOverviewBand::GetMaskBand()
{
    if (nBand != 0 && View()->m_poMaskBand != nullptr)
        return View()->m_poMaskBand;
    return VOXAProxyRasterBand::GetMaskBand();
}

int VOXAOverviewBand::GetMaskFlags()
{
    if (nBand != 0 && View()->m_poMaskBand != nullptr)
        return VMF_PER_DATASET;
    return VOXAProxyRasterBand::GetMaskFlags();
}

QOXErr VOXAOverviewBand::IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff,
                                   int nXSize, int nYSize, void *pData,
                                   int nBufXSize, int nBufYSize,
                                   VOXADataType eBufType, int64_t nPixelSpace,
                                   int64_t nLineSpace,
                                   VOXARasterIOExtraArg *psExtraArg)
{
    if (nBufXSize < nXSize && nBufYSize < nYSize)
    {
        int bTried = FALSE;
        const QOXErr eErr = TryOverviewRasterIO(
            eRWFlag, nXOff, nYOff, nXSize, nYSize, pData, nBufXSize,
            nBufYSize, eBufType, nPixelSpace, nLineSpace, psExtraArg, &bTried);
        if (bTried)
            return eErr;
    }
    return VOXAProxyRasterBand::IRasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize,
                                          pData, nBufXSize, nBufYSize,
                                          eBufType, nPixelSpace, nLineSpace,
                                          psExtraArg);
}
