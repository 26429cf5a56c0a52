// The memory data source (layers, field domains, capabilities) and the
// "Memory" driver behind the registry.
#include "mem_test_helpers.h"

#include "voxa.h"
#include "voxa_frmts.h"
#include "zek_fielddomain.h"
#include "zek_spatialref.h"

#include <memory>

using namespace memtest;

namespace
{

std::unique_ptr<ZEKFieldDomain> NewDomain(const char *pszName,
                                          double dfMax = 10.0)
{
    ZEKField sMin;
    ZEKField sMax;
    sMin.Real = 0.0;
    sMax.Real = dfMax;
    return std::make_unique<ZEKRangeFieldDomain>(pszName, "desc", ZFTReal,
                                                 ZFSTNone, sMin, true, sMax,
                                                 true);
}

TEST(MemDataSource, LayersComeAndGo)
{
    ZEKMemDataSource oDS("scratch", nullptr);
    EXPECT_STREQ(oDS.GetName(), "scratch");
    EXPECT_EQ(oDS.GetLayerCount(), 0);

    ZEKLayer *poA = oDS.CreateLayer("a", nullptr, wkbPoint, nullptr);
    ZEKLayer *poB = oDS.CreateLayer("same", nullptr, wkbNone, nullptr);
    ZEKLayer *poC = oDS.CreateLayer("same", nullptr, wkbUnknown, nullptr);
    ASSERT_NE(poA, nullptr);
    ASSERT_NE(poB, nullptr);
    ASSERT_NE(poC, nullptr);
    EXPECT_NE(poB, poC) << "names need not be unique";
    EXPECT_EQ(oDS.GetLayerCount(), 3);
    EXPECT_EQ(oDS.GetLayer(1), poB);
    EXPECT_EQ(oDS.GetLayer(3), nullptr);
    EXPECT_EQ(oDS.GetLayer(-1), nullptr);

    AddFeature(*poA, -1, 0, "POINT (1 1)");

    ASSERT_EQ(oDS.DeleteLayer(0), ZEKERR_NONE);
    EXPECT_EQ(oDS.GetLayerCount(), 2);
    EXPECT_EQ(oDS.GetLayer(0), poB);
    EXPECT_EQ(oDS.GetLayer(1), poC);

    ErrorCatcher oErrors;
    EXPECT_EQ(oDS.DeleteLayer(2), ZEKERR_FAILURE);
    EXPECT_EQ(oDS.DeleteLayer(-1), ZEKERR_FAILURE);
    EXPECT_EQ(oErrors.m_nCount, 0);
    EXPECT_EQ(oDS.GetLayerCount(), 2);
}

TEST(MemDataSource, LayerCreationOptionsAndSRS)
{
    ZEKMemDataSource oDS("scratch", nullptr);
    ZEKSpatialReference oSRS;
    ASSERT_EQ(oSRS.importFromEPSG(4326), ZEKERR_NONE);
    const char *const apszOptions[] = {"ADVERTIZE_UTF8=YES", nullptr};
    ZEKLayer *poLayer =
        oDS.CreateLayer("utf8", &oSRS, wkbPolygon, apszOptions);
    ASSERT_NE(poLayer, nullptr);
    EXPECT_TRUE(poLayer->TestCapability("StringsAsUTF8"));
    const ZEKSpatialReference *poLayerSRS = poLayer->GetSpatialRef();
    ASSERT_NE(poLayerSRS, nullptr);
    EXPECT_NE(poLayerSRS, &oSRS);
    const char *const apszIgnoreMapping[] = {
        "IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES", nullptr};
    EXPECT_TRUE(poLayerSRS->IsSame(&oSRS, apszIgnoreMapping));
    EXPECT_EQ(poLayerSRS->GetAxisMappingStrategy(), ZAMS_TRADITIONAL_GIS_ORDER);
    EXPECT_EQ(oSRS.GetAxisMappingStrategy(), ZAMS_AUTHORITY_COMPLIANT)
        << "the caller's reference is left alone";

    ZEKLayer *poPlain = oDS.CreateLayer("plain", nullptr, wkbPoint, nullptr);
    EXPECT_FALSE(poPlain->TestCapability("StringsAsUTF8"));
}

TEST(MemDataSource, Capabilities)
{
    ZEKMemDataSource oDS("scratch", nullptr);
    for (const char *pszCap :
         {"CreateLayer", "DeleteLayer", "CreateGeomFieldAfterCreateLayer",
          "CurveGeometries", "MeasuredGeometries", "RandomLayerWrite ",
          "AddFieldDomain", "DeleteFieldDomain", "UpdateFieldDomain",
          "createlayer"})
        EXPECT_TRUE(oDS.TestCapability(pszCap)) << pszCap;
    for (const char *pszCap :
         {"RandomLayerWrite", "Transactions", "EmulatedTransactions", ""})
        EXPECT_FALSE(oDS.TestCapability(pszCap)) << pszCap;
}

TEST(MemDataSource, FieldDomains)
{
    ZEKMemDataSource oDS("scratch", nullptr);
    std::string osReason;
    ASSERT_TRUE(oDS.AddFieldDomain(NewDomain("range"), osReason));
    ASSERT_TRUE(oDS.AddFieldDomain(NewDomain("another"), osReason));
    EXPECT_EQ(oDS.GetFieldDomainNames(),
              (std::vector<std::string>{"another", "range"}));

    EXPECT_FALSE(oDS.AddFieldDomain(NewDomain("range"), osReason));
    EXPECT_EQ(osReason, "A domain of identical name already exists");

    auto poUpdated = NewDomain("range", 99.0);
    const ZEKFieldDomain *poUpdatedPtr = poUpdated.get();
    ASSERT_TRUE(oDS.UpdateFieldDomain(std::move(poUpdated), osReason));
    EXPECT_EQ(oDS.GetFieldDomain("range"), poUpdatedPtr);
    EXPECT_FALSE(oDS.UpdateFieldDomain(NewDomain("missing"), osReason));
    EXPECT_EQ(osReason, "No matching domain found");
    EXPECT_EQ(oDS.GetFieldDomain("missing"), nullptr);

    // Deleting a domain clears its name from every field of every layer.
    ZEKFieldDefn oUses("uses", ZFTReal);
    oUses.SetDomainName("range");
    ZEKFieldDefn oOther("other", ZFTReal);
    oOther.SetDomainName("another");
    ZEKFieldDefn oCase("case", ZFTReal);
    oCase.SetDomainName("RANGE");
    for (const char *pszName : {"l1", "l2"})
    {
        ZEKLayer *poLayer = oDS.CreateLayer(pszName, nullptr, wkbNone, nullptr);
        poLayer->CreateField(&oUses);
        poLayer->CreateField(&oOther);
        poLayer->CreateField(&oCase);
    }
    // The name given may be the domain's own.
    ASSERT_TRUE(oDS.DeleteFieldDomain(oDS.GetFieldDomain("range")->GetName(),
                                      osReason));
    EXPECT_EQ(oDS.GetFieldDomain("range"), nullptr);
    for (int i = 0; i < 2; ++i)
    {
        ZEKFeatureDefn *poDefn = oDS.GetLayer(i)->GetLayerDefn();
        EXPECT_EQ(poDefn->GetFieldDefn(0)->GetDomainName(), "");
        EXPECT_EQ(poDefn->GetFieldDefn(1)->GetDomainName(), "another");
        EXPECT_EQ(poDefn->GetFieldDefn(2)->GetDomainName(), "RANGE");
    }
    EXPECT_FALSE(oDS.DeleteFieldDomain("range", osReason));
    EXPECT_EQ(osReason, "Domain does not exist");
}

/* ------------------------------------------------------------------------ */
/*      Driver                                                              */
/* ------------------------------------------------------------------------ */

TEST(MemDriver, Operations)
{
    ZEKMemDriver oDriver;
    EXPECT_STREQ(oDriver.GetName(), "Memory");
    EXPECT_EQ(oDriver.Open("anything", FALSE), nullptr);
    EXPECT_EQ(oDriver.Open("", TRUE), nullptr);
    EXPECT_TRUE(oDriver.TestCapability("CreateDataSource"));
    EXPECT_TRUE(oDriver.TestCapability("createdatasource"));
    EXPECT_FALSE(oDriver.TestCapability("DeleteDataSource"));
    std::unique_ptr<ZEKDataSource> poDS(oDriver.CreateDataSource("x", nullptr));
    ASSERT_NE(poDS, nullptr);
    EXPECT_STREQ(poDS->GetName(), "x");
}

TEST(MemDriver, RegisteredThroughTheLegacyRegistrar)
{
    RegisterZEKMEM();
    VOXADriver *poDriver =
        VOXADriver::FromHandle(VOXAGetDriverByName("Memory"));
    ASSERT_NE(poDriver, nullptr);
    RegisterZEKMEM();
    EXPECT_EQ(VOXADriver::FromHandle(VOXAGetDriverByName("Memory")), poDriver)
        << "registered once";
    EXPECT_EQ(ZEKSFDriverRegistrar::GetRegistrar()->GetDriverByName("Memory"),
              poDriver);

    struct Item
    {
        const char *pszKey;
        const char *pszValue;
    };
    const Item aItems[] = {
        {"DCAP_VECTOR", "YES"},
        {"DCAP_CREATE", "YES"},
        {"ZEK_DRIVER", "YES"},
        {"DMD_LONGNAME", "Memory"},
        {"DMD_CREATIONFIELDDATATYPES",
         "Integer Integer64 Real String Date DateTime Time IntegerList "
         "Integer64List RealList StringList Binary"},
        {"DS_LAYER_CREATIONOPTIONLIST",
         "<LayerCreationOptionList>  <Option name='ADVERTIZE_UTF8' "
         "type='boolean' description='Whether the layer will contain UTF-8 "
         "strings' default='NO'/></LayerCreationOptionList>"},
        {"DCAP_COORDINATE_EPOCH", "YES"},
        {"DCAP_MULTIPLE_VECTOR_LAYERS", "YES"},
        {"DCAP_FIELD_DOMAINS", "YES"},
        {"DMD_CREATION_FIELD_DOMAIN_TYPES", "Coded Range Glob"},
    };
    for (const Item &item : aItems)
    {
        const char *pszValue = poDriver->GetMetadataItem(item.pszKey);
        ASSERT_NE(pszValue, nullptr) << item.pszKey;
        EXPECT_STREQ(pszValue, item.pszValue) << item.pszKey;
    }
    EXPECT_EQ(poDriver->GetMetadataItem("DCAP_RASTER"), nullptr);
}

TEST(MemDriver, CreatesThroughTheGenericRoad)
{
    RegisterZEKMEM();
    VOXADriver *poDriver =
        VOXADriver::FromHandle(VOXAGetDriverByName("Memory"));
    ASSERT_NE(poDriver, nullptr);
    VOXADataset *poDS = poDriver->Create("made", 0, 0, 0, VDT_Unknown, nullptr);
    ASSERT_NE(poDS, nullptr);
    EXPECT_STREQ(poDS->GetDescription(), "made");
    ZEKLayer *poLayer = poDS->CreateLayer("l", nullptr, wkbPoint, nullptr);
    ASSERT_NE(poLayer, nullptr);
    AddFeature(*poLayer, -1, 0, "POINT (1 2)");
    EXPECT_EQ(poDS->GetLayerByName("l"), poLayer);
    EXPECT_EQ(poLayer->GetFeatureCount(), 1);
    VOXAClose(VOXADataset::ToHandle(poDS));
}

TEST(MemDriver, NeverOpensAnything)
{
    RegisterZEKMEM();
    const char *const apszAllowed[] = {"Memory", nullptr};
    ErrorCatcher oErrors;
    for (const char *pszName : {"Memory", "", "/vuqmem/none.json", "made"})
    {
        VOXADatasetH hDS = VOXAOpenEx(pszName, VOXA_OF_VECTOR, apszAllowed,
                                      nullptr, nullptr);
        EXPECT_EQ(hDS, nullptr) << pszName;
        if (hDS != nullptr)
            VOXAClose(hDS);
    }
}

}  // namespace
