/*
 * voxadefaultoverviews.cpp: the default overview manager every dataset
 * embeds. It finds external overview files (".ovr", an Erdas ".aux", or
 * the file the "OVERVIEW_FILE" item names) and ".msk" mask files on the
 * first question, serves their bands, builds new levels through the TIFF
 * or Imagine overview writers and regenerates the levels that exist.
 */

#include "voxa_priv.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_progress.h"
#include "qox_string.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

/* The overview writers of the TIFF and Imagine drivers. They are found at
 * link time when those drivers are built in; without them, building new
 * levels of that kind fails with a message. */
QOXErr GTIFFBuildOverviews(const char *pszFilename, int nBands,
                           VOXARasterBand *const *papoBandList,
                           int nOverviews, const int *panOverviewList,
                           const char *pszResampling,
                           VOXAProgressCallback pfnProgress,
                           void *pProgressData) __attribute__((weak));
QOXErr HFAAuxBuildOverviews(const char *pszOvrFilename,
                            VOXADataset *poParentDS, VOXADataset **ppoDS,
                            int nBands, const int *panBandList,
                            int nNewOverviews, const int *panNewOverviewList,
                            const char *pszResampling,
                            VOXAProgressCallback pfnProgress,
                            void *pProgressData) __attribute__((weak));

namespace
{

/* Scans in progress on this thread, so that an overview file naming its
 * own dataset (directly or through a chain) is not opened again. */
struct OverviewScanRecursionGuard
{
    int nRecLevel = 0;
    std::set<std::string> oSetFiles{};
};

OverviewScanRecursionGuard &GetScanGuard()
{
    thread_local OverviewScanRecursionGuard sGuard;
    return sGuard;
}

constexpr int knMaskFlagMissing = 0x8000;

bool IsVirtualName(const char *pszName)
{
    return pszName != nullptr && EQUAL(pszName, ":::VIRTUAL:::");
}

int GetUSE_RRD()
{
    return QOXTestBool(QOXGetConfigOption("USE_RRD", "NO"));
}

/* The overview factor of an existing overview matches a requested level. */
bool OvrMatchesLevel(VOXARasterBand *poOverview, int nLevel, int nXSize,
                     int nYSize)
{
    const int nOvFactor =
        VOXAComputeOvFactor(poOverview->GetXSize(), nXSize,
                            poOverview->GetYSize(), nYSize);
    return nOvFactor == nLevel ||
           nOvFactor == VOXAOvLevelAdjust2(nLevel, nXSize, nYSize);
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Factor functions                                                    */
/* ------------------------------------------------------------------------ */

int VOXAComputeOvFactor(int nOvrXSize, int nRasterXSize, int nOvrYSize,
                        int nRasterYSize)
{
    // Thin rasters compare along their long side.
    if (nRasterXSize < nRasterYSize / 2)
        return static_cast<int>(0.5 + nRasterYSize /
                                          static_cast<double>(nOvrYSize));
    return static_cast<int>(0.5 +
                            nRasterXSize / static_cast<double>(nOvrXSize));
}

int VOXAOvLevelAdjust(int nOvLevel, int nXSize)
{
    const int nOXSize = (nXSize + nOvLevel - 1) / nOvLevel;
    return static_cast<int>(0.5 + nXSize / static_cast<double>(nOXSize));
}

int VOXAOvLevelAdjust2(int nOvLevel, int nXSize, int nYSize)
{
    if (nXSize >= nYSize / 2 && !(nXSize < nYSize && nXSize < nOvLevel))
    {
        const int nOXSize = (nXSize + nOvLevel - 1) / nOvLevel;
        return static_cast<int>(0.5 + nXSize / static_cast<double>(nOXSize));
    }
    const int nOYSize = (nYSize + nOvLevel - 1) / nOvLevel;
    return static_cast<int>(0.5 + nYSize / static_cast<double>(nOYSize));
}

/* ------------------------------------------------------------------------ */
/*      Life cycle                                                          */
/* ------------------------------------------------------------------------ */

VOXADefaultOverviews::VOXADefaultOverviews() = default;

VOXADefaultOverviews::~VOXADefaultOverviews()
{
    VUQFree(pszInitName);
    pszInitName = nullptr;
    QSLDestroy(papszInitSiblingFiles);
    papszInitSiblingFiles = nullptr;
    CloseDependentDatasets();
}

int VOXADefaultOverviews::CloseDependentDatasets()
{
    bool bHasDroppedRef = false;
    if (poODS != nullptr)
    {
        bHasDroppedRef = true;
        poODS->FlushCache(true);
        VOXAClose(VOXADataset::ToHandle(poODS));
        poODS = nullptr;
    }
    if (poMaskDS != nullptr)
    {
        if (bOwnMaskDS)
        {
            bHasDroppedRef = true;
            poMaskDS->FlushCache(true);
            VOXAClose(VOXADataset::ToHandle(poMaskDS));
        }
        poMaskDS = nullptr;
    }
    return bHasDroppedRef;
}

void VOXADefaultOverviews::Initialize(VOXADataset *poDSIn, const char *pszName,
                                      QSLConstList papszSiblingFiles,
                                      bool bNameIsOVR)
{
    poDS = poDSIn;
    if (poODS != nullptr)
    {
        QOXDebug("VOXA", "VOXADefaultOverviews::Initialize() called twice - "
                         "this is odd and perhaps dangerous!");
        VOXAClose(VOXADataset::ToHandle(poODS));
        poODS = nullptr;
    }
    bCheckedForOverviews = false;
    VUQFree(pszInitName);
    pszInitName = pszName != nullptr ? QOXStrdup(pszName) : nullptr;
    bInitNameIsOVR = bNameIsOVR;
    QSLDestroy(papszInitSiblingFiles);
    papszInitSiblingFiles = QSLDuplicate(papszSiblingFiles);
}

void VOXADefaultOverviews::TransferSiblingFiles(char **papszSiblingFiles)
{
    QSLDestroy(papszInitSiblingFiles);
    papszInitSiblingFiles = papszSiblingFiles;
}

int VOXADefaultOverviews::IsInitialized()
{
    OverviewScan();
    return poDS != nullptr;
}

/* ------------------------------------------------------------------------ */
/*      Scan                                                                */
/* ------------------------------------------------------------------------ */

void VOXADefaultOverviews::MarkLevels()
{
    if (poODS == nullptr || poODS->GetRasterCount() < 1)
        return;
    VOXARasterBand *poBand = poODS->GetRasterBand(1);
    const int nLevels = GetOverviewCount(1);
    for (int i = 0; i < nLevels; ++i)
    {
        VOXARasterBand *poOverBand = GetOverview(1, i);
        VOXADataset *poOverDS =
            poOverBand != nullptr ? poOverBand->GetDataset() : nullptr;
        if (poOverDS != nullptr && poOverDS != poDS)
        {
            poOverDS->oOvManager.poBaseDS = poDS;
            poOverDS->oOvManager.poDS = poOverDS;
        }
    }
    (void)poBand;
}

void VOXADefaultOverviews::OverviewScan()
{
    if (bCheckedForOverviews || poDS == nullptr)
        return;
    bCheckedForOverviews = true;
    if (pszInitName == nullptr)
        pszInitName = QOXStrdup(poDS->GetDescription());

    OverviewScanRecursionGuard &sGuard = GetScanGuard();
    const std::string osName = pszInitName;
    if (sGuard.nRecLevel == 32 ||
        sGuard.oSetFiles.find(osName) != sGuard.oSetFiles.end())
        return;
    sGuard.oSetFiles.insert(osName);
    ++sGuard.nRecLevel;

    QOXDebug("VOXA", "VOXADefaultOverviews::OverviewScan()");

    const bool bCanHaveSideFiles =
        !IsVirtualName(pszInitName) && VOXAAllowsSidecarFiles(pszInitName);

    // A TIFF ".ovr" file.
    if (bCanHaveSideFiles)
    {
        if (bInitNameIsOVR)
            osOvrFilename = pszInitName;
        else
            osOvrFilename = QOXSPrintf("%s.ovr", pszInitName);
        std::vector<char> achName(osOvrFilename.begin(), osOvrFilename.end());
        achName.push_back('\0');
        const bool bExists =
            QOXCheckForFile(achName.data(), papszInitSiblingFiles) != 0;
        osOvrFilename = achName.data();
        if (bExists)
        {
            poODS = VOXADataset::FromHandle(VOXAOpenEx(
                osOvrFilename.c_str(),
                VOXA_OF_RASTER |
                    (poDS->GetAccess() == VA_Update ? VOXA_OF_UPDATE : 0),
                nullptr, nullptr, papszInitSiblingFiles));
        }
    }

    // An Erdas ".aux" file.
    if (poODS == nullptr && bCanHaveSideFiles)
    {
        bool bTryFindAssociatedAuxFile = true;
        if (papszInitSiblingFiles != nullptr)
        {
            const std::string osAuxFilename =
                QOXResetExtension(pszInitName, "aux");
            const std::string osAux2 = QOXSPrintf("%s.aux", pszInitName);
            bTryFindAssociatedAuxFile =
                QSLFindString(papszInitSiblingFiles,
                              QOXGetFilename(osAuxFilename.c_str())) >= 0 ||
                QSLFindString(papszInitSiblingFiles,
                              QOXGetFilename(osAux2.c_str())) >= 0;
        }
        if (bTryFindAssociatedAuxFile)
        {
            poODS = VOXAFindAssociatedAuxFile(pszInitName, poDS->GetAccess(),
                                              poDS);
        }
        if (poODS != nullptr)
        {
            const int bUseRRD = GetUSE_RRD();
            bOvrIsAux = true;
            if (GetOverviewCount(1) == 0 && !bUseRRD)
            {
                bOvrIsAux = false;
                VOXAClose(VOXADataset::ToHandle(poODS));
                poODS = nullptr;
            }
            else
            {
                osOvrFilename = poODS->GetDescription();
            }
        }
    }

    // A file named by the dataset.
    if (poODS == nullptr)
    {
        const char *pszProxyOvrFilename =
            poDS->GetMetadataItem("OVERVIEW_FILE", "OVERVIEWS");
        if (pszProxyOvrFilename != nullptr)
        {
            if (STARTS_WITH_CI(pszProxyOvrFilename, ":::BASE:::"))
            {
                const std::string osPath = QOXGetPath(poDS->GetDescription());
                osOvrFilename = QOXFormFilename(
                    osPath.c_str(), pszProxyOvrFilename + 10, nullptr);
            }
            else
            {
                osOvrFilename = pszProxyOvrFilename;
            }
            QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
            poODS = VOXADataset::FromHandle(VOXAOpenEx(
                osOvrFilename.c_str(),
                VOXA_OF_RASTER |
                    (poDS->GetAccess() == VA_Update ? VOXA_OF_UPDATE : 0),
                nullptr, nullptr, nullptr));
        }
    }

    MarkLevels();

    sGuard.oSetFiles.erase(osName);
    --sGuard.nRecLevel;
}

/* ------------------------------------------------------------------------ */
/*      Overviews                                                           */
/* ------------------------------------------------------------------------ */

int VOXADefaultOverviews::GetOverviewCount(int nBand)
{
    if (poODS == nullptr || nBand < 1 || nBand > poODS->GetRasterCount())
        return 0;
    VOXARasterBand *poBand = poODS->GetRasterBand(nBand);
    if (poBand == nullptr)
        return 0;
    if (bOvrIsAux)
        return poBand->GetOverviewCount();
    return poBand->GetOverviewCount() + 1;
}

VOXARasterBand *VOXADefaultOverviews::GetOverview(int nBand, int iOverview)
{
    if (poODS == nullptr || nBand < 1 || nBand > poODS->GetRasterCount())
        return nullptr;
    VOXARasterBand *poBand = poODS->GetRasterBand(nBand);
    if (poBand == nullptr)
        return nullptr;
    if (bOvrIsAux)
        return poBand->GetOverview(iOverview);
    if (iOverview == 0)
        return poBand;
    if (iOverview < 0 || iOverview - 1 >= poBand->GetOverviewCount())
        return nullptr;
    return poBand->GetOverview(iOverview - 1);
}

QOXErr VOXADefaultOverviews::CleanOverviews()
{
    if (poODS == nullptr)
        return QE_None;

    VOXADriver *poOvrDriver = poODS->GetDriver();
    VOXAClose(VOXADataset::ToHandle(poODS));
    poODS = nullptr;

    QOXErr eErr = QE_None;
    if (poOvrDriver != nullptr)
        eErr = poOvrDriver->Delete(osOvrFilename.c_str());

    if (IsVirtualName(pszInitName))
        osOvrFilename = "";
    else if (GetUSE_RRD())
        osOvrFilename = QOXResetExtension(poDS->GetDescription(), "aux");
    else
        osOvrFilename = QOXSPrintf("%s.ovr", poDS->GetDescription());

    if (HaveMaskFile() && poMaskDS != nullptr)
    {
        const QOXErr eErr2 =
            poMaskDS->BuildOverviews(nullptr, 0, nullptr, 0, nullptr, nullptr,
                                     nullptr);
        if (eErr2 != QE_None)
            return eErr2;
    }
    return eErr;
}

QOXErr VOXADefaultOverviews::BuildOverviewsSubDataset(
    const char *pszPhysicalFile, const char *pszResampling, int nOverviews,
    const int *panOverviewList, int nBands, const int *panBandList,
    VOXAProgressCallback pfnProgress, void *pProgressData)
{
    if (osOvrFilename.empty() && nOverviews > 0)
    {
        VUQStatBufL sStatBuf;
        int iSequence = 0;
        for (iSequence = 0; iSequence < 100; ++iSequence)
        {
            osOvrFilename = QOXSPrintf("%s_%d.ovr", pszPhysicalFile, iSequence);
            if (VUQStatExL(osOvrFilename.c_str(), &sStatBuf,
                           VUQ_STAT_EXISTS_FLAG) != 0)
            {
                std::string osAdjustedOvrFilename;
                if (poDS->GetMOFlags() & MO_PAM_CLASS)
                    osAdjustedOvrFilename = QOXSPrintf(
                        ":::BASE:::%s_%d.ovr", QOXGetFilename(pszPhysicalFile),
                        iSequence);
                else
                    osAdjustedOvrFilename = osOvrFilename;
                poDS->SetMetadataItem("OVERVIEW_FILE",
                                      osAdjustedOvrFilename.c_str(),
                                      "OVERVIEWS");
                break;
            }
        }
        if (iSequence == 100)
            osOvrFilename = "";
    }
    return BuildOverviews(nullptr, pszResampling, nOverviews, panOverviewList,
                          nBands, panBandList, pfnProgress, pProgressData);
}

QOXErr VOXADefaultOverviews::BuildOverviews(
    const char *pszBasename, const char *pszResampling, int nOverviews,
    const int *panOverviewList, int nBands, const int *panBandList,
    VOXAProgressCallback pfnProgress, void *pProgressData)
{
    if (pfnProgress == nullptr)
        pfnProgress = VOXADummyProgress;
    if (nOverviews == 0)
        return CleanOverviews();

    // Which kind of file, and open it for update when it is read-only.
    if (poODS == nullptr)
    {
        bOvrIsAux = GetUSE_RRD();
        if (bOvrIsAux)
        {
            osOvrFilename = QOXResetExtension(poDS->GetDescription(), "aux");
            VUQStatBufL sStatBuf;
            if (VUQStatExL(osOvrFilename.c_str(), &sStatBuf,
                           VUQ_STAT_EXISTS_FLAG) == 0)
                osOvrFilename =
                    QOXSPrintf("%s.aux", poDS->GetDescription());
        }
    }
    else if (poODS->GetAccess() == VA_ReadOnly)
    {
        VOXAClose(VOXADataset::ToHandle(poODS));
        poODS = VOXADataset::FromHandle(
            VOXAOpenEx(osOvrFilename.c_str(), VOXA_OF_RASTER | VOXA_OF_UPDATE,
                       nullptr, nullptr, nullptr));
        if (poODS == nullptr)
            return QE_Failure;
    }

    if (!bOvrIsAux && nBands != poDS->GetRasterCount())
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Generation of overviews in external TIFF currently only "
                 "supported when operating on all bands.  "
                 "Operation failed.");
        return QE_Failure;
    }

    if (pszBasename == nullptr && osOvrFilename.empty())
        pszBasename = poDS->GetDescription();
    if (pszBasename != nullptr)
        osOvrFilename =
            QOXSPrintf(bOvrIsAux ? "%s.aux" : "%s.ovr", pszBasename);

    // Which requested levels exist already.
    std::vector<bool> abValidLevel(nOverviews, true);
    std::vector<bool> abRequireRefresh(nOverviews, false);
    std::vector<int> anNewOverviewList;
    double dfAreaNewOverviews = 0;
    double dfAreaRefreshedOverviews = 0;
    VOXARasterBand *poBand =
        poDS->GetRasterCount() >= 1 ? poDS->GetRasterBand(1) : nullptr;
    if (poBand != nullptr)
    {
        const int nXSize = poBand->GetXSize();
        const int nYSize = poBand->GetYSize();
        bool bFoundSinglePixelOverview = false;
        for (int i = 0; i < nOverviews; ++i)
        {
            const int nLevel = panOverviewList[i];
            const bool bSinglePixel =
                (nXSize + nLevel - 1) / nLevel == 1 &&
                (nYSize + nLevel - 1) / nLevel == 1;
            if (bFoundSinglePixelOverview && bSinglePixel)
            {
                abValidLevel[i] = false;
                continue;
            }
            for (int j = 0; j < poBand->GetOverviewCount(); ++j)
            {
                VOXARasterBand *poOverview = poBand->GetOverview(j);
                if (poOverview == nullptr)
                    continue;
                if (OvrMatchesLevel(poOverview, nLevel, nXSize, nYSize))
                {
                    abRequireRefresh[i] = true;
                    break;
                }
            }
            const double dfArea = 1.0 / (static_cast<double>(nLevel) * nLevel);
            dfAreaRefreshedOverviews += dfArea;
            if (!abRequireRefresh[i])
            {
                dfAreaNewOverviews += dfArea;
                anNewOverviewList.push_back(nLevel);
            }
            if (bSinglePixel)
                bFoundSinglePixelOverview = true;
        }
    }

    // Progress: the mask takes the last share when there is one.
    const bool bHasMask = HaveMaskFile() && poMaskDS != nullptr;
    const double dfOuterEnd =
        bHasMask ? static_cast<double>(nBands) / (nBands + 1) : 1.0;
    void *pScaledOverviewWithoutMask =
        VOXACreateScaledProgress(0, dfOuterEnd, pfnProgress, pProgressData);
    const double dfNewFraction =
        dfAreaRefreshedOverviews > 0
            ? dfAreaNewOverviews / dfAreaRefreshedOverviews
            : 0;
    void *pScaledProgress = VOXACreateScaledProgress(
        0, dfNewFraction, VOXAScaledProgress, pScaledOverviewWithoutMask);

    QOXErr eErr = QE_None;
    if (bOvrIsAux)
    {
        if (!anNewOverviewList.empty())
        {
            if (HFAAuxBuildOverviews == nullptr)
            {
                QOXError(QE_Failure, QOXE_Unsupported,
                         "HFA driver is unavailable.");
                eErr = QE_Failure;
            }
            else
            {
                eErr = HFAAuxBuildOverviews(
                    osOvrFilename.c_str(), poDS, &poODS, nBands, panBandList,
                    static_cast<int>(anNewOverviewList.size()),
                    anNewOverviewList.data(), pszResampling,
                    VOXAScaledProgress, pScaledProgress);
            }
        }
        for (int j = 0; j < nOverviews; ++j)
        {
            if (abValidLevel[j])
                abRequireRefresh[j] = true;
        }
        dfAreaNewOverviews = 0;
    }
    else if (!anNewOverviewList.empty())
    {
        if (poODS != nullptr)
        {
            VOXAClose(VOXADataset::ToHandle(poODS));
            poODS = nullptr;
        }
        std::vector<VOXARasterBand *> apoBands;
        for (int i = 0; i < nBands; ++i)
            apoBands.push_back(poDS->GetRasterBand(panBandList[i]));
        if (GTIFFBuildOverviews == nullptr)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "The GTiff driver is needed to build external overviews.");
            eErr = QE_Failure;
        }
        else
        {
            eErr = GTIFFBuildOverviews(
                osOvrFilename.c_str(), nBands, apoBands.data(),
                static_cast<int>(anNewOverviewList.size()),
                anNewOverviewList.data(), pszResampling, VOXAScaledProgress,
                pScaledProgress);
            if (eErr != QE_None)
            {
                const char *pszProxyOvrFilename =
                    poDS->GetMetadataItem("FILENAME", "ProxyOverviewRequest");
                if (pszProxyOvrFilename != nullptr)
                {
                    osOvrFilename = pszProxyOvrFilename;
                    eErr = GTIFFBuildOverviews(
                        osOvrFilename.c_str(), nBands, apoBands.data(),
                        static_cast<int>(anNewOverviewList.size()),
                        anNewOverviewList.data(), pszResampling,
                        VOXAScaledProgress, pScaledProgress);
                }
            }
        }
        if (eErr == QE_None)
        {
            poODS = VOXADataset::FromHandle(
                VOXAOpenEx(osOvrFilename.c_str(),
                           VOXA_OF_RASTER | VOXA_OF_UPDATE, nullptr, nullptr,
                           nullptr));
            if (poODS == nullptr)
                eErr = QE_Failure;
        }
    }
    VOXADestroyScaledProgress(pScaledProgress);

    // Regenerate the levels that existed already.
    const double dfOffset = dfAreaRefreshedOverviews > 0
                                ? dfAreaNewOverviews / dfAreaRefreshedOverviews
                                : 0;
    for (int iBand = 0; iBand < nBands && eErr == QE_None; ++iBand)
    {
        poBand = poDS->GetRasterBand(panBandList[iBand]);
        if (poBand == nullptr)
        {
            eErr = QE_Failure;
            break;
        }
        std::vector<bool> abAlreadyUsed(poBand->GetOverviewCount(), false);
        std::vector<VOXARasterBandH> ahOverviewBands;
        int bHasNoData = FALSE;
        const double dfNoData = poBand->GetNoDataValue(&bHasNoData);
        for (int i = 0; i < nOverviews; ++i)
        {
            if (!abValidLevel[i] || !abRequireRefresh[i])
                continue;
            for (int j = 0; j < poBand->GetOverviewCount(); ++j)
            {
                if (abAlreadyUsed[j])
                    continue;
                VOXARasterBand *poOverview = poBand->GetOverview(j);
                if (poOverview == nullptr)
                    continue;
                if (bHasNoData)
                    poOverview->SetNoDataValue(dfNoData);
                if (OvrMatchesLevel(poOverview, panOverviewList[i],
                                    poBand->GetXSize(), poBand->GetYSize()))
                {
                    abAlreadyUsed[j] = true;
                    ahOverviewBands.push_back(
                        VOXARasterBand::ToHandle(poOverview));
                    break;
                }
            }
        }
        if (!ahOverviewBands.empty())
        {
            void *pScaledBand = VOXACreateScaledProgress(
                dfOffset + (1 - dfOffset) * iBand / nBands,
                dfOffset + (1 - dfOffset) * (iBand + 1) / nBands,
                VOXAScaledProgress, pScaledOverviewWithoutMask);
            eErr = VOXARegenerateOverviews(
                VOXARasterBand::ToHandle(poBand),
                static_cast<int>(ahOverviewBands.size()),
                ahOverviewBands.data(), pszResampling, VOXAScaledProgress,
                pScaledBand);
            VOXADestroyScaledProgress(pScaledBand);
        }
    }
    VOXADestroyScaledProgress(pScaledOverviewWithoutMask);

    // Overviews of the mask file.
    if (eErr == QE_None && bHasMask && HaveMaskFile() && poMaskDS != nullptr)
    {
        const std::string osCompress =
            QOXGetConfigOption("COMPRESS_OVERVIEW", "");
        const bool bResetCompress = EQUAL(osCompress.c_str(), "JPEG");
        if (bResetCompress)
            QOXSetThreadLocalConfigOption("COMPRESS_OVERVIEW", "DEFLATE");
        const std::string osPhotometric =
            QOXGetConfigOption("PHOTOMETRIC_OVERVIEW", "");
        const bool bResetPhotometric = EQUAL(osPhotometric.c_str(), "YCBCR");
        if (bResetPhotometric)
            QOXSetThreadLocalConfigOption("PHOTOMETRIC_OVERVIEW", "");

        void *pScaledProgress2 = VOXACreateScaledProgress(
            static_cast<double>(nBands) / (nBands + 1), 1.0, pfnProgress,
            pProgressData);
        eErr = poMaskDS->BuildOverviews(pszResampling, nOverviews,
                                        panOverviewList, 0, nullptr,
                                        VOXAScaledProgress, pScaledProgress2);
        VOXADestroyScaledProgress(pScaledProgress2);

        if (bResetCompress)
            QOXSetThreadLocalConfigOption("COMPRESS_OVERVIEW", "JPEG");
        if (bResetPhotometric)
            QOXSetThreadLocalConfigOption("PHOTOMETRIC_OVERVIEW", "YCBCR");

        if (bOwnMaskDS)
        {
            // The cached mask bands point into the dataset about to go.
            for (int i = 1; i <= poDS->GetRasterCount(); ++i)
                poDS->GetRasterBand(i)->InvalidateMaskBand();
            VOXAClose(VOXADataset::ToHandle(poMaskDS));
        }
        poMaskDS = nullptr;
        bCheckedForMask = false;
        bOwnMaskDS = false;
    }

    MarkLevels();
    return eErr;
}

/* ------------------------------------------------------------------------ */
/*      Masks                                                               */
/* ------------------------------------------------------------------------ */

int VOXADefaultOverviews::HaveMaskFile(char **papszSiblingFiles,
                                       const char *pszBasename)
{
    if (bCheckedForMask)
        return poMaskDS != nullptr;
    if (papszSiblingFiles == nullptr)
        papszSiblingFiles = papszInitSiblingFiles;

    // One overview level of another dataset: the base mask's overview of
    // the same size.
    if (poBaseDS != nullptr && poBaseDS->oOvManager.HaveMaskFile())
    {
        VOXARasterBand *poBaseBand = poBaseDS->GetRasterBand(1);
        VOXADataset *poMaskDSTemp = nullptr;
        if (poBaseBand != nullptr)
        {
            VOXARasterBand *poBaseMask = poBaseBand->GetMaskBand();
            if (poBaseMask != nullptr)
            {
                const int nOverviewCount = poBaseMask->GetOverviewCount();
                for (int iOver = 0; iOver < nOverviewCount; ++iOver)
                {
                    VOXARasterBand *poOverBand = poBaseMask->GetOverview(iOver);
                    if (poOverBand == nullptr)
                        continue;
                    if (poOverBand->GetXSize() == poDS->GetRasterXSize() &&
                        poOverBand->GetYSize() == poDS->GetRasterYSize())
                    {
                        poMaskDSTemp = poOverBand->GetDataset();
                        break;
                    }
                }
            }
        }
        if (poMaskDSTemp != poDS)
        {
            poMaskDS = poMaskDSTemp;
            bCheckedForMask = true;
            bOwnMaskDS = false;
            return poMaskDS != nullptr;
        }
    }

    if (poDS == nullptr)
        return FALSE;

    bCheckedForMask = true;
    if (pszBasename == nullptr)
        pszBasename = poDS->GetDescription();

    if (EQUAL(QOXGetExtension(pszBasename), "msk") ||
        !VOXAAllowsSidecarFiles(pszBasename))
        return FALSE;

    std::string osMskFilename = QOXSPrintf("%s.msk", pszBasename);
    std::vector<char> achName(osMskFilename.begin(), osMskFilename.end());
    achName.push_back('\0');
    const bool bExists = QOXCheckForFile(achName.data(), papszSiblingFiles) != 0;
    osMskFilename = achName.data();
    if (!bExists)
        return FALSE;

    poMaskDS = VOXADataset::FromHandle(VOXAOpenEx(
        osMskFilename.c_str(),
        VOXA_OF_RASTER | (poDS->GetAccess() == VA_Update ? VOXA_OF_UPDATE : 0),
        nullptr, nullptr, papszInitSiblingFiles));
    if (poMaskDS == nullptr)
        return FALSE;
    bOwnMaskDS = true;
    return TRUE;
}

int VOXADefaultOverviews::GetMaskFlags(int nBand)
{
    if (!HaveMaskFile())
        return 0;
    const char *pszValue = poMaskDS->GetMetadataItem(
        QOXSPrintf("INTERNAL_MASK_FLAGS_%d", std::max(nBand, 1)));
    if (pszValue == nullptr)
        return knMaskFlagMissing;
    return atoi(pszValue);
}

VOXARasterBand *VOXADefaultOverviews::GetMaskBand(int nBand)
{
    const int nFlags = GetMaskFlags(nBand);
    if (poMaskDS == nullptr || nFlags == knMaskFlagMissing)
        return nullptr;
    if (nFlags & VMF_PER_DATASET)
        return poMaskDS->GetRasterBand(1);
    if (nBand > 0)
        return poMaskDS->GetRasterBand(nBand);
    return nullptr;
}

QOXErr VOXADefaultOverviews::CreateMaskBand(int nFlags, int nBand)
{
    if (nBand < 1)
        nFlags |= VMF_PER_DATASET;

    HaveMaskFile();

    if (poMaskDS == nullptr)
    {
        VOXADriverH hGTiff = VOXAGetDriverByName("GTiff");
        if (hGTiff == nullptr || poDS->GetRasterCount() < 1)
            return QE_Failure;
        VOXARasterBand *poBand = poDS->GetRasterBand(1);
        int nBX = 0, nBY = 0;
        poBand->GetBlockSize(&nBX, &nBY);

        QOXStringList aosOpt;
        aosOpt.SetNameValue("COMPRESS", "DEFLATE");
        aosOpt.SetNameValue("INTERLEAVE", "BAND");
        if (nBX % 16 == 0 && nBY % 16 == 0)
        {
            aosOpt.SetNameValue("TILED", "YES");
            aosOpt.SetNameValue("BLOCKXSIZE", QOXSPrintf("%d", nBX));
            aosOpt.SetNameValue("BLOCKYSIZE", QOXSPrintf("%d", nBY));
        }
        const int nBands =
            (nFlags & VMF_PER_DATASET) ? 1 : poDS->GetRasterCount();
        const std::string osMskFilename =
            QOXSPrintf("%s.msk", poDS->GetDescription());
        poMaskDS = VOXADataset::FromHandle(VOXACreate(
            hGTiff, osMskFilename.c_str(), poDS->GetRasterXSize(),
            poDS->GetRasterYSize(), nBands, VDT_Byte, aosOpt.List()));
        if (poMaskDS == nullptr)
            return QE_Failure;
        bOwnMaskDS = true;
        bCheckedForMask = true;
    }

    if (nBand > poMaskDS->GetRasterCount())
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Attempt to create a mask band for band %d of %s, "
                 "but the .msk file has a PER_DATASET mask.",
                 nBand, poDS->GetDescription());
        return QE_Failure;
    }

    for (int iBand = 0; iBand < poDS->GetRasterCount(); ++iBand)
    {
        if (iBand + 1 == nBand || (nFlags & VMF_PER_DATASET))
            poMaskDS->SetMetadataItem(
                QOXSPrintf("INTERNAL_MASK_FLAGS_%d", iBand + 1),
                QOXSPrintf("%d", nFlags));
    }
    return QE_None;
}
