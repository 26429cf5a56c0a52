/*
 * mitab_rawbinblock.cpp: one fixed-size block of a MapInfo binary file with
 * typed little-endian access, moving between the blocks of the file, and
 * the allocator of block addresses with its reuse list.
 */
#include "mitab_priv.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <algorithm>
#include <cstring>

TABRawBinBlock::TABRawBinBlock(TABAccess eAccessMode, bool bHardBlockSize)
    : m_eAccess(eAccessMode), m_bHardBlockSize(bHardBlockSize)
{
}

TABRawBinBlock::~TABRawBinBlock()
{
    VUQFree(m_pabyBuf);
}

/************************************************************************/
/*                            ReadFromFile()                            */
/************************************************************************/

int TABRawBinBlock::ReadFromFile(VUQLFILE *fpSrc, int nOffset, int nSize)
{
    if (fpSrc == nullptr || nSize == 0 || nOffset < 0 || nSize < 0)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "TABRawBinBlock::ReadFromFile(): Assertion Failed!");
        return -1;
    }

    m_fp = fpSrc;

    VUQFSeekL(fpSrc, 0, SEEK_END);
    const vuq_l_offset nEnd = VUQFTellL(fpSrc);
    m_nFileSize = nEnd > static_cast<vuq_l_offset>(INT32_MAX)
                      ? INT32_MAX
                      : static_cast<int>(nEnd);

    m_nFileOffset = nOffset;
    m_nCurPos = 0;
    m_bModified = false;

    uint8_t *pabyBuf = static_cast<uint8_t *>(VUQMalloc(nSize));
    if (pabyBuf == nullptr)
        return -1;
    size_t nRead = 0;
    if (VUQFSeekL(fpSrc, static_cast<vuq_l_offset>(nOffset), SEEK_SET) == 0)
        nRead = VUQFReadL(pabyBuf, 1, nSize, fpSrc);
    m_nSizeUsed = static_cast<int>(nRead);

    if (nRead == 0 || (m_bHardBlockSize && static_cast<int>(nRead) != nSize))
    {
        VUQFree(pabyBuf);
        QOXError(QE_Failure, QOXE_FileAccess,
                 "ReadFromFile() failed reading %d bytes at offset %d.", nSize,
                 nOffset);
        return -1;
    }

    return InitBlockFromData(pabyBuf, nSize, m_nSizeUsed, false, fpSrc,
                             nOffset);
}

/************************************************************************/
/*                            CommitToFile()                            */
/************************************************************************/

int TABRawBinBlock::CommitToFile()
{
    if (m_fp == nullptr || m_nBlockSize <= 0 || m_pabyBuf == nullptr ||
        m_nFileOffset < 0)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "TABRawBinBlock::CommitToFile(): Block has not been "
                 "initialized yet!");
        return -1;
    }

    if (!m_bModified)
        return 0;

    int nStatus = 0;
    if (VUQFSeekL(m_fp, static_cast<vuq_l_offset>(m_nFileOffset), SEEK_SET) != 0)
    {
        // A handle that cannot seek past its end gets the gap filled.
        VUQFSeekL(m_fp, 0, SEEK_END);
        vuq_l_offset nCurPos = VUQFTellL(m_fp);
        while (nCurPos < static_cast<vuq_l_offset>(m_nFileOffset) &&
               nStatus == 0)
        {
            const uint8_t byZero = 0;
            if (VUQFWriteL(&byZero, 1, 1, m_fp) != 1)
            {
                nStatus = -1;
                QOXError(QE_Failure, QOXE_FileAccess,
                         "Failed writing 1 byte at offset %d.",
                         static_cast<int>(nCurPos));
                break;
            }
            nCurPos++;
        }
        if (nCurPos != static_cast<vuq_l_offset>(m_nFileOffset))
            nStatus = -1;
    }

    const int nSizeToWrite = m_bHardBlockSize ? m_nBlockSize : m_nSizeUsed;
    if (nStatus != 0 ||
        VUQFWriteL(m_pabyBuf, sizeof(uint8_t), nSizeToWrite, m_fp) !=
            static_cast<size_t>(nSizeToWrite))
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Failed writing %d bytes at offset %d.", nSizeToWrite,
                 m_nFileOffset);
        return -1;
    }
    if (m_nFileOffset + nSizeToWrite > m_nFileSize)
        m_nFileSize = m_nFileOffset + nSizeToWrite;

    VUQFFlushL(m_fp);
    m_bModified = false;
    return 0;
}

/************************************************************************/
/*                          CommitAsDeleted()                           */
/************************************************************************/

int TABRawBinBlock::CommitAsDeleted(int nNextBlockPtr)
{
    QOXErrorReset();

    if (m_pabyBuf == nullptr)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "CommitAsDeleted(): Block has not been initialized yet!");
        return -1;
    }

    GotoByteInBlock(0x000);
    WriteInt16(TABMAP_GARB_BLOCK);
    WriteInt32(nNextBlockPtr);

    if (QOXGetLastErrorType() == QE_Failure)
        return -1;

    // Never an override: a derived block would serialise its own header
    // over the deleted-block marker.
    const int nStatus = TABRawBinBlock::CommitToFile();
    m_nSizeUsed = 0;
    return nStatus;
}

int TABRawBinBlock::ReadChainedBlockHeader(int nExpectedType, int nHeaderSize,
                                           const char *pszClassName,
                                           int &numDataBytes,
                                           int32_t &nNextBlock)
{
    const auto Fail = [this]()
    {
        VUQFree(m_pabyBuf);
        m_pabyBuf = nullptr;
        return -1;
    };
    if (m_nBlockType != nExpectedType)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "InitBlockFromData(): Invalid Block Type: got %d expected %d",
                 m_nBlockType, nExpectedType);
        return Fail();
    }
    if (m_nSizeUsed < nHeaderSize)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "%s::InitBlockFromData(): m_numDataBytes=%d incompatible "
                 "with block size %d",
                 pszClassName, 0, m_nBlockSize);
        return Fail();
    }
    GotoByteInBlock(0x002);
    numDataBytes = ReadInt16();
    if (numDataBytes < 0 || numDataBytes + nHeaderSize > m_nBlockSize ||
        numDataBytes + nHeaderSize > m_nSizeUsed)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "%s::InitBlockFromData(): m_numDataBytes=%d incompatible "
                 "with block size %d",
                 pszClassName, numDataBytes, m_nBlockSize);
        return Fail();
    }
    nNextBlock = ReadInt32();
    return 0;
}

/************************************************************************/
/*                         InitBlockFromData()                          */
/************************************************************************/

int TABRawBinBlock::InitBlockFromData(uint8_t *pabyBuf, int nBlockSize,
                                      int nSizeUsed, bool bMakeCopy,
                                      VUQLFILE *fpSrc, int nOffset)
{
    m_fp = fpSrc;
    m_nFileOffset = nOffset;
    m_nCurPos = 0;
    m_bModified = false;

    if (!bMakeCopy)
    {
        if (m_pabyBuf != pabyBuf)
            VUQFree(m_pabyBuf);
        m_pabyBuf = pabyBuf;
        m_nBlockSize = nBlockSize;
        m_nSizeUsed = std::min(nSizeUsed, nBlockSize);
    }
    else if (m_pabyBuf == nullptr || nBlockSize != m_nBlockSize)
    {
        uint8_t *pabyNew = static_cast<uint8_t *>(
            VUQRealloc(m_pabyBuf, std::max(1, nBlockSize)));
        if (pabyNew == nullptr)
            return -1;
        m_pabyBuf = pabyNew;
        m_nBlockSize = nBlockSize;
        m_nSizeUsed = std::min(nSizeUsed, nBlockSize);
        memcpy(m_pabyBuf, pabyBuf, std::min(nBlockSize, nSizeUsed));
    }
    else
    {
        m_nSizeUsed = std::min(nSizeUsed, nBlockSize);
        memcpy(m_pabyBuf, pabyBuf, std::min(nBlockSize, nSizeUsed));
    }

    if (m_nFileOffset == 0)
        m_nBlockType = TABMAP_HEADER_BLOCK;
    else
        m_nBlockType = (m_pabyBuf != nullptr && m_nSizeUsed > 0)
                           ? m_pabyBuf[0]
                           : -1;
    return 0;
}

/************************************************************************/
/*                            InitNewBlock()                            */
/************************************************************************/

int TABRawBinBlock::InitNewBlock(VUQLFILE *fpSrc, int nBlockSize,
                                 int nFileOffset)
{
    if (nBlockSize <= 0)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "TABRawBinBlock::InitNewBlock(): invalid block size %d.",
                 nBlockSize);
        return -1;
    }
    m_fp = fpSrc;
    m_nBlockSize = nBlockSize;
    m_nSizeUsed = 0;
    m_nCurPos = 0;
    m_bModified = false;
    m_nFileOffset = nFileOffset > 0 ? nFileOffset : 0;

    if (m_fp != nullptr && m_nFileSize < 0 && m_eAccess == TABReadWrite)
    {
        const vuq_l_offset nCurPos = VUQFTellL(m_fp);
        VUQFSeekL(fpSrc, 0, SEEK_END);
        const vuq_l_offset nEnd = VUQFTellL(fpSrc);
        m_nFileSize = nEnd > static_cast<vuq_l_offset>(INT32_MAX)
                          ? INT32_MAX
                          : static_cast<int>(nEnd);
        VUQFSeekL(fpSrc, nCurPos, SEEK_SET);
    }

    m_nBlockType = -1;

    uint8_t *pabyNew = static_cast<uint8_t *>(VUQRealloc(m_pabyBuf, m_nBlockSize));
    if (pabyNew == nullptr)
        return -1;
    m_pabyBuf = pabyNew;
    memset(m_pabyBuf, 0, m_nBlockSize);
    return 0;
}

/************************************************************************/
/*                            GetBlockType()                            */
/************************************************************************/

int TABRawBinBlock::GetBlockType()
{
    if (m_pabyBuf == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "GetBlockType(): Block has not been initialized.");
        return -1;
    }
    if (m_nBlockType > TABMAP_TOOL_BLOCK)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "GetBlockType(): Unsupported block type %d.", m_nBlockType);
        return -1;
    }
    return m_nBlockType;
}

/************************************************************************/
/*                          GotoByteInBlock()                           */
/************************************************************************/

int TABRawBinBlock::GotoByteInBlock(int nOffset)
{
    if ((m_eAccess == TABRead && nOffset > m_nSizeUsed) ||
        (m_eAccess != TABRead && nOffset > m_nBlockSize))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "GotoByteInBlock(): Attempt to go past end of data block.");
        return -1;
    }
    if (nOffset < 0)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "GotoByteInBlock(): Attempt to go before start of data "
                 "block.");
        return -1;
    }
    m_nCurPos = nOffset;
    m_nSizeUsed = std::max(m_nSizeUsed, m_nCurPos);
    return 0;
}

int TABRawBinBlock::GotoByteRel(int nOffset)
{
    return GotoByteInBlock(m_nCurPos + nOffset);
}

/************************************************************************/
/*                          GotoByteInFile()                            */
/************************************************************************/

int TABRawBinBlock::GotoByteInFile(int nOffset, bool bForceReadFromFile,
                                   bool bOffsetIsEndOfData)
{
    if (nOffset < 0)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "GotoByteInFile(): Attempt to go before start of file.");
        return -1;
    }
    if (m_nBlockSize <= 0)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "GotoByteInFile(): Block has not been initialized yet!");
        return -1;
    }

    int nNewBlockPtr =
        ((nOffset - m_nFirstBlockPtr) / m_nBlockSize) * m_nBlockSize +
        m_nFirstBlockPtr;
    // In 64 bits: a block near the end of the 32-bit address space must not
    // wrap its end around.
    const auto OutsideUsed = [this](int64_t nAddr) {
        return nAddr < m_nFileOffset ||
               nAddr >= static_cast<int64_t>(m_nFileOffset) + m_nSizeUsed;
    };
    const auto OutsideBlock = [this](int64_t nAddr) {
        return nAddr < m_nFileOffset ||
               nAddr >= static_cast<int64_t>(m_nFileOffset) + m_nBlockSize;
    };

    if (m_eAccess == TABRead)
    {
        if (OutsideUsed(nOffset) &&
            ReadFromFile(m_fp, nNewBlockPtr, m_nBlockSize) != 0)
        {
            return -1;
        }
    }
    else if (m_eAccess == TABWrite)
    {
        if (OutsideBlock(nOffset) &&
            (CommitToFile() != 0 ||
             InitNewBlock(m_fp, m_nBlockSize, nNewBlockPtr) != 0))
        {
            return -1;
        }
    }
    else if (m_eAccess == TABReadWrite)
    {
        if (bOffsetIsEndOfData && nOffset % m_nBlockSize == 0)
        {
            // The end of the data is the end of the preceding block.
            nNewBlockPtr -= m_nBlockSize;
            if (nNewBlockPtr < 0)
                nNewBlockPtr = 0;
            if (nOffset < m_nFileOffset ||
                nOffset > static_cast<int64_t>(m_nFileOffset) + m_nBlockSize)
            {
                if (CommitToFile() != 0 ||
                    (!bForceReadFromFile &&
                     InitNewBlock(m_fp, m_nBlockSize, nNewBlockPtr) != 0) ||
                    (bForceReadFromFile &&
                     ReadFromFile(m_fp, nNewBlockPtr, m_nBlockSize) != 0))
                {
                    return -1;
                }
            }
        }
        else
        {
            if (!bForceReadFromFile && m_nFileSize > 0 &&
                nOffset < m_nFileSize)
            {
                bForceReadFromFile = true;
                if (!OutsideBlock(nOffset))
                {
                    // The file copy may hold more than the memory copy.
                    if (OutsideUsed(nOffset) &&
                        (CommitToFile() != 0 ||
                         ReadFromFile(m_fp, nNewBlockPtr, m_nBlockSize) != 0))
                    {
                        return -1;
                    }
                }
            }

            if (OutsideBlock(nOffset))
            {
                if (CommitToFile() != 0 ||
                    (!bForceReadFromFile &&
                     InitNewBlock(m_fp, m_nBlockSize, nNewBlockPtr) != 0) ||
                    (bForceReadFromFile &&
                     ReadFromFile(m_fp, nNewBlockPtr, m_nBlockSize) != 0))
                {
                    return -1;
                }
            }
        }
    }
    else
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Access mode not supported yet!");
        return -1;
    }

    m_nCurPos = nOffset - m_nFileOffset;
    m_nSizeUsed = std::max(m_nSizeUsed, m_nCurPos);
    return 0;
}

/************************************************************************/
/*                        ReadBytes() / WriteBytes()                    */
/************************************************************************/

int TABRawBinBlock::ReadBytes(int numBytes, uint8_t *pabyDstBuf)
{
    if (m_pabyBuf == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "ReadBytes(): Block has not been initialized.");
        return -1;
    }
    // A position left before the buffer by a failed move must not read
    // outside it either.
    if (numBytes < 0 || m_nCurPos < 0 || m_nCurPos + numBytes > m_nSizeUsed)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "ReadBytes(): Attempt to read past end of data block.");
        return -1;
    }
    if (pabyDstBuf != nullptr && numBytes > 0)
        memcpy(pabyDstBuf, m_pabyBuf + m_nCurPos, numBytes);
    m_nCurPos += numBytes;
    return 0;
}

int TABRawBinBlock::WriteBytes(int nBytesToWrite, const uint8_t *pabySrcBuf)
{
    if (m_pabyBuf == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "WriteBytes(): Block has not been initialized.");
        return -1;
    }
    if (m_eAccess == TABRead)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "WriteBytes(): Block does not support write operations.");
        return -1;
    }
    if (nBytesToWrite < 0 || m_nCurPos < 0 ||
        m_nCurPos + nBytesToWrite > m_nBlockSize)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "WriteBytes(): Attempt to write past end of data block.");
        return -1;
    }
    if (pabySrcBuf != nullptr && nBytesToWrite > 0)
        memcpy(m_pabyBuf + m_nCurPos, pabySrcBuf, nBytesToWrite);
    m_nCurPos += nBytesToWrite;
    m_nSizeUsed = std::max(m_nSizeUsed, m_nCurPos);
    m_bModified = true;
    return 0;
}

/************************************************************************/
/*                     Typed little-endian access                       */
/************************************************************************/

namespace
{
template <class T> T TABReadLE(TABRawBinBlock *poBlock)
{
    uint8_t abyBuf[sizeof(T)] = {};
    if (poBlock->ReadBytes(static_cast<int>(sizeof(T)), abyBuf) != 0)
        return T{};
    uint64_t nBits = 0;
    for (size_t i = 0; i < sizeof(T); i++)
        nBits |= static_cast<uint64_t>(abyBuf[i]) << (8 * i);
    T value;
    if constexpr (sizeof(T) == 1)
    {
        value = static_cast<T>(nBits);
    }
    else
    {
        typename std::conditional<
            sizeof(T) == 2, uint16_t,
            typename std::conditional<sizeof(T) == 4, uint32_t,
                                      uint64_t>::type>::type nTyped =
            static_cast<decltype(nTyped)>(nBits);
        memcpy(&value, &nTyped, sizeof(T));
    }
    return value;
}

template <class T> int TABWriteLE(TABRawBinBlock *poBlock, T value)
{
    uint64_t nBits = 0;
    if constexpr (sizeof(T) == 1)
    {
        nBits = static_cast<uint8_t>(value);
    }
    else
    {
        typename std::conditional<
            sizeof(T) == 2, uint16_t,
            typename std::conditional<sizeof(T) == 4, uint32_t,
                                      uint64_t>::type>::type nTyped;
        memcpy(&nTyped, &value, sizeof(T));
        nBits = nTyped;
    }
    uint8_t abyBuf[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); i++)
        abyBuf[i] = static_cast<uint8_t>((nBits >> (8 * i)) & 0xff);
    return poBlock->WriteBytes(static_cast<int>(sizeof(T)), abyBuf);
}
}  // namespace

uint8_t TABRawBinBlock::ReadByte()
{
    return TABReadLE<uint8_t>(this);
}
int16_t TABRawBinBlock::ReadInt16()
{
    return TABReadLE<int16_t>(this);
}
int32_t TABRawBinBlock::ReadInt32()
{
    return TABReadLE<int32_t>(this);
}
float TABRawBinBlock::ReadFloat()
{
    return TABReadLE<float>(this);
}
double TABRawBinBlock::ReadDouble()
{
    return TABReadLE<double>(this);
}

int TABRawBinBlock::WriteByte(uint8_t byValue)
{
    return TABWriteLE<uint8_t>(this, byValue);
}
int TABRawBinBlock::WriteInt16(int16_t n16Value)
{
    return TABWriteLE<int16_t>(this, n16Value);
}
int TABRawBinBlock::WriteInt32(int32_t n32Value)
{
    return TABWriteLE<int32_t>(this, n32Value);
}
int TABRawBinBlock::WriteFloat(float fValue)
{
    return TABWriteLE<float>(this, fValue);
}
int TABRawBinBlock::WriteDouble(double dValue)
{
    return TABWriteLE<double>(this, dValue);
}

int TABRawBinBlock::WriteZeros(int nBytesToWrite)
{
    const uint8_t acZeros[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    int nStatus = 0;
    for (int i = 0; nStatus == 0 && i < nBytesToWrite; i += 8)
        nStatus = WriteBytes(std::min(8, nBytesToWrite - i), acZeros);
    return nStatus;
}

int TABRawBinBlock::WritePaddedString(int nFieldSize, const char *pszString)
{
    const uint8_t acSpaces[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    const int nLen = std::min(static_cast<int>(strlen(pszString)), nFieldSize);
    const int numSpaces = nFieldSize - nLen;
    int nStatus = 0;
    if (nLen > 0)
        nStatus = WriteBytes(nLen, reinterpret_cast<const uint8_t *>(pszString));
    for (int i = 0; nStatus == 0 && i < numSpaces; i += 8)
        nStatus = WriteBytes(std::min(8, numSpaces - i), acSpaces);
    return nStatus;
}

/************************************************************************/
/*                     TABCreateMAPBlockFromFile()                      */
/************************************************************************/

TABRawBinBlock *TABCreateMAPBlockFromFile(VUQLFILE *fpSrc, int nOffset,
                                          int nSize, bool bHardBlockSize,
                                          TABAccess eAccessMode)
{
    if (fpSrc == nullptr || nSize <= 0 || nOffset < 0)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "TABCreateMAPBlockFromFile(): Assertion Failed!");
        return nullptr;
    }

    uint8_t *pabyBuf = static_cast<uint8_t *>(VUQMalloc(nSize));
    if (pabyBuf == nullptr)
        return nullptr;
    if (VUQFSeekL(fpSrc, static_cast<vuq_l_offset>(nOffset), SEEK_SET) != 0 ||
        VUQFReadL(pabyBuf, sizeof(uint8_t), nSize, fpSrc) !=
            static_cast<size_t>(nSize))
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "TABCreateMAPBlockFromFile() failed reading %d bytes at "
                 "offset %d.",
                 nSize, nOffset);
        VUQFree(pabyBuf);
        return nullptr;
    }

    TABRawBinBlock *poBlock = nullptr;
    if (nOffset == 0)
    {
        poBlock = new TABMAPHeaderBlock(eAccessMode);
    }
    else
    {
        switch (pabyBuf[0])
        {
            case TABMAP_INDEX_BLOCK:
                poBlock = new TABMAPIndexBlock(eAccessMode);
                break;
            case TABMAP_OBJECT_BLOCK:
                poBlock = new TABMAPObjectBlock(eAccessMode);
                break;
            case TABMAP_COORD_BLOCK:
                poBlock = new TABMAPCoordBlock(eAccessMode);
                break;
            case TABMAP_TOOL_BLOCK:
                poBlock = new TABMAPToolBlock(eAccessMode);
                break;
            default:
                poBlock = new TABRawBinBlock(eAccessMode, bHardBlockSize);
                break;
        }
    }

    if (poBlock->InitBlockFromData(pabyBuf, nSize, nSize, false, fpSrc,
                                   nOffset) != 0)
    {
        // The block owns the buffer from here on.
        delete poBlock;
        return nullptr;
    }
    return poBlock;
}

/************************************************************************/
/*                           TABBlockManager                            */
/************************************************************************/

void TABBlockManager::SetName(const char *pszName)
{
    m_osName.assign(pszName ? pszName : "");
    if (m_osName.size() > 31)
        m_osName.resize(31);
}

int TABBlockManager::AllocateBlock(const char * /* pszReason */)
{
    if (!m_oGarbageList.empty() && m_oGarbageList.front() > 0)
    {
        const int nBlockPtr = m_oGarbageList.front();
        m_oGarbageList.pop_front();
        return nBlockPtr;
    }
    if (m_nLastAllocatedBlock == -1)
        m_nLastAllocatedBlock = 0;
    else
        m_nLastAllocatedBlock += m_nBlockSize;
    return m_nLastAllocatedBlock;
}

void TABBlockManager::Reset()
{
    m_oGarbageList.clear();
    m_nLastAllocatedBlock = -1;
}

void TABBlockManager::PrependGarbageBlock(int nBlockPtr)
{
    m_oGarbageList.push_front(nBlockPtr);
}

void TABBlockManager::AppendGarbageBlock(int nBlockPtr)
{
    m_oGarbageList.push_back(nBlockPtr);
}

int TABBlockManager::PeekGarbageBlock() const
{
    return m_oGarbageList.empty() ? 0 : m_oGarbageList.front();
}

int TABBlockManager::TakeGarbageBlock()
{
    if (m_oGarbageList.empty())
        return 0;
    const int nBlockPtr = m_oGarbageList.front();
    m_oGarbageList.pop_front();
    return nBlockPtr;
}
