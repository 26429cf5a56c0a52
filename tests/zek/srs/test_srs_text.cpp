// Text forms of a spatial reference: WKT import and export in each format,
// PROJ strings, PROJJSON, the ESRI flavour and validation.
#include <gtest/gtest.h>

#include <string>

#include "qox_conv.h"
#include "qox_error.h"
#include "srs_test_helpers.h"
#include "zek_proj_p.h"

using srstest::ExportWkt;
using srstest::SRSFrom;
using srstest::Take;
using srstest::WktOf;

namespace
{

const char *const WKT1_PLAIN =
    "GEOGCS[\"x\",DATUM[\"x\",SPHEROID[\"x\",6378137,298.257223563]],"
    "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]";

const char *const WKT1_CENTER_LONG =
    "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,"
    "298.257223563]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\","
    "0.0174532925199433],EXTENSION[\"CENTER_LONG\",\"180\"]]";

const char *const WKT1_WITH_TOWGS84 =
    "GEOGCS[\"DHDN\",DATUM[\"Deutsches_Hauptdreiecksnetz\",SPHEROID[\"Bessel "
    "1841\",6377397.155,299.1528128,AUTHORITY[\"EPSG\",\"7004\"]],"
    "TOWGS84[598.1,73.7,418.2,0.202,0.045,-2.455,6.7],AUTHORITY[\"EPSG\","
    "\"6314\"]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433],"
    "AXIS[\"Latitude\",NORTH],AXIS[\"Longitude\",EAST],"
    "AUTHORITY[\"EPSG\",\"4314\"]]";

// Transverse Mercator with missing parameters: PROJ reads it with warnings.
const char *const WKT1_WITH_WARNINGS =
    "PROJCS[\"x\",GEOGCS[\"x\",DATUM[\"x\",SPHEROID[\"x\",6378137,"
    "298.257223563]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\","
    "0.0174532925199433]],PROJECTION[\"Transverse_Mercator\"],"
    "PARAMETER[\"central_meridian\",3],UNIT[\"metre\",1]]";

bool StartsWith(const std::string &osText, const char *pszPrefix)
{
    return osText.compare(0, strlen(pszPrefix), pszPrefix) == 0;
}

}  // namespace

TEST(SRSText, ImportWktCursorAndFailures)
{
    // The cursor moves to the end of the whole text, also past a tail that
    // PROJ complains about (it still builds the CRS).
    const std::string osText = std::string(WKT1_PLAIN) + " trailing";
    const char *pszCursor = osText.c_str();
    ZEKSpatialReference oSRS;
    EXPECT_EQ(oSRS.importFromWkt(&pszCursor), ZEKERR_NONE);
    EXPECT_EQ(pszCursor, osText.c_str() + osText.size());
    EXPECT_EQ(oSRS.Validate(), ZEKERR_CORRUPT_DATA);

    // A null pointer, a pointer to null: 6, content untouched.
    EXPECT_EQ(oSRS.importFromWkt(static_cast<const char **>(nullptr)), ZEKERR_FAILURE);
    const char *pszNull = nullptr;
    EXPECT_EQ(oSRS.importFromWkt(&pszNull), ZEKERR_FAILURE);
    EXPECT_FALSE(oSRS.IsEmpty());

    // Empty text and a PROJ object that is not a CRS empty the object.
    EXPECT_EQ(oSRS.importFromWkt(""), ZEKERR_CORRUPT_DATA);
    EXPECT_TRUE(oSRS.IsEmpty());
    ASSERT_EQ(oSRS.importFromWkt(WKT1_PLAIN), ZEKERR_NONE);
    EXPECT_EQ(oSRS.importFromWkt("ELLIPSOID[\"x\",6378137,298.257223563]"),
              ZEKERR_CORRUPT_DATA);
    EXPECT_TRUE(oSRS.IsEmpty());

    // Unparsable text: each grammar error is reported.
    {
        QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
        QOXErrorReset();
        EXPECT_EQ(oSRS.importFromWkt("GEOGCS[\"x\""), ZEKERR_CORRUPT_DATA);
        EXPECT_EQ(QOXGetLastErrorType(), QE_Failure);
        EXPECT_STRNE(QOXGetLastErrorMsg(), "");
        QOXErrorReset();
    }
    EXPECT_EQ(oSRS.Validate(), ZEKERR_CORRUPT_DATA);
}

TEST(SRSText, ImportWktSizeLimit)
{
    std::string osText(WKT1_PLAIN);
    osText.append(100000 - osText.size(), ' ');
    ASSERT_EQ(osText.size(), 100000U);
    ZEKSpatialReference oSRS;
    EXPECT_EQ(oSRS.importFromWkt(osText.c_str()), ZEKERR_NONE);

    osText += ' ';
    {
        QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
        QOXErrorReset();
        EXPECT_EQ(oSRS.importFromWkt(osText.c_str()), ZEKERR_FAILURE);
        EXPECT_EQ(QOXGetLastErrorNo(), QOXE_Unsupported);
        EXPECT_NE(std::string(QOXGetLastErrorMsg()).find("Suspiciously large input"),
                  std::string::npos);
        QOXErrorReset();
    }
    EXPECT_FALSE(oSRS.IsEmpty());  // the refused import changed nothing

    QOXConfigOptionSetter oSetter("ZSR_IMPORT_FROM_WKT_LIMIT", "NO", false);
    EXPECT_EQ(oSRS.importFromWkt(osText.c_str()), ZEKERR_NONE);
}

TEST(SRSText, WktCache)
{
    ZSRProjTLSCache *poCache = ZSRGetThreadProjCache();
    poCache->Clear();
    const std::string osWKT = WktOf("EPSG:2154");
    ZEKSpatialReference oFirst;
    ASSERT_EQ(oFirst.importFromWkt(osWKT.c_str()), ZEKERR_NONE);
    EXPECT_EQ(poCache->GetWktCacheSize(), 1U);
    ZEKSpatialReference oSecond;
    ASSERT_EQ(oSecond.importFromWkt(osWKT.c_str()), ZEKERR_NONE);
    EXPECT_EQ(poCache->GetWktCacheSize(), 1U);
    EXPECT_EQ(ExportWkt(oFirst, "WKT2"), ExportWkt(oSecond, "WKT2"));
    EXPECT_STREQ(oSecond.GetName(), "RGF93 v1 / Lambert-93");

    // Texts with warnings are not cached: every import warns again.
    ZEKSpatialReference oWarn;
    ASSERT_EQ(oWarn.importFromWkt(WKT1_WITH_WARNINGS), ZEKERR_NONE);
    EXPECT_EQ(oWarn.Validate(), ZEKERR_UNSUPPORTED_SRS);
    EXPECT_EQ(poCache->GetWktCacheSize(), 1U);
    ASSERT_EQ(oWarn.importFromWkt(WKT1_WITH_WARNINGS), ZEKERR_NONE);
    EXPECT_EQ(oWarn.Validate(), ZEKERR_UNSUPPORTED_SRS);
    ASSERT_EQ(oWarn.importFromWkt(WKT1_PLAIN), ZEKERR_NONE);
    EXPECT_EQ(oWarn.Validate(), ZEKERR_NONE);
}

TEST(SRSText, DefaultExportFormat)
{
    struct Case
    {
        const char *pszDefinition;
        const char *pszExpectedStart;
    };
    const Case aCases[] = {
        {"EPSG:4326", "GEOGCS["},
        {"EPSG:4979", "GEOGCRS["},
        {"EPSG:32631", "PROJCS["},
        {"EPSG:4326+5773", "COMPD_CS["},
        {"EPSG:4978", "GEOCCS["},
        {"EPSG:5773", "VERT_CS["},
        {"+proj=ob_tran +o_proj=longlat +o_lon_p=0 +o_lat_p=40 +lon_0=10 "
         "+datum=WGS84 +type=crs",
         "GEOGCRS["},
    };
    for (const Case &oCase : aCases)
    {
        SCOPED_TRACE(oCase.pszDefinition);
        auto poSRS = SRSFrom(oCase.pszDefinition);
        ASSERT_NE(poSRS, nullptr);
        EXPECT_TRUE(StartsWith(ExportWkt(*poSRS), oCase.pszExpectedStart))
            << ExportWkt(*poSRS);
        EXPECT_TRUE(StartsWith(ExportWkt(*poSRS, "default"), oCase.pszExpectedStart));
    }

    // The configuration option gives the default format.
    auto poSRS = SRSFrom("EPSG:4326");
    {
        QOXConfigOptionSetter oSetter("ZSR_WKT_FORMAT", "WKT2_2015", false);
        EXPECT_TRUE(StartsWith(ExportWkt(*poSRS), "GEODCRS["));
        EXPECT_TRUE(StartsWith(ExportWkt(*poSRS, "WKT1"), "GEOGCS["));
    }
}

TEST(SRSText, ExportFormats)
{
    ZEKSpatialReference oSRS(WKT1_WITH_TOWGS84);
    ASSERT_FALSE(oSRS.IsEmpty());

    struct Case
    {
        const char *pszFormat;
        const char *pszStart;
        bool bAxis, bAuthority, bTOWGS84;
    };
    const Case aCases[] = {
        {"WKT1", "GEOGCS[", true, true, true},
        {"wkt1_voxa", "GEOGCS[", true, true, true},
        {"WKT1_SIMPLE", "GEOGCS[", false, false, true},
        {"SFSQL", "GEOGCS[", false, false, false},
        {"WKT1_ESRI", "GEOGCS[\"GCS_Deutsches_Hauptdreiecksnetz\"", false, false, false},
        {"WKT2", "BOUNDCRS[", true, true, false},
        {"wkt2", "BOUNDCRS[", true, true, false},
        {"WKT2_2018", "BOUNDCRS[", true, true, false},
        {"WKT2_2019", "BOUNDCRS[", true, true, false},
        {"WKT2_2015", "BOUNDCRS[", true, true, false},
    };
    for (const Case &oCase : aCases)
    {
        SCOPED_TRACE(oCase.pszFormat);
        const std::string osWKT = ExportWkt(oSRS, oCase.pszFormat);
        EXPECT_TRUE(StartsWith(osWKT, oCase.pszStart)) << osWKT;
        EXPECT_EQ(osWKT.find("AXIS[") != std::string::npos, oCase.bAxis) << osWKT;
        EXPECT_EQ(osWKT.find("AUTHORITY[") != std::string::npos ||
                      osWKT.find(",ID[") != std::string::npos,
                  oCase.bAuthority)
            << osWKT;
        EXPECT_EQ(osWKT.find("TOWGS84[") != std::string::npos, oCase.bTOWGS84)
            << osWKT;
        EXPECT_EQ(osWKT.find('\n'), std::string::npos);
    }

    // Multi-line simple WKT uses the node tree's indentation.
    EXPECT_EQ(ExportWkt(oSRS, "WKT1_SIMPLE", true),
              "GEOGCS[\"DHDN\",\n"
              "    DATUM[\"Deutsches_Hauptdreiecksnetz\",\n"
              "        SPHEROID[\"Bessel 1841\",6377397.155,299.1528128],\n"
              "        TOWGS84[598.1,73.7,418.2,0.202,0.045,-2.455,6.7]],\n"
              "    PRIMEM[\"Greenwich\",0],\n"
              "    UNIT[\"degree\",0.0174532925199433]]");
    char *pszPretty = nullptr;
    ASSERT_EQ(oSRS.exportToPrettyWkt(&pszPretty, TRUE), ZEKERR_NONE);
    EXPECT_EQ(Take(pszPretty), ExportWkt(oSRS, "WKT1_SIMPLE", true));
    ASSERT_EQ(oSRS.exportToPrettyWkt(&pszPretty), ZEKERR_NONE);
    EXPECT_EQ(Take(pszPretty), ExportWkt(oSRS, nullptr, true));
    EXPECT_NE(ExportWkt(oSRS, nullptr, true).find("\n    DATUM["), std::string::npos);

    // An unknown format.
    QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
    QOXErrorReset();
    const char *const apszBad[] = {"FORMAT=WKT3", nullptr};
    char *pszOut = nullptr;
    EXPECT_EQ(oSRS.exportToWkt(&pszOut, apszBad), ZEKERR_FAILURE);
    EXPECT_EQ(Take(pszOut), "");
    EXPECT_STREQ(QOXGetLastErrorMsg(), "Unsupported value for FORMAT");
    QOXErrorReset();
}

TEST(SRSText, ExportOfWhatWktOneCannotSay)
{

    ZEKSpatialReference oSRS;
    ASSERT_EQ(oSRS.importFromWkt(srstest::VERTICAL_PERSPECTIVE_WKT2), ZEKERR_NONE);

    // No format asked for: WKT2, silently.
    QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
    QOXErrorReset();
    EXPECT_TRUE(StartsWith(ExportWkt(oSRS), "PROJCRS[\"vp\""));
    EXPECT_EQ(QOXGetLastErrorType(), QE_None);

    // WKT1 asked for: PROJ's message and nothing.
    char *pszOut = nullptr;
    const char *const apszWKT1[] = {"FORMAT=WKT1", nullptr};
    EXPECT_EQ(oSRS.exportToWkt(&pszOut, apszWKT1), ZEKERR_FAILURE);
    EXPECT_EQ(Take(pszOut), "");
    EXPECT_EQ(QOXGetLastErrorType(), QE_Failure);
    EXPECT_NE(std::string(QOXGetLastErrorMsg()).find("Unsupported conversion method"),
              std::string::npos);
    QOXErrorReset();
}

TEST(SRSText, CenterLong)
{
    ZEKSpatialReference oSRS;
    ASSERT_EQ(oSRS.importFromWkt(WKT1_CENTER_LONG), ZEKERR_NONE);
    // Whatever the format, the text read comes back, as the node tree
    // writes it.
    std::string osExpected(WKT1_CENTER_LONG);
    osExpected.replace(osExpected.find("\"180\""), 5, "180");
    EXPECT_EQ(ExportWkt(oSRS), osExpected);
    EXPECT_EQ(ExportWkt(oSRS, "WKT2"), osExpected);
    EXPECT_EQ(ExportWkt(oSRS, "WKT1_SIMPLE"), osExpected);
    EXPECT_STREQ(oSRS.GetExtension("GEOGCS", "CENTER_LONG"), "180");

    // A clone keeps that behaviour.
    std::unique_ptr<ZEKSpatialReference> poClone(oSRS.Clone());
    EXPECT_EQ(ExportWkt(*poClone, "WKT2"), osExpected);

    // With the ESRI flavour on, PROJ writes ESRI WKT.
    EXPECT_EQ(oSRS.morphToESRI(), ZEKERR_NONE);
    EXPECT_TRUE(StartsWith(ExportWkt(oSRS), "GEOGCS[\"GCS_WGS_1984\"")) << ExportWkt(oSRS);
}

TEST(SRSText, EsriFlavour)
{
    auto poSRS = SRSFrom("EPSG:32631");
    ASSERT_EQ(poSRS->morphToESRI(), ZEKERR_NONE);
    const std::string osESRI = ExportWkt(*poSRS, "WKT2");
    EXPECT_TRUE(StartsWith(osESRI, "PROJCS[\"WGS_1984_UTM_Zone_31N\"")) << osESRI;
    EXPECT_EQ(osESRI.find("AXIS"), std::string::npos);
    // The node tree follows the flavour.
    EXPECT_STREQ(poSRS->GetAttrValue("DATUM"), "D_WGS_1984");
    ASSERT_EQ(poSRS->morphFromESRI(), ZEKERR_NONE);
    EXPECT_STREQ(poSRS->GetAttrValue("DATUM"), "WGS_1984");
    EXPECT_TRUE(StartsWith(ExportWkt(*poSRS), "PROJCS[\"WGS 84 / UTM zone 31N\""));
}

TEST(SRSText, ExportEmpty)
{
    ZEKSpatialReference oEmpty;
    char *pszOut = nullptr;
    EXPECT_EQ(oEmpty.exportToWkt(&pszOut), ZEKERR_FAILURE);
    EXPECT_EQ(Take(pszOut), "");
    EXPECT_EQ(oEmpty.exportToProj4(&pszOut), ZEKERR_FAILURE);
    EXPECT_EQ(Take(pszOut), "");
    pszOut = reinterpret_cast<char *>(1);
    EXPECT_EQ(oEmpty.exportToPROJJSON(&pszOut, nullptr), ZEKERR_FAILURE);
    EXPECT_EQ(pszOut, nullptr);
    EXPECT_EQ(oEmpty.Validate(), ZEKERR_CORRUPT_DATA);

    // An engineering CRS has no PROJ string.
    auto poLocal = SRSFrom(srstest::LOCAL_CS_WKT);
    ASSERT_NE(poLocal, nullptr);
    EXPECT_EQ(poLocal->exportToProj4(&pszOut), ZEKERR_FAILURE);
    EXPECT_EQ(Take(pszOut), "");
    EXPECT_TRUE(StartsWith(ExportWkt(*poLocal), "LOCAL_CS["));
}

TEST(SRSText, ProjStrings)
{
    struct Case
    {
        const char *pszInput;
        const char *pszExpected;
    };
    const Case aCases[] = {
        {"+proj=longlat +datum=WGS84 +no_defs", "+proj=longlat +datum=WGS84 +no_defs"},
        {"+proj=longlat +datum=WGS84 +no_defs +type=crs",
         "+proj=longlat +datum=WGS84 +no_defs"},
        {"+proj=utm +zone=31 +datum=WGS84 +units=m +no_defs",
         "+proj=utm +zone=31 +datum=WGS84 +units=m +no_defs"},
        {"+proj=merc +lon_0=0 +k=1 +x_0=0 +y_0=0 +ellps=WGS84 +towgs84=0,0,0,0,0,0,0 "
         "+units=m +no_defs",
         "+proj=merc +lon_0=0 +k=1 +x_0=0 +y_0=0 +ellps=WGS84 +towgs84=0,0,0,0,0,0,0 "
         "+units=m +no_defs"},
    };
    for (const Case &oCase : aCases)
    {
        SCOPED_TRACE(oCase.pszInput);
        ZEKSpatialReference oSRS;
        ASSERT_EQ(oSRS.importFromProj4(oCase.pszInput), ZEKERR_NONE);
        char *pszOut = nullptr;
        ASSERT_EQ(oSRS.exportToProj4(&pszOut), ZEKERR_NONE);
        EXPECT_EQ(Take(pszOut), oCase.pszExpected);
    }

    ZEKSpatialReference oSRS;
    QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
    QOXErrorReset();
    EXPECT_EQ(oSRS.importFromProj4("+proj=nosuchproj +type=crs"), ZEKERR_CORRUPT_DATA);
    EXPECT_TRUE(oSRS.IsEmpty());

    ASSERT_EQ(oSRS.importFromProj4("+proj=longlat +ellps=GRS80"), ZEKERR_NONE);
    std::string osLong = "+proj=longlat +ellps=GRS80";
    osLong.append(10000 - osLong.size(), ' ');
    QOXErrorReset();
    EXPECT_EQ(oSRS.importFromProj4(osLong.c_str()), ZEKERR_CORRUPT_DATA);
    EXPECT_STREQ(QOXGetLastErrorMsg(), "Too long PROJ string");
    EXPECT_FALSE(oSRS.IsEmpty());  // refused before clearing
    osLong.pop_back();
    EXPECT_EQ(oSRS.importFromProj4(osLong.c_str()), ZEKERR_NONE);
    QOXErrorReset();
}

TEST(SRSText, ProjStringInitEpsgAndApproxTmerc)
{
    QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
    ZEKSpatialReference oSRS;
    // The +init=epsg: form follows PROJ 4 rules: longitude first.
    ASSERT_EQ(oSRS.importFromProj4("+init=epsg:4326"), ZEKERR_NONE);
    EXPECT_STREQ(oSRS.GetAuthorityCode(nullptr), nullptr);
    char *pszOut = nullptr;
    ASSERT_EQ(oSRS.exportToProj4(&pszOut), ZEKERR_NONE);
    EXPECT_EQ(Take(pszOut), "+proj=longlat +datum=WGS84 +no_defs");

    auto poUTM = SRSFrom("EPSG:32631");
    ASSERT_EQ(poUTM->exportToProj4(&pszOut), ZEKERR_NONE);
    EXPECT_EQ(Take(pszOut), "+proj=utm +zone=31 +datum=WGS84 +units=m +no_defs");
    {
        QOXConfigOptionSetter oSetter("ZSR_USE_APPROX_TMERC", "YES", false);
        ASSERT_EQ(poUTM->exportToProj4(&pszOut), ZEKERR_NONE);
        EXPECT_EQ(Take(pszOut),
                  "+proj=utm +approx +zone=31 +datum=WGS84 +units=m +no_defs");
    }
    {
        QOXConfigOptionSetter oSetter("ZSR_USE_ETMERC", "NO", false);
        QOXConfigOptionSetter oSetter2("ZSR_USE_APPROX_TMERC", "NO", false);
        ASSERT_EQ(poUTM->exportToProj4(&pszOut), ZEKERR_NONE);
        EXPECT_EQ(Take(pszOut),
                  "+proj=utm +approx +zone=31 +datum=WGS84 +units=m +no_defs");
    }
    {
        QOXConfigOptionSetter oSetter("ZSR_USE_ETMERC", "YES", false);
        ASSERT_EQ(poUTM->exportToProj4(&pszOut), ZEKERR_NONE);
        EXPECT_EQ(Take(pszOut), "+proj=utm +zone=31 +datum=WGS84 +units=m +no_defs");
    }
    QOXErrorReset();
}

TEST(SRSText, ProjStringTOWGS84Augmentation)
{
    // DHDN has no +datum: PROJ's database gives the shift to WGS 84.
    auto poSRS = SRSFrom("EPSG:31467");
    ASSERT_NE(poSRS, nullptr);
    char *pszOut = nullptr;
    ASSERT_EQ(poSRS->exportToProj4(&pszOut), ZEKERR_NONE);
    const std::string osWith = Take(pszOut);
    EXPECT_NE(osWith.find("+towgs84=598.1,73.7,418.2,0.202,0.045,-2.455,6.7"),
              std::string::npos)
        << osWith;
    EXPECT_EQ(osWith.find("+type=crs"), std::string::npos);

    {
        QOXConfigOptionSetter oSetter("ZSR_ADD_TOWGS84_ON_EXPORT_TO_PROJ4", "NO", false);
        ASSERT_EQ(poSRS->exportToProj4(&pszOut), ZEKERR_NONE);
        EXPECT_EQ(Take(pszOut),
                  "+proj=tmerc +lat_0=0 +lon_0=9 +k=1 +x_0=3500000 +y_0=0 "
                  "+ellps=bessel +units=m +no_defs");
    }

    // Without an identifier nothing is looked up.
    ZEKSpatialReference oNoId;
    ASSERT_EQ(oNoId.importFromProj4("+proj=longlat +ellps=airy"), ZEKERR_NONE);
    ASSERT_EQ(oNoId.exportToProj4(&pszOut), ZEKERR_NONE);
    EXPECT_EQ(Take(pszOut), "+proj=longlat +ellps=airy +no_defs");

    // WKT1 export may add it too, on request.
    EXPECT_EQ(srstest::ExportWkt(*poSRS, "WKT1").find("TOWGS84"), std::string::npos);
    const char *const apszOptions[] = {"FORMAT=WKT1", "ADD_TOWGS84_ON_EXPORT_TO_WKT1=YES",
                                       nullptr};
    ASSERT_EQ(poSRS->exportToWkt(&pszOut, apszOptions), ZEKERR_NONE);
    EXPECT_NE(Take(pszOut).find("TOWGS84[598.1,73.7,418.2,0.202,0.045,-2.455,6.7]"), std::string::npos);
}

TEST(SRSText, PROJJSON)
{
    auto poSRS = SRSFrom("EPSG:4326");
    char *pszJSON = nullptr;
    ASSERT_EQ(poSRS->exportToPROJJSON(&pszJSON, nullptr), ZEKERR_NONE);
    const std::string osJSON = Take(pszJSON);
    EXPECT_NE(osJSON.find("\"type\": \"GeographicCRS\""), std::string::npos);
    const char *const apszOptions[] = {"MULTILINE=NO", nullptr};
    ASSERT_EQ(poSRS->exportToPROJJSON(&pszJSON, apszOptions), ZEKERR_NONE);
    const std::string osOneLine = Take(pszJSON);
    EXPECT_EQ(osOneLine.find('\n'), std::string::npos);
    EXPECT_NE(osOneLine.find("\"type\":\"GeographicCRS\""), std::string::npos);
}

TEST(SRSText, DumpReadable)
{
    auto poSRS = SRSFrom("EPSG:4326");
    testing::internal::CaptureStdout();
    poSRS->dumpReadable();
    const std::string osOut = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(StartsWith(osOut, "GEOGCRS[\"WGS 84\",\n")) << osOut;
    EXPECT_EQ(osOut.back(), '\n');
}
