// The "SIGDEM" driver: 132-byte big-endian header, rows of 32-bit
// big-endian scaled integers from south to north. Fixtures are written by
// an independent Python writer of the published layout; files the driver
// creates are read back by the Python reader of the same layout.
#include "raw_test_util.h"

#include "zek_spatialref.h"

#include <cmath>
#include <cstring>
#include <map>
#include <sstream>

using namespace rawtest;

namespace
{

/* The layout in Python: write(path, header dict, rows south first) and
 * read(path) -> header dict and rows as stored (south first). */
const char *const PY_LAYOUT = R"PY(
import struct, sys
FIELDS = [('magic','6s'),('version','h'),('crs','i'),('ox','d'),('sx','d'),
          ('oy','d'),('sy','d'),('oz','d'),('sz','d'),('minx','d'),
          ('miny','d'),('minz','d'),('maxx','d'),('maxy','d'),('maxz','d'),
          ('cols','i'),('rows','i'),('xdim','d'),('ydim','d')]
FMT = '>' + ''.join(f for _, f in FIELDS)
assert struct.calcsize(FMT) == 132
def write(path, h, rows):
    d = dict(magic=b'SIGDEM', version=1, crs=0, ox=0., sx=1000., oy=0.,
             sy=1000., oz=0., sz=1000., minx=0., miny=0., minz=0., maxx=0.,
             maxy=0., maxz=0., cols=0, rows=0, xdim=1., ydim=1.)
    d.update(h)
    with open(path, 'wb') as f:
        f.write(struct.pack(FMT, *[d[k] for k, _ in FIELDS]))
        for r in rows:
            f.write(struct.pack('>%di' % len(r), *r))
def read(path):
    data = open(path, 'rb').read()
    vals = struct.unpack(FMT, data[:132])
    h = dict(zip([k for k, _ in FIELDS], vals))
    n = h['cols']
    rows = [list(struct.unpack('>%di' % n, data[132 + 4*n*r:132 + 4*n*(r+1)]))
            for r in range(h['rows'])]
    return h, rows, len(data)
)PY";

std::string PyDict(const std::vector<std::pair<std::string, std::string>> &a)
{
    std::string os = "{";
    for (const auto &kv : a)
        os += "'" + kv.first + "': " + kv.second + ",";
    return os + "}";
}

/* Writes a fixture with the Python writer; rows are listed south first. */
void PyWrite(const std::string &osPath,
             const std::vector<std::pair<std::string, std::string>> &aHeader,
             const std::string &osRows)
{
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(
        std::string(PY_LAYOUT) + "write(" + "'" + osPath + "', " +
            PyDict(aHeader) + ", " + osRows + ")\n",
        osOut))
        << osOut;
}

/* Reads a file with the Python reader; prints one "key value" line per
 * header field, then "row i: cells", then "size n". */
std::map<std::string, std::string> PyRead(const std::string &osPath)
{
    std::string osOut;
    EXPECT_TRUE(voxatest::RunPythonScript(
        std::string(PY_LAYOUT) + "h, rows, n = read('" + osPath +
            "')\n"
            "for k, v in h.items():\n"
            "    print(k, v.decode() if isinstance(v, bytes) else repr(v))\n"
            "for i, r in enumerate(rows):\n"
            "    print('row%d' % i, ' '.join(str(c) for c in r))\n"
            "print('size', n)\n",
        osOut))
        << osOut;
    std::map<std::string, std::string> oMap;
    std::istringstream oIn(osOut);
    std::string osLine;
    while (std::getline(oIn, osLine))
    {
        const size_t nSp = osLine.find(' ');
        if (nSp != std::string::npos)
            oMap[osLine.substr(0, nSp)] = osLine.substr(nSp + 1);
    }
    return oMap;
}

DatasetPtr OpenSIGDEM(const std::string &osName, bool bUpdate = false,
                      std::vector<std::string> *paosMessages = nullptr)
{
    VOXARegister_SIGDEM();
    return OpenWith("SIGDEM", osName, bUpdate, paosMessages);
}

VOXADriver *SIGDEMDriver()
{
    VOXARegister_SIGDEM();
    return Driver("SIGDEM");
}

DatasetPtr MemSource(int nBands, int nXSize = 3, int nYSize = 2)
{
    VOXARegister_MEM();
    VOXADriver *poMEM = static_cast<VOXADriver *>(VOXAGetDriverByName("MEM"));
    return DatasetPtr(
        poMEM->Create("", nXSize, nYSize, nBands, VDT_Float64, nullptr));
}

double D(const std::string &os)
{
    return QOXAtof(os.c_str());
}

}  // namespace

TEST(SIGDEM, DriverItems)
{
    VOXADriver *poDriver = SIGDEMDriver();
    ASSERT_NE(poDriver, nullptr);
    EXPECT_STREQ(poDriver->GetMetadataItem(VOXA_DMD_LONGNAME),
                 "Scaled Integer Gridded DEM .sigdem");
    EXPECT_STREQ(poDriver->GetMetadataItem(VOXA_DMD_EXTENSION), "sigdem");
    EXPECT_STREQ(poDriver->GetMetadataItem(VOXA_DCAP_VIRTUALIO), "YES");
    EXPECT_EQ(poDriver->CreateFunc, nullptr);
}

TEST(SIGDEM, ReadsScaledRowsSouthFirst)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("struct");
    ScratchDir oDir;
    const std::string osPath = oDir / "dem.sigdem";
    PyWrite(osPath,
            {{"crs", "32633"}, {"minx", "500000."}, {"maxy", "6000020."},
             {"xdim", "10."}, {"ydim", "10."}, {"cols", "2"}, {"rows", "2"},
             {"minz", "-0.5"}, {"maxz", "1.5"}},
            "[[1500, -2147483648], [0, -500]]");
    auto poDS = OpenSIGDEM(osPath);
    ASSERT_TRUE(poDS) << QOXGetLastErrorMsg();
    EXPECT_EQ(ReadBand(poDS.get(), 1),
              (std::vector<double>{0, -0.5, 1.5, -9999}));
    EXPECT_EQ(GeoTransform(poDS.get()),
              (std::vector<double>{500000, 10, 0, 6000020, 0, -10}));
    VOXARasterBand *poBand = poDS->GetRasterBand(1);
    EXPECT_EQ(poBand->GetRasterDataType(), VDT_Float64);
    int nXBlock = 0, nYBlock = 0;
    poBand->GetBlockSize(&nXBlock, &nYBlock);
    EXPECT_EQ(nXBlock, 2);
    EXPECT_EQ(nYBlock, 1);
    int bHasNoData = FALSE;
    EXPECT_EQ(poBand->GetNoDataValue(&bHasNoData), -9999);
    EXPECT_TRUE(bHasNoData);
    EXPECT_STREQ(poBand->GetMetadataItem("STATISTICS_MINIMUM"), "-0.5");
    EXPECT_STREQ(poBand->GetMetadataItem("STATISTICS_MAXIMUM"), "1.5");

    ZEKSpatialReference oExpected;
    ASSERT_EQ(oExpected.importFromEPSG(32633), ZEKERR_NONE);
    ASSERT_NE(poDS->GetSpatialRef(), nullptr);
    EXPECT_TRUE(poDS->GetSpatialRef()->IsSame(&oExpected));

    /* Reading the same line twice, with nothing left in the cache between,
     * decodes the held row again. */
    poDS->FlushCache(false);
    double adfLine[2] = {};
    for (int i = 0; i < 2; i++)
    {
        poBand->FlushCache(false);
        ASSERT_EQ(poBand->RasterIO(VF_Read, 0, 1, 2, 1, adfLine, 2, 1,
                                   VDT_Float64, 0, 0, nullptr),
                  QE_None);
        EXPECT_EQ(adfLine[0], 1.5);
        EXPECT_EQ(adfLine[1], -9999);
    }
    /* Opening leaves no side file behind. */
    poDS.reset();
    EXPECT_FALSE(FileExists(osPath + ".aux.xml"));
}

TEST(SIGDEM, ScaleAndOffsetVariants)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("struct");
    ScratchDir oDir;
    struct Case
    {
        const char *pszScale;
        const char *pszOffset;
        std::vector<double> adfExpected;
    };
    const Case asCases[] = {
        {"100.", "10.", {10.07, 5, 10}},      // n / 100 + 10
        {"0.", "3.", {3, 3, 3}},              // a zero scale gives factor 0
        {"-2.", "0.", {-3.5, 250, -0.0}},    // negative scale
    };
    for (const Case &sCase : asCases)
    {
        const std::string osPath = oDir / "scale.sigdem";
        PyWrite(osPath,
                {{"crs", "4326"}, {"sz", sCase.pszScale},
                 {"oz", sCase.pszOffset}, {"cols", "3"}, {"rows", "1"}},
                "[[7, -500, 0]]");
        auto poDS = OpenSIGDEM(osPath);
        ASSERT_TRUE(poDS) << QOXGetLastErrorMsg();
        const auto adf = ReadBand(poDS.get(), 1);
        for (size_t i = 0; i < 3; i++)
            EXPECT_NEAR(adf[i], sCase.adfExpected[i], 1e-9)
                << sCase.pszScale << " " << i;
    }
}

TEST(SIGDEM, OpenFailures)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("struct");
    ScratchDir oDir;
    struct Case
    {
        const char *pszName;
        std::vector<std::pair<std::string, std::string>> aHeader;
        const char *pszMessage;  // null: opens
    };
    const std::vector<Case> asCases = {
        {"noprj.sigdem", {{"crs", "0"}, {"cols", "1"}, {"rows", "1"}},
         "SIGDEM unable to find projection."},
        {"badepsg.sigdem", {{"crs", "999999"}, {"cols", "1"}, {"rows", "1"}},
         "SIGDEM unable to find coordinateSystemId=999999."},
        {"wide.sigdem",
         {{"crs", "4326"}, {"cols", "268435456"}, {"rows", "1"}},
         "Int overflow occurred."},
        {"zero.sigdem", {{"crs", "4326"}, {"cols", "0"}, {"rows", "1"}},
         "Invalid dataset dimensions : 0 x 1"},
    };
    for (const Case &sCase : asCases)
    {
        const std::string osPath = oDir / sCase.pszName;
        PyWrite(osPath, sCase.aHeader, "[]");
        auto poDS = OpenSIGDEM(osPath);
        EXPECT_FALSE(poDS) << sCase.pszName;
        EXPECT_EQ(std::string(QOXGetLastErrorMsg()),
                  std::string(sCase.pszMessage))
            << sCase.pszName;
    }

    /* One column fewer passes the overflow test and is refused by the
     * file-size check instead. */
    const std::string osWide = oDir / "wide2.sigdem";
    PyWrite(osWide, {{"crs", "4326"}, {"cols", "268435455"}, {"rows", "1"}},
            "[]");
    EXPECT_FALSE(OpenSIGDEM(osWide));
    EXPECT_NE(std::string(QOXGetLastErrorMsg()), "Int overflow occurred.");

    /* Not ours: a short header or another magic. */
    WriteFile(oDir / "short.sigdem", "SIGDEM" + std::string(100, '\0'));
    EXPECT_FALSE(OpenSIGDEM(oDir / "short.sigdem"));
    WriteFile(oDir / "other.sigdem", "SIGDEX" + std::string(200, '\0'));
    EXPECT_FALSE(OpenSIGDEM(oDir / "other.sigdem"));
}

TEST(SIGDEM, ProjectionSideFile)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("struct");
    ScratchDir oDir;
    const std::string osPath = oDir / "side.sigdem";
    PyWrite(osPath, {{"crs", "-1"}, {"cols", "1"}, {"rows", "1"}}, "[[5]]");

    ZEKSpatialReference oSRS;
    ASSERT_EQ(oSRS.importFromEPSG(4326), ZEKERR_NONE);
    oSRS.morphToESRI();
    char *pszWkt = nullptr;
    oSRS.exportToWkt(&pszWkt);
    const std::string osEsri = pszWkt;
    VUQFree(pszWkt);

    /* Only the upper-case name exists: found on a case-sensitive system. */
    WriteFile(oDir / "side.PRJ", osEsri);
    auto poDS = OpenSIGDEM(osPath);
    ASSERT_TRUE(poDS) << QOXGetLastErrorMsg();
    ASSERT_NE(poDS->GetSpatialRef(), nullptr);
    EXPECT_TRUE(poDS->GetSpatialRef()->IsGeographic());
    poDS.reset();

    /* A side file that is not a coordinate system. */
    VUQUnlink((oDir / "side.PRJ").c_str());
    WriteFile(oDir / "side.prj", "this is not a CRS");
    EXPECT_FALSE(OpenSIGDEM(osPath));
    EXPECT_EQ(std::string(QOXGetLastErrorMsg()),
              "SIGDEM unable to read projection from " + (oDir / "side.prj") +
                  ".");
}

TEST(SIGDEM, UpdateWritesRowsInPlace)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("struct");
    ScratchDir oDir;
    const std::string osPath = oDir / "upd.sigdem";
    PyWrite(osPath, {{"crs", "4326"}, {"cols", "3"}, {"rows", "2"}},
            "[[1, 2, 3], [4, 5, 6]]");
    {
        auto poDS = OpenSIGDEM(osPath, true);
        ASSERT_TRUE(poDS) << QOXGetLastErrorMsg();
        VOXARasterBand *poBand = poDS->GetRasterBand(1);
        /* Raster line 0 is the last row of the file. */
        double adfLine[3] = {-9999, 2147483.648, 1.23456};
        ASSERT_EQ(poBand->RasterIO(VF_Write, 0, 0, 3, 1, adfLine, 3, 1,
                                   VDT_Float64, 0, 0, nullptr),
                  QE_None);
        poDS->FlushCache(false);
        poBand->FlushCache(false);
        double adfBack[3] = {};
        ASSERT_EQ(poBand->RasterIO(VF_Read, 0, 0, 3, 1, adfBack, 3, 1,
                                   VDT_Float64, 0, 0, nullptr),
                  QE_None);
        EXPECT_EQ(adfBack[0], -9999);
        EXPECT_EQ(adfBack[1], -9999);  // 2147483648 is out of range
        EXPECT_DOUBLE_EQ(adfBack[2], 1.235);
        /* Halves round away from zero. */
        double adfHalf[3] = {-0.0625, 0.0625, -1000000};
        ASSERT_EQ(poBand->RasterIO(VF_Write, 0, 1, 3, 1, adfHalf, 3, 1,
                                   VDT_Float64, 0, 0, nullptr),
                  QE_None);
    }
    auto oMap = PyRead(osPath);
    EXPECT_EQ(oMap["row0"], "-63 63 -1000000000");
    EXPECT_EQ(oMap["row1"], "-2147483648 -2147483648 1235");
    EXPECT_EQ(oMap["size"], "156");
}

TEST(SIGDEM, CreateCopyReadBackByLayoutReader)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("struct");
    ScratchDir oDir;
    auto poSrc = MemSource(1);
    double adfGT[6] = {300000, 30, 0, 5000060, 0, -30};
    poSrc->SetGeoTransform(adfGT);
    ZEKSpatialReference oUTM;
    ASSERT_EQ(oUTM.importFromEPSG(32633), ZEKERR_NONE);
    poSrc->SetSpatialRef(&oUTM);
    const double adfValues[6] = {1, 2.5, -9999, 100.0004, -3.25, 0};
    ASSERT_EQ(poSrc->GetRasterBand(1)->RasterIO(
                  VF_Write, 0, 0, 3, 2, const_cast<double *>(adfValues), 3, 2,
                  VDT_Float64, 0, 0, nullptr),
              QE_None);
    poSrc->GetRasterBand(1)->SetMetadataItem("STATISTICS_MINIMUM", "-3.25");
    poSrc->GetRasterBand(1)->SetMetadataItem("STATISTICS_MAXIMUM", "100.5");

    const std::string osPath = oDir / "copy.sigdem";
    DatasetPtr poDS(SIGDEMDriver()->CreateCopy(osPath.c_str(), poSrc.get(),
                                               FALSE, nullptr, nullptr,
                                               nullptr));
    ASSERT_TRUE(poDS) << QOXGetLastErrorMsg();
    EXPECT_EQ(poDS->GetAccess(), VA_Update);
    poDS.reset();
    EXPECT_FALSE(FileExists(oDir / "copy.prj"));

    auto oMap = PyRead(osPath);
    EXPECT_EQ(oMap["magic"], "SIGDEM");
    EXPECT_EQ(oMap["version"], "1");
    EXPECT_EQ(oMap["crs"], "32633");
    EXPECT_EQ(D(oMap["ox"]), 300000);
    EXPECT_EQ(D(oMap["minx"]), 300000);
    EXPECT_EQ(D(oMap["maxx"]), 300090);
    EXPECT_EQ(D(oMap["oy"]), 5000000);
    EXPECT_EQ(D(oMap["miny"]), 5000000);
    EXPECT_EQ(D(oMap["maxy"]), 5000060);
    EXPECT_EQ(D(oMap["sx"]), 1000);
    EXPECT_EQ(D(oMap["sy"]), 1000);
    EXPECT_EQ(D(oMap["sz"]), 1000);
    EXPECT_EQ(D(oMap["oz"]), 0);
    EXPECT_EQ(D(oMap["minz"]), -3.25);
    EXPECT_EQ(D(oMap["maxz"]), 100.5);
    EXPECT_EQ(oMap["cols"], "3");
    EXPECT_EQ(oMap["rows"], "2");
    EXPECT_EQ(D(oMap["xdim"]), 30);
    EXPECT_EQ(D(oMap["ydim"]), 30);
    /* South row first. */
    EXPECT_EQ(oMap["row0"], "100000 -3250 0");
    EXPECT_EQ(oMap["row1"], "1000 2500 -2147483648");
    EXPECT_EQ(oMap["size"], std::to_string(132 + 24));

    auto poBack = OpenSIGDEM(osPath);
    ASSERT_TRUE(poBack);
    EXPECT_EQ(ReadBand(poBack.get(), 1),
              (std::vector<double>{1, 2.5, -9999, 100, -3.25, 0}));
}

TEST(SIGDEM, CreateCopyCoordinateSystems)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("struct");
    ScratchDir oDir;
    double adfGT[6] = {10, 1, 0, 50, 0, -1};

    /* Geographic with an EPSG code: the code, no side file; no statistics
     * items: the default elevation range. */
    {
        auto poSrc = MemSource(1);
        poSrc->SetGeoTransform(adfGT);
        ZEKSpatialReference oSRS;
        ASSERT_EQ(oSRS.importFromEPSG(4326), ZEKERR_NONE);
        poSrc->SetSpatialRef(&oSRS);
        const std::string osPath = oDir / "geo.sigdem";
        DatasetPtr poDS(SIGDEMDriver()->CreateCopy(
            osPath.c_str(), poSrc.get(), FALSE, nullptr, nullptr, nullptr));
        ASSERT_TRUE(poDS) << QOXGetLastErrorMsg();
        poDS.reset();
        auto oMap = PyRead(osPath);
        EXPECT_EQ(oMap["crs"], "4326");
        EXPECT_EQ(D(oMap["minz"]), -10000);
        EXPECT_EQ(D(oMap["maxz"]), 10000);
        EXPECT_FALSE(FileExists(oDir / "geo.prj"));
    }
    /* A CRS without EPSG identification: 0 and an ESRI ".prj". */
    {
        auto poSrc = MemSource(1);
        poSrc->SetGeoTransform(adfGT);
        ZEKSpatialReference oSRS;
        ASSERT_EQ(oSRS.importFromProj4("+proj=tmerc +lat_0=0 +lon_0=13.37 "
                                       "+k=0.9991 +x_0=123456 +y_0=0 "
                                       "+ellps=GRS80 +units=m +no_defs"),
                  ZEKERR_NONE);
        poSrc->SetSpatialRef(&oSRS);
        const std::string osPath = oDir / "custom.sigdem";
        DatasetPtr poDS(SIGDEMDriver()->CreateCopy(
            osPath.c_str(), poSrc.get(), FALSE, nullptr, nullptr, nullptr));
        ASSERT_TRUE(poDS) << QOXGetLastErrorMsg();
        poDS.reset();
        auto oMap = PyRead(osPath);
        EXPECT_EQ(oMap["crs"], "0");
        ASSERT_TRUE(FileExists(oDir / "custom.prj"));
        const std::string osPrj = ReadFile(oDir / "custom.prj");
        EXPECT_EQ(osPrj.rfind("PROJCS[", 0), 0u) << osPrj;
        EXPECT_NE(osPrj.find("Transverse_Mercator"), std::string::npos);
        EXPECT_EQ(osPrj.find("AUTHORITY"), std::string::npos) << osPrj;

        auto poBack = OpenSIGDEM(osPath);
        ASSERT_TRUE(poBack) << QOXGetLastErrorMsg();
        ASSERT_NE(poBack->GetSpatialRef(), nullptr);
        EXPECT_NEAR(poBack->GetSpatialRef()->GetProjParm("central_meridian"),
                    13.37, 1e-12);
    }
}

TEST(SIGDEM, CreateCopyRefusals)
{
    ScratchDir oDir;
    double adfGT[6] = {10, 1, 0, 50, 0, -1};
    struct Case
    {
        int nBands;
        bool bGeoTransform;
        const char *pszMessage;
    };
    const Case asCases[] = {
        {2, true, "SIGDEM driver doesn't support 2 bands.  Must be 1 band."},
        {1, false, "SIGDEM driver requires a valid GeoTransform."},
        {2, false, "SIGDEM driver requires a valid GeoTransform."},
    };
    for (const Case &sCase : asCases)
    {
        auto poSrc = MemSource(sCase.nBands);
        if (sCase.bGeoTransform)
            poSrc->SetGeoTransform(adfGT);
        const std::string osPath = oDir / "refused.sigdem";
        QOXErrorReset();
        {
            QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
            DatasetPtr poDS(SIGDEMDriver()->CreateCopy(
                osPath.c_str(), poSrc.get(), FALSE, nullptr, nullptr,
                nullptr));
            EXPECT_FALSE(poDS);
        }
        EXPECT_STREQ(QOXGetLastErrorMsg(), sCase.pszMessage);
        EXPECT_FALSE(FileExists(osPath));
    }
    /* An output that cannot be created. */
    auto poSrc = MemSource(1);
    poSrc->SetGeoTransform(adfGT);
    const std::string osBad = oDir / "missing_dir/x.sigdem";
    QOXErrorReset();
    {
        QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
        EXPECT_FALSE(DatasetPtr(SIGDEMDriver()->CreateCopy(
            osBad.c_str(), poSrc.get(), FALSE, nullptr, nullptr, nullptr)));
    }
    EXPECT_EQ(std::string(QOXGetLastErrorMsg()),
              "Attempt to create file `" + osBad + "' failed.");
}

TEST(SIGDEM, VirtualFilesAndCopyOfCopy)
{
    /* In "/vuqmem/" the driver both creates and reads. */
    MemDir oDir("sigdem_copy");
    auto poSrc = MemSource(1, 4, 3);
    double adfGT[6] = {0, 2, 0, 6, 0, -2};
    poSrc->SetGeoTransform(adfGT);
    ZEKSpatialReference oSRS;
    ASSERT_EQ(oSRS.importFromEPSG(3857), ZEKERR_NONE);
    poSrc->SetSpatialRef(&oSRS);
    std::vector<double> adfIn(12);
    for (size_t i = 0; i < adfIn.size(); i++)
        adfIn[i] = static_cast<double>(i) * 1.5 - 4;
    ASSERT_EQ(poSrc->GetRasterBand(1)->RasterIO(VF_Write, 0, 0, 4, 3,
                                                adfIn.data(), 4, 3,
                                                VDT_Float64, 0, 0, nullptr),
              QE_None);
    const std::string osFirst = oDir.Path("a.sigdem");
    const std::string osSecond = oDir.Path("b.sigdem");
    DatasetPtr poA(SIGDEMDriver()->CreateCopy(
        osFirst.c_str(), poSrc.get(), FALSE, nullptr, nullptr, nullptr));
    ASSERT_TRUE(poA) << QOXGetLastErrorMsg();
    DatasetPtr poB(SIGDEMDriver()->CreateCopy(
        osSecond.c_str(), poA.get(), FALSE, nullptr, nullptr, nullptr));
    ASSERT_TRUE(poB) << QOXGetLastErrorMsg();
    EXPECT_EQ(ReadBand(poB.get(), 1), adfIn);
    EXPECT_EQ(GeoTransform(poB.get()), GeoTransform(poA.get()));
    const std::string osBytes = ReadFile(osSecond);
    ASSERT_EQ(osBytes.size(), 132u + 48u);
    EXPECT_EQ(osBytes.substr(8, 4), std::string("\0\0\x0f\x11", 4));  // 3857
}
