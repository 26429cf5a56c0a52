/*
 * qox_vuql_archive.cpp: path splitting, listing cache, Stat and ReadDirEx
 * shared by the archive file systems.
 */
#include "qox_vuql_archive.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_multiproc.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <cstring>
#include <set>

/* ------------------------------------------------------------------------ */
/*      Records                                                             */
/* ------------------------------------------------------------------------ */

VUQArchiveEntryFileOffset::~VUQArchiveEntryFileOffset() = default;

VUQArchiveReader::~VUQArchiveReader() = default;

VUQArchiveListing::~VUQArchiveListing()
{
    for (int i = 0; i < nEntries; i++)
    {
        VUQFree(entries[i].fileName);
        delete entries[i].file_pos;
    }
    VUQFree(entries);
}

/* ------------------------------------------------------------------------ */
/*      Helpers                                                             */
/* ------------------------------------------------------------------------ */

namespace
{

bool VUQArchiveIsSep(char ch)
{
    return ch == '/' || ch == '\\';
}

void VUQArchiveStripOneTrailingSep(QOXString &osPath)
{
    if (!osPath.empty() && VUQArchiveIsSep(osPath.back()))
        osPath.pop_back();
}

// A listed name must stay below the archive's root: no empty name, no
// absolute name, no empty or ".." level. Names that fail are left out of
// listings, so that nothing walking a listing (directory copies,
// extraction) can be led outside its target.
bool VUQArchiveIsSafeMemberName(const QOXString &osName)
{
    if (osName.empty() || osName[0] == '/' ||
        osName.find("//") != std::string::npos)
        return false;
    size_t nStart = 0;
    while (nStart <= osName.size())
    {
        size_t nEnd = osName.find('/', nStart);
        if (nEnd == std::string::npos)
            nEnd = osName.size();
        if (nEnd - nStart == 2 && osName[nStart] == '.' &&
            osName[nStart + 1] == '.')
            return false;
        nStart = nEnd + 1;
    }
    return true;
}

// Per-thread depth of Stat calls made while splitting a path: nested
// archive paths must not recurse without bound.
int *VUQArchiveSplitDepth()
{
    int *pnCounter =
        static_cast<int *>(QOXGetTLS(QTLS_ABSTRACTARCHIVE_SPLIT));
    if (pnCounter == nullptr)
    {
        pnCounter = static_cast<int *>(QOXMalloc(sizeof(int)));
        *pnCounter = 0;
        QOXSetTLS(QTLS_ABSTRACTARCHIVE_SPLIT, pnCounter, TRUE);
    }
    return pnCounter;
}

void VUQArchiveAppendMember(VUQArchiveListing *poListing, const char *pszName,
                            vuq_l_offset nSize,
                            VUQArchiveEntryFileOffset *poPos, int bIsDir,
                            int64_t nMTime)
{
    poListing->entries = static_cast<VUQArchiveMember *>(
        QOXRealloc(poListing->entries,
                   sizeof(VUQArchiveMember) * (poListing->nEntries + 1)));
    VUQArchiveMember &oMember = poListing->entries[poListing->nEntries];
    oMember.fileName = QOXStrdup(pszName);
    oMember.uncompressed_size = nSize;
    oMember.file_pos = poPos;
    oMember.bIsDir = bIsDir;
    oMember.nModifiedTime = nMTime;
    poListing->nEntries++;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Construction                                                        */
/* ------------------------------------------------------------------------ */

VUQArchiveFilesystemHandler::VUQArchiveFilesystemHandler() = default;

VUQArchiveFilesystemHandler::~VUQArchiveFilesystemHandler()
{
    oFileList.clear();
    if (hMutex != nullptr)
        QOXDestroyMutex(hMutex);
    hMutex = nullptr;
}

/* ------------------------------------------------------------------------ */
/*      Names                                                               */
/* ------------------------------------------------------------------------ */

QOXString VUQArchiveFilesystemHandler::CompactInnerPath(const char *pszPath)
{
    QOXString osPath(pszPath);
    for (;;)
    {
        const size_t nPos = osPath.find("/../");
        if (nPos == std::string::npos || nPos == 0)
            break;
        size_t nPrev = nPos;
        while (nPrev > 0 && osPath[nPrev - 1] != '/')
            nPrev--;
        // nPrev is 0 or just after a "/": a "/" at index 0 counts as the
        // start of the text.
        if (nPrev > 1)
            osPath.erase(nPrev, nPos + 4 - nPrev);
        else
            osPath.erase(0, nPos + 4);
    }
    return osPath;
}

QOXString VUQArchiveFilesystemHandler::NormalizeEntryName(
    const char *pszStoredName, int *pbIsDir)
{
    *pbIsDir = FALSE;
    if (pszStoredName[0] == '.' && pszStoredName[1] == '/')
    {
        pszStoredName += 2;
        if (pszStoredName[0] == '\0')
            return QOXString();
    }
    QOXString osName(pszStoredName);
    const bool bEndsWithSlash = !osName.empty() && osName.back() == '/';
    osName.replaceAll('\\', '/');
    if (bEndsWithSlash)
    {
        *pbIsDir = TRUE;
        osName.pop_back();
    }
    return osName;
}

/* ------------------------------------------------------------------------ */
/*      Listing cache                                                       */
/* ------------------------------------------------------------------------ */

bool VUQArchiveFilesystemHandler::IsArchiveCached(const QOXString &osArchive)
{
    QOXMutexHolder oHolder(&hMutex);
    return oFileList.find(osArchive) != oFileList.end();
}

void VUQArchiveFilesystemHandler::DropArchiveContent(
    const char *archiveFilename)
{
    QOXMutexHolder oHolder(&hMutex);
    oFileList.erase(QOXString(archiveFilename));
}

std::shared_ptr<VUQArchiveListing>
VUQArchiveFilesystemHandler::GetArchiveContentRef(const char *archiveFilename,
                                                  VUQArchiveReader *poReader)
{
    QOXMutexHolder oHolder(&hMutex);

    VUQStatRecord sStat;
    if (VUQStatL(archiveFilename, &sStat) != 0)
        return nullptr;

    const QOXString osKey(archiveFilename);
    auto oIter = oFileList.find(osKey);
    if (oIter != oFileList.end())
    {
        const std::shared_ptr<VUQArchiveListing> &poCached = oIter->second;
        if (static_cast<int64_t>(sStat.st_mtime) <= poCached->mTime &&
            static_cast<vuq_l_offset>(sStat.st_size) == poCached->nFileSize)
            return poCached;
        QOXDebug("VUQArchive", "The content of %s has changed since it was cached",
                 archiveFilename);
        oFileList.erase(oIter);
    }

    std::unique_ptr<VUQArchiveReader> poOwnReader;
    if (poReader == nullptr)
    {
        poOwnReader.reset(CreateArchiveReader(archiveFilename));
        poReader = poOwnReader.get();
        if (poReader == nullptr)
            return nullptr;
    }
    if (!poReader->GotoFirstEntry())
        return nullptr;

    auto poListing = std::make_shared<VUQArchiveListing>();
    poListing->mTime = static_cast<int64_t>(sStat.st_mtime);
    poListing->nFileSize = static_cast<vuq_l_offset>(sStat.st_size);
    oFileList[osKey] = poListing;

    std::set<QOXString> oSet;
    do
    {
        const QOXString osStored = poReader->GetEntryName();
        int bIsDir = FALSE;
        const QOXString osName = NormalizeEntryName(osStored.c_str(), &bIsDir);
        if (!VUQArchiveIsSafeMemberName(osName))
            continue;
        if (!oSet.insert(osName).second)
            continue;

        // Every level above the member is a directory, listed once.
        for (size_t nPos = osName.find('/'); nPos != std::string::npos;
             nPos = osName.find('/', nPos + 1))
        {
            const QOXString osDir(osName.substr(0, nPos));
            if (oSet.insert(osDir).second)
            {
                VUQArchiveAppendMember(poListing.get(), osDir.c_str(), 0,
                                       nullptr, TRUE,
                                       poReader->GetEntryModifiedTime());
            }
        }

        VUQArchiveAppendMember(poListing.get(), osName.c_str(),
                               poReader->GetEntrySize(),
                               poReader->GetEntryFileOffset(), bIsDir,
                               poReader->GetEntryModifiedTime());
    } while (poReader->GotoNextEntry());

    return poListing;
}

const VUQArchiveListing *
VUQArchiveFilesystemHandler::GetArchiveContent(const char *archiveFilename,
                                               VUQArchiveReader *poReader)
{
    return GetArchiveContentRef(archiveFilename, poReader).get();
}

std::shared_ptr<VUQArchiveListing> VUQArchiveFilesystemHandler::FindEntryRef(
    const char *archiveFilename, const char *fileInArchiveName,
    const VUQArchiveMember **archiveEntry)
{
    if (fileInArchiveName == nullptr)
        return nullptr;
    auto poListing = GetArchiveContentRef(archiveFilename, nullptr);
    if (poListing == nullptr)
        return nullptr;
    for (int i = 0; i < poListing->nEntries; i++)
    {
        if (strcmp(fileInArchiveName, poListing->entries[i].fileName) == 0)
        {
            if (archiveEntry != nullptr)
                *archiveEntry = &poListing->entries[i];
            return poListing;
        }
    }
    return nullptr;
}

int VUQArchiveFilesystemHandler::FindEntryInArchive(
    const char *archiveFilename, const char *fileInArchiveName,
    const VUQArchiveMember **archiveEntry)
{
    return FindEntryRef(archiveFilename, fileInArchiveName, archiveEntry) !=
                   nullptr
               ? TRUE
               : FALSE;
}

/* ------------------------------------------------------------------------ */
/*      Path splitting                                                      */
/* ------------------------------------------------------------------------ */

bool VUQArchiveFilesystemHandler::ArchiveFileLooksValid(
    const QOXString &osArchive, bool bCountRecursion)
{
    if (IsArchiveCached(osArchive))
        return true;
    int *pnDepth = bCountRecursion ? VUQArchiveSplitDepth() : nullptr;
    if (pnDepth != nullptr)
        (*pnDepth)++;
    VUQStatRecord sStat;
    memset(&sStat, 0, sizeof(sStat));
    const int nRet = VUQFileManager::GetHandler(osArchive.c_str())
                         ->Stat(osArchive.c_str(), &sStat,
                                VUQ_STAT_EXISTS_FLAG | VUQ_STAT_NATURE_FLAG);
    if (pnDepth != nullptr)
        (*pnDepth)--;
    return nRet == 0 && (sStat.st_mode & VUQ_S_IFDIR) == 0;
}

char *VUQArchiveFilesystemHandler::SplitFilename(const char *pszFilename,
                                                 QOXString &osFileInArchive,
                                                 bool bCheckMainFileExists)
{
    osFileInArchive.clear();
    const char *pszPrefix = GetHandlerPrefix();
    const size_t nPrefixLen = strlen(pszPrefix);
    if (strcmp(pszFilename, pszPrefix) == 0)
        return nullptr;
    if (strlen(pszFilename) <= nPrefixLen)
        return nullptr;

    // Brace form: the archive path is taken verbatim.
    if (pszFilename[nPrefixLen + 1] == '{')
    {
        const char *pszStart = pszFilename + nPrefixLen + 1;
        int nLevel = 0;
        size_t i = 0;
        for (; pszStart[i] != '\0'; i++)
        {
            if (pszStart[i] == '{')
                nLevel++;
            else if (pszStart[i] == '}')
            {
                nLevel--;
                if (nLevel == 0)
                    break;
            }
        }
        if (nLevel != 0)
            return nullptr;
        const QOXString osArchive(pszStart + 1, i - 1);
        if (bCheckMainFileExists && !ArchiveFileLooksValid(osArchive, false))
            return nullptr;
        const char chAfter = pszStart[i + 1];
        if (chAfter == '\0')
            osFileInArchive.clear();
        else if (VUQArchiveIsSep(chAfter))
            osFileInArchive = CompactInnerPath(pszStart + i + 2);
        else
            return nullptr;
        VUQArchiveStripOneTrailingSep(osFileInArchive);
        return QOXStrdup(osArchive.c_str());
    }

    // A nested handler path keeps its own leading slash.
    const char *pszRemainder = strncmp(pszFilename + nPrefixLen, "/vuq", 4) == 0
                                   ? pszFilename + nPrefixLen
                                   : pszFilename + nPrefixLen + 1;

    if (*VUQArchiveSplitDepth() == 3)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Too deep recursion level in "
                 "VUQArchiveFilesystemHandler::SplitFilename()");
        return nullptr;
    }

    const std::vector<QOXString> aosExtensions = GetArchiveExtensions();
    int nAttempts = 0;
    for (size_t i = 0; pszRemainder[i] != '\0'; i++)
    {
        const QOXString *posMatch = nullptr;
        for (const QOXString &osExt : aosExtensions)
        {
            if (!osExt.empty() &&
                EQUALN(pszRemainder + i, osExt.c_str(), osExt.size()))
            {
                posMatch = &osExt;
                break;
            }
        }
        if (posMatch == nullptr)
            continue;

        nAttempts++;
        if (nAttempts == 5)
            break;

        const size_t nEnd = i + posMatch->size();
        const bool bSepAfter = VUQArchiveIsSep(pszRemainder[nEnd]);
        const QOXString osCandidate =
            bSepAfter ? QOXString(pszRemainder, nEnd) : QOXString(pszRemainder);

        if (bCheckMainFileExists && !ArchiveFileLooksValid(osCandidate, true))
            continue;

        if (bSepAfter)
            osFileInArchive = CompactInnerPath(pszRemainder + nEnd + 1);
        else
            osFileInArchive.clear();
        VUQArchiveStripOneTrailingSep(osFileInArchive);
        return QOXStrdup(osCandidate.c_str());
    }
    return nullptr;
}

/* ------------------------------------------------------------------------ */
/*      Positioning a reader                                                */
/* ------------------------------------------------------------------------ */

VUQArchiveReader *
VUQArchiveFilesystemHandler::OpenArchiveEntry(const char *archiveFilename,
                                              const char *fileInArchiveName)
{
    std::unique_ptr<VUQArchiveReader> poReader(
        CreateArchiveReader(archiveFilename));
    if (poReader == nullptr)
        return nullptr;

    if (fileInArchiveName == nullptr || fileInArchiveName[0] == '\0')
    {
        if (!poReader->GotoFirstEntry())
            return nullptr;

        // A leading directory member does not count.
        const QOXString osFirst = poReader->GetEntryName();
        if (osFirst.empty() || VUQArchiveIsSep(osFirst.back()))
        {
            if (!poReader->GotoNextEntry())
                return nullptr;
        }

        if (poReader->GotoNextEntry())
        {
            QOXString osMsg;
            osMsg.Printf("Support only 1 file in archive file %s when no "
                         "explicit in-archive filename is specified",
                         archiveFilename);
            auto poListing =
                GetArchiveContentRef(archiveFilename, poReader.get());
            if (poListing != nullptr)
            {
                osMsg += "\nYou could try one of the following :\n";
                for (int i = 0; i < poListing->nEntries; i++)
                {
                    osMsg += QOXOPrintf("  %s/{%s}/%s\n", GetHandlerPrefix(),
                                        archiveFilename,
                                        poListing->entries[i].fileName);
                }
            }
            QOXError(QE_Failure, QOXE_Unsupported, "%s", osMsg.c_str());
            return nullptr;
        }
        return poReader.release();
    }

    // Looking up the first member needs no listing: this keeps lookups in
    // large or compressed archives cheap.
    {
        QOXMutexHolder oHolder(&hMutex);
        if (oFileList.find(QOXString(archiveFilename)) == oFileList.end())
        {
            if (!poReader->GotoFirstEntry())
                return nullptr;
            int bIsDir = FALSE;
            const QOXString osStored = poReader->GetEntryName();
            const QOXString osName =
                NormalizeEntryName(osStored.c_str(), &bIsDir);
            if (VUQArchiveIsSafeMemberName(osName) &&
                strcmp(osName.c_str(), fileInArchiveName) == 0)
            {
                if (bIsDir)
                    return nullptr;
                return poReader.release();
            }
        }
    }

    const VUQArchiveMember *psMember = nullptr;
    // Holding the listing keeps the position object alive while it is used.
    auto poListing =
        FindEntryRef(archiveFilename, fileInArchiveName, &psMember);
    if (poListing == nullptr || psMember->bIsDir ||
        psMember->file_pos == nullptr)
        return nullptr;
    if (!poReader->GotoFileOffset(psMember->file_pos))
        return nullptr;
    return poReader.release();
}

/* ------------------------------------------------------------------------ */
/*      Stat and directory listing                                          */
/* ------------------------------------------------------------------------ */

int VUQArchiveFilesystemHandler::Stat(const char *pszFilename,
                                      VUQStatRecord *pStatBuf, int /*nFlags*/)
{
    memset(pStatBuf, 0, sizeof(VUQStatRecord));

    QOXString osFileInArchive;
    char *pszArchive = SplitFilename(pszFilename, osFileInArchive, true);
    if (pszArchive == nullptr)
        return -1;
    std::unique_ptr<char, QOXFreeReleaser> poArchiveHolder(pszArchive);

    if (!osFileInArchive.empty())
    {
        const VUQArchiveMember *psMember = nullptr;
        auto poListing =
            FindEntryRef(pszArchive, osFileInArchive.c_str(), &psMember);
        if (poListing == nullptr)
            return -1;
        pStatBuf->st_size = static_cast<off_t>(psMember->uncompressed_size);
        pStatBuf->st_mtime = static_cast<time_t>(psMember->nModifiedTime);
        pStatBuf->st_mode = psMember->bIsDir ? VUQ_S_IFDIR : VUQ_S_IFREG;
        return 0;
    }

    // The archive itself: a file when it holds one member, else a
    // directory.
    std::unique_ptr<VUQArchiveReader> poReader(CreateArchiveReader(pszArchive));
    if (poReader == nullptr || !poReader->GotoFirstEntry())
        return -1;
    const QOXString osFirst = poReader->GetEntryName();
    if (!osFirst.empty() && VUQArchiveIsSep(osFirst.back()))
    {
        if (!poReader->GotoNextEntry())
            return -1;
    }
    if (poReader->GotoNextEntry())
    {
        pStatBuf->st_size = 0;
        pStatBuf->st_mode = VUQ_S_IFDIR;
    }
    else
    {
        pStatBuf->st_size = static_cast<off_t>(poReader->GetEntrySize());
        pStatBuf->st_mtime =
            static_cast<time_t>(poReader->GetEntryModifiedTime());
        pStatBuf->st_mode = VUQ_S_IFREG;
    }
    return 0;
}

char **VUQArchiveFilesystemHandler::ReadDirEx(const char *pszDirname,
                                              int nMaxFiles)
{
    QOXString osInArchiveSubDir;
    char *pszArchive = SplitFilename(pszDirname, osInArchiveSubDir, true);
    if (pszArchive == nullptr)
        return nullptr;
    std::unique_ptr<char, QOXFreeReleaser> poArchiveHolder(pszArchive);

    auto poListing = GetArchiveContentRef(pszArchive, nullptr);
    if (poListing == nullptr)
        return nullptr;

    const size_t nLen = osInArchiveSubDir.size();
    QOXStringList oDir;
    for (int i = 0; i < poListing->nEntries; i++)
    {
        const char *fileName = poListing->entries[i].fileName;
        if (nLen == 0)
        {
            if (strchr(fileName, '/') == nullptr &&
                strchr(fileName, '\\') == nullptr)
                oDir.AddString(fileName);
        }
        else if (strncmp(fileName, osInArchiveSubDir.c_str(), nLen) == 0 &&
                 VUQArchiveIsSep(fileName[nLen]) && fileName[nLen + 1] != '\0')
        {
            const char *pszRest = fileName + nLen + 1;
            const char *pszSlash = strchr(pszRest, '/');
            if (pszSlash == nullptr)
                pszSlash = strchr(pszRest, '\\');
            if (pszSlash == nullptr)
                oDir.AddString(pszRest);
            else if (pszSlash[1] == '\0')
                oDir.AddString(QOXString(pszRest, pszSlash - pszRest).c_str());
        }
        if (nMaxFiles > 0 && oDir.Count() > nMaxFiles)
            break;
    }
    return oDir.StealList();
}

int VUQArchiveFilesystemHandler::Unlink(const char * /*pszFilename*/)
{
    return -1;
}

int VUQArchiveFilesystemHandler::Rename(const char * /*oldpath*/,
                                        const char * /*newpath*/)
{
    return -1;
}

int VUQArchiveFilesystemHandler::Mkdir(const char * /*pszDirname*/,
                                       long /*nMode*/)
{
    return -1;
}

int VUQArchiveFilesystemHandler::Rmdir(const char * /*pszDirname*/)
{
    return -1;
}
