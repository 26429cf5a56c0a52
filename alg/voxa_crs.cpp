/*
 * voxa_crs.cpp: the GCP polynomial transformer: bivariate polynomials of
 * order 1 to 3 fitted to ground control points by least squares, in both
 * directions, with an optional refinement that drops outliers.
 */
#include "voxa_alg_priv.h"
#include "voxa_gcp_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_minixml.h"
#include "qox_multiproc.h"
#include "qox_string.h"
#include "voxa_priv.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace
{

constexpr const char *GCP_CLASS_NAME = "VOXAGCPTransformer";
constexpr int MAXGCPORDER = 3;
constexpr int MAXCOEFS = 20;

/* Fit results. */
constexpr int MPARMERR = -3;
constexpr int MINTERR = -4;
constexpr int MMEMERR = -2;
constexpr int MNPTERR = 0;
constexpr int MUNSOLVABLE = -1;
constexpr int MSUCCESS = 1;

struct ControlPoints
{
    int count = 0;
    std::vector<double> e1{};  // inputs of the forward fit (pixel)
    std::vector<double> n1{};  // line
    std::vector<double> e2{};  // outputs (X)
    std::vector<double> n2{};  // Y
    std::vector<int> status{};
};

int CoefCount(int nOrder)
{
    return (nOrder + 1) * (nOrder + 2) / 2;
}

/* The polynomial terms in coefficient order. */
void Terms(double u, double v, double *padfTerms)
{
    padfTerms[0] = 1.0;
    padfTerms[1] = u;
    padfTerms[2] = v;
    padfTerms[3] = u * u;
    padfTerms[4] = u * v;
    padfTerms[5] = v * v;
    padfTerms[6] = u * u * u;
    padfTerms[7] = u * u * v;
    padfTerms[8] = u * v * v;
    padfTerms[9] = v * v * v;
}

int EvaluatePolynomial(double u, double v, double *pdfX, double *pdfY,
                       const double *padfCoefX, const double *padfCoefY,
                       int nOrder)
{
    if (nOrder < 1 || nOrder > MAXGCPORDER)
        return MPARMERR;
    double adfTerms[10];
    Terms(u, v, adfTerms);
    const int m = CoefCount(nOrder);
    double dfX = 0.0;
    double dfY = 0.0;
    for (int i = 0; i < m; ++i)
    {
        dfX += padfCoefX[i] * adfTerms[i];
        dfY += padfCoefY[i] * adfTerms[i];
    }
    *pdfX = dfX;
    *pdfY = dfY;
    return MSUCCESS;
}

/* Gauss-Jordan elimination with partial pivoting on an m x m row-major
 * matrix with two right-hand sides. */
int SolveMatrix(int m, std::vector<double> &M, std::vector<double> &a,
                std::vector<double> &b, double *E, double *N)
{
    auto At = [&M, m](int r, int c) -> double & { return M[static_cast<size_t>(r * m + c)]; };
    for (int i = 0; i < m; ++i)
    {
        int imark = i;
        double pivot = At(i, i);
        for (int i2 = i + 1; i2 < m; ++i2)
        {
            if (std::fabs(At(i2, i)) > std::fabs(pivot))
            {
                pivot = At(i2, i);
                imark = i2;
            }
        }
        if (pivot == 0.0)
            return MUNSOLVABLE;
        if (imark != i)
        {
            for (int j = 0; j < m; ++j)
                std::swap(At(imark, j), At(i, j));
            std::swap(a[static_cast<size_t>(imark)], a[static_cast<size_t>(i)]);
            std::swap(b[static_cast<size_t>(imark)], b[static_cast<size_t>(i)]);
        }
        for (int i2 = 0; i2 < m; ++i2)
        {
            if (i2 == i)
                continue;
            const double factor = At(i2, i) / pivot;
            for (int j = i; j < m; ++j)
                At(i2, j) -= factor * At(i, j);
            a[static_cast<size_t>(i2)] -= factor * a[static_cast<size_t>(i)];
            b[static_cast<size_t>(i2)] -= factor * b[static_cast<size_t>(i)];
        }
    }
    for (int i = 0; i < m; ++i)
    {
        E[i] = a[static_cast<size_t>(i)] / At(i, i);
        N[i] = b[static_cast<size_t>(i)] / At(i, i);
    }
    return MSUCCESS;
}

int ComputeCoefficients(const ControlPoints &cp, double dfMeanE,
                        double dfMeanN, double *E, double *N, int nOrder)
{
    const int m = CoefCount(nOrder);
    int nActive = 0;
    for (int i = 0; i < cp.count; ++i)
        if (cp.status[static_cast<size_t>(i)] > 0)
            ++nActive;
    if (nActive < m)
        return MNPTERR;

    std::vector<double> M;
    std::vector<double> a;
    std::vector<double> b;
    try
    {
        M.assign(static_cast<size_t>(m * m), 0.0);
        a.assign(static_cast<size_t>(m), 0.0);
        b.assign(static_cast<size_t>(m), 0.0);
    }
    catch (const std::bad_alloc &)
    {
        return MMEMERR;
    }
    double adfTerms[10];
    if (nActive == m)
    {
        int n = 0;
        for (int i = 0; i < cp.count && n < m; ++i)
        {
            if (cp.status[static_cast<size_t>(i)] <= 0)
                continue;
            Terms(cp.e1[static_cast<size_t>(i)] - dfMeanE,
                  cp.n1[static_cast<size_t>(i)] - dfMeanN, adfTerms);
            for (int j = 0; j < m; ++j)
                M[static_cast<size_t>(n * m + j)] = adfTerms[j];
            a[static_cast<size_t>(n)] = cp.e2[static_cast<size_t>(i)];
            b[static_cast<size_t>(n)] = cp.n2[static_cast<size_t>(i)];
            ++n;
        }
        if (n < m)
            return MINTERR;
    }
    else
    {
        // Normal equations of the least-squares fit.
        for (int n = 0; n < cp.count; ++n)
        {
            if (cp.status[static_cast<size_t>(n)] <= 0)
                continue;
            Terms(cp.e1[static_cast<size_t>(n)] - dfMeanE,
                  cp.n1[static_cast<size_t>(n)] - dfMeanN, adfTerms);
            for (int i = 0; i < m; ++i)
            {
                for (int j = i; j < m; ++j)
                    M[static_cast<size_t>(i * m + j)] +=
                        adfTerms[i] * adfTerms[j];
                a[static_cast<size_t>(i)] +=
                    cp.e2[static_cast<size_t>(n)] * adfTerms[i];
                b[static_cast<size_t>(i)] +=
                    cp.n2[static_cast<size_t>(n)] * adfTerms[i];
            }
        }
        for (int i = 1; i < m; ++i)
            for (int j = 0; j < i; ++j)
                M[static_cast<size_t>(i * m + j)] =
                    M[static_cast<size_t>(j * m + i)];
    }
    return SolveMatrix(m, M, a, b, E, N);
}

}  // namespace

struct VOXAGCPTransformInfo
{
    VOXATransformerHeader sTI;

    double adfToGeoX[MAXCOEFS];
    double adfToGeoY[MAXCOEFS];
    double adfFromGeoX[MAXCOEFS];
    double adfFromGeoY[MAXCOEFS];
    double x1_mean;
    double y1_mean;
    double x2_mean;
    double y2_mean;
    int nOrder;
    int bReversed;

    int nGCPCount;
    VOXA_GCP *pasGCPList;
    int bRefine;
    int nMinimumGcps;
    double dfTolerance;

    volatile int nRefCount;
};

namespace
{

int ComputePolynomials(const ControlPoints &cpIn, VOXAGCPTransformInfo *psInfo)
{
    if (psInfo->nOrder < 1 || psInfo->nOrder > MAXGCPORDER)
        return MPARMERR;
    int nStatus =
        ComputeCoefficients(cpIn, psInfo->x1_mean, psInfo->y1_mean,
                            psInfo->adfToGeoX, psInfo->adfToGeoY,
                            psInfo->nOrder);
    if (nStatus != MSUCCESS)
        return nStatus;
    ControlPoints cpSwap = cpIn;
    std::swap(cpSwap.e1, cpSwap.e2);
    std::swap(cpSwap.n1, cpSwap.n2);
    return ComputeCoefficients(cpSwap, psInfo->x2_mean, psInfo->y2_mean,
                               psInfo->adfFromGeoX, psInfo->adfFromGeoY,
                               psInfo->nOrder);
}

void LoadPoints(VOXAGCPTransformInfo *psInfo, ControlPoints &cp)
{
    const int n = psInfo->nGCPCount;
    cp.count = n;
    cp.e1.resize(static_cast<size_t>(n));
    cp.n1.resize(static_cast<size_t>(n));
    cp.e2.resize(static_cast<size_t>(n));
    cp.n2.resize(static_cast<size_t>(n));
    cp.status.assign(static_cast<size_t>(n), 1);
    double dfSum[4] = {0.0, 0.0, 0.0, 0.0};
    for (int i = 0; i < n; ++i)
    {
        const VOXA_GCP &g = psInfo->pasGCPList[i];
        cp.e1[static_cast<size_t>(i)] = g.dfGCPPixel;
        cp.n1[static_cast<size_t>(i)] = g.dfGCPLine;
        cp.e2[static_cast<size_t>(i)] = g.dfGCPX;
        cp.n2[static_cast<size_t>(i)] = g.dfGCPY;
        dfSum[0] += g.dfGCPPixel;
        dfSum[1] += g.dfGCPLine;
        dfSum[2] += g.dfGCPX;
        dfSum[3] += g.dfGCPY;
    }
    if (n > 0)
    {
        psInfo->x1_mean = dfSum[0] / n;
        psInfo->y1_mean = dfSum[1] / n;
        psInfo->x2_mean = dfSum[2] / n;
        psInfo->y2_mean = dfSum[3] / n;
    }
}

int WorstOutlier(const ControlPoints &cp, const VOXAGCPTransformInfo *psInfo)
{
    double dfMax = -1.0;
    int nIndex = -1;
    for (int i = 0; i < cp.count; ++i)
    {
        double dfX = 0.0;
        double dfY = 0.0;
        EvaluatePolynomial(cp.e1[static_cast<size_t>(i)] - psInfo->x1_mean,
                           cp.n1[static_cast<size_t>(i)] - psInfo->y1_mean,
                           &dfX, &dfY, psInfo->adfToGeoX, psInfo->adfToGeoY,
                           psInfo->nOrder);
        const double dfDX = dfX - cp.e2[static_cast<size_t>(i)];
        const double dfDY = dfY - cp.n2[static_cast<size_t>(i)];
        double dfRes = std::sqrt(dfDX * dfDX + dfDY * dfDY);
        if (std::fabs(dfRes) < 1.0 / (1 << 23))
            dfRes = 0.0;
        if (dfRes >= psInfo->dfTolerance && dfRes > dfMax)
        {
            dfMax = dfRes;
            nIndex = i;
        }
    }
    return nIndex;
}

int RemoveOutliers(VOXAGCPTransformInfo *psInfo)
{
    ControlPoints cp;
    LoadPoints(psInfo, cp);
    int nResult = ComputePolynomials(cp, psInfo);
    while (cp.count > psInfo->nMinimumGcps)
    {
        const int nIndex = WorstOutlier(cp, psInfo);
        if (nIndex == -1)
            break;
        VOXA_GCP *pasGCP = psInfo->pasGCPList;
        QOXFree(pasGCP[nIndex].pszId);
        QOXFree(pasGCP[nIndex].pszInfo);
        for (int i = nIndex; i + 1 < cp.count; ++i)
        {
            const size_t k = static_cast<size_t>(i);
            cp.e1[k] = cp.e1[k + 1];
            cp.n1[k] = cp.n1[k + 1];
            cp.e2[k] = cp.e2[k + 1];
            cp.n2[k] = cp.n2[k + 1];
            pasGCP[i] = pasGCP[i + 1];
        }
        --cp.count;
        cp.e1.pop_back();
        cp.n1.pop_back();
        cp.e2.pop_back();
        cp.n2.pop_back();
        cp.status.pop_back();
        // The moved-from last record no longer owns its strings.
        pasGCP[cp.count].pszId = nullptr;
        pasGCP[cp.count].pszInfo = nullptr;
        nResult = ComputePolynomials(cp, psInfo);
    }
    for (int i = 0; i < cp.count; ++i)
    {
        const size_t k = static_cast<size_t>(i);
        psInfo->pasGCPList[i].dfGCPPixel = cp.e1[k];
        psInfo->pasGCPList[i].dfGCPLine = cp.n1[k];
        psInfo->pasGCPList[i].dfGCPX = cp.e2[k];
        psInfo->pasGCPList[i].dfGCPY = cp.n2[k];
    }
    psInfo->nGCPCount = cp.count;
    return nResult;
}

void FreeGCPInfo(VOXAGCPTransformInfo *psInfo)
{
    if (psInfo->pasGCPList != nullptr)
    {
        VOXADeinitGCPs(psInfo->nGCPCount, psInfo->pasGCPList);
        QOXFree(psInfo->pasGCPList);
    }
    QOXFree(psInfo);
}

const char *FitMessage(int nResult)
{
    switch (nResult)
    {
        case MNPTERR:
            return "Failed to compute GCP transform: Not enough points "
                   "available";
        case MUNSOLVABLE:
            return "Failed to compute GCP transform: Transform is not "
                   "solvable";
        case MMEMERR:
            return "Failed to compute GCP transform: Not enough memory";
        case MPARMERR:
            return "Failed to compute GCP transform: Parameter error";
        default:
            return "Failed to compute GCP transform: Internal error";
    }
}

}  // namespace

void *VOXACreateGCPTransformerEx(int nGCPCount, const VOXA_GCP *pasGCPList,
                                 int nReqOrder, int bReversed, int bRefine,
                                 double dfTolerance, int nMinimumGcps)
{
    if (nReqOrder == 0)
        nReqOrder = nGCPCount < 6 ? 1 : 2;

    auto *psInfo = static_cast<VOXAGCPTransformInfo *>(
        QOXCalloc(sizeof(VOXAGCPTransformInfo), 1));
    psInfo->nOrder = nReqOrder;
    psInfo->bReversed = bReversed;
    psInfo->bRefine = bRefine;
    psInfo->dfTolerance = dfTolerance;
    psInfo->nMinimumGcps = nMinimumGcps;
    psInfo->nRefCount = 1;
    psInfo->nGCPCount = nGCPCount;
    psInfo->pasGCPList =
        nGCPCount > 0 ? VOXADuplicateGCPs(nGCPCount, pasGCPList) : nullptr;
    VOXAInitTransformerHeader(&psInfo->sTI, GCP_CLASS_NAME, VOXAGCPTransform,
                              VOXADestroyGCPTransformer,
                              VOXASerializeGCPTransformer,
                              VOXACreateSimilarGCPTransformer);

    int nResult = MNPTERR;
    if (nGCPCount > 0)
    {
        try
        {
            if (bRefine)
                nResult = RemoveOutliers(psInfo);
            else
            {
                ControlPoints cp;
                LoadPoints(psInfo, cp);
                nResult = ComputePolynomials(cp, psInfo);
            }
        }
        catch (const std::bad_alloc &)
        {
            QOXError(QE_Failure, QOXE_NoMemory,
                     "Out of memory while fitting GCP polynomials");
            nResult = MINTERR;
        }
    }
    if (nResult != MSUCCESS)
    {
        QOXError(QE_Failure, QOXE_Generic, "%s", FitMessage(nResult));
        FreeGCPInfo(psInfo);
        return nullptr;
    }
    return psInfo;
}

void *VOXACreateGCPTransformer(int nGCPCount, const VOXA_GCP *pasGCPList,
                               int nReqOrder, int bReversed)
{
    return VOXACreateGCPTransformerEx(nGCPCount, pasGCPList, nReqOrder,
                                      bReversed, FALSE, -1.0, -1);
}

void *VOXACreateGCPRefineTransformer(int nGCPCount, const VOXA_GCP *pasGCPList,
                                     int nReqOrder, int bReversed,
                                     double dfTolerance, int nMinimumGcps)
{
    if (nMinimumGcps == -1)
        nMinimumGcps = (nReqOrder + 2) * (nReqOrder + 1) / 2 + 1;
    return VOXACreateGCPTransformerEx(nGCPCount, pasGCPList, nReqOrder,
                                      bReversed, TRUE, dfTolerance,
                                      nMinimumGcps);
}

void VOXADestroyGCPTransformer(void *pTransformArg)
{
    if (pTransformArg == nullptr)
        return;
    auto *psInfo = static_cast<VOXAGCPTransformInfo *>(pTransformArg);
    if (QOXAtomicDec(&psInfo->nRefCount) == 0)
        FreeGCPInfo(psInfo);
}

void *VOXACreateSimilarGCPTransformer(void *hTransformArg, double dfRatioX,
                                      double dfRatioY)
{
    VALIDATE_POINTER1(hTransformArg, "VOXACreateSimilarGCPTransformer",
                      nullptr);
    auto *psInfo = static_cast<VOXAGCPTransformInfo *>(hTransformArg);
    if (dfRatioX == 1.0 && dfRatioY == 1.0)
    {
        QOXAtomicInc(&psInfo->nRefCount);
        return psInfo;
    }
    VOXA_GCP *pasGCPs = VOXADuplicateScaledGCPs(
        psInfo->nGCPCount, psInfo->pasGCPList, dfRatioX, dfRatioY);
    void *pNew = VOXACreateGCPTransformer(psInfo->nGCPCount, pasGCPs,
                                          psInfo->nOrder, psInfo->bReversed);
    VOXAFreeGCPList(psInfo->nGCPCount, pasGCPs);
    return pNew;
}

int VOXAGCPTransform(void *pTransformArg, int bDstToSrc, int nPointCount,
                     double *x, double *y, double * /* z */, int *panSuccess)
{
    VALIDATE_POINTER1(pTransformArg, "VOXAGCPTransform", 0);
    const auto *psInfo = static_cast<const VOXAGCPTransformInfo *>(pTransformArg);
    const bool bInverse = (bDstToSrc != 0) != (psInfo->bReversed != 0);
    for (int i = 0; i < nPointCount; ++i)
    {
        if (x[i] == HUGE_VAL || y[i] == HUGE_VAL)
        {
            panSuccess[i] = FALSE;
            continue;
        }
        if (bInverse)
        {
            x[i] -= psInfo->x2_mean;
            y[i] -= psInfo->y2_mean;
            EvaluatePolynomial(x[i], y[i], x + i, y + i, psInfo->adfFromGeoX,
                               psInfo->adfFromGeoY, psInfo->nOrder);
        }
        else
        {
            x[i] -= psInfo->x1_mean;
            y[i] -= psInfo->y1_mean;
            EvaluatePolynomial(x[i], y[i], x + i, y + i, psInfo->adfToGeoX,
                               psInfo->adfToGeoY, psInfo->nOrder);
        }
        panSuccess[i] = TRUE;
    }
    return TRUE;
}

QOXXMLNode *VOXASerializeGCPTransformer(void *pTransformArg)
{
    VALIDATE_POINTER1(pTransformArg, "VOXASerializeGCPTransformer", nullptr);
    auto *psInfo = static_cast<VOXAGCPTransformInfo *>(pTransformArg);
    QOXXMLNode *psTree =
        QOXCreateXMLNode(nullptr, QXT_Element, "GCPTransformer");
    QOXCreateXMLElementAndValue(psTree, "Order",
                                QOXSPrintf("%d", psInfo->nOrder));
    QOXCreateXMLElementAndValue(psTree, "Reversed",
                                QOXSPrintf("%d", psInfo->bReversed));
    if (psInfo->bRefine)
    {
        QOXCreateXMLElementAndValue(psTree, "Refine",
                                    QOXSPrintf("%d", psInfo->bRefine));
        QOXCreateXMLElementAndValue(psTree, "MinimumGcps",
                                    QOXSPrintf("%d", psInfo->nMinimumGcps));
        QOXCreateXMLElementAndValue(psTree, "Tolerance",
                                    QOXSPrintf("%f", psInfo->dfTolerance));
    }
    if (psInfo->nGCPCount > 0)
    {
        if (psInfo->bRefine)
            RemoveOutliers(psInfo);
        VOXAWriteGCPListXML(psTree, psInfo->pasGCPList, psInfo->nGCPCount,
                            nullptr);
    }
    return psTree;
}

void *VOXADeserializeGCPTransformer(QOXXMLNode *psTree)
{
    VOXA_GCP *pasGCPList = nullptr;
    int nGCPCount = 0;
    if (const QOXXMLNode *psGCPList = QOXGetXMLNode(psTree, "GCPList"))
        VOXAReadGCPListXML(psGCPList, &pasGCPList, &nGCPCount, nullptr);

    const int nReqOrder = atoi(QOXGetXMLValue(psTree, "Order", "3"));
    const int bReversed = atoi(QOXGetXMLValue(psTree, "Reversed", "0"));
    const int bRefine = atoi(QOXGetXMLValue(psTree, "Refine", "0"));
    const int nMinimumGcps = atoi(QOXGetXMLValue(psTree, "MinimumGcps", "6"));
    const double dfTolerance =
        QOXAtof(QOXGetXMLValue(psTree, "Tolerance", "1.0"));

    void *pResult =
        bRefine ? VOXACreateGCPRefineTransformer(nGCPCount, pasGCPList,
                                                 nReqOrder, bReversed,
                                                 dfTolerance, nMinimumGcps)
                : VOXACreateGCPTransformer(nGCPCount, pasGCPList, nReqOrder,
                                           bReversed);
    VOXAFreeGCPList(nGCPCount, pasGCPList);
    return pResult;
}
