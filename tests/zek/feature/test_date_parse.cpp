// The free-form date parser that the text setter of date fields relies on,
// and the permutation check behind field reordering.
#include "feature_test_helpers.h"

#include "zekfeature_p.h"

namespace
{

TEST(DateParse, Table)
{
    struct Case
    {
        const char *pszText;
        int bExpected;
        int nYear, nMonth, nDay, nHour, nMinute;
        float fSecond;
        int nTZFlag;
    } const aoCases[] = {
        {"2021-03-04", 1, 2021, 3, 4, 0, 0, 0.f, 0},
        {"  2021/03/04 12:34:56.5+0530", 1, 2021, 3, 4, 12, 34, 56.5f, 122},
        {"04-03-01", 1, 2004, 3, 1, 0, 0, 0.f, 0},
        {"75/1/2", 1, 1975, 1, 2, 0, 0, 0.f, 0},
        {"12:30:00", 1, 0, 0, 0, 12, 30, 0.f, 0},
        {"2021-13-01", 0, 0, 0, 0, 0, 0, 0.f, 0},
        {"2021-02-30", 1, 2021, 2, 30, 0, 0, 0.f, 0},
        {"2021-03-04T10:20", 1, 2021, 3, 4, 10, 20, 0.f, 0},
        {"2021-03-04Z", 1, 2021, 3, 4, 0, 0, 0.f, 0},
        {"+2021-03-04", 0, 0, 0, 0, 0, 0, 0.f, 0},
        {"12:30 -05:00", 0, 0, 0, 0, 0, 0, 0.f, 0},
        {"2021-03-04 10:20:30 +01:10", 1, 2021, 3, 4, 10, 20, 30.f, 0},
        {"2021-03-04 10:20:30Z", 1, 2021, 3, 4, 10, 20, 30.f, 100},
        {"2021-03-04 10:20:30 -05", 1, 2021, 3, 4, 10, 20, 30.f, 80},
        {"2021-03-04 10:20:30-02:30", 1, 2021, 3, 4, 10, 20, 30.f, 90},
        {"2021-03-04 10:20:30+130", 1, 2021, 3, 4, 10, 20, 30.f, 106},
        {"2021-03-04 24:00:00", 0, 0, 0, 0, 0, 0, 0.f, 0},
        {"2021-03-04 10:60", 0, 0, 0, 0, 0, 0, 0.f, 0},
        {"2021-03-04 10:20:61", 0, 0, 0, 0, 0, 0, 0.f, 0},
        {"2021-03-04 10:20:60", 1, 2021, 3, 4, 10, 20, 60.f, 0},
        {"2021-03-04x", 0, 0, 0, 0, 0, 0, 0.f, 0},
        {"-0044-03-15", 1, -44, 3, 15, 0, 0, 0.f, 0},
        {"hello", 0, 0, 0, 0, 0, 0, 0.f, 0},
        {"", 0, 0, 0, 0, 0, 0, 0.f, 0},
    };
    for (const Case &oCase : aoCases)
    {
        ZEKField sField;
        ZEK_RawField_SetUnset(&sField);
        const int bResult = ZEKParseDate(oCase.pszText, &sField, 0);
        EXPECT_EQ(bResult, oCase.bExpected) << oCase.pszText;
        if (!oCase.bExpected)
            continue;
        EXPECT_EQ(sField.Date.Year, oCase.nYear) << oCase.pszText;
        EXPECT_EQ(sField.Date.Month, oCase.nMonth) << oCase.pszText;
        EXPECT_EQ(sField.Date.Day, oCase.nDay) << oCase.pszText;
        EXPECT_EQ(sField.Date.Hour, oCase.nHour) << oCase.pszText;
        EXPECT_EQ(sField.Date.Minute, oCase.nMinute) << oCase.pszText;
        EXPECT_EQ(sField.Date.Second, oCase.fSecond) << oCase.pszText;
        EXPECT_EQ(sField.Date.TZFlag, oCase.nTZFlag) << oCase.pszText;
        EXPECT_EQ(sField.Date.Reserved, 0) << oCase.pszText;
    }
}

TEST(DateParse, YearOutOfRange)
{
    ErrorCollector oErrors;
    ZEKField sField;
    EXPECT_FALSE(ZEKParseDate("40000-01-01", &sField, 0));
    EXPECT_EQ(oErrors.single(), "Years < -32768 or > 32767 are not supported");
    EXPECT_EQ(oErrors.errors()[0].no, QOXE_Unsupported);
}

TEST(DateParse, Permutations)
{
    const int anGood[] = {2, 0, 1};
    EXPECT_EQ(ZEKCheckPermutation(anGood, 3), ZEKERR_NONE);
    EXPECT_EQ(ZEKCheckPermutation(nullptr, 0), ZEKERR_NONE);

    ErrorCollector oErrors;
    const int anDup[] = {0, 0};
    EXPECT_EQ(ZEKCheckPermutation(anDup, 2), ZEKERR_FAILURE);
    EXPECT_EQ(oErrors.single(), "Array is not a permutation of [0,1]");
    oErrors.clear();
    const int anBad[] = {0, 5};
    EXPECT_EQ(ZEKCheckPermutation(anBad, 2), ZEKERR_FAILURE);
    EXPECT_EQ(oErrors.single(), "Bad value for element 1");
    EXPECT_EQ(oErrors.errors()[0].no, QOXE_BadArgument);
}

}  // namespace
