// The flat multidimensional interface: null-handle checks of every
// function, handle lifetimes and the conversions of lists and buffers.
#include "voxa_mem_md.h"
#include "voxa_multidim_p.h"
#include "voxa_test_support.h"

#include "qox_conv.h"
#include "zek_spatialref.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

using voxatest::ErrorCollector;
using EDT = VOXAExtendedDataType;

struct NullCase
{
    const char *pszFunc;
    const char *pszArg;
    std::function<bool()> fnCall;  // true when the neutral value came back
};

std::string NullMsg(const char *pszArg, const char *pszFunc)
{
    return std::string("Pointer '") + pszArg + "' is NULL in '" + pszFunc +
           "'.\n";
}

void RunNullCases(const std::vector<NullCase> &cases)
{
    for (const auto &c : cases)
    {
        ErrorCollector oErrors;
        EXPECT_TRUE(c.fnCall()) << c.pszFunc;
        EXPECT_EQ(oErrors.Count(QE_Failure), 1u) << c.pszFunc;
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_NullObject,
                                NullMsg(c.pszArg, c.pszFunc)))
            << c.pszFunc << " " << c.pszArg
            << (oErrors.Messages(QE_Failure).empty()
                    ? std::string()
                    : " got: " + oErrors.Messages(QE_Failure)[0]);
    }
}

/* A small tree: root with dimension x (3), array "a" (Int32 over x) with
 * an attribute, and a group attribute. */
struct Fixture
{
    std::shared_ptr<MEMGroup> poRoot =
        std::make_shared<MEMGroup>(std::string(), nullptr);
    VOXAGroupHandle hGroup = nullptr;
    VOXAMDArrayHandle hArray = nullptr;
    VOXAAttributeHandle hAttr = nullptr;
    VOXADimensionHandle hDim = nullptr;
    VOXAExtendedDataTypeHandle hEDT = nullptr;
    VOXAEDTComponentHandle hComp = nullptr;

    Fixture()
    {
        auto poDim = poRoot->CreateDimension("x", "", "", 3);
        auto poArray =
            poRoot->CreateMDArray("a", {poDim}, EDT::Create(VDT_Int32));
        auto poAttr =
            poRoot->CreateAttribute("att", {}, EDT::Create(VDT_Float64));
        hGroup = new VOXAGroupHS(poRoot);
        hArray = new VOXAMDArrayHS(poArray);
        hAttr = new VOXAAttributeHS(poAttr);
        hDim = new VOXADimensionHS(poDim);
        hEDT = VOXAExtendedDataTypeCreate(VDT_Int32);
        hComp = VOXAEDTComponentCreate("c", 0, hEDT);
    }
    ~Fixture()
    {
        VOXAGroupRelease(hGroup);
        VOXAMDArrayRelease(hArray);
        VOXAAttributeRelease(hAttr);
        VOXADimensionRelease(hDim);
        VOXAExtendedDataTypeRelease(hEDT);
        VOXAEDTComponentRelease(hComp);
    }
    Fixture(const Fixture &) = delete;
    Fixture &operator=(const Fixture &) = delete;
};

TEST(MDFlat, NullArgumentsOfTypesAttributesDimensionsGroups)
{
    Fixture f;
    size_t n = 0;
    const VOXAExtendedDataTypeHandle hNullEDT = nullptr;
    const VOXAEDTComponentHandle hNullComp = nullptr;
    const VOXAAttributeHandle hNA = nullptr;
    const VOXADimensionHandle hND = nullptr;
    const VOXAGroupHandle hNG = nullptr;
    const std::vector<NullCase> cases = {
        {"VOXAExtendedDataTypeGetName", "hEDT",
         [&] { return std::string(VOXAExtendedDataTypeGetName(hNullEDT)).empty(); }},
        {"VOXAExtendedDataTypeGetClass", "hEDT",
         [&] { return VOXAExtendedDataTypeGetClass(hNullEDT) == 0; }},
        {"VOXAExtendedDataTypeGetNumericDataType", "hEDT",
         [&] { return VOXAExtendedDataTypeGetNumericDataType(hNullEDT) == 0; }},
        {"VOXAExtendedDataTypeGetSize", "hEDT",
         [&] { return VOXAExtendedDataTypeGetSize(hNullEDT) == 0; }},
        {"VOXAExtendedDataTypeGetMaxStringLength", "hEDT",
         [&] { return VOXAExtendedDataTypeGetMaxStringLength(hNullEDT) == 0; }},
        {"VOXAExtendedDataTypeGetSubType", "hEDT",
         [&] { return VOXAExtendedDataTypeGetSubType(hNullEDT) == 0; }},
        {"VOXAExtendedDataTypeGetComponents", "hEDT",
         [&] { return !VOXAExtendedDataTypeGetComponents(hNullEDT, &n); }},
        {"VOXAExtendedDataTypeGetComponents", "pnCount",
         [&] { return !VOXAExtendedDataTypeGetComponents(f.hEDT, nullptr); }},
        {"VOXAExtendedDataTypeCanConvertTo", "hSourceEDT",
         [&] { return !VOXAExtendedDataTypeCanConvertTo(hNullEDT, hNullEDT); }},
        {"VOXAExtendedDataTypeCanConvertTo", "hTargetEDT",
         [&] { return !VOXAExtendedDataTypeCanConvertTo(f.hEDT, hNullEDT); }},
        {"VOXAExtendedDataTypeEquals", "hFirstEDT",
         [&] { return !VOXAExtendedDataTypeEquals(hNullEDT, f.hEDT); }},
        {"VOXAExtendedDataTypeEquals", "hSecondEDT",
         [&] { return !VOXAExtendedDataTypeEquals(f.hEDT, hNullEDT); }},
        {"VOXAEDTComponentCreate", "pszName",
         [&] { return !VOXAEDTComponentCreate(nullptr, 0, f.hEDT); }},
        {"VOXAEDTComponentCreate", "hType",
         [&] { return !VOXAEDTComponentCreate("c", 0, hNullEDT); }},
        {"VOXAEDTComponentGetName", "hComp",
         [&] { return !VOXAEDTComponentGetName(hNullComp); }},
        {"VOXAEDTComponentGetOffset", "hComp",
         [&] { return VOXAEDTComponentGetOffset(hNullComp) == 0; }},
        {"VOXAEDTComponentGetType", "hComp",
         [&] { return !VOXAEDTComponentGetType(hNullComp); }},

        {"VOXAAttributeGetName", "hAttr", [&] { return !VOXAAttributeGetName(hNA); }},
        {"VOXAAttributeGetFullName", "hAttr",
         [&] { return !VOXAAttributeGetFullName(hNA); }},
        {"VOXAAttributeGetTotalElementsCount", "hAttr",
         [&] { return VOXAAttributeGetTotalElementsCount(hNA) == 0; }},
        {"VOXAAttributeGetDimensionCount", "hAttr",
         [&] { return VOXAAttributeGetDimensionCount(hNA) == 0; }},
        {"VOXAAttributeGetDimensionsSize", "hAttr",
         [&] { return !VOXAAttributeGetDimensionsSize(hNA, &n); }},
        {"VOXAAttributeGetDimensionsSize", "pnCount",
         [&] { return !VOXAAttributeGetDimensionsSize(f.hAttr, nullptr); }},
        {"VOXAAttributeGetDataType", "hAttr",
         [&] { return !VOXAAttributeGetDataType(hNA); }},
        {"VOXAAttributeReadAsRaw", "hAttr",
         [&] { return !VOXAAttributeReadAsRaw(hNA, &n); }},
        {"VOXAAttributeReadAsRaw", "pnSize",
         [&] { return !VOXAAttributeReadAsRaw(f.hAttr, nullptr); }},
        {"VOXAAttributeFreeRawResult", "hAttr",
         [&] { VOXAAttributeFreeRawResult(hNA, nullptr, 0); return true; }},
        {"VOXAAttributeReadAsString", "hAttr",
         [&] { return !VOXAAttributeReadAsString(hNA); }},
        {"VOXAAttributeReadAsInt", "hAttr",
         [&] { return VOXAAttributeReadAsInt(hNA) == 0; }},
        {"VOXAAttributeReadAsDouble", "hAttr",
         [&] { return VOXAAttributeReadAsDouble(hNA) == 0; }},
        {"VOXAAttributeReadAsStringArray", "hAttr",
         [&] { return !VOXAAttributeReadAsStringArray(hNA); }},
        {"VOXAAttributeReadAsIntArray", "hAttr",
         [&] { return !VOXAAttributeReadAsIntArray(hNA, &n); }},
        {"VOXAAttributeReadAsIntArray", "pnCount",
         [&] { return !VOXAAttributeReadAsIntArray(f.hAttr, nullptr); }},
        {"VOXAAttributeReadAsDoubleArray", "hAttr",
         [&] { return !VOXAAttributeReadAsDoubleArray(hNA, &n); }},
        {"VOXAAttributeReadAsDoubleArray", "pnCount",
         [&] { return !VOXAAttributeReadAsDoubleArray(f.hAttr, nullptr); }},
        {"VOXAAttributeWriteRaw", "hAttr",
         [&] { return !VOXAAttributeWriteRaw(hNA, nullptr, 0); }},
        {"VOXAAttributeWriteString", "hAttr",
         [&] { return !VOXAAttributeWriteString(hNA, "x"); }},
        {"VOXAAttributeWriteInt", "hAttr",
         [&] { return !VOXAAttributeWriteInt(hNA, 1); }},
        {"VOXAAttributeWriteDouble", "hAttr",
         [&] { return !VOXAAttributeWriteDouble(hNA, 1); }},
        {"VOXAAttributeWriteStringArray", "hAttr",
         [&] { return !VOXAAttributeWriteStringArray(hNA, nullptr); }},
        {"VOXAAttributeWriteDoubleArray", "hAttr",
         [&] { return !VOXAAttributeWriteDoubleArray(hNA, nullptr, 0); }},

        {"VOXADimensionGetName", "hDim", [&] { return !VOXADimensionGetName(hND); }},
        {"VOXADimensionGetFullName", "hDim",
         [&] { return !VOXADimensionGetFullName(hND); }},
        {"VOXADimensionGetType", "hDim", [&] { return !VOXADimensionGetType(hND); }},
        {"VOXADimensionGetDirection", "hDim",
         [&] { return !VOXADimensionGetDirection(hND); }},
        {"VOXADimensionGetSize", "hDim",
         [&] { return VOXADimensionGetSize(hND) == 0; }},
        {"VOXADimensionGetIndexingVariable", "hDim",
         [&] { return !VOXADimensionGetIndexingVariable(hND); }},
        {"VOXADimensionSetIndexingVariable", "hDim",
         [&] { return !VOXADimensionSetIndexingVariable(hND, nullptr); }},

        {"VOXADatasetGetRootGroup", "hDS",
         [&] { return !VOXADatasetGetRootGroup(nullptr); }},
        {"VOXAGroupGetName", "hGroup", [&] { return !VOXAGroupGetName(hNG); }},
        {"VOXAGroupGetFullName", "hGroup", [&] { return !VOXAGroupGetFullName(hNG); }},
        {"VOXAGroupGetMDArrayNames", "hGroup",
         [&] { return !VOXAGroupGetMDArrayNames(hNG, nullptr); }},
        {"VOXAGroupGetGroupNames", "hGroup",
         [&] { return !VOXAGroupGetGroupNames(hNG, nullptr); }},
        {"VOXAGroupGetVectorLayerNames", "hGroup",
         [&] { return !VOXAGroupGetVectorLayerNames(hNG, nullptr); }},
        {"VOXAGroupOpenMDArray", "hGroup",
         [&] { return !VOXAGroupOpenMDArray(hNG, "a", nullptr); }},
        {"VOXAGroupOpenMDArray", "pszMDArrayName",
         [&] { return !VOXAGroupOpenMDArray(f.hGroup, nullptr, nullptr); }},
        {"VOXAGroupOpenMDArrayFromFullname", "hGroup",
         [&] { return !VOXAGroupOpenMDArrayFromFullname(hNG, "/a", nullptr); }},
        {"VOXAGroupOpenMDArrayFromFullname", "pszFullname",
         [&] { return !VOXAGroupOpenMDArrayFromFullname(f.hGroup, nullptr, nullptr); }},
        {"VOXAGroupResolveMDArray", "hGroup",
         [&] { return !VOXAGroupResolveMDArray(hNG, "a", "/", nullptr); }},
        {"VOXAGroupResolveMDArray", "pszName",
         [&] { return !VOXAGroupResolveMDArray(f.hGroup, nullptr, nullptr, nullptr); }},
        {"VOXAGroupResolveMDArray", "pszStartingPoint",
         [&] { return !VOXAGroupResolveMDArray(f.hGroup, "a", nullptr, nullptr); }},
        {"VOXAGroupOpenGroup", "hGroup",
         [&] { return !VOXAGroupOpenGroup(hNG, "g", nullptr); }},
        {"VOXAGroupOpenGroup", "pszSubGroupName",
         [&] { return !VOXAGroupOpenGroup(f.hGroup, nullptr, nullptr); }},
        {"VOXAGroupOpenGroupFromFullname", "hGroup",
         [&] { return !VOXAGroupOpenGroupFromFullname(hNG, "/g", nullptr); }},
        {"VOXAGroupOpenGroupFromFullname", "pszFullname",
         [&] { return !VOXAGroupOpenGroupFromFullname(f.hGroup, nullptr, nullptr); }},
        {"VOXAGroupOpenVectorLayer", "hGroup",
         [&] { return !VOXAGroupOpenVectorLayer(hNG, "l", nullptr); }},
        {"VOXAGroupOpenVectorLayer", "pszVectorLayerName",
         [&] { return !VOXAGroupOpenVectorLayer(f.hGroup, nullptr, nullptr); }},
        {"VOXAGroupGetDimensions", "hGroup",
         [&] { return !VOXAGroupGetDimensions(hNG, &n, nullptr); }},
        {"VOXAGroupGetDimensions", "pnCount",
         [&] { return !VOXAGroupGetDimensions(f.hGroup, nullptr, nullptr); }},
        {"VOXAGroupGetAttribute", "hGroup",
         [&] { return !VOXAGroupGetAttribute(hNG, "att"); }},
        {"VOXAGroupGetAttribute", "pszName",
         [&] { return !VOXAGroupGetAttribute(f.hGroup, nullptr); }},
        {"VOXAGroupGetAttributes", "hGroup",
         [&] { return !VOXAGroupGetAttributes(hNG, &n, nullptr); }},
        {"VOXAGroupGetAttributes", "pnCount",
         [&] { return !VOXAGroupGetAttributes(f.hGroup, nullptr, nullptr); }},
        {"VOXAGroupGetStructuralInfo", "hGroup",
         [&] { return !VOXAGroupGetStructuralInfo(hNG); }},
        {"VOXAGroupCreateGroup", "hGroup",
         [&] { return !VOXAGroupCreateGroup(hNG, "g", nullptr); }},
        {"VOXAGroupCreateGroup", "pszSubGroupName",
         [&] { return !VOXAGroupCreateGroup(f.hGroup, nullptr, nullptr); }},
        {"VOXAGroupCreateDimension", "hGroup",
         [&] { return !VOXAGroupCreateDimension(hNG, "d", "", "", 1, nullptr); }},
        {"VOXAGroupCreateDimension", "pszName",
         [&] { return !VOXAGroupCreateDimension(f.hGroup, nullptr, "", "", 1, nullptr); }},
        {"VOXAGroupCreateMDArray", "hGroup",
         [&] { return !VOXAGroupCreateMDArray(hNG, "b", 0, nullptr, f.hEDT, nullptr); }},
        {"VOXAGroupCreateMDArray", "pszName",
         [&] { return !VOXAGroupCreateMDArray(f.hGroup, nullptr, 0, nullptr, f.hEDT, nullptr); }},
        {"VOXAGroupCreateMDArray", "hEDT",
         [&] { return !VOXAGroupCreateMDArray(f.hGroup, "b", 0, nullptr, hNullEDT, nullptr); }},
        {"VOXAGroupCreateAttribute", "hGroup",
         [&] { return !VOXAGroupCreateAttribute(hNG, "b", 0, nullptr, f.hEDT, nullptr); }},
        {"VOXAGroupCreateAttribute", "hEDT",
         [&] { return !VOXAGroupCreateAttribute(f.hGroup, "b", 0, nullptr, hNullEDT, nullptr); }},
    };
    RunNullCases(cases);

    // Release functions accept null silently.
    ErrorCollector oErrors;
    VOXAExtendedDataTypeRelease(nullptr);
    VOXAEDTComponentRelease(nullptr);
    VOXAAttributeRelease(nullptr);
    VOXADimensionRelease(nullptr);
    VOXAGroupRelease(nullptr);
    VOXAExtendedDataTypeFreeComponents(nullptr, 3);
    EXPECT_TRUE(oErrors.m_aoErrors.empty());
}

TEST(MDFlat, NullArgumentsOfArrays)
{
    Fixture f;
    size_t n = 0;
    const VOXAMDArrayHandle hNull = nullptr;
    const uint64_t start = 0;
    const size_t count = 1;
    int32_t val = 0;
    const std::vector<NullCase> cases = {
        {"VOXAMDArrayGetName", "hArray", [&] { return !VOXAMDArrayGetName(hNull); }},
        {"VOXAMDArrayGetFullName", "hArray", [&] { return !VOXAMDArrayGetFullName(hNull); }},
        {"VOXAMDArrayGetUnit", "hArray", [&] { return !VOXAMDArrayGetUnit(hNull); }},
        {"VOXAMDArrayGetTotalElementsCount", "hArray",
         [&] { return VOXAMDArrayGetTotalElementsCount(hNull) == 0; }},
        {"VOXAMDArrayGetDimensionCount", "hArray",
         [&] { return VOXAMDArrayGetDimensionCount(hNull) == 0; }},
        {"VOXAMDArrayGetDimensions", "hArray",
         [&] { return !VOXAMDArrayGetDimensions(hNull, &n); }},
        {"VOXAMDArrayGetDimensions", "pnCount",
         [&] { return !VOXAMDArrayGetDimensions(f.hArray, nullptr); }},
        {"VOXAMDArrayGetDataType", "hArray", [&] { return !VOXAMDArrayGetDataType(hNull); }},
        {"VOXAMDArrayRead", "hArray",
         [&] { return !VOXAMDArrayRead(hNull, &start, &count, nullptr, nullptr, f.hEDT, &val, nullptr, 0); }},
        {"VOXAMDArrayRead", "arrayStartIdx",
         [&] { return !VOXAMDArrayRead(f.hArray, nullptr, nullptr, nullptr, nullptr, f.hEDT, &val, nullptr, 0); }},
        {"VOXAMDArrayRead", "count",
         [&] { return !VOXAMDArrayRead(f.hArray, &start, nullptr, nullptr, nullptr, f.hEDT, &val, nullptr, 0); }},
        {"VOXAMDArrayRead", "bufferDataType",
         [&] { return !VOXAMDArrayRead(f.hArray, &start, &count, nullptr, nullptr, nullptr, &val, nullptr, 0); }},
        {"VOXAMDArrayRead", "pDstBuffer",
         [&] { return !VOXAMDArrayRead(f.hArray, &start, &count, nullptr, nullptr, f.hEDT, nullptr, nullptr, 0); }},
        {"VOXAMDArrayWrite", "hArray",
         [&] { return !VOXAMDArrayWrite(hNull, &start, &count, nullptr, nullptr, f.hEDT, &val, nullptr, 0); }},
        {"VOXAMDArrayWrite", "count",
         [&] { return !VOXAMDArrayWrite(f.hArray, &start, nullptr, nullptr, nullptr, f.hEDT, &val, nullptr, 0); }},
        {"VOXAMDArrayWrite", "pSrcBuffer",
         [&] { return !VOXAMDArrayWrite(f.hArray, &start, &count, nullptr, nullptr, f.hEDT, nullptr, nullptr, 0); }},
        {"VOXAMDArrayAdviseRead", "hArray",
         [&] { return !VOXAMDArrayAdviseRead(hNull, nullptr, nullptr); }},
        {"VOXAMDArrayAdviseReadEx", "hArray",
         [&] { return !VOXAMDArrayAdviseReadEx(hNull, nullptr, nullptr, nullptr); }},
        {"VOXAMDArrayGetAttribute", "hArray",
         [&] { return !VOXAMDArrayGetAttribute(hNull, "x"); }},
        {"VOXAMDArrayGetAttribute", "pszName",
         [&] { return !VOXAMDArrayGetAttribute(f.hArray, nullptr); }},
        {"VOXAMDArrayGetAttributes", "hArray",
         [&] { return !VOXAMDArrayGetAttributes(hNull, &n, nullptr); }},
        {"VOXAMDArrayGetAttributes", "pnCount",
         [&] { return !VOXAMDArrayGetAttributes(f.hArray, nullptr, nullptr); }},
        {"VOXAMDArrayCreateAttribute", "hArray",
         [&] { return !VOXAMDArrayCreateAttribute(hNull, "x", 0, nullptr, f.hEDT, nullptr); }},
        {"VOXAMDArrayCreateAttribute", "pszName",
         [&] { return !VOXAMDArrayCreateAttribute(f.hArray, nullptr, 0, nullptr, f.hEDT, nullptr); }},
        {"VOXAMDArrayCreateAttribute", "hEDT",
         [&] { return !VOXAMDArrayCreateAttribute(f.hArray, "x", 0, nullptr, nullptr, nullptr); }},
        {"VOXAMDArrayGetRawNoDataValue", "hArray",
         [&] { return !VOXAMDArrayGetRawNoDataValue(hNull); }},
        {"VOXAMDArrayGetNoDataValueAsDouble", "hArray",
         [&] { return VOXAMDArrayGetNoDataValueAsDouble(hNull, nullptr) == 0; }},
        {"VOXAMDArrayGetNoDataValueAsInt64", "hArray",
         [&] { return VOXAMDArrayGetNoDataValueAsInt64(hNull, nullptr) == 0; }},
        {"VOXAMDArrayGetNoDataValueAsUInt64", "hArray",
         [&] { return VOXAMDArrayGetNoDataValueAsUInt64(hNull, nullptr) == 0; }},
        {"VOXAMDArraySetRawNoDataValue", "hArray",
         [&] { return !VOXAMDArraySetRawNoDataValue(hNull, nullptr); }},
        {"VOXAMDArraySetNoDataValueAsDouble", "hArray",
         [&] { return !VOXAMDArraySetNoDataValueAsDouble(hNull, 0); }},
        {"VOXAMDArraySetNoDataValueAsInt64", "hArray",
         [&] { return !VOXAMDArraySetNoDataValueAsInt64(hNull, 0); }},
        {"VOXAMDArraySetNoDataValueAsUInt64", "hArray",
         [&] { return !VOXAMDArraySetNoDataValueAsUInt64(hNull, 0); }},
        {"VOXAMDArraySetScale", "hArray", [&] { return !VOXAMDArraySetScale(hNull, 1); }},
        {"VOXAMDArraySetScaleEx", "hArray",
         [&] { return !VOXAMDArraySetScaleEx(hNull, 1, VDT_Unknown); }},
        {"VOXAMDArraySetOffset", "hArray", [&] { return !VOXAMDArraySetOffset(hNull, 1); }},
        {"VOXAMDArraySetOffsetEx", "hArray",
         [&] { return !VOXAMDArraySetOffsetEx(hNull, 1, VDT_Unknown); }},
        {"VOXAMDArrayGetScale", "hArray",
         [&] { return VOXAMDArrayGetScale(hNull, nullptr) == 0; }},
        {"VOXAMDArrayGetScaleEx", "hArray",
         [&] { return VOXAMDArrayGetScaleEx(hNull, nullptr, nullptr) == 0; }},
        {"VOXAMDArrayGetOffset", "hArray",
         [&] { return VOXAMDArrayGetOffset(hNull, nullptr) == 0; }},
        {"VOXAMDArrayGetOffsetEx", "hArray",
         [&] { return VOXAMDArrayGetOffsetEx(hNull, nullptr, nullptr) == 0; }},
        {"VOXAMDArrayGetBlockSize", "hArray",
         [&] { return !VOXAMDArrayGetBlockSize(hNull, &n); }},
        {"VOXAMDArrayGetBlockSize", "pnCount",
         [&] { return !VOXAMDArrayGetBlockSize(f.hArray, nullptr); }},
        {"VOXAMDArrayGetProcessingChunkSize", "hArray",
         [&] { return !VOXAMDArrayGetProcessingChunkSize(hNull, &n, 0); }},
        {"VOXAMDArrayGetProcessingChunkSize", "pnCount",
         [&] { return !VOXAMDArrayGetProcessingChunkSize(f.hArray, nullptr, 0); }},
        {"VOXAMDArrayGetStructuralInfo", "hArray",
         [&] { return !VOXAMDArrayGetStructuralInfo(hNull); }},
        {"VOXAMDArraySetUnit", "hArray", [&] { return !VOXAMDArraySetUnit(hNull, "m"); }},
        {"VOXAMDArraySetSpatialRef", "hArray",
         [&] { return !VOXAMDArraySetSpatialRef(hNull, nullptr); }},
        {"VOXAMDArrayGetSpatialRef", "hArray",
         [&] { return !VOXAMDArrayGetSpatialRef(hNull); }},
        {"VOXAMDArrayGetView", "hArray", [&] { return !VOXAMDArrayGetView(hNull, "[0]"); }},
        {"VOXAMDArrayGetView", "pszViewExpr",
         [&] { return !VOXAMDArrayGetView(f.hArray, nullptr); }},
        {"VOXAMDArrayTranspose", "hArray",
         [&] { return !VOXAMDArrayTranspose(hNull, 0, nullptr); }},
        {"VOXAMDArrayGetUnscaled", "hArray", [&] { return !VOXAMDArrayGetUnscaled(hNull); }},
        {"VOXAMDArrayGetMask", "hArray", [&] { return !VOXAMDArrayGetMask(hNull, nullptr); }},
        {"VOXAMDArrayGetResampled", "hArray",
         [&] { return !VOXAMDArrayGetResampled(hNull, 0, nullptr, VRIO_NearestNeighbour, nullptr, nullptr); }},
        {"VOXAMDArrayGetResampled", "pahNewDims",
         [&] { return !VOXAMDArrayGetResampled(f.hArray, 0, nullptr, VRIO_NearestNeighbour, nullptr, nullptr); }},
        {"VOXAMDArrayAsClassicDataset", "hArray",
         [&] { return !VOXAMDArrayAsClassicDataset(hNull, 0, 1); }},
        {"VOXAMDArrayGetStatistics", "hArray",
         [&] { return VOXAMDArrayGetStatistics(hNull, nullptr, 1, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) == QE_Failure; }},
        {"VOXAMDArrayComputeStatistics", "hArray",
         [&] { return !VOXAMDArrayComputeStatistics(hNull, nullptr, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); }},
        {"VOXAMDArrayGetCoordinateVariables", "hArray",
         [&] { return !VOXAMDArrayGetCoordinateVariables(hNull, &n); }},
        {"VOXAMDArrayGetCoordinateVariables", "pnCount",
         [&] { return !VOXAMDArrayGetCoordinateVariables(f.hArray, nullptr); }},
        {"VOXAMDArrayCache", "hArray", [&] { return !VOXAMDArrayCache(hNull, nullptr); }},
    };
    RunNullCases(cases);

    ErrorCollector oErrors;
    VOXAMDArrayRelease(nullptr);
    VOXAReleaseArrays(nullptr, 2);
    VOXAReleaseAttributes(nullptr, 2);
    VOXAReleaseDimensions(nullptr, 2);
    EXPECT_TRUE(oErrors.m_aoErrors.empty());
}

TEST(MDFlat, DataTypesAndCompounds)
{
    auto hF32 = VOXAExtendedDataTypeCreate(VDT_Float32);
    auto hI16 = VOXAExtendedDataTypeCreate(VDT_Int16);
    auto hStr = VOXAExtendedDataTypeCreateStringEx(10, VES_JSON);
    EXPECT_EQ(VOXAExtendedDataTypeGetSize(hF32), 4u);
    EXPECT_EQ(VOXAExtendedDataTypeGetClass(hStr), VEC_String);
    EXPECT_EQ(VOXAExtendedDataTypeGetSubType(hStr), VES_JSON);
    EXPECT_EQ(VOXAExtendedDataTypeGetMaxStringLength(hStr), 10u);
    EXPECT_TRUE(VOXAExtendedDataTypeCanConvertTo(hI16, hF32));
    EXPECT_FALSE(VOXAExtendedDataTypeEquals(hI16, hF32));

    VOXAEDTComponentHandle comps[2] = {VOXAEDTComponentCreate("a", 0, hI16),
                                       VOXAEDTComponentCreate("b", 4, hF32)};
    auto hCompound = VOXAExtendedDataTypeCreateCompound(nullptr, 8, 2, comps);
    ASSERT_NE(hCompound, nullptr);
    EXPECT_STREQ(VOXAExtendedDataTypeGetName(hCompound), "");
    size_t nCount = 0;
    auto got = VOXAExtendedDataTypeGetComponents(hCompound, &nCount);
    ASSERT_EQ(nCount, 2u);
    EXPECT_STREQ(VOXAEDTComponentGetName(got[1]), "b");
    EXPECT_EQ(VOXAEDTComponentGetOffset(got[1]), 4u);
    auto hType = VOXAEDTComponentGetType(got[1]);
    EXPECT_TRUE(VOXAExtendedDataTypeEquals(hType, hF32));
    VOXAExtendedDataTypeRelease(hType);
    VOXAExtendedDataTypeFreeComponents(got, nCount);

    {
        // Overlapping components: no type, and the caller's handles stay
        // valid.
        ErrorCollector oErrors;
        VOXAEDTComponentHandle overlap[2] = {
            comps[1], VOXAEDTComponentCreate("c", 2, hF32)};
        EXPECT_EQ(VOXAExtendedDataTypeCreateCompound("bad", 8, 2, overlap),
                  nullptr);
        EXPECT_TRUE(
            oErrors.Has(QE_Failure, QOXE_Generic, "Invalid offset/size"));
        EXPECT_STREQ(VOXAEDTComponentGetName(overlap[0]), "b");
        VOXAEDTComponentRelease(overlap[1]);
    }
    VOXAEDTComponentRelease(comps[0]);
    VOXAEDTComponentRelease(comps[1]);
    VOXAExtendedDataTypeRelease(hCompound);
    VOXAExtendedDataTypeRelease(hF32);
    VOXAExtendedDataTypeRelease(hI16);
    VOXAExtendedDataTypeRelease(hStr);
}

TEST(MDFlat, GroupsAttributesAndArrays)
{
    auto poRoot = std::make_shared<MEMGroup>(std::string(), nullptr);
    auto hRoot = new VOXAGroupHS(poRoot);
    EXPECT_EQ(VOXAGroupGetGroupNames(hRoot, nullptr), nullptr);

    auto hSub = VOXAGroupCreateGroup(hRoot, "sub", nullptr);
    ASSERT_NE(hSub, nullptr);
    EXPECT_STREQ(VOXAGroupGetFullName(hSub), "/sub");
    auto hX = VOXAGroupCreateDimension(hSub, "x", nullptr, nullptr, 4, nullptr);
    ASSERT_NE(hX, nullptr);
    EXPECT_STREQ(VOXADimensionGetType(hX), "");
    auto hEDT = VOXAExtendedDataTypeCreate(VDT_Float64);
    auto hArray = VOXAGroupCreateMDArray(hSub, "v", 1, &hX, hEDT, nullptr);
    ASSERT_NE(hArray, nullptr);

    // Objects stay usable after the group handles are released.
    VOXAGroupRelease(hSub);
    VOXAGroupRelease(hRoot);

    const uint64_t start = 0;
    const size_t count = 4;
    const double adfIn[4] = {1, 2, 3, 4};
    EXPECT_TRUE(VOXAMDArrayWrite(hArray, &start, &count, nullptr, nullptr, hEDT,
                                 adfIn, nullptr, 0));
    double adfOut[4] = {};
    EXPECT_TRUE(VOXAMDArrayRead(hArray, &start, &count, nullptr, nullptr, hEDT,
                                adfOut, nullptr, 0));
    EXPECT_EQ(adfOut[3], 4);

    EXPECT_TRUE(VOXADimensionSetIndexingVariable(hX, hArray));
    auto hIdx = VOXADimensionGetIndexingVariable(hX);
    ASSERT_NE(hIdx, nullptr);
    EXPECT_STREQ(VOXAMDArrayGetFullName(hIdx), "/sub/v");
    VOXAMDArrayRelease(hIdx);

    size_t n = 99;
    EXPECT_EQ(VOXAMDArrayGetAttributes(hArray, &n, nullptr), nullptr);
    EXPECT_EQ(n, 0u);

    // Attributes: a 0-sized one gives no integers.
    const uint64_t nZero = 0;
    auto hAttr0 =
        VOXAMDArrayCreateAttribute(hArray, "empty", 1, &nZero, hEDT, nullptr);
    ASSERT_NE(hAttr0, nullptr);
    {
        ErrorCollector oErrors;
        n = 99;
        EXPECT_EQ(VOXAAttributeReadAsIntArray(hAttr0, &n), nullptr);
        EXPECT_EQ(n, 0u);
    }
    const uint64_t nTwo = 2;
    auto hStrEDT = VOXAExtendedDataTypeCreateString(0);
    auto hAttrS =
        VOXAMDArrayCreateAttribute(hArray, "s", 1, &nTwo, hStrEDT, nullptr);
    const char *const apszVals[] = {"foo", "bar", nullptr};
    EXPECT_TRUE(VOXAAttributeWriteStringArray(hAttrS, apszVals));
    size_t nSize = 0;
    uint8_t *raw = VOXAAttributeReadAsRaw(hAttrS, &nSize);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(nSize, 2 * sizeof(char *));
    EXPECT_STREQ(reinterpret_cast<char **>(raw)[1], "bar");
    VOXAAttributeFreeRawResult(hAttrS, raw, nSize);  // frees the strings too
    char **papszRead = VOXAAttributeReadAsStringArray(hAttrS);
    EXPECT_EQ(QSLCount(papszRead), 2);
    QSLDestroy(papszRead);

    auto hAttrD =
        VOXAMDArrayCreateAttribute(hArray, "d", 1, &nTwo, hEDT, nullptr);
    const double adfAttr[2] = {1.5, -2.5};
    EXPECT_TRUE(VOXAAttributeWriteDoubleArray(hAttrD, adfAttr, 2));
    double *padf = VOXAAttributeReadAsDoubleArray(hAttrD, &n);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(padf[1], -2.5);
    VUQFree(padf);
    uint64_t *panSizes = VOXAAttributeGetDimensionsSize(hAttrD, &n);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(panSizes[0], 2u);
    VUQFree(panSizes);

    auto attrs = VOXAMDArrayGetAttributes(hArray, &n, nullptr);
    EXPECT_EQ(n, 3u);
    VOXAReleaseAttributes(attrs, n);
    auto dims = VOXAMDArrayGetDimensions(hArray, &n);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(VOXADimensionGetSize(dims[0]), 4u);
    // A list with null entries is released too.
    VOXADimensionRelease(dims[0]);
    dims[0] = nullptr;
    VOXAReleaseDimensions(dims, n);

    // Scalars: unit, spatial reference independence.
    EXPECT_TRUE(VOXAMDArraySetUnit(hArray, "m"));
    EXPECT_TRUE(VOXAMDArraySetUnit(hArray, nullptr));
    EXPECT_STREQ(VOXAMDArrayGetUnit(hArray), "");
    ZEKSpatialReference oSRS;
    oSRS.SetFromUserInput("EPSG:4326");
    EXPECT_TRUE(VOXAMDArraySetSpatialRef(hArray, ZEKSpatialReference::ToHandle(&oSRS)));
    auto hSRS = VOXAMDArrayGetSpatialRef(hArray);
    ASSERT_NE(hSRS, nullptr);
    ZEKSpatialReference::FromHandle(hSRS)->SetFromUserInput("EPSG:32631");
    ZSRRelease(hSRS);
    auto poKept = hArray->m_poImpl->GetSpatialRef();
    ASSERT_TRUE(poKept);
    EXPECT_TRUE(poKept->IsGeographic());

    int bHas = -1;
    EXPECT_EQ(VOXAMDArrayGetNoDataValueAsDouble(hArray, &bHas), 0);
    EXPECT_EQ(bHas, 0);
    EXPECT_TRUE(VOXAMDArraySetNoDataValueAsDouble(hArray, -9));
    EXPECT_EQ(VOXAMDArrayGetNoDataValueAsInt64(hArray, &bHas), -9);
    EXPECT_EQ(bHas, 1);
    EXPECT_TRUE(VOXAMDArraySetScaleEx(hArray, 2, VDT_Int16));
    VOXADataType eStorage = VDT_Unknown;
    EXPECT_EQ(VOXAMDArrayGetScaleEx(hArray, &bHas, &eStorage), 2);
    EXPECT_EQ(eStorage, VDT_Int16);

    VOXAAttributeRelease(hAttr0);
    VOXAAttributeRelease(hAttrS);
    VOXAAttributeRelease(hAttrD);
    VOXAExtendedDataTypeRelease(hStrEDT);
    VOXAExtendedDataTypeRelease(hEDT);
    VOXADimensionRelease(hX);
    VOXAMDArrayRelease(hArray);
}

TEST(MDFlat, ScalarArrayReadAcceptsNullIndices)
{
    auto poRoot = std::make_shared<MEMGroup>(std::string(), nullptr);
    auto hRoot = new VOXAGroupHS(poRoot);
    auto hEDT = VOXAExtendedDataTypeCreate(VDT_Int32);
    auto hArray = VOXAGroupCreateMDArray(hRoot, "s", 0, nullptr, hEDT, nullptr);
    ASSERT_NE(hArray, nullptr);
    const int32_t nIn = 42;
    EXPECT_TRUE(VOXAMDArrayWrite(hArray, nullptr, nullptr, nullptr, nullptr,
                                 hEDT, &nIn, nullptr, 0));
    int32_t nOut = 0;
    EXPECT_TRUE(VOXAMDArrayRead(hArray, nullptr, nullptr, nullptr, nullptr,
                                hEDT, &nOut, nullptr, 0));
    EXPECT_EQ(nOut, 42);
    VOXAMDArrayRelease(hArray);
    VOXAExtendedDataTypeRelease(hEDT);
    VOXAGroupRelease(hRoot);
}

TEST(MDFlat, BaseDimensionRejectsIndexingVariable)
{
    auto hDim = new VOXADimensionHS(
        std::make_shared<VOXADimension>("/", "d", "", "", 2));
    ErrorCollector oErrors;
    EXPECT_FALSE(VOXADimensionSetIndexingVariable(hDim, nullptr));
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Unsupported,
                            "SetIndexingVariable() not implemented"));
    VOXADimensionRelease(hDim);
}

}  // namespace
