/*
 * nitfgeoref.cpp: georeferencing of a NITF dataset: geotransform,
 * projection and corner GCPs derived at open from IGEOLO, world files, the
 * CADRG polar zones and the SDE TREs; RPC items; and IGEOLO rewritten when
 * georeferencing is set on an updatable dataset.
 */
#include "nitfdataset.h"

#include "qox_conv.h"
#include "qox_csv.h"
#include "qox_string.h"
#include "zek_spatialref.h"

#include <cmath>
#include <cstring>

namespace
{

std::string WGS84GeographicWKT()
{
    ZEKSpatialReference oSRS;
    oSRS.SetWellKnownGeogCS("WGS84");
    char *pszWKT = nullptr;
    oSRS.exportToWkt(&pszWKT);
    std::string osRet = pszWKT ? pszWKT : "";
    VUQFree(pszWKT);
    return osRet;
}

std::string UTMWKT(int nZone, bool bNorth)
{
    ZEKSpatialReference oSRS;
    oSRS.SetUTM(nZone, bNorth);
    oSRS.SetWellKnownGeogCS("WGS84");
    char *pszWKT = nullptr;
    oSRS.exportToWkt(&pszWKT);
    std::string osRet = pszWKT ? pszWKT : "";
    VUQFree(pszWKT);
    return osRet;
}

const char *const pszNorthPolarZoneWKT =
    "PROJCS[\"ARC_System_Zone_09\",GEOGCS[\"GCS_Sphere\","
    "DATUM[\"D_Sphere\",SPHEROID[\"Sphere\",6378137.0,0.0]],"
    "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]],"
    "PROJECTION[\"Azimuthal_Equidistant\"],"
    "PARAMETER[\"latitude_of_center\",90],"
    "PARAMETER[\"longitude_of_center\",0],"
    "PARAMETER[\"false_easting\",0],"
    "PARAMETER[\"false_northing\",0],"
    "UNIT[\"metre\",1]]";

const char *const pszSouthPolarZoneWKT =
    "PROJCS[\"ARC_System_Zone_18\",GEOGCS[\"GCS_Sphere\","
    "DATUM[\"D_Sphere\",SPHEROID[\"Sphere\",6378137.0,0.0]],"
    "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]],"
    "PROJECTION[\"Azimuthal_Equidistant\"],"
    "PARAMETER[\"latitude_of_center\",-90],"
    "PARAMETER[\"longitude_of_center\",0],"
    "PARAMETER[\"false_easting\",0],"
    "PARAMETER[\"false_northing\",0],"
    "UNIT[\"metre\",1]]";

/* Geographic system of a 4-character GEOPSB datum code. */
bool NITFGDALDatumCodeMatch(const char *pszDatumCode,
                            ZEKSpatialReference &oSRS)
{
    if (EQUALN(pszDatumCode, "WGE ", 4))
    {
        oSRS.SetWellKnownGeogCS("WGS84");
        return true;
    }
    std::string osKey(pszDatumCode, 3);
    if (pszDatumCode[3] != ' ')
    {
        osKey += '-';
        osKey += pszDatumCode[3];
    }
    const char *pszDatumFile = CSVFilename("gt_datum.csv");
    const std::string osDatumName = CSVGetField(
        pszDatumFile, "CODE", osKey.c_str(), CSVCompareExact, "NAME");
    if (osDatumName.empty())
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Failed to find datum %s/%s in gt_datum.csv.",
                 std::string(pszDatumCode, 4).c_str(), osKey.c_str());
        return false;
    }
    const std::string osEllipseCode = CSVGetField(
        pszDatumFile, "CODE", osKey.c_str(), CSVCompareExact, "ELLIPSOID");
    const double dfDeltaX = QOXAtof(CSVGetField(
        pszDatumFile, "CODE", osKey.c_str(), CSVCompareExact, "DELTAX"));
    const double dfDeltaY = QOXAtof(CSVGetField(
        pszDatumFile, "CODE", osKey.c_str(), CSVCompareExact, "DELTAY"));
    const double dfDeltaZ = QOXAtof(CSVGetField(
        pszDatumFile, "CODE", osKey.c_str(), CSVCompareExact, "DELTAZ"));

    const char *pszEllipseFile = CSVFilename("gt_ellips.csv");
    QOXString osEllipseName = CSVGetField(
        pszEllipseFile, "CODE", osEllipseCode.c_str(), CSVCompareExact, "NAME");
    osEllipseName.Trim();
    if (osEllipseName.empty())
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Failed to find datum %s in gt_ellips.csv.",
                 osEllipseCode.c_str());
        return false;
    }
    const double dfA = QOXAtof(CSVGetField(pszEllipseFile, "CODE",
                                           osEllipseCode.c_str(),
                                           CSVCompareExact, "A"));
    const double dfRF = QOXAtof(CSVGetField(pszEllipseFile, "CODE",
                                            osEllipseCode.c_str(),
                                            CSVCompareExact, "RF"));
    oSRS.SetGeogCS(osDatumName.c_str(), osDatumName.c_str(),
                   osEllipseName.c_str(), dfA, dfRF);
    oSRS.SetTOWGS84(dfDeltaX, dfDeltaY, dfDeltaZ, 0, 0, 0, 0);
    return true;
}

double AtofN(const char *psz, int nWidth)
{
    return QOXAtof(std::string(psz, nWidth).c_str());
}

} // namespace

/* ------------------------------------------------------------------------ */
/*      Derivation at open                                                  */
/* ------------------------------------------------------------------------ */

void NITFDataset::DeriveGeoreferencing(VOXAOpenInfo *poOpenInfo,
                                       bool bOpenForCreation, bool *pbHasRPC,
                                       NITFRPC00BRecord *psRPC)
{
    /* 1. ICORDS */
    if (psImage != nullptr)
    {
        const char chICORDS = psImage->chICORDS;
        if (chICORDS == 'C')
        {
            m_osProjection = WGS84GeographicWKT();
            psImage->dfULY =
                NITF_WGS84_Geocentric_Latitude_To_Geodetic_Latitude(
                    psImage->dfULY);
            psImage->dfURY =
                NITF_WGS84_Geocentric_Latitude_To_Geodetic_Latitude(
                    psImage->dfURY);
            psImage->dfLRY =
                NITF_WGS84_Geocentric_Latitude_To_Geodetic_Latitude(
                    psImage->dfLRY);
            psImage->dfLLY =
                NITF_WGS84_Geocentric_Latitude_To_Geodetic_Latitude(
                    psImage->dfLLY);
        }
        else if (chICORDS == 'D' || chICORDS == 'G')
        {
            m_osProjection = WGS84GeographicWKT();
        }
        else if ((chICORDS == 'N' || chICORDS == 'S') && !bOpenForCreation)
        {
            m_osProjection = UTMWKT(psImage->nZone, chICORDS == 'N');
        }
        else if (chICORDS == 'U' && psImage->nZone != 0)
        {
            m_osProjection =
                UTMWKT(std::abs(psImage->nZone), psImage->nZone > 0);
        }
    }

    /* 2. World file with its header */
    if (VOXAReadWorldFile2(osNITFFilename.c_str(), "nfw", adfGeoTransform,
                           poOpenInfo->GetSiblingFiles(), nullptr))
    {
        bGotGeoTransform = true;
        std::string osHDR = QOXResetExtension(osNITFFilename.c_str(), "hdr");
        VUQLFILE *fpHDR = VUQFOpenL(osHDR.c_str(), "rt");
        if (fpHDR == nullptr && VUQIsCaseSensitiveFS(osHDR.c_str()))
        {
            osHDR = QOXResetExtension(osNITFFilename.c_str(), "HDR");
            fpHDR = VUQFOpenL(osHDR.c_str(), "rt");
        }
        if (fpHDR == nullptr)
            bGotGeoTransform = false;
        else
        {
            VUQFCloseL(fpHDR);
            char **papszLines = QSLLoad2(osHDR.c_str(), 16, 200, nullptr);
            if (QSLCount(papszLines) == 16)
            {
                bool bNorth = true;
                const char chICORDS = psImage ? psImage->chICORDS : ' ';
                if (chICORDS == 'N')
                    bNorth = true;
                else if (chICORDS == 'S')
                    bNorth = false;
                else if (chICORDS == 'G' || chICORDS == 'D' ||
                         chICORDS == 'C')
                {
                    bNorth = !(psImage->dfLLY + psImage->dfLRY +
                                   psImage->dfULY + psImage->dfURY <
                               0);
                }
                else if (chICORDS == 'U')
                    bNorth = psImage->nZone >= 0;
                else if (psImage != nullptr)
                {
                    char **papszUSE00A = NITFReadSTDIDC(psImage);
                    const char *pszLocation = QSLFetchNameValue(
                        papszUSE00A, "NITF_STDIDC_LOCATION");
                    if (papszUSE00A != nullptr)
                    {
                        if (pszLocation && strlen(pszLocation) == 11)
                            bNorth = pszLocation[4] == 'N';
                    }
                    else
                    {
                        NITFRPC00BRecord sRPC;
                        memset(&sRPC, 0, sizeof(sRPC));
                        if (NITFReadRPC00B(psImage, &sRPC) && sRPC.SUCCESS)
                            bNorth = sRPC.LAT_OFF >= 0;
                    }
                    QSLDestroy(papszUSE00A);
                }

                if (STARTS_WITH_CI(papszLines[7],
                                   "Selected Projection: Universal "
                                   "Transverse Mercator") &&
                    STARTS_WITH_CI(papszLines[8], "Zone: ") &&
                    strlen(papszLines[8]) >= 7)
                {
                    const int nZone = atoi(papszLines[8] + 6);
                    m_osProjection = UTMWKT(nZone, bNorth);
                }
                else
                    bGotGeoTransform = false;
            }
            else
                bGotGeoTransform = false;
            QSLDestroy(papszLines);
        }
    }

    /* 3. CADRG polar zones */
    if (!bGotGeoTransform && psImage != nullptr &&
        (psImage->chICORDS == 'G' || psImage->chICORDS == 'D'))
    {
        const char *pszIID1 =
            QSLFetchNameValue(psImage->papszMetadata, "NITF_IID1");
        const char *pszITITLE =
            QSLFetchNameValue(psImage->papszMetadata, "NITF_ITITLE");
        if (pszIID1 != nullptr && EQUAL(pszIID1, "CADRG") &&
            pszITITLE != nullptr && strlen(pszITITLE) > 11 &&
            (pszITITLE[strlen(pszITITLE) - 1] == '9' ||
             pszITITLE[strlen(pszITITLE) - 1] == 'J'))
        {
            const char *pszZoneWKT = psImage->dfULY > 0
                                         ? pszNorthPolarZoneWKT
                                         : pszSouthPolarZoneWKT;
            ZEKSpatialReference oSRS_AEQD, oSRS_WGS84;
            oSRS_AEQD.importFromWkt(pszZoneWKT);
            oSRS_AEQD.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
            oSRS_WGS84.SetWellKnownGeogCS("WGS84");
            oSRS_WGS84.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);

            ZEKCoordinateTransformation *poCT = nullptr;
            {
                QOXErrorHandlerScope oScope(QOXQuietErrorHandler);
                poCT = ZEKCreateCoordinateTransformation(&oSRS_WGS84,
                                                         &oSRS_AEQD);
            }
            if (poCT == nullptr)
            {
                QOXErrorReset();
                QOXError(QE_Warning, QOXE_Generic,
                         "Failed to instantiate coordinate system "
                         "transformer, likely PROJ.DLL/libproj.so is not "
                         "available.  Returning image corners as lat/long "
                         "GCPs as a fallback.");
                VOXAPamDataset::SetMetadataItem("GCPPROJECTIONX", pszZoneWKT,
                                                "IMAGE_STRUCTURE");
            }
            else
            {
                double dfULX_AEQD = psImage->dfULX, dfULY_AEQD = psImage->dfULY;
                double dfURX_AEQD = psImage->dfURX, dfURY_AEQD = psImage->dfURY;
                double dfLLX_AEQD = psImage->dfLLX, dfLLY_AEQD = psImage->dfLLY;
                double dfLRX_AEQD = psImage->dfLRX, dfLRY_AEQD = psImage->dfLRY;
                bool bOK = poCT->Transform(1, &dfULX_AEQD, &dfULY_AEQD) &&
                           poCT->Transform(1, &dfURX_AEQD, &dfURY_AEQD) &&
                           poCT->Transform(1, &dfLLX_AEQD, &dfLLY_AEQD) &&
                           poCT->Transform(1, &dfLRX_AEQD, &dfLRY_AEQD);
                if (bOK &&
                    std::fabs(dfULX_AEQD - dfLLX_AEQD) <
                        1e-6 * std::fabs(dfLLX_AEQD) &&
                    std::fabs(dfURX_AEQD - dfLRX_AEQD) <
                        1e-6 * std::fabs(dfLRX_AEQD) &&
                    std::fabs(dfULY_AEQD - dfURY_AEQD) <
                        1e-6 * std::fabs(dfURY_AEQD) &&
                    std::fabs(dfLLY_AEQD - dfLRY_AEQD) <
                        1e-6 * std::fabs(dfLRY_AEQD))
                {
                    m_osProjection = pszZoneWKT;
                    bGotGeoTransform = true;
                    adfGeoTransform[0] = dfULX_AEQD;
                    adfGeoTransform[1] =
                        (dfURX_AEQD - dfULX_AEQD) / nRasterXSize;
                    adfGeoTransform[2] = 0;
                    adfGeoTransform[3] = dfULY_AEQD;
                    adfGeoTransform[4] = 0;
                    adfGeoTransform[5] =
                        (dfLLY_AEQD - dfULY_AEQD) / nRasterYSize;
                }
                ZEKCoordinateTransformation::DestroyCT(poCT);
            }
        }
    }

    /* 4. RPC00B */
    if (psImage != nullptr)
    {
        *pbHasRPC = NITFReadRPC00B(psImage, psRPC) && psRPC->SUCCESS;
    }

    /* 5. Corner GCPs */
    VOXA_GCP *pasCornerGCPs = nullptr;
    if (psImage != nullptr && !bGotGeoTransform && psImage->chICORDS != ' ')
    {
        pasCornerGCPs =
            static_cast<VOXA_GCP *>(QOXCalloc(sizeof(VOXA_GCP), 4));
        VOXAInitGCPs(4, pasCornerGCPs);
        const double dfW = nRasterXSize, dfH = nRasterYSize;
        if (psImage->bIsBoxCenterOfPixel)
        {
            pasCornerGCPs[0].dfGCPPixel = 0.5;
            pasCornerGCPs[0].dfGCPLine = 0.5;
            pasCornerGCPs[1].dfGCPPixel = dfW - 0.5;
            pasCornerGCPs[1].dfGCPLine = 0.5;
            pasCornerGCPs[2].dfGCPPixel = dfW - 0.5;
            pasCornerGCPs[2].dfGCPLine = dfH - 0.5;
            pasCornerGCPs[3].dfGCPPixel = 0.5;
            pasCornerGCPs[3].dfGCPLine = dfH - 0.5;
        }
        else
        {
            pasCornerGCPs[0].dfGCPPixel = 0;
            pasCornerGCPs[0].dfGCPLine = 0;
            pasCornerGCPs[1].dfGCPPixel = dfW;
            pasCornerGCPs[1].dfGCPLine = 0;
            pasCornerGCPs[2].dfGCPPixel = dfW;
            pasCornerGCPs[2].dfGCPLine = dfH;
            pasCornerGCPs[3].dfGCPPixel = 0;
            pasCornerGCPs[3].dfGCPLine = dfH;
        }
        pasCornerGCPs[0].dfGCPX = psImage->dfULX;
        pasCornerGCPs[0].dfGCPY = psImage->dfULY;
        pasCornerGCPs[1].dfGCPX = psImage->dfURX;
        pasCornerGCPs[1].dfGCPY = psImage->dfURY;
        pasCornerGCPs[2].dfGCPX = psImage->dfLRX;
        pasCornerGCPs[2].dfGCPY = psImage->dfLRY;
        pasCornerGCPs[3].dfGCPX = psImage->dfLLX;
        pasCornerGCPs[3].dfGCPY = psImage->dfLLY;
    }

    /* 6. Exact affine fit */
    if (!bGotGeoTransform && pasCornerGCPs != nullptr)
    {
        if (VOXAGCPsToGeoTransform(4, pasCornerGCPs, adfGeoTransform, FALSE))
            bGotGeoTransform = true;
    }

    /* 7. GCP fallback */
    if (psImage != nullptr && pasCornerGCPs != nullptr &&
        (psImage->dfULX != 0 || psImage->dfURX != 0 || psImage->dfLRX != 0 ||
         psImage->dfLLX != 0) &&
        psImage->chICORDS != ' ' && !bGotGeoTransform)
    {
        QOXDebug("VOXA",
                 "NITFDataset::Open() was not able to derive a first order\n"
                 "geotransform.  It will be returned as GCPs.");
        nGCPCount = 4;
        pasGCPList = pasCornerGCPs;
        pasCornerGCPs = nullptr;
        static const char *const apszIds[4] = {"UpperLeft", "UpperRight",
                                               "LowerRight", "LowerLeft"};
        for (int i = 0; i < 4; i++)
        {
            QOXFree(pasGCPList[i].pszId);
            pasGCPList[i].pszId = QOXStrdup(apszIds[i]);
        }
        m_osGCPProjection = m_osProjection;
    }
    if (pasCornerGCPs != nullptr)
    {
        VOXADeinitGCPs(4, pasCornerGCPs);
        QOXFree(pasCornerGCPs);
    }

    /* 8. SDE TREs */
    if (psImage != nullptr)
        CheckGeoSDEInfo();
}

void NITFDataset::CheckGeoSDEInfo()
{
    int nGEOPSBSize = 0, nPRJPSBSize = 0, nMAPLOBSize = 0;
    const char *pszGEOPSB =
        NITFFindTRE(psFile->pachTRE, psFile->nTREBytes, "GEOPSB", &nGEOPSBSize);
    const char *pszPRJPSB =
        NITFFindTRE(psFile->pachTRE, psFile->nTREBytes, "PRJPSB", &nPRJPSBSize);
    const char *pszMAPLOB = NITFFindTRE(psImage->pachTRE, psImage->nTREBytes,
                                        "MAPLOB", &nMAPLOBSize);
    if (pszGEOPSB == nullptr || pszPRJPSB == nullptr || pszMAPLOB == nullptr)
        return;

    if (nPRJPSBSize < 82 + 1)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Cannot read PRJPSB TRE. Not enough bytes");
        return;
    }
    const int nParamCount = atoi(std::string(pszPRJPSB + 82, 1).c_str());
    if (nPRJPSBSize < 83 + 15 * nParamCount + 15 + 15)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Cannot read PRJPSB TRE. Not enough bytes");
        return;
    }

    double adfParam[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < nParamCount && i < 9; i++)
        adfParam[i] = AtofN(pszPRJPSB + 83 + 15 * i, 15);
    const double dfFE = AtofN(pszPRJPSB + 83 + 15 * nParamCount, 15);
    const double dfFN = AtofN(pszPRJPSB + 83 + 15 * nParamCount + 15, 15);

    ZEKSpatialReference oSRS;
    const std::string osCode(pszPRJPSB + 80, 2);
    const double *p = adfParam;
    if (EQUAL(osCode.c_str(), "AC"))
        oSRS.SetACEA(p[1], p[2], p[3], p[0], dfFE, dfFN);
    else if (EQUAL(osCode.c_str(), "AK"))
        oSRS.SetLAEA(p[1], p[0], dfFE, dfFN);
    else if (EQUAL(osCode.c_str(), "AL"))
        oSRS.SetAE(p[1], p[0], dfFE, dfFN);
    else if (EQUAL(osCode.c_str(), "BF"))
        oSRS.SetBonne(p[1], p[0], dfFE, dfFN);
    else if (EQUAL(osCode.c_str(), "CP"))
        oSRS.SetEquirectangular(p[1], p[0], dfFE, dfFN);
    else if (EQUAL(osCode.c_str(), "CS"))
        oSRS.SetCS(p[1], p[0], dfFE, dfFN);
    else if (EQUAL(osCode.c_str(), "EF"))
        oSRS.SetEckertIV(p[0], dfFE, dfFN);
    else if (EQUAL(osCode.c_str(), "ED"))
        oSRS.SetEckertVI(p[0], dfFE, dfFN);
    else if (EQUAL(osCode.c_str(), "GN"))
        oSRS.SetGnomonic(p[1], p[0], dfFE, dfFN);
    else if (EQUAL(osCode.c_str(), "HX"))
        oSRS.SetHOM2PNO(p[1], p[3], p[2], p[5], p[4], p[0], dfFE, dfFN);
    else if (EQUAL(osCode.c_str(), "KA"))
        oSRS.SetEC(p[1], p[2], p[3], p[0], dfFE, dfFN);
    else if (EQUAL(osCode.c_str(), "LE"))
        oSRS.SetLCC(p[1], p[2], p[3], p[0], dfFE, dfFN);
    else if (EQUAL(osCode.c_str(), "LI"))
        oSRS.SetCEA(p[1], p[0], dfFE, dfFN);
    else if (EQUAL(osCode.c_str(), "MC"))
        oSRS.SetMercator(p[2], p[1], 1.0, dfFE, dfFN);
    else if (EQUAL(osCode.c_str(), "MH"))
        oSRS.SetMC(0.0, p[1], dfFE, dfFN);
    else if (EQUAL(osCode.c_str(), "MP"))
        oSRS.SetMollweide(p[0], dfFE, dfFN);
    else if (EQUAL(osCode.c_str(), "NT"))
        oSRS.SetNZMG(p[1], p[0], dfFE, dfFN);
    else if (EQUAL(osCode.c_str(), "OD"))
        oSRS.SetOrthographic(p[1], p[0], dfFE, dfFN);
    else if (EQUAL(osCode.c_str(), "PC"))
        oSRS.SetPolyconic(p[1], p[0], dfFE, dfFN);
    else if (EQUAL(osCode.c_str(), "PG"))
        oSRS.SetPS(p[1], p[0], 1.0, dfFE, dfFN);
    else if (EQUAL(osCode.c_str(), "RX"))
        oSRS.SetRobinson(p[0], dfFE, dfFN);
    else if (EQUAL(osCode.c_str(), "SA"))
        oSRS.SetSinusoidal(p[0], dfFE, dfFN);
    else if (EQUAL(osCode.c_str(), "TC"))
        oSRS.SetTM(p[2], p[0], p[1], dfFE, dfFN);
    else if (EQUAL(osCode.c_str(), "VA"))
        oSRS.SetVDG(p[0], dfFE, dfFN);
    else
        oSRS.SetLocalCS(std::string(pszPRJPSB, 80).c_str());

    if (nGEOPSBSize < 86 + 4)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Cannot read GEOPSB TRE. Not enough bytes");
        return;
    }
    NITFGDALDatumCodeMatch(pszGEOPSB + 86, oSRS);

    if (nMAPLOBSize < 28 + 15)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Cannot read MAPLOB TRE. Not enough bytes");
        return;
    }
    double dfMeterPerUnit = 1.0;
    if (EQUALN(pszMAPLOB, "DM ", 3))
        dfMeterPerUnit = 0.1;
    else if (EQUALN(pszMAPLOB, "CM ", 3))
        dfMeterPerUnit = 0.01;
    else if (EQUALN(pszMAPLOB, "MM ", 3))
        dfMeterPerUnit = 0.001;
    else if (EQUALN(pszMAPLOB, "UM ", 3))
        dfMeterPerUnit = 0.000001;
    else if (EQUALN(pszMAPLOB, "KM ", 3))
        dfMeterPerUnit = 1000.0;
    else if (EQUALN(pszMAPLOB, "M  ", 3))
        dfMeterPerUnit = 1.0;
    else
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "MAPLOB Unit=%3.3s not recognized, geolocation may be "
                 "wrong.",
                 pszMAPLOB);
    }

    char *pszWKT = nullptr;
    oSRS.exportToWkt(&pszWKT);
    m_osProjection = pszWKT ? pszWKT : "";
    VUQFree(pszWKT);

    adfGeoTransform[0] = AtofN(pszMAPLOB + 13, 15);
    adfGeoTransform[1] = AtofN(pszMAPLOB + 3, 5) * dfMeterPerUnit;
    adfGeoTransform[2] = 0.0;
    adfGeoTransform[3] = AtofN(pszMAPLOB + 28, 15);
    adfGeoTransform[4] = 0.0;
    adfGeoTransform[5] = -AtofN(pszMAPLOB + 8, 5) * dfMeterPerUnit;
    bGotGeoTransform = true;
}

void NITFDataset::SetRPCMetadata(const NITFRPC00BRecord &sRPC)
{
    QOXStringList aosMD;
    auto Fmt = [](double d) { return NITFPrintf("%.16g", d); };
    aosMD.SetNameValue("ERR_BIAS", Fmt(sRPC.ERR_BIAS));
    aosMD.SetNameValue("ERR_RAND", Fmt(sRPC.ERR_RAND));
    aosMD.SetNameValue("LINE_OFF", Fmt(sRPC.LINE_OFF));
    aosMD.SetNameValue("LINE_SCALE", Fmt(sRPC.LINE_SCALE));
    aosMD.SetNameValue("SAMP_OFF", Fmt(sRPC.SAMP_OFF));
    aosMD.SetNameValue("SAMP_SCALE", Fmt(sRPC.SAMP_SCALE));
    aosMD.SetNameValue("LONG_OFF", Fmt(sRPC.LONG_OFF));
    aosMD.SetNameValue("LONG_SCALE", Fmt(sRPC.LONG_SCALE));
    aosMD.SetNameValue("LAT_OFF", Fmt(sRPC.LAT_OFF));
    aosMD.SetNameValue("LAT_SCALE", Fmt(sRPC.LAT_SCALE));
    aosMD.SetNameValue("HEIGHT_OFF", Fmt(sRPC.HEIGHT_OFF));
    aosMD.SetNameValue("HEIGHT_SCALE", Fmt(sRPC.HEIGHT_SCALE));
    auto Coeffs = [](const double *padf)
    {
        NITFText os;
        for (int i = 0; i < 20; i++)
            os += NITFPrintf("%.16g ", padf[i]);
        return os;
    };
    aosMD.SetNameValue("LINE_NUM_COEFF", Coeffs(sRPC.LINE_NUM_COEFF));
    aosMD.SetNameValue("LINE_DEN_COEFF", Coeffs(sRPC.LINE_DEN_COEFF));
    aosMD.SetNameValue("SAMP_NUM_COEFF", Coeffs(sRPC.SAMP_NUM_COEFF));
    aosMD.SetNameValue("SAMP_DEN_COEFF", Coeffs(sRPC.SAMP_DEN_COEFF));
    aosMD.SetNameValue("MIN_LONG",
                       Fmt(sRPC.LONG_OFF - sRPC.LONG_SCALE / 2.0));
    aosMD.SetNameValue("MAX_LONG",
                       Fmt(sRPC.LONG_OFF + sRPC.LONG_SCALE / 2.0));
    aosMD.SetNameValue("MIN_LAT", Fmt(sRPC.LAT_OFF - sRPC.LAT_SCALE / 2.0));
    aosMD.SetNameValue("MAX_LAT", Fmt(sRPC.LAT_OFF + sRPC.LAT_SCALE / 2.0));
    VOXAPamDataset::SetMetadata(aosMD.List(), "RPC");
}

/* ------------------------------------------------------------------------ */
/*      Accessors                                                           */
/* ------------------------------------------------------------------------ */

QOXErr NITFDataset::GetGeoTransform(double *padfGeoTransform)
{
    memcpy(padfGeoTransform, adfGeoTransform, sizeof(double) * 6);
    if (bGotGeoTransform)
        return QE_None;
    return VOXAPamDataset::GetGeoTransform(padfGeoTransform);
}

const char *NITFDataset::_GetProjectionRef()
{
    if (bGotGeoTransform)
        return m_osProjection.c_str();
    return VOXAPamDataset::_GetProjectionRef();
}

const ZEKSpatialReference *NITFDataset::GetSpatialRef() const
{
    return GetSpatialRefFromOldGetProjectionRef();
}

QOXErr NITFDataset::SetSpatialRef(const ZEKSpatialReference *poSRS)
{
    return OldSetProjectionFromSetSpatialRef(poSRS);
}

int NITFDataset::GetGCPCount()
{
    return nGCPCount;
}

const VOXA_GCP *NITFDataset::GetGCPs()
{
    return pasGCPList;
}

const char *NITFDataset::_GetGCPProjection()
{
    if (nGCPCount > 0 && !m_osGCPProjection.empty())
        return m_osGCPProjection.c_str();
    return "";
}

const ZEKSpatialReference *NITFDataset::GetGCPSpatialRef() const
{
    return GetGCPSpatialRefFromOldGetGCPProjection();
}

QOXErr NITFDataset::SetGCPs(int nGCPCountIn, const VOXA_GCP *pasGCPListIn,
                            const ZEKSpatialReference *poGCP_SRS)
{
    return OldSetGCPsFromNew(nGCPCountIn, pasGCPListIn, poGCP_SRS);
}

/* ------------------------------------------------------------------------ */
/*      Writing                                                             */
/* ------------------------------------------------------------------------ */

QOXErr NITFDataset::SetGeoTransform(double *padfGeoTransform)
{
    bGotGeoTransform = true;
    memcpy(adfGeoTransform, padfGeoTransform, sizeof(double) * 6);

    const double dfIGEOLOULX = padfGeoTransform[0] + 0.5 * padfGeoTransform[1] +
                               0.5 * padfGeoTransform[2];
    const double dfIGEOLOULY = padfGeoTransform[3] + 0.5 * padfGeoTransform[4] +
                               0.5 * padfGeoTransform[5];
    const double dfW = nRasterXSize - 1;
    const double dfH = nRasterYSize - 1;
    const double dfIGEOLOURX = dfIGEOLOULX + padfGeoTransform[1] * dfW;
    const double dfIGEOLOURY = dfIGEOLOULY + padfGeoTransform[4] * dfW;
    const double dfIGEOLOLRX = dfIGEOLOURX + padfGeoTransform[2] * dfH;
    const double dfIGEOLOLRY = dfIGEOLOURY + padfGeoTransform[5] * dfH;
    const double dfIGEOLOLLX = dfIGEOLOULX + padfGeoTransform[2] * dfH;
    const double dfIGEOLOLLY = dfIGEOLOULY + padfGeoTransform[5] * dfH;

    if (psImage != nullptr &&
        NITFWriteIGEOLO(psImage, psImage->chICORDS, psImage->nZone,
                        dfIGEOLOULX, dfIGEOLOULY, dfIGEOLOURX, dfIGEOLOURY,
                        dfIGEOLOLRX, dfIGEOLOLRY, dfIGEOLOLLX, dfIGEOLOLLY))
        return QE_None;

    return VOXAPamDataset::SetGeoTransform(padfGeoTransform);
}

QOXErr NITFDataset::_SetProjection(const char *pszNewProjection)
{
    if (pszNewProjection == nullptr)
        return QE_Failure;

    ZEKSpatialReference oSRS, oSRS_WGS84;
    oSRS.importFromWkt(pszNewProjection);
    oSRS_WGS84.SetWellKnownGeogCS("WGS84");
    if (!oSRS.IsSameGeogCS(&oSRS_WGS84))
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "NITF only supports WGS84 geographic and UTM projections.\n");
        return QE_Failure;
    }

    if (psImage == nullptr)
        return QE_Failure;

    int bNorth = FALSE;
    if (oSRS.IsGeographic() && oSRS.GetPrimeMeridian() == 0.0)
    {
        if (psImage->chICORDS != 'G' && psImage->chICORDS != 'D')
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "NITF file should have been created with creation "
                     "option 'ICORDS=G' (or 'ICORDS=D').\n");
            return QE_Failure;
        }
    }
    else if (oSRS.GetUTMZone(&bNorth) > 0)
    {
        if (bNorth && psImage->chICORDS != 'N')
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "NITF file should have been created with creation "
                     "option 'ICORDS=N'.\n");
            return QE_Failure;
        }
        if (!bNorth && psImage->chICORDS != 'S')
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "NITF file should have been created with creation "
                     "option 'ICORDS=S'.\n");
            return QE_Failure;
        }
        psImage->nZone = oSRS.GetUTMZone(nullptr);
    }
    else
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "NITF only supports WGS84 geographic and UTM projections.\n");
        return QE_Failure;
    }

    m_osProjection = pszNewProjection;
    if (bGotGeoTransform)
        SetGeoTransform(adfGeoTransform);
    return QE_None;
}

QOXErr NITFDataset::_SetGCPs(int nGCPCountIn, const VOXA_GCP *pasGCPListIn,
                             const char *pszGCPProjection)
{
    if (nGCPCountIn != 4)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "NITF only supports writing 4 GCPs.");
        return QE_Failure;
    }

    if (nGCPCount > 0)
    {
        VOXADeinitGCPs(nGCPCount, pasGCPList);
        QOXFree(pasGCPList);
    }
    nGCPCount = nGCPCountIn;
    pasGCPList = VOXADuplicateGCPs(nGCPCount, pasGCPListIn);
    m_osGCPProjection = pszGCPProjection ? pszGCPProjection : "";

    const int nXSize = GetRasterXSize();
    const int nYSize = GetRasterYSize();
    int iUL = -1, iUR = -1, iLR = -1, iLL = -1;
    auto Eq = [](double a, double b) { return std::fabs(a - b) <= 1e-5; };
    for (int i = 0; i < 4; i++)
    {
        const double x = pasGCPListIn[i].dfGCPPixel;
        const double y = pasGCPListIn[i].dfGCPLine;
        if (Eq(x, 0.5) && Eq(y, 0.5))
            iUL = i;
        else if (Eq(x, nXSize - 0.5) && Eq(y, 0.5))
            iUR = i;
        else if (Eq(x, nXSize - 0.5) && Eq(y, nYSize - 0.5))
            iLR = i;
        else if (Eq(x, 0.5) && Eq(y, nYSize - 0.5))
            iLL = i;
    }
    if (iUL < 0 || iUR < 0 || iLR < 0 || iLL < 0)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "The 4 GCPs image coordinates must be exactly at the "
                 "*center* of the 4 corners of the image ( (%.1f, %.1f), "
                 "(%.1f %.1f), (%.1f %.1f), (%.1f %.1f) ).",
                 0.5, 0.5, 0.5, nYSize - 0.5, nXSize - 0.5, nYSize - 0.5,
                 nXSize - 0.5, 0.5);
        return QE_Failure;
    }

    const std::string osPrevProjection = m_osProjection;
    const QOXErr eErr = SetProjection(m_osGCPProjection.c_str());
    m_osProjection = osPrevProjection;
    if (eErr != QE_None)
        return eErr;

    if (psImage != nullptr &&
        NITFWriteIGEOLO(psImage, psImage->chICORDS, psImage->nZone,
                        pasGCPListIn[iUL].dfGCPX, pasGCPListIn[iUL].dfGCPY,
                        pasGCPListIn[iUR].dfGCPX, pasGCPListIn[iUR].dfGCPY,
                        pasGCPListIn[iLR].dfGCPX, pasGCPListIn[iLR].dfGCPY,
                        pasGCPListIn[iLL].dfGCPX, pasGCPListIn[iLL].dfGCPY))
        return QE_None;
    return QE_Failure;
}
