/*
 * zekshapedatasource_archive.cpp: shapefile archives (".shz" with one
 * layer, ".shp.zip" with any number): read in place, extracted before the
 * first modification, rebuilt at close, and the ".voxa.lock" file that
 * tells other processes an archive of several layers is being edited.
 */
#include "zekshape.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_minizip.h"
#include "qox_string.h"
#include "qox_vuq_error.h"

#include <algorithm>
#include <cinttypes>
#include <ctime>

namespace
{
constexpr double kLockTimeout = 1000.0;
constexpr int kLockAgeSeconds = 20;

std::string LockFileName(const char *pszArchive)
{
    return std::string(pszArchive) + ".voxa.lock";
}
}  // namespace

std::string ZEKShapeDataSource::ArchivePrefix() const
{
    return std::string("/vuqzip/{") + m_pszName + "}";
}

/************************************************************************/
/*                             OpenArchive()                            */
/************************************************************************/

bool ZEKShapeDataSource::OpenArchive(VOXAOpenInfo *poOpenInfo,
                                     const char *pszArchivePath)
{
    if (!OpenPath(poOpenInfo, true, false))
        return false;
    QOXFree(m_pszName);
    m_pszName = QOXStrdup(pszArchivePath);
    m_bIsZip = true;
    m_bSingleLayerZip = EQUAL(QOXGetExtension(pszArchivePath), "shz");

    if (!m_bSingleLayerZip)
    {
        const std::string osLockFile = LockFileName(pszArchivePath);
        VUQStatRecord sStat;
        if (VUQStatL(osLockFile.c_str(), &sStat) == 0 &&
            sStat.st_mtime < time(nullptr) - kLockAgeSeconds)
        {
            QOXDebug("Shape", "Deleting stalled %s", osLockFile.c_str());
            VUQUnlink(osLockFile.c_str());
        }
    }
    return true;
}

/************************************************************************/
/*                            CreateArchive()                           */
/************************************************************************/

bool ZEKShapeDataSource::CreateArchive(const char *pszArchivePath)
{
    QOXFree(m_pszName);
    m_pszName = QOXStrdup(pszArchivePath);
    void *hZip = QOXCreateZip(pszArchivePath, nullptr);
    if (hZip == nullptr)
        return false;
    if (QOXCloseZip(hZip) != QE_None)
        return false;
    m_bUpdate = true;
    m_bIsZip = true;
    m_bSingleLayerZip = EQUAL(QOXGetExtension(pszArchivePath), "shz");
    return true;
}

/************************************************************************/
/*                          LockFileRefresher()                         */
/************************************************************************/

void ZEKShapeDataSource::LockFileRefresher(void *pData)
{
    auto poDS = static_cast<ZEKShapeDataSource *>(pData);
    if (!QOXAcquireMutex(poDS->m_poRefreshLockFileMutex, kLockTimeout))
    {
        QOXError(QE_Failure, QOXE_Generic, "Cannot acquire mutex");
        return;
    }
    poDS->m_bRefreshLockFileThreadStarted = true;
    QOXCondSignal(poDS->m_poRefreshLockFileCond);
    unsigned int nInc = 0;
    while (!poDS->m_bExitRefreshLockFileThread)
    {
        const auto eWaitState = QOXCondTimedWait(
            poDS->m_poRefreshLockFileCond, poDS->m_poRefreshLockFileMutex,
            poDS->m_dfRefreshLockDelay);
        if (eWaitState == QCOND_TIMED_WAIT_TIME_OUT)
        {
            VUQFSeekL(poDS->m_psLockFile, 0, SEEK_SET);
            ++nInc;
            const std::string osTime = QOXSPrintf(
                "%" PRIu64 ", %u\n", static_cast<uint64_t>(time(nullptr)),
                nInc);
            VUQFWriteL(osTime.data(), 1, osTime.size(), poDS->m_psLockFile);
            VUQFFlushL(poDS->m_psLockFile);
        }
    }
    QOXReleaseMutex(poDS->m_poRefreshLockFileMutex);
}

/************************************************************************/
/*                           ReleaseLockFile()                          */
/************************************************************************/

void ZEKShapeDataSource::ReleaseLockFile()
{
    if (m_psLockFile == nullptr)
        return;
    if (QOXAcquireMutex(m_poRefreshLockFileMutex, kLockTimeout))
    {
        m_bExitRefreshLockFileThread = true;
        QOXCondSignal(m_poRefreshLockFileCond);
        QOXReleaseMutex(m_poRefreshLockFileMutex);
    }
    QOXJoinThread(m_hRefreshLockFileThread);
    m_hRefreshLockFileThread = nullptr;
    VUQFCloseL(m_psLockFile);
    m_psLockFile = nullptr;
    VUQUnlink(LockFileName(m_pszName).c_str());
}

/************************************************************************/
/*                       ExtractArchiveForUpdate()                      */
/************************************************************************/

bool ZEKShapeDataSource::ExtractArchiveForUpdate()
{
    if (!m_bUpdate || !m_bIsZip || !m_osTemporaryUnzipDir.empty())
        return true;

    GetLayerCount();

    if (m_apoLayers.size() > 1)
    {
        const std::string osLockFile = LockFileName(m_pszName);
        VUQStatRecord sStat;
        if (VUQStatL(osLockFile.c_str(), &sStat) == 0 &&
            sStat.st_mtime > time(nullptr) - kLockAgeSeconds)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Cannot edit %s. Another task is editing it",
                     m_pszName);
            return false;
        }
        if (m_poRefreshLockFileMutex == nullptr)
        {
            m_poRefreshLockFileMutex = QOXCreateMutex();
            if (m_poRefreshLockFileMutex == nullptr)
                return false;
            /* QOXCreateMutex returns the mutex held. */
            QOXReleaseMutex(m_poRefreshLockFileMutex);
        }
        if (m_poRefreshLockFileCond == nullptr)
        {
            m_poRefreshLockFileCond = QOXCreateCond();
            if (m_poRefreshLockFileCond == nullptr)
                return false;
        }
        m_psLockFile = VUQFOpenL(osLockFile.c_str(), "wb");
        if (m_psLockFile == nullptr)
        {
            QOXError(QE_Failure, QOXE_Generic, "Cannot create lock file");
            return false;
        }
        m_bExitRefreshLockFileThread = false;
        m_dfRefreshLockDelay =
            QOXAtof(QOXGetConfigOption("ZEK_SHAPE_LOCK_DELAY", "10"));
        m_bRefreshLockFileThreadStarted = false;
        m_hRefreshLockFileThread =
            QOXCreateJoinableThread(LockFileRefresher, this);
        if (m_hRefreshLockFileThread == nullptr)
        {
            VUQFCloseL(m_psLockFile);
            m_psLockFile = nullptr;
            VUQUnlink(osLockFile.c_str());
        }
        else if (QOXAcquireMutex(m_poRefreshLockFileMutex, kLockTimeout))
        {
            while (!m_bRefreshLockFileThreadStarted)
                QOXCondWait(m_poRefreshLockFileCond, m_poRefreshLockFileMutex);
            QOXReleaseMutex(m_poRefreshLockFileMutex);
        }
    }

    const std::string osArchivePrefix = ArchivePrefix();
    char **papszContent = VUQReadDir(osArchivePrefix.c_str());
    vuq_l_offset nTotalSize = 0;
    for (int i = 0; papszContent != nullptr && papszContent[i]; i++)
    {
        if (strcmp(papszContent[i], ".") == 0 ||
            strcmp(papszContent[i], "..") == 0)
            continue;
        VUQStatRecord sStat;
        const std::string osSrc = QOXFormFilename(
            osArchivePrefix.c_str(), papszContent[i], nullptr);
        if (VUQStatL(osSrc.c_str(), &sStat) == 0)
            nTotalSize += sStat.st_size;
    }

    std::string osTempDir = std::string(m_pszName) + "_tmp_uncompressed";
    const char *pszUseVUQMem =
        QOXGetConfigOption("ZEK_SHAPE_USE_VUQMEM_FOR_TEMP", "AUTO");
    if (EQUAL(pszUseVUQMem, "YES") ||
        (EQUAL(pszUseVUQMem, "AUTO") && nTotalSize > 0 &&
         static_cast<int64_t>(nTotalSize) < QOXGetUsablePhysicalRAM() / 10))
    {
        osTempDir = QOXSPrintf("/vuqmem/_shapedriver/%p", this);
    }
    QOXDebug("Shape", "Uncompressing to %s", osTempDir.c_str());

    VUQRmdirRecursive(osTempDir.c_str());
    if (VUQMkdirRecursive(osTempDir.c_str(), 0755) != 0)
    {
        QOXError(QE_Failure, QOXE_Generic, "Cannot uncompress %s",
                 m_pszName);
        QSLDestroy(papszContent);
        return false;
    }
    for (int i = 0; papszContent != nullptr && papszContent[i]; i++)
    {
        if (strcmp(papszContent[i], ".") == 0 ||
            strcmp(papszContent[i], "..") == 0)
            continue;
        const std::string osSrc = QOXFormFilename(
            osArchivePrefix.c_str(), papszContent[i], nullptr);
        const std::string osDst =
            QOXFormFilename(osTempDir.c_str(), papszContent[i], nullptr);
        if (QOXCopyFile(osDst.c_str(), osSrc.c_str()) != 0)
        {
            VUQRmdirRecursive(osTempDir.c_str());
            QOXError(QE_Failure, QOXE_Generic, "Cannot uncompress %s",
                     m_pszName);
            QSLDestroy(papszContent);
            return false;
        }
    }
    QSLDestroy(papszContent);

    m_osTemporaryUnzipDir = osTempDir;
    for (ZEKShapeLayer *poLayer : m_apoLayers)
        poLayer->RetargetAfterArchiveChange();
    return true;
}

/************************************************************************/
/*                            ListLayerNames()                          */
/************************************************************************/

std::vector<std::string> ZEKShapeDataSource::ListLayerNames()
{
    std::vector<std::string> aosNames;
    GetLayerCount();
    for (ZEKShapeLayer *poLayer : m_apoLayers)
        aosNames.push_back(poLayer->GetLayerDefn()->GetName());
    return aosNames;
}

/************************************************************************/
/*                            RebuildArchive()                          */
/************************************************************************/

bool ZEKShapeDataSource::RebuildArchive(
    const std::vector<std::string> &aosLayerNames)
{
    if (!m_bUpdate || !m_bIsZip || m_osTemporaryUnzipDir.empty())
        return true;

    auto Fail = [this]()
    {
        QOXError(QE_Failure, QOXE_Generic, "Cannot recompress %s", m_pszName);
        ReleaseLockFile();
        return false;
    };

    /* Layers still open hold records and headers not yet written: the
     * archive would be built without them, and the extraction directory
     * that receives them at close is gone after a successful rebuild. */
    for (ZEKShapeLayer *poLayer : m_apoLayers)
    {
        poLayer->SyncToDisk();
        poLayer->CloseUnderlyingLayer();
    }

    char **papszFiles = VUQReadDir(m_osTemporaryUnzipDir.c_str());
    const std::string osTmpZip = m_osTemporaryUnzipDir + ".zip";
    VUQUnlink(osTmpZip.c_str());

    std::vector<std::string> aosFiles;
    vuq_l_offset nTotalSize = 0;
    for (int i = 0; papszFiles != nullptr && papszFiles[i]; i++)
    {
        if (strcmp(papszFiles[i], ".") == 0 || strcmp(papszFiles[i], "..") == 0)
            continue;
        aosFiles.push_back(papszFiles[i]);
        VUQStatRecord sStat;
        if (VUQStatL(QOXFormFilename(m_osTemporaryUnzipDir.c_str(),
                                     papszFiles[i], nullptr),
                     &sStat) == 0)
            nTotalSize += sStat.st_size;
    }
    QSLDestroy(papszFiles);

    auto LayerRank = [&aosLayerNames](const std::string &osFile)
    {
        const std::string osBase = QOXGetBasename(osFile.c_str());
        const auto oIter =
            std::find(aosLayerNames.begin(), aosLayerNames.end(), osBase);
        return oIter == aosLayerNames.end()
                   ? aosLayerNames.size()
                   : static_cast<size_t>(oIter - aosLayerNames.begin());
    };
    std::sort(aosFiles.begin(), aosFiles.end(),
              [&LayerRank](const std::string &a, const std::string &b)
              {
                  const size_t nRankA = LayerRank(a);
                  const size_t nRankB = LayerRank(b);
                  if (nRankA != nRankB)
                      return nRankA < nRankB;
                  const bool bShpA = EQUAL(QOXGetExtension(a.c_str()), "shp");
                  const bool bShpB = EQUAL(QOXGetExtension(b.c_str()), "shp");
                  if (bShpA != bShpB)
                      return bShpA;
                  return a < b;
              });

    {
        QOXConfigOptionSetter oZip64(
            "QOX_CREATE_ZIP64", nTotalSize >= 4000000000ULL ? "YES" : "NO",
            true);
        const std::string osZipDir = "/vuqzip/{" + osTmpZip + "}";
        VUQLFILE *fpZip = VUQFOpenExL(osZipDir.c_str(), "wb", TRUE);
        if (fpZip == nullptr)
        {
            QOXError(QE_Failure, QOXE_FileAccess, "Cannot create %s: %s",
                     osZipDir.c_str(), VUQGetLastErrorMsg());
            return Fail();
        }
        for (const std::string &osFile : aosFiles)
        {
            const std::string osSrc = QOXFormFilename(
                m_osTemporaryUnzipDir.c_str(), osFile.c_str(), nullptr);
            const std::string osDst =
                QOXFormFilename(osZipDir.c_str(), osFile.c_str(), nullptr);
            if (QOXCopyFile(osDst.c_str(), osSrc.c_str()) != 0)
            {
                VUQFCloseL(fpZip);
                return Fail();
            }
        }
        VUQFCloseL(fpZip);
    }

    if (QOXTestBool(QOXGetConfigOption("ZEK_SHAPE_PACK_IN_PLACE", "YES")))
    {
        VUQLFILE *fpZip = nullptr;
        for (int i = 0; i < 10 && fpZip == nullptr; i++)
        {
            fpZip = VUQFOpenL(m_pszName, "rb+");
            if (fpZip == nullptr)
                QOXSleep(0.1);
        }
        if (fpZip == nullptr)
            return Fail();
        const bool bOK = VUQOverwriteFile(fpZip, osTmpZip.c_str()) != 0;
        VUQFCloseL(fpZip);
        if (!bOK)
            return Fail();
        VUQUnlink(osTmpZip.c_str());
    }
    else
    {
        if (VUQUnlink(m_pszName) != 0 ||
            QOXMoveFile(m_pszName, osTmpZip.c_str()) != 0)
            return Fail();
    }

    VUQRmdirRecursive(m_osTemporaryUnzipDir.c_str());
    m_osTemporaryUnzipDir.clear();
    for (ZEKShapeLayer *poLayer : m_apoLayers)
        poLayer->RetargetAfterArchiveChange();
    ReleaseLockFile();
    return true;
}

/************************************************************************/
/*                    RetargetAfterArchiveChange()                      */
/************************************************************************/

void ZEKShapeLayer::RetargetAfterArchiveChange()
{
    const std::string osDir = m_poDS->GetExtractionDir().empty()
                                  ? m_poDS->ArchivePrefix()
                                  : m_poDS->GetExtractionDir();
    if (m_poFeatureDefn->GetGeomFieldCount() > 0 && GetSpatialRef() != nullptr)
    {
        auto poGeomFieldDefn = static_cast<ZEKShapeGeomFieldDefn *>(
            m_poFeatureDefn->GetGeomFieldDefn(0));
        poGeomFieldDefn->SetPrjFilename(QOXFormFilename(
            osDir.c_str(),
            QOXGetFilename(poGeomFieldDefn->GetPrjFilename().c_str()),
            nullptr));
    }
    m_osFullName = QOXFormFilename(
        osDir.c_str(), QOXGetFilename(m_osFullName.c_str()), nullptr);
    CloseUnderlyingLayer();
}
