// The raster information report: option vectors, the text lines and the
// JSON document, checked with python's json, numpy and pyproj.
#include <gtest/gtest.h>

#include "common/python_oracle.h"
#include "common/report_catcher.h"
#include "common/test_files.h"
#include "qox_conv.h"
#include "qox_string.h"
#include "voxa.h"
#include "voxa_colortable.h"
#include "voxa_priv.h"
#include "voxa_rat.h"
#include "voxa_utils.h"
#include "zek_spatialref.h"

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

void RegisterDrivers()
{
    static bool bDone = false;
    if (!bDone)
    {
        VOXAAllRegister();
        bDone = true;
    }
}

struct DatasetCloser
{
    void operator()(VOXADataset *poDS) const
    {
        if (poDS)
            VOXAClose(VOXADataset::ToHandle(poDS));
    }
};
using DatasetPtr = std::unique_ptr<VOXADataset, DatasetCloser>;

DatasetPtr CreateMEM(int nX, int nY, int nBands, VOXADataType eType)
{
    RegisterDrivers();
    VOXADriver *poDriver = GetVOXADriverManager()->GetDriverByName("MEM");
    return DatasetPtr(poDriver->Create("", nX, nY, nBands, eType, nullptr));
}

/* The report of poDS for the options of aosArgs; "<null>" when the options
 * failed to parse. */
std::string Info(VOXADataset *poDS, const std::vector<std::string> &aosArgs)
{
    QOXStringList aosList;
    for (const auto &os : aosArgs)
        aosList.AddString(os.c_str());
    VOXAInfoOptions *psOptions = VOXAInfoOptionsNew(aosList.List(), nullptr);
    if (psOptions == nullptr)
        return "<null>";
    char *pszReport = VOXAInfo(VOXADataset::ToHandle(poDS), psOptions);
    VOXAInfoOptionsFree(psOptions);
    std::string osReport = pszReport ? pszReport : "<null>";
    VUQFree(pszReport);
    return osReport;
}

std::vector<std::string> Lines(const std::string &osText)
{
    std::vector<std::string> aosLines;
    std::istringstream oStream(osText);
    std::string osLine;
    while (std::getline(oStream, osLine))
        aosLines.push_back(osLine);
    return aosLines;
}

bool HasLine(const std::string &osText, const std::string &osLine)
{
    for (const auto &os : Lines(osText))
        if (os == osLine)
            return true;
    return false;
}

/* Runs a check script over the JSON report (in the variable doc). */
std::string CheckJson(const std::string &osJson, const std::string &osChecks)
{
    voxatest::ScratchDir oDir("voxa_info_json");
    const std::string osPath = oDir.Path("report.json");
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb");
    if (fp == nullptr)
        return "cannot write";
    VUQFWriteL(osJson.data(), 1, osJson.size(), fp);
    VUQFCloseL(fp);
    std::string osOut;
    voxatest::RunPythonScript("import json\nimport numpy as np\n"
                              "doc = json.load(open('" +
                                  osPath + "'))\n" + osChecks,
                              osOut);
    return osOut;
}

/* A 3-band UInt16 GeoTIFF of 50 x 40 pixels in UTM zone 11N. */
std::string MakeGeoTIFF(const voxatest::ScratchDir &oDir)
{
    std::string osOut;
    voxatest::RunPythonScript(
        "import numpy as np, tifffile\n"
        "y, x = np.mgrid[0:40, 0:50]\n"
        "src = np.stack([(x * 37 + y * 101 + b * 1000) % 4081 for b in "
        "range(3)]).astype(np.uint16)\n"
        "geo = [(33550, 'd', 3, (60.0, 60.0, 0.0)),\n"
        "       (33922, 'd', 6, (0.0, 0.0, 0.0, 440720.0, 3751320.0, 0.0)),\n"
        "       (34735, 'H', 16, (1, 1, 0, 3, 1024, 0, 1, 1, 1025, 0, 1, 1, "
        "3072, 0, 1, 32611))]\n"
        "tifffile.imwrite('" +
            oDir.Path("src.tif") +
            "', src, planarconfig='separate', photometric='minisblack', "
            "extratags=geo)\n"
            "print('OK')\n",
        osOut);
    return osOut;
}

}  // namespace

TEST(InfoOptions, Vectors)
{
    RegisterDrivers();
    struct Case
    {
        std::vector<std::string> aosArgs;
        const char *pszMessage;  // null: parses
        QOXErr eClass;
    } asCases[] = {
        {{"-json", "-mm", "-STATS", "-approx_stats", "-nofl", "-listmdd"},
         nullptr, QE_None},
        {{"-foo"}, "Unknown option name '-foo'", QE_Failure},
        {{"a", "b"}, "Too many command options 'b'", QE_Failure},
        {{"-mdd"}, "Unknown option name '-mdd'", QE_Failure},
        {{"-wkt_format"}, "Unknown option name '-wkt_format'", QE_Failure},
        {{"-if", "NOSUCH"}, "NOSUCH is not a recognized driver", QE_Warning},
        {{"-oo", "A=B", "-sd", "2", "file"}, nullptr, QE_None},
    };
    for (const auto &sCase : asCases)
    {
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        QOXStringList aosList;
        for (const auto &os : sCase.aosArgs)
            aosList.AddString(os.c_str());
        VOXAInfoOptions *psOptions = VOXAInfoOptionsNew(aosList.List(), nullptr);
        EXPECT_EQ(psOptions == nullptr, sCase.eClass == QE_Failure);
        VOXAInfoOptionsFree(psOptions);
        if (sCase.pszMessage)
        {
            ASSERT_EQ(oCatcher.m_aosMsg.size(), 1U);
            EXPECT_EQ(oCatcher.m_aosMsg[0], sCase.pszMessage);
            EXPECT_EQ(oCatcher.m_aeClass[0], sCase.eClass);
            EXPECT_EQ(oCatcher.m_anNum[0], sCase.eClass == QE_Failure
                                               ? QOXE_Unsupported
                                               : QOXE_Generic);
        }
        else
            EXPECT_TRUE(oCatcher.m_aosMsg.empty());
    }

    VOXAInfoFrontEndOptions sFE{};
    char *apszArgs[] = {const_cast<char *>("-oo"), const_cast<char *>("X=1"),
                        const_cast<char *>("-sd"), const_cast<char *>("3"),
                        const_cast<char *>("-if"), const_cast<char *>("GTiff"),
                        const_cast<char *>("in.tif"), nullptr};
    VOXAInfoOptions *psOptions = VOXAInfoOptionsNew(apszArgs, &sFE);
    ASSERT_NE(psOptions, nullptr);
    VOXAInfoOptionsFree(psOptions);
    EXPECT_STREQ(sFE.pszFilename, "in.tif");
    EXPECT_EQ(sFE.nSubdataset, 3);
    ASSERT_EQ(QSLCount(sFE.papszOpenOptions), 1);
    EXPECT_STREQ(sFE.papszOpenOptions[0], "X=1");
    ASSERT_EQ(QSLCount(sFE.papszAllowInputDrivers), 1);
    VUQFree(sFE.pszFilename);
    QSLDestroy(sFE.papszOpenOptions);
    QSLDestroy(sFE.papszAllowInputDrivers);

    EXPECT_EQ(VOXAInfo(nullptr, nullptr), nullptr);

    // Null options stand for the defaults; "-stdout" prints the pieces and
    // returns an empty report.
    auto poDS = CreateMEM(3, 2, 1, VDT_Byte);
    char *pszDefault = VOXAInfo(VOXADataset::ToHandle(poDS.get()), nullptr);
    ASSERT_NE(pszDefault, nullptr);
    EXPECT_EQ(std::string(pszDefault).rfind("Driver: MEM/", 0), 0U)
        << pszDefault;
    EXPECT_EQ(std::string(pszDefault), Info(poDS.get(), {}));
    VUQFree(pszDefault);
    EXPECT_EQ(Info(poDS.get(), {"-stdout", "-nomd"}), "");
}

TEST(Info, GeoTIFFTextAndJson)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy tifffile pyproj");
    RegisterDrivers();
    voxatest::ScratchDir oDir("voxa_info");
    ASSERT_EQ(MakeGeoTIFF(oDir), "OK\n");
    const std::string osPath = oDir.Path("src.tif");
    DatasetPtr poDS(VOXADataset::FromHandle(
        VOXAOpenEx(osPath.c_str(), VOXA_OF_RASTER, nullptr, nullptr, nullptr)));
    ASSERT_NE(poDS, nullptr);

    const std::string osText = Info(poDS.get(), {"-nomd"});
    const auto aosLines = Lines(osText);
    ASSERT_GT(aosLines.size(), 10U);
    EXPECT_EQ(aosLines[0], "Driver: GTiff/GeoTIFF");
    EXPECT_EQ(aosLines[1], "Files: " + osPath);
    EXPECT_EQ(aosLines[2], "Size is 50, 40");
    EXPECT_EQ(aosLines[3], "Coordinate System is:");
    EXPECT_TRUE(HasLine(osText, "Data axis to CRS axis mapping: 1,2"));
    EXPECT_TRUE(HasLine(osText, "Origin = (440720.000000000000000,"
                                "3751320.000000000000000)"));
    EXPECT_TRUE(HasLine(osText, "Pixel Size = (60.000000000000000,"
                                "-60.000000000000000)"));
    EXPECT_TRUE(HasLine(osText, "Corner Coordinates:"));
    EXPECT_TRUE(HasLine(osText, "Band 1 Block=50x40 Type=UInt16, "
                                "ColorInterp=Gray") ||
                HasLine(osText, "Band 1 Block=50x20 Type=UInt16, "
                                "ColorInterp=Gray") ||
                osText.find("Band 1 Block=50x") != std::string::npos)
        << osText;
    // Corner lines: label in 11 columns, projected position, then DMS.
    bool bUpperLeft = false;
    for (const auto &os : aosLines)
    {
        if (os.rfind("Upper Left  (  440720.000, 3751320.000) (", 0) == 0)
        {
            bUpperLeft = true;
            EXPECT_NE(os.find("W,"), std::string::npos) << os;
            EXPECT_EQ(os.back(), ')') << os;
        }
    }
    EXPECT_TRUE(bUpperLeft) << osText;
    bool bCenter = false;
    for (const auto &os : aosLines)
        bCenter |= os.rfind("Center      (  442220.000, 3750120.000) (", 0) == 0;
    EXPECT_TRUE(bCenter) << osText;

    // JSON: corners and wgs84Extent against pyproj, statistics and the
    // histogram against numpy.
    const std::string osJson =
        Info(poDS.get(), {"-json", "-stats", "-mm", "-hist", "-checksum"});
    const std::string osChecks =
        "import tifffile\n"
        "from pyproj import Transformer\n"
        "src = tifffile.imread('" + osPath + "')\n"
        "t = Transformer.from_crs(32611, 4326, always_xy=True)\n"
        "err = []\n"
        "def near(a, b, tol, what):\n"
        "    if abs(a - b) > tol: err.append('%s %r %r' % (what, a, b))\n"
        "assert doc['driverShortName'] == 'GTiff'\n"
        "assert doc['size'] == [50, 40]\n"
        "assert doc['geoTransform'] == [440720.0, 60.0, 0.0, 3751320.0, 0.0, -60.0]\n"
        "cc = doc['cornerCoordinates']\n"
        "assert list(cc.keys()) == ['upperLeft', 'lowerLeft', 'lowerRight', "
        "'upperRight', 'center'], list(cc.keys())\n"
        "assert cc['lowerRight'] == [443720.0, 3748920.0]\n"
        "ring = doc['wgs84Extent']['coordinates'][0]\n"
        "pts = [(0, 0), (0, 40), (50, 40), (50, 0), (0, 0)]\n"
        "assert len(ring) == 5\n"
        "for (px, py), got in zip(pts, ring):\n"
        "    lon, lat = t.transform(440720 + 60 * px, 3751320 - 60 * py)\n"
        "    near(got[0], lon, 2e-7, 'lon'); near(got[1], lat, 2e-7, 'lat')\n"
        "assert 'wkt' in doc['coordinateSystem']\n"
        "assert doc['coordinateSystem']['dataAxisToSRSAxisMapping'] == [1, 2]\n"
        "for i, band in enumerate(doc['bands']):\n"
        "    a = src[i].astype(np.float64)\n"
        "    assert band['band'] == i + 1 and band['type'] == 'UInt16'\n"
        "    near(band['minimum'], a.min(), 1e-9, 'min')\n"
        "    near(band['maximum'], a.max(), 1e-9, 'max')\n"
        "    near(band['mean'], a.mean(), 5e-4, 'mean')\n"
        "    near(band['stdDev'], a.std(), 5e-4, 'std')\n"
        "    near(band['computedMin'], a.min(), 0, 'cmin')\n"
        "    near(band['computedMax'], a.max(), 0, 'cmax')\n"
        "    h = band['histogram']\n"
        "    exp, _ = np.histogram(a, bins=h['count'], range=(h['min'], h['max']))\n"
        "    if list(exp) != h['buckets']: err.append('hist %d' % i)\n"
        "    assert isinstance(band['checksum'], int)\n"
        "print('OK' if not err else err)\n";
    EXPECT_EQ(CheckJson(osJson, osChecks), "OK\n") << osJson;

    // The statistics computed above are stored: a plain text report now
    // shows them, with the exact min/max line.
    const std::string osStats = Info(poDS.get(), {"-mm", "-nomd"});
    bool bComputed = false;
    bool bStatsLine = false;
    for (const auto &os : Lines(osStats))
    {
        bComputed |= os.find("  Computed Min/Max=") != std::string::npos;
        bStatsLine |= os.rfind("  Minimum=", 0) == 0;
    }
    EXPECT_TRUE(bComputed) << osStats;
    EXPECT_TRUE(bStatsLine) << osStats;
}

TEST(Info, BandDetailsOnMemoryDatasets)
{
    RegisterDrivers();
    struct Case
    {
        VOXADataType eType;
        const char *pszNoData;  // set as double unless a 64-bit type
        const char *pszTextLine;
        const char *pszJsonCheck;
    } asCases[] = {
        {VDT_Float32, "-9999", "  NoData Value=-9999",
         "doc['bands'][0]['noDataValue'] == -9999"},
        {VDT_Float64, "0.1", "  NoData Value=0.1",
         "doc['bands'][0]['noDataValue'] == 0.1"},
        {VDT_Float32, "0.1", "  NoData Value=0.1",
         "abs(doc['bands'][0]['noDataValue'] - 0.1) < 1e-7"},
        {VDT_Float64, "nan", "  NoData Value=nan",
         "doc['bands'][0]['noDataValue'] == 'NaN'"},
        {VDT_Float64, "-inf", "  NoData Value=-inf",
         "doc['bands'][0]['noDataValue'] == '-Infinity'"},
        {VDT_Int16, "-32768", "  NoData Value=-32768",
         "doc['bands'][0]['noDataValue'] == -32768"},
        {VDT_UInt64, "18446744073709551615",
         "  NoData Value=18446744073709551615",
         "doc['bands'][0]['noDataValue'] == '18446744073709551615'"},
        {VDT_UInt64, "5", "  NoData Value=5",
         "doc['bands'][0]['noDataValue'] == 5"},
        {VDT_Int64, "-9223372036854775808",
         "  NoData Value=-9223372036854775808",
         "doc['bands'][0]['noDataValue'] == -9223372036854775808"},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszTextLine);
        auto poDS = CreateMEM(4, 3, 1, sCase.eType);
        ASSERT_NE(poDS, nullptr);
        VOXARasterBand *poBand = poDS->GetRasterBand(1);
        if (sCase.eType == VDT_UInt64)
            poBand->SetNoDataValueAsUInt64(
                std::strtoull(sCase.pszNoData, nullptr, 10));
        else if (sCase.eType == VDT_Int64)
            poBand->SetNoDataValueAsInt64(
                std::strtoll(sCase.pszNoData, nullptr, 10));
        else
            poBand->SetNoDataValue(QOXAtof(sCase.pszNoData));
        const std::string osText = Info(poDS.get(), {});
        EXPECT_TRUE(HasLine(osText, sCase.pszTextLine)) << osText;
        // Without georeferencing: pixel corners, "extent" with no ring.
        EXPECT_TRUE(HasLine(osText, "Upper Left  (    0.0,    0.0)")) << osText;
        EXPECT_TRUE(HasLine(osText, "Center      (    2.0,    1.5)")) << osText;
        EXPECT_TRUE(HasLine(osText, "Files: none associated"));
        EXPECT_TRUE(HasLine(osText, "  Mask Flags: NODATA ") ==
                    false);  // nodata alone is not reported
        if (voxatest::PythonHasModules("numpy"))
        {
            const std::string osJson = Info(poDS.get(), {"-json"});
            EXPECT_EQ(CheckJson(osJson,
                                std::string("assert ") + sCase.pszJsonCheck +
                                    ", doc['bands'][0].get('noDataValue')\n"
                                    "assert doc['files'] == []\n"
                                    "assert doc['extent'] == {'type': "
                                    "'Polygon', 'coordinates': [[]]}\n"
                                    "assert doc['cornerCoordinates']['center']"
                                    " == [2.0, 1.5]\n"
                                    "print('OK')\n"),
                      "OK\n")
                << osJson;
        }
    }
}

TEST(Info, PaletteGCPsMetadataOverviewsMasks)
{
    RegisterDrivers();
    auto poDS = CreateMEM(20, 10, 2, VDT_Byte);
    ASSERT_NE(poDS, nullptr);
    VOXARasterBand *poBand = poDS->GetRasterBand(1);
    VOXAColorTable oCT;
    for (short i = 0; i < 3; i++)
    {
        VOXAColorEntry sEntry = {static_cast<short>(i * 10),
                                 static_cast<short>(i * 20),
                                 static_cast<short>(i * 30), 255};
        oCT.SetColorEntry(i, &sEntry);
    }
    poBand->SetColorTable(&oCT);
    poBand->SetColorInterpretation(VCI_PaletteIndex);
    poBand->SetDescription("the band");
    poBand->SetUnitType("m");
    poBand->SetScale(2.0);
    poBand->SetOffset(0.5);
    const char *const apszCats[] = {"water", "land", nullptr};
    poBand->SetCategoryNames(const_cast<char **>(apszCats));
    poBand->SetMetadataItem("BANDKEY", "v");
    poDS->SetMetadataItem("DSKEY", "dsv");
    poDS->SetMetadataItem("K2", "x", "MYDOMAIN");
    poDS->SetMetadataItem("<a/>", nullptr, "xml:test");
    poDS->SetMetadata(nullptr, "xml:test");
    const char *const apszXML[] = {"<a>b/c</a>", nullptr};
    poDS->SetMetadata(const_cast<char **>(apszXML), "xml:test");
    VOXA_GCP asGCPs[2];
    VOXAInitGCPs(2, asGCPs);
    asGCPs[0].dfGCPPixel = 0.5;
    asGCPs[0].dfGCPLine = 1.5;
    asGCPs[0].dfGCPX = 100.25;
    asGCPs[0].dfGCPY = 200.125;
    asGCPs[1].dfGCPPixel = 19;
    asGCPs[1].dfGCPLine = 9;
    asGCPs[1].dfGCPX = 101;
    asGCPs[1].dfGCPY = 199;
    asGCPs[1].dfGCPZ = 3;
    ZEKSpatialReference oSRS;
    oSRS.SetWellKnownGeogCS("WGS84");
    poDS->SetGCPs(2, asGCPs, &oSRS);
    VOXADeinitGCPs(2, asGCPs);
    poDS->GetRasterBand(2)->CreateMaskBand(0);
    int anOvr[] = {2};
    poDS->BuildOverviews("NEAREST", 1, anOvr, 0, nullptr, nullptr, nullptr);

    // A raster attribute table on both bands: JSON keeps one "rat".
    for (int iBand = 1; iBand <= 2; iBand++)
    {
        VOXADefaultRasterAttributeTable oRAT;
        oRAT.CreateColumn(iBand == 1 ? "first" : "second", VRFT_Integer,
                          VRFU_Generic);
        oRAT.SetRowCount(1);
        oRAT.SetValue(0, 0, iBand);
        poDS->GetRasterBand(iBand)->SetDefaultRAT(&oRAT);
    }

    const std::string osText = Info(poDS.get(), {"-listmdd", "-mdd", "all"});
    for (const char *pszLine :
         {"Band 1 Block=20x1 Type=Byte, ColorInterp=Palette",
          "  Description = the band", "  Unit Type: m", "  Categories:",
          "      0: water", "      1: land", "  Offset: 0.5,   Scale:2",
          "  Color Table (RGB with 3 entries)", "    2: 20,40,60,255",
          "GCP[  0]: Id=, Info=",
          "          (0.5,1.5) -> (100.25,200.125,0)", "Metadata:",
          "  DSKEY=dsv", "Metadata (MYDOMAIN):", "  K2=x",
          "Metadata (xml:test):", "<a>b/c</a>", "Metadata domains:",
          "  (default)", "  MYDOMAIN", "  Metadata:", "    BANDKEY=v",
          "  Overviews: 10x5"})
        EXPECT_TRUE(HasLine(osText, pszLine)) << pszLine << "\n" << osText;
    EXPECT_NE(osText.find("GCP Projection = \n"), std::string::npos);

    const std::string osNoCT = Info(poDS.get(), {"-noct", "-nogcp", "-nomd"});
    EXPECT_TRUE(HasLine(osNoCT, "  Color Table (RGB with 3 entries)"));
    EXPECT_FALSE(HasLine(osNoCT, "    2: 20,40,60,255"));
    EXPECT_EQ(osNoCT.find("GCP["), std::string::npos);
    EXPECT_EQ(osNoCT.find("DSKEY"), std::string::npos);

    if (!voxatest::PythonHasModules("numpy"))
        GTEST_SKIP() << "no numpy";
    const std::string osJson =
        Info(poDS.get(), {"-json", "-listmdd", "-mdd", "MYDOMAIN", "-noct"});
    const std::string osChecks =
        "b1, b2 = doc['bands']\n"
        "assert 'colorTable' not in b1\n"
        "assert b1['description'] == 'the band' and b1['unit'] == 'm'\n"
        "assert b1['categories'] == ['water', 'land']\n"
        "assert b1['offset'] == 0.5 and b1['scale'] == 2.0\n"
        "assert b1['overviews'] == [{'size': [10, 5]}], b1['overviews']\n"
        "assert b1['metadata'][''] == {'BANDKEY': 'v'}\n"
        "assert doc['metadata'][''] == {'DSKEY': 'dsv'}\n"
        "assert doc['metadata']['MYDOMAIN'] == {'K2': 'x'}\n"
        "assert '' in doc['metadata']['metadataDomains']\n"
        "assert b2['mask']['flags'] == [], b2['mask']\n"
        "g = doc['gcps']\n"
        "assert len(g['gcpList']) == 2 and g['gcpList'][1]['z'] == 3.0\n"
        "assert g['gcpList'][0]['x'] == 100.25\n"
        "assert 'wkt' in g['coordinateSystem']\n"
        "assert doc['rat'] is not None\n"
        "keys = list(doc.keys())\n"
        "assert keys.count('rat') == 1 and keys[-1] == 'bands', keys\n"
        "assert 'second' in json.dumps(doc['rat']), doc['rat']\n"
        "assert 'first' not in json.dumps(doc['rat'])\n"
        "print('OK')\n";
    EXPECT_EQ(CheckJson(osJson, osChecks), "OK\n") << osJson;

    const std::string osJsonCT = Info(poDS.get(), {"-json"});
    EXPECT_EQ(CheckJson(osJsonCT,
                        "ct = doc['bands'][0]['colorTable']\n"
                        "assert ct == {'palette': 'RGB', 'count': 3, "
                        "'entries': [[0, 0, 0, 255], [10, 20, 30, 255], "
                        "[20, 40, 60, 255]]}, ct\n"
                        "print('OK')\n"),
              "OK\n");
    // The JSON text keeps slashes unescaped.
    const std::string osJsonXML = Info(poDS.get(), {"-json", "-mdd", "xml:test"});
    EXPECT_NE(osJsonXML.find("<a>b/c</a>"), std::string::npos) << osJsonXML;
}

TEST(Info, NoFileListAndEpoch)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy tifffile");
    RegisterDrivers();
    voxatest::ScratchDir oDir("voxa_info_fl");
    ASSERT_EQ(MakeGeoTIFF(oDir), "OK\n");
    const std::string osPath = oDir.Path("src.tif");
    {
        // An external overview makes a second file.
        DatasetPtr poDS(VOXADataset::FromHandle(VOXAOpenEx(
            osPath.c_str(), VOXA_OF_RASTER, nullptr, nullptr, nullptr)));
        ASSERT_NE(poDS, nullptr);
        int anOvr[] = {2};
        ASSERT_EQ(poDS->BuildOverviews("NEAREST", 1, anOvr, 0, nullptr, nullptr, nullptr),
                  QE_None);
    }
    DatasetPtr poDS(VOXADataset::FromHandle(
        VOXAOpenEx(osPath.c_str(), VOXA_OF_RASTER, nullptr, nullptr, nullptr)));
    ASSERT_NE(poDS, nullptr);
    const std::string osAll = Info(poDS.get(), {});
    EXPECT_TRUE(HasLine(osAll, "Files: " + osPath));
    EXPECT_TRUE(HasLine(osAll, "       " + osPath + ".ovr")) << osAll;
    EXPECT_TRUE(HasLine(osAll, "  Overviews: 25x20")) << osAll;
    const std::string osNoFL = Info(poDS.get(), {"-nofl"});
    EXPECT_TRUE(HasLine(osNoFL, "Files: " + osPath));
    EXPECT_FALSE(HasLine(osNoFL, "       " + osPath + ".ovr"));
    EXPECT_EQ(CheckJson(Info(poDS.get(), {"-json", "-nofl"}),
                        "assert 'files' not in doc\nprint('OK')\n"),
              "OK\n");
    EXPECT_EQ(CheckJson(Info(poDS.get(), {"-json"}),
                        "assert len(doc['files']) == 2\nprint('OK')\n"),
              "OK\n");

    // A coordinate epoch prints without its trailing zeros.
    auto poMEM = CreateMEM(2, 2, 1, VDT_Byte);
    ZEKSpatialReference oSRS;
    oSRS.SetWellKnownGeogCS("WGS84");
    oSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    oSRS.SetCoordinateEpoch(2021.0);
    poMEM->SetSpatialRef(&oSRS);
    double adfGT[6] = {10, 1, 0, 50, 0, -1};
    poMEM->SetGeoTransform(adfGT);
    const std::string osEpoch = Info(poMEM.get(), {"-proj4"});
    EXPECT_TRUE(HasLine(osEpoch, "Coordinate epoch: 2021.")) << osEpoch;
    EXPECT_TRUE(HasLine(osEpoch, "Data axis to CRS axis mapping: 2,1"));
    EXPECT_TRUE(HasLine(osEpoch, "PROJ.4 string is:")) << osEpoch;
    EXPECT_TRUE(HasLine(osEpoch, "Upper Left  (  10.0000000,  50.0000000) "
                                 "( 10d 0' 0.00\"E, 50d 0' 0.00\"N)"))
        << osEpoch;
    EXPECT_EQ(CheckJson(Info(poMEM.get(), {"-json"}),
                        "assert doc['coordinateEpoch'] == 2021.0\n"
                        "assert doc['wgs84Extent']['coordinates'][0][0] == "
                        "[10.0, 50.0]\n"
                        "print('OK')\n"),
              "OK\n");
}

TEST(Info, RotatedGeoTransformAndHistogramLines)
{
    auto poDS = CreateMEM(4, 2, 1, VDT_Byte);
    ASSERT_NE(poDS, nullptr);
    double adfGT[6] = {10, 1, 0.5, 50, 0.25, -1};
    poDS->SetGeoTransform(adfGT);
    const uint8_t abyData[8] = {0, 1, 1, 2, 2, 2, 3, 200};
    poDS->GetRasterBand(1)->RasterIO(VF_Write, 0, 0, 4, 2,
                                     const_cast<uint8_t *>(abyData), 4, 2,
                                     VDT_Byte, 0, 0, nullptr);
    const std::string osText = Info(poDS.get(), {"-mm", "-nomd"});
    const auto aosLines = Lines(osText);
    bool bFound = false;
    for (size_t i = 0; i + 2 < aosLines.size(); i++)
    {
        if (aosLines[i] == "GeoTransform =")
        {
            bFound = true;
            EXPECT_EQ(aosLines[i + 1], "  10, 1, 0.5");
            EXPECT_EQ(aosLines[i + 2], "  50, 0.25, -1");
        }
    }
    EXPECT_TRUE(bFound) << osText;
    EXPECT_EQ(osText.find("Origin = "), std::string::npos);
    // No georeferenced corner converts without an SRS: positions only.
    EXPECT_TRUE(HasLine(osText, "Upper Left  (  10.0000000,  50.0000000) "))
        << osText;
    EXPECT_TRUE(HasLine(osText, "    Computed Min/Max=0.000,200.000")) << osText;

    const std::string osJson = Info(poDS.get(), {"-json", "-hist", "-stats"});
    if (!voxatest::PythonHasModules("numpy"))
        GTEST_SKIP() << "no numpy";
    EXPECT_EQ(CheckJson(osJson,
                        "b = doc['bands'][0]\n"
                        "a = np.array([0, 1, 1, 2, 2, 2, 3, 200], float)\n"
                        "h = b['histogram']\n"
                        "exp, _ = np.histogram(a, bins=h['count'], "
                        "range=(h['min'], h['max']))\n"
                        "assert list(exp) == h['buckets'], h\n"
                        "assert b['mean'] == round(a.mean(), 3), b['mean']\n"
                        "assert abs(b['stdDev'] - a.std()) < 5e-4\n"
                        "assert doc['geoTransform'] == [10, 1, 0.5, 50, "
                        "0.25, -1]\n"
                        "print('OK')\n"),
              "OK\n")
        << osJson;
}
