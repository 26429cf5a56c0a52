// Style tables (entries, lookups, iteration, files) and the style manager on
// strings (parts, references, building), with their flat functions.
#include <gtest/gtest.h>

#include "qox_conv.h"
#include "qox_vuq.h"
#include "style_test_errors.h"
#include "zek_featurestyle.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace
{

void WriteMemFile(const char *pszPath, const std::string &osText)
{
    VUQLFILE *fp = VUQFOpenL(pszPath, "wb");
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(VUQFWriteL(osText.data(), 1, osText.size(), fp), osText.size());
    VUQFCloseL(fp);
}

std::string ReadMemFile(const char *pszPath)
{
    vuq_l_offset nLen = 0;
    unsigned char *pabyData = VUQGetMemFileBuffer(pszPath, &nLen, FALSE);
    if (pabyData == nullptr)
        return "<missing>";
    return std::string(reinterpret_cast<const char *>(pabyData),
                       static_cast<size_t>(nLen));
}

TEST(ZEKStyleTable, EntriesAndLookups)
{
    ZEKStyleTable oTable;
    EXPECT_EQ(oTable.IsExist("roads"), -1);
    EXPECT_TRUE(oTable.AddStyle("roads", "PEN(c:#FF0000)"));
    EXPECT_TRUE(oTable.AddStyle("mainroad", "PEN(c:#000000,w:2px)"));
    EXPECT_TRUE(oTable.AddStyle("lakes", "BRUSH(fc:#0000FF)"));
    EXPECT_FALSE(oTable.AddStyle("roads", "PEN(c:#00FF00)"));
    EXPECT_FALSE(oTable.AddStyle(nullptr, "PEN(c:#00FF00)"));
    EXPECT_FALSE(oTable.AddStyle("x", nullptr));

    EXPECT_EQ(oTable.IsExist("mainroad"), 1);
    EXPECT_EQ(oTable.IsExist(nullptr), -1);
    EXPECT_STREQ(oTable.Find("lakes"), "BRUSH(fc:#0000FF)");
    // Names match whole: neither the tail of another name nor a parameter
    // name inside a style finds an entry.
    EXPECT_EQ(oTable.IsExist("road"), -1);
    EXPECT_EQ(oTable.IsExist("Roads"), -1);
    EXPECT_EQ(oTable.Find("c"), nullptr);
    EXPECT_EQ(oTable.Find("fc"), nullptr);
    EXPECT_TRUE(oTable.AddStyle("road", "PEN(c:#808080)"));
    EXPECT_STREQ(oTable.Find("road"), "PEN(c:#808080)");

    // Styles match ignoring case.
    EXPECT_STREQ(oTable.GetStyleName("pen(C:#000000,W:2PX)"), "mainroad");
    EXPECT_STREQ(oTable.GetLastStyleName(), "mainroad");
    EXPECT_EQ(oTable.GetStyleName("PEN(c:#123456)"), nullptr);
    EXPECT_STREQ(oTable.GetLastStyleName(), "mainroad");

    // ModifyStyle moves the entry to the end; RemoveStyle drops it.
    EXPECT_TRUE(oTable.ModifyStyle("roads", "PEN(c:#FFFF00)"));
    EXPECT_EQ(oTable.IsExist("roads"), 3);
    EXPECT_STREQ(oTable.Find("roads"), "PEN(c:#FFFF00)");
    EXPECT_TRUE(oTable.ModifyStyle("rivers", "PEN(c:#0000FF)"));
    EXPECT_FALSE(oTable.ModifyStyle("rivers", nullptr));
    EXPECT_TRUE(oTable.RemoveStyle("mainroad"));
    EXPECT_FALSE(oTable.RemoveStyle("mainroad"));
    EXPECT_EQ(oTable.IsExist("lakes"), 0);

    std::unique_ptr<ZEKStyleTable> poClone(oTable.Clone());
    oTable.Clear();
    EXPECT_EQ(oTable.Find("lakes"), nullptr);
    EXPECT_STREQ(poClone->Find("lakes"), "BRUSH(fc:#0000FF)");
    EXPECT_STREQ(poClone->Find("rivers"), "PEN(c:#0000FF)");
}

TEST(ZEKStyleTable, Iteration)
{
    ZEKStyleTable oTable;
    EXPECT_EQ(oTable.GetNextStyle(), nullptr);
    oTable.AddStyle("a", "PEN(c:#000001)");
    oTable.AddStyle("b", "SYMBOL(id:\"x:y\")");

    std::string osSeen;
    for (const char *psz = oTable.GetNextStyle(); psz != nullptr;
         psz = oTable.GetNextStyle())
        osSeen += std::string(oTable.GetLastStyleName()) + "=" + psz + "|";
    EXPECT_EQ(osSeen, "a=PEN(c:#000001)|b=SYMBOL(id:\"x:y\")|");
    EXPECT_EQ(oTable.GetNextStyle(), nullptr);
    oTable.ResetStyleStringReading();
    EXPECT_STREQ(oTable.GetNextStyle(), "PEN(c:#000001)");
}

TEST(ZEKStyleTable, FilesLoadSaveAndPrint)
{
    const char *pszFile = "/vuqmem/test_style_table/styles.txt";
    ZEKStyleTable oTable;
    oTable.AddStyle("roads", "PEN(c:#FF0000,w:2px)");
    oTable.AddStyle("label", "LABEL(t:\"a, b\")");
    ASSERT_TRUE(oTable.SaveStyleTable(pszFile));
    EXPECT_EQ(ReadMemFile(pszFile),
              "roads:PEN(c:#FF0000,w:2px)\nlabel:LABEL(t:\"a, b\")\n");

    ZEKStyleTable oLoaded;
    oLoaded.AddStyle("stale", "PEN(c:#000000)");
    ASSERT_TRUE(oLoaded.LoadStyleTable(pszFile));
    EXPECT_EQ(oLoaded.Find("stale"), nullptr);
    EXPECT_STREQ(oLoaded.Find("label"), "LABEL(t:\"a, b\")");

    // The printed form carries two header lines; loaded back, they are
    // ordinary entries, and a line without a colon is no style.
    FILE *fp = tmpfile();
    ASSERT_NE(fp, nullptr);
    oTable.Print(fp);
    rewind(fp);
    std::string osPrinted;
    char szBuf[256];
    size_t nRead;
    while ((nRead = fread(szBuf, 1, sizeof(szBuf), fp)) > 0)
        osPrinted.append(szBuf, nRead);
    fclose(fp);
    EXPECT_EQ(osPrinted, "#ZFS-Version: 1.0\n#StyleField: style\n"
                         "roads:PEN(c:#FF0000,w:2px)\n"
                         "label:LABEL(t:\"a, b\")\n");
    WriteMemFile(pszFile, osPrinted + "no colon here\n");
    ASSERT_TRUE(oLoaded.LoadStyleTable(pszFile));
    EXPECT_STREQ(oLoaded.GetNextStyle(), " 1.0");
    EXPECT_STREQ(oLoaded.GetLastStyleName(), "#ZFS-Version");
    EXPECT_STREQ(oLoaded.GetNextStyle(), " style");
    EXPECT_STREQ(oLoaded.GetNextStyle(), "PEN(c:#FF0000,w:2px)");
    EXPECT_STREQ(oLoaded.GetNextStyle(), "LABEL(t:\"a, b\")");
    EXPECT_EQ(oLoaded.GetNextStyle(), nullptr);

    // Failures: a missing file (reported by the loader, table left empty),
    // an empty file, an empty table (no file written), null names.
    {
        ErrorCollector oErrors;
        EXPECT_FALSE(oLoaded.LoadStyleTable("/vuqmem/test_style_table/none"));
        EXPECT_EQ(oErrors.Count(), 1u);
        EXPECT_EQ(oErrors.Errors()[0].no, QOXE_CannotOpen);
        EXPECT_EQ(oLoaded.GetNextStyle(), nullptr);
    }
    WriteMemFile(pszFile, "");
    EXPECT_FALSE(oLoaded.LoadStyleTable(pszFile));
    ZEKStyleTable oEmpty;
    const char *pszEmptyOut = "/vuqmem/test_style_table/empty.txt";
    EXPECT_FALSE(oEmpty.SaveStyleTable(pszEmptyOut));
    VUQStatRecord sStat;
    EXPECT_NE(VUQStatL(pszEmptyOut, &sStat), 0);
    EXPECT_FALSE(oEmpty.SaveStyleTable(nullptr));
    EXPECT_FALSE(oEmpty.LoadStyleTable(nullptr));
    VUQUnlink(pszFile);
}

TEST(ZEKStyleMgr, PartCountAndParts)
{
    ZEKStyleMgr oMgr;
    EXPECT_EQ(oMgr.GetPartCount(), 0);
    const struct
    {
        const char *pszStyle;
        int nCount;
    } asCounts[] = {
        {"", 1},
        {"PEN(c:#FF0000);", 1},
        {"PEN(c:#FF0000);;BRUSH(fc:#00FF00)", 3},
        {"PEN(c:#FF0000);BRUSH(fc:#00FF00);LABEL(t:x)", 3},
        // Counting ignores quotes.
        {"LABEL(t:\"a;b\")", 2},
    };
    for (const auto &sCase : asCounts)
        EXPECT_EQ(oMgr.GetPartCount(sCase.pszStyle), sCase.nCount)
            << sCase.pszStyle;

    // Splitting honours quotes and drops empty parts.
    const char *pszStyle = "PEN(c:#FF0000);;BRUSH(fc:#00FF00)";
    std::unique_ptr<ZEKStyleTool> poPart(oMgr.GetPart(1, pszStyle));
    ASSERT_NE(poPart, nullptr);
    EXPECT_EQ(poPart->GetType(), ZEKSTCBrush);
    EXPECT_STREQ(poPart->GetStyleString(), "BRUSH(fc:#00FF00)");
    EXPECT_EQ(oMgr.GetPart(2, pszStyle), nullptr);
    EXPECT_EQ(oMgr.GetPart(5, pszStyle), nullptr);
    EXPECT_EQ(oMgr.GetPart(-1, pszStyle), nullptr);
    EXPECT_EQ(oMgr.GetPart(0, "FOO(a:1)"), nullptr);
    EXPECT_EQ(oMgr.GetPart(0, "PEN()"), nullptr);
    EXPECT_EQ(oMgr.GetPart(0), nullptr);

    ASSERT_TRUE(oMgr.InitStyleString(
        "LABEL(t:\"a;b\",c:#FF0000);symbol(id:\"zek-sym-2\")"));
    poPart.reset(oMgr.GetPart(0));
    ASSERT_NE(poPart, nullptr);
    ASSERT_EQ(poPart->GetType(), ZEKSTCLabel);
    int bNull = TRUE;
    EXPECT_STREQ(static_cast<ZEKStyleLabel *>(poPart.get())->TextString(bNull),
                 "a;b");
    poPart.reset(oMgr.GetPart(1));
    ASSERT_NE(poPart, nullptr);
    EXPECT_EQ(poPart->GetType(), ZEKSTCSymbol);
}

TEST(ZEKStyleMgr, ReferencesAndNamedStyles)
{
    ZEKStyleTable oTable;
    oTable.AddStyle("roads", "PEN(c:#FF0000)");
    ZEKStyleMgr oMgr(&oTable);
    EXPECT_EQ(oMgr.GetDataSetStyleTable(), &oTable);

    EXPECT_TRUE(oMgr.InitStyleString("@roads"));
    EXPECT_STREQ(oMgr.GetStyleString(), "PEN(c:#FF0000)");
    EXPECT_FALSE(oMgr.InitStyleString("@absent"));
    EXPECT_EQ(oMgr.GetStyleString(), nullptr);
    EXPECT_TRUE(oMgr.InitStyleString(nullptr));
    EXPECT_EQ(oMgr.GetStyleString(), nullptr);

    EXPECT_STREQ(oMgr.GetStyleByName("roads"), "PEN(c:#FF0000)");
    EXPECT_EQ(oMgr.GetStyleByName("rivers"), nullptr);
    EXPECT_STREQ(oMgr.GetStyleName("pen(c:#ff0000)"), "roads");
    EXPECT_EQ(oMgr.GetStyleName(), nullptr);

    // AddStyle records the current string when no style is given.
    ASSERT_TRUE(oMgr.InitStyleString("BRUSH(fc:#00FF00)"));
    EXPECT_TRUE(oMgr.AddStyle("parks"));
    EXPECT_STREQ(oTable.Find("parks"), "BRUSH(fc:#00FF00)");
    EXPECT_STREQ(oMgr.GetStyleName(), "parks");
    EXPECT_FALSE(oMgr.AddStyle("parks", "BRUSH(fc:#000000)"));

    ZEKStyleMgr oNoTable;
    EXPECT_FALSE(oNoTable.InitStyleString("@roads"));
    EXPECT_FALSE(oNoTable.AddStyle("x", "PEN(c:#000000)"));
    EXPECT_EQ(oNoTable.GetStyleByName("roads"), nullptr);
    EXPECT_EQ(oNoTable.GetStyleName("PEN(c:#FF0000)"), nullptr);
}

TEST(ZEKStyleMgr, BuildFromParts)
{
    ZEKStyleMgr oMgr;
    ZEKStylePen oPen;
    oPen.SetColor("#0000FF");
    oPen.SetUnit(ZEKSTUPixel);
    oPen.SetWidth(3);
    EXPECT_TRUE(oMgr.AddPart(&oPen));
    EXPECT_STREQ(oMgr.GetStyleString(), "PEN(c:#0000FF,w:3.000000px)");
    ZEKStyleLabel oLabel;
    oLabel.SetTextString("N, 1");
    EXPECT_TRUE(oMgr.AddPart(&oLabel));
    EXPECT_TRUE(oMgr.AddPart("BRUSH(fc:#00FF00)"));
    EXPECT_STREQ(oMgr.GetStyleString(),
                 "PEN(c:#0000FF,w:3.000000px);LABEL(t:\"N, 1\");"
                 "BRUSH(fc:#00FF00)");

    ZEKStyleBrush oEmpty;  // no part string, nothing set
    EXPECT_FALSE(oMgr.AddPart(&oEmpty));
    EXPECT_FALSE(oMgr.AddPart(static_cast<ZEKStyleTool *>(nullptr)));
    EXPECT_FALSE(oMgr.AddPart(static_cast<const char *>(nullptr)));
    EXPECT_EQ(oMgr.GetPartCount(), 3);

    // The built string reads back part by part.
    std::unique_ptr<ZEKStyleTool> poPart(oMgr.GetPart(1));
    ASSERT_NE(poPart, nullptr);
    int bNull = TRUE;
    EXPECT_STREQ(static_cast<ZEKStyleLabel *>(poPart.get())->TextString(bNull),
                 "N, 1");
}

TEST(ZEKStyleMgr, FlatInterface)
{
    ZEKStyleTableH hTable = ZEK_STBL_Create();
    ASSERT_NE(hTable, nullptr);
    EXPECT_TRUE(ZEK_STBL_AddStyle(hTable, "roads", "PEN(c:#FF0000)"));
    EXPECT_STREQ(ZEK_STBL_Find(hTable, "roads"), "PEN(c:#FF0000)");

    ZEKStyleMgrH hSM = ZEK_SM_Create(hTable);
    ASSERT_NE(hSM, nullptr);
    EXPECT_TRUE(ZEK_SM_InitStyleString(hSM, "@roads"));
    EXPECT_EQ(ZEK_SM_GetPartCount(hSM, nullptr), 1);
    ZEKStyleToolH hST = ZEK_SM_GetPart(hSM, 0, nullptr);
    ASSERT_NE(hST, nullptr);
    EXPECT_EQ(ZEK_ST_GetType(hST), ZEKSTCPen);
    EXPECT_TRUE(ZEK_SM_AddPart(hSM, hST));
    ZEK_ST_Destroy(hST);
    EXPECT_TRUE(ZEK_SM_AddStyle(hSM, "double", nullptr));
    EXPECT_STREQ(ZEK_STBL_Find(hTable, "double"),
                 "PEN(c:#FF0000);PEN(c:#FF0000)");

    const char *pszFile = "/vuqmem/test_style_table/flat.txt";
    EXPECT_TRUE(ZEK_STBL_SaveStyleTable(hTable, pszFile));
    ZEKStyleTableH hLoaded = ZEK_STBL_Create();
    EXPECT_TRUE(ZEK_STBL_LoadStyleTable(hLoaded, pszFile));
    ZEK_STBL_ResetStyleStringReading(hLoaded);
    EXPECT_STREQ(ZEK_STBL_GetNextStyle(hLoaded), "PEN(c:#FF0000)");
    EXPECT_STREQ(ZEK_STBL_GetLastStyleName(hLoaded), "roads");
    VUQUnlink(pszFile);

    ZEK_SM_Destroy(hSM);
    ZEK_SM_Destroy(nullptr);
    ZEK_STBL_Destroy(hLoaded);
    ZEK_STBL_Destroy(hTable);
    ZEK_STBL_Destroy(nullptr);
}

TEST(ZEKStyleMgr, FlatNullArguments)
{
    ZEKStyleMgrH hSM = ZEK_SM_Create(nullptr);
    ZEKStyleTableH hTable = ZEK_STBL_Create();
    const struct
    {
        const char *pszMsg;
        std::function<void()> fn;
    } asCases[] = {
        {"Pointer 'hSM' is NULL in 'ZEK_SM_InitStyleString'.\n",
         [] { EXPECT_EQ(ZEK_SM_InitStyleString(nullptr, "PEN(c:#1)"), 0); }},
        {"Pointer 'hFeat' is NULL in 'ZEK_SM_InitFromFeature'.\n",
         [&] { EXPECT_EQ(ZEK_SM_InitFromFeature(hSM, nullptr), nullptr); }},
        {"Pointer 'hSM' is NULL in 'ZEK_SM_GetPartCount'.\n",
         [] { EXPECT_EQ(ZEK_SM_GetPartCount(nullptr, "a"), 0); }},
        {"Pointer 'hSM' is NULL in 'ZEK_SM_GetPart'.\n",
         [] { EXPECT_EQ(ZEK_SM_GetPart(nullptr, 0, "PEN(c:#1)"), nullptr); }},
        {"Pointer 'hST' is NULL in 'ZEK_SM_AddPart'.\n",
         [&] { EXPECT_EQ(ZEK_SM_AddPart(hSM, nullptr), 0); }},
        {"Pointer 'pszStyleName' is NULL in 'ZEK_SM_AddStyle'.\n",
         [&] { EXPECT_EQ(ZEK_SM_AddStyle(hSM, nullptr, "PEN(c:#1)"), 0); }},
        {"Pointer 'hStyleTable' is NULL in 'ZEK_STBL_AddStyle'.\n",
         [] { EXPECT_EQ(ZEK_STBL_AddStyle(nullptr, "a", "PEN(c:#1)"), 0); }},
        {"Pointer 'pszName' is NULL in 'ZEK_STBL_Find'.\n",
         [&] { EXPECT_EQ(ZEK_STBL_Find(hTable, nullptr), nullptr); }},
        {"Pointer 'hStyleTable' is NULL in 'ZEK_STBL_GetNextStyle'.\n",
         [] { EXPECT_EQ(ZEK_STBL_GetNextStyle(nullptr), nullptr); }},
        {"Pointer 'hStyleTable' is NULL in 'ZEK_STBL_GetLastStyleName'.\n",
         [] { EXPECT_EQ(ZEK_STBL_GetLastStyleName(nullptr), nullptr); }},
        {"Pointer 'hStyleTable' is NULL in "
         "'ZEK_STBL_ResetStyleStringReading'.\n",
         [] { ZEK_STBL_ResetStyleStringReading(nullptr); }},
        {"Pointer 'pszFilename' is NULL in 'ZEK_STBL_LoadStyleTable'.\n",
         [&] { EXPECT_EQ(ZEK_STBL_LoadStyleTable(hTable, nullptr), 0); }},
        {"Pointer 'hStyleTable' is NULL in 'ZEK_STBL_SaveStyleTable'.\n",
         [] { EXPECT_EQ(ZEK_STBL_SaveStyleTable(nullptr, "/vuqmem/x"), 0); }},
    };
    for (const auto &sCase : asCases)
    {
        ErrorCollector oErrors;
        sCase.fn();
        ASSERT_EQ(oErrors.Count(), 1u) << sCase.pszMsg;
        EXPECT_EQ(oErrors.Errors()[0].type, QE_Failure);
        EXPECT_EQ(oErrors.Errors()[0].no, QOXE_NullObject);
        EXPECT_EQ(oErrors.Msg(), sCase.pszMsg);
    }
    ZEK_SM_Destroy(hSM);
    ZEK_STBL_Destroy(hTable);
}

}  // namespace
