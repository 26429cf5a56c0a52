// Regions of equal value as polygon features.
#include "common/dataset_ptr.h"
#include "polygonize_p.h"
#include "voxa_alg.h"
#include "voxa_mem.h"

#include "../../common/python_oracle.h"
#include "../../common/report_catcher.h"
#include "../../common/test_vector_layer.h"

#include "qox_string.h"
#include "zek_feature.h"
#include "zek_geometry.h"

#include <cmath>
#include <locale>
#include <memory>
#include <random>
#include <sstream>

namespace
{

using DatasetHolder = voxatest::DatasetPtr;

DatasetHolder Raster(const std::vector<double> &adf, int nW, int nH,
                     VOXADataType eType = VDT_Int32,
                     const double *padfGT = nullptr)
{
    DatasetHolder poDS(MEMDataset::Create("", nW, nH, 1, eType, nullptr));
    EXPECT_EQ(VOXARasterIO(VOXAGetRasterBand(VOXADataset::ToHandle(poDS.get()),
                                             1),
                           VF_Write, 0, 0, nW, nH,
                           const_cast<double *>(adf.data()), nW, nH,
                           VDT_Float64, 0, 0),
              QE_None);
    if (padfGT)
        poDS->SetGeoTransform(const_cast<double *>(padfGT));
    return poDS;
}

VOXARasterBandH BandH(const DatasetHolder &po)
{
    return VOXAGetRasterBand(VOXADataset::ToHandle(po.get()), 1);
}

std::unique_ptr<TestVectorLayer> OutLayer()
{
    std::unique_ptr<TestVectorLayer> po(
        new TestVectorLayer("out", wkbPolygon));
    ZEKFieldDefn oField("value", ZFTReal);
    po->CreateField(&oField, TRUE);
    po->SetCapability("SequentialWrite", true);
    return po;
}

QOXErr Polygonize(const DatasetHolder &poDS, TestVectorLayer &oLayer,
           const char *pszOption = nullptr, bool bFloat = false,
           VOXARasterBandH hMask = nullptr, int iField = 0)
{
    const char *apszOptions[] = {pszOption, nullptr};
    return (bFloat ? VOXAFPolygonize : VOXAPolygonize)(
        BandH(poDS), hMask, ZEKLayer::ToHandle(&oLayer), iField,
        const_cast<char **>(apszOptions), nullptr, nullptr);
}

/* Rings as lists of (x, y), outer ring first. */
std::vector<std::vector<std::pair<double, double>>>
Rings(const ZEKFeature *poFeat)
{
    std::vector<std::vector<std::pair<double, double>>> a;
    const ZEKPolygon *poPoly = poFeat->GetGeometryRef()->toPolygon();
    const auto Add = [&a](const ZEKLinearRing *poRing)
    {
        a.emplace_back();
        for (int i = 0; i < poRing->getNumPoints(); ++i)
            a.back().emplace_back(poRing->getX(i), poRing->getY(i));
    };
    Add(poPoly->getExteriorRing());
    for (int i = 0; i < poPoly->getNumInteriorRings(); ++i)
        Add(poPoly->getInteriorRing(i));
    return a;
}

int StopAtOnce(double, const char *, void *)
{
    return FALSE;
}

}  // namespace

TEST(Polygonize, ExactRings)
{
    typedef std::vector<std::vector<std::pair<double, double>>> RingList;
    {
        auto poDS = Raster({7}, 1, 1);
        auto poLayer = OutLayer();
        ASSERT_EQ(Polygonize(poDS, *poLayer), QE_None);
        ASSERT_EQ(poLayer->Stored().size(), 1U);
        EXPECT_EQ(poLayer->Stored()[0]->GetFieldAsDouble(0), 7);
        const RingList aExpected = {{{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}}};
        EXPECT_EQ(Rings(poLayer->Stored()[0].get()), aExpected);
    }
    {
        auto poDS = Raster({1, 1, 1, 1, 2, 1, 1, 1, 1}, 3, 3);
        auto poLayer = OutLayer();
        ASSERT_EQ(Polygonize(poDS, *poLayer), QE_None);
        ASSERT_EQ(poLayer->Stored().size(), 2U);
        std::map<double, RingList> oByValue;
        for (const auto &poFeat : poLayer->Stored())
            oByValue[poFeat->GetFieldAsDouble(0)] = Rings(poFeat.get());
        const RingList aOne = {{{0, 0}, {0, 3}, {3, 3}, {3, 0}, {0, 0}},
                               {{1, 1}, {1, 2}, {2, 2}, {2, 1}, {1, 1}}};
        const RingList aTwo = {{{1, 1}, {1, 2}, {2, 2}, {2, 1}, {1, 1}}};
        EXPECT_EQ(oByValue[1], aOne);
        EXPECT_EQ(oByValue[2], aTwo);
    }
}

TEST(Polygonize, Connectedness)
{
    auto poDS = Raster({1, 2, 2, 1}, 2, 2);
    struct Case
    {
        const char *pszOption;
        size_t nExpected;
    };
    const Case aCases[] = {
        {nullptr, 4},
        {"8CONNECTED=8", 2},
        {"8CONNECTED=NO", 2},  // present is enough
    };
    for (const auto &c : aCases)
    {
        auto poLayer = OutLayer();
        ASSERT_EQ(Polygonize(poDS, *poLayer, c.pszOption), QE_None);
        EXPECT_EQ(poLayer->Stored().size(), c.nExpected)
            << (c.pszOption ? c.pszOption : "none");
        for (const auto &poFeat : poLayer->Stored())
            EXPECT_EQ(poFeat->GetGeometryRef()->toPolygon()->get_Area(),
                      c.nExpected == 4 ? 1 : 2);
    }
}

TEST(Polygonize, AgreesWithScipyLabelsAndShapely)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy scipy shapely");
    const int nW = 112, nH = 87;
    std::mt19937 oRng(99);
    std::uniform_int_distribution<int> oV(0, 3);
    // Blocks of 2x2 mixed with single pixels: nested regions, holes, and
    // diagonal contacts.
    std::vector<double> adf(nW * nH);
    for (int y = 0; y < nH; ++y)
        for (int x = 0; x < nW; ++x)
            adf[y * nW + x] = (x + y) % 5 == 0 ? oV(oRng) : -1;
    for (int y = 0; y < nH; ++y)
        for (int x = 0; x < nW; ++x)
            if (adf[y * nW + x] < 0)
                adf[y * nW + x] = (x / 3 + 2 * (y / 4)) % 3 + (oV(oRng) == 0);
    auto poDS = Raster(adf, nW, nH);
    for (const int nConn : {4, 8})
    {
        auto poLayer = OutLayer();
        ASSERT_EQ(Polygonize(poDS, *poLayer, nConn == 8 ? "8CONNECTED=YES" : nullptr),
                  QE_None);
        std::string osScript =
            "import numpy as np\n"
            "from scipy import ndimage\n"
            "from shapely import wkt\n"
            "from shapely.validation import explain_validity, make_valid\n"
            "from collections import Counter\n"
            "z = np.array([";
        for (double v : adf)
            osScript += std::to_string(static_cast<int>(v)) + ",";
        osScript += "]).reshape(" + std::to_string(nH) + "," +
                    std::to_string(nW) + ")\n";
        osScript += "feats = [\n";
        for (const auto &poFeat : poLayer->Stored())
            osScript += "(" +
                        std::to_string(
                            static_cast<int>(poFeat->GetFieldAsDouble(0))) +
                        ", '" + poFeat->GetGeometryRef()->exportToWkt() +
                        "'),\n";
        osScript +=
            "]\n"
            "conn = " +
            std::string(nConn == 8 ? "np.ones((3, 3))" : "None") +
            "\n"
            "expected = Counter()\n"
            "for v in np.unique(z):\n"
            "    lab, n = ndimage.label(z == v, structure=conn)\n"
            "    for i in range(1, n + 1):\n"
            "        expected[(int(v), int((lab == i).sum()))] += 1\n"
            "got = Counter()\n"
            "reasons = Counter()\n"
            "corner_reasons = ('Ring Self-intersection', "
            "'Interior is disconnected')\n"
            "eight = " +
            std::string(nConn == 8 ? "True" : "False") + "\n"
            "for v, w in feats:\n"
            "    g = wkt.loads(w)\n"
            "    if not g.is_valid:\n"
            "        reason = explain_validity(g).split('[')[0]\n"
            "        # an 8-connected region may meet itself at a pixel\n"
            "        # corner, which one polygon cannot express validly\n"
            "        if not (eight and reason in corner_reasons and\n"
            "                abs(make_valid(g).area - g.area) < 1e-9):\n"
            "            reasons[reason] += 1\n"
            "    got[(v, g.area)] += 1\n"
            "print(len(feats), sum(expected.values()), "
            "sum(reasons.values()), got == expected)\n"
            "print(dict(reasons))\n";
        std::string osOut;
        ASSERT_TRUE(voxatest::RunPythonScript(osScript, osOut)) << osOut;
        std::istringstream oIn(osOut);
        int nFeats = 0, nExpected = 0, nInvalid = -1;
        std::string osSame;
        oIn >> nFeats >> nExpected >> nInvalid >> osSame;
        EXPECT_EQ(nFeats, nExpected) << nConn;
        EXPECT_EQ(nInvalid, 0) << nConn << osOut;
        EXPECT_EQ(osSame, "True") << nConn;
    }
}

TEST(Polygonize, MasksFloatsAndFields)
{
    // A mask of zeros: nothing, and success.
    auto poDS = Raster({1, 2, 3, 4}, 2, 2);
    auto poMask = Raster({0, 0, 0, 0}, 2, 2, VDT_Byte);
    auto poLayer = OutLayer();
    ASSERT_EQ(Polygonize(poDS, *poLayer, nullptr, false, BandH(poMask)), QE_None);
    EXPECT_TRUE(poLayer->Stored().empty());
    // A partial mask: the masked pixels belong to nothing.
    auto poHalf = Raster({1, 0, 1, 1}, 2, 2, VDT_Byte);
    auto poAll1 = Raster({5, 5, 5, 5}, 2, 2);
    ASSERT_EQ(Polygonize(poAll1, *poLayer, nullptr, false, BandH(poHalf)), QE_None);
    ASSERT_EQ(poLayer->Stored().size(), 1U);
    EXPECT_EQ(poLayer->Stored()[0]->GetGeometryRef()->toPolygon()->get_Area(),
              3);

    // Floats: ten units in the last place apart still match.
    const float f1 = 1.0f;
    const float fNear = std::nextafter(std::nextafter(f1, 2.0f), 2.0f);
    const float fFar = 1.25f;
    struct Case
    {
        float fSecond;
        bool bFloat;
        size_t nExpected;
    };
    const Case aCases[] = {
        {fNear, true, 1},
        {fFar, true, 2},
        {fFar, false, 1},  // both read as the integer 1
    };
    for (const auto &c : aCases)
    {
        auto poF = Raster({f1, c.fSecond}, 2, 1, VDT_Float32);
        auto poOut = OutLayer();
        ASSERT_EQ(Polygonize(poF, *poOut, nullptr, c.bFloat), QE_None);
        EXPECT_EQ(poOut->Stored().size(), c.nExpected) << c.fSecond;
    }

    // No field: geometry only.
    auto poNoField = OutLayer();
    ASSERT_EQ(Polygonize(poDS, *poNoField, nullptr, false, nullptr, -1), QE_None);
    ASSERT_EQ(poNoField->Stored().size(), 4U);
    EXPECT_FALSE(poNoField->Stored()[0]->IsFieldSet(0));
    EXPECT_NE(poNoField->Stored()[0]->GetGeometryRef(), nullptr);
}

TEST(Polygonize, Georeferencing)
{
    const double adfGT[6] = {100, 2, 0, 50, 0, -2};
    auto poDS = Raster({3, 3, 3, 4}, 2, 2, VDT_Int16, adfGT);
    auto poLayer = OutLayer();
    ASSERT_EQ(Polygonize(poDS, *poLayer), QE_None);
    ASSERT_EQ(poLayer->Stored().size(), 2U);
    bool bFound = false;
    for (const auto &poFeat : poLayer->Stored())
    {
        const auto aRings = Rings(poFeat.get());
        for (const auto &p : aRings[0])
            bFound |= p == std::make_pair(102.0, 48.0);
    }
    EXPECT_TRUE(bFound);

    VOXAAllRegister();
    VOXADriverH hGTiff = VOXAGetDriverByName("GTiff");
    if (hGTiff == nullptr)
        return;
    const char *pszPath = "/vuqmem/polygonize_georef.tif";
    VOXADatasetH hRef = VOXACreate(hGTiff, pszPath, 2, 2, 1, VDT_Byte,
                                   nullptr);
    ASSERT_NE(hRef, nullptr);
    const double adfOther[6] = {-10, 1, 0, 10, 0, -1};
    VOXASetGeoTransform(hRef, const_cast<double *>(adfOther));
    VOXAClose(hRef);
    auto poOther = OutLayer();
    const std::string osOption = std::string("DATASET_FOR_GEOREF=") + pszPath;
    ASSERT_EQ(Polygonize(poDS, *poOther, osOption.c_str()), QE_None);
    ZEKEnvelope sEnv;
    for (const auto &poFeat : poOther->Stored())
    {
        ZEKEnvelope s;
        poFeat->GetGeometryRef()->getEnvelope(&s);
        sEnv.Merge(s);
    }
    EXPECT_EQ(sEnv.MinX, -10);
    EXPECT_EQ(sEnv.MaxY, 10);
    EXPECT_EQ(sEnv.MaxX, -8);
    VUQUnlink(pszPath);
}

TEST(Polygonize, Failures)
{
    auto poDS = Raster({1, 2}, 2, 1);
    voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
    auto poLayer = OutLayer();
    EXPECT_EQ(VOXAPolygonize(nullptr, nullptr, ZEKLayer::ToHandle(poLayer.get()),
                             0, nullptr, nullptr, nullptr),
              QE_Failure);
    EXPECT_TRUE(oCatcher.Has("Pointer 'hSrcBand' is NULL in 'VOXAPolygonize'."));
    EXPECT_EQ(VOXAFPolygonize(BandH(poDS), nullptr, nullptr, 0, nullptr,
                              nullptr, nullptr),
              QE_Failure);
    EXPECT_TRUE(
        oCatcher.Has("Pointer 'hOutLayer' is NULL in 'VOXAPolygonize'."));

    TestVectorLayer oReadOnly("ro", wkbPolygon);
    EXPECT_EQ(Polygonize(poDS, oReadOnly), QE_Failure);
    EXPECT_TRUE(oCatcher.Has("Output feature layer does not appear to support "
                             "creation of features in VOXAPolygonize()."));
    EXPECT_TRUE(oReadOnly.Stored().empty());

    EXPECT_EQ(VOXAPolygonize(BandH(poDS), nullptr,
                             ZEKLayer::ToHandle(poLayer.get()), 0, nullptr,
                             StopAtOnce, nullptr),
              QE_Failure);
    EXPECT_TRUE(oCatcher.Has("User terminated"));
    EXPECT_TRUE(poLayer->Stored().empty());
}

TEST(Polygonize, FloatNearlyEqual)
{
    const auto Steps = [](float f, int n)
    {
        for (int i = 0; i < n; ++i)
            f = std::nextafter(f, std::numeric_limits<float>::infinity());
        return f;
    };
    struct Case
    {
        float a, b;
        bool bEqual;
    };
    const Case aCases[] = {
        {0.0f, -0.0f, true},
        {1.0f, Steps(1.0f, 10), true},
        {1.0f, Steps(1.0f, 11), false},
        {-1.0f, Steps(-1.0f, 10), true},
        {-1.0f, 1.0f, false},
        {-Steps(0.0f, 5), Steps(0.0f, 5), true},  // across zero
        {static_cast<float>(VOXA_POLYGONIZE_MASKED_MARKER), 7.0f, false},
    };
    for (const auto &c : aCases)
    {
        EXPECT_EQ(VOXAFloatNearlyEqual(c.a, c.b), c.bEqual)
            << c.a << " " << c.b;
        EXPECT_EQ(VOXAFloatNearlyEqual(c.b, c.a), c.bEqual)
            << c.a << " " << c.b;
    }
}

TEST(Polygonize, EnumeratorJoinsAcrossLines)
{
    // A U shape: the two arms get different labels on the first line and
    // are joined on the last.
    const int64_t an[3][3] = {{1, 0, 1}, {1, 0, 1}, {1, 1, 1}};
    VOXARasterPolygonEnumerator oEnum(4);
    int anIds[3][3];
    oEnum.LabelLine(nullptr, an[0], nullptr, anIds[0], 3);
    oEnum.LabelLine(an[0], an[1], anIds[0], anIds[1], 3);
    oEnum.LabelLine(an[1], an[2], anIds[1], anIds[2], 3);
    EXPECT_NE(anIds[0][0], anIds[0][2]);
    oEnum.ResolveMerges();
    EXPECT_EQ(oEnum.panPolyIdMap[anIds[0][0]],
              oEnum.panPolyIdMap[anIds[0][2]]);
    EXPECT_NE(oEnum.panPolyIdMap[anIds[0][0]],
              oEnum.panPolyIdMap[anIds[0][1]]);
    EXPECT_EQ(oEnum.nNextPolygonId, 3);
    oEnum.Reset();
    EXPECT_EQ(oEnum.nNextPolygonId, 0);
    EXPECT_EQ(oEnum.panPolyIdMap, nullptr);
}
