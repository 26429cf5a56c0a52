/*
 * nitflib.h: the NITF file library. Plain records for an open NITF 2.0, 2.1
 * or NSIF 1.0 file, its segment directory, accessed image and data extension
 * segments, and the flat functions that read them: header and segment
 * directory, TREs and their descriptions, image subheaders, block and line
 * I/O with the decompressors the library owns (VQ, ARIDPCM, bi-level), RPF
 * frame sections, corner coordinates and RPC models.
 *
 * A file record and everything reached from it is used by one thread at a
 * time. Block and line I/O return NITF_BLOCK_READ, NITF_BLOCK_ABSENT or
 * NITF_BLOCK_FAILED.
 */
#ifndef NITFLIB_H_INCLUDED
#define NITFLIB_H_INCLUDED

#include "qox_port.h"
#include "qox_vuq.h"
#include "qox_minixml.h"

#include <cstdint>

/* Block start of a block that a masked image does not store. */
constexpr uint64_t NITF_ABSENT_BLOCK = 4294967295ULL;

constexpr int NITF_BLOCK_READ = 0;
constexpr int NITF_BLOCK_ABSENT = 1;
constexpr int NITF_BLOCK_FAILED = 2;

QOX_C_START

/* ------------------------------------------------------------------------ */
/*      File and segment directory                                          */
/* ------------------------------------------------------------------------ */

/** One segment of the directory. */
typedef struct
{
    char szSegmentType[3]; /* "IM", "GR", "LA", "TX", "DE" or "RE" */
    uint64_t nSegmentHeaderStart;
    uint32_t nSegmentHeaderSize;
    uint64_t nSegmentStart;
    uint64_t nSegmentSize;
    /* NITFImageRecord for "IM", NITFDESRecord for "DE", while accessed. */
    void *hAccess;
    int nDLVL;
    int nALVL;
    int nLOC_R;
    int nLOC_C;
    int nCCS_R;
    int nCCS_C;
} NITFSegmentEntry;

/** An open file. Owns everything it points to. */
typedef struct NITFFileHandle
{
    VUQLFILE *fp; /* closed by NITFClose unless cleared by the caller */
    char szVersion[10];
    int nSegmentCount;
    NITFSegmentEntry *pasSegmentInfo;
    char *pachHeader; /* HL bytes */
    int nHeaderLength;
    int nTREBytes;
    char *pachTRE;
    char **papszMetadata;
    QOXXMLNode *psNITFSpecNode;
} NITFFileHandle;

/** One row of the RPF map series table. */
typedef struct
{
    const char *code;
    const char *abbreviation;
    const char *scaleResolution;
    const char *name;
    const char *rpfDataType;
} NITFSeriesEntry;

/** The file record or null; the caller closes it with NITFClose. */
NITFFileHandle QOX_DLL *NITFOpen(const char *pszFilename, int bUpdatable);
/** Parses the header of fp, which passes to the record (closed on failure
 * too). The caller closes the record with NITFClose. */
NITFFileHandle QOX_DLL *NITFOpenFromHandle(VUQLFILE *fp,
                                           const char *pszFilename);
void QOX_DLL NITFClose(NITFFileHandle *psFile);

/** Data of the first TRE of that tag in the area (owned by the area), or
 * null; *pnFoundTRESize receives its length. */
const char QOX_DLL *NITFFindTRE(const char *pszTREData, int nTREBytes,
                                const char *pszTag, int *pnFoundTRESize);
const char QOX_DLL *NITFFindTREByIndex(const char *pszTREData, int nTREBytes,
                                       const char *pszTag, int nTreIndex,
                                       int *pnFoundTRESize);

/** Sets pszName in the list (which it returns) from nWidth bytes at nStart,
 * trailing blanks removed, recoded to UTF-8. */
char QOX_DLL **NITFExtractRecodedField(char **papszMetadata,
                                       const char *pachHeader, int nStart,
                                       int nWidth, const char *pszName,
                                       const char *pszSrcEncoding);
char QOX_DLL **NITFExtractField(char **papszMetadata, const char *pachHeader,
                                int nStart, int nWidth, const char *pszName);
/** Copies nWidth bytes and a terminator into pszBuffer, which it returns. */
char QOX_DLL *NITFCopyField(char *pszBuffer, const char *pachSrc, int nStart,
                            int nWidth);
/** Replaces trailing blanks by terminators; returns pszText. */
char QOX_DLL *NITFTrimTrailingBlanks(char *pszText);

/** The static row of the frame's series, or null. */
const NITFSeriesEntry QOX_DLL *NITFGetSeriesInfo(const char *pszFilename);

int QOX_DLL NITFCollectAttachments(NITFFileHandle *psFile);
int QOX_DLL NITFReconcileAttachments(NITFFileHandle *psFile);

/* ------------------------------------------------------------------------ */
/*      TRE and DES descriptions                                            */
/* ------------------------------------------------------------------------ */

struct NITFImageRecord;
struct NITFDESRecord;

/** The cached description document (owned by the file record), or null. */
QOXXMLNode QOX_DLL *NITFLoadSpecDocument(NITFFileHandle *psFile);
/** The list with items added; the caller frees it with QSLDestroy. */
char QOX_DLL **NITFReadTREMetadata(char **papszMD, NITFFileHandle *psFile,
                                   struct NITFImageRecord *psImage,
                                   const char *pszSpecificTREName);
char QOX_DLL **NITFReadOneTREMetadata(char **papszMD, const char *pszTREName,
                                      const char *pachTRE, int nTRESize,
                                      QOXXMLNode *psTreNode);
/** A new "tre" element (the caller frees it with QOXDestroyXMLNode), or
 * null. */
QOXXMLNode QOX_DLL *NITFTREToXML(NITFFileHandle *psFile, const char *pszTREName,
                                 const char *pachTRE, int nTRESize);
/** A new "user_defined_fields" element (the caller frees it with
 * QOXDestroyXMLNode), or null. */
QOXXMLNode QOX_DLL *NITFDESUserFieldsToXML(NITFFileHandle *psFile,
                                           struct NITFDESRecord *psDES);
/** Value text owned by the list, or null. */
const char QOX_DLL *NITFFindItemFromEnd(char **papszItems, int nItemCount,
                                        const char *pszName);
const char QOX_DLL *NITFFindItemInScope(char **papszItems, int nItemCount,
                                        const char *pszPrefix,
                                        const char *pszName);

/* ------------------------------------------------------------------------ */
/*      Data extension segments                                             */
/* ------------------------------------------------------------------------ */

typedef struct NITFDESRecord
{
    NITFFileHandle *psFile; /* not owned */
    int iSegment;
    char *pachHeader;
    char **papszMetadata;
} NITFDESRecord;

/** The DES record (owned by the segment entry until NITFDESDeaccess or
 * NITFClose), or null. */
NITFDESRecord QOX_DLL *NITFDESAccess(NITFFileHandle *psFile, int iSegment);
void QOX_DLL NITFDESDeaccess(NITFDESRecord *psDES);
/** Reads one TRE of a TRE_OVERFLOW DES; *ppabyTREData (when asked) is freed
 * with NITFDESFreeTREData. */
int QOX_DLL NITFDESGetTRE(NITFDESRecord *psDES, int nOffset, char szTREName[7],
                          char **ppabyTREData, int *pnFoundTRESize);
void QOX_DLL NITFDESFreeTREData(char *pabyTREData);
/** A new "des" element (the caller frees it with QOXDestroyXMLNode), or
 * null. */
QOXXMLNode QOX_DLL *NITFDESGetXml(NITFFileHandle *psFile, int iSegment);
int QOX_DLL NITFDESExtractShapefile(NITFDESRecord *psDES,
                                    const char *pszRadixFileName);

/* ------------------------------------------------------------------------ */
/*      Image segments                                                      */
/* ------------------------------------------------------------------------ */

typedef struct
{
    char szIREPBAND[3];
    char szISUBCAT[7];
    int nSignificantLUTEntries;
    int nLUTLocation;       /* file offset of the first table */
    unsigned char *pabyLUT; /* 768 bytes: red, green, blue */
} NITFBandRecord;

typedef struct
{
    uint16_t nLocId;
    uint32_t nLocOffset;
    uint32_t nLocSize;
} NITFLocationRecord;

typedef struct NITFImageRecord
{
    NITFFileHandle *psFile; /* not owned */
    int iSegment;
    char *pachHeader;
    int nRows;
    int nCols;
    int nBands;
    int nBitsPerSample;
    NITFBandRecord *pasBandInfo;
    char chIMODE;
    int nBlocksPerRow;
    int nBlocksPerColumn;
    int nBlockWidth;
    int nBlockHeight;
    char szPVType[4];
    char szIREP[9];
    char szICAT[9];
    int nABPP;
    char chICORDS;
    int bHaveIGEOLO;
    int nZone;
    double dfULX, dfULY, dfURX, dfURY, dfLRX, dfLRY, dfLLX, dfLLY;
    int bIsBoxCenterOfPixel;
    char *pszComments;
    char szIC[3];
    char szCOMRAT[5];
    int nIDLVL;
    int nIALVL;
    int nILOCRow;
    int nILOCColumn;
    char szIMAG[5];
    int bNoDataSet;
    int nNoDataValue;
    int nTREBytes;
    char *pachTRE;
    int nWordSize;
    uint64_t nPixelOffset;
    uint64_t nLineOffset;
    uint64_t nBlockOffset;
    uint64_t nBandOffset;
    uint64_t *panBlockStart;
    char **papszMetadata;
    uint32_t *apanVQLUT[4];
    int nLocCount;
    NITFLocationRecord *pasLocations;
} NITFImageRecord;

/** The image record (owned by the segment entry until NITFImageDeaccess or
 * NITFClose), or null. */
NITFImageRecord QOX_DLL *NITFImageAccess(NITFFileHandle *psFile, int iSegment);
void QOX_DLL NITFImageDeaccess(NITFImageRecord *psImage);
uint64_t QOX_DLL NITFIHFieldOffset(NITFImageRecord *psImage,
                                   const char *pszFieldName);
int QOX_DLL NITFWriteLUT(NITFImageRecord *psImage, int nBand, int nColors,
                         const unsigned char *pabyLUT);
/** Location records read at the current position of fp; the caller frees
 * them with VUQFree. Null (and *pnLocCount 0) on failure. */
NITFLocationRecord QOX_DLL *NITFReadLocationRecords(VUQLFILE *fp,
                                                    int *pnLocCount);

/* Block and line I/O. */
int QOX_DLL NITFReadImageBlock(NITFImageRecord *psImage, int nBlockX,
                               int nBlockY, int nBand, void *pData);
int QOX_DLL NITFReadImageLine(NITFImageRecord *psImage, int nLine, int nBand,
                              void *pData);
int QOX_DLL NITFWriteImageBlock(NITFImageRecord *psImage, int nBlockX,
                                int nBlockY, int nBand, void *pData);
int QOX_DLL NITFWriteImageLine(NITFImageRecord *psImage, int nLine, int nBand,
                               void *pData);
void QOX_DLL NITFSwapSamples(NITFImageRecord *psImage, void *pData,
                             size_t nCount);
void QOX_DLL NITFSwapBytesStrided(void *pData, int nValueSize, size_t nCount,
                                  int nStride);

/* Decompressors. */
int QOX_DLL NITFReadVQLookupTables(NITFImageRecord *psImage, int bTryGuessing);
void QOX_DLL NITFExpandVQTile(NITFImageRecord *psImage,
                              const unsigned char *pabyCompressed,
                              unsigned char *pabyOutput);
int QOX_DLL NITFDecodeARIDPCM(NITFImageRecord *psImage,
                              const unsigned char *pabyInput, int nInputBytes,
                              unsigned char *pabyOutput);
int QOX_DLL NITFDecodeBilevel(NITFImageRecord *psImage,
                              const unsigned char *pabyInput, int nInputBytes,
                              unsigned char *pabyOutput);
unsigned int ARIDPCMGetBits(const unsigned char *pabyData, int nBitOffset,
                            int nBitCount);

/* RPF frame sections. */
void QOX_DLL NITFReadImageLocations(NITFImageRecord *psImage);
void QOX_DLL NITFReadRPFColormap(NITFImageRecord *psImage);
void QOX_DLL NITFReadSubframeMask(NITFImageRecord *psImage);
void QOX_DLL NITFReadRPFAttributeDates(NITFImageRecord *psImage);

/* ------------------------------------------------------------------------ */
/*      Georeferencing text, corners and RPCs                               */
/* ------------------------------------------------------------------------ */

typedef struct
{
    int SUCCESS;
    double ERR_BIAS;
    double ERR_RAND;
    double LINE_OFF;
    double SAMP_OFF;
    double LAT_OFF;
    double LONG_OFF;
    double HEIGHT_OFF;
    double LINE_SCALE;
    double SAMP_SCALE;
    double LAT_SCALE;
    double LONG_SCALE;
    double HEIGHT_SCALE;
    double LINE_NUM_COEFF[20];
    double LINE_DEN_COEFF[20];
    double SAMP_NUM_COEFF[20];
    double SAMP_DEN_COEFF[20];
} NITFRPC00BRecord;

typedef struct
{
    int XFRM_FLAG;
    double SCALE_FACTOR;
    int ANAMRPH_CORR;
    int SCANBLK_NUM;
    double OP_ROW_11, OP_COL_11, OP_ROW_12, OP_COL_12;
    double OP_ROW_21, OP_COL_21, OP_ROW_22, OP_COL_22;
    double FI_ROW_11, FI_COL_11, FI_ROW_12, FI_COL_12;
    double FI_ROW_21, FI_COL_21, FI_ROW_22, FI_COL_22;
    int FI_ROW;
    int FI_COL;
} NITFICHIPBRecord;

int QOX_DLL NITFParseRPC00BText(const char *pachTRE, NITFRPC00BRecord *psRPC,
                                int bIsRPC00A);
/** A new 1042-byte buffer (the caller frees it with VUQFree), or null. */
char QOX_DLL *NITFFormatRPC00BText(char **papszRPC, int *pbPrecisionLoss);
int QOX_DLL NITFFormatRPCTerm(char *pszDest, double dfValue,
                              int *pbPrecisionLoss);
void QOX_DLL NITFFormatDMS(char *pszDest, size_t nDestSize, double dfValue,
                           const char *pszAxis);
void QOX_DLL NITFParseCornerText(const char *pszText, double *padfCorners,
                                 int iCorner);
double QOX_DLL
NITF_WGS84_Geocentric_Latitude_To_Geodetic_Latitude(double dfLat);

void QOX_DLL NITFPossibleIGEOLOReorganization(NITFImageRecord *psImage);
int QOX_DLL NITFWriteIGEOLO(NITFImageRecord *psImage, char chICORDS, int nZone,
                            double dfULX, double dfULY, double dfURX,
                            double dfURY, double dfLRX, double dfLRY,
                            double dfLLX, double dfLLY);
int QOX_DLL NITFRPCGeoToImage(const NITFRPC00BRecord *psRPC, double dfLong,
                              double dfLat, double dfHeight, double *pdfPixel,
                              double *pdfLine);
int QOX_DLL NITFReadRPC00B(NITFImageRecord *psImage, NITFRPC00BRecord *psRPC);
int QOX_DLL NITFReadDPPDBRPC(NITFImageRecord *psImage, NITFRPC00BRecord *psRPC);
/** New lists: the caller frees them with QSLDestroy. */
char QOX_DLL **NITFReadBLOCKA(NITFImageRecord *psImage);
int QOX_DLL NITFReadICHIPB(NITFImageRecord *psImage, NITFICHIPBRecord *psICHIP);
char QOX_DLL **NITFReadSTDIDC(NITFImageRecord *psImage);
char QOX_DLL **NITFReadUSE00A(NITFImageRecord *psImage);
char QOX_DLL **NITFReadPIAIMC(NITFImageRecord *psImage);
char QOX_DLL **NITFReadCSEXRA(NITFImageRecord *psImage);

/* Internal to the library: IGEOLO parsing and corner overrides, run by image
 * access. False when the coverage section cannot be read. */
void NITFParseIGEOLO(NITFImageRecord *psImage, const char *pszIGEOLO);
int NITFApplyCornerOverrides(NITFImageRecord *psImage);

/* ------------------------------------------------------------------------ */
/*      MGRS                                                                */
/* ------------------------------------------------------------------------ */

constexpr long MGRS_STRING_ERROR = 0x0004;

long MGRSParseString(const char *pszMGRS, long *pnZone, long anLetters[3],
                     double *pdfEasting, double *pdfNorthing,
                     long *pnPrecision);
long MGRSToUTM(const char *pszMGRS, long *pnZone, char *pchHemisphere,
               double *pdfEasting, double *pdfNorthing);

QOX_C_END

#endif /* NITFLIB_H_INCLUDED */
