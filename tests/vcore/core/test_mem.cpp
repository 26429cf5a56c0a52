// The in-memory raster driver: creation, caller memory, the "MEM:::" name,
// raster I/O with every type conversion (against numpy), strided buffers,
// masks, overview and georeferencing state, and bad requests.
#include "voxa_mem.h"
#include "voxa_multidim.h"

#include "test_copywords_numpy.h"
#include "voxa_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace
{

using voxatest::ErrorCollector;

std::unique_ptr<MEMDataset> CreateMEM(int nXSize, int nYSize, int nBands,
                                      VOXADataType eType,
                                      QSLConstList papszOptions = nullptr)
{
    return std::unique_ptr<MEMDataset>(
        MEMDataset::Create("", nXSize, nYSize, nBands, eType, papszOptions));
}

MEMRasterBand *MemBand(VOXADataset *poDS, int nBand)
{
    return dynamic_cast<MEMRasterBand *>(poDS->GetRasterBand(nBand));
}

std::string PointerText(const void *p)
{
    char szPtr[64] = {};
    QOXPrintPointer(szPtr, const_cast<void *>(p), sizeof(szPtr));
    return szPtr;
}

/* Test fixture holding the option that lets "MEM:::" names open. */
class MEMOpenTest : public voxatest::VoxaCoreTest
{
  protected:
    // Set after the base fixture has torn the previous driver manager down,
    // since that also frees the thread's configuration options.
    std::unique_ptr<QOXConfigOptionSetter> m_poEnable{};

    void SetUp() override
    {
        voxatest::VoxaCoreTest::SetUp();
        m_poEnable = std::make_unique<QOXConfigOptionSetter>(
            "VOXA_MEM_ENABLE_OPEN", "YES", false);
    }
    void TearDown() override
    {
        m_poEnable.reset();
        voxatest::VoxaCoreTest::TearDown();
    }

    std::unique_ptr<VOXADataset> Open(const std::string &osName,
                                      VOXAAccess eAccess = VA_ReadOnly)
    {
        VOXAOpenInfo oOpenInfo(osName.c_str(),
                               eAccess == VA_Update ? VOXA_OF_UPDATE : 0);
        return std::unique_ptr<VOXADataset>(MEMDataset::Open(&oOpenInfo));
    }
};

class MEMDriverTest : public voxatest::VoxaCoreTest
{
};

/* ------------------------------------------------------------------------ */
/*      Creation                                                            */
/* ------------------------------------------------------------------------ */

TEST(MEMDataset, CreateInterleavings)
{
    {
        const char *const apszOptions[] = {"INTERLEAVE=pixel", nullptr};
        auto poDS = CreateMEM(5, 4, 3, VDT_UInt16, apszOptions);
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetAccess(), VA_Update);
        EXPECT_STREQ(poDS->GetMetadataItem("INTERLEAVE", "IMAGE_STRUCTURE"),
                     "PIXEL");
        MEMRasterBand *poB1 = MemBand(poDS.get(), 1);
        MEMRasterBand *poB2 = MemBand(poDS.get(), 2);
        ASSERT_NE(poB2, nullptr);
        EXPECT_EQ(poB2->GetData(), poB1->GetData() + 2);
        // The spacings show through caller-visible I/O: a pixel-interleaved
        // read returns the raw memory unchanged.
        for (int i = 0; i < 5 * 4 * 3; ++i)
            reinterpret_cast<uint16_t *>(poB1->GetData())[i] =
                static_cast<uint16_t>(i);
        std::vector<uint16_t> an(5 * 4);
        ASSERT_EQ(poB2->RasterIO(VF_Read, 0, 0, 5, 4, an.data(), 5, 4,
                                 VDT_UInt16, 0, 0, nullptr),
                  QE_None);
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(an[i], 3 * i + 1);
        // Destruction frees band 1's block once (checked under ASan).
    }
    for (const char *pszValue : {"BAND", "whatever"})
    {
        const std::string osOpt = std::string("INTERLEAVE=") + pszValue;
        const char *const apszOptions[] = {osOpt.c_str(), nullptr};
        auto poDS = CreateMEM(5, 4, 2, VDT_Byte, apszOptions);
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetMetadataItem("INTERLEAVE", "IMAGE_STRUCTURE"),
                  nullptr);
        EXPECT_NE(MemBand(poDS.get(), 1)->GetData() + 20,
                  MemBand(poDS.get(), 2)->GetData());
    }
    const char *const apszSigned[] = {"PIXELTYPE=signedbyte", nullptr};
    auto poSigned = CreateMEM(2, 2, 1, VDT_Byte, apszSigned);
    EXPECT_STREQ(poSigned->GetMetadataItem("PIXELTYPE", "IMAGE_STRUCTURE"),
                 "SIGNEDBYTE");
    EXPECT_EQ(poSigned->GetRasterBand(1)->GetMetadataItem("PIXELTYPE",
                                                          "IMAGE_STRUCTURE"),
              nullptr);
}

TEST(MEMDataset, CreateRefusesByteCountsThatOverflow)
{
    ErrorCollector oErrors;
    EXPECT_EQ(CreateMEM(2000000000, 2000000000, 4, VDT_CFloat64), nullptr);
    EXPECT_TRUE(
        oErrors.Has(QE_Failure, QOXE_NoMemory, "Multiplication overflow"));
    EXPECT_EQ(CreateMEM(10, 10, 2147483647 / 8 + 1, VDT_Float64), nullptr);
    EXPECT_EQ(oErrors.Count(QE_Failure), 2u);
    // Negative sizes would multiply into a plausible byte count.
    EXPECT_EQ(CreateMEM(-4, -4, 1, VDT_Byte), nullptr);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic,
                            "Invalid dataset dimensions : -4 x -4"));
}

TEST(MEMDataset, ZeroBandsThenCallerMemory)
{
    auto poDS = CreateMEM(6, 3, 0, VDT_Float32);
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(poDS->GetRasterCount(), 0);
    EXPECT_EQ(poDS->GetRasterXSize(), 6);

    std::vector<int16_t> anMem(6 * 3);
    std::iota(anMem.begin(), anMem.end(), 100);
    const std::string osPtr = "DATAPOINTER=" + PointerText(anMem.data());
    const char *const apszOptions[] = {osPtr.c_str(), nullptr};
    ASSERT_EQ(poDS->AddBand(VDT_Int16, apszOptions), QE_None);
    MEMRasterBand *poBand = MemBand(poDS.get(), 1);
    EXPECT_EQ(poBand->GetData(), reinterpret_cast<uint8_t *>(anMem.data()));
    std::vector<int16_t> anRead(6 * 3);
    ASSERT_EQ(poBand->RasterIO(VF_Read, 0, 0, 6, 3, anRead.data(), 6, 3,
                               VDT_Int16, 0, 0, nullptr),
              QE_None);
    EXPECT_EQ(anRead, anMem);

    // PIXELOFFSET=0 means packed; an explicit LINEOFFSET pads the lines.
    std::vector<uint8_t> abyPadded(3 * 8, 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x)
            abyPadded[y * 8 + x] = static_cast<uint8_t>(10 * y + x);
    const std::string osPtr2 = "DATAPOINTER=" + PointerText(abyPadded.data());
    const char *const apszPadded[] = {osPtr2.c_str(), "PIXELOFFSET=0",
                                      "LINEOFFSET=8", nullptr};
    ASSERT_EQ(poDS->AddBand(VDT_Byte, apszPadded), QE_None);
    std::vector<uint8_t> abyRead(6 * 3);
    ASSERT_EQ(poDS->GetRasterBand(2)->RasterIO(VF_Read, 0, 0, 6, 3,
                                               abyRead.data(), 6, 3, VDT_Byte,
                                               0, 0, nullptr),
              QE_None);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(abyRead[y * 6 + x], 10 * y + x);

    // A band of its own reads as zeros; the caller's memory outlives the
    // dataset untouched.
    ASSERT_EQ(poDS->AddBand(VDT_Float64, nullptr), QE_None);
    std::vector<double> adf(18, 1.0);
    ASSERT_EQ(poDS->GetRasterBand(3)->RasterIO(VF_Read, 0, 0, 6, 3,
                                               adf.data(), 6, 3, VDT_Float64,
                                               0, 0, nullptr),
              QE_None);
    for (double d : adf)
        EXPECT_EQ(d, 0.0);
    poDS.reset();
    EXPECT_EQ(anMem[17], 117);
}

TEST(MEMDataset, PublicBandConstructorAndFlatCreators)
{
    auto poDS = CreateMEM(4, 2, 0, VDT_Byte);
    auto pabyOwned = static_cast<uint8_t *>(VUQCalloc(4 * 2, 4));
    VOXARasterBandH hBand = MEMCreateRasterBandEx(
        VOXADataset::ToHandle(poDS.get()), 1, pabyOwned, VDT_Int32, 0, 0, TRUE);
    ASSERT_NE(hBand, nullptr);
    auto poBand = static_cast<MEMRasterBand *>(VOXARasterBand::FromHandle(hBand));
    EXPECT_EQ(poBand->GetRasterDataType(), VDT_Int32);
    EXPECT_EQ(poBand->GetXSize(), 4);
    delete poBand;  // frees pabyOwned (checked under ASan)

    ErrorCollector oErrors;
    EXPECT_EQ(MEMCreateRasterBand(nullptr, 1, pabyOwned, VDT_Byte, 0, 0, 0),
              nullptr);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_NullObject,
                            "Pointer 'hDS' is NULL in 'MEMCreateRasterBand'.\n"));

    uint8_t abyMem[8] = {};
    MEMRasterBand oSigned(poDS.get(), 1, abyMem, VDT_Byte, 0, 0, FALSE,
                          "SignedByte");
    EXPECT_STREQ(oSigned.GetMetadataItem("PIXELTYPE", "IMAGE_STRUCTURE"),
                 "SIGNEDBYTE");
}

/* ------------------------------------------------------------------------ */
/*      "MEM:::" names                                                      */
/* ------------------------------------------------------------------------ */

TEST_F(MEMOpenTest, OpensCallerMemoryByName)
{
    std::vector<uint8_t> abyMem(4 * 3 * 2);
    std::iota(abyMem.begin(), abyMem.end(), 0);
    char szHex[32];
    snprintf(szHex, sizeof(szHex), "0x%llx",
             static_cast<unsigned long long>(
                 reinterpret_cast<uintptr_t>(abyMem.data())));
    const std::string osBase =
        std::string("MEM:::PIXELS=4,LINES=3,DATAPOINTER=") + szHex;

    auto poDS = Open(osBase);
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(poDS->GetRasterCount(), 1);
    EXPECT_EQ(poDS->GetAccess(), VA_ReadOnly);
    EXPECT_EQ(poDS->GetRasterBand(1)->GetAccess(), VA_ReadOnly);
    EXPECT_EQ(poDS->GetRasterBand(1)->GetRasterDataType(), VDT_Byte);
    uint8_t abyPix[2];
    ASSERT_EQ(poDS->GetRasterBand(1)->RasterIO(VF_Read, 1, 2, 2, 1, abyPix, 2,
                                               1, VDT_Byte, 0, 0, nullptr),
              QE_None);
    EXPECT_EQ(abyPix[0], 9);  // line offset 4, pixel offset 1
    EXPECT_EQ(abyPix[1], 10);

    poDS = Open(osBase + ",BANDS=2", VA_Update);
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(MemBand(poDS.get(), 2)->GetData(), abyMem.data() + 12);
    EXPECT_EQ(poDS->GetAccess(), VA_Update);

    // Decimal pointers, explicit offsets and a geotransform.
    const std::string osDec =
        "MEM:::PIXELS=2,LINES=2,DATATYPE=UInt16,PIXELOFFSET=4,LINEOFFSET=8,"
        "BANDS=2,BANDOFFSET=2,GEOTRANSFORM=10/1/0/20/0/-1,DATAPOINTER=" +
        std::to_string(reinterpret_cast<uintptr_t>(abyMem.data()));
    poDS = Open(osDec);
    ASSERT_NE(poDS, nullptr);
    uint16_t anPix[4];
    ASSERT_EQ(poDS->GetRasterBand(2)->RasterIO(VF_Read, 0, 0, 2, 2, anPix, 2,
                                               2, VDT_UInt16, 0, 0, nullptr),
              QE_None);
    uint16_t nExpected;
    memcpy(&nExpected, abyMem.data() + 8 + 4 + 2, 2);
    EXPECT_EQ(anPix[3], nExpected);
    double adfGT[6];
    EXPECT_EQ(poDS->GetGeoTransform(adfGT), QE_None);
    EXPECT_EQ(adfGT[0], 10);
    EXPECT_EQ(adfGT[5], -1);

    // Five numbers leave the geotransform unset, without a message.
    ErrorCollector oErrors;
    poDS = Open(osBase + ",GEOTRANSFORM=1/2/3/4/5");
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(poDS->GetGeoTransform(adfGT), QE_Failure);
    const double adfDefault[6] = {0, 1, 0, 0, 0, -1};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(adfGT[i], adfDefault[i]);
    EXPECT_EQ(oErrors.Count(QE_Failure) + oErrors.Count(QE_Warning), 0u);
}

TEST_F(MEMOpenTest, DataTypesByNameOrNumber)
{
    uint8_t abyMem[64] = {};
    const std::string osBase = "MEM:::PIXELS=2,LINES=2,DATAPOINTER=" +
                               PointerText(abyMem) + ",DATATYPE=";
    for (const char *pszType : {"Float32", "fLOAT32", "6"})
    {
        auto poDS = Open(osBase + pszType);
        ASSERT_NE(poDS, nullptr) << pszType;
        EXPECT_EQ(poDS->GetRasterBand(1)->GetRasterDataType(), VDT_Float32);
    }
    for (const char *pszType : {"Unknown", "0", "14", "Float128"})
    {
        ErrorCollector oErrors;
        EXPECT_EQ(Open(osBase + pszType), nullptr) << pszType;
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic,
                                std::string("DATATYPE=") + pszType +
                                    " not recognised."))
            << pszType;
    }
}

TEST_F(MEMOpenTest, MissingKeysBadSizesAndPrefixes)
{
    ErrorCollector oErrors;
    EXPECT_EQ(Open("MEM:::PIXELS=2,LINES=2"), nullptr);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic,
                            "Missing required field (one of PIXELS, LINES or "
                            "DATAPOINTER).  Unable to access in-memory array."));
    uint8_t abyMem[4] = {};
    const std::string osPtr = PointerText(abyMem);
    EXPECT_EQ(Open("MEM:::PIXELS=0,LINES=2,DATAPOINTER=" + osPtr), nullptr);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic,
                            "Invalid dataset dimensions : 0 x 2"));
    EXPECT_EQ(Open("MEM:::PIXELS=2,LINES=2,BANDS=-1,DATAPOINTER=" + osPtr),
              nullptr);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic, "Invalid band count : -1"));
    EXPECT_EQ(Open("NOTMEM:::PIXELS=2"), nullptr);

    // Open itself compares the prefix without case; the driver's identify
    // test does not.
    const std::string osLower = "mem:::PIXELS=2,LINES=2,DATAPOINTER=" + osPtr;
    EXPECT_NE(Open(osLower), nullptr);
    VOXARegister_MEM();
    VOXADriver *poDriver = GetVOXADriverManager()->GetDriverByName("MEM");
    ASSERT_NE(poDriver, nullptr);
    VOXAOpenInfo oLower(osLower.c_str(), 0);
    EXPECT_EQ(poDriver->IdentifyFunc(&oLower), FALSE);
    VOXAOpenInfo oUpper(("MEM:::PIXELS=2,LINES=2,DATAPOINTER=" + osPtr).c_str(),
                        0);
    EXPECT_EQ(poDriver->IdentifyFunc(&oUpper), TRUE);
}

TEST_F(MEMDriverTest, NamesStayClosedUnlessEnabled)
{
    uint8_t abyMem[4] = {};
    const std::string osName =
        "MEM:::PIXELS=2,LINES=2,DATAPOINTER=" + PointerText(abyMem);
    VOXAOpenInfo oOpenInfo(osName.c_str(), 0);
    ErrorCollector oErrors;
    EXPECT_EQ(MEMDataset::Open(&oOpenInfo), nullptr);
    ASSERT_EQ(oErrors.Count(QE_Failure), 1u);
    EXPECT_NE(oErrors.Messages(QE_Failure)[0].find("VOXA_MEM_ENABLE_OPEN"),
              std::string::npos);
}

/* ------------------------------------------------------------------------ */
/*      Driver                                                              */
/* ------------------------------------------------------------------------ */

TEST_F(MEMDriverTest, Registration)
{
    VOXARegister_MEM();
    const int nCount = VOXAGetDriverCount();
    VOXARegister_MEM();
    EXPECT_EQ(VOXAGetDriverCount(), nCount);

    VOXADriverH hDriver = VOXAGetDriverByName("MEM");
    ASSERT_NE(hDriver, nullptr);
    EXPECT_STREQ(VOXAGetDriverLongName(hDriver), "In Memory Raster");
    EXPECT_STREQ(VOXAGetMetadataItem(hDriver, "DCAP_RASTER", nullptr), "YES");
    EXPECT_STREQ(VOXAGetMetadataItem(hDriver, "DCAP_MULTIDIM_RASTER", nullptr),
                 "YES");
    EXPECT_STREQ(VOXAGetMetadataItem(hDriver, "DCAP_COORDINATE_EPOCH", nullptr),
                 "YES");
    EXPECT_STREQ(VOXAGetMetadataItem(hDriver, "DMD_CREATIONDATATYPES", nullptr),
                 "Byte Int16 UInt16 Int32 UInt32 Int64 UInt64 Float32 Float64 "
                 "CInt16 CInt32 CFloat32 CFloat64");
    EXPECT_STREQ(
        VOXAGetDriverCreationOptionList(hDriver),
        "<CreationOptionList>   <Option name='INTERLEAVE' "
        "type='string-select' default='BAND'>       <Value>BAND</Value>       "
        "<Value>PIXEL</Value>   </Option></CreationOptionList>");

    VOXADatasetH hDS = VOXACreate(hDriver, "", 3, 2, 1, VDT_Int32, nullptr);
    ASSERT_NE(hDS, nullptr);
    EXPECT_EQ(VOXAGetRasterCount(hDS), 1);
    VOXAClose(hDS);
    EXPECT_EQ(VOXADeleteDataset(hDriver, "MEM:::anything"), QE_None);
}

/* ------------------------------------------------------------------------ */
/*      Georeferencing, handles, masks                                      */
/* ------------------------------------------------------------------------ */

TEST(MEMDataset, GeoreferencingAndGCPs)
{
    auto poDS = CreateMEM(3, 3, 1, VDT_Byte);
    double adfGT[6];
    EXPECT_EQ(poDS->GetGeoTransform(adfGT), QE_Failure);
    double adfNew[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(poDS->SetGeoTransform(adfNew), QE_None);
    EXPECT_EQ(poDS->GetGeoTransform(adfGT), QE_None);
    EXPECT_EQ(adfGT[5], 6);

    EXPECT_EQ(poDS->GetSpatialRef(), nullptr);
    ZEKSpatialReference oSRS;
    oSRS.SetFromUserInput("EPSG:4326");
    EXPECT_EQ(poDS->SetSpatialRef(&oSRS), QE_None);
    ASSERT_NE(poDS->GetSpatialRef(), nullptr);
    EXPECT_FALSE(poDS->GetSpatialRef()->IsEmpty());
    EXPECT_EQ(poDS->SetSpatialRef(nullptr), QE_None);
    EXPECT_EQ(poDS->GetSpatialRef(), nullptr);

    VOXA_GCP asGCPs[2] = {};
    char szId1[] = "a", szId2[] = "b", szInfo[] = "";
    asGCPs[0] = {szId1, szInfo, 1, 2, 3, 4, 0};
    asGCPs[1] = {szId2, szInfo, 5, 6, 7, 8, 0};
    EXPECT_EQ(poDS->SetGCPs(2, asGCPs, &oSRS), QE_None);
    ASSERT_EQ(poDS->GetGCPCount(), 2);
    EXPECT_STREQ(poDS->GetGCPs()[1].pszId, "b");
    EXPECT_NE(poDS->GetGCPs()[1].pszId, szId2);
    EXPECT_NE(poDS->GetGCPSpatialRef(), nullptr);
    EXPECT_EQ(poDS->SetGCPs(0, nullptr,
                            static_cast<const ZEKSpatialReference *>(nullptr)),
              QE_None);
    EXPECT_EQ(poDS->GetGCPCount(), 0);
    EXPECT_EQ(poDS->GetGCPSpatialRef(), nullptr);
}

TEST(MEMDataset, InternalHandleNamesBandMemory)
{
    auto poDS = CreateMEM(3, 3, 2, VDT_Byte);
    EXPECT_EQ(poDS->GetInternalHandle("memory2"), MemBand(poDS.get(), 2)->GetData());
    EXPECT_EQ(poDS->GetInternalHandle("MEMORY1"), MemBand(poDS.get(), 1)->GetData());
    EXPECT_EQ(poDS->GetInternalHandle("MEMORY0"), nullptr);
    EXPECT_EQ(poDS->GetInternalHandle("MEMORYx"), nullptr);
    EXPECT_EQ(poDS->GetInternalHandle("OTHER"), nullptr);
    ErrorCollector oErrors;
    EXPECT_EQ(poDS->GetInternalHandle("MEMORY3"), nullptr);
    EXPECT_EQ(oErrors.Count(QE_Failure), 1u);  // the illegal band number
}

TEST(MEMDataset, PerDatasetMaskIsSharedByEveryBand)
{
    auto poDS = CreateMEM(4, 3, 3, VDT_Byte);
    VOXARasterBand *poB1 = poDS->GetRasterBand(1);
    VOXARasterBand *poB2 = poDS->GetRasterBand(2);
    VOXARasterBand *poB3 = poDS->GetRasterBand(3);
    ASSERT_EQ(poB2->CreateMaskBand(VMF_PER_DATASET), QE_None);
    VOXARasterBand *poMask = poB1->GetMaskBand();
    ASSERT_NE(poMask, nullptr);
    EXPECT_EQ(poB2->GetMaskBand(), poMask);
    EXPECT_EQ(poB3->GetMaskBand(), poMask);
    EXPECT_EQ(poB3->GetMaskFlags(), VMF_PER_DATASET);
    EXPECT_TRUE(poMask->IsMaskBand());
    EXPECT_FALSE(poB1->IsMaskBand());
    EXPECT_EQ(poMask->GetRasterDataType(), VDT_Byte);

    // The mask is a writable band of its own memory.
    uint8_t abyIn[12], abyOut[12];
    for (int i = 0; i < 12; ++i)
        abyIn[i] = static_cast<uint8_t>(i * 20);
    ASSERT_EQ(poMask->RasterIO(VF_Write, 0, 0, 4, 3, abyIn, 4, 3, VDT_Byte, 0,
                               0, nullptr),
              QE_None);
    ASSERT_EQ(poMask->RasterIO(VF_Read, 0, 0, 4, 3, abyOut, 4, 3, VDT_Byte, 0,
                               0, nullptr),
              QE_None);
    EXPECT_EQ(memcmp(abyIn, abyOut, 12), 0);

    // The dataset form asks band 1 with the per-dataset flag added.
    auto poDS2 = CreateMEM(2, 2, 2, VDT_Byte);
    ASSERT_EQ(poDS2->CreateMaskBand(0), QE_None);
    EXPECT_EQ(poDS2->GetRasterBand(2)->GetMaskBand(),
              poDS2->GetRasterBand(1)->GetMaskBand());
    auto poEmpty = CreateMEM(2, 2, 0, VDT_Byte);
    ErrorCollector oErrors;
    EXPECT_EQ(poEmpty->CreateMaskBand(0), QE_Failure);
}

/* ------------------------------------------------------------------------ */
/*      Raster I/O                                                          */
/* ------------------------------------------------------------------------ */

/* Every pair of types, reading a band of one type into a buffer of the
 * other and writing a buffer of one type into a band of the other. */
TEST(MEMRasterIO, EveryTypePairMatchesNumpy)
{
    numpytest::NumpyRun oRun;
    if (!oRun.Available())
        GTEST_SKIP() << "python3 with numpy not available";
    std::vector<std::vector<uint8_t>> aaIn;
    std::vector<int> anCount;
    std::string osErr;
    ASSERT_TRUE(numpytest::MakeConversionReference(oRun, aaIn, anCount, osErr))
        << osErr;

    for (int s = 1; s < VDT_TypeCount; ++s)
    {
        const auto eSrc = static_cast<VOXADataType>(s);
        const int n = anCount[s];
        // Two lines when the count allows, so that the line walk runs too.
        const int nH = (n % 2 == 0) ? 2 : 1;
        const int nW = n / nH;
        auto poSrcDS = CreateMEM(nW, nH, 1, eSrc);
        VOXARasterBand *poSrc = poSrcDS->GetRasterBand(1);
        ASSERT_EQ(poSrc->RasterIO(VF_Write, 0, 0, nW, nH, aaIn[s].data(), nW,
                                  nH, eSrc, 0, 0, nullptr),
                  QE_None);
        for (int d = 1; d < VDT_TypeCount; ++d)
        {
            const auto eDst = static_cast<VOXADataType>(d);
            const int nDstSize = VOXAGetDataTypeSizeBytes(eDst);
            SCOPED_TRACE(std::string(VOXAGetDataTypeName(eSrc)) + " to " +
                         VOXAGetDataTypeName(eDst));
            const auto abyExp = oRun.Get("exp_" + std::to_string(s) + "_" +
                                         std::to_string(d) + ".bin");
            ASSERT_EQ(abyExp.size(), static_cast<size_t>(n) * nDstSize);

            std::vector<uint8_t> abyRead(abyExp.size());
            ASSERT_EQ(poSrc->RasterIO(VF_Read, 0, 0, nW, nH, abyRead.data(),
                                      nW, nH, eDst, 0, 0, nullptr),
                      QE_None);
            auto poDstDS = CreateMEM(nW, nH, 1, eDst);
            ASSERT_EQ(poDstDS->GetRasterBand(1)->RasterIO(
                          VF_Write, 0, 0, nW, nH, aaIn[s].data(), nW, nH, eSrc,
                          0, 0, nullptr),
                      QE_None);
            const uint8_t *pabyWritten = MemBand(poDstDS.get(), 1)->GetData();
            for (int i = 0; i < n; ++i)
            {
                EXPECT_TRUE(numpytest::SamplesEqual(
                    eDst, abyRead.data() + i * nDstSize,
                    abyExp.data() + i * nDstSize))
                    << "read, sample " << i;
                EXPECT_TRUE(numpytest::SamplesEqual(
                    eDst, pabyWritten + i * nDstSize,
                    abyExp.data() + i * nDstSize))
                    << "write, sample " << i;
            }
        }
    }
}

/* Pixel, line and band spacings of the caller's buffer, including a
 * bottom-up buffer (negative line spacing), against memory of either
 * interleaving. */
TEST(MEMRasterIO, StridedBuffers)
{
    constexpr int W = 7, H = 5, B = 3;
    for (const char *pszInterleave : {"INTERLEAVE=BAND", "INTERLEAVE=PIXEL"})
    {
        SCOPED_TRACE(pszInterleave);
        const char *const apszOptions[] = {pszInterleave, nullptr};
        auto poDS = CreateMEM(W, H, B, VDT_Int16, apszOptions);
        auto Value = [](int b, int x, int y)
        { return static_cast<int16_t>(1000 * b + 10 * y + x - 300); };
        std::vector<int16_t> anAll(W * H * B);
        for (int b = 0; b < B; ++b)
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    anAll[(b * H + y) * W + x] = Value(b, x, y);
        ASSERT_EQ(poDS->RasterIO(VF_Write, 0, 0, W, H, anAll.data(), W, H,
                                 VDT_Int16, B, nullptr, 0, 0, 0, nullptr),
                  QE_None);

        // Pixel-interleaved Float64 buffer with padded lines.
        const int64_t nPixel = B * 8, nLine = W * nPixel + 16, nBand = 8;
        std::vector<uint8_t> abyBuf(H * nLine, 0xAB);
        ASSERT_EQ(poDS->RasterIO(VF_Read, 0, 0, W, H, abyBuf.data(), W, H,
                                 VDT_Float64, B, nullptr, nPixel, nLine, nBand,
                                 nullptr),
                  QE_None);
        for (int y = 0; y < H; ++y)
        {
            for (int x = 0; x < W; ++x)
                for (int b = 0; b < B; ++b)
                {
                    double d;
                    memcpy(&d, abyBuf.data() + y * nLine + x * nPixel + b * nBand,
                           8);
                    EXPECT_EQ(d, Value(b, x, y));
                }
            for (int i = 0; i < 16; ++i)
                EXPECT_EQ(abyBuf[y * nLine + W * nPixel + i], 0xAB);
        }

        // A sub-window of bands 3 and 1, bottom-up, Byte (clipped).
        std::vector<uint8_t> abyUp(2 * 3 * 4, 0);
        int anBands[2] = {3, 1};
        uint8_t *pabyLastLine = abyUp.data() + 2 * 8;
        ASSERT_EQ(poDS->RasterIO(VF_Read, 2, 1, 4, 3, pabyLastLine, 4, 3,
                                 VDT_Byte, 2, anBands, 2, -8, 1, nullptr),
                  QE_None);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
            {
                const int v0 = Value(2, x + 2, y + 1);
                const int v1 = Value(0, x + 2, y + 1);
                EXPECT_EQ(pabyLastLine[-8 * y + 2 * x],
                          std::min(255, std::max(0, v0)));
                EXPECT_EQ(pabyLastLine[-8 * y + 2 * x + 1],
                          std::min(255, std::max(0, v1)));
            }
    }
}

/* Nearest sub-sampling and up-sampling through the band's cached blocks. */
TEST(MEMRasterIO, NearestSubAndUpSampling)
{
    auto poDS = CreateMEM(100, 100, 1, VDT_Int32);
    std::vector<int32_t> an(100 * 100);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            an[y * 100 + x] = 1000 * y + x;
    VOXARasterBand *poBand = poDS->GetRasterBand(1);
    ASSERT_EQ(poBand->RasterIO(VF_Write, 0, 0, 100, 100, an.data(), 100, 100,
                               VDT_Int32, 0, 0, nullptr),
              QE_None);

    std::vector<int32_t> anHalf(50 * 50);
    ASSERT_EQ(poBand->RasterIO(VF_Read, 0, 0, 100, 100, anHalf.data(), 50, 50,
                               VDT_Int32, 0, 0, nullptr),
              QE_None);
    for (int j = 0; j < 50; ++j)
        for (int i = 0; i < 50; ++i)
            ASSERT_EQ(anHalf[j * 50 + i], 1000 * (2 * j + 1) + 2 * i + 1);

    int32_t an3[3];
    ASSERT_EQ(poBand->RasterIO(VF_Read, 0, 0, 10, 1, an3, 3, 1, VDT_Int32, 0,
                               0, nullptr),
              QE_None);
    EXPECT_EQ(an3[0], 1);
    EXPECT_EQ(an3[1], 5);
    EXPECT_EQ(an3[2], 8);

    // 3 x 2 window up-sampled into 7 x 5 Float32, with a pixel spacing.
    std::vector<float> afUp(7 * 5 * 2, -1.0f);
    ASSERT_EQ(poBand->RasterIO(VF_Read, 10, 20, 3, 2, afUp.data(), 7, 5,
                               VDT_Float32, 8, 7 * 8, nullptr),
              QE_None);
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 7; ++i)
        {
            const int sx = 10 + static_cast<int>((i + 0.5) * 3.0 / 7 + 1e-10);
            const int sy = 20 + static_cast<int>((j + 0.5) * 2.0 / 5 + 1e-10);
            EXPECT_EQ(afUp[(j * 7 + i) * 2], 1000.0f * sy + sx);
            EXPECT_EQ(afUp[(j * 7 + i) * 2 + 1], -1.0f);
        }
}

/* Writes through cached blocks (scaled writes) reach pixel memory on an
 * explicit flush; destroying the dataset drops them. */
TEST(MEMRasterIO, CachedWritesNeedAFlush)
{
    std::vector<uint8_t> abyMem(4 * 4, 0);
    const std::string osPtr = "DATAPOINTER=" + PointerText(abyMem.data());
    const char *const apszOptions[] = {osPtr.c_str(), nullptr};
    const uint8_t abyIn[4] = {1, 2, 3, 4};
    {
        auto poDS = CreateMEM(4, 4, 0, VDT_Byte);
        ASSERT_EQ(poDS->AddBand(VDT_Byte, apszOptions), QE_None);
        ASSERT_EQ(poDS->GetRasterBand(1)->RasterIO(
                      VF_Write, 0, 0, 4, 4, const_cast<uint8_t *>(abyIn), 2, 2,
                      VDT_Byte, 0, 0, nullptr),
                  QE_None);
        EXPECT_EQ(abyMem[0], 0);
    }
    EXPECT_EQ(std::count(abyMem.begin(), abyMem.end(), 0), 16);
    {
        auto poDS = CreateMEM(4, 4, 0, VDT_Byte);
        ASSERT_EQ(poDS->AddBand(VDT_Byte, apszOptions), QE_None);
        ASSERT_EQ(poDS->GetRasterBand(1)->RasterIO(
                      VF_Write, 0, 0, 4, 4, const_cast<uint8_t *>(abyIn), 2, 2,
                      VDT_Byte, 0, 0, nullptr),
                  QE_None);
        poDS->FlushCache(false);
        const uint8_t abyExp[16] = {1, 1, 2, 2, 1, 1, 2, 2,
                                    3, 3, 4, 4, 3, 3, 4, 4};
        EXPECT_EQ(memcmp(abyMem.data(), abyExp, 16), 0);
    }
    // An unscaled read flushes the band's cached blocks first.
    {
        auto poDS = CreateMEM(4, 4, 1, VDT_Byte);
        VOXARasterBand *poBand = poDS->GetRasterBand(1);
        ASSERT_EQ(poBand->RasterIO(VF_Write, 0, 0, 4, 4,
                                   const_cast<uint8_t *>(abyIn), 2, 2,
                                   VDT_Byte, 0, 0, nullptr),
                  QE_None);
        uint8_t abyOut[16];
        ASSERT_EQ(poBand->RasterIO(VF_Read, 0, 0, 4, 4, abyOut, 4, 4, VDT_Byte,
                                   0, 0, nullptr),
                  QE_None);
        EXPECT_EQ(abyOut[15], 4);
    }
}

/* Bad requests reach the caller as the checked entries' messages and
 * leave the buffer alone. */
TEST(MEMRasterIO, BadRequests)
{
    auto poDS = CreateMEM(10, 8, 2, VDT_Byte);
    VOXARasterBandH hBand = VOXARasterBand::ToHandle(poDS->GetRasterBand(1));
    VOXADatasetH hDS = VOXADataset::ToHandle(poDS.get());
    std::vector<uint8_t> aby(200, 0x5A);
    struct Case
    {
        int nXOff, nYOff, nXSize, nYSize;
    };
    for (const Case &c : {Case{-1, 0, 4, 4}, Case{7, 0, 4, 4},
                          Case{0, 5, 4, 4}, Case{2147483647, 0, 1, 1}})
    {
        ErrorCollector oErrors;
        EXPECT_EQ(VOXARasterIO(hBand, VF_Read, c.nXOff, c.nYOff, c.nXSize,
                               c.nYSize, aby.data(), 4, 4, VDT_Byte, 0, 0),
                  QE_Failure);
        // The dataset has no description, so nothing goes in front.
        const std::string osExpected =
            "Access window out of range in RasterIO().  Requested\n(" +
            std::to_string(c.nXOff) + "," + std::to_string(c.nYOff) +
            ") of size " + std::to_string(c.nXSize) + "x" +
            std::to_string(c.nYSize) + " on raster of 10x8.";
        EXPECT_EQ(oErrors.Count(QE_Failure), 1u);
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_BadArgument, osExpected));
    }
    {
        ErrorCollector oErrors;
        EXPECT_EQ(VOXADatasetRasterIO(hDS, VF_Read, 8, 0, 4, 4, aby.data(), 4,
                                      4, VDT_Byte, 2, nullptr, 0, 0, 0),
                  QE_Failure);
        EXPECT_EQ(oErrors.Count(QE_Failure), 1u);
    }
    // Zero and negative sizes transfer nothing and succeed.
    for (const Case &c : {Case{0, 0, 0, 4}, Case{0, 0, 4, -2}})
    {
        EXPECT_EQ(VOXARasterIO(hBand, VF_Write, c.nXOff, c.nYOff, c.nXSize,
                               c.nYSize, aby.data(), 4, 4, VDT_Byte, 0, 0),
                  QE_None);
        EXPECT_EQ(VOXARasterIO(hBand, VF_Read, 0, 0, 4, 4, aby.data(),
                               c.nXSize, c.nYSize, VDT_Byte, 0, 0),
                  QE_None);
    }
    for (uint8_t b : aby)
        ASSERT_EQ(b, 0x5A);
    // A default spacing whose product overflows.
    {
        ErrorCollector oErrors;
        EXPECT_EQ(poDS->GetRasterBand(1)->RasterIO(
                      VF_Read, 0, 0, 10, 8, aby.data(), 4, 4, VDT_Byte,
                      INT64_MAX / 2, 0, nullptr),
                  QE_Failure);
        EXPECT_EQ(oErrors.Count(QE_Failure), 1u);
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_BadArgument,
                                "Integer overflow in line spacing of "
                                "RasterIO()"));
        EXPECT_EQ(poDS->RasterIO(VF_Read, 0, 0, 10, 8, aby.data(), 10, 8,
                                 VDT_Byte, 2, nullptr, 1, INT64_MAX / 4, 0,
                                 nullptr),
                  QE_Failure);
        EXPECT_EQ(oErrors.Count(QE_Failure), 2u);
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_BadArgument,
                                "Integer overflow in buffer spacing of "
                                "RasterIO()"));
    }
    // Spacings given by the caller whose buffer extent cannot be counted.
    {
        // Three lines 2^62 apart, or two bands nearly 2^63 apart, span more
        // bytes than 64 bits can count.
        const int64_t nHuge = int64_t(1) << 62;
        const int64_t nBandHuge = INT64_MAX - 8;
        const struct
        {
            int64_t nPixel, nLine, nBand;
        } aCases[] = {{1, nHuge, 0}, {1, -nHuge, 0}, {nHuge, 1, 0},
                      {1, 4, nBandHuge}, {1, 4, -nBandHuge}};
        for (const auto &c : aCases)
        {
            ErrorCollector oErrors;
            if (c.nBand == 0)
            {
                EXPECT_EQ(poDS->GetRasterBand(1)->RasterIO(
                              VF_Read, 0, 0, 4, 4, aby.data(), 4, 4, VDT_Byte,
                              c.nPixel, c.nLine, nullptr),
                          QE_Failure);
                EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_BadArgument,
                                        "Integer overflow in line spacing of "
                                        "RasterIO()"));
            }
            else
            {
                EXPECT_EQ(poDS->RasterIO(VF_Read, 0, 0, 4, 4, aby.data(), 4,
                                         4, VDT_Byte, 2, nullptr, c.nPixel,
                                         c.nLine, c.nBand, nullptr),
                          QE_Failure);
                EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_BadArgument,
                                        "Integer overflow in buffer spacing "
                                        "of RasterIO()"));
            }
        }
    }
    for (uint8_t b : aby)
        ASSERT_EQ(b, 0x5A);
}

}  // namespace

TEST(MEMDataset, CreatesMultidimensionalDatasets)
{
    VOXARegister_MEM();
    VOXADriver *poDriver = VOXADriver::FromHandle(VOXAGetDriverByName("MEM"));
    ASSERT_NE(poDriver, nullptr);
    std::unique_ptr<VOXADataset> poDS(
        poDriver->CreateMultiDimensional("md", nullptr, nullptr));
    ASSERT_NE(poDS, nullptr);
    EXPECT_STREQ(poDS->GetDescription(), "md");
    auto poRoot = poDS->GetRootGroup();
    ASSERT_NE(poRoot, nullptr);
    auto poDim = poRoot->CreateDimension("x", std::string(), std::string(), 3);
    ASSERT_NE(poDim, nullptr);
    auto poArray = poRoot->CreateMDArray(
        "a", {poDim}, VOXAExtendedDataType::Create(VDT_Int16));
    ASSERT_NE(poArray, nullptr);
    const int16_t anValues[3] = {4, -5, 6};
    const uint64_t anStart[1] = {0};
    const size_t anCount[1] = {3};
    EXPECT_TRUE(poArray->Write(anStart, anCount, nullptr, nullptr,
                               poArray->GetDataType(), anValues));
    int16_t anRead[3] = {};
    EXPECT_TRUE(poArray->Read(anStart, anCount, nullptr, nullptr,
                              poArray->GetDataType(), anRead));
    EXPECT_EQ(std::vector<int16_t>(anRead, anRead + 3),
              std::vector<int16_t>(anValues, anValues + 3));
    // A raster dataset of the same driver has no root group.
    std::unique_ptr<VOXADataset> poRaster(
        poDriver->Create("r", 2, 2, 1, VDT_Byte, nullptr));
    ASSERT_NE(poRaster, nullptr);
    EXPECT_EQ(poRaster->GetRootGroup(), nullptr);
}
