// The GML schema model: type widening, property and geometry lists, srsName
// merging, feature value and geometry storage, element paths, class list
// elements.
#include "gml_test_helpers.h"

using namespace gmltest;

namespace
{
/* Runs the analysis over features, each a list of values, starting from
 * the type and width of oDefn, and leaves the result there. */
void AnalyseInto(GMLPropertyDefn &oDefn,
                 const std::vector<std::vector<std::string>> &aaValues)
{
    GMLFeatureClass oClass("c");
    auto poDefn = new GMLPropertyDefn("p", "p");
    oClass.AddProperty(poDefn);
    for (const auto &aosFeature : aaValues)
    {
        GMLFeature oFeature(&oClass);
        for (const auto &osValue : aosFeature)
            oFeature.SetPropertyDirectly(0, VUQStrdup(osValue.c_str()));
        poDefn->SetType(oDefn.GetType());
        poDefn->SetWidth(oDefn.GetWidth());
        poDefn->AnalysePropertyValue(oFeature.GetProperty(0), true);
        oDefn.SetType(poDefn->GetType());
        oDefn.SetWidth(poDefn->GetWidth());
    }
}
}  // namespace

TEST(GMLSchema, TypeWidening)
{
    struct Case
    {
        GMLPropertyType eStart;
        std::vector<std::vector<std::string>> aaValues;
        GMLPropertyType eExpected;
        int nWidth;
    } const asCases[] = {
        {GMLPT_Untyped, {{"1"}}, GMLPT_Integer, 0},
        {GMLPT_Untyped, {{"1"}, {"2.5"}}, GMLPT_Real, 0},
        {GMLPT_Untyped, {{"1"}, {"2.5"}, {"abc"}}, GMLPT_String, 3},
        {GMLPT_Untyped, {{"12345"}, {"ab"}}, GMLPT_String, 2},
        {GMLPT_Untyped, {{"2147483648"}}, GMLPT_Integer64, 0},
        {GMLPT_Untyped, {{"2147483647"}}, GMLPT_Integer, 0},
        {GMLPT_Untyped, {{"-2147483649"}}, GMLPT_Integer64, 0},
        {GMLPT_Untyped, {{"True"}}, GMLPT_String, 4},
        {GMLPT_Untyped, {{"true"}}, GMLPT_Boolean, 0},
        {GMLPT_Untyped, {{"true"}, {"1"}}, GMLPT_Boolean, 0},
        {GMLPT_Untyped, {{"1", "2"}}, GMLPT_IntegerList, 0},
        {GMLPT_Untyped, {{"", "5"}}, GMLPT_Integer, 0},
        {GMLPT_String, {{"a", "b"}}, GMLPT_StringList, 0},
        {GMLPT_Date, {{"x"}}, GMLPT_String, 1},
        {GMLPT_Integer, {{"1", "1.5"}}, GMLPT_RealList, 0},
        {GMLPT_Integer, {{"1", "3000000000"}}, GMLPT_Integer64List, 0},
        {GMLPT_Integer, {{"1", "x"}}, GMLPT_StringList, 0},
        {GMLPT_Boolean, {{"true", "false"}}, GMLPT_BooleanList, 0},
        {GMLPT_Boolean, {{"true", "no"}}, GMLPT_StringList, 0},
        {GMLPT_Real, {{"7"}}, GMLPT_Real, 0},
        {GMLPT_Short, {{"7.5"}}, GMLPT_Short, 0},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(::testing::Message()
                     << "start " << sCase.eStart << ", first "
                     << sCase.aaValues[0][0]);
        GMLPropertyDefn oDefn("p", "p");
        oDefn.SetType(sCase.eStart);
        AnalyseInto(oDefn, sCase.aaValues);
        EXPECT_EQ(oDefn.GetType(), sCase.eExpected);
        EXPECT_EQ(oDefn.GetWidth(), sCase.nWidth);
        EXPECT_EQ(oDefn.GetPrecision(), 0);
    }
}

TEST(GMLSchema, FieldTypeOfEachPropertyType)
{
    struct Case
    {
        GMLPropertyType eType;
        ZEKFieldType eField;
        ZEKFieldSubType eSub;
    } const asCases[] = {
        {GMLPT_Untyped, ZFTString, ZFSTNone},
        {GMLPT_String, ZFTString, ZFSTNone},
        {GMLPT_Integer, ZFTInteger, ZFSTNone},
        {GMLPT_Real, ZFTReal, ZFSTNone},
        {GMLPT_Complex, ZFTString, ZFSTNone},
        {GMLPT_StringList, ZFTStringList, ZFSTNone},
        {GMLPT_IntegerList, ZFTIntegerList, ZFSTNone},
        {GMLPT_RealList, ZFTRealList, ZFSTNone},
        {GMLPT_FeatureProperty, ZFTString, ZFSTNone},
        {GMLPT_FeaturePropertyList, ZFTStringList, ZFSTNone},
        {GMLPT_Boolean, ZFTInteger, ZFSTBoolean},
        {GMLPT_BooleanList, ZFTIntegerList, ZFSTBoolean},
        {GMLPT_Short, ZFTInteger, ZFSTInt16},
        {GMLPT_Float, ZFTReal, ZFSTFloat32},
        {GMLPT_Integer64, ZFTInteger64, ZFSTNone},
        {GMLPT_Integer64List, ZFTInteger64List, ZFSTNone},
        {GMLPT_DateTime, ZFTDateTime, ZFSTNone},
        {GMLPT_Date, ZFTDate, ZFSTNone},
        {GMLPT_Time, ZFTTime, ZFSTNone},
        /* No enumerator, but within the type's range of values. */
        {static_cast<GMLPropertyType>(31), ZFTString, ZFSTNone},
    };
    for (const auto &sCase : asCases)
    {
        ZEKFieldSubType eSub = ZFSTJSON;
        EXPECT_EQ(GML_GetZEKFieldType(sCase.eType, eSub), sCase.eField)
            << sCase.eType;
        EXPECT_EQ(eSub, sCase.eSub) << sCase.eType;
    }
}

TEST(GMLSchema, PropertyListsRefuseDuplicates)
{
    GMLFeatureClass oClass("roads");
    EXPECT_STREQ(oClass.GetElementName(), "roads");
    EXPECT_EQ(oClass.GetElementNameLen(), 5u);
    oClass.SetElementName("a|roads");
    EXPECT_STREQ(oClass.GetElementName(), "a|roads");

    EXPECT_EQ(oClass.AddProperty(new GMLPropertyDefn("name", "x|name")), 0);
    ErrorCatcher oErrors;
    auto poDup = new GMLPropertyDefn("NAME", "other");
    EXPECT_EQ(oClass.AddProperty(poDup), -1);
    delete poDup;
    EXPECT_TRUE(oErrors.Has("Field with same name (NAME) already exists in "
                            "(roads). Skipping newer ones"));
    EXPECT_EQ(oClass.AddProperty(new GMLPropertyDefn("name2", "x|name")), 1);
    EXPECT_EQ(oClass.GetPropertyIndexBySrcElement("x|name", 6), 0)
        << "the first property with a path keeps it";
    EXPECT_EQ(oClass.GetPropertyIndexBySrcElement("x|name_long", 6), 0);
    EXPECT_EQ(oClass.GetPropertyIndex("NaMe2"), 1);
    EXPECT_EQ(oClass.GetProperty(2), nullptr);
    EXPECT_EQ(oClass.GetProperty(-1), nullptr);

    EXPECT_EQ(oClass.AddGeometryProperty(new GMLGeometryPropertyDefn(
                  nullptr, "geom", wkbPoint, -1, true)),
              0);
    EXPECT_STREQ(oClass.GetGeometryProperty(0)->GetName(), "geom");
    auto poDupGeom =
        new GMLGeometryPropertyDefn("g2", "geom", wkbPoint, -1, true);
    EXPECT_EQ(oClass.AddGeometryProperty(poDupGeom), -1);
    delete poDupGeom;
    EXPECT_TRUE(oErrors.Has("Geometry field with same name (geom) already "
                            "exists in (roads)"));
    EXPECT_FALSE(oClass.HasFeatureProperties());
    oClass.GetProperty(1)->SetType(GMLPT_FeaturePropertyList);
    EXPECT_TRUE(oClass.HasFeatureProperties());
}

TEST(GMLSchema, SRSNameMerging)
{
    GMLFeatureClass oClass;
    oClass.MergeSRSName(nullptr);
    EXPECT_EQ(oClass.GetSRSName(), nullptr);
    oClass.MergeSRSName("EPSG:4326");
    oClass.MergeSRSName("EPSG:4326");
    EXPECT_STREQ(oClass.GetSRSName(), "EPSG:4326");
    oClass.MergeSRSName(nullptr);
    EXPECT_EQ(oClass.GetSRSName(), nullptr);
    oClass.MergeSRSName("EPSG:4326");
    EXPECT_EQ(oClass.GetSRSName(), nullptr) << "inconsistent for good";
    oClass.SetSRSName("EPSG:3857");
    oClass.MergeSRSName("EPSG:3857");
    EXPECT_STREQ(oClass.GetSRSName(), "EPSG:3857");
    oClass.MergeSRSName("EPSG:4326");
    EXPECT_EQ(oClass.GetSRSName(), nullptr);
}

TEST(GMLSchema, FeatureValuesAndGeometrySlots)
{
    GMLFeatureClass oClass("c");
    oClass.AddProperty(new GMLPropertyDefn("a", "a"));
    GMLFeature oFeature(&oClass);
    oFeature.SetPropertyDirectly(0, VUQStrdup("1"));
    /* The class grows after the first value: the array is regrown and
     * single values stay readable. */
    for (int i = 0; i < 40; i++)
        oClass.AddProperty(new GMLPropertyDefn(
            ("p" + std::to_string(i)).c_str(),
            ("p" + std::to_string(i)).c_str()));
    oFeature.SetPropertyDirectly(40, VUQStrdup("x"));
    oFeature.SetPropertyDirectly(40, VUQStrdup("y"));
    oFeature.SetPropertyDirectly(40, VUQStrdup("z"));
    ASSERT_NE(oFeature.GetProperty(0), nullptr);
    EXPECT_EQ(oFeature.GetProperty(0)->nSubProperties, 1);
    EXPECT_STREQ(oFeature.GetProperty(0)->papszSubProperties[0], "1");
    EXPECT_EQ(oFeature.GetProperty(0)->papszSubProperties[1], nullptr);
    const GMLProperty *psProp = oFeature.GetProperty(40);
    ASSERT_EQ(psProp->nSubProperties, 3);
    EXPECT_STREQ(psProp->papszSubProperties[2], "z");
    EXPECT_EQ(psProp->papszSubProperties[3], nullptr);
    EXPECT_EQ(oFeature.GetProperty(5)->nSubProperties, 0);
    EXPECT_EQ(oFeature.GetProperty(41), nullptr);

    GMLFeature oEmpty(&oClass);
    oEmpty.SetGeometryDirectly(
        2, QOXCreateXMLNode(nullptr, QXT_Element, "Point"));
    EXPECT_EQ(oEmpty.GetGeometryCount(), 3);
    EXPECT_EQ(oEmpty.GetGeometryRef(0), nullptr);
    EXPECT_EQ(oEmpty.GetGeometryRef(1), nullptr);
    ASSERT_NE(oEmpty.GetGeometryRef(2), nullptr);
    EXPECT_EQ(oEmpty.GetGeometryList()[0], nullptr);
    oEmpty.SetGeometryDirectly(
        2, QOXCreateXMLNode(nullptr, QXT_Element, "LineString"));
    EXPECT_STREQ(oEmpty.GetGeometryRef(2)->pszValue, "LineString");

    GMLFeature oAdd(&oClass);
    for (const char *pszName : {"A", "B", "C"})
        oAdd.AddGeometry(QOXCreateXMLNode(nullptr, QXT_Element, pszName));
    ASSERT_EQ(oAdd.GetGeometryCount(), 3);
    EXPECT_STREQ(oAdd.GetGeometryList()[1]->pszValue, "B");
    EXPECT_EQ(oAdd.GetGeometryList()[3], nullptr);

    GMLFeature oSingle(&oClass);
    oSingle.SetGeometryDirectly(QOXCreateXMLNode(nullptr, QXT_Element, "A"));
    oSingle.SetGeometryDirectly(QOXCreateXMLNode(nullptr, QXT_Element, "B"));
    EXPECT_EQ(oSingle.GetGeometryCount(), 1);
    EXPECT_STREQ(oSingle.GetGeometryList()[0]->pszValue, "B");
    EXPECT_EQ(oSingle.GetGeometryList()[1], nullptr);

    oSingle.AddOBProperty("Key", "v1");
    EXPECT_STREQ(oSingle.GetOBProperty("KEY"), "v1");
    EXPECT_EQ(oSingle.GetOBProperty("Ke"), nullptr);
}

TEST(GMLSchema, ReaderStatePaths)
{
    GMLReaderState oState;
    oState.PushPath("a");
    oState.PushPath("bcdef", 2);
    oState.PushPath("c");
    EXPECT_EQ(oState.osPath, "a|bc|c");
    EXPECT_EQ(oState.m_nPathLength, 3);
    oState.PopPath();
    EXPECT_EQ(oState.osPath, "a|bc");
    oState.PushPath("longer");
    EXPECT_EQ(oState.osPath, "a|bc|longer");
    oState.PopPath();
    oState.PopPath();
    oState.PopPath();
    EXPECT_EQ(oState.osPath, "");
    EXPECT_EQ(oState.m_nPathLength, 0);
    oState.PushPath("x");
    oState.Reset();
    EXPECT_EQ(oState.osPath, "");
    EXPECT_EQ(oState.m_poFeature, nullptr);
}

TEST(GMLSchema, ClassElementRoundTrip)
{
    GMLFeatureClass oClass("roads");
    oClass.SetElementName("roads");
    oClass.AddGeometryProperty(new GMLGeometryPropertyDefn(
        "geom", "geom", static_cast<int>(wkbLineString25D), -1, true));
    oClass.SetSRSName("EPSG:4326");
    oClass.SetFeatureCount(12);
    oClass.SetExtents(-1.5, 2, 3, 1e100);
    struct
    {
        const char *pszName;
        GMLPropertyType eType;
        int nWidth;
    } const asProps[] = {{"s", GMLPT_String, 5},    {"b", GMLPT_Boolean, 0},
                         {"i", GMLPT_Integer, 0},   {"sh", GMLPT_Short, 4},
                         {"r", GMLPT_Real, 0},      {"f", GMLPT_Float, 6},
                         {"i64", GMLPT_Integer64, 0},
                         {"dt", GMLPT_DateTime, 0}, {"d", GMLPT_Date, 0},
                         {"t", GMLPT_Time, 0},      {"bl", GMLPT_BooleanList, 0},
                         {"il", GMLPT_Integer64List, 0},
                         {"rl", GMLPT_RealList, 0}};
    for (const auto &sProp : asProps)
    {
        auto poDefn = new GMLPropertyDefn(sProp.pszName, sProp.pszName);
        poDefn->SetType(sProp.eType);
        poDefn->SetWidth(sProp.nWidth);
        oClass.AddProperty(poDefn);
    }
    QOXXMLTreeCloser oTree(oClass.SerializeToXML());
    char *pszXML = QOXSerializeXMLTree(oTree.get());
    const std::string osXML(pszXML);
    VUQFree(pszXML);
    EXPECT_NE(osXML.find("<!--LINESTRINGZ-->"), std::string::npos) << osXML;
    EXPECT_NE(osXML.find("<GeometryType>-2147483646</GeometryType>"),
              std::string::npos);
    EXPECT_EQ(osXML.find("ExtentXMin"), std::string::npos)
        << "an extent reaching 1e100 is not written";
    EXPECT_NE(osXML.find("<FeatureCount>12</FeatureCount>"),
              std::string::npos);

    GMLFeatureClass oRead;
    ASSERT_TRUE(oRead.InitializeFromXML(oTree.get()));
    EXPECT_STREQ(oRead.GetName(), "roads");
    ASSERT_EQ(oRead.GetGeometryPropertyCount(), 1);
    EXPECT_EQ(oRead.GetGeometryProperty(0)->GetType(),
              static_cast<int>(wkbLineString25D));
    EXPECT_STREQ(oRead.GetSRSName(), "EPSG:4326");
    EXPECT_EQ(oRead.GetFeatureCount(), 12);
    ASSERT_EQ(oRead.GetPropertyCount(), oClass.GetPropertyCount());
    for (int i = 0; i < oRead.GetPropertyCount(); i++)
    {
        SCOPED_TRACE(oClass.GetProperty(i)->GetName());
        EXPECT_EQ(oRead.GetProperty(i)->GetType(),
                  oClass.GetProperty(i)->GetType());
    }
    EXPECT_EQ(oRead.GetProperty("b")->GetWidth(), 1);
    EXPECT_EQ(oRead.GetProperty("s")->GetWidth(), 5);
}

TEST(GMLSchema, ClassElementGeometryForms)
{
    struct Case
    {
        const char *pszBody;
        std::vector<int> anTypes;
    } const asCases[] = {
        {"", {0}},
        {"<GeometryType>100</GeometryType>", {}},
        {"<GeometryType>NONE</GeometryType>", {}},
        {"<GeometryName>g</GeometryName>", {}},
        {"<GeometryElementPath>a</GeometryElementPath><GeometryType>1"
         "</GeometryType><GeometryElementPath>b</GeometryElementPath>"
         "<GeometryType>2</GeometryType>",
         {1, 2}},
        {"<GeometryType>POINT</GeometryType>", {1}},
        {"<GeometryType>17</GeometryType>", {0}},
        {"<GeometryType>-2147483647</GeometryType>",
         {static_cast<int>(wkbPoint25D)}},
        {"<GeomPropertyDefn><Name>a</Name><ElementPath>a</ElementPath>"
         "<Type>3</Type></GeomPropertyDefn><GeomPropertyDefn><Name>b</Name>"
         "<ElementPath>b</ElementPath></GeomPropertyDefn>",
         {3, 0}},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszBody);
        const std::string osXML =
            std::string("<GMLFeatureClass><Name>c</Name>") + sCase.pszBody +
            "</GMLFeatureClass>";
        QOXXMLTreeCloser oTree(QOXParseXMLString(osXML.c_str()));
        ASSERT_NE(oTree, nullptr);
        GMLFeatureClass oClass;
        ErrorCatcher oErrors;
        ASSERT_TRUE(oClass.InitializeFromXML(oTree.get()));
        ASSERT_EQ(oClass.GetGeometryPropertyCount(),
                  static_cast<int>(sCase.anTypes.size()));
        for (size_t i = 0; i < sCase.anTypes.size(); i++)
            EXPECT_EQ(oClass.GetGeometryProperty(static_cast<int>(i))
                          ->GetType(),
                      sCase.anTypes[i]);
    }

    ErrorCatcher oErrors;
    GMLFeatureClass oClass;
    QOXXMLTreeCloser oNoName(QOXParseXMLString(
        "<GMLFeatureClass><ElementPath>x</ElementPath></GMLFeatureClass>"));
    EXPECT_FALSE(oClass.InitializeFromXML(oNoName.get()));
    EXPECT_TRUE(oErrors.Has("GMLFeatureClass has no <Name> element."));
    QOXXMLTreeCloser oBadType(QOXParseXMLString(
        "<GMLFeatureClass><Name>c</Name><PropertyDefn><Name>p</Name>"
        "<Type>Bogus</Type></PropertyDefn></GMLFeatureClass>"));
    EXPECT_FALSE(oClass.InitializeFromXML(oBadType.get()));
    EXPECT_TRUE(oErrors.Has("Unrecognized property type (Bogus) in (p)."));
}
