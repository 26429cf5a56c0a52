// The ".aux.xml" side file of GeoTIFF datasets: what a read-only open
// stores there comes back after reopening, and its georeferencing is
// weighed against the internal tags by the GEOREF_SOURCES priorities.
#include "gtiff_test_util.h"

#include "zek_spatialref.h"

using namespace gtifftest;

namespace
{

class GTiffPam : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!HasTool("geotifcp"))
            GTEST_SKIP() << "geotiff-bin missing";
        if (!voxatest::PythonHasModules("numpy tifffile"))
            GTEST_SKIP() << "numpy/tifffile missing";
        std::string osOut;
        ASSERT_TRUE(voxatest::RunPythonScript(
            "import numpy as np, tifffile\n"
            "a = (np.arange(200) % 50).astype(np.uint8).reshape(10, 20)\n"
            "tifffile.imwrite('" + m_oDir.Path("plain.tif") + "', a)\n",
            osOut))
            << osOut;
        /* Internal georeferencing: UTM 32N, origin (1000000, 500000). */
        {
            std::ofstream oOut(m_oDir.Path("utm.geo"));
            oOut << "Geotiff_Information:\n   Version: 1\n   Key_Revision: 1.0\n"
                    "   Tagged_Information:\n"
                    "      ModelTiepointTag (2,3):\n         0 0 0\n"
                    "         1000000 500000 0\n"
                    "      ModelPixelScaleTag (1,3):\n         30 30 0\n"
                    "      End_Of_Tags.\n   Keyed_Information:\n"
                    "      GTModelTypeGeoKey (Short,1): ModelTypeProjected\n"
                    "      GTRasterTypeGeoKey (Short,1): RasterPixelIsArea\n"
                    "      ProjectedCSTypeGeoKey (Short,1): "
                    "PCS_WGS84_UTM_zone_32N\n"
                    "      End_Of_Keys.\n   End_Of_Geotiff.\n";
        }
        ASSERT_TRUE(RunCmd("geotifcp -g " + m_oDir.Path("utm.geo") + " " +
                               m_oDir.Path("plain.tif") + " " +
                               m_oDir.Path("utm.tif"),
                           &osOut))
            << osOut;
    }

    void WriteAux(const std::string &osTif, const std::string &osBody)
    {
        std::ofstream oOut(osTif + ".aux.xml");
        oOut << "<PAMDataset>\n" << osBody << "</PAMDataset>\n";
    }

    TempDir m_oDir{};
};

const char *const pszAuxGeoref =
    "  <SRS>EPSG:4326</SRS>\n"
    "  <GeoTransform>5, 0.5, 0, 60, 0, -0.5</GeoTransform>\n";

const char *const pszAuxGCPs =
    "  <GCPList Projection=\"EPSG:4326\">\n"
    "    <GCP Id=\"a\" Pixel=\"0\" Line=\"0\" X=\"5\" Y=\"60\"/>\n"
    "    <GCP Id=\"b\" Pixel=\"20\" Line=\"10\" X=\"15\" Y=\"55\"/>\n"
    "  </GCPList>\n";

std::string AuthorityCode(const ZEKSpatialReference *poSRS)
{
    const char *pszCode =
        poSRS != nullptr ? poSRS->GetAuthorityCode(nullptr) : nullptr;
    return pszCode != nullptr ? pszCode : "";
}

}  // namespace

/* Metadata, nodata and statistics set on a read-only open go to the side
 * file when the dataset is flushed, and are found again by a new open;
 * "GEOREF_SOURCES=INTERNAL" keeps the side file out entirely. */
TEST_F(GTiffPam, ReadOnlySetsSurviveReopen)
{
    const std::string osTif = m_oDir.Path("plain.tif");
    {
        DatasetPtr poDS = OpenDS(osTif);
        ASSERT_NE(poDS, nullptr);
        VOXARasterBand *poBand = poDS->GetRasterBand(1);
        EXPECT_EQ(poDS->SetMetadataItem("OWNER", "survey"), QE_None);
        EXPECT_EQ(poDS->SetMetadataItem("LAYER", "x", "CUSTOM"), QE_None);
        EXPECT_EQ(poBand->SetMetadataItem("SENSOR", "b1"), QE_None);
        EXPECT_EQ(poBand->SetNoDataValue(7), QE_None);
        EXPECT_EQ(poBand->SetStatistics(1, 49, 24.5, 14.4), QE_None);
        poDS->FlushCache(false);
        VUQStatRecord sStat;
        EXPECT_EQ(VUQStatL((osTif + ".aux.xml").c_str(), &sStat), 0);
    }
    {
        DatasetPtr poDS = OpenDS(osTif);
        ASSERT_NE(poDS, nullptr);
        VOXARasterBand *poBand = poDS->GetRasterBand(1);
        EXPECT_STREQ(poDS->GetMetadataItem("OWNER"), "survey");
        EXPECT_STREQ(poDS->GetMetadataItem("LAYER", "CUSTOM"), "x");
        EXPECT_STREQ(poBand->GetMetadataItem("SENSOR"), "b1");
        int bHasNoData = FALSE;
        EXPECT_EQ(poBand->GetNoDataValue(&bHasNoData), 7);
        EXPECT_TRUE(bHasNoData);
        double dfMin = 0, dfMax = 0, dfMean = 0, dfStd = 0;
        ASSERT_EQ(poBand->GetStatistics(FALSE, FALSE, &dfMin, &dfMax, &dfMean,
                                        &dfStd),
                  QE_None);
        EXPECT_EQ(dfMin, 1);
        EXPECT_EQ(dfMax, 49);
        EXPECT_EQ(dfMean, 24.5);
        EXPECT_EQ(dfStd, 14.4);
        /* The TIFF-tag metadata is still there beside the merged items. */
        EXPECT_NE(poDS->GetMetadataItem("INTERLEAVE", "IMAGE_STRUCTURE"),
                  nullptr);
        char **papszFiles = poDS->GetFileList();
        EXPECT_GE(QSLFindString(papszFiles, (osTif + ".aux.xml").c_str()), 0);
        QSLDestroy(papszFiles);
    }
    {
        const char *const apszOptions[] = {"GEOREF_SOURCES=INTERNAL",
                                           nullptr};
        DatasetPtr poDS = OpenDS(osTif, apszOptions);
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetMetadataItem("OWNER"), nullptr);
        EXPECT_EQ(poDS->GetRasterBand(1)->GetMetadataItem("SENSOR"), nullptr);
        int bHasNoData = TRUE;
        poDS->GetRasterBand(1)->GetNoDataValue(&bHasNoData);
        EXPECT_FALSE(bHasNoData);
    }
}

/* Band properties the TIFF does not carry come from the side file. */
TEST_F(GTiffPam, BandPropertiesFallBackToSideFile)
{
    const std::string osTif = m_oDir.Path("plain.tif");
    WriteAux(osTif, "  <PAMRasterBand band=\"1\">\n"
                    "    <Description>depth</Description>\n"
                    "    <UnitType>m</UnitType>\n"
                    "    <Offset>1.5</Offset>\n"
                    "    <Scale>0.25</Scale>\n"
                    "    <NoDataValue>3</NoDataValue>\n"
                    "    <ColorInterp>Gray</ColorInterp>\n"
                    "  </PAMRasterBand>\n");
    DatasetPtr poDS = OpenDS(osTif);
    ASSERT_NE(poDS, nullptr);
    VOXARasterBand *poBand = poDS->GetRasterBand(1);
    EXPECT_STREQ(poBand->GetDescription(), "depth");
    EXPECT_STREQ(poBand->GetUnitType(), "m");
    int bHas = FALSE;
    EXPECT_EQ(poBand->GetOffset(&bHas), 1.5);
    EXPECT_TRUE(bHas);
    bHas = FALSE;
    EXPECT_EQ(poBand->GetScale(&bHas), 0.25);
    EXPECT_TRUE(bHas);
    bHas = FALSE;
    EXPECT_EQ(poBand->GetNoDataValue(&bHas), 3);
    EXPECT_TRUE(bHas);
    EXPECT_EQ(poBand->GetColorInterpretation(), VCI_GrayIndex);
}

/* Which source wins the geotransform, the spatial reference and the GCPs
 * between the internal tags and the side file. */
TEST_F(GTiffPam, GeorefPriorities)
{
    struct Case
    {
        const char *pszName;
        const char *pszFile; /* fixture */
        const char *pszAux;
        const char *pszSources; /* null: the default list */
        bool bHasGT;
        double dfOriginX;
        const char *pszSRSCode; /* GetSpatialRef; "" for null */
        int nGCPs;
        const char *pszGCPSRSCode;
    } asCases[] = {
        /* Side file first (default): it wins over the tags. */
        {"pam_first", "utm.tif", pszAuxGeoref, nullptr, true, 5, "4326", 0,
         ""},
        /* Tags first: they win, the side file is ignored for both. */
        {"internal_first", "utm.tif", pszAuxGeoref, "INTERNAL,PAM", true,
         1000000, "32632", 0, ""},
        /* Tags first but without georeferencing: the side file completes. */
        {"internal_first_empty", "plain.tif", pszAuxGeoref, "INTERNAL,PAM",
         true, 5, "4326", 0, ""},
        /* Side file off: nothing of it is seen. */
        {"pam_off", "utm.tif", pszAuxGeoref, "INTERNAL", true, 1000000,
         "32632", 0, ""},
        /* GCPs of the side file first: the internal geotransform goes. */
        {"pam_gcps_first", "utm.tif", pszAuxGCPs, nullptr, false, 0, "", 2,
         "4326"},
        /* GCPs of a side file behind the tags keep the geotransform. */
        {"pam_gcps_second", "utm.tif", pszAuxGCPs, "INTERNAL,PAM", true,
         1000000, "", 2, "4326"},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszName);
        const std::string osTif = m_oDir.Path(std::string(sCase.pszName) +
                                              ".tif");
        ASSERT_TRUE(RunCmd("cp " + m_oDir.Path(sCase.pszFile) + " " + osTif));
        WriteAux(osTif, sCase.pszAux);
        std::string osOption =
            std::string("GEOREF_SOURCES=") +
            (sCase.pszSources ? sCase.pszSources : "");
        const char *const apszOptions[] = {osOption.c_str(), nullptr};
        DatasetPtr poDS =
            OpenDS(osTif, sCase.pszSources ? apszOptions : nullptr);
        ASSERT_NE(poDS, nullptr);
        double adfGT[6] = {};
        EXPECT_EQ(poDS->GetGeoTransform(adfGT) == QE_None, sCase.bHasGT);
        if (sCase.bHasGT)
        {
            EXPECT_EQ(adfGT[0], sCase.dfOriginX);
        }
        EXPECT_EQ(AuthorityCode(poDS->GetSpatialRef()), sCase.pszSRSCode);
        EXPECT_EQ(poDS->GetGCPCount(), sCase.nGCPs);
        EXPECT_EQ(AuthorityCode(poDS->GetGCPSpatialRef()),
                  sCase.pszGCPSRSCode);
        if (sCase.nGCPs == 2)
        {
            EXPECT_STREQ(poDS->GetGCPs()[1].pszId, "b");
            EXPECT_EQ(poDS->GetGCPs()[1].dfGCPX, 15);
        }
    }
}

/* An ESRI transformation kept in the side file gives GCPs whose source
 * points are in inches, scaled by the file's resolution tags, and lines
 * counted from the bottom. */
TEST_F(GTiffPam, ESRIGeodataXformGCPs)
{
    const std::string osTif = m_oDir.Path("esri.tif");
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(
        "import numpy as np, tifffile\n"
        "tifffile.imwrite('" + osTif + "', np.zeros((40, 30), np.uint8),\n"
        "                 resolution=(10, 10), resolutionunit='INCH')\n",
        osOut))
        << osOut;
    WriteAux(osTif,
             "  <Metadata domain=\"xml:ESRI\" format=\"xml\">\n"
             "    <GeodataXform>\n"
             "      <SourceGCPs><Double>1</Double><Double>1</Double>"
             "<Double>2</Double><Double>3</Double></SourceGCPs>\n"
             "      <TargetGCPs><Double>100</Double><Double>200</Double>"
             "<Double>110</Double><Double>180</Double></TargetGCPs>\n"
             "    </GeodataXform>\n"
             "  </Metadata>\n");
    DatasetPtr poDS = OpenDS(osTif);
    ASSERT_NE(poDS, nullptr);
    ASSERT_EQ(poDS->GetGCPCount(), 2);
    const VOXA_GCP *pasGCPs = poDS->GetGCPs();
    EXPECT_EQ(pasGCPs[0].dfGCPPixel, 10);
    EXPECT_EQ(pasGCPs[0].dfGCPLine, 30);
    EXPECT_EQ(pasGCPs[1].dfGCPPixel, 20);
    EXPECT_EQ(pasGCPs[1].dfGCPLine, 10);
    EXPECT_EQ(pasGCPs[1].dfGCPX, 110);
    EXPECT_EQ(pasGCPs[1].dfGCPY, 180);
    double adfGT[6];
    EXPECT_EQ(poDS->GetGeoTransform(adfGT), QE_Failure);
}
