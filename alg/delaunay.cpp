/*
 * delaunay.cpp: Delaunay triangulation of 2D points through qhull's
 * reentrant interface, barycentric coefficients per triangle and point
 * location by a directed walk with a brute-force fallback.
 */
#include "voxa_grid.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C"
{
#include <libqhull_r/libqhull_r.h>
}

int VOXAHasTriangulation(void)
{
    return 1;
}

VOXATriangulation *VOXATriangulationCreateDelaunay(int nPoints,
                                                   const double *padfX,
                                                   const double *padfY)
{
    if (nPoints < 0)
        nPoints = 0;
    coordT *pafPoints = static_cast<coordT *>(
        VUQ_MALLOC2_VERBOSE(2 * sizeof(coordT), nPoints > 0 ? nPoints : 1));
    if (pafPoints == nullptr)
        return nullptr;
    for (int i = 0; i < nPoints; i++)
    {
        pafPoints[2 * i] = padfX[i];
        pafPoints[2 * i + 1] = padfY[i];
    }

    // qhull wants a C stream for its messages; a temporary file only
    // swallows them.
    FILE *fpErr = stderr;
    std::string osTmpFile;
    if (QOXTestBool(QOXGetConfigOption("QHULL_LOG_TO_TEMP_FILE", "NO")))
    {
        osTmpFile = QOXGenerateTempFilename(nullptr);
        FILE *fp = fopen(osTmpFile.c_str(), "wb");
        if (fp != nullptr)
            fpErr = fp;
        else
            osTmpFile.clear();
    }

    qhT sQh;
    qhT *qh = &sQh;
    qh_zero(qh, fpErr);
    char szCmd[] = "qhull d Qbb Qc Qz Qt";
    const int nRet = qh_new_qhull(qh, 2, nPoints, pafPoints, FALSE, szCmd,
                                  nullptr, fpErr);

    VOXATriangulation *psDT = nullptr;
    if (nRet != 0)
    {
        QOXError(QE_Failure, QOXE_Generic, "Delaunay triangulation failed");
    }
    else
    {
        std::vector<int> anMap(qh->facet_id, -1);
        int nFacets = 0;
        bool bOK = true;
        facetT *facet;
        FORALLfacets
        {
            if (facet->upperdelaunay != qh->UPPERdelaunay)
                continue;
            const int nVert = qh_setsize(qh, facet->vertices);
            if (nVert != 3 || qh_setsize(qh, facet->neighbors) != 3)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Triangulation resulted in non triangular facet "
                         "%d: vertices=%d",
                         static_cast<int>(facet->id), nVert);
                bOK = false;
                break;
            }
            anMap[facet->id] = nFacets++;
        }
        if (bOK)
        {
            psDT = static_cast<VOXATriangulation *>(
                QOXCalloc(1, sizeof(VOXATriangulation)));
            psDT->nFacets = nFacets;
            psDT->pasFacets = static_cast<VOXATriangulationFacet *>(
                VUQ_MALLOC2_VERBOSE(sizeof(VOXATriangulationFacet),
                                    nFacets > 0 ? nFacets : 1));
            if (psDT->pasFacets == nullptr)
            {
                QOXFree(psDT);
                psDT = nullptr;
            }
            else
            {
                int iFacet = 0;
                FORALLfacets
                {
                    if (facet->upperdelaunay != qh->UPPERdelaunay)
                        continue;
                    VOXATriangulationFacet &sF = psDT->pasFacets[iFacet++];
                    vertexT *vertex, **vertexp;
                    int k = 0;
                    FOREACHvertex_(facet->vertices)
                    {
                        sF.anVertexIdx[k++] = qh_pointid(qh, vertex->point);
                    }
                    facetT *neighbor, **neighborp;
                    k = 0;
                    FOREACHneighbor_(facet)
                    {
                        sF.anNeighborIdx[k++] = anMap[neighbor->id];
                    }
                }
            }
        }
    }

    qh_freeqhull(qh, !qh_ALL);
    int nCurLong = 0, nTotLong = 0;
    qh_memfreeshort(qh, &nCurLong, &nTotLong);
    QOXFree(pafPoints);
    if (fpErr != stderr)
    {
        fclose(fpErr);
        VUQUnlink(osTmpFile.c_str());
    }
    return psDT;
}

int VOXATriangulationComputeBarycentricCoefficients(VOXATriangulation *psDT,
                                                    const double *padfX,
                                                    const double *padfY)
{
    VALIDATE_POINTER1(psDT, "VOXATriangulationComputeBarycentricCoefficients",
                      0);
    if (psDT->pasFacetCoefficients != nullptr)
        return 1;
    psDT->pasFacetCoefficients = static_cast<VOXATriangulationCoefficients *>(
        VUQ_MALLOC2_VERBOSE(sizeof(VOXATriangulationCoefficients),
                            psDT->nFacets > 0 ? psDT->nFacets : 1));
    if (psDT->pasFacetCoefficients == nullptr)
        return 0;
    for (int i = 0; i < psDT->nFacets; i++)
    {
        const VOXATriangulationFacet &sF = psDT->pasFacets[i];
        VOXATriangulationCoefficients &sC = psDT->pasFacetCoefficients[i];
        const double x1 = padfX[sF.anVertexIdx[0]];
        const double y1 = padfY[sF.anVertexIdx[0]];
        const double x2 = padfX[sF.anVertexIdx[1]];
        const double y2 = padfY[sF.anVertexIdx[1]];
        const double x3 = padfX[sF.anVertexIdx[2]];
        const double y3 = padfY[sF.anVertexIdx[2]];
        const double dfDet = (y2 - y3) * (x1 - x3) + (x3 - x2) * (y1 - y3);
        if (std::fabs(dfDet) < 1e-5)
        {
            sC = VOXATriangulationCoefficients{0, 0, 0, 0, 0, 0};
            continue;
        }
        sC.dfMul1X = (y2 - y3) / dfDet;
        sC.dfMul1Y = (x3 - x2) / dfDet;
        sC.dfMul2X = (y3 - y1) / dfDet;
        sC.dfMul2Y = (x1 - x3) / dfDet;
        sC.dfCstX = x3;
        sC.dfCstY = y3;
    }
    return 1;
}

namespace
{

constexpr double EPS_NEG = -1e-10;
constexpr double EPS_ONE = 1.0000000001;

inline bool IsDegenerate(const VOXATriangulationCoefficients &sC)
{
    return sC.dfMul1X == 0 && sC.dfMul1Y == 0 && sC.dfMul2X == 0 &&
           sC.dfMul2Y == 0;
}

inline void Barycentric(const VOXATriangulationCoefficients &sC, double dfX,
                        double dfY, double &l1, double &l2)
{
    l1 = (dfY - sC.dfCstY) * sC.dfMul1Y + (dfX - sC.dfCstX) * sC.dfMul1X;
    l2 = (dfY - sC.dfCstY) * sC.dfMul2Y + (dfX - sC.dfCstX) * sC.dfMul2X;
}

bool CheckCoefficients(const VOXATriangulation *psDT)
{
    if (psDT->pasFacetCoefficients == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "VOXATriangulationComputeBarycentricCoefficients() should "
                 "be called before");
        return false;
    }
    return true;
}

}  // namespace

int VOXATriangulationComputeBarycentricCoordinates(
    const VOXATriangulation *psDT, int nFacetIdx, double dfX, double dfY,
    double *pdfL1, double *pdfL2, double *pdfL3)
{
    VALIDATE_POINTER1(psDT, "VOXATriangulationComputeBarycentricCoordinates",
                      0);
    if (!CheckCoefficients(psDT))
        return 0;
    const VOXATriangulationCoefficients &sC =
        psDT->pasFacetCoefficients[nFacetIdx];
    Barycentric(sC, dfX, dfY, *pdfL1, *pdfL2);
    *pdfL3 = 1 - *pdfL1 - *pdfL2;
    return 1;
}

int VOXATriangulationFindFacetBruteForce(const VOXATriangulation *psDT,
                                         double dfX, double dfY,
                                         int *panOutputFacetIdx)
{
    VALIDATE_POINTER1(psDT, "VOXATriangulationFindFacetBruteForce", 0);
    *panOutputFacetIdx = -1;
    if (!CheckCoefficients(psDT))
        return 0;
    for (int i = 0; i < psDT->nFacets; i++)
    {
        const VOXATriangulationCoefficients &sC =
            psDT->pasFacetCoefficients[i];
        if (IsDegenerate(sC))
            continue;
        const int *panN = psDT->pasFacets[i].anNeighborIdx;
        double l1, l2;
        Barycentric(sC, dfX, dfY, l1, l2);
        if (l1 < EPS_NEG)
        {
            if (panN[0] < 0)
            {
                *panOutputFacetIdx = i;
                return 0;
            }
            continue;
        }
        if (l1 > EPS_ONE)
            continue;
        if (l2 < EPS_NEG)
        {
            if (panN[1] < 0)
            {
                *panOutputFacetIdx = i;
                return 0;
            }
            continue;
        }
        if (l2 > EPS_ONE)
            continue;
        const double l3 = 1 - l1 - l2;
        if (l3 < EPS_NEG)
        {
            if (panN[2] < 0)
            {
                *panOutputFacetIdx = i;
                return 0;
            }
            continue;
        }
        if (l3 > EPS_ONE)
            continue;
        *panOutputFacetIdx = i;
        return 1;
    }
    return 0;
}

int VOXATriangulationFindFacetDirected(const VOXATriangulation *psDT,
                                       int nFacetIdx, double dfX, double dfY,
                                       int *panOutputFacetIdx)
{
    VALIDATE_POINTER1(psDT, "VOXATriangulationFindFacetDirected", 0);
    *panOutputFacetIdx = -1;
    if (!CheckCoefficients(psDT))
        return 0;
    const int nMaxIter = psDT->nFacets / 4 + 2;
    int nCur = nFacetIdx;
    for (int k = 0; k < nMaxIter && nCur >= 0 && nCur < psDT->nFacets; k++)
    {
        const VOXATriangulationCoefficients &sC =
            psDT->pasFacetCoefficients[nCur];
        if (IsDegenerate(sC))
            break;
        const int *panN = psDT->pasFacets[nCur].anNeighborIdx;
        double l1, l2;
        Barycentric(sC, dfX, dfY, l1, l2);
        int nNext;
        if (l1 < EPS_NEG)
            nNext = panN[0];
        else if (l2 < EPS_NEG)
            nNext = panN[1];
        else
        {
            const double l3 = 1 - l1 - l2;
            if (l3 < EPS_NEG)
                nNext = panN[2];
            else
            {
                if (l1 > EPS_ONE || l2 > EPS_ONE || l3 > EPS_ONE)
                    break;
                *panOutputFacetIdx = nCur;
                return 1;
            }
        }
        if (nNext < 0)
        {
            *panOutputFacetIdx = nCur;
            return 0;
        }
        nCur = nNext;
    }
    QOXDebug("VOXA", "Using brute force lookup");
    return VOXATriangulationFindFacetBruteForce(psDT, dfX, dfY,
                                                panOutputFacetIdx);
}

void VOXATriangulationFree(VOXATriangulation *psDT)
{
    if (psDT == nullptr)
        return;
    QOXFree(psDT->pasFacets);
    QOXFree(psDT->pasFacetCoefficients);
    QOXFree(psDT);
}
