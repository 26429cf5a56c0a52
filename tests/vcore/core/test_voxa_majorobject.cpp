// Major objects: description, flags, metadata by domain and the XML form of
// the metadata store.
#include "voxa_test_support.h"

#include "qox_minixml.h"

#include <memory>

namespace
{

using voxatest::ErrorCollector;

std::vector<std::string> ToVector(char **papszList)
{
    std::vector<std::string> aos;
    for (int i = 0; papszList != nullptr && papszList[i] != nullptr; ++i)
        aos.push_back(papszList[i]);
    return aos;
}

TEST(VOXAMajorObject, FreshObject)
{
    VOXAMajorObject oObj;
    EXPECT_EQ(oObj.GetMOFlags(), MO_VALID);
    EXPECT_STREQ(oObj.GetDescription(), "");
    char **papszDomains = oObj.GetMetadataDomainList();
    EXPECT_EQ(papszDomains, nullptr);
    EXPECT_EQ(oObj.GetMetadata(), nullptr);
    EXPECT_EQ(oObj.GetMetadata("never"), nullptr);
    EXPECT_EQ(oObj.GetMetadataItem("A"), nullptr);

    oObj.SetDescription("name");
    EXPECT_STREQ(oObj.GetDescription(), "name");
    oObj.SetMOFlags(MO_VALID | MO_PAM_CLASS);
    EXPECT_EQ(oObj.GetMOFlags(), MO_VALID | MO_PAM_CLASS);
}

TEST(VOXAMajorObject, SettersMarkMetadataChanged)
{
    VOXAMajorObject oObj;
    oObj.SetMetadataItem("A", "1");
    EXPECT_TRUE(oObj.GetMOFlags() & MO_MD_DIRTY);

    VOXAMajorObject oObj2;
    const char *const apszMD[] = {"X=1", nullptr};
    EXPECT_EQ(oObj2.SetMetadata(apszMD), QE_None);
    EXPECT_TRUE(oObj2.GetMOFlags() & MO_MD_DIRTY);
}

TEST(VOXAMajorObject, DomainsMatchWithoutCase)
{
    VOXAMajorObject oObj;
    oObj.SetMetadataItem("Key", "v", "Foo");
    EXPECT_STREQ(oObj.GetMetadataItem("KEY", "FOO"), "v");
    EXPECT_STREQ(oObj.GetMetadataItem("key", "foo"), "v");

    oObj.SetMetadataItem("A", "1", nullptr);
    EXPECT_STREQ(oObj.GetMetadataItem("A", ""), "1");
    EXPECT_STREQ(oObj.GetMetadataItem("A", nullptr), "1");

    // A null value removes the item.
    oObj.SetMetadataItem("A", nullptr);
    EXPECT_EQ(oObj.GetMetadataItem("A"), nullptr);

    char **papszDomains = oObj.GetMetadataDomainList();
    EXPECT_EQ(ToVector(papszDomains), (std::vector<std::string>{"Foo", ""}));
    QSLDestroy(papszDomains);
}

TEST(VOXAMajorObject, NameValueDomainsAreSortedOthersKeepTheirOrder)
{
    const char *const apszMD[] = {"B=2", "a=1", nullptr};
    const std::vector<std::string> aosSorted{"a=1", "B=2"};
    const std::vector<std::string> aosGiven{"B=2", "a=1"};
    struct Row
    {
        const char *pszDomain;
        const std::vector<std::string> *paosExpected;
    };
    const Row aRows[] = {{"", &aosSorted},       {"IMAGE_STRUCTURE", &aosSorted},
                         {"SUBDATASETS", &aosGiven}, {"subdatasets", &aosGiven},
                         {"xml:XMP", &aosGiven},  {"JSON:stuff", &aosGiven}};
    for (const Row &r : aRows)
    {
        SCOPED_TRACE(r.pszDomain);
        VOXAMajorObject oObj;
        oObj.SetMetadata(apszMD, r.pszDomain);
        EXPECT_EQ(ToVector(oObj.GetMetadata(r.pszDomain)), *r.paosExpected);
    }
}

TEST(VOXAMajorObject, EmptyDomainsAreListed)
{
    VOXAMajorObject oObj;
    oObj.SetMetadata(nullptr, "EMPTY");
    EXPECT_EQ(oObj.GetMetadata("EMPTY"), nullptr);
    char **papszDomains = oObj.GetMetadataDomainList();
    EXPECT_EQ(ToVector(papszDomains), std::vector<std::string>{"EMPTY"});
    QSLDestroy(papszDomains);
}

class DomainListObject : public VOXAMajorObject
{
  public:
    char **Build(char **papszList, int bCheckNonEmpty)
    {
        return BuildMetadataDomainList(papszList, bCheckNonEmpty, "", "A", "B",
                                       nullptr);
    }
};

TEST(VOXAMajorObject, BuildMetadataDomainList)
{
    DomainListObject oObj;
    oObj.SetMetadataItem("k", "v", "A");
    oObj.SetMetadata(nullptr, "B");  // exists, holds nothing

    char **papszList = QSLAddString(nullptr, "a");
    papszList = oObj.Build(papszList, FALSE);
    EXPECT_EQ(ToVector(papszList), (std::vector<std::string>{"a", "", "B"}));
    QSLDestroy(papszList);

    papszList = oObj.Build(nullptr, TRUE);
    EXPECT_EQ(ToVector(papszList), std::vector<std::string>{"A"});
    QSLDestroy(papszList);
}

TEST(VOXAMajorObject, FlatInterfaceForwardsAndChecksHandles)
{
    VOXAMajorObject oObj;
    VOXAMajorObjectH hObj = VOXAMajorObject::ToHandle(&oObj);
    VOXASetDescription(hObj, "desc");
    EXPECT_STREQ(VOXAGetDescription(hObj), "desc");
    EXPECT_EQ(VOXASetMetadataItem(hObj, "K", "V", "D"), QE_None);
    EXPECT_STREQ(VOXAGetMetadataItem(hObj, "K", "D"), "V");
    const char *const apszMD[] = {"X=1", nullptr};
    EXPECT_EQ(VOXASetMetadata(hObj, apszMD, nullptr), QE_None);
    EXPECT_EQ(ToVector(VOXAGetMetadata(hObj, nullptr)),
              std::vector<std::string>{"X=1"});
    char **papszDomains = VOXAGetMetadataDomainList(hObj);
    EXPECT_EQ(QSLCount(papszDomains), 2);
    QSLDestroy(papszDomains);

    ErrorCollector oErrors;
    EXPECT_EQ(VOXASetMetadataItem(nullptr, "K", "V", nullptr), QE_Failure);
    EXPECT_EQ(VOXASetMetadata(nullptr, apszMD, nullptr), QE_Failure);
    EXPECT_EQ(VOXAGetDescription(nullptr), nullptr);
    VOXASetDescription(nullptr, "x");
    EXPECT_EQ(VOXAGetMetadata(nullptr, nullptr), nullptr);
    EXPECT_EQ(VOXAGetMetadataItem(nullptr, "K", nullptr), nullptr);
    EXPECT_EQ(VOXAGetMetadataDomainList(nullptr), nullptr);
    const std::vector<std::string> aosExpected{
        "Pointer 'hObject' is NULL in 'VOXASetMetadataItem'.\n",
        "Pointer 'hObject' is NULL in 'VOXASetMetadata'.\n",
        "Pointer 'hObject' is NULL in 'VOXAGetDescription'.\n",
        "Pointer 'hObject' is NULL in 'VOXASetDescription'.\n",
        "Pointer 'hObject' is NULL in 'VOXAGetMetadata'.\n",
        "Pointer 'hObject' is NULL in 'VOXAGetMetadataItem'.\n",
        "Pointer 'hObject' is NULL in 'GetMetadataDomainList'.\n"};
    EXPECT_EQ(oErrors.Messages(QE_Failure), aosExpected);
    for (const auto &e : oErrors.m_aoErrors)
        EXPECT_EQ(e.no, QOXE_NullObject);
}

/* ---------------------------------------------------------------------- */
/*      XML form                                                          */
/* ---------------------------------------------------------------------- */

std::string SerializeToText(const VOXAMultiDomainMetadata &oMDMD)
{
    QOXXMLTreeCloser oTree(oMDMD.Serialize());
    if (oTree == nullptr)
        return std::string();
    char *pszText = QOXSerializeXMLTree(oTree.get());
    std::string osText(pszText);
    VUQFree(pszText);
    return osText;
}

/* Wraps the serialised chain in a parent element, parses it back as text
 * and loads it into a fresh store. */
bool RoundTrip(const VOXAMultiDomainMetadata &oSource,
               VOXAMultiDomainMetadata &oTarget)
{
    const std::string osText = "<PAMDataset>" + SerializeToText(oSource) +
                               "</PAMDataset>";
    QOXXMLTreeCloser oTree(QOXParseXMLString(osText.c_str()));
    if (oTree == nullptr)
        return false;
    return oTarget.XMLInit(oTree.get(), TRUE) != 0;
}

TEST(VOXAMultiDomainMetadata, DomainsRoundTripThroughTheirXMLForm)
{
    VOXAMultiDomainMetadata oMD;
    oMD.SetMetadataItem("AREA_OR_POINT", "Area");
    oMD.SetMetadataItem("NBITS", "12", "IMAGE_STRUCTURE");
    const char *const apszSub[] = {"SUBDATASET_2_NAME=b", "SUBDATASET_1_NAME=a",
                                   nullptr};
    oMD.SetMetadata(apszSub, "SUBDATASETS");
    oMD.SetMetadataItem("k", "v", "EMPTY_LATER");
    oMD.SetMetadataItem("k", nullptr, "EMPTY_LATER");
    const char *const apszXML[] = {"<x:xmpmeta a=\"1\"><b>t</b></x:xmpmeta>",
                                   nullptr};
    oMD.SetMetadata(apszXML, "xml:XMP");
    const char *const apszJSON[] = {"{\"a\": [1, 2]}", nullptr};
    oMD.SetMetadata(apszJSON, "json:ISIS3");

    VOXAMultiDomainMetadata oCopy;
    ASSERT_TRUE(RoundTrip(oMD, oCopy));

    // Domains without items produce nothing.
    EXPECT_EQ(ToVector(oCopy.GetDomainList()),
              (std::vector<std::string>{"", "IMAGE_STRUCTURE", "SUBDATASETS",
                                        "xml:XMP", "json:ISIS3"}));
    EXPECT_STREQ(oCopy.GetMetadataItem("AREA_OR_POINT"), "Area");
    EXPECT_STREQ(oCopy.GetMetadataItem("NBITS", "IMAGE_STRUCTURE"), "12");
    EXPECT_EQ(ToVector(oCopy.GetMetadata("SUBDATASETS")),
              (std::vector<std::string>{"SUBDATASET_2_NAME=b",
                                        "SUBDATASET_1_NAME=a"}));
    EXPECT_EQ(ToVector(oCopy.GetMetadata("json:ISIS3")),
              std::vector<std::string>{"{\"a\": [1, 2]}"});
    ASSERT_EQ(QSLCount(oCopy.GetMetadata("xml:XMP")), 1);
    // The document is stored again as text.
    QOXXMLTreeCloser oDoc(QOXParseXMLString(oCopy.GetMetadata("xml:XMP")[0]));
    ASSERT_NE(oDoc, nullptr);
    EXPECT_STREQ(oDoc->pszValue, "x:xmpmeta");
    EXPECT_STREQ(QOXGetXMLValue(oDoc.get(), "a", ""), "1");
    EXPECT_STREQ(QOXGetXMLValue(oDoc.get(), "b", ""), "t");
}

TEST(VOXAMultiDomainMetadata, SerializedShape)
{
    VOXAMultiDomainMetadata oMD;
    oMD.SetMetadataItem("AREA_OR_POINT", "Area");
    const char *const apszXML[] = {"<doc/>", nullptr};
    oMD.SetMetadata(apszXML, "xml:XMP");

    QOXXMLTreeCloser oTree(oMD.Serialize());
    ASSERT_NE(oTree, nullptr);
    const QOXXMLNode *psFirst = oTree.get();
    EXPECT_STREQ(psFirst->pszValue, "Metadata");
    EXPECT_EQ(QOXGetXMLValue(psFirst, "domain", nullptr), nullptr);
    EXPECT_STREQ(QOXGetXMLValue(psFirst, "MDI.key", ""), "AREA_OR_POINT");
    EXPECT_STREQ(QOXGetXMLValue(psFirst, "MDI", ""), "Area");

    const QOXXMLNode *psSecond = psFirst->psNextSibling;
    ASSERT_NE(psSecond, nullptr);
    EXPECT_STREQ(QOXGetXMLValue(psSecond, "domain", ""), "xml:XMP");
    EXPECT_STREQ(QOXGetXMLValue(psSecond, "format", ""), "xml");
    EXPECT_NE(QOXGetXMLNode(const_cast<QOXXMLNode *>(psSecond), "doc"), nullptr);
    EXPECT_EQ(psSecond->psNextSibling, nullptr);
}

TEST(VOXAMultiDomainMetadata, SerializeOfEmptyStores)
{
    VOXAMultiDomainMetadata oNothing;
    EXPECT_EQ(oNothing.Serialize(), nullptr);

    VOXAMultiDomainMetadata oOnlyEmpty;
    oOnlyEmpty.SetMetadata(nullptr, "D");
    EXPECT_EQ(oOnlyEmpty.Serialize(), nullptr);
}

TEST(VOXAMultiDomainMetadata, XMLDomainThatIsNotXMLStaysAPlainDomain)
{
    VOXAMultiDomainMetadata oMD;
    const char *const apszBad[] = {"K=<not xml", nullptr};
    oMD.SetMetadata(apszBad, "xml:broken");

    QOXErrorReset();
    ErrorCollector oErrors;
    const std::string osText = SerializeToText(oMD);
    // The failed parse is not an error of the store.
    EXPECT_EQ(oErrors.Count(QE_Failure), 0U);
    EXPECT_EQ(QOXGetLastErrorType(), QE_None);
    EXPECT_EQ(osText.find("format"), std::string::npos) << osText;

    VOXAMultiDomainMetadata oCopy;
    ASSERT_TRUE(RoundTrip(oMD, oCopy));
    EXPECT_STREQ(oCopy.GetMetadataItem("K", "xml:broken"), "<not xml");
}

TEST(VOXAMultiDomainMetadata, LoadingRules)
{
    VOXAMultiDomainMetadata oMD;
    oMD.SetMetadataItem("OLD", "1", "D");
    oMD.SetMetadataItem("OLD", "1", "xml:D");
    oMD.SetMetadataItem("OLD", "1", "json:D");

    const char *pszXML =
        "<Root>"
        "<Metadata domain=\"D\"><MDI key=\"NEW\">2</MDI><MDI>no key</MDI>"
        "<Other key=\"X\">3</Other><MDI key=\"EMPTY\"></MDI></Metadata>"
        "<Metadata domain=\"xml:D\" format=\"xml\"></Metadata>"
        "<Metadata domain=\"json:D\" format=\"json\"></Metadata>"
        "<metadata domain=\"LOWER\"><mdi key=\"L\">l</mdi></metadata>"
        "<NotMetadata domain=\"IGNORED\"/>"
        "</Root>";
    QOXXMLTreeCloser oTree(QOXParseXMLString(pszXML));
    ASSERT_NE(oTree, nullptr);
    EXPECT_TRUE(oMD.XMLInit(oTree.get(), FALSE));

    // Plain domains add to what is there; malformed items are skipped.
    EXPECT_EQ(ToVector(oMD.GetMetadata("D")),
              (std::vector<std::string>{"OLD=1", "NEW=2"}));
    // Format xml replaces the domain, here by an empty text.
    EXPECT_EQ(ToVector(oMD.GetMetadata("xml:D")), std::vector<std::string>{""});
    // Format json without a text child leaves the domain as it was.
    EXPECT_EQ(ToVector(oMD.GetMetadata("json:D")),
              std::vector<std::string>{"OLD=1"});
    EXPECT_STREQ(oMD.GetMetadataItem("L", "LOWER"), "l");
    EXPECT_EQ(oMD.GetMetadata("IGNORED"), nullptr);

    VOXAMultiDomainMetadata oEmpty;
    QOXXMLTreeCloser oNothing(QOXParseXMLString("<Root><X/></Root>"));
    EXPECT_FALSE(oEmpty.XMLInit(oNothing.get(), FALSE));
}

}  // namespace
