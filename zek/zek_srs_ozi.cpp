/*
 * zek_srs_ozi.cpp: coordinate systems of OziExplorer ".map" calibration
 * files, built from their datum, "Map Projection" and "Projection Setup"
 * lines. UTM maps name no zone: it comes from the calibration points or
 * from the map corners. Datums are resolved through the support tables
 * "ozi_datum.csv" and "ozi_ellips.csv".
 */
#include "zek_spatialref_p.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "qox_conv.h"
#include "qox_csv.h"
#include "qox_error.h"
#include "qox_string.h"

namespace
{

/* A string list that frees itself. */
class ZSROziTokens
{
  public:
    explicit ZSROziTokens(char **papszTokens) : m_papszTokens(papszTokens)
    {
    }
    ~ZSROziTokens()
    {
        QSLDestroy(m_papszTokens);
    }
    ZSROziTokens(const ZSROziTokens &) = delete;
    ZSROziTokens &operator=(const ZSROziTokens &) = delete;

    int Count() const
    {
        return QSLCount(m_papszTokens);
    }
    const char *operator[](int i) const
    {
        return m_papszTokens[i];
    }
    double Number(int i) const
    {
        return QOXAtof(m_papszTokens[i]);
    }

  private:
    char **m_papszTokens;
};

/* Fields of a line split at commas, quotes honoured, empty fields kept. */
char **ZSROziSplitQuoted(const char *pszLine)
{
    return QSLTokenizeStringComplex(pszLine, ",", TRUE, TRUE);
}

/* Fields of a line split at commas, empty fields kept, blanks around each
 * field removed. */
char **ZSROziSplitTrimmed(const char *pszLine)
{
    return QSLTokenizeString2(pszLine, ",",
                              QSLT_KEEP_EMPTY_TOKENS | QSLT_STRIP_LEADING_BLANKS |
                                  QSLT_STRIP_TRAILING_BLANKS);
}

/* UTM zone of a map centre, with the exceptions of south-west Norway and
 * Svalbard. */
int ZSROziUTMZone(double dfCentreLong, double dfCentreLat)
{
    if (dfCentreLat >= 56.0 && dfCentreLat <= 64.0 && dfCentreLong >= 3.0 &&
        dfCentreLong <= 12.0)
        return 32;
    if (dfCentreLat >= 72.0 && dfCentreLat <= 84.0 && dfCentreLong >= 0.0 &&
        dfCentreLong <= 42.0)
        return 31 + 2 * static_cast<int>(std::trunc((dfCentreLong + 3.0) / 12.0));
    return 1 + static_cast<int>(std::trunc((dfCentreLong + 180.0) / 6.0));
}

void ZSROziReportMissingFile(const char *pszFilename)
{
    QOXError(QE_Failure, QOXE_CannotOpen,
             "Unable to open OZI support file %s.  Try setting the VOXA_DATA "
             "environment variable to point to the directory containing OZI "
             "csv files.",
             pszFilename);
}

}  // namespace

ZEKErrorCode ZEKSpatialReference::importFromOzi(const char *const *papszLines)
{
    Clear();

    const int nLines = QSLCount(papszLines);
    if (nLines < 5)
        return ZEKERR_NOT_ENOUGH_DATA;

    const char *pszDatumLine = papszLines[4];
    const char *pszProjLine = nullptr;
    const char *pszProjParamsLine = nullptr;
    for (int iLine = 5; iLine < nLines; iLine++)
    {
        if (STARTS_WITH_CI(papszLines[iLine], "Map Projection"))
            pszProjLine = papszLines[iLine];
        else if (STARTS_WITH_CI(papszLines[iLine], "Projection Setup"))
            pszProjParamsLine = papszLines[iLine];
    }
    if (pszDatumLine == nullptr || pszProjLine == nullptr ||
        pszProjParamsLine == nullptr)
        return ZEKERR_NOT_ENOUGH_DATA;

    const ZSROziTokens oProj(ZSROziSplitQuoted(pszProjLine));
    const ZSROziTokens oSetup(ZSROziSplitQuoted(pszProjParamsLine));
    if (oProj.Count() < 2)
        return ZEKERR_NOT_ENOUGH_DATA;

    /* -------------------------------------------------------------------- */
    /*      Projection.                                                     */
    /* -------------------------------------------------------------------- */
    const char *pszName = oProj[1];
    const auto Is = [pszName](const char *pszPrefix)
    { return STARTS_WITH_CI(pszName, pszPrefix); };
    const auto S = [&oSetup](int i) { return oSetup.Number(i); };

    if (Is("Latitude/Longitude"))
    {
        // Geographic: only the datum below.
    }
    else if (Is("Mercator"))
    {
        if (oSetup.Count() < 6)
            return ZEKERR_NOT_ENOUGH_DATA;
        const double dfScale = oSetup[3][0] == '\0' ? 1.0 : S(3);
        SetMercator(S(1), S(2), dfScale, S(4), S(5));
    }
    else if (Is("Transverse Mercator"))
    {
        if (oSetup.Count() < 6)
            return ZEKERR_NOT_ENOUGH_DATA;
        SetTM(S(1), S(2), S(3), S(4), S(5));
    }
    else if (Is("Lambert Conformal Conic"))
    {
        if (oSetup.Count() < 8)
            return ZEKERR_NOT_ENOUGH_DATA;
        SetLCC(S(6), S(7), S(1), S(2), S(4), S(5));
    }
    else if (Is("Sinusoidal"))
    {
        if (oSetup.Count() < 6)
            return ZEKERR_NOT_ENOUGH_DATA;
        SetSinusoidal(S(2), S(4), S(5));
    }
    else if (Is("Albers Equal Area"))
    {
        if (oSetup.Count() < 8)
            return ZEKERR_NOT_ENOUGH_DATA;
        SetACEA(S(6), S(7), S(1), S(2), S(4), S(5));
    }
    else if (Is("(UTM) Universal Transverse Mercator") && nLines >= 6)
    {
        bool bZoneFound = false;
        for (int iLine = 5; iLine < nLines && !bZoneFound; iLine++)
        {
            if (!STARTS_WITH_CI(papszLines[iLine], "Point"))
                continue;
            const ZSROziTokens oPoint(ZSROziSplitTrimmed(papszLines[iLine]));
            if (oPoint.Count() >= 17 && oPoint[2][0] != '\0' &&
                oPoint[13][0] != '\0' && oPoint[14][0] != '\0' &&
                oPoint[15][0] != '\0' && oPoint[16][0] != '\0')
            {
                SetUTM(atoi(oPoint[13]), EQUAL(oPoint[16], "N"));
                bZoneFound = true;
            }
        }

        if (!bZoneFound)
        {
            // The corners, as OziExplorer keeps them, in single precision.
            float fMinLong = 1000.0f;
            float fMaxLong = -1000.0f;
            float fMinLat = 1000.0f;
            float fMaxLat = -1000.0f;
            bool bCorner = false;
            for (int iLine = 5; iLine < nLines; iLine++)
            {
                if (!STARTS_WITH_CI(papszLines[iLine], "MMPLL"))
                    continue;
                const ZSROziTokens oCorner(ZSROziSplitTrimmed(papszLines[iLine]));
                if (oCorner.Count() < 4)
                    continue;
                const float fLong = static_cast<float>(QOXAtofM(oCorner[2]));
                const float fLat = static_cast<float>(QOXAtofM(oCorner[3]));
                fMinLong = std::min(fMinLong, fLong);
                fMaxLong = std::max(fMaxLong, fLong);
                fMinLat = std::min(fMinLat, fLat);
                fMaxLat = std::max(fMaxLat, fLat);
                bCorner = true;
            }

            if (bCorner && fMaxLat <= 90.0f)
            {
                const double dfCentreLong = (fMinLong + fMaxLong) / 2.0;
                const double dfCentreLat = (fMinLat + fMaxLat) / 2.0;
                SetUTM(ZSROziUTMZone(dfCentreLong, dfCentreLat),
                       dfCentreLat >= 0.0);
            }
            else
            {
                QOXDebug("ZSR_Ozi", "UTM Zone not found");
            }
        }
    }
    else if (Is("(I) France Zone I"))
        SetLCC1SP(49.5, 2.337229167, 0.99987734, 600000, 1200000);
    else if (Is("(II) France Zone II"))
        SetLCC1SP(46.8, 2.337229167, 0.99987742, 600000, 2200000);
    else if (Is("(III) France Zone III"))
        SetLCC1SP(44.1, 2.337229167, 0.9998775, 600000, 3200000);
    else if (Is("(IV) France Zone IV"))
        SetLCC1SP(42.165, 2.337229167, 0.99994471, 234.358, 4185861.369);
    else
    {
        QOXDebug("ZSR_Ozi", "Unsupported projection: \"%s\"", pszName);
        SetLocalCS(
            QOXString().Printf("\"Ozi\" projection \"%s\"", pszName).c_str());
    }

    /* -------------------------------------------------------------------- */
    /*      Datum.                                                          */
    /* -------------------------------------------------------------------- */
    if (!IsLocal())
    {
        const std::string osDatumFile(CSVFilename("ozi_datum.csv"));
        if (CSVScanFileByName(osDatumFile.c_str(), "EPSG_DATUM_CODE", "4326",
                              CSVCompareInteger) == nullptr)
        {
            ZSROziReportMissingFile(osDatumFile.c_str());
            return ZEKERR_FAILURE;
        }

        const ZSROziTokens oDatum(ZSROziSplitTrimmed(pszDatumLine));
        const std::string osDatumKey(oDatum.Count() > 0 ? oDatum[0] : "");
        const auto DatumField = [&](const char *pszField)
        {
            return std::string(CSVGetField(osDatumFile.c_str(), "NAME",
                                           osDatumKey.c_str(), CSVCompareNoCase,
                                           pszField));
        };
        const std::string osDatumName =
            oDatum.Count() > 0 ? DatumField("NAME") : std::string();
        if (osDatumName.empty())
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Failed to find datum %s in ozi_datum.csv.",
                     osDatumKey.c_str());
            return ZEKERR_FAILURE;
        }

        const int nEPSG = atoi(DatumField("EPSG_DATUM_CODE").c_str());
        if (nEPSG > 0)
        {
            ZEKSpatialReference oGCS;
            oGCS.importFromEPSG(nEPSG);
            CopyGeogCSFrom(&oGCS);
        }
        else
        {
            const std::string osEllipsoidCode = DatumField("ELLIPSOID_CODE");
            const double dfDX = QOXAtof(DatumField("DELTAX").c_str());
            const double dfDY = QOXAtof(DatumField("DELTAY").c_str());
            const double dfDZ = QOXAtof(DatumField("DELTAZ").c_str());

            const std::string osEllipsFile(CSVFilename("ozi_ellips.csv"));
            if (CSVScanFileByName(osEllipsFile.c_str(), "ELLIPSOID_CODE", "20",
                                  CSVCompareInteger) == nullptr)
            {
                ZSROziReportMissingFile(osEllipsFile.c_str());
                return ZEKERR_FAILURE;
            }
            const auto EllipsoidField = [&](const char *pszField)
            {
                return std::string(CSVGetField(
                    osEllipsFile.c_str(), "ELLIPSOID_CODE",
                    osEllipsoidCode.c_str(), CSVCompareNoCase, pszField));
            };
            const std::string osEllipsoidName = EllipsoidField("NAME");
            if (osEllipsoidName.empty())
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Failed to find ellipsoid %s in ozi_ellips.csv.",
                         osEllipsoidCode.c_str());
                return ZEKERR_FAILURE;
            }
            const double dfSemiMajor = QOXAtof(EllipsoidField("A").c_str());
            const double dfInvFlattening = QOXAtof(EllipsoidField("INVF").c_str());

            SetGeogCS(osDatumName.c_str(), osDatumName.c_str(),
                      osEllipsoidName.c_str(), dfSemiMajor, dfInvFlattening);
            SetTOWGS84(dfDX, dfDY, dfDZ, 0.0, 0.0, 0.0, 0.0);
        }
    }

    if (IsLocal() || IsProjected())
        SetLinearUnits("Meter", 1.0);

    return ZEKERR_NONE;
}

ZEKErrorCode ZSRImportFromOzi(ZEKSpatialReferenceH hSRS,
                              const char *const *papszLines)
{
    VALIDATE_POINTER1(hSRS, "ZSRImportFromOzi", ZEKERR_FAILURE);
    try
    {
        return ZEKSpatialReference::FromHandle(hSRS)->importFromOzi(papszLines);
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_Generic, "ZSRImportFromOzi: %s", e.what());
    }
    return ZEKERR_FAILURE;
}
