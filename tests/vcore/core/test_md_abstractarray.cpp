// Validation of read and write requests, processing chunk shapes and the
// chunk-by-chunk iteration shared by every array and attribute.
#include "voxa_multidim.h"
#include "voxa_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{

using voxatest::ErrorCollector;
using EDT = VOXAExtendedDataType;

/* An array whose IRead records the request it receives and writes, for
 * each requested element, its linear index in the array. */
class RecordingArray : public VOXAMDArray
{
  public:
    RecordingArray(const std::vector<uint64_t> &anSizes, VOXADataType eType,
                   const std::vector<uint64_t> &anBlock = {})
        : VOXAAbstractMDArray("", "rec"), VOXAMDArray("", "rec"),
          m_dt(EDT::Create(eType)), m_anBlock(anBlock)
    {
        for (size_t i = 0; i < anSizes.size(); ++i)
            m_dims.push_back(std::make_shared<VOXADimension>(
                "", "d" + std::to_string(i), "", "", anSizes[i]));
    }

    const std::vector<std::shared_ptr<VOXADimension>> &
    GetDimensions() const override
    {
        return m_dims;
    }
    const EDT &GetDataType() const override
    {
        return m_dt;
    }
    std::vector<uint64_t> GetBlockSize() const override
    {
        return m_anBlock.empty() ? VOXAMDArray::GetBlockSize() : m_anBlock;
    }
    bool IsWritable() const override
    {
        return true;
    }
    const std::string &GetFilename() const override
    {
        return m_osFilename;
    }

    mutable int m_nIReadCalls = 0;
    mutable std::vector<int64_t> m_anSeenStep{};
    mutable std::vector<ptrdiff_t> m_anSeenStride{};

  protected:
    bool IRead(const uint64_t *arrayStartIdx, const size_t *count,
               const int64_t *arrayStep, const ptrdiff_t *bufferStride,
               const EDT &, void *pDstBuffer) const override
    {
        ++m_nIReadCalls;
        const size_t n = m_dims.size();
        m_anSeenStep.assign(arrayStep, arrayStep + n);
        m_anSeenStride.assign(bufferStride, bufferStride + n);
        if (n == 1)
        {
            for (size_t k = 0; k < count[0]; ++k)
                static_cast<int32_t *>(pDstBuffer)[k * bufferStride[0]] =
                    static_cast<int32_t>(arrayStartIdx[0] + k * arrayStep[0]);
        }
        return true;
    }
    bool IWrite(const uint64_t *, const size_t *, const int64_t *,
                const ptrdiff_t *, const EDT &, const void *) override
    {
        ++m_nIWriteCalls;
        return true;
    }

  public:
    int m_nIWriteCalls = 0;

  private:
    std::vector<std::shared_ptr<VOXADimension>> m_dims{};
    EDT m_dt;
    std::vector<uint64_t> m_anBlock;
    std::string m_osFilename{};
};

const EDT oInt32 = EDT::Create(VDT_Int32);
const EDT oByte = EDT::Create(VDT_Byte);

TEST(MDAbstractArray, StepsAndDefaults)
{
    RecordingArray oArray({10}, VDT_Int32);
    const uint64_t start[] = {4};
    const size_t count[] = {5};

    // Step 0 repeats one element; step -1 walks backwards.
    int32_t anOut[5] = {};
    const int64_t step0[] = {0};
    ASSERT_TRUE(oArray.Read(start, count, step0, nullptr, oInt32, anOut));
    EXPECT_EQ(std::vector<int32_t>(anOut, anOut + 5),
              (std::vector<int32_t>{4, 4, 4, 4, 4}));
    const int64_t stepm1[] = {-1};
    ASSERT_TRUE(oArray.Read(start, count, stepm1, nullptr, oInt32, anOut));
    EXPECT_EQ(std::vector<int32_t>(anOut, anOut + 5),
              (std::vector<int32_t>{4, 3, 2, 1, 0}));

    // Null steps and strides reach IRead as ones and packed strides.
    RecordingArray o3D({4, 5, 6}, VDT_Byte);
    const uint64_t start3[] = {0, 0, 0};
    const size_t count3[] = {2, 3, 4};
    uint8_t abyBuf[24];
    ASSERT_TRUE(o3D.Read(start3, count3, nullptr, nullptr, oByte, abyBuf));
    EXPECT_EQ(o3D.m_anSeenStep, (std::vector<int64_t>{1, 1, 1}));
    EXPECT_EQ(o3D.m_anSeenStride, (std::vector<ptrdiff_t>{12, 4, 1}));
}

TEST(MDAbstractArray, WindowErrors)
{
    RecordingArray oArray({10, 10}, VDT_Byte);
    uint8_t abyBuf[100];
    struct Case
    {
        uint64_t start[2];
        size_t count[2];
        int64_t step[2];
        const char *pszMessage;
    };
    const Case aCases[] = {
        // A zero count is found before any index is examined.
        {{99, 0}, {1, 0}, {1, 1}, "count[1] = 0 is invalid"},
        {{10, 0}, {1, 1}, {1, 1}, "arrayStartIdx[0] = 10 >= 10"},
        {{0, 5}, {1, 6}, {1, 1},
         "arrayStartIdx[1] + (count[1]-1) * arrayStep[1] >= 10"},
        {{3, 0}, {5, 1}, {-1, 1},
         "arrayStartIdx[0] + (count[0]-1) * arrayStep[0] < 0"},
        {{0, 1}, {1, 3}, {1, INT64_MAX},
         "arrayStartIdx[1] + (count[1]-1) * arrayStep[1] >= 10"},
        {{9, 0}, {2, 1}, {INT64_MIN, 1},
         "arrayStartIdx[0] + (count[0]-1) * arrayStep[0] < 0"},
    };
    for (const auto &c : aCases)
    {
        SCOPED_TRACE(c.pszMessage);
        ErrorCollector oErrors;
        EXPECT_FALSE(
            oArray.Read(c.start, c.count, c.step, nullptr, oByte, abyBuf));
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic, c.pszMessage));
        EXPECT_FALSE(oArray.Write(c.start, c.count, c.step, nullptr, oByte,
                                  abyBuf));
    }
    EXPECT_EQ(oArray.m_nIReadCalls, 0);
    EXPECT_EQ(oArray.m_nIWriteCalls, 0);
}

TEST(MDAbstractArray, TooBigCounts)
{
    RecordingArray oArray({UINT64_C(1) << 40, UINT64_C(1) << 40}, VDT_Byte);
    const uint64_t start[] = {0, 0};
    const size_t count[] = {size_t(1) << 32, size_t(1) << 31};  // 2^63
    uint8_t abyBuf[1];
    ErrorCollector oErrors;
    EXPECT_FALSE(oArray.Read(start, count, nullptr, nullptr, oByte, abyBuf));
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_NoMemory, "Too big count values"));
    EXPECT_EQ(oArray.m_nIReadCalls, 0);
}

TEST(MDAbstractArray, BufferBounds)
{
    static const char *const MSG =
        "Not all elements pointed by buffer will fit in [buffer_alloc_start, "
        "buffer_alloc_start + buffer_alloc_size[";
    RecordingArray oArray({10, 10}, VDT_Byte);
    std::vector<uint8_t> abyBlock(101);
    uint8_t *pBlock = abyBlock.data();
    const uint64_t start[] = {0, 0};
    const size_t count[] = {10, 10};
    {
        ErrorCollector oErrors;
        EXPECT_TRUE(oArray.Read(start, count, nullptr, nullptr, oByte, pBlock,
                                pBlock, 100));
        EXPECT_FALSE(oArray.Read(start, count, nullptr, nullptr, oByte,
                                 pBlock + 1, pBlock, 100));
        EXPECT_FALSE(oArray.Read(start, count, nullptr, nullptr, oByte,
                                 pBlock, pBlock + 1, 99));
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic, MSG));
        EXPECT_EQ(oErrors.Count(QE_Failure), 2u);
    }

    // Negative strides: the corners decide.
    const ptrdiff_t backwards[] = {-10, 1};
    {
        ErrorCollector oErrors;
        EXPECT_FALSE(oArray.Read(start, count, nullptr, backwards, oByte,
                                 pBlock, pBlock, 100));
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic, MSG));
    }
    EXPECT_TRUE(oArray.Read(start, count, nullptr, backwards, oByte,
                            pBlock + 90, pBlock, 100));
    const ptrdiff_t mixed[] = {-10, -1};
    EXPECT_TRUE(oArray.Read(start, count, nullptr, mixed, oByte, pBlock + 99,
                            pBlock, 100));
    {
        ErrorCollector oErrors;
        EXPECT_FALSE(oArray.Read(start, count, nullptr, mixed, oByte,
                                 pBlock + 98, pBlock, 100));
    }

    // A scalar element must fit whole.
    RecordingArray oScalar({}, VDT_Int32);
    int32_t anPair[2];
    EXPECT_TRUE(oScalar.Read(nullptr, nullptr, nullptr, nullptr, oInt32,
                             &anPair[1], anPair, sizeof(anPair)));
    ErrorCollector oErrors;
    EXPECT_FALSE(oScalar.Read(nullptr, nullptr, nullptr, nullptr, oInt32,
                              &anPair[1], anPair, sizeof(anPair) - 1));
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic, MSG));
}

TEST(MDAbstractArray, TypeConvertibility)
{
    RecordingArray oArray({3, 1}, VDT_Int32);
    const uint64_t start[] = {0, 0};
    const size_t count[] = {1, 1};
    char *psz = nullptr;
    ErrorCollector oErrors;
    // Numbers convert to text, but text does not convert to numbers.
    EXPECT_TRUE(oArray.Read(start, count, nullptr, nullptr, EDT::CreateString(),
                            &psz));
    EXPECT_FALSE(oArray.Write(start, count, nullptr, nullptr,
                              EDT::CreateString(), &psz));
    EXPECT_TRUE(oErrors.Has(
        QE_Failure, QOXE_Generic,
        "Buffer data type is not convertible to array data type"));
    EXPECT_FALSE(oArray.Read(start, count, nullptr, nullptr,
                             EDT::Create(VDT_Unknown), &psz));
    EXPECT_TRUE(oErrors.Has(
        QE_Failure, QOXE_Generic,
        "Array data type is not convertible to buffer data type"));
}

TEST(MDAbstractArray, TotalElementsCount)
{
    EXPECT_EQ(RecordingArray({}, VDT_Byte).GetTotalElementsCount(), 1u);
    EXPECT_EQ(RecordingArray({3, 4, 5}, VDT_Byte).GetTotalElementsCount(), 60u);
    EXPECT_EQ(RecordingArray({UINT64_C(1) << 32, UINT64_C(1) << 32}, VDT_Byte)
                  .GetTotalElementsCount(),
              0u);
    EXPECT_EQ(RecordingArray({7, 0}, VDT_Byte).GetTotalElementsCount(), 0u);
}

TEST(MDAbstractArray, ProcessingChunkSize)
{
    struct Case
    {
        std::vector<uint64_t> sizes;
        VOXADataType eType;
        std::vector<uint64_t> blocks;
        size_t nLimit;
        std::vector<size_t> expected;
    };
    const Case aCases[] = {
        {{10, 20, 30}, VDT_Byte, {}, 100, {1, 3, 30}},
        {{100, 1000, 1000}, VDT_Float64, {1, 256, 256}, 67108864, {8, 1000, 1000}},
        // Below twice a block: the block shape, clamped to the sizes.
        {{100, 50}, VDT_Int32, {10, 64}, 2 * 10 * 50 * 4 - 1, {10, 50}},
        // A dimension of size 0 keeps chunks of 1.
        {{4, 0, 3}, VDT_Byte, {}, 1000, {4, 1, 3}},
        // Unknown type: block-based sizes only.
        {{10, 10}, VDT_Unknown, {}, 1000, {1, 1}},
        {{}, VDT_Byte, {}, 1000, {}},
        // Block sizes whose product overflows.
        {{UINT64_C(1) << 40, UINT64_C(1) << 40},
         VDT_Byte,
         {UINT64_C(1) << 40, UINT64_C(1) << 40},
         1000,
         {1, size_t(1) << 40}},
    };
    for (const auto &c : aCases)
    {
        RecordingArray oArray(c.sizes, c.eType, c.blocks);
        EXPECT_EQ(oArray.GetProcessingChunkSize(c.nLimit), c.expected)
            << "limit " << c.nLimit;
    }
}

struct ChunkLog
{
    std::vector<std::vector<uint64_t>> starts{};
    std::vector<std::vector<size_t>> counts{};
    std::vector<uint64_t> cur{};
    uint64_t nTotal = 0;
    uint64_t nStopAt = 0;
    size_t nDims = 0;
};

bool LogChunk(VOXAAbstractMDArray *, const uint64_t *start,
              const size_t *count, uint64_t iCur, uint64_t nTotal, void *p)
{
    auto *log = static_cast<ChunkLog *>(p);
    log->cur.push_back(iCur);
    log->nTotal = nTotal;
    if (start)
    {
        log->starts.emplace_back(start, start + log->nDims);
        log->counts.emplace_back(count, count + log->nDims);
    }
    return iCur != log->nStopAt;
}

TEST(MDAbstractArray, ProcessPerChunk)
{
    {
        RecordingArray oScalar({}, VDT_Byte);
        ChunkLog log;
        EXPECT_TRUE(oScalar.ProcessPerChunk(nullptr, nullptr, nullptr, LogChunk,
                                            &log));
        EXPECT_EQ(log.cur, (std::vector<uint64_t>{1}));
        EXPECT_EQ(log.nTotal, 1u);
    }
    {
        // Size 10, start 3, count 6, chunk 4: pieces [3], [4..7], [8];
        // combined row-major with a second dimension of two pieces.
        RecordingArray oArray({10, 5}, VDT_Byte);
        ChunkLog log;
        log.nDims = 2;
        const uint64_t start[] = {3, 0};
        const uint64_t count[] = {6, 5};
        const size_t chunk[] = {4, 3};
        EXPECT_TRUE(oArray.ProcessPerChunk(start, count, chunk, LogChunk, &log));
        EXPECT_EQ(log.nTotal, 6u);
        EXPECT_EQ(log.starts, (std::vector<std::vector<uint64_t>>{
                                  {3, 0}, {3, 3}, {4, 0}, {4, 3}, {8, 0}, {8, 3}}));
        EXPECT_EQ(log.counts, (std::vector<std::vector<size_t>>{
                                  {1, 3}, {1, 2}, {4, 3}, {4, 2}, {1, 3}, {1, 2}}));

        ChunkLog stop;
        stop.nDims = 2;
        stop.nStopAt = 2;
        EXPECT_FALSE(
            oArray.ProcessPerChunk(start, count, chunk, LogChunk, &stop));
        EXPECT_EQ(stop.cur, (std::vector<uint64_t>{1, 2}));
    }
    {
        RecordingArray oArray({10}, VDT_Byte);
        ChunkLog log;
        log.nDims = 1;
        const uint64_t start[] = {5};
        const uint64_t badCount[] = {6};
        const uint64_t count[] = {5};
        const size_t chunk[] = {4};
        const size_t badChunk[] = {11};
        ErrorCollector oErrors;
        EXPECT_FALSE(
            oArray.ProcessPerChunk(start, badCount, chunk, LogChunk, &log));
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic,
                                "Inconsistent arrayStartIdx[] / count[] "
                                "values regarding array size"));
        EXPECT_FALSE(
            oArray.ProcessPerChunk(start, count, badChunk, LogChunk, &log));
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic,
                                "Inconsistent chunkSize[] values"));
        EXPECT_TRUE(log.cur.empty());
    }
}

TEST(MDAbstractArray, FullNames)
{
    struct Case
    {
        const char *pszParent;
        const char *pszExpected;
    };
    for (const auto &c : {Case{"", "x"}, Case{"/", "/x"}, Case{"/g", "/g/x"}})
    {
        EXPECT_EQ(VOXAAttributeString(c.pszParent, "x", "v").GetFullName(),
                  c.pszExpected);
        EXPECT_EQ(VOXADimension(c.pszParent, "x", "", "", 1).GetFullName(),
                  c.pszExpected);
    }
}

TEST(MDAbstractArray, DefaultWriteAndAdvice)
{
    // The base IWrite refuses after the checks have passed.
    VOXAAttributeNumeric oAttr("", "n", 3);
    ErrorCollector oErrors;
    EXPECT_FALSE(oAttr.Write(1.5));
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic, "IWrite() not implemented"));

    // Null indices and counts advise the whole array.
    RecordingArray oArray({2, 3}, VDT_Byte);
    EXPECT_TRUE(oArray.AdviseRead(nullptr, nullptr));
    const uint64_t start[] = {0, 4};
    const size_t count[] = {1, 1};
    EXPECT_FALSE(oArray.AdviseRead(start, count));
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic,
                            "arrayStartIdx[1] = 4 >= 3"));
    const size_t nBefore = oErrors.Count(QE_Failure);
    EXPECT_FALSE(oArray.AdviseRead(start, nullptr));
    EXPECT_GT(oErrors.Count(QE_Failure), nBefore);
}

}  // namespace
