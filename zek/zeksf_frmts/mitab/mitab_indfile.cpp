/*
 * mitab_indfile.cpp: the ".ind" attribute index file of MapInfo tables.
 * Up to 29 B-trees share one file of 512-byte blocks; each keeps the nodes
 * of its current search path in memory, so that FindNext and runs of
 * insertions touch only the blocks they change. The generic attribute
 * indexes of other layers keep their ".ind" files through the storage
 * adapter at the end of this file.
 */
#include "mitab_priv.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "zek_miattrind_p.h"

#include <algorithm>
#include <cstring>

namespace
{

constexpr int32_t kINDMagicCookie = 24242424;

int32_t TABINDGetInt32(const uint8_t *p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) |
                                (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) |
                                (static_cast<uint32_t>(p[3]) << 24));
}

const char *TABINDFieldTypeName(TABNativeType eType)
{
    switch (eType)
    {
        case TABFChar:
            return "Char";
        case TABFInteger:
            return "Integer";
        case TABFSmallInt:
            return "SmallInt";
        case TABFDecimal:
            return "Decimal";
        case TABFFloat:
            return "Float";
        case TABFDate:
            return "Date";
        case TABFLogical:
            return "Logical";
        case TABFTime:
            return "Time";
        case TABFDateTime:
            return "DateTime";
        default:
            return "Unknown";
    }
}

/* Key length a field type needs; 0 for types whose keys have the field's
 * own width (Char) or none. */
int TABINDKeyLengthOfType(TABNativeType eType)
{
    switch (eType)
    {
        case TABFInteger:
        case TABFDate:
        case TABFLogical:
        case TABFTime:
            return 4;
        case TABFSmallInt:
            return 2;
        case TABFDecimal:
        case TABFFloat:
        case TABFDateTime:
            return 8;
        default:
            return 0;
    }
}

}  // namespace

/************************************************************************/
/*                              TABINDNode                              */
/************************************************************************/

TABINDNode::TABINDNode(TABAccess eAccessMode) : m_eAccessMode(eAccessMode)
{
}

TABINDNode::~TABINDNode()
{
    delete m_poCurChildNode;
    delete m_poDataBlock;
}

int32_t TABINDNode::EntryValue(int nEntry) const
{
    return TABINDGetInt32(m_poDataBlock->GetCurDataPtr() +
                          EntryOffset(nEntry) + m_nKeyLength);
}

int TABINDNode::WriteNodeHeader()
{
    if (m_poDataBlock->GotoByteInBlock(0) != 0 ||
        m_poDataBlock->WriteInt32(m_numEntriesInNode) != 0 ||
        m_poDataBlock->WriteInt32(m_nPrevNodePtr) != 0 ||
        m_poDataBlock->WriteInt32(m_nNextNodePtr) != 0)
        return -1;
    return 0;
}

int TABINDNode::WriteEntry(int nEntry, const uint8_t *pKey, int32_t nValue)
{
    if (m_poDataBlock->GotoByteInBlock(EntryOffset(nEntry)) != 0)
        return -1;
    if (pKey != nullptr)
    {
        if (m_poDataBlock->WriteBytes(m_nKeyLength, pKey) != 0)
            return -1;
    }
    else if (m_poDataBlock->WriteZeros(m_nKeyLength) != 0)
    {
        return -1;
    }
    return m_poDataBlock->WriteInt32(nValue);
}

void TABINDNode::SetPrevNodePtr(int32_t n)
{
    m_nPrevNodePtr = n;
    if (m_poDataBlock != nullptr && IsWritable())
        WriteNodeHeader();
}

void TABINDNode::SetNextNodePtr(int32_t n)
{
    m_nNextNodePtr = n;
    if (m_poDataBlock != nullptr && IsWritable())
        WriteNodeHeader();
}

int TABINDNode::LoadOrCreate(VUQLFILE *fp, int32_t nBlockPtr, int nKeyLength,
                             int nSubTreeDepth, bool bUnique,
                             TABBlockManager *poBlockMgr,
                             TABINDNode *poParentNode, int32_t nPrevNodePtr,
                             int32_t nNextNodePtr)
{
    if (m_poDataBlock != nullptr && m_fp == fp && nBlockPtr > 0 &&
        m_nCurDataBlockPtr == nBlockPtr)
        return 0;

    m_fp = fp;
    m_nKeyLength = nKeyLength;
    m_nSubTreeDepth = nSubTreeDepth;
    m_bUnique = bUnique;
    if (poBlockMgr != nullptr)
        m_poBlockManagerRef = poBlockMgr;
    if (poParentNode != nullptr)
        m_poParentNodeRef = poParentNode;
    m_nPrevNodePtr = nPrevNodePtr;
    m_nNextNodePtr = nNextNodePtr;
    m_nCurIndexEntry = 0;
    m_oNextVisited.clear();

    if (m_nKeyLength < 0 || GetMaxNumEntries() < 1)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "TABINDNode: Invalid key length (%d).", m_nKeyLength);
        return -1;
    }

    if (m_poDataBlock == nullptr)
        m_poDataBlock = new TABRawBinBlock(m_eAccessMode, true);

    if (IsWritable() && nBlockPtr == 0)
    {
        if (m_poBlockManagerRef == nullptr)
        {
            QOXError(QE_Failure, QOXE_AssertFailed,
                     "TABINDNode::LoadOrCreate(): no block manager.");
            return -1;
        }
        m_nCurDataBlockPtr = m_poBlockManagerRef->AllocateBlock("INDEX");
        if (m_poDataBlock->InitNewBlock(m_fp, TAB_IND_BLOCK_SIZE,
                                        m_nCurDataBlockPtr) != 0)
            return -1;
        m_numEntriesInNode = 0;
        return WriteNodeHeader();
    }

    if (nBlockPtr <= 0 || nBlockPtr % TAB_IND_BLOCK_SIZE != 0)
    {
        QOXError(QE_Failure, QOXE_Generic, "Invalid child node pointer");
        return -1;
    }
    if (m_poDataBlock->ReadFromFile(m_fp, nBlockPtr, TAB_IND_BLOCK_SIZE) != 0)
    {
        m_nCurDataBlockPtr = 0;
        return -1;
    }
    m_nCurDataBlockPtr = nBlockPtr;
    const uint8_t *pabyBuf = m_poDataBlock->GetCurDataPtr();
    m_numEntriesInNode = TABINDGetInt32(pabyBuf);
    m_nPrevNodePtr = TABINDGetInt32(pabyBuf + 4);
    m_nNextNodePtr = TABINDGetInt32(pabyBuf + 8);
    // An entry count the block cannot hold would make every entry access
    // read past the block.
    if (m_numEntriesInNode < 0 || m_numEntriesInNode > GetMaxNumEntries())
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Invalid number of entries (%d) in index node at offset %d.",
                 m_numEntriesInNode, nBlockPtr);
        m_numEntriesInNode = 0;
        return -1;
    }
    return 0;
}

int TABINDNode::MoveToBlock(int32_t nBlockPtr)
{
    if (nBlockPtr <= 0)
        return -1;
    if (m_poDataBlock != nullptr && IsWritable() && Commit() != 0)
        return -1;
    return LoadOrCreate(m_fp, nBlockPtr, m_nKeyLength, m_nSubTreeDepth,
                        m_bUnique, m_poBlockManagerRef, m_poParentNodeRef);
}

int TABINDNode::Commit()
{
    if (m_poDataBlock == nullptr || !IsWritable())
        return 0;
    if (m_poCurChildNode != nullptr)
    {
        if (m_poCurChildNode->Commit() != 0)
            return -1;
        m_nSubTreeDepth = m_poCurChildNode->GetSubTreeDepth() + 1;
    }
    return m_poDataBlock->CommitToFile();
}

int TABINDNode::SetFieldType(TABNativeType eType)
{
    if (m_fp == nullptr)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "TABINDNode::SetFieldType(): File has not been opened yet!");
        return -1;
    }
    const int nExpected = TABINDKeyLengthOfType(eType);
    if (nExpected != 0 && nExpected != m_nKeyLength)
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 "Index key length (%d) does not match field type (%s).",
                 m_nKeyLength, TABINDFieldTypeName(eType));
        return -1;
    }
    m_eFieldType = eType;
    if (m_poCurChildNode != nullptr)
        return m_poCurChildNode->SetFieldType(eType);
    return 0;
}

int TABINDNode::CompareKey(const uint8_t *pKeyValue, int nEntry) const
{
    return memcmp(pKeyValue,
                  m_poDataBlock->GetCurDataPtr() + EntryOffset(nEntry),
                  static_cast<size_t>(m_nKeyLength));
}

const uint8_t *TABINDNode::FirstKey() const
{
    if (m_poDataBlock == nullptr || m_numEntriesInNode < 1)
        return nullptr;
    return m_poDataBlock->GetCurDataPtr() + EntryOffset(0);
}

int32_t TABINDNode::ReadEntry(int nEntry, uint8_t *pKeyValue) const
{
    if (m_poDataBlock == nullptr || nEntry < 0 || nEntry >= m_numEntriesInNode)
        return -1;
    if (pKeyValue != nullptr)
        memcpy(pKeyValue, m_poDataBlock->GetCurDataPtr() + EntryOffset(nEntry),
               static_cast<size_t>(m_nKeyLength));
    return EntryValue(nEntry);
}

int32_t TABINDNode::FindFirst(const uint8_t *pKeyValue)
{
    std::set<int32_t> oVisited;
    if (m_nCurDataBlockPtr > 0)
        oVisited.insert(m_nCurDataBlockPtr);
    return FindFirst(pKeyValue, oVisited);
}

int32_t TABINDNode::FindFirst(const uint8_t *pKeyValue,
                              std::set<int32_t> &oVisited)
{
    if (m_poDataBlock == nullptr)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "TABINDNode::Search(): Node has not been initialized yet!");
        return -1;
    }
    m_nCurIndexEntry = 0;
    m_oNextVisited.clear();

    // A depth below 1 in a damaged header is taken as a leaf, so that the
    // walk down never goes deeper than the depth the header gave.
    if (m_nSubTreeDepth <= 1)
    {
        while (m_nCurIndexEntry < m_numEntriesInNode)
        {
            const int nCmp = CompareKey(pKeyValue, m_nCurIndexEntry);
            if (nCmp > 0)
                m_nCurIndexEntry++;
            else if (nCmp == 0)
                return EntryValue(m_nCurIndexEntry);
            else
                return 0;
        }
        return 0;
    }

    if (m_numEntriesInNode == 0)
        return 0;

    while (m_nCurIndexEntry < m_numEntriesInNode - 1 &&
           CompareKey(pKeyValue, m_nCurIndexEntry) > 0)
        m_nCurIndexEntry++;

    const int nCmp = CompareKey(pKeyValue, m_nCurIndexEntry);
    int numChildrenToVisit = 1;
    if (m_nCurIndexEntry == 0 || nCmp > 0 || (nCmp == 0 && m_bUnique))
    {
        numChildrenToVisit = 1;
    }
    else if (nCmp < 0)
    {
        m_nCurIndexEntry--;
    }
    else
    {
        // Equal keys may begin in the previous child.
        m_nCurIndexEntry--;
        numChildrenToVisit = 2;
    }

    for (int iChild = 0; iChild < numChildrenToVisit; iChild++)
    {
        if (iChild > 0)
            m_nCurIndexEntry++;
        const int32_t nChildNodePtr = EntryValue(m_nCurIndexEntry);
        if (nChildNodePtr <= 0)
            continue;
        if (oVisited.count(nChildNodePtr) != 0)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Invalid child node pointer structure");
            return -1;
        }
        if (nChildNodePtr % TAB_IND_BLOCK_SIZE != 0)
        {
            QOXError(QE_Failure, QOXE_Generic, "Invalid child node pointer");
            return -1;
        }

        if (m_poCurChildNode == nullptr)
        {
            m_poCurChildNode = new TABINDNode(m_eAccessMode);
            if (m_poCurChildNode->LoadOrCreate(
                    m_fp, nChildNodePtr, m_nKeyLength, m_nSubTreeDepth - 1,
                    m_bUnique, m_poBlockManagerRef, this) != 0)
            {
                delete m_poCurChildNode;
                m_poCurChildNode = nullptr;
                return -1;
            }
            m_poCurChildNode->m_eFieldType = m_eFieldType;
        }
        else
        {
            m_poCurChildNode->m_nSubTreeDepth = m_nSubTreeDepth - 1;
            m_poCurChildNode->m_poParentNodeRef = this;
            if (m_poCurChildNode->MoveToBlock(nChildNodePtr) != 0)
                return -1;
        }
        oVisited.insert(nChildNodePtr);

        const int32_t nResult =
            m_poCurChildNode->FindFirst(pKeyValue, oVisited);
        if (nResult != 0)
            return nResult;
    }
    return 0;
}

int32_t TABINDNode::FindNext(const uint8_t *pKeyValue)
{
    if (m_poDataBlock == nullptr)
        return -1;

    if (m_nSubTreeDepth > 1)
    {
        if (m_poCurChildNode != nullptr && m_nCurIndexEntry >= 0 &&
            m_nCurIndexEntry < m_numEntriesInNode)
            return m_poCurChildNode->FindNext(pKeyValue);
        return 0;
    }

    m_nCurIndexEntry++;
    if (m_nCurIndexEntry >= m_numEntriesInNode && m_nNextNodePtr > 0)
    {
        if (m_oNextVisited.empty())
            m_oNextVisited.insert(m_nCurDataBlockPtr);
        if (!m_oNextVisited.insert(m_nNextNodePtr).second)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Invalid child node pointer structure");
            return -1;
        }
        std::set<int32_t> oKeep;
        oKeep.swap(m_oNextVisited);
        const int nStatus = MoveToBlock(m_nNextNodePtr);
        oKeep.swap(m_oNextVisited);
        if (nStatus != 0)
            return -1;
        m_nCurIndexEntry = 0;
    }
    if (m_nCurIndexEntry < m_numEntriesInNode &&
        CompareKey(pKeyValue, m_nCurIndexEntry) == 0)
        return EntryValue(m_nCurIndexEntry);
    return 0;
}

int TABINDNode::UpdateParentEntry()
{
    TABINDNode *poParent = m_poParentNodeRef;
    if (poParent == nullptr)
        return 0;
    // The leftmost entry of each inner level holds the smallest key.
    const bool bZero =
        poParent->m_nCurIndexEntry == 0 && poParent->m_nPrevNodePtr == 0;
    return poParent->WriteEntry(poParent->m_nCurIndexEntry,
                                bZero ? nullptr : FirstKey(),
                                m_nCurDataBlockPtr);
}

int TABINDNode::InsertKey(const uint8_t *pKeyValue, int32_t nValue,
                          bool bInsertAfterCurChild,
                          bool bMakeNewEntryCurChild)
{
    if (m_numEntriesInNode >= GetMaxNumEntries())
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "Node is full!  Cannot insert key!");
        return -1;
    }

    int iPos = 0;
    if (bInsertAfterCurChild)
    {
        iPos = std::min(m_nCurIndexEntry + 1, m_numEntriesInNode);
    }
    else
    {
        while (iPos < m_numEntriesInNode && CompareKey(pKeyValue, iPos) > 0)
            iPos++;
    }

    uint8_t *pabyBuf = m_poDataBlock->GetCurDataPtr();
    const int nEntrySize = m_nKeyLength + 4;
    if (iPos < m_numEntriesInNode)
    {
        memmove(pabyBuf + EntryOffset(iPos + 1), pabyBuf + EntryOffset(iPos),
                static_cast<size_t>(m_numEntriesInNode - iPos) * nEntrySize);
    }
    m_numEntriesInNode++;
    if (WriteEntry(iPos, pKeyValue, nValue) != 0 || WriteNodeHeader() != 0)
        return -1;

    if (bMakeNewEntryCurChild)
        m_nCurIndexEntry = iPos;
    else if (m_nCurIndexEntry >= iPos)
        m_nCurIndexEntry++;

    if (iPos == 0 && m_poParentNodeRef != nullptr)
        return UpdateParentEntry();
    return 0;
}

int TABINDNode::AddEntry(const uint8_t *pKeyValue, int32_t nValue,
                         bool bAddInThisNodeOnly, bool bInsertAfterCurChild,
                         bool bMakeNewEntryCurChild)
{
    if (!IsWritable() || m_poDataBlock == nullptr)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "Node not initialized or not writable.");
        return -1;
    }

    if (m_poParentNodeRef == nullptr && !bAddInThisNodeOnly)
    {
        if (FindFirst(pKeyValue) < 0)
            return -1;
    }

    if (m_nSubTreeDepth > 1 && !bAddInThisNodeOnly)
    {
        if (m_poCurChildNode == nullptr)
        {
            QOXError(QE_Failure, QOXE_AssertFailed,
                     "TABINDNode::AddEntry(): no child node on the current "
                     "path.");
            return -1;
        }
        return m_poCurChildNode->AddEntry(pKeyValue, nValue, false,
                                          bInsertAfterCurChild,
                                          bMakeNewEntryCurChild);
    }

    if (m_numEntriesInNode >= GetMaxNumEntries())
    {
        if (m_poParentNodeRef == nullptr)
        {
            if (SplitRoot() != 0)
                return -1;
            return m_poCurChildNode->AddEntry(pKeyValue, nValue, true,
                                              bInsertAfterCurChild,
                                              bMakeNewEntryCurChild);
        }
        if (Split() != 0)
            return -1;
    }
    return InsertKey(pKeyValue, nValue, bInsertAfterCurChild,
                     bMakeNewEntryCurChild);
}

int TABINDNode::Split()
{
    const int nEntries = m_numEntriesInNode;
    const int nFirst = (nEntries + 1) / 2;
    const int nSecond = nEntries - nFirst;
    if (m_poParentNodeRef == nullptr || nSecond < 1)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "TABINDNode::Split(): node cannot be split.");
        return -1;
    }

    const int nEntrySize = m_nKeyLength + 4;
    uint8_t *pabyBuf = m_poDataBlock->GetCurDataPtr();
    TABINDNode oNewNode(m_eAccessMode);
    oNewNode.m_eFieldType = m_eFieldType;

    if (m_nCurIndexEntry < nFirst)
    {
        // The path stays in the first part: the second part moves to a new
        // node after this one.
        if (oNewNode.LoadOrCreate(m_fp, 0, m_nKeyLength, m_nSubTreeDepth,
                                  m_bUnique, m_poBlockManagerRef,
                                  m_poParentNodeRef, m_nCurDataBlockPtr,
                                  m_nNextNodePtr) != 0)
            return -1;
        uint8_t *pabyNew = oNewNode.m_poDataBlock->GetCurDataPtr();
        memcpy(pabyNew + oNewNode.EntryOffset(0),
               pabyBuf + EntryOffset(nFirst),
               static_cast<size_t>(nSecond) * nEntrySize);
        oNewNode.m_numEntriesInNode = nSecond;
        if (oNewNode.WriteNodeHeader() != 0)
            return -1;

        if (m_nNextNodePtr > 0)
        {
            TABINDNode oNext(m_eAccessMode);
            if (oNext.LoadOrCreate(m_fp, m_nNextNodePtr, m_nKeyLength,
                                   m_nSubTreeDepth, m_bUnique,
                                   m_poBlockManagerRef) != 0)
                return -1;
            oNext.SetPrevNodePtr(oNewNode.m_nCurDataBlockPtr);
            if (oNext.Commit() != 0)
                return -1;
        }
        m_nNextNodePtr = oNewNode.m_nCurDataBlockPtr;
        m_numEntriesInNode = nFirst;
        if (WriteNodeHeader() != 0 || oNewNode.Commit() != 0)
            return -1;

        if (UpdateParentEntry() != 0 ||
            m_poParentNodeRef->AddEntry(oNewNode.FirstKey(),
                                        oNewNode.m_nCurDataBlockPtr, true,
                                        true, false) != 0)
            return -1;
    }
    else
    {
        // The path goes on in the second part: the first part moves to a
        // new node before this one.
        if (oNewNode.LoadOrCreate(m_fp, 0, m_nKeyLength, m_nSubTreeDepth,
                                  m_bUnique, m_poBlockManagerRef,
                                  m_poParentNodeRef, m_nPrevNodePtr,
                                  m_nCurDataBlockPtr) != 0)
            return -1;
        uint8_t *pabyNew = oNewNode.m_poDataBlock->GetCurDataPtr();
        memcpy(pabyNew + oNewNode.EntryOffset(0), pabyBuf + EntryOffset(0),
               static_cast<size_t>(nFirst) * nEntrySize);
        oNewNode.m_numEntriesInNode = nFirst;
        if (oNewNode.WriteNodeHeader() != 0)
            return -1;

        if (m_nPrevNodePtr > 0)
        {
            TABINDNode oPrev(m_eAccessMode);
            if (oPrev.LoadOrCreate(m_fp, m_nPrevNodePtr, m_nKeyLength,
                                   m_nSubTreeDepth, m_bUnique,
                                   m_poBlockManagerRef) != 0)
                return -1;
            oPrev.SetNextNodePtr(oNewNode.m_nCurDataBlockPtr);
            if (oPrev.Commit() != 0)
                return -1;
        }
        m_nPrevNodePtr = oNewNode.m_nCurDataBlockPtr;
        memmove(pabyBuf + EntryOffset(0), pabyBuf + EntryOffset(nFirst),
                static_cast<size_t>(nSecond) * nEntrySize);
        m_numEntriesInNode = nSecond;
        m_nCurIndexEntry -= nFirst;
        if (WriteNodeHeader() != 0 || oNewNode.Commit() != 0)
            return -1;

        // The parent's current entry now stands for the new first node.
        TABINDNode *poParent = m_poParentNodeRef;
        const bool bZero =
            poParent->m_nCurIndexEntry == 0 && poParent->m_nPrevNodePtr == 0;
        if (poParent->WriteEntry(poParent->m_nCurIndexEntry,
                                 bZero ? nullptr : oNewNode.FirstKey(),
                                 oNewNode.m_nCurDataBlockPtr) != 0 ||
            poParent->AddEntry(FirstKey(), m_nCurDataBlockPtr, true, true,
                               true) != 0)
            return -1;
    }
    return 0;
}

int TABINDNode::SplitRoot()
{
    auto poNewNode = new TABINDNode(m_eAccessMode);
    if (poNewNode->LoadOrCreate(m_fp, 0, m_nKeyLength, m_nSubTreeDepth,
                                m_bUnique, m_poBlockManagerRef, this) != 0)
    {
        delete poNewNode;
        return -1;
    }
    poNewNode->m_eFieldType = m_eFieldType;

    const int nEntrySize = m_nKeyLength + 4;
    memcpy(poNewNode->m_poDataBlock->GetCurDataPtr() + poNewNode->EntryOffset(0),
           m_poDataBlock->GetCurDataPtr() + EntryOffset(0),
           static_cast<size_t>(m_numEntriesInNode) * nEntrySize);
    poNewNode->m_numEntriesInNode = m_numEntriesInNode;
    poNewNode->m_nCurIndexEntry = m_nCurIndexEntry;
    poNewNode->m_poCurChildNode = m_poCurChildNode;
    if (m_poCurChildNode != nullptr)
        m_poCurChildNode->m_poParentNodeRef = poNewNode;
    m_poCurChildNode = poNewNode;
    if (poNewNode->WriteNodeHeader() != 0)
        return -1;

    // The root keeps its offset, so the header's root offsets never move.
    m_numEntriesInNode = 0;
    m_nSubTreeDepth++;
    m_nCurIndexEntry = 0;
    if (WriteEntry(0, poNewNode->FirstKey(), poNewNode->m_nCurDataBlockPtr) !=
        0)
        return -1;
    m_numEntriesInNode = 1;
    if (WriteNodeHeader() != 0)
        return -1;

    return poNewNode->Split();
}

/************************************************************************/
/*                              TABINDFile                              */
/************************************************************************/

TABINDFile::TABINDFile()
{
    m_oBlockManager.SetName("IND");
    m_oBlockManager.SetBlockSize(TAB_IND_BLOCK_SIZE);
}

TABINDFile::~TABINDFile()
{
    Close();
}

int TABINDFile::Open(const char *pszFname, const char *pszAccess,
                     bool bTestOpenNoError)
{
    if (m_fp != nullptr)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Open() failed: object already contains an open file");
        return -1;
    }
    if (pszFname == nullptr || pszAccess == nullptr)
        return -1;

    const char *pszMode = nullptr;
    if (STARTS_WITH_CI(pszAccess, "r") && strchr(pszAccess, '+') != nullptr)
    {
        m_eAccessMode = TABReadWrite;
        pszMode = "rb+";
    }
    else if (STARTS_WITH_CI(pszAccess, "r"))
    {
        m_eAccessMode = TABRead;
        pszMode = "rb";
    }
    else if (STARTS_WITH_CI(pszAccess, "w"))
    {
        m_eAccessMode = TABWrite;
        pszMode = "wb+";
    }
    else
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Open() failed: access mode \"%s\" not supported", pszAccess);
        return -1;
    }

    m_osFname = pszFname;
    const size_t nLen = m_osFname.size();
    if (nLen > 4 && !EQUAL(m_osFname.c_str() + nLen - 4, ".ind"))
        m_osFname.replace(nLen - 4, 4, ".ind");

    m_fp = VUQFOpenL(m_osFname.c_str(), pszMode);
    if (m_fp == nullptr)
    {
        if (!bTestOpenNoError)
            QOXError(QE_Failure, QOXE_FileAccess, "Open() failed for %s (%s)",
                     m_osFname.c_str(), pszAccess);
        m_osFname.clear();
        return -1;
    }

    m_oBlockManager.Reset();
    m_oBlockManager.AllocateBlock();

    const int nStatus =
        m_eAccessMode == TABWrite ? (m_numIndexes = 0, WriteHeader())
                                  : ReadHeader();
    if (nStatus != 0)
    {
        // Nothing of a failed open is written back.
        for (TABINDNode *poNode : m_papoIndexRootNodes)
            delete poNode;
        m_papoIndexRootNodes.clear();
        m_papbyKeyBuffers.clear();
        m_numIndexes = 0;
        VUQFCloseL(m_fp);
        m_fp = nullptr;
        m_osFname.clear();
        return -1;
    }
    return 0;
}

int TABINDFile::ReadHeader()
{
    if (m_eAccessMode == TABReadWrite)
    {
        VUQFSeekL(m_fp, 0, SEEK_END);
        const vuq_l_offset nSize = VUQFTellL(m_fp);
        if (nSize > 0 && nSize < static_cast<vuq_l_offset>(INT32_MAX))
            m_oBlockManager.SetLastBlockAddress(
                static_cast<int>(((nSize - 1) / TAB_IND_BLOCK_SIZE) *
                                 TAB_IND_BLOCK_SIZE));
    }

    TABRawBinBlock oHeader(TABRead, true);
    if (oHeader.ReadFromFile(m_fp, 0, TAB_IND_BLOCK_SIZE) != 0)
        return -1;

    const uint8_t *pabyBuf = oHeader.GetCurDataPtr();
    const int32_t nMagic = TABINDGetInt32(pabyBuf);
    if (nMagic != kINDMagicCookie)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "%s: Invalid Magic Cookie: got %d, expected %d",
                 m_osFname.c_str(), nMagic, kINDMagicCookie);
        return -1;
    }

    const int nIndexes =
        static_cast<int16_t>(pabyBuf[12] | (pabyBuf[13] << 8));
    if (nIndexes < 1 || nIndexes > TAB_IND_MAX_INDEXES)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Invalid number of indexes (%d) in file %s", nIndexes,
                 m_osFname.c_str());
        return -1;
    }

    m_numIndexes = nIndexes;
    m_papoIndexRootNodes.assign(static_cast<size_t>(nIndexes), nullptr);
    m_papbyKeyBuffers.assign(static_cast<size_t>(nIndexes),
                             std::vector<uint8_t>());
    for (int i = 0; i < nIndexes; i++)
    {
        const uint8_t *pabyDesc = pabyBuf + 48 + 16 * i;
        const int32_t nRootPtr = TABINDGetInt32(pabyDesc);
        if (nRootPtr <= 0)
            continue;
        const int nDepth = pabyDesc[6];
        const int nKeyLength = pabyDesc[7];

        auto poRoot = new TABINDNode(m_eAccessMode);
        m_papoIndexRootNodes[i] = poRoot;
        if (poRoot->LoadOrCreate(m_fp, nRootPtr, nKeyLength, nDepth, false,
                                 &m_oBlockManager) != 0)
            return -1;
        m_papbyKeyBuffers[i].assign(static_cast<size_t>(nKeyLength) + 1, 0);
    }
    return 0;
}

int TABINDFile::WriteHeader()
{
    TABRawBinBlock oHeader(TABReadWrite, true);
    if (oHeader.InitNewBlock(m_fp, TAB_IND_BLOCK_SIZE, 0) != 0)
        return -1;
    oHeader.WriteInt32(kINDMagicCookie);
    oHeader.WriteInt16(100);
    oHeader.WriteInt16(TAB_IND_BLOCK_SIZE);
    oHeader.WriteInt32(0);
    oHeader.WriteInt16(static_cast<int16_t>(m_numIndexes));
    oHeader.WriteInt16(5607);
    oHeader.WriteInt16(10);
    oHeader.WriteInt16(24861);
    oHeader.WriteZeros(28);

    for (int i = 0; i < m_numIndexes; i++)
    {
        TABINDNode *poRoot = m_papoIndexRootNodes[i];
        if (poRoot == nullptr)
        {
            oHeader.WriteZeros(16);
            continue;
        }
        const int nDepth = poRoot->GetSubTreeDepth();
        if (nDepth >= 256)
        {
            QOXError(QE_Failure, QOXE_AssertFailed,
                     "Index no %d is too large and will not be usable. "
                     "(SubTreeDepth = %d, cannot exceed 255).",
                     i + 1, nDepth);
            return -1;
        }
        oHeader.WriteInt32(poRoot->GetNodeBlockPtr());
        oHeader.WriteInt16(
            static_cast<int16_t>(500 / (poRoot->GetKeyLength() + 4)));
        oHeader.WriteByte(static_cast<uint8_t>(nDepth));
        oHeader.WriteByte(static_cast<uint8_t>(poRoot->GetKeyLength()));
        oHeader.WriteZeros(8);
    }
    return oHeader.CommitToFile();
}

int TABINDFile::Close()
{
    if (m_fp == nullptr)
        return 0;

    if (m_eAccessMode == TABWrite || m_eAccessMode == TABReadWrite)
    {
        for (TABINDNode *poRoot : m_papoIndexRootNodes)
        {
            if (poRoot != nullptr)
                poRoot->Commit();
        }
        WriteHeader();
    }

    for (TABINDNode *poRoot : m_papoIndexRootNodes)
        delete poRoot;
    m_papoIndexRootNodes.clear();
    m_papbyKeyBuffers.clear();
    m_numIndexes = 0;
    VUQFCloseL(m_fp);
    m_fp = nullptr;
    return 0;
}

int TABINDFile::CheckIndexNumber(int nIndexNumber)
{
    if (m_fp == nullptr)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "TABINDFile: File has not been opened yet!");
        return -1;
    }
    if (nIndexNumber < 1 || nIndexNumber > m_numIndexes ||
        m_papoIndexRootNodes[nIndexNumber - 1] == nullptr)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "No field index number %d in %s: Valid range is [1..%d].",
                 nIndexNumber, m_osFname.c_str(), m_numIndexes);
        return -1;
    }
    return 0;
}

TABINDNode *TABINDFile::GetRootNode(int nIndexNumber)
{
    if (CheckIndexNumber(nIndexNumber) != 0)
        return nullptr;
    return m_papoIndexRootNodes[nIndexNumber - 1];
}

int TABINDFile::SetKeyFieldType(int nIndexNumber, TABNativeType eType)
{
    if (CheckIndexNumber(nIndexNumber) != 0)
        return -1;
    return m_papoIndexRootNodes[nIndexNumber - 1]->SetFieldType(eType);
}

int TABINDFile::SetKeyUnique(int nIndexNumber, bool bUnique)
{
    if (CheckIndexNumber(nIndexNumber) != 0)
        return -1;
    m_papoIndexRootNodes[nIndexNumber - 1]->SetUnique(bUnique);
    return 0;
}

int TABINDFile::CreateIndex(TABNativeType eType, int nFieldSize)
{
    if (m_fp == nullptr ||
        (m_eAccessMode != TABWrite && m_eAccessMode != TABReadWrite))
        return -1;
    if (eType == TABFDateTime)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "Index on fields of type DateTime not supported yet.");
        return -1;
    }

    int nKeyLength = TABINDKeyLengthOfType(eType);
    if (eType == TABFChar)
        nKeyLength = std::min(nFieldSize, 128);
    if (nKeyLength <= 0)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "Cannot create an index of key length %d.", nKeyLength);
        return -1;
    }

    int iSlot = 0;
    while (iSlot < m_numIndexes && m_papoIndexRootNodes[iSlot] != nullptr)
        iSlot++;
    if (iSlot == m_numIndexes)
    {
        if (m_numIndexes >= TAB_IND_MAX_INDEXES)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Cannot add new index to %s.  A dataset can contain only "
                     "a maximum of 29 indexes.",
                     m_osFname.c_str());
            return -1;
        }
        m_numIndexes++;
        m_papoIndexRootNodes.resize(static_cast<size_t>(m_numIndexes), nullptr);
        m_papbyKeyBuffers.resize(static_cast<size_t>(m_numIndexes));
    }

    auto poRoot = new TABINDNode(m_eAccessMode);
    if (poRoot->LoadOrCreate(m_fp, 0, nKeyLength, 1, false,
                             &m_oBlockManager) != 0)
    {
        delete poRoot;
        return -1;
    }
    poRoot->SetFieldType(eType);
    m_papoIndexRootNodes[iSlot] = poRoot;
    m_papbyKeyBuffers[iSlot].assign(static_cast<size_t>(nKeyLength) + 1, 0);
    return iSlot + 1;
}

const uint8_t *TABINDFile::BuildKey(int nIndexNumber, int32_t nValue)
{
    if (CheckIndexNumber(nIndexNumber) != 0)
        return nullptr;
    uint8_t *pabyKey = m_papbyKeyBuffers[nIndexNumber - 1].data();
    const int nKeyLength =
        m_papoIndexRootNodes[nIndexNumber - 1]->GetKeyLength();

    // Truncating divisions keep non-negative values in order (big-endian
    // with the top bit set); negative values are found again only by
    // equality.
    switch (nKeyLength)
    {
        case 1:
            pabyKey[0] = static_cast<uint8_t>(nValue + 128);
            break;
        case 2:
            pabyKey[0] = static_cast<uint8_t>(nValue / 256 + 128);
            pabyKey[1] = static_cast<uint8_t>(nValue);
            break;
        case 4:
            pabyKey[0] = static_cast<uint8_t>(nValue / 16777216 + 128);
            pabyKey[1] = static_cast<uint8_t>(nValue / 65536);
            pabyKey[2] = static_cast<uint8_t>(nValue / 256);
            pabyKey[3] = static_cast<uint8_t>(nValue);
            break;
        default:
            QOXError(QE_Failure, QOXE_AssertFailed,
                     "BuildKey(): %d bytes integer key length not supported",
                     nKeyLength);
            break;
    }
    return pabyKey;
}

const uint8_t *TABINDFile::BuildKey(int nIndexNumber, double dValue)
{
    if (CheckIndexNumber(nIndexNumber) != 0)
        return nullptr;
    std::vector<uint8_t> &abyKey = m_papbyKeyBuffers[nIndexNumber - 1];
    uint64_t nBits = 0;
    memcpy(&nBits, &dValue, sizeof(nBits));
    nBits ^= static_cast<uint64_t>(1) << 63;
    const size_t nBytes = std::min<size_t>(8, abyKey.size() - 1);
    for (size_t i = 0; i < nBytes; i++)
        abyKey[i] = static_cast<uint8_t>(nBits >> (8 * (7 - i)));
    return abyKey.data();
}

const uint8_t *TABINDFile::BuildKey(int nIndexNumber, const char *pszStr)
{
    if (CheckIndexNumber(nIndexNumber) != 0 || pszStr == nullptr)
        return nullptr;
    std::vector<uint8_t> &abyKey = m_papbyKeyBuffers[nIndexNumber - 1];
    const size_t nKeyLength = abyKey.size() - 1;
    size_t i = 0;
    for (; i < nKeyLength && pszStr[i] != '\0'; i++)
    {
        const char ch = pszStr[i];
        abyKey[i] = static_cast<uint8_t>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A'
                                                                : ch);
    }
    for (; i < nKeyLength; i++)
        abyKey[i] = 0;
    return abyKey.data();
}

int TABINDFile::AddEntry(int nIndexNumber, const uint8_t *pKeyValue,
                         int32_t nRecordNo)
{
    if ((m_eAccessMode != TABWrite && m_eAccessMode != TABReadWrite) ||
        pKeyValue == nullptr || CheckIndexNumber(nIndexNumber) != 0)
        return -1;
    return m_papoIndexRootNodes[nIndexNumber - 1]->AddEntry(pKeyValue,
                                                            nRecordNo);
}

int32_t TABINDFile::FindFirst(int nIndexNumber, const uint8_t *pKeyValue)
{
    if (pKeyValue == nullptr || CheckIndexNumber(nIndexNumber) != 0)
        return -1;
    return m_papoIndexRootNodes[nIndexNumber - 1]->FindFirst(pKeyValue);
}

int32_t TABINDFile::FindNext(int nIndexNumber, const uint8_t *pKeyValue)
{
    if (pKeyValue == nullptr || CheckIndexNumber(nIndexNumber) != 0)
        return -1;
    return m_papoIndexRootNodes[nIndexNumber - 1]->FindNext(pKeyValue);
}

/************************************************************************/
/*            Storage of the generic attribute indexes                  */
/************************************************************************/

namespace
{

class TABINDStorage final : public ZEKMIINDStorage
{
    TABINDFile m_oFile{};

  public:
    int Open(const char *pszPath, const char *pszAccess, bool bQuiet) override
    {
        return m_oFile.Open(pszPath, pszAccess, bQuiet);
    }
    int Close() override
    {
        return m_oFile.Close();
    }
    int CreateIndex(ZEKMIINDKeyKind eKind, int nKeySize) override
    {
        TABNativeType eType = TABFInteger;
        if (eKind == ZEK_MI_KEY_CHAR)
            eType = TABFChar;
        else if (eKind == ZEK_MI_KEY_FLOAT)
            eType = TABFFloat;
        return m_oFile.CreateIndex(eType, nKeySize);
    }
    const unsigned char *BuildKey(int iIndex, int32_t nValue) override
    {
        return m_oFile.BuildKey(iIndex, nValue);
    }
    const unsigned char *BuildKey(int iIndex, double dfValue) override
    {
        return m_oFile.BuildKey(iIndex, dfValue);
    }
    const unsigned char *BuildKey(int iIndex, const char *pszValue) override
    {
        return m_oFile.BuildKey(iIndex, pszValue);
    }
    int32_t FindFirst(int iIndex, const unsigned char *pabyKey) override
    {
        return m_oFile.FindFirst(iIndex, pabyKey);
    }
    int32_t FindNext(int iIndex, const unsigned char *pabyKey) override
    {
        return m_oFile.FindNext(iIndex, pabyKey);
    }
    int AddEntry(int iIndex, const unsigned char *pabyKey,
                 int32_t nRecordNo) override
    {
        return m_oFile.AddEntry(iIndex, pabyKey, nRecordNo);
    }
};

ZEKMIINDStorage *TABNewINDStorage()
{
    return new TABINDStorage();
}

}  // namespace

void TABInstallINDStorage()
{
    ZEKMISetINDStorageFactory(TABNewINDStorage);
}
