/*
 * csfattr.cpp: the attribute area that follows the cells of a CSF map
 * (chained control blocks of ten slots) with the legends, palettes and
 * texts kept there, and the geometry helpers of the map library.
 */
#include "csfattr.h"

#include "qox_conv.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

constexpr uint16_t ATTR_NOT_USED = 0;
constexpr uint16_t END_OF_ATTRS = 65535;
constexpr int NR_ATTR_IN_BLOCK = 10;
constexpr uint32_t SIZE_OF_ATTR_CNTRL_BLOCK = 104;
constexpr long ADDR_DATA = 256;

struct AttrBlock
{
    uint16_t anId[NR_ATTR_IN_BLOCK] = {};
    uint32_t anPos[NR_ATTR_IN_BLOCK] = {};
    uint32_t anSize[NR_ATTR_IN_BLOCK] = {};
    uint32_t nNext = 0;
};

bool CheckHandle(const CsfMap *psMap)
{
    if (!CsfIsRegisteredMap(psMap))
    {
        CsfSetErrorNumber(ILLHANDLE);
        return false;
    }
    return true;
}

bool Writable(const CsfMap *psMap)
{
    return psMap->nMode == M_WRITE || psMap->nMode == M_READ_WRITE;
}

bool Readable(const CsfMap *psMap)
{
    return psMap->nMode == M_READ || psMap->nMode == M_READ_WRITE;
}

bool ReadBlock(CsfMap *psMap, uint32_t nPos, AttrBlock &sBlock)
{
    FILE *fp = psMap->fp;
    if (VUQFSeek(fp, static_cast<long>(nPos), SEEK_SET) != 0)
        return false;
    bool bOK = true;
    for (int i = 0; i < NR_ATTR_IN_BLOCK && bOK; i++)
    {
        bOK = psMap->pfnRead(&sBlock.anId[i], 2, 1, fp) == 1 &&
              psMap->pfnRead(&sBlock.anPos[i], 4, 1, fp) == 1 &&
              psMap->pfnRead(&sBlock.anSize[i], 4, 1, fp) == 1;
    }
    return bOK && psMap->pfnRead(&sBlock.nNext, 4, 1, fp) == 1;
}

bool WriteBlock(CsfMap *psMap, uint32_t nPos, const AttrBlock &sBlockIn)
{
    /* The foreign-order writer swaps its buffer in place. */
    AttrBlock sBlock = sBlockIn;
    FILE *fp = psMap->fp;
    if (VUQFSeek(fp, static_cast<long>(nPos), SEEK_SET) != 0)
        return false;
    bool bOK = true;
    for (int i = 0; i < NR_ATTR_IN_BLOCK && bOK; i++)
    {
        bOK = psMap->pfnWrite(&sBlock.anId[i], 2, 1, fp) == 1 &&
              psMap->pfnWrite(&sBlock.anPos[i], 4, 1, fp) == 1 &&
              psMap->pfnWrite(&sBlock.anSize[i], 4, 1, fp) == 1;
    }
    return bOK && psMap->pfnWrite(&sBlock.nNext, 4, 1, fp) == 1;
}

/* Walks the control blocks; calls fn(position, block) until it returns
 * true. Blocks are always laid out after their predecessor, so a chain
 * that points back on itself ends the walk instead of looping. */
template <class F> bool WalkBlocks(CsfMap *psMap, F fn)
{
    uint32_t nPos = psMap->nAttrTable;
    AttrBlock sBlock;
    while (nPos != 0)
    {
        if (!ReadBlock(psMap, nPos, sBlock))
            return false;
        if (fn(nPos, sBlock))
            return true;
        if (sBlock.nNext <= nPos)
            return false;
        nPos = sBlock.nNext;
    }
    return false;
}

/* Position of the block that holds nId, with the block and the slot; 0
 * when the attribute is absent. */
uint32_t FindAttr(CsfMap *psMap, uint16_t nId, AttrBlock *psBlock = nullptr,
                  int *pnSlot = nullptr)
{
    uint32_t nFound = 0;
    WalkBlocks(psMap,
               [&](uint32_t nPos, const AttrBlock &sBlock)
               {
                   for (int i = 0; i < NR_ATTR_IN_BLOCK; i++)
                   {
                       if (sBlock.anId[i] == nId)
                       {
                           nFound = nPos;
                           if (psBlock)
                               *psBlock = sBlock;
                           if (pnSlot)
                               *pnSlot = i;
                           return true;
                       }
                   }
                   return false;
               });
    return nFound;
}

/* Reserves nSize bytes for a new attribute nId; the file is left at the
 * data position, which is returned (0 on failure). */
uint32_t FindSpace(CsfMap *psMap, uint16_t nId, uint32_t nSize)
{
    if (FindAttr(psMap, nId) != 0)
    {
        CsfSetErrorNumber(ATTRDUPL);
        return 0;
    }
    if (!Writable(psMap))
    {
        CsfSetErrorNumber(NOACCESS);
        return 0;
    }

    AttrBlock sBlock;
    uint32_t nBlockPos = 0;
    int nSlot = -1;
    uint32_t nLastPos = 0;
    AttrBlock sLast;
    WalkBlocks(psMap,
               [&](uint32_t nPos, const AttrBlock &sCur)
               {
                   nLastPos = nPos;
                   sLast = sCur;
                   for (int i = 0; i < NR_ATTR_IN_BLOCK; i++)
                   {
                       if (sCur.anId[i] == END_OF_ATTRS)
                       {
                           sBlock = sCur;
                           if (i > 0)
                               sBlock.anPos[i] =
                                   sCur.anPos[i - 1] + sCur.anSize[i - 1];
                           nSlot = i;
                           nBlockPos = nPos;
                           return true;
                       }
                       if (sCur.anId[i] == ATTR_NOT_USED)
                       {
                           /* The space of a deleted slot runs to the next
                            * slot's data; the tail of a block is free, and
                            * a tenth slot offers what it held before. */
                           uint32_t nSpace = sCur.anSize[i];
                           bool bFits = false;
                           if (i + 1 < NR_ATTR_IN_BLOCK)
                           {
                               if (sCur.anId[i + 1] == END_OF_ATTRS)
                                   bFits = true;
                               else if (sCur.anPos[i + 1] >= sCur.anPos[i])
                                   nSpace = sCur.anPos[i + 1] - sCur.anPos[i];
                               else
                                   nSpace = 0;
                           }
                           if (bFits || nSpace >= nSize)
                           {
                               sBlock = sCur;
                               nSlot = i;
                               nBlockPos = nPos;
                               return true;
                           }
                       }
                   }
                   return false;
               });

    if (nSlot < 0)
    {
        uint32_t nNewPos;
        if (nLastPos == 0)
        {
            const double dfPos =
                ADDR_DATA + static_cast<double>(psMap->nRows) * psMap->nCols *
                                CsfCellSize(psMap->nCellRepr);
            if (dfPos > 4294967295.0 - 2 * SIZE_OF_ATTR_CNTRL_BLOCK)
            {
                CsfSetErrorNumber(WRITE_ERROR);
                return 0;
            }
            nNewPos = static_cast<uint32_t>(dfPos);
            psMap->nAttrTable = nNewPos;
        }
        else
        {
            nNewPos = sLast.anPos[NR_ATTR_IN_BLOCK - 1] +
                      sLast.anSize[NR_ATTR_IN_BLOCK - 1];
            sLast.nNext = nNewPos;
            if (!WriteBlock(psMap, nLastPos, sLast))
            {
                CsfSetErrorNumber(WRITE_ERROR);
                return 0;
            }
        }
        sBlock = AttrBlock();
        for (int i = 0; i < NR_ATTR_IN_BLOCK; i++)
            sBlock.anId[i] = END_OF_ATTRS;
        sBlock.anPos[0] = nNewPos + SIZE_OF_ATTR_CNTRL_BLOCK;
        nBlockPos = nNewPos;
        nSlot = 0;
    }

    sBlock.anId[nSlot] = nId;
    sBlock.anSize[nSlot] = nSize;
    if (!WriteBlock(psMap, nBlockPos, sBlock))
    {
        CsfSetErrorNumber(WRITE_ERROR);
        return 0;
    }
    if (VUQFSeek(psMap->fp, static_cast<long>(sBlock.anPos[nSlot]),
                 SEEK_SET) != 0)
        return 0;
    return sBlock.anPos[nSlot];
}

uint16_t WriteAttribute(CsfMap *psMap, uint16_t nId, size_t nElementSize,
                        size_t nCount, void *pData)
{
    const uint64_t nBytes = static_cast<uint64_t>(nElementSize) * nCount;
    if (nBytes > 0xFFFFFFFFU)
    {
        CsfSetErrorNumber(WRITE_ERROR);
        return 0;
    }
    if (FindSpace(psMap, nId, static_cast<uint32_t>(nBytes)) == 0)
        return 0;
    if (nCount > 0 &&
        psMap->pfnWrite(pData, nElementSize, nCount, psMap->fp) != nCount)
    {
        CsfSetErrorNumber(WRITE_ERROR);
        return 0;
    }
    return nId;
}

bool LegendLess(const CsfLegendEntry &a, const CsfLegendEntry &b)
{
    return a.nNr < b.nNr;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Attributes                                                          */
/* ------------------------------------------------------------------------ */

size_t CsfAttributeSize(CsfMap *psMap, uint16_t nId)
{
    if (!CheckHandle(psMap))
        return 0;
    AttrBlock sBlock;
    int nSlot = 0;
    if (FindAttr(psMap, nId, &sBlock, &nSlot) == 0)
        return 0;
    return sBlock.anSize[nSlot];
}

int CsfAttributeExists(CsfMap *psMap, uint16_t nId)
{
    return CsfIsRegisteredMap(psMap) && FindAttr(psMap, nId) != 0;
}

uint16_t CsfGetAttribute(CsfMap *psMap, uint16_t nId, size_t nElementSize,
                         size_t *pnCount, void *pBuf)
{
    if (!CheckHandle(psMap))
        return 0;
    if (!Readable(psMap))
    {
        CsfSetErrorNumber(NOACCESS);
        return 0;
    }
    AttrBlock sBlock;
    int nSlot = 0;
    if (FindAttr(psMap, nId, &sBlock, &nSlot) == 0 || nElementSize == 0)
    {
        *pnCount = 0;
        return 0;
    }
    *pnCount = sBlock.anSize[nSlot] / nElementSize;
    if (VUQFSeek(psMap->fp, static_cast<long>(sBlock.anPos[nSlot]),
                 SEEK_SET) != 0)
        return 0;
    if (*pnCount > 0)
        psMap->pfnRead(pBuf, nElementSize, *pnCount, psMap->fp);
    return nId;
}

uint16_t CsfPutAttribute(CsfMap *psMap, uint16_t nId, size_t nElementSize,
                         size_t nCount, void *pData)
{
    if (!CheckHandle(psMap))
        return 0;
    if (FindAttr(psMap, nId) != 0 && CsfDeleteAttribute(psMap, nId) == 0)
        return 0;
    return WriteAttribute(psMap, nId, nElementSize, nCount, pData);
}

uint16_t CsfAddAttribute(CsfMap *psMap, uint16_t nId, size_t nElementSize,
                         size_t nCount, void *pData)
{
    if (!CheckHandle(psMap))
        return 0;
    return WriteAttribute(psMap, nId, nElementSize, nCount, pData);
}

uint16_t CsfDeleteAttribute(CsfMap *psMap, uint16_t nId)
{
    if (!CheckHandle(psMap))
        return 0;
    if (!Writable(psMap))
    {
        CsfSetErrorNumber(NOACCESS);
        return 0;
    }
    AttrBlock sBlock;
    int nSlot = 0;
    const uint32_t nPos = FindAttr(psMap, nId, &sBlock, &nSlot);
    if (nPos == 0)
        return 0;
    sBlock.anId[nSlot] = ATTR_NOT_USED;
    if (!WriteBlock(psMap, nPos, sBlock))
    {
        CsfSetErrorNumber(WRITE_ERROR);
        return 0;
    }
    return nId;
}

/* ------------------------------------------------------------------------ */
/*      Legends, palettes, texts                                            */
/* ------------------------------------------------------------------------ */

size_t CsfGetNrLegendEntries(CsfMap *psMap)
{
    size_t nSize = CsfAttributeSize(psMap, ATTR_ID_LEGEND_V2);
    if (nSize != 0)
        return nSize / CSF_LEGEND_ENTRY_SIZE;
    nSize = CsfAttributeSize(psMap, ATTR_ID_LEGEND_V1);
    if (nSize != 0)
        return nSize / CSF_LEGEND_ENTRY_SIZE + 1;
    return 0;
}

int CsfGetLegend(CsfMap *psMap, CsfLegendEntry *pasEntries)
{
    if (!CheckHandle(psMap))
        return 0;
    AttrBlock sBlock;
    int nSlot = 0;
    size_t nFirst = 0;
    if (FindAttr(psMap, ATTR_ID_LEGEND_V2, &sBlock, &nSlot) == 0)
    {
        if (FindAttr(psMap, ATTR_ID_LEGEND_V1, &sBlock, &nSlot) == 0)
            return 0;
        pasEntries[0] = CsfLegendEntry();
        nFirst = 1;
    }
    const size_t nStored = sBlock.anSize[nSlot] / CSF_LEGEND_ENTRY_SIZE;
    if (VUQFSeek(psMap->fp, static_cast<long>(sBlock.anPos[nSlot]),
                 SEEK_SET) != 0)
        return 0;
    for (size_t i = 0; i < nStored; i++)
    {
        CsfLegendEntry &sEntry = pasEntries[nFirst + i];
        sEntry = CsfLegendEntry();
        psMap->pfnRead(&sEntry.nNr, 4, 1, psMap->fp);
        VUQFRead(sEntry.szDescr, 1, CSF_LEGEND_DESCR_SIZE, psMap->fp);
    }
    const size_t nTotal = nFirst + nStored;
    if (nTotal > 1)
        std::stable_sort(pasEntries + 1, pasEntries + nTotal, LegendLess);
    return 1;
}

int CsfPutLegend(CsfMap *psMap, CsfLegendEntry *pasEntries, size_t nCount)
{
    if (!CheckHandle(psMap))
        return 0;
    for (uint16_t nId : {ATTR_ID_LEGEND_V1, ATTR_ID_LEGEND_V2})
    {
        if (FindAttr(psMap, nId) != 0 && CsfDeleteAttribute(psMap, nId) == 0)
            return 0;
    }
    if (nCount > 1)
        std::stable_sort(pasEntries + 1, pasEntries + nCount, LegendLess);
    const uint64_t nBytes =
        static_cast<uint64_t>(nCount) * CSF_LEGEND_ENTRY_SIZE;
    if (nBytes > 0xFFFFFFFFU)
    {
        CsfSetErrorNumber(WRITE_ERROR);
        return 0;
    }
    if (FindSpace(psMap, ATTR_ID_LEGEND_V2, static_cast<uint32_t>(nBytes)) ==
        0)
        return 0;
    for (size_t i = 0; i < nCount; i++)
    {
        CsfLegendEntry &sEntry = pasEntries[i];
        const size_t nLen = strnlen(sEntry.szDescr, CSF_LEGEND_DESCR_SIZE);
        memset(sEntry.szDescr + nLen, 0, CSF_LEGEND_DESCR_SIZE - nLen);
        int32_t nNr = sEntry.nNr;
        if (psMap->pfnWrite(&nNr, 4, 1, psMap->fp) != 1 ||
            VUQFWrite(sEntry.szDescr, 1, CSF_LEGEND_DESCR_SIZE, psMap->fp) !=
                CSF_LEGEND_DESCR_SIZE)
        {
            CsfSetErrorNumber(WRITE_ERROR);
            return 0;
        }
    }
    return 1;
}

uint16_t CsfGetColourPalette(CsfMap *psMap, uint16_t *panBuf)
{
    size_t nCount = 0;
    return CsfGetAttribute(psMap, ATTR_ID_COLOUR_PAL, 2, &nCount, panBuf);
}

uint16_t CsfGetGreyPalette(CsfMap *psMap, uint16_t *panBuf)
{
    size_t nCount = 0;
    return CsfGetAttribute(psMap, ATTR_ID_GREY_PAL, 2, &nCount, panBuf);
}

size_t CsfGetNrColourPaletteEntries(CsfMap *psMap)
{
    return CsfAttributeSize(psMap, ATTR_ID_COLOUR_PAL) / 6;
}

size_t CsfGetNrGreyPaletteEntries(CsfMap *psMap)
{
    return CsfAttributeSize(psMap, ATTR_ID_GREY_PAL) / 2;
}

uint16_t CsfPutColourPalette(CsfMap *psMap, uint16_t *panValues,
                             size_t nEntries)
{
    return CsfPutAttribute(psMap, ATTR_ID_COLOUR_PAL, 2, 3 * nEntries,
                           panValues);
}

uint16_t CsfPutGreyPalette(CsfMap *psMap, uint16_t *panValues,
                           size_t nEntries)
{
    return CsfPutAttribute(psMap, ATTR_ID_GREY_PAL, 2, nEntries, panValues);
}

uint16_t CsfGetHistory(CsfMap *psMap, char *pszBuf)
{
    size_t nCount = 0;
    return CsfGetAttribute(psMap, ATTR_ID_HISTORY, 1, &nCount, pszBuf);
}

uint16_t CsfGetDescription(CsfMap *psMap, char *pszBuf)
{
    size_t nCount = 0;
    return CsfGetAttribute(psMap, ATTR_ID_DESCRIPTION, 1, &nCount, pszBuf);
}

size_t CsfHistorySize(CsfMap *psMap)
{
    return CsfAttributeSize(psMap, ATTR_ID_HISTORY);
}

size_t CsfDescriptionSize(CsfMap *psMap)
{
    return CsfAttributeSize(psMap, ATTR_ID_DESCRIPTION);
}

uint16_t CsfPutHistory(CsfMap *psMap, const char *pszText)
{
    std::vector<char> ach(pszText, pszText + strlen(pszText) + 1);
    return CsfPutAttribute(psMap, ATTR_ID_HISTORY, 1, ach.size(), ach.data());
}

uint16_t CsfPutDescription(CsfMap *psMap, const char *pszText)
{
    std::vector<char> ach(pszText, pszText + strlen(pszText) + 1);
    return CsfPutAttribute(psMap, ATTR_ID_DESCRIPTION, 1, ach.size(),
                           ach.data());
}

/* ------------------------------------------------------------------------ */
/*      Geometry                                                            */
/* ------------------------------------------------------------------------ */

int CsfGetRasterHeader(const CsfMap *psMap, CsfRasterHeader *psHeader)
{
    if (!CheckHandle(psMap))
        return 0;
    psHeader->nValueScale = psMap->nValueScale;
    psHeader->nCellRepr = psMap->nCellRepr;
    memcpy(psHeader->abyMinVal, psMap->abyMinVal, 8);
    memcpy(psHeader->abyMaxVal, psMap->abyMaxVal, 8);
    psHeader->dfXUL = psMap->dfXUL;
    psHeader->dfYUL = psMap->dfYUL;
    psHeader->nRows = psMap->nRows;
    psHeader->nCols = psMap->nCols;
    psHeader->dfCellSizeX = psMap->dfCellSizeX;
    psHeader->dfCellSizeY = psMap->dfCellSizeY;
    psHeader->dfAngle = psMap->dfAngle;
    psHeader->dfAngleCos = psMap->dfAngleCos;
    psHeader->dfAngleSin = psMap->dfAngleSin;
    psHeader->nProjection = psMap->nProjection != 0 ? 1 : 0;
    return 1;
}

void CsfHeaderRowColToCoords(const CsfRasterHeader *psHeader, double dfRow,
                             double dfCol, double *pdfX, double *pdfY)
{
    const double cs = psHeader->dfCellSizeX;
    const double c = psHeader->dfAngleCos;
    const double s = psHeader->dfAngleSin;
    const double dfRowCS = cs * dfRow;
    const double dfColCS = cs * dfCol;
    *pdfX = psHeader->dfXUL + dfColCS * c - dfRowCS * s;
    const double dfYOff = dfColCS * s + dfRowCS * c;
    *pdfY = psHeader->nProjection ? psHeader->dfYUL - dfYOff
                                  : psHeader->dfYUL + dfYOff;
}

void CsfHeaderCoordsToRowCol(const CsfRasterHeader *psHeader, double dfX,
                             double dfY, double *pdfRow, double *pdfCol)
{
    const double cs = psHeader->dfCellSizeX;
    const double c = psHeader->dfAngleCos;
    const double s = psHeader->dfAngleSin;
    const double dx = (dfX - psHeader->dfXUL) / cs;
    const double dy = psHeader->nProjection ? (psHeader->dfYUL - dfY) / cs
                                            : (dfY - psHeader->dfYUL) / cs;
    *pdfRow = c * dy - s * dx;
    *pdfCol = c * dx + s * dy;
}

int CsfHeaderCoordsToRowColInside(const CsfRasterHeader *psHeader, double dfX,
                                  double dfY, double *pdfRow, double *pdfCol)
{
    CsfHeaderCoordsToRowCol(psHeader, dfX, dfY, pdfRow, pdfCol);
    return *pdfRow >= 0 && *pdfRow < psHeader->nRows && *pdfCol >= 0 &&
           *pdfCol < psHeader->nCols;
}

namespace
{

/* The header record of a map whose two cell sizes are equal and positive;
 * false (error 19) otherwise. */
bool GeometryHeader(const CsfMap *psMap, CsfRasterHeader &sHeader)
{
    if (!CsfGetRasterHeader(psMap, &sHeader))
        return false;
    if (!(sHeader.dfCellSizeX == sHeader.dfCellSizeY &&
          sHeader.dfCellSizeX > 0))
    {
        CsfSetErrorNumber(ILL_CELLSIZE);
        return false;
    }
    return true;
}

}  // namespace

int CsfRowColToCoords(const CsfMap *psMap, double dfRow, double dfCol,
                      double *pdfX, double *pdfY)
{
    CsfRasterHeader sHeader;
    if (!GeometryHeader(psMap, sHeader))
        return -1;
    CsfHeaderRowColToCoords(&sHeader, dfRow, dfCol, pdfX, pdfY);
    return dfRow >= 0 && dfRow < sHeader.nRows && dfCol >= 0 &&
           dfCol < sHeader.nCols;
}

int CsfCellCoords(const CsfMap *psMap, int bCentre, size_t nRow, size_t nCol,
                  double *pdfX, double *pdfY)
{
    double dfRow = static_cast<double>(nRow);
    double dfCol = static_cast<double>(nCol);
    if (bCentre)
    {
        dfRow += 0.5;
        dfCol += 0.5;
    }
    return CsfRowColToCoords(psMap, dfRow, dfCol, pdfX, pdfY);
}

int CsfCoordsToRowCol(const CsfMap *psMap, double dfX, double dfY,
                      double *pdfRow, double *pdfCol)
{
    CsfRasterHeader sHeader;
    if (!GeometryHeader(psMap, sHeader))
        return -1;
    return CsfHeaderCoordsToRowColInside(&sHeader, dfX, dfY, pdfRow, pdfCol);
}

int CsfCoordsToCell(const CsfMap *psMap, double dfX, double dfY,
                    size_t *pnRow, size_t *pnCol)
{
    double dfRow = 0, dfCol = 0;
    const int nRet = CsfCoordsToRowCol(psMap, dfX, dfY, &dfRow, &dfCol);
    if (nRet == 1)
    {
        *pnRow = static_cast<size_t>(std::floor(dfRow));
        *pnCol = static_cast<size_t>(std::floor(dfCol));
    }
    return nRet;
}

int CsfSameHeaderGeometry(const CsfRasterHeader *psHeader1,
                          const CsfRasterHeader *psHeader2)
{
    return psHeader1->nProjection == psHeader2->nProjection &&
           psHeader1->dfXUL == psHeader2->dfXUL &&
           psHeader1->dfYUL == psHeader2->dfYUL &&
           psHeader1->dfCellSizeX == psHeader2->dfCellSizeX &&
           psHeader1->dfAngle == psHeader2->dfAngle &&
           psHeader1->nRows == psHeader2->nRows &&
           psHeader1->nCols == psHeader2->nCols;
}

int CsfSameGeometry(const CsfMap *psMap1, const CsfMap *psMap2)
{
    if (!CheckHandle(psMap1))
        return 0;
    if (!CsfIsRegisteredMap(psMap2) || psMap1->nMapType != 1 ||
        psMap2->nMapType != 1)
    {
        CsfSetErrorNumber(NOT_RASTER);
        return 0;
    }
    return psMap1->nProjection == psMap2->nProjection &&
           psMap1->dfXUL == psMap2->dfXUL && psMap1->dfYUL == psMap2->dfYUL &&
           psMap1->dfCellSizeX == psMap2->dfCellSizeX &&
           psMap1->dfCellSizeY == psMap2->dfCellSizeY &&
           psMap1->dfAngle == psMap2->dfAngle &&
           psMap1->nRows == psMap2->nRows && psMap1->nCols == psMap2->nCols;
}

CsfMap *CsfDuplicate(const char *pszNewName, const CsfMap *psMap,
                     uint16_t nCellRepr, uint16_t nValueScale)
{
    if (!CheckHandle(psMap))
        return nullptr;
    if (psMap->nMapType != 1)
    {
        CsfSetErrorNumber(NOT_RASTER);
        return nullptr;
    }
    return CsfCreate(pszNewName, psMap->nRows, psMap->nCols, nCellRepr,
                     nValueScale, psMap->nProjection, psMap->dfXUL,
                     psMap->dfYUL, psMap->dfAngle, psMap->dfCellSizeX);
}

namespace
{

double RoundDown(double v, double r)
{
    const double m = std::fmod(v, r);
    if (m == 0)
        return v - r;
    if (v < 0)
        return v - r - m;
    return v - m;
}

double RoundUp(double v, double r)
{
    const double m = std::fmod(v, r);
    if (m == 0)
        return v + r;
    if (v < 0)
        return v - m;
    return v + r - m;
}

}  // namespace

void CsfComputeExtent(double *pdfXUL, double *pdfYUL, size_t *pnRows,
                      size_t *pnCols, double dfX1, double dfY1, double dfX2,
                      double dfY2, int nOrientation, double dfCellSize,
                      double dfRounding)
{
    const double dfXUL = RoundDown(std::min(dfX1, dfX2), dfRounding);
    const double dfXRight = RoundUp(std::max(dfX1, dfX2), dfRounding);
    *pdfXUL = dfXUL;
    *pnCols = static_cast<size_t>(std::ceil((dfXRight - dfXUL) / dfCellSize));
    double dfYUL, dfYLower;
    if (nOrientation == 1)
    {
        dfYUL = RoundUp(std::max(dfY1, dfY2), dfRounding);
        dfYLower = RoundDown(std::min(dfY1, dfY2), dfRounding);
    }
    else
    {
        dfYUL = RoundDown(std::min(dfY1, dfY2), dfRounding);
        dfYLower = RoundUp(std::max(dfY1, dfY2), dfRounding);
    }
    *pdfYUL = dfYUL;
    *pnRows = static_cast<size_t>(
        std::ceil(std::fabs(dfYLower - dfYUL) / dfCellSize));
}
