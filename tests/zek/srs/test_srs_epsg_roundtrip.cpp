// Every CRS of the EPSG authority in PROJ's database goes through the text
// forms: read from WKT2, written as WKT1, WKT2, PROJJSON and a PROJ string,
// and read back. WKT2 and PROJJSON must be PROJ's own text for the code.
//
// WKT2 does not carry everything PROJ's database object holds (identifiers
// of datum ensemble members, for one), so a reference read from WKT2 text
// writes a PROJJSON that is only equivalent. A reference imported by its
// EPSG code holds the database object and writes PROJ's own texts.
//
// The full loop runs when VOXA_SRS_ALL_EPSG is set to YES; otherwise a
// deterministic sample of the codes keeps the suite fast.
#include <gtest/gtest.h>

#include <proj.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "srs_test_helpers.h"

using srstest::Take;
using srstest::TestContext;

namespace
{

std::vector<std::string> EPSGCrsCodes()
{
    std::vector<std::string> aosCodes;
    PROJ_STRING_LIST codes =
        proj_get_codes_from_database(TestContext(), "EPSG", PJ_TYPE_CRS, true);
    for (auto iter = codes; iter && *iter; ++iter)
        aosCodes.emplace_back(*iter);
    proj_string_list_destroy(codes);
    return aosCodes;
}

bool RunAllCodes()
{
    const char *pszAll = getenv("VOXA_SRS_ALL_EPSG");
    return pszAll != nullptr && QOXTestBool(pszAll);
}

std::string ExportWith(const ZEKSpatialReference &oSRS,
                       std::initializer_list<const char *> aosOptions,
                       ZEKErrorCode *peErr)
{
    std::vector<const char *> apszOptions(aosOptions);
    apszOptions.push_back(nullptr);
    char *pszOut = nullptr;
    *peErr = oSRS.exportToWkt(&pszOut, apszOptions.data());
    return Take(pszOut);
}

/* What PROJ itself writes after reading the WKT2 text: for a few CRSs its
 * reader does not give back the database object (an ensemble read as a
 * datum, for one). */
std::string PROJReexport(const std::string &osWKT2)
{
    PJ *pj = proj_create(TestContext(), osWKT2.c_str());
    const char *const apszOptions[] = {"MULTILINE=NO", nullptr};
    const char *pszWKT = pj ? proj_as_wkt(TestContext(), pj, PJ_WKT2_2019, apszOptions)
                            : nullptr;
    std::string osRet(pszWKT ? pszWKT : "");
    proj_destroy(pj);
    return osRet;
}

/* The code as the database has it: deprecated codes are not replaced. */
ZEKErrorCode ImportCode(ZEKSpatialReference &oSRS, const std::string &osCode)
{
    QOXConfigOptionSetter oKeepDeprecated("ZSR_USE_NON_DEPRECATED", "NO", false);
    return oSRS.importFromEPSG(atoi(osCode.c_str()));
}

struct RoundTripStats
{
    int nCodes = 0;
    int nWKT1 = 0;
    int nProj4 = 0;
    std::vector<std::string> aosFailures;
};

/* Runs one code through every form; failures are collected, not
 * asserted, so that one report lists them all. */
void RoundTripOne(const std::string &osCode, RoundTripStats &oStats)
{
    PJ_CONTEXT *ctx = TestContext();
    PJ *pjRef = proj_create_from_database(ctx, "EPSG", osCode.c_str(),
                                          PJ_CATEGORY_CRS, false, nullptr);
    if (pjRef == nullptr)
    {
        oStats.aosFailures.push_back(osCode + ": PROJ cannot build it");
        return;
    }
    oStats.nCodes++;
    const char *const apszRefOptions[] = {"MULTILINE=NO", nullptr};
    const std::string osRefWKT2 =
        proj_as_wkt(ctx, pjRef, PJ_WKT2_2019, apszRefOptions);

    const auto Fail = [&](const std::string &osWhat)
    { oStats.aosFailures.push_back(osCode + ": " + osWhat); };

    ZEKSpatialReference oSRS;
    if (oSRS.importFromWkt(osRefWKT2.c_str()) != ZEKERR_NONE)
    {
        Fail("WKT2 import");
        proj_destroy(pjRef);
        return;
    }

    // WKT2: PROJ's text, and read back into an equivalent CRS.
    ZEKErrorCode eErr;
    const std::string osWKT2 = ExportWith(oSRS, {"FORMAT=WKT2_2019"}, &eErr);
    if (eErr != ZEKERR_NONE)
        Fail("WKT2 export");
    else if (osWKT2 != osRefWKT2 && osWKT2 != PROJReexport(osRefWKT2))
        Fail("WKT2 differs from PROJ's");
    ZEKSpatialReference oBack;
    if (oBack.importFromWkt(osWKT2.c_str()) != ZEKERR_NONE)
        Fail("WKT2 re-import");
    else
    {
        const std::string osAgain = ExportWith(oBack, {"FORMAT=WKT2_2019"}, &eErr);
        PJ *pjBack = proj_create(ctx, osAgain.c_str());
        if (pjBack == nullptr ||
            !proj_is_equivalent_to_with_ctx(ctx, pjBack, pjRef, PJ_COMP_EQUIVALENT))
            Fail("WKT2 round trip is not equivalent");
        proj_destroy(pjBack);
    }

    // PROJJSON: equivalent once parsed.
    char *pszJSON = nullptr;
    if (oSRS.exportToPROJJSON(&pszJSON, nullptr) != ZEKERR_NONE)
        Fail("PROJJSON export");
    PJ *pjFromJSON = proj_create(ctx, Take(pszJSON).c_str());
    if (pjFromJSON == nullptr ||
        !proj_is_equivalent_to_with_ctx(ctx, pjFromJSON, pjRef, PJ_COMP_EQUIVALENT))
        Fail("PROJJSON is not equivalent");
    proj_destroy(pjFromJSON);

    // From PROJ's database object: PROJ's own texts.
    ZEKSpatialReference oFromDb;
    if (ImportCode(oFromDb, osCode) != ZEKERR_NONE)
        Fail("EPSG import");
    else
    {
        if (ExportWith(oFromDb, {"FORMAT=WKT2_2019"}, &eErr) != osRefWKT2)
            Fail("WKT2 of the database object differs from PROJ's");
        pszJSON = nullptr;
        oFromDb.exportToPROJJSON(&pszJSON, nullptr);
        const char *pszRefJSON = proj_as_projjson(ctx, pjRef, nullptr);
        if (pszRefJSON == nullptr || Take(pszJSON) != pszRefJSON)
            Fail("PROJJSON differs from PROJ's");
    }

    // WKT1 and PROJ strings cannot say everything: when PROJ writes them,
    // they must read back.
    {
        QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
        const std::string osWKT1 = ExportWith(oSRS, {"FORMAT=WKT1"}, &eErr);
        if (eErr == ZEKERR_NONE)
        {
            oStats.nWKT1++;
            ZEKSpatialReference oFromWKT1;
            if (oFromWKT1.importFromWkt(osWKT1.c_str()) != ZEKERR_NONE)
                Fail("WKT1 re-import");
            else if (oFromWKT1.IsProjected() != oSRS.IsProjected() ||
                     oFromWKT1.IsGeographic() != oSRS.IsGeographic())
                Fail("WKT1 round trip changes the kind");
        }
        else if (!osWKT1.empty())
            Fail("WKT1 failure with output");

        char *pszProj4 = nullptr;
        const ZEKErrorCode eProj4Err = oSRS.exportToProj4(&pszProj4);
        const std::string osProj4 = Take(pszProj4);
        // PROJ writes vertical CRSs as "+vunits=..." alone, which it does
        // not read back.
        if (eProj4Err == ZEKERR_NONE && osProj4.find("+proj=") != std::string::npos)
        {
            oStats.nProj4++;
            ZEKSpatialReference oFromProj4;
            if (oFromProj4.importFromProj4(osProj4.c_str()) != ZEKERR_NONE)
                Fail("PROJ string re-import: " + osProj4);
        }
        QOXErrorReset();
    }

    // The node tree of every CRS reads back what it writes.
    const ZEK_SRSNode *poRoot = oSRS.GetRoot();
    if (poRoot)
    {
        char *pszNodes = nullptr;
        poRoot->exportToWkt(&pszNodes);
        ZEK_SRSNode oNode;
        const char *pszCursor = pszNodes;
        if (oNode.importFromWkt(&pszCursor) != ZEKERR_NONE)
            Fail("node tree re-read");
        VUQFree(pszNodes);
    }

    proj_destroy(pjRef);
}

}  // namespace

TEST(SRSEPSGRoundTrip, AllCodes)
{
    const std::vector<std::string> aosCodes = EPSGCrsCodes();
    ASSERT_GT(aosCodes.size(), 5000U);
    // One code in 7 (every code with VOXA_SRS_ALL_EPSG=YES).
    const size_t nStep = RunAllCodes() ? 1 : 7;

    RoundTripStats oStats;
    for (size_t i = 0; i < aosCodes.size(); i += nStep)
        RoundTripOne(aosCodes[i], oStats);

    std::string osReport;
    for (size_t i = 0; i < oStats.aosFailures.size() && i < 50; i++)
        osReport += oStats.aosFailures[i] + "\n";
    EXPECT_TRUE(oStats.aosFailures.empty())
        << oStats.aosFailures.size() << " failures, first ones:\n"
        << osReport;
    // Most CRSs have both a WKT1 and a PROJ string form.
    EXPECT_GT(oStats.nWKT1, oStats.nCodes * 9 / 10);
    EXPECT_GT(oStats.nProj4, oStats.nCodes * 8 / 10);
}

TEST(SRSEPSGRoundTrip, SameTextAsProjinfo)
{
    if (srstest::RunCommand("projinfo -q -o PROJ EPSG:4326 2>/dev/null")
            .find("+proj=longlat") == std::string::npos)
        GTEST_SKIP() << "projinfo is not available";

    const std::vector<std::string> aosCodes = EPSGCrsCodes();
    std::vector<std::string> aosSample = {"4326", "4979", "3857", "32631", "27700",
                                          "2193", "5773", "4978", "7415", "9518"};
    for (size_t i = 0; i < aosCodes.size(); i += aosCodes.size() / 30)
        aosSample.push_back(aosCodes[i]);

    for (const std::string &osCode : aosSample)
    {
        SCOPED_TRACE("EPSG:" + osCode);
        ZEKSpatialReference oSRS;
        ASSERT_EQ(ImportCode(oSRS, osCode), ZEKERR_NONE);

        ZEKErrorCode eErr;
        const std::string osWKT2 =
            ExportWith(oSRS, {"FORMAT=WKT2_2019", "MULTILINE=YES"}, &eErr);
        ASSERT_EQ(eErr, ZEKERR_NONE);
        EXPECT_EQ(osWKT2 + "\n",
                  srstest::RunCommand("projinfo -q -o WKT2_2019 EPSG:" + osCode));

        char *pszJSON = nullptr;
        ASSERT_EQ(oSRS.exportToPROJJSON(&pszJSON, nullptr), ZEKERR_NONE);
        EXPECT_EQ(Take(pszJSON) + "\n",
                  srstest::RunCommand("projinfo -q -o PROJJSON EPSG:" + osCode));
    }
}
