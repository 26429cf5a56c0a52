/*
 * csf.h: the PCRaster map library (cross system format). Maps are ordinary
 * files opened by name through the platform's buffered streams; errors go
 * to one process-wide error number; open maps are kept in a process-wide
 * registry that is closed at exit. Not thread-safe: one thread at a time.
 */
#ifndef CSF_H_INCLUDED
#define CSF_H_INCLUDED

#include <cstddef>
#include <cstdint>
#include <cstdio>

/* Cell representations. */
enum : uint16_t
{
    CR_UINT1 = 0x00,
    CR_INT1 = 0x04,
    CR_UINT2 = 0x11,
    CR_INT2 = 0x15,
    CR_UINT4 = 0x22,
    CR_INT4 = 0x26,
    CR_REAL4 = 0x5A,
    CR_REAL8 = 0xDB,
    CR_UNDEFINED = 100
};

/* Value scales. */
enum : uint16_t
{
    VS_NOTDETERMINED = 0,
    VS_CLASSIFIED = 1,
    VS_CONTINUOUS = 2,
    VS_BOOLEAN = 0xE0,
    VS_NOMINAL = 0xE2,
    VS_ORDINAL = 0xF2,
    VS_SCALAR = 0xEB,
    VS_DIRECTION = 0xFB,
    VS_LDD = 0xF0,
    VS_UNDEFINED = 100
};

/* Access modes. */
enum
{
    M_READ = 1,
    M_WRITE = 2,
    M_READ_WRITE = 3
};

/* Error numbers (CsfErrorText gives their texts). */
enum
{
    NOERROR = 0,
    OPENFAILED = 1,
    NOT_CSF = 2,
    BAD_VERSION = 3,
    BAD_BYTEORDER = 4,
    NOCORE = 5,
    BAD_CELLREPR = 6,
    NOACCESS = 7,
    ROWNR2BIG = 8,
    COLNR2BIG = 9,
    NOT_RASTER = 10,
    BAD_CONVERSION = 11,
    NOSPACE = 12,
    WRITE_ERROR = 13,
    ILLHANDLE = 14,
    READ_ERROR = 15,
    BADACCESMODE = 16,
    ATTRNOTFOUND = 17,
    ATTRDUPL = 18,
    ILL_CELLSIZE = 19,
    CONFL_CELLREPR = 20,
    BAD_VALUESCALE = 21,
    XXXXXXXXXXXX = 22,
    BAD_ANGLE = 23,
    CANT_USE_AS_BOOLEAN = 24,
    CANT_USE_WRITE_BOOLEAN = 25,
    CANT_USE_WRITE_LDD = 26,
    CANT_USE_AS_LDD = 27,
    CANT_USE_WRITE_OLDCR = 28,
    ILLEGAL_USE_TYPE = 29
};

/* Minimum/maximum status. */
enum
{
    MM_KEEPTRACK = 0,
    MM_DONTKEEPTRACK = 1,
    MM_WRONGVALUE = 2
};

typedef void (*CSF_CONV_FUNC)(size_t nCells, void *pBuf);
typedef size_t (*CSF_READ_FUNC)(void *pBuf, size_t nSize, size_t nItems,
                                FILE *fp);
typedef size_t (*CSF_WRITE_FUNC)(void *pBuf, size_t nSize, size_t nItems,
                                 FILE *fp);

struct CsfMap
{
    char *pszFileName = nullptr;
    FILE *fp = nullptr;
    int nMode = 0;

    /* Main header. */
    char szSignature[32] = {};
    uint16_t nVersion = 0;
    uint32_t nGisFileId = 0;
    uint16_t nProjection = 0;
    uint32_t nAttrTable = 0;
    uint16_t nMapType = 0;
    uint32_t nByteOrder = 0;

    /* Raster header. */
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

    uint16_t nAppCR = 0;
    CSF_CONV_FUNC pfnFile2App = nullptr;
    CSF_CONV_FUNC pfnApp2File = nullptr;
    double dfAngleCos = 1;
    double dfAngleSin = 0;
    int bYDecreasing = 0;
    CSF_READ_FUNC pfnRead = nullptr;
    CSF_WRITE_FUNC pfnWrite = nullptr;
    int nMinMaxStatus = MM_KEEPTRACK;
    int nMapListId = -1;
};

/* Cell size in bytes of a representation. */
inline size_t CsfCellSize(uint16_t nCR)
{
    return static_cast<size_t>(1) << (nCR & 3);
}

CsfMap *CsfOpen(const char *pszFileName, int nMode);
CsfMap *CsfCreate(const char *pszFileName, size_t nRows, size_t nCols,
                  uint16_t nCellRepr, uint16_t nValueScale,
                  uint16_t nProjection, double dfXUL, double dfYUL,
                  double dfAngle, double dfCellSize);
int CsfClose(CsfMap *psMap);

size_t CsfReadCells(CsfMap *psMap, size_t nFirst, size_t nCount, void *pBuf);
size_t CsfReadRow(CsfMap *psMap, size_t nRow, void *pBuf);
size_t CsfReadCell(CsfMap *psMap, size_t nRow, size_t nCol, void *pBuf);
size_t CsfWriteCells(CsfMap *psMap, size_t nFirst, size_t nCount, void *pBuf);
size_t CsfWriteRow(CsfMap *psMap, size_t nRow, void *pBuf);
size_t CsfWriteCell(CsfMap *psMap, size_t nRow, size_t nCol, void *pBuf);
int CsfWriteAllMissing(CsfMap *psMap);
void *CsfAllocCells(const CsfMap *psMap, size_t nCount);
int CsfUseAs(CsfMap *psMap, int nUseType);

int CsfGetMinValue(const CsfMap *psMap, void *pValue);
int CsfGetMaxValue(const CsfMap *psMap, void *pValue);
void CsfPutMinValue(CsfMap *psMap, const void *pValue);
void CsfPutMaxValue(CsfMap *psMap, const void *pValue);
void CsfStopMinMaxTracking(CsfMap *psMap);

size_t CsfGetNrRows(const CsfMap *psMap);
size_t CsfGetNrCols(const CsfMap *psMap);
double CsfGetXUL(const CsfMap *psMap);
double CsfGetYUL(const CsfMap *psMap);
double CsfGetAngle(const CsfMap *psMap);
double CsfGetCellSize(const CsfMap *psMap);
uint16_t CsfGetCellRepr(const CsfMap *psMap);
uint16_t CsfGetUseCellRepr(const CsfMap *psMap);
uint16_t CsfGetValueScale(const CsfMap *psMap);
uint16_t CsfGetProjection(const CsfMap *psMap);
uint16_t CsfGetVersion(const CsfMap *psMap);
uint32_t CsfGetGisFileId(const CsfMap *psMap);
uint16_t CsfGetMapType(const CsfMap *psMap);
const char *CsfGetFileName(const CsfMap *psMap);
int CsfGetAccessMode(const CsfMap *psMap);

double CsfPutXUL(CsfMap *psMap, double dfValue);
double CsfPutYUL(CsfMap *psMap, double dfValue);
double CsfPutCellSize(CsfMap *psMap, double dfValue);
double CsfPutAngle(CsfMap *psMap, double dfValue);
uint16_t CsfPutProjection(CsfMap *psMap, uint16_t nValue);
uint32_t CsfPutGisFileId(CsfMap *psMap, uint32_t nValue);
uint16_t CsfPutValueScale(CsfMap *psMap, uint16_t nValue);

int CsfIsMissing(const CsfMap *psMap, const void *pValue);
int CsfIsMissingOfRepr(uint16_t nCR, const void *pValue);
void CsfSetMissing(const CsfMap *psMap, void *pValue);
void CsfSetMissingOfRepr(uint16_t nCR, void *pValue);
void CsfFillMissing(void *pBuf, size_t nCount, uint16_t nCR);
int CsfHostOrder(const CsfMap *psMap);
int CsfRawAccessible(const CsfMap *psMap);

const char *CsfCellReprName(uint16_t nCR);
const char *CsfValueScaleName(uint16_t nVS);
const char *CsfProjectionName(uint16_t nProjection);
uint16_t CsfDefaultCellRepr(uint16_t nVS);
int CsfIsVersion2ValueScale(uint16_t nVS);
int CsfValueScaleVersion(const CsfMap *psMap);
int CsfValueScaleIs(const CsfMap *psMap, uint16_t nVS);

int CsfGetError();
const char *CsfErrorText();
void CsfResetError();
void CsfPrintError(const char *pszText);
void CsfPrintErrorAndExit(const char *pszText, int nStatus);

#endif
