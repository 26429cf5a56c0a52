// The ZSR flat interface: every function's null-handle check, the
// functions computed here (reference counting, the CRS list, ellipsoid
// arithmetic, clean-up) and a reference built and queried by handle.
#include <gtest/gtest.h>

#include <proj.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "qox_conv.h"
#include "qox_string.h"
#include "srs_test_helpers.h"
#include "zekct_p.h"

using srstest::ErrorCollector;

namespace
{

struct NullCase
{
    const char *pszFunc;
    const char *pszArg;
    /* Calls the function with a null handle; true when it returned its
     * neutral value. */
    std::function<bool()> call;
};

}  // namespace

// Every handle function reports its null handle by argument and function
// name and returns its neutral value.
TEST(SRSApi, NullHandles)
{
    char *pszText = nullptr;
    char *pszWkt = nullptr;
    double adf[7];
    double dfValue = 0;
    int nValue = 0;
    ZEKErrorCode eErr = 0;
    ZEKAxisOrientation eOrientation = ZAO_Other;
    const char *pszConst = nullptr;
    const int anMapping[2] = {2, 1};
    ZEKSpatialReferenceH hOther = ZSRNewSpatialReference(nullptr);

#define NULL_CASE(Func, Arg, Args, Neutral)                                  \
    NullCase                                                                 \
    {                                                                        \
        #Func, Arg, [&]() { return Func Args == (Neutral); }                 \
    }
#define NULL_CASE_VOID(Func, Arg, Args)                                      \
    NullCase                                                                 \
    {                                                                        \
        #Func, Arg, [&]()                                                    \
        {                                                                    \
            Func Args;                                                       \
            return true;                                                     \
        }                                                                    \
    }

    const std::vector<NullCase> aoCases = {
        NULL_CASE(ZSRClone, "hSRS", (nullptr), nullptr),
        NULL_CASE(ZSRCloneGeogCS, "hSource", (nullptr), nullptr),
        NULL_CASE(ZSRReference, "hSRS", (nullptr), 0),
        NULL_CASE(ZSRDereference, "hSRS", (nullptr), 0),
        NULL_CASE_VOID(ZSRRelease, "hSRS", (nullptr)),
        NULL_CASE(ZSRImportFromEPSG, "hSRS", (nullptr, 4326), ZEKERR_FAILURE),
        NULL_CASE(ZSRImportFromEPSGA, "hSRS", (nullptr, 4326), ZEKERR_FAILURE),
        NULL_CASE(ZSRImportFromProj4, "hSRS", (nullptr, "+proj=longlat"), ZEKERR_FAILURE),
        NULL_CASE(ZSRImportFromWkt, "hSRS", (nullptr, &pszWkt), ZEKERR_FAILURE),
        NULL_CASE(ZSRImportFromUrl, "hSRS", (nullptr, "http://x"), ZEKERR_FAILURE),
        NULL_CASE(ZSRImportFromDict, "hSRS", (nullptr, "a.wkt", "1"), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetFromUserInput, "hSRS", (nullptr, "WGS84"), ZEKERR_FAILURE),
        NULL_CASE(ZSRExportToWkt, "hSRS", (nullptr, &pszText), ZEKERR_FAILURE),
        NULL_CASE(ZSRExportToWktEx, "hSRS", (nullptr, &pszText, nullptr), ZEKERR_FAILURE),
        NULL_CASE(ZSRExportToPrettyWkt, "hSRS", (nullptr, &pszText, 0), ZEKERR_FAILURE),
        NULL_CASE(ZSRExportToProj4, "hSRS", (nullptr, &pszText), ZEKERR_FAILURE),
        NULL_CASE(ZSRExportToPROJJSON, "hSRS", (nullptr, &pszText, nullptr),
                  ZEKERR_FAILURE),
        NULL_CASE(ZSRMorphToESRI, "hSRS", (nullptr), ZEKERR_FAILURE),
        NULL_CASE(ZSRMorphFromESRI, "hSRS", (nullptr), ZEKERR_FAILURE),
        NULL_CASE(ZSRValidate, "hSRS", (nullptr), ZEKERR_FAILURE),
        NULL_CASE(ZSRGetName, "hSRS", (nullptr), nullptr),
        NULL_CASE(ZSRGetAttrValue, "hSRS", (nullptr, "GEOGCS", 0), nullptr),
        NULL_CASE(ZSRGetAuthorityName, "hSRS", (nullptr, nullptr), nullptr),
        NULL_CASE(ZSRGetAuthorityCode, "hSRS", (nullptr, nullptr), nullptr),
        NULL_CASE(ZSRGetAxis, "hSRS", (nullptr, nullptr, 0, &eOrientation), nullptr),
        NULL_CASE(ZSRGetAxesCount, "hSRS", (nullptr), 0),
        NULL_CASE(ZSRGetAngularUnits, "hSRS", (nullptr, &pszText), 0.0),
        NULL_CASE(ZSRGetLinearUnits, "hSRS", (nullptr, &pszText), 0.0),
        NULL_CASE(ZSRGetTargetLinearUnits, "hSRS", (nullptr, nullptr, &pszText), 0.0),
        NULL_CASE(ZSRGetPrimeMeridian, "hSRS", (nullptr, &pszText), 0.0),
        NULL_CASE(ZSRGetSemiMajor, "hSRS", (nullptr, &eErr), 0.0),
        NULL_CASE(ZSRGetSemiMinor, "hSRS", (nullptr, &eErr), 0.0),
        NULL_CASE(ZSRGetInvFlattening, "hSRS", (nullptr, &eErr), 0.0),
        NULL_CASE(ZSRGetTOWGS84, "hSRS", (nullptr, adf, 7), ZEKERR_FAILURE),
        NULL_CASE(ZSRGetProjParm, "hSRS", (nullptr, "scale_factor", 1, &eErr), 0.0),
        NULL_CASE(ZSRGetNormProjParm, "hSRS", (nullptr, "scale_factor", 1, &eErr), 0.0),
        NULL_CASE(ZSRGetUTMZone, "hSRS", (nullptr, &nValue), 0),
        NULL_CASE(ZSRGetAreaOfUse, "hSRS",
                  (nullptr, &dfValue, &dfValue, &dfValue, &dfValue, &pszConst), 0),
        NULL_CASE(ZSRGetCoordinateEpoch, "hSRS", (nullptr), 0.0),
        NULL_CASE_VOID(ZSRSetCoordinateEpoch, "hSRS", (nullptr, 2020.0)),
        NULL_CASE(ZSRIsGeographic, "hSRS", (nullptr), 0),
        NULL_CASE(ZSRIsDerivedGeographic, "hSRS", (nullptr), 0),
        NULL_CASE(ZSRIsProjected, "hSRS", (nullptr), 0),
        NULL_CASE(ZSRIsGeocentric, "hSRS", (nullptr), 0),
        NULL_CASE(ZSRIsLocal, "hSRS", (nullptr), 0),
        NULL_CASE(ZSRIsVertical, "hSRS", (nullptr), 0),
        NULL_CASE(ZSRIsCompound, "hSRS", (nullptr), 0),
        NULL_CASE(ZSRIsDynamic, "hSRS", (nullptr), 0),
        NULL_CASE(ZSRIsSame, "hSRS1", (nullptr, hOther), 0),
        NULL_CASE(ZSRIsSame, "hSRS2", (hOther, nullptr), 0),
        NULL_CASE(ZSRIsSameEx, "hSRS1", (nullptr, hOther, nullptr), 0),
        NULL_CASE(ZSRIsSameEx, "hSRS2", (hOther, nullptr, nullptr), 0),
        NULL_CASE(ZSRIsSameGeogCS, "hSRS1", (nullptr, hOther), 0),
        NULL_CASE(ZSRIsSameGeogCS, "hSRS2", (hOther, nullptr), 0),
        NULL_CASE(ZSRIsSameVertCS, "hSRS1", (nullptr, hOther), 0),
        NULL_CASE(ZSRIsSameVertCS, "hSRS2", (hOther, nullptr), 0),
        NULL_CASE(ZSREPSGTreatsAsLatLong, "hSRS", (nullptr), 6),
        NULL_CASE(ZSREPSGTreatsAsNorthingEasting, "hSRS", (nullptr), 6),
        NULL_CASE(ZSRFindMatches, "hSRS", (nullptr, nullptr, nullptr, nullptr), nullptr),
        NULL_CASE(ZSRAutoIdentifyEPSG, "hSRS", (nullptr), ZEKERR_FAILURE),
        NULL_CASE(ZSRGetAxisMappingStrategy, "hSRS", (nullptr), ZAMS_CUSTOM),
        NULL_CASE_VOID(ZSRSetAxisMappingStrategy, "hSRS",
                       (nullptr, ZAMS_TRADITIONAL_GIS_ORDER)),
        NULL_CASE(ZSRGetDataAxisToSRSAxisMapping, "hSRS", (nullptr, &nValue), nullptr),
        NULL_CASE(ZSRGetDataAxisToSRSAxisMapping, "pnCount", (hOther, nullptr), nullptr),
        NULL_CASE(ZSRSetDataAxisToSRSAxisMapping, "hSRS", (nullptr, 2, anMapping),
                  ZEKERR_FAILURE),
        NULL_CASE(ZSRSetDataAxisToSRSAxisMapping, "panMapping", (hOther, 2, nullptr),
                  ZEKERR_FAILURE),
        NULL_CASE(ZSRSetGeogCS, "hSRS",
                  (nullptr, "g", "d", "e", 6378137, 298, nullptr, 0, nullptr, 0),
                  ZEKERR_FAILURE),
        NULL_CASE(ZSRSetWellKnownGeogCS, "hSRS", (nullptr, "WGS84"), ZEKERR_FAILURE),
        NULL_CASE(ZSRCopyGeogCSFrom, "hSRS", (nullptr, hOther), ZEKERR_FAILURE),
        NULL_CASE(ZSRCopyGeogCSFrom, "hSrcSRS", (hOther, nullptr), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetTOWGS84, "hSRS", (nullptr, 0, 0, 0, 0, 0, 0, 0), ZEKERR_FAILURE),
        NULL_CASE(ZSRAddGuessedTOWGS84, "hSRS", (nullptr), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetVertCS, "hSRS", (nullptr, "v", "d", 2005), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetCompoundCS, "hSRS", (nullptr, "c", hOther, hOther),
                  ZEKERR_FAILURE),
        NULL_CASE(ZSRSetCompoundCS, "hHorizSRS", (hOther, "c", nullptr, hOther),
                  ZEKERR_FAILURE),
        NULL_CASE(ZSRSetCompoundCS, "hVertSRS", (hOther, "c", hOther, nullptr),
                  ZEKERR_FAILURE),
        NULL_CASE(ZSRSetLocalCS, "hSRS", (nullptr, "l"), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetGeocCS, "hSRS", (nullptr, "g"), ZEKERR_FAILURE),
        NULL_CASE(ZSRDemoteTo2D, "hSRS", (nullptr, nullptr), ZEKERR_FAILURE),
        NULL_CASE(ZSRPromoteTo3D, "hSRS", (nullptr, nullptr), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetStatePlane, "hSRS", (nullptr, 3001, 1), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetStatePlaneWithUnits, "hSRS", (nullptr, 3001, 1, nullptr, 0),
                  ZEKERR_FAILURE),
        NULL_CASE(ZSRSetAttrValue, "hSRS", (nullptr, "GEOGCS", "x"), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetAuthority, "hSRS", (nullptr, nullptr, "EPSG", 1), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetAxes, "hSRS", (nullptr, nullptr, "x", ZAO_East, "y", ZAO_North),
                  ZEKERR_FAILURE),
        NULL_CASE(ZSRSetAngularUnits, "hSRS", (nullptr, "grad", 0.01), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetLinearUnits, "hSRS", (nullptr, "m", 1), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetTargetLinearUnits, "hSRS", (nullptr, nullptr, "m", 1),
                  ZEKERR_FAILURE),
        NULL_CASE(ZSRSetLinearUnitsAndUpdateParameters, "hSRS", (nullptr, "m", 1),
                  ZEKERR_FAILURE),
        NULL_CASE(ZSRSetProjCS, "hSRS", (nullptr, "p"), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetProjection, "hSRS", (nullptr, "Mercator_1SP"), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetProjParm, "hSRS", (nullptr, "scale_factor", 1), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetNormProjParm, "hSRS", (nullptr, "scale_factor", 1),
                  ZEKERR_FAILURE),
        NULL_CASE(ZSRConvertToOtherProjection, "hSRS", (nullptr, "Mercator_2SP", nullptr),
                  nullptr),
        NULL_CASE(ZSRSetACEA, "hSRS", (nullptr, 0, 0, 0, 0, 0, 0), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetAE, "hSRS", (nullptr, 0, 0, 0, 0), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetBonne, "hSRS", (nullptr, 0, 0, 0, 0), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetCEA, "hSRS", (nullptr, 0, 0, 0, 0), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetCS, "hSRS", (nullptr, 0, 0, 0, 0), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetEC, "hSRS", (nullptr, 0, 0, 0, 0, 0, 0), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetEckert, "hSRS", (nullptr, 0, 0, 0, 0), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetEckertIV, "hSRS", (nullptr, 0, 0, 0), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetEckertVI, "hSRS", (nullptr, 0, 0, 0), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetEquirectangular, "hSRS", (nullptr, 0, 0, 0, 0), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetEquirectangular2, "hSRS", (nullptr, 0, 0, 0, 0, 0), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetGEOS, "hSRS", (nullptr, 0, 0, 0, 0), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetGH, "hSRS", (nullptr, 0, 0, 0), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetGS, "hSRS", (nullptr, 0, 0, 0), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetGaussSchreiberTMercator, "hSRS", (nullptr, 0, 0, 0, 0, 0), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetGnomonic, "hSRS", (nullptr, 0, 0, 0, 0), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetHOM, "hSRS", (nullptr, 0, 0, 0, 0, 0, 0, 0), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetHOMAC, "hSRS", (nullptr, 0, 0, 0, 0, 0, 0, 0), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetHOM2PNO, "hSRS", (nullptr, 0, 0, 0, 0, 0, 0, 0, 0), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetIGH, "hSRS", (nullptr), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetIWMPolyconic, "hSRS", (nullptr, 0, 0, 0, 0, 0), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetKrovak, "hSRS", (nullptr, 0, 0, 0, 0, 0, 0, 0), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetLAEA, "hSRS", (nullptr, 0, 0, 0, 0), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetLCC, "hSRS", (nullptr, 0, 0, 0, 0, 0, 0), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetLCC1SP, "hSRS", (nullptr, 0, 0, 0, 0, 0), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetLCCB, "hSRS", (nullptr, 0, 0, 0, 0, 0, 0), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetMC, "hSRS", (nullptr, 0, 0, 0, 0), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetMercator, "hSRS", (nullptr, 0, 0, 0, 0, 0), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetMercator2SP, "hSRS", (nullptr, 0, 0, 0, 0, 0), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetMollweide, "hSRS", (nullptr, 0, 0, 0), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetNZMG, "hSRS", (nullptr, 0, 0, 0, 0), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetOS, "hSRS", (nullptr, 0, 0, 0, 0, 0), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetOrthographic, "hSRS", (nullptr, 0, 0, 0, 0), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetPS, "hSRS", (nullptr, 0, 0, 0, 0, 0), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetPolyconic, "hSRS", (nullptr, 0, 0, 0, 0), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetQSC, "hSRS", (nullptr, 0, 0), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetRobinson, "hSRS", (nullptr, 0, 0, 0), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetSCH, "hSRS", (nullptr, 0, 0, 0, 0), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetSOC, "hSRS", (nullptr, 0, 0, 0, 0), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetSinusoidal, "hSRS", (nullptr, 0, 0, 0), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetStereographic, "hSRS", (nullptr, 0, 0, 0, 0, 0), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetTM, "hSRS", (nullptr, 0, 0, 0, 0, 0), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetTMG, "hSRS", (nullptr, 0, 0, 0, 0), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetTMSO, "hSRS", (nullptr, 0, 0, 0, 0, 0), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetTMVariant, "hSRS", (nullptr, nullptr, 0, 0, 0, 0, 0), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetTPED, "hSRS", (nullptr, 0, 0, 0, 0, 0, 0), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetUTM, "hSRS", (nullptr, 0, 0), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetVDG, "hSRS", (nullptr, 0, 0, 0), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetVerticalPerspective, "hSRS", (nullptr, 0, 0, 0, 0, 0, 0), ZEKERR_FAILURE),
        NULL_CASE(ZSRSetWagner, "hSRS", (nullptr, 0, 0, 0, 0), ZEKERR_FAILURE),
    };
#undef NULL_CASE
#undef NULL_CASE_VOID

    for (const NullCase &oCase : aoCases)
    {
        SCOPED_TRACE(std::string(oCase.pszFunc) + " " + oCase.pszArg);
        ErrorCollector oErrors;
        EXPECT_TRUE(oCase.call());
        ASSERT_EQ(oErrors.aoErrors.size(), 1U);
        EXPECT_EQ(oErrors.aoErrors[0].type, QE_Failure);
        EXPECT_EQ(oErrors.aoErrors[0].no, QOXE_NullObject);
        EXPECT_EQ(oErrors.aoErrors[0].msg, std::string("Pointer '") + oCase.pszArg +
                                               "' is NULL in '" + oCase.pszFunc +
                                               "'.\n");
    }
    ZSRDestroySpatialReference(hOther);

    // Silent: destroying null, freeing null arrays and lists.
    ErrorCollector oErrors;
    ZSRDestroySpatialReference(nullptr);
    ZSRFreeSRSArray(nullptr);
    ZSRDestroyCRSInfoList(nullptr);
    EXPECT_TRUE(oErrors.aoErrors.empty());

    // The outputs of FindMatches are set even for a null handle.
    int nEntries = 42;
    int *panConfidence = &nEntries;
    QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
    EXPECT_EQ(ZSRFindMatches(nullptr, nullptr, &nEntries, &panConfidence), nullptr);
    EXPECT_EQ(nEntries, 0);
    EXPECT_EQ(panConfidence, nullptr);
}

TEST(SRSApi, LifeCycleAndReferenceCounting)
{
    ZEKSpatialReferenceH hEmpty = ZSRNewSpatialReference(nullptr);
    ASSERT_NE(hEmpty, nullptr);
    EXPECT_EQ(ZSRGetName(hEmpty), nullptr);
    ZSRDestroySpatialReference(hEmpty);
    hEmpty = ZSRNewSpatialReference("");
    ASSERT_NE(hEmpty, nullptr);
    ZSRDestroySpatialReference(hEmpty);
    {
        QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
        EXPECT_EQ(ZSRNewSpatialReference("GEOGCS[nonsense"), nullptr);
    }

    ZEKSpatialReferenceH hSRS = ZSRNewSpatialReference(srstest::LOCAL_CS_WKT);
    ASSERT_NE(hSRS, nullptr);
    EXPECT_TRUE(ZSRIsLocal(hSRS));
    EXPECT_EQ(ZSRReference(hSRS), 2);
    EXPECT_EQ(ZSRDereference(hSRS), 1);
    EXPECT_EQ(ZSRReference(hSRS), 2);
    ZSRRelease(hSRS);  // back to 1, still alive
    EXPECT_STREQ(ZSRGetName(hSRS), "site grid");
    ZSRRelease(hSRS);

    // FindMatches hands out references freed with ZSRFreeSRSArray.
    hSRS = ZSRNewSpatialReference(nullptr);
    ASSERT_EQ(ZSRImportFromEPSG(hSRS, 32631), ZEKERR_NONE);
    char *pszWKT = nullptr;
    ASSERT_EQ(ZSRExportToWkt(hSRS, &pszWKT), ZEKERR_NONE);
    ZEKSpatialReferenceH hFromWkt = ZSRNewSpatialReference(nullptr);
    char *pszCursor = pszWKT;
    ASSERT_EQ(ZSRImportFromWkt(hFromWkt, &pszCursor), ZEKERR_NONE);
    VUQFree(pszWKT);
    int nEntries = 0;
    int *panConfidence = nullptr;
    ZEKSpatialReferenceH *pahMatches =
        ZSRFindMatches(hFromWkt, nullptr, &nEntries, &panConfidence);
    ASSERT_NE(pahMatches, nullptr);
    ASSERT_GE(nEntries, 1);
    EXPECT_STREQ(ZSRGetAuthorityCode(pahMatches[0], nullptr), "32631");
    EXPECT_EQ(panConfidence[0], 100);
    ZSRFreeSRSArray(pahMatches);
    VUQFree(panConfidence);
    ZSRDestroySpatialReference(hFromWkt);
    ZSRDestroySpatialReference(hSRS);
}

TEST(SRSApi, BuildAndQueryByHandle)
{
    ZEKSpatialReferenceH hSRS = ZSRNewSpatialReference(nullptr);
    ZSRSetAxisMappingStrategy(hSRS, ZAMS_TRADITIONAL_GIS_ORDER);
    ASSERT_EQ(ZSRSetWellKnownGeogCS(hSRS, "NAD27"), ZEKERR_NONE);
    ASSERT_EQ(ZSRSetProjCS(hSRS, "my utm"), ZEKERR_NONE);
    ASSERT_EQ(ZSRSetUTM(hSRS, 17, TRUE), ZEKERR_NONE);
    EXPECT_TRUE(ZSRIsProjected(hSRS));
    EXPECT_STREQ(ZSRGetName(hSRS), "my utm");
    int bNorth = FALSE;
    EXPECT_EQ(ZSRGetUTMZone(hSRS, &bNorth), 17);
    EXPECT_TRUE(bNorth);
    EXPECT_EQ(ZSRAutoIdentifyEPSG(hSRS), ZEKERR_NONE);
    EXPECT_STREQ(ZSRGetAuthorityCode(hSRS, "PROJCS"), "26717");
    EXPECT_STREQ(ZSRGetAttrValue(hSRS, "PROJECTION", 0), "Transverse_Mercator");

    char *pszName = nullptr;
    EXPECT_EQ(ZSRGetLinearUnits(hSRS, &pszName), 1.0);
    EXPECT_STREQ(pszName, "metre");
    EXPECT_NEAR(ZSRGetAngularUnits(hSRS, &pszName), M_PI / 180, 1e-15);
    EXPECT_EQ(ZSRGetPrimeMeridian(hSRS, &pszName), 0.0);
    EXPECT_STREQ(pszName, "Greenwich");
    ZEKErrorCode eErr = ZEKERR_FAILURE;
    EXPECT_EQ(ZSRGetSemiMajor(hSRS, &eErr), 6378206.4);
    EXPECT_EQ(eErr, ZEKERR_NONE);
    EXPECT_NEAR(ZSRGetSemiMinor(hSRS, &eErr), 6356583.8, 1e-1);
    EXPECT_EQ(ZSRGetProjParm(hSRS, "central_meridian", 0, &eErr), -81.0);
    EXPECT_EQ(ZSRGetNormProjParm(hSRS, "scale_factor", 0, &eErr), 0.9996);
    EXPECT_EQ(ZSRGetAxesCount(hSRS), 2);
    ZEKAxisOrientation eOrientation = ZAO_Other;
    EXPECT_NE(ZSRGetAxis(hSRS, nullptr, 1, &eOrientation), nullptr);
    EXPECT_EQ(eOrientation, ZAO_North);
    int nCount = 0;
    const int *panMapping = ZSRGetDataAxisToSRSAxisMapping(hSRS, &nCount);
    ASSERT_EQ(nCount, 2);
    EXPECT_EQ(panMapping[0], 1);

    // Units, authority, parameters and epoch through the setters.
    ASSERT_EQ(ZSRSetLinearUnitsAndUpdateParameters(hSRS, "Foot_US", 0.3048006096012192),
              ZEKERR_NONE);
    EXPECT_NEAR(ZSRGetProjParm(hSRS, "false_easting", 0, nullptr), 1640416.6667, 1e-3);
    ASSERT_EQ(ZSRSetAttrValue(hSRS, "PROJCS", "renamed"), ZEKERR_NONE);
    EXPECT_STREQ(ZSRGetName(hSRS), "renamed");
    ZSRSetCoordinateEpoch(hSRS, 2010.5);
    EXPECT_EQ(ZSRGetCoordinateEpoch(hSRS), 2010.5);
    const int anMapping[3] = {2, 1, 3};
    EXPECT_EQ(ZSRSetDataAxisToSRSAxisMapping(hSRS, 1, anMapping), ZEKERR_FAILURE);
    EXPECT_EQ(ZSRSetDataAxisToSRSAxisMapping(hSRS, -1, anMapping), ZEKERR_FAILURE);
    EXPECT_EQ(ZSRGetAxisMappingStrategy(hSRS), ZAMS_TRADITIONAL_GIS_ORDER);
    EXPECT_EQ(ZSRSetDataAxisToSRSAxisMapping(hSRS, 3, anMapping), ZEKERR_NONE);
    EXPECT_EQ(ZSRGetAxisMappingStrategy(hSRS), ZAMS_CUSTOM);

    // Copies and conversions.
    ZEKSpatialReferenceH hGeog = ZSRCloneGeogCS(hSRS);
    ASSERT_NE(hGeog, nullptr);
    EXPECT_TRUE(ZSRIsGeographic(hGeog));
    EXPECT_TRUE(ZSREPSGTreatsAsLatLong(hGeog));
    ZEKSpatialReferenceH hClone = ZSRClone(hSRS);
    EXPECT_TRUE(ZSRIsSame(hClone, hSRS));
    const char *const apszOptions[] = {"CRITERION=EQUIVALENT", nullptr};
    EXPECT_TRUE(ZSRIsSameEx(hClone, hSRS, apszOptions));
    EXPECT_TRUE(ZSRIsSameGeogCS(hGeog, hSRS));
    ZSRDestroySpatialReference(hClone);
    ZSRDestroySpatialReference(hGeog);
    ZSRDestroySpatialReference(hSRS);

    ZEKSpatialReferenceH hMerc = ZSRNewSpatialReference(nullptr);
    ASSERT_EQ(ZSRImportFromEPSG(hMerc, 3395), ZEKERR_NONE);
    ZEKSpatialReferenceH hMerc2SP = ZSRConvertToOtherProjection(hMerc, "Mercator_2SP",
                                                                nullptr);
    ASSERT_NE(hMerc2SP, nullptr);
    EXPECT_STREQ(ZSRGetAttrValue(hMerc2SP, "PROJECTION", 0), "Mercator_2SP");
    ZSRDestroySpatialReference(hMerc2SP);
    ZSRDestroySpatialReference(hMerc);

    // A compound CRS by handles.
    ZEKSpatialReferenceH hHoriz = ZSRNewSpatialReference(nullptr);
    ZEKSpatialReferenceH hVert = ZSRNewSpatialReference(nullptr);
    ZEKSpatialReferenceH hCompound = ZSRNewSpatialReference(nullptr);
    ASSERT_EQ(ZSRImportFromEPSG(hHoriz, 4326), ZEKERR_NONE);
    ASSERT_EQ(ZSRSetVertCS(hVert, "heights", "my datum", 2005), ZEKERR_NONE);
    ASSERT_EQ(ZSRSetCompoundCS(hCompound, "c", hHoriz, hVert), ZEKERR_NONE);
    EXPECT_TRUE(ZSRIsCompound(hCompound));
    EXPECT_TRUE(ZSRIsVertical(hCompound));
    EXPECT_FALSE(ZSRIsGeocentric(hCompound));
    EXPECT_TRUE(ZSRIsSameVertCS(hCompound, hVert));
    ZSRDestroySpatialReference(hCompound);
    ZSRDestroySpatialReference(hVert);
    ZSRDestroySpatialReference(hHoriz);
}

TEST(SRSApi, EllipsoidArithmetic)
{
    EXPECT_EQ(ZSRCalcInvFlattening(6378137, 6378137.05), 0.0);
    EXPECT_NEAR(ZSRCalcInvFlattening(6378137, 6356752.314245), 298.25722356, 1e-6);
    EXPECT_NEAR(ZSRCalcSemiMinorFromInvFlattening(6378137, 298.257223563),
                6356752.314245, 1e-6);
    EXPECT_EQ(ZSRCalcSemiMinorFromInvFlattening(6378137, 0), 6378137.0);

    struct Case
    {
        double a;
        double b;
    };
    for (const Case &o : {Case{0, 6356752}, Case{6378137, -1}, Case{6356752, 6378137}})
    {
        ErrorCollector oErrors;
        EXPECT_EQ(ZSRCalcInvFlattening(o.a, o.b), 0.0);
        ASSERT_EQ(oErrors.aoErrors.size(), 1U);
        EXPECT_EQ(oErrors.aoErrors[0].no, QOXE_BadArgument);
        EXPECT_EQ(oErrors.aoErrors[0].msg, "ZSRCalcInvFlattening(): Wrong input values");
    }
    ErrorCollector oErrors;
    EXPECT_EQ(ZSRCalcSemiMinorFromInvFlattening(6378137, 0.5), 6378137.0);
    EXPECT_EQ(oErrors.aoErrors.size(), 1U);
}

TEST(SRSApi, AxisNames)
{
    const char *const apszNames[] = {"OTHER", "NORTH", "SOUTH", "EAST",
                                     "WEST",  "UP",    "DOWN"};
    for (int i = 0; i < 7; i++)
        EXPECT_STREQ(ZSRAxisEnumToName(static_cast<ZEKAxisOrientation>(i)), apszNames[i]);
    // 7 is not an orientation, yet a value the enumeration can hold: -1
    // could not be, and clang's UBSan reports loading it.
    EXPECT_STREQ(ZSRAxisEnumToName(static_cast<ZEKAxisOrientation>(7)), "UNKNOWN");
}

namespace
{

// Prints one "code<TAB>type<TAB>deprecated<TAB>west south east north<TAB>
// name<TAB>area<TAB>method" line per EPSG CRS the database lists.
const char *const PYPROJ_SCRIPT = R"PY(
from pyproj.database import query_crs_info
for i in query_crs_info(auth_name="EPSG", allow_deprecated=True):
    a = i.area_of_use
    box = "%r %r %r %r" % (a.west, a.south, a.east, a.north) if a else "-"
    print("\t".join([i.code, i.type.name, str(int(i.deprecated)), box, i.name,
                     a.name if a else "-", i.projection_method_name or "-"]))
)PY";

}  // namespace

TEST(SRSApi, CRSListFromTheDatabase)
{
    int nCount = -1;
    ZSRCRSListEntry **papoList = ZSRGetCRSInfoListFromDatabase("EPSG", nullptr, &nCount);
    ASSERT_NE(papoList, nullptr);
    ASSERT_GT(nCount, 5000);
    EXPECT_EQ(papoList[nCount], nullptr);

    // A code may stand twice (once per kind of CRS): the first one counts.
    std::map<std::string, const ZSRCRSListEntry *> oByCode;
    for (int i = 0; i < nCount; i++)
    {
        ASSERT_NE(papoList[i], nullptr);
        EXPECT_STREQ(papoList[i]->pszAuthName, "EPSG");
        oByCode.emplace(papoList[i]->pszCode, papoList[i]);
    }
    EXPECT_EQ(oByCode["4326"]->eKind, ZSR_CRS_KIND_GEOGRAPHIC_2D);
    EXPECT_EQ(oByCode["4979"]->eKind, ZSR_CRS_KIND_GEOGRAPHIC_3D);
    EXPECT_EQ(oByCode["4978"]->eKind, ZSR_CRS_KIND_GEOCENTRIC);
    EXPECT_EQ(oByCode["32631"]->eKind, ZSR_CRS_KIND_PROJECTED);
    EXPECT_STREQ(oByCode["32631"]->pszProjectionMethod, "Transverse Mercator");
    EXPECT_EQ(oByCode["5773"]->eKind, ZSR_CRS_KIND_VERTICAL);
    EXPECT_EQ(oByCode["7415"]->eKind, ZSR_CRS_KIND_COMPOUND);
    EXPECT_EQ(oByCode["4326"]->pszProjectionMethod, nullptr);

    // Everything PROJ lists, as pyproj reads the same database.
    const std::string osOut = srstest::RunPython(PYPROJ_SCRIPT, "", "srs_crs_list");
    if (!osOut.empty())
    {
        const std::map<std::string, ZSRCRSKind> oKinds = {
            {"GEOGRAPHIC_2D_CRS", ZSR_CRS_KIND_GEOGRAPHIC_2D},
            {"GEOGRAPHIC_3D_CRS", ZSR_CRS_KIND_GEOGRAPHIC_3D},
            {"GEOCENTRIC_CRS", ZSR_CRS_KIND_GEOCENTRIC},
            {"PROJECTED_CRS", ZSR_CRS_KIND_PROJECTED},
            {"VERTICAL_CRS", ZSR_CRS_KIND_VERTICAL},
            {"COMPOUND_CRS", ZSR_CRS_KIND_COMPOUND}};
        // Both read the same list in the same order.
        int nLines = 0;
        for (const std::string &osLine : srstest::SplitText(osOut, '\n'))
        {
            const auto aosFields = srstest::SplitText(osLine, '\t');
            if (aosFields.size() != 7)
                continue;
            ASSERT_LT(nLines, nCount);
            const ZSRCRSListEntry *psEntry = papoList[nLines++];
            SCOPED_TRACE(aosFields[0]);
            EXPECT_EQ(psEntry->pszCode, aosFields[0]);
            const auto oKind = oKinds.find(aosFields[1]);
            EXPECT_EQ(psEntry->eKind,
                      oKind == oKinds.end() ? ZSR_CRS_KIND_OTHER : oKind->second);
            EXPECT_EQ(psEntry->bDeprecated, atoi(aosFields[2].c_str()));
            EXPECT_EQ(psEntry->pszName, aosFields[4]);
            EXPECT_EQ(psEntry->bBboxValid != 0, aosFields[3] != "-");
            if (psEntry->bBboxValid)
            {
                const auto aosBox = srstest::SplitText(aosFields[3], ' ');
                ASSERT_EQ(aosBox.size(), 4U);
                EXPECT_EQ(psEntry->dfWestLongitudeDeg, QOXAtof(aosBox[0].c_str()));
                EXPECT_EQ(psEntry->dfSouthLatitudeDeg, QOXAtof(aosBox[1].c_str()));
                EXPECT_EQ(psEntry->dfEastLongitudeDeg, QOXAtof(aosBox[2].c_str()));
                EXPECT_EQ(psEntry->dfNorthLatitudeDeg, QOXAtof(aosBox[3].c_str()));
                EXPECT_EQ(std::string(psEntry->pszAreaName ? psEntry->pszAreaName : "-"),
                          aosFields[5]);
            }
            EXPECT_EQ(std::string(psEntry->pszProjectionMethod
                                      ? psEntry->pszProjectionMethod
                                      : "-"),
                      aosFields[6]);
        }
        EXPECT_EQ(nLines, nCount);
    }
    ZSRDestroyCRSInfoList(papoList);

    // Every authority; an unknown one gives nothing.
    int nAll = 0;
    papoList = ZSRGetCRSInfoListFromDatabase(nullptr, nullptr, &nAll);
    EXPECT_GT(nAll, nCount);
    ZSRDestroyCRSInfoList(papoList);
    int nNone = -1;
    papoList = ZSRGetCRSInfoListFromDatabase("NO_SUCH_AUTHORITY", nullptr, &nNone);
    EXPECT_EQ(nNone, 0);
    ZSRDestroyCRSInfoList(papoList);
}

TEST(SRSApi, Cleanup)
{
    // Something in each cache: a table, the shared WGS 84 reference, an
    // idle transformation.
    const ZEKSpatialReference *poWGS84 = ZEKSpatialReference::GetWGS84SRS();
    ASSERT_NE(poWGS84, nullptr);
    ZEKSpatialReferenceH hUTM = ZSRNewSpatialReference(nullptr);
    ASSERT_EQ(ZSRImportFromEPSG(hUTM, 32631), ZEKERR_NONE);
    ZTCDestroyCoordinateTransformation(ZTCNewCoordinateTransformation(
        ZEKSpatialReference::ToHandle(const_cast<ZEKSpatialReference *>(poWGS84)),
        hUTM));
    EXPECT_GT(ZEKProjCT::GetPoolSize(), 0U);

    ZSRCleanup();
    EXPECT_EQ(ZEKProjCT::GetPoolSize(), 0U);

    // Everything comes back on demand.
    const ZEKSpatialReference *poAgain = ZEKSpatialReference::GetWGS84SRS();
    ASSERT_NE(poAgain, nullptr);
    EXPECT_TRUE(poAgain->IsGeographic());
    ZEKCoordinateTransformationH hCT = ZTCNewCoordinateTransformation(
        ZEKSpatialReference::ToHandle(const_cast<ZEKSpatialReference *>(poAgain)), hUTM);
    ASSERT_NE(hCT, nullptr);
    double x = 3, y = 0;
    EXPECT_EQ(ZTCTransform(hCT, 1, &x, &y, nullptr), 1);
    EXPECT_NEAR(x, 500000, 1e-6);
    ZTCDestroyCoordinateTransformation(hCT);
    ZSRDestroySpatialReference(hUTM);
}
