/*
 * qox_vuql_dirwalk.cpp: the default directory walk, recursive removal and
 * synchronisation of file-system handlers.
 *
 * They are built only from listings, stat, unlink, rmdir, mkdir and plain
 * reads and writes through the file manager, so they work for every file
 * system, and a handler overrides them only when it can do better.
 *
 * Names listed by a file system are never trusted to stay where they are
 * put: a name that climbs out of its directory ("..") or starts again from
 * a root is neither walked, removed nor copied. Removal never goes through
 * a symbolic link, and a walk or a copy never goes round a link that points
 * back up the tree.
 */
#include "qox_vuq_virtual.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_progress.h"
#include "qox_string.h"

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{

/* ------------------------------------------------------------------------ */
/*      Helpers                                                             */
/* ------------------------------------------------------------------------ */

// Device and inode of a directory; inode 0 means the file system gives none
// (in-memory files, archives), and such ids are never compared.
typedef std::pair<dev_t, ino_t> VUQDirWalkFileId;

inline bool VUQDirWalkIdIsKnown(const VUQDirWalkFileId &oId)
{
    return oId.second != 0;
}

// A listed name is joined below a directory as it is. It must not climb out
// of that directory nor start from a root or a drive; archives and plug-in
// file systems can list such names.
bool VUQDirWalkNameIsSafe(const char *pszName)
{
    if (pszName[0] == '\0' || !QOXIsFilenameRelative(pszName))
        return false;
    if (((pszName[0] >= 'A' && pszName[0] <= 'Z') ||
         (pszName[0] >= 'a' && pszName[0] <= 'z')) &&
        pszName[1] == ':')
        return false;
    const char *pszComponent = pszName;
    while (true)
    {
        const size_t nLen = strcspn(pszComponent, "/\\");
        if (nLen == 2 && pszComponent[0] == '.' && pszComponent[1] == '.')
            return false;
        if (pszComponent[nLen] == '\0')
            return true;
        pszComponent += nLen + 1;
    }
}

inline bool VUQDirWalkIsDotOrDotDot(const char *pszName)
{
    return strcmp(pszName, ".") == 0 || strcmp(pszName, "..") == 0;
}

// Root and relative name joined with "/", without it when the root is empty.
std::string VUQDirWalkJoin(const std::string &osRoot, const std::string &osName)
{
    if (osRoot.empty())
        return osName;
    return osRoot + "/" + osName;
}

// True when the path is a symbolic link, with its own status in *psStat
// when given. Links exist only on the operating system's file system, the
// manager's default handler.
bool VUQDirWalkIsSymbolicLink(const std::string &osPath,
                              VUQStatRecord *psStat)
{
    if (osPath.empty() ||
        VUQFileManager::GetHandler(osPath.c_str()) !=
            VUQFileManager::GetHandler(""))
        return false;
    struct stat sStat;
    if (lstat(osPath.c_str(), &sStat) != 0 || !S_ISLNK(sStat.st_mode))
        return false;
    if (psStat != nullptr)
        *psStat = sStat;
    return true;
}

/* ------------------------------------------------------------------------ */
/*      VUQDIRGeneric                                                       */
/* ------------------------------------------------------------------------ */

class VUQDIRGeneric final : public VUQDIR
{
  public:
    // The directory the top-level walk was opened on, copied into every
    // sub-walk.
    std::string osRootPath{};
    // This walk's directory relative to the root; empty at the top.
    std::string osBasePath{};
    char **papszContent = nullptr;
    // Levels still allowed below this directory: 0 none, negative no limit.
    int nRecurseDepth = 0;
    int nPos = 0;
    VUQDirWalkEntry entry{};
    // Walks of subdirectories in progress, innermost last.
    std::vector<std::unique_ptr<VUQDIRGeneric>> aoStackSubDir{};
    VUQFilesystemHandler *poFS = nullptr;
    // Only entries whose relative path starts with it are returned.
    std::string osFilterPrefix{};

    // Recursive removal must not reach through a symbolic link into a tree
    // that lies elsewhere: links are then reported as what they are.
    bool bFollowLinks = true;
    // This walk's directory and the ones above it: a link back to one of
    // them would take the walk round forever.
    std::vector<VUQDirWalkFileId> aoAncestorIds{};
    // Id of the entry returned last, when its file system gives one.
    VUQDirWalkFileId oEntryId{0, 0};

    explicit VUQDIRGeneric(VUQFilesystemHandler *poFSIn) : poFS(poFSIn)
    {
    }

    ~VUQDIRGeneric() override;

    const VUQDirWalkEntry *NextDirEntry() override;

  private:
    void StatEntry(const std::string &osFullPath);
    bool IsAncestor(const VUQDirWalkFileId &oId) const;
};

// Opens a walk of pszPath. With a known id of the directory (a sub-walk,
// whose directory was just stat'ed as an entry) no second stat is needed.
std::unique_ptr<VUQDIRGeneric>
VUQDirWalkOpen(VUQFilesystemHandler *poFS, const char *pszPath,
               int nRecurseDepth, const char *const *papszOptions,
               const VUQDirWalkFileId *poKnownId)
{
    char **papszContent = VUQReadDirEx(pszPath, 0);

    VUQDirWalkFileId oId{0, 0};
    if (poKnownId != nullptr)
        oId = *poKnownId;
    if (papszContent == nullptr || poKnownId == nullptr)
    {
        VUQStatRecord sStat;
        const bool bStatOK = VUQStatL(pszPath, &sStat) == 0;
        // No listing: only an existing, empty directory makes a walk.
        if (papszContent == nullptr &&
            (!bStatOK || !VUQ_ISDIR(sStat.st_mode)))
            return nullptr;
        if (bStatOK)
            oId = VUQDirWalkFileId(sStat.st_dev, sStat.st_ino);
    }

    auto poDir = std::make_unique<VUQDIRGeneric>(poFS);
    poDir->osRootPath = pszPath;
    poDir->papszContent = papszContent;
    poDir->nRecurseDepth = nRecurseDepth;
    poDir->osFilterPrefix = QSLFetchNameValueDef(papszOptions, "PREFIX", "");
    if (VUQDirWalkIdIsKnown(oId))
        poDir->aoAncestorIds.push_back(oId);
    return poDir;
}

VUQDIRGeneric::~VUQDIRGeneric()
{
    while (!aoStackSubDir.empty())
        aoStackSubDir.pop_back();
    QSLDestroy(papszContent);
}

bool VUQDIRGeneric::IsAncestor(const VUQDirWalkFileId &oId) const
{
    return VUQDirWalkIdIsKnown(oId) &&
           std::find(aoAncestorIds.begin(), aoAncestorIds.end(), oId) !=
               aoAncestorIds.end();
}

void VUQDIRGeneric::StatEntry(const std::string &osFullPath)
{
    VUQStatRecord sStat;
    const bool bOK =
        (!bFollowLinks && VUQDirWalkIsSymbolicLink(osFullPath, &sStat)) ||
        VUQStatL(osFullPath.c_str(), &sStat) == 0;
    if (bOK)
    {
        entry.mode = static_cast<int>(sStat.st_mode);
        entry.size = static_cast<vuq_l_offset>(sStat.st_size);
        entry.mtime = static_cast<int64_t>(sStat.st_mtime);
        entry.modeKnown = TRUE;
        entry.sizeKnown = TRUE;
        entry.mtimeKnown = TRUE;
        oEntryId = VUQDirWalkFileId(sStat.st_dev, sStat.st_ino);
    }
    else
    {
        entry.mode = 0;
        entry.size = 0;
        entry.mtime = 0;
        entry.modeKnown = FALSE;
        entry.sizeKnown = FALSE;
        entry.mtimeKnown = FALSE;
        oEntryId = VUQDirWalkFileId(0, 0);
    }
}

const VUQDirWalkEntry *VUQDIRGeneric::NextDirEntry()
{
    while (true)
    {
        // Descend into the directory returned (or passed over) last.
        if (VUQ_ISDIR(entry.mode) && nRecurseDepth != 0)
        {
            if (!IsAncestor(oEntryId))
            {
                const std::string osSubPath =
                    VUQDirWalkJoin(osRootPath, entry.name);
                auto poSubDir =
                    VUQDirWalkOpen(poFS, osSubPath.c_str(), nRecurseDepth - 1,
                                   nullptr, &oEntryId);
                if (poSubDir)
                {
                    poSubDir->osRootPath = osRootPath;
                    poSubDir->osBasePath = entry.name;
                    poSubDir->osFilterPrefix = osFilterPrefix;
                    poSubDir->bFollowLinks = bFollowLinks;
                    std::vector<VUQDirWalkFileId> aoIds(aoAncestorIds);
                    aoIds.insert(aoIds.end(), poSubDir->aoAncestorIds.begin(),
                                 poSubDir->aoAncestorIds.end());
                    poSubDir->aoAncestorIds = std::move(aoIds);
                    aoStackSubDir.push_back(std::move(poSubDir));
                }
            }
            // So that the same directory is not descended twice.
            entry.mode = 0;
        }

        while (!aoStackSubDir.empty())
        {
            const VUQDirWalkEntry *psEntry =
                aoStackSubDir.back()->NextDirEntry();
            if (psEntry != nullptr)
                return psEntry;
            aoStackSubDir.pop_back();
        }

        if (papszContent == nullptr)
            return nullptr;

        bool bDescendWithoutReturning = false;
        while (!bDescendWithoutReturning)
        {
            const char *pszName = papszContent[nPos];
            if (pszName == nullptr)
                return nullptr;
            if (VUQDirWalkIsDotOrDotDot(pszName) ||
                !VUQDirWalkNameIsSafe(pszName))
            {
                ++nPos;
                continue;
            }

            const std::string osRelName =
                osBasePath.empty() ? std::string(pszName)
                                   : osBasePath + "/" + pszName;
            ++nPos;
            VUQFree(entry.name);
            entry.name = QOXStrdup(osRelName.c_str());
            entry.mode = 0;
            const std::string osFullPath = VUQDirWalkJoin(osRootPath, osRelName);

            if (!osFilterPrefix.empty())
            {
                if (osFilterPrefix.size() > osRelName.size())
                {
                    // A directory on the way to the filtered part is walked
                    // through but not returned.
                    if (osFilterPrefix.compare(0, osRelName.size(),
                                               osRelName) == 0 &&
                        osFilterPrefix[osRelName.size()] == '/')
                    {
                        StatEntry(osFullPath);
                        if (VUQ_ISDIR(entry.mode))
                            bDescendWithoutReturning = true;
                    }
                    continue;
                }
                if (osRelName.compare(0, osFilterPrefix.size(),
                                      osFilterPrefix) != 0)
                    continue;
            }

            StatEntry(osFullPath);
            return &entry;
        }
    }
}

/* ------------------------------------------------------------------------ */
/*      Synchronisation guard                                               */
/* ------------------------------------------------------------------------ */

// Directories that the synchronisations running on this thread are copying
// from or into. A source directory found here is skipped: it is either a
// link back to a directory being copied, or the copy's own destination
// inside its source, and copying it would never end.
thread_local std::vector<VUQDirWalkFileId> gaoSyncDirsInProgress;

class VUQSyncDirGuard
{
  public:
    VUQSyncDirGuard() = default;
    ~VUQSyncDirGuard()
    {
        for (size_t i = 0; i < m_nPushed; ++i)
            gaoSyncDirsInProgress.pop_back();
    }
    VUQSyncDirGuard(const VUQSyncDirGuard &) = delete;
    VUQSyncDirGuard &operator=(const VUQSyncDirGuard &) = delete;

    static bool IsInProgress(const VUQStatRecord &sStat)
    {
        const VUQDirWalkFileId oId(sStat.st_dev, sStat.st_ino);
        return VUQDirWalkIdIsKnown(oId) &&
               std::find(gaoSyncDirsInProgress.begin(),
                         gaoSyncDirsInProgress.end(),
                         oId) != gaoSyncDirsInProgress.end();
    }

    void Push(const VUQStatRecord &sStat)
    {
        const VUQDirWalkFileId oId(sStat.st_dev, sStat.st_ino);
        if (VUQDirWalkIdIsKnown(oId))
        {
            gaoSyncDirsInProgress.push_back(oId);
            ++m_nPushed;
        }
    }

  private:
    size_t m_nPushed = 0;
};

// True when osChild is osDir itself or lies below it.
bool VUQSyncPathIsAtOrBelow(const std::string &osChild,
                            const std::string &osDir)
{
    return osChild == osDir ||
           (osChild.size() > osDir.size() &&
            osChild.compare(0, osDir.size(), osDir) == 0 &&
            osChild[osDir.size()] == '/');
}

constexpr size_t VUQ_SYNC_BUFFER_SIZE = 40960;

}  // namespace

/* ------------------------------------------------------------------------ */
/*      VUQFilesystemHandler defaults                                       */
/* ------------------------------------------------------------------------ */

VUQDIR *VUQFilesystemHandler::OpenDir(const char *pszPath, int nRecurseDepth,
                                      const char *const *papszOptions)
{
    return VUQDirWalkOpen(this, pszPath, nRecurseDepth, papszOptions, nullptr)
        .release();
}

int VUQFilesystemHandler::RmdirRecursive(const char *pszDirname)
{
    std::string osDirnameWithoutEndSlash(pszDirname);
    if (!osDirnameWithoutEndSlash.empty() &&
        osDirnameWithoutEndSlash.back() == '/')
        osDirnameWithoutEndSlash.pop_back();

    // A link is not a directory: going through it would empty a tree that
    // lies elsewhere.
    if (VUQDirWalkIsSymbolicLink(osDirnameWithoutEndSlash, nullptr))
        return -1;

    std::unique_ptr<VUQDIR> poDir(OpenDir(pszDirname, -1, nullptr));
    if (!poDir)
        return -1;
    if (auto poGeneric = dynamic_cast<VUQDIRGeneric *>(poDir.get()))
        poGeneric->bFollowLinks = false;

    std::vector<std::string> aosDirs;
    while (const VUQDirWalkEntry *psEntry = poDir->NextDirEntry())
    {
        const std::string osPath =
            osDirnameWithoutEndSlash + "/" + psEntry->name;
        if (VUQ_ISDIR(psEntry->mode))
        {
            aosDirs.push_back(osPath);
        }
        else if (VUQUnlink(osPath.c_str()) != 0)
        {
            return -1;
        }
    }

    // Descending byte order puts every directory after the ones inside it,
    // whose paths extend its own.
    std::sort(aosDirs.begin(), aosDirs.end(), std::greater<std::string>());
    for (const std::string &osDir : aosDirs)
    {
        if (VUQRmdir(osDir.c_str()) != 0)
            return -1;
    }

    return VUQRmdir(pszDirname);
}

bool VUQFilesystemHandler::Sync(const char *pszSource, const char *pszTarget,
                                const char *const *papszOptions,
                                VOXAProgressCallback pProgressFunc,
                                void *pProgressData, char ***ppapszOutputs)
{
    if (ppapszOutputs != nullptr)
        *ppapszOutputs = nullptr;

    const std::string osSource(pszSource);
    const bool bSourceHasFinalSlash =
        !osSource.empty() && osSource.back() == '/';
    const std::string osSourceWithoutSlash =
        bSourceHasFinalSlash ? osSource.substr(0, osSource.size() - 1)
                             : osSource;

    VUQStatRecord sSource;
    if (VUQStatL(osSourceWithoutSlash.c_str(), &sSource) < 0)
    {
        QOXError(QE_Failure, QOXE_FileAccess, "%s does not exist", pszSource);
        return false;
    }

    if (VUQ_ISDIR(sSource.st_mode))
    {
        // A source without final slash is copied as a subdirectory of the
        // target; one with a final slash has its content copied into the
        // target. A source whose last component is "." or ".." names no
        // directory of its own and is treated as its content.
        std::string osTargetDir(pszTarget);
        const std::string osSourceName(QOXGetFilename(pszSource));
        if (!bSourceHasFinalSlash && !osSourceName.empty() &&
            !VUQDirWalkIsDotOrDotDot(osSourceName.c_str()))
        {
            osTargetDir =
                QOXFormFilename(pszTarget, osSourceName.c_str(), nullptr);
        }

        if (VUQSyncDirGuard::IsInProgress(sSource))
        {
            QOXDebug("VUQ",
                     "%s is already being copied or receives the copy. "
                     "Skipping it",
                     osSourceWithoutSlash.c_str());
            return true;
        }
        VUQSyncDirGuard oGuard;
        oGuard.Push(sSource);

        VUQStatRecord sTarget;
        if (VUQStatL(osTargetDir.c_str(), &sTarget) < 0)
        {
            if (VUQMkdirRecursive(osTargetDir.c_str(), 0755) < 0)
            {
                QOXError(QE_Failure, QOXE_FileAccess,
                         "Cannot create directory %s", osTargetDir.c_str());
                return false;
            }
            if (VUQStatL(osTargetDir.c_str(), &sTarget) == 0)
                oGuard.Push(sTarget);
        }
        else
        {
            oGuard.Push(sTarget);
        }

        if (QOXFetchBool(papszOptions, "STOP_ON_DIR", false))
            return true;

        QOXStringList aosChildOptions(papszOptions);
        if (!QOXFetchBool(papszOptions, "RECURSIVE", true))
        {
            // Subdirectories are then created but not filled.
            aosChildOptions.SetNameValue("RECURSIVE", nullptr);
            aosChildOptions.AddString("STOP_ON_DIR=TRUE");
        }

        char **papszSrcFiles = VUQReadDir(osSourceWithoutSlash.c_str());
        std::vector<const char *> apszNames;
        for (char **papszIter = papszSrcFiles; papszIter && *papszIter;
             ++papszIter)
        {
            const char *pszName = *papszIter;
            if (VUQDirWalkIsDotOrDotDot(pszName))
                continue;
            if (!VUQDirWalkNameIsSafe(pszName))
            {
                QOXError(QE_Warning, QOXE_FileAccess,
                         "Skipping '%s' of %s: the name leads outside its "
                         "directory",
                         pszName, osSourceWithoutSlash.c_str());
                continue;
            }
            apszNames.push_back(pszName);
        }

        const std::string osTargetDirWithoutSlash =
            QOXCleanTrailingSlash(osTargetDir.c_str());
        const size_t nNames = apszNames.size();
        bool bRet = true;
        for (size_t i = 0; i < nNames; ++i)
        {
            const std::string osSubSource =
                std::string(QOXFormFilename(osSourceWithoutSlash.c_str(),
                                            apszNames[i], nullptr)) +
                "/";
            const std::string osSubTarget(
                QOXFormFilename(osTargetDir.c_str(), apszNames[i], nullptr));
            // The copy's own destination inside its source is not copied
            // into itself.
            if (VUQSyncPathIsAtOrBelow(osTargetDirWithoutSlash,
                                       QOXCleanTrailingSlash(
                                           osSubSource.c_str())))
            {
                QOXDebug("VUQ", "%s receives the copy. Skipping it",
                         osSubSource.c_str());
                continue;
            }
            void *pScaledProgress = VOXACreateScaledProgress(
                static_cast<double>(i) / static_cast<double>(nNames),
                static_cast<double>(i + 1) / static_cast<double>(nNames),
                pProgressFunc, pProgressData);
            bRet = Sync(osSubSource.c_str(), osSubTarget.c_str(),
                        aosChildOptions.List(), VOXAScaledProgress,
                        pScaledProgress, nullptr);
            VOXADestroyScaledProgress(pScaledProgress);
            if (!bRet)
                break;
        }
        QSLDestroy(papszSrcFiles);
        return bRet;
    }

    // The source is a file.
    std::string osTarget(pszTarget);
    bool bTargetExists = false;
    VUQStatRecord sTarget;
    if (VUQStatL(osTarget.c_str(), &sTarget) == 0)
    {
        if (VUQ_ISDIR(sTarget.st_mode))
        {
            osTarget =
                QOXFormFilename(pszTarget, QOXGetFilename(pszSource), nullptr);
            bTargetExists = VUQStatL(osTarget.c_str(), &sTarget) == 0 &&
                            !VUQ_ISDIR(sTarget.st_mode);
        }
        else
        {
            bTargetExists = true;
        }
    }

    // A modification time of 0 is unknown, not old: such files are always
    // copied.
    if (bTargetExists && sTarget.st_size == sSource.st_size &&
        sTarget.st_mtime == sSource.st_mtime && sSource.st_mtime != 0)
    {
        QOXDebug("VUQ",
                 "%s and %s have same size and modification date. "
                 "Skipping copying",
                 osSourceWithoutSlash.c_str(), osTarget.c_str());
        return true;
    }

    VUQLFILE *fpIn = VUQFOpenExL(osSourceWithoutSlash.c_str(), "rb", TRUE);
    if (fpIn == nullptr)
    {
        QOXError(QE_Failure, QOXE_FileAccess, "Cannot open %s",
                 osSourceWithoutSlash.c_str());
        return false;
    }
    VUQLFILE *fpOut = VUQFOpenExL(osTarget.c_str(), "wb", TRUE);
    if (fpOut == nullptr)
    {
        QOXError(QE_Failure, QOXE_FileAccess, "Cannot create %s",
                 osTarget.c_str());
        VUQFCloseL(fpIn);
        return false;
    }

    const double dfSourceSize = static_cast<double>(sSource.st_size);
    std::vector<unsigned char> abyBuffer(VUQ_SYNC_BUFFER_SIZE, 0);
    vuq_l_offset nOffset = 0;
    bool bRet = true;
    while (true)
    {
        const size_t nRead =
            VUQFReadL(abyBuffer.data(), 1, VUQ_SYNC_BUFFER_SIZE, fpIn);
        const size_t nWritten = VUQFWriteL(abyBuffer.data(), 1, nRead, fpOut);
        if (nWritten != nRead)
        {
            QOXError(QE_Failure, QOXE_FileAccess, "Copying of %s to %s failed",
                     osSourceWithoutSlash.c_str(), osTarget.c_str());
            bRet = false;
            break;
        }
        nOffset += nRead;
        if (pProgressFunc != nullptr)
        {
            // An empty file is done as soon as it is opened.
            const double dfComplete =
                dfSourceSize > 0 ? static_cast<double>(nOffset) / dfSourceSize
                                 : 1.0;
            const QOXString osMsg(
                QOXOPrintf("Copying of %s", osSourceWithoutSlash.c_str()));
            if (!pProgressFunc(dfComplete, osMsg.c_str(), pProgressData))
            {
                bRet = false;
                break;
            }
        }
        if (nRead < VUQ_SYNC_BUFFER_SIZE)
            break;
    }

    VUQFCloseL(fpIn);
    if (VUQFCloseL(fpOut) != 0)
        bRet = false;
    return bRet;
}
