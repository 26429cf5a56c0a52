/*
 * voxaopen.cpp: the open road (a name to an open dataset through the first
 * willing driver, with shared datasets and the recursion guard), the exits
 * that give datasets back, the listing of open datasets, and the per-thread
 * recursion record with the depth guard offered to drivers.
 */
#include "voxa_core_p.h"
#include "voxa_flat_p.h"
#include "voxa_proxy.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_multiproc.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "qox_vuq_error.h"

/* ------------------------------------------------------------------------ */
/*      Per-thread recursion record                                         */
/* ------------------------------------------------------------------------ */

namespace
{

void FreeAntiRecursion(void *pData)
{
    delete static_cast<VOXAAntiRecursionStruct *>(pData);
}

/* Enters a driver call in the thread's record, and leaves it again however
 * the call ends. */
class AntiRecursionScope
{
  public:
    AntiRecursionScope(VOXAAntiRecursionStruct &sRecord,
                       const VOXAAntiRecursionStruct::OpenContext &oContext)
        : m_sRecord(sRecord), m_oContext(oContext)
    {
        ++m_sRecord.nRecLevel;
        m_sRecord.aosDatasetNamesWithFlags.insert(m_oContext);
    }
    ~AntiRecursionScope()
    {
        --m_sRecord.nRecLevel;
        m_sRecord.aosDatasetNamesWithFlags.erase(m_oContext);
    }
    AntiRecursionScope(const AntiRecursionScope &) = delete;
    AntiRecursionScope &operator=(const AntiRecursionScope &) = delete;

  private:
    VOXAAntiRecursionStruct &m_sRecord;
    const VOXAAntiRecursionStruct::OpenContext m_oContext;
};

constexpr int MAX_OPEN_RECURSION_LEVEL = 100;

}  // namespace

VOXAAntiRecursionStruct &VOXAGetAntiRecursion()
{
    // Used only when the thread's own storage cannot be had.
    static VOXAAntiRecursionStruct sFallback;

    int bMemoryError = FALSE;
    auto psRecord = static_cast<VOXAAntiRecursionStruct *>(
        QOXGetTLSEx(QTLS_VOXAOPEN_ANTIRECURSION, &bMemoryError));
    if (bMemoryError)
        return sFallback;
    if (psRecord == nullptr)
    {
        psRecord = new VOXAAntiRecursionStruct();
        QOXSetTLSWithFreeFuncEx(QTLS_VOXAOPEN_ANTIRECURSION, psRecord,
                                FreeAntiRecursion, &bMemoryError);
        if (bMemoryError)
        {
            delete psRecord;
            return sFallback;
        }
    }
    return *psRecord;
}

VOXARecursionDepthGuard::VOXARecursionDepthGuard(
    const std::string &osIdentifier)
    : m_osIdentifier(osIdentifier),
      m_nDepth(++VOXAGetAntiRecursion().m_oMapDepth[m_osIdentifier])
{
}

VOXARecursionDepthGuard::VOXARecursionDepthGuard(
    const VOXARecursionDepthGuard &other, const std::string &osIdentifierSuffix)
    : m_osIdentifier(osIdentifierSuffix.empty()
                         ? std::string()
                         : other.m_osIdentifier + osIdentifierSuffix),
      m_nDepth(m_osIdentifier.empty()
                   ? 0
                   : ++VOXAGetAntiRecursion().m_oMapDepth[m_osIdentifier])
{
}

VOXARecursionDepthGuard::~VOXARecursionDepthGuard()
{
    if (m_osIdentifier.empty())
        return;
    auto &oMap = VOXAGetAntiRecursion().m_oMapDepth;
    auto oIter = oMap.find(m_osIdentifier);
    if (oIter != oMap.end() && --oIter->second <= 0)
        oMap.erase(oIter);
}

/* ------------------------------------------------------------------------ */
/*      Opening                                                             */
/* ------------------------------------------------------------------------ */

namespace
{

/* The options that validation examines keep their leading at signs; what
 * drivers see loses one. */
char **CleanOpenOptions(const char *const *papszOpenOptions)
{
    char **papszCleaned = QSLDuplicate(papszOpenOptions);
    for (int i = 0; papszCleaned != nullptr && papszCleaned[i] != nullptr; ++i)
    {
        if (papszCleaned[i][0] == '@')
        {
            char *pszWithout = QOXStrdup(papszCleaned[i] + 1);
            VUQFree(papszCleaned[i]);
            papszCleaned[i] = pszWithout;
        }
    }
    return papszCleaned;
}

bool DriverLacksOverviewLevelOption(VOXADriver *poDriver)
{
    const char *pszOptionList =
        poDriver->GetMetadataItem(VOXA_DMD_OPENOPTIONLIST);
    return pszOptionList == nullptr ||
           QOXString(pszOptionList).ifind("OVERVIEW_LEVEL") == std::string::npos;
}

/* The view of one overview level of poDS. */
VOXADataset *OpenOverviewLevelView(VOXADataset *poDS, int nLevel,
                                   bool bThisLevelOnly)
{
    return VOXAOpenOverviewLevelDataset(poDS, nLevel, bThisLevelOnly);
}

}  // namespace

/* The open road proper; a class so that it may stamp the dataset. */
class VOXAOpenRoad
{
  public:
    static VOXADataset *OpenEx(const char *pszFilename, unsigned int nOpenFlags,
                               const char *const *papszAllowedDrivers,
                               const char *const *papszOpenOptions,
                               const char *const *papszSiblingFiles);
};

VOXADataset *VOXAOpenRoad::OpenEx(const char *pszFilename,
                                  unsigned int nOpenFlags,
                                  const char *const *papszAllowedDrivers,
                                  const char *const *papszOpenOptions,
                                  const char *const *papszSiblingFiles)
{
    if (nOpenFlags & VOXA_OF_SHARED)
    {
        if (nOpenFlags & VOXA_OF_INTERNAL)
        {
            QOXError(QE_Failure, QOXE_BadArgument,
                     "VOXA_OF_SHARED and VOXA_OF_INTERNAL are exclusive");
            return nullptr;
        }
        VOXADataset *poShared = VOXAFindSharedDatasetAndReference(
            pszFilename,
            (nOpenFlags & VOXA_OF_UPDATE) ? VA_Update : VA_ReadOnly);
        if (poShared != nullptr)
            return poShared;
    }

    if ((nOpenFlags & VOXA_OF_KIND_MASK) == 0)
        nOpenFlags |= VOXA_OF_RASTER | VOXA_OF_VECTOR | VOXA_OF_GNM;

    VOXADriverManager *poDM = GetVOXADriverManager();
    QOXErrorReset();
    VUQErrorReset();

    VOXAOpenInfo oOpenInfo(pszFilename, static_cast<int>(nOpenFlags),
                           papszSiblingFiles);
    oOpenInfo.papszAllowedDrivers = papszAllowedDrivers;

    VOXAAntiRecursionStruct &sAntiRecursion = VOXAGetAntiRecursion();
    if (sAntiRecursion.nRecLevel == MAX_OPEN_RECURSION_LEVEL)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "VOXAOpen() called with too many recursion levels");
        return nullptr;
    }

    std::string osAllowedDrivers;
    for (int i = 0;
         papszAllowedDrivers != nullptr && papszAllowedDrivers[i] != nullptr;
         ++i)
        osAllowedDrivers += papszAllowedDrivers[i];
    const VOXAAntiRecursionStruct::OpenContext oContext(
        pszFilename, static_cast<int>(nOpenFlags), osAllowedDrivers);
    if (sAntiRecursion.aosDatasetNamesWithFlags.find(oContext) !=
        sAntiRecursion.aosDatasetNamesWithFlags.end())
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "VOXAOpen() called on %s recursively", pszFilename);
        return nullptr;
    }

    QOXStringList aosCleanedOptions(CleanOpenOptions(papszOpenOptions), TRUE);
    oOpenInfo.papszOpenOptions = aosCleanedOptions.List();
    const bool bAskedOverviewLevel =
        aosCleanedOptions.FetchNameValue("OVERVIEW_LEVEL") != nullptr;

    const int nDriverCount = poDM->GetDriverCount();
    for (int iDriver = 0; iDriver < nDriverCount; ++iDriver)
    {
        VOXADriver *poDriver = poDM->GetDriver(iDriver);
        if (poDriver == nullptr)
            continue;

        if (papszAllowedDrivers != nullptr &&
            QSLFindString(papszAllowedDrivers, poDriver->GetDescription()) < 0)
            continue;

        const unsigned int nKind =
            nOpenFlags & (VOXA_OF_RASTER | VOXA_OF_VECTOR);
        if (nKind == VOXA_OF_RASTER &&
            poDriver->GetMetadataItem(VOXA_DCAP_RASTER) == nullptr)
            continue;
        if (nKind == VOXA_OF_VECTOR &&
            poDriver->GetMetadataItem(VOXA_DCAP_VECTOR) == nullptr)
            continue;
        if ((nOpenFlags & VOXA_OF_MULTIDIM_RASTER) &&
            !(nOpenFlags & VOXA_OF_RASTER) &&
            poDriver->GetMetadataItem(VOXA_DCAP_MULTIDIM_RASTER) == nullptr)
            continue;

        if (poDriver->OpenFunc == nullptr &&
            poDriver->OpenWithDriverFunc == nullptr)
            continue;

        // A driver that does not know OVERVIEW_LEVEL gets the options
        // without it; the overview view is built after the open.
        QOXStringList aosDriverOptions;
        QOXStringList aosValidatedOptions;
        QSLConstList papszOptionsToValidate = papszOpenOptions;
        if (bAskedOverviewLevel && DriverLacksOverviewLevelOption(poDriver))
        {
            aosDriverOptions = aosCleanedOptions;
            aosDriverOptions.SetNameValue("OVERVIEW_LEVEL", nullptr);
            oOpenInfo.papszOpenOptions = aosDriverOptions.List();
            aosValidatedOptions.Assign(QSLDuplicate(papszOpenOptions), TRUE);
            aosValidatedOptions.SetNameValue("OVERVIEW_LEVEL", nullptr);
            papszOptionsToValidate = aosValidatedOptions.List();
        }

        const bool bHasIdentify = poDriver->IdentifyWithDriverFunc != nullptr ||
                                  poDriver->IdentifyFunc != nullptr;
        int nIdentifyRes = -1;
        if (poDriver->IdentifyWithDriverFunc != nullptr)
            nIdentifyRes = poDriver->IdentifyWithDriverFunc(poDriver, &oOpenInfo);
        else if (poDriver->IdentifyFunc != nullptr)
            nIdentifyRes = poDriver->IdentifyFunc(&oOpenInfo);
        if (nIdentifyRes > 0)
            VOXAValidateOpenOptions(poDriver, papszOptionsToValidate);

        VOXADataset *poDS = nullptr;
        {
            AntiRecursionScope oScope(sAntiRecursion, oContext);
            if (poDriver->OpenFunc != nullptr)
            {
                poDS = poDriver->OpenFunc(&oOpenInfo);
                if (poDS != nullptr && bHasIdentify && nIdentifyRes <= 0)
                    VOXAValidateOpenOptions(poDriver, papszOptionsToValidate);
            }
            else
            {
                poDS = poDriver->OpenWithDriverFunc(poDriver, &oOpenInfo);
            }
        }
        oOpenInfo.papszOpenOptions = aosCleanedOptions.List();

        if (poDS == nullptr)
        {
            // A driver that recognised the name but failed ends the search.
            if (QOXGetLastErrorNo() != 0 && QOXGetLastErrorType() > QE_Warning)
                return nullptr;
            continue;
        }

        poDS->nOpenFlags = static_cast<int>(nOpenFlags);
        if (poDS->GetDescription()[0] == '\0')
            poDS->SetDescription(pszFilename);
        if (poDS->poDriver == nullptr)
            poDS->poDriver = poDriver;
        if (poDS->papszOpenOptions == nullptr)
            poDS->papszOpenOptions = aosCleanedOptions.StealList();

        if (!(nOpenFlags & VOXA_OF_INTERNAL))
        {
            const int64_t nResponsiblePID = VOXAGetThreadResponsiblePID();
            if (nResponsiblePID == QOXGetPID())
                QOXDebug("VOXA", "VOXAOpen(%s, this=%p) succeeds as %s.",
                         pszFilename, poDS, poDriver->GetDescription());
            else
                QOXDebug("VOXA",
                         "VOXAOpen(%s, this=%p) succeeds as %s (pid=%d, "
                         "responsiblePID=%d).",
                         pszFilename, poDS, poDriver->GetDescription(),
                         static_cast<int>(QOXGetPID()),
                         static_cast<int>(nResponsiblePID));
            poDS->AddToDatasetOpenList();
        }

        if (nOpenFlags & VOXA_OF_SHARED)
        {
            if (strcmp(pszFilename, poDS->GetDescription()) == 0)
            {
                poDS->MarkAsShared();
            }
            else
            {
                QOXError(QE_Warning, QOXE_Unsupported,
                         "A dataset opened by VOXAOpenShared should have the "
                         "same filename (%s) and description (%s)",
                         pszFilename, poDS->GetDescription());
            }
        }

        const char *pszOvrLevel =
            QSLFetchNameValue(papszOpenOptions, "OVERVIEW_LEVEL");
        if (pszOvrLevel == nullptr)
            pszOvrLevel = QSLFetchNameValue(papszOpenOptions, "@OVERVIEW_LEVEL");
        if (pszOvrLevel != nullptr && DriverLacksOverviewLevelOption(poDriver))
        {
            const int nOvrLevel =
                EQUAL(pszOvrLevel, "NONE") ? -1 : atoi(pszOvrLevel);
            const bool bThisLevelOnly =
                nOvrLevel == -1 ||
                QOXString(pszOvrLevel).ifind("only") != std::string::npos;
            VOXADataset *poOvrDS =
                OpenOverviewLevelView(poDS, nOvrLevel, bThisLevelOnly);
            poDS->ReleaseRef();
            if (poOvrDS == nullptr && (nOpenFlags & VOXA_OF_VERBOSE_ERROR))
            {
                QOXError(QE_Failure, QOXE_CannotOpen,
                         "Cannot open overview level %d of %s", nOvrLevel,
                         pszFilename);
            }
            poDS = poOvrDS;
        }

        VUQErrorReset();
        return poDS;
    }

    if ((nOpenFlags & VOXA_OF_VERBOSE_ERROR) &&
        !VUQToQOXError(QE_Failure, QOXE_CannotOpen))
    {
        if (nDriverCount == 0)
            QOXError(QE_Failure, QOXE_CannotOpen, "No driver registered.");
        else if (oOpenInfo.bStatOK)
            QOXError(QE_Failure, QOXE_CannotOpen,
                     "`%s' not recognized as a supported file format.",
                     pszFilename);
        else
            QOXError(QE_Failure, QOXE_CannotOpen,
                     "`%s' does not exist in the file system, and is not "
                     "recognized as a supported dataset name.",
                     pszFilename);
    }
    return nullptr;
}

VOXADatasetH QOX_STDCALL VOXAOpenEx(const char *pszFilename,
                                    unsigned int nOpenFlags,
                                    const char *const *papszAllowedDrivers,
                                    const char *const *papszOpenOptions,
                                    const char *const *papszSiblingFiles)
{
    VALIDATE_POINTER1(pszFilename, "VOXAOpen", nullptr);
    return VOXAFlatCall("VOXAOpenEx", static_cast<VOXADatasetH>(nullptr),
                        [&]
                        {
                            return VOXADataset::ToHandle(
                                VOXAOpenRoad::OpenEx(pszFilename, nOpenFlags,
                                       papszAllowedDrivers, papszOpenOptions,
                                       papszSiblingFiles));
                        });
}

VOXADatasetH QOX_STDCALL VOXAOpen(const char *pszFilename, VOXAAccess eAccess)
{
    const unsigned int nUpdateFlag =
        eAccess == VA_Update ? VOXA_OF_UPDATE : 0U;
    return VOXAOpenEx(pszFilename,
                      VOXA_OF_RASTER | VOXA_OF_VERBOSE_ERROR | nUpdateFlag,
                      nullptr, nullptr, nullptr);
}

VOXADatasetH QOX_STDCALL VOXAOpenShared(const char *pszFilename,
                                        VOXAAccess eAccess)
{
    VALIDATE_POINTER1(pszFilename, "VOXAOpenShared", nullptr);
    const unsigned int nUpdateFlag =
        eAccess == VA_Update ? VOXA_OF_UPDATE : 0U;
    return VOXAOpenEx(pszFilename,
                      VOXA_OF_RASTER | VOXA_OF_VERBOSE_ERROR | VOXA_OF_SHARED |
                          nUpdateFlag,
                      nullptr, nullptr, nullptr);
}

VOXADataset *VOXADataset::Open(const char *pszFilename, unsigned int nOpenFlags,
                               const char *const *papszAllowedDrivers,
                               const char *const *papszOpenOptions,
                               const char *const *papszSiblingFiles)
{
    return FromHandle(VOXAOpenEx(pszFilename, nOpenFlags, papszAllowedDrivers,
                                 papszOpenOptions, papszSiblingFiles));
}

/* ------------------------------------------------------------------------ */
/*      Releasing                                                           */
/* ------------------------------------------------------------------------ */

void QOX_STDCALL VOXAClose(VOXADatasetH hDS)
{
    if (hDS == nullptr)
        return;
    VOXAFlatCallVoid("VOXAClose",
                     [&]
                     {
                         VOXADataset *poDS = VOXADataset::FromHandle(hDS);
                         // Only shared datasets count references down.
                         if (poDS->GetShared() && poDS->Dereference() > 0)
                             return;
                         delete poDS;
                     });
}

int QOX_STDCALL VOXAReferenceDataset(VOXADatasetH hDataset)
{
    VALIDATE_POINTER1(hDataset, "VOXAReferenceDataset", 0);
    return VOXADataset::FromHandle(hDataset)->Reference();
}

int QOX_STDCALL VOXADereferenceDataset(VOXADatasetH hDataset)
{
    VALIDATE_POINTER1(hDataset, "VOXADereferenceDataset", 0);
    return VOXADataset::FromHandle(hDataset)->Dereference();
}

int QOX_STDCALL VOXAReleaseDataset(VOXADatasetH hDataset)
{
    VALIDATE_POINTER1(hDataset, "VOXAReleaseDataset", FALSE);
    return VOXAFlatCall("VOXAReleaseDataset", FALSE,
                        [&]
                        { return VOXADataset::FromHandle(hDataset)->ReleaseRef(); });
}

/* ------------------------------------------------------------------------ */
/*      Listing                                                             */
/* ------------------------------------------------------------------------ */

void QOX_STDCALL VOXAGetOpenDatasets(VOXADatasetH **ppahDSList, int *pnCount)
{
    VALIDATE_POINTER0(ppahDSList, "VOXAGetOpenDatasets");
    VALIDATE_POINTER0(pnCount, "VOXAGetOpenDatasets");
    VOXAFlatCallVoid("VOXAGetOpenDatasets",
                     [&]
                     {
                         *ppahDSList = reinterpret_cast<VOXADatasetH *>(
                             VOXADataset::GetOpenDatasets(pnCount));
                     });
}

int QOX_STDCALL VOXADumpOpenDatasets(FILE *fp)
{
    VALIDATE_POINTER1(fp, "VOXADumpOpenDatasets", 0);
    return VOXAFlatCall("VOXADumpOpenDatasets", 0,
                        [&] { return VOXADumpOpenDatasetsInternal(fp); });
}
