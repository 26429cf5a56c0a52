/*
 * voxa_tps.cpp: the thin-plate spline transformer: two splines through the
 * GCPs, pixel/line to X/Y and back, interpolating every GCP exactly.
 */
#include "voxa_alg_priv.h"
#include "voxa_gcp_p.h"

#include "thinplatespline.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_minixml.h"
#include "qox_multiproc.h"
#include "qox_string.h"
#include "voxa_priv.h"

#include <cstdlib>
#include <map>
#include <utility>

namespace
{

constexpr const char *TPS_CLASS_NAME = "VOXATPSTransformer";

}  // namespace

struct VOXATPSTransformInfo
{
    VOXATransformerHeader sTI;

    VOXAThinPlateSpline *poForward;
    VOXAThinPlateSpline *poReverse;
    bool bForwardSolved;
    bool bReverseSolved;

    bool bReversed;

    int nGCPCount;
    VOXA_GCP *pasGCPList;

    volatile int nRefCount;
};

namespace
{

void FreeTPSInfo(VOXATPSTransformInfo *psInfo)
{
    delete psInfo->poForward;
    delete psInfo->poReverse;
    if (psInfo->pasGCPList != nullptr)
    {
        VOXADeinitGCPs(psInfo->nGCPCount, psInfo->pasGCPList);
        QOXFree(psInfo->pasGCPList);
    }
    QOXFree(psInfo);
}

void SolveForwardThread(void *pData)
{
    auto *psInfo = static_cast<VOXATPSTransformInfo *>(pData);
    psInfo->bForwardSolved = psInfo->poForward->Solve() != 0;
}

int ThreadCount(QSLConstList papszOptions)
{
    const char *pszThreads = QSLFetchNameValue(papszOptions, "NUM_THREADS");
    if (pszThreads == nullptr)
        pszThreads = QOXGetConfigOption("VOXA_NUM_THREADS", "1");
    if (EQUAL(pszThreads, "ALL_CPUS"))
        return QOXGetNumCPUs();
    return atoi(pszThreads);
}

}  // namespace

void *VOXACreateTPSTransformerEx(int nGCPCount, const VOXA_GCP *pasGCPList,
                                 int bReversed, QSLConstList papszOptions)
{
    auto *psInfo = static_cast<VOXATPSTransformInfo *>(
        QOXCalloc(sizeof(VOXATPSTransformInfo), 1));
    psInfo->pasGCPList =
        nGCPCount > 0 ? VOXADuplicateGCPs(nGCPCount, pasGCPList) : nullptr;
    psInfo->nGCPCount = nGCPCount;
    psInfo->bReversed = bReversed != 0;
    psInfo->poForward = new VOXAThinPlateSpline(2);
    psInfo->poReverse = new VOXAThinPlateSpline(2);
    VOXAInitTransformerHeader(&psInfo->sTI, TPS_CLASS_NAME, VOXATPSTransform,
                              VOXADestroyTPSTransformer,
                              VOXASerializeTPSTransformer,
                              VOXACreateSimilarTPSTransformer);

    std::map<std::pair<double, double>, int> oMapPixelLineToIdx;
    std::map<std::pair<double, double>, int> oMapXYToIdx;
    for (int iGCP = 0; iGCP < nGCPCount; ++iGCP)
    {
        const VOXA_GCP &g = pasGCPList[iGCP];
        const double adfGeo[2] = {g.dfGCPX, g.dfGCPY};
        const double adfRaster[2] = {g.dfGCPPixel, g.dfGCPLine};

        const std::pair<double, double> oPL(g.dfGCPPixel, g.dfGCPLine);
        const auto oIterPL = oMapPixelLineToIdx.find(oPL);
        if (oIterPL != oMapPixelLineToIdx.end())
        {
            const VOXA_GCP &prev = pasGCPList[oIterPL->second];
            if (prev.dfGCPX == g.dfGCPX && prev.dfGCPY == g.dfGCPY)
                continue;
            QOXError(QE_Warning, QOXE_Generic,
                     "GCP %d and %d have same (pixel,line)=(%f,%f), but "
                     "different (X,Y): (%f,%f) vs (%f,%f)",
                     iGCP + 1, oIterPL->second + 1, g.dfGCPPixel, g.dfGCPLine,
                     g.dfGCPX, g.dfGCPY, prev.dfGCPX, prev.dfGCPY);
        }
        else
        {
            oMapPixelLineToIdx[oPL] = iGCP;
        }

        const std::pair<double, double> oXY(g.dfGCPX, g.dfGCPY);
        const auto oIterXY = oMapXYToIdx.find(oXY);
        if (oIterXY != oMapXYToIdx.end())
        {
            const VOXA_GCP &prev = pasGCPList[oIterXY->second];
            QOXError(QE_Warning, QOXE_Generic,
                     "GCP %d and %d have same (x,y)=(%f,%f), but "
                     "different (pixel,line): (%f,%f) vs (%f,%f)",
                     iGCP + 1, oIterXY->second + 1, g.dfGCPX, g.dfGCPY,
                     g.dfGCPPixel, g.dfGCPLine, prev.dfGCPPixel,
                     prev.dfGCPLine);
        }
        else
        {
            oMapXYToIdx[oXY] = iGCP;
        }

        bool bOK = true;
        if (bReversed)
        {
            bOK &= psInfo->poReverse->AddPoint(adfRaster[0], adfRaster[1],
                                               adfGeo);
            bOK &= psInfo->poForward->AddPoint(adfGeo[0], adfGeo[1],
                                               adfRaster);
        }
        else
        {
            bOK &= psInfo->poForward->AddPoint(adfRaster[0], adfRaster[1],
                                               adfGeo);
            bOK &= psInfo->poReverse->AddPoint(adfGeo[0], adfGeo[1],
                                               adfRaster);
        }
        if (!bOK)
        {
            FreeTPSInfo(psInfo);
            return nullptr;
        }
    }
    psInfo->nRefCount = 1;

    const int nThreads = ThreadCount(papszOptions);
    if (nThreads > 1 && nGCPCount > 100)
    {
        QOXJoinableThread *hThread =
            QOXCreateJoinableThread(SolveForwardThread, psInfo);
        psInfo->bReverseSolved = psInfo->poReverse->Solve() != 0;
        if (hThread != nullptr)
            QOXJoinThread(hThread);
        else
            psInfo->bForwardSolved = psInfo->poForward->Solve() != 0;
    }
    else
    {
        psInfo->bForwardSolved = psInfo->poForward->Solve() != 0;
        psInfo->bReverseSolved = psInfo->poReverse->Solve() != 0;
    }

    if (!psInfo->bForwardSolved || !psInfo->bReverseSolved)
    {
        VOXADestroyTPSTransformer(psInfo);
        return nullptr;
    }
    return psInfo;
}

void *VOXACreateTPSTransformer(int nGCPCount, const VOXA_GCP *pasGCPList,
                               int bReversed)
{
    return VOXACreateTPSTransformerEx(nGCPCount, pasGCPList, bReversed,
                                      nullptr);
}

void VOXADestroyTPSTransformer(void *pTransformArg)
{
    if (pTransformArg == nullptr)
        return;
    auto *psInfo = static_cast<VOXATPSTransformInfo *>(pTransformArg);
    if (QOXAtomicDec(&psInfo->nRefCount) == 0)
        FreeTPSInfo(psInfo);
}

void *VOXACreateSimilarTPSTransformer(void *hTransformArg, double dfRatioX,
                                      double dfRatioY)
{
    VALIDATE_POINTER1(hTransformArg, "VOXACreateSimilarTPSTransformer",
                      nullptr);
    auto *psInfo = static_cast<VOXATPSTransformInfo *>(hTransformArg);
    if (dfRatioX == 1.0 && dfRatioY == 1.0)
    {
        QOXAtomicInc(&psInfo->nRefCount);
        return psInfo;
    }
    VOXA_GCP *pasGCPs = VOXADuplicateScaledGCPs(
        psInfo->nGCPCount, psInfo->pasGCPList, dfRatioX, dfRatioY);
    void *pNew = VOXACreateTPSTransformer(psInfo->nGCPCount, pasGCPs,
                                          psInfo->bReversed);
    VOXAFreeGCPList(psInfo->nGCPCount, pasGCPs);
    return pNew;
}

int VOXATPSTransform(void *pTransformArg, int bDstToSrc, int nPointCount,
                     double *x, double *y, double * /* z */, int *panSuccess)
{
    VALIDATE_POINTER1(pTransformArg, "VOXATPSTransform", 0);
    const auto *psInfo =
        static_cast<const VOXATPSTransformInfo *>(pTransformArg);
    for (int i = 0; i < nPointCount; ++i)
    {
        double adfOut[2] = {0.0, 0.0};
        if (bDstToSrc)
            psInfo->poReverse->GetPoint(x[i], y[i], adfOut);
        else
            psInfo->poForward->GetPoint(x[i], y[i], adfOut);
        x[i] = adfOut[0];
        y[i] = adfOut[1];
        panSuccess[i] = TRUE;
    }
    return TRUE;
}

QOXXMLNode *VOXASerializeTPSTransformer(void *pTransformArg)
{
    VALIDATE_POINTER1(pTransformArg, "VOXASerializeTPSTransformer", nullptr);
    const auto *psInfo =
        static_cast<const VOXATPSTransformInfo *>(pTransformArg);
    QOXXMLNode *psTree =
        QOXCreateXMLNode(nullptr, QXT_Element, "TPSTransformer");
    QOXCreateXMLElementAndValue(psTree, "Reversed",
                                QOXSPrintf("%d", psInfo->bReversed ? 1 : 0));
    if (psInfo->nGCPCount > 0)
        VOXAWriteGCPListXML(psTree, psInfo->pasGCPList, psInfo->nGCPCount,
                            nullptr);
    return psTree;
}

void *VOXADeserializeTPSTransformer(QOXXMLNode *psTree)
{
    VOXA_GCP *pasGCPList = nullptr;
    int nGCPCount = 0;
    if (const QOXXMLNode *psGCPList = QOXGetXMLNode(psTree, "GCPList"))
        VOXAReadGCPListXML(psGCPList, &pasGCPList, &nGCPCount, nullptr);
    const int bReversed = atoi(QOXGetXMLValue(psTree, "Reversed", "0"));
    void *pResult =
        VOXACreateTPSTransformerEx(nGCPCount, pasGCPList, bReversed, nullptr);
    VOXAFreeGCPList(nGCPCount, pasGCPList);
    return pResult;
}
