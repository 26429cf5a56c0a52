/*
 * hfa.h: the flat interface of the Erdas Imagine (HFA) file library: open,
 * create, flush and close files, their bands, blocks, colour tables, nodata
 * values and overviews. Driver-private: the HFA raster driver is its only
 * caller inside the library.
 */
#ifndef HFA_H_INCLUDED
#define HFA_H_INCLUDED

#include "qox_error.h"
#include "qox_port.h"

#include <cstdint>
#include <cstdio>

/** Pixel types of an Imagine layer, as stored in its "pixelType" field. */
typedef enum
{
    EPT_MIN = 0,
    EPT_u1 = 0,
    EPT_u2 = 1,
    EPT_u4 = 2,
    EPT_u8 = 3,
    EPT_s8 = 4,
    EPT_u16 = 5,
    EPT_s16 = 6,
    EPT_u32 = 7,
    EPT_s32 = 8,
    EPT_f32 = 9,
    EPT_f64 = 10,
    EPT_c64 = 11,
    EPT_c128 = 12,
    EPT_MAX = EPT_c128
} EPTType;

/* Georeferencing records of the first band (the strings are owned by the
 * record). */
typedef struct
{
    double x;
    double y;
} Eprj_Coordinate;

typedef struct
{
    double width;
    double height;
} Eprj_Size;

typedef struct
{
    char *proName;
    Eprj_Coordinate upperLeftCenter;
    Eprj_Coordinate lowerRightCenter;
    Eprj_Size pixelSize;
    char *units;
} Eprj_MapInfo;

typedef enum
{
    EPRJ_DATUM_PARAMETRIC = 0,
    EPRJ_DATUM_GRID = 1,
    EPRJ_DATUM_REGRESSION = 2,
    EPRJ_DATUM_NONE = 3
} Eprj_DatumType;

typedef struct
{
    char *datumname;
    Eprj_DatumType type;
    double params[7];
    char *gridname;
} Eprj_Datum;

typedef struct
{
    char *sphereName;
    double a;
    double b;
    double eSquared;
    double radius;
} Eprj_Spheroid;

typedef enum
{
    EPRJ_INTERNAL = 0,
    EPRJ_EXTERNAL = 1
} Eprj_ProType;

typedef struct
{
    Eprj_ProType proType;
    int proNumber;
    char *proExeName;
    char *proName;
    int proZone;
    double proParams[15];
    Eprj_Spheroid proSpheroid;
} Eprj_ProParameters;

/* One step of a polynomial transform stack. */
typedef struct
{
    int order;
    double polycoefmtx[18];
    double polycoefvector[2];
} Efga_Polynomial;

struct hfainfo;
typedef struct hfainfo HFAInfo_t;
/** The handle of an open file: owned by whoever opened or created it and
 * released only by HFAClose. */
typedef HFAInfo_t *HFAHandle;

class HFAEntry;

QOX_C_START

/** Opens an existing file; pszAccess "r" or "rb" is read-only, anything
 * else update. Null after reporting. */
HFAHandle QOX_DLL HFAOpen(const char *pszFilename, const char *pszAccess);
/** Closes the file (flushing it first in update mode) and frees the handle
 * whatever the result: 0, or -1 when closing the file or its dependent
 * file failed. */
int QOX_DLL HFAClose(HFAHandle hHFA);
/** Writes the changed entries, the dictionary and the header record. */
QOXErr QOX_DLL HFAFlush(HFAHandle hHFA);

/** A new file holding only the header, the dictionary and the root entry. */
HFAHandle QOX_DLL HFACreateLL(const char *pszFilename);
/** A new raster file of nBands layers; options "BLOCKSIZE", "USE_SPILL",
 * "COMPRESS"/"COMPRESSED", "AUX", "DEPENDENT_FILE". */
HFAHandle QOX_DLL HFACreate(const char *pszFilename, int nXSize, int nYSize,
                            int nBands, EPTType eDataType,
                            char **papszOptions);
/** Creates a layer entry with its storage record under poParent; true on
 * success. */
bool QOX_DLL HFACreateLayer(HFAHandle psInfo, HFAEntry *poParent,
                            const char *pszLayerName, bool bOverview,
                            int nBlockSize, bool bCreateCompressed,
                            bool bCreateLargeRaster, bool bDependentLayer,
                            int nXSize, int nYSize, EPTType eDataType,
                            char **papszOptions,
                            uint64_t nStackValidFlagsOffset,
                            uint64_t nStackDataOffset, int nStackCount,
                            int nStackIndex);

QOXErr QOX_DLL HFAGetRasterInfo(HFAHandle hHFA, int *pnXSize, int *pnYSize,
                                int *pnBands);
QOXErr QOX_DLL HFAGetBandInfo(HFAHandle hHFA, int nBand, EPTType *peDataType,
                              int *pnBlockXSize, int *pnBlockYSize,
                              int *pnCompressionType);
int QOX_DLL HFAGetBandNoData(HFAHandle hHFA, int nBand, double *pdfNoData);
QOXErr QOX_DLL HFASetBandNoData(HFAHandle hHFA, int nBand, double dfValue);
QOXErr QOX_DLL HFAGetDataRange(HFAHandle hHFA, int nBand, double *pdfMin,
                               double *pdfMax);
int QOX_DLL HFAGetOverviewCount(HFAHandle hHFA, int nBand);
QOXErr QOX_DLL HFAGetOverviewInfo(HFAHandle hHFA, int nBand, int nOverview,
                                  int *pnXSize, int *pnYSize,
                                  int *pnBlockXSize, int *pnBlockYSize,
                                  EPTType *peHFADataType);
int QOX_DLL HFACreateOverview(HFAHandle hHFA, int nBand, int nOverviewLevel,
                              const char *pszResampling);

QOXErr QOX_DLL HFAGetRasterBlock(HFAHandle hHFA, int nBand, int nXBlock,
                                 int nYBlock, void *pData);
/** As HFAGetRasterBlock; nDataSize is the buffer size in bytes, -1 when it
 * is not to be tested. */
QOXErr QOX_DLL HFAGetRasterBlockEx(HFAHandle hHFA, int nBand, int nXBlock,
                                   int nYBlock, void *pData, int nDataSize);
QOXErr QOX_DLL HFASetRasterBlock(HFAHandle hHFA, int nBand, int nXBlock,
                                 int nYBlock, void *pData);
QOXErr QOX_DLL HFAGetOverviewRasterBlock(HFAHandle hHFA, int nBand,
                                         int iOverview, int nXBlock,
                                         int nYBlock, void *pData);
QOXErr QOX_DLL HFAGetOverviewRasterBlockEx(HFAHandle hHFA, int nBand,
                                           int iOverview, int nXBlock,
                                           int nYBlock, void *pData,
                                           int nDataSize);
QOXErr QOX_DLL HFASetOverviewRasterBlock(HFAHandle hHFA, int nBand,
                                         int iOverview, int nXBlock,
                                         int nYBlock, void *pData);

/** The colour table of a band: the arrays are owned by the band, valid
 * until the file is closed; *ppadfBins may be null. */
QOXErr QOX_DLL HFAGetPCT(HFAHandle hHFA, int nBand, int *pnColors,
                         double **ppadfRed, double **ppadfGreen,
                         double **ppadfBlue, double **ppadfAlpha,
                         double **ppadfBins);
QOXErr QOX_DLL HFASetPCT(HFAHandle hHFA, int nBand, int nColors,
                         double *padfRed, double *padfGreen,
                         double *padfBlue, double *padfAlpha);

int QOX_DLL HFAGetDataTypeBits(EPTType eDataType);
/** A static text, never freed. */
const char QOX_DLL *HFAGetDataTypeName(EPTType eDataType);
/** Full path of the spill file in a path buffer of the runtime (not owned
 * by the caller), or null. */
const char QOX_DLL *HFAGetIGEFilename(HFAHandle hHFA);

void QOX_DLL HFADumpTree(HFAHandle hHFA, FILE *fpOut);
void QOX_DLL HFADumpDictionary(HFAHandle hHFA, FILE *fpOut);

/* Georeferencing records (cached in the handle, valid until HFAClose,
 * never freed by the caller). */
const Eprj_MapInfo QOX_DLL *HFAGetMapInfo(HFAHandle hHFA);
QOXErr QOX_DLL HFASetMapInfo(HFAHandle hHFA, const Eprj_MapInfo *poMapInfo);
const Eprj_Datum QOX_DLL *HFAGetDatum(HFAHandle hHFA);
QOXErr QOX_DLL HFASetDatum(HFAHandle hHFA, const Eprj_Datum *poDatum);
const Eprj_ProParameters QOX_DLL *HFAGetProParameters(HFAHandle hHFA);
QOXErr QOX_DLL HFASetProParameters(HFAHandle hHFA,
                                   const Eprj_ProParameters *poPro);
/** The PE string; the caller frees it with VUQFree. */
char QOX_DLL *HFAGetPEString(HFAHandle hHFA);
QOXErr QOX_DLL HFASetPEString(HFAHandle hHFA, const char *pszPEString);
/** Always fills padfGeoTransform; true when one was found. */
int QOX_DLL HFAGetGeoTransform(HFAHandle hHFA, double *padfGeoTransform);
QOXErr QOX_DLL HFASetGeoTransform(HFAHandle hHFA, const char *pszProName,
                                  const char *pszUnits,
                                  const double *padfGeoTransform);
/** nBand counts from 0. The text is owned by the entry, valid until the
 * file is closed. */
const char QOX_DLL *HFAReadElevationUnit(HFAHandle hHFA, int nBand);
int QOX_DLL HFAInvertAffine(const double *padfIn, double *padfOut);

/** Metadata of the dataset (nBand 0) or of a band; the caller frees it
 * with QSLDestroy. */
char QOX_DLL **HFAGetMetadata(HFAHandle hHFA, int nBand);
QOXErr QOX_DLL HFASetMetadata(HFAHandle hHFA, int nBand, char **papszMD);
/** The steps of the map-to-pixel stack; the caller frees both arrays with
 * VUQFree. */
int QOX_DLL HFAReadXFormStack(HFAHandle hHFA, Efga_Polynomial **ppasPolyListForward,
                              Efga_Polynomial **ppasPolyListReverse);
QOXErr QOX_DLL HFAWriteXFormStack(HFAHandle hHFA, int nBand, int nXFormCount,
                                  Efga_Polynomial **ppasPolyListForward,
                                  Efga_Polynomial **ppasPolyListReverse);
int QOX_DLL HFAEvaluateXFormStack(int nStepCount, int bForward,
                                  Efga_Polynomial *pasPolyList, double *pdfX,
                                  double *pdfY);
/** The caller frees it with QSLDestroy. */
char QOX_DLL **HFAReadCameraModel(HFAHandle hHFA);

QOX_C_END

class ZEKSpatialReference;
/** A new spatial reference owned by the caller (delete it), or null; may
 * set a zero spheroid axis of psPro to the WGS 84 value. */
ZEKSpatialReference *HFAProjectionToSpatialRef(const Eprj_Datum *psDatum,
                                               Eprj_ProParameters *psPro,
                                               const Eprj_MapInfo *psMapInfo,
                                               HFAEntry *poMapInformation);
int HFAEsriZoneToUsgsZone(int nEsriZone);
/* Metres per unit of a linear unit name, or 0 when it is not known. */
double HFAGetLinearUnitFactor(const char *pszUnits);
/* Row i of the linear unit table: its name and metres per unit; null past
 * the end. */
const char *HFAGetLinearUnitRow(int i, double *pdfToMeters);
/* The Imagine datum name of a WKT datum name, or null. */
const char *HFAGetImagineDatumName(const char *pszWKTName);
QOXErr HFAWriteMetadataTable(HFAHandle hHFA, int nBand, char **papszMD);
bool HFAReadPolynomialStep(HFAEntry *poEntry, const char *pszPrefix,
                           Efga_Polynomial *psPoly);

/* Used by the band layer and the raster driver, not exported. */
HFAHandle HFAOpenDependentFile(HFAHandle psBase, const char *pszFilename);
HFAHandle HFACreateDependentFile(HFAHandle psBase);
bool HFACreateSpillStack(HFAHandle psInfo, int nXSize, int nYSize,
                         int nLayers, int nBlockSize, EPTType eDataType,
                         uint64_t *pnValidFlagsOffset,
                         uint64_t *pnDataOffset);
const char *HFAGetBandDescription(HFAHandle hHFA, int nBand);
QOXErr HFARetargetFileNames(HFAHandle hHFA, const char *pszNewBase,
                            const char *pszOldBase);
QOXErr HFACollectBands(HFAHandle hHFA);

#endif /* HFA_H_INCLUDED */
