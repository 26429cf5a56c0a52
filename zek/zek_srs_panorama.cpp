/*
 * zek_srs_panorama.cpp: the coordinate systems of the "Panorama" GIS:
 * integer codes for the projection, the datum and the ellipsoid, a zone and
 * a short parameter array with angles in radians; and its vertical systems,
 * which map to EPSG vertical CRSs.
 */
#include "zek_spatialref_p.h"

#include <array>
#include <cmath>

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

namespace
{

constexpr double ZSR_PAN_TO_DEGREES = 57.29577951308232;
constexpr double ZSR_PAN_TO_RADIANS = 0.017453292519943295;

constexpr long ZSR_PAN_MAX_DATUM = 9;
constexpr long ZSR_PAN_MAX_ELLIPSOID = 20;
constexpr int ZSR_PAN_MAX_VERTCS = 27;

/* EPSG geographic CRS of each datum code (0: none). */
constexpr int anZSRPanDatums[ZSR_PAN_MAX_DATUM + 1] = {
    0, 4284, 4326, 4277, 0, 0, 0, 0, 0, 4200,
};

/* EPSG ellipsoid of each ellipsoid code (0: none). */
constexpr int anZSRPanEllipsoids[ZSR_PAN_MAX_ELLIPSOID + 1] = {
    0,    7024, 7043, 7022, 7034, 7008, 7015, 7004, 7001, 7030, 0,
    7019, 7022, 7036, 7021, 7020, 0,    0,    0,    7042, 7003,
};

/* EPSG vertical CRS of each height-system index (0: none). */
constexpr int anZSRPanVertCS[ZSR_PAN_MAX_VERTCS + 1] = {
    0, 8357, 5711, 0, 5710, 5710, 0, 0, 0, 0, 5716, 5733, 0, 0,
    0, 0,    5709, 5776, 0, 0, 5717, 5613, 0, 5775, 5702, 5705, 0, 5714,
};

/* Zone of the 6-degree numbering whose central meridian is nearest. */
int ZSRPanZoneOfMeridian(double dfCentralMeridianRad)
{
    const double dfZone =
        (dfCentralMeridianRad + 0.05235987755982989) / 0.1047197551196597 + 0.5;
    // Nonsense meridians give no zone rather than an undefined conversion.
    if (!(std::fabs(dfZone) < 1e9))
        return 0;
    return static_cast<int>(dfZone);
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Import                                                              */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKSpatialReference::importFromPanorama(long iProjSys, long iDatum,
                                                     long iEllips,
                                                     double *padfPrjParams)
{
    Clear();

    std::array<double, 8> adfZero{};
    double *P = padfPrjParams != nullptr ? padfPrjParams : adfZero.data();
    const auto Deg = [P](int i) { return P[i] * ZSR_PAN_TO_DEGREES; };

    /* -------------------------------------------------------------------- */
    /*      Projection.                                                     */
    /* -------------------------------------------------------------------- */
    switch (iProjSys)
    {
        case -1:  // Geographic.
            break;

        case 1:  // Gauss-Kruger: a 6-degree zone of Transverse Mercator.
        {
            int nZone;
            double dfCentralMeridian;
            if (P[7] != 0.0 && std::fabs(P[7]) < 1e9)
            {
                nZone = static_cast<int>(P[7]);
                dfCentralMeridian = 6.0 * nZone - 3.0;
            }
            else
            {
                nZone = ZSRPanZoneOfMeridian(P[3]);
                dfCentralMeridian = Deg(3);
            }
            P[5] = nZone * 1000000.0 + 500000.0;
            P[4] = 1.0;
            SetTM(Deg(2), dfCentralMeridian, 1.0, P[5], P[6]);
            break;
        }
        case 2:
            SetLCC(Deg(0), Deg(1), Deg(2), Deg(3), P[5], P[6]);
            break;
        case 5:
            SetStereographic(Deg(2), Deg(3), P[4], P[5], P[6]);
            break;
        case 6:
            SetAE(Deg(0), Deg(3), P[5], P[6]);
            break;
        case 8:
            SetMercator(Deg(0), Deg(3), P[4], P[5], P[6]);
            break;
        case 10:
            SetPolyconic(Deg(2), Deg(3), P[5], P[6]);
            break;
        case 13:
            SetPS(Deg(2), Deg(3), P[4], P[5], P[6]);
            break;
        case 15:
            SetGnomonic(Deg(2), Deg(3), P[5], P[6]);
            break;
        case 17:  // UTM, always on the northern hemisphere.
        {
            const int nZone = P[7] != 0.0 && std::fabs(P[7]) < 1e9
                                  ? static_cast<int>(P[7])
                                  : ZSRPanZoneOfMeridian(P[3]);
            SetUTM(nZone, TRUE);
            break;
        }
        case 18:
            SetWagner(1, 0.0, P[5], P[6]);
            break;
        case 19:
            SetMollweide(Deg(3), P[5], P[6]);
            break;
        case 20:
            SetEC(Deg(0), Deg(1), Deg(2), Deg(3), P[5], P[6]);
            break;
        case 24:
            SetLAEA(Deg(0), Deg(3), P[5], P[6]);
            break;
        case 27:
            SetEquirectangular(Deg(0), Deg(3), P[5], P[6]);
            break;
        case 28:
            SetCEA(Deg(0), Deg(3), P[5], P[6]);
            break;
        case 29:
            SetIWMPolyconic(Deg(0), Deg(1), Deg(3), P[5], P[6]);
            break;
        case 34:
            // Read like the other codes: meridian in slot 3, false origin
            // in slots 5 and 6 (the latitude is not used by the method).
            SetMC(Deg(2), Deg(3), P[5], P[6]);
            break;
        default:
            QOXDebug("ZSR_Panorama", "Unsupported projection: %ld", iProjSys);
            SetLocalCS(QOXString()
                           .Printf("\"Panorama\" projection number %ld", iProjSys)
                           .c_str());
            break;
    }

    /* -------------------------------------------------------------------- */
    /*      Geographic part.                                                */
    /* -------------------------------------------------------------------- */
    if (!IsLocal())
    {
        const auto CopyFromEPSG = [this](int nCode)
        {
            ZEKSpatialReference oGCS;
            if (oGCS.importFromEPSG(nCode) == ZEKERR_NONE)
                CopyGeogCSFrom(&oGCS);
        };

        if (iDatum > 0 && iDatum <= ZSR_PAN_MAX_DATUM && anZSRPanDatums[iDatum] != 0)
        {
            CopyFromEPSG(anZSRPanDatums[iDatum]);
        }
        else if (iEllips == 46)
        {
            CopyFromEPSG(7683);
        }
        else if (iEllips == 47)
        {
            SetGeogCS("PZ-90.11", "Parametry_Zemli_1990_11", "PZ-90", 6378136.0,
                      298.257839303);
            SetAuthority("SPHEROID", "EPSG", 7054);
        }
        else if (iEllips > 0 && iEllips <= ZSR_PAN_MAX_ELLIPSOID &&
                 anZSRPanEllipsoids[iEllips] != 0)
        {
            const int nEllipsoid = anZSRPanEllipsoids[iEllips];
            char *pszName = nullptr;
            double dfSemiMajor = 0.0;
            double dfInvFlattening = 0.0;
            if (ZSRGetEllipsoidInfo(nEllipsoid, &pszName, &dfSemiMajor,
                                    &dfInvFlattening) == ZEKERR_NONE)
            {
                const std::string osName(pszName ? pszName : "");
                SetGeogCS(QOXString()
                              .Printf("Unknown datum based upon the %s ellipsoid",
                                      osName.c_str())
                              .c_str(),
                          QOXString()
                              .Printf("Not specified (based on %s spheroid)",
                                      osName.c_str())
                              .c_str(),
                          osName.c_str(), dfSemiMajor, dfInvFlattening);
                SetAuthority("SPHEROID", "EPSG", nEllipsoid);
            }
            else
            {
                QOXError(QE_Warning, QOXE_Generic,
                         "Failed to lookup ellipsoid code %ld. Falling back to "
                         "use Pulkovo 42.",
                         iEllips);
                SetWellKnownGeogCS("EPSG:4284");
            }
            VUQFree(pszName);
        }
        else
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "Wrong datum code %ld. Supported datums are 1--%ld only.  "
                     "Falling back to use Pulkovo 42.",
                     iDatum, ZSR_PAN_MAX_DATUM);
            SetWellKnownGeogCS("EPSG:4284");
        }
    }

    if (IsLocal() || IsProjected())
        SetLinearUnits("Meter", 1.0);

    return ZEKERR_NONE;
}

ZEKErrorCode ZEKSpatialReference::importVertCSFromPanorama(int iVCS)
{
    if (iVCS < 0 || iVCS > ZSR_PAN_MAX_VERTCS)
        return ZEKERR_CORRUPT_DATA;

    const int nEPSG = anZSRPanVertCS[iVCS];
    if (nEPSG == 0)
    {
        QOXError(QE_Warning, QOXE_Unsupported,
                 "Vertical coordinate system (Panorama index %d) not supported",
                 iVCS);
        return ZEKERR_UNSUPPORTED_SRS;
    }

    ZEKSpatialReference oVertSRS;
    oVertSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    if (oVertSRS.importFromEPSG(nEPSG) != ZEKERR_NONE)
    {
        QOXError(QE_Warning, QOXE_NoError,
                 "Vertical coordinate system (Panorama index %d, EPSG %d) "
                 "import from EPSG error",
                 iVCS, nEPSG);
        return ZEKERR_UNSUPPORTED_SRS;
    }

    if (oVertSRS.IsVertical())
    {
        const ZEKErrorCode eErr = SetVertCS(oVertSRS.GetAttrValue("VERT_CS"),
                                            oVertSRS.GetAttrValue("VERT_DATUM"),
                                            2005);
        if (eErr != ZEKERR_NONE)
        {
            QOXError(QE_Warning, QOXE_NoError,
                     "Vertical coordinate system (Panorama index %d, EPSG %d) "
                     "set error",
                     iVCS, nEPSG);
        }
        return eErr;
    }

    QOXError(QE_Warning, QOXE_NoError,
             "Coordinate system (Panorama index %d, EPSG %d) is not Vertical",
             iVCS, nEPSG);
    return ZEKERR_UNSUPPORTED_SRS;
}

/* ------------------------------------------------------------------------ */
/*      Export                                                              */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKSpatialReference::exportToPanorama(long *piProjSys,
                                                   long *piDatum,
                                                   long *piEllips, long *piZone,
                                                   double *padfPrjParams) const
{
    *piDatum = 0;
    *piEllips = 0;
    *piZone = 0;
    for (int i = 0; i < 7; i++)
        padfPrjParams[i] = 0.0;

    const char *pszProjection = GetAttrValue("PROJECTION");
    const auto Rad = [this](const char *pszName)
    { return GetNormProjParm(pszName, 0.0) * ZSR_PAN_TO_RADIANS; };

    long iProjSys = -1;
    if (!IsLocal() && pszProjection != nullptr)
    {
        const auto Is = [pszProjection](const char *pszName)
        { return EQUAL(pszProjection, pszName); };
        const auto AsTM = [&]()
        {
            padfPrjParams[3] = Rad("central_meridian");
            padfPrjParams[2] = Rad("latitude_of_origin");
            padfPrjParams[4] = GetNormProjParm("scale_factor", 1.0);
        };
        const auto AsLCC = [&]()
        {
            padfPrjParams[0] = Rad("standard_parallel_1");
            padfPrjParams[1] = Rad("standard_parallel_2");
            padfPrjParams[3] = Rad("central_meridian");
            padfPrjParams[2] = Rad("latitude_of_origin");
        };
        const auto AsPolyconic = [&]()
        {
            padfPrjParams[3] = Rad("central_meridian");
            padfPrjParams[2] = Rad("latitude_of_origin");
        };
        const auto AsLAEA = [&]()
        {
            padfPrjParams[3] = Rad("central_meridian");
            padfPrjParams[0] = Rad("latitude_of_origin");
        };
        bool bFalseOrigin = true;
        int bNorth = TRUE;
        int nZone = 0;

        if (Is("Transverse_Mercator") && (nZone = GetUTMZone(&bNorth)) != 0)
        {
            iProjSys = 17;
            *piZone = bNorth ? nZone : -nZone;
            bFalseOrigin = false;
        }
        else if (Is("Transverse_Mercator"))
        {
            iProjSys = 1;
            AsTM();
        }
        else if (Is("Lambert_Conformal_Conic_2SP"))
        {
            iProjSys = 2;
            AsLCC();
        }
        else if (Is("Stereographic"))
        {
            iProjSys = 5;
            AsTM();
        }
        else if (Is("Azimuthal_Equidistant"))
        {
            iProjSys = 6;
            padfPrjParams[3] = Rad("longitude_of_center");
            padfPrjParams[0] = Rad("latitude_of_center");
        }
        else if (Is("Mercator_1SP"))
        {
            iProjSys = 8;
            padfPrjParams[3] = Rad("central_meridian");
            padfPrjParams[0] = Rad("latitude_of_origin");
            padfPrjParams[4] = GetNormProjParm("scale_factor", 1.0);
        }
        else if (Is("Polyconic"))
        {
            iProjSys = 10;
            AsPolyconic();
        }
        else if (Is("Polar_Stereographic"))
        {
            iProjSys = 13;
            AsTM();
        }
        else if (Is("Gnomonic"))
        {
            iProjSys = 15;
            AsPolyconic();
        }
        else if (Is("Wagner_I"))
        {
            iProjSys = 18;
        }
        else if (Is("Mollweide"))
        {
            iProjSys = 19;
            padfPrjParams[3] = Rad("central_meridian");
        }
        else if (Is("Equidistant_Conic"))
        {
            iProjSys = 20;
            AsLCC();
        }
        else if (Is("Lambert_Azimuthal_Equal_Area"))
        {
            iProjSys = 24;
            AsLAEA();
        }
        else if (Is("Equirectangular"))
        {
            iProjSys = 27;
            AsLAEA();
        }
        else if (Is("Cylindrical_Equal_Area"))
        {
            iProjSys = 28;
            padfPrjParams[3] = Rad("central_meridian");
            padfPrjParams[2] = Rad("standard_parallel_1");
            // The importer reads the standard parallel from the first
            // slot, as for every other projection with one.
            padfPrjParams[0] = padfPrjParams[2];
        }
        else if (Is("International_Map_of_the_World_Polyconic"))
        {
            iProjSys = 29;
            padfPrjParams[3] = Rad("central_meridian");
            padfPrjParams[0] = Rad("Latitude_Of_1st_Point");
            padfPrjParams[1] = Rad("Latitude_Of_2nd_Point");
        }
        else
        {
            QOXDebug("ZSR_Panorama",
                     "Projection \"%s\" unsupported by \"Panorama\" GIS. "
                     "Geographic system will be used.",
                     pszProjection);
            bFalseOrigin = false;
        }

        if (bFalseOrigin)
        {
            padfPrjParams[5] = GetNormProjParm("false_easting", 0.0);
            padfPrjParams[6] = GetNormProjParm("false_northing", 0.0);
        }
    }
    *piProjSys = iProjSys;

    /* -------------------------------------------------------------------- */
    /*      Datum and ellipsoid.                                            */
    /* -------------------------------------------------------------------- */
    const char *pszDatum = GetAttrValue("DATUM");
    if (pszDatum == nullptr)
    {
        *piDatum = -1;
        *piEllips = -1;
    }
    else if (EQUAL(pszDatum, "Pulkovo_1942"))
    {
        *piDatum = 1;
        *piEllips = 1;
    }
    else if (EQUAL(pszDatum, "WGS_1984"))
    {
        *piDatum = 2;
        *piEllips = 9;
    }
    else
    {
        const double dfSemiMajor = GetSemiMajor();
        const double dfInvFlattening = GetInvFlattening();
        bool bFound = false;
        for (long i = 0; i <= ZSR_PAN_MAX_ELLIPSOID && !bFound; i++)
        {
            if (anZSRPanEllipsoids[i] == 0)
                continue;
            double dfA = 0.0;
            double dfF = 0.0;
            if (ZSRGetEllipsoidInfo(anZSRPanEllipsoids[i], nullptr, &dfA, &dfF) ==
                    ZEKERR_NONE &&
                std::fabs(dfA - dfSemiMajor) < dfSemiMajor * 1e-10 &&
                std::fabs(dfF - dfInvFlattening) < dfInvFlattening * 1e-10)
            {
                *piEllips = i;
                bFound = true;
            }
        }
        if (!bFound)
        {
            *piDatum = -1;
            *piEllips = -1;
        }
    }

    return ZEKERR_NONE;
}

/* ------------------------------------------------------------------------ */
/*      Flat interface                                                      */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZSRImportFromPanorama(ZEKSpatialReferenceH hSRS, long iProjSys,
                                   long iDatum, long iEllips,
                                   double *padfPrjParams)
{
    VALIDATE_POINTER1(hSRS, "ZSRImportFromPanorama", ZEKERR_FAILURE);
    try
    {
        return ZEKSpatialReference::FromHandle(hSRS)->importFromPanorama(
            iProjSys, iDatum, iEllips, padfPrjParams);
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_Generic, "ZSRImportFromPanorama: %s", e.what());
    }
    return ZEKERR_FAILURE;
}

ZEKErrorCode ZSRExportToPanorama(ZEKSpatialReferenceH hSRS, long *piProjSys,
                                 long *piDatum, long *piEllips, long *piZone,
                                 double *padfPrjParams)
{
    VALIDATE_POINTER1(hSRS, "ZSRExportToPanorama", ZEKERR_FAILURE);
    VALIDATE_POINTER1(piProjSys, "ZSRExportToPanorama", ZEKERR_FAILURE);
    VALIDATE_POINTER1(piDatum, "ZSRExportToPanorama", ZEKERR_FAILURE);
    VALIDATE_POINTER1(piEllips, "ZSRExportToPanorama", ZEKERR_FAILURE);
    VALIDATE_POINTER1(padfPrjParams, "ZSRExportToPanorama", ZEKERR_FAILURE);
    VALIDATE_POINTER1(piZone, "ZSRExportToPanorama", ZEKERR_FAILURE);
    try
    {
        return ZEKSpatialReference::FromHandle(hSRS)->exportToPanorama(
            piProjSys, piDatum, piEllips, piZone, padfPrjParams);
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_Generic, "ZSRExportToPanorama: %s", e.what());
    }
    return ZEKERR_FAILURE;
}
