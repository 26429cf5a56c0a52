/*
 * voxamultidomainmetadata.cpp: name=value lists keyed by metadata domain,
 * and their "Metadata"/"MDI" XML form.
 */
#include "voxa_priv.h"

#include "qox_error.h"
#include "qox_minixml.h"
#include "qox_string.h"

namespace
{

/* Domains whose items are kept in the order they were given: whole
 * documents and lists that callers number themselves. */
bool MDDomainKeepsOrder(const char *pszDomain)
{
    return STARTS_WITH_CI(pszDomain, "xml:") ||
           STARTS_WITH_CI(pszDomain, "json:") || EQUAL(pszDomain, "SUBDATASETS");
}

}  // namespace

VOXAMultiDomainMetadata::VOXAMultiDomainMetadata() = default;

VOXAMultiDomainMetadata::~VOXAMultiDomainMetadata()
{
    Clear();
}

void VOXAMultiDomainMetadata::Clear()
{
    aosDomainList.Clear();
    apoMetadataLists.clear();
}

int VOXAMultiDomainMetadata::FindDomain(const char *pszDomain) const
{
    if (pszDomain == nullptr)
        pszDomain = "";
    return aosDomainList.FindString(pszDomain);
}

QOXStringList *VOXAMultiDomainMetadata::GetOrCreateDomain(const char *pszDomain)
{
    if (pszDomain == nullptr)
        pszDomain = "";
    const int iDomain = FindDomain(pszDomain);
    if (iDomain >= 0)
        return apoMetadataLists[static_cast<size_t>(iDomain)].get();
    aosDomainList.AddString(pszDomain);
    apoMetadataLists.emplace_back(new QOXStringList());
    return apoMetadataLists.back().get();
}

char **VOXAMultiDomainMetadata::GetMetadata(const char *pszDomain)
{
    const int iDomain = FindDomain(pszDomain);
    if (iDomain < 0)
        return nullptr;
    return apoMetadataLists[static_cast<size_t>(iDomain)]->List();
}

QOXErr VOXAMultiDomainMetadata::SetMetadata(QSLConstList papszMetadata,
                                           const char *pszDomain)
{
    if (pszDomain == nullptr)
        pszDomain = "";
    QOXStringList *poList = GetOrCreateDomain(pszDomain);
    poList->Assign(QSLDuplicate(papszMetadata), TRUE);
    if (!MDDomainKeepsOrder(pszDomain))
        poList->Sort();
    return QE_None;
}

const char *VOXAMultiDomainMetadata::GetMetadataItem(const char *pszName,
                                                     const char *pszDomain)
{
    const int iDomain = FindDomain(pszDomain);
    if (iDomain < 0 || pszName == nullptr)
        return nullptr;
    return apoMetadataLists[static_cast<size_t>(iDomain)]->FetchNameValue(
        pszName);
}

QOXErr VOXAMultiDomainMetadata::SetMetadataItem(const char *pszName,
                                               const char *pszValue,
                                               const char *pszDomain)
{
    if (pszName == nullptr)
        return QE_None;
    GetOrCreateDomain(pszDomain)->SetNameValue(pszName, pszValue);
    return QE_None;
}

/* ------------------------------------------------------------------------ */
/*      XML form                                                            */
/* ------------------------------------------------------------------------ */

QOXXMLNode *VOXAMultiDomainMetadata::Serialize() const
{
    QOXXMLNode *psFirst = nullptr;
    QOXXMLNode *psLast = nullptr;

    const int nDomains = aosDomainList.size();
    for (int iDomain = 0; iDomain < nDomains; ++iDomain)
    {
        const char *pszDomain = aosDomainList[iDomain];
        const QOXStringList &oList = *apoMetadataLists[static_cast<size_t>(iDomain)];
        const int nItems = oList.size();
        if (nItems == 0)
            continue;

        QOXXMLNode *psMD = QOXCreateXMLNode(nullptr, QXT_Element, "Metadata");
        if (pszDomain[0] != '\0')
            QOXSetXMLValue(psMD, "#domain", pszDomain);

        bool bDone = false;
        if (STARTS_WITH_CI(pszDomain, "xml:") && nItems == 1)
        {
            // Text that is not XML is kept as a plain item below; failing to
            // parse it is not an error of the store.
            QOXXMLNode *psValueAsXML = nullptr;
            {
                QOXErrorStateKeeper oKeeper;
                QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
                psValueAsXML = QOXParseXMLString(oList[0]);
            }
            if (psValueAsXML != nullptr)
            {
                QOXSetXMLValue(psMD, "#format", "xml");
                QOXAddXMLChild(psMD, psValueAsXML);
                bDone = true;
            }
        }
        else if (STARTS_WITH_CI(pszDomain, "json:") && nItems == 1)
        {
            QOXSetXMLValue(psMD, "#format", "json");
            QOXCreateXMLNode(psMD, QXT_Text, oList[0]);
            bDone = true;
        }

        if (!bDone)
        {
            for (int i = 0; i < nItems; ++i)
            {
                char *pszKey = nullptr;
                const char *pszValue = QOXParseNameValue(oList[i], &pszKey);
                QOXXMLNode *psMDI =
                    QOXCreateXMLNode(psMD, QXT_Element, "MDI");
                QOXSetXMLValue(psMDI, "#key", pszKey != nullptr ? pszKey : "");
                QOXCreateXMLNode(psMDI, QXT_Text,
                                 pszValue != nullptr ? pszValue : "");
                VUQFree(pszKey);
            }
        }

        if (psFirst == nullptr)
            psFirst = psMD;
        else
            psLast->psNextSibling = psMD;
        psLast = psMD;
    }
    return psFirst;
}

int VOXAMultiDomainMetadata::XMLInit(const QOXXMLNode *psTree, int /*bMerge*/)
{
    if (psTree == nullptr)
        return !aosDomainList.empty();

    for (const QOXXMLNode *psMetadata = psTree->psFirstChild;
         psMetadata != nullptr; psMetadata = psMetadata->psNextSibling)
    {
        if (psMetadata->eNodeType != QXT_Element ||
            !EQUAL(psMetadata->pszValue, "Metadata"))
            continue;

        const char *pszDomain = QOXGetXMLValue(psMetadata, "domain", "");
        const char *pszFormat = QOXGetXMLValue(psMetadata, "format", "");
        QOXStringList *poList = GetOrCreateDomain(pszDomain);

        if (EQUAL(pszFormat, "xml"))
        {
            const QOXXMLNode *psSubDoc = psMetadata->psFirstChild;
            while (psSubDoc != nullptr && psSubDoc->eNodeType == QXT_Attribute)
                psSubDoc = psSubDoc->psNextSibling;
            char *pszDoc = QOXSerializeXMLTree(psSubDoc);
            poList->Clear();
            poList->AddString(pszDoc != nullptr ? pszDoc : "");
            VUQFree(pszDoc);
        }
        else if (EQUAL(pszFormat, "json"))
        {
            const QOXXMLNode *psText = psMetadata->psFirstChild;
            while (psText != nullptr && psText->eNodeType != QXT_Text)
                psText = psText->psNextSibling;
            if (psText != nullptr)
            {
                poList->Clear();
                poList->AddString(psText->pszValue);
            }
        }
        else
        {
            for (const QOXXMLNode *psMDI = psMetadata->psFirstChild;
                 psMDI != nullptr; psMDI = psMDI->psNextSibling)
            {
                if (psMDI->eNodeType != QXT_Element ||
                    !EQUAL(psMDI->pszValue, "MDI"))
                    continue;
                const QOXXMLNode *psKey = psMDI->psFirstChild;
                if (psKey == nullptr || psKey->eNodeType != QXT_Attribute ||
                    psKey->psFirstChild == nullptr ||
                    psKey->psNextSibling == nullptr)
                    continue;
                const char *pszName = psKey->psFirstChild->pszValue;
                const char *pszValue = psKey->psNextSibling->pszValue;
                if (pszName != nullptr && pszValue != nullptr)
                    poList->SetNameValue(pszName, pszValue);
            }
        }
    }

    return !aosDomainList.empty();
}
