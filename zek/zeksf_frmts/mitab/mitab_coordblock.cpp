/*
 * mitab_coordblock.cpp: the coordinate blocks of a ".map" file. A chain of
 * them holds the vertices, section headers and strings of the objects of
 * one object block; reads and writes follow and grow the chain by
 * themselves.
 */
#include "mitab_priv.h"
#include "mitab_utils.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace
{
constexpr int MAP_COORD_HEADER_SIZE = 8;
}  // namespace

TABMAPCoordBlock::TABMAPCoordBlock(TABAccess eAccessMode)
    : TABRawBinBlock(eAccessMode, true)
{
}

TABMAPCoordBlock::~TABMAPCoordBlock() = default;

int TABMAPCoordBlock::InitBlockFromData(uint8_t *pabyBuf, int nBlockSize,
                                        int nSizeUsed, bool bMakeCopy,
                                        VUQLFILE *fpSrc, int nOffset)
{
    if (TABRawBinBlock::InitBlockFromData(pabyBuf, nBlockSize, nSizeUsed,
                                          bMakeCopy, fpSrc, nOffset) != 0)
        return -1;

    if (ReadChainedBlockHeader(TABMAP_COORD_BLOCK, MAP_COORD_HEADER_SIZE,
                               "TABMAPCoordBlock", m_numDataBytes,
                               m_nNextCoordBlock) != 0)
        return -1;
    m_nSizeUsed = m_numDataBytes + MAP_COORD_HEADER_SIZE;
    GotoByteInBlock(MAP_COORD_HEADER_SIZE);
    return 0;
}

int TABMAPCoordBlock::InitNewBlock(VUQLFILE *fpSrc, int nBlockSize,
                                   int nFileOffset)
{
    QOXErrorReset();
    if (TABRawBinBlock::InitNewBlock(fpSrc, nBlockSize, nFileOffset) != 0)
        return -1;

    m_numDataBytes = 0;
    m_nNextCoordBlock = 0;
    m_nMinX = TAB_INT_COORD_LIMIT;
    m_nMinY = TAB_INT_COORD_LIMIT;
    m_nMaxX = -TAB_INT_COORD_LIMIT;
    m_nMaxY = -TAB_INT_COORD_LIMIT;

    if (m_eAccess != TABRead && nFileOffset != 0)
    {
        GotoByteInBlock(0x000);
        WriteInt16(TABMAP_COORD_BLOCK);
        WriteInt16(0);
        WriteInt32(0);
    }
    return QOXGetLastErrorType() == QE_Failure ? -1 : 0;
}

int TABMAPCoordBlock::CommitToFile()
{
    QOXErrorReset();
    if (m_pabyBuf == nullptr)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "CommitToFile(): Block has not been initialized yet!");
        return -1;
    }
    if (!m_bModified)
        return 0;

    GotoByteInBlock(0x000);
    // The header is written with the base class: it is not data.
    uint8_t abyHeader[MAP_COORD_HEADER_SIZE];
    const int16_t nBytes = static_cast<int16_t>(m_nSizeUsed - MAP_COORD_HEADER_SIZE);
    abyHeader[0] = TABMAP_COORD_BLOCK;
    abyHeader[1] = 0;
    abyHeader[2] = static_cast<uint8_t>(nBytes & 0xff);
    abyHeader[3] = static_cast<uint8_t>((nBytes >> 8) & 0xff);
    const uint32_t nNext = static_cast<uint32_t>(m_nNextCoordBlock);
    for (int i = 0; i < 4; i++)
        abyHeader[4 + i] = static_cast<uint8_t>((nNext >> (8 * i)) & 0xff);
    if (TABRawBinBlock::WriteBytes(MAP_COORD_HEADER_SIZE, abyHeader) != 0)
        return -1;
    return TABRawBinBlock::CommitToFile();
}

void TABMAPCoordBlock::SetNextCoordBlock(int32_t nNextCoordBlockAddress)
{
    m_nNextCoordBlock = nNextCoordBlockAddress;
    m_bModified = true;
}

void TABMAPCoordBlock::SeekEnd()
{
    m_nCurPos = m_nSizeUsed;
}

void TABMAPCoordBlock::BeginFeatureData()
{
    m_nFeatureDataSize = 0;
    m_nFeatureXMin = TAB_INT_COORD_LIMIT;
    m_nFeatureYMin = TAB_INT_COORD_LIMIT;
    m_nFeatureXMax = -TAB_INT_COORD_LIMIT;
    m_nFeatureYMax = -TAB_INT_COORD_LIMIT;
}

void TABMAPCoordBlock::FeatureDataMBR(int32_t &nXMin, int32_t &nYMin,
                                      int32_t &nXMax, int32_t &nYMax) const
{
    nXMin = m_nFeatureXMin;
    nYMin = m_nFeatureYMin;
    nXMax = m_nFeatureXMax;
    nYMax = m_nFeatureYMax;
}

void TABMAPCoordBlock::GetMBR(int32_t &nXMin, int32_t &nYMin, int32_t &nXMax,
                              int32_t &nYMax) const
{
    nXMin = m_nMinX;
    nYMin = m_nMinY;
    nXMax = m_nMaxX;
    nYMax = m_nMaxY;
}

/************************************************************************/
/*                        ReadBytes() / WriteBytes()                    */
/************************************************************************/

int TABMAPCoordBlock::ReadBytes(int numBytes, uint8_t *pabyDstBuf)
{
    // Iterative over the chain: a long request must not recurse once per
    // block. A chain of empty blocks that loops back would never give a
    // byte: a few hops without data end the read.
    int nEmptyHops = 0;
    while (true)
    {
        if (m_pabyBuf == nullptr)
            return TABRawBinBlock::ReadBytes(numBytes, pabyDstBuf);
        const int nDataEnd = m_numDataBytes + MAP_COORD_HEADER_SIZE;
        if (m_nCurPos >= nDataEnd && m_nNextCoordBlock > 0)
        {
            if (++nEmptyHops > 16)
            {
                QOXError(QE_Failure, QOXE_FileAccess,
                         "ReadBytes(): coordinate block chain loops at "
                         "offset %d.",
                         m_nNextCoordBlock);
                return -1;
            }
            if (GotoByteInFile(m_nNextCoordBlock, true) != 0 ||
                GotoByteInBlock(MAP_COORD_HEADER_SIZE) != 0)
                return -1;
            m_numBlocksInChain++;
            continue;
        }
        nEmptyHops = 0;
        if (m_nCurPos < nDataEnd && m_nCurPos + numBytes > nDataEnd &&
            m_nNextCoordBlock > 0)
        {
            const int nFirst = nDataEnd - m_nCurPos;
            if (TABRawBinBlock::ReadBytes(nFirst, pabyDstBuf) != 0)
                return -1;
            numBytes -= nFirst;
            if (pabyDstBuf != nullptr)
                pabyDstBuf += nFirst;
            continue;
        }
        return TABRawBinBlock::ReadBytes(numBytes, pabyDstBuf);
    }
}

int TABMAPCoordBlock::WriteBytes(int nBytesToWrite, const uint8_t *pabySrcBuf)
{
    if (m_eAccess == TABRead)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "WriteBytes(): Block does not support write operations.");
        return -1;
    }

    if (m_poBlockManagerRef != nullptr &&
        (m_nBlockSize - m_nCurPos) < nBytesToWrite)
    {
        if (nBytesToWrite > m_nBlockSize - MAP_COORD_HEADER_SIZE)
        {
            // Larger than a block's data area: in pieces.
            int nStatus = 0;
            while (nStatus == 0 && nBytesToWrite > 0)
            {
                int nBytes = m_nBlockSize - MAP_COORD_HEADER_SIZE;
                if (m_nBlockSize - m_nCurPos > 0)
                    nBytes = m_nBlockSize - m_nCurPos;
                nBytes = std::min(nBytes, nBytesToWrite);
                nStatus = WriteBytes(nBytes, pabySrcBuf);
                nBytesToWrite -= nBytes;
                if (pabySrcBuf != nullptr)
                    pabySrcBuf += nBytes;
            }
            return nStatus;
        }

        if (m_nNextCoordBlock == 0)
        {
            const int nNewBlockOffset =
                m_poBlockManagerRef->AllocateBlock("COORD");
            SetNextCoordBlock(nNewBlockOffset);
            if (CommitToFile() != 0 ||
                InitNewBlock(m_fp, m_nBlockSize, nNewBlockOffset) != 0)
                return -1;
            m_numBlocksInChain++;
        }
        else
        {
            // The chain already continues: data rewritten in place.
            if (CommitToFile() != 0 ||
                ReadFromFile(m_fp, m_nNextCoordBlock, m_nBlockSize) != 0)
                return -1;
        }
        if (m_nCurPos < MAP_COORD_HEADER_SIZE)
            GotoByteInBlock(MAP_COORD_HEADER_SIZE);
    }

    if (m_nCurPos >= MAP_COORD_HEADER_SIZE)
    {
        m_nTotalDataSize += nBytesToWrite;
        m_nFeatureDataSize += nBytesToWrite;
    }
    return TABRawBinBlock::WriteBytes(nBytesToWrite, pabySrcBuf);
}

/************************************************************************/
/*                              Coordinates                             */
/************************************************************************/

int TABMAPCoordBlock::ReadIntCoord(bool bCompressed, int32_t &nX, int32_t &nY)
{
    const uint32_t nErrors = QOXGetErrorCounter();
    if (bCompressed)
    {
        nX = ReadInt16();
        nY = ReadInt16();
        TABAddClamped(nX, m_nComprOrgX);
        TABAddClamped(nY, m_nComprOrgY);
    }
    else
    {
        nX = ReadInt32();
        nY = ReadInt32();
    }
    return QOXGetErrorCounter() != nErrors ? -1 : 0;
}

int TABMAPCoordBlock::ReadIntCoords(bool bCompressed, int numCoordPairs,
                                    int32_t *panXY)
{
    for (int i = 0; i < numCoordPairs; i++)
    {
        if (ReadIntCoord(bCompressed, panXY[2 * i], panXY[2 * i + 1]) != 0)
            return -1;
    }
    return 0;
}

int TABMAPCoordBlock::WriteIntCoord(int32_t nX, int32_t nY, bool bCompressed)
{
    if (bCompressed)
    {
        if (WriteInt16(TABDiffToInt16(nX, m_nComprOrgX)) != 0 ||
            WriteInt16(TABDiffToInt16(nY, m_nComprOrgY)) != 0)
            return -1;
    }
    else if (WriteInt32(nX) != 0 || WriteInt32(nY) != 0)
    {
        return -1;
    }
    m_nMinX = std::min(m_nMinX, nX);
    m_nMinY = std::min(m_nMinY, nY);
    m_nMaxX = std::max(m_nMaxX, nX);
    m_nMaxY = std::max(m_nMaxY, nY);
    m_nFeatureXMin = std::min(m_nFeatureXMin, nX);
    m_nFeatureYMin = std::min(m_nFeatureYMin, nY);
    m_nFeatureXMax = std::max(m_nFeatureXMax, nX);
    m_nFeatureYMax = std::max(m_nFeatureYMax, nY);
    return 0;
}

/************************************************************************/
/*                            Section headers                           */
/************************************************************************/

int TABMAPCoordBlock::ReadSectionHeaders(bool bCompressed, int nVersion,
                                         int numSections,
                                         TABMAPCoordSection *pasHdrs,
                                         int32_t &numVerticesTotal)
{
    QOXErrorReset();
    const int nSectionSize = nVersion < 450 ? 24 : 28;
    if (numSections > INT_MAX / nSectionSize)
    {
        QOXError(QE_Failure, QOXE_AssertFailed, "Invalid numSections");
        return -1;
    }
    numVerticesTotal = 0;
    if (numSections < 1)
        return 0;

    const int nTotalHdrSizeUncompressed = nSectionSize * numSections;
    const int nMaxVertices = INT_MAX / (bCompressed ? 4 : 8);
    for (int i = 0; i < numSections; i++)
    {
        const uint32_t nErrors = QOXGetErrorCounter();
        if (nVersion < 450)
            pasHdrs[i].numVertices = ReadInt16();
        else
            pasHdrs[i].numVertices = ReadInt32();
        if (pasHdrs[i].numVertices < 0 || pasHdrs[i].numVertices > nMaxVertices)
        {
            QOXError(QE_Failure, QOXE_AssertFailed,
                     "Invalid number of vertices for section %d", i);
            return -1;
        }
        if (nVersion < 800)
            pasHdrs[i].numHoles = ReadInt16();
        else
            pasHdrs[i].numHoles = ReadInt32();
        if (pasHdrs[i].numHoles < 0)
        {
            QOXError(QE_Failure, QOXE_AssertFailed,
                     "Invalid number of holes for section %d", i);
            return -1;
        }
        ReadIntCoord(bCompressed, pasHdrs[i].nXMin, pasHdrs[i].nYMin);
        ReadIntCoord(bCompressed, pasHdrs[i].nXMax, pasHdrs[i].nYMax);
        pasHdrs[i].nDataOffset = ReadInt32();
        if (QOXGetErrorCounter() != nErrors)
            return -1;
        if (pasHdrs[i].nDataOffset < nTotalHdrSizeUncompressed)
        {
            QOXError(QE_Failure, QOXE_AssertFailed,
                     "Invalid data offset for section %d", i);
            return -1;
        }
        if (pasHdrs[i].numVertices > nMaxVertices - numVerticesTotal)
        {
            QOXError(QE_Failure, QOXE_AssertFailed,
                     "Invalid number of vertices for section %d", i);
            return -1;
        }
        numVerticesTotal += pasHdrs[i].numVertices;
        pasHdrs[i].nVertexOffset =
            (pasHdrs[i].nDataOffset - nTotalHdrSizeUncompressed) / 8;
    }

    for (int i = 0; i < numSections; i++)
    {
        if (pasHdrs[i].nVertexOffset < 0 ||
            pasHdrs[i].nVertexOffset >
                INT_MAX - pasHdrs[i].numVertices ||
            pasHdrs[i].nVertexOffset + pasHdrs[i].numVertices >
                numVerticesTotal)
        {
            QOXError(QE_Failure, QOXE_AssertFailed,
                     "Unsupported case or corrupt file: MULTIPLINE/REGION "
                     "object vertices do not appear to be grouped together.");
            return -1;
        }
    }
    return 0;
}

int TABMAPCoordBlock::WriteSectionHeaders(int nVersion, int numSections,
                                          TABMAPCoordSection *pasHdrs,
                                          bool bCompressed)
{
    QOXErrorReset();
    for (int i = 0; i < numSections; i++)
    {
        const uint32_t nErrors = QOXGetErrorCounter();
        if (nVersion >= 450)
            WriteInt32(pasHdrs[i].numVertices);
        else
            WriteInt16(static_cast<int16_t>(pasHdrs[i].numVertices));
        if (nVersion >= 800)
            WriteInt32(pasHdrs[i].numHoles);
        else
            WriteInt16(static_cast<int16_t>(pasHdrs[i].numHoles));
        WriteIntCoord(pasHdrs[i].nXMin, pasHdrs[i].nYMin, bCompressed);
        WriteIntCoord(pasHdrs[i].nXMax, pasHdrs[i].nYMax, bCompressed);
        WriteInt32(pasHdrs[i].nDataOffset);
        if (QOXGetErrorCounter() != nErrors)
            return -1;
    }
    return 0;
}
