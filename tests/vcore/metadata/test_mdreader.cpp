// Satellite metadata readers: the manager's choice of reader, the shared
// steps of the base (times, XML flattening, merging into a store) and one
// product of each vendor family made in memory.
#include "metadata_test_support.h"

#include "qox_conv.h"
#include "qox_minixml.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "voxa_mdreader.h"
#include "voxa_mdreader_p.h"
#include "voxa_priv.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

using voxatest::WriteMemFile;

/* Exposes the protected steps of the base. */
class ProbeReader : public VOXAMDReaderBase
{
  public:
    ProbeReader() : VOXAMDReaderBase("/vuqmem/probe.tif", nullptr)
    {
    }
    bool HasRequiredFiles() const override
    {
        return true;
    }
    char **GetMetadataFiles() const override
    {
        return nullptr;
    }
    std::string TimeOf(const char *pszText)
    {
        QSLDestroy(m_papszIMAGERYMD);
        m_papszIMAGERYMD = nullptr;
        AddAcquisitionTime(pszText);
        return QSLFetchNameValueDef(m_papszIMAGERYMD, MD_NAME_ACQDATETIME, "");
    }
    std::string Flatten(QOXXMLNode *psNode)
    {
        char **papszList = ReadXMLToList(psNode, nullptr);
        std::string osOut;
        for (int i = 0; papszList && papszList[i]; i++)
            osOut += std::string(i ? "|" : "") + papszList[i];
        QSLDestroy(papszList);
        return osOut;
    }
    void SetIMD(QSLConstList papsz)
    {
        m_papszIMDMD = QSLDuplicate(papsz);
        m_bIsMetadataLoad = true;
    }
};

TEST(MDReaderBase, AcquisitionTimes)
{
    ProbeReader oReader;
    EXPECT_EQ(oReader.TimeOf("2014-07-21T10:32:05.123Z"), "2014-07-21 10:32:05");
    EXPECT_EQ(oReader.TimeOf("2014-07-21"), "1970-01-01 00:00:00");
    EXPECT_EQ(oReader.TimeOf(nullptr), "1970-01-01 00:00:00");
    EXPECT_EQ(oReader.TimeOf("2014-00-21T10:32:05.1Z"), "1969-12-31 23:59:59");
    EXPECT_EQ(oReader.TimeOf("2014-13-21T10:32:05.1Z"), "1969-12-31 23:59:59");
}

TEST(MDReaderBase, FlattenXML)
{
    QOXXMLNode *psRoot = QOXParseXMLString(
        "<r><x>1</x><x>2</x><y a=\"v\">3</y></r>");
    ASSERT_NE(psRoot, nullptr);
    ProbeReader oReader;
    EXPECT_EQ(oReader.Flatten(psRoot), "r.x_1=1|r.x_2=2|r.y.a=v|r.y=3");
    EXPECT_EQ(oReader.Flatten(psRoot->psFirstChild), "x=1|x=2|.a=v|y=3");
    QOXDestroyXMLNode(psRoot);

    psRoot = QOXParseXMLString("<r><a>1</a><a>2</a><a>3</a><b>4</b>"
                               "<IMAGE><SATID>WV02</SATID></IMAGE></r>");
    ASSERT_NE(psRoot, nullptr);
    EXPECT_EQ(oReader.Flatten(psRoot),
              "r.a_1=1|r.a_2=2|r.a_3=3|r.b=4|r.IMAGE.SATID=WV02");
    QOXDestroyXMLNode(psRoot);
}

TEST(MDReaderBase, FillMetadataAndDomains)
{
    ProbeReader oReader;
    const char *const apszIMD[] = {"B=3", nullptr};
    oReader.SetIMD(apszIMD);
    EXPECT_FALSE(oReader.FillMetadata(nullptr));

    VOXAMultiDomainMetadata oStore;
    const char *const apszOld[] = {"A=1", "B=2", nullptr};
    oStore.SetMetadata(apszOld, "IMD");
    ASSERT_TRUE(oStore.GetMetadata("IMD") != nullptr);
    EXPECT_TRUE(oReader.FillMetadata(&oStore));
    char **papszIMD = oStore.GetMetadata("IMD");
    EXPECT_STREQ(QSLFetchNameValue(papszIMD, "A"), "1");
    EXPECT_STREQ(QSLFetchNameValue(papszIMD, "B"), "3");
    EXPECT_EQ(QSLCount(papszIMD), 2);

    EXPECT_NE(oReader.GetMetadataDomain("imd"), nullptr);
    EXPECT_EQ(oReader.GetMetadataDomain("xIMD"), nullptr);
    EXPECT_EQ(oReader.GetMetadataDomain("IMAGERY"), nullptr);
}

TEST(MDReaderBase, TrimHelpers)
{
    EXPECT_EQ(VOXATrimQuoteMarks("\"WV02\""), "WV02");
    EXPECT_EQ(VOXATrimQuoteMarks("'x'"), "x");
    EXPECT_EQ(VOXATrimQuoteMarks("\""), "");
    EXPECT_EQ(VOXATrimQuoteMarks(""), "");
    EXPECT_EQ(VOXATrimEnclosingChar("\"a", '"'), "a");

    WriteMemFile("/vuqmem/mdr/head.xml", "<?xml version=\"1.0\"?><isd>");
    EXPECT_TRUE(VOXAFileHeaderContains("/vuqmem/mdr/head.xml", "<isd>", 256));
    EXPECT_FALSE(VOXAFileHeaderContains("/vuqmem/mdr/head.xml", "<isd>", 10));
    EXPECT_FALSE(VOXAFileHeaderContains("/vuqmem/mdr/none.xml", "<isd>", 256));
    VUQUnlink("/vuqmem/mdr/head.xml");
}

/* ---- one product per vendor ---- */

std::string Coefs(const char *pszSep)
{
    std::string os;
    for (int i = 1; i <= 20; i++)
        os += std::string(i > 1 ? pszSep : "") + std::to_string(i) + ".5";
    return os;
}

std::string RpbText()
{
    std::string os = "BEGIN_GROUP = IMAGE\n";
    for (const char *psz :
         {"lineOffset", "sampOffset", "latOffset", "longOffset",
          "heightOffset", "lineScale", "sampScale", "latScale", "longScale",
          "heightScale"})
        os += std::string("\t") + psz + " = 1.0;\n";
    for (const char *psz :
         {"lineNumCoef", "lineDenCoef", "sampNumCoef", "sampDenCoef"})
        os += std::string("\t") + psz + " = (" + Coefs(",") + ");\n";
    return os + "END_GROUP = IMAGE\nEND;\n";
}

std::string RpcText()
{
    std::string os;
    for (const char *psz :
         {"LINE_OFF", "SAMP_OFF", "LAT_OFF", "LONG_OFF", "HEIGHT_OFF",
          "LINE_SCALE", "SAMP_SCALE", "LAT_SCALE", "LONG_SCALE",
          "HEIGHT_SCALE"})
        os += std::string(psz) + ": 1.0\n";
    for (const char *psz :
         {"LINE_NUM_COEFF", "LINE_DEN_COEFF", "SAMP_NUM_COEFF",
          "SAMP_DEN_COEFF"})
        for (int i = 1; i <= 20; i++)
            os += std::string(psz) + "_" + std::to_string(i) + ": " +
                  std::to_string(i) + ".5\n";
    return os;
}

std::string PassLine(const std::string &osKey, const std::string &osValue)
{
    return osKey + std::string(20 - osKey.size(), ' ') + osValue + "\n";
}

std::string AlosRpc()
{
    /* Ten offsets and scales in columns of 6, 5, 8, 9 and 5 characters. */
    std::string os = "000100" "02000" "+35.1234" "+139.1234" "00100"
                     "000100" "02000" "+00.1234" "+000.1234" "00500";
    EXPECT_EQ(os.size(), 66u);
    for (int i = 0; i < 80; i++)
    {
        std::string osNum = "+" + std::to_string(i) + ".0E-01";
        os += osNum + std::string(12 - osNum.size(), ' ');
    }
    return os + "\n";
}

struct Product
{
    const char *pszName;
    std::vector<std::pair<std::string, std::string>> aoFiles;
    const char *pszImage;
    const char *pszType; /* METADATATYPE */
    std::map<std::string, std::string> oImagery;
    std::vector<std::string> aosFiles; /* metadata files, in order */
    bool bRPC;
};

std::vector<Product> Products()
{
    const std::string osXMLDG =
        "<?xml version=\"1.0\"?>\n<isd><IMD><IMAGE><SATID>WV03</SATID>"
        "<CLOUDCOVER>-1</CLOUDCOVER>"
        "<FIRSTLINETIME>2015-02-03T04:05:06.7Z</FIRSTLINETIME></IMAGE></IMD>"
        "<RPB><IMAGE><lineOffset>12</lineOffset><lineNumCoefList>"
        "<lineNumCoef>" + Coefs(" ") + "</lineNumCoef></lineNumCoefList>"
        "</IMAGE></RPB></isd>\n";
    return {
        {"DigitalGlobe IMD and RPB",
         {{"dg.IMD", "version = \"R\";\nBEGIN_GROUP = IMAGE_1\n"
                     "\tsatId = \"WV02\";\n\tcloudCover = 0.043;\n"
                     "\tfirstLineTime = 2014-07-21T10:32:05.123Z;\n"
                     "END_GROUP = IMAGE_1\nEND;\n"},
          {"dg.RPB", RpbText()}},
         "dg.tif",
         "DG",
         {{"SATELLITEID", "WV02"},
          {"CLOUDCOVER", "4"},
          {"ACQUISITIONDATETIME", "2014-07-21 10:32:05"}},
         {"dg.IMD", "dg.RPB"},
         true},
        {"DigitalGlobe XML only",
         {{"dgx.XML", osXMLDG}},
         "dgx.tif",
         "DG",
         {{"SATELLITEID", "WV03"},
          {"CLOUDCOVER", "999"},
          {"ACQUISITIONDATETIME", "2015-02-03 04:05:06"}},
         {"dgx.XML"},
         true},
        {"OrbView",
         {{"ov.PVL", "BEGIN_GROUP = sensorInfo\n\tsatelliteName = \"OV-3\";\n"
                     "END_GROUP = sensorInfo\nBEGIN_GROUP = productInfo\n"
                     "\tproductCloudCoverPercentage = 7.5;\n"
                     "END_GROUP = productInfo\nEND;\n"},
          {"ov_rpc.txt", RpcText()}},
         "ov.tif",
         "OV",
         {{"SATELLITEID", "OV-3"}, {"CLOUDCOVER", "7.5"}},
         {"ov.PVL", "ov_rpc.txt"},
         true},
        {"GeoEye",
         {{"po_123_metadata.txt",
           "Product Order Metadata\n"
           "Source Image Metadata\n"
           "   Sensor: GeoEye-1\n"
           "   Acquisition Date/Time: 2009-03-15 18:42 GMT\n"
           "   Percent Cloud Cover: 3\n"
           "  misaligned: skipped\n"},
          {"po_123_pan_0000000_rpc.txt", RpcText()}},
         "po_123_pan_0000000.tif",
         "GE",
         {{"SATELLITEID", "GeoEye-1"},
          {"CLOUDCOVER", "3"},
          {"ACQUISITIONDATETIME", "2009-03-15 18:42:00"}},
         {"po_123_metadata.txt", "po_123_pan_0000000_rpc.txt"},
         true},
        {"Landsat",
         {{"LC08_L1TP_MTL.TXT",
           "GROUP = L1_METADATA_FILE\n"
           "  GROUP = PRODUCT_METADATA\n"
           "    SPACECRAFT_ID = \"LANDSAT_8\"\n"
           "    DATE_ACQUIRED = 2014-07-21\n"
           "    SCENE_CENTER_TIME = 10:32:05.1234Z\n"
           "  END_GROUP = PRODUCT_METADATA\n"
           "  GROUP = IMAGE_ATTRIBUTES\n"
           "    CLOUD_COVER = 12.70\n"
           "  END_GROUP = IMAGE_ATTRIBUTES\n"
           "END_GROUP = L1_METADATA_FILE\nEND\n"}},
         "LC08_L1TP_B4.TIF",
         "ODL",
         {{"SATELLITEID", "LANDSAT_8"},
          {"CLOUDCOVER", "12"},
          {"ACQUISITIONDATETIME", "2014-07-21 10:32:05"}},
         {"LC08_L1TP_MTL.TXT"},
         false},
        {"Resurs-DK1",
         {{"rdk.xml", "<MSP_ROOT>cCodeKA=RDK1\n"
                      "<Normal>dSceneDate=21/06/2008\n"
                      "tSceneTime=12:00:00.5</Normal></MSP_ROOT>\n"}},
         "rdk.tif",
         "MSP",
         {{"SATELLITEID", "RDK1"},
          {"CLOUDCOVER", "999"},
          {"ACQUISITIONDATETIME", "2008-06-21 09:00:00"}},
         {"rdk.xml"},
         false},
        {"RapidEye",
         {{"re_metadata.xml",
           "<?xml version=\"1.0\"?>\n<re:EarthObservation>"
           "<gml:resultOf><re:EarthObservationResult>"
           "<opt:cloudCoverPercentage>12.5</opt:cloudCoverPercentage>"
           "</re:EarthObservationResult></gml:resultOf>"
           "</re:EarthObservation>\n"}},
         "re.tif",
         "RE",
         {{"CLOUDCOVER", "12.5"}},
         {"re_metadata.xml"},
         false},
        {"Kompsat",
         {{"k2.TXT", "AUX_SATELLITE_NAME\tKOMPSAT-2\n"
                     "AUX_SATELLITE_SENSOR\tMSC\n"
                     "AUX_CLOUD_STATUS\t101\n"
                     "AUX_STRIP_ACQ_DATE_UT\t20101231\n"
                     "BEGIN_IMAGE_BLOCK\n"
                     "\tAUX_SATELLITE_NAME\tinner\n"
                     "END_IMAGE_BLOCK\n"},
          {"k2.RPC", RpcText()}},
         "k2.tif",
         "KARI",
         {{"SATELLITEID", "KOMPSAT-2 MSC"},
          {"CLOUDCOVER", "999"},
          {"ACQUISITIONDATETIME", "2010-12-31 00:00:00"}},
         {"k2.TXT", "k2.RPC"},
         true},
        {"EROS",
         {{"scene.pass", PassLine("satellite", "EROS-B") +
                             PassLine("camera", "PAN") +
                             PassLine("overall_cc", "5") +
                             PassLine("sweep_start_utc",
                                      "2010-01-02,03:04:05.600") +
                             "short line\n"},
          {"scene.rpc", RpcText()}},
         "scene.a.b.tif",
         "EROS",
         {{"SATELLITEID", "EROS-B PAN"},
          {"CLOUDCOVER", "5"},
          {"ACQUISITIONDATETIME", "2010-01-02 03:04:05"}},
         {"scene.pass", "scene.rpc"},
         true},
        {"ALOS",
         {{"summary.txt", "Lbi_Satellite=\"ALOS\"\nLbi_Sensor=\"PRISM\"\n"
                          "Img_CloudQuantityOfAllImage=5\n"
                          "Lbi_ObservationDate=\"20080801\"\n"},
          {"HDR-XYZ.txt", "Lbi_Sensor=\"AVNIR-2\"\n"},
          {"RPC-XYZ.txt", AlosRpc()}},
         "IMG-01-XYZ.tif",
         "ALOS",
         {{"SATELLITEID", "ALOS AVNIR-2"},
          {"CLOUDCOVER", "50"},
          {"ACQUISITIONDATETIME", "2008-08-01 00:00:00"}},
         {"summary.txt", "HDR-XYZ.txt", "RPC-XYZ.txt"},
         true},
    };
}

TEST(MDReaderVendors, OneProductPerFamily)
{
    for (const Product &oProduct : Products())
    {
        SCOPED_TRACE(oProduct.pszName);
        const std::string osDir =
            std::string("/vuqmem/mdr/") + oProduct.pszImage + "_dir";
        for (const auto &oFile : oProduct.aoFiles)
            WriteMemFile(osDir + "/" + oFile.first, oFile.second);
        WriteMemFile(osDir + "/" + oProduct.pszImage, "image");

        for (const bool bSiblings : {false, true})
        {
            SCOPED_TRACE(bSiblings ? "with sibling list" : "asking the files");
            QOXStringList aosSiblings;
            aosSiblings.AddString(oProduct.pszImage);
            for (const auto &oFile : oProduct.aoFiles)
                aosSiblings.AddString(oFile.first.c_str());

            VOXAMDReaderManager oManager;
            const std::string osImage = osDir + "/" + oProduct.pszImage;
            VOXAMDReaderBase *poReader = oManager.GetReader(
                osImage.c_str(), bSiblings ? aosSiblings.List() : nullptr,
                MDRF_ALL);
            ASSERT_NE(poReader, nullptr);

            EXPECT_STREQ(
                QSLFetchNameValue(poReader->GetMetadataDomain(""), "METADATATYPE"),
                oProduct.pszType);
            std::map<std::string, std::string> oImagery;
            char **papszImagery = poReader->GetMetadataDomain("IMAGERY");
            for (int i = 0; papszImagery && papszImagery[i]; i++)
            {
                char *pszKey = nullptr;
                const char *pszValue =
                    QOXParseNameValue(papszImagery[i], &pszKey);
                oImagery[pszKey] = pszValue;
                VUQFree(pszKey);
            }
            EXPECT_EQ(oImagery, oProduct.oImagery);
            EXPECT_EQ(poReader->GetMetadataDomain("RPC") != nullptr,
                      oProduct.bRPC);

            char **papszFiles = poReader->GetMetadataFiles();
            std::vector<std::string> aosFiles;
            for (int i = 0; papszFiles && papszFiles[i]; i++)
                aosFiles.push_back(QOXGetFilename(papszFiles[i]));
            QSLDestroy(papszFiles);
            EXPECT_EQ(aosFiles, oProduct.aosFiles);
        }

        for (const auto &oFile : oProduct.aoFiles)
            VUQUnlink((osDir + "/" + oFile.first).c_str());
        VUQUnlink((osDir + "/" + oProduct.pszImage).c_str());
    }
}

TEST(MDReaderVendors, FixedColumnRpcAndTabbedBlocks)
{
    WriteMemFile("/vuqmem/mdr/alos_rpc.txt", AlosRpc());
    char **papszRPC =
        VOXAMDReaderALOS::ParseFixedColumnRpc("/vuqmem/mdr/alos_rpc.txt");
    ASSERT_NE(papszRPC, nullptr);
    EXPECT_STREQ(QSLFetchNameValue(papszRPC, "LINE_OFF"), "000100");
    EXPECT_STREQ(QSLFetchNameValue(papszRPC, "SAMP_OFF"), "02000");
    EXPECT_STREQ(QSLFetchNameValue(papszRPC, "LAT_OFF"), "+35.1234");
    EXPECT_STREQ(QSLFetchNameValue(papszRPC, "HEIGHT_SCALE"), "00500");
    const std::string osSampDen =
        QSLFetchNameValueDef(papszRPC, "SAMP_DEN_COEFF", "");
    EXPECT_EQ(osSampDen.substr(0, 14), " +60.0E-01    ");
    QSLDestroy(papszRPC);
    WriteMemFile("/vuqmem/mdr/alos_rpc.txt", "too short\n");
    EXPECT_EQ(VOXAMDReaderALOS::ParseFixedColumnRpc("/vuqmem/mdr/alos_rpc.txt"),
              nullptr);
    VUQUnlink("/vuqmem/mdr/alos_rpc.txt");

    WriteMemFile("/vuqmem/mdr/k.txt", "BEGIN_SOURCE_BLOCK\n"
                                      "\tSRC_NAME\t  abc\n"
                                      "\tnotab\n"
                                      "END_SOURCE_BLOCK\n"
                                      "BEGIN_FREE1\n"
                                      "X\t1\n"
                                      "END_FREE\n"
                                      "TOP\tvalue\n");
    char **papszIMD =
        VOXAMDReaderKompsat::ParseTabbedMetadata("/vuqmem/mdr/k.txt");
    std::string osAll;
    for (int i = 0; papszIMD && papszIMD[i]; i++)
        osAll += std::string(i ? "|" : "") + papszIMD[i];
    EXPECT_EQ(osAll, "SOURCE.SRC_NAME=abc|SOURCE.nota=b|FREE.X=1|TOP=value");
    QSLDestroy(papszIMD);
    VUQUnlink("/vuqmem/mdr/k.txt");
}

TEST(MDReaderManager, Selection)
{
    const std::string osDir = "/vuqmem/mdr/sel";
    WriteMemFile(osDir + "/img.tif", "image");
    WriteMemFile(osDir + "/img.IMD", "BEGIN_GROUP = IMAGE_1\n"
                                     "\tsatId = \"QB02\";\n"
                                     "END_GROUP = IMAGE_1\nEND;\n");
    WriteMemFile(osDir + "/img.PVL", "a = 1;\nEND;\n");
    WriteMemFile(osDir + "/img_rpc.txt", RpcText());

    VOXAMDReaderManager oManager;
    const std::string osImage = osDir + "/img.tif";
    EXPECT_EQ(oManager.GetReader(osImage.c_str(), nullptr, 0), nullptr);
    VOXAMDReaderBase *poDG =
        oManager.GetReader(osImage.c_str(), nullptr, MDRF_ALL);
    ASSERT_NE(poDG, nullptr);
    EXPECT_STREQ(QSLFetchNameValue(poDG->GetMetadataDomain(""),
                                   "METADATATYPE"),
                 "DG");
    VOXAMDReaderBase *poOV =
        oManager.GetReader(osImage.c_str(), nullptr, MDRF_ORBVIEW);
    ASSERT_NE(poOV, nullptr);
    EXPECT_STREQ(QSLFetchNameValue(poOV->GetMetadataDomain(""),
                                   "METADATATYPE"),
                 "OV");

    /* Sub-file paths have no side files. */
    EXPECT_EQ(oManager.GetReader(("/vuqsubfile/0_10," + osImage).c_str(),
                                 nullptr, MDRF_ALL),
              nullptr);

    for (const char *psz : {"img.tif", "img.IMD", "img.PVL", "img_rpc.txt"})
        VUQUnlink((osDir + "/" + psz).c_str());
}

/* ---- DIMAP products ---- */

std::string PleiadesDim(int nOverlapRow)
{
    return "<?xml version=\"1.0\"?>\n<Dimap_Document>"
           "<Dataset_Sources>"
           "<Source_Identification><Strip_Source>"
           "<IMAGING_DATE>1999-01-01</IMAGING_DATE>"
           "</Strip_Source></Source_Identification>"
           "<Source_Identification><Strip_Source><MISSION>PHR</MISSION>"
           "<MISSION_INDEX>1A</MISSION_INDEX>"
           "<IMAGING_DATE>2012-05-06</IMAGING_DATE>"
           "<IMAGING_TIME>10:11:12.5Z</IMAGING_TIME>"
           "</Strip_Source></Source_Identification></Dataset_Sources>"
           "<Raster_Data><Data_Access><Data_Files>"
           "<Data_File tile_R=\"1\" tile_C=\"1\">"
           "<DATA_FILE_PATH href=\"IMG_PHR1A_MS_002_R1C1.JP2\"/></Data_File>"
           "<Data_File tile_R=\"2\" tile_C=\"3\">"
           "<DATA_FILE_PATH href=\"./IMG_PHR1A_MS_002_R2C3.JP2\"/></Data_File>"
           "</Data_Files></Data_Access><Raster_Dimensions><Tile_Set>"
           "<Regular_Tiling><NTILES_SIZE ncols=\"2048\" nrows=\"1024\"/>"
           "<OVERLAP_ROW>" +
           std::to_string(nOverlapRow) +
           "</OVERLAP_ROW></Regular_Tiling></Tile_Set></Raster_Dimensions>"
           "</Raster_Data></Dimap_Document>\n";
}

std::string PleiadesRpc()
{
    std::string os = "<?xml version=\"1.0\"?>\n<Dimap_Document>"
                     "<Rational_Function_Model><Global_RFM><Inverse_Model>";
    for (const char *psz : {"LINE_NUM_COEFF", "LINE_DEN_COEFF",
                            "SAMP_NUM_COEFF", "SAMP_DEN_COEFF"})
        for (int i = 1; i <= 20; i++)
        {
            const std::string osTag = std::string(psz) + "_" + std::to_string(i);
            os += "<" + osTag + ">" + std::to_string(i) + "</" + osTag + ">";
        }
    os += "</Inverse_Model><RFM_Validity>"
          "<LINE_OFF>5000.5</LINE_OFF><SAMP_OFF>7000.5</SAMP_OFF>"
          "<LAT_OFF>43.5</LAT_OFF><HEIGHT_SCALE>500</HEIGHT_SCALE>"
          "</RFM_Validity></Global_RFM>"
          "<ImagetoGround_Validity_Domain><FIRST_COL>1</FIRST_COL>"
          "</ImagetoGround_Validity_Domain></Rational_Function_Model>"
          "</Dimap_Document>\n";
    return os;
}

TEST(MDReaderDimap, PleiadesTile)
{
    const std::string osDir = "/vuqmem/mdr/phr";
    const std::string osImage = osDir + "/IMG_PHR1A_MS_002_R2C3.JP2";
    WriteMemFile(osImage, "image");
    WriteMemFile(osDir + "/RPC_PHR1A_MS_002.XML", PleiadesRpc());

    for (const int nOverlap : {0, 10})
    {
        SCOPED_TRACE(nOverlap);
        WriteMemFile(osDir + "/DIM_PHR1A_MS_002.XML", PleiadesDim(nOverlap));
        VOXAMDReaderManager oManager;
        VOXAMDReaderBase *poReader =
            oManager.GetReader(osImage.c_str(), nullptr, MDRF_ALL);
        ASSERT_NE(poReader, nullptr);
        EXPECT_STREQ(QSLFetchNameValue(poReader->GetMetadataDomain(""),
                                       "METADATATYPE"),
                     "DIMAP");
        char **papszImagery = poReader->GetMetadataDomain("IMAGERY");
        EXPECT_STREQ(QSLFetchNameValue(papszImagery, "SATELLITEID"), "PHR 1A");
        EXPECT_STREQ(QSLFetchNameValue(papszImagery, "CLOUDCOVER"), "999");
        EXPECT_STREQ(QSLFetchNameValue(papszImagery, "ACQUISITIONDATETIME"),
                     "2012-05-06 10:11:12");
        char **papszRPC = poReader->GetMetadataDomain("RPC");
        EXPECT_STREQ(QSLFetchNameValue(papszRPC, "LINE_OFF"),
                     nOverlap ? "4999.5" : "3975.5");
        EXPECT_STREQ(QSLFetchNameValue(papszRPC, "SAMP_OFF"),
                     nOverlap ? "6999.5" : "2903.5");
        EXPECT_STREQ(QSLFetchNameValue(papszRPC, "LAT_OFF"), "43.5");
        EXPECT_STREQ(QSLFetchNameValue(papszRPC, "HEIGHT_SCALE"), "500");
        EXPECT_EQ(QSLFetchNameValue(papszRPC, "ERR_BIAS"), nullptr);
        char **papszNum = QSLTokenizeString2(
            QSLFetchNameValueDef(papszRPC, "SAMP_DEN_COEFF", ""), " ", 0);
        EXPECT_EQ(QSLCount(papszNum), 20);
        EXPECT_STREQ(QSLGetField(papszNum, 19), "20");
        QSLDestroy(papszNum);
        char **papszFiles = poReader->GetMetadataFiles();
        ASSERT_EQ(QSLCount(papszFiles), 2);
        EXPECT_STREQ(QOXGetFilename(papszFiles[0]), "DIM_PHR1A_MS_002.XML");
        EXPECT_STREQ(QOXGetFilename(papszFiles[1]), "RPC_PHR1A_MS_002.XML");
        QSLDestroy(papszFiles);
    }

    /* The RPC file alone: no DIM items, so no tile shift. */
    std::unique_ptr<VOXAMDReaderPleiades> poRPCReader(
        VOXAMDReaderPleiades::CreateReaderForRPC(
            (osDir + "/RPC_PHR1A_MS_002.XML").c_str()));
    char **papszRPC = poRPCReader->LoadRPCXmlFile();
    EXPECT_STREQ(QSLFetchNameValue(papszRPC, "LINE_OFF"), "4999.5");
    EXPECT_STREQ(QSLFetchNameValue(papszRPC, "SAMP_OFF"), "6999.5");
    QSLDestroy(papszRPC);

    /* Without a tile suffix the product is not recognised. */
    WriteMemFile(osDir + "/IMG_PHR1A_P_001.JP2", "image");
    WriteMemFile(osDir + "/DIM_PHR1A_P_001.XML", PleiadesDim(0));
    VOXAMDReaderPleiades oUntiled((osDir + "/IMG_PHR1A_P_001.JP2").c_str(),
                                  nullptr);
    EXPECT_FALSE(oUntiled.HasRequiredFiles());

    for (const char *psz :
         {"IMG_PHR1A_MS_002_R2C3.JP2", "RPC_PHR1A_MS_002.XML",
          "DIM_PHR1A_MS_002.XML", "IMG_PHR1A_P_001.JP2", "DIM_PHR1A_P_001.XML"})
        VUQUnlink((osDir + "/" + psz).c_str());
}

TEST(MDReaderDimap, SpotVersion1)
{
    const std::string osDir = "/vuqmem/mdr/spot";
    WriteMemFile(osDir + "/imagery.tif", "image");
    WriteMemFile(osDir + "/METADATA.DIM",
                 "<?xml version=\"1.0\"?>\n<Dimap_Document>"
                 "<Dataset_Sources><Source_Information><Scene_Source>"
                 "<MISSION>SPOT</MISSION><MISSION_INDEX>5</MISSION_INDEX>"
                 "<IMAGING_DATE>2003-04-05</IMAGING_DATE>"
                 "<IMAGING_TIME>06:07:08</IMAGING_TIME>"
                 "</Scene_Source></Source_Information></Dataset_Sources>"
                 "<Data_Strip><Secret>x</Secret></Data_Strip>"
                 "<Other a=\"1\">v</Other></Dimap_Document>\n");
    VOXAMDReaderManager oManager;
    VOXAMDReaderBase *poReader = oManager.GetReader(
        (osDir + "/imagery.tif").c_str(), nullptr, MDRF_ALL);
    ASSERT_NE(poReader, nullptr);
    char **papszIMD = poReader->GetMetadataDomain("IMD");
    std::string osAll;
    for (int i = 0; papszIMD && papszIMD[i]; i++)
        osAll += std::string(i ? "|" : "") + papszIMD[i];
    EXPECT_EQ(osAll, "Dataset_Sources.Source_Information.Scene_Source.MISSION=SPOT|"
                     "Dataset_Sources.Source_Information.Scene_Source."
                     "MISSION_INDEX=5|"
                     "Dataset_Sources.Source_Information.Scene_Source."
                     "IMAGING_DATE=2003-04-05|"
                     "Dataset_Sources.Source_Information.Scene_Source."
                     "IMAGING_TIME=06:07:08|"
                     "Other=v");
    char **papszImagery = poReader->GetMetadataDomain("IMAGERY");
    EXPECT_STREQ(QSLFetchNameValue(papszImagery, "SATELLITEID"), "SPOT 5");
    EXPECT_STREQ(QSLFetchNameValue(papszImagery, "ACQUISITIONDATETIME"),
                 "2003-04-05 06:07:08");
    EXPECT_EQ(poReader->GetMetadataDomain("RPC"), nullptr);
    VUQUnlink((osDir + "/imagery.tif").c_str());
    VUQUnlink((osDir + "/METADATA.DIM").c_str());
}

}  // namespace
