/*
 * voxagrid.cpp: gridding of scattered points. Method strings and option
 * records, the per-node functions of each method, and grid contexts that
 * prepare the search aids and fill windows of nodes on worker threads.
 */
#include "voxa_grid.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_multiproc.h"
#include "qox_quad_tree.h"
#include "qox_string.h"
#include "qox_worker_thread_pool.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#if defined(__x86_64__) || defined(_M_X64)
#define VOXA_GRID_HAVE_X86 1
#include <immintrin.h>
#endif

#if defined(__GNUC__)
// The AVX form is compiled for AVX alone; it runs only where the processor
// has it.
#define VOXA_GRID_TARGET_AVX __attribute__((target("avx")))
#define VOXA_GRID_PREFETCH(p) __builtin_prefetch(p)
#else
#define VOXA_GRID_TARGET_AVX
#define VOXA_GRID_PREFETCH(p) ((void)0)
#endif

/* ------------------------------------------------------------------------ */
/*      Search aids and point references                                   */
/* ------------------------------------------------------------------------ */

namespace
{

struct GridXYArrays
{
    const double *padfX;
    const double *padfY;
};

struct VOXAGridPointRef
{
    const GridXYArrays *psXYArrays;
    uint32_t i;
};

struct FlatPointIndex;

struct VOXAGridSearchAids
{
    QOXQuadTree *hQuadTree;
    const FlatPointIndex *poFlatIndex;
    double dfInitialSearchRadius;
    float *pafX;
    float *pafY;
    float *pafZ;
    VOXATriangulation *psTriangulation;
    int nInitialFacetIdx;
    double dfPowerDiv2PreComp;
    double dfRadiusPower2PreComp;
    double dfRadiusPower4PreComp;
};

/* The points bucketed into square cells, row after row, for the radius
 * searches of "invdistnn". Each point keeps the rank the quad tree search
 * gives it (the tree's depth first order), and a cell lists its points by
 * rank: candidates then come out with the same ties, the same first
 * coincident point and the same sums as from the tree, while a search reads
 * a few contiguous runs and allocates nothing. */
struct FlatPointIndex
{
    struct Point
    {
        double x, y, z;
    };
    double dfMinX = 0, dfMinY = 0, dfInvCell = 0;
    int nCellsX = 0, nCellsY = 0;
    std::vector<uint32_t> anStart;  // per cell, plus one past the last
    std::vector<Point> asPoints;    // by cell, then by rank
    std::vector<uint32_t> anRank;

    int Cell(double v, double dfMin, int nCells) const
    {
        const double f = floor((v - dfMin) * dfInvCell);
        if (!(f > 0))
            return 0;
        if (f >= nCells - 1)
            return nCells - 1;
        return static_cast<int>(f);
    }
};

typedef QOXErr (*VOXAGridNodeFunc)(const void *poOptions, uint32_t nPoints,
                                   const double *padfX, const double *padfY,
                                   const double *padfZ, double dfXPoint,
                                   double dfYPoint, double *pdfValue,
                                   VOXAGridSearchAids *psAids);

void VOXAGridPointBounds(const void *hFeature, QOXQuadTreeRect *pBounds)
{
    const auto *psRef = static_cast<const VOXAGridPointRef *>(hFeature);
    const double x = psRef->psXYArrays->padfX[psRef->i];
    const double y = psRef->psXYArrays->padfY[psRef->i];
    pBounds->minx = x;
    pBounds->miny = y;
    pBounds->maxx = x;
    pBounds->maxy = y;
}

/* The candidates of a square around the node, freed on scope exit. */
class QuadTreeCandidates
{
  public:
    QuadTreeCandidates(const QOXQuadTree *hTree, double x, double y,
                       double dfHalf)
    {
        QOXQuadTreeRect sAoi{x - dfHalf, y - dfHalf, x + dfHalf, y + dfHalf};
        m_papRefs = QOXQuadTreeSearch(hTree, &sAoi, &m_nCount);
        if (m_papRefs == nullptr)
            m_nCount = 0;
    }
    ~QuadTreeCandidates()
    {
        VUQFree(m_papRefs);
    }
    QuadTreeCandidates(const QuadTreeCandidates &) = delete;
    QuadTreeCandidates &operator=(const QuadTreeCandidates &) = delete;
    int Count() const
    {
        return m_nCount;
    }
    uint32_t Index(int k) const
    {
        return static_cast<const VOXAGridPointRef *>(m_papRefs[k])->i;
    }

  private:
    void **m_papRefs = nullptr;
    int m_nCount = 0;
};

constexpr double COINCIDENCE = 1e-13;
constexpr double DEG_TO_RAD = 0.017453292519943295;

/* Rotation and ellipse test shared by the window methods. */
struct Ellipse
{
    double r1sq, r2sq, r12sq;
    bool bRotated;
    double c, s;

    Ellipse(double dfRadius1, double dfRadius2, double dfAngle)
        : r1sq(dfRadius1 * dfRadius1), r2sq(dfRadius2 * dfRadius2),
          r12sq(r1sq * r2sq), bRotated(dfAngle != 0.0), c(0), s(0)
    {
        if (bRotated)
        {
            const double a = dfAngle * DEG_TO_RAD;
            c = cos(a);
            s = sin(a);
        }
    }
    void Rotate(double &dx, double &dy) const
    {
        if (bRotated)
        {
            const double dxr = dx * c + dy * s;
            const double dyr = dy * c - dx * s;
            dx = dxr;
            dy = dyr;
        }
    }
    bool Inside(double dx, double dy) const
    {
        return r12sq >= dx * dx * r2sq + dy * dy * r1sq;
    }
};

/* Calls fn(i, dx, dy) for every candidate inside the ellipse: the quad tree
 * when there is one (no rotation then), all points otherwise. */
template <class Fn>
void ForEachInEllipse(double dfRadius1, double dfRadius2, double dfAngle,
                      uint32_t nPoints, const double *padfX,
                      const double *padfY, double x, double y,
                      const VOXAGridSearchAids *psAids, Fn &&fn)
{
    const Ellipse oE(dfRadius1, dfRadius2, dfAngle);
    if (psAids != nullptr && psAids->hQuadTree != nullptr)
    {
        QuadTreeCandidates oCand(psAids->hQuadTree, x, y, dfRadius1);
        for (int k = 0; k < oCand.Count(); k++)
        {
            const uint32_t i = oCand.Index(k);
            const double dx = padfX[i] - x;
            const double dy = padfY[i] - y;
            if (oE.Inside(dx, dy))
                fn(i, dx, dy);
        }
        return;
    }
    for (uint32_t i = 0; i < nPoints; i++)
    {
        double dx = padfX[i] - x;
        double dy = padfY[i] - y;
        oE.Rotate(dx, dy);
        if (oE.Inside(dx, dy))
            fn(i, dx, dy);
    }
}

/* ------------------------------------------------------------------------ */
/*      Per-node functions                                                 */
/* ------------------------------------------------------------------------ */

QOXErr VOXAGridNodeInvDistSearch(const void *poOptions, uint32_t nPoints,
                                 const double *padfX, const double *padfY,
                                 const double *padfZ, double x, double y,
                                 double *pdfValue, VOXAGridSearchAids *)
{
    const auto *p = static_cast<const VOXAGridInvDistParams *>(poOptions);
    const Ellipse oE(p->dfRadius1, p->dfRadius2, p->dfAngle);
    const double dfPowerDiv2 = p->dfPower / 2;
    const double dfSmooth2 = p->dfSmoothing * p->dfSmoothing;
    double dfNum = 0, dfDen = 0;
    uint32_t n = 0;
    for (uint32_t i = 0; i < nPoints; i++)
    {
        double dx = padfX[i] - x;
        double dy = padfY[i] - y;
        const double r2 = dx * dx + dy * dy + dfSmooth2;
        oE.Rotate(dx, dy);
        if (!oE.Inside(dx, dy))
            continue;
        if (r2 < COINCIDENCE)
        {
            *pdfValue = padfZ[i];
            return QE_None;
        }
        const double w = pow(r2, dfPowerDiv2);
        dfNum += padfZ[i] / w;
        dfDen += 1.0 / w;
        n++;
        if (p->nMaxPoints > 0 && n > p->nMaxPoints)
            break;
    }
    *pdfValue = (n < p->nMinPoints || dfDen == 0.0) ? p->dfNoDataValue
                                                      : dfNum / dfDen;
    return QE_None;
}

QOXErr VOXAGridNodeInvDistAll(const void *poOptions, uint32_t nPoints,
                              const double *padfX, const double *padfY,
                              const double *padfZ, double x, double y,
                              double *pdfValue, VOXAGridSearchAids *)
{
    const auto *p = static_cast<const VOXAGridInvDistParams *>(poOptions);
    const double dfPowerDiv2 = p->dfPower / 2;
    const double dfSmooth2 = p->dfSmoothing * p->dfSmoothing;
    double dfNum = 0, dfDen = 0;
    if (dfPowerDiv2 == 1.0 && dfSmooth2 > 0)
    {
        for (uint32_t i = 0; i < nPoints; i++)
        {
            const double dx = padfX[i] - x;
            const double dy = padfY[i] - y;
            const double inv = 1.0 / (dx * dx + dy * dy + dfSmooth2);
            dfNum += padfZ[i] * inv;
            dfDen += inv;
        }
    }
    else if (dfPowerDiv2 == 1.0)
    {
        for (uint32_t i = 0; i < nPoints; i++)
        {
            const double dx = padfX[i] - x;
            const double dy = padfY[i] - y;
            const double r2 = dx * dx + dy * dy;
            if (r2 < COINCIDENCE)
            {
                *pdfValue = padfZ[i];
                return QE_None;
            }
            const double inv = 1.0 / r2;
            dfNum += padfZ[i] * inv;
            dfDen += inv;
        }
    }
    else
    {
        for (uint32_t i = 0; i < nPoints; i++)
        {
            const double dx = padfX[i] - x;
            const double dy = padfY[i] - y;
            const double r2 = dx * dx + dy * dy + dfSmooth2;
            if (r2 < COINCIDENCE)
            {
                *pdfValue = padfZ[i];
                return QE_None;
            }
            const double w = pow(r2, dfPowerDiv2);
            dfNum += padfZ[i] / w;
            dfDen += 1.0 / w;
        }
    }
    *pdfValue = dfDen == 0.0 ? p->dfNoDataValue : dfNum / dfDen;
    return QE_None;
}

/* The points after the last whole block, exactly, in single precision. */
QOXErr InvDistTailFloat(const VOXAGridInvDistParams *p, uint32_t iStart,
                        uint32_t nPoints, const VOXAGridSearchAids *psAids,
                        float fX, float fY, float fNum, float fDen,
                        double *pdfValue)
{
    for (uint32_t i = iStart; i < nPoints; i++)
    {
        const float dx = psAids->pafX[i] - fX;
        const float dy = psAids->pafY[i] - fY;
        const float r2 = dx * dx + dy * dy;
        if (r2 < static_cast<float>(COINCIDENCE))
        {
            *pdfValue = psAids->pafZ[i];
            return QE_None;
        }
        const float inv = 1.0f / r2;
        fNum += psAids->pafZ[i] * inv;
        fDen += inv;
    }
    *pdfValue = fDen == 0.0f ? p->dfNoDataValue
                             : static_cast<double>(fNum / fDen);
    return QE_None;
}

#ifdef VOXA_GRID_HAVE_X86
QOXErr VOXAGridNodeInvDistAllSSE(const void *poOptions, uint32_t nPoints,
                                 const double *, const double *,
                                 const double *, double x, double y,
                                 double *pdfValue, VOXAGridSearchAids *psAids)
{
    const auto *p = static_cast<const VOXAGridInvDistParams *>(poOptions);
    const float fX = static_cast<float>(x);
    const float fY = static_cast<float>(y);
    const __m128 xmmX = _mm_set1_ps(fX);
    const __m128 xmmY = _mm_set1_ps(fY);
    const __m128 xmmEps = _mm_set1_ps(static_cast<float>(COINCIDENCE));
    __m128 xmmNum0 = _mm_setzero_ps(), xmmNum1 = _mm_setzero_ps();
    __m128 xmmDen0 = _mm_setzero_ps(), xmmDen1 = _mm_setzero_ps();
    const float *pafX = psAids->pafX;
    const float *pafY = psAids->pafY;
    const float *pafZ = psAids->pafZ;
    const uint32_t nBlockEnd = nPoints - nPoints % 8;
    for (uint32_t i = 0; i < nBlockEnd; i += 8)
    {
        const __m128 dx0 = _mm_sub_ps(_mm_load_ps(pafX + i), xmmX);
        const __m128 dx1 = _mm_sub_ps(_mm_load_ps(pafX + i + 4), xmmX);
        const __m128 dy0 = _mm_sub_ps(_mm_load_ps(pafY + i), xmmY);
        const __m128 dy1 = _mm_sub_ps(_mm_load_ps(pafY + i + 4), xmmY);
        const __m128 r0 = _mm_add_ps(_mm_mul_ps(dy0, dy0), _mm_mul_ps(dx0, dx0));
        const __m128 r1 = _mm_add_ps(_mm_mul_ps(dy1, dy1), _mm_mul_ps(dx1, dx1));
        const int nMask = _mm_movemask_ps(_mm_cmplt_ps(r0, xmmEps)) |
                          (_mm_movemask_ps(_mm_cmplt_ps(r1, xmmEps)) << 4);
        if (nMask != 0)
        {
            int k = 0;
            while (!(nMask & (1 << k)))
                k++;
            *pdfValue = pafZ[i + k];
            return QE_None;
        }
        const __m128 inv0 = _mm_rcp_ps(r0);
        const __m128 inv1 = _mm_rcp_ps(r1);
        xmmNum0 = _mm_add_ps(xmmNum0, _mm_mul_ps(_mm_load_ps(pafZ + i), inv0));
        xmmNum1 =
            _mm_add_ps(xmmNum1, _mm_mul_ps(_mm_load_ps(pafZ + i + 4), inv1));
        xmmDen0 = _mm_add_ps(xmmDen0, inv0);
        xmmDen1 = _mm_add_ps(xmmDen1, inv1);
    }
    alignas(16) float afNum[4], afDen[4];
    _mm_store_ps(afNum, _mm_add_ps(xmmNum0, xmmNum1));
    _mm_store_ps(afDen, _mm_add_ps(xmmDen0, xmmDen1));
    const float fNum = afNum[0] + afNum[1] + afNum[2] + afNum[3];
    const float fDen = afDen[0] + afDen[1] + afDen[2] + afDen[3];
    return InvDistTailFloat(p, nBlockEnd, nPoints, psAids, fX, fY, fNum, fDen,
                            pdfValue);
}

VOXA_GRID_TARGET_AVX QOXErr
VOXAGridNodeInvDistAllAVX(const void *poOptions, uint32_t nPoints,
                          const double *, const double *, const double *,
                          double x, double y, double *pdfValue,
                          VOXAGridSearchAids *psAids)
{
    const auto *p = static_cast<const VOXAGridInvDistParams *>(poOptions);
    const float fX = static_cast<float>(x);
    const float fY = static_cast<float>(y);
    const __m256 ymmX = _mm256_set1_ps(fX);
    const __m256 ymmY = _mm256_set1_ps(fY);
    const __m256 ymmEps = _mm256_set1_ps(static_cast<float>(COINCIDENCE));
    __m256 ymmNum0 = _mm256_setzero_ps(), ymmNum1 = _mm256_setzero_ps();
    __m256 ymmDen0 = _mm256_setzero_ps(), ymmDen1 = _mm256_setzero_ps();
    const float *pafX = psAids->pafX;
    const float *pafY = psAids->pafY;
    const float *pafZ = psAids->pafZ;
    const uint32_t nBlockEnd = nPoints - nPoints % 16;
    for (uint32_t i = 0; i < nBlockEnd; i += 16)
    {
        const __m256 dx0 = _mm256_sub_ps(_mm256_load_ps(pafX + i), ymmX);
        const __m256 dx1 = _mm256_sub_ps(_mm256_load_ps(pafX + i + 8), ymmX);
        const __m256 dy0 = _mm256_sub_ps(_mm256_load_ps(pafY + i), ymmY);
        const __m256 dy1 = _mm256_sub_ps(_mm256_load_ps(pafY + i + 8), ymmY);
        const __m256 r0 =
            _mm256_add_ps(_mm256_mul_ps(dy0, dy0), _mm256_mul_ps(dx0, dx0));
        const __m256 r1 =
            _mm256_add_ps(_mm256_mul_ps(dy1, dy1), _mm256_mul_ps(dx1, dx1));
        const int nMask =
            _mm256_movemask_ps(_mm256_cmp_ps(r0, ymmEps, _CMP_LT_OQ)) |
            (_mm256_movemask_ps(_mm256_cmp_ps(r1, ymmEps, _CMP_LT_OQ)) << 8);
        if (nMask != 0)
        {
            int k = 0;
            while (!(nMask & (1 << k)))
                k++;
            *pdfValue = pafZ[i + k];
            return QE_None;
        }
        const __m256 inv0 = _mm256_rcp_ps(r0);
        const __m256 inv1 = _mm256_rcp_ps(r1);
        ymmNum0 = _mm256_add_ps(
            ymmNum0, _mm256_mul_ps(_mm256_load_ps(pafZ + i), inv0));
        ymmNum1 = _mm256_add_ps(
            ymmNum1, _mm256_mul_ps(_mm256_load_ps(pafZ + i + 8), inv1));
        ymmDen0 = _mm256_add_ps(ymmDen0, inv0);
        ymmDen1 = _mm256_add_ps(ymmDen1, inv1);
    }
    alignas(32) float afNum[8], afDen[8];
    _mm256_store_ps(afNum, _mm256_add_ps(ymmNum0, ymmNum1));
    _mm256_store_ps(afDen, _mm256_add_ps(ymmDen0, ymmDen1));
    float fNum = 0, fDen = 0;
    for (int k = 0; k < 8; k++)
    {
        fNum += afNum[k];
        fDen += afDen[k];
    }
    return InvDistTailFloat(p, nBlockEnd, nPoints, psAids, fX, fY, fNum, fDen,
                            pdfValue);
}
#endif

/* A candidate of "invdistnn": squared distance (smoothing included), z and
 * the order of insertion, which breaks ties. */
struct NearCandidate
{
    double dfKey;
    double dfZ;
    uint32_t nSeq;
    bool operator<(const NearCandidate &o) const
    {
        return dfKey < o.dfKey || (dfKey == o.dfKey && nSeq < o.nSeq);
    }
};

QOXErr VOXAGridNodeInvDistNearest(const void *poOptions, uint32_t nPoints,
                                  const double *padfX, const double *padfY,
                                  const double *padfZ, double x, double y,
                                  double *pdfValue, VOXAGridSearchAids *psAids)
{
    const auto *p =
        static_cast<const VOXAGridInvDistNearestParams *>(poOptions);
    const double dfSmooth2 = p->dfSmoothing * p->dfSmoothing;
    const double dfPowerDiv2 = psAids->dfPowerDiv2PreComp;
    const double dfR2 = psAids->dfRadiusPower2PreComp;
    const double dfR4 = psAids->dfRadiusPower4PreComp;
    // Candidates in ascending distance, equal ones in insertion order; the
    // buffer is reused from node to node by each worker thread.
    thread_local std::vector<NearCandidate> asCand;
    asCand.clear();
    auto Add = [](double dfKey, double dfZ)
    {
        asCand.push_back(
            NearCandidate{dfKey, dfZ, static_cast<uint32_t>(asCand.size())});
    };
    if (psAids->poFlatIndex != nullptr)
    {
        const FlatPointIndex &oIdx = *psAids->poFlatIndex;
        // The same square, and the same tests, as the quad tree search.
        const double dfMinX = x - p->dfRadius;
        const double dfMinY = y - p->dfRadius;
        const double dfMaxX = x + p->dfRadius;
        const double dfMaxY = y + p->dfRadius;
        const int cx0 = oIdx.Cell(dfMinX, oIdx.dfMinX, oIdx.nCellsX);
        const int cx1 = oIdx.Cell(dfMaxX, oIdx.dfMinX, oIdx.nCellsX);
        const int cy0 = oIdx.Cell(dfMinY, oIdx.dfMinY, oIdx.nCellsY);
        const int cy1 = oIdx.Cell(dfMaxY, oIdx.dfMinY, oIdx.nCellsY);
        // The tree would stop at the first coincident point in its order:
        // the one of lowest rank.
        uint32_t nCoincidentRank = UINT32_MAX;
        double dfCoincidentZ = 0;
        // With a small max_points the nearest are kept sorted as they come,
        // in place of collecting all the candidates then selecting: the
        // order is total, so both give the same sequence.
        const bool bTopK = p->nMaxPoints > 0 && p->nMaxPoints <= 64;
        const size_t nK = p->nMaxPoints;
        size_t nCand = 0;
        NearCandidate *pasCand = nullptr;
        if (bTopK)
        {
            if (asCand.size() < nK)
                asCand.resize(nK);
            pasCand = asCand.data();
        }
        else
        {
            size_t nMax = 0;
            for (int cy = cy0; cy <= cy1; cy++)
            {
                const size_t nRow = static_cast<size_t>(cy) * oIdx.nCellsX;
                nMax += oIdx.anStart[nRow + cx1 + 1] - oIdx.anStart[nRow + cx0];
            }
            if (asCand.size() < nMax)
                asCand.resize(nMax);
            pasCand = asCand.data();
        }
        for (int cy = cy0; cy <= cy1; cy++)
        {
            const size_t nRow = static_cast<size_t>(cy) * oIdx.nCellsX;
            const uint32_t nEnd = oIdx.anStart[nRow + cx1 + 1];
            for (uint32_t k = oIdx.anStart[nRow + cx0]; k < nEnd; k++)
            {
                const FlatPointIndex::Point &sPt = oIdx.asPoints[k];
                const double dx = sPt.x - x;
                const double dy = sPt.y - y;
                const double r2 = dx * dx + dy * dy;
                // One branch for the usual rejection (non short-circuit
                // operators on purpose).
                const bool bInSquare = (dfMinX <= sPt.x) & (sPt.x <= dfMaxX) &
                                       (dfMinY <= sPt.y) & (sPt.y <= dfMaxY);
                const bool bCoincident = r2 + dfSmooth2 < COINCIDENCE;
                if (!(bInSquare & ((r2 <= dfR2) | bCoincident)))
                    continue;
                if (bCoincident)
                {
                    if (oIdx.anRank[k] < nCoincidentRank)
                    {
                        nCoincidentRank = oIdx.anRank[k];
                        dfCoincidentZ = sPt.z;
                    }
                    continue;
                }
                const NearCandidate sNew{r2 + dfSmooth2, sPt.z, oIdx.anRank[k]};
                if (!bTopK)
                {
                    pasCand[nCand++] = sNew;
                    continue;
                }
                if (nCand == nK && !(sNew < pasCand[nK - 1]))
                    continue;
                size_t nPos = nCand < nK ? nCand++ : nK - 1;
                while (nPos > 0 && sNew < pasCand[nPos - 1])
                {
                    pasCand[nPos] = pasCand[nPos - 1];
                    nPos--;
                }
                pasCand[nPos] = sNew;
            }
        }
        if (nCoincidentRank != UINT32_MAX)
        {
            *pdfValue = dfCoincidentZ;
            return QE_None;
        }
        asCand.resize(nCand);
    }
    else if (psAids->hQuadTree != nullptr)
    {
        QuadTreeCandidates oCand(psAids->hQuadTree, x, y, p->dfRadius);
        // The candidates lie anywhere in the arrays: ask for their
        // coordinates ahead of the loop that reads them.
        const int nCount = oCand.Count();
        for (int k = 0; k < nCount; k++)
        {
            const uint32_t i = oCand.Index(k);
            VOXA_GRID_PREFETCH(padfX + i);
            VOXA_GRID_PREFETCH(padfY + i);
            VOXA_GRID_PREFETCH(padfZ + i);
        }
        for (int k = 0; k < nCount; k++)
        {
            const uint32_t i = oCand.Index(k);
            const double dx = padfX[i] - x;
            const double dy = padfY[i] - y;
            const double r2 = dx * dx + dy * dy;
            if (r2 + dfSmooth2 < COINCIDENCE)
            {
                *pdfValue = padfZ[i];
                return QE_None;
            }
            if (r2 <= dfR2)
                Add(r2 + dfSmooth2, padfZ[i]);
        }
    }
    else
    {
        for (uint32_t i = 0; i < nPoints; i++)
        {
            const double dx = padfX[i] - x;
            const double dy = padfY[i] - y;
            if (dfR2 * dx * dx + dfR2 * dy * dy > dfR4)
                continue;
            const double r2 = dx * dx + dy * dy;
            if (r2 + dfSmooth2 < COINCIDENCE)
            {
                *pdfValue = padfZ[i];
                return QE_None;
            }
            Add(r2 + dfSmooth2, padfZ[i]);
        }
    }
    size_t nUse = asCand.size();
    if (p->nMaxPoints > 0 && p->nMaxPoints < nUse)
    {
        nUse = p->nMaxPoints;
        // The order (distance, then insertion) is total: selecting then
        // sorting the nearest gives the same sequence as a full sort.
        std::nth_element(asCand.begin(), asCand.begin() + nUse, asCand.end());
        std::sort(asCand.begin(), asCand.begin() + nUse);
    }
    else
    {
        std::sort(asCand.begin(), asCand.end());
    }
    double dfNum = 0, dfDen = 0;
    for (size_t k = 0; k < nUse; k++)
    {
        const double w = dfPowerDiv2 == 1.0
                             ? asCand[k].dfKey
                             : pow(asCand[k].dfKey, dfPowerDiv2);
        dfNum += asCand[k].dfZ / w;
        dfDen += 1.0 / w;
    }
    *pdfValue = (nUse < p->nMinPoints || dfDen == 0.0) ? p->dfNoDataValue
                                                         : dfNum / dfDen;
    return QE_None;
}

QOXErr VOXAGridNodeAverage(const void *poOptions, uint32_t nPoints,
                           const double *padfX, const double *padfY,
                           const double *padfZ, double x, double y,
                           double *pdfValue, VOXAGridSearchAids *psAids)
{
    const auto *p = static_cast<const VOXAGridAverageParams *>(poOptions);
    double dfSum = 0;
    uint32_t n = 0;
    ForEachInEllipse(p->dfRadius1, p->dfRadius2, p->dfAngle, nPoints, padfX,
                     padfY, x, y, psAids,
                     [&](uint32_t i, double, double)
                     {
                         dfSum += padfZ[i];
                         n++;
                     });
    *pdfValue = (n < p->nMinPoints || n == 0) ? p->dfNoDataValue : dfSum / n;
    return QE_None;
}

double NearestScan(const VOXAGridNearestParams *p, uint32_t nPoints,
                   const double *padfX, const double *padfY,
                   const double *padfZ, double x, double y,
                   const VOXAGridSearchAids *psAids)
{
    double dfValue = p->dfNoDataValue;
    const double r1sq = p->dfRadius1 * p->dfRadius1;
    if (psAids != nullptr && psAids->hQuadTree != nullptr)
    {
        double dfHalf = r1sq > 0 ? p->dfRadius1 : psAids->dfInitialSearchRadius;
        while (dfHalf > 0)
        {
            QuadTreeCandidates oCand(psAids->hQuadTree, x, y, dfHalf);
            if (oCand.Count() > 0)
            {
                double dfBest = r1sq > 0 ? r1sq : DBL_MAX;
                for (int k = 0; k < oCand.Count(); k++)
                {
                    const uint32_t i = oCand.Index(k);
                    const double dx = padfX[i] - x;
                    const double dy = padfY[i] - y;
                    const double r2 = dx * dx + dy * dy;
                    if (r2 <= dfBest)
                    {
                        dfBest = r2;
                        dfValue = padfZ[i];
                    }
                }
                break;
            }
            if (r1sq > 0)
                break;
            dfHalf *= 2;
        }
        return dfValue;
    }
    const Ellipse oE(p->dfRadius1, p->dfRadius2, p->dfAngle);
    double dfBest = DBL_MAX;
    for (uint32_t i = 0; i < nPoints; i++)
    {
        double dx = padfX[i] - x;
        double dy = padfY[i] - y;
        oE.Rotate(dx, dy);
        if (!oE.Inside(dx, dy))
            continue;
        const double r2 = dx * dx + dy * dy;
        if (r2 <= dfBest)
        {
            dfBest = r2;
            dfValue = padfZ[i];
        }
    }
    return dfValue;
}

QOXErr VOXAGridNodeNearest(const void *poOptions, uint32_t nPoints,
                           const double *padfX, const double *padfY,
                           const double *padfZ, double x, double y,
                           double *pdfValue, VOXAGridSearchAids *psAids)
{
    *pdfValue =
        NearestScan(static_cast<const VOXAGridNearestParams *>(poOptions),
                    nPoints, padfX, padfY, padfZ, x, y, psAids);
    return QE_None;
}

enum class MinMaxKind
{
    Min,
    Max,
    Range
};

template <MinMaxKind eKind>
QOXErr VOXAGridNodeMinMax(const void *poOptions, uint32_t nPoints,
                          const double *padfX, const double *padfY,
                          const double *padfZ, double x, double y,
                          double *pdfValue, VOXAGridSearchAids *psAids)
{
    const auto *p = static_cast<const VOXAGridMetricParams *>(poOptions);
    double dfMin = 0, dfMax = 0;
    uint32_t n = 0;
    ForEachInEllipse(p->dfRadius1, p->dfRadius2, p->dfAngle, nPoints, padfX,
                     padfY, x, y, psAids,
                     [&](uint32_t i, double, double)
                     {
                         const double z = padfZ[i];
                         if (n == 0)
                             dfMin = dfMax = z;
                         else
                         {
                             if (z < dfMin)
                                 dfMin = z;
                             if (z > dfMax)
                                 dfMax = z;
                         }
                         n++;
                     });
    if (n < p->nMinPoints || n == 0)
        *pdfValue = p->dfNoDataValue;
    else if (eKind == MinMaxKind::Min)
        *pdfValue = dfMin;
    else if (eKind == MinMaxKind::Max)
        *pdfValue = dfMax;
    else
        *pdfValue = dfMax - dfMin;
    return QE_None;
}

QOXErr VOXAGridNodeMinimum(const void *o, uint32_t n, const double *x,
                           const double *y, const double *z, double px,
                           double py, double *v, VOXAGridSearchAids *a)
{
    return VOXAGridNodeMinMax<MinMaxKind::Min>(o, n, x, y, z, px, py, v, a);
}

QOXErr VOXAGridNodeMaximum(const void *o, uint32_t n, const double *x,
                           const double *y, const double *z, double px,
                           double py, double *v, VOXAGridSearchAids *a)
{
    return VOXAGridNodeMinMax<MinMaxKind::Max>(o, n, x, y, z, px, py, v, a);
}

QOXErr VOXAGridNodeRange(const void *o, uint32_t n, const double *x,
                         const double *y, const double *z, double px,
                         double py, double *v, VOXAGridSearchAids *a)
{
    return VOXAGridNodeMinMax<MinMaxKind::Range>(o, n, x, y, z, px, py, v, a);
}

QOXErr VOXAGridNodeCount(const void *poOptions, uint32_t nPoints,
                         const double *padfX, const double *padfY,
                         const double *, double x, double y, double *pdfValue,
                         VOXAGridSearchAids *psAids)
{
    const auto *p = static_cast<const VOXAGridMetricParams *>(poOptions);
    uint32_t n = 0;
    ForEachInEllipse(p->dfRadius1, p->dfRadius2, p->dfAngle, nPoints, padfX,
                     padfY, x, y, psAids,
                     [&](uint32_t, double, double) { n++; });
    *pdfValue = n < p->nMinPoints ? p->dfNoDataValue : static_cast<double>(n);
    return QE_None;
}

QOXErr VOXAGridNodeAverageDistance(const void *poOptions, uint32_t nPoints,
                                   const double *padfX, const double *padfY,
                                   const double *, double x, double y,
                                   double *pdfValue,
                                   VOXAGridSearchAids *psAids)
{
    const auto *p = static_cast<const VOXAGridMetricParams *>(poOptions);
    double dfSum = 0;
    uint32_t n = 0;
    // The offsets handed over are those of the ellipse test; the distance
    // is the same rotated or not.
    ForEachInEllipse(p->dfRadius1, p->dfRadius2, p->dfAngle, nPoints, padfX,
                     padfY, x, y, psAids,
                     [&](uint32_t, double dx, double dy)
                     {
                         dfSum += sqrt(dx * dx + dy * dy);
                         n++;
                     });
    *pdfValue = (n < p->nMinPoints || n == 0) ? p->dfNoDataValue : dfSum / n;
    return QE_None;
}

QOXErr VOXAGridNodeAverageDistancePts(const void *poOptions, uint32_t nPoints,
                                      const double *padfX,
                                      const double *padfY, const double *,
                                      double x, double y, double *pdfValue,
                                      VOXAGridSearchAids *psAids)
{
    const auto *p = static_cast<const VOXAGridMetricParams *>(poOptions);
    std::vector<uint32_t> anInside;
    ForEachInEllipse(p->dfRadius1, p->dfRadius2, p->dfAngle, nPoints, padfX,
                     padfY, x, y, psAids,
                     [&](uint32_t i, double, double) { anInside.push_back(i); });
    double dfSum = 0;
    uint64_t n = 0;
    for (size_t a = 0; a < anInside.size(); a++)
    {
        for (size_t b = a + 1; b < anInside.size(); b++)
        {
            const double dx = padfX[anInside[a]] - padfX[anInside[b]];
            const double dy = padfY[anInside[a]] - padfY[anInside[b]];
            dfSum += sqrt(dx * dx + dy * dy);
            n++;
        }
    }
    *pdfValue = (n < p->nMinPoints || n == 0)
                    ? p->dfNoDataValue
                    : dfSum / static_cast<double>(n);
    return QE_None;
}

QOXErr VOXAGridNodeLinear(const void *poOptions, uint32_t nPoints,
                          const double *padfX, const double *padfY,
                          const double *padfZ, double x, double y,
                          double *pdfValue, VOXAGridSearchAids *psAids)
{
    const auto *p = static_cast<const VOXAGridLinearParams *>(poOptions);
    const VOXATriangulation *psDT = psAids->psTriangulation;
    int nFacet = -1;
    if (VOXATriangulationFindFacetDirected(psDT, psAids->nInitialFacetIdx, x,
                                           y, &nFacet))
    {
        psAids->nInitialFacetIdx = nFacet;
        double l1 = 0, l2 = 0, l3 = 0;
        VOXATriangulationComputeBarycentricCoordinates(psDT, nFacet, x, y, &l1,
                                                       &l2, &l3);
        const int *panV = psDT->pasFacets[nFacet].anVertexIdx;
        *pdfValue = l1 * padfZ[panV[0]] + l2 * padfZ[panV[1]] +
                    l3 * padfZ[panV[2]];
        return QE_None;
    }
    if (nFacet >= 0)
        psAids->nInitialFacetIdx = nFacet;
    if (p->dfRadius == 0)
    {
        *pdfValue = p->dfNoDataValue;
        return QE_None;
    }
    VOXAGridNearestParams sNearest;
    sNearest.dfRadius1 = std::max(p->dfRadius, 0.0);
    sNearest.dfRadius2 = sNearest.dfRadius1;
    sNearest.dfAngle = 0;
    sNearest.dfNoDataValue = p->dfNoDataValue;
    *pdfValue =
        NearestScan(&sNearest, nPoints, padfX, padfY, padfZ, x, y, psAids);
    return QE_None;
}

/* ------------------------------------------------------------------------ */
/*      Method table                                                       */
/* ------------------------------------------------------------------------ */

struct MethodInfo
{
    const char *pszName;
    VOXAGridMethodKind eKind;
};

const MethodInfo asMethods[] = {
    {"invdist", VGA_InverseDistanceToAPower},
    {"average", VGA_MovingAverage},
    {"nearest", VGA_NearestNeighbor},
    {"minimum", VGA_MetricMinimum},
    {"maximum", VGA_MetricMaximum},
    {"range", VGA_MetricRange},
    {"count", VGA_MetricCount},
    {"average_distance", VGA_MetricAverageDistance},
    {"average_distance_pts", VGA_MetricAverageDistancePts},
    {"linear", VGA_Linear},
    {"invdistnn", VGA_InverseDistanceToAPowerNearestNeighbor},
};

size_t OptionRecordSize(VOXAGridMethodKind eKind)
{
    switch (eKind)
    {
        case VGA_InverseDistanceToAPower:
            return sizeof(VOXAGridInvDistParams);
        case VGA_InverseDistanceToAPowerNearestNeighbor:
            return sizeof(VOXAGridInvDistNearestParams);
        case VGA_MovingAverage:
            return sizeof(VOXAGridAverageParams);
        case VGA_NearestNeighbor:
            return sizeof(VOXAGridNearestParams);
        case VGA_MetricMinimum:
        case VGA_MetricMaximum:
        case VGA_MetricRange:
        case VGA_MetricCount:
        case VGA_MetricAverageDistance:
        case VGA_MetricAverageDistancePts:
            return sizeof(VOXAGridMetricParams);
        case VGA_Linear:
            return sizeof(VOXAGridLinearParams);
    }
    return 0;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      ParseAlgorithmAndOptions                                           */
/* ------------------------------------------------------------------------ */

QOXErr ParseAlgorithmAndOptions(const char *pszAlgorithm,
                                VOXAGridMethodKind *peAlgorithm,
                                void **ppOptions)
{
    VALIDATE_POINTER1(pszAlgorithm, "ParseAlgorithmAndOptions", QE_Failure);
    VALIDATE_POINTER1(peAlgorithm, "ParseAlgorithmAndOptions", QE_Failure);
    VALIDATE_POINTER1(ppOptions, "ParseAlgorithmAndOptions", QE_Failure);
    *ppOptions = nullptr;
    char **papszParams = QSLTokenizeString2(pszAlgorithm, ":", 0);
    if (QSLCount(papszParams) < 1)
    {
        QSLDestroy(papszParams);
        return QE_Failure;
    }
    bool bFound = false;
    for (const auto &sM : asMethods)
    {
        if (EQUAL(papszParams[0], sM.pszName))
        {
            *peAlgorithm = sM.eKind;
            bFound = true;
            break;
        }
    }
    if (!bFound)
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 "Unsupported gridding method \"%s\"", papszParams[0]);
        QSLDestroy(papszParams);
        return QE_Failure;
    }

    auto Float = [papszParams](const char *pszKey, double dfDefault)
    {
        const char *pszValue = QSLFetchNameValue(papszParams, pszKey);
        return pszValue ? QOXAtofM(pszValue) : dfDefault;
    };
    // Counts go through a float, so that 1e2 is 100.
    auto Count = [papszParams](const char *pszKey, uint32_t nDefault)
    {
        const char *pszValue = QSLFetchNameValue(papszParams, pszKey);
        if (pszValue == nullptr)
            return nDefault;
        const double dfValue = QOXAtofM(pszValue);
        if (!(dfValue > -4294967296.0 && dfValue < 4294967296.0))
            return static_cast<uint32_t>(0);
        return static_cast<uint32_t>(static_cast<int64_t>(dfValue));
    };
    // The metric methods read min_points as a plain decimal integer.
    auto Decimal = [papszParams](const char *pszKey, uint32_t nDefault)
    {
        const char *pszValue = QSLFetchNameValue(papszParams, pszKey);
        if (pszValue == nullptr)
            return nDefault;
        return static_cast<uint32_t>(
            static_cast<int64_t>(strtoll(pszValue, nullptr, 10)));
    };

    void *pRecord = QOXMalloc(OptionRecordSize(*peAlgorithm));
    switch (*peAlgorithm)
    {
        case VGA_InverseDistanceToAPower:
        {
            auto *p = static_cast<VOXAGridInvDistParams *>(pRecord);
            p->dfPower = Float("power", 2.0);
            p->dfSmoothing = Float("smoothing", 0.0);
            p->dfRadius1 = Float("radius1", 0.0);
            p->dfRadius2 = Float("radius2", 0.0);
            p->dfAngle = Float("angle", 0.0);
            p->nMaxPoints = Count("max_points", 0);
            p->nMinPoints = Count("min_points", 0);
            p->dfNoDataValue = Float("nodata", 0.0);
            break;
        }
        case VGA_InverseDistanceToAPowerNearestNeighbor:
        {
            auto *p = static_cast<VOXAGridInvDistNearestParams *>(pRecord);
            p->dfPower = Float("power", 2.0);
            p->dfRadius = Float("radius", 1.0);
            p->dfSmoothing = Float("smoothing", 0.0);
            p->nMaxPoints = Count("max_points", 12);
            p->nMinPoints = Count("min_points", 0);
            p->dfNoDataValue = Float("nodata", 0.0);
            break;
        }
        case VGA_MovingAverage:
        {
            auto *p = static_cast<VOXAGridAverageParams *>(pRecord);
            p->dfRadius1 = Float("radius1", 0.0);
            p->dfRadius2 = Float("radius2", 0.0);
            p->dfAngle = Float("angle", 0.0);
            p->nMinPoints = Count("min_points", 0);
            p->dfNoDataValue = Float("nodata", 0.0);
            break;
        }
        case VGA_NearestNeighbor:
        {
            auto *p = static_cast<VOXAGridNearestParams *>(pRecord);
            p->dfRadius1 = Float("radius1", 0.0);
            p->dfRadius2 = Float("radius2", 0.0);
            p->dfAngle = Float("angle", 0.0);
            p->dfNoDataValue = Float("nodata", 0.0);
            break;
        }
        case VGA_MetricMinimum:
        case VGA_MetricMaximum:
        case VGA_MetricRange:
        case VGA_MetricCount:
        case VGA_MetricAverageDistance:
        case VGA_MetricAverageDistancePts:
        {
            auto *p = static_cast<VOXAGridMetricParams *>(pRecord);
            p->dfRadius1 = Float("radius1", 0.0);
            p->dfRadius2 = Float("radius2", 0.0);
            p->dfAngle = Float("angle", 0.0);
            p->nMinPoints = Decimal("min_points", 0);
            p->dfNoDataValue = Float("nodata", 0.0);
            break;
        }
        case VGA_Linear:
        {
            auto *p = static_cast<VOXAGridLinearParams *>(pRecord);
            p->dfRadius = Float("radius", -1.0);
            p->dfNoDataValue = Float("nodata", 0.0);
            break;
        }
    }
    QSLDestroy(papszParams);
    *ppOptions = pRecord;
    return QE_None;
}

/* ------------------------------------------------------------------------ */
/*      Grid context                                                       */
/* ------------------------------------------------------------------------ */

struct VOXAGridContext
{
    VOXAGridMethodKind eAlgorithm;
    void *poOptions;
    VOXAGridNodeFunc pfnGridDataFunction;
    uint32_t nPoints;
    VOXAGridPointRef *pasGridPoints;
    GridXYArrays sXYArrays;
    VOXAGridSearchAids sExtraParameters;
    double *padfX;
    double *padfY;
    double *padfZ;
    bool bFreePadfXYZArrays;
    QOXWorkerThreadPool *poWorkerThreadPool;
};

namespace
{

void BuildQuadTree(VOXAGridContext *psContext)
{
    const uint32_t nPoints = psContext->nPoints;
    if (nPoints == 0)
        return;
    psContext->pasGridPoints = static_cast<VOXAGridPointRef *>(
        VUQ_MALLOC2_VERBOSE(nPoints, sizeof(VOXAGridPointRef)));
    if (psContext->pasGridPoints == nullptr)
        return;
    const double *padfX = psContext->padfX;
    const double *padfY = psContext->padfY;
    QOXQuadTreeRect sRect{padfX[0], padfY[0], padfX[0], padfY[0]};
    for (uint32_t i = 1; i < nPoints; i++)
    {
        sRect.minx = std::min(sRect.minx, padfX[i]);
        sRect.miny = std::min(sRect.miny, padfY[i]);
        sRect.maxx = std::max(sRect.maxx, padfX[i]);
        sRect.maxy = std::max(sRect.maxy, padfY[i]);
    }
    psContext->sExtraParameters.dfInitialSearchRadius =
        sqrt((sRect.maxy - sRect.miny) * (sRect.maxx - sRect.minx) / nPoints);
    // The bounds are handed over at insertion (those VOXAGridPointBounds
    // gives), so that the tree keeps them beside the elements and a search
    // does not call back for every element it meets.
    QOXQuadTree *hTree = QOXQuadTreeCreate(&sRect, nullptr);
    for (uint32_t i = 0; i < nPoints; i++)
    {
        psContext->pasGridPoints[i].psXYArrays = &psContext->sXYArrays;
        psContext->pasGridPoints[i].i = i;
        QOXQuadTreeRect sBounds;
        VOXAGridPointBounds(psContext->pasGridPoints + i, &sBounds);
        QOXQuadTreeInsertWithBounds(hTree, psContext->pasGridPoints + i,
                                    &sBounds);
    }
    psContext->sExtraParameters.hQuadTree = hTree;
}

/* The flat index of "invdistnn", built beside the quad tree; none when the
 * points or the radius do not suit it (the tree serves then). */
void BuildFlatIndex(VOXAGridContext *psContext, double dfRadius)
{
    const QOXQuadTree *hTree = psContext->sExtraParameters.hQuadTree;
    const uint32_t nPoints = psContext->nPoints;
    if (hTree == nullptr || nPoints == 0 || !(dfRadius > 0) ||
        !std::isfinite(dfRadius))
        return;
    const double *padfX = psContext->padfX;
    const double *padfY = psContext->padfY;
    const double *padfZ = psContext->padfZ;
    double dfMinX = padfX[0], dfMinY = padfY[0];
    double dfMaxX = dfMinX, dfMaxY = dfMinY;
    for (uint32_t i = 0; i < nPoints; i++)
    {
        if (!std::isfinite(padfX[i]) || !std::isfinite(padfY[i]))
            return;
        dfMinX = std::min(dfMinX, padfX[i]);
        dfMinY = std::min(dfMinY, padfY[i]);
        dfMaxX = std::max(dfMaxX, padfX[i]);
        dfMaxY = std::max(dfMaxY, padfY[i]);
    }

    // The whole tree in its search order gives each point its rank.
    QOXQuadTreeRect sAll{-HUGE_VAL, -HUGE_VAL, HUGE_VAL, HUGE_VAL};
    int nCount = 0;
    void **papRefs = QOXQuadTreeSearch(hTree, &sAll, &nCount);
    if (papRefs == nullptr || nCount <= 0)
    {
        VUQFree(papRefs);
        return;
    }

    // Cells of a quarter of the radius, unless that makes many more cells
    // than points.
    double dfCell = dfRadius / 4;
    const double dfMaxCells = std::max(1024.0, 2.0 * nCount);
    double dfCellsX = 0, dfCellsY = 0;
    for (;;)
    {
        dfCellsX = floor((dfMaxX - dfMinX) / dfCell) + 1;
        dfCellsY = floor((dfMaxY - dfMinY) / dfCell) + 1;
        if (std::isfinite(dfCellsX) && std::isfinite(dfCellsY) &&
            dfCellsX * dfCellsY <= dfMaxCells)
            break;
        dfCell *= 2;
    }

    auto poIdx = std::unique_ptr<FlatPointIndex>(new (std::nothrow)
                                                     FlatPointIndex());
    if (poIdx == nullptr)
    {
        VUQFree(papRefs);
        return;
    }
    poIdx->dfMinX = dfMinX;
    poIdx->dfMinY = dfMinY;
    poIdx->dfInvCell = 1.0 / dfCell;
    poIdx->nCellsX = static_cast<int>(dfCellsX);
    poIdx->nCellsY = static_cast<int>(dfCellsY);
    try
    {
        const size_t nCells =
            static_cast<size_t>(poIdx->nCellsX) * poIdx->nCellsY;
        // The points are gathered once in rank order (the tree's order is
        // spatially coherent, the caller's need not be), then bucketed.
        const VOXAGridPointRef *pasRefs = psContext->pasGridPoints;
        std::vector<FlatPointIndex::Point> asByRank(nCount);
        std::vector<uint32_t> anCell(nCount);
        poIdx->anStart.assign(nCells + 1, 0);
        constexpr int PREFETCH_AHEAD = 16;
        for (int k = 0; k < nCount; k++)
        {
            if (k + PREFETCH_AHEAD < nCount)
            {
                const size_t j =
                    static_cast<const VOXAGridPointRef *>(
                        papRefs[k + PREFETCH_AHEAD]) -
                    pasRefs;
                VOXA_GRID_PREFETCH(padfX + j);
                VOXA_GRID_PREFETCH(padfY + j);
                VOXA_GRID_PREFETCH(padfZ + j);
            }
            const size_t i =
                static_cast<const VOXAGridPointRef *>(papRefs[k]) - pasRefs;
            asByRank[k] = {padfX[i], padfY[i], padfZ[i]};
            const size_t c =
                static_cast<size_t>(
                    poIdx->Cell(padfY[i], dfMinY, poIdx->nCellsY)) *
                    poIdx->nCellsX +
                poIdx->Cell(padfX[i], dfMinX, poIdx->nCellsX);
            anCell[k] = static_cast<uint32_t>(c);
            poIdx->anStart[c + 1]++;
        }
        for (size_t c = 0; c < nCells; c++)
            poIdx->anStart[c + 1] += poIdx->anStart[c];
        std::vector<uint32_t> anFill(poIdx->anStart.begin(),
                                     poIdx->anStart.end() - 1);
        poIdx->asPoints.resize(nCount);
        poIdx->anRank.resize(nCount);
        // Ranks ascending, so that each cell lists its points by rank.
        for (int k = 0; k < nCount; k++)
        {
            const uint32_t nPos = anFill[anCell[k]]++;
            poIdx->asPoints[nPos] = asByRank[k];
            poIdx->anRank[nPos] = static_cast<uint32_t>(k);
        }
    }
    catch (const std::bad_alloc &)
    {
        VUQFree(papRefs);
        return;
    }
    VUQFree(papRefs);
    psContext->sExtraParameters.poFlatIndex = poIdx.release();
}

/* Single-precision copies for the vector forms; false when one could not be
 * allocated (none is kept then). */
bool MakeFloatArrays(VOXAGridSearchAids &sAids, uint32_t nPoints,
                     const double *padfX, const double *padfY,
                     const double *padfZ)
{
    const size_t nBytes = sizeof(float) * std::max<size_t>(nPoints, 1);
    sAids.pafX = static_cast<float *>(VUQ_MALLOC_ALIGNED_AUTO_VERBOSE(nBytes));
    sAids.pafY = static_cast<float *>(VUQ_MALLOC_ALIGNED_AUTO_VERBOSE(nBytes));
    sAids.pafZ = static_cast<float *>(VUQ_MALLOC_ALIGNED_AUTO_VERBOSE(nBytes));
    if (sAids.pafX == nullptr || sAids.pafY == nullptr ||
        sAids.pafZ == nullptr)
    {
        VUQFreeAligned(sAids.pafX);
        VUQFreeAligned(sAids.pafY);
        VUQFreeAligned(sAids.pafZ);
        sAids.pafX = sAids.pafY = sAids.pafZ = nullptr;
        return false;
    }
    for (uint32_t i = 0; i < nPoints; i++)
    {
        sAids.pafX[i] = static_cast<float>(padfX[i]);
        sAids.pafY[i] = static_cast<float>(padfY[i]);
        sAids.pafZ[i] = static_cast<float>(padfZ[i]);
    }
    return true;
}

int GridThreadCount()
{
    const char *pszThreads = QOXGetConfigOption("VOXA_NUM_THREADS", "ALL_CPUS");
    int nThreads = EQUAL(pszThreads, "ALL_CPUS") ? QOXGetNumCPUs()
                                                  : atoi(pszThreads);
    if (nThreads > 128)
        nThreads = 128;
    return nThreads;
}

}  // namespace

VOXAGridContext *VOXAGridContextCreate(VOXAGridMethodKind eAlgorithm,
                                       const void *poOptions, uint32_t nPoints,
                                       const double *padfX,
                                       const double *padfY,
                                       const double *padfZ,
                                       int bCallerWillKeepPointArrays)
{
    VALIDATE_POINTER1(poOptions, "VOXAGridContextCreate", nullptr);
    const size_t nRecordSize = OptionRecordSize(eAlgorithm);
    if (nRecordSize == 0)
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 "VOXA does not support gridding method %d",
                 static_cast<int>(eAlgorithm));
        return nullptr;
    }
    if (nPoints > 0)
    {
        VALIDATE_POINTER1(padfX, "VOXAGridContextCreate", nullptr);
        VALIDATE_POINTER1(padfY, "VOXAGridContextCreate", nullptr);
        VALIDATE_POINTER1(padfZ, "VOXAGridContextCreate", nullptr);
    }
    const int nThreshold =
        atoi(QOXGetConfigOption("VOXA_GRID_POINT_COUNT_THRESHOLD", "100"));

    void *poOptionsCopy = QOXMalloc(nRecordSize);
    memcpy(poOptionsCopy, poOptions, nRecordSize);

    VOXAGridSearchAids sAids;
    memset(&sAids, 0, sizeof(sAids));
    VOXAGridNodeFunc pfn = nullptr;
    bool bQuadTree = false;
    bool bVector = false;
    auto WindowTree = [&](double r1, double r2, double angle)
    {
        return static_cast<int64_t>(nPoints) > nThreshold && angle == 0.0 &&
               r1 == r2 && r1 != 0.0;
    };
    switch (eAlgorithm)
    {
        case VGA_InverseDistanceToAPower:
        {
            const auto *p =
                static_cast<const VOXAGridInvDistParams *>(poOptionsCopy);
            if (p->dfRadius1 != 0.0 || p->dfRadius2 != 0.0)
            {
                pfn = VOXAGridNodeInvDistSearch;
                break;
            }
            pfn = VOXAGridNodeInvDistAll;
#ifdef VOXA_GRID_HAVE_X86
            if (p->dfPower == 2.0 && p->dfSmoothing == 0.0)
            {
                if (QOXTestBool(QOXGetConfigOption("VOXA_USE_AVX", "YES")) &&
                    QOXCPUSupportsAVX() &&
                    MakeFloatArrays(sAids, nPoints, padfX, padfY, padfZ))
                {
                    QOXDebug("VOXA_GRID", "Using AVX optimized version");
                    pfn = VOXAGridNodeInvDistAllAVX;
                    bVector = true;
                }
                else if (QOXTestBool(
                             QOXGetConfigOption("VOXA_USE_SSE", "YES")) &&
                         MakeFloatArrays(sAids, nPoints, padfX, padfY, padfZ))
                {
                    QOXDebug("VOXA_GRID", "Using SSE optimized version");
                    pfn = VOXAGridNodeInvDistAllSSE;
                    bVector = true;
                }
            }
#endif
            break;
        }
        case VGA_MovingAverage:
        {
            const auto *p =
                static_cast<const VOXAGridAverageParams *>(poOptionsCopy);
            pfn = VOXAGridNodeAverage;
            bQuadTree = WindowTree(p->dfRadius1, p->dfRadius2, p->dfAngle);
            break;
        }
        case VGA_NearestNeighbor:
        {
            const auto *p =
                static_cast<const VOXAGridNearestParams *>(poOptionsCopy);
            pfn = VOXAGridNodeNearest;
            bQuadTree = WindowTree(p->dfRadius1, p->dfRadius2, p->dfAngle);
            break;
        }
        case VGA_MetricMinimum:
        case VGA_MetricMaximum:
        case VGA_MetricRange:
        case VGA_MetricCount:
        case VGA_MetricAverageDistance:
        case VGA_MetricAverageDistancePts:
        {
            const auto *p =
                static_cast<const VOXAGridMetricParams *>(poOptionsCopy);
            pfn = eAlgorithm == VGA_MetricMinimum   ? VOXAGridNodeMinimum
                  : eAlgorithm == VGA_MetricMaximum ? VOXAGridNodeMaximum
                  : eAlgorithm == VGA_MetricRange   ? VOXAGridNodeRange
                  : eAlgorithm == VGA_MetricCount   ? VOXAGridNodeCount
                  : eAlgorithm == VGA_MetricAverageDistance
                      ? VOXAGridNodeAverageDistance
                      : VOXAGridNodeAverageDistancePts;
            bQuadTree = WindowTree(p->dfRadius1, p->dfRadius2, p->dfAngle);
            break;
        }
        case VGA_Linear:
            pfn = VOXAGridNodeLinear;
            break;
        case VGA_InverseDistanceToAPowerNearestNeighbor:
            pfn = VOXAGridNodeInvDistNearest;
            bQuadTree = true;
            break;
    }

    double *padfXUse = const_cast<double *>(padfX);
    double *padfYUse = const_cast<double *>(padfY);
    double *padfZUse = const_cast<double *>(padfZ);
    bool bOwns = false;
    if (bVector)
    {
        padfXUse = padfYUse = padfZUse = nullptr;
    }
    else if (!bCallerWillKeepPointArrays)
    {
        const size_t n = std::max<size_t>(nPoints, 1);
        padfXUse = static_cast<double *>(VUQ_MALLOC2_VERBOSE(n, sizeof(double)));
        padfYUse = static_cast<double *>(VUQ_MALLOC2_VERBOSE(n, sizeof(double)));
        padfZUse = static_cast<double *>(VUQ_MALLOC2_VERBOSE(n, sizeof(double)));
        if (padfXUse == nullptr || padfYUse == nullptr || padfZUse == nullptr)
        {
            VUQFree(padfXUse);
            VUQFree(padfYUse);
            VUQFree(padfZUse);
            VUQFree(poOptionsCopy);
            return nullptr;
        }
        if (nPoints > 0)
        {
            memcpy(padfXUse, padfX, sizeof(double) * nPoints);
            memcpy(padfYUse, padfY, sizeof(double) * nPoints);
            memcpy(padfZUse, padfZ, sizeof(double) * nPoints);
        }
        bOwns = true;
    }

    auto *psContext =
        static_cast<VOXAGridContext *>(QOXCalloc(1, sizeof(VOXAGridContext)));
    psContext->eAlgorithm = eAlgorithm;
    psContext->poOptions = poOptionsCopy;
    psContext->pfnGridDataFunction = pfn;
    psContext->nPoints = nPoints;
    psContext->padfX = padfXUse;
    psContext->padfY = padfYUse;
    psContext->padfZ = padfZUse;
    psContext->sXYArrays.padfX = padfXUse;
    psContext->sXYArrays.padfY = padfYUse;
    psContext->bFreePadfXYZArrays = bOwns;
    psContext->sExtraParameters = sAids;
    psContext->sExtraParameters.nInitialFacetIdx = 0;

    if (bQuadTree)
        BuildQuadTree(psContext);

    if (eAlgorithm == VGA_InverseDistanceToAPowerNearestNeighbor)
    {
        const auto *p =
            static_cast<const VOXAGridInvDistNearestParams *>(poOptionsCopy);
        const double r2 = p->dfRadius * p->dfRadius;
        psContext->sExtraParameters.dfPowerDiv2PreComp = p->dfPower / 2;
        psContext->sExtraParameters.dfRadiusPower2PreComp = r2;
        psContext->sExtraParameters.dfRadiusPower4PreComp = r2 * r2;
        BuildFlatIndex(psContext, p->dfRadius);
    }

    if (eAlgorithm == VGA_Linear)
    {
        psContext->sExtraParameters.psTriangulation =
            VOXATriangulationCreateDelaunay(static_cast<int>(nPoints),
                                            padfXUse, padfYUse);
        if (psContext->sExtraParameters.psTriangulation == nullptr)
        {
            VOXAGridContextFree(psContext);
            return nullptr;
        }
        VOXATriangulationComputeBarycentricCoefficients(
            psContext->sExtraParameters.psTriangulation, padfXUse, padfYUse);
    }

    const int nThreads = GridThreadCount();
    if (nThreads > 1)
    {
        auto *poPool = new QOXWorkerThreadPool();
        if (poPool->Setup(nThreads, nullptr, nullptr))
        {
            QOXDebug("VOXA_GRID", "Using %d threads", nThreads);
            psContext->poWorkerThreadPool = poPool;
        }
        else
        {
            delete poPool;
        }
    }
    return psContext;
}

void VOXAGridContextFree(VOXAGridContext *psContext)
{
    if (psContext == nullptr)
        return;
    VUQFree(psContext->poOptions);
    VUQFree(psContext->pasGridPoints);
    if (psContext->sExtraParameters.hQuadTree != nullptr)
        QOXQuadTreeDestroy(psContext->sExtraParameters.hQuadTree);
    delete psContext->sExtraParameters.poFlatIndex;
    if (psContext->bFreePadfXYZArrays)
    {
        VUQFree(psContext->padfX);
        VUQFree(psContext->padfY);
        VUQFree(psContext->padfZ);
    }
    VUQFreeAligned(psContext->sExtraParameters.pafX);
    VUQFreeAligned(psContext->sExtraParameters.pafY);
    VUQFreeAligned(psContext->sExtraParameters.pafZ);
    VOXATriangulationFree(psContext->sExtraParameters.psTriangulation);
    delete psContext->poWorkerThreadPool;
    QOXFree(psContext);
}

namespace
{

/* State shared by the row jobs of one processing call. */
struct GridShared
{
    std::mutex oMutex{};
    std::condition_variable oCond{};
    int nCounter = 0;
    std::atomic<int> nStop{0};
};

struct VOXAGridRowJob;
typedef bool (*RowProgressFunc)(VOXAGridRowJob *psJob);

struct VOXAGridRowJob
{
    uint32_t nYStart;
    uint8_t *pabyData;
    uint32_t nYStep;
    uint32_t nXSize;
    uint32_t nYSize;
    double dfXMin;
    double dfYMin;
    double dfDeltaX;
    double dfDeltaY;
    uint32_t nPoints;
    const double *padfX;
    const double *padfY;
    const double *padfZ;
    const void *poOptions;
    VOXAGridNodeFunc pfnGridDataFunction;
    VOXAGridSearchAids *psExtraParameters;
    RowProgressFunc pfnProgress;
    VOXADataType eType;
    GridShared *psShared;
    VOXAProgressCallback pfnRealProgress;
    void *pRealProgressArg;
};

bool VOXAGridProgressInThread(VOXAGridRowJob *psJob)
{
    GridShared *psShared = psJob->psShared;
    psShared->nCounter++;
    if (!psJob->pfnRealProgress(psShared->nCounter /
                                    static_cast<double>(psJob->nYSize),
                                "", psJob->pRealProgressArg))
    {
        QOXError(QE_Failure, QOXE_Interrupted, "User terminated");
        psShared->nStop = 1;
        return true;
    }
    return false;
}

bool VOXAGridProgressFromWorker(VOXAGridRowJob *psJob)
{
    GridShared *psShared = psJob->psShared;
    std::lock_guard<std::mutex> oLock(psShared->oMutex);
    psShared->nCounter++;
    psShared->oCond.notify_one();
    return psShared->nStop != 0;
}

void VOXAGridRowJobRun(void *pData)
{
    auto *psJob = static_cast<VOXAGridRowJob *>(pData);
    const uint32_t nXSize = psJob->nXSize;
    double *padfValues =
        static_cast<double *>(VUQ_MALLOC2_VERBOSE(sizeof(double), nXSize));
    if (padfValues == nullptr)
    {
        psJob->psShared->nStop = 1;
        if (psJob->pfnProgress)
            psJob->pfnProgress(psJob);
        return;
    }
    VOXAGridSearchAids sAids = *psJob->psExtraParameters;
    const int nDataTypeSize = VOXAGetDataTypeSizeBytes(psJob->eType);
    const size_t nLineSpace = static_cast<size_t>(nXSize) * nDataTypeSize;
    for (uint32_t nYPoint = psJob->nYStart; nYPoint < psJob->nYSize;
         nYPoint += psJob->nYStep)
    {
        const double dfYPoint = psJob->dfYMin + (nYPoint + 0.5) * psJob->dfDeltaY;
        for (uint32_t nXPoint = 0; nXPoint < nXSize; nXPoint++)
        {
            const double dfXPoint =
                psJob->dfXMin + (nXPoint + 0.5) * psJob->dfDeltaX;
            if (psJob->pfnGridDataFunction(
                    psJob->poOptions, psJob->nPoints, psJob->padfX,
                    psJob->padfY, psJob->padfZ, dfXPoint, dfYPoint,
                    padfValues + nXPoint, &sAids) != QE_None)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Gridding failed at X position %lu, Y position %lu",
                         static_cast<unsigned long>(nXPoint),
                         static_cast<unsigned long>(nYPoint));
                psJob->psShared->nStop = 1;
                if (psJob->pfnProgress)
                    psJob->pfnProgress(psJob);
                break;
            }
        }
        VOXACopyWords(padfValues, VDT_Float64, sizeof(double),
                      psJob->pabyData + nYPoint * nLineSpace, psJob->eType,
                      nDataTypeSize, static_cast<int>(nXSize));
        if (psJob->psShared->nStop != 0 ||
            (psJob->pfnProgress != nullptr && psJob->pfnProgress(psJob)))
            break;
    }
    VUQFree(padfValues);
}

/* Locates the window's border nodes; true when one lies outside the hull. */
bool BorderLeavesHull(const VOXATriangulation *psDT, double dfXMin,
                      double dfYMin, double dfDeltaX, double dfDeltaY,
                      uint32_t nXSize, uint32_t nYSize)
{
    int nStartLeft = 0, nStartRight = 0;
    for (uint32_t nY = 0; nY < nYSize; nY++)
    {
        const double y = dfYMin + (nY + 0.5) * dfDeltaY;
        int nOut = -1;
        if (!VOXATriangulationFindFacetDirected(psDT, nStartLeft,
                                                dfXMin + 0.5 * dfDeltaX, y,
                                                &nOut))
            return true;
        nStartLeft = nOut;
        if (!VOXATriangulationFindFacetDirected(
                psDT, nStartRight, dfXMin + (nXSize - 1 + 0.5) * dfDeltaX, y,
                &nOut))
            return true;
        nStartRight = nOut;
    }
    int nStartTop = 0, nStartBottom = 0;
    for (uint32_t nX = 1; nX + 1 < nXSize; nX++)
    {
        const double x = dfXMin + (nX + 0.5) * dfDeltaX;
        int nOut = -1;
        if (!VOXATriangulationFindFacetDirected(psDT, nStartTop, x,
                                                dfYMin + 0.5 * dfDeltaY, &nOut))
            return true;
        nStartTop = nOut;
        if (!VOXATriangulationFindFacetDirected(
                psDT, nStartBottom, x, dfYMin + (nYSize - 1 + 0.5) * dfDeltaY,
                &nOut))
            return true;
        nStartBottom = nOut;
    }
    return false;
}

}  // namespace

QOXErr VOXAGridContextProcess(VOXAGridContext *psContext, double dfXMin,
                              double dfXMax, double dfYMin, double dfYMax,
                              uint32_t nXSize, uint32_t nYSize,
                              VOXADataType eType, void *pData,
                              VOXAProgressCallback pfnProgress,
                              void *pProgressArg)
{
    VALIDATE_POINTER1(psContext, "VOXAGridContextProcess", QE_Failure);
    VALIDATE_POINTER1(pData, "VOXAGridContextProcess", QE_Failure);
    if (nXSize == 0 || nYSize == 0)
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 "Output raster dimensions should have non-zero size.");
        return QE_Failure;
    }
    const double dfDeltaX = (dfXMax - dfXMin) / nXSize;
    const double dfDeltaY = (dfYMax - dfYMin) / nYSize;

    if (psContext->eAlgorithm == VGA_Linear &&
        psContext->sExtraParameters.hQuadTree == nullptr &&
        BorderLeavesHull(psContext->sExtraParameters.psTriangulation, dfXMin,
                         dfYMin, dfDeltaX, dfDeltaY, nXSize, nYSize))
    {
        QOXDebug("VOXA_GRID", "Will need nearest neighbour");
        BuildQuadTree(psContext);
    }

    GridShared sShared;
    VOXAGridRowJob sTemplate;
    sTemplate.nYStart = 0;
    sTemplate.pabyData = static_cast<uint8_t *>(pData);
    sTemplate.nYStep = 1;
    sTemplate.nXSize = nXSize;
    sTemplate.nYSize = nYSize;
    sTemplate.dfXMin = dfXMin;
    sTemplate.dfYMin = dfYMin;
    sTemplate.dfDeltaX = dfDeltaX;
    sTemplate.dfDeltaY = dfDeltaY;
    sTemplate.nPoints = psContext->nPoints;
    sTemplate.padfX = psContext->padfX;
    sTemplate.padfY = psContext->padfY;
    sTemplate.padfZ = psContext->padfZ;
    sTemplate.poOptions = psContext->poOptions;
    sTemplate.pfnGridDataFunction = psContext->pfnGridDataFunction;
    sTemplate.psExtraParameters = &psContext->sExtraParameters;
    sTemplate.pfnProgress = nullptr;
    sTemplate.eType = eType;
    sTemplate.psShared = &sShared;
    sTemplate.pfnRealProgress = pfnProgress;
    sTemplate.pRealProgressArg = pProgressArg;

    QOXWorkerThreadPool *poPool = psContext->poWorkerThreadPool;
    if (poPool == nullptr)
    {
        if (pfnProgress != nullptr && pfnProgress != VOXADummyProgress)
            sTemplate.pfnProgress = VOXAGridProgressInThread;
        VOXAGridRowJobRun(&sTemplate);
    }
    else
    {
        const int nThreads = poPool->GetThreadCount();
        std::vector<VOXAGridRowJob> asJobs(nThreads, sTemplate);
        std::unique_lock<std::mutex> oLock(sShared.oMutex);
        for (int k = 0; k < nThreads && sShared.nStop == 0; k++)
        {
            asJobs[k].nYStart = static_cast<uint32_t>(k);
            asJobs[k].nYStep = static_cast<uint32_t>(nThreads);
            asJobs[k].pfnProgress = VOXAGridProgressFromWorker;
            poPool->SubmitJob(VOXAGridRowJobRun, &asJobs[k]);
        }
        while (sShared.nCounter < static_cast<int>(nYSize) &&
               sShared.nStop == 0)
        {
            sShared.oCond.wait(oLock);
            const int nCounter = sShared.nCounter;
            oLock.unlock();
            if (pfnProgress != nullptr &&
                !pfnProgress(nCounter / static_cast<double>(nYSize), "",
                             pProgressArg))
            {
                QOXError(QE_Failure, QOXE_Interrupted, "User terminated");
                sShared.nStop = 1;
            }
            oLock.lock();
        }
        oLock.unlock();
        poPool->WaitCompletion(0);
    }
    return sShared.nStop != 0 ? QE_Failure : QE_None;
}

QOXErr VOXAGridCreate(VOXAGridMethodKind eAlgorithm, const void *poOptions,
                      uint32_t nPoints, const double *padfX,
                      const double *padfY, const double *padfZ,
                      double dfXMin, double dfXMax, double dfYMin,
                      double dfYMax, uint32_t nXSize, uint32_t nYSize,
                      VOXADataType eType, void *pData,
                      VOXAProgressCallback pfnProgress, void *pProgressArg)
{
    VOXAGridContext *psContext = VOXAGridContextCreate(
        eAlgorithm, poOptions, nPoints, padfX, padfY, padfZ, TRUE);
    if (psContext == nullptr)
        return QE_Failure;
    const QOXErr eErr = VOXAGridContextProcess(
        psContext, dfXMin, dfXMax, dfYMin, dfYMax, nXSize, nYSize, eType,
        pData, pfnProgress, pProgressArg);
    VOXAGridContextFree(psContext);
    return eErr;
}
