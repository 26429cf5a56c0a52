// Coordinate transformation options and creation: option checks, the text
// each reference is given to PROJ as, null references with a coordinate
// operation, pass-through for equivalent references, the Web Mercator
// shortcut, the selection mode, copies and inverses.
#include <gtest/gtest.h>

#include <proj.h>

#include <cmath>
#include <string>
#include <vector>

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "srs_test_helpers.h"
#include "zekct_p.h"

using srstest::CreateCT;
using srstest::CTPtr;
using srstest::ErrorCollector;
using srstest::SRSFromEPSG;
using srstest::TestContext;

namespace
{

std::string OptionsKey(const ZEKCoordinateTransformationOptions &oOptions)
{
    return ZEKProjCT::MakePoolKey(nullptr, nullptr, nullptr, nullptr, oOptions);
}

ZEKProjCT *AsProjCT(const CTPtr &poCT)
{
    return dynamic_cast<ZEKProjCT *>(poCT.get());
}

/* A transformation made now, not one kept from an earlier test. */
CTPtr CreateFreshCT(const ZEKSpatialReference *poSource,
                    const ZEKSpatialReference *poTarget,
                    const ZEKCoordinateTransformationOptions &oOptions =
                        ZEKCoordinateTransformationOptions())
{
    ZSRClearTransformationPool();
    return CreateCT(poSource, poTarget, oOptions);
}

std::string CRSText(const ZEKSpatialReference &oSRS)
{
    return srstest::Take(ZEKProjCT::MakeCRSTextForProj(&oSRS));
}

}  // namespace

TEST(CTOptions, SetAreaOfInterest)
{
    struct Case
    {
        double adfArea[4];
        const char *pszError;  // null: accepted
    };
    const Case aCases[] = {
        {{170, -10, -170, 10}, nullptr},  // across the antimeridian
        {{-180, -90, 180, 90}, nullptr},
        {{0, 10, 1, 5}, "dfSouthLatitudeDeg should be lower than dfNorthLatitudeDeg"},
        {{-181, 0, 0, 0}, "Invalid dfWestLongitudeDeg"},
        {{0, -90.5, 0, 0}, "Invalid dfSouthLatitudeDeg"},
        {{0, 0, 180.001, 0}, "Invalid dfEastLongitudeDeg"},
        {{0, 0, 0, 91}, "Invalid dfNorthLatitudeDeg"},
        {{NAN, 0, 0, 0}, nullptr},  // no test refuses it
    };
    for (const Case &oCase : aCases)
    {
        SCOPED_TRACE(oCase.pszError ? oCase.pszError : "accepted");
        ZEKCoordinateTransformationOptions oOptions;
        const std::string osBefore = OptionsKey(oOptions);
        ErrorCollector oErrors;
        const bool bRet = oOptions.SetAreaOfInterest(
            oCase.adfArea[0], oCase.adfArea[1], oCase.adfArea[2], oCase.adfArea[3]);
        EXPECT_EQ(bRet, oCase.pszError == nullptr);
        if (oCase.pszError)
        {
            ASSERT_EQ(oErrors.aoErrors.size(), 1U);
            EXPECT_EQ(oErrors.aoErrors[0].type, QE_Failure);
            EXPECT_EQ(oErrors.aoErrors[0].no, QOXE_Generic);
            EXPECT_EQ(oErrors.aoErrors[0].msg, oCase.pszError);
            EXPECT_EQ(OptionsKey(oOptions), osBefore);
        }
        else
        {
            EXPECT_TRUE(oErrors.aoErrors.empty());
            EXPECT_NE(OptionsKey(oOptions), osBefore);
        }
    }
}

TEST(CTOptions, ValuesCopiesAndKey)
{
    ZEKCoordinateTransformationOptions oDefault;
    EXPECT_EQ(OptionsKey(oDefault), "nullnull0"
                                    "0.0000000.0000000.0000000.000000"
                                    "01-1.000000"
                                    "00.000000"
                                    "00.000000"
                                    "0");

    ZEKCoordinateTransformationOptions oOptions;
    oOptions.SetAreaOfInterest(170, -10.5, -170, 10);
    oOptions.SetCoordinateOperation("+proj=affine +xoff=1", true);
    oOptions.SetBallparkAllowed(false);
    oOptions.SetDesiredAccuracy(2.5);
    oOptions.SetSourceCenterLong(180);
    oOptions.SetTargetCenterLong(-90.1234567);
    const std::string osKey = OptionsKey(oOptions);
    EXPECT_EQ(osKey, "nullnull1"
                     "170.000000-10.500000-170.00000010.000000"
                     "+proj=affine +xoff=110"
                     "2.500000"
                     "1180.000000"
                     "1-90.123457"
                     "0");

    // Copies are independent.
    ZEKCoordinateTransformationOptions oCopy(oOptions);
    EXPECT_EQ(OptionsKey(oCopy), osKey);
    oCopy.SetCoordinateOperation(nullptr, false);
    EXPECT_EQ(OptionsKey(oOptions), osKey);
    EXPECT_NE(OptionsKey(oCopy), osKey);
    oCopy = oOptions;
    EXPECT_EQ(OptionsKey(oCopy), osKey);
    oCopy = *&oCopy;
    EXPECT_EQ(OptionsKey(oCopy), osKey);

    // Centre longitudes that differ beyond the sixth decimal share a key.
    ZEKCoordinateTransformationOptions oClose(oOptions);
    oClose.SetTargetCenterLong(-90.12345670001);
    EXPECT_EQ(OptionsKey(oClose), osKey);

    // Check with inverse is read when the options are made.
    {
        QOXConfigOptionSetter oSetter("CHECK_WITH_INVERT_PROJ", "YES", false);
        ZEKCoordinateTransformationOptions oChecking;
        const std::string osCheckingKey = OptionsKey(oChecking);
        EXPECT_EQ(osCheckingKey.back(), '1');
        ZEKCoordinateTransformationOptions oAssigned;
        oAssigned = oChecking;
        EXPECT_EQ(OptionsKey(oAssigned).back(), '1');
    }
    EXPECT_EQ(OptionsKey(ZEKCoordinateTransformationOptions()).back(), '0');
}

TEST(CTCreate, CRSTextForProj)
{
    auto poUTM = SRSFromEPSG(32631);
    EXPECT_EQ(CRSText(*poUTM), "EPSG:32631");
    auto poTrad = SRSFromEPSG(4326, ZAMS_TRADITIONAL_GIS_ORDER);
    EXPECT_EQ(CRSText(*poTrad), "EPSG:4326");
    ZEKSpatialReference oESRI;
    ASSERT_EQ(oESRI.SetFromUserInput("ESRI:102100"), ZEKERR_NONE);
    EXPECT_EQ(CRSText(oESRI), "ESRI:102100");

    {
        QOXConfigOptionSetter oSetter("ZEK_CT_PREFER_OFFICIAL_SRS_DEF", "NO", false);
        EXPECT_EQ(CRSText(*poUTM).rfind("PROJCRS[", 0), 0U);
    }

    // An edited definition keeps its identifier but is no longer the code.
    ZEK_SRSNode *poCentralMeridian = nullptr;
    ZEK_SRSNode *poPROJCS = poUTM->GetAttrNode("PROJCS");
    ASSERT_NE(poPROJCS, nullptr);
    for (int i = 0; i < poPROJCS->GetChildCount(); i++)
    {
        ZEK_SRSNode *poChild = poPROJCS->GetChild(i);
        if (EQUAL(poChild->GetValue(), "PARAMETER") &&
            EQUAL(poChild->GetChild(0)->GetValue(), "central_meridian"))
            poCentralMeridian = poChild->GetChild(1);
    }
    ASSERT_NE(poCentralMeridian, nullptr);
    poCentralMeridian->SetValue("4");
    EXPECT_STREQ(poUTM->GetAuthorityCode(nullptr), "32631");
    const std::string osEdited = CRSText(*poUTM);
    EXPECT_EQ(osEdited.rfind("PROJCRS[", 0), 0U) << osEdited;
    EXPECT_NE(osEdited.find("4,"), std::string::npos);

    // A PROJ string kept in an EXTENSION is handed over as a PROJ string.
    ZEKSpatialReference oMerc(
        "PROJCS[\"merc\",GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\","
        "6378137,298.257223563]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\","
        "0.0174532925199433]],PROJECTION[\"Mercator_1SP\"],"
        "PARAMETER[\"central_meridian\",0],PARAMETER[\"scale_factor\",1],"
        "PARAMETER[\"false_easting\",0],PARAMETER[\"false_northing\",0],"
        "UNIT[\"metre\",1],EXTENSION[\"PROJ4\",\"+proj=merc +a=6378137 "
        "+b=6378137 +lat_ts=0 +lon_0=0 +x_0=0 +y_0=0 +k=1 +units=m "
        "+nadgrids=@null +wktext +no_defs\"]]");
    const std::string osMerc = CRSText(oMerc);
    EXPECT_EQ(osMerc.rfind("+proj=merc", 0), 0U) << osMerc;
    EXPECT_EQ(osMerc.size() - osMerc.rfind(" +type=crs"), strlen(" +type=crs"));

    // A CRS bound to WGS 84 by the database's default transformation keeps
    // the binding only when asked to.
    auto poBound = SRSFromEPSG(4314);
    ASSERT_EQ(poBound->AddGuessedTOWGS84(), ZEKERR_NONE);
    EXPECT_EQ(CRSText(*poBound), "EPSG:4314");
    {
        QOXConfigOptionSetter oSetter("ZSR_CT_USE_DEFAULT_EPSG_TOWGS84", "YES", false);
        EXPECT_EQ(CRSText(*poBound).rfind("BOUNDCRS[", 0), 0U);
        EXPECT_EQ(CRSText(*SRSFromEPSG(4314)), "EPSG:4314");
    }

    // Nothing reported during the export reaches the caller.
    QOXErrorReset();
    ZEKSpatialReference oLocal(srstest::LOCAL_CS_WKT);
    ErrorCollector oErrors;
    EXPECT_FALSE(CRSText(oLocal).empty());
    EXPECT_TRUE(oErrors.aoErrors.empty());
    EXPECT_EQ(QOXGetLastErrorNo(), 0);
}

TEST(CTCreate, NullReferencesNeedACoordinateOperation)
{
    auto poWGS84 = SRSFromEPSG(4326);
    {
        ErrorCollector oErrors;
        EXPECT_EQ(CreateCT(poWGS84.get(), nullptr), nullptr);
        EXPECT_EQ(CreateCT(nullptr, nullptr), nullptr);
        ASSERT_EQ(oErrors.aoErrors.size(), 2U);
        EXPECT_EQ(oErrors.aoErrors[0].msg,
                  "ZEKProjCT::Initialize(): if source and/or target CRS are null, "
                  "a coordinate operation must be specified");
    }

    ZEKCoordinateTransformationOptions oOptions;
    oOptions.SetCoordinateOperation("+proj=affine +xoff=10 +yoff=20", false);
    CTPtr poCT = CreateCT(poWGS84.get(), nullptr, oOptions);
    ASSERT_NE(poCT, nullptr);
    EXPECT_EQ(poCT->GetTargetCS(), nullptr);
    ASSERT_NE(poCT->GetSourceCS(), nullptr);
    EXPECT_NE(poCT->GetSourceCS(), poWGS84.get());  // a clone
    double x = 1;
    double y = 2;
    ASSERT_TRUE(poCT->Transform(1, &x, &y));
    EXPECT_DOUBLE_EQ(x, 11);
    EXPECT_DOUBLE_EQ(y, 22);

    // Reversed, and without any reference.
    oOptions.SetCoordinateOperation("+proj=affine +xoff=10 +yoff=20", true);
    CTPtr poReverse = CreateCT(nullptr, nullptr, oOptions);
    ASSERT_NE(poReverse, nullptr);
    x = 1;
    y = 2;
    ASSERT_TRUE(poReverse->Transform(1, &x, &y));
    EXPECT_DOUBLE_EQ(x, -9);
    EXPECT_DOUBLE_EQ(y, -18);

    // Its inverse goes the other way.
    std::unique_ptr<ZEKCoordinateTransformation> poInverse(poReverse->GetInverse());
    ASSERT_NE(poInverse, nullptr);
    ASSERT_TRUE(poInverse->Transform(1, &x, &y));
    EXPECT_DOUBLE_EQ(x, 1);
    EXPECT_DOUBLE_EQ(y, 2);

    ErrorCollector oErrors;
    oOptions.SetCoordinateOperation("not an operation", false);
    EXPECT_EQ(CreateCT(poWGS84.get(), poWGS84.get(), oOptions), nullptr);
    ASSERT_FALSE(oErrors.aoErrors.empty());
    EXPECT_EQ(oErrors.aoErrors.back().no, QOXE_Unsupported);
    EXPECT_EQ(oErrors.aoErrors.back().msg, "Cannot instantiate pipeline not an operation");
}

TEST(CTCreate, EquivalentReferencesPassPointsThrough)
{
    auto poA = SRSFromEPSG(4326, ZAMS_TRADITIONAL_GIS_ORDER);
    ZEKSpatialReference oB;
    oB.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    ASSERT_EQ(oB.SetFromUserInput("urn:ogc:def:crs:EPSG::4326"), ZEKERR_NONE);
    CTPtr poCT = CreateFreshCT(poA.get(), &oB);
    ASSERT_NE(poCT, nullptr);
    EXPECT_TRUE(AsProjCT(poCT)->IsNoTransform());
    double adfX[2] = {-170, 1000};
    double adfY[2] = {10, 2000};
    int anCodes[2] = {-1, -1};
    EXPECT_EQ(poCT->TransformWithErrorCodes(2, adfX, adfY, nullptr, nullptr, anCodes), 1);
    EXPECT_EQ(adfX[1], 1000);
    EXPECT_EQ(adfY[1], 2000);
    EXPECT_EQ(anCodes[0], 0);
    EXPECT_EQ(anCodes[1], 0);

    // A wrap centre makes the transformation work on the points.
    {
        QOXConfigOptionSetter oSetter("CENTER_LONG", "180", false);
        CTPtr poWrapping = CreateFreshCT(poA.get(), &oB);
        EXPECT_FALSE(AsProjCT(poWrapping)->IsNoTransform());
        double x = -170;
        double y = 10;
        ASSERT_TRUE(poWrapping->Transform(1, &x, &y));
        EXPECT_NEAR(x, 190, 1e-9);
    }
    ZEKCoordinateTransformationOptions oOptions;
    oOptions.SetTargetCenterLong(180);
    CTPtr poWrapping = CreateFreshCT(poA.get(), &oB, oOptions);
    EXPECT_FALSE(AsProjCT(poWrapping)->IsNoTransform());
    double x = -170;
    double y = 10;
    ASSERT_TRUE(poWrapping->Transform(1, &x, &y));
    EXPECT_NEAR(x, 190, 1e-9);
    EXPECT_NEAR(y, 10, 1e-9);

    // Different data axis orders: the points are swapped.
    auto poCompliant = SRSFromEPSG(4326);
    CTPtr poSwap = CreateFreshCT(poA.get(), poCompliant.get());
    EXPECT_FALSE(AsProjCT(poSwap)->IsNoTransform());
    x = 2;
    y = 49;
    ASSERT_TRUE(poSwap->Transform(1, &x, &y));
    EXPECT_NEAR(x, 49, 1e-12);
    EXPECT_NEAR(y, 2, 1e-12);
    ZSRClearTransformationPool();
}

TEST(CTCreate, WebMercatorShortcutDecision)
{
    auto po3857 = SRSFromEPSG(3857);
    auto poWGS84Trad = SRSFromEPSG(4326, ZAMS_TRADITIONAL_GIS_ORDER);
    auto poWGS84 = SRSFromEPSG(4326);
    auto poUTM = SRSFromEPSG(32631);
    ZEKSpatialReference oMercProj4;
    ASSERT_EQ(oMercProj4.SetFromUserInput(
                  "+proj=merc +a=6378137 +b=6378137 +lat_ts=0.0 +lon_0=0.0 "
                  "+x_0=0.0 +y_0=0 +k=1.0 +units=m +nadgrids=@null +wktext "
                  "+no_defs"),
              ZEKERR_NONE);
    ZEKSpatialReference oMercNoGrid;
    ASSERT_EQ(oMercNoGrid.SetFromUserInput(
                  "+proj=merc +a=6378137 +b=6378137 +lat_ts=0 +lon_0=0 +x_0=0 "
                  "+y_0=0 +k=1 +units=m +no_defs"),
              ZEKERR_NONE);
    ZEKSpatialReference oLongLat;
    ASSERT_EQ(oLongLat.SetFromUserInput("+proj=longlat +datum=WGS84 +no_defs"),
              ZEKERR_NONE);
    ZEKSpatialReference oLongLatTowgs84;
    ASSERT_EQ(oLongLatTowgs84.SetFromUserInput(
                  "+proj=longlat +ellps=WGS84 +towgs84=0,0,0,0,0,0,0 +no_defs"),
              ZEKERR_NONE);

    struct Case
    {
        const ZEKSpatialReference *poSource;
        const ZEKSpatialReference *poTarget;
        bool bShortcut;
    };
    const Case aCases[] = {
        {po3857.get(), poWGS84Trad.get(), true},
        {po3857.get(), poWGS84.get(), false},  // latitude first in the data
        {poUTM.get(), poWGS84Trad.get(), false},
        {poWGS84Trad.get(), po3857.get(), false},
        {&oMercProj4, &oLongLat, true},
        {&oMercProj4, &oLongLatTowgs84, true},
        {&oMercNoGrid, &oLongLat, false},
        {&oMercProj4, poWGS84Trad.get(), true},
    };
    for (size_t i = 0; i < sizeof(aCases) / sizeof(aCases[0]); i++)
    {
        SCOPED_TRACE(i);
        CTPtr poCT = CreateCT(aCases[i].poSource, aCases[i].poTarget);
        ASSERT_NE(poCT, nullptr);
        EXPECT_EQ(AsProjCT(poCT)->UsesWebMercatorShortcut(), aCases[i].bShortcut);
    }

    // Never with a coordinate operation.
    ZEKCoordinateTransformationOptions oOptions;
    oOptions.SetCoordinateOperation("+proj=noop", false);
    CTPtr poCT = CreateCT(po3857.get(), poWGS84Trad.get(), oOptions);
    EXPECT_FALSE(AsProjCT(poCT)->UsesWebMercatorShortcut());

    // The shortcut gives PROJ's answer.
    CTPtr poShortcut = CreateCT(po3857.get(), poWGS84Trad.get());
    PJ *pj = proj_create_crs_to_crs(TestContext(), "EPSG:3857", "EPSG:4326", nullptr);
    ASSERT_NE(pj, nullptr);
    for (double dfX = -20037508.34; dfX <= 20037508.34; dfX += 1234567.8)
    {
        for (double dfY = -19000000; dfY <= 19000000; dfY += 987654.3)
        {
            double x = dfX;
            double y = dfY;
            ASSERT_TRUE(poShortcut->Transform(1, &x, &y));
            const PJ_COORD res =
                proj_trans(pj, PJ_FWD, proj_coord(dfX, dfY, 0, HUGE_VAL));
            EXPECT_NEAR(x, res.xy.y, 1e-9);
            EXPECT_NEAR(y, res.xy.x, 1e-9);
        }
    }
    proj_destroy(pj);
    ZSRClearTransformationPool();
}

TEST(CTCreate, SelectionMode)
{
    auto poSource = SRSFromEPSG(4314);
    auto poTarget = SRSFromEPSG(4258);
    struct Case
    {
        const char *pszOption;
        const char *pszValue;
        ZEKProjCT::Selection eExpected;
        const char *pszWarning;
    };
    const Case aCases[] = {
        {"ZEK_CT_OP_SELECTION", "best_accuracy", ZEKProjCT::Selection::BEST_ACCURACY,
         nullptr},
        {"ZEK_CT_OP_SELECTION", "FIRST_MATCHING", ZEKProjCT::Selection::FIRST_MATCHING,
         nullptr},
        {"ZEK_CT_OP_SELECTION", "Proj", ZEKProjCT::Selection::PROJ, nullptr},
        {"ZEK_CT_OP_SELECTION", "FOO", ZEKProjCT::Selection::PROJ,
         "ZEK_CT_OP_SELECTION=FOO not supported"},
        {"ZSR_USE_APPROX_TMERC", "YES", ZEKProjCT::Selection::BEST_ACCURACY, nullptr},
        {"ZSR_USE_APPROX_TMERC", "NO", ZEKProjCT::Selection::PROJ, nullptr},
    };
    for (const Case &oCase : aCases)
    {
        SCOPED_TRACE(std::string(oCase.pszOption) + "=" + oCase.pszValue);
        QOXConfigOptionSetter oSetter(oCase.pszOption, oCase.pszValue, false);
        ErrorCollector oErrors;
        CTPtr poCT = CreateFreshCT(poSource.get(), poTarget.get());
        ASSERT_NE(poCT, nullptr);
        EXPECT_EQ(AsProjCT(poCT)->GetSelection(), oCase.eExpected);
        const std::vector<std::string> aosWarnings = oErrors.Messages(QE_Warning);
        if (oCase.pszWarning)
        {
            ASSERT_EQ(aosWarnings.size(), 1U);
            EXPECT_EQ(aosWarnings[0], oCase.pszWarning);
            EXPECT_EQ(oErrors.aoErrors[0].no, QOXE_Unsupported);
        }
        else
        {
            EXPECT_TRUE(aosWarnings.empty());
        }
        // Either way the points are transformed.
        double x = 50;
        double y = 10;
        EXPECT_TRUE(poCT->Transform(1, &x, &y));
    }
    ZSRClearTransformationPool();
}

TEST(CTCreate, DifferentEpochsWarn)
{
    auto poSource = SRSFromEPSG(7912);  // ITRF2014, dynamic
    auto poTarget = SRSFromEPSG(7912);
    ASSERT_TRUE(poSource->IsDynamic());
    poSource->SetCoordinateEpoch(2020.0);
    poTarget->SetCoordinateEpoch(2021.0);
    ErrorCollector oErrors;
    CTPtr poCT = CreateFreshCT(poSource.get(), poTarget.get());
    ASSERT_NE(poCT, nullptr);
    const std::vector<std::string> aosWarnings = oErrors.Messages(QE_Warning);
    ASSERT_EQ(aosWarnings.size(), 1U);
    EXPECT_EQ(aosWarnings[0],
              "Coordinate transformation between different epochs are not "
              "currently supported");
    ZSRClearTransformationPool();
}

TEST(CTCreate, CloneAndInverse)
{
    auto poUTM = SRSFromEPSG(32660);
    auto poWGS84 = SRSFromEPSG(4326, ZAMS_TRADITIONAL_GIS_ORDER);
    ZEKCoordinateTransformationOptions oOptions;
    oOptions.SetTargetCenterLong(180);
    CTPtr poCT = CreateFreshCT(poUTM.get(), poWGS84.get(), oOptions);
    ASSERT_NE(poCT, nullptr);

    // East of the antimeridian: longitudes above 180 with the centre at 180.
    const double dfEasting = 900000;
    const double dfNorthing = 5000000;
    double x = dfEasting;
    double y = dfNorthing;
    ASSERT_TRUE(poCT->Transform(1, &x, &y));
    EXPECT_GT(x, 180);
    EXPECT_LT(x, 190);

    std::unique_ptr<ZEKCoordinateTransformation> poInverse(poCT->GetInverse());
    ASSERT_NE(poInverse, nullptr);
    EXPECT_EQ(poInverse->GetSourceCS()->GetDataAxisToSRSAxisMapping(),
              (std::vector<int>{2, 1}));
    ASSERT_TRUE(poInverse->Transform(1, &x, &y));
    EXPECT_NEAR(x, dfEasting, 1e-6);
    EXPECT_NEAR(y, dfNorthing, 1e-6);

    // The inverse of the inverse goes forward again, with the centre on the
    // target side.
    std::unique_ptr<ZEKCoordinateTransformation> poForward(poInverse->GetInverse());
    ASSERT_NE(poForward, nullptr);
    ASSERT_TRUE(poForward->Transform(1, &x, &y));
    EXPECT_GT(x, 180);

    // A clone is a separate object that transforms alike.
    std::unique_ptr<ZEKCoordinateTransformation> poClone(poCT->Clone());
    ASSERT_NE(poClone, nullptr);
    EXPECT_NE(poClone->GetSourceCS(), poCT->GetSourceCS());
    double x2 = dfEasting;
    double y2 = dfNorthing;
    ASSERT_TRUE(poClone->Transform(1, &x2, &y2));
    double x3 = dfEasting;
    double y3 = dfNorthing;
    ASSERT_TRUE(poCT->Transform(1, &x3, &y3));
    EXPECT_EQ(x2, x3);
    EXPECT_EQ(y2, y3);

    // The inverse of a shortcut transformation is created anew.
    auto po3857 = SRSFromEPSG(3857);
    CTPtr poShortcut = CreateCT(po3857.get(), poWGS84.get());
    ASSERT_TRUE(AsProjCT(poShortcut)->UsesWebMercatorShortcut());
    std::unique_ptr<ZEKCoordinateTransformation> poShortcutInverse(
        poShortcut->GetInverse());
    ASSERT_NE(poShortcutInverse, nullptr);
    x = 2;
    y = 49;
    ASSERT_TRUE(poShortcutInverse->Transform(1, &x, &y));
    ASSERT_TRUE(poShortcut->Transform(1, &x, &y));
    EXPECT_NEAR(x, 2, 1e-9);
    EXPECT_NEAR(y, 49, 1e-9);
    ZSRClearTransformationPool();
}

TEST(CTCreate, DestroyCT)
{
    // Another kind of transformation is deleted, null is ignored.
    struct Counting : public ZEKCoordinateTransformation
    {
        int *pnDeleted;
        explicit Counting(int *pnDeletedIn) : pnDeleted(pnDeletedIn)
        {
        }
        ~Counting() override
        {
            (*pnDeleted)++;
        }
        const ZEKSpatialReference *GetSourceCS() const override
        {
            return nullptr;
        }
        const ZEKSpatialReference *GetTargetCS() const override
        {
            return nullptr;
        }
        using ZEKCoordinateTransformation::Transform;
        int Transform(int nCount, double *x, double *, double *, double *,
                      int *pabSuccess) override
        {
            for (int i = 0; i < nCount; i++)
            {
                if (pabSuccess)
                    pabSuccess[i] = x[i] >= 0;
            }
            return TRUE;
        }
        ZEKCoordinateTransformation *Clone() const override
        {
            return new Counting(pnDeleted);
        }
        ZEKCoordinateTransformation *GetInverse() const override
        {
            return nullptr;
        }
    };
    int nDeleted = 0;
    ZEKCoordinateTransformation::DestroyCT(new Counting(&nDeleted));
    EXPECT_EQ(nDeleted, 1);
    ZEKCoordinateTransformation::DestroyCT(nullptr);

    // The defaults of the abstract class.
    Counting oCT(&nDeleted);
    EXPECT_FALSE(oCT.GetEmitErrors());
    oCT.SetEmitErrors(true);
    EXPECT_FALSE(oCT.GetEmitErrors());
    double adfX[3] = {1, -1, 2};
    double adfY[3] = {0, 0, 0};
    int anCodes[3] = {7, 7, 7};
    EXPECT_EQ(oCT.TransformWithErrorCodes(3, adfX, adfY, nullptr, nullptr, anCodes), 1);
    EXPECT_EQ(anCodes[0], 0);
    EXPECT_EQ(anCodes[1], -1);
    EXPECT_EQ(anCodes[2], 0);
    // The three-dimensional form says whether every point succeeded.
    EXPECT_EQ(oCT.Transform(3, adfX, adfY), 0);
    EXPECT_EQ(oCT.Transform(1, adfX, adfY), 1);
    int abSuccess[3];
    EXPECT_EQ(oCT.Transform(3, adfX, adfY, nullptr, abSuccess), 0);
    EXPECT_EQ(abSuccess[1], 0);

    ErrorCollector oErrors;
    double adfOut[4] = {0, 0, 0, 0};
    EXPECT_EQ(oCT.TransformBounds(0, 0, 1, 1, &adfOut[0], &adfOut[1], &adfOut[2],
                                  &adfOut[3], 21),
              0);
    for (double dfValue : adfOut)
        EXPECT_EQ(dfValue, HUGE_VAL);
    ASSERT_EQ(oErrors.aoErrors.size(), 1U);
    EXPECT_EQ(oErrors.aoErrors[0].msg, "TransformBounds not implemented.");

    // Handles convert without change.
    EXPECT_EQ(ZEKCoordinateTransformation::FromHandle(
                  ZEKCoordinateTransformation::ToHandle(&oCT)),
              &oCT);
    EXPECT_EQ(static_cast<void *>(ZEKCoordinateTransformation::ToHandle(&oCT)),
              static_cast<void *>(&oCT));
}
