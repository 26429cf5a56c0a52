/*
 * mitab_tooldef.cpp: the drawing-tool table of a ".map" file: every
 * distinct pen, brush, font and symbol kept once with a reference count.
 */
#include "mitab.h"
#include "mitab_priv.h"

#include "qox_error.h"
#include "qox_string.h"

#include <algorithm>
#include <cstring>

namespace
{
int32_t ReadColor(TABMAPToolBlock *poBlock)
{
    const int32_t nR = poBlock->ReadByte();
    const int32_t nG = poBlock->ReadByte();
    const int32_t nB = poBlock->ReadByte();
    return nR * 256 * 256 + nG * 256 + nB;
}

int WriteColor(TABMAPToolBlock *poBlock, int32_t nColor)
{
    if (poBlock->WriteByte(static_cast<uint8_t>((nColor >> 16) & 0xff)) != 0 ||
        poBlock->WriteByte(static_cast<uint8_t>((nColor >> 8) & 0xff)) != 0 ||
        poBlock->WriteByte(static_cast<uint8_t>(nColor & 0xff)) != 0)
        return -1;
    return 0;
}

template <class T> void FreeAll(std::vector<T *> &apo)
{
    for (T *po : apo)
        delete po;
    apo.clear();
}

template <class T> T *GetDef(std::vector<T *> &apo, int nIndex)
{
    if (nIndex < 1 || nIndex > static_cast<int>(apo.size()))
        return nullptr;
    return apo[nIndex - 1];
}
}  // namespace

TABDrawingToolTable::~TABDrawingToolTable()
{
    FreeAll(m_papsPen);
    FreeAll(m_papsBrush);
    FreeAll(m_papsFont);
    FreeAll(m_papsSymbol);
}

int TABDrawingToolTable::LoadAllTools(TABMAPToolBlock *poBlock)
{
    while (!poBlock->EndOfChain())
    {
        const uint32_t nErrors = QOXGetErrorCounter();
        const int nDefType = poBlock->ReadByte();
        if (QOXGetErrorCounter() != nErrors)
            return -1;
        switch (nDefType)
        {
            case TABMAP_TOOL_PEN:
            {
                auto *psDef = new TABPenDef;
                psDef->nRefCount = poBlock->ReadInt32();
                const uint8_t nWidth = poBlock->ReadByte();
                psDef->nLinePattern = poBlock->ReadByte();
                const int nPointWidth = poBlock->ReadByte();
                psDef->rgbColor = ReadColor(poBlock);
                if (nWidth > 7)
                {
                    psDef->nPointWidth = nPointWidth + (nWidth - 8) * 256;
                    psDef->nPixelWidth = 1;
                }
                else
                {
                    psDef->nPixelWidth = nWidth;
                    psDef->nPointWidth = nPointWidth;
                }
                m_papsPen.push_back(psDef);
                break;
            }
            case TABMAP_TOOL_BRUSH:
            {
                auto *psDef = new TABBrushDef;
                psDef->nRefCount = poBlock->ReadInt32();
                psDef->nFillPattern = poBlock->ReadByte();
                psDef->bTransparentFill = poBlock->ReadByte();
                psDef->rgbFGColor = ReadColor(poBlock);
                psDef->rgbBGColor = ReadColor(poBlock);
                m_papsBrush.push_back(psDef);
                break;
            }
            case TABMAP_TOOL_FONT:
            {
                auto *psDef = new TABFontDef;
                psDef->nRefCount = poBlock->ReadInt32();
                poBlock->ReadBytes(32,
                                   reinterpret_cast<uint8_t *>(psDef->szFontName));
                psDef->szFontName[32] = '\0';
                m_papsFont.push_back(psDef);
                break;
            }
            case TABMAP_TOOL_SYMBOL:
            {
                auto *psDef = new TABSymbolDef;
                psDef->nRefCount = poBlock->ReadInt32();
                psDef->nSymbolNo = poBlock->ReadInt16();
                psDef->nPointSize = poBlock->ReadInt16();
                psDef->_unknown_ = poBlock->ReadByte();
                psDef->rgbColor = ReadColor(poBlock);
                m_papsSymbol.push_back(psDef);
                break;
            }
            default:
                QOXError(QE_Failure, QOXE_Unsupported,
                         "Unsupported drawing tool type: `%d'", nDefType);
                return -1;
        }
        if (QOXGetErrorCounter() != nErrors)
            return -1;
    }
    return 0;
}

int TABDrawingToolTable::SaveAllTools(TABMAPToolBlock *poBlock)
{
    int nStatus = 0;
    for (TABPenDef *psDef : m_papsPen)
    {
        uint8_t nWidth = 0;
        uint8_t nPointWidth = 0;
        if (psDef->nPointWidth > 0)
        {
            nPointWidth = static_cast<uint8_t>(psDef->nPointWidth & 0xff);
            nWidth = psDef->nPointWidth < 256
                         ? 1
                         : static_cast<uint8_t>(psDef->nPointWidth / 256 + 8);
        }
        else
        {
            nWidth = std::min<uint8_t>(std::max<uint8_t>(psDef->nPixelWidth, 1), 7);
        }
        if (poBlock->CheckAvailableSpace(TABMAP_TOOL_PEN) != 0 ||
            poBlock->WriteByte(TABMAP_TOOL_PEN) != 0 ||
            poBlock->WriteInt32(psDef->nRefCount) != 0 ||
            poBlock->WriteByte(nWidth) != 0 ||
            poBlock->WriteByte(psDef->nLinePattern) != 0 ||
            poBlock->WriteByte(nPointWidth) != 0 ||
            WriteColor(poBlock, psDef->rgbColor) != 0)
            return -1;
    }
    for (TABBrushDef *psDef : m_papsBrush)
    {
        if (poBlock->CheckAvailableSpace(TABMAP_TOOL_BRUSH) != 0 ||
            poBlock->WriteByte(TABMAP_TOOL_BRUSH) != 0 ||
            poBlock->WriteInt32(psDef->nRefCount) != 0 ||
            poBlock->WriteByte(psDef->nFillPattern) != 0 ||
            poBlock->WriteByte(psDef->bTransparentFill) != 0 ||
            WriteColor(poBlock, psDef->rgbFGColor) != 0 ||
            WriteColor(poBlock, psDef->rgbBGColor) != 0)
            return -1;
    }
    for (TABFontDef *psDef : m_papsFont)
    {
        uint8_t abyName[32] = {};
        memcpy(abyName, psDef->szFontName,
               std::min<size_t>(32, strlen(psDef->szFontName)));
        if (poBlock->CheckAvailableSpace(TABMAP_TOOL_FONT) != 0 ||
            poBlock->WriteByte(TABMAP_TOOL_FONT) != 0 ||
            poBlock->WriteInt32(psDef->nRefCount) != 0 ||
            poBlock->WriteBytes(32, abyName) != 0)
            return -1;
    }
    for (TABSymbolDef *psDef : m_papsSymbol)
    {
        if (poBlock->CheckAvailableSpace(TABMAP_TOOL_SYMBOL) != 0 ||
            poBlock->WriteByte(TABMAP_TOOL_SYMBOL) != 0 ||
            poBlock->WriteInt32(psDef->nRefCount) != 0 ||
            poBlock->WriteInt16(psDef->nSymbolNo) != 0 ||
            poBlock->WriteInt16(psDef->nPointSize) != 0 ||
            poBlock->WriteByte(psDef->_unknown_) != 0 ||
            WriteColor(poBlock, psDef->rgbColor) != 0)
            return -1;
    }
    if (poBlock->CommitToFile() != 0)
        nStatus = -1;
    return nStatus;
}

TABPenDef *TABDrawingToolTable::GetPenDefRef(int nIndex)
{
    return GetDef(m_papsPen, nIndex);
}
TABBrushDef *TABDrawingToolTable::GetBrushDefRef(int nIndex)
{
    return GetDef(m_papsBrush, nIndex);
}
TABFontDef *TABDrawingToolTable::GetFontDefRef(int nIndex)
{
    return GetDef(m_papsFont, nIndex);
}
TABSymbolDef *TABDrawingToolTable::GetSymbolDefRef(int nIndex)
{
    return GetDef(m_papsSymbol, nIndex);
}

int TABDrawingToolTable::AddPenDefRef(TABPenDef *poNewPenDef)
{
    if (poNewPenDef == nullptr)
        return -1;
    if (poNewPenDef->nLinePattern < 1)
        return 0;
    for (size_t i = 0; i < m_papsPen.size(); i++)
    {
        TABPenDef *ps = m_papsPen[i];
        if (ps->nPixelWidth == poNewPenDef->nPixelWidth &&
            ps->nLinePattern == poNewPenDef->nLinePattern &&
            ps->nPointWidth == poNewPenDef->nPointWidth &&
            ps->rgbColor == poNewPenDef->rgbColor)
        {
            ps->nRefCount++;
            return static_cast<int>(i) + 1;
        }
    }
    auto *psNew = new TABPenDef(*poNewPenDef);
    psNew->nRefCount = 1;
    m_papsPen.push_back(psNew);
    return static_cast<int>(m_papsPen.size());
}

int TABDrawingToolTable::AddBrushDefRef(TABBrushDef *poNewBrushDef)
{
    if (poNewBrushDef == nullptr)
        return -1;
    if (poNewBrushDef->nFillPattern < 1)
        return 0;
    for (size_t i = 0; i < m_papsBrush.size(); i++)
    {
        TABBrushDef *ps = m_papsBrush[i];
        if (ps->nFillPattern == poNewBrushDef->nFillPattern &&
            ps->bTransparentFill == poNewBrushDef->bTransparentFill &&
            ps->rgbFGColor == poNewBrushDef->rgbFGColor &&
            ps->rgbBGColor == poNewBrushDef->rgbBGColor)
        {
            ps->nRefCount++;
            return static_cast<int>(i) + 1;
        }
    }
    auto *psNew = new TABBrushDef(*poNewBrushDef);
    psNew->nRefCount = 1;
    m_papsBrush.push_back(psNew);
    return static_cast<int>(m_papsBrush.size());
}

int TABDrawingToolTable::AddFontDefRef(TABFontDef *poNewFontDef)
{
    if (poNewFontDef == nullptr)
        return -1;
    for (size_t i = 0; i < m_papsFont.size(); i++)
    {
        TABFontDef *ps = m_papsFont[i];
        if (EQUAL(ps->szFontName, poNewFontDef->szFontName))
        {
            ps->nRefCount++;
            return static_cast<int>(i) + 1;
        }
    }
    auto *psNew = new TABFontDef(*poNewFontDef);
    psNew->nRefCount = 1;
    m_papsFont.push_back(psNew);
    return static_cast<int>(m_papsFont.size());
}

int TABDrawingToolTable::AddSymbolDefRef(TABSymbolDef *poNewSymbolDef)
{
    if (poNewSymbolDef == nullptr)
        return -1;
    for (size_t i = 0; i < m_papsSymbol.size(); i++)
    {
        TABSymbolDef *ps = m_papsSymbol[i];
        if (ps->nSymbolNo == poNewSymbolDef->nSymbolNo &&
            ps->nPointSize == poNewSymbolDef->nPointSize &&
            ps->_unknown_ == poNewSymbolDef->_unknown_ &&
            ps->rgbColor == poNewSymbolDef->rgbColor)
        {
            ps->nRefCount++;
            return static_cast<int>(i) + 1;
        }
    }
    auto *psNew = new TABSymbolDef(*poNewSymbolDef);
    psNew->nRefCount = 1;
    m_papsSymbol.push_back(psNew);
    return static_cast<int>(m_papsSymbol.size());
}

int TABDrawingToolTable::MinimumVersion()
{
    for (TABPenDef *ps : m_papsPen)
    {
        if (ps->nPointWidth > 0)
            return 450;
    }
    return 300;
}
