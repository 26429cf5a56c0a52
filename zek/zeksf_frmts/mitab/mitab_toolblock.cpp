/*
 * mitab_toolblock.cpp: the chained drawing-tool blocks of a ".map" file.
 */
#include "mitab_priv.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <cstring>

namespace
{
constexpr int MAP_TOOL_HEADER_SIZE = 8;
constexpr int MAX_TOOL_BLOCKS_IN_CHAIN = 255;
}  // namespace

TABMAPToolBlock::TABMAPToolBlock(TABAccess eAccessMode)
    : TABRawBinBlock(eAccessMode, true)
{
}

TABMAPToolBlock::~TABMAPToolBlock() = default;

int TABMAPToolBlock::InitBlockFromData(uint8_t *pabyBuf, int nBlockSize,
                                       int nSizeUsed, bool bMakeCopy,
                                       VUQLFILE *fpSrc, int nOffset)
{
    if (TABRawBinBlock::InitBlockFromData(pabyBuf, nBlockSize, nSizeUsed,
                                          bMakeCopy, fpSrc, nOffset) != 0)
        return -1;

    if (ReadChainedBlockHeader(TABMAP_TOOL_BLOCK, MAP_TOOL_HEADER_SIZE,
                               "TABMAPToolBlock", m_numDataBytes,
                               m_nNextToolBlock) != 0)
        return -1;
    const auto Fail = [this]()
    {
        VUQFree(m_pabyBuf);
        m_pabyBuf = nullptr;
        return -1;
    };
    if (m_nNextToolBlock != 0 && m_nBlockSize > 0 &&
        m_nNextToolBlock - m_nNextToolBlock % m_nBlockSize == nOffset)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "InitBlockFromData(): self referencing block");
        return Fail();
    }
    GotoByteInBlock(MAP_TOOL_HEADER_SIZE);
    return 0;
}

int TABMAPToolBlock::InitNewBlock(VUQLFILE *fpSrc, int nBlockSize,
                                  int nFileOffset)
{
    if (TABRawBinBlock::InitNewBlock(fpSrc, nBlockSize, nFileOffset) != 0)
        return -1;
    m_numDataBytes = 0;
    m_nNextToolBlock = 0;
    if (m_eAccess != TABRead)
    {
        GotoByteInBlock(0x000);
        // The header is not data: written around the chain logic.
        const uint8_t abyHeader[MAP_TOOL_HEADER_SIZE] = {TABMAP_TOOL_BLOCK,
                                                         0, 0, 0, 0, 0, 0, 0};
        // Records follow the header.
        return TABRawBinBlock::WriteBytes(MAP_TOOL_HEADER_SIZE, abyHeader);
    }
    return 0;
}

int TABMAPToolBlock::CommitToFile()
{
    if (m_pabyBuf == nullptr)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "CommitToFile(): Block has not been initialized yet!");
        return -1;
    }
    if (!m_bModified)
        return 0;

    GotoByteInBlock(0x000);
    const int16_t nBytes =
        static_cast<int16_t>(m_nSizeUsed - MAP_TOOL_HEADER_SIZE);
    uint8_t abyHeader[MAP_TOOL_HEADER_SIZE];
    abyHeader[0] = TABMAP_TOOL_BLOCK;
    abyHeader[1] = 0;
    abyHeader[2] = static_cast<uint8_t>(nBytes & 0xff);
    abyHeader[3] = static_cast<uint8_t>((nBytes >> 8) & 0xff);
    const uint32_t nNext = static_cast<uint32_t>(m_nNextToolBlock);
    for (int i = 0; i < 4; i++)
        abyHeader[4 + i] = static_cast<uint8_t>((nNext >> (8 * i)) & 0xff);
    if (TABRawBinBlock::WriteBytes(MAP_TOOL_HEADER_SIZE, abyHeader) != 0)
        return -1;
    return TABRawBinBlock::CommitToFile();
}

void TABMAPToolBlock::SetNextToolBlock(int32_t nNextToolBlockAddress)
{
    m_nNextToolBlock = nNextToolBlockAddress;
}

bool TABMAPToolBlock::EndOfChain()
{
    return m_pabyBuf == nullptr ||
           (m_nCurPos >= m_numDataBytes + MAP_TOOL_HEADER_SIZE &&
            m_nNextToolBlock <= 0);
}

int TABMAPToolBlock::ReadBytes(int numBytes, uint8_t *pabyDstBuf)
{
    if (m_pabyBuf != nullptr &&
        m_nCurPos >= m_numDataBytes + MAP_TOOL_HEADER_SIZE &&
        m_nNextToolBlock > 0)
    {
        // The chain holds at most 255 blocks; more means a loop.
        if (m_numBlocksInChain >= MAX_TOOL_BLOCKS_IN_CHAIN)
        {
            QOXError(QE_Failure, QOXE_FileAccess,
                     "Maximum number of 255 tool blocks reached");
            return -1;
        }
        if (GotoByteInFile(m_nNextToolBlock) != 0 ||
            GotoByteInBlock(MAP_TOOL_HEADER_SIZE) != 0)
            return -1;
        m_numBlocksInChain++;
    }
    return TABRawBinBlock::ReadBytes(numBytes, pabyDstBuf);
}

namespace
{
int ToolRecordSize(int nToolType)
{
    switch (nToolType)
    {
        case TABMAP_TOOL_PEN:
            return 11;
        case TABMAP_TOOL_BRUSH:
        case TABMAP_TOOL_SYMBOL:
            return 13;
        case TABMAP_TOOL_FONT:
            return 37;
        default:
            return 0;
    }
}
}  // namespace

int TABMAPToolBlock::CheckAvailableSpace(int nToolType)
{
    const int nBytesNeeded = ToolRecordSize(nToolType);
    if (m_nBlockSize - m_nCurPos >= nBytesNeeded)
        return 0;
    if (m_numBlocksInChain >= MAX_TOOL_BLOCKS_IN_CHAIN)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Maximum number of 255 tool blocks reached");
        return -1;
    }
    if (m_poBlockManagerRef == nullptr)
        return -1;
    const int nNewBlockOffset = m_poBlockManagerRef->AllocateBlock("TOOL");
    SetNextToolBlock(nNewBlockOffset);
    if (CommitToFile() != 0 ||
        InitNewBlock(m_fp, m_nBlockSize, nNewBlockOffset) != 0)
        return -1;
    m_numBlocksInChain++;
    return GotoByteInBlock(MAP_TOOL_HEADER_SIZE);
}

int TABMAPToolBlock::WriteBytes(int nBytesToWrite, const uint8_t *pabySrcBuf)
{
    if (m_eAccess == TABWrite && m_poBlockManagerRef != nullptr &&
        m_nBlockSize - m_nCurPos < nBytesToWrite)
    {
        if (m_numBlocksInChain >= MAX_TOOL_BLOCKS_IN_CHAIN)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Maximum number of 255 tool blocks reached");
            return -1;
        }
        const int nNewBlockOffset = m_poBlockManagerRef->AllocateBlock("TOOL");
        SetNextToolBlock(nNewBlockOffset);
        if (CommitToFile() != 0 ||
            InitNewBlock(m_fp, m_nBlockSize, nNewBlockOffset) != 0 ||
            GotoByteInBlock(MAP_TOOL_HEADER_SIZE) != 0)
            return -1;
        m_numBlocksInChain++;
    }
    return TABRawBinBlock::WriteBytes(nBytesToWrite, pabySrcBuf);
}
