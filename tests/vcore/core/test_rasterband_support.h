// Fixtures of the band, block-cache and mask tests: a band that keeps its
// pixels in a plain vector (and counts, or fails, its block transfers) and
// a dataset that holds such bands.
#ifndef TEST_RASTERBAND_SUPPORT_H_INCLUDED
#define TEST_RASTERBAND_SUPPORT_H_INCLUDED

#include "voxa_priv.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace raster1test
{

/* Pixel value of a test raster: differs by band, column and row. */
inline uint8_t PixelValue(int nBand, int iX, int iY)
{
    return static_cast<uint8_t>(nBand * 50 + iX * 7 + iY * 13);
}

/* A band whose "file" is a vector of pixels of its data type. */
class VecBand : public VOXARasterBand
{
  public:
    std::vector<uint8_t> m_abyFile{};
    std::atomic<int> m_nReads{0};
    std::atomic<int> m_nWrites{0};
    std::atomic<bool> m_bFailRead{false};
    /* Write number (1-based) that fails; 0 for none, -1 for all. */
    std::atomic<int> m_nFailWrite{0};
    VOXAColorInterp m_eColorInterp = VCI_Undefined;
    bool m_bHasNoData = false;
    double m_dfNoData = 0;
    int64_t m_nNoDataInt64 = 0;
    uint64_t m_nNoDataUInt64 = 0;

    /* Stand-alone band (no dataset). */
    VecBand(int nXSize, int nYSize, int nBlockX, int nBlockY,
            VOXADataType eDT = VDT_Byte, VOXAAccess eAcc = VA_Update)
    {
        nRasterXSize = nXSize;
        nRasterYSize = nYSize;
        Init(nBlockX, nBlockY, eDT);
        eAccess = eAcc;
    }

    /* Band to be stored in a dataset (which sets size and access). */
    VecBand(VOXADataset *poDSIn, int nBlockX, int nBlockY,
            VOXADataType eDT = VDT_Byte)
    {
        nRasterXSize = poDSIn->GetRasterXSize();
        nRasterYSize = poDSIn->GetRasterYSize();
        Init(nBlockX, nBlockY, eDT);
    }

    ~VecBand() override
    {
        FlushCache(true);
    }

    void Init(int nBlockX, int nBlockY, VOXADataType eDT)
    {
        nBlockXSize = nBlockX;
        nBlockYSize = nBlockY;
        eDataType = eDT;
        m_abyFile.assign(static_cast<size_t>(nRasterXSize) * nRasterYSize *
                             VOXAGetDataTypeSizeBytes(eDT),
                         0);
    }

    int DTSize() const
    {
        return VOXAGetDataTypeSizeBytes(eDataType);
    }

    /* Fills the file with PixelValue(nBandNo, x, y) (Byte bands). */
    void FillPattern(int nBandNo)
    {
        for (int iY = 0; iY < nRasterYSize; ++iY)
            for (int iX = 0; iX < nRasterXSize; ++iX)
                m_abyFile[static_cast<size_t>(iY) * nRasterXSize + iX] =
                    PixelValue(nBandNo, iX, iY);
    }

    template <class T> void SetPixel(int iX, int iY, T value)
    {
        memcpy(&m_abyFile[(static_cast<size_t>(iY) * nRasterXSize + iX) *
                          sizeof(T)],
               &value, sizeof(T));
    }

    using VOXARasterBand::GetLockedBlockRef;
    using VOXARasterBand::InitBlockInfo;

    int BlockReads() const
    {
        return nBlockReads.load();
    }
    int ForceCachedIO() const
    {
        return bForceCachedIO;
    }

    QOXErr IReadBlock(int nXBlock, int nYBlock, void *pData) override
    {
        if (m_bFailRead)
        {
            QOXError(QE_Failure, QOXE_FileAccess, "disk on fire");
            return QE_Failure;
        }
        ++m_nReads;
        const int nDT = DTSize();
        memset(pData, 0,
               static_cast<size_t>(nBlockXSize) * nBlockYSize * nDT);
        int nXValid = 0;
        int nYValid = 0;
        GetActualBlockSize(nXBlock, nYBlock, &nXValid, &nYValid);
        for (int iY = 0; iY < nYValid; ++iY)
        {
            const size_t nSrc =
                (static_cast<size_t>(nYBlock * nBlockYSize + iY) *
                     nRasterXSize +
                 static_cast<size_t>(nXBlock) * nBlockXSize) *
                nDT;
            memcpy(static_cast<uint8_t *>(pData) +
                       static_cast<size_t>(iY) * nBlockXSize * nDT,
                   &m_abyFile[nSrc], static_cast<size_t>(nXValid) * nDT);
        }
        return QE_None;
    }

    QOXErr IWriteBlock(int nXBlock, int nYBlock, void *pData) override
    {
        const int nWrite = ++m_nWrites;
        if (m_nFailWrite == -1 || m_nFailWrite == nWrite)
            return QE_Failure;
        const int nDT = DTSize();
        int nXValid = 0;
        int nYValid = 0;
        GetActualBlockSize(nXBlock, nYBlock, &nXValid, &nYValid);
        for (int iY = 0; iY < nYValid; ++iY)
        {
            const size_t nDst =
                (static_cast<size_t>(nYBlock * nBlockYSize + iY) *
                     nRasterXSize +
                 static_cast<size_t>(nXBlock) * nBlockXSize) *
                nDT;
            memcpy(&m_abyFile[nDst],
                   static_cast<uint8_t *>(pData) +
                       static_cast<size_t>(iY) * nBlockXSize * nDT,
                   static_cast<size_t>(nXValid) * nDT);
        }
        return QE_None;
    }

    VOXAColorInterp GetColorInterpretation() override
    {
        return m_eColorInterp;
    }
    double GetNoDataValue(int *pbSuccess = nullptr) override
    {
        if (pbSuccess != nullptr)
            *pbSuccess = m_bHasNoData;
        return m_dfNoData;
    }
    int64_t GetNoDataValueAsInt64(int *pbSuccess = nullptr) override
    {
        if (pbSuccess != nullptr)
            *pbSuccess = m_bHasNoData;
        return m_nNoDataInt64;
    }
    uint64_t GetNoDataValueAsUInt64(int *pbSuccess = nullptr) override
    {
        if (pbSuccess != nullptr)
            *pbSuccess = m_bHasNoData;
        return m_nNoDataUInt64;
    }
    QOXErr SetNoDataValue(double dfNoData) override
    {
        m_bHasNoData = true;
        m_dfNoData = dfNoData;
        return QE_None;
    }
    QOXErr SetNoDataValueAsInt64(int64_t nNoData) override
    {
        m_bHasNoData = true;
        m_nNoDataInt64 = nNoData;
        return QE_None;
    }
    QOXErr SetNoDataValueAsUInt64(uint64_t nNoData) override
    {
        m_bHasNoData = true;
        m_nNoDataUInt64 = nNoData;
        return QE_None;
    }
};

/* A dataset of VecBands. */
class VecDataset : public VOXADataset
{
  public:
    VecDataset(int nXSize, int nYSize, VOXAAccess eAcc = VA_Update,
               int nOpenFlagsIn = 0)
    {
        RasterInitialize(nXSize, nYSize);
        eAccess = eAcc;
        nOpenFlags = nOpenFlagsIn;
    }

    VecBand *AddVecBand(int nBlockX, int nBlockY, VOXADataType eDT = VDT_Byte)
    {
        VecBand *poBand = new VecBand(this, nBlockX, nBlockY, eDT);
        SetBand(GetRasterCount() + 1, poBand);
        poBand->FillPattern(GetRasterCount());
        return poBand;
    }
    VecBand *Band(int i)
    {
        return static_cast<VecBand *>(GetRasterBand(i));
    }

    using VOXADataset::BlockBasedFlushCache;
    using VOXADataset::SetBand;
    using VOXADataset::EnterReadWrite;
    using VOXADataset::LeaveReadWrite;
    using VOXADataset::DisableReadWriteMutex;
    using VOXADataset::TemporarilyDropReadWriteLock;
    using VOXADataset::ReacquireReadWriteLock;

    void SetSuppressOnClose()
    {
        MarkSuppressOnClose();
    }
};

/* Sets the block-cache limit for a scope and restores it afterwards. */
class CacheMaxSetter
{
    int64_t m_nOld;

  public:
    explicit CacheMaxSetter(int64_t nMax) : m_nOld(VOXAGetCacheMax64())
    {
        VOXASetCacheMax64(nMax);
    }
    ~CacheMaxSetter()
    {
        VOXASetCacheMax64(m_nOld);
    }
    CacheMaxSetter(const CacheMaxSetter &) = delete;
    CacheMaxSetter &operator=(const CacheMaxSetter &) = delete;
};

/* Bytes the cache charges for a block of n data bytes. */
inline int64_t Charged(int64_t nBytes)
{
    return (nBytes + 63) / 64 * 64 + 160;
}

}  // namespace raster1test

#endif
