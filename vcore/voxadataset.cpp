/*
 * voxadataset.cpp: the dataset base class: construction, the band array,
 * georeferencing defaults and their WKT forms, reference counting, the
 * process-wide list of open datasets and the table of shared datasets,
 * the file list, error reporting with the dataset's name, the views over
 * bands and layers and the flat dataset interface.
 */
#include "voxa_core_p.h"
#include "voxa_flat_p.h"
#include "derived/derivedlist.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_multiproc.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "zek_featurestyle.h"
#include "zek_fielddomain.h"
#include "zek_spatialref.h"

#include <algorithm>
#include <cstdarg>
#include <functional>
#include <unordered_map>
#include <vector>

/* ------------------------------------------------------------------------ */
/*      Registry of open and shared datasets                                */
/* ------------------------------------------------------------------------ */

namespace
{

struct SharedDatasetKey
{
    int64_t nPID;
    std::string osDescription;
    VOXAAccess eAccess;

    bool operator==(const SharedDatasetKey &other) const
    {
        return nPID == other.nPID && eAccess == other.eAccess &&
               osDescription == other.osDescription;
    }
};

struct SharedDatasetKeyHash
{
    size_t operator()(const SharedDatasetKey &k) const
    {
        size_t h = std::hash<std::string>()(k.osDescription);
        h ^= std::hash<int64_t>()(k.nPID) + 0x9e3779b97f4a7c15ULL + (h << 6) +
             (h >> 2);
        h ^= std::hash<int>()(static_cast<int>(k.eAccess)) +
             0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        return h;
    }
};

typedef std::unordered_map<SharedDatasetKey, VOXADataset *, SharedDatasetKeyHash>
    SharedDatasetTable;

/* All guarded by hDLMutex. The open list is ordered by address, the order
 * in which GetOpenDatasets() and VOXADumpOpenDatasets() walk it; its value
 * is the responsible id under which a dataset is shared, -1 otherwise. */
QOXMutex *hDLMutex = nullptr;
std::map<VOXADataset *, int64_t> *poAllDatasetMap = nullptr;
SharedDatasetTable *poSharedDatasetTable = nullptr;
VOXADataset **ppDatasets = nullptr;

constexpr double DATASET_LIST_MUTEX_WAIT = 1000.0;

}  // namespace

QOXMutex **VOXAGetDatasetListMutex()
{
    return &hDLMutex;
}

void VOXADestroyDatasetListMutex()
{
    if (hDLMutex != nullptr)
    {
        QOXDestroyMutex(hDLMutex);
        hDLMutex = nullptr;
    }
}

VOXADataset *VOXAFindSharedDatasetAndReference(const char *pszFilename,
                                              VOXAAccess eAccess)
{
    QOXMutexHolder oHolder(&hDLMutex, DATASET_LIST_MUTEX_WAIT);
    if (poSharedDatasetTable == nullptr)
        return nullptr;
    const int64_t nPID = VOXAGetThreadResponsiblePID();
    auto oIter =
        poSharedDatasetTable->find(SharedDatasetKey{nPID, pszFilename, eAccess});
    // A read-only request may take a dataset shared for update, never the
    // reverse.
    if (oIter == poSharedDatasetTable->end() && eAccess == VA_ReadOnly)
        oIter = poSharedDatasetTable->find(
            SharedDatasetKey{nPID, pszFilename, VA_Update});
    if (oIter == poSharedDatasetTable->end())
        return nullptr;
    oIter->second->Reference();
    return oIter->second;
}

/* ------------------------------------------------------------------------ */
/*      Responsible id of a thread                                          */
/* ------------------------------------------------------------------------ */

int64_t VOXAGetThreadResponsiblePID()
{
    int bMemoryError = FALSE;
    const int64_t *pnPID = static_cast<const int64_t *>(
        QOXGetTLSEx(QTLS_RESPONSIBLEPID, &bMemoryError));
    if (pnPID == nullptr)
        return QOXGetPID();
    return *pnPID;
}

void VOXASetThreadResponsiblePID(int64_t nPID)
{
    int bMemoryError = FALSE;
    int64_t *pnPID =
        static_cast<int64_t *>(QOXGetTLSEx(QTLS_RESPONSIBLEPID, &bMemoryError));
    if (bMemoryError)
        return;
    if (pnPID == nullptr)
    {
        pnPID = static_cast<int64_t *>(VUQMalloc(sizeof(int64_t)));
        if (pnPID == nullptr)
            return;
        QOXSetTLSWithFreeFuncEx(QTLS_RESPONSIBLEPID, pnPID, VUQFree,
                                &bMemoryError);
        if (bMemoryError)
        {
            VUQFree(pnPID);
            return;
        }
    }
    *pnPID = nPID;
}

/* ------------------------------------------------------------------------ */
/*      Construction and bands                                              */
/* ------------------------------------------------------------------------ */

VOXADataset::VOXADataset()
    : VOXADataset(
          QOXTestBool(QOXGetConfigOption("VOXA_FORCE_CACHING", "NO")) ? 1 : 0)
{
}

VOXADataset::VOXADataset(int bForceCachedIOIn)
    : bForceCachedIO(bForceCachedIOIn != 0),
      m_poPrivate(new (std::nothrow) Private)
{
}

VOXADataset::~VOXADataset()
{
    if (!bIsInternal && (nBands != 0 || !sDescription.empty()))
    {
        const int64_t nResponsiblePID = VOXAGetThreadResponsiblePID();
        if (nResponsiblePID == QOXGetPID())
            QOXDebug("VOXA", "VOXAClose(%s, this=%p)", GetDescription(), this);
        else
            QOXDebug("VOXA", "VOXAClose(%s, this=%p) (pid=%d, responsiblePID=%d)",
                     GetDescription(), this, static_cast<int>(QOXGetPID()),
                     static_cast<int>(nResponsiblePID));
    }

    if (bSuppressOnClose)
    {
        if (poDriver == nullptr ||
            (!EQUAL(poDriver->GetDescription(), "MEM") &&
             !EQUAL(poDriver->GetDescription(), "Memory")))
        {
            VUQUnlink(GetDescription());
        }
    }

    if (!bIsInternal)
    {
        QOXMutexHolder oHolder(&hDLMutex, DATASET_LIST_MUTEX_WAIT);
        if (poAllDatasetMap != nullptr)
        {
            auto oIter = poAllDatasetMap->find(this);
            const int64_t nPIDCreatorForShared =
                oIter != poAllDatasetMap->end() ? oIter->second : -1;
            if (oIter != poAllDatasetMap->end())
                poAllDatasetMap->erase(oIter);

            if (bShared && poSharedDatasetTable != nullptr)
            {
                auto oSharedIter = poSharedDatasetTable->find(SharedDatasetKey{
                    nPIDCreatorForShared, GetDescription(), eAccess});
                if (oSharedIter != poSharedDatasetTable->end() &&
                    oSharedIter->second == this)
                {
                    poSharedDatasetTable->erase(oSharedIter);
                }
                else
                {
                    QOXDebug("VOXA",
                             "Should not happen. Cannot find %s, this=%p in "
                             "phSharedDatasetSet",
                             GetDescription(), this);
                }
            }

            if (poAllDatasetMap->empty())
            {
                delete poAllDatasetMap;
                poAllDatasetMap = nullptr;
                delete poSharedDatasetTable;
                poSharedDatasetTable = nullptr;
                VUQFree(ppDatasets);
                ppDatasets = nullptr;
            }
        }
    }

    for (int i = 0; papoBands != nullptr && i < nBands; ++i)
    {
        delete papoBands[i];
        papoBands[i] = nullptr;
    }
    VUQFree(papoBands);
    papoBands = nullptr;

    delete m_poStyleTable;
    m_poStyleTable = nullptr;

    if (m_poPrivate != nullptr)
    {
        if (m_poPrivate->hMutex != nullptr)
            QOXDestroyMutex(m_poPrivate->hMutex);
        VUQFree(m_poPrivate->m_pszWKTCached);
        if (m_poPrivate->m_poSRSCached != nullptr)
            m_poPrivate->m_poSRSCached->Release();
        VUQFree(m_poPrivate->m_pszWKTGCPCached);
        if (m_poPrivate->m_poSRSGCPCached != nullptr)
            m_poPrivate->m_poSRSGCPCached->Release();
        delete m_poPrivate;
        m_poPrivate = nullptr;
    }

    QSLDestroy(papszOpenOptions);
    papszOpenOptions = nullptr;
}

void VOXADataset::RasterInitialize(int nXSize, int nYSize)
{
    nRasterXSize = nXSize;
    nRasterYSize = nYSize;
}

static size_t BandArrayCapacity(int nCount)
{
    size_t nCapacity = 1;
    while (nCapacity < static_cast<size_t>(nCount))
        nCapacity *= 2;
    return nCapacity;
}

void VOXADataset::SetBand(int nNewBand, VOXARasterBand *poBand)
{
    if (nNewBand < 1)
        return;

    if (nNewBand > nBands || papoBands == nullptr)
    {
        const int nNewCount = std::max(nNewBand, nBands);
        // The array grows by doubling, so that drivers adding bands one by
        // one do not copy it once per band. Its capacity is not stored: it
        // is always the power of two at or above the band count.
        VOXARasterBand **papoNewBands = papoBands;
        if (papoBands == nullptr ||
            BandArrayCapacity(nNewCount) > BandArrayCapacity(nBands))
        {
            papoNewBands = static_cast<VOXARasterBand **>(VUQRealloc(
                papoBands, sizeof(VOXARasterBand *) *
                               BandArrayCapacity(nNewCount)));
            if (papoNewBands == nullptr)
            {
                QOXError(QE_Failure, QOXE_NoMemory,
                         "Cannot allocate band array");
                return;
            }
        }
        const int nFirstNew = papoBands == nullptr ? 0 : nBands;
        for (int i = nFirstNew; i < nNewCount; ++i)
            papoNewBands[i] = nullptr;
        papoBands = papoNewBands;
        nBands = nNewCount;
    }

    if (papoBands[nNewBand - 1] != nullptr)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Cannot set band %d as it is already set", nNewBand);
        return;
    }

    papoBands[nNewBand - 1] = poBand;
    if (poBand != nullptr)
    {
        poBand->nBand = nNewBand;
        poBand->poDS = this;
        poBand->nRasterXSize = nRasterXSize;
        poBand->nRasterYSize = nRasterYSize;
        poBand->eAccess = eAccess;
    }
}

VOXARasterBand *VOXADataset::GetRasterBand(int nBandId)
{
    if (papoBands == nullptr)
        return nullptr;
    if (nBandId < 1 || nBandId > nBands)
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 "VOXADataset::GetRasterBand(%d) - Illegal band #\n", nBandId);
        return nullptr;
    }
    return papoBands[nBandId - 1];
}

QOXErr VOXADataset::AddBand(VOXADataType, QSLConstList)
{
    QOXError(QE_Failure, QOXE_Unsupported,
             "Dataset does not support the AddBand() method.");
    return QE_Failure;
}

VOXADriver *VOXADataset::GetDriver()
{
    return poDriver;
}

const char *VOXADataset::GetDriverName()
{
    return poDriver != nullptr ? poDriver->GetDescription() : "";
}

void *VOXADataset::GetInternalHandle(const char *)
{
    return nullptr;
}

/* ------------------------------------------------------------------------ */
/*      Georeferencing                                                      */
/* ------------------------------------------------------------------------ */

QOXErr VOXADataset::GetGeoTransform(double *padfTransform)
{
    if (padfTransform != nullptr)
    {
        padfTransform[0] = 0.0;
        padfTransform[1] = 1.0;
        padfTransform[2] = 0.0;
        padfTransform[3] = 0.0;
        padfTransform[4] = 0.0;
        padfTransform[5] = 1.0;
    }
    return QE_Failure;
}

QOXErr VOXADataset::SetGeoTransform(double *)
{
    if (!(GetMOFlags() & MO_IGNORE_UNIMPLEMENTED))
        QOXError(QE_Failure, QOXE_Unsupported,
                 "SetGeoTransform() not supported for this dataset.");
    return QE_Failure;
}

const ZEKSpatialReference *VOXADataset::GetSpatialRef() const
{
    return nullptr;
}

QOXErr VOXADataset::SetSpatialRef(const ZEKSpatialReference *)
{
    if (!(GetMOFlags() & MO_IGNORE_UNIMPLEMENTED))
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Dataset does not support the SetSpatialRef() method.");
    return QE_Failure;
}

const ZEKSpatialReference *VOXADataset::GetGCPSpatialRef() const
{
    return nullptr;
}

int VOXADataset::GetGCPCount()
{
    return 0;
}

const VOXA_GCP *VOXADataset::GetGCPs()
{
    return nullptr;
}

QOXErr VOXADataset::SetGCPs(int, const VOXA_GCP *, const ZEKSpatialReference *)
{
    if (!(GetMOFlags() & MO_IGNORE_UNIMPLEMENTED))
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Dataset does not support the SetGCPs() method.");
    return QE_Failure;
}

const char *VOXADataset::_GetProjectionRef()
{
    return "";
}

const char *VOXADataset::_GetGCPProjection()
{
    return "";
}

QOXErr VOXADataset::_SetProjection(const char *)
{
    if (!(GetMOFlags() & MO_IGNORE_UNIMPLEMENTED))
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Dataset does not support the SetProjection() method.");
    return QE_Failure;
}

QOXErr VOXADataset::_SetGCPs(int, const VOXA_GCP *, const char *)
{
    if (!(GetMOFlags() & MO_IGNORE_UNIMPLEMENTED))
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Dataset does not support the SetGCPs() method.");
    return QE_Failure;
}

namespace
{

/* Replaces *ppszCached by the WKT of poSRS unless it is the same text, so
 * that callers get a stable pointer while the CRS does not change. */
const char *CacheWKTOf(const ZEKSpatialReference *poSRS, char **ppszCached)
{
    if (poSRS == nullptr)
        return "";
    char *pszWKT = nullptr;
    if (poSRS->exportToWkt(&pszWKT) != ZEKERR_NONE || pszWKT == nullptr)
    {
        VUQFree(pszWKT);
        return "";
    }
    if (*ppszCached != nullptr && strcmp(pszWKT, *ppszCached) == 0)
    {
        VUQFree(pszWKT);
        return *ppszCached;
    }
    VUQFree(*ppszCached);
    *ppszCached = pszWKT;
    return *ppszCached;
}

/* The spatial reference of a WKT text, axes in the traditional GIS order;
 * null when the text does not parse. The caller releases it. */
ZEKSpatialReference *SRSFromWKT(const char *pszWKT)
{
    auto poSRS = new ZEKSpatialReference();
    poSRS->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    if (poSRS->importFromWkt(pszWKT) != ZEKERR_NONE)
    {
        poSRS->Release();
        return nullptr;
    }
    return poSRS;
}

/* Imports pszWKT into the cached reference (made on first use); null when
 * there is no text or it does not parse. */
const ZEKSpatialReference *CacheSRSOf(const char *pszWKT,
                                      ZEKSpatialReference **ppoCached)
{
    if (pszWKT == nullptr || pszWKT[0] == '\0')
        return nullptr;
    if (*ppoCached == nullptr)
    {
        *ppoCached = new ZEKSpatialReference();
        (*ppoCached)->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    }
    if ((*ppoCached)->importFromWkt(pszWKT) != ZEKERR_NONE)
        return nullptr;
    return *ppoCached;
}

}  // namespace

const char *
VOXADataset::GetProjectionRefFromSpatialRef(const ZEKSpatialReference *poSRS) const
{
    if (m_poPrivate == nullptr)
        return "";
    return CacheWKTOf(poSRS, &m_poPrivate->m_pszWKTCached);
}

const char *VOXADataset::GetGCPProjectionFromSpatialRef(
    const ZEKSpatialReference *poSRS) const
{
    if (m_poPrivate == nullptr)
        return "";
    return CacheWKTOf(poSRS, &m_poPrivate->m_pszWKTGCPCached);
}

const char *VOXADataset::GetProjectionRef() const
{
    return GetProjectionRefFromSpatialRef(GetSpatialRef());
}

const char *VOXADataset::GetGCPProjection()
{
    return GetGCPProjectionFromSpatialRef(GetGCPSpatialRef());
}

QOXErr VOXADataset::SetProjection(const char *pszProjection)
{
    if (pszProjection == nullptr || pszProjection[0] == '\0')
        return SetSpatialRef(nullptr);
    // The text may come from a file being read: it must not make the
    // library read other files or URLs.
    auto poSRS = new ZEKSpatialReference();
    poSRS->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    if (poSRS->SetFromUserInput(
            pszProjection,
            ZEKSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS_get()) !=
        ZEKERR_NONE)
    {
        poSRS->Release();
        return QE_Failure;
    }
    const QOXErr eErr = SetSpatialRef(poSRS);
    poSRS->Release();
    return eErr;
}

QOXErr VOXADataset::SetGCPs(int nGCPCount, const VOXA_GCP *pasGCPList,
                            const char *pszGCPProjection)
{
    if (pszGCPProjection == nullptr || pszGCPProjection[0] == '\0')
        return SetGCPs(nGCPCount, pasGCPList,
                       static_cast<const ZEKSpatialReference *>(nullptr));
    ZEKSpatialReference *poSRS = SRSFromWKT(pszGCPProjection);
    if (poSRS == nullptr)
        return QE_Failure;
    const QOXErr eErr = SetGCPs(nGCPCount, pasGCPList,
                                static_cast<const ZEKSpatialReference *>(poSRS));
    poSRS->Release();
    return eErr;
}

const ZEKSpatialReference *VOXADataset::GetSpatialRefFromOldGetProjectionRef() const
{
    if (m_poPrivate == nullptr)
        return nullptr;
    const char *pszWKT = const_cast<VOXADataset *>(this)->_GetProjectionRef();
    return CacheSRSOf(pszWKT, &m_poPrivate->m_poSRSCached);
}

const ZEKSpatialReference *
VOXADataset::GetGCPSpatialRefFromOldGetGCPProjection() const
{
    if (m_poPrivate == nullptr)
        return nullptr;
    const char *pszWKT = const_cast<VOXADataset *>(this)->_GetGCPProjection();
    return CacheSRSOf(pszWKT, &m_poPrivate->m_poSRSGCPCached);
}

QOXErr
VOXADataset::OldSetProjectionFromSetSpatialRef(const ZEKSpatialReference *poSRS)
{
    if (poSRS == nullptr || poSRS->IsEmpty())
        return _SetProjection("");
    char *pszWKT = nullptr;
    if (poSRS->exportToWkt(&pszWKT) != ZEKERR_NONE)
    {
        VUQFree(pszWKT);
        return QE_Failure;
    }
    const QOXErr eErr = _SetProjection(pszWKT);
    VUQFree(pszWKT);
    return eErr;
}

QOXErr VOXADataset::OldSetGCPsFromNew(int nGCPCount, const VOXA_GCP *pasGCPList,
                                      const ZEKSpatialReference *poGCP_SRS)
{
    if (poGCP_SRS == nullptr || poGCP_SRS->IsEmpty())
        return _SetGCPs(nGCPCount, pasGCPList, "");
    char *pszWKT = nullptr;
    if (poGCP_SRS->exportToWkt(&pszWKT) != ZEKERR_NONE)
    {
        VUQFree(pszWKT);
        return QE_Failure;
    }
    const QOXErr eErr = _SetGCPs(nGCPCount, pasGCPList, pszWKT);
    VUQFree(pszWKT);
    return eErr;
}

/* ------------------------------------------------------------------------ */
/*      Overviews, masks and the other raster defaults                      */
/* ------------------------------------------------------------------------ */

QOXErr VOXADataset::BuildOverviews(const char *pszResampling, int nOverviews,
                                   const int *panOverviewList, int nListBands,
                                   const int *panBandList,
                                   VOXAProgressCallback pfnProgress,
                                   void *pProgressData)
{
    std::vector<int> anAllBands;
    if (nListBands == 0)
    {
        nListBands = GetRasterCount();
        for (int i = 0; i < nListBands; ++i)
            anAllBands.push_back(i + 1);
        panBandList = anAllBands.data();
    }
    if (pfnProgress == nullptr)
        pfnProgress = VOXADummyProgress;
    return IBuildOverviews(pszResampling, nOverviews, panOverviewList,
                           nListBands, panBandList, pfnProgress, pProgressData);
}

QOXErr VOXADataset::IBuildOverviews(const char *pszResampling, int nOverviews,
                                    const int *panOverviewList, int nListBands,
                                    const int *panBandList,
                                    VOXAProgressCallback pfnProgress,
                                    void *pProgressData)
{
    if (oOvManager.IsInitialized())
        return oOvManager.BuildOverviews(nullptr, pszResampling, nOverviews,
                                         panOverviewList, nListBands,
                                         panBandList, pfnProgress,
                                         pProgressData);
    QOXError(QE_Failure, QOXE_Unsupported,
             "BuildOverviews() not supported for this dataset.");
    return QE_Failure;
}

QOXErr VOXADataset::CreateMaskBand(int nFlagsIn)
{
    if (oOvManager.IsInitialized())
    {
        const QOXErr eErr = oOvManager.CreateMaskBand(nFlagsIn, -1);
        if (eErr != QE_None)
            return eErr;
        // The bands find the new mask on their next question.
        for (int i = 0; i < nBands; ++i)
        {
            if (papoBands[i] != nullptr)
                papoBands[i]->InvalidateMaskBand();
        }
        return QE_None;
    }
    QOXError(QE_Failure, QOXE_Unsupported,
             "CreateMaskBand() not supported for this dataset.");
    return QE_Failure;
}

int VOXADataset::CloseDependentDatasets()
{
    return oOvManager.CloseDependentDatasets();
}

bool VOXADataset::GetRawBinaryLayout(RawBinaryLayout &)
{
    return false;
}

void VOXADataset::ClearStatistics()
{
}

std::shared_ptr<VOXAGroup> VOXADataset::GetRootGroup() const
{
    return nullptr;
}

/* ------------------------------------------------------------------------ */
/*      Metadata                                                            */
/* ------------------------------------------------------------------------ */

char **VOXADataset::GetMetadata(const char *pszDomain)
{
    if (pszDomain != nullptr && EQUAL(pszDomain, "DERIVED_SUBDATASETS"))
    {
        m_aosDerivedMetadata.Clear();
        if (papoBands != nullptr && nBands > 0)
        {
            bool bHasComplex = false;
            for (int i = 0; i < nBands && !bHasComplex; ++i)
            {
                if (VOXADataTypeIsComplex(
                        papoBands[i]->GetRasterDataType()))
                    bHasComplex = true;
            }
            unsigned int nKinds = 0;
            const VOXADerivedDatasetDescription *pasKinds =
                VOXAGetDerivedDatasetDescriptions(&nKinds);
            int nNum = 0;
            for (unsigned int i = 0; i < nKinds; ++i)
            {
                if (!bHasComplex &&
                    strcmp(pasKinds[i].pszInputPixelType, "complex") == 0)
                    continue;
                ++nNum;
                const std::string osKey =
                    QOXSPrintf("DERIVED_SUBDATASET_%d_", nNum);
                const std::string osName =
                    QOXSPrintf("DERIVED_SUBDATASET:%s:%s",
                               pasKinds[i].pszDatasetName, GetDescription());
                const std::string osDesc =
                    QOXSPrintf("%s from %s", pasKinds[i].pszDatasetDescription,
                               GetDescription());
                m_aosDerivedMetadata.SetNameValue((osKey + "NAME").c_str(),
                                                  osName.c_str());
                m_aosDerivedMetadata.SetNameValue((osKey + "DESC").c_str(),
                                                  osDesc.c_str());
            }
        }
        return m_aosDerivedMetadata.List();
    }
    return VOXAMajorObject::GetMetadata(pszDomain);
}

char **VOXADataset::GetMetadataDomainList()
{
    char **papszDomains = QSLDuplicate(oMDMD.GetDomainList());
    if (papoBands != nullptr && nBands > 0 &&
        QSLFindString(papszDomains, "DERIVED_SUBDATASETS") < 0)
    {
        papszDomains = QSLAddString(papszDomains, "DERIVED_SUBDATASETS");
    }
    return papszDomains;
}

/* ------------------------------------------------------------------------ */
/*      File list                                                           */
/* ------------------------------------------------------------------------ */

char **VOXADataset::GetFileList()
{
    const QOXString osMainFilename = GetDescription();
    VOXAAntiRecursionStruct &sAntiRecursion = VOXAGetAntiRecursion();
    // An overview or mask file that names this dataset again must not
    // make the walk recurse.
    const VOXAAntiRecursionStruct::OpenContext oContext(osMainFilename, 0,
                                                        std::string());
    if (sAntiRecursion.aosDatasetNamesWithFlags.find(oContext) !=
        sAntiRecursion.aosDatasetNamesWithFlags.end())
        return nullptr;

    char **papszList = nullptr;
    VUQStatBufL sStat;
    if (VUQStatExL(osMainFilename.c_str(), &sStat, VUQ_STAT_EXISTS_FLAG) == 0)
        papszList = QSLAddString(papszList, osMainFilename.c_str());

    if (sAntiRecursion.nRecLevel == 100)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "GetFileList() called with too many recursion levels");
        return papszList;
    }
    ++sAntiRecursion.nRecLevel;

    // External overview files.
    if (oOvManager.IsInitialized() && oOvManager.GetOverviewDataset() != nullptr)
    {
        auto iter = sAntiRecursion.aosDatasetNamesWithFlags.insert(oContext).first;
        char **papszOvrList = oOvManager.GetOverviewDataset()->GetFileList();
        papszList = QSLInsertStrings(papszList, -1, papszOvrList);
        QSLDestroy(papszOvrList);
        sAntiRecursion.aosDatasetNamesWithFlags.erase(iter);
    }

    // External mask files.
    if (oOvManager.HaveMaskFile() && oOvManager.GetMaskDataset() != nullptr)
    {
        auto iter = sAntiRecursion.aosDatasetNamesWithFlags.insert(oContext).first;
        char **papszMskList = oOvManager.GetMaskDataset()->GetFileList();
        for (char **papszIter = papszMskList;
             papszIter != nullptr && *papszIter != nullptr; ++papszIter)
        {
            if (QSLFindString(papszList, *papszIter) < 0)
                papszList = QSLAddString(papszList, *papszIter);
        }
        QSLDestroy(papszMskList);
        sAntiRecursion.aosDatasetNamesWithFlags.erase(iter);
    }

    --sAntiRecursion.nRecLevel;

    return papszList;
}

/* ------------------------------------------------------------------------ */
/*      References and the registry                                         */
/* ------------------------------------------------------------------------ */

int VOXADataset::Reference()
{
    return ++nRefCount;
}

int VOXADataset::Dereference()
{
    return --nRefCount;
}

int VOXADataset::ReleaseRef()
{
    if (Dereference() <= 0)
    {
        nRefCount = 1;
        delete this;
        return TRUE;
    }
    return FALSE;
}

QOXErr VOXADataset::Release()
{
    ReleaseRef();
    return QE_None;
}

int VOXADataset::GetRefCount() const
{
    return nRefCount;
}

int VOXADataset::GetSummaryRefCount() const
{
    // Layers add their own counts once the layer model exists.
    return nRefCount;
}

int VOXADataset::GetShared() const
{
    return bShared;
}

void VOXADataset::AddToDatasetOpenList()
{
    bIsInternal = false;
    QOXMutexHolder oHolder(&hDLMutex, DATASET_LIST_MUTEX_WAIT);
    if (poAllDatasetMap == nullptr)
        poAllDatasetMap = new std::map<VOXADataset *, int64_t>();
    (*poAllDatasetMap)[this] = -1;
}

void VOXADataset::MarkAsShared()
{
    bShared = true;
    if (bIsInternal)
        return;

    const int64_t nPID = VOXAGetThreadResponsiblePID();
    QOXMutexHolder oHolder(&hDLMutex, DATASET_LIST_MUTEX_WAIT);
    if (poSharedDatasetTable == nullptr)
        poSharedDatasetTable = new SharedDatasetTable();
    SharedDatasetKey oKey{nPID, GetDescription(), eAccess};
    if (poSharedDatasetTable->find(oKey) != poSharedDatasetTable->end())
    {
        ReportError(QE_Failure, QOXE_Generic,
                    "An existing shared dataset already has this description. "
                    "This should not happen.");
        return;
    }
    poSharedDatasetTable->emplace(std::move(oKey), this);
    if (poAllDatasetMap != nullptr)
        (*poAllDatasetMap)[this] = nPID;
}

VOXADataset **VOXADataset::GetOpenDatasets(int *pnCount)
{
    QOXMutexHolder oHolder(&hDLMutex, DATASET_LIST_MUTEX_WAIT);
    if (poAllDatasetMap == nullptr)
    {
        *pnCount = 0;
        return nullptr;
    }
    const size_t nCount = poAllDatasetMap->size();
    ppDatasets = static_cast<VOXADataset **>(
        QOXRealloc(ppDatasets, sizeof(VOXADataset *) * nCount));
    size_t i = 0;
    for (const auto &oEntry : *poAllDatasetMap)
        ppDatasets[i++] = oEntry.first;
    *pnCount = static_cast<int>(nCount);
    return ppDatasets;
}

void VOXADataset::CleanupPostFileClosing()
{
    if (!bSuppressOnClose)
        return;
    char **papszFileList = GetFileList();
    for (int i = 0; papszFileList != nullptr && papszFileList[i] != nullptr;
         ++i)
        VUQUnlink(papszFileList[i]);
    QSLDestroy(papszFileList);
}

/* Lists every dataset for diagnosis: first the open list's unshared
 * datasets, then the shared table. */
int VOXADumpOpenDatasetsInternal(FILE *fp)
{
    QOXMutexHolder oHolder(&hDLMutex, DATASET_LIST_MUTEX_WAIT);
    if (poAllDatasetMap == nullptr)
        return 0;

    VUQFPrintf(fp, "Open VOXA Datasets:\n");
    auto DumpLine = [fp](VOXADataset *poDS, int64_t nPID)
    {
        VOXADriver *poDriver = poDS->GetDriver();
        VUQFPrintf(fp, "  %d %c %-6s %7d %dx%dx%d %s\n", poDS->GetRefCount(),
                   poDS->GetShared() ? 'S' : 'N',
                   poDriver != nullptr ? poDriver->GetDescription()
                                       : "DriverIsNULL",
                   static_cast<int>(nPID), poDS->GetRasterXSize(),
                   poDS->GetRasterYSize(), poDS->GetRasterCount(),
                   poDS->GetDescription());
    };
    for (const auto &oEntry : *poAllDatasetMap)
    {
        if (!oEntry.first->GetShared())
            DumpLine(oEntry.first, -1);
    }
    if (poSharedDatasetTable != nullptr)
    {
        for (const auto &oEntry : *poSharedDatasetTable)
            DumpLine(oEntry.second, oEntry.first.nPID);
    }
    return static_cast<int>(poAllDatasetMap->size());
}

/* ------------------------------------------------------------------------ */
/*      Error reporting                                                     */
/* ------------------------------------------------------------------------ */

namespace
{

void ReportErrorWithName(const char *pszDSName, QOXErr eErrClass,
                         QOXErrorNum err_no, const char *fmt, va_list args)
{
    if (pszDSName == nullptr)
        pszDSName = "";
    const size_t nFmtLen = strlen(fmt);
    if (strlen(pszDSName) + nFmtLen + 3 >= 255)
        pszDSName = QOXGetFilename(pszDSName);
    const size_t nNameLen = strlen(pszDSName);
    if (nNameLen > 0 && strchr(pszDSName, '%') == nullptr &&
        nNameLen + nFmtLen + 3 < 255)
    {
        char szNewFormat[256];
        QOXsnprintf(szNewFormat, sizeof(szNewFormat), "%s: %s", pszDSName,
                    fmt);
        QOXErrorV(eErrClass, err_no, szNewFormat, args);
    }
    else
    {
        QOXErrorV(eErrClass, err_no, fmt, args);
    }
}

}  // namespace

void VOXADataset::ReportError(QOXErr eErrClass, QOXErrorNum err_no,
                              const char *fmt, ...) const
{
    va_list args;
    va_start(args, fmt);
    ReportErrorWithName(GetDescription(), eErrClass, err_no, fmt, args);
    va_end(args);
}

void VOXADataset::ReportError(const char *pszDSName, QOXErr eErrClass,
                              QOXErrorNum err_no, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    ReportErrorWithName(pszDSName, eErrClass, err_no, fmt, args);
    va_end(args);
}

/* ------------------------------------------------------------------------ */
/*      Views                                                               */
/* ------------------------------------------------------------------------ */

VOXADataset::Bands::Iterator::Iterator(VOXADataset *poDS, bool bStart)
    : m_nBandCount(poDS->GetRasterCount()), m_poDS(poDS)
{
    if (bStart)
    {
        if (m_nBandCount != 0)
            m_poBand = poDS->GetRasterBand(1);
    }
    else
    {
        m_iCurBand = m_nBandCount;
    }
}

VOXADataset::Bands::Iterator &VOXADataset::Bands::Iterator::operator++()
{
    ++m_iCurBand;
    m_poBand = m_iCurBand < m_nBandCount
                   ? m_poDS->GetRasterBand(m_iCurBand + 1)
                   : nullptr;
    return *this;
}

VOXADataset::Bands::Iterator VOXADataset::Bands::begin() const
{
    return Iterator(m_poSelf, true);
}

VOXADataset::Bands::Iterator VOXADataset::Bands::end() const
{
    return Iterator(m_poSelf, false);
}

size_t VOXADataset::Bands::size() const
{
    return static_cast<size_t>(m_poSelf->GetRasterCount());
}

VOXARasterBand *VOXADataset::Bands::operator[](int iBand)
{
    return m_poSelf->GetRasterBand(iBand + 1);
}

VOXARasterBand *VOXADataset::Bands::operator[](size_t iBand)
{
    return m_poSelf->GetRasterBand(static_cast<int>(iBand) + 1);
}

VOXADataset::Layers::Iterator::Iterator(VOXADataset *poDS, bool bStart)
    : m_nLayerCount(poDS->GetLayerCount()), m_poDS(poDS)
{
    if (bStart)
    {
        if (m_nLayerCount != 0)
            m_poLayer = poDS->GetLayer(0);
    }
    else
    {
        m_iCurLayer = m_nLayerCount;
    }
}

VOXADataset::Layers::Iterator &VOXADataset::Layers::Iterator::operator++()
{
    ++m_iCurLayer;
    m_poLayer = m_iCurLayer < m_nLayerCount ? m_poDS->GetLayer(m_iCurLayer)
                                            : nullptr;
    return *this;
}

VOXADataset::Layers::Iterator VOXADataset::Layers::Iterator::operator++(int)
{
    Iterator oTmp(*this);
    ++(*this);
    return oTmp;
}

VOXADataset::Layers::Iterator VOXADataset::Layers::begin() const
{
    return Iterator(m_poSelf, true);
}

VOXADataset::Layers::Iterator VOXADataset::Layers::end() const
{
    return Iterator(m_poSelf, false);
}

size_t VOXADataset::Layers::size() const
{
    return static_cast<size_t>(m_poSelf->GetLayerCount());
}

ZEKLayer *VOXADataset::Layers::operator[](int iLayer)
{
    return m_poSelf->GetLayer(iLayer);
}

ZEKLayer *VOXADataset::Layers::operator[](size_t iLayer)
{
    return m_poSelf->GetLayer(static_cast<int>(iLayer));
}

ZEKLayer *VOXADataset::Layers::operator[](const char *pszLayerName)
{
    return m_poSelf->GetLayerByName(pszLayerName);
}

/* ------------------------------------------------------------------------ */
/*      Flat interface                                                      */
/* ------------------------------------------------------------------------ */

int QOX_STDCALL VOXAGetRasterXSize(VOXADatasetH hDataset)
{
    VALIDATE_POINTER1(hDataset, "VOXAGetRasterXSize", 0);
    return VOXADataset::FromHandle(hDataset)->GetRasterXSize();
}

int QOX_STDCALL VOXAGetRasterYSize(VOXADatasetH hDataset)
{
    VALIDATE_POINTER1(hDataset, "VOXAGetRasterYSize", 0);
    return VOXADataset::FromHandle(hDataset)->GetRasterYSize();
}

int QOX_STDCALL VOXAGetRasterCount(VOXADatasetH hDS)
{
    VALIDATE_POINTER1(hDS, "VOXAGetRasterCount", 0);
    return VOXADataset::FromHandle(hDS)->GetRasterCount();
}

VOXARasterBandH QOX_STDCALL VOXAGetRasterBand(VOXADatasetH hDS, int nBandId)
{
    VALIDATE_POINTER1(hDS, "VOXAGetRasterBand", nullptr);
    return VOXARasterBand::ToHandle(
        VOXADataset::FromHandle(hDS)->GetRasterBand(nBandId));
}

QOXErr QOX_STDCALL VOXAAddBand(VOXADatasetH hDataset, VOXADataType eType,
                               QSLConstList papszOptions)
{
    VALIDATE_POINTER1(hDataset, "VOXAAddBand", QE_Failure);
    return VOXAFlatCall(
        "VOXAAddBand", QE_Failure, [&]
        { return VOXADataset::FromHandle(hDataset)->AddBand(eType, papszOptions); });
}

int QOX_STDCALL VOXAGetAccess(VOXADatasetH hDS)
{
    VALIDATE_POINTER1(hDS, "VOXAGetAccess", 0);
    return VOXADataset::FromHandle(hDS)->GetAccess();
}

VOXADriverH QOX_STDCALL VOXAGetDatasetDriver(VOXADatasetH hDataset)
{
    VALIDATE_POINTER1(hDataset, "VOXAGetDatasetDriver", nullptr);
    return VOXADriver::ToHandle(VOXADataset::FromHandle(hDataset)->GetDriver());
}

char **QOX_STDCALL VOXAGetFileList(VOXADatasetH hDS)
{
    VALIDATE_POINTER1(hDS, "VOXAGetFileList", nullptr);
    return VOXAFlatCall("VOXAGetFileList", static_cast<char **>(nullptr),
                        [&] { return VOXADataset::FromHandle(hDS)->GetFileList(); });
}

QOXErr QOX_STDCALL VOXAGetGeoTransform(VOXADatasetH hDS, double *padfTransform)
{
    VALIDATE_POINTER1(hDS, "VOXAGetGeoTransform", QE_Failure);
    return VOXAFlatCall("VOXAGetGeoTransform", QE_Failure,
                        [&]
                        {
                            return VOXADataset::FromHandle(hDS)->GetGeoTransform(
                                padfTransform);
                        });
}

QOXErr QOX_STDCALL VOXASetGeoTransform(VOXADatasetH hDS, double *padfTransform)
{
    VALIDATE_POINTER1(hDS, "VOXASetGeoTransform", QE_Failure);
    VALIDATE_POINTER1(padfTransform, "VOXASetGeoTransform", QE_Failure);
    return VOXAFlatCall("VOXASetGeoTransform", QE_Failure,
                        [&]
                        {
                            return VOXADataset::FromHandle(hDS)->SetGeoTransform(
                                padfTransform);
                        });
}

ZEKSpatialReferenceH QOX_STDCALL VOXAGetSpatialRef(VOXADatasetH hDS)
{
    VALIDATE_POINTER1(hDS, "VOXAGetSpatialRef", nullptr);
    return VOXAFlatCall(
        "VOXAGetSpatialRef", static_cast<ZEKSpatialReferenceH>(nullptr),
        [&]
        {
            return ZEKSpatialReference::ToHandle(const_cast<ZEKSpatialReference *>(
                VOXADataset::FromHandle(hDS)->GetSpatialRef()));
        });
}

QOXErr QOX_STDCALL VOXASetSpatialRef(VOXADatasetH hDS, ZEKSpatialReferenceH hSRS)
{
    VALIDATE_POINTER1(hDS, "VOXASetSpatialRef", QE_Failure);
    return VOXAFlatCall("VOXASetSpatialRef", QE_Failure,
                        [&]
                        {
                            return VOXADataset::FromHandle(hDS)->SetSpatialRef(
                                ZEKSpatialReference::FromHandle(hSRS));
                        });
}

const char *QOX_STDCALL VOXAGetProjectionRef(VOXADatasetH hDS)
{
    VALIDATE_POINTER1(hDS, "VOXAGetProjectionRef", nullptr);
    return VOXAFlatCall("VOXAGetProjectionRef",
                        static_cast<const char *>(nullptr),
                        [&]
                        { return VOXADataset::FromHandle(hDS)->GetProjectionRef(); });
}

QOXErr QOX_STDCALL VOXASetProjection(VOXADatasetH hDS, const char *pszProjection)
{
    VALIDATE_POINTER1(hDS, "VOXASetProjection", QE_Failure);
    return VOXAFlatCall("VOXASetProjection", QE_Failure,
                        [&]
                        {
                            return VOXADataset::FromHandle(hDS)->SetProjection(
                                pszProjection);
                        });
}

int QOX_STDCALL VOXAGetGCPCount(VOXADatasetH hDS)
{
    VALIDATE_POINTER1(hDS, "VOXAGetGCPCount", 0);
    return VOXAFlatCall("VOXAGetGCPCount", 0,
                        [&] { return VOXADataset::FromHandle(hDS)->GetGCPCount(); });
}

const VOXA_GCP *QOX_STDCALL VOXAGetGCPs(VOXADatasetH hDS)
{
    VALIDATE_POINTER1(hDS, "VOXAGetGCPs", nullptr);
    return VOXAFlatCall("VOXAGetGCPs", static_cast<const VOXA_GCP *>(nullptr),
                        [&] { return VOXADataset::FromHandle(hDS)->GetGCPs(); });
}

ZEKSpatialReferenceH QOX_STDCALL VOXAGetGCPSpatialRef(VOXADatasetH hDS)
{
    VALIDATE_POINTER1(hDS, "VOXAGetGCPSpatialRef", nullptr);
    return VOXAFlatCall(
        "VOXAGetGCPSpatialRef", static_cast<ZEKSpatialReferenceH>(nullptr),
        [&]
        {
            return ZEKSpatialReference::ToHandle(const_cast<ZEKSpatialReference *>(
                VOXADataset::FromHandle(hDS)->GetGCPSpatialRef()));
        });
}

const char *QOX_STDCALL VOXAGetGCPProjection(VOXADatasetH hDS)
{
    VALIDATE_POINTER1(hDS, "VOXAGetGCPProjection", nullptr);
    return VOXAFlatCall("VOXAGetGCPProjection",
                        static_cast<const char *>(nullptr),
                        [&]
                        { return VOXADataset::FromHandle(hDS)->GetGCPProjection(); });
}

QOXErr QOX_STDCALL VOXASetGCPs(VOXADatasetH hDS, int nGCPCount,
                               const VOXA_GCP *pasGCPList,
                               const char *pszGCPProjection)
{
    VALIDATE_POINTER1(hDS, "VOXASetGCPs", QE_Failure);
    return VOXAFlatCall("VOXASetGCPs", QE_Failure,
                        [&]
                        {
                            return VOXADataset::FromHandle(hDS)->SetGCPs(
                                nGCPCount, pasGCPList, pszGCPProjection);
                        });
}

QOXErr QOX_STDCALL VOXASetGCPs2(VOXADatasetH hDS, int nGCPCount,
                                const VOXA_GCP *pasGCPList,
                                ZEKSpatialReferenceH hSRS)
{
    VALIDATE_POINTER1(hDS, "VOXASetGCPs2", QE_Failure);
    return VOXAFlatCall(
        "VOXASetGCPs2", QE_Failure,
        [&]
        {
            return VOXADataset::FromHandle(hDS)->SetGCPs(
                nGCPCount, pasGCPList,
                static_cast<const ZEKSpatialReference *>(
                    ZEKSpatialReference::FromHandle(hSRS)));
        });
}

void *QOX_STDCALL VOXAGetInternalHandle(VOXADatasetH hDS,
                                        const char *pszRequest)
{
    VALIDATE_POINTER1(hDS, "VOXAGetInternalHandle", nullptr);
    return VOXAFlatCall("VOXAGetInternalHandle", static_cast<void *>(nullptr),
                        [&]
                        {
                            return VOXADataset::FromHandle(hDS)->GetInternalHandle(
                                pszRequest);
                        });
}

QOXErr QOX_STDCALL VOXABuildOverviews(VOXADatasetH hDataset,
                                      const char *pszResampling, int nOverviews,
                                      const int *panOverviewList,
                                      int nListBands, const int *panBandList,
                                      VOXAProgressCallback pfnProgress,
                                      void *pProgressData)
{
    VALIDATE_POINTER1(hDataset, "VOXABuildOverviews", QE_Failure);
    return VOXAFlatCall("VOXABuildOverviews", QE_Failure,
                        [&]
                        {
                            return VOXADataset::FromHandle(hDataset)->BuildOverviews(
                                pszResampling, nOverviews, panOverviewList,
                                nListBands, panBandList, pfnProgress,
                                pProgressData);
                        });
}

QOXErr QOX_STDCALL VOXACreateDatasetMaskBand(VOXADatasetH hDS, int nFlags)
{
    VALIDATE_POINTER1(hDS, "VOXACreateDatasetMaskBand", QE_Failure);
    return VOXAFlatCall(
        "VOXACreateDatasetMaskBand", QE_Failure,
        [&] { return VOXADataset::FromHandle(hDS)->CreateMaskBand(nFlags); });
}

VOXAAsyncReaderH QOX_STDCALL VOXABeginAsyncReader(
    VOXADatasetH hDS, int nXOff, int nYOff, int nXSize, int nYSize, void *pBuf,
    int nBufXSize, int nBufYSize, VOXADataType eBufType, int nBandCount,
    int *panBandMap, int nPixelSpace, int nLineSpace, int nBandSpace,
    QSLConstList papszOptions)
{
    VALIDATE_POINTER1(hDS, "VOXABeginAsyncReader", nullptr);
    return VOXAFlatCall(
        "VOXABeginAsyncReader", static_cast<VOXAAsyncReaderH>(nullptr),
        [&]
        {
            return static_cast<VOXAAsyncReaderH>(
                VOXADataset::FromHandle(hDS)->BeginAsyncReader(
                    nXOff, nYOff, nXSize, nYSize, pBuf, nBufXSize, nBufYSize,
                    eBufType, nBandCount, panBandMap, nPixelSpace, nLineSpace,
                    nBandSpace, papszOptions));
        });
}

void QOX_STDCALL VOXAEndAsyncReader(VOXADatasetH hDS,
                                    VOXAAsyncReaderH hAsyncReaderH)
{
    VALIDATE_POINTER0(hDS, "VOXAEndAsyncReader");
    VALIDATE_POINTER0(hAsyncReaderH, "VOXAEndAsyncReader");
    VOXAFlatCallVoid("VOXAEndAsyncReader",
                     [&]
                     {
                         VOXADataset::FromHandle(hDS)->EndAsyncReader(
                             static_cast<VOXAAsyncReader *>(hAsyncReaderH));
                     });
}

void QOX_STDCALL VOXADatasetClearStatistics(VOXADatasetH hDS)
{
    VALIDATE_POINTER0(hDS, "VOXADatasetClearStatistics");
    VOXAFlatCallVoid("VOXADatasetClearStatistics",
                     [&] { VOXADataset::FromHandle(hDS)->ClearStatistics(); });
}
