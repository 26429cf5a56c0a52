// The older vector model: legacy drivers registered through the registrar
// become ordinary drivers, the registrar answers from the driver manager,
// and the flat ZEK*, ZEK_DS_* and ZEK_Dr_* functions forward to datasets
// and drivers.
#include "vcore/core/test_dataset_vector_support.h"

#include "qox_error.h"
#include "qox_string.h"
#include "zek_api.h"
#include "zek_feature_api.h"
#include "zek_featurestyle.h"
#include "zeksf_frmts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using dsvectortest::StoreLayer;

namespace
{

class Errors
{
  public:
    std::vector<QOXErrorHandlerAccumulatorStruct> m_aoErrors{};
    Errors()
    {
        QOXInstallErrorHandlerAccumulator(m_aoErrors);
    }
    ~Errors()
    {
        QOXUninstallErrorHandlerAccumulator();
    }
    Errors(const Errors &) = delete;
    Errors &operator=(const Errors &) = delete;
    bool Has(QOXErr eType, int nNo, const std::string &osMsg) const
    {
        for (const auto &e : m_aoErrors)
            if (e.type == eType && e.no == nNo && e.msg == osMsg)
                return true;
        return false;
    }
    size_t Count(QOXErr eType) const
    {
        size_t n = 0;
        for (const auto &e : m_aoErrors)
            n += e.type == eType;
        return n;
    }
};

class LegacyDataSource : public ZEKDataSource
{
    std::string m_osName;

  public:
    std::vector<std::unique_ptr<StoreLayer>> m_apoLayers{};
    bool m_bWarnOnFlush = false;

    explicit LegacyDataSource(const std::string &osName) : m_osName(osName)
    {
        RasterInitialize(0, 0);
    }

    const char *GetName() override
    {
        return m_osName.c_str();
    }

    int GetLayerCount() override
    {
        return static_cast<int>(m_apoLayers.size());
    }

    ZEKLayer *GetLayer(int i) override
    {
        if (i < 0 || i >= GetLayerCount())
            return nullptr;
        return m_apoLayers[static_cast<size_t>(i)].get();
    }

    int TestCapability(const char *pszCap) override
    {
        return EQUAL(pszCap, "CreateLayer");
    }

    void FlushCache(bool) override
    {
        if (m_bWarnOnFlush)
            QOXError(QE_Warning, QOXE_Generic, "flush was partial");
    }

  protected:
    ZEKLayer *ICreateLayer(const char *pszName,
                           const ZEKSpatialReference *poSRS,
                           ZEKwkbGeometryType eType, QSLConstList) override
    {
        m_apoLayers.emplace_back(new StoreLayer(pszName, eType, poSRS));
        return m_apoLayers.back().get();
    }
};

/* Counts destroyed legacy drivers, so that refused ones can be seen to go. */
int &DestroyedDrivers()
{
    static int n = 0;
    return n;
}

class LegacyDriver : public ZEKSFDriver
{
    std::string m_osName;
    bool m_bCanCreate;
    bool m_bCanDelete;

  public:
    std::vector<std::string> m_aosCalls{};

    LegacyDriver(const char *pszName, bool bCanCreate, bool bCanDelete)
        : m_osName(pszName), m_bCanCreate(bCanCreate), m_bCanDelete(bCanDelete)
    {
    }
    ~LegacyDriver() override
    {
        ++DestroyedDrivers();
    }

    const char *GetName() override
    {
        return m_osName.c_str();
    }

    ZEKDataSource *Open(const char *pszName, int bUpdate) override
    {
        m_aosCalls.push_back(std::string(bUpdate ? "open-update:" : "open:") +
                             pszName);
        if (!STARTS_WITH(pszName, "legacy:"))
            return nullptr;
        if (STARTS_WITH(pszName, "legacy:same"))
            return new LegacyDataSource(pszName);
        return new LegacyDataSource(std::string(pszName) + "#ds");
    }

    int TestCapability(const char *pszCap) override
    {
        if (EQUAL(pszCap, "CreateDataSource"))
            return m_bCanCreate;
        if (EQUAL(pszCap, "DeleteDataSource"))
            return m_bCanDelete;
        return FALSE;
    }

    ZEKDataSource *CreateDataSource(const char *pszName, char **) override
    {
        m_aosCalls.push_back(std::string("create:") + pszName);
        return new LegacyDataSource(std::string("created:") + pszName);
    }

    ZEKErrorCode DeleteDataSource(const char *pszName) override
    {
        m_aosCalls.push_back(std::string("delete:") + pszName);
        return EQUAL(pszName, "bad") ? ZEKERR_FAILURE : ZEKERR_NONE;
    }
};

/* A legacy driver that keeps the base answers for creation and deletion. */
class MinimalLegacyDriver : public ZEKSFDriver
{
  public:
    const char *GetName() override
    {
        return "DSVMINIMAL";
    }
    ZEKDataSource *Open(const char *, int) override
    {
        return nullptr;
    }
    int TestCapability(const char *) override
    {
        return FALSE;
    }
};

/* Takes drivers out of the manager (and destroys them) at scope end. */
class Unregister
{
    std::vector<VOXADriver *> m_apoDrivers;

  public:
    explicit Unregister(std::vector<VOXADriver *> apoDrivers)
        : m_apoDrivers(std::move(apoDrivers))
    {
    }
    ~Unregister()
    {
        for (VOXADriver *poDriver : m_apoDrivers)
        {
            GetVOXADriverManager()->DeregisterDriver(poDriver);
            delete poDriver;
        }
    }
    Unregister(const Unregister &) = delete;
    Unregister &operator=(const Unregister &) = delete;
};

ZEKSFDriverH H(VOXADriver *poDriver)
{
    return reinterpret_cast<ZEKSFDriverH>(poDriver);
}

ZEKDataSourceH H(VOXADataset *poDS)
{
    return reinterpret_cast<ZEKDataSourceH>(poDS);
}

VOXADataset *DS(ZEKDataSourceH hDS)
{
    return reinterpret_cast<VOXADataset *>(hDS);
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Registrar                                                           */
/* ------------------------------------------------------------------------ */

TEST(LegacyRegistrar, RegistrationDressesTheDriver)
{
    auto *poCreate = new LegacyDriver("DSVLEGCREATE", true, false);
    auto *poDelete = new LegacyDriver("DSVLEGDELETE", false, true);
    poDelete->SetMetadataItem(VOXA_DMD_LONGNAME, "Deleting driver");
    ZEKSFDriverRegistrar *poRegistrar = ZEKSFDriverRegistrar::GetRegistrar();
    EXPECT_EQ(poRegistrar, ZEKSFDriverRegistrar::GetRegistrar());
    poRegistrar->RegisterDriver(poCreate);
    poRegistrar->RegisterDriver(poDelete);
    Unregister oCleanup({poCreate, poDelete});

    EXPECT_EQ(GetVOXADriverManager()->GetDriverByName("DSVLEGCREATE"), poCreate);
    EXPECT_STREQ(poCreate->GetDescription(), "DSVLEGCREATE");
    EXPECT_STREQ(poCreate->GetMetadataItem("ZEK_DRIVER"), "YES");
    EXPECT_STREQ(poCreate->GetMetadataItem(VOXA_DMD_LONGNAME), "DSVLEGCREATE");
    EXPECT_STREQ(poCreate->GetMetadataItem(VOXA_DCAP_VECTOR), "YES");
    EXPECT_STREQ(poCreate->GetMetadataItem(VOXA_DCAP_CREATE), "YES");
    EXPECT_EQ(poCreate->GetMetadataItem(VOXA_DCAP_RASTER), nullptr);
    EXPECT_NE(poCreate->OpenWithDriverFunc, nullptr);
    EXPECT_NE(poCreate->CreateVectorOnlyFunc, nullptr);
    EXPECT_EQ(poCreate->DeleteDataSourceFunc, nullptr);

    EXPECT_STREQ(poDelete->GetMetadataItem(VOXA_DMD_LONGNAME),
                 "Deleting driver");
    EXPECT_EQ(poDelete->GetMetadataItem(VOXA_DCAP_CREATE), nullptr);
    EXPECT_EQ(poDelete->CreateVectorOnlyFunc, nullptr);
    EXPECT_NE(poDelete->DeleteDataSourceFunc, nullptr);

    EXPECT_TRUE(ZEK_Dr_TestCapability(H(poCreate), "createdatasource"));
    EXPECT_FALSE(ZEK_Dr_TestCapability(H(poCreate), "DeleteDataSource"));
    EXPECT_FALSE(ZEK_Dr_TestCapability(H(poDelete), "CreateDataSource"));
    EXPECT_TRUE(ZEK_Dr_TestCapability(H(poDelete), "DeleteDataSource"));
    EXPECT_STREQ(ZEK_Dr_GetName(H(poDelete)), "DSVLEGDELETE");
}

TEST(LegacyRegistrar, NameClashesKeepTheRegisteredDriver)
{
    auto *poUnified = new VOXADriver();
    poUnified->SetDescription("DSVCLASH");
    poUnified->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    GetVOXADriverManager()->RegisterDriver(poUnified);
    auto *poLegacy = new LegacyDriver("DSVLEGTWICE", false, false);
    ZEKSFDriverRegistrar::GetRegistrar()->RegisterDriver(poLegacy);
    Unregister oCleanup({poUnified, poLegacy});

    const int nDestroyedBefore = DestroyedDrivers();
    {
        Errors oErrors;
        ZEKSFDriverRegistrar::GetRegistrar()->RegisterDriver(
            new LegacyDriver("DSVCLASH", false, false));
        EXPECT_TRUE(oErrors.Has(
            QE_Failure, QOXE_Generic,
            "A non ZEK driver is registered with the same name: DSVCLASH"));
    }
    EXPECT_EQ(DestroyedDrivers(), nDestroyedBefore + 1);
    EXPECT_EQ(GetVOXADriverManager()->GetDriverByName("DSVCLASH"), poUnified);

    {
        Errors oErrors;
        ZEKSFDriverRegistrar::GetRegistrar()->RegisterDriver(
            new LegacyDriver("DSVLEGTWICE", true, true));
        EXPECT_EQ(oErrors.Count(QE_Failure), 0u);
        EXPECT_EQ(oErrors.Count(QE_Warning), 0u);
    }
    EXPECT_EQ(DestroyedDrivers(), nDestroyedBefore + 2);
    EXPECT_EQ(GetVOXADriverManager()->GetDriverByName("DSVLEGTWICE"), poLegacy);
}

TEST(LegacyRegistrar, AnswersFromTheDriverManager)
{
    auto *poRasterSDTS = new VOXADriver();
    poRasterSDTS->SetDescription("DSVSDTS");
    poRasterSDTS->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    auto *poRasterOnly = new VOXADriver();
    poRasterOnly->SetDescription("DSVGTIFF");
    poRasterOnly->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    GetVOXADriverManager()->RegisterDriver(poRasterSDTS);
    GetVOXADriverManager()->RegisterDriver(poRasterOnly);
    auto *poVectorSDTS = new LegacyDriver("ZEK_DSVSDTS", false, false);
    auto *poPlain = new LegacyDriver("DSVPLAIN", false, false);
    ZEKSFDriverRegistrar::GetRegistrar()->RegisterDriver(poVectorSDTS);
    ZEKSFDriverRegistrar::GetRegistrar()->RegisterDriver(poPlain);
    Unregister oCleanup({poRasterSDTS, poRasterOnly, poVectorSDTS, poPlain});

    struct Case
    {
        const char *pszName;
        VOXADriver *poExpected;
    };
    const Case aoCases[] = {
        {"DSVSDTS", poVectorSDTS},
        {"dsvsdts", poVectorSDTS},
        {"ZEK_DSVSDTS", poVectorSDTS},
        {"DSVGTIFF", nullptr},
        {"DSVPLAIN", poPlain},
        {"DSVNOSUCH", nullptr},
    };
    for (const auto &oCase : aoCases)
        EXPECT_EQ(ZEKGetDriverByName(oCase.pszName), H(oCase.poExpected))
            << oCase.pszName;
    {
        Errors oErrors;
        EXPECT_EQ(ZEKGetDriverByName(nullptr), nullptr);
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_NullObject,
                                "Pointer 'pszName' is NULL in "
                                "'ZEKGetDriverByName'.\n"));
    }

    // Only drivers with vector capability count, in registry order.
    std::vector<VOXADriver *> apoVector;
    VOXADriverManager *poDM = GetVOXADriverManager();
    for (int i = 0; i < poDM->GetDriverCount(); ++i)
        if (poDM->GetDriver(i)->GetMetadataItem(VOXA_DCAP_VECTOR) != nullptr)
            apoVector.push_back(poDM->GetDriver(i));
    ASSERT_EQ(ZEKGetDriverCount(), static_cast<int>(apoVector.size()));
    for (size_t i = 0; i < apoVector.size(); ++i)
        EXPECT_EQ(ZEKGetDriver(static_cast<int>(i)), H(apoVector[i])) << i;
    EXPECT_EQ(ZEKGetDriver(ZEKGetDriverCount()), nullptr);
    EXPECT_EQ(ZEKGetDriver(-1), nullptr);
    EXPECT_NE(std::find(apoVector.begin(), apoVector.end(), poPlain),
              apoVector.end());
    EXPECT_EQ(std::find(apoVector.begin(), apoVector.end(), poRasterOnly),
              apoVector.end());
}

TEST(LegacyRegistrar, OpenDataSourceListIsAStub)
{
    Errors oErrors;
    EXPECT_EQ(ZEKGetOpenDSCount(), 0);
    EXPECT_EQ(ZEKGetOpenDS(0), nullptr);
    EXPECT_EQ(oErrors.Count(QE_Failure), 2u);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic,
                            "Stub implementation in VOXA 2.0"));
}

/* ------------------------------------------------------------------------ */
/*      Opening, creating and deleting through the adapters                 */
/* ------------------------------------------------------------------------ */

TEST(LegacyDrivers, OpenGoesThroughTheLegacyOpen)
{
    auto *poDriver = new LegacyDriver("DSVLEGOPEN", false, false);
    ZEKSFDriverRegistrar::GetRegistrar()->RegisterDriver(poDriver);
    Unregister oCleanup({poDriver});

    ZEKSFDriverH hFound = nullptr;
    ZEKDataSourceH hDS = ZEKOpen("legacy:one", TRUE, &hFound);
    ASSERT_NE(hDS, nullptr);
    EXPECT_EQ(hFound, H(poDriver));
    EXPECT_STREQ(ZEK_DS_GetName(hDS), "legacy:one#ds");
    EXPECT_EQ(ZEK_DS_GetDriver(hDS), H(poDriver));
    EXPECT_TRUE(dynamic_cast<LegacyDataSource *>(DS(hDS)) != nullptr);
    EXPECT_EQ(poDriver->m_aosCalls.back(), "open-update:legacy:one");
    EXPECT_EQ(ZEKReleaseDataSource(hDS), ZEKERR_NONE);

    hDS = ZEK_Dr_Open(H(poDriver), "legacy:two", FALSE);
    ASSERT_NE(hDS, nullptr);
    EXPECT_EQ(poDriver->m_aosCalls.back(), "open:legacy:two");
    ZEK_DS_Destroy(hDS);

    EXPECT_EQ(ZEKOpen("/vuqmem/dsv_no_such_file", FALSE, &hFound), nullptr);

    // Shared opening finds the data source again.
    hDS = ZEKOpenShared("legacy:same", FALSE, nullptr);
    ASSERT_NE(hDS, nullptr);
    EXPECT_TRUE(DS(hDS)->GetShared());
    EXPECT_EQ(ZEKOpenShared("legacy:same", FALSE, nullptr), hDS);
    EXPECT_EQ(ZEK_DS_GetRefCount(hDS), 2);
    ZEKReleaseDataSource(hDS);
    ZEKReleaseDataSource(hDS);
}

TEST(LegacyDrivers, CreateAndDeleteGoThroughTheLegacyOperations)
{
    auto *poDriver = new LegacyDriver("DSVLEGCD", true, true);
    ZEKSFDriverRegistrar::GetRegistrar()->RegisterDriver(poDriver);
    Unregister oCleanup({poDriver});

    ZEKDataSourceH hDS = ZEK_Dr_CreateDataSource(H(poDriver), "/vuqmem/dsv_new",
                                                 nullptr);
    ASSERT_NE(hDS, nullptr);
    EXPECT_STREQ(ZEK_DS_GetName(hDS), "created:/vuqmem/dsv_new");
    EXPECT_EQ(ZEK_DS_GetDriver(hDS), H(poDriver));
    ZEKReleaseDataSource(hDS);

    EXPECT_EQ(ZEK_Dr_DeleteDataSource(H(poDriver), "good"), ZEKERR_NONE);
    EXPECT_EQ(ZEK_Dr_DeleteDataSource(H(poDriver), "bad"), ZEKERR_FAILURE);
    EXPECT_EQ(poDriver->m_aosCalls.back(), "delete:bad");
}

TEST(LegacyDrivers, BaseCreateAndDeleteRefuse)
{
    MinimalLegacyDriver oDriver;
    Errors oErrors;
    EXPECT_EQ(oDriver.CreateDataSource("x"), nullptr);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Unsupported,
                            "CreateDataSource() not supported by this "
                            "driver.\n"));
    EXPECT_EQ(oDriver.DeleteDataSource("x"), ZEKERR_UNSUPPORTED_OPERATION);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Unsupported,
                            "DeleteDataSource() not supported by this "
                            "driver."));
}

TEST(LegacyDrivers, TestCapabilityLooksAtTheFunctionFields)
{
    VOXADriver oDriver;
    EXPECT_FALSE(ZEK_Dr_TestCapability(H(&oDriver), "CreateDataSource"));
    oDriver.CreateVectorOnlyFunc = [](VOXADriver *, const char *,
                                      QSLConstList) -> VOXADataset *
    { return nullptr; };
    EXPECT_TRUE(ZEK_Dr_TestCapability(H(&oDriver), "CreateDataSource"));
    EXPECT_FALSE(ZEK_Dr_TestCapability(H(&oDriver), "DeleteDataSource"));
    oDriver.DeleteFunc = [](const char *) { return QE_None; };
    EXPECT_TRUE(ZEK_Dr_TestCapability(H(&oDriver), "DeleteDataSource"));
    EXPECT_FALSE(ZEK_Dr_TestCapability(H(&oDriver), "Other"));

    Errors oErrors;
    EXPECT_FALSE(ZEK_Dr_TestCapability(H(&oDriver), nullptr));
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_NullObject,
                            "Pointer 'pszCap' is NULL in "
                            "'ZEK_Dr_TestCapability'.\n"));
}

TEST(LegacyDrivers, CopyDataSourceCopiesEveryLayer)
{
    auto *poCreating = new LegacyDriver("DSVLEGCOPY", true, false);
    auto *poNotCreating = new LegacyDriver("DSVLEGNOCOPY", false, false);
    ZEKSFDriverRegistrar::GetRegistrar()->RegisterDriver(poCreating);
    ZEKSFDriverRegistrar::GetRegistrar()->RegisterDriver(poNotCreating);
    Unregister oCleanup({poCreating, poNotCreating});

    LegacyDataSource oSrc("src");
    for (const char *pszName : {"a", "b"})
    {
        oSrc.m_apoLayers.emplace_back(new StoreLayer(pszName, wkbPoint));
        oSrc.m_apoLayers.back()->Add(1);
        oSrc.m_apoLayers.back()->Add(2);
    }
    // The copy is named after the feature definition, not the layer.
    oSrc.m_apoLayers.back()->SetDescription("described");

    {
        Errors oErrors;
        EXPECT_EQ(ZEK_Dr_CopyDataSource(H(poNotCreating), H(&oSrc), "copy",
                                        nullptr),
                  nullptr);
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Unsupported,
                                "DSVLEGNOCOPY driver does not support data "
                                "source creation."));
        EXPECT_EQ(ZEK_Dr_CopyDataSource(H(poCreating), nullptr, "copy",
                                        nullptr),
                  nullptr);
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_NullObject,
                                "Pointer 'hSrcDS' is NULL in "
                                "'ZEK_Dr_CopyDataSource'.\n"));
        EXPECT_EQ(ZEK_Dr_CopyDataSource(H(poCreating), H(&oSrc), nullptr,
                                        nullptr),
                  nullptr);
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_NullObject,
                                "Pointer 'pszNewName' is NULL in "
                                "'ZEK_Dr_CopyDataSource'.\n"));
    }

    ZEKDataSourceH hCopy =
        ZEK_Dr_CopyDataSource(H(poCreating), H(&oSrc), "copy", nullptr);
    ASSERT_NE(hCopy, nullptr);
    ASSERT_EQ(ZEK_DS_GetLayerCount(hCopy), 2);
    EXPECT_NE(ZEK_DS_GetLayerByName(hCopy, "a"), nullptr);
    ZEKLayer *poB = ZEKLayer::FromHandle(ZEK_DS_GetLayerByName(hCopy, "b"));
    ASSERT_NE(poB, nullptr);
    EXPECT_EQ(static_cast<StoreLayer *>(poB)->m_apoFeatures.size(), 2u);
    ZEKReleaseDataSource(hCopy);
}

/* ------------------------------------------------------------------------ */
/*      Data-source functions                                               */
/* ------------------------------------------------------------------------ */

TEST(LegacyDataSources, ForwardToTheDataset)
{
    LegacyDataSource oDS("ds");
    ZEKDataSourceH hDS = H(&oDS);

    ZEKLayerH hLayer = ZEK_DS_CreateLayer(hDS, "roads", nullptr, wkbLineString,
                                          nullptr);
    ASSERT_NE(hLayer, nullptr);
    EXPECT_EQ(ZEK_DS_GetLayerCount(hDS), 1);
    EXPECT_EQ(ZEK_DS_GetLayer(hDS, 0), hLayer);
    EXPECT_EQ(ZEK_DS_GetLayerByName(hDS, "ROADS"), hLayer);
    EXPECT_EQ(ZEK_DS_TestCapability(hDS, "CreateLayer"), 1);
    ZEKLayerH hCopy = ZEK_DS_CopyLayer(hDS, hLayer, "roads2", nullptr);
    ASSERT_NE(hCopy, nullptr);
    EXPECT_EQ(ZEK_DS_GetLayerCount(hDS), 2);
    EXPECT_EQ(ZEK_DS_DeleteLayer(hDS, 0), ZEKERR_UNSUPPORTED_OPERATION);

    EXPECT_EQ(ZEK_DS_Reference(hDS), 2);
    EXPECT_EQ(ZEK_DS_GetRefCount(hDS), 2);
    EXPECT_EQ(ZEK_DS_Dereference(hDS), 1);

    auto *poTable = new ZEKStyleTable();
    ZEK_DS_SetStyleTableDirectly(hDS,
                                 reinterpret_cast<ZEKStyleTableH>(poTable));
    EXPECT_EQ(ZEK_DS_GetStyleTable(hDS),
              reinterpret_cast<ZEKStyleTableH>(poTable));
    ZEKStyleTable oOther;
    ZEK_DS_SetStyleTable(hDS, reinterpret_cast<ZEKStyleTableH>(&oOther));
    EXPECT_NE(ZEK_DS_GetStyleTable(hDS), nullptr);
    EXPECT_NE(ZEK_DS_GetStyleTable(hDS),
              reinterpret_cast<ZEKStyleTableH>(&oOther));

    QOXErrorReset();
    EXPECT_EQ(ZEK_DS_SyncToDisk(hDS), ZEKERR_NONE);
    oDS.m_bWarnOnFlush = true;
    {
        Errors oErrors;
        EXPECT_EQ(ZEK_DS_SyncToDisk(hDS), ZEKERR_FAILURE);
    }
    QOXErrorReset();

    Errors oErrors;
    EXPECT_EQ(ZEK_DS_CreateLayer(hDS, nullptr, nullptr, wkbPoint, nullptr),
              nullptr);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_NullObject,
                            "Name was NULL in ZEK_DS_CreateLayer"));
    EXPECT_EQ(ZEK_DS_CopyLayer(hDS, nullptr, "x", nullptr), nullptr);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_NullObject,
                            "Pointer 'hSrcLayer' is NULL in "
                            "'ZEK_DS_CopyLayer'.\n"));
    EXPECT_EQ(ZEK_DS_TestCapability(hDS, nullptr), 0);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_NullObject,
                            "Pointer 'pszCapability' is NULL in "
                            "'ZEK_DS_TestCapability'.\n"));
    ZEK_DS_SetStyleTable(hDS, nullptr);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_NullObject,
                            "Pointer 'hStyleTable' is NULL in "
                            "'ZEK_DS_SetStyleTable'.\n"));
}

TEST(LegacyDataSources, NullHandlesGiveNeutralValues)
{
    struct Case
    {
        const char *pszArg;
        const char *pszFunc;
        std::function<bool()> fnCall;
    };
    const Case aoCases[] = {
        {"hDS", "ZEKReleaseDataSource",
         [] { return ZEKReleaseDataSource(nullptr) == ZEKERR_INVALID_HANDLE; }},
        {"pszName", "ZEKOpen",
         [] { return ZEKOpen(nullptr, FALSE, nullptr) == nullptr; }},
        {"hDS", "ZEK_DS_GetName", [] { return ZEK_DS_GetName(nullptr) == nullptr; }},
        {"hDS", "ZEK_DS_GetLayerCount",
         [] { return ZEK_DS_GetLayerCount(nullptr) == 0; }},
        {"hDS", "ZEK_DS_DeleteLayer",
         [] { return ZEK_DS_DeleteLayer(nullptr, 0) == ZEKERR_INVALID_HANDLE; }},
        {"hDS", "ZEK_DS_SyncToDisk",
         [] { return ZEK_DS_SyncToDisk(nullptr) == ZEKERR_INVALID_HANDLE; }},
        {"hDS", "ZEK_DS_ExecuteSQL",
         [] {
             return ZEK_DS_ExecuteSQL(nullptr, "SELECT 1", nullptr, nullptr) ==
                    nullptr;
         }},
        {"hDataSource", "ZEK_DS_GetRefCount",
         [] { return ZEK_DS_GetRefCount(nullptr) == 0; }},
        {"hDataSource", "ZEK_DS_GetSummaryRefCount",
         [] { return ZEK_DS_GetSummaryRefCount(nullptr) == 0; }},
        {"hDriver", "ZEK_Dr_GetName", [] { return ZEK_Dr_GetName(nullptr) == nullptr; }},
        {"hDriver", "ZEK_Dr_Open",
         [] { return ZEK_Dr_Open(nullptr, "x", FALSE) == nullptr; }},
        {"hDriver", "ZEK_Dr_CreateDataSource",
         [] { return ZEK_Dr_CreateDataSource(nullptr, "x", nullptr) == nullptr; }},
        {"hDriver", "ZEK_Dr_DeleteDataSource",
         [] {
             return ZEK_Dr_DeleteDataSource(nullptr, "x") ==
                    ZEKERR_INVALID_HANDLE;
         }},
        {"hDriver", "ZEK_Dr_CopyDataSource",
         [] {
             return ZEK_Dr_CopyDataSource(nullptr, nullptr, nullptr, nullptr) ==
                    nullptr;
         }},
        {"hDriver", "ZEKRegisterDriver",
         [] {
             ZEKRegisterDriver(nullptr);
             return true;
         }},
    };
    for (const auto &oCase : aoCases)
    {
        Errors oErrors;
        EXPECT_TRUE(oCase.fnCall()) << oCase.pszFunc;
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_NullObject,
                                std::string("Pointer '") + oCase.pszArg +
                                    "' is NULL in '" + oCase.pszFunc + "'.\n"))
            << oCase.pszFunc;
    }

    Errors oErrors;
    ZEK_DS_Destroy(nullptr);
    EXPECT_TRUE(oErrors.m_aoErrors.empty());
}
