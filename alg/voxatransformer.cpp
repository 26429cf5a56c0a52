/*
 * voxatransformer.cpp: the transformer framework (use, destroy, clone,
 * serialise, the deserialiser registry), geotransforms and the general
 * image-to-image transformer.
 */
#include "voxa_alg_priv.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_list.h"
#include "qox_multiproc.h"
#include "qox_string.h"
#include "voxa_priv.h"
#include "zek_spatialref.h"

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

/* ======================================================================== */
/*      Framework                                                           */
/* ======================================================================== */

namespace
{

QOXList *g_psTransformerRegistry = nullptr;
QOXMutex *g_hTransformerRegistryMutex = nullptr;

constexpr const char *GENIMG_CLASS_NAME = "VOXAGenImgProjTransformer";
constexpr const char *APPROX_CLASS_NAME = "VOXAApproxTransformer";

VOXATransformerHeader *TransformerHeader(void *pArg)
{
    return static_cast<VOXATransformerHeader *>(pArg);
}

}  // namespace

void VOXAInitTransformerHeader(VOXATransformerHeader *psHeader,
                               const char *pszClassName,
                               VOXATransformerFunc pfnTransform,
                               VOXATransformerCleanupFunc pfnCleanup,
                               VOXATransformerSerializeFunc pfnSerialize,
                               VOXATransformerCreateSimilarFunc pfnCreateSimilar)
{
    memcpy(psHeader->abySignature, VOXA_GTI2_SIGNATURE, 4);
    psHeader->pszClassName = pszClassName;
    psHeader->pfnTransform = pfnTransform;
    psHeader->pfnCleanup = pfnCleanup;
    psHeader->pfnSerialize = pfnSerialize;
    psHeader->pfnCreateSimilar = pfnCreateSimilar;
}

int VOXAUseTransformer(void *pTransformerArg, int bDstToSrc, int nPointCount,
                       double *x, double *y, double *z, int *panSuccess)
{
    if (!VOXAIsTransformerBlock(pTransformerArg))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Attempt to use non-VTI2 transformer.");
        return FALSE;
    }
    return TransformerHeader(pTransformerArg)
        ->pfnTransform(pTransformerArg, bDstToSrc, nPointCount, x, y, z,
                       panSuccess);
}

void VOXADestroyTransformer(void *pTransformerArg)
{
    if (pTransformerArg == nullptr)
        return;
    if (!VOXAIsTransformerBlock(pTransformerArg))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Attempt to destroy non-VTI2 transformer.");
        return;
    }
    TransformerHeader(pTransformerArg)->pfnCleanup(pTransformerArg);
}

QOXXMLNode *VOXASerializeTransformer(VOXATransformerFunc /* pfnFunc */,
                                     void *pTransformArg)
{
    VALIDATE_POINTER1(pTransformArg, "VOXASerializeTransformer", nullptr);
    if (!VOXAIsTransformerBlock(pTransformArg))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Attempt to serialize non-VTI2 transformer.");
        return nullptr;
    }
    VOXATransformerHeader *psHeader = TransformerHeader(pTransformArg);
    if (psHeader->pfnSerialize == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "No serialization function available for this transformer.");
        return nullptr;
    }
    return psHeader->pfnSerialize(pTransformArg);
}

void *VOXACreateSimilarTransformer(void *pTransformArg, double dfRatioX,
                                   double dfRatioY)
{
    if (!VOXAIsTransformerBlock(pTransformArg))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Attempt to call CreateSimilar on a non-VTI2 transformer.");
        return nullptr;
    }
    VOXATransformerHeader *psHeader = TransformerHeader(pTransformArg);
    if (psHeader->pfnCreateSimilar == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "No CreateSimilar function available for this transformer.");
        return nullptr;
    }
    return psHeader->pfnCreateSimilar(pTransformArg, dfRatioX, dfRatioY);
}

void *VOXACloneTransformer(void *pTransformArg)
{
    if (!VOXAIsTransformerBlock(pTransformArg))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Attempt to clone non-VTI2 transformer.");
        return nullptr;
    }
    VOXATransformerHeader *psHeader = TransformerHeader(pTransformArg);
    if (psHeader->pfnCreateSimilar != nullptr)
        return psHeader->pfnCreateSimilar(pTransformArg, 1.0, 1.0);
    if (psHeader->pfnSerialize == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "No serialization function available for this transformer.");
        return nullptr;
    }
    QOXXMLNode *psTree = psHeader->pfnSerialize(pTransformArg);
    if (psTree == nullptr)
        return nullptr;
    VOXATransformerFunc pfnFunc = nullptr;
    void *pNewArg = nullptr;
    const QOXErr eErr = VOXADeserializeTransformer(psTree, &pfnFunc, &pNewArg);
    QOXDestroyXMLNode(psTree);
    if (eErr != QE_None)
    {
        // A deserialiser may report and still hand back a block.
        VOXADestroyTransformer(pNewArg);
        return nullptr;
    }
    return pNewArg;
}

void *VOXARegisterTransformDeserializer(
    const char *pszTransformName, VOXATransformerFunc pfnTransformerFunc,
    VOXATransformDeserializeFunc pfnDeserializeFunc)
{
    auto *psEntry = static_cast<VOXATransformDeserializerEntry *>(
        QOXMalloc(sizeof(VOXATransformDeserializerEntry)));
    psEntry->pszTransformName = QOXStrdup(pszTransformName);
    psEntry->pfnTransformerFunc = pfnTransformerFunc;
    psEntry->pfnDeserializeFunc = pfnDeserializeFunc;
    QOXMutexHolder oHolder(&g_hTransformerRegistryMutex,
                           QOX_MUTEX_WAIT_FOREVER);
    g_psTransformerRegistry =
        QOXListInsert(g_psTransformerRegistry, psEntry, 0);
    return psEntry;
}

void VOXAUnregisterTransformDeserializer(void *pData)
{
    QOXMutexHolder oHolder(&g_hTransformerRegistryMutex,
                           QOX_MUTEX_WAIT_FOREVER);
    QOXList *psPrev = nullptr;
    for (QOXList *psNode = g_psTransformerRegistry; psNode != nullptr;
         psNode = psNode->psNextNode)
    {
        if (psNode->pItemData != pData)
        {
            psPrev = psNode;
            continue;
        }
        if (psPrev == nullptr)
            g_psTransformerRegistry = psNode->psNextNode;
        else
            psPrev->psNextNode = psNode->psNextNode;
        auto *psEntry = static_cast<VOXATransformDeserializerEntry *>(pData);
        VUQFree(psEntry->pszTransformName);
        VUQFree(psEntry);
        VUQFree(psNode);
        return;
    }
}

void VOXATransformerRegistryMutexCleanup(void)
{
    if (g_hTransformerRegistryMutex != nullptr)
    {
        QOXDestroyMutex(g_hTransformerRegistryMutex);
        g_hTransformerRegistryMutex = nullptr;
    }
}

namespace
{

/* The built-in kinds in the order in which element names are tried. Kinds
 * that have no deserialiser in this build leave it null and fall through
 * to the registry. */
struct BuiltinKind
{
    const char *pszElement;
    VOXATransformerFunc pfnTransform;
    VOXATransformDeserializeFunc pfnDeserialize;
};

const BuiltinKind *GetBuiltinKinds(size_t &nCount)
{
    static const BuiltinKind asKinds[] = {
        {"GenImgProjTransformer", VOXAGenImgProjTransform,
         VOXADeserializeGenImgProjTransformer},
        {"ReprojectionTransformer", VOXAReprojectionTransform,
         VOXADeserializeReprojectionTransformer},
        {"GCPTransformer", VOXAGCPTransform, VOXADeserializeGCPTransformer},
        {"TPSTransformer", VOXATPSTransform, VOXADeserializeTPSTransformer},
        {"GeoLocTransformer", VOXAGeoLocTransform,
         VOXADeserializeGeoLocTransformer},
        {"RPCTransformer", VOXARPCTransform, VOXADeserializeRPCTransformer},
        {"ApproxTransformer", VOXAApproxTransform,
         VOXADeserializeApproxTransformer},
    };
    nCount = sizeof(asKinds) / sizeof(asKinds[0]);
    return asKinds;
}

}  // namespace

QOXErr VOXADeserializeTransformer(QOXXMLNode *psTree,
                                  VOXATransformerFunc *ppfnFunc,
                                  void **ppTransformArg)
{
    *ppfnFunc = nullptr;
    *ppTransformArg = nullptr;
    QOXErrorReset();

    if (psTree == nullptr || psTree->eNodeType != QXT_Element)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Malformed element in VOXADeserializeTransformer");
        return QOXGetLastErrorType();
    }

    size_t nKinds = 0;
    const BuiltinKind *pasKinds = GetBuiltinKinds(nKinds);
    for (size_t i = 0; i < nKinds; ++i)
    {
        if (pasKinds[i].pfnDeserialize != nullptr &&
            EQUAL(psTree->pszValue, pasKinds[i].pszElement))
        {
            *ppfnFunc = pasKinds[i].pfnTransform;
            *ppTransformArg = pasKinds[i].pfnDeserialize(psTree);
            return QOXGetLastErrorType();
        }
    }

    VOXATransformDeserializeFunc pfnDeserialize = nullptr;
    bool bFound = false;
    {
        QOXMutexHolder oHolder(&g_hTransformerRegistryMutex,
                               QOX_MUTEX_WAIT_FOREVER);
        for (QOXList *psNode = g_psTransformerRegistry; psNode != nullptr;
             psNode = psNode->psNextNode)
        {
            auto *psEntry =
                static_cast<VOXATransformDeserializerEntry *>(psNode->pItemData);
            if (strcmp(psEntry->pszTransformName, psTree->pszValue) == 0)
            {
                *ppfnFunc = psEntry->pfnTransformerFunc;
                pfnDeserialize = psEntry->pfnDeserializeFunc;
                bFound = true;
                break;
            }
        }
    }
    if (pfnDeserialize != nullptr)
        *ppTransformArg = pfnDeserialize(psTree);
    else if (!bFound)
        QOXError(QE_Failure, QOXE_Generic,
                 "Unrecognized element '%s' VOXADeserializeTransformer",
                 psTree->pszValue);
    return QOXGetLastErrorType();
}

/* ======================================================================== */
/*      Geotransforms                                                       */
/* ======================================================================== */

void VOXAApplyGeoTransform(const double *padfGeoTransform, double dfPixel,
                           double dfLine, double *pdfGeoX, double *pdfGeoY)
{
    *pdfGeoX = padfGeoTransform[0] + dfPixel * padfGeoTransform[1] +
               dfLine * padfGeoTransform[2];
    *pdfGeoY = padfGeoTransform[3] + dfPixel * padfGeoTransform[4] +
               dfLine * padfGeoTransform[5];
}

int VOXAInvGeoTransform(const double *gt_in, double *gt_out)
{
    if (gt_in[2] == 0.0 && gt_in[4] == 0.0 && gt_in[1] != 0.0 &&
        gt_in[5] != 0.0)
    {
        // Computed into locals first: the input and output may be the same
        // array.
        const double adf[6] = {-gt_in[0] / gt_in[1], 1.0 / gt_in[1], 0.0,
                               -gt_in[3] / gt_in[5], 0.0, 1.0 / gt_in[5]};
        memcpy(gt_out, adf, sizeof(adf));
        return TRUE;
    }

    const double det = gt_in[1] * gt_in[5] - gt_in[2] * gt_in[4];
    const double dfMax = std::max(std::max(std::fabs(gt_in[1]),
                                           std::fabs(gt_in[2])),
                                  std::max(std::fabs(gt_in[4]),
                                           std::fabs(gt_in[5])));
    if (std::fabs(det) <= dfMax * dfMax * 1e-10)
        return FALSE;

    const double inv_det = 1.0 / det;
    const double adf[6] = {
        (gt_in[2] * gt_in[3] - gt_in[0] * gt_in[5]) * inv_det,
        gt_in[5] * inv_det,
        -gt_in[2] * inv_det,
        (-gt_in[1] * gt_in[3] + gt_in[0] * gt_in[4]) * inv_det,
        -gt_in[4] * inv_det,
        gt_in[1] * inv_det};
    memcpy(gt_out, adf, sizeof(adf));
    return TRUE;
}

/* ======================================================================== */
/*      General image transformer: creation                                 */
/* ======================================================================== */

namespace
{

const double IDENTITY_GT[6] = {0.0, 1.0, 0.0, 0.0, 0.0, 1.0};

bool GenImgReadCheckWithInvert()
{
    return QOXTestBool(QOXGetConfigOption("CHECK_WITH_INVERT_PROJ", "NO"));
}

bool IsIdentityGT(const double *gt)
{
    return memcmp(gt, IDENTITY_GT, sizeof(IDENTITY_GT)) == 0;
}

/* Stores the geotransform and its inverse; false after "Cannot invert
 * geotransform". */
bool SetSideGeoTransform(double *padfGT, double *padfInvGT,
                         const double *padfNew)
{
    memcpy(padfGT, padfNew, sizeof(double) * 6);
    if (!VOXAInvGeoTransform(padfGT, padfInvGT))
    {
        QOXError(QE_Failure, QOXE_Generic, "Cannot invert geotransform");
        return false;
    }
    return true;
}

/* Wraps *ppArg / *ppfn in an approximator owning it; false when none
 * could be made (the part is then left as it was). */
bool WrapInApprox(void **ppArg, VOXATransformerFunc *ppfn,
                  double dfErrorForward, double dfErrorReverse)
{
    void *pApprox = VOXACreateApproxTransformerEx(*ppfn, *ppArg,
                                                  dfErrorForward,
                                                  dfErrorReverse);
    if (pApprox == nullptr)
        return false;
    VOXAApproxTransformerOwnsSubtransformer(pApprox, TRUE);
    *ppArg = pApprox;
    *ppfn = VOXAApproxTransform;
    return true;
}

/* Reads "%lf,%lf,%lf,%lf,%lf,%lf" without the C locale; false unless six
 * numbers were read. */
bool ParseSixNumbers(const char *pszText, double *padf)
{
    const char *pszCur = pszText;
    for (int i = 0; i < 6; ++i)
    {
        if (i > 0)
        {
            if (*pszCur != ',')
                return false;
            ++pszCur;
        }
        char *pszEnd = nullptr;
        const double dfVal = QOXStrtod(pszCur, &pszEnd);
        if (pszEnd == pszCur)
            return false;
        padf[i] = dfVal;
        pszCur = pszEnd;
    }
    return true;
}

void AddGeoTransformElement(QOXXMLNode *psParent, const char *pszName,
                            const double *padf)
{
    char szBuf[512];
    QOXsnprintf(szBuf, sizeof(szBuf), "%.18g,%.18g,%.18g,%.18g,%.18g,%.18g",
                padf[0], padf[1], padf[2], padf[3], padf[4], padf[5]);
    QOXCreateXMLElementAndValue(psParent, pszName, szBuf);
}

}  // namespace

VOXAGenImgProjTransformInfo *VOXAAllocGenImgProjTransformer()
{
    auto *psInfo = static_cast<VOXAGenImgProjTransformInfo *>(
        QOXCalloc(1, sizeof(VOXAGenImgProjTransformInfo)));
    VOXAInitTransformerHeader(&psInfo->sTI, GENIMG_CLASS_NAME,
                              VOXAGenImgProjTransform,
                              VOXADestroyGenImgProjTransformer,
                              VOXASerializeGenImgProjTransformer,
                              VOXACreateSimilarGenImgProjTransformer);
    memcpy(psInfo->adfSrcGeoTransform, IDENTITY_GT, sizeof(IDENTITY_GT));
    memcpy(psInfo->adfSrcInvGeoTransform, IDENTITY_GT, sizeof(IDENTITY_GT));
    memcpy(psInfo->adfDstGeoTransform, IDENTITY_GT, sizeof(IDENTITY_GT));
    memcpy(psInfo->adfDstInvGeoTransform, IDENTITY_GT, sizeof(IDENTITY_GT));
    psInfo->bCheckWithInvertPROJ = GenImgReadCheckWithInvert();
    return psInfo;
}

void VOXADestroyGenImgProjTransformer(void *hTransformArg)
{
    if (hTransformArg == nullptr)
        return;
    auto *psInfo = static_cast<VOXAGenImgProjTransformInfo *>(hTransformArg);
    VOXADestroyTransformer(psInfo->pSrcTransformArg);
    VOXADestroyTransformer(psInfo->pDstTransformArg);
    VOXADestroyTransformer(psInfo->pReprojectArg);
    VUQFree(psInfo);
}

namespace
{

using SRSHolder = std::unique_ptr<ZEKSpatialReference>;

/* Imports a user-input reference in traditional GIS order; false after
 * "Failed to import coordinate system". */
bool ImportUserSRS(const char *pszText, ZEKSpatialReference &oSRS)
{
    oSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    if (oSRS.SetFromUserInput(pszText) != ZEKERR_NONE)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Failed to import coordinate system `%s'.", pszText);
        return false;
    }
    return true;
}

void CopySRS(const ZEKSpatialReference *poFrom, ZEKSpatialReference &oTo)
{
    if (poFrom != nullptr)
    {
        oTo = *poFrom;
        oTo.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    }
}

/* Wraps the step when both approximation thresholds are given; false when
 * the approximator cannot be made. */
bool MaybeWrapInApprox(QSLConstList papszOptions, const char *pszForwardKey,
                       const char *pszReverseKey, void **ppArg,
                       VOXATransformerFunc *ppfn)
{
    const char *pszForward = QSLFetchNameValue(papszOptions, pszForwardKey);
    const char *pszReverse = QSLFetchNameValue(papszOptions, pszReverseKey);
    if (*ppArg == nullptr || pszForward == nullptr || pszReverse == nullptr)
        return true;
    return WrapInApprox(ppArg, ppfn, QOXAtof(pszForward), QOXAtof(pszReverse));
}

}  // namespace

void *VOXACreateGenImgProjTransformer2(VOXADatasetH hSrcDS,
                                       VOXADatasetH hDstDS,
                                       QSLConstList papszOptions)
{
    const char *pszSrcMethod = QSLFetchNameValue(papszOptions, "SRC_METHOD");
    if (pszSrcMethod == nullptr)
        pszSrcMethod = QSLFetchNameValue(papszOptions, "METHOD");
    const char *pszDstMethod = QSLFetchNameValue(papszOptions, "DST_METHOD");
    const char *pszSrcSRS = QSLFetchNameValue(papszOptions, "SRC_SRS");
    const char *pszDstSRS = QSLFetchNameValue(papszOptions, "DST_SRS");
    const char *pszCO = QSLFetchNameValue(papszOptions, "COORDINATE_OPERATION");

    ZEKSpatialReference oSrcSRS;
    ZEKSpatialReference oDstSRS;
    oSrcSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    oDstSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    if (pszSrcSRS != nullptr && pszSrcSRS[0] != '\0' &&
        !ImportUserSRS(pszSrcSRS, oSrcSRS))
        return nullptr;
    if (pszDstSRS != nullptr && pszDstSRS[0] != '\0' &&
        !ImportUserSRS(pszDstSRS, oDstSRS))
        return nullptr;

    // Area of interest given by the caller: exactly four numbers.
    double adfAOI[4] = {0.0, 0.0, 0.0, 0.0};
    bool bAOIUsable = false;
    if (const char *pszAOI =
            QSLFetchNameValue(papszOptions, "AREA_OF_INTEREST"))
    {
        char **papszTokens = QSLTokenizeString2(pszAOI, ", ", 0);
        if (QSLCount(papszTokens) == 4)
        {
            for (int i = 0; i < 4; ++i)
                adfAOI[i] = QOXAtof(papszTokens[i]);
            bAOIUsable = true;
        }
        QSLDestroy(papszTokens);
    }

    VOXAGenImgProjTransformInfo *psInfo = VOXAAllocGenImgProjTransformer();
    auto Fail = [psInfo]() -> void *
    {
        VOXADestroyGenImgProjTransformer(psInfo);
        return nullptr;
    };

    /* ---- Source side ---- */
    bool bCanUseSrcGeoTransform = false;
    double adfGT[6] = {0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
    if (hSrcDS == nullptr ||
        (pszSrcMethod != nullptr && EQUAL(pszSrcMethod, "NO_GEOTRANSFORM")))
    {
        // Identity, already set.
    }
    else if ((pszSrcMethod == nullptr || EQUAL(pszSrcMethod, "GEOTRANSFORM")) &&
             VOXAGetGeoTransform(hSrcDS, adfGT) == QE_None &&
             !IsIdentityGT(adfGT))
    {
        if (!SetSideGeoTransform(psInfo->adfSrcGeoTransform,
                                 psInfo->adfSrcInvGeoTransform, adfGT))
            return Fail();
        if (pszSrcSRS == nullptr)
            CopySRS(ZEKSpatialReference::FromHandle(VOXAGetSpatialRef(hSrcDS)),
                    oSrcSRS);
        if (!bAOIUsable && pszCO == nullptr && !oSrcSRS.IsEmpty())
        {
            VOXAGeographicExtentOfRaster(&oSrcSRS, adfGT,
                                         VOXAGetRasterXSize(hSrcDS),
                                         VOXAGetRasterYSize(hSrcDS),
                                         &adfAOI[0], &adfAOI[1], &adfAOI[2],
                                         &adfAOI[3]);
        }
        bCanUseSrcGeoTransform = true;
    }
    else
    {
        const VOXASideTransformerResult eSrc = VOXACreateSideSubTransformer(
            hSrcDS, pszSrcMethod, papszOptions, pszSrcSRS != nullptr, oSrcSRS,
            &psInfo->pSrcTransformArg, &psInfo->pSrcTransformer);
        if (eSrc == VSTR_FAILED)
            return Fail();
        if (eSrc == VSTR_NOT_APPLICABLE && pszSrcMethod != nullptr)
            QOXError(QE_Failure, QOXE_Generic,
                     "Unable to compute a %s based transformation between "
                     "pixel/line and georeferenced coordinates for %s.",
                     pszSrcMethod, VOXAGetDescription(hSrcDS));
        else if (eSrc == VSTR_NOT_APPLICABLE)
            QOXError(QE_Failure, QOXE_Generic,
                     "The transformation is already \"north up\" or a "
                     "transformation between pixel/line and georeferenced "
                     "coordinates cannot be computed for %s. There is no "
                     "affine transformation and no GCPs. Specify "
                     "transformation option SRC_METHOD=NO_GEOTRANSFORM to "
                     "bypass this check.",
                     VOXAGetDescription(hSrcDS));
        if (eSrc != VSTR_MADE)
            return Fail();
    }
    if (!MaybeWrapInApprox(papszOptions, "SRC_APPROX_ERROR_IN_SRS_UNIT",
                           "SRC_APPROX_ERROR_IN_PIXEL",
                           &psInfo->pSrcTransformArg, &psInfo->pSrcTransformer))
        return Fail();

    /* ---- Destination side ---- */
    if (hDstDS == nullptr ||
        (pszDstMethod != nullptr && EQUAL(pszDstMethod, "NO_GEOTRANSFORM")))
    {
        // Identity.
    }
    else if ((pszDstMethod == nullptr || EQUAL(pszDstMethod, "GEOTRANSFORM")) &&
             VOXAGetGeoTransform(hDstDS, adfGT) == QE_None)
    {
        if (pszDstSRS == nullptr)
            CopySRS(ZEKSpatialReference::FromHandle(VOXAGetSpatialRef(hDstDS)),
                    oDstSRS);
        if (!SetSideGeoTransform(psInfo->adfDstGeoTransform,
                                 psInfo->adfDstInvGeoTransform, adfGT))
            return Fail();
    }
    else if (const VOXASideTransformerResult eDst =
                 VOXACreateSideSubTransformer(
                     hDstDS, pszDstMethod, papszOptions, pszDstSRS != nullptr,
                     oDstSRS, &psInfo->pDstTransformArg,
                     &psInfo->pDstTransformer);
             eDst != VSTR_NOT_APPLICABLE)
    {
        if (eDst == VSTR_FAILED)
            return Fail();
    }
    else
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Unable to compute a transformation between pixel/line and "
                 "georeferenced coordinates for %s. There is no affine "
                 "transformation and no GCPs. Specify transformation option "
                 "DST_METHOD=NO_GEOTRANSFORM to bypass this check.",
                 VOXAGetDescription(hDstDS));
        return Fail();
    }
    if (!MaybeWrapInApprox(papszOptions, "DST_APPROX_ERROR_IN_PIXEL",
                           "DST_APPROX_ERROR_IN_SRS_UNIT",
                           &psInfo->pDstTransformArg, &psInfo->pDstTransformer))
        return Fail();

    /* ---- Reference preparation ---- */
    if (QOXTestBool(QSLFetchNameValueDef(papszOptions, "STRIP_VERT_CS", "NO")))
    {
        if (oSrcSRS.IsCompound())
            oSrcSRS.StripVertical();
        if (oDstSRS.IsCompound())
            oDstSRS.StripVertical();
    }
    const bool bMayInsertCenterLong =
        bCanUseSrcGeoTransform && !oSrcSRS.IsEmpty() && hSrcDS != nullptr &&
        QOXTestBool(
            QSLFetchNameValueDef(papszOptions, "INSERT_CENTER_LONG", "YES"));

    if (pszCO == nullptr &&
        (oSrcSRS.IsEmpty() || oDstSRS.IsEmpty() ||
         (oSrcSRS.IsSame(&oDstSRS) &&
          (!oSrcSRS.IsGeographic() || !bMayInsertCenterLong))))
        return psInfo;

    /* ---- Reprojection step ---- */
    char **papszReprojOptions = nullptr;
    if (bMayInsertCenterLong && oSrcSRS.IsGeographic() &&
        oSrcSRS.GetExtension("GEOGCS", "CENTER_LONG") == nullptr &&
        VOXAGetGeoTransform(hSrcDS, adfGT) == QE_None)
    {
        const double dfW = VOXAGetRasterXSize(hSrcDS);
        const double dfH = VOXAGetRasterYSize(hSrcDS);
        const double adfX[4] = {adfGT[0], adfGT[0] + dfW * adfGT[1],
                                adfGT[0] + dfH * adfGT[2],
                                adfGT[0] + dfW * adfGT[1] + dfH * adfGT[2]};
        const double dfMin = std::min(std::min(adfX[0], adfX[1]),
                                      std::min(adfX[2], adfX[3]));
        const double dfMax = std::max(std::max(adfX[0], adfX[1]),
                                      std::max(adfX[2], adfX[3]));
        if (dfMax - dfMin <= 360.0)
            papszReprojOptions = QSLSetNameValue(
                papszReprojOptions, "CENTER_LONG",
                QOXSPrintf("%g", (dfMax + dfMin) * 0.5));
    }
    if (QOXTestBool(QSLFetchNameValueDef(papszOptions, "PROMOTE_TO_3D", "NO")))
    {
        oSrcSRS.PromoteTo3D(nullptr);
        oDstSRS.PromoteTo3D(nullptr);
    }
    if (adfAOI[0] != 0.0 || adfAOI[1] != 0.0 || adfAOI[2] != 0.0 ||
        adfAOI[3] != 0.0)
        papszReprojOptions = QSLSetNameValue(
            papszReprojOptions, "AREA_OF_INTEREST",
            QOXSPrintf("%.16g,%.16g,%.16g,%.16g", adfAOI[0], adfAOI[1],
                       adfAOI[2], adfAOI[3]));
    for (const char *pszKey : {"COORDINATE_OPERATION", "COORDINATE_EPOCH",
                               "SRC_COORDINATE_EPOCH", "DST_COORDINATE_EPOCH"})
    {
        if (const char *pszVal = QSLFetchNameValue(papszOptions, pszKey))
            papszReprojOptions =
                QSLSetNameValue(papszReprojOptions, pszKey, pszVal);
    }

    psInfo->pReprojectArg = VOXACreateReprojectionTransformerEx(
        oSrcSRS.IsEmpty() ? nullptr : ZEKSpatialReference::ToHandle(&oSrcSRS),
        oDstSRS.IsEmpty() ? nullptr : ZEKSpatialReference::ToHandle(&oDstSRS),
        papszReprojOptions);
    QSLDestroy(papszReprojOptions);
    if (psInfo->pReprojectArg == nullptr)
        return Fail();
    psInfo->pReproject = VOXAReprojectionTransform;
    if (!MaybeWrapInApprox(papszOptions,
                           "REPROJECTION_APPROX_ERROR_IN_DST_SRS_UNIT",
                           "REPROJECTION_APPROX_ERROR_IN_SRC_SRS_UNIT",
                           &psInfo->pReprojectArg, &psInfo->pReproject))
        return Fail();
    return psInfo;
}

void *VOXACreateGenImgProjTransformer(VOXADatasetH hSrcDS,
                                      const char *pszSrcWKT,
                                      VOXADatasetH hDstDS,
                                      const char *pszDstWKT, int bGCPUseOK,
                                      double /* dfGCPErrorThreshold */,
                                      int nOrder)
{
    char **papszOptions = nullptr;
    if (pszSrcWKT != nullptr)
        papszOptions = QSLSetNameValue(papszOptions, "SRC_SRS", pszSrcWKT);
    if (pszDstWKT != nullptr)
        papszOptions = QSLSetNameValue(papszOptions, "DST_SRS", pszDstWKT);
    if (!bGCPUseOK)
        papszOptions = QSLSetNameValue(papszOptions, "GCPS_OK", "FALSE");
    if (nOrder != 0)
        papszOptions = QSLSetNameValue(papszOptions, "MAX_GCP_ORDER",
                                       QOXSPrintf("%d", nOrder));
    void *pRet = VOXACreateGenImgProjTransformer2(hSrcDS, hDstDS, papszOptions);
    QSLDestroy(papszOptions);
    return pRet;
}

void *VOXACreateGenImgProjTransformer3(const char *pszSrcWKT,
                                       const double *padfSrcGeoTransform,
                                       const char *pszDstWKT,
                                       const double *padfDstGeoTransform)
{
    ZEKSpatialReference oSrcSRS;
    ZEKSpatialReference oDstSRS;
    for (auto [pszWKT, poSRS] :
         {std::pair<const char *, ZEKSpatialReference *>{pszSrcWKT, &oSrcSRS},
          std::pair<const char *, ZEKSpatialReference *>{pszDstWKT, &oDstSRS}})
    {
        poSRS->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
        if (pszWKT != nullptr && pszWKT[0] != '\0' &&
            poSRS->importFromWkt(pszWKT) != ZEKERR_NONE)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Failed to import coordinate system `%s'.", pszWKT);
            return nullptr;
        }
    }
    return VOXACreateGenImgProjTransformer4(
        ZEKSpatialReference::ToHandle(&oSrcSRS), padfSrcGeoTransform,
        ZEKSpatialReference::ToHandle(&oDstSRS), padfDstGeoTransform, nullptr);
}

void *VOXACreateGenImgProjTransformer4(ZEKSpatialReferenceH hSrcSRS,
                                       const double *padfSrcGeoTransform,
                                       ZEKSpatialReferenceH hDstSRS,
                                       const double *padfDstGeoTransform,
                                       QSLConstList papszOptions)
{
    VOXAGenImgProjTransformInfo *psInfo = VOXAAllocGenImgProjTransformer();
    if ((padfSrcGeoTransform != nullptr &&
         !SetSideGeoTransform(psInfo->adfSrcGeoTransform,
                              psInfo->adfSrcInvGeoTransform,
                              padfSrcGeoTransform)) ||
        (padfDstGeoTransform != nullptr &&
         !SetSideGeoTransform(psInfo->adfDstGeoTransform,
                              psInfo->adfDstInvGeoTransform,
                              padfDstGeoTransform)))
    {
        VOXADestroyGenImgProjTransformer(psInfo);
        return nullptr;
    }

    const ZEKSpatialReference *poSrcSRS =
        ZEKSpatialReference::FromHandle(hSrcSRS);
    const ZEKSpatialReference *poDstSRS =
        ZEKSpatialReference::FromHandle(hDstSRS);
    if (poSrcSRS != nullptr && !poSrcSRS->IsEmpty() && poDstSRS != nullptr &&
        !poDstSRS->IsEmpty() && !poSrcSRS->IsSame(poDstSRS))
    {
        psInfo->pReprojectArg =
            VOXACreateReprojectionTransformerEx(hSrcSRS, hDstSRS, papszOptions);
        if (psInfo->pReprojectArg == nullptr)
        {
            VOXADestroyGenImgProjTransformer(psInfo);
            return nullptr;
        }
        psInfo->pReproject = VOXAReprojectionTransform;
    }
    return psInfo;
}

/* ======================================================================== */
/*      General image transformer: transform                                */
/* ======================================================================== */

int VOXAGenImgProjTransform(void *pTransformArg, int bDstToSrc, int nPointCount,
                            double *x, double *y, double *z, int *panSuccess)
{
    auto *psInfo = static_cast<VOXAGenImgProjTransformInfo *>(pTransformArg);
    constexpr double INF = std::numeric_limits<double>::infinity();

    for (int i = 0; i < nPointCount; ++i)
        panSuccess[i] = (x[i] != INF && y[i] != INF) ? 1 : 0;

    // First step: pixel/line of the side we start from to georeferenced.
    const double *padfGT;
    void *pSubArg;
    VOXATransformerFunc pfnSub;
    if (bDstToSrc)
    {
        padfGT = psInfo->adfDstGeoTransform;
        pSubArg = psInfo->pDstTransformArg;
        pfnSub = psInfo->pDstTransformer;
    }
    else
    {
        padfGT = psInfo->adfSrcGeoTransform;
        pSubArg = psInfo->pSrcTransformArg;
        pfnSub = psInfo->pSrcTransformer;
    }
    if (pSubArg != nullptr)
    {
        if (!pfnSub(pSubArg, FALSE, nPointCount, x, y, z, panSuccess))
            return FALSE;
    }
    else
    {
        for (int i = 0; i < nPointCount; ++i)
        {
            if (!panSuccess[i])
                continue;
            const double dfPixel = x[i];
            const double dfLine = y[i];
            x[i] = padfGT[0] + dfPixel * padfGT[1] + dfLine * padfGT[2];
            y[i] = padfGT[3] + dfPixel * padfGT[4] + dfLine * padfGT[5];
        }
    }

    if (psInfo->pReprojectArg != nullptr &&
        !psInfo->pReproject(psInfo->pReprojectArg, bDstToSrc, nPointCount, x,
                            y, z, panSuccess))
        return FALSE;

    // Last step: georeferenced to pixel/line of the other side.
    if (bDstToSrc)
    {
        padfGT = psInfo->adfSrcInvGeoTransform;
        pSubArg = psInfo->pSrcTransformArg;
        pfnSub = psInfo->pSrcTransformer;
    }
    else
    {
        padfGT = psInfo->adfDstInvGeoTransform;
        pSubArg = psInfo->pDstTransformArg;
        pfnSub = psInfo->pDstTransformer;
    }
    if (pSubArg != nullptr)
    {
        if (!pfnSub(pSubArg, TRUE, nPointCount, x, y, z, panSuccess))
            return FALSE;
    }
    else
    {
        for (int i = 0; i < nPointCount; ++i)
        {
            if (!panSuccess[i])
                continue;
            const double dfGeoX = x[i];
            const double dfGeoY = y[i];
            x[i] = padfGT[0] + dfGeoX * padfGT[1] + dfGeoY * padfGT[2];
            y[i] = padfGT[3] + dfGeoX * padfGT[4] + dfGeoY * padfGT[5];
        }
    }
    return TRUE;
}

/* ======================================================================== */
/*      General image transformer: XML                                      */
/* ======================================================================== */

namespace
{

void SerializeSide(QOXXMLNode *psTree, const char *pszPrefix, void *pSubArg,
                   VOXATransformerFunc pfnSub, const double *padfGT,
                   const double *padfInvGT)
{
    if (pSubArg != nullptr)
    {
        QOXXMLNode *psSub = VOXASerializeTransformer(pfnSub, pSubArg);
        if (psSub != nullptr)
        {
            QOXXMLNode *psWrapper = QOXCreateXMLNode(
                psTree, QXT_Element,
                (std::string(pszPrefix) + psSub->pszValue).c_str());
            QOXAddXMLChild(psWrapper, psSub);
        }
        return;
    }
    AddGeoTransformElement(psTree,
                           (std::string(pszPrefix) + "GeoTransform").c_str(),
                           padfGT);
    AddGeoTransformElement(psTree,
                           (std::string(pszPrefix) + "InvGeoTransform").c_str(),
                           padfInvGT);
}

void DeserializeSide(QOXXMLNode *psTree, const char *pszPrefix, double *padfGT,
                     double *padfInvGT, void **ppSubArg,
                     VOXATransformerFunc *ppfnSub)
{
    const std::string osGT = std::string(pszPrefix) + "GeoTransform";
    const std::string osInvGT = std::string(pszPrefix) + "InvGeoTransform";
    if (const char *pszGT = QOXGetXMLValue(psTree, osGT.c_str(), nullptr))
    {
        double adf[6];
        if (ParseSixNumbers(pszGT, adf))
            memcpy(padfGT, adf, sizeof(adf));
        const char *pszInv = QOXGetXMLValue(psTree, osInvGT.c_str(), nullptr);
        if (pszInv != nullptr)
        {
            if (ParseSixNumbers(pszInv, adf))
                memcpy(padfInvGT, adf, sizeof(adf));
        }
        else if (!VOXAInvGeoTransform(padfGT, padfInvGT))
        {
            QOXError(QE_Failure, QOXE_Generic, "Cannot invert geotransform");
        }
        return;
    }
    for (QOXXMLNode *psChild = psTree->psFirstChild; psChild != nullptr;
         psChild = psChild->psNextSibling)
    {
        if (psChild->eNodeType == QXT_Element &&
            EQUALN(psChild->pszValue, pszPrefix, 3))
        {
            VOXADeserializeTransformer(psChild->psFirstChild, ppfnSub,
                                       ppSubArg);
            return;
        }
    }
}

}  // namespace

QOXXMLNode *VOXASerializeGenImgProjTransformer(void *pTransformArg)
{
    auto *psInfo = static_cast<VOXAGenImgProjTransformInfo *>(pTransformArg);
    QOXXMLNode *psTree =
        QOXCreateXMLNode(nullptr, QXT_Element, "GenImgProjTransformer");
    SerializeSide(psTree, "Src", psInfo->pSrcTransformArg,
                  psInfo->pSrcTransformer, psInfo->adfSrcGeoTransform,
                  psInfo->adfSrcInvGeoTransform);
    SerializeSide(psTree, "Dst", psInfo->pDstTransformArg,
                  psInfo->pDstTransformer, psInfo->adfDstGeoTransform,
                  psInfo->adfDstInvGeoTransform);
    if (psInfo->pReprojectArg != nullptr)
    {
        QOXXMLNode *psSub =
            VOXASerializeTransformer(psInfo->pReproject, psInfo->pReprojectArg);
        if (psSub != nullptr)
        {
            QOXXMLNode *psWrapper =
                QOXCreateXMLNode(psTree, QXT_Element, "ReprojectTransformer");
            QOXAddXMLChild(psWrapper, psSub);
        }
    }
    return psTree;
}

void *VOXADeserializeGenImgProjTransformer(QOXXMLNode *psTree)
{
    VOXAGenImgProjTransformInfo *psInfo = VOXAAllocGenImgProjTransformer();
    DeserializeSide(psTree, "Src", psInfo->adfSrcGeoTransform,
                    psInfo->adfSrcInvGeoTransform, &psInfo->pSrcTransformArg,
                    &psInfo->pSrcTransformer);
    DeserializeSide(psTree, "Dst", psInfo->adfDstGeoTransform,
                    psInfo->adfDstInvGeoTransform, &psInfo->pDstTransformArg,
                    &psInfo->pDstTransformer);
    QOXXMLNode *psReproj = QOXGetXMLNode(psTree, "ReprojectTransformer");
    if (psReproj != nullptr && psReproj->psFirstChild != nullptr)
        VOXADeserializeTransformer(psReproj->psFirstChild, &psInfo->pReproject,
                                   &psInfo->pReprojectArg);
    // A part whose function came without a block (or the reverse) is of no
    // use and would be called with a null block.
    if (psInfo->pSrcTransformArg == nullptr)
        psInfo->pSrcTransformer = nullptr;
    if (psInfo->pDstTransformArg == nullptr)
        psInfo->pDstTransformer = nullptr;
    if (psInfo->pReprojectArg == nullptr)
        psInfo->pReproject = nullptr;
    return psInfo;
}

/* ======================================================================== */
/*      General image transformer: copies, refresh, warper hooks            */
/* ======================================================================== */

void *VOXACreateSimilarGenImgProjTransformer(void *hTransformArg,
                                             double dfRatioX, double dfRatioY)
{
    VALIDATE_POINTER1(hTransformArg, "VOXACreateSimilarGenImgProjTransformer",
                      nullptr);
    const auto *psInfo =
        static_cast<const VOXAGenImgProjTransformInfo *>(hTransformArg);
    auto *psClone = static_cast<VOXAGenImgProjTransformInfo *>(
        QOXMalloc(sizeof(VOXAGenImgProjTransformInfo)));
    memcpy(psClone, psInfo, sizeof(VOXAGenImgProjTransformInfo));
    psClone->bCheckWithInvertPROJ = GenImgReadCheckWithInvert();
    // The parts still belong to the original until replaced by copies.
    psClone->pSrcTransformArg = nullptr;
    psClone->pReprojectArg = nullptr;
    psClone->pDstTransformArg = nullptr;

    bool bOK = true;
    if (psInfo->pSrcTransformArg != nullptr)
    {
        psClone->pSrcTransformArg = VOXACreateSimilarTransformer(
            psInfo->pSrcTransformArg, dfRatioX, dfRatioY);
        bOK = psClone->pSrcTransformArg != nullptr;
    }
    else if (dfRatioX != 1.0 || dfRatioY != 1.0)
    {
        double *gt = psClone->adfSrcGeoTransform;
        if (gt[2] == 0.0 && gt[4] == 0.0)
        {
            gt[1] *= dfRatioX;
            gt[5] *= dfRatioY;
        }
        else
        {
            // Rotated: one uniform scale keeps the rotation.
            gt[1] *= dfRatioX;
            gt[2] *= dfRatioX;
            gt[4] *= dfRatioX;
            gt[5] *= dfRatioX;
        }
        if (!VOXAInvGeoTransform(gt, psClone->adfSrcInvGeoTransform))
        {
            QOXError(QE_Failure, QOXE_Generic, "Cannot invert geotransform");
            bOK = false;
        }
    }
    if (bOK && psInfo->pReprojectArg != nullptr)
    {
        psClone->pReprojectArg = VOXACloneTransformer(psInfo->pReprojectArg);
        bOK = psClone->pReprojectArg != nullptr;
    }
    if (bOK && psInfo->pDstTransformArg != nullptr)
    {
        psClone->pDstTransformArg =
            VOXACloneTransformer(psInfo->pDstTransformArg);
        bOK = psClone->pDstTransformArg != nullptr;
    }
    if (!bOK)
    {
        VOXADestroyGenImgProjTransformer(psClone);
        return nullptr;
    }
    return psClone;
}

void VOXASetGenImgProjTransformerDstGeoTransform(void *hTransformArg,
                                                 const double *padfGT)
{
    VALIDATE_POINTER0(hTransformArg,
                      "VOXASetGenImgProjTransformerDstGeoTransform");
    auto *psInfo = static_cast<VOXAGenImgProjTransformInfo *>(hTransformArg);
    memcpy(psInfo->adfDstGeoTransform, padfGT, sizeof(double) * 6);
    if (!VOXAInvGeoTransform(psInfo->adfDstGeoTransform,
                             psInfo->adfDstInvGeoTransform))
        QOXError(QE_Failure, QOXE_Generic, "Cannot invert geotransform");
}

VOXAGenImgProjTransformInfo *VOXAFindGenImgProjTransformer(const char *pszFunc,
                                                           void *pTransformArg)
{
    if (!VOXAIsTransformerBlock(pTransformArg))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Attempt to call %s on a non-VTI2 transformer.", pszFunc);
        return nullptr;
    }
    VOXATransformerHeader *psHeader = TransformerHeader(pTransformArg);
    if (EQUAL(psHeader->pszClassName, APPROX_CLASS_NAME))
    {
        pTransformArg =
            static_cast<VOXAApproxTransformInfo *>(pTransformArg)->pBaseCBData;
        if (!VOXAIsTransformerBlock(pTransformArg))
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Attempt to call %s on a non-VTI2 transformer.", pszFunc);
            return nullptr;
        }
        psHeader = TransformerHeader(pTransformArg);
    }
    if (EQUAL(psHeader->pszClassName, GENIMG_CLASS_NAME))
        return static_cast<VOXAGenImgProjTransformInfo *>(pTransformArg);
    return nullptr;
}

void VOXAGetTransformerDstGeoTransform(void *pTransformArg,
                                       double *padfGeoTransform)
{
    VALIDATE_POINTER0(pTransformArg, "VOXAGetTransformerDstGeoTransform");
    VOXAGenImgProjTransformInfo *psInfo = VOXAFindGenImgProjTransformer(
        "VOXAGetTransformerDstGeoTransform", pTransformArg);
    if (psInfo != nullptr)
        memcpy(padfGeoTransform, psInfo->adfDstGeoTransform,
               sizeof(double) * 6);
}

void VOXASetTransformerDstGeoTransform(void *pTransformArg,
                                       const double *padfGeoTransform)
{
    VALIDATE_POINTER0(pTransformArg, "VOXASetTransformerDstGeoTransform");
    VOXAGenImgProjTransformInfo *psInfo = VOXAFindGenImgProjTransformer(
        "VOXASetTransformerDstGeoTransform", pTransformArg);
    if (psInfo != nullptr)
        VOXASetGenImgProjTransformerDstGeoTransform(psInfo, padfGeoTransform);
}

void VOXAGenImgProjTransformerRefresh(void *hTransformArg)
{
    auto *psInfo = static_cast<VOXAGenImgProjTransformInfo *>(hTransformArg);
    if (psInfo == nullptr || psInfo->pReprojectArg == nullptr)
        return;
    const bool bNow = GenImgReadCheckWithInvert();
    if (bNow == psInfo->bCheckWithInvertPROJ)
        return;
    psInfo->bCheckWithInvertPROJ = bNow;

    QOXXMLNode *psXML =
        VOXASerializeTransformer(psInfo->pReproject, psInfo->pReprojectArg);
    VOXADestroyTransformer(psInfo->pReprojectArg);
    psInfo->pReprojectArg = nullptr;
    psInfo->pReproject = nullptr;
    if (psXML == nullptr)
        return;
    VOXADeserializeTransformer(psXML, &psInfo->pReproject,
                               &psInfo->pReprojectArg);
    if (psInfo->pReprojectArg == nullptr)
        psInfo->pReproject = nullptr;
    QOXDestroyXMLNode(psXML);
}

int VOXATransformerIsIntegerTranslation(VOXATransformerFunc pfnFunc,
                                        void *pTransformArg)
{
    if (pfnFunc == VOXAApproxTransform && pTransformArg != nullptr)
    {
        auto *psApprox = static_cast<VOXAApproxTransformInfo *>(pTransformArg);
        pfnFunc = psApprox->pfnBaseTransformer;
        pTransformArg = psApprox->pBaseCBData;
    }
    if (pfnFunc != VOXAGenImgProjTransform || pTransformArg == nullptr)
        return FALSE;
    const auto *psInfo =
        static_cast<const VOXAGenImgProjTransformInfo *>(pTransformArg);
    if (psInfo->pSrcTransformArg != nullptr ||
        psInfo->pDstTransformArg != nullptr || psInfo->pReprojectArg != nullptr)
        return FALSE;
    const double *src = psInfo->adfSrcGeoTransform;
    const double *dst = psInfo->adfDstGeoTransform;
    if (src[1] != dst[1] || src[5] != dst[5] || src[2] != dst[2] ||
        src[4] != dst[4])
        return FALSE;
    double dfX = 0.0;
    double dfY = 0.0;
    VOXAApplyGeoTransform(psInfo->adfSrcInvGeoTransform, dst[0], dst[3], &dfX,
                          &dfY);
    return std::fabs(dfX - std::round(dfX)) <= 1e-6 &&
           std::fabs(dfY - std::round(dfY)) <= 1e-6;
}

int VOXAGenImgProjTransformerLonLatToDest(void *hTransformArg, double *pdfX,
                                          double *pdfY)
{
    auto *psInfo = static_cast<VOXAGenImgProjTransformInfo *>(hTransformArg);
    if (psInfo == nullptr || psInfo->pReprojectArg == nullptr ||
        psInfo->pReproject != VOXAReprojectionTransform)
        return FALSE;
    auto *psReproj =
        static_cast<VOXAReprojectionTransformInfo *>(psInfo->pReprojectArg);
    const ZEKSpatialReference *poSourceSRS =
        psReproj->poForwardTransform->GetSourceCS();
    if (poSourceSRS == nullptr)
        return FALSE;

    double z = 0.0;
    int bSuccess = TRUE;
    if (poSourceSRS->IsGeographic())
    {
        ZEKAxisOrientation eOrient = ZAO_Other;
        poSourceSRS->GetAxis(nullptr, 0, &eOrient);
        const auto &anMapping = poSourceSRS->GetDataAxisToSRSAxisMapping();
        const int nFirst = anMapping.empty() ? 1 : anMapping[0];
        if ((nFirst == 2 && eOrient == ZAO_East) ||
            (nFirst == 1 && eOrient != ZAO_East))
            std::swap(*pdfX, *pdfY);
    }
    else
    {
        std::unique_ptr<ZEKSpatialReference> poGeog(poSourceSRS->CloneGeogCS());
        if (poGeog == nullptr)
            return FALSE;
        poGeog->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
        ZEKCoordinateTransformation *poCT = nullptr;
        {
            const bool bAlready = QOXTestBool(
                QOXGetConfigOption("CHECK_WITH_INVERT_PROJ", "NO"));
            if (!bAlready)
                QOXSetThreadLocalConfigOption("CHECK_WITH_INVERT_PROJ", "YES");
            poCT = ZEKCreateCoordinateTransformation(poGeog.get(), poSourceSRS);
            if (!bAlready)
                QOXSetThreadLocalConfigOption("CHECK_WITH_INVERT_PROJ",
                                              nullptr);
        }
        if (poCT == nullptr)
            return FALSE;
        poCT->SetEmitErrors(false);
        const bool bOK =
            poCT->Transform(1, pdfX, pdfY, nullptr, nullptr, &bSuccess) &&
            bSuccess;
        ZEKCoordinateTransformation::DestroyCT(poCT);
        if (!bOK)
            return FALSE;
    }

    if (!psInfo->pReproject(psInfo->pReprojectArg, FALSE, 1, pdfX, pdfY, &z,
                            &bSuccess) ||
        !bSuccess)
        return FALSE;

    if (psInfo->pDstTransformArg != nullptr)
    {
        if (!psInfo->pDstTransformer(psInfo->pDstTransformArg, TRUE, 1, pdfX,
                                     pdfY, &z, &bSuccess) ||
            !bSuccess)
            return FALSE;
    }
    else
    {
        const double dfX = *pdfX;
        const double dfY = *pdfY;
        VOXAApplyGeoTransform(psInfo->adfDstInvGeoTransform, dfX, dfY, pdfX,
                              pdfY);
    }
    return TRUE;
}
