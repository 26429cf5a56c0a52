// The layer base of the MapInfo driver, driven through a layer of the test
// that keeps its features in memory: filtered sequential reading, random
// reading, feature creation and splitting, field creation with the native
// type mapping and the name rule, the charset table with recoding, and the
// choice of layer kind from a ".tab" file's content.
#include "mitab_test_helpers.h"

#include "qox_string.h"
#include "zek_spatialref.h"

#include <memory>

using namespace mitabtest;

namespace
{

/* A MapInfo layer over a vector of features, with ids 1 to n. */
class MemoryMapInfoLayer final : public IMapInfoFile
{
    ZEKFeatureDefn *m_poDefn;
    std::vector<std::unique_ptr<TABFeature>> m_apoFeatures{};
    ZEKSpatialReference *m_poSRS = nullptr;

  public:
    struct NativeField
    {
        std::string osName;
        TABNativeType eType;
        int nWidth;
        int nPrecision;
    };
    std::vector<NativeField> m_asFields{};
    std::string m_osLastOpenAccess{};

    MemoryMapInfoLayer() : m_poDefn(new ZEKFeatureDefn("memory"))
    {
        m_poDefn->Reference();
        m_poDefn->SetGeomType(wkbUnknown);
    }
    ~MemoryMapInfoLayer() override
    {
        m_apoFeatures.clear();
        m_poDefn->Release();
        if (m_poSRS)
            m_poSRS->Release();
    }

    int Open(const char *, TABAccess eAccess, bool, const char *) override
    {
        m_osLastOpenAccess = eAccess == TABRead    ? "read"
                             : eAccess == TABWrite ? "write"
                                                   : "update";
        return 0;
    }
    using IMapInfoFile::Open;
    int Close() override
    {
        return 0;
    }
    const char *GetTableName() override
    {
        return "memory";
    }
    void ResetReading() override
    {
        m_nCurFeatureId = 0;
    }
    int TestCapability(const char *) override
    {
        return FALSE;
    }
    ZEKFeatureDefn *GetLayerDefn() override
    {
        return m_poDefn;
    }
    VIntBig GetNextFeatureId(VIntBig nPrevId) override
    {
        const VIntBig nNext = nPrevId <= 0 ? 1 : nPrevId + 1;
        return nNext <= static_cast<VIntBig>(m_apoFeatures.size()) ? nNext : -1;
    }
    TABFeature *GetFeatureRef(VIntBig nFeatureId) override
    {
        if (nFeatureId < 1 ||
            nFeatureId > static_cast<VIntBig>(m_apoFeatures.size()))
            return nullptr;
        delete m_poCurFeature;
        m_poCurFeature = m_apoFeatures[nFeatureId - 1]->CopyFeature();
        m_poCurFeature->SetFID(nFeatureId);
        m_nCurFeatureId = nFeatureId;
        return m_poCurFeature;
    }
    TABNativeType GetNativeFieldType(int i) override
    {
        return m_asFields.at(i).eType;
    }
    int GetBounds(double &, double &, double &, double &, bool) override
    {
        return -1;
    }
    ZEKSpatialReference *GetSpatialRef() override
    {
        return m_poSRS;
    }
    int GetFeatureCountByType(int &, int &, int &, int &, bool) override
    {
        return -1;
    }
    bool IsFieldIndexed(int) override
    {
        return false;
    }
    bool IsFieldUnique(int) override
    {
        return false;
    }
    int SetBounds(double, double, double, double) override
    {
        m_bBoundsSet = true;
        return 0;
    }
    int SetFeatureDefn(ZEKFeatureDefn *, TABNativeType *) override
    {
        return -1;
    }
    int AddFieldNative(const char *pszName, TABNativeType eType, int nWidth,
                       int nPrecision, bool, bool, int) override
    {
        const std::string osName = MakeUniqueFieldName(pszName);
        const ZEKFieldType eFieldType =
            eType == TABFInteger ? ZFTInteger
            : (eType == TABFFloat || eType == TABFDecimal) ? ZFTReal
                                                            : ZFTString;
        ZEKFieldDefn oField(osName.c_str(), eFieldType);
        m_poDefn->AddFieldDefn(&oField);
        // The set holds the names as the table stores them: in its
        // encoding.
        std::string osUpper(osName);
        if (GetEncoding()[0] != '\0')
        {
            char *pszRecoded =
                QOXRecode(osName.c_str(), QOX_ENC_UTF8, GetEncoding());
            osUpper = pszRecoded;
            VUQFree(pszRecoded);
        }
        for (char &c : osUpper)
            c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        m_oSetFields.insert(osUpper);
        m_asFields.push_back({osName, eType, nWidth, nPrecision});
        return 0;
    }
    int SetSpatialRef(ZEKSpatialReference *poSRS) override
    {
        if (m_poSRS)
            m_poSRS->Release();
        m_poSRS = poSRS ? poSRS->Clone() : nullptr;
        return 0;
    }
    ZEKErrorCode CreateFeature(TABFeature *poFeature) override
    {
        m_apoFeatures.emplace_back(poFeature->CopyFeature());
        poFeature->SetFID(static_cast<VIntBig>(m_apoFeatures.size()));
        return ZEKERR_NONE;
    }
    using IMapInfoFile::CreateFeature;
    int SetFieldIndexed(int) override
    {
        return 0;
    }
    int GetProjInfo(TABProjInfo *) override
    {
        return -1;
    }
    int SetProjInfo(TABProjInfo *) override
    {
        return -1;
    }
    int SetMIFCoordSys(const char *) override
    {
        return -1;
    }

    TABFeature *Stored(int i)
    {
        return m_apoFeatures.at(i).get();
    }
    size_t StoredCount() const
    {
        return m_apoFeatures.size();
    }
};

ZEKGeometry *FromWkt(const char *pszWkt)
{
    ZEKGeometry *poGeom = nullptr;
    EXPECT_EQ(ZEKGeometryFactory::createFromWkt(pszWkt, nullptr, &poGeom),
              ZEKERR_NONE)
        << pszWkt;
    return poGeom;
}

/* A layer holding six features with an integer field "id" = 1..6; the
 * fourth has no geometry. */
void Fill(MemoryMapInfoLayer &oLayer)
{
    ZEKFieldDefn oId("id", ZFTInteger);
    ASSERT_EQ(oLayer.CreateField(&oId), ZEKERR_NONE);
    const char *const apszWkt[] = {"POINT (0 0)", "POINT (5 5)",
                                   "LINESTRING (8 8,9 9)", nullptr,
                                   "POINT (5.5 4.5)", "POINT (50 50)"};
    for (int i = 0; i < 6; i++)
    {
        ZEKFeature oFeature(oLayer.GetLayerDefn());
        oFeature.SetField(0, i + 1);
        if (apszWkt[i])
            oFeature.SetGeometryDirectly(FromWkt(apszWkt[i]));
        ASSERT_EQ(oLayer.CreateFeature(&oFeature), ZEKERR_NONE);
        EXPECT_EQ(oFeature.GetFID(), i + 1);
    }
}

std::vector<int> ReadIds(MemoryMapInfoLayer &oLayer)
{
    std::vector<int> anIds;
    oLayer.ResetReading();
    while (ZEKFeature *poFeature = oLayer.GetNextFeature())
    {
        anIds.push_back(static_cast<int>(poFeature->GetFID()));
        delete poFeature;
    }
    return anIds;
}

}  // namespace

TEST(MitabLayerBase, SequentialReadingAppliesBothFilters)
{
    MemoryMapInfoLayer oLayer;
    Fill(oLayer);
    EXPECT_EQ(ReadIds(oLayer), (std::vector<int>{1, 2, 3, 4, 5, 6}));

    // The spatial filter skips the feature without geometry.
    oLayer.SetSpatialFilterRect(4, 4, 10, 10);
    EXPECT_EQ(ReadIds(oLayer), (std::vector<int>{2, 3, 5}));

    ASSERT_EQ(oLayer.SetAttributeFilter("id >= 3"), ZEKERR_NONE);
    EXPECT_EQ(ReadIds(oLayer), (std::vector<int>{3, 5}));

    oLayer.SetSpatialFilter(nullptr);
    EXPECT_EQ(ReadIds(oLayer), (std::vector<int>{3, 4, 5, 6}));
    ASSERT_EQ(oLayer.SetAttributeFilter(nullptr), ZEKERR_NONE);

    // Features handed out carry the layer's spatial reference.
    ZEKSpatialReference oSRS;
    ASSERT_EQ(oSRS.importFromEPSG(4326), ZEKERR_NONE);
    oLayer.SetSpatialRef(&oSRS);
    oLayer.ResetReading();
    std::unique_ptr<ZEKFeature> poFirst(oLayer.GetNextFeature());
    ASSERT_NE(poFirst, nullptr);
    ASSERT_NE(poFirst->GetGeometryRef(), nullptr);
    EXPECT_EQ(poFirst->GetGeometryRef()->getSpatialReference(),
              oLayer.GetSpatialRef());
    // Reading goes on after the last feature examined.
    std::unique_ptr<ZEKFeature> poSecond(oLayer.GetNextFeature());
    ASSERT_NE(poSecond, nullptr);
    EXPECT_EQ(poSecond->GetFID(), 2);
}

TEST(MitabLayerBase, RandomReadingIgnoresFilters)
{
    MemoryMapInfoLayer oLayer;
    Fill(oLayer);
    oLayer.SetSpatialFilterRect(100, 100, 200, 200);
    ASSERT_EQ(oLayer.SetAttributeFilter("id = 1"), ZEKERR_NONE);

    std::unique_ptr<ZEKFeature> poFeature(oLayer.GetFeature(4));
    ASSERT_NE(poFeature, nullptr);
    EXPECT_EQ(poFeature->GetFID(), 4);
    EXPECT_EQ(poFeature->GetFieldAsInteger(0), 4);
    EXPECT_EQ(poFeature->GetGeometryRef(), nullptr);
    std::unique_ptr<ZEKFeature> poOther(oLayer.GetFeature(6));
    ASSERT_NE(poOther, nullptr);
    EXPECT_EQ(poOther->GetFID(), 6);
    // The first is still the caller's.
    EXPECT_EQ(poFeature->GetFieldAsInteger(0), 4);
    EXPECT_EQ(oLayer.GetFeature(0), nullptr);
    EXPECT_EQ(oLayer.GetFeature(7), nullptr);
    EXPECT_TRUE(ReadIds(oLayer).empty());
}

TEST(MitabLayerBase, CreatedFeaturesGetTheClassOfTheirGeometry)
{
    MemoryMapInfoLayer oLayer;
    ZEKFieldDefn oName("name", ZFTString);
    ASSERT_EQ(oLayer.CreateField(&oName), ZEKERR_NONE);

    struct Case
    {
        const char *pszWkt;  // null: no geometry
        const char *pszStyle;
        std::vector<TABFeatureKind> aeKinds;
    };
    const Case asCases[] = {
        {"POINT (1 2)", nullptr, {TABKindPoint}},
        {"POINT (1 2)", "SYMBOL(c:#FF0000,id:\"font-sym-35,zek-sym-0\")",
         {TABKindFontPoint}},
        {"POINT (1 2)", "SYMBOL(id:\"mapinfo-custom-sym-1-pin.bmp\")",
         {TABKindCustomPoint}},
        {"POINT (1 2)", "SYMBOL(id:\"mapinfo-sym-35\")", {TABKindPoint}},
        {"LINESTRING (0 0,1 1)", nullptr, {TABKindPolyline}},
        {"MULTILINESTRING ((0 0,1 1))", nullptr, {TABKindPolyline}},
        {"POLYGON ((0 0,1 0,1 1,0 0))", nullptr, {TABKindRegion}},
        {"MULTIPOLYGON (((0 0,1 0,1 1,0 0)))", nullptr, {TABKindRegion}},
        {"MULTIPOINT (1 1,2 2,3 3)",
         nullptr,
         {TABKindPoint, TABKindPoint, TABKindPoint}},
        {"GEOMETRYCOLLECTION (POINT (1 1),LINESTRING (0 0,1 1))",
         nullptr,
         {TABKindPoint, TABKindPolyline}},
        {nullptr, nullptr, {TABKindNone}},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszWkt ? sCase.pszWkt : "(none)");
        const size_t nBefore = oLayer.StoredCount();
        ZEKFeature oFeature(oLayer.GetLayerDefn());
        oFeature.SetField(0, "attr");
        if (sCase.pszWkt)
            oFeature.SetGeometryDirectly(FromWkt(sCase.pszWkt));
        if (sCase.pszStyle)
            oFeature.SetStyleString(sCase.pszStyle);
        ASSERT_EQ(oLayer.CreateFeature(&oFeature), ZEKERR_NONE);
        ASSERT_EQ(oLayer.StoredCount() - nBefore, sCase.aeKinds.size());
        for (size_t i = 0; i < sCase.aeKinds.size(); i++)
        {
            TABFeature *poStored = oLayer.Stored(static_cast<int>(nBefore + i));
            EXPECT_EQ(poStored->GetFeatureKind(), sCase.aeKinds[i]) << i;
            EXPECT_STREQ(poStored->GetFieldAsString(0), "attr");
        }
        if (sCase.aeKinds.size() > 1)
        {
            // Each part became a feature of its own; the caller's keeps no
            // id.
            EXPECT_EQ(oFeature.GetFID(), -1);
        }
        else
        {
            EXPECT_EQ(oFeature.GetFID(), static_cast<VIntBig>(nBefore + 1));
        }
    }

    // A curve has no MapInfo object: a plain feature with the attributes.
    // (Written through CreateFeature, the layer machinery first makes it
    // linear, since the layer does not declare curve support.)
    ZEKFeature oCurve(oLayer.GetLayerDefn());
    oCurve.SetField(0, "curve");
    oCurve.SetFID(17);
    oCurve.SetGeometryDirectly(FromWkt("CIRCULARSTRING (0 0,1 1,2 0)"));
    std::unique_ptr<TABFeature> poTAB(oLayer.ToTABFeature(&oCurve));
    ASSERT_NE(poTAB, nullptr);
    EXPECT_EQ(poTAB->GetFeatureKind(), TABKindNone);
    EXPECT_STREQ(poTAB->GetFieldAsString(0), "curve");
    EXPECT_EQ(poTAB->GetFID(), 17);
    const size_t nBefore = oLayer.StoredCount();
    ASSERT_EQ(oLayer.ICreateFeature(&oCurve), ZEKERR_NONE);
    EXPECT_EQ(oLayer.Stored(static_cast<int>(nBefore))->GetFeatureKind(),
              TABKindNone);
    EXPECT_EQ(oCurve.GetFID(), static_cast<VIntBig>(nBefore + 1));
}

TEST(MitabLayerBase, CreateFieldMapsTypesToNativeTypes)
{
    struct Case
    {
        ZEKFieldType eType;
        int nWidth, nPrecision;
        TABNativeType eNative;
        int nNativeWidth, nNativePrecision;
        bool bAdjusted;
    };
    const Case asCases[] = {
        {ZFTInteger, 0, 0, TABFInteger, 12, 0, false},
        {ZFTInteger, 5, 0, TABFInteger, 5, 0, false},
        {ZFTReal, 0, 0, TABFFloat, 32, 0, false},
        {ZFTReal, 25, 24, TABFDecimal, 20, 16, true},
        {ZFTReal, 10, 9, TABFDecimal, 10, 8, true},
        {ZFTReal, 12, 3, TABFDecimal, 12, 3, false},
        {ZFTReal, 30, 2, TABFDecimal, 20, 2, true},
        {ZFTString, 0, 0, TABFChar, 254, 0, false},
        {ZFTString, 300, 0, TABFChar, 254, 0, false},
        {ZFTString, 253, 0, TABFChar, 253, 0, false},
        {ZFTDate, 0, 0, TABFDate, 10, 0, false},
        {ZFTTime, 0, 0, TABFTime, 9, 0, false},
        {ZFTDateTime, 0, 0, TABFDateTime, 19, 0, false},
    };
    QOXConfigOptionSetter oDebugOn("QOX_DEBUG", "ON", false);
    MemoryMapInfoLayer oLayer;
    int i = 0;
    for (const auto &sCase : asCases)
    {
        ZEKFieldDefn oField(QOXSPrintf("f%d", i), sCase.eType);
        oField.SetWidth(sCase.nWidth);
        oField.SetPrecision(sCase.nPrecision);
        Catcher oCatcher;
        ASSERT_EQ(oLayer.CreateField(&oField), ZEKERR_NONE) << i;
        const auto &sNative = oLayer.m_asFields.at(i);
        EXPECT_EQ(sNative.eType, sCase.eNative) << i;
        EXPECT_EQ(sNative.nWidth, sCase.nNativeWidth) << i;
        EXPECT_EQ(sNative.nPrecision, sCase.nNativePrecision) << i;
        EXPECT_EQ(voxatest::ReportCatcher::CountIn(oCatcher.m_aosDebug,
                                                   "Adjusting initial width"),
                  sCase.bAdjusted ? 1 : 0)
            << i;
        i++;
    }
    {
        ZEKFieldDefn oField("f3b", ZFTReal);
        oField.SetWidth(25);
        oField.SetPrecision(24);
        Catcher oCatcher;
        ASSERT_EQ(oLayer.CreateField(&oField), ZEKERR_NONE);
        EXPECT_EQ(voxatest::ReportCatcher::CountIn(
                      oCatcher.m_aosDebug,
                      "Adjusting initial width,precision of f3b from 25,24 "
                      "to 20,16"),
                  1);
    }

    for (ZEKFieldType eType : {ZFTInteger64, ZFTStringList, ZFTBinary})
    {
        ZEKFieldDefn oField("bad", eType);
        Catcher oCatcher;
        EXPECT_EQ(oLayer.CreateField(&oField), ZEKERR_FAILURE);
        EXPECT_TRUE(oCatcher.Has(QOXSPrintf(
            "IMapInfoFile::CreateField() called with unsupported field type "
            "%d.\nNote that Mapinfo files don't support list field types.\n",
            static_cast<int>(eType))));
    }
}

TEST(MitabLayerBase, FieldNamesAreCutAndMadeUnique)
{
    MemoryMapInfoLayer oLayer;
    const std::string osLong(40, 'n');
    std::vector<std::string> aosNames;
    for (int i = 0; i < 12; i++)
    {
        ZEKFieldDefn oField(osLong.c_str(), ZFTString);
        Catcher oCatcher;
        ASSERT_EQ(oLayer.CreateField(&oField), ZEKERR_NONE);
        aosNames.push_back(oLayer.m_asFields.back().osName);
        EXPECT_TRUE(oCatcher.Has("Normalized/laundered field name: '" +
                                 osLong + "' to '" + aosNames.back() + "'"));
    }
    const std::string os29(29, 'n');
    EXPECT_EQ(aosNames[0], std::string(31, 'n'));
    EXPECT_EQ(aosNames[1], os29 + "_1");
    EXPECT_EQ(aosNames[9], os29 + "_9");
    EXPECT_EQ(aosNames[10], os29 + "10");
    EXPECT_EQ(aosNames[11], os29 + "11");

    // The set compares case-insensitively and a fitting name stays quiet.
    ZEKFieldDefn oShort("Short", ZFTString);
    {
        Catcher oCatcher;
        ASSERT_EQ(oLayer.CreateField(&oShort), ZEKERR_NONE);
        EXPECT_TRUE(oCatcher.m_aosMsg.empty());
    }
    ZEKFieldDefn oShortUpper("SHORT", ZFTString);
    ASSERT_EQ(oLayer.CreateField(&oShortUpper), ZEKERR_NONE);
    EXPECT_EQ(oLayer.m_asFields.back().osName, "SHORT_1");
}

TEST(MitabLayerBase, FieldNamesAreMeasuredInTheTablesEncoding)
{
    // 20 e-acute (two bytes each in UTF-8, one in CP1252) and 11 letters.
    std::string osName;
    for (int i = 0; i < 20; i++)
        osName += "\xc3\xa9";
    osName += std::string(11, 'x');

    struct Case
    {
        const char *pszCharset;
        std::string osExpected;
    };
    const Case asCases[] = {
        // One byte per letter: the name fits 31 bytes as it is.
        {"WindowsLatin1", osName},
        {"ISO8859_1", osName},
        // No recoding: 31 bytes of UTF-8, 15 letters and half of one.
        {"Neutral", osName.substr(0, 31)},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszCharset);
        MemoryMapInfoLayer oLayer;
        ASSERT_EQ(oLayer.SetCharset(sCase.pszCharset), 0);
        ZEKFieldDefn oField(osName.c_str(), ZFTString);
        Catcher oCatcher;
        ASSERT_EQ(oLayer.CreateField(&oField), ZEKERR_NONE);
        EXPECT_EQ(oLayer.m_asFields.back().osName, sCase.osExpected);

        // A second one of the same name in the encoding's bytes.
        ZEKFieldDefn oAgain(osName.c_str(), ZFTString);
        ASSERT_EQ(oLayer.CreateField(&oAgain), ZEKERR_NONE);
        // 29 bytes of CP1252 are the 20 e-acute and 9 letters.
        if (std::string(sCase.pszCharset) != "Neutral")
            EXPECT_EQ(oLayer.m_asFields.back().osName,
                      osName.substr(0, 49) + "_1");
        else
            EXPECT_EQ(oLayer.m_asFields.back().osName,
                      osName.substr(0, 29) + "_1");
    }
}

TEST(MitabLayerBase, CharsetTableBothWays)
{
    const std::pair<const char *, const char *> asRows[] = {
        {"Neutral", ""},
        {"ISO8859_1", "ISO-8859-1"},
        {"ISO8859_9", "ISO-8859-9"},
        {"PackedEUCJapaese", "EUC-JP"},
        {"WindowsLatin1", "CP1252"},
        {"WindowsLatin2", "CP1250"},
        {"WindowsCyrillic", "CP1251"},
        {"WindowsHebrew", "CP1255"},
        {"WindowsTurkish", "CP1254"},
        {"WindowsTradChinese", "CP950"},
        {"WindowsKorean", "CP949"},
        {"CodePage437", "CP437"},
        {"CodePage869", "CP869"},
    };
    for (const auto &sRow : asRows)
    {
        Catcher oCatcher;
        EXPECT_STREQ(MapInfoCharsetToEncoding(sRow.first), sRow.second);
        EXPECT_STREQ(EncodingToMapInfoCharset(sRow.second), sRow.first);
        EXPECT_TRUE(oCatcher.m_aosMsg.empty());
    }

    Catcher oCatcher;
    EXPECT_STREQ(MapInfoCharsetToEncoding("windowslatin1"), "CP1252");
    EXPECT_STREQ(EncodingToMapInfoCharset("cp1252"), "WindowsLatin1");
    EXPECT_STREQ(MapInfoCharsetToEncoding("LICS"), "");
    EXPECT_STREQ(MapInfoCharsetToEncoding("LMBCS"), "");
    EXPECT_STREQ(MapInfoCharsetToEncoding(nullptr), "");
    EXPECT_STREQ(EncodingToMapInfoCharset(nullptr), "Neutral");
    EXPECT_TRUE(oCatcher.m_aosMsg.empty());

    EXPECT_STREQ(EncodingToMapInfoCharset("UTF-8"), "Neutral");
    EXPECT_TRUE(oCatcher.Has(
        "Cannot find MapInfo charset corresponding to iconv UTF-8 encoding"));
    EXPECT_STREQ(MapInfoCharsetToEncoding("Klingon"), "");
    EXPECT_TRUE(oCatcher.Has(
        "Cannot find iconv encoding corresponding to MapInfo Klingon "
        "charset"));
    EXPECT_EQ(oCatcher.m_aeClass.back(), QE_Warning);
    EXPECT_EQ(static_cast<int>(oCatcher.m_anNum.back()), QOXE_Unsupported);
}

TEST(MitabLayerBase, CharsetOfTheLayer)
{
    MemoryMapInfoLayer oLayer;
    EXPECT_EQ(oLayer.GetCharset(), nullptr);
    EXPECT_STREQ(oLayer.GetEncoding(), "");
    EXPECT_FALSE(oLayer.NeedsRecoding());
    EXPECT_EQ(oLayer.SetCharset(nullptr), -1);
    EXPECT_EQ(oLayer.SetCharset(""), -1);
    EXPECT_EQ(oLayer.GetCharset(), nullptr);

    ASSERT_EQ(oLayer.SetCharset("WindowsCyrillic"), 0);
    EXPECT_STREQ(oLayer.GetEncoding(), "CP1251");
    EXPECT_TRUE(oLayer.NeedsRecoding());
    // The very same text is accepted.
    ASSERT_EQ(oLayer.SetCharset(oLayer.GetCharset()), 0);
    EXPECT_STREQ(oLayer.GetCharset(), "WindowsCyrillic");
    ASSERT_EQ(oLayer.SetCharset("Neutral"), 0);
    EXPECT_FALSE(oLayer.NeedsRecoding());
}

TEST(MitabLayerBase, OpenWithAnAccessText)
{
    MemoryMapInfoLayer oLayer;
    const std::pair<const char *, const char *> asCases[] = {
        {"r", "read"}, {"rb", "read"}, {"R", "read"}, {"w", "write"},
        {"Wb", "write"},
    };
    for (const auto &sCase : asCases)
    {
        EXPECT_EQ(oLayer.Open("x.tab", sCase.first), 0);
        EXPECT_EQ(oLayer.m_osLastOpenAccess, sCase.second) << sCase.first;
    }
    Catcher oCatcher;
    EXPECT_EQ(oLayer.Open("x.tab", "a+"), -1);
    EXPECT_TRUE(oCatcher.Has("Open() failed: access mode \"a+\" not supported"));
}

TEST(MitabLayerBase, KindOfTableFromTheTabContent)
{
    voxatest::ScratchDir oDir("mitab_kind");
    ASSERT_FALSE(oDir.Dir().empty());
    struct Case
    {
        const char *pszContent;
        int nClass;
    };
    const Case asCases[] = {
        {"!table\n!version 300\nDefinition Table\n  Type NATIVE\n  Fields 1\n"
         "    id Integer ;\n",
         1},
        {"!table\n  fields 1\n", 1},
        {"!table\n\t  FIELDS 2\n", 1},
        {"!table\nDefinition Table\n  Type NATIVE\n", 0},
        {"!Table\n!Version 100\nOpen Table \"a\" Hide\nOpen Table \"b\" Hide\n"
         "create view v as select * from a, b where a.id = b.id\n",
         2},
        {"!table\n  \"\\IsSeamless\" = \"TRUE\"\ncreate view x\nFields 1\n", 2},
        {"!table\nFields 2\n  Table Char (254) ;\n\"\\IsSeamless\" = \"TRUE\"\n",
         3},
        {"!table\n\"\\IsSeamless\" = \"TRUE\"\n", 0},
        {"", 0},
    };
    int i = 0;
    for (const auto &sCase : asCases)
    {
        const std::string osPath = oDir / QOXSPrintf("t%d.TAB", i++);
        const std::string osContent(sCase.pszContent);
        WriteBytes(osPath, std::vector<unsigned char>(osContent.begin(),
                                                      osContent.end()));
        EXPECT_EQ(IMapInfoFile::ClassifyTABFile(osPath.c_str()), sCase.nClass)
            << sCase.pszContent;
        // The extension case is fixed to the existing file.
        std::string osLower = osPath.substr(0, osPath.size() - 3) + "tab";
        EXPECT_EQ(IMapInfoFile::ClassifyTABFile(osLower.c_str()), sCase.nClass)
            << sCase.pszContent;
    }
    EXPECT_EQ(IMapInfoFile::ClassifyTABFile((oDir / "none.tab").c_str()), 0);

    // A path that no kind opens is reported unless the open is a test.
    {
        Catcher oCatcher;
        EXPECT_EQ(IMapInfoFile::OpenByContent((oDir / "none.tab").c_str(),
                                              false, true),
                  nullptr);
        EXPECT_TRUE(oCatcher.m_aosMsg.empty());
        const std::string osTxt = oDir / "a.txt";
        EXPECT_EQ(IMapInfoFile::OpenByContent(osTxt.c_str(), false, false),
                  nullptr);
        EXPECT_TRUE(oCatcher.Has(osTxt +
                                 " could not be opened as a MapInfo dataset."));
        EXPECT_EQ(IMapInfoFile::OpenByContent(".tab", false, true), nullptr);
    }
}
