/*
 * zek_p.h: helpers shared by the geometry encoders and by the text writers of
 * the vector drivers: WKB/WKT type classification, the WKT token and
 * coordinate-list readers, and locale-independent number text.
 */
#ifndef ZEK_P_H_INCLUDED
#define ZEK_P_H_INCLUDED

#include "zek_geometry.h"

#include <cstring>
#include <string>

#ifndef M_PI
#define M_PI 3.14159265358979323846
#endif

/** Size of the token buffer of ZEKWktReadToken: 63 characters and a zero. */
#define ZEK_WKT_TOKEN_MAX 64

/* ------------------------------------------------------------------------ */
/*      Type classification                                                 */
/* ------------------------------------------------------------------------ */

/** Type code of the WKB record at pabyData (5 bytes available). */
ZEKErrorCode QOX_DLL ZEKReadWKBGeometryType(const unsigned char *pabyData,
                                            ZEKwkbVariant eWkbVariant,
                                            ZEKwkbGeometryType *peGeometryType);
/** Type code of WKT text, by its leading keyword and Z/M tags. */
ZEKErrorCode QOX_DLL ZEKReadWKTGeometryType(const char *pszWKT,
                                            ZEKwkbGeometryType *peGeometryType);

/* ------------------------------------------------------------------------ */
/*      WKT scanning                                                        */
/* ------------------------------------------------------------------------ */

/** Cuts the next token ("(", ")", ",", or a run of letters, digits, '+', '-'
 * and '.') into pszToken (ZEK_WKT_TOKEN_MAX bytes). Returns the position
 * after the token and the blanks behind it; null for a null input. */
const char QOX_DLL *ZEKWktReadToken(const char *pszInput, char *pszToken);

/** Reads one parenthesised list of X Y [Z] tuples into arrays that it grows
 * (QOXRealloc; the caller frees them with VUQFree). Returns the position
 * after the ")", null on a malformed list, or the input with *pnReadPoints 0
 * when no "(" is there. */
const char QOX_DLL *ZEKWktReadPoints(const char *pszInput,
                                     ZEKRawPoint **ppaoPoints, double **ppadfZ,
                                     int *pnMaxPoints, int *pnReadPoints);

/** As ZEKWktReadPoints with M; *flags (ZEK_G_3D, ZEK_G_MEASURED) says which
 * values the tuples carry and grows when a tuple carries more. */
const char QOX_DLL *ZEKWktReadPointsM(const char *pszInput,
                                      ZEKRawPoint **ppaoPoints,
                                      double **ppadfZ, double **ppadfM,
                                      int *flags, int *pnMaxPoints,
                                      int *pnReadPoints);

/* ------------------------------------------------------------------------ */
/*      Ring checks                                                         */
/* ------------------------------------------------------------------------ */

/** Whether an unclosed ring may become a ring of a polygon: refused (with a
 * failure) when ZEK_GEOMETRY_ACCEPT_UNCLOSED_RING is set to false, accepted
 * with a warning otherwise. */
bool ZEKAcceptUnclosedRing();

/* ------------------------------------------------------------------------ */
/*      Number text                                                         */
/* ------------------------------------------------------------------------ */

/** A text XML-escaped as ZEKGetXML_UTF8_EscapedString escapes it. */
std::string ZEKXMLEscaped(const char *pszText);

/** Text of one number under the options ("." whatever the locale). */
std::string QOX_DLL ZEKFormatDouble(double dfVal, const ZEKWktOptions &opts);

/** Text of one number into a buffer, always terminated; 'g' or 'G' selects
 * general notation, any other letter fixed; a separator of 0 or '.' keeps the
 * point. A text too long for the buffer is cut, with a warning. */
void QOX_DLL ZEKFormatDouble(char *pszBuffer, int nBufferLen, double dfVal,
                             char chDecimalSep, int nPrecision = 15,
                             char chConversionSpecifier = 'f');

/** Shortest text of a single-precision value that reads back exactly, from
 * nPrecision (8 when negative) down to nPrecision - 3 digits. Returns the
 * number of characters written. */
int QOX_DLL ZEKFormatFloat32(char *pszBuffer, int nBufferLen, float fVal,
                             int nPrecision, char chConversionSpecifier);

/** Value of the decimal number at the start of the text; fast for plain
 * decimals, 0 for text without digits. */
double QOX_DLL ZEKQuickParseDouble(const char *pszStr);

/** "x y" or "x y z" (nDimension 3). */
std::string QOX_DLL ZEKMakeWktCoordinate(double x, double y, double z,
                                         int nDimension, ZEKWktOptions opts);
/** As above under default options into pszTarget of nTargetSize bytes (the
 * text is cut to fit). */
void QOX_DLL ZEKMakeWktCoordinate(char *pszTarget, size_t nTargetSize, double x,
                                  double y, double z, int nDimension);

/** "x y", then z when hasZ, then m when hasM. */
std::string QOX_DLL ZEKMakeWktCoordinateM(double x, double y, double z,
                                          double m, bool hasZ, bool hasM,
                                          ZEKWktOptions opts);
/** As above under default options into pszTarget of nTargetSize bytes (the
 * text is cut to fit). */
void QOX_DLL ZEKMakeWktCoordinateM(char *pszTarget, size_t nTargetSize,
                                   double x, double y, double z, double m,
                                   bool hasZ, bool hasM);

/* ------------------------------------------------------------------------ */
/*      WKB field access in a chosen byte order                             */
/* ------------------------------------------------------------------------ */

/** Whether values of the byte order must be swapped on this host. */
inline bool ZEKWkbNeedSwap(ZEKwkbByteOrder eByteOrder)
{
#ifdef QOX_LSB
    return eByteOrder == wkbXDR;
#else
    return eByteOrder == wkbNDR;
#endif
}

/** The byte-order byte to write, as an ASCII digit under the DB2 switch. */
inline unsigned char ZEKWkbByteOrderByte(ZEKwkbByteOrder eByteOrder)
{
    const unsigned char byOrder = static_cast<unsigned char>(eByteOrder);
    return ZEKGeometry::bGenerate_DB2_V72_BYTE_ORDER
               ? static_cast<unsigned char>(byOrder | 0x30)
               : byOrder;
}

inline void ZEKWkbWriteUInt32(unsigned char *pabyDst, uint32_t nVal,
                              ZEKwkbByteOrder eByteOrder)
{
    if (ZEKWkbNeedSwap(eByteOrder))
        nVal = QOX_SWAP32(nVal);
    memcpy(pabyDst, &nVal, 4);
}

inline void ZEKWkbWriteDouble(unsigned char *pabyDst, double dfVal,
                              ZEKwkbByteOrder eByteOrder)
{
    uint64_t nBits;
    memcpy(&nBits, &dfVal, 8);
    if (ZEKWkbNeedSwap(eByteOrder))
        nBits = QOX_SWAP64(nBits);
    memcpy(pabyDst, &nBits, 8);
}

inline uint32_t ZEKWkbReadUInt32(const unsigned char *pabySrc,
                                 ZEKwkbByteOrder eByteOrder)
{
    uint32_t nVal;
    memcpy(&nVal, pabySrc, 4);
    return ZEKWkbNeedSwap(eByteOrder) ? QOX_SWAP32(nVal) : nVal;
}

inline double ZEKWkbReadDouble(const unsigned char *pabySrc,
                               ZEKwkbByteOrder eByteOrder)
{
    uint64_t nBits;
    memcpy(&nBits, pabySrc, 8);
    if (ZEKWkbNeedSwap(eByteOrder))
        nBits = QOX_SWAP64(nBits);
    double dfVal;
    memcpy(&dfVal, &nBits, 8);
    return dfVal;
}

/** Swaps n doubles in place. */
inline void ZEKWkbSwapDoubles(void *pData, size_t nCount)
{
    unsigned char *pabyData = static_cast<unsigned char *>(pData);
    for (size_t i = 0; i < nCount; ++i)
        QOX_SWAP64PTR(pabyData + 8 * i);
}

/* ------------------------------------------------------------------------ */
/*      JSON text                                                           */
/* ------------------------------------------------------------------------ */

struct json_object;
/** Parses JSON text with json-c (the JSON drivers' helper); on success
 * *ppoObj holds the value, released by the caller with json_object_put. On
 * error, with bVerboseError, reports "JSON parsing error: %s (at offset
 * %d)"; *ppoObj is then null. */
bool QOX_DLL ZEKJSonParse(const char *pszText, json_object **ppoObj,
                          bool bVerboseError);

#endif /* ZEK_P_H_INCLUDED */
