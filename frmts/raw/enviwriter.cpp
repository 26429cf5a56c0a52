/*
 * enviwriter.cpp: writing an ENVI header back from a dataset's state, in
 * a form the reader of envihdr.cpp turns into the same size, types,
 * georeferencing, band names and metadata.
 */
#include "envidataset.h"

#include "voxa_colortable.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <cmath>
#include <cstring>
#include <set>
#include <string>

namespace
{

bool EnviWrite(VUQLFILE *fp, const std::string &osText)
{
    return VUQFWriteL(osText.c_str(), 1, osText.size(), fp) == osText.size();
}

const char *EnviDatumNameOfEpsg(int nCode)
{
    switch (nCode)
    {
        case 4326:
            return "WGS-84";
        case 4322:
            return "WGS-72";
        case 4269:
            return "North America 1983";
        case 4267:
            return "North America 1927";
        case 4230:
            return "European 1950";
        case 4277:
            return "Ordnance Survey of Great Britain '36";
        case 4291:
            return "SAD-69/Brazil";
        case 4283:
            return "Geocentric Datum of Australia 1994";
        case 4275:
            return "Nouvelle Triangulation Francaise IGN";
        default:
            return nullptr;
    }
}

/* Items of the "ENVI" domain that the rewrite itself writes, or that carry
 * georeferencing and classes read at open: a stale copy must not override
 * what the dataset holds now (the later line of a key wins on reading). */
bool EnviIsSkippedCopy(const std::string &osKey, bool bRpcWritten)
{
    static const char *const apszWritten[] = {
        "description", "samples",     "lines",         "bands",
        "header offset", "file type", "data type",     "interleave",
        "byte order",  "class names", "band names",    "map info",
        "projection info", "data ignore value"};
    for (const char *pszKey : apszWritten)
    {
        if (osKey == pszKey)
            return true;
    }
    if (EQUAL(osKey.c_str(), "classes") ||
        EQUAL(osKey.c_str(), "class lookup") ||
        EQUAL(osKey.c_str(), "coordinate system string") ||
        EQUAL(osKey.c_str(), "geo points"))
        return true;
    return bRpcWritten && EQUAL(osKey.c_str(), "rpc info");
}

}  // namespace

int ENVIGeogCSEpsgCode(const ZEKSpatialReference &oSRS)
{
    const char *pszAuthName = oSRS.GetAuthorityName("GEOGCS");
    if (pszAuthName != nullptr && EQUAL(pszAuthName, "EPSG"))
    {
        const char *pszCode = oSRS.GetAuthorityCode("GEOGCS");
        if (pszCode != nullptr)
            return atoi(pszCode);
    }

    const char *pszGeogName = oSRS.GetAttrValue("GEOGCS");
    const char *pszDatumName = oSRS.GetAttrValue("GEOGCS|DATUM");
    if (pszGeogName == nullptr || pszDatumName == nullptr)
        return -1;

    auto Either = [pszGeogName, pszDatumName](const char *pszText)
    {
        return strstr(pszGeogName, pszText) != nullptr ||
               strstr(pszDatumName, pszText) != nullptr;
    };
    const bool bWGS = Either("WGS") || Either("World Geodetic System") ||
                      Either("World_Geodetic_System");
    const bool bNAD = Either("NAD") || Either("North American") ||
                      Either("North_American");
    if (bWGS && Either("84"))
        return 4326;
    if (bWGS && Either("72"))
        return 4322;
    if (bNAD && Either("83"))
        return 4269;
    if (bNAD && Either("27"))
        return 4267;

    const char *pszDatumAuth = oSRS.GetAuthorityName("GEOGCS|DATUM");
    const char *pszDatumCode = oSRS.GetAuthorityCode("GEOGCS|DATUM");
    if (pszDatumAuth != nullptr && EQUAL(pszDatumAuth, "EPSG") &&
        pszDatumCode != nullptr && oSRS.GetPrimeMeridian() == 0.0)
    {
        const int nDatum = atoi(pszDatumCode);
        if (nDatum >= 6000 && nDatum <= 6999)
            return nDatum - 2000;
    }
    return -1;
}

bool ENVIDataset::CollectRpcCoefficients(const char *pszItem,
                                         QOXStringList &aosValues)
{
    const char *pszValue = GetMetadataItem(pszItem, "RPC");
    if (pszValue == nullptr)
        return false;
    QOXStringList aosTokens(QSLTokenizeString2(pszValue, " ", 0), true);
    if (aosTokens.size() < 20)
        return false;
    for (int i = 0; i < 20; i++)
        aosValues.AddString(aosTokens[i]);
    return true;
}

bool ENVIDataset::WriteRpcInfoBlock()
{
    static const char *const apszScalars[] = {
        "LINE_OFF",   "SAMP_OFF",   "LAT_OFF",    "LONG_OFF",
        "HEIGHT_OFF", "LINE_SCALE", "SAMP_SCALE", "LAT_SCALE",
        "LONG_SCALE", "HEIGHT_SCALE"};
    static const char *const apszCoeffs[] = {
        "LINE_NUM_COEFF", "LINE_DEN_COEFF", "SAMP_NUM_COEFF",
        "SAMP_DEN_COEFF"};
    static const char *const apszTile[] = {
        "TILE_ROW_OFFSET", "TILE_COL_OFFSET", "ENVI_RPC_EMULATION"};

    QOXStringList aosValues;
    for (const char *pszItem : apszScalars)
    {
        const char *pszValue = GetMetadataItem(pszItem, "RPC");
        if (pszValue == nullptr)
            return false;
        aosValues.AddString(pszValue);
    }
    for (const char *pszItem : apszCoeffs)
    {
        if (!CollectRpcCoefficients(pszItem, aosValues))
            return false;
    }
    for (const char *pszItem : apszTile)
    {
        const char *pszValue = GetMetadataItem(pszItem, "RPC");
        if (pszValue == nullptr)
            return false;
        aosValues.AddString(pszValue);
    }

    std::string osBlock("rpc info = {\n");
    const int nCount = aosValues.size();
    for (int i = 0; i < nCount; i++)
    {
        osBlock += aosValues[i][0] == '-' ? " " : "  ";
        osBlock += aosValues[i];
        if (i + 1 < nCount)
        {
            osBlock += ",";
            if ((i + 1) % 4 == 0)
                osBlock += "\n";
        }
    }
    osBlock += "}\n";
    return EnviWrite(fpHeader, osBlock);
}

bool ENVIDataset::WriteGeoPointsBlock()
{
    const int nGCPCount = std::min(GetGCPCount(), 4);
    if (nGCPCount <= 0)
        return false;
    const VOXA_GCP *pasGCPs = GetGCPs();
    if (pasGCPs == nullptr)
        return false;

    std::string osBlock("geo points = {\n");
    for (int i = 0; i < nGCPCount; i++)
    {
        if (i > 0)
            osBlock += ",\n";
        osBlock += QOXString().Printf(
            " %#0.4f, %#0.4f, %#0.8f, %#0.8f", pasGCPs[i].dfGCPPixel + 1.0,
            pasGCPs[i].dfGCPLine + 1.0, pasGCPs[i].dfGCPY, pasGCPs[i].dfGCPX);
    }
    osBlock += "}\n";
    return EnviWrite(fpHeader, osBlock);
}

void ENVIDataset::WriteMapInfoBlock()
{
    const double *g = adfGeoTransform;
    const double dfSx = std::sqrt(g[1] * g[1] + g[2] * g[2]);
    const double dfSy = std::sqrt(g[4] * g[4] + g[5] * g[5]);
    const bool bGTSet = !(g[0] == 0.0 && g[1] == 1.0 && g[2] == 0.0 &&
                          g[3] == 0.0 && g[4] == 0.0 && g[5] == 1.0);

    QOXString osRotation;
    if (g[1] > 0.0 && g[2] == 0.0 && g[4] == 0.0 && g[5] > 0.0)
    {
        osRotation = ", rotation=180";
    }
    else if (bGTSet)
    {
        const double dfRot1 = std::atan2(-g[2], g[1]) * -57.29577951308232;
        const double dfRot2 = std::atan2(-g[4], -g[5]) * -57.29577951308232;
        if (std::fabs(dfRot1 - dfRot2) > 1e-5)
        {
            QOXDebug("ENVI", "rot1 = %.15g, rot2 = %.15g", dfRot1, dfRot2);
            QOXError(QE_Warning, QOXE_Generic,
                     "Geotransform matrix has non rotational terms");
        }
        const double dfRot = (dfRot1 + dfRot2) / 2.0;
        if (std::fabs(dfRot) > 1e-5)
            osRotation.Printf(", rotation=%.15g", dfRot);
    }

    QOXString osLocation;
    osLocation.Printf("1, 1, %.15g, %.15g, %.15g, %.15g", g[0], g[3], dfSx,
                      dfSy);

    bool bOK = true;
    if (oSRS.IsEmpty() || oSRS.IsLocal())
    {
        if (bGTSet)
            bOK = EnviWrite(fpHeader,
                            QOXString().Printf(
                                "map info = {Arbitrary, %s, %d, %s%s}\n",
                                osLocation.c_str(), 0, "North",
                                osRotation.c_str()));
        if (!bOK)
            QOXError(QE_Failure, QOXE_FileAccess, "Write error");
        return;
    }

    QOXString osDatum;
    if (const char *pszDatum = EnviDatumNameOfEpsg(ENVIGeogCSEpsgCode(oSRS)))
        osDatum = QOXString(",") + pszDatum;
    const char *pszUnits =
        std::fabs(oSRS.GetLinearUnits() - 0.3048) < 1e-4 ? ", units=Feet" : "";
    const double dfA = oSRS.GetSemiMajor();
    const double dfB = oSRS.GetSemiMinor();

    int bNorth = FALSE;
    const int nZone = oSRS.GetUTMZone(&bNorth);
    if (nZone != 0)
    {
        bOK = EnviWrite(fpHeader,
                        QOXString().Printf("map info = {UTM, %s, %d, %s%s%s%s}\n",
                                           osLocation.c_str(), nZone,
                                           bNorth ? "North" : "South",
                                           osDatum.c_str(), pszUnits,
                                           osRotation.c_str()));
    }
    else if (oSRS.IsGeographic())
    {
        bOK = EnviWrite(fpHeader,
                        QOXString().Printf(
                            "map info = {Geographic Lat/Lon, %s%s%s}\n",
                            osLocation.c_str(), osDatum.c_str(),
                            osRotation.c_str()));
    }
    else if (const char *pszProj = oSRS.GetAttrValue("PROJECTION"))
    {
        auto Parm = [this](const char *pszName, double dfDefault = 0.0)
        { return oSRS.GetNormProjParm(pszName, dfDefault); };
        const double dfLat0 = Parm("latitude_of_origin");
        const double dfLon0 = Parm("central_meridian");
        const double dfFE = Parm("false_easting");
        const double dfFN = Parm("false_northing");
        const double dfScale = Parm("scale_factor", 1.0);
        const double dfSP1 = Parm("standard_parallel_1");
        const double dfSP2 = Parm("standard_parallel_2");

        const char *pszMapName = nullptr;
        QOXString osProjLine;
        auto FormatProj = [&](int nCode, std::initializer_list<double> adfParms,
                              const char *pszName, bool bExtraComma = false)
        {
            osProjLine.Printf("projection info = {%d, %.16g, %.16g", nCode, dfA,
                              dfB);
            for (double dfValue : adfParms)
                osProjLine += QOXString().Printf(", %.16g", dfValue);
            osProjLine += bExtraComma ? ", " : "";
            osProjLine += osDatum;
            osProjLine += QOXString().Printf(", %s}\n", pszName);
        };

        if (EQUAL(pszProj, "New_Zealand_Map_Grid"))
        {
            pszMapName = "New Zealand Map Grid";
            FormatProj(39, {dfLat0, dfLon0, dfFE, dfFN}, pszMapName);
        }
        else if (EQUAL(pszProj, "Transverse_Mercator"))
        {
            pszMapName = "Transverse Mercator";
            FormatProj(3, {dfLat0, dfLon0, dfFE, dfFN, dfScale}, pszMapName);
        }
        else if (EQUAL(pszProj, "Lambert_Conformal_Conic_2SP") ||
                 EQUAL(pszProj, "Lambert_Conformal_Conic_2SP_Belgium"))
        {
            pszMapName = "Lambert Conformal Conic";
            FormatProj(4, {dfLat0, dfLon0, dfFE, dfFN, dfSP1, dfSP2},
                       pszMapName);
        }
        else if (EQUAL(pszProj,
                       "Hotine_Oblique_Mercator_Two_Point_Natural_Origin"))
        {
            pszMapName = "Hotine Oblique Mercator A";
            FormatProj(5,
                       {dfLat0, Parm("latitude_of_point_1"),
                        Parm("longitude_of_point_1"),
                        Parm("latitude_of_point_2"),
                        Parm("longitude_of_point_2"), dfFE, dfFN, dfScale},
                       pszMapName);
        }
        else if (EQUAL(pszProj, "Hotine_Oblique_Mercator"))
        {
            pszMapName = "Hotine Oblique Mercator B";
            FormatProj(6, {dfLat0, dfLon0, Parm("azimuth"), dfFE, dfFN, dfScale},
                       pszMapName);
        }
        else if (EQUAL(pszProj, "Stereographic") ||
                 EQUAL(pszProj, "Oblique_Stereographic"))
        {
            pszMapName = "Stereographic (ellipsoid)";
            FormatProj(7, {dfLat0, dfLon0, dfFE, dfFN, dfScale}, pszMapName,
                       true);
        }
        else if (EQUAL(pszProj, "Albers_Conic_Equal_Area"))
        {
            pszMapName = "Albers Conical Equal Area";
            FormatProj(9, {dfLat0, dfLon0, dfFE, dfFN, dfSP1, dfSP2},
                       pszMapName);
        }
        else if (EQUAL(pszProj, "Polyconic"))
        {
            pszMapName = "Polyconic";
            FormatProj(10, {dfLat0, dfLon0, dfFE, dfFN}, pszMapName);
        }
        else if (EQUAL(pszProj, "Lambert_Azimuthal_Equal_Area"))
        {
            pszMapName = "Lambert Azimuthal Equal Area";
            FormatProj(11, {dfLat0, dfLon0, dfFE, dfFN}, pszMapName);
        }
        else if (EQUAL(pszProj, "Azimuthal_Equidistant"))
        {
            pszMapName = "Azimuthal Equadistant";
            FormatProj(12, {dfLat0, dfLon0, dfFE, dfFN}, pszMapName);
        }
        else if (EQUAL(pszProj, "Polar_Stereographic"))
        {
            pszMapName = "Polar Stereographic";
            FormatProj(31,
                       {Parm("latitude_of_origin", 90.0), dfLon0, dfFE, dfFN},
                       pszMapName);
        }

        if (pszMapName != nullptr)
        {
            bOK = EnviWrite(fpHeader,
                            QOXString().Printf("map info = {%s, %s%s%s%s}\n",
                                               pszMapName, osLocation.c_str(),
                                               osDatum.c_str(), pszUnits,
                                               osRotation.c_str())) &&
                  EnviWrite(fpHeader, osProjLine);
        }
        else
        {
            bOK = EnviWrite(fpHeader,
                            QOXString().Printf("map info = {%s, %s}\n", pszProj,
                                               osLocation.c_str()));
        }
    }

    char *pszESRI = nullptr;
    const char *const apszOptions[] = {"FORMAT=WKT1_ESRI", nullptr};
    if (oSRS.exportToWkt(&pszESRI, apszOptions) == ZEKERR_NONE &&
        pszESRI != nullptr && pszESRI[0] != '\0')
    {
        bOK = EnviWrite(fpHeader,
                        QOXString().Printf("coordinate system string = {%s}\n",
                                           pszESRI)) &&
              bOK;
    }
    QOXFree(pszESRI);

    if (!bOK)
        QOXError(QE_Failure, QOXE_FileAccess, "Write error");
}

bool ENVIDataset::WriteHeader()
{
    if (VUQFTruncateL(fpHeader, 0) != 0 ||
        VUQFSeekL(fpHeader, 0, SEEK_SET) != 0)
        return false;

    bool bOK = EnviWrite(fpHeader, "ENVI\n");
    const char *pszDescription = GetDescription();
    if (pszDescription[0] != '\0')
        bOK &= EnviWrite(fpHeader, QOXString().Printf("description = {\n%s}\n",
                                                      pszDescription));

    bOK &= EnviWrite(fpHeader,
                     QOXString().Printf(
                         "samples = %d\nlines   = %d\nbands   = %d\n",
                         nRasterXSize, nRasterYSize, nBands));
    /* The pixels stay where they were found. */
    bOK &= EnviWrite(fpHeader,
                     QOXString().Printf("header offset = %d\n", nHeaderOffset));

    VOXARasterBand *poBand1 = GetRasterBand(1);
    char **papszCategories = poBand1->GetCategoryNames();
    const int nCategories = QSLCount(papszCategories);
    bOK &= EnviWrite(fpHeader, nCategories > 0
                                   ? "file type = ENVI Classification\n"
                                   : "file type = ENVI Standard\n");
    const int nCode = ENVITypeCodeOf(poBand1->GetRasterDataType());
    bOK &= EnviWrite(fpHeader, QOXString().Printf("data type = %d\n", nCode));
    const char *pszInterleave = eInterleave == Interleave::BIP   ? "bip"
                                : eInterleave == Interleave::BIL ? "bil"
                                                                 : "bsq";
    bOK &= EnviWrite(fpHeader,
                     QOXString().Printf("interleave = %s\n", pszInterleave));
    if (const char *pszByteOrder = GetHeaderItem("byte_order"))
        bOK &= EnviWrite(fpHeader,
                         QOXString().Printf("byte order = %s\n", pszByteOrder));

    if (nCategories > 0)
    {
        bOK &= EnviWrite(fpHeader,
                         QOXString().Printf("classes = %d\n", nCategories));
        if (VOXAColorTable *poCT = poBand1->GetColorTable())
        {
            const int nEntries =
                std::min(poCT->GetColorEntryCount(), nCategories);
            std::string osLookup("class lookup = {\n");
            for (int i = 0; i < nEntries; i++)
            {
                if (i > 0)
                {
                    osLookup += ", ";
                    if (i % 5 == 0)
                        osLookup += "\n";
                }
                const VOXAColorEntry *psEntry = poCT->GetColorEntry(i);
                osLookup += QOXString().Printf("%d, %d, %d", psEntry->component1,
                                               psEntry->component2,
                                               psEntry->component3);
            }
            osLookup += "}\n";
            bOK &= EnviWrite(fpHeader, osLookup);
        }
        std::string osNames("class names = {\n");
        osNames += papszCategories[0];
        for (int k = 1; k < nCategories; k++)
        {
            osNames += ",";
            if (k % 5 == 0)
                osNames += "\n";
            osNames += " ";
            osNames += papszCategories[k];
        }
        osNames += "}\n";
        bOK &= EnviWrite(fpHeader, osNames);
    }

    /* One georeferencing form: RPCs, else GCPs, else the map blocks. */
    const bool bRpcWritten = WriteRpcInfoBlock();
    if (!bRpcWritten && !WriteGeoPointsBlock())
        WriteMapInfoBlock();

    std::string osBandNames("band names = {\n");
    for (int i = 1; i <= nBands; i++)
    {
        if (i > 1)
            osBandNames += ",\n";
        const char *pszName = GetRasterBand(i)->GetDescription();
        if (pszName[0] == '\0')
            osBandNames += QOXString().Printf("Band %d", i);
        else
            osBandNames += pszName;
    }
    osBandNames += "}\n";
    bOK &= EnviWrite(fpHeader, osBandNames);

    int bHasNoData = FALSE;
    const double dfNoData = poBand1->GetNoDataValue(&bHasNoData);
    if (bHasNoData)
        bOK &= EnviWrite(fpHeader, QOXString().Printf(
                                       "data ignore value = %.18g\n", dfNoData));

    for (char **papszIter = GetMetadata("ENVI"); papszIter && *papszIter;
         ++papszIter)
    {
        QOXStringList aosParts(
            QSLTokenizeString2(*papszIter, "=",
                               QSLT_STRIP_LEADING_BLANKS |
                                   QSLT_STRIP_TRAILING_BLANKS),
            true);
        if (aosParts.size() != 2)
        {
            QOXDebug("ENVI",
                     "Line of header file could not be split at = into two "
                     "elements: %s",
                     *papszIter);
            continue;
        }
        std::string osKey(aosParts[0]);
        for (char &ch : osKey)
        {
            if (ch == '_')
                ch = ' ';
        }
        if (EnviIsSkippedCopy(osKey, bRpcWritten))
            continue;
        bOK &= EnviWrite(fpHeader, QOXString().Printf("%s = %s\n",
                                                      osKey.c_str(),
                                                      aosParts[1]));
    }
    VUQFFlushL(fpHeader);
    return bOK;
}
