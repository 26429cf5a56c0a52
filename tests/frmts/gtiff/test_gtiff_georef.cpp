// Georeferencing of files tagged by geotifcp from key files: the
// geotransform, GCPs and spatial reference, with listgeo's PROJ string read
// through pyproj as the oracle for the coordinate reference system.
#include "gtiff_test_util.h"

#include "zek_spatialref.h"

#include <cmath>

using namespace gtifftest;

namespace
{

std::string KeyFile(const std::string &osTags, const std::string &osKeys,
                    const char *pszRevision = "1.0")
{
    return std::string("Geotiff_Information:\n   Version: 1\n   Key_Revision: ") +
           pszRevision + "\n   Tagged_Information:\n" + osTags +
           "      End_Of_Tags.\n   Keyed_Information:\n" + osKeys +
           "      End_Of_Keys.\n   End_Of_Geotiff.\n";
}

const char *const pszTiePointScale =
    "      ModelTiepointTag (2,3):\n"
    "         0 0 0\n"
    "         1000000 500000 0\n"
    "      ModelPixelScaleTag (1,3):\n"
    "         30 30 0\n";

struct GeorefCase
{
    const char *pszName;
    std::string osTags;
    std::string osKeys;
    double adfGT[6];
    const char *pszAuthorityCode; /* of the root, or null */
    const char *pszAreaOrPoint;
    double dfX, dfY; /* a point to compare with PROJ */
};

class GTiffGeoref : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!HasTool("geotifcp") || !HasTool("listgeo") || !HasTool("tiffcp"))
            GTEST_SKIP() << "geotiff-bin or libtiff-tools missing";
        if (!voxatest::PythonHasModules("numpy tifffile pyproj"))
            GTEST_SKIP() << "numpy/tifffile/pyproj missing";
        std::string osOut;
        ASSERT_TRUE(voxatest::RunPythonScript(
            "import numpy as np, tifffile\n"
            "tifffile.imwrite('" + m_oDir.Path("base.tif") +
                "', np.zeros((10, 20), np.uint8))\n",
            osOut));
    }

    /* Tags the base image with the key file; returns the file name. */
    std::string Make(const std::string &osName, const std::string &osGeo)
    {
        const std::string osGeoFile = m_oDir.Path(osName + ".geo");
        {
            std::ofstream oOut(osGeoFile);
            oOut << osGeo;
        }
        const std::string osTif = m_oDir.Path(osName + ".tif");
        std::string osLog;
        EXPECT_TRUE(RunCmd("geotifcp -g " + osGeoFile + " " +
                               m_oDir.Path("base.tif") + " " + osTif,
                           &osLog))
            << osLog;
        return osTif;
    }

    /* listgeo's PROJ string for the file. */
    std::string ListgeoProj4(const std::string &osTif)
    {
        std::string osOut;
        RunCmd("listgeo -proj4 " + osTif, &osOut);
        const char *pszKey = "PROJ.4 Definition: ";
        const size_t nPos = osOut.find(pszKey);
        if (nPos == std::string::npos)
            return std::string();
        const size_t nEnd = osOut.find('\n', nPos);
        return osOut.substr(nPos + strlen(pszKey),
                            nEnd - nPos - strlen(pszKey));
    }

    TempDir m_oDir{};
};

}  // namespace

TEST_F(GTiffGeoref, KeysGiveTheCRSThatListgeoAndPROJDescribe)
{
    const GeorefCase asCases[] = {
        {"utm32",
         pszTiePointScale,
         "      GTModelTypeGeoKey (Short,1): ModelTypeProjected\n"
         "      GTRasterTypeGeoKey (Short,1): RasterPixelIsArea\n"
         "      ProjectedCSTypeGeoKey (Short,1): PCS_WGS84_UTM_zone_32N\n",
         {1000000, 30, 0, 500000, 0, -30},
         "32632",
         "Area",
         500000,
         5000000},
        {"geog_point",
         "      ModelTiepointTag (2,3):\n         0 0 0\n         2 49 0\n"
         "      ModelPixelScaleTag (1,3):\n         0.5 0.25 0\n",
         "      GTModelTypeGeoKey (Short,1): ModelTypeGeographic\n"
         "      GTRasterTypeGeoKey (Short,1): RasterPixelIsPoint\n"
         "      GeographicTypeGeoKey (Short,1): GCS_WGS_84\n",
         {2 - 0.25, 0.5, 0, 49 + 0.125, 0, -0.25},
         "4326",
         "Point",
         2,
         49},
        {"custom_tm_feet",
         pszTiePointScale,
         "      GTModelTypeGeoKey (Short,1): ModelTypeProjected\n"
         "      GTRasterTypeGeoKey (Short,1): RasterPixelIsArea\n"
         "      GTCitationGeoKey (Ascii,13): \"my custom TM\"\n"
         "      GeographicTypeGeoKey (Short,1): GCS_NAD27\n"
         "      ProjectedCSTypeGeoKey (Short,1): User-Defined\n"
         "      ProjectionGeoKey (Short,1): User-Defined\n"
         "      ProjCoordTransGeoKey (Short,1): CT_TransverseMercator\n"
         "      ProjLinearUnitsGeoKey (Short,1): Linear_Foot_US_Survey\n"
         "      ProjNatOriginLongGeoKey (Double,1): -87.5\n"
         "      ProjNatOriginLatGeoKey (Double,1): 30.0\n"
         "      ProjScaleAtNatOriginGeoKey (Double,1): 0.9996\n"
         "      ProjFalseEastingGeoKey (Double,1): 1640416.6667\n"
         "      ProjFalseNorthingGeoKey (Double,1): 0\n",
         {1000000, 30, 0, 500000, 0, -30},
         nullptr,
         "Area",
         1000300,
         499850},
        {"custom_lcc",
         pszTiePointScale,
         "      GTModelTypeGeoKey (Short,1): ModelTypeProjected\n"
         "      GTRasterTypeGeoKey (Short,1): RasterPixelIsArea\n"
         "      GeographicTypeGeoKey (Short,1): GCS_NAD83\n"
         "      ProjectedCSTypeGeoKey (Short,1): User-Defined\n"
         "      ProjectionGeoKey (Short,1): User-Defined\n"
         "      ProjCoordTransGeoKey (Short,1): CT_LambertConfConic_2SP\n"
         "      ProjLinearUnitsGeoKey (Short,1): Linear_Meter\n"
         "      ProjStdParallel1GeoKey (Double,1): 33\n"
         "      ProjStdParallel2GeoKey (Double,1): 45\n"
         "      ProjFalseOriginLatGeoKey (Double,1): 23\n"
         "      ProjFalseOriginLongGeoKey (Double,1): -96\n"
         "      ProjFalseOriginEastingGeoKey (Double,1): 1000\n"
         "      ProjFalseOriginNorthingGeoKey (Double,1): 2000\n",
         {1000000, 30, 0, 500000, 0, -30},
         nullptr,
         "Area",
         1000300,
         499850},
        {"nad83_utm15",
         pszTiePointScale,
         "      GTModelTypeGeoKey (Short,1): ModelTypeProjected\n"
         "      GTRasterTypeGeoKey (Short,1): RasterPixelIsArea\n"
         "      ProjectedCSTypeGeoKey (Short,1): PCS_NAD83_UTM_zone_15N\n",
         {1000000, 30, 0, 500000, 0, -30},
         "26915",
         "Area",
         1000300,
         499850},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszName);
        const std::string osGeo = KeyFile(sCase.osTags, sCase.osKeys);
        const std::string osTif = Make(sCase.pszName, osGeo);
        DatasetPtr poDS = OpenDS(osTif);
        ASSERT_NE(poDS, nullptr);
        double adfGT[6];
        ASSERT_EQ(poDS->GetGeoTransform(adfGT), QE_None);
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(adfGT[i], sCase.adfGT[i], 1e-9) << i;
        EXPECT_STREQ(poDS->GetMetadataItem("AREA_OR_POINT"),
                     sCase.pszAreaOrPoint);
        const ZEKSpatialReference *poSRS = poDS->GetSpatialRef();
        ASSERT_NE(poSRS, nullptr);
        if (sCase.pszAuthorityCode)
        {
            EXPECT_STREQ(poSRS->GetAuthorityCode(nullptr),
                         sCase.pszAuthorityCode);
        }
        char *pszWKT = nullptr;
        const char *apszOptions[] = {"FORMAT=WKT2_2019", nullptr};
        ASSERT_EQ(poSRS->exportToWkt(&pszWKT, apszOptions), ZEKERR_NONE);
        const std::string osWKT = pszWKT;
        VUQFree(pszWKT);

        const std::string osProj4 = ListgeoProj4(osTif);
        ASSERT_FALSE(osProj4.empty());
        std::string osOut;
        const std::string osScript =
            "import pyproj\n"
            "ours = pyproj.CRS.from_wkt(r'''" + osWKT + "''')\n"
            "ref = pyproj.CRS.from_proj4('" + osProj4 + "')\n"
            "g = ref.geodetic_crs\n"
            "t1 = pyproj.Transformer.from_crs(ours, g, always_xy=True)\n"
            "t2 = pyproj.Transformer.from_crs(ref, g, always_xy=True)\n"
            "a = t1.transform(" + std::to_string(sCase.dfX) + ", " +
            std::to_string(sCase.dfY) + ")\n"
            "b = t2.transform(" + std::to_string(sCase.dfX) + ", " +
            std::to_string(sCase.dfY) + ")\n"
            "print('%.12f %.12f' % (abs(a[0] - b[0]), abs(a[1] - b[1])))\n";
        ASSERT_TRUE(voxatest::RunPythonScript(osScript, osOut)) << osOut;
        /* The suite runs under a comma-decimal locale. */
        const size_t nSpace = osOut.find(' ');
        ASSERT_NE(nSpace, std::string::npos) << osOut;
        const double dfDX = QOXAtof(osOut.substr(0, nSpace).c_str());
        const double dfDY = QOXAtof(osOut.substr(nSpace + 1).c_str());
        EXPECT_LT(dfDX, 1e-8) << osWKT << "\n" << osProj4;
        EXPECT_LT(dfDY, 1e-8) << osWKT << "\n" << osProj4;
    }
}

TEST_F(GTiffGeoref, TiePointsOnlyGiveGCPs)
{
    const std::string osTif = Make(
        "gcps",
        KeyFile("      ModelTiepointTag (3,6):\n"
                "         0 0 0 100 200 0\n"
                "         10 0 0 110 200 0\n"
                "         0 5 0 100 190 7\n",
                "      GTModelTypeGeoKey (Short,1): ModelTypeGeographic\n"
                "      GTRasterTypeGeoKey (Short,1): RasterPixelIsArea\n"
                "      GeographicTypeGeoKey (Short,1): GCS_WGS_84\n"));
    DatasetPtr poDS = OpenDS(osTif);
    ASSERT_NE(poDS, nullptr);
    double adfGT[6];
    EXPECT_EQ(poDS->GetGeoTransform(adfGT), QE_Failure);
    ASSERT_EQ(poDS->GetGCPCount(), 3);
    const VOXA_GCP *pasGCPs = poDS->GetGCPs();
    EXPECT_STREQ(pasGCPs[0].pszId, "1");
    EXPECT_STREQ(pasGCPs[2].pszId, "3");
    EXPECT_EQ(pasGCPs[1].dfGCPPixel, 10);
    EXPECT_EQ(pasGCPs[2].dfGCPY, 190);
    EXPECT_EQ(pasGCPs[2].dfGCPZ, 7);
    EXPECT_EQ(poDS->GetSpatialRef(), nullptr);
    ASSERT_NE(poDS->GetGCPSpatialRef(), nullptr);
    EXPECT_STREQ(poDS->GetGCPSpatialRef()->GetAuthorityCode(nullptr), "4326");
}

TEST_F(GTiffGeoref, TransformationMatrixAndScaleSign)
{
    const std::string osMatrix = Make(
        "matrix",
        KeyFile("      ModelTransformationTag (4,4):\n"
                "         2 0.5 0 100\n         0.25 -3 0 200\n"
                "         0 0 0 0\n         0 0 0 1\n",
                "      GTModelTypeGeoKey (Short,1): ModelTypeGeographic\n"
                "      GTRasterTypeGeoKey (Short,1): RasterPixelIsArea\n"
                "      GeographicTypeGeoKey (Short,1): GCS_WGS_84\n"));
    DatasetPtr poDS = OpenDS(osMatrix);
    ASSERT_NE(poDS, nullptr);
    double adfGT[6];
    ASSERT_EQ(poDS->GetGeoTransform(adfGT), QE_None);
    const double adfExpected[6] = {100, 2, 0.5, 200, 0.25, -3};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(adfGT[i], adfExpected[i]) << i;

    const std::string osNeg = Make(
        "negscale",
        KeyFile("      ModelTiepointTag (2,3):\n         0 0 0\n         10 20 0\n"
                "      ModelPixelScaleTag (1,3):\n         1 -2 0\n",
                "      GTModelTypeGeoKey (Short,1): ModelTypeGeographic\n"
                "      GeographicTypeGeoKey (Short,1): GCS_WGS_84\n"));
    struct
    {
        const char *pszHonour;
        double dfGT5;
        bool bWarn;
    } asCases[] = {{nullptr, -2, true}, {"YES", 2, false}, {"NO", -2, false}};
    for (const auto &sCase : asCases)
    {
        QOXConfigOptionSetter oSetter("GTIFF_HONOUR_NEGATIVE_SCALEY",
                                      sCase.pszHonour, false);
        std::vector<QOXErrorHandlerAccumulatorStruct> aoErrors;
        QOXInstallErrorHandlerAccumulator(aoErrors);
        DatasetPtr poNeg = OpenDS(osNeg);
        double adf[6] = {};
        const QOXErr eErr = poNeg ? poNeg->GetGeoTransform(adf) : QE_Failure;
        QOXUninstallErrorHandlerAccumulator();
        ASSERT_EQ(eErr, QE_None);
        EXPECT_EQ(adf[5], sCase.dfGT5);
        bool bWarned = false;
        for (const auto &e : aoErrors)
            bWarned |= e.type == QE_Warning &&
                       e.msg.find("negative value for ScaleY") !=
                           std::string::npos;
        EXPECT_EQ(bWarned, sCase.bWarn);
    }
}

TEST_F(GTiffGeoref, PointGeoIgnoreAndWorldFilePriority)
{
    const std::string osTif = Make(
        "point",
        KeyFile("      ModelTiepointTag (2,3):\n         0 0 0\n         1000 2000 0\n"
                "      ModelPixelScaleTag (1,3):\n         10 10 0\n",
                "      GTModelTypeGeoKey (Short,1): ModelTypeProjected\n"
                "      GTRasterTypeGeoKey (Short,1): RasterPixelIsPoint\n"
                "      ProjectedCSTypeGeoKey (Short,1): PCS_WGS84_UTM_zone_32N\n"));
    {
        DatasetPtr poDS = OpenDS(osTif);
        double adf[6];
        ASSERT_EQ(poDS->GetGeoTransform(adf), QE_None);
        EXPECT_EQ(adf[0], 995);
        EXPECT_EQ(adf[3], 2005);
    }
    {
        QOXConfigOptionSetter oSetter("GTIFF_POINT_GEO_IGNORE", "YES", false);
        DatasetPtr poDS = OpenDS(osTif);
        double adf[6];
        ASSERT_EQ(poDS->GetGeoTransform(adf), QE_None);
        EXPECT_EQ(adf[0], 1000);
        EXPECT_EQ(adf[3], 2000);
    }
    {
        std::ofstream oOut(m_oDir.Path("point.tfw"));
        oOut << "2\n0\n0\n-2\n51\n61\n";
    }
    {
        DatasetPtr poDS = OpenDS(osTif);
        double adf[6];
        ASSERT_EQ(poDS->GetGeoTransform(adf), QE_None);
        EXPECT_EQ(adf[1], 10);
    }
    {
        const char *const apszOptions[] = {"GEOREF_SOURCES=WORLDFILE,INTERNAL",
                                           nullptr};
        DatasetPtr poDS = OpenDS(osTif, apszOptions);
        double adf[6];
        ASSERT_EQ(poDS->GetGeoTransform(adf), QE_None);
        EXPECT_EQ(adf[0], 50);
        EXPECT_EQ(adf[1], 2);
        char **papszFiles = poDS->GetFileList();
        EXPECT_GE(QSLFindString(papszFiles, m_oDir.Path("point.tfw").c_str()),
                  0);
        QSLDestroy(papszFiles);
    }
}

/* Names and units carried by citation keys of user-defined systems. */
TEST_F(GTiffGeoref, CitationKeys)
{
    const std::string osPCS = Make(
        "pcs_citation",
        KeyFile(pszTiePointScale,
                "      GTModelTypeGeoKey (Short,1): ModelTypeProjected\n"
                "      GTRasterTypeGeoKey (Short,1): RasterPixelIsArea\n"
                "      GeographicTypeGeoKey (Short,1): GCS_NAD83\n"
                "      ProjectedCSTypeGeoKey (Short,1): User-Defined\n"
                "      ProjectionGeoKey (Short,1): User-Defined\n"
                "      PCSCitationGeoKey (Ascii,44): \"PCS Name = My Grid|LUnits = us_survey_feet|\"\n"
                "      ProjCoordTransGeoKey (Short,1): CT_TransverseMercator\n"
                "      ProjNatOriginLongGeoKey (Double,1): -100\n"
                "      ProjNatOriginLatGeoKey (Double,1): 0\n"
                "      ProjScaleAtNatOriginGeoKey (Double,1): 1\n"
                "      ProjFalseEastingGeoKey (Double,1): 0\n"
                "      ProjFalseNorthingGeoKey (Double,1): 0\n"));
    DatasetPtr poDS = OpenDS(osPCS);
    ASSERT_NE(poDS, nullptr);
    const ZEKSpatialReference *poSRS = poDS->GetSpatialRef();
    ASSERT_NE(poSRS, nullptr);
    EXPECT_STREQ(poSRS->GetAttrValue("PROJCS"), "My Grid");
    const char *pszUnit = nullptr;
    EXPECT_DOUBLE_EQ(poSRS->GetLinearUnits(&pszUnit), 0.3048006096012192);
    EXPECT_STREQ(pszUnit, "us_survey_feet");

    const std::string osGeog = Make(
        "geog_citation",
        KeyFile(pszTiePointScale,
                "      GTModelTypeGeoKey (Short,1): ModelTypeGeographic\n"
                "      GTRasterTypeGeoKey (Short,1): RasterPixelIsArea\n"
                "      GeographicTypeGeoKey (Short,1): User-Defined\n"
                "      GeogCitationGeoKey (Ascii,14): \"My Geographic\"\n"
                "      GeogGeodeticDatumGeoKey (Short,1): Datum_WGS84\n"
                "      GeogAngularUnitsGeoKey (Short,1): Angular_Degree\n"));
    DatasetPtr poGeog = OpenDS(osGeog);
    ASSERT_NE(poGeog, nullptr);
    const ZEKSpatialReference *poGeogSRS = poGeog->GetSpatialRef();
    ASSERT_NE(poGeogSRS, nullptr);
    EXPECT_TRUE(poGeogSRS->IsGeographic());
    EXPECT_STREQ(poGeogSRS->GetAttrValue("GEOGCS"), "My Geographic");
}
