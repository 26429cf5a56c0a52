// Multidimensional virtual raster documents: groups, dimensions and
// attributes, arrays composed from inline values, constants, regular
// sequences and slabs of in-memory arrays (checked against numpy slicing),
// the shared cache of source datasets, write-back and copies.
#include "vrt_multidim_test_util.h"

#include <cmath>
#include <sstream>

using namespace vrtmdtest;
using voxatest::DebugReports;
using voxatest::ReportCatcher;

namespace
{

/* The stitched array of the numpy test: slabs of the fixture's "a" (plain,
 * stepped, transposed and through a view), inline values and a constant,
 * applied in document order over a nodata fill of -1. */
const char *const STITCHED_DOC = R"(<VRTDataset><Group name="/">
  <Dimension name="Y" size="6"/>
  <Dimension name="X" size="9"/>
  <Array name="v">
    <DataType>Float64</DataType>
    <DimensionRef ref="Y"/>
    <DimensionRef ref="X"/>
    <NoDataValue>-1</NoDataValue>
    <Source><SourceFilename>MDTEST:grid</SourceFilename>
      <SourceArray>a</SourceArray>
      <SourceSlab offset="1,2" count="3,4" step="1,1"/>
      <DestSlab offset="0,0"/></Source>
    <Source><SourceFilename>MDTEST:grid</SourceFilename>
      <SourceArray>/a</SourceArray>
      <SourceSlab offset="0,0" count="3,3" step="2,2"/>
      <DestSlab offset="3,5"/></Source>
    <Source><SourceFilename>MDTEST:grid</SourceFilename>
      <SourceArray>a</SourceArray><SourceTranspose>1,0</SourceTranspose>
      <SourceSlab offset="0,0" count="2,2"/>
      <DestSlab offset="0,7"/></Source>
    <InlineValues offset="4,0" count="2,3">1 2 3
      4,5,6</InlineValues>
    <ConstantValue offset="2,0" count="1,2">99</ConstantValue>
    <Source><SourceFilename>MDTEST:grid</SourceFilename>
      <SourceArray>a</SourceArray><SourceView>[::-1,1:3]</SourceView>
      <SourceSlab offset="0,0" count="2,2"/>
      <DestSlab offset="4,3"/></Source>
  </Array>
</Group></VRTDataset>)";

const char *const STITCHED_NUMPY = R"(
import numpy as np
a = np.arange(35, dtype=np.float64).reshape(5, 7)
d = np.full((6, 9), -1.0)
d[0:3, 0:4] = a[1:4, 2:6]
d[3:6, 5:8] = a[0:6:2, 0:6:2]
d[0:2, 7:9] = a.T[0:2, 0:2]
d[4:6, 0:3] = [[1, 2, 3], [4, 5, 6]]
d[2, 0:2] = 99
d[4:6, 3:5] = a[::-1, 1:3][0:2, 0:2]
)";

struct WindowCase
{
    std::vector<uint64_t> anStart;
    std::vector<size_t> anCount;
    std::vector<int64_t> anStep;
};

std::vector<double> ParseNumbers(const std::string &osText)
{
    std::vector<double> adf;
    std::istringstream oIn(osText);
    std::string osTok;
    while (oIn >> osTok)
        adf.push_back(QOXAtof(osTok.c_str()));
    return adf;
}

}  // namespace

TEST(VRTMultiDim, StitchedSlabsMatchNumpy)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    auto poDS = OpenMD(STITCHED_DOC);
    ASSERT_NE(poDS, nullptr);
    auto poArray = poDS->GetRootGroup()->OpenMDArray("v");
    ASSERT_NE(poArray, nullptr);

    const std::vector<WindowCase> aoCases = {
        {{0, 0}, {6, 9}, {1, 1}},
        {{1, 2}, {4, 5}, {1, 1}},
        {{5, 8}, {6, 9}, {-1, -1}},
        {{0, 1}, {3, 4}, {2, 2}},
        {{5, 0}, {3, 3}, {-2, 3}},
        {{2, 4}, {1, 1}, {0, 0}},
    };
    std::string osScript = std::string(STITCHED_NUMPY);
    for (const auto &c : aoCases)
    {
        osScript += QOXSPrintf(
            "r = d[np.ix_([%d + i * %d for i in range(%d)], "
            "[%d + j * %d for j in range(%d)])]\n"
            "print(' '.join(repr(float(x)) for x in r.ravel()))\n",
            static_cast<int>(c.anStart[0]), static_cast<int>(c.anStep[0]),
            static_cast<int>(c.anCount[0]), static_cast<int>(c.anStart[1]),
            static_cast<int>(c.anStep[1]), static_cast<int>(c.anCount[1]));
    }
    // A transposed buffer: the same whole array written column-major.
    osScript += "print(' '.join(repr(float(x)) for x in d.T.ravel()))\n";
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(osScript, osOut)) << osOut;
    std::istringstream oLines(osOut);
    std::string osLine;
    for (const auto &c : aoCases)
    {
        ASSERT_TRUE(std::getline(oLines, osLine));
        EXPECT_EQ(ReadWindow(poArray, c.anStart, c.anCount, c.anStep),
                  ParseNumbers(osLine))
            << "start " << c.anStart[0] << "," << c.anStart[1] << " step "
            << c.anStep[0] << "," << c.anStep[1];
    }
    ASSERT_TRUE(std::getline(oLines, osLine));
    EXPECT_EQ(ReadWindow(poArray, {0, 0}, {6, 9}, {}, {1, 6}),
              ParseNumbers(osLine));
}

TEST(VRTMultiDim, OneDimensionalSlabCoverageWithStepsAndReverse)
{
    // Destination indices 3..6 hold t = 0, 10, 20, 30; the rest is fill 7.
    auto poDS = OpenMD(Doc(R"(<Dimension name="N" size="12"/>
      <Array name="w"><DataType>Int32</DataType><DimensionRef ref="N"/>
        <NoDataValue>7</NoDataValue>
        <Source><SourceFilename>MDTEST:1</SourceFilename>
          <SourceArray>t</SourceArray>
          <SourceSlab offset="0" count="4" step="1"/>
          <DestSlab offset="3"/></Source></Array>)"));
    ASSERT_NE(poDS, nullptr);
    auto poArray = poDS->GetRootGroup()->OpenMDArray("w");
    EXPECT_EQ(ReadWindow(poArray, {0}, {5}, {2}),
              (std::vector<double>{7, 7, 10, 30, 7}));
    EXPECT_EQ(ReadWindow(poArray, {10}, {5}, {-1}),
              (std::vector<double>{7, 7, 7, 7, 30}));
    EXPECT_EQ(ReadWindow(poArray, {0}, {12}),
              (std::vector<double>{7, 7, 7, 0, 10, 20, 30, 7, 7, 7, 7, 7}));
}

TEST(VRTMultiDim, ArrayFillAndSourceOrder)
{
    struct Case
    {
        const char *pszArrayContent;
        std::vector<double> adfExpected;
    };
    const std::vector<Case> aoCases = {
        // No nodata, nodata whose bytes are zero, and -0.0 (converted).
        {"<DataType>Float64</DataType><DimensionRef ref=\"N\"/>", {0, 0, 0}},
        {"<DataType>Float64</DataType><DimensionRef ref=\"N\"/>"
         "<NoDataValue>0</NoDataValue>",
         {0, 0, 0}},
        {"<DataType>Float64</DataType><DimensionRef ref=\"N\"/>"
         "<NoDataValue>-5.5</NoDataValue>",
         {-5.5, -5.5, -5.5}},
        // The later source wins where two overlap.
        {"<DataType>Byte</DataType><DimensionRef ref=\"N\"/>"
         "<ConstantValue>5</ConstantValue>"
         "<InlineValues offset=\"1\" count=\"2\">8 9</InlineValues>",
         {5, 8, 9}},
        {"<DataType>Byte</DataType><DimensionRef ref=\"N\"/>"
         "<InlineValues offset=\"1\" count=\"2\">8 9</InlineValues>"
         "<ConstantValue>5</ConstantValue>",
         {5, 5, 5}},
        {"<DataType>Float32</DataType><DimensionRef ref=\"N\"/>"
         "<RegularlySpacedValues start=\"1.5\" increment=\"-2\"/>",
         {1.5, -0.5, -2.5}},
        {"<DataType>String</DataType><DimensionRef ref=\"N\"/>"
         "<InlineValuesWithValueElement offset=\"1\"><Value>4</Value>"
         "<Value>6.5</Value></InlineValuesWithValueElement>",
         {0, 4, 6.5}},
    };
    for (const auto &c : aoCases)
    {
        auto poDS = OpenMD(Doc(std::string("<Dimension name=\"N\" size=\"3\"/>"
                                           "<Array name=\"a\">") +
                               c.pszArrayContent + "</Array>"));
        ASSERT_NE(poDS, nullptr) << c.pszArrayContent;
        auto poArray = poDS->GetRootGroup()->OpenMDArray("a");
        if (poArray->GetDataType().GetClass() == VEC_String)
        {
            std::vector<char *> apsz(3, nullptr);
            const uint64_t nStart = 0;
            const size_t nCount = 3;
            ASSERT_TRUE(poArray->Read(&nStart, &nCount, nullptr, nullptr,
                                      EDT::CreateString(), apsz.data()));
            EXPECT_EQ(apsz[0], nullptr);
            ASSERT_NE(apsz[2], nullptr);
            EXPECT_STREQ(apsz[2], "6.5");
            for (char *&psz : apsz)
                EDT::CreateString().FreeDynamicMemory(&psz);
            continue;
        }
        EXPECT_EQ(ReadAll(poArray), c.adfExpected) << c.pszArrayContent;
    }

    // -0.0 is not all-zero bytes: it is the fill, sign included.
    auto poDS = OpenMD(Doc("<Dimension name=\"N\" size=\"2\"/><Array name=\"a\">"
                           "<DataType>Float64</DataType><DimensionRef ref=\"N\"/>"
                           "<NoDataValue>-0.0</NoDataValue></Array>"));
    ASSERT_NE(poDS, nullptr);
    const auto adf = ReadAll(poDS->GetRootGroup()->OpenMDArray("a"));
    ASSERT_EQ(adf.size(), 2u);
    EXPECT_TRUE(std::signbit(adf[0]));
}

TEST(VRTMultiDim, InlineSourcesOverBoxes)
{
    // Offsets 1,1 and counts 2,3 on a 3 x 4 array: rows 1-2, columns 1-3.
    auto poDS = OpenMD(Doc(R"(<Dimension name="Y" size="3"/>
      <Dimension name="X" size="4"/>
      <Array name="a"><DataType>Int16</DataType>
        <DimensionRef ref="Y"/><DimensionRef ref="X"/>
        <InlineValues offset="1,1" count="2,3">1 2 3 4 5 6</InlineValues>
        <ConstantValue offset="0,3" count="1,1">-4</ConstantValue>
      </Array>)"));
    ASSERT_NE(poDS, nullptr);
    auto poArray = poDS->GetRootGroup()->OpenMDArray("a");
    EXPECT_EQ(ReadAll(poArray),
              (std::vector<double>{0, 0, 0, -4, 0, 1, 2, 3, 0, 4, 5, 6}));
    EXPECT_EQ(ReadWindow(poArray, {2, 3}, {2, 3}, {-1, -1}),
              (std::vector<double>{6, 5, 4, 3, 2, 1}));
}

TEST(VRTMultiDim, DocumentErrors)
{
    struct Case
    {
        std::string osGroup;
        const char *pszMessage;
    };
    const std::string osDims =
        "<Dimension name=\"Y\" size=\"3\"/><Dimension name=\"X\" size=\"4\"/>";
    const std::string osArr2D =
        osDims + "<Array name=\"a\"><DataType>Float64</DataType>"
                 "<DimensionRef ref=\"Y\"/><DimensionRef ref=\"X\"/>";
    const std::vector<Case> aoCases = {
        {osArr2D + "<InlineValues offset=\"1,1\" count=\"2,3\">1 2 3 4 5"
                   "</InlineValues></Array>",
         "Invalid number of values. Got 5, expected 6"},
        {osArr2D + "<ConstantValue>1 2</ConstantValue></Array>",
         "Invalid number of values. Got 2, expected 1"},
        {osArr2D + "<InlineValues count=\"0,4\">1</InlineValues></Array>",
         "Wrong value in count"},
        {osArr2D + "<InlineValues offset=\"-1,0\">1</InlineValues></Array>",
         "Wrong value in offset"},
        {osArr2D + "<InlineValues offset=\"0,4\">1</InlineValues></Array>",
         "Wrong value in offset"},
        {osArr2D + "<InlineValues offset=\"0\">1</InlineValues></Array>",
         "Wrong number of values in offset"},
        {osArr2D + "<InlineValues offset=\"2,3\" count=\"2,1\">1 2"
                   "</InlineValues></Array>",
         "Wrong value in count"},
        {osArr2D + "<InlineValues></InlineValues></Array>", "Invalid content"},
        {osArr2D + "<Source><SourceFilename>x</SourceFilename>"
                   "<SourceArray>a</SourceArray><DestSlab offset=\"3,0\"/>"
                   "</Source></Array>",
         "Wrong value in offset"},
        {osArr2D + "<Source><SourceFilename>x</SourceFilename>"
                   "<SourceArray>a</SourceArray>"
                   "<SourceSlab step=\"1,-1\"/></Source></Array>",
         "Wrong value in step"},
        {osArr2D + "<Source><SourceFilename>x</SourceFilename>"
                   "<SourceArray>a</SourceArray>"
                   "<SourceSlab count=\"1\"/></Source></Array>",
         "Wrong number of values in count"},
        {osArr2D + "<Source><SourceArray>a</SourceArray></Source></Array>",
         "SourceFilename element missing"},
        {osArr2D + "<Source><SourceFilename>x</SourceFilename>"
                   "<SourceArray>a</SourceArray><SourceBand>1</SourceBand>"
                   "</Source></Array>",
         "SourceArray and SourceBand are exclusive"},
        {osArr2D + "<Source><SourceFilename>x</SourceFilename></Source>"
                   "</Array>",
         "SourceArray or SourceBand element missing or empty"},
        {osArr2D + "<RegularlySpacedValues start=\"0\" increment=\"1\"/>"
                   "</Array>",
         "RegularlySpacedValues only supported with single dimension array"},
        {osDims + "<Array name=\"s\"><DataType>String</DataType>"
                  "<DimensionRef ref=\"X\"/><RegularlySpacedValues start=\"0\" "
                  "increment=\"1\"/></Array>",
         "RegularlySpacedValues only supported for numeric data types"},
        {osDims + "<Array name=\"s\"><DataType>String</DataType>"
                  "<DimensionRef ref=\"X\"/><InlineValues>a b c d"
                  "</InlineValues></Array>",
         "Only numeric data type handled for InlineValues"},
        {osDims + "<Array name=\"r\"><DataType>Byte</DataType>"
                  "<DimensionRef ref=\"X\"/><RegularlySpacedValues "
                  "start=\"0\"/></Array>",
         "increment attribute missing"},
        {osDims + "<Array name=\"r\"><DataType>Byte</DataType>"
                  "<DimensionRef/></Array>",
         "Missing ref attribute on DimensionRef"},
        {osDims + "<Group name=\"g\"><Dimension name=\"Z\" size=\"2\"/>"
                  "</Group><Array name=\"r\"><DataType>Byte</DataType>"
                  "<DimensionRef ref=\"Z\"/></Array>",
         "Cannot find dimension Z in this group"},
        {"<Dimension name=\"N\" size=\"0\"/>",
         "Invalid value for size attribute on Dimension"},
        {"<Dimension name=\"N\" size=\"12abc\"/>",
         "Invalid value for size attribute on Dimension"},
        {"<Dimension name=\"N\"/>",
         "Invalid value for size attribute on Dimension"},
        {"<Dimension size=\"2\"/>", "Missing name attribute on Dimension"},
        {"<Group name=\"g\"/><Group name=\"g\"/>",
         "A group with same name (g) already exists"},
        {"<Group/>", "Missing name attribute on Group"},
        {"<Attribute><DataType>Byte</DataType></Attribute>",
         "Missing name attribute on Attribute"},
        {"<Array><DataType>Byte</DataType></Array>",
         "Missing name attribute on Array"},
        {"<Array name=\"a\"></Array>",
         "Unhandled content for DataType or Missing"},
    };
    for (const auto &c : aoCases)
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        auto poDS = OpenMD(Doc(c.osGroup));
        EXPECT_EQ(poDS, nullptr) << c.osGroup;
        EXPECT_TRUE(oCatcher.Has(c.pszMessage))
            << c.osGroup << "\nfirst: "
            << (oCatcher.m_aosMsg.empty() ? "" : oCatcher.m_aosMsg[0]);
    }

    // An unknown data type name fails the document with no message of its
    // own.
    ReportCatcher oCatcher(DebugReports::Drop);
    EXPECT_EQ(OpenMD(Doc("<Attribute name=\"a\"><DataType>Bogus</DataType>"
                         "</Attribute>")),
              nullptr);
    EXPECT_FALSE(oCatcher.Has("Unhandled content"));
    EXPECT_FALSE(oCatcher.Has("Missing name"));
    // A root group not named "/" is refused.
    EXPECT_EQ(OpenMD("<VRTDataset><Group name=\"x\"/></VRTDataset>"), nullptr);
    EXPECT_TRUE(oCatcher.Has("Missing name or not equal to '/'"));
}

TEST(VRTMultiDim, GroupTreeDimensionsAndAttributes)
{
    auto poDS = OpenMD(Doc(R"(
      <Dimension name="N" size="2"/><Dimension name="N" size="3"/>
      <Attribute name="b"><DataType>Int32</DataType><Value>1</Value></Attribute>
      <Attribute name="b"><DataType>Int32</DataType><Value>2</Value></Attribute>
      <Attribute name="a"><DataType>String</DataType><Value>x</Value>
        <Value>y</Value><Value></Value></Attribute>
      <Attribute name="B"><DataType>Float64</DataType></Attribute>
      <Group name="g"><Dimension name="x" size="4"/></Group>
      <Group name="G"/>)"));
    ASSERT_NE(poDS, nullptr);
    auto poRoot = poDS->GetRootGroup();
    ASSERT_EQ(poRoot->GetDimensions().size(), 1u);
    EXPECT_EQ(poRoot->GetDimensions()[0]->GetSize(), 3u);
    EXPECT_EQ(poRoot->GetGroupNames(), (std::vector<std::string>{"G", "g"}));

    const auto apoAttrs = poRoot->GetAttributes();
    ASSERT_EQ(apoAttrs.size(), 3u);
    EXPECT_EQ(apoAttrs[0]->GetName(), "B");
    EXPECT_EQ(apoAttrs[1]->GetName(), "a");
    EXPECT_EQ(apoAttrs[2]->GetName(), "b");
    EXPECT_EQ(apoAttrs[2]->ReadAsInt(), 2);
    EXPECT_EQ(apoAttrs[2]->GetDimensionCount(), 0u);
    ASSERT_EQ(apoAttrs[1]->GetDimensionCount(), 1u);
    EXPECT_EQ(apoAttrs[1]->GetDimensions()[0]->GetName(), "dim");
    EXPECT_EQ(apoAttrs[1]->GetDimensions()[0]->GetSize(), 3u);
    const QOXStringList aosValues = apoAttrs[1]->ReadAsStringArray();
    ASSERT_EQ(aosValues.size(), 3);
    EXPECT_STREQ(aosValues[1], "y");
    EXPECT_STREQ(aosValues[2], "");
    // No value: one element converted from a null string.
    EXPECT_EQ(apoAttrs[0]->GetDimensionCount(), 0u);
    EXPECT_EQ(apoAttrs[0]->ReadAsDouble(), 0.0);

    auto poVRTRoot = std::dynamic_pointer_cast<VRTGroup>(poRoot);
    ASSERT_NE(poVRTRoot, nullptr);
    auto poDim = poVRTRoot->GetDimensionFromFullName("/g/x", true);
    ASSERT_NE(poDim, nullptr);
    EXPECT_EQ(poDim->GetSize(), 4u);
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_EQ(poVRTRoot->GetDimensionFromFullName("/nosuch/x", false),
                  nullptr);
        EXPECT_TRUE(oCatcher.Has("Cannot find group nosuch"));
        EXPECT_EQ(poVRTRoot->GetDimensionFromFullName("/g/y", false), nullptr);
        EXPECT_EQ(poVRTRoot->GetDimensionFromFullName("/", true), nullptr);
        EXPECT_EQ(oCatcher.m_aosMsg.size(), 1u);
    }

    // Created attributes: checks, and the "_GLOBAL_" full name.
    ReportCatcher oCatcher(DebugReports::Drop);
    EXPECT_EQ(poRoot->CreateAttribute("a", {}, EDT::Create(VDT_Byte)),
              nullptr);
    EXPECT_TRUE(oCatcher.Has("An attribute with same name (a) already exists"));
    EXPECT_EQ(poRoot->CreateAttribute("m", {2, 2}, EDT::Create(VDT_Byte)),
              nullptr);
    EXPECT_TRUE(oCatcher.Has("Only single dimensional attribute handled"));
    EXPECT_EQ(poRoot->CreateAttribute("m", {2147483648ULL},
                                      EDT::Create(VDT_Byte)),
              nullptr);
    EXPECT_TRUE(oCatcher.Has("Too large attribute"));
    auto poNew = poRoot->CreateAttribute("n", {}, EDT::Create(VDT_Float64));
    ASSERT_NE(poNew, nullptr);
    EXPECT_EQ(poNew->GetFullName(), "/_GLOBAL_/n");
    EXPECT_TRUE(poNew->Write(2.5));
    EXPECT_EQ(poNew->ReadAsDouble(), 2.5);
    auto poSubAttr = poRoot->OpenGroup("g")->CreateAttribute(
        "n", {3}, EDT::CreateString());
    ASSERT_NE(poSubAttr, nullptr);
    EXPECT_EQ(poSubAttr->GetFullName(), "/g/_GLOBAL_/n");
}

TEST(VRTMultiDim, IndexingVariableAndClosedTree)
{
    std::shared_ptr<VOXADimension> poDim;
    {
        auto poDS = OpenMD(Doc(R"(
          <Dimension name="N" size="3" indexingVariable="N"/>
          <Array name="N"><DataType>Float64</DataType><DimensionRef ref="N"/>
            <RegularlySpacedValues start="10" increment="5"/></Array>)"));
        ASSERT_NE(poDS, nullptr);
        poDim = poDS->GetRootGroup()->GetDimensions()[0];
        auto poVar = poDim->GetIndexingVariable();
        ASSERT_NE(poVar, nullptr);
        EXPECT_EQ(ReadAll(poVar), (std::vector<double>{10, 15, 20}));
        double dfStart = 0, dfInc = 0;
        EXPECT_TRUE(poVar->IsRegularlySpaced(dfStart, dfInc));
        EXPECT_EQ(dfInc, 5.0);
    }
    ReportCatcher oCatcher(DebugReports::Drop);
    EXPECT_EQ(poDim->GetIndexingVariable(), nullptr);
    EXPECT_TRUE(oCatcher.Has("Cannot access group"));
    EXPECT_EQ(poDim->GetSize(), 3u);
}

TEST(VRTMultiDim, SerializationRoundTrip)
{
    auto poDS = OpenMD(Doc(R"(
      <Dimension name="N" size="4" type="TEMPORAL" direction="FUTURE"/>
      <Group name="sub"><Dimension name="M" size="2"/>
        <Array name="m"><DataType>Float32</DataType>
          <DimensionRef ref="/N"/><Dimension name="M" size="2"/>
          <NoDataValue>-3.4028234663852886e+38</NoDataValue>
        </Array></Group>
      <Array name="a"><DataType>Int16</DataType>
        <Dimension name="N" size="4"/>
        <Unit>m</Unit><Offset>1.5</Offset><Scale>2</Scale>
        <SRS dataAxisToSRSAxisMapping="2,1">EPSG:4326</SRS>
        <Attribute name="z"><DataType>String</DataType><Value>q</Value></Attribute>
        <ConstantValue>3</ConstantValue>
        <Source><SourceFilename>MDTEST:x</SourceFilename>
          <SourceArray>t</SourceArray></Source>
      </Array>)"));
    ASSERT_NE(poDS, nullptr);
    auto poArray = poDS->GetRootGroup()->OpenMDArray("a");
    // Reading fills in the unknown count of the slab source.
    EXPECT_EQ(ReadAll(poArray), (std::vector<double>{0, 10, 20, 30}));

    auto poVRTDS = static_cast<VRTDataset *>(poDS.get());
    QOXXMLNode *psTree = poVRTDS->SerializeToXML("");
    char *pszXML = QOXSerializeXMLTree(psTree);
    QOXDestroyXMLNode(psTree);
    const std::string osXML(pszXML);
    VUQFree(pszXML);
    EXPECT_EQ(osXML.find("rasterXSize"), std::string::npos);
    // The inline axis named like a group dimension becomes a reference.
    EXPECT_NE(osXML.find("<DimensionRef ref=\"N\" />"), std::string::npos)
        << osXML;
    EXPECT_NE(osXML.find("<DimensionRef ref=\"/N\" />"), std::string::npos);
    EXPECT_NE(osXML.find("<DimensionRef ref=\"M\" />"), std::string::npos);
    EXPECT_NE(osXML.find("type=\"TEMPORAL\" direction=\"FUTURE\" size=\"4\""),
              std::string::npos);
    EXPECT_NE(osXML.find("<SourceSlab offset=\"0\" count=\"4\" step=\"1\" />"),
              std::string::npos)
        << osXML;
    EXPECT_NE(osXML.find("<DestSlab offset=\"0\" />"), std::string::npos);
    EXPECT_NE(osXML.find("<ConstantValue offset=\"0\" count=\"4\">3"),
              std::string::npos);
    EXPECT_NE(osXML.find("dataAxisToSRSAxisMapping=\"2,1\""),
              std::string::npos);
    EXPECT_NE(osXML.find("<NoDataValue>-3.4028234663852886e+38</NoDataValue>"),
              std::string::npos);
    EXPECT_NE(osXML.find("<Offset>1.5</Offset>"), std::string::npos);
    EXPECT_NE(osXML.find("<Unit>m</Unit>"), std::string::npos);

    // What was written reads back the same.
    auto poDS2 = OpenMD(osXML);
    ASSERT_NE(poDS2, nullptr);
    auto poArray2 = poDS2->GetRootGroup()->OpenMDArray("a");
    EXPECT_EQ(ReadAll(poArray2), ReadAll(poArray));
    EXPECT_EQ(poArray2->GetUnit(), "m");
    ASSERT_NE(poArray2->GetSpatialRef(), nullptr);
    EXPECT_EQ(poArray2->GetSpatialRef()->GetDataAxisToSRSAxisMapping(),
              (std::vector<int>{2, 1}));
    EXPECT_EQ(poArray2->GetAttribute("z")->ReadAsString(), std::string("q"));
}

TEST(VRTMultiDim, MissingSlabFileFailsOnlyWhenReached)
{
    auto poDS = OpenMD(Doc(R"(<Dimension name="N" size="10"/>
      <Array name="a"><DataType>Byte</DataType><DimensionRef ref="N"/>
        <Source><SourceFilename>/vuqmem/does/not/exist.vrt</SourceFilename>
          <SourceArray>x</SourceArray>
          <SourceSlab count="3"/><DestSlab offset="5"/></Source>
      </Array>)"));
    ASSERT_NE(poDS, nullptr);
    auto poArray = poDS->GetRootGroup()->OpenMDArray("a");
    ReportCatcher oCatcher(DebugReports::Drop);
    EXPECT_EQ(ReadWindow(poArray, {0}, {5}),
              (std::vector<double>{0, 0, 0, 0, 0}));
    EXPECT_EQ(ReadWindow(poArray, {8}, {2}), (std::vector<double>{0, 0}));
    EXPECT_TRUE(ReadWindow(poArray, {4}, {3}).empty());
    // A present dataset without the array.
    auto poDS2 = OpenMD(Doc(R"(<Dimension name="N" size="4"/>
      <Array name="a"><DataType>Byte</DataType><DimensionRef ref="N"/>
        <Source><SourceFilename>MDTEST:z</SourceFilename>
          <SourceArray>nosuch</SourceArray></Source>
      </Array>
      <Array name="b"><DataType>Byte</DataType><DimensionRef ref="N"/>
        <Source><SourceFilename>MDTEST:z</SourceFilename>
          <SourceArray>a</SourceArray></Source>
      </Array>)"));
    ASSERT_NE(poDS2, nullptr);
    EXPECT_TRUE(ReadAll(poDS2->GetRootGroup()->OpenMDArray("a")).empty());
    EXPECT_TRUE(oCatcher.Has("Cannot find array nosuch"));
    EXPECT_TRUE(ReadAll(poDS2->GetRootGroup()->OpenMDArray("b")).empty());
    EXPECT_TRUE(oCatcher.Has("Inconsistent number of dimensions"));
}

TEST(VRTMultiDim, SourceBandOfAClassicRaster)
{
    auto poMem = vrttest::MakeMem(3, 2, 2, VDT_Int16, {1, 2, 3, 4, 5, 6,
                                                       10, 20, 30, 40, 50, 60});
    const std::string osTif = vrttest::MemName("band.tif");
    auto poGTiff = static_cast<VOXADriver *>(VOXAGetDriverByName("GTiff"));
    DatasetPtr(poGTiff->CreateCopy(osTif.c_str(), poMem.get(), FALSE, nullptr,
                                   nullptr, nullptr));
    auto poDS = OpenMD(Doc(R"(<Dimension name="Y" size="2"/>
      <Dimension name="X" size="4"/>
      <Array name="a"><DataType>Int16</DataType>
        <DimensionRef ref="Y"/><DimensionRef ref="X"/>
        <Source><SourceFilename>)" + osTif + R"(</SourceFilename>
          <SourceBand>2</SourceBand><DestSlab offset="0,1"/></Source>
      </Array>)"));
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(ReadAll(poDS->GetRootGroup()->OpenMDArray("a")),
              (std::vector<double>{0, 10, 20, 30, 0, 40, 50, 60}));
    VUQUnlink(osTif.c_str());
}

TEST(VRTMultiDim, SlabSourceCacheSharingAndEviction)
{
    RegisterDrivers();
    const std::string osSrc = "MDTEST:shared";
    const std::string osDoc = Doc(R"(<Dimension name="N" size="4"/>
      <Array name="a"><DataType>Int32</DataType><DimensionRef ref="N"/>
        <Source><SourceFilename>)" + osSrc + R"(</SourceFilename>
          <SourceArray>t</SourceArray></Source></Array>
      <Array name="b"><DataType>Int32</DataType><DimensionRef ref="N"/>
        <Source><SourceFilename>)" + osSrc + R"(</SourceFilename>
          <SourceArray>t</SourceArray></Source></Array>)");
    const size_t nCacheBefore = VRTSlabSourceCacheSize();
    QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
    ReportCatcher oCatcher(DebugReports::Apart);
    {
        auto poDS = OpenMD(osDoc);
        ASSERT_NE(poDS, nullptr);
        auto poRoot = poDS->GetRootGroup();
        const int nOpensBefore = OpenCount();
        EXPECT_EQ(ReadAll(poRoot->OpenMDArray("a")),
                  (std::vector<double>{0, 10, 20, 30}));
        EXPECT_EQ(ReadAll(poRoot->OpenMDArray("b")),
                  (std::vector<double>{0, 10, 20, 30}));
        EXPECT_EQ(OpenCount() - nOpensBefore, 1);
        EXPECT_EQ(VRTSlabSourceCacheSize(), nCacheBefore + 1);
    }
    EXPECT_EQ(VRTSlabSourceCacheSize(), nCacheBefore);
    EXPECT_EQ(ReportCatcher::CountIn(oCatcher.m_aosDebug,
                                     "Dropping reference to " + osSrc),
              1);
    EXPECT_EQ(ReportCatcher::CountIn(oCatcher.m_aosDebug, "Dropping " + osSrc),
              1);
    EXPECT_EQ(ReportCatcher::CountIn(oCatcher.m_aosDebug, "Close " + osSrc),
              1);

    // 111 distinct sources in one thread: the 11 least recently used go.
    std::string osMany = "<Dimension name=\"N\" size=\"4\"/>";
    for (int i = 0; i < 111; ++i)
        osMany += QOXSPrintf(
            "<Array name=\"a%03d\"><DataType>Int32</DataType>"
            "<DimensionRef ref=\"N\"/><Source><SourceFilename>MDTEST:many%d"
            "</SourceFilename><SourceArray>t</SourceArray></Source></Array>",
            i, i);
    auto poDS = OpenMD(Doc(osMany));
    ASSERT_NE(poDS, nullptr);
    auto poRoot = poDS->GetRootGroup();
    for (const auto &osName : poRoot->GetMDArrayNames())
        ASSERT_EQ(ReadAll(poRoot->OpenMDArray(osName)).size(), 4u);
    EXPECT_EQ(VRTSlabSourceCacheSize(), 100u);
    const int nOpens = OpenCount();
    // The most recent one is still open; the first one was evicted.
    ReadAll(poRoot->OpenMDArray("a110"));
    EXPECT_EQ(OpenCount(), nOpens);
    ReadAll(poRoot->OpenMDArray("a000"));
    EXPECT_EQ(OpenCount(), nOpens + 1);
    poRoot.reset();
    poDS.reset();
    EXPECT_EQ(VRTSlabSourceCacheSize(), nCacheBefore);
}

TEST(VRTMultiDim, CreatedDocumentIsWrittenBackAndDirtyRules)
{
    RegisterDrivers();
    const std::string osName = vrttest::MemName("md.vrt");
    auto poVRT = static_cast<VOXADriver *>(VOXAGetDriverByName("VRT"));
    {
        DatasetPtr poDS(poVRT->CreateMultiDimensional(osName.c_str(), nullptr,
                                                      nullptr));
        ASSERT_NE(poDS, nullptr);
        auto poRoot = poDS->GetRootGroup();
        auto poDim = poRoot->CreateDimension("N", "", "", 3);
        ASSERT_NE(poDim, nullptr);
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_EQ(poRoot->CreateDimension("N", "", "", 3), nullptr);
        EXPECT_TRUE(oCatcher.Has("A dimension with same name (N) already exists"));
        EXPECT_EQ(poRoot->CreateGroup(""), nullptr);
        auto poOtherDim = std::make_shared<VOXADimension>("", "N", "", "", 3);
        EXPECT_EQ(poRoot->CreateMDArray("x", {poOtherDim},
                                        EDT::Create(VDT_Byte)),
                  nullptr);
        EXPECT_TRUE(oCatcher.Has("One input dimension is not a VRTDimension"));
        auto poArray =
            poRoot->CreateMDArray("a", {poDim}, EDT::Create(VDT_Float64));
        ASSERT_NE(poArray, nullptr);
        EXPECT_FALSE(poArray->IsWritable());
        poArray->SetNoDataValue(4.0);
        ASSERT_NE(poRoot->CreateGroup("g"), nullptr);
    }
    auto poDS = OpenMD(osName, /* bUpdate = */ true);
    ASSERT_NE(poDS, nullptr);
    auto poArray = poDS->GetRootGroup()->OpenMDArray("a");
    ASSERT_NE(poArray, nullptr);
    EXPECT_EQ(ReadAll(poArray), (std::vector<double>{4, 4, 4}));
    EXPECT_EQ(poDS->GetRootGroup()->GetGroupNames(),
              (std::vector<std::string>{"g"}));

    // A unit alone does not rewrite the document; an offset does.
    auto FileText = [&osName]()
    {
        uint8_t *pabyData = nullptr;
        VUQIngestFile(nullptr, osName.c_str(), &pabyData, nullptr, -1);
        std::string osText(reinterpret_cast<char *>(pabyData));
        VUQFree(pabyData);
        return osText;
    };
    poArray->SetUnit("km");
    poDS->FlushCache(false);
    EXPECT_EQ(FileText().find("km"), std::string::npos);
    poArray->SetOffset(2);
    poDS->FlushCache(false);
    EXPECT_NE(FileText().find("<Offset>2</Offset>"), std::string::npos);
    EXPECT_NE(FileText().find("<Unit>km</Unit>"), std::string::npos);
    poDS.reset();
    VUQUnlink(osName.c_str());

    // A compound attribute is written with the type "Unknown", which no
    // document accepts.
    {
        DatasetPtr poCDS(
            poVRT->CreateMultiDimensional(osName.c_str(), nullptr, nullptr));
        ASSERT_NE(poCDS, nullptr);
        std::vector<std::unique_ptr<VOXAEDTComponent>> comps;
        comps.emplace_back(std::make_unique<VOXAEDTComponent>(
            "f", 0, EDT::Create(VDT_Int32)));
        ASSERT_NE(poCDS->GetRootGroup()->CreateAttribute(
                      "c", {}, EDT::Create("rec", 4, std::move(comps))),
                  nullptr);
    }
    EXPECT_NE(FileText().find("<DataType>Unknown</DataType>"),
              std::string::npos);
    {
        ReportCatcher oQuiet(DebugReports::Drop);
        EXPECT_EQ(OpenMD(osName), nullptr);
    }
    VUQUnlink(osName.c_str());

    // A write-back that cannot open its file reports once.
    ReportCatcher oCatcher(DebugReports::Drop);
    {
        DatasetPtr poBad(poVRT->CreateMultiDimensional(
            "/nonexistent_dir_h46/x.vrt", nullptr, nullptr));
        ASSERT_NE(poBad, nullptr);
        poBad->FlushCache(false);
    }
    EXPECT_EQ(oCatcher.Count("Failed to write .vrt file in Serialize()."), 1);
}

TEST(VRTMultiDim, CopyFromTurnsArraysIntoSources)
{
    RegisterDrivers();
    auto poMEM = static_cast<VOXADriver *>(VOXAGetDriverByName("MEM"));
    DatasetPtr poSrc(poMEM->CreateMultiDimensional("MDTEST:copy", nullptr,
                                                   nullptr));
    auto poSrcRoot = poSrc->GetRootGroup();
    struct Case
    {
        const char *pszName;
        std::vector<double> adfValues;
        bool bRegular;
    };
    std::vector<double> adfHundred(100);
    for (int i = 0; i < 100; ++i)
        adfHundred[i] = 10.0 * i;
    const std::vector<Case> aoCases = {
        {"hundred", adfHundred, true},
        {"two", {0, 10}, false},
        {"irregular", {0, 10, 20.02, 30}, false},
        {"almost", {0, 10, 20.005, 30}, true},
    };
    for (const auto &c : aoCases)
    {
        auto poDim = poSrcRoot->CreateDimension(
            std::string("d") + c.pszName, "", "", c.adfValues.size());
        auto poArray = poSrcRoot->CreateMDArray(c.pszName, {poDim},
                                                EDT::Create(VDT_Float64));
        WriteAll(poArray, c.adfValues);
    }

    auto poVRT = static_cast<VOXADriver *>(VOXAGetDriverByName("VRT"));
    DatasetPtr poCopy(
        poVRT->CreateCopy("", poSrc.get(), FALSE, nullptr, nullptr, nullptr));
    ASSERT_NE(poCopy, nullptr);
    QOXXMLNode *psTree =
        static_cast<VRTDataset *>(poCopy.get())->SerializeToXML("");
    char *pszXML = QOXSerializeXMLTree(psTree);
    QOXDestroyXMLNode(psTree);
    const std::string osXML(pszXML);
    VUQFree(pszXML);
    for (const auto &c : aoCases)
    {
        const size_t nPos =
            osXML.find(std::string("<Array name=\"") + c.pszName + "\"");
        ASSERT_NE(nPos, std::string::npos) << c.pszName;
        const std::string osArray =
            osXML.substr(nPos, osXML.find("</Array>", nPos) - nPos);
        EXPECT_EQ(osArray.find("RegularlySpacedValues") != std::string::npos,
                  c.bRegular)
            << osArray;
        EXPECT_EQ(osArray.find("<SourceArray>") != std::string::npos,
                  !c.bRegular)
            << osArray;
    }
    EXPECT_NE(osXML.find("<RegularlySpacedValues start=\"0\" increment=\"10\""),
              std::string::npos);
}
