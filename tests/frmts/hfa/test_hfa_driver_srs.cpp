// Georeferencing of the Erdas Imagine driver: spatial references written
// as projection, datum and map-information records (and PE strings where
// the records lose something) and read back; GCPs from a transform stack;
// deferred writes of georeferencing and metadata; renaming.
#include "hfa_driver_test_util.h"

#include "zek_spatialref.h"

#include <cmath>

using namespace hfatest;

namespace
{

struct SRSCase
{
    const char *pszName;
    const char *pszWKT;
    bool bIgnoreUTM;
    int nProNumber;
    const char *pszProName;
    int nZone;
    /* (index, value) pairs of proParams to check; index -1 ends. */
    double adfParams[4][2];
    const char *pszUnits;
    const char *pszDatum;
    bool bPEString;
};

const char *const pszUTM33S =
    "PROJCS[\"WGS 84 / UTM zone 33S\",GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\","
    "SPHEROID[\"WGS 84\",6378137,298.257223563]],PRIMEM[\"Greenwich\",0],"
    "UNIT[\"degree\",0.0174532925199433]],PROJECTION[\"Transverse_Mercator\"],"
    "PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\",15],"
    "PARAMETER[\"scale_factor\",0.9996],PARAMETER[\"false_easting\",500000],"
    "PARAMETER[\"false_northing\",10000000],UNIT[\"metre\",1]]";

const SRSCase asSRSCases[] = {
    {"utm33s", pszUTM33S, false, 1, "UTM", 33, {{3, -1}, {-1, 0}}, "meters",
     "WGS 84", true},
    {"utm33s as TM", pszUTM33S, true, 9, "Transverse Mercator", 0,
     {{2, 0.9996}, {4, 15 * M_PI / 180}, {7, 10000000}, {-1, 0}}, "meters",
     "WGS 84", true},
    {"lcc",
     "PROJCS[\"x\",GEOGCS[\"Custom\",DATUM[\"Custom\",SPHEROID[\"GRS 1980\","
     "6378137,298.257222101]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\","
     "0.0174532925199433]],PROJECTION[\"Lambert_Conformal_Conic_2SP\"],"
     "PARAMETER[\"standard_parallel_1\",33],PARAMETER[\"standard_parallel_2\","
     "45],PARAMETER[\"latitude_of_origin\",23],PARAMETER[\"central_meridian\","
     "-96],PARAMETER[\"false_easting\",0],PARAMETER[\"false_northing\",0],"
     "UNIT[\"Meter\",1]]",
     false, 4, "Lambert Conformal Conic", 0,
     {{2, 33 * M_PI / 180}, {3, 45 * M_PI / 180}, {5, 23 * M_PI / 180}, {-1, 0}},
     "meters", "Custom", false},
    {"us feet",
     "PROJCS[\"y\",GEOGCS[\"NAD83\",DATUM[\"North_American_Datum_1983\","
     "SPHEROID[\"GRS 1980\",6378137,298.257222101]],PRIMEM[\"Greenwich\",0],"
     "UNIT[\"degree\",0.0174532925199433]],PROJECTION[\"Transverse_Mercator\"],"
     "PARAMETER[\"latitude_of_origin\",31],PARAMETER[\"central_meridian\","
     "-110.166666666667],PARAMETER[\"scale_factor\",0.9999],"
     "PARAMETER[\"false_easting\",700000],PARAMETER[\"false_northing\",1000],"
     "UNIT[\"US survey foot\",0.304800609601219]]",
     true, 9, "Transverse Mercator", 0,
     {{6, 700000 * 0.304800609601219}, {7, 1000 * 0.304800609601219}, {-1, 0}},
     "us_survey_feet", "NAD83", true},
    {"geographic",
     "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,"
     "298.257223563]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\","
     "0.0174532925199433],AUTHORITY[\"EPSG\",\"4326\"]]",
     false, 0, "Geographic (Lat/Lon)", 0, {{-1, 0}}, "dd", "WGS 84", true},
};

TEST(HFADriverSRS, ReferencesWrittenAsRecords)
{
    SupportFiles oSupport;
    ScratchDir oDir("hfa_srs_write");
    VOXADriver *poDriver = HFADriver();
    int i = 0;
    for (const SRSCase &sCase : asSRSCases)
    {
        SCOPED_TRACE(sCase.pszName);
        const std::string osPath = oDir / ("s" + std::to_string(i++) + ".img");
        const char *apszOptions[] = {sCase.bIgnoreUTM ? "IGNOREUTM=YES"
                                                      : nullptr,
                                     nullptr};
        ZEKSpatialReference oSRS;
        ASSERT_EQ(oSRS.importFromWkt(sCase.pszWKT), ZEKERR_NONE);
        oSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
        {
            DatasetPtr poDS(poDriver->Create(osPath.c_str(), 10, 10, 1,
                                             VDT_Byte, apszOptions));
            ASSERT_NE(poDS, nullptr);
            double adfGT[6] = {1000, 10, 0, 2000, 0, -10};
            poDS->SetGeoTransform(adfGT);
            poDS->SetSpatialRef(&oSRS);
        }
        HFAHandle hHFA = HFAOpen(osPath.c_str(), "r");
        ASSERT_NE(hHFA, nullptr);
        const Eprj_ProParameters *psPro = HFAGetProParameters(hHFA);
        ASSERT_NE(psPro, nullptr);
        EXPECT_EQ(psPro->proNumber, sCase.nProNumber);
        EXPECT_STREQ(psPro->proName, sCase.pszProName);
        EXPECT_EQ(psPro->proZone, sCase.nZone);
        for (const auto &adf : sCase.adfParams)
        {
            if (adf[0] < 0)
                break;
            EXPECT_NEAR(psPro->proParams[static_cast<int>(adf[0])], adf[1],
                        1e-9 * std::max(1.0, std::abs(adf[1])))
                << "param " << adf[0];
        }
        const Eprj_Datum *psDatum = HFAGetDatum(hHFA);
        ASSERT_NE(psDatum, nullptr);
        EXPECT_STREQ(psDatum->datumname, sCase.pszDatum);
        const Eprj_MapInfo *psMI = HFAGetMapInfo(hHFA);
        ASSERT_NE(psMI, nullptr);
        EXPECT_STREQ(psMI->units, sCase.pszUnits);
        EXPECT_DOUBLE_EQ(psMI->upperLeftCenter.x, 1005);
        EXPECT_DOUBLE_EQ(psMI->lowerRightCenter.y, 2000 - 95);
        char *pszPE = HFAGetPEString(hHFA);
        EXPECT_EQ(pszPE != nullptr && pszPE[0] != '\0', sCase.bPEString);
        VUQFree(pszPE);
        HFAClose(hHFA);

        /* Read back as the same reference. */
        DatasetPtr poDS = OpenDS(osPath);
        ASSERT_NE(poDS, nullptr);
        const ZEKSpatialReference *poRead = poDS->GetSpatialRef();
        ASSERT_NE(poRead, nullptr);
        char *pszA = nullptr, *pszB = nullptr;
        poRead->exportToWkt(&pszA);
        oSRS.exportToWkt(&pszB);
        EXPECT_TRUE(poRead->IsSame(&oSRS)) << pszA << "\n" << pszB;
        VUQFree(pszA);
        VUQFree(pszB);
        double adfGT[6];
        ASSERT_EQ(poDS->GetGeoTransform(adfGT), QE_None);
        EXPECT_DOUBLE_EQ(adfGT[0], 1000);
        EXPECT_DOUBLE_EQ(adfGT[5], -10);
    }
}

TEST(HFADriverSRS, DatumShiftsGridsRotationAndClearing)
{
    SupportFiles oSupport;
    ScratchDir oDir("hfa_srs_datum");
    VOXADriver *poDriver = HFADriver();
    const std::string osPath = oDir / "datum.img";
    ZEKSpatialReference oSRS;
    ASSERT_EQ(oSRS.importFromWkt(
                  "GEOGCS[\"x\",DATUM[\"x\",SPHEROID[\"Bessel 1841\","
                  "6377397.155,299.1528128],TOWGS84[1,2,3,0.1,0.2,0.3,4]],"
                  "PRIMEM[\"Greenwich\",0],UNIT[\"degree\","
                  "0.0174532925199433]]"),
              ZEKERR_NONE);
    {
        DatasetPtr poDS(poDriver->Create(osPath.c_str(), 10, 10, 1, VDT_Byte,
                                         nullptr));
        ASSERT_NE(poDS, nullptr);
        double adfGT[6] = {10, 1, 0.5, 20, 0.25, -1};
        poDS->SetGeoTransform(adfGT);
        poDS->SetSpatialRef(&oSRS);
    }
    {
        HFAHandle hHFA = HFAOpen(osPath.c_str(), "r");
        ASSERT_NE(hHFA, nullptr);
        const Eprj_Datum *psDatum = HFAGetDatum(hHFA);
        ASSERT_NE(psDatum, nullptr);
        EXPECT_EQ(psDatum->type, EPRJ_DATUM_PARAMETRIC);
        const double adfExpected[7] = {1, 2, 3, -4.84813681109536e-7,
                                       -9.69627362219072e-7,
                                       -1.454441043328608e-6, 4e-6};
        for (int i = 0; i < 7; i++)
            EXPECT_NEAR(psDatum->params[i], adfExpected[i], 1e-15) << i;
        /* A rotated geotransform is stored as an affine transform. */
        EXPECT_EQ(HFAGetMapInfo(hHFA), nullptr);
        double adfGT[6];
        EXPECT_TRUE(HFAGetGeoTransform(hHFA, adfGT));
        EXPECT_DOUBLE_EQ(adfGT[2], 0.5);
        EXPECT_DOUBLE_EQ(adfGT[4], 0.25);
        HFAClose(hHFA);
    }

    /* NAD27 without shifts: grid datum. */
    ZEKSpatialReference oNAD27;
    ASSERT_EQ(oNAD27.importFromEPSG(4267), ZEKERR_NONE);
    oNAD27.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    {
        DatasetPtr poDS = OpenDS(osPath, true);
        ASSERT_NE(poDS, nullptr);
        double adfGT[6] = {10, 1, 0, 20, 0, -1};
        poDS->SetGeoTransform(adfGT);
        poDS->SetSpatialRef(&oNAD27);
    }
    {
        HFAHandle hHFA = HFAOpen(osPath.c_str(), "r");
        const Eprj_Datum *psDatum = HFAGetDatum(hHFA);
        ASSERT_NE(psDatum, nullptr);
        EXPECT_STREQ(psDatum->datumname, "NAD27");
        EXPECT_EQ(psDatum->type, EPRJ_DATUM_GRID);
        EXPECT_STREQ(psDatum->gridname, "nadcon.dat");
        HFAClose(hHFA);
    }

    /* Clearing the reference blanks the records and the PE string. */
    {
        DatasetPtr poDS = OpenDS(osPath, true);
        ASSERT_NE(poDS->GetSpatialRef(), nullptr);
        poDS->SetSpatialRef(nullptr);
    }
    {
        HFAHandle hHFA = HFAOpen(osPath.c_str(), "r");
        const Eprj_ProParameters *psPro = HFAGetProParameters(hHFA);
        EXPECT_STREQ(psPro != nullptr ? psPro->proName : "", "");
        char *pszPE = HFAGetPEString(hHFA);
        EXPECT_TRUE(pszPE == nullptr || pszPE[0] == '\0');
        VUQFree(pszPE);
        HFAClose(hHFA);
    }
    DatasetPtr poDS = OpenDS(osPath);
    EXPECT_EQ(poDS->GetSpatialRef(), nullptr);
}

TEST(HFADriverSRS, ForcedPEStringAndReadOnlyChanges)
{
    SupportFiles oSupport;
    ScratchDir oDir("hfa_srs_pe");
    VOXADriver *poDriver = HFADriver();
    const std::string osPath = oDir / "pe.img";
    const char *apszOptions[] = {"FORCETOPESTRING=YES", nullptr};
    ZEKSpatialReference oSRS;
    ASSERT_EQ(oSRS.importFromWkt(asSRSCases[2].pszWKT), ZEKERR_NONE);
    oSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    {
        DatasetPtr poDS(poDriver->Create(osPath.c_str(), 10, 10, 1, VDT_Byte,
                                         apszOptions));
        ASSERT_NE(poDS, nullptr);
        double adfGT[6] = {0, 2, 0, 0, 0, -2};
        poDS->SetGeoTransform(adfGT);
        poDS->SetSpatialRef(&oSRS);
        poDS->SetMetadataItem("KEY", "value");
    }
    const std::string osAfterCreate = voxatest::ReadWholeFile(osPath);
    {
        HFAHandle hHFA = HFAOpen(osPath.c_str(), "r");
        char *pszPE = HFAGetPEString(hHFA);
        ASSERT_NE(pszPE, nullptr);
        EXPECT_NE(std::string(pszPE).find("Lambert_Conformal_Conic"),
                  std::string::npos);
        VUQFree(pszPE);
        const Eprj_ProParameters *psPro = HFAGetProParameters(hHFA);
        EXPECT_TRUE(psPro == nullptr || psPro->proNumber == 0);
        EXPECT_NE(HFAGetMapInfo(hHFA), nullptr);
        char **papszMD = HFAGetMetadata(hHFA, 0);
        EXPECT_STREQ(QSLFetchNameValue(papszMD, "KEY"), "value");
        QSLDestroy(papszMD);
        HFAClose(hHFA);
    }
    DatasetPtr poDS = OpenDS(osPath);
    ASSERT_NE(poDS, nullptr);
    ASSERT_NE(poDS->GetSpatialRef(), nullptr);
    /* The PE string keeps the ESRI names of a custom datum: compare the
     * parts that matter. */
    const ZEKSpatialReference *poRead = poDS->GetSpatialRef();
    EXPECT_STREQ(poRead->GetAttrValue("PROJECTION"),
                 "Lambert_Conformal_Conic_2SP");
    EXPECT_DOUBLE_EQ(poRead->GetProjParm("standard_parallel_2"), 45);
    EXPECT_DOUBLE_EQ(poRead->GetProjParm("central_meridian"), -96);
    EXPECT_DOUBLE_EQ(poRead->GetSemiMajor(), 6378137);

    /* Read-only: the change is seen but never written. */
    double adfGT[6] = {5, 1, 0, 5, 0, -1};
    EXPECT_EQ(poDS->SetGeoTransform(adfGT), QE_None);
    double adfGot[6];
    ASSERT_EQ(poDS->GetGeoTransform(adfGot), QE_None);
    EXPECT_EQ(adfGot[0], 5);
    poDS.reset();
    VUQUnlink((osPath + ".aux.xml").c_str());
    EXPECT_EQ(voxatest::ReadWholeFile(osPath), osAfterCreate);
}

TEST(HFADriverSRS, GCPsFromATransformStack)
{
    ScratchDir oDir("hfa_srs_gcps");
    const std::string osPath = oDir / "gcps.img";
    HFAHandle hHFA =
        HFACreate(osPath.c_str(), 101, 51, 1, EPT_u8, nullptr);
    ASSERT_NE(hHFA, nullptr);
    /* Two steps: not an affine transform, so the stack gives GCPs. */
    Efga_Polynomial asFwd[2];
    memset(asFwd, 0, sizeof(asFwd));
    asFwd[0].order = 1;
    asFwd[0].polycoefvector[0] = -100;
    asFwd[0].polycoefvector[1] = 50;
    asFwd[0].polycoefmtx[0] = 0.5;
    asFwd[0].polycoefmtx[3] = -0.25;
    asFwd[1].order = 1;
    asFwd[1].polycoefvector[0] = 2;
    asFwd[1].polycoefmtx[0] = 1;
    asFwd[1].polycoefmtx[3] = 1;
    Efga_Polynomial *psFwd = asFwd;
    ASSERT_EQ(HFAWriteXFormStack(hHFA, 0, 2, &psFwd, nullptr), QE_None);
    ASSERT_EQ(HFAClose(hHFA), 0);

    RegisterDrivers();
    DatasetPtr poDS = OpenDS(osPath);
    ASSERT_NE(poDS, nullptr);
    double adfGT[6];
    EXPECT_NE(poDS->GetGeoTransform(adfGT), QE_None);
    ASSERT_EQ(poDS->GetGCPCount(), 36);
    const VOXA_GCP *pasGCPs = poDS->GetGCPs();
    EXPECT_DOUBLE_EQ(pasGCPs[0].dfGCPPixel, 0.5);
    EXPECT_DOUBLE_EQ(pasGCPs[0].dfGCPLine, 0.5);
    EXPECT_DOUBLE_EQ(pasGCPs[35].dfGCPPixel, 100.5);
    EXPECT_DOUBLE_EQ(pasGCPs[35].dfGCPLine, 50.5);
    EXPECT_NEAR(pasGCPs[7].dfGCPPixel, 0.5 + 100 * 0.2, 1e-9);
    EXPECT_NEAR(pasGCPs[7].dfGCPLine, 0.5 + 50 * 0.2, 1e-9);
    /* Each GCP maps back to its pixel through the forward steps. */
    for (int i : {0, 7, 35})
    {
        EXPECT_NEAR(-100 + 0.5 * pasGCPs[i].dfGCPX + 2, pasGCPs[i].dfGCPPixel,
                    1e-9);
        EXPECT_NEAR(50 - 0.25 * pasGCPs[i].dfGCPY, pasGCPs[i].dfGCPLine, 1e-9);
    }
    EXPECT_EQ(poDS->GetGCPSpatialRef(), nullptr);
    EXPECT_STREQ(poDS->GetMetadataItem("XFORM_STEPS", "XFORMS"), "2");
    EXPECT_STREQ(poDS->GetMetadataItem("XFORM0_ORDER", "XFORMS"), "1");
    EXPECT_STREQ(poDS->GetMetadataItem("XFORM0_POLYCOEFVECTOR[0]", "XFORMS"),
                 "-100");
}

TEST(HFADriverSRS, RenameRetargetsTheDependentFile)
{
    ScratchDir oDir("hfa_rename");
    QOXConfigOptionSetter oSetter("HFA_USE_RRD", "YES", false);
    const std::string osOld = oDir / "old.img";
    {
        DatasetPtr poDS(HFADriver()->Create(osOld.c_str(), 64, 64, 1, VDT_Byte,
                                            nullptr));
        ASSERT_NE(poDS, nullptr);
        int anLevels[] = {2};
        ASSERT_EQ(poDS->BuildOverviews("NEAREST", 1, anLevels, 0, nullptr,
                                       nullptr, nullptr),
                  QE_None);
    }
    const std::string osNew = oDir / "new.img";
    ASSERT_EQ(HFADriver()->Rename(osNew.c_str(), osOld.c_str()), QE_None);
    VUQStatBufL sStat;
    EXPECT_NE(VUQStatL(osOld.c_str(), &sStat), 0);
    EXPECT_EQ(VUQStatL((oDir / "new.rrd").c_str(), &sStat), 0);
    DatasetPtr poDS = OpenDS(osNew);
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(poDS->GetRasterBand(1)->GetOverviewCount(), 1);
    const std::string osRRD = voxatest::ReadWholeFile(oDir / "new.rrd");
    EXPECT_NE(osRRD.find("new.img"), std::string::npos);
    EXPECT_EQ(osRRD.find("old.img"), std::string::npos);
    poDS.reset();
    VUQUnlink((osNew + ".aux.xml").c_str());

    /* Same base name in another directory: moved, never rewritten. */
    const std::string osImage = voxatest::ReadWholeFile(osNew);
    ASSERT_EQ(VUQMkdir((oDir / "sub").c_str(), 0755), 0);
    const std::string osMoved = oDir / "sub/new.img";
    ASSERT_EQ(HFADriver()->Rename(osMoved.c_str(), osNew.c_str()), QE_None);
    EXPECT_EQ(voxatest::ReadWholeFile(osMoved), osImage);
    EXPECT_EQ(voxatest::ReadWholeFile(oDir / "sub/new.rrd"), osRRD);
}

}  // namespace
