// RPC metadata extraction and the default asynchronous reader.
#include "voxa_priv.h"
#include "voxa_frmts.h"
#include "qox_error.h"
#include "qox_string.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

std::string Coeffs(int nCount, const char *pszSep, double dfBase)
{
    std::string os;
    for (int i = 0; i < nCount; i++)
    {
        if (i)
            os += pszSep;
        os += std::to_string(static_cast<int>(dfBase) + i);
    }
    return os;
}

QOXStringList FullRPC()
{
    QOXStringList aos;
    aos.SetNameValue("LINE_OFF", "100.5");
    aos.SetNameValue("SAMP_OFF", "200");
    aos.SetNameValue("LINE_NUM_COEFF", Coeffs(20, " ", 1).c_str());
    aos.SetNameValue("LINE_DEN_COEFF", Coeffs(20, ",", 100).c_str());
    aos.SetNameValue("SAMP_NUM_COEFF", Coeffs(20, ", ", 200).c_str());
    aos.SetNameValue("SAMP_DEN_COEFF", Coeffs(20, "  ", 300).c_str());
    return aos;
}

}  // namespace

TEST(RPCInfo, DefaultsSeparatorsAndCase)
{
    QOXStringList aos = FullRPC();
    VOXARPCCoefficients s;
    ASSERT_TRUE(VOXAExtractRPCInfoV2(aos.List(), &s));
    EXPECT_EQ(s.dfLINE_OFF, 100.5);
    EXPECT_EQ(s.dfSAMP_OFF, 200);
    EXPECT_EQ(s.dfLAT_OFF, 0);
    EXPECT_EQ(s.dfHEIGHT_SCALE, 1);
    EXPECT_EQ(s.dfMIN_LONG, -180);
    EXPECT_EQ(s.dfMIN_LAT, -90);
    EXPECT_EQ(s.dfMAX_LONG, 180);
    EXPECT_EQ(s.dfMAX_LAT, 90);
    EXPECT_EQ(s.dfERR_BIAS, -1);
    EXPECT_EQ(s.dfERR_RAND, -1);
    for (int i = 0; i < 20; i++)
    {
        EXPECT_EQ(s.adfLINE_NUM_COEFF[i], 1 + i);
        EXPECT_EQ(s.adfLINE_DEN_COEFF[i], 100 + i);
        EXPECT_EQ(s.adfSAMP_NUM_COEFF[i], 200 + i);
        EXPECT_EQ(s.adfSAMP_DEN_COEFF[i], 300 + i);
    }

    // Lower-case keys, comma decimals in single values.
    QOXStringList aosLower;
    for (int i = 0; i < aos.Count(); i++)
    {
        std::string os(aos[i]);
        for (size_t j = 0; j < os.find('='); j++)
            os[j] = static_cast<char>(tolower(os[j]));
        aosLower.AddString(os.c_str());
    }
    aosLower.SetNameValue("err_bias", "2,5");
    ASSERT_TRUE(VOXAExtractRPCInfoV2(aosLower.List(), &s));
    EXPECT_EQ(s.dfLINE_OFF, 100.5);
    EXPECT_EQ(s.dfERR_BIAS, 2.5);
    EXPECT_EQ(s.adfSAMP_DEN_COEFF[19], 319);

    VOXARPCCoefficientsV1 s1;
    ASSERT_TRUE(VOXAExtractRPCInfo(aos.List(), &s1));
    EXPECT_EQ(s1.dfLINE_OFF, 100.5);
    EXPECT_EQ(s1.dfMAX_LAT, 90);
}

TEST(RPCInfo, WrongCountsAndMissingItems)
{
    for (int nCount : {19, 21})
    {
        QOXStringList aos = FullRPC();
        aos.SetNameValue("LINE_NUM_COEFF", Coeffs(nCount, " ", 1).c_str());
        VOXARPCCoefficients s;
        ASSERT_TRUE(VOXAExtractRPCInfoV2(aos.List(), &s)) << nCount;
        for (int i = 0; i < 20; i++)
            EXPECT_EQ(s.adfLINE_NUM_COEFF[i], 0.0);
        EXPECT_EQ(s.adfLINE_DEN_COEFF[0], 100);
    }

    VOXARPCCoefficients s;
    QOXErrorReset();
    EXPECT_FALSE(VOXAExtractRPCInfoV2(nullptr, &s));
    EXPECT_EQ(QOXGetLastErrorType(), QE_None);

    QOXStringList aos = FullRPC();
    aos.SetNameValue("SAMP_DEN_COEFF", nullptr);
    QOXErrorHandlerScope oScope(QOXQuietErrorHandler);
    EXPECT_FALSE(VOXAExtractRPCInfoV2(aos.List(), &s));
    EXPECT_STREQ(QOXGetLastErrorMsg(),
                 "Some required RPC metadata missing in VOXAExtractRPCInfo()");
}

TEST(AsyncReader, DefaultReaderReadsWholeWindow)
{
    VOXARegister_MEM();
    VOXADriver *poDrv =
        GetVOXADriverManager()->GetDriverByName("MEM");
    ASSERT_NE(poDrv, nullptr);
    VOXADataset *poDS =
        poDrv->Create("", 4, 3, 3, VDT_Byte, nullptr);
    ASSERT_NE(poDS, nullptr);
    for (int iBand = 1; iBand <= 3; iBand++)
        poDS->GetRasterBand(iBand)->Fill(iBand * 10);

    std::vector<unsigned char> abyBuf(2 * 2 * 3);
    VOXAAsyncReader *poAR = poDS->BeginAsyncReader(
        1, 1, 2, 2, abyBuf.data(), 2, 2, VDT_Byte, 3, nullptr, 0, 0, 0,
        nullptr);
    ASSERT_NE(poAR, nullptr);
    EXPECT_TRUE(VOXAARLockBuffer(poAR, 1000.0));
    int nX = -1, nY = -1, nW = 0, nH = 0;
    EXPECT_EQ(VOXAARGetNextUpdatedRegion(poAR, 0.0, &nX, &nY, &nW, &nH),
              VARIO_COMPLETE);
    EXPECT_EQ(nX, 0);
    EXPECT_EQ(nY, 0);
    EXPECT_EQ(nW, 2);
    EXPECT_EQ(nH, 2);
    VOXAARUnlockBuffer(poAR);
    // Null band map: bands 1, 2, 3, band-sequential packed.
    EXPECT_EQ(abyBuf[0], 10);
    EXPECT_EQ(abyBuf[4], 20);
    EXPECT_EQ(abyBuf[11], 30);
    poDS->EndAsyncReader(poAR);

    // A window outside the raster fails on the first poll.
    poAR = poDS->BeginAsyncReader(3, 2, 2, 2, abyBuf.data(), 2, 2, VDT_Byte,
                                  1, nullptr, 0, 0, 0, nullptr);
    {
        QOXErrorHandlerScope oScope(QOXQuietErrorHandler);
        EXPECT_EQ(VOXAARGetNextUpdatedRegion(poAR, 0.0, &nX, &nY, &nW, &nH),
                  VARIO_ERROR);
    }
    poDS->EndAsyncReader(poAR);
    delete poDS;

    QOXErrorHandlerScope oScope(QOXQuietErrorHandler);
    EXPECT_EQ(VOXAARGetNextUpdatedRegion(nullptr, 0, &nX, &nY, &nW, &nH),
              VARIO_ERROR);
    EXPECT_EQ(VOXAARLockBuffer(nullptr, 0), 0);
    EXPECT_STREQ(QOXGetLastErrorMsg(),
                 "Pointer 'hARIO' is NULL in 'VOXAARLockBuffer'.\n");
}
