// Point-feature detection and matching: summed-area sums, layer geometry,
// descriptor matching and the whole pipeline on shifted images.

#include "common/dataset_ptr.h"
#include "voxa_alg.h"
#include "voxa_mem.h"
#include "voxa_simplesurf.h"

#include "../../common/report_catcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using voxatest::DebugReports;
using voxatest::ReportCatcher;

namespace
{

using DatasetHolder = voxatest::DatasetPtr;

DatasetHolder MakeImage(int nX, int nY, int nBands, VOXADataType eType,
                        const std::vector<double> &adfValues)
{
    DatasetHolder poDS(MEMDataset::Create("", nX, nY, nBands, eType, nullptr));
    for (int i = 1; i <= nBands; ++i)
        EXPECT_EQ(poDS->GetRasterBand(i)->RasterIO(
                      VF_Write, 0, 0, nX, nY,
                      const_cast<double *>(adfValues.data()), nX, nY,
                      VDT_Float64, 0, 0, nullptr),
                  QE_None);
    return poDS;
}

/* Dark background with bright gaussian blobs of varied sizes, shifted by
 * (nDX, nDY). */
std::vector<double> Blobs(int nX, int nY, int nDX, int nDY)
{
    struct Blob
    {
        double x, y, sigma, amp;
    };
    const Blob aBlobs[] = {{60, 70, 4, 250},  {120, 60, 6, 200},
                           {90, 130, 5, 230}, {150, 140, 3, 180},
                           {70, 160, 7, 220}, {140, 95, 4.5, 160}};
    std::vector<double> a(static_cast<size_t>(nX) * nY, 10.0);
    for (int y = 0; y < nY; ++y)
        for (int x = 0; x < nX; ++x)
            for (const Blob &b : aBlobs)
            {
                const double dx = x - nDX - b.x, dy = y - nDY - b.y;
                a[static_cast<size_t>(y) * nX + x] +=
                    b.amp * std::exp(-(dx * dx + dy * dy) /
                                     (2 * b.sigma * b.sigma));
            }
    for (double &v : a)
        v = std::min(255.0, std::floor(v));
    return a;
}

struct GCPList
{
    VOXA_GCP *pas = nullptr;
    int n = 0;
    ~GCPList()
    {
        if (pas)
        {
            VOXADeinitGCPs(n, pas);
            VUQFree(pas);
        }
    }
};

}  // namespace

TEST(FeatureMatching, IntegralImageSums)
{
    // Values with negatives, so that the clipping of negative sums shows.
    const int W = 7, H = 5;
    std::vector<std::vector<double>> aRows(H, std::vector<double>(W));
    std::vector<double *> apRows(H);
    for (int r = 0; r < H; ++r)
    {
        for (int c = 0; c < W; ++c)
            aRows[r][c] = ((r * 7 + c * 3) % 11) - 3.0;
        apRows[r] = aRows[r].data();
    }
    VOXAIntegralImage oImg;
    EXPECT_EQ(oImg.GetWidth(), 0);
    oImg.Build(apRows.data(), H, W);
    // Rebuilding replaces the previous table.
    oImg.Build(apRows.data(), H, W);
    ASSERT_EQ(oImg.GetWidth(), W);
    ASSERT_EQ(oImg.GetHeight(), H);
    EXPECT_EQ(oImg.GetValue(-1, 0), 0.0);
    EXPECT_EQ(oImg.GetValue(0, W), 0.0);

    auto Brute = [&](int row, int col, int w, int h)
    {
        double s = 0;
        for (int r = std::max(row, 0); r < std::min(row + h, H); ++r)
            for (int c = std::max(col, 0); c < std::min(col + w, W); ++c)
                s += aRows[r][c];
        return s > 0 ? s : 0.0;
    };
    for (int row = -3; row <= H; ++row)
        for (int col = -3; col <= W; ++col)
            for (int w = 1; w <= 4; ++w)
                for (int h = 1; h <= 4; ++h)
                    ASSERT_DOUBLE_EQ(oImg.RectangleSum(row, col, w, h),
                                     Brute(row, col, w, h))
                        << row << "," << col << " " << w << "x" << h;

    EXPECT_DOUBLE_EQ(oImg.HaarResponseX(1, 1, 4),
                     Brute(1, 3, 2, 4) - Brute(1, 1, 2, 4));
    EXPECT_DOUBLE_EQ(oImg.HaarResponseY(1, 2, 4),
                     Brute(3, 2, 4, 2) - Brute(1, 2, 4, 2));
}

TEST(FeatureMatching, LayerGeometry)
{
    struct Case
    {
        int nOctave, nInterval, nFilter, nRadius, nScale;
    };
    const Case aCases[] = {{2, 1, 13, 6, 4},  {2, 2, 25, 12, 4},
                           {2, 3, 37, 18, 4}, {2, 4, 49, 24, 4},
                           {1, 1, 7, 3, 2},   {3, 2, 49, 24, 8}};
    for (const Case &c : aCases)
    {
        VOXAOctaveLayer oLayer(c.nOctave, c.nInterval);
        EXPECT_EQ(oLayer.filterSize, c.nFilter);
        EXPECT_EQ(oLayer.radius, c.nRadius);
        EXPECT_EQ(oLayer.scale, c.nScale);
        EXPECT_EQ(oLayer.filterSize / 3, (1 << c.nOctave) * c.nInterval);
    }
}

TEST(FeatureMatching, FeaturePointCopiesAndIndexing)
{
    VOXAFeaturePoint oDefault;
    EXPECT_EQ(oDefault.GetX(), -1);
    EXPECT_EQ(oDefault.GetSign(), -1);

    VOXAFeaturePoint oA(3, 4, 2, 6, 1);
    for (int i = 0; i < 64; ++i)
        oA[i] = i * 0.5;
    VOXAFeaturePoint oB(oA);
    oA[10] = -1;  // the copy owns its own descriptor
    EXPECT_EQ(oB[10], 5.0);
    EXPECT_EQ(oB.GetY(), 4);
    EXPECT_EQ(oB.GetRadius(), 6);
    VOXAFeaturePoint oC;
    oC = oB;
    oC = oC;
    EXPECT_EQ(oC[63], 31.5);
    EXPECT_EQ(oC.GetScale(), 2);

    ReportCatcher oCatcher(DebugReports::Drop);
    (void)oC[64];
    (void)oC[-1];
    EXPECT_EQ(oCatcher.Count("Descriptor index is out of range"), 2);
}

namespace
{
VOXAFeaturePoint PointAt(int nX, int nSign, double dfDesc0)
{
    VOXAFeaturePoint o(nX, 0, 4, 6, nSign);
    for (int i = 0; i < 64; ++i)
        o[i] = 0;
    o[0] = dfDesc0;
    return o;
}
}  // namespace

TEST(FeatureMatching, MatchRatioTestAndThreshold)
{
    struct Case
    {
        const char *pszName;
        std::vector<double> adfFirst;   // descriptor values, one per point
        std::vector<double> adfSecond;
        double dfThreshold;
        std::vector<int> anPairs;  // x of first point, x of second point...
    };
    // Point x values are their index (first: 0.., second: 100..).
    const Case aCases[] = {
        // One candidate only: next equals best, never matched.
        {"single candidate", {0}, {1}, 1.0, {}},
        // Nearest candidate examined first: next stays equal to best.
        {"nearest first", {0}, {1, 5}, 1.0, {}},
        // Farther candidate first, then the nearer: ratio 1/5.
        {"farther first", {0}, {5, 1}, 1.0, {0, 101}},
        // Exact match after a farther one: distance 0 passes threshold 0.
        {"exact after farther", {0}, {5, 0}, 0.0, {0, 100 + 1}},
        // Ratio 4/5 is not below 0.8.
        {"ratio too high", {0}, {5, 4}, 1.0, {}},
        // Normalised distances above the threshold are dropped: the pairs
        // at distances 1 and 3 normalise to 1/3 and 1. The first point's
        // partner is taken out of the search for the second.
        {"threshold", {0, 50}, {30, 1, 47}, 0.6, {0, 101}},
    };
    for (const Case &c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        std::vector<VOXAFeaturePoint> aoFirst, aoSecond;
        for (size_t i = 0; i < c.adfFirst.size(); ++i)
            aoFirst.push_back(
                PointAt(static_cast<int>(c.adfFirst[i]), 1, c.adfFirst[i]));
        for (size_t i = 0; i < c.adfSecond.size(); ++i)
            aoSecond.push_back(
                PointAt(100 + static_cast<int>(i), 1, c.adfSecond[i]));
        std::vector<VOXAFeaturePoint *> apoPairs;
        ASSERT_EQ(VOXASimpleSURF::MatchFeaturePoints(&apoPairs, &aoFirst,
                                                     &aoSecond, c.dfThreshold),
                  QE_None);
        std::vector<int> anGot;
        for (VOXAFeaturePoint *po : apoPairs)
            anGot.push_back(po->GetX());
        EXPECT_EQ(anGot, c.anPairs);
    }

    // Candidates of the other trace sign are never compared.
    std::vector<VOXAFeaturePoint> aoFirst{PointAt(0, 1, 0)};
    std::vector<VOXAFeaturePoint> aoSecond{PointAt(100, -1, 0),
                                           PointAt(101, 1, 9),
                                           PointAt(102, 1, 1)};
    std::vector<VOXAFeaturePoint *> apoPairs;
    ASSERT_EQ(VOXASimpleSURF::MatchFeaturePoints(&apoPairs, &aoFirst,
                                                 &aoSecond, 1.0),
              QE_None);
    ASSERT_EQ(apoPairs.size(), 2u);
    EXPECT_EQ(apoPairs[1]->GetX(), 102);

    ReportCatcher oCatcher(DebugReports::Drop);
    EXPECT_EQ(VOXASimpleSURF::MatchFeaturePoints(nullptr, &aoFirst,
                                                 &aoSecond, 1.0),
              QE_Failure);
    EXPECT_EQ(VOXASimpleSURF::MatchFeaturePoints(&apoPairs, nullptr,
                                                 &aoSecond, 1.0),
              QE_Failure);
    EXPECT_TRUE(oCatcher.Has("Matched points collection isn't specified"));
    EXPECT_TRUE(oCatcher.Has("Feature point collections are not specified"));
}

TEST(FeatureMatching, Luminosity)
{
    const std::vector<double> adfGrey{0, 51, 102, 255};
    DatasetHolder poGrey = MakeImage(2, 2, 1, VDT_Byte, adfGrey);
    VOXARasterBand *poB = poGrey->GetRasterBand(1);
    std::vector<double> adfRow0(2), adfRow1(2);
    double *apRows[2] = {adfRow0.data(), adfRow1.data()};
    ASSERT_EQ(VOXASimpleSURF::ConvertRGBToLuminosity(poB, poB, poB, 2, 2,
                                                     apRows, 2, 2),
              QE_None);
    EXPECT_NEAR(adfRow0[1], 0.2, 1e-12);
    EXPECT_NEAR(adfRow1[1], 1.0, 1e-12);

    DatasetHolder poRGB(MEMDataset::Create("", 1, 1, 3, VDT_Int16, nullptr));
    const double adfRGB[3] = {100, -200, 300};
    for (int i = 0; i < 3; ++i)
        poRGB->GetRasterBand(i + 1)->Fill(adfRGB[i]);
    double dfOut = 0;
    double *pdfRow = &dfOut;
    ASSERT_EQ(VOXASimpleSURF::ConvertRGBToLuminosity(
                  poRGB->GetRasterBand(1), poRGB->GetRasterBand(2),
                  poRGB->GetRasterBand(3), 1, 1, &pdfRow, 1, 1),
              QE_None);
    EXPECT_NEAR(dfOut, (0.21 * 100 - 0.72 * 200 + 0.07 * 300) / 255, 1e-12);

    ReportCatcher oCatcher(DebugReports::Drop);
    EXPECT_EQ(VOXASimpleSURF::ConvertRGBToLuminosity(poB, poB, poB, 3, 2,
                                                     apRows, 2, 2),
              QE_Failure);
    EXPECT_EQ(VOXASimpleSURF::ConvertRGBToLuminosity(poB, nullptr, poB, 2, 2,
                                                     apRows, 2, 2),
              QE_Failure);
    EXPECT_EQ(VOXASimpleSURF::ConvertRGBToLuminosity(poB, poB, poB, 2, 2,
                                                     nullptr, 2, 2),
              QE_Failure);
    EXPECT_TRUE(oCatcher.Has("Red band has less size than has been requested"));
    EXPECT_TRUE(oCatcher.Has("Raster bands are not specified"));
    EXPECT_TRUE(oCatcher.Has("Buffer isn't specified"));
}

// Detected points stay clear of the border by the upper layer's radius.
TEST(FeatureMatching, PointsStayInsideBorders)
{
    const int W = 200, H = 200;
    const std::vector<double> a = Blobs(W, H, 0, 0);
    std::vector<double *> apRows(H);
    std::vector<double> adfLum(a.size());
    for (size_t i = 0; i < a.size(); ++i)
        adfLum[i] = a[i] / 255.0;
    for (int r = 0; r < H; ++r)
        apRows[r] = adfLum.data() + static_cast<size_t>(r) * W;
    VOXAIntegralImage oImg;
    oImg.Build(apRows.data(), H, W);
    VOXASimpleSURF oSurf(2, 2);
    std::unique_ptr<std::vector<VOXAFeaturePoint>> poPoints(
        oSurf.ExtractFeaturePoints(&oImg, 0.0));
    ASSERT_FALSE(poPoints->empty());
    for (const VOXAFeaturePoint &o : *poPoints)
    {
        // Middle radius 12 goes with upper radius 18, 18 with 24.
        const int R = o.GetRadius() == 12 ? 18 : 24;
        EXPECT_GT(o.GetX(), R);
        EXPECT_GT(o.GetY(), R);
        EXPECT_LT(o.GetX(), W - R);
        EXPECT_LT(o.GetY(), H - R);
        EXPECT_EQ(o.GetScale(), 4);
        EXPECT_TRUE(o.GetSign() == 1 || o.GetSign() == -1);
    }
}

// The same blobs shifted by (7, 4): every match ties a point to its shifted
// twin. Twins differ only by rounding of the summed-area sums, so their
// distances normalised by the largest are spread over (0, 1]: the threshold
// is opened to keep them all.
TEST(FeatureMatching, ShiftedImagesMatch)
{
    const int W = 220, H = 220;
    DatasetHolder poFirst = MakeImage(W, H, 1, VDT_Byte, Blobs(W, H, 0, 0));
    DatasetHolder poSecond = MakeImage(W, H, 3, VDT_Byte, Blobs(W, H, 7, 4));

    const char *const apszOpen[] = {"MATCHING_THRESHOLD=1", nullptr};
    GCPList oGCPs;
    oGCPs.pas = VOXAComputeMatchingPoints(VOXADataset::ToHandle(poFirst.get()),
                                          VOXADataset::ToHandle(poSecond.get()),
                                          const_cast<char **>(apszOpen),
                                          &oGCPs.n);
    ASSERT_GT(oGCPs.n, 0);
    for (int i = 0; i < oGCPs.n; ++i)
    {
        EXPECT_EQ(oGCPs.pas[i].dfGCPX - oGCPs.pas[i].dfGCPPixel, 7.0);
        EXPECT_EQ(oGCPs.pas[i].dfGCPY - oGCPs.pas[i].dfGCPLine, 4.0);
        EXPECT_EQ(std::fmod(oGCPs.pas[i].dfGCPPixel, 1.0), 0.5);
        EXPECT_STREQ(oGCPs.pas[i].pszId, "");
    }

    // Georeferenced output goes through the second image's geotransform.
    const double adfGT[6] = {1000, 2, 0, 5000, 0, -2};
    double adfGTCopy[6];
    memcpy(adfGTCopy, adfGT, sizeof(adfGT));
    poSecond->SetGeoTransform(adfGTCopy);
    const char *const apszOptions[] = {"OUTPUT_GEOREF=YES",
                                       "MATCHING_THRESHOLD=1", nullptr};
    GCPList oGeo;
    oGeo.pas = VOXAComputeMatchingPoints(
        VOXADataset::ToHandle(poFirst.get()),
        VOXADataset::ToHandle(poSecond.get()),
        const_cast<char **>(apszOptions), &oGeo.n);
    ASSERT_EQ(oGeo.n, oGCPs.n);
    for (int i = 0; i < oGeo.n; ++i)
    {
        EXPECT_EQ(oGeo.pas[i].dfGCPX, 1000 + 2 * oGCPs.pas[i].dfGCPX);
        EXPECT_EQ(oGeo.pas[i].dfGCPY, 5000 - 2 * oGCPs.pas[i].dfGCPY);
    }
}

TEST(FeatureMatching, RejectedOptionsAndEmptyImages)
{
    DatasetHolder poImg = MakeImage(60, 60, 1, VDT_Byte,
                                    std::vector<double>(3600, 0));
    VOXADatasetH h = VOXADataset::ToHandle(poImg.get());
    struct Case
    {
        std::vector<const char *> apszOptions;
        VOXADatasetH hFirst;
        const char *pszMessage;  // null: no error, no points
    };
    const Case aCases[] = {
        {{"SURF_THRESHOLD=-1"}, h, "Threshold have to be greater than zero"},
        {{"OCTAVE_START=3", "OCTAVE_END=2"}, h, "Octave numbers are invalid"},
        {{"OCTAVE_START=0"}, h, "Octave numbers are invalid"},
        {{}, nullptr, "VOXADataset isn't specified"},
        // A flat image has no features; SURF_THRESHOLD 0 is accepted.
        {{"SURF_THRESHOLD=0"}, h, nullptr},
    };
    for (const Case &c : aCases)
    {
        SCOPED_TRACE(c.pszMessage ? c.pszMessage : "flat");
        std::vector<const char *> apsz = c.apszOptions;
        apsz.push_back(nullptr);
        ReportCatcher oCatcher(DebugReports::Drop);
        int nCount = -1;
        EXPECT_EQ(VOXAComputeMatchingPoints(c.hFirst, h,
                                            const_cast<char **>(apsz.data()),
                                            &nCount),
                  nullptr);
        EXPECT_EQ(nCount, 0);
        if (c.pszMessage)
            EXPECT_TRUE(oCatcher.Has(c.pszMessage));
        else
            EXPECT_TRUE(oCatcher.m_aosMsg.empty());
    }
}
