/*
 * hfasrs.cpp: the Erdas Imagine dataset's spatial reference: chosen at open
 * between the Imagine projection records and the ESRI PE string, and
 * written back as map information, projection, datum and, where the
 * records cannot say enough, a PE string.
 */
#include "hfadataset.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace
{

const double HFA_D2R = 0.017453292519943295;

bool IsUnknownName(const char *pszName)
{
    return pszName == nullptr || pszName[0] == '\0' ||
           EQUAL(pszName, "Unknown");
}

/* The parameter recipes of the projections the Imagine records can hold.
 * A recipe is a list of ';'-separated steps: "pN=d:name[:default]" (a
 * parameter in degrees, stored in radians), "pN=v:name[:default]" (stored
 * as it is), "pN=c:value" (a constant), and the shared groups "O", "E",
 * "M:name", "T:default scale", "A:name" and "P". */
struct HFAProjectionRecipe
{
    const char *pszWKTName;
    int nProNumber;
    const char *pszProName;
    const char *pszRecipe;
};

const HFAProjectionRecipe asRecipes[] = {
    {"Albers_Conic_Equal_Area", 3, "Albers Conical Equal Area",
     "p2=d:standard_parallel_1;p3=d:standard_parallel_2;"
     "p4=d:longitude_of_center;p5=d:latitude_of_center;E"},
    {"Lambert_Conformal_Conic_2SP", 4, "Lambert Conformal Conic",
     "p2=d:standard_parallel_1;p3=d:standard_parallel_2;"
     "p4=d:central_meridian;p5=d:latitude_of_origin;E"},
    /* Mercator_1SP is chosen in code (it depends on the scale factor). */
    {"Krovak", 54, "Krovak",
     "p2=v:scale_factor;A:azimuth;p8=c:0;p9=d:pseudo_standard_parallel_1;"
     "p10=c:1;p11=c:1"},
    {"Polar_Stereographic", 6, "Polar Stereographic", "O"},
    {"Polyconic", 7, "Polyconic", "O"},
    {"Equidistant_Conic", 8, "Equidistant Conic",
     "p2=d:standard_parallel_1;A:standard_parallel_2;p8=c:1"},
    {"Transverse_Mercator", 9, "Transverse Mercator", "T:1"},
    {"Stereographic", 50, "Stereographic (Extended)",
     "p2=v:scale_factor:1;O"},
    {"Lambert_Azimuthal_Equal_Area", 11, "Lambert Azimuthal Equal-area",
     "p4=d:longitude_of_center;p5=d:latitude_of_center;E"},
    {"Azimuthal_Equidistant", 12, "Azimuthal Equidistant",
     "p4=d:longitude_of_center;p5=d:latitude_of_center;E"},
    {"Gnomonic", 13, "Gnomonic", "O"},
    {"Orthographic", 14, "Orthographic", "O"},
    {"Sinusoidal", 16, "Sinusoidal", "M:longitude_of_center"},
    {"Equirectangular", 17, "Equirectangular", "O"},
    {"Miller_Cylindrical", 18, "Miller Cylindrical", "M:longitude_of_center"},
    {"VanDerGrinten", 19, "Van der Grinten", "M:central_meridian"},
    /* Hotine_Oblique_Mercator is chosen in code (rectified grid angle). */
    {"Hotine_Oblique_Mercator_Azimuth_Center", 64,
     "Hotine Oblique Mercator Azimuth Center",
     "p2=v:scale_factor:1;A:azimuth;p12=c:1"},
    {"Robinson", 24, "Robinson", "M:longitude_of_center"},
    {"Mollweide", 28, "Mollweide", "M:central_meridian"},
    {"Eckert_I", 42, "Eckert I", "M:central_meridian"},
    {"Eckert_II", 41, "Eckert II", "M:central_meridian"},
    {"Eckert_III", 40, "Eckert III", "M:central_meridian"},
    {"Eckert_IV", 39, "Eckert IV", "M:central_meridian"},
    {"Eckert_V", 38, "Eckert V", "M:central_meridian"},
    {"Eckert_VI", 37, "Eckert VI", "M:central_meridian"},
    {"Gall_Stereographic", 43, "Gall Stereographic", "M:central_meridian"},
    {"Cassini_Soldner", 51, "Cassini", "O"},
    {"Two_Point_Equidistant", 52, "Two_Point_Equidistant", "P"},
    {"Bonne", 49, "Bonne", "p2=d:standard_parallel_1;M:central_meridian"},
    {"Loximuthal", 48, "Loximuthal",
     "p4=d:central_meridian;p5=d:central_parallel;E"},
    {"Quartic_Authalic", 47, "Quartic Authalic", "M:central_meridian"},
    {"Winkel_I", 45, "Winkel I",
     "p2=d:standard_parallel_1;M:central_meridian"},
    {"Winkel_II", 46, "Winkel II",
     "p2=d:standard_parallel_1;M:central_meridian"},
    {"Behrmann", 44, "Behrmann", "M:central_meridian"},
    {"Equidistant_Cylindrical", 35, "Equidistant_Cylindrical",
     "p2=d:standard_parallel_1;M:central_meridian"},
    {"Double_Stereographic", 55, "Double_Stereographic",
     "p2=v:scale_factor:1;O"},
    {"Aitoff", 56, "Aitoff", "M:central_meridian"},
    {"Craster_Parabolic", 57, "Craster_Parabolic", "M:central_meridian"},
    {"Cylindrical_Equal_Area", 58, "Cylindrical_Equal_Area",
     "p2=d:standard_parallel_1;M:central_meridian"},
    {"Flat_Polar_Quartic", 59, "Flat_Polar_Quartic", "M:central_meridian"},
    {"Times", 60, "Times", "M:central_meridian"},
    {"Winkel_Tripel", 61, "Winkel_Tripel",
     "p2=d:standard_parallel_1;M:central_meridian"},
    {"Hammer_Aitoff", 62, "Hammer_Aitoff", "M:central_meridian"},
    {"Vertical_Near_Side_Perspective", 63, "Vertical_Near_Side_Perspective",
     "p2=v:Height;p4=d:longitude_of_center:75;p5=d:latitude_of_center:40;E"},
    {"Hotine_Oblique_Mercator_Two_Point_Center", 65,
     "Hotine_Oblique_Mercator_Two_Point_Center",
     "p2=v:scale_factor:1;p5=d:latitude_of_center:40;P"},
    {"Hotine_Oblique_Mercator_Two_Point_Natural_Origin", 66,
     "Hotine_Oblique_Mercator_Two_Point_Natural_Origin",
     "p2=v:scale_factor:1;p5=d:latitude_of_center:40;P"},
    {"Transverse_Mercator_South_Orientated", 71,
     "Transverse Mercator (South Orientated)", "T:1"},
};

/* The groups spelled out as plain steps. */
std::string ExpandGroup(const std::string &osStep)
{
    const std::string osE = "p6=v:false_easting;p7=v:false_northing";
    if (osStep == "E")
        return osE;
    if (osStep == "O")
        return "p4=d:central_meridian;p5=d:latitude_of_origin;" + osE;
    if (osStep == "P")
        return osE + ";p8=d:longitude_of_point_1;p9=d:latitude_of_point_1;"
                     "p10=d:longitude_of_point_2:60;"
                     "p11=d:latitude_of_point_2:60";
    if (osStep.compare(0, 2, "M:") == 0)
        return "p4=d:" + osStep.substr(2) + ";" + osE;
    if (osStep.compare(0, 2, "T:") == 0)
        return "p2=v:scale_factor:" + osStep.substr(2) +
               ";p4=d:central_meridian;p5=d:latitude_of_origin;" + osE;
    if (osStep.compare(0, 2, "A:") == 0)
        return "p3=d:" + osStep.substr(2) +
               ";p4=d:longitude_of_center;p5=d:latitude_of_center;" + osE;
    return osStep;
}

void ApplyRecipe(const ZEKSpatialReference &oSRS, const char *pszRecipe,
                 Eprj_ProParameters &sPro)
{
    const QOXStringList aosSteps(
        QSLTokenizeString2(pszRecipe, ";", 0), TRUE);
    for (int i = 0; i < aosSteps.size(); i++)
    {
        const std::string osExpanded = ExpandGroup(aosSteps[i]);
        if (osExpanded != aosSteps[i])
        {
            ApplyRecipe(oSRS, osExpanded.c_str(), sPro);
            continue;
        }
        /* pN=k:name[:default] */
        const char *pszStep = aosSteps[i];
        if (pszStep[0] != 'p')
            continue;
        const int iParam = atoi(pszStep + 1);
        const char *pszEq = strchr(pszStep, '=');
        if (pszEq == nullptr || iParam < 0 || iParam > 14 ||
            strlen(pszEq) < 3)
            continue;
        const char chKind = pszEq[1];
        const std::string osRest = pszEq + 3;
        if (chKind == 'c')
        {
            sPro.proParams[iParam] = QOXAtof(osRest.c_str());
            continue;
        }
        std::string osName = osRest;
        double dfDefault = 0.0;
        const size_t nColon = osRest.find(':');
        if (nColon != std::string::npos)
        {
            osName = osRest.substr(0, nColon);
            dfDefault = QOXAtof(osRest.c_str() + nColon + 1);
        }
        const double dfValue = oSRS.GetProjParm(osName.c_str(), dfDefault);
        sPro.proParams[iParam] = chKind == 'd' ? dfValue * HFA_D2R : dfValue;
    }
}

}  // namespace

/************************************************************************/
/*                           ReadSpatialRef                             */
/************************************************************************/

QOXErr HFADataset::ReadSpatialRef()
{
    const Eprj_Datum *psDatum = HFAGetDatum(hHFA);
    const Eprj_ProParameters *psPro = HFAGetProParameters(hHFA);
    const Eprj_MapInfo *psMapInfo = HFAGetMapInfo(hHFA);

    HFAEntry *poMapInformation = nullptr;
    if (psMapInfo == nullptr && hHFA->nBandCount > 0)
        poMapInformation =
            hHFA->papoBands[0]->poNode->GetNamedChild("MapInformation");

    m_oSRS.Clear();

    if (psMapInfo == nullptr && poMapInformation == nullptr)
        return QE_None;

    if ((psDatum == nullptr || IsUnknownName(psDatum->datumname)) &&
        (psPro == nullptr || IsUnknownName(psPro->proName)) &&
        (psMapInfo != nullptr && IsUnknownName(psMapInfo->proName)) &&
        (psPro == nullptr || psPro->proZone == 0))
        return QE_None;

    /* The conversion may fill a missing spheroid axis: work on a copy. */
    Eprj_ProParameters sPro;
    Eprj_ProParameters *psProCopy = nullptr;
    if (psPro != nullptr)
    {
        sPro = *psPro;
        psProCopy = &sPro;
    }
    std::unique_ptr<ZEKSpatialReference> poSRS(HFAProjectionToSpatialRef(
        psDatum, psProCopy, psMapInfo, poMapInformation));
    if (poSRS != nullptr)
        m_oSRS = *poSRS;

    /* A reference that carries an authority code is taken as it is. */
    const bool bHasAuthority =
        poSRS != nullptr && poSRS->GetAuthorityCode(nullptr) != nullptr;
    if (!bHasAuthority)
    {
        char *pszPE = HFAGetPEString(hHFA);
        if (pszPE != nullptr && pszPE[0] != '\0')
        {
            ZEKSpatialReference oSRSFromPE;
            oSRSFromPE.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
            if (oSRSFromPE.importFromWkt(pszPE) == ZEKERR_NONE)
            {
                m_oSRS = oSRSFromPE;
                double adfFromRecords[7] = {0, 0, 0, 0, 0, 0, 0};
                double adfFromPE[7] = {0, 0, 0, 0, 0, 0, 0};
                if (poSRS != nullptr &&
                    poSRS->GetTOWGS84(adfFromRecords, 7) == ZEKERR_NONE &&
                    oSRSFromPE.GetTOWGS84(adfFromPE, 7) != ZEKERR_NONE)
                {
                    m_oSRS.SetTOWGS84(adfFromRecords[0], adfFromRecords[1],
                                      adfFromRecords[2], adfFromRecords[3],
                                      adfFromRecords[4], adfFromRecords[5],
                                      adfFromRecords[6]);
                }
            }
        }
        VUQFree(pszPE);
    }

    return m_oSRS.IsEmpty() ? QE_Failure : QE_None;
}

/************************************************************************/
/*                       HFAStorePEStringIfNeeded                       */
/************************************************************************/

bool HFAStorePEStringIfNeeded(const ZEKSpatialReference *poSRS,
                              HFAHandle hHFA)
{
    if (poSRS == nullptr || hHFA == nullptr)
        return false;

    std::string osGeogName;
    if (const char *psz = poSRS->GetAttrValue("GEOGCS"))
        osGeogName = psz;
    if (osGeogName.size() > 4 && osGeogName.compare(0, 4, "GCS_") == 0)
        osGeogName = osGeogName.substr(4);
    std::string osDatumName;
    if (const char *psz = poSRS->GetAttrValue("DATUM"))
        osDatumName = psz;
    if (osDatumName.size() > 2 && osDatumName.compare(0, 2, "D_") == 0)
        osDatumName = osDatumName.substr(2);

    auto Normalise = [](std::string os)
    {
        for (char &ch : os)
        {
            if (ch == ' ')
                ch = '_';
            ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
        }
        return os;
    };

    bool bNeeded = Normalise(osGeogName) != Normalise(osDatumName);

    if (!bNeeded)
    {
        const char *pszPrimem = poSRS->GetAttrValue("PRIMEM");
        bNeeded = pszPrimem != nullptr && !EQUAL(pszPrimem, "Greenwich");
    }
    if (!bNeeded)
    {
        const ZEK_SRSNode *poUnit = poSRS->GetAttrNode("GEOGCS|UNIT");
        bNeeded = poUnit != nullptr && poUnit->GetChildCount() > 0 &&
                  !EQUAL(poUnit->GetChild(0)->GetValue(), "Degree");
    }
    if (!bNeeded)
    {
        const char *pszUnit = poSRS->GetAttrValue("UNIT");
        if (pszUnit != nullptr)
        {
            bool bFound = false;
            double dfFactor = 0.0;
            for (int i = 0; HFAGetLinearUnitRow(i, &dfFactor) != nullptr; i++)
            {
                if (EQUAL(pszUnit, HFAGetLinearUnitRow(i, &dfFactor)))
                {
                    bFound = true;
                    break;
                }
            }
            bNeeded = !bFound;
        }
    }
    if (!bNeeded)
    {
        const int nGCS = poSRS->GetEPSGGeogCS();
        bNeeded = (nGCS == 4326 && !EQUAL(osDatumName.c_str(), "WGS_84")) ||
                  (nGCS == 4322 && !EQUAL(osDatumName.c_str(), "WGS_72")) ||
                  (nGCS == 4267 &&
                   !EQUAL(osDatumName.c_str(), "North_America_1927")) ||
                  (nGCS == 4269 &&
                   !EQUAL(osDatumName.c_str(), "North_America_1983"));
    }

    if (!bNeeded)
        return false;

    ZEKSpatialReference oSRSForESRI(*poSRS);
    oSRSForESRI.morphToESRI();
    char *pszWKT = nullptr;
    oSRSForESRI.exportToWkt(&pszWKT);
    HFASetPEString(hHFA, pszWKT != nullptr ? pszWKT : "");
    VUQFree(pszWKT);
    return true;
}

/************************************************************************/
/*                          HFAClearProjection                          */
/************************************************************************/

void HFAClearProjection(HFAHandle hHFA)
{
    if (hHFA == nullptr)
        return;
    for (int iBand = 0; iBand < hHFA->nBandCount; iBand++)
    {
        HFAEntry *poProjection =
            hHFA->papoBands[iBand]->poNode->GetNamedChild("Projection");
        if (poProjection == nullptr)
            continue;
        poProjection->MarkDirty();
        poProjection->SetIntField("proType", 0);
        poProjection->SetIntField("proNumber", 0);
        poProjection->SetStringField("proExeName", "");
        poProjection->SetStringField("proName", "");
        poProjection->SetIntField("proZone", 0);
        for (int i = 0; i < 15; i++)
        {
            char szField[32];
            QOXsnprintf(szField, sizeof(szField), "proParams[%d]", i);
            poProjection->SetDoubleField(szField, 0.0);
        }
        poProjection->SetStringField("proSpheroid.sphereName", "");
        poProjection->SetDoubleField("proSpheroid.a", 0.0);
        poProjection->SetDoubleField("proSpheroid.b", 0.0);
        poProjection->SetDoubleField("proSpheroid.eSquared", 0.0);
        poProjection->SetDoubleField("proSpheroid.radius", 0.0);

        if (HFAEntry *poDatum = poProjection->GetNamedChild("Datum"))
        {
            poDatum->MarkDirty();
            poDatum->SetStringField("datumname", "");
            poDatum->SetIntField("type", 0);
            for (int i = 0; i < 7; i++)
            {
                char szField[32];
                QOXsnprintf(szField, sizeof(szField), "params[%d]", i);
                poDatum->SetDoubleField(szField, 0.0);
            }
            poDatum->SetStringField("gridname", "");
        }
        poProjection->WriteToFile();
    }

    char *pszPE = HFAGetPEString(hHFA);
    if (pszPE != nullptr && pszPE[0] != '\0')
        HFASetPEString(hHFA, "");
    VUQFree(pszPE);
}

/************************************************************************/
/*                         WriteGeoreferencing                          */
/************************************************************************/

QOXErr HFADataset::WriteGeoreferencing()
{
    bGeoDirty = false;

    Eprj_Datum sDatum;
    Eprj_ProParameters sPro;
    Eprj_MapInfo sMapInfo;
    memset(&sDatum, 0, sizeof(sDatum));
    memset(&sPro, 0, sizeof(sPro));
    memset(&sMapInfo, 0, sizeof(sMapInfo));
    char szEmpty[1] = {'\0'};
    sDatum.datumname = szEmpty;
    sDatum.gridname = szEmpty;
    sPro.proExeName = szEmpty;
    sPro.proName = szEmpty;
    sPro.proSpheroid.sphereName = szEmpty;
    sMapInfo.proName = szEmpty;
    sMapInfo.units = szEmpty;

    bool bPEStringStored = false;
    bool bProFilled = false;
    const bool bHaveSRS = !m_oSRS.IsEmpty();

    std::string osDatumName;
    std::string osSphereName;
    std::string osGridName;
    std::unique_ptr<ZEKSpatialReference> poGeogSRS;
    if (bHaveSRS)
        poGeogSRS.reset(m_oSRS.CloneGeogCS());

    if (poGeogSRS != nullptr)
    {
        if (const char *psz = m_oSRS.GetAttrValue("GEOGCS|DATUM"))
            osDatumName = psz;
        if (const char *pszImagine =
                HFAGetImagineDatumName(osDatumName.c_str()))
            osDatumName = pszImagine;

        switch (m_oSRS.GetEPSGGeogCS())
        {
            case 4267:
                osDatumName = "NAD27";
                break;
            case 4269:
                osDatumName = "NAD83";
                break;
            case 4283:
                osDatumName = "GDA94";
                break;
            case 4322:
                osDatumName = "WGS 1972";
                break;
            case 4326:
                osDatumName = "WGS 84";
                break;
            case 4284:
                osDatumName = "Pulkovo 1942";
                break;
            default:
                break;
        }

        double adfTOWGS84[7] = {0, 0, 0, 0, 0, 0, 0};
        if (poGeogSRS->GetTOWGS84(adfTOWGS84, 7) == ZEKERR_NONE)
        {
            sDatum.type = EPRJ_DATUM_PARAMETRIC;
            sDatum.params[0] = adfTOWGS84[0];
            sDatum.params[1] = adfTOWGS84[1];
            sDatum.params[2] = adfTOWGS84[2];
            sDatum.params[3] = -adfTOWGS84[3] * 4.84813681109536e-6;
            sDatum.params[4] = -adfTOWGS84[4] * 4.84813681109536e-6;
            sDatum.params[5] = -adfTOWGS84[5] * 4.84813681109536e-6;
            sDatum.params[6] = adfTOWGS84[6] * 1e-6;
        }
        else if (EQUAL(osDatumName.c_str(), "NAD27"))
        {
            sDatum.type = EPRJ_DATUM_GRID;
            osGridName = "nadcon.dat";
        }
        else
        {
            sDatum.type = EPRJ_DATUM_PARAMETRIC;
        }

        bPEStringStored = HFAStorePEStringIfNeeded(&m_oSRS, hHFA);

        if (const char *psz = m_oSRS.GetAttrValue("GEOGCS|DATUM|SPHEROID"))
            osSphereName = psz;
        const double dfA = m_oSRS.GetSemiMajor();
        const double dfB = m_oSRS.GetSemiMinor();
        sPro.proSpheroid.a = dfA;
        sPro.proSpheroid.b = dfB;
        sPro.proSpheroid.radius = dfA;
        const double dfA2 = dfA * dfA;
        sPro.proSpheroid.eSquared = dfA2 == 0.0 ? 0.0 : (dfA2 - dfB * dfB) / dfA2;
    }
    sDatum.datumname = const_cast<char *>(osDatumName.c_str());
    sDatum.gridname = const_cast<char *>(osGridName.c_str());
    sPro.proSpheroid.sphereName = const_cast<char *>(osSphereName.c_str());

    const char *pszProjName =
        bHaveSRS ? m_oSRS.GetAttrValue("PROJCS|PROJECTION") : nullptr;

    auto StoreForcedPE = [&]()
    {
        char *pszWKT = nullptr;
        const char *const apszOptions[] = {"FORMAT=WKT1_ESRI", nullptr};
        m_oSRS.exportToWkt(&pszWKT, apszOptions);
        HFASetPEString(hHFA, pszWKT != nullptr ? pszWKT : "");
        VUQFree(pszWKT);
        bPEStringStored = true;
    };

    int bNorth = TRUE;
    int nUTMZone = 0;
    if (bHaveSRS)
        nUTMZone = m_oSRS.GetUTMZone(&bNorth);
    std::string osProName;
    std::string osProExeName;

    if (bForceToPEString && !bPEStringStored)
    {
        StoreForcedPE();
    }
    else if (pszProjName == nullptr)
    {
        if (bHaveSRS && m_oSRS.IsGeographic())
        {
            sPro.proNumber = 0;
            osProName = "Geographic (Lat/Lon)";
            bProFilled = true;
        }
    }
    else if (!bIgnoreUTM && nUTMZone != 0)
    {
        sPro.proNumber = 1;
        osProName = "UTM";
        sPro.proZone = nUTMZone;
        sPro.proParams[3] = bNorth ? 1.0 : -1.0;
        bProFilled = true;
    }
    else if (EQUAL(pszProjName, "Mercator_1SP"))
    {
        if (m_oSRS.GetProjParm("scale_factor", 0.0) == 1.0)
        {
            sPro.proNumber = 5;
            osProName = "Mercator";
            ApplyRecipe(m_oSRS, "O", sPro);
        }
        else
        {
            sPro.proNumber = 69;
            osProName = "Mercator (Variant A)";
            ApplyRecipe(m_oSRS, "T:0", sPro);
        }
        bProFilled = true;
    }
    else if (EQUAL(pszProjName, "Hotine_Oblique_Mercator"))
    {
        if (m_oSRS.GetProjParm("rectified_grid_angle", 0.0) != 0.0)
        {
            sPro.proNumber = 70;
            osProName = "Hotine Oblique Mercator (Variant A)";
            ApplyRecipe(m_oSRS,
                        "p2=v:scale_factor:1;A:azimuth;"
                        "p8=d:rectified_grid_angle",
                        sPro);
        }
        else
        {
            sPro.proNumber = 20;
            osProName = "Oblique Mercator (Hotine)";
            ApplyRecipe(m_oSRS, "p2=v:scale_factor:1;A:azimuth;p12=c:1",
                        sPro);
        }
        bProFilled = true;
    }
    else if (EQUAL(pszProjName, "New_Zealand_Map_Grid"))
    {
        sPro.proType = EPRJ_EXTERNAL;
        sPro.proNumber = 0;
        osProExeName = "nzmg";
        osProName = "New Zealand Map Grid";
        sPro.proZone = 0;
        bProFilled = true;
    }
    else
    {
        const HFAProjectionRecipe *psRecipe = nullptr;
        for (const auto &sRecipe : asRecipes)
        {
            if (EQUAL(pszProjName, sRecipe.pszWKTName))
            {
                psRecipe = &sRecipe;
                break;
            }
        }
        if (psRecipe != nullptr)
        {
            sPro.proNumber = psRecipe->nProNumber;
            osProName = psRecipe->pszProName;
            ApplyRecipe(m_oSRS, psRecipe->pszRecipe, sPro);
            bProFilled = true;
        }
        else if (!m_oSRS.IsProjected() && !m_oSRS.IsGeographic())
        {
            QOXError(QE_Warning, QOXE_Unsupported,
                     "Projection %s not supported for translation to "
                     "Imagine.",
                     pszProjName);
        }
        else if (!bPEStringStored)
        {
            StoreForcedPE();
        }
    }
    sPro.proName = const_cast<char *>(osProName.c_str());
    sPro.proExeName = const_cast<char *>(osProExeName.c_str());

    /* Map information. */
    std::string osMapProName = "Unknown";
    if (bHaveSRS && m_oSRS.GetAttrValue("PROJCS") != nullptr)
        osMapProName = m_oSRS.GetAttrValue("PROJCS");
    else if (bHaveSRS && bProFilled)
        osMapProName = osProName;
    sMapInfo.proName = const_cast<char *>(osMapProName.c_str());
    sMapInfo.upperLeftCenter.x = adfGeoTransform[0] + adfGeoTransform[1] * 0.5;
    sMapInfo.upperLeftCenter.y = adfGeoTransform[3] + adfGeoTransform[5] * 0.5;
    sMapInfo.lowerRightCenter.x =
        adfGeoTransform[0] + adfGeoTransform[1] * (GetRasterXSize() - 0.5);
    sMapInfo.lowerRightCenter.y =
        adfGeoTransform[3] + adfGeoTransform[5] * (GetRasterYSize() - 0.5);
    sMapInfo.pixelSize.width = std::abs(adfGeoTransform[1]);
    sMapInfo.pixelSize.height = std::abs(adfGeoTransform[5]);

    std::string osUnits = "meters";
    if (bHaveSRS)
    {
        if (m_oSRS.IsGeographic())
        {
            osUnits = "dd";
        }
        else
        {
            const char *pszUnitName = nullptr;
            const double dfFactor = m_oSRS.GetLinearUnits(&pszUnitName);
            if (dfFactor != 1.0)
            {
                int iBest = -1;
                double dfBestDist = 100.0;
                double dfRowFactor = 0.0;
                for (int i = 0;
                     HFAGetLinearUnitRow(i, &dfRowFactor) != nullptr; i++)
                {
                    const double dfDist = std::abs(dfRowFactor - dfFactor);
                    if (dfDist < dfBestDist)
                    {
                        dfBestDist = dfDist;
                        iBest = i;
                    }
                }
                if (iBest == -1 || std::abs(dfBestDist / dfFactor) > 1e-4)
                {
                    QOXError(QE_Warning, QOXE_Unsupported,
                             "Unable to identify Erdas units matching "
                             "%s/%gm, output units will be wrong.",
                             pszUnitName ? pszUnitName : "", dfFactor);
                }
                else
                {
                    osUnits = HFAGetLinearUnitRow(iBest, nullptr);
                }
                sPro.proParams[6] *= dfFactor;
                sPro.proParams[7] *= dfFactor;
            }
        }
    }
    sMapInfo.units = const_cast<char *>(osUnits.c_str());

    if (adfGeoTransform[2] != 0.0 || adfGeoTransform[4] != 0.0)
        HFASetGeoTransform(hHFA, sMapInfo.proName, sMapInfo.units,
                           adfGeoTransform);
    else
        HFASetMapInfo(hHFA, &sMapInfo);

    if (bHaveSRS && bProFilled)
    {
        HFASetProParameters(hHFA, &sPro);
        HFASetDatum(hHFA, &sDatum);
        if (!bPEStringStored)
            HFASetPEString(hHFA, "");
    }
    else if (!bPEStringStored)
    {
        HFAClearProjection(hHFA);
    }

    return QE_None;
}
