/*
 * mitab_indexblock.cpp: the nodes of the R-tree that indexes the object
 * blocks of a ".map" file, loaded one root-to-leaf path at a time.
 */
#include "mitab_priv.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>

namespace
{
constexpr int INDEX_HEADER_SIZE = 4;
constexpr int INDEX_ENTRY_SIZE = 20;
}  // namespace

TABMAPIndexBlock::TABMAPIndexBlock(TABAccess eAccessMode)
    : TABRawBinBlock(eAccessMode, true)
{
}

TABMAPIndexBlock::~TABMAPIndexBlock()
{
    ClearCurrentChild();
}

/************************************************************************/
/*                         InitBlockFromData()                          */
/************************************************************************/

int TABMAPIndexBlock::InitBlockFromData(uint8_t *pabyBuf, int nBlockSize,
                                        int nSizeUsed, bool bMakeCopy,
                                        VUQLFILE *fpSrc, int nOffset)
{
    if (TABRawBinBlock::InitBlockFromData(pabyBuf, nBlockSize, nSizeUsed,
                                          bMakeCopy, fpSrc, nOffset) != 0)
        return -1;

    if (m_nBlockType != TABMAP_INDEX_BLOCK)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "InitBlockFromData(): Invalid Block Type: got %d expected %d",
                 m_nBlockType, TABMAP_INDEX_BLOCK);
        VUQFree(m_pabyBuf);
        m_pabyBuf = nullptr;
        return -1;
    }

    GotoByteInBlock(0x002);
    m_numEntries = ReadInt16();
    // A node that claims more entries than its block holds is corrupt:
    // entries that were never stored must never be used.
    const int nMaxEntries =
        std::min(TAB_MAX_ENTRIES_INDEX_BLOCK,
                 (m_nBlockSize - INDEX_HEADER_SIZE) / INDEX_ENTRY_SIZE);
    if (m_numEntries < 0 || m_numEntries > nMaxEntries)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "InitBlockFromData(): Invalid number of entries %d in index "
                 "block at offset %d",
                 m_numEntries, nOffset);
        m_numEntries = 0;
        VUQFree(m_pabyBuf);
        m_pabyBuf = nullptr;
        return -1;
    }
    int numRead = 0;
    if (m_numEntries > 0)
    {
        GotoByteInBlock(INDEX_HEADER_SIZE);
        while (numRead < m_numEntries && numRead < nMaxEntries)
        {
            if (ReadNextEntry(&m_asEntries[numRead]) != 0)
                break;
            numRead++;
        }
    }
    m_numEntries = numRead;
    return 0;
}

int TABMAPIndexBlock::ReadNextEntry(TABMAPIndexEntry *psEntry)
{
    if (m_nCurPos < INDEX_HEADER_SIZE)
        GotoByteInBlock(INDEX_HEADER_SIZE);
    if (m_nCurPos + INDEX_ENTRY_SIZE > m_nBlockSize)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "ReadNextEntry(): Attempt to read past end of data block.");
        return -1;
    }
    const uint32_t nErrors = QOXGetErrorCounter();
    psEntry->XMin = ReadInt32();
    psEntry->YMin = ReadInt32();
    psEntry->XMax = ReadInt32();
    psEntry->YMax = ReadInt32();
    psEntry->nBlockPtr = ReadInt32();
    return QOXGetErrorCounter() != nErrors ? -1 : 0;
}

int TABMAPIndexBlock::WriteNextEntry(TABMAPIndexEntry *psEntry)
{
    if (m_nCurPos < INDEX_HEADER_SIZE)
        GotoByteInBlock(INDEX_HEADER_SIZE);
    if (WriteInt32(psEntry->XMin) != 0 || WriteInt32(psEntry->YMin) != 0 ||
        WriteInt32(psEntry->XMax) != 0 || WriteInt32(psEntry->YMax) != 0 ||
        WriteInt32(psEntry->nBlockPtr) != 0)
        return -1;
    return 0;
}

/************************************************************************/
/*                     InitNewBlock() / CommitToFile()                  */
/************************************************************************/

int TABMAPIndexBlock::InitNewBlock(VUQLFILE *fpSrc, int nBlockSize,
                                   int nFileOffset)
{
    if (TABRawBinBlock::InitNewBlock(fpSrc, nBlockSize, nFileOffset) != 0)
        return -1;

    m_numEntries = 0;
    m_nMinX = TAB_INT_COORD_LIMIT;
    m_nMinY = TAB_INT_COORD_LIMIT;
    m_nMaxX = -TAB_INT_COORD_LIMIT;
    m_nMaxY = -TAB_INT_COORD_LIMIT;

    if (m_eAccess != TABRead && nFileOffset != 0)
    {
        GotoByteInBlock(0x000);
        if (WriteInt16(TABMAP_INDEX_BLOCK) != 0 ||
            WriteInt16(0) != 0)
            return -1;
    }
    return 0;
}

int TABMAPIndexBlock::CommitToFile()
{
    if (m_pabyBuf == nullptr)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "CommitToFile(): Block has not been initialized yet!");
        return -1;
    }

    if (m_poCurChild != nullptr && m_poCurChild->CommitToFile() != 0)
        return -1;

    if (!m_bModified)
        return 0;

    GotoByteInBlock(0x000);
    if (WriteInt16(TABMAP_INDEX_BLOCK) != 0 ||
        WriteInt16(static_cast<int16_t>(m_numEntries)) != 0)
        return -1;
    for (int i = 0; i < m_numEntries; i++)
    {
        if (WriteNextEntry(&m_asEntries[i]) != 0)
            return -1;
    }
    return TABRawBinBlock::CommitToFile();
}

/************************************************************************/
/*                               Entries                                */
/************************************************************************/

int TABMAPIndexBlock::CountFreeEntries()
{
    return (m_nBlockSize - INDEX_HEADER_SIZE) / INDEX_ENTRY_SIZE -
           m_numEntries;
}

TABMAPIndexEntry *TABMAPIndexBlock::GetEntry(int iIndex)
{
    if (iIndex < 0 || iIndex >= m_numEntries)
        return nullptr;
    return &m_asEntries[iIndex];
}

int TABMAPIndexBlock::InsertEntry(int32_t nXMin, int32_t nYMin,
                                  int32_t nXMax, int32_t nYMax,
                                  int32_t nBlockPtr)
{
    if (m_eAccess != TABWrite && m_eAccess != TABReadWrite)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "Failed adding index entry: File not opened for write "
                 "access.");
        return -1;
    }
    if (CountFreeEntries() < 1 || m_numEntries >= TAB_MAX_ENTRIES_INDEX_BLOCK)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "Current Block Index is full, cannot add new entry.");
        return -1;
    }
    TABMAPIndexEntry &sEntry = m_asEntries[m_numEntries++];
    sEntry.XMin = nXMin;
    sEntry.YMin = nYMin;
    sEntry.XMax = nXMax;
    sEntry.YMax = nYMax;
    sEntry.nBlockPtr = nBlockPtr;
    m_bModified = true;
    return 0;
}

/************************************************************************/
/*                              Rectangles                              */
/************************************************************************/

void TABMAPIndexBlock::GetMBR(int32_t &nXMin, int32_t &nYMin, int32_t &nXMax,
                              int32_t &nYMax) const
{
    nXMin = m_nMinX;
    nYMin = m_nMinY;
    nXMax = m_nMaxX;
    nYMax = m_nMaxY;
}

void TABMAPIndexBlock::SetMBR(int32_t nXMin, int32_t nYMin, int32_t nXMax,
                              int32_t nYMax)
{
    m_nMinX = nXMin;
    m_nMinY = nYMin;
    m_nMaxX = nXMax;
    m_nMaxY = nYMax;
}

void TABMAPIndexBlock::RecomputeMBR()
{
    int32_t nMinX = TAB_INT_COORD_LIMIT;
    int32_t nMinY = TAB_INT_COORD_LIMIT;
    int32_t nMaxX = -TAB_INT_COORD_LIMIT;
    int32_t nMaxY = -TAB_INT_COORD_LIMIT;
    for (int i = 0; i < m_numEntries; i++)
    {
        nMinX = std::min(nMinX, m_asEntries[i].XMin);
        nMinY = std::min(nMinY, m_asEntries[i].YMin);
        nMaxX = std::max(nMaxX, m_asEntries[i].XMax);
        nMaxY = std::max(nMaxY, m_asEntries[i].YMax);
    }
    if (nMinX != m_nMinX || nMinY != m_nMinY || nMaxX != m_nMaxX ||
        nMaxY != m_nMaxY)
    {
        m_nMinX = nMinX;
        m_nMinY = nMinY;
        m_nMaxX = nMaxX;
        m_nMaxY = nMaxY;
        m_bModified = true;
        if (m_poParentRef != nullptr)
            m_poParentRef->RefreshChildMBR(m_nMinX, m_nMinY, m_nMaxX,
                                           m_nMaxY);
    }
}

void TABMAPIndexBlock::RefreshChildMBR(int32_t nXMin, int32_t nYMin,
                                       int32_t nXMax, int32_t nYMax)
{
    if (m_nCurChildIndex < 0 || m_nCurChildIndex >= m_numEntries)
        return;
    TABMAPIndexEntry &sEntry = m_asEntries[m_nCurChildIndex];
    if (sEntry.XMin == nXMin && sEntry.YMin == nYMin &&
        sEntry.XMax == nXMax && sEntry.YMax == nYMax)
        return;
    sEntry.XMin = nXMin;
    sEntry.YMin = nYMin;
    sEntry.XMax = nXMax;
    sEntry.YMax = nYMax;
    m_bModified = true;
    // Recomputing forwards the change to the parent in turn.
    RecomputeMBR();
}

double TABMAPIndexBlock::AreaGrowth(int32_t nNodeXMin, int32_t nNodeYMin,
                                    int32_t nNodeXMax, int32_t nNodeYMax,
                                    int32_t nEntryXMin, int32_t nEntryYMin,
                                    int32_t nEntryXMax, int32_t nEntryYMax)
{
    const double dNodeArea =
        (static_cast<double>(nNodeXMax) - nNodeXMin) *
        (static_cast<double>(nNodeYMax) - nNodeYMin);
    const bool bInside = nEntryXMin >= nNodeXMin && nEntryYMin >= nNodeYMin &&
                         nEntryXMax <= nNodeXMax && nEntryYMax <= nNodeYMax;
    if (bInside)
    {
        return (static_cast<double>(nEntryXMax) - nEntryXMin) *
                   (static_cast<double>(nEntryYMax) - nEntryYMin) -
               dNodeArea;
    }
    const double dUnionArea =
        (static_cast<double>(std::max(nEntryXMax, nNodeXMax)) -
         std::min(nEntryXMin, nNodeXMin)) *
        (static_cast<double>(std::max(nEntryYMax, nNodeYMax)) -
         std::min(nEntryYMin, nNodeYMin));
    return dUnionArea - dNodeArea;
}

/************************************************************************/
/*                                 Tree                                 */
/************************************************************************/

void TABMAPIndexBlock::SetCurrentChild(TABMAPIndexBlock *poChild,
                                       int nChildIndex)
{
    m_poCurChild = poChild;
    m_nCurChildIndex = nChildIndex;
}

void TABMAPIndexBlock::ClearCurrentChild()
{
    if (m_poCurChild != nullptr)
    {
        if (m_eAccess == TABWrite || m_eAccess == TABReadWrite)
            m_poCurChild->CommitToFile();
        delete m_poCurChild;
        m_poCurChild = nullptr;
    }
    m_nCurChildIndex = -1;
}

int TABMAPIndexBlock::GetSubtreeDepth()
{
    // Iterative: the depth of a loaded chain is bounded by memory only.
    int nDepth = 1;
    for (TABMAPIndexBlock *poNode = m_poCurChild; poNode != nullptr;
         poNode = poNode->m_poCurChild)
        nDepth++;
    return nDepth;
}

int TABMAPIndexBlock::PickChildForInsert(int32_t nXMin, int32_t nYMin,
                                         int32_t nXMax, int32_t nYMax)
{
    int nBest = -1;
    double dBest = 0.0;
    for (int i = 0; i < m_numEntries; i++)
    {
        const TABMAPIndexEntry &s = m_asEntries[i];
        const double d =
            AreaGrowth(s.XMin, s.YMin, s.XMax, s.YMax, nXMin, nYMin, nXMax,
                       nYMax);
        if (nBest < 0 || (d < 0 && dBest >= 0) ||
            (((d < 0 && dBest < 0) || (d > 0 && dBest > 0)) &&
             std::fabs(d) < std::fabs(dBest)))
        {
            nBest = i;
            dBest = d;
        }
    }
    return nBest;
}

int TABMAPIndexBlock::DescendTowards(int32_t nXMin, int32_t nYMin,
                                     int32_t nXMax, int32_t nYMax,
                                     bool &bIsIndexChild)
{
    bIsIndexChild = false;
    ClearCurrentChild();
    const int nIndex = PickChildForInsert(nXMin, nYMin, nXMax, nYMax);
    if (nIndex < 0)
        return -1;

    // A block that cannot be read ends the descent; the probe leaves no
    // error behind.
    QOXPushErrorHandler(QOXQuietErrorHandler);
    TABRawBinBlock *poBlock = TABCreateMAPBlockFromFile(
        m_fp, m_asEntries[nIndex].nBlockPtr, m_nBlockSize, true, TABReadWrite);
    QOXPopErrorHandler();
    QOXErrorReset();

    auto *poIndex = dynamic_cast<TABMAPIndexBlock *>(poBlock);
    if (poIndex != nullptr)
    {
        poIndex->SetParentBlock(this);
        poIndex->SetBlockManager(m_poBlockManagerRef);
        SetCurrentChild(poIndex, nIndex);
        bIsIndexChild = true;
    }
    else
    {
        delete poBlock;
    }
    return nIndex;
}

int TABMAPIndexBlock::ChooseLeafForInsert(int32_t nXMin, int32_t nYMin,
                                          int32_t nXMax, int32_t nYMax)
{
    TABMAPIndexBlock *poNode = this;
    // Each step goes one level down a tree read from the file: a chain of
    // index blocks that loops back is cut at the block size's worth of
    // levels no real file reaches.
    for (int nDepth = 0; nDepth < 255; nDepth++)
    {
        bool bIsIndex = false;
        const int nIndex =
            poNode->DescendTowards(nXMin, nYMin, nXMax, nYMax, bIsIndex);
        if (nIndex < 0)
            return -1;
        if (!bIsIndex)
            return poNode->m_asEntries[nIndex].nBlockPtr;
        poNode = poNode->m_poCurChild;
    }
    return -1;
}

int TABMAPIndexBlock::AddEntry(int32_t nXMin, int32_t nYMin, int32_t nXMax,
                               int32_t nYMax, int32_t nBlockPtr,
                               bool bAddInThisNodeOnly)
{
    if (m_eAccess != TABWrite && m_eAccess != TABReadWrite)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "Failed adding index entry: File not opened for write "
                 "access.");
        return -1;
    }

    if (!bAddInThisNodeOnly && m_numEntries > 0)
    {
        bool bIsIndex = false;
        DescendTowards(nXMin, nYMin, nXMax, nYMax, bIsIndex);
        if (bIsIndex)
        {
            if (m_poCurChild->AddEntry(nXMin, nYMin, nXMax, nYMax, nBlockPtr,
                                       false) != 0)
                return -1;
            RecomputeMBR();
            return 0;
        }
    }

    if (CountFreeEntries() > 0)
    {
        if (InsertEntry(nXMin, nYMin, nXMax, nYMax, nBlockPtr) != 0)
            return -1;
        RecomputeMBR();
        return 0;
    }

    if (m_poParentRef == nullptr)
    {
        if (SplitRootBlock(nXMin, nYMin, nXMax, nYMax) != 0)
            return -1;
        return m_poCurChild->AddEntry(nXMin, nYMin, nXMax, nYMax, nBlockPtr,
                                      true);
    }

    if (SplitNode(nXMin, nYMin, nXMax, nYMax) != 0)
        return -1;
    if (InsertEntry(nXMin, nYMin, nXMax, nYMax, nBlockPtr) != 0)
        return -1;
    RecomputeMBR();
    return 0;
}

int TABMAPIndexBlock::SplitRootBlock(int32_t nNewEntryXMin,
                                     int32_t nNewEntryYMin,
                                     int32_t nNewEntryXMax,
                                     int32_t nNewEntryYMax)
{
    if (m_poBlockManagerRef == nullptr)
        return -1;
    auto *poNewNode = new TABMAPIndexBlock(m_eAccess);
    if (poNewNode->InitNewBlock(m_fp, m_nBlockSize,
                                m_poBlockManagerRef->AllocateBlock("INDEX")) !=
        0)
    {
        delete poNewNode;
        return -1;
    }
    poNewNode->SetBlockManager(m_poBlockManagerRef);

    for (int i = 0; i < m_numEntries; i++)
    {
        const TABMAPIndexEntry &s = m_asEntries[i];
        poNewNode->InsertEntry(s.XMin, s.YMin, s.XMax, s.YMax, s.nBlockPtr);
    }
    if (m_poCurChild != nullptr)
    {
        poNewNode->SetCurrentChild(m_poCurChild, m_nCurChildIndex);
        m_poCurChild->SetParentBlock(poNewNode);
        m_poCurChild = nullptr;
        m_nCurChildIndex = -1;
    }
    poNewNode->RecomputeMBR();

    m_numEntries = 0;
    m_bModified = true;
    int32_t nXMin, nYMin, nXMax, nYMax;
    poNewNode->GetMBR(nXMin, nYMin, nXMax, nYMax);
    InsertEntry(nXMin, nYMin, nXMax, nYMax, poNewNode->GetStartAddress());
    poNewNode->SetParentBlock(this);
    SetCurrentChild(poNewNode, 0);

    return poNewNode->SplitNode(nNewEntryXMin, nNewEntryYMin, nNewEntryXMax,
                                nNewEntryYMax);
}

int TABMAPIndexBlock::SplitNode(int32_t nNewEntryXMin, int32_t nNewEntryYMin,
                                int32_t nNewEntryXMax, int32_t nNewEntryYMax)
{
    if (m_poBlockManagerRef == nullptr)
        return -1;
    auto *poNewNode = new TABMAPIndexBlock(m_eAccess);
    if (poNewNode->InitNewBlock(m_fp, m_nBlockSize,
                                m_poBlockManagerRef->AllocateBlock("INDEX")) !=
        0)
    {
        delete poNewNode;
        return -1;
    }
    poNewNode->SetBlockManager(m_poBlockManagerRef);

    const int numSrcEntries = m_numEntries;
    auto *pasSrcEntries = static_cast<TABMAPIndexEntry *>(
        VUQMalloc(sizeof(TABMAPIndexEntry) * std::max(1, numSrcEntries)));
    if (pasSrcEntries == nullptr)
    {
        delete poNewNode;
        return -1;
    }
    memcpy(pasSrcEntries, m_asEntries,
           sizeof(TABMAPIndexEntry) * numSrcEntries);
    const int nSrcCurChildIndex = m_nCurChildIndex;

    int nSeed1 = 0;
    int nSeed2 = 0;
    ChooseSplitSeeds(pasSrcEntries, numSrcEntries, nSrcCurChildIndex,
                     nNewEntryXMin, nNewEntryYMin, nNewEntryXMax,
                     nNewEntryYMax, nSeed1, nSeed2);

    m_numEntries = 0;
    const TABMAPIndexEntry &s1 = pasSrcEntries[nSeed1];
    InsertEntry(s1.XMin, s1.YMin, s1.XMax, s1.YMax, s1.nBlockPtr);
    const TABMAPIndexEntry &s2 = pasSrcEntries[nSeed2];
    poNewNode->InsertEntry(s2.XMin, s2.YMin, s2.XMax, s2.YMax, s2.nBlockPtr);
    if (nSeed1 == nSrcCurChildIndex)
        m_nCurChildIndex = m_numEntries - 1;

    const int nLimit = (m_nBlockSize - INDEX_HEADER_SIZE) / INDEX_ENTRY_SIZE - 1;
    for (int i = 0; i < numSrcEntries; i++)
    {
        if (i == nSeed1 || i == nSeed2)
            continue;
        const TABMAPIndexEntry &s = pasSrcEntries[i];
        if (i == nSrcCurChildIndex)
        {
            InsertEntry(s.XMin, s.YMin, s.XMax, s.YMax, s.nBlockPtr);
            m_nCurChildIndex = m_numEntries - 1;
            continue;
        }
        if (m_numEntries >= nLimit)
        {
            poNewNode->InsertEntry(s.XMin, s.YMin, s.XMax, s.YMax,
                                   s.nBlockPtr);
            continue;
        }
        if (poNewNode->GetNumEntries() >= nLimit)
        {
            InsertEntry(s.XMin, s.YMin, s.XMax, s.YMax, s.nBlockPtr);
            continue;
        }
        RecomputeMBR();
        poNewNode->RecomputeMBR();
        int32_t nXMin, nYMin, nXMax, nYMax;
        GetMBR(nXMin, nYMin, nXMax, nYMax);
        const double dAreaDiff1 = AreaGrowth(nXMin, nYMin, nXMax, nYMax,
                                             s.XMin, s.YMin, s.XMax, s.YMax);
        poNewNode->GetMBR(nXMin, nYMin, nXMax, nYMax);
        const double dAreaDiff2 = AreaGrowth(nXMin, nYMin, nXMax, nYMax,
                                             s.XMin, s.YMin, s.XMax, s.YMax);
        if (dAreaDiff1 < dAreaDiff2)
            InsertEntry(s.XMin, s.YMin, s.XMax, s.YMax, s.nBlockPtr);
        else
            poNewNode->InsertEntry(s.XMin, s.YMin, s.XMax, s.YMax,
                                   s.nBlockPtr);
    }
    VUQFree(pasSrcEntries);

    RecomputeMBR();
    poNewNode->RecomputeMBR();
    int32_t nXMin, nYMin, nXMax, nYMax;
    poNewNode->GetMBR(nXMin, nYMin, nXMax, nYMax);
    int nStatus = 0;
    if (m_poParentRef != nullptr)
        nStatus = m_poParentRef->AddEntry(nXMin, nYMin, nXMax, nYMax,
                                          poNewNode->GetStartAddress(), true);
    if (poNewNode->CommitToFile() != 0)
        nStatus = -1;
    poNewNode->ClearCurrentChild();
    delete poNewNode;
    return nStatus;
}

void TABMAPIndexBlock::ChooseSplitSeeds(const TABMAPIndexEntry *pasEntries,
                                        int numEntries, int nSrcCurChildIndex,
                                        int32_t nNewEntryXMin,
                                        int32_t nNewEntryYMin,
                                        int32_t nNewEntryXMax,
                                        int32_t nNewEntryYMax, int &nSeed1,
                                        int &nSeed2)
{
    nSeed1 = 0;
    nSeed2 = 0;
    if (numEntries <= 0)
        return;

    int nLowestMaxX = -1, nHighestMinX = -1, nLowestMaxY = -1,
        nHighestMinY = -1;
    int32_t nLowestMaxXVal = 0, nHighestMinXVal = 0, nLowestMaxYVal = 0,
            nHighestMinYVal = 0;
    int32_t nSrcMinX = 0, nSrcMinY = 0, nSrcMaxX = 0, nSrcMaxY = 0;
    for (int i = 0; i < numEntries; i++)
    {
        const TABMAPIndexEntry &s = pasEntries[i];
        if (nLowestMaxX < 0 || s.XMax < nLowestMaxXVal)
        {
            nLowestMaxX = i;
            nLowestMaxXVal = s.XMax;
        }
        if (nHighestMinX < 0 || s.XMin > nHighestMinXVal)
        {
            nHighestMinX = i;
            nHighestMinXVal = s.XMin;
        }
        if (nLowestMaxY < 0 || s.YMax < nLowestMaxYVal)
        {
            nLowestMaxY = i;
            nLowestMaxYVal = s.YMax;
        }
        if (nHighestMinY < 0 || s.YMin > nHighestMinYVal)
        {
            nHighestMinY = i;
            nHighestMinYVal = s.YMin;
        }
        if (i == 0)
        {
            nSrcMinX = s.XMin;
            nSrcMinY = s.YMin;
            nSrcMaxX = s.XMax;
            nSrcMaxY = s.YMax;
        }
        else
        {
            nSrcMinX = std::min(nSrcMinX, s.XMin);
            nSrcMinY = std::min(nSrcMinY, s.YMin);
            nSrcMaxX = std::max(nSrcMaxX, s.XMax);
            nSrcMaxY = std::max(nSrcMaxY, s.YMax);
        }
    }

    const double dfW = std::fabs(static_cast<double>(nSrcMaxX) - nSrcMinX);
    const double dfH = std::fabs(static_cast<double>(nSrcMaxY) - nSrcMinY);
    const double dfSx =
        dfW == 0 ? 0
                 : (static_cast<double>(nHighestMinXVal) - nLowestMaxXVal) /
                       dfW;
    const double dfSy =
        dfH == 0 ? 0
                 : (static_cast<double>(nHighestMinYVal) - nLowestMaxYVal) /
                       dfH;
    if (dfSx > dfSy)
    {
        nSeed1 = nHighestMinX;
        nSeed2 = nLowestMaxX;
    }
    else
    {
        nSeed1 = nHighestMinY;
        nSeed2 = nLowestMaxY;
    }

    if (nSeed1 == nSeed2)
    {
        if (nSrcCurChildIndex != -1 && nSeed1 != nSrcCurChildIndex)
            nSeed1 = nSrcCurChildIndex;
        else if (nSeed1 == 0)
            nSeed1 = 1;
        else
            nSeed1 = 0;
    }

    if (nSeed1 != nSrcCurChildIndex)
    {
        const TABMAPIndexEntry &e1 = pasEntries[nSeed1];
        const TABMAPIndexEntry &e2 = pasEntries[nSeed2];
        const double d1 = AreaGrowth(e1.XMin, e1.YMin, e1.XMax, e1.YMax,
                                     nNewEntryXMin, nNewEntryYMin,
                                     nNewEntryXMax, nNewEntryYMax);
        const double d2 = AreaGrowth(e2.XMin, e2.YMin, e2.XMax, e2.YMax,
                                     nNewEntryXMin, nNewEntryYMin,
                                     nNewEntryXMax, nNewEntryYMax);
        if (d2 < d1 || nSrcCurChildIndex == nSeed2)
            std::swap(nSeed1, nSeed2);
    }
}

/************************************************************************/
/*                         Leaf entry rectangles                        */
/************************************************************************/

int TABMAPIndexBlock::UpdateLeafEntry(int32_t nBlockPtr, int32_t nXMin,
                                      int32_t nYMin, int32_t nXMax,
                                      int32_t nYMax)
{
    TABMAPIndexBlock *poLeaf = this;
    while (poLeaf->m_poCurChild != nullptr)
        poLeaf = poLeaf->m_poCurChild;

    for (int i = 0; i < poLeaf->m_numEntries; i++)
    {
        TABMAPIndexEntry &s = poLeaf->m_asEntries[i];
        if (s.nBlockPtr != nBlockPtr)
            continue;
        if (s.XMin == nXMin && s.YMin == nYMin && s.XMax == nXMax &&
            s.YMax == nYMax)
            return 0;
        s.XMin = nXMin;
        s.YMin = nYMin;
        s.XMax = nXMax;
        s.YMax = nYMax;
        poLeaf->m_bModified = true;
        poLeaf->RecomputeMBR();
        return 0;
    }
    QOXError(QE_Failure, QOXE_AssertFailed,
             "Entry to update not found in UpdateLeafEntry()!");
    return -1;
}

int TABMAPIndexBlock::GetCurLeafEntryMBR(int32_t nBlockPtr, int32_t &nXMin,
                                         int32_t &nYMin, int32_t &nXMax,
                                         int32_t &nYMax)
{
    TABMAPIndexBlock *poLeaf = this;
    while (poLeaf->m_poCurChild != nullptr)
        poLeaf = poLeaf->m_poCurChild;
    for (int i = 0; i < poLeaf->m_numEntries; i++)
    {
        const TABMAPIndexEntry &s = poLeaf->m_asEntries[i];
        if (s.nBlockPtr == nBlockPtr)
        {
            nXMin = s.XMin;
            nYMin = s.YMin;
            nXMax = s.XMax;
            nYMax = s.YMax;
            return 0;
        }
    }
    QOXError(QE_Failure, QOXE_AssertFailed,
             "Entry to update not found in GetCurLeafEntryMBR()!");
    return -1;
}
