// Georeferencing and metadata domains of the NITF driver: IGEOLO written by
// copies in each ICORDS form (checked against pyproj), the setters on
// updatable datasets, RPC00B round trips, world files, SDE TREs, and the
// lazily built domains (raw headers, TREs, text, graphics, R-set overviews).
#include "nitf_driver_test_util.h"
#include "nitf_layout_py.h"
#include "common/python_oracle.h"
#include "common/report_catcher.h"
#include "common/test_files.h"

#include <gtest/gtest.h>

#include "qox_base64.h"
#include "qox_conv.h"
#include "qox_string.h"
#include "zek_spatialref.h"

#include <cmath>
#include <cstring>
#include <map>

using namespace nitftest;
using voxatest::DebugReports;
using voxatest::ReportCatcher;
using voxatest::ScratchDir;

namespace
{

using Layout = std::map<std::string, std::string>;

std::string Get(const Layout &o, const std::string &osKey)
{
    auto oIter = o.find(osKey);
    return oIter == o.end() ? "(missing)" : oIter->second;
}

DatasetPtr GeoSource(int nEPSG, const double adfGT[6], int nX = 20,
                     int nY = 10)
{
    DatasetPtr poSrc =
        MakeMem(nX, nY, 1, VDT_Byte, [](int, int x, int y) { return x + y; });
    double adf[6];
    memcpy(adf, adfGT, sizeof(adf));
    poSrc->SetGeoTransform(adf);
    if (nEPSG)
    {
        ZEKSpatialReference oSRS;
        oSRS.importFromEPSG(nEPSG);
        poSrc->SetSpatialRef(&oSRS);
    }
    return poSrc;
}

} // namespace

TEST(NITFGeoref, CopyGeographicAndUTM)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    ScratchDir oDir("nitf_geocopy");
    struct Case
    {
        int nEPSG;
        double adfGT[6];
        const char *pszICORDS; // option, or null
        const char *pszExpectedICORDS;
        double dfTol;
    };
    const std::vector<Case> aoCases = {
        {4326, {2.0, 0.01, 0, 49.0, 0, -0.01}, nullptr, "G", 1.0 / 3600},
        {4326, {2.0, 0.01, 0, 49.0, 0, -0.01}, "D", "D", 1e-3},
        {32631, {500000, 30, 0, 5400000, 0, -30}, nullptr, "N", 1.0},
        {32733, {400000, 30, 0, 8000000, 0, -30}, nullptr, "S", 1.0},
    };
    int i = 0;
    for (const auto &c : aoCases)
    {
        DatasetPtr poSrc = GeoSource(c.nEPSG, c.adfGT);
        QOXStringList aos;
        if (c.pszICORDS)
            aos.SetNameValue("ICORDS", c.pszICORDS);
        const std::string osPath = oDir / ("g" + std::to_string(i++) + ".ntf");
        DatasetPtr poDst(NITFDriver()->CreateCopy(osPath.c_str(), poSrc.get(),
                                                  FALSE, aos.List(), nullptr,
                                                  nullptr));
        ASSERT_NE(poDst, nullptr) << c.nEPSG;
        poDst.reset();
        // No side file: the georeferencing is in IGEOLO itself.
        VUQUnlink((osPath + ".aux.xml").c_str());

        const Layout o = ParseNITFLayoutPy(osPath);
        ASSERT_EQ(Get(o, "CONSISTENT"), "1") << Get(o, "ERROR");
        EXPECT_EQ(Get(o, "IM0.ICORDS"), c.pszExpectedICORDS);

        DatasetPtr poRe = OpenNITF(osPath);
        ASSERT_NE(poRe, nullptr);
        double adf[6];
        ASSERT_EQ(poRe->GetGeoTransform(adf), QE_None) << c.nEPSG;
        for (int k = 0; k < 6; k++)
            EXPECT_NEAR(adf[k], c.adfGT[k], c.dfTol) << c.nEPSG << " " << k;
        const ZEKSpatialReference *poSRS = poRe->GetSpatialRef();
        ASSERT_NE(poSRS, nullptr);
        ZEKSpatialReference oExpected;
        oExpected.importFromEPSG(c.nEPSG);
        int bNorth = FALSE, bNorthExp = FALSE;
        EXPECT_EQ(poSRS->GetUTMZone(&bNorth), oExpected.GetUTMZone(&bNorthExp));
        EXPECT_EQ(bNorth, bNorthExp);
        EXPECT_EQ(poSRS->IsGeographic(), oExpected.IsGeographic());
    }
}

TEST(NITFGeoref, UTMSourceWrittenAsGeographicCorners)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy pyproj");
    ScratchDir oDir("nitf_utm2geo");
    const double adfGT[6] = {500000, 100, 0, 5400000, 0, -100};
    DatasetPtr poSrc = GeoSource(32631, adfGT, 50, 40);
    const std::string osPath = oDir / "utm_as_d.ntf";
    const char *const apszOptions[] = {"ICORDS=D", nullptr};
    DatasetPtr poDst(NITFDriver()->CreateCopy(osPath.c_str(), poSrc.get(),
                                              FALSE, apszOptions, nullptr,
                                              nullptr));
    ASSERT_NE(poDst, nullptr);
    poDst.reset();
    const Layout o = ParseNITFLayoutPy(osPath);
    ASSERT_EQ(Get(o, "CONSISTENT"), "1") << Get(o, "ERROR");
    const std::string osIGEOLO = Get(o, "IM0.IGEOLO");
    ASSERT_EQ(osIGEOLO.size(), 60u);

    // pyproj gives the corner centres in geographic coordinates.
    std::string osOut;
    const std::string osScript =
        "from pyproj import Transformer\n"
        "t = Transformer.from_crs(32631, 4326, always_xy=True)\n"
        "for (x, y) in [(500050, 5399950), (504950, 5399950), "
        "(504950, 5396050), (500050, 5396050)]:\n"
        "    lon, lat = t.transform(x, y)\n"
        "    print('%+07.3f%+08.3f' % (lat, lon))\n";
    ASSERT_TRUE(voxatest::RunPythonScript(osScript, osOut)) << osOut;
    std::string osExpected;
    for (char ch : osOut)
        if (ch != '\n')
            osExpected += ch;
    EXPECT_EQ(osIGEOLO, osExpected);

    DatasetPtr poRe = OpenNITF(osPath);
    ASSERT_NE(poRe, nullptr);
    ASSERT_NE(poRe->GetSpatialRef(), nullptr);
    EXPECT_TRUE(poRe->GetSpatialRef()->IsGeographic());
}

TEST(NITFGeoref, CopyRefusalsAndFallbacks)
{
    ScratchDir oDir("nitf_georefuse");
    const double adfGT[6] = {-80, 0.01, 0, 40, 0, -0.01};
    // NAD27: a warning in non-strict mode, a failure in strict mode.
    {
        DatasetPtr poSrc = GeoSource(4267, adfGT);
        ReportCatcher oCatcher(DebugReports::Drop);
        DatasetPtr poDst(NITFDriver()->CreateCopy(
            (oDir / "nad27.ntf").c_str(), poSrc.get(), FALSE, nullptr, nullptr,
            nullptr));
        EXPECT_NE(poDst, nullptr);
        EXPECT_TRUE(
            oCatcher.Has("NITF only supports WGS84 geographic and UTM"));
        poDst.reset();
        DatasetPtr poStrict(NITFDriver()->CreateCopy(
            (oDir / "nad27s.ntf").c_str(), poSrc.get(), TRUE, nullptr,
            nullptr, nullptr));
        EXPECT_EQ(poStrict, nullptr);
    }
    // A geotransform without projection: IGEOLO stays blank, the
    // geotransform survives in the side file.
    {
        DatasetPtr poSrc = GeoSource(0, adfGT);
        const std::string osPath = oDir / "noproj.ntf";
        ReportCatcher oCatcher(DebugReports::Drop);
        DatasetPtr poDst(NITFDriver()->CreateCopy(osPath.c_str(), poSrc.get(),
                                                  FALSE, nullptr, nullptr,
                                                  nullptr));
        ASSERT_NE(poDst, nullptr);
        poDst.reset();
        DatasetPtr poRe = OpenNITF(osPath);
        ASSERT_NE(poRe, nullptr);
        EXPECT_STREQ(poRe->GetMetadataItem("NITF_ICORDS"), "");
        double adf[6];
        ASSERT_EQ(poRe->GetGeoTransform(adf), QE_None);
        EXPECT_DOUBLE_EQ(adf[0], -80);
    }
}

TEST(NITFGeoref, SettersOnUpdatableDatasets)
{
    ScratchDir oDir("nitf_setters");
    const std::string osPath = oDir / "n.ntf";
    const char *const apszOptions[] = {"ICORDS=N", nullptr};
    DatasetPtr poDS(NITFDriver()->Create(osPath.c_str(), 10, 10, 1, VDT_Byte,
                                         apszOptions));
    ASSERT_NE(poDS, nullptr);
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        ZEKSpatialReference oGeog;
        oGeog.SetWellKnownGeogCS("WGS84");
        EXPECT_NE(poDS->SetSpatialRef(&oGeog), QE_None);
        EXPECT_TRUE(oCatcher.Has("ICORDS=G"));
    }
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        ZEKSpatialReference oSouth;
        oSouth.importFromEPSG(32733);
        EXPECT_NE(poDS->SetSpatialRef(&oSouth), QE_None);
        EXPECT_TRUE(oCatcher.Has("ICORDS=S"));
    }
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        VOXA_GCP asGCPs[4];
        VOXAInitGCPs(4, asGCPs);
        const double adfPix[4][2] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
        for (int i = 0; i < 4; i++)
        {
            asGCPs[i].dfGCPPixel = adfPix[i][0];
            asGCPs[i].dfGCPLine = adfPix[i][1];
        }
        ZEKSpatialReference oUTM;
        oUTM.importFromEPSG(32631);
        EXPECT_NE(poDS->SetGCPs(4, asGCPs, &oUTM), QE_None);
        EXPECT_TRUE(oCatcher.Has("must be exactly at the *center* of the 4 "
                                 "corners of the image"));
        EXPECT_NE(poDS->SetGCPs(3, asGCPs, &oUTM), QE_None);
        EXPECT_TRUE(oCatcher.Has("NITF only supports writing 4 GCPs."));
        VOXADeinitGCPs(4, asGCPs);
    }
    ZEKSpatialReference oUTM;
    oUTM.importFromEPSG(32631);
    EXPECT_EQ(poDS->SetSpatialRef(&oUTM), QE_None);
    double adfGT[6] = {440000, 10, 0, 5500000, 0, -10};
    EXPECT_EQ(poDS->SetGeoTransform(adfGT), QE_None);
    poDS.reset();
    VUQUnlink((osPath + ".aux.xml").c_str());

    DatasetPtr poRe = OpenNITF(osPath);
    ASSERT_NE(poRe, nullptr);
    double adf[6];
    ASSERT_EQ(poRe->GetGeoTransform(adf), QE_None);
    EXPECT_NEAR(adf[0], 440000, 1);
    EXPECT_NEAR(adf[1], 10, 1e-6);
    EXPECT_NEAR(adf[5], -10, 1e-6);
    ASSERT_NE(poRe->GetSpatialRef(), nullptr);
    EXPECT_EQ(poRe->GetSpatialRef()->GetUTMZone(), 31);
}

TEST(NITFGeoref, RPC00BRoundTrip)
{
    ScratchDir oDir("nitf_rpc");
    DatasetPtr poSrc =
        MakeMem(10, 10, 1, VDT_Byte, [](int, int x, int) { return x; });
    QOXStringList aosRPC;
    aosRPC.SetNameValue("ERR_BIAS", "1.5");
    aosRPC.SetNameValue("ERR_RAND", "0.5");
    aosRPC.SetNameValue("LINE_OFF", "5000");
    aosRPC.SetNameValue("SAMP_OFF", "6000");
    aosRPC.SetNameValue("LAT_OFF", "45.5");
    aosRPC.SetNameValue("LONG_OFF", "-100.25");
    aosRPC.SetNameValue("HEIGHT_OFF", "300");
    aosRPC.SetNameValue("LINE_SCALE", "5000");
    aosRPC.SetNameValue("SAMP_SCALE", "6000");
    aosRPC.SetNameValue("LAT_SCALE", "0.5");
    aosRPC.SetNameValue("LONG_SCALE", "0.75");
    aosRPC.SetNameValue("HEIGHT_SCALE", "500");
    std::string osCoeffs;
    for (int i = 0; i < 20; i++)
        osCoeffs += (i == 0 ? "1 " : "0 ");
    aosRPC.SetNameValue("LINE_NUM_COEFF", osCoeffs.c_str());
    aosRPC.SetNameValue("LINE_DEN_COEFF", osCoeffs.c_str());
    aosRPC.SetNameValue("SAMP_NUM_COEFF", osCoeffs.c_str());
    aosRPC.SetNameValue("SAMP_DEN_COEFF", osCoeffs.c_str());
    poSrc->SetMetadata(aosRPC.List(), "RPC");

    const std::string osPath = oDir / "rpc.ntf";
    DatasetPtr poDst(NITFDriver()->CreateCopy(osPath.c_str(), poSrc.get(),
                                              FALSE, nullptr, nullptr,
                                              nullptr));
    ASSERT_NE(poDst, nullptr);
    poDst.reset();
    VUQUnlink((osPath + ".aux.xml").c_str());
    DatasetPtr poRe = OpenNITF(osPath);
    ASSERT_NE(poRe, nullptr);
    ASSERT_NE(poRe->GetMetadataItem("RPC00B", "TRE"), nullptr);
    EXPECT_STREQ(poRe->GetMetadataItem("LINE_OFF", "RPC"), "5000");
    EXPECT_STREQ(poRe->GetMetadataItem("LAT_OFF", "RPC"), "45.5");
    EXPECT_STREQ(poRe->GetMetadataItem("MIN_LONG", "RPC"), "-100.625");
    EXPECT_STREQ(poRe->GetMetadataItem("MAX_LAT", "RPC"), "45.75");
    const char *pszCoeff = poRe->GetMetadataItem("LINE_NUM_COEFF", "RPC");
    ASSERT_NE(pszCoeff, nullptr);
    EXPECT_EQ(std::string(pszCoeff).substr(0, 4), "1 0 ");
    EXPECT_EQ(std::string(pszCoeff).back(), ' ');
}

TEST(NITFGeoref, WorldFileWithHeader)
{
    ScratchDir oDir("nitf_nfw");
    Image img;
    img.nCols = 4;
    img.nRows = 4;
    img.chICORDS = 'N';
    img.osIGEOLO =
        "174000005000000174010005000000174010004990000174000004990000";
    img.osData = std::string(16, 'x');
    File f;
    f.aoSegments.push_back(ImageSegment(img));
    const std::string osPath = oDir / "wf.ntf";
    {
        VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb");
        const std::string os = FileBytes(f);
        VUQFWriteL(os.data(), 1, os.size(), fp);
        VUQFCloseL(fp);
    }
    {
        VUQLFILE *fp = VUQFOpenL((oDir / "wf.nfw").c_str(), "wb");
        const char *pszWF = "2\n0\n0\n-2\n300001\n4000001\n";
        VUQFWriteL(pszWF, 1, strlen(pszWF), fp);
        VUQFCloseL(fp);
    }
    // Without the header file the world file is not used.
    {
        DatasetPtr poDS = OpenNITF(osPath);
        ASSERT_NE(poDS, nullptr);
        double adf[6];
        ASSERT_EQ(poDS->GetGeoTransform(adf), QE_None);
        EXPECT_NE(adf[0], 300000);
    }
    {
        VUQLFILE *fp = VUQFOpenL((oDir / "wf.hdr").c_str(), "wb");
        std::string osHdr;
        for (int i = 0; i < 16; i++)
        {
            if (i == 7)
                osHdr += "Selected Projection: Universal Transverse Mercator\n";
            else if (i == 8)
                osHdr += "Zone: 33\n";
            else
                osHdr += "line\n";
        }
        VUQFWriteL(osHdr.data(), 1, osHdr.size(), fp);
        VUQFCloseL(fp);
    }
    DatasetPtr poDS = OpenNITF(osPath);
    ASSERT_NE(poDS, nullptr);
    double adf[6];
    ASSERT_EQ(poDS->GetGeoTransform(adf), QE_None);
    EXPECT_DOUBLE_EQ(adf[0], 300000);
    EXPECT_DOUBLE_EQ(adf[1], 2);
    ASSERT_NE(poDS->GetSpatialRef(), nullptr);
    int bNorth = FALSE;
    EXPECT_EQ(poDS->GetSpatialRef()->GetUTMZone(&bNorth), 33);
    EXPECT_TRUE(bNorth);
}

TEST(NITFMetadata, LazyDomains)
{
    Image img;
    img.nCols = 2;
    img.nRows = 2;
    img.osData = "abcd";
    img.osIXSHD = TRE("DUPTAG", "first") + TRE("DUPTAG", "second") +
                  TRE("ABC", "x\ny");
    File f;
    f.aoSegments.push_back(ImageSegment(img));
    for (int i = 0; i < 3; i++)
    {
        Segment s;
        s.osType = "TX";
        s.osSubheader = "TE" + Txt("T" + std::to_string(i), 280);
        s.osData = "text " + std::to_string(i);
        f.aoSegments.push_back(s);
    }
    const std::string osPath = WriteMem("domains.ntf", FileBytes(f));
    DatasetPtr poDS = OpenNITF(osPath);
    ASSERT_NE(poDS, nullptr);

    EXPECT_STREQ(poDS->GetMetadataItem("DUPTAG", "TRE"), "first");
    EXPECT_STREQ(poDS->GetMetadataItem("DUPTAG_2", "TRE"), "second");
    EXPECT_STREQ(poDS->GetMetadataItem("ABC", "TRE"), "x\\ny");
    char **papszText = poDS->GetMetadata("TEXT");
    EXPECT_EQ(QSLCount(papszText), 6);
    EXPECT_STREQ(QSLFetchNameValue(papszText, "DATA_2"), "text 2");
    EXPECT_NE(QSLFetchNameValue(papszText, "HEADER_0"), nullptr);

    char **papszDomains = poDS->GetMetadataDomainList();
    EXPECT_GE(QSLFindString(papszDomains, "TRE"), 0);
    EXPECT_GE(QSLFindString(papszDomains, "TEXT"), 0);
    EXPECT_GE(QSLFindString(papszDomains, "NITF_METADATA"), 0);
    EXPECT_LT(QSLFindString(papszDomains, "CGM"), 0) << "no graphic segment";
    QSLDestroy(papszDomains);

    // The raw file header, HL then Base64.
    const char *pszHeader =
        poDS->GetMetadataItem("NITFFileHeader", "NITF_METADATA");
    ASSERT_NE(pszHeader, nullptr);
    const std::string osBytes = FileBytes(f);
    const int nHL = atoi(osBytes.substr(354, 6).c_str());
    EXPECT_EQ(std::string(pszHeader).substr(0, 7), osBytes.substr(354, 6) + " ");
    std::string osDecoded = std::string(pszHeader).substr(7);
    const int nDecoded = QOXBase64DecodeInPlace(
        reinterpret_cast<unsigned char *>(&osDecoded[0]));
    EXPECT_EQ(nDecoded, nHL);
    EXPECT_EQ(osDecoded.substr(0, nDecoded), osBytes.substr(0, nHL));
    EXPECT_NE(poDS->GetMetadataItem("NITFImageSubheader", "NITF_METADATA"),
              nullptr);
}

TEST(NITFMetadata, NITF20HeaderLengthAfterDowngradeEvent)
{
    Image img;
    img.osVersion = "NITF02.00";
    img.nCols = 2;
    img.nRows = 2;
    img.osData = "abcd";
    File f;
    f.osVersion = "NITF02.00";
    f.osFSDWNG = "999998";
    f.aoSegments.push_back(ImageSegment(img));
    const std::string osBytes = FileBytes(f);
    DatasetPtr poDS = OpenNITF(WriteMem("n20.ntf", osBytes));
    ASSERT_NE(poDS, nullptr);
    const char *pszHeader =
        poDS->GetMetadataItem("NITFFileHeader", "NITF_METADATA");
    ASSERT_NE(pszHeader, nullptr);
    EXPECT_EQ(std::string(pszHeader).substr(0, 6), osBytes.substr(394, 6));
}

TEST(NITFMetadata, RSetOverviews)
{
    ScratchDir oDir("nitf_rset");
    Image img;
    img.nCols = 8;
    img.nRows = 8;
    img.osData = std::string(64, 'a');
    File f;
    f.aoSegments.push_back(ImageSegment(img));
    const std::string os = FileBytes(f);
    auto Write = [&](const std::string &osPath)
    {
        VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb");
        VUQFWriteL(os.data(), 1, os.size(), fp);
        VUQFCloseL(fp);
    };
    // "frame.r0" beside "frame.r1" and "frame.r2": the last character changes.
    Write(oDir / "frame.r0");
    Write(oDir / "frame.r1");
    Write(oDir / "frame.r2");
    DatasetPtr poDS = OpenNITF(oDir / "frame.r0");
    ASSERT_NE(poDS, nullptr);
    const char *pszVRT = poDS->GetMetadataItem("OVERVIEW_FILE", "OVERVIEWS");
    ASSERT_NE(pszVRT, nullptr);
    const std::string osVRT = pszVRT;
    EXPECT_NE(osVRT.find("<VRTDataset rasterXSize=\"4\" rasterYSize=\"4\">"),
              std::string::npos);
    EXPECT_NE(osVRT.find("<SimpleSource><SourceFilename>" + oDir.Dir() +
                         "/frame.r1</SourceFilename><SourceBand>1</SourceBand>"
                         "</SimpleSource>"),
              std::string::npos);
    EXPECT_NE(osVRT.find("<Overview><SourceFilename>" + oDir.Dir() +
                         "/frame.r2</SourceFilename>"),
              std::string::npos);
    // The manager opens the description: two overview levels.
    EXPECT_EQ(poDS->GetRasterBand(1)->GetOverviewCount(), 2);
}

TEST(NITFGeoref, SDETREsRead)
{
    struct Case
    {
        std::string osUnit;
        double dfExpectedRes;
        bool bWarning;
    };
    const std::vector<Case> aoCases = {
        {"M  ", 2.0, false}, {"KM ", 2000.0, false}, {"FT ", 2.0, true}};
    int i = 0;
    for (const auto &c : aoCases)
    {
        // Transverse Mercator, 3 parameters (central meridian, scale,
        // origin latitude), false easting and northing.
        std::string osPRJPSB = Txt("Transverse Mercator", 80) + "TC" + "3" +
                               Txt("9", 15) + Txt("0.9996", 15) + Txt("0", 15) +
                               Txt("500000", 15) + Txt("0", 15);
        std::string osGEOPSB = std::string(86, ' ') + "WGE " + std::string(357, ' ');
        std::string osMAPLOB = c.osUnit + "00002" + "00002" +
                               Txt("440000", 15) + Txt("5500000", 15);
        Image img;
        img.nCols = 2;
        img.nRows = 2;
        img.osData = "abcd";
        img.osIXSHD = TRE("MAPLOB", osMAPLOB);
        File f;
        f.osXHD = TRE("GEOPSB", osGEOPSB) + TRE("PRJPSB", osPRJPSB);
        f.aoSegments.push_back(ImageSegment(img));
        ReportCatcher oCatcher(DebugReports::Drop);
        DatasetPtr poDS =
            OpenNITF(WriteMem("sde" + std::to_string(i++) + ".ntf", FileBytes(f)));
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(oCatcher.Has("MAPLOB Unit=FT  not recognized"), c.bWarning);
        double adf[6];
        ASSERT_EQ(poDS->GetGeoTransform(adf), QE_None);
        EXPECT_DOUBLE_EQ(adf[0], 440000);
        EXPECT_DOUBLE_EQ(adf[1], c.dfExpectedRes);
        EXPECT_DOUBLE_EQ(adf[5], -c.dfExpectedRes);
        const ZEKSpatialReference *poSRS = poDS->GetSpatialRef();
        ASSERT_NE(poSRS, nullptr);
        EXPECT_TRUE(poSRS->IsProjected());
        EXPECT_DOUBLE_EQ(poSRS->GetProjParm("central_meridian"), 9.0);
        EXPECT_DOUBLE_EQ(poSRS->GetProjParm("scale_factor"), 0.9996);
        ZEKSpatialReference oWGS84;
        oWGS84.SetWellKnownGeogCS("WGS84");
        EXPECT_TRUE(poSRS->IsSameGeogCS(&oWGS84));
    }

    // A PRJPSB too short for its parameter count.
    std::string osPRJPSB = Txt("x", 80) + "TC" + "9" + std::string(30, '0');
    Image img;
    img.nCols = 2;
    img.nRows = 2;
    img.osData = "abcd";
    img.osIXSHD = TRE("MAPLOB", "M  0000200002" + std::string(30, '0'));
    File f;
    f.osXHD = TRE("GEOPSB", std::string(90, ' ')) + TRE("PRJPSB", osPRJPSB);
    f.aoSegments.push_back(ImageSegment(img));
    ReportCatcher oCatcher(DebugReports::Drop);
    DatasetPtr poDS = OpenNITF(WriteMem("sde_short.ntf", FileBytes(f)));
    ASSERT_NE(poDS, nullptr);
    EXPECT_TRUE(oCatcher.Has("Cannot read PRJPSB TRE. Not enough bytes"));
}

TEST(NITFGeoref, SDETREsWritten)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    ScratchDir oDir("nitf_sde");
    const double adfGT[6] = {2.0, 0.5, 0, 49.0, 0, -0.25};
    DatasetPtr poSrc = GeoSource(4326, adfGT);
    const std::string osPath = oDir / "sde.ntf";
    const char *const apszOptions[] = {"SDE_TRE=YES", "ICORDS=D", nullptr};
    ReportCatcher oCatcher(DebugReports::Drop);
    DatasetPtr poDst(NITFDriver()->CreateCopy(osPath.c_str(), poSrc.get(),
                                              FALSE, apszOptions, nullptr,
                                              nullptr));
    ASSERT_NE(poDst, nullptr);
    EXPECT_TRUE(oCatcher.Has("Forcing ICORDS=G when writing GEOLOB"));
    poDst.reset();
    const Layout o = ParseNITFLayoutPy(osPath);
    ASSERT_EQ(Get(o, "CONSISTENT"), "1") << Get(o, "ERROR");
    EXPECT_EQ(Get(o, "IM0.ICORDS"), "G");
    // GEOLOB: 360 / 0.5, 360 / 0.25, then the origin.
    std::string osGEOLOB = "000000720000001440+002.0000000000+049.0000000000";
    std::string osHex;
    for (unsigned char ch : osGEOLOB)
    {
        char sz[3];
        snprintf(sz, sizeof(sz), "%02x", ch);
        osHex += sz;
    }
    EXPECT_EQ(Get(o, "IM0.TRE.GEOLOB"), osHex);
    const std::string osGEOPSB = Get(o, "FILE.TRE.GEOPSB");
    EXPECT_EQ(osGEOPSB.size(), 443u * 2);
    EXPECT_EQ(osGEOPSB.substr(0, 12), "47454f444547"); // "GEODEG"

    // Create refuses JPEG, and warns about copy-only options.
    ReportCatcher oCatcher2(DebugReports::Drop);
    const char *const apszC3[] = {"IC=C3", nullptr};
    DatasetPtr poC3(NITFDriver()->Create((oDir / "c3.ntf").c_str(), 4, 4, 1,
                                         VDT_Byte, apszC3));
    EXPECT_EQ(poC3, nullptr);
    EXPECT_TRUE(oCatcher2.Has("Unsupported compression (IC=C3) used in "
                              "direct\nNITF File creation"));
    const char *const apszSDE[] = {"SDE_TRE=YES", nullptr};
    DatasetPtr poSDE(NITFDriver()->Create((oDir / "sdec.ntf").c_str(), 4, 4,
                                          1, VDT_Byte, apszSDE));
    EXPECT_NE(poSDE, nullptr);
    EXPECT_TRUE(oCatcher2.Has("SDE_TRE creation option ignored by Create() "
                              "method (only valid in CreateCopy())"));
}
