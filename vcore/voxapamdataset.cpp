/*
 * voxapamdataset.cpp: the auxiliary-metadata dataset base. It keeps a second
 * layer of dataset properties (georeferencing, GCPs, metadata) beside what
 * the format stores, loads it from the ".aux.xml" side file (or an Erdas
 * ".aux" file) and saves it there when the dataset is flushed or destroyed
 * dirty.
 */

#include "voxa_pam.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "zek_spatialref.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

/* Parses a side file quietly, leaving the thread's error state as it was. */
QOXXMLNode *PamParseQuietly(const char *pszFilename)
{
    QOXErrorStateKeeper oKeeper;
    QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
    return QOXParseXMLFile(pszFilename);
}

void PamFreeGCPs(int nCount, VOXA_GCP *pasGCPs)
{
    if (pasGCPs == nullptr)
        return;
    VOXADeinitGCPs(nCount, pasGCPs);
    QOXFree(pasGCPs);
}

/* Texts of the "Double" children of an ESRI GCP list, in document order. */
std::vector<double> PamESRIDoubles(const QOXXMLNode *psList)
{
    std::vector<double> adf;
    for (const QOXXMLNode *psIter = psList->psFirstChild; psIter != nullptr;
         psIter = psIter->psNextSibling)
    {
        if (psIter->eNodeType != QXT_Element || strcmp(psIter->pszValue, "Double"))
            continue;
        const char *pszText = QOXGetXMLValue(psIter, nullptr, "0");
        adf.push_back(QOXAtof(pszText));
    }
    return adf;
}

}  // namespace

VOXADatasetPamInfo::~VOXADatasetPamInfo()
{
    VUQFree(pamFilename);
    for (QOXXMLNode *psNode : otherNodes)
        QOXDestroyXMLNode(psNode);
    if (spatialRef != nullptr)
        spatialRef->Release();
    if (gcpSpatialRef != nullptr)
        gcpSpatialRef->Release();
    PamFreeGCPs(gcpCount, gcpList);
}

/* ------------------------------------------------------------------------ */
/*      Construction and state                                              */
/* ------------------------------------------------------------------------ */

VOXAPamDataset::VOXAPamDataset()
{
    SetMOFlags(GetMOFlags() | MO_PAM_CLASS);
}

VOXAPamDataset::~VOXAPamDataset()
{
    if (bSuppressOnClose)
    {
        if (psPam != nullptr && psPam->pamFilename != nullptr)
        {
            QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
            VUQUnlink(psPam->pamFilename);
        }
    }
    else if (nPamFlags & PAM_FLAG_DIRTY)
    {
        QOXDebug("VOXAPamDataset", "In destructor with dirty metadata.");
        VOXAPamDataset::TrySaveXML();
    }
    PamClear();
}

void VOXAPamDataset::PamInitialize()
{
    if (psPam != nullptr)
        return;
    if (!QOXTestBool(QOXGetConfigOption("VOXA_PAM_ENABLED", "YES")))
    {
        QOXDebug("VOXA", "PAM is disabled");
        nPamFlags |= PAM_FLAG_DISABLED;
    }
    if (EQUAL(QOXGetConfigOption("VOXA_PAM_MODE", "PAM"), "AUX"))
        nPamFlags |= PAM_FLAG_AUX_MODE;
    psPam = new VOXADatasetPamInfo();
    for (int iBand = 0; iBand < GetRasterCount(); ++iBand)
    {
        VOXARasterBand *poBand = GetRasterBand(iBand + 1);
        if (poBand == nullptr || !(poBand->GetMOFlags() & MO_PAM_CLASS))
            continue;
        static_cast<VOXAPamRasterBand *>(poBand)->PamInitialize();
    }
}

void VOXAPamDataset::PamClear()
{
    delete psPam;
    psPam = nullptr;
}

void VOXAPamDataset::SetPhysicalFilename(const char *pszFilename)
{
    PamInitialize();
    if (psPam != nullptr)
        psPam->physicalFilename = pszFilename != nullptr ? pszFilename : "";
}

const char *VOXAPamDataset::GetPhysicalFilename()
{
    PamInitialize();
    return psPam != nullptr ? psPam->physicalFilename.c_str() : "";
}

void VOXAPamDataset::SetSubdatasetName(const char *pszSubdataset)
{
    PamInitialize();
    if (psPam != nullptr)
        psPam->subdatasetName = pszSubdataset != nullptr ? pszSubdataset : "";
}

const char *VOXAPamDataset::GetSubdatasetName()
{
    PamInitialize();
    return psPam != nullptr ? psPam->subdatasetName.c_str() : "";
}

/* ------------------------------------------------------------------------ */
/*      Serialisation                                                       */
/* ------------------------------------------------------------------------ */

QOXXMLNode *VOXAPamDataset::SerializeToXML(const char *pszUnused)
{
    if (psPam == nullptr)
        return nullptr;

    QOXXMLNode *psDSTree = QOXCreateXMLNode(nullptr, QXT_Element, "PAMDataset");

    if (psPam->spatialRef != nullptr && !psPam->spatialRef->IsEmpty())
    {
        char *pszWKT = nullptr;
        {
            QOXErrorStateKeeper oKeeper;
            QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
            if (psPam->spatialRef->exportToWkt(&pszWKT) != ZEKERR_NONE)
            {
                VUQFree(pszWKT);
                pszWKT = nullptr;
                const char *const apszOptions[] = {"FORMAT=WKT2", nullptr};
                psPam->spatialRef->exportToWkt(&pszWKT, apszOptions);
            }
        }
        QOXXMLNode *psSRSNode =
            QOXCreateXMLElementAndValue(psDSTree, "SRS", pszWKT ? pszWKT : "");
        VUQFree(pszWKT);
        std::string osMapping;
        for (int nAxis : psPam->spatialRef->GetDataAxisToSRSAxisMapping())
        {
            if (!osMapping.empty())
                osMapping += ',';
            osMapping += std::to_string(nAxis);
        }
        QOXAddXMLAttributeAndValue(psSRSNode, "dataAxisToSRSAxisMapping",
                                   osMapping.c_str());
        const double dfEpoch = psPam->spatialRef->GetCoordinateEpoch();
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

    if (psPam->hasGeoTransform)
    {
        const double *gt = psPam->geoTransform;
        QOXCreateXMLElementAndValue(
            psDSTree, "GeoTransform",
            QOXSPrintf("%24.16e,%24.16e,%24.16e,%24.16e,%24.16e,%24.16e",
                       gt[0], gt[1], gt[2], gt[3], gt[4], gt[5]));
    }

    if (psPam->hasMetadata)
    {
        QOXXMLNode *psMD = oMDMD.Serialize();
        if (psMD != nullptr)
            QOXAddXMLChild(psDSTree, psMD);
    }

    if (psPam->gcpCount > 0)
        VOXAWriteGCPListXML(psDSTree, psPam->gcpList, psPam->gcpCount,
                            psPam->gcpSpatialRef);

    for (int iBand = 0; iBand < GetRasterCount(); ++iBand)
    {
        VOXARasterBand *poBand = GetRasterBand(iBand + 1);
        if (poBand == nullptr || !(poBand->GetMOFlags() & MO_PAM_CLASS))
            continue;
        QOXXMLNode *psBandTree =
            static_cast<VOXAPamRasterBand *>(poBand)->SerializeToXML(
                pszUnused);
        if (psBandTree != nullptr)
            QOXAddXMLChild(psDSTree, psBandTree);
    }

    if (psDSTree->psFirstChild == nullptr)
    {
        QOXDestroyXMLNode(psDSTree);
        return nullptr;
    }
    return psDSTree;
}

QOXErr VOXAPamDataset::XMLInit(const QOXXMLNode *psTree, const char *pszUnused)
{
    QOXXMLNode *psMutableTree = const_cast<QOXXMLNode *>(psTree);

    // Spatial reference.
    const QOXXMLNode *psSRSNode = QOXGetXMLNode(psMutableTree, "SRS");
    if (psSRSNode != nullptr)
    {
        if (psPam->spatialRef != nullptr)
            psPam->spatialRef->Release();
        psPam->spatialRef = new ZEKSpatialReference();
        psPam->spatialRef->SetFromUserInput(
            QOXGetXMLValue(psSRSNode, nullptr, ""),
            ZEKSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS_get());
        const char *pszMapping =
            QOXGetXMLValue(psSRSNode, "dataAxisToSRSAxisMapping", nullptr);
        if (pszMapping != nullptr)
        {
            const QOXStringList aosTokens(
                QSLTokenizeStringComplex(pszMapping, ",", FALSE, FALSE), TRUE);
            std::vector<int> anMapping;
            for (int i = 0; i < aosTokens.size(); ++i)
                anMapping.push_back(atoi(aosTokens[i]));
            psPam->spatialRef->SetDataAxisToSRSAxisMapping(anMapping);
        }
        else
        {
            psPam->spatialRef->SetAxisMappingStrategy(
                ZAMS_TRADITIONAL_GIS_ORDER);
        }
        const char *pszEpoch =
            QOXGetXMLValue(psSRSNode, "coordinateEpoch", nullptr);
        if (pszEpoch != nullptr)
            psPam->spatialRef->SetCoordinateEpoch(QOXAtof(pszEpoch));
    }

    // Geotransform.
    const char *pszGT = QOXGetXMLValue(psTree, "GeoTransform", "");
    if (pszGT[0] != '\0')
    {
        const QOXStringList aosTokens(
            QSLTokenizeStringComplex(pszGT, ",", FALSE, FALSE), TRUE);
        if (aosTokens.size() != 6)
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "GeoTransform node does not have expected six values.");
        }
        else
        {
            for (int i = 0; i < 6; ++i)
                psPam->geoTransform[i] = QOXAtof(aosTokens[i]);
            psPam->hasGeoTransform = TRUE;
        }
    }

    // GCPs.
    const QOXXMLNode *psGCPList = QOXGetXMLNode(psMutableTree, "GCPList");
    if (psGCPList != nullptr)
    {
        if (psPam->gcpSpatialRef != nullptr)
            psPam->gcpSpatialRef->Release();
        psPam->gcpSpatialRef = nullptr;
        PamFreeGCPs(psPam->gcpCount, psPam->gcpList);
        psPam->gcpList = nullptr;
        psPam->gcpCount = 0;
        VOXAReadGCPListXML(psGCPList, &psPam->gcpList, &psPam->gcpCount,
                           &psPam->gcpSpatialRef);
    }

    // Metadata.
    oMDMD.XMLInit(psTree, TRUE);
    if (oMDMD.GetDomainList() != nullptr && oMDMD.GetDomainList()[0] != nullptr)
        psPam->hasMetadata = TRUE;

    // An ESRI geodata transform, when nothing else gave a CRS.
    if (psPam->spatialRef == nullptr)
    {
        QOXXMLNode *psGeodataXform = nullptr;
        QOXXMLTreeCloser oCloser(nullptr);
        if (psTree->eNodeType == QXT_Element &&
            strcmp(psTree->pszValue, "GeodataXform") == 0)
        {
            char *pszXML = QOXSerializeXMLTree(psTree);
            if (pszXML != nullptr)
            {
                char *apszMD[2] = {pszXML, nullptr};
                oMDMD.SetMetadata(apszMD, "xml:ESRI");
                VUQFree(pszXML);
            }
            psGeodataXform = psMutableTree;
        }
        else
        {
            char **papszXML = oMDMD.GetMetadata("xml:ESRI");
            if (QSLCount(papszXML) == 1)
            {
                oCloser.reset(QOXParseXMLString(papszXML[0]));
                if (oCloser.get() != nullptr &&
                    oCloser.get()->eNodeType == QXT_Element &&
                    strcmp(oCloser.get()->pszValue, "GeodataXform") == 0)
                    psGeodataXform = oCloser.get();
            }
        }
        if (psGeodataXform != nullptr)
        {
            const char *pszESRI_WKT =
                QOXGetXMLValue(psGeodataXform, "SpatialReference.WKT", nullptr);
            if (pszESRI_WKT != nullptr)
            {
                auto poSRS = new ZEKSpatialReference();
                poSRS->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
                if (poSRS->importFromWkt(pszESRI_WKT) != ZEKERR_NONE)
                {
                    poSRS->Release();
                    poSRS = nullptr;
                }
                psPam->spatialRef = poSRS;
            }
            const QOXXMLNode *psSource =
                QOXGetXMLNode(psGeodataXform, "SourceGCPs");
            const QOXXMLNode *psTarget =
                QOXGetXMLNode(psGeodataXform, "TargetGCPs");
            if (psSource != nullptr && psTarget != nullptr &&
                !psPam->hasGeoTransform)
            {
                const std::vector<double> adfSource = PamESRIDoubles(psSource);
                const std::vector<double> adfTarget = PamESRIDoubles(psTarget);
                if (!adfSource.empty() &&
                    adfSource.size() == adfTarget.size() &&
                    adfSource.size() % 2 == 0)
                {
                    bool bAllNegative = true;
                    for (size_t i = 1; i < adfSource.size(); i += 2)
                        if (adfSource[i] > 0)
                            bAllNegative = false;
                    const int nGCPs = static_cast<int>(adfSource.size() / 2);
                    std::vector<VOXA_GCP> asGCPs(nGCPs);
                    for (int k = 0; k < nGCPs; ++k)
                    {
                        asGCPs[k].pszId = const_cast<char *>("");
                        asGCPs[k].pszInfo = const_cast<char *>("");
                        asGCPs[k].dfGCPPixel = adfSource[2 * k];
                        asGCPs[k].dfGCPLine = bAllNegative
                                                  ? -adfSource[2 * k + 1]
                                                  : adfSource[2 * k + 1];
                        asGCPs[k].dfGCPX = adfTarget[2 * k];
                        asGCPs[k].dfGCPY = adfTarget[2 * k + 1];
                        asGCPs[k].dfGCPZ = 0;
                    }
                    VOXAPamDataset::SetGCPs(nGCPs, asGCPs.data(),
                                            psPam->spatialRef);
                    if (psPam->spatialRef != nullptr)
                        psPam->spatialRef->Release();
                    psPam->spatialRef = nullptr;
                }
            }
        }
    }

    // Bands.
    for (const QOXXMLNode *psBandTree = psTree->psFirstChild; psBandTree != nullptr;
         psBandTree = psBandTree->psNextSibling)
    {
        if (psBandTree->eNodeType != QXT_Element ||
            !EQUAL(psBandTree->pszValue, "PAMRasterBand"))
            continue;
        const int nBand = atoi(QOXGetXMLValue(psBandTree, "band", "0"));
        if (nBand < 1 || nBand > GetRasterCount())
            continue;
        VOXARasterBand *poBand = GetRasterBand(nBand);
        if (poBand == nullptr || !(poBand->GetMOFlags() & MO_PAM_CLASS))
            continue;
        static_cast<VOXAPamRasterBand *>(poBand)->XMLInit(psBandTree,
                                                          pszUnused);
    }

    // Multidimensional arrays stored in the same file.
    for (const QOXXMLNode *psIter = psTree->psFirstChild; psIter != nullptr;
         psIter = psIter->psNextSibling)
    {
        if (psIter->eNodeType == QXT_Element && strcmp(psIter->pszValue, "Array") == 0)
        {
            QOXXMLNode sCopy = *psIter;
            sCopy.psNextSibling = nullptr;
            psPam->otherNodes.push_back(QOXCloneXMLTree(&sCopy));
        }
    }

    nPamFlags &= ~PAM_FLAG_DIRTY;
    return QE_None;
}

/* ------------------------------------------------------------------------ */
/*      Side-file name, load and save                                       */
/* ------------------------------------------------------------------------ */

namespace
{
std::string PamBaseName(VOXADatasetPamInfo *psPam, const char *pszDescription)
{
    if (!psPam->physicalFilename.empty())
        return psPam->physicalFilename;
    return pszDescription != nullptr ? pszDescription : "";
}
}  // namespace

const char *VOXAPamDataset::BuildPamFilename()
{
    if (psPam == nullptr)
        return nullptr;
    if (psPam->pamFilename != nullptr)
        return psPam->pamFilename;

    const std::string osBase = PamBaseName(psPam, GetDescription());
    if (osBase.empty())
        return nullptr;

    const char *pszProxy = PamGetProxy(osBase.c_str());
    if (pszProxy != nullptr)
    {
        psPam->pamFilename = QOXStrdup(pszProxy);
        return psPam->pamFilename;
    }
    if (!VOXAAllowsSidecarFiles(osBase.c_str()))
        return nullptr;
    psPam->pamFilename = QOXStrdup((osBase + ".aux.xml").c_str());
    return psPam->pamFilename;
}

int VOXAPamDataset::IsPamFilenameAPotentialSiblingFile()
{
    if (psPam == nullptr || psPam->pamFilename == nullptr)
        return FALSE;
    const std::string osExpected =
        PamBaseName(psPam, GetDescription()) + ".aux.xml";
    return osExpected == psPam->pamFilename;
}

QOXErr VOXAPamDataset::TryLoadXML(QSLConstList papszSiblingFiles)
{
    PamInitialize();
    if (psPam == nullptr || (nPamFlags & PAM_FLAG_DISABLED))
        return QE_None;

    nPamFlags &= ~PAM_FLAG_DIRTY;
    if (BuildPamFilename() == nullptr)
        return QE_None;

    QOXXMLNode *psTree = nullptr;
    if (papszSiblingFiles != nullptr && IsPamFilenameAPotentialSiblingFile() &&
        VOXASiblingListIsTrusted(psPam->pamFilename))
    {
        const int iSibling = QSLFindString(
            papszSiblingFiles, QOXGetFilename(psPam->pamFilename));
        if (iSibling >= 0)
            psTree = PamParseQuietly(psPam->pamFilename);
    }
    else
    {
        VUQStatBufL sStat;
        if (VUQStatExL(psPam->pamFilename, &sStat,
                       VUQ_STAT_EXISTS_FLAG | VUQ_STAT_NATURE_FLAG) == 0 &&
            VUQ_ISREG(sStat.st_mode))
            psTree = PamParseQuietly(psPam->pamFilename);
    }

    if (psTree != nullptr && !psPam->subdatasetName.empty())
    {
        QOXXMLNode *psSubTree = nullptr;
        for (QOXXMLNode *psIter = psTree->psFirstChild; psIter != nullptr;
             psIter = psIter->psNextSibling)
        {
            if (psIter->eNodeType != QXT_Element ||
                !EQUAL(psIter->pszValue, "Subdataset"))
                continue;
            if (!EQUAL(QOXGetXMLValue(psIter, "name", ""),
                       psPam->subdatasetName.c_str()))
                continue;
            psSubTree = QOXGetXMLNode(psIter, "PAMDataset");
            break;
        }
        if (psSubTree != nullptr)
        {
            QOXXMLNode sCopy = *psSubTree;
            sCopy.psNextSibling = nullptr;
            psSubTree = QOXCloneXMLTree(&sCopy);
        }
        QOXDestroyXMLNode(psTree);
        psTree = psSubTree;
    }

    if (psTree == nullptr)
        return TryLoadAux(papszSiblingFiles);

    const std::string osVRTPath = QOXGetPath(psPam->pamFilename);
    const QOXErr eErr = XMLInit(psTree, osVRTPath.c_str());
    QOXDestroyXMLNode(psTree);
    if (eErr != QE_None)
        PamClear();
    return eErr;
}

QOXErr VOXAPamDataset::TrySaveXML()
{
    nPamFlags &= ~PAM_FLAG_DIRTY;
    if (psPam == nullptr || (nPamFlags & PAM_FLAG_NO_SAVE) ||
        (nPamFlags & PAM_FLAG_DISABLED))
        return QE_None;
    if (BuildPamFilename() == nullptr)
        return QE_None;

    QOXXMLNode *psTree = SerializeToXML(nullptr);
    if (psTree == nullptr)
    {
        // Everything was unset: no side file at all.
        QOXErrorStateKeeper oKeeper;
        QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
        VUQUnlink(psPam->pamFilename);
        return QE_None;
    }

    if (!psPam->subdatasetName.empty())
    {
        QOXXMLNode *psOldTree = nullptr;
        VUQStatBufL sStat;
        if (VUQStatExL(psPam->pamFilename, &sStat,
                       VUQ_STAT_EXISTS_FLAG | VUQ_STAT_NATURE_FLAG) == 0 &&
            VUQ_ISREG(sStat.st_mode))
            psOldTree = PamParseQuietly(psPam->pamFilename);
        if (psOldTree == nullptr)
            psOldTree = QOXCreateXMLNode(nullptr, QXT_Element, "PAMDataset");

        QOXXMLNode *psSubTree = nullptr;
        for (QOXXMLNode *psIter = psOldTree->psFirstChild; psIter != nullptr;
             psIter = psIter->psNextSibling)
        {
            if (psIter->eNodeType == QXT_Element &&
                EQUAL(psIter->pszValue, "Subdataset") &&
                EQUAL(QOXGetXMLValue(psIter, "name", ""),
                      psPam->subdatasetName.c_str()))
            {
                psSubTree = psIter;
                break;
            }
        }
        if (psSubTree == nullptr)
        {
            psSubTree =
                QOXCreateXMLNode(psOldTree, QXT_Element, "Subdataset");
            QOXAddXMLAttributeAndValue(psSubTree, "name",
                                       psPam->subdatasetName.c_str());
        }
        QOXXMLNode *psOldPamDataset = QOXGetXMLNode(psSubTree, "PAMDataset");
        if (psOldPamDataset != nullptr)
        {
            QOXRemoveXMLChild(psSubTree, psOldPamDataset);
            QOXDestroyXMLNode(psOldPamDataset);
        }
        QOXAddXMLChild(psSubTree, psTree);
        psTree = psOldTree;
    }

    for (const QOXXMLNode *psNode : psPam->otherNodes)
        QOXAddXMLChild(psTree, QOXCloneXMLTree(psNode));

    int bSaved;
    {
        QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
        bSaved = QOXSerializeXMLTreeToFile(psTree, psPam->pamFilename);
    }
    QOXDestroyXMLNode(psTree);

    if (bSaved)
        return QE_None;

    const std::string osBase = PamBaseName(psPam, GetDescription());
    const char *pszNewPam = nullptr;
    if (PamGetProxy(osBase.c_str()) == nullptr &&
        (pszNewPam = PamAllocateProxy(osBase.c_str())) != nullptr)
    {
        QOXErrorReset();
        VUQFree(psPam->pamFilename);
        psPam->pamFilename = QOXStrdup(pszNewPam);
        return TrySaveXML();
    }
    if (strncmp(psPam->pamFilename, "/vuqcurl", 8) == 0)
        return QE_None;
    QOXError(QE_Warning, QOXE_Generic,
             "Unable to save auxiliary information in %s.",
             psPam->pamFilename);
    return QE_Warning;
}

QOXErr VOXAPamDataset::TryLoadAux(QSLConstList papszSiblingFiles)
{
    PamInitialize();
    if (psPam == nullptr || (nPamFlags & PAM_FLAG_DISABLED))
        return QE_None;
    const std::string osBase = PamBaseName(psPam, GetDescription());
    if (osBase.empty())
        return QE_None;

    if (papszSiblingFiles != nullptr)
    {
        const std::string osAux1 = QOXResetExtension(osBase.c_str(), "aux");
        const std::string osAux2 = osBase + ".aux";
        if (QSLFindString(papszSiblingFiles,
                          QOXGetFilename(osAux1.c_str())) < 0 &&
            QSLFindString(papszSiblingFiles,
                          QOXGetFilename(osAux2.c_str())) < 0)
            return QE_None;
    }

    VOXADataset *poAuxDS =
        VOXAFindAssociatedAuxFile(osBase.c_str(), VA_ReadOnly, this);
    if (poAuxDS == nullptr)
        return QE_None;

    psPam->auxFilename = poAuxDS->GetDescription();

    const char *pszProjection = poAuxDS->GetProjectionRef();
    if (pszProjection != nullptr && pszProjection[0] != '\0')
        VOXADataset::SetProjection(pszProjection);

    if (poAuxDS->GetGeoTransform(psPam->geoTransform) == QE_None)
        psPam->hasGeoTransform = TRUE;

    if (poAuxDS->GetGCPCount() > 0)
    {
        PamFreeGCPs(psPam->gcpCount, psPam->gcpList);
        psPam->gcpCount = poAuxDS->GetGCPCount();
        psPam->gcpList =
            VOXADuplicateGCPs(psPam->gcpCount, poAuxDS->GetGCPs());
    }

    for (const char *pszDomain : {"", "XFORMS"})
    {
        char **papszMD = poAuxDS->GetMetadata(pszDomain);
        if (QSLCount(papszMD) > 0)
        {
            char **papszMerged = QSLMerge(
                QSLDuplicate(GetMetadata(pszDomain)), papszMD);
            VOXAPamDataset::SetMetadata(papszMerged, pszDomain);
            QSLDestroy(papszMerged);
        }
    }

    for (int i = 1; i <= poAuxDS->GetRasterCount() && i <= GetRasterCount();
         ++i)
    {
        VOXARasterBand *poAuxBand = poAuxDS->GetRasterBand(i);
        VOXARasterBand *poBand = GetRasterBand(i);
        char **papszMD = poAuxBand->GetMetadata();
        if (QSLCount(papszMD) > 0)
        {
            char **papszMerged =
                QSLMerge(QSLDuplicate(poBand->GetMetadata()), papszMD);
            poBand->SetMetadata(papszMerged);
            QSLDestroy(papszMerged);
        }
        if (strlen(poAuxBand->GetDescription()) > 0)
            poBand->SetDescription(poAuxBand->GetDescription());
        if (poAuxBand->GetCategoryNames() != nullptr)
            poBand->SetCategoryNames(poAuxBand->GetCategoryNames());
        if (poAuxBand->GetColorTable() != nullptr &&
            poBand->GetColorTable() == nullptr)
            poBand->SetColorTable(poAuxBand->GetColorTable());

        double dfMin = 0, dfMax = 0;
        int nBuckets = 0;
        uint64_t *panHistogram = nullptr;
        if (poAuxBand->GetDefaultHistogram(&dfMin, &dfMax, &nBuckets,
                                           &panHistogram, FALSE, nullptr,
                                           nullptr) == QE_None)
        {
            poBand->SetDefaultHistogram(dfMin, dfMax, nBuckets, panHistogram);
            VUQFree(panHistogram);
        }
        if (poAuxBand->GetDefaultRAT() != nullptr)
            poBand->SetDefaultRAT(poAuxBand->GetDefaultRAT());

        int bSuccess = FALSE;
        const double dfNoData = poAuxBand->GetNoDataValue(&bSuccess);
        if (bSuccess)
            poBand->SetNoDataValue(dfNoData);
    }

    VOXAClose(VOXADataset::ToHandle(poAuxDS));
    nPamFlags &= ~PAM_FLAG_DIRTY;
    return QE_Failure;
}

/* ------------------------------------------------------------------------ */
/*      Flush                                                               */
/* ------------------------------------------------------------------------ */

void VOXAPamDataset::FlushCache(bool bAtClosing)
{
    VOXADataset::FlushCache(bAtClosing);
    if (nPamFlags & PAM_FLAG_DIRTY)
        TrySaveXML();
}

/* ------------------------------------------------------------------------ */
/*      Georeferencing                                                      */
/* ------------------------------------------------------------------------ */

const ZEKSpatialReference *VOXAPamDataset::GetSpatialRef() const
{
    if (psPam != nullptr && psPam->spatialRef != nullptr)
        return psPam->spatialRef;
    return VOXADataset::GetSpatialRef();
}

const char *VOXAPamDataset::_GetProjectionRef()
{
    if (psPam != nullptr && psPam->spatialRef != nullptr)
        return GetProjectionRefFromSpatialRef(psPam->spatialRef);
    return GetProjectionRefFromSpatialRef(VOXADataset::GetSpatialRef());
}

QOXErr VOXAPamDataset::SetSpatialRef(const ZEKSpatialReference *poSRS)
{
    PamInitialize();
    if (psPam == nullptr)
        return VOXADataset::SetSpatialRef(poSRS);
    if (psPam->spatialRef != nullptr)
        psPam->spatialRef->Release();
    psPam->spatialRef = poSRS != nullptr ? poSRS->Clone() : nullptr;
    MarkPamDirty();
    return QE_None;
}

QOXErr VOXAPamDataset::_SetProjection(const char *pszProjection)
{
    PamInitialize();
    if (psPam == nullptr)
        return VOXADataset::_SetProjection(pszProjection);
    if (pszProjection == nullptr || pszProjection[0] == '\0')
    {
        if (psPam->spatialRef != nullptr)
            psPam->spatialRef->Release();
        psPam->spatialRef = nullptr;
        MarkPamDirty();
        return QE_None;
    }
    ZEKSpatialReference oSRS;
    oSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    if (oSRS.importFromWkt(pszProjection) != ZEKERR_NONE)
        return QE_Failure;
    return VOXAPamDataset::SetSpatialRef(&oSRS);
}

QOXErr VOXAPamDataset::GetGeoTransform(double *padfTransform)
{
    if (psPam != nullptr && psPam->hasGeoTransform)
    {
        memcpy(padfTransform, psPam->geoTransform, sizeof(double) * 6);
        return QE_None;
    }
    return VOXADataset::GetGeoTransform(padfTransform);
}

QOXErr VOXAPamDataset::SetGeoTransform(double *padfTransform)
{
    PamInitialize();
    if (psPam == nullptr)
        return VOXADataset::SetGeoTransform(padfTransform);
    MarkPamDirty();
    psPam->hasGeoTransform = TRUE;
    memcpy(psPam->geoTransform, padfTransform, sizeof(double) * 6);
    return QE_None;
}

void VOXAPamDataset::DeleteGeoTransform()
{
    PamInitialize();
    if (psPam != nullptr && psPam->hasGeoTransform)
    {
        MarkPamDirty();
        psPam->hasGeoTransform = FALSE;
    }
}

int VOXAPamDataset::GetGCPCount()
{
    if (psPam != nullptr && psPam->gcpCount > 0)
        return psPam->gcpCount;
    return VOXADataset::GetGCPCount();
}

const ZEKSpatialReference *VOXAPamDataset::GetGCPSpatialRef() const
{
    if (psPam != nullptr && psPam->gcpSpatialRef != nullptr)
        return psPam->gcpSpatialRef;
    return VOXADataset::GetGCPSpatialRef();
}

const char *VOXAPamDataset::_GetGCPProjection()
{
    if (psPam != nullptr && psPam->gcpSpatialRef != nullptr)
        return GetGCPProjectionFromSpatialRef(psPam->gcpSpatialRef);
    return GetGCPProjectionFromSpatialRef(VOXADataset::GetGCPSpatialRef());
}

const VOXA_GCP *VOXAPamDataset::GetGCPs()
{
    if (psPam != nullptr && psPam->gcpCount > 0)
        return psPam->gcpList;
    return VOXADataset::GetGCPs();
}

QOXErr VOXAPamDataset::SetGCPs(int nGCPCount, const VOXA_GCP *pasGCPList,
                               const ZEKSpatialReference *poGCP_SRS)
{
    PamInitialize();
    if (psPam == nullptr)
        return VOXADataset::SetGCPs(nGCPCount, pasGCPList, poGCP_SRS);
    if (psPam->gcpSpatialRef != nullptr)
        psPam->gcpSpatialRef->Release();
    PamFreeGCPs(psPam->gcpCount, psPam->gcpList);
    psPam->gcpSpatialRef = poGCP_SRS != nullptr ? poGCP_SRS->Clone() : nullptr;
    psPam->gcpCount = nGCPCount > 0 && pasGCPList != nullptr ? nGCPCount : 0;
    psPam->gcpList = psPam->gcpCount > 0
                         ? VOXADuplicateGCPs(psPam->gcpCount, pasGCPList)
                         : nullptr;
    MarkPamDirty();
    return QE_None;
}

QOXErr VOXAPamDataset::_SetGCPs(int nGCPCount, const VOXA_GCP *pasGCPList,
                                const char *pszGCPProjection)
{
    if (pszGCPProjection == nullptr || pszGCPProjection[0] == '\0')
        return VOXAPamDataset::SetGCPs(nGCPCount, pasGCPList,
                                       static_cast<const ZEKSpatialReference *>(
                                           nullptr));
    ZEKSpatialReference oSRS;
    oSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    if (oSRS.importFromWkt(pszGCPProjection) != ZEKERR_NONE)
        return QE_Failure;
    return VOXAPamDataset::SetGCPs(nGCPCount, pasGCPList, &oSRS);
}

/* ------------------------------------------------------------------------ */
/*      Metadata                                                            */
/* ------------------------------------------------------------------------ */

QOXErr VOXAPamDataset::SetMetadata(QSLConstList papszMetadata,
                                   const char *pszDomain)
{
    PamInitialize();
    if (psPam != nullptr)
    {
        psPam->hasMetadata = TRUE;
        MarkPamDirty();
    }
    return VOXADataset::SetMetadata(papszMetadata, pszDomain);
}

QOXErr VOXAPamDataset::SetMetadataItem(const char *pszName,
                                       const char *pszValue,
                                       const char *pszDomain)
{
    PamInitialize();
    if (psPam != nullptr)
    {
        psPam->hasMetadata = TRUE;
        MarkPamDirty();
    }
    return VOXADataset::SetMetadataItem(pszName, pszValue, pszDomain);
}

char **VOXAPamDataset::GetMetadata(const char *pszDomain)
{
    return VOXADataset::GetMetadata(pszDomain);
}

const char *VOXAPamDataset::GetMetadataItem(const char *pszName,
                                            const char *pszDomain)
{
    if (pszDomain != nullptr && EQUAL(pszDomain, "ProxyOverviewRequest"))
    {
        const std::string osPrelimOvr =
            std::string(GetDescription()) + ":::OVR";
        const char *pszProxyOvrFilename =
            PamAllocateProxy(osPrelimOvr.c_str());
        if (pszProxyOvrFilename == nullptr)
            return nullptr;
        SetMetadataItem("OVERVIEW_FILE", pszProxyOvrFilename, "OVERVIEWS");
        return pszProxyOvrFilename;
    }

    if (pszDomain != nullptr && EQUAL(pszDomain, "OVERVIEWS") &&
        pszName != nullptr && EQUAL(pszName, "OVERVIEW_FILE"))
    {
        const char *pszOverviewFile =
            VOXADataset::GetMetadataItem(pszName, pszDomain);
        if (pszOverviewFile == nullptr || !STARTS_WITH_CI(pszOverviewFile,
                                                          ":::BASE:::"))
            return pszOverviewFile;
        std::string osPath;
        if (strlen(GetPhysicalFilename()) > 0)
            osPath = QOXGetPath(GetPhysicalFilename());
        else
            osPath = QOXGetPath(GetDescription());
        m_osOverviewFile =
            QOXFormFilename(osPath.c_str(), pszOverviewFile + 10, nullptr);
        return m_osOverviewFile.c_str();
    }

    return VOXADataset::GetMetadataItem(pszName, pszDomain);
}

/* ------------------------------------------------------------------------ */
/*      Files                                                               */
/* ------------------------------------------------------------------------ */

char **VOXAPamDataset::GetFileList()
{
    char **papszFileList = VOXADataset::GetFileList();

    if (psPam != nullptr && !psPam->physicalFilename.empty() &&
        QSLFindString(papszFileList, psPam->physicalFilename.c_str()) == -1)
    {
        papszFileList = QSLInsertString(papszFileList, 0,
                                        psPam->physicalFilename.c_str());
    }

    if (psPam != nullptr && psPam->pamFilename != nullptr)
    {
        bool bAddPamFile = (nPamFlags & PAM_FLAG_DIRTY) != 0;
        if (!bAddPamFile)
        {
            if (oOvManager.GetSiblingFiles() != nullptr &&
                IsPamFilenameAPotentialSiblingFile() &&
                VOXASiblingListIsTrusted(psPam->pamFilename))
            {
                bAddPamFile =
                    QSLFindString(oOvManager.GetSiblingFiles(),
                                  QOXGetFilename(psPam->pamFilename)) >= 0;
            }
            else
            {
                VUQStatBufL sStat;
                bAddPamFile = VUQStatExL(psPam->pamFilename, &sStat,
                                         VUQ_STAT_EXISTS_FLAG) == 0;
            }
        }
        if (bAddPamFile)
            papszFileList = QSLAddString(papszFileList, psPam->pamFilename);
    }

    if (psPam != nullptr && !psPam->auxFilename.empty() &&
        QSLFindString(papszFileList, psPam->auxFilename.c_str()) == -1)
    {
        papszFileList =
            QSLAddString(papszFileList, psPam->auxFilename.c_str());
    }
    return papszFileList;
}

/* ------------------------------------------------------------------------ */
/*      Overviews and statistics                                            */
/* ------------------------------------------------------------------------ */

QOXErr VOXAPamDataset::IBuildOverviews(const char *pszResampling,
                                       int nOverviews,
                                       const int *panOverviewList,
                                       int nListBands, const int *panBandList,
                                       VOXAProgressCallback pfnProgress,
                                       void *pProgressData)
{
    PamInitialize();
    if (psPam != nullptr && oOvManager.IsInitialized() &&
        !psPam->physicalFilename.empty())
    {
        return oOvManager.BuildOverviewsSubDataset(
            psPam->physicalFilename.c_str(), pszResampling, nOverviews,
            panOverviewList, nListBands, panBandList, pfnProgress,
            pProgressData);
    }
    return VOXADataset::IBuildOverviews(pszResampling, nOverviews,
                                        panOverviewList, nListBands,
                                        panBandList, pfnProgress,
                                        pProgressData);
}

void VOXAPamDataset::ClearStatistics()
{
    PamInitialize();
    if (psPam == nullptr)
        return;
    for (int i = 1; i <= GetRasterCount(); ++i)
    {
        VOXARasterBand *poBand = GetRasterBand(i);
        QOXStringList aosNewMD;
        bool bChanged = false;
        char **papszMD = poBand->GetMetadata();
        for (int j = 0; papszMD != nullptr && papszMD[j] != nullptr; ++j)
        {
            if (STARTS_WITH_CI(papszMD[j], "STATISTICS_"))
                bChanged = true;
            else
                aosNewMD.AddString(papszMD[j]);
        }
        if (bChanged)
        {
            MarkPamDirty();
            poBand->SetMetadata(aosNewMD.List());
        }
    }
    VOXADataset::ClearStatistics();
}

/* ------------------------------------------------------------------------ */
/*      CloneInfo                                                           */
/* ------------------------------------------------------------------------ */

QOXErr VOXAPamDataset::CloneInfo(VOXADataset *poSrcDS, int nCloneFlags)
{
    const int bOnlyIfMissing = nCloneFlags & CLONE_ONLY_IF_MISSING;
    const int nSavedMOFlags = GetMOFlags();
    PamInitialize();
    SetMOFlags(nSavedMOFlags | MO_IGNORE_UNIMPLEMENTED);

    if (nCloneFlags & CLONE_GEOTRANSFORM)
    {
        double adfGT[6];
        if (poSrcDS->GetGeoTransform(adfGT) == QE_None)
        {
            double adfOldGT[6];
            if (!bOnlyIfMissing || GetGeoTransform(adfOldGT) != QE_None)
                SetGeoTransform(adfGT);
        }
    }

    if (nCloneFlags & CLONE_PROJECTION)
    {
        const ZEKSpatialReference *poSRS = poSrcDS->GetSpatialRef();
        if (poSRS != nullptr)
        {
            if (!bOnlyIfMissing || GetSpatialRef() == nullptr)
                SetSpatialRef(poSRS);
        }
    }

    if (nCloneFlags & CLONE_GCPS)
    {
        if (poSrcDS->GetGCPCount() > 0)
        {
            if (!bOnlyIfMissing || GetGCPCount() == 0)
                SetGCPs(poSrcDS->GetGCPCount(), poSrcDS->GetGCPs(),
                        poSrcDS->GetGCPSpatialRef());
        }
    }

    if (nCloneFlags & CLONE_METADATA)
    {
        for (const char *pszDomain : {"", "RPC", "json:ISIS3", "json:VICAR"})
        {
            char **papszSrcMD = poSrcDS->GetMetadata(pszDomain);
            if (papszSrcMD == nullptr)
                continue;
            if (!bOnlyIfMissing ||
                QSLCount(GetMetadata(pszDomain)) != QSLCount(papszSrcMD))
                SetMetadata(papszSrcMD, pszDomain);
        }
    }

    if (nCloneFlags & CLONE_PROCESS_BANDS)
    {
        for (int iBand = 0; iBand < GetRasterCount(); ++iBand)
        {
            VOXARasterBand *poBand = GetRasterBand(iBand + 1);
            if (poBand == nullptr || !(poBand->GetMOFlags() & MO_PAM_CLASS))
                continue;
            if (poSrcDS->GetRasterCount() >= iBand + 1)
                static_cast<VOXAPamRasterBand *>(poBand)->CloneInfo(
                    poSrcDS->GetRasterBand(iBand + 1), nCloneFlags);
            else
                QOXDebug("VOXAPamDataset",
                         "Skipping CloneInfo for band not in source, "
                         "this is a bit unusual!");
        }
    }

    if ((nCloneFlags & CLONE_MASK) && poSrcDS->GetRasterCount() > 0 &&
        GetRasterCount() > 0)
    {
        VOXADriver::DefaultCopyMasks(poSrcDS, this, FALSE);
    }

    SetMOFlags(nSavedMOFlags);
    return QE_None;
}
