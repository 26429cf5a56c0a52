// Emulated transactions over a small file-based data source: the behaviour
// copies the layer files aside at the start and back on rollback,
// reopening the data source.
#include "mem/zek_mem.h"
#include "zekemulatedtransaction.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "zek_geometry.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

/* ------------------------------------------------------------------------ */
/*      A data source of one text file per layer                            */
/* ------------------------------------------------------------------------ */

// File "<dir>/<layer>.lyr": a line of "name:type" field items separated by
// ';', then one line per feature: fid|wkt|value|value... ("\N" for unset).
// The whole data source is written back by FlushCache and on closing.
class TxFileDataSource final : public ZEKDataSource
{
    std::string m_osDir;
    std::vector<std::unique_ptr<ZEKMemLayer>> m_apoLayers{};
    std::vector<std::string> m_aosDeleted{};

    bool LoadLayer(const std::string &osName)
    {
        const std::string osPath = m_osDir + "/" + osName + ".lyr";
        VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "rb");
        if (fp == nullptr)
            return false;
        auto poLayer =
            std::make_unique<ZEKMemLayer>(osName.c_str(), nullptr, wkbUnknown);
        const char *pszLine = QOXReadLineL(fp);
        const QOXStringList aosFields(
            QSLTokenizeString2(pszLine ? pszLine : "", ";", 0), TRUE);
        for (int i = 0; i < aosFields.size(); i++)
        {
            const QOXStringList aosItem(QSLTokenizeString2(aosFields[i], ":", 0),
                                        TRUE);
            ZEKFieldDefn oField(aosItem[0],
                                static_cast<ZEKFieldType>(atoi(aosItem[1])));
            poLayer->CreateField(&oField);
        }
        while ((pszLine = QOXReadLineL(fp)) != nullptr)
        {
            const QOXStringList aosTok(
                QSLTokenizeString2(pszLine, "|", QSLT_KEEP_EMPTY_TOKENS), TRUE);
            ZEKFeature oFeature(poLayer->GetLayerDefn());
            oFeature.SetFID(atoi(aosTok[0]));
            if (aosTok[1][0] != '\0')
            {
                ZEKGeometry *poGeom = nullptr;
                ZEKGeometryFactory::createFromWkt(aosTok[1], nullptr, &poGeom);
                oFeature.SetGeometryDirectly(poGeom);
            }
            for (int i = 0; i < oFeature.GetFieldCount() && i + 2 < aosTok.size();
                 i++)
            {
                if (strcmp(aosTok[i + 2], "\\N") != 0)
                    oFeature.SetField(i, aosTok[i + 2]);
            }
            poLayer->CreateFeature(&oFeature);
        }
        VUQFCloseL(fp);
        m_apoLayers.push_back(std::move(poLayer));
        return true;
    }

    void WriteLayer(ZEKMemLayer *poLayer)
    {
        const std::string osPath =
            m_osDir + "/" + poLayer->GetName() + ".lyr";
        VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb");
        if (fp == nullptr)
            return;
        ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
        std::string osHeader;
        for (int i = 0; i < poDefn->GetFieldCount(); i++)
        {
            if (i > 0)
                osHeader += ";";
            osHeader += std::string(poDefn->GetFieldDefn(i)->GetNameRef()) +
                        ":" + std::to_string(poDefn->GetFieldDefn(i)->GetType());
        }
        VUQFPrintfL(fp, "%s\n", osHeader.c_str());
        poLayer->ResetReading();
        while (ZEKFeature *poFeature = poLayer->GetNextFeature())
        {
            std::string osLine = std::to_string(poFeature->GetFID()) + "|";
            if (poFeature->GetGeometryRef())
                osLine += poFeature->GetGeometryRef()->exportToWkt();
            for (int i = 0; i < poFeature->GetFieldCount(); i++)
            {
                osLine += "|";
                osLine += poFeature->IsFieldSetAndNotNull(i)
                              ? poFeature->GetFieldAsString(i)
                              : "\\N";
            }
            VUQFPrintfL(fp, "%s\n", osLine.c_str());
            delete poFeature;
        }
        VUQFCloseL(fp);
    }

  protected:
    ZEKLayer *ICreateLayer(const char *pszName, const ZEKSpatialReference *,
                           ZEKwkbGeometryType, QSLConstList) override
    {
        m_apoLayers.push_back(
            std::make_unique<ZEKMemLayer>(pszName, nullptr, wkbUnknown));
        return m_apoLayers.back().get();
    }

  public:
    using ZEKDataSource::ExecuteSQL;
    int m_nOpenResults = 0;

    explicit TxFileDataSource(const std::string &osDir) : m_osDir(osDir)
    {
        const QOXStringList aosFiles(VUQReadDir(osDir.c_str()), TRUE);
        std::vector<std::string> aosNames;
        for (int i = 0; i < aosFiles.size(); i++)
        {
            if (EQUAL(QOXGetExtension(aosFiles[i]), "lyr"))
                aosNames.push_back(QOXGetBasename(aosFiles[i]));
        }
        std::sort(aosNames.begin(), aosNames.end());
        for (const auto &osName : aosNames)
            LoadLayer(osName);
    }

    ~TxFileDataSource() override
    {
        TxFileDataSource::FlushCache(true);
    }

    const char *GetName() override
    {
        return m_osDir.c_str();
    }

    int GetLayerCount() override
    {
        return static_cast<int>(m_apoLayers.size());
    }

    ZEKLayer *GetLayer(int iLayer) override
    {
        if (iLayer < 0 || iLayer >= GetLayerCount())
            return nullptr;
        return m_apoLayers[iLayer].get();
    }

    ZEKLayer *GetLayerByName(const char *pszName) override
    {
        for (auto &poLayer : m_apoLayers)
            if (EQUAL(poLayer->GetName(), pszName))
                return poLayer.get();
        return nullptr;
    }

    ZEKErrorCode DeleteLayer(int iLayer) override
    {
        if (iLayer < 0 || iLayer >= GetLayerCount())
            return ZEKERR_FAILURE;
        m_aosDeleted.push_back(m_apoLayers[iLayer]->GetName());
        m_apoLayers.erase(m_apoLayers.begin() + iLayer);
        return ZEKERR_NONE;
    }

    int TestCapability(const char *pszCap) override
    {
        return EQUAL(pszCap, "CreateLayer") || EQUAL(pszCap, "DeleteLayer");
    }

    // A stand-in for SQL results: a copy of the layer named in the text.
    ZEKLayer *ExecuteSQL(const char *pszStatement, ZEKGeometry *,
                         const char *) override
    {
        m_nOpenResults++;
        auto *poResult = new ZEKMemLayer(pszStatement, nullptr, wkbUnknown);
        return poResult;
    }

    void ReleaseResultSet(ZEKLayer *poLayer) override
    {
        m_nOpenResults--;
        delete poLayer;
    }

    void FlushCache(bool) override
    {
        for (const auto &osName : m_aosDeleted)
            VUQUnlink((m_osDir + "/" + osName + ".lyr").c_str());
        m_aosDeleted.clear();
        for (auto &poLayer : m_apoLayers)
            WriteLayer(poLayer.get());
    }
};

/* ------------------------------------------------------------------------ */
/*      The behaviour: copy the files aside, and back on rollback           */
/* ------------------------------------------------------------------------ */

std::vector<std::string> TxLayerFiles(const std::string &osDir)
{
    std::vector<std::string> aosOut;
    const QOXStringList aosFiles(VUQReadDir(osDir.c_str()), TRUE);
    for (int i = 0; i < aosFiles.size(); i++)
        if (EQUAL(QOXGetExtension(aosFiles[i]), "lyr"))
            aosOut.push_back(aosFiles[i]);
    std::sort(aosOut.begin(), aosOut.end());
    return aosOut;
}

class TxBackupBehaviour final : public IZEKTransactionBehaviour
{
    std::string m_osDir;
    std::string m_osBackup;

  public:
    ZEKErrorCode m_eCommitResult = ZEKERR_NONE;
    int m_nReopens = 0;

    TxBackupBehaviour(const std::string &osDir, const std::string &osBackup)
        : m_osDir(osDir), m_osBackup(osBackup)
    {
    }

    ZEKErrorCode StartEmulated(ZEKDataSource *&poDS, int &) override
    {
        poDS->FlushCache(false);
        if (VUQMkdir(m_osBackup.c_str(), 0755) != 0)
        {
            QOXError(QE_Failure, QOXE_FileAccess, "Cannot create %s",
                     m_osBackup.c_str());
            return ZEKERR_FAILURE;
        }
        for (const auto &osFile : TxLayerFiles(m_osDir))
        {
            if (QOXCopyFile((m_osBackup + "/" + osFile).c_str(),
                            (m_osDir + "/" + osFile).c_str()) != 0)
            {
                VUQRmdirRecursive(m_osBackup.c_str());
                return ZEKERR_FAILURE;
            }
        }
        return ZEKERR_NONE;
    }

    ZEKErrorCode CommitEmulated(ZEKDataSource *&poDS, int &) override
    {
        poDS->FlushCache(false);
        VUQRmdirRecursive(m_osBackup.c_str());
        return m_eCommitResult;
    }

    ZEKErrorCode RollbackEmulated(ZEKDataSource *&poDS,
                                  int &bOutHasReopenedDS) override
    {
        delete poDS;
        poDS = nullptr;
        for (const auto &osFile : TxLayerFiles(m_osDir))
            VUQUnlink((m_osDir + "/" + osFile).c_str());
        for (const auto &osFile : TxLayerFiles(m_osBackup))
            QOXCopyFile((m_osDir + "/" + osFile).c_str(),
                        (m_osBackup + "/" + osFile).c_str());
        VUQRmdirRecursive(m_osBackup.c_str());
        poDS = new TxFileDataSource(m_osDir);
        bOutHasReopenedDS = TRUE;
        m_nReopens++;
        return ZEKERR_NONE;
    }
};

/* Every layer file's bytes, by name. */
std::map<std::string, std::string> TxFiles(const std::string &osDir)
{
    std::map<std::string, std::string> oOut;
    for (const auto &osFile : TxLayerFiles(osDir))
    {
        unsigned char *pabyData = nullptr;
        vuq_l_offset nSize = 0;
        const std::string osPath = osDir + "/" + osFile;
        if (VUQIngestFile(nullptr, osPath.c_str(), &pabyData, &nSize, -1))
        {
            oOut[osFile] = std::string(reinterpret_cast<char *>(pabyData),
                                       static_cast<size_t>(nSize));
            VUQFree(pabyData);
        }
    }
    return oOut;
}

/* A layer read from its start as "fid:values" items. */
std::vector<std::string> TxRead(ZEKLayer *poLayer)
{
    std::vector<std::string> aosOut;
    poLayer->ResetReading();
    while (ZEKFeature *poFeature = poLayer->GetNextFeature())
    {
        std::string osItem = std::to_string(poFeature->GetFID());
        for (int i = 0; i < poFeature->GetFieldCount(); i++)
            osItem += std::string(":") + (poFeature->IsFieldSetAndNotNull(i)
                                              ? poFeature->GetFieldAsString(i)
                                              : "-");
        aosOut.push_back(osItem);
        delete poFeature;
    }
    return aosOut;
}

class EmulatedTransactions : public ::testing::Test
{
  protected:
    std::string m_osDir{};
    std::string m_osBackup{};

    void SetUp() override
    {
        char szDir[] = "/tmp/zek_tx_XXXXXX";
        ASSERT_NE(mkdtemp(szDir), nullptr);
        m_osDir = std::string(szDir) + "/ds";
        m_osBackup = std::string(szDir) + "/backup";
        ASSERT_EQ(VUQMkdir(m_osDir.c_str(), 0755), 0);
        // Two layers written by the data source itself.
        TxFileDataSource oDS(m_osDir);
        ZEKLayer *poRoads = oDS.CreateLayer("roads");
        ASSERT_NE(poRoads, nullptr);
        ZEKFieldDefn oName("name", ZFTString);
        ZEKFieldDefn oLanes("lanes", ZFTInteger);
        poRoads->CreateField(&oName);
        poRoads->CreateField(&oLanes);
        for (int i = 1; i <= 3; i++)
        {
            ZEKFeature oFeature(poRoads->GetLayerDefn());
            oFeature.SetFID(i);
            oFeature.SetField(0, ("road " + std::to_string(i)).c_str());
            oFeature.SetField(1, i);
            ZEKGeometry *poGeom = nullptr;
            ZEKGeometryFactory::createFromWkt(
                ("LINESTRING (0 " + std::to_string(i) + ",10 " +
                 std::to_string(i) + ")")
                    .c_str(),
                nullptr, &poGeom);
            oFeature.SetGeometryDirectly(poGeom);
            ASSERT_EQ(poRoads->CreateFeature(&oFeature), ZEKERR_NONE);
        }
        ZEKLayer *poTowns = oDS.CreateLayer("towns");
        ZEKFieldDefn oTown("town", ZFTString);
        poTowns->CreateField(&oTown);
        ZEKFeature oTownFeature(poTowns->GetLayerDefn());
        oTownFeature.SetField(0, "Aville");
        ASSERT_EQ(poTowns->CreateFeature(&oTownFeature), ZEKERR_NONE);
    }

    void TearDown() override
    {
        VUQRmdirRecursive(QOXGetPath(m_osDir.c_str()));
    }

    std::unique_ptr<ZEKDataSource> Wrap(TxBackupBehaviour **ppoBehaviour,
                                        const std::string &osBackup = "")
    {
        auto *poBehaviour = new TxBackupBehaviour(
            m_osDir, osBackup.empty() ? m_osBackup : osBackup);
        if (ppoBehaviour)
            *ppoBehaviour = poBehaviour;
        return std::unique_ptr<ZEKDataSource>(
            ZEKCreateEmulatedTransactionDataSourceWrapper(
                new TxFileDataSource(m_osDir), poBehaviour, TRUE, TRUE));
    }
};

}  // namespace

TEST_F(EmulatedTransactions, RollbackRestoresEverything)
{
    const auto oBefore = TxFiles(m_osDir);
    ASSERT_EQ(oBefore.size(), 2u);

    TxBackupBehaviour *poBehaviour = nullptr;
    auto poDS = Wrap(&poBehaviour);
    EXPECT_TRUE(poDS->TestCapability("emulatedtransactions"));
    EXPECT_TRUE(poDS->TestCapability("CreateLayer"));
    ZEKLayer *poRoads = poDS->GetLayerByName("roads");
    ASSERT_NE(poRoads, nullptr);
    ZEKFeatureDefn *poRoadsDefn = poRoads->GetLayerDefn();
    const auto aosRoadsBefore = TxRead(poRoads);
    EXPECT_EQ(aosRoadsBefore, (std::vector<std::string>{
                                  "1:road 1:1", "2:road 2:2", "3:road 3:3"}));

    ASSERT_EQ(poDS->StartTransaction(TRUE), ZEKERR_NONE);

    // Insert, update, delete, schema changes, a new layer, a dropped layer.
    // (Features built on the layer's definition are gone before its schema
    // changes.)
    {
        ZEKFeature oNew(poRoads->GetLayerDefn());
        oNew.SetField("name", "road 4");
        oNew.SetField("lanes", 4);
        EXPECT_EQ(poRoads->CreateFeature(&oNew), ZEKERR_NONE);
        EXPECT_GE(oNew.GetFID(), 0);
        ZEKFeatureUniquePtr poTwo(poRoads->GetFeature(2));
        ASSERT_TRUE(poTwo);
        EXPECT_EQ(poTwo->GetDefnRef(), poRoadsDefn);
        poTwo->SetField("lanes", 22);
        EXPECT_EQ(poRoads->SetFeature(poTwo.get()), ZEKERR_NONE);
    }
    EXPECT_EQ(poRoads->DeleteFeature(1), ZEKERR_NONE);
    ZEKFieldDefn oSpeed("speed", ZFTInteger);
    EXPECT_EQ(poRoads->CreateField(&oSpeed), ZEKERR_NONE);
    EXPECT_EQ(poRoadsDefn->GetFieldCount(), 3);
    EXPECT_EQ(poRoads->DeleteField(0), ZEKERR_NONE);
    EXPECT_STREQ(poRoadsDefn->GetFieldDefn(0)->GetNameRef(), "lanes");
    ZEKLayer *poRivers = poDS->CreateLayer("rivers");
    ASSERT_NE(poRivers, nullptr);
    ZEKFeature oRiver(poRivers->GetLayerDefn());
    EXPECT_EQ(poRivers->CreateFeature(&oRiver), ZEKERR_NONE);
    ASSERT_EQ(poDS->GetLayerCount(), 3);
    EXPECT_EQ(poDS->DeleteLayer(1), ZEKERR_NONE);  // towns
    EXPECT_EQ(poDS->GetLayerCount(), 2);
    EXPECT_EQ(TxRead(poRoads), (std::vector<std::string>{"0:4:-", "2:22:-",
                                                         "3:3:-"}));
    poDS->FlushCache();
    EXPECT_NE(TxFiles(m_osDir), oBefore);

    ASSERT_EQ(poDS->RollbackTransaction(), ZEKERR_NONE);
    EXPECT_EQ(poBehaviour->m_nReopens, 1);

    // The storage is byte for byte what it was.
    poDS->FlushCache();
    EXPECT_EQ(TxFiles(m_osDir), oBefore);
    // The layer object obtained before still reads, now from the reopened
    // data source, with the definition it handed out.
    EXPECT_EQ(poRoads->GetLayerDefn(), poRoadsDefn);
    EXPECT_EQ(poRoads->GetFeatureCount(), 3);
    // A new wrapper sees the schema of the storage.
    ZEKLayer *poFresh = poDS->GetLayerByName("roads");
    ASSERT_NE(poFresh, nullptr);
    EXPECT_NE(poFresh, poRoads);
    EXPECT_EQ(TxRead(poFresh), aosRoadsBefore);
    EXPECT_EQ(poDS->GetLayerCount(), 2);
    ZEKLayer *poTowns = poDS->GetLayerByName("towns");
    ASSERT_NE(poTowns, nullptr);
    EXPECT_EQ(TxRead(poTowns), (std::vector<std::string>{"0:Aville"}));
    // The layer created in the transaction is gone: its wrapper answers
    // neutrally.
    EXPECT_EQ(poDS->GetLayerByName("rivers"), nullptr);
    EXPECT_EQ(poRivers->GetFeatureCount(), 0);
    EXPECT_EQ(poRivers->GetNextFeature(), nullptr);

    // Commit keeps the changes.
    ASSERT_EQ(poDS->StartTransaction(TRUE), ZEKERR_NONE);
    EXPECT_EQ(poFresh->DeleteFeature(3), ZEKERR_NONE);
    ASSERT_EQ(poDS->CommitTransaction(), ZEKERR_NONE);
    EXPECT_EQ(poBehaviour->m_nReopens, 1);
    EXPECT_EQ(TxRead(poFresh), (std::vector<std::string>{"1:road 1:1",
                                                         "2:road 2:2"}));
    poDS.reset();
    TxFileDataSource oReopened(m_osDir);
    EXPECT_EQ(TxRead(oReopened.GetLayerByName("roads")),
              (std::vector<std::string>{"1:road 1:1", "2:road 2:2"}));
}

TEST_F(EmulatedTransactions, FailedBackupLeavesNoTransactionAndNothingLost)
{
    const auto oBefore = TxFiles(m_osDir);
    // The backup would go below a regular file: it cannot be made.
    const std::string osBlocker = QOXGetPath(m_osDir.c_str()) + std::string("/blocker");
    VUQLFILE *fp = VUQFOpenL(osBlocker.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    VUQFCloseL(fp);
    auto poDS = Wrap(nullptr, osBlocker + "/backup");

    std::vector<QOXErrorHandlerAccumulatorStruct> aoErrors;
    QOXInstallErrorHandlerAccumulator(aoErrors);
    EXPECT_EQ(poDS->StartTransaction(TRUE), ZEKERR_FAILURE);
    EXPECT_EQ(poDS->RollbackTransaction(), ZEKERR_FAILURE);
    QOXUninstallErrorHandlerAccumulator();
    ASSERT_EQ(aoErrors.size(), 2u);
    EXPECT_EQ(aoErrors[1].msg, "No transaction in progress");

    EXPECT_EQ(TxFiles(m_osDir), oBefore);
    ZEKLayer *poRoads = poDS->GetLayerByName("roads");
    ASSERT_NE(poRoads, nullptr);
    EXPECT_EQ(poRoads->GetFeatureCount(), 3);
    // Work goes on without a transaction.
    EXPECT_EQ(poRoads->DeleteFeature(3), ZEKERR_NONE);
    EXPECT_EQ(poRoads->GetFeatureCount(), 2);
}

TEST_F(EmulatedTransactions, StateChecksAndMessages)
{
    TxBackupBehaviour *poBehaviour = nullptr;
    auto poDS = Wrap(&poBehaviour);

    struct Expect
    {
        ZEKErrorCode eErr;
        QOXErrorNum nNo;
        const char *pszMsg;
    };
    auto Check = [](std::function<ZEKErrorCode()> oCall, const Expect &sExp)
    {
        std::vector<QOXErrorHandlerAccumulatorStruct> aoErrors;
        QOXInstallErrorHandlerAccumulator(aoErrors);
        const ZEKErrorCode eErr = oCall();
        QOXUninstallErrorHandlerAccumulator();
        EXPECT_EQ(eErr, sExp.eErr) << sExp.pszMsg;
        if (sExp.pszMsg[0] == '\0')
        {
            EXPECT_TRUE(aoErrors.empty());
            return;
        }
        ASSERT_EQ(aoErrors.size(), 1u) << sExp.pszMsg;
        EXPECT_EQ(aoErrors[0].type, QE_Failure);
        EXPECT_EQ(aoErrors[0].no, sExp.nNo);
        EXPECT_EQ(aoErrors[0].msg, sExp.pszMsg);
    };
    ZEKDataSource *poRaw = poDS.get();
    auto Start = [poRaw](int bForce)
    { return [poRaw, bForce]() { return poRaw->StartTransaction(bForce); }; };
    auto Commit = [poRaw]() { return poRaw->CommitTransaction(); };
    auto Rollback = [poRaw]() { return poRaw->RollbackTransaction(); };

    Check(Start(FALSE), {ZEKERR_UNSUPPORTED_OPERATION, QOXE_Unsupported,
                         "Transactions only supported in forced mode"});
    Check(Commit, {ZEKERR_FAILURE, QOXE_Generic, "No transaction in progress"});
    Check(Start(TRUE), {ZEKERR_NONE, 0, ""});
    Check(Start(TRUE), {ZEKERR_FAILURE, QOXE_Generic,
                        "Transaction is already in progress"});

    // Unreleased SQL results block the transitions.
    ZEKLayer *poResult = poDS->ExecuteSQL("roads", nullptr, nullptr);
    ASSERT_NE(poResult, nullptr);
    const char *pszInterrupt = "Cannot interrupt transaction while a layer "
                               "returned by ExecuteSQL() hasn't been released.";
    Check(Commit, {ZEKERR_FAILURE, QOXE_Unsupported, pszInterrupt});
    Check(Rollback, {ZEKERR_FAILURE, QOXE_Unsupported, pszInterrupt});
    poDS->ReleaseResultSet(poResult);
    Check(Commit, {ZEKERR_NONE, 0, ""});
    poResult = poDS->ExecuteSQL("roads", nullptr, nullptr);
    Check(Start(TRUE),
          {ZEKERR_FAILURE, QOXE_Unsupported,
           "Cannot start transaction while a layer returned by ExecuteSQL() "
           "hasn't been released."});
    poDS->ReleaseResultSet(poResult);

    // A failing commit still ends the transaction.
    Check(Start(TRUE), {ZEKERR_NONE, 0, ""});
    poBehaviour->m_eCommitResult = ZEKERR_CORRUPT_DATA;
    Check(Commit, {ZEKERR_CORRUPT_DATA, 0, ""});
    Check(Rollback, {ZEKERR_FAILURE, QOXE_Generic, "No transaction in progress"});
}

TEST_F(EmulatedTransactions, WrappersPerLayerName)
{
    auto poDS = Wrap(nullptr);
    ZEKLayer *poFirst = poDS->GetLayer(0);
    ASSERT_NE(poFirst, nullptr);
    EXPECT_EQ(poDS->GetLayer(0), poFirst);
    EXPECT_EQ(poDS->GetLayerByName("roads"), poFirst);
    EXPECT_STREQ(poFirst->GetName(), "roads");
    EXPECT_EQ(poDS->GetLayer(5), nullptr);

    // After a reopen: new wrappers, the old one still valid.
    ASSERT_EQ(poDS->StartTransaction(TRUE), ZEKERR_NONE);
    ASSERT_EQ(poDS->RollbackTransaction(), ZEKERR_NONE);
    ZEKLayer *poSecond = poDS->GetLayer(0);
    EXPECT_NE(poSecond, poFirst);
    EXPECT_EQ(poFirst->GetFeatureCount(), 3);
    EXPECT_EQ(poSecond->GetFeatureCount(), 3);

    // Deleting a layer deletes its wrapper; the others stay.
    ZEKLayer *poTowns = poDS->GetLayer(1);
    EXPECT_STREQ(poTowns->GetName(), "towns");
    EXPECT_EQ(poDS->DeleteLayer(0), ZEKERR_NONE);
    EXPECT_EQ(poDS->GetLayer(0), poTowns);
    EXPECT_EQ(poDS->GetLayerCount(), 1);

    // Renaming through the wrapper is the base layer's business.
    QOXPushErrorHandler(QOXQuietErrorHandler);
    EXPECT_NE(poTowns->Rename("cities"), ZEKERR_NONE);
    QOXPopErrorHandler();
    EXPECT_STREQ(poTowns->GetName(), "towns");
}

TEST(EmulatedTransactionsNoBase, NeutralAnswers)
{
    std::unique_ptr<ZEKDataSource> poDS(
        ZEKCreateEmulatedTransactionDataSourceWrapper(nullptr, nullptr, FALSE,
                                                      FALSE));
    EXPECT_STREQ(poDS->GetName(), "");
    EXPECT_EQ(poDS->GetLayerCount(), 0);
    EXPECT_EQ(poDS->GetLayer(0), nullptr);
    EXPECT_EQ(poDS->GetLayerByName("x"), nullptr);
    EXPECT_EQ(poDS->DeleteLayer(0), ZEKERR_FAILURE);
    EXPECT_FALSE(poDS->TestCapability("EmulatedTransactions"));
    EXPECT_EQ(poDS->StartTransaction(TRUE), ZEKERR_FAILURE);
    EXPECT_EQ(poDS->CommitTransaction(), ZEKERR_FAILURE);
    EXPECT_EQ(poDS->RollbackTransaction(), ZEKERR_FAILURE);
    EXPECT_EQ(poDS->ExecuteSQL("x", nullptr, nullptr), nullptr);
    EXPECT_EQ(poDS->GetMetadata(), nullptr);
    EXPECT_EQ(poDS->SetMetadataItem("a", "b"), QE_Failure);
    EXPECT_TRUE(poDS->GetFieldDomainNames().empty());
    EXPECT_EQ(poDS->GetRootGroup(), nullptr);
}
