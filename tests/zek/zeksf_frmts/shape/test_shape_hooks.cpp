// shapelib's file hooks over the virtual file layer: offsets, the 2 GB
// rule in both variants, and failed opens.
#include "shape_test_helpers.h"

#include "qox_vuq.h"

using namespace shapetest;

namespace
{
constexpr SAOffset kLastByte = 2147483647U;

TEST(ShapeHooks, MissingFileOpensToNull)
{
    const SAHooks *psHooks = VUQShapeGetHooks(FALSE);
    EXPECT_EQ(psHooks->FOpen("/vuqmem/shape_hooks_missing.shp", "rb"),
              nullptr);
    EXPECT_NE(VUQShapeGetHooks(TRUE), psHooks);
    EXPECT_EQ(VUQShapeGetHooks(TRUE)->FRead, psHooks->FRead);
    EXPECT_EQ(psHooks->Atof("1.5"), 1.5);  // not the C locale
    SAHooks sDefault;
    VUQShapeSetupDefaultHooks(&sDefault);
    EXPECT_EQ(sDefault.FOpen, psHooks->FOpen);
}

TEST(ShapeHooks, TellFollowsSeeksAndIO)
{
    const SAHooks *psHooks = VUQShapeGetHooks(FALSE);
    const char *pszPath = "/vuqmem/shape_hooks_tell.bin";
    SAFile fp = psHooks->FOpen(pszPath, "wb+");
    ASSERT_NE(fp, nullptr);
    EXPECT_STREQ(VUQShapeGetFilename(fp), pszPath);
    EXPECT_NE(VUQShapeGetFileHandle(fp), nullptr);

    char abyData[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(psHooks->FWrite(abyData, 1, 10, fp), 10U);
    EXPECT_EQ(psHooks->FTell(fp), 10U);
    // Relative to the end: the real position of the file.
    EXPECT_EQ(psHooks->FSeek(fp, 0, SEEK_END), 0U);
    EXPECT_EQ(psHooks->FTell(fp), 10U);
    // From the start, beyond the end: the requested position.
    EXPECT_EQ(psHooks->FSeek(fp, 1000, SEEK_SET), 0U);
    EXPECT_EQ(psHooks->FTell(fp), 1000U);
    EXPECT_EQ(psHooks->FSeek(fp, 2, SEEK_SET), 0U);
    char abyRead[4] = {};
    EXPECT_EQ(psHooks->FRead(abyRead, 2, 2, fp), 2U);
    EXPECT_EQ(abyRead[0], 3);
    EXPECT_EQ(psHooks->FTell(fp), 6U);
    EXPECT_EQ(psHooks->FFlush(fp), 0);
    EXPECT_EQ(psHooks->FClose(fp), 0);
    EXPECT_EQ(psHooks->Remove(pszPath), 0);
}

// The offset is pushed near 2 GB with a seek, in a sparse temporary file.
TEST(ShapeHooks, EnforcedLimitRefusesTheByteBeyond)
{
    TempDir oDir;
    const std::string osPath = oDir / "big.dbf";
    const SAHooks *psHooks = VUQShapeGetHooks(TRUE);
    SAFile fp = psHooks->FOpen(osPath.c_str(), "wb+");
    ASSERT_NE(fp, nullptr);
    ErrorCatcher oErrors;
    ASSERT_EQ(psHooks->FSeek(fp, kLastByte - 1, SEEK_SET), 0U);
    char ch = 'x';
    // Ends exactly at byte 2147483647: written.
    EXPECT_EQ(psHooks->FWrite(&ch, 1, 1, fp), 1U);
    EXPECT_TRUE(oErrors.m_aosMsg.empty());
    EXPECT_TRUE(VUQShapeWriteMoreDataOK(fp, 0));
    // Would end at byte 2147483648: nothing written.
    EXPECT_EQ(psHooks->FWrite(&ch, 1, 1, fp), 0U);
    ASSERT_EQ(oErrors.m_aosMsg.size(), 1U);
    EXPECT_EQ(oErrors.m_aeClass[0], QE_Failure);
    EXPECT_EQ(oErrors.m_aosMsg[0],
              "2GB file size limit reached for " + osPath);
    EXPECT_FALSE(VUQShapeWriteMoreDataOK(fp, 1));
    EXPECT_EQ(psHooks->FTell(fp), kLastByte);
    psHooks->FClose(fp);
    VUQStatRecord sStat;
    ASSERT_EQ(VUQStatL(osPath.c_str(), &sStat), 0);
    EXPECT_EQ(static_cast<SAOffset>(sStat.st_size), kLastByte);
}

TEST(ShapeHooks, PlainHooksWarnOncePerFile)
{
    TempDir oDir;
    const SAHooks *psHooks = VUQShapeGetHooks(FALSE);
    ErrorCatcher oErrors;
    for (const char *pszName : {"a.shp", "b.shp"})
    {
        SAFile fp = psHooks->FOpen((oDir / pszName).c_str(), "wb+");
        ASSERT_NE(fp, nullptr);
        ASSERT_EQ(psHooks->FSeek(fp, kLastByte, SEEK_SET), 0U);
        char ch = 'x';
        EXPECT_EQ(psHooks->FWrite(&ch, 1, 1, fp), 1U);
        EXPECT_EQ(psHooks->FWrite(&ch, 1, 1, fp), 1U);
        EXPECT_TRUE(VUQShapeWriteMoreDataOK(fp, 100));
        psHooks->FClose(fp);
    }
    ASSERT_EQ(oErrors.m_aosMsg.size(), 2U);
    EXPECT_EQ(oErrors.m_aeClass[0], QE_Warning);
    EXPECT_EQ(oErrors.m_aosMsg[1],
              "2GB file size limit reached for " + (oDir / "b.shp") +
                  ". Going on, but might cause compatibility issues with "
                  "third party software");
}

TEST(ShapeHooks, ErrorHookReportsAFailure)
{
    ErrorCatcher oErrors;
    VUQShapeGetHooks(FALSE)->Error("shapelib says %s");
    ASSERT_EQ(oErrors.m_aosMsg.size(), 1U);
    EXPECT_EQ(oErrors.m_aeClass[0], QE_Failure);
    EXPECT_EQ(oErrors.m_anNum[0], 1);
    EXPECT_EQ(oErrors.m_aosMsg[0], "shapelib says %s");
}
}  // namespace
