// The "STACIT" driver: STAC item collections written here (items with
// proj:epsg, proj:transform, proj:shape and proj:bbox, several collections,
// assets and CRSs, "next" links between pages in "/vuqmem/") open as
// subdataset lists or as virtual mosaics of GeoTIFF items, which are
// compared with the numpy assembly of the same items (later items over
// earlier ones).
#include "voxa_priv.h"
#include "voxa_frmts.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "zek_spatialref.h"

#include "common/dataset_ptr.h"
#include "common/python_oracle.h"

#include "../../../frmts/vrt/vrtdataset.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using voxatest::DatasetPtr;

namespace
{

constexpr const char *DIR = "/vuqmem/stacit";

std::string Path(const std::string &osName)
{
    return std::string(DIR) + "/" + osName;
}

void RegisterDrivers()
{
    VOXARegister_VRT();
    VOXARegister_GTiff();
    VOXARegister_MEM();
    VOXARegister_STACIT();
}

void WriteFile(const std::string &osName, const std::string &osBytes)
{
    VUQLFILE *fp = VUQFOpenL(osName.c_str(), "wb");
    ASSERT_NE(fp, nullptr) << osName;
    ASSERT_EQ(VUQFWriteL(osBytes.data(), 1, osBytes.size(), fp),
              osBytes.size());
    VUQFCloseL(fp);
}

/* Removes the fixture directory at the end of the scope. */
struct FixtureDir
{
    FixtureDir()
    {
        VUQMkdir(DIR, 0755);
    }
    ~FixtureDir()
    {
        VUQRmdirRecursive(DIR);
    }
};

void QOX_STDCALL Collect(QOXErr eErr, QOXErrorNum, const char *pszMsg)
{
    if (eErr == QE_Debug)
        return;
    static_cast<std::vector<std::string> *>(QOXGetErrorHandlerUserData())
        ->push_back(pszMsg);
}

/* Opens through the open road with only STACIT allowed; the messages
 * reported (debug ones aside) go to paosMessages. */
DatasetPtr OpenSTAC(const std::string &osName,
                    std::vector<const char *> apszOptions = {},
                    std::vector<std::string> *paosMessages = nullptr)
{
    RegisterDrivers();
    apszOptions.push_back(nullptr);
    std::vector<std::string> aosDummy;
    QOXErrorReset();
    QOXErrorHandlerScope oScope(Collect,
                                paosMessages ? paosMessages : &aosDummy);
    const char *const apszDrivers[] = {"STACIT", nullptr};
    return DatasetPtr(VOXADataset::Open(osName.c_str(), VOXA_OF_RASTER,
                                        apszDrivers, apszOptions.data()));
}

/* Pixel (x, y) of band b of item k; 0 where a nodata item has holes. */
int ItemValue(int k, int b, int x, int y, bool bHoles)
{
    if (bHoles && (x + y) % 4 == 0)
        return 0;
    return (k * 37 + b * 11 + x * 3 + y * 7) % 250 + 1;
}

struct ItemSpec
{
    int k = 0;  // index in the value formula
    std::string osDatetime;
    double dfMinX = 500000, dfMaxY = 4100000;
    int nXSize = 4, nYSize = 3;
    double dfRes = 10;
    int nEPSG = 32631;
    bool bNoData = false;
    int nBands = 1;
};

std::string ItemFile(const ItemSpec &s)
{
    return Path("item" + std::to_string(s.k) + ".tif");
}

/* The item's GeoTIFF, written by the GTiff driver. */
void WriteItemTiff(const ItemSpec &s, QSLConstList papszCO = nullptr)
{
    RegisterDrivers();
    VOXADriver *poGTiff =
        static_cast<VOXADriver *>(VOXAGetDriverByName("GTiff"));
    DatasetPtr poDS(poGTiff->Create(ItemFile(s).c_str(), s.nXSize, s.nYSize,
                                    s.nBands, VDT_Byte, papszCO));
    ASSERT_NE(poDS, nullptr);
    double adfGT[6] = {s.dfMinX, s.dfRes, 0, s.dfMaxY, 0, -s.dfRes};
    poDS->SetGeoTransform(adfGT);
    ZEKSpatialReference oSRS;
    oSRS.importFromEPSG(s.nEPSG);
    poDS->SetSpatialRef(&oSRS);
    for (int b = 1; b <= s.nBands; b++)
    {
        std::vector<unsigned char> aby;
        for (int y = 0; y < s.nYSize; y++)
            for (int x = 0; x < s.nXSize; x++)
                aby.push_back(
                    static_cast<unsigned char>(ItemValue(s.k, b, x, y,
                                                         s.bNoData)));
        if (s.bNoData)
            poDS->GetRasterBand(b)->SetNoDataValue(0);
        poDS->GetRasterBand(b)->RasterIO(VF_Write, 0, 0, s.nXSize, s.nYSize,
                                         aby.data(), s.nXSize, s.nYSize,
                                         VDT_Byte, 0, 0, nullptr);
    }
}

std::string Num(double df)
{
    return QOXSPrintf("%.17g", df);
}

/* A feature with one asset "B04" described by proj:transform and
 * proj:shape in the properties. */
std::string Feature(const ItemSpec &s, const std::string &osCollection = "C1",
                    const std::string &osAsset = "B04",
                    const std::string &osAssetExtra = "")
{
    return "{\"type\":\"Feature\",\"stac_version\":\"1.0.0\","
           "\"stac_extensions\":[\"https://stac-extensions.github.io/"
           "projection/v1.0.0/schema.json\"],"
           "\"collection\":\"" +
           osCollection +
           "\",\"properties\":{\"datetime\":\"" + s.osDatetime +
           "\",\"proj:epsg\":" + std::to_string(s.nEPSG) +
           ",\"proj:shape\":[" + std::to_string(s.nYSize) + "," +
           std::to_string(s.nXSize) + "],\"proj:transform\":[" +
           Num(s.dfRes) + ",0," + Num(s.dfMinX) + ",0," + Num(-s.dfRes) +
           "," + Num(s.dfMaxY) + "]},\"assets\":{\"" + osAsset +
           "\":{\"href\":\"" + ItemFile(s) +
           "\",\"type\":\"image/tiff\"" + osAssetExtra + "}}}";
}

std::string Collection(const std::vector<std::string> &aosFeatures,
                       const std::string &osLinks = "")
{
    std::string os = "{\"type\":\"FeatureCollection\",\"features\":[";
    for (size_t i = 0; i < aosFeatures.size(); i++)
        os += (i ? "," : "") + aosFeatures[i];
    os += "]";
    if (!osLinks.empty())
        os += ",\"links\":" + osLinks;
    return os + "}";
}

std::vector<double> ReadBand(VOXADataset *poDS, int nBand)
{
    VOXARasterBand *poBand = poDS->GetRasterBand(nBand);
    std::vector<double> adf(static_cast<size_t>(poBand->GetXSize()) *
                            poBand->GetYSize());
    EXPECT_EQ(poBand->RasterIO(VF_Read, 0, 0, poBand->GetXSize(),
                               poBand->GetYSize(), adf.data(),
                               poBand->GetXSize(), poBand->GetYSize(),
                               VDT_Float64, 0, 0, nullptr),
              QE_None);
    return adf;
}

std::vector<double> GeoTransform(VOXADataset *poDS)
{
    std::vector<double> adf(6);
    poDS->GetGeoTransform(adf.data());
    return adf;
}

/* The mosaic of the items assembled by numpy: the union of the footprints
 * at the resolution given, items pasted in datetime order, nodata pixels
 * leaving what lies below. */
std::vector<double> NumpyMosaic(const std::vector<ItemSpec> &aoItems,
                                double dfRes, int nBand)
{
    std::string osScript =
        "import numpy as np\n"
        "items = [\n";
    for (const ItemSpec &s : aoItems)
        osScript += "  (" + std::to_string(s.k) + ", '" + s.osDatetime +
                    "', " + Num(s.dfMinX) + ", " + Num(s.dfMaxY) + ", " +
                    std::to_string(s.nXSize) + ", " +
                    std::to_string(s.nYSize) + ", " + Num(s.dfRes) + ", " +
                    (s.bNoData ? "True" : "False") + "),\n";
    osScript +=
        "]\n"
        "b = " + std::to_string(nBand) + "\n"
        "res = " + Num(dfRes) + "\n"
        "minx = min(i[2] for i in items)\n"
        "maxy = max(i[3] for i in items)\n"
        "maxx = max(i[2] + i[4] * i[6] for i in items)\n"
        "miny = min(i[3] - i[5] * i[6] for i in items)\n"
        "w = int(round((maxx - minx) / res)); h = int(round((maxy - miny) / "
        "res))\n"
        "out = np.zeros((h, w))\n"
        "for (k, dt, x0, y0, nx, ny, r, holes) in sorted(items, key=lambda "
        "i: i[1]):\n"
        "    y, x = np.mgrid[0:ny, 0:nx]\n"
        "    v = (k * 37 + b * 11 + x * 3 + y * 7) % 250 + 1\n"
        "    if holes:\n"
        "        v[(x + y) % 4 == 0] = 0\n"
        "    ox = int(round((x0 - minx) / res)); oy = int(round((maxy - y0) / "
        "res))\n"
        "    dst = out[oy:oy + ny, ox:ox + nx]\n"
        "    if holes:\n"
        "        dst[v != 0] = v[v != 0]\n"
        "    else:\n"
        "        dst[:] = v\n"
        "print(w, h)\n"
        "print(' '.join(str(int(t)) for t in out.ravel()))\n";
    std::string osOut;
    EXPECT_TRUE(voxatest::RunPythonScript(osScript, osOut)) << osOut;
    std::istringstream oIn(osOut);
    int nW = 0, nH = 0;
    oIn >> nW >> nH;
    std::vector<double> adf(static_cast<size_t>(nW) * nH);
    for (double &df : adf)
        oIn >> df;
    return adf;
}

int SourceCount(VOXADataset *poDS, int nBand)
{
    return static_cast<VRTSourcedRasterBand *>(poDS->GetRasterBand(nBand))
        ->nSources;
}

}  // namespace

TEST(STACIT, MosaicOfOneGroupMatchesNumpy)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    FixtureDir oDir;
    // The 2020 item lies inside the 2022 one and is dropped from the
    // sources; the 2021 one overlaps both.
    std::vector<ItemSpec> aoItems(4);
    aoItems[0] = {0, "2021-01-01", 500000, 4100000, 6, 5};
    aoItems[1] = {1, "2020-06-01", 500040, 4099980, 2, 2};
    aoItems[2] = {2, "2022-03-15", 500030, 4100000, 5, 4};
    aoItems[3] = {3, "2019-12-31", 499980, 4099970, 3, 3};
    std::vector<std::string> aosFeatures;
    for (ItemSpec &s : aoItems)
    {
        s.nBands = 2;
        WriteItemTiff(s);
        aosFeatures.push_back(Feature(s));
    }
    const std::string osName = Path("collection.json");
    WriteFile(osName, Collection(aosFeatures));

    std::vector<std::string> aosMessages;
    DatasetPtr poDS = OpenSTAC(osName, {}, &aosMessages);
    ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
    EXPECT_TRUE(aosMessages.empty());
    EXPECT_EQ(poDS->GetRasterXSize(), 10);
    EXPECT_EQ(poDS->GetRasterYSize(), 6);
    EXPECT_EQ(GeoTransform(poDS.get()),
              (std::vector<double>{499980, 10, 0, 4100000, 0, -10}));
    const ZEKSpatialReference *poSRS = poDS->GetSpatialRef();
    ASSERT_NE(poSRS, nullptr);
    EXPECT_STREQ(poSRS->GetAuthorityCode(nullptr), "32631");
    EXPECT_EQ(poDS->GetMetadata("SUBDATASETS"), nullptr);
    ASSERT_EQ(poDS->GetRasterCount(), 2);
    EXPECT_EQ(SourceCount(poDS.get(), 1), 3);
    for (int b = 1; b <= 2; b++)
        EXPECT_EQ(ReadBand(poDS.get(), b), NumpyMosaic(aoItems, 10, b)) << b;

    // Nothing was written over the collection at close.
    poDS.reset();
    DatasetPtr poAgain = OpenSTAC(osName);
    ASSERT_NE(poAgain, nullptr);
}

TEST(STACIT, NodataItemsLeaveEarlierOnesVisible)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    FixtureDir oDir;
    std::vector<ItemSpec> aoItems(3);
    aoItems[0] = {0, "2021-05-01", 500000, 4100000, 5, 5};
    aoItems[1] = {1, "2021-06-01", 500020, 4099980, 5, 4};
    aoItems[2] = {2, "2021-04-01", 500000, 4100000, 5, 5};
    std::vector<std::string> aosFeatures;
    for (ItemSpec &s : aoItems)
    {
        s.bNoData = true;
        WriteItemTiff(s);
        aosFeatures.push_back(Feature(s));
    }
    WriteFile(Path("c.json"), Collection(aosFeatures));
    DatasetPtr poDS = OpenSTAC(Path("c.json"));
    ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
    int bHasNoData = FALSE;
    EXPECT_EQ(poDS->GetRasterBand(1)->GetNoDataValue(&bHasNoData), 0.0);
    EXPECT_TRUE(bHasNoData);
    // Complex sources are never dropped as hidden: holes show through.
    EXPECT_EQ(ReadBand(poDS.get(), 1), NumpyMosaic(aoItems, 10, 1));
}

TEST(STACIT, ResolutionStrategies)
{
    FixtureDir oDir;
    ItemSpec a{0, "2020-01-01", 500000, 4100000, 4, 4, 10};
    ItemSpec b{1, "2020-01-02", 500080, 4100000, 2, 3, 20};
    WriteItemTiff(a);
    WriteItemTiff(b);
    WriteFile(Path("res.json"), Collection({Feature(a), Feature(b)}));
    struct Case
    {
        const char *pszOption;
        double dfRes;
        int nXSize, nYSize;
    };
    // Union: x 500000 .. 500120, y 4099940 .. 4100000.
    for (const Case &c : {Case{nullptr, 15, 8, 4},
                          Case{"RESOLUTION=AVERAGE", 15, 8, 4},
                          Case{"RESOLUTION=HIGHEST", 10, 12, 6},
                          Case{"RESOLUTION=lowest", 20, 6, 3}})
    {
        SCOPED_TRACE(c.dfRes);
        std::vector<const char *> apszOptions;
        if (c.pszOption)
            apszOptions.push_back(c.pszOption);
        DatasetPtr poDS = OpenSTAC(Path("res.json"), apszOptions);
        ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
        EXPECT_EQ(poDS->GetRasterXSize(), c.nXSize);
        EXPECT_EQ(poDS->GetRasterYSize(), c.nYSize);
        EXPECT_EQ(GeoTransform(poDS.get()),
                  (std::vector<double>{500000, c.dfRes, 0, 4100000, 0,
                                       -c.dfRes}));
    }
}

TEST(STACIT, OneItemGivesOneSourceOverTheWholeRaster)
{
    FixtureDir oDir;
    ItemSpec s{0, "2020-01-01", 500000, 4010000, 1000, 1000, 10};
    WriteItemTiff(s);
    WriteFile(Path("one.json"), Collection({Feature(s)}));
    DatasetPtr poDS = OpenSTAC(Path("one.json"));
    ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
    EXPECT_EQ(poDS->GetRasterXSize(), 1000);
    EXPECT_EQ(poDS->GetRasterYSize(), 1000);
    EXPECT_EQ(GeoTransform(poDS.get()),
              (std::vector<double>{500000, 10, 0, 4010000, 0, -10}));
    auto poBand = static_cast<VRTSourcedRasterBand *>(poDS->GetRasterBand(1));
    ASSERT_EQ(poBand->nSources, 1);
    auto poSource = static_cast<VRTSimpleSource *>(poBand->papoSources[0]);
    double dfX, dfY, dfW, dfH;
    poSource->GetDstWindow(dfX, dfY, dfW, dfH);
    EXPECT_EQ(std::vector<double>({dfX, dfY, dfW, dfH}),
              std::vector<double>({0, 0, 1000, 1000}));
    unsigned char by = 0;
    ASSERT_EQ(poBand->RasterIO(VF_Read, 999, 998, 1, 1, &by, 1, 1, VDT_Byte, 0,
                               0, nullptr),
              QE_None);
    EXPECT_EQ(by, ItemValue(0, 1, 999, 998, false));
}

TEST(STACIT, GroupsBecomeSubdatasets)
{
    FixtureDir oDir;
    ItemSpec a{0, "2020-01-01"};
    ItemSpec b{1, "2020-01-02", 600000};
    ItemSpec c{2, "2020-01-03", 500000, 4100000, 4, 3, 10, 32632};
    for (const ItemSpec *p : {&a, &b, &c})
        WriteItemTiff(*p);
    const std::string osName = Path("groups.json");

    struct Case
    {
        std::vector<std::string> aosFeatures;
        std::vector<std::string> aosExpected;
    };
    const std::string osQuoted = "STACIT:\"" + osName + "\":";
    const Case asCases[] = {
        // Two asset names, listed in byte order.
        {{Feature(a, "C1", "B04"), Feature(b, "C1", "AOT")},
         {"SUBDATASET_1_NAME=" + osQuoted + "asset=AOT",
          "SUBDATASET_1_DESC=Asset AOT of " + osName,
          "SUBDATASET_2_NAME=" + osQuoted + "asset=B04",
          "SUBDATASET_2_DESC=Asset B04 of " + osName}},
        // Two collections.
        {{Feature(a, "C2"), Feature(b, "C1")},
         {"SUBDATASET_1_NAME=" + osQuoted + "collection=C1,asset=B04",
          "SUBDATASET_1_DESC=Collection C1, Asset B04 of " + osName,
          "SUBDATASET_2_NAME=" + osQuoted + "collection=C2,asset=B04",
          "SUBDATASET_2_DESC=Collection C2, Asset B04 of " + osName}},
        // Two CRSs of one asset.
        {{Feature(c), Feature(a)},
         {"SUBDATASET_1_NAME=" + osQuoted + "asset=B04,crs=EPSG_32631",
          "SUBDATASET_1_DESC=Asset B04 of " + osName + " in CRS EPSG:32631",
          "SUBDATASET_2_NAME=" + osQuoted + "asset=B04,crs=EPSG_32632",
          "SUBDATASET_2_DESC=Asset B04 of " + osName + " in CRS EPSG:32632"}},
    };
    for (const Case &oCase : asCases)
    {
        SCOPED_TRACE(oCase.aosExpected[0]);
        WriteFile(osName, Collection(oCase.aosFeatures));
        DatasetPtr poDS = OpenSTAC(osName);
        ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
        EXPECT_EQ(poDS->GetRasterCount(), 0);
        EXPECT_EQ(poDS->GetRasterXSize(), 0);
        std::vector<std::string> aosGot;
        for (char **papszIter = poDS->GetMetadata("SUBDATASETS");
             papszIter && *papszIter; ++papszIter)
            aosGot.push_back(*papszIter);
        EXPECT_EQ(aosGot, oCase.aosExpected);
    }

    // Each subdataset opens as the mosaic of its own items; selectors in
    // the name win over the open options.
    DatasetPtr poDS = OpenSTAC(osQuoted + "asset=B04,crs=EPSG_32632",
                               {"CRS=EPSG:32631"});
    ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
    EXPECT_STREQ(poDS->GetSpatialRef()->GetAuthorityCode(nullptr), "32632");
    EXPECT_EQ(ReadBand(poDS.get(), 1)[5], ItemValue(2, 1, 1, 1, false));
    poDS = OpenSTAC(osName, {"CRS=EPSG:32631"});
    ASSERT_NE(poDS, nullptr);
    EXPECT_STREQ(poDS->GetSpatialRef()->GetAuthorityCode(nullptr), "32631");
    poDS = OpenSTAC("STACIT:" + osName, {"CRS=EPSG::32632"});
    ASSERT_NE(poDS, nullptr);
    EXPECT_STREQ(poDS->GetSpatialRef()->GetAuthorityCode(nullptr), "32632");

    WriteFile(osName, Collection({Feature(a, "C2"), Feature(b, "C1")}));
    poDS = OpenSTAC(osName, {"COLLECTION=C2"});
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(GeoTransform(poDS.get())[0], 500000);
    poDS = OpenSTAC(osQuoted + "collection=C1", {"COLLECTION=C2"});
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(GeoTransform(poDS.get())[0], 600000);

    WriteFile(osName, Collection({Feature(a, "C1", "B04"),
                                  Feature(b, "C1", "AOT")}));
    poDS = OpenSTAC(osName, {"ASSET=AOT"});
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(GeoTransform(poDS.get())[0], 600000);

    // Four tokens: nothing opens and nothing is said.
    std::vector<std::string> aosMessages;
    poDS = OpenSTAC("STACIT:a:b:c", {}, &aosMessages);
    EXPECT_EQ(poDS, nullptr);
    EXPECT_TRUE(aosMessages.empty());
}

TEST(STACIT, AssetMembersDecideFiling)
{
    FixtureDir oDir;
    ItemSpec s{0, "2020-01-01"};
    WriteItemTiff(s);
    const std::string osHref = "\"href\":\"" + ItemFile(s) + "\"";
    const std::string osExt = "\"stac_extensions\":[\"proj\"]";
    // One feature per case, whose asset is built from the members given.
    struct Case
    {
        const char *pszWhat;
        std::string osProperties;
        std::string osAsset;
        bool bFiled;
        std::string osWarning;  // empty: none
    };
    const std::string osShapeTransform =
        "\"proj:shape\":[3,4],\"proj:transform\":[10,0,500000,0,-10,4100000]";
    const std::string osWKT2 = "PROJCRS[\\\"WGS 84 / UTM zone 31N\\\","
                               "BASEGEOGCRS[\\\"WGS 84\\\",DATUM[\\\"World "
                               "Geodetic System 1984\\\",ELLIPSOID[\\\"WGS "
                               "84\\\",6378137,298.257223563]]],CONVERSION["
                               "\\\"UTM zone 31N\\\",METHOD[\\\"Transverse "
                               "Mercator\\\"],PARAMETER[\\\"Longitude of "
                               "natural origin\\\",3],PARAMETER[\\\"Scale "
                               "factor at natural origin\\\",0.9996],"
                               "PARAMETER[\\\"False easting\\\",500000]],"
                               "CS[Cartesian,2],AXIS[\\\"easting\\\",east],"
                               "AXIS[\\\"northing\\\",north],"
                               "LENGTHUNIT[\\\"metre\\\",1]]";
    std::string osPROJJSON;
    {
        ZEKSpatialReference oSRS;
        oSRS.importFromEPSG(32631);
        char *pszJSON = nullptr;
        const char *const apszOptions[] = {"MULTILINE=NO", nullptr};
        oSRS.exportToPROJJSON(&pszJSON, apszOptions);
        ASSERT_NE(pszJSON, nullptr);
        osPROJJSON = pszJSON;
        QOXFree(pszJSON);
    }
    const Case asCases[] = {
        {"plain", "\"proj:epsg\":32631," + osShapeTransform, osHref, true, ""},
        {"thumbnail role", "\"proj:epsg\":32631," + osShapeTransform,
         osHref + ",\"roles\":[\"data\",\"thumbnail\"]", false, ""},
        {"xml type", "\"proj:epsg\":32631," + osShapeTransform,
         osHref + ",\"type\":\"application/xml\"", false, ""},
        {"no href", "\"proj:epsg\":32631," + osShapeTransform,
         "\"type\":\"image/tiff\"", false, "Missing href on asset A"},
        {"no epsg", osShapeTransform, osHref, false, ""},
        {"epsg in the asset", osShapeTransform,
         osHref + ",\"proj:epsg\":32631", true, ""},
        {"null epsg, wkt2", "\"proj:epsg\":null," + osShapeTransform,
         osHref + ",\"proj:wkt2\":\"" + osWKT2 + "\"", true, ""},
        {"null epsg, projjson",
         "\"proj:epsg\":null,\"proj:projjson\":" + osPROJJSON + "," +
             osShapeTransform,
         osHref, true, ""},
        {"null epsg only", "\"proj:epsg\":null," + osShapeTransform, osHref,
         false, ""},
        {"positive yres",
         "\"proj:epsg\":32631,\"proj:shape\":[3,4],"
         "\"proj:transform\":[10,0,500000,0,10,4000000]",
         osHref, false,
         "Skipping asset A because its proj:transform is not of the form "
         "[xres,0,xoffset,0,yres<0,yoffset[,0,0,1]]"},
        {"nine terms",
         "\"proj:epsg\":32631,\"proj:shape\":[3,4],"
         "\"proj:transform\":[10,0,500000,0,-10,4100000,0,0,1]",
         osHref, true, ""},
        {"bad ninth term",
         "\"proj:epsg\":32631,\"proj:shape\":[3,4],"
         "\"proj:transform\":[10,0,500000,0,-10,4100000,0,0,2]",
         osHref, false,
         "Skipping asset A because its proj:transform is not of the form "
         "[xres,0,xoffset,0,yres<0,yoffset[,0,0,1]]"},
        {"bbox and shape",
         "\"proj:epsg\":32631,\"proj:shape\":[3,4],"
         "\"proj:bbox\":[500000,4099970,500040,4100000]",
         osHref, true, ""},
        {"bbox and transform",
         "\"proj:epsg\":32631,\"proj:transform\":[10,0,500000,0,-10,4100000],"
         "\"proj:bbox\":[500000,4099970,500040,4100000]",
         osHref, true, ""},
        {"inconsistent origin",
         "\"proj:epsg\":32631,\"proj:transform\":[10,0,500000,0,-10,4100000],"
         "\"proj:bbox\":[500010,4099970,500040,4100000]",
         osHref, false,
         "Skipping asset A because the origin of proj:transform and proj:bbox "
         "are not consistent"},
        {"huge size",
         "\"proj:epsg\":32631,\"proj:transform\":[1e-300,0,0,0,-10,10],"
         "\"proj:bbox\":[0,0,1e10,10]",
         osHref, false, ""},
        {"shape alone", "\"proj:epsg\":32631,\"proj:shape\":[3,4]", osHref,
         false, ""},
        {"empty shape",
         "\"proj:epsg\":32631,\"proj:shape\":[0,4],"
         "\"proj:bbox\":[500000,4099970,500040,4100000]",
         osHref, false, "Skipping asset A because the size is invalid"},
    };
    const std::string osName = Path("assets.json");
    for (const Case &c : asCases)
    {
        SCOPED_TRACE(c.pszWhat);
        WriteFile(osName,
                  Collection({"{\"type\":\"Feature\"," + osExt +
                              ",\"properties\":{" + c.osProperties +
                              "},\"assets\":{\"A\":{" + c.osAsset + "}}}"}));
        std::vector<std::string> aosMessages;
        // (Not every document names proj:transform: opened by prefix.)
        DatasetPtr poDS = OpenSTAC("STACIT:" + osName, {}, &aosMessages);
        EXPECT_EQ(poDS != nullptr, c.bFiled) << QOXGetLastErrorMsg();
        std::vector<std::string> aosExpected;
        if (!c.osWarning.empty())
            aosExpected.push_back(c.osWarning);
        if (!c.bFiled)
            aosExpected.push_back("No compatible asset found");
        EXPECT_EQ(aosMessages, aosExpected);
        if (poDS != nullptr)
        {
            EXPECT_EQ(poDS->GetRasterXSize(), 4);
            EXPECT_EQ(poDS->GetRasterYSize(), 3);
        }
    }

    // A PROJJSON CRS is filed under its JSON text, whose tag starts with
    // "_".
    WriteFile(osName,
              Collection({"{\"type\":\"Feature\"," + osExt +
                              ",\"properties\":{\"proj:epsg\":null,"
                              "\"proj:projjson\":{\"type\":\"ProjectedCRS\"},"
                              + osShapeTransform + "},\"assets\":{\"A\":{" +
                              osHref + "}}}",
                          Feature(s, "", "A")}));
    DatasetPtr poDS = OpenSTAC("STACIT:" + osName);
    ASSERT_NE(poDS, nullptr);
    EXPECT_STREQ(poDS->GetMetadataItem("SUBDATASET_2_DESC", "SUBDATASETS"),
                 ("Asset A of " + osName +
                  " in CRS {\"type\":\"ProjectedCRS\"}")
                     .c_str());
    EXPECT_STREQ(poDS->GetMetadataItem("SUBDATASET_2_NAME", "SUBDATASETS"),
                 ("STACIT:\"" + osName +
                  "\":asset=A,crs=_type_ProjectedCRS")
                     .c_str());

    // Features are skipped for their own reasons, with the warnings.
    WriteFile(osName,
              Collection({"{\"type\":\"Feature\",\"properties\":{}}",
                          "{\"type\":\"Feature\",\"stac_extensions\":[\"eo\"]}",
                          "{\"type\":\"Feature\"," + osExt +
                              ",\"properties\":{}}",
                          "{\"type\":\"Feature\"," + osExt +
                              ",\"assets\":{}}",
                          Feature(s)}));
    std::vector<std::string> aosMessages;
    poDS = OpenSTAC("STACIT:" + osName, {}, &aosMessages);
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(aosMessages,
              (std::vector<std::string>{"Missing assets on a Feature",
                                        "Missing properties on a Feature"}));
}

TEST(STACIT, PagesAndLimits)
{
    FixtureDir oDir;
    ItemSpec a{0, "2020-01-01"};
    ItemSpec b{1, "2020-01-02", 500040};
    WriteItemTiff(a);
    WriteItemTiff(b);
    const auto Links = [](const std::string &osNext)
    {
        return "[{\"rel\":\"self\",\"href\":\"x\"},{\"rel\":\"next\","
               "\"href\":\"" +
               osNext + "\"}]";
    };

    // Two pages: the mosaic takes in the items of both.
    WriteFile(Path("p1.json"), Collection({Feature(a)}, Links(Path("p2.json"))));
    WriteFile(Path("p2.json"), Collection({Feature(b)}, Links(Path("p2.json"))));
    DatasetPtr poDS = OpenSTAC(Path("p1.json"));
    ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
    EXPECT_EQ(poDS->GetRasterXSize(), 8);

    // A page that cannot be read drops what the earlier ones gave.
    WriteFile(Path("p2.json"), "{\"features\": 3}");
    std::vector<std::string> aosMessages;
    EXPECT_EQ(OpenSTAC(Path("p1.json"), {}, &aosMessages), nullptr);
    EXPECT_EQ(aosMessages, std::vector<std::string>{"Missing features"});
    VUQUnlink(Path("p2.json").c_str());
    aosMessages.clear();
    EXPECT_EQ(OpenSTAC(Path("p1.json"), {}, &aosMessages), nullptr);
    ASSERT_FALSE(aosMessages.empty());
    EXPECT_EQ(aosMessages.back(),
              "Load json file " + Path("p2.json") + " failed");

    // The item limit: 1000 features by default, counted over pages; the
    // message is a warning unless MAX_ITEMS was given.
    const std::string osSkipped =
        "{\"type\":\"Feature\",\"properties\":{},\"assets\":{}}";
    std::vector<std::string> aosMany(999, osSkipped);
    aosMany.insert(aosMany.begin(), Feature(a));
    WriteFile(Path("many.json"),
              Collection(aosMany, Links(Path("missing.json"))));
    aosMessages.clear();
    poDS = OpenSTAC(Path("many.json"), {}, &aosMessages);
    ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
    EXPECT_EQ(aosMessages,
              std::vector<std::string>{"Maximum number of items (1000) "
                                       "allowed to be retrieved has been hit"});
    aosMessages.clear();
    poDS = OpenSTAC(Path("many.json"), {"MAX_ITEMS=1000"}, &aosMessages);
    ASSERT_NE(poDS, nullptr);
    EXPECT_TRUE(aosMessages.empty());

    // A limit below the features of the first page stops there; 0 is
    // unlimited, and then the missing next page fails the open.
    WriteFile(Path("lim.json"),
              Collection({osSkipped, osSkipped, Feature(a), Feature(b)},
                         Links(Path("missing.json"))));
    poDS = OpenSTAC(Path("lim.json"), {"MAX_ITEMS=3"});
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(poDS->GetRasterXSize(), 4);
    EXPECT_EQ(OpenSTAC(Path("lim.json"), {"MAX_ITEMS=2"}), nullptr);
    EXPECT_STREQ(QOXGetLastErrorMsg(), "No compatible asset found");
    EXPECT_EQ(OpenSTAC(Path("lim.json"), {"MAX_ITEMS=0"}), nullptr);

    // "&limit=" in the name raises the default limit, never lowers it.
    std::vector<std::string> aosMore(1100, osSkipped);
    aosMore.push_back(Feature(b));
    aosMore.insert(aosMore.begin(), Feature(a));
    const std::string osLimited = Path("search?collections=x&limit=2500");
    WriteFile(osLimited, Collection(aosMore));
    poDS = OpenSTAC(osLimited);
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(poDS->GetRasterXSize(), 8);
    const std::string osSmall = Path("search?collections=x&LIMIT=10");
    WriteFile(osSmall, Collection(aosMore));
    poDS = OpenSTAC(osSmall);
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(poDS->GetRasterXSize(), 4);
}

TEST(STACIT, BandsFromTheFirstItemAndEOBands)
{
    FixtureDir oDir;
    ItemSpec s{0, "2020-01-01"};
    s.nBands = 4;
    const char *const apszCO[] = {"PHOTOMETRIC=MINISBLACK", nullptr};
    WriteItemTiff(s, apszCO);
    const auto EOBands = [](int nCount)
    {
        std::string os = ",\"eo:bands\":[";
        for (int i = 0; i < nCount; i++)
            os += std::string(i ? "," : "") +
                  (i == 0 ? "{\"name\":\"B04\",\"common_name\":\"red\","
                            "\"center_wavelength\":0.665,"
                            "\"extra\":{\"a\":[1,2]}}"
                          : "{\"name\":\"\",\"common_name\":\"green\"}");
        return os + "]";
    };
    const std::string osName = Path("eo.json");
    WriteFile(osName, Collection({Feature(s, "C1", "visual", EOBands(4))}));
    DatasetPtr poDS = OpenSTAC(osName);
    ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
    ASSERT_EQ(poDS->GetRasterCount(), 4);
    VOXARasterBand *poBand1 = poDS->GetRasterBand(1);
    EXPECT_STREQ(poBand1->GetDescription(), "B04");
    EXPECT_EQ(poBand1->GetColorInterpretation(), VCI_RedBand);
    EXPECT_STREQ(poBand1->GetMetadataItem("center_wavelength"), "0.665");
    EXPECT_STREQ(poBand1->GetMetadataItem("extra"), "{\"a\":[1,2]}");
    EXPECT_EQ(poBand1->GetMetadataItem("name"), nullptr);
    // Band 2 has no interpretation of its own: the common name is not used.
    EXPECT_EQ(poDS->GetRasterBand(2)->GetColorInterpretation(), VCI_Undefined);
    EXPECT_STREQ(poDS->GetRasterBand(2)->GetDescription(), "");

    // A count that differs from the bands' is ignored.
    WriteFile(osName, Collection({Feature(s, "C1", "visual", EOBands(3))}));
    poDS = OpenSTAC(osName);
    ASSERT_NE(poDS, nullptr);
    EXPECT_STREQ(poDS->GetRasterBand(1)->GetDescription(), "");
    EXPECT_EQ(poDS->GetRasterBand(1)->GetColorInterpretation(),
              VCI_GrayIndex);
    EXPECT_EQ(poDS->GetRasterBand(1)->GetMetadataItem("center_wavelength"),
              nullptr);
}

TEST(STACIT, MosaicFailures)
{
    FixtureDir oDir;
    ItemSpec s{0, "2020-01-01"};
    WriteItemTiff(s);
    const std::string osName = Path("fail.json");
    struct Case
    {
        std::string osDocument;
        std::string osMessage;
    };
    ItemSpec oMissing = s;
    oMissing.k = 9;
    const std::string osExt = "\"stac_extensions\":[\"proj\"]";
    const Case asCases[] = {
        {Collection({Feature(oMissing)}),
         "Cannot open " + ItemFile(oMissing) +
             " to retrieve band characteristics"},
        {Collection({"{\"type\":\"Feature\"," + osExt +
                     ",\"properties\":{\"proj:epsg\":32631,\"proj:shape\":[1,"
                     "1],\"proj:bbox\":[0,0,0,10]},\"assets\":{\"A\":{"
                     "\"href\":\"https://example.com/a.tif\"}}}"}),
         "Invalid computed dataset dimensions"},
        {Collection({"{\"type\":\"Feature\"," + osExt +
                     ",\"properties\":{\"proj:epsg\":32631,\"proj:shape\":[1,"
                     "1],\"proj:bbox\":[0,0,10,10]},\"assets\":{\"A\":{"
                     "\"href\":\"https://example.com/a.tif\"}}}"}),
         "Cannot open /vuqcurl/https://example.com/a.tif to retrieve band "
         "characteristics"},
        {"{\"type\":\"FeatureCollection\"}", "Missing features"},
        {Collection({}), "No compatible asset found"},
    };
    for (const Case &c : asCases)
    {
        SCOPED_TRACE(c.osMessage);
        WriteFile(osName, c.osDocument);
        std::vector<std::string> aosMessages;
        EXPECT_EQ(OpenSTAC("STACIT:" + osName, {}, &aosMessages), nullptr);
        ASSERT_FALSE(aosMessages.empty());
        EXPECT_EQ(aosMessages.back(), c.osMessage);
    }

    // Unreadable documents and unknown names.
    WriteFile(osName, "{ not json");
    EXPECT_EQ(OpenSTAC("STACIT:" + osName), nullptr);
    EXPECT_EQ(OpenSTAC("STACIT:" + Path("nothing.json")), nullptr);
    EXPECT_EQ(OpenSTAC("STACIT:https://example.com/search"), nullptr);
}

TEST(STACIT, Identify)
{
    FixtureDir oDir;
    ItemSpec s{0, "2020-01-01"};
    WriteItemTiff(s);
    RegisterDrivers();
    VOXADriver *poDriver =
        static_cast<VOXADriver *>(VOXAGetDriverByName("STACIT"));
    ASSERT_NE(poDriver, nullptr);
    struct Case
    {
        std::string osText;
        bool bIdentified;
    };
    const std::string osPadding(5000, ' ');
    const Case asCases[] = {
        {Collection({Feature(s)}), true},
        {"{\"stac_version\":\"1.0.0\"}", false},
        {"{\"proj:transform\":[1], \"stac_version\": 1}", true},
        {"{\"stac_version\":1," + osPadding + "\"proj:transform\":[]}", true},
        {"{proj:transform stac_version}", false},
    };
    const std::string osName = Path("ident.json");
    for (const Case &c : asCases)
    {
        SCOPED_TRACE(c.osText.substr(0, 40));
        WriteFile(osName, c.osText);
        VOXAOpenInfo oOpenInfo(osName.c_str(), VOXA_OF_READONLY);
        EXPECT_EQ(poDriver->IdentifyFunc(&oOpenInfo) != 0, c.bIdentified);
    }
    VOXAOpenInfo oPrefix("STACIT:whatever", VOXA_OF_READONLY);
    EXPECT_TRUE(poDriver->IdentifyFunc(&oPrefix));

    // Opened through the open road without naming the driver.
    WriteFile(osName, Collection({Feature(s)}));
    QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
    DatasetPtr poDS(VOXADataset::Open(osName.c_str(), VOXA_OF_RASTER));
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(poDS->GetRasterXSize(), 4);

    EXPECT_STREQ(poDriver->GetMetadataItem("DMD_LONGNAME"),
                 "Spatio-Temporal Asset Catalog Items");
    EXPECT_STREQ(poDriver->GetMetadataItem("DMD_SUBDATASETS"), "YES");
    EXPECT_NE(strstr(poDriver->GetMetadataItem("DMD_OPENOPTIONLIST"),
                     "<Option name='MAX_ITEMS' type='int' default='1000'"),
              nullptr);
}
