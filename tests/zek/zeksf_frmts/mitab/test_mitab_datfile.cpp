// The ".dat" attribute file (layout, value encodings, nulls, field changes
// that rebuild the file, the text-only form read by python3-dbfread) and
// the ".tab" header of native tables (keywords, field lines, description
// escapes, the written form).
#include "mitab_test_helpers.h"

#include "zek_feature.h"

#include <cstring>
#include <memory>

namespace
{
using mitabtest::Catcher;

int32_t LE32(const std::vector<unsigned char> &ab, size_t o)
{
    return static_cast<int32_t>(ab[o] | (ab[o + 1] << 8) | (ab[o + 2] << 16) |
                                (static_cast<uint32_t>(ab[o + 3]) << 24));
}

TEST(MitabDatFile, LayoutRecordsAndEndMark)
{
    const std::string osPath = "/vuqmem/mitab_dat_layout.dat";
    {
        TABDATFile oDat;
        ASSERT_EQ(oDat.Open(osPath.c_str(), TABWrite), 0);
        ASSERT_EQ(oDat.AddField("name", TABFChar, 10), 0);
        ASSERT_EQ(oDat.AddField("ival", TABFInteger, 0), 0);
        ASSERT_EQ(oDat.AddField("dec", TABFDecimal, 12, 3), 0);
        ASSERT_EQ(oDat.AddField("day", TABFDate, 0), 0);
        for (int r = 1; r <= 3; r++)
        {
            ASSERT_NE(oDat.GetRecordBlock(r), nullptr);
            ASSERT_EQ(oDat.WriteCharValue(r == 2 ? "a much longer text" : "ab",
                                          10),
                      0);
            ASSERT_EQ(oDat.WriteIntegerValue(-r), 0);
            ASSERT_EQ(oDat.WriteDecimalValue(r * 1.5, 12, 3), 0);
            ASSERT_EQ(oDat.WriteDateValue(r == 3 ? 0 : 2020, r == 3 ? 0 : 2,
                                          r == 3 ? 0 : 29),
                      0);
            ASSERT_EQ(oDat.CommitRecord(), 0);
        }
        EXPECT_EQ(oDat.GetRecordLength(), 31);
        EXPECT_EQ(oDat.GetHeaderLength(), 161);
    }
    const auto ab = mitabtest::ReadBytes(osPath);
    ASSERT_EQ(ab.size(), 161u + 3 * 31 + 1);
    EXPECT_EQ(ab.back(), 0x1A);
    EXPECT_EQ(std::count(ab.begin() + 161, ab.end(), 0x1A), 1);
    EXPECT_EQ(LE32(ab, 4), 3);
    EXPECT_EQ(ab[160], 0x0D);
    // Record 2 starts at byte 192: the text is cut to its width.
    EXPECT_EQ(ab[192], ' ');
    EXPECT_EQ(std::string(ab.begin() + 193, ab.begin() + 203), "a much lon");
    // Record 1: zero padding after the text, the decimal right-aligned.
    EXPECT_EQ(ab[161 + 1 + 2], 0);
    EXPECT_EQ(std::string(ab.begin() + 161 + 15, ab.begin() + 161 + 27),
              "       1.500");

    TABDATFile oDat;
    ASSERT_EQ(oDat.Open(osPath.c_str(), TABRead), 0);
    ASSERT_EQ(oDat.GetFieldCount(), 4);
    ASSERT_EQ(oDat.CheckFieldFromTAB(0, "name", TABFChar, 10, 0), 0);
    ASSERT_EQ(oDat.CheckFieldFromTAB(1, "ival", TABFInteger, 0, 0), 0);
    ASSERT_EQ(oDat.CheckFieldFromTAB(2, "dec", TABFDecimal, 12, 3), 0);
    ASSERT_EQ(oDat.CheckFieldFromTAB(3, "day", TABFDate, 0, 0), 0);
    ASSERT_NE(oDat.GetRecordBlock(1), nullptr);
    EXPECT_STREQ(oDat.ReadCharValue(10), "ab");
    EXPECT_EQ(oDat.ReadIntegerValue(4), -1);
    EXPECT_DOUBLE_EQ(oDat.ReadDecimalValue(12), 1.5);
    int y = 0, m = 0, d = 0;
    EXPECT_EQ(oDat.ReadDateValue(4, &y, &m, &d), 0);
    EXPECT_EQ(y * 10000 + m * 100 + d, 20200229);
    ASSERT_NE(oDat.GetRecordBlock(3), nullptr);
    oDat.ReadCharValue(10);
    oDat.ReadIntegerValue(4);
    oDat.ReadDecimalValue(12);
    EXPECT_EQ(oDat.ReadDateValue(4, &y, &m, &d), -1);
    {
        Catcher oCatch;
        EXPECT_EQ(oDat.GetRecordBlock(4), nullptr);
        EXPECT_TRUE(oCatch.Has("Failed reading .DAT record block for "
                               "record #4"));
        Catcher oCatch2;
        EXPECT_EQ(oDat.CheckFieldFromTAB(1, "ival", TABFSmallInt, 0, 0), -1);
        EXPECT_TRUE(oCatch2.Has("(name=ival, type=C, width=4, prec=0)"));
    }
    VUQUnlink(osPath.c_str());
}

TEST(MitabDatFile, ValueEncodingsAndNulls)
{
    const std::string osPath = "/vuqmem/mitab_dat_values.dat";
    {
        TABDATFile oDat;
        ASSERT_EQ(oDat.Open(osPath.c_str(), TABWrite), 0);
        ASSERT_EQ(oDat.AddField("t", TABFTime, 0), 0);
        ASSERT_EQ(oDat.AddField("d", TABFDecimal, 8, 2), 0);
        ASSERT_EQ(oDat.AddField("l", TABFLogical, 0), 0);
        ASSERT_EQ(oDat.AddField("dt", TABFDateTime, 0), 0);
        ASSERT_EQ(oDat.AddField("s", TABFSmallInt, 0), 0);
        ASSERT_NE(oDat.GetRecordBlock(1), nullptr);
        EXPECT_EQ(oDat.WriteTimeValue(23, 59, 59, 999), 0);
        EXPECT_EQ(oDat.WriteDecimalValue(3.14159, 8, 2), 0);
        EXPECT_EQ(oDat.WriteLogicalValue("true"), 0);
        EXPECT_EQ(oDat.WriteDateTimeValue(1999, 12, 31, 10, 20, 30, 250), 0);
        EXPECT_EQ(oDat.WriteSmallIntValue(-300), 0);
        EXPECT_EQ(oDat.CommitRecord(), 0);
        {
            Catcher oCatch;
            ASSERT_NE(oDat.GetRecordBlock(2), nullptr);
            EXPECT_EQ(oDat.WriteTimeValue(-1, -1, -1, 0), 0);
            EXPECT_EQ(oDat.WriteDecimalValue(123456789.0, 8, 2), -1);
            EXPECT_TRUE(oCatch.Has("Cannot format 1.23457e+08 as a 8.2 field"));
        }
    }
    auto ab = mitabtest::ReadBytes(osPath);
    const size_t nHdr = 32 * 5 + 33;
    EXPECT_EQ(LE32(ab, nHdr + 1), 86399999);
    EXPECT_EQ(std::string(ab.begin() + nHdr + 5, ab.begin() + nHdr + 13),
              "    3.14");
    EXPECT_EQ(ab[nHdr + 13], 1);

    // Stored millisecond counts and how they read back.
    const struct
    {
        int32_t nStored;
        int nExpect;  // -1 null, else hhmmssmmm
    } asCases[] = {{86399999, 235959999},
                   {-1, -1},
                   {86400001, -1},
                   {86400000, 240000000},
                   {0, 0}};
    for (const auto &c : asCases)
    {
        ab[nHdr + 1] = static_cast<unsigned char>(c.nStored & 0xff);
        ab[nHdr + 2] = static_cast<unsigned char>((c.nStored >> 8) & 0xff);
        ab[nHdr + 3] = static_cast<unsigned char>((c.nStored >> 16) & 0xff);
        ab[nHdr + 4] = static_cast<unsigned char>((c.nStored >> 24) & 0xff);
        mitabtest::WriteBytes(osPath, ab);
        TABDATFile oDat;
        ASSERT_EQ(oDat.Open(osPath.c_str(), TABRead), 0);
        oDat.CheckFieldFromTAB(0, "t", TABFTime, 0, 0);
        ASSERT_NE(oDat.GetRecordBlock(1), nullptr);
        int h = 0, mi = 0, s = 0, ms = 0;
        const int nRet = oDat.ReadTimeValue(4, &h, &mi, &s, &ms);
        if (c.nExpect < 0)
            EXPECT_EQ(nRet, -1) << c.nStored;
        else
        {
            EXPECT_EQ(nRet, 0) << c.nStored;
            EXPECT_EQ(((h * 100 + mi) * 100 + s) * 1000 + ms, c.nExpect);
        }
        EXPECT_DOUBLE_EQ(oDat.ReadDecimalValue(8), 3.14);
        EXPECT_STREQ(oDat.ReadLogicalValue(1), "T");
        EXPECT_STREQ(oDat.ReadDateTimeText(8), "19991231102030250");
        EXPECT_EQ(oDat.ReadSmallIntValue(2), -300);
    }
    // A deleted record reads neutral values.
    {
        TABDATFile oDat;
        ASSERT_EQ(oDat.Open(osPath.c_str(), TABReadWrite), 0);
        ASSERT_NE(oDat.GetRecordBlock(1), nullptr);
        ASSERT_EQ(oDat.MarkRecordDeleted(), 0);
    }
    TABDATFile oDat;
    ASSERT_EQ(oDat.Open(osPath.c_str(), TABRead), 0);
    ASSERT_NE(oDat.GetRecordBlock(1), nullptr);
    EXPECT_TRUE(oDat.CurrentRecordIsDeleted());
    int h, mi, s, ms;
    EXPECT_EQ(oDat.ReadTimeValue(4, &h, &mi, &s, &ms), -1);
    EXPECT_DOUBLE_EQ(oDat.ReadDecimalValue(8), 0.0);
    EXPECT_STREQ(oDat.ReadLogicalValue(1), "F");
    VUQUnlink(osPath.c_str());
}

TEST(MitabDatFile, FieldChangesRebuildTheFile)
{
    voxatest::ScratchDir oDir("mitab_datchg");
    const std::string osPath = oDir / "chg.dat";
    {
        TABDATFile oDat;
        ASSERT_EQ(oDat.Open(osPath.c_str(), TABWrite), 0);
        ASSERT_EQ(oDat.AddField("only", TABFInteger, 0), 0);
        ASSERT_EQ(oDat.DeleteField(0), 0);
        EXPECT_EQ(oDat.GetFieldCount(), 0);
        ASSERT_EQ(oDat.AddField("a", TABFInteger, 0), 0);
        ASSERT_EQ(oDat.AddField("b", TABFChar, 5), 0);
        ASSERT_EQ(oDat.AddField("c", TABFFloat, 0), 0);
        for (int r = 1; r <= 4; r++)
        {
            ASSERT_NE(oDat.GetRecordBlock(r), nullptr);
            oDat.WriteIntegerValue(r * 11);
            oDat.WriteCharValue(QOXSPrintf("r%d", r), 5);
            oDat.WriteFloatValue(r / 4.0);
            ASSERT_EQ(oDat.CommitRecord(), 0);
        }
        ASSERT_NE(oDat.GetRecordBlock(2), nullptr);
        ASSERT_EQ(oDat.MarkRecordDeleted(), 0);
    }
    TABDATFile oDat;
    ASSERT_EQ(oDat.Open(osPath.c_str(), TABReadWrite), 0);
    oDat.CheckFieldFromTAB(0, "a", TABFInteger, 0, 0);
    oDat.CheckFieldFromTAB(1, "b", TABFChar, 5, 0);
    oDat.CheckFieldFromTAB(2, "c", TABFFloat, 0, 0);
    ASSERT_EQ(oDat.AddField("d", TABFSmallInt, 0), 0);
    int anMap[] = {3, 2, 1, 0};
    ASSERT_EQ(oDat.ReorderFields(anMap), 0);  // d, c, b, a
    ZEKFieldDefn oStr("a_txt", ZFTString);
    oStr.SetWidth(6);
    ASSERT_EQ(oDat.AlterFieldDefn(3, &oStr, 1 | 2 | 4), 0);
    ASSERT_EQ(oDat.DeleteField(1), 0);  // d, b, a_txt
    VUQStatBufL sStat;
    EXPECT_NE(VUQStatL((osPath + ".tmp").c_str(), &sStat), 0);
    ASSERT_EQ(oDat.GetFieldCount(), 3);
    EXPECT_EQ(oDat.GetNativeFieldType(2), TABFChar);
    EXPECT_EQ(oDat.GetFieldWidth(2), 6);
    EXPECT_EQ(oDat.GetRecordCount(), 4);
    for (int r = 1; r <= 4; r++)
    {
        ASSERT_NE(oDat.GetRecordBlock(r), nullptr);
        EXPECT_EQ(oDat.CurrentRecordIsDeleted(), r == 2);
        if (r == 2)
            continue;
        EXPECT_EQ(oDat.ReadSmallIntValue(2), 0);
        EXPECT_STREQ(oDat.ReadCharValue(5), QOXSPrintf("r%d", r));
        EXPECT_STREQ(oDat.ReadCharValue(6), QOXSPrintf("%d", r * 11));
    }
    {
        Catcher oCatch;
        ASSERT_EQ(oDat.DeleteField(0), 0);
        ASSERT_EQ(oDat.DeleteField(0), 0);
        EXPECT_EQ(oDat.DeleteField(0), -1);
        EXPECT_TRUE(oCatch.Has("Cannot delete the single remaining field."));
        ZEKFieldDefn oInt("x", ZFTInteger);
        EXPECT_EQ(oDat.AlterFieldDefn(0, &oInt, 2), -1);
        EXPECT_TRUE(oCatch.Has("Can only convert to ZFTString"));
    }
}

TEST(MitabDatFile, CharOnlyFileReadsInDbfread)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("dbfread");
    voxatest::ScratchDir oDir("mitab_dbf");
    const std::string osPath = oDir / "chars.dat";
    {
        TABDATFile oDat;
        ASSERT_EQ(oDat.Open(osPath.c_str(), TABWrite), 0);
        ASSERT_EQ(oDat.AddField("CODE", TABFChar, 4), 0);
        ASSERT_EQ(oDat.AddField("LONGFIELDNAME", TABFChar, 20), 0);
        const char *const apszRows[][2] = {
            {"A1", "first"}, {"B22", "second value"}, {"C", ""}};
        int r = 1;
        for (const auto &row : apszRows)
        {
            ASSERT_NE(oDat.GetRecordBlock(r++), nullptr);
            oDat.WriteCharValue(row[0], 4);
            oDat.WriteCharValue(row[1], 20);
            ASSERT_EQ(oDat.CommitRecord(), 0);
        }
    }
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(
        "import dbfread\n"
        "t = dbfread.DBF('" + osPath + "', char_decode_errors='strict')\n"
        "print([f.name for f in t.fields])\n"
        "for r in t: print('|'.join(r.values()))\n",
        osOut))
        << osOut;
    EXPECT_EQ(osOut, "['CODE', 'LONGFIELDN']\nA1|first\nB22|second value\nC|\n");
}

/************************************************************************/
/*                           ".tab" headers                             */
/************************************************************************/

/* A ".dat" with one Integer and one Char(40) field. */
void WriteTwoFieldDat(const std::string &osPath)
{
    TABDATFile oDat;
    ASSERT_EQ(oDat.Open(osPath.c_str(), TABWrite), 0);
    ASSERT_EQ(oDat.AddField("id", TABFInteger, 0), 0);
    ASSERT_EQ(oDat.AddField("label", TABFChar, 40), 0);
    ASSERT_NE(oDat.GetRecordBlock(1), nullptr);
    oDat.WriteIntegerValue(5);
    oDat.WriteCharValue("five", 40);
    oDat.CommitRecord();
}

void WriteText(const std::string &osPath, const std::string &osText)
{
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    VUQFWriteL(osText.data(), 1, osText.size(), fp);
    VUQFCloseL(fp);
}

TEST(MitabTabHeader, KeywordsFieldLinesAndErrors)
{
    voxatest::ScratchDir oDir("mitab_hdr");
    const std::string osTab = oDir / "h.tab";
    WriteTwoFieldDat(oDir / "h.dat");
    const struct
    {
        const char *pszText;
        const char *pszError;  // null: opens
    } asCases[] = {
        {"!version 100\nFields 2\n  id Integer ;\n  label Char (40) Index 2 ;\n",
         nullptr},
        {"!table\n!version 300\n!charset WindowsLatin1\n\nDefinition Table\n"
         "  Type LINKED\n  Fields 2\n    id Integer ;\n    label Char (40) ;\n",
         nullptr},
        {"!table\n!version 300\nDefinition Table\n  Type ACCESS\n  Fields 2\n"
         "    id Integer ;\n    label Char (40) ;\n",
         "Unsupported table type 'ACCESS'"},
        {"!version 300\nDefinition Table\n  Fields 0\n", "Invalid number of fields (0) at line 3"},
        {"!version 300\nDefinition Table\n  Fields 2049\n a Integer ;\n",
         "Invalid number of fields (2049) at line 3"},
        {"!version 300\nDefinition Table\n  Fields 3\n id Integer ;\n label Char (40) ;\n",
         "Invalid number of fields (3) at line 3"},
        {"!version 300\nDefinition Table\n", "contains no table field definition"},
        {"!version 300\nDefinition Table\n  Fields 2\n    id SmallInt ;\n"
         "    label Char (40) ;\n",
         "Failed to parse field definition at line 4"},
        {"!version 300\nDefinition Table\n  Fields 2\n    id Integer ;\n"
         "    label Blob (40) ;\n",
         "Failed to parse field definition at line 5"},
    };
    for (const auto &c : asCases)
    {
        WriteText(osTab, c.pszText);
        Catcher oCatch;
        TABFile oTab;
        const int nRet = oTab.Open(osTab.c_str(), TABRead);
        if (c.pszError == nullptr)
        {
            ASSERT_EQ(nRet, 0) << c.pszText;
            ZEKFeatureDefn *poDefn = oTab.GetLayerDefn();
            ASSERT_EQ(poDefn->GetFieldCount(), 2);
            EXPECT_EQ(poDefn->GetFieldDefn(0)->GetType(), ZFTInteger);
            EXPECT_EQ(poDefn->GetFieldDefn(0)->GetWidth(), 0);
            EXPECT_EQ(poDefn->GetFieldDefn(1)->GetWidth(), 40);
            std::unique_ptr<ZEKFeature> poF(oTab.GetFeature(1));
            ASSERT_NE(poF, nullptr);
            EXPECT_STREQ(poF->GetFieldAsString(1), "five");
            if (strstr(c.pszText, "!version 100"))
            {
                EXPECT_STREQ(oTab.GetCharset(), "Neutral");
                EXPECT_EQ(oTab.IndexNumberOfField(1), 2);
            }
            else
                EXPECT_STREQ(oTab.GetCharset(), "WindowsLatin1");
        }
        else
        {
            EXPECT_EQ(nRet, -1) << c.pszText;
            EXPECT_TRUE(oCatch.Has(c.pszError)) << c.pszError;
        }
    }
    // The test-open road reports nothing.
    WriteText(osTab, "!version 300\nDefinition Table\n  Type ACCESS\n");
    Catcher oCatch;
    TABFile oTab;
    EXPECT_EQ(oTab.Open(osTab.c_str(), TABRead, true), -1);
    EXPECT_TRUE(oCatch.m_aosMsg.empty());
}

TEST(MitabTabHeader, WrittenFormAndDescriptions)
{
    voxatest::ScratchDir oDir("mitab_hdrw");
    const std::string osTab = oDir / "w.tab";
    {
        TABFile oTab;
        ASSERT_EQ(oTab.Open(osTab.c_str(), TABWrite), 0);
        ASSERT_EQ(oTab.AddFieldNative("n", TABFInteger), 0);
        ASSERT_EQ(oTab.AddFieldNative("w", TABFInteger, 8), 0);
        ASSERT_EQ(oTab.AddFieldNative("s", TABFSmallInt, 3), 0);
        ASSERT_EQ(oTab.AddFieldNative("dec", TABFDecimal, 10, 2), 0);
        ASSERT_EQ(oTab.AddFieldNative("day", TABFDate), 0);
        ASSERT_EQ(oTab.SetMetadataItem("DESCRIPTION", "say \"hi\"\nbye"),
                  QE_None);
    }
    const std::string osText = voxatest::ReadWholeFile(osTab);
    EXPECT_EQ(osText, "!table\n!version 450\n!charset Neutral\n\n"
                      "Definition Table\n  Type NATIVE Charset \"Neutral\"\n"
                      "  Description \"say \"\"hi\"\" bye\"\n"
                      "  Fields 5\n    n Integer ;\n"
                      "    w Integer (8) ;\n    s SmallInt (3) ;\n"
                      "    dec Decimal (10,2) ;\n    day Date ;\n");
    TABFile oTab;
    ASSERT_EQ(oTab.Open(osTab.c_str(), TABRead), 0);
    EXPECT_STREQ(oTab.GetMetadataItem("DESCRIPTION"), "say \"hi\" bye");

    // Description limits: 508 bytes, a double quote counting as two.
    const struct
    {
        std::string osIn;
        size_t nOutLen;
    } asLimits[] = {{std::string(600, 'x'), 508},
                    {std::string(300, '"'), 254},
                    {std::string(507, 'x') + "\xC3\xA9", 509}};
    for (const auto &c : asLimits)
    {
        char *psz = TABEscapeDescription(c.osIn.c_str(), false);
        EXPECT_EQ(strlen(psz), c.nOutLen);
        VUQFree(psz);
    }
    EXPECT_EQ(TABDescriptionText("  Description no quotes"),
              "  Description no quotes");
    EXPECT_EQ(TABDescriptionText("Description \"a \"\"b\"\" c\""),
              "a \"\"b\"\" c");
    char *psz = TABUnescapeDescription("a \"\"b\"\" c");
    EXPECT_STREQ(psz, "a \"b\" c");
    VUQFree(psz);
}

TEST(MitabTabHeader, TimeFieldWidthsAndVersion)
{
    voxatest::ScratchDir oDir("mitab_time");
    const std::string osTab = oDir / "t.tab";
    {
        TABFile oTab;
        ASSERT_EQ(oTab.Open(osTab.c_str(), TABWrite), 0);
        ASSERT_EQ(oTab.AddFieldNative("tm", TABFTime), 0);
        EXPECT_EQ(oTab.GetLayerDefn()->GetFieldDefn(0)->GetWidth(), 8);
        EXPECT_EQ(oTab.GetTABVersion(), 900);
        TABFeature oF(oTab.GetLayerDefn());
        ASSERT_EQ(oTab.CreateFeature(&oF), ZEKERR_NONE);
    }
    TABFile oTab;
    ASSERT_EQ(oTab.Open(osTab.c_str(), TABRead), 0);
    EXPECT_EQ(oTab.GetLayerDefn()->GetFieldDefn(0)->GetWidth(), 9);
    EXPECT_EQ(oTab.GetTABVersion(), 900);
    std::unique_ptr<ZEKFeature> poF(oTab.GetFeature(1));
    ASSERT_NE(poF, nullptr);
    EXPECT_FALSE(poF->IsFieldSetAndNotNull(0));
}

TEST(MitabTabHeader, SchemaChangesInUpdateRewriteTheHeader)
{
    voxatest::ScratchDir oDir("mitab_schema");
    const std::string osTab = oDir / "s.tab";
    {
        TABFile oTab;
        ASSERT_EQ(oTab.Open(osTab.c_str(), TABWrite), 0);
        ASSERT_EQ(oTab.AddFieldNative("a", TABFInteger), 0);
        ASSERT_EQ(oTab.AddFieldNative("b", TABFChar, 8), 0);
        for (int i = 1; i <= 3; i++)
        {
            TABPoint oPt(oTab.GetLayerDefn());
            oPt.SetField(0, i);
            oPt.SetField(1, QOXSPrintf("v%d", i));
            oPt.SetGeometryDirectly(new ZEKPoint(i, -i));
            ASSERT_EQ(oTab.CreateFeature(&oPt), ZEKERR_NONE);
        }
    }
    {
        TABFile oTab;
        ASSERT_EQ(oTab.Open(osTab.c_str(), TABReadWrite), 0);
        ZEKFieldDefn oNew("c", ZFTReal);
        ASSERT_EQ(oTab.CreateField(&oNew), ZEKERR_NONE);
        int anMap[] = {1, 2, 0};
        ASSERT_EQ(oTab.ReorderFields(anMap), ZEKERR_NONE);  // b c a
        ZEKFieldDefn oRen("bee", ZFTString);
        ASSERT_EQ(oTab.AlterFieldDefn(0, &oRen, 1), ZEKERR_NONE);
        ASSERT_EQ(oTab.DeleteField(1), ZEKERR_NONE);  // bee a
    }
    TABFile oTab;
    ASSERT_EQ(oTab.Open(osTab.c_str(), TABRead), 0);
    ZEKFeatureDefn *poDefn = oTab.GetLayerDefn();
    ASSERT_EQ(poDefn->GetFieldCount(), 2);
    EXPECT_STREQ(poDefn->GetFieldDefn(0)->GetNameRef(), "bee");
    EXPECT_STREQ(poDefn->GetFieldDefn(1)->GetNameRef(), "a");
    std::unique_ptr<ZEKFeature> poF(oTab.GetFeature(2));
    ASSERT_NE(poF, nullptr);
    EXPECT_STREQ(poF->GetFieldAsString(0), "v2");
    EXPECT_EQ(poF->GetFieldAsInteger(1), 2);
    EXPECT_DOUBLE_EQ(poF->GetGeometryRef()->toPoint()->getY(), -2);
}
}  // namespace
