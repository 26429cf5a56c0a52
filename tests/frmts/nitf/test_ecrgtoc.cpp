// The "ECRGTOC" driver: TOC.xml files written here over three-band frames
// made with the NITF writer and georeferenced by a GEOLOB TRE.
#include "nitf_driver_test_util.h"

#include "common/report_catcher.h"

#include "qox_conv.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "voxa_frmts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using voxatest::DebugReports;
using voxatest::ReportCatcher;

constexpr int SIDE = 2304;
/* Zone 1 at 1:1M, worked out by hand from the ECRG numbering: 369792
 * pixels around the equator, 100224 from the equator to the pole, 16 frame
 * rows of which row 0 starts at the equator. */
constexpr int EW = 369792;
constexpr int NS = 100224;

void Register()
{
    nitftest::RegisterNITFDrivers();
    VOXARegister_ECRGTOC();
}

nitftest::DatasetPtr Open(const std::string &osName, bool bUpdate = false)
{
    Register();
    static const char *const apszDrivers[] = {"ECRGTOC", nullptr};
    return nitftest::DatasetPtr(VOXADataset::FromHandle(VOXAOpenEx(
        osName.c_str(),
        VOXA_OF_RASTER | (bUpdate ? VOXA_OF_UPDATE : VOXA_OF_READONLY),
        apszDrivers, nullptr, nullptr)));
}

unsigned char Pixel(int b, int x, int y)
{
    return static_cast<unsigned char>((x + 3 * y + 50 * b) % 256);
}

/* A 2304 x 2304 three-band frame whose GEOLOB puts its north-west corner at
 * (dfLon, dfLat). */
std::string Frame(double dfLon, double dfLat)
{
    nitftest::Image img;
    img.nRows = SIDE;
    img.nCols = SIDE;
    img.osIREP = "RGB";
    img.aoBands.clear();
    for (const char *psz : {"R", "G", "B"})
    {
        nitftest::Band band;
        band.osIREPBAND = psz;
        img.aoBands.push_back(band);
    }
    std::string osData(static_cast<size_t>(SIDE) * SIDE * 3, '\0');
    size_t i = 0;
    for (int b = 0; b < 3; b++)
        for (int y = 0; y < SIDE; y++)
            for (int x = 0; x < SIDE; x++)
                osData[i++] = static_cast<char>(Pixel(b, x, y));
    img.osData = osData;
    char szGEOLOB[64];
    QOXsnprintf(szGEOLOB, sizeof(szGEOLOB), "%09d%09d%+015.10f%+015.10f", EW,
                4 * NS, dfLon, dfLat);
    img.osIXSHD = nitftest::TRE("GEOLOB", szGEOLOB);
    nitftest::File f;
    f.aoSegments.push_back(nitftest::ImageSegment(img));
    return nitftest::FileBytes(f);
}

void WriteFile(const std::string &osPath, const std::string &os)
{
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    VUQFWriteL(os.data(), 1, os.size(), fp);
    VUQFCloseL(fp);
}

std::string FrameXML(const std::string &osName, const std::string &osZone,
                     const std::string &osPath = "./RGB/")
{
    return "<frame name=\"" + osName + "\"><frame_path>" + osPath +
           "</frame_path><frame_zone>" + osZone + "</frame_zone></frame>";
}

std::string TOCXML(const std::string &osScales)
{
    return "<Table_of_Contents><file_header file_name=\"TOC.xml\"/>"
           "<product product_title=\"ECRG Test\"><disc id=\"Disc 1\">"
           "<frame_list>" +
           osScales + "</frame_list></disc></product></Table_of_Contents>";
}

const double dfFrameH = 90.0 / NS * SIDE;
const double dfFrameW = 360.0 / EW * SIDE;

} // namespace

TEST(ECRGTOCDriver, OneScaleOpensAsMosaic)
{
    Register();
    const std::string osDir = "/vuqmem/ecrgtoc/one/RGB";
    // Frame 0 is at the right place; frame 1 (next column) has its GEOLOB
    // shifted by one degree and is left out.
    WriteFile(osDir + "/0000000000abcd.lf2", Frame(-180.0, dfFrameH));
    WriteFile(osDir + "/0000000001abcd.lf2",
              Frame(-180.0 + dfFrameW + 1, dfFrameH));
    const std::string osTOC = osDir + "/TOC.xml";
    WriteFile(osTOC, TOCXML("<scale size=\"1:1M\">" +
                            FrameXML("0000000000abcd.lf2", "1") +
                            FrameXML("0000000001abcd.lf2", "1") + "</scale>"));
    auto poDS = Open(osTOC);
    ASSERT_TRUE(poDS);
    EXPECT_STREQ(poDS->GetDescription(), osTOC.c_str());
    EXPECT_STREQ(poDS->GetDriver()->GetDescription(), "ECRGTOC");
    ASSERT_EQ(poDS->GetRasterCount(), 3);
    EXPECT_EQ(poDS->GetRasterXSize(), 2 * SIDE);
    EXPECT_EQ(poDS->GetRasterYSize(), SIDE);
    EXPECT_STREQ(poDS->GetMetadataItem("SCALE"), "1000000");
    EXPECT_STREQ(poDS->GetMetadataItem("PRODUCT_TITLE"), "ECRG Test");
    EXPECT_STREQ(poDS->GetMetadataItem("DISC_ID"), "Disc 1");
    double adf[6];
    ASSERT_EQ(poDS->GetGeoTransform(adf), QE_None);
    EXPECT_DOUBLE_EQ(adf[0], -180.0);
    EXPECT_DOUBLE_EQ(adf[1], 360.0 / EW);
    EXPECT_NEAR(adf[3], dfFrameH, 1e-12);
    EXPECT_DOUBLE_EQ(adf[5], -90.0 / NS);
    char **papszFiles = poDS->GetFileList();
    ASSERT_EQ(QSLCount(papszFiles), 3);
    EXPECT_STREQ(papszFiles[1], (osDir + "/0000000000abcd.lf2").c_str());
    QSLDestroy(papszFiles);

    ReportCatcher oCatcher(DebugReports::Drop);
    for (int b = 1; b <= 3; b++)
    {
        SCOPED_TRACE(b);
        EXPECT_EQ(poDS->GetRasterBand(b)->GetColorInterpretation(),
                  static_cast<VOXAColorInterp>(VCI_RedBand + b - 1));
        // A window across the two frames: frame 0 as written, frame 1 empty.
        const int nX0 = SIDE - 40;
        const int nY0 = 1000;
        std::vector<unsigned char> ab(80 * 20);
        ASSERT_EQ(poDS->GetRasterBand(b)->RasterIO(VF_Read, nX0, nY0, 80, 20,
                                                   ab.data(), 80, 20,
                                                   VDT_Byte, 0, 0, nullptr),
                  QE_None);
        for (int y = 0; y < 20; y++)
            for (int x = 0; x < 80; x++)
                ASSERT_EQ(ab[y * 80 + x],
                          nX0 + x < SIDE ? Pixel(b - 1, nX0 + x, nY0 + y) : 0)
                    << x << "," << y;
    }
    EXPECT_EQ(ReportCatcher::CountIn(
                  oCatcher.m_aosMsg,
                  "assert 'fabs(l_adfGeoTransform[0] - dfMinX) < 1e-10' failed"),
              1);
}

TEST(ECRGTOCDriver, TwoScalesListSubdatasets)
{
    Register();
    const std::string osTOC = "/vuqmem/ecrgtoc/two/TOC.xml";
    WriteFile(osTOC, TOCXML("<scale size=\"1:1M\">" +
                            FrameXML("0000000000abcd.lf2", "1") +
                            "</scale><scale size=\"1:50 000\">" +
                            FrameXML("0000000000abcd.lf2", "A") + "</scale>"));
    auto poDS = Open(osTOC);
    ASSERT_TRUE(poDS);
    EXPECT_EQ(poDS->GetRasterCount(), 0);
    char **papszSub = poDS->GetMetadata("SUBDATASETS");
    ASSERT_EQ(QSLCount(papszSub), 4);
    EXPECT_STREQ(QSLFetchNameValue(papszSub, "SUBDATASET_1_NAME"),
                 ("ECRG_TOC_ENTRY:ECRG_Test:Disc_1:1_1M:" + osTOC).c_str());
    EXPECT_STREQ(QSLFetchNameValue(papszSub, "SUBDATASET_2_DESC"),
                 "Product ECRG Test, disc Disc 1, scale 1:50 000");
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_FALSE(Open("ECRG_TOC_ENTRY:ECRG_Test:Disc_1:" + osTOC));
        ASSERT_FALSE(oCatcher.m_aosMsg.empty());
        EXPECT_EQ(oCatcher.m_aosMsg.back(),
                  "Scale should be mentioned in subdatasets syntax since this "
                  "disk contains several scales");
    }
    // The 1:50 000 subdataset: one southern frame, without its file.
    auto poSub =
        Open(QSLFetchNameValue(papszSub, "SUBDATASET_2_NAME"));
    ASSERT_TRUE(poSub);
    EXPECT_STREQ(poSub->GetMetadataItem("SCALE"), "50000");
    EXPECT_EQ(poSub->GetRasterCount(), 3);
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_FALSE(Open(osTOC, true));
        ASSERT_FALSE(oCatcher.m_aosMsg.empty());
        EXPECT_EQ(oCatcher.m_aosMsg.back(),
                  "ECRGTOC driver does not support update mode");
    }
}

TEST(ECRGTOCDriver, BadFramesAreSkipped)
{
    Register();
    const std::string osTOC = "/vuqmem/ecrgtoc/bad/TOC.xml";
    WriteFile(osTOC,
              TOCXML("<scale size=\"1:1M\">" +
                     FrameXML("0000000000abcd.lf2", "9") +
                     FrameXML("0000000000abcd.lf2", "J") +
                     FrameXML("short.lf2", "1") +
                     FrameXML("0000000000abcd.lf2", "Z") +
                     FrameXML("0000000000abcd.lf2", "12") + "</scale>"
                     "<scale size=\"1:X\">" +
                     FrameXML("0000000000abcd.lf2", "1") + "</scale>"));
    ReportCatcher oCatcher(DebugReports::Drop);
    EXPECT_FALSE(Open(osTOC));
    EXPECT_EQ(ReportCatcher::CountIn(
                  oCatcher.m_aosMsg,
                  "Polar zones unhandled by current implementation"),
              2);
    EXPECT_TRUE(oCatcher.Has("Invalid value for name element : short.lf2"));
    EXPECT_TRUE(oCatcher.Has("Invalid value for frame_zone element : Z"));
    EXPECT_TRUE(oCatcher.Has("Invalid value for frame_zone element : 12"));
    EXPECT_TRUE(oCatcher.Has("Invalid scale 1:X"));

    // Not a table of contents.
    WriteFile("/vuqmem/ecrgtoc/bad/other.xml",
              "<Table_of_Contents><x/></Table_of_Contents>");
    EXPECT_FALSE(Open("/vuqmem/ecrgtoc/bad/other.xml"));
    EXPECT_FALSE(Open("ECRG_TOC_ENTRY:only_one"));
}
