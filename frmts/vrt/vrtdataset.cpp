/*
 * vrtdataset.cpp: the virtual raster dataset as an XML document: reading
 * the dataset-level elements and dispatching bands to their kinds, writing
 * the document back (to its file when it changed), georeferencing and
 * metadata setters that mark the document dirty, and the file list.
 */
#include "vrtdataset.h"

#include "voxa_flat_p.h"
#include "voxa_frmts.h"
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_hash_set.h"
#include "qox_vuq.h"
#include "zek_spatialref.h"

#include <cstring>

/* ------------------------------------------------------------------------ */
/*      Shared-source map                                                   */
/* ------------------------------------------------------------------------ */

VRTSharedSourceMap::~VRTSharedSourceMap()
{
    Clear();
}

VOXADataset *VRTSharedSourceMap::Find(const std::string &osKey) const
{
    auto oIter = m_oMap.find(osKey);
    return oIter == m_oMap.end() ? nullptr : oIter->second;
}

void VRTSharedSourceMap::Insert(const std::string &osKey, VOXADataset *poDS)
{
    auto oIter = m_oMap.find(osKey);
    if (oIter != m_oMap.end())
    {
        if (oIter->second == poDS)
            return;
        oIter->second->ReleaseRef();
        m_oMap.erase(oIter);
    }
    poDS->Reference();
    m_oMap[osKey] = poDS;
}

bool VRTSharedSourceMap::Clear()
{
    const bool bHadAny = !m_oMap.empty();
    auto oMap = std::move(m_oMap);
    m_oMap.clear();
    for (auto &oIter : oMap)
        oIter.second->ReleaseRef();
    return bHadAny;
}

/* ------------------------------------------------------------------------ */
/*      Construction                                                        */
/* ------------------------------------------------------------------------ */

VRTDataset::VRTDataset(int nXSize, int nYSize)
{
    nRasterXSize = nXSize;
    nRasterYSize = nYSize;
    eAccess = VA_ReadOnly;

    VOXARegister_VRT();
    poDriver = static_cast<VOXADriver *>(VOXAGetDriverByName("VRT"));
}

VRTDataset::~VRTDataset()
{
    VRTDataset::FlushCache(true);
    if (m_poSRS != nullptr)
        m_poSRS->Release();
    if (m_poGCP_SRS != nullptr)
        m_poGCP_SRS->Release();
    if (m_nGCPCount > 0)
    {
        VOXADeinitGCPs(m_nGCPCount, m_pasGCPList);
        QOXFree(m_pasGCPList);
    }
    delete m_poMaskBand;
    for (VOXADataset *poDS : m_apoOverviews)
        delete poDS;
    for (VOXADataset *poDS : m_apoOverviewsBak)
        delete poDS;
    QSLDestroy(m_papszXMLVRTMetadata);
    m_poRootGroup.reset();
    /* The bands go before the shared sources, whose references outlive
     * every source's own. */
    for (int i = 0; i < nBands; ++i)
    {
        delete papoBands[i];
        papoBands[i] = nullptr;
    }
    nBands = 0;
    m_oMapSharedSources.Clear();
}

/* ------------------------------------------------------------------------ */
/*      Georeferencing and metadata                                         */
/* ------------------------------------------------------------------------ */

const ZEKSpatialReference *VRTDataset::GetSpatialRef() const
{
    return m_poSRS;
}

QOXErr VRTDataset::SetSpatialRef(const ZEKSpatialReference *poSRS)
{
    if (m_poSRS != nullptr)
        m_poSRS->Release();
    m_poSRS = poSRS != nullptr ? poSRS->Clone() : nullptr;
    SetNeedsFlush();
    return QE_None;
}

QOXErr VRTDataset::GetGeoTransform(double *padfTransform)
{
    memcpy(padfTransform, m_adfGeoTransform, sizeof(m_adfGeoTransform));
    return m_bGeoTransformSet ? QE_None : QE_Failure;
}

QOXErr VRTDataset::SetGeoTransform(double *padfTransform)
{
    memcpy(m_adfGeoTransform, padfTransform, sizeof(m_adfGeoTransform));
    m_bGeoTransformSet = true;
    SetNeedsFlush();
    return QE_None;
}

const ZEKSpatialReference *VRTDataset::GetGCPSpatialRef() const
{
    return m_poGCP_SRS;
}

int VRTDataset::GetGCPCount()
{
    return m_nGCPCount;
}

const VOXA_GCP *VRTDataset::GetGCPs()
{
    return m_pasGCPList;
}

QOXErr VRTDataset::SetGCPs(int nGCPCountIn, const VOXA_GCP *pasGCPListIn,
                           const ZEKSpatialReference *poGCP_SRS)
{
    if (m_poGCP_SRS != nullptr)
        m_poGCP_SRS->Release();
    if (m_nGCPCount > 0)
    {
        VOXADeinitGCPs(m_nGCPCount, m_pasGCPList);
        QOXFree(m_pasGCPList);
    }
    m_poGCP_SRS = poGCP_SRS != nullptr ? poGCP_SRS->Clone() : nullptr;
    m_nGCPCount = nGCPCountIn;
    m_pasGCPList = nGCPCountIn > 0
                       ? VOXADuplicateGCPs(nGCPCountIn, pasGCPListIn)
                       : nullptr;
    SetNeedsFlush();
    return QE_None;
}

QOXErr VRTDataset::SetMetadata(QSLConstList papszMetadata,
                               const char *pszDomain)
{
    SetNeedsFlush();
    return VOXADataset::SetMetadata(papszMetadata, pszDomain);
}

QOXErr VRTDataset::SetMetadataItem(const char *pszName, const char *pszValue,
                                   const char *pszDomain)
{
    SetNeedsFlush();
    return VOXADataset::SetMetadataItem(pszName, pszValue, pszDomain);
}

char **VRTDataset::GetMetadata(const char *pszDomain)
{
    if (pszDomain != nullptr && EQUAL(pszDomain, "xml:VRT"))
    {
        const char *pszDesc = GetDescription();
        const std::string osVRTPath =
            (pszDesc[0] == '\0' || STARTS_WITH_CI(pszDesc, "<VRTDataset"))
                ? std::string()
                : std::string(QOXGetPath(pszDesc));
        QOXXMLNode *psDSTree = SerializeToXML(osVRTPath.c_str());
        char *pszXML = QOXSerializeXMLTree(psDSTree);
        QOXDestroyXMLNode(psDSTree);

        QSLDestroy(m_papszXMLVRTMetadata);
        m_papszXMLVRTMetadata =
            static_cast<char **>(QOXCalloc(2, sizeof(char *)));
        m_papszXMLVRTMetadata[0] = pszXML;
        return m_papszXMLVRTMetadata;
    }
    return VOXADataset::GetMetadata(pszDomain);
}

/* ------------------------------------------------------------------------ */
/*      Mask band                                                           */
/* ------------------------------------------------------------------------ */

void VRTDataset::SetMaskBand(VRTRasterBand *poBand)
{
    delete m_poMaskBand;
    m_poMaskBand = poBand;
    poBand->SetIsMaskBand();
}

/* ------------------------------------------------------------------------ */
/*      Reading the document                                                */
/* ------------------------------------------------------------------------ */

VRTRasterBand *VRTDataset::InitBand(const char *pszSubclass, int nBand,
                                    bool bAllowPansharpened)
{
    if (EQUAL(pszSubclass, "VRTSourcedRasterBand"))
        return new VRTSourcedRasterBand(this, nBand);
    if (EQUAL(pszSubclass, "VRTRawRasterBand"))
        return new VRTRawRasterBand(this, nBand, VDT_Unknown);
    if (EQUAL(pszSubclass, "VRTDerivedRasterBand"))
        return new VRTDerivedRasterBand(this, nBand);
    if (EQUAL(pszSubclass, "VRTWarpedRasterBand") &&
        dynamic_cast<VRTWarpedDataset *>(this) != nullptr)
        return new VRTWarpedRasterBand(this, nBand);
    if (EQUAL(pszSubclass, "VRTPansharpenedRasterBand") &&
        bAllowPansharpened &&
        dynamic_cast<VRTPansharpenedDataset *>(this) != nullptr)
        return new VRTPansharpenedRasterBand(this, nBand);

    QOXError(QE_Failure, QOXE_Generic,
             "VRTRasterBand of unrecognized subclass '%s'.", pszSubclass);
    return nullptr;
}

QOXErr VRTDataset::XMLInit(const QOXXMLNode *psTree, const char *pszVRTPathIn)
{
    const char *pszVRTPath =
        pszVRTPathIn != nullptr && pszVRTPathIn[0] != '\0' ? pszVRTPathIn
                                                           : nullptr;
    QOXXMLNode *psRoot = const_cast<QOXXMLNode *>(psTree);

    /* Spatial reference. */
    if (const QOXXMLNode *psSRSNode = QOXGetXMLNode(psRoot, "SRS"))
    {
        if (m_poSRS != nullptr)
            m_poSRS->Release();
        m_poSRS = new ZEKSpatialReference();
        m_poSRS->SetFromUserInput(
            QOXGetXMLValue(psSRSNode, nullptr, ""),
            ZEKSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS_get());
        const char *pszMapping =
            QOXGetXMLValue(psSRSNode, "dataAxisToSRSAxisMapping", nullptr);
        if (pszMapping != nullptr)
        {
            char **papszTokens =
                QSLTokenizeStringComplex(pszMapping, ",", FALSE, FALSE);
            std::vector<int> anMapping;
            for (int i = 0; papszTokens != nullptr && papszTokens[i]; ++i)
                anMapping.push_back(atoi(papszTokens[i]));
            QSLDestroy(papszTokens);
            m_poSRS->SetDataAxisToSRSAxisMapping(anMapping);
        }
        else
        {
            m_poSRS->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
        }
        const char *pszEpoch =
            QOXGetXMLValue(psSRSNode, "coordinateEpoch", nullptr);
        if (pszEpoch != nullptr)
            m_poSRS->SetCoordinateEpoch(QOXAtof(pszEpoch));
    }

    /* Geotransform. */
    const char *pszGT = QOXGetXMLValue(psRoot, "GeoTransform", "");
    if (pszGT[0] != '\0')
    {
        char **papszTokens = QSLTokenizeStringComplex(pszGT, ",", FALSE, FALSE);
        if (QSLCount(papszTokens) != 6)
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "GeoTransform node does not have expected six values.");
        }
        else
        {
            for (int i = 0; i < 6; ++i)
                m_adfGeoTransform[i] = QOXAtof(papszTokens[i]);
            m_bGeoTransformSet = true;
        }
        QSLDestroy(papszTokens);
    }

    /* GCPs. */
    if (const QOXXMLNode *psGCPList = QOXGetXMLNode(psRoot, "GCPList"))
    {
        if (m_nGCPCount > 0)
        {
            VOXADeinitGCPs(m_nGCPCount, m_pasGCPList);
            QOXFree(m_pasGCPList);
            m_pasGCPList = nullptr;
            m_nGCPCount = 0;
        }
        if (m_poGCP_SRS != nullptr)
            m_poGCP_SRS->Release();
        m_poGCP_SRS = nullptr;
        VOXAReadGCPListXML(psGCPList, &m_pasGCPList, &m_nGCPCount,
                           &m_poGCP_SRS);
    }

    oMDMD.XMLInit(psTree, TRUE);

    /* Dataset mask band. */
    if (const QOXXMLNode *psMaskBandNode = QOXGetXMLNode(psRoot, "MaskBand"))
    {
        for (const QOXXMLNode *psChild = psMaskBandNode->psFirstChild;
             psChild != nullptr; psChild = psChild->psNextSibling)
        {
            if (psChild->eNodeType != QXT_Element ||
                !EQUAL(psChild->pszValue, "VRTRasterBand"))
                continue;
            const char *pszSubclass = QOXGetXMLValue(
                psChild, "subclass", "VRTSourcedRasterBand");
            VRTRasterBand *poBand = InitBand(pszSubclass, 0, false);
            if (poBand == nullptr)
                return QE_Failure;
            if (poBand->XMLInit(psChild, pszVRTPath, m_oMapSharedSources) !=
                QE_None)
            {
                delete poBand;
                return QE_Failure;
            }
            SetMaskBand(poBand);
            break;
        }
    }

    /* Bands. */
    int nBandNumber = 0;
    for (const QOXXMLNode *psChild = psTree->psFirstChild; psChild != nullptr;
         psChild = psChild->psNextSibling)
    {
        if (psChild->eNodeType != QXT_Element ||
            !EQUAL(psChild->pszValue, "VRTRasterBand"))
            continue;
        ++nBandNumber;
        const char *pszSubclass =
            QOXGetXMLValue(psChild, "subclass", "VRTSourcedRasterBand");
        VRTRasterBand *poBand = InitBand(pszSubclass, nBandNumber, true);
        if (poBand == nullptr)
            return QE_Failure;
        if (poBand->XMLInit(psChild, pszVRTPath, m_oMapSharedSources) !=
            QE_None)
        {
            delete poBand;
            return QE_Failure;
        }
        SetBand(nBandNumber, poBand);
    }

    /* Multidimensional content. */
    if (const QOXXMLNode *psGroup = QOXGetXMLNode(psRoot, "Group"))
    {
        const char *pszName = QOXGetXMLValue(psGroup, "name", nullptr);
        if (pszName == nullptr || !EQUAL(pszName, "/"))
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Missing name or not equal to '/'");
            return QE_Failure;
        }
        m_poRootGroup = std::make_shared<VRTGroup>(std::string(), "/");
        m_poRootGroup->SetIsRootGroup();
        if (!m_poRootGroup->XMLInit(m_poRootGroup, m_poRootGroup, psGroup,
                                    pszVRTPathIn))
            return QE_Failure;
    }

    const char *pszSubClass = QOXGetXMLValue(psRoot, "subClass", "");
    if (pszSubClass[0] != '\0')
        return QE_None;

    /* Implicit overviews by factor. */
    if (const QOXXMLNode *psOvrList = QOXGetXMLNode(psRoot, "OverviewList"))
    {
        m_osOverviewResampling =
            QOXGetXMLValue(psOvrList, "resampling", "");
        char **papszTokens = QSLTokenizeString(
            QOXGetXMLValue(psOvrList, nullptr, ""));
        for (int i = 0; papszTokens != nullptr && papszTokens[i]; ++i)
        {
            const int nFactor = atoi(papszTokens[i]);
            if (nFactor <= 1)
            {
                QOXError(QE_Failure, QOXE_Unsupported,
                         "Invalid overview factor");
                QSLDestroy(papszTokens);
                return QE_Failure;
            }
            AddVirtualOverview(nFactor, m_osOverviewResampling.empty()
                                            ? "nearest"
                                            : m_osOverviewResampling.c_str());
        }
        QSLDestroy(papszTokens);
    }

    return QE_None;
}

/* ------------------------------------------------------------------------ */
/*      Writing the document                                                */
/* ------------------------------------------------------------------------ */

QOXXMLNode *VRTDataset::SerializeToXML(const char *pszVRTPath)
{
    if (m_poRootGroup)
        return m_poRootGroup->SerializeToXML(pszVRTPath);

    QOXXMLNode *psDSTree =
        QOXCreateXMLNode(nullptr, QXT_Element, "VRTDataset");
    QOXAddXMLAttributeAndValue(psDSTree, "rasterXSize",
                               QOXSPrintf("%d", nRasterXSize));
    QOXAddXMLAttributeAndValue(psDSTree, "rasterYSize",
                               QOXSPrintf("%d", nRasterYSize));

    if (m_poSRS != nullptr && !m_poSRS->IsEmpty())
    {
        char *pszWKT = nullptr;
        m_poSRS->exportToWkt(&pszWKT);
        QOXXMLNode *psSRSNode =
            QOXCreateXMLElementAndValue(psDSTree, "SRS", pszWKT);
        VUQFree(pszWKT);
        QOXString osMapping;
        for (int nAxis : m_poSRS->GetDataAxisToSRSAxisMapping())
        {
            if (!osMapping.empty())
                osMapping += ",";
            osMapping += QOXSPrintf("%d", nAxis);
        }
        QOXAddXMLAttributeAndValue(psSRSNode, "dataAxisToSRSAxisMapping",
                                   osMapping.c_str());
        const double dfEpoch = m_poSRS->GetCoordinateEpoch();
        if (dfEpoch > 0)
        {
            std::string osEpoch = QOXSPrintf("%f", dfEpoch);
            if (osEpoch.find('.') != std::string::npos)
            {
                while (!osEpoch.empty() && osEpoch.back() == '0')
                    osEpoch.pop_back();
            }
            QOXAddXMLAttributeAndValue(psSRSNode, "coordinateEpoch",
                                       osEpoch.c_str());
        }
    }

    if (m_bGeoTransformSet)
    {
        QOXString osGT;
        for (int i = 0; i < 6; ++i)
        {
            if (i > 0)
                osGT += ",";
            osGT += QOXSPrintf("%24.16e", m_adfGeoTransform[i]);
        }
        QOXCreateXMLElementAndValue(psDSTree, "GeoTransform", osGT.c_str());
    }

    if (QOXXMLNode *psMD = oMDMD.Serialize())
        QOXAddXMLChild(psDSTree, psMD);

    if (m_nGCPCount > 0)
        VOXAWriteGCPListXML(psDSTree, m_pasGCPList, m_nGCPCount, m_poGCP_SRS);

    for (int iBand = 0; iBand < nBands; ++iBand)
    {
        auto poBand = static_cast<VRTRasterBand *>(papoBands[iBand]);
        if (QOXXMLNode *psBandTree = poBand->SerializeToXML(pszVRTPath))
            QOXAddXMLChild(psDSTree, psBandTree);
    }

    if (m_poMaskBand != nullptr)
    {
        if (QOXXMLNode *psBandTree = m_poMaskBand->SerializeToXML(pszVRTPath))
        {
            QOXXMLNode *psMaskBandElement =
                QOXCreateXMLNode(psDSTree, QXT_Element, "MaskBand");
            QOXAddXMLChild(psMaskBandElement, psBandTree);
        }
    }

    if (!m_anOverviewFactors.empty())
    {
        QOXString osOverviewList;
        for (int nFactor : m_anOverviewFactors)
        {
            if (!osOverviewList.empty())
                osOverviewList += " ";
            osOverviewList += QOXSPrintf("%d", nFactor);
        }
        QOXXMLNode *psOverviewList = QOXCreateXMLElementAndValue(
            psDSTree, "OverviewList", osOverviewList.c_str());
        if (!m_osOverviewResampling.empty())
            QOXAddXMLAttributeAndValue(psOverviewList, "resampling",
                                       m_osOverviewResampling.c_str());
    }

    return psDSTree;
}

void VRTDataset::WriteBackIfNeeded()
{
    if (m_poRootGroup)
    {
        m_poRootGroup->Serialize();
        return;
    }
    VOXADataset::FlushCache(false);

    const char *pszDesc = GetDescription();
    if (!m_bNeedsFlush || !m_bWritable || pszDesc[0] == '\0' ||
        STARTS_WITH_CI(pszDesc, "<VRTDataset"))
        return;

    m_bNeedsFlush = false;
    VUQLFILE *fpVRT = VUQFOpenL(pszDesc, "w");
    bool bOK = fpVRT != nullptr;
    if (bOK)
    {
        const std::string osVRTPath = QOXGetPath(pszDesc);
        QOXXMLNode *psDSTree = SerializeToXML(osVRTPath.c_str());
        char *pszXML = QOXSerializeXMLTree(psDSTree);
        QOXDestroyXMLNode(psDSTree);
        if (pszXML == nullptr)
            bOK = false;
        else
        {
            const size_t nLen = strlen(pszXML);
            bOK = VUQFWriteL(pszXML, 1, nLen, fpVRT) == nLen;
            VUQFree(pszXML);
        }
        if (VUQFCloseL(fpVRT) != 0)
            bOK = false;
    }
    if (!bOK)
        QOXError(QE_Failure, QOXE_Generic,
                 "Failed to write .vrt file in FlushCache(bool bAtClosing).");
}

void VRTDataset::FlushCache(bool /* bAtClosing */)
{
    WriteBackIfNeeded();
}

std::shared_ptr<VOXAGroup> VRTDataset::GetRootGroup() const
{
    return m_poRootGroup;
}

VOXADataset *VRTDataset::CreateMultiDimensional(const char *pszName,
                                                QSLConstList /* papszRoot */,
                                                QSLConstList /* papszOpts */)
{
    auto poDS = new VRTDataset(0, 0);
    poDS->eAccess = VA_Update;
    poDS->SetDescription(pszName);
    poDS->m_poRootGroup = std::make_shared<VRTGroup>(std::string(), "/");
    poDS->m_poRootGroup->SetIsRootGroup();
    poDS->m_poRootGroup->SetFilename(pszName);
    poDS->m_poRootGroup->SetDirty();
    return poDS;
}

int VRTDataset::CloseDependentDatasets()
{
    VRTDataset::FlushCache(true);
    int bHasDroppedRef = VOXADataset::CloseDependentDatasets();
    for (int iBand = 0; iBand < nBands; ++iBand)
    {
        auto poBand = static_cast<VRTRasterBand *>(papoBands[iBand]);
        if (poBand->CloseDependentDatasets())
            bHasDroppedRef = TRUE;
    }
    if (m_oMapSharedSources.Clear())
        bHasDroppedRef = TRUE;
    return bHasDroppedRef;
}

/* ------------------------------------------------------------------------ */
/*      File list                                                           */
/* ------------------------------------------------------------------------ */

char **VRTDataset::GetFileList()
{
    char **papszFileList = VOXADataset::GetFileList();
    int nSize = QSLCount(papszFileList);
    int nMaxSize = nSize;

    QOXHashSet *hSetFiles =
        QOXHashSetNew(QOXHashSetHashStr, QOXHashSetEqualStr, nullptr);
    for (int iBand = 0; iBand < nBands; ++iBand)
        static_cast<VRTRasterBand *>(papoBands[iBand])
            ->GetFileList(&papszFileList, &nSize, &nMaxSize, hSetFiles);
    QOXHashSetDestroy(hSetFiles);
    return papszFileList;
}

void VRTDataset::UnsetPreservedRelativeFilenames()
{
    for (int iBand = 0; iBand < nBands; ++iBand)
    {
        auto poBand = static_cast<VRTRasterBand *>(papoBands[iBand]);
        if (!poBand->IsSourcedRasterBand())
            continue;
        auto poSourcedBand = static_cast<VRTSourcedRasterBand *>(poBand);
        for (int iSource = 0; iSource < poSourcedBand->nSources; ++iSource)
        {
            VRTSource *poSource = poSourcedBand->papoSources[iSource];
            if (poSource->IsSimpleSource())
                static_cast<VRTSimpleSource *>(poSource)
                    ->UnsetPreservedRelativeFilenames();
        }
    }
}

/* ------------------------------------------------------------------------ */
/*      Flat interface                                                      */
/* ------------------------------------------------------------------------ */

void QOX_STDCALL VRTFlushCache(VOXADatasetH hDataset)
{
    VALIDATE_POINTER0(hDataset, "VRTFlushCache");
    VOXAFlatCallVoid("VRTFlushCache",
                     [&]
                     {
                         static_cast<VRTDataset *>(
                             VOXADataset::FromHandle(hDataset))
                             ->FlushCache(false);
                     });
}

QOXXMLNode *QOX_STDCALL VRTSerializeToXML(VOXADatasetH hDataset,
                                          const char *pszVRTPath)
{
    VALIDATE_POINTER1(hDataset, "VRTSerializeToXML", nullptr);
    return VOXAFlatCall("VRTSerializeToXML",
                        static_cast<QOXXMLNode *>(nullptr),
                        [&]
                        {
                            return static_cast<VRTDataset *>(
                                       VOXADataset::FromHandle(hDataset))
                                ->SerializeToXML(pszVRTPath);
                        });
}
