/*
 * csfattr.h: the attribute area of CSF map files (legends, palettes,
 * history and description texts) and the geometry helpers of the map
 * library (cell positions and coordinates, extents, comparing and
 * duplicating maps). Same handles, error numbers and thread rules as
 * csf.h.
 */
#ifndef CSFATTR_H_INCLUDED
#define CSFATTR_H_INCLUDED

#include "csf.h"

/* Attribute identifiers. */
enum : uint16_t
{
    ATTR_ID_LEGEND_V1 = 1,
    ATTR_ID_HISTORY = 2,
    ATTR_ID_COLOUR_PAL = 3,
    ATTR_ID_GREY_PAL = 4,
    ATTR_ID_DESCRIPTION = 5,
    ATTR_ID_LEGEND_V2 = 6
};

constexpr size_t CSF_LEGEND_DESCR_SIZE = 60;
constexpr size_t CSF_LEGEND_ENTRY_SIZE = 64;

/* One legend entry: class number and zero-padded description. */
struct CsfLegendEntry
{
    int32_t nNr = 0;
    char szDescr[CSF_LEGEND_DESCR_SIZE] = {};
};

/* The raster header fields of a map, from the value scale to the
 * orientation flag. */
struct CsfRasterHeader
{
    uint16_t nValueScale = 0;
    uint16_t nCellRepr = 0;
    uint8_t abyMinVal[8] = {};
    uint8_t abyMaxVal[8] = {};
    double dfXUL = 0;
    double dfYUL = 0;
    uint32_t nRows = 0;
    uint32_t nCols = 0;
    double dfCellSizeX = 0;
    double dfCellSizeY = 0;
    double dfAngle = 0;
    double dfAngleCos = 1;
    double dfAngleSin = 0;
    uint16_t nProjection = 0;  // 1: y decreases downward
};

size_t CsfAttributeSize(CsfMap *psMap, uint16_t nId);
int CsfAttributeExists(CsfMap *psMap, uint16_t nId);
uint16_t CsfGetAttribute(CsfMap *psMap, uint16_t nId, size_t nElementSize,
                         size_t *pnCount, void *pBuf);
uint16_t CsfPutAttribute(CsfMap *psMap, uint16_t nId, size_t nElementSize,
                         size_t nCount, void *pData);
uint16_t CsfAddAttribute(CsfMap *psMap, uint16_t nId, size_t nElementSize,
                         size_t nCount, void *pData);
uint16_t CsfDeleteAttribute(CsfMap *psMap, uint16_t nId);

int CsfGetLegend(CsfMap *psMap, CsfLegendEntry *pasEntries);
size_t CsfGetNrLegendEntries(CsfMap *psMap);
int CsfPutLegend(CsfMap *psMap, CsfLegendEntry *pasEntries, size_t nCount);

uint16_t CsfGetColourPalette(CsfMap *psMap, uint16_t *panBuf);
uint16_t CsfGetGreyPalette(CsfMap *psMap, uint16_t *panBuf);
size_t CsfGetNrColourPaletteEntries(CsfMap *psMap);
size_t CsfGetNrGreyPaletteEntries(CsfMap *psMap);
uint16_t CsfPutColourPalette(CsfMap *psMap, uint16_t *panValues,
                             size_t nEntries);
uint16_t CsfPutGreyPalette(CsfMap *psMap, uint16_t *panValues,
                           size_t nEntries);

uint16_t CsfGetHistory(CsfMap *psMap, char *pszBuf);
uint16_t CsfGetDescription(CsfMap *psMap, char *pszBuf);
size_t CsfHistorySize(CsfMap *psMap);
size_t CsfDescriptionSize(CsfMap *psMap);
uint16_t CsfPutHistory(CsfMap *psMap, const char *pszText);
uint16_t CsfPutDescription(CsfMap *psMap, const char *pszText);

int CsfRowColToCoords(const CsfMap *psMap, double dfRow, double dfCol,
                      double *pdfX, double *pdfY);
int CsfCellCoords(const CsfMap *psMap, int bCentre, size_t nRow, size_t nCol,
                  double *pdfX, double *pdfY);
int CsfCoordsToRowCol(const CsfMap *psMap, double dfX, double dfY,
                      double *pdfRow, double *pdfCol);
int CsfCoordsToCell(const CsfMap *psMap, double dfX, double dfY,
                    size_t *pnRow, size_t *pnCol);
void CsfHeaderRowColToCoords(const CsfRasterHeader *psHeader, double dfRow,
                             double dfCol, double *pdfX, double *pdfY);
void CsfHeaderCoordsToRowCol(const CsfRasterHeader *psHeader, double dfX,
                             double dfY, double *pdfRow, double *pdfCol);
int CsfHeaderCoordsToRowColInside(const CsfRasterHeader *psHeader, double dfX,
                                  double dfY, double *pdfRow, double *pdfCol);
int CsfGetRasterHeader(const CsfMap *psMap, CsfRasterHeader *psHeader);
int CsfSameGeometry(const CsfMap *psMap1, const CsfMap *psMap2);
int CsfSameHeaderGeometry(const CsfRasterHeader *psHeader1,
                          const CsfRasterHeader *psHeader2);
CsfMap *CsfDuplicate(const char *pszNewName, const CsfMap *psMap,
                     uint16_t nCellRepr, uint16_t nValueScale);
void CsfComputeExtent(double *pdfXUL, double *pdfYUL, size_t *pnRows,
                      size_t *pnCols, double dfX1, double dfY1, double dfX2,
                      double dfY2, int nOrientation, double dfCellSize,
                      double dfRounding);

/* Hooks into the library's error number and registry (csf.cpp). */
void CsfSetErrorNumber(int nError);
bool CsfIsRegisteredMap(const CsfMap *psMap);

#endif
