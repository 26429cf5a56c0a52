/*
 * hfaprojection.cpp: the projection, datum and map-information records of
 * an HFA file turned into a spatial reference, with the datum name, linear
 * unit and state-plane zone tables of the format.
 */
#include "hfa_p.h"

#include "qox_error.h"
#include "zek_linearunits_p.h"
#include "zek_proj_p.h"
#include "zek_spatialref.h"
#include "zek_srs_api.h"

#include <proj.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{

const double R2D = 57.29577951308232;

const char *const apszDatumMap[] = {
    "NAD27",        "North_American_Datum_1927",
    "NAD83",        "North_American_Datum_1983",
    "WGS 84",       "WGS_1984",
    "WGS 1972",     "WGS_1972",
    "GDA94",        "Geocentric_Datum_of_Australia_1994",
    "Pulkovo 1942", "Pulkovo_1942",
    nullptr,        nullptr};

/* Pairs of (USGS zone, stored zone). */
const int anUsgsEsriZones[] = {
    101,  3101, 102,  3126, 201,  3151, 202,  3176, 203,  3201, 301,  3226,
    302,  3251, 401,  3276, 402,  3301, 403,  3326, 404,  3351, 405,  3376,
    406,  3401, 407,  3426, 501,  3451, 502,  3476, 503,  3501, 600,  3526,
    700,  3551, 901,  3601, 902,  3626, 903,  3576, 1001, 3651, 1002, 3676,
    1101, 3701, 1102, 3726, 1103, 3751, 1201, 3776, 1202, 3801, 1301, 3826,
    1302, 3851, 1401, 3876, 1402, 3901, 1501, 3926, 1502, 3951, 1601, 3976,
    1602, 4001, 1701, 4026, 1702, 4051, 1703, 6426, 1801, 4076, 1802, 4101,
    1900, 4126, 2001, 4151, 2002, 4176, 2101, 4201, 2102, 4226, 2103, 4251,
    2111, 6351, 2112, 6376, 2113, 6401, 2201, 4276, 2202, 4301, 2203, 4326,
    2301, 4351, 2302, 4376, 2401, 4401, 2402, 4426, 2403, 4451, 2500, 0,
    2501, 4476, 2502, 4501, 2503, 4526, 2600, 0,    2601, 4551, 2602, 4576,
    2701, 4601, 2702, 4626, 2703, 4651, 2800, 4676, 2900, 4701, 3001, 4726,
    3002, 4751, 3003, 4776, 3101, 4801, 3102, 4826, 3103, 4851, 3104, 4876,
    3200, 4901, 3301, 4926, 3302, 4951, 3401, 4976, 3402, 5001, 3501, 5026,
    3502, 5051, 3601, 5076, 3602, 5101, 3701, 5126, 3702, 5151, 3800, 5176,
    3900, 0,    3901, 5201, 3902, 5226, 4001, 5251, 4002, 5276, 4100, 5301,
    4201, 5326, 4202, 5351, 4203, 5376, 4204, 5401, 4205, 5426, 4301, 5451,
    4302, 5476, 4303, 5501, 4400, 5526, 4501, 5551, 4502, 5576, 4601, 5601,
    4602, 5626, 4701, 5651, 4702, 5676, 4801, 5701, 4802, 5726, 4803, 5751,
    4901, 5776, 4902, 5801, 4903, 5826, 4904, 5851, 5001, 6101, 5002, 6126,
    5003, 6151, 5004, 6176, 5005, 6201, 5006, 6226, 5007, 6251, 5008, 6276,
    5009, 6301, 5010, 6326, 5101, 5876, 5102, 5901, 5103, 5926, 5104, 5951,
    5105, 5976, 5201, 6001, 5200, 6026, 5200, 6076, 5201, 6051, 5202, 6051,
    5300, 0,    5400, 0};

/* The name of the geographic CRS of the only projected CRS of the database
 * named pszName, or an empty text. */
std::string HFAGeogNameOfProjCRS(const char *pszName)
{
    std::string osResult;
    if (pszName == nullptr || pszName[0] == '\0')
        return osResult;
    PJ_CONTEXT *ctx = ZSRGetThreadProjContext();
    const PJ_TYPE eType = PJ_TYPE_PROJECTED_CRS;
    PJ_OBJ_LIST *list =
        proj_create_from_name(ctx, nullptr, pszName, &eType, 1, false, 1,
                              nullptr);
    if (list == nullptr)
        return osResult;
    if (proj_list_get_count(list) == 1)
    {
        PJ *crs = proj_list_get(ctx, list, 0);
        if (crs != nullptr)
        {
            PJ *geod = proj_crs_get_geodetic_crs(ctx, crs);
            if (geod != nullptr)
            {
                const char *pszGeodName = proj_get_name(geod);
                if (pszGeodName != nullptr)
                    osResult = pszGeodName;
                proj_destroy(geod);
            }
            proj_destroy(crs);
        }
    }
    proj_list_destroy(list);
    return osResult;
}

}  // namespace

double HFAGetLinearUnitFactor(const char *pszUnits)
{
    if (pszUnits == nullptr)
        return 0.0;
    for (int i = 0; i < ZEK_IMAGINE_LINEAR_UNIT_COUNT; i++)
    {
        if (EQUAL(pszUnits, asZEKLinearUnitNames[i].pszName))
            return asZEKLinearUnitNames[i].dfToMeters;
    }
    return 0.0;
}

int HFAEsriZoneToUsgsZone(int nEsriZone)
{
    if (nEsriZone == INT_MIN)
        return 0;
    if (nEsriZone < 0)
        return std::abs(nEsriZone);
    const int nPairs =
        static_cast<int>(sizeof(anUsgsEsriZones) / sizeof(int)) / 2;
    for (int i = 0; i < nPairs; ++i)
    {
        if (anUsgsEsriZones[i * 2 + 1] == nEsriZone)
            return anUsgsEsriZones[i * 2];
    }
    return 0;
}

ZEKSpatialReference *HFAProjectionToSpatialRef(const Eprj_Datum *psDatum,
                                               Eprj_ProParameters *psPro,
                                               const Eprj_MapInfo *psMapInfo,
                                               HFAEntry *poMapInformation)
{
    if (psPro == nullptr && psMapInfo == nullptr && poMapInformation == nullptr)
        return nullptr;

    auto poSRS = std::make_unique<ZEKSpatialReference>();
    poSRS->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);

    const char *pszMapProName =
        psMapInfo != nullptr && psMapInfo->proName != nullptr
            ? psMapInfo->proName
            : "";

    if (psPro != nullptr && psPro->proType == EPRJ_EXTERNAL)
    {
        if (psPro->proExeName != nullptr &&
            EQUALN(psPro->proExeName, "nzmg", 4))
            poSRS->SetNZMG(-41, 173, 2510000, 6023150);
        else
            poSRS->SetLocalCS(psPro->proName ? psPro->proName : "");
    }
    else if (psPro != nullptr && psPro->proNumber != 0)
    {
        if (psMapInfo != nullptr)
            poSRS->SetProjCS(pszMapProName);
        else
            poSRS->SetProjCS(psPro->proName ? psPro->proName : "");
    }
    else if (psPro == nullptr)
    {
        if (psMapInfo == nullptr)
            return nullptr;
        poSRS->SetLocalCS(pszMapProName);
    }

    if (poSRS->IsProjected() || poSRS->IsLocal())
    {
        const char *pszUnits = nullptr;
        if (psMapInfo != nullptr)
            pszUnits = psMapInfo->units;
        else if (poMapInformation != nullptr)
            pszUnits = poMapInformation->GetStringField("units.string");
        if (pszUnits != nullptr)
        {
            const double dfFactor = HFAGetLinearUnitFactor(pszUnits);
            poSRS->SetLinearUnits(pszUnits, dfFactor != 0.0 ? dfFactor : 1.0);
        }
        else
        {
            poSRS->SetLinearUnits("Meter", 1.0);
        }
    }

    if (psPro == nullptr)
    {
        if (poSRS->IsLocal())
            return poSRS.release();
        return nullptr;
    }

    const char *pszEllipsoidName =
        psPro->proSpheroid.sphereName ? psPro->proSpheroid.sphereName : "";
    const char *pszDatumName = pszEllipsoidName;
    if (psDatum != nullptr)
    {
        pszDatumName = psDatum->datumname ? psDatum->datumname : "";
        for (int i = 0; apszDatumMap[i] != nullptr; i += 2)
        {
            if (EQUAL(pszDatumName, apszDatumMap[i]))
            {
                pszDatumName = apszDatumMap[i + 1];
                break;
            }
        }
    }
    if (psPro->proSpheroid.a == 0.0)
        psPro->proSpheroid.a = 6378137.0;
    if (psPro->proSpheroid.b == 0.0)
        psPro->proSpheroid.b = 6356752.3;
    const double dfInvFlattening =
        ZSRCalcInvFlattening(psPro->proSpheroid.a, psPro->proSpheroid.b);

    const double *P = psPro->proParams;
    auto Named = [&](const char *pszMethod,
                     std::initializer_list<std::pair<const char *, double>>
                         aoParms)
    {
        poSRS->SetProjection(pszMethod);
        for (const auto &oParm : aoParms)
            poSRS->SetNormProjParm(oParm.first, oParm.second);
        poSRS->SetNormProjParm("false_easting", P[6]);
        poSRS->SetNormProjParm("false_northing", P[7]);
    };
    auto MapInfoNameRule = [&]()
    {
        if (psMapInfo != nullptr && pszMapProName[0] != '\0' &&
            psPro->proName != nullptr && psPro->proName[0] != '\0' &&
            !EQUAL(pszMapProName, psPro->proName))
            poSRS->SetProjCS(pszMapProName);
    };
    /* HARN datums of the Wisconsin county systems come from the ESRI
     * catalogue when it has them. */
    auto TryHARN = [&](const char *pszMethod) -> ZEKSpatialReference *
    {
        if (psDatum == nullptr || psMapInfo == nullptr ||
            psDatum->datumname == nullptr || !EQUAL(psDatum->datumname, "HARN"))
            return nullptr;
        auto poWisc = std::make_unique<ZEKSpatialReference>();
        poWisc->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
        if (poWisc->ImportFromESRIWisconsinWKT(pszMethod, P[4] * R2D,
                                               P[5] * R2D,
                                               psMapInfo->units) == ZEKERR_NONE)
            return poWisc.release();
        return nullptr;
    };

    switch (psPro->proNumber)
    {
        case 0:
            break;
        case 1:
            poSRS->SetProjCS("unnamed");
            poSRS->SetUTM(psPro->proZone, P[3] >= 0.0);
            MapInfoNameRule();
            break;
        case 2:
        {
            const char *pszOldUnits = nullptr;
            const double dfOldFactor = poSRS->GetLinearUnits(&pszOldUnits);
            const std::string osOldUnits = pszOldUnits ? pszOldUnits : "";
            const int nUSGSZone = HFAEsriZoneToUsgsZone(psPro->proZone);
            const char *pszSPDatum =
                psDatum != nullptr
                    ? (psDatum->datumname ? psDatum->datumname : "")
                    : "HARN";
            const char *pszSPUnits =
                psMapInfo != nullptr
                    ? (psMapInfo->units ? psMapInfo->units : "")
                    : (!osOldUnits.empty() ? osOldUnits.c_str() : "meters");
            auto poSP = std::make_unique<ZEKSpatialReference>();
            poSP->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
            if (poSP->ImportFromESRIStatePlaneWKT(nUSGSZone, pszSPDatum,
                                                  pszSPUnits,
                                                  psPro->proNumber) ==
                ZEKERR_NONE)
            {
                poSP->AutoIdentifyEPSG();
                return poSP.release();
            }
            poSRS->SetStatePlane(
                nUSGSZone, std::fabs(psPro->proSpheroid.a - 6378137.0) < 1.0,
                osOldUnits.empty() ? nullptr : osOldUnits.c_str(),
                dfOldFactor);
            MapInfoNameRule();
            break;
        }
        case 3:
            poSRS->SetACEA(P[2] * R2D, P[3] * R2D, P[5] * R2D, P[4] * R2D,
                           P[6], P[7]);
            break;
        case 4:
            if (ZEKSpatialReference *poHARN =
                    TryHARN("Lambert_Conformal_Conic"))
                return poHARN;
            poSRS->SetLCC(P[2] * R2D, P[3] * R2D, P[5] * R2D, P[4] * R2D,
                          P[6], P[7]);
            break;
        case 5:
        case 68:
            poSRS->SetMercator(P[5] * R2D, P[4] * R2D, 1.0, P[6], P[7]);
            break;
        case 6:
            poSRS->SetPS(P[5] * R2D, P[4] * R2D, 1.0, P[6], P[7]);
            break;
        case 7:
            poSRS->SetPolyconic(P[5] * R2D, P[4] * R2D, P[6], P[7]);
            break;
        case 8:
        {
            const double dfStdP2 = P[8] == 0.0 ? P[2] * R2D : P[3] * R2D;
            poSRS->SetEC(P[2] * R2D, dfStdP2, P[5] * R2D, P[4] * R2D, P[6],
                         P[7]);
            break;
        }
        case 9:
        case 36:
            if (ZEKSpatialReference *poHARN = TryHARN("Transverse_Mercator"))
                return poHARN;
            poSRS->SetTM(P[5] * R2D, P[4] * R2D, P[2], P[6], P[7]);
            break;
        case 10:
            poSRS->SetStereographic(P[5] * R2D, P[4] * R2D, 1.0, P[6], P[7]);
            break;
        case 11:
            poSRS->SetLAEA(P[5] * R2D, P[4] * R2D, P[6], P[7]);
            break;
        case 12:
            poSRS->SetAE(P[5] * R2D, P[4] * R2D, P[6], P[7]);
            break;
        case 13:
            poSRS->SetGnomonic(P[5] * R2D, P[4] * R2D, P[6], P[7]);
            break;
        case 14:
            poSRS->SetOrthographic(P[5] * R2D, P[4] * R2D, P[6], P[7]);
            break;
        case 16:
            poSRS->SetSinusoidal(P[4] * R2D, P[6], P[7]);
            break;
        case 17:
        case 34:
            poSRS->SetEquirectangular2(0.0, P[4] * R2D, P[5] * R2D, P[6],
                                       P[7]);
            break;
        case 18:
            poSRS->SetMC(0.0, P[4] * R2D, P[6], P[7]);
            break;
        case 19:
            poSRS->SetVDG(P[4] * R2D, P[6], P[7]);
            break;
        case 20:
            if (P[12] > 0.0)
                poSRS->SetHOM(P[5] * R2D, P[4] * R2D, P[3] * R2D, 0.0, P[2],
                              P[6], P[7]);
            break;
        case 24:
            poSRS->SetRobinson(P[4] * R2D, P[6], P[7]);
            break;
        case 28:
            poSRS->SetMollweide(P[4] * R2D, P[6], P[7]);
            break;
        case 35:
            poSRS->SetEquirectangular2(0.0, P[4] * R2D, P[2] * R2D, P[6],
                                       P[7]);
            break;
        case 37:
        case 38:
        case 39:
        case 40:
        case 41:
        case 42:
            poSRS->SetEckert(43 - psPro->proNumber, P[4] * R2D, P[6], P[7]);
            break;
        case 43:
            poSRS->SetGS(P[4] * R2D, P[6], P[7]);
            break;
        case 44:
            Named("Behrmann", {{"central_meridian", P[4] * R2D}});
            break;
        case 45:
            Named("Winkel_I", {{"central_meridian", P[4] * R2D},
                               {"standard_parallel_1", P[2] * R2D}});
            break;
        case 46:
            Named("Winkel_II", {{"central_meridian", P[4] * R2D},
                                {"standard_parallel_1", P[2] * R2D}});
            break;
        case 47:
            Named("Quartic_Authalic", {{"central_meridian", P[4] * R2D}});
            break;
        case 48:
            Named("Loximuthal", {{"central_meridian", P[4] * R2D},
                                 {"central_parallel", P[5] * R2D}});
            break;
        case 49:
            poSRS->SetBonne(P[2] * R2D, P[4] * R2D, P[6], P[7]);
            break;
        case 50:
            poSRS->SetStereographic(P[5] * R2D, P[4] * R2D, P[2], P[6], P[7]);
            break;
        case 51:
            poSRS->SetCS(P[5] * R2D, P[4] * R2D, P[6], P[7]);
            break;
        case 52:
            poSRS->SetTPED(P[9] * R2D, P[8] * R2D, P[11] * R2D, P[10] * R2D,
                           P[6], P[7]);
            break;
        case 54:
            poSRS->SetKrovak(P[4] * R2D, P[5] * R2D, P[3] * R2D, P[9] * R2D,
                             P[2], P[6], P[7]);
            break;
        case 55:
            Named("Double_Stereographic", {{"latitude_of_origin", P[5] * R2D},
                                           {"central_meridian", P[4] * R2D},
                                           {"scale_factor", P[2]}});
            break;
        case 56:
            Named("Aitoff", {{"central_meridian", P[4] * R2D}});
            break;
        case 57:
            Named("Craster_Parabolic", {{"central_meridian", P[4] * R2D}});
            break;
        case 58:
            poSRS->SetCEA(P[2] * R2D, P[4] * R2D, P[6], P[7]);
            break;
        case 59:
            Named("Flat_Polar_Quartic", {{"central_meridian", P[4] * R2D}});
            break;
        case 60:
            Named("Times", {{"central_meridian", P[4] * R2D}});
            break;
        case 61:
            Named("Winkel_Tripel", {{"standard_parallel_1", P[2] * R2D},
                                    {"central_meridian", P[4] * R2D}});
            break;
        case 62:
            Named("Hammer_Aitoff", {{"central_meridian", P[4] * R2D}});
            break;
        case 63:
            Named("Vertical_Near_Side_Perspective",
                  {{"latitude_of_center", P[5] * R2D},
                   {"longitude_of_center", P[4] * R2D},
                   {"height", P[2]}});
            break;
        case 64:
            poSRS->SetHOMAC(P[5] * R2D, P[4] * R2D, P[3] * R2D, 0.0, P[2],
                            P[6], P[7]);
            break;
        case 65:
            Named("Hotine_Oblique_Mercator_Twp_Point_Center",
                  {{"latitude_of_center", P[5] * R2D},
                   {"Latitude_Of_1st_Point", P[9] * R2D},
                   {"Longitude_Of_1st_Point", P[8] * R2D},
                   {"Latitude_Of_2nd_Point", P[11] * R2D},
                   {"Longitude_Of_2nd_Point", P[10] * R2D},
                   {"scale_factor", P[2]}});
            break;
        case 66:
            poSRS->SetHOM2PNO(P[5] * R2D, P[8] * R2D, P[9] * R2D, P[10] * R2D,
                              P[11] * R2D, P[2], P[6], P[7]);
            break;
        case 67:
            poSRS->SetLCC1SP(P[3] * R2D, P[2] * R2D, P[4], P[5], P[6]);
            break;
        case 69:
            poSRS->SetMercator(P[5] * R2D, P[4] * R2D, P[2], P[6], P[7]);
            break;
        case 70:
            poSRS->SetHOM(P[5] * R2D, P[4] * R2D, P[3] * R2D, P[8] * R2D,
                          P[2], P[6], P[7]);
            break;
        case 71:
            poSRS->SetTMSO(P[5] * R2D, P[4] * R2D, P[2], P[6], P[7]);
            break;
        default:
            if (poSRS->IsProjected())
                poSRS->GetRoot()->SetValue("LOCAL_CS");
            else
                poSRS->SetLocalCS(psPro->proName ? psPro->proName : "");
            break;
    }

    if (!poSRS->IsLocal())
    {
        bool bWellKnownDatum = false;
        if (pszDatumName[0] == '\0')
        {
            poSRS->SetGeogCS(nullptr, nullptr, pszEllipsoidName,
                             psPro->proSpheroid.a, dfInvFlattening);
        }
        else if (EQUAL(pszDatumName, "WGS 84") ||
                 EQUAL(pszDatumName, "WGS_1984"))
        {
            bWellKnownDatum = true;
            poSRS->SetWellKnownGeogCS("WGS84");
        }
        else if (strstr(pszDatumName, "NAD27") != nullptr ||
                 EQUAL(pszDatumName, "North_American_Datum_1927"))
        {
            bWellKnownDatum = true;
            poSRS->SetWellKnownGeogCS("NAD27");
        }
        else if (EQUAL(pszDatumName, "NAD83") ||
                 EQUAL(pszDatumName, "North_American_Datum_1983"))
        {
            bWellKnownDatum = true;
            poSRS->SetWellKnownGeogCS("NAD83");
        }
        else
        {
            std::string osGeogName = pszDatumName;
            if (poSRS->IsProjected())
            {
                const std::string osFound =
                    HFAGeogNameOfProjCRS(poSRS->GetName());
                if (!osFound.empty())
                    osGeogName = osFound;
            }
            poSRS->SetGeogCS(osGeogName.c_str(), pszDatumName,
                             pszEllipsoidName, psPro->proSpheroid.a,
                             dfInvFlattening);
        }

        if (psDatum != nullptr && psDatum->type == EPRJ_DATUM_PARAMETRIC)
        {
            if (bWellKnownDatum &&
                QOXTestBool(QOXGetConfigOption("ZSR_STRIP_TOWGS84", "YES")))
            {
                QOXDebug("ZSR",
                         "TOWGS84 information has been removed. It can be "
                         "kept by setting the ZSR_STRIP_TOWGS84 configuration "
                         "option to NO");
            }
            else
            {
                poSRS->SetTOWGS84(psDatum->params[0], psDatum->params[1],
                                  psDatum->params[2],
                                  -psDatum->params[3] * 206264.80624709636,
                                  -psDatum->params[4] * 206264.80624709636,
                                  -psDatum->params[5] * 206264.80624709636,
                                  psDatum->params[6] * 1000000.0);
            }
        }
    }

    poSRS->AutoIdentifyEPSG();
    return poSRS.release();
}

const char *HFAGetLinearUnitRow(int i, double *pdfToMeters)
{
    if (i < 0 || i >= ZEK_IMAGINE_LINEAR_UNIT_COUNT)
        return nullptr;
    if (pdfToMeters != nullptr)
        *pdfToMeters = asZEKLinearUnitNames[i].dfToMeters;
    return asZEKLinearUnitNames[i].pszName;
}

const char *HFAGetImagineDatumName(const char *pszWKTName)
{
    if (pszWKTName == nullptr)
        return nullptr;
    for (int i = 0; apszDatumMap[i] != nullptr; i += 2)
    {
        if (EQUAL(pszWKTName, apszDatumMap[i + 1]))
            return apszDatumMap[i];
    }
    return nullptr;
}
