/*
 * qox_csv.h: CSV support tables and delimited-record readers.
 *
 * Support tables are comma-separated files found by base name among the
 * library's data files (CSVFilename) and loaded once per thread; lookups
 * answer "field F of the first row whose field K matches V". Records and
 * fields handed out by the table functions are owned by the thread's table
 * cache and stay valid until the next call that touches that table in the
 * same thread. The record readers return new lists that the caller frees
 * with QSLDestroy.
 */
#ifndef QOX_CSV_H_INCLUDED
#define QOX_CSV_H_INCLUDED

#include "qox_port.h"
#include "qox_string.h"
#include "qox_vuq.h"

QOX_C_START

/** How a key field is compared with the value searched for. */
typedef enum
{
    CSVCompareExact = 0,   /**< byte-wise equal */
    CSVCompareNoCase = 1,  /**< equal ignoring ASCII case */
    CSVCompareInteger = 2  /**< equal as integers */
} CSVCompareCriteria;

/* ---- Support tables (the file name is the cache key, without case) ---- */

/** Path to use for a support file: the hook's answer when one is set,
 * else VOXADefaultCSVFilename. Owned by the runtime (per thread). */
const char QOX_DLL *CSVFilename(const char *pszBasename);
/** The default search of CSVFilename: tables already loaded by the thread,
 * the data-file finder, then "VOXA_DATA"; the base name itself when the
 * file is nowhere. Owned by the runtime, valid until the thread's next
 * call. */
const char QOX_DLL *VOXADefaultCSVFilename(const char *pszBasename);
/** Replaces the whole default search (null restores it). Set it once,
 * before any thread looks a file up. */
void QOX_DLL SetCSVFilenameHook(const char *(*pfnNewHook)(const char *));

/** First record whose field iKeyField matches pszValue, or null. Owned by
 * the table cache. */
char QOX_DLL **CSVScanFile(const char *pszFilename, int iKeyField,
                           const char *pszValue,
                           CSVCompareCriteria eCriteria);
/** As CSVScanFile with the key column given by name. */
char QOX_DLL **CSVScanFileByName(const char *pszFilename,
                                 const char *pszKeyFieldName,
                                 const char *pszValue,
                                 CSVCompareCriteria eCriteria);
/** Target field of the first matching record; "" (never null) for any
 * miss. Owned by the table cache. */
const char QOX_DLL *CSVGetField(const char *pszFilename,
                                const char *pszKeyFieldName,
                                const char *pszKeyFieldValue,
                                CSVCompareCriteria eCriteria,
                                const char *pszTargetField);
/** Column index of a header name (without case), or -1. */
int QOX_DLL CSVGetFileFieldId(const char *pszFilename,
                              const char *pszFieldName);
/** The next data record of the table, or null after the last. Owned by
 * the table cache. */
char QOX_DLL **CSVGetNextLine(const char *pszFilename);
/** Makes CSVGetNextLine start again from the first record. */
void QOX_DLL CSVRewind(const char *pszFilename);
/** Drops the thread's table of that name (null: every table) and the
 * thread's line buffer. */
void QOX_DLL CSVDeaccess(const char *pszFilename);

/** Separator of a header line: ',', ';', '\t', or ' ' for a line with
 * blanks but none of the others. */
char QOX_DLL CSVDetectSeperator(const char *pszLine);

/* ---- Record readers (quoted fields may span lines) ---- */

char QOX_DLL **CSVReadParseLine(FILE *fp);
char QOX_DLL **CSVReadParseLine2(FILE *fp, char chDelimiter);
char QOX_DLL **CSVReadParseLineL(VUQLFILE *fp);
char QOX_DLL **CSVReadParseLine2L(VUQLFILE *fp, char chDelimiter);
/** The general reader: nMaxLineSize 0 means no limit per line; every
 * character of pszDelimiter is a separator when quotes are not honoured,
 * otherwise pszDelimiter as a whole is. */
char QOX_DLL **CSVReadParseLine3L(VUQLFILE *fp, size_t nMaxLineSize,
                                  const char *pszDelimiter,
                                  bool bHonourStrings,
                                  bool bKeepLeadingAndClosingQuotes,
                                  bool bMergeDelimiter, bool bSkipBOM);

/** Reads records from the current position until one matches; the caller
 * frees it with QSLDestroy; null at the end of the file. */
char QOX_DLL **CSVScanLines(FILE *fp, int iKeyField, const char *pszValue,
                            CSVCompareCriteria eCriteria);
char QOX_DLL **CSVScanLinesL(VUQLFILE *fp, int iKeyField,
                             const char *pszValue,
                             CSVCompareCriteria eCriteria);

/** Rewinds the file, reads its header and returns the index of the column
 * named pszFieldName (without case), or -1. */
int QOX_DLL CSVGetFieldId(FILE *fp, const char *pszFieldName);
int QOX_DLL CSVGetFieldIdL(VUQLFILE *fp, const char *pszFieldName);

QOX_C_END

#endif /* QOX_CSV_H_INCLUDED */
