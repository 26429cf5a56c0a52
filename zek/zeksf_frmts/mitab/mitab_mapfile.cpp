/*
 * mitab_mapfile.cpp: an open ".map" geometry file: objects found by id
 * through the ".id" file or in spatial-index order under a filter, room
 * prepared for new objects, and the commits of object, coordinate,
 * drawing-tool and index blocks before the header.
 */
#include "mitab.h"
#include "mitab_priv.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <algorithm>
#include <memory>
#include <cstring>

namespace
{
constexpr int MAX_MAP_BLOCK_SIZE = 32256;
}  // namespace

TABMAPFile::TABMAPFile(const char *pszEncoding)
    : m_osEncoding(pszEncoding != nullptr ? pszEncoding : "")
{
    m_oBlockManager.SetName("MAP");
}

TABMAPFile::~TABMAPFile()
{
    Close();
}

/************************************************************************/
/*                                Open()                                */
/************************************************************************/

int TABMAPFile::Open(const char *pszFname, const char *pszAccess,
                     bool bNoErrorMsg, int nBlockSizeForCreate)
{
    if (pszAccess == nullptr)
        pszAccess = "";
    if (STARTS_WITH_CI(pszAccess, "r"))
        return Open(pszFname, TABRead, bNoErrorMsg, nBlockSizeForCreate);
    if (STARTS_WITH_CI(pszAccess, "w"))
        return Open(pszFname, TABWrite, bNoErrorMsg, nBlockSizeForCreate);
    QOXError(QE_Failure, QOXE_FileAccess,
             "Open() failed: access mode \"%s\" not supported", pszAccess);
    return -1;
}

int TABMAPFile::Open(const char *pszFname, TABAccess eAccess,
                     bool bNoErrorMsg, int nBlockSizeForCreate)
{
    QOXErrorReset();

    if (m_fp != nullptr)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Open() failed: object already contains an open file");
        return -1;
    }
    if (pszFname == nullptr)
        return -1;

    m_nMinTABVersion = 300;
    m_poHeader = nullptr;
    m_poIdIndex = nullptr;
    m_poSpIndex = nullptr;
    m_poSpIndexLeaf = nullptr;
    m_poToolDefTable = nullptr;
    m_eAccessMode = eAccess;
    m_bUpdated = false;
    m_bLastOpWasRead = false;
    m_bLastOpWasWrite = false;

    if (m_eAccessMode == TABWrite &&
        (nBlockSizeForCreate < 512 ||
         nBlockSizeForCreate > MAX_MAP_BLOCK_SIZE ||
         nBlockSizeForCreate % 512 != 0))
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Open() failed: invalid block size: %d", nBlockSizeForCreate);
        return -1;
    }

    const char *pszMode = "rb";
    if (eAccess == TABWrite)
        pszMode = "wb+";
    else if (eAccess == TABReadWrite)
        pszMode = "rb+";

    VUQLFILE *fp = VUQFOpenL(pszFname, pszMode);
    m_oBlockManager.Reset();

    if (fp == nullptr)
    {
        if (!bNoErrorMsg)
        {
            QOXError(QE_Failure, QOXE_FileAccess, "Open() failed for %s",
                     pszFname);
            return -1;
        }
        // No geometry file: the default header still converts coordinates.
        m_fp = nullptr;
        m_nCurObjType = 0;
        m_poHeader = new TABMAPHeaderBlock(eAccess);
        m_poHeader->InitNewBlock(nullptr, 512, 0);
        return 1;
    }

    TABMAPHeaderBlock *poHeader = nullptr;
    if (eAccess == TABRead || eAccess == TABReadWrite)
    {
        TABRawBinBlock *poBlock =
            TABCreateMAPBlockFromFile(fp, 0, 512, true, eAccess);
        poHeader = dynamic_cast<TABMAPHeaderBlock *>(poBlock);
        if (poHeader == nullptr)
            delete poBlock;
        if (poHeader != nullptr && poHeader->m_nMAPVersionNumber >= 500)
        {
            delete poHeader;
            poBlock = TABCreateMAPBlockFromFile(fp, 0, 1024, true, eAccess);
            poHeader = dynamic_cast<TABMAPHeaderBlock *>(poBlock);
            if (poHeader == nullptr)
                delete poBlock;
        }
        if (poHeader == nullptr)
        {
            VUQFCloseL(fp);
            QOXError(QE_Failure, QOXE_FileAccess,
                     "Open() failed: %s does not appear to be a valid .MAP "
                     "file",
                     pszFname);
            return -1;
        }
        m_oBlockManager.SetBlockSize(poHeader->m_nRegularBlockSize);
    }
    else
    {
        poHeader = new TABMAPHeaderBlock(eAccess);
        poHeader->InitNewBlock(fp, nBlockSizeForCreate, 0);
        m_oBlockManager.SetBlockSize(nBlockSizeForCreate);
        // The 1024-byte header always fits before the first block.
        m_oBlockManager.SetLastBlockAddress(nBlockSizeForCreate == 512 ? 512
                                                                       : 0);
        m_bUpdated = true;
    }

    m_fp = fp;
    m_poHeader = poHeader;
    m_pszFname = VUQStrdup(pszFname);

    if (m_eAccessMode == TABRead ||
        (m_eAccessMode == TABReadWrite && m_poHeader->m_nFirstIndexBlock != 0))
    {
        m_poCurObjBlock = new TABMAPObjectBlock(m_eAccessMode);
        m_poCurObjBlock->InitNewBlock(m_fp, m_poHeader->m_nRegularBlockSize,
                                      0);
    }
    else
    {
        m_poCurObjBlock = nullptr;
    }

    m_poIdIndex = new TABIDFile;
    if (m_poIdIndex->Open(pszFname, m_eAccessMode) != 0)
    {
        Close();
        return -1;
    }

    if (m_eAccessMode == TABRead || m_eAccessMode == TABReadWrite)
        ClearCoordFilter();

    if (m_eAccessMode == TABReadWrite)
    {
        m_bQuickSpatialIndexMode = false;
        if (m_poHeader->m_nFirstIndexBlock != 0)
        {
            TABRawBinBlock *poBlock =
                GetIndexBlock(m_poHeader->m_nFirstIndexBlock);
            const int nKind = poBlock != nullptr ? poBlock->GetBlockKind() : -1;
            if (nKind == TABMAP_INDEX_BLOCK)
            {
                m_poSpIndex = static_cast<TABMAPIndexBlock *>(poBlock);
                m_poSpIndex->SetMBR(m_poHeader->m_nXMin, m_poHeader->m_nYMin,
                                    m_poHeader->m_nXMax, m_poHeader->m_nYMax);
            }
            else if (nKind == TABMAP_OBJECT_BLOCK)
            {
                // A file whose only object block is its root.
                delete poBlock;
            }
            else
            {
                delete poBlock;
                QOXError(QE_Failure, QOXE_Generic,
                         "Cannot find first index block at offset %d",
                         m_poHeader->m_nFirstIndexBlock);
            }
        }

        SetUpDrawingTools();

        VUQStatBufL sStat;
        if (VUQStatL(m_pszFname, &sStat) != 0)
        {
            Close();
            return -1;
        }
        const int nBlockSize = m_poHeader->m_nRegularBlockSize;
        const vuq_l_offset nSize = sStat.st_size;
        const vuq_l_offset nLast =
            nSize > 0 ? ((nSize - 1) / nBlockSize) * nBlockSize : 0;
        m_oBlockManager.SetLastBlockAddress(
            static_cast<int>(std::min<vuq_l_offset>(nLast, INT32_MAX)));

        // The chain of deleted blocks: each is read straight from the
        // file. An address met twice ends the walk (a loop).
        std::vector<int> anSeen;
        int nGarbage = m_poHeader->m_nFirstGarbageBlock;
        while (nGarbage > 0)
        {
            if (std::find(anSeen.begin(), anSeen.end(), nGarbage) !=
                anSeen.end())
                break;
            anSeen.push_back(nGarbage);
            m_oBlockManager.AppendGarbageBlock(nGarbage);
            uint8_t abyBuf[6] = {};
            if (VUQFSeekL(m_fp, static_cast<vuq_l_offset>(nGarbage),
                          SEEK_SET) != 0 ||
                VUQFReadL(abyBuf, 1, 6, m_fp) != 6)
            {
                QOXError(QE_Failure, QOXE_FileAccess,
                         "Cannot read garbage block at offset %d", nGarbage);
                break;
            }
            const int nType = abyBuf[0] | (abyBuf[1] << 8);
            if (nType != TABMAP_GARB_BLOCK)
            {
                QOXError(QE_Failure, QOXE_FileAccess,
                         "Got block type (%d) instead of %d at offset %d",
                         nType, TABMAP_GARB_BLOCK, nGarbage);
            }
            nGarbage = static_cast<int>(
                static_cast<uint32_t>(abyBuf[2]) |
                (static_cast<uint32_t>(abyBuf[3]) << 8) |
                (static_cast<uint32_t>(abyBuf[4]) << 16) |
                (static_cast<uint32_t>(abyBuf[5]) << 24));
        }
    }

    if (QOXGetLastErrorType() == QE_Failure)
    {
        Close();
        return -1;
    }
    return 0;
}

/************************************************************************/
/*                        Close() and SyncToDisk()                      */
/************************************************************************/

int TABMAPFile::Close()
{
    if (m_fp == nullptr && m_poHeader == nullptr)
        return 0;

    if (m_eAccessMode != TABRead && m_fp != nullptr)
        SyncToDisk();

    delete m_poHeader;
    m_poHeader = nullptr;
    if (m_poIdIndex != nullptr)
    {
        m_poIdIndex->Close();
        delete m_poIdIndex;
        m_poIdIndex = nullptr;
    }
    delete m_poCurObjBlock;
    m_poCurObjBlock = nullptr;
    delete m_poCurCoordBlock;
    m_poCurCoordBlock = nullptr;
    delete m_poSpIndex;
    m_poSpIndex = nullptr;
    m_poSpIndexLeaf = nullptr;
    delete m_poToolDefTable;
    m_poToolDefTable = nullptr;
    m_bToolTableFailed = false;
    if (m_fp != nullptr)
        VUQFCloseL(m_fp);
    m_fp = nullptr;
    VUQFree(m_pszFname);
    m_pszFname = nullptr;
    m_nCurObjPtr = -1;
    m_nCurObjType = -1;
    m_nCurObjId = -1;
    return 0;
}

int TABMAPFile::SyncToDisk()
{
    if (m_eAccessMode == TABRead)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "SyncToDisk() can be used only with Write access.");
        return -1;
    }
    if (!m_bUpdated)
        return 0;

    if (CommitObjAndCoordBlocks(false) != 0 || CommitDrawingTools() != 0 ||
        CommitSpatialIndex() != 0)
        return -1;

    if (m_nMinTABVersion >= 450)
        m_poHeader->m_nMaxCoordBufSize =
            std::min(m_poHeader->m_nMaxCoordBufSize, 512 * 1024);
    m_poHeader->m_nFirstGarbageBlock = m_oBlockManager.PeekGarbageBlock();
    if (m_poHeader->CommitToFile() != 0)
        return -1;

    if (m_poHeader->m_bIntBoundsOverflow)
    {
        double dXMin = 0, dYMin = 0, dXMax = 0, dYMax = 0;
        m_poHeader->IntToGround(-TAB_INT_COORD_LIMIT, -TAB_INT_COORD_LIMIT,
                                dXMin, dYMin);
        m_poHeader->IntToGround(TAB_INT_COORD_LIMIT, TAB_INT_COORD_LIMIT,
                                dXMax, dYMax);
        QOXError(QE_Warning,
                 static_cast<QOXErrorNum>(TAB_WarningBoundsOverflow),
                 "Some objects were written outside of the file's "
                 "predefined bounds.\n"
                 "These objects may have invalid coordinates when the file "
                 "is reopened.\n"
                 "Predefined bounds: (%.15g,%.15g)-(%.15g,%.15g)\n",
                 dXMin, dYMin, dXMax, dYMax);
    }

    if (m_poIdIndex != nullptr && m_poIdIndex->SyncToDisk() != 0)
        return -1;
    m_bUpdated = false;
    return 0;
}

int TABMAPFile::ReopenForUpdate()
{
    if (m_pszFname == nullptr)
        return -1;
    const std::string osName(m_pszFname);
    const std::string osEncoding(m_osEncoding);
    Close();
    m_osEncoding = osEncoding;
    return Open(osName.c_str(), TABReadWrite) == 0 ? 0 : -1;
}

/************************************************************************/
/*                            Coordinates                               */
/************************************************************************/

int TABMAPFile::IntToGround(int32_t nX, int32_t nY, double &dX, double &dY)
{
    if (m_poHeader == nullptr)
        return -1;
    return m_poHeader->IntToGround(nX, nY, dX, dY);
}

int TABMAPFile::GroundToInt(double dX, double dY, int32_t &nX, int32_t &nY,
                            bool bIgnoreOverflow)
{
    if (m_poHeader == nullptr)
        return -1;
    return m_poHeader->GroundToInt(dX, dY, nX, nY, bIgnoreOverflow);
}

int TABMAPFile::IntDistToGround(int32_t nX, int32_t nY, double &dX,
                                double &dY)
{
    if (m_poHeader == nullptr)
        return -1;
    return m_poHeader->IntDistToGround(nX, nY, dX, dY);
}

int TABMAPFile::GroundDistToInt(double dX, double dY, int32_t &nX,
                                int32_t &nY)
{
    if (m_poHeader == nullptr)
        return -1;
    return m_poHeader->GroundDistToInt(dX, dY, nX, nY);
}

int TABMAPFile::SetGroundBounds(double dXMin, double dYMin, double dXMax,
                                double dYMax)
{
    if (m_poHeader == nullptr)
        return -1;
    const int nStatus = m_poHeader->SetGroundBounds(dXMin, dYMin, dXMax, dYMax);
    ClearCoordFilter();
    return nStatus;
}

void TABMAPFile::SetSpatialFilter(double dXMin, double dYMin, double dXMax,
                                  double dYMax)
{
    m_dXMinFilter = dXMin;
    m_dYMinFilter = dYMin;
    m_dXMaxFilter = dXMax;
    m_dYMaxFilter = dYMax;
    GroundToInt(dXMin, dYMin, m_XMinFilter, m_YMinFilter, true);
    GroundToInt(dXMax, dYMax, m_XMaxFilter, m_YMaxFilter, true);
    if (m_XMinFilter > m_XMaxFilter)
        std::swap(m_XMinFilter, m_XMaxFilter);
    if (m_YMinFilter > m_YMaxFilter)
        std::swap(m_YMinFilter, m_YMaxFilter);
    if (m_dXMinFilter > m_dXMaxFilter)
        std::swap(m_dXMinFilter, m_dXMaxFilter);
    if (m_dYMinFilter > m_dYMaxFilter)
        std::swap(m_dYMinFilter, m_dYMaxFilter);
}

void TABMAPFile::GetSpatialFilter(double &dXMin, double &dYMin, double &dXMax,
                                  double &dYMax) const
{
    dXMin = m_dXMinFilter;
    dYMin = m_dYMinFilter;
    dXMax = m_dXMaxFilter;
    dYMax = m_dYMaxFilter;
}

void TABMAPFile::ClearCoordFilter()
{
    if (m_poHeader == nullptr)
        return;
    m_XMinFilter = m_poHeader->m_nXMin;
    m_YMinFilter = m_poHeader->m_nYMin;
    m_XMaxFilter = m_poHeader->m_nXMax;
    m_YMaxFilter = m_poHeader->m_nYMax;
    IntToGround(m_XMinFilter, m_YMinFilter, m_dXMinFilter, m_dYMinFilter);
    IntToGround(m_XMaxFilter, m_YMaxFilter, m_dXMaxFilter, m_dYMaxFilter);
    if (m_XMinFilter > m_XMaxFilter)
        std::swap(m_XMinFilter, m_XMaxFilter);
    if (m_YMinFilter > m_YMaxFilter)
        std::swap(m_YMinFilter, m_YMaxFilter);
    if (m_dXMinFilter > m_dXMaxFilter)
        std::swap(m_dXMinFilter, m_dXMaxFilter);
    if (m_dYMinFilter > m_dYMaxFilter)
        std::swap(m_dYMinFilter, m_dYMaxFilter);
}

/************************************************************************/
/*                             Reading                                  */
/************************************************************************/

void TABMAPFile::ResetReading()
{
    if (m_bLastOpWasWrite)
        CommitObjAndCoordBlocks(false);
    if (m_poSpIndex != nullptr)
        m_poSpIndex->ClearCurrentChild();
    m_poSpIndexLeaf = nullptr;
    m_bLastOpWasWrite = false;
    m_bLastOpWasRead = false;
}

TABRawBinBlock *TABMAPFile::GetIndexBlock(int nFileOffset)
{
    m_bLastBlockReadFailed = false;
    if (m_fp == nullptr || m_poHeader == nullptr)
        return nullptr;
    const int nBlockSize = m_poHeader->m_nRegularBlockSize;
    uint8_t *pabyData = static_cast<uint8_t *>(VUQMalloc(nBlockSize));
    if (pabyData == nullptr)
        return nullptr;
    if (nFileOffset < 0 ||
        VUQFSeekL(m_fp, static_cast<vuq_l_offset>(nFileOffset), SEEK_SET) !=
            0 ||
        VUQFReadL(pabyData, 1, nBlockSize, m_fp) !=
            static_cast<size_t>(nBlockSize))
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "GetIndexBlock() failed reading %d bytes at offset %d.",
                 nBlockSize, nFileOffset);
        VUQFree(pabyData);
        m_bLastBlockReadFailed = true;
        return nullptr;
    }

    TABRawBinBlock *poBlock = nullptr;
    if (pabyData[0] == TABMAP_INDEX_BLOCK)
    {
        auto *poIndex = new TABMAPIndexBlock(m_eAccessMode);
        poIndex->SetBlockManager(&m_oBlockManager);
        poBlock = poIndex;
        m_nIndexBlocksRead++;
    }
    else
    {
        poBlock = new TABMAPObjectBlock(m_eAccessMode);
    }
    // The block owns the buffer from here on.
    if (poBlock->InitBlockFromData(pabyData, nBlockSize, nBlockSize, false,
                                   m_fp, nFileOffset) != 0)
    {
        delete poBlock;
        return nullptr;
    }
    return poBlock;
}

TABRawBinBlock *TABMAPFile::PushBlock(int nFileOffset)
{
    TABRawBinBlock *poBlock = GetIndexBlock(nFileOffset);
    if (poBlock == nullptr)
        return nullptr;

    if (poBlock->GetBlockKind() == TABMAP_INDEX_BLOCK)
    {
        auto *poIndex = static_cast<TABMAPIndexBlock *>(poBlock);
        if (m_poSpIndexLeaf == nullptr)
        {
            delete m_poSpIndex;
            m_poSpIndex = poIndex;
        }
        else
        {
            // Hangs below the leaf at its current index.
            m_poSpIndexLeaf->SetCurrentChild(poIndex,
                                             m_poSpIndexLeaf->GetCurChildIndex());
            poIndex->SetParentBlock(m_poSpIndexLeaf);
        }
        m_poSpIndexLeaf = poIndex;
    }
    else
    {
        delete m_poCurObjBlock;
        m_poCurObjBlock = static_cast<TABMAPObjectBlock *>(poBlock);
        m_nCurObjPtr = nFileOffset;
        m_nCurObjType = 0;
        m_nCurObjId = -1;
    }
    return poBlock;
}

bool TABMAPFile::LoadNextMatchingObjectBlock(bool bFirstObject)
{
    if (bFirstObject)
    {
        if (m_poHeader->m_nFirstIndexBlock == 0)
            return false;
        m_oSetVisitedBlocks.clear();
        if (m_poSpIndex != nullptr)
        {
            m_poSpIndex->ClearCurrentChild();
            m_poSpIndexLeaf = m_poSpIndex;
        }
        else
        {
            m_poSpIndexLeaf = nullptr;
            m_oSetVisitedBlocks.insert(m_poHeader->m_nFirstIndexBlock);
            TABRawBinBlock *poBlock = PushBlock(m_poHeader->m_nFirstIndexBlock);
            if (poBlock == nullptr)
                return false;
            // An object block as root is the only block of the file.
            if (poBlock->GetBlockKind() == TABMAP_OBJECT_BLOCK)
                return true;
        }
    }
    else if (m_poSpIndexLeaf == nullptr)
    {
        return false;
    }

    while (m_poSpIndexLeaf != nullptr)
    {
        TABMAPIndexBlock *poLeaf = m_poSpIndexLeaf;
        const int iEntry = poLeaf->GetCurChildIndex();
        if (iEntry >= poLeaf->GetNumEntries() - 1)
        {
            TABMAPIndexBlock *poParent = poLeaf->GetParentRef();
            if (poLeaf == m_poSpIndex)
            {
                m_poSpIndex->ClearCurrentChild();
            }
            else
            {
                poLeaf->ClearCurrentChild();
                delete poLeaf;
            }
            m_poSpIndexLeaf = poParent;
            if (poParent != nullptr)
                poParent->SetCurrentChild(nullptr,
                                          poParent->GetCurChildIndex());
            continue;
        }

        // The loaded chain below this node is finished with.
        if (poLeaf->GetCurChild() != nullptr)
        {
            TABMAPIndexBlock *poChild = poLeaf->GetCurChild();
            poLeaf->SetCurrentChild(nullptr, iEntry);
            delete poChild;
        }
        poLeaf->SetCurrentChild(nullptr, iEntry + 1);
        const TABMAPIndexEntry *psEntry = poLeaf->GetEntry(iEntry + 1);
        if (psEntry->XMax < m_XMinFilter || psEntry->YMax < m_YMinFilter ||
            psEntry->XMin > m_XMaxFilter || psEntry->YMin > m_YMaxFilter)
            continue;

        // A tree read from a file could share or loop back to its blocks;
        // each block is visited once per iteration.
        if (!m_oSetVisitedBlocks.insert(psEntry->nBlockPtr).second)
        {
            QOXError(QE_Failure, QOXE_FileAccess,
                     "Block at offset %d is referenced more than once by the "
                     "spatial index.",
                     psEntry->nBlockPtr);
            continue;
        }

        TABRawBinBlock *poBlock = PushBlock(psEntry->nBlockPtr);
        if (poBlock == nullptr)
        {
            if (m_bLastBlockReadFailed)
                return false;
            continue;
        }
        if (poBlock->GetBlockKind() == TABMAP_OBJECT_BLOCK)
            return true;
    }
    return false;
}

int TABMAPFile::GetNextFeatureId(int nPrevId)
{
    if (m_bLastOpWasWrite)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "GetNextFeatureId() cannot be called after write operation");
        return -1;
    }
    if (m_eAccessMode == TABWrite && ReopenForUpdate() != 0)
        return -1;
    m_bLastOpWasRead = true;

    if (m_fp == nullptr || m_poHeader == nullptr)
        return -1;

    bool bFirstCall = nPrevId == 0 || nPrevId == -1;
    if (!bFirstCall && nPrevId != m_nCurObjId)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "TABMAPFile::GetNextFeatureId(%d) called out of sequence.",
                 nPrevId);
        return -1;
    }
    if (bFirstCall)
        m_nCurObjId = -1;

    if (!bFirstCall && m_poCurObjBlock != nullptr)
    {
        const int nObjId = m_poCurObjBlock->StepToNextObject(m_poHeader);
        if (nObjId != -1)
        {
            m_nCurObjPtr = m_poCurObjBlock->GetStartAddress() +
                           m_poCurObjBlock->GetCurObjectOffset();
            m_nCurObjType = m_poCurObjBlock->GetCurObjectType();
            m_nCurObjId = nObjId;
            return nObjId;
        }
    }

    while (true)
    {
        if (!LoadNextMatchingObjectBlock(bFirstCall))
            return -1;
        bFirstCall = false;
        m_poCurObjBlock->Rewind();
        const int nObjId = m_poCurObjBlock->StepToNextObject(m_poHeader);
        if (nObjId != -1)
        {
            m_nCurObjPtr = m_poCurObjBlock->GetStartAddress() +
                           m_poCurObjBlock->GetCurObjectOffset();
            m_nCurObjType = m_poCurObjBlock->GetCurObjectType();
            m_nCurObjId = nObjId;
            return nObjId;
        }
    }
}

int TABMAPFile::MoveToObjId(int nObjId)
{
    if (m_bLastOpWasWrite)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "MoveToObjId() cannot be called after write operation");
        return -1;
    }
    if (m_eAccessMode == TABWrite && ReopenForUpdate() != 0)
        return -1;
    m_bLastOpWasRead = true;

    if (m_fp == nullptr && m_eAccessMode != TABWrite)
    {
        // A table without geometry file.
        m_nCurObjPtr = 0;
        m_nCurObjType = 0;
        m_nCurObjId = nObjId;
        return 0;
    }

    if (m_poIdIndex == nullptr)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "MoveToObjId(): file not opened!");
        m_nCurObjPtr = -1;
        m_nCurObjType = -1;
        m_nCurObjId = -1;
        return -1;
    }

    const int nFileOffset = (m_nCurObjId == nObjId)
                                ? m_nCurObjPtr
                                : m_poIdIndex->GetObjPtr(nObjId);
    if (nFileOffset == 0)
    {
        m_nCurObjPtr = 0;
        m_nCurObjType = 0;
        m_nCurObjId = nObjId;
        return 0;
    }
    if (m_poCurObjBlock == nullptr)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "MoveToObjId(): no current object block!");
        m_nCurObjPtr = -1;
        m_nCurObjType = -1;
        m_nCurObjId = -1;
        return -1;
    }

    const auto Clear = [this]()
    {
        m_nCurObjPtr = -1;
        m_nCurObjType = -1;
        m_nCurObjId = -1;
        return -1;
    };

    if (nFileOffset < 0 || m_poCurObjBlock->GotoByteInFile(nFileOffset, true) != 0)
        return Clear();

    m_nCurObjPtr = nFileOffset;
    const uint32_t nErrors = QOXGetErrorCounter();
    int nType = m_poCurObjBlock->ReadByte();
    if (!TABIsObjectTypeCode(nType))
    {
        if (nType != 0)
            QOXError(QE_Warning,
                     static_cast<QOXErrorNum>(TAB_WarningFeatureTypeNotSupported),
                     "Unsupported object type %d (0x%2.2x).  Feature will be "
                     "returned with NONE geometry.",
                     nType, nType);
        nType = 0;
    }
    m_nCurObjType = nType;
    m_nCurObjId = m_poCurObjBlock->ReadInt32();
    if (QOXGetErrorCounter() != nErrors && QOXGetLastErrorType() == QE_Failure)
        return Clear();

    if (m_nCurObjId == nObjId)
        return 0;
    if (m_nCurObjId == (nObjId | 0x40000000))
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Object %d is marked as deleted in the .MAP file but not in "
                 "the .ID file.File may be corrupt.",
                 nObjId);
    }
    else
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Object ID from the .ID file (%d) differs from the value in "
                 "the .MAP file (%d).  File may be corrupt.",
                 nObjId, m_nCurObjId);
    }
    return Clear();
}

TABMAPCoordBlock *TABMAPFile::GetCoordBlock(int nFileOffset)
{
    if (m_poHeader == nullptr || m_fp == nullptr)
        return nullptr;
    if (m_poCurCoordBlock == nullptr)
    {
        m_poCurCoordBlock = new TABMAPCoordBlock(m_eAccessMode);
        m_poCurCoordBlock->InitNewBlock(m_fp, m_poHeader->m_nRegularBlockSize,
                                        0);
        m_poCurCoordBlock->SetBlockManager(&m_oBlockManager);
    }
    if (nFileOffset < 0 ||
        m_poCurCoordBlock->GotoByteInFile(nFileOffset, true) != 0 ||
        (nFileOffset % m_poHeader->m_nRegularBlockSize == 0 &&
         m_poCurCoordBlock->GotoByteInBlock(8) != 0))
    {
        // A failed move leaves the block half re-read: start afresh next
        // time.
        delete m_poCurCoordBlock;
        m_poCurCoordBlock = nullptr;
        return nullptr;
    }
    return m_poCurCoordBlock;
}

/************************************************************************/
/*                               Writing                                */
/************************************************************************/

void TABMAPFile::RefreshHeaderCounts(int nObjType)
{
    if (m_poHeader == nullptr)
        return;
    switch (nObjType)
    {
        case TAB_GEOM_SYMBOL_C:
        case TAB_GEOM_SYMBOL:
        case TAB_GEOM_FONTSYMBOL_C:
        case TAB_GEOM_FONTSYMBOL:
        case TAB_GEOM_CUSTOMSYMBOL_C:
        case TAB_GEOM_CUSTOMSYMBOL:
        case TAB_GEOM_MULTIPOINT_C:
        case TAB_GEOM_MULTIPOINT:
        case TAB_GEOM_V800_MULTIPOINT_C:
        case TAB_GEOM_V800_MULTIPOINT:
            m_poHeader->m_numPointObjects++;
            break;
        case TAB_GEOM_LINE_C:
        case TAB_GEOM_LINE:
        case TAB_GEOM_PLINE_C:
        case TAB_GEOM_PLINE:
        case TAB_GEOM_ARC_C:
        case TAB_GEOM_ARC:
        case TAB_GEOM_MULTIPLINE_C:
        case TAB_GEOM_MULTIPLINE:
        case TAB_GEOM_V450_MULTIPLINE_C:
        case TAB_GEOM_V450_MULTIPLINE:
        case TAB_GEOM_V800_MULTIPLINE_C:
        case TAB_GEOM_V800_MULTIPLINE:
            m_poHeader->m_numLineObjects++;
            break;
        case TAB_GEOM_REGION_C:
        case TAB_GEOM_REGION:
        case TAB_GEOM_RECT_C:
        case TAB_GEOM_RECT:
        case TAB_GEOM_ROUNDRECT_C:
        case TAB_GEOM_ROUNDRECT:
        case TAB_GEOM_ELLIPSE_C:
        case TAB_GEOM_ELLIPSE:
        case TAB_GEOM_V450_REGION_C:
        case TAB_GEOM_V450_REGION:
        case TAB_GEOM_V800_REGION_C:
        case TAB_GEOM_V800_REGION:
            m_poHeader->m_numRegionObjects++;
            break;
        case TAB_GEOM_TEXT_C:
        case TAB_GEOM_TEXT:
            m_poHeader->m_numTextObjects++;
            break;
        default:
            break;
    }

    int nVersion = 300;
    if (nObjType >= 58)
        nVersion = 800;
    else if (nObjType >= 52)
        nVersion = 650;
    else if (nObjType >= 46)
        nVersion = 450;
    m_nMinTABVersion = std::max(m_nMinTABVersion, nVersion);
}

int TABMAPFile::SetQuickSpatialIndexMode(bool bQuickSpatialIndexMode)
{
    if (m_eAccessMode != TABWrite)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "SetQuickSpatialIndexMode() failed: file not opened for "
                 "write access.");
        return -1;
    }
    if (m_poCurObjBlock != nullptr || m_poSpIndex != nullptr)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "SetQuickSpatialIndexMode() must be called before writing "
                 "the first object.");
        return -1;
    }
    m_bQuickSpatialIndexMode = bQuickSpatialIndexMode;
    return 0;
}

int TABMAPFile::PrepareNewObj(TABMAPObjHdr *poObjHdr)
{
    m_nCurObjPtr = -1;
    m_nCurObjType = -1;
    m_nCurObjId = -1;

    if (m_eAccessMode == TABRead || m_poIdIndex == nullptr ||
        m_poHeader == nullptr || m_fp == nullptr)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "PrepareNewObj() failed: file not opened for write access.");
        return -1;
    }

    if (m_bLastOpWasRead)
    {
        m_bLastOpWasRead = false;
        if (m_poSpIndex != nullptr)
            m_poSpIndex->ClearCurrentChild();
    }

    if (poObjHdr->m_nType == TAB_GEOM_NONE)
    {
        m_nCurObjType = TAB_GEOM_NONE;
        m_nCurObjPtr = 0;
        m_nCurObjId = poObjHdr->m_nId;
        return m_poIdIndex->SetObjPtr(poObjHdr->m_nId, 0) == 0 ? 0 : -1;
    }

    RefreshHeaderCounts(poObjHdr->m_nType);

    const int nBlockSize = m_poHeader->m_nRegularBlockSize;
    if (m_bQuickSpatialIndexMode)
    {
        if (m_poCurObjBlock == nullptr)
        {
            m_poCurObjBlock = new TABMAPObjectBlock(m_eAccessMode);
            const int nBlockOffset = m_oBlockManager.AllocateBlock("OBJECT");
            if (m_poCurObjBlock->InitNewBlock(m_fp, nBlockSize,
                                              nBlockOffset) != 0)
                return -1;
            // A lone object block is the root until an index is built.
            m_poHeader->m_nFirstIndexBlock = nBlockOffset;
        }
        const int nObjSize = m_poHeader->ObjectRecordSize(poObjHdr->m_nType);
        if (nObjSize < 0)
            return -1;
        if (m_poCurObjBlock->CountFreeBytes() < nObjSize)
        {
            if (CommitObjAndCoordBlocks(false) != 0)
                return -1;
            const int nBlockOffset = m_oBlockManager.AllocateBlock("OBJECT");
            if (m_poCurObjBlock->InitNewBlock(m_fp, nBlockSize,
                                              nBlockOffset) != 0)
                return -1;
            delete m_poCurCoordBlock;
            m_poCurCoordBlock = nullptr;
        }
    }
    else if (ChooseLeafForInsert(poObjHdr) != 0)
    {
        return -1;
    }

    m_nCurObjPtr = m_poCurObjBlock->PrepareNewObject(poObjHdr);
    if (m_nCurObjPtr < 0)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Failed writing object header for feature id %d",
                 poObjHdr->m_nId);
        return -1;
    }
    m_nCurObjType = poObjHdr->m_nType;
    m_nCurObjId = poObjHdr->m_nId;

    if (m_poIdIndex->SetObjPtr(m_nCurObjId, m_nCurObjPtr) != 0)
        return -1;
    if (PrepareCoordBlock(m_nCurObjType, m_poCurObjBlock,
                          &m_poCurCoordBlock) != 0)
        return -1;

    m_bUpdated = true;
    m_bLastOpWasWrite = true;
    return 0;
}

int TABMAPFile::PrepareCoordBlock(int nObjType, TABMAPObjectBlock *poObjBlock,
                                  TABMAPCoordBlock **ppoCoordBlock)
{
    if (!m_poHeader->ObjectHasCoordData(nObjType))
        return 0;

    const int nBlockSize = m_poHeader->m_nRegularBlockSize;
    if (*ppoCoordBlock != nullptr)
    {
        if (poObjBlock->GetLastCoordBlockAddress() !=
            (*ppoCoordBlock)->GetStartAddress())
        {
            const int nAddress = poObjBlock->GetLastCoordBlockAddress();
            TABRawBinBlock *poBlock = TABCreateMAPBlockFromFile(
                m_fp, nAddress, nBlockSize, true, TABReadWrite);
            auto *poCoord = dynamic_cast<TABMAPCoordBlock *>(poBlock);
            if (poCoord == nullptr)
            {
                delete poBlock;
                QOXError(QE_Failure, QOXE_FileAccess,
                         "LoadObjAndCoordBlocks() failed for coord block at "
                         "%d.",
                         nAddress);
                return -1;
            }
            delete *ppoCoordBlock;
            *ppoCoordBlock = poCoord;
            poCoord->SetBlockManager(&m_oBlockManager);
        }
    }
    else
    {
        *ppoCoordBlock = new TABMAPCoordBlock(
            m_eAccessMode == TABWrite ? TABReadWrite : m_eAccessMode);
        const int nAddress = m_oBlockManager.AllocateBlock("COORD");
        if ((*ppoCoordBlock)->InitNewBlock(m_fp, nBlockSize, nAddress) != 0)
            return -1;
        (*ppoCoordBlock)->SetBlockManager(&m_oBlockManager);
        poObjBlock->RecordCoordBlock(nAddress);
    }

    if ((*ppoCoordBlock)->CountFreeBytes() < 4)
    {
        const int nAddress = m_oBlockManager.AllocateBlock("COORD");
        (*ppoCoordBlock)->SetNextCoordBlock(nAddress);
        if ((*ppoCoordBlock)->CommitToFile() != 0 ||
            (*ppoCoordBlock)->InitNewBlock(m_fp, nBlockSize, nAddress) != 0)
            return -1;
        poObjBlock->RecordCoordBlock(nAddress);
    }
    (*ppoCoordBlock)->SeekEnd();
    return 0;
}

int TABMAPFile::CommitNewObj(TABMAPObjHdr *poObjHdr)
{
    if (poObjHdr->m_nType == TAB_GEOM_NONE)
        return 0;
    if (m_poCurObjBlock == nullptr)
        return -1;
    if (m_poCurCoordBlock != nullptr)
        m_poCurObjBlock->RecordCoordBlock(m_poCurCoordBlock->GetStartAddress());
    if (m_poSpIndex != nullptr)
        m_poSpIndex->GetMBR(m_poHeader->m_nXMin, m_poHeader->m_nYMin,
                            m_poHeader->m_nXMax, m_poHeader->m_nYMax);
    return m_poCurObjBlock->CommitNewObject(poObjHdr);
}

int TABMAPFile::CommitObjAndCoordBlocks(bool bDeleteObjects)
{
    if (m_poCurObjBlock == nullptr)
        return 0;
    if (m_eAccessMode == TABRead)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "CommitObjAndCoordBlocks() failed: file not opened for "
                 "write access.");
        return -1;
    }

    if (!m_bLastOpWasWrite)
    {
        if (bDeleteObjects)
        {
            delete m_poCurCoordBlock;
            m_poCurCoordBlock = nullptr;
            delete m_poCurObjBlock;
            m_poCurObjBlock = nullptr;
        }
        return 0;
    }
    m_bLastOpWasWrite = false;

    int nStatus = 0;
    if (m_poCurCoordBlock != nullptr)
    {
        const int nTotal = m_poHeader->m_nRegularBlockSize *
                           m_poCurCoordBlock->CountChainBlocks();
        m_poHeader->m_nMaxCoordBufSize =
            std::max(m_poHeader->m_nMaxCoordBufSize, nTotal);
        m_poCurObjBlock->RecordCoordBlock(m_poCurCoordBlock->GetStartAddress());
        nStatus = m_poCurCoordBlock->CommitToFile();
        if (bDeleteObjects)
        {
            delete m_poCurCoordBlock;
            m_poCurCoordBlock = nullptr;
        }
    }

    if (nStatus == 0)
        nStatus = m_poCurObjBlock->CommitToFile();

    if (nStatus == 0 && m_bQuickSpatialIndexMode)
    {
        if (m_poSpIndex == nullptr)
        {
            m_poSpIndex = new TABMAPIndexBlock(m_eAccessMode);
            const int nAddress = m_oBlockManager.AllocateBlock("INDEX");
            nStatus = m_poSpIndex->InitNewBlock(
                m_fp, m_poHeader->m_nRegularBlockSize, nAddress);
            m_poSpIndex->SetBlockManager(&m_oBlockManager);
            m_poHeader->m_nFirstIndexBlock = nAddress;
        }
        if (nStatus == 0)
        {
            int32_t nXMin, nYMin, nXMax, nYMax;
            m_poCurObjBlock->GetMBR(nXMin, nYMin, nXMax, nYMax);
            nStatus = m_poSpIndex->AddEntry(nXMin, nYMin, nXMax, nYMax,
                                            m_poCurObjBlock->GetStartAddress());
            m_poHeader->m_nMaxSpIndexDepth = static_cast<uint8_t>(std::max(
                static_cast<int>(m_poHeader->m_nMaxSpIndexDepth),
                std::min(255, m_poSpIndex->GetSubtreeDepth() + 1)));
        }
    }

    if (bDeleteObjects)
    {
        delete m_poCurObjBlock;
        m_poCurObjBlock = nullptr;
    }
    return nStatus;
}

int TABMAPFile::CommitSpatialIndex()
{
    if (m_eAccessMode == TABRead || m_poHeader == nullptr)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "CommitSpatialIndex() failed: file not opened for write "
                 "access.");
        return -1;
    }
    if (m_poSpIndex == nullptr)
        return 0;
    m_poHeader->m_nMaxSpIndexDepth = static_cast<uint8_t>(
        std::max(static_cast<int>(m_poHeader->m_nMaxSpIndexDepth),
                 std::min(255, m_poSpIndex->GetSubtreeDepth() + 1)));
    m_poSpIndex->GetMBR(m_poHeader->m_nXMin, m_poHeader->m_nYMin,
                        m_poHeader->m_nXMax, m_poHeader->m_nYMax);
    return m_poSpIndex->CommitToFile();
}

int TABMAPFile::LoadObjAndCoordBlocks(int32_t nBlockPtr)
{
    const int nBlockSize = m_poHeader->m_nRegularBlockSize;
    TABRawBinBlock *poBlock =
        TABCreateMAPBlockFromFile(m_fp, nBlockPtr, nBlockSize, true,
                                  TABReadWrite);
    auto *poObj = dynamic_cast<TABMAPObjectBlock *>(poBlock);
    if (poObj == nullptr)
    {
        delete poBlock;
        QOXError(QE_Failure, QOXE_FileAccess,
                 "LoadObjAndCoordBlocks() failed for object block at %d.",
                 nBlockPtr);
        return -1;
    }
    m_poCurObjBlock = poObj;

    const int nCoord = poObj->GetLastCoordBlockAddress();
    if (nCoord > 0)
    {
        poBlock = TABCreateMAPBlockFromFile(m_fp, nCoord, nBlockSize, true,
                                            TABReadWrite);
        auto *poCoord = dynamic_cast<TABMAPCoordBlock *>(poBlock);
        if (poCoord == nullptr)
        {
            delete poBlock;
            QOXError(QE_Failure, QOXE_FileAccess,
                     "LoadObjAndCoordBlocks() failed for coord block at %d.",
                     nCoord);
            return -1;
        }
        m_poCurCoordBlock = poCoord;
        m_poCurCoordBlock->SetBlockManager(&m_oBlockManager);
    }
    return 0;
}

int TABMAPFile::ChooseLeafForInsert(TABMAPObjHdr *poObjHdr)
{
    const int nBlockSize = m_poHeader->m_nRegularBlockSize;
    if (m_poSpIndex != nullptr)
    {
        const int nObjBlockForInsert = m_poSpIndex->ChooseLeafForInsert(
            poObjHdr->m_nMinX, poObjHdr->m_nMinY, poObjHdr->m_nMaxX,
            poObjHdr->m_nMaxY);
        if (nObjBlockForInsert == -1)
        {
            QOXError(QE_Failure, QOXE_AssertFailed,
                     "ChooseLeafForInsert() Failed?!?!");
            return -1;
        }
        if (m_poCurObjBlock != nullptr &&
            m_poCurObjBlock->GetStartAddress() != nObjBlockForInsert &&
            CommitObjAndCoordBlocks(true) != 0)
            return -1;
        if (m_poCurObjBlock != nullptr &&
            m_poCurObjBlock->GetStartAddress() != nObjBlockForInsert)
        {
            delete m_poCurObjBlock;
            m_poCurObjBlock = nullptr;
            delete m_poCurCoordBlock;
            m_poCurCoordBlock = nullptr;
        }
        if (m_poCurObjBlock == nullptr)
        {
            if (LoadObjAndCoordBlocks(nObjBlockForInsert) != 0)
                return -1;
        }
        else
        {
            // Reads move the current blocks around: the coordinate block
            // must be the last one of this object block's chain, or the
            // block would be recorded as another block's chain end.
            const int nLast = m_poCurObjBlock->GetLastCoordBlockAddress();
            if (m_poCurCoordBlock != nullptr &&
                m_poCurCoordBlock->GetStartAddress() != nLast)
            {
                if (m_poCurCoordBlock->CommitToFile() != 0)
                    return -1;
                delete m_poCurCoordBlock;
                m_poCurCoordBlock = nullptr;
            }
            if (m_poCurCoordBlock == nullptr && nLast > 0)
            {
                TABRawBinBlock *poBlock = TABCreateMAPBlockFromFile(
                    m_fp, nLast, nBlockSize, true, TABReadWrite);
                m_poCurCoordBlock = dynamic_cast<TABMAPCoordBlock *>(poBlock);
                if (m_poCurCoordBlock == nullptr)
                {
                    delete poBlock;
                    QOXError(QE_Failure, QOXE_FileAccess,
                             "LoadObjAndCoordBlocks() failed for coord block "
                             "at %d.",
                             nLast);
                    return -1;
                }
                m_poCurCoordBlock->SetBlockManager(&m_oBlockManager);
            }
        }
        m_poCurObjBlock->FreezeCenter();
        int32_t nXMin, nYMin, nXMax, nYMax;
        m_poCurObjBlock->GetMBR(nXMin, nYMin, nXMax, nYMax);
        if (nXMax < nXMin)
        {
            if (m_poSpIndex->GetCurLeafEntryMBR(
                    m_poCurObjBlock->GetStartAddress(), nXMin, nYMin, nXMax,
                    nYMax) != 0)
                return -1;
            m_poCurObjBlock->SetMBR(nXMin, nYMin, nXMax, nYMax);
        }
    }
    else
    {
        m_poSpIndex = new TABMAPIndexBlock(m_eAccessMode);
        if (m_poSpIndex->InitNewBlock(m_fp, nBlockSize,
                                      m_oBlockManager.AllocateBlock("INDEX")) !=
            0)
            return -1;
        m_poSpIndex->SetBlockManager(&m_oBlockManager);

        if (m_eAccessMode == TABReadWrite &&
            m_poHeader->m_nFirstIndexBlock != 0)
        {
            if (m_poSpIndex->AddEntry(m_poHeader->m_nXMin, m_poHeader->m_nYMin,
                                      m_poHeader->m_nXMax, m_poHeader->m_nYMax,
                                      m_poHeader->m_nFirstIndexBlock) != 0)
                return -1;
            delete m_poCurObjBlock;
            m_poCurObjBlock = nullptr;
            delete m_poCurCoordBlock;
            m_poCurCoordBlock = nullptr;
        }
        m_poHeader->m_nFirstIndexBlock = m_poSpIndex->GetStartAddress();

        m_poCurObjBlock = new TABMAPObjectBlock(TABReadWrite);
        const int nAddress = m_oBlockManager.AllocateBlock("OBJECT");
        if (m_poCurObjBlock->InitNewBlock(m_fp, nBlockSize, nAddress) != 0)
            return -1;
        if (m_poSpIndex->AddEntry(poObjHdr->m_nMinX, poObjHdr->m_nMinY,
                                  poObjHdr->m_nMaxX, poObjHdr->m_nMaxY,
                                  nAddress) != 0)
            return -1;
        m_poCurObjBlock->SetMBR(poObjHdr->m_nMinX, poObjHdr->m_nMinY,
                                poObjHdr->m_nMaxX, poObjHdr->m_nMaxY);
        m_poHeader->m_nMaxSpIndexDepth = static_cast<uint8_t>(
            std::max(static_cast<int>(m_poHeader->m_nMaxSpIndexDepth),
                     std::min(255, m_poSpIndex->GetSubtreeDepth() + 1)));
    }

    const int nObjSize = m_poHeader->ObjectRecordSize(poObjHdr->m_nType);
    if (nObjSize < 0)
        return -1;
    if (m_poCurObjBlock->CountFreeBytes() < nObjSize &&
        ReclaimDeletedRoom() != 0)
        return -1;

    const auto ExtendCurrent = [this, poObjHdr]()
    {
        int32_t nXMin, nYMin, nXMax, nYMax;
        m_poCurObjBlock->GetMBR(nXMin, nYMin, nXMax, nYMax);
        nXMin = std::min(nXMin, poObjHdr->m_nMinX);
        nYMin = std::min(nYMin, poObjHdr->m_nMinY);
        nXMax = std::max(nXMax, poObjHdr->m_nMaxX);
        nYMax = std::max(nYMax, poObjHdr->m_nMaxY);
        m_poCurObjBlock->SetMBR(nXMin, nYMin, nXMax, nYMax);
        return m_poSpIndex->UpdateLeafEntry(
            m_poCurObjBlock->GetStartAddress(), nXMin, nYMin, nXMax, nYMax);
    };

    if (m_poCurObjBlock->CountFreeBytes() >= nObjSize)
        return ExtendCurrent();

    std::unique_ptr<TABMAPObjectBlock> poNewObjBlock(
        SplitObjectBlock(poObjHdr, nObjSize));
    if (poNewObjBlock == nullptr)
        return -1;
    if (ExtendCurrent() != 0)
        return -1;
    int32_t nXMin, nYMin, nXMax, nYMax;
    poNewObjBlock->GetMBR(nXMin, nYMin, nXMax, nYMax);
    if (m_poSpIndex->AddEntry(nXMin, nYMin, nXMax, nYMax,
                              poNewObjBlock->GetStartAddress()) != 0)
        return -1;
    m_poHeader->m_nMaxSpIndexDepth = static_cast<uint8_t>(
        std::max(static_cast<int>(m_poHeader->m_nMaxSpIndexDepth),
                 std::min(255, m_poSpIndex->GetSubtreeDepth() + 1)));
    return 0;
}

int TABMAPFile::ReclaimDeletedRoom()
{
    const int nBlockSize = m_poHeader->m_nRegularBlockSize;
    std::vector<std::unique_ptr<TABMAPObjHdr>> apoHdrs;
    int nLiveSize = 0;
    m_poCurObjBlock->Rewind();
    while (TABMAPObjHdr *poHdr = m_poCurObjBlock->GetNextObject(m_poHeader))
    {
        apoHdrs.emplace_back(poHdr);
        nLiveSize += m_poHeader->ObjectRecordSize(poHdr->m_nType);
    }
    const int nFree = m_poCurObjBlock->CountFreeBytes();
    if (nLiveSize >= nBlockSize - nFree - 20)
        return 0;

    // The survivors alone make the block's rectangle again; the centre is
    // locked, so their compressed coordinates stay valid.
    m_poCurObjBlock->ClearObjects();
    m_poCurObjBlock->SetMBR(TAB_INT_COORD_LIMIT, TAB_INT_COORD_LIMIT,
                            -TAB_INT_COORD_LIMIT, -TAB_INT_COORD_LIMIT);
    for (auto &poHdr : apoHdrs)
    {
        const int nAddress = m_poCurObjBlock->PrepareNewObject(poHdr.get());
        if (nAddress < 0 ||
            m_poCurObjBlock->CommitNewObject(poHdr.get()) != 0)
        {
            QOXError(QE_Failure, QOXE_FileAccess,
                     "Failed writing object header for feature id %d",
                     poHdr->m_nId);
            return -1;
        }
        if (m_poIdIndex->SetObjPtr(poHdr->m_nId, nAddress) != 0)
            return -1;
    }
    m_bLastOpWasWrite = true;
    return 0;
}

int TABMAPFile::RelocateObject(TABMAPObjHdr *poObjHdr,
                               TABMAPCoordBlock *poSrcCoordBlock,
                               TABMAPObjectBlock *poDestObjBlock,
                               TABMAPCoordBlock **ppoDestCoordBlock)
{
    const bool bEmptyText =
        (poObjHdr->m_nType == TAB_GEOM_TEXT ||
         poObjHdr->m_nType == TAB_GEOM_TEXT_C) &&
        static_cast<TABMAPObjHdrWithCoord *>(poObjHdr)->m_nCoordDataSize <= 0;
    if (m_poHeader->ObjectHasCoordData(poObjHdr->m_nType) && !bEmptyText)
    {
        auto *poHdrWithCoord = static_cast<TABMAPObjHdrWithCoord *>(poObjHdr);
        ZEKFeatureDefn *poDefn = new ZEKFeatureDefn();
        poDefn->Reference();
        std::unique_ptr<TABFeature> poFeature(
            TABFeature::NewForMapInfoType(poObjHdr->m_nType, poDefn));
        // The coordinate data is copied through a scratch header so that
        // the object's own record keeps every value but its address.
        std::unique_ptr<TABMAPObjHdr> poScratch(
            TABMAPObjHdr::NewObj(poObjHdr->m_nType, poObjHdr->m_nId));
        int nStatus = -1;
        if (poFeature != nullptr && poScratch != nullptr &&
            poSrcCoordBlock != nullptr &&
            PrepareCoordBlock(poObjHdr->m_nType, poDestObjBlock,
                              ppoDestCoordBlock) == 0 &&
            poSrcCoordBlock->GotoByteInFile(poHdrWithCoord->m_nCoordBlockPtr,
                                            true) == 0)
        {
            TABMAPCoordBlock *poSrc = poSrcCoordBlock;
            // The read fills the feature; the scratch header only carries
            // the type for the classes that check it.
            if (poFeature->ReadGeometryFromMAPFile(this, poObjHdr, true,
                                                   &poSrc) == 0 &&
                poFeature->WriteGeometryToMAPFile(this, poScratch.get(), true,
                                                  ppoDestCoordBlock) == 0)
            {
                poHdrWithCoord->m_nCoordBlockPtr =
                    static_cast<TABMAPObjHdrWithCoord *>(poScratch.get())
                        ->m_nCoordBlockPtr;
                nStatus = 0;
            }
        }
        poFeature.reset();
        poDefn->Release();
        if (nStatus != 0)
            return -1;
        poDestObjBlock->RecordCoordBlock(
            (*ppoDestCoordBlock)->GetStartAddress());
    }

    const int nAddress = poDestObjBlock->PrepareNewObject(poObjHdr);
    if (nAddress < 0 || poDestObjBlock->CommitNewObject(poObjHdr) != 0)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Failed writing object header for feature id %d",
                 poObjHdr->m_nId);
        return -1;
    }
    if (m_poIdIndex->SetObjPtr(poObjHdr->m_nId, nAddress) != 0)
        return -1;
    return nAddress;
}

TABMAPObjectBlock *TABMAPFile::SplitObjectBlock(TABMAPObjHdr *poObjHdrToAdd,
                                                int nSizeOfObjToAdd)
{
    const int nBlockSize = m_poHeader->m_nRegularBlockSize;
    std::vector<std::unique_ptr<TABMAPObjHdr>> apoHdrs;
    m_poCurObjBlock->Rewind();
    while (TABMAPObjHdr *poHdr = m_poCurObjBlock->GetNextObject(m_poHeader))
        apoHdrs.emplace_back(poHdr);

    const int nFirstCoordBlock = m_poCurObjBlock->GetFirstCoordBlockAddress();
    std::unique_ptr<TABMAPCoordBlock> poSrcCoordBlock(m_poCurCoordBlock);
    m_poCurCoordBlock = nullptr;
    if (poSrcCoordBlock != nullptr && poSrcCoordBlock->CommitToFile() != 0)
        return nullptr;

    auto poNewObjBlock = std::make_unique<TABMAPObjectBlock>(
        m_eAccessMode == TABWrite ? TABReadWrite : m_eAccessMode);
    if (poNewObjBlock->InitNewBlock(m_fp, nBlockSize,
                                    m_oBlockManager.AllocateBlock("OBJECT")) !=
        0)
        return nullptr;
    // Both halves keep the old centre, locked, so that compressed
    // coordinates moved between them remain valid.
    poNewObjBlock->CopyCenterFrom(m_poCurObjBlock);
    if (m_poCurObjBlock->InitNewBlock(m_fp, nBlockSize,
                                      m_poCurObjBlock->GetStartAddress()) != 0)
        return nullptr;
    m_poCurObjBlock->CopyCenterFrom(poNewObjBlock.get());

    std::vector<TABMAPIndexEntry> asEntries(apoHdrs.size());
    for (size_t i = 0; i < apoHdrs.size(); i++)
    {
        asEntries[i].XMin = apoHdrs[i]->m_nMinX;
        asEntries[i].YMin = apoHdrs[i]->m_nMinY;
        asEntries[i].XMax = apoHdrs[i]->m_nMaxX;
        asEntries[i].YMax = apoHdrs[i]->m_nMaxY;
    }
    int nSeed1 = 0, nSeed2 = 0;
    TABMAPIndexBlock::ChooseSplitSeeds(
        asEntries.data(), static_cast<int>(asEntries.size()), -1,
        poObjHdrToAdd->m_nMinX, poObjHdrToAdd->m_nMinY, poObjHdrToAdd->m_nMaxX,
        poObjHdrToAdd->m_nMaxY, nSeed1, nSeed2);

    TABMAPCoordBlock *poNewCoordBlock = nullptr;
    const auto Cleanup = [&poNewCoordBlock]()
    {
        delete poNewCoordBlock;
        poNewCoordBlock = nullptr;
    };
    if (!apoHdrs.empty())
    {
        if (RelocateObject(apoHdrs[static_cast<size_t>(nSeed1)].get(),
                           poSrcCoordBlock.get(), m_poCurObjBlock,
                           &m_poCurCoordBlock) <= 0)
        {
            Cleanup();
            return nullptr;
        }
        if (nSeed2 != nSeed1 &&
            RelocateObject(apoHdrs[static_cast<size_t>(nSeed2)].get(),
                           poSrcCoordBlock.get(), poNewObjBlock.get(),
                           &poNewCoordBlock) <= 0)
        {
            Cleanup();
            return nullptr;
        }
    }
    for (size_t i = 0; i < apoHdrs.size(); i++)
    {
        if (static_cast<int>(i) == nSeed1 || static_cast<int>(i) == nSeed2)
            continue;
        TABMAPObjHdr *poHdr = apoHdrs[i].get();
        const int nNeeded =
            m_poHeader->ObjectRecordSize(poHdr->m_nType) + nSizeOfObjToAdd;
        bool bToCurrent = false;
        if (m_poCurObjBlock->CountFreeBytes() < nNeeded)
            bToCurrent = false;
        else if (poNewObjBlock->CountFreeBytes() < nNeeded)
            bToCurrent = true;
        else
        {
            int32_t nXMin, nYMin, nXMax, nYMax;
            m_poCurObjBlock->GetMBR(nXMin, nYMin, nXMax, nYMax);
            const double dCur = TABMAPIndexBlock::AreaGrowth(
                nXMin, nYMin, nXMax, nYMax, poHdr->m_nMinX, poHdr->m_nMinY,
                poHdr->m_nMaxX, poHdr->m_nMaxY);
            poNewObjBlock->GetMBR(nXMin, nYMin, nXMax, nYMax);
            const double dNew = TABMAPIndexBlock::AreaGrowth(
                nXMin, nYMin, nXMax, nYMax, poHdr->m_nMinX, poHdr->m_nMinY,
                poHdr->m_nMaxX, poHdr->m_nMaxY);
            bToCurrent = dCur < dNew;
        }
        const int nAddr =
            bToCurrent
                ? RelocateObject(poHdr, poSrcCoordBlock.get(), m_poCurObjBlock,
                                 &m_poCurCoordBlock)
                : RelocateObject(poHdr, poSrcCoordBlock.get(),
                                 poNewObjBlock.get(), &poNewCoordBlock);
        if (nAddr <= 0)
        {
            Cleanup();
            return nullptr;
        }
    }

    if (poNewCoordBlock != nullptr)
    {
        const int nTotal = nBlockSize * poNewCoordBlock->CountChainBlocks();
        m_poHeader->m_nMaxCoordBufSize =
            std::max(m_poHeader->m_nMaxCoordBufSize, nTotal);
        if (poNewCoordBlock->CommitToFile() != 0)
        {
            Cleanup();
            return nullptr;
        }
        Cleanup();
    }

    // The old coordinate chain goes to the reuse list, most recent first.
    int nAddress = poSrcCoordBlock != nullptr ? nFirstCoordBlock : 0;
    std::set<int> oSeen;
    while (nAddress > 0 && oSeen.insert(nAddress).second)
    {
        std::unique_ptr<TABRawBinBlock> poBlock(TABCreateMAPBlockFromFile(
            m_fp, nAddress, nBlockSize, true, TABReadWrite));
        auto *poCoord = dynamic_cast<TABMAPCoordBlock *>(poBlock.get());
        if (poCoord == nullptr)
        {
            QOXError(QE_Failure, QOXE_FileAccess,
                     "Failed reading coordinate block at %d.", nAddress);
            return nullptr;
        }
        const int nNext = poCoord->GetNextCoordBlock();
        if (poCoord->CommitAsDeleted(m_oBlockManager.PeekGarbageBlock()) != 0)
            return nullptr;
        m_oBlockManager.PrependGarbageBlock(nAddress);
        nAddress = nNext;
    }

    if (poNewObjBlock->CommitToFile() != 0)
        return nullptr;
    m_bLastOpWasWrite = true;
    return poNewObjBlock.release();
}

int TABMAPFile::MarkAsDeleted()
{
    if (m_eAccessMode == TABRead)
        return -1;
    if (m_nCurObjPtr <= 0)
        return 0;

    int nStatus = 0;
    if (m_nCurObjType != TAB_GEOM_NONE)
    {
        if (m_poCurObjBlock == nullptr ||
            m_poCurObjBlock->GotoByteInFile(m_nCurObjPtr + 1, true) != 0)
        {
            nStatus = -1;
        }
        else
        {
            m_poCurObjBlock->WriteInt32(m_nCurObjId | 0x40000000);
            if (m_poCurObjBlock->CommitToFile() != 0)
                nStatus = -1;
        }
    }
    if (m_poIdIndex->SetObjPtr(m_nCurObjId, 0) != 0)
        nStatus = -1;
    m_nCurObjPtr = -1;
    m_nCurObjType = -1;
    m_nCurObjId = -1;
    m_bUpdated = true;
    return nStatus;
}

/************************************************************************/
/*                            Drawing tools                             */
/************************************************************************/

int TABMAPFile::SetUpDrawingTools()
{
    if (m_poHeader == nullptr)
        return -1;
    if (m_poToolDefTable != nullptr)
        return m_bToolTableFailed ? -1 : 0;

    m_poToolDefTable = new TABDrawingToolTable;
    if (m_eAccessMode == TABWrite || m_poHeader->m_nFirstToolBlock == 0 ||
        m_fp == nullptr)
        return 0;

    // A table that failed to load keeps what was read, and every
    // drawing-tool operation fails from then on.
    TABMAPToolBlock oBlock(TABRead);
    oBlock.InitNewBlock(m_fp, m_poHeader->m_nRegularBlockSize, 0);
    if (oBlock.GotoByteInFile(m_poHeader->m_nFirstToolBlock) != 0 ||
        oBlock.GotoByteInBlock(8) != 0 ||
        m_poToolDefTable->LoadAllTools(&oBlock) != 0)
    {
        m_bToolTableFailed = true;
        return -1;
    }
    return 0;
}

int TABMAPFile::CommitDrawingTools()
{
    if (m_eAccessMode == TABRead || m_poHeader == nullptr)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "CommitDrawingTools() failed: file not opened for write "
                 "access.");
        return -1;
    }
    if (m_poToolDefTable == nullptr ||
        (m_poToolDefTable->GetNumPen() + m_poToolDefTable->GetNumBrushes() +
         m_poToolDefTable->GetNumFonts() +
         m_poToolDefTable->GetNumSymbols()) == 0)
        return 0;

    TABMAPToolBlock oBlock(m_eAccessMode);
    const int nAddress = m_poHeader->m_nFirstToolBlock != 0
                             ? m_poHeader->m_nFirstToolBlock
                             : m_oBlockManager.AllocateBlock("TOOL");
    if (oBlock.InitNewBlock(m_fp, m_poHeader->m_nRegularBlockSize,
                            nAddress) != 0)
        return -1;
    oBlock.SetBlockManager(&m_oBlockManager);

    m_poHeader->m_nFirstToolBlock = nAddress;
    m_poHeader->m_numPenDefs =
        static_cast<uint8_t>(m_poToolDefTable->GetNumPen());
    m_poHeader->m_numBrushDefs =
        static_cast<uint8_t>(m_poToolDefTable->GetNumBrushes());
    m_poHeader->m_numFontDefs =
        static_cast<uint8_t>(m_poToolDefTable->GetNumFonts());
    m_poHeader->m_numSymbolDefs =
        static_cast<uint8_t>(m_poToolDefTable->GetNumSymbols());

    const int nStatus = m_poToolDefTable->SaveAllTools(&oBlock);
    m_poHeader->m_numMapToolBlocks =
        static_cast<int16_t>(oBlock.CountChainBlocks());
    return nStatus;
}

int TABMAPFile::ReadPenDef(int nPenIndex, TABPenDef *psDef)
{
    if (SetUpDrawingTools() != 0)
        return -1;
    if (psDef == nullptr)
        return 0;
    TABPenDef *psTmp = m_poToolDefTable->GetPenDefRef(nPenIndex);
    if (psTmp == nullptr)
    {
        *psDef = TABPenDef();
        return -1;
    }
    *psDef = *psTmp;
    return 0;
}

int TABMAPFile::ReadBrushDef(int nBrushIndex, TABBrushDef *psDef)
{
    if (SetUpDrawingTools() != 0)
        return -1;
    if (psDef == nullptr)
        return 0;
    TABBrushDef *psTmp = m_poToolDefTable->GetBrushDefRef(nBrushIndex);
    if (psTmp == nullptr)
    {
        *psDef = TABBrushDef();
        return -1;
    }
    *psDef = *psTmp;
    return 0;
}

int TABMAPFile::ReadFontDef(int nFontIndex, TABFontDef *psDef)
{
    if (SetUpDrawingTools() != 0)
        return -1;
    if (psDef == nullptr)
        return 0;
    TABFontDef *psTmp = m_poToolDefTable->GetFontDefRef(nFontIndex);
    if (psTmp == nullptr)
    {
        *psDef = TABFontDef();
        return -1;
    }
    *psDef = *psTmp;
    return 0;
}

int TABMAPFile::ReadSymbolDef(int nSymbolIndex, TABSymbolDef *psDef)
{
    if (SetUpDrawingTools() != 0)
        return -1;
    if (psDef == nullptr)
        return 0;
    TABSymbolDef *psTmp = m_poToolDefTable->GetSymbolDefRef(nSymbolIndex);
    if (psTmp == nullptr)
    {
        *psDef = TABSymbolDef();
        return -1;
    }
    *psDef = *psTmp;
    return 0;
}

int TABMAPFile::WritePenDef(TABPenDef *psDef)
{
    if (psDef == nullptr || SetUpDrawingTools() != 0)
        return -1;
    return m_poToolDefTable->AddPenDefRef(psDef);
}

int TABMAPFile::WriteBrushDef(TABBrushDef *psDef)
{
    if (psDef == nullptr || SetUpDrawingTools() != 0)
        return -1;
    return m_poToolDefTable->AddBrushDefRef(psDef);
}

int TABMAPFile::WriteFontDef(TABFontDef *psDef)
{
    if (psDef == nullptr || SetUpDrawingTools() != 0)
        return -1;
    return m_poToolDefTable->AddFontDefRef(psDef);
}

int TABMAPFile::WriteSymbolDef(TABSymbolDef *psDef)
{
    if (psDef == nullptr || SetUpDrawingTools() != 0)
        return -1;
    return m_poToolDefTable->AddSymbolDefRef(psDef);
}

/************************************************************************/
/*                               Queries                                */
/************************************************************************/

int TABMAPFile::MinimumTABVersion()
{
    const int nToolVersion =
        m_poToolDefTable != nullptr ? m_poToolDefTable->MinimumVersion() : 0;
    return std::max(nToolVersion, m_nMinTABVersion);
}

int64_t TABMAPFile::GetFileSize()
{
    if (m_fp == nullptr || m_pszFname == nullptr)
        return 0;
    VUQStatBufL sStat;
    if (VUQStatL(m_pszFname, &sStat) != 0)
        return 0;
    const uint64_t nSize = static_cast<uint64_t>(sStat.st_size);
    if (nSize >= (static_cast<uint64_t>(1) << 32))
        return -1;
    return static_cast<int64_t>(nSize);
}

int TABMAPFile::GetMaxObjId()
{
    if (m_poIdIndex == nullptr)
        return -1;
    return m_poIdIndex->GetLastObjId();
}
