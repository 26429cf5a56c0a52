/*
 * qox_path.cpp: splitting, joining and rewriting paths and file names.
 *
 * These are pure string operations, called all over the drivers, often
 * nested (QOXFormFilename(QOXGetPath(x), QOXGetBasename(y), "aux")). To
 * spare callers any memory management the results live in a per-thread ring
 * of ten buffers that are reused in turn; nothing here allocates once a
 * thread has its ring.
 */
#include "qox_conv.h"
#include "qox_multiproc.h"
#include "qox_string.h"

#include <unistd.h>

namespace
{

constexpr int PATH_RING_SIZE = 10;
constexpr size_t PATH_BUF_SIZE = 2048;
/* The ring block: a 32-bit index followed by the buffers. */
constexpr size_t PATH_RING_HEADER = sizeof(int32_t);

/* Every path built here, including those of URL-like and virtual file
 * systems, takes the slash. */
constexpr const char *PATH_SEP = "/";

inline bool QOXPathIsSep(char ch)
{
    return ch == '/' || ch == '\\';
}

/* The next buffer of the calling thread's ring, or null when the ring
 * cannot be had. */
char *QOXPathNextBuffer()
{
    int bMemoryError = FALSE;
    char *pRing = static_cast<char *>(QOXGetTLSEx(QTLS_PATHBUF, &bMemoryError));
    if (bMemoryError)
        return nullptr;
    if (pRing == nullptr)
    {
        pRing = static_cast<char *>(VUQ_CALLOC_VERBOSE(
            1, PATH_RING_HEADER + PATH_RING_SIZE * PATH_BUF_SIZE));
        if (pRing == nullptr)
            return nullptr;
        QOXSetTLS(QTLS_PATHBUF, pRing, TRUE);
    }
    int32_t nIndex;
    memcpy(&nIndex, pRing, sizeof(nIndex));
    char *pszBuffer = pRing + PATH_RING_HEADER + nIndex * PATH_BUF_SIZE;
    nIndex = (nIndex + 1) % PATH_RING_SIZE;
    memcpy(pRing, &nIndex, sizeof(nIndex));
    return pszBuffer;
}

const char *QOXPathTooSmall(char *pszBuffer)
{
    QOXError(QE_Failure, QOXE_Generic, "Destination buffer too small");
    if (pszBuffer == nullptr)
        return "";
    pszBuffer[0] = '\0';
    return pszBuffer;
}

/* One piece of a result: text and length. */
struct QOXPathPiece
{
    const char *pszText;
    size_t nLen;
};

/* Joins the pieces into the next ring buffer. A piece may point into the
 * very buffer being written (a result passed back after ten calls), so the
 * pieces are staged through a copy in that case. */
const char *QOXPathStore(const QOXPathPiece *pasPieces, int nPieces)
{
    char *pszBuffer = QOXPathNextBuffer();
    if (pszBuffer == nullptr)
        return QOXPathTooSmall(nullptr);

    const uintptr_t nBufStart = reinterpret_cast<uintptr_t>(pszBuffer);
    const uintptr_t nBufEnd = nBufStart + PATH_BUF_SIZE;
    size_t nTotal = 0;
    bool bOverlap = false;
    for (int i = 0; i < nPieces; ++i)
    {
        nTotal += pasPieces[i].nLen;
        const uintptr_t nStart =
            reinterpret_cast<uintptr_t>(pasPieces[i].pszText);
        if (pasPieces[i].nLen > 0 && nStart + pasPieces[i].nLen > nBufStart &&
            nStart < nBufEnd)
            bOverlap = true;
    }
    if (nTotal >= PATH_BUF_SIZE)
        return QOXPathTooSmall(pszBuffer);

    char szStaging[PATH_BUF_SIZE];
    char *pszTarget = bOverlap ? szStaging : pszBuffer;
    size_t nPos = 0;
    for (int i = 0; i < nPieces; ++i)
    {
        if (pasPieces[i].nLen)
            memcpy(pszTarget + nPos, pasPieces[i].pszText, pasPieces[i].nLen);
        nPos += pasPieces[i].nLen;
    }
    if (bOverlap)
        memcpy(pszBuffer, szStaging, nTotal);
    pszBuffer[nTotal] = '\0';
    return pszBuffer;
}

const char *QOXPathStore1(const char *pszText, size_t nLen)
{
    const QOXPathPiece sPiece = {pszText, nLen};
    return QOXPathStore(&sPiece, 1);
}

/* Position just after the last separator, 0 when there is none. */
size_t QOXPathFilenameStart(const char *pszPath)
{
    const char *pszLast = nullptr;
    for (const char *p = pszPath; *p; ++p)
    {
        if (QOXPathIsSep(*p))
            pszLast = p;
    }
    return pszLast ? static_cast<size_t>(pszLast - pszPath) + 1 : 0;
}

/* Position of the dot that starts the extension of the file name that
 * begins at nStart, or the length of the path when there is none. A dot in
 * first position of the file name starts no extension. */
size_t QOXPathExtensionDot(const char *pszPath, size_t nStart, size_t nLen)
{
    for (size_t i = nLen; i > nStart + 1;)
    {
        --i;
        if (pszPath[i] == '.')
            return i;
    }
    return nLen;
}

}  // namespace

/************************************************************************/
/*                      Splitting a path into parts                     */
/************************************************************************/

const char *QOXGetFilename(const char *pszFullFilename)
{
    if (pszFullFilename == nullptr)
        return "";
    return pszFullFilename + QOXPathFilenameStart(pszFullFilename);
}

const char *QOXGetPath(const char *pszFilename)
{
    if (pszFilename == nullptr)
        pszFilename = "";
    size_t nLen = QOXPathFilenameStart(pszFilename);
    /* Drop the separator itself, unless it is all there is ("/x"). */
    if (nLen > 1)
        --nLen;
    return QOXPathStore1(pszFilename, nLen);
}

const char *QOXGetDirname(const char *pszFilename)
{
    if (pszFilename == nullptr)
        pszFilename = "";
    if (QOXPathFilenameStart(pszFilename) == 0)
        return QOXPathStore1(".", 1);
    return QOXGetPath(pszFilename);
}

const char *QOXGetBasename(const char *pszFullFilename)
{
    if (pszFullFilename == nullptr)
        pszFullFilename = "";
    const size_t nStart = QOXPathFilenameStart(pszFullFilename);
    const size_t nLen = strlen(pszFullFilename);
    const size_t nDot = QOXPathExtensionDot(pszFullFilename, nStart, nLen);
    return QOXPathStore1(pszFullFilename + nStart, nDot - nStart);
}

const char *QOXGetExtension(const char *pszFullFilename)
{
    if (pszFullFilename == nullptr || pszFullFilename[0] == '\0')
        return QOXPathStore1("", 0);
    const size_t nStart = QOXPathFilenameStart(pszFullFilename);
    const size_t nLen = strlen(pszFullFilename);
    const size_t nDot = QOXPathExtensionDot(pszFullFilename, nStart, nLen);
    /* A long "extension" is rather the tail of a name with dots in it. */
    if (nDot == nLen || nLen - nDot - 1 > 10)
        return QOXPathStore1("", 0);
    return QOXPathStore1(pszFullFilename + nDot + 1, nLen - nDot - 1);
}

const char *QOXCleanTrailingSlash(const char *pszPath)
{
    if (pszPath == nullptr)
        pszPath = "";
    size_t nLen = strlen(pszPath);
    if (nLen > 0 && QOXPathIsSep(pszPath[nLen - 1]))
        --nLen;
    return QOXPathStore1(pszPath, nLen);
}

/************************************************************************/
/*                          Forming paths                               */
/************************************************************************/

const char *QOXResetExtension(const char *pszPath, const char *pszExt)
{
    if (pszPath == nullptr)
        pszPath = "";
    if (pszExt == nullptr)
        pszExt = "";
    size_t nLen = strlen(pszPath);
    /* Only a dot of the last component is an extension. */
    for (size_t i = nLen; i > 1;)
    {
        --i;
        const char ch = pszPath[i];
        if (ch == '/' || ch == '\\' || ch == ':')
            break;
        if (ch == '.')
        {
            nLen = i;
            break;
        }
    }
    const QOXPathPiece asPieces[] = {
        {pszPath, nLen}, {".", 1}, {pszExt, strlen(pszExt)}};
    return QOXPathStore(asPieces, 3);
}

const char *QOXFormFilename(const char *pszPath, const char *pszBasename,
                            const char *pszExtension)
{
    if (pszBasename == nullptr)
        pszBasename = "";
    if (pszBasename[0] == '.' &&
        (pszBasename[1] == '/' || pszBasename[1] == '\\'))
        pszBasename += 2;
    if (pszPath == nullptr)
        pszPath = "";
    if (pszExtension == nullptr)
        pszExtension = "";

    size_t nLenPath = strlen(pszPath);
    const char *pszAddedPathSep = "";

    if (strcmp(pszBasename, "..") == 0 && !QOXIsFilenameRelative(pszPath))
    {
        /* "/a/b" + ".." is "/a": climb instead of piling up "..". */
        if (nLenPath > 0 && QOXPathIsSep(pszPath[nLenPath - 1]))
            --nLenPath;
        const size_t nLenNoTrailing = nLenPath;
        while (nLenPath > 0 && !QOXPathIsSep(pszPath[nLenPath - 1]))
            --nLenPath;
        if (nLenPath == 1 && pszPath[0] == '/')
        {
            pszBasename = "";
        }
        else if ((nLenPath > 1 && pszPath[0] == '/') ||
                 (nLenPath > 2 && pszPath[1] == ':') ||
                 (nLenPath > 6 && strncmp(pszPath, "\\\\$\\", 4) == 0))
        {
            --nLenPath;
            pszBasename = "";
        }
        else
        {
            /* No parent to climb to (a drive or server root): keep "..". */
            nLenPath = nLenNoTrailing;
            pszAddedPathSep = PATH_SEP;
        }
    }
    else if (nLenPath > 0 && !QOXPathIsSep(pszPath[nLenPath - 1]))
    {
        pszAddedPathSep = PATH_SEP;
    }

    const char *pszAddedExtSep =
        (pszExtension[0] != '\0' && pszExtension[0] != '.') ? "." : "";

    const QOXPathPiece asPieces[] = {
        {pszPath, nLenPath},
        {pszAddedPathSep, strlen(pszAddedPathSep)},
        {pszBasename, strlen(pszBasename)},
        {pszAddedExtSep, strlen(pszAddedExtSep)},
        {pszExtension, strlen(pszExtension)}};
    return QOXPathStore(asPieces, 5);
}

const char *QOXProjectRelativeFilename(const char *pszProjectDir,
                                       const char *pszSecondaryFilename)
{
    if (pszSecondaryFilename == nullptr || pszProjectDir == nullptr ||
        pszProjectDir[0] == '\0' ||
        !QOXIsFilenameRelative(pszSecondaryFilename))
        return pszSecondaryFilename;

    const size_t nLenDir = strlen(pszProjectDir);
    const char *pszAddedSep =
        QOXPathIsSep(pszProjectDir[nLenDir - 1]) ? "" : PATH_SEP;
    const QOXPathPiece asPieces[] = {
        {pszProjectDir, nLenDir},
        {pszAddedSep, strlen(pszAddedSep)},
        {pszSecondaryFilename, strlen(pszSecondaryFilename)}};
    return QOXPathStore(asPieces, 3);
}

/************************************************************************/
/*                      Relative and absolute paths                     */
/************************************************************************/

int QOXIsFilenameRelative(const char *pszFilename)
{
    if (pszFilename == nullptr || pszFilename[0] == '\0')
        return TRUE;
    /* Drive letters and URLs. */
    if ((pszFilename[1] == ':' &&
         (pszFilename[2] == '\\' || pszFilename[2] == '/')) ||
        strstr(pszFilename + 1, "://") != nullptr)
        return FALSE;
    if (STARTS_WITH(pszFilename, "\\\\?\\"))
        return FALSE;
    if (pszFilename[0] == '/' || pszFilename[0] == '\\')
        return FALSE;
    return TRUE;
}

const char *QOXExtractRelativePath(const char *pszBaseDir,
                                   const char *pszTarget, int *pbGotRelative)
{
    int bGotRelative = FALSE;
    const char *pszResult = pszTarget;

    if (pszBaseDir != nullptr && pszTarget != nullptr)
    {
        const size_t nBaseLen = strlen(pszBaseDir);
        if ((nBaseLen == 0 || strcmp(pszBaseDir, ".") == 0) &&
            QOXIsFilenameRelative(pszTarget))
        {
            bGotRelative = TRUE;
        }
        else if (nBaseLen > 0 && EQUALN(pszBaseDir, pszTarget, nBaseLen) &&
                 QOXPathIsSep(pszTarget[nBaseLen]))
        {
            bGotRelative = TRUE;
            pszResult = pszTarget + nBaseLen + 1;
        }
    }

    if (pbGotRelative != nullptr)
        *pbGotRelative = bGotRelative;
    return pszResult;
}

/************************************************************************/
/*                        The process environment                       */
/************************************************************************/

const char *QOXGetHomeDir(void)
{
    return QOXGetConfigOption("HOME", nullptr);
}

const char *QOXExpandTilde(const char *pszFilename)
{
    if (pszFilename == nullptr || !STARTS_WITH(pszFilename, "~/"))
        return pszFilename;
    const char *pszHome = QOXGetConfigOption("HOME", nullptr);
    if (pszHome == nullptr)
        return pszFilename;
    return QOXFormFilename(pszHome, pszFilename + 2, nullptr);
}

char *QOXGetCurrentDir(void)
{
    /* getcwd sizes the block itself; it comes from the C heap, which is
     * what VUQFree releases. */
    return getcwd(nullptr, 0);
}

/************************************************************************/
/*                           Naming new files                           */
/************************************************************************/

const char *QOXLaunderForFilename(const char *pszName,
                                  const char * /* pszOutputEncoding */)
{
    char *pszResult =
        const_cast<char *>(QOXSPrintf("%s", pszName ? pszName : ""));
    for (char *p = pszResult; *p; ++p)
    {
        switch (*p)
        {
            case '"':
            case '*':
            case '/':
            case ':':
            case '<':
            case '>':
            case '?':
            case '\\':
                *p = '_';
                break;
            default:
                break;
        }
    }
    return pszResult;
}

const char *QOXGenerateTempFilename(const char *pszStem)
{
    const char *pszDir = QOXGetConfigOption("QOX_TMPDIR", nullptr);
    if (pszDir == nullptr)
        pszDir = QOXGetConfigOption("TMPDIR", nullptr);
    if (pszDir == nullptr)
        pszDir = QOXGetConfigOption("TEMP", nullptr);
    if (pszDir == nullptr)
        pszDir = ".";

    static volatile int nTempFileCounter = 0;
    const int nCounter = QOXAtomicAdd(&nTempFileCounter, 1);

    /* A name that does not fit here would not fit the result either. */
    char szName[PATH_BUF_SIZE];
    const int nLen = snprintf(szName, sizeof(szName), "%s_%d_%d",
                              pszStem ? pszStem : "",
                              QOXGetCurrentProcessID(), nCounter);
    if (nLen < 0 || static_cast<size_t>(nLen) >= sizeof(szName))
        return QOXPathTooSmall(QOXPathNextBuffer());
    return QOXFormFilename(pszDir, szName, nullptr);
}

char **QOXCorrespondingPaths(const char *pszOldFilename,
                             const char *pszNewFilename, char **papszFileList)
{
    if (papszFileList == nullptr || papszFileList[0] == nullptr)
        return nullptr;
    if (pszOldFilename == nullptr || pszNewFilename == nullptr)
        return nullptr;

    if (papszFileList[1] == nullptr &&
        strcmp(pszOldFilename, papszFileList[0]) == 0)
        return QSLAddString(nullptr, pszNewFilename);

    /* Copies: the ring buffers would not outlive the loop below. */
    char szOldPath[PATH_BUF_SIZE];
    char szOldBasename[PATH_BUF_SIZE];
    char szNewBasename[PATH_BUF_SIZE];
    char szNewPath[PATH_BUF_SIZE];
    QOXStrlcpy(szOldPath, QOXGetPath(pszOldFilename), sizeof(szOldPath));
    QOXStrlcpy(szOldBasename, QOXGetBasename(pszOldFilename),
               sizeof(szOldBasename));
    QOXStrlcpy(szNewBasename, QOXGetBasename(pszNewFilename),
               sizeof(szNewBasename));
    QOXStrlcpy(szNewPath, QOXGetPath(pszNewFilename), sizeof(szNewPath));
    const size_t nOldBasenameLen = strlen(szOldBasename);
    const bool bSameBasename = strcmp(szOldBasename, szNewBasename) == 0;

    if (!bSameBasename)
    {
        for (int i = 0; papszFileList[i] != nullptr; ++i)
        {
            const char *pszFile = papszFileList[i];
            if (strcmp(szOldBasename, QOXGetBasename(pszFile)) == 0)
                continue;
            const char *pszFileName = QOXGetFilename(pszFile);
            if (!EQUALN(pszFileName, szOldBasename, nOldBasenameLen) ||
                pszFileName[nOldBasenameLen] != '.' ||
                !EQUAL(QOXGetPath(pszFile), szOldPath))
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Unable to rename fileset due irregular basenames.");
                return nullptr;
            }
        }

        /* The new name must keep the old name's tail, else the other
         * files' extensions could not follow it. */
        const char *pszOldTail =
            QOXGetFilename(pszOldFilename) + nOldBasenameLen;
        const char *pszNewTail =
            QOXGetFilename(pszNewFilename) + strlen(szNewBasename);
        if (strcmp(pszOldTail, pszNewTail) != 0)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Unable to rename fileset due to irregular filename "
                     "correspondence.");
            return nullptr;
        }
    }

    char **papszNewList = nullptr;
    for (int i = 0; papszFileList[i] != nullptr; ++i)
    {
        const char *pszFileName = QOXGetFilename(papszFileList[i]);
        const char *pszNewName =
            bSameBasename
                ? QOXFormFilename(szNewPath, pszFileName, nullptr)
                : QOXFormFilename(szNewPath, szNewBasename,
                                  pszFileName + nOldBasenameLen);
        papszNewList = QSLAddString(papszNewList, pszNewName);
    }
    return papszNewList;
}
