/*
 * voxaopeninfo.cpp: the open-information record that every driver's
 * identify and open functions receive, and the registry of names whose
 * header is served from memory instead of from the file.
 */
#include "voxa_priv.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_multiproc.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace
{

/* Names whose header comes from memory: database drivers register the file
 * they hold open so that no other driver reopens it. */
struct NonOpenableFile
{
    int nRefCount = 0;
    std::vector<unsigned char> abyHeader{};  // zero-terminated copy
    int nHeaderBytes = 0;
};

std::mutex g_oNonOpenableMutex;
std::map<std::string, NonOpenableFile> *g_poNonOpenableFiles = nullptr;

/* A private copy of the registered header, so that the entry may go away
 * while the record is in use. */
bool LookupNonOpenableFile(const char *pszFilename, unsigned char **ppabyHeader,
                           int *pnHeaderBytes)
{
    std::lock_guard<std::mutex> oLock(g_oNonOpenableMutex);
    if (g_poNonOpenableFiles == nullptr)
        return false;
    auto oIter = g_poNonOpenableFiles->find(pszFilename);
    if (oIter == g_poNonOpenableFiles->end())
        return false;
    const NonOpenableFile &oEntry = oIter->second;
    *pnHeaderBytes = oEntry.nHeaderBytes;
    *ppabyHeader = static_cast<unsigned char *>(
        QOXMalloc(static_cast<size_t>(oEntry.nHeaderBytes) + 1));
    memcpy(*ppabyHeader, oEntry.abyHeader.data(),
           static_cast<size_t>(oEntry.nHeaderBytes) + 1);
    return true;
}

constexpr int OPEN_INFO_MIN_INGESTED_BYTES = 1024;
constexpr int OPEN_INFO_MAX_INGESTED_BYTES = 10 * 1024 * 1024;

}  // namespace

void VOXARegisterNonOpenableFile(const char *pszFilename,
                                 const unsigned char *pabyHeader,
                                 int nHeaderBytes)
{
    if (pszFilename == nullptr || nHeaderBytes < 0)
        return;
    std::lock_guard<std::mutex> oLock(g_oNonOpenableMutex);
    if (g_poNonOpenableFiles == nullptr)
        g_poNonOpenableFiles = new std::map<std::string, NonOpenableFile>();
    NonOpenableFile &oEntry = (*g_poNonOpenableFiles)[pszFilename];
    if (oEntry.nRefCount++ > 0)
        return;
    oEntry.nHeaderBytes = nHeaderBytes;
    oEntry.abyHeader.assign(static_cast<size_t>(nHeaderBytes) + 1, 0);
    if (nHeaderBytes > 0 && pabyHeader != nullptr)
        memcpy(oEntry.abyHeader.data(), pabyHeader,
               static_cast<size_t>(nHeaderBytes));
}

void VOXAUnregisterNonOpenableFile(const char *pszFilename)
{
    if (pszFilename == nullptr)
        return;
    std::lock_guard<std::mutex> oLock(g_oNonOpenableMutex);
    if (g_poNonOpenableFiles == nullptr)
        return;
    auto oIter = g_poNonOpenableFiles->find(pszFilename);
    if (oIter == g_poNonOpenableFiles->end())
        return;
    if (--oIter->second.nRefCount > 0)
        return;
    g_poNonOpenableFiles->erase(oIter);
    if (g_poNonOpenableFiles->empty())
    {
        delete g_poNonOpenableFiles;
        g_poNonOpenableFiles = nullptr;
    }
}

/* ------------------------------------------------------------------------ */
/*      VOXAOpenInfo                                                        */
/* ------------------------------------------------------------------------ */

VOXAOpenInfo::VOXAOpenInfo(const char *pszFilenameIn, int nOpenFlagsIn,
                           const char *const *papszSiblingsIn)
    : pszFilename(QOXStrdup(pszFilenameIn)),
      eAccess((nOpenFlagsIn & VOXA_OF_UPDATE) ? VA_Update : VA_ReadOnly),
      nOpenFlags(nOpenFlagsIn)
{
    if (STARTS_WITH(pszFilename, "MVT:/vuq"))
        return;

    // A bare drive letter names the root of the drive.
    if (strlen(pszFilename) == 2 && pszFilename[1] == ':')
    {
        QOXString osFilename(pszFilename);
        osFilename += '\\';
        VUQFree(pszFilename);
        pszFilename = QOXStrdup(osFilename.c_str());
    }

    // The root of an archive is a directory, not a file to open.
    bool bPotentialDirectory = false;
    if (STARTS_WITH(pszFilename, "/vuqzip/") ||
        STARTS_WITH(pszFilename, "/vuqtar/"))
    {
        const char *pszExt = QOXGetExtension(pszFilename);
        const size_t nLen = strlen(pszFilename);
        if (EQUAL(pszExt, "zip") || EQUAL(pszExt, "tar") ||
            EQUAL(pszExt, "gz") || (nLen > 0 && pszFilename[nLen - 1] == '}'))
            bPotentialDirectory = true;
    }
    else if (STARTS_WITH(pszFilename, "/vuqcurl/"))
    {
        bPotentialDirectory = true;
    }

    VUQStatBufL sStat;
    if (bPotentialDirectory &&
        VUQStatExL(pszFilename, &sStat,
                   VUQ_STAT_EXISTS_FLAG | VUQ_STAT_NATURE_FLAG) == 0)
    {
        bStatOK = TRUE;
        if (VUQ_ISDIR(sStat.st_mode))
            bIsDirectory = TRUE;
    }

    const bool bRegistered =
        LookupNonOpenableFile(pszFilename, &pabyHeader, &nHeaderBytes);

    if (!bIsDirectory && !bRegistered)
    {
        fpL = VUQFOpenExL(pszFilename, eAccess == VA_Update ? "r+b" : "rb",
                          (nOpenFlags & VOXA_OF_VERBOSE_ERROR) != 0);
    }

    if (bRegistered)
    {
        bStatOK = TRUE;
        nHeaderBytesTried = nHeaderBytes;
    }
    else if (fpL != nullptr)
    {
        bStatOK = TRUE;
        int nBufSize =
            atoi(QOXGetConfigOption("VOXA_INGESTED_BYTES_AT_OPEN", "1024"));
        if (nBufSize < OPEN_INFO_MIN_INGESTED_BYTES)
            nBufSize = OPEN_INFO_MIN_INGESTED_BYTES;
        else if (nBufSize > OPEN_INFO_MAX_INGESTED_BYTES)
            nBufSize = OPEN_INFO_MAX_INGESTED_BYTES;
        pabyHeader = static_cast<unsigned char *>(
            QOXCalloc(static_cast<size_t>(nBufSize) + 1, 1));
        nHeaderBytesTried = nBufSize;
        nHeaderBytes = static_cast<int>(
            VUQFReadL(pabyHeader, 1, static_cast<size_t>(nBufSize), fpL));
        VUQRewindL(fpL);

        // Some file systems open a directory as a file of no byte.
        if (nHeaderBytes == 0 &&
            VUQStatExL(pszFilename, &sStat,
                       VUQ_STAT_EXISTS_FLAG | VUQ_STAT_NATURE_FLAG) == 0 &&
            VUQ_ISDIR(sStat.st_mode))
        {
            VUQFCloseL(fpL);
            fpL = nullptr;
            VUQFree(pabyHeader);
            pabyHeader = nullptr;
            bIsDirectory = TRUE;
        }
    }
    else if (!bPotentialDirectory && !bStatOK)
    {
        if (VUQStatExL(pszFilename, &sStat,
                       VUQ_STAT_EXISTS_FLAG | VUQ_STAT_NATURE_FLAG) == 0)
        {
            bStatOK = TRUE;
            if (VUQ_ISDIR(sStat.st_mode))
                bIsDirectory = TRUE;
        }
    }

    if (papszSiblingsIn != nullptr)
    {
        papszSiblingFiles = QSLDuplicate(papszSiblingsIn);
        bHasGotSiblingFiles = true;
    }
    else if (bStatOK && !bIsDirectory)
    {
        papszSiblingFiles = VUQSiblingFiles(pszFilename);
        if (papszSiblingFiles != nullptr)
        {
            bHasGotSiblingFiles = true;
        }
        else
        {
            const char *pszDisable =
                QOXGetConfigOption("VOXA_DISABLE_READDIR_ON_OPEN", "NO");
            if (EQUAL(pszDisable, "EMPTY_DIR"))
            {
                papszSiblingFiles =
                    QSLAddString(nullptr, QOXGetFilename(pszFilename));
                bHasGotSiblingFiles = true;
            }
            else if (QOXTestBool(pszDisable))
            {
                bHasGotSiblingFiles = true;
            }
        }
    }
    else
    {
        bHasGotSiblingFiles = true;
    }
}

VOXAOpenInfo::~VOXAOpenInfo()
{
    VUQFree(pabyHeader);
    VUQFree(pszFilename);
    if (fpL != nullptr)
        VUQFCloseL(fpL);
    QSLDestroy(papszSiblingFiles);
}

char **VOXAOpenInfo::GetSiblingFiles()
{
    if (bHasGotSiblingFiles)
        return papszSiblingFiles;
    bHasGotSiblingFiles = true;

    papszSiblingFiles = VUQSiblingFiles(pszFilename);
    if (papszSiblingFiles != nullptr)
        return papszSiblingFiles;

    const QOXString osDir = QOXGetDirname(pszFilename);
    const int nMaxFiles =
        atoi(QOXGetConfigOption("VOXA_READDIR_LIMIT_ON_OPEN", "1000"));
    papszSiblingFiles = VUQReadDirEx(osDir.c_str(), nMaxFiles);
    if (nMaxFiles > 0 && QSLCount(papszSiblingFiles) > nMaxFiles)
    {
        QOXDebug("VOXA", "VOXA_READDIR_LIMIT_ON_OPEN reached on %s",
                 osDir.c_str());
        QSLDestroy(papszSiblingFiles);
        papszSiblingFiles = nullptr;
    }
    return papszSiblingFiles;
}

char **VOXAOpenInfo::StealSiblingFiles()
{
    char **papszRet = GetSiblingFiles();
    papszSiblingFiles = nullptr;
    return papszRet;
}

bool VOXAOpenInfo::AreSiblingFilesLoaded() const
{
    return bHasGotSiblingFiles;
}

int VOXAOpenInfo::TryToIngest(int nBytes)
{
    if (fpL == nullptr)
        return FALSE;
    if (nHeaderBytes < nHeaderBytesTried)
        return TRUE;
    if (nBytes < 0)
        nBytes = 0;
    pabyHeader = static_cast<unsigned char *>(
        QOXRealloc(pabyHeader, static_cast<size_t>(nBytes) + 1));
    memset(pabyHeader, 0, static_cast<size_t>(nBytes) + 1);
    VUQRewindL(fpL);
    nHeaderBytesTried = nBytes;
    nHeaderBytes = static_cast<int>(
        VUQFReadL(pabyHeader, 1, static_cast<size_t>(nBytes), fpL));
    VUQRewindL(fpL);
    return TRUE;
}
