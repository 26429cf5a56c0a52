/*
 * voxamultidim_pam.cpp: persistence of array statistics and spatial
 * references in the ".aux.xml" side file of a multidimensional dataset.
 * The file holds one "Array" element per array, after whatever else the
 * file held, which is kept verbatim.
 */
#include "voxa_multidim.h"
#include "voxa_pam.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_minixml.h"
#include "qox_string.h"
#include "zek_spatialref.h"

#include <cstring>
#include <map>

namespace
{

struct ArrayStatistics
{
    bool bHasStats = false;
    bool bApproxStats = false;
    double dfMin = 0;
    double dfMax = 0;
    double dfMean = 0;
    double dfStdDev = 0;
    uint64_t nValidCount = 0;
};

struct ArrayInfo
{
    std::shared_ptr<ZEKSpatialReference> poSRS{};
    ArrayStatistics stats{};
};

struct XMLTreeDeleter
{
    void operator()(QOXXMLNode *psNode) const
    {
        QOXDestroyXMLNode(psNode);
    }
};
using XMLTreeUniquePtr = std::unique_ptr<QOXXMLNode, XMLTreeDeleter>;

}  // namespace

struct VOXAPamMultiDim::Private
{
    std::string m_osFilename{};
    std::string m_osPamFilename{};
    std::map<std::string, ArrayInfo> m_oMapArray{};
    std::vector<XMLTreeUniquePtr> m_apoOtherNodes{};
    bool m_bDirty = false;
    bool m_bLoaded = false;
};

VOXAPamMultiDim::VOXAPamMultiDim(const std::string &osFilename)
    : d(new Private())
{
    d->m_osFilename = osFilename;
}

VOXAPamMultiDim::~VOXAPamMultiDim()
{
    if (d->m_bDirty)
        Save();
}

void VOXAPamMultiDim::Load()
{
    if (d->m_bLoaded)
        return;
    d->m_bLoaded = true;

    const char *pszProxyPam = PamGetProxy(d->m_osFilename.c_str());
    d->m_osPamFilename =
        pszProxyPam != nullptr ? pszProxyPam : d->m_osFilename + ".aux.xml";
    XMLTreeUniquePtr oTree;
    {
        QOXErrorStateKeeper oKeeper;
        QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
        oTree.reset(QOXParseXMLFile(d->m_osPamFilename.c_str()));
    }
    if (!oTree)
        return;
    const QOXXMLNode *poPAMMultiDim = QOXGetXMLNode(oTree.get(), "=PAMDataset");
    if (!poPAMMultiDim)
        return;

    for (QOXXMLNode *psIter = poPAMMultiDim->psFirstChild; psIter;
         psIter = psIter->psNextSibling)
    {
        if (psIter->eNodeType == QXT_Element &&
            strcmp(psIter->pszValue, "Array") == 0)
        {
            const char *pszName = QOXGetXMLValue(psIter, "name", nullptr);
            if (!pszName)
                continue;
            const std::string osName(pszName);

            const QOXXMLNode *psSRSNode = QOXGetXMLNode(psIter, "SRS");
            if (psSRSNode)
            {
                auto poSRS = std::make_shared<ZEKSpatialReference>();
                poSRS->SetFromUserInput(
                    QOXGetXMLValue(psSRSNode, nullptr, ""),
                    ZEKSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS_get());
                const char *pszMapping = QOXGetXMLValue(
                    psSRSNode, "dataAxisToSRSAxisMapping", nullptr);
                if (pszMapping)
                {
                    const QOXStringList aosTokens(
                        QSLTokenizeString2(pszMapping, ",", 0), TRUE);
                    std::vector<int> anMapping;
                    for (int i = 0; i < aosTokens.size(); ++i)
                        anMapping.push_back(atoi(aosTokens[i]));
                    poSRS->SetDataAxisToSRSAxisMapping(anMapping);
                }
                else
                {
                    poSRS->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
                }
                const char *pszCoordinateEpoch =
                    QOXGetXMLValue(psSRSNode, "coordinateEpoch", nullptr);
                if (pszCoordinateEpoch)
                    poSRS->SetCoordinateEpoch(QOXAtof(pszCoordinateEpoch));
                d->m_oMapArray[osName].poSRS = std::move(poSRS);
            }

            const QOXXMLNode *psStatistics =
                QOXGetXMLNode(psIter, "Statistics");
            if (psStatistics)
            {
                ArrayStatistics sStats;
                sStats.bHasStats = true;
                sStats.bApproxStats = QOXTestBool(
                    QOXGetXMLValue(psStatistics, "ApproxStats", "false"));
                sStats.dfMin =
                    QOXAtofM(QOXGetXMLValue(psStatistics, "Minimum", "0"));
                sStats.dfMax =
                    QOXAtofM(QOXGetXMLValue(psStatistics, "Maximum", "0"));
                sStats.dfMean =
                    QOXAtofM(QOXGetXMLValue(psStatistics, "Mean", "0"));
                sStats.dfStdDev =
                    QOXAtofM(QOXGetXMLValue(psStatistics, "StdDev", "0"));
                sStats.nValidCount = static_cast<uint64_t>(std::strtoll(
                    QOXGetXMLValue(psStatistics, "ValidSampleCount", "0"),
                    nullptr, 10));
                d->m_oMapArray[osName].stats = sStats;
            }
        }
        else
        {
            // Clone the node alone, not the siblings that follow it.
            QOXXMLNode *psNextBackup = psIter->psNextSibling;
            psIter->psNextSibling = nullptr;
            d->m_apoOtherNodes.emplace_back(QOXCloneXMLTree(psIter));
            psIter->psNextSibling = psNextBackup;
        }
    }
}

void VOXAPamMultiDim::Save()
{
    XMLTreeUniquePtr oTree(
        QOXCreateXMLNode(nullptr, QXT_Element, "PAMDataset"));
    for (const auto &poOtherNode : d->m_apoOtherNodes)
        QOXAddXMLChild(oTree.get(), QOXCloneXMLTree(poOtherNode.get()));

    for (const auto &kv : d->m_oMapArray)
    {
        QOXXMLNode *psArrayNode =
            QOXCreateXMLNode(oTree.get(), QXT_Element, "Array");
        QOXAddXMLAttributeAndValue(psArrayNode, "name", kv.first.c_str());
        if (kv.second.poSRS)
        {
            char *pszWKT = nullptr;
            {
                QOXErrorStateKeeper oKeeper;
                QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
                const char *const apszOptions[] = {"FORMAT=WKT2", nullptr};
                kv.second.poSRS->exportToWkt(&pszWKT, apszOptions);
            }
            QOXXMLNode *psSRSNode = QOXCreateXMLElementAndValue(
                psArrayNode, "SRS", pszWKT ? pszWKT : "");
            VUQFree(pszWKT);
            const auto &mapping =
                kv.second.poSRS->GetDataAxisToSRSAxisMapping();
            std::string osMapping;
            for (size_t i = 0; i < mapping.size(); ++i)
            {
                if (i > 0)
                    osMapping += ',';
                osMapping += QOXSPrintf("%d", mapping[i]);
            }
            QOXAddXMLAttributeAndValue(psSRSNode, "dataAxisToSRSAxisMapping",
                                       osMapping.c_str());
            const double dfCoordinateEpoch =
                kv.second.poSRS->GetCoordinateEpoch();
            if (dfCoordinateEpoch > 0)
            {
                std::string osCoordinateEpoch =
                    QOXSPrintf("%f", dfCoordinateEpoch);
                if (osCoordinateEpoch.find('.') != std::string::npos)
                {
                    while (!osCoordinateEpoch.empty() &&
                           osCoordinateEpoch.back() == '0')
                        osCoordinateEpoch.pop_back();
                }
                QOXAddXMLAttributeAndValue(psSRSNode, "coordinateEpoch",
                                           osCoordinateEpoch.c_str());
            }
        }

        const auto &stats = kv.second.stats;
        if (stats.bHasStats)
        {
            QOXXMLNode *psStats =
                QOXCreateXMLNode(psArrayNode, QXT_Element, "Statistics");
            QOXCreateXMLElementAndValue(psStats, "ApproxStats",
                                        stats.bApproxStats ? "1" : "0");
            QOXCreateXMLElementAndValue(psStats, "Minimum",
                                        QOXSPrintf("%.18g", stats.dfMin));
            QOXCreateXMLElementAndValue(psStats, "Maximum",
                                        QOXSPrintf("%.18g", stats.dfMax));
            QOXCreateXMLElementAndValue(psStats, "Mean",
                                        QOXSPrintf("%.18g", stats.dfMean));
            QOXCreateXMLElementAndValue(psStats, "StdDev",
                                        QOXSPrintf("%.18g", stats.dfStdDev));
            QOXCreateXMLElementAndValue(
                psStats, "ValidSampleCount",
                QOXSPrintf("%llu",
                           static_cast<unsigned long long>(stats.nValidCount)));
        }
    }

    std::vector<QOXErrorHandlerAccumulatorStruct> aoErrors;
    QOXInstallErrorHandlerAccumulator(aoErrors);
    const int bSaved =
        QOXSerializeXMLTreeToFile(oTree.get(), d->m_osPamFilename.c_str());
    QOXUninstallErrorHandlerAccumulator();

    // A directory that cannot take the side file: the proxy directory.
    const char *pszNewPam = nullptr;
    if (!bSaved && PamGetProxy(d->m_osFilename.c_str()) == nullptr &&
        (pszNewPam = PamAllocateProxy(d->m_osFilename.c_str())) != nullptr)
    {
        QOXErrorReset();
        d->m_osPamFilename = pszNewPam;
        QOXSerializeXMLTreeToFile(oTree.get(), d->m_osPamFilename.c_str());
        return;
    }
    for (const auto &oError : aoErrors)
        QOXError(oError.type, oError.no, "%s", oError.msg.c_str());
}

QOXErr VOXAPamMultiDim::GetStatistics(const std::string &osArrayFullName,
                                      bool bApproxOK, double *pdfMin,
                                      double *pdfMax, double *pdfMean,
                                      double *pdfStdDev,
                                      uint64_t *pnValidCount)
{
    Load();
    auto oIter = d->m_oMapArray.find(osArrayFullName);
    if (oIter == d->m_oMapArray.end())
        return QE_Failure;
    const auto &stats = oIter->second.stats;
    if (!stats.bHasStats)
        return QE_Failure;
    if (!bApproxOK && stats.bApproxStats)
        return QE_Failure;
    if (pdfMin)
        *pdfMin = stats.dfMin;
    if (pdfMax)
        *pdfMax = stats.dfMax;
    if (pdfMean)
        *pdfMean = stats.dfMean;
    if (pdfStdDev)
        *pdfStdDev = stats.dfStdDev;
    if (pnValidCount)
        *pnValidCount = stats.nValidCount;
    return QE_None;
}

void VOXAPamMultiDim::SetStatistics(const std::string &osArrayFullName,
                                    bool bApproxStats, double dfMin,
                                    double dfMax, double dfMean,
                                    double dfStdDev, uint64_t nValidCount)
{
    Load();
    d->m_bDirty = true;
    auto &stats = d->m_oMapArray[osArrayFullName].stats;
    stats.bHasStats = true;
    stats.bApproxStats = bApproxStats;
    stats.dfMin = dfMin;
    stats.dfMax = dfMax;
    stats.dfMean = dfMean;
    stats.dfStdDev = dfStdDev;
    stats.nValidCount = nValidCount;
}

void VOXAPamMultiDim::ClearStatistics(const std::string &osArrayFullName)
{
    Load();
    d->m_bDirty = true;
    d->m_oMapArray[osArrayFullName].stats.bHasStats = false;
}

void VOXAPamMultiDim::ClearStatistics()
{
    Load();
    d->m_bDirty = true;
    for (auto &kv : d->m_oMapArray)
        kv.second.stats.bHasStats = false;
}

std::shared_ptr<ZEKSpatialReference>
VOXAPamMultiDim::GetSpatialRef(const std::string &osArrayFullName)
{
    Load();
    auto oIter = d->m_oMapArray.find(osArrayFullName);
    if (oIter != d->m_oMapArray.end())
        return oIter->second.poSRS;
    return nullptr;
}

void VOXAPamMultiDim::SetSpatialRef(const std::string &osArrayFullName,
                                    const ZEKSpatialReference *poSRS)
{
    Load();
    d->m_bDirty = true;
    if (poSRS && !poSRS->IsEmpty())
        d->m_oMapArray[osArrayFullName].poSRS.reset(poSRS->Clone());
    else
        d->m_oMapArray[osArrayFullName].poSRS.reset();
}

/* ------------------------------------------------------------------------ */
/*      VOXAPamMDArray                                                      */
/* ------------------------------------------------------------------------ */

VOXAPamMDArray::VOXAPamMDArray(const std::string &osParentName,
                               const std::string &osName,
                               const std::shared_ptr<VOXAPamMultiDim> &poPam)
    : VOXAAbstractMDArray(osParentName, osName),
      VOXAMDArray(osParentName, osName), m_poPam(poPam)
{
}

VOXAPamMDArray::~VOXAPamMDArray() = default;

QOXErr VOXAPamMDArray::GetStatistics(bool bApproxOK, bool bForce,
                                     double *pdfMin, double *pdfMax,
                                     double *pdfMean, double *pdfStdDev,
                                     uint64_t *pnValidCount,
                                     VOXAProgressCallback pfnProgress,
                                     void *pProgressData)
{
    if (m_poPam && m_poPam->GetStatistics(GetFullName(), bApproxOK, pdfMin,
                                          pdfMax, pdfMean, pdfStdDev,
                                          pnValidCount) == QE_None)
    {
        return QE_None;
    }
    return VOXAMDArray::GetStatistics(bApproxOK, bForce, pdfMin, pdfMax,
                                      pdfMean, pdfStdDev, pnValidCount,
                                      pfnProgress, pProgressData);
}

bool VOXAPamMDArray::SetStatistics(bool bApproxStats, double dfMin,
                                   double dfMax, double dfMean,
                                   double dfStdDev, uint64_t nValidCount)
{
    if (!m_poPam)
        return false;
    m_poPam->SetStatistics(GetFullName(), bApproxStats, dfMin, dfMax, dfMean,
                           dfStdDev, nValidCount);
    return true;
}

void VOXAPamMDArray::ClearStatistics()
{
    if (m_poPam)
        m_poPam->ClearStatistics(GetFullName());
}

bool VOXAPamMDArray::SetSpatialRef(const ZEKSpatialReference *poSRS)
{
    if (!m_poPam)
        return false;
    m_poPam->SetSpatialRef(GetFullName(), poSRS);
    return true;
}

std::shared_ptr<ZEKSpatialReference> VOXAPamMDArray::GetSpatialRef() const
{
    if (!m_poPam)
        return nullptr;
    return m_poPam->GetSpatialRef(GetFullName());
}
