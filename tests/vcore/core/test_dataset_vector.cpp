// The vector side of the dataset base class: layer lookup and creation,
// CopyLayer, dataset-level reading, field domains, the style table and the
// flat interface over them.
#include "test_dataset_vector_support.h"
#include "voxa_test_support.h"

#include "qox_conv.h"
#include "qox_string.h"
#include "zek_featurestyle.h"
#include "zek_fielddomain.h"
#include "zek_geometry.h"

#include <gtest/gtest.h>

#include <cmath>

using dsvectortest::StoreDataset;
using dsvectortest::StoreLayer;
using voxatest::ErrorCollector;

namespace
{

/* A source layer with an integer "id" and a string "name" field and nCount
 * features whose FIDs count from nFirstFID. */
StoreLayer *MakeSource(StoreDataset &oDS, const char *pszName, int nCount,
                       int64_t nFirstFID = 0)
{
    StoreLayer *poLayer = oDS.AddLayer(pszName, wkbPoint);
    ZEKFieldDefn oId("id", ZFTInteger);
    ZEKFieldDefn oName("name", ZFTString);
    poLayer->GetLayerDefn()->AddFieldDefn(&oId);
    poLayer->GetLayerDefn()->AddFieldDefn(&oName);
    for (int i = 0; i < nCount; ++i)
    {
        ZEKFeature *poFeature = poLayer->Add(nFirstFID + i);
        poFeature->SetField(0, i);
        poFeature->SetField(1, QOXOPrintf("f%d", i).c_str());
        poFeature->SetGeometryDirectly(new ZEKPoint(i, 2 * i));
    }
    return poLayer;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Layer lookup, creation and deletion                                 */
/* ------------------------------------------------------------------------ */

TEST(DatasetVector, GetLayerByNamePrefersExactMatch)
{
    struct Case
    {
        std::vector<const char *> apszLayers;
        const char *pszWanted;
        int iExpected;  // -1: none
    };
    const Case aoCases[] = {
        {{"Roads", "roads"}, "roads", 1},
        {{"Roads", "roads"}, "Roads", 0},
        {{"Roads"}, "roads", 0},
        {{"Roads", "rivers"}, "RIVERS", 1},
        {{"Roads"}, "lakes", -1},
        {{}, "roads", -1},
    };
    for (const auto &oCase : aoCases)
    {
        StoreDataset oDS;
        for (const char *pszName : oCase.apszLayers)
            oDS.AddLayer(pszName);
        ZEKLayer *poFound = oDS.GetLayerByName(oCase.pszWanted);
        ZEKLayer *poExpected =
            oCase.iExpected < 0 ? nullptr : oDS.GetLayer(oCase.iExpected);
        EXPECT_EQ(poFound, poExpected) << oCase.pszWanted;
    }

    StoreDataset oDS;
    oDS.AddLayer("x");
    EXPECT_EQ(oDS.GetLayerByName(nullptr), nullptr);
    EXPECT_EQ(oDS.GetLayers()["x"], oDS.GetLayer(0));
}

TEST(DatasetVector, BaseDefaultsRefuseLayerOperations)
{
    VOXADataset oDS;
    EXPECT_EQ(oDS.GetLayerCount(), 0);
    EXPECT_EQ(oDS.GetLayer(0), nullptr);
    EXPECT_FALSE(oDS.IsLayerPrivate(0));
    EXPECT_EQ(oDS.TestCapability("CreateLayer"), 0);
    EXPECT_EQ(oDS.StartTransaction(TRUE), ZEKERR_UNSUPPORTED_OPERATION);
    EXPECT_EQ(oDS.CommitTransaction(), ZEKERR_UNSUPPORTED_OPERATION);
    EXPECT_EQ(oDS.RollbackTransaction(), ZEKERR_UNSUPPORTED_OPERATION);

    ErrorCollector oErrors;
    EXPECT_EQ(oDS.DeleteLayer(0), ZEKERR_UNSUPPORTED_OPERATION);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Unsupported,
                            "DeleteLayer() not supported by this dataset."));
    EXPECT_EQ(oDS.CreateLayer("l"), nullptr);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Unsupported,
                            "CreateLayer() not supported by this dataset."));
}

TEST(DatasetVector, CreateLayerDowngradesCurvesWithoutCapability)
{
    struct Case
    {
        ZEKwkbGeometryType eAsked;
        bool bCurves;
        ZEKwkbGeometryType eExpected;
    };
    const Case aoCases[] = {
        {wkbCurvePolygon, false, wkbPolygon},
        {wkbCurvePolygon, true, wkbCurvePolygon},
        {wkbMultiCurve, false, wkbMultiLineString},
        {wkbCircularStringZ, false, wkbLineString25D},
        {wkbPoint, false, wkbPoint},
    };
    for (const auto &oCase : aoCases)
    {
        StoreDataset oDS;
        if (oCase.bCurves)
            oDS.m_oCaps.insert("CurveGeometries");
        ASSERT_NE(oDS.CreateLayer("l", nullptr, oCase.eAsked, nullptr),
                  nullptr);
        ASSERT_EQ(oDS.m_aoCreateCalls.size(), 1u);
        EXPECT_EQ(oDS.m_aoCreateCalls[0].eType, oCase.eExpected)
            << static_cast<int>(oCase.eAsked);
    }
}

TEST(DatasetVector, LayerCreationOptionsAreCheckedButDoNotStopCreation)
{
    const char *pszList = "<LayerCreationOptionList>"
                          "<Option name='FID' type='string'/>"
                          "</LayerCreationOptionList>";
    VOXADriver oDriver;
    oDriver.SetDescription("DSVTEST");
    oDriver.SetMetadataItem(VOXA_DS_LAYER_CREATIONOPTIONLIST, pszList);

    StoreDataset oDS;
    oDS.SetDescription("mydata");
    oDS.SetDriver(&oDriver);
    const char *const apszOptions[] = {"BOGUS=1", nullptr};
    {
        ErrorCollector oErrors;
        EXPECT_NE(oDS.CreateLayer("l", nullptr, wkbPoint, apszOptions),
                  nullptr);
        ASSERT_EQ(oErrors.Count(QE_Warning), 1u);
        EXPECT_NE(oErrors.Messages(QE_Warning)[0].find("dataset mydata"),
                  std::string::npos);
        EXPECT_NE(oErrors.Messages(QE_Warning)[0].find("layer creation option"),
                  std::string::npos);
    }

    // The dataset's own list takes precedence over the driver's.
    oDS.SetMetadataItem(VOXA_DS_LAYER_CREATIONOPTIONLIST,
                        "<LayerCreationOptionList>"
                        "<Option name='BOGUS' type='int'/>"
                        "</LayerCreationOptionList>");
    ErrorCollector oErrors;
    EXPECT_EQ(oDS.ValidateLayerCreationOptions(apszOptions), TRUE);
    EXPECT_EQ(oErrors.Count(QE_Warning), 0u);
}

/* ------------------------------------------------------------------------ */
/*      CopyLayer                                                           */
/* ------------------------------------------------------------------------ */

TEST(DatasetVectorCopyLayer, RefusedWithoutCreateLayerCapability)
{
    StoreDataset oSrc;
    StoreLayer *poSrc = MakeSource(oSrc, "src", 3);
    StoreDataset oDst;
    ErrorCollector oErrors;
    EXPECT_EQ(oDst.CopyLayer(poSrc, "dst"), nullptr);
    EXPECT_TRUE(
        oErrors.Has(QE_Failure, QOXE_Unsupported,
                    "This datasource does not support creation of layers."));
    EXPECT_TRUE(oDst.m_aoCreateCalls.empty());
}

TEST(DatasetVectorCopyLayer, CopiesSchemaFeaturesAndIdentifiers)
{
    StoreDataset oSrc;
    StoreLayer *poSrc = MakeSource(oSrc, "src", 4, 100);

    StoreDataset oDst;
    oDst.m_oCaps.insert("CreateLayer");
    // The destination already has "NAME": the source's "name" goes there.
    oDst.m_aosPresetFields = {"NAME"};
    // Neither option validation nor the curve downgrade applies here.
    const char *const apszOptions[] = {"BOGUS=1", nullptr};
    ErrorCollector oErrors;
    ZEKLayer *poNew = oDst.CopyLayer(poSrc, "copy", apszOptions);
    ASSERT_NE(poNew, nullptr);
    EXPECT_EQ(oErrors.Count(QE_Warning), 0u);
    EXPECT_EQ(oErrors.Count(QE_Failure), 0u);

    ASSERT_EQ(oDst.m_aoCreateCalls.size(), 1u);
    EXPECT_EQ(oDst.m_aoCreateCalls[0].osName, "copy");
    EXPECT_EQ(oDst.m_aoCreateCalls[0].eType, wkbPoint);
    EXPECT_EQ(oDst.m_aoCreateCalls[0].aosOptions,
              std::vector<std::string>{"BOGUS=1"});

    auto *poStore = static_cast<StoreLayer *>(poNew);
    EXPECT_EQ(poStore->m_nCreateFieldCalls, 1);  // only "id"
    ZEKFeatureDefn *poDefn = poNew->GetLayerDefn();
    ASSERT_EQ(poDefn->GetFieldCount(), 2);
    EXPECT_STREQ(poDefn->GetFieldDefn(0)->GetNameRef(), "NAME");
    EXPECT_STREQ(poDefn->GetFieldDefn(1)->GetNameRef(), "id");

    ASSERT_EQ(poStore->m_apoFeatures.size(), 4u);
    for (int i = 0; i < 4; ++i)
    {
        const ZEKFeature *poF = poStore->m_apoFeatures[static_cast<size_t>(i)].get();
        EXPECT_EQ(poF->GetFID(), 100 + i);
        EXPECT_STREQ(poF->GetFieldAsString(0), QOXOPrintf("f%d", i).c_str());
        EXPECT_EQ(poF->GetFieldAsInteger(1), i);
        const ZEKGeometry *poGeom = poF->GetGeometryRef();
        ASSERT_NE(poGeom, nullptr);
        EXPECT_EQ(poGeom->toPoint()->getY(), 2.0 * i);
    }
}

TEST(DatasetVectorCopyLayer, FieldTheDriverDidNotAddStaysUnmapped)
{
    StoreDataset oSrc;
    StoreLayer *poSrc = MakeSource(oSrc, "src", 1);
    StoreDataset oDst;
    oDst.m_oCaps.insert("CreateLayer");
    oDst.m_bLieOnCreateField = true;
    ErrorCollector oErrors;
    ZEKLayer *poNew = oDst.CopyLayer(poSrc, "copy");
    ASSERT_NE(poNew, nullptr);
    EXPECT_TRUE(oErrors.Has(QE_Warning, QOXE_Generic,
                            "The output driver has claimed to have added the "
                            "id field, but it did not!"));
    EXPECT_TRUE(oErrors.Has(QE_Warning, QOXE_Generic,
                            "The output driver has claimed to have added the "
                            "name field, but it did not!"));
    // The feature is still written, without attributes.
    EXPECT_EQ(static_cast<StoreLayer *>(poNew)->m_apoFeatures.size(), 1u);
}

TEST(DatasetVectorCopyLayer, TransactionsGroupFeaturesBy128)
{
    struct Case
    {
        int nFeatures;
        std::vector<size_t> anBatches;
    };
    const Case aoCases[] = {
        {300, {128, 128, 44}},
        {5, {5}},
        {0, {0}},
    };
    for (const auto &oCase : aoCases)
    {
        StoreDataset oSrc;
        StoreLayer *poSrc = MakeSource(oSrc, "src", oCase.nFeatures);
        StoreDataset oDst;
        oDst.m_oCaps.insert("CreateLayer");
        oDst.m_oNewLayerCaps.insert("Transactions");
        auto *poNew = static_cast<StoreLayer *>(oDst.CopyLayer(poSrc, "copy"));
        ASSERT_NE(poNew, nullptr);
        EXPECT_EQ(poNew->m_anCommittedBatches, oCase.anBatches)
            << oCase.nFeatures;
        EXPECT_EQ(poNew->m_apoFeatures.size(),
                  static_cast<size_t>(oCase.nFeatures));
        EXPECT_EQ(poNew->m_nRollbacks, 0);
    }
}

TEST(DatasetVectorCopyLayer, FailedFeatureCommitsThoseBeforeItAndStops)
{
    // With transactions: the batch is rolled back and retried up to the
    // failing feature.
    {
        StoreDataset oSrc;
        StoreLayer *poSrc = MakeSource(oSrc, "src", 200);
        StoreDataset oDst;
        oDst.m_oCaps.insert("CreateLayer");
        oDst.m_oNewLayerCaps.insert("Transactions");
        oDst.m_oRefusedFIDs = {5};
        auto *poNew = static_cast<StoreLayer *>(oDst.CopyLayer(poSrc, "copy"));
        ASSERT_NE(poNew, nullptr);
        EXPECT_EQ(poNew->m_nRollbacks, 1);
        EXPECT_EQ(poNew->m_anCommittedBatches, std::vector<size_t>{5});
        ASSERT_EQ(poNew->m_apoFeatures.size(), 5u);
        EXPECT_EQ(poNew->m_apoFeatures[4]->GetFID(), 4);
    }
    // Without: the features before the failing one stay, the rest is not
    // tried.
    {
        StoreDataset oSrc;
        StoreLayer *poSrc = MakeSource(oSrc, "src", 10);
        StoreDataset oDst;
        oDst.m_oCaps.insert("CreateLayer");
        oDst.m_oRefusedFIDs = {5};
        auto *poNew = static_cast<StoreLayer *>(oDst.CopyLayer(poSrc, "copy"));
        ASSERT_NE(poNew, nullptr);
        EXPECT_EQ(poNew->m_apoFeatures.size(), 5u);
        EXPECT_TRUE(poNew->m_anCommittedBatches.empty());
    }
}

TEST(DatasetVectorCopyLayer, ReprojectsToDestinationSRS)
{
    ZEKSpatialReference oWGS84;
    oWGS84.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    ASSERT_EQ(oWGS84.importFromEPSG(4326), ZEKERR_NONE);
    ZEKSpatialReference oMerc;
    ASSERT_EQ(oMerc.importFromEPSG(3857), ZEKERR_NONE);
    char *pszMercWkt = nullptr;
    ASSERT_EQ(oMerc.exportToWkt(&pszMercWkt), ZEKERR_NONE);
    const std::string osDstSRS = std::string("DST_SRSWKT=") + pszMercWkt;
    VUQFree(pszMercWkt);

    StoreDataset oSrc;
    StoreLayer *poSrc = oSrc.AddLayer("src", wkbPoint, &oWGS84);
    poSrc->Add(7)->SetGeometryDirectly(new ZEKPoint(2.0, 49.0));

    StoreDataset oDst;
    oDst.m_oCaps.insert("CreateLayer");
    const char *const apszOptions[] = {osDstSRS.c_str(), "KEEP=1", nullptr};
    auto *poNew =
        static_cast<StoreLayer *>(oDst.CopyLayer(poSrc, "merc", apszOptions));
    ASSERT_NE(poNew, nullptr);

    // The creation hook got the destination reference, not the option.
    ASSERT_EQ(oDst.m_aoCreateCalls.size(), 1u);
    EXPECT_TRUE(oDst.m_aoCreateCalls[0].bHasSRS);
    EXPECT_NE(oDst.m_aoCreateCalls[0].osSRSWkt.find("Pseudo-Mercator"),
              std::string::npos);
    EXPECT_EQ(oDst.m_aoCreateCalls[0].aosOptions,
              std::vector<std::string>{"KEEP=1"});

    // Spherical Mercator, straight from its definition.
    const double R = 6378137.0;
    const double dfX = R * 2.0 * M_PI / 180.0;
    const double dfY = R * std::log(std::tan(M_PI / 4 + 49.0 * M_PI / 360.0));
    ASSERT_EQ(poNew->m_apoFeatures.size(), 1u);
    EXPECT_EQ(poNew->m_apoFeatures[0]->GetFID(), 7);
    const ZEKPoint *poPoint = poNew->m_apoFeatures[0]->GetGeometryRef()->toPoint();
    EXPECT_NEAR(poPoint->getX(), dfX, 1e-3);
    EXPECT_NEAR(poPoint->getY(), dfY, 1e-3);
}

TEST(DatasetVectorCopyLayer, GeometryFieldsCreatedAfterLayerWhenSupported)
{
    StoreDataset oSrc;
    StoreLayer *poSrc = oSrc.AddLayer("src", wkbPoint);
    ZEKGeomFieldDefn oSecond("second", wkbLineString);
    poSrc->GetLayerDefn()->AddGeomFieldDefn(&oSecond);
    ZEKFeature *poFeature = poSrc->Add(1);
    poFeature->SetGeomFieldDirectly(0, new ZEKPoint(1, 2));

    StoreDataset oDst;
    oDst.m_oCaps = {"CreateLayer", "CreateGeomFieldAfterCreateLayer"};
    auto *poNew = static_cast<StoreLayer *>(oDst.CopyLayer(poSrc, "copy"));
    ASSERT_NE(poNew, nullptr);
    ASSERT_EQ(oDst.m_aoCreateCalls.size(), 1u);
    EXPECT_EQ(oDst.m_aoCreateCalls[0].eType, wkbNone);
    EXPECT_FALSE(oDst.m_aoCreateCalls[0].bHasSRS);

    ZEKFeatureDefn *poDefn = poNew->GetLayerDefn();
    ASSERT_EQ(poDefn->GetGeomFieldCount(), 2);
    EXPECT_EQ(poDefn->GetGeomFieldDefn(0)->GetType(), wkbPoint);
    EXPECT_STREQ(poDefn->GetGeomFieldDefn(1)->GetNameRef(), "second");
    ASSERT_EQ(poNew->m_apoFeatures.size(), 1u);
    EXPECT_NE(poNew->m_apoFeatures[0]->GetGeomFieldRef(0), nullptr);
}

/* ------------------------------------------------------------------------ */
/*      Dataset-level reading                                               */
/* ------------------------------------------------------------------------ */

namespace
{

struct ProgressLog
{
    std::vector<double> adf{};
    static int QOX_STDCALL Func(double dfComplete, const char *pszMsg,
                                void *pData)
    {
        EXPECT_STREQ(pszMsg, "");
        static_cast<ProgressLog *>(pData)->adf.push_back(dfComplete);
        return TRUE;
    }
};

}  // namespace

TEST(DatasetVectorReading, FractionsOverLayersWithFastCounts)
{
    StoreDataset oDS;
    StoreLayer *poA = MakeSource(oDS, "a", 2);
    StoreLayer *poB = MakeSource(oDS, "b", 3);
    poA->SetCapability("FastFeatureCount");
    poB->SetCapability("FastFeatureCount");
    // Reading at dataset level starts each layer from its beginning.
    delete poA->GetNextFeature();

    ProgressLog oLog;
    oDS.ResetReading();
    std::vector<double> adfOut;
    std::vector<ZEKLayer *> apoLayers;
    while (true)
    {
        ZEKLayer *poLayer = reinterpret_cast<ZEKLayer *>(1);
        double dfPct = -1;
        ZEKFeature *poFeature =
            oDS.GetNextFeature(&poLayer, &dfPct, ProgressLog::Func, &oLog);
        if (poFeature == nullptr)
        {
            EXPECT_EQ(poLayer, nullptr);
            EXPECT_EQ(dfPct, 1.0);
            break;
        }
        delete poFeature;
        adfOut.push_back(dfPct);
        apoLayers.push_back(poLayer);
    }
    const std::vector<double> adfExpected = {0.2, 0.4, 0.6, 0.8, 1.0};
    ASSERT_EQ(adfOut.size(), adfExpected.size());
    for (size_t i = 0; i < adfOut.size(); ++i)
        EXPECT_DOUBLE_EQ(adfOut[i], adfExpected[i]) << i;
    EXPECT_EQ(apoLayers, (std::vector<ZEKLayer *>{poA, poA, poB, poB, poB}));
    // The end itself is not reported through the callback.
    EXPECT_EQ(oLog.adf.size(), 5u);

    // After the end: null again, and 1.0 through the callback each time.
    for (int i = 0; i < 2; ++i)
    {
        ZEKLayer *poLayer = poA;
        EXPECT_EQ(oDS.GetNextFeature(&poLayer, nullptr, ProgressLog::Func,
                                     &oLog),
                  nullptr);
        EXPECT_EQ(poLayer, nullptr);
    }
    ASSERT_EQ(oLog.adf.size(), 7u);
    EXPECT_EQ(oLog.adf[5], 1.0);
    EXPECT_EQ(oLog.adf[6], 1.0);

    // ResetReading starts over.
    oDS.ResetReading();
    ZEKFeature *poFirst = oDS.GetNextFeature(nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(poFirst, nullptr);
    EXPECT_EQ(poFirst->GetFieldAsInteger(0), 0);
    delete poFirst;
}

TEST(DatasetVectorReading, FractionsWithoutFastCounts)
{
    // One layer, no fast count: nothing to measure against.
    {
        StoreDataset oDS;
        MakeSource(oDS, "a", 3);
        oDS.ResetReading();
        for (int i = 0; i < 3; ++i)
        {
            double dfPct = -1;
            ZEKFeature *poFeature =
                oDS.GetNextFeature(nullptr, &dfPct, nullptr, nullptr);
            ASSERT_NE(poFeature, nullptr);
            delete poFeature;
            EXPECT_EQ(dfPct, 0.0);
        }
        EXPECT_EQ(oDS.GetNextFeature(nullptr, nullptr, nullptr, nullptr),
                  nullptr);
    }
    // Two layers, only the second with a fast count: the layer index and
    // the share of the layer read.
    {
        StoreDataset oDS;
        MakeSource(oDS, "a", 1);
        MakeSource(oDS, "b", 2)->SetCapability("FastFeatureCount");
        oDS.ResetReading();
        std::vector<double> adf;
        double dfPct = -1;
        while (ZEKFeature *poFeature =
                   oDS.GetNextFeature(nullptr, &dfPct, nullptr, nullptr))
        {
            delete poFeature;
            adf.push_back(dfPct);
        }
        EXPECT_EQ(adf, (std::vector<double>{0.0, 0.75, 1.0}));
    }
}

/* ------------------------------------------------------------------------ */
/*      Field domains and style table                                       */
/* ------------------------------------------------------------------------ */

namespace
{

ZEKGlobFieldDomain *MakeDomain(const char *pszName)
{
    return new ZEKGlobFieldDomain(pszName, "desc", ZFTString, ZFSTNone, "*");
}

/* Accepts additions into the dataset's own map. */
class DomainDataset : public StoreDataset
{
  public:
    bool AddFieldDomain(std::unique_ptr<ZEKFieldDomain> &&domain,
                        std::string &) override
    {
        const std::string osName = domain->GetName();
        m_oMapFieldDomains[osName] = std::move(domain);
        return true;
    }
};

}  // namespace

TEST(DatasetVectorDomains, MapIsListedInNameOrder)
{
    StoreDataset oDS;
    for (const char *pszName : {"zeta", "alpha", "Mid"})
        oDS.m_oMapFieldDomains[pszName].reset(MakeDomain(pszName));
    EXPECT_EQ(oDS.GetFieldDomainNames(),
              (std::vector<std::string>{"Mid", "alpha", "zeta"}));
    ASSERT_NE(oDS.GetFieldDomain("alpha"), nullptr);
    EXPECT_EQ(oDS.GetFieldDomain("alpha")->GetName(), "alpha");
    EXPECT_EQ(oDS.GetFieldDomain("ALPHA"), nullptr);

    char **papszNames =
        VOXADatasetGetFieldDomainNames(VOXADataset::ToHandle(&oDS), nullptr);
    ASSERT_EQ(QSLCount(papszNames), 3);
    EXPECT_STREQ(papszNames[0], "Mid");
    QSLDestroy(papszNames);
    EXPECT_EQ(VOXADatasetGetFieldDomain(VOXADataset::ToHandle(&oDS), "zeta"),
              reinterpret_cast<ZEKFieldDomainH>(const_cast<ZEKFieldDomain *>(
                  oDS.GetFieldDomain("zeta"))));
}

TEST(DatasetVectorDomains, DefaultsRefuseWithAReason)
{
    StoreDataset oDS;
    std::string osReason;
    EXPECT_FALSE(oDS.AddFieldDomain(
        std::unique_ptr<ZEKFieldDomain>(MakeDomain("d")), osReason));
    EXPECT_EQ(osReason, "AddFieldDomain not supported by this driver");
    EXPECT_FALSE(oDS.DeleteFieldDomain("d", osReason));
    EXPECT_EQ(osReason, "DeleteFieldDomain not supported by this driver");
    EXPECT_FALSE(oDS.UpdateFieldDomain(
        std::unique_ptr<ZEKFieldDomain>(MakeDomain("d")), osReason));
    EXPECT_EQ(osReason, "UpdateFieldDomain not supported by this driver");

    // The flat form hands the reason over as a copy.
    std::unique_ptr<ZEKFieldDomain> poMine(MakeDomain("d"));
    const auto hDomain = reinterpret_cast<ZEKFieldDomainH>(poMine.get());
    char *pszReason = nullptr;
    EXPECT_FALSE(VOXADatasetUpdateFieldDomain(VOXADataset::ToHandle(&oDS),
                                              hDomain, &pszReason));
    ASSERT_NE(pszReason, nullptr);
    EXPECT_STREQ(pszReason, "UpdateFieldDomain not supported by this driver");
    VUQFree(pszReason);
    pszReason = nullptr;
    EXPECT_FALSE(VOXADatasetDeleteFieldDomain(VOXADataset::ToHandle(&oDS), "d",
                                              &pszReason));
    EXPECT_STREQ(pszReason, "DeleteFieldDomain not supported by this driver");
    VUQFree(pszReason);
}

TEST(DatasetVectorDomains, FlatAddGivesTheDatasetACopy)
{
    DomainDataset oDS;
    std::unique_ptr<ZEKFieldDomain> poMine(MakeDomain("d"));
    char *pszReason = reinterpret_cast<char *>(1);
    EXPECT_TRUE(VOXADatasetAddFieldDomain(
        VOXADataset::ToHandle(&oDS),
        reinterpret_cast<ZEKFieldDomainH>(poMine.get()), &pszReason));
    // No reason from the driver: none handed back.
    EXPECT_EQ(pszReason, nullptr);
    const ZEKFieldDomain *poStored = oDS.GetFieldDomain("d");
    ASSERT_NE(poStored, nullptr);
    EXPECT_NE(poStored, poMine.get());
}

TEST(DatasetVectorStyleTable, CopyOrTakeOver)
{
    StoreDataset oDS;
    EXPECT_EQ(oDS.GetStyleTable(), nullptr);

    ZEKStyleTable oMine;
    oMine.AddStyle("red", "PEN(c:#FF0000)");
    oDS.SetStyleTable(&oMine);
    ASSERT_NE(oDS.GetStyleTable(), nullptr);
    EXPECT_NE(oDS.GetStyleTable(), &oMine);
    oMine.AddStyle("blue", "PEN(c:#0000FF)");
    EXPECT_EQ(oDS.GetStyleTable()->Find("blue"), nullptr);
    EXPECT_STREQ(oDS.GetStyleTable()->Find("red"), "PEN(c:#FF0000)");

    // Setting the dataset's own table again keeps it usable.
    oDS.SetStyleTable(oDS.GetStyleTable());
    ASSERT_NE(oDS.GetStyleTable(), nullptr);
    EXPECT_STREQ(oDS.GetStyleTable()->Find("red"), "PEN(c:#FF0000)");

    auto *poOwned = new ZEKStyleTable();
    oDS.SetStyleTableDirectly(poOwned);
    EXPECT_EQ(oDS.GetStyleTable(), poOwned);
    oDS.SetStyleTableDirectly(poOwned);
    EXPECT_EQ(oDS.GetStyleTable(), poOwned);

    VOXADatasetH hDS = VOXADataset::ToHandle(&oDS);
    EXPECT_EQ(VOXADatasetGetStyleTable(hDS),
              reinterpret_cast<ZEKStyleTableH>(poOwned));
    {
        ErrorCollector oErrors;
        VOXADatasetSetStyleTable(hDS, nullptr);
        EXPECT_TRUE(oErrors.Has(
            QE_Failure, QOXE_NullObject,
            "Pointer 'hStyleTable' is NULL in 'VOXADatasetSetStyleTable'.\n"));
        EXPECT_EQ(oDS.GetStyleTable(), poOwned);
    }
    VOXADatasetSetStyleTableDirectly(hDS, nullptr);
    EXPECT_EQ(oDS.GetStyleTable(), nullptr);
}

/* ------------------------------------------------------------------------ */
/*      Flat interface                                                      */
/* ------------------------------------------------------------------------ */

TEST(DatasetVectorFlat, NullHandlesGiveNeutralValues)
{
    struct Case
    {
        const char *pszFunc;
        std::function<bool()> fnCall;  // true when the neutral value came back
    };
    const Case aoCases[] = {
        {"VOXADatasetGetLayerCount",
         [] { return VOXADatasetGetLayerCount(nullptr) == 0; }},
        {"VOXADatasetGetLayer",
         [] { return VOXADatasetGetLayer(nullptr, 0) == nullptr; }},
        {"VOXADatasetGetLayerByName",
         [] { return VOXADatasetGetLayerByName(nullptr, "x") == nullptr; }},
        {"VOXADatasetIsLayerPrivate",
         [] { return VOXADatasetIsLayerPrivate(nullptr, 0) == 0; }},
        {"VOXADatasetDeleteLayer",
         [] { return VOXADatasetDeleteLayer(nullptr, 0) == 8; }},
        {"VOXADatasetCreateLayer",
         [] {
             return VOXADatasetCreateLayer(nullptr, "x", nullptr, wkbPoint,
                                           nullptr) == nullptr;
         }},
        {"VOXADatasetCopyLayer",
         [] {
             return VOXADatasetCopyLayer(nullptr, nullptr, "x", nullptr) ==
                    nullptr;
         }},
        {"VOXADatasetResetReading",
         [] {
             VOXADatasetResetReading(nullptr);
             return true;
         }},
        {"VOXADatasetGetNextFeature",
         [] {
             return VOXADatasetGetNextFeature(nullptr, nullptr, nullptr,
                                              nullptr, nullptr) == nullptr;
         }},
        {"VOXADatasetTestCapability",
         [] { return VOXADatasetTestCapability(nullptr, "x") == 0; }},
        {"VOXADatasetStartTransaction",
         [] { return VOXADatasetStartTransaction(nullptr, 0) == 8; }},
        {"VOXADatasetCommitTransaction",
         [] { return VOXADatasetCommitTransaction(nullptr) == 8; }},
        {"VOXADatasetRollbackTransaction",
         [] { return VOXADatasetRollbackTransaction(nullptr) == 8; }},
        {"VOXADatasetGetStyleTable",
         [] { return VOXADatasetGetStyleTable(nullptr) == nullptr; }},
        {"VOXADatasetGetFieldDomainNames",
         [] { return VOXADatasetGetFieldDomainNames(nullptr, nullptr) == nullptr; }},
        {"VOXADatasetGetFieldDomain",
         [] { return VOXADatasetGetFieldDomain(nullptr, "x") == nullptr; }},
        {"VOXADatasetDeleteFieldDomain",
         [] { return !VOXADatasetDeleteFieldDomain(nullptr, "x", nullptr); }},
    };
    for (const auto &oCase : aoCases)
    {
        ErrorCollector oErrors;
        EXPECT_TRUE(oCase.fnCall()) << oCase.pszFunc;
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_NullObject,
                                std::string("Pointer 'hDS' is NULL in '") +
                                    oCase.pszFunc + "'.\n"))
            << oCase.pszFunc;
    }
}

TEST(DatasetVectorFlat, ArgumentChecksAndForwarding)
{
    StoreDataset oDS;
    oDS.m_oCaps.insert("CreateLayer");
    StoreLayer *poSrc = MakeSource(oDS, "src", 2);
    VOXADatasetH hDS = VOXADataset::ToHandle(&oDS);

    {
        ErrorCollector oErrors;
        EXPECT_EQ(VOXADatasetCreateLayer(hDS, nullptr, nullptr, wkbPoint,
                                         nullptr),
                  nullptr);
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_NullObject,
                                "Name was NULL in VOXADatasetCreateLayer"));
        EXPECT_EQ(VOXADatasetCopyLayer(hDS, nullptr, "x", nullptr), nullptr);
        EXPECT_TRUE(oErrors.Has(
            QE_Failure, QOXE_NullObject,
            "Pointer 'hSrcLayer' is NULL in 'VOXADatasetCopyLayer'.\n"));
        EXPECT_EQ(VOXADatasetCopyLayer(hDS, ZEKLayer::ToHandle(poSrc), nullptr,
                                       nullptr),
                  nullptr);
        EXPECT_TRUE(oErrors.Has(
            QE_Failure, QOXE_NullObject,
            "Pointer 'pszNewName' is NULL in 'VOXADatasetCopyLayer'.\n"));
        EXPECT_EQ(VOXADatasetTestCapability(hDS, nullptr), 0);
        EXPECT_TRUE(oErrors.Has(
            QE_Failure, QOXE_NullObject,
            "Pointer 'pszCap' is NULL in 'VOXADatasetTestCapability'.\n"));
        EXPECT_FALSE(VOXADatasetAddFieldDomain(hDS, nullptr, nullptr));
        EXPECT_TRUE(oErrors.Has(
            QE_Failure, QOXE_NullObject,
            "Pointer 'hFieldDomain' is NULL in 'VOXADatasetAddFieldDomain'.\n"));
    }

    EXPECT_EQ(VOXADatasetGetLayerCount(hDS), 1);
    EXPECT_EQ(VOXADatasetGetLayerByName(hDS, "SRC"), ZEKLayer::ToHandle(poSrc));
    EXPECT_EQ(VOXADatasetTestCapability(hDS, "CreateLayer"), 1);
    ZEKLayerH hCopy =
        VOXADatasetCopyLayer(hDS, ZEKLayer::ToHandle(poSrc), "copy", nullptr);
    ASSERT_NE(hCopy, nullptr);
    EXPECT_EQ(VOXADatasetGetLayerCount(hDS), 2);

    VOXADatasetResetReading(hDS);
    ZEKLayerH hLayer = nullptr;
    int nRead = 0;
    while (ZEKFeatureH hFeature =
               VOXADatasetGetNextFeature(hDS, &hLayer, nullptr, nullptr, nullptr))
    {
        EXPECT_EQ(hLayer, nRead < 2 ? ZEKLayer::ToHandle(poSrc) : hCopy);
        ZEK_F_Destroy(hFeature);
        ++nRead;
    }
    EXPECT_EQ(nRead, 4);
}
