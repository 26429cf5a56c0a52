// GML CRS dictionary XML: what the writer produces for geographic and
// projected CRSs, and the reader on that form. Expected values come from
// PROJ's own WKT of the EPSG definitions.
#include <gtest/gtest.h>

#include <proj.h>

#include <regex>
#include <string>
#include <vector>

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_minixml.h"
#include "srs_test_helpers.h"

using srstest::ErrorCollector;
using srstest::Take;

namespace
{

std::string ExportXML(const ZEKSpatialReference &oSRS, ZEKErrorCode *peErr = nullptr)
{
    char *pszXML = nullptr;
    const ZEKErrorCode eErr = oSRS.exportToXML(&pszXML);
    if (peErr)
        *peErr = eErr;
    return Take(pszXML);
}

/* Value at a dotted path of the parsed text, or "(none)". */
std::string XMLValue(const QOXXMLNode *psTree, const char *pszPath)
{
    const char *pszValue = QOXGetXMLValue(psTree, pszPath, nullptr);
    return pszValue ? pszValue : "(none)";
}

/* The DATUM name and SPHEROID numbers as PROJ writes them in WKT1. */
void DatumTexts(const char *pszDefinition, std::string &osDatum,
                std::string &osSemiMajor, std::string &osInvFlattening)
{
    const std::string osWKT = srstest::WktOf(pszDefinition, PJ_WKT1_GDAL);
    std::smatch oMatch;
    ASSERT_TRUE(std::regex_search(
        osWKT, oMatch,
        std::regex("DATUM\\[\"([^\"]*)\",\\s*SPHEROID\\[\"[^\"]*\",([^,]+),([^,\\]]+)")));
    osDatum = oMatch[1];
    osSemiMajor = oMatch[2];
    osInvFlattening = oMatch[3];
}

}  // namespace

TEST(SRSGml, GeographicExport)
{
    auto poSRS = srstest::SRSFromEPSG(4326);
    ZEKErrorCode eErr;
    const std::string osXML = ExportXML(*poSRS, &eErr);
    ASSERT_EQ(eErr, ZEKERR_NONE);
    QOXXMLTreeCloser oTree(QOXParseXMLString(osXML.c_str()));
    ASSERT_TRUE(oTree) << osXML;
    const QOXXMLNode *psGCS = oTree.get();
    EXPECT_STREQ(psGCS->pszValue, "gml:GeographicCRS");
    EXPECT_EQ(XMLValue(psGCS, "gml:id").rfind("zekcrs", 0), 0U);
    EXPECT_EQ(XMLValue(psGCS, "gml:srsName"), "WGS 84");
    EXPECT_EQ(XMLValue(psGCS, "gml:srsID.gml:name"), "4326");
    EXPECT_EQ(XMLValue(psGCS, "gml:srsID.gml:name.codeSpace"), "urn:ogc:def:crs:EPSG::");

    const char *const pszCS = "gml:usesEllipsoidalCS.gml:EllipsoidalCS";
    const std::string osCS(pszCS);
    EXPECT_EQ(XMLValue(psGCS, (osCS + ".gml:csName").c_str()), "ellipsoidal");
    EXPECT_EQ(XMLValue(psGCS, (osCS + ".gml:csID.gml:name").c_str()), "6402");
    EXPECT_EQ(XMLValue(psGCS, (osCS + ".gml:csID.gml:name.codeSpace").c_str()),
              "urn:ogc:def:cs:EPSG::");
    // Latitude, then longitude.
    const QOXXMLNode *psAxis =
        QOXGetXMLNode(const_cast<QOXXMLNode *>(psGCS), (osCS + ".gml:usesAxis").c_str());
    ASSERT_NE(psAxis, nullptr);
    struct AxisCase
    {
        const char *pszName;
        const char *pszCode;
        const char *pszAbbrev;
        const char *pszDirection;
    };
    const AxisCase aAxes[] = {{"Geodetic latitude", "9901", "Lat", "north"},
                              {"Geodetic longitude", "9902", "Lon", "east"}};
    for (const AxisCase &oAxis : aAxes)
    {
        SCOPED_TRACE(oAxis.pszName);
        ASSERT_NE(psAxis, nullptr);
        EXPECT_STREQ(psAxis->pszValue, "gml:usesAxis");
        const QOXXMLNode *psCSAxis = psAxis->psFirstChild;
        EXPECT_EQ(XMLValue(psCSAxis, "gml:uom"), "urn:ogc:def:uom:EPSG::9102");
        EXPECT_EQ(XMLValue(psCSAxis, "gml:name"), oAxis.pszName);
        EXPECT_EQ(XMLValue(psCSAxis, "gml:axisID.gml:name"), oAxis.pszCode);
        EXPECT_EQ(XMLValue(psCSAxis, "gml:axisAbbrev"), oAxis.pszAbbrev);
        EXPECT_EQ(XMLValue(psCSAxis, "gml:axisDirection"), oAxis.pszDirection);
        psAxis = psAxis->psNextSibling;
    }

    std::string osDatumName, osSemiMajor, osInvFlattening;
    DatumTexts("EPSG:4326", osDatumName, osSemiMajor, osInvFlattening);
    const std::string osDatum("gml:usesGeodeticDatum.gml:GeodeticDatum");
    EXPECT_EQ(XMLValue(psGCS, (osDatum + ".gml:datumName").c_str()), osDatumName);
    EXPECT_EQ(XMLValue(psGCS, (osDatum + ".gml:datumID.gml:name").c_str()), "6326");
    const std::string osPM(osDatum + ".gml:usesPrimeMeridian.gml:PrimeMeridian");
    EXPECT_EQ(XMLValue(psGCS, (osPM + ".gml:meridianName").c_str()), "Greenwich");
    EXPECT_EQ(XMLValue(psGCS, (osPM + ".gml:meridianID.gml:name").c_str()), "8901");
    EXPECT_EQ(XMLValue(psGCS, (osPM + ".gml:greenwichLongitude.gml:angle").c_str()), "0");
    const std::string osEllps(osDatum + ".gml:usesEllipsoid.gml:Ellipsoid");
    EXPECT_EQ(XMLValue(psGCS, (osEllps + ".gml:ellipsoidName").c_str()), "WGS 84");
    EXPECT_EQ(XMLValue(psGCS, (osEllps + ".gml:ellipsoidID.gml:name").c_str()), "7030");
    EXPECT_EQ(XMLValue(psGCS, (osEllps + ".gml:semiMajorAxis").c_str()), osSemiMajor);
    EXPECT_EQ(XMLValue(psGCS, (osEllps + ".gml:semiMajorAxis.uom").c_str()),
              "urn:ogc:def:uom:EPSG::9001");
    EXPECT_EQ(XMLValue(psGCS,
                       (osEllps + ".gml:secondDefiningParameter.gml:inverseFlattening")
                           .c_str()),
              osInvFlattening);

    // Every identifier of the document is distinct, and the next export
    // uses new ones.
    std::vector<std::string> aosIds;
    const std::regex oIdRegex("gml:id=\"(zekcrs[0-9]+)\"");
    for (std::sregex_iterator oIter(osXML.begin(), osXML.end(), oIdRegex), oEnd;
         oIter != oEnd; ++oIter)
        aosIds.push_back((*oIter)[1]);
    EXPECT_EQ(aosIds.size(), 7U);  // CRS, CS, two axes, datum, meridian, ellipsoid
    const std::string osAgain = ExportXML(*poSRS);
    for (const auto &osId : aosIds)
    {
        EXPECT_EQ(std::count(aosIds.begin(), aosIds.end(), osId), 1) << osId;
        EXPECT_EQ(osAgain.find("\"" + osId + "\""), std::string::npos) << osId;
    }
}

TEST(SRSGml, RoundTrips)
{
    for (int nEPSG : {4326, 4267, 4230, 32631, 32755, 27700})
    {
        SCOPED_TRACE(nEPSG);
        auto poSRS = srstest::SRSFromEPSG(nEPSG);
        ASSERT_TRUE(poSRS);
        const std::string osXML = ExportXML(*poSRS);
        ZEKSpatialReference oBack;
        ASSERT_EQ(oBack.importFromXML(osXML.c_str()), ZEKERR_NONE) << osXML;
        EXPECT_STREQ(oBack.GetName(), poSRS->GetName());
        EXPECT_EQ(oBack.IsProjected(), poSRS->IsProjected());
        // Authorities come back on every node that had one.
        for (const char *pszNode : {"GEOGCS", "GEOGCS|DATUM", "GEOGCS|DATUM|SPHEROID",
                                    "GEOGCS|PRIMEM", "PROJCS"})
        {
            SCOPED_TRACE(pszNode);
            const char *pszCode = poSRS->GetAuthorityCode(pszNode);
            const char *pszBackCode = oBack.GetAuthorityCode(pszNode);
            EXPECT_STREQ(pszBackCode, pszCode);
        }
        EXPECT_NEAR(oBack.GetSemiMajor(), poSRS->GetSemiMajor(), 1e-6);
        EXPECT_NEAR(oBack.GetInvFlattening(), poSRS->GetInvFlattening(), 1e-9);
        EXPECT_NEAR(oBack.GetPrimeMeridian(), poSRS->GetPrimeMeridian(), 1e-9);
        for (const char *pszParm : {"latitude_of_origin", "central_meridian",
                                    "scale_factor", "false_easting", "false_northing"})
        {
            SCOPED_TRACE(pszParm);
            EXPECT_NEAR(oBack.GetNormProjParm(pszParm, -1), poSRS->GetNormProjParm(pszParm, -1),
                        1e-9);
        }
        EXPECT_TRUE(oBack.IsSameGeogCS(poSRS.get()));
    }

    // Angles are written in degrees: a meridian given in grads keeps its
    // place.
    auto poParis = srstest::SRSFromEPSG(4807);
    ZEKSpatialReference oParis;
    ASSERT_EQ(oParis.importFromXML(ExportXML(*poParis).c_str()), ZEKERR_NONE);
    const char *pszPMName = nullptr;
    EXPECT_NEAR(oParis.GetPrimeMeridian(&pszPMName), poParis->GetPrimeMeridian(), 1e-9);
    EXPECT_STREQ(pszPMName, "Paris");
    EXPECT_NEAR(poParis->GetPrimeMeridian(), 2.33722917, 1e-9);

    // The projected writer's conversion for Transverse Mercator.
    auto poUTM = srstest::SRSFromEPSG(32631);
    const std::string osXML = ExportXML(*poUTM);
    QOXXMLTreeCloser oTree(QOXParseXMLString(osXML.c_str()));
    ASSERT_TRUE(oTree);
    QOXXMLNode *psConv = QOXGetXMLNode(oTree.get(), "gml:definedByConversion.gml:Conversion");
    ASSERT_NE(psConv, nullptr);
    EXPECT_EQ(XMLValue(psConv, "gml:coordinateOperationName"), "Transverse_Mercator");
    EXPECT_EQ(XMLValue(psConv, "gml:usesMethod.xlink:href"), "urn:ogc:def:method:EPSG::9807");
    struct ParamCase
    {
        const char *pszHref;
        const char *pszUom;
        const char *pszValue;
    };
    const ParamCase aParams[] = {
        {"urn:ogc:def:parameter:EPSG::8801", "urn:ogc:def:uom:EPSG::9102", "0"},
        {"urn:ogc:def:parameter:EPSG::8802", "urn:ogc:def:uom:EPSG::9102", "3"},
        {"urn:ogc:def:parameter:EPSG::8805", "urn:ogc:def:uom:EPSG::9001", "0.9996"},
        {"urn:ogc:def:parameter:EPSG::8806", "urn:ogc:def:uom:EPSG::9001", "500000"},
        {"urn:ogc:def:parameter:EPSG::8807", "urn:ogc:def:uom:EPSG::9001", "0"},
    };
    QOXXMLNode *psValue = QOXGetXMLNode(psConv, "gml:usesValue");
    for (const ParamCase &oParam : aParams)
    {
        SCOPED_TRACE(oParam.pszHref);
        ASSERT_NE(psValue, nullptr);
        EXPECT_STREQ(psValue->pszValue, "gml:usesValue");
        EXPECT_EQ(XMLValue(psValue, "gml:valueOfParameter.xlink:href"), oParam.pszHref);
        EXPECT_EQ(XMLValue(psValue, "gml:value.uom"), oParam.pszUom);
        EXPECT_EQ(XMLValue(psValue, "gml:value"), oParam.pszValue);
        psValue = psValue->psNextSibling;
    }
    const std::string osCS("gml:usesCartesianCS.gml:CartesianCS");
    EXPECT_EQ(XMLValue(oTree.get(), (osCS + ".gml:csName").c_str()), "Cartesian");
    EXPECT_EQ(XMLValue(oTree.get(), (osCS + ".gml:csID.gml:name").c_str()), "4400");
    EXPECT_EQ(XMLValue(oTree.get(), (osCS + ".gml:usesAxis.gml:CoordinateSystemAxis.gml:name")
                                        .c_str()),
              "Easting");
}

TEST(SRSGml, ReaderForms)
{
    // Identifiers alone stand for the EPSG definition; prefixes and
    // namespace declarations are not needed.
    struct Case
    {
        const char *pszXML;
        int nExpectedEPSG;
    };
    const Case aCases[] = {
        {"<gml:ProjectedCRS xmlns:gml=\"http://www.opengis.net/gml\">"
         "<gml:srsName>x</gml:srsName><gml:srsID>"
         "<gml:name codeSpace=\"urn:ogc:def:crs:EPSG::\">32631</gml:name>"
         "</gml:srsID></gml:ProjectedCRS>",
         32631},
        {"<?xml version=\"1.0\"?><ProjectedCRS><srsID>"
         "<name codeSpace=\"urn:ogc:def:crs:EPSG::32632\"/></srsID></ProjectedCRS>",
         32632},
        {"<GeographicCRS><srsID><name codeSpace=\"urn:ogc:def:crs:EPSG::\">4267"
         "</name></srsID></GeographicCRS>",
         4267},
    };
    for (const Case &oCase : aCases)
    {
        SCOPED_TRACE(oCase.pszXML);
        ZEKSpatialReference oSRS;
        ASSERT_EQ(oSRS.importFromXML(oCase.pszXML), ZEKERR_NONE);
        EXPECT_TRUE(oSRS.IsSame(srstest::SRSFromEPSG(oCase.nExpectedEPSG).get()));
    }

    // A Transverse Mercator with "usesParameterValue" and parameter codes
    // given as the reference's text; missing parameters take defaults.
    const char *pszTM =
        "<gml:ProjectedCRS><gml:srsName>tm</gml:srsName><gml:baseCRS>"
        "<gml:GeographicCRS><gml:srsName>geog</gml:srsName><gml:usesGeodeticDatum>"
        "<gml:GeodeticDatum><gml:datumName>dat</gml:datumName><gml:usesEllipsoid>"
        "<gml:Ellipsoid><gml:ellipsoidName>ell</gml:ellipsoidName>"
        "<gml:semiMajorAxis>6378000</gml:semiMajorAxis><gml:secondDefiningParameter>"
        "<gml:inverseFlattening>300</gml:inverseFlattening></gml:secondDefiningParameter>"
        "</gml:Ellipsoid></gml:usesEllipsoid></gml:GeodeticDatum></gml:usesGeodeticDatum>"
        "</gml:GeographicCRS></gml:baseCRS><gml:definedByConversion><gml:Conversion>"
        "<gml:usesMethod href=\"urn:ogc:def:method:EPSG::9807\"/>"
        "<gml:usesParameterValue><gml:value>12.5</gml:value>"
        "<gml:valueOfParameter xlink:href=\"urn:ogc:def:parameter:EPSG::\">8802"
        "</gml:valueOfParameter></gml:usesParameterValue>"
        "<gml:usesValue><gml:value>1000</gml:value>"
        "<gml:valueOfParameter xlink:href=\"urn:ogc:def:parameter:EPSG::8806\"/>"
        "</gml:usesValue></gml:Conversion></gml:definedByConversion></gml:ProjectedCRS>";
    ZEKSpatialReference oTM;
    ASSERT_EQ(oTM.importFromXML(pszTM), ZEKERR_NONE);
    EXPECT_STREQ(oTM.GetName(), "tm");
    EXPECT_STREQ(oTM.GetAttrValue("GEOGCS"), "geog");
    EXPECT_STREQ(oTM.GetAttrValue("PRIMEM"), "Greenwich");
    EXPECT_NEAR(oTM.GetSemiMajor(), 6378000.0, 1e-9);
    EXPECT_NEAR(oTM.GetInvFlattening(), 300.0, 1e-9);
    EXPECT_EQ(oTM.GetNormProjParm("central_meridian", -1), 12.5);
    EXPECT_EQ(oTM.GetNormProjParm("false_easting", -1), 1000.0);
    EXPECT_EQ(oTM.GetNormProjParm("scale_factor", -1), 1.0);
    EXPECT_EQ(oTM.GetNormProjParm("latitude_of_origin", -1), 0.0);
}

TEST(SRSGml, Errors)
{
    struct Case
    {
        const char *pszName;
        std::string osXML;
        ZEKErrorCode eExpected;
        const char *pszMessage;  // failure reported, or null for none
    };
    auto poLCC = std::make_unique<ZEKSpatialReference>();
    ASSERT_EQ(poLCC->SetWellKnownGeogCS("WGS84"), ZEKERR_NONE);
    ASSERT_EQ(poLCC->SetProjCS("lcc 1sp"), ZEKERR_NONE);
    ASSERT_EQ(poLCC->SetLCC1SP(45, 3, 0.99, 100, 200), ZEKERR_NONE);
    const std::string osLCC = ExportXML(*poLCC);
    EXPECT_NE(osLCC.find("urn:ogc:def:method:EPSG::9801"), std::string::npos);

    std::string osZeroInvFlat = ExportXML(*srstest::SRSFromEPSG(4326));
    const size_t nPos = osZeroInvFlat.find("298.257223563");
    ASSERT_NE(nPos, std::string::npos);
    osZeroInvFlat.replace(nPos, strlen("298.257223563"), "0");

    const Case aCases[] = {
        {"lambert 1SP is written, not read", osLCC, ZEKERR_CORRUPT_DATA,
         "Conversion method 9801 not recognised."},
        {"zero inverse flattening", osZeroInvFlat, ZEKERR_CORRUPT_DATA,
         "Ellipsoid inverseFlattening corrupt or missing."},
        {"geographic CRS without datum nor code",
         "<GeographicCRS><srsName>g</srsName></GeographicCRS>", ZEKERR_CORRUPT_DATA,
         "Ellipsoid inverseFlattening corrupt or missing."},
        {"projected CRS without conversion",
         "<ProjectedCRS><srsName>p</srsName></ProjectedCRS>", ZEKERR_CORRUPT_DATA,
         "Unable to find a conversion node under the definedByConversion node of "
         "the ProjectedCRS."},
        {"no CRS element at the top", "<Dictionary><ProjectedCRS/></Dictionary>",
         ZEKERR_UNSUPPORTED_SRS, nullptr},
    };
    for (const Case &oCase : aCases)
    {
        SCOPED_TRACE(oCase.pszName);
        ErrorCollector oErrors;
        ZEKSpatialReference oSRS;
        EXPECT_EQ(oSRS.importFromXML(oCase.osXML.c_str()), oCase.eExpected);
        const auto aosFailures = oErrors.Messages(QE_Failure);
        if (oCase.pszMessage)
        {
            EXPECT_EQ(aosFailures, std::vector<std::string>{oCase.pszMessage});
        }
        else
        {
            EXPECT_TRUE(aosFailures.empty());
        }
    }
    {
        QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
        ZEKSpatialReference oSRS;
        EXPECT_EQ(oSRS.importFromXML("not < xml"), ZEKERR_CORRUPT_DATA);
    }

    // Writer: only geographic and projected CRSs; other methods keep only
    // their name.
    ZEKSpatialReference oLocal(srstest::LOCAL_CS_WKT);
    char *pszXML = nullptr;
    EXPECT_EQ(oLocal.exportToXML(&pszXML), ZEKERR_UNSUPPORTED_SRS);
    VUQFree(pszXML);
    {
        ErrorCollector oErrors;
        const std::string osAlbers = ExportXML(*srstest::SRSFromEPSG(5070));
        ASSERT_EQ(oErrors.aoErrors.size(), 1U);
        EXPECT_EQ(oErrors.aoErrors[0].type, QE_Warning);
        EXPECT_EQ(oErrors.aoErrors[0].no, QOXE_Unsupported);
        EXPECT_EQ(oErrors.aoErrors[0].msg,
                  "Unhandled projection method Albers_Conic_Equal_Area");
        EXPECT_NE(osAlbers.find("<gml:coordinateOperationName>Albers_Conic_Equal_Area<"),
                  std::string::npos);
        EXPECT_EQ(osAlbers.find("usesMethod"), std::string::npos);
        EXPECT_EQ(osAlbers.find("usesValue"), std::string::npos);
    }

    // Flat forms.
    ErrorCollector oErrors;
    EXPECT_EQ(ZSRExportToXML(nullptr, &pszXML), ZEKERR_FAILURE);
    ZEKSpatialReference oSRS;
    EXPECT_EQ(ZSRImportFromXML(ZEKSpatialReference::ToHandle(&oSRS), nullptr),
              ZEKERR_FAILURE);
    EXPECT_EQ(ZSRImportFromXML(nullptr, "<x/>"), ZEKERR_FAILURE);
    ASSERT_EQ(oErrors.aoErrors.size(), 3U);
    EXPECT_EQ(oErrors.aoErrors[0].msg, "Pointer 'hSRS' is NULL in 'ZSRExportToXML'.\n");
    EXPECT_EQ(oErrors.aoErrors[1].msg, "Pointer 'pszXML' is NULL in 'ZSRImportFromXML'.\n");
    EXPECT_EQ(oErrors.aoErrors[2].msg, "Pointer 'hSRS' is NULL in 'ZSRImportFromXML'.\n");
    for (const auto &oError : oErrors.aoErrors)
        EXPECT_EQ(oError.no, QOXE_NullObject);

    auto poWGS84 = srstest::SRSFromEPSG(4326);
    ASSERT_EQ(ZSRExportToXML(ZEKSpatialReference::ToHandle(poWGS84.get()), &pszXML),
              ZEKERR_NONE);
    EXPECT_EQ(ZSRImportFromXML(ZEKSpatialReference::ToHandle(&oSRS), pszXML), ZEKERR_NONE);
    VUQFree(pszXML);
    EXPECT_TRUE(oSRS.IsSame(poWGS84.get()));
}
