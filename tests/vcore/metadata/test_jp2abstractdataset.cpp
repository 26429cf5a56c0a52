// The JPEG 2000 dataset base: georeferencing by source list, box metadata
// domains, world files in the file list, satellite side files.
#include "metadata_test_support.h"

#include "qox_conv.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "voxa_priv.h"
#include "voxajp2abstractdataset.h"
#include "voxajp2box.h"
#include "zeksf_frmts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using voxatest::ErrorCollector;
using voxatest::WriteMemFile;

std::string Box(const char *pszType, const std::string &osData)
{
    std::string s;
    const uint32_t n = static_cast<uint32_t>(8 + osData.size());
    for (int i = 0; i < 4; i++)
        s += static_cast<char>((n >> (24 - 8 * i)) & 0xFF);
    return s + std::string(pszType, 4) + osData;
}

std::string MSIGBox()
{
    std::string os = "MSIG/" + std::string(17, '\0');
    for (const double d : {2.0, 0.0, 0.0, -2.0, 101.0, 199.0})
        os.append(reinterpret_cast<const char *>(&d), 8);
    return Box("uuid",
               std::string(reinterpret_cast<const char *>(VOXAJP2_UUID_MSIG), 16) +
                   os);
}

/* A dataset of the base, as a driver would derive it. */
class TestJP2Dataset : public VOXAJP2AbstractDataset
{
  public:
    int SourceIndex() const
    {
        return geoTransformSrcIndex;
    }
    int PamIndex() const
    {
        return pamSrcIndex;
    }
};

struct Opened
{
    std::unique_ptr<TestJP2Dataset> poDS;
    std::string osWarnings;
};

Opened Open(const std::string &osPath, const char *pszSources = nullptr)
{
    Opened oRes;
    VOXAOpenInfo oOpenInfo(osPath.c_str(), VOXA_OF_READONLY | VOXA_OF_RASTER);
    const std::string osOption =
        pszSources ? std::string("GEOREF_SOURCES=") + pszSources : "";
    char *apszOptions[2] = {const_cast<char *>(osOption.c_str()), nullptr};
    if (pszSources)
        oOpenInfo.papszOpenOptions = apszOptions;
    oRes.poDS.reset(new TestJP2Dataset());
    oRes.poDS->SetDescription(osPath.c_str());
    ErrorCollector oErrors;
    oRes.poDS->LoadJP2Metadata(&oOpenInfo);
    oRes.osWarnings = oErrors.Joined(QE_Warning);
    oOpenInfo.papszOpenOptions = nullptr;
    return oRes;
}

std::vector<double> GT(TestJP2Dataset &oDS)
{
    double adf[6] = {0, 0, 0, 0, 0, 0};
    if (oDS.GetGeoTransform(adf) != QE_None)
        return {};
    return std::vector<double>(adf, adf + 6);
}

bool ListHas(char **papszList, const char *pszName)
{
    bool bFound = false;
    for (char **papsz = papszList; papsz && *papsz; ++papsz)
        bFound |= strcmp(QOXGetFilename(*papsz), pszName) == 0;
    return bFound;
}

class JP2AbstractDataset : public ::testing::Test
{
  protected:
    const std::string m_osDir = "/vuqmem/jp2ads";
    const std::string m_osImage = m_osDir + "/img.jp2";

    void SetUp() override
    {
        QOXSetConfigOption("VOXA_PAM_ENABLED", "NO");
        const std::string osMDMD =
            "<VOXAMultiDomainMetadata>"
            "<Metadata><MDI key=\"TIFFTAG_XRESOLUTION\">1</MDI>"
            "<MDI key=\"KEPT\">yes</MDI></Metadata>"
            "<Metadata domain=\"IMAGE_STRUCTURE\">"
            "<MDI key=\"COMPRESSION\">WRONG</MDI></Metadata>"
            "<Metadata domain=\"OTHER\"><MDI key=\"K\">V</MDI></Metadata>"
            "</VOXAMultiDomainMetadata>";
        const std::string osRes =
            Box("res ", Box("resc", std::string("\x1C\x20\x00\x01\x1C\x20"
                                                "\x00\x01\x00\x00",
                                                10)));
        WriteMemFile(m_osImage,
                     Box("jP  ", "\r\n\x87\n") +
                         Box("jp2h", Box("ihdr", std::string(14, '\0')) + osRes) +
                         MSIGBox() + Box("xml ", "<plain/>") +
                         Box("xml ", osMDMD) +
                         Box("uuid", std::string(reinterpret_cast<const char *>(
                                                     VOXAJP2_UUID_XMP),
                                                 16) +
                                         "<xmp/>") +
                         Box("jp2i", "<ipr/>") + Box("jp2c", "\xFF\x4F"));
        WriteMemFile(m_osDir + "/img.wld", "3\n0\n0\n-3\n6.5\n8.5\n");
    }
    void TearDown() override
    {
        QOXSetConfigOption("VOXA_PAM_ENABLED", nullptr);
        for (const char *psz : {"img.jp2", "img.wld", "img.IMD"})
            VUQUnlink((m_osDir + "/" + psz).c_str());
    }
};

TEST_F(JP2AbstractDataset, SourceLists)
{
    struct Case
    {
        const char *pszSources; /* open option, or null for the default */
        std::vector<double> adfGT;
        int nSourceIndex;
        int nPamIndex;
        bool bWorldFileListed;
        const char *pszWarning;
    };
    const std::vector<Case> aoCases = {
        {nullptr, {100, 2, 0, 200, 0, -2}, 3, 0, false, ""},
        {"WORLDFILE,INTERNAL", {5, 3, 0, 10, 0, -3}, 0, -1, true, ""},
        {"internal", {100, 2, 0, 200, 0, -2}, 2, -1, false, ""},
        {"NONE", {}, -1, -1, false, ""},
        {"INTERNALX,MSIG", {100, 2, 0, 200, 0, -2}, 1, -1, false,
         "Unhandled value INTERNALX in GEOREF_SOURCES"},
        {" PAM,MSIG", {100, 2, 0, 200, 0, -2}, 1, -1, false,
         "Unhandled value  PAM in GEOREF_SOURCES"},
    };
    for (const auto &oCase : aoCases)
    {
        SCOPED_TRACE(oCase.pszSources ? oCase.pszSources : "(default)");
        Opened oOpened = Open(m_osImage, oCase.pszSources);
        TestJP2Dataset &oDS = *oOpened.poDS;
        EXPECT_EQ(GT(oDS), oCase.adfGT);
        EXPECT_EQ(oDS.SourceIndex(), oCase.nSourceIndex);
        EXPECT_EQ(oDS.PamIndex(), oCase.nPamIndex);
        EXPECT_EQ(oOpened.osWarnings, oCase.pszWarning);
        char **papszFiles = oDS.GetFileList();
        EXPECT_EQ(ListHas(papszFiles, "img.wld"), oCase.bWorldFileListed);
        QSLDestroy(papszFiles);

        /* The box metadata is there whatever the sources. */
        EXPECT_STREQ(QSLGetField(oDS.GetMetadata("xml:BOX_0"), 0), "<plain/>");
        EXPECT_STREQ(QSLGetField(oDS.GetMetadata("xml:XMP"), 0), "<xmp/>");
        EXPECT_STREQ(QSLGetField(oDS.GetMetadata("xml:IPR"), 0), "<ipr/>");
    }
}

TEST_F(JP2AbstractDataset, MetadataBoxes)
{
    Opened oOpened = Open(m_osImage);
    TestJP2Dataset &oDS = *oOpened.poDS;
    /* The resolution box replaces the multi-domain box's item. */
    EXPECT_STREQ(oDS.GetMetadataItem("TIFFTAG_XRESOLUTION"), "72");
    EXPECT_STREQ(oDS.GetMetadataItem("KEPT"), "yes");
    EXPECT_STREQ(oDS.GetMetadataItem("K", "OTHER"), "V");
    EXPECT_EQ(oDS.GetMetadataItem("COMPRESSION", "IMAGE_STRUCTURE"), nullptr);
    EXPECT_EQ(oDS.GetLayerCount(), 0);
    EXPECT_EQ(oDS.GetLayer(0), nullptr);
    oDS.LoadVectorLayers();
    EXPECT_EQ(oDS.GetLayerCount(), 0);
}

TEST_F(JP2AbstractDataset, SatelliteSideFiles)
{
    WriteMemFile(m_osDir + "/img.IMD", "BEGIN_GROUP = IMAGE_1\n"
                                       "\tsatId = \"WV02\";\n"
                                       "END_GROUP = IMAGE_1\nEND;\n");
    Opened oOpened = Open(m_osImage);
    TestJP2Dataset &oDS = *oOpened.poDS;
    EXPECT_STREQ(oDS.GetMetadataItem("SATELLITEID", "IMAGERY"), "WV02");
    EXPECT_STREQ(oDS.GetMetadataItem("METADATATYPE"), "DG");
    char **papszFiles = oDS.GetFileList();
    EXPECT_TRUE(ListHas(papszFiles, "img.IMD"));
    QSLDestroy(papszFiles);
}

TEST_F(JP2AbstractDataset, VectorLayerWalk)
{
    /* A coverage collection whose features reference a missing box, a
     * remote file and two inline collections, and a KML annotation: the
     * inline collections are copied through the GML driver, the others are
     * skipped with their debug messages, and no temporary file stays
     * behind. */
    /* Two feature types, so two layers, per inline collection. */
    const std::string FC =
        "<gml:FeatureCollection xmlns:gml=\"http://www.opengis.net/gml/3.2\" "
        "xmlns:ogr=\"http://ogr.maptools.org/\" gml:id=\"fc\">"
        "<gml:featureMember><ogr:poi gml:id=\"p1\"><ogr:name>a</ogr:name>"
        "<ogr:geom><gml:Point srsName=\"urn:ogc:def:crs:EPSG::4326\">"
        "<gml:pos>49 2</gml:pos></gml:Point></ogr:geom></ogr:poi>"
        "</gml:featureMember>"
        "<gml:featureMember><ogr:road gml:id=\"r1\"><ogr:kind>b</ogr:kind>"
        "</ogr:road></gml:featureMember></gml:FeatureCollection>";
    const std::string osCollection =
        "<gmljp2:GMLJP2CoverageCollection "
        "xmlns:gmljp2=\"http://www.opengis.net/gmljp2/2.0\" "
        "xmlns:xlink=\"http://www.w3.org/1999/xlink\">"
        "<gmljp2:featureMember><gmljp2:GMLJP2RectifiedGridCoverage>"
        "<gmljp2:feature xlink:href=\"gmljp2://xml/missing.gml\"/>"
        "<gmljp2:feature xlink:href=\"http://example.com/fc.gml\"/>"
        "<gmljp2:feature>" + FC + "</gmljp2:feature>"
        "<gmljp2:feature>" + FC + "</gmljp2:feature>"
        "<gmljp2:annotation><kml:kml xmlns:kml=\"http://www.opengis.net/kml/2.2\">"
        "<kml:Document/></kml:kml></gmljp2:annotation>"
        "</gmljp2:GMLJP2RectifiedGridCoverage></gmljp2:featureMember>"
        "</gmljp2:GMLJP2CoverageCollection>";
    std::string osInner = Box("lbl ", std::string("gml.root-instance\0", 18)) +
                          Box("xml ", osCollection + std::string(1, '\0'));
    std::string osGML = Box("asoc", Box("lbl ", std::string("gml.data\0", 9)) +
                                        Box("asoc", osInner));
    WriteMemFile(m_osDir + "/vec.jp2", Box("jP  ", "\r\n\x87\n") + osGML);

    VOXAAllRegister();
    Opened oOpened = Open(m_osDir + "/vec.jp2");
    TestJP2Dataset &oDS = *oOpened.poDS;
    ASSERT_NE(oDS.GetMetadata("xml:gml.root-instance"), nullptr);
    QOXSetConfigOption("QOX_DEBUG", "GMLJP2");
    {
        ErrorCollector oErrors;
        oDS.LoadVectorLayers(FALSE);
        const std::string osDebug = oErrors.Joined(QE_Debug);
        for (const char *pszMsg :
             {"gmljp2:feature references gmljp2://xml/missing.gml, but no "
              "corresponding box found",
              "Remote feature collection http://example.com/fc.gml mentioned "
              "in GMLJP2 box",
              "Found a FeatureCollection at GridCoverage level",
              "Found a KML annotation"})
            EXPECT_NE(osDebug.find(pszMsg), std::string::npos) << pszMsg << "\n" << osDebug;
    }
    QOXSetConfigOption("QOX_DEBUG", nullptr);
    ASSERT_EQ(oDS.GetLayerCount(), 4);
    const char *const apszNames[] = {"FC_GridCoverage_1_poi",
                                     "FC_GridCoverage_2_road",
                                     "FC_GridCoverage_3_poi",
                                     "FC_GridCoverage_4_road"};
    for (int i = 0; i < 4; i++)
        EXPECT_STREQ(oDS.GetLayer(i)->GetName(), apszNames[i]);
    EXPECT_EQ(oDS.GetLayer(0)->GetFeatureCount(), 1);
    EXPECT_EQ(oDS.GetLayer(4), nullptr);
    EXPECT_TRUE(oDS.CloseDependentDatasets());
    EXPECT_EQ(oDS.GetLayerCount(), 0);
    char **papszLeft = VUQReadDir("/vuqmem/gmljp2");
    const std::string osPrefix = QOXString().Printf("%p", &oDS);
    for (char **papsz = papszLeft; papsz && *papsz; ++papsz)
    {
        char **papszInner =
            VUQReadDir((std::string("/vuqmem/gmljp2/") + *papsz).c_str());
        EXPECT_EQ(QSLCount(papszInner), 0) << *papsz;
        QSLDestroy(papszInner);
    }
    QSLDestroy(papszLeft);
    VUQUnlink((m_osDir + "/vec.jp2").c_str());
}

}  // namespace
