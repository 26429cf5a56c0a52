// The dataset base class: defaults, the band array, georeferencing and its
// WKT forms, references, the registry of open and shared datasets, error
// reporting and the flat dataset interface.
#include "voxa_test_support.h"

#include "zek_spatialref.h"

#include <cstdio>
#include <functional>
#include <set>
#include <memory>

namespace
{

using voxatest::ErrorCollector;
using voxatest::TestBand;
using voxatest::TestDataset;
using voxatest::WriteFile;

class VOXADatasetTest : public voxatest::VoxaCoreTest
{
};

const char *const pszWGS84 =
    "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,"
    "298.257223563]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\","
    "0.0174532925199433]]";

TEST_F(VOXADatasetTest, DefaultsOfAFreshDataset)
{
    TestDataset oDS;
    EXPECT_EQ(oDS.GetRasterXSize(), 512);
    EXPECT_EQ(oDS.GetRasterYSize(), 512);
    EXPECT_EQ(oDS.GetRasterCount(), 0);
    EXPECT_EQ(oDS.GetAccess(), VA_ReadOnly);
    EXPECT_EQ(oDS.GetDriver(), nullptr);
    EXPECT_STREQ(oDS.GetDriverName(), "");
    EXPECT_EQ(oDS.GetRefCount(), 1);
    EXPECT_FALSE(oDS.GetShared());
    EXPECT_TRUE(oDS.IsInternal());
    EXPECT_EQ(oDS.GetOpenOptions(), nullptr);
    EXPECT_EQ(oDS.GetRasterBand(1), nullptr);
    EXPECT_EQ(oDS.GetGCPCount(), 0);
    EXPECT_EQ(oDS.GetGCPs(), nullptr);
    EXPECT_EQ(oDS.GetInternalHandle("x"), nullptr);
    EXPECT_EQ(oDS.GetRootGroup(), nullptr);
    EXPECT_EQ(oDS.GetLayerCount(), 0);
    EXPECT_EQ(oDS.TestCapability("CreateLayer"), 0);
    VOXADataset::RawBinaryLayout sLayout;
    EXPECT_FALSE(oDS.GetRawBinaryLayout(sLayout));

    double adfGT[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(oDS.GetGeoTransform(adfGT), QE_Failure);
    const double adfIdentity[6] = {0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(adfGT[i], adfIdentity[i]);
}

TEST_F(VOXADatasetTest, SetBandGrowsTheArray)
{
    TestDataset oDS(7, 9);
    oDS.SetAccess(VA_Update);
    auto poBand = new TestBand(VDT_Int16);
    oDS.SetBand(3, poBand);
    EXPECT_EQ(oDS.GetRasterCount(), 3);
    EXPECT_EQ(poBand->GetBand(), 3);
    EXPECT_EQ(poBand->GetDataset(), &oDS);
    EXPECT_EQ(poBand->GetXSize(), 7);
    EXPECT_EQ(poBand->GetYSize(), 9);
    EXPECT_EQ(poBand->GetAccess(), VA_Update);

    ErrorCollector oErrors;
    EXPECT_EQ(oDS.GetRasterBand(1), nullptr);
    EXPECT_EQ(oErrors.m_aoErrors.size(), 0U);
    EXPECT_EQ(oDS.GetRasterBand(3), poBand);
    EXPECT_EQ(oDS.GetRasterBand(4), nullptr);
    EXPECT_EQ(oDS.GetRasterBand(0), nullptr);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_BadArgument,
                            "VOXADataset::GetRasterBand(4) - Illegal band #\n"));
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_BadArgument,
                            "VOXADataset::GetRasterBand(0) - Illegal band #\n"));

    // A filled slot keeps its band; the new one stays the caller's.
    TestBand oOther;
    oDS.SetBand(3, &oOther);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Unsupported,
                            "Cannot set band 3 as it is already set"));
    EXPECT_EQ(oDS.GetRasterBand(3), poBand);

    oDS.SetBand(1, new TestBand());
    oDS.SetBand(2, new TestBand());
    int n = 0;
    for (VOXARasterBand *poIter : oDS.GetBands())
        EXPECT_EQ(poIter->GetBand(), ++n);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(oDS.GetBands().size(), 3U);
    EXPECT_EQ(oDS.GetBands()[2], poBand);
    EXPECT_EQ(VOXAGetRasterBand(VOXADataset::ToHandle(&oDS), 3),
              VOXARasterBand::ToHandle(poBand));
}

TEST_F(VOXADatasetTest, UnsupportedSettersReportUnlessAskedToStayQuiet)
{
    TestDataset oDS;
    double adfGT[6] = {0, 1, 0, 0, 0, -1};
    struct Row
    {
        const char *pszMessage;
        std::function<QOXErr()> fnCall;
    };
    const Row aRows[] = {
        {"SetGeoTransform() not supported for this dataset.",
         [&] { return oDS.SetGeoTransform(adfGT); }},
        {"Dataset does not support the SetSpatialRef() method.",
         [&] { return oDS.SetSpatialRef(nullptr); }},
        {"Dataset does not support the SetGCPs() method.",
         [&] {
             return oDS.SetGCPs(0, nullptr,
                                static_cast<const ZEKSpatialReference *>(nullptr));
         }},
        {"Dataset does not support the SetProjection() method.",
         [&] { return oDS.OldSetProjectionFromSetSpatialRef(nullptr); }},
        {"Dataset does not support the SetGCPs() method.",
         [&] { return oDS.OldSetGCPsFromNew(0, nullptr, nullptr); }},
    };
    for (const Row &r : aRows)
    {
        SCOPED_TRACE(r.pszMessage);
        {
            ErrorCollector oErrors;
            EXPECT_EQ(r.fnCall(), QE_Failure);
            EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Unsupported, r.pszMessage));
        }
        oDS.SetMOFlags(oDS.GetMOFlags() | MO_IGNORE_UNIMPLEMENTED);
        {
            ErrorCollector oErrors;
            EXPECT_EQ(r.fnCall(), QE_Failure);
            EXPECT_EQ(oErrors.m_aoErrors.size(), 0U);
        }
        oDS.SetMOFlags(oDS.GetMOFlags() & ~MO_IGNORE_UNIMPLEMENTED);
    }

    ErrorCollector oErrors;
    EXPECT_EQ(oDS.AddBand(VDT_Byte), QE_Failure);
    EXPECT_EQ(oDS.CreateMaskBand(0), QE_Failure);
    EXPECT_EQ(oDS.DeleteLayer(0), ZEKERR_UNSUPPORTED_OPERATION);
    EXPECT_EQ(oDS.CreateLayer("l"), nullptr);
    EXPECT_EQ(oDS.AbortSQL(), ZEKERR_UNSUPPORTED_OPERATION);
    EXPECT_EQ(oDS.StartTransaction(), ZEKERR_UNSUPPORTED_OPERATION);
    EXPECT_EQ(oErrors.Messages(QE_Failure),
              (std::vector<std::string>{
                  "Dataset does not support the AddBand() method.",
                  "CreateMaskBand() not supported for this dataset.",
                  "DeleteLayer() not supported by this dataset.",
                  "CreateLayer() not supported by this dataset.",
                  "AbortSQL is not supported for this driver."}));
    std::string osReason;
    EXPECT_FALSE(oDS.DeleteFieldDomain("d", osReason));
    EXPECT_EQ(osReason, "DeleteFieldDomain not supported by this driver");
}

TEST_F(VOXADatasetTest, ProjectionTextIsCachedWhileUnchanged)
{
    TestDataset oDS;
    EXPECT_STREQ(oDS.GetProjectionRef(), "");

    auto poSRS = new ZEKSpatialReference();
    ASSERT_EQ(poSRS->importFromWkt(pszWGS84), ZEKERR_NONE);
    oDS.m_poSRS = poSRS;
    const char *pszFirst = oDS.GetProjectionRef();
    EXPECT_NE(std::string(pszFirst).find("WGS 84"), std::string::npos);
    EXPECT_EQ(oDS.GetProjectionRef(), pszFirst);
    EXPECT_STREQ(VOXAGetProjectionRef(VOXADataset::ToHandle(&oDS)), pszFirst);

    oDS.m_poSRS = nullptr;
    EXPECT_STREQ(oDS.GetProjectionRef(), "");
    poSRS->Release();
}

/* A driver written against the string forms of georeferencing. */
class OldStyleDataset : public TestDataset
{
  public:
    std::string m_osWKT;
    int m_nSetCalls = 0;
    const char *_GetProjectionRef() override
    {
        return m_osWKT.c_str();
    }
    QOXErr _SetProjection(const char *pszWKT) override
    {
        ++m_nSetCalls;
        m_osWKT = pszWKT;
        return QE_None;
    }
    const ZEKSpatialReference *GetSpatialRef() const override
    {
        return GetSpatialRefFromOldGetProjectionRef();
    }
    QOXErr SetSpatialRef(const ZEKSpatialReference *poSRS) override
    {
        return OldSetProjectionFromSetSpatialRef(poSRS);
    }
};

TEST_F(VOXADatasetTest, StringFormsBridgeToSpatialReferences)
{
    OldStyleDataset oDS;
    EXPECT_EQ(oDS.GetSpatialRef(), nullptr);

    EXPECT_EQ(oDS.SetProjection(pszWGS84), QE_None);
    EXPECT_EQ(oDS.m_nSetCalls, 1);
    EXPECT_NE(oDS.m_osWKT.find("WGS 84"), std::string::npos);
    const ZEKSpatialReference *poSRS = oDS.GetSpatialRef();
    ASSERT_NE(poSRS, nullptr);
    EXPECT_TRUE(poSRS->IsGeographic());
    EXPECT_EQ(poSRS->GetAxisMappingStrategy(), ZAMS_TRADITIONAL_GIS_ORDER);

    // An empty text clears; unreadable text fails without calling the
    // driver.
    EXPECT_EQ(oDS.SetProjection(""), QE_None);
    EXPECT_EQ(oDS.m_osWKT, "");
    EXPECT_EQ(oDS.GetSpatialRef(), nullptr);
    {
        ErrorCollector oErrors;
        EXPECT_EQ(oDS.SetProjection("this is no CRS"), QE_Failure);
    }
    EXPECT_EQ(oDS.m_nSetCalls, 2);
}

TEST_F(VOXADatasetTest, ReferenceCounting)
{
    auto poDS = new TestDataset();
    bool bDestroyed = false;
    poDS->m_fnOnDestroy = [&] { bDestroyed = true; };
    EXPECT_EQ(poDS->Reference(), 2);
    EXPECT_EQ(VOXAReferenceDataset(VOXADataset::ToHandle(poDS)), 3);
    EXPECT_EQ(VOXADereferenceDataset(VOXADataset::ToHandle(poDS)), 2);
    EXPECT_EQ(poDS->Dereference(), 1);
    EXPECT_FALSE(bDestroyed);
    EXPECT_EQ(poDS->Reference(), 2);
    EXPECT_FALSE(VOXAReleaseDataset(VOXADataset::ToHandle(poDS)));
    EXPECT_EQ(poDS->GetRefCount(), 1);
    EXPECT_TRUE(VOXAReleaseDataset(VOXADataset::ToHandle(poDS)));
    EXPECT_TRUE(bDestroyed);

    ErrorCollector oErrors;
    EXPECT_EQ(VOXAReferenceDataset(nullptr), 0);
    EXPECT_EQ(VOXADereferenceDataset(nullptr), 0);
    EXPECT_EQ(VOXAReleaseDataset(nullptr), 0);
    EXPECT_EQ(oErrors.Messages(QE_Failure),
              (std::vector<std::string>{
                  "Pointer 'hDataset' is NULL in 'VOXAReferenceDataset'.\n",
                  "Pointer 'hDataset' is NULL in 'VOXADereferenceDataset'.\n",
                  "Pointer 'hDataset' is NULL in 'VOXAReleaseDataset'.\n"}));
}

/* Opens a listed dataset the way the open road does, through a test
 * driver that hands out a fresh dataset for any name. */
VOXADataset *OpenListed(const char *pszName, unsigned int nFlags = 0)
{
    return VOXADataset::FromHandle(
        VOXAOpenEx(pszName, nFlags, nullptr, nullptr, nullptr));
}

class VOXADatasetRegistryTest : public VOXADatasetTest
{
  protected:
    void SetUp() override
    {
        VOXADatasetTest::SetUp();
        voxatest::DriverBehaviour oAny;
        oAny.bOpenAnything = true;
        oAny.bHasIdentify = false;
        voxatest::RegisterTestDriver(0, "ANY", oAny);
    }
};

TEST_F(VOXADatasetRegistryTest, OpenListLivesWhileDatasetsDo)
{
    int nCount = -1;
    EXPECT_EQ(VOXADataset::GetOpenDatasets(&nCount), nullptr);
    EXPECT_EQ(nCount, 0);

    VOXADataset *poA = OpenListed("a");
    VOXADataset *poB = OpenListed("b");
    ASSERT_NE(poA, nullptr);
    ASSERT_NE(poB, nullptr);
    VOXADataset **papoList = VOXADataset::GetOpenDatasets(&nCount);
    ASSERT_EQ(nCount, 2);
    std::set<VOXADataset *> oSet(papoList, papoList + 2);
    EXPECT_EQ(oSet, (std::set<VOXADataset *>{poA, poB}));

    VOXAClose(poA);
    VOXADatasetH *pahList = nullptr;
    VOXAGetOpenDatasets(&pahList, &nCount);
    ASSERT_EQ(nCount, 1);
    EXPECT_EQ(pahList[0], VOXADataset::ToHandle(poB));

    VOXAClose(poB);
    EXPECT_EQ(VOXADataset::GetOpenDatasets(&nCount), nullptr);
    EXPECT_EQ(nCount, 0);

    ErrorCollector oErrors;
    VOXAGetOpenDatasets(nullptr, &nCount);
    VOXAGetOpenDatasets(&pahList, nullptr);
    EXPECT_EQ(oErrors.Messages(QE_Failure),
              (std::vector<std::string>{
                  "Pointer 'ppahDSList' is NULL in 'VOXAGetOpenDatasets'.\n",
                  "Pointer 'pnCount' is NULL in 'VOXAGetOpenDatasets'.\n"}));
}

TEST_F(VOXADatasetRegistryTest, SecondSharedDatasetOfTheSameKeyIsNotTabled)
{
    VOXADataset *poFirst = OpenListed("same", VOXA_OF_SHARED);
    ASSERT_NE(poFirst, nullptr);
    EXPECT_TRUE(poFirst->GetShared());

    // A second dataset of that name, marked shared by hand.
    VOXADataset *poSecond = OpenListed("same");
    ASSERT_NE(poSecond, nullptr);
    {
        ErrorCollector oErrors;
        poSecond->MarkAsShared();
        EXPECT_TRUE(oErrors.Has(
            QE_Failure, QOXE_Generic,
            "same: An existing shared dataset already has this description. "
            "This should not happen."));
    }
    EXPECT_TRUE(poSecond->GetShared());

    // Shared lookups still find the first one.
    VOXADataset *poAgain = OpenListed("same", VOXA_OF_SHARED);
    EXPECT_EQ(poAgain, poFirst);
    EXPECT_EQ(poFirst->GetRefCount(), 2);

    QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
    ErrorCollector oErrors;
    VOXAClose(poSecond);
    EXPECT_TRUE(voxatest::Contains(
        oErrors.Debug(),
        QOXOPrintf("Should not happen. Cannot find same, this=%p in "
                   "phSharedDatasetSet",
                   poSecond)));
    VOXAClose(poFirst);
    VOXAClose(poFirst);
}

TEST_F(VOXADatasetRegistryTest, DumpOpenDatasets)
{
    EXPECT_EQ(VOXADumpOpenDatasets(stdout), 0);

    VOXADataset *poShared = OpenListed("shared.tst", VOXA_OF_SHARED);
    VOXADataset *poPlain = OpenListed("plain.tst");
    static_cast<TestDataset *>(poPlain)->SetBand(1, new TestBand());
    ASSERT_NE(poShared, nullptr);

    char szBuffer[4096] = {};
    FILE *fp = fmemopen(szBuffer, sizeof(szBuffer) - 1, "w");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(VOXADumpOpenDatasets(fp), 2);
    fclose(fp);
    const std::string osExpected =
        std::string("Open VOXA Datasets:\n") +
        "  1 N ANY         -1 10x20x1 plain.tst\n" +
        QOXOPrintf("  1 S ANY    %7d 10x20x0 shared.tst\n",
                   static_cast<int>(VOXAGetThreadResponsiblePID()));
    EXPECT_EQ(std::string(szBuffer), osExpected);

    ErrorCollector oErrors;
    EXPECT_EQ(VOXADumpOpenDatasets(nullptr), 0);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_NullObject,
                            "Pointer 'fp' is NULL in 'VOXADumpOpenDatasets'.\n"));
    VOXAClose(poShared);
    VOXAClose(poPlain);
}

TEST_F(VOXADatasetRegistryTest, CloseLogsAndSuppressOnCloseDeletesTheFile)
{
    WriteFile("/vuqmem/suppressed.tst", "x");
    WriteFile("/vuqmem/kept.tst", "x");

    VOXADataset *poDS = OpenListed("/vuqmem/suppressed.tst");
    ASSERT_NE(poDS, nullptr);
    poDS->MarkSuppressOnClose();
    QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
    {
        ErrorCollector oErrors;
        VOXAClose(poDS);
        EXPECT_TRUE(voxatest::Contains(
            oErrors.Debug(),
            QOXOPrintf("VOXAClose(/vuqmem/suppressed.tst, this=%p)", poDS)));
    }
    VUQStatBufL sStat;
    EXPECT_NE(VUQStatL("/vuqmem/suppressed.tst", &sStat), 0);

    // In-memory drivers own no file of that name.
    auto poMemDriver = new VOXADriver();
    poMemDriver->SetDescription("MEM");
    GetVOXADriverManager()->RegisterDriver(poMemDriver);
    auto poMemDS = new TestDataset();
    poMemDS->SetDescription("/vuqmem/kept.tst");
    poMemDS->SetDriver(poMemDriver);
    poMemDS->MarkSuppressOnClose();
    delete poMemDS;
    EXPECT_EQ(VUQStatL("/vuqmem/kept.tst", &sStat), 0);
}

TEST_F(VOXADatasetTest, FileListHoldsTheDescriptionWhenItExists)
{
    WriteFile("/vuqmem/listed.bin", "x");
    TestDataset oDS;
    oDS.SetDescription("/vuqmem/listed.bin");
    char **papszList = oDS.GetFileList();
    ASSERT_EQ(QSLCount(papszList), 1);
    EXPECT_STREQ(papszList[0], "/vuqmem/listed.bin");
    QSLDestroy(papszList);

    oDS.SetDescription("/vuqmem/not-there.bin");
    EXPECT_EQ(oDS.GetFileList(), nullptr);
    EXPECT_EQ(VOXAGetFileList(VOXADataset::ToHandle(&oDS)), nullptr);
}

TEST_F(VOXADatasetTest, ReportErrorPrefixesTheName)
{
    TestDataset oDS;
    const std::string osLongDir(250, 'd');
    struct Row
    {
        std::string osName;
        std::string osExpected;
    };
    const Row aRows[] = {
        {"file.tif", "file.tif: value 3"},
        {"", "value 3"},
        {"100%.tif", "value 3"},
        // Too long: only the file part is used.
        {"/" + osLongDir + "/f.tif", "f.tif: value 3"},
        // Still too long with the file part alone: no prefix.
        {"/x/" + osLongDir, "value 3"},
    };
    for (const Row &r : aRows)
    {
        SCOPED_TRACE(r.osName);
        oDS.SetDescription(r.osName.c_str());
        ErrorCollector oErrors;
        oDS.ReportError(QE_Warning, QOXE_Generic, "value %d", 3);
        VOXADataset::ReportError(r.osName.c_str(), QE_Warning, QOXE_Generic,
                                 "value %d", 3);
        EXPECT_EQ(oErrors.Messages(QE_Warning),
                  (std::vector<std::string>{r.osExpected, r.osExpected}));
    }
}

class OverviewRecordingDataset : public TestDataset
{
  public:
    std::vector<int> m_anBands;
    bool m_bGotProgress = false;
    QOXErr IBuildOverviews(const char *, int, const int *, int nListBands,
                           const int *panBandList, VOXAProgressCallback pfn,
                           void *) override
    {
        m_anBands.assign(panBandList, panBandList + nListBands);
        m_bGotProgress = pfn != nullptr;
        return QE_None;
    }
};

TEST_F(VOXADatasetTest, BuildOverviewsFillsInAllBandsAndAProgress)
{
    OverviewRecordingDataset oDS;
    oDS.SetBand(1, new TestBand());
    oDS.SetBand(2, new TestBand());
    const int anLevels[] = {2};
    EXPECT_EQ(VOXABuildOverviews(VOXADataset::ToHandle(&oDS), "NEAREST", 1,
                                 anLevels, 0, nullptr, nullptr, nullptr),
              QE_None);
    EXPECT_EQ(oDS.m_anBands, (std::vector<int>{1, 2}));
    EXPECT_TRUE(oDS.m_bGotProgress);

    TestDataset oPlain;
    ErrorCollector oErrors;
    EXPECT_EQ(oPlain.BuildOverviews("NEAREST", 1, anLevels, 0, nullptr, nullptr,
                                    nullptr),
              QE_Failure);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Unsupported,
                            "BuildOverviews() not supported for this dataset."));
}

TEST_F(VOXADatasetTest, DerivedSubdatasetsDomain)
{
    TestDataset oDS;
    oDS.SetMetadataItem("A", "1", "OTHER");
    char **papszDomains = oDS.GetMetadataDomainList();
    EXPECT_EQ(QSLFindString(papszDomains, "DERIVED_SUBDATASETS"), -1);
    QSLDestroy(papszDomains);

    oDS.SetBand(1, new TestBand(VDT_CFloat32));
    papszDomains = oDS.GetMetadataDomainList();
    EXPECT_EQ(QSLCount(papszDomains), 2);
    EXPECT_GE(QSLFindString(papszDomains, "DERIVED_SUBDATASETS"), 0);
    QSLDestroy(papszDomains);
    EXPECT_STREQ(oDS.GetMetadataItem("A", "OTHER"), "1");
}

TEST_F(VOXADatasetTest, FlatInterfaceChecksHandles)
{
    ErrorCollector oErrors;
    double adfGT[6];
    EXPECT_EQ(VOXAGetRasterXSize(nullptr), 0);
    EXPECT_EQ(VOXAGetRasterYSize(nullptr), 0);
    EXPECT_EQ(VOXAGetRasterCount(nullptr), 0);
    EXPECT_EQ(VOXAGetRasterBand(nullptr, 1), nullptr);
    EXPECT_EQ(VOXAAddBand(nullptr, VDT_Byte, nullptr), QE_Failure);
    EXPECT_EQ(VOXAGetAccess(nullptr), 0);
    EXPECT_EQ(VOXAGetDatasetDriver(nullptr), nullptr);
    EXPECT_EQ(VOXAGetGeoTransform(nullptr, adfGT), QE_Failure);
    EXPECT_EQ(VOXAGetSpatialRef(nullptr), nullptr);
    EXPECT_EQ(VOXABuildOverviews(nullptr, "NEAREST", 0, nullptr, 0, nullptr,
                                 nullptr, nullptr),
              QE_Failure);
    const std::vector<std::string> aosExpected{
        "Pointer 'hDataset' is NULL in 'VOXAGetRasterXSize'.\n",
        "Pointer 'hDataset' is NULL in 'VOXAGetRasterYSize'.\n",
        "Pointer 'hDS' is NULL in 'VOXAGetRasterCount'.\n",
        "Pointer 'hDS' is NULL in 'VOXAGetRasterBand'.\n",
        "Pointer 'hDataset' is NULL in 'VOXAAddBand'.\n",
        "Pointer 'hDS' is NULL in 'VOXAGetAccess'.\n",
        "Pointer 'hDataset' is NULL in 'VOXAGetDatasetDriver'.\n",
        "Pointer 'hDS' is NULL in 'VOXAGetGeoTransform'.\n",
        "Pointer 'hDS' is NULL in 'VOXAGetSpatialRef'.\n",
        "Pointer 'hDataset' is NULL in 'VOXABuildOverviews'.\n"};
    EXPECT_EQ(oErrors.Messages(QE_Failure), aosExpected);

    TestDataset oDS;
    ErrorCollector oMore;
    VOXAEndAsyncReader(VOXADataset::ToHandle(&oDS), nullptr);
    EXPECT_TRUE(oMore.Has(QE_Failure, QOXE_NullObject,
                          "Pointer 'hAsyncReaderH' is NULL in "
                          "'VOXAEndAsyncReader'.\n"));
}

}  // namespace
