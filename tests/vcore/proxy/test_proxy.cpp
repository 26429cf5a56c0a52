// The forwarding bases: calls reach the underlying dataset or band, each
// obtain is paired with one give-back (failures included), a missing
// underlying object gives the neutral answers silently, and the checks of
// window, band list, data type and block size come before any forwarding.
#include "voxa_proxy.h"
#include "voxa_mem.h"

#include "vcore/core/voxa_test_support.h"

#include "qox_error.h"
#include "qox_string.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using voxatest::ErrorCollector;

std::unique_ptr<VOXADataset> MakeMem(int nX, int nY, int nBands,
                                     VOXADataType eType = VDT_Byte)
{
    std::unique_ptr<VOXADataset> poDS(
        MEMDataset::Create("", nX, nY, nBands, eType, nullptr));
    for (int b = 1; b <= nBands; ++b)
    {
        std::vector<uint8_t> ab(static_cast<size_t>(nX) * nY);
        for (size_t i = 0; i < ab.size(); ++i)
            ab[i] = static_cast<uint8_t>(i * b);
        EXPECT_EQ(poDS->GetRasterBand(b)->RasterIO(VF_Write, 0, 0, nX, nY,
                                                   ab.data(), nX, nY, VDT_Byte,
                                                   0, 0, nullptr),
                  QE_None);
    }
    return poDS;
}

/* Counts obtains and give-backs; the underlying object may be withheld. */
class CountingProxyDataset : public VOXAProxyDataset
{
  public:
    VOXADataset *m_poUnderlying = nullptr;
    bool m_bWithhold = false;
    mutable int m_nRefs = 0;
    mutable int m_nUnrefs = 0;

    CountingProxyDataset(VOXADataset *poUnderlying, int nX, int nY)
        : m_poUnderlying(poUnderlying)
    {
        nRasterXSize = nX;
        nRasterYSize = nY;
        SetDescription("proxy");
    }

  protected:
    VOXADataset *RefUnderlyingDataset() const override
    {
        if (m_bWithhold)
            return nullptr;
        ++m_nRefs;
        return m_poUnderlying;
    }
    void UnrefUnderlyingDataset(VOXADataset *) const override
    {
        ++m_nUnrefs;
    }
};

class CountingProxyBand : public VOXAProxyRasterBand
{
  public:
    VOXARasterBand *m_poUnderlying = nullptr;
    bool m_bWithhold = false;
    mutable int m_nRefs = 0;
    mutable int m_nUnrefs = 0;

    CountingProxyBand(VOXARasterBand *poUnderlying, VOXADataType eType,
                      int nBX, int nBY)
        : m_poUnderlying(poUnderlying)
    {
        nRasterXSize = poUnderlying->GetXSize();
        nRasterYSize = poUnderlying->GetYSize();
        eDataType = eType;
        nBlockXSize = nBX;
        nBlockYSize = nBY;
        nBand = 1;
    }

  protected:
    VOXARasterBand *RefUnderlyingRasterBand() const override
    {
        if (m_bWithhold)
            return nullptr;
        ++m_nRefs;
        return m_poUnderlying;
    }
    void UnrefUnderlyingRasterBand(VOXARasterBand *) const override
    {
        ++m_nUnrefs;
    }
};

TEST(ProxyDataset, ForwardsAndPairsEveryObtain)
{
    auto poMem = MakeMem(10, 10, 2);
    double adfGT[6] = {1, 2, 0, 3, 0, -2};
    poMem->SetGeoTransform(adfGT);
    poMem->SetMetadataItem("KEY", "VALUE", "");
    CountingProxyDataset oProxy(poMem.get(), 10, 10);

    double adfGot[6] = {0};
    EXPECT_EQ(oProxy.GetGeoTransform(adfGot), QE_None);
    EXPECT_EQ(adfGot[1], 2);
    EXPECT_STREQ(oProxy.GetMetadataItem("KEY", ""), "VALUE");
    EXPECT_EQ(oProxy.GetMetadata(""), poMem->GetMetadata(""));
    EXPECT_EQ(oProxy.SetMetadataItem("OTHER", "1", ""), QE_None);
    EXPECT_STREQ(poMem->GetMetadataItem("OTHER", ""), "1");
    EXPECT_EQ(oProxy.GetDriver(), poMem->GetDriver());
    EXPECT_EQ(oProxy.GetGCPCount(), 0);

    std::vector<uint8_t> ab(2 * 4);
    VOXARasterIOExtraArg sExtraArg;
    INIT_RASTERIO_EXTRA_ARG(sExtraArg);
    int anBands[2] = {1, 2};
    EXPECT_EQ(oProxy.IRasterIO(VF_Read, 1, 1, 2, 2, ab.data(), 2, 2, VDT_Byte,
                               2, anBands, 1, 2, 4, &sExtraArg),
              QE_None);
    EXPECT_EQ(ab[0], 11);
    EXPECT_EQ(ab[4], 22);
    EXPECT_GT(oProxy.m_nRefs, 0);
    EXPECT_EQ(oProxy.m_nRefs, oProxy.m_nUnrefs);
}

TEST(ProxyDataset, RasterIOChecksBeforeForwarding)
{
    auto poMem = MakeMem(10, 10, 2);
    // Advertised larger than the source really is.
    CountingProxyDataset oProxy(poMem.get(), 20, 20);
    std::vector<uint8_t> ab(15 * 15 * 3);
    int anMap[3] = {1, 0, 5};
    const struct
    {
        int nSize;
        int nBandCount;
        int *panMap;
        const char *pszMessage;
    } asCases[] = {
        {15, 1, nullptr,
         "proxy: Access window out of range in RasterIO().  Requested\n"
         "(0,0) of size 15x15 on raster of 10x10."},
        {5, 3, nullptr, "proxy: IRasterIO: nBandCount cannot be greater than 2"},
        {5, 3, anMap,
         "proxy: IRasterIO: panBandMap[1] = 0, this band does not exist on "
         "dataset."},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszMessage);
        ErrorCollector oErrors;
        const int nRefsBefore = oProxy.m_nRefs;
        // Straight to IRasterIO: the public entry checks against the
        // proxy's own (larger) band list and size.
        EXPECT_EQ(oProxy.IRasterIO(VF_Read, 0, 0, sCase.nSize, sCase.nSize,
                                   ab.data(), sCase.nSize, sCase.nSize,
                                   VDT_Byte, sCase.nBandCount, sCase.panMap, 1,
                                   sCase.nSize, sCase.nSize * sCase.nSize,
                                   nullptr),
                  QE_Failure);
        ASSERT_EQ(oErrors.Count(QE_Failure), 1u);
        EXPECT_EQ(oErrors.Messages(QE_Failure)[0], sCase.pszMessage);
        EXPECT_EQ(oProxy.m_nRefs, nRefsBefore + 1);
        EXPECT_EQ(oProxy.m_nRefs, oProxy.m_nUnrefs);
    }
}

TEST(ProxyDataset, NothingObtainedGivesNeutralAnswersSilently)
{
    auto poMem = MakeMem(4, 4, 1);
    CountingProxyDataset oProxy(poMem.get(), 4, 4);
    oProxy.m_bWithhold = true;
    ErrorCollector oErrors;
    double adfGT[6] = {7, 7, 7, 7, 7, 7};
    EXPECT_EQ(oProxy.GetGeoTransform(adfGT), QE_Failure);
    EXPECT_EQ(adfGT[0], 7);
    EXPECT_EQ(oProxy.GetMetadata(""), nullptr);
    EXPECT_EQ(oProxy.GetMetadataItem("A", ""), nullptr);
    EXPECT_EQ(oProxy.SetMetadataItem("A", "B", ""), QE_Failure);
    EXPECT_EQ(oProxy.GetSpatialRef(), nullptr);
    EXPECT_EQ(oProxy.GetGCPCount(), 0);
    EXPECT_EQ(oProxy.GetGCPs(), nullptr);
    EXPECT_EQ(oProxy.GetDriver(), nullptr);
    EXPECT_EQ(oProxy.GetFileList(), nullptr);
    EXPECT_EQ(oProxy.CreateMaskBand(VMF_PER_DATASET), QE_Failure);
    oProxy.FlushCache(false);
    uint8_t ab[4];
    EXPECT_EQ(oProxy.IRasterIO(VF_Read, 0, 0, 2, 2, ab, 2, 2, VDT_Byte, 1,
                               nullptr, 1, 2, 4, nullptr),
              QE_Failure);
    EXPECT_EQ(oErrors.m_aoErrors.size(), 0u);
    EXPECT_EQ(oProxy.m_nUnrefs, 0);
}

TEST(ProxyRasterBand, NeutralAnswersAndForwarding)
{
    auto poMem = MakeMem(6, 4, 1);
    VOXARasterBand *poSrc = poMem->GetRasterBand(1);
    poSrc->SetNoDataValue(3);
    CountingProxyBand oBand(poSrc, VDT_Byte, 6, 1);

    int bSuccess = 0;
    EXPECT_EQ(oBand.GetNoDataValue(&bSuccess), 3.0);
    EXPECT_TRUE(bSuccess);
    // The very mask object of the source.
    EXPECT_EQ(oBand.GetMaskBand(), poSrc->GetMaskBand());
    EXPECT_EQ(oBand.GetMaskFlags(), poSrc->GetMaskFlags());
    EXPECT_EQ(oBand.m_nRefs, oBand.m_nUnrefs);

    oBand.m_bWithhold = true;
    ErrorCollector oErrors;
    bSuccess = 42;
    EXPECT_EQ(oBand.GetNoDataValue(&bSuccess), 0.0);
    EXPECT_EQ(bSuccess, 42);
    EXPECT_EQ(oBand.GetColorInterpretation(), VCI_Undefined);
    EXPECT_EQ(oBand.GetOverviewCount(), 0);
    EXPECT_EQ(oBand.GetMaskBand(), nullptr);
    EXPECT_FALSE(oBand.IsMaskBand());
    EXPECT_EQ(oBand.SetNoDataValue(1), QE_Failure);
    EXPECT_EQ(oBand.GetUnitType(), nullptr);
    EXPECT_EQ(oErrors.m_aoErrors.size(), 0u);
}

TEST(ProxyRasterBand, BlockIOChecksTypeAndBlockSize)
{
    auto poMem = MakeMem(6, 4, 1);
    VOXARasterBand *poSrc = poMem->GetRasterBand(1);  // blocks of 6x1
    const struct
    {
        VOXADataType eType;
        int nBX, nBY;
        const char *pszError;
    } asCases[] = {
        {VDT_Byte, 6, 1, nullptr},
        {VDT_UInt16, 6, 1, "Inconsistent datatype between proxy and source"},
        {VDT_Byte, 256, 256,
         "Inconsistent block dimensions between proxy and source"},
    };
    for (const auto &sCase : asCases)
    {
        CountingProxyBand oBand(poSrc, sCase.eType, sCase.nBX, sCase.nBY);
        ErrorCollector oErrors;
        std::vector<uint8_t> ab(256 * 256 * 2);
        const QOXErr eErr = oBand.ReadBlock(0, 0, ab.data());
        if (sCase.pszError == nullptr)
        {
            EXPECT_EQ(eErr, QE_None);
            EXPECT_EQ(ab[1], 1);
            EXPECT_EQ(ab[5], 5);
        }
        else
        {
            EXPECT_EQ(eErr, QE_Failure);
            ASSERT_EQ(oErrors.Count(QE_Failure), 1u);
            EXPECT_NE(oErrors.Messages(QE_Failure)[0].find(sCase.pszError),
                      std::string::npos)
                << oErrors.Messages(QE_Failure)[0];
        }
        EXPECT_EQ(oBand.m_nRefs, oBand.m_nUnrefs);
    }
}

TEST(ProxyRasterBand, WindowBeyondTheSourceFails)
{
    auto poMem = MakeMem(6, 4, 1);
    CountingProxyBand oBand(poMem->GetRasterBand(1), VDT_Byte, 6, 1);
    ErrorCollector oErrors;
    uint8_t ab[64];
    EXPECT_EQ(oBand.IRasterIO(VF_Read, 2, 0, 6, 4, ab, 6, 4, VDT_Byte, 1, 6,
                              nullptr),
              QE_Failure);
    ASSERT_EQ(oErrors.Count(QE_Failure), 1u);
    EXPECT_NE(oErrors.Messages(QE_Failure)[0].find(
                  "Access window out of range in RasterIO().  Requested\n"
                  "(2,0) of size 6x4 on raster of 6x4."),
              std::string::npos);
    EXPECT_EQ(oBand.m_nRefs, oBand.m_nUnrefs);
}

/* A source band whose writes fail and whose flushes are counted. */
class FailingWriteBand : public VOXARasterBand
{
  public:
    int m_nFlushes = 0;
    FailingWriteBand()
    {
        nRasterXSize = 4;
        nRasterYSize = 4;
        nBlockXSize = 4;
        nBlockYSize = 4;
        eDataType = VDT_Byte;
        eAccess = VA_Update;
    }
    QOXErr FlushCache(bool bAtClosing) override
    {
        ++m_nFlushes;
        return VOXARasterBand::FlushCache(bAtClosing);
    }

  protected:
    QOXErr IReadBlock(int, int, void *pData) override
    {
        memset(pData, 0, 16);
        return QE_None;
    }
    QOXErr IWriteBlock(int, int, void *) override
    {
        QOXError(QE_Failure, QOXE_FileAccess, "write refused");
        return QE_Failure;
    }
};

TEST(ProxyRasterBand, FlushStopsAtOwnWriteFailure)
{
    FailingWriteBand oSrc;
    CountingProxyBand oBand(&oSrc, VDT_Byte, 4, 4);
    VOXARasterBlock *poBlock = oBand.GetLockedBlockRef(0, 0, TRUE);
    ASSERT_NE(poBlock, nullptr);
    memset(poBlock->GetDataRef(), 1, 16);
    poBlock->MarkDirty();
    poBlock->DropLock();

    QOXPushErrorHandler(QOXQuietErrorHandler);
    EXPECT_NE(oBand.FlushCache(false), QE_None);
    QOXPopErrorHandler();
    EXPECT_EQ(oSrc.m_nFlushes, 0);

    // Nothing dirty left: the source is flushed.
    EXPECT_EQ(oBand.FlushCache(false), QE_None);
    EXPECT_EQ(oSrc.m_nFlushes, 1);
}

}  // namespace
