// Shared helpers of the dataset and driver tests: a configurable test-only
// driver, a dataset subclass that exposes what drivers may touch, an error
// collector and fixture files in /vuqmem/.
#ifndef VOXA_TEST_SUPPORT_H_INCLUDED
#define VOXA_TEST_SUPPORT_H_INCLUDED

#include "voxa_priv.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_vuq.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace voxatest
{

/* Collects every report (debug messages included) of the calling thread
 * while it lives. */
class ErrorCollector
{
  public:
    ErrorCollector()
    {
        QOXInstallErrorHandlerAccumulator(m_aoErrors);
    }
    ~ErrorCollector()
    {
        QOXUninstallErrorHandlerAccumulator();
    }
    ErrorCollector(const ErrorCollector &) = delete;
    ErrorCollector &operator=(const ErrorCollector &) = delete;

    std::vector<std::string> Messages(QOXErr eType) const
    {
        std::vector<std::string> aosRet;
        for (const auto &e : m_aoErrors)
            if (e.type == eType)
                aosRet.push_back(e.msg);
        return aosRet;
    }
    /* Debug messages without their "CATEGORY: " prefix. */
    std::vector<std::string> Debug(const char *pszCategory = "VOXA") const
    {
        std::vector<std::string> aosRet;
        const std::string osPrefix = std::string(pszCategory) + ": ";
        for (const auto &e : m_aoErrors)
            if (e.type == QE_Debug && e.msg.compare(0, osPrefix.size(), osPrefix) == 0)
                aosRet.push_back(e.msg.substr(osPrefix.size()));
        return aosRet;
    }
    bool Has(QOXErr eType, int nNo, const std::string &osMsg) const
    {
        for (const auto &e : m_aoErrors)
            if (e.type == eType && e.no == nNo && e.msg == osMsg)
                return true;
        return false;
    }
    size_t Count(QOXErr eType) const
    {
        return Messages(eType).size();
    }

    std::vector<QOXErrorHandlerAccumulatorStruct> m_aoErrors{};
};

inline bool Contains(const std::vector<std::string> &aos, const std::string &os)
{
    for (const auto &s : aos)
        if (s == os)
            return true;
    return false;
}

/* Writes a small file through the file layer. */
inline void WriteFile(const std::string &osPath, const std::string &osContent)
{
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb");
    ASSERT_NE(fp, nullptr) << osPath;
    if (!osContent.empty())
    {
        EXPECT_EQ(VUQFWriteL(osContent.data(), 1, osContent.size(), fp),
                  osContent.size());
    }
    VUQFCloseL(fp);
}

/* A dataset that exposes the protected members drivers use. */
class TestDataset : public VOXADataset
{
  public:
    TestDataset() = default;
    explicit TestDataset(int nXSize, int nYSize)
    {
        RasterInitialize(nXSize, nYSize);
    }

    using VOXADataset::OldSetGCPsFromNew;
    using VOXADataset::OldSetProjectionFromSetSpatialRef;
    using VOXADataset::SetBand;
    using VOXADataset::GetSpatialRefFromOldGetProjectionRef;

    void SetAccess(VOXAAccess e)
    {
        eAccess = e;
    }
    void SetDriver(VOXADriver *p)
    {
        poDriver = p;
    }
    int GetOpenFlags() const
    {
        return nOpenFlags;
    }
    bool IsInternal() const
    {
        return bIsInternal;
    }

    /* Georeferencing that a test sets directly. */
    ZEKSpatialReference *m_poSRS = nullptr;
    const ZEKSpatialReference *GetSpatialRef() const override
    {
        return m_poSRS;
    }

    /* A fixed file list, when set. */
    std::vector<std::string> m_aosFiles{};
    bool m_bFixedFileList = false;
    char **GetFileList() override
    {
        if (!m_bFixedFileList)
            return VOXADataset::GetFileList();
        char **papszList = nullptr;
        for (const auto &os : m_aosFiles)
            papszList = QSLAddString(papszList, os.c_str());
        return papszList;
    }

    /* Called from the destructor, for tests of teardown order. */
    std::function<void()> m_fnOnDestroy{};
    ~TestDataset() override
    {
        if (m_fnOnDestroy)
            m_fnOnDestroy();
    }
};

/* A band of a given data type. */
class TestBand : public VOXARasterBand
{
  public:
    explicit TestBand(VOXADataType eType = VDT_Byte)
    {
        eDataType = eType;
    }

  protected:
    QOXErr IReadBlock(int, int, void *) override
    {
        return QE_Failure;
    }
};

/* ---------------------------------------------------------------------- */
/*      Test-only driver                                                  */
/* ---------------------------------------------------------------------- */

/* What one test driver does. Files are recognised by a header that starts
 * with the magic text. */
struct DriverBehaviour
{
    std::string osMagic{};
    /* Identify answer for a file without the magic (0 or -1); the answer
     * for a file with it is 1. */
    int nIdentifyOther = 0;
    bool bHasIdentify = true;
    /* On a file with the magic, report a failure (or a warning) and give
     * nothing. */
    bool bFailWithError = false;
    bool bWarnAndDecline = false;
    /* Open a dataset even without the magic (for identify-by-trial). */
    bool bOpenAnything = false;
    /* Replaces the default open when set. */
    std::function<VOXADataset *(VOXAOpenInfo *)> fnOpen{};
};

constexpr int MAX_TEST_DRIVERS = 8;

/* Per-slot behaviour and a log of calls: "identify:NAME", "open:NAME". */
struct TestDriverRegistry
{
    DriverBehaviour aoBehaviour[MAX_TEST_DRIVERS];
    std::string aosName[MAX_TEST_DRIVERS];
    std::mutex oMutex;
    std::vector<std::string> aosLog;
    bool bLog = true;
    /* What the driver saw in the open-information record. */
    std::vector<std::string> aosLastOpenOptions;

    void Log(const std::string &os)
    {
        if (!bLog)
            return;
        std::lock_guard<std::mutex> oLock(oMutex);
        aosLog.push_back(os);
    }
    void Reset()
    {
        std::lock_guard<std::mutex> oLock(oMutex);
        for (auto &o : aoBehaviour)
            o = DriverBehaviour();
        for (auto &o : aosName)
            o.clear();
        aosLog.clear();
        aosLastOpenOptions.clear();
        bLog = true;
    }
};

TestDriverRegistry &GetTestDriverRegistry();

inline bool HasMagic(const DriverBehaviour &o, VOXAOpenInfo *poOpenInfo)
{
    return !o.osMagic.empty() && poOpenInfo->pabyHeader != nullptr &&
           poOpenInfo->nHeaderBytes >= static_cast<int>(o.osMagic.size()) &&
           memcmp(poOpenInfo->pabyHeader, o.osMagic.data(), o.osMagic.size()) ==
               0;
}

template <int N> int TestIdentify(VOXAOpenInfo *poOpenInfo)
{
    TestDriverRegistry &r = GetTestDriverRegistry();
    r.Log("identify:" + r.aosName[N]);
    return HasMagic(r.aoBehaviour[N], poOpenInfo) ? 1
                                                  : r.aoBehaviour[N].nIdentifyOther;
}

template <int N> VOXADataset *TestOpen(VOXAOpenInfo *poOpenInfo)
{
    TestDriverRegistry &r = GetTestDriverRegistry();
    const DriverBehaviour &o = r.aoBehaviour[N];
    r.Log("open:" + r.aosName[N]);
    if (r.bLog)
    {
        std::lock_guard<std::mutex> oLock(r.oMutex);
        r.aosLastOpenOptions.clear();
        for (char **papsz = poOpenInfo->papszOpenOptions;
             papsz != nullptr && *papsz != nullptr; ++papsz)
            r.aosLastOpenOptions.push_back(*papsz);
    }
    if (o.fnOpen)
        return o.fnOpen(poOpenInfo);
    if (!o.bOpenAnything && !HasMagic(o, poOpenInfo))
        return nullptr;
    if (o.bFailWithError)
    {
        QOXError(QE_Failure, QOXE_CannotOpen, "%s refuses %s",
                 r.aosName[N].c_str(), poOpenInfo->pszFilename);
        return nullptr;
    }
    if (o.bWarnAndDecline)
    {
        QOXError(QE_Warning, QOXE_Generic, "%s declines %s",
                 r.aosName[N].c_str(), poOpenInfo->pszFilename);
        return nullptr;
    }
    auto poDS = new TestDataset(10, 20);
    poDS->SetAccess(poOpenInfo->eAccess);
    return poDS;
}

/* Registers test driver number N (0 to MAX_TEST_DRIVERS-1) under a name
 * with the given capability items; returns it (owned by the manager). */
VOXADriver *RegisterTestDriver(int N, const char *pszName,
                               const DriverBehaviour &oBehaviour,
                               const std::vector<const char *> &apszCaps = {
                                   VOXA_DCAP_RASTER});

/* Names of the registered drivers, in registry order. */
std::vector<std::string> DriverNames();

/* Every test ends with a fresh library state: the driver manager is
 * destroyed (closing what is still open) and the test drivers forgotten. */
class VoxaCoreTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        VOXADestroyDriverManager();
        GetTestDriverRegistry().Reset();
    }
    void TearDown() override
    {
        VOXADestroyDriverManager();
        GetTestDriverRegistry().Reset();
    }
};

}  // namespace voxatest

#endif /* VOXA_TEST_SUPPORT_H_INCLUDED */
