/*
 * voxatransformer_approx.cpp: the approximating transformer, which
 * transforms runs of points on one row exactly at a few places and
 * interpolates linearly between them while the error stays under a
 * threshold.
 */
#include "voxa_alg_priv.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <cmath>
#include <vector>

namespace
{

constexpr const char *APPROX_CLASS_NAME = "VOXAApproxTransformer";

}  // namespace

void *VOXACreateApproxTransformerEx(VOXATransformerFunc pfnBaseTransformer,
                                    void *pBaseTransformArg,
                                    double dfMaxErrorForward,
                                    double dfMaxErrorReverse)
{
    auto *psATInfo = static_cast<VOXAApproxTransformInfo *>(
        QOXMalloc(sizeof(VOXAApproxTransformInfo)));
    VOXAInitTransformerHeader(&psATInfo->sTI, APPROX_CLASS_NAME,
                              VOXAApproxTransform, VOXADestroyApproxTransformer,
                              VOXASerializeApproxTransformer,
                              VOXACreateSimilarApproxTransformer);
    psATInfo->pfnBaseTransformer = pfnBaseTransformer;
    psATInfo->pBaseCBData = pBaseTransformArg;
    psATInfo->dfMaxErrorForward = dfMaxErrorForward;
    psATInfo->dfMaxErrorReverse = dfMaxErrorReverse;
    psATInfo->bOwnSubtransformer = FALSE;
    return psATInfo;
}

void *VOXACreateApproxTransformer(VOXATransformerFunc pfnBaseTransformer,
                                  void *pBaseTransformArg, double dfMaxError)
{
    return VOXACreateApproxTransformerEx(pfnBaseTransformer, pBaseTransformArg,
                                         dfMaxError, dfMaxError);
}

void VOXAApproxTransformerOwnsSubtransformer(void *pCBData, int bOwnFlag)
{
    static_cast<VOXAApproxTransformInfo *>(pCBData)->bOwnSubtransformer =
        bOwnFlag;
}

void VOXADestroyApproxTransformer(void *pCBData)
{
    if (pCBData == nullptr)
        return;
    auto *psATInfo = static_cast<VOXAApproxTransformInfo *>(pCBData);
    if (psATInfo->bOwnSubtransformer && psATInfo->pBaseCBData != nullptr)
        VOXADestroyTransformer(psATInfo->pBaseCBData);
    VUQFree(psATInfo);
}

void *VOXACreateSimilarApproxTransformer(void *hTransformArg, double dfRatioX,
                                         double dfRatioY)
{
    VALIDATE_POINTER1(hTransformArg, "VOXACreateSimilarApproxTransformer",
                      nullptr);
    const auto *psInfo =
        static_cast<const VOXAApproxTransformInfo *>(hTransformArg);
    auto *psClone = static_cast<VOXAApproxTransformInfo *>(
        QOXMalloc(sizeof(VOXAApproxTransformInfo)));
    memcpy(psClone, psInfo, sizeof(VOXAApproxTransformInfo));
    if (psClone->pBaseCBData != nullptr)
    {
        psClone->pBaseCBData = VOXACreateSimilarTransformer(
            psInfo->pBaseCBData, dfRatioX, dfRatioY);
        if (psClone->pBaseCBData == nullptr)
        {
            VUQFree(psClone);
            return nullptr;
        }
    }
    psClone->bOwnSubtransformer = TRUE;
    return psClone;
}

/* ------------------------------------------------------------------------ */
/*      Transform                                                           */
/* ------------------------------------------------------------------------ */

namespace
{

/* Exact results of the three points of a run. */
struct Anchors
{
    double xSMETransformed[3];
    double ySMETransformed[3];
    double zSMETransformed[3];
};

/* Whether a run of points (indices iStart .. iStart + nPoints - 1) must go
 * to the base as it is. */
bool MustTransformExactly(int nPoints, const double *x, const double *y,
                          int iStart)
{
    const int iMid = iStart + (nPoints - 1) / 2;
    const int iEnd = iStart + nPoints - 1;
    return nPoints <= 5 || y[iStart] != y[iEnd] || y[iStart] != y[iMid] ||
           x[iStart] == x[iEnd] || x[iStart] == x[iMid];
}

int ApproxTransformInternal(const VOXAApproxTransformInfo *psATInfo,
                            int bDstToSrc, int nPoints, double *x, double *y,
                            double *z, int *panSuccess, const Anchors &sSME)
{
    const double *xSMETransformed = sSME.xSMETransformed;
    const double *ySMETransformed = sSME.ySMETransformed;
    const double *zSMETransformed = sSME.zSMETransformed;
    const int nMiddle = (nPoints - 1) / 2;

    // Error of the straight line at the middle point.
    const double dfDeltaX = x[nPoints - 1] - x[0];
    const double dfDeltaXStep = (xSMETransformed[2] - xSMETransformed[0]);
    const double dfSlopeX = dfDeltaXStep / dfDeltaX;
    const double dfSlopeY = (ySMETransformed[2] - ySMETransformed[0]) / dfDeltaX;
    const double dfSlopeZ = (zSMETransformed[2] - zSMETransformed[0]) / dfDeltaX;
    const double dfDistMid = x[nMiddle] - x[0];
    const double dfError =
        std::fabs(dfDistMid * dfSlopeX + xSMETransformed[0] -
                  xSMETransformed[1]) +
        std::fabs(dfDistMid * dfSlopeY + ySMETransformed[0] -
                  ySMETransformed[1]);
    const double dfMaxError = bDstToSrc ? psATInfo->dfMaxErrorReverse
                                        : psATInfo->dfMaxErrorForward;

    if (dfError <= dfMaxError)
    {
        // Last to first, so that x[0] is read before it is overwritten.
        for (int i = nPoints - 1; i >= 0; --i)
        {
            const double dfDist = x[i] - x[0];
            y[i] = ySMETransformed[0] + dfDist * dfSlopeY;
            z[i] = zSMETransformed[0] + dfDist * dfSlopeZ;
            x[i] = xSMETransformed[0] + dfDist * dfSlopeX;
            panSuccess[i] = TRUE;
        }
        return TRUE;
    }

    // Split: first half 0 .. nMiddle - 1, second half nMiddle .. nPoints-1.
    const int nFirstCount = nMiddle;
    const int nSecondCount = nPoints - nMiddle;
    const int iFirstMid = (nFirstCount - 1) / 2;
    const int iFirstEnd = nFirstCount - 1;
    const int iSecondMid = nMiddle + (nSecondCount - 1) / 2;

    const bool bFirstExact = MustTransformExactly(nFirstCount, x, y, 0);
    const bool bSecondExact =
        MustTransformExactly(nSecondCount, x, y, nMiddle);

    // The extra exact points the approximated halves need.
    double xMid[3];
    double yMid[3];
    double zMid[3];
    int abSuccess[3] = {FALSE, FALSE, FALSE};
    int nExtra = 0;
    if (!bFirstExact)
    {
        xMid[nExtra] = x[iFirstMid];
        yMid[nExtra] = y[iFirstMid];
        zMid[nExtra] = z[iFirstMid];
        ++nExtra;
        xMid[nExtra] = x[iFirstEnd];
        yMid[nExtra] = y[iFirstEnd];
        zMid[nExtra] = z[iFirstEnd];
        ++nExtra;
    }
    if (!bSecondExact)
    {
        xMid[nExtra] = x[iSecondMid];
        yMid[nExtra] = y[iSecondMid];
        zMid[nExtra] = z[iSecondMid];
        ++nExtra;
    }

    bool bExtraOK = nExtra > 0;
    if (bExtraOK)
    {
        bExtraOK = psATInfo->pfnBaseTransformer(psATInfo->pBaseCBData,
                                                bDstToSrc, nExtra, xMid, yMid,
                                                zMid, abSuccess) != 0;
        for (int i = 0; bExtraOK && i < nExtra; ++i)
            bExtraOK = abSuccess[i] != 0;
    }

    if (!bExtraOK)
    {
        // Everything but the three known points, exactly.
        int bRet1 = TRUE;
        int bRet2 = TRUE;
        if (nMiddle - 1 > 0)
            bRet1 = psATInfo->pfnBaseTransformer(
                psATInfo->pBaseCBData, bDstToSrc, nMiddle - 1, x + 1, y + 1,
                z + 1, panSuccess + 1);
        if (nPoints - nMiddle - 2 > 0)
            bRet2 = psATInfo->pfnBaseTransformer(
                psATInfo->pBaseCBData, bDstToSrc, nPoints - nMiddle - 2,
                x + nMiddle + 1, y + nMiddle + 1, z + nMiddle + 1,
                panSuccess + nMiddle + 1);
        const int aiIdx[3] = {0, nMiddle, nPoints - 1};
        for (int i = 0; i < 3; ++i)
        {
            x[aiIdx[i]] = xSMETransformed[i];
            y[aiIdx[i]] = ySMETransformed[i];
            z[aiIdx[i]] = zSMETransformed[i];
            panSuccess[aiIdx[i]] = TRUE;
        }
        return bRet1 & bRet2;
    }

    int iExtra = 0;
    if (bFirstExact)
    {
        if (nMiddle - 1 > 0 &&
            !psATInfo->pfnBaseTransformer(psATInfo->pBaseCBData, bDstToSrc,
                                          nMiddle - 1, x + 1, y + 1, z + 1,
                                          panSuccess + 1))
            return FALSE;
        x[0] = xSMETransformed[0];
        y[0] = ySMETransformed[0];
        z[0] = zSMETransformed[0];
        panSuccess[0] = TRUE;
    }
    else
    {
        Anchors sFirst;
        sFirst.xSMETransformed[0] = xSMETransformed[0];
        sFirst.ySMETransformed[0] = ySMETransformed[0];
        sFirst.zSMETransformed[0] = zSMETransformed[0];
        for (int i = 1; i < 3; ++i)
        {
            sFirst.xSMETransformed[i] = xMid[iExtra];
            sFirst.ySMETransformed[i] = yMid[iExtra];
            sFirst.zSMETransformed[i] = zMid[iExtra];
            ++iExtra;
        }
        if (!ApproxTransformInternal(psATInfo, bDstToSrc, nFirstCount, x, y, z,
                                     panSuccess, sFirst))
            return FALSE;
    }

    int bRet;
    if (bSecondExact)
    {
        bRet = TRUE;
        if (nPoints - nMiddle - 2 > 0)
            bRet = psATInfo->pfnBaseTransformer(
                psATInfo->pBaseCBData, bDstToSrc, nPoints - nMiddle - 2,
                x + nMiddle + 1, y + nMiddle + 1, z + nMiddle + 1,
                panSuccess + nMiddle + 1);
        x[nMiddle] = xSMETransformed[1];
        y[nMiddle] = ySMETransformed[1];
        z[nMiddle] = zSMETransformed[1];
        panSuccess[nMiddle] = TRUE;
        x[nPoints - 1] = xSMETransformed[2];
        y[nPoints - 1] = ySMETransformed[2];
        z[nPoints - 1] = zSMETransformed[2];
        panSuccess[nPoints - 1] = TRUE;
    }
    else
    {
        Anchors sSecond;
        sSecond.xSMETransformed[0] = xSMETransformed[1];
        sSecond.ySMETransformed[0] = ySMETransformed[1];
        sSecond.zSMETransformed[0] = zSMETransformed[1];
        sSecond.xSMETransformed[1] = xMid[iExtra];
        sSecond.ySMETransformed[1] = yMid[iExtra];
        sSecond.zSMETransformed[1] = zMid[iExtra];
        sSecond.xSMETransformed[2] = xSMETransformed[2];
        sSecond.ySMETransformed[2] = ySMETransformed[2];
        sSecond.zSMETransformed[2] = zSMETransformed[2];
        bRet = ApproxTransformInternal(psATInfo, bDstToSrc, nSecondCount,
                                       x + nMiddle, y + nMiddle, z + nMiddle,
                                       panSuccess + nMiddle, sSecond);
    }
    return bRet ? TRUE : FALSE;
}

}  // namespace

int VOXAApproxTransform(void *pCBData, int bDstToSrc, int nPoints, double *x,
                        double *y, double *z, int *panSuccess)
{
    const auto *psATInfo = static_cast<const VOXAApproxTransformInfo *>(pCBData);
    const int nMiddle = (nPoints - 1) / 2;

    if (nPoints <= 5 || y[0] != y[nPoints - 1] || y[0] != y[nMiddle] ||
        x[0] == x[nPoints - 1] || x[0] == x[nMiddle] ||
        (psATInfo->dfMaxErrorForward == 0.0 &&
         psATInfo->dfMaxErrorReverse == 0.0))
    {
        return psATInfo->pfnBaseTransformer(psATInfo->pBaseCBData, bDstToSrc,
                                            nPoints, x, y, z, panSuccess);
    }

    // The interpolation writes z: a caller without heights gets zeros.
    std::vector<double> adfZ;
    if (z == nullptr)
    {
        adfZ.assign(static_cast<size_t>(nPoints), 0.0);
        z = adfZ.data();
    }

    Anchors sSME;
    sSME.xSMETransformed[0] = x[0];
    sSME.xSMETransformed[1] = x[nMiddle];
    sSME.xSMETransformed[2] = x[nPoints - 1];
    sSME.ySMETransformed[0] = y[0];
    sSME.ySMETransformed[1] = y[nMiddle];
    sSME.ySMETransformed[2] = y[nPoints - 1];
    sSME.zSMETransformed[0] = z[0];
    sSME.zSMETransformed[1] = z[nMiddle];
    sSME.zSMETransformed[2] = z[nPoints - 1];
    int abSuccess[3] = {FALSE, FALSE, FALSE};
    if (!psATInfo->pfnBaseTransformer(psATInfo->pBaseCBData, bDstToSrc, 3,
                                      sSME.xSMETransformed,
                                      sSME.ySMETransformed,
                                      sSME.zSMETransformed, abSuccess) ||
        !abSuccess[0] || !abSuccess[1] || !abSuccess[2])
    {
        return psATInfo->pfnBaseTransformer(psATInfo->pBaseCBData, bDstToSrc,
                                            nPoints, x, y, z, panSuccess);
    }

    return ApproxTransformInternal(psATInfo, bDstToSrc, nPoints, x, y, z,
                                   panSuccess, sSME);
}

/* ------------------------------------------------------------------------ */
/*      XML                                                                 */
/* ------------------------------------------------------------------------ */

QOXXMLNode *VOXASerializeApproxTransformer(void *pTransformArg)
{
    const auto *psInfo =
        static_cast<const VOXAApproxTransformInfo *>(pTransformArg);
    QOXXMLNode *psTree =
        QOXCreateXMLNode(nullptr, QXT_Element, "ApproxTransformer");
    if (psInfo->dfMaxErrorForward == psInfo->dfMaxErrorReverse)
    {
        QOXCreateXMLElementAndValue(
            psTree, "MaxError", QOXSPrintf("%g", psInfo->dfMaxErrorForward));
    }
    else
    {
        QOXCreateXMLElementAndValue(
            psTree, "MaxErrorForward",
            QOXSPrintf("%g", psInfo->dfMaxErrorForward));
        QOXCreateXMLElementAndValue(
            psTree, "MaxErrorReverse",
            QOXSPrintf("%g", psInfo->dfMaxErrorReverse));
    }
    QOXXMLNode *psBase =
        QOXCreateXMLNode(psTree, QXT_Element, "BaseTransformer");
    QOXXMLNode *psSub = VOXASerializeTransformer(psInfo->pfnBaseTransformer,
                                                 psInfo->pBaseCBData);
    if (psSub != nullptr)
        QOXAddXMLChild(psBase, psSub);
    return psTree;
}

void *VOXADeserializeApproxTransformer(QOXXMLNode *psTree)
{
    const double dfMaxError =
        QOXAtof(QOXGetXMLValue(psTree, "MaxError", "0.25"));
    const char *pszForward = QOXGetXMLValue(psTree, "MaxErrorForward", nullptr);
    const char *pszReverse = QOXGetXMLValue(psTree, "MaxErrorReverse", nullptr);
    const double dfForward = pszForward ? QOXAtof(pszForward) : dfMaxError;
    const double dfReverse = pszReverse ? QOXAtof(pszReverse) : dfMaxError;

    VOXATransformerFunc pfnBase = nullptr;
    void *pBaseArg = nullptr;
    QOXXMLNode *psContainer = QOXGetXMLNode(psTree, "BaseTransformer");
    if (psContainer != nullptr && psContainer->psFirstChild != nullptr)
        VOXADeserializeTransformer(psContainer->psFirstChild, &pfnBase,
                                   &pBaseArg);
    if (pfnBase == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Cannot get base transform for approx transformer.");
        VOXADestroyTransformer(pBaseArg);
        return nullptr;
    }
    if (pBaseArg == nullptr)
    {
        // A registered kind may name a function and still fail to build its
        // block: an approximator over it would call it with null.
        return nullptr;
    }
    void *pApprox =
        VOXACreateApproxTransformerEx(pfnBase, pBaseArg, dfForward, dfReverse);
    VOXAApproxTransformerOwnsSubtransformer(pApprox, TRUE);
    return pApprox;
}

/* ------------------------------------------------------------------------ */
/*      Warper hooks through the approximator                              */
/* ------------------------------------------------------------------------ */

void VOXAApproxTransformerRefresh(void *hTransformArg)
{
    auto *psInfo = static_cast<VOXAApproxTransformInfo *>(hTransformArg);
    if (psInfo != nullptr &&
        psInfo->pfnBaseTransformer == VOXAGenImgProjTransform)
        VOXAGenImgProjTransformerRefresh(psInfo->pBaseCBData);
}

int VOXAApproxTransformerLonLatToDest(void *hTransformArg, double *pdfX,
                                      double *pdfY)
{
    auto *psInfo = static_cast<VOXAApproxTransformInfo *>(hTransformArg);
    if (psInfo == nullptr ||
        psInfo->pfnBaseTransformer != VOXAGenImgProjTransform)
        return FALSE;
    return VOXAGenImgProjTransformerLonLatToDest(psInfo->pBaseCBData, pdfX,
                                                 pdfY);
}
