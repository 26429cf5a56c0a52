// The HFA data dictionary: parsing definitions, instance sizes, reading and
// storing values by field path, the fallback definitions and the dumps.
#include "hfa_test_util.h"

#include <climits>
#include <cmath>

using namespace hfatest;

namespace
{

/* An instance buffer followed by a zero byte, as node data always is. */
struct Instance
{
    std::vector<uint8_t> abyData;
    explicit Instance(size_t nSize) : abyData(nSize + 1, 0)
    {
    }
    uint8_t *Data()
    {
        return abyData.data();
    }
    int Size() const
    {
        return static_cast<int>(abyData.size() - 1);
    }
};

TEST(HFADictionary, NewFileDictionaryHasEveryBuiltinType)
{
    const std::string osDict = HFAGetNewFileDictionary();
    EXPECT_EQ(osDict.size(), 3763u);
    EXPECT_EQ(osDict.substr(osDict.size() - 2), ",.");

    HFADictionary oDict(osDict.c_str());
    EXPECT_EQ(oDict.apoTypes.size(), 37u);
    EXPECT_FALSE(oDict.bTextDirty);

    struct
    {
        const char *pszType;
        int nSize;
    } asCases[] = {
        {"Ehfa_File", 18},          {"Ehfa_Entry", 124},
        {"Ehfa_HeaderTag", 20},     {"Eimg_Layer", 20},
        {"Edms_VirtualBlockInfo", 14}, {"Egda_BaseData", 12},
        {"Eprj_Coordinate", 16},    {"Esta_Statistics", 48},
        {"Edsc_Table", 4},          {"Edsc_Column", 14},
        {"Eaoi_AreaOfInterest", 10}, {"Edms_State", -1},
        {"Emif_String", -1},        {"ImgExternalRaster", -1},
        {"Eprj_MapInfo", -1},       {"Eprj_Datum", -1},
        {"Edsc_BinFunction", -1},   {"Emif_MIFObject", -1},
        {"Eprj_MapProjection842", -1}, {"Efga_Polynomial", -1},
    };
    for (const auto &sCase : asCases)
    {
        HFAType *poType = oDict.FindType(sCase.pszType);
        ASSERT_NE(poType, nullptr) << sCase.pszType;
        EXPECT_EQ(poType->nFixedSize, sCase.nSize) << sCase.pszType;
    }
    EXPECT_EQ(oDict.FindType("eimg_layer"), nullptr);
    EXPECT_FALSE(oDict.bTextDirty);
}

TEST(HFADictionary, FallbackDefinitionExtendsTheText)
{
    HFADictionary oDict(".");
    EXPECT_TRUE(oDict.apoTypes.empty());
    HFAType *poDatum = oDict.FindType("Eprj_Datum");
    ASSERT_NE(poDatum, nullptr);
    EXPECT_EQ(poDatum->nFixedSize, -1);
    EXPECT_TRUE(oDict.bTextDirty);
    EXPECT_EQ(std::string(oDict.osText),
              "{0:pcdatumname,1:e3:EPRJ_DATUM_PARAMETRIC,EPRJ_DATUM_GRID,"
              "EPRJ_DATUM_REGRESSION,type,0:pdparams,0:pcgridname,}"
              "Eprj_Datum,.");

    /* A fallback that refers to another one pulls that one in too. */
    HFADictionary oDict2(".");
    HFAType *poMapInfo = oDict2.FindType("Eprj_MapInfo");
    ASSERT_NE(poMapInfo, nullptr);
    EXPECT_NE(oDict2.FindType("Eprj_Coordinate"), nullptr);
    EXPECT_NE(oDict2.osText.find("}Eprj_Size,"), std::string::npos);
    HFADictionary oReparsed(oDict2.osText.c_str());
    EXPECT_EQ(oReparsed.apoTypes.size(), oDict2.apoTypes.size());

    /* Names that are neither defined nor fallbacks stay unknown. */
    EXPECT_EQ(oDict.FindType("Eimg_Layer"), nullptr);
}

TEST(HFADictionary, ParsingEdgeCases)
{
    struct
    {
        const char *pszText;
        const char *pszType; /* looked up afterwards */
        bool bFound;
        int nFields;
    } asCases[] = {
        {"{1:lnumrows,}Edsc_Table,.", "Edsc_Table", true, 1},
        /* Nothing after the name: the type is lost. */
        {"{1:lnumrows,}Xtbl", "Xtbl", false, 0},
        {"{1:e100000:" /* filled below */, nullptr, false, 0},
        {"{1:Znope,}Bad,{1:lx,}Good,.", "Good", false, 0},
        {"junk{1:lx,}AfterJunk,.", "AfterJunk", true, 1},
        {"{1:x{1:x{0:pcstring,}Emif_String,inner,}Wrap,outer,}Outer,"
         "{0:pcstring,}Emif_String,{1:oEmif_String,inner,}Wrap,.",
         "Outer", true, 1},
        {"{-1:lx,}Negative,.", "Negative", false, 0},
        {"{1:*lx,1:pcname,}Ptr,.", "Ptr", true, 2},
    };
    for (const auto &sCase : asCases)
    {
        if (sCase.pszType == nullptr)
            continue;
        ReportCatcher oCatcher(DebugReports::Apart);
        HFADictionary oDict(sCase.pszText);
        HFAType *poType = oDict.FindType(sCase.pszType);
        EXPECT_EQ(poType != nullptr, sCase.bFound) << sCase.pszText;
        if (poType != nullptr)
        {
            EXPECT_EQ(static_cast<int>(poType->apoFields.size()),
                      sCase.nFields)
                << sCase.pszText;
        }
    }

    /* The unknown letter is reported; the rest of the text is not parsed. */
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        HFADictionary oDict("{1:Znope,}Bad,{1:lx,}Good,.");
        EXPECT_TRUE(oCatcher.Has("Unrecognized item type: Z"));
        EXPECT_TRUE(oDict.apoTypes.empty());
    }

    /* Enumeration counts: 100000 is accepted, 100001 fails the field. */
    for (int nCount : {100000, 100001})
    {
        std::string osText = "{1:e" + std::to_string(nCount) + ":";
        for (int i = 0; i < nCount; ++i)
            osText += "v,";
        osText += "fld,}EnumType,.";
        HFADictionary oDict(osText.c_str());
        EXPECT_EQ(oDict.FindType("EnumType") != nullptr, nCount == 100000)
            << nCount;
    }
}

TEST(HFADictionary, SelfReferenceFailsCompletion)
{
    ReportCatcher oCatcher(DebugReports::Drop);
    HFADictionary oDict("{1:lx,1:oLoop,self,}Loop,.");
    HFAType *poType = oDict.FindType("Loop");
    ASSERT_NE(poType, nullptr);
    EXPECT_EQ(poType->nFixedSize, 0);
    EXPECT_TRUE(
        oCatcher.Has("Recursion detected in HFAType::CompleteDefn()"));

    /* Sizing an instance of it terminates. */
    Instance oInst(64);
    std::set<HFAField *> oVisited;
    poType->GetInstSize(oInst.Data(), oInst.Size(), oVisited);
    int nValue = 0;
    poType->GetInstValue("self.self.self.x", oInst.Data(), 0, oInst.Size(),
                         'i', &nValue);
}

TEST(HFADictionary, BaseDataValues)
{
    HFADictionary oDict(HFAGetNewFileDictionary().c_str());
    HFAType *poType = oDict.FindType("Eimg_NonInitializedValue");
    ASSERT_NE(poType, nullptr);

    struct
    {
        EPTType eType;
        std::vector<uint8_t> abyValues;
        int nColumns;
        std::vector<double> adfExpected;
    } asCases[] = {
        {EPT_u1, {0xA5}, 8, {1, 0, 1, 0, 0, 1, 0, 1}},
        {EPT_u2, {0xE4}, 4, {0, 1, 2, 3}},
        {EPT_u4, {0x21}, 2, {1, 2}},
        {EPT_u8, {200, 7}, 2, {200, 7}},
        {EPT_s8, {0xFF, 0x80}, 2, {-1, -128}},
        {EPT_u16, {0x34, 0x12}, 1, {0x1234}},
        {EPT_s16, {0xFE, 0xFF}, 1, {-2}},
        {EPT_u32, {0xFF, 0xFF, 0xFF, 0xFF}, 1, {4294967295.0}},
        {EPT_s32, {0xFE, 0xFF, 0xFF, 0xFF}, 1, {-2}},
        {EPT_f32, {0x00, 0x00, 0xC0, 0x3F}, 1, {1.5}},
        {EPT_f64, {0, 0, 0, 0, 0, 0, 0x04, 0x40}, 1, {2.5}},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(HFAGetDataTypeName(sCase.eType));
        Instance oInst(8 + 12 + sCase.abyValues.size());
        uint8_t *p = oInst.Data();
        HFAPutU32(p, 1);
        HFAPutU32(p + 4, 1000 + 8);
        HFAPutU32(p + 8, 1);
        HFAPutU32(p + 12, static_cast<uint32_t>(sCase.nColumns));
        HFAPutU16(p + 16, static_cast<uint16_t>(sCase.eType));
        memcpy(p + 20, sCase.abyValues.data(), sCase.abyValues.size());

        int nValue = 0;
        ASSERT_TRUE(poType->GetInstValue("valueBD[-3]", p, 1000, oInst.Size(),
                                         'i', &nValue));
        EXPECT_EQ(nValue, sCase.eType);
        ASSERT_TRUE(poType->GetInstValue("valueBD[-2]", p, 1000, oInst.Size(),
                                         'i', &nValue));
        EXPECT_EQ(nValue, sCase.nColumns);
        ASSERT_TRUE(poType->GetInstValue("valueBD[-1]", p, 1000, oInst.Size(),
                                         'i', &nValue));
        EXPECT_EQ(nValue, 1);
        for (size_t i = 0; i < sCase.adfExpected.size(); ++i)
        {
            double dfValue = -99;
            const std::string osPath = "valueBD[" + std::to_string(i) + "]";
            ASSERT_TRUE(poType->GetInstValue(osPath.c_str(), p, 1000,
                                             oInst.Size(), 'd', &dfValue))
                << osPath;
            EXPECT_EQ(dfValue, sCase.adfExpected[i]) << osPath;
        }
        double dfValue = 0;
        const std::string osPast =
            "valueBD[" + std::to_string(sCase.adfExpected.size()) + "]";
        EXPECT_FALSE(poType->GetInstValue(osPast.c_str(), p, 1000,
                                          oInst.Size(), 'd', &dfValue));
    }

    /* A NaN f64 read as an integer gives INT_MAX with a warning. */
    Instance oInst(28);
    uint8_t *p = oInst.Data();
    HFAPutU32(p, 1);
    HFAPutU32(p + 8, 1);
    HFAPutU32(p + 12, 1);
    HFAPutU16(p + 16, EPT_f64);
    const double dfNaN = std::nan("");
    memcpy(p + 20, &dfNaN, 8);
    ReportCatcher oCatcher(DebugReports::Drop);
    int nValue = 0;
    EXPECT_TRUE(
        poType->GetInstValue("valueBD", p, 0, oInst.Size(), 'i', &nValue));
    EXPECT_EQ(nValue, INT_MAX);
    EXPECT_TRUE(oCatcher.Has("NaN converted to INT_MAX."));
}

TEST(HFADictionary, NumericConversions)
{
    HFADictionary oDict(
        "{1:dbig,1:lsmall,1:e2:alpha,beta,kind,4:cshort,1:fflt,}Mix,.");
    HFAType *poType = oDict.FindType("Mix");
    ASSERT_NE(poType, nullptr);
    ASSERT_EQ(poType->nFixedSize, 8 + 4 + 2 + 4 + 4);
    Instance oInst(22);
    uint8_t *p = oInst.Data();

    double dfBig = 3000000000.0;
    ASSERT_EQ(poType->SetInstValue("big", p, 0, oInst.Size(), 'd', &dfBig),
              QE_None);
    double dfValue = 0;
    EXPECT_TRUE(poType->GetInstValue("big", p, 0, oInst.Size(), 'd', &dfValue));
    EXPECT_EQ(dfValue, 3000000000.0);
    const char *pszValue = nullptr;
    EXPECT_TRUE(
        poType->GetInstValue("big", p, 0, oInst.Size(), 's', &pszValue));
    EXPECT_STREQ(pszValue, "3000000000");
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        int nValue = 0;
        EXPECT_FALSE(
            poType->GetInstValue("BIG", p, 0, oInst.Size(), 'i', &nValue));
        EXPECT_TRUE(oCatcher.Has("Too large for int: 3000000000"));
    }

    /* A double stored into an integer field is clamped. */
    ASSERT_EQ(poType->SetInstValue("small", p, 0, oInst.Size(), 'd', &dfBig),
              QE_None);
    int nValue = 0;
    EXPECT_TRUE(
        poType->GetInstValue("small", p, 0, oInst.Size(), 'i', &nValue));
    EXPECT_EQ(nValue, INT_MAX);
    /* Text is parsed whatever the locale. */
    ASSERT_EQ(poType->SetInstValue("flt", p, 0, oInst.Size(), 's',
                                   const_cast<char *>("2.5")),
              QE_None);
    EXPECT_TRUE(poType->GetInstValue("flt", p, 0, oInst.Size(), 'd', &dfValue));
    EXPECT_EQ(dfValue, 2.5);

    /* Enumerations: by name without case, unknown names refused, numbers
     * beyond the names read as text in number form. */
    ASSERT_EQ(poType->SetInstValue("kind", p, 0, oInst.Size(), 's',
                                   const_cast<char *>("BETA")),
              QE_None);
    EXPECT_TRUE(
        poType->GetInstValue("kind", p, 0, oInst.Size(), 's', &pszValue));
    EXPECT_STREQ(pszValue, "beta");
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_EQ(poType->SetInstValue("kind", p, 0, oInst.Size(), 's',
                                       const_cast<char *>("gamma")),
                  QE_Failure);
        EXPECT_TRUE(oCatcher.Has(
            "Attempt to set enumerated field with unknown value `gamma'."));
    }
    int nFive = 5;
    ASSERT_EQ(poType->SetInstValue("kind", p, 0, oInst.Size(), 'i', &nFive),
              QE_None);
    EXPECT_TRUE(
        poType->GetInstValue("kind", p, 0, oInst.Size(), 's', &pszValue));
    EXPECT_STREQ(pszValue, "5");

    /* Fixed character fields: truncated, terminated when room allows. */
    ASSERT_EQ(poType->SetInstValue("short", p, 0, oInst.Size(), 's',
                                   const_cast<char *>("abc")),
              QE_None);
    EXPECT_EQ(memcmp(p + 14, "abc\0", 4), 0);
    ASSERT_EQ(poType->SetInstValue("short", p, 0, oInst.Size(), 's',
                                   const_cast<char *>("abcdef")),
              QE_None);
    EXPECT_EQ(memcmp(p + 14, "abcd", 4), 0);

    /* Pointer stores are refused; unknown fields fail silently. */
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_EQ(poType->SetInstValue("small", p, 0, oInst.Size(), 'p', p),
                  QE_Failure);
        EXPECT_TRUE(oCatcher.Has("not supported yet for pointer values"));
        EXPECT_EQ(oCatcher.m_anNum.back(), QOXE_Unsupported);
    }
    EXPECT_FALSE(poType->GetInstValue("smal", p, 0, oInst.Size(), 'i',
                                      &nValue));
    EXPECT_FALSE(poType->GetInstValue("smallx", p, 0, oInst.Size(), 'i',
                                      &nValue));
}

TEST(HFADictionary, PointerFieldsGrowTheirCount)
{
    HFADictionary oDict(HFAGetNewFileDictionary().c_str());
    HFAType *poState = oDict.FindType("Edms_State");
    ASSERT_NE(poState, nullptr);

    /* Room for six block records after the 22 bytes of header. */
    Instance oInst(22 + 14 * 6 + 12);
    uint8_t *p = oInst.Data();
    HFAPutU32(p + 14, 3);
    HFAPutU32(p + 18, 500 + 22);
    int nOffset = 4242;
    ASSERT_EQ(poState->SetInstValue("blockinfo[5].offset", p, 500,
                                    oInst.Size(), 'i', &nOffset),
              QE_None);
    EXPECT_EQ(HFAGetU32(p + 14), 6u);
    EXPECT_EQ(HFAGetU32(p + 18), 500u + 14 + 8);
    EXPECT_EQ(HFAGetU32(p + 22 + 14 * 5 + 2), 4242u);
    int nValue = 0;
    EXPECT_TRUE(poState->GetInstValue("blockinfo[5].offset", p, 500,
                                      oInst.Size(), 'i', &nValue));
    EXPECT_EQ(nValue, 4242);
    EXPECT_EQ(poState->GetInstCount("blockinfo", p, 500, oInst.Size()), 6);
    EXPECT_EQ(poState->GetInstCount("nothere", p, 500, oInst.Size()), -1);

    /* Past the end of the data: refused. */
    EXPECT_EQ(poState->SetInstValue("blockinfo[9].offset", p, 500,
                                    oInst.Size(), 'i', &nOffset),
              QE_Failure);

    /* Variable text fields. */
    HFAType *poString = oDict.FindType("Emif_String");
    Instance oStr(8 + 6);
    ASSERT_EQ(poString->SetInstValue("string", oStr.Data(), 100, oStr.Size(),
                                     's', const_cast<char *>("hello")),
              QE_None);
    EXPECT_EQ(HFAGetU32(oStr.Data()), 6u);
    EXPECT_EQ(HFAGetU32(oStr.Data() + 4), 108u);
    const char *pszValue = nullptr;
    int nRemaining = 0;
    EXPECT_TRUE(poString->GetInstValue("string", oStr.Data(), 100,
                                       oStr.Size(), 's', &pszValue,
                                       &nRemaining));
    EXPECT_STREQ(pszValue, "hello");
    EXPECT_EQ(nRemaining, 6);
    ReportCatcher oCatcher(DebugReports::Drop);
    EXPECT_EQ(poString->SetInstValue("string", oStr.Data(), 100, oStr.Size(),
                                     's', const_cast<char *>("toolong")),
              QE_Failure);
    EXPECT_TRUE(oCatcher.Has("Attempt to extend field string in node past "
                             "end of data, not currently supported."));
}

TEST(HFADictionary, CorruptInstancesFailCleanly)
{
    HFADictionary oDict(HFAGetNewFileDictionary().c_str());
    HFAType *poInfo = oDict.FindType("Eprj_MapInfo");
    ASSERT_NE(poInfo, nullptr);
    ReportCatcher oCatcher(DebugReports::Drop);

    /* Counts claiming far more than the bytes hold. */
    Instance oInst(24);
    uint8_t *p = oInst.Data();
    HFAPutU32(p, 0x7fffffff);
    HFAPutU32(p + 4, 8);
    double dfValue = 0;
    EXPECT_FALSE(poInfo->GetInstValue("pixelSize.width", p, 0, oInst.Size(),
                                      'd', &dfValue));
    const char *pszValue = nullptr;
    poInfo->GetInstValue("proName", p, 0, oInst.Size(), 's', &pszValue);

    HFAPutU32(p, 0xffffffff);
    EXPECT_FALSE(poInfo->GetInstValue("units", p, 0, oInst.Size(), 's',
                                      &pszValue));
    for (int nSize = 0; nSize < oInst.Size(); ++nSize)
    {
        poInfo->GetInstValue("lowerRightCenter.y", p, 0, nSize, 'd',
                             &dfValue);
        std::set<HFAField *> oVisited;
        poInfo->GetInstSize(p, nSize, oVisited);
    }

    /* Base data whose header claims huge dimensions. */
    HFAType *poND = oDict.FindType("Eimg_NonInitializedValue");
    Instance oBD(28);
    uint8_t *q = oBD.Data();
    HFAPutU32(q, 1);
    HFAPutU32(q + 8, 0x10000);
    HFAPutU32(q + 12, 0x10000);
    HFAPutU16(q + 16, EPT_f64);
    EXPECT_FALSE(
        poND->GetInstValue("valueBD[70000]", q, 0, oBD.Size(), 'd', &dfValue));
    HFAPutU16(q + 16, 77);
    std::set<HFAField *> oVisited;
    EXPECT_EQ(poND->GetInstSize(q, oBD.Size(), oVisited), -1);
}

TEST(HFADictionary, Dumps)
{
    HFADictionary oDict("{1:lnum,1:e2:no,yes,flag,0:pcname,}Small,.");
    HFAType *poType = oDict.FindType("Small");
    ASSERT_NE(poType, nullptr);

    char *pszBuf = nullptr;
    size_t nBufSize = 0;
    FILE *fp = open_memstream(&pszBuf, &nBufSize);
    ASSERT_NE(fp, nullptr);
    poType->Dump(fp);

    Instance oInst(4 + 2 + 8 + 4);
    uint8_t *p = oInst.Data();
    HFAPutU32(p, 42);
    HFAPutU16(p + 4, 1);
    HFAPutU32(p + 6, 4);
    HFAPutU32(p + 10, 14);
    memcpy(p + 14, "abc", 4);
    poType->DumpInstValue(fp, p, 0, oInst.Size(), "> ");
    fclose(fp);
    const std::string osOut(pszBuf, nBufSize);
    free(pszBuf);

    EXPECT_NE(osOut.find("HFAType Small/-1 bytes\n"), std::string::npos)
        << osOut;
    EXPECT_NE(osOut.find("    ULONG                 num[1];\n"),
              std::string::npos)
        << osOut;
    EXPECT_NE(osOut.find("        yes=1\n"), std::string::npos) << osOut;
    EXPECT_NE(osOut.find("    UCHAR               p name[0];\n"),
              std::string::npos)
        << osOut;
    EXPECT_NE(osOut.find("> num = 42\n"), std::string::npos) << osOut;
    EXPECT_NE(osOut.find("> flag = yes\n"), std::string::npos) << osOut;
    EXPECT_NE(osOut.find("> name = `abc'\n"), std::string::npos) << osOut;
}

}  // namespace
