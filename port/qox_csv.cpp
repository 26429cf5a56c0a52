/*
 * qox_csv.cpp: CSV support tables and delimited-record readers.
 *
 * A support table is read whole into memory once per thread and cut into
 * lines in place. Lookups on an integer first column that never decreases
 * go through a binary search over the parsed keys; every other lookup goes
 * through a hash index of the key column, built the first time that column
 * is searched under that comparison, so repeated lookups never rescan the
 * table. Nothing is shared between threads, so nothing is locked.
 */
#include "qox_csv.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_multiproc.h"
#include "qox_string.h"

#include <atomic>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{

/* ======================================================================== */
/*      Splitting one record into fields                                    */
/* ======================================================================== */

/* Walks the fields of one record. A double quote toggles the quoted state
 * anywhere in a field; inside quotes the separator is ordinary text and
 * two quotes give one. A separator ending the text adds a final empty
 * field. */
class CSVFieldCursor
{
  public:
    CSVFieldCursor(const char *pszLine, const char *pszSeparator,
                   bool bKeepQuotes, bool bMergeSeparators)
        : m_pszIter(pszLine), m_pszSep(pszSeparator),
          m_nSepLen(strlen(pszSeparator)), m_bKeepQuotes(bKeepQuotes),
          m_bMerge(bMergeSeparators)
    {
    }

    /* Puts the next field in osField; false when there is none. */
    bool Next(std::string &osField)
    {
        osField.clear();
        if (m_bPendingEmpty)
        {
            m_bPendingEmpty = false;
            return true;
        }
        if (*m_pszIter == '\0')
            return false;

        bool bInString = false;
        bool bEndedBySep = false;
        const char *pszRunStart = m_pszIter;
        while (*m_pszIter != '\0')
        {
            const char ch = *m_pszIter;
            if (!bInString && IsSepAt(m_pszIter))
            {
                osField.append(pszRunStart, m_pszIter - pszRunStart);
                m_pszIter += m_nSepLen;
                if (m_bMerge)
                {
                    while (IsSepAt(m_pszIter))
                        m_pszIter += m_nSepLen;
                }
                bEndedBySep = true;
                break;
            }
            if (ch == '"')
            {
                osField.append(pszRunStart, m_pszIter - pszRunStart);
                if (bInString && m_pszIter[1] == '"')
                {
                    // Two quotes inside quotes give one.
                    osField += '"';
                    m_pszIter += 2;
                }
                else
                {
                    bInString = !bInString;
                    if (m_bKeepQuotes)
                        osField += '"';
                    m_pszIter++;
                }
                pszRunStart = m_pszIter;
                continue;
            }
            m_pszIter++;
        }
        if (!bEndedBySep)
            osField.append(pszRunStart, m_pszIter - pszRunStart);
        else if (*m_pszIter == '\0')
            m_bPendingEmpty = true;
        return true;
    }

  private:
    bool IsSepAt(const char *psz) const
    {
        return m_nSepLen > 0 && *psz == m_pszSep[0] &&
               strncmp(psz, m_pszSep, m_nSepLen) == 0;
    }

    const char *m_pszIter;
    const char *m_pszSep;
    size_t m_nSepLen;
    bool m_bKeepQuotes;
    bool m_bMerge;
    bool m_bPendingEmpty = false;
};

/* A new string list of the fields; an empty line gives an empty list. The
 * caller frees it with QSLDestroy. */
char **CSVSplitLine(const char *pszLine, const char *pszSeparator,
                    bool bKeepQuotes, bool bMergeSeparators)
{
    std::vector<char *> apszFields;
    CSVFieldCursor oCursor(pszLine != nullptr ? pszLine : "", pszSeparator,
                           bKeepQuotes, bMergeSeparators);
    std::string osField;
    while (oCursor.Next(osField))
    {
        char *pszField = static_cast<char *>(QOXMalloc(osField.size() + 1));
        memcpy(pszField, osField.c_str(), osField.size() + 1);
        apszFields.push_back(pszField);
    }
    char **papszList = static_cast<char **>(
        QOXCalloc(apszFields.size() + 1, sizeof(char *)));
    for (size_t i = 0; i < apszFields.size(); ++i)
        papszList[i] = apszFields[i];
    return papszList;
}

/* Field iField of a line split with ",", quotes honoured; false when the
 * line has no such field. */
bool CSVExtractField(const char *pszLine, int iField, std::string &osField)
{
    CSVFieldCursor oCursor(pszLine, ",", false, false);
    for (int i = 0; oCursor.Next(osField); ++i)
    {
        if (i == iField)
            return true;
    }
    return false;
}

/* ======================================================================== */
/*      Comparing keys                                                      */
/* ======================================================================== */

/* The comparison used when a record found earlier is checked again: an
 * integer match also needs the field to be an integer. */
bool CSVCompare(const char *pszFieldValue, const char *pszTarget,
                CSVCompareCriteria eCriteria)
{
    switch (eCriteria)
    {
        case CSVCompareExact:
            return strcmp(pszFieldValue, pszTarget) == 0;
        case CSVCompareNoCase:
            return EQUAL(pszFieldValue, pszTarget);
        case CSVCompareInteger:
            return QOXGetValueType(pszFieldValue) == QOX_VT_INTEGER &&
                   atoi(pszFieldValue) == atoi(pszTarget);
    }
    return false;
}

/* The comparison used while scanning records. */
bool CSVScanMatches(const char *pszFieldValue, const char *pszTarget,
                    CSVCompareCriteria eCriteria)
{
    if (eCriteria == CSVCompareInteger)
        return atoi(pszFieldValue) == atoi(pszTarget);
    return CSVCompare(pszFieldValue, pszTarget, eCriteria);
}

void CSVLowerASCII(std::string &os)
{
    for (char &ch : os)
    {
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    }
}

/* ======================================================================== */
/*      Record readers                                                      */
/* ======================================================================== */

template <class LineReader>
char **CSVReadParseLineGeneric(LineReader &&pfnReadLine,
                               const char *pszDelimiter, bool bHonourStrings,
                               bool bKeepLeadingAndClosingQuotes,
                               bool bMergeDelimiter, bool bSkipBOM)
{
    const char *pszLine = pfnReadLine();
    if (pszLine == nullptr)
        return nullptr;

    if (bSkipBOM)
    {
        const unsigned char *pabyLine =
            reinterpret_cast<const unsigned char *>(pszLine);
        if (pabyLine[0] == 0xEF && pabyLine[1] == 0xBB && pabyLine[2] == 0xBF)
            pszLine += 3;
    }

    if (!bHonourStrings)
        return QSLTokenizeStringComplex(pszLine, pszDelimiter, FALSE, TRUE);

    try
    {
        if (strchr(pszLine, '"') == nullptr)
            return CSVSplitLine(pszLine, pszDelimiter,
                                bKeepLeadingAndClosingQuotes, bMergeDelimiter);

        // A quoted field may hold line ends: while the quotes do not pair
        // up, the record goes on with the next line.
        const auto CountQuotes = [](const char *psz)
        {
            size_t n = 0;
            for (; *psz != '\0'; ++psz)
                n += *psz == '"' ? 1 : 0;
            return n;
        };
        std::string osWorkLine(pszLine);
        size_t nQuoteCount = CountQuotes(pszLine);
        while ((nQuoteCount % 2) == 1)
        {
            pszLine = pfnReadLine();
            if (pszLine == nullptr)
                break;
            osWorkLine += '\n';
            osWorkLine += pszLine;
            nQuoteCount += CountQuotes(pszLine);
        }
        return CSVSplitLine(osWorkLine.c_str(), pszDelimiter,
                            bKeepLeadingAndClosingQuotes, bMergeDelimiter);
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
        return nullptr;
    }
}

bool CSVRecordMatches(char **papszFields, int iKeyField, const char *pszValue,
                      CSVCompareCriteria eCriteria)
{
    return QSLCount(papszFields) > iKeyField &&
           CSVScanMatches(papszFields[iKeyField], pszValue, eCriteria);
}

template <class RecordReader>
char **CSVScanLinesGeneric(RecordReader &&pfnReadRecord, int iKeyField,
                           const char *pszValue, CSVCompareCriteria eCriteria)
{
    if (iKeyField < 0 || pszValue == nullptr)
        return nullptr;
    while (true)
    {
        char **papszFields = pfnReadRecord();
        if (papszFields == nullptr)
            return nullptr;
        if (CSVRecordMatches(papszFields, iKeyField, pszValue, eCriteria))
            return papszFields;
        QSLDestroy(papszFields);
    }
}

int CSVFindFieldName(char **papszFields, const char *pszFieldName)
{
    for (int i = 0; papszFields != nullptr && papszFields[i] != nullptr; ++i)
    {
        if (EQUAL(papszFields[i], pszFieldName))
            return i;
    }
    return -1;
}

/* ======================================================================== */
/*      Support tables                                                      */
/* ======================================================================== */

/* A hash index of one key column under one comparison: key -> first line
 * holding it. */
struct CSVKeyIndex
{
    int keyField = -1;
    CSVCompareCriteria criteria = CSVCompareExact;
    std::unordered_map<std::string, int> textKeys{};
    std::unordered_map<int, int> integerKeys{};
};

struct CSVCachedTable
{
    VUQLFILE *fp = nullptr;
    CSVCachedTable *next = nullptr;
    char *filename = nullptr;
    char **fieldNames = nullptr;
    int *fieldNameLengths = nullptr;
    char **currentRecord = nullptr;
    int fieldCount = 0;
    int lastLine = -1;
    bool nonUniqueKey = false;
    int lineCount = 0;
    char **lines = nullptr;
    int *lineKeys = nullptr;
    char *contents = nullptr;

    /* The search that produced currentRecord: it is only handed out again
     * for the same column under the same comparison. */
    int currentKeyField = -1;
    CSVCompareCriteria currentCriteria = CSVCompareExact;
    std::vector<std::unique_ptr<CSVKeyIndex>> keyIndexes{};
};

/* The block of the thread's CSV-table slot. */
struct CSVTableList
{
    CSVCachedTable *head;
};

void CSVDestroyTable(CSVCachedTable *psTable)
{
    if (psTable->fp != nullptr)
        VUQFCloseL(psTable->fp);
    VUQFree(psTable->filename);
    QSLDestroy(psTable->fieldNames);
    VUQFree(psTable->fieldNameLengths);
    QSLDestroy(psTable->currentRecord);
    VUQFree(psTable->lines);
    VUQFree(psTable->lineKeys);
    VUQFree(psTable->contents);
    delete psTable;
}

void CSVDestroyAllTables(CSVTableList *psList)
{
    while (psList->head != nullptr)
    {
        CSVCachedTable *psNext = psList->head->next;
        CSVDestroyTable(psList->head);
        psList->head = psNext;
    }
}

void CSVFreeTableList(void *pData)
{
    CSVTableList *psList = static_cast<CSVTableList *>(pData);
    if (psList == nullptr)
        return;
    CSVDestroyAllTables(psList);
    VUQFree(psList);
}

/* The calling thread's list, created when bCreate; null when the thread's
 * storage cannot be had. */
CSVTableList *CSVGetTableList(bool bCreate)
{
    int bMemoryError = FALSE;
    CSVTableList *psList = static_cast<CSVTableList *>(
        QOXGetTLSEx(QTLS_CSVTABLEPTR, &bMemoryError));
    if (bMemoryError)
        return nullptr;
    if (psList == nullptr && bCreate)
    {
        psList =
            static_cast<CSVTableList *>(VUQCalloc(1, sizeof(CSVTableList)));
        if (psList == nullptr)
            return nullptr;
        QOXSetTLSWithFreeFuncEx(QTLS_CSVTABLEPTR, psList, CSVFreeTableList,
                                &bMemoryError);
        if (bMemoryError)
        {
            VUQFree(psList);
            return nullptr;
        }
    }
    return psList;
}

/* The thread's table of that file, opened (header read, not loaded) on
 * first access; null when the file does not open. */
CSVCachedTable *CSVAccess(const char *pszFilename)
{
    if (pszFilename == nullptr)
        return nullptr;
    CSVTableList *psList = CSVGetTableList(true);
    if (psList == nullptr)
        return nullptr;
    for (CSVCachedTable *psTable = psList->head; psTable != nullptr;
         psTable = psTable->next)
    {
        if (EQUAL(psTable->filename, pszFilename))
            return psTable;
    }

    VUQLFILE *fp = VUQFOpenL(pszFilename, "rb");
    if (fp == nullptr)
        return nullptr;

    CSVCachedTable *psTable = new (std::nothrow) CSVCachedTable();
    if (psTable == nullptr)
    {
        VUQFCloseL(fp);
        return nullptr;
    }
    psTable->fp = fp;
    psTable->filename = QOXStrdup(pszFilename);
    psTable->next = psList->head;
    psList->head = psTable;

    psTable->fieldNames =
        CSVReadParseLine3L(fp, 0, ",", true, false, false, true);
    psTable->fieldCount = QSLCount(psTable->fieldNames);
    if (psTable->fieldCount > 0)
    {
        psTable->fieldNameLengths = static_cast<int *>(
            QOXCalloc(psTable->fieldCount, sizeof(int)));
        for (int i = 0; i < psTable->fieldCount; ++i)
        {
            psTable->fieldNameLengths[i] =
                static_cast<int>(strlen(psTable->fieldNames[i]));
        }
    }
    return psTable;
}

/* Ends the line starting at pszLine at its first CR or LF outside double
 * quotes (a quote after a backslash does not count), blanks out the whole
 * run of line ends there and returns where the next line starts. */
char *CSVCutLine(char *pszLine)
{
    char *psz = pszLine;
    bool bInQuotes = false;
    for (; *psz != '\0'; ++psz)
    {
        if (*psz == '"' && (psz == pszLine || psz[-1] != '\\'))
            bInQuotes = !bInQuotes;
        else if ((*psz == '\r' || *psz == '\n') && !bInQuotes)
            break;
    }
    while (*psz == '\r' || *psz == '\n')
        *psz++ = '\0';
    return psz;
}

/* Reads the whole table into memory once. On failure the table stays
 * usable through its open file. */
bool CSVIngest(const char *pszFilename)
{
    CSVCachedTable *psTable = CSVAccess(pszFilename);
    if (psTable == nullptr)
    {
        QOXError(QE_Failure, QOXE_FileAccess, "Failed to open file: %s",
                 pszFilename);
        return false;
    }
    if (psTable->contents != nullptr)
        return true;
    if (psTable->fp == nullptr)
        return false;

    VUQLFILE *fp = psTable->fp;
    if (VUQFSeekL(fp, 0, SEEK_END) != 0)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Failed using seek end and tell to get file length: %s",
                 psTable->filename);
        return false;
    }
    const vuq_l_offset nFileLen = VUQFTellL(fp);
    if (nFileLen == static_cast<vuq_l_offset>(-1) ||
        nFileLen >= static_cast<vuq_l_offset>(SIZE_MAX))
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Failed using seek end and tell to get file length: %s",
                 psTable->filename);
        return false;
    }
    VUQRewindL(fp);

    const size_t nSize = static_cast<size_t>(nFileLen);
    char *pszContents = static_cast<char *>(VUQ_MALLOC_VERBOSE(nSize + 1));
    if (pszContents == nullptr)
        return false;
    if (VUQFReadL(pszContents, 1, nSize, fp) != nSize)
    {
        VUQFree(pszContents);
        QOXError(QE_Failure, QOXE_FileAccess, "Read of file %s failed.",
                 psTable->filename);
        return false;
    }
    pszContents[nSize] = '\0';

    // One slot per line end of any convention ("\r\n" counts once).
    size_t nMaxLines = 0;
    for (size_t i = 0; i < nSize; ++i)
    {
        if (pszContents[i] == '\n' ||
            (pszContents[i] == '\r' && pszContents[i + 1] != '\n'))
            ++nMaxLines;
    }
    if (nMaxLines > static_cast<size_t>(INT_MAX))
        nMaxLines = INT_MAX;

    char **papszLines = static_cast<char **>(
        VUQ_CALLOC_VERBOSE(nMaxLines + 1, sizeof(char *)));
    if (papszLines == nullptr)
    {
        VUQFree(pszContents);
        return false;
    }

    // The header is the first line; comment lines are not data.
    int nLineCount = 0;
    char *pszLine = CSVCutLine(pszContents);
    while (*pszLine != '\0' && static_cast<size_t>(nLineCount) < nMaxLines)
    {
        char *pszNext = CSVCutLine(pszLine);
        if (pszLine[0] != '#')
            papszLines[nLineCount++] = pszLine;
        pszLine = pszNext;
    }

    // Integer keys of the first column, kept only while they never
    // decrease, for the binary search.
    int *panLineKeys = nullptr;
    if (nLineCount > 0)
    {
        panLineKeys =
            static_cast<int *>(VUQ_MALLOC2_VERBOSE(nLineCount, sizeof(int)));
    }
    for (int i = 0; panLineKeys != nullptr && i < nLineCount; ++i)
    {
        panLineKeys[i] = atoi(papszLines[i]);
        if (i > 0 && panLineKeys[i] < panLineKeys[i - 1])
        {
            VUQFree(panLineKeys);
            panLineKeys = nullptr;
        }
    }

    psTable->contents = pszContents;
    psTable->lines = papszLines;
    psTable->lineCount = nLineCount;
    psTable->lineKeys = panLineKeys;
    psTable->lastLine = -1;
    VUQFCloseL(psTable->fp);
    psTable->fp = nullptr;
    return true;
}

CSVKeyIndex *CSVGetKeyIndex(CSVCachedTable *psTable, int iKeyField,
                            CSVCompareCriteria eCriteria)
{
    for (const auto &poIndex : psTable->keyIndexes)
    {
        if (poIndex->keyField == iKeyField && poIndex->criteria == eCriteria)
            return poIndex.get();
    }

    auto poIndex = std::make_unique<CSVKeyIndex>();
    poIndex->keyField = iKeyField;
    poIndex->criteria = eCriteria;
    std::string osField;
    for (int i = 0; i < psTable->lineCount; ++i)
    {
        if (!CSVExtractField(psTable->lines[i], iKeyField, osField))
            continue;
        if (eCriteria == CSVCompareInteger)
        {
            poIndex->integerKeys.emplace(atoi(osField.c_str()), i);
        }
        else
        {
            if (eCriteria == CSVCompareNoCase)
                CSVLowerASCII(osField);
            poIndex->textKeys.emplace(osField, i);
        }
    }
    psTable->keyIndexes.push_back(std::move(poIndex));
    return psTable->keyIndexes.back().get();
}

/* Index of the first loaded line whose key field matches, or -1. */
int CSVFindLineIndexed(CSVCachedTable *psTable, int iKeyField,
                       const char *pszValue, CSVCompareCriteria eCriteria)
{
    const CSVKeyIndex *poIndex = CSVGetKeyIndex(psTable, iKeyField, eCriteria);
    if (eCriteria == CSVCompareInteger)
    {
        const auto oIter = poIndex->integerKeys.find(atoi(pszValue));
        return oIter == poIndex->integerKeys.end() ? -1 : oIter->second;
    }
    std::string osKey(pszValue);
    if (eCriteria == CSVCompareNoCase)
        CSVLowerASCII(osKey);
    const auto oIter = poIndex->textKeys.find(osKey);
    return oIter == poIndex->textKeys.end() ? -1 : oIter->second;
}

/* Index of the first loaded line with the integer key, by binary search
 * over the non-decreasing first-column keys, or -1. */
int CSVFindLineBinary(CSVCachedTable *psTable, const char *pszValue)
{
    const int nTarget = atoi(pszValue);
    int nLow = 0;
    int nHigh = psTable->lineCount - 1;
    int nFound = -1;
    while (nLow <= nHigh)
    {
        const int nMiddle = nLow + (nHigh - nLow) / 2;
        const int nKey = psTable->lineKeys[nMiddle];
        if (nKey < nTarget)
            nLow = nMiddle + 1;
        else if (nKey > nTarget)
            nHigh = nMiddle - 1;
        else
        {
            nFound = nMiddle;
            break;
        }
    }
    if (nFound < 0)
        return -1;
    while (nFound > 0 && psTable->lineKeys[nFound - 1] == nTarget)
    {
        --nFound;
        psTable->nonUniqueKey = true;
    }
    return nFound;
}

/* ======================================================================== */
/*      File-name search                                                    */
/* ======================================================================== */

constexpr size_t CSV_NAME_BUFFER = 512;

std::atomic<const char *(*)(const char *)> g_pfnCSVFilenameHook{nullptr};

}  // namespace

/* ======================================================================== */
/*      Record readers                                                      */
/* ======================================================================== */

char **CSVReadParseLine(FILE *fp)
{
    return CSVReadParseLine2(fp, ',');
}

char **CSVReadParseLine2(FILE *fp, char chDelimiter)
{
    if (fp == nullptr)
        return nullptr;
    const char szDelimiter[2] = {chDelimiter, '\0'};
    return CSVReadParseLineGeneric([fp]() { return QOXReadLine(fp); },
                                   szDelimiter, true, false, false, true);
}

char **CSVReadParseLineL(VUQLFILE *fp)
{
    return CSVReadParseLine2L(fp, ',');
}

char **CSVReadParseLine2L(VUQLFILE *fp, char chDelimiter)
{
    const char szDelimiter[2] = {chDelimiter, '\0'};
    return CSVReadParseLine3L(fp, 0, szDelimiter, true, false, false, true);
}

char **CSVReadParseLine3L(VUQLFILE *fp, size_t nMaxLineSize,
                          const char *pszDelimiter, bool bHonourStrings,
                          bool bKeepLeadingAndClosingQuotes,
                          bool bMergeDelimiter, bool bSkipBOM)
{
    if (fp == nullptr || pszDelimiter == nullptr)
        return nullptr;
    const int nMaxCars =
        nMaxLineSize == 0
            ? -1
            : static_cast<int>(nMaxLineSize < static_cast<size_t>(INT_MAX)
                                   ? nMaxLineSize
                                   : INT_MAX);
    return CSVReadParseLineGeneric(
        [fp, nMaxCars]() { return QOXReadLine2L(fp, nMaxCars, nullptr); },
        pszDelimiter, bHonourStrings, bKeepLeadingAndClosingQuotes,
        bMergeDelimiter, bSkipBOM);
}

char **CSVScanLines(FILE *fp, int iKeyField, const char *pszValue,
                    CSVCompareCriteria eCriteria)
{
    if (fp == nullptr)
        return nullptr;
    return CSVScanLinesGeneric([fp]() { return CSVReadParseLine(fp); },
                               iKeyField, pszValue, eCriteria);
}

char **CSVScanLinesL(VUQLFILE *fp, int iKeyField, const char *pszValue,
                     CSVCompareCriteria eCriteria)
{
    if (fp == nullptr)
        return nullptr;
    return CSVScanLinesGeneric([fp]() { return CSVReadParseLineL(fp); },
                               iKeyField, pszValue, eCriteria);
}

int CSVGetFieldId(FILE *fp, const char *pszFieldName)
{
    if (fp == nullptr || pszFieldName == nullptr)
        return -1;
    VUQRewind(fp);
    char **papszFields = CSVReadParseLine(fp);
    const int nField = CSVFindFieldName(papszFields, pszFieldName);
    QSLDestroy(papszFields);
    return nField;
}

int CSVGetFieldIdL(VUQLFILE *fp, const char *pszFieldName)
{
    if (fp == nullptr || pszFieldName == nullptr)
        return -1;
    VUQRewindL(fp);
    char **papszFields = CSVReadParseLineL(fp);
    const int nField = CSVFindFieldName(papszFields, pszFieldName);
    QSLDestroy(papszFields);
    return nField;
}

char CSVDetectSeperator(const char *pszLine)
{
    if (pszLine == nullptr)
        return ',';

    bool bInString = false;
    char chDelimiter = '\0';
    int nCountSpace = 0;
    for (; *pszLine != '\0'; ++pszLine)
    {
        const char ch = *pszLine;
        if (ch == '"')
        {
            if (bInString && pszLine[1] == '"')
                ++pszLine;  // two quotes inside quotes are text
            else
                bInString = !bInString;
        }
        else if (bInString)
        {
            continue;
        }
        else if (ch == ',' || ch == ';' || ch == '\t')
        {
            if (chDelimiter == '\0')
            {
                chDelimiter = ch;
            }
            else if (chDelimiter != ch)
            {
                QOXDebug("CSV",
                         "Inconsistent separator. '%c' and '%c' found. "
                         "Using ',' as default",
                         chDelimiter, ch);
                return ',';
            }
        }
        else if (ch == ' ')
        {
            ++nCountSpace;
        }
    }
    if (chDelimiter != '\0')
        return chDelimiter;
    return nCountSpace > 0 ? ' ' : ',';
}

/* ======================================================================== */
/*      Support tables                                                      */
/* ======================================================================== */

namespace
{

char **CSVScanFileImpl(const char *pszFilename, int iKeyField,
                       const char *pszValue, CSVCompareCriteria eCriteria)
{
    CSVCachedTable *psTable = CSVAccess(pszFilename);
    if (psTable == nullptr)
        return nullptr;
    CSVIngest(pszFilename);

    // Asked again for what was just found: hand it out again.
    if (psTable->currentRecord != nullptr && !psTable->nonUniqueKey &&
        psTable->currentKeyField == iKeyField &&
        psTable->currentCriteria == eCriteria &&
        QSLCount(psTable->currentRecord) > iKeyField &&
        CSVCompare(psTable->currentRecord[iKeyField], pszValue, eCriteria))
    {
        return psTable->currentRecord;
    }

    QSLDestroy(psTable->currentRecord);
    psTable->currentRecord = nullptr;
    psTable->lastLine = -1;

    if (psTable->contents != nullptr)
    {
        const int iLine =
            iKeyField == 0 && eCriteria == CSVCompareInteger &&
                    psTable->lineKeys != nullptr
                ? CSVFindLineBinary(psTable, pszValue)
                : CSVFindLineIndexed(psTable, iKeyField, pszValue, eCriteria);
        if (iLine < 0)
        {
            psTable->lastLine = psTable->lineCount - 1;
            return nullptr;
        }
        psTable->lastLine = iLine;
        psTable->currentRecord =
            CSVSplitLine(psTable->lines[iLine], ",", false, false);
    }
    else if (psTable->fp != nullptr)
    {
        VUQRewindL(psTable->fp);
        QOXReadLineL(psTable->fp);  // the header
        psTable->currentRecord =
            CSVScanLinesL(psTable->fp, iKeyField, pszValue, eCriteria);
    }

    psTable->currentKeyField = iKeyField;
    psTable->currentCriteria = eCriteria;
    return psTable->currentRecord;
}

/* Reports what a failed allocation of the standard library threw. */
void CSVReportException(const std::exception &e)
{
    QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
}

}  // namespace

char **CSVScanFile(const char *pszFilename, int iKeyField,
                   const char *pszValue, CSVCompareCriteria eCriteria)
{
    if (iKeyField < 0 || pszValue == nullptr)
        return nullptr;
    try
    {
        return CSVScanFileImpl(pszFilename, iKeyField, pszValue, eCriteria);
    }
    catch (const std::exception &e)
    {
        CSVReportException(e);
        return nullptr;
    }
}

int CSVGetFileFieldId(const char *pszFilename, const char *pszFieldName)
{
    if (pszFieldName == nullptr)
        return -1;
    CSVCachedTable *psTable = CSVAccess(pszFilename);
    if (psTable == nullptr)
        return -1;
    const int nLength = static_cast<int>(strlen(pszFieldName));
    for (int i = 0; i < psTable->fieldCount; ++i)
    {
        if (psTable->fieldNameLengths[i] == nLength &&
            EQUAL(psTable->fieldNames[i], pszFieldName))
            return i;
    }
    return -1;
}

char **CSVScanFileByName(const char *pszFilename, const char *pszKeyFieldName,
                         const char *pszValue, CSVCompareCriteria eCriteria)
{
    const int iKeyField = CSVGetFileFieldId(pszFilename, pszKeyFieldName);
    if (iKeyField < 0)
        return nullptr;
    return CSVScanFile(pszFilename, iKeyField, pszValue, eCriteria);
}

const char *CSVGetField(const char *pszFilename, const char *pszKeyFieldName,
                        const char *pszKeyFieldValue,
                        CSVCompareCriteria eCriteria,
                        const char *pszTargetField)
{
    if (CSVAccess(pszFilename) == nullptr)
        return "";
    const int iKeyField = CSVGetFileFieldId(pszFilename, pszKeyFieldName);
    if (iKeyField < 0)
        return "";
    char **papszRecord =
        CSVScanFile(pszFilename, iKeyField, pszKeyFieldValue, eCriteria);
    if (papszRecord == nullptr)
        return "";
    const int iTargetField = CSVGetFileFieldId(pszFilename, pszTargetField);
    if (iTargetField < 0 || QSLCount(papszRecord) <= iTargetField)
        return "";
    return papszRecord[iTargetField];
}

char **CSVGetNextLine(const char *pszFilename)
{
    CSVCachedTable *psTable = CSVAccess(pszFilename);
    if (psTable == nullptr)
        return nullptr;
    CSVIngest(pszFilename);

    psTable->nonUniqueKey = true;
    if (psTable->lastLine + 1 >= psTable->lineCount)
        return nullptr;
    psTable->lastLine++;
    QSLDestroy(psTable->currentRecord);
    psTable->currentRecord = nullptr;
    try
    {
        psTable->currentRecord =
            CSVSplitLine(psTable->lines[psTable->lastLine], ",", false, false);
    }
    catch (const std::exception &e)
    {
        CSVReportException(e);
    }
    return psTable->currentRecord;
}

void CSVRewind(const char *pszFilename)
{
    CSVCachedTable *psTable = CSVAccess(pszFilename);
    if (psTable != nullptr)
        psTable->lastLine = -1;
}

void CSVDeaccess(const char *pszFilename)
{
    CSVTableList *psList = CSVGetTableList(false);
    if (pszFilename == nullptr)
    {
        if (psList != nullptr)
            CSVDestroyAllTables(psList);
        QOXReadLine(nullptr);
        return;
    }

    CSVCachedTable *psPrev = nullptr;
    CSVCachedTable *psTable = psList != nullptr ? psList->head : nullptr;
    for (; psTable != nullptr; psPrev = psTable, psTable = psTable->next)
    {
        if (EQUAL(psTable->filename, pszFilename))
            break;
    }
    if (psTable == nullptr)
    {
        QOXDebug("QOX_CSV", "QOXDeaccess( %s ) - no match.", pszFilename);
        return;
    }

    if (psPrev == nullptr)
        psList->head = psTable->next;
    else
        psPrev->next = psTable->next;
    CSVDestroyTable(psTable);
    QOXReadLine(nullptr);
}

/* ======================================================================== */
/*      Finding support files                                               */
/* ======================================================================== */

void SetCSVFilenameHook(const char *(*pfnNewHook)(const char *))
{
    g_pfnCSVFilenameHook.store(pfnNewHook);
}

const char *CSVFilename(const char *pszBasename)
{
    const auto pfnHook = g_pfnCSVFilenameHook.load();
    if (pfnHook != nullptr)
        return pfnHook(pszBasename);
    return VOXADefaultCSVFilename(pszBasename);
}

const char *VOXADefaultCSVFilename(const char *pszBasename)
{
    if (pszBasename == nullptr)
        return nullptr;

    // A table this thread already loaded under a longer path.
    const size_t nBasenameLen = strlen(pszBasename);
    CSVTableList *psList = CSVGetTableList(false);
    for (CSVCachedTable *psTable = psList != nullptr ? psList->head : nullptr;
         psTable != nullptr; psTable = psTable->next)
    {
        const size_t nFullLen = strlen(psTable->filename);
        if (nFullLen > nBasenameLen &&
            strcmp(psTable->filename + nFullLen - nBasenameLen,
                   pszBasename) == 0 &&
            (psTable->filename[nFullLen - nBasenameLen - 1] == '/' ||
             psTable->filename[nFullLen - nBasenameLen - 1] == '\\'))
        {
            return psTable->filename;
        }
    }

    // The name buffer, then one flag byte: VOXA_DATA already pushed.
    int bMemoryError = FALSE;
    char *pszBuffer = static_cast<char *>(
        QOXGetTLSEx(QTLS_CSVDEFAULTFILENAME, &bMemoryError));
    if (!bMemoryError && pszBuffer == nullptr)
    {
        pszBuffer =
            static_cast<char *>(VUQCalloc(1, CSV_NAME_BUFFER + 1));
        if (pszBuffer != nullptr)
            QOXSetTLSWithFreeFuncEx(QTLS_CSVDEFAULTFILENAME, pszBuffer, VUQFree,
                                    &bMemoryError);
        if (bMemoryError)
        {
            VUQFree(pszBuffer);
            pszBuffer = nullptr;
        }
    }
    if (pszBuffer == nullptr)
        return "/not_existing_dir/not_existing_path";

    const char *pszResult = QOXFindFile("voxa", pszBasename);
    if (pszResult != nullptr)
        return pszResult;

    char &bFinderInitialized = pszBuffer[CSV_NAME_BUFFER];
    if (!bFinderInitialized)
    {
        bFinderInitialized = 1;
        const char *pszData = QOXGetConfigOption("VOXA_DATA", nullptr);
        if (pszData != nullptr)
            QOXPushFinderLocation(pszData);
        pszResult = QOXFindFile("voxa", pszBasename);
        if (pszResult != nullptr)
            return pszResult;
    }

    QOXDebug("QOX_CSV",
             "Failed to find file in VOXADefaultCSVFilename.  Returning "
             "original basename: %s",
             pszBasename);
    QOXStrlcpy(pszBuffer, pszBasename, CSV_NAME_BUFFER);
    return pszBuffer;
}
