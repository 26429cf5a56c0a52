/*
 * gt_wkt_srs.cpp: turning the GeoKeys of a TIFF directory, as libgeotiff
 * normalises them, into a spatial reference.
 *
 * libgeotiff resolves EPSG names through PROJ; what its definition record
 * does not carry (citations, vertical keys, epochs) is read from the key
 * directory here.
 */
#include "gt_wkt_srs.h"
#include "gt_citation.h"
#include "vuqtiff.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "zek_proj_p.h"
#include "zek_srs_api.h"

#include <geokeys.h>
#include <geovalues.h>
#include <proj.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace
{

constexpr int ProjLinearUnitsInterpretCorrectGeoKey = 3059;


double DegToRad()
{
    return QOXAtof("0.0174532925199433");
}

bool KeyGetASCII(GTIF *hGTIF, geokey_t key, std::string &osOut,
                 int nBufSize)
{
    std::string osBuf(static_cast<size_t>(nBufSize), '\0');
    if (GTIFKeyGetASCII(hGTIF, key, &osBuf[0], nBufSize) <= 0)
        return false;
    osOut = osBuf.c_str();
    return true;
}

short KeyGetShort(GTIF *hGTIF, geokey_t key)
{
    unsigned short nVal = 0;
    if (GTIFKeyGetSHORT(hGTIF, key, &nVal, 0, 1) != 1)
        return 0;
    return static_cast<short>(nVal);
}

/* Name of an EPSG object through libgeotiff's PROJ-backed lookups. */
template <class F> std::string EPSGName(F fn)
{
    char *pszName = nullptr;
    std::string osName;
    if (fn(&pszName) && pszName != nullptr)
        osName = pszName;
    if (pszName != nullptr)
        GTIFFreeMemory(pszName);
    return osName;
}

void SetLinearUnitsFromCode(GTIF *hGTIF, ZEKSpatialReference &oSRS,
                            const GTIFDefn *psDefn, const char *pszTarget)
{
    void *ctx = GTIFGetPROJContext(hGTIF, TRUE, nullptr);
    const std::string osName =
        psDefn->UOMLength != KvUserDefined
            ? EPSGName([&](char **ppsz)
                       {
                           return GTIFGetUOMLengthInfoEx(
                               ctx, psDefn->UOMLength, ppsz, nullptr);
                       })
            : std::string();
    if (!osName.empty())
    {
        oSRS.SetTargetLinearUnits(pszTarget, osName.c_str(),
                                  psDefn->UOMLengthInMeters, "EPSG",
                                  QOXSPrintf("%d", psDefn->UOMLength));
    }
    else
    {
        oSRS.SetTargetLinearUnits(pszTarget, "unknown",
                                  psDefn->UOMLengthInMeters);
    }
}

/* A vertical CS built from its datum and unit codes. */
void FillManualVerticalCS(ZEKSpatialReference &oSRS,
                          const std::string &osVertName, int nDatum,
                          int nUnit)
{
    oSRS.SetNode("COMPD_CS|VERT_CS", osVertName.c_str());
    std::string osDatumName = "unknown";
    if (nDatum > 0 && nDatum != KvUserDefined)
    {
        PJ_CONTEXT *ctx = ZSRGetThreadProjContext();
        PJ *datum = proj_create_from_database(
            ctx, "EPSG", QOXSPrintf("%d", nDatum), PJ_CATEGORY_DATUM, false,
            nullptr);
        if (datum != nullptr)
        {
            const char *pszName = proj_get_name(datum);
            if (pszName != nullptr)
                osDatumName = pszName;
            proj_destroy(datum);
        }
    }
    oSRS.SetNode("COMPD_CS|VERT_CS|VERT_DATUM", osDatumName.c_str());
    ZEK_SRSNode *poDatum = oSRS.GetAttrNode("COMPD_CS|VERT_CS|VERT_DATUM");
    if (poDatum != nullptr)
        poDatum->AddChild(new ZEK_SRSNode("2005"));
    if (nDatum > 0 && nDatum != KvUserDefined)
        oSRS.SetAuthority("COMPD_CS|VERT_CS|VERT_DATUM", "EPSG", nDatum);

    if (nUnit <= 0 || nUnit == KvUserDefined || nUnit == 9001)
    {
        oSRS.SetNode("COMPD_CS|VERT_CS|UNIT", "metre");
        ZEK_SRSNode *poUnit = oSRS.GetAttrNode("COMPD_CS|VERT_CS|UNIT");
        if (poUnit != nullptr)
            poUnit->AddChild(new ZEK_SRSNode("1.0"));
        nUnit = 9001;
    }
    else
    {
        const char *pszName = nullptr;
        double dfFactor = 0;
        if (proj_uom_get_info_from_database(
                ZSRGetThreadProjContext(), "EPSG", QOXSPrintf("%d", nUnit),
                &pszName, &dfFactor, nullptr))
        {
            oSRS.SetNode("COMPD_CS|VERT_CS|UNIT", pszName);
            ZEK_SRSNode *poUnit = oSRS.GetAttrNode("COMPD_CS|VERT_CS|UNIT");
            if (poUnit != nullptr)
                poUnit->AddChild(
                    new ZEK_SRSNode(QOXSPrintf("%.16g", dfFactor)));
        }
    }
    oSRS.SetAuthority("COMPD_CS|VERT_CS|UNIT", "EPSG", nUnit);
    oSRS.SetNode("COMPD_CS|VERT_CS|AXIS", "Up");
    ZEK_SRSNode *poAxis = oSRS.GetAttrNode("COMPD_CS|VERT_CS|AXIS");
    if (poAxis != nullptr)
        poAxis->AddChild(new ZEK_SRSNode("UP"));
}

const char *const pszMercAuxSphereProj4 =
    "+proj=merc +a=6378137 +b=6378137 +lat_ts=0.0 +lon_0=0.0 +x_0=0.0 "
    "+y_0=0 +k=1.0 +units=m +nadgrids=@null +wktext  +no_defs";

std::string CompoundName(GTIF *hGTIF, const std::string &osHorizName,
                         const std::string &osVertName)
{
    std::string osCitation;
    if (KeyGetASCII(hGTIF, GTCitationGeoKey, osCitation, 512) &&
        osCitation.find(" = ") == std::string::npos)
        return osCitation;
    return osHorizName + " + " + osVertName;
}

std::string VerticalName(GTIF *hGTIF)
{
    std::string osName;
    if (!KeyGetASCII(hGTIF, VerticalCitationGeoKey, osName, 2048))
        return "unknown";
    if (STARTS_WITH_CI(osName.c_str(), "VCS Name = "))
    {
        osName = osName.substr(11);
        const size_t nBar = osName.find('|');
        if (nBar != std::string::npos)
            osName.resize(nBar);
    }
    return osName;
}

/* Model types other than projected, geographic and geocentric. */
ZEKSpatialReference *OtherModel(GTIF *hGTIF, ZEKSpatialReference &oSRS,
                                GTIFDefn *psDefn)
{
    std::string osPCSCit;
    if (KeyGetASCII(hGTIF, PCSCitationGeoKey, osPCSCit, 2400))
    {
        const char *pszMarker = "ESRI PE String = ";
        const size_t nPos = osPCSCit.find(pszMarker);
        if (nPos != std::string::npos)
        {
            const std::string osWKT = osPCSCit.substr(strlen(pszMarker));
            oSRS.importFromWkt(osWKT.c_str());
            if (osWKT.find(
                    "PROJCS[\"WGS_1984_Web_Mercator_Auxiliary_Sphere\"") !=
                std::string::npos)
                oSRS.SetExtension("PROJCS", "PROJ4", pszMercAuxSphereProj4);
            return oSRS.Clone();
        }
    }
    int anVersion[3] = {0, 0, 0};
    int nKeyCount = 0;
    GTIFDirectoryInfo(hGTIF, anVersion, &nKeyCount);
    if (nKeyCount <= 0)
        return oSRS.Clone();

    std::string osName = "unnamed";
    std::string osCit;
    if (KeyGetASCII(hGTIF, GTCitationGeoKey, osCit, 300) ||
        KeyGetASCII(hGTIF, GeogCitationGeoKey, osCit, 300))
        osName = osCit;
    if (osName.find("IMAGINE GeoTIFF") != std::string::npos)
    {
        const size_t nDollar = osName.rfind('$');
        if (nDollar != std::string::npos)
        {
            size_t nStart = nDollar + 1;
            if (nStart < osName.size() && osName[nStart] == '\n')
                ++nStart;
            osName = osName.substr(nStart);
        }
        for (auto &c : osName)
            if (c == '\n')
                c = ' ';
    }
    oSRS.SetLocalCS(osName.c_str());
    SetLinearUnitsFromCode(hGTIF, oSRS, psDefn, nullptr);

    const short nVertUnits = KeyGetShort(hGTIF, VerticalUnitsGeoKey);
    if (nVertUnits != 0)
    {
        const std::string osVertName = VerticalName(hGTIF);
        const char *pszHoriz = oSRS.GetName();
        const std::string osHoriz = pszHoriz ? pszHoriz : "unnamed";
        std::unique_ptr<ZEK_SRSNode> poHoriz(oSRS.GetRoot()->Clone());
        oSRS.Clear();
        oSRS.SetNode("COMPD_CS",
                     CompoundName(hGTIF, osHoriz, osVertName).c_str());
        oSRS.GetRoot()->AddChild(poHoriz.release());
        FillManualVerticalCS(oSRS, osVertName,
                             KeyGetShort(hGTIF, VerticalDatumGeoKey),
                             nVertUnits);
    }
    return oSRS.Clone();
}

}  // namespace

ZEKSpatialReference *GTIFGetSpatialRefFromDefn(GTIF *hGTIF, GTIFDefn *psDefn)
{
    LibgeotiffOneTimeInit();
    void *ctx = GTIFGetPROJContext(hGTIF, TRUE, nullptr);

    ZEKSpatialReference oSRS;
    oSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);

    if (psDefn->Model == KvUserDefined && psDefn->PCS != KvUserDefined)
        psDefn->Model = ModelTypeProjected;

    /* Vertical keys, with the GeoTIFF 1.0 code shuffles. */
    int nVertCS = KeyGetShort(hGTIF, VerticalCSTypeGeoKey);
    int nVertDatum = KeyGetShort(hGTIF, VerticalDatumGeoKey);
    int nVertUnits = KeyGetShort(hGTIF, VerticalUnitsGeoKey);
    if (nVertCS != 0 || nVertDatum != 0 || nVertUnits != 0)
    {
        int anVersion[3] = {0, 0, 0};
        int nKeyCount = 0;
        GTIFDirectoryInfo(hGTIF, anVersion, &nKeyCount);
        if (anVersion[0] == 1 && anVersion[1] == 1 && anVersion[2] == 0)
        {
            if (nVertCS >= 5101 && nVertCS <= 5112 && nVertDatum == 0)
            {
                nVertDatum = nVertCS;
                nVertCS += 600;
            }
            else if (nVertCS == 5171)
            {
                nVertDatum = 5171;
                nVertCS = 5773;
            }
        }
        if (nVertCS >= 5001 && nVertCS <= 5033 && nVertDatum == 0)
        {
            nVertDatum = nVertCS + 1000;
            nVertCS = 0;
        }
    }

    if (psDefn->Model != ModelTypeProjected &&
        psDefn->Model != ModelTypeGeographic &&
        psDefn->Model != ModelTypeGeocentric)
    {
        return OtherModel(hGTIF, oSRS, psDefn);
    }

    if (psDefn->Model == ModelTypeGeocentric)
    {
        std::string osName = "unnamed";
        std::string osCit;
        if (KeyGetASCII(hGTIF, GTCitationGeoKey, osCit, 300) ||
            KeyGetASCII(hGTIF, GeogCitationGeoKey, osCit, 300))
            osName = osCit;
        oSRS.SetGeocCS(osName.c_str());
        SetLinearUnitsFromCode(hGTIF, oSRS, psDefn, nullptr);
    }

    if (EQUAL(QOXGetConfigOption("GTIFF_LINEAR_UNITS", "DEFAULT"), "BROKEN") &&
        psDefn->Projection == KvUserDefined &&
        KeyGetShort(hGTIF, static_cast<geokey_t>(
                               ProjLinearUnitsInterpretCorrectGeoKey)) == 0 &&
        psDefn->nParms > 0)
    {
        for (int i = 0; i < psDefn->nParms && i < MAX_GTIF_PROJPARMS; ++i)
        {
            const int nId = psDefn->ProjParmId[i];
            if ((nId == ProjFalseEastingGeoKey ||
                 nId == ProjFalseNorthingGeoKey ||
                 nId == ProjFalseOriginEastingGeoKey ||
                 nId == ProjFalseOriginNorthingGeoKey ||
                 nId == ProjCenterEastingGeoKey ||
                 nId == ProjCenterNorthingGeoKey) &&
                psDefn->UOMLengthInMeters != 0 &&
                psDefn->UOMLengthInMeters != 1.0)
            {
                psDefn->ProjParm[i] /= psDefn->UOMLengthInMeters;
                QOXDebug("GTIFF",
                         "Converting geokey to accommodate old broken file "
                         "due to GTIFF_LINEAR_UNITS=BROKEN setting.");
            }
        }
    }

    bool bLinearUnitIsSet = false;
    if (psDefn->Model == ModelTypeProjected)
    {
        if (psDefn->PCS != KvUserDefined)
        {
            std::string osName = EPSGName(
                [&](char **ppsz)
                {
                    return GTIFGetPCSInfoEx(ctx, psDefn->PCS, ppsz, nullptr,
                                            nullptr, nullptr);
                });
            if (osName.empty())
                osName = "unnamed";
            oSRS.SetProjCS(osName.c_str());
            oSRS.SetLinearUnits("unknown", 1.0);
        }
        else
        {
            char szCTString[512] = {};
            bool bTryGT = true;
            if (GTIFKeyGetASCII(hGTIF, PCSCitationGeoKey, szCTString,
                                sizeof(szCTString)) > 0)
            {
                const bool bLUnits = STARTS_WITH_CI(szCTString, "LUnits = ");
                if (!GTIFApplyCitationToSpatialRef(
                        hGTIF, szCTString, sizeof(szCTString),
                        PCSCitationGeoKey, &oSRS, &bLinearUnitIsSet))
                {
                    if (!bLUnits)
                    {
                        oSRS.SetNode("PROJCS", szCTString);
                        oSRS.SetLinearUnits("unknown", 1.0);
                        bTryGT = false;
                    }
                }
                else
                    bTryGT = false;
            }
            if (bTryGT)
            {
                char szGT[512] = {};
                if (GTIFKeyGetASCII(hGTIF, GTCitationGeoKey, szGT,
                                    sizeof(szGT)) > 0)
                {
                    if (!GTIFApplyCitationToSpatialRef(
                            hGTIF, szGT, sizeof(szGT), GTCitationGeoKey,
                            &oSRS, &bLinearUnitIsSet))
                        oSRS.SetNode("PROJCS", szGT);
                }
                else
                {
                    oSRS.SetNode("PROJCS", "unnamed");
                }
                oSRS.SetLinearUnits("unknown", 1.0);
            }
        }

        if (GTIFCheckCitationStatePlaneUTM(hGTIF, psDefn, &oSRS,
                                           &bLinearUnitIsSet))
            return oSRS.Clone();

        char szGT[512] = {};
        if (GTIFKeyGetASCII(hGTIF, GTCitationGeoKey, szGT, sizeof(szGT)) > 0)
            GTIFApplyCitationToSpatialRef(hGTIF, szGT, sizeof(szGT),
                                          GTCitationGeoKey, &oSRS,
                                          &bLinearUnitIsSet);
    }

    /* Geographic part. */
    char *pszGeogName = nullptr;
    char *pszDatumName = nullptr;
    char *pszPMName = nullptr;
    char *pszSpheroidName = nullptr;
    char *pszAngularUnits = nullptr;
    {
        std::string osGCS = EPSGName(
            [&](char **ppsz)
            {
                return GTIFGetGCSInfoEx(ctx, psDefn->GCS, ppsz, nullptr,
                                        nullptr, nullptr);
            });
        if (!osGCS.empty())
            pszGeogName = QOXStrdup(osGCS.c_str());
        else
        {
            char szGCSName[512] = {};
            if (GTIFKeyGetASCII(hGTIF, GeogCitationGeoKey, szGCSName,
                                sizeof(szGCSName)) > 0)
            {
                GTIFGeogNamesFromCitation(szGCSName, sizeof(szGCSName),
                                          GeogCitationGeoKey, &pszGeogName,
                                          &pszDatumName, &pszPMName,
                                          &pszSpheroidName, &pszAngularUnits);
            }
        }
    }
    if (pszDatumName == nullptr)
    {
        const std::string os = EPSGName(
            [&](char **ppsz)
            { return GTIFGetDatumInfoEx(ctx, psDefn->Datum, ppsz, nullptr); });
        if (!os.empty())
            pszDatumName = QOXStrdup(os.c_str());
    }
    double dfSemiMajor = 0.0;
    double dfInvFlattening = 0.0;
    if (pszSpheroidName != nullptr)
    {
        GTIFKeyGetDOUBLE(hGTIF, GeogSemiMajorAxisGeoKey, &psDefn->SemiMajor, 0,
                         1);
        if (GTIFKeyGetDOUBLE(hGTIF, GeogInvFlatteningGeoKey, &dfInvFlattening,
                             0, 1) == 1 &&
            std::isinf(dfInvFlattening))
            dfInvFlattening = 0.0;
    }
    else
    {
        const std::string os = EPSGName(
            [&](char **ppsz)
            {
                return GTIFGetEllipsoidInfoEx(ctx, psDefn->Ellipsoid, ppsz,
                                              nullptr, nullptr);
            });
        if (!os.empty())
            pszSpheroidName = QOXStrdup(os.c_str());
    }
    dfSemiMajor = psDefn->SemiMajor;
    if (pszPMName != nullptr)
    {
        GTIFKeyGetDOUBLE(hGTIF, GeogPrimeMeridianLongGeoKey,
                         &psDefn->PMLongToGreenwich, 0, 1);
    }
    else
    {
        const std::string os = EPSGName(
            [&](char **ppsz)
            { return GTIFGetPMInfoEx(ctx, psDefn->PM, ppsz, nullptr); });
        if (!os.empty())
            pszPMName = QOXStrdup(os.c_str());
    }
    double dfAngleSize = 0;
    if (pszAngularUnits != nullptr &&
        GTIFKeyGetDOUBLE(hGTIF, GeogAngularUnitSizeGeoKey, &dfAngleSize, 0,
                         1) == 1)
    {
        psDefn->UOMAngleInDegrees = dfAngleSize / DegToRad();
    }
    else
    {
        VUQFree(pszAngularUnits);
        pszAngularUnits = nullptr;
        const std::string os = EPSGName(
            [&](char **ppsz)
            {
                return GTIFGetUOMAngleInfoEx(ctx, psDefn->UOMAngle, ppsz,
                                             nullptr);
            });
        pszAngularUnits = QOXStrdup(os.empty() ? "unknown" : os.c_str());
    }
    if (psDefn->UOMAngleInDegrees == 0)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "Invalid value for GeogAngularUnitSizeGeoKey.");
        psDefn->UOMAngleInDegrees = 1;
    }

    if (dfSemiMajor == 0.0)
    {
        VUQFree(pszSpheroidName);
        pszSpheroidName = QOXStrdup("unretrievable - using WGS84");
        dfSemiMajor = 6378137.0;
        dfInvFlattening = 298.257223563;
    }
    else if (dfInvFlattening == 0.0 &&
             psDefn->SemiMinor / psDefn->SemiMajor != 1.0)
    {
        dfInvFlattening = ZSRCalcInvFlattening(dfSemiMajor, psDefn->SemiMinor);
        if (std::fabs(dfSemiMajor - 6378137) < 1e-10 &&
            std::fabs(dfInvFlattening - 298.257223563) < 1e-10)
            dfInvFlattening = 298.257223563;
    }
    if (pszGeogName == nullptr || pszGeogName[0] == '\0')
    {
        VUQFree(pszGeogName);
        pszGeogName = QOXStrdup(pszDatumName ? pszDatumName : "unknown");
    }

    oSRS.SetGeogCS(pszGeogName, pszDatumName, pszSpheroidName, dfSemiMajor,
                   dfInvFlattening, pszPMName, psDefn->PMLongToGreenwich,
                   pszAngularUnits, psDefn->UOMAngleInDegrees * DegToRad());
    VUQFree(pszGeogName);
    VUQFree(pszDatumName);
    VUQFree(pszPMName);
    VUQFree(pszSpheroidName);
    VUQFree(pszAngularUnits);

    const char *pszSRSSource = QOXGetConfigOption("GTIFF_SRS_SOURCE", "");
    bool bGeogWarned = false;
    bool bSetDatumAuthorities = true;
    bool bIs3D = false;
    if (psDefn->GCS != KvUserDefined && psDefn->GCS > 0 &&
        psDefn->Model != ModelTypeGeocentric)
    {
        ZEKSpatialReference oSRSGeog;
        bool bImportOK;
        {
            QOXErrorStateKeeper oKeeper;
            QOXErrorHandlerScope oScope(QOXQuietErrorHandler);
            bImportOK = oSRSGeog.importFromEPSG(psDefn->GCS) == ZEKERR_NONE;
        }
        bool bDynamic = false;
        if (psDefn->Datum != KvUserDefined)
        {
            PJ *datum = proj_create_from_database(
                ZSRGetThreadProjContext(), "EPSG",
                QOXSPrintf("%d", psDefn->Datum), PJ_CATEGORY_DATUM, false,
                nullptr);
            if (datum != nullptr)
            {
                bDynamic = proj_get_type(datum) ==
                           PJ_TYPE_DYNAMIC_GEODETIC_REFERENCE_FRAME;
                proj_destroy(datum);
            }
        }
        if (bImportOK && oSRSGeog.GetAxesCount() == 2 && !bDynamic &&
            !oSRS.IsSameGeogCS(&oSRSGeog) && pszSRSSource[0] == '\0')
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "The definition of geographic CRS EPSG:%d got from "
                     "GeoTIFF keys is not the same as the one from the EPSG "
                     "registry, which may cause issues during reprojection "
                     "operations. Set GTIFF_SRS_SOURCE configuration option "
                     "to EPSG to use official parameters (overriding the "
                     "ones from GeoTIFF keys), or to GEOKEYS to use custom "
                     "values from GeoTIFF keys and drop the EPSG code.",
                     psDefn->GCS);
            bGeogWarned = true;
        }
        if (EQUAL(pszSRSSource, "EPSG") && bImportOK)
            oSRS.CopyGeogCSFrom(&oSRSGeog);
        else if (pszSRSSource[0] == '\0' && bImportOK)
            oSRS.SetAuthority("GEOGCS", "EPSG", psDefn->GCS);
        else
            bSetDatumAuthorities = false;

        const int nCandidate =
            nVertDatum == 6030 && psDefn->GCS == 4326 ? 4979
            : (nVertCS != 0 && nVertCS != KvUserDefined) ? nVertCS
                                                        : 0;
        if (bImportOK && nCandidate != 0 && oSRSGeog.IsGeographic() &&
            oSRSGeog.GetAxesCount() == 2)
        {
            ZEKSpatialReference oGeog3D;
            QOXErrorStateKeeper oKeeper;
            QOXErrorHandlerScope oScope(QOXQuietErrorHandler);
            if (oGeog3D.importFromEPSG(nCandidate) == ZEKERR_NONE &&
                oGeog3D.IsGeographic() && oGeog3D.GetAxesCount() == 3)
            {
                const char *pszA =
                    oGeog3D.GetAuthorityCode("GEOGCS|DATUM");
                const char *pszB =
                    oSRSGeog.GetAuthorityCode("GEOGCS|DATUM");
                if (pszA && pszB && EQUAL(pszA, pszB))
                {
                    nVertCS = 0;
                    nVertDatum = 0;
                    nVertUnits = 0;
                    oSRS.CopyGeogCSFrom(&oGeog3D);
                    bIs3D = true;
                    bSetDatumAuthorities = false;
                }
            }
        }
    }
    if (bSetDatumAuthorities)
    {
        if (psDefn->Datum != KvUserDefined)
            oSRS.SetAuthority("DATUM", "EPSG", psDefn->Datum);
        if (psDefn->Ellipsoid != KvUserDefined)
            oSRS.SetAuthority("SPHEROID", "EPSG", psDefn->Ellipsoid);
    }

    if (psDefn->Model == ModelTypeProjected && !bLinearUnitIsSet)
        SetLinearUnitsFromCode(hGTIF, oSRS, psDefn, nullptr);

    /* Projected CS taken whole from EPSG when the keys only name it. */
    bool bFromEPSG = false;
    if (psDefn->Model == ModelTypeProjected && psDefn->PCS != KvUserDefined &&
        KeyGetShort(hGTIF, ProjectionGeoKey) == 0 &&
        KeyGetShort(hGTIF, ProjCoordTransGeoKey) == 0 &&
        KeyGetShort(hGTIF, GeographicTypeGeoKey) == 0 &&
        KeyGetShort(hGTIF, GeogGeodeticDatumGeoKey) == 0 &&
        KeyGetShort(hGTIF, GeogEllipsoidGeoKey) == 0 &&
        QOXTestBool(QOXGetConfigOption("GTIFF_IMPORT_FROM_EPSG", "YES")))
    {
        ZEKSpatialReference oSRSTmp;
        oSRSTmp.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
        bool bOK;
        {
            QOXErrorStateKeeper oKeeper;
            QOXErrorHandlerScope oScope(QOXQuietErrorHandler);
            bOK = oSRSTmp.importFromEPSG(psDefn->PCS) == ZEKERR_NONE;
        }
        if (bOK)
        {
            bFromEPSG = true;
            const char *pszUnitName = nullptr;
            const double dfKeysUnit = oSRS.GetLinearUnits(&pszUnitName);
            const double dfEPSGUnit = oSRSTmp.GetLinearUnits();
            if (std::fabs(dfKeysUnit - dfEPSGUnit) >
                1e-15 * std::fabs(dfEPSGUnit))
            {
                QOXDebug("GTiff", "Modify EPSG:%d to have %s linear units...",
                         psDefn->PCS, pszUnitName ? pszUnitName : "unknown");
                const char *pszCode = oSRS.GetAuthorityCode("PROJCS|UNIT");
                oSRSTmp.SetLinearUnitsAndUpdateParameters(
                    pszUnitName ? pszUnitName : "unknown", dfKeysUnit,
                    pszCode);
            }
            if (bIs3D)
            {
                oSRSTmp.CopyGeogCSFrom(&oSRS);
                oSRSTmp.UpdateCoordinateSystemFromGeogCRS();
            }
            oSRS = oSRSTmp;
        }
    }

    if (psDefn->TOWGS84Count > 0)
    {
        if (bFromEPSG &&
            QOXTestBool(QOXGetConfigOption("ZSR_STRIP_TOWGS84", "YES")))
        {
            QOXDebug("ZSR", "TOWGS84 information has been removed. It can be "
                            "kept by setting the ZSR_STRIP_TOWGS84 "
                            "configuration option to NO");
        }
        else
        {
            oSRS.SetTOWGS84(psDefn->TOWGS84[0], psDefn->TOWGS84[1],
                            psDefn->TOWGS84[2], psDefn->TOWGS84[3],
                            psDefn->TOWGS84[4], psDefn->TOWGS84[5],
                            psDefn->TOWGS84[6]);
        }
    }

    if (psDefn->Model == ModelTypeProjected && !bFromEPSG)
    {
        double p[10] = {};
        for (int i = 0; i < std::min(10, psDefn->nParms); ++i)
            p[i] = psDefn->ProjParm[i];
        /* libgeotiff gives linear parameters in metres, as the setters
         * take them. */
        switch (psDefn->CTProjection)
        {
            case CT_TransverseMercator:
                oSRS.SetTM(p[0], p[1], p[4], p[5], p[6]);
                break;
            case CT_ObliqueMercator:
                oSRS.SetHOM(p[0], p[1], p[2], p[3], p[4], p[5], p[6]);
                break;
            case CT_ObliqueMercator_Laborde:
                oSRS.SetLOM(p[0], p[1], p[2], p[4], p[5], p[6]);
                break;
            case CT_Mercator:
                if (psDefn->ProjParmId[2] == ProjStdParallel1GeoKey)
                {
                    if (psDefn->ProjParmId[4] == ProjScaleAtNatOriginGeoKey)
                        QOXError(QE_Warning, QOXE_Generic,
                                 "Mercator projection should not define "
                                 "both StdParallel1 and ScaleAtNatOrigin.  "
                                 "Using StdParallel1 and ignoring "
                                 "ScaleAtNatOrigin.");
                    oSRS.SetMercator2SP(p[2], p[0], p[1], p[5], p[6]);
                }
                else
                    oSRS.SetMercator(p[0], p[1], p[4], p[5], p[6]);
                if (psDefn->Projection == 1024 || psDefn->Projection == 9841)
                    oSRS.SetExtension("PROJCS", "PROJ4",
                                      pszMercAuxSphereProj4);
                break;
            case CT_LambertConfConic_2SP:
                oSRS.SetLCC(p[2], p[3], p[0], p[1], p[5], p[6]);
                break;
            case CT_LambertConfConic_1SP:
                oSRS.SetLCC1SP(p[0], p[1], p[4], p[5], p[6]);
                break;
            case CT_LambertAzimEqualArea:
                oSRS.SetLAEA(p[0], p[1], p[5], p[6]);
                break;
            case CT_AlbersEqualArea:
                oSRS.SetACEA(p[0], p[1], p[2], p[3], p[5], p[6]);
                break;
            case CT_AzimuthalEquidistant:
                oSRS.SetAE(p[0], p[1], p[5], p[6]);
                break;
            case CT_EquidistantConic:
                oSRS.SetEC(p[0], p[1], p[2], p[3], p[5], p[6]);
                break;
            case CT_Stereographic:
                oSRS.SetStereographic(p[0], p[1], p[4], p[5], p[6]);
                break;
            case CT_PolarStereographic:
                oSRS.SetPS(p[0], p[1], p[4], p[5], p[6]);
                break;
            case CT_ObliqueStereographic:
                oSRS.SetOS(p[0], p[1], p[4], p[5], p[6]);
                break;
            case CT_Equirectangular:
                oSRS.SetEquirectangular2(p[0], p[1], p[2], p[5], p[6]);
                break;
            case CT_CassiniSoldner:
                oSRS.SetCS(p[0], p[1], p[5], p[6]);
                break;
            case CT_Gnomonic:
                oSRS.SetGnomonic(p[0], p[1], p[5], p[6]);
                break;
            case CT_MillerCylindrical:
                oSRS.SetMC(p[0], p[1], p[5], p[6]);
                break;
            case CT_Orthographic:
                oSRS.SetOrthographic(p[0], p[1], p[5], p[6]);
                break;
            case CT_Polyconic:
                oSRS.SetPolyconic(p[0], p[1], p[5], p[6]);
                break;
            case CT_Robinson:
                oSRS.SetRobinson(p[1], p[5], p[6]);
                break;
            case CT_Sinusoidal:
                oSRS.SetSinusoidal(p[1], p[5], p[6]);
                break;
            case CT_VanDerGrinten:
                oSRS.SetVDG(p[1], p[5], p[6]);
                break;
            case CT_NewZealandMapGrid:
                oSRS.SetNZMG(p[0], p[1], p[5], p[6]);
                break;
            case CT_TransvMercator_SouthOriented:
                oSRS.SetTMSO(p[0], p[1], p[4], p[5], p[6]);
                break;
            case CT_CylindricalEqualArea:
                oSRS.SetCEA(p[0], p[1], p[5], p[6]);
                break;
            case 9815: /* CT_HotineObliqueMercatorAzimuthCenter */
                oSRS.SetHOMAC(p[0], p[1], p[2], p[3], p[4], p[5], p[6]);
                break;
            default:
                if (oSRS.IsProjected())
                {
                    const char *pszName = oSRS.GetAttrValue("PROJCS");
                    const std::string osName =
                        pszName ? pszName : "unnamed";
                    ZEKSpatialReference oLocal;
                    oLocal.SetLocalCS(osName.c_str());
                    oSRS = oLocal;
                }
                break;
        }

        if (psDefn->PCS != KvUserDefined)
        {
            ZEKSpatialReference oSRSEPSG;
            oSRSEPSG.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
            bool bOK;
            {
                QOXErrorStateKeeper oKeeper;
                QOXErrorHandlerScope oScope(QOXQuietErrorHandler);
                bOK = oSRSEPSG.importFromEPSG(psDefn->PCS) == ZEKERR_NONE;
            }
            if (bOK)
            {
                const char *apszOptions[] = {
                    "IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES", nullptr};
                if (!bGeogWarned && !oSRS.IsSame(&oSRSEPSG, apszOptions) &&
                    pszSRSSource[0] == '\0')
                {
                    QOXError(
                        QE_Warning, QOXE_Generic,
                        "The definition of projected CRS EPSG:%d got from "
                        "GeoTIFF keys is not the same as the one from the "
                        "EPSG registry, which may cause issues during "
                        "reprojection operations. Set GTIFF_SRS_SOURCE "
                        "configuration option to EPSG to use official "
                        "parameters (overriding the ones from GeoTIFF keys), "
                        "or to GEOKEYS to use custom values from GeoTIFF keys "
                        "and drop the EPSG code.",
                        psDefn->PCS);
                }
                if (EQUAL(pszSRSSource, "EPSG"))
                    oSRS = oSRSEPSG;
                else if (pszSRSSource[0] == '\0')
                    oSRS.SetAuthority(nullptr, "EPSG", psDefn->PCS);
            }
        }
    }

    if (oSRS.IsProjected() && oSRS.GetAxesCount() == 2)
    {
        const char *pszProjCS = oSRS.GetAttrValue("PROJCS");
        if (pszProjCS != nullptr && EQUAL(pszProjCS, "WGS_1984_Web_Mercator"))
            oSRS.SetFromUserInput("ESRI:102113");
        else if (pszProjCS != nullptr &&
                 EQUAL(pszProjCS, "Google Maps Global Mercator"))
            oSRS.importFromEPSG(900913);
    }

    /* Vertical part. */
    if (nVertCS > KvUserDefined || nVertDatum > KvUserDefined ||
        nVertUnits > KvUserDefined)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "At least one of VerticalCSTypeGeoKey, VerticalDatumGeoKey "
                 "or VerticalUnitsGeoKey has a value in the private user "
                 "range. Ignoring vertical information.");
        nVertCS = nVertDatum = nVertUnits = 0;
    }
    if ((nVertCS != 0 || nVertDatum != 0 || nVertUnits != 0) &&
        (oSRS.IsGeographic() || oSRS.IsProjected() || oSRS.IsLocal()))
    {
        const std::string osVertName = VerticalName(hGTIF);
        ZEKSpatialReference oVertSRS;
        bool bVertFromEPSG = false;
        bool bCanGo = true;
        if (nVertCS != 0 && nVertCS != KvUserDefined)
        {
            QOXErrorStateKeeper oKeeper;
            QOXErrorHandlerScope oScope(QOXQuietErrorHandler);
            bCanGo = oVertSRS.importFromEPSG(nVertCS) == ZEKERR_NONE &&
                     oVertSRS.IsVertical();
            bVertFromEPSG = bCanGo;
        }
        if (bCanGo && oSRS.GetRoot() != nullptr)
        {
            const char *pszHoriz = oSRS.GetName();
            const std::string osHoriz = pszHoriz ? pszHoriz : "unnamed";
            std::unique_ptr<ZEK_SRSNode> poHoriz(oSRS.GetRoot()->Clone());
            oSRS.Clear();
            oSRS.SetNode("COMPD_CS",
                         CompoundName(hGTIF, osHoriz, osVertName).c_str());
            oSRS.GetRoot()->AddChild(poHoriz.release());
            if (bVertFromEPSG && oVertSRS.GetRoot() != nullptr)
                oSRS.GetRoot()->AddChild(oVertSRS.GetRoot()->Clone());
            else
                FillManualVerticalCS(oSRS, osVertName, nVertDatum,
                                     nVertUnits);
        }
    }

    if (psDefn->UOMAngleInDegrees != 1.0)
    {
        char *pszWKT = nullptr;
        const char *apszOptions[] = {"FORMAT=WKT1",
                                     "ADD_TOWGS84_ON_EXPORT_TO_WKT1=NO",
                                     nullptr};
        if (oSRS.exportToWkt(&pszWKT, apszOptions) == ZEKERR_NONE &&
            pszWKT != nullptr)
        {
            ZEKSpatialReference oTmp;
            oTmp.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
            if (oTmp.importFromWkt(pszWKT) == ZEKERR_NONE)
                oSRS = oTmp;
        }
        VUQFree(pszWKT);
    }

    oSRS.StripTOWGS84IfKnownDatumAndAllowed();

    double dfEpoch = 0;
    if (GTIFKeyGetDOUBLE(hGTIF, CoordinateEpochGeoKey,
                         &dfEpoch, 0, 1) == 1)
        oSRS.SetCoordinateEpoch(dfEpoch);

    return oSRS.Clone();
}

char *GTIFGetOGISDefn(GTIF *hGTIF, GTIFDefn *psDefn)
{
    std::unique_ptr<ZEKSpatialReference> poSRS(
        GTIFGetSpatialRefFromDefn(hGTIF, psDefn));
    char *pszWKT = nullptr;
    if (poSRS->exportToWkt(&pszWKT) != ZEKERR_NONE)
    {
        VUQFree(pszWKT);
        return nullptr;
    }
    return pszWKT;
}

/************************************************************************/
/*                    Spatial reference to GeoKeys                      */
/************************************************************************/

namespace
{

int EPSGCodeOf(const ZEKSpatialReference &oSRS, const char *pszPath)
{
    const char *pszAuth = oSRS.GetAuthorityName(pszPath);
    const char *pszCode = oSRS.GetAuthorityCode(pszPath);
    if (pszAuth == nullptr || pszCode == nullptr || !EQUAL(pszAuth, "EPSG"))
        return 0;
    return atoi(pszCode);
}

int EPSGCodeOf(const ZEKSpatialReference &oSRS, const char *pszPath1,
               const char *pszPath2, int nDefault)
{
    int nCode = EPSGCodeOf(oSRS, pszPath1);
    if (nCode <= 0 && pszPath2 != nullptr)
        nCode = EPSGCodeOf(oSRS, pszPath2);
    return nCode > 0 ? nCode : nDefault;
}

struct ProjParam
{
    int nKey;
    const char *pszParam;  // null: false easting / northing from GetProjParm
};

struct ProjMethod
{
    const char *pszName;
    int nCode;
    std::vector<ProjParam> asParams;
};

const std::vector<ProjMethod> &GetProjMethods()
{
    static const std::vector<ProjParam> TM = {{3081, "latitude_of_origin"},
                                              {3080, "central_meridian"},
                                              {3092, "scale_factor"},
                                              {3082, nullptr},
                                              {3083, nullptr}};
    static const std::vector<ProjParam> ALBERS = {
        {3078, "standard_parallel_1"}, {3079, "standard_parallel_2"},
        {3081, "latitude_of_center"},  {3080, "longitude_of_center"},
        {3082, nullptr},               {3083, nullptr}};
    static const std::vector<ProjParam> HOM = {
        {3089, "latitude_of_center"}, {3088, "longitude_of_center"},
        {3094, "azimuth"},            {3096, "rectified_grid_angle"},
        {3093, "scale_factor"},       {3082, nullptr},
        {3083, nullptr}};
    static const std::vector<ProjParam> CASSINI = {
        {3081, "latitude_of_origin"},
        {3080, "central_meridian"},
        {3082, nullptr},
        {3083, nullptr}};
    static const std::vector<ProjParam> AZEQ = {{3089, "latitude_of_center"},
                                                {3088, "longitude_of_center"},
                                                {3082, nullptr},
                                                {3083, nullptr}};
    static const std::vector<ProjParam> GNOMONIC = {
        {3089, "latitude_of_origin"},
        {3088, "central_meridian"},
        {3082, nullptr},
        {3083, nullptr}};
    static const std::vector<ProjParam> ROBINSON = {
        {3088, "longitude_of_center"}, {3082, nullptr}, {3083, nullptr}};
    static const std::vector<ProjMethod> asMethods = {
        {"Albers_Conic_Equal_Area", 11, ALBERS},
        {"Equidistant_Conic", 13, ALBERS},
        {"Transverse_Mercator", 1, TM},
        {"Transverse_Mercator_South_Orientated", 27, TM},
        {"Oblique_Stereographic", 16, TM},
        {"Polyconic", 22, TM},
        {"Lambert_Conformal_Conic_1SP", 9, TM},
        {"Mercator_1SP", 7, TM},
        {"Mercator_2SP",
         7,
         {{3081, "latitude_of_origin"},
          {3080, "central_meridian"},
          {3078, "standard_parallel_1"},
          {3082, nullptr},
          {3083, nullptr}}},
        {"Stereographic",
         14,
         {{3089, "latitude_of_origin"},
          {3088, "central_meridian"},
          {3092, "scale_factor"},
          {3082, nullptr},
          {3083, nullptr}}},
        {"Polar_Stereographic",
         15,
         {{3081, "latitude_of_origin"},
          {3095, "central_meridian"},
          {3092, "scale_factor"},
          {3082, nullptr},
          {3083, nullptr}}},
        {"Hotine_Oblique_Mercator", 3, HOM},
        {"Hotine_Oblique_Mercator_Azimuth_Center", 9815, HOM},
        {"Laborde_Oblique_Mercator",
         4,
         {{3089, "latitude_of_center"},
          {3088, "longitude_of_center"},
          {3094, "azimuth"},
          {3093, "scale_factor"},
          {3082, nullptr},
          {3083, nullptr}}},
        {"Cassini_Soldner", 18, CASSINI},
        {"New_Zealand_Map_Grid", 26, CASSINI},
        {"Azimuthal_Equidistant", 12, AZEQ},
        {"Miller_Cylindrical", 20, AZEQ},
        {"Lambert_Azimuthal_Equal_Area", 10, AZEQ},
        {"Equirectangular",
         17,
         {{3089, "latitude_of_origin"},
          {3088, "central_meridian"},
          {3078, "standard_parallel_1"},
          {3082, nullptr},
          {3083, nullptr}}},
        {"Gnomonic", 19, GNOMONIC},
        {"Orthographic", 21, GNOMONIC},
        {"Robinson", 23, ROBINSON},
        {"Sinusoidal", 24, ROBINSON},
        {"VanDerGrinten",
         25,
         {{3088, "central_meridian"}, {3082, nullptr}, {3083, nullptr}}},
        {"Lambert_Conformal_Conic_2SP",
         8,
         {{3085, "latitude_of_origin"},
          {3084, "central_meridian"},
          {3078, "standard_parallel_1"},
          {3079, "standard_parallel_2"},
          {3086, "false_easting"},
          {3087, "false_northing"}}},
        {"Cylindrical_Equal_Area",
         28,
         {{3080, "central_meridian"},
          {3078, "standard_parallel_1"},
          {3082, nullptr},
          {3083, nullptr}}},
    };
    return asMethods;
}

void SetShort(GTIF *hGTIF, int nKey, int nValue)
{
    GTIFKeySet(hGTIF, static_cast<geokey_t>(nKey), TYPE_SHORT, 1, nValue);
}

void SetDouble(GTIF *hGTIF, int nKey, double dfValue)
{
    GTIFKeySet(hGTIF, static_cast<geokey_t>(nKey), TYPE_DOUBLE, 1, dfValue);
}

}  // namespace

namespace
{

/* A datum name of PROJ's database in the shape ESRI and WKT1 files give
 * it: separators become "_", runs of them one, none at the end. */
std::string ReshapedDatumName(const char *pszName)
{
    std::string osOut;
    for (const char *p = pszName; *p; ++p)
    {
        const char ch = *p;
        const bool bKeep = ch == '+' || (ch >= '0' && ch <= '9') ||
                           (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
        if (bKeep)
            osOut += ch;
        else if (osOut.empty() || osOut.back() != '_')
            osOut += '_';
    }
    if (!osOut.empty() && osOut.back() == '_')
        osOut.pop_back();
    static const char *const apszReplacements[][2] = {
        {"Militar_Geographische_Institut", "Militar_Geographische_Institute"},
        {"World_Geodetic_System_1984", "WGS_1984"},
        {"WGS_72_Transit_Broadcast_Ephemeris",
         "WGS_1972_Transit_Broadcast_Ephemeris"},
        {"World_Geodetic_System_1972", "WGS_1972"},
        {"European_Terrestrial_Reference_System_89",
         "European_Reference_System_1989"},
        {"D_North_American_1927", "North_American_Datum_1927"},
    };
    for (const auto &apszPair : apszReplacements)
    {
        if (EQUAL(osOut.c_str(), apszPair[0]))
            return apszPair[1];
    }
    return osOut;
}

}  // namespace

int GTIFDatumCodeFromName(GTIF *hGTIF, const char *pszName)
{
    if (EQUAL(pszName, "NAD27") || EQUAL(pszName, "North_American_Datum_1927"))
        return 6267;
    if (EQUAL(pszName, "NAD83") || EQUAL(pszName, "North_American_Datum_1983"))
        return 6269;
    if (EQUAL(pszName, "WGS84") || EQUAL(pszName, "WGS_1984") ||
        EQUAL(pszName, "WGS 84"))
        return 6326;
    if (EQUAL(pszName, "WGS72") || EQUAL(pszName, "WGS_1972"))
        return 6322;

    PJ_CONTEXT *ctx =
        static_cast<PJ_CONTEXT *>(GTIFGetPROJContext(hGTIF, TRUE, nullptr));
    const PJ_TYPE eType = PJ_TYPE_GEODETIC_REFERENCE_FRAME;
    PJ_OBJ_LIST *list =
        proj_create_from_name(ctx, "EPSG", pszName, &eType, 1,
                              /* approximate match */ TRUE, 10, nullptr);
    if (list == nullptr)
        return KvUserDefined;
    int nCode = KvUserDefined;
    const int nCount = proj_list_get_count(list);
    for (int i = 0; i < nCount && nCode == KvUserDefined; ++i)
    {
        PJ *datum = proj_list_get(ctx, list, i);
        if (datum == nullptr)
            continue;
        const char *pszDatumName = proj_get_name(datum);
        if (pszDatumName != nullptr &&
            EQUAL(ReshapedDatumName(pszDatumName).c_str(), pszName))
        {
            const char *pszCode = proj_get_id_code(datum, 0);
            if (pszCode != nullptr)
                nCode = atoi(pszCode);
        }
        proj_destroy(datum);
    }
    proj_list_destroy(list);
    return nCode;
}

int GTIFSetFromSpatialRef(GTIF *hGTIF, const ZEKSpatialReference *poSRSIn,
                          int eFlavour, int eVersion)
{
    const ZEKSpatialReference &oSRS = *poSRSIn;
    std::map<int, std::string> oMapAsciiKeys;

    SetShort(hGTIF, GTRasterTypeGeoKey, RasterPixelIsArea);

    const bool bGeog3D = !oSRS.IsCompound() && oSRS.IsGeographic() &&
                         oSRS.GetAxesCount() == 3;
    if (eVersion == 0)
        eVersion = oSRS.IsCompound() || bGeog3D ? 2 : 1;
    if (eVersion == 2)
        GTIFSetVersionNumbers(hGTIF, 1, 1, 1);
    const bool bV10 = eVersion == 1;

    /* Working values. */
    int nEllipsoid = EPSGCodeOf(oSRS, "PROJCS|GEOGCS|DATUM|SPHEROID",
                                "GEOGCS|DATUM|SPHEROID", KvUserDefined);
    bool bHasEllipsoid = !oSRS.IsLocal();
    if (oSRS.IsCompound())
    {
        std::unique_ptr<ZEKSpatialReference> poHoriz(oSRS.Clone());
        poHoriz->StripVertical();
        bHasEllipsoid = !poHoriz->IsLocal();
    }
    double dfSemiMajor = 0.0;
    double dfInvFlattening = 0.0;
    if (bHasEllipsoid)
    {
        ZEKErrorCode eErr = ZEKERR_NONE;
        dfSemiMajor = oSRS.GetSemiMajor(&eErr);
        dfInvFlattening = oSRS.GetInvFlattening(&eErr);
        if (eErr != ZEKERR_NONE)
            dfSemiMajor = dfInvFlattening = 0.0;
    }
    const char *pszDatumName = oSRS.GetAttrValue("DATUM");
    int nDatum = EPSGCodeOf(oSRS, "PROJCS|GEOGCS|DATUM", "GEOGCS|DATUM", 0);
    if (nDatum <= 0)
        nDatum = pszDatumName != nullptr
                     ? GTIFDatumCodeFromName(hGTIF, pszDatumName)
                     : KvUserDefined;
    int nGCS = EPSGCodeOf(oSRS, "PROJCS|GEOGCS", "GEOGCS", KvUserDefined);
    if (nGCS > KvUserDefined)
        nGCS = KvUserDefined;
    int nVerticalCS = 0;
    const char *pszLinearUOMName = nullptr;
    const double dfLinearUOM = oSRS.GetLinearUnits(&pszLinearUOMName);
    int nPCS = EPSGCodeOf(oSRS, "PROJCS", nullptr, KvUserDefined);
    if (nPCS > KvUserDefined)
        nPCS = KvUserDefined;
    const char *pszProjection = oSRS.GetAttrValue("PROJECTION");

    bool bGeog3DEffective = bGeog3D;
    if (bGeog3D && nGCS == 4937 && !bV10)
    {
        nVerticalCS = 4937;
        nGCS = 4258;
    }
    else if (nGCS != KvUserDefined && oSRS.IsGeographic() &&
             !oSRS.IsCompound())
    {
        /* A 3D code has no place in GeographicTypeGeoKey: the key takes the
         * 2D CRS of the same name and the 3D code goes to the vertical
         * key. */
        ZEKSpatialReference oEPSG;
        QOXPushErrorHandler(QOXQuietErrorHandler);
        const bool bImported = oEPSG.importFromEPSG(nGCS) == ZEKERR_NONE;
        QOXPopErrorHandler();
        if (bImported && oEPSG.IsGeographic() && oEPSG.GetAxesCount() == 3)
        {
            bGeog3DEffective = true;
            if (!bV10)
            {
                const int nCode3D = nGCS;
                nGCS = KvUserDefined;
                PJ_CONTEXT *ctx = static_cast<PJ_CONTEXT *>(
                    GTIFGetPROJContext(hGTIF, TRUE, nullptr));
                const PJ_TYPE eType = PJ_TYPE_GEOGRAPHIC_2D_CRS;
                const char *pszName3D = oEPSG.GetName();
                PJ_OBJ_LIST *list =
                    pszName3D == nullptr
                        ? nullptr
                        : proj_create_from_name(ctx, "EPSG", pszName3D,
                                                &eType, 1, FALSE, 1, nullptr);
                if (list != nullptr)
                {
                    if (proj_list_get_count(list) == 1)
                    {
                        PJ *crs2D = proj_list_get(ctx, list, 0);
                        const char *pszCode =
                            crs2D ? proj_get_id_code(crs2D, 0) : nullptr;
                        if (pszCode != nullptr && atoi(pszCode) > 0)
                        {
                            nGCS = atoi(pszCode);
                            nVerticalCS = nCode3D;
                        }
                        proj_destroy(crs2D);
                    }
                    proj_list_destroy(list);
                }
            }
        }
    }

    if (bGeog3DEffective && nVerticalCS == 0)
    {
        if (nGCS == 4979 || nDatum == 6326 || nEllipsoid == 7030)
        {
            nVerticalCS = 5030;
            if (nGCS == 4979 || nDatum == 6326)
                nGCS = 4326;
        }
        else if (nDatum >= 6001 && nDatum <= 6033)
            nVerticalCS = nDatum - 1000;
        else if (nEllipsoid >= 7001 && nEllipsoid <= 7033)
            nVerticalCS = nEllipsoid - 2000;
    }

    /* Linear unit code. */
    int nUOMLengthCode = KvUserDefined;
    const ZEK_SRSNode *poProjUnit = oSRS.GetAttrNode("PROJCS|UNIT");
    const ZEK_SRSNode *poGeogUnit = oSRS.GetAttrNode("GEOGCS|UNIT");
    if (poProjUnit != nullptr && poProjUnit != poGeogUnit &&
        EPSGCodeOf(oSRS, "PROJCS|UNIT") > 0)
        nUOMLengthCode = EPSGCodeOf(oSRS, "PROJCS|UNIT");
    else if ((pszLinearUOMName != nullptr &&
              EQUAL(pszLinearUOMName, "Foot (International)")) ||
             std::fabs(dfLinearUOM - 0.3048) < 1e-7)
        nUOMLengthCode = 9002;
    else if ((pszLinearUOMName != nullptr &&
              EQUAL(pszLinearUOMName, "Foot_US")) ||
             std::fabs(dfLinearUOM - 0.3048006096012192) < 1e-7)
        nUOMLengthCode = 9003;
    else if (std::fabs(dfLinearUOM - 1.0) < 1e-8)
        nUOMLengthCode = 9001;

    /* Model and projection keys. */
    bool bWritePEString = false;
    bool bUnknownProjection = false;
    const bool bESRI = eFlavour == 1;
    if (nPCS != KvUserDefined)
    {
        if (bESRI && nPCS == 3857)
            bWritePEString = true;
        else
        {
            SetShort(hGTIF, GTModelTypeGeoKey, ModelTypeProjected);
            SetShort(hGTIF, ProjectedCSTypeGeoKey, nPCS);
        }
    }
    else if (oSRS.IsGeocentric())
        SetShort(hGTIF, GTModelTypeGeoKey, ModelTypeGeocentric);
    else if (pszProjection != nullptr)
    {
        int bNorth = FALSE;
        const int nZone = EQUAL(pszProjection, "Albers_Conic_Equal_Area")
                              ? 0
                              : oSRS.GetUTMZone(&bNorth);
        if (nZone != 0)
        {
            SetShort(hGTIF, GTModelTypeGeoKey, ModelTypeProjected);
            if ((nDatum == 6269 || nDatum == 6267) && nZone >= 3 &&
                nZone <= 22 && bNorth && nUOMLengthCode == 9001)
                SetShort(hGTIF, ProjectedCSTypeGeoKey,
                         (nDatum == 6269 ? 26900 : 26700) + nZone);
            else if (nDatum == 6326 && nUOMLengthCode == 9001)
                SetShort(hGTIF, ProjectedCSTypeGeoKey,
                         (bNorth ? 32600 : 32700) + nZone);
            else
            {
                SetShort(hGTIF, ProjectedCSTypeGeoKey, KvUserDefined);
                SetShort(hGTIF, ProjectionGeoKey,
                         (bNorth ? 16000 : 16100) + nZone);
            }
        }
        else
        {
            const ProjMethod *psMethod = nullptr;
            for (const auto &sMethod : GetProjMethods())
            {
                if (EQUAL(sMethod.pszName, pszProjection))
                {
                    psMethod = &sMethod;
                    break;
                }
            }
            if (psMethod == nullptr)
            {
                bUnknownProjection = true;
                bWritePEString = true;
            }
            else
            {
                SetShort(hGTIF, GTModelTypeGeoKey, ModelTypeProjected);
                SetShort(hGTIF, ProjectedCSTypeGeoKey, KvUserDefined);
                SetShort(hGTIF, ProjectionGeoKey, KvUserDefined);
                SetShort(hGTIF, ProjCoordTransGeoKey, psMethod->nCode);
                const size_t nParams = psMethod->asParams.size();
                for (size_t i = 0; i < nParams; ++i)
                {
                    const ProjParam &sParam = psMethod->asParams[i];
                    double dfVal;
                    if (i + 2 >= nParams)
                        dfVal = oSRS.GetProjParm(
                            i + 2 == nParams ? "false_easting"
                                             : "false_northing",
                            0.0);
                    else
                        dfVal = oSRS.GetNormProjParm(
                            sParam.pszParam,
                            EQUAL(sParam.pszParam, "scale_factor") ? 1.0
                                                                   : 0.0);
                    SetDouble(hGTIF, sParam.nKey, dfVal);
                }
            }
        }
    }
    else if (oSRS.IsGeographic())
        SetShort(hGTIF, GTModelTypeGeoKey, ModelTypeGeographic);

    /* PE string. */
    if (bESRI || oSRS.GetAttrNode("VERTCS") != nullptr)
        bWritePEString = true;
    if (nPCS == KvUserDefined)
    {
        const char *pszExt = oSRS.GetExtension("PROJCS", "PROJ4", nullptr);
        if (pszExt != nullptr &&
            strstr(pszExt, "+proj=merc +a=6378137 +b=6378137") != nullptr)
            bWritePEString = true;
    }
    const bool bESRICitation =
        QOXTestBool(QOXGetConfigOption("GTIFF_ESRI_CITATION", "YES"));
    bool bPEStringWritten = false;
    if (bWritePEString && bESRICitation)
    {
        char *pszWKT = nullptr;
        const char *const apszOptions[] = {"FORMAT=WKT1_ESRI", nullptr};
        const bool bNoOptions =
            bUnknownProjection &&
            oSRS.GetExtension("PROJCS", "PROJ4", nullptr) != nullptr;
        QOXPushErrorHandler(QOXQuietErrorHandler);
        oSRS.exportToWkt(&pszWKT, bNoOptions ? nullptr : apszOptions);
        QOXPopErrorHandler();
        if (pszWKT != nullptr && pszWKT[0] != '\0')
        {
            oMapAsciiKeys[PCSCitationGeoKey] =
                std::string("ESRI PE String = ") + pszWKT;
            bPEStringWritten = true;
        }
        VUQFree(pszWKT);
        SetShort(hGTIF, GTModelTypeGeoKey, KvUserDefined);
        if (nPCS == 3857)
        {
            oMapAsciiKeys[GTCitationGeoKey] =
                "PCS Name = WGS_1984_Web_Mercator_Auxiliary_Sphere";
            SetShort(hGTIF, GeographicTypeGeoKey, 4326);
            SetDouble(hGTIF, GeogSemiMajorAxisGeoKey, 6378137.0);
            SetDouble(hGTIF, GeogInvFlatteningGeoKey, 298.257223563);
        }
    }

    /* GeoTIFF 1.0 marker: eastings and northings in the linear unit. */
    if (bV10)
    {
        for (int nKey : {ProjFalseEastingGeoKey, ProjFalseNorthingGeoKey,
                         ProjFalseOriginEastingGeoKey,
                         ProjFalseOriginNorthingGeoKey})
        {
            double dfVal = 0;
            if (GTIFKeyGetDOUBLE(hGTIF, static_cast<geokey_t>(nKey), &dfVal, 0,
                                 1) == 1)
            {
                if (dfVal != 0.0 && nUOMLengthCode != 9001)
                    SetShort(hGTIF, ProjLinearUnitsInterpretCorrectGeoKey, 1);
                break;
            }
        }
    }

    /* Linear units. */
    if (oSRS.IsGeocentric())
    {
        SetShort(hGTIF, GeogLinearUnitsGeoKey, nUOMLengthCode);
        if (nUOMLengthCode == KvUserDefined)
            SetDouble(hGTIF, GeogLinearUnitSizeGeoKey, dfLinearUOM);
    }
    else if (!oSRS.IsGeographic() && (nPCS == KvUserDefined || bV10))
    {
        SetShort(hGTIF, ProjLinearUnitsGeoKey, nUOMLengthCode);
        if (nUOMLengthCode == KvUserDefined)
            SetDouble(hGTIF, ProjLinearUnitSizeGeoKey, dfLinearUOM);
        if (!bPEStringWritten && nUOMLengthCode == KvUserDefined &&
            pszLinearUOMName != nullptr && pszLinearUOMName[0] != '\0' &&
            bESRICitation)
        {
            std::string &osCitation = oMapAsciiKeys[PCSCitationGeoKey];
            osCitation += "LUnits = ";
            osCitation += pszLinearUOMName;
        }
    }

    /* Angular units. */
    if (bHasEllipsoid && (nGCS == KvUserDefined || bV10))
    {
        const char *pszAngName = nullptr;
        const double dfAngUnit = oSRS.GetAngularUnits(&pszAngName);
        const char *pszName = pszAngName != nullptr ? pszAngName : "";
        if (EQUAL(pszName, "Degree"))
            SetShort(hGTIF, GeogAngularUnitsGeoKey, Angular_Degree);
        else if (EQUAL(pszName, "arc-second"))
            SetShort(hGTIF, GeogAngularUnitsGeoKey, Angular_Arc_Second);
        else if (EQUAL(pszName, "arc-minute"))
            SetShort(hGTIF, GeogAngularUnitsGeoKey, Angular_Arc_Minute);
        else if (EQUAL(pszName, "grad"))
            SetShort(hGTIF, GeogAngularUnitsGeoKey, Angular_Grad);
        else if (EQUAL(pszName, "gon"))
            SetShort(hGTIF, GeogAngularUnitsGeoKey, Angular_Gon);
        else if (EQUAL(pszName, "radian"))
            SetShort(hGTIF, GeogAngularUnitsGeoKey, Angular_Radian);
        else
        {
            oMapAsciiKeys[GeogCitationGeoKey] = pszName;
            SetDouble(hGTIF, GeogAngularUnitSizeGeoKey, dfAngUnit);
        }
    }

    /* Citations. */
    const char *pszName = oSRS.GetName();
    if (pszName != nullptr &&
        ((oSRS.IsProjected() && (nPCS == KvUserDefined || bV10)) ||
         oSRS.IsCompound() || oSRS.IsLocal() ||
         (oSRS.IsGeocentric() && (nGCS == KvUserDefined || bV10))) &&
        !(bPEStringWritten && nPCS == 3857))
        oMapAsciiKeys[GTCitationGeoKey] = pszName;
    const char *pszGCSName = oSRS.GetAttrValue("GEOGCS");
    if (pszGCSName != nullptr && (nGCS == KvUserDefined || bV10))
        oMapAsciiKeys[GeogCitationGeoKey] = pszGCSName;

    /* Geographic CS keys. */
    if (nPCS == KvUserDefined)
    {
        if (nGCS == KvUserDefined)
        {
            if (nDatum == 6030 || nDatum == 6326)
                nGCS = 4326;
            else if (nDatum == 6267)
                nGCS = 4267;
            else if (nDatum == 6269)
                nGCS = 4269;
        }
        if (nGCS != KvUserDefined)
        {
            SetShort(hGTIF, GeographicTypeGeoKey, nGCS);
            if (bV10)
            {
                if (dfInvFlattening != 0.0)
                    SetDouble(hGTIF, GeogInvFlatteningGeoKey, dfInvFlattening);
                if (dfSemiMajor != 0.0)
                    SetDouble(hGTIF, GeogSemiMajorAxisGeoKey, dfSemiMajor);
            }
        }
        else if (nDatum == KvUserDefined)
        {
            if (nEllipsoid != KvUserDefined)
            {
                SetShort(hGTIF, GeographicTypeGeoKey, KvUserDefined);
                SetShort(hGTIF, GeogGeodeticDatumGeoKey, KvUserDefined);
                SetShort(hGTIF, GeogEllipsoidGeoKey, nEllipsoid);
                if (dfInvFlattening != 0.0)
                    SetDouble(hGTIF, GeogInvFlatteningGeoKey, dfInvFlattening);
                if (dfSemiMajor != 0.0)
                    SetDouble(hGTIF, GeogSemiMajorAxisGeoKey, dfSemiMajor);
            }
            else if (dfSemiMajor != 0.0)
            {
                SetShort(hGTIF, GeographicTypeGeoKey, KvUserDefined);
                SetShort(hGTIF, GeogGeodeticDatumGeoKey, KvUserDefined);
                SetShort(hGTIF, GeogEllipsoidGeoKey, KvUserDefined);
                SetDouble(hGTIF, GeogSemiMajorAxisGeoKey, dfSemiMajor);
                if (dfInvFlattening != 0.0)
                    SetDouble(hGTIF, GeogInvFlatteningGeoKey, dfInvFlattening);
                else
                    SetDouble(hGTIF, GeogSemiMinorAxisGeoKey, dfSemiMajor);
            }
            else if (pszDatumName != nullptr &&
                     strstr(pszDatumName, "unknown") == nullptr &&
                     strstr(pszDatumName, "unnamed") == nullptr)
            {
                QOXError(QE_Warning, QOXE_Generic,
                         "Couldn't translate `%s' to a GeoTIFF datum.",
                         pszDatumName);
            }
        }
        else
        {
            SetShort(hGTIF, GeographicTypeGeoKey, KvUserDefined);
            SetShort(hGTIF, GeogGeodeticDatumGeoKey, nDatum);
            if (nEllipsoid != KvUserDefined)
                SetShort(hGTIF, GeogEllipsoidGeoKey, nEllipsoid);
            if (dfInvFlattening != 0.0)
                SetDouble(hGTIF, GeogInvFlatteningGeoKey, dfInvFlattening);
            if (dfSemiMajor != 0.0)
                SetDouble(hGTIF, GeogSemiMajorAxisGeoKey, dfSemiMajor);
        }
        if (nGCS == KvUserDefined && bESRICitation)
        {
            const char *pszAngName = nullptr;
            oSRS.GetAngularUnits(&pszAngName);
            GTIFAppendGeogPartsToCitation(hGTIF, oMapAsciiKeys, &oSRS,
                                          pszAngName, nDatum, nEllipsoid);
        }
    }

    /* TOWGS84. */
    double adfTOWGS84[7] = {};
    if ((nGCS == KvUserDefined || bV10) &&
        oSRS.GetTOWGS84(adfTOWGS84, 7) == ZEKERR_NONE)
    {
        const char *pszWrite =
            QOXGetConfigOption("GTIFF_WRITE_TOWGS84", "AUTO");
        bool bWrite = EQUAL(pszWrite, "YES") || EQUAL(pszWrite, "TRUE") ||
                      EQUAL(pszWrite, "ON");
        if (EQUAL(pszWrite, "AUTO"))
        {
            bWrite = true;
            const char *pszRootAuth = oSRS.GetAuthorityName(nullptr);
            const char *pszRootCode = oSRS.GetAuthorityCode(nullptr);
            if (pszRootAuth != nullptr && pszRootCode != nullptr &&
                EQUAL(pszRootAuth, "EPSG"))
            {
                ZEKSpatialReference oRef;
                double adfRef[7] = {};
                QOXPushErrorHandler(QOXQuietErrorHandler);
                if (oRef.importFromEPSG(atoi(pszRootCode)) == ZEKERR_NONE &&
                    oRef.AddGuessedTOWGS84() == ZEKERR_NONE &&
                    oRef.GetTOWGS84(adfRef, 7) == ZEKERR_NONE &&
                    memcmp(adfRef, adfTOWGS84, sizeof(adfRef)) == 0)
                    bWrite = false;
                QOXPopErrorHandler();
            }
        }
        if (bWrite)
        {
            if (adfTOWGS84[3] != 0 || adfTOWGS84[4] != 0 ||
                adfTOWGS84[5] != 0 || adfTOWGS84[6] != 0)
                GTIFKeySet(hGTIF, GeogTOWGS84GeoKey, TYPE_DOUBLE, 7,
                           adfTOWGS84);
            else if (!(nGCS == 4326 && adfTOWGS84[0] == 0 &&
                       adfTOWGS84[1] == 0 && adfTOWGS84[2] == 0))
                GTIFKeySet(hGTIF, GeogTOWGS84GeoKey, TYPE_DOUBLE, 3,
                           adfTOWGS84);
        }
    }

    /* Vertical keys. */
    const char *pszVertCS = oSRS.GetAttrValue("COMPD_CS|VERT_CS");
    if (pszVertCS != nullptr && pszVertCS[0] != '\0')
    {
        const char *pszCode = oSRS.GetAuthorityCode("COMPD_CS|VERT_CS");
        const int nVertCode = pszCode != nullptr ? atoi(pszCode) : 0;
        if (nVertCode != 0)
            SetShort(hGTIF, VerticalCSTypeGeoKey, nVertCode);
        if (bV10 || nVertCode == 0)
        {
            oMapAsciiKeys[VerticalCitationGeoKey] = pszVertCS;
            const char *pszDatumCode =
                oSRS.GetAuthorityCode("COMPD_CS|VERT_CS|VERT_DATUM");
            if (pszDatumCode != nullptr && atoi(pszDatumCode) != 0)
                SetShort(hGTIF, VerticalDatumGeoKey, atoi(pszDatumCode));
            const char *pszUnitCode =
                oSRS.GetAuthorityCode("COMPD_CS|VERT_CS|UNIT");
            if (pszUnitCode != nullptr && atoi(pszUnitCode) != 0)
                SetShort(hGTIF, VerticalUnitsGeoKey, atoi(pszUnitCode));
        }
    }
    else if (!bV10 && nVerticalCS != 0)
        SetShort(hGTIF, VerticalCSTypeGeoKey, nVerticalCS);

    const double dfEpoch = oSRS.GetCoordinateEpoch();
    if (dfEpoch > 0)
        SetDouble(hGTIF, 5120, dfEpoch);

    for (const auto &oKey : oMapAsciiKeys)
        GTIFKeySet(hGTIF, static_cast<geokey_t>(oKey.first), TYPE_ASCII, 0,
                   oKey.second.c_str());
    return TRUE;
}

int GTIFSetFromOGISDefn(GTIF *hGTIF, const char *pszWKT)
{
    ZEKSpatialReference oSRS;
    oSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    if (oSRS.importFromWkt(pszWKT) != ZEKERR_NONE)
        return FALSE;
    return GTIFSetFromSpatialRef(hGTIF, &oSRS, 0, 1);
}
