/*
 * zek_srs_usgs.cpp: the USGS General Cartographic Transformation Package
 * (GCTP) form of a coordinate system: a projection code, a zone, 15
 * projection parameters and a datum code that indexes a table of
 * spheroids.
 */
#include "zek_spatialref_p.h"

#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

namespace
{

constexpr int ZSR_USGS_PARM_COUNT = 15;
constexpr long ZSR_USGS_MAX_DATUM = 30;

/* Spheroid of each GCTP datum code (EPSG ellipsoid, 0 for none). */
constexpr int anZSRUSGSSpheroids[ZSR_USGS_MAX_DATUM + 1] = {
    7008, 7034, 7004, 0,    7022, 7043, 7042, 7025, 7019, 7001, 7018,
    7002, 7030, 0,    7003, 7024, 7053, 0,    0,    7047, 7006, 7016,
    7044, 7056, 7018, 0,    7022, 7020, 7021, 7036, 0,
};

double ZSRUSGSFromDegrees(double dfAngle)
{
    return dfAngle;
}

double ZSRUSGSFromRadians(double dfAngle)
{
    return dfAngle * 180.0 / 3.141592653589793;
}

double ZSRUSGSFromPackedDMS(double dfAngle)
{
    return QOXPackedDMSToDec(dfAngle);
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Import                                                              */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKSpatialReference::importFromUSGS(long iProjSys, long iZone,
                                                 const double *padfPrjParams,
                                                 long iDatum,
                                                 int nUSGSAngleFormat)
{
    if (padfPrjParams == nullptr)
        return ZEKERR_CORRUPT_DATA;

    double (*pfnAngle)(double) = ZSRUSGSFromPackedDMS;
    if (nUSGSAngleFormat == 0)
        pfnAngle = ZSRUSGSFromDegrees;
    else if (nUSGSAngleFormat == 2)
        pfnAngle = ZSRUSGSFromRadians;

    const double *P = padfPrjParams;
    const auto A = [P, pfnAngle](int i) { return pfnAngle(P[i]); };

    /* -------------------------------------------------------------------- */
    /*      Projection.                                                     */
    /* -------------------------------------------------------------------- */
    switch (iProjSys)
    {
        case 0:  // Geographic.
            break;

        case 1:  // UTM.
        {
            double dfZone = static_cast<double>(iZone);
            bool bNorth = true;
            if (iZone == 0)
            {
                if (P[2] != 0.0)
                {
                    dfZone = std::trunc(P[2]);
                }
                else if (P[0] != 0.0 && P[1] != 0.0)
                {
                    dfZone = std::trunc((A(0) + 180.0) / 6.0 + 1.0);
                    if (A(1) < 0.0)
                        bNorth = false;
                }
            }
            // Compared as a double: a huge or NaN value cannot reach the
            // integer conversion.
            if (!(dfZone >= -60.0 && dfZone <= 60.0))
                return ZEKERR_CORRUPT_DATA;
            const int nZone = static_cast<int>(dfZone);
            if (nZone < 0)
                bNorth = false;
            SetUTM(std::abs(nZone), bNorth);
            break;
        }

        case 2:  // State Plane.
        {
            if (iDatum != 0 && iDatum != 8)
            {
                QOXError(QE_Warning, QOXE_Generic,
                         "Wrong datum for State Plane projection %d. "
                         "Should be 0 or 8.",
                         static_cast<int>(iDatum));
            }
            SetStatePlane(static_cast<int>(iZone), iDatum != 0, nullptr, 0.0);
            break;
        }

        case 3:
            SetACEA(A(2), A(3), A(5), A(4), P[6], P[7]);
            break;
        case 4:
            SetLCC(A(2), A(3), A(5), A(4), P[6], P[7]);
            break;
        case 5:
            SetMercator(A(5), A(4), 1.0, P[6], P[7]);
            break;
        case 6:
            SetPS(A(5), A(4), 1.0, P[6], P[7]);
            break;
        case 7:
            SetPolyconic(A(5), A(4), P[6], P[7]);
            break;
        case 8:
            if (P[8] == 0.0)
                SetEC(A(2), A(2), A(5), A(4), P[6], P[7]);
            else
                SetEC(A(2), A(3), A(5), A(4), P[6], P[7]);
            break;
        case 9:
            SetTM(A(5), A(4), P[2], P[6], P[7]);
            break;
        case 10:
            SetStereographic(A(5), A(4), 1.0, P[6], P[7]);
            break;
        case 11:
            SetLAEA(A(5), A(4), P[6], P[7]);
            break;
        case 12:
            SetAE(A(5), A(4), P[6], P[7]);
            break;
        case 13:
            SetGnomonic(A(5), A(4), P[6], P[7]);
            break;
        case 14:
            SetOrthographic(A(5), A(4), P[6], P[7]);
            break;
        case 16:
            SetSinusoidal(A(4), P[6], P[7]);
            break;
        case 17:
            SetEquirectangular2(0.0, A(4), A(5), P[6], P[7]);
            break;
        case 18:
            SetMC(A(5), A(4), P[6], P[7]);
            break;
        case 19:
            SetVDG(A(4), P[6], P[7]);
            break;
        case 20:
            if (P[12] != 0.0)
                SetHOM(A(5), A(4), A(3), 0.0, P[2], P[6], P[7]);
            else
                SetHOM2PNO(A(5), A(9), A(8), A(11), A(10), P[2], P[6], P[7]);
            break;
        case 21:
            SetRobinson(A(4), P[6], P[7]);
            break;
        case 25:
            SetMollweide(A(4), P[6], P[7]);
            break;
        case 28:
            SetWagner(4, 0.0, P[6], P[7]);
            break;
        case 29:
            SetWagner(7, 0.0, P[6], P[7]);
            break;
        default:
        {
            QOXDebug("ZSR_USGS", "Unsupported projection: %ld", iProjSys);
            SetLocalCS(
                QOXString().Printf("GCTP projection number %ld", iProjSys).c_str());
            break;
        }
    }

    /* -------------------------------------------------------------------- */
    /*      Geographic part from the datum (spheroid) code.                 */
    /* -------------------------------------------------------------------- */
    if (!IsLocal())
    {
        const auto SetFromEPSGEllipsoid = [this](int nEllipsoid) -> bool
        {
            char *pszName = nullptr;
            double dfSemiMajor = 0.0;
            double dfInvFlattening = 0.0;
            if (ZSRGetEllipsoidInfo(nEllipsoid, &pszName, &dfSemiMajor,
                                    &dfInvFlattening) != ZEKERR_NONE)
                return false;
            const std::string osName(pszName ? pszName : "");
            VUQFree(pszName);
            SetGeogCS(
                QOXString()
                    .Printf("Unknown datum based upon the %s ellipsoid",
                            osName.c_str())
                    .c_str(),
                QOXString()
                    .Printf("Not specified (based on %s spheroid)", osName.c_str())
                    .c_str(),
                osName.c_str(), dfSemiMajor, dfInvFlattening);
            SetAuthority("SPHEROID", "EPSG", nEllipsoid);
            return true;
        };

        if (iDatum < 0 && P[0] > 0.0)
        {
            double dfInvFlattening = 0.0;
            if (P[1] > 1.0)
                dfInvFlattening = ZSRCalcInvFlattening(P[0], P[1]);
            else if (P[1] > 0.0)
                dfInvFlattening = 1.0 / (1.0 - std::sqrt(1.0 - P[1]));
            SetGeogCS("Unknown datum based upon the custom spheroid",
                      "Not specified (based on custom spheroid)",
                      "Custom spheroid", P[0], dfInvFlattening);
        }
        else if (iDatum < 0)
        {
            SetFromEPSGEllipsoid(P[1] > 0.0 ? 7008 : 7047);
        }
        else if (iDatum <= ZSR_USGS_MAX_DATUM && anZSRUSGSSpheroids[iDatum] != 0)
        {
            if (!SetFromEPSGEllipsoid(anZSRUSGSSpheroids[iDatum]))
            {
                QOXError(QE_Warning, QOXE_Generic,
                         "Failed to lookup datum code %d. Falling back to use "
                         "WGS84.",
                         static_cast<int>(iDatum));
                SetWellKnownGeogCS("WGS84");
            }
        }
        else
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "Wrong datum code %d. Supported datums 0--%d only.  "
                     "Setting WGS84 as a fallback.",
                     static_cast<int>(iDatum),
                     static_cast<int>(ZSR_USGS_MAX_DATUM));
            SetWellKnownGeogCS("WGS84");
        }
    }

    // GCTP works in metres. A State Plane zone defined in feet keeps its
    // false origin on the ground rather than its numbers.
    if (IsLocal() || IsProjected())
        SetLinearUnitsAndUpdateParameters("Meter", 1.0);

    return ZEKERR_NONE;
}

/* ------------------------------------------------------------------------ */
/*      Export                                                              */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKSpatialReference::exportToUSGS(long *piProjSys, long *piZone,
                                               double **ppadfPrjParams,
                                               long *piDatum) const
{
    std::array<double, ZSR_USGS_PARM_COUNT> adfParms{};
    *piZone = 0;

    const char *pszProjection = GetAttrValue("PROJECTION");
    const auto D = [this](const char *pszName)
    { return QOXDecToPackedDMS(GetNormProjParm(pszName, 0.0)); };

    long iProjSys = 0;
    if (!IsLocal() && pszProjection != nullptr)
    {
        const auto Is = [pszProjection](const char *pszName)
        { return EQUAL(pszProjection, pszName); };
        const auto Centre = [&]()
        {
            adfParms[4] = D("central_meridian");
            adfParms[5] = D("latitude_of_origin");
        };
        const auto Parallels = [&]()
        {
            adfParms[2] = D("standard_parallel_1");
            adfParms[3] = D("standard_parallel_2");
            Centre();
        };
        bool bFalseOrigin = true;
        int bNorth = TRUE;
        int nZone = 0;

        if (Is("Transverse_Mercator") && (nZone = GetUTMZone(&bNorth)) != 0)
        {
            iProjSys = 1;
            *piZone = bNorth ? nZone : -nZone;
            bFalseOrigin = false;
        }
        else if (Is("Albers_Conic_Equal_Area"))
        {
            iProjSys = 3;
            Parallels();
        }
        else if (Is("Lambert_Conformal_Conic_2SP"))
        {
            iProjSys = 4;
            Parallels();
        }
        else if (Is("Mercator_1SP"))
        {
            iProjSys = 5;
            Centre();
        }
        else if (Is("Polar_Stereographic"))
        {
            iProjSys = 6;
            Centre();
        }
        else if (Is("Polyconic"))
        {
            iProjSys = 7;
            Centre();
        }
        else if (Is("Equidistant_Conic"))
        {
            iProjSys = 8;
            Parallels();
            adfParms[8] = 1.0;
        }
        else if (Is("Transverse_Mercator"))
        {
            iProjSys = 9;
            adfParms[2] = GetNormProjParm("scale_factor", 1.0);
            Centre();
        }
        else if (Is("Stereographic"))
        {
            iProjSys = 10;
            Centre();
        }
        else if (Is("Lambert_Azimuthal_Equal_Area"))
        {
            iProjSys = 11;
            Centre();
        }
        else if (Is("Azimuthal_Equidistant"))
        {
            iProjSys = 12;
            adfParms[4] = D("longitude_of_center");
            adfParms[5] = D("latitude_of_center");
        }
        else if (Is("Gnomonic"))
        {
            iProjSys = 13;
            Centre();
        }
        else if (Is("Orthographic"))
        {
            iProjSys = 14;
            Centre();
        }
        else if (Is("Sinusoidal"))
        {
            iProjSys = 16;
            adfParms[4] = D("longitude_of_center");
        }
        else if (Is("Equirectangular"))
        {
            iProjSys = 17;
            adfParms[4] = D("central_meridian");
            adfParms[5] = D("standard_parallel_1");
        }
        else if (Is("Miller_Cylindrical"))
        {
            iProjSys = 18;
            adfParms[4] = D("longitude_of_center");
            adfParms[5] = D("latitude_of_center");
        }
        else if (Is("VanDerGrinten"))
        {
            // The method names its meridian "central_meridian"; that name
            // also finds a "longitude_of_center".
            iProjSys = 19;
            adfParms[4] = D("central_meridian");
        }
        else if (Is("Hotine_Oblique_Mercator"))
        {
            iProjSys = 20;
            adfParms[2] = GetNormProjParm("scale_factor", 1.0);
            adfParms[3] = D("azimuth");
            adfParms[4] = D("longitude_of_center");
            adfParms[5] = D("latitude_of_center");
            adfParms[12] = 1.0;
        }
        else if (Is("Hotine_Oblique_Mercator_Two_Point_Natural_Origin"))
        {
            iProjSys = 20;
            adfParms[2] = GetNormProjParm("scale_factor", 1.0);
            adfParms[5] = D("latitude_of_center");
            adfParms[8] = D("longitude_of_point_1");
            adfParms[9] = D("latitude_of_point_1");
            adfParms[10] = D("longitude_of_point_2");
            adfParms[11] = D("latitude_of_point_2");
            adfParms[12] = 0.0;
        }
        else if (Is("Robinson"))
        {
            iProjSys = 21;
            adfParms[4] = D("longitude_of_center");
        }
        else if (Is("Mollweide"))
        {
            iProjSys = 25;
            adfParms[4] = D("central_meridian");
        }
        else if (Is("Wagner_IV"))
        {
            iProjSys = 28;
        }
        else if (Is("Wagner_VII"))
        {
            iProjSys = 29;
        }
        else
        {
            QOXDebug("ZSR_USGS",
                     "Projection \"%s\" unsupported by USGS GCTP. Geographic "
                     "system will be used.",
                     pszProjection);
            bFalseOrigin = false;
        }

        if (bFalseOrigin)
        {
            adfParms[6] = GetNormProjParm("false_easting", 0.0);
            adfParms[7] = GetNormProjParm("false_northing", 0.0);
        }
    }
    *piProjSys = iProjSys;

    /* -------------------------------------------------------------------- */
    /*      Datum (spheroid) code.                                          */
    /* -------------------------------------------------------------------- */
    const char *pszDatum = GetAttrValue("DATUM");
    if (pszDatum == nullptr)
        *piDatum = -1;
    else if (EQUAL(pszDatum, "North_American_Datum_1927"))
        *piDatum = 0;
    else if (EQUAL(pszDatum, "North_American_Datum_1983"))
        *piDatum = 8;
    else if (EQUAL(pszDatum, "WGS_1984"))
        *piDatum = 12;
    else
    {
        const double dfSemiMajor = GetSemiMajor();
        const double dfInvFlattening = GetInvFlattening();
        *piDatum = -1;
        for (long i = 0; i <= ZSR_USGS_MAX_DATUM; i++)
        {
            if (anZSRUSGSSpheroids[i] == 0)
                continue;
            double dfA = 0.0;
            double dfF = 0.0;
            if (ZSRGetEllipsoidInfo(anZSRUSGSSpheroids[i], nullptr, &dfA, &dfF) ==
                    ZEKERR_NONE &&
                std::fabs(dfA - dfSemiMajor) < 1e-13 &&
                std::fabs(dfF - dfInvFlattening) < 1e-13)
            {
                *piDatum = i;
                break;
            }
        }
        if (*piDatum == -1)
        {
            adfParms[0] = dfSemiMajor;
            adfParms[1] = std::fabs(dfInvFlattening) < 1e-12
                              ? dfSemiMajor
                              : dfSemiMajor * (1.0 - 1.0 / dfInvFlattening);
        }
    }

    *ppadfPrjParams =
        static_cast<double *>(QOXMalloc(sizeof(double) * ZSR_USGS_PARM_COUNT));
    if (*ppadfPrjParams != nullptr)
        memcpy(*ppadfPrjParams, adfParms.data(),
               sizeof(double) * ZSR_USGS_PARM_COUNT);
    return ZEKERR_NONE;
}

/* ------------------------------------------------------------------------ */
/*      Flat interface                                                      */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZSRImportFromUSGS(ZEKSpatialReferenceH hSRS, long iProjsys,
                               long iZone, double *padfPrjParams, long iDatum)
{
    VALIDATE_POINTER1(hSRS, "ZSRImportFromUSGS", ZEKERR_FAILURE);
    try
    {
        return ZEKSpatialReference::FromHandle(hSRS)->importFromUSGS(
            iProjsys, iZone, padfPrjParams, iDatum, 1);
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_Generic, "ZSRImportFromUSGS: %s", e.what());
    }
    return ZEKERR_FAILURE;
}

ZEKErrorCode ZSRExportToUSGS(ZEKSpatialReferenceH hSRS, long *piProjSys,
                             long *piZone, double **ppadfPrjParams, long *piDatum)
{
    VALIDATE_POINTER1(hSRS, "ZSRExportToUSGS", ZEKERR_FAILURE);
    if (ppadfPrjParams)
        *ppadfPrjParams = nullptr;
    VALIDATE_POINTER1(piProjSys, "ZSRExportToUSGS", ZEKERR_FAILURE);
    VALIDATE_POINTER1(piZone, "ZSRExportToUSGS", ZEKERR_FAILURE);
    VALIDATE_POINTER1(ppadfPrjParams, "ZSRExportToUSGS", ZEKERR_FAILURE);
    VALIDATE_POINTER1(piDatum, "ZSRExportToUSGS", ZEKERR_FAILURE);
    try
    {
        return ZEKSpatialReference::FromHandle(hSRS)->exportToUSGS(
            piProjSys, piZone, ppadfPrjParams, piDatum);
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_Generic, "ZSRExportToUSGS: %s", e.what());
    }
    return ZEKERR_FAILURE;
}
