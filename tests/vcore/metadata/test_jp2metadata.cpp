// JPEG 2000 georeferencing boxes: which boxes are kept, the MSIG and GML
// parsers, the resolution box, and the source priorities with world files.
#include "metadata_test_support.h"

#include "qox_conv.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "voxajp2box.h"
#include "voxajp2metadata.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using voxatest::ErrorCollector;
using voxatest::WriteMemFile;

std::string Serialise(const VOXAJP2Box &oBox)
{
    const uint32_t n = static_cast<uint32_t>(oBox.GetBoxLength());
    std::string s;
    for (int i = 0; i < 4; i++)
        s += static_cast<char>((n >> (24 - 8 * i)) & 0xFF);
    s += std::string(oBox.GetType(), 4);
    if (oBox.GetDataLength() > 0)
        s.append(reinterpret_cast<const char *>(oBox.GetWritableData()),
                 static_cast<size_t>(oBox.GetDataLength()));
    return s;
}

std::string Box(const char *pszType, const std::string &osData)
{
    VOXAJP2Box oBox;
    oBox.SetType(pszType);
    oBox.SetWritableData(static_cast<int>(osData.size()),
                         reinterpret_cast<const unsigned char *>(osData.data()));
    return Serialise(oBox);
}

std::string UUIDBox(const unsigned char *pabyUUID, const std::string &osData)
{
    std::unique_ptr<VOXAJP2Box> poBox(VOXAJP2Box::CreateUUIDBox(
        pabyUUID, static_cast<int>(osData.size()),
        reinterpret_cast<const unsigned char *>(osData.data())));
    return Serialise(*poBox);
}

/* MSIG data: "MSIG/", 17 bytes, then A, D, B, E, C, F as little-endian
 * doubles. */
std::string MSIG(double A, double D, double B, double E, double C, double F)
{
    std::string os = "MSIG/" + std::string(17, '\0');
    for (const double d : {A, D, B, E, C, F})
        os.append(reinterpret_cast<const char *>(&d), 8);
    return os;
}

std::string GMLData(const std::string &osLabel, const std::string &osXML)
{
    std::unique_ptr<VOXAJP2Box> poInner(
        VOXAJP2Box::CreateLabelledXMLAssoc(osLabel.c_str(), osXML.c_str()));
    std::unique_ptr<VOXAJP2Box> poLbl(VOXAJP2Box::CreateLblBox("gml.data"));
    const VOXAJP2Box *apo[2] = {poLbl.get(), poInner.get()};
    std::unique_ptr<VOXAJP2Box> poOuter(VOXAJP2Box::CreateAsocBox(2, apo));
    return Serialise(*poOuter);
}

std::string Coverage(const char *pszSRSName, const char *pszOffset1,
                     const char *pszOffset2, const char *pszAxes = "")
{
    return std::string(
               "<gml:FeatureCollection xmlns:gml=\"http://www.opengis.net/gml\">"
               "<gml:featureMember><gml:FeatureCollection><gml:featureMember>"
               "<gml:RectifiedGridCoverage><gml:rectifiedGridDomain>"
               "<gml:RectifiedGrid dimension=\"2\">") +
           pszAxes +
           "<gml:origin><gml:Point gml:id=\"o\"" +
           (pszSRSName ? std::string(" srsName=\"") + pszSRSName + "\"" : "") +
           "><gml:pos>10 20</gml:pos></gml:Point></gml:origin>"
           "<gml:offsetVector>" +
           pszOffset1 + "</gml:offsetVector><gml:offsetVector>" + pszOffset2 +
           "</gml:offsetVector></gml:RectifiedGrid></gml:rectifiedGridDomain>"
           "</gml:RectifiedGridCoverage></gml:featureMember>"
           "</gml:FeatureCollection></gml:featureMember>"
           "</gml:FeatureCollection>";
}

std::unique_ptr<VOXAJP2Metadata> ReadAll(const std::string &osData,
                                         int *pnRet = nullptr)
{
    WriteMemFile("/vuqmem/jp2md/file.jp2", osData);
    VUQLFILE *fp = VUQFOpenL("/vuqmem/jp2md/file.jp2", "rb");
    std::unique_ptr<VOXAJP2Metadata> poMD(new VOXAJP2Metadata());
    const int nRet = poMD->ReadBoxes(fp);
    if (pnRet)
        *pnRet = nRet;
    VUQFCloseL(fp);
    VUQUnlink("/vuqmem/jp2md/file.jp2");
    return poMD;
}

void ExpectGT(const VOXAJP2Metadata &oMD, std::vector<double> adfWant)
{
    for (int i = 0; i < 6; i++)
        EXPECT_DOUBLE_EQ(oMD.adfGeoTransform[i], adfWant[i]) << i;
}

TEST(JP2Metadata, BoxesKept)
{
    const std::string osTIFF("II*\0\x08\0\0\0", 8);
    const std::string osFile =
        Box("jP  ", "\r\n\x87\n") + UUIDBox(VOXAJP2_UUID_GEOTIFF, osTIFF + "1") +
        UUIDBox(VOXAJP2_UUID_GEOTIFF, osTIFF + "22") +
        UUIDBox(VOXAJP2_UUID_GEOTIFF, osTIFF + "333") +
        Box("xml ", "<a/>") +
        Box("xml ", "<VOXAMultiDomainMetadata><Metadata/>"
                    "</VOXAMultiDomainMetadata>") +
        Box("xml ", "<b/>") + UUIDBox(VOXAJP2_UUID_XMP, "<x:xmpmeta/>") +
        UUIDBox(VOXAJP2_UUID_XMP, "<second/>") + Box("jp2i", "not xml <") +
        Box("jp2i", "<ipr/>") + Box("jp2c", "\xFF\x4F");
    int nRet = 0;
    auto poMD = ReadAll(osFile, &nRet);
    EXPECT_TRUE(nRet);
    ASSERT_EQ(poMD->nGeoTIFFBoxesCount, 2);
    EXPECT_EQ(poMD->pasGeoTIFFBoxes[0].nGeoTIFFSize, 9);
    EXPECT_EQ(poMD->pasGeoTIFFBoxes[1].nGeoTIFFSize, 10);
    EXPECT_STREQ(QSLFetchNameValue(poMD->papszGMLMetadata, "BOX_0"), "<a/>");
    EXPECT_STREQ(QSLFetchNameValue(poMD->papszGMLMetadata, "BOX_1"), "<b/>");
    EXPECT_EQ(QSLCount(poMD->papszGMLMetadata), 2);
    EXPECT_STREQ(poMD->pszVOXAMultiDomainMetadata,
                 "<VOXAMultiDomainMetadata><Metadata/></VOXAMultiDomainMetadata>");
    EXPECT_STREQ(poMD->pszXMPMetadata, "<x:xmpmeta/>");
    EXPECT_STREQ(poMD->pszXMLIPR, "<ipr/>");

    auto poEmpty = ReadAll("", &nRet);
    EXPECT_FALSE(nRet);
}

TEST(JP2Metadata, MSIG)
{
    struct Case
    {
        const char *pszName;
        std::string osData;
        bool bKept;
    };
    const std::string osGood = MSIG(2, 0, 0, -2, 101, 199);
    std::string osBadSlash = osGood;
    osBadSlash[4] = 'X';
    const std::vector<Case> aoCases = {
        {"valid", osGood, true},
        {"69 bytes", osGood.substr(0, 69), false},
        {"no slash", osBadSlash, false},
    };
    for (const auto &oCase : aoCases)
    {
        SCOPED_TRACE(oCase.pszName);
        auto poMD = ReadAll(UUIDBox(VOXAJP2_UUID_MSIG, oCase.osData));
        EXPECT_EQ(poMD->ParseMSIG() != FALSE, oCase.bKept);
        if (oCase.bKept)
        {
            EXPECT_TRUE(poMD->m_bHaveGeoTransform);
            ExpectGT(*poMD, {100, 2, 0, 200, 0, -2});
        }
        else
        {
            EXPECT_FALSE(poMD->m_bHaveGeoTransform);
            EXPECT_EQ(poMD->nMSIGSize, 0);
        }
    }

    /* A dropped box leaves room for a later one; a kept one does not. */
    auto poMD = ReadAll(UUIDBox(VOXAJP2_UUID_MSIG, osBadSlash) +
                        UUIDBox(VOXAJP2_UUID_MSIG, osGood) +
                        UUIDBox(VOXAJP2_UUID_MSIG, MSIG(9, 9, 9, 9, 9, 9)));
    EXPECT_TRUE(poMD->ParseMSIG());
    ExpectGT(*poMD, {100, 2, 0, 200, 0, -2});
}

TEST(JP2Metadata, ResolutionBox)
{
    struct Case
    {
        signed char nExp;
        const char *pszRes;
    };
    for (const Case &oCase : {Case{0, "72"}, Case{2, "7200"}, Case{-2, "0.72"}})
    {
        SCOPED_TRACE(oCase.pszRes);
        std::string osRes = std::string("\x1C\x20\x00\x01\x1C\x20\x00\x01", 8);
        osRes += static_cast<char>(oCase.nExp);
        osRes += static_cast<char>(oCase.nExp);
        auto poMD = ReadAll(Box("jp2h", Box("ihdr", std::string(14, '\0')) +
                                            Box("res ", Box("resc", osRes))));
        EXPECT_STREQ(QSLFetchNameValue(poMD->papszMetadata,
                                       "TIFFTAG_XRESOLUTION"),
                     oCase.pszRes);
        EXPECT_STREQ(QSLFetchNameValue(poMD->papszMetadata,
                                       "TIFFTAG_YRESOLUTION"),
                     oCase.pszRes);
        EXPECT_STREQ(QSLFetchNameValue(poMD->papszMetadata,
                                       "TIFFTAG_RESOLUTIONUNIT"),
                     "3 (pixels/cm)");
    }
}

TEST(JP2Metadata, GMLCoverage)
{
    struct Case
    {
        const char *pszName;
        std::string osXML;
        bool bRet;
        std::vector<double> adfGT;
        bool bWarning;
    };
    const std::vector<Case> aoCases = {
        {"projected EPSG code", Coverage("EPSG:32631", "1 0", "0 -1"), true,
         {9.5, 1, 0, 20.5, 0, -1}, false},
        {"no srsName", Coverage(nullptr, "1,0", "0,-1"), false,
         {9.5, 1, 0, 20.5, 0, -1}, false},
        {"unresolvable srsName", Coverage("gmljp2://xml/none.gml#x", "1 0", "0 -1"),
         false, {9.5, 1, 0, 20.5, 0, -1}, false},
        {"latitude-first URN, Lat then Long",
         Coverage("urn:ogc:def:crs:EPSG::4326", "0 1", "-1 0",
                  "<gml:axisName>Lat</gml:axisName>"
                  "<gml:axisName>Long</gml:axisName>"),
         true, {19.5, 1, 0, 10.5, 0, -1}, false},
        {"latitude-first URN, Long then Lat",
         Coverage("urn:ogc:def:crs:EPSG::4326", "0 1", "-1 0",
                  "<gml:axisName>Long</gml:axisName>"
                  "<gml:axisName>Lat</gml:axisName>"),
         true, {10.5, 0, -1, 19.5, 1, 0}, false},
        {"latitude-first URN with easting-first vectors",
         Coverage("urn:ogc:def:crs:EPSG::4326", "1 0", "0 -1"), true,
         {20.5, 0, -1, 9.5, 1, 0}, true},
    };
    for (const auto &oCase : aoCases)
    {
        SCOPED_TRACE(oCase.pszName);
        auto poMD = ReadAll(GMLData("gml.root-instance", oCase.osXML));
        ASSERT_NE(QSLFetchNameValue(poMD->papszGMLMetadata, "gml.root-instance"),
                  nullptr);
        ErrorCollector oErrors;
        EXPECT_EQ(poMD->ParseGMLCoverageDesc() != FALSE, oCase.bRet);
        EXPECT_TRUE(poMD->m_bHaveGeoTransform);
        ExpectGT(*poMD, oCase.adfGT);
        EXPECT_EQ(oErrors.Count(QE_Warning), oCase.bWarning ? 1u : 0u);
    }

    /* The option turns GML off. */
    auto poMD = ReadAll(GMLData("gml.root-instance",
                                Coverage("EPSG:32631", "1 0", "0 -1")));
    QOXSetConfigOption("VOXA_USE_GMLJP2", "NO");
    EXPECT_FALSE(poMD->ParseGMLCoverageDesc());
    QOXSetConfigOption("VOXA_USE_GMLJP2", nullptr);
}

TEST(JP2Metadata, GMLDataWithNulBytes)
{
    /* The XML box text holds a NUL inside its content: what comes before
     * it does not parse, so the NUL bytes become line feeds. */
    std::string osXML = "<a>1";
    osXML += '\0';
    osXML += "</a>";
    std::unique_ptr<VOXAJP2Box> poLblIn(VOXAJP2Box::CreateLblBox("extra.gml"));
    VOXAJP2Box oXML;
    oXML.SetType("xml ");
    oXML.SetWritableData(static_cast<int>(osXML.size() + 2),
                         reinterpret_cast<const unsigned char *>(
                             (osXML + std::string(2, '\0')).data()));
    const VOXAJP2Box *apoInner[2] = {poLblIn.get(), &oXML};
    std::unique_ptr<VOXAJP2Box> poInner(VOXAJP2Box::CreateAsocBox(2, apoInner));
    std::unique_ptr<VOXAJP2Box> poLbl(VOXAJP2Box::CreateLblBox("gml.data"));
    const VOXAJP2Box *apo[2] = {poLbl.get(), poInner.get()};
    std::unique_ptr<VOXAJP2Box> poOuter(VOXAJP2Box::CreateAsocBox(2, apo));
    auto poMD = ReadAll(Serialise(*poOuter));
    EXPECT_STREQ(QSLFetchNameValue(poMD->papszGMLMetadata, "extra.gml"),
                 "<a>1\n</a>");

    /* Multi-domain metadata carried in the root instance. */
    auto poMDMD = ReadAll(GMLData(
        "gml.root-instance",
        "<root><VOXAMultiDomainMetadata><Metadata><MDI key=\"A\">1</MDI>"
        "</Metadata></VOXAMultiDomainMetadata><after/></root>"));
    ASSERT_NE(poMDMD->pszVOXAMultiDomainMetadata, nullptr);
    const std::string osMDMD = poMDMD->pszVOXAMultiDomainMetadata;
    EXPECT_EQ(osMDMD.find("<VOXAMultiDomainMetadata>"), 0u) << osMDMD;
    EXPECT_EQ(osMDMD.find("after"), std::string::npos) << osMDMD;
}

TEST(JP2Metadata, Priorities)
{
    const std::string osFile =
        GMLData("gml.root-instance", Coverage("EPSG:32631", "1 0", "0 -1")) +
        UUIDBox(VOXAJP2_UUID_MSIG, MSIG(2, 0, 0, -2, 101, 199));
    WriteMemFile("/vuqmem/jp2md/img.jp2", osFile);

    struct Case
    {
        int nGeoJP2, nGML, nMSIG, nWorld;
        int nIndexUsed;
        std::vector<double> adfGT;
    };
    const std::vector<Case> aoCases = {
        {0, 0, 1, -1, 0, {9.5, 1, 0, 20.5, 0, -1}},
        {0, 1, 0, -1, 0, {100, 2, 0, 200, 0, -2}},
        {-1, -1, 1, -1, 1, {100, 2, 0, 200, 0, -2}},
        {-1, -1, 1, 0, 1, {5, 3, 0, 10, 0, -3}},
        {-1, -1, 0, 1, 0, {100, 2, 0, 200, 0, -2}},
    };
    WriteMemFile("/vuqmem/jp2md/img.wld", "3\n0\n0\n-3\n6.5\n8.5\n");
    for (const auto &oCase : aoCases)
    {
        SCOPED_TRACE(QOXString().Printf("%d %d %d %d", oCase.nGeoJP2,
                                        oCase.nGML, oCase.nMSIG, oCase.nWorld));
        VOXAJP2Metadata oMD;
        int nIndexUsed = -99;
        EXPECT_TRUE(oMD.ReadAndParse("/vuqmem/jp2md/img.jp2", oCase.nGeoJP2,
                                     oCase.nGML, oCase.nMSIG, oCase.nWorld,
                                     &nIndexUsed));
        EXPECT_EQ(nIndexUsed, oCase.nIndexUsed);
        ExpectGT(oMD, oCase.adfGT);
    }
    VUQUnlink("/vuqmem/jp2md/img.wld");

    VOXAJP2Metadata oMissing;
    EXPECT_FALSE(oMissing.ReadAndParse("/vuqmem/jp2md/none.jp2", 0, 1, 2, 3,
                                       nullptr));
    VUQUnlink("/vuqmem/jp2md/img.jp2");
}

}  // namespace
