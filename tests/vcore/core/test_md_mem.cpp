// In-memory arrays: strided reads and writes checked against numpy
// slicing, caller memory with caller strides, strings, and the metadata
// the in-memory objects keep.
#include "voxa_mem_md.h"
#include "voxa_test_support.h"
#include "test_copywords_numpy.h"

#include "qox_conv.h"
#include "zek_spatialref.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using voxatest::ErrorCollector;
using EDT = VOXAExtendedDataType;

/* ---------------------------------------------------------------------- */
/*      Strided requests against numpy                                    */
/* ---------------------------------------------------------------------- */

struct StridedCase
{
    bool bWrite = false;
    VOXADataType eArray = VDT_Byte;
    VOXADataType eBuffer = VDT_Byte;
    std::vector<uint64_t> shape{};
    std::vector<uint64_t> start{};
    std::vector<size_t> count{};
    std::vector<int64_t> step{};
    std::vector<ptrdiff_t> stride{};
    bool bNullStep = false;
    bool bNullStride = false;
    ptrdiff_t nOffset = 0;  // elements from the buffer start to element 0
    size_t nBufferElts = 0;
};

template <class T> std::string JsonList(const std::vector<T> &v)
{
    std::ostringstream os;
    os << "[";
    for (size_t i = 0; i < v.size(); ++i)
        os << (i ? "," : "") << v[i];
    os << "]";
    return os.str();
}

/* Random request on a random shape: any step from -3 to 3 (0 only with a
 * count of 1 for writes, where a repeated element has no defined final
 * value), and buffer strides that permute, pad and flip the dimensions
 * while keeping every element at its own place. */
StridedCase MakeCase(std::mt19937 &rng, size_t nDims, bool bWrite, int k)
{
    static const std::pair<VOXADataType, VOXADataType> aReadTypes[] = {
        {VDT_Int32, VDT_Int32},     {VDT_Float64, VDT_Float64},
        {VDT_Byte, VDT_Byte},       {VDT_UInt16, VDT_UInt16},
        {VDT_CFloat64, VDT_CFloat64}, {VDT_Int32, VDT_Float64},
        {VDT_Float64, VDT_Int16},   {VDT_Float32, VDT_Float64},
        {VDT_Int16, VDT_Byte},      {VDT_UInt16, VDT_Int32},
        {VDT_Int64, VDT_Int64},     {VDT_Float64, VDT_UInt32}};
    static const std::pair<VOXADataType, VOXADataType> aWriteTypes[] = {
        {VDT_Int32, VDT_Int32},   {VDT_Float64, VDT_Float64},
        {VDT_Int16, VDT_Float64}, {VDT_Byte, VDT_Byte},
        {VDT_Float32, VDT_Int32}, {VDT_CFloat64, VDT_CFloat64}};
    const auto rnd = [&rng](int64_t lo, int64_t hi)
    { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };

    StridedCase c;
    c.bWrite = bWrite;
    const auto &types = bWrite ? aWriteTypes[k % 6] : aReadTypes[k % 12];
    c.eArray = types.first;
    c.eBuffer = types.second;
    c.bNullStep = k % 6 == 5;
    c.bNullStride = k % 4 == 3;
    const int64_t nMaxSize = nDims >= 4 ? 4 : 7;
    for (size_t i = 0; i < nDims; ++i)
    {
        const int64_t nSize = rnd(1, nMaxSize);
        int64_t nStep = c.bNullStep ? 1 : rnd(-3, 3);
        const int64_t nStart = rnd(0, nSize - 1);
        int64_t nMaxCount;
        if (nStep > 0)
            nMaxCount = (nSize - 1 - nStart) / nStep + 1;
        else if (nStep < 0)
            nMaxCount = nStart / -nStep + 1;
        else
            nMaxCount = bWrite ? 1 : 3;
        c.shape.push_back(static_cast<uint64_t>(nSize));
        c.start.push_back(static_cast<uint64_t>(nStart));
        c.step.push_back(nStep);
        c.count.push_back(static_cast<size_t>(rnd(1, nMaxCount)));
    }

    c.stride.assign(nDims, 0);
    if (c.bNullStride)
    {
        ptrdiff_t nStride = 1;
        for (size_t i = nDims; i-- > 0;)
        {
            c.stride[i] = nStride;
            nStride *= static_cast<ptrdiff_t>(c.count[i]);
        }
    }
    else
    {
        std::vector<size_t> perm(nDims);
        for (size_t i = 0; i < nDims; ++i)
            perm[i] = i;
        std::shuffle(perm.begin(), perm.end(), rng);
        ptrdiff_t nSpan = 1;  // extent of the dimensions inside
        for (size_t j = nDims; j-- > 0;)
        {
            const size_t d = perm[j];
            const ptrdiff_t nMag = nSpan + rnd(0, 2);
            c.stride[d] = rnd(0, 2) == 0 ? -nMag : nMag;
            nSpan = nMag * static_cast<ptrdiff_t>(c.count[d]);
        }
    }
    ptrdiff_t nMin = 0, nMax = 0;
    for (size_t i = 0; i < nDims; ++i)
    {
        const ptrdiff_t nExtent =
            (static_cast<ptrdiff_t>(c.count[i]) - 1) * c.stride[i];
        nMin += std::min<ptrdiff_t>(0, nExtent);
        nMax += std::max<ptrdiff_t>(0, nExtent);
    }
    c.nOffset = -nMin;
    c.nBufferElts = static_cast<size_t>(nMax - nMin + 1);
    return c;
}

/* Values of a type, as raw bytes: a spread of integers and fractions with
 * some far outside the narrower integer ranges, to exercise saturation. */
std::vector<uint8_t> MakeValues(VOXADataType eType, size_t nCount, int nSeed)
{
    const int nComps = numpytest::ComponentCount(eType);
    std::vector<double> adf(nCount * nComps);
    for (size_t i = 0; i < adf.size(); ++i)
    {
        const int64_t n = static_cast<int64_t>(i) * 7919 + nSeed * 104729;
        double v = static_cast<double>(n % 2001 - 1000) * 0.25;
        if (n % 13 == 0)
            v += (n % 2 ? -1 : 1) * 1e5;
        adf[i] = v;
    }
    const int nSize = VOXAGetDataTypeSizeBytes(eType);
    std::vector<uint8_t> aby(nCount * nSize);
    VOXACopyWords64(adf.data(), nComps == 2 ? VDT_CFloat64 : VDT_Float64,
                    8 * nComps, aby.data(), eType, nSize,
                    static_cast<int64_t>(nCount));
    return aby;
}

std::vector<std::shared_ptr<VOXADimension>>
MakeDims(MEMGroup &oGroup, const std::vector<uint64_t> &shape)
{
    std::vector<std::shared_ptr<VOXADimension>> dims;
    for (size_t i = 0; i < shape.size(); ++i)
        dims.push_back(oGroup.CreateDimension("d" + std::to_string(i), "", "",
                                              shape[i]));
    return dims;
}

constexpr const char *PY_CHECK_STRIDED = R"PY(
import json
from numpy.lib.stride_tricks import as_strided
d = sys.argv[1]
NP = {1: np.uint8, 2: np.uint16, 3: np.int16, 4: np.uint32, 5: np.int32,
      6: np.float32, 7: np.float64, 11: np.complex128, 12: np.uint64,
      13: np.int64}

def select(a, start, count, step):
    for ax, (s0, c, st) in enumerate(zip(start, count, step)):
        if st == 0:
            a = np.take(a, [s0] * c, axis=ax)
        else:
            stop = s0 + st * c
            sl = [slice(None)] * a.ndim
            sl[ax] = slice(s0, stop if stop >= 0 else None, st)
            a = a[tuple(sl)]
    return a

def buffer_view(buf, c):
    itemsize = buf.dtype.itemsize
    return as_strided(buf[c['offset']:], shape=tuple(c['count']),
                      strides=tuple(s * itemsize for s in c['stride']))

def to_type(values, src, dst):
    if src == dst:
        return values
    return convert(values.ravel(), src, dst)

failures = []
for line in open(d + '/cases.txt'):
    c = json.loads(line)
    k, at, bt = c['k'], c['arr'], c['buf']
    arr = np.fromfile('%s/arr_%d.bin' % (d, k), dtype=NP[at])
    arr = arr.reshape(c['shape'])
    if not c['write']:
        buf = np.fromfile('%s/buf_%d.bin' % (d, k), dtype=NP[bt])
        exp = to_type(select(arr, c['start'], c['count'], c['step']), at, bt)
        got = np.array(buffer_view(buf, c))
        if not np.array_equal(got.ravel(), np.asarray(exp).ravel()):
            failures.append('%d: read %s != expected %s' %
                            (k, got.ravel().tolist(),
                             np.asarray(exp).ravel().tolist()))
            continue
        # Every other byte of the buffer keeps its fill value.
        pos = c['offset'] + np.tensordot(np.indices(c['count']),
                                         np.array(c['stride']), axes=(0, 0))
        mask = np.zeros(len(buf), dtype=bool)
        mask[np.ravel(pos)] = True
        raw = buf.view(np.uint8).reshape(len(buf), -1)
        if not np.all(raw[~mask] == 0xA5):
            failures.append('%d: bytes outside the request were written' % k)
    else:
        wbuf = np.fromfile('%s/wbuf_%d.bin' % (d, k), dtype=NP[bt])
        vals = np.array(buffer_view(wbuf, c))
        vals = np.asarray(to_type(vals, bt, at)).reshape(c['count'])
        sl = []
        for s0, cnt, st in zip(c['start'], c['count'], c['step']):
            if st == 0:
                sl.append(slice(s0, s0 + 1))
            else:
                stop = s0 + st * cnt
                sl.append(slice(s0, stop if stop >= 0 else None, st))
        exp = arr.copy()
        exp[tuple(sl)] = vals
        after = np.fromfile('%s/after_%d.bin' % (d, k), dtype=NP[at])
        if not np.array_equal(after, exp.ravel()):
            failures.append('%d: array after write %s != expected %s' %
                            (k, after.tolist(), exp.ravel().tolist()))
open(d + '/failures.txt', 'w').write('\n'.join(failures))
)PY";

TEST(MDMemArray, StridedRequestsMatchNumpy)
{
    numpytest::NumpyRun oRun;
    if (!oRun.Available())
        GTEST_SKIP() << "/usr/bin/python3 with numpy is not available";

    std::mt19937 rng(20240611);
    std::string osCases;
    int k = 0;
    for (size_t nDims = 1; nDims <= 5; ++nDims)
    {
        for (int iCase = 0; iCase < 18; ++iCase, ++k)
        {
            const bool bWrite = iCase >= 12;
            const StridedCase c = MakeCase(rng, nDims, bWrite, iCase);
            SCOPED_TRACE("case " + std::to_string(k));

            MEMGroup oGroup(std::string(), nullptr);
            const auto dims = MakeDims(oGroup, c.shape);
            auto poArray = oGroup.CreateMDArray("a", dims, EDT::Create(c.eArray));
            ASSERT_TRUE(poArray);
            const auto oArrayType = EDT::Create(c.eArray);
            const auto oBufType = EDT::Create(c.eBuffer);
            const size_t nArrSize = VOXAGetDataTypeSizeBytes(c.eArray);
            const size_t nBufSize = VOXAGetDataTypeSizeBytes(c.eBuffer);

            // Fill the whole array through a packed same-type write.
            const std::vector<uint64_t> zeros(nDims, 0);
            std::vector<size_t> full(c.shape.begin(), c.shape.end());
            const auto abyArray = MakeValues(
                c.eArray, poArray->GetTotalElementsCount(), k);
            ASSERT_TRUE(poArray->Write(zeros.data(), full.data(), nullptr,
                                       nullptr, oArrayType, abyArray.data()));
            oRun.Put("arr_" + std::to_string(k) + ".bin", abyArray);

            const int64_t *pStep = c.bNullStep ? nullptr : c.step.data();
            const ptrdiff_t *pStride = c.bNullStride ? nullptr : c.stride.data();
            if (!bWrite)
            {
                std::vector<uint8_t> abyBuf(c.nBufferElts * nBufSize, 0xA5);
                ASSERT_TRUE(poArray->Read(
                    c.start.data(), c.count.data(), pStep, pStride, oBufType,
                    abyBuf.data() + c.nOffset * nBufSize, abyBuf.data(),
                    abyBuf.size()));
                oRun.Put("buf_" + std::to_string(k) + ".bin", abyBuf);
            }
            else
            {
                const auto abyBuf =
                    MakeValues(c.eBuffer, c.nBufferElts, 1000 + k);
                ASSERT_TRUE(poArray->Write(
                    c.start.data(), c.count.data(), pStep, pStride, oBufType,
                    abyBuf.data() + c.nOffset * nBufSize, abyBuf.data(),
                    abyBuf.size()));
                oRun.Put("wbuf_" + std::to_string(k) + ".bin", abyBuf);
                std::vector<uint8_t> abyAfter(abyArray.size());
                ASSERT_TRUE(poArray->Read(zeros.data(), full.data(), nullptr,
                                          nullptr, oArrayType, abyAfter.data()));
                oRun.Put("after_" + std::to_string(k) + ".bin", abyAfter);
                EXPECT_EQ(nArrSize * poArray->GetTotalElementsCount(),
                          abyAfter.size());
            }

            std::ostringstream os;
            os << "{\"k\":" << k << ",\"write\":" << (bWrite ? 1 : 0)
               << ",\"arr\":" << c.eArray << ",\"buf\":" << c.eBuffer
               << ",\"shape\":" << JsonList(c.shape)
               << ",\"start\":" << JsonList(c.start)
               << ",\"count\":" << JsonList(c.count)
               << ",\"step\":" << JsonList(c.step)
               << ",\"stride\":" << JsonList(c.stride)
               << ",\"offset\":" << c.nOffset << "}\n";
            osCases += os.str();
        }
    }
    oRun.Put("cases.txt", osCases.data(), osCases.size());
    ASSERT_TRUE(oRun.Run(std::string(numpytest::PY_CONVERT_RULES) +
                         PY_CHECK_STRIDED))
        << oRun.Stderr();
    const auto abyFailures = oRun.Get("failures.txt");
    EXPECT_TRUE(abyFailures.empty())
        << std::string(abyFailures.begin(), abyFailures.end());
}

/* ---------------------------------------------------------------------- */
/*      Caller memory, layout and allocation limits                       */
/* ---------------------------------------------------------------------- */

TEST(MDMemArray, CallerMemoryAndStrides)
{
    MEMGroup oGroup(std::string(), nullptr);
    auto poY = oGroup.CreateDimension("y", "", "", 2);
    auto poX = oGroup.CreateDimension("x", "", "", 3);

    // A column-major block of the caller, presented row-major: element
    // (y, x) at y * 4 + x * 8 bytes.
    std::vector<int32_t> anMem = {0, 10, 1, 11, 2, 12};
    char szPtr[64] = {};
    QOXPrintPointer(szPtr, anMem.data(), sizeof(szPtr));
    const std::string osPtr = std::string("DATAPOINTER=") + szPtr;
    {
        const char *const apszOptions[] = {osPtr.c_str(), "STRIDES=4,8",
                                           nullptr};
        auto poArray = oGroup.CreateMDArray("cm", {poY, poX},
                                            EDT::Create(VDT_Int32), apszOptions);
        ASSERT_TRUE(poArray);
        const uint64_t start[] = {0, 0};
        const size_t count[] = {2, 3};
        int32_t an[6] = {};
        ASSERT_TRUE(poArray->Read(start, count, nullptr, nullptr,
                                  EDT::Create(VDT_Int32), an));
        EXPECT_EQ(std::vector<int32_t>(an, an + 6),
                  (std::vector<int32_t>{0, 1, 2, 10, 11, 12}));
        const int32_t anNew[] = {-1, -2, -3, -4, -5, -6};
        ASSERT_TRUE(poArray->Write(start, count, nullptr, nullptr,
                                   EDT::Create(VDT_Int32), anNew));
        EXPECT_EQ(anMem, (std::vector<int32_t>{-1, -4, -2, -5, -3, -6}));
    }
    // The array is gone; the caller's memory is still the caller's (the
    // sanitizer build would report a free of it).
    anMem[0] = 42;

    // Without "STRIDES" the caller memory is dense, last dimension fastest:
    // strides (12, 4) for a 4-byte type.
    {
        const char *const apszOptions[] = {osPtr.c_str(), nullptr};
        auto poArray = oGroup.CreateMDArray("dense", {poY, poX},
                                            EDT::Create(VDT_Int32), apszOptions);
        ASSERT_TRUE(poArray);
        const uint64_t start[] = {1, 0};
        const size_t count[] = {1, 3};
        int32_t an[3] = {};
        ASSERT_TRUE(poArray->Read(start, count, nullptr, nullptr,
                                  EDT::Create(VDT_Int32), an));
        EXPECT_EQ(std::vector<int32_t>(an, an + 3),
                  (std::vector<int32_t>{-5, -3, -6}));
    }

    ErrorCollector oErrors;
    const char *const apszThree[] = {osPtr.c_str(), "STRIDES=4,8,12", nullptr};
    EXPECT_FALSE(oGroup.CreateMDArray("bad", {poY, poX}, EDT::Create(VDT_Int32),
                                      apszThree));
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic, "Invalid number of strides"));
    EXPECT_FALSE(oGroup.OpenMDArray("bad"));

    // "STRIDES" alone is ignored: the array owns zeroed memory.
    const char *const apszStridesOnly[] = {"STRIDES=1,2,3", nullptr};
    auto poOwn = oGroup.CreateMDArray("own", {poY, poX}, EDT::Create(VDT_Int32),
                                      apszStridesOnly);
    ASSERT_TRUE(poOwn);
    EXPECT_EQ(poOwn->GetNoDataValueAsDouble(), 0.0);
    const uint64_t start[] = {0, 0};
    const size_t count[] = {2, 3};
    double adf[6] = {1, 1, 1, 1, 1, 1};
    ASSERT_TRUE(poOwn->Read(start, count, nullptr, nullptr,
                            EDT::Create(VDT_Float64), adf));
    EXPECT_EQ(std::vector<double>(adf, adf + 6), std::vector<double>(6, 0.0));
}

TEST(MDMemArray, TooBigAllocation)
{
    MEMGroup oGroup(std::string(), nullptr);
    auto poBig = oGroup.CreateDimension("big", "", "", UINT64_C(1) << 62);
    auto poTwo = oGroup.CreateDimension("two", "", "", 2);
    struct Case
    {
        std::vector<std::shared_ptr<VOXADimension>> dims;
        VOXADataType eType;
    };
    const Case aCases[] = {
        {{poBig}, VDT_Int16},        // 2^63 bytes
        {{poBig, poTwo}, VDT_Byte},  // 2^63 bytes
        {{poBig, poBig}, VDT_Byte},  // beyond 64 bits
    };
    for (const auto &c : aCases)
    {
        ErrorCollector oErrors;
        EXPECT_FALSE(oGroup.CreateMDArray("x", c.dims, EDT::Create(c.eType)));
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_NoMemory, "Too big allocation"));
    }
    EXPECT_TRUE(oGroup.GetMDArrayNames().empty());
    ErrorCollector oErrors;
    EXPECT_FALSE(oGroup.CreateAttribute("x", {UINT64_C(1) << 62, 4},
                                        EDT::Create(VDT_Byte)));
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_NoMemory, "Too big allocation"));
    EXPECT_TRUE(oGroup.GetAttributes().empty());
}

TEST(MDMemArray, WritableAndModified)
{
    MEMGroup oGroup(std::string(), nullptr);
    auto poX = oGroup.CreateDimension("x", "", "", 3);
    auto poArray = std::dynamic_pointer_cast<MEMMDArray>(
        oGroup.CreateMDArray("a", {poX}, EDT::Create(VDT_UInt16)));
    ASSERT_TRUE(poArray);
    EXPECT_TRUE(poArray->IsWritable());
    EXPECT_FALSE(poArray->IsModified());
    const uint64_t start[] = {0};
    const size_t count[] = {3};
    const double adfIn[] = {1.5, -7, 70000};
    ASSERT_TRUE(poArray->Write(start, count, nullptr, nullptr,
                               EDT::Create(VDT_Float64), adfIn));
    EXPECT_TRUE(poArray->IsModified());
    uint16_t an[3] = {};
    ASSERT_TRUE(poArray->Read(start, count, nullptr, nullptr,
                              EDT::Create(VDT_UInt16), an));
    EXPECT_EQ(std::vector<uint16_t>(an, an + 3),
              (std::vector<uint16_t>{2, 0, 65535}));

    poArray->SetModified(false);
    poArray->SetWritable(false);
    EXPECT_FALSE(poArray->IsWritable());
    ErrorCollector oErrors;
    const double adfZero[] = {0, 0, 0};
    EXPECT_FALSE(poArray->Write(start, count, nullptr, nullptr,
                                EDT::Create(VDT_Float64), adfZero));
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic, "Non updatable object"));
    EXPECT_FALSE(poArray->IsModified());
    ASSERT_TRUE(poArray->Read(start, count, nullptr, nullptr,
                              EDT::Create(VDT_UInt16), an));
    EXPECT_EQ(an[2], 65535);
}

/* ---------------------------------------------------------------------- */
/*      Strings, compounds and scalars                                    */
/* ---------------------------------------------------------------------- */

TEST(MDMemArray, StringsAndScalars)
{
    MEMGroup oGroup(std::string(), nullptr);
    auto poX = oGroup.CreateDimension("x", "", "", 4);
    auto poArray = oGroup.CreateMDArray("s", {poX}, EDT::CreateString());
    ASSERT_TRUE(poArray);
    const uint64_t start0[] = {0};
    const size_t count4[] = {4};
    char *apsz[4] = {reinterpret_cast<char *>(1), nullptr, nullptr, nullptr};
    ASSERT_TRUE(poArray->Read(start0, count4, nullptr, nullptr,
                              EDT::CreateString(), apsz));
    for (char *psz : apsz)
        EXPECT_EQ(psz, nullptr);  // a new array holds null strings

    // Two writes to the same elements: the first strings are freed (the
    // sanitizer build reports a leak otherwise).
    const char *const apszA[] = {"a0", "a1", "a2", "a3"};
    const char *const apszB[] = {"b3", "b2"};
    ASSERT_TRUE(poArray->Write(start0, count4, nullptr, nullptr,
                               EDT::CreateString(), apszA));
    const uint64_t start3[] = {3};
    const size_t count2[] = {2};
    const int64_t stepm2[] = {-2};
    ASSERT_TRUE(poArray->Write(start3, count2, stepm2, nullptr,
                               EDT::CreateString(), apszB));
    // Numbers are turned into text on the way in.
    const uint64_t start2[] = {2};
    const size_t count1[] = {1};
    const int32_t nVal = -12;
    ASSERT_TRUE(poArray->Write(start2, count1, nullptr, nullptr,
                               EDT::Create(VDT_Int32), &nVal));
    const ptrdiff_t stridem1[] = {-1};
    ASSERT_TRUE(poArray->Read(start0, count4, nullptr, stridem1,
                              EDT::CreateString(), &apsz[3]));
    EXPECT_STREQ(apsz[3], "a0");
    EXPECT_STREQ(apsz[2], "b2");
    EXPECT_STREQ(apsz[1], "-12");
    EXPECT_STREQ(apsz[0], "b3");
    for (char *psz : apsz)
        VUQFree(psz);

    // Numeric arrays read as text; text does not write into them.
    auto poNum = oGroup.CreateMDArray("n", {}, EDT::Create(VDT_Float32));
    const float fVal = 0.1f;
    ASSERT_TRUE(poNum->Write(nullptr, nullptr, nullptr, nullptr,
                             EDT::Create(VDT_Float32), &fVal));
    char *pszNum = nullptr;
    ASSERT_TRUE(poNum->Read(nullptr, nullptr, nullptr, nullptr,
                            EDT::CreateString(), &pszNum));
    EXPECT_STREQ(pszNum, "0.100000001");
    VUQFree(pszNum);

    // A scalar string array replaces its one string.
    auto poScalar = oGroup.CreateMDArray("ss", {}, EDT::CreateString());
    const char *pszOne = "one";
    const char *pszTwo = "two";
    ASSERT_TRUE(poScalar->Write(nullptr, nullptr, nullptr, nullptr,
                                EDT::CreateString(), &pszOne));
    ASSERT_TRUE(poScalar->Write(nullptr, nullptr, nullptr, nullptr,
                                EDT::CreateString(), &pszTwo));
    char *pszBack = nullptr;
    ASSERT_TRUE(poScalar->Read(nullptr, nullptr, nullptr, nullptr,
                               EDT::CreateString(), &pszBack));
    EXPECT_STREQ(pszBack, "two");
    VUQFree(pszBack);
}

TEST(MDMemArray, CompoundElements)
{
    // Record {x: Int16 @0, name: string @8} in a 2x2 array, read back as
    // {name, x: Float64} in another layout, walking both dimensions
    // backwards.
    std::vector<std::unique_ptr<VOXAEDTComponent>> comps;
    comps.emplace_back(new VOXAEDTComponent("x", 0, EDT::Create(VDT_Int16)));
    comps.emplace_back(new VOXAEDTComponent("name", 8, EDT::CreateString()));
    const auto rec = EDT::Create("rec", 16, std::move(comps));
    std::vector<std::unique_ptr<VOXAEDTComponent>> comps2;
    comps2.emplace_back(new VOXAEDTComponent("name", 0, EDT::CreateString()));
    comps2.emplace_back(new VOXAEDTComponent("x", 8, EDT::Create(VDT_Float64)));
    const auto rec2 = EDT::Create("rec2", 16, std::move(comps2));

    MEMGroup oGroup(std::string(), nullptr);
    auto poD = oGroup.CreateDimension("d", "", "", 2);
    auto poArray = oGroup.CreateMDArray("c", {poD, poD}, rec);
    ASSERT_TRUE(poArray);
    struct In
    {
        int16_t x;
        int16_t pad[3];
        const char *name;
    };
    const In aIn[4] = {{1, {}, "p"}, {2, {}, "q"}, {3, {}, "r"}, {4, {}, "s"}};
    const uint64_t start0[] = {0, 0};
    const size_t count[] = {2, 2};
    ASSERT_TRUE(poArray->Write(start0, count, nullptr, nullptr, rec, aIn));
    // Overwrite one record; its old string is freed.
    const In oNew = {9, {}, "z"};
    const size_t count1[] = {1, 1};
    ASSERT_TRUE(poArray->Write(start0, count1, nullptr, nullptr, rec, &oNew));

    struct Out
    {
        char *name;
        double x;
    };
    Out aOut[4] = {};
    const uint64_t start1[] = {1, 1};
    const int64_t step[] = {-1, -1};
    ASSERT_TRUE(poArray->Read(start1, count, step, nullptr, rec2, aOut));
    EXPECT_EQ(aOut[0].x, 4.0);
    EXPECT_STREQ(aOut[0].name, "s");
    EXPECT_EQ(aOut[3].x, 9.0);
    EXPECT_STREQ(aOut[3].name, "z");
    EXPECT_STREQ(aOut[1].name, "r");
    for (auto &o : aOut)
        rec2.FreeDynamicMemory(&o);
}

/* ---------------------------------------------------------------------- */
/*      What in-memory arrays keep                                        */
/* ---------------------------------------------------------------------- */

TEST(MDMemArray, KeepsMetadata)
{
    auto poRoot = std::make_shared<MEMGroup>(std::string(), nullptr);
    auto poSub = poRoot->CreateGroup("g");
    auto poT = poSub->CreateDimension("t", "TEMPORAL", "", 2);
    auto poX = poSub->CreateDimension("x", "HORIZONTAL_X", "EAST", 3);
    auto poArray =
        poSub->CreateMDArray("v", {poT, poX}, EDT::Create(VDT_Int16));
    ASSERT_TRUE(poArray);
    EXPECT_EQ(poArray->GetFullName(), "/g/v");
    EXPECT_TRUE(poArray->GetFilename().empty());
    EXPECT_EQ(poArray->GetDimensions()[1], poX);

    // A fresh array.
    bool bHasScale = true, bHasOffset = true;
    VOXADataType eStorage = VDT_Byte;
    EXPECT_EQ(poArray->GetScale(&bHasScale), 1.0);
    EXPECT_EQ(poArray->GetOffset(&bHasOffset, &eStorage), 0.0);
    EXPECT_FALSE(bHasScale);
    EXPECT_FALSE(bHasOffset);
    EXPECT_EQ(eStorage, VDT_Unknown);
    EXPECT_EQ(poArray->GetRawNoDataValue(), nullptr);
    EXPECT_FALSE(poArray->GetSpatialRef());
    EXPECT_TRUE(poArray->GetUnit().empty());

    EXPECT_TRUE(poArray->SetUnit("K"));
    EXPECT_TRUE(poArray->SetScale(0.01, VDT_Float32));
    EXPECT_TRUE(poArray->SetOffset(273.15));
    EXPECT_TRUE(poArray->SetNoDataValue(-9999.0));
    auto poAttr = poArray->CreateAttribute("long_name", {}, EDT::CreateString());
    ASSERT_TRUE(poAttr);
    EXPECT_EQ(poAttr->GetFullName(), "/g/v/long_name");
    EXPECT_TRUE(poAttr->Write("temperature"));
    EXPECT_TRUE(poArray->CreateAttribute("valid_range", {2},
                                         EDT::Create(VDT_Int16)));
    {
        ErrorCollector oErrors;
        EXPECT_FALSE(poArray->CreateAttribute("long_name", {},
                                              EDT::CreateString()));
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic,
                                "An attribute with same name already exists"));
    }

    ZEKSpatialReference *poSRS = new ZEKSpatialReference(
        "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,"
        "298.257223563]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\","
        "0.0174532925199433]]");
    ASSERT_FALSE(poSRS->IsEmpty());
    EXPECT_TRUE(poArray->SetSpatialRef(poSRS));
    auto poIndexing = poSub->CreateMDArray("x", {poX}, EDT::Create(VDT_Float64));
    EXPECT_TRUE(poX->SetIndexingVariable(poIndexing));
    poIndexing.reset();

    // Everything survives the caller letting go of all but the root.
    poSRS->Release();
    poArray.reset();
    poSub.reset();
    poT.reset();
    poX.reset();
    poAttr.reset();

    auto poV = poRoot->OpenMDArrayFromFullname("/g/v");
    ASSERT_TRUE(poV);
    EXPECT_EQ(poV->GetUnit(), "K");
    VOXADataType eScaleStorage = VDT_Unknown;
    EXPECT_EQ(poV->GetScale(&bHasScale, &eScaleStorage), 0.01);
    EXPECT_TRUE(bHasScale);
    EXPECT_EQ(eScaleStorage, VDT_Float32);
    EXPECT_EQ(poV->GetOffset(&bHasOffset, &eStorage), 273.15);
    EXPECT_TRUE(bHasOffset);
    EXPECT_EQ(eStorage, VDT_Unknown);
    bool bHasNoData = false;
    EXPECT_EQ(poV->GetNoDataValueAsDouble(&bHasNoData), -9999.0);
    EXPECT_TRUE(bHasNoData);
    auto poKeptSRS = poV->GetSpatialRef();
    ASSERT_TRUE(poKeptSRS);
    EXPECT_FALSE(poKeptSRS->IsEmpty());
    char *pszWkt = nullptr;
    EXPECT_EQ(poKeptSRS->exportToWkt(&pszWkt), 0);
    ASSERT_NE(pszWkt, nullptr);
    EXPECT_NE(std::string(pszWkt).find("WGS"), std::string::npos);
    VUQFree(pszWkt);

    const auto attrs = poV->GetAttributes();
    ASSERT_EQ(attrs.size(), 2u);
    EXPECT_EQ(attrs[0]->GetName(), "long_name");
    EXPECT_STREQ(attrs[0]->ReadAsString(), "temperature");
    EXPECT_EQ(attrs[1]->GetDimensionsSize(), std::vector<uint64_t>{2});
    EXPECT_EQ(poV->GetAttribute("valid_range"), attrs[1]);

    auto poDimX = poRoot->OpenDimensionFromFullname("/g/x");
    ASSERT_TRUE(poDimX);
    EXPECT_EQ(poDimX->GetType(), "HORIZONTAL_X");
    EXPECT_EQ(poDimX->GetDirection(), "EAST");
    auto poVarX = poDimX->GetIndexingVariable();
    ASSERT_TRUE(poVarX);
    EXPECT_EQ(poVarX->GetFullName(), "/g/x");

    // Clearing the nodata value; setting a null spatial reference.
    EXPECT_TRUE(poV->SetRawNoDataValue(nullptr));
    EXPECT_EQ(poV->GetRawNoDataValue(), nullptr);
    EXPECT_TRUE(poV->SetSpatialRef(nullptr));
    EXPECT_FALSE(poV->GetSpatialRef());
    EXPECT_TRUE(poKeptSRS->GetReferenceCount() >= 1);  // still usable
}

}  // namespace
