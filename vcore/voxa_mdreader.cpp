/*
 * voxa_mdreader.cpp: the satellite metadata reader base, the manager that
 * picks a reader for an image, and the helpers the readers share.
 */
#include "voxa_mdreader.h"
#include "voxa_mdreader_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_minixml.h"
#include "qox_string.h"
#include "qox_time.h"
#include "qox_vuq.h"
#include "voxa_priv.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

namespace
{

/* XML nesting deeper than this is not flattened: it only guards the
 * recursion against hostile files. */
constexpr int MDREADER_MAX_XML_DEPTH = 256;

constexpr size_t MDREADER_MAX_NAME = 510;

std::string MDReaderCut(const std::string &osText)
{
    return osText.size() > MDREADER_MAX_NAME ? osText.substr(0, MDREADER_MAX_NAME)
                                             : osText;
}

}  // namespace

/* ---- shared helpers ---- */

QOXString VOXATrimEnclosingChar(const QOXString &osText, char cChar)
{
    if (osText.empty())
        return osText;
    size_t nStart = 0;
    size_t nEnd = osText.size();
    if (osText[0] == cChar)
        nStart = 1;
    if (nEnd > nStart && osText[nEnd - 1] == cChar)
        nEnd--;
    return osText.substr(nStart, nEnd - nStart);
}

QOXString VOXATrimQuoteMarks(const QOXString &osText)
{
    return VOXATrimEnclosingChar(VOXATrimEnclosingChar(osText, '"'), '\'');
}

bool VOXAFileHeaderContains(const char *pszFileName, const char *pszNeedle,
                            size_t nBufferSize)
{
    if (pszFileName == nullptr || pszNeedle == nullptr || nBufferSize == 0)
        return false;
    VUQLFILE *fp = VUQFOpenL(pszFileName, "r");
    if (fp == nullptr)
        return false;
    std::vector<char> achBuffer(nBufferSize + 1, '\0');
    const size_t nRead = VUQFReadL(achBuffer.data(), 1, nBufferSize, fp);
    VUQFCloseL(fp);
    if (nRead == 0)
        return false;
    achBuffer[nRead] = '\0';
    return strstr(achBuffer.data(), pszNeedle) != nullptr;
}

/* ---- reader base ---- */

VOXAMDReaderBase::VOXAMDReaderBase(const char * /*pszPath*/,
                                   char ** /*papszSiblingFiles*/)
{
}

VOXAMDReaderBase::~VOXAMDReaderBase()
{
    QSLDestroy(m_papszIMDMD);
    QSLDestroy(m_papszRPCMD);
    QSLDestroy(m_papszIMAGERYMD);
    QSLDestroy(m_papszDEFAULTMD);
}

char **VOXAMDReaderBase::GetMetadataDomain(const char *pszDomain)
{
    LoadMetadata();
    if (pszDomain == nullptr)
        return nullptr;
    if (EQUAL(pszDomain, MD_DOMAIN_DEFAULT))
        return m_papszDEFAULTMD;
    if (EQUAL(pszDomain, MD_DOMAIN_IMD))
        return m_papszIMDMD;
    if (EQUAL(pszDomain, MD_DOMAIN_RPC))
        return m_papszRPCMD;
    if (EQUAL(pszDomain, MD_DOMAIN_IMAGERY))
        return m_papszIMAGERYMD;
    return nullptr;
}

void VOXAMDReaderBase::LoadMetadata()
{
    m_bIsMetadataLoad = true;
}

int64_t VOXAMDReaderBase::GetAcquisitionTimeFromString(const char *pszDateTime)
{
    if (pszDateTime == nullptr)
        return 0;
    int iYear = 0, iMonth = 0, iDay = 0, iHours = 0, iMin = 0, iSec = 0;
    const int r = sscanf(pszDateTime, "%d-%d-%dT%d:%d:%d.%*dZ", &iYear, &iMonth,
                         &iDay, &iHours, &iMin, &iSec);
    if (r != 6)
        return 0;
    return VOXAMDReaderTimeFromFields(iYear, iMonth, iDay, iHours, iMin, iSec);
}

void VOXAMDReaderBase::AddAcquisitionTime(const char *pszDateTime)
{
    const int64_t nTime = GetAcquisitionTimeFromString(pszDateTime);
    struct tm sTime;
    memset(&sTime, 0, sizeof(sTime));
    QOXUnixTimeToYMDHMS(nTime, &sTime);
    char szBuffer[80];
    strftime(szBuffer, sizeof(szBuffer), MD_DATETIMEFORMAT, &sTime);
    m_papszIMAGERYMD =
        QSLAddNameValue(m_papszIMAGERYMD, MD_NAME_ACQDATETIME, szBuffer);
}

bool VOXAMDReaderBase::FillMetadata(VOXAMultiDomainMetadata *poMDMD)
{
    if (poMDMD == nullptr)
        return false;
    LoadMetadata();

    const std::pair<const char *, char **> aoDomains[] = {
        {MD_DOMAIN_IMD, m_papszIMDMD},
        {MD_DOMAIN_RPC, m_papszRPCMD},
        {MD_DOMAIN_IMAGERY, m_papszIMAGERYMD},
        {MD_DOMAIN_DEFAULT, m_papszDEFAULTMD}};
    for (const auto &oDomain : aoDomains)
    {
        if (oDomain.second == nullptr || oDomain.second[0] == nullptr)
            continue;
        char **papszMD = QSLDuplicate(poMDMD->GetMetadata(oDomain.first));
        papszMD = QSLMerge(papszMD, oDomain.second);
        poMDMD->SetMetadata(papszMD, oDomain.first);
        QSLDestroy(papszMD);
    }
    return true;
}

char **VOXAMDReaderBase::AddXMLNameValueToList(char **papszList,
                                               const char *pszName,
                                               const char *pszValue)
{
    return QSLAddNameValue(papszList, pszName, pszValue);
}

char **VOXAMDReaderBase::ReadXMLToList(QOXXMLNode *psNode, char **papszList,
                                       const char *pszName)
{
    return ReadXMLToListWithRules(psNode, papszList, pszName,
                                  XMLFlattenRules());
}

char **VOXAMDReaderBase::ReadXMLToListWithRules(QOXXMLNode *psNode,
                                                char **papszList,
                                                const char *pszName,
                                                const XMLFlattenRules &sRules)
{
    return ReadXMLToListLevel(psNode, papszList, pszName ? pszName : "", 0,
                              sRules);
}

char **VOXAMDReaderBase::ReadXMLToListLevel(QOXXMLNode *psNode,
                                            char **papszList,
                                            const char *pszName, int nDepth,
                                            const XMLFlattenRules &sRules)
{
    /* The walk along the siblings of a top-level node is a loop, so that a
     * long run of siblings cannot exhaust the stack. */
    for (; psNode != nullptr; psNode = psNode->psNextSibling)
    {
        if (nDepth > MDREADER_MAX_XML_DEPTH)
            return papszList;

        if (psNode->eNodeType == QXT_Text)
        {
            if (!sRules.bTextNeedsPrefix || pszName[0] != '\0')
                papszList = AddXMLNameValueToList(papszList, pszName,
                                                  psNode->pszValue);
        }
        else if (psNode->eNodeType == QXT_Element &&
                 (sRules.pszSkippedElement == nullptr ||
                  !EQUAL(psNode->pszValue, sRules.pszSkippedElement)))
        {
            int nAddIndex = 0;
            bool bReset = false;
            const std::string osParent =
                pszName[0] != '\0' ? pszName : psNode->pszValue;
            for (QOXXMLNode *psChild = psNode->psFirstChild;
                 psChild != nullptr; psChild = psChild->psNextSibling)
            {
                if (psChild->eNodeType == QXT_Element)
                {
                    if (bReset)
                    {
                        nAddIndex = 0;
                        bReset = false;
                    }
                    if (psChild->psNextSibling != nullptr)
                    {
                        if (EQUAL(psChild->pszValue,
                                  psChild->psNextSibling->pszValue))
                        {
                            nAddIndex++;
                        }
                        else if (nAddIndex > 0)
                        {
                            nAddIndex++;
                            bReset = true;
                        }
                    }
                    else if (nAddIndex > 0)
                    {
                        nAddIndex++;
                    }

                    std::string osItem = psChild->pszValue;
                    if (nAddIndex > 0)
                        osItem += "_" + std::to_string(nAddIndex);
                    const std::string osFull =
                        MDReaderCut(osParent + "." + MDReaderCut(osItem));
                    papszList =
                        ReadXMLToListLevel(psChild, papszList, osFull.c_str(),
                                           nDepth + 1, sRules);
                }
                else if (psChild->eNodeType == QXT_Attribute)
                {
                    if (!sRules.bAttributes)
                        continue;
                    const std::string osAttr =
                        std::string(pszName) + "." + psChild->pszValue;
                    papszList = AddXMLNameValueToList(
                        papszList, osAttr.c_str(),
                        psChild->psFirstChild ? psChild->psFirstChild->pszValue
                                              : "");
                }
                else
                {
                    papszList =
                        ReadXMLToListLevel(psChild, papszList, osParent.c_str(),
                                           nDepth + 1, sRules);
                }
            }
        }

        if (pszName[0] != '\0')
            break;
    }
    return papszList;
}

/* ---- manager ---- */

VOXAMDReaderManager::VOXAMDReaderManager() = default;

VOXAMDReaderManager::~VOXAMDReaderManager()
{
    delete m_pReader;
}

VOXAMDReaderBase *VOXAMDReaderManager::GetReader(const char *pszPath,
                                                 char **papszSiblingFiles,
                                                 unsigned int nType)
{
    if (pszPath == nullptr || !VOXAAllowsSidecarFiles(pszPath))
        return nullptr;

    using Factory = VOXAMDReaderBase *(*)(const char *, char **);
    struct Entry
    {
        unsigned int nFlag;
        Factory pfnCreate;
    };
    /* The try order, which is not the order of the bits. */
    static const Entry asReaders[] = {
        {MDRF_DIGITALGLOBE,
         [](const char *p, char **s) -> VOXAMDReaderBase *
         { return new VOXAMDReaderDigitalGlobe(p, s); }},
        {MDRF_ORBVIEW, [](const char *p, char **s) -> VOXAMDReaderBase *
         { return new VOXAMDReaderOrbView(p, s); }},
        {MDRF_GEOEYE, [](const char *p, char **s) -> VOXAMDReaderBase *
         { return new VOXAMDReaderGeoEye(p, s); }},
        {MDRF_LANDSAT, [](const char *p, char **s) -> VOXAMDReaderBase *
         { return new VOXAMDReaderLandsat(p, s); }},
        {MDRF_PLEIADES, [](const char *p, char **s) -> VOXAMDReaderBase *
         { return new VOXAMDReaderPleiades(p, s); }},
        {MDRF_SPOT, [](const char *p, char **s) -> VOXAMDReaderBase *
         { return new VOXAMDReaderSpot(p, s); }},
        {MDRF_RESURSDK1, [](const char *p, char **s) -> VOXAMDReaderBase *
         { return new VOXAMDReaderResursDK1(p, s); }},
        {MDRF_RAPIDEYE, [](const char *p, char **s) -> VOXAMDReaderBase *
         { return new VOXAMDReaderRapidEye(p, s); }},
        {MDRF_KOMPSAT, [](const char *p, char **s) -> VOXAMDReaderBase *
         { return new VOXAMDReaderKompsat(p, s); }},
        {MDRF_EROS, [](const char *p, char **s) -> VOXAMDReaderBase *
         { return new VOXAMDReaderEROS(p, s); }},
        {MDRF_ALOS, [](const char *p, char **s) -> VOXAMDReaderBase *
         { return new VOXAMDReaderALOS(p, s); }},
    };

    for (const Entry &oEntry : asReaders)
    {
        if ((nType & oEntry.nFlag) == 0)
            continue;
        std::unique_ptr<VOXAMDReaderBase> poReader(
            oEntry.pfnCreate(pszPath, papszSiblingFiles));
        if (poReader->HasRequiredFiles())
        {
            delete m_pReader;
            m_pReader = poReader.release();
            return m_pReader;
        }
    }
    return nullptr;
}
