/*
 * qox_conv.h: allocators, the configuration-option store, number parsing,
 * paths and the small conversion helpers of the runtime.
 */
#ifndef QOX_CONV_H_INCLUDED
#define QOX_CONV_H_INCLUDED

#include "qox_port.h"
#include "qox_error.h"

/* ---- memory allocators (QOX and VUQ families), memory queries, safe multiplication, configuration options [core] ---- */

QOX_C_START

/* Allocators of the QOX family: running out of memory is fatal, so they
 * never return null for a positive size they accept. Blocks are freed with
 * VUQFree (QOXFree is the same function). */
void QOX_DLL *QOXMalloc(size_t nSize);
void QOX_DLL *QOXCalloc(size_t nCount, size_t nSize);
void QOX_DLL *QOXRealloc(void *pData, size_t nNewSize);
/** New copy of the text (a null text gives a new empty string); the caller
 * frees it with VUQFree. */
char QOX_DLL *QOXStrdup(const char *pszString);
/** Lowers the text in place and returns it. */
char QOX_DLL *QOXStrlwr(char *pszString);
#define QOXFree VUQFree

/* Allocators of the VUQ family: they return null on failure; only the
 * Verbose and multiplying forms report it. */
void QOX_DLL *VUQMalloc(size_t nSize);
void QOX_DLL *VUQCalloc(size_t nCount, size_t nSize);
void QOX_DLL *VUQRealloc(void *pData, size_t nNewSize);
void QOX_DLL VUQFree(void *pData);
char QOX_DLL *VUQStrdup(const char *pszString);
/** Block of nSize1 * nSize2 bytes, or null (overflow reported). */
void QOX_DLL *VUQMalloc2(size_t nSize1, size_t nSize2);
void QOX_DLL *VUQMalloc3(size_t nSize1, size_t nSize2, size_t nSize3);

void QOX_DLL *VUQMallocVerbose(size_t nSize, const char *pszFile, int nLine);
void QOX_DLL *VUQMalloc2Verbose(size_t nSize1, size_t nSize2,
                                const char *pszFile, int nLine);
void QOX_DLL *VUQMalloc3Verbose(size_t nSize1, size_t nSize2, size_t nSize3,
                                const char *pszFile, int nLine);
void QOX_DLL *VUQCallocVerbose(size_t nCount, size_t nSize,
                               const char *pszFile, int nLine);
void QOX_DLL *VUQReallocVerbose(void *pOldPtr, size_t nNewSize,
                                const char *pszFile, int nLine);
char QOX_DLL *VUQStrdupVerbose(const char *pszStr, const char *pszFile,
                               int nLine);

/* Aligned blocks are freed with VUQFreeAligned only. */
void QOX_DLL *VUQMallocAligned(size_t nAlignment, size_t nSize);
/** 64-byte aligned block. */
void QOX_DLL *VUQMallocAlignedAuto(size_t nSize);
void QOX_DLL *VUQMallocAlignedAutoVerbose(size_t nSize, const char *pszFile,
                                          int nLine);
void QOX_DLL VUQFreeAligned(void *ptr);

#define VUQ_MALLOC_VERBOSE(size) VUQMallocVerbose((size), __FILE__, __LINE__)
#define VUQ_MALLOC2_VERBOSE(nSize1, nSize2)                                   \
    VUQMalloc2Verbose((nSize1), (nSize2), __FILE__, __LINE__)
#define VUQ_MALLOC3_VERBOSE(nSize1, nSize2, nSize3)                           \
    VUQMalloc3Verbose((nSize1), (nSize2), (nSize3), __FILE__, __LINE__)
#define VUQ_CALLOC_VERBOSE(nCount, nSize)                                     \
    VUQCallocVerbose((nCount), (nSize), __FILE__, __LINE__)
#define VUQ_REALLOC_VERBOSE(pOldPtr, nNewSize)                                \
    VUQReallocVerbose((pOldPtr), (nNewSize), __FILE__, __LINE__)
#define VUQ_STRDUP_VERBOSE(pszStr) VUQStrdupVerbose((pszStr), __FILE__, __LINE__)
#define VUQ_MALLOC_ALIGNED_AUTO_VERBOSE(size)                                 \
    VUQMallocAlignedAutoVerbose((size), __FILE__, __LINE__)

/** Total physical memory in bytes, 0 when unknown. */
int64_t QOX_DLL QOXGetPhysicalRAM(void);
/** Same as QOXGetPhysicalRAM. */
int64_t QOX_DLL QOXGetUsablePhysicalRAM(void);

/* Configuration options: looked up in the calling thread's own list, then
 * the process-wide list, then the environment, else the default. A returned
 * value is owned by the store and stays valid until that option is changed
 * again. */
const char QOX_DLL *QOXGetConfigOption(const char *pszKey,
                                       const char *pszDefault);
const char QOX_DLL *QOXGetThreadLocalConfigOption(const char *pszKey,
                                                  const char *pszDefault);
/** Sets, replaces or (null value) removes a process-wide option. */
void QOX_DLL QOXSetConfigOption(const char *pszKey, const char *pszValue);
void QOX_DLL QOXSetThreadLocalConfigOption(const char *pszKey,
                                           const char *pszValue);
/** Replaces the whole list by a copy of the given one (null empties it). */
void QOX_DLL QOXSetConfigOptions(const char *const *papszConfigOptions);
void QOX_DLL QOXSetThreadLocalConfigOptions(
    const char *const *papszConfigOptions);
/** Copy of the list; the caller frees it with QSLDestroy. */
char QOX_DLL **QOXGetConfigOptions(void);
char QOX_DLL **QOXGetThreadLocalConfigOptions(void);
/** Frees the process-wide list, the calling thread's list and the
 * configuration mutex. Run at library unload. */
void QOX_DLL QOXFreeConfig(void);
/** Marks the build configuration as verified; returns the previous mark. */
int QOX_DLL QOXVerifyConfiguration(void);

QOX_C_END

#ifdef __cplusplus
#include <exception>

/** Thrown when an overflow-checked multiplication does not fit. */
class QOX_DLL QOXSafeIntOverflow : public std::exception
{
  public:
    QOXSafeIntOverflow() = default;
    ~QOXSafeIntOverflow() override;
};

class QOX_DLL QOXSafeIntOverflowDivisionByZero : public QOXSafeIntOverflow
{
  public:
    QOXSafeIntOverflowDivisionByZero() = default;
    ~QOXSafeIntOverflowDivisionByZero() override;
};

[[noreturn]] void QOX_DLL QOXThrowSafeIntOverflow();
/** a * b, throwing QOXSafeIntOverflow when it does not fit. */
int64_t QOX_DLL QOXSafeMultiplyInt64(int64_t a, int64_t b);
uint64_t QOX_DLL QOXSafeMultiplyUInt64(uint64_t a, uint64_t b);

/** Overrides a configuration option on the calling thread for the life of a
 * scope, then puts the thread's previous value back. With
 * bSetOnlyIfUndefined it does nothing when the option has a value anywhere
 * (thread, process or environment). */
class QOX_DLL QOXConfigOptionSetter
{
  public:
    QOXConfigOptionSetter(const char *pszKey, const char *pszValue,
                          bool bSetOnlyIfUndefined);
    ~QOXConfigOptionSetter();

    QOXConfigOptionSetter(const QOXConfigOptionSetter &) = delete;
    QOXConfigOptionSetter &operator=(const QOXConfigOptionSetter &) = delete;

  private:
    char *m_pszKey = nullptr;
    char *m_pszOldValue = nullptr;
    bool m_bRestoreOldValue = false;
};
#endif /* __cplusplus */

/* ---- end of memory allocators (QOX and VUQ families) ---- */

/* ---- locale-independent number parsing [numbers] ---- */

/*
 * Number parsing that ignores the process locale: "." (or the separator the
 * caller names) is the decimal point, whatever LC_NUMERIC says. Leading
 * spaces are skipped; the notations "1.#QNAN", "-1.#IND", "1.#INF",
 * "-1.#INF", "inf", "-inf" and "nan" written by other software are
 * recognised by the double parsers. Text that is not a number gives 0 with
 * the end position at the start, as strtod does; errno is left as strtod
 * set it (ERANGE on overflow). Safe to call from any thread.
 */
QOX_C_START
double QOX_DLL QOXAtof(const char *pszString);
double QOX_DLL QOXAtofDelim(const char *pszString, char chDelim);
/* Guesses the separator: the first "," or "." within 50 characters. */
double QOX_DLL QOXAtofM(const char *pszString);
double QOX_DLL QOXStrtod(const char *pszString, char **ppszEnd);
double QOX_DLL QOXStrtodDelim(const char *pszString, char **ppszEnd,
                              char chDelim);
float QOX_DLL QOXStrtof(const char *pszString, char **ppszEnd);
float QOX_DLL QOXStrtofDelim(const char *pszString, char **ppszEnd,
                             char chDelim);
/* Reads doubles under a format of "%lf" conversions, blanks and literal
 * characters only. Returns the number of doubles stored. */
int QOX_DLL QOXsscanf(const char *pszString,
                      QOX_FORMAT_STRING(const char *pszFormat), ...)
    QOX_SCAN_FUNC_FORMAT(2, 3);
QOX_C_END

/* ---- end of locale-independent number parsing ---- */

/* ---- paths and file names [paths] ---- */

/*
 * Slash and backslash both separate path components on input. Results that
 * say "path buffer" live in one of ten per-thread buffers of 2048 bytes that
 * are reused in turn: a result stays valid until ten further calls of these
 * functions on the same thread, must not be handed to another thread, and is
 * never freed by the caller. A result that would not fit in 2047 characters
 * is reported ("Destination buffer too small") and comes back empty.
 */

QOX_C_START

/** Pointer into pszFullFilename just after its last "/" or "\\" (no copy). */
const char QOX_DLL *QOXGetFilename(const char *pszFullFilename);
/** Path buffer: the directory part without its trailing separator ("/" stays
 * "/"); "" when there is no separator. */
const char QOX_DLL *QOXGetPath(const char *pszFilename);
/** Path buffer: as QOXGetPath, but "." when there is no separator. */
const char QOX_DLL *QOXGetDirname(const char *pszFilename);
/** Path buffer: the file name without its extension (a leading dot starts
 * no extension). */
const char QOX_DLL *QOXGetBasename(const char *pszFullFilename);
/** Path buffer: the text after the last dot of the file name; "" when there
 * is none or when it is longer than 10 characters. */
const char QOX_DLL *QOXGetExtension(const char *pszFullFilename);
/** Path buffer: the path with its extension replaced by pszExt (or with
 * ".pszExt" added when it has none). */
const char QOX_DLL *QOXResetExtension(const char *pszPath, const char *pszExt);
/** Path buffer: pszPath, a separator, pszBasename and the extension (a dot
 * is added before an extension that lacks one). A basename ".." after an
 * absolute path gives the parent directory. Null path or extension count as
 * empty. */
const char QOX_DLL *QOXFormFilename(const char *pszPath,
                                    const char *pszBasename,
                                    const char *pszExtension);
/** 1 when the path is relative, 0 for a path from a root, a drive letter,
 * an extended-length prefix or a URL. */
int QOX_DLL QOXIsFilenameRelative(const char *pszFilename);
/** The part of pszTarget below pszBaseDir, and *pbGotRelative TRUE; or
 * pszTarget itself and FALSE when it is not below it. Points into pszTarget
 * (no copy). pbGotRelative may be null. */
const char QOX_DLL *QOXExtractRelativePath(const char *pszBaseDir,
                                           const char *pszTarget,
                                           int *pbGotRelative);
/** A relative pszSecondaryFilename joined to pszProjectDir (path buffer), or
 * pszSecondaryFilename itself when it is absolute or there is no project
 * directory. */
const char QOX_DLL *QOXProjectRelativeFilename(
    const char *pszProjectDir, const char *pszSecondaryFilename);
/** Path buffer: the path without one trailing "/" or "\\". */
const char QOX_DLL *QOXCleanTrailingSlash(const char *pszPath);
/** "~/rest" below the home directory (configuration option "HOME") in a path
 * buffer; otherwise pszFilename itself. */
const char QOX_DLL *QOXExpandTilde(const char *pszFilename);
/** The user's home directory (configuration option "HOME"), or null. Owned
 * by the configuration store. */
const char QOX_DLL *QOXGetHomeDir(void);
/** The current directory in UTF-8, or null. The caller frees it with
 * VUQFree. */
char QOX_DLL *QOXGetCurrentDir(void);
/** pszName with each of the characters "*:/<>?\\ and the double quote
 * replaced by "_", in a QOXSPrintf buffer. pszOutputEncoding is not used. */
const char QOX_DLL *QOXLaunderForFilename(const char *pszName,
                                          const char *pszOutputEncoding);
/** Path buffer: a new temporary file name "<dir>/<stem>_<pid>_<n>", with dir
 * from "QOX_TMPDIR", "TMPDIR", "TEMP" or "."; the file is not created. */
const char QOX_DLL *QOXGenerateTempFilename(const char *pszStem);
/** The new names of the files of a fileset renamed from pszOldFilename to
 * pszNewFilename, or null after reporting why they cannot be mapped. The
 * caller frees the list with QSLDestroy. */
char QOX_DLL **QOXCorrespondingPaths(const char *pszOldFilename,
                                     const char *pszNewFilename,
                                     char **papszFileList);

QOX_C_END


/* ---- end of paths and file names ---- */

/* ---- fixed-width printing and scanning, angles and locale [paths] ---- */

/*
 * Fields of fixed-width records: the printers write at most the field width
 * and never a terminator; the scanners read at most the width, stopping
 * early at a terminator. Numbers always use "." as decimal separator.
 */

QOX_C_START

/** Copies pszSrc up to its terminator or nMaxLen characters; a null pszSrc
 * writes one terminator. Returns the number of characters written. */
int QOX_DLL QOXPrintString(char *pszDest, const char *pszSrc, int nMaxLen);
/** Copies up to nMaxLen characters and blank-fills the rest of the field.
 * Returns the number of blanks written. */
int QOX_DLL QOXPrintStringFill(char *pszDest, const char *pszSrc, int nMaxLen);
/** The value right-aligned in nMaxLen characters. */
int QOX_DLL QOXPrintInt32(char *pszBuffer, int32_t iValue, int nMaxLen);
/** The value right-aligned in nMaxLen characters. */
int QOX_DLL QOXPrintUIntBig(char *pszBuffer, uint64_t iValue, int nMaxLen);
/** The pointer as "0x" and hexadecimal digits, at most nMaxLen characters. */
int QOX_DLL QOXPrintPointer(char *pszBuffer, void *pValue, int nMaxLen);
/** The value formatted by pszFormat with every "E" or "e" turned into "D"
 * (at most 64 characters). */
int QOX_DLL QOXPrintDouble(char *pszBuffer, const char *pszFormat,
                           double dfValue);
/** The time formatted by strftime's pszFormat into nMaxLen characters; with
 * pszLocale "C" the HTTP date form "%a, %d %b %Y %H:%M:%S GMT" uses English
 * names whatever the process locale. */
int QOX_DLL QOXPrintTime(char *pszBuffer, int nMaxLen, const char *pszFormat,
                         const struct tm *poBrokenTime,
                         const char *pszLocale);

/** The number in the first nMaxLength characters; a "D" exponent is read as
 * "E". */
double QOX_DLL QOXScanDouble(const char *pszString, int nMaxLength);
/** Decimal integers in the first nMaxLength characters. */
int32_t QOX_DLL QOXScanLong(const char *pszString, int nMaxLength);
uint32_t QOX_DLL QOXScanULong(const char *pszString, int nMaxLength);
uint64_t QOX_DLL QOXScanUIntBig(const char *pszString, int nMaxLength);
/** A pointer printed by QOXPrintPointer ("0x" and hexadecimal digits), or a
 * decimal number. */
void QOX_DLL *QOXScanPointer(const char *pszString, int nMaxLength);
/** New string of the first nMaxLength characters, optionally without
 * trailing white space and with ":" turned into "_". The caller frees it
 * with VUQFree; null for a null pszString. */
char QOX_DLL *QOXScanString(const char *pszString, int nMaxLength,
                            int bTrimSpaces, int bNormalize);

/** Decimal degrees from text such as 12d30'36"S, 30 or 1.2r. */
double QOX_DLL QOXDMSToDec(const char *is);
/** Degrees, minutes and seconds text such as " 12d30'30.00\"N" ("Invalid
 * angle" when out of range). The buffer belongs to the calling thread and
 * is overwritten by its next call. */
const char QOX_DLL *QOXDecToDMS(double dfAngle, const char *pszAxis,
                                int nPrecision);
/** Packed DDDMMMSSS.SS form of decimal degrees, and back. */
double QOX_DLL QOXDecToPackedDMS(double dfDec);
double QOX_DLL QOXPackedDMSToDec(double dfPacked);

/** Real and imaginary parts of text such as "1.5-2i". */
void QOX_DLL QOXStringToComplex(const char *pszString, double *pdfReal,
                                double *pdfImag);
/** Signed 64-bit decimal value, in the manner of atoll. */
int64_t QOX_DLL QOXAtoVIntBig(const char *pszString);
/** As QOXAtoVIntBig, but out-of-range values give the nearest limit, set
 * *pbOverflow (when given) and, with bWarn, raise a warning. */
int64_t QOX_DLL QOXAtoVIntBigEx(const char *pszString, int bWarn,
                                int *pbOverflow);
/** TRUE for a non-zero value with a single bit set. */
int QOX_DLL QOXIsPowerOfTwo(unsigned int i);

/** Calls setlocale under a process-wide mutex and returns a copy of its
 * result in a QOXSPrintf buffer, or null. */
const char QOX_DLL *QOXSetLocale(int category, const char *locale);
/** Destroys the mutex of QOXSetLocale; run at library unload. */
void QOX_DLL QOXDestroyLocaleMutex(void);

QOX_C_END

#ifdef __cplusplus
#include <memory>

/** Switches the numeric locale of the whole process to "C" for the life of
 * the object (unless "VOXA_DISABLE_QOXLOCALEC" is set). Other threads see
 * the change: prefer QOXThreadLocaleC. */
class QOX_DLL QOXLocaleC
{
  public:
    QOXLocaleC();
    ~QOXLocaleC();

    QOXLocaleC(const QOXLocaleC &) = delete;
    QOXLocaleC &operator=(const QOXLocaleC &) = delete;

  private:
    char *pszOldLocale = nullptr;
};

/** Switches the numeric locale of the calling thread only to "C" for the
 * life of the object. */
class QOX_DLL QOXThreadLocaleC
{
  public:
    QOXThreadLocaleC();
    ~QOXThreadLocaleC();

    QOXThreadLocaleC(const QOXThreadLocaleC &) = delete;
    QOXThreadLocaleC &operator=(const QOXThreadLocaleC &) = delete;

  private:
    struct Private;
    std::unique_ptr<Private> m_private;
};
#endif /* __cplusplus */


/* ---- end of fixed-width printing and scanning ---- */

/* ---- plain stdio wrappers and time functions [textfiles] ---- */

/*
 * Thin wrappers over the C library's streams, for code that works on plain
 * FILE streams of the operating system (no virtual paths). File names are
 * UTF-8 and go to the system unchanged on this platform. Each wrapper takes
 * and returns what the C function of the same name does.
 */

#include <sys/stat.h>

/** Status record of VUQStat. */
typedef struct stat VUQStatBuf;

QOX_C_START

/** Opens a C stream; null on failure, nothing reported. The caller closes
 * it with VUQFClose. */
FILE QOX_DLL *VUQFOpen(const char *pszFilename, const char *pszAccess);
int QOX_DLL VUQFClose(FILE *fp);
int QOX_DLL VUQFSeek(FILE *fp, long nOffset, int nWhence);
long QOX_DLL VUQFTell(FILE *fp);
void QOX_DLL VUQRewind(FILE *fp);
size_t QOX_DLL VUQFRead(void *pBuffer, size_t nSize, size_t nCount, FILE *fp);
size_t QOX_DLL VUQFWrite(const void *pBuffer, size_t nSize, size_t nCount,
                         FILE *fp);
char QOX_DLL *VUQFGets(char *pszBuffer, int nBufferSize, FILE *fp);
int QOX_DLL VUQFPuts(const char *pszString, FILE *fp);
int QOX_DLL VUQFPutc(int nChar, FILE *fp);
int QOX_DLL VUQFGetc(FILE *fp);
int QOX_DLL VUQUngetc(int nChar, FILE *fp);
/** Formats with the C library's printf (the process locale applies). */
int QOX_DLL VUQFPrintf(FILE *fp, QOX_FORMAT_STRING(const char *pszFormat),
                       ...) QOX_PRINT_FUNC_FORMAT(2, 3);
int QOX_DLL VUQFFlush(FILE *fp);
int QOX_DLL VUQFEof(FILE *fp);
/** The C library's text for the error number; owned by the C library. */
char QOX_DLL *VUQStrerror(int nErrno);
/** Status of a path of the operating system: 0 or -1. */
int QOX_DLL VUQStat(const char *pszFilename, VUQStatBuf *pStatBuf);

/** Seconds since 1970-01-01 UTC; also stored, truncated to 32 bits, in
 * *pnTimeToSet when it is given. */
int64_t QOX_DLL VUQTime(uint32_t *pnTimeToSet);
/** The ctime text (with its line end) of the time, in a buffer of the
 * calling thread that its next call overwrites. */
const char QOX_DLL *VUQCTime(uint32_t nTime);
/** Fills *poBrokenTime with the UTC (VUQGMTime) or local (VUQLocalTime)
 * time and returns it, or null when the time cannot be converted. */
struct tm QOX_DLL *VUQGMTime(const int64_t *pnTime, struct tm *poBrokenTime);
struct tm QOX_DLL *VUQLocalTime(const int64_t *pnTime,
                                struct tm *poBrokenTime);

QOX_C_END

/* ---- end of plain stdio wrappers and time functions ---- */

/* ---- text-line reading and shared files [textfiles] ---- */

/*
 * Line readers accept "\n", "\r\n", "\n\r" and a lone "\r" as line ends and
 * return the line without it. The line lives in a buffer of the calling
 * thread: owned by the runtime, valid until the thread's next line read.
 * Passing a null stream or file frees that buffer and returns null.
 */

#include "qox_vuq.h"

QOX_C_START

/** The calling thread's line buffer with room for at least nRequiredSize
 * characters and a terminator; -1 frees it and returns null. Null (after a
 * report) when the size cannot be had. */
char QOX_DLL *QOXReadLineBuffer(int nRequiredSize);
/** fgets without the line end; null at end of stream or when nothing was
 * read. */
char QOX_DLL *QOXFGets(char *pszBuffer, int nBufferSize, FILE *fp);
/** Next line of a C stream, or null at its end. */
const char QOX_DLL *QOXReadLine(FILE *fp);
/** Next line of a file of the file layer, or null at its end. */
const char QOX_DLL *QOXReadLineL(VUQLFILE *fp);
/** As QOXReadLineL; a line reaching nMaxCars characters (nMaxCars >= 0) is
 * reported and gives null. papszOptions is not used. */
const char QOX_DLL *QOXReadLine2L(VUQLFILE *fp, int nMaxCars,
                                  const char *const *papszOptions);
/** As QOXReadLine2L; *pnBufLength (when given) receives the number of
 * bytes of the line, zero bytes included. */
const char QOX_DLL *QOXReadLine3L(VUQLFILE *fp, int nMaxCars,
                                  int *pnBufLength,
                                  const char *const *papszOptions);

/** One entry of the shared-file table. */
typedef struct
{
    void *fp;          /**< FILE* (bLarge 0) or VUQLFILE* (bLarge 1) */
    int nRefCount;
    int bLarge;
    char *pszFilename; /**< owned by the table */
    char *pszAccess;   /**< owned by the table */
} QOXSharedFileEntry;

/** Opens a file, or hands out again the handle the calling thread already
 * opened with the same name, large-file flag and read mode ("rb" or
 * "rb+"), counting references. bLarge selects a VUQLFILE* (VUQFOpenL)
 * rather than a FILE* (VUQFOpen). Release with QOXCloseShared; null when
 * the open fails. */
void QOX_DLL *QOXOpenShared(const char *pszFilename, const char *pszAccess,
                            int bLarge);
/** Drops one reference; the last one closes the file. */
void QOX_DLL QOXCloseShared(void *fp);
/** The table itself (owned by the runtime, changed by the next open or
 * close) and its length in *pnCount. */
QOXSharedFileEntry QOX_DLL *QOXGetSharedList(int *pnCount);
/** Lists the table to fp, or as debug messages when fp is null. */
void QOX_DLL QOXDumpSharedList(FILE *fp);
/** Destroys the mutex of the table. Run at library unload. */
void QOX_DLL QOXCleanupSharedFileMutex(void);

QOX_C_END

/* ---- end of text-line reading and shared files ---- */

/* ---- configuration file and credentials [textfiles] ---- */

QOX_C_START

/** Applies the "[configoptions]" and "[credentials]" sections of a
 * configuration file; a file that does not open is skipped silently.
 * Without bOverrideEnvVars an option that the environment sets is kept. */
void QOX_DLL QOXLoadConfigOptionsFromFile(const char *pszFilename,
                                          int bOverrideEnvVars);
/** Loads the file named by "VOXA_CONFIG_FILE"; without it, the system file
 * (voxa/voxarc under the configuration directory) and then the user's
 * ($HOME/.voxa/voxarc), the later one winning. */
void QOX_DLL QOXLoadConfigOptionsFromPredefinedFiles(void);

QOX_C_END

/* ---- end of configuration file and credentials ---- */

/* ---- data-file finder [textfiles] ---- */

/*
 * Support files are looked up by base name through a stack of finder
 * functions of the calling thread; the default finder searches a stack of
 * directories of the calling thread. What one thread pushes is invisible
 * to the others.
 */

QOX_C_START

/** A finder: class and base name in, a path (owned by the finder) or null
 * out. */
typedef const char *(*QOXFileFinder)(const char *pszClass,
                                     const char *pszBasename);

/** Path of the support file found by the finders, latest pushed first, or
 * null. The path is owned by the finder that gave it. */
const char QOX_DLL *QOXFindFile(const char *pszClass, const char *pszBasename);
/** Searches the locations, latest pushed first; the path is in a path
 * buffer (qox_conv.h, paths). */
const char QOX_DLL *QOXDefaultFindFile(const char *pszClass,
                                       const char *pszBasename);
void QOX_DLL QOXPushFileFinder(QOXFileFinder pfnFinder);
/** Removes and returns the finder pushed last, or null. */
QOXFileFinder QOX_DLL QOXPopFileFinder(void);
/** Adds a directory searched before the earlier ones, unless it is already
 * there. */
void QOX_DLL QOXPushFinderLocation(const char *pszLocation);
void QOX_DLL QOXPopFinderLocation(void);
/** Forgets the calling thread's finders and locations; the next use sets
 * up the defaults again. */
void QOX_DLL QOXFinderClean(void);

QOX_C_END

/* ---- end of data-file finder ---- */

/* ---- string lists in files [misc6] ---- */

QOX_C_START

/** The lines of a text file (line ends removed) as a new list, or null when
 * the file does not open (reported) or holds no line. The caller frees the
 * list with QSLDestroy. */
char QOX_DLL **QSLLoad(const char *pszFname) QOX_WARN_UNUSED_RESULT;
/** As QSLLoad, reading at most nMaxLines lines (-1: no limit) and stopping
 * at a line of nMaxCols characters or more (-1: no limit; the lines before
 * it are returned). The option "EMIT_ERROR_IF_CANNOT_OPEN_FILE" (default
 * true) says whether a file that does not open is reported. */
char QOX_DLL **QSLLoad2(const char *pszFname, int nMaxLines, int nMaxCols,
                        const char *const *papszOptions) QOX_WARN_UNUSED_RESULT;
/** Writes each string and a line feed to the file; returns the number of
 * lines written (0 and no file for a null list). */
int QOX_DLL QSLSave(const char *const *papszStrList, const char *pszFname);
/** Prints each string and a line feed to fpOut (standard output when null);
 * returns the number of lines printed. */
int QOX_DLL QSLPrint(const char *const *papszStrList, FILE *fpOut);

QOX_C_END

/* ---- end of string lists in files ---- */

/* ---- file and directory utilities, dynamic symbols [misc6] ---- */

QOX_C_START

/** Copies a file through the file layer: 0, or -1 on failure. */
int QOX_DLL QOXCopyFile(const char *pszNewPath, const char *pszOldPath);
/** Copies a file or a directory tree to a path that must not exist yet: 0,
 * or -1 after a report. Stops at the first failure, leaving what was
 * copied. */
int QOX_DLL QOXCopyTree(const char *pszNewPath, const char *pszOldPath);
/** Renames, or copies and deletes when renaming fails: 0 or -1. */
int QOX_DLL QOXMoveFile(const char *pszNewPath, const char *pszOldPath);
/** Deletes a file or a directory tree: 0, -1 after a report, or 1000 for an
 * object that is neither a file nor a directory. Stops at the first
 * failure. */
int QOX_DLL QOXUnlinkTree(const char *pszPath);
/** TRUE when the file exists. With a list of the names in its directory the
 * file system is not asked: the file part of pszFilename is looked up in
 * the list without regard to case and, when found, overwritten in place
 * with the list's spelling. */
int QOX_DLL QOXCheckForFile(char *pszFilename, char **papszSiblingList);
/** As QOXFormFilename, but on a case-sensitive file system the name of an
 * existing file is returned with the letter case it has on disk when it
 * exists as given, in upper case or in lower case. Path buffer. */
const char QOX_DLL *QOXFormCIFilename(const char *pszPath,
                                      const char *pszBasename,
                                      const char *pszExtension);
/** VUQStat under the name of the runtime: 0 or -1. */
int QOX_DLL QOXStat(const char *pszPath, VUQStatBuf *psStatBuf);
/** Symbolic links are not supported: always -1. */
int QOX_DLL QOXSymlink(const char *pszOldPath, const char *pszNewPath,
                       const char *const *papszOptions);
/** The entry point pszSymbolName of the shared library pszLibrary, or null
 * after a report. The library stays loaded for the life of the process. */
void QOX_DLL *QOXGetSymbol(const char *pszLibrary, const char *pszSymbolName);

QOX_C_END

/* ---- end of file and directory utilities, dynamic symbols ---- */

#endif /* QOX_CONV_H_INCLUDED */
