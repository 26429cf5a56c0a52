// The ellipsoid name table and the "MFF" driver: headers and band files
// written after the published layouts (plain and tiled), control points
// and projections, and the files the driver creates and copies.
#include "raw_test_util.h"

#include "../../../frmts/raw/ellipsoidnametable.h"
#include "zek_spatialref.h"

#include <cmath>
#include <cstring>

using namespace rawtest;

namespace
{

std::string Bytes(std::initializer_list<int> anBytes)
{
    std::string os;
    for (int n : anBytes)
        os += static_cast<char>(n);
    return os;
}

/* A one-band MEM dataset of Byte values 0, 1, 2... */
DatasetPtr MemSource(int nXSize, int nYSize, VOXADataType eType = VDT_Byte)
{
    VOXARegister_MEM();
    VOXADriver *poMEM = static_cast<VOXADriver *>(VOXAGetDriverByName("MEM"));
    DatasetPtr poDS(poMEM->Create("", nXSize, nYSize, 1, eType, nullptr));
    std::vector<double> adf(static_cast<size_t>(nXSize) * nYSize);
    for (size_t i = 0; i < adf.size(); i++)
        adf[i] = static_cast<double>(i % 200);
    poDS->GetRasterBand(1)->RasterIO(VF_Write, 0, 0, nXSize, nYSize,
                                     adf.data(), nXSize, nYSize, VDT_Float64,
                                     0, 0, nullptr);
    return poDS;
}

}  // namespace

/************************************************************************/
/*                         Ellipsoid name table                         */
/************************************************************************/

TEST(RawEllipsoidNames, NamesAndNumbersOfBothVocabularies)
{
    MFFEllipsoidTable oMFF;
    HKVEllipsoidTable oHKV;
    EXPECT_EQ(oMFF.nCount, 18);
    EXPECT_EQ(oHKV.nCount, 58);

    for (const char *pszName : {"WGS_84", "wgs_84", "Wgs_84"})
        EXPECT_TRUE(oMFF.Contains(pszName)) << pszName;
    EXPECT_FALSE(oMFF.Contains("WGS-84"));
    EXPECT_FALSE(oMFF.Contains(nullptr));
    EXPECT_EQ(oMFF.GetEquatorialRadius("sphere"), 6371007);
    EXPECT_EQ(oMFF.GetInverseFlattening("SPHERE"), 0);
    EXPECT_EQ(oMFF.GetPolarRadius("WGS_84"), 6356752);
    EXPECT_EQ(oMFF.GetPolarRadius("wgs_84"), -1); /* case-sensitive */
    EXPECT_EQ(oMFF.GetEquatorialRadius("unknown"), -1);
    EXPECT_EQ(oMFF.GetInverseFlattening("unknown"), -1);
    /* Derived inverse flattenings. */
    EXPECT_DOUBLE_EQ(oMFF.GetInverseFlattening("WGS_84"), 298.252840776245);
    EXPECT_DOUBLE_EQ(oMFF.GetInverseFlattening("clarke_1866"),
                     294.9786982138982);
    /* Derived polar radii. */
    EXPECT_NEAR(oHKV.GetPolarRadius("wgs-84"), 6356752.314245, 1e-6);
    EXPECT_EQ(oHKV.GetPolarRadius("WGS-84"), -1);
    EXPECT_EQ(oHKV.GetInverseFlattening("iugc_75"), 298.25298);

    struct Case
    {
        const EllipsoidNameTable *poTable;
        double dfA, dfInvF;
        const char *pszExpected;
    };
    const Case asCases[] = {
        {&oHKV, 6378137, 298.257223563, "wgs-84"},
        {&oMFF, 6378137, 298.257223563, nullptr},
        {&oMFF, 6378137, 298.252840776245, "WGS_84"},
        {&oHKV, 6378160, 298.25, "australian-national"},
        {&oHKV, 6378137, 298.257222101, "grs-80"},
        {&oHKV, 6378137.05, 298.2572234, "wgs-84"},
        {&oHKV, 6378137, 298.257225, nullptr},
        {&oMFF, 6371007, 0, "SPHERE"},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.dfInvF);
        char *pszName =
            sCase.poTable->FindNameByRadiusAndInvFlattening(sCase.dfA,
                                                            sCase.dfInvF);
        if (sCase.pszExpected == nullptr)
        {
            EXPECT_EQ(pszName, nullptr);
        }
        else
        {
            EXPECT_STREQ(pszName, sCase.pszExpected);
        }
        QOXFree(pszName);
    }
    char *pszName = oMFF.FindNameByRadii(6378206.4, 6356583.85);
    EXPECT_STREQ(pszName, "CLARKE_1866");
    QOXFree(pszName);
}

/* Every name's numbers lead back to a row with the same numbers: the
 * first one, which for an underscore name is its hyphenated row. */
TEST(RawEllipsoidNames, EveryRowResolvesBothWays)
{
    MFFEllipsoidTable oMFF;
    HKVEllipsoidTable oHKV;
    for (const EllipsoidNameTable *poTable :
         {static_cast<const EllipsoidNameTable *>(&oMFF),
          static_cast<const EllipsoidNameTable *>(&oHKV)})
    {
        for (int i = 0; i < poTable->nCount; i++)
        {
            const char *pszRow = poTable->asRows[i].pszName;
            SCOPED_TRACE(pszRow);
            ASSERT_TRUE(poTable->Contains(pszRow));
            const double dfA = poTable->GetEquatorialRadius(pszRow);
            const double dfInvF = poTable->GetInverseFlattening(pszRow);
            char *pszFound =
                poTable->FindNameByRadiusAndInvFlattening(dfA, dfInvF);
            ASSERT_NE(pszFound, nullptr);
            EXPECT_EQ(poTable->GetEquatorialRadius(pszFound), dfA);
            EXPECT_EQ(poTable->GetInverseFlattening(pszFound), dfInvF);
            std::string osHyphenated(pszRow);
            for (char &ch : osHyphenated)
                ch = ch == '_' && poTable == &oHKV ? '-' : ch;
            if (!EQUAL(pszRow, "south-american-1969") &&
                !EQUAL(pszRow, "south_american_1969"))
            {
                EXPECT_STREQ(pszFound, osHyphenated.c_str());
            }
            QOXFree(pszFound);
        }
    }
    /* The second half spells the first with underscores, less the two
     * single-word names. */
    EXPECT_STREQ(oHKV.asRows[30].pszName, "airy_1830");
    EXPECT_STREQ(oHKV.asRows[57].pszName, "ev_bessel");
    EXPECT_FALSE(oHKV.Contains("ev_hughes"));
    EXPECT_STREQ(oHKV.asRows[52].pszName, "grs_80");
}

TEST(RawEllipsoidNames, TolerancesAreStrict)
{
    EllipsoidNameTable oTable;
    oTable.dfRadiusTolerance = 0.25;
    oTable.dfInvFlatteningTolerance = 0.5;
    oTable.SetByRadiusAndInvFlattening(0, "a", 1000.5, 300);
    oTable.SetByRadii(1, "b", 2000, 2000);
    oTable.nCount = 2;
    EXPECT_EQ(oTable.asRows[1].dfInverseFlattening, 0);
    EXPECT_EQ(oTable.asRows[0].dfPolarRadius, (1 - 1 / 300.0) * 1000.5);
    struct Case
    {
        double dfA, dfInvF;
        bool bMatch;
    };
    for (const Case &sCase : {Case{1000.75, 300, false},
                              Case{1000.25, 300, false},
                              Case{1000.7, 300.49, true},
                              Case{1000.5, 300.5, false}})
    {
        char *pszName =
            oTable.FindNameByRadiusAndInvFlattening(sCase.dfA, sCase.dfInvF);
        EXPECT_EQ(pszName != nullptr, sCase.bMatch) << sCase.dfA;
        QOXFree(pszName);
    }
    char *pszName = oTable.FindNameByRadii(2000.25, 2000);
    EXPECT_EQ(pszName, nullptr);
    pszName = oTable.FindNameByRadii(2000.2, 1999.8);
    EXPECT_STREQ(pszName, "b");
    QOXFree(pszName);
    /* Rows beyond the table are ignored. */
    oTable.SetByRadii(EllipsoidNameTable::MAX_ROWS, "x", 1, 1);
    oTable.SetByRadii(-1, "x", 1, 1);
    EXPECT_FALSE(oTable.Contains("x"));
}

/************************************************************************/
/*                                 MFF                                  */
/************************************************************************/

TEST(RawMFF, PlainBandFilesTypesAndByteOrder)
{
    MemDir oDir("mff_plain");
    struct Case
    {
        const char *pszKeys;
        std::vector<std::pair<const char *, std::string>> aoFiles;
        std::vector<VOXADataType> aeTypes;
        std::vector<double> adfFirst; /* pixel (0, 0) of each band */
        std::vector<double> adfLast;  /* pixel (1, 1) */
    };
    const std::string os4Bytes = Bytes({1, 2, 3, 4});
    const std::string os8Bytes = Bytes({1, 2, 3, 4, 5, 6, 7, 8});
    const Case asCases[] = {
        /* b00, b01 and b03: the search stops at the missing b02. */
        {"", {{"b00", os4Bytes}, {"B1", Bytes({9, 8, 7, 6})},
              {"b03", os4Bytes}},
         {VDT_Byte, VDT_Byte}, {1, 9}, {4, 6}},
        {"BYTE_ORDER = LSB\n", {{"i00", os8Bytes}}, {VDT_UInt16},
         {0x0201}, {0x0807}},
        {"BYTE_ORDER = MSB\n", {{"i00", os8Bytes}}, {VDT_UInt16},
         {0x0102}, {0x0708}},
        /* The "type" key wins over the extension letter. */
        {"type = I*2\nBYTE_ORDER = MSB\n", {{"r00", Bytes({0xFF, 0xFE, 0, 0,
                                                            0, 0, 0x80, 0})}},
         {VDT_Int16}, {-2}, {-32768}},
        {"type = u*4\n", {{"z00", std::string(16, '\1')}}, {VDT_UInt32},
         {0x01010101}, {0x01010101}},
        {"", {{"r00", Bytes({0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0,
                              0, 0, 0x20, 0xC1})}},
         {VDT_Float32}, {1}, {-10}},
    };
    int iCase = 0;
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(iCase);
        const std::string osBase = "m" + std::to_string(iCase++);
        WriteFile(oDir.Path(osBase + ".hdr"),
                  std::string("IMAGE_FILE_FORMAT = MFF\nFILE_TYPE = IMAGE\n"
                              "IMAGE_LINES = 2\nLINE_SAMPLES = 2\n") +
                      sCase.pszKeys + "END\n");
        for (const auto &oFile : sCase.aoFiles)
            WriteFile(oDir.Path(osBase + "." + oFile.first), oFile.second);
        DatasetPtr poDS = OpenWith("MFF", oDir.Path(osBase + ".hdr"));
        ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
        ASSERT_EQ(poDS->GetRasterCount(),
                  static_cast<int>(sCase.aeTypes.size()));
        for (int i = 0; i < poDS->GetRasterCount(); i++)
        {
            EXPECT_EQ(poDS->GetRasterBand(i + 1)->GetRasterDataType(),
                      sCase.aeTypes[i]);
            const std::vector<double> adf = ReadBand(poDS.get(), i + 1);
            EXPECT_EQ(adf[0], sCase.adfFirst[i]);
            EXPECT_EQ(adf[3], sCase.adfLast[i]);
        }
        char **papszFiles = poDS->GetFileList();
        EXPECT_EQ(QSLCount(papszFiles),
                  1 + static_cast<int>(sCase.aeTypes.size()));
        QSLDestroy(papszFiles);
    }
}

TEST(RawMFF, ComplexBandsSwapEachHalf)
{
    MemDir oDir("mff_complex");
    WriteFile(oDir.Path("c.hdr"), "IMAGE_LINES=1\nLINE_SAMPLES=1\n"
                                  "BYTE_ORDER=MSB\n");
    WriteFile(oDir.Path("c.j00"), Bytes({0, 5, 0xFF, 0xFD}));
    WriteFile(oDir.Path("c.x01"), Bytes({0x3F, 0xC0, 0, 0, 0xC0, 0x20, 0, 0}));
    DatasetPtr poDS = OpenWith("MFF", oDir.Path("c.hdr"));
    ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
    ASSERT_EQ(poDS->GetRasterCount(), 2);
    EXPECT_EQ(poDS->GetRasterBand(1)->GetRasterDataType(), VDT_CInt16);
    EXPECT_EQ(poDS->GetRasterBand(2)->GetRasterDataType(), VDT_CFloat32);
    for (int i = 0; i < 2; i++)
    {
        double adf[2] = {};
        ASSERT_EQ(poDS->GetRasterBand(i + 1)->RasterIO(VF_Read, 0, 0, 1, 1,
                                                       adf, 1, 1, VDT_CFloat64,
                                                       0, 0, nullptr),
                  QE_None);
        EXPECT_EQ(adf[0], i == 0 ? 5 : 1.5);
        EXPECT_EQ(adf[1], i == 0 ? -3 : -2.5);
    }
}

/* numpy writes the tiles (complete, also past the right and bottom
 * edges); the tiled bands must give back the image. */
TEST(RawMFF, TiledBandsReadWholeTiles)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    ScratchDir oDir;
    const std::string osScript = R"PY(
import numpy as np
H, W, TH, TW = 5, 7, 2, 3
img = (np.arange(H * W).reshape(H, W) * 37 - 500).astype('i2')
rows, cols = -(-H // TH), -(-W // TW)
pad = np.full((rows * TH, cols * TW), 12345, dtype='i2')
pad[:H, :W] = img
with open(DIR + '/t.i00', 'wb') as f:
    for r in range(rows):
        for c in range(cols):
            pad[r*TH:(r+1)*TH, c*TW:(c+1)*TW].astype('>i2').tofile(f)
print(' '.join(str(v) for v in img.ravel()))
)PY";
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(
        "DIR = '" + oDir.Dir() + "'\n" + osScript, osOut))
        << osOut;
    WriteFile(oDir.Path("t.hdr"),
              "no_rows = 5\nno_columns = 7\ntile_size_rows = 2\n"
              "tile_size_columns = 3\ntype = I*2\nBYTE_ORDER = MSB\n");
    DatasetPtr poDS = OpenWith("MFF", oDir.Path("t.hdr"));
    ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
    EXPECT_EQ(poDS->GetRasterXSize(), 7);
    EXPECT_EQ(poDS->GetRasterYSize(), 5);
    int nBlockX = 0;
    int nBlockY = 0;
    poDS->GetRasterBand(1)->GetBlockSize(&nBlockX, &nBlockY);
    EXPECT_EQ(nBlockX, 3);
    EXPECT_EQ(nBlockY, 2);
    QOXStringList aosValues(QSLTokenizeString(osOut.c_str()), true);
    const std::vector<double> adf = ReadBand(poDS.get(), 1);
    ASSERT_EQ(aosValues.size(), 35);
    for (int i = 0; i < 35; i++)
        EXPECT_EQ(adf[i], QOXAtof(aosValues[i])) << i;

    /* Tiles cannot be written. */
    DatasetPtr poUpdate = OpenWith("MFF", oDir.Path("t.hdr"), true);
    ASSERT_NE(poUpdate, nullptr);
    int16_t n = 0;
    QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
    poUpdate->GetRasterBand(1)->RasterIO(VF_Write, 0, 0, 1, 1, &n, 1, 1,
                                         VDT_Int16, 0, 0, nullptr);
    EXPECT_NE(poUpdate->GetRasterBand(1)->FlushCache(false), QE_None);
}

TEST(RawMFF, HeadersThatDoNotOpen)
{
    MemDir oDir("mff_bad");
    struct Case
    {
        const char *pszHeader;
        const char *pszBandExt;
        const char *pszMessage; /* last error, "" for none */
    };
    const Case asCases[] = {
        {"IMAGE_FILE_FORMAT = TIFF\nIMAGE_LINES = 1\nLINE_SAMPLES = 1\n",
         "b00", ""},
        {"IMAGE_LINES = 1\nFILE_TYPE = IMAGE\nNOTHING = 1\n", "b00", ""},
        {"IMAGE_LINES = 0\nLINE_SAMPLES = 1\nFILE_TYPE = IMAGE\n", "b00",
         "Invalid dataset dimensions : 1 x 0"},
        {"no_rows = 1\nno_columns = 1\ntile_size_rows = 1\nFILE_TYPE = X\n",
         "b00", ""},
        {"no_rows = 1\nno_columns = 1\ntile_size_rows = 0\n"
         "tile_size_columns = 1\n",
         "b00", ""},
        {"no_rows = 1\nno_columns = 2147483647\ntile_size_rows = 1\n"
         "tile_size_columns = 2\n",
         "b00", ""},
        {"IMAGE_LINES = 1\nLINE_SAMPLES = 1\nFILE_TYPE = IMAGE\n", "c00",
         "MFF header file read successfully, but no bands were successfully "
         "found and opened."},
        {"IMAGE_LINES = 1\nLINE_SAMPLES = 1\ntype = J*1\n", "b00",
         "MFF header file read successfully, but no bands were successfully "
         "found and opened."},
        {"IMAGE_LINES = 1\nLINE_SAMPLES = 2147483647\ntype = R*8\n", "b00",
         "MFF header file read successfully, but no bands were successfully "
         "found and opened."},
    };
    int iCase = 0;
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszHeader);
        const std::string osBase = "h" + std::to_string(iCase++);
        WriteFile(oDir.Path(osBase + ".hdr"), sCase.pszHeader);
        WriteFile(oDir.Path(osBase + "." + sCase.pszBandExt), "\1");
        EXPECT_EQ(OpenWith("MFF", oDir.Path(osBase + ".hdr")), nullptr);
        EXPECT_STREQ(QOXGetLastErrorMsg(), sCase.pszMessage);
    }

    /* The warnings of skipped band files. */
    WriteFile(oDir.Path("w.hdr"),
              "IMAGE_LINES = 1\nLINE_SAMPLES = 1\nFILE_TYPE = IMAGE\n");
    WriteFile(oDir.Path("w.c00"), "\1");
    WriteFile(oDir.Path("w.b01"), "\2");
    std::vector<std::string> aosMessages;
    DatasetPtr poDS =
        OpenWith("MFF", oDir.Path("w.hdr"), false, &aosMessages);
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(poDS->GetRasterCount(), 1);
    EXPECT_EQ(aosMessages, std::vector<std::string>{
                               "Unable to open band 1 because extension c00 "
                               "is not handled.  Skipping."});
    WriteFile(oDir.Path("v.hdr"),
              "IMAGE_LINES = 1\nLINE_SAMPLES = 1\ntype = Q*9\n");
    WriteFile(oDir.Path("v.b00"), "\1");
    aosMessages.clear();
    EXPECT_EQ(OpenWith("MFF", oDir.Path("v.hdr"), false, &aosMessages),
              nullptr);
    ASSERT_FALSE(aosMessages.empty());
    EXPECT_EQ(aosMessages[0], "Unable to open band 1 because type Q*9 is not "
                              "handled. Skipping.\n");
}

TEST(RawMFF, MetadataAndControlPoints)
{
    MemDir oDir("mff_gcp");
    const std::string osBody =
        "IMAGE_LINES=4\nLINE_SAMPLES=10\nFILE_TYPE=IMAGE\n"
        "SOURCE_NAME = some sensor\n"
        "TOP_LEFT_CORNER_LATITUDE = 46\nTOP_LEFT_CORNER_LONGITUDE = -74\n"
        "CENTRE_LATITUDE = 45.9\nCENTRE_LONGITUDE = -73.9\n"
        "BOTTOM_LEFT_CORNER_LATITUDE = 45.8\n"
        "GCP1 = 10,20,45.5,-73.25\nGCP2 = 1,2,3\nGCP3 = 1,2,3,4\n"
        "GCP03 = 9,9,9,9\n";
    /* The blanks go, also inside values. */
    for (const char *pszNumGCPs : {"NUM_GCPS = 2\n", "NUM_GCPS=2\n"})
    {
        WriteFile(oDir.Path("g.hdr"), osBody + pszNumGCPs);
        WriteFile(oDir.Path("g.b00"), std::string(40, '\0'));
        DatasetPtr poDS = OpenWith("MFF", oDir.Path("g.hdr"));
        ASSERT_NE(poDS, nullptr);
        EXPECT_STREQ(poDS->GetMetadataItem("SOURCE_NAME"), "somesensor");
        EXPECT_STREQ(poDS->GetMetadataItem("NUM_GCPS"), "2");
        EXPECT_STREQ(poDS->GetMetadataItem("GCP1"), "10,20,45.5,-73.25");
        EXPECT_EQ(poDS->GetMetadataItem("IMAGE_LINES"), nullptr);
        EXPECT_EQ(poDS->GetMetadataItem("FILE_TYPE"), nullptr);

        /* Two complete corners (top left and centre), then GCP1 only:
         * GCP2 has three fields and GCP3 is beyond NUM_GCPS. */
        ASSERT_EQ(poDS->GetGCPCount(), 3);
        const VOXA_GCP *pasGCPs = poDS->GetGCPs();
        EXPECT_STREQ(pasGCPs[0].pszId, "TOP_LEFT_CORNER");
        EXPECT_EQ(pasGCPs[0].dfGCPPixel, 0.5);
        EXPECT_EQ(pasGCPs[0].dfGCPLine, 0.5);
        EXPECT_EQ(pasGCPs[0].dfGCPX, -74);
        EXPECT_EQ(pasGCPs[0].dfGCPY, 46);
        EXPECT_STREQ(pasGCPs[1].pszId, "CENTRE");
        EXPECT_EQ(pasGCPs[1].dfGCPPixel, 5);
        EXPECT_EQ(pasGCPs[1].dfGCPLine, 2);
        EXPECT_STREQ(pasGCPs[2].pszId, "GCP1");
        EXPECT_EQ(pasGCPs[2].dfGCPPixel, 20.5);
        EXPECT_EQ(pasGCPs[2].dfGCPLine, 10.5);
        EXPECT_EQ(pasGCPs[2].dfGCPX, -73.25);
        EXPECT_EQ(pasGCPs[2].dfGCPY, 45.5);
        /* Without a projection name there is no georeferencing. */
        EXPECT_EQ(poDS->GetSpatialRef(), nullptr);
        EXPECT_STREQ(poDS->GetGCPProjection(), "");
        EXPECT_EQ(GeoTransform(poDS.get()),
                  (std::vector<double>{0, 1, 0, 0, 0, 1}));
    }

    /* A negative count drops every control point; a huge one costs only
     * the lines that exist. */
    for (const char *pszNum : {"-1", "2147483647"})
    {
        WriteFile(oDir.Path("g.hdr"),
                  osBody + "NUM_GCPS = " + pszNum + "\n");
        DatasetPtr poDS = OpenWith("MFF", oDir.Path("g.hdr"));
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetGCPCount(), pszNum[0] == '-' ? 0 : 4) << pszNum;
    }
}

TEST(RawMFF, ProjectionsFromCornersAndEllipsoids)
{
    MemDir oDir("mff_proj");
    /* A 10 x 4 raster of 0.01 degree pixels from (-75.5, 45.5). */
    const auto Corners = [](double dfLatSign)
    {
        const double adfLon[5] = {-75.495, -75.405, -75.405, -75.495, -75.45};
        const double adfLat[5] = {45.495, 45.495, 45.465, 45.465, 45.48};
        const char *const apszNames[5] = {"TOP_LEFT_CORNER", "TOP_RIGHT_CORNER",
                                          "BOTTOM_RIGHT_CORNER",
                                          "BOTTOM_LEFT_CORNER", "CENTRE"};
        std::string os;
        for (int i = 0; i < 5; i++)
            os += QOXString().Printf("%s_LATITUDE = %.3f\n%s_LONGITUDE = %.3f\n",
                                     apszNames[i], adfLat[i] * dfLatSign,
                                     apszNames[i], adfLon[i]);
        return os;
    };
    struct Case
    {
        std::string osKeys;
        int nZone;        /* 0: geographic, -1: none */
        bool bNorth;
        double dfInvFlattening;
        const char *pszWarning;
    };
    const Case asCases[] = {
        {Corners(1) + "PROJECTION_NAME = LL\nSPHEROID_NAME = WGS_84\n", 0,
         true, 298.252840776245, nullptr},
        {Corners(1) + "PROJECTION_NAME = ll\n", 0, true, 298.257223563,
         "Unspecified ellipsoid.  Using wgs-84 parameters.\n"},
        {Corners(1) + "PROJECTION_NAME = UTM\n"
                      "PROJECTION_ORIGIN_LONGITUDE = -75\n"
                      "SPHEROID_NAME = clarke_1866\n",
         18, true, 294.9786982138982, nullptr},
        {Corners(-1) + "PROJECTION_NAME = UTM\n"
                       "PROJECTION_ORIGIN_LONGITUDE = -75\n"
                       "SPHEROID_NAME = USER_DEFINED\n"
                       "SPHEROID_EQUATORIAL_RADIUS = 6378137\n"
                       "SPHEROID_POLAR_RADIUS = 6356752.314245\n",
         18, false, 298.257223563, nullptr},
        {Corners(1) + "PROJECTION_NAME = UTM\nSPHEROID_NAME = USER_DEFINED\n"
                      "SPHEROID_EQUATORIAL_RADIUS = 6378137\n",
         31, true, 298.257223563,
         "Radii not specified for user-defined ellipsoid. Using wgs-84 "
         "parameters."},
        {Corners(1) + "PROJECTION_NAME = LL\nSPHEROID_NAME = MARS\n", 0, true,
         298.257223563, "Unrecognized ellipsoid.  Using wgs-84 parameters."},
        {Corners(1) + "PROJECTION_NAME = LCC\n", -1, true, 0,
         "Only utm and lat/long projections are currently supported."},
    };
    int iCase = 0;
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.osKeys);
        const std::string osBase = "p" + std::to_string(iCase++);
        WriteFile(oDir.Path(osBase + ".hdr"),
                  "IMAGE_LINES = 4\nLINE_SAMPLES = 10\n" + sCase.osKeys);
        WriteFile(oDir.Path(osBase + ".b00"), std::string(40, '\0'));
        std::vector<std::string> aosMessages;
        DatasetPtr poDS =
            OpenWith("MFF", oDir.Path(osBase + ".hdr"), false, &aosMessages);
        ASSERT_NE(poDS, nullptr);
        if (sCase.pszWarning)
        {
            ASSERT_FALSE(aosMessages.empty());
            EXPECT_EQ(aosMessages.back(), sCase.pszWarning);
        }
        else
        {
            EXPECT_TRUE(aosMessages.empty());
        }
        ASSERT_EQ(poDS->GetGCPCount(), 5);
        const ZEKSpatialReference *poSRS = poDS->GetSpatialRef();
        if (sCase.nZone < 0)
        {
            EXPECT_EQ(poSRS, nullptr);
            EXPECT_EQ(poDS->GetGCPSpatialRef(), nullptr);
            continue;
        }
        ASSERT_NE(poSRS, nullptr);
        EXPECT_NEAR(poSRS->GetInvFlattening(), sCase.dfInvFlattening, 1e-6);
        const std::vector<double> adfGT = GeoTransform(poDS.get());
        const VOXA_GCP *pasGCPs = poDS->GetGCPs();
        if (sCase.nZone == 0)
        {
            EXPECT_TRUE(poSRS->IsGeographic());
            EXPECT_NEAR(adfGT[0], -75.5, 1e-9);
            EXPECT_NEAR(adfGT[1], 0.01, 1e-9);
            EXPECT_NEAR(adfGT[3], 45.5, 1e-9);
            EXPECT_NEAR(adfGT[5], -0.01, 1e-9);
            continue;
        }
        int bNorth = -1;
        EXPECT_EQ(poSRS->GetUTMZone(&bNorth), sCase.nZone);
        EXPECT_EQ(bNorth != 0, sCase.bNorth);
        /* The points now hold projected coordinates that the fitted
         * geotransform reproduces to a fraction of a pixel. */
        EXPECT_GT(std::fabs(pasGCPs[0].dfGCPX), 1000);
        for (int i = 0; i < 5; i++)
        {
            const double dfX = adfGT[0] + pasGCPs[i].dfGCPPixel * adfGT[1] +
                               pasGCPs[i].dfGCPLine * adfGT[2];
            const double dfY = adfGT[3] + pasGCPs[i].dfGCPPixel * adfGT[4] +
                               pasGCPs[i].dfGCPLine * adfGT[5];
            EXPECT_NEAR(dfX, pasGCPs[i].dfGCPX, 200) << i;
            EXPECT_NEAR(dfY, pasGCPs[i].dfGCPY, 200) << i;
        }
    }
}

/* pyproj places the corners in the UTM zone the header implies. */
TEST(RawMFF, UTMControlPointsMatchPyproj)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("pyproj");
    MemDir oDir("mff_pyproj");
    WriteFile(oDir.Path("u.hdr"),
              "IMAGE_LINES = 4\nLINE_SAMPLES = 10\n"
              "TOP_LEFT_CORNER_LATITUDE = 45.495\n"
              "TOP_LEFT_CORNER_LONGITUDE = -75.495\n"
              "BOTTOM_RIGHT_CORNER_LATITUDE = 45.465\n"
              "BOTTOM_RIGHT_CORNER_LONGITUDE = -75.405\n"
              "PROJECTION_NAME = UTM\nPROJECTION_ORIGIN_LONGITUDE = -75\n"
              "SPHEROID_NAME = USER_DEFINED\n"
              "SPHEROID_EQUATORIAL_RADIUS = 6378137\n"
              "SPHEROID_POLAR_RADIUS = 6356752.314245\n");
    WriteFile(oDir.Path("u.b00"), std::string(40, '\0'));
    DatasetPtr poDS = OpenWith("MFF", oDir.Path("u.hdr"));
    ASSERT_NE(poDS, nullptr);
    ASSERT_EQ(poDS->GetGCPCount(), 2);
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(
        "from pyproj import Transformer\n"
        "t = Transformer.from_crs('EPSG:4326', 'EPSG:32618', always_xy=True)\n"
        "for lon, lat in ((-75.495, 45.495), (-75.405, 45.465)):\n"
        "    print('%.4f %.4f' % t.transform(lon, lat))\n",
        osOut))
        << osOut;
    QOXStringList aosValues(QSLTokenizeString2(osOut.c_str(), " \n", 0), true);
    ASSERT_EQ(aosValues.size(), 4);
    const VOXA_GCP *pasGCPs = poDS->GetGCPs();
    for (int i = 0; i < 2; i++)
    {
        EXPECT_NEAR(pasGCPs[i].dfGCPX, QOXAtof(aosValues[2 * i]), 0.01);
        EXPECT_NEAR(pasGCPs[i].dfGCPY, QOXAtof(aosValues[2 * i + 1]), 0.01);
    }
    /* Two points give an exact geotransform. */
    const std::vector<double> adfGT = GeoTransform(poDS.get());
    EXPECT_NEAR(adfGT[0] + 0.5 * adfGT[1], pasGCPs[0].dfGCPX, 1e-6);
    EXPECT_NEAR(adfGT[3] + 3.5 * adfGT[5], pasGCPs[1].dfGCPY, 1e-6);
}

TEST(RawMFF, CreateWritesHeaderAndOneFilePerBand)
{
    MemDir oDir("mff_create");
    VOXADriver *poDriver = Driver("MFF");
    ASSERT_NE(poDriver, nullptr);
    {
        DatasetPtr poDS(poDriver->Create(oDir.Path("n.mff").c_str(), 3, 2, 3,
                                         VDT_Float32, nullptr));
        ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
        EXPECT_EQ(poDS->GetAccess(), VA_Update);
        for (const char *pszExt : {"r00", "r01", "r02"})
            EXPECT_EQ(FileSize(oDir.Path(std::string("n.") + pszExt)), 1u)
                << pszExt;
        const float afValues[6] = {1.5f, -2, 3, 4, 5, 6e10f};
        EXPECT_EQ(poDS->GetRasterBand(3)->RasterIO(
                      VF_Write, 0, 0, 3, 2, const_cast<float *>(afValues), 3,
                      2, VDT_Float32, 0, 0, nullptr),
                  QE_None);
    }
    EXPECT_EQ(ReadFile(oDir.Path("n.hdr")),
              "IMAGE_FILE_FORMAT = MFF\nFILE_TYPE = IMAGE\nIMAGE_LINES = 2\n"
              "LINE_SAMPLES = 3\nBYTE_ORDER = LSB\nEND\n");
    EXPECT_EQ(FileSize(oDir.Path("n.r02")), 24u);
    DatasetPtr poDS = OpenWith("MFF", oDir.Path("n.hdr"));
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(poDS->GetRasterCount(), 3);
    EXPECT_EQ(ReadBand(poDS.get(), 3),
              (std::vector<double>{1.5, -2, 3, 4, 5,
                                   static_cast<double>(6e10f)}));

    struct Case
    {
        VOXADataType eType;
        const char *pszExt;
    };
    for (const Case &sCase : {Case{VDT_Byte, "b00"}, Case{VDT_UInt16, "i00"},
                              Case{VDT_CInt16, "j00"},
                              Case{VDT_CFloat32, "x00"}})
    {
        const char *const apszOptions[] = {"NO_END=YES", nullptr};
        const std::string osName =
            oDir.Path(std::string("t_") + sCase.pszExt + ".hdr");
        DatasetPtr poNew(poDriver->Create(osName.c_str(), 2, 2, 1,
                                          sCase.eType, apszOptions));
        ASSERT_NE(poNew, nullptr) << sCase.pszExt;
        EXPECT_EQ(poNew->GetRasterBand(1)->GetRasterDataType(), sCase.eType);
        EXPECT_TRUE(FileExists(oDir.Path(std::string("t_") + sCase.pszExt +
                                         "." + sCase.pszExt)));
        EXPECT_EQ(ReadFile(osName).find("END"), std::string::npos);
    }

    QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
    EXPECT_EQ(poDriver->Create(oDir.Path("bad.hdr").c_str(), 2, 2, 1,
                               VDT_Int16, nullptr),
              nullptr);
    EXPECT_STREQ(QOXGetLastErrorMsg(),
                 "Attempt to create MFF file with currently unsupported\n"
                 "data type (Int16).\n");
    /* Band files have two-digit numbers. */
    EXPECT_EQ(poDriver->Create(oDir.Path("many.hdr").c_str(), 1, 1, 101,
                               VDT_Byte, nullptr),
              nullptr);
    EXPECT_STREQ(QOXGetLastErrorMsg(), "MFF driver does not support 101 bands.");
    EXPECT_FALSE(FileExists(oDir.Path("many.hdr")));
}

TEST(RawMFF, CreateCopyWritesCornersAndEllipsoid)
{
    MemDir oDir("mff_copy");
    VOXADriver *poDriver = Driver("MFF");
    ASSERT_NE(poDriver, nullptr);

    /* Default geotransform: the header holds the create lines and END. */
    {
        DatasetPtr poSrc = MemSource(4, 3);
        DatasetPtr poCopy(poDriver->CreateCopy(oDir.Path("d.hdr").c_str(),
                                               poSrc.get(), FALSE, nullptr,
                                               nullptr, nullptr));
        ASSERT_NE(poCopy, nullptr);
    }
    EXPECT_EQ(ReadFile(oDir.Path("d.hdr")),
              "IMAGE_FILE_FORMAT = MFF\nFILE_TYPE = IMAGE\nIMAGE_LINES = 3\n"
              "LINE_SAMPLES = 4\nBYTE_ORDER = LSB\nEND\n");
    {
        DatasetPtr poCopy = OpenWith("MFF", oDir.Path("d.hdr"));
        ASSERT_NE(poCopy, nullptr);
        EXPECT_EQ(ReadBand(poCopy.get(), 1),
                  (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    }

    /* WGS 84 geographic: corners, "LL" and the WGS 84 radii as a
     * user-defined ellipsoid. */
    {
        DatasetPtr poSrc = MemSource(4, 2);
        double adfGT[6] = {10, 0.5, 0, 50, 0, -0.25};
        poSrc->SetGeoTransform(adfGT);
        ZEKSpatialReference oSRS;
        oSRS.SetWellKnownGeogCS("WGS84");
        poSrc->SetSpatialRef(&oSRS);
        DatasetPtr poCopy(poDriver->CreateCopy(oDir.Path("g.hdr").c_str(),
                                               poSrc.get(), FALSE, nullptr,
                                               nullptr, nullptr));
        ASSERT_NE(poCopy, nullptr);
    }
    EXPECT_EQ(ReadFile(oDir.Path("g.hdr")),
              "IMAGE_FILE_FORMAT = MFF\nFILE_TYPE = IMAGE\nIMAGE_LINES = 2\n"
              "LINE_SAMPLES = 4\nBYTE_ORDER = LSB\n"
              "TOP_LEFT_CORNER_LATITUDE = 49.8750000000\n"
              "TOP_LEFT_CORNER_LONGITUDE = 10.2500000000\n"
              "TOP_RIGHT_CORNER_LATITUDE = 49.8750000000\n"
              "TOP_RIGHT_CORNER_LONGITUDE = 11.7500000000\n"
              "BOTTOM_LEFT_CORNER_LATITUDE = 49.6250000000\n"
              "BOTTOM_LEFT_CORNER_LONGITUDE = 10.2500000000\n"
              "BOTTOM_RIGHT_CORNER_LATITUDE = 49.6250000000\n"
              "BOTTOM_RIGHT_CORNER_LONGITUDE = 11.7500000000\n"
              "CENTRE_LATITUDE = 49.7500000000\n"
              "CENTRE_LONGITUDE = 11.0000000000\n"
              "PROJECTION_NAME = LL\n"
              "SPHEROID_NAME = USER_DEFINED\n"
              "SPHEROID_EQUATORIAL_RADIUS = 6378137.0000000000\n"
              "SPHEROID_POLAR_RADIUS = 6356752.3142451793\n"
              "END\n");
    {
        DatasetPtr poCopy = OpenWith("MFF", oDir.Path("g.hdr"));
        ASSERT_NE(poCopy, nullptr);
        const std::vector<double> adfGT = GeoTransform(poCopy.get());
        const double adfExpected[6] = {10, 0.5, 0, 50, 0, -0.25};
        for (int i = 0; i < 6; i++)
            EXPECT_NEAR(adfGT[i], adfExpected[i], 1e-9) << i;
        ASSERT_NE(poCopy->GetSpatialRef(), nullptr);
        EXPECT_TRUE(poCopy->GetSpatialRef()->IsGeographic());
    }

    /* UTM: corners go back to latitude and longitude, the ellipsoid found
     * by name when its numbers are the table's. */
    {
        DatasetPtr poSrc = MemSource(10, 10);
        double adfGT[6] = {500000, 100, 0, 5000000, 0, -100};
        poSrc->SetGeoTransform(adfGT);
        ZEKSpatialReference oSRS;
        oSRS.SetGeogCS("unknown", "unknown", "CLARKE_1866", 6378206.4,
                       294.9786982138982);
        oSRS.SetUTM(18, TRUE);
        poSrc->SetSpatialRef(&oSRS);
        DatasetPtr poCopy(poDriver->CreateCopy(oDir.Path("u.hdr").c_str(),
                                               poSrc.get(), FALSE, nullptr,
                                               nullptr, nullptr));
        ASSERT_NE(poCopy, nullptr);
    }
    const std::string osUTM = ReadFile(oDir.Path("u.hdr"));
    EXPECT_NE(osUTM.find("PROJECTION_NAME = UTM\n"
                         "PROJECTION_ORIGIN_LONGITUDE = -75.000000\n"
                         "SPHEROID_NAME = CLARKE_1866\nEND\n"),
              std::string::npos)
        << osUTM;
    {
        DatasetPtr poCopy = OpenWith("MFF", oDir.Path("u.hdr"));
        ASSERT_NE(poCopy, nullptr);
        const std::vector<double> adfGT = GeoTransform(poCopy.get());
        EXPECT_NEAR(adfGT[0], 500000, 1);
        EXPECT_NEAR(adfGT[1], 100, 0.01);
        EXPECT_NEAR(adfGT[3], 5000000, 1);
        EXPECT_NEAR(adfGT[5], -100, 0.01);
    }

    /* Zero bands, and a copy stopped by its progress callback. */
    QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
    VOXARegister_MEM();
    VOXADriver *poMEM = static_cast<VOXADriver *>(VOXAGetDriverByName("MEM"));
    DatasetPtr poEmpty(poMEM->Create("", 2, 2, 0, VDT_Byte, nullptr));
    EXPECT_EQ(poDriver->CreateCopy(oDir.Path("z.hdr").c_str(), poEmpty.get(),
                                   FALSE, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_STREQ(QOXGetLastErrorMsg(),
                 "MFF driver does not support source dataset with zero band.");
    DatasetPtr poSrc = MemSource(4, 3);
    int nCalls = 0;
    const auto Stop = [](double, const char *, void *pData) -> int
    { return ++*static_cast<int *>(pData) < 3; };
    EXPECT_EQ(poDriver->CreateCopy(oDir.Path("s.hdr").c_str(), poSrc.get(),
                                   FALSE, nullptr, Stop, &nCalls),
              nullptr);
    EXPECT_STREQ(QOXGetLastErrorMsg(), "User terminated");
    EXPECT_FALSE(FileExists(oDir.Path("s.hdr")));
    EXPECT_FALSE(FileExists(oDir.Path("s.b00")));
}
