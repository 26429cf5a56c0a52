// Dictionary files: include chains, and what an include that cannot be
// followed does to the search.
#include <gtest/gtest.h>

#include <string>

#include "qox_conv.h"
#include "qox_vuq.h"
#include "srs_test_helpers.h"

namespace
{

constexpr const char *DICT_DIR = "/vuqmem/srs_dict_includes";

std::string Path(const char *pszName)
{
    return std::string(DICT_DIR) + "/" + pszName;
}

std::string LocalCS(const char *pszName)
{
    return std::string("LOCAL_CS[\"") + pszName + "\",UNIT[\"metre\",1]]";
}

}  // namespace

TEST(SRSDict, IncludeChains)
{
    // a.wkt and b.wkt include each other; the search still ends, and a
    // record after the loop is found.
    ASSERT_TRUE(srstest::WriteTextFile(Path("a.wkt"),
                                       "include missing.wkt\n"
                                       "include  b.wkt\n"  // the name keeps its blank
                                       "include b.wkt\n"
                                       "10," + LocalCS("a10") + "\n"));
    ASSERT_TRUE(srstest::WriteTextFile(Path("b.wkt"),
                                       "INCLUDE a.wkt\n"
                                       "20," + LocalCS("b20") + "\n"
                                       "30,PROJCS[broken\n"));
    QOXPushFinderLocation(DICT_DIR);

    struct Case
    {
        const char *pszCode;
        ZEKErrorCode eExpected;
        const char *pszExpectedName;
    };
    const Case aCases[] = {
        {"10", ZEKERR_NONE, "a10"},
        {"20", ZEKERR_NONE, "b20"},
        {"30", ZEKERR_CORRUPT_DATA, nullptr},
        {"40", ZEKERR_UNSUPPORTED_SRS, nullptr},
    };
    for (const Case &oCase : aCases)
    {
        SCOPED_TRACE(oCase.pszCode);
        ZEKSpatialReference oSRS;
        QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
        ASSERT_EQ(oSRS.importFromDict("a.wkt", oCase.pszCode), oCase.eExpected);
        if (oCase.pszExpectedName)
        {
            EXPECT_STREQ(oSRS.GetName(), oCase.pszExpectedName);
        }
    }

    // The flat form, and its null handle.
    ZEKSpatialReference oSRS;
    EXPECT_EQ(ZSRImportFromDict(ZEKSpatialReference::ToHandle(&oSRS), "b.wkt", "20"),
              ZEKERR_NONE);
    EXPECT_STREQ(oSRS.GetName(), "b20");
    {
        srstest::ErrorCollector oErrors;
        EXPECT_EQ(ZSRImportFromDict(nullptr, "b.wkt", "20"), ZEKERR_FAILURE);
        ASSERT_EQ(oErrors.aoErrors.size(), 1U);
        EXPECT_EQ(oErrors.aoErrors[0].msg,
                  "Pointer 'hSRS' is NULL in 'ZSRImportFromDict'.\n");
    }

    QOXPopFinderLocation();
    VUQUnlink(Path("a.wkt").c_str());
    VUQUnlink(Path("b.wkt").c_str());
}
