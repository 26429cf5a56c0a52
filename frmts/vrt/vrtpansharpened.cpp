/*
 * vrtpansharpened.cpp: the pansharpened virtual dataset, which fuses a
 * panchromatic band with lower-resolution spectral bands window by window
 * ("VRTPansharpenedDataset"): reading and writing its document, bringing
 * datasets of different extents onto one grid, the band and dataset reads
 * that share one computation between bands, and overviews that follow the
 * panchromatic band's levels.
 */
#include "vrtdataset.h"

#include "voxa_flat_p.h"
#include "voxapansharpen.h"
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "zek_spatialref.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <set>

namespace
{

QOXString ProjFormOf(const char *pszWKT)
{
    ZEKSpatialReference oSRS;
    char *pszProj4 = nullptr;
    QOXString osProj4;
    if (oSRS.importFromWkt(pszWKT) == ZEKERR_NONE &&
        oSRS.exportToProj4(&pszProj4) == ZEKERR_NONE && pszProj4 != nullptr)
        osProj4 = pszProj4;
    VUQFree(pszProj4);
    return osProj4;
}

bool HasProjection(const char *pszProj)
{
    return pszProj != nullptr && pszProj[0] != '\0';
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Dataset                                                             */
/* ------------------------------------------------------------------------ */

VRTPansharpenedDataset::VRTPansharpenedDataset(int nXSize, int nYSize)
    : VRTDataset(nXSize, nYSize), m_nBlockXSize(std::min(nXSize, 512)),
      m_nBlockYSize(std::min(nYSize, 512)), m_poMainDataset(this)
{
    eAccess = VA_Update;
}

VRTPansharpenedDataset::~VRTPansharpenedDataset()
{
    VRTPansharpenedDataset::FlushCache(true);
    VRTPansharpenedDataset::CloseDependentDatasets();
    VUQFree(m_pabyLastBufferBandRasterIO);
}

void VRTPansharpenedDataset::GetBlockSize(int *pnBlockXSize,
                                          int *pnBlockYSize) const
{
    *pnBlockXSize = m_nBlockXSize;
    *pnBlockYSize = m_nBlockYSize;
}

void VRTPansharpenedDataset::FlushCache(bool /* bAtClosing */)
{
    WriteBackIfNeeded();
}

void VRTPansharpenedDataset::CloseDatasetsToClose()
{
    for (size_t i = m_apoDatasetsToClose.size(); i > 0; --i)
        VOXAClose(m_apoDatasetsToClose[i - 1]);
    m_apoDatasetsToClose.clear();
}

int VRTPansharpenedDataset::CloseDependentDatasets()
{
    if (m_poMainDataset == nullptr)
        return FALSE;
    VRTPansharpenedDataset *poMainDatasetLocal = m_poMainDataset;
    m_poMainDataset = nullptr;

    int bHasDroppedRef = VRTDataset::CloseDependentDatasets();
    for (int i = 0; i < nBands; ++i)
    {
        delete papoBands[i];
        papoBands[i] = nullptr;
    }
    nBands = 0;

    for (size_t i = 0; i < m_apoOverviewDatasets.size(); ++i)
    {
        VRTPansharpenedDataset *poOvr = m_apoOverviewDatasets[i];
        m_apoOverviewDatasets[i] = nullptr;
        if (poOvr != nullptr)
        {
            delete poOvr;
            bHasDroppedRef = TRUE;
        }
    }
    m_apoOverviewDatasets.clear();

    if (m_poPansharpener != nullptr)
    {
        delete m_poPansharpener;
        m_poPansharpener = nullptr;
        if (!m_apoDatasetsToClose.empty())
            bHasDroppedRef = TRUE;
        CloseDatasetsToClose();
    }

    if (poMainDatasetLocal != this)
    {
        /* An overview: its main dataset forgets it and closes too. */
        for (auto &poOvr : poMainDatasetLocal->m_apoOverviewDatasets)
        {
            if (poOvr == this)
                poOvr = nullptr;
        }
        if (poMainDatasetLocal->CloseDependentDatasets())
            bHasDroppedRef = TRUE;
    }
    return bHasDroppedRef;
}

QOXErr VRTPansharpenedDataset::AddBand(VOXADataType /* eType */,
                                       QSLConstList /* papszOptions */)
{
    QOXError(QE_Failure, QOXE_Unsupported, "AddBand() not supported");
    return QE_Failure;
}

char **VRTPansharpenedDataset::GetFileList()
{
    char **papszFileList = VOXADataset::GetFileList();
    if (m_poPansharpener == nullptr ||
        m_poPansharpener->GetOptions() == nullptr)
        return papszFileList;
    const VOXAPansharpenOptions *psOptions = m_poPansharpener->GetOptions();
    std::set<QOXString> oSetNames;
    auto AddBandFile = [&](VOXARasterBandH hBand)
    {
        VOXADatasetH hDS = hBand ? VOXAGetBandDataset(hBand) : nullptr;
        if (hDS == nullptr)
            return;
        const char *pszName = VOXAGetDescription(hDS);
        if (pszName == nullptr || pszName[0] == '\0' ||
            oSetNames.count(pszName) != 0)
            return;
        oSetNames.insert(pszName);
        papszFileList = QSLAddString(papszFileList, pszName);
    };
    AddBandFile(psOptions->hPanchroBand);
    for (int i = 0; i < psOptions->nInputSpectralBands; ++i)
        AddBandFile(psOptions->pahInputSpectralBands[i]);
    return papszFileList;
}

/* ------------------------------------------------------------------------ */
/*      Reading the document                                                */
/* ------------------------------------------------------------------------ */

QOXErr VRTPansharpenedDataset::XMLInit(const QOXXMLNode *psTree,
                                       const char *pszVRTPathIn)
{
    return XMLInit(psTree, pszVRTPathIn, nullptr, 0, nullptr);
}

QOXErr VRTPansharpenedDataset::XMLInit(const QOXXMLNode *psTree,
                                       const char *pszVRTPathIn,
                                       VOXARasterBandH hPanchroBandIn,
                                       int nInputSpectralBandsIn,
                                       VOXARasterBandH *pahInputSpectralBandsIn)
{
    QOXXMLNode *psRoot = const_cast<QOXXMLNode *>(psTree);
    const char *pszVRTPath =
        pszVRTPathIn != nullptr && pszVRTPathIn[0] != '\0' ? pszVRTPathIn
                                                           : nullptr;

    /* Every failure from here closes what was opened. */
    auto Fail = [this](QOXErrorNum nNum, const char *pszMsg) -> QOXErr
    {
        if (pszMsg != nullptr)
            QOXError(QE_Failure, nNum, "%s", pszMsg);
        CloseDatasetsToClose();
        return QE_Failure;
    };

    m_nBlockXSize = atoi(QOXGetXMLValue(psRoot, "BlockXSize", "512"));
    m_nBlockYSize = atoi(QOXGetXMLValue(psRoot, "BlockYSize", "512"));
    /* A block must hold at least one pixel, and one block of a band must
     * stay addressable. */
    if (m_nBlockXSize < 1 || m_nBlockYSize < 1 ||
        m_nBlockXSize > INT_MAX / m_nBlockYSize / 16)
    {
        QOXError(QE_Failure, QOXE_Generic, "Invalid block size");
        return QE_Failure;
    }

    const QOXXMLNode *psOptions = QOXGetXMLNode(psRoot, "PansharpeningOptions");
    if (psOptions == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "Missing PansharpeningOptions");
        return QE_Failure;
    }
    QOXXMLNode *psOpt = const_cast<QOXXMLNode *>(psOptions);

    /* The name of a source, resolved against the document when it says it
     * is relative to it (the pair is kept for writing it back). */
    auto ResolveName = [this, pszVRTPath](QOXXMLNode *psBandNode)
    {
        QOXString osName = QOXGetXMLValue(psBandNode, "SourceFilename", "");
        if (atoi(QOXGetXMLValue(psBandNode, "SourceFilename.relativeToVRT",
                                "0")) != 0)
        {
            const QOXString osAbs =
                QOXProjectRelativeFilename(pszVRTPath, osName.c_str());
            m_oMapToRelativeFilenames[osAbs] = osName;
            osName = osAbs;
        }
        return osName;
    };

    std::map<QOXString, VOXADatasetH> oMapNamesToDataset;

    /* Panchromatic band. */
    VOXARasterBandH hPanchroBand = nullptr;
    VOXADatasetH hPanchroDS = nullptr;
    if (hPanchroBandIn == nullptr)
    {
        QOXXMLNode *psPanchroBand = QOXGetXMLNode(psOpt, "PanchroBand");
        if (psPanchroBand == nullptr)
            return Fail(QOXE_Generic, "PanchroBand missing");
        if (QOXGetXMLValue(psPanchroBand, "SourceFilename", nullptr) == nullptr)
            return Fail(QOXE_Generic, "PanchroBand.SourceFilename missing");
        const QOXString osName = ResolveName(psPanchroBand);
        const char *pszSourceBand =
            QOXGetXMLValue(psPanchroBand, "SourceBand", "1");
        hPanchroDS = VOXAOpen(osName.c_str(), VA_ReadOnly);
        if (hPanchroDS == nullptr)
            return Fail(QOXE_Generic,
                        QOXSPrintf("%s not a valid dataset", osName.c_str()));
        const int nBand = atoi(pszSourceBand);
        if (nBand < 1 || nBand > VOXAGetRasterCount(hPanchroDS))
        {
            VOXAClose(hPanchroDS);
            return Fail(QOXE_Generic,
                        QOXSPrintf("%s invalid band of %s", pszSourceBand,
                                   osName.c_str()));
        }
        hPanchroBand = VOXAGetRasterBand(hPanchroDS, nBand);
        oMapNamesToDataset[osName] = hPanchroDS;
        m_apoDatasetsToClose.push_back(hPanchroDS);
    }
    else
    {
        hPanchroBand = hPanchroBandIn;
        hPanchroDS = VOXAGetBandDataset(hPanchroBand);
        if (hPanchroDS == nullptr)
            return Fail(QOXE_Generic, "PanchroBand has no dataset");
        oMapNamesToDataset[QOXSPrintf("%p", hPanchroDS)] = hPanchroDS;
    }

    const char *pszGTAdjustment =
        QOXGetXMLValue(psOpt, "SpatialExtentAdjustment", "Union");
    if (EQUAL(pszGTAdjustment, "Union"))
        m_eGTAdjustment = 0;
    else if (EQUAL(pszGTAdjustment, "Intersection"))
        m_eGTAdjustment = 1;
    else if (EQUAL(pszGTAdjustment, "None"))
        m_eGTAdjustment = 2;
    else if (EQUAL(pszGTAdjustment, "NoneWithoutWarning"))
        m_eGTAdjustment = 3;
    else
    {
        m_eGTAdjustment = 0;
        QOXError(QE_Failure, QOXE_Generic,
                 "Unsupported value for GeoTransformAdjustment. Defaulting to "
                 "Union");
    }

    int nThreads = 0;
    if (const char *pszNumThreads =
            QOXGetXMLValue(psOpt, "NumThreads", nullptr))
        nThreads = EQUAL(pszNumThreads, "ALL_CPUS") ? -1 : atoi(pszNumThreads);

    const char *pszAlgorithm =
        QOXGetXMLValue(psOpt, "Algorithm", "WeightedBrovey");
    if (!EQUAL(pszAlgorithm, "WeightedBrovey"))
        return Fail(QOXE_Generic,
                    QOXSPrintf("Algorithm %s unsupported", pszAlgorithm));

    std::vector<double> adfWeights;
    if (const char *pszWeights =
            QOXGetXMLValue(psOpt, "AlgorithmOptions.Weights", nullptr))
    {
        char **papszTokens = QSLTokenizeString2(pszWeights, " ,", 0);
        for (int i = 0; papszTokens != nullptr && papszTokens[i]; ++i)
            adfWeights.push_back(QOXAtof(papszTokens[i]));
        QSLDestroy(papszTokens);
    }

    const VOXARIOResampleAlg eResampleAlg = VOXAParseIOResampling(
        QOXGetXMLValue(psOpt, "Resampling", "Cubic"));

    /* Panchromatic geometry. */
    double adfPanGT[6] = {0, 1, 0, 0, 0, 1};
    bool bPanGeoTransformValid =
        VOXAGetGeoTransform(hPanchroDS, adfPanGT) == QE_None;
    int nPanXSize = VOXAGetRasterBandXSize(hPanchroBand);
    int nPanYSize = VOXAGetRasterBandYSize(hPanchroBand);
    int bHasNoData = FALSE;
    double dfNoData = VOXAGetRasterNoDataValue(hPanchroBand, &bHasNoData);
    const double dfPanNoData = dfNoData;
    double dfPanMinX = 0, dfPanMinY = 0, dfPanMaxX = 0, dfPanMaxY = 0;
    bool bFoundRotatingTerms = false;
    if (bPanGeoTransformValid)
    {
        dfPanMinX = adfPanGT[0];
        dfPanMaxY = adfPanGT[3];
        dfPanMaxX = adfPanGT[0] + nPanXSize * adfPanGT[1] +
                    nPanYSize * adfPanGT[2];
        dfPanMinY = adfPanGT[3] + nPanXSize * adfPanGT[4] +
                    nPanYSize * adfPanGT[5];
        bFoundRotatingTerms = adfPanGT[2] != 0.0 || adfPanGT[4] != 0.0;
    }
    const double dfPanMaxXFirst = dfPanMaxX;
    const double dfPanMinYFirst = dfPanMinY;
    double dfMinX = dfPanMinX, dfMinY = dfPanMinY, dfMaxX = dfPanMaxX,
           dfMaxY = dfPanMaxY;

    QOXString osPanProjection;
    QOXString osPanProjectionProj4;
    if (const char *pszPanProj = VOXAGetProjectionRef(hPanchroDS))
    {
        osPanProjection = pszPanProj;
        if (HasProjection(pszPanProj))
            osPanProjectionProj4 = ProjFormOf(pszPanProj);
    }

    /* First pass over the spectral bands: open them and compare their
     * georeferencing with the panchromatic one. */
    int nSpectralBands = 0;
    bool bFoundMismatch = false;
    for (const QOXXMLNode *psIter = psOptions->psFirstChild; psIter != nullptr;
         psIter = psIter->psNextSibling)
    {
        if (psIter->eNodeType != QXT_Element ||
            !EQUAL(psIter->pszValue, "SpectralBand"))
            continue;
        QOXXMLNode *psBandNode = const_cast<QOXXMLNode *>(psIter);
        VOXADatasetH hDataset = nullptr;
        if (pahInputSpectralBandsIn != nullptr)
        {
            if (nSpectralBands == nInputSpectralBandsIn)
                return Fail(QOXE_Generic,
                            "More SpectralBand elements than in source array");
            hDataset = VOXAGetBandDataset(
                pahInputSpectralBandsIn[nSpectralBands]);
            if (hDataset != nullptr)
                oMapNamesToDataset[QOXSPrintf("%p", hDataset)] = hDataset;
        }
        else
        {
            if (QOXGetXMLValue(psBandNode, "SourceFilename", nullptr) ==
                nullptr)
                return Fail(QOXE_Generic,
                            "SpectralBand.SourceFilename missing");
            const QOXString osName = ResolveName(psBandNode);
            auto oIter = oMapNamesToDataset.find(osName);
            if (oIter != oMapNamesToDataset.end())
                hDataset = oIter->second;
            else
            {
                hDataset = VOXAOpen(osName.c_str(), VA_ReadOnly);
                if (hDataset == nullptr)
                    return Fail(QOXE_Generic,
                                QOXSPrintf("%s not a valid dataset",
                                           osName.c_str()));
                oMapNamesToDataset[osName] = hDataset;
                m_apoDatasetsToClose.push_back(hDataset);
            }
        }
        ++nSpectralBands;

        if (!bPanGeoTransformValid || hDataset == nullptr)
            continue;

        const char *pszName = VOXAGetDescription(hDataset);
        const char *pszProj = VOXAGetProjectionRef(hDataset);
        if (HasProjection(osPanProjection.c_str()))
        {
            if (!HasProjection(pszProj))
                QOXError(QE_Warning, QOXE_Generic,
                         "Pan dataset has a projection, whereas %s not. "
                         "Results might be incorrect",
                         pszName);
            else if (osPanProjection != pszProj &&
                     ProjFormOf(pszProj) != osPanProjectionProj4)
                QOXError(QE_Warning, QOXE_Generic,
                         "Pan dataset and %s do not seem to have same "
                         "projection. Results might be incorrect",
                         pszName);
        }
        else if (HasProjection(pszProj))
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "Pan dataset has no projection, whereas %s has one. "
                     "Results might be incorrect",
                     pszName);
        }

        double adfGT[6];
        if (VOXAGetGeoTransform(hDataset, adfGT) != QE_None)
            continue;
        const double dfTol =
            std::fabs(adfGT[5]) > adfGT[1] ? std::fabs(adfGT[5]) : adfGT[1];
        bool bMismatch = false;
        if (std::fabs(adfPanGT[0] - adfGT[0]) > dfTol ||
            std::fabs(adfPanGT[3] - adfGT[3]) > dfTol)
        {
            bMismatch = true;
            if (m_eGTAdjustment == 2)
                QOXError(QE_Warning, QOXE_Generic,
                         "Georeferencing of top-left corner of pan dataset and "
                         "%s do not match",
                         pszName);
        }
        if (adfGT[2] != 0.0 || adfGT[4] != 0.0)
            bFoundRotatingTerms = true;
        const int nX = VOXAGetRasterXSize(hDataset);
        const int nY = VOXAGetRasterYSize(hDataset);
        const double dfSpecMaxX = adfGT[0] + nX * adfGT[1] + nY * adfGT[2];
        const double dfSpecMinY = adfGT[3] + nX * adfGT[4] + nY * adfGT[5];
        if (std::fabs(dfPanMaxXFirst - dfSpecMaxX) > dfTol ||
            std::fabs(dfPanMinYFirst - dfSpecMinY) > dfTol)
        {
            bMismatch = true;
            if (m_eGTAdjustment == 2)
                QOXError(QE_Warning, QOXE_Generic,
                         "Georeferencing of bottom-right corner of pan dataset "
                         "and %s do not match",
                         pszName);
        }
        if (!bMismatch)
            continue;
        bFoundMismatch = true;
        if (m_eGTAdjustment == 0)
        {
            dfMinX = std::min(dfMinX, adfGT[0]);
            dfMinY = std::min(dfMinY, dfSpecMinY);
            dfMaxX = std::max(dfMaxX, dfSpecMaxX);
            dfMaxY = std::max(dfMaxY, adfGT[3]);
        }
        else if (m_eGTAdjustment == 1)
        {
            dfMinX = std::max(dfMinX, adfGT[0]);
            dfMinY = std::max(dfMinY, dfSpecMinY);
            dfMaxX = std::min(dfMaxX, dfSpecMaxX);
            dfMaxY = std::min(dfMaxY, adfGT[3]);
        }
    }

    if (pahInputSpectralBandsIn != nullptr &&
        nSpectralBands != nInputSpectralBandsIn)
        return Fail(QOXE_Generic,
                    "Less SpectralBand elements than in source array");

    /* Bring every dataset onto the adjusted extent. */
    std::map<VOXADatasetH, VOXADatasetH> oMapWrapped;
    if (bFoundMismatch && (m_eGTAdjustment == 0 || m_eGTAdjustment == 1))
    {
        if (bFoundRotatingTerms)
            return Fail(QOXE_Unsupported,
                        "One of the panchromatic or spectral datasets has "
                        "rotating terms in their geotransform matrix. "
                        "Adjustment not possible");
        if (m_eGTAdjustment == 1 && (dfMinX >= dfMaxX || dfMaxY <= dfMinY))
            return Fail(QOXE_Unsupported,
                        "Empty intersection of the panchromatic and spectral "
                        "extents");
        if (m_eGTAdjustment == 0)
            QOXDebug("VRT", "Do union of bounding box of panchromatic and "
                            "spectral datasets");
        else
            QOXDebug("VRT", "Do intersection of bounding box of panchromatic "
                            "and spectral datasets");

        const double dfPanTol = std::fabs(adfPanGT[5]) > adfPanGT[1]
                                    ? std::fabs(adfPanGT[5])
                                    : adfPanGT[1];
        if (std::fabs(dfPanMinX - dfMinX) > dfPanTol ||
            std::fabs(dfPanMinYFirst - dfMinY) > dfPanTol ||
            std::fabs(dfPanMaxXFirst - dfMaxX) > dfPanTol ||
            std::fabs(dfPanMaxY - dfMaxY) > dfPanTol)
        {
            dfMinX = std::floor((dfMinX - adfPanGT[0]) / adfPanGT[1] + 0.5) *
                         adfPanGT[1] +
                     adfPanGT[0];
            dfMaxY = std::floor((dfMaxY - adfPanGT[3]) / adfPanGT[5] + 0.5) *
                         adfPanGT[5] +
                     adfPanGT[3];
            dfMaxX = std::floor((dfMaxX - dfPanMaxXFirst) / adfPanGT[1] + 0.5) *
                         adfPanGT[1] +
                     dfPanMaxXFirst;
            dfMinY = std::floor((dfMinY - dfPanMinYFirst) / adfPanGT[5] + 0.5) *
                         adfPanGT[5] +
                     dfPanMinYFirst;
        }

        for (auto &oEntry : oMapNamesToDataset)
        {
            VOXADatasetH hDS = oEntry.second;
            double adfGT[6];
            if (VOXAGetGeoTransform(hDS, adfGT) != QE_None)
                continue;
            const double dfTol = std::max(
                {std::fabs(adfGT[5]), adfGT[1], adfPanGT[1],
                 std::fabs(adfPanGT[5])});
            const int nX = VOXAGetRasterXSize(hDS);
            const int nY = VOXAGetRasterYSize(hDS);
            if (std::fabs(adfGT[0] - dfMinX) <= dfTol &&
                std::fabs(adfGT[3] - dfMaxY) <= dfTol &&
                std::fabs(adfGT[0] + nX * adfGT[1] - dfMaxX) <= dfTol &&
                std::fabs(adfGT[3] + nY * adfGT[5] - dfMinY) <= dfTol)
                continue;

            const double dfW = (dfMaxX - dfMinX) / adfGT[1] + 0.5;
            const double dfH = 0.5 - (dfMaxY - dfMinY) / adfGT[5];
            /* A grid that the extent cannot be cut into. */
            if (!(dfW >= 1 && dfW < INT_MAX && dfH >= 1 && dfH < INT_MAX))
                return Fail(QOXE_Generic,
                            "Invalid dimensions of the adjusted extent");
            const int nW = static_cast<int>(dfW);
            const int nH = static_cast<int>(dfH);
            auto poWrapper = new VRTDataset(nW, nH);
            poWrapper->SetWritable(false);
            poWrapper->SetDescription(VOXAGetDescription(hDS));
            double adfNewGT[6] = {dfMinX, adfGT[1], 0, dfMaxY, 0, adfGT[5]};
            poWrapper->SetGeoTransform(adfNewGT);
            poWrapper->SetProjection(osPanProjection.c_str());
            const int nXOffSrc = static_cast<int>(
                std::floor((dfMinX - adfGT[0]) / adfGT[1] + 0.001));
            const int nYOffSrc = static_cast<int>(
                std::floor((dfMaxY - adfGT[3]) / adfGT[5] + 0.001));
            for (int i = 0; i < VOXAGetRasterCount(hDS); ++i)
            {
                VOXARasterBand *poSrcBand =
                    VOXARasterBand::FromHandle(VOXAGetRasterBand(hDS, i + 1));
                poWrapper->AddBand(poSrcBand->GetRasterDataType(), nullptr);
                auto poVRTBand = static_cast<VRTSourcedRasterBand *>(
                    poWrapper->GetRasterBand(i + 1));
                if (const char *pszNBITS =
                        poSrcBand->GetMetadataItem("NBITS", "IMAGE_STRUCTURE"))
                    poVRTBand->SetMetadataItem("NBITS", pszNBITS,
                                               "IMAGE_STRUCTURE");
                auto poSource = new VRTSimpleSource();
                poVRTBand->ConfigureSource(poSource, poSrcBand, FALSE,
                                           nXOffSrc, nYOffSrc, nW, nH, 0, 0,
                                           nW, nH);
                poVRTBand->AddSource(poSource);
            }
            VOXADatasetH hWrapper = VOXADataset::ToHandle(poWrapper);
            oMapWrapped[hDS] = hWrapper;
            oEntry.second = hWrapper;
            m_apoDatasetsToClose.push_back(hWrapper);
            if (hDS == hPanchroDS)
            {
                memcpy(adfPanGT, adfNewGT, sizeof(adfPanGT));
                hPanchroBand = VOXAGetRasterBand(
                    hWrapper, VOXAGetBandNumber(hPanchroBand));
                hPanchroDS = hWrapper;
                nPanXSize = nW;
                nPanYSize = nH;
            }
        }
    }

    if (nRasterXSize == 0 && nRasterYSize == 0)
    {
        nRasterXSize = nPanXSize;
        nRasterYSize = nPanYSize;
    }
    else if (nRasterXSize != nPanXSize || nRasterYSize != nPanYSize)
    {
        return Fail(
            QOXE_Generic,
            "Inconsistent declared VRT dimensions with panchro dataset");
    }

    if (VRTDataset::XMLInit(psTree, pszVRTPathIn) != QE_None)
        return Fail(QOXE_Generic, nullptr);

    double adfDummyGT[6];
    if (GetGeoTransform(adfDummyGT) != QE_None && GetGCPCount() == 0 &&
        (GetSpatialRef() == nullptr || GetSpatialRef()->IsEmpty()))
    {
        if (bPanGeoTransformValid)
            SetGeoTransform(adfPanGT);
        if (HasProjection(osPanProjection.c_str()))
            SetProjection(osPanProjection.c_str());
    }

    /* Second pass: the spectral bands and the output bands they feed. */
    std::vector<VOXARasterBandH> ahSpectralBands;
    std::map<int, int> oMapDstBandToSpectralBand;
    int iSpectralBand = 0;
    for (const QOXXMLNode *psIter = psOptions->psFirstChild; psIter != nullptr;
         psIter = psIter->psNextSibling)
    {
        if (psIter->eNodeType != QXT_Element ||
            !EQUAL(psIter->pszValue, "SpectralBand"))
            continue;
        QOXXMLNode *psBandNode = const_cast<QOXXMLNode *>(psIter);

        int nDstBand = -1;
        if (const char *pszDstBand =
                QOXGetXMLValue(psBandNode, "dstBand", nullptr))
        {
            nDstBand = atoi(pszDstBand);
            if (nDstBand <= 0)
                return Fail(QOXE_Generic,
                            QOXSPrintf("SpectralBand.dstBand = '%s' invalid",
                                       pszDstBand));
        }

        VOXARasterBandH hSpectralBand = nullptr;
        if (pahInputSpectralBandsIn != nullptr)
        {
            hSpectralBand = pahInputSpectralBandsIn[iSpectralBand];
            auto oIter = oMapWrapped.find(VOXAGetBandDataset(hSpectralBand));
            if (oIter != oMapWrapped.end())
                hSpectralBand = VOXAGetRasterBand(
                    oIter->second, VOXAGetBandNumber(hSpectralBand));
        }
        else
        {
            QOXString osName =
                QOXGetXMLValue(psBandNode, "SourceFilename", "");
            if (atoi(QOXGetXMLValue(psBandNode, "SourceFilename.relativeToVRT",
                                    "0")) != 0)
                osName = QOXProjectRelativeFilename(pszVRTPath, osName.c_str());
            const char *pszSourceBand =
                QOXGetXMLValue(psBandNode, "SourceBand", "1");
            const int nBand = atoi(pszSourceBand);
            VOXADatasetH hDS = oMapNamesToDataset[osName];
            if (hDS == nullptr || nBand < 1 || nBand > VOXAGetRasterCount(hDS))
                return Fail(QOXE_Generic,
                            QOXSPrintf("%s invalid band of %s", pszSourceBand,
                                       osName.c_str()));
            hSpectralBand = VOXAGetRasterBand(hDS, nBand);
        }
        if (hSpectralBand == nullptr)
            return Fail(QOXE_Generic, "Invalid spectral band");

        /* The panchromatic nodata value applies to the output only while
         * the panchromatic band (perhaps a wrapper) still has it. */
        if (bHasNoData)
        {
            int bPanHasNoData = FALSE;
            const double dfThisPanNoData =
                VOXAGetRasterNoDataValue(hPanchroBand, &bPanHasNoData);
            if (!bPanHasNoData || dfThisPanNoData != dfPanNoData)
                bHasNoData = FALSE;
        }

        ahSpectralBands.push_back(hSpectralBand);
        if (nDstBand >= 1)
        {
            if (oMapDstBandToSpectralBand.count(nDstBand - 1) != 0)
                return Fail(QOXE_Generic,
                            QOXSPrintf("Another spectral band is already "
                                       "mapped to output band %d",
                                       nDstBand));
            oMapDstBandToSpectralBand[nDstBand - 1] =
                static_cast<int>(ahSpectralBands.size() - 1);
        }
        ++iSpectralBand;
    }

    if (ahSpectralBands.empty())
        return Fail(QOXE_Generic, "No spectral band defined");

    if (const char *pszNoData = QOXGetXMLValue(psOpt, "NoData", nullptr))
    {
        if (EQUAL(pszNoData, "NONE"))
        {
            m_bNoDataDisabled = true;
            bHasNoData = FALSE;
        }
        else
        {
            bHasNoData = TRUE;
            dfNoData = QOXAtof(pszNoData);
        }
    }

    if (nBands != 0)
    {
        int nIdxAsPansharpenedBand = 0;
        for (int i = 0; i < nBands; ++i)
        {
            auto poBand = static_cast<VRTRasterBand *>(papoBands[i]);
            if (!poBand->IsPansharpenRasterBand())
                continue;
            if (oMapDstBandToSpectralBand.count(i) == 0)
                return Fail(QOXE_Generic,
                            QOXSPrintf("Band %d of type "
                                       "VRTPansharpenedRasterBand, but no "
                                       "corresponding SpectralBand",
                                       i + 1));
            static_cast<VRTPansharpenedRasterBand *>(poBand)
                ->SetIndexAsPansharpenedBand(nIdxAsPansharpenedBand++);
        }
    }
    else
    {
        for (int i = 0; i < static_cast<int>(oMapDstBandToSpectralBand.size());
             ++i)
        {
            if (oMapDstBandToSpectralBand.count(i) == 0)
                return Fail(QOXE_Generic,
                            "Hole in SpectralBand.dstBand numbering");
            VOXARasterBand *poInputBand = VOXARasterBand::FromHandle(
                ahSpectralBands[oMapDstBandToSpectralBand[i]]);
            auto poBand = new VRTPansharpenedRasterBand(
                this, i + 1, poInputBand->GetRasterDataType());
            poBand->SetColorInterpretation(
                poInputBand->GetColorInterpretation());
            if (bHasNoData)
                poBand->SetNoDataValue(dfNoData);
            SetBand(i + 1, poBand);
        }
    }

    int nBitDepth = 0;
    const char *pszBitDepth = QOXGetXMLValue(psOpt, "BitDepth", nullptr);
    if (pszBitDepth == nullptr)
        pszBitDepth = VOXARasterBand::FromHandle(ahSpectralBands[0])
                          ->GetMetadataItem("NBITS", "IMAGE_STRUCTURE");
    if (pszBitDepth != nullptr)
        nBitDepth = atoi(pszBitDepth);
    if (nBitDepth != 0)
    {
        for (int i = 0; i < nBands; ++i)
        {
            if (!static_cast<VRTRasterBand *>(papoBands[i])
                     ->IsPansharpenRasterBand())
                continue;
            const bool bHasNBITS =
                papoBands[i]->GetMetadataItem("NBITS", "IMAGE_STRUCTURE") !=
                nullptr;
            if (nBitDepth == 8 || nBitDepth == 16 || nBitDepth == 32)
            {
                if (bHasNBITS)
                    papoBands[i]->SetMetadataItem("NBITS", nullptr,
                                                  "IMAGE_STRUCTURE");
            }
            else if (!bHasNBITS)
            {
                papoBands[i]->SetMetadataItem(
                    "NBITS", QOXSPrintf("%d", nBitDepth),
                    "IMAGE_STRUCTURE");
            }
        }
    }

    if (VOXAGetRasterBandXSize(ahSpectralBands[0]) > nPanXSize ||
        VOXAGetRasterBandYSize(ahSpectralBands[0]) > nPanYSize)
        QOXError(QE_Warning, QOXE_Generic,
                 "Dimensions of spectral band larger than panchro band");

    for (const auto &oEntry : oMapDstBandToSpectralBand)
    {
        const int nDstBand = oEntry.first + 1;
        if (nDstBand > nBands ||
            !static_cast<VRTRasterBand *>(papoBands[nDstBand - 1])
                 ->IsPansharpenRasterBand())
            return Fail(QOXE_Generic,
                        QOXSPrintf("SpectralBand.dstBand = '%d' invalid",
                                   nDstBand));
    }

    const int nSpectral = static_cast<int>(ahSpectralBands.size());
    if (adfWeights.empty())
        adfWeights.assign(nSpectral, 1.0 / nSpectral);
    else if (static_cast<int>(adfWeights.size()) != nSpectral)
        return Fail(QOXE_Generic,
                    QOXSPrintf("%d weights defined, but %d input spectral "
                               "bands",
                               static_cast<int>(adfWeights.size()), nSpectral));
    if (oMapDstBandToSpectralBand.empty())
        QOXError(QE_Warning, QOXE_Generic,
                 "No spectral band is mapped to an output band");

    VOXAPansharpenOptions *psPanOptions = VOXACreatePansharpenOptions();
    psPanOptions->ePansharpenAlg = VOXA_PSH_WEIGHTED_BROVEY;
    psPanOptions->eResampleAlg = eResampleAlg;
    psPanOptions->nBitDepth = nBitDepth;
    psPanOptions->nWeightCount = nSpectral;
    psPanOptions->padfWeights =
        static_cast<double *>(QOXMalloc(sizeof(double) * nSpectral));
    memcpy(psPanOptions->padfWeights, adfWeights.data(),
           sizeof(double) * nSpectral);
    psPanOptions->hPanchroBand = hPanchroBand;
    psPanOptions->nInputSpectralBands = nSpectral;
    psPanOptions->pahInputSpectralBands = static_cast<VOXARasterBandH *>(
        QOXMalloc(sizeof(VOXARasterBandH) * nSpectral));
    memcpy(psPanOptions->pahInputSpectralBands, ahSpectralBands.data(),
           sizeof(VOXARasterBandH) * nSpectral);
    psPanOptions->nOutPansharpenedBands =
        static_cast<int>(oMapDstBandToSpectralBand.size());
    if (psPanOptions->nOutPansharpenedBands > 0)
    {
        psPanOptions->panOutPansharpenedBands = static_cast<int *>(QOXMalloc(
            sizeof(int) * psPanOptions->nOutPansharpenedBands));
        int iOut = 0;
        for (const auto &oEntry : oMapDstBandToSpectralBand)
            psPanOptions->panOutPansharpenedBands[iOut++] = oEntry.second;
    }
    psPanOptions->bHasNoData = bHasNoData;
    psPanOptions->dfNoData = dfNoData;
    psPanOptions->nThreads = nThreads;
    psPanOptions->dfMSShiftX = QOXAtof(QOXGetXMLValue(psOpt, "MSShiftX", "0"));
    psPanOptions->dfMSShiftY = QOXAtof(QOXGetXMLValue(psOpt, "MSShiftY", "0"));

    if (psPanOptions->nOutPansharpenedBands == nBands)
        SetMetadataItem("INTERLEAVE", "PIXEL", "IMAGE_STRUCTURE");

    m_poPansharpener = new VOXAPansharpenOperation();
    QOXErr eErr = m_poPansharpener->Initialize(psPanOptions);
    if (eErr != QE_None)
    {
        delete m_poPansharpener;
        m_poPansharpener = nullptr;
        CloseDatasetsToClose();
    }
    VOXADestroyPansharpenOptions(psPanOptions);
    return eErr;
}

/* ------------------------------------------------------------------------ */
/*      Writing the document                                                */
/* ------------------------------------------------------------------------ */

QOXXMLNode *VRTPansharpenedDataset::SerializeToXML(const char *pszVRTPathIn)
{
    QOXXMLNode *psTree = VRTDataset::SerializeToXML(pszVRTPathIn);
    if (psTree == nullptr)
        return nullptr;

    QOXAddXMLAttributeAndValue(psTree, "subClass", "VRTPansharpenedDataset");
    QOXCreateXMLElementAndValue(psTree, "BlockXSize",
                                QOXSPrintf("%d", m_nBlockXSize));
    QOXCreateXMLElementAndValue(psTree, "BlockYSize",
                                QOXSPrintf("%d", m_nBlockYSize));

    if (m_poPansharpener == nullptr ||
        m_poPansharpener->GetOptions() == nullptr)
        return psTree;
    const VOXAPansharpenOptions *psInfo = m_poPansharpener->GetOptions();

    QOXXMLNode *psOptions =
        QOXCreateXMLNode(psTree, QXT_Element, "PansharpeningOptions");
    QOXCreateXMLElementAndValue(psOptions, "Algorithm", "WeightedBrovey");
    if (psInfo->nWeightCount > 0)
    {
        QOXString osWeights;
        for (int i = 0; i < psInfo->nWeightCount; ++i)
        {
            if (i > 0)
                osWeights += ",";
            osWeights += QOXSPrintf("%.16g", psInfo->padfWeights[i]);
        }
        QOXXMLNode *psAlgOptions =
            QOXCreateXMLNode(psOptions, QXT_Element, "AlgorithmOptions");
        QOXCreateXMLElementAndValue(psAlgOptions, "Weights", osWeights.c_str());
    }
    QOXCreateXMLElementAndValue(psOptions, "Resampling",
                                VOXAIOResamplingName(psInfo->eResampleAlg));
    if (psInfo->nThreads == -1)
        QOXCreateXMLElementAndValue(psOptions, "NumThreads", "ALL_CPUS");
    else if (psInfo->nThreads > 1)
        QOXCreateXMLElementAndValue(psOptions, "NumThreads",
                                    QOXSPrintf("%d", psInfo->nThreads));
    if (psInfo->nBitDepth != 0)
        QOXCreateXMLElementAndValue(psOptions, "BitDepth",
                                    QOXSPrintf("%d", psInfo->nBitDepth));
    if (psInfo->bHasNoData)
        QOXCreateXMLElementAndValue(psOptions, "NoData",
                                    QOXSPrintf("%.16g", psInfo->dfNoData));
    else if (m_bNoDataDisabled)
        QOXCreateXMLElementAndValue(psOptions, "NoData", "None");
    if (psInfo->dfMSShiftX != 0.0)
        QOXCreateXMLElementAndValue(psOptions, "MSShiftX",
                                    QOXSPrintf("%.16g", psInfo->dfMSShiftX));
    if (psInfo->dfMSShiftY != 0.0)
        QOXCreateXMLElementAndValue(psOptions, "MSShiftY",
                                    QOXSPrintf("%.16g", psInfo->dfMSShiftY));
    static const char *const apszAdjustments[] = {"Union", "Intersection",
                                                  "None",
                                                  "NoneWithoutWarning"};
    QOXCreateXMLElementAndValue(
        psOptions, "SpatialExtentAdjustment",
        apszAdjustments[std::max(0, std::min(3, m_eGTAdjustment))]);

    auto WriteSource = [this](QOXXMLNode *psParent, VOXARasterBandH hBand)
    {
        VOXADatasetH hDS = VOXAGetBandDataset(hBand);
        const char *pszName = hDS ? VOXAGetDescription(hDS) : "";
        auto oIter = m_oMapToRelativeFilenames.find(pszName);
        if (oIter != m_oMapToRelativeFilenames.end())
        {
            QOXXMLNode *psFilename = QOXCreateXMLElementAndValue(
                psParent, "SourceFilename", oIter->second.c_str());
            QOXAddXMLAttributeAndValue(psFilename, "relativeToVRT", "1");
        }
        else
        {
            QOXCreateXMLElementAndValue(psParent, "SourceFilename", pszName);
        }
        QOXCreateXMLElementAndValue(
            psParent, "SourceBand",
            QOXSPrintf("%d", VOXAGetBandNumber(hBand)));
    };

    if (psInfo->hPanchroBand != nullptr)
    {
        QOXXMLNode *psBand =
            QOXCreateXMLNode(psOptions, QXT_Element, "PanchroBand");
        WriteSource(psBand, psInfo->hPanchroBand);
    }

    for (int i = 0; i < psInfo->nInputSpectralBands; ++i)
    {
        QOXXMLNode *psBand =
            QOXCreateXMLNode(psOptions, QXT_Element, "SpectralBand");
        for (int p = 0; p < psInfo->nOutPansharpenedBands; ++p)
        {
            if (psInfo->panOutPansharpenedBands[p] != i)
                continue;
            for (int j = 0; j < nBands; ++j)
            {
                auto poBand = static_cast<VRTRasterBand *>(papoBands[j]);
                if (poBand->IsPansharpenRasterBand() &&
                    static_cast<VRTPansharpenedRasterBand *>(poBand)
                            ->GetIndexAsPansharpenedBand() == p)
                {
                    QOXAddXMLAttributeAndValue(psBand, "dstBand",
                                               QOXSPrintf("%d", j + 1));
                    break;
                }
            }
            break;
        }
        WriteSource(psBand, psInfo->pahInputSpectralBands[i]);
    }
    return psTree;
}

/* ------------------------------------------------------------------------ */
/*      Dataset reads                                                       */
/* ------------------------------------------------------------------------ */

QOXErr VRTPansharpenedDataset::IRasterIO(
    VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize, int nYSize,
    void *pData, int nBufXSize, int nBufYSize, VOXADataType eBufType,
    int nBandCount, int *panBandMap, int64_t nPixelSpace, int64_t nLineSpace,
    int64_t nBandSpace, VOXARasterIOExtraArg *psExtraArg)
{
    if (eRWFlag == VF_Write)
        return QE_Failure;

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

    const int nDataTypeSize = VOXAGetDataTypeSizeBytes(eBufType);
    /* The operation writes one plane per output band: the request must
     * ask for exactly those. */
    if (m_poPansharpener != nullptr &&
        m_poPansharpener->GetOptions() != nullptr && nXSize == nBufXSize &&
        nYSize == nBufYSize && nDataTypeSize == nPixelSpace &&
        nLineSpace == nPixelSpace * nBufXSize &&
        nBandSpace == nLineSpace * nBufYSize && nBandCount == nBands &&
        nBandCount ==
            m_poPansharpener->GetOptions()->nOutPansharpenedBands)
    {
        bool bDirect = true;
        for (int i = 0; i < nBandCount && bDirect; ++i)
        {
            if (panBandMap[i] != i + 1 ||
                !static_cast<VRTRasterBand *>(GetRasterBand(i + 1))
                     ->IsPansharpenRasterBand())
                bDirect = false;
        }
        if (bDirect)
            return m_poPansharpener->ProcessRegion(nXOff, nYOff, nXSize,
                                                   nYSize, pData, eBufType);
    }

    return VRTDataset::IRasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize, pData,
                                 nBufXSize, nBufYSize, eBufType, nBandCount,
                                 panBandMap, nPixelSpace, nLineSpace,
                                 nBandSpace, psExtraArg);
}

/* ------------------------------------------------------------------------ */
/*      Band                                                                */
/* ------------------------------------------------------------------------ */

VRTPansharpenedRasterBand::VRTPansharpenedRasterBand(VOXADataset *poDSIn,
                                                     int nBandIn,
                                                     VOXADataType eDataTypeIn)
    : m_nIndexAsPansharpenedBand(nBandIn - 1)
{
    Initialize(poDSIn->GetRasterXSize(), poDSIn->GetRasterYSize());
    poDS = poDSIn;
    nBand = nBandIn;
    eAccess = VA_Update;
    if (eDataTypeIn != VDT_Unknown)
        eDataType = eDataTypeIn;
    static_cast<VRTPansharpenedDataset *>(poDS)->GetBlockSize(&nBlockXSize,
                                                               &nBlockYSize);
}

VRTPansharpenedRasterBand::~VRTPansharpenedRasterBand()
{
    FlushCache(true);
}

QOXXMLNode *VRTPansharpenedRasterBand::SerializeToXML(const char *pszVRTPath)
{
    QOXXMLNode *psTree = VRTRasterBand::SerializeToXML(pszVRTPath);
    if (psTree != nullptr)
        QOXAddXMLAttributeAndValue(psTree, "subClass",
                                   "VRTPansharpenedRasterBand");
    return psTree;
}

QOXErr VRTPansharpenedRasterBand::IReadBlock(int nBlockXOff, int nBlockYOff,
                                             void *pImage)
{
    const int nReqXOff = nBlockXOff * nBlockXSize;
    const int nReqYOff = nBlockYOff * nBlockYSize;
    const int nReqXSize = std::min(nBlockXSize, nRasterXSize - nReqXOff);
    const int nReqYSize = std::min(nBlockYSize, nRasterYSize - nReqYOff);
    if (nReqXSize <= 0 || nReqYSize <= 0)
        return QE_Failure;

    const int nDTSize = VOXAGetDataTypeSizeBytes(eDataType);
    VOXARasterIOExtraArg sExtraArg;
    INIT_RASTERIO_EXTRA_ARG(sExtraArg);
    if (IRasterIO(VF_Read, nReqXOff, nReqYOff, nReqXSize, nReqYSize, pImage,
                  nReqXSize, nReqYSize, eDataType, nDTSize,
                  static_cast<int64_t>(nDTSize) * nReqXSize,
                  &sExtraArg) != QE_None)
        return QE_Failure;

    uint8_t *pabyImage = static_cast<uint8_t *>(pImage);
    if (nReqXSize < nBlockXSize)
    {
        for (int j = nReqYSize - 1; j >= 0; --j)
        {
            memmove(pabyImage + static_cast<size_t>(j) * nBlockXSize * nDTSize,
                    pabyImage + static_cast<size_t>(j) * nReqXSize * nDTSize,
                    static_cast<size_t>(nReqXSize) * nDTSize);
            memset(pabyImage +
                       (static_cast<size_t>(j) * nBlockXSize + nReqXSize) *
                           nDTSize,
                   0, static_cast<size_t>(nBlockXSize - nReqXSize) * nDTSize);
        }
    }
    if (nReqYSize < nBlockYSize)
    {
        memset(pabyImage +
                   static_cast<size_t>(nReqYSize) * nBlockXSize * nDTSize,
               0,
               static_cast<size_t>(nBlockYSize - nReqYSize) * nBlockXSize *
                   nDTSize);
    }

    /* The other bands of the block come from the same computation. */
    QOXErr eErr = QE_None;
    auto poGDS = static_cast<VRTPansharpenedDataset *>(poDS);
    if (poGDS->nBands != 1 && !poGDS->m_bLoadingOtherBands)
    {
        poGDS->m_bLoadingOtherBands = true;
        for (int iOtherBand = 1; iOtherBand <= poGDS->nBands; ++iOtherBand)
        {
            if (iOtherBand == nBand)
                continue;
            VOXARasterBlock *poBlock =
                poGDS->GetRasterBand(iOtherBand)
                    ->GetLockedBlockRef(nBlockXOff, nBlockYOff);
            if (poBlock == nullptr)
            {
                eErr = QE_Failure;
                break;
            }
            poBlock->DropLock();
        }
        poGDS->m_bLoadingOtherBands = false;
    }
    return eErr;
}

QOXErr VRTPansharpenedRasterBand::IRasterIO(
    VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize, int nYSize,
    void *pData, int nBufXSize, int nBufYSize, VOXADataType eBufType,
    int64_t nPixelSpace, int64_t nLineSpace, VOXARasterIOExtraArg *psExtraArg)
{
    if (eRWFlag == VF_Write)
        return QE_Failure;

    auto poGDS = static_cast<VRTPansharpenedDataset *>(poDS);

    if (nBufXSize < nXSize && nBufYSize < nYSize)
    {
        int bTried = FALSE;
        const QOXErr eErr = TryOverviewRasterIO(
            eRWFlag, nXOff, nYOff, nXSize, nYSize, pData, nBufXSize,
            nBufYSize, eBufType, nPixelSpace, nLineSpace, psExtraArg, &bTried);
        if (bTried)
            return eErr;
    }

    const int nDataTypeSize = VOXAGetDataTypeSizeBytes(eBufType);
    if (nDataTypeSize <= 0 || nXSize != nBufXSize || nYSize != nBufYSize ||
        nPixelSpace != nDataTypeSize ||
        nLineSpace != nPixelSpace * nBufXSize)
    {
        return VRTRasterBand::IRasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize,
                                        pData, nBufXSize, nBufYSize, eBufType,
                                        nPixelSpace, nLineSpace, psExtraArg);
    }

    if (poGDS->m_poPansharpener == nullptr ||
        poGDS->m_poPansharpener->GetOptions() == nullptr)
        return QE_Failure;
    const int nOutBands =
        poGDS->m_poPansharpener->GetOptions()->nOutPansharpenedBands;
    /* A band showing no plane of the operation's output has nothing to
     * read. */
    if (m_nIndexAsPansharpenedBand < 0 ||
        m_nIndexAsPansharpenedBand >= nOutBands)
        return QE_Failure;

    if (poGDS->m_nLastBandRasterIOXOff == nXOff &&
        poGDS->m_nLastBandRasterIOYOff <= nYOff &&
        poGDS->m_nLastBandRasterIOXSize == nXSize &&
        poGDS->m_nLastBandRasterIOYOff + poGDS->m_nLastBandRasterIOYSize >=
            nYOff + nYSize &&
        poGDS->m_eLastBandRasterIODataType == eBufType)
    {
        if (poGDS->m_pabyLastBufferBandRasterIO == nullptr)
            return QE_Failure;
        const size_t nBufferSizePerBand =
            static_cast<size_t>(nXSize) * poGDS->m_nLastBandRasterIOYSize *
            nDataTypeSize;
        const size_t nBufferStride =
            static_cast<size_t>(nXSize) * nDataTypeSize;
        memcpy(pData,
               poGDS->m_pabyLastBufferBandRasterIO +
                   nBufferSizePerBand * m_nIndexAsPansharpenedBand +
                   static_cast<size_t>(nYOff -
                                       poGDS->m_nLastBandRasterIOYOff) *
                       nBufferStride,
               static_cast<size_t>(nXSize) * nYSize * nDataTypeSize);
        return QE_None;
    }

    const int nYSizeRequested = nYSize;
    if (nYSize == 1 && nXSize == nRasterXSize)
    {
        nYSize = std::max(1, 262144 / nXSize / nDataTypeSize);
        nYSize = std::min(nYSize, nRasterYSize - nYOff);
        nYSize = std::max(1, nYSize);
    }

    const size_t nBufferSizePerBand =
        static_cast<size_t>(nXSize) * nYSize * nDataTypeSize;
    void *pNew = VUQRealloc(poGDS->m_pabyLastBufferBandRasterIO,
                            nBufferSizePerBand * nOutBands);
    if (pNew == nullptr)
        return QE_Failure;
    poGDS->m_pabyLastBufferBandRasterIO = static_cast<uint8_t *>(pNew);
    poGDS->m_nLastBandRasterIOXOff = nXOff;
    poGDS->m_nLastBandRasterIOYOff = nYOff;
    poGDS->m_nLastBandRasterIOXSize = nXSize;
    poGDS->m_nLastBandRasterIOYSize = nYSize;
    poGDS->m_eLastBandRasterIODataType = eBufType;

    const QOXErr eErr = poGDS->m_poPansharpener->ProcessRegion(
        nXOff, nYOff, nXSize, nYSize, poGDS->m_pabyLastBufferBandRasterIO,
        eBufType);
    if (eErr != QE_None)
    {
        VUQFree(poGDS->m_pabyLastBufferBandRasterIO);
        poGDS->m_pabyLastBufferBandRasterIO = nullptr;
        return eErr;
    }
    memcpy(pData,
           poGDS->m_pabyLastBufferBandRasterIO +
               nBufferSizePerBand * m_nIndexAsPansharpenedBand,
           static_cast<size_t>(nXSize) * nYSizeRequested * nDataTypeSize);
    return QE_None;
}

int VRTPansharpenedRasterBand::GetOverviewCount()
{
    auto poGDS = static_cast<VRTPansharpenedDataset *>(poDS);
    if (poGDS->m_poPansharpener != nullptr &&
        poGDS->m_poPansharpener->GetOptions() != nullptr &&
        poGDS->m_apoOverviewDatasets.empty() &&
        poGDS->m_poMainDataset == poGDS)
    {
        const VOXAPansharpenOptions *psOptions =
            poGDS->m_poPansharpener->GetOptions();
        VOXARasterBand *poPanBand =
            VOXARasterBand::FromHandle(psOptions->hPanchroBand);
        const int nPanOvrCount = poPanBand->GetOverviewCount();
        if (nPanOvrCount > 0)
        {
            for (int i = 0; i < poGDS->GetRasterCount(); ++i)
            {
                if (!static_cast<VRTRasterBand *>(poGDS->GetRasterBand(i + 1))
                         ->IsPansharpenRasterBand())
                    return 0;
            }

            VOXARasterBand *poFirstSpectral =
                VOXARasterBand::FromHandle(psOptions->pahInputSpectralBands[0]);
            int nSpectralOvrCount = poFirstSpectral->GetOverviewCount();
            if (nSpectralOvrCount > 0 &&
                (poFirstSpectral->GetOverview(0) == nullptr ||
                 poFirstSpectral->GetOverview(0)->GetDataset() == nullptr))
                nSpectralOvrCount = 0;
            for (int i = 1; i < psOptions->nInputSpectralBands; ++i)
            {
                if (VOXARasterBand::FromHandle(
                        psOptions->pahInputSpectralBands[i])
                        ->GetOverviewCount() != nSpectralOvrCount)
                {
                    nSpectralOvrCount = 0;
                    break;
                }
            }

            for (int j = 0; j < nPanOvrCount; ++j)
            {
                VOXARasterBand *poPanOvrBand = poPanBand->GetOverview(j);
                if (poPanOvrBand == nullptr)
                    break;
                auto poOvrDS = new VRTPansharpenedDataset(
                    poPanOvrBand->GetXSize(), poPanOvrBand->GetYSize());
                poOvrDS->m_poMainDataset = poGDS;
                for (int i = 0; i < poGDS->GetRasterCount(); ++i)
                {
                    VOXARasterBand *poSrcBand = poGDS->GetRasterBand(i + 1);
                    auto poBand = new VRTPansharpenedRasterBand(
                        poOvrDS, i + 1, poSrcBand->GetRasterDataType());
                    if (const char *pszNBITS = poSrcBand->GetMetadataItem(
                            "NBITS", "IMAGE_STRUCTURE"))
                        poBand->SetMetadataItem("NBITS", pszNBITS,
                                                "IMAGE_STRUCTURE");
                    poOvrDS->SetBand(i + 1, poBand);
                }

                VOXAPansharpenOptions *psPanOvrOptions =
                    VOXAClonePansharpenOptions(psOptions);
                psPanOvrOptions->hPanchroBand =
                    VOXARasterBand::ToHandle(poPanOvrBand);
                if (nSpectralOvrCount > 0)
                {
                    for (int i = 0; i < psPanOvrOptions->nInputSpectralBands;
                         ++i)
                    {
                        psPanOvrOptions->pahInputSpectralBands[i] =
                            VOXARasterBand::ToHandle(
                                VOXARasterBand::FromHandle(
                                    psOptions->pahInputSpectralBands[i])
                                    ->GetOverview(std::min(
                                        j, nSpectralOvrCount - 1)));
                    }
                }
                poOvrDS->m_poPansharpener = new VOXAPansharpenOperation();
                if (poOvrDS->m_poPansharpener->Initialize(psPanOvrOptions) !=
                    QE_None)
                {
                    QOXError(QE_Warning, QOXE_Generic,
                             "Unable to initialize pansharpener.");
                }
                VOXADestroyPansharpenOptions(psPanOvrOptions);
                poOvrDS->SetMetadataItem("INTERLEAVE", "PIXEL",
                                         "IMAGE_STRUCTURE");
                poGDS->m_apoOverviewDatasets.push_back(poOvrDS);
            }
        }
    }
    return static_cast<int>(poGDS->m_apoOverviewDatasets.size());
}

VOXARasterBand *VRTPansharpenedRasterBand::GetOverview(int iOvr)
{
    if (iOvr < 0 || iOvr >= GetOverviewCount())
        return nullptr;
    auto poGDS = static_cast<VRTPansharpenedDataset *>(poDS);
    VRTPansharpenedDataset *poOvrDS = poGDS->m_apoOverviewDatasets[iOvr];
    return poOvrDS != nullptr ? poOvrDS->GetRasterBand(nBand) : nullptr;
}

/* ------------------------------------------------------------------------ */
/*      Flat interface                                                      */
/* ------------------------------------------------------------------------ */

VOXADatasetH QOX_STDCALL VOXACreatePansharpenedVRT(
    const char *pszXML, VOXARasterBandH hPanchroBand, int nInputSpectralBands,
    VOXARasterBandH *pahInputSpectralBands)
{
    VALIDATE_POINTER1(pszXML, "VOXACreatePansharpenedVRT", nullptr);
    VALIDATE_POINTER1(hPanchroBand, "VOXACreatePansharpenedVRT", nullptr);
    VALIDATE_POINTER1(pahInputSpectralBands, "VOXACreatePansharpenedVRT",
                      nullptr);
    return VOXAFlatCall(
        "VOXACreatePansharpenedVRT", static_cast<VOXADatasetH>(nullptr),
        [&]() -> VOXADatasetH
        {
            QOXXMLNode *psTree = QOXParseXMLString(pszXML);
            if (psTree == nullptr)
                return nullptr;
            const QOXXMLNode *psRoot = psTree;
            while (psRoot != nullptr &&
                   (psRoot->eNodeType != QXT_Element ||
                    !EQUAL(psRoot->pszValue, "VRTDataset")))
                psRoot = psRoot->psNextSibling;
            if (psRoot == nullptr)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Missing VRTDataset element.");
                QOXDestroyXMLNode(psTree);
                return nullptr;
            }
            auto poDS = new VRTPansharpenedDataset(0, 0);
            const QOXErr eErr =
                poDS->XMLInit(psRoot, nullptr, hPanchroBand,
                              nInputSpectralBands, pahInputSpectralBands);
            QOXDestroyXMLNode(psTree);
            if (eErr != QE_None)
            {
                delete poDS;
                return nullptr;
            }
            return VOXADataset::ToHandle(poDS);
        });
}
