// Virtual-memory views of datasets and bands: every request is checked,
// then refused because this platform offers no mappings.
#include "voxa_test_support.h"

#include "voxa_frmts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using voxatest::ErrorCollector;

namespace
{

class VirtualMemTest : public voxatest::VoxaCoreTest
{
  protected:
    VOXADatasetH m_hDS = nullptr;

    void SetUp() override
    {
        VoxaCoreTest::SetUp();
        VOXARegister_MEM();
        m_hDS = VOXACreate(VOXAGetDriverByName("MEM"), "", 10, 8, 3, VDT_Byte,
                           nullptr);
        ASSERT_NE(m_hDS, nullptr);
    }
    void TearDown() override
    {
        VOXAClose(m_hDS);
        VoxaCoreTest::TearDown();
    }
};

const char *const MAPPING_UNSUPPORTED =
    "QOXVirtualMemNew() unsupported on this operating system / configuration";

}  // namespace

TEST_F(VirtualMemTest, DatasetWindowChecks)
{
    struct Case
    {
        const char *pszName;
        int nXOff, nYOff, nXSize, nYSize, nBufXSize, nBufYSize;
        VOXADataType eType;
        int nBandCount;
        std::vector<int> anBandMap;
        int nPixelSpace;
        int64_t nLineSpace, nBandSpace;
        int nErrNo;
        const char *pszMsg;
    };
    const Case aoCases[] = {
        {"pixel interleaved", 0, 0, 10, 8, 10, 8, VDT_Byte, 3, {}, 3, 30, 1,
         QOXE_Unsupported, MAPPING_UNSUPPORTED},
        {"band sequential by default", 0, 0, 10, 8, 10, 8, VDT_Byte, 3, {}, 0,
         0, 0, QOXE_Unsupported, MAPPING_UNSUPPORTED},
        {"band map", 2, 1, 4, 4, 4, 4, VDT_UInt16, 2, {3, 1}, 0, 0, 0,
         QOXE_Unsupported, MAPPING_UNSUPPORTED},
        {"bands overlapping pixels", 0, 0, 10, 8, 10, 8, VDT_Byte, 3, {}, 3,
         30, 2, QOXE_Unsupported,
         "Only pixel interleaving or band interleaving are supported"},
        {"band planes overlapping", 0, 0, 10, 8, 10, 8, VDT_Byte, 2, {}, 1, 10,
         40, QOXE_Unsupported,
         "Only pixel interleaving or band interleaving are supported"},
        {"lines overlapping", 0, 0, 10, 8, 10, 8, VDT_Byte, 1, {}, 1, 5, 0,
         QOXE_Unsupported,
         "Only pixel interleaving or band interleaving are supported"},
        {"odd spacing for the type", 0, 0, 10, 8, 10, 8, VDT_UInt16, 1, {}, 3,
         0, 0, QOXE_Unsupported, "Unsupported spacing"},
        {"no band", 0, 0, 10, 8, 10, 8, VDT_Byte, 0, {}, 0, 0, 0, QOXE_Generic,
         "nBandCount == 0"},
        {"band 0 in the map", 0, 0, 10, 8, 10, 8, VDT_Byte, 2, {1, 0}, 0, 0, 0,
         QOXE_Generic, "panBandMap[1]=0"},
        {"band 4 in the map", 0, 0, 10, 8, 10, 8, VDT_Byte, 1, {4}, 0, 0, 0,
         QOXE_Generic, "panBandMap[0]=4"},
        {"more bands than the dataset", 0, 0, 10, 8, 10, 8, VDT_Byte, 4, {}, 0,
         0, 0, QOXE_Generic, "nBandCount > VOXAGetRasterCount(hDS)"},
        {"window past the right edge", 1, 0, 10, 8, 10, 8, VDT_Byte, 1, {}, 0,
         0, 0, QOXE_Generic, "Invalid window request"},
        {"negative offset", 0, -1, 10, 8, 10, 8, VDT_Byte, 1, {}, 0, 0, 0,
         QOXE_Generic, "Invalid window request"},
        {"empty window", 0, 0, 0, 8, 0, 8, VDT_Byte, 1, {}, 0, 0, 0,
         QOXE_Generic, "Invalid window request"},
        {"resampled buffer", 0, 0, 10, 8, 5, 4, VDT_Byte, 1, {}, 0, 0, 0,
         QOXE_Unsupported, "nXSize != nBufXSize || nYSize != nBufYSize"},
        {"negative spacing", 0, 0, 10, 8, 10, 8, VDT_Byte, 1, {}, -1, 0, 0,
         QOXE_Unsupported,
         "nPixelSpace < 0 || nLineSpace < 0 || nBandSpace < 0"},
    };
    for (const Case &c : aoCases)
    {
        ErrorCollector oErrors;
        std::vector<int> anBandMap = c.anBandMap;
        QOXVirtualMem *psVMem = VOXADatasetGetVirtualMem(
            m_hDS, VF_Read, c.nXOff, c.nYOff, c.nXSize, c.nYSize, c.nBufXSize,
            c.nBufYSize, c.eType, c.nBandCount,
            anBandMap.empty() ? nullptr : anBandMap.data(), c.nPixelSpace,
            c.nLineSpace, c.nBandSpace, 1000000, 0, FALSE, nullptr);
        EXPECT_EQ(psVMem, nullptr) << c.pszName;
        EXPECT_EQ(oErrors.Count(QE_Failure), 1u) << c.pszName;
        EXPECT_TRUE(oErrors.Has(QE_Failure, c.nErrNo, c.pszMsg)) << c.pszName;
    }
}

TEST_F(VirtualMemTest, BandWindowAndTiledViews)
{
    VOXARasterBandH hBand = VOXAGetRasterBand(m_hDS, 2);
    {
        ErrorCollector oErrors;
        EXPECT_EQ(VOXARasterBandGetVirtualMem(hBand, VF_Write, 0, 0, 10, 8, 10,
                                              8, VDT_Float32, 0, 0, 1000000,
                                              0, TRUE, nullptr),
                  nullptr);
        EXPECT_TRUE(
            oErrors.Has(QE_Failure, QOXE_Unsupported, MAPPING_UNSUPPORTED));
    }
    {
        ErrorCollector oErrors;
        EXPECT_EQ(VOXARasterBandGetVirtualMem(hBand, VF_Read, 5, 5, 10, 8, 10,
                                              8, VDT_Byte, 0, 0, 1000000, 0,
                                              TRUE, nullptr),
                  nullptr);
        EXPECT_TRUE(
            oErrors.Has(QE_Failure, QOXE_Generic, "Invalid window request"));
    }

    // Tiled views are refused before their arguments are looked at.
    const char *pszTiled = "VOXAGetTiledVirtualMem() unsupported on this "
                           "operating system / configuration";
    {
        ErrorCollector oErrors;
        EXPECT_EQ(VOXADatasetGetTiledVirtualMem(m_hDS, VF_Read, -5, 0, 10, 8,
                                                16, 16, VDT_Byte, 0, nullptr,
                                                VTO_BIT, 1000000, FALSE,
                                                nullptr),
                  nullptr);
        EXPECT_EQ(oErrors.Count(QE_Failure), 1u);
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Unsupported, pszTiled));
    }
    {
        ErrorCollector oErrors;
        EXPECT_EQ(VOXARasterBandGetTiledVirtualMem(hBand, VF_Read, 0, 0, 10, 8,
                                                   16, 16, VDT_Byte, 1000000,
                                                   FALSE, nullptr),
                  nullptr);
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Unsupported, pszTiled));
    }
}

TEST_F(VirtualMemTest, NullHandles)
{
    ErrorCollector oErrors;
    EXPECT_EQ(VOXADatasetGetVirtualMem(nullptr, VF_Read, 0, 0, 1, 1, 1, 1,
                                       VDT_Byte, 1, nullptr, 0, 0, 0, 0, 0,
                                       FALSE, nullptr),
              nullptr);
    EXPECT_EQ(VOXARasterBandGetTiledVirtualMem(nullptr, VF_Read, 0, 0, 1, 1, 1,
                                               1, VDT_Byte, 0, FALSE, nullptr),
              nullptr);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_NullObject,
                            "Pointer 'hDS' is NULL in "
                            "'VOXADatasetGetVirtualMem'.\n"));
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_NullObject,
                            "Pointer 'hBand' is NULL in "
                            "'VOXARasterBandGetTiledVirtualMem'.\n"));
}
