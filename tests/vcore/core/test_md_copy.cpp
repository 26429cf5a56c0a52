// Copying groups and arrays between in-memory trees: cost model and
// progress, metadata carried over, dimension reuse and renaming, option
// conditions and failure modes.
#include "voxa_mem_md.h"
#include "voxa_test_support.h"

#include "qox_conv.h"
#include "zek_spatialref.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using voxatest::ErrorCollector;
using EDT = VOXAExtendedDataType;

std::shared_ptr<MEMGroup> NewRoot()
{
    return std::make_shared<MEMGroup>(std::string(), nullptr);
}

struct ProgressLog
{
    std::vector<double> adf{};
    double dfStopAt = 2;  // answer false once this ratio is reached
};

int QOX_STDCALL LogProgress(double dfComplete, const char *pszMsg, void *p)
{
    auto &log = *static_cast<ProgressLog *>(p);
    EXPECT_STREQ(pszMsg, "");
    log.adf.push_back(dfComplete);
    return dfComplete >= log.dfStopAt ? FALSE : TRUE;
}

bool CopyTree(const std::shared_ptr<VOXAGroup> &poSrc,
              const std::shared_ptr<VOXAGroup> &poDst, bool bStrict,
              QSLConstList papszOptions = nullptr, ProgressLog *pLog = nullptr)
{
    uint64_t nCur = 0;
    const uint64_t nTotal = poSrc->GetTotalCopyCost();
    const bool bRet = poDst->CopyFrom(poDst, nullptr, poSrc, bStrict, nCur,
                                      nTotal, pLog ? LogProgress : nullptr,
                                      pLog, papszOptions);
    if (bRet)
    {
        EXPECT_EQ(nCur, nTotal);
    }
    return bRet;
}

TEST(MDCopy, CostsAndProgress)
{
    auto poSrc = NewRoot();
    poSrc->CreateAttribute("a1", {}, EDT::Create(VDT_Int32))->WriteInt(1);
    poSrc->CreateAttribute("a2", {}, EDT::CreateString())->Write("two");
    EXPECT_EQ(poSrc->GetTotalCopyCost(), 1200u);

    ProgressLog log;
    auto poDst = NewRoot();
    ASSERT_TRUE(CopyTree(poSrc, poDst, true, nullptr, &log));
    EXPECT_EQ(log.adf, (std::vector<double>{1.0, 1.0}));
    EXPECT_EQ(poDst->GetAttribute("a1")->ReadAsInt(), 1);
    EXPECT_STREQ(poDst->GetAttribute("a2")->ReadAsString(), "two");

    auto poY = poSrc->CreateDimension("y", "", "", 10);
    auto poX = poSrc->CreateDimension("x", "", "", 20);
    auto poArray =
        poSrc->CreateMDArray("v", {poY, poX}, EDT::Create(VDT_Float32));
    poArray->CreateAttribute("units", {}, EDT::CreateString());
    EXPECT_EQ(poArray->GetTotalCopyCost(), 1900u);
    EXPECT_EQ(poSrc->GetTotalCopyCost(), 1200u + 1900u);
}

TEST(MDCopy, GroupKeepsMetadataValuesAndIndexingVariables)
{
    auto poSrc = NewRoot();
    auto poX = poSrc->CreateDimension("x", "HORIZONTAL_X", "EAST", 3);
    auto poXVar = poSrc->CreateMDArray("x", {poX}, EDT::Create(VDT_Float64));
    const double adfX[] = {10, 20, 30};
    const uint64_t start = 0;
    const size_t count3 = 3;
    ASSERT_TRUE(poXVar->Write(&start, &count3, nullptr, nullptr,
                              EDT::Create(VDT_Float64), adfX));
    ASSERT_TRUE(poX->SetIndexingVariable(poXVar));

    auto poV = poSrc->CreateMDArray("v", {poX}, EDT::Create(VDT_Int16));
    const int16_t anV[] = {-1, 5, 7};
    ASSERT_TRUE(poV->Write(&start, &count3, nullptr, nullptr,
                           EDT::Create(VDT_Int16), anV));
    ASSERT_TRUE(poV->SetNoDataValue(-1.0));
    ASSERT_TRUE(poV->SetScale(0.5, VDT_Int16));
    ASSERT_TRUE(poV->SetOffset(100));
    ASSERT_TRUE(poV->SetUnit("K"));
    ZEKSpatialReference oSRS;
    ASSERT_EQ(oSRS.SetFromUserInput("EPSG:4326"), ZEKERR_NONE);
    ASSERT_TRUE(poV->SetSpatialRef(&oSRS));
    poV->CreateAttribute("long_name", {}, EDT::CreateString())->Write("temp");

    auto poStr = poSrc->CreateMDArray("s", {poX}, EDT::CreateString());
    const char *apsz[] = {"a", nullptr, "ccc"};
    ASSERT_TRUE(poStr->Write(&start, &count3, nullptr, nullptr,
                             EDT::CreateString(), apsz));

    auto poScalar = poSrc->CreateMDArray("scalar", {}, EDT::Create(VDT_Int16));
    const int16_t nScalar = 1234;
    ASSERT_TRUE(poScalar->Write(nullptr, nullptr, nullptr, nullptr,
                                EDT::Create(VDT_Int16), &nScalar));

    auto poSub = poSrc->CreateGroup("sub");
    poSub->CreateAttribute("n", {}, EDT::Create(VDT_Float64))->Write(2.5);
    poSub->CreateMDArray("w", {poX}, EDT::Create(VDT_Byte));

    auto poDst = NewRoot();
    ASSERT_TRUE(CopyTree(poSrc, poDst, true));

    auto poDstX = poDst->OpenDimensionFromFullname("/x");
    ASSERT_TRUE(poDstX);
    EXPECT_EQ(poDstX->GetType(), "HORIZONTAL_X");
    EXPECT_EQ(poDstX->GetDirection(), "EAST");
    auto poIdx = poDstX->GetIndexingVariable();
    ASSERT_TRUE(poIdx);
    EXPECT_EQ(poIdx, poDst->OpenMDArray("x"));

    auto poDstV = poDst->OpenMDArray("v");
    ASSERT_TRUE(poDstV);
    EXPECT_EQ(poDstV->GetDimensions()[0], poDstX);
    int16_t anGot[3] = {};
    ASSERT_TRUE(poDstV->Read(&start, &count3, nullptr, nullptr,
                             EDT::Create(VDT_Int16), anGot));
    EXPECT_EQ(anGot[2], 7);
    EXPECT_EQ(poDstV->GetNoDataValueAsDouble(), -1.0);
    bool bHas = false;
    VOXADataType eStorage = VDT_Unknown;
    EXPECT_EQ(poDstV->GetScale(&bHas, &eStorage), 0.5);
    EXPECT_TRUE(bHas);
    EXPECT_EQ(eStorage, VDT_Int16);
    EXPECT_EQ(poDstV->GetOffset(&bHas), 100);
    EXPECT_EQ(poDstV->GetUnit(), "K");
    auto poDstSRS = poDstV->GetSpatialRef();
    ASSERT_TRUE(poDstSRS);
    EXPECT_TRUE(poDstSRS->IsSame(&oSRS));
    EXPECT_STREQ(poDstV->GetAttribute("long_name")->ReadAsString(), "temp");

    char *apszGot[3] = {};
    ASSERT_TRUE(poDst->OpenMDArray("s")->Read(
        &start, &count3, nullptr, nullptr, EDT::CreateString(), apszGot));
    EXPECT_STREQ(apszGot[0], "a");
    EXPECT_EQ(apszGot[1], nullptr);
    EXPECT_STREQ(apszGot[2], "ccc");
    for (char *psz : apszGot)
        VUQFree(psz);

    int16_t nGotScalar = 0;
    ASSERT_TRUE(poDst->OpenMDArray("scalar")->Read(
        nullptr, nullptr, nullptr, nullptr, EDT::Create(VDT_Int16),
        &nGotScalar));
    EXPECT_EQ(nGotScalar, 1234);

    auto poDstSub = poDst->OpenGroup("sub");
    ASSERT_TRUE(poDstSub);
    EXPECT_EQ(poDstSub->GetAttribute("n")->ReadAsDouble(), 2.5);
    auto poW = poDstSub->OpenMDArray("w");
    ASSERT_TRUE(poW);
    // The array of the subgroup reuses the root dimension of the same name.
    EXPECT_EQ(poW->GetDimensions()[0], poDstX);
}

TEST(MDCopy, DimensionsRenamedOnSizeClash)
{
    auto poSrc = NewRoot();
    poSrc->CreateDimension("x", "", "", 10);
    poSrc->CreateDimension("arr_x", "", "", 7);
    auto poOther = poSrc->CreateGroup("other");
    auto poX5 = poOther->CreateDimension("x", "", "", 5);
    poSrc->CreateMDArray("arr", {poX5}, EDT::Create(VDT_Byte));

    // Arrays are copied before subgroups: "other" is not there to reuse
    // when "arr" is copied (its lookup reports that).
    auto poDst = NewRoot();
    {
        ErrorCollector oErrors;
        ASSERT_TRUE(CopyTree(poSrc, poDst, true));
    }
    auto poArr = poDst->OpenMDArray("arr");
    ASSERT_TRUE(poArr);
    EXPECT_EQ(poArr->GetDimensions()[0]->GetName(), "arr_x_2");
    EXPECT_EQ(poArr->GetDimensions()[0]->GetSize(), 5u);
    EXPECT_EQ(poDst->OpenDimensionFromFullname("/x")->GetSize(), 10u);
    EXPECT_EQ(poDst->OpenDimensionFromFullname("/arr_x")->GetSize(), 7u);
}

TEST(MDCopy, ZeroDimensionalValueIsConverted)
{
    auto poSrcRoot = NewRoot();
    auto poSrc = poSrcRoot->CreateMDArray("s", {}, EDT::Create(VDT_Int16));
    const int16_t n = -300;
    ASSERT_TRUE(poSrc->Write(nullptr, nullptr, nullptr, nullptr,
                             EDT::Create(VDT_Int16), &n));
    auto poDstRoot = NewRoot();
    auto poDst = poDstRoot->CreateMDArray("s", {}, EDT::Create(VDT_Float64));
    uint64_t nCur = 0;
    ASSERT_TRUE(poDst->CopyFrom(nullptr, poSrc.get(), true, nCur,
                                poSrc->GetTotalCopyCost(), nullptr, nullptr));
    EXPECT_EQ(nCur, 1000u + 8u);
    double dfGot = 0;
    ASSERT_TRUE(poDst->Read(nullptr, nullptr, nullptr, nullptr,
                            EDT::Create(VDT_Float64), &dfGot));
    EXPECT_EQ(dfGot, -300);
}

TEST(MDCopy, NoDataOnlyBetweenEqualTypes)
{
    auto poRoot = NewRoot();
    auto poX = poRoot->CreateDimension("x", "", "", 2);
    auto poSrc = poRoot->CreateMDArray("s", {poX}, EDT::Create(VDT_Int16));
    ASSERT_TRUE(poSrc->SetNoDataValue(-9.0));
    for (const auto eDT : {VDT_Int16, VDT_Float32})
    {
        auto poDst = poRoot->CreateMDArray(
            std::string("d") + VOXAGetDataTypeName(eDT), {poX},
            EDT::Create(eDT));
        uint64_t nCur = 0;
        ASSERT_TRUE(poDst->CopyFrom(nullptr, poSrc.get(), true, nCur,
                                    poSrc->GetTotalCopyCost(), nullptr,
                                    nullptr));
        EXPECT_EQ(nCur, poSrc->GetTotalCopyCost());
        EXPECT_EQ(poDst->GetRawNoDataValue() != nullptr, eDT == VDT_Int16);
    }
}

TEST(MDCopy, AutoScale)
{
    auto poSrc = NewRoot();
    auto poY = poSrc->CreateDimension("y", "", "", 2);
    auto poX = poSrc->CreateDimension("x", "", "", 3);
    auto poXVar = poSrc->CreateMDArray("x", {poX}, EDT::Create(VDT_Float64));
    poX->SetIndexingVariable(poXVar);
    const float afV[] = {-1.0f, -0.5f, 0.0f, 0.25f, 0.5f, 1.0f};
    const uint64_t start[2] = {0, 0};
    const size_t count[2] = {2, 3};
    auto poTemp =
        poSrc->CreateMDArray("temp", {poY, poX}, EDT::Create(VDT_Float32));
    ASSERT_TRUE(poTemp->Write(start, count, nullptr, nullptr,
                              EDT::Create(VDT_Float32), afV));
    auto poNd = poSrc->CreateMDArray("nd", {poX}, EDT::Create(VDT_Float32));
    ASSERT_TRUE(poNd->Write(start, count + 1, nullptr, nullptr,
                            EDT::Create(VDT_Float32), afV));
    ASSERT_TRUE(poNd->SetNoDataValue(-1.0));
    {
        QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
        if (!poTemp->GetMask(nullptr) || !poTemp->GetUnscaled())
            GTEST_SKIP() << "mask and unscaled views not available";
    }

    struct Case
    {
        const char *pszOption;
        bool bTemp;
        bool bNd;
    };
    for (const auto &c : {Case{"ARRAY:AUTOSCALE=YES", true, true},
                          Case{"ARRAY:IF(DIM=2):AUTOSCALE=YES", true, false},
                          Case{"ARRAY:IF(NAME=temp):AUTOSCALE=YES", true, false},
                          Case{"ARRAY:IF(NAME=/nd):AUTOSCALE=YES", false, true}})
    {
        const char *const apszOptions[] = {c.pszOption, nullptr};
        auto poDst = NewRoot();
        ASSERT_TRUE(CopyTree(poSrc, poDst, true, apszOptions)) << c.pszOption;
        // Indexing variables keep their type.
        EXPECT_EQ(poDst->OpenMDArray("x")->GetDataType().GetNumericDataType(),
                  VDT_Float64);
        auto poDstTemp = poDst->OpenMDArray("temp");
        auto poDstNd = poDst->OpenMDArray("nd");
        EXPECT_EQ(poDstTemp->GetDataType().GetNumericDataType(),
                  c.bTemp ? VDT_UInt16 : VDT_Float32)
            << c.pszOption;
        EXPECT_EQ(poDstNd->GetDataType().GetNumericDataType(),
                  c.bNd ? VDT_UInt16 : VDT_Float32)
            << c.pszOption;
        if (c.bTemp)
        {
            EXPECT_DOUBLE_EQ(poDstTemp->GetScale(), 2.0 / 65535);
            EXPECT_DOUBLE_EQ(poDstTemp->GetOffset(), -1.0);
            uint16_t an[6] = {};
            ASSERT_TRUE(poDstTemp->Read(start, count, nullptr, nullptr,
                                        EDT::Create(VDT_UInt16), an));
            EXPECT_EQ(an[0], 0);
            EXPECT_EQ(an[5], 65535);
        }
        if (c.bNd)
        {
            // -1 is nodata: the valid range is -0.5 .. 0.
            EXPECT_EQ(poDstNd->GetNoDataValueAsDouble(), 65535);
            EXPECT_DOUBLE_EQ(poDstNd->GetScale(), 0.5 / 65534);
            EXPECT_DOUBLE_EQ(poDstNd->GetOffset(), -0.5);
        }
    }
}

TEST(MDCopy, ProgressStopFailsEvenWhenNotStrict)
{
    auto poSrc = NewRoot();
    auto poX = poSrc->CreateDimension("x", "", "", 1000);
    poSrc->CreateMDArray("v", {poX}, EDT::Create(VDT_Float64));
    QOXConfigOptionSetter oSwath("VOXA_SWATH_SIZE", "800", false);
    ProgressLog log;
    log.dfStopAt = 0.5;
    auto poDst = NewRoot();
    EXPECT_FALSE(CopyTree(poSrc, poDst, false, nullptr, &log));
    ASSERT_FALSE(log.adf.empty());
    EXPECT_GE(log.adf.back(), 0.5);
    EXPECT_LT(log.adf.back(), 0.6);
}

TEST(MDCopy, ArrayOptions)
{
    auto poSrc = NewRoot();
    auto poX = poSrc->CreateDimension("x", "", "", 2);
    poSrc->CreateMDArray("temp", {poX}, EDT::Create(VDT_Float32));
    poSrc->CreateMDArray("other", {poX}, EDT::Create(VDT_Float32));

    struct Case
    {
        const char *pszOption;
        bool bExpectFailure;
    };
    const Case cases[] = {
        {"ARRAY:AUTOSCALE_DATA_TYPE=Float32", true},
        {"array:autoscale_data_type=Float32", true},
        {"ARRAY:IF(NAME=temp):AUTOSCALE_DATA_TYPE=Float32", true},
        {"ARRAY:IF(NAME=/temp):AUTOSCALE_DATA_TYPE=Float32", true},
        {"ARRAY:IF(NAME=nothere):AUTOSCALE_DATA_TYPE=Float32", false},
        {"ARRAY:IF(DIM=1):AUTOSCALE_DATA_TYPE=Float32", true},
        {"ARRAY:IF(DIM=2):AUTOSCALE_DATA_TYPE=Float32", false},
        {"ARRAY:AUTOSCALE_DATA_TYPE=Int16", false},
        {"OTHER:AUTOSCALE_DATA_TYPE=Float32", false},
    };
    for (const auto &c : cases)
    {
        for (const bool bStrict : {true, false})
        {
            ErrorCollector oErrors;
            const char *const apszOptions[] = {c.pszOption, nullptr};
            auto poDst = NewRoot();
            EXPECT_EQ(CopyTree(poSrc, poDst, bStrict, apszOptions),
                      !c.bExpectFailure)
                << c.pszOption;
            EXPECT_EQ(oErrors.Has(QE_Failure, QOXE_Unsupported,
                                  "Unsupported value for AUTOSCALE_DATA_TYPE"),
                      c.bExpectFailure)
                << c.pszOption;
        }
    }
}

TEST(MDCopy, NonStrictSkipsWhatCannotBeCreated)
{
    // A destination whose "bad" subgroup cannot be created.
    class PickyGroup : public MEMGroup
    {
      public:
        PickyGroup() : MEMGroup(std::string(), nullptr)
        {
        }
        std::shared_ptr<VOXAGroup>
        CreateGroup(const std::string &osName, QSLConstList opts) override
        {
            if (osName == "bad")
            {
                QOXError(QE_Failure, QOXE_Generic, "cannot create %s",
                         osName.c_str());
                return nullptr;
            }
            return MEMGroup::CreateGroup(osName, opts);
        }
    };
    auto poSrc = NewRoot();
    poSrc->CreateGroup("bad");
    poSrc->CreateGroup("good")->CreateAttribute("a", {}, EDT::Create(VDT_Byte));

    {
        auto poDst = std::make_shared<PickyGroup>();
        ErrorCollector oErrors;
        uint64_t nCur = 0;
        EXPECT_TRUE(poDst->CopyFrom(poDst, nullptr, poSrc, false, nCur,
                                    poSrc->GetTotalCopyCost(), nullptr,
                                    nullptr));
        ASSERT_TRUE(poDst->OpenGroup("good"));
        EXPECT_TRUE(poDst->OpenGroup("good")->GetAttribute("a"));
    }
    {
        auto poDst = std::make_shared<PickyGroup>();
        ErrorCollector oErrors;
        uint64_t nCur = 0;
        EXPECT_FALSE(poDst->CopyFrom(poDst, nullptr, poSrc, true, nCur,
                                     poSrc->GetTotalCopyCost(), nullptr,
                                     nullptr));
        // Children are visited in name order: "bad" comes first.
        EXPECT_FALSE(poDst->OpenGroup("good"));
    }
}

}  // namespace
