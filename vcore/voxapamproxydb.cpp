/*
 * voxapamproxydb.cpp: the proxy directory for side files that cannot be
 * written beside their dataset. "VOXA_PAM_PROXY_DIR" names one writable
 * directory; the table mapping source names to proxy files there is kept
 * for the whole process and persisted in the directory's index file
 * voxa_pam_proxy.dat, so that another process finds the same proxies.
 */

#include "voxa_pam.h"

#include "qox_multiproc.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace
{

class VOXAPamProxyDB
{
  public:
    std::string osProxyDir{};
    int nUpdateCounter = -1;
    std::vector<std::string> aosOriginalFiles{};
    std::vector<std::string> aosProxyFiles{};

    std::string GetIndexPath() const
    {
        return QOXFormFilename(osProxyDir.c_str(), "voxa_pam_proxy", "dat");
    }
    void CheckLoadDB()
    {
        if (nUpdateCounter == -1)
            LoadDB();
    }
    void LoadDB();
    void SaveDB();
};

constexpr int knHeaderSize = 100;

bool bProxyDBInitialized = false;
VOXAPamProxyDB *poProxyDB = nullptr;
QOXMutex *hProxyDBLock = nullptr;

void VOXAPamProxyDB::LoadDB()
{
    nUpdateCounter = 0;
    const std::string osDBName = GetIndexPath();
    VUQLFILE *fp = VUQFOpenL(osDBName.c_str(), "r");
    if (fp == nullptr)
        return;

    char abyHeader[knHeaderSize + 1] = {};
    if (VUQFReadL(abyHeader, 1, knHeaderSize, fp) !=
            static_cast<size_t>(knHeaderSize) ||
        strncmp(abyHeader, "VOXA_PROXY", 10) != 0)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Problem reading %s header - short or corrupt?",
                 osDBName.c_str());
        VUQFCloseL(fp);
        return;
    }
    nUpdateCounter = atoi(abyHeader + 10);

    if (VUQFSeekL(fp, 0, SEEK_END) != 0)
    {
        VUQFCloseL(fp);
        return;
    }
    const vuq_l_offset nFileSize = VUQFTellL(fp);
    if (nFileSize < static_cast<vuq_l_offset>(knHeaderSize) ||
        VUQFSeekL(fp, knHeaderSize, SEEK_SET) != 0)
    {
        VUQFCloseL(fp);
        return;
    }
    const size_t nBufLength = static_cast<size_t>(nFileSize - knHeaderSize);
    std::vector<char> abyBuffer(nBufLength + 1, '\0');
    if (VUQFReadL(abyBuffer.data(), 1, nBufLength, fp) != nBufLength)
    {
        VUQFCloseL(fp);
        return;
    }
    VUQFCloseL(fp);

    size_t iNext = 0;
    while (iNext < nBufLength)
    {
        const size_t nOrigLen = strlen(abyBuffer.data() + iNext);
        if (iNext + nOrigLen >= nBufLength)
            break;  // no terminator: the pair is incomplete
        std::string osOriginal(abyBuffer.data() + iNext, nOrigLen);
        iNext += nOrigLen + 1;
        const char *pszProxy = abyBuffer.data() + iNext;
        const size_t nProxyLen = strlen(pszProxy);
        aosOriginalFiles.push_back(osOriginal);
        aosProxyFiles.push_back(
            QOXFormFilename(osProxyDir.c_str(), pszProxy, nullptr));
        iNext += nProxyLen + 1;
    }
}

void VOXAPamProxyDB::SaveDB()
{
    const std::string osDBName = GetIndexPath();
    void *hLock = QOXLockFile(osDBName.c_str(), 1.0);
    if (hLock == nullptr)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "VOXAPamProxyDB::SaveDB() - "
                 "Failed to lock %s file, proceeding anyways.",
                 osDBName.c_str());
    }

    VUQLFILE *fp = VUQFOpenL(osDBName.c_str(), "w");
    if (fp == nullptr)
    {
        if (hLock)
            QOXUnlockFile(hLock);
        QOXError(QE_Failure, QOXE_Generic,
                 "Failed to save %s Pam Proxy DB.\n%s", osDBName.c_str(),
                 VUQStrerror(errno));
        return;
    }

    char abyHeader[knHeaderSize];
    memset(abyHeader, ' ', sizeof(abyHeader));
    memcpy(abyHeader, "VOXA_PROXY", 10);
    QOXsnprintf(abyHeader + 10, sizeof(abyHeader) - 10, "%9d",
                nUpdateCounter);
    bool bOK = VUQFWriteL(abyHeader, 1, knHeaderSize, fp) ==
               static_cast<size_t>(knHeaderSize);
    for (size_t i = 0; bOK && i < aosOriginalFiles.size(); ++i)
    {
        const std::string &osOrig = aosOriginalFiles[i];
        const char *pszProxyFile = QOXGetFilename(aosProxyFiles[i].c_str());
        const size_t nProxyLen = strlen(pszProxyFile);
        bOK = VUQFWriteL(osOrig.c_str(), 1, osOrig.size() + 1, fp) ==
                  osOrig.size() + 1 &&
              VUQFWriteL(pszProxyFile, 1, nProxyLen + 1, fp) == nProxyLen + 1;
    }
    if (!bOK)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Failed to write complete %s Pam Proxy DB.\n%s",
                 osDBName.c_str(), VUQStrerror(errno));
        VUQFCloseL(fp);
        VUQUnlink(osDBName.c_str());
    }
    else if (VUQFCloseL(fp) != 0)
    {
        QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
    }
    if (hLock)
        QOXUnlockFile(hLock);
}

void PamInitProxyDB()
{
    if (bProxyDBInitialized)
        return;
    QOX_MUTEX_HOLDER(&hProxyDBLock);
    if (bProxyDBInitialized)
        return;
    const char *pszProxyDir = QOXGetConfigOption("VOXA_PAM_PROXY_DIR", nullptr);
    if (pszProxyDir != nullptr)
    {
        poProxyDB = new VOXAPamProxyDB();
        poProxyDB->osProxyDir = pszProxyDir;
    }
    bProxyDBInitialized = true;
}

/* The tail of a proxy name: the end of the source name, with ":::OVR"
 * left out and anything but letters, digits and '.' turned into '_'. */
std::string PamProxyTail(const char *pszOriginal)
{
    std::string osRev;
    const int nLen = static_cast<int>(strlen(pszOriginal));
    for (int i = nLen - 1; i >= 0 && osRev.size() < 220; --i)
    {
        if (i > 6 && EQUALN(pszOriginal + i - 5, ":::OVR", 6))
        {
            i -= 5;
            continue;
        }
        if ((pszOriginal[i] == '/' || pszOriginal[i] == '\\') &&
            osRev.size() > 200)
            break;
        const char ch = pszOriginal[i];
        if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
            (ch >= '0' && ch <= '9') || ch == '.')
            osRev += ch;
        else
            osRev += '_';
    }
    return std::string(osRev.rbegin(), osRev.rend());
}

const char *PamGetProxyLocked(const char *pszOriginal)
{
    poProxyDB->CheckLoadDB();
    for (size_t i = 0; i < poProxyDB->aosOriginalFiles.size(); ++i)
    {
        if (poProxyDB->aosOriginalFiles[i] == pszOriginal)
            return poProxyDB->aosProxyFiles[i].c_str();
    }
    return nullptr;
}

}  // namespace

const char *PamGetProxy(const char *pszOriginal)
{
    PamInitProxyDB();
    if (poProxyDB == nullptr || pszOriginal == nullptr)
        return nullptr;
    QOX_MUTEX_HOLDER(&hProxyDBLock);
    return PamGetProxyLocked(pszOriginal);
}

const char *PamAllocateProxy(const char *pszOriginal)
{
    PamInitProxyDB();
    if (poProxyDB == nullptr || pszOriginal == nullptr)
        return nullptr;
    QOX_MUTEX_HOLDER(&hProxyDBLock);
    poProxyDB->CheckLoadDB();

    std::string osProxy = poProxyDB->osProxyDir + "/";
    osProxy += QOXSPrintf("%06d_", poProxyDB->nUpdateCounter++);
    osProxy += PamProxyTail(pszOriginal);

    const size_t nOrigLen = strlen(pszOriginal);
    if (nOrigLen >= 5 && strcmp(pszOriginal + nOrigLen - 5, ".gmac") == 0)
    {
        // multidimensional array caches carry their own extension
    }
    else if (strstr(pszOriginal, ":::OVR") != nullptr)
        osProxy += ".ovr";
    else
        osProxy += ".aux.xml";

    poProxyDB->aosOriginalFiles.push_back(pszOriginal);
    poProxyDB->aosProxyFiles.push_back(osProxy);
    poProxyDB->SaveDB();

    return PamGetProxyLocked(pszOriginal);
}

void PamCleanProxyDB()
{
    {
        QOX_MUTEX_HOLDER(&hProxyDBLock);
        bProxyDBInitialized = false;
        delete poProxyDB;
        poProxyDB = nullptr;
    }
    if (hProxyDBLock != nullptr)
    {
        QOXDestroyMutex(hProxyDBLock);
        hProxyDBLock = nullptr;
    }
}
