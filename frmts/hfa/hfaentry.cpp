/*
 * hfaentry.cpp: the node tree of an HFA file: nodes read lazily from their
 * headers, found by path, their data read and stored through the
 * dictionary, created, grown, deleted, placed at the end of the file and
 * written back.
 */
#include "hfa_p.h"

#include "qox_error.h"

#include <cerrno>
#include <climits>
#include <cstring>

namespace
{

const int nMaxDescendantDepth = 50;

}  // namespace

uint32_t HFAReserveSpace(hfainfo *psInfo, uint32_t nBytes)
{
    const uint32_t nOffset = psInfo->nFileEnd;
    psInfo->nFileEnd += nBytes;
    return nOffset;
}

HFAEntry::HFAEntry(const char *pszDictionary, const char *pszTypeNameIn,
                   int nDataSizeIn, uint8_t *pabyDataIn)
    : nDataSize(static_cast<uint32_t>(nDataSizeIn)), pabyData(pabyDataIn),
      bOwnsFileRecord(true)
{
    psInfo = new hfainfo();
    psInfo->poRootEntry = this;
    psInfo->poDict = new HFADictionary(pszDictionary);
    QOXStrlcpy(szTypeName, pszTypeNameIn, sizeof(szTypeName));
    poType = psInfo->poDict->FindType(szTypeName);
}

HFAEntry::~HFAEntry()
{
    VUQFree(pabyData);
    /* Long sibling chains are freed without recursing once per sibling. */
    HFAEntry *poIter = poNext;
    poNext = nullptr;
    while (poIter != nullptr)
    {
        HFAEntry *poFollowing = poIter->poNext;
        poIter->poNext = nullptr;
        delete poIter;
        poIter = poFollowing;
    }
    delete poChild;
    if (bOwnsFileRecord)
    {
        delete psInfo->poDict;
        delete psInfo;
    }
}

HFAEntry *HFAEntry::ReadNode(hfainfo *psInfoIn, uint32_t nPos,
                             HFAEntry *poParentIn, HFAEntry *poPrevIn)
{
    if (!psInfoIn->oReadNodePositions.insert(nPos).second)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Entry at offset %u of %s is linked from more than one "
                 "place; ignoring the second link.",
                 nPos, psInfoIn->pszLeafName ? psInfoIn->pszLeafName : "");
        return nullptr;
    }
    uint32_t anEntryNums[6] = {};
    uint8_t abyHeader[24];
    if (VUQFSeekL(psInfoIn->fpFile, nPos, SEEK_SET) != 0 ||
        VUQFReadL(abyHeader, 24, 1, psInfoIn->fpFile) < 1)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "VUQFReadL(%p,6*4) @ %u failed in HFAEntry().\n%s",
                 static_cast<void *>(psInfoIn->fpFile), nPos,
                 VUQStrerror(errno));
        return nullptr;
    }
    for (int i = 0; i < 6; ++i)
        anEntryNums[i] = HFAGetU32(abyHeader + 4 * i);

    HFAEntry *poEntry = new HFAEntry();
    poEntry->psInfo = psInfoIn;
    poEntry->nFilePos = nPos;
    poEntry->poParent = poParentIn;
    poEntry->poPrev = poPrevIn;
    poEntry->nNextPos = anEntryNums[0];
    poEntry->nChildPos = anEntryNums[3];
    poEntry->nDataPos = anEntryNums[4];
    poEntry->nDataSize = anEntryNums[5];

    if (VUQFReadL(poEntry->szName, 64, 1, psInfoIn->fpFile) < 1 ||
        VUQFReadL(poEntry->szTypeName, 32, 1, psInfoIn->fpFile) < 1)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "VUQFReadL() failed in HFAEntry().");
        delete poEntry;
        return nullptr;
    }
    poEntry->szName[63] = '\0';
    poEntry->szTypeName[31] = '\0';
    return poEntry;
}

HFAEntry *HFAEntry::CreateNode(hfainfo *psInfoIn, const char *pszNodeName,
                               const char *pszTypeName, HFAEntry *poParentIn)
{
    HFAEntry *poEntry = new HFAEntry();
    poEntry->psInfo = psInfoIn;
    poEntry->poParent = poParentIn;
    QOXStrlcpy(poEntry->szName, pszNodeName, sizeof(poEntry->szName));
    QOXStrlcpy(poEntry->szTypeName, pszTypeName, sizeof(poEntry->szTypeName));
    poEntry->MarkDirty();

    if (poParentIn != nullptr)
    {
        HFAEntry *poLast = poParentIn->GetChild();
        if (poLast == nullptr)
        {
            poParentIn->poChild = poEntry;
            poParentIn->MarkDirty();
        }
        else
        {
            while (poLast->GetNext() != nullptr)
                poLast = poLast->GetNext();
            poLast->poNext = poEntry;
            poEntry->poPrev = poLast;
            poLast->MarkDirty();
        }
    }
    return poEntry;
}

HFAEntry *HFAEntry::CreateFromMIFObject(HFAEntry *poContainer,
                                        const char *pszMIFObjectPath)
{
    QOXString osFieldName;

    /* The dictionary is a character array in some dictionaries and an
     * Emif_String object in others (the definition this library writes):
     * read as text, the object would give its number form, not the text. */
    osFieldName.Printf("%s.%s", pszMIFObjectPath, "MIFDictionary.string");
    const char *pszField = poContainer->GetStringField(osFieldName.c_str());
    if (pszField == nullptr)
    {
        osFieldName.Printf("%s.%s", pszMIFObjectPath, "MIFDictionary");
        pszField = poContainer->GetStringField(osFieldName.c_str());
    }
    if (pszField == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "Cannot find %s entry",
                 osFieldName.c_str());
        return nullptr;
    }
    const QOXString osDictionary = pszField;

    osFieldName.Printf("%s.%s", pszMIFObjectPath, "type.string");
    pszField = poContainer->GetStringField(osFieldName.c_str());
    if (pszField == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "Cannot find %s entry",
                 osFieldName.c_str());
        return nullptr;
    }
    const QOXString osType = pszField;

    osFieldName.Printf("%s.%s", pszMIFObjectPath, "MIFObject");
    int nRemaining = 0;
    pszField =
        poContainer->GetStringField(osFieldName.c_str(), nullptr, &nRemaining);
    if (pszField == nullptr)
    {
        /* An empty object has no bytes to point at: report its size. */
        const int nCount = poContainer->GetFieldCount(osFieldName.c_str());
        if (nCount == 0)
        {
            QOXError(QE_Failure, QOXE_Generic, "Invalid MIF object size (%d)",
                     nCount);
            return nullptr;
        }
        QOXError(QE_Failure, QOXE_Generic, "Cannot find %s entry",
                 osFieldName.c_str());
        return nullptr;
    }
    /* The byte count is the item count of the pointer header that
     * precedes the bytes. */
    const int nMIFObjectSize = static_cast<int>(
        HFAGetU32(reinterpret_cast<const uint8_t *>(pszField) - 8));
    if (nMIFObjectSize <= 0)
    {
        QOXError(QE_Failure, QOXE_Generic, "Invalid MIF object size (%d)",
                 nMIFObjectSize);
        return nullptr;
    }
    if (nMIFObjectSize > nRemaining)
    {
        QOXError(QE_Failure, QOXE_Generic, "Invalid MIF object size (%d > %d)",
                 nMIFObjectSize, nRemaining);
        return nullptr;
    }
    uint8_t *pabyData =
        static_cast<uint8_t *>(VUQ_MALLOC_VERBOSE(nMIFObjectSize + 1));
    if (pabyData == nullptr)
        return nullptr;
    memcpy(pabyData, pszField, nMIFObjectSize);
    pabyData[nMIFObjectSize] = '\0';
    return new HFAEntry(osDictionary.c_str(), osType.c_str(), nMIFObjectSize,
                        pabyData);
}

/************************************************************************/
/*                              Navigation                              */
/************************************************************************/

HFAEntry *HFAEntry::GetChild()
{
    if (poChild == nullptr && nChildPos != 0)
    {
        /* A child stored where this node or one of its ancestors lies
         * would make the tree endless. */
        for (const HFAEntry *poIter = this; poIter != nullptr;
             poIter = poIter->poParent)
        {
            if (poIter->nFilePos == nChildPos)
            {
                QOXError(QE_Warning, QOXE_Generic,
                         "Corrupt (looping) entry in %s, ignoring some "
                         "entries after %s.",
                         psInfo->pszLeafName ? psInfo->pszLeafName : "",
                         szName);
                nChildPos = 0;
                return nullptr;
            }
        }
        poChild = ReadNode(psInfo, nChildPos, this, nullptr);
        if (poChild == nullptr)
            nChildPos = 0;
    }
    return poChild;
}

bool HFAEntry::LoopsBackTo(uint32_t nPos) const
{
    for (const HFAEntry *poIter = this; poIter != nullptr;
         poIter = poIter->poPrev)
    {
        if (poIter->nFilePos == nPos)
            return true;
    }
    /* A chain that returns to the parent (or any ancestor) loops too. */
    for (const HFAEntry *poIter = poParent; poIter != nullptr;
         poIter = poIter->poParent)
    {
        if (poIter->nFilePos == nPos)
            return true;
    }
    return false;
}

HFAEntry *HFAEntry::GetNext()
{
    if (poNext == nullptr && nNextPos != 0)
    {
        if (LoopsBackTo(nNextPos))
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "Corrupt (looping) entry in %s, ignoring some entries "
                     "after %s.",
                     psInfo->pszLeafName ? psInfo->pszLeafName : "", szName);
            nNextPos = 0;
            return nullptr;
        }
        poNext = ReadNode(psInfo, nNextPos, poParent, this);
        if (poNext == nullptr)
            nNextPos = 0;
    }
    return poNext;
}

HFAEntry *HFAEntry::GetNamedChild(const char *pszName)
{
    size_t nNameLen = 0;
    while (pszName[nNameLen] != '.' && pszName[nNameLen] != '\0' &&
           pszName[nNameLen] != ':')
        nNameLen++;

    for (HFAEntry *poEntry = GetChild(); poEntry != nullptr;
         poEntry = poEntry->GetNext())
    {
        if (strlen(poEntry->szName) != nNameLen ||
            !EQUALN(poEntry->szName, pszName, nNameLen))
            continue;
        if (pszName[nNameLen] == '.')
        {
            HFAEntry *poResult =
                poEntry->GetNamedChild(pszName + nNameLen + 1);
            if (poResult != nullptr)
                return poResult;
        }
        else
        {
            return poEntry;
        }
    }
    return nullptr;
}

void HFAEntry::FindDescendantsRec(std::vector<HFAEntry *> &apoRes,
                                  const char *pszName, const char *pszType,
                                  int nDepth, bool &bFailed)
{
    if (nDepth >= nMaxDescendantDepth)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Bad entry structure: recursion detected !");
        bFailed = true;
        return;
    }
    for (HFAEntry *poEntry = GetChild(); poEntry != nullptr && !bFailed;
         poEntry = poEntry->GetNext())
    {
        if ((pszName == nullptr || EQUAL(poEntry->GetName(), pszName)) &&
            (pszType == nullptr || EQUAL(poEntry->GetType(), pszType)))
            apoRes.push_back(poEntry);
        poEntry->FindDescendantsRec(apoRes, pszName, pszType, nDepth + 1,
                                    bFailed);
    }
}

std::vector<HFAEntry *> HFAEntry::FindDescendants(const char *pszName,
                                                  const char *pszType)
{
    std::vector<HFAEntry *> apoRes;
    bool bFailed = false;
    FindDescendantsRec(apoRes, pszName, pszType, 0, bFailed);
    return apoRes;
}

/************************************************************************/
/*                                 Data                                 */
/************************************************************************/

void HFAEntry::SetName(const char *pszNodeName)
{
    memset(szName, 0, sizeof(szName));
    QOXStrlcpy(szName, pszNodeName, sizeof(szName));
    MarkDirty();
}

void HFAEntry::MarkDirty()
{
    bDirty = true;
    psInfo->bEntriesDirty = true;
}

HFAType *HFAEntry::GetTypeDefn()
{
    if (poType == nullptr && psInfo->poDict != nullptr)
        poType = psInfo->poDict->FindType(szTypeName);
    return poType;
}

void HFAEntry::LoadData()
{
    if (pabyData != nullptr || nDataSize == 0)
        return;
    if (nDataSize > INT_MAX - 1)
    {
        QOXError(QE_Failure, QOXE_Generic, "Invalid value for nDataSize = %u",
                 nDataSize);
        return;
    }
    if (psInfo->fpFile == nullptr)
        return;
    /* Data said to lie past the end of the file cannot be read: fail as
     * the read would, without first allocating what a damaged size
     * claims. */
    if (static_cast<uint64_t>(nDataPos) + nDataSize > psInfo->nFileEnd)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "VUQFReadL() failed in HFAEntry::LoadData().");
        return;
    }
    pabyData = static_cast<uint8_t *>(VUQMalloc(nDataSize + 1));
    if (pabyData == nullptr)
        return;
    if (VUQFSeekL(psInfo->fpFile, nDataPos, SEEK_SET) < 0)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "VUQFSeekL() failed in HFAEntry::LoadData().");
        VUQFree(pabyData);
        pabyData = nullptr;
        return;
    }
    if (VUQFReadL(pabyData, 1, nDataSize, psInfo->fpFile) < nDataSize)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "VUQFReadL() failed in HFAEntry::LoadData().");
        VUQFree(pabyData);
        pabyData = nullptr;
        return;
    }
    pabyData[nDataSize] = '\0';
    GetTypeDefn();
}

uint8_t *HFAEntry::EnsureDataSize(int nNewSize)
{
    if (GetTypeDefn() == nullptr)
        return nullptr;
    if (nNewSize == 0 && poType->nFixedSize > 0)
        nNewSize = poType->nFixedSize;

    if (static_cast<int64_t>(static_cast<int32_t>(nDataSize)) < nNewSize &&
        nNewSize > 0)
    {
        LoadData();
        uint8_t *pabyNew = static_cast<uint8_t *>(
            VUQ_REALLOC_VERBOSE(pabyData, static_cast<size_t>(nNewSize) + 1));
        if (pabyNew == nullptr)
            return nullptr;
        const uint32_t nOldSize = pabyData != nullptr ? nDataSize : 0;
        pabyData = pabyNew;
        memset(pabyData + nOldSize, 0, nNewSize + 1 - nOldSize);
        nDataSize = static_cast<uint32_t>(nNewSize);
        MarkDirty();

        if (nFilePos != 0)
        {
            nFilePos = 0;
            nDataPos = 0;
            if (poPrev != nullptr)
                poPrev->MarkDirty();
            if (poNext != nullptr)
                poNext->MarkDirty();
            if (poChild != nullptr)
                poChild->MarkDirty();
            if (poParent != nullptr)
                poParent->MarkDirty();
        }
    }
    else
    {
        LoadData();
    }
    return pabyData;
}

/************************************************************************/
/*                             Field values                             */
/************************************************************************/

namespace
{

/* Splits "node.path:field" into the node reached from poEntry and the field
 * path; poEntry itself when there is no ":". Null when the node is missing. */
HFAEntry *HFAResolveNodePath(HFAEntry *poEntry, const char *&pszFieldPath)
{
    const char *pszColon = strchr(pszFieldPath, ':');
    if (pszColon == nullptr)
        return poEntry;
    const std::string osNode(pszFieldPath, pszColon - pszFieldPath);
    HFAEntry *poFound = poEntry->GetNamedChild(osNode.c_str());
    pszFieldPath = pszColon + 1;
    return poFound;
}

}  // namespace

bool HFAEntry::GetFieldValue(const char *pszFieldPath, char chReqType,
                             void *pReqReturn, int *pnRemaining)
{
    HFAEntry *poEntry = HFAResolveNodePath(this, pszFieldPath);
    if (poEntry == nullptr)
        return false;
    if (poEntry != this)
        return poEntry->GetFieldValue(pszFieldPath, chReqType, pReqReturn,
                                      pnRemaining);

    LoadData();
    if (pabyData == nullptr || poType == nullptr)
        return false;
    return poType->GetInstValue(pszFieldPath, pabyData, nDataPos,
                                static_cast<int>(nDataSize), chReqType,
                                pReqReturn, pnRemaining);
}

int HFAEntry::GetFieldCount(const char *pszFieldPath, QOXErr * /* peErr */)
{
    HFAEntry *poEntry = HFAResolveNodePath(this, pszFieldPath);
    if (poEntry == nullptr)
        return -1;
    if (poEntry != this)
        return poEntry->GetFieldCount(pszFieldPath);

    LoadData();
    if (pabyData == nullptr || poType == nullptr)
        return -1;
    return poType->GetInstCount(pszFieldPath, pabyData, nDataPos,
                                static_cast<int>(nDataSize));
}

int HFAEntry::GetIntField(const char *pszFieldPath, QOXErr *peErr)
{
    int nIntValue = 0;
    if (!GetFieldValue(pszFieldPath, 'i', &nIntValue, nullptr))
    {
        if (peErr != nullptr)
            *peErr = QE_Failure;
        return 0;
    }
    if (peErr != nullptr)
        *peErr = QE_None;
    return nIntValue;
}

int64_t HFAEntry::GetBigIntField(const char *pszFieldPath, QOXErr *peErr)
{
    char szFullFieldPath[1024];
    QOXsnprintf(szFullFieldPath, sizeof(szFullFieldPath), "%s[0]",
                pszFieldPath);
    const uint32_t nLow =
        static_cast<uint32_t>(GetIntField(szFullFieldPath, peErr));
    if (peErr != nullptr && *peErr != QE_None)
        return 0;
    QOXsnprintf(szFullFieldPath, sizeof(szFullFieldPath), "%s[1]",
                pszFieldPath);
    const uint32_t nHigh =
        static_cast<uint32_t>(GetIntField(szFullFieldPath, peErr));
    if (peErr != nullptr && *peErr != QE_None)
        return 0;
    return static_cast<int64_t>((static_cast<uint64_t>(nHigh) << 32) | nLow);
}

double HFAEntry::GetDoubleField(const char *pszFieldPath, QOXErr *peErr)
{
    double dfDoubleValue = 0.0;
    if (!GetFieldValue(pszFieldPath, 'd', &dfDoubleValue, nullptr))
    {
        if (peErr != nullptr)
            *peErr = QE_Failure;
        return 0.0;
    }
    if (peErr != nullptr)
        *peErr = QE_None;
    return dfDoubleValue;
}

const char *HFAEntry::GetStringField(const char *pszFieldPath, QOXErr *peErr,
                                     int *pnRemaining)
{
    const char *pszResult = nullptr;
    if (!GetFieldValue(pszFieldPath, 's', &pszResult, pnRemaining))
    {
        if (peErr != nullptr)
            *peErr = QE_Failure;
        return nullptr;
    }
    if (peErr != nullptr)
        *peErr = QE_None;
    return pszResult;
}

QOXErr HFAEntry::SetFieldValue(const char *pszFieldPath, char chReqType,
                               void *pValue)
{
    HFAEntry *poEntry = HFAResolveNodePath(this, pszFieldPath);
    if (poEntry == nullptr)
        return QE_Failure;
    if (poEntry != this)
        return poEntry->SetFieldValue(pszFieldPath, chReqType, pValue);

    LoadData();
    if (GetTypeDefn() == nullptr)
        return QE_Failure;
    if (poType->nFixedSize > 0 &&
        static_cast<uint32_t>(poType->nFixedSize) > nDataSize)
        EnsureDataSize(poType->nFixedSize);
    if (pabyData == nullptr)
        return QE_Failure;

    MarkDirty();
    return poType->SetInstValue(pszFieldPath, pabyData, nDataPos,
                                static_cast<int>(nDataSize), chReqType,
                                pValue);
}

QOXErr HFAEntry::SetIntField(const char *pszFieldPath, int nValue)
{
    return SetFieldValue(pszFieldPath, 'i', &nValue);
}

QOXErr HFAEntry::SetDoubleField(const char *pszFieldPath, double dfValue)
{
    return SetFieldValue(pszFieldPath, 'd', &dfValue);
}

QOXErr HFAEntry::SetStringField(const char *pszFieldPath,
                                const char *pszValue)
{
    return SetFieldValue(pszFieldPath, 's', const_cast<char *>(pszValue));
}

void HFAEntry::DumpFieldValues(FILE *fp, const char *pszPrefix)
{
    if (pszPrefix == nullptr)
        pszPrefix = "";
    LoadData();
    if (pabyData == nullptr || poType == nullptr)
        return;
    poType->DumpInstValue(fp, pabyData, nDataPos, static_cast<int>(nDataSize),
                          pszPrefix);
}

/************************************************************************/
/*                                Writing                               */
/************************************************************************/

void HFAEntry::AssignFilePositions()
{
    if (nFilePos == 0)
    {
        nFilePos = HFAReserveSpace(psInfo,
                                   psInfo->nEntryHeaderSize + nDataSize);
        MarkDirty();
        if (nDataSize > 0)
            nDataPos = nFilePos + psInfo->nEntryHeaderSize;
    }
    for (HFAEntry *poIter = poChild; poIter != nullptr;
         poIter = poIter->poNext)
        poIter->AssignFilePositions();
}

QOXErr HFAEntry::WriteToFile()
{
    if (poParent == nullptr)
        AssignFilePositions();

    if (bDirty)
    {
        if (poNext != nullptr)
            nNextPos = poNext->nFilePos;
        if (poChild != nullptr)
            nChildPos = poChild->nFilePos;

        if (VUQFSeekL(psInfo->fpFile, nFilePos, SEEK_SET) != 0)
        {
            QOXError(QE_Failure, QOXE_FileAccess,
                     "Failed to seek to %d for writing, out of disk space?",
                     static_cast<int>(nFilePos));
            return QE_Failure;
        }

        uint8_t abyHeader[124] = {};
        HFAPutU32(abyHeader, nNextPos);
        HFAPutU32(abyHeader + 4, poPrev != nullptr ? poPrev->nFilePos : 0);
        HFAPutU32(abyHeader + 8, poParent != nullptr ? poParent->nFilePos : 0);
        HFAPutU32(abyHeader + 12, nChildPos);
        HFAPutU32(abyHeader + 16, nDataPos);
        HFAPutU32(abyHeader + 20, nDataSize);
        memcpy(abyHeader + 24, szName, 64);
        memcpy(abyHeader + 88, szTypeName, 32);
        if (VUQFWriteL(abyHeader, 124, 1, psInfo->fpFile) != 1)
        {
            QOXError(QE_Failure, QOXE_FileAccess,
                     "Failed to write HFAEntry %s(%s), out of disk space?",
                     szName, szTypeName);
            return QE_Failure;
        }

        if (nDataSize > 0 && pabyData != nullptr)
        {
            if (VUQFSeekL(psInfo->fpFile, nDataPos, SEEK_SET) != 0 ||
                VUQFWriteL(pabyData, nDataSize, 1, psInfo->fpFile) != 1)
            {
                QOXError(QE_Failure, QOXE_FileAccess,
                         "Failed to write %d bytes HFAEntry %s(%s) data, out "
                         "of disk space?",
                         static_cast<int>(nDataSize), szName, szTypeName);
                return QE_Failure;
            }
        }
    }

    for (HFAEntry *poIter = poChild; poIter != nullptr;
         poIter = poIter->poNext)
    {
        const QOXErr eErr = poIter->WriteToFile();
        if (eErr != QE_None)
            return eErr;
    }

    bDirty = false;
    return QE_None;
}

void HFAEntry::DetachAndDelete(HFAEntry *poEntry)
{
    const uint32_t nSuccessor =
        poEntry->poNext != nullptr ? poEntry->poNext->nFilePos
                                   : poEntry->nNextPos;

    if (poEntry->poPrev != nullptr)
    {
        poEntry->poPrev->poNext = poEntry->poNext;
        poEntry->poPrev->nNextPos = nSuccessor;
        poEntry->poPrev->MarkDirty();
    }
    if (poEntry->poParent != nullptr &&
        poEntry->poParent->poChild == poEntry)
    {
        poEntry->poParent->poChild = poEntry->poNext;
        poEntry->poParent->nChildPos = nSuccessor;
        poEntry->poParent->MarkDirty();
    }
    if (poEntry->poNext != nullptr)
        poEntry->poNext->poPrev = poEntry->poPrev;

    poEntry->poNext = nullptr;
    poEntry->poPrev = nullptr;
    poEntry->poParent = nullptr;
    delete poEntry;
}
