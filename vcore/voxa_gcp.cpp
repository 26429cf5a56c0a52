/*
 * voxa_gcp.cpp: ground control point arrays, composition of geotransforms,
 * the least-squares fit of a geotransform to GCPs, and the XML forms of GCP
 * lists and open options kept in auxiliary metadata and virtual datasets.
 */
#include "voxa_priv.h"
#include "voxa_flat_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_minixml.h"
#include "qox_string.h"
#include "zek_spatialref.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

void GCPApplyGeoTransform(const double *gt, double dfPixel, double dfLine,
                          double *pdfX, double *pdfY)
{
    *pdfX = gt[0] + dfPixel * gt[1] + dfLine * gt[2];
    *pdfY = gt[3] + dfPixel * gt[4] + dfLine * gt[5];
}

/* The georeferenced normalisation has no rotation terms and non-zero
 * scales, so its inverse is always the north-up one. */
void GCPInvNorthUpGeoTransform(const double *gt, double *out)
{
    out[0] = -gt[0] / gt[1];
    out[1] = 1.0 / gt[1];
    out[2] = 0.0;
    out[3] = -gt[3] / gt[5];
    out[4] = 0.0;
    out[5] = 1.0 / gt[5];
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      GCP arrays                                                          */
/* ------------------------------------------------------------------------ */

void QOX_STDCALL VOXAInitGCPs(int nCount, VOXA_GCP *psGCP)
{
    if (nCount <= 0)
        return;
    VALIDATE_POINTER0(psGCP, "VOXAInitGCPs");

    for (int i = 0; i < nCount; ++i)
    {
        memset(psGCP + i, 0, sizeof(VOXA_GCP));
        psGCP[i].pszId = QOXStrdup("");
        psGCP[i].pszInfo = QOXStrdup("");
    }
}

void QOX_STDCALL VOXADeinitGCPs(int nCount, VOXA_GCP *psGCP)
{
    if (nCount <= 0)
        return;
    VALIDATE_POINTER0(psGCP, "VOXADeinitGCPs");

    for (int i = 0; i < nCount; ++i)
    {
        QOXFree(psGCP[i].pszId);
        psGCP[i].pszId = nullptr;
        QOXFree(psGCP[i].pszInfo);
        psGCP[i].pszInfo = nullptr;
    }
}

VOXA_GCP *QOX_STDCALL VOXADuplicateGCPs(int nCount, const VOXA_GCP *pasGCPList)
{
    if (nCount <= 0 || pasGCPList == nullptr)
        return nullptr;

    VOXA_GCP *pasReturn = static_cast<VOXA_GCP *>(
        QOXMalloc(sizeof(VOXA_GCP) * static_cast<size_t>(nCount)));
    for (int i = 0; i < nCount; ++i)
    {
        pasReturn[i] = pasGCPList[i];
        pasReturn[i].pszId =
            QOXStrdup(pasGCPList[i].pszId ? pasGCPList[i].pszId : "");
        pasReturn[i].pszInfo =
            QOXStrdup(pasGCPList[i].pszInfo ? pasGCPList[i].pszInfo : "");
    }
    return pasReturn;
}

/* ------------------------------------------------------------------------ */
/*      Geotransforms                                                       */
/* ------------------------------------------------------------------------ */

void QOX_STDCALL VOXAComposeGeoTransforms(const double *padfGT1,
                                          const double *padfGT2,
                                          double *padfGTOut)
{
    VALIDATE_POINTER0(padfGT1, "VOXAComposeGeoTransforms");
    VALIDATE_POINTER0(padfGT2, "VOXAComposeGeoTransforms");
    VALIDATE_POINTER0(padfGTOut, "VOXAComposeGeoTransforms");

    // The output may alias either input.
    double gtwrk[6];
    gtwrk[1] = padfGT1[1] * padfGT2[1] + padfGT1[4] * padfGT2[2];
    gtwrk[2] = padfGT1[2] * padfGT2[1] + padfGT1[5] * padfGT2[2];
    gtwrk[0] =
        padfGT1[0] * padfGT2[1] + padfGT1[3] * padfGT2[2] + padfGT2[0];

    gtwrk[4] = padfGT1[1] * padfGT2[4] + padfGT1[4] * padfGT2[5];
    gtwrk[5] = padfGT1[2] * padfGT2[4] + padfGT1[5] * padfGT2[5];
    gtwrk[3] =
        padfGT1[0] * padfGT2[4] + padfGT1[3] * padfGT2[5] + padfGT2[3];

    memcpy(padfGTOut, gtwrk, sizeof(gtwrk));
}

int QOX_STDCALL VOXAGCPsToGeoTransform(int nGCPCount, const VOXA_GCP *pasGCPs,
                                       double *padfGeoTransform, int bApproxOK)
{
    VALIDATE_POINTER1(padfGeoTransform, "VOXAGCPsToGeoTransform", FALSE);

    double dfErrorThreshold = 0.25;
    if (!bApproxOK)
    {
        bApproxOK = QOXTestBool(
            QOXGetConfigOption("VOXA_GCPS_TO_GEOTRANSFORM_APPROX_OK", "NO"));
        if (!bApproxOK)
        {
            dfErrorThreshold = QOXAtof(QOXGetConfigOption(
                "VOXA_GCPS_TO_GEOTRANSFORM_APPROX_THRESHOLD", "0.25"));
        }
    }

    if (nGCPCount < 2 || pasGCPs == nullptr)
        return FALSE;

    // Two points: scale and offset, no rotation.
    if (nGCPCount == 2)
    {
        if (pasGCPs[1].dfGCPPixel == pasGCPs[0].dfGCPPixel ||
            pasGCPs[1].dfGCPLine == pasGCPs[0].dfGCPLine)
            return FALSE;

        padfGeoTransform[1] = (pasGCPs[1].dfGCPX - pasGCPs[0].dfGCPX) /
                              (pasGCPs[1].dfGCPPixel - pasGCPs[0].dfGCPPixel);
        padfGeoTransform[2] = 0.0;
        padfGeoTransform[4] = 0.0;
        padfGeoTransform[5] = (pasGCPs[1].dfGCPY - pasGCPs[0].dfGCPY) /
                              (pasGCPs[1].dfGCPLine - pasGCPs[0].dfGCPLine);
        padfGeoTransform[0] =
            pasGCPs[0].dfGCPX - pasGCPs[0].dfGCPPixel * padfGeoTransform[1];
        padfGeoTransform[3] =
            pasGCPs[0].dfGCPY - pasGCPs[0].dfGCPLine * padfGeoTransform[5];
        return TRUE;
    }

    // Four corners of a north-up image, clockwise from the top-left: the
    // exact transform, without rounding noise from the general solution.
    if (nGCPCount == 4 && pasGCPs[0].dfGCPLine == pasGCPs[1].dfGCPLine &&
        pasGCPs[2].dfGCPLine == pasGCPs[3].dfGCPLine &&
        pasGCPs[0].dfGCPPixel == pasGCPs[3].dfGCPPixel &&
        pasGCPs[1].dfGCPPixel == pasGCPs[2].dfGCPPixel &&
        pasGCPs[0].dfGCPLine != pasGCPs[2].dfGCPLine &&
        pasGCPs[0].dfGCPPixel != pasGCPs[1].dfGCPPixel &&
        pasGCPs[0].dfGCPY == pasGCPs[1].dfGCPY &&
        pasGCPs[2].dfGCPY == pasGCPs[3].dfGCPY &&
        pasGCPs[0].dfGCPX == pasGCPs[3].dfGCPX &&
        pasGCPs[1].dfGCPX == pasGCPs[2].dfGCPX &&
        pasGCPs[0].dfGCPY != pasGCPs[2].dfGCPY &&
        pasGCPs[0].dfGCPX != pasGCPs[1].dfGCPX)
    {
        padfGeoTransform[1] = (pasGCPs[1].dfGCPX - pasGCPs[0].dfGCPX) /
                              (pasGCPs[1].dfGCPPixel - pasGCPs[0].dfGCPPixel);
        padfGeoTransform[2] = 0.0;
        padfGeoTransform[4] = 0.0;
        padfGeoTransform[5] = (pasGCPs[2].dfGCPY - pasGCPs[1].dfGCPY) /
                              (pasGCPs[2].dfGCPLine - pasGCPs[1].dfGCPLine);
        padfGeoTransform[0] =
            pasGCPs[0].dfGCPX - pasGCPs[0].dfGCPPixel * padfGeoTransform[1];
        padfGeoTransform[3] =
            pasGCPs[0].dfGCPY - pasGCPs[0].dfGCPLine * padfGeoTransform[5];
        return TRUE;
    }

    // General case: least squares in coordinates normalised to [0, 1] on
    // every axis, which keeps the normal equations well conditioned.
    double min_pixel = pasGCPs[0].dfGCPPixel;
    double max_pixel = pasGCPs[0].dfGCPPixel;
    double min_line = pasGCPs[0].dfGCPLine;
    double max_line = pasGCPs[0].dfGCPLine;
    double min_geox = pasGCPs[0].dfGCPX;
    double max_geox = pasGCPs[0].dfGCPX;
    double min_geoy = pasGCPs[0].dfGCPY;
    double max_geoy = pasGCPs[0].dfGCPY;

    for (int i = 1; i < nGCPCount; ++i)
    {
        min_pixel = std::min(min_pixel, pasGCPs[i].dfGCPPixel);
        max_pixel = std::max(max_pixel, pasGCPs[i].dfGCPPixel);
        min_line = std::min(min_line, pasGCPs[i].dfGCPLine);
        max_line = std::max(max_line, pasGCPs[i].dfGCPLine);
        min_geox = std::min(min_geox, pasGCPs[i].dfGCPX);
        max_geox = std::max(max_geox, pasGCPs[i].dfGCPX);
        min_geoy = std::min(min_geoy, pasGCPs[i].dfGCPY);
        max_geoy = std::max(max_geoy, pasGCPs[i].dfGCPY);
    }

    constexpr double EPS = 1.0e-12;
    if (std::abs(max_pixel - min_pixel) < EPS ||
        std::abs(max_line - min_line) < EPS ||
        std::abs(max_geox - min_geox) < EPS ||
        std::abs(max_geoy - min_geoy) < EPS)
    {
        return FALSE;
    }

    double pl_normalize[6];
    pl_normalize[0] = -min_pixel / (max_pixel - min_pixel);
    pl_normalize[1] = 1.0 / (max_pixel - min_pixel);
    pl_normalize[2] = 0.0;
    pl_normalize[3] = -min_line / (max_line - min_line);
    pl_normalize[4] = 0.0;
    pl_normalize[5] = 1.0 / (max_line - min_line);

    double geo_normalize[6];
    geo_normalize[0] = -min_geox / (max_geox - min_geox);
    geo_normalize[1] = 1.0 / (max_geox - min_geox);
    geo_normalize[2] = 0.0;
    geo_normalize[3] = -min_geoy / (max_geoy - min_geoy);
    geo_normalize[4] = 0.0;
    geo_normalize[5] = 1.0 / (max_geoy - min_geoy);

    double sum_x = 0.0;
    double sum_y = 0.0;
    double sum_xy = 0.0;
    double sum_xx = 0.0;
    double sum_yy = 0.0;
    double sum_Lon = 0.0;
    double sum_Lonx = 0.0;
    double sum_Lony = 0.0;
    double sum_Lat = 0.0;
    double sum_Latx = 0.0;
    double sum_Laty = 0.0;

    for (int i = 0; i < nGCPCount; ++i)
    {
        double pixel = 0.0;
        double line = 0.0;
        double geox = 0.0;
        double geoy = 0.0;
        GCPApplyGeoTransform(pl_normalize, pasGCPs[i].dfGCPPixel,
                             pasGCPs[i].dfGCPLine, &pixel, &line);
        GCPApplyGeoTransform(geo_normalize, pasGCPs[i].dfGCPX,
                             pasGCPs[i].dfGCPY, &geox, &geoy);

        sum_x += pixel;
        sum_y += line;
        sum_xy += pixel * line;
        sum_xx += pixel * pixel;
        sum_yy += line * line;
        sum_Lon += geox;
        sum_Lonx += geox * pixel;
        sum_Lony += geox * line;
        sum_Lat += geoy;
        sum_Latx += geoy * pixel;
        sum_Laty += geoy * line;
    }

    const double n = static_cast<double>(nGCPCount);
    const double divisor = n * (sum_xx * sum_yy - sum_xy * sum_xy) +
                           2 * sum_x * sum_y * sum_xy -
                           sum_y * sum_y * sum_xx - sum_x * sum_x * sum_yy;

    // Points on one line of the image leave the system singular.
    if (divisor == 0.0)
        return FALSE;

    double gt_normalized[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};

    gt_normalized[0] = (sum_Lon * (sum_xx * sum_yy - sum_xy * sum_xy) +
                        sum_Lonx * (sum_y * sum_xy - sum_x * sum_yy) +
                        sum_Lony * (sum_x * sum_xy - sum_y * sum_xx)) /
                       divisor;

    gt_normalized[3] = (sum_Lat * (sum_xx * sum_yy - sum_xy * sum_xy) +
                        sum_Latx * (sum_y * sum_xy - sum_x * sum_yy) +
                        sum_Laty * (sum_x * sum_xy - sum_y * sum_xx)) /
                       divisor;

    gt_normalized[1] = (sum_Lon * (sum_y * sum_xy - sum_x * sum_yy) +
                        sum_Lonx * (n * sum_yy - sum_y * sum_y) +
                        sum_Lony * (sum_x * sum_y - sum_xy * n)) /
                       divisor;

    gt_normalized[2] = (sum_Lon * (sum_x * sum_xy - sum_y * sum_xx) +
                        sum_Lonx * (sum_x * sum_y - n * sum_xy) +
                        sum_Lony * (n * sum_xx - sum_x * sum_x)) /
                       divisor;

    gt_normalized[4] = (sum_Lat * (sum_y * sum_xy - sum_x * sum_yy) +
                        sum_Latx * (n * sum_yy - sum_y * sum_y) +
                        sum_Laty * (sum_x * sum_y - sum_xy * n)) /
                       divisor;

    gt_normalized[5] = (sum_Lat * (sum_x * sum_xy - sum_y * sum_xx) +
                        sum_Latx * (sum_x * sum_y - n * sum_xy) +
                        sum_Laty * (n * sum_xx - sum_x * sum_x)) /
                       divisor;

    // Back from normalised space: pixel/line normalisation, the fitted
    // transform, then the inverse of the georeferenced normalisation.
    double inv_geo_normalize[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    GCPInvNorthUpGeoTransform(geo_normalize, inv_geo_normalize);

    double gt1p2[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    VOXAComposeGeoTransforms(pl_normalize, gt_normalized, gt1p2);
    VOXAComposeGeoTransforms(gt1p2, inv_geo_normalize, padfGeoTransform);

    if (bApproxOK)
        return TRUE;

    // Refuse point sets that are not affine enough: every point must fall
    // within a fraction of a pixel of the fitted transform.
    const double dfPixelSize =
        0.5 * (std::abs(padfGeoTransform[1]) + std::abs(padfGeoTransform[2]) +
               std::abs(padfGeoTransform[4]) + std::abs(padfGeoTransform[5]));
    if (dfPixelSize == 0.0)
    {
        QOXDebug("VOXA", "dfPixelSize = 0");
        return FALSE;
    }

    for (int i = 0; i < nGCPCount; ++i)
    {
        const double dfErrorX =
            std::abs((pasGCPs[i].dfGCPPixel * padfGeoTransform[1] +
                      pasGCPs[i].dfGCPLine * padfGeoTransform[2] +
                      padfGeoTransform[0]) -
                     pasGCPs[i].dfGCPX);
        const double dfErrorY =
            std::abs((pasGCPs[i].dfGCPPixel * padfGeoTransform[4] +
                      pasGCPs[i].dfGCPLine * padfGeoTransform[5] +
                      padfGeoTransform[3]) -
                     pasGCPs[i].dfGCPY);

        if (dfErrorX > dfErrorThreshold * dfPixelSize ||
            dfErrorY > dfErrorThreshold * dfPixelSize)
        {
            QOXDebug("VOXA",
                     "dfErrorX/dfPixelSize = %.2f, "
                     "dfErrorY/dfPixelSize = %.2f",
                     dfErrorX / dfPixelSize, dfErrorY / dfPixelSize);
            return FALSE;
        }
    }

    return TRUE;
}

/* ------------------------------------------------------------------------ */
/*      GCP lists in XML                                                    */
/* ------------------------------------------------------------------------ */

void VOXAWriteGCPListXML(QOXXMLNode *psParentNode, const VOXA_GCP *pasGCPList,
                         int nGCPCount, const ZEKSpatialReference *poGCP_SRS)
{
    if (psParentNode == nullptr)
        return;

    QOXXMLNode *psPamGCPList =
        QOXCreateXMLNode(psParentNode, QXT_Element, "GCPList");

    if (poGCP_SRS != nullptr && !poGCP_SRS->IsEmpty())
    {
        char *pszWKT = nullptr;
        poGCP_SRS->exportToWkt(&pszWKT);
        QOXAddXMLAttributeAndValue(psPamGCPList, "Projection",
                                   pszWKT ? pszWKT : "");
        QOXFree(pszWKT);

        QOXString osMapping;
        for (int nAxis : poGCP_SRS->GetDataAxisToSRSAxisMapping())
        {
            if (!osMapping.empty())
                osMapping += ",";
            osMapping += QOXSPrintf("%d", nAxis);
        }
        QOXAddXMLAttributeAndValue(psPamGCPList, "dataAxisToSRSAxisMapping",
                                   osMapping.c_str());
    }

    for (int iGCP = 0; iGCP < nGCPCount; ++iGCP)
    {
        const VOXA_GCP *psGCP = pasGCPList + iGCP;

        QOXXMLNode *psXMLGCP =
            QOXCreateXMLNode(psPamGCPList, QXT_Element, "GCP");

        QOXAddXMLAttributeAndValue(psXMLGCP, "Id",
                                   psGCP->pszId ? psGCP->pszId : "");

        if (psGCP->pszInfo != nullptr && psGCP->pszInfo[0] != '\0')
            QOXCreateXMLElementAndValue(psXMLGCP, "Info", psGCP->pszInfo);

        QOXAddXMLAttributeAndValue(psXMLGCP, "Pixel",
                                   QOXSPrintf("%.4f", psGCP->dfGCPPixel));
        QOXAddXMLAttributeAndValue(psXMLGCP, "Line",
                                   QOXSPrintf("%.4f", psGCP->dfGCPLine));
        QOXAddXMLAttributeAndValue(psXMLGCP, "X",
                                   QOXSPrintf("%.12E", psGCP->dfGCPX));
        QOXAddXMLAttributeAndValue(psXMLGCP, "Y",
                                   QOXSPrintf("%.12E", psGCP->dfGCPY));
        // A NaN is not 0 and is written as well.
        if (psGCP->dfGCPZ != 0.0)
            QOXAddXMLAttributeAndValue(psXMLGCP, "Z",
                                       QOXSPrintf("%.12E", psGCP->dfGCPZ));
    }
}

void VOXAReadGCPListXML(const QOXXMLNode *psGCPList, VOXA_GCP **ppasGCPList,
                        int *pnGCPCount, ZEKSpatialReference **ppoGCP_SRS)
{
    if (ppoGCP_SRS != nullptr)
    {
        *ppoGCP_SRS = nullptr;
        const char *pszRawProj =
            QOXGetXMLValue(psGCPList, "Projection", nullptr);
        if (pszRawProj != nullptr && pszRawProj[0] != '\0')
        {
            *ppoGCP_SRS = new ZEKSpatialReference();
            (*ppoGCP_SRS)->SetFromUserInput(
                pszRawProj,
                ZEKSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS);

            const char *pszMapping =
                QOXGetXMLValue(psGCPList, "dataAxisToSRSAxisMapping", nullptr);
            if (pszMapping != nullptr)
            {
                char **papszTokens =
                    QSLTokenizeStringComplex(pszMapping, ",", FALSE, FALSE);
                std::vector<int> anMapping;
                for (int i = 0; papszTokens && papszTokens[i]; ++i)
                    anMapping.push_back(atoi(papszTokens[i]));
                QSLDestroy(papszTokens);
                (*ppoGCP_SRS)->SetDataAxisToSRSAxisMapping(anMapping);
            }
            else
            {
                (*ppoGCP_SRS)->SetAxisMappingStrategy(
                    ZAMS_TRADITIONAL_GIS_ORDER);
            }
        }
    }

    int nGCPMax = 0;
    for (const QOXXMLNode *psXMLGCP = psGCPList->psFirstChild;
         psXMLGCP != nullptr; psXMLGCP = psXMLGCP->psNextSibling)
    {
        if (psXMLGCP->eNodeType == QXT_Element &&
            EQUAL(psXMLGCP->pszValue, "GCP"))
            ++nGCPMax;
    }

    *ppasGCPList =
        nGCPMax > 0 ? static_cast<VOXA_GCP *>(QOXCalloc(
                          sizeof(VOXA_GCP), static_cast<size_t>(nGCPMax)))
                    : nullptr;
    *pnGCPCount = 0;
    if (nGCPMax == 0)
        return;

    for (const QOXXMLNode *psXMLGCP = psGCPList->psFirstChild;
         *ppasGCPList != nullptr && psXMLGCP != nullptr;
         psXMLGCP = psXMLGCP->psNextSibling)
    {
        if (psXMLGCP->eNodeType != QXT_Element ||
            !EQUAL(psXMLGCP->pszValue, "GCP"))
            continue;

        VOXA_GCP *psGCP = *ppasGCPList + *pnGCPCount;

        psGCP->pszId = QOXStrdup(QOXGetXMLValue(psXMLGCP, "Id", ""));
        psGCP->pszInfo = QOXStrdup(QOXGetXMLValue(psXMLGCP, "Info", ""));
        psGCP->dfGCPPixel = QOXAtof(QOXGetXMLValue(psXMLGCP, "Pixel", "0.0"));
        psGCP->dfGCPLine = QOXAtof(QOXGetXMLValue(psXMLGCP, "Line", "0.0"));
        psGCP->dfGCPX = QOXAtof(QOXGetXMLValue(psXMLGCP, "X", "0.0"));
        psGCP->dfGCPY = QOXAtof(QOXGetXMLValue(psXMLGCP, "Y", "0.0"));
        const char *pszZ = QOXGetXMLValue(psXMLGCP, "Z", nullptr);
        if (pszZ == nullptr)
        {
            // Lists written by older versions name it GCPZ.
            pszZ = QOXGetXMLValue(psXMLGCP, "GCPZ", "0.0");
        }
        psGCP->dfGCPZ = QOXAtof(pszZ);

        ++(*pnGCPCount);
    }
}

/* ------------------------------------------------------------------------ */
/*      Open options in XML                                                 */
/* ------------------------------------------------------------------------ */

void VOXAWriteOpenOptionsXML(QOXXMLNode *psParentNode,
                             QSLConstList papszOpenOptions)
{
    if (papszOpenOptions == nullptr || psParentNode == nullptr)
        return;

    QOXXMLNode *psOpenOptions =
        QOXCreateXMLNode(psParentNode, QXT_Element, "OpenOptions");

    for (QSLConstList papszIter = papszOpenOptions; *papszIter != nullptr;
         ++papszIter)
    {
        char *pszKey = nullptr;
        const char *pszRawValue = QOXParseNameValue(*papszIter, &pszKey);

        QOXXMLNode *psOOI =
            QOXCreateXMLNode(psOpenOptions, QXT_Element, "OOI");
        QOXAddXMLAttributeAndValue(psOOI, "key", pszKey ? pszKey : "");
        QOXCreateXMLNode(psOOI, QXT_Text, pszRawValue ? pszRawValue : "");

        QOXFree(pszKey);
    }
}

char **VOXAReadOpenOptionsXML(const QOXXMLNode *psParentNode)
{
    if (psParentNode == nullptr)
        return nullptr;

    const QOXXMLNode *psOpenOptions = nullptr;
    for (const QOXXMLNode *psIter = psParentNode->psFirstChild;
         psIter != nullptr; psIter = psIter->psNextSibling)
    {
        if (psIter->eNodeType == QXT_Element &&
            EQUAL(psIter->pszValue, "OpenOptions"))
        {
            psOpenOptions = psIter;
            break;
        }
    }
    if (psOpenOptions == nullptr)
        return nullptr;

    char **papszOpenOptions = nullptr;
    for (const QOXXMLNode *psOOI = psOpenOptions->psFirstChild;
         psOOI != nullptr; psOOI = psOOI->psNextSibling)
    {
        // The key's attribute name is not checked: only its place counts.
        if (psOOI->eNodeType != QXT_Element ||
            !EQUAL(psOOI->pszValue, "OOI") ||
            psOOI->psFirstChild == nullptr ||
            psOOI->psFirstChild->eNodeType != QXT_Attribute ||
            psOOI->psFirstChild->psFirstChild == nullptr ||
            psOOI->psFirstChild->psNextSibling == nullptr ||
            psOOI->psFirstChild->psNextSibling->eNodeType != QXT_Text)
            continue;

        const char *pszName = psOOI->psFirstChild->psFirstChild->pszValue;
        const char *pszValue = psOOI->psFirstChild->psNextSibling->pszValue;
        if (pszName != nullptr && pszValue != nullptr)
            papszOpenOptions =
                QSLSetNameValue(papszOpenOptions, pszName, pszValue);
    }
    return papszOpenOptions;
}
