/*
 * zekavcbin.cpp: the "AVCBin" data source, layer and driver over a binary
 * coverage directory.
 */
#include "zek_avc.h"

#include "voxa_frmts.h"

#include <climits>
#include <cstring>

/************************************************************************/
/*                            ZEKAVCBinLayer                            */
/************************************************************************/

ZEKAVCBinLayer::ZEKAVCBinLayer(ZEKAVCBinDataSource *poDS,
                               const AVCSection &sSection)
    : ZEKAVCLayer(sSection.eType, poDS), m_sSection(sSection)
{
    BuildFeatureDefn(sSection.osName.c_str());

    const char *pszCover = poDS->GetCoverage()->osCoverName.c_str();
    std::string osTable;
    switch (m_eSectionType)
    {
        case AVCFilePAL:
        case AVCFileLAB:
            osTable = std::string(pszCover) + ".PAT";
            break;
        case AVCFileRPL:
            osTable = std::string(pszCover) + ".PAT" + sSection.osName;
            break;
        case AVCFileARC:
            osTable = std::string(pszCover) + ".AAT";
            break;
        default:
            break;
    }
    if (osTable.size() > 127)
        osTable.resize(127);
    m_osTableName = osTable;
    if (!m_osTableName.empty())
        AttachTable();
}

ZEKAVCBinLayer::~ZEKAVCBinLayer()
{
    AVCBinReadCloseFile(m_hFile);
    AVCBinReadCloseFile(m_hTable);
}

AVCCoverageHandle *ZEKAVCBinLayer::Cover()
{
    return static_cast<ZEKAVCBinDataSource *>(m_poDS)->GetCoverage();
}

/* The layer's table (its section found by name, blanks trimmed), or
 * null. */
AVCBinFileHandle *ZEKAVCBinLayer::OpenTable()
{
    AVCCoverageHandle *psCover = Cover();
    for (const auto &s : psCover->asSections)
    {
        if (s.eType != AVCFileTABLE)
            continue;
        const size_t nFirst = s.osName.find_first_not_of(' ');
        const size_t nLast = s.osName.find_last_not_of(' ');
        const std::string osName =
            nFirst == std::string::npos
                ? std::string()
                : s.osName.substr(nFirst, nLast - nFirst + 1);
        if (!EQUAL(osName.c_str(), m_osTableName.c_str()))
            continue;
        const bool bDBF = psCover->eLayout == AVCCoverPC ||
                          psCover->eLayout == AVCCoverPC2;
        const std::string osPath = bDBF
                                       ? psCover->osCoverPath + s.osFilename
                                       : psCover->osInfoPath;
        return AVCBinReadOpenFile(osPath.c_str(), m_osTableName.c_str(),
                                  psCover->eLayout, AVCFileTABLE,
                                  psCover->psCP);
    }
    return nullptr;
}

/* Opens the table for the layer's fields; the handle is closed again. */
bool ZEKAVCBinLayer::AttachTable()
{
    AVCCoverageHandle *psCover = Cover();
    AVCBinFileHandle *hTable = OpenTable();
    if (hTable == nullptr)
    {
        m_osTableName.clear();
        return false;
    }
    m_nTableBaseField = m_poFeatureDefn->GetFieldCount();
    if (m_eSectionType == AVCFileLAB)
    {
        for (const auto &s : psCover->asSections)
        {
            if (s.eType == AVCFilePAL)
            {
                m_nTableAttrIndex = m_poFeatureDefn->GetFieldIndex("PolyId");
                break;
            }
        }
    }
    AddTableFields(hTable->psTableDef);
    AVCBinReadCloseFile(hTable);
    return true;
}

void ZEKAVCBinLayer::ResetReading()
{
    AVCBinReadCloseFile(m_hFile);
    m_hFile = nullptr;
    AVCBinReadCloseFile(m_hTable);
    m_hTable = nullptr;
    m_bNeedReset = false;
    m_bEOF = false;
    m_nNextFID = 1;
}

ZEKFeature *ZEKAVCBinLayer::GetFeature(VIntBig nFID)
{
    return GetFeatureInternal(nFID, false);
}

ZEKFeature *ZEKAVCBinLayer::GetFeatureInternal(VIntBig nFID, bool bSequential)
{
    if (!bSequential && (nFID < INT_MIN || nFID > INT_MAX))
        return nullptr;
    AVCCoverageHandle *psCover = Cover();
    if (m_hFile == nullptr)
    {
        m_hFile = AVCBinReadOpenFile(psCover->osCoverPath.c_str(),
                                     m_sSection.osFilename.c_str(),
                                     psCover->eLayout, m_eSectionType,
                                     psCover->psCP);
        if (m_hFile == nullptr)
            return nullptr;
    }

    void *pRecord = nullptr;
    if (!bSequential)
    {
        m_bNeedReset = true;
        pRecord = AVCBinReadObjectByIndex(m_hFile, static_cast<int>(nFID));
    }
    else
    {
        while ((pRecord = AVCBinReadNextObject(m_hFile)) != nullptr &&
               !RecordInFilter(pRecord))
            m_nNextFID++;
    }
    if (pRecord == nullptr)
        return nullptr;

    ZEKFeature *poFeature = RecordToFeature(pRecord);
    if (m_eSectionType == AVCFileLAB)
        poFeature->SetFID(bSequential ? m_nNextFID++ : nFID);
    if (m_eSectionType == AVCFilePAL || m_eSectionType == AVCFileRPL)
        AssemblePolygon(poFeature, static_cast<AVCPolygonRecord *>(pRecord));

    if (!m_osTableName.empty())
    {
        if (m_hTable == nullptr)
        {
            m_hTable = OpenTable();
            if (m_hTable == nullptr)
                return poFeature;
        }
        const VIntBig nKey =
            m_nTableAttrIndex == -1
                ? poFeature->GetFID()
                : poFeature->GetFieldAsInteger(m_nTableAttrIndex);
        std::vector<AVCFieldValue> *pasFields = nullptr;
        if (nKey > 0 && nKey <= INT_MAX)
        {
            if (m_hTable->hDBF != nullptr)
            {
                /* dBase rows are read by number: position the cursor just
                 * before the row. */
                m_hTable->nCurDBFRecord = static_cast<int>(nKey) - 2;
                pasFields = AVCBinReadTableRecord(m_hTable);
            }
            else
            {
                pasFields = static_cast<std::vector<AVCFieldValue> *>(
                    AVCBinReadObjectByIndex(m_hTable, static_cast<int>(nKey)));
            }
        }
        if (pasFields != nullptr)
            CopyTableRecord(poFeature, m_nTableBaseField, m_hTable->psTableDef,
                            *pasFields);
    }
    return poFeature;
}

ZEKFeature *ZEKAVCBinLayer::ReadNextSerial()
{
    return GetFeatureInternal(SERIAL_ACCESS_FID, true);
}

int ZEKAVCBinLayer::TestCapability(const char *pszCap)
{
    return m_eSectionType == AVCFileARC && EQUAL(pszCap, "RandomRead");
}

/************************************************************************/
/*                          ZEKAVCBinDataSource                         */
/************************************************************************/

ZEKAVCBinDataSource::~ZEKAVCBinDataSource()
{
    for (auto *poLayer : m_apoLayers)
        delete poLayer;
    m_apoLayers.clear();
    AVCCoverageClose(m_psAVC);
}

bool ZEKAVCBinDataSource::OpenCoverage(const char *pszPath, bool bTestOpen)
{
    if (bTestOpen)
        QOXPushErrorHandler(QOXQuietErrorHandler);
    m_psAVC = AVCCoverageOpen(pszPath);
    if (bTestOpen)
    {
        QOXPopErrorHandler();
        QOXErrorReset();
    }
    if (m_psAVC == nullptr)
        return false;

    m_osName = pszPath;
    m_osCoverageName = m_psAVC->osCoverName;

    for (const auto &s : m_psAVC->asSections)
    {
        if (s.eType != AVCFilePRJ)
            continue;
        AVCBinFileHandle *hFile = AVCBinReadOpenFile(
            m_psAVC->osCoverPath.c_str(), s.osFilename.c_str(),
            m_psAVC->eLayout, AVCFilePRJ, m_psAVC->psCP);
        if (hFile != nullptr && m_poSRS == nullptr)
        {
            m_poSRS = new ZEKSpatialReference();
            m_poSRS->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
            if (m_poSRS->importFromESRI(hFile->papszPrj) != ZEKERR_NONE)
            {
                QOXError(QE_Warning, QOXE_Generic,
                         "Failed to parse PRJ section, ignoring.");
                m_poSRS->Release();
                m_poSRS = nullptr;
            }
        }
        AVCBinReadCloseFile(hFile);
    }

    for (const auto &s : m_psAVC->asSections)
    {
        switch (s.eType)
        {
            case AVCFileARC:
            case AVCFilePAL:
            case AVCFileCNT:
            case AVCFileLAB:
            case AVCFileTXT:
            case AVCFileTX6:
            case AVCFileRPL:
                m_apoLayers.push_back(new ZEKAVCBinLayer(this, s));
                break;
            default:
                break;
        }
    }
    return !m_apoLayers.empty();
}

/************************************************************************/
/*                               Driver                                 */
/************************************************************************/

namespace
{

VOXADataset *AVCBinOpen(VOXAOpenInfo *poOpenInfo)
{
    if (poOpenInfo->eAccess == VA_Update || !poOpenInfo->bStatOK)
        return nullptr;
    if (poOpenInfo->fpL != nullptr)
    {
        char **papszSiblings = poOpenInfo->GetSiblingFiles();
        if (papszSiblings != nullptr)
        {
            bool bADF = false;
            for (int i = 0; papszSiblings[i] && !bADF; i++)
            {
                const char *pszExt = strrchr(papszSiblings[i], '.');
                bADF = pszExt != nullptr && EQUAL(pszExt + 1, "ADF");
            }
            if (!bADF)
                return nullptr;
        }
    }
    auto *poDS = new ZEKAVCBinDataSource();
    if (!poDS->OpenCoverage(poOpenInfo->pszFilename, true) ||
        poDS->GetLayerCount() == 0)
    {
        delete poDS;
        return nullptr;
    }
    return poDS;
}

}  // namespace

void RegisterZEKAVCBin()
{
    if (VOXAGetDriverByName("AVCBin") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("AVCBin");
    poDriver->SetMetadataItem(VOXA_DCAP_VECTOR, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME, "Arc/Info Binary Coverage");
    poDriver->SetMetadataItem(VOXA_DMD_HELPTOPIC,
                              "drivers/vector/avcbin.html");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");
    poDriver->SetMetadataItem("DCAP_MULTIPLE_VECTOR_LAYERS", "YES");
    poDriver->OpenFunc = AVCBinOpen;
    GetVOXADriverManager()->RegisterDriver(poDriver);
}
