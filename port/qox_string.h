/*
 * qox_string.h: string lists, name=value lists, the locale-independent
 * formatter, tokenising, escaping, and the QOXString and QOXStringList
 * classes.
 */
#ifndef QOX_STRING_H_INCLUDED
#define QOX_STRING_H_INCLUDED

#include "qox_port.h"
#include "qox_conv.h"
#include "qox_error.h"

/* ---- string-list core, name=value lists, printf-style formatting [strings] ---- */

#ifndef __cplusplus
#include <stdbool.h>
#endif

/** A string list that the callee only reads: a null-terminated array of
 * strings, or null for the empty list. A char** converts to it in C++. */
typedef const char *const *QSLConstList;

QOX_C_START

/* List core. A null list is the empty list everywhere. Functions that take a
 * list and return one may move the array: continue with the returned pointer. */

/** Number of strings of the list; 0 for a null list. */
int QOX_DLL QSLCount(QSLConstList papszList);
/** Frees every string, then the array; null is ignored. */
void QOX_DLL QSLDestroy(char **papszList);
/** Deep copy; null for a null or empty list. The caller frees it with
 * QSLDestroy. */
char QOX_DLL **QSLDuplicate(QSLConstList papszList) QOX_WARN_UNUSED_RESULT;
/** Appends a copy of the string; null when memory runs out (the old list is
 * then still valid and still the caller's). A null string changes nothing. */
char QOX_DLL **QSLAddStringMayFail(char **papszList, const char *pszNewString)
    QOX_WARN_UNUSED_RESULT;
/** Appends a copy of the string; aborts when memory runs out. */
char QOX_DLL **QSLAddString(char **papszList, const char *pszNewString)
    QOX_WARN_UNUSED_RESULT;
/** Appends "key=value"; a null key or value changes nothing. */
char QOX_DLL **QSLAddNameValue(char **papszList, const char *pszName,
                               const char *pszValue) QOX_WARN_UNUSED_RESULT;

/* Name=value entries: keys match without regard to ASCII case over their full
 * length, followed by "=" or ":"; the first match wins. */

/** Value of the first entry for the key, owned by the list (valid until the
 * entry changes), or null. */
const char QOX_DLL *QSLFetchNameValue(QSLConstList papszList,
                                      const char *pszName);
/** As QSLFetchNameValue, or pszDefault when there is no such entry. */
const char QOX_DLL *QSLFetchNameValueDef(QSLConstList papszList,
                                         const char *pszName,
                                         const char *pszDefault);
/** Index of the first entry for the key, or -1. */
int QOX_DLL QSLFindName(QSLConstList papszList, const char *pszName);
/** Copies of the values of all entries for the key, in list order, or null
 * when there is none. The caller frees it with QSLDestroy. */
char QOX_DLL **QSLFetchNameValueMultiple(QSLConstList papszList,
                                         const char *pszName)
    QOX_WARN_UNUSED_RESULT;
/** Replaces the first entry for the key (keeping its separator), removes it
 * when pszValue is null, or appends "key=value". */
char QOX_DLL **QSLSetNameValue(char **papszList, const char *pszName,
                               const char *pszValue) QOX_WARN_UNUSED_RESULT;
/** Rewrites every entry holding "=" or ":" as key, pszSeparator, value. */
void QOX_DLL QSLSetNameValueSeparator(char **papszList,
                                      const char *pszSeparator);
/** Splits "key=value" or "key:value". Returns the value (a pointer into
 * pszNameValue, leading blanks skipped) or null when there is no separator;
 * *ppszKey, when ppszKey is non-null and a separator was found, receives the
 * key with trailing blanks removed; the caller frees it with VUQFree. */
const char QOX_DLL *QOXParseNameValue(const char *pszNameValue, char **ppszKey);

/* Booleans: "NO", "FALSE", "OFF" and "0" (any case) are false, every other
 * text is true. */
bool QOX_DLL QOXTestBool(const char *pszValue);
int QOX_DLL QOXTestBoolean(const char *pszValue);
int QOX_DLL QSLTestBoolean(const char *pszValue);
/** True for a bare entry equal to the key; else the boolean reading of its
 * value; else bDefault. */
bool QOX_DLL QOXFetchBool(QSLConstList papszList, const char *pszKey,
                          bool bDefault);
int QOX_DLL QSLFetchBoolean(QSLConstList papszList, const char *pszKey,
                            int bDefault);

/* Formatting: printf work-alikes that always write "." as the decimal point. */

/** Writes at most size - 1 bytes and a terminator; returns the length
 * of the full text (like C99 vsnprintf), or -1. */
int QOX_DLL QOXvsnprintf(char *str, size_t size,
                         QOX_FORMAT_STRING(const char *fmt), va_list args)
    QOX_PRINT_FUNC_FORMAT(3, 0);
int QOX_DLL QOXsnprintf(char *str, size_t size,
                        QOX_FORMAT_STRING(const char *fmt), ...)
    QOX_PRINT_FUNC_FORMAT(3, 4);
/** The caller guarantees room for the whole text. */
int QOX_DLL QOXsprintf(char *str, QOX_FORMAT_STRING(const char *fmt), ...)
    QOX_PRINT_FUNC_FORMAT(2, 3);
/** Formats to standard output. */
int QOX_DLL QOXprintf(QOX_FORMAT_STRING(const char *fmt), ...)
    QOX_PRINT_FUNC_FORMAT(1, 2);
/** Formats into one of ten per-thread buffers of 8000 bytes; the result is
 * owned by the thread, valid until ten further calls on the same thread. */
const char QOX_DLL *QOXSPrintf(QOX_FORMAT_STRING(const char *fmt), ...)
    QOX_PRINT_FUNC_FORMAT(1, 2) QOX_WARN_UNUSED_RESULT;
/** Formats text of any length; *buf, when buf is non-null, receives a copy
 * that the caller frees with VUQFree. Returns the length of the text. */
int QOX_DLL QOXVASPrintf(char **buf, QOX_FORMAT_STRING(const char *fmt),
                         va_list args) QOX_PRINT_FUNC_FORMAT(2, 0);

QOX_C_END

/* ---- end of string-list core ---- */

/* ---- tokenising, searching and editing string lists [strings] ---- */

/* Flags of QSLTokenizeString2. */
#define QSLT_HONOUR_QUOTES 0x0001
#define QSLT_KEEP_EMPTY_TOKENS 0x0002
#define QSLT_KEEP_QUOTES 0x0004
#define QSLT_KEEP_ESCAPES 0x0008
#define QSLT_STRIP_LEADING_BLANKS 0x0010
#define QSLT_STRIP_TRAILING_BLANKS 0x0020

QOX_C_START

/** Splits the text at any of the delimiter characters. Never null: an empty
 * result is an array holding only the terminator. The caller frees it with
 * QSLDestroy. */
char QOX_DLL **QSLTokenizeString2(const char *pszString,
                                  const char *pszDelimiters, int nQSLTFlags)
    QOX_WARN_UNUSED_RESULT;
/** QSLTokenizeString2(text, " ", QSLT_HONOUR_QUOTES); the caller frees the
 * result with QSLDestroy. */
char QOX_DLL **QSLTokenizeString(const char *pszString) QOX_WARN_UNUSED_RESULT;
/** QSLTokenizeString2(text, " ", QSLT_HONOUR_QUOTES); the caller frees the
 * result with QSLDestroy. */
char QOX_DLL **QSLParseCommandLine(const char *pszCommandLine)
    QOX_WARN_UNUSED_RESULT;
/** QSLTokenizeString2 with QSLT_HONOUR_QUOTES when bHonourStrings and
 * QSLT_KEEP_EMPTY_TOKENS when bAllowEmptyTokens; the caller frees the result
 * with QSLDestroy. */
char QOX_DLL **QSLTokenizeStringComplex(const char *pszString,
                                        const char *pszDelimiters,
                                        int bHonourStrings, int bAllowEmptyTokens)
    QOX_WARN_UNUSED_RESULT;

/** Index of the first string equal to pszTarget (ASCII case-insensitive), or
 * -1. */
int QOX_DLL QSLFindString(QSLConstList papszList, const char *pszTarget);
int QOX_DLL QSLFindStringCaseSensitive(QSLConstList papszList,
                                       const char *pszTarget);
/** Index of the first string containing pszFragment, or -1. */
int QOX_DLL QSLPartialFindString(QSLConstList papszHaystack,
                                 const char *pszNeedle);
/** The string at iField, owned by the list, or a static empty string when
 * there is none. */
const char QOX_DLL *QSLGetField(QSLConstList papszList, int iField);

/** Inserts copies of papszNewLines before nInsertAtLineNo (-1 or past the end:
 * at the end). */
char QOX_DLL **QSLInsertStrings(char **papszStrList, int nInsertAtLineNo,
                                QSLConstList papszNewLines)
    QOX_WARN_UNUSED_RESULT;
char QOX_DLL **QSLInsertString(char **papszStrList, int nInsertAtLineNo,
                               const char *pszNewLine) QOX_WARN_UNUSED_RESULT;
/** Removes nNumToRemove strings from nFirstLineToDelete (-1: the last ones).
 * With ppapszRetStrings non-null the removed strings are handed over in a new
 * list that the caller frees with QSLDestroy. Returns null when every string
 * was removed. */
char QOX_DLL **QSLRemoveStrings(char **papszStrList, int nFirstLineToDelete,
                                int nNumToRemove, char ***ppapszRetStrings)
    QOX_WARN_UNUSED_RESULT;
/** Sets every name=value entry of papszOverride in papszOrig. */
char QOX_DLL **QSLMerge(char **papszOrig, QSLConstList papszOverride)
    QOX_WARN_UNUSED_RESULT;
/** Appends the formatted text (any length, "." as decimal point). */
char QOX_DLL **QSLAppendPrintf(char **papszStrList,
                               QOX_FORMAT_STRING(const char *fmt), ...)
    QOX_PRINT_FUNC_FORMAT(2, 3) QOX_WARN_UNUSED_RESULT;

QOX_C_END

/* ---- end of tokenising ---- */

/* ---- escaping, hex and value-type helpers [strings] ---- */

#define QOXES_BACKSLASH 0
#define QOXES_XML 1
#define QOXES_URL 2
#define QOXES_SQL_LITERAL 3
#define QOXES_CSV_IF_NEEDED 4
#define QOXES_XML_UNQUOTED 5
#define QOXES_CSV_ALWAYS_QUOTED 6
#define QOXES_SQL_IDENTIFIER 7

/** What a text looks like. */
typedef enum
{
    QOX_VT_STRING = 0,
    QOX_VT_REAL = 1,
    QOX_VT_INTEGER = 2
} QOXValueType;

QOX_C_START

/** Escapes nLength bytes (negative: up to the terminator) under the scheme.
 * The caller frees the result with VUQFree; null when memory runs out. */
char QOX_DLL *QOXEscapeString(const char *pszString, int nLength,
                              int nScheme) QOX_WARN_UNUSED_RESULT;
/** Undoes QOXEscapeString; *pnLength, when pnLength is non-null, receives the
 * number of decoded bytes. The caller frees the result with VUQFree. */
char QOX_DLL *QOXUnescapeString(const char *pszString, int *pnLength,
                                int nScheme) QOX_WARN_UNUSED_RESULT;
/** Upper-case hexadecimal text of the bytes; the caller frees it with
 * VUQFree. */
char QOX_DLL *QOXBinaryToHex(int nBytes, const unsigned char *pabyData)
    QOX_WARN_UNUSED_RESULT;
/** Bytes of hexadecimal text, followed by one null byte; *pnBytes receives
 * their number. The caller frees the result with VUQFree. */
unsigned char QOX_DLL *QOXHexToBinary(const char *pszHex, int *pnBytes)
    QOX_WARN_UNUSED_RESULT;
QOXValueType QOX_DLL QOXGetValueType(const char *pszValue);
/** Bounded copy that always terminates (size > 0); returns strlen(src). */
size_t QOX_DLL QOXStrlcpy(char *pszDest, const char *pszSrc, size_t nDestSize);
/** Bounded append; returns the length the whole text would have. */
size_t QOX_DLL QOXStrlcat(char *pszDest, const char *pszSrc, size_t nDestSize);
/** Length of the text, reading at most nMaxLen bytes. */
size_t QOX_DLL QOXStrnlen(const char *pszStr, size_t nMaxLen);

QOX_C_END

/* ---- end of escaping ---- */

/* ---- character recoding [recode] ---- */

/* Encoding names understood by the recoding functions (compared ASCII
 * case-insensitively); any name iconv knows works too. */
#define QOX_ENC_LOCALE ""
#define QOX_ENC_UTF8 "UTF-8"
#define QOX_ENC_UTF16 "UTF-16"
#define QOX_ENC_UCS2 "UCS-2"
#define QOX_ENC_UCS4 "UCS-4"
#define QOX_ENC_ASCII "ASCII"
#define QOX_ENC_ISO8859_1 "ISO-8859-1"

QOX_C_START

/* Every converted text is a new allocation that the caller frees with
 * VUQFree. Wide strings are null-terminated arrays of wchar_t, one code
 * point per element on this platform; "WCHAR_T", "UCS-2", "UTF-16" and
 * "UCS-4" all name that form when the wide functions are given them. A
 * conversion problem is warned about once per process, until
 * QOXClearRecodeWarningFlags. */

/** Converts a null-terminated text; never null. */
char QOX_DLL *QOXRecode(const char *pszSource, const char *pszSrcEncoding,
                        const char *pszDstEncoding) QOX_WARN_UNUSED_RESULT;
/** Converts a wide string to text; null on an unsupported wide encoding. */
char QOX_DLL *QOXRecodeFromWChar(const wchar_t *pwszSource,
                                 const char *pszSrcEncoding,
                                 const char *pszDstEncoding)
    QOX_WARN_UNUSED_RESULT;
/** Converts text to a wide string; null on an unsupported wide encoding. */
wchar_t QOX_DLL *QOXRecodeToWChar(const char *pszSource,
                                  const char *pszSrcEncoding,
                                  const char *pszDstEncoding)
    QOX_WARN_UNUSED_RESULT;
/** 1 when the text converts without any warning or error, else 0. Clears
 * the warning flags and the calling thread's last error. */
int QOX_DLL QOXCanRecode(const char *pszTestStr, const char *pszSrcEncoding,
                         const char *pszDstEncoding);
void QOX_DLL QOXClearRecodeWarningFlags(void);

/** 1 when the first nLen bytes (strlen when negative) are valid UTF-8. */
int QOX_DLL QOXIsUTF8(const char *pabyData, int nLen);
/** Number of characters of a UTF-8 text (bytes that are not 0x80-0xBF). */
int QOX_DLL QOXStrlenUTF8(const char *pszUTF8Str);
/** Copy of nLen bytes (strlen when negative) with every byte of 0x80 and
 * above replaced by chReplacementChar; the caller frees it with VUQFree. */
char QOX_DLL *QOXForceToASCII(const char *pabyData, int nLen,
                              char chReplacementChar) QOX_WARN_UNUSED_RESULT;
/** Bytes per character unit: 1, 2, 4, or -1 when not known. */
int QOX_DLL QOXEncodingCharSize(const char *pszEncoding);

QOX_C_END

/* ---- end of character recoding ---- */

/* ---- QOXString and URL helpers (C++) [recode] ---- */

QOX_C_START
/** Stores the full path of the running executable in pszPathBuf (at most
 * nMaxLength bytes, always terminated). Returns 1 on success, 0 on failure. */
int QOX_DLL QOXGetExecPath(char *pszPathBuf, int nMaxLength);
QOX_C_END

#ifdef __cplusplus
#include <string>
#include <utility>

/**
 * The string type of the library: a std::string with the few operations the
 * code base needs everywhere. It adds no data and no virtual function, so it
 * is passed and returned by value wherever a std::string is expected.
 * Every modifying member returns the string itself.
 */
class QOX_DLL QOXString : public std::string
{
  public:
    QOXString() = default;
    QOXString(const QOXString &) = default;
    QOXString(QOXString &&) = default;
    QOXString &operator=(const QOXString &) = default;
    QOXString &operator=(QOXString &&) = default;

    QOXString(const std::string &oStr) : std::string(oStr)
    {
    }
    QOXString(std::string &&oStr) noexcept : std::string(std::move(oStr))
    {
    }
    /** A null pointer gives the empty string. */
    QOXString(const char *pszStr)
        : std::string(pszStr != nullptr ? pszStr : "")
    {
    }
    QOXString(const char *pszStr, size_t n) : std::string(pszStr, n)
    {
    }
    QOXString(size_t nCount, char chFill) : std::string(nCount, chFill)
    {
    }

    QOXString &operator=(const std::string &oStr)
    {
        std::string::operator=(oStr);
        return *this;
    }
    QOXString &operator=(std::string &&oStr) noexcept
    {
        std::string::operator=(std::move(oStr));
        return *this;
    }
    /** A null pointer empties the string. */
    QOXString &operator=(const char *pszStr)
    {
        if (pszStr != nullptr)
            std::string::operator=(pszStr);
        else
            clear();
        return *this;
    }
    QOXString &operator=(char ch)
    {
        std::string::operator=(ch);
        return *this;
    }

    /** Replaces the content with the formatted text ("." as decimal point,
     * any length). */
    QOXString &Printf(QOX_FORMAT_STRING(const char *pszFormat), ...)
        QOX_PRINT_FUNC_FORMAT(2, 3);
    QOXString &vPrintf(QOX_FORMAT_STRING(const char *pszFormat), va_list args)
        QOX_PRINT_FUNC_FORMAT(2, 0);
    /** Appends dfValue formatted with pszFormat ("%g" when null). */
    QOXString &FormatC(double dfValue, const char *pszFormat = nullptr);
    /** Removes leading and trailing spaces, tabs, CR and LF. */
    QOXString &Trim();
    /** Converts the content between encodings (null names mean "UTF-8");
     * unchanged when the conversion fails. */
    QOXString &Recode(const char *pszSrcEncoding, const char *pszDstEncoding);

    /** First position at or after nPos of the needle, compared ASCII
     * case-insensitively; npos when absent. */
    size_t ifind(const std::string &osNeedle, size_t nPos = 0) const;
    size_t ifind(const char *pszNeedle, size_t nPos = 0) const;

    /** Replaces every occurrence, left to right, never searching the
     * inserted text again. An empty osBefore changes nothing. */
    QOXString &replaceAll(const std::string &osBefore,
                          const std::string &osAfter);
    QOXString &replaceAll(const std::string &osBefore, char chAfter);
    QOXString &replaceAll(char chBefore, const std::string &osAfter);
    QOXString &replaceAll(char chBefore, char chAfter);

    /** True when the string ends with osStr (exact comparison). */
    bool endsWith(const std::string &osStr) const;

    QOXString &toupper();
    QOXString &tolower();
};

/** New string holding the formatted text. */
QOXString QOX_DLL QOXOPrintf(QOX_FORMAT_STRING(const char *pszFormat), ...)
    QOX_PRINT_FUNC_FORMAT(1, 2);
QOXString QOX_DLL QOXOvPrintf(QOX_FORMAT_STRING(const char *pszFormat),
                              va_list args) QOX_PRINT_FUNC_FORMAT(1, 0);
/** The identifier in double quotes with inner double quotes doubled; empty
 * for a null identifier. */
QOXString QOX_DLL QOXQuotedSQLIdentifier(const char *pszIdent);

/** Value of the query parameter pszKey (key matched case-insensitively, no
 * percent-decoding); empty when absent. */
QOXString QOX_DLL QOXURLGetValue(const char *pszURL, const char *pszKey);
/** The URL with parameter pszKey set to pszValue, or removed when pszValue
 * is null. Nothing is escaped. */
QOXString QOX_DLL QOXURLAddKVP(const char *pszURL, const char *pszKey,
                               const char *pszValue);
#endif /* __cplusplus */

/* ---- end of QOXString and URL helpers (C++) ---- */

/* ---- QOXStringList (C++) [strings] ---- */

#ifdef __cplusplus

/** Owning wrapper of a string list: cached count, amortised appends,
 * copy-on-write of a borrowed list, and an optional sorted mode in which
 * name lookups are binary searches. */
class QOX_DLL QOXStringList
{
    char **list = nullptr;
    mutable int count = 0;
    mutable int allocation = 0;
    bool owns_list = false;
    bool is_sorted = false;

    bool MakeOurOwnCopy();
    bool EnsureAllocation(int nMaxLength);
    int FindSortedInsertionPoint(const char *pszLine);
    QOXStringList &InsertStringKeepSorted(int nInsertAtLineNo,
                                          char *pszNewLine);

  public:
    QOXStringList();
    QOXStringList(char **list, int bTakeOwnership);
    explicit QOXStringList(QSLConstList list);
    QOXStringList(const QOXStringList &oOther);
    QOXStringList(QOXStringList &&oOther) noexcept;
    ~QOXStringList();

    QOXStringList &operator=(const QOXStringList &oOther);
    QOXStringList &operator=(QOXStringList &&oOther) noexcept;
    QOXStringList &operator=(QSLConstList papszListIn);
    QOXStringList &operator=(char **papszListIn);

    QOXStringList &Clear();

    int size() const
    {
        return Count();
    }
    int Count() const;
    bool empty() const
    {
        return Count() == 0;
    }

    QOXStringList &AddString(const char *pszNewString);
    QOXStringList &AddStringDirectly(char *pszNewString);

    QOXStringList &InsertString(int nInsertAtLineNo, const char *pszNewLine);
    QOXStringList &InsertStringDirectly(int nInsertAtLineNo, char *pszNewLine);

    int FindString(const char *pszTarget) const
    {
        return QSLFindString(list, pszTarget);
    }
    int PartialFindString(const char *pszNeedle) const
    {
        return QSLPartialFindString(list, pszNeedle);
    }

    int FindName(const char *pszName) const;
    bool FetchBool(const char *pszKey, bool bDefault) const;
    int FetchBoolean(const char *pszKey, int bDefault) const;
    /** Owned by the list, valid until the entry changes. */
    const char *FetchNameValue(const char *pszKey) const;
    const char *FetchNameValueDef(const char *pszKey,
                                  const char *pszDefault) const;
    QOXStringList &AddNameValue(const char *pszKey, const char *pszValue);
    QOXStringList &SetNameValue(const char *pszKey, const char *pszValue);

    /** Takes ownership of list when bTakeOwnership is non-zero. */
    QOXStringList &Assign(char **papszListIn, int bTakeOwnership = TRUE);

    /** Owned by the object (unless it borrows it), valid until the object
     * changes; null for an empty object. */
    char **List()
    {
        return list;
    }
    QSLConstList List() const
    {
        return list;
    }
    operator char **()
    {
        return List();
    }
    operator QSLConstList() const
    {
        return List();
    }

    /** The string at i, owned by the list, or null when i is out of range. */
    char *operator[](int i);
    const char *operator[](int i) const;
    char *operator[](size_t i)
    {
        return i > static_cast<size_t>(INT_MAX) ? nullptr
                                                : (*this)[static_cast<int>(i)];
    }
    const char *operator[](size_t i) const
    {
        return i > static_cast<size_t>(INT_MAX) ? nullptr
                                                : (*this)[static_cast<int>(i)];
    }
    const char *operator[](const char *pszKey) const
    {
        return FetchNameValue(pszKey);
    }

    /** Ownership passes to the caller, who frees it with QSLDestroy. */
    char **StealList();

    QOXStringList &Sort();
    bool IsSorted() const
    {
        return is_sorted;
    }
};

/** Deleter for unique-owner pointers to runtime memory (frees with
 * VUQFree). */
struct QOX_DLL QOXFreeReleaser
{
    void operator()(void *p) const
    {
        VUQFree(p);
    }
};

/** Deleter for unique-owner pointers to plain string lists. */
struct QOX_DLL QSLDestroyReleaser
{
    void operator()(char **papszList) const
    {
        QSLDestroy(papszList);
    }
};

#endif /* __cplusplus */

/* ---- end of QOXStringList (C++) ---- */

#endif /* QOX_STRING_H_INCLUDED */
