/*
 * qox_conv_textfiles.cpp: the text-file side of the runtime.
 *
 *  - plain C stream wrappers and the time functions;
 *  - line readers over C streams and over files of the file layer, all
 *    sharing one growing buffer per thread;
 *  - the process-wide table of shared file handles;
 *  - the configuration file with its option and credential sections.
 */
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_multiproc.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "qox_findfile_p.h"

#include <atomic>
#include <string>
#include <vector>

/* ======================================================================== */
/*      Plain stdio wrappers                                                */
/* ======================================================================== */

FILE *VUQFOpen(const char *pszFilename, const char *pszAccess)
{
    if (pszFilename == nullptr || pszAccess == nullptr)
        return nullptr;
    // File names are UTF-8 and the system takes UTF-8 names as they are, so
    // "VOXA_FILENAME_IS_UTF8" needs no conversion here.
    return fopen(pszFilename, pszAccess);
}

int VUQFClose(FILE *fp)
{
    return fclose(fp);
}

int VUQFSeek(FILE *fp, long nOffset, int nWhence)
{
    return fseek(fp, nOffset, nWhence);
}

long VUQFTell(FILE *fp)
{
    return ftell(fp);
}

void VUQRewind(FILE *fp)
{
    rewind(fp);
}

size_t VUQFRead(void *pBuffer, size_t nSize, size_t nCount, FILE *fp)
{
    return fread(pBuffer, nSize, nCount, fp);
}

size_t VUQFWrite(const void *pBuffer, size_t nSize, size_t nCount, FILE *fp)
{
    return fwrite(pBuffer, nSize, nCount, fp);
}

char *VUQFGets(char *pszBuffer, int nBufferSize, FILE *fp)
{
    return fgets(pszBuffer, nBufferSize, fp);
}

int VUQFPuts(const char *pszString, FILE *fp)
{
    return fputs(pszString, fp);
}

int VUQFPutc(int nChar, FILE *fp)
{
    return fputc(nChar, fp);
}

int VUQFGetc(FILE *fp)
{
    return fgetc(fp);
}

int VUQUngetc(int nChar, FILE *fp)
{
    return ungetc(nChar, fp);
}

int VUQFPrintf(FILE *fp, const char *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    const int nRet = vfprintf(fp, pszFormat, args);
    va_end(args);
    return nRet;
}

int VUQFFlush(FILE *fp)
{
    return fflush(fp);
}

int VUQFEof(FILE *fp)
{
    return feof(fp);
}

char *VUQStrerror(int nErrno)
{
    return strerror(nErrno);
}

int VUQStat(const char *pszFilename, VUQStatBuf *pStatBuf)
{
    if (pszFilename == nullptr || pStatBuf == nullptr)
        return -1;
    return stat(pszFilename, pStatBuf);
}

/* ======================================================================== */
/*      Time functions                                                      */
/* ======================================================================== */

int64_t VUQTime(uint32_t *pnTimeToSet)
{
    const time_t nNow = time(nullptr);
    if (pnTimeToSet != nullptr)
        *pnTimeToSet = static_cast<uint32_t>(nNow);
    return static_cast<int64_t>(nNow);
}

const char *VUQCTime(uint32_t nTime)
{
    // ctime_r into a per-thread buffer: the same text as ctime, without the
    // race on the C library's shared one.
    thread_local char szBuffer[64];
    const time_t nWide = static_cast<time_t>(nTime);
    if (ctime_r(&nWide, szBuffer) == nullptr)
        return nullptr;
    return szBuffer;
}

struct tm *VUQGMTime(const int64_t *pnTime, struct tm *poBrokenTime)
{
    if (pnTime == nullptr || poBrokenTime == nullptr)
        return nullptr;
    const time_t nTime = static_cast<time_t>(*pnTime);
    struct tm sResult;
    if (gmtime_r(&nTime, &sResult) == nullptr)
        return nullptr;
    *poBrokenTime = sResult;
    return poBrokenTime;
}

struct tm *VUQLocalTime(const int64_t *pnTime, struct tm *poBrokenTime)
{
    if (pnTime == nullptr || poBrokenTime == nullptr)
        return nullptr;
    const time_t nTime = static_cast<time_t>(*pnTime);
    struct tm sResult;
    if (localtime_r(&nTime, &sResult) == nullptr)
        return nullptr;
    *poBrokenTime = sResult;
    return poBrokenTime;
}

/* ======================================================================== */
/*      The per-thread line buffer                                          */
/* ======================================================================== */

namespace
{

/* The block in the thread's slot: a 32-bit capacity, then the text area. */
constexpr int TEXTLINE_HEADER = static_cast<int>(sizeof(uint32_t));
constexpr int TEXTLINE_INITIAL_BLOCK = 200;

void QOXTextLineFreeBuffer()
{
    int bMemoryError = FALSE;
    void *pBlock = QOXGetTLSEx(QTLS_RLBUFFERINFO, &bMemoryError);
    if (bMemoryError || pBlock == nullptr)
        return;
    VUQFree(pBlock);
    QOXSetTLS(QTLS_RLBUFFERINFO, nullptr, FALSE);
}

}  // namespace

char *QOXReadLineBuffer(int nRequiredSize)
{
    if (nRequiredSize == -1)
    {
        QOXTextLineFreeBuffer();
        return nullptr;
    }
    if (nRequiredSize < 0)
        nRequiredSize = 0;

    int bMemoryError = FALSE;
    uint32_t *pnBlock =
        static_cast<uint32_t *>(QOXGetTLSEx(QTLS_RLBUFFERINFO, &bMemoryError));
    if (bMemoryError)
        return nullptr;

    if (pnBlock == nullptr)
    {
        pnBlock = static_cast<uint32_t *>(VUQMalloc(TEXTLINE_INITIAL_BLOCK));
        if (pnBlock == nullptr)
            return nullptr;
        *pnBlock = TEXTLINE_INITIAL_BLOCK - TEXTLINE_HEADER;
        QOXSetTLS(QTLS_RLBUFFERINFO, pnBlock, TRUE);
    }

    if (static_cast<int64_t>(*pnBlock) - 1 < nRequiredSize)
    {
        constexpr int nSlack = 500;
        if (nRequiredSize > INT_MAX - nSlack - TEXTLINE_HEADER)
        {
            QOXTextLineFreeBuffer();
            QOXError(QE_Failure, QOXE_NoMemory,
                     "QOXReadLineBuffer(): Trying to allocate more than "
                     "2 GB.");
            return nullptr;
        }
        // Grow by at least 500 bytes and at least double, so that a very
        // long line costs a logarithmic number of reallocations.
        int64_t nNewCapacity = static_cast<int64_t>(nRequiredSize) + nSlack;
        const int64_t nDoubled = 2 * static_cast<int64_t>(*pnBlock);
        const int64_t nCeiling = INT_MAX - TEXTLINE_HEADER;
        if (nDoubled > nNewCapacity)
            nNewCapacity = nDoubled < nCeiling ? nDoubled : nCeiling;

        uint32_t *pnNewBlock = static_cast<uint32_t *>(VUQRealloc(
            pnBlock, static_cast<size_t>(nNewCapacity) + TEXTLINE_HEADER));
        if (pnNewBlock == nullptr)
        {
            QOXTextLineFreeBuffer();
            return nullptr;
        }
        pnBlock = pnNewBlock;
        *pnBlock = static_cast<uint32_t>(nNewCapacity);
        QOXSetTLS(QTLS_RLBUFFERINFO, pnBlock, TRUE);
    }

    return reinterpret_cast<char *>(pnBlock + 1);
}

/* ======================================================================== */
/*      Lines of C streams                                                  */
/* ======================================================================== */

char *QOXFGets(char *pszBuffer, int nBufferSize, FILE *fp)
{
    if (nBufferSize <= 0 || pszBuffer == nullptr || fp == nullptr)
        return nullptr;

    const long nOriginalOffset = VUQFTell(fp);
    if (VUQFGets(pszBuffer, nBufferSize, fp) == nullptr)
        return nullptr;

    int nActuallyRead = static_cast<int>(strlen(pszBuffer));
    if (nActuallyRead == 0)
        return nullptr;

    // A full buffer ending in CR may leave the LF of its pair unread.
    if (nBufferSize == nActuallyRead + 1 &&
        pszBuffer[nActuallyRead - 1] == '\r')
    {
        const int chCheck = fgetc(fp);
        if (chCheck != '\n')
        {
            // ungetc would not survive a later ftell in text mode; seek.
            if (VUQFSeek(fp, nOriginalOffset + nActuallyRead, SEEK_SET) != 0)
            {
                QOXError(QE_Failure, QOXE_FileAccess,
                         "Unable to unget a character");
            }
        }
    }

    if (nActuallyRead > 1 && pszBuffer[nActuallyRead - 1] == '\n' &&
        pszBuffer[nActuallyRead - 2] == '\r')
    {
        pszBuffer[nActuallyRead - 2] = '\0';
    }
    else if (pszBuffer[nActuallyRead - 1] == '\n' ||
             pszBuffer[nActuallyRead - 1] == '\r')
    {
        pszBuffer[nActuallyRead - 1] = '\0';
    }

    // fgets does not stop at a lone CR (old Macintosh line end): cut the
    // text there and put the stream just after it.
    char *pszExtraNewline = strchr(pszBuffer, '\r');
    if (pszExtraNewline != nullptr)
        *pszExtraNewline = '\0';
    // A stream without positions (a pipe) cannot be put back: what follows
    // the CR in the buffer is lost rather than the whole stream read away.
    if (pszExtraNewline != nullptr && nOriginalOffset >= 0)
    {
        nActuallyRead = static_cast<int>(pszExtraNewline - pszBuffer) + 1;
        const long nCROffset = nOriginalOffset + nActuallyRead - 1;
        VUQFSeek(fp, nCROffset, SEEK_SET);

        // In text mode the seek may land short of the CR; read up to it.
        int chCheck = fgetc(fp);
        while ((chCheck != '\r' && chCheck != EOF) ||
               VUQFTell(fp) < nOriginalOffset + nActuallyRead)
        {
            static std::atomic<bool> bWarned{false};
            if (!bWarned.exchange(true))
            {
                QOXDebug("QOX", "QOXFGets() correcting for DOS text mode "
                                "translation seek problem.");
            }
            chCheck = fgetc(fp);
            if (chCheck == EOF)
                break;
        }
    }

    return pszBuffer;
}

const char *QOXReadLine(FILE *fp)
{
    if (fp == nullptr)
    {
        QOXReadLineBuffer(-1);
        return nullptr;
    }

    constexpr int nPiece = 128;
    constexpr size_t nMaxLine = 104857600;
    size_t nReadSoFar = 0;
    size_t nBytesReadThisTime = 0;
    char *pszRLBuffer = nullptr;

    do
    {
        if (nReadSoFar > nMaxLine)
            return nullptr;

        pszRLBuffer =
            QOXReadLineBuffer(static_cast<int>(nReadSoFar) + nPiece + 1);
        if (pszRLBuffer == nullptr)
            return nullptr;

        // A failed read leaves the buffer untouched: terminate first.
        pszRLBuffer[nReadSoFar] = '\0';
        if (QOXFGets(pszRLBuffer + nReadSoFar, nPiece, fp) == nullptr &&
            nReadSoFar == 0)
        {
            return nullptr;
        }

        nBytesReadThisTime = strlen(pszRLBuffer + nReadSoFar);
        nReadSoFar += nBytesReadThisTime;
    } while (nBytesReadThisTime >= nPiece - 1 &&
             pszRLBuffer[nReadSoFar - 1] != '\r' &&
             pszRLBuffer[nReadSoFar - 1] != '\n');

    return pszRLBuffer;
}

/* ======================================================================== */
/*      Lines of files of the file layer                                    */
/* ======================================================================== */

const char *QOXReadLineL(VUQLFILE *fp)
{
    return QOXReadLine2L(fp, -1, nullptr);
}

const char *QOXReadLine2L(VUQLFILE *fp, int nMaxCars,
                          const char *const *papszOptions)
{
    int nBufLength = 0;
    return QOXReadLine3L(fp, nMaxCars, &nBufLength, papszOptions);
}

const char *QOXReadLine3L(VUQLFILE *fp, int nMaxCars, int *pnBufLength,
                          const char *const * /* papszOptions */)
{
    int nDummyLength = 0;
    if (pnBufLength == nullptr)
        pnBufLength = &nDummyLength;
    *pnBufLength = 0;

    if (fp == nullptr)
    {
        QOXReadLineBuffer(-1);
        return nullptr;
    }

    // Blocks start small, so that a short line costs one small read and
    // the seek back after it is short; they grow while a line goes on.
    constexpr size_t nFirstBlock = 40;
    constexpr size_t nLargestBlock = 4096;
    constexpr int nMaxLine = 2147483606;
    char achBlock[nLargestBlock];
    size_t nBlockSize = nFirstBlock;
    size_t nKept = 0;  // bytes carried over at the front of the block
    int nLength = 0;
    char *pszRLBuffer = nullptr;

    // Appends a run of line characters; a line that reaches nMaxCars is
    // refused.
    const auto AppendRun = [&](const char *pachRun, size_t nRun) -> bool
    {
        if (nRun == 0)
            return true;
        if (nMaxCars >= 0 &&
            static_cast<int64_t>(nLength) + static_cast<int64_t>(nRun) >=
                nMaxCars)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Maximum number of characters allowed reached.");
            return false;
        }
        memcpy(pszRLBuffer + nLength, pachRun, nRun);
        nLength += static_cast<int>(nRun);
        return true;
    };

    while (true)
    {
        const int64_t nNeeded = static_cast<int64_t>(nLength) +
                                static_cast<int64_t>(nBlockSize) + 1;
        pszRLBuffer = QOXReadLineBuffer(
            static_cast<int>(nNeeded < INT_MAX ? nNeeded : INT_MAX));
        if (pszRLBuffer == nullptr)
            return nullptr;

        const size_t nRead =
            VUQFReadL(achBlock + nKept, 1, nBlockSize - nKept, fp);
        const size_t nAvail = nKept + nRead;
        nKept = 0;
        if (nAvail == 0)
        {
            if (nLength == 0)
                return nullptr;
            break;
        }

        // Every byte but the last can be judged with its successor.
        const size_t nExaminable = nAvail - 1;
        size_t i = 0;
        while (i < nExaminable && achBlock[i] != '\r' && achBlock[i] != '\n')
            ++i;
        if (!AppendRun(achBlock, i))
            return nullptr;
        const bool bLineEnded = i < nExaminable;
        if (bLineEnded)
        {
            const char ch = achBlock[i];
            const char chNext = achBlock[i + 1];
            i += ((ch == '\r' && chNext == '\n') ||
                  (ch == '\n' && chNext == '\r'))
                     ? 2
                     : 1;

            // Put the file just after the line end.
            const size_t nUnexamined = nAvail - i;
            if (nUnexamined > 0)
            {
                const vuq_l_offset nPos = VUQFTellL(fp);
                if (VUQFSeekL(fp, nPos - nUnexamined, SEEK_SET) != 0)
                    return nullptr;
            }
            break;
        }

        const char chLast = achBlock[nAvail - 1];
        if (nAvail < nBlockSize)
        {
            // A short block: the end of the file.
            if (chLast != '\r' && chLast != '\n' && !AppendRun(&chLast, 1))
                return nullptr;
            break;
        }

        // The last byte of a full block may be the first half of a pair.
        achBlock[0] = chLast;
        nKept = 1;

        if (nLength > nMaxLine)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Too big line : more than 2 billion characters!.");
            QOXReadLineBuffer(-1);
            return nullptr;
        }
        nBlockSize = nBlockSize * 2 < nLargestBlock ? nBlockSize * 2
                                                    : nLargestBlock;
    }

    pszRLBuffer[nLength] = '\0';
    *pnBufLength = nLength;
    return pszRLBuffer;
}

/* ======================================================================== */
/*      Shared files                                                        */
/* ======================================================================== */

namespace
{

QOXMutex *g_hSharedFileMutex = nullptr;
/* Guarded by g_hSharedFileMutex; g_anSharedFilePIDs runs parallel to it. */
std::vector<QOXSharedFileEntry> g_asSharedFiles;
std::vector<int64_t> g_anSharedFilePIDs;

}  // namespace

void *QOXOpenShared(const char *pszFilename, const char *pszAccess, int bLarge)
{
    if (pszFilename == nullptr || pszAccess == nullptr)
        return nullptr;

    QOXMutexHolder oHolder(&g_hSharedFileMutex);
    const int64_t nPID = QOXGetPID();
    const int bLargeFlag = bLarge ? 1 : 0;

    // Only read handles are safe to hand out twice.
    if (EQUAL(pszAccess, "rb") || EQUAL(pszAccess, "rb+"))
    {
        for (size_t i = 0; i < g_asSharedFiles.size(); ++i)
        {
            QOXSharedFileEntry &sEntry = g_asSharedFiles[i];
            if (strcmp(sEntry.pszFilename, pszFilename) == 0 &&
                sEntry.bLarge == bLargeFlag &&
                EQUAL(sEntry.pszAccess, pszAccess) &&
                g_anSharedFilePIDs[i] == nPID)
            {
                sEntry.nRefCount++;
                return sEntry.fp;
            }
        }
    }

    void *fp = nullptr;
    if (bLargeFlag)
        fp = VUQFOpenL(pszFilename, pszAccess);
    else
        fp = VUQFOpen(pszFilename, pszAccess);
    if (fp == nullptr)
        return nullptr;

    try
    {
        g_asSharedFiles.reserve(g_asSharedFiles.size() + 1);
        g_anSharedFilePIDs.reserve(g_anSharedFilePIDs.size() + 1);
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
        if (bLargeFlag)
            VUQFCloseL(static_cast<VUQLFILE *>(fp));
        else
            VUQFClose(static_cast<FILE *>(fp));
        return nullptr;
    }

    QOXSharedFileEntry sEntry;
    sEntry.fp = fp;
    sEntry.nRefCount = 1;
    sEntry.bLarge = bLargeFlag;
    sEntry.pszFilename = QOXStrdup(pszFilename);
    sEntry.pszAccess = QOXStrdup(pszAccess);
    g_asSharedFiles.push_back(sEntry);
    g_anSharedFilePIDs.push_back(nPID);
    return fp;
}

void QOXCloseShared(void *fp)
{
    QOXMutexHolder oHolder(&g_hSharedFileMutex);

    size_t i = 0;
    for (; i < g_asSharedFiles.size(); ++i)
    {
        if (g_asSharedFiles[i].fp == fp)
            break;
    }
    if (fp == nullptr || i == g_asSharedFiles.size())
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Unable to find file handle %p in QOXCloseShared().", fp);
        return;
    }

    QOXSharedFileEntry &sEntry = g_asSharedFiles[i];
    if (--sEntry.nRefCount > 0)
        return;

    if (sEntry.bLarge)
    {
        if (VUQFCloseL(static_cast<VUQLFILE *>(sEntry.fp)) != 0)
        {
            QOXError(QE_Failure, QOXE_FileAccess, "Error while closing %s",
                     sEntry.pszFilename);
        }
    }
    else
    {
        VUQFClose(static_cast<FILE *>(sEntry.fp));
    }
    VUQFree(sEntry.pszFilename);
    VUQFree(sEntry.pszAccess);

    // The table's order does not matter: fill the hole with the last entry.
    g_asSharedFiles[i] = g_asSharedFiles.back();
    g_anSharedFilePIDs[i] = g_anSharedFilePIDs.back();
    g_asSharedFiles.pop_back();
    g_anSharedFilePIDs.pop_back();
    if (g_asSharedFiles.empty())
    {
        std::vector<QOXSharedFileEntry>().swap(g_asSharedFiles);
        std::vector<int64_t>().swap(g_anSharedFilePIDs);
    }
}

QOXSharedFileEntry *QOXGetSharedList(int *pnCount)
{
    if (pnCount != nullptr)
        *pnCount = static_cast<int>(g_asSharedFiles.size());
    return g_asSharedFiles.empty() ? nullptr : g_asSharedFiles.data();
}

void QOXDumpSharedList(FILE *fp)
{
    if (g_asSharedFiles.empty())
        return;

    const int nCount = static_cast<int>(g_asSharedFiles.size());
    if (fp == nullptr)
        QOXDebug("QOX", "%d Shared files open.", nCount);
    else
        fprintf(fp, "%d Shared files open.\n", nCount);

    for (const QOXSharedFileEntry &sEntry : g_asSharedFiles)
    {
        if (fp == nullptr)
            QOXDebug("QOX", "%2d %d %4s %s", sEntry.nRefCount, sEntry.bLarge,
                     sEntry.pszAccess, sEntry.pszFilename);
        else
            fprintf(fp, "%2d %d %4s %s\n", sEntry.nRefCount, sEntry.bLarge,
                    sEntry.pszAccess, sEntry.pszFilename);
    }
}

void QOXCleanupSharedFileMutex(void)
{
    if (g_hSharedFileMutex != nullptr)
    {
        QOXDestroyMutex(g_hSharedFileMutex);
        g_hSharedFileMutex = nullptr;
    }
}

/* ======================================================================== */
/*      Configuration file                                                  */
/* ======================================================================== */

namespace
{

bool QOXConfigLineIsBlank(const char *pszLine)
{
    for (; *pszLine != '\0'; ++pszLine)
    {
        if (!isspace(static_cast<unsigned char>(*pszLine)))
            return false;
    }
    return true;
}

/* The system-wide file: voxa/voxarc under the installation's configuration
 * directory. */
std::string QOXConfigSystemFile()
{
    const std::string osDir =
        QOXFormFilename(QOXGetInstallSysConfDir().c_str(), "voxa", nullptr);
    return QOXFormFilename(osDir.c_str(), "voxarc", nullptr);
}

/* Applies every line of an open configuration file. */
void QOXConfigApplyLines(VUQLFILE *fp, bool bOverrideEnvVars)
{
    bool bInConfigOptions = false;
    bool bInCredentials = false;
    bool bInSubsection = false;
    std::string osPathPrefix;

    const char *pszLine = nullptr;
    int nLineLength = 0;
    while ((pszLine = QOXReadLine3L(fp, -1, &nLineLength, nullptr)) != nullptr)
    {
        if (pszLine[0] == '#' || QOXConfigLineIsBlank(pszLine))
            continue;

        if (strcmp(pszLine, "[configoptions]") == 0)
        {
            bInConfigOptions = true;
            bInCredentials = false;
        }
        else if (strcmp(pszLine, "[credentials]") == 0)
        {
            osPathPrefix.clear();
            bInConfigOptions = false;
            bInCredentials = true;
            bInSubsection = false;
        }
        else if (bInCredentials)
        {
            if (STARTS_WITH(pszLine, "[."))
            {
                osPathPrefix.clear();
                bInSubsection = true;
            }
            else if (!bInSubsection)
            {
                if (pszLine[0] == '[')
                {
                    bInConfigOptions = false;
                    bInCredentials = false;
                }
                else
                {
                    QOXError(QE_Warning, QOXE_Generic,
                             "Ignoring content in [credential] section that "
                             "is not in a [.xxxxx] subsection");
                }
            }
            else
            {
                char *pszKey = nullptr;
                const char *pszValue = QOXParseNameValue(pszLine, &pszKey);
                if (pszKey != nullptr && pszValue != nullptr)
                {
                    if (strcmp(pszKey, "path") == 0)
                    {
                        if (osPathPrefix.empty())
                        {
                            osPathPrefix = pszValue;
                        }
                        else
                        {
                            QOXError(QE_Warning, QOXE_Generic,
                                     "Duplicated 'path' key in the same "
                                     "subsection. Ignoring %s=%s",
                                     pszKey, pszValue);
                        }
                    }
                    else if (osPathPrefix.empty())
                    {
                        QOXError(QE_Warning, QOXE_Generic,
                                 "First entry in a credentials subsection "
                                 "should be 'path'.");
                    }
                    else
                    {
                        VUQSetCredential(osPathPrefix.c_str(), pszKey,
                                         pszValue);
                    }
                }
                VUQFree(pszKey);
            }
        }
        else if (pszLine[0] == '[')
        {
            bInConfigOptions = false;
            bInCredentials = false;
        }
        else if (bInConfigOptions)
        {
            char *pszKey = nullptr;
            const char *pszValue = QOXParseNameValue(pszLine, &pszKey);
            if (pszKey != nullptr && pszValue != nullptr)
            {
                // Unless told otherwise, the environment wins.
                if (bOverrideEnvVars || getenv(pszKey) == nullptr)
                    QOXSetConfigOption(pszKey, pszValue);
            }
            VUQFree(pszKey);
        }
    }
}

}  // namespace

void QOXLoadConfigOptionsFromFile(const char *pszFilename, int bOverrideEnvVars)
{
    if (pszFilename == nullptr)
        return;
    VUQLFILE *fp = VUQFOpenL(pszFilename, "rb");
    if (fp == nullptr)
        return;

    QOXDebug("QOX", "Loading configuration from %s", pszFilename);
    try
    {
        QOXConfigApplyLines(fp, bOverrideEnvVars != 0);
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
    }
    VUQFCloseL(fp);
}

namespace
{

void QOXConfigLoadPredefined()
{
    // Copy the option: the file may set options, which may move it.
    const char *pszFile = QOXGetConfigOption("VOXA_CONFIG_FILE", nullptr);
    if (pszFile != nullptr)
    {
        const std::string osFile(pszFile);
        QOXLoadConfigOptionsFromFile(osFile.c_str(), FALSE);
        return;
    }

    const std::string osSystemFile = QOXConfigSystemFile();
    if (!osSystemFile.empty())
        QOXLoadConfigOptionsFromFile(osSystemFile.c_str(), FALSE);

    const char *pszHome = QOXGetConfigOption("HOME", nullptr);
    if (pszHome != nullptr)
    {
        const std::string osDir = QOXFormFilename(pszHome, ".voxa", nullptr);
        const std::string osUserFile =
            QOXFormFilename(osDir.c_str(), "voxarc", nullptr);
        QOXLoadConfigOptionsFromFile(osUserFile.c_str(), FALSE);
    }
}

}  // namespace

void QOXLoadConfigOptionsFromPredefinedFiles(void)
{
    try
    {
        QOXConfigLoadPredefined();
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
    }
}
