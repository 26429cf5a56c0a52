/*
 * gtiffmembuf.cpp: georeferencing written into, and read back from, a
 * one-pixel GeoTIFF file in memory. Used by the JPEG 2000 GeoTIFF box.
 */
#include "gtiffmembuf.h"
#include "gt_wkt_srs.h"
#include "gtiff_p.h"
#include "vuqtiff.h"

#include "zek_spatialref.h"
#include "zek_proj_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_multiproc.h"
#include "qox_string.h"

#include <geo_normalize.h>
#include <geotiff.h>
#include <geovalues.h>
#include <xtiffio.h>

#include <cmath>
#include <memory>
#include <string>

void GTiffGeoKeysErrorCallback(GTIF *, int level, const char *fmt, ...);

namespace
{

/* One file per thread: concurrent calls never share it. */
std::string MemBufFilename()
{
    return QOXSPrintf("/vuqmem/wkt_from_mem_buf_%ld.tif",
                      static_cast<long>(QOXGetPID()));
}

GTIF *NewKeyHandle(TIFF *hTIFF)
{
    GTIF *hGTIF = GTIFNewEx(hTIFF, GTiffGeoKeysErrorCallback, nullptr);
    if (hGTIF != nullptr)
        GTIFAttachPROJContext(hGTIF, ZSRGetThreadProjContext());
    return hGTIF;
}

}  // namespace

QOXErr GTIFMemBufFromSpatialRef(const ZEKSpatialReference *poSRS,
                                const double *padfGeoTransform, int nGCPCount,
                                const VOXA_GCP *pasGCPList, int *pnSize,
                                unsigned char **ppabyBuffer,
                                bool bPixelIsPoint, QSLConstList papszRPCMD)
{
    GTiffDriverOneTimeInit();
    LibgeotiffOneTimeInit();

    const std::string osFilename = MemBufFilename();
    VUQLFILE *fpL = VUQFOpenL(osFilename.c_str(), "w");
    if (fpL == nullptr)
        return QE_Failure;
    TIFF *hTIFF = VUQ_TIFFOpen(osFilename.c_str(), "w", fpL);
    if (hTIFF == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "TIFF/GeoTIFF structure is corrupt.");
        VUQFCloseL(fpL);
        VUQUnlink(osFilename.c_str());
        return QE_Failure;
    }

    TIFFSetField(hTIFF, TIFFTAG_IMAGEWIDTH, 1);
    TIFFSetField(hTIFF, TIFFTAG_IMAGELENGTH, 1);
    TIFFSetField(hTIFF, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(hTIFF, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(hTIFF, TIFFTAG_ROWSPERSTRIP, 1);
    TIFFSetField(hTIFF, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(hTIFF, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);

    const bool bPointGeoIgnore =
        bPixelIsPoint &&
        QOXTestBool(QOXGetConfigOption("GTIFF_POINT_GEO_IGNORE", "FALSE"));
    const bool bShift = bPixelIsPoint && !bPointGeoIgnore;

    if (poSRS != nullptr || bPixelIsPoint)
    {
        GTIF *hGTIF = NewKeyHandle(hTIFF);
        if (hGTIF != nullptr)
        {
            if (poSRS != nullptr)
                GTIFSetFromSpatialRef(hGTIF, poSRS, 0, 1);
            if (bPixelIsPoint)
                GTIFKeySet(hGTIF, GTRasterTypeGeoKey, TYPE_SHORT, 1,
                           RasterPixelIsPoint);
            GTIFWriteKeys(hGTIF);
            GTIFFree(hGTIF);
        }
    }

    const double *gt = padfGeoTransform;
    if (gt[0] != 0.0 || gt[1] != 1.0 || gt[2] != 0.0 || gt[3] != 0.0 ||
        gt[4] != 0.0 || std::fabs(gt[5]) != 1.0)
    {
        double dfX0 = gt[0];
        double dfY0 = gt[3];
        if (bShift)
        {
            dfX0 += 0.5 * gt[1] + 0.5 * gt[2];
            dfY0 += 0.5 * gt[4] + 0.5 * gt[5];
        }
        if (gt[2] != 0.0 || gt[4] != 0.0)
        {
            double adfMatrix[16] = {gt[1], gt[2], 0, dfX0, gt[4], gt[5], 0,
                                    dfY0,  0,     0,     0, 0,    0,     0,
                                    0,     1};
            TIFFSetField(hTIFF, TIFFTAG_GEOTRANSMATRIX, 16, adfMatrix);
        }
        else
        {
            double adfPixelScale[3] = {gt[1], std::fabs(gt[5]), 0.0};
            TIFFSetField(hTIFF, TIFFTAG_GEOPIXELSCALE, 3, adfPixelScale);
            double adfTiePoints[6] = {0.0, 0.0, 0.0, dfX0, dfY0, 0.0};
            TIFFSetField(hTIFF, TIFFTAG_GEOTIEPOINTS, 6, adfTiePoints);
        }
    }
    else if (nGCPCount > 0)
    {
        double *padfTiePoints = static_cast<double *>(
            QOXMalloc(sizeof(double) * 6 * static_cast<size_t>(nGCPCount)));
        if (padfTiePoints == nullptr)
        {
            XTIFFClose(hTIFF);
            VUQFCloseL(fpL);
            VUQUnlink(osFilename.c_str());
            return QE_Failure;
        }
        for (int i = 0; i < nGCPCount; ++i)
        {
            padfTiePoints[i * 6 + 0] = pasGCPList[i].dfGCPPixel;
            padfTiePoints[i * 6 + 1] = pasGCPList[i].dfGCPLine;
            padfTiePoints[i * 6 + 2] = 0;
            padfTiePoints[i * 6 + 3] = pasGCPList[i].dfGCPX;
            padfTiePoints[i * 6 + 4] = pasGCPList[i].dfGCPY;
            padfTiePoints[i * 6 + 5] = pasGCPList[i].dfGCPZ;
        }
        TIFFSetField(hTIFF, TIFFTAG_GEOTIEPOINTS, 6 * nGCPCount,
                     padfTiePoints);
        QOXFree(padfTiePoints);
    }

    if (papszRPCMD != nullptr)
        WriteRpcTag(hTIFF, papszRPCMD);

    unsigned char bySmallImage = 0;
    TIFFWriteEncodedStrip(hTIFF, 0, &bySmallImage, 1);
    TIFFWriteCheck(hTIFF, TIFFIsTiled(hTIFF), "GTIFMemBufFromWkt");
    TIFFWriteDirectory(hTIFF);
    XTIFFClose(hTIFF);
    VUQFCloseL(fpL);

    vuq_l_offset nBigLength = 0;
    *ppabyBuffer =
        VUQGetMemFileBuffer(osFilename.c_str(), &nBigLength, TRUE);
    if (*ppabyBuffer == nullptr || nBigLength > INT_MAX)
    {
        VUQFree(*ppabyBuffer);
        *ppabyBuffer = nullptr;
        return QE_Failure;
    }
    *pnSize = static_cast<int>(nBigLength);
    return QE_None;
}

QOXErr GTIFMemBufFromWkt(const char *pszWKT, const double *padfGeoTransform,
                         int nGCPCount, const VOXA_GCP *pasGCPList,
                         int *pnSize, unsigned char **ppabyBuffer)
{
    VALIDATE_POINTER1(padfGeoTransform, "GTIFMemBufFromWkt", QE_Failure);
    VALIDATE_POINTER1(pnSize, "GTIFMemBufFromWkt", QE_Failure);
    VALIDATE_POINTER1(ppabyBuffer, "GTIFMemBufFromWkt", QE_Failure);
    try
    {
        std::unique_ptr<ZEKSpatialReference> poSRS;
        if (pszWKT != nullptr)
        {
            poSRS = std::make_unique<ZEKSpatialReference>();
            QOXErrorStateKeeper oKeeper;
            QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
            poSRS->importFromWkt(pszWKT);
        }
        return GTIFMemBufFromSpatialRef(poSRS.get(), padfGeoTransform,
                                        nGCPCount, pasGCPList, pnSize,
                                        ppabyBuffer, false, nullptr);
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_Generic, "%s", e.what());
        return QE_Failure;
    }
}

QOXErr GTIFSpatialRefFromMemBuf(int nSize, unsigned char *pabyBuffer,
                                ZEKSpatialReference **ppoSRS,
                                double *padfGeoTransform, int *pnGCPCount,
                                VOXA_GCP **ppasGCPList, int *pbPixelIsPoint,
                                char ***ppapszRPCMD)
{
    GTiffDriverOneTimeInit();
    LibgeotiffOneTimeInit();

    if (ppoSRS != nullptr)
        *ppoSRS = nullptr;
    if (ppapszRPCMD != nullptr)
        *ppapszRPCMD = nullptr;
    if (nSize < 0)
        return QE_Failure;

    const std::string osFilename = MemBufFilename();
    VUQLFILE *fpL = VUQFileFromMemBuffer(osFilename.c_str(), pabyBuffer,
                                         nSize, FALSE);
    if (fpL == nullptr)
        return QE_Failure;
    TIFF *hTIFF = VUQ_TIFFOpen(osFilename.c_str(), "rc", fpL);
    if (hTIFF == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "TIFF/GeoTIFF structure is corrupt.");
        VUQUnlink(osFilename.c_str());
        VUQFCloseL(fpL);
        return QE_Failure;
    }

    GTIF *hGTIF = NewKeyHandle(hTIFF);
    bool bPixelIsPoint = false;
    bool bPointGeoIgnore = false;
    unsigned short nRasterType = 0;
    if (hGTIF != nullptr &&
        GTIFKeyGetSHORT(hGTIF, GTRasterTypeGeoKey, &nRasterType, 0, 1) == 1 &&
        nRasterType == static_cast<unsigned short>(RasterPixelIsPoint))
    {
        bPixelIsPoint = true;
        bPointGeoIgnore =
            QOXTestBool(QOXGetConfigOption("GTIFF_POINT_GEO_IGNORE", "FALSE"));
    }
    if (pbPixelIsPoint != nullptr)
        *pbPixelIsPoint = bPixelIsPoint;

    if (ppoSRS != nullptr && hGTIF != nullptr)
    {
        GTIFDefn *psGTIFDefn = GTIFAllocDefn();
        if (GTIFGetDefn(hGTIF, psGTIFDefn))
            *ppoSRS = GTIFGetSpatialRefFromDefn(hGTIF, psGTIFDefn);
        GTIFFreeDefn(psGTIFDefn);
    }
    if (hGTIF != nullptr)
        GTIFFree(hGTIF);

    double *gt = padfGeoTransform;
    gt[0] = 0.0;
    gt[1] = 1.0;
    gt[2] = 0.0;
    gt[3] = 0.0;
    gt[4] = 0.0;
    gt[5] = 1.0;
    *pnGCPCount = 0;
    *ppasGCPList = nullptr;

    uint16_t nCount = 0;
    uint16_t nCountTie = 0;
    double *padfScale = nullptr;
    double *padfTiePoints = nullptr;
    double *padfMatrix = nullptr;
    if (TIFFGetField(hTIFF, TIFFTAG_GEOPIXELSCALE, &nCount, &padfScale) &&
        nCount >= 2)
    {
        gt[1] = padfScale[0];
        gt[5] = -std::fabs(padfScale[1]);
        if (TIFFGetField(hTIFF, TIFFTAG_GEOTIEPOINTS, &nCountTie,
                         &padfTiePoints) &&
            nCountTie >= 6)
        {
            gt[0] = padfTiePoints[3] - padfTiePoints[0] * gt[1];
            gt[3] = padfTiePoints[4] - padfTiePoints[1] * gt[5];
            if (bPixelIsPoint && !bPointGeoIgnore)
            {
                gt[0] -= gt[1] * 0.5 + gt[2] * 0.5;
                gt[3] -= gt[4] * 0.5 + gt[5] * 0.5;
            }
        }
    }
    else if (TIFFGetField(hTIFF, TIFFTAG_GEOTIEPOINTS, &nCountTie,
                          &padfTiePoints) &&
             nCountTie >= 6)
    {
        const int nGCPs = nCountTie / 6;
        VOXA_GCP *pasGCPs =
            static_cast<VOXA_GCP *>(QOXCalloc(sizeof(VOXA_GCP), nGCPs));
        if (pasGCPs != nullptr)
        {
            for (int i = 0; i < nGCPs; ++i)
            {
                pasGCPs[i].pszId = QOXStrdup(QOXSPrintf("%d", i + 1));
                pasGCPs[i].pszInfo = QOXStrdup("");
                pasGCPs[i].dfGCPPixel = padfTiePoints[i * 6 + 0];
                pasGCPs[i].dfGCPLine = padfTiePoints[i * 6 + 1];
                pasGCPs[i].dfGCPX = padfTiePoints[i * 6 + 3];
                pasGCPs[i].dfGCPY = padfTiePoints[i * 6 + 4];
                pasGCPs[i].dfGCPZ = padfTiePoints[i * 6 + 5];
            }
            *pnGCPCount = nGCPs;
            *ppasGCPList = pasGCPs;
        }
    }
    else if (TIFFGetField(hTIFF, TIFFTAG_GEOTRANSMATRIX, &nCount,
                          &padfMatrix) &&
             nCount == 16)
    {
        gt[0] = padfMatrix[3];
        gt[1] = padfMatrix[0];
        gt[2] = padfMatrix[1];
        gt[3] = padfMatrix[7];
        gt[4] = padfMatrix[4];
        gt[5] = padfMatrix[5];
    }

    if (ppapszRPCMD != nullptr)
        *ppapszRPCMD = ReadRpcTag(hTIFF);

    XTIFFClose(hTIFF);
    VUQUnlink(osFilename.c_str());
    VUQFCloseL(fpL);

    if (ppoSRS != nullptr && *ppoSRS == nullptr)
        return QE_Failure;
    return QE_None;
}

QOXErr GTIFWktFromMemBuf(int nSize, unsigned char *pabyBuffer, char **ppszWKT,
                         double *padfGeoTransform, int *pnGCPCount,
                         VOXA_GCP **ppasGCPList)
{
    VALIDATE_POINTER1(pabyBuffer, "GTIFWktFromMemBuf", QE_Failure);
    VALIDATE_POINTER1(padfGeoTransform, "GTIFWktFromMemBuf", QE_Failure);
    VALIDATE_POINTER1(pnGCPCount, "GTIFWktFromMemBuf", QE_Failure);
    VALIDATE_POINTER1(ppasGCPList, "GTIFWktFromMemBuf", QE_Failure);
    try
    {
        if (ppszWKT != nullptr)
            *ppszWKT = nullptr;
        ZEKSpatialReference *poSRS = nullptr;
        const QOXErr eErr = GTIFSpatialRefFromMemBuf(
            nSize, pabyBuffer, ppszWKT != nullptr ? &poSRS : nullptr,
            padfGeoTransform, pnGCPCount, ppasGCPList, nullptr, nullptr);
        if (eErr == QE_None && poSRS != nullptr && ppszWKT != nullptr)
            poSRS->exportToWkt(ppszWKT);
        delete poSRS;
        return eErr;
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_Generic, "%s", e.what());
        return QE_Failure;
    }
}
