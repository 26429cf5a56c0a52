/*
 * zekavce00layer.cpp: a layer over one indexed section of an E00 file, with
 * its attribute table joined through a second reader positioned at the
 * table's section.
 */
#include "zek_avc.h"

#include <cstring>

ZEKAVCE00Layer::ZEKAVCE00Layer(ZEKAVCE00DataSource *poDS,
                               const AVCSection &sSection)
    : ZEKAVCLayer(sSection.eType, poDS), m_sSection(sSection)
{
    BuildFeatureDefn(sSection.osName.c_str());
}

ZEKAVCE00Layer::~ZEKAVCE00Layer()
{
    AVCE00ReaderClose(m_psRead);
    AVCE00ReaderClose(m_psTableRead);
}

bool ZEKAVCE00Layer::AttachTable(const AVCSection &sTable)
{
    if (m_psTableRead != nullptr)
        return false;
    const char *pszSuffix = nullptr;
    if (m_eSectionType == AVCFileARC)
        pszSuffix = ".AAT";
    else if (m_eSectionType == AVCFilePAL || m_eSectionType == AVCFileLAB)
        pszSuffix = ".PAT";
    else
        return false;
    std::string osUpper = sTable.osName;
    for (char &c : osUpper)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    if (osUpper.find(pszSuffix) == std::string::npos)
        return false;

    m_psTableRead = AVCE00ReaderOpen(sTable.osFilename.c_str());
    if (m_psTableRead == nullptr)
        return false;
    if (AVCE00ReaderGotoSection(m_psTableRead, &sTable, false) != 0)
    {
        AVCE00ReaderClose(m_psTableRead);
        m_psTableRead = nullptr;
        return false;
    }
    /* The first read completes the definition and consumes row 1. */
    m_nTablePos = AVCE00ReaderNextObject(m_psTableRead) != nullptr ? 1 : 0;
    m_bNeedReset = true;
    m_osTablePath = sTable.osFilename;
    m_sTableSection = sTable;
    m_nTableBaseField = m_poFeatureDefn->GetFieldCount();

    if (m_eSectionType == AVCFileLAB)
    {
        for (const auto &sSect :
             static_cast<ZEKAVCE00DataSource *>(m_poDS)->GetSections())
        {
            if (sSect.eType == AVCFilePAL)
            {
                m_nTableAttrIndex = m_poFeatureDefn->GetFieldIndex("PolyId");
                break;
            }
        }
    }

    const AVCTableDefinition *psDef = m_psTableRead->psParseState->psTableDef;
    if (psDef != nullptr)
    {
        AddTableFields(psDef);
        return true;
    }
    AVCE00ReaderClose(m_psTableRead);
    m_psTableRead = nullptr;
    m_nTableAttrIndex = -1;
    return false;
}

bool ZEKAVCE00Layer::PositionReader()
{
    if (m_psRead == nullptr)
        return false;
    return AVCE00ReaderGotoSection(m_psRead, &m_sSection, false) == 0;
}

void ZEKAVCE00Layer::ResetReading()
{
    if (m_psRead != nullptr)
        PositionReader();
    if (m_psTableRead != nullptr)
        AVCE00ReaderGotoSection(m_psTableRead, &m_sTableSection, false);
    m_nTablePos = 0;
    m_bNeedReset = false;
    m_bEOF = false;
    m_nNextFID = 1;
}

ZEKFeature *ZEKAVCE00Layer::GetFeature(VIntBig nFID)
{
    if (nFID < 0 && nFID != SERIAL_ACCESS_FID)
        return nullptr;

    if (m_psRead == nullptr)
    {
        m_psRead = AVCE00ReaderOpen(m_sSection.osFilename.c_str());
        if (m_psRead == nullptr)
            return nullptr;
        if (!PositionReader())
        {
            AVCE00ReaderClose(m_psRead);
            m_psRead = nullptr;
            return nullptr;
        }
        m_nNextFID = 1;
    }

    void *pObj = nullptr;
    if (nFID == SERIAL_ACCESS_FID)
    {
        m_bLastWasSequential = true;
        while ((pObj = AVCE00ReaderNextObject(m_psRead)) != nullptr &&
               m_psRead->psParseState->eFileType != AVCFileUnknown &&
               !RecordInFilter(pObj))
            m_nNextFID++;
    }
    else
    {
        m_bNeedReset = true;
        if (nFID < m_nNextFID || m_bLastWasSequential)
        {
            m_bLastWasSequential = false;
            if (!PositionReader())
                return nullptr;
            m_nNextFID = 1;
        }
        do
        {
            pObj = AVCE00ReaderNextObject(m_psRead);
            m_nNextFID++;
        } while (pObj != nullptr && m_nNextFID <= nFID);
    }
    if (pObj == nullptr ||
        m_psRead->psParseState->eFileType != m_eSectionType)
        return nullptr;

    ZEKFeature *poFeature = RecordToFeature(pObj);
    if (m_eSectionType == AVCFileLAB)
    {
        if (nFID == SERIAL_ACCESS_FID)
            poFeature->SetFID(m_nNextFID++);
        else
            poFeature->SetFID(nFID);
    }
    if (m_eSectionType == AVCFilePAL || m_eSectionType == AVCFileRPL)
        AssemblePolygon(poFeature, static_cast<AVCPolygonRecord *>(pObj));

    if (m_psTableRead != nullptr)
    {
        const VIntBig nKey =
            m_nTableAttrIndex == -1
                ? poFeature->GetFID()
                : poFeature->GetFieldAsInteger(m_nTableAttrIndex);
        if (m_nTablePos >= nKey)
        {
            if (AVCE00ReaderGotoSection(m_psTableRead, &m_sTableSection,
                                        false) != 0)
                return poFeature;
            m_nTablePos = 0;
        }
        void *pRow = nullptr;
        while (m_nTablePos < nKey)
        {
            pRow = AVCE00ReaderNextObject(m_psTableRead);
            if (pRow == nullptr)
                return poFeature;
            m_nTablePos++;
        }
        const AVCE00ParseState *psInfo = m_psTableRead->psParseState;
        if (pRow != nullptr && psInfo->psTableDef != nullptr &&
            psInfo->eFileType == AVCFileTABLE)
            CopyTableRecord(poFeature, m_nTableBaseField, psInfo->psTableDef,
                            *static_cast<std::vector<AVCFieldValue> *>(pRow));
    }
    return poFeature;
}

ZEKFeature *ZEKAVCE00Layer::ReadNextSerial()
{
    return GetFeature(SERIAL_ACCESS_FID);
}

VIntBig ZEKAVCE00Layer::GetFeatureCount(int bForce)
{
    if (m_poAttrFilter != nullptr || m_poSpatialFilter != nullptr)
        return ZEKLayer::GetFeatureCount(bForce);
    if (bForce && m_nFeatureCount < 0)
    {
        if (m_sSection.nFeatureCount < 0)
            m_nFeatureCount = ZEKLayer::GetFeatureCount(bForce);
        else
            m_nFeatureCount = m_sSection.nFeatureCount -
                              (m_eSectionType == AVCFilePAL ? 1 : 0);
    }
    return m_nFeatureCount;
}
