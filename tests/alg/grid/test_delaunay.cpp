// Delaunay triangulation: structure of small cases, agreement with
// scipy.spatial.Delaunay (also over qhull) on random points, and point
// location by the directed walk and the brute force.
#include "numpy_exchange.h"

#include "../../common/report_catcher.h"
#include "qox_conv.h"
#include "voxa_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <set>

namespace
{

struct TriangulationFree
{
    void operator()(VOXATriangulation *p) const
    {
        VOXATriangulationFree(p);
    }
};
using TriHolder = std::unique_ptr<VOXATriangulation, TriangulationFree>;

TriHolder Triangulate(const std::vector<double> &adfX,
                      const std::vector<double> &adfY)
{
    TriHolder po(VOXATriangulationCreateDelaunay(
        static_cast<int>(adfX.size()), adfX.data(), adfY.data()));
    if (po)
    {
        EXPECT_EQ(VOXATriangulationComputeBarycentricCoefficients(
                      po.get(), adfX.data(), adfY.data()),
                  1);
    }
    return po;
}

TEST(Delaunay, SmallConfigurations)
{
    EXPECT_EQ(VOXAHasTriangulation(), 1);
    {
        const std::vector<double> adfX{0, 1, 0}, adfY{0, 0, 1};
        auto po = Triangulate(adfX, adfY);
        ASSERT_TRUE(po);
        ASSERT_EQ(po->nFacets, 1);
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(po->pasFacets[0].anNeighborIdx[k], -1);
        std::set<int> oV(po->pasFacets[0].anVertexIdx,
                         po->pasFacets[0].anVertexIdx + 3);
        EXPECT_EQ(oV, (std::set<int>{0, 1, 2}));
    }
    {
        // A square: two facets, each the other's only neighbour, and the
        // neighbour sits across the edge opposite the vertex that the
        // other facet lacks.
        const std::vector<double> adfX{0, 1, 1, 0}, adfY{0, 0, 1.1, 1};
        auto po = Triangulate(adfX, adfY);
        ASSERT_TRUE(po);
        ASSERT_EQ(po->nFacets, 2);
        for (int f = 0; f < 2; f++)
        {
            const VOXATriangulationFacet &sF = po->pasFacets[f];
            const VOXATriangulationFacet &sO = po->pasFacets[1 - f];
            int nNeighbours = 0;
            for (int k = 0; k < 3; k++)
            {
                if (sF.anNeighborIdx[k] < 0)
                    continue;
                nNeighbours++;
                EXPECT_EQ(sF.anNeighborIdx[k], 1 - f);
                const int nOpp = sF.anVertexIdx[k];
                EXPECT_TRUE(std::find(sO.anVertexIdx, sO.anVertexIdx + 3,
                                      nOpp) == sO.anVertexIdx + 3);
            }
            EXPECT_EQ(nNeighbours, 1);
        }
    }
    {
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        const std::vector<double> adfX{0, 1, 2, 3}, adfY{0, 1, 2, 3};
        QOXSetThreadLocalConfigOption("QHULL_LOG_TO_TEMP_FILE", "YES");
        TriHolder po(VOXATriangulationCreateDelaunay(4, adfX.data(),
                                                     adfY.data()));
        QOXSetThreadLocalConfigOption("QHULL_LOG_TO_TEMP_FILE", nullptr);
        EXPECT_FALSE(po);
        EXPECT_TRUE(oCatcher.Has("Delaunay triangulation failed"));
    }
}

TEST(Delaunay, LocationNeedsCoefficients)
{
    const std::vector<double> adfX{0, 1, 0}, adfY{0, 0, 1};
    TriHolder po(VOXATriangulationCreateDelaunay(3, adfX.data(), adfY.data()));
    ASSERT_TRUE(po);
    voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
    int nFacet = 7;
    double l1, l2, l3;
    EXPECT_EQ(VOXATriangulationFindFacetBruteForce(po.get(), 0.2, 0.2, &nFacet),
              0);
    EXPECT_EQ(nFacet, -1);
    EXPECT_EQ(VOXATriangulationFindFacetDirected(po.get(), 0, 0.2, 0.2, &nFacet),
              0);
    EXPECT_EQ(VOXATriangulationComputeBarycentricCoordinates(
                  po.get(), 0, 0.2, 0.2, &l1, &l2, &l3),
              0);
    EXPECT_EQ(oCatcher.Count("VOXATriangulationComputeBarycentricCoefficients("
                             ") should be called before"),
              3);
}

TEST(Delaunay, EdgesOutsideAndDegenerateTriangles)
{
    const std::vector<double> adfX{0, 2, 2, 0}, adfY{0, 0, 2.2, 2};
    auto po = Triangulate(adfX, adfY);
    ASSERT_TRUE(po);
    int nFacet = -1;
    // A point on the diagonal shared by the two triangles is inside one.
    std::vector<int> anShared;
    for (int k = 0; k < 3; k++)
    {
        const int v = po->pasFacets[0].anVertexIdx[k];
        const int *panO = po->pasFacets[1].anVertexIdx;
        if (std::find(panO, panO + 3, v) != panO + 3)
            anShared.push_back(v);
    }
    ASSERT_EQ(anShared.size(), 2u);
    const double dfXd = (adfX[anShared[0]] + adfX[anShared[1]]) / 2;
    const double dfYd = (adfY[anShared[0]] + adfY[anShared[1]]) / 2;
    EXPECT_EQ(VOXATriangulationFindFacetBruteForce(po.get(), dfXd, dfYd,
                                                   &nFacet),
              1);
    EXPECT_GE(nFacet, 0);
    double l1, l2, l3;
    VOXATriangulationComputeBarycentricCoordinates(po.get(), nFacet, dfXd, dfYd,
                                                   &l1, &l2, &l3);
    EXPECT_NEAR(std::min({l1, l2, l3}), 0.0, 1e-10);
    // Outside: the walk ends on a border facet, the brute force names the
    // first border facet the point lies beyond (or none).
    for (int nStart = 0; nStart < 2; nStart++)
    {
        EXPECT_EQ(VOXATriangulationFindFacetDirected(po.get(), nStart, 5, 1,
                                                     &nFacet),
                  0);
        EXPECT_GE(nFacet, 0);
        EXPECT_LT(nFacet, 2);
    }
    EXPECT_EQ(VOXATriangulationFindFacetBruteForce(po.get(), 5, 1, &nFacet), 0);
    EXPECT_GE(nFacet, -1);

    // A triangle of about 1e-6 square units has a negligible determinant:
    // both searches skip it.
    const std::vector<double> adfTX{0, 0.001, 0}, adfTY{0, 0, 0.001};
    auto poTiny = Triangulate(adfTX, adfTY);
    ASSERT_TRUE(poTiny);
    voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Apart);
    QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
    EXPECT_EQ(VOXATriangulationFindFacetDirected(poTiny.get(), 0, 0.0002,
                                                 0.0002, &nFacet),
              0);
    EXPECT_EQ(nFacet, -1);
    EXPECT_EQ(voxatest::ReportCatcher::CountIn(oCatcher.m_aosDebug,
                                               "Using brute force lookup"),
              1);
}

TEST(Delaunay, AgreesWithScipyOnRandomPoints)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy scipy");
    numpyx::Lcg oRand(42);
    const int N = 400;
    std::vector<double> adfX(N), adfY(N);
    for (int i = 0; i < N; i++)
    {
        adfX[i] = oRand.Uniform(-50, 150);
        adfY[i] = oRand.Uniform(1000, 1100);
    }
    auto po = Triangulate(adfX, adfY);
    ASSERT_TRUE(po);

    // Query points, some outside the hull.
    const int NQ = 600;
    std::vector<double> adfQX(NQ), adfQY(NQ);
    for (int i = 0; i < NQ; i++)
    {
        adfQX[i] = oRand.Uniform(-60, 160);
        adfQY[i] = oRand.Uniform(990, 1110);
    }

    numpyx::Exchange oX;
    oX.Put("x", adfX);
    oX.Put("y", adfY);
    oX.Put("qx", adfQX);
    oX.Put("qy", adfQY);
    std::string osOut;
    ASSERT_TRUE(oX.Run(R"PY(
from scipy.spatial import Delaunay
x = np.fromfile(D('x')); y = np.fromfile(D('y'))
t = Delaunay(np.c_[x, y])
np.sort(t.simplices, axis=1).astype('<i4').tofile(D('tri'))
q = np.c_[np.fromfile(D('qx')), np.fromfile(D('qy'))]
s = t.find_simplex(q)
# Barycentric interpolation of z = x for inside points: the point's x.
inside = (s >= 0).astype('<i4')
inside.tofile(D('inside'))
)PY",
                       osOut))
        << osOut;

    const auto anTri = oX.Get<int32_t>("tri");
    std::set<std::array<int, 3>> oScipy, oOurs;
    for (size_t i = 0; i + 2 < anTri.size(); i += 3)
        oScipy.insert({anTri[i], anTri[i + 1], anTri[i + 2]});
    for (int f = 0; f < po->nFacets; f++)
    {
        std::array<int, 3> a{po->pasFacets[f].anVertexIdx[0],
                             po->pasFacets[f].anVertexIdx[1],
                             po->pasFacets[f].anVertexIdx[2]};
        std::sort(a.begin(), a.end());
        oOurs.insert(a);
    }
    EXPECT_EQ(oOurs, oScipy);

    // Neighbour k lies across the edge opposite vertex k.
    for (int f = 0; f < po->nFacets; f++)
    {
        for (int k = 0; k < 3; k++)
        {
            const int n = po->pasFacets[f].anNeighborIdx[k];
            if (n < 0)
                continue;
            const int *panN = po->pasFacets[n].anVertexIdx;
            EXPECT_EQ(std::count(panN, panN + 3,
                                 po->pasFacets[f].anVertexIdx[k]),
                      0);
            int nShared = 0;
            for (int m = 0; m < 3; m++)
                nShared += static_cast<int>(std::count(
                    panN, panN + 3, po->pasFacets[f].anVertexIdx[m]));
            EXPECT_EQ(nShared, 2);
        }
    }

    const auto anInside = oX.Get<int32_t>("inside");
    ASSERT_EQ(anInside.size(), static_cast<size_t>(NQ));
    voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
    for (int i = 0; i < NQ; i++)
    {
        int nBrute = -1;
        const int bBrute = VOXATriangulationFindFacetBruteForce(
            po.get(), adfQX[i], adfQY[i], &nBrute);
        EXPECT_EQ(bBrute, anInside[i]) << i;
        // The walk from any start agrees with the brute force inside.
        for (int nStart : {0, po->nFacets / 2, po->nFacets - 1})
        {
            int nWalk = -1;
            const int bWalk = VOXATriangulationFindFacetDirected(
                po.get(), nStart, adfQX[i], adfQY[i], &nWalk);
            EXPECT_EQ(bWalk, bBrute) << i;
            if (bWalk && bBrute)
            {
                double l1, l2, l3;
                VOXATriangulationComputeBarycentricCoordinates(
                    po.get(), nWalk, adfQX[i], adfQY[i], &l1, &l2, &l3);
                EXPECT_GE(std::min({l1, l2, l3}), -1e-9);
                const int *panV = po->pasFacets[nWalk].anVertexIdx;
                EXPECT_NEAR(l1 * adfX[panV[0]] + l2 * adfX[panV[1]] +
                                l3 * adfX[panV[2]],
                            adfQX[i], 1e-8);
            }
            else if (!bWalk)
            {
                EXPECT_GE(nWalk, 0);
            }
        }
    }
}

}  // namespace
