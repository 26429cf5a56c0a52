// The TRE and DES description interpreter: fields, loops, conditions,
// items and XML, over documents written by the tests and over the
// "nitf_spec.xml" delivered in data/.
#include "nitf_test_writer.h"
#include "../../common/report_catcher.h"

#include <gtest/gtest.h>

#include "qox_conv.h"
#include "qox_minixml.h"
#include "qox_string.h"

#include <string>

using namespace nitftest;
using voxatest::DebugReports;
using voxatest::ReportCatcher;

namespace
{

const char *const pszDoc = R"XML(<root>
  <tres>
    <tre name="FIXLEN" length="100" md_prefix="FX_">
      <field name="A" length="100"/>
    </tre>
    <tre name="LOOPER" md_prefix="LP_">
      <field name="NUMX" length="1"/>
      <loop counter="NUMX" name="ITEMS">
        <field name="V" length="2"/>
        <field name="NUMY" length="1"/>
        <loop counter="NUMY" md_prefix="SUB%02d_">
          <field name="W" length="1"/>
        </loop>
      </loop>
      <field length="5"/>
      <field name="TAIL" length="1"/>
    </tre>
    <tre name="PATTRN" md_prefix="PT_">
      <loop iterations="2" md_prefix="B%d%d_">
        <field name="X" length="1"/>
      </loop>
    </tre>
    <tre name="SCOPED">
      <field name="N" length="1"/>
      <loop iterations="2">
        <loop counter="N">
          <field name="Z" length="1"/>
        </loop>
      </loop>
    </tre>
    <tre name="FORMUL">
      <field name="NPLN" length="1"/>
      <loop formula="NPLN-1">
        <field name="P" length="1"/>
      </loop>
      <field name="AFTER" length="1"/>
      <loop formula="NXPTS*NYPTS">
        <field name="Q" length="1"/>
      </loop>
      <field name="NEVER" length="1"/>
    </tre>
    <tre name="CONDIT">
      <field name="MODE" length="1"/>
      <if cond="MODE>=B">
        <field name="GE" length="1"/>
      </if>
      <if cond="MODE!=C">
        <field name="NE" length="1"/>
      </if>
      <field name="BITS" length="2"/>
      <if cond="BITS:3">
        <field name="BIT3" length="1"/>
      </if>
      <if_remaining_bytes>
        <field name="REST" length="1"/>
      </if_remaining_bytes>
    </tre>
    <tre name="BINARY">
      <field name="U16" length="2" type="UnsignedInt_BigEndian"/>
      <field name="F32" length="4" type="IEEE754_Float32_BigEndian"/>
      <field name="TXT" length="4" type="ISO8859-1"/>
      <field name="" longname="Long name" length="1"/>
    </tre>
    <tre name="BADFLT">
      <field name="F" length="3" type="IEEE754_Float32_BigEndian"/>
    </tre>
  </tres>
  <des_list>
    <des name="MYDES">
      <subheader_fields>
        <field name="COUNT" length="1"/>
        <loop counter="COUNT">
          <field name="E" length="2"/>
        </loop>
      </subheader_fields>
    </des>
  </des_list>
</root>)XML";

/* A file record whose description document is pszDoc. */
NITFFileHandle *FileWithDoc()
{
    File f;
    NITFFileHandle *psFile = OpenBytes("desc.ntf", FileBytes(f));
    if (psFile)
        psFile->psNITFSpecNode = QOXParseXMLString(pszDoc);
    return psFile;
}

QOXXMLNode *Tre(NITFFileHandle *psFile, const char *pszName)
{
    QOXXMLNode *psTres = QOXGetXMLNode(psFile->psNITFSpecNode, "=root.tres");
    for (QOXXMLNode *ps = psTres->psFirstChild; ps; ps = ps->psNextSibling)
        if (ps->eNodeType == QXT_Element &&
            EQUAL(QOXGetXMLValue(ps, "name", ""), pszName))
            return ps;
    return nullptr;
}

std::string Serialized(QOXXMLNode *ps)
{
    char *psz = QOXSerializeXMLTree(ps);
    std::string os(psz ? psz : "");
    VUQFree(psz);
    return os;
}

TEST(NITFTREDesc, ItemsOfATable)
{
    NITFFileHandle *psFile = FileWithDoc();
    ASSERT_NE(psFile, nullptr);
    struct Case
    {
        const char *pszTag;
        std::string osData;
        std::vector<std::string> aosExpected; // all items, in order
        const char *pszWarning;
    };
    const std::vector<Case> aoCases = {
        {"FIXLEN",
         std::string(99, 'a'),
         {},
         "FIXLEN TRE wrong size, ignoring."},
        {"LOOPER",
         "2"
         "aa"
         "2"
         "xy"
         "bb"
         "0"
         "12345"
         "T",
         {"LP_NUMX=2", "LP_0001_V=aa", "LP_0001_NUMY=2", "LP_0001_SUB01_W=x",
          "LP_0001_SUB02_W=y", "LP_0002_V=bb", "LP_0002_NUMY=0", "LP_TAIL=T"},
         nullptr},
        {"PATTRN", "pq", {"PT_B%d%d_0001_X=p", "PT_B%d%d_0002_X=q"}, nullptr},
        {"SCOPED",
         "2abcd",
         {"N=2", "0001_0001_Z=a", "0001_0002_Z=b", "0002_0001_Z=c",
          "0002_0002_Z=d"},
         nullptr},
        {"FORMUL", "1Zq", {"NPLN=1", "AFTER=Z"}, "invalid 'counter' NXPTS"},
        {"CONDIT",
         "C"
         "x"
         "08"
         "b"
         "r",
         {"MODE=C", "GE=x", "BITS=08", "BIT3=b", "REST=r"},
         nullptr},
        {"CONDIT",
         "A"
         "y"
         "01"
         "",
         {"MODE=A", "NE=y", "BITS=01"},
         nullptr},
        {"BINARY",
         std::string("\x01\x02\x3f\x80\x00\x00"
                     "caf\xe9"
                     "L",
                     11),
         {"U16=258", "F32=1.000000", "TXT=caf\xc3\xa9", "=L"},
         nullptr},
        {"BADFLT", "abc", {}, "IEEE754_Float32_BigEndian field must be 4"},
        {"LOOPER",
         "3aa0",
         {"LP_NUMX=3", "LP_0001_V=aa", "LP_0001_NUMY=0"},
         "Not enough bytes when reading LOOPER TRE (at least 6 needed, only "
         "4 available)"},
    };
    for (const auto &c : aoCases)
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        char **papsz = NITFReadOneTREMetadata(
            nullptr, c.pszTag, c.osData.data(),
            static_cast<int>(c.osData.size()), Tre(psFile, c.pszTag));
        std::vector<std::string> aosGot;
        for (char **p = papsz; p && *p; ++p)
            aosGot.push_back(*p);
        EXPECT_EQ(aosGot, c.aosExpected) << c.pszTag << " " << c.osData;
        if (c.pszWarning)
        {
            EXPECT_TRUE(oCatcher.Has(c.pszWarning))
                << c.pszTag << ": "
                << (oCatcher.m_aosMsg.empty() ? "" : oCatcher.m_aosMsg[0]);
        }
        else
        {
            EXPECT_TRUE(oCatcher.m_aosMsg.empty())
                << c.pszTag << ": " << oCatcher.m_aosMsg[0];
        }
        QSLDestroy(papsz);
    }
    NITFClose(psFile);
}

TEST(NITFTREDesc, XMLForms)
{
    NITFFileHandle *psFile = FileWithDoc();
    ASSERT_NE(psFile, nullptr);
    const std::string osData = "3aa0bb0cc0xxxxxT";
    QOXXMLNode *ps = NITFTREToXML(psFile, "LOOPER", osData.data(),
                                  static_cast<int>(osData.size()));
    ASSERT_NE(ps, nullptr);
    EXPECT_STREQ(QOXGetXMLValue(ps, "name", ""), "LOOPER");
    QOXXMLNode *psRep = QOXGetXMLNode(ps, "repeated");
    ASSERT_NE(psRep, nullptr);
    EXPECT_STREQ(QOXGetXMLValue(psRep, "name", ""), "ITEMS");
    EXPECT_STREQ(QOXGetXMLValue(psRep, "number", ""), "3");
    int nGroups = 0;
    for (QOXXMLNode *psG = psRep->psFirstChild; psG; psG = psG->psNextSibling)
    {
        if (psG->eNodeType != QXT_Element)
            continue;
        EXPECT_STREQ(psG->pszValue, "group");
        EXPECT_EQ(atoi(QOXGetXMLValue(psG, "index", "-1")), nGroups);
        nGroups++;
    }
    EXPECT_EQ(nGroups, 3);
    const std::string osXML = Serialized(ps);
    EXPECT_NE(osXML.find("<field name=\"TAIL\" value=\"T\" />"),
              std::string::npos)
        << osXML;
    // A NUMY of 0 makes no repeated element.
    EXPECT_EQ(osXML.find("<repeated number=\"0\""), std::string::npos);
    QOXDestroyXMLNode(ps);

    const std::string osBin("\x01\x02\x3f\x80\x00\x00"
                            "abcdL",
                            11);
    ps = NITFTREToXML(psFile, "BINARY", osBin.data(), 11);
    ASSERT_NE(ps, nullptr);
    EXPECT_NE(Serialized(ps).find("name=\"Long name\" value=\"L\""),
              std::string::npos);
    QOXDestroyXMLNode(ps);

    {
        QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
        ReportCatcher oCatcher(DebugReports::Apart);
        EXPECT_EQ(NITFTREToXML(psFile, "NOSUCH", "x", 1), nullptr);
        EXPECT_EQ(NITFTREToXML(psFile, "RPFIMG", "x", 1), nullptr);
        EXPECT_EQ(oCatcher.CountIn(oCatcher.m_aosDebug,
                                   "Cannot find definition of TRE"),
                  1);
    }
    NITFClose(psFile);
}

TEST(NITFTREDesc, FileAndImageTREsAndScopeHelpers)
{
    File f;
    f.osUDHD = TRE("PATTRN", "st");
    Image img;
    img.osUDID = TRE("PATTRN", "uv") + TRE("LOOPER", "0     Z");
    img.osData = std::string(16, 'x');
    f.aoSegments.push_back(ImageSegment(img));
    NITFFileHandle *psFile = OpenBytes("fimg.ntf", FileBytes(f));
    ASSERT_NE(psFile, nullptr);
    psFile->psNITFSpecNode = QOXParseXMLString(pszDoc);
    NITFImageRecord *psImage = NITFImageAccess(psFile, 0);
    ASSERT_NE(psImage, nullptr);
    char **papsz = NITFReadTREMetadata(nullptr, psFile, psImage, "PATTRN");
    ASSERT_EQ(QSLCount(papsz), 4);
    EXPECT_STREQ(papsz[0], "PT_B%d%d_0001_X=s");
    EXPECT_STREQ(papsz[3], "PT_B%d%d_0002_X=v");
    QSLDestroy(papsz);
    // All descriptions with md_prefix: PATTRN and LOOPER of the image.
    papsz = NITFReadTREMetadata(nullptr, nullptr, psImage, nullptr);
    EXPECT_STREQ(QSLFetchNameValue(papsz, "LP_TAIL"), "Z");
    EXPECT_STREQ(QSLFetchNameValue(papsz, "PT_B%d%d_0001_X"), "u");
    QSLDestroy(papsz);
    EXPECT_EQ(NITFReadTREMetadata(nullptr, nullptr, nullptr, nullptr), nullptr);

    char *apszItems[] = {const_cast<char *>("A_N=1"),
                         const_cast<char *>("A_0001_N=2"),
                         const_cast<char *>("A_0001_0002_M=3"),
                         const_cast<char *>("A_N=4"), nullptr};
    EXPECT_STREQ(NITFFindItemFromEnd(apszItems, 4, "A_N"), "4");
    EXPECT_STREQ(NITFFindItemFromEnd(apszItems, 3, "A_N"), "1");
    EXPECT_EQ(NITFFindItemFromEnd(apszItems, 4, "A_"), nullptr);
    EXPECT_STREQ(NITFFindItemInScope(apszItems, 3, "A_0001_0002_", "N"), "2");
    EXPECT_STREQ(NITFFindItemInScope(apszItems, 3, "A_0001_0002_", "M"), "3");
    EXPECT_STREQ(NITFFindItemInScope(apszItems, 2, "A_0002_0002_", "N"), "1");
    EXPECT_EQ(NITFFindItemInScope(apszItems, 4, "A_0001_", "Q"), nullptr);
    NITFClose(psFile);
}

TEST(NITFTREDesc, DeliveredDocument)
{
    QOXPushFinderLocation(VOXA_TEST_DATA_DIR);
    File f;
    Image img;
    std::string osSTDIDC = Txt("20240102030405", 14) + Txt("MISSION", 14) +
                           "01" + "002" + "AA" + "01" + "000" + " " + "001" +
                           "00001" + "AA" + "002" + "00002" + "US" + "0123" +
                           Txt("3215N12345W", 11) + Txt("", 13);
    img.osUDID = TRE("STDIDC", osSTDIDC);
    std::string osRPC = "1" + std::string(1040, '0');
    img.osIXSHD = TRE("RPC00B", osRPC);
    img.osData = std::string(16, 'x');
    f.aoSegments.push_back(ImageSegment(img));
    NITFFileHandle *psFile = OpenBytes("real.ntf", FileBytes(f));
    ASSERT_NE(psFile, nullptr);
    NITFImageRecord *psImage = NITFImageAccess(psFile, 0);
    ASSERT_NE(psImage, nullptr);
    ASSERT_NE(NITFLoadSpecDocument(psFile), nullptr);
    char **papsz = NITFReadSTDIDC(psImage);
    EXPECT_STREQ(QSLFetchNameValue(papsz, "NITF_STDIDC_MISSION"), "MISSION");
    EXPECT_STREQ(QSLFetchNameValue(papsz, "NITF_STDIDC_LOCATION"),
                 "3215N12345W");
    QSLDestroy(papsz);
    EXPECT_EQ(NITFReadUSE00A(psImage), nullptr);
    papsz = NITFReadTREMetadata(nullptr, nullptr, psImage, "RPC00B");
    EXPECT_STREQ(QSLFetchNameValue(papsz, "NITF_RPC00B_SUCCESS"), "1");
    EXPECT_STREQ(
        QSLFetchNameValue(papsz, "NITF_RPC00B_SAMP_DEN_COEFF_20_COEFF"),
        "000000000000");
    QSLDestroy(papsz);
    QOXXMLNode *ps = NITFTREToXML(psFile, "STDIDC", osSTDIDC.data(),
                                  static_cast<int>(osSTDIDC.size()));
    ASSERT_NE(ps, nullptr);
    QOXDestroyXMLNode(ps);
    NITFClose(psFile);
    QOXPopFinderLocation();

    // Without the document every call gives its input back.
    File f2;
    NITFFileHandle *psFile2 = OpenBytes("nodoc.ntf", FileBytes(f2));
    ASSERT_NE(psFile2, nullptr);
    EXPECT_EQ(NITFLoadSpecDocument(psFile2), nullptr);
    char **papszIn = QSLAddString(nullptr, "KEEP=1");
    char **papszOut = NITFReadTREMetadata(papszIn, psFile2, nullptr, nullptr);
    EXPECT_EQ(papszOut, papszIn);
    EXPECT_EQ(QSLCount(papszOut), 1);
    QSLDestroy(papszOut);
    EXPECT_EQ(NITFTREToXML(psFile2, "STDIDC", "x", 1), nullptr);
    NITFClose(psFile2);
}

} // namespace
