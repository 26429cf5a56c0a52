// The DXF data source: drawings written by ezdxf (R12, R2000, R2018) open
// with their header variables, tables and encoding; hand-made drawings
// cover the section order, the table records, the ACDSDATA scan and the
// errors of broken files.
#include "dxf_test_helpers.h"

#include "qox_conv.h"

#include <cstring>

using namespace dxftest;

namespace
{

/* A configuration option set for the scope. */
class ScopedOption
{
    std::string m_osKey;
    std::string m_osOld;
    bool m_bHadOld;

  public:
    ScopedOption(const char *pszKey, const char *pszValue) : m_osKey(pszKey)
    {
        const char *pszOld = QOXGetThreadLocalConfigOption(pszKey, nullptr);
        m_bHadOld = pszOld != nullptr;
        if (pszOld)
            m_osOld = pszOld;
        QOXSetThreadLocalConfigOption(pszKey, pszValue);
    }
    ~ScopedOption()
    {
        QOXSetThreadLocalConfigOption(m_osKey.c_str(),
                                      m_bHadOld ? m_osOld.c_str() : nullptr);
    }
    ScopedOption(const ScopedOption &) = delete;
    ScopedOption &operator=(const ScopedOption &) = delete;
};

std::vector<std::string> FieldNames(ZEKLayer *poLayer)
{
    std::vector<std::string> aos;
    ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
    for (int i = 0; i < poDefn->GetFieldCount(); i++)
        aos.push_back(poDefn->GetFieldDefn(i)->GetNameRef());
    return aos;
}

std::vector<double> Pattern(ZEKDXFDataSource *poDS, const char *pszName)
{
    return poDS->GetLineTypePattern(pszName);
}

}  // namespace

TEST(DXFDataSource, OpensEzdxfDrawings)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("ezdxf");
    voxatest::ScratchDir oDir("dxf_ezdxf");
    ASSERT_FALSE(oDir.Dir().empty());

    const struct
    {
        const char *pszVersion;
        const char *pszAcadVer;
        const char *pszCodePage;
        const char *pszEncoding;
    } asCases[] = {{"R12", "AC1009", "ANSI_1252", "ISO-8859-1"},
                   {"R2000", "AC1015", "ANSI_1252", "ISO-8859-1"},
                   {"R2000", "AC1015", "ANSI_1251", "CP1251"},
                   {"R2018", "AC1032", "ANSI_1252", "ISO-8859-1"}};
    for (const auto &s : asCases)
    {
        SCOPED_TRACE(std::string(s.pszVersion) + " " + s.pszCodePage);
        const std::string osPath =
            oDir.Path(std::string(s.pszVersion) + s.pszCodePage + ".dxf");
        // The Cyrillic layer name goes through the drawing's code page in
        // the older versions; R2018 is written in UTF-8, which the code
        // page rule does not know, so it gets an ASCII name.
        const bool bCyrillic = strcmp(s.pszCodePage, "ANSI_1251") == 0;
        const std::string osScript =
            std::string("import ezdxf\n"
                        "ver = '") +
            s.pszVersion +
            "'\n"
            "doc = ezdxf.new(ver, setup=True)\n"
            "doc.encoding = 'cp" +
            std::string(s.pszCodePage + 5) +
            "'\n"
            "doc.header['$LTSCALE'] = 2.5\n"
            "doc.layers.add('Walls', color=3, linetype='DASHED')\n"
            "doc.layers.add('Off', color=4).off()\n"
            "doc.layers.add('Frozen', color=5).freeze()\n"
            "if ver != 'R12':\n"
            "    l = doc.layers.add('TC', color=1)\n"
            "    l.rgb = (0x12, 0x34, 0x56)\n"
            "    l.dxf.lineweight = 35\n" +
            (bCyrillic ? "doc.layers.add('\\u0421\\u043b\\u043e\\u0439', "
                         "color=6)\n"
                       : "") +
            "doc.linetypes.add('MYDASH', pattern=[1.0, 0.5, 0.25, -0.25])\n"
            "doc.linetypes.add('GAPFIRST', pattern=[0.7, -0.2, 0.5])\n"
            "doc.linetypes.add('ODD', pattern=[1.25, 0.5, -0.25, 0.5])\n"
            "doc.linetypes.add('ONE', pattern=[1.0, 1.0])\n"
            "st = doc.styles.add('MyStyle', font='arial.ttf')\n"
            "st.dxf.width = 0.8\n"
            "if ver != 'R12':\n"
            "    st.set_extended_font_data('Arial')\n"
            "doc.dimstyles.new('MyDim', dxfattribs={'dimscale': 2.0, "
            "'dimasz': 0.5, 'dimtxt': 0.3, 'dimdec': 2})\n"
            "doc.modelspace().add_line((0, 0), (1, 1))\n"
            "doc.saveas(r'" +
            osPath +
            "')\n"
            "print(doc.styles.get('MyStyle').dxf.handle)\n";
        std::string osOut;
        ASSERT_TRUE(RunOracle(osScript, osOut));
        const std::string osStyleHandle = osOut.substr(0, osOut.find('\n'));

        ReportCatcher oCatcher(DebugReports::Apart);
        ZEKDXFDataSource oDS;
        ASSERT_TRUE(oDS.Open(osPath.c_str())) << oCatcher.m_aosMsg.size();
        EXPECT_TRUE(oCatcher.m_aosMsg.empty());
        EXPECT_STREQ(oDS.GetName(), osPath.c_str());
        EXPECT_STREQ(oDS.GetEncoding(), s.pszEncoding);
        EXPECT_STREQ(oDS.GetHeaderVariable("$ACADVER", ""), s.pszAcadVer);
        EXPECT_STREQ(oDS.GetHeaderVariable("$DWGCODEPAGE", ""),
                     s.pszCodePage);
        EXPECT_EQ(QOXAtof(oDS.GetHeaderVariable("$LTSCALE", "1.0")), 2.5);
        EXPECT_STREQ(oDS.GetHeaderVariable("$NOSUCHVAR", "dflt"), "dflt");
        // A point variable keeps its first value.
        EXPECT_EQ(QOXAtof(oDS.GetHeaderVariable("$INSBASE", "x")), 0.0);

        EXPECT_STREQ(oDS.GetLayerProperty("Walls", "Color"), "3");
        EXPECT_STREQ(oDS.GetLayerProperty("Walls", "Linetype"), "DASHED");
        EXPECT_STREQ(oDS.GetLayerProperty("Walls", "Hidden"), "0");
        EXPECT_STREQ(oDS.GetLayerProperty("Walls", "Exists"), "1");
        EXPECT_STREQ(oDS.GetLayerProperty("Off", "Hidden"), "1");
        EXPECT_STREQ(oDS.GetLayerProperty("Off", "Color"), "-4");
        EXPECT_STREQ(oDS.GetLayerProperty("Frozen", "Hidden"), "2");
        EXPECT_STREQ(oDS.GetLayerProperty("0", "Exists"), "1");
        if (strcmp(s.pszVersion, "R12") != 0)
        {
            EXPECT_STREQ(oDS.GetLayerProperty("TC", "LineWeight"), "35");
        }
        if (strcmp(s.pszVersion, "R2018") == 0)
        {
            EXPECT_STREQ(oDS.GetLayerProperty("TC", "TrueColor"),
                         QOXSPrintf("%d", 0x123456));
        }
        if (bCyrillic)
        {
            EXPECT_STREQ(oDS.GetLayerProperty(
                             "\xd0\xa1\xd0\xbb\xd0\xbe\xd0\xb9", "Color"),
                         "6");
        }

        EXPECT_EQ(Pattern(&oDS, "MYDASH"), (std::vector<double>{0.75, -0.25}));
        EXPECT_EQ(Pattern(&oDS, "GAPFIRST"),
                  (std::vector<double>{0.5, -0.2}));
        EXPECT_EQ(Pattern(&oDS, "ODD"), (std::vector<double>{1.0, -0.25}));
        EXPECT_TRUE(Pattern(&oDS, "ONE").empty());
        EXPECT_TRUE(Pattern(&oDS, "CONTINUOUS").empty());
        EXPECT_FALSE(Pattern(&oDS, "DASHED").empty());

        EXPECT_TRUE(oDS.HasTextStyle("mystyle"));
        EXPECT_STREQ(oDS.GetTextStyleProperty("MyStyle", "Width", ""), "0.8");
        EXPECT_EQ(oDS.GetTextStyleNameForHandle(osStyleHandle.c_str()),
                  "MYSTYLE");
        if (strcmp(s.pszVersion, "R12") != 0)
        {
            EXPECT_STREQ(oDS.GetTextStyleProperty("MYSTYLE", "Font", ""),
                         "Arial");
            EXPECT_STREQ(oDS.GetTextStyleProperty("MYSTYLE", "Bold", ""),
                         "0");
            EXPECT_STREQ(oDS.GetTextStyleProperty("MYSTYLE", "Italic", ""),
                         "0");
        }

        DXFPropertyMap oDim;
        EXPECT_TRUE(oDS.GetDimStyleProperties("MyDim", oDim));
        EXPECT_EQ(QOXAtof(oDim["DIMSCALE"].c_str()), 2.0);
        EXPECT_EQ(QOXAtof(oDim["DIMASZ"].c_str()), 0.5);
        EXPECT_EQ(QOXAtof(oDim["DIMTXT"].c_str()), 0.3);
        if (strcmp(s.pszVersion, "R12") != 0)
        {
            EXPECT_EQ(oDim["DIMDEC"], "2");
        }

        // Entities start right after the ENTITIES header.
        EXPECT_EQ(oDS.GetLayerCount(), 1);
        ASSERT_NE(oDS.GetLayer(0), nullptr);
        EXPECT_STREQ(oDS.GetLayer(0)->GetLayerDefn()->GetName(), "entities");
        char szBuf[257];
        EXPECT_EQ(oDS.oReader.ReadValue(szBuf, sizeof(szBuf)), 0);
        EXPECT_STREQ(szBuf, "LINE");
    }
}

TEST(DXFDataSource, FirstSectionAndEncoding)
{
    const GroupList aoEntitiesOnly{{0, "SECTION"}, {2, "ENTITIES"},
                                   {0, "POINT"},   {8, "0"},
                                   {0, "ENDSEC"},  {0, "EOF"}};
    const GroupList aoTablesFirst = Concat(
        {{{0, "SECTION"}, {2, "TABLES"}},
         Table("LAYER", {{{0, "LAYER"}, {2, "A"}, {62, "1"}}}),
         {{0, "ENDSEC"}, {0, "SECTION"}, {2, "ENTITIES"}, {0, "ENDSEC"},
          {0, "EOF"}}});
    auto HeaderWith = [](const char *pszCodePage)
    {
        GroupList aoHeader{{9, "$ACADVER"}, {1, "AC1015"}};
        if (pszCodePage)
        {
            aoHeader.push_back({9, "$DWGCODEPAGE"});
            aoHeader.push_back({3, pszCodePage});
        }
        return GroupsToText(Drawing(aoHeader, {}));
    };

    const struct
    {
        std::string osText;
        const char *pszOption;
        const char *pszEncoding;
    } asCases[] = {
        {GroupsToText(aoEntitiesOnly), nullptr, "ISO-8859-1"},
        {GroupsToText(aoEntitiesOnly), "UTF-8", "ISO-8859-1"},
        {GroupsToText(aoTablesFirst), nullptr, "ISO-8859-1"},
        {GroupsToText(aoTablesFirst), "CP1252", "CP1252"},
        {HeaderWith("ANSI_1252"), nullptr, "ISO-8859-1"},
        {HeaderWith("ansi_1251"), nullptr, "CP1251"},
        {HeaderWith("ANSI_936"), nullptr, "CP936"},
        {HeaderWith("DOS850"), nullptr, "ISO-8859-1"},
        {HeaderWith(nullptr), nullptr, "ISO-8859-1"},
        {HeaderWith("ANSI_1251"), "UTF-8", "UTF-8"},
        // Windows line ends.
        {GroupsToText(Drawing({{9, "$DWGCODEPAGE"}, {3, "ANSI_1250"}}, {}),
                      "\r\n"),
         nullptr, "CP1250"},
    };
    for (size_t i = 0; i < std::size(asCases); i++)
    {
        const auto &s = asCases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        ScopedOption oOption("DXF_ENCODING", s.pszOption);
        auto poDS = OpenText(s.osText);
        ASSERT_NE(poDS, nullptr);
        EXPECT_STREQ(poDS->GetEncoding(), s.pszEncoding);
    }

    // An entities-only drawing has empty tables, and the entities start
    // at its first entity.
    auto poDS = OpenText(GroupsToText(aoEntitiesOnly));
    ASSERT_NE(poDS, nullptr);
    EXPECT_TRUE(poDS->oLayerProps.empty());
    EXPECT_TRUE(poDS->oHeaderVars.empty());
    char szBuf[81];
    EXPECT_EQ(poDS->oReader.ReadValue(szBuf, sizeof(szBuf)), 0);
    EXPECT_STREQ(szBuf, "POINT");
    EXPECT_EQ(poDS->oReader.ReadValue(szBuf, sizeof(szBuf)), 8);
    poDS->GetLayer(0)->ResetReading();
    EXPECT_EQ(poDS->oReader.ReadValue(szBuf, sizeof(szBuf)), 0);
    EXPECT_STREQ(szBuf, "POINT");
    EXPECT_EQ(poDS->oReader.GetLineNumber(), 6);
}

TEST(DXFDataSource, HeaderVariables)
{
    // An ENDSEC followed by more variables goes on to the next ENDSEC; a
    // CLASSES section is passed over.
    const GroupList aoGroups{
        {0, "SECTION"},  {2, "HEADER"},   {9, "$INSUNITS"}, {70, "4"},
        {9, "$INSUNITS"}, {70, "6"},      {9, "$EXTMIN"},   {10, "1.5"},
        {20, "2.5"},     {30, "0"},       {0, "ENDSEC"},    {9, "$ACADVER"},
        {1, "AC1018"},   {999, "a note"}, {0, "ENDSEC"},    {0, "SECTION"},
        {2, "CLASSES"},  {0, "CLASS"},    {1, "X"},         {0, "ENDSEC"},
        {0, "SECTION"},  {2, "ENTITIES"}, {0, "ENDSEC"},    {0, "EOF"}};
    ScopedOption oDebug("QOX_DEBUG", "ON");
    ReportCatcher oCatcher(DebugReports::Apart);
    auto poDS = OpenText(GroupsToText(aoGroups));
    ASSERT_NE(poDS, nullptr);
    EXPECT_STREQ(poDS->GetHeaderVariable("$ACADVER", ""), "AC1018");
    EXPECT_STREQ(poDS->GetHeaderVariable("$INSUNITS", ""), "6");
    EXPECT_STREQ(poDS->GetHeaderVariable("$EXTMIN", ""), "1.5");
    EXPECT_EQ(poDS->oHeaderVars.size(), 3U);
    EXPECT_EQ(ReportCatcher::CountIn(oCatcher.m_aosDebug,
                                     "Read 3 header variables."),
              1);
}

TEST(DXFDataSource, TableRecords)
{
    const GroupList aoTables = Concat(
        {Table("LAYER",
               {{{0, "LAYER"}, {2, "Neg"}, {62, "-5"}, {370, "13"}},
                {{0, "LAYER"}, {2, "F1"}, {62, "3"}, {70, "1"}},
                {{0, "LAYER"}, {2, "F2"}, {70, "65"}, {62, "-3"}},
                {{0, "LAYER"}, {2, "W"}, {39, "5"}, {370, "25"}},
                {{0, "LAYER"}, {62, "2"}},
                {{0, "LAYER"}, {2, "Dup"}, {62, "1"}},
                {{0, "LAYER"}, {2, "Dup"}, {62, "4"}}}),
         Table("LTYPE",
               {{{0, "LTYPE"}, {2, "A"}, {49, "0.5"}, {49, "0.25"},
                 {49, "-0.25"}},
                {{0, "LTYPE"}, {2, "B"}, {49, "-0.2"}, {49, "0.5"}},
                {{0, "LTYPE"}, {2, "C"}, {49, "0.5"}, {49, "-0.25"},
                 {49, "0.5"}},
                {{0, "LTYPE"}, {2, "D"}, {49, "1.0"}},
                {{0, "LTYPE"}, {2, "E"}}}),
         Table("STYLE",
               {{{0, "STYLE"}, {5, "11"}, {2, "Standard"}, {41, "1.0"}},
                {{0, "STYLE"}, {2, "STANDARD"}, {41, "0.9"}, {1001, "ACAD"},
                 {1000, "Times"}, {1071, "50331648"}},
                {{0, "STYLE"}, {2, "Bold"}, {5, "12"}, {1001, "OTHER"},
                 {1000, "Nope"}, {1001, "acad"}, {1071, "33554432"}},
                {{0, "STYLE"}, {2, "Shape"}, {5, "13"}, {70, "1"},
                 {41, "2.0"}}}),
         Table("DIMSTYLE",
               {{{0, "DIMSTYLE"}, {2, "D1"}, {40, "2.5"}, {341, "1F"},
                 {43, "9"}}}),
         Table("VPORT", {{{0, "VPORT"}, {2, "*Active"}, {62, "1"}}})});
    auto poDS = OpenText(GroupsToText(Drawing({}, aoTables)));
    ASSERT_NE(poDS, nullptr);

    const struct
    {
        const char *pszLayer, *pszProperty, *pszValue;
    } asLayerProps[] = {
        {"Neg", "Hidden", "1"},    {"Neg", "Color", "-5"},
        {"Neg", "LineWeight", "13"}, {"F1", "Hidden", "2"},
        {"F1", "Flags", "1"},      {"F2", "Hidden", "2"},
        {"W", "LineWeight", "25"}, {"W", "Hidden", "0"},
        {"", "Color", "2"},        {"", "Exists", ""},
        {"Dup", "Color", "4"},     {"Missing", "Color", ""},
        {"Missing", "Exists", ""}, {"Neg", "TrueColor", ""},
        {"*Active", "Exists", ""},
    };
    for (const auto &s : asLayerProps)
    {
        EXPECT_STREQ(poDS->GetLayerProperty(s.pszLayer, s.pszProperty),
                     s.pszValue)
            << s.pszLayer << " " << s.pszProperty;
    }
    EXPECT_EQ(poDS->GetLayerProperty(nullptr, "Color"), nullptr);

    EXPECT_EQ(Pattern(poDS.get(), "A"), (std::vector<double>{0.75, -0.25}));
    EXPECT_EQ(Pattern(poDS.get(), "B"), (std::vector<double>{0.5, -0.2}));
    EXPECT_EQ(Pattern(poDS.get(), "C"), (std::vector<double>{1.0, -0.25}));
    EXPECT_EQ(poDS->oLineTypePatterns.count("D"), 0U);
    EXPECT_EQ(poDS->oLineTypePatterns.count("E"), 0U);
    EXPECT_TRUE(Pattern(poDS.get(), nullptr).empty());

    // Standard and STANDARD are one style; a shape-file entry keeps what it
    // had before its flags but no handle.
    EXPECT_TRUE(poDS->HasTextStyle("standard"));
    EXPECT_FALSE(poDS->HasTextStyle(nullptr));
    EXPECT_FALSE(poDS->HasTextStyle("Italic"));
    EXPECT_STREQ(poDS->GetTextStyleProperty("Standard", "Width", "x"), "0.9");
    EXPECT_STREQ(poDS->GetTextStyleProperty("standard", "Font", "x"),
                 "Times");
    EXPECT_STREQ(poDS->GetTextStyleProperty("STANDARD", "Bold", "x"), "1");
    EXPECT_STREQ(poDS->GetTextStyleProperty("STANDARD", "Italic", "x"), "1");
    EXPECT_STREQ(poDS->GetTextStyleProperty("BOLD", "Font", "x"), "x");
    EXPECT_STREQ(poDS->GetTextStyleProperty("BOLD", "Bold", "x"), "1");
    EXPECT_STREQ(poDS->GetTextStyleProperty("BOLD", "Italic", "x"), "0");
    EXPECT_STREQ(poDS->GetTextStyleProperty(nullptr, "Width", "x"), "x");
    EXPECT_STREQ(poDS->GetTextStyleProperty("Nostyle", "Width", "x"), "x");
    EXPECT_EQ(poDS->GetTextStyleNameForHandle("11"), "STANDARD");
    EXPECT_EQ(poDS->GetTextStyleNameForHandle("12"), "BOLD");
    EXPECT_EQ(poDS->GetTextStyleNameForHandle("13"), "");
    EXPECT_EQ(poDS->GetTextStyleNameForHandle("99"), "");

    DXFPropertyMap oDim{{"DIMSCALE", "7"}, {"OTHER", "kept"}};
    EXPECT_FALSE(poDS->GetDimStyleProperties("Nope", oDim));
    EXPECT_EQ(oDim.size(), 14U);
    EXPECT_EQ(oDim["DIMSCALE"], "1.0");
    EXPECT_EQ(oDim["DIMLDRBLK"], "");
    EXPECT_EQ(oDim["OTHER"], "kept");
    EXPECT_FALSE(poDS->GetDimStyleProperties(nullptr, oDim));
    EXPECT_TRUE(poDS->GetDimStyleProperties("D1", oDim));
    EXPECT_EQ(oDim.size(), 13U);
    EXPECT_EQ(oDim["DIMSCALE"], "2.5");
    EXPECT_EQ(oDim["DIMLDRBLK"], "1F");
    EXPECT_EQ(oDim["DIMDEC"], "4");
}

TEST(DXFDataSource, LayersAndFields)
{
    const std::vector<std::string> aosBase = {
        "Layer", "PaperSpace", "SubClasses", "Linetype", "EntityHandle",
        "Text"};
    const std::vector<std::string> aosAll = {
        "Layer",          "PaperSpace",     "SubClasses",   "RawCodeValues",
        "Linetype",       "EntityHandle",   "Text",         "ASMData",
        "ASMTransform",   "BlockName",      "BlockScale",   "BlockAngle",
        "BlockOCSNormal", "BlockOCSCoords", "BlockAttributes", "Block",
        "AttributeTag"};
    const std::string osText = GroupsToText(Drawing({}, {}));
    {
        auto poDS = OpenText(osText);
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetLayerCount(), 1);
        EXPECT_EQ(FieldNames(poDS->GetLayer(0)), aosBase);
        EXPECT_EQ(poDS->GetLayer(-1), nullptr);
        EXPECT_EQ(poDS->GetLayer(1), nullptr);
        EXPECT_FALSE(poDS->TestCapability("CreateLayer"));
        EXPECT_FALSE(poDS->TestCapability("RandomLayerRead"));
        ZEKFeatureDefn *poDefn = poDS->GetLayer(0)->GetLayerDefn();
        EXPECT_EQ(poDefn->GetFieldDefn(1)->GetType(), ZFTInteger);
        EXPECT_EQ(poDefn->GetFieldDefn(1)->GetSubType(), ZFSTBoolean);
        EXPECT_EQ(poDS->GetLayer(0)->GetNextFeature(), nullptr);
    }
    {
        ScopedOption oInline("DXF_INLINE_BLOCKS", "FALSE");
        ScopedOption oRaw("DXF_INCLUDE_RAW_CODE_VALUES", "YES");
        ScopedOption o3D("DXF_3D_EXTENSIBLE_MODE", "ON");
        auto poDS = OpenText(osText);
        ASSERT_NE(poDS, nullptr);
        ASSERT_EQ(poDS->GetLayerCount(), 2);
        EXPECT_STREQ(poDS->GetLayer(0)->GetLayerDefn()->GetName(), "blocks");
        EXPECT_STREQ(poDS->GetLayer(1)->GetLayerDefn()->GetName(),
                     "entities");
        EXPECT_EQ(FieldNames(poDS->GetLayer(0)), aosAll);
        EXPECT_EQ(FieldNames(poDS->GetLayer(1)), aosAll);
        ZEKFeatureDefn *poDefn = poDS->GetLayer(1)->GetLayerDefn();
        const struct
        {
            const char *pszName;
            ZEKFieldType eType;
        } asTypes[] = {{"RawCodeValues", ZFTStringList},
                       {"ASMData", ZFTBinary},
                       {"ASMTransform", ZFTRealList},
                       {"BlockScale", ZFTRealList},
                       {"BlockAngle", ZFTReal},
                       {"BlockAttributes", ZFTStringList},
                       {"Block", ZFTString}};
        for (const auto &s : asTypes)
        {
            EXPECT_EQ(poDefn->GetFieldDefn(poDefn->GetFieldIndex(s.pszName))
                          ->GetType(),
                      s.eType)
                << s.pszName;
        }
        EXPECT_FALSE(poDS->bInlineBlocks);
        EXPECT_TRUE(poDS->bMergeBlockGeometries);
        EXPECT_TRUE(poDS->bTranslateEscapes);
    }
}

TEST(DXFDataSource, MissingSectionsAndHeaderOnly)
{
    const GroupList aoLayers =
        Table("LAYER", {{{0, "LAYER"}, {2, "A"}, {62, "1"}}});
    const std::string osNoBlocksNoEntities =
        GroupsToText(Drawing({{9, "$ACADVER"}, {1, "AC1015"}}, aoLayers,
                             false, false));
    const std::string osNoEntities = GroupsToText(
        Drawing({{9, "$ACADVER"}, {1, "AC1015"}}, aoLayers, true, false));
    for (const std::string *posText : {&osNoBlocksNoEntities, &osNoEntities})
    {
        {
            ReportCatcher oCatcher(DebugReports::Drop);
            EXPECT_EQ(OpenText(*posText), nullptr);
            ASSERT_EQ(oCatcher.m_aosMsg.size(), 1U);
            EXPECT_EQ(oCatcher.m_aeClass[0], QE_Failure);
            EXPECT_TRUE(oCatcher.Has(": error at line "));
            EXPECT_TRUE(oCatcher.Has(" of /vuqmem/dxftest/drawing.dxf"));
        }
        {
            auto poDS = OpenText(*posText, true);
            ASSERT_NE(poDS, nullptr);
            EXPECT_STREQ(poDS->GetLayerProperty("A", "Color"), "1");
        }
        {
            ScopedOption oHeaderOnly("DXF_HEADER_ONLY", "YES");
            EXPECT_NE(OpenText(*posText), nullptr);
        }
    }
}

TEST(DXFDataSource, BadInput)
{
    const std::string osGood = GroupsToText(Drawing(
        {{9, "$ACADVER"}, {1, "AC1015"}},
        Table("LAYER", {{{0, "LAYER"}, {2, "A"}, {62, "1"}, {70, "0"}}})));

    // Not a DXF file at all: false without a message.
    const struct
    {
        const char *pszName;
        std::string osText;
    } asSilent[] = {
        {"empty", ""},
        {"binary", std::string("AutoCAD Binary DXF\r\n\x1a\0", 22)},
        {"text", "hello world\nthis is not a drawing\n"},
        {"no section", "0\nLINE\n8\n0\n"},
        {"other section", "0\nSECTION\n2\nBLOCKS\n0\nENDSEC\n0\nEOF\n"},
        {"code 1 name", "0\nSECTION\n1\nHEADER\n0\nENDSEC\n"},
        {"json", "{\"type\": \"FeatureCollection\"}"},
    };
    for (const auto &s : asSilent)
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_EQ(OpenText(s.osText), nullptr) << s.pszName;
        EXPECT_TRUE(oCatcher.m_aosMsg.empty()) << s.pszName;
    }
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        ZEKDXFDataSource oDS;
        EXPECT_FALSE(oDS.Open("/vuqmem/dxftest/does_not_exist.dxf"));
        EXPECT_TRUE(oCatcher.m_aosMsg.empty());
    }

    // Truncated anywhere after the first section name: the reader error.
    const size_t nHeaderStart = osGood.find("$ACADVER");
    ASSERT_NE(nHeaderStart, std::string::npos);
    int nTruncations = 0;
    for (size_t nLen = nHeaderStart; nLen < osGood.size();
         nLen += 7, nTruncations++)
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        auto poDS = OpenText(osGood.substr(0, nLen));
        // Cut inside the last value of the ENTITIES header still opens.
        if (poDS != nullptr)
        {
            EXPECT_GT(nLen, osGood.find("ENTITIES"));
            continue;
        }
        ASSERT_FALSE(oCatcher.m_aosMsg.empty()) << nLen;
        EXPECT_TRUE(oCatcher.Has("error at line")) << nLen;
    }
    EXPECT_GT(nTruncations, 10);

    // A bad table record: its group code line is not terminated by a value.
    const std::string osBadRecord =
        "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n0\nLAYER\n2\nA\n62";
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_EQ(OpenText(osBadRecord), nullptr);
        EXPECT_EQ(oCatcher.Count("error at line 13 of"), 1);
    }
    // A value line over 1 MiB.
    {
        const std::string osLong = "0\nSECTION\n2\nHEADER\n9\n$X\n1\n" +
                                   std::string(1100000, 'x') + "\n0\nENDSEC\n";
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_EQ(OpenText(osLong), nullptr);
        EXPECT_TRUE(oCatcher.Has("Line 8 is too long"));
        EXPECT_TRUE(oCatcher.Has("error at line"));
    }
}

TEST(DXFDataSource, AcDsData)
{
    const GroupList aoAcDs{
        {0, "SECTION"},    {2, "ACDSDATA"},   {70, "2"},
        {71, "6"},         {0, "ACDSRECORD"}, {90, "1"},
        {2, "AcDbDs::ID"}, {280, "10"},       {320, "1A"},
        {2, "ASM_Data"},   {280, "15"},       {94, "4"},
        {310, "DEADBE"},   {310, "EF"},       {0, "ACDSRECORD"},
        {320, "2B"},       {2, "ASM_Data"},   {94, "0"},
        {310, "00"},       {0, "ACDSRECORD"}, {320, "3C"},
        {2, "ASM_Data"},   {94, "2000000"},   {310, "00"},
        {0, "ACDSRECORD"}, {320, "4D"},       {2, "asm_data"},
        {94, "3"},         {310, "010203"},   {310, "04"},
        {320, "5E"},       {0, "ACDSRECORD"}, {320, "6F"},
        {2, "Other"},      {94, "2"},         {310, "0102"},
        {0, "ENDSEC"},     {0, "EOF"}};
    GroupList aoGroups = Drawing({}, {});
    aoGroups.pop_back();  // EOF
    aoGroups.insert(aoGroups.end(), aoAcDs.begin(), aoAcDs.end());
    auto poDS = OpenText(GroupsToText(aoGroups));
    ASSERT_NE(poDS, nullptr);

    const int nPosBefore = poDS->oReader.GetFilePosition();
    const unsigned char *pabyData = nullptr;
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_EQ(poDS->GetAcDsEntityData("1A", &pabyData), 4U);
        ASSERT_NE(pabyData, nullptr);
        EXPECT_EQ(memcmp(pabyData, "\xde\xad\xbe\xef", 4), 0);
        // The warnings of the scan name the handle asked for.
        EXPECT_EQ(oCatcher.Count("ACDSRECORD data for entity 1A is too long "
                                 "(more than 1MB in size) and was skipped."),
                  2);
        EXPECT_EQ(oCatcher.Count("Too many bytes in ACDSRECORD data for "
                                 "entity 1A. Is the length (group code 94) "
                                 "correct?"),
                  1);
        for (QOXErr eClass : oCatcher.m_aeClass)
            EXPECT_EQ(eClass, QE_Warning);
    }
    EXPECT_EQ(poDS->oReader.GetFilePosition(), nPosBefore);
    char szBuf[81];
    EXPECT_EQ(poDS->oReader.ReadValue(szBuf, sizeof(szBuf)), 0);
    EXPECT_STREQ(szBuf, "ENDSEC");

    {
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_EQ(poDS->GetAcDsEntityData("4D", &pabyData), 3U);
        EXPECT_EQ(memcmp(pabyData, "\x01\x02\x03", 3), 0);
        pabyData = nullptr;
        EXPECT_EQ(poDS->GetAcDsEntityData("2B", &pabyData), 0U);
        EXPECT_EQ(poDS->GetAcDsEntityData("3C", &pabyData), 0U);
        EXPECT_EQ(poDS->GetAcDsEntityData("6F", &pabyData), 0U);
        EXPECT_EQ(poDS->GetAcDsEntityData("5E", &pabyData), 0U);
        EXPECT_EQ(pabyData, nullptr);
        EXPECT_EQ(poDS->GetAcDsEntityData(nullptr, &pabyData), 0U);
        EXPECT_EQ(poDS->GetAcDsEntityData("1A", nullptr), 0U);
        // Scanned once only.
        EXPECT_TRUE(oCatcher.m_aosMsg.empty());
    }

    // Without the section, each request scans and leaves the reader where
    // it was.
    auto poPlain = OpenText(GroupsToText(Drawing({}, {})), false, "plain.dxf");
    ASSERT_NE(poPlain, nullptr);
    for (int i = 0; i < 2; i++)
    {
        EXPECT_EQ(poPlain->GetAcDsEntityData("1A", &pabyData), 0U);
        EXPECT_FALSE(poPlain->bAcDsDataLoaded);
        EXPECT_EQ(poPlain->oReader.ReadValue(szBuf, sizeof(szBuf)), 0);
        EXPECT_STREQ(szBuf, "ENDSEC");
        poPlain->GetLayer(0)->ResetReading();
    }
}
