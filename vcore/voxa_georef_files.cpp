/*
 * voxa_georef_files.cpp: georeferencing kept in small files beside an image:
 * world files, MapInfo raster tables (.tab), OziExplorer calibration files
 * (.map), and the Erdas Imagine .aux file that belongs to a dataset. Also
 * the rules by which drivers look for such companion files.
 */
#include "voxa_priv.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "zek_spatialref.h"

#include <cctype>
#include <cstring>
#include <string>

namespace
{

constexpr int MAX_GCP_COUNT_TAB = 256;
constexpr int MAX_GCP_COUNT_OZI = 30;

bool GeorefFileExists(const char *pszPath)
{
    VUQStatRecord sStat;
    return VUQStatExL(pszPath, &sStat, VUQ_STAT_EXISTS_FLAG) == 0;
}

/* pszPath with its file-name part replaced by pszNewName. */
std::string GeorefReplaceFilename(const char *pszPath, const char *pszNewName)
{
    std::string osRet(pszPath);
    osRet.resize(osRet.size() - strlen(QOXGetFilename(pszPath)));
    osRet += pszNewName;
    return osRet;
}

/* Opens a candidate for reading the way the probing finders do, trying the
 * upper-case extension on a case-sensitive file system. Empty when neither
 * opens. */
std::string GeorefProbeText(const char *pszBaseFilename, const char *pszLower,
                            const char *pszUpper)
{
    std::string osPath = QOXResetExtension(pszBaseFilename, pszLower);
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "rt");
    if (fp == nullptr && VUQIsCaseSensitiveFS(osPath.c_str()))
    {
        osPath = QOXResetExtension(pszBaseFilename, pszUpper);
        fp = VUQFOpenL(osPath.c_str(), "rt");
    }
    if (fp == nullptr)
        return std::string();
    VUQFCloseL(fp);
    return osPath;
}

/* WKT of the coordinate system of a MapInfo "CoordSys" clause, or empty. */
std::string GeorefWktFromMICoordSys(const char *pszCoordSys)
{
    ZEKSpatialReference oSRS;
    if (oSRS.importFromMICoordSys(pszCoordSys) != ZEKERR_NONE)
        return std::string();
    char *pszWKT = nullptr;
    std::string osWKT;
    if (oSRS.exportToWkt(&pszWKT) == ZEKERR_NONE && pszWKT != nullptr)
        osWKT = pszWKT;
    QOXFree(pszWKT);
    return osWKT;
}

/* The coordinate system described by the lines of an OziExplorer file, or
 * null. The caller releases it. */
ZEKSpatialReference *GeorefSRSFromOzi(QSLConstList papszLines)
{
    auto poSRS = new ZEKSpatialReference();
    if (poSRS->importFromOzi(papszLines) != ZEKERR_NONE)
    {
        poSRS->Release();
        return nullptr;
    }
    return poSRS;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Companion files                                                     */
/* ------------------------------------------------------------------------ */

bool VOXAAllowsSidecarFiles(const char *pszFilename)
{
    if (pszFilename == nullptr)
        return false;
    // A remote address with a query: a side file would be another query.
    if (strstr(pszFilename, "/vuqcurl/") != nullptr &&
        strchr(pszFilename, '?') != nullptr)
        return false;
    if (STARTS_WITH(pszFilename, "/vuqsubfile/"))
        return false;
    return true;
}

bool VOXASiblingListIsTrusted(const char * /* pszFilename */)
{
    return true;
}

std::string VOXALocateCompanionFile(const char *pszBaseFilename,
                                    const char *pszExtension,
                                    QSLConstList papszSiblingFiles)
{
    if (pszBaseFilename == nullptr || pszExtension == nullptr)
        return std::string();

    std::string osPath = QOXResetExtension(pszBaseFilename, pszExtension);

    if (papszSiblingFiles != nullptr &&
        VOXASiblingListIsTrusted(pszBaseFilename))
    {
        const int iSibling =
            QSLFindString(papszSiblingFiles, QOXGetFilename(osPath.c_str()));
        if (iSibling < 0)
            return std::string();
        return GeorefReplaceFilename(osPath.c_str(),
                                     papszSiblingFiles[iSibling]);
    }

    if (GeorefFileExists(osPath.c_str()))
        return osPath;

    std::string osExt(pszExtension);
    const bool bToUpper =
        !osExt.empty() && islower(static_cast<unsigned char>(osExt[0]));
    for (char &ch : osExt)
        ch = static_cast<char>(bToUpper ? toupper(static_cast<unsigned char>(ch))
                                        : tolower(static_cast<unsigned char>(ch)));
    osPath = QOXResetExtension(pszBaseFilename, osExt.c_str());
    if (GeorefFileExists(osPath.c_str()))
        return osPath;
    return std::string();
}

/* ------------------------------------------------------------------------ */
/*      World files                                                         */
/* ------------------------------------------------------------------------ */

int QOX_STDCALL VOXALoadWorldFile(const char *pszFilename,
                                  double *padfGeoTransform)
{
    VALIDATE_POINTER1(pszFilename, "VOXALoadWorldFile", FALSE);
    VALIDATE_POINTER1(padfGeoTransform, "VOXALoadWorldFile", FALSE);

    char **papszLines = QSLLoad2(pszFilename, 100, 100, nullptr);
    if (papszLines == nullptr)
        return FALSE;

    double world[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    int nLinesCount = 0;
    for (int i = 0; papszLines[i] != nullptr && nLinesCount < 6; ++i)
    {
        QOXString osLine(papszLines[i]);
        osLine.Trim();
        if (osLine.empty())
            continue;
        world[nLinesCount++] = QOXAtofM(osLine.c_str());
    }
    QSLDestroy(papszLines);

    // A, D, B, E, C, F; a NaN counts as non-zero.
    const double A = world[0];
    const double D = world[1];
    const double B = world[2];
    const double E = world[3];
    if (nLinesCount == 6 && (A != 0.0 || B != 0.0) && (E != 0.0 || D != 0.0))
    {
        padfGeoTransform[0] = world[4] - 0.5 * A - 0.5 * B;
        padfGeoTransform[1] = A;
        padfGeoTransform[2] = B;
        padfGeoTransform[3] = world[5] - 0.5 * D - 0.5 * E;
        padfGeoTransform[4] = D;
        padfGeoTransform[5] = E;
        return TRUE;
    }

    QOXDebug("VOXA", "VOXALoadWorldFile(%s) found file, but it was corrupt.",
             pszFilename);
    return FALSE;
}

int QOX_STDCALL VOXAReadWorldFile2(const char *pszBaseFilename,
                                   const char *pszExtension,
                                   double *padfGeoTransform,
                                   QSLConstList papszSiblingFiles,
                                   char **ppszWorldFileNameOut)
{
    VALIDATE_POINTER1(pszBaseFilename, "VOXAReadWorldFile", FALSE);
    VALIDATE_POINTER1(padfGeoTransform, "VOXAReadWorldFile", FALSE);

    if (ppszWorldFileNameOut != nullptr)
        *ppszWorldFileNameOut = nullptr;

    if (!VOXAAllowsSidecarFiles(pszBaseFilename))
        return FALSE;

    // Without an extension, derive it from the image's: first and last
    // letters plus "w" (tif gives tfw), then the whole extension plus "w".
    if (pszExtension == nullptr)
    {
        const std::string osBaseExt = QOXGetExtension(pszBaseFilename);
        if (osBaseExt.size() < 2)
            return FALSE;

        std::string osDerived;
        osDerived += osBaseExt.front();
        osDerived += osBaseExt.back();
        osDerived += 'w';
        if (VOXAReadWorldFile2(pszBaseFilename, osDerived.c_str(),
                               padfGeoTransform, papszSiblingFiles,
                               ppszWorldFileNameOut))
            return TRUE;

        if (osBaseExt.size() > 98)
            return FALSE;
        const std::string osAppended = osBaseExt + "w";
        return VOXAReadWorldFile2(pszBaseFilename, osAppended.c_str(),
                                  padfGeoTransform, papszSiblingFiles,
                                  ppszWorldFileNameOut);
    }

    if (*pszExtension == '.')
        ++pszExtension;

    std::string osLower(pszExtension, strnlen(pszExtension, 31));
    std::string osUpper(osLower);
    for (size_t i = 0; i < osLower.size(); ++i)
    {
        osLower[i] =
            static_cast<char>(tolower(static_cast<unsigned char>(osLower[i])));
        osUpper[i] =
            static_cast<char>(toupper(static_cast<unsigned char>(osUpper[i])));
    }

    std::string osTFW = QOXResetExtension(pszBaseFilename, osLower.c_str());

    if (papszSiblingFiles != nullptr &&
        VOXASiblingListIsTrusted(pszBaseFilename))
    {
        const int iSibling =
            QSLFindString(papszSiblingFiles, QOXGetFilename(osTFW.c_str()));
        if (iSibling < 0)
            return FALSE;
        osTFW = GeorefReplaceFilename(pszBaseFilename,
                                      papszSiblingFiles[iSibling]);
        if (!VOXALoadWorldFile(osTFW.c_str(), padfGeoTransform))
            return FALSE;
    }
    else
    {
        bool bGotTFW = GeorefFileExists(osTFW.c_str());
        if (!bGotTFW && VUQIsCaseSensitiveFS(osTFW.c_str()))
        {
            osTFW = QOXResetExtension(pszBaseFilename, osUpper.c_str());
            bGotTFW = GeorefFileExists(osTFW.c_str());
        }
        if (!bGotTFW || !VOXALoadWorldFile(osTFW.c_str(), padfGeoTransform))
            return FALSE;
    }

    if (ppszWorldFileNameOut != nullptr)
        *ppszWorldFileNameOut = QOXStrdup(osTFW.c_str());
    return TRUE;
}

int QOX_STDCALL VOXAReadWorldFile(const char *pszBaseFilename,
                                  const char *pszExtension,
                                  double *padfGeoTransform)
{
    return VOXAReadWorldFile2(pszBaseFilename, pszExtension, padfGeoTransform,
                              nullptr, nullptr);
}

int QOX_STDCALL VOXAWriteWorldFile(const char *pszBaseFilename,
                                   const char *pszExtension,
                                   double *padfGeoTransform)
{
    VALIDATE_POINTER1(pszBaseFilename, "VOXAWriteWorldFile", FALSE);
    VALIDATE_POINTER1(pszExtension, "VOXAWriteWorldFile", FALSE);
    VALIDATE_POINTER1(padfGeoTransform, "VOXAWriteWorldFile", FALSE);

    // World files hold the centre of the top-left pixel.
    const QOXString osTFWText = QOXOPrintf(
        "%.10f\n%.10f\n%.10f\n%.10f\n%.10f\n%.10f\n", padfGeoTransform[1],
        padfGeoTransform[4], padfGeoTransform[2], padfGeoTransform[5],
        padfGeoTransform[0] + 0.5 * padfGeoTransform[1] +
            0.5 * padfGeoTransform[2],
        padfGeoTransform[3] + 0.5 * padfGeoTransform[4] +
            0.5 * padfGeoTransform[5]);

    const std::string osTFW = QOXResetExtension(pszBaseFilename, pszExtension);
    VUQLFILE *fpTFW = VUQFOpenL(osTFW.c_str(), "wt");
    if (fpTFW == nullptr)
        return FALSE;

    const bool bRet =
        VUQFWriteL(osTFWText.c_str(), osTFWText.size(), 1, fpTFW) == 1;
    const bool bCloseOK = VUQFCloseL(fpTFW) == 0;
    return bRet && bCloseOK;
}

/* ------------------------------------------------------------------------ */
/*      MapInfo raster tables                                               */
/* ------------------------------------------------------------------------ */

int QOX_STDCALL VOXALoadTabFile(const char *pszFilename,
                                double *padfGeoTransform, char **ppszWKT,
                                int *pnGCPCount, VOXA_GCP **ppasGCPs)
{
    VALIDATE_POINTER1(pszFilename, "VOXALoadTabFile", FALSE);
    VALIDATE_POINTER1(padfGeoTransform, "VOXALoadTabFile", FALSE);

    char **papszLines = QSLLoad2(pszFilename, 1000, 200, nullptr);
    if (papszLines == nullptr)
        return FALSE;

    VOXA_GCP asGCPs[MAX_GCP_COUNT_TAB];
    int nCoordinateCount = 0;
    bool bInsideTableDef = false;
    bool bTypeRasterFound = false;
    std::string osWKT;
    bool bRefused = false;

    for (int iLine = 0; papszLines[iLine] != nullptr && !bRefused; ++iLine)
    {
        char **papszTok = QSLTokenizeStringComplex(papszLines[iLine],
                                                   " \t(),;", TRUE, FALSE);
        const int nTokens = QSLCount(papszTok);
        if (nTokens < 2)
        {
            QSLDestroy(papszTok);
            continue;
        }

        if (EQUAL(papszTok[0], "Definition") && EQUAL(papszTok[1], "Table"))
        {
            bInsideTableDef = true;
        }
        else if (bInsideTableDef && EQUAL(papszTok[0], "Type"))
        {
            // Only raster tables carry georeferencing.
            if (EQUAL(papszTok[1], "RASTER"))
                bTypeRasterFound = true;
            else
                bRefused = true;
        }
        else if (bTypeRasterFound && bInsideTableDef && nTokens >= 5 &&
                 EQUAL(papszTok[4], "Label") &&
                 nCoordinateCount < MAX_GCP_COUNT_TAB)
        {
            VOXA_GCP *psGCP = asGCPs + nCoordinateCount;
            VOXAInitGCPs(1, psGCP);
            psGCP->dfGCPX = QOXAtofM(papszTok[0]);
            psGCP->dfGCPY = QOXAtofM(papszTok[1]);
            psGCP->dfGCPPixel = QOXAtofM(papszTok[2]);
            psGCP->dfGCPLine = QOXAtofM(papszTok[3]);
            if (nTokens > 5)
            {
                QOXFree(psGCP->pszId);
                psGCP->pszId = QOXStrdup(papszTok[5]);
            }
            ++nCoordinateCount;
        }
        else if (bTypeRasterFound && bInsideTableDef &&
                 EQUAL(papszTok[0], "CoordSys") && ppszWKT != nullptr)
        {
            const std::string osNewWKT =
                GeorefWktFromMICoordSys(papszLines[iLine]);
            if (!osNewWKT.empty())
                osWKT = osNewWKT;
        }
        else if (EQUAL(papszTok[0], "Units") && EQUAL(papszTok[1], "degree"))
        {
            // Degrees under a projected system: the table really is in the
            // geographic system of that projection.
            if (ppszWKT != nullptr && STARTS_WITH_CI(osWKT.c_str(), "PROJCS"))
            {
                ZEKSpatialReference oSRS;
                if (oSRS.importFromWkt(osWKT.c_str()) == ZEKERR_NONE)
                {
                    ZEKSpatialReference *poGeogCS = oSRS.CloneGeogCS();
                    if (poGeogCS != nullptr)
                    {
                        char *pszGeogWKT = nullptr;
                        if (poGeogCS->exportToWkt(&pszGeogWKT) ==
                                ZEKERR_NONE &&
                            pszGeogWKT != nullptr)
                            osWKT = pszGeogWKT;
                        QOXFree(pszGeogWKT);
                        poGeogCS->Release();
                    }
                }
            }
        }
        QSLDestroy(papszTok);
    }
    QSLDestroy(papszLines);

    if (bRefused)
    {
        VOXADeinitGCPs(nCoordinateCount, asGCPs);
        return FALSE;
    }

    if (nCoordinateCount == 0)
    {
        QOXDebug("VOXA", "VOXALoadTabFile(%s) did not get any GCPs.",
                 pszFilename);
        return FALSE;
    }

    if (ppszWKT != nullptr && !osWKT.empty())
        *ppszWKT = QOXStrdup(osWKT.c_str());

    if (!VOXAGCPsToGeoTransform(
            nCoordinateCount, asGCPs, padfGeoTransform,
            QOXTestBool(QOXGetConfigOption("TAB_APPROX_GEOTRANSFORM", "NO"))))
    {
        if (pnGCPCount != nullptr && ppasGCPs != nullptr)
        {
            QOXDebug("VOXA",
                     "VOXALoadTabFile(%s) found file, was not able to derive "
                     "a first order geotransform.  Using points as GCPs.",
                     pszFilename);
            *ppasGCPs = static_cast<VOXA_GCP *>(
                QOXCalloc(sizeof(VOXA_GCP), nCoordinateCount));
            memcpy(*ppasGCPs, asGCPs, sizeof(VOXA_GCP) * nCoordinateCount);
            *pnGCPCount = nCoordinateCount;
            return TRUE;
        }
    }

    VOXADeinitGCPs(nCoordinateCount, asGCPs);
    return TRUE;
}

int VOXAReadTabFileEx(const char *pszBaseFilename, double *padfGeoTransform,
                      char **ppszWKT, int *pnGCPCount, VOXA_GCP **ppasGCPs,
                      QSLConstList papszSiblingFiles,
                      char **ppszTabFileNameOut)
{
    if (ppszTabFileNameOut != nullptr)
        *ppszTabFileNameOut = nullptr;
    if (pszBaseFilename == nullptr || !VOXAAllowsSidecarFiles(pszBaseFilename))
        return FALSE;

    std::string osTAB = QOXResetExtension(pszBaseFilename, "tab");

    if (papszSiblingFiles != nullptr &&
        VOXASiblingListIsTrusted(pszBaseFilename))
    {
        const int iSibling =
            QSLFindString(papszSiblingFiles, QOXGetFilename(osTAB.c_str()));
        if (iSibling < 0)
            return FALSE;
        osTAB = GeorefReplaceFilename(pszBaseFilename,
                                      papszSiblingFiles[iSibling]);
    }
    else
    {
        osTAB = GeorefProbeText(pszBaseFilename, "tab", "TAB");
        if (osTAB.empty())
            return FALSE;
    }

    if (!VOXALoadTabFile(osTAB.c_str(), padfGeoTransform, ppszWKT, pnGCPCount,
                         ppasGCPs))
        return FALSE;

    if (ppszTabFileNameOut != nullptr)
        *ppszTabFileNameOut = QOXStrdup(osTAB.c_str());
    return TRUE;
}

int QOX_STDCALL VOXAReadTabFile(const char *pszBaseFilename,
                                double *padfGeoTransform, char **ppszWKT,
                                int *pnGCPCount, VOXA_GCP **ppasGCPs)
{
    return VOXAReadTabFileEx(pszBaseFilename, padfGeoTransform, ppszWKT,
                             pnGCPCount, ppasGCPs, nullptr, nullptr);
}

/* ------------------------------------------------------------------------ */
/*      OziExplorer calibration files                                       */
/* ------------------------------------------------------------------------ */

int QOX_STDCALL VOXALoadOziMapFile(const char *pszFilename,
                                   double *padfGeoTransform, char **ppszWKT,
                                   int *pnGCPCount, VOXA_GCP **ppasGCPs)
{
    VALIDATE_POINTER1(pszFilename, "VOXALoadOziMapFile", FALSE);
    VALIDATE_POINTER1(padfGeoTransform, "VOXALoadOziMapFile", FALSE);
    VALIDATE_POINTER1(pnGCPCount, "VOXALoadOziMapFile", FALSE);
    VALIDATE_POINTER1(ppasGCPs, "VOXALoadOziMapFile", FALSE);

    char **papszLines = QSLLoad2(pszFilename, 1000, 200, nullptr);
    if (papszLines == nullptr)
        return FALSE;

    const int nLines = QSLCount(papszLines);
    if (nLines < 5 ||
        !STARTS_WITH_CI(papszLines[0], "OziExplorer Map Data File Version "))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "VOXALoadOziMapFile(): file \"%s\" is not in OziExplorer Map "
                 "format.",
                 pszFilename);
        QSLDestroy(papszLines);
        return FALSE;
    }

    // Map scale factor: calibration pixels are given at that zoom.
    double dfMSF = 1.0;
    for (int iLine = 5; iLine < nLines; ++iLine)
    {
        if (STARTS_WITH_CI(papszLines[iLine], "MSF,"))
        {
            dfMSF = QOXAtof(papszLines[iLine] + 4);
            if (dfMSF <= 0.01)
            {
                QOXDebug("OZI", "Suspicious MSF value : %s",
                         papszLines[iLine]);
                dfMSF = 1.0;
            }
        }
    }

    ZEKSpatialReference *poSRS = GeorefSRSFromOzi(papszLines);
    ZEKSpatialReference *poLongLat = nullptr;
    ZEKCoordinateTransformation *poTransform = nullptr;
    if (poSRS != nullptr)
    {
        poSRS->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
        if (ppszWKT != nullptr)
        {
            char *pszWKT = nullptr;
            if (poSRS->exportToWkt(&pszWKT) == ZEKERR_NONE && pszWKT)
                *ppszWKT = pszWKT;
            else
                QOXFree(pszWKT);
        }
        poLongLat = poSRS->CloneGeogCS();
        if (poLongLat != nullptr)
        {
            poLongLat->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
            poTransform = ZEKCreateCoordinateTransformation(poLongLat, poSRS);
        }
    }

    VOXA_GCP asGCPs[MAX_GCP_COUNT_OZI];
    int nCoordinateCount = 0;

    for (int iLine = 5; iLine < nLines; ++iLine)
    {
        char **papszTok = QSLTokenizeString2(
            papszLines[iLine], ",",
            QSLT_KEEP_EMPTY_TOKENS | QSLT_STRIP_LEADING_BLANKS |
                QSLT_STRIP_TRAILING_BLANKS);

        if (QSLCount(papszTok) < 17 || !STARTS_WITH_CI(papszTok[0], "Point") ||
            papszTok[2][0] == '\0' || papszTok[3][0] == '\0' ||
            nCoordinateCount >= MAX_GCP_COUNT_OZI)
        {
            QSLDestroy(papszTok);
            continue;
        }

        bool bReadOk = false;
        double dfLon = 0.0;
        double dfLat = 0.0;

        if (papszTok[6][0] != '\0' && papszTok[7][0] != '\0' &&
            papszTok[9][0] != '\0' && papszTok[10][0] != '\0')
        {
            // Degrees and decimal minutes, converted into the map's system.
            dfLat = QOXAtofM(papszTok[6]) + QOXAtofM(papszTok[7]) / 60.0;
            dfLon = QOXAtofM(papszTok[9]) + QOXAtofM(papszTok[10]) / 60.0;
            if (EQUAL(papszTok[8], "S"))
                dfLat = -dfLat;
            if (EQUAL(papszTok[11], "W"))
                dfLon = -dfLon;

            if (poTransform != nullptr)
                bReadOk = poTransform->Transform(1, &dfLon, &dfLat) != 0;
        }
        else if (papszTok[14][0] != '\0' && papszTok[15][0] != '\0')
        {
            // Grid coordinates, in the map's own system already.
            dfLon = QOXAtofM(papszTok[14]);
            dfLat = QOXAtofM(papszTok[15]);
            bReadOk = true;
        }

        if (bReadOk)
        {
            VOXA_GCP *psGCP = asGCPs + nCoordinateCount;
            VOXAInitGCPs(1, psGCP);
            psGCP->dfGCPPixel = QOXAtofM(papszTok[2]) / dfMSF;
            psGCP->dfGCPLine = QOXAtofM(papszTok[3]) / dfMSF;
            psGCP->dfGCPX = dfLon;
            psGCP->dfGCPY = dfLat;
            ++nCoordinateCount;
        }
        QSLDestroy(papszTok);
    }

    ZEKCoordinateTransformation::DestroyCT(poTransform);
    if (poLongLat != nullptr)
        poLongLat->Release();
    if (poSRS != nullptr)
        poSRS->Release();
    QSLDestroy(papszLines);

    if (nCoordinateCount == 0)
    {
        QOXDebug("VOXA", "VOXALoadOziMapFile(\"%s\") did read no GCPs.",
                 pszFilename);
        if (ppszWKT != nullptr && *ppszWKT != nullptr)
        {
            QOXFree(*ppszWKT);
            *ppszWKT = nullptr;
        }
        return FALSE;
    }

    if (!VOXAGCPsToGeoTransform(
            nCoordinateCount, asGCPs, padfGeoTransform,
            QOXTestBool(QOXGetConfigOption("OZI_APPROX_GEOTRANSFORM", "NO"))))
    {
        QOXDebug("VOXA",
                 "VOXALoadOziMapFile(%s) found file, was not able to derive "
                 "a\nfirst order geotransform.  Using points as GCPs.",
                 pszFilename);
        *ppasGCPs = static_cast<VOXA_GCP *>(
            QOXCalloc(sizeof(VOXA_GCP), nCoordinateCount));
        memcpy(*ppasGCPs, asGCPs, sizeof(VOXA_GCP) * nCoordinateCount);
        *pnGCPCount = nCoordinateCount;
    }
    else
    {
        VOXADeinitGCPs(nCoordinateCount, asGCPs);
    }
    return TRUE;
}

int QOX_STDCALL VOXAReadOziMapFile(const char *pszBaseFilename,
                                   double *padfGeoTransform, char **ppszWKT,
                                   int *pnGCPCount, VOXA_GCP **ppasGCPs)
{
    VALIDATE_POINTER1(pszBaseFilename, "VOXAReadOziMapFile", FALSE);

    const std::string osOzi = GeorefProbeText(pszBaseFilename, "map", "MAP");
    if (osOzi.empty())
        return FALSE;
    return VOXALoadOziMapFile(osOzi.c_str(), padfGeoTransform, ppszWKT,
                              pnGCPCount, ppasGCPs);
}

/* ------------------------------------------------------------------------ */
/*      Erdas Imagine .aux files                                            */
/* ------------------------------------------------------------------------ */

namespace
{

/* Opens a candidate .aux file and keeps it only when it is an Imagine file
 * that belongs to the base file; null otherwise. */
VOXADataset *AuxCheckCandidate(const std::string &osAuxFilename,
                               const std::string &osJustFile,
                               VOXAAccess eAccess, VOXADataset *poDependentDS)
{
    VUQLFILE *fp = VUQFOpenL(osAuxFilename.c_str(), "rb");
    if (fp == nullptr)
        return nullptr;
    char achHeader[32] = {};
    const size_t nRead = VUQFReadL(achHeader, 1, sizeof(achHeader), fp);
    VUQFCloseL(fp);
    if (nRead != sizeof(achHeader) ||
        !STARTS_WITH_CI(achHeader, "EHFA_HEADER_TAG"))
        return nullptr;

    QOXTurnFailureIntoWarning(TRUE);
    VOXADatasetH hAux =
        (poDependentDS != nullptr && poDependentDS->GetShared())
            ? VOXAOpenShared(osAuxFilename.c_str(), eAccess)
            : VOXAOpen(osAuxFilename.c_str(), eAccess);
    QOXTurnFailureIntoWarning(FALSE);
    VOXADataset *poODS = VOXADataset::FromHandle(hAux);
    if (poODS == nullptr)
        return nullptr;

    const char *pszDep = poODS->GetMetadataItem("HFA_DEPENDENT_FILE", "HFA");
    if (pszDep == nullptr)
    {
        QOXDebug("AUX", "Found %s but it has no dependent file, ignoring.",
                 osAuxFilename.c_str());
        VOXAClose(hAux);
        return nullptr;
    }

    if (!EQUAL(pszDep, osJustFile.c_str()))
    {
        // A relative name is relative to the .aux file, not to the process.
        const std::string osDepPath =
            QOXIsFilenameRelative(pszDep)
                ? std::string(QOXFormFilename(
                      QOXGetPath(osAuxFilename.c_str()), pszDep, nullptr))
                : std::string(pszDep);
        if (GeorefFileExists(osDepPath.c_str()))
        {
            QOXDebug("AUX", "%s is for file %s, not %s, ignoring.",
                     osAuxFilename.c_str(), pszDep, osJustFile.c_str());
            VOXAClose(hAux);
            return nullptr;
        }
        QOXDebug("AUX",
                 "%s is for file %s, not %s, but since\n"
                 "%s does not exist, we will use .aux file as our own.",
                 osAuxFilename.c_str(), pszDep, osJustFile.c_str(), pszDep);
    }

    if (poDependentDS != nullptr &&
        (poODS->GetRasterCount() != poDependentDS->GetRasterCount() ||
         poODS->GetRasterXSize() != poDependentDS->GetRasterXSize() ||
         poODS->GetRasterYSize() != poDependentDS->GetRasterYSize()))
    {
        QOXDebug("AUX",
                 "Ignoring aux file %s as its raster configuration\n"
                 "(%dP x %dL x %dB) does not match master file (%dP x %dL x "
                 "%dB)",
                 osAuxFilename.c_str(), poODS->GetRasterXSize(),
                 poODS->GetRasterYSize(), poODS->GetRasterCount(),
                 poDependentDS->GetRasterXSize(),
                 poDependentDS->GetRasterYSize(),
                 poDependentDS->GetRasterCount());
        VOXAClose(hAux);
        return nullptr;
    }

    return poODS;
}

/* The candidate path, switched to the upper-case form when the lower-case
 * one does not open on a case-sensitive file system. */
std::string AuxCandidate(const std::string &osLower, const std::string &osUpper)
{
    VUQLFILE *fp = VUQFOpenL(osLower.c_str(), "rb");
    if (fp != nullptr)
    {
        VUQFCloseL(fp);
        return osLower;
    }
    if (VUQIsCaseSensitiveFS(osLower.c_str()))
        return osUpper;
    return osLower;
}

}  // namespace

VOXADataset *VOXAFindAssociatedAuxFile(const char *pszBasename,
                                       VOXAAccess eAccess,
                                       VOXADataset *poDependentDS)
{
    if (pszBasename == nullptr || pszBasename[0] == '\0' ||
        EQUAL(QOXGetExtension(pszBasename), "aux"))
        return nullptr;

    const std::string osJustFile = QOXGetFilename(pszBasename);

    // image.aux first, then image.tif.aux.
    std::string osAuxFilename =
        AuxCandidate(QOXResetExtension(pszBasename, "aux"),
                     QOXResetExtension(pszBasename, "AUX"));
    VOXADataset *poODS =
        AuxCheckCandidate(osAuxFilename, osJustFile, eAccess, poDependentDS);
    if (poODS != nullptr)
        return poODS;

    const std::string osBase(pszBasename);
    osAuxFilename = AuxCandidate(osBase + ".aux", osBase + ".AUX");
    return AuxCheckCandidate(osAuxFilename, osJustFile, eAccess,
                             poDependentDS);
}
