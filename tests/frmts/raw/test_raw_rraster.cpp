// The "RRASTER" driver: ".grd" headers and ".gri" data written after the
// published layout (pixels by numpy), colour and attribute tables, and the
// header the driver writes back for created and updated datasets.
#include "raw_test_util.h"

#include "voxa_colortable.h"
#include "voxa_rat.h"
#include "zek_spatialref.h"

#include <cmath>
#include <cstring>
#include <limits>

using namespace rawtest;

namespace
{

std::string Header(const std::string &osData, int nCols = 3, int nRows = 2)
{
    return QOXString().Printf("[georeference]\nncols=%d\nnrows=%d\nxmin=0\n"
                              "ymin=0\nxmax=%d\nymax=%d\n[data]\n",
                              nCols, nRows, nCols, nRows) +
           osData;
}

}  // namespace

/* numpy writes every type, byte order and band order; the test writes the
 * headers and compares every sample of every band. */
TEST(RawRRASTER, MatchesNumpyForEveryTypeOrderAndLayout)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    ScratchDir oDir;
    const std::string osScript = R"PY(
import numpy as np
rng = np.random.default_rng(3)
W, H, B = 5, 4, 3
cases = [('u1', 'INT1U'), ('i1', 'INT1S'), ('u1', 'LOG1S'), ('i2', 'INT2S'),
         ('u2', 'INT2U'), ('i4', 'INT4S'), ('u4', 'INT4U'), ('f4', 'FLT4S'),
         ('f8', 'FLT8S')]
for dt, name in cases:
    for order in '<>':
        for layout in ('BIL', 'BIP', 'BSQ'):
            if np.dtype(dt).kind == 'f':
                a = rng.normal(0, 1000, (B, H, W)).astype(dt)
            else:
                info = np.iinfo(dt)
                a = rng.integers(info.min, info.max, (B, H, W), endpoint=True).astype(dt)
            disk = {'BIL': a.transpose(1, 0, 2), 'BIP': a.transpose(1, 2, 0), 'BSQ': a}[layout]
            base = '%s/%s_%s_%s' % (DIR, name, 'le' if order == '<' else 'be', layout)
            np.ascontiguousarray(disk).astype(np.dtype(dt).newbyteorder(order)).tofile(base + '.gri')
            with open(base + '.grd', 'w') as f:
                f.write('[general]\ncreator=numpy\n[georeference]\nnrows=%d\nncols=%d\n'
                        'xmin=0\nymin=0\nxmax=5\nymax=4\n[data]\ndatatype=%s\n'
                        'byteorder=%s\nnbands=%d\nbandorder=%s\n' %
                        (H, W, name, 'little' if order == '<' else 'big', B, layout))
            (a.view('u1') if dt == 'i1' else a).astype('<f8').tofile(base + '.expected')
            print(base)
)PY";
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(
        "DIR = '" + oDir.Dir() + "'\n" + osScript, osOut))
        << osOut;
    QOXStringList aosNames(QSLTokenizeString2(osOut.c_str(), "\n", 0), true);
    ASSERT_EQ(aosNames.size(), 9 * 2 * 3);
    for (int i = 0; i < aosNames.size(); i++)
    {
        const std::string osName = aosNames[i];
        SCOPED_TRACE(osName);
        DatasetPtr poDS = OpenWith("RRASTER", osName + ".grd");
        ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
        ASSERT_EQ(poDS->GetRasterCount(), 3);
        const std::string osExpected = ReadFile(osName + ".expected");
        ASSERT_EQ(osExpected.size(), 3u * 4 * 5 * 8);
        for (int b = 0; b < 3; b++)
        {
            const auto adf = ReadBand(poDS.get(), b + 1);
            ASSERT_EQ(memcmp(adf.data(), osExpected.data() + b * 20 * 8,
                             20 * 8),
                      0)
                << "band " << b + 1;
        }
        const bool bSigned = osName.find("/INT1S_") != std::string::npos;
        EXPECT_EQ(poDS->GetRasterBand(1)->GetMetadataItem("PIXELTYPE",
                                                          "IMAGE_STRUCTURE") !=
                      nullptr,
                  bSigned);
        EXPECT_STREQ(poDS->GetMetadataItem("CREATOR"), "numpy");
    }
}

TEST(RawRRASTER, HeaderKeysNodataAndBandNames)
{
    MemDir oDir("rraster_keys");
    struct Case
    {
        std::string osHeader;
        int nBands;
        VOXADataType eType;
        bool bHasNoData;
        double dfNoData;
        const char *pszMessage; /* error of a refused header, or null */
    };
    const double dfNaN = std::numeric_limits<double>::quiet_NaN();
    const Case asCases[] = {
        {Header("datatype=INT2S\n"), 1, VDT_Int16, false, 0, nullptr},
        {Header("datatype=INT2S\nnodatavalue=NA\n"), 1, VDT_Int16, false, 0,
         nullptr},
        {Header("datatype=INT2S\nnodatavalue = -32768\n"), 1, VDT_Int16, true,
         -32768, nullptr},
        {Header("datatype=FLT4S\nnodatavalue=-3.4e+38\n"), 1, VDT_Float32,
         true, static_cast<double>(-3.4e38f), nullptr},
        {Header("datatype=FLT4S\nnodatavalue=1e39\n"), 1, VDT_Float32, true,
         dfNaN, nullptr},
        {Header("datatype=FLT8S\nnodatavalue=1e39\n"), 1, VDT_Float64, true,
         1e39, nullptr},
        {Header("datatype=INT1U\nnbands=2\n"), 2, VDT_Byte, false, 0,
         "Missing 'bandorder'"},
        {Header("datatype=INT1U\nnbands=2\nbandorder=BIX\n"), 2, VDT_Byte,
         false, 0, "Unknown bandorder"},
        {Header("datatype=CMPLX\n"), 1, VDT_Byte, false, 0,
         "Unhandled datatype=CMPLX"},
        {Header("datatype=INT1U\nnbands=0\n"), 0, VDT_Byte, false, 0,
         "Invalid band count : 0"},
        {Header("datatype=FLT8S\nnbands=2\nbandorder=BIP\n", 134217728, 1), 2,
         VDT_Float64, false, 0, "Too many columns"},
    };
    int iCase = 0;
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.osHeader);
        const std::string osBase = oDir.Path("k" + std::to_string(iCase++));
        WriteFile(osBase + ".grd", sCase.osHeader);
        WriteFile(osBase + ".gri", std::string(48, '\0'));
        DatasetPtr poDS = OpenWith("RRASTER", osBase + ".grd");
        if (sCase.pszMessage)
        {
            EXPECT_EQ(poDS, nullptr);
            EXPECT_STREQ(QOXGetLastErrorMsg(), sCase.pszMessage);
            continue;
        }
        ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
        EXPECT_EQ(poDS->GetRasterCount(), sCase.nBands);
        EXPECT_EQ(poDS->GetRasterBand(1)->GetRasterDataType(), sCase.eType);
        int bHasNoData = -1;
        const double dfNoData =
            poDS->GetRasterBand(1)->GetNoDataValue(&bHasNoData);
        EXPECT_EQ(bHasNoData != 0, sCase.bHasNoData);
        if (std::isnan(sCase.dfNoData))
        {
            EXPECT_TRUE(std::isnan(dfNoData));
        }
        else if (sCase.bHasNoData)
        {
            EXPECT_EQ(dfNoData, sCase.dfNoData);
        }
    }

    /* Names, extent, statistics, legend, creator, coordinate system. */
    WriteFile(oDir.Path("n.grd"),
              "[general]\ncreator = R package\ncreated= 2020-01-01\n"
              "[georeference]\nncols=10\nnrows=5\nxmin=0\nymin=0\nxmax=10\n"
              "ymax=5\nprojection=+proj=utm +zone=32 +datum=WGS84\n"
              "[data]\ndatatype=INT1U\nbyteorder=middle\nnbands=4\n"
              "bandorder=BSQ\nminvalue=1:2::3:4\nmaxvalue=10:20:30:40\n"
              "[legend]\nlegendtype= \ntype=x\n[description]\n"
              "layername=Red:height:BLUE:alpha\n");
    WriteFile(oDir.Path("n.gri"), std::string(200, '\0'));
    std::vector<std::string> aosMessages;
    DatasetPtr poDS =
        OpenWith("RRASTER", oDir.Path("n.grd"), false, &aosMessages);
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(aosMessages, std::vector<std::string>{
                               "Unhandled byteorder=middle. Assuming native "
                               "order"});
    EXPECT_EQ(GeoTransform(poDS.get()),
              (std::vector<double>{0, 1, 0, 5, 0, -1}));
    const ZEKSpatialReference *poSRS = poDS->GetSpatialRef();
    ASSERT_NE(poSRS, nullptr);
    EXPECT_EQ(poSRS->GetUTMZone(), 32);
    EXPECT_STREQ(poDS->GetMetadataItem("CREATOR"), "R package");
    EXPECT_STREQ(poDS->GetMetadataItem("CREATED"), "2020-01-01");
    const VOXAColorInterp aeInterp[4] = {VCI_RedBand, VCI_Undefined,
                                         VCI_BlueBand, VCI_AlphaBand};
    const char *const apszNames[4] = {"Red", "height", "BLUE", "alpha"};
    for (int i = 0; i < 4; i++)
    {
        VOXARasterBand *poBand = poDS->GetRasterBand(i + 1);
        EXPECT_STREQ(poBand->GetDescription(), apszNames[i]);
        EXPECT_EQ(poBand->GetColorInterpretation(), aeInterp[i]);
        /* Empty list entries are dropped. */
        int bOK = FALSE;
        EXPECT_EQ(poBand->GetMinimum(&bOK), i + 1);
        EXPECT_TRUE(bOK);
        EXPECT_EQ(poBand->GetMaximum(&bOK), 10 * (i + 1));
    }
    char **papszFiles = poDS->GetFileList();
    ASSERT_EQ(QSLCount(papszFiles), 2);
    EXPECT_EQ(std::string(papszFiles[1]), oDir.Path("n.gri"));
    QSLDestroy(papszFiles);

    /* "wkt" wins over "projection". */
    WriteFile(oDir.Path("w.grd"),
              Header("datatype=INT1U\nprojection=+proj=longlat\n"
                     "wkt=PROJCS[\"WGS 84 / UTM zone 31N\",GEOGCS[\"WGS 84\","
                     "DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,"
                     "298.257223563]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\","
                     "0.0174532925199433]],PROJECTION[\"Transverse_Mercator\"],"
                     "PARAMETER[\"latitude_of_origin\",0],PARAMETER["
                     "\"central_meridian\",3],PARAMETER[\"scale_factor\",0.9996],"
                     "PARAMETER[\"false_easting\",500000],PARAMETER["
                     "\"false_northing\",0],UNIT[\"metre\",1]]\n"));
    WriteFile(oDir.Path("w.gri"), std::string(6, '\0'));
    poDS = OpenWith("RRASTER", oDir.Path("w.grd"));
    ASSERT_NE(poDS, nullptr);
    ASSERT_NE(poDS->GetSpatialRef(), nullptr);
    EXPECT_EQ(poDS->GetSpatialRef()->GetUTMZone(), 31);

    /* Not identified: declined without a message. */
    WriteFile(oDir.Path("x.grd"), "ncols=3\nnrows=2\nxmin=0\nymin=0\nxmax=1\n"
                                  "ymax=1\n# no type here, but long enough\n");
    WriteFile(oDir.Path("x.gri"), std::string(6, '\0'));
    EXPECT_EQ(OpenWith("RRASTER", oDir.Path("x.grd")), nullptr);
    EXPECT_EQ(QOXGetLastErrorType(), QE_None);
    WriteFile(oDir.Path("y.grd"), Header("datatype=INT1U\n"));
    EXPECT_EQ(OpenWith("RRASTER", oDir.Path("y.grd")), nullptr);
    EXPECT_EQ(QOXGetLastErrorType(), QE_None);
}

TEST(RawRRASTER, ColourAndAttributeTables)
{
    MemDir oDir("rraster_rat");
    struct Case
    {
        const char *pszKeys;
        int nColours;   /* -1: no colour table */
        int nRATRows;   /* -1: no attribute table */
    };
    const Case asCases[] = {
        {"ratnames=ID:red:green:blue\n"
         "rattypes=integer:integer:integer:integer\n"
         "ratvalues=1:3:10:11:20:21:30:31\n",
         4, -1},
        {"ratnames=ID:Red:GREEN:blue:alpha\n"
         "rattypes=integer:integer:integer:integer:integer\n"
         "ratvalues=0:1:10:11:20:21:30:31:0:128\n",
         2, -1},
        {"ratnames=ID:red:green:blue\n"
         "rattypes=integer:integer:integer:integer\n"
         "ratvalues=1:70000:10:11:20:21:30:31\n",
         -1, 2},
        {"ratnames=value:name:area\nrattypes=integer:character:numeric\n"
         "ratvalues=1:2:forest:water:1.5:2.25\n",
         -1, 2},
        {"ratnames=value:name\nrattypes=integer:character\n"
         "ratvalues=1:2:forest\n",
         -1, -1},
        {"ratnames=ID:red:green:blue\nrattypes=integer:integer:integer\n"
         "ratvalues=1:2:3:4\n",
         -1, -1},
    };
    int iCase = 0;
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszKeys);
        const std::string osBase = oDir.Path("t" + std::to_string(iCase++));
        WriteFile(osBase + ".grd", Header(std::string("datatype=INT1U\n"
                                                      "nbands=2\nbandorder=BIL\n"
                                                      "categorical=TRUE\n") +
                                          sCase.pszKeys));
        WriteFile(osBase + ".gri", std::string(12, '\0'));
        DatasetPtr poDS = OpenWith("RRASTER", osBase + ".grd");
        ASSERT_NE(poDS, nullptr);
        for (int iBand = 1; iBand <= 2; iBand++)
        {
            VOXARasterBand *poBand = poDS->GetRasterBand(iBand);
            VOXAColorTable *poCT = poBand->GetColorTable();
            VOXARasterAttributeTable *poRAT = poBand->GetDefaultRAT();
            EXPECT_EQ(poCT ? poCT->GetColorEntryCount() : -1, sCase.nColours);
            EXPECT_EQ(poRAT ? poRAT->GetRowCount() : -1, sCase.nRATRows);
            EXPECT_EQ(poBand->GetColorInterpretation() == VCI_PaletteIndex,
                      poCT != nullptr);
        }
        VOXARasterBand *poBand = poDS->GetRasterBand(1);
        if (iCase == 1)
        {
            const VOXAColorEntry *psEntry = poBand->GetColorTable()->GetColorEntry(3);
            EXPECT_EQ(psEntry->component1, 11);
            EXPECT_EQ(psEntry->component2, 21);
            EXPECT_EQ(psEntry->component3, 31);
            EXPECT_EQ(psEntry->component4, 255);
            EXPECT_EQ(poBand->GetColorTable()->GetColorEntry(0)->component4, 0);
        }
        else if (iCase == 2)
        {
            EXPECT_EQ(poBand->GetColorTable()->GetColorEntry(1)->component4,
                      128);
        }
        else if (iCase == 4)
        {
            VOXARasterAttributeTable *poRAT = poBand->GetDefaultRAT();
            EXPECT_EQ(poRAT->GetUsageOfCol(1), VRFU_Name);
            EXPECT_EQ(poRAT->GetTypeOfCol(2), VRFT_Real);
            EXPECT_STREQ(poRAT->GetValueAsString(1, 1), "water");
            EXPECT_EQ(poRAT->GetValueAsDouble(1, 2), 2.25);
        }
        else if (iCase == 3)
        {
            VOXARasterAttributeTable *poRAT = poBand->GetDefaultRAT();
            EXPECT_EQ(poRAT->GetUsageOfCol(1), VRFU_Red);
            EXPECT_EQ(poRAT->GetValueAsInt(1, 0), 70000);
        }
    }
}

TEST(RawRRASTER, CreateWritesHeaderAndFillsTheDataFile)
{
    MemDir oDir("rraster_create");
    VOXADriver *poDriver = Driver("RRASTER");
    ASSERT_NE(poDriver, nullptr);

    /* Closed without writes: full size, zeros or band 1's nodata. */
    {
        DatasetPtr poDS(poDriver->Create(oDir.Path("z.grd").c_str(), 3, 2, 2,
                                         VDT_Int16, nullptr));
        ASSERT_NE(poDS, nullptr);
    }
    EXPECT_EQ(ReadFile(oDir.Path("z.gri")), std::string(24, '\0'));
    EXPECT_EQ(ReadFile(oDir.Path("z.grd")),
              "[general]\n[data]\ndatatype=INT2S\nbyteorder=little\nnbands=2\n"
              "bandorder=BIL\ncategorical=FALSE\n[georeference]\nnrows=2\n"
              "ncols=3\nxmin=0\nymin=-2\nxmax=3\nymax=0\n");
    {
        DatasetPtr poDS(poDriver->Create(oDir.Path("f.GRD").c_str(), 3, 2, 1,
                                         VDT_Int16, nullptr));
        ASSERT_NE(poDS, nullptr);
        poDS->GetRasterBand(1)->SetNoDataValue(-2);
    }
    EXPECT_EQ(ReadFile(oDir.Path("f.GRI")),
              std::string("\xFE\xFF\xFE\xFF\xFE\xFF\xFE\xFF\xFE\xFF\xFE\xFF",
                          12));
    {
        /* An upper-case header finds its upper-case data file. */
        DatasetPtr poDS = OpenWith("RRASTER", oDir.Path("f.GRD"));
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(ReadBand(poDS.get(), 1),
                  (std::vector<double>{-2, -2, -2, -2, -2, -2}));
    }

    /* A full header: running minimum and maximum, names, tables, extent
     * and coordinate system. */
    {
        const char *const apszOptions[] = {"INTERLEAVE=bsq",
                                           "PIXELTYPE=SIGNEDBYTE", nullptr};
        DatasetPtr poDS(poDriver->Create(oDir.Path("h.grd").c_str(), 10, 5, 2,
                                         VDT_Byte, apszOptions));
        ASSERT_NE(poDS, nullptr);
        double adfGT[6] = {0, 1, 0, 5, 0, -1};
        EXPECT_EQ(poDS->SetGeoTransform(adfGT), QE_None);
        ZEKSpatialReference oSRS;
        oSRS.SetWellKnownGeogCS("WGS84");
        EXPECT_EQ(poDS->SetSpatialRef(&oSRS), QE_None);
        poDS->SetMetadataItem("CREATOR", "test");
        VOXARasterBand *poBand1 = poDS->GetRasterBand(1);
        VOXARasterBand *poBand2 = poDS->GetRasterBand(2);
        EXPECT_EQ(poBand1->SetNoDataValue(7), QE_None);
        poBand1->SetDescription("a:b");
        poBand2->SetColorInterpretation(VCI_GreenBand);
        VOXAColorTable oCT;
        const VOXAColorEntry sEntry = {1, 2, 3, 255};
        const VOXAColorEntry sHalf = {4, 5, 6, 128};
        oCT.SetColorEntry(0, &sEntry);
        oCT.SetColorEntry(1, &sHalf);
        EXPECT_EQ(poBand1->SetColorTable(&oCT), QE_None);
        const int8_t anValues[2] = {3, 7};
        EXPECT_EQ(poBand1->RasterIO(VF_Write, 0, 0, 2, 1,
                                    const_cast<int8_t *>(anValues), 2, 1,
                                    VDT_Byte, 0, 0, nullptr),
                  QE_None);
        /* Signed bytes, and values given as another type (stored as the
         * band's type: 200 is -56 as a signed byte). */
        const double adfValues[3] = {200, 50.4, 12};
        EXPECT_EQ(poBand2->RasterIO(VF_Write, 0, 1, 3, 1,
                                    const_cast<double *>(adfValues), 3, 1,
                                    VDT_Float64, 0, 0, nullptr),
                  QE_None);
        /* A rotated geotransform is refused with a warning. */
        std::vector<std::string> aosMessages;
        {
            QOXErrorHandlerScope oCollect(CollectMessages, &aosMessages);
            double adfRotated[6] = {0, 1, 0.5, 5, 0, -1};
            poDS->SetGeoTransform(adfRotated);
        }
        EXPECT_EQ(aosMessages, std::vector<std::string>{
                                   "Rotated / skewed images not supported"});
        EXPECT_EQ(GeoTransform(poDS.get()),
                  (std::vector<double>{0, 1, 0, 5, 0, -1}));
    }
    const std::string osHeader = ReadFile(oDir.Path("h.grd"));
    const std::string osExpectedStart =
        "[general]\ncreator=test\n[data]\ndatatype=INT1S\nnodatavalue=7\n"
        "byteorder=little\nnbands=2\nbandorder=BSQ\nminvalue=3:-56\n"
        "maxvalue=3:50\ncategorical=TRUE\nratnames=ID:red:green:blue:alpha\n"
        "rattypes=integer:integer:integer:integer:integer\n"
        "ratvalues=0:1:1:4:2:5:3:6:255:128\n[description]\n"
        "layername=a.b:green\n[georeference]\nnrows=5\nncols=10\nxmin=0\n"
        "ymin=0\nxmax=10\nymax=5\nprojection=+proj=longlat +datum=WGS84 "
        "+no_defs\nwkt=GEOGCRS[";
    EXPECT_EQ(osHeader.substr(0, osExpectedStart.size()), osExpectedStart);
    /* Band 1: the nodata fill (7), then 3 at the start; band 2 starts
     * with 7 everywhere but line 1. */
    const std::string osData = ReadFile(oDir.Path("h.gri"));
    ASSERT_EQ(osData.size(), 100u);
    EXPECT_EQ(osData[0], 3);
    EXPECT_EQ(osData[1], 7);
    EXPECT_EQ(osData[50], 7);
    EXPECT_EQ(static_cast<int8_t>(osData[60]), -56);

    DatasetPtr poDS = OpenWith("RRASTER", oDir.Path("h.grd"));
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(GeoTransform(poDS.get()),
              (std::vector<double>{0, 1, 0, 5, 0, -1}));
    ASSERT_NE(poDS->GetSpatialRef(), nullptr);
    EXPECT_TRUE(poDS->GetSpatialRef()->IsGeographic());
    EXPECT_STREQ(poDS->GetRasterBand(1)->GetDescription(), "a.b");
    EXPECT_EQ(poDS->GetRasterBand(2)->GetColorInterpretation(),
              VCI_PaletteIndex);
    ASSERT_NE(poDS->GetRasterBand(1)->GetColorTable(), nullptr);
    EXPECT_EQ(
        poDS->GetRasterBand(1)->GetColorTable()->GetColorEntry(1)->component4,
        128);
    int bOK = FALSE;
    EXPECT_EQ(poDS->GetRasterBand(1)->GetMinimum(&bOK), 3);
    EXPECT_EQ(poDS->GetRasterBand(2)->GetMinimum(&bOK), -56);
    EXPECT_STREQ(poDS->GetRasterBand(1)->GetMetadataItem("PIXELTYPE",
                                                         "IMAGE_STRUCTURE"),
                 "SIGNEDBYTE");

    QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
    struct Refusal
    {
        const char *pszName;
        int nBands;
        VOXADataType eType;
        const char *pszMessage;
    };
    for (const Refusal &s :
         {Refusal{"r.grd", 1, VDT_CInt16, "Unsupported data type (CInt16)."},
          Refusal{"r.tif", 1, VDT_Byte,
                  "RRASTER driver only supports grd extension"},
          Refusal{"r.grd", 2, VDT_Byte, "Unknown bandorder"}})
    {
        const char *const apszOptions[] = {"INTERLEAVE=XYZ", nullptr};
        EXPECT_EQ(poDriver->Create(oDir.Path(s.pszName).c_str(), 2, 2,
                                   s.nBands, s.eType, apszOptions),
                  nullptr);
        EXPECT_STREQ(QOXGetLastErrorMsg(), s.pszMessage);
    }
}

TEST(RawRRASTER, UpdatesAndReadOnlyDatasets)
{
    MemDir oDir("rraster_update");
    const std::string osOriginal =
        Header("datatype=INT2S\nnodatavalue=7\n"
               "[legend]\nlegendtype=   \nvalues=1:2\n",
               10, 5) +
        "[extra]\nkey=value\n";
    WriteFile(oDir.Path("u.grd"), osOriginal);
    WriteFile(oDir.Path("u.gri"), std::string(100, '\0'));

    /* Read-only: setters refused, nothing written. */
    {
        DatasetPtr poDS = OpenWith("RRASTER", oDir.Path("u.grd"));
        ASSERT_NE(poDS, nullptr);
        QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
        EXPECT_EQ(poDS->GetRasterBand(1)->SetNoDataValue(1), QE_Failure);
        double adfGT[6] = {0, 2, 0, 0, 0, -2};
        EXPECT_EQ(poDS->SetGeoTransform(adfGT), QE_Failure);
        EXPECT_STREQ(QOXGetLastErrorMsg(),
                     "Cannot set geotransform on a read-only dataset");
        EXPECT_EQ(poDS->SetSpatialRef(nullptr), QE_Failure);
        EXPECT_STREQ(QOXGetLastErrorMsg(),
                     "Cannot set projection on a read-only dataset");
        poDS->GetRasterBand(1)->SetDescription("x");
        EXPECT_STREQ(poDS->GetRasterBand(1)->GetDescription(), "");
    }
    EXPECT_EQ(ReadFile(oDir.Path("u.grd")), osOriginal);

    /* Pixels alone do not change the header. */
    {
        DatasetPtr poDS = OpenWith("RRASTER", oDir.Path("u.grd"), true);
        ASSERT_NE(poDS, nullptr);
        const int16_t anValues[2] = {3, 7};
        EXPECT_EQ(poDS->GetRasterBand(1)->RasterIO(
                      VF_Write, 0, 0, 2, 1, const_cast<int16_t *>(anValues), 2,
                      1, VDT_Int16, 0, 0, nullptr),
                  QE_None);
    }
    EXPECT_EQ(ReadFile(oDir.Path("u.grd")), osOriginal);

    /* A header change rewrites it: the running values skip the nodata
     * value, the legend is kept, the unknown section is not. */
    {
        DatasetPtr poDS = OpenWith("RRASTER", oDir.Path("u.grd"), true);
        ASSERT_NE(poDS, nullptr);
        /* A whole line: blocks are lines, and what a block holds counts. */
        const int16_t anValues[10] = {3, 7, 7, 7, 7, 7, 7, 7, 7, 7};
        EXPECT_EQ(poDS->GetRasterBand(1)->RasterIO(
                      VF_Write, 0, 0, 10, 1, const_cast<int16_t *>(anValues),
                      10, 1, VDT_Int16, 0, 0, nullptr),
                  QE_None);
        poDS->GetRasterBand(1)->SetDescription("elevation");
    }
    EXPECT_EQ(ReadFile(oDir.Path("u.grd")),
              "[general]\n[data]\ndatatype=INT2S\nnodatavalue=7\n"
              "byteorder=little\nnbands=1\nminvalue=3\nmaxvalue=3\n"
              "categorical=FALSE\n[legend]\nlegendtype=   \nvalues=1:2\n"
              "[description]\nlayername=elevation\n[georeference]\nnrows=5\n"
              "ncols=10\nxmin=0\nymin=0\nxmax=10\nymax=5\n");
}

TEST(RawRRASTER, CreateCopyKeepsPixelsAndGeoreferencing)
{
    MemDir oDir("rraster_copy");
    VOXARegister_MEM();
    VOXADriver *poMEM = static_cast<VOXADriver *>(VOXAGetDriverByName("MEM"));
    DatasetPtr poSrc(poMEM->Create("", 4, 3, 2, VDT_Float32, nullptr));
    std::vector<float> afValues(12);
    for (int i = 0; i < 12; i++)
        afValues[i] = i * 1.5f - 4;
    for (int iBand = 1; iBand <= 2; iBand++)
        poSrc->GetRasterBand(iBand)->RasterIO(VF_Write, 0, 0, 4, 3,
                                              afValues.data(), 4, 3,
                                              VDT_Float32, 0, 0, nullptr);
    double adfGT[6] = {100, 10, 0, 200, 0, -10};
    poSrc->SetGeoTransform(adfGT);
    ZEKSpatialReference oSRS;
    oSRS.importFromEPSG(32633);
    poSrc->SetSpatialRef(&oSRS);

    VOXADriver *poDriver = Driver("RRASTER");
    {
        const char *const apszOptions[] = {"INTERLEAVE=BIP", nullptr};
        DatasetPtr poCopy(poDriver->CreateCopy(oDir.Path("c.grd").c_str(),
                                               poSrc.get(), FALSE, apszOptions,
                                               nullptr, nullptr));
        ASSERT_NE(poCopy, nullptr) << QOXGetLastErrorMsg();
    }
    EXPECT_EQ(FileSize(oDir.Path("c.gri")), 96u);
    DatasetPtr poDS = OpenWith("RRASTER", oDir.Path("c.grd"));
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(ReadBand(poDS.get(), 2), ReadBand(poSrc.get(), 2));
    EXPECT_EQ(GeoTransform(poDS.get()),
              (std::vector<double>{100, 10, 0, 200, 0, -10}));
    ASSERT_NE(poDS->GetSpatialRef(), nullptr);
    EXPECT_TRUE(poDS->GetSpatialRef()->IsSame(&oSRS));
    int bOK = FALSE;
    EXPECT_EQ(poDS->GetRasterBand(1)->GetMinimum(&bOK), -4);
    EXPECT_EQ(poDS->GetRasterBand(1)->GetMaximum(&bOK), 12.5);
    VOXADataset::RawBinaryLayout sLayout;
    ASSERT_TRUE(poDS->GetRawBinaryLayout(sLayout));
    EXPECT_EQ(sLayout.eInterleaving,
              VOXADataset::RawBinaryLayout::Interleaving::BIP);
}
