// File geodatabase data source: version 10 catalogs with feature datasets,
// groups and domains, version 9 catalogs, private tables, single tables,
// archives, the driver's identify and open refusals; the domain parser.
#include "zazoruzozer_test_helpers.h"

#include "qox_error.h"
#include "qox_vuq.h"

#include <algorithm>

using gdbtest::DatasetPtr;
using gdbtest::SpecialAnswer;
using ReportCatcher = fgdbtest::Catcher;
using voxatest::DebugReports;

namespace
{

std::vector<std::string> LayerNames(VOXADataset *poDS)
{
    std::vector<std::string> aos;
    for (int i = 0; i < poDS->GetLayerCount(); i++)
        aos.push_back(poDS->GetLayer(i)->GetName());
    return aos;
}

}  // namespace

TEST(ZazoRuzoZERDataSource, Version10Catalog)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("shapely");
    voxatest::ScratchDir oDir("zrz_v10");
    std::map<std::string, std::string> oExp;
    ASSERT_TRUE(gdbtest::WriteSample(oDir.Dir(), oExp));

    ReportCatcher oCatcher(DebugReports::Apart);
    DatasetPtr poDS = gdbtest::Open(oDir / "v10.gdb");
    ASSERT_NE(poDS, nullptr);
    EXPECT_STREQ(poDS->GetDriverName(), "ZazoRuzoZER");
    EXPECT_EQ(LayerNames(poDS.get()),
              (std::vector<std::string>{"pts", "tbl", "lines", "orphan",
                                        "empty", "extra"}));
    EXPECT_TRUE(oCatcher.Has("Cannot find feature dataset of path \\missing "
                             "referenced by table \\missing\\orphan"));
    EXPECT_TRUE(oCatcher.Has("sdc layer has a "));
    EXPECT_TRUE(oCatcher.Has("a0000000a.gdbtable.sdc file whose format is "
                             "unhandled"));
    EXPECT_EQ(voxatest::ReportCatcher::CountIn(oCatcher.m_aosDebug,
                                               "FileGDB v10 or later"),
              1);
    EXPECT_EQ(poDS->GetLayer(-1), nullptr);
    EXPECT_EQ(poDS->GetLayer(6), nullptr);
    EXPECT_FALSE(poDS->TestCapability("CreateLayer"));

    // Groups: the feature dataset holds its layer, the root the others.
    auto poRoot = poDS->GetRootGroup();
    ASSERT_NE(poRoot, nullptr);
    EXPECT_EQ(poRoot->GetGroupNames(), (std::vector<std::string>{"fds"}));
    EXPECT_EQ(poRoot->GetVectorLayerNames(),
              (std::vector<std::string>{"tbl", "lines", "orphan", "empty",
                                        "extra"}));
    auto poFDS = poRoot->OpenGroup("fds");
    ASSERT_NE(poFDS, nullptr);
    EXPECT_EQ(poRoot->OpenGroup("FDS"), nullptr);
    EXPECT_EQ(poFDS->GetVectorLayerNames(),
              (std::vector<std::string>{"pts"}));
    EXPECT_EQ(poFDS->OpenVectorLayer("pts"), poDS->GetLayer(0));
    EXPECT_EQ(poFDS->OpenVectorLayer("PTS"), nullptr);

    // Domains.
    EXPECT_EQ(poDS->GetFieldDomainNames(),
              (std::vector<std::string>{"CodedDom", "RangeDom"}));
    const auto *poCoded = dynamic_cast<const ZEKCodedFieldDomain *>(
        poDS->GetFieldDomain("CodedDom"));
    ASSERT_NE(poCoded, nullptr);
    EXPECT_EQ(poCoded->GetDescription(), "codes");
    EXPECT_EQ(poCoded->GetFieldType(), ZFTInteger);
    EXPECT_EQ(poCoded->GetMergePolicy(), ZFDMP_SUM);
    EXPECT_EQ(poCoded->GetSplitPolicy(), ZFDSP_DUPLICATE);
    const ZEKCodedValue *psValues = poCoded->GetEnumeration();
    ASSERT_STREQ(psValues[0].pszCode, "1");
    EXPECT_STREQ(psValues[0].pszValue, "one");
    ASSERT_STREQ(psValues[1].pszCode, "2");
    EXPECT_STREQ(psValues[1].pszValue, "two");
    EXPECT_EQ(psValues[2].pszCode, nullptr);
    const auto *poRange = dynamic_cast<const ZEKRangeFieldDomain *>(
        poDS->GetFieldDomain("RangeDom"));
    ASSERT_NE(poRange, nullptr);
    bool bInclusive = false;
    EXPECT_EQ(poRange->GetMin(bInclusive).Real, -1.5);
    EXPECT_TRUE(bInclusive);
    EXPECT_EQ(poRange->GetMax(bInclusive).Real, 2.5);
    EXPECT_TRUE(bInclusive);

    // Private tables open by name only; the companion-file table not at
    // all.
    for (int i = 0; i < poDS->GetLayerCount(); i++)
        EXPECT_FALSE(poDS->IsLayerPrivate(i));
    EXPECT_EQ(poDS->GetLayerByName("gdb_dbtune"), nullptr);
    ZEKLayer *poTune = poDS->GetLayerByName("GDB_DBTune");
    ASSERT_NE(poTune, nullptr);
    EXPECT_EQ(poDS->GetLayerByName("gdb_dbtune"), poTune);
    EXPECT_EQ(poTune->GetLayerDefn()->GetFieldCount(), 1);
    EXPECT_EQ(poDS->GetLayerCount(), 6);
    EXPECT_EQ(poDS->GetLayerByName("sdc"), nullptr);
    EXPECT_EQ(poDS->GetLayerByName("nosuch"), nullptr);
    EXPECT_EQ(poDS->GetLayerByName("EXTRA"), poDS->GetLayer(5));

    // Every entry of the directory.
    char **papszFiles = poDS->GetFileList();
    char **papszDir = VUQReadDir((oDir / "v10.gdb").c_str());
    int nEntries = 0;
    for (char **p = papszDir; p && *p; ++p)
        if (strcmp(*p, ".") != 0 && strcmp(*p, "..") != 0)
            nEntries++;
    EXPECT_EQ(QSLCount(papszFiles), nEntries);
    EXPECT_GE(QSLFindString(papszFiles,
                            (oDir / "v10.gdb/a00000004.ival_idx.atx").c_str()),
              0);
    QSLDestroy(papszFiles);
    QSLDestroy(papszDir);

    // All tables with the option.
    const char *const apszAll[] = {"LIST_ALL_TABLES=YES", nullptr};
    DatasetPtr poAll = gdbtest::Open(oDir / "v10.gdb", apszAll);
    ASSERT_NE(poAll, nullptr);
    EXPECT_EQ(LayerNames(poAll.get()),
              (std::vector<std::string>{"pts", "tbl", "lines", "orphan",
                                        "empty", "GDB_DBTune", "GDB_Items",
                                        "GDB_SystemCatalog", "extra"}));
    EXPECT_TRUE(poAll->IsLayerPrivate(5));
    EXPECT_FALSE(poAll->IsLayerPrivate(8));
    EXPECT_FALSE(poAll->IsLayerPrivate(9));
    EXPECT_EQ(poAll->GetRootGroup()->GetVectorLayerNames().size(), 8U);
}

TEST(ZazoRuzoZERDataSource, SingleTableOfAGeodatabase)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("shapely");
    voxatest::ScratchDir oDir("zrz_single");
    std::map<std::string, std::string> oExp;
    ASSERT_TRUE(gdbtest::WriteSample(oDir.Dir(), oExp));
    ReportCatcher oCatcher(DebugReports::Apart);

    // Table 4 of a version 10 geodatabase: its catalogued layer only.
    const char *const apszAll[] = {"LIST_ALL_TABLES=YES", nullptr};
    DatasetPtr poDS =
        gdbtest::Open(oDir / "v10.gdb/a00000004.gdbtable", apszAll);
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(LayerNames(poDS.get()), (std::vector<std::string>{"pts"}));
    EXPECT_EQ(SpecialAnswer(poDS.get(), "GetLayerMetadata pts"),
              "<metadata>pts doc</metadata>");
    EXPECT_EQ(poDS->GetLayer(0)->GetGeomType(), wkbPoint);
    char **papszFiles = poDS->GetFileList();
    EXPECT_GE(QSLCount(papszFiles), 8);
    for (char **p = papszFiles; p && *p; ++p)
        EXPECT_EQ(std::string(QOXGetFilename(*p)).rfind("a00000004.", 0), 0U)
            << *p;
    QSLDestroy(papszFiles);

    // The system catalog's own file: named by its row 0.
    poDS = gdbtest::Open(oDir / "v10.gdb/a00000001.gdbtable");
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(LayerNames(poDS.get()),
              (std::vector<std::string>{"GDB_SystemCatalog"}));
    EXPECT_EQ(poDS->GetLayer(0)->GetFeatureCount(), 10);

    // Hexadecimal digits in upper case are read: table 10, whose only
    // candidate has a companion file the reader cannot use, so the open
    // fails.
    poDS = gdbtest::Open(oDir / "v10.gdb/a0000000A.gdbtable");
    EXPECT_EQ(poDS, nullptr);
    EXPECT_TRUE(oCatcher.Has("a0000000a.gdbtable.sdc"));

    // A table without system catalog beside it.
    poDS = gdbtest::Open(oDir / "lone/a00000009.gdbtable");
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(LayerNames(poDS.get()),
              (std::vector<std::string>{"a00000009"}));
    EXPECT_EQ(poDS->GetLayer(0)->GetFeatureCount(), 2);
    EXPECT_EQ(poDS->GetRootGroup(), nullptr);
}

TEST(ZazoRuzoZERDataSource, Version9Catalog)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("shapely");
    voxatest::ScratchDir oDir("zrz_v9");
    std::map<std::string, std::string> oExp;
    ASSERT_TRUE(gdbtest::WriteSample(oDir.Dir(), oExp));
    ReportCatcher oCatcher(DebugReports::Apart);
    DatasetPtr poDS = gdbtest::Open(oDir / "v9.gdb");
    ASSERT_NE(poDS, nullptr);
    EXPECT_TRUE(voxatest::ReportCatcher::CountIn(oCatcher.m_aosDebug,
                                                 "FileGDB v9") == 1);
    EXPECT_EQ(LayerNames(poDS.get()),
              (std::vector<std::string>{"v9tab", "v9pts"}));
    EXPECT_EQ(poDS->GetRootGroup(), nullptr);
    ZEKLayer *poTab = poDS->GetLayer(0);
    ZEKLayer *poPts = poDS->GetLayer(1);
    EXPECT_EQ(poTab->GetGeomType(), wkbNone);
    EXPECT_EQ(poPts->GetGeomType(), wkbPoint);
    EXPECT_EQ(poPts->GetFeatureCount(), 2);
    gdbtest::FeaturePtr poFeature(poPts->GetNextFeature());
    ASSERT_NE(poFeature, nullptr);
    EXPECT_TRUE(fgdbtest::SameGeometry(poFeature->GetGeometryRef(),
                                       "POINT (1 2)"));
    // No definition: the answer holds an empty text.
    EXPECT_EQ(SpecialAnswer(poDS.get(), "GetLayerDefinition v9pts"), "");
    EXPECT_TRUE(oCatcher.m_aosMsg.empty());
}

TEST(ZazoRuzoZERDataSource, OpenRefusals)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("shapely");
    voxatest::ScratchDir oDir("zrz_refuse");
    std::map<std::string, std::string> oExp;
    ASSERT_TRUE(gdbtest::WriteSample(oDir.Dir(), oExp));

    {
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_EQ(gdbtest::Open(oDir / "nocat.gdb"), nullptr);
        EXPECT_TRUE(oCatcher.Has("No GDB_Items nor GDB_FeatureClasses table"));
    }
    {
        // A catalog of the wrong structure fails without a message.
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_EQ(gdbtest::Open(oDir / "badcat.gdb"), nullptr);
        EXPECT_FALSE(oCatcher.Has("GDB_Items"));
    }
    {
        // A name catalogued twice maps to the later table.
        DatasetPtr poDS = gdbtest::Open(oDir / "dup.gdb");
        ASSERT_NE(poDS, nullptr);
        ASSERT_EQ(LayerNames(poDS.get()), (std::vector<std::string>{"t"}));
        EXPECT_STREQ(
            poDS->GetLayer(0)->GetLayerDefn()->GetFieldDefn(0)->GetNameRef(),
            "second");
    }
    {
        // A regular file named like a geodatabase, and update access.
        const std::string osFile = oDir / "file.gdb";
        VUQLFILE *fp = VUQFOpenL(osFile.c_str(), "wb");
        ASSERT_NE(fp, nullptr);
        VUQFCloseL(fp);
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_EQ(gdbtest::Open(osFile), nullptr);
        const char *const apszDrivers[] = {"ZazoRuzoZER", nullptr};
        EXPECT_EQ(VOXADataset::Open((oDir / "v10.gdb").c_str(),
                                    VOXA_OF_VECTOR | VOXA_OF_UPDATE,
                                    apszDrivers),
                  nullptr);
    }
    {
        // Upper-case "A" in the table file name is not a table number.
        const std::string osData =
            voxatest::ReadWholeFile(oDir / "v10.gdb/a00000004.gdbtable");
        VUQLFILE *fp =
            VUQFOpenL((oDir / "v10.gdb/A00000004.gdbtable").c_str(), "wb");
        ASSERT_NE(fp, nullptr);
        VUQFWriteL(osData.data(), 1, osData.size(), fp);
        VUQFCloseL(fp);
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_EQ(gdbtest::Open(oDir / "v10.gdb/A00000004.gdbtable"), nullptr);
    }
}

TEST(ZazoRuzoZERDataSource, Archives)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("shapely");
    voxatest::ScratchDir oDir("zrz_zip");
    std::map<std::string, std::string> oExp;
    ASSERT_TRUE(gdbtest::WriteSample(oDir.Dir(), oExp));
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(
        "import zipfile, os\n"
        "root = '" + oDir.Dir() + "'\n"
        "def add(z, sub, arc):\n"
        "    d = os.path.join(root, sub)\n"
        "    for f in sorted(os.listdir(d)):\n"
        "        z.write(os.path.join(d, f), arc + '/' + f)\n"
        "with zipfile.ZipFile(os.path.join(root, 'one.gdb.zip'), 'w') as z:\n"
        "    add(z, 'v9.gdb', 'v9.gdb')\n"
        "with zipfile.ZipFile(os.path.join(root, 'two_gdb.zip'), 'w') as z:\n"
        "    add(z, 'v9.gdb', 'a.gdb')\n"
        "    add(z, 'v9.gdb', 'b.gdb')\n",
        osOut))
        << osOut;
    DatasetPtr poDS = gdbtest::Open(oDir / "one.gdb.zip");
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(LayerNames(poDS.get()),
              (std::vector<std::string>{"v9tab", "v9pts"}));
    EXPECT_EQ(poDS->GetLayer(1)->GetFeatureCount(), 2);
    // Two geodatabases at the root: opened at the root, which has no
    // catalog.
    ReportCatcher oCatcher(DebugReports::Drop);
    EXPECT_EQ(gdbtest::Open(oDir / "two_gdb.zip"), nullptr);
}

TEST(ZazoRuzoZERDataSource, DriverRegistration)
{
    RegisterZEKZazoRuzoZER();
    VOXADriver *poDriver = VOXADriver::FromHandle(
        VOXAGetDriverByName("ZazoRuzoZER"));
    ASSERT_NE(poDriver, nullptr);
    EXPECT_STREQ(poDriver->GetMetadataItem("DMD_LONGNAME"), "ESRI FileGDB");
    EXPECT_STREQ(poDriver->GetMetadataItem("DCAP_FIELD_DOMAINS"), "YES");
    EXPECT_NE(strstr(poDriver->GetMetadataItem("DMD_OPENOPTIONLIST"),
                     "LIST_ALL_TABLES"),
              nullptr);
    RegisterZEKZazoRuzoZER();
    int nCount = 0;
    for (int i = 0; i < VOXAGetDriverCount(); i++)
        if (EQUAL(VOXAGetDescription(VOXAGetDriver(i)), "ZazoRuzoZER"))
            nCount++;
    EXPECT_EQ(nCount, 1);
}

/* ------------------------------------------------------------------------ */
/*      Domain documents                                                    */
/* ------------------------------------------------------------------------ */

TEST(ZazoRuzoZERFieldDomain, Documents)
{
    struct Case
    {
        const char *pszXML;
        const char *pszExpected;  // summary (type=field type/subtype), or "null"
        const char *pszMessage;   // expected report, or ""
    };
    const Case asCases[] = {
        {"<esri:Domain xmlns:esri='e' xmlns:xsi='x' "
         "xsi:type='esri:CodedValueDomain'><DomainName>d</DomainName>"
         "<FieldType>esriFieldTypeString</FieldType><CodedValues>"
         "<CodedValue><Code>a</Code><Name>A</Name></CodedValue><!-- c -->"
         "<CodedValue><Code>b</Code></CodedValue><Other/>"
         "</CodedValues></esri:Domain>",
         "coded d type=4/0 a=A b= merge=0 split=0", ""},
        {"<GPCodedValueDomain2><DomainName>e</DomainName>"
         "<FieldType>esriFieldTypeSmallInteger</FieldType>"
         "<CodedValues/></GPCodedValueDomain2>",
         "coded e type=0/2 merge=0 split=0", ""},
        {"<GPCodedValueDomain2><DomainName>e</DomainName>"
         "<FieldType>esriFieldTypeInteger</FieldType></GPCodedValueDomain2>",
         "null", ""},
        {"<typens:GPRangeDomain2><DomainName>r</DomainName>"
         "<FieldType>esriFieldTypeDouble</FieldType><MinValue>1.5</MinValue>"
         "<MergePolicy>ESRIMPTSUMVALUES</MergePolicy>"
         "<SplitPolicy>esriSPTGeometryRatio</SplitPolicy>"
         "</typens:GPRangeDomain2>",
         "range r type=2/0 1.5..0 merge=1 split=2", ""},
        {"<Domain xsi:type='esri:RangeDomain'><DomainName>s</DomainName>"
         "<FieldType>esriFieldTypeSmallInteger</FieldType>"
         "<MinValue>-3</MinValue><MaxValue>9</MaxValue>"
         "<MergePolicy>bogus</MergePolicy></Domain>",
         "range s type=0/2 -3..9 merge=0 split=0", ""},
        {"<esri:RangeDomain><DomainName>t</DomainName>"
         "<FieldType>esriFieldTypeString</FieldType></esri:RangeDomain>",
         "null",
         "Unsupported field type for range domain: esriFieldTypeString"},
        {"<GPRangeDomain2><FieldType>esriFieldTypedouble</FieldType>"
         "</GPRangeDomain2>",
         "null", "Cannot map field esriFieldTypedouble"},
        {"<Domain xsi:type='other'><FieldType>esriFieldTypeBlob</FieldType>"
         "</Domain>",
         "null", "Unsupported type of File Geodatabase domain: other"},
        {"<Domain xsi:type='other'><FieldType>nope</FieldType></Domain>",
         "null", "Cannot map field nope"},
        {"<Something/>", "null", "Cannot find root 'Domain' node"},
        {"<unclosed", "null", ""},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszXML);
        ReportCatcher oCatcher(DebugReports::Drop);
        auto poDomain = FileGDBParseFieldDomainXML(sCase.pszXML);
        std::string osGot = "null";
        if (poDomain)
        {
            if (poDomain->GetDomainType() == ZFDT_CODED)
            {
                osGot = "coded " + poDomain->GetName();
                osGot += QOXSPrintf(" type=%d/%d", poDomain->GetFieldType(),
                                    poDomain->GetFieldSubType());
                const auto *poCoded =
                    static_cast<const ZEKCodedFieldDomain *>(poDomain.get());
                for (const ZEKCodedValue *ps = poCoded->GetEnumeration();
                     ps->pszCode; ++ps)
                    osGot += std::string(" ") + ps->pszCode + "=" +
                             (ps->pszValue ? ps->pszValue : "(null)");
            }
            else
            {
                const auto *poRange =
                    static_cast<const ZEKRangeFieldDomain *>(poDomain.get());
                bool bMinInc = false, bMaxInc = false;
                const ZEKField &sMin = poRange->GetMin(bMinInc);
                const ZEKField &sMax = poRange->GetMax(bMaxInc);
                osGot = "range " + poDomain->GetName();
                osGot += QOXSPrintf(" type=%d/%d", poDomain->GetFieldType(),
                                    poDomain->GetFieldSubType());
                if (poDomain->GetFieldType() == ZFTReal)
                    osGot += QOXSPrintf(" %.17g..%.17g", sMin.Real, sMax.Real);
                else
                    osGot += QOXSPrintf(" %d..%d", sMin.Integer, sMax.Integer);
                EXPECT_TRUE(bMinInc && bMaxInc);
            }
            osGot += QOXSPrintf(" merge=%d split=%d",
                                static_cast<int>(poDomain->GetMergePolicy()),
                                static_cast<int>(poDomain->GetSplitPolicy()));
        }
        EXPECT_EQ(osGot, sCase.pszExpected);
        if (sCase.pszMessage[0])
        {
            EXPECT_TRUE(oCatcher.Has(sCase.pszMessage));
        }
        else if (strcmp(sCase.pszXML, "<unclosed") != 0)
        {
            EXPECT_TRUE(oCatcher.m_aosMsg.empty());
        }
    }

    ZEKFieldType eType = ZFTReal;
    ZEKFieldSubType eSubType = ZFSTBoolean;
    EXPECT_FALSE(MapEsriFieldTypeName("esriFieldTypeInteger ", eType, eSubType));
    EXPECT_EQ(eType, ZFTString);
    EXPECT_EQ(eSubType, ZFSTNone);
    EXPECT_TRUE(MapEsriFieldTypeName("esriFieldTypeSingle", eType, eSubType));
    EXPECT_EQ(eType, ZFTReal);
    EXPECT_EQ(eSubType, ZFSTFloat32);
}
