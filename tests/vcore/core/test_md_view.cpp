// View expressions and the sliced, field-extraction and transposed views:
// a table of expressions checked against numpy indexing, the exact error
// texts, step records, dimension naming, reads and writes through views,
// spatial-reference axis mappings and transposition.
#include "test_md_view_support.h"
#include "voxa_multidim_p.h"
#include "voxa_test_support.h"
#include "test_copywords_numpy.h"

#include "qox_conv.h"
#include "zek_spatialref.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using voxatest::ErrorCollector;
using namespace mdviewtest;

/* The same reference apart from the data-axis mapping. */
bool SameCRS(const ZEKSpatialReference *poA, const ZEKSpatialReference *poB)
{
    const char *const apszOptions[] = {
        "IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES", nullptr};
    return poA->IsSame(poB, apszOptions);
}

constexpr uint64_t NEW_AXIS = std::numeric_limits<uint64_t>::max();

/* The compound type {a: Int32 at 0, b: Float64 at 8}, 16 bytes. */
EDT CompoundAB()
{
    std::vector<std::unique_ptr<VOXAEDTComponent>> comps;
    comps.emplace_back(new VOXAEDTComponent("a", 0, EDT::Create(VDT_Int32)));
    comps.emplace_back(new VOXAEDTComponent("b", 8, EDT::Create(VDT_Float64)));
    return EDT::Create("ab", 16, std::move(comps));
}

struct AB
{
    int32_t a;
    int32_t pad;
    double b;
};

/* A compound array whose element k holds a = k and b = k / 2. */
std::shared_ptr<MEMMDArray> MakeCompoundArray(const std::vector<DimSpec> &specs)
{
    auto poArray = MEMMDArray::Create("/", "c", MakeDims(specs), CompoundAB());
    EXPECT_TRUE(poArray->Init());
    const size_t nElts = static_cast<size_t>(poArray->GetTotalElementsCount());
    std::vector<AB> values(nElts);
    for (size_t k = 0; k < nElts; ++k)
    {
        values[k].a = static_cast<int32_t>(k);
        values[k].pad = 0;
        values[k].b = static_cast<double>(k) / 2;
    }
    std::vector<uint64_t> start(specs.size(), 0);
    std::vector<size_t> count;
    for (const auto &s : specs)
        count.push_back(static_cast<size_t>(s.nSize));
    EXPECT_TRUE(poArray->Write(start.data(), count.data(), nullptr, nullptr,
                               CompoundAB(), values.data()));
    return poArray;
}

/* ---------------------------------------------------------------------- */
/*      Agreement with numpy indexing                                     */
/* ---------------------------------------------------------------------- */

TEST(VOXAMDView, AgreesWithNumpyIndexing)
{
    numpytest::NumpyRun oNumpy;
    if (!oNumpy.Available())
        GTEST_SKIP() << "python3 with numpy is not available";

    // Expressions on the (4, 5, 6) array "a" (a[k] = k) and on the
    // compound (3, 4) array "c" (c[k] = (k, k / 2)); written as numpy
    // writes them, newaxis standing for np.newaxis.
    const std::vector<std::pair<char, std::string>> aoCases = {
        {'a', "[...]"},
        {'a', "[1]"},
        {'a', "[-1]"},
        {'a', "[1,2,3]"},
        {'a', "[-4,-5,-6]"},
        {'a', "[::-1]"},
        {'a', "[1:3]"},
        {'a', "[:, 2:5]"},
        {'a', "[0:4:2]"},
        {'a', "[::2,::-2]"},
        {'a', "[newaxis,...]"},
        {'a', "[newaxis,newaxis]"},
        {'a', "[0,newaxis,1]"},
        {'a', "[-3:]"},
        {'a', "[5:2:-1]"},
        {'a', "[3:0:-1]"},
        {'a', "[:2:-1]"},
        {'a', "[:-1]"},
        {'a', "[-2:-1]"},
        {'a', "[1:-1:2]"},
        {'a', "[:,:,0:6:4]"},
        {'a', "[:,-1]"},
        {'a', "[...,2]"},
        {'a', "[1,...]"},
        {'a', "[1,...,2]"},
        {'a', "[::3,1::2,-2::-2]"},
        {'a', "[:,::-3,1:6:2]"},
        {'a', "[2][1]"},
        {'a', "[0][1:3]"},
        {'a', "[::-1][1][::-1]"},
        {'a', "[...,::-1][newaxis][0,2]"},
        {'a', "[1,::-2,...]"},
        {'a', "[newaxis,1,::2]"},
        {'c', "['a']"},
        {'c', "['b'][1:3]"},
        {'c', "[1:3]['a']"},
        {'c', "[::-1,0]['b']"},
        {'c', "[\"a\"][newaxis,...]"},
    };

    auto poA = MakeArray({{"t", 4}, {"y", 5}, {"x", 6}}, VDT_Int32);
    auto poC = MakeCompoundArray({{"y", 3}, {"x", 4}});

    std::string osExprs;
    for (const auto &c : aoCases)
        osExprs += std::string(1, c.first) + c.second + "\n";
    oNumpy.Put("exprs", osExprs.data(), osExprs.size());
    ASSERT_TRUE(oNumpy.Run(R"PY(
import sys
import numpy as np
d = sys.argv[1]
a = np.arange(4 * 5 * 6, dtype=np.int32).reshape(4, 5, 6)
c = np.zeros((3, 4), dtype=np.dtype({'names': ['a', 'b'],
                                     'formats': ['<i4', '<f8'],
                                     'offsets': [0, 8], 'itemsize': 16}))
c['a'] = np.arange(12).reshape(3, 4)
c['b'] = np.arange(12).reshape(3, 4) / 2
newaxis = np.newaxis
shapes = []
for i, line in enumerate(open(d + '/exprs').read().splitlines()):
    v = np.asarray(eval(line)).astype(np.float64)
    shapes.append(' '.join(str(n) for n in v.shape))
    np.ascontiguousarray(v).tofile('%s/out%d' % (d, i))
open(d + '/shapes', 'w').write('\n'.join(shapes) + '\n')
)PY")) << oNumpy.Stderr();

    const auto abyShapes = oNumpy.Get("shapes");
    std::istringstream oShapes(std::string(abyShapes.begin(), abyShapes.end()));
    for (size_t i = 0; i < aoCases.size(); ++i)
    {
        const auto &c = aoCases[i];
        SCOPED_TRACE(std::string(1, c.first) + c.second);
        std::string osShapeLine;
        ASSERT_TRUE(static_cast<bool>(std::getline(oShapes, osShapeLine)));
        std::istringstream oLine(osShapeLine);
        std::vector<uint64_t> anExpectedShape;
        uint64_t n = 0;
        while (oLine >> n)
            anExpectedShape.push_back(n);

        auto poView = (c.first == 'a' ? poA->GetView(c.second)
                                      : poC->GetView(c.second));
        ASSERT_NE(poView, nullptr);
        EXPECT_EQ(Shape(*poView), anExpectedShape);
        EXPECT_EQ(ReadAll(*poView),
                  oNumpy.GetAs<double>("out" + std::to_string(i)));
    }
}

/* ---------------------------------------------------------------------- */
/*      Errors                                                            */
/* ---------------------------------------------------------------------- */

TEST(VOXAMDView, BadExpressionsGiveExactMessages)
{
    auto poA = MakeArray({{"y", 4}, {"x", 5}}, VDT_Int16);
    auto po1D = MakeArray({{"x", 10}}, VDT_Int16);
    auto poScalar = MakeArray({}, VDT_Int16);
    auto poC = MakeCompoundArray({{"x", 3}});
    auto poEmpty = MakeArray({{"x", 0}}, VDT_Int16, "e", false);

    struct Case
    {
        std::shared_ptr<MEMMDArray> poArray;
        std::string osExpr;
        std::string osMessage;
    };
    const std::vector<Case> aoCases = {
        {poA, "", "Slice string should start with ['"},
        {poA, "0", "Slice string should start with ['"},
        {poA, "[0]x", "Slice string should start with ['"},
        {poA, "[0] [1]", "Slice string should start with ['"},
        {poA, "['a']", "Field access not allowed on non-compound data type"},
        {poC, "['a'", "Invalid field access specification"},
        {poC, "['a]", "Invalid field access specification"},
        {poC, "['a'x]", "Invalid field access specification"},
        {poC, "['zz']", "Cannot find field zz"},
        {poC, "['']", "Invalid value ''"},
        {poA, "[0", "Missing ]'"},
        {poA, "[]", "[] not allowed"},
        {poA, "[0][]", "[] not allowed"},
        {poScalar, "[0]", "Cannot slice a 0-d array"},
        {poScalar, "[,]", "Cannot slice a 0-d array"},
        {poA, "[...,...]", "Only one single ellipsis is supported"},
        {po1D, "[0,...,0]", "Too many values in 0,...,0"},
        {po1D, "[0,0]", "Too many values in 0,0"},
        {po1D, "[0,1:2]", "Too many values in 0,1:2"},
        {po1D, "[-11]", "Index -11 is out of bounds"},
        {po1D, "[10]", "Index 10 is out of bounds"},
        {po1D, "[1:2:3:4]", "Too many : in 1:2:3:4"},
        {po1D, "[abc]", "Invalid value abc"},
        {po1D, "[1.5]", "Invalid value 1.5"},
        {po1D, "[1:2:0]", "Invalid increment 0"},
        {po1D, "[3:3]", "Output dimension of size 0 is not allowed"},
        {po1D, "[2:5:-1]", "Output dimension of size 0 is not allowed"},
        {po1D, "[-20:-15]", "Output dimension of size 0 is not allowed"},
        {po1D, "[1][0]", "Cannot slice a 0-d array"},
        {poEmpty, "[::-1]", "Output dimension of size 0 is not allowed"},
        {poEmpty, "[0:]", "Output dimension of size 0 is not allowed"},
        {poEmpty, "[0]", "Index 0 is out of bounds"},
    };
    for (const auto &c : aoCases)
    {
        SCOPED_TRACE(c.osExpr);
        ErrorCollector oErrors;
        EXPECT_EQ(c.poArray->GetView(c.osExpr), nullptr);
        EXPECT_EQ(oErrors.Messages(QE_Failure),
                  std::vector<std::string>{c.osMessage});
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic, c.osMessage));
    }
}

TEST(VOXAMDView, ArrayWithoutSelfPointerCannotMakeViews)
{
    class NoSelfArray : public MEMMDArray
    {
      public:
        NoSelfArray()
            : VOXAAbstractMDArray("", "noself"),
              MEMMDArray("", "noself",
                         MakeDims({{"x", 3}}), EDT::Create(VDT_Byte))
        {
        }
    };
    auto poArray = std::make_shared<NoSelfArray>();
    ASSERT_TRUE(poArray->Init());
    ErrorCollector oErrors;
    EXPECT_EQ(poArray->GetView("[0]"), nullptr);
    EXPECT_EQ(poArray->Transpose({0}), nullptr);
    EXPECT_EQ(poArray->GetMask(nullptr), nullptr);
    EXPECT_EQ(poArray->GetUnscaled(), nullptr);
    EXPECT_EQ(poArray->AsClassicDataset(0, 0), nullptr);
    EXPECT_EQ(oErrors.Messages(QE_Failure),
              std::vector<std::string>(
                  5, "Driver implementation issue: m_pSelf not set !"));
}

/* ---------------------------------------------------------------------- */
/*      Step records, dimensions and names                                */
/* ---------------------------------------------------------------------- */

std::vector<std::pair<uint64_t, int64_t>>
Slices(const VOXAMDArray::ViewSpec &oSpec)
{
    std::vector<std::pair<uint64_t, int64_t>> res;
    for (const auto &s : oSpec.m_parentSlices)
        res.emplace_back(s.m_startIdx, s.m_increment);
    return res;
}

TEST(VOXAMDView, StepRecordsAndDimensions)
{
    auto poA = MakeArray({{"t", 10, "TEMPORAL", "FUTURE"},
                          {"y", 20, "HORIZONTAL_Y", "NORTH"},
                          {"x", 30, "HORIZONTAL_X", "EAST"}},
                         VDT_Byte, "a", false);

    std::vector<VOXAMDArray::ViewSpec> specs;
    auto poView = poA->GetView("[1,::-2,...,newaxis]", true, specs);
    ASSERT_NE(poView, nullptr);
    ASSERT_EQ(specs.size(), 1U);
    EXPECT_TRUE(specs[0].m_fieldName.empty());
    EXPECT_EQ(specs[0].m_dimToParentDim,
              (std::vector<uint64_t>{1, NEW_AXIS, 2}));
    EXPECT_EQ(Slices(specs[0]),
              (std::vector<std::pair<uint64_t, int64_t>>{
                  {1, 0}, {19, -2}, {0, 1}}));
    const auto &dims = poView->GetDimensions();
    ASSERT_EQ(dims.size(), 3U);
    EXPECT_EQ(dims[0]->GetName(), "subset_y_19_-2_10");
    EXPECT_EQ(dims[0]->GetSize(), 10U);
    EXPECT_EQ(dims[0]->GetType(), "HORIZONTAL_Y");
    EXPECT_EQ(dims[0]->GetDirection(), "");
    EXPECT_EQ(dims[0]->GetIndexingVariable(), nullptr);
    EXPECT_EQ(dims[1]->GetName(), "newaxis");
    EXPECT_EQ(dims[1]->GetSize(), 1U);
    EXPECT_EQ(dims[1]->GetType(), "");
    EXPECT_EQ(dims[2], poA->GetDimensions()[2]);
    EXPECT_EQ(poView->GetName(),
              "Sliced view of /a ([1,::-2,...,newaxis])");
    EXPECT_EQ(poView->GetFullName(), poView->GetName());

    // A positive step keeps the direction; without renaming the name
    // stays the parent's.
    specs.clear();
    poView = poA->GetView("[2:5]", false, specs);
    ASSERT_NE(poView, nullptr);
    EXPECT_EQ(poView->GetDimensions()[0]->GetName(), "t");
    EXPECT_EQ(poView->GetDimensions()[0]->GetDirection(), "FUTURE");
    EXPECT_EQ(poView->GetDimensions()[0]->GetSize(), 3U);
    EXPECT_EQ(poView->GetDimensions()[1], poA->GetDimensions()[1]);

    // [...] and [,] keep every dimension object.
    for (const char *pszExpr : {"[...]", "[,]"})
    {
        specs.clear();
        poView = poA->GetView(pszExpr, true, specs);
        ASSERT_NE(poView, nullptr) << pszExpr;
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(poView->GetDimensions()[i], poA->GetDimensions()[i]);
        EXPECT_EQ(Slices(specs[0]),
                  (std::vector<std::pair<uint64_t, int64_t>>{
                      {0, 1}, {0, 1}, {0, 1}}));
    }

    // Two groups give two records; a record of a failing later group is
    // not added, and one of an earlier group stays.
    auto poC = MakeCompoundArray({{"x", 3}, {"y", 2}});
    specs.clear();
    EXPECT_NE(poC->GetView("[0]['b']", true, specs), nullptr);
    ASSERT_EQ(specs.size(), 2U);
    EXPECT_EQ(specs[1].m_fieldName, "b");
    EXPECT_TRUE(specs[1].m_dimToParentDim.empty());
    EXPECT_TRUE(specs[1].m_parentSlices.empty());
    specs.clear();
    {
        ErrorCollector oErrors;
        EXPECT_EQ(poC->GetView("[0]['zz']", true, specs), nullptr);
        EXPECT_EQ(poC->GetView("[0][abc]", true, specs), nullptr);
    }
    ASSERT_EQ(specs.size(), 3U);
    EXPECT_EQ(specs[1].m_fieldName, "zz");

    // A new axis after an ellipsis counts among the entries that the
    // ellipsis leaves out, so the last dimension comes after it.
    std::vector<VOXAMDArray::ViewSpec> ellipsisSpecs;
    auto po2D = MakeArray({{"first", 2}, {"second", 3}}, VDT_Byte, "e");
    poView = po2D->GetView("[...,newaxis]", true, ellipsisSpecs);
    ASSERT_NE(poView, nullptr);
    ASSERT_EQ(poView->GetDimensionCount(), 3U);
    EXPECT_EQ(poView->GetDimensions()[0]->GetName(), "first");
    EXPECT_EQ(poView->GetDimensions()[1]->GetName(), "newaxis");
    EXPECT_EQ(poView->GetDimensions()[2]->GetName(), "second");
    EXPECT_EQ(ellipsisSpecs[0].m_dimToParentDim,
              (std::vector<uint64_t>{0, NEW_AXIS, 1}));
    EXPECT_EQ(ReadAll(*poView), (std::vector<double>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(Shape(*poA->GetView("[1,::-2,...,newaxis]")),
              (std::vector<uint64_t>{10, 1, 30}));

    // Case-insensitive new axes, an empty entry, a lone sign.
    EXPECT_EQ(Shape(*poA->GetView("[NEWAXIS,Np.NewAxis,0]")),
              (std::vector<uint64_t>{1, 1, 20, 30}));
    EXPECT_EQ(Shape(*poA->GetView("[0,,1]")), (std::vector<uint64_t>{30}));
    std::vector<VOXAMDArray::ViewSpec> signSpecs;
    ASSERT_NE(poA->GetView("[-,+]", true, signSpecs), nullptr);
    EXPECT_EQ(Slices(signSpecs[0]),
              (std::vector<std::pair<uint64_t, int64_t>>{
                  {0, 0}, {0, 0}, {0, 1}}));

    // The index form and the indexing operator.
    auto poAt = poA->at(2, 3);
    ASSERT_NE(poAt, nullptr);
    EXPECT_EQ(poAt->GetName(), "Sliced view of /a ([2,3])");
}

TEST(VOXAMDView, RangeCountsAndOpenEndedStops)
{
    auto po1D = MakeArray({{"x", 10}}, VDT_Int32);
    struct Case
    {
        const char *pszExpr;
        uint64_t nStart;
        int64_t nInc;
        std::vector<double> expected;
    };
    const std::vector<Case> aoCases = {
        {"[5:2:-1]", 5, -1, {5, 4, 3}},
        {"[2:5]", 2, 1, {2, 3, 4}},
        {"[0:10:3]", 0, 3, {0, 3, 6, 9}},
        {"[-3:]", 7, 1, {7, 8, 9}},
        {"[::-1]", 9, -1, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
        {"[::-4]", 9, -4, {9, 5, 1}},
        {"[20:5:-2]", 9, -2, {9, 7}},
    };
    for (const auto &c : aoCases)
    {
        SCOPED_TRACE(c.pszExpr);
        std::vector<VOXAMDArray::ViewSpec> specs;
        auto poView = po1D->GetView(c.pszExpr, true, specs);
        ASSERT_NE(poView, nullptr);
        EXPECT_EQ(Slices(specs[0]),
                  (std::vector<std::pair<uint64_t, int64_t>>{
                      {c.nStart, c.nInc}}));
        EXPECT_EQ(ReadAll(*poView), c.expected);
    }

    // A stop past the end is kept: the view is longer than the parent and
    // reads reaching past the parent fail in the parent's checks.
    auto poLong = po1D->GetView("[0:100]");
    ASSERT_NE(poLong, nullptr);
    EXPECT_EQ(Shape(*poLong), (std::vector<uint64_t>{100}));
    const uint64_t start[] = {0};
    const size_t count10[] = {10};
    double adf[11] = {};
    EXPECT_TRUE(poLong->Read(start, count10, nullptr, nullptr,
                             EDT::Create(VDT_Float64), adf));
    EXPECT_EQ(adf[9], 9.0);
    const size_t count11[] = {11};
    ErrorCollector oErrors;
    EXPECT_FALSE(poLong->Read(start, count11, nullptr, nullptr,
                              EDT::Create(VDT_Float64), adf));
    EXPECT_EQ(oErrors.Count(QE_Failure), 1U);
}

/* ---------------------------------------------------------------------- */
/*      Reads and writes through sliced views                             */
/* ---------------------------------------------------------------------- */

/* An in-memory array that records the parent requests it receives. */
class RecordingArray : public MEMMDArray
{
  public:
    explicit RecordingArray(const std::vector<DimSpec> &specs)
        : VOXAAbstractMDArray("/", "r"),
          MEMMDArray("/", "r", MakeDims(specs), EDT::Create(VDT_Int32))
    {
    }
    static std::shared_ptr<RecordingArray> Make(const std::vector<DimSpec> &s)
    {
        auto p = std::make_shared<RecordingArray>(s);
        p->SetSelf(p);
        EXPECT_TRUE(p->Init());
        std::vector<double> values(
            static_cast<size_t>(p->GetTotalElementsCount()));
        for (size_t k = 0; k < values.size(); ++k)
            values[k] = static_cast<double>(k);
        EXPECT_TRUE(WriteAll(*p, values));
        p->m_starts.clear();
        return p;
    }
    std::vector<uint64_t> GetBlockSize() const override
    {
        return m_blockSize.empty()
                   ? std::vector<uint64_t>(GetDimensionCount(), 0)
                   : m_blockSize;
    }

    std::vector<uint64_t> m_blockSize{};
    mutable std::vector<std::vector<uint64_t>> m_starts{};
    mutable std::vector<std::vector<size_t>> m_counts{};
    mutable std::vector<std::vector<int64_t>> m_steps{};

  protected:
    bool IRead(const uint64_t *start, const size_t *count, const int64_t *step,
               const ptrdiff_t *stride, const EDT &dt,
               void *pDst) const override
    {
        const size_t n = GetDimensionCount();
        m_starts.emplace_back(start, start + n);
        m_counts.emplace_back(count, count + n);
        m_steps.emplace_back(step, step + n);
        return MEMMDArray::IRead(start, count, step, stride, dt, pDst);
    }
};

TEST(VOXAMDView, SlicedRequestsReachTheParent)
{
    auto po1D = RecordingArray::Make({{"x", 10}});
    auto poView = po1D->GetView("[2:8:2]");
    ASSERT_NE(poView, nullptr);
    EXPECT_EQ(Shape(*poView), (std::vector<uint64_t>{3}));

    const uint64_t start[] = {1};
    const size_t count2[] = {2};
    int32_t an[2] = {};
    ASSERT_TRUE(poView->Read(start, count2, nullptr, nullptr,
                             EDT::Create(VDT_Int32), an));
    EXPECT_EQ(an[0], 4);
    EXPECT_EQ(an[1], 6);
    EXPECT_EQ(po1D->m_starts.back(), (std::vector<uint64_t>{4}));
    EXPECT_EQ(po1D->m_steps.back(), (std::vector<int64_t>{2}));

    const size_t count1[] = {1};
    ASSERT_TRUE(poView->Read(start, count1, nullptr, nullptr,
                             EDT::Create(VDT_Int32), an));
    EXPECT_EQ(an[0], 4);
    EXPECT_EQ(po1D->m_steps.back(), (std::vector<int64_t>{1}));

    // A scalar view reads its one parent element.
    auto poScalar = po1D->GetView("[1]");
    ASSERT_NE(poScalar, nullptr);
    EXPECT_EQ(poScalar->GetDimensionCount(), 0U);
    EXPECT_EQ(ReadAll(*poScalar), (std::vector<double>{1}));

    // New axes add nothing to the parent request; block sizes follow.
    auto po2D = RecordingArray::Make({{"y", 4}, {"x", 5}});
    po2D->m_blockSize = {2, 3};
    auto poNew = po2D->GetView("[newaxis,...]");
    ASSERT_NE(poNew, nullptr);
    EXPECT_EQ(poNew->GetBlockSize(), (std::vector<uint64_t>{0, 2, 3}));
    const uint64_t start3[] = {0, 1, 2};
    const size_t count3[] = {1, 2, 3};
    int32_t an6[6] = {};
    ASSERT_TRUE(poNew->Read(start3, count3, nullptr, nullptr,
                            EDT::Create(VDT_Int32), an6));
    EXPECT_EQ(po2D->m_starts.back(), (std::vector<uint64_t>{1, 2}));
    EXPECT_EQ(po2D->m_counts.back(), (std::vector<size_t>{2, 3}));
    EXPECT_EQ(an6[0], 7);
    EXPECT_EQ(an6[5], 14);

    // Writing [1,...] at view index 3 writes parent element (1, 3).
    auto poRow = po2D->GetView("[1,...]");
    ASSERT_NE(poRow, nullptr);
    EXPECT_TRUE(poRow->IsWritable());
    const uint64_t wstart[] = {3};
    const size_t wcount[] = {1};
    const int32_t nVal = -7;
    ASSERT_TRUE(poRow->Write(wstart, wcount, nullptr, nullptr,
                             EDT::Create(VDT_Int32), &nVal));
    EXPECT_EQ(ReadAll(*po2D)[1 * 5 + 3], -7.0);

    // Writing through a reversed view with a buffer stride.
    auto poRev = po2D->GetView("[::-1,::-2]");
    ASSERT_NE(poRev, nullptr);
    std::vector<double> values(4 * 3, 100);
    for (size_t k = 0; k < values.size(); ++k)
        values[k] = 100.0 + static_cast<double>(k);
    ASSERT_TRUE(WriteAll(*poRev, values));
    const auto after = ReadAll(*po2D);
    EXPECT_EQ(after[3 * 5 + 4], 100.0);  // view (0, 0)
    EXPECT_EQ(after[3 * 5 + 2], 101.0);  // view (0, 1)
    EXPECT_EQ(after[0 * 5 + 0], 111.0);  // view (3, 2)
}

TEST(VOXAMDView, SlicedViewMetadataIsTheParents)
{
    auto poA = MakeArray({{"y", 4}, {"x", 5}}, VDT_Int16);
    ASSERT_TRUE(poA->SetUnit("m"));
    ASSERT_TRUE(poA->SetNoDataValue(-1.0));
    ASSERT_TRUE(poA->SetScale(2.0));
    ASSERT_TRUE(poA->SetOffset(3.0, VDT_Float32));
    SetScalarAttr(*poA, "attr", VDT_Int32, 7);

    auto poView = poA->GetView("[1:3]");
    ASSERT_NE(poView, nullptr);
    EXPECT_EQ(poView->GetUnit(), "m");
    EXPECT_EQ(poView->GetNoDataValueAsDouble(), -1.0);
    bool bHas = false;
    VOXADataType eStorage = VDT_Unknown;
    EXPECT_EQ(poView->GetScale(&bHas), 2.0);
    EXPECT_TRUE(bHas);
    EXPECT_EQ(poView->GetOffset(&bHas, &eStorage), 3.0);
    EXPECT_EQ(eStorage, VDT_Float32);
    ASSERT_NE(poView->GetAttribute("attr"), nullptr);
    EXPECT_EQ(poView->GetAttribute("attr")->ReadAsInt(), 7);
    EXPECT_EQ(poView->GetAttributes().size(), 1U);
    EXPECT_EQ(poView->GetDataType(), poA->GetDataType());

    poA->SetWritable(false);
    EXPECT_FALSE(poView->IsWritable());
}

TEST(VOXAMDView, SpatialReferenceAxesFollowTheView)
{
    auto poA = MakeArray({{"y", 4}, {"x", 5}}, VDT_Byte, "a", false);
    ZEKSpatialReference oSRS;
    ASSERT_EQ(oSRS.importFromEPSG(4326), ZEKERR_NONE);
    oSRS.SetDataAxisToSRSAxisMapping({2, 1});
    ASSERT_TRUE(poA->SetSpatialRef(&oSRS));

    struct Case
    {
        const char *pszExpr;
        std::vector<int> expected;
    };
    for (const auto &c : std::vector<Case>{{"[0,...]", {1, 0}},
                                          {"[...]", {2, 1}},
                                          {"[newaxis,...]", {3, 2}},
                                          {"[:,0]", {0, 1}}})
    {
        SCOPED_TRACE(c.pszExpr);
        auto poView = poA->GetView(c.pszExpr);
        ASSERT_NE(poView, nullptr);
        auto poViewSRS = poView->GetSpatialRef();
        ASSERT_NE(poViewSRS, nullptr);
        EXPECT_EQ(poViewSRS->GetDataAxisToSRSAxisMapping(), c.expected);
        EXPECT_TRUE(SameCRS(poViewSRS.get(), &oSRS));
    }
    // The parent's own mapping is untouched.
    EXPECT_EQ(poA->GetSpatialRef()->GetDataAxisToSRSAxisMapping(),
              (std::vector<int>{2, 1}));

    auto poNoSRS = MakeArray({{"x", 3}}, VDT_Byte, "b", false);
    EXPECT_EQ(poNoSRS->GetView("[1:]")->GetSpatialRef(), nullptr);
}

/* ---------------------------------------------------------------------- */
/*      Field extraction                                                  */
/* ---------------------------------------------------------------------- */

TEST(VOXAMDView, FieldViews)
{
    auto poC = MakeCompoundArray({{"x", 4}});
    auto poA = (*poC)["a"];
    ASSERT_NE(poA, nullptr);
    EXPECT_EQ(poA->GetName(), "Extract field a of /c");
    EXPECT_EQ(poA->GetDataType(), EDT::Create(VDT_Int32));
    EXPECT_EQ(poA->GetDimensions()[0], poC->GetDimensions()[0]);
    EXPECT_EQ(ReadAll(*poA), (std::vector<double>{0, 1, 2, 3}));
    EXPECT_EQ(ReadAll(*(*poC)["b"]), (std::vector<double>{0, 0.5, 1, 1.5}));

    // Read into a string buffer: the conversion happens per element.
    {
        const uint64_t start[] = {1};
        const size_t count[] = {2};
        char *apsz[2] = {nullptr, nullptr};
        ASSERT_TRUE((*poC)["b"]->Read(start, count, nullptr, nullptr,
                                      EDT::CreateString(), apsz));
        ASSERT_NE(apsz[0], nullptr);
        EXPECT_EQ(QOXAtof(apsz[0]), 0.5);
        EXPECT_EQ(QOXAtof(apsz[1]), 1.0);
        VUQFree(apsz[0]);
        VUQFree(apsz[1]);
    }

    // Nodata: none without the parent's; the component's bytes with it.
    EXPECT_EQ(poA->GetRawNoDataValue(), nullptr);
    const AB sNoData{-5, 0, 2.5};
    ASSERT_TRUE(poC->SetRawNoDataValue(&sNoData));
    ASSERT_NE(poA->GetRawNoDataValue(), nullptr);
    int32_t nNoData = 0;
    memcpy(&nNoData, poA->GetRawNoDataValue(), sizeof(nNoData));
    EXPECT_EQ(nNoData, -5);
    EXPECT_EQ((*poC)["b"]->GetNoDataValueAsDouble(), 2.5);

    // Writing through a field view fails even on a writable parent.
    EXPECT_TRUE(poA->IsWritable());
    {
        ErrorCollector oErrors;
        const uint64_t start[] = {0};
        const size_t count[] = {1};
        const int32_t nVal = 9;
        EXPECT_FALSE(poA->Write(start, count, nullptr, nullptr,
                                EDT::Create(VDT_Int32), &nVal));
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic,
                                "IWrite() not implemented"));
    }

    // Names holding quotes and backslashes reach the field unchanged.
    std::vector<std::unique_ptr<VOXAEDTComponent>> comps;
    comps.emplace_back(
        new VOXAEDTComponent("it's", 0, EDT::Create(VDT_Int16)));
    comps.emplace_back(
        new VOXAEDTComponent("back\\slash", 2, EDT::Create(VDT_Int16)));
    auto poQ = MEMMDArray::Create("/", "q", MakeDims({{"x", 2}}),
                                  EDT::Create("q", 4, std::move(comps)));
    ASSERT_TRUE(poQ->Init());
    const int16_t anVals[4] = {1, 2, 3, 4};
    const uint64_t start[] = {0};
    const size_t count[] = {2};
    ASSERT_TRUE(poQ->Write(start, count, nullptr, nullptr, poQ->GetDataType(),
                           anVals));
    ASSERT_NE((*poQ)["it's"], nullptr);
    EXPECT_EQ(ReadAll(*(*poQ)["it's"]), (std::vector<double>{1, 3}));
    ASSERT_NE((*poQ)["back\\slash"], nullptr);
    EXPECT_EQ(ReadAll(*(*poQ)["back\\slash"]), (std::vector<double>{2, 4}));
    EXPECT_EQ(ReadAll(*poQ->GetView("[\"it's\"]")),
              (std::vector<double>{1, 3}));
}

/* ---------------------------------------------------------------------- */
/*      Transposition                                                     */
/* ---------------------------------------------------------------------- */

TEST(VOXAMDView, TransposeErrors)
{
    auto poA = MakeArray({{"y", 4}, {"x", 5}}, VDT_Byte);
    struct Case
    {
        std::vector<int> map;
        const char *pszMessage;
    };
    for (const auto &c :
         std::vector<Case>{{{0, 0}, "Axis 0 is repeated"},
                           {{1, -1, 1}, "Axis 1 is repeated"},
                           {{0}, "One or several original axis missing"},
                           {{-1, -1}, "One or several original axis missing"},
                           {{-2, 0, 1}, "Invalid axis number"},
                           {{0, 2}, "Invalid axis number"}})
    {
        ErrorCollector oErrors;
        EXPECT_EQ(poA->Transpose(c.map), nullptr) << c.pszMessage;
        EXPECT_EQ(oErrors.Messages(QE_Failure),
                  std::vector<std::string>{c.pszMessage});
    }
}

TEST(VOXAMDView, TransposeAgreesWithNumpy)
{
    numpytest::NumpyRun oNumpy;
    if (!oNumpy.Available())
        GTEST_SKIP() << "python3 with numpy is not available";

    auto poA = RecordingArray::Make({{"t", 3}, {"y", 4}, {"x", 5}});
    poA->m_blockSize = {1, 2, 5};
    const std::vector<std::vector<int>> aoMaps = {
        {0, 1, 2}, {2, 1, 0}, {1, 2, 0}, {2, 0, 1}, {-1, 2, 0, -1, 1}};
    std::string osMaps;
    for (const auto &m : aoMaps)
    {
        for (size_t i = 0; i < m.size(); ++i)
            osMaps += (i ? " " : "") + std::to_string(m[i]);
        osMaps += "\n";
    }
    oNumpy.Put("maps", osMaps.data(), osMaps.size());
    ASSERT_TRUE(oNumpy.Run(R"PY(
import sys
import numpy as np
d = sys.argv[1]
a = np.arange(60, dtype=np.float64).reshape(3, 4, 5)
for i, line in enumerate(open(d + '/maps').read().splitlines()):
    m = [int(v) for v in line.split()]
    axes = [v for v in m if v >= 0]
    v = np.transpose(a, axes)
    for k, v2 in enumerate(m):
        if v2 < 0:
            v = np.expand_dims(v, k)
    np.ascontiguousarray(v).tofile('%s/out%d' % (d, i))
)PY")) << oNumpy.Stderr();

    for (size_t i = 0; i < aoMaps.size(); ++i)
    {
        const auto &m = aoMaps[i];
        SCOPED_TRACE(osMaps);
        auto poT = poA->Transpose(m);
        ASSERT_NE(poT, nullptr);
        std::vector<uint64_t> expectedShape, expectedBlocks;
        for (const int v : m)
        {
            expectedShape.push_back(v < 0 ? 1 : poA->GetDimensions()[v]->GetSize());
            expectedBlocks.push_back(v < 0 ? 0 : poA->m_blockSize[v]);
        }
        EXPECT_EQ(Shape(*poT), expectedShape);
        EXPECT_EQ(poT->GetBlockSize(), expectedBlocks);
        EXPECT_EQ(ReadAll(*poT), oNumpy.GetAs<double>("out" + std::to_string(i)));
    }
}

TEST(VOXAMDView, TransposedViewReadsWritesAndNames)
{
    auto poA = RecordingArray::Make({{"y", 4}, {"x", 5}});
    auto poT = poA->Transpose({1, 0});
    ASSERT_NE(poT, nullptr);
    EXPECT_EQ(poT->GetName(), "Transposed view of /r along [1,0]");
    EXPECT_EQ(poT->GetFullName(), poT->GetName());
    EXPECT_EQ(poT->GetDimensions()[0], poA->GetDimensions()[1]);

    const uint64_t start[] = {2, 1};
    const size_t count[] = {2, 3};
    double adf[6] = {};
    ASSERT_TRUE(poT->Read(start, count, nullptr, nullptr,
                          EDT::Create(VDT_Float64), adf));
    EXPECT_EQ(poA->m_starts.back(), (std::vector<uint64_t>{1, 2}));
    EXPECT_EQ(poA->m_counts.back(), (std::vector<size_t>{3, 2}));
    for (size_t i = 0; i < 2; ++i)
        for (size_t j = 0; j < 3; ++j)
            EXPECT_EQ(adf[i * 3 + j],
                      static_cast<double>((1 + j) * 5 + (2 + i)));

    EXPECT_EQ(poA->Transpose({0, 1})->GetName(),
              "Transposed view of /r along [0,1]");
    auto poNew = poA->Transpose({-1, 0, 1});
    ASSERT_NE(poNew, nullptr);
    EXPECT_EQ(poNew->GetDimensions()[0]->GetName(), "newaxis");
    EXPECT_EQ(poNew->GetDimensions()[1]->GetName(), "y");

    // A write lands at the permuted positions.
    const uint64_t wstart[] = {4, 0};
    const size_t wcount[] = {1, 2};
    const double adfW[2] = {-1, -2};
    ASSERT_TRUE(poT->Write(wstart, wcount, nullptr, nullptr,
                           EDT::Create(VDT_Float64), adfW));
    const auto after = ReadAll(*poA);
    EXPECT_EQ(after[0 * 5 + 4], -1.0);
    EXPECT_EQ(after[1 * 5 + 4], -2.0);

    // A read-only parent refuses the write.
    poA->SetWritable(false);
    EXPECT_FALSE(poT->IsWritable());
    {
        ErrorCollector oErrors;
        EXPECT_FALSE(poT->Write(wstart, wcount, nullptr, nullptr,
                                EDT::Create(VDT_Float64), adfW));
        EXPECT_EQ(oErrors.Count(QE_Failure), 1U);
    }

    // The axis mapping of the spatial reference follows.
    ZEKSpatialReference oSRS;
    ASSERT_EQ(oSRS.importFromEPSG(4326), ZEKERR_NONE);
    oSRS.SetDataAxisToSRSAxisMapping({2, 1});
    ASSERT_TRUE(poA->SetSpatialRef(&oSRS));
    EXPECT_EQ(poT->GetSpatialRef()->GetDataAxisToSRSAxisMapping(),
              (std::vector<int>{1, 2}));

    // A scalar array with one new axis.
    auto poScalar = MakeArray({}, VDT_Float64, "s");
    const double dfVal = 42;
    ASSERT_TRUE(poScalar->Write(nullptr, nullptr, nullptr, nullptr,
                                EDT::Create(VDT_Float64), &dfVal));
    auto poScalarT = poScalar->Transpose({-1});
    ASSERT_NE(poScalarT, nullptr);
    EXPECT_EQ(Shape(*poScalarT), (std::vector<uint64_t>{1}));
    EXPECT_EQ(ReadAll(*poScalarT), (std::vector<double>{42}));
}

TEST(VOXAMDView, FlatInterface)
{
    auto poA = MakeArray({{"y", 4}, {"x", 5}}, VDT_Int32);
    VOXAMDArrayHS oHandleBody(poA);
    VOXAMDArrayHandle hArray = &oHandleBody;

    VOXAMDArrayHandle hView = VOXAMDArrayGetView(hArray, "[1:3,::-1]");
    ASSERT_NE(hView, nullptr);
    EXPECT_STREQ(VOXAMDArrayGetName(hView), "Sliced view of /a ([1:3,::-1])");
    VOXAMDArrayRelease(hView);

    const int anMap[] = {1, 0};
    VOXAMDArrayHandle hT = VOXAMDArrayTranspose(hArray, 2, anMap);
    ASSERT_NE(hT, nullptr);
    EXPECT_EQ(VOXAMDArrayGetDimensionCount(hT), 2U);
    VOXAMDArrayRelease(hT);

    ErrorCollector oErrors;
    EXPECT_EQ(VOXAMDArrayGetView(hArray, "[9]"), nullptr);
    EXPECT_EQ(VOXAMDArrayGetView(hArray, nullptr), nullptr);
    EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic,
                            "Index 9 is out of bounds"));
}

}  // namespace
