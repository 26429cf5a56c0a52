// The "MapInfo File" driver: registration and its option lists, the
// identification of ".tab", ".mif" and ".mid" names, the refusals of the
// open road, creation of directory datasets, the CREATE INDEX statement and
// the list of files.
#include "mitab_test_helpers.h"

#include "../../../../zek/zeksf_frmts/mitab/mitab_zekdriver.h"

#include "qox_minixml.h"
#include "qox_string.h"
#include "voxa_frmts.h"

#include <memory>

using namespace mitabtest;

namespace
{

VOXADriver *TABDriver()
{
    RegisterZEKTAB();
    return GetVOXADriverManager()->GetDriverByName("MapInfo File");
}

void WriteText(const std::string &osPath, const std::string &osText)
{
    WriteBytes(osPath, std::vector<unsigned char>(osText.begin(), osText.end()));
}

/* The option names of an option list, in order, with their attributes. */
std::vector<std::string> OptionSummary(const char *pszXML)
{
    std::vector<std::string> aos;
    QOXXMLNode *psRoot = QOXParseXMLString(pszXML);
    if (psRoot == nullptr)
        return aos;
    aos.push_back(psRoot->pszValue);
    for (QOXXMLNode *psOpt = psRoot->psFirstChild; psOpt; psOpt = psOpt->psNextSibling)
    {
        if (psOpt->eNodeType != QXT_Element)
            continue;
        std::string os = QOXGetXMLValue(psOpt, "name", "");
        for (const char *pszAttr : {"type", "default", "min", "max"})
        {
            const char *pszValue = QOXGetXMLValue(psOpt, pszAttr, nullptr);
            if (pszValue)
                os += std::string(" ") + pszAttr + "=" + pszValue;
        }
        for (QOXXMLNode *psValue = psOpt->psFirstChild; psValue;
             psValue = psValue->psNextSibling)
        {
            if (psValue->eNodeType == QXT_Element &&
                EQUAL(psValue->pszValue, "Value"))
                os += std::string(" |") + QOXGetXMLValue(psValue, "", "");
        }
        aos.push_back(os);
    }
    QOXDestroyXMLNode(psRoot);
    return aos;
}

}  // namespace

TEST(MitabDriver, RegistersOnceWithItsMetadata)
{
    VOXADriver *poDriver = TABDriver();
    ASSERT_NE(poDriver, nullptr);
    const int nCount = GetVOXADriverManager()->GetDriverCount();
    RegisterZEKTAB();
    EXPECT_EQ(GetVOXADriverManager()->GetDriverCount(), nCount);

    const std::pair<const char *, const char *> asItems[] = {
        {"DCAP_VECTOR", "YES"},
        {"DMD_LONGNAME", "MapInfo File"},
        {"DMD_EXTENSIONS", "tab mif mid"},
        {"DMD_HELPTOPIC", "drivers/vector/mitab.html"},
        {"DCAP_VIRTUALIO", "YES"},
        {"DMD_CREATIONFIELDDATATYPES",
         "Integer Real String Date DateTime Time"},
        {"DCAP_FEATURE_STYLES", "YES"},
    };
    for (const auto &sItem : asItems)
        EXPECT_STREQ(poDriver->GetMetadataItem(sItem.first), sItem.second)
            << sItem.first;
    EXPECT_STREQ(poDriver->GetDescription(), "MapInfo File");

    EXPECT_EQ(OptionSummary(poDriver->GetMetadataItem("DMD_CREATIONOPTIONLIST")),
              (std::vector<std::string>{
                  "CreationOptionList", "FORMAT type=string-select |MIF |TAB",
                  "SPATIAL_INDEX_MODE type=string-select default=QUICK |QUICK "
                  "|OPTIMIZED",
                  "BLOCKSIZE type=int default=512 min=512 max=32256",
                  "ENCODING type=string"}));
    EXPECT_EQ(
        OptionSummary(poDriver->GetMetadataItem("DS_LAYER_CREATIONOPTIONLIST")),
        (std::vector<std::string>{"LayerCreationOptionList",
                                  "BOUNDS type=string", "ENCODING type=string",
                                  "DESCRIPTION type=string"}));
    QOXXMLNode *psRoot =
        QOXParseXMLString(poDriver->GetMetadataItem("DMD_CREATIONOPTIONLIST"));
    ASSERT_NE(psRoot, nullptr);
    const QOXXMLNode *psEncoding = nullptr;
    for (const QOXXMLNode *psOpt = psRoot->psFirstChild; psOpt;
         psOpt = psOpt->psNextSibling)
    {
        if (psOpt->eNodeType == QXT_Element &&
            EQUAL(QOXGetXMLValue(psOpt, "name", ""), "ENCODING"))
            psEncoding = psOpt;
    }
    ASSERT_NE(psEncoding, nullptr);
    EXPECT_STREQ(
        QOXGetXMLValue(psEncoding, "description", ""),
        "to override the encoding interpretation of the DAT/MID with any "
        "encoding supported by QOXRecode or to \"\" to avoid any recoding "
        "(Neutral charset)");
    QOXDestroyXMLNode(psRoot);
}

TEST(MitabDriver, IdentifiesByNameAndHeaderBytes)
{
    VOXADriver *poDriver = TABDriver();
    ASSERT_NE(poDriver, nullptr);
    voxatest::ScratchDir oDir("mitab_ident");
    ASSERT_FALSE(oDir.Dir().empty());

    const std::string osFar = std::string(2000, ' ') + "Fields 1\n";
    struct Case
    {
        const char *pszName;
        std::string osContent;
        int nExpected;
    };
    const Case asCases[] = {
        {"a.mif", "anything", 1},
        {"b.MID", "", 1},
        {"c.tab", "!table\nDefinition Table\n  Fields 1\n", 1},
        {"d.TAB", "!table\nfields 1\n", 1},
        {"e.tab", "!table\nxcreate viewx\n", 1},
        {"f.tab", "\"\\IsSeamless\" = \"true\"\n", 1},
        {"g.tab", "!table\nDefinition Table\n", 0},
        {"h.tab", osFar, 0},
        {"i.dat", "Fields", 0},
        {"j.tab", "Field", 0},
    };
    for (const auto &sCase : asCases)
    {
        const std::string osPath = oDir / sCase.pszName;
        WriteText(osPath, sCase.osContent);
        VOXAOpenInfo oInfo(osPath.c_str(), VOXA_OF_VECTOR);
        EXPECT_EQ(poDriver->IdentifyFunc(&oInfo), sCase.nExpected)
            << sCase.pszName;
    }
    VOXAOpenInfo oDirInfo(oDir.Dir().c_str(), VOXA_OF_VECTOR);
    EXPECT_EQ(poDriver->IdentifyFunc(&oDirInfo), -1);
    const std::string osMissing = oDir / "missing.tab";
    VOXAOpenInfo oMissing(osMissing.c_str(), VOXA_OF_VECTOR);
    EXPECT_EQ(poDriver->IdentifyFunc(&oMissing), 0);
}

TEST(MitabDriver, OpenRefusalsAreSilent)
{
    VOXADriver *poDriver = TABDriver();
    ASSERT_NE(poDriver, nullptr);
    voxatest::ScratchDir oDir("mitab_open");
    ASSERT_FALSE(oDir.Dir().empty());
    WriteText(oDir / "pair.mid", "1,\"a\"\n");
    WriteText(oDir / "other.txt", "x");

    Catcher oCatcher;
    // MIF/MID pairs open read-only only.
    const std::string osMid = oDir / "pair.mid";
    VOXAOpenInfo oUpdate(osMid.c_str(), VOXA_OF_VECTOR | VOXA_OF_UPDATE);
    EXPECT_EQ(poDriver->OpenFunc(&oUpdate), nullptr);
    // A directory without MapInfo files is not a dataset.
    VOXAOpenInfo oDirInfo(oDir.Dir().c_str(), VOXA_OF_VECTOR);
    EXPECT_EQ(poDriver->OpenFunc(&oDirInfo), nullptr);
    const std::string osTxt = oDir / "other.txt";
    VOXAOpenInfo oTxt(osTxt.c_str(), VOXA_OF_VECTOR);
    EXPECT_EQ(poDriver->OpenFunc(&oTxt), nullptr);
    EXPECT_TRUE(oCatcher.m_aosMsg.empty());

    // Deleting what does not open fails without a message of its own.
    EXPECT_EQ(poDriver->DeleteFunc(osTxt.c_str()), QE_Failure);
    EXPECT_TRUE(oCatcher.m_aosMsg.empty());
    VUQStatRecord sStat;
    EXPECT_EQ(VUQStatL(osTxt.c_str(), &sStat), 0);
}

TEST(MitabDriver, CreatesDirectoryDatasets)
{
    VOXADriver *poDriver = TABDriver();
    ASSERT_NE(poDriver, nullptr);
    voxatest::ScratchDir oDir("mitab_create");
    ASSERT_FALSE(oDir.Dir().empty());

    const std::string osNew = oDir / "newdir";
    const char *const apszOptions[] = {"SPATIAL_INDEX_MODE=OPTIMIZED",
                                       "BLOCKSIZE=1024", nullptr};
    std::unique_ptr<VOXADataset> poDS(poDriver->CreateFunc(
        osNew.c_str(), 0, 0, 0, VDT_Unknown, apszOptions));
    ASSERT_NE(poDS, nullptr);
    VUQStatRecord sStat;
    ASSERT_EQ(VUQStatL(osNew.c_str(), &sStat), 0);
    EXPECT_TRUE(VUQ_ISDIR(sStat.st_mode));
    EXPECT_EQ(poDS->GetLayerCount(), 0);
    EXPECT_EQ(poDS->GetLayer(0), nullptr);
    EXPECT_TRUE(poDS->TestCapability("CreateLayer"));
    EXPECT_TRUE(poDS->TestCapability("createlayer"));
    EXPECT_TRUE(poDS->TestCapability("RandomLayerWrite "));
    EXPECT_FALSE(poDS->TestCapability("RandomLayerWrite"));
    EXPECT_STREQ(static_cast<ZEKTABDataSource *>(poDS.get())->GetName(),
                 osNew.c_str());

    // The file list takes the MapInfo extensions in any case.
    for (const char *pszName : {"a.tab", "a.MAP", "a.id", "a.dat", "a.ind",
                                "b.mif", "b.MID", "c.txt", "c.shp"})
        WriteText(osNew + "/" + pszName, "x");
    char **papszFiles = poDS->GetFileList();
    EXPECT_EQ(QSLCount(papszFiles), 7);
    EXPECT_EQ(QSLFindString(papszFiles, (osNew + "/a.MAP").c_str()) >= 0,
              true);
    EXPECT_LT(QSLFindString(papszFiles, (osNew + "/c.txt").c_str()), 0);
    QSLDestroy(papszFiles);

    // The six-word CREATE INDEX statement is the dataset's own.
    {
        Catcher oCatcher;
        EXPECT_EQ(poDS->ExecuteSQL("CREATE INDEX ON nolayer USING id",
                                   nullptr, nullptr),
                  nullptr);
        EXPECT_TRUE(oCatcher.Has("`CREATE INDEX ON nolayer USING id' failed "
                                 "failed, no such layer as `nolayer'."));
    }
    {
        // Five words go to the generic engine.
        Catcher oCatcher;
        ZEKLayer *poResult = poDS->ExecuteSQL("CREATE INDEX ON nolayer USING",
                                              nullptr, nullptr);
        if (poResult)
            poDS->ReleaseResultSet(poResult);
        EXPECT_FALSE(oCatcher.Has("no such layer as"));
    }

    // An existing file of that name, and a directory that cannot be made.
    WriteText(oDir / "plainfile", "x");
    {
        Catcher oCatcher;
        EXPECT_EQ(poDriver->CreateFunc((oDir / "plainfile").c_str(), 0, 0, 0,
                                       VDT_Unknown, nullptr),
                  nullptr);
        EXPECT_TRUE(oCatcher.Has("Attempt to create dataset named " +
                                 (oDir / "plainfile") +
                                 ",\nbut that is an existing file."));
        const std::string osDeep = oDir / "no/such/dir";
        EXPECT_EQ(poDriver->CreateFunc(osDeep.c_str(), 0, 0, 0, VDT_Unknown,
                                       nullptr),
                  nullptr);
        EXPECT_TRUE(oCatcher.Has("Unable to create directory " + osDeep + "."));
    }
    // Creating in an existing directory is allowed.
    std::unique_ptr<VOXADataset> poAgain(poDriver->CreateFunc(
        osNew.c_str(), 0, 0, 0, VDT_Unknown, nullptr));
    EXPECT_NE(poAgain, nullptr);
}
