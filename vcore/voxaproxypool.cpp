/*
 * voxaproxypool.cpp: the dataset pool and the pooled proxy datasets and
 * bands.
 *
 * The pool keeps a bounded list of open datasets, most recently used
 * first, and closes the least recently used idle one to make room. A
 * pooled proxy asks the pool for its source at each call and hands it back
 * at once; what it returns as a pointer is a copy that it owns, because the
 * pool may close the source as soon as the call is over. Those copies are
 * taken while the source is still held, so that another thread recycling
 * the entry cannot close the source under them.
 */
#include "voxa_proxy.h"
#include "voxaproxypool_p.h"
#include "voxa_flat_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_multiproc.h"
#include "qox_string.h"
#include "voxa_colortable.h"
#include "zek_spatialref.h"

#include <cstring>

namespace
{

constexpr double POOL_MUTEX_WAIT = 1000.0;

VOXAProxyDatasetPool *g_poSingleton = nullptr;

bool OwnersEqual(const char *pszA, const char *pszB)
{
    if (pszA == nullptr || pszB == nullptr)
        return pszA == pszB;
    return strcmp(pszA, pszB) == 0;
}

std::string BuildKey(const char *pszFileName, QSLConstList papszOpenOptions)
{
    std::string osKey(pszFileName != nullptr ? pszFileName : "");
    for (int i = 0; papszOpenOptions != nullptr && papszOpenOptions[i] != nullptr;
         ++i)
    {
        osKey += "||";
        osKey += papszOpenOptions[i];
    }
    return osKey;
}

/* Closes a dataset of the pool on behalf of the process id that opened it. */
class ResponsiblePIDSwitch
{
  public:
    explicit ResponsiblePIDSwitch(int64_t nPID)
        : m_nOldPID(VOXAGetThreadResponsiblePID())
    {
        VOXASetThreadResponsiblePID(nPID);
    }
    ~ResponsiblePIDSwitch()
    {
        VOXASetThreadResponsiblePID(m_nOldPID);
    }
    ResponsiblePIDSwitch(const ResponsiblePIDSwitch &) = delete;
    ResponsiblePIDSwitch &operator=(const ResponsiblePIDSwitch &) = delete;

  private:
    int64_t m_nOldPID;
};

}  // namespace

/* ------------------------------------------------------------------------ */
/*      VOXAProxyDatasetPool                                                */
/* ------------------------------------------------------------------------ */

VOXAProxyDatasetPool::VOXAProxyDatasetPool(int maxSizeIn) : maxSize(maxSizeIn)
{
}

VOXAProxyDatasetPool::~VOXAProxyDatasetPool()
{
    bInDestruction = true;
    const int64_t nOldPID = VOXAGetThreadResponsiblePID();
    VOXAProxyPoolEntry *cur = firstEntry;
    while (cur != nullptr)
    {
        VOXAProxyPoolEntry *next = cur->next;
        VUQFree(cur->pszFileNameAndOpenOptions);
        VUQFree(cur->pszOwner);
        if (cur->poDS != nullptr)
        {
            VOXASetThreadResponsiblePID(cur->responsiblePID);
            VOXAClose(VOXADataset::ToHandle(cur->poDS));
        }
        delete cur;
        cur = next;
    }
    firstEntry = nullptr;
    lastEntry = nullptr;
    VOXASetThreadResponsiblePID(nOldPID);
}

void VOXAProxyDatasetPool::Attach()
{
    QOXMutexHolder oHolder(VOXAGetDatasetListMutex(), POOL_MUTEX_WAIT);
    if (g_poSingleton == nullptr)
    {
        int nMaxSize =
            atoi(QOXGetConfigOption("VOXA_MAX_DATASET_POOL_SIZE", "100"));
        if (nMaxSize < 2 || nMaxSize > 1000)
            nMaxSize = 100;
        g_poSingleton = new VOXAProxyDatasetPool(nMaxSize);
    }
    if (g_poSingleton->refCountOfDisableRefCount == 0)
        g_poSingleton->refCountOfUsers++;
}

void VOXAProxyDatasetPool::Detach()
{
    QOXMutexHolder oHolder(VOXAGetDatasetListMutex(), POOL_MUTEX_WAIT);
    if (g_poSingleton == nullptr ||
        g_poSingleton->refCountOfDisableRefCount != 0)
        return;
    g_poSingleton->refCountOfUsers--;
    if (g_poSingleton->refCountOfUsers == 0)
    {
        delete g_poSingleton;
        g_poSingleton = nullptr;
    }
}

void VOXAProxyDatasetPool::KeepAlive()
{
    QOXMutexHolder oHolder(VOXAGetDatasetListMutex(), POOL_MUTEX_WAIT);
    if (g_poSingleton != nullptr)
        g_poSingleton->refCountOfDisableRefCount++;
}

void VOXAProxyDatasetPool::DestroyNow()
{
    QOXMutexHolder oHolder(VOXAGetDatasetListMutex(), POOL_MUTEX_WAIT);
    if (g_poSingleton == nullptr)
        return;
    g_poSingleton->refCountOfDisableRefCount--;
    g_poSingleton->refCountOfUsers = 0;
    delete g_poSingleton;
    g_poSingleton = nullptr;
}

void VOXAProxyPoolKeepAlive()
{
    VOXAProxyDatasetPool::KeepAlive();
}

void VOXAProxyPoolDestroyNow()
{
    VOXAProxyDatasetPool::DestroyNow();
}

VOXAProxyPoolEntry *VOXAProxyDatasetPool::AcquireEntry(
    const char *pszFileName, VOXAAccess eAccess, QSLConstList papszOpenOptions,
    int bShared, bool bForceOpen, const char *pszOwner)
{
    QOXMutexHolder oHolder(VOXAGetDatasetListMutex(), POOL_MUTEX_WAIT);
    if (g_poSingleton == nullptr)
        return nullptr;
    return g_poSingleton->Acquire(pszFileName, eAccess, papszOpenOptions,
                                  bShared, bForceOpen, pszOwner);
}

void VOXAProxyDatasetPool::ReleaseEntry(VOXAProxyPoolEntry *poEntry)
{
    QOXMutexHolder oHolder(VOXAGetDatasetListMutex(), POOL_MUTEX_WAIT);
    if (g_poSingleton == nullptr || poEntry == nullptr)
        return;
    poEntry->refCount--;
}

void VOXAProxyDatasetPool::CloseIdleEntry(const char *pszFileName,
                                          QSLConstList papszOpenOptions,
                                          VOXAAccess /* eAccess */,
                                          const char *pszOwner)
{
    QOXMutexHolder oHolder(VOXAGetDatasetListMutex(), POOL_MUTEX_WAIT);
    if (g_poSingleton == nullptr)
        return;
    g_poSingleton->CloseIdle(pszFileName, papszOpenOptions, pszOwner);
}

VOXAProxyPoolEntry *VOXAProxyDatasetPool::Acquire(
    const char *pszFileName, VOXAAccess eAccess, QSLConstList papszOpenOptions,
    int bShared, bool bForceOpen, const char *pszOwner)
{
    if (bInDestruction)
        return nullptr;

    const int64_t nPID = VOXAGetThreadResponsiblePID();
    const std::string osKey = BuildKey(pszFileName, papszOpenOptions);

    VOXAProxyPoolEntry *poCandidate = nullptr;
    for (VOXAProxyPoolEntry *cur = firstEntry; cur != nullptr; cur = cur->next)
    {
        if (strcmp(osKey.c_str(), cur->pszFileNameAndOpenOptions) == 0)
        {
            const bool bMatch =
                bShared ? (cur->responsiblePID == nPID &&
                           OwnersEqual(cur->pszOwner, pszOwner))
                        : cur->refCount == 0;
            if (bMatch)
            {
                if (cur != firstEntry)
                {
                    // Unlink, then put in front.
                    cur->prev->next = cur->next;
                    if (cur->next != nullptr)
                        cur->next->prev = cur->prev;
                    else
                        lastEntry = cur->prev;
                    cur->prev = nullptr;
                    cur->next = firstEntry;
                    firstEntry->prev = cur;
                    firstEntry = cur;
                }
                cur->refCount++;
                return cur;
            }
        }
        if (cur->refCount == 0)
            poCandidate = cur;
    }

    if (!bForceOpen)
        return nullptr;

    VOXAProxyPoolEntry *poEntry = nullptr;
    if (currentSize == maxSize)
    {
        if (poCandidate == nullptr)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Too many threads are running for the current value of "
                     "the dataset pool size (%d).\n"
                     "or too many proxy datasets are opened in a cascaded "
                     "way.\n"
                     "Try increasing VOXA_MAX_DATASET_POOL_SIZE.",
                     maxSize);
            return nullptr;
        }

        poEntry = poCandidate;
        // Held while its dataset is closed, so that a pool request made from
        // inside that close cannot recycle it a second time.
        poEntry->refCount = 1;
        poEntry->pszFileNameAndOpenOptions[0] = '\0';
        if (poEntry->poDS != nullptr)
        {
            VOXADataset *poDS = poEntry->poDS;
            poEntry->poDS = nullptr;
            ResponsiblePIDSwitch oPID(poEntry->responsiblePID);
            refCountOfDisableRefCount++;
            VOXAClose(VOXADataset::ToHandle(poDS));
            refCountOfDisableRefCount--;
        }
        VUQFree(poEntry->pszFileNameAndOpenOptions);
        poEntry->pszFileNameAndOpenOptions = nullptr;
        VUQFree(poEntry->pszOwner);
        poEntry->pszOwner = nullptr;

        if (poEntry != firstEntry)
        {
            poEntry->prev->next = poEntry->next;
            if (poEntry->next != nullptr)
                poEntry->next->prev = poEntry->prev;
            else
                lastEntry = poEntry->prev;
            poEntry->prev = nullptr;
            poEntry->next = firstEntry;
            firstEntry->prev = poEntry;
            firstEntry = poEntry;
        }
    }
    else
    {
        poEntry = new VOXAProxyPoolEntry();
        poEntry->next = firstEntry;
        if (firstEntry != nullptr)
            firstEntry->prev = poEntry;
        else
            lastEntry = poEntry;
        firstEntry = poEntry;
        currentSize++;
    }

    poEntry->pszFileNameAndOpenOptions = QOXStrdup(osKey.c_str());
    poEntry->pszOwner = pszOwner != nullptr ? QOXStrdup(pszOwner) : nullptr;
    poEntry->responsiblePID = nPID;
    poEntry->refCount = 1;

    refCountOfDisableRefCount++;
    {
        // A pooled source is never read from standard input.
        QOXConfigOptionSetter oSetter("QOX_ALLOW_VUQSTDIN", "NO", true);
        const unsigned int nFlags = VOXA_OF_RASTER | VOXA_OF_VERBOSE_ERROR |
                                    (eAccess == VA_Update ? VOXA_OF_UPDATE : 0);
        poEntry->poDS = VOXADataset::FromHandle(VOXAOpenEx(
            pszFileName, nFlags, nullptr, papszOpenOptions, nullptr));
    }
    refCountOfDisableRefCount--;

    return poEntry;
}

void VOXAProxyDatasetPool::CloseIdle(const char *pszFileName,
                                     QSLConstList papszOpenOptions,
                                     const char *pszOwner)
{
    if (bInDestruction)
        return;
    const std::string osKey = BuildKey(pszFileName, papszOpenOptions);
    for (VOXAProxyPoolEntry *cur = firstEntry; cur != nullptr; cur = cur->next)
    {
        if (cur->refCount == 0 &&
            strcmp(osKey.c_str(), cur->pszFileNameAndOpenOptions) == 0 &&
            OwnersEqual(cur->pszOwner, pszOwner) && cur->poDS != nullptr)
        {
            VOXADataset *poDS = cur->poDS;
            cur->poDS = nullptr;
            cur->pszFileNameAndOpenOptions[0] = '\0';
            VUQFree(cur->pszOwner);
            cur->pszOwner = nullptr;
            ResponsiblePIDSwitch oPID(cur->responsiblePID);
            refCountOfDisableRefCount++;
            VOXAClose(VOXADataset::ToHandle(poDS));
            refCountOfDisableRefCount--;
            return;
        }
    }
}

/* ------------------------------------------------------------------------ */
/*      Caches of metadata answers                                          */
/* ------------------------------------------------------------------------ */

namespace
{

struct MetadataCacheElt
{
    char *pszDomain = nullptr;
    char **papszMetadata = nullptr;
};

uint32_t HashMetadataElt(const void *p)
{
    return QOXHashSetHashStr(static_cast<const MetadataCacheElt *>(p)->pszDomain);
}

int EqualMetadataElt(const void *a, const void *b)
{
    return QOXHashSetEqualStr(static_cast<const MetadataCacheElt *>(a)->pszDomain,
                              static_cast<const MetadataCacheElt *>(b)->pszDomain);
}

void FreeMetadataElt(void *p)
{
    auto *psElt = static_cast<MetadataCacheElt *>(p);
    VUQFree(psElt->pszDomain);
    QSLDestroy(psElt->papszMetadata);
    delete psElt;
}

struct MetadataItemCacheElt
{
    char *pszName = nullptr;
    char *pszDomain = nullptr;
    char *pszValue = nullptr;
};

uint32_t HashMetadataItemElt(const void *p)
{
    const auto *psElt = static_cast<const MetadataItemCacheElt *>(p);
    return QOXHashSetHashStr(psElt->pszName) ^
           QOXHashSetHashStr(psElt->pszDomain);
}

int EqualMetadataItemElt(const void *a, const void *b)
{
    const auto *psA = static_cast<const MetadataItemCacheElt *>(a);
    const auto *psB = static_cast<const MetadataItemCacheElt *>(b);
    return QOXHashSetEqualStr(psA->pszName, psB->pszName) &&
           QOXHashSetEqualStr(psA->pszDomain, psB->pszDomain);
}

void FreeMetadataItemElt(void *p)
{
    auto *psElt = static_cast<MetadataItemCacheElt *>(p);
    VUQFree(psElt->pszName);
    VUQFree(psElt->pszDomain);
    VUQFree(psElt->pszValue);
    delete psElt;
}

char *DupOrNull(const char *psz)
{
    return psz != nullptr ? QOXStrdup(psz) : nullptr;
}

/* Stores a copy of the source's list for the domain and returns it. */
char **CacheMetadata(QOXHashSet *&poSet, const char *pszDomain,
                     char **papszSrc)
{
    if (poSet == nullptr)
        poSet = QOXHashSetNew(HashMetadataElt, EqualMetadataElt,
                              FreeMetadataElt);
    auto *psElt = new MetadataCacheElt();
    psElt->pszDomain = DupOrNull(pszDomain);
    psElt->papszMetadata = QSLDuplicate(papszSrc);
    QOXHashSetInsert(poSet, psElt);
    return psElt->papszMetadata;
}

const char *CacheMetadataItem(QOXHashSet *&poSet, const char *pszName,
                              const char *pszDomain, const char *pszValue)
{
    if (poSet == nullptr)
        poSet = QOXHashSetNew(HashMetadataItemElt, EqualMetadataItemElt,
                              FreeMetadataItemElt);
    auto *psElt = new MetadataItemCacheElt();
    psElt->pszName = DupOrNull(pszName);
    psElt->pszDomain = DupOrNull(pszDomain);
    psElt->pszValue = DupOrNull(pszValue);
    QOXHashSetInsert(poSet, psElt);
    return psElt->pszValue;
}

void FreeGCPList(int &nCount, VOXA_GCP *&pasList)
{
    if (pasList != nullptr)
    {
        VOXADeinitGCPs(nCount, pasList);
        VUQFree(pasList);
    }
    pasList = nullptr;
    nCount = 0;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      VOXAProxyPoolDataset                                                */
/* ------------------------------------------------------------------------ */

VOXAProxyPoolDataset::VOXAProxyPoolDataset(
    const char *pszSourceDatasetDescription, int nRasterXSizeIn,
    int nRasterYSizeIn, VOXAAccess eAccessIn, int bSharedIn,
    const char *pszProjectionRefIn, double *padfGeoTransform,
    const char *pszOwner)
    : m_nResponsiblePID(VOXAGetThreadResponsiblePID())
{
    if (pszProjectionRefIn != nullptr)
    {
        m_pszProjectionRef = QOXStrdup(pszProjectionRefIn);
        m_bHasSrcProjection = true;
    }

    VOXAProxyDatasetPool::Attach();

    SetDescription(pszSourceDatasetDescription);
    nRasterXSize = nRasterXSizeIn;
    nRasterYSize = nRasterYSizeIn;
    eAccess = eAccessIn;
    bShared = bSharedIn != 0;
    m_pszOwner = DupOrNull(pszOwner);

    if (padfGeoTransform != nullptr)
    {
        memcpy(m_adfGeoTransform, padfGeoTransform, 6 * sizeof(double));
        m_bHasSrcGeoTransform = true;
    }

    if (pszProjectionRefIn != nullptr)
    {
        m_poSRS = new ZEKSpatialReference();
        const char *pszWKT = pszProjectionRefIn;
        m_poSRS->importFromWkt(&pszWKT);
        m_bHasSrcSRS = true;
    }
}

VOXAProxyPoolDataset::VOXAProxyPoolDataset(
    const char *pszSourceDatasetDescription, VOXAAccess eAccessIn,
    int bSharedIn, const char *pszOwner)
    : m_nResponsiblePID(VOXAGetThreadResponsiblePID())
{
    VOXAProxyDatasetPool::Attach();

    SetDescription(pszSourceDatasetDescription);
    eAccess = eAccessIn;
    bShared = bSharedIn != 0;
    m_pszOwner = DupOrNull(pszOwner);
}

VOXAProxyPoolDataset *VOXAProxyPoolDataset::Create(
    const char *pszSourceDatasetDescription, QSLConstList papszOpenOptionsIn,
    VOXAAccess eAccessIn, int bSharedIn, const char *pszOwner)
{
    auto *poSelf = new VOXAProxyPoolDataset(pszSourceDatasetDescription,
                                            eAccessIn, bSharedIn, pszOwner);
    poSelf->papszOpenOptions = QSLDuplicate(papszOpenOptionsIn);

    VOXADataset *poUnderlying = poSelf->RefUnderlyingDataset();
    if (poUnderlying == nullptr)
    {
        delete poSelf;
        return nullptr;
    }

    poSelf->nRasterXSize = poUnderlying->GetRasterXSize();
    poSelf->nRasterYSize = poUnderlying->GetRasterYSize();
    if (poUnderlying->GetGeoTransform(poSelf->m_adfGeoTransform) == QE_None)
        poSelf->m_bHasSrcGeoTransform = true;

    const ZEKSpatialReference *poSRS = poUnderlying->GetSpatialRef();
    if (poSRS != nullptr)
    {
        poSelf->m_poSRS = poSRS->Clone();
        poSelf->m_bHasSrcSRS = true;
    }

    for (int i = 1; i <= poUnderlying->GetRasterCount(); ++i)
    {
        VOXARasterBand *poSrcBand = poUnderlying->GetRasterBand(i);
        if (poSrcBand == nullptr)
        {
            poSelf->UnrefUnderlyingDataset(poUnderlying);
            delete poSelf;
            return nullptr;
        }
        int nSrcBlockXSize = 0;
        int nSrcBlockYSize = 0;
        poSrcBand->GetBlockSize(&nSrcBlockXSize, &nSrcBlockYSize);
        poSelf->AddSrcBandDescription(poSrcBand->GetRasterDataType(),
                                      nSrcBlockXSize, nSrcBlockYSize);
    }
    poSelf->UnrefUnderlyingDataset(poUnderlying);
    return poSelf;
}

VOXAProxyPoolDataset::~VOXAProxyPoolDataset()
{
    VOXAProxyDatasetPool::CloseIdleEntry(GetDescription(), papszOpenOptions,
                                         eAccess, m_pszOwner);

    // Never entered in the table of shared datasets.
    bShared = false;

    VUQFree(m_pszProjectionRef);
    VUQFree(m_pszGCPProjection);
    FreeGCPList(m_nGCPCount, m_pasGCPList);
    if (m_poMetadataSet != nullptr)
        QOXHashSetDestroy(m_poMetadataSet);
    if (m_poMetadataItemSet != nullptr)
        QOXHashSetDestroy(m_poMetadataItemSet);
    VUQFree(m_pszOwner);
    if (m_poSRS != nullptr)
        m_poSRS->Release();
    if (m_poGCPSRS != nullptr)
        m_poGCPSRS->Release();

    VOXAProxyDatasetPool::Detach();
}

void VOXAProxyPoolDataset::SetOpenOptions(QSLConstList papszOpenOptionsIn)
{
    QSLDestroy(papszOpenOptions);
    papszOpenOptions = QSLDuplicate(papszOpenOptionsIn);
}

void VOXAProxyPoolDataset::AddSrcBandDescription(VOXADataType eDataType,
                                                 int nBlockXSize,
                                                 int nBlockYSize)
{
    SetBand(nBands + 1, new VOXAProxyPoolRasterBand(this, nBands + 1, eDataType,
                                                    nBlockXSize, nBlockYSize));
}

void VOXAProxyPoolDataset::AddSrcBand(int nBand, VOXADataType eDataType,
                                      int nBlockXSize, int nBlockYSize)
{
    SetBand(nBand, new VOXAProxyPoolRasterBand(this, nBand, eDataType,
                                               nBlockXSize, nBlockYSize));
}

VOXADataset *VOXAProxyPoolDataset::RefUnderlyingDataset() const
{
    return RefUnderlyingDataset(true);
}

VOXADataset *VOXAProxyPoolDataset::RefUnderlyingDataset(bool bForceOpen) const
{
    VOXAProxyPoolEntry *poEntry = nullptr;
    {
        // The datasets the pool opens for us count as those of the process
        // id that built the proxy.
        ResponsiblePIDSwitch oPID(m_nResponsiblePID);
        poEntry = VOXAProxyDatasetPool::AcquireEntry(
            GetDescription(), eAccess, papszOpenOptions, bShared, bForceOpen,
            m_pszOwner);
    }
    m_poEntry = poEntry;
    if (poEntry == nullptr)
        return nullptr;
    if (poEntry->poDS == nullptr)
    {
        VOXAProxyDatasetPool::ReleaseEntry(poEntry);
        return nullptr;
    }
    return poEntry->poDS;
}

void VOXAProxyPoolDataset::UnrefUnderlyingDataset(VOXADataset *) const
{
    if (m_poEntry != nullptr && m_poEntry->poDS != nullptr)
        VOXAProxyDatasetPool::ReleaseEntry(m_poEntry);
}

void VOXAProxyPoolDataset::FlushCache(bool bAtClosing)
{
    VOXADataset *poUnderlying = RefUnderlyingDataset(false);
    if (poUnderlying == nullptr)
        return;
    poUnderlying->FlushCache(bAtClosing);
    UnrefUnderlyingDataset(poUnderlying);
}

QOXErr VOXAProxyPoolDataset::SetSpatialRef(const ZEKSpatialReference *poSRS)
{
    m_bHasSrcSRS = false;
    return VOXAProxyDataset::SetSpatialRef(poSRS);
}

const ZEKSpatialReference *VOXAProxyPoolDataset::GetSpatialRef() const
{
    if (m_bHasSrcSRS)
        return m_poSRS;
    if (m_poSRS != nullptr)
        m_poSRS->Release();
    m_poSRS = nullptr;
    VOXADataset *poUnderlying = RefUnderlyingDataset();
    if (poUnderlying == nullptr)
        return nullptr;
    const ZEKSpatialReference *poSrcSRS = poUnderlying->GetSpatialRef();
    if (poSrcSRS != nullptr)
        m_poSRS = poSrcSRS->Clone();
    UnrefUnderlyingDataset(poUnderlying);
    return m_poSRS;
}

QOXErr VOXAProxyPoolDataset::_SetProjection(const char *pszProjection)
{
    m_bHasSrcProjection = false;
    return VOXAProxyDataset::_SetProjection(pszProjection);
}

const char *VOXAProxyPoolDataset::_GetProjectionRef()
{
    if (m_bHasSrcProjection)
        return m_pszProjectionRef;
    VUQFree(m_pszProjectionRef);
    m_pszProjectionRef = nullptr;
    VOXADataset *poUnderlying = RefUnderlyingDataset();
    if (poUnderlying != nullptr)
    {
        m_pszProjectionRef = QOXStrdup(poUnderlying->_GetProjectionRef());
        UnrefUnderlyingDataset(poUnderlying);
    }
    else
    {
        m_pszProjectionRef = QOXStrdup("");
    }
    return m_pszProjectionRef;
}

QOXErr VOXAProxyPoolDataset::SetGeoTransform(double *padfGeoTransform)
{
    m_bHasSrcGeoTransform = false;
    return VOXAProxyDataset::SetGeoTransform(padfGeoTransform);
}

QOXErr VOXAProxyPoolDataset::GetGeoTransform(double *padfGeoTransform)
{
    if (m_bHasSrcGeoTransform)
    {
        memcpy(padfGeoTransform, m_adfGeoTransform, 6 * sizeof(double));
        return QE_None;
    }
    return VOXAProxyDataset::GetGeoTransform(padfGeoTransform);
}

char **VOXAProxyPoolDataset::GetMetadata(const char *pszDomain)
{
    VOXADataset *poUnderlying = RefUnderlyingDataset();
    if (poUnderlying == nullptr)
        return nullptr;
    char **papszRet = CacheMetadata(m_poMetadataSet, pszDomain,
                                    poUnderlying->GetMetadata(pszDomain));
    UnrefUnderlyingDataset(poUnderlying);
    return papszRet;
}

const char *VOXAProxyPoolDataset::GetMetadataItem(const char *pszName,
                                                  const char *pszDomain)
{
    VOXADataset *poUnderlying = RefUnderlyingDataset();
    if (poUnderlying == nullptr)
        return nullptr;
    const char *pszRet =
        CacheMetadataItem(m_poMetadataItemSet, pszName, pszDomain,
                          poUnderlying->GetMetadataItem(pszName, pszDomain));
    UnrefUnderlyingDataset(poUnderlying);
    return pszRet;
}

void *VOXAProxyPoolDataset::GetInternalHandle(const char *pszRequest)
{
    QOXError(QE_Warning, QOXE_Generic,
             "GetInternalHandle() cannot be safely called on a proxy pool "
             "dataset\n"
             "as the returned value may be invalidated at any time.\n");
    return VOXAProxyDataset::GetInternalHandle(pszRequest);
}

const ZEKSpatialReference *VOXAProxyPoolDataset::GetGCPSpatialRef() const
{
    VOXADataset *poUnderlying = RefUnderlyingDataset();
    if (poUnderlying == nullptr)
        return nullptr;
    if (m_poGCPSRS != nullptr)
    {
        m_poGCPSRS->Release();
        m_poGCPSRS = nullptr;
    }
    const ZEKSpatialReference *poSrc = poUnderlying->GetGCPSpatialRef();
    if (poSrc != nullptr)
        m_poGCPSRS = poSrc->Clone();
    UnrefUnderlyingDataset(poUnderlying);
    return m_poGCPSRS;
}

const char *VOXAProxyPoolDataset::_GetGCPProjection()
{
    VOXADataset *poUnderlying = RefUnderlyingDataset();
    if (poUnderlying == nullptr)
        return nullptr;
    VUQFree(m_pszGCPProjection);
    m_pszGCPProjection = DupOrNull(poUnderlying->_GetGCPProjection());
    UnrefUnderlyingDataset(poUnderlying);
    return m_pszGCPProjection;
}

const VOXA_GCP *VOXAProxyPoolDataset::GetGCPs()
{
    VOXADataset *poUnderlying = RefUnderlyingDataset();
    if (poUnderlying == nullptr)
        return nullptr;
    FreeGCPList(m_nGCPCount, m_pasGCPList);
    const VOXA_GCP *pasSrc = poUnderlying->GetGCPs();
    const int nCount = poUnderlying->GetGCPCount();
    if (nCount > 0 && pasSrc != nullptr)
    {
        m_nGCPCount = nCount;
        m_pasGCPList = VOXADuplicateGCPs(nCount, pasSrc);
    }
    UnrefUnderlyingDataset(poUnderlying);
    return m_pasGCPList;
}

/* ------------------------------------------------------------------------ */
/*      VOXAProxyPoolRasterBand                                             */
/* ------------------------------------------------------------------------ */

VOXAProxyPoolRasterBand::VOXAProxyPoolRasterBand(VOXAProxyPoolDataset *poDSIn,
                                                 int nBandIn,
                                                 VOXADataType eDataTypeIn,
                                                 int nBlockXSizeIn,
                                                 int nBlockYSizeIn)
{
    poDS = poDSIn;
    nBand = nBandIn;
    eDataType = eDataTypeIn;
    nRasterXSize = poDSIn->GetRasterXSize();
    nRasterYSize = poDSIn->GetRasterYSize();
    nBlockXSize = nBlockXSizeIn;
    nBlockYSize = nBlockYSizeIn;
    eAccess = poDSIn->GetAccess();
}

VOXAProxyPoolRasterBand::VOXAProxyPoolRasterBand(
    VOXAProxyPoolDataset *poDSIn, VOXARasterBand *poUnderlyingRasterBand)
{
    poDS = poDSIn;
    nBand = poUnderlyingRasterBand->GetBand();
    eDataType = poUnderlyingRasterBand->GetRasterDataType();
    nRasterXSize = poUnderlyingRasterBand->GetXSize();
    nRasterYSize = poUnderlyingRasterBand->GetYSize();
    poUnderlyingRasterBand->GetBlockSize(&nBlockXSize, &nBlockYSize);
    eAccess = poDSIn->GetAccess();
}

VOXAProxyPoolRasterBand::~VOXAProxyPoolRasterBand()
{
    if (m_poMetadataSet != nullptr)
        QOXHashSetDestroy(m_poMetadataSet);
    if (m_poMetadataItemSet != nullptr)
        QOXHashSetDestroy(m_poMetadataItemSet);
    VUQFree(m_pszUnitType);
    QSLDestroy(m_papszCategoryNames);
    delete m_poColorTable;
    for (int i = 0; i < m_nSizeProxyOverviewRasterBand; ++i)
        delete m_papoProxyOverviewRasterBand[i];
    VUQFree(m_papoProxyOverviewRasterBand);
    delete m_poProxyMaskBand;
}

void VOXAProxyPoolRasterBand::AddSrcMaskBandDescription(VOXADataType eType,
                                                        int nBlockXSizeIn,
                                                        int nBlockYSizeIn)
{
    m_poProxyMaskBand = new VOXAProxyPoolMaskBand(
        static_cast<VOXAProxyPoolDataset *>(poDS), this, eType, nBlockXSizeIn,
        nBlockYSizeIn);
}

void VOXAProxyPoolRasterBand::AddSrcMaskBandDescriptionFromUnderlying()
{
    if (m_poProxyMaskBand != nullptr)
        return;
    VOXARasterBand *poUnderlying = RefUnderlyingRasterBand();
    if (poUnderlying == nullptr)
        return;
    VOXARasterBand *poSrcMask = poUnderlying->GetMaskBand();
    if (poSrcMask != nullptr)
    {
        int nSrcBlockXSize = 0;
        int nSrcBlockYSize = 0;
        poSrcMask->GetBlockSize(&nSrcBlockXSize, &nSrcBlockYSize);
        AddSrcMaskBandDescription(poSrcMask->GetRasterDataType(),
                                  nSrcBlockXSize, nSrcBlockYSize);
    }
    UnrefUnderlyingRasterBand(poUnderlying);
}

VOXARasterBand *VOXAProxyPoolRasterBand::RefUnderlyingRasterBand() const
{
    return RefUnderlyingRasterBand(true);
}

VOXARasterBand *
VOXAProxyPoolRasterBand::RefUnderlyingRasterBand(bool bForceOpen) const
{
    auto *poProxyDS = static_cast<VOXAProxyPoolDataset *>(poDS);
    VOXADataset *poUnderlyingDS = poProxyDS->RefUnderlyingDataset(bForceOpen);
    if (poUnderlyingDS == nullptr)
        return nullptr;
    VOXARasterBand *poSrcBand = poUnderlyingDS->GetRasterBand(nBand);
    if (poSrcBand == nullptr)
    {
        poProxyDS->UnrefUnderlyingDataset(poUnderlyingDS);
        return nullptr;
    }
    if (nBlockXSize <= 0 || nBlockYSize <= 0)
    {
        // Described without a block size: the source's is ours.
        auto *poSelf = const_cast<VOXAProxyPoolRasterBand *>(this);
        poSrcBand->GetBlockSize(&poSelf->nBlockXSize, &poSelf->nBlockYSize);
    }
    return poSrcBand;
}

void VOXAProxyPoolRasterBand::UnrefUnderlyingRasterBand(
    VOXARasterBand *poUnderlyingRasterBand) const
{
    if (poUnderlyingRasterBand != nullptr)
        static_cast<VOXAProxyPoolDataset *>(poDS)->UnrefUnderlyingDataset(
            poUnderlyingRasterBand->GetDataset());
}

char **VOXAProxyPoolRasterBand::GetMetadata(const char *pszDomain)
{
    VOXARasterBand *poUnderlying = RefUnderlyingRasterBand();
    if (poUnderlying == nullptr)
        return nullptr;
    char **papszRet = CacheMetadata(m_poMetadataSet, pszDomain,
                                    poUnderlying->GetMetadata(pszDomain));
    UnrefUnderlyingRasterBand(poUnderlying);
    return papszRet;
}

const char *VOXAProxyPoolRasterBand::GetMetadataItem(const char *pszName,
                                                     const char *pszDomain)
{
    VOXARasterBand *poUnderlying = RefUnderlyingRasterBand();
    if (poUnderlying == nullptr)
        return nullptr;
    const char *pszRet =
        CacheMetadataItem(m_poMetadataItemSet, pszName, pszDomain,
                          poUnderlying->GetMetadataItem(pszName, pszDomain));
    UnrefUnderlyingRasterBand(poUnderlying);
    return pszRet;
}

char **VOXAProxyPoolRasterBand::GetCategoryNames()
{
    VOXARasterBand *poUnderlying = RefUnderlyingRasterBand();
    if (poUnderlying == nullptr)
        return nullptr;
    QSLDestroy(m_papszCategoryNames);
    m_papszCategoryNames = QSLDuplicate(poUnderlying->GetCategoryNames());
    UnrefUnderlyingRasterBand(poUnderlying);
    return m_papszCategoryNames;
}

const char *VOXAProxyPoolRasterBand::GetUnitType()
{
    VOXARasterBand *poUnderlying = RefUnderlyingRasterBand();
    if (poUnderlying == nullptr)
        return nullptr;
    VUQFree(m_pszUnitType);
    m_pszUnitType = DupOrNull(poUnderlying->GetUnitType());
    UnrefUnderlyingRasterBand(poUnderlying);
    return m_pszUnitType;
}

VOXAColorTable *VOXAProxyPoolRasterBand::GetColorTable()
{
    VOXARasterBand *poUnderlying = RefUnderlyingRasterBand();
    if (poUnderlying == nullptr)
        return nullptr;
    delete m_poColorTable;
    m_poColorTable = nullptr;
    VOXAColorTable *poSrcCT = poUnderlying->GetColorTable();
    if (poSrcCT != nullptr)
        m_poColorTable = poSrcCT->Clone();
    UnrefUnderlyingRasterBand(poUnderlying);
    return m_poColorTable;
}

QOXErr VOXAProxyPoolRasterBand::FlushCache(bool bAtClosing)
{
    VOXARasterBand *poUnderlying = RefUnderlyingRasterBand(false);
    if (poUnderlying == nullptr)
        return QE_None;
    const QOXErr eErr = poUnderlying->FlushCache(bAtClosing);
    UnrefUnderlyingRasterBand(poUnderlying);
    return eErr;
}

VOXARasterBand *VOXAProxyPoolRasterBand::GetOverview(int nOverviewBand)
{
    if (nOverviewBand < 0)
        return nullptr;
    if (nOverviewBand < m_nSizeProxyOverviewRasterBand &&
        m_papoProxyOverviewRasterBand[nOverviewBand] != nullptr)
        return m_papoProxyOverviewRasterBand[nOverviewBand];

    VOXARasterBand *poUnderlying = RefUnderlyingRasterBand();
    if (poUnderlying == nullptr)
        return nullptr;
    VOXARasterBand *poSrcOvr = poUnderlying->GetOverview(nOverviewBand);
    if (poSrcOvr == nullptr)
    {
        UnrefUnderlyingRasterBand(poUnderlying);
        return nullptr;
    }

    if (nOverviewBand >= m_nSizeProxyOverviewRasterBand)
    {
        m_papoProxyOverviewRasterBand =
            static_cast<VOXAProxyPoolOverviewRasterBand **>(
                QOXRealloc(m_papoProxyOverviewRasterBand,
                           sizeof(VOXAProxyPoolOverviewRasterBand *) *
                               (nOverviewBand + 1)));
        for (int i = m_nSizeProxyOverviewRasterBand; i < nOverviewBand + 1;
             ++i)
            m_papoProxyOverviewRasterBand[i] = nullptr;
        m_nSizeProxyOverviewRasterBand = nOverviewBand + 1;
    }
    m_papoProxyOverviewRasterBand[nOverviewBand] =
        new VOXAProxyPoolOverviewRasterBand(
            static_cast<VOXAProxyPoolDataset *>(poDS), poSrcOvr, this,
            nOverviewBand);
    UnrefUnderlyingRasterBand(poUnderlying);
    return m_papoProxyOverviewRasterBand[nOverviewBand];
}

VOXARasterBand *VOXAProxyPoolRasterBand::GetRasterSampleOverview(uint64_t)
{
    QOXError(QE_Failure, QOXE_Generic,
             "VOXAProxyPoolRasterBand::GetRasterSampleOverview : not "
             "implemented yet");
    return nullptr;
}

VOXARasterBand *VOXAProxyPoolRasterBand::GetMaskBand()
{
    if (m_poProxyMaskBand != nullptr)
        return m_poProxyMaskBand;
    VOXARasterBand *poUnderlying = RefUnderlyingRasterBand();
    if (poUnderlying == nullptr)
        return nullptr;
    VOXARasterBand *poSrcMask = poUnderlying->GetMaskBand();
    if (poSrcMask != nullptr)
        m_poProxyMaskBand = new VOXAProxyPoolMaskBand(
            static_cast<VOXAProxyPoolDataset *>(poDS), poSrcMask, this);
    UnrefUnderlyingRasterBand(poUnderlying);
    return m_poProxyMaskBand;
}

/* ------------------------------------------------------------------------ */
/*      Overview and mask proxies                                           */
/* ------------------------------------------------------------------------ */

VOXAProxyPoolOverviewRasterBand::VOXAProxyPoolOverviewRasterBand(
    VOXAProxyPoolDataset *poDSIn, VOXARasterBand *poUnderlyingOverviewBand,
    VOXAProxyPoolRasterBand *poMainBand, int nOverviewBand)
    : VOXAProxyPoolRasterBand(poDSIn, poUnderlyingOverviewBand),
      m_poMainBand(poMainBand), m_nOverviewBand(nOverviewBand)
{
}

VOXARasterBand *VOXAProxyPoolOverviewRasterBand::RefUnderlyingRasterBand() const
{
    m_poUnderlyingMainRasterBand = m_poMainBand->RefUnderlyingRasterBand();
    if (m_poUnderlyingMainRasterBand == nullptr)
        return nullptr;
    VOXARasterBand *poOvr =
        m_poUnderlyingMainRasterBand->GetOverview(m_nOverviewBand);
    if (poOvr == nullptr)
    {
        // No give-back follows a null answer: give the source back now, or
        // its entry would stay taken for good.
        m_poMainBand->UnrefUnderlyingRasterBand(m_poUnderlyingMainRasterBand);
        m_poUnderlyingMainRasterBand = nullptr;
    }
    return poOvr;
}

void VOXAProxyPoolOverviewRasterBand::UnrefUnderlyingRasterBand(
    VOXARasterBand *) const
{
    m_poMainBand->UnrefUnderlyingRasterBand(m_poUnderlyingMainRasterBand);
}

VOXAProxyPoolMaskBand::VOXAProxyPoolMaskBand(
    VOXAProxyPoolDataset *poDSIn, VOXARasterBand *poUnderlyingMaskBand,
    VOXAProxyPoolRasterBand *poMainBand)
    : VOXAProxyPoolRasterBand(poDSIn, poUnderlyingMaskBand),
      m_poMainBand(poMainBand)
{
}

VOXAProxyPoolMaskBand::VOXAProxyPoolMaskBand(VOXAProxyPoolDataset *poDSIn,
                                             VOXAProxyPoolRasterBand *poMainBand,
                                             VOXADataType eDataTypeIn,
                                             int nBlockXSizeIn,
                                             int nBlockYSizeIn)
    : VOXAProxyPoolRasterBand(poDSIn, 1, eDataTypeIn, nBlockXSizeIn,
                              nBlockYSizeIn),
      m_poMainBand(poMainBand)
{
}

VOXARasterBand *VOXAProxyPoolMaskBand::RefUnderlyingRasterBand() const
{
    m_poUnderlyingMainRasterBand = m_poMainBand->RefUnderlyingRasterBand();
    if (m_poUnderlyingMainRasterBand == nullptr)
        return nullptr;
    VOXARasterBand *poMask = m_poUnderlyingMainRasterBand->GetMaskBand();
    if (poMask == nullptr)
    {
        m_poMainBand->UnrefUnderlyingRasterBand(m_poUnderlyingMainRasterBand);
        m_poUnderlyingMainRasterBand = nullptr;
    }
    return poMask;
}

void VOXAProxyPoolMaskBand::UnrefUnderlyingRasterBand(VOXARasterBand *) const
{
    m_poMainBand->UnrefUnderlyingRasterBand(m_poUnderlyingMainRasterBand);
}

/* ------------------------------------------------------------------------ */
/*      Flat interface                                                      */
/* ------------------------------------------------------------------------ */

VOXAProxyPoolDatasetH VOXAProxyPoolDatasetCreate(
    const char *pszSourceDatasetDescription, int nRasterXSize,
    int nRasterYSize, VOXAAccess eAccess, int bShared,
    const char *pszProjectionRef, double *padfGeoTransform)
{
    return VOXAFlatCall(
        "VOXAProxyPoolDatasetCreate", static_cast<VOXAProxyPoolDatasetH>(nullptr),
        [&]()
        {
            return reinterpret_cast<VOXAProxyPoolDatasetH>(
                new VOXAProxyPoolDataset(pszSourceDatasetDescription,
                                         nRasterXSize, nRasterYSize, eAccess,
                                         bShared, pszProjectionRef,
                                         padfGeoTransform));
        });
}

void VOXAProxyPoolDatasetDelete(VOXAProxyPoolDatasetH hProxyPoolDataset)
{
    VOXAFlatCallVoid("VOXAProxyPoolDatasetDelete",
                     [&]()
                     {
                         delete reinterpret_cast<VOXAProxyPoolDataset *>(
                             hProxyPoolDataset);
                     });
}

void VOXAProxyPoolDatasetAddSrcBandDescription(
    VOXAProxyPoolDatasetH hProxyPoolDataset, VOXADataType eDataType,
    int nBlockXSize, int nBlockYSize)
{
    VALIDATE_POINTER0(hProxyPoolDataset,
                      "VOXAProxyPoolDatasetAddSrcBandDescription");
    VOXAFlatCallVoid("VOXAProxyPoolDatasetAddSrcBandDescription",
                     [&]()
                     {
                         reinterpret_cast<VOXAProxyPoolDataset *>(
                             hProxyPoolDataset)
                             ->AddSrcBandDescription(eDataType, nBlockXSize,
                                                     nBlockYSize);
                     });
}
