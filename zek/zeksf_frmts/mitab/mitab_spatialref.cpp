/*
 * mitab_spatialref.cpp: conversion between MapInfo projection records and
 * spatial references (projection codes, units, datum matching, the
 * Lambert parallels MapInfo stores in its own order), and the native
 * table's spatial reference kept in its ".map" header.
 */
#include "mitab.h"
#include "mitab_priv.h"
#include "mitab_utils.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "zek_spatialref.h"

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace
{

constexpr const char *kPseudoMercatorProj4 =
    "+proj=merc +a=6378137 +b=6378137 +lat_ts=0.0 +lon_0=0.0 +x_0=0.0 "
    "+y_0=0 +k=1.0 +units=m +nadgrids=@null +wktext  +no_defs";
constexpr const char *kPseudoMercatorProj4Alt =
    "+proj=merc +a=6378137 +b=6378137 +lat_ts=0 +lon_0=0 +x_0=0 +y_0=0 "
    "+k=1 +units=m +nadgrids=@null +wktext +no_defs";

// One parameter of a MapInfo projection record: angles are read normalised to
// degrees, linear values and scale factors as the spatial reference stores them.
struct TABProjParm
{
    const char *pszName;
    bool bAngle;
    double dfDefault;
};

constexpr TABProjParm kCentralMeridian{"central_meridian", true, 0.0};
constexpr TABProjParm kLatOfOrigin{"latitude_of_origin", true, 0.0};
constexpr TABProjParm kLonOfCenter{"longitude_of_center", true, 0.0};
constexpr TABProjParm kLatOfCenter{"latitude_of_center", true, 0.0};
constexpr TABProjParm kStdParallel1{"standard_parallel_1", true, 0.0};
constexpr TABProjParm kStdParallel2{"standard_parallel_2", true, 0.0};
constexpr TABProjParm kAzimuth{"azimuth", true, 0.0};
constexpr TABProjParm kScaleFactor{"scale_factor", false, 1.0};
constexpr TABProjParm kFalseEasting{"false_easting", false, 0.0};
constexpr TABProjParm kFalseNorthing{"false_northing", false, 0.0};
constexpr TABProjParm kEndOfParms{nullptr, false, 0.0};

// Parameter lists, in MapInfo's order, each ended by kEndOfParms.
const TABProjParm asParmsLCC[] = {kCentralMeridian, kLatOfOrigin,  kStdParallel1,
                                  kStdParallel2,    kFalseEasting, kFalseNorthing,
                                  kEndOfParms};
const TABProjParm asParmsConicCenter[] = {kLonOfCenter,  kLatOfCenter,  kStdParallel1,
                                          kStdParallel2, kFalseEasting, kFalseNorthing,
                                          kEndOfParms};
const TABProjParm asParmsTM[] = {kCentralMeridian, kLatOfOrigin,   kScaleFactor,
                                 kFalseEasting,    kFalseNorthing, kEndOfParms};
const TABProjParm asParmsOriginFalse[] = {kCentralMeridian, kLatOfOrigin, kFalseEasting,
                                          kFalseNorthing, kEndOfParms};
const TABProjParm asParmsCenterFalse[] = {kLonOfCenter, kLatOfCenter, kFalseEasting,
                                          kFalseNorthing, kEndOfParms};
const TABProjParm asParmsHotine[] = {kLonOfCenter,  kLatOfCenter,   kAzimuth, kScaleFactor,
                                     kFalseEasting, kFalseNorthing, kEndOfParms};
const TABProjParm asParmsKrovak[] = {kLonOfCenter,
                                     kLatOfCenter,
                                     {"pseudo_standard_parallel_1", true, 0.0},
                                     kAzimuth,
                                     kFalseEasting,
                                     kFalseNorthing,
                                     kEndOfParms};
const TABProjParm asParmsMeridianParallel[] = {kCentralMeridian, kStdParallel1, kEndOfParms};
const TABProjParm asParmsMeridianOrigin[] = {kCentralMeridian, kLatOfOrigin, kEndOfParms};
const TABProjParm asParmsCentralMeridian[] = {kCentralMeridian, kEndOfParms};
const TABProjParm asParmsLonOfCenter[] = {kLonOfCenter, kEndOfParms};

// Projections whose MapInfo code and parameters follow from the name alone.
struct TABProjRule
{
    const char *pszProjection;
    uint8_t nProjId;
    const TABProjParm *pasParms;
};

const TABProjRule asProjRules[] = {
    {"Cylindrical_Equal_Area", 2, asParmsMeridianParallel},
    {"Equidistant_Conic", 6, asParmsConicCenter},
    {"Hotine_Oblique_Mercator", 7, asParmsHotine},
    {"Albers_Conic_Equal_Area", 9, asParmsConicCenter},
    {"Mercator_2SP", 26, asParmsMeridianParallel},
    {"Miller_Cylindrical", 11, asParmsLonOfCenter},
    {"Robinson", 12, asParmsCentralMeridian},
    {"Mollweide", 13, asParmsCentralMeridian},
    {"Eckert_IV", 14, asParmsCentralMeridian},
    {"Eckert_VI", 15, asParmsCentralMeridian},
    {"Sinusoidal", 16, asParmsCentralMeridian},
    {"Gall_Stereographic", 17, asParmsCentralMeridian},
    {"New_Zealand_Map_Grid", 18, asParmsOriginFalse},
    {"Polyconic", 27, asParmsOriginFalse},
    {"Cassini_Soldner", 30, asParmsOriginFalse},
    {"Equirectangular", 33, asParmsOriginFalse},
    {"Swiss_Oblique_Cylindrical", 25, asParmsOriginFalse},
    {"Lambert_Conformal_Conic_2SP_Belgium", 19, asParmsLCC},
    {"Stereographic", 20, asParmsTM},
    {"Oblique_Stereographic", 31, asParmsTM},
    {"Krovak", 32, asParmsKrovak},
};

struct TABUnitDef
{
    int nCode;
    const char *pszName;
    const char *pszFactor;
};

const TABUnitDef asUnitDefs[] = {
    {0, "Mile", "1609.344"},
    {1, "Kilometer", "1000.0"},
    {2, "IINCH", "0.0254"},
    {3, "Foot (International)", "0.3048"},
    {4, "IYARD", "0.9144"},
    {5, "Millimeter", "0.001"},
    {6, "Centimeter", "0.01"},
    {7, "Meter", "1.0"},
    {8, "Foot_US", "0.3048006096012192"},
    {9, "Nautical Mile", "1852.0"},
    {30, "Link", "0.20116684023368047"},
    {31, "Chain", "20.116684023368047"},
    {32, "Rod", "5.02921005842012"},
};

const TABUnitDef &TABUnitDefOfCode(int nCode)
{
    for (const auto &sDef : asUnitDefs)
    {
        if (sDef.nCode == nCode)
            return sDef;
    }
    return asUnitDefs[7];  // Meter
}

bool TABNear(double a, double b, double dfEps)
{
    return std::fabs(a - b) < dfEps;
}

const TABEllipsoidInfo *TABFindEllipsoid(int nId)
{
    const TABEllipsoidInfo *pasEllipsoids = TABGetEllipsoidTable();
    for (int i = 0; pasEllipsoids[i].nMapInfoId != -1; i++)
    {
        if (pasEllipsoids[i].nMapInfoId == nId)
            return &pasEllipsoids[i];
    }
    return nullptr;
}

/* A datum row that describes the record: by id when the record has one,
 * by its shift and 7-parameter values otherwise. */
const TABDatumInfo *TABFindDatumOfProjInfo(const TABProjInfo *psProj)
{
    const TABDatumInfo *pasDatums = TABGetDatumTable();
    for (int i = 0; pasDatums[i].nMapInfoDatumId != -1; i++)
    {
        const TABDatumInfo &sRow = pasDatums[i];
        if (sRow.nEllipsoidId != psProj->nEllipsoidId)
            continue;
        if (psProj->nDatumId >= 1)
        {
            if (sRow.nMapInfoDatumId == psProj->nDatumId)
                return &sRow;
            continue;
        }
        bool bMatch = TABNear(sRow.dShiftX, psProj->dDatumShiftX, 1e-10) &&
                      TABNear(sRow.dShiftY, psProj->dDatumShiftY, 1e-10) &&
                      TABNear(sRow.dShiftZ, psProj->dDatumShiftZ, 1e-10);
        for (int j = 0; bMatch && j < 5; j++)
            bMatch = TABNear(sRow.adParams[j], psProj->adDatumParams[j], 1e-10);
        if (bMatch)
            return &sRow;
    }
    return nullptr;
}

void TABCopyDatumRow(const TABDatumInfo &sRow, TABProjInfo *psProj)
{
    psProj->nEllipsoidId = static_cast<uint8_t>(sRow.nEllipsoidId);
    psProj->nDatumId = static_cast<int16_t>(sRow.nMapInfoDatumId);
    psProj->dDatumShiftX = sRow.dShiftX;
    psProj->dDatumShiftY = sRow.dShiftY;
    psProj->dDatumShiftZ = sRow.dShiftZ;
    for (int i = 0; i < 5; i++)
        psProj->adDatumParams[i] = sRow.adParams[i];
}

/* The datum rows by the name a spatial reference shows for them: the
 * spatial-reference layer replaces some names by their official ones
 * ("OSGB_1936" comes back as "Ordnance_Survey_of_Great_Britain_1936"), so
 * a name written by MITABTABProjInfo2SpatialRef must still find its row.
 * Built once, on first need. */
const TABDatumInfo *TABFindDatumByShownName(const char *pszName)
{
    static const std::map<std::string, int> oShownNames = []()
    {
        std::map<std::string, int> oMap;
        const TABDatumInfo *pasDatums = TABGetDatumTable();
        for (int i = 0; pasDatums[i].nMapInfoDatumId != -1; i++)
        {
            if (pasDatums[i].pszName[0] == '\0')
                continue;
            ZEKSpatialReference oSRS;
            if (oSRS.SetGeogCS("unnamed", pasDatums[i].pszName, "unnamed",
                               6378137.0, 298.257223563) != ZEKERR_NONE)
                continue;
            const char *pszShown = oSRS.GetAttrValue("DATUM");
            if (pszShown != nullptr)
                oMap.emplace(QOXString(pszShown).toupper(), i);
        }
        return oMap;
    }();
    const auto oIter = oShownNames.find(QOXString(pszName).toupper());
    return oIter == oShownNames.end() ? nullptr
                                      : &TABGetDatumTable()[oIter->second];
}

/* The EPSG datum code of the datum behind a node that names an authority
 * code (the whole CRS or its geographic part), or -1. */
int MITABLookupDatumEPSGCode(const ZEKSpatialReference *poSR,
                             const char *pszTargetKey)
{
    const char *pszAuthName = poSR->GetAuthorityName(pszTargetKey);
    const char *pszAuthCode = poSR->GetAuthorityCode(pszTargetKey);
    if (pszAuthName == nullptr || pszAuthCode == nullptr)
        return -1;
    ZEKSpatialReference oSRS;
    if (oSRS.SetFromUserInput(
            QOXSPrintf("%s:%s", pszAuthName, pszAuthCode)) !=
        ZEKERR_NONE)
        return -1;
    const char *pszDatumAuth = oSRS.GetAuthorityName("DATUM");
    const char *pszDatumCode = oSRS.GetAuthorityCode("DATUM");
    if (pszDatumAuth != nullptr && EQUAL(pszDatumAuth, "EPSG") &&
        pszDatumCode != nullptr)
        return atoi(pszDatumCode);
    return -1;
}

/* A custom datum (id 9999) from the reference's TOWGS84 values. */
bool MITABCustomDatumFromTOWGS84(const ZEKSpatialReference *poSR,
                                 TABProjInfo *psProj)
{
    double adTOWGS84[7] = {0, 0, 0, 0, 0, 0, 0};
    if (poSR->GetTOWGS84(adTOWGS84, 7) != ZEKERR_NONE)
        return false;

    psProj->nDatumId = 9999;
    psProj->dDatumShiftX = adTOWGS84[0];
    psProj->dDatumShiftY = adTOWGS84[1];
    psProj->dDatumShiftZ = adTOWGS84[2];
    psProj->adDatumParams[0] = -adTOWGS84[3];
    psProj->adDatumParams[1] = -adTOWGS84[4];
    psProj->adDatumParams[2] = -adTOWGS84[5];
    psProj->adDatumParams[3] = adTOWGS84[6];
    psProj->adDatumParams[4] = 0.0;

    const TABEllipsoidInfo *pasEllipsoids = TABGetEllipsoidTable();
    const char *pszSpheroid = poSR->GetAttrValue("SPHEROID");
    if (pszSpheroid != nullptr)
    {
        for (int i = 0; pasEllipsoids[i].nMapInfoId != -1; i++)
        {
            if (EQUAL(pasEllipsoids[i].pszName, pszSpheroid))
            {
                psProj->nEllipsoidId =
                    static_cast<uint8_t>(pasEllipsoids[i].nMapInfoId);
                return true;
            }
        }
    }
    const double dA = poSR->GetSemiMajor();
    const double dInvF = poSR->GetInvFlattening();
    for (int i = 0; pasEllipsoids[i].nMapInfoId != -1; i++)
    {
        if (TABNear(pasEllipsoids[i].dSemiMajor, dA, 1e-13) &&
            TABNear(pasEllipsoids[i].dInvFlattening, dInvF, 1e-13))
        {
            psProj->nEllipsoidId =
                static_cast<uint8_t>(pasEllipsoids[i].nMapInfoId);
            return true;
        }
    }
    QOXDebug("MITAB",
             "Cannot find MapInfo spheroid matching %s. Defaulting to WGS 84",
             pszSpheroid ? pszSpheroid : "");
    psProj->nEllipsoidId = 28;
    return true;
}

}  // namespace

/************************************************************************/
/*                    MITABTABProjInfo2SpatialRef()                     */
/************************************************************************/

ZEKSpatialReference *MITABTABProjInfo2SpatialRef(const TABProjInfo *psProj)
{
    auto poSR = new ZEKSpatialReference();
    poSR->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);

    const TABUnitDef &sUnits = TABUnitDefOfCode(psProj->nUnitsId);
    const double dUnitsFactor = QOXAtof(sUnits.pszFactor);

    if (psProj->nProjId == 0)
    {
        poSR->SetLocalCS("Nonearth");
        poSR->SetLinearUnits(sUnits.pszName, dUnitsFactor);
        return poSR;
    }

    const double *p = psProj->adProjParams;
    switch (psProj->nProjId)
    {
        case 1:
            break;
        case 2:
            poSR->SetCEA(p[1], p[0], p[2], p[3]);
            break;
        case 3:
            poSR->SetLCC(p[2], p[3], p[1], p[0], p[4], p[5]);
            break;
        case 4:
        case 29:
            poSR->SetLAEA(p[1], p[0], 0, 0);
            break;
        case 5:
        case 28:
            poSR->SetAE(p[1], p[0], 0, 0);
            break;
        case 6:
            poSR->SetEC(p[2], p[3], p[1], p[0], p[4], p[5]);
            break;
        case 7:
            poSR->SetHOM(p[1], p[0], p[2], 90.0, p[3], p[4], p[5]);
            break;
        case 8:
        case 21:
        case 22:
        case 23:
        case 24:
            poSR->SetTM(p[1], p[0], p[2], p[3], p[4]);
            break;
        case 9:
            poSR->SetACEA(p[2], p[3], p[1], p[0], p[4], p[5]);
            break;
        case 10:
            poSR->SetMercator(0.0, p[0], 1.0, 0.0, 0.0);
            break;
        case 11:
            poSR->SetMC(0.0, p[0], 0.0, 0.0);
            break;
        case 12:
            poSR->SetRobinson(p[0], 0.0, 0.0);
            break;
        case 13:
            poSR->SetMollweide(p[0], 0.0, 0.0);
            break;
        case 14:
            poSR->SetEckertIV(p[0], 0.0, 0.0);
            break;
        case 15:
            poSR->SetEckertVI(p[0], 0.0, 0.0);
            break;
        case 16:
            poSR->SetSinusoidal(p[0], 0.0, 0.0);
            break;
        case 17:
            poSR->SetGS(p[0], 0.0, 0.0);
            break;
        case 18:
            poSR->SetNZMG(p[1], p[0], p[2], p[3]);
            break;
        case 19:
            poSR->SetLCCB(p[2], p[3], p[1], p[0], p[4], p[5]);
            break;
        case 20:
            poSR->SetStereographic(p[1], p[0], p[2], p[3], p[4]);
            break;
        case 25:
            poSR->SetSOC(p[1], p[0], p[2], p[3]);
            break;
        case 26:
            poSR->SetMercator2SP(p[1], 0.0, p[0], 0.0, 0.0);
            break;
        case 27:
            poSR->SetPolyconic(p[1], p[0], p[2], p[3]);
            break;
        case 30:
            poSR->SetCS(p[1], p[0], p[2], p[3]);
            break;
        case 31:
            poSR->SetOS(p[1], p[0], p[2], p[3], p[4]);
            break;
        case 32:
            poSR->SetKrovak(p[1], p[0], p[3], p[2], 1.0, p[4], p[5]);
            break;
        case 33:
            poSR->SetEquirectangular(p[1], p[0], p[2], p[3]);
            break;
        default:
            break;
    }

    if (psProj->nProjId != 1 && dUnitsFactor != 1.0)
        poSR->SetTargetLinearUnits(nullptr, sUnits.pszName, dUnitsFactor);

    /* ---- datum ---- */
    const TABDatumInfo *psDatum = TABFindDatumOfProjInfo(psProj);
    std::string osDatumName;
    if (psDatum != nullptr)
    {
        osDatumName = psDatum->pszName[0] != '\0'
                          ? std::string(psDatum->pszName)
                          : QOXSPrintf("MIF %d", psDatum->nMapInfoDatumId);
    }
    else if (psProj->adDatumParams[0] == 0.0 &&
             psProj->adDatumParams[1] == 0.0 &&
             psProj->adDatumParams[2] == 0.0 &&
             psProj->adDatumParams[3] == 0.0 &&
             psProj->adDatumParams[4] == 0.0)
    {
        osDatumName = QOXSPrintf("MIF 999,%u,%.15g,%.15g,%.15g",
                                 psProj->nEllipsoidId, psProj->dDatumShiftX,
                                 psProj->dDatumShiftY, psProj->dDatumShiftZ);
    }
    else
    {
        osDatumName = QOXSPrintf(
            "MIF 9999,%u,%.15g,%.15g,%.15g,%.15g,%.15g,%.15g,%.15g,%.15g",
            psProj->nEllipsoidId, psProj->dDatumShiftX, psProj->dDatumShiftY,
            psProj->dDatumShiftZ, psProj->adDatumParams[0],
            psProj->adDatumParams[1], psProj->adDatumParams[2],
            psProj->adDatumParams[3], psProj->adDatumParams[4]);
    }
    if (osDatumName.size() > 199)
        osDatumName.resize(199);

    /* ---- ellipsoid and prime meridian ---- */
    const TABEllipsoidInfo *psEllipsoid =
        TABFindEllipsoid(psProj->nEllipsoidId);
    const char *pszSpheroidName = psEllipsoid ? psEllipsoid->pszName : "unknown";
    const double dSemiMajor = psEllipsoid ? psEllipsoid->dSemiMajor : 6378137.0;
    const double dInvFlattening =
        psEllipsoid ? psEllipsoid->dInvFlattening : 298.257223563;

    const char *pszPMName = "Greenwich";
    double dPMValue = 0.0;
    if (psProj->adDatumParams[4] != 0.0)
    {
        dPMValue = psProj->adDatumParams[4];
        pszPMName = TABNear(dPMValue, 2.337229166667, 1e-10) ? "Paris"
                                                              : "non-Greenwich";
    }

    poSR->SetGeogCS("unnamed", osDatumName.c_str(), pszSpheroidName,
                    dSemiMajor, dInvFlattening, pszPMName, dPMValue, "degree",
                    QOXAtof("0.0174532925199433"));

    /* ---- binding to WGS 84 ---- */
    if (psDatum == nullptr)
    {
        // MapInfo's rotations have the opposite sign; keep a zero positive.
        const auto Neg = [](double d) { return d == 0.0 ? 0.0 : -d; };
        poSR->SetTOWGS84(psProj->dDatumShiftX, psProj->dDatumShiftY,
                         psProj->dDatumShiftZ, Neg(psProj->adDatumParams[0]),
                         Neg(psProj->adDatumParams[1]),
                         Neg(psProj->adDatumParams[2]),
                         psProj->adDatumParams[3]);
    }
    else if (QOXTestBool(
                 QOXGetConfigOption("MITAB_SET_TOWGS84_ON_KNOWN_DATUM", "NO")))
    {
        const auto Neg = [](double d) { return d == 0.0 ? 0.0 : -d; };
        poSR->SetTOWGS84(psDatum->dShiftX, psDatum->dShiftY, psDatum->dShiftZ,
                         Neg(psDatum->adParams[0]), Neg(psDatum->adParams[1]),
                         Neg(psDatum->adParams[2]), psDatum->adParams[3]);
    }

    /* ---- systems MapInfo knows by their parameters ---- */
    if (psProj->nProjId == 10 && psProj->nDatumId == 157 &&
        psProj->nEllipsoidId == 54)
    {
        poSR->SetNode("PROJCS", "WGS 84 / Pseudo-Mercator");
        poSR->SetExtension("PROJCS", "PROJ4", kPseudoMercatorProj4);
    }

    if (psProj->nProjId == 3 && psProj->nDatumId == 33 &&
        psProj->nEllipsoidId == 0 &&
        TABNear(poSR->GetNormProjParm("central_meridian", 0.0), 3.0, 1e-10) &&
        TABNear(poSR->GetNormProjParm("latitude_of_origin", 0.0), 46.5, 1e-10))
    {
        poSR->SetNode("PROJCS", "RGF93 / Lambert-93");
        poSR->SetNode("PROJCS|GEOGCS", "RGF93");
        poSR->SetNode("PROJCS|GEOGCS|DATUM", "Reseau_Geodesique_Francais_1993");
    }

    if (psProj->nProjId == 3)
    {
        ZEKSpatialReference *po1SP =
            poSR->convertToOtherProjection("Lambert_Conformal_Conic_1SP");
        if (po1SP != nullptr)
        {
            if (TABNear(po1SP->GetNormProjParm("latitude_of_origin", 0.0),
                        poSR->GetNormProjParm("latitude_of_origin", 0.0),
                        1e-10))
            {
                std::swap(poSR, po1SP);
            }
            po1SP->Release();
        }

        int nLCCCount = 0;
        const TABLCCInfo *pasLCC = TABGetLCCTable(&nLCCCount);
        for (int i = 0; i < nLCCCount; i++)
        {
            const TABLCCInfo &sRow = pasLCC[i];
            if (sRow.nMapInfoDatumId == psProj->nDatumId &&
                TABNear(sRow.adParams[0], p[0], 1e-10) &&
                TABNear(sRow.adParams[1], p[1], 1e-10) &&
                TABNear(sRow.adParams[2], p[2], 1e-10) &&
                TABNear(sRow.adParams[3], p[3], 1e-10))
            {
                if (sRow.bSwapParallels)
                {
                    QOXDebug("MITAB", "Switching standard parallel 1 and 2");
                    poSR->SetLCC(p[3], p[2], p[1], p[0], p[4], p[5]);
                }
                if (sRow.nEPSGCode > 0)
                    poSR->SetAuthority("PROJCS", "EPSG", sRow.nEPSGCode);
                break;
            }
        }
    }

    return poSR;
}

/************************************************************************/
/*                    MITABSpatialRef2TABProjInfo()                     */
/************************************************************************/

int MITABSpatialRef2TABProjInfo(const ZEKSpatialReference *poSR,
                                TABProjInfo *psProj, int *pnParamCount)
{
    *psProj = TABProjInfo();
    psProj->nUnitsId = 7;
    psProj->nAffineFlag = 0;
    psProj->nAffineUnits = 7;
    if (pnParamCount != nullptr)
        *pnParamCount = 0;

    const char *pszLinearUnits = nullptr;
    double dLinearUnits = poSR->GetLinearUnits(&pszLinearUnits);
    if (dLinearUnits == 0.0)
        dLinearUnits = 1.0;

    /* ---- EPSG code of the datum ---- */
    int nDatumEPSGCode = -1;
    {
        const char *pszAuth = poSR->GetAuthorityName("DATUM");
        const char *pszCode = poSR->GetAuthorityCode("DATUM");
        if (pszAuth != nullptr && EQUAL(pszAuth, "EPSG") && pszCode != nullptr &&
            atoi(pszCode) >= 0)
        {
            nDatumEPSGCode = atoi(pszCode);
        }
        else
        {
            nDatumEPSGCode = MITABLookupDatumEPSGCode(poSR, nullptr);
            if (nDatumEPSGCode < 0 && !poSR->IsGeographic())
                nDatumEPSGCode = MITABLookupDatumEPSGCode(poSR, "GEOGCS");
        }
    }

    /* ---- projection ---- */
    const char *pszProjection = poSR->GetAttrValue("PROJECTION");
    double *p = psProj->adProjParams;
    int nParamCount = 0;
    std::unique_ptr<ZEKSpatialReference, void (*)(ZEKSpatialReference *)>
        poConverted(nullptr, [](ZEKSpatialReference *po) { po->Release(); });
    const ZEKSpatialReference *poProjSR = poSR;

    const auto Norm = [&poProjSR](const char *pszName, double dfDefault = 0.0)
    { return poProjSR->GetNormProjParm(pszName, dfDefault); };
    const auto Parm = [&poProjSR](const char *pszName, double dfDefault = 0.0)
    { return poProjSR->GetProjParm(pszName, dfDefault); };

    const auto Fill = [&](const TABProjParm *pasParms)
    {
        for (nParamCount = 0; pasParms[nParamCount].pszName != nullptr; ++nParamCount)
        {
            const TABProjParm &sParm = pasParms[nParamCount];
            p[nParamCount] = sParm.bAngle ? Norm(sParm.pszName, sParm.dfDefault)
                                          : Parm(sParm.pszName, sParm.dfDefault);
        }
    };

    const TABProjRule *psRule = nullptr;
    if (pszProjection != nullptr)
    {
        for (const TABProjRule &sRule : asProjRules)
        {
            if (EQUAL(pszProjection, sRule.pszProjection))
            {
                psRule = &sRule;
                break;
            }
        }
    }

    if (pszProjection == nullptr)
    {
        psProj->nProjId = poSR->GetAttrNode("GEOGCS") != nullptr ? 1 : 0;
    }
    else if (psRule != nullptr)
    {
        psProj->nProjId = psRule->nProjId;
        Fill(psRule->pasParms);
    }
    else if (EQUAL(pszProjection, "Lambert_Conformal_Conic_2SP") ||
             EQUAL(pszProjection, "Lambert_Conformal_Conic_1SP"))
    {
        bool bOK = true;
        if (EQUAL(pszProjection, "Lambert_Conformal_Conic_1SP"))
        {
            poConverted.reset(
                poSR->convertToOtherProjection("Lambert_Conformal_Conic_2SP"));
            if (poConverted)
                poProjSR = poConverted.get();
            else
                bOK = false;
        }
        if (bOK)
        {
            psProj->nProjId = 3;
            Fill(asParmsLCC);
        }
    }
    else if (EQUAL(pszProjection, "Lambert_Azimuthal_Equal_Area") ||
             EQUAL(pszProjection, "Azimuthal_Equidistant"))
    {
        const bool bLAEA = EQUAL(pszProjection, "Lambert_Azimuthal_Equal_Area");
        p[0] = Norm("longitude_of_center");
        p[1] = Norm("latitude_of_center");
        p[2] = 90.0;
        if (std::fabs(std::fabs(p[1]) - 90.0) < 0.001)
            psProj->nProjId = bLAEA ? 4 : 5;
        else
            psProj->nProjId = bLAEA ? 29 : 28;
        nParamCount = 3;
    }
    else if (EQUAL(pszProjection, "Transverse_Mercator") ||
             EQUAL(pszProjection, "Transverse_Mercator_MapInfo_21") ||
             EQUAL(pszProjection, "Transverse_Mercator_MapInfo_22") ||
             EQUAL(pszProjection, "Transverse_Mercator_MapInfo_23") ||
             EQUAL(pszProjection, "Transverse_Mercator_MapInfo_24"))
    {
        if (EQUAL(pszProjection, "Transverse_Mercator"))
        {
            const char *pszDatum = poSR->GetAttrValue("DATUM");
            psProj->nProjId =
                (pszDatum != nullptr &&
                 EQUAL(pszDatum, "Kartastokoordinaattijarjestelma_1966")) ||
                        nDatumEPSGCode == 6123
                    ? 24
                    : 8;
        }
        else
        {
            psProj->nProjId =
                static_cast<uint8_t>(atoi(pszProjection + strlen(pszProjection) - 2));
        }
        Fill(asParmsTM);
    }
    else if (EQUAL(pszProjection, "Mercator_1SP") &&
             Norm("latitude_of_origin") == 0.0)
    {
        psProj->nProjId = 10;
        Fill(asParmsCentralMeridian);
    }
    else if (EQUAL(pszProjection, "Mercator_1SP"))
    {
        psProj->nProjId = 26;
        Fill(asParmsMeridianOrigin);
    }
    else if (EQUAL(pszProjection, "Hotine_Oblique_Mercator_Azimuth_Center") &&
             TABNear(Norm("azimuth", 90.0), 90.0, 1e-8) &&
             TABNear(Norm("rectified_grid_angle", 90.0), 90.0, 1e-8) &&
             TABNear(Parm("scale_factor", 1.0), 1.0, 1e-8))
    {
        psProj->nProjId = 25;
        Fill(asParmsCenterFalse);
    }
    else
    {
        QOXError(QE_Warning, QOXE_Generic, "No translation from %s to MapInfo known",
                 pszProjection);
        psProj->nProjId = 0;
    }

    /* ---- datum ---- */
    const TABDatumInfo *pasDatums = TABGetDatumTable();
    const char *pszDatumName = poSR->GetAttrValue("DATUM");
    const TABDatumInfo *psDatum = nullptr;
    bool bDatumDone = false;
    if (pszDatumName != nullptr && STARTS_WITH_CI(pszDatumName, "MIF "))
    {
        const int nId = atoi(pszDatumName + 4);
        if (nId == 999 || nId == 9999)
        {
            char **papszFields = QSLTokenizeStringComplex(pszDatumName + 4,
                                                          ",", FALSE, TRUE);
            const int nFields = QSLCount(papszFields);
            if (nFields > 4)
            {
                psProj->nDatumId = static_cast<int16_t>(nId);
                psProj->nEllipsoidId =
                    static_cast<uint8_t>(atoi(papszFields[1]));
                psProj->dDatumShiftX = QOXAtof(papszFields[2]);
                psProj->dDatumShiftY = QOXAtof(papszFields[3]);
                psProj->dDatumShiftZ = QOXAtof(papszFields[4]);
                if (nFields > 9)
                {
                    for (int i = 0; i < 5; i++)
                        psProj->adDatumParams[i] =
                            QOXAtof(papszFields[5 + i]);
                }
                bDatumDone = true;
            }
            else
            {
                QOXDebug("MITAB",
                         "Cannot find MapInfo datum matching %s. Defaulting "
                         "to WGS 84",
                         pszDatumName);
                psDatum = &pasDatums[0];
            }
            QSLDestroy(papszFields);
        }
        else
        {
            for (int i = 0; pasDatums[i].nMapInfoDatumId != -1; i++)
            {
                if (pasDatums[i].nMapInfoDatumId == nId)
                {
                    psDatum = &pasDatums[i];
                    break;
                }
            }
            if (psDatum == nullptr)
            {
                QOXDebug("MITAB",
                         "Cannot find MapInfo datum matching %s. Defaulting "
                         "to WGS 84",
                         pszDatumName);
                psDatum = &pasDatums[0];
            }
        }
    }
    else if (pszDatumName != nullptr)
    {
        for (int i = 0; pasDatums[i].nMapInfoDatumId != -1; i++)
        {
            if ((nDatumEPSGCode > 0 &&
                 pasDatums[i].nEPSGCode == nDatumEPSGCode) ||
                EQUAL(pasDatums[i].pszName, pszDatumName))
            {
                psDatum = &pasDatums[i];
                break;
            }
        }
        if (psDatum == nullptr)
            psDatum = TABFindDatumByShownName(pszDatumName);
        if (psDatum == nullptr)
        {
            if (MITABCustomDatumFromTOWGS84(poSR, psProj))
            {
                bDatumDone = true;
            }
            else
            {
                QOXDebug("MITAB",
                         "Cannot find MapInfo datum matching %s,%d. "
                         "Defaulting to WGS 84",
                         pszDatumName, nDatumEPSGCode);
                psDatum = &pasDatums[0];
            }
        }
    }
    else
    {
        QOXDebug("MITAB",
                 "Cannot find MapInfo datum matching %d. Defaulting to WGS 84",
                 nDatumEPSGCode);
        psDatum = &pasDatums[0];
    }

    if (!bDatumDone && psDatum != nullptr)
    {
        TABCopyDatumRow(*psDatum, psProj);
        if (psProj->nProjId == 3)
        {
            int nLCCCount = 0;
            const TABLCCInfo *pasLCC = TABGetLCCTable(&nLCCCount);
            for (int i = 0; i < nLCCCount; i++)
            {
                const TABLCCInfo &sRow = pasLCC[i];
                if (sRow.nMapInfoDatumId != psProj->nDatumId ||
                    !TABNear(sRow.adParams[0], p[0], 1e-10) ||
                    !TABNear(sRow.adParams[1], p[1], 1e-10))
                    continue;
                if (TABNear(sRow.adParams[2], p[2], 1e-10) &&
                    TABNear(sRow.adParams[3], p[3], 1e-10))
                    break;
                if (TABNear(sRow.adParams[2], p[3], 1e-10) &&
                    TABNear(sRow.adParams[3], p[2], 1e-10))
                {
                    QOXDebug("MITAB", "Switching standard parallel 1 and 2");
                    std::swap(p[2], p[3]);
                    break;
                }
            }
        }
    }

    /* ---- web Mercator ---- */
    {
        const char *pszRootAuth = poSR->GetAuthorityName(nullptr);
        const char *pszRootCode = poSR->GetAuthorityCode(nullptr);
        const char *pszProj4 = poSR->GetExtension("PROJCS", "PROJ4", nullptr);
        if ((pszRootAuth != nullptr && EQUAL(pszRootAuth, "EPSG") &&
             pszRootCode != nullptr && atoi(pszRootCode) == 3857) ||
            (pszProj4 != nullptr && (EQUAL(pszProj4, kPseudoMercatorProj4) ||
                                     EQUAL(pszProj4, kPseudoMercatorProj4Alt))))
        {
            psProj->nEllipsoidId = 54;
            psProj->nDatumId = 157;
        }
    }

    /* ---- units ---- */
    if (psProj->nProjId == 1 || pszLinearUnits == nullptr)
    {
        psProj->nUnitsId = 13;
    }
    else
    {
        const double v = dLinearUnits;
        const auto Is = [pszLinearUnits](const char *pszName)
        { return EQUAL(pszLinearUnits, pszName); };
        if (v == 1000.0)
            psProj->nUnitsId = 1;
        else if (v == 0.0254 || Is("Inch") || Is("IINCH"))
            psProj->nUnitsId = 2;
        else if (std::fabs(v - 0.3048) <= v * 1e-15 ||
                 Is("Foot (International)"))
            psProj->nUnitsId = 3;
        else if (Is("YARD") || Is("IYARD") || v == 0.9144)
            psProj->nUnitsId = 4;
        else if (v == 0.001)
            psProj->nUnitsId = 5;
        else if (v == 0.01)
            psProj->nUnitsId = 6;
        else if (v == 1.0)
            psProj->nUnitsId = 7;
        else if (std::fabs(v - 0.3048006096012192) <= v * 1e-15 ||
                 Is("Foot_US"))
            psProj->nUnitsId = 8;
        else if (v == 1852.0 || Is("Nautical Mile"))
            psProj->nUnitsId = 9;
        else if (Is("Link") || Is("GUNTERLINK"))
            psProj->nUnitsId = 30;
        else if (Is("Chain") || Is("GUNTERCHAIN"))
            psProj->nUnitsId = 31;
        else if (Is("Rod"))
            psProj->nUnitsId = 32;
        else if (Is("Mile") || Is("IMILE"))
            psProj->nUnitsId = 0;
        else
            psProj->nUnitsId = 7;
    }

    if (pnParamCount != nullptr)
        *pnParamCount = nParamCount;
    return 0;
}

/************************************************************************/
/*                 TABFile::GetSpatialRef() / SetSpatialRef()           */
/************************************************************************/

ZEKSpatialReference *TABFile::GetSpatialRef()
{
    if (m_poMAPFile == nullptr)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "GetSpatialRef() failed: file has not been opened yet.");
        return nullptr;
    }
    if (GetGeomType() == wkbNone)
        return nullptr;
    if (m_poSpatialRef != nullptr)
        return m_poSpatialRef;

    TABProjInfo sTABProj;
    TABMAPHeaderBlock *poHeader = m_poMAPFile->GetHeaderBlock();
    if (poHeader == nullptr || poHeader->GetProjInfo(&sTABProj) != 0)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "GetSpatialRef() failed reading projection parameters.");
        return nullptr;
    }
    m_poSpatialRef = MITABTABProjInfo2SpatialRef(&sTABProj);
    return m_poSpatialRef;
}

int TABFile::SetSpatialRef(ZEKSpatialReference *poSpatialRef)
{
    if (m_eAccessMode != TABWrite)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "SetSpatialRef() can be used only with Write access.");
        return -1;
    }
    if (m_poMAPFile == nullptr)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "SetSpatialRef() failed: file has not been opened yet.");
        return -1;
    }
    if (poSpatialRef == nullptr)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "SetSpatialRef() failed: Called with NULL poSpatialRef.");
        return -1;
    }

    if (m_poSpatialRef != nullptr && m_poSpatialRef->Dereference() == 0)
        delete m_poSpatialRef;
    m_poSpatialRef = poSpatialRef->Clone();

    TABProjInfo sTABProj;
    int nParamCount = 0;
    MITABSpatialRef2TABProjInfo(m_poSpatialRef, &sTABProj, &nParamCount);
    if (SetProjInfo(&sTABProj) != 0)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "SetSpatialRef() failed setting projection parameters.");
        return -1;
    }
    return 0;
}
