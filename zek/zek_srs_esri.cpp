/*
 * zek_srs_esri.cpp: the ESRI dialect. Reading ".prj" files, either ESRI
 * WKT (which PROJ reads) or the older ESRI keyword list interpreted here,
 * and the ESRI flavour of WKT export.
 */
#include "zek_spatialref_p.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <string>

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

namespace
{

/* Old ESRI State Plane zone numbers and the State Plane zone codes they
 * stand for. Rows without an ESRI number never match; a later row with
 * an ESRI number already seen is shadowed by the earlier one. */
struct ZSRESRIStatePlaneZone
{
    int nESRIZone;
    int nZoneCode;
};

constexpr ZSRESRIStatePlaneZone asESRIStatePlaneZones[] = {
    {3101, 101},  {3126, 102},  {3151, 201},  {3176, 202},  {3201, 203},
    {3226, 301},  {3251, 302},  {3276, 401},  {3301, 402},  {3326, 403},
    {3351, 404},  {3376, 405},  {3401, 406},  {3426, 407},  {3451, 501},
    {3476, 502},  {3501, 503},  {3526, 600},  {3551, 700},  {3601, 901},
    {3626, 902},  {3576, 903},  {3651, 1001}, {3676, 1002}, {3701, 1101},
    {3726, 1102}, {3751, 1103}, {3776, 1201}, {3801, 1202}, {3826, 1301},
    {3851, 1302}, {3876, 1401}, {3901, 1402}, {3926, 1501}, {3951, 1502},
    {3976, 1601}, {4001, 1602}, {4026, 1701}, {4051, 1702}, {6426, 1703},
    {4076, 1801}, {4101, 1802}, {4126, 1900}, {4151, 2001}, {4176, 2002},
    {4201, 2101}, {4226, 2102}, {4251, 2103}, {6351, 2111}, {6376, 2112},
    {6401, 2113}, {4276, 2201}, {4301, 2202}, {4326, 2203}, {4351, 2301},
    {4376, 2302}, {4401, 2401}, {4426, 2402}, {4451, 2403}, {0, 2500},
    {0, 2600},    {4476, 2501}, {4501, 2502}, {4526, 2503}, {4551, 2601},
    {4576, 2602}, {4601, 2701}, {4626, 2702}, {4651, 2703}, {4676, 2800},
    {4701, 2900}, {4726, 3001}, {4751, 3002}, {4776, 3003}, {4801, 3101},
    {4826, 3102}, {4851, 3103}, {4876, 3104}, {4901, 3200}, {4926, 3301},
    {4951, 3302}, {4976, 3401}, {5001, 3402}, {5026, 3501}, {5051, 3502},
    {5076, 3601}, {5101, 3602}, {5126, 3701}, {5151, 3702}, {5176, 3800},
    {0, 3900},    {5201, 3901}, {5226, 3902}, {5251, 4001}, {5276, 4002},
    {5301, 4100}, {5326, 4201}, {5351, 4202}, {5376, 4203}, {5401, 4204},
    {5426, 4205}, {5451, 4301}, {5476, 4302}, {5501, 4303}, {5526, 4400},
    {5551, 4501}, {5576, 4502}, {5601, 4601}, {5626, 4602}, {5651, 4701},
    {5676, 4702}, {5701, 4801}, {5726, 4802}, {5751, 4803}, {5776, 4901},
    {5801, 4902}, {5826, 4903}, {5851, 4904}, {6101, 5001}, {6126, 5002},
    {6151, 5003}, {6176, 5004}, {6201, 5005}, {6226, 5006}, {6251, 5007},
    {6276, 5008}, {6301, 5009}, {6326, 5010}, {5876, 5101}, {5901, 5102},
    {5926, 5103}, {5951, 5104}, {5976, 5105}, {6001, 5201}, {6026, 5200},
    {6076, 5200}, {6051, 5201}, {6051, 5202}, {0, 5300},    {0, 5400},
};

/* 0 when the ESRI zone number is not known. */
int ZSRESRIToStatePlaneZone(int nESRIZone)
{
    for (const auto &sRow : asESRIStatePlaneZones)
    {
        if (sRow.nESRIZone != 0 && sRow.nESRIZone == nESRIZone)
            return sRow.nZoneCode;
    }
    return 0;
}

constexpr const char *BRITISH_NATIONAL_GRID_WKT =
    "PROJCS[\"OSGB 1936 / British National Grid\",GEOGCS[\"OSGB 1936\","
    "DATUM[\"OSGB_1936\",SPHEROID[\"Airy 1830\",6377563.396,299.3249646]],"
    "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]],"
    "PROJECTION[\"Transverse_Mercator\"],"
    "PARAMETER[\"latitude_of_origin\",49],"
    "PARAMETER[\"central_meridian\",-2],"
    "PARAMETER[\"scale_factor\",0.999601272],"
    "PARAMETER[\"false_easting\",400000],"
    "PARAMETER[\"false_northing\",-100000],UNIT[\"metre\",1]]";

/* Index of the first line that begins with the keyword (any case, over the
 * keyword's length), or -1. */
int ZSRFindESRILine(char **papszPrj, const char *pszKeyword)
{
    if (papszPrj == nullptr)
        return -1;
    const size_t nLen = strlen(pszKeyword);
    for (int i = 0; papszPrj[i] != nullptr; ++i)
    {
        if (EQUALN(papszPrj[i], pszKeyword, nLen))
            return i;
    }
    return -1;
}

/* The second blank-separated token of the keyword's line, or the
 * default. */
std::string FetchESRIKeyword(char **papszPrj, const char *pszKeyword,
                             const char *pszDefault)
{
    const int iLine = ZSRFindESRILine(papszPrj, pszKeyword);
    if (iLine < 0)
        return pszDefault;
    const QOXStringList aosTokens(QSLTokenizeString(papszPrj[iLine]), TRUE);
    if (aosTokens.size() > 1)
        return aosTokens[1];
    return pszDefault;
}

/* Parameter n of the parameter block: the n-th non-empty line counting the
 * block's head line as the first, then the next non-empty one. */
double FetchESRIParameter(char **papszPrj, int nParam, double dfDefault)
{
    int iLine = ZSRFindESRILine(papszPrj, "Paramet");
    if (iLine < 0)
        return dfDefault;
    for (; papszPrj[iLine] != nullptr && nParam > 0; ++iLine)
    {
        if (papszPrj[iLine][0] != '\0')
            nParam--;
    }
    while (papszPrj[iLine] != nullptr && papszPrj[iLine][0] == '\0')
        ++iLine;
    char *pszLine = papszPrj[iLine];
    if (pszLine == nullptr)
        return dfDefault;

    // Values are often followed by a comment naming them.
    char *pszComment = strstr(pszLine, "/*");
    if (pszComment != nullptr)
        *pszComment = '\0';

    const QOXStringList aosTokens(QSLTokenizeString(pszLine), TRUE);
    if (aosTokens.size() == 0)
        return dfDefault;
    if (aosTokens.size() != 3)
        return QOXAtof(aosTokens[0]);

    // Degrees, minutes and seconds.
    const double dfDeg = QOXAtof(aosTokens[0]);
    const double dfMin = QOXAtof(aosTokens[1]);
    double dfSec = QOXAtof(aosTokens[2]);
    if (!(dfSec >= 0.0 && dfSec < 60.0))
        dfSec = 0.0;
    const double dfValue = std::fabs(dfDeg) + dfMin / 60.0 + dfSec / 3600.0;
    return dfDeg < 0.0 ? -dfValue : dfValue;
}

/* A number: the rest of the keyword's line, or, for "PARAM_<n>", the n-th
 * value of the parameter block. */
double FetchESRIValue(char **papszPrj, const char *pszKeyword, double dfDefault)
{
    if (EQUALN(pszKeyword, "PARAM_", 6))
        return FetchESRIParameter(papszPrj, atoi(pszKeyword + 6), dfDefault);

    const int iLine = ZSRFindESRILine(papszPrj, pszKeyword);
    if (iLine < 0)
        return dfDefault;
    return QOXAtof(papszPrj[iLine] + strlen(pszKeyword));
}

double ZSRESRIParam(char **papszPrj, int nParam)
{
    std::string osKey("PARAM_");
    osKey += std::to_string(nParam);
    return FetchESRIValue(papszPrj, osKey.c_str(), 0.0);
}

bool ZSRFitsInt(double dfValue)
{
    return !std::isnan(dfValue) &&
           dfValue >= static_cast<double>(std::numeric_limits<int>::min()) &&
           dfValue <= static_cast<double>(std::numeric_limits<int>::max());
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      importFromESRI                                                      */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKSpatialReference::importFromESRI(char **papszPrj)
{
    if (papszPrj == nullptr || papszPrj[0] == nullptr)
        return ZEKERR_CORRUPT_DATA;

    if (EQUALN(papszPrj[0], "GEOGCS", 6) || EQUALN(papszPrj[0], "PROJCS", 6) ||
        EQUALN(papszPrj[0], "LOCAL_CS", 8) || EQUALN(papszPrj[0], "COMPD_CS", 8))
    {
        std::string osWKT;
        for (int i = 0; papszPrj[i] != nullptr; ++i)
            osWKT += papszPrj[i];
        return importFromWkt(osWKT.c_str());
    }

    const std::string osProj = FetchESRIKeyword(papszPrj, "Projection", "");
    if (osProj.empty())
    {
        QOXDebug("ZEK_ESRI", "Can't find Projection");
        return ZEKERR_CORRUPT_DATA;
    }
    const char *pszProj = osProj.c_str();
    const auto P = [papszPrj](int n) { return ZSRESRIParam(papszPrj, n); };

    bool bSkipGeographic = false;
    if (EQUAL(pszProj, "GEOGRAPHIC"))
    {
        // Nothing but the geographic step below.
    }
    else if (EQUAL(pszProj, "utm"))
    {
        const double dfZone = FetchESRIValue(papszPrj, "zone", 0.0);
        if (dfZone > 0.0 && dfZone < 61.0)
        {
            const double dfYShift = FetchESRIValue(papszPrj, "Yshift", 0.0);
            SetUTM(static_cast<int>(dfZone), dfYShift == 0.0);
        }
        else
        {
            const double dfLong = P(1);
            const double dfLat = P(2);
            if (dfLong >= -180.0 && dfLong <= 180.0)
                SetUTM(static_cast<int>((dfLong + 183.0) / 6.0 + 0.0000001),
                       dfLat >= 0.0);
        }
    }
    else if (EQUAL(pszProj, "STATEPLANE"))
    {
        const double dfZone = FetchESRIValue(papszPrj, "zone", 0.0);
        if (!ZSRFitsInt(dfZone))
        {
            QOXError(QE_Failure, QOXE_Generic, "zone out of range: %f", dfZone);
            return ZEKERR_CORRUPT_DATA;
        }
        int nZone = static_cast<int>(dfZone);
        if (nZone != 0)
        {
            nZone = ZSRESRIToStatePlaneZone(nZone);
        }
        else
        {
            const double dfFipsZone = FetchESRIValue(papszPrj, "fipszone", 0.0);
            if (!ZSRFitsInt(dfFipsZone))
            {
                QOXError(QE_Failure, QOXE_Generic, "fipszone out of range: %f",
                         dfFipsZone);
                return ZEKERR_CORRUPT_DATA;
            }
            nZone = static_cast<int>(dfFipsZone);
        }
        if (nZone != 0)
        {
            const std::string osDatum = FetchESRIKeyword(papszPrj, "Datum", "NAD83");
            SetStatePlane(nZone, !EQUAL(osDatum.c_str(), "NAD27"), nullptr, 0.0);
            bSkipGeographic = true;
        }
    }
    else if (EQUAL(pszProj, "GREATBRITIAN_GRID") ||
             EQUAL(pszProj, "GREATBRITAIN_GRID"))
    {
        importFromWkt(BRITISH_NATIONAL_GRID_WKT);
        bSkipGeographic = true;
    }
    else if (EQUAL(pszProj, "ALBERS"))
    {
        SetACEA(P(1), P(2), P(4), P(3), P(5), P(6));
    }
    else if (EQUAL(pszProj, "LAMBERT"))
    {
        SetLCC(P(1), P(2), P(4), P(3), P(5), P(6));
    }
    else if (EQUAL(pszProj, "LAMBERT_AZIMUTHAL"))
    {
        SetLAEA(P(2), P(1), P(3), P(4));
    }
    else if (EQUAL(pszProj, "EQUIDISTANT_CONIC"))
    {
        const double dfStdPCount = P(1);
        if (std::isnan(dfStdPCount) || dfStdPCount < 0.0 ||
            dfStdPCount > static_cast<double>(std::numeric_limits<int>::max()))
        {
            QOXError(QE_Failure, QOXE_Generic, "StdPCount out of range: %lf",
                     dfStdPCount);
            return ZEKERR_CORRUPT_DATA;
        }
        if (static_cast<int>(dfStdPCount) == 1)
            SetEC(P(2), P(2), P(4), P(3), P(5), P(6));
        else
            SetEC(P(2), P(3), P(5), P(4), P(6), P(7));
    }
    else if (EQUAL(pszProj, "TRANSVERSE"))
    {
        SetTM(P(3), P(2), P(1), P(4), P(5));
    }
    else if (EQUAL(pszProj, "POLAR"))
    {
        SetPS(P(2), P(1), 1.0, P(3), P(4));
    }
    else if (EQUAL(pszProj, "MERCATOR"))
    {
        SetMercator2SP(P(2), 0.0, P(1), P(3), P(4));
    }
    else if (EQUAL(pszProj, "Mercator_Auxiliary_Sphere"))
    {
        importFromEPSG(3857);
        bSkipGeographic = true;
    }
    else if (EQUAL(pszProj, "POLYCONIC"))
    {
        SetPolyconic(P(2), P(1), P(3), P(4));
    }
    else
    {
        QOXDebug("ZEK_ESRI", "Unsupported projection: %s", pszProj);
        SetLocalCS(pszProj);
    }

    /* -------------------------------------------------------------------- */
    /*      The geographic coordinate system.                               */
    /* -------------------------------------------------------------------- */
    if (!IsLocal() && !bSkipGeographic)
    {
        const std::string osDatum = FetchESRIKeyword(papszPrj, "Datum", "");
        const char *pszDatum = osDatum.c_str();
        if (EQUAL(pszDatum, "NAD27") || EQUAL(pszDatum, "NAD83") ||
            EQUAL(pszDatum, "WGS84") || EQUAL(pszDatum, "WGS72"))
        {
            SetWellKnownGeogCS(pszDatum);
        }
        else if (EQUAL(pszDatum, "EUR") || EQUAL(pszDatum, "ED50"))
        {
            SetWellKnownGeogCS("EPSG:4230");
        }
        else if (EQUAL(pszDatum, "GDA94"))
        {
            SetWellKnownGeogCS("EPSG:4283");
        }
        else
        {
            const std::string osSpheroid = FetchESRIKeyword(papszPrj, "Spheroid", "");
            const char *pszSpheroid = osSpheroid.c_str();
            int nGeogCode = 0;
            if (EQUAL(pszSpheroid, "INT1909") ||
                EQUAL(pszSpheroid, "INTERNATIONAL1909"))
                nGeogCode = 4022;
            else if (EQUAL(pszSpheroid, "AIRY"))
                nGeogCode = 4001;
            else if (EQUAL(pszSpheroid, "CLARKE1866"))
                nGeogCode = 4008;
            else if (EQUAL(pszSpheroid, "GRS80"))
                nGeogCode = 4019;
            else if (EQUAL(pszSpheroid, "KRASOVSKY") ||
                     EQUAL(pszSpheroid, "KRASSOVSKY") ||
                     EQUAL(pszSpheroid, "KRASSOWSKY"))
                nGeogCode = 4024;
            else if (EQUAL(pszSpheroid, "Bessel"))
                nGeogCode = 4004;

            if (nGeogCode != 0)
            {
                ZEKSpatialReference oGCS;
                oGCS.importFromEPSG(nGeogCode);
                CopyGeogCSFrom(&oGCS);
            }
            else
            {
                const int iLine = ZSRFindESRILine(papszPrj, "Parameters");
                bool bDone = false;
                if (iLine >= 0)
                {
                    const QOXStringList aosTokens(
                        QSLTokenizeString(papszPrj[iLine] + 10), TRUE);
                    if (aosTokens.size() == 2)
                    {
                        const double dfSemiMajor = QOXAtof(aosTokens[0]);
                        const double dfSemiMinor = QOXAtof(aosTokens[1]);
                        ZEKSpatialReference oGCS;
                        oGCS.SetGeogCS("unknown", "unknown", "unknown",
                                       dfSemiMajor,
                                       ZSRCalcInvFlattening(dfSemiMajor,
                                                            dfSemiMinor));
                        CopyGeogCSFrom(&oGCS);
                        bDone = true;
                    }
                }
                if (!bDone)
                    SetWellKnownGeogCS("WGS84");
            }
        }
    }

    /* -------------------------------------------------------------------- */
    /*      Linear units.                                                   */
    /* -------------------------------------------------------------------- */
    if (IsLocal() || IsProjected())
    {
        const double dfOldUnits = GetLinearUnits();
        const std::string osUnits = FetchESRIKeyword(papszPrj, "Units", "");
        const char *pszCode = GetAuthorityCode(nullptr);
        const std::string osAuthCode(pszCode ? pszCode : "");

        if (osUnits.empty())
        {
            SetLinearUnitsAndUpdateParameters("Meter", 1.0);
        }
        else if (EQUAL(osUnits.c_str(), "FEET"))
        {
            SetLinearUnitsAndUpdateParameters("Foot_US",
                                              QOXAtof("0.3048006096012192"));
        }
        else
        {
            const double dfValue = QOXAtof(osUnits.c_str());
            if (dfValue != 0.0)
                SetLinearUnitsAndUpdateParameters("user-defined", 1.0 / dfValue);
            else
                SetLinearUnitsAndUpdateParameters(osUnits.c_str(), 1.0);
        }

        // A unit change that changed nothing keeps the EPSG code.
        if (IsProjected() && pszCode != nullptr && dfOldUnits != 0.0)
        {
            const double dfNewUnits = GetLinearUnits();
            if (std::fabs(dfNewUnits / dfOldUnits - 1.0) < 1e-8)
                SetAuthority("PROJCS", "EPSG", atoi(osAuthCode.c_str()));
        }
    }

    return ZEKERR_NONE;
}

/* ------------------------------------------------------------------------ */
/*      ESRI flavour                                                        */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKSpatialReference::morphToESRI()
{
    d->SyncCrsFromNodes();
    d->SetEsriFlavour(true);
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKSpatialReference::morphFromESRI()
{
    d->SyncCrsFromNodes();
    d->SetEsriFlavour(false);
    return ZEKERR_NONE;
}

/* ------------------------------------------------------------------------ */
/*      Flat interface                                                      */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZSRImportFromESRI(ZEKSpatialReferenceH hSRS, char **papszPrj)
{
    VALIDATE_POINTER1(hSRS, "ZSRImportFromESRI", ZEKERR_FAILURE);
    try
    {
        return ZEKSpatialReference::FromHandle(hSRS)->importFromESRI(papszPrj);
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_Generic, "ZSRImportFromESRI: %s", e.what());
    }
    return ZEKERR_FAILURE;
}
