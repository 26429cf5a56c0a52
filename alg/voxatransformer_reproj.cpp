/*
 * voxatransformer_reproj.cpp: the reprojection transformer (a coordinate
 * transformation between two spatial references as a transformer) and the
 * longitude/latitude extents of boxes and rasters.
 */
#include "voxa_alg_priv.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "zek_spatialref.h"

#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

namespace
{

constexpr const char *REPROJ_CLASS_NAME = "VOXAReprojectionTransformer";
constexpr double DEGREE_IN_RADIANS = 0.0174532925199433;

}  // namespace

void *VOXACreateReprojectionTransformerEx(ZEKSpatialReferenceH hSrcSRS,
                                          ZEKSpatialReferenceH hDstSRS,
                                          QSLConstList papszOptions)
{
    ZEKCoordinateTransformationOptions oOptions;

    if (const char *pszAOI =
            QSLFetchNameValue(papszOptions, "AREA_OF_INTEREST"))
    {
        char **papszTokens = QSLTokenizeString2(pszAOI, ",", 0);
        if (QSLCount(papszTokens) == 4)
        {
            const double dfWest = QOXAtof(papszTokens[0]);
            const double dfSouth = QOXAtof(papszTokens[1]);
            const double dfEast = QOXAtof(papszTokens[2]);
            const double dfNorth = QOXAtof(papszTokens[3]);
            if (dfWest != 0.0 || dfSouth != 0.0 || dfEast != 0.0 ||
                dfNorth != 0.0)
                oOptions.SetAreaOfInterest(dfWest, dfSouth, dfEast, dfNorth);
        }
        QSLDestroy(papszTokens);
    }
    if (const char *pszCO =
            QSLFetchNameValue(papszOptions, "COORDINATE_OPERATION"))
        oOptions.SetCoordinateOperation(pszCO, false);
    if (const char *pszCenterLong =
            QSLFetchNameValue(papszOptions, "CENTER_LONG"))
        oOptions.SetSourceCenterLong(QOXAtof(pszCenterLong));

    double dfEpoch = 0.0;
    const char *pszEpoch = QSLFetchNameValue(papszOptions, "COORDINATE_EPOCH");
    if (pszEpoch == nullptr)
        pszEpoch = QSLFetchNameValue(papszOptions, "DST_COORDINATE_EPOCH");
    if (pszEpoch == nullptr)
        pszEpoch = QSLFetchNameValue(papszOptions, "SRC_COORDINATE_EPOCH");
    if (pszEpoch != nullptr)
        dfEpoch = QOXAtof(pszEpoch);

    ZEKCoordinateTransformation *poForward = ZEKCreateCoordinateTransformation(
        ZEKSpatialReference::FromHandle(hSrcSRS),
        ZEKSpatialReference::FromHandle(hDstSRS), oOptions);
    if (poForward == nullptr)
        return nullptr;
    poForward->SetEmitErrors(false);

    auto *psInfo = static_cast<VOXAReprojectionTransformInfo *>(
        QOXCalloc(1, sizeof(VOXAReprojectionTransformInfo)));
    VOXAInitTransformerHeader(&psInfo->sTI, REPROJ_CLASS_NAME,
                              VOXAReprojectionTransform,
                              VOXADestroyReprojectionTransformer,
                              VOXASerializeReprojectionTransformer, nullptr);
    psInfo->papszOptions = QSLDuplicate(papszOptions);
    psInfo->dfTime = dfEpoch;
    psInfo->poForwardTransform = poForward;
    psInfo->poReverseTransform = poForward->GetInverse();
    if (psInfo->poReverseTransform != nullptr)
        psInfo->poReverseTransform->SetEmitErrors(false);
    return psInfo;
}

void *VOXACreateReprojectionTransformer(const char *pszSrcWKT,
                                        const char *pszDstWKT)
{
    ZEKSpatialReference oSrcSRS;
    ZEKSpatialReference oDstSRS;
    oSrcSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    oDstSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    for (auto [pszWKT, poSRS] :
         {std::pair<const char *, ZEKSpatialReference *>{pszSrcWKT, &oSrcSRS},
          std::pair<const char *, ZEKSpatialReference *>{pszDstWKT, &oDstSRS}})
    {
        if (pszWKT == nullptr || poSRS->importFromWkt(pszWKT) != ZEKERR_NONE)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Failed to import coordinate system `%s'.",
                     pszWKT != nullptr ? pszWKT : "(null)");
            return nullptr;
        }
    }
    return VOXACreateReprojectionTransformerEx(
        ZEKSpatialReference::ToHandle(&oSrcSRS),
        ZEKSpatialReference::ToHandle(&oDstSRS), nullptr);
}

void VOXADestroyReprojectionTransformer(void *pTransformArg)
{
    if (pTransformArg == nullptr)
        return;
    auto *psInfo = static_cast<VOXAReprojectionTransformInfo *>(pTransformArg);
    ZEKCoordinateTransformation::DestroyCT(psInfo->poForwardTransform);
    ZEKCoordinateTransformation::DestroyCT(psInfo->poReverseTransform);
    QSLDestroy(psInfo->papszOptions);
    VUQFree(psInfo);
}

int VOXAReprojectionTransform(void *pTransformArg, int bDstToSrc,
                              int nPointCount, double *x, double *y, double *z,
                              int *panSuccess)
{
    auto *psInfo = static_cast<VOXAReprojectionTransformInfo *>(pTransformArg);
    std::vector<double> adfTime;
    if (psInfo->dfTime != 0.0 && nPointCount > 0)
        adfTime.assign(static_cast<size_t>(nPointCount), psInfo->dfTime);
    double *padfTime = adfTime.empty() ? nullptr : adfTime.data();

    if (bDstToSrc)
    {
        if (psInfo->poReverseTransform == nullptr)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Inverse coordinate transformation cannot be "
                     "instantiated");
            if (panSuccess != nullptr)
            {
                for (int i = 0; i < nPointCount; ++i)
                    panSuccess[i] = 0;
            }
            return FALSE;
        }
        return psInfo->poReverseTransform->Transform(nPointCount, x, y, z,
                                                     padfTime, panSuccess);
    }
    return psInfo->poForwardTransform->Transform(nPointCount, x, y, z,
                                                 padfTime, panSuccess);
}

QOXXMLNode *VOXASerializeReprojectionTransformer(void *pTransformArg)
{
    auto *psInfo = static_cast<VOXAReprojectionTransformInfo *>(pTransformArg);
    QOXXMLNode *psTree =
        QOXCreateXMLNode(nullptr, QXT_Element, "ReprojectionTransformer");

    for (auto [pszName, poSRS] :
         {std::pair<const char *, const ZEKSpatialReference *>{
              "SourceSRS", psInfo->poForwardTransform->GetSourceCS()},
          std::pair<const char *, const ZEKSpatialReference *>{
              "TargetSRS", psInfo->poForwardTransform->GetTargetCS()}})
    {
        if (poSRS == nullptr)
            continue;
        char *pszWKT = nullptr;
        if (poSRS->exportToWkt(&pszWKT) == ZEKERR_NONE && pszWKT != nullptr)
            QOXCreateXMLElementAndValue(psTree, pszName, pszWKT);
        VUQFree(pszWKT);
    }

    if (psInfo->papszOptions != nullptr)
    {
        QOXXMLNode *psOptions =
            QOXCreateXMLNode(psTree, QXT_Element, "Options");
        for (char **papszIter = psInfo->papszOptions; *papszIter != nullptr;
             ++papszIter)
        {
            char *pszKey = nullptr;
            const char *pszValue = QOXParseNameValue(*papszIter, &pszKey);
            if (pszKey != nullptr && pszValue != nullptr)
            {
                QOXXMLNode *psOption =
                    QOXCreateXMLElementAndValue(psOptions, "Option", pszValue);
                QOXAddXMLAttributeAndValue(psOption, "key", pszKey);
            }
            VUQFree(pszKey);
        }
    }
    return psTree;
}

void *VOXADeserializeReprojectionTransformer(QOXXMLNode *psTree)
{
    ZEKSpatialReference oSrcSRS;
    ZEKSpatialReference oDstSRS;
    oSrcSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    oDstSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    const char *pszSource = QOXGetXMLValue(psTree, "SourceSRS", nullptr);
    const char *pszTarget = QOXGetXMLValue(psTree, "TargetSRS", nullptr);
    // Text from outside: no file or URL is read for it.
    if (pszSource != nullptr)
        oSrcSRS.SetFromUserInput(
            pszSource, ZEKSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS_get());
    if (pszTarget != nullptr)
        oDstSRS.SetFromUserInput(
            pszTarget, ZEKSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS_get());

    char **papszOptions = nullptr;
    if (QOXXMLNode *psOptions = QOXGetXMLNode(psTree, "Options"))
    {
        for (QOXXMLNode *psIter = psOptions->psFirstChild; psIter != nullptr;
             psIter = psIter->psNextSibling)
        {
            if (psIter->eNodeType != QXT_Element ||
                strcmp(psIter->pszValue, "Option") != 0)
                continue;
            const char *pszKey = QOXGetXMLValue(psIter, "key", nullptr);
            const char *pszValue = QOXGetXMLValue(psIter, nullptr, nullptr);
            if (pszKey != nullptr && pszValue != nullptr)
                papszOptions = QSLSetNameValue(papszOptions, pszKey, pszValue);
        }
    }

    void *pResult = VOXACreateReprojectionTransformerEx(
        oSrcSRS.IsEmpty() ? nullptr : ZEKSpatialReference::ToHandle(&oSrcSRS),
        oDstSRS.IsEmpty() ? nullptr : ZEKSpatialReference::ToHandle(&oDstSRS),
        papszOptions);
    QSLDestroy(papszOptions);
    return pResult;
}

/* ======================================================================== */
/*      Geographic extents                                                  */
/* ======================================================================== */

namespace
{

/* Folds the successful points into the bounds; false when none
 * succeeded. */
bool FoldExtent(const double *adfX, const double *adfY, const int *abSuccess,
                double *pdfWest, double *pdfSouth, double *pdfEast,
                double *pdfNorth)
{
    *pdfWest = DBL_MAX;
    *pdfSouth = DBL_MAX;
    *pdfEast = -DBL_MAX;
    *pdfNorth = -DBL_MAX;
    bool bResult = false;
    for (int i = 0; i < 4; ++i)
    {
        if (!abSuccess[i])
            continue;
        bResult = true;
        *pdfWest = std::min(*pdfWest, adfX[i]);
        *pdfEast = std::max(*pdfEast, adfX[i]);
        *pdfSouth = std::min(*pdfSouth, adfY[i]);
        *pdfNorth = std::max(*pdfNorth, adfY[i]);
    }
    return bResult;
}

void ZeroExtent(double *pdfWest, double *pdfSouth, double *pdfEast,
                double *pdfNorth)
{
    QOXDebug("VOXA", "Could not compute area of interest");
    *pdfWest = 0.0;
    *pdfSouth = 0.0;
    *pdfEast = 0.0;
    *pdfNorth = 0.0;
}

/* The horizontal part of the reference and its geographic part; null
 * transformation when there is none. */
ZEKCoordinateTransformation *
CreateToGeographic(const ZEKSpatialReference *poSRS, bool bDegrees,
                   std::unique_ptr<ZEKSpatialReference> &poHoriz,
                   std::unique_ptr<ZEKSpatialReference> &poGeog)
{
    poHoriz.reset(poSRS->Clone());
    if (poHoriz->IsCompound())
        poHoriz->StripVertical();
    poGeog.reset(poHoriz->CloneGeogCS());
    if (poGeog == nullptr)
        return nullptr;
    poGeog->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    if (bDegrees)
        poGeog->SetAngularUnits("degree", DEGREE_IN_RADIANS);
    return ZEKCreateCoordinateTransformation(poHoriz.get(), poGeog.get());
}

/* Transforms the four corners in place to the geographic part of the
 * reference; false, with the corners untouched, when there is none. */
bool CornersToGeographic(const ZEKSpatialReference *poSRS, bool bDegrees,
                         bool bEmitErrors, double *adfX, double *adfY,
                         int *abSuccess)
{
    std::unique_ptr<ZEKSpatialReference> poHoriz;
    std::unique_ptr<ZEKSpatialReference> poGeog;
    ZEKCoordinateTransformation *poCT =
        CreateToGeographic(poSRS, bDegrees, poHoriz, poGeog);
    if (poCT == nullptr)
        return false;
    if (!bEmitErrors)
        poCT->SetEmitErrors(false);
    poCT->Transform(4, adfX, adfY, nullptr, nullptr, abSuccess);
    ZEKCoordinateTransformation::DestroyCT(poCT);
    return true;
}

}  // namespace

bool VOXAGeographicExtentOfRaster(const ZEKSpatialReference *poSRS,
                                  const double *gt, int nXSize, int nYSize,
                                  double *pdfWest, double *pdfSouth,
                                  double *pdfEast, double *pdfNorth)
{
    if (poSRS == nullptr)
        return false;
    double adfX[4] = {gt[0], gt[0] + nXSize * gt[1], gt[0],
                      gt[0] + nXSize * gt[1]};
    double adfY[4] = {gt[3], gt[3], gt[3] + nYSize * gt[5],
                      gt[3] + nYSize * gt[5]};
    int abSuccess[4] = {0, 0, 0, 0};
    if (!CornersToGeographic(poSRS, true, false, adfX, adfY, abSuccess))
        return false;

    const bool bResult = FoldExtent(adfX, adfY, abSuccess, pdfWest, pdfSouth,
                                    pdfEast, pdfNorth);
    if (abSuccess[0] && abSuccess[1] && adfX[0] > adfX[1])
    {
        // The top edge crosses the antimeridian.
        *pdfWest = adfX[0];
        *pdfEast = adfX[1];
    }
    if (bResult && std::fabs(*pdfWest) <= 180 && std::fabs(*pdfEast) <= 180 &&
        std::fabs(*pdfSouth) <= 90 && std::fabs(*pdfNorth) <= 90)
    {
        QOXDebug("VOXA", "Computing area of interest: %g, %g, %g, %g",
                 *pdfWest, *pdfSouth, *pdfEast, *pdfNorth);
    }
    else
    {
        ZeroExtent(pdfWest, pdfSouth, pdfEast, pdfNorth);
    }
    return bResult;
}

bool VOXAGeographicExtentOfBox(const ZEKSpatialReference *poSRS, double dfX1,
                               double dfY1, double dfX2, double dfY2,
                               double *pdfWest, double *pdfSouth,
                               double *pdfEast, double *pdfNorth)
{
    if (poSRS == nullptr)
        return false;
    double adfX[4] = {dfX1, dfX2, dfX1, dfX2};
    double adfY[4] = {dfY1, dfY1, dfY2, dfY2};
    int abSuccess[4] = {0, 0, 0, 0};
    if (!CornersToGeographic(poSRS, false, true, adfX, adfY, abSuccess))
        return false;

    const bool bResult = FoldExtent(adfX, adfY, abSuccess, pdfWest, pdfSouth,
                                    pdfEast, pdfNorth);
    if (abSuccess[0] && abSuccess[1] && (adfX[0] - adfX[1]) * (dfX1 - dfX2) < 0)
    {
        *pdfWest = adfX[0];
        *pdfEast = adfX[1];
    }
    if (bResult)
        QOXDebug("VOXA", "Computing area of interest: %g, %g, %g, %g",
                 *pdfWest, *pdfSouth, *pdfEast, *pdfNorth);
    else
        ZeroExtent(pdfWest, pdfSouth, pdfEast, pdfNorth);
    return bResult;
}
