// Validation of name=value options against the XML option lists that
// drivers publish.
#include "voxa_test_support.h"

namespace
{

using voxatest::ErrorCollector;

const char *const pszOptionList =
    "<CreationOptionList>"
    "  <Option name='BLOCKSIZE' type='int' min='16' max='4096'/>"
    "  <Option name='COUNT' type='unsigned int' max='10'/>"
    "  <Option name='SCALE' type='float' min='0.5' max='1e4'/>"
    "  <Option name='TILED' type='boolean'/>"
    "  <Option name='COMPRESS' type='string-select'>"
    "    <Value>NONE</Value><Value alias='DEFLATE'>ZIP</Value>"
    "    <Value deprecated_alias='OLDJPEG'>JPEG</Value>"
    "  </Option>"
    "  <Option name='TITLE' type='string' maxsize='5'/>"
    "  <Option name='COLOR_*' type='string'/>"
    "  <Option name='*_ALPHA' type='boolean'/>"
    "  <Option name='NEWNAME' alias='OLDNAME' type='int'/>"
    "  <Option name='OTHER' deprecated_alias='ANCIENT' type='int'/>"
    "  <Option name='UNTYPED'/>"
    "  <Option name='WEIRD' type='color'/>"
    "  <Ignored name='NOT_AN_OPTION' type='int'/>"
    "</CreationOptionList>";

struct Case
{
    const char *pszOption;
    int bExpected;
    const char *pszWarning;  // null: no warning
};

TEST(VOXAOptionList, ValuesAgainstTheirDeclaration)
{
    const Case aCases[] = {
        {"BLOCKSIZE=256", TRUE, nullptr},
        {"BLOCKSIZE=16", TRUE, nullptr},
        {"BLOCKSIZE=8", FALSE,
         "'8' is an unexpected value for BLOCKSIZE creation option that should "
         "be >= 16."},
        {"BLOCKSIZE=5000", FALSE,
         "'5000' is an unexpected value for BLOCKSIZE creation option that "
         "should be <= 4096."},
        // A value that fails its type is not tested against the bounds.
        {"BLOCKSIZE=12x", FALSE,
         "'12x' is an unexpected value for BLOCKSIZE creation option of type "
         "int."},
        {"blocksize=-5", FALSE,
         "'-5' is an unexpected value for blocksize creation option that "
         "should be >= 16."},
        {"COUNT=+3", TRUE, nullptr},
        {"COUNT=-5", FALSE,
         "'-5' is an unexpected value for COUNT creation option of type "
         "unsigned int."},
        {"SCALE=1e3", TRUE, nullptr},
        {"SCALE=1.5abc", FALSE,
         "'1.5abc' is an unexpected value for SCALE creation option of type "
         "float."},
        {"SCALE=0.25", FALSE,
         "'0.25' is an unexpected value for SCALE creation option that should "
         "be >= 0.5."},
        {"TILED=yes", TRUE, nullptr},
        {"TILED=Off", TRUE, nullptr},
        {"TILED=1", FALSE,
         "'1' is an unexpected value for TILED creation option of type "
         "boolean."},
        {"COMPRESS=zip", TRUE, nullptr},
        {"COMPRESS=DEFLATE", TRUE, nullptr},
        {"COMPRESS=oldjpeg", TRUE, nullptr},
        {"COMPRESS=LZW", FALSE,
         "'LZW' is an unexpected value for COMPRESS creation option of type "
         "string-select."},
        {"TITLE=abcde", TRUE, nullptr},
        {"TITLE=abcdef", FALSE,
         "'abcdef' is of size 6, whereas maximum size for TITLE creation option "
         "is 5."},
        {"COLOR_RED=x", TRUE, nullptr},
        {"BAND_ALPHA=YES", TRUE, nullptr},
        {"_ALPHA=YES", FALSE, "driver TEST does not support creation option _ALPHA"},
        {"OLDNAME=3", TRUE, nullptr},
        {"ANCIENT=3", TRUE, nullptr},
        {"UNTYPED=x", TRUE, "driver TEST : no type for UNTYPED creation option."},
        {"WEIRD=x", TRUE,
         "driver TEST : type 'color' for WEIRD creation option is not "
         "recognized."},
        {"NOT_AN_OPTION=1", FALSE,
         "driver TEST does not support creation option NOT_AN_OPTION"},
        {"@UNKNOWN=1", TRUE, nullptr},
        {"UNKNOWN=1", FALSE, "driver TEST does not support creation option UNKNOWN"},
        {"@BLOCKSIZE=8", FALSE,
         "'8' is an unexpected value for BLOCKSIZE creation option that should "
         "be >= 16."},
        {"NOVALUE", FALSE,
         "creation option 'NOVALUE' is not formatted with the key=value format"},
        {"VALIDATE_OPEN_OPTIONS=NO", TRUE, nullptr},
    };
    for (const Case &c : aCases)
    {
        SCOPED_TRACE(c.pszOption);
        const char *const apszOptions[] = {c.pszOption, nullptr};
        ErrorCollector oErrors;
        EXPECT_EQ(VOXACheckOptionsAgainstList(pszOptionList, apszOptions,
                                              "creation option", "driver TEST"),
                  c.bExpected);
        if (c.pszWarning == nullptr)
        {
            EXPECT_EQ(oErrors.Count(QE_Warning), 0U);
        }
        else
        {
            EXPECT_EQ(oErrors.Messages(QE_Warning),
                      std::vector<std::string>{c.pszWarning});
            for (const auto &e : oErrors.m_aoErrors)
                EXPECT_EQ(e.no, QOXE_Unsupported);
        }
    }
}

TEST(VOXAOptionList, DeprecatedAliasIsLoggedWithTheNewName)
{
    QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
    ErrorCollector oErrors;
    const char *const apszOptions[] = {"OLDNAME=3", nullptr};
    EXPECT_TRUE(VOXACheckOptionsAgainstList(pszOptionList, apszOptions,
                                            "creation option", "driver TEST"));
    EXPECT_EQ(oErrors.Debug(),
              std::vector<std::string>{
                  "Using deprecated alias 'OLDNAME'. New name is 'NEWNAME'"});
}

TEST(VOXAOptionList, SeveralOptionsAllAreChecked)
{
    const char *const apszOptions[] = {"UNKNOWN=1", "TILED=maybe", "TILED=YES",
                                       nullptr};
    ErrorCollector oErrors;
    EXPECT_FALSE(VOXACheckOptionsAgainstList(pszOptionList, apszOptions,
                                             "creation option", "driver TEST"));
    EXPECT_EQ(oErrors.Count(QE_Warning), 2U);
}

TEST(VOXAOptionList, NothingToCheckOrNothingToCheckAgainst)
{
    ErrorCollector oErrors;
    const char *const apszOptions[] = {"ANY=1", nullptr};
    const char *const apszEmpty[] = {nullptr};
    EXPECT_TRUE(VOXACheckOptionsAgainstList(nullptr, apszOptions,
                                            "creation option", "driver TEST"));
    EXPECT_TRUE(VOXACheckOptionsAgainstList(pszOptionList, nullptr,
                                            "creation option", "driver TEST"));
    EXPECT_TRUE(VOXACheckOptionsAgainstList(pszOptionList, apszEmpty,
                                            "creation option", "driver TEST"));
    EXPECT_EQ(oErrors.m_aoErrors.size(), 0U);

    // An unreadable list warns once and accepts everything.
    EXPECT_TRUE(VOXACheckOptionsAgainstList("<Unclosed", apszOptions,
                                            "open option", "driver TEST"));
    EXPECT_EQ(oErrors.Messages(QE_Warning),
              std::vector<std::string>{"Could not parse open option list of "
                                       "driver TEST. Assuming options are "
                                       "valid."});
    EXPECT_EQ(oErrors.Count(QE_Failure), 0U);
}

TEST(VOXAOptionList, ValidateOpenOptionsSilencesUnknownOpenOptionsOnly)
{
    const char *const apszOpen[] = {"VALIDATE_OPEN_OPTIONS=NO", "UNKNOWN=1",
                                    "TILED=maybe", nullptr};
    {
        ErrorCollector oErrors;
        // Unknown names are accepted; bad values of known ones are not.
        EXPECT_FALSE(VOXACheckOptionsAgainstList(pszOptionList, apszOpen,
                                                 "open option", "driver TEST"));
        EXPECT_EQ(oErrors.Messages(QE_Warning),
                  std::vector<std::string>{"'maybe' is an unexpected value for "
                                           "TILED open option of type "
                                           "boolean."});
    }
    {
        ErrorCollector oErrors;
        EXPECT_FALSE(VOXACheckOptionsAgainstList(pszOptionList, apszOpen,
                                                 "creation option",
                                                 "driver TEST"));
        EXPECT_EQ(oErrors.Count(QE_Warning), 2U);
    }
}

class VOXAOptionListDriverTest : public voxatest::VoxaCoreTest
{
};

TEST_F(VOXAOptionListDriverTest, DriverForms)
{
    VOXADriver oDriver;
    oDriver.SetDescription("DRV");
    oDriver.SetMetadataItem(VOXA_DMD_CREATIONOPTIONLIST,
                            "<CreationOptionList><Option name='A' "
                            "type='int'/></CreationOptionList>");
    oDriver.SetMetadataItem(VOXA_DMD_OPENOPTIONLIST,
                            "<OpenOptionList><Option name='O' "
                            "type='boolean'/></OpenOptionList>");
    VOXADriverH hDriver = VOXADriver::ToHandle(&oDriver);

    ErrorCollector oErrors;
    const char *const apszCreate[] = {"A=1", "APPEND_SUBDATASET=YES", nullptr};
    EXPECT_TRUE(VOXAValidateCreationOptions(hDriver, apszCreate));
    const char *const apszBad[] = {"B=1", nullptr};
    EXPECT_FALSE(VOXAValidateCreationOptions(hDriver, apszBad));
    EXPECT_FALSE(VOXAValidateOpenOptions(hDriver, apszBad));
    const char *const apszOpen[] = {"O=YES", nullptr};
    EXPECT_TRUE(VOXAValidateOpenOptions(hDriver, apszOpen));
    EXPECT_EQ(oErrors.Messages(QE_Warning),
              (std::vector<std::string>{
                  "driver DRV does not support creation option B",
                  "driver DRV does not support open option B"}));

    EXPECT_FALSE(VOXAValidateCreationOptions(nullptr, apszCreate));
    EXPECT_FALSE(VOXAValidateOpenOptions(nullptr, apszOpen));
    EXPECT_EQ(oErrors.Messages(QE_Failure),
              (std::vector<std::string>{
                  "Pointer 'hDriver' is NULL in 'VOXAValidateCreationOptions'.\n",
                  "Pointer 'hDriver' is NULL in 'VOXAValidateOpenOptions'.\n"}));
}

}  // namespace
