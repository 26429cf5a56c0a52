// Reading GML documents end to end: classes, typed fields, identifiers,
// geometries, nested properties, layers sharing one reader.
#include "gml_test_helpers.h"

using namespace gmltest;

namespace
{
const char *const kRoads =
    "<ogr:FeatureCollection xmlns:ogr=\"http://example.com/app\" " GMLNS ">\n"
    "<gml:featureMember><ogr:roads fid=\"roads.17\">"
    "<ogr:geometryProperty><gml:LineString srsName=\"EPSG:4326\">"
    "<gml:coordinates>1,2 3,4</gml:coordinates></gml:LineString>"
    "</ogr:geometryProperty>"
    "<ogr:name>Main</ogr:name><ogr:lanes>2</ogr:lanes>"
    "<ogr:width>7.5</ogr:width><ogr:open>true</ogr:open>"
    "</ogr:roads></gml:featureMember>\n"
    "<gml:featureMember><ogr:roads fid=\"roads.18\">"
    "<ogr:geometryProperty><gml:LineString srsName=\"EPSG:4326\">"
    "<gml:coordinates>5,6 7,8</gml:coordinates></gml:LineString>"
    "</ogr:geometryProperty>"
    "<ogr:name>Side &amp; Co</ogr:name><ogr:lanes>3000000000</ogr:lanes>"
    "<ogr:width>8</ogr:width><ogr:open>false</ogr:open>"
    "</ogr:roads></gml:featureMember>\n"
    "</ogr:FeatureCollection>\n";
}  // namespace

TEST(GMLRead, ClassFieldsIdentifiersAndGeometries)
{
    DatasetPtr poDS = OpenGMLText(kRoads);
    ASSERT_NE(poDS, nullptr);
    ASSERT_EQ(poDS->GetLayerCount(), 1);
    ZEKLayer *poLayer = poDS->GetLayer(0);
    EXPECT_STREQ(poLayer->GetName(), "roads");

    ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
    ASSERT_EQ(poDefn->GetFieldCount(), 5);
    struct
    {
        const char *pszName;
        ZEKFieldType eType;
        ZEKFieldSubType eSubType;
    } const asFields[] = {{"fid", ZFTString, ZFSTNone},
                          {"name", ZFTString, ZFSTNone},
                          {"lanes", ZFTInteger64, ZFSTNone},
                          {"width", ZFTReal, ZFSTNone},
                          {"open", ZFTInteger, ZFSTBoolean}};
    for (int i = 0; i < 5; i++)
    {
        SCOPED_TRACE(asFields[i].pszName);
        EXPECT_STREQ(poDefn->GetFieldDefn(i)->GetNameRef(),
                     asFields[i].pszName);
        EXPECT_EQ(poDefn->GetFieldDefn(i)->GetType(), asFields[i].eType);
        EXPECT_EQ(poDefn->GetFieldDefn(i)->GetSubType(), asFields[i].eSubType);
    }
    ASSERT_EQ(poDefn->GetGeomFieldCount(), 1);
    EXPECT_STREQ(poDefn->GetGeomFieldDefn(0)->GetNameRef(),
                 "geometryProperty");
    EXPECT_EQ(poDefn->GetGeomFieldDefn(0)->GetType(), wkbLineString);
    EXPECT_EQ(poLayer->GetFeatureCount(), 2);
    EXPECT_TRUE(poLayer->TestCapability("FastFeatureCount"));

    ZEKEnvelope sExtent;
    ASSERT_EQ(poLayer->GetExtent(&sExtent), ZEKERR_NONE);
    EXPECT_DOUBLE_EQ(sExtent.MinX, 1);
    EXPECT_DOUBLE_EQ(sExtent.MaxX, 7);
    EXPECT_DOUBLE_EQ(sExtent.MinY, 2);
    EXPECT_DOUBLE_EQ(sExtent.MaxY, 8);

    FeaturePtr poFeature = Next(poLayer);
    ASSERT_NE(poFeature, nullptr);
    EXPECT_EQ(poFeature->GetFID(), 17);
    EXPECT_STREQ(poFeature->GetFieldAsString(0), "roads.17");
    EXPECT_STREQ(poFeature->GetFieldAsString(1), "Main");
    EXPECT_EQ(poFeature->GetFieldAsInteger64(2), 2);
    EXPECT_DOUBLE_EQ(poFeature->GetFieldAsDouble(3), 7.5);
    EXPECT_EQ(poFeature->GetFieldAsInteger(4), 1);
    EXPECT_EQ(WktOf(poFeature->GetGeometryRef()), "LINESTRING (1 2,3 4)");
    ASSERT_NE(poFeature->GetGeometryRef()->getSpatialReference(), nullptr);
    EXPECT_STREQ(poFeature->GetGeometryRef()
                     ->getSpatialReference()
                     ->GetAuthorityCode(nullptr),
                 "4326");

    poFeature = Next(poLayer);
    ASSERT_NE(poFeature, nullptr);
    EXPECT_EQ(poFeature->GetFID(), 18);
    EXPECT_STREQ(poFeature->GetFieldAsString(1), "Side & Co");
    EXPECT_EQ(poFeature->GetFieldAsInteger64(2), 3000000000LL);
    EXPECT_EQ(poFeature->GetFieldAsInteger(4), 0);
    EXPECT_EQ(Next(poLayer), nullptr);

    poLayer->ResetReading();
    poFeature = Next(poLayer);
    ASSERT_NE(poFeature, nullptr);
    EXPECT_EQ(poFeature->GetFID(), 17);
}

TEST(GMLRead, IdentifierTextsAndSequentialFallback)
{
    struct Case
    {
        std::vector<std::string> aosIds;
        std::vector<int64_t> anExpected;
    } const asCases[] = {
        {{"F1", "F2", "F10", "G7", "F3"}, {1, 2, 10, 11, 12}},
        {{"12345678901234567890", "x1"}, {0, 1}},
        {{"abc", "abc"}, {0, 1}},
        {{"a.5", "a.2", "a.9"}, {5, 2, 9}},
    };
    for (const auto &sCase : asCases)
    {
        std::string osMembers;
        for (const auto &osId : sCase.aosIds)
            osMembers += Member("<ogr:t gml:id=\"" + osId +
                                "\"><ogr:v>1</ogr:v></ogr:t>");
        DatasetPtr poDS = OpenGMLText(Collection2(osMembers));
        ASSERT_NE(poDS, nullptr);
        ZEKLayer *poLayer = poDS->GetLayer(0);
        for (size_t i = 0; i < sCase.anExpected.size(); i++)
        {
            SCOPED_TRACE(sCase.aosIds[i]);
            FeaturePtr poFeature = Next(poLayer);
            ASSERT_NE(poFeature, nullptr);
            EXPECT_EQ(poFeature->GetFID(), sCase.anExpected[i]);
            EXPECT_STREQ(poFeature->GetFieldAsString("gml_id"),
                         sCase.aosIds[i].c_str());
        }
    }
}

TEST(GMLRead, NestedPropertiesNullsListsAndUnits)
{
    const std::string osDoc = Collection2(
        Member("<ogr:t gml:id=\"t.1\">"
               "<ogr:address><ogr:street>High</ogr:street>"
               "<ogr:city><ogr:name>Oslo</ogr:name></ogr:city></ogr:address>"
               "<ogr:name>first</ogr:name>"
               "<ogr:height uom=\"m\">12</ogr:height>"
               "<ogr:tag>a</ogr:tag><ogr:tag>b</ogr:tag>"
               "<ogr:num>1</ogr:num><ogr:num>2</ogr:num>"
               "<ogr:note xsi:nil=\"true\" "
               "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"/>"
               "<ogr:empty></ogr:empty>"
               "<ogr:flag>TRUE</ogr:flag>"
               "</ogr:t>") +
        Member("<ogr:t gml:id=\"t.2\"><ogr:name>second</ogr:name>"
               "<ogr:note>x</ogr:note><ogr:flag>true</ogr:flag></ogr:t>"));
    DatasetPtr poDS = OpenGMLText(osDoc);
    ASSERT_NE(poDS, nullptr);
    ZEKLayer *poLayer = poDS->GetLayer(0);
    ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();

    /* The nested "name" comes first and takes the short name; the
     * top-level one, a path without "|", gets an underscore. */
    EXPECT_GE(poDefn->GetFieldIndex("street"), 0);
    EXPECT_GE(poDefn->GetFieldIndex("name"), 0);
    EXPECT_GE(poDefn->GetFieldIndex("name_"), 0);
    EXPECT_GE(poDefn->GetFieldIndex("height_uom"), 0);
    EXPECT_EQ(poDefn->GetFieldIndex("empty"), -1)
        << "an empty element gives no value and no field";
    const int iTag = poDefn->GetFieldIndex("tag");
    const int iNum = poDefn->GetFieldIndex("num");
    ASSERT_GE(iTag, 0);
    ASSERT_GE(iNum, 0);
    EXPECT_EQ(poDefn->GetFieldDefn(iTag)->GetType(), ZFTStringList);
    EXPECT_EQ(poDefn->GetFieldDefn(iNum)->GetType(), ZFTIntegerList);

    FeaturePtr poFeature = Next(poLayer);
    ASSERT_NE(poFeature, nullptr);
    EXPECT_STREQ(poFeature->GetFieldAsString("street"), "High");
    EXPECT_STREQ(poFeature->GetFieldAsString("name"), "Oslo");
    EXPECT_STREQ(poFeature->GetFieldAsString("name_"), "first");
    EXPECT_STREQ(poFeature->GetFieldAsString("height"), "12");
    EXPECT_STREQ(poFeature->GetFieldAsString("height_uom"), "m");
    char **papszTags = poFeature->GetFieldAsStringList(iTag);
    ASSERT_EQ(QSLCount(papszTags), 2);
    EXPECT_STREQ(papszTags[1], "b");
    int nCount = 0;
    const int *panNums = poFeature->GetFieldAsIntegerList(iNum, &nCount);
    ASSERT_EQ(nCount, 2);
    EXPECT_EQ(panNums[1], 2);
    EXPECT_TRUE(poFeature->IsFieldNull(poDefn->GetFieldIndex("note")));
    /* "TRUE" is not a boolean text: the field is a string field. */
    const int iFlag = poDefn->GetFieldIndex("flag");
    EXPECT_EQ(poDefn->GetFieldDefn(iFlag)->GetType(), ZFTString);
    EXPECT_STREQ(poFeature->GetFieldAsString(iFlag), "TRUE");

    poFeature = Next(poLayer);
    ASSERT_NE(poFeature, nullptr);
    EXPECT_FALSE(poFeature->IsFieldSet(poDefn->GetFieldIndex("street")));
    EXPECT_STREQ(poFeature->GetFieldAsString("note"), "x");
}

TEST(GMLRead, EmptyAsNullOffKeepsEmptyTexts)
{
    const std::string osDoc = Collection2(
        Member("<ogr:t gml:id=\"t.1\"><ogr:empty></ogr:empty></ogr:t>"));
    DatasetPtr poDS = OpenGMLText(osDoc, {"EMPTY_AS_NULL=NO"});
    ASSERT_NE(poDS, nullptr);
    FeaturePtr poFeature = Next(poDS->GetLayer(0));
    ASSERT_NE(poFeature, nullptr);
    const int iEmpty = poFeature->GetFieldIndex("empty");
    ASSERT_GE(iEmpty, 0);
    EXPECT_TRUE(poFeature->IsFieldSetAndNotNull(iEmpty));
    EXPECT_STREQ(poFeature->GetFieldAsString(iEmpty), "");
}

TEST(GMLRead, TwoClassesReadInTurnAndInterleaved)
{
    const std::string osDoc =
        Collection2(Member("<ogr:A gml:id=\"A.1\"><ogr:v>1</ogr:v></ogr:A>") +
                    Member("<ogr:B gml:id=\"B.1\"><ogr:w>x</ogr:w></ogr:B>") +
                    Member("<ogr:A gml:id=\"A.2\"><ogr:v>2</ogr:v></ogr:A>"));
    {
        DatasetPtr poDS = OpenGMLText(osDoc);
        ASSERT_NE(poDS, nullptr);
        ASSERT_EQ(poDS->GetLayerCount(), 2);
        ZEKLayer *poA = poDS->GetLayerByName("A");
        ZEKLayer *poB = poDS->GetLayerByName("B");
        ASSERT_NE(poA, nullptr);
        ASSERT_NE(poB, nullptr);
        EXPECT_EQ(poA->GetFeatureCount(), 2);
        EXPECT_EQ(poB->GetFeatureCount(), 1);
        FeaturePtr poFeature = Next(poA);
        ASSERT_NE(poFeature, nullptr);
        EXPECT_EQ(poFeature->GetFID(), 1);
        /* Switching layers rewinds and filters on the other class. */
        poFeature = Next(poB);
        ASSERT_NE(poFeature, nullptr);
        EXPECT_STREQ(poFeature->GetFieldAsString("w"), "x");
        EXPECT_EQ(Next(poB), nullptr);
        poFeature = Next(poA);
        ASSERT_NE(poFeature, nullptr);
        EXPECT_EQ(poFeature->GetFID(), 1);
        poFeature = Next(poA);
        ASSERT_NE(poFeature, nullptr);
        EXPECT_EQ(poFeature->GetFID(), 2);
    }
    {
        DatasetPtr poDS =
            OpenGMLText(osDoc, {"READ_MODE=INTERLEAVED_LAYERS"});
        ASSERT_NE(poDS, nullptr);
        ZEKLayer *poA = poDS->GetLayerByName("A");
        ZEKLayer *poB = poDS->GetLayerByName("B");
        FeaturePtr poFeature = Next(poA);
        ASSERT_NE(poFeature, nullptr);
        EXPECT_EQ(Next(poA), nullptr) << "the next feature belongs to B";
        poFeature = Next(poB);
        ASSERT_NE(poFeature, nullptr);
        EXPECT_STREQ(poFeature->GetFieldAsString("w"), "x");
        EXPECT_EQ(Next(poB), nullptr);
        poFeature = Next(poA);
        ASSERT_NE(poFeature, nullptr);
        EXPECT_EQ(poFeature->GetFID(), 2);
    }
}

TEST(GMLRead, SequentialClassesChooseSequentialMode)
{
    const std::string osDoc =
        Collection2(Member("<ogr:A gml:id=\"A.1\"><ogr:v>1</ogr:v></ogr:A>") +
                    Member("<ogr:A gml:id=\"A.2\"><ogr:v>2</ogr:v></ogr:A>") +
                    Member("<ogr:B gml:id=\"B.1\"><ogr:w>x</ogr:w></ogr:B>"));
    DatasetPtr poDS = OpenGMLText(osDoc);
    ASSERT_NE(poDS, nullptr);
    auto poGMLDS = dynamic_cast<ZEKGMLDataSource *>(poDS.get());
    ASSERT_NE(poGMLDS, nullptr);
    EXPECT_EQ(poGMLDS->GetReadMode(), ZEKGMLDataSource::SEQUENTIAL_LAYERS);
    ZEKLayer *poA = poDS->GetLayer(0);
    ZEKLayer *poB = poDS->GetLayer(1);
    int nA = 0;
    while (Next(poA) != nullptr)
        nA++;
    EXPECT_EQ(nA, 2);
    FeaturePtr poFeature = Next(poB);
    ASSERT_NE(poFeature, nullptr);
    EXPECT_STREQ(poFeature->GetFieldAsString("w"), "x");
}

TEST(GMLRead, AttributeAndSpatialFilters)
{
    std::string osMembers;
    for (int i = 0; i < 5; i++)
        osMembers += Member(
            "<ogr:p gml:id=\"p." + std::to_string(i) + "\"><ogr:v>" +
            std::to_string(i) + "</ogr:v><ogr:g><gml:Point><gml:pos>" +
            std::to_string(i) + " 0</gml:pos></gml:Point></ogr:g></ogr:p>");
    osMembers += Member("<ogr:p gml:id=\"p.9\"><ogr:v>9</ogr:v></ogr:p>");
    DatasetPtr poDS = OpenGMLText(Collection2(osMembers));
    ASSERT_NE(poDS, nullptr);
    ZEKLayer *poLayer = poDS->GetLayer(0);
    ASSERT_EQ(poLayer->SetAttributeFilter("v >= 3"), ZEKERR_NONE);
    EXPECT_EQ(poLayer->GetFeatureCount(), 3);
    ASSERT_EQ(poLayer->SetAttributeFilter(nullptr), ZEKERR_NONE);
    poLayer->SetSpatialFilterRect(0.5, -1, 2.5, 1);
    std::vector<int64_t> anFIDs;
    for (FeaturePtr poFeature = Next(poLayer); poFeature;
         poFeature = Next(poLayer))
        anFIDs.push_back(poFeature->GetFID());
    /* The feature without geometry passes the spatial filter. */
    EXPECT_EQ(anFIDs, (std::vector<int64_t>{1, 2, 9}));
}

TEST(GMLRead, CorruptedGeometryEndsOrSkips)
{
    const std::string osDoc = Collection2(
        Member("<ogr:p gml:id=\"p.1\"><ogr:g><gml:Point><gml:pos>1 2"
               "</gml:pos></gml:Point></ogr:g></ogr:p>") +
        Member("<ogr:p gml:id=\"p.2\"><ogr:g><gml:Point><gml:pos>bad"
               "</gml:pos></gml:Point></ogr:g></ogr:p>") +
        Member("<ogr:p gml:id=\"p.3\"><ogr:g><gml:Point><gml:pos>5 6"
               "</gml:pos></gml:Point></ogr:g></ogr:p>"));
    {
        ErrorCatcher oErrors;
        DatasetPtr poDS = OpenGMLText(osDoc);
        ASSERT_NE(poDS, nullptr);
        ZEKLayer *poLayer = poDS->GetLayer(0);
        EXPECT_NE(Next(poLayer), nullptr);
        EXPECT_EQ(Next(poLayer), nullptr);
        ASSERT_FALSE(oErrors.m_aosMsg.empty());
        EXPECT_EQ(oErrors.m_aeClass.back(), QE_Failure);
        EXPECT_TRUE(oErrors.Has("Geometry of feature 2 p.2 cannot be parsed"));
        EXPECT_TRUE(oErrors.Has("GML_SKIP_CORRUPTED_FEATURES"));
    }
    {
        ConfigOption oSkip("GML_SKIP_CORRUPTED_FEATURES", "YES");
        ErrorCatcher oErrors;
        DatasetPtr poDS = OpenGMLText(osDoc);
        ASSERT_NE(poDS, nullptr);
        ZEKLayer *poLayer = poDS->GetLayer(0);
        EXPECT_NE(Next(poLayer), nullptr);
        FeaturePtr poFeature = Next(poLayer);
        ASSERT_NE(poFeature, nullptr);
        EXPECT_EQ(poFeature->GetFID(), 3);
        EXPECT_TRUE(oErrors.Has("Skipping to next feature."));
        EXPECT_EQ(oErrors.m_aeClass.back(), QE_Warning);
    }
}

TEST(GMLRead, TruncatedDocumentKeepsCompleteFeatures)
{
    std::string osDoc = Collection2(
        Member("<ogr:t gml:id=\"t.1\"><ogr:v>1</ogr:v></ogr:t>") +
        Member("<ogr:t gml:id=\"t.2\"><ogr:v>2</ogr:v></ogr:t>") +
        Member("<ogr:t gml:id=\"t.3\"><ogr:v>3</ogr:v></ogr:t>"));
    osDoc.resize(osDoc.find("t.3") + 10);
    ErrorCatcher oErrors;
    DatasetPtr poDS = OpenGMLText(osDoc);
    ASSERT_NE(poDS, nullptr);
    EXPECT_TRUE(oErrors.Has("XML Parsing Error"));
    ZEKLayer *poLayer = poDS->GetLayer(0);
    EXPECT_EQ(poLayer->GetFeatureCount(), 2);
    int nRead = 0;
    while (Next(poLayer) != nullptr)
        nRead++;
    EXPECT_EQ(nRead, 2);
}
