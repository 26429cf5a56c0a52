/*
 * zekavce00datasource.cpp: the "AVCE00" data source and driver: one layer
 * per geometry section of the E00 index, attribute tables handed to the
 * layers, the projection section read on first request.
 */
#include "zek_avc.h"

#include "voxa_frmts.h"

#include <cstring>

namespace
{
const char *const pszCompressedMsg =
    "This looks like a compressed E00 file and cannot be processed "
    "directly. You may need to uncompress it first using the E00compr "
    "library or the e00conv program.";
}  // namespace

ZEKAVCE00DataSource::~ZEKAVCE00DataSource()
{
    AVCE00ReaderClose(m_psE00);
    m_psE00 = nullptr;
    for (auto *poLayer : m_apoLayers)
        delete poLayer;
    m_apoLayers.clear();
}

bool ZEKAVCE00DataSource::OpenE00File(const char *pszPath, bool bTestOpen)
{
    bool bCompressed = false;
    if (bTestOpen)
        QOXPushErrorHandler(QOXQuietErrorHandler);
    m_psE00 = AVCE00ReaderOpen(pszPath);
    if (bTestOpen)
    {
        bCompressed = QOXGetLastErrorNo() == QOXE_CannotOpen &&
                      strstr(QOXGetLastErrorMsg(), "compressed E00") !=
                          nullptr;
        QOXPopErrorHandler();
        QOXErrorReset();
    }

    if (m_psE00 == nullptr)
    {
        if (bCompressed)
            QOXError(QE_Failure, QOXE_CannotOpen, "%s", pszCompressedMsg);
        return false;
    }

    m_osName = pszPath;
    m_osCoverageName = pszPath;
    /* A copy: the layers' readers reposition independently. */
    const std::vector<AVCSection> asSections = m_psE00->asSections;
    for (const auto &sSect : asSections)
    {
        switch (sSect.eType)
        {
            case AVCFileARC:
            case AVCFilePAL:
            case AVCFileCNT:
            case AVCFileLAB:
            case AVCFileTXT:
            case AVCFileRPL:
                m_apoLayers.push_back(new ZEKAVCE00Layer(this, sSect));
                break;
            case AVCFileTABLE:
                for (auto *poLayer : m_apoLayers)
                    static_cast<ZEKAVCE00Layer *>(poLayer)->AttachTable(
                        sSect);
                break;
            default:
                break;
        }
    }
    return !m_apoLayers.empty();
}

ZEKSpatialReference *ZEKAVCE00DataSource::GetCoverageSRS()
{
    if (m_bSRSFetched || m_psE00 == nullptr)
        return m_poSRS;
    m_bSRSFetched = true;

    const AVCSection *psPrj = nullptr;
    for (const auto &sSect : m_psE00->asSections)
    {
        if (sSect.eType == AVCFilePRJ)
        {
            psPrj = &sSect;
            break;
        }
    }
    if (psPrj == nullptr)
        return nullptr;
    const AVCSection sPrj = *psPrj;
    if (AVCE00ReaderGotoSection(m_psE00, &sPrj, false) != 0)
        return nullptr;
    void *pObj = AVCE00ReaderNextObject(m_psE00);
    if (pObj == nullptr || m_psE00->psParseState->eFileType != AVCFilePRJ)
        return nullptr;

    m_poSRS = new ZEKSpatialReference();
    m_poSRS->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    if (m_poSRS->importFromESRI(static_cast<char **>(pObj)) != ZEKERR_NONE)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "Failed to parse PRJ section, ignoring.");
        m_poSRS->Release();
        m_poSRS = nullptr;
    }
    return m_poSRS;
}

/************************************************************************/
/*                               Driver                                 */
/************************************************************************/

namespace
{

int AVCE00Identify(VOXAOpenInfo *poOpenInfo)
{
    const char *pszExt = strrchr(poOpenInfo->pszFilename, '.');
    if (pszExt == nullptr || !EQUAL(pszExt + 1, "E00"))
        return FALSE;
    if (poOpenInfo->pabyHeader == nullptr || poOpenInfo->nHeaderBytes < 6)
        return FALSE;
    const char *pszHeader =
        reinterpret_cast<const char *>(poOpenInfo->pabyHeader);
    if (!STARTS_WITH_CI(pszHeader, "EXP  0") &&
        !STARTS_WITH_CI(pszHeader, "EXP  1"))
        return FALSE;
    /* Grid exchange files share the header. */
    if (strstr(pszHeader, "GRD  2") != nullptr ||
        strstr(pszHeader, "GRD  3") != nullptr)
        return FALSE;
    return TRUE;
}

VOXADataset *AVCE00Open(VOXAOpenInfo *poOpenInfo)
{
    if (!AVCE00Identify(poOpenInfo) || poOpenInfo->eAccess == VA_Update)
        return nullptr;
    auto *poDS = new ZEKAVCE00DataSource();
    if (!poDS->OpenE00File(poOpenInfo->pszFilename, true) ||
        poDS->GetLayerCount() == 0)
    {
        delete poDS;
        return nullptr;
    }
    return poDS;
}

}  // namespace

void RegisterZEKAVCE00()
{
    if (VOXAGetDriverByName("AVCE00") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("AVCE00");
    poDriver->SetMetadataItem(VOXA_DCAP_VECTOR, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME,
                              "Arc/Info E00 (ASCII) Coverage");
    poDriver->SetMetadataItem(VOXA_DMD_EXTENSION, "e00");
    poDriver->SetMetadataItem(VOXA_DMD_HELPTOPIC,
                              "drivers/vector/avce00.html");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");
    poDriver->OpenFunc = AVCE00Open;
    poDriver->IdentifyFunc = AVCE00Identify;
    GetVOXADriverManager()->RegisterDriver(poDriver);
}
