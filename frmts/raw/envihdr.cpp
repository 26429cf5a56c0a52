/*
 * envihdr.cpp: reading an ENVI header: the line grammar, brace lists, data
 * type codes, and the georeferencing keys ("map info", "projection info",
 * "coordinate system string", "rpc info", "geo points") plus the ".sta"
 * statistics side file.
 */
#include "envidataset.h"
#include "stateplanezonetable.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace
{

constexpr int ENVI_MAX_LINE_LEN = 10000;
constexpr size_t ENVI_MAX_BRACED_VALUE = 10 * 1024 * 1024;

struct EnviTypeCode
{
    int nCode;
    VOXADataType eType;
};

constexpr EnviTypeCode asEnviTypeCodes[] = {
    {1, VDT_Byte},     {2, VDT_Int16},    {3, VDT_Int32},
    {4, VDT_Float32},  {5, VDT_Float64},  {6, VDT_CFloat32},
    {9, VDT_CFloat64}, {12, VDT_UInt16}, {13, VDT_UInt32},
};

/* ENVI's datum names, in the order they are tested. */
void EnviSetDatumFromName(ZEKSpatialReference &oSRS, const char *pszName)
{
    const char *pszGeogCS = nullptr;
    if (EQUAL(pszName, "WGS-84"))
        pszGeogCS = "WGS84";
    else if (EQUAL(pszName, "WGS-72"))
        pszGeogCS = "WGS72";
    else if (EQUAL(pszName, "North America 1983"))
        pszGeogCS = "NAD83";
    else if (EQUAL(pszName, "North America 1927") ||
             strstr(pszName, "NAD27") != nullptr ||
             strstr(pszName, "NAD-27") != nullptr)
        pszGeogCS = "NAD27";
    else if (STARTS_WITH_CI(pszName, "European 1950"))
        pszGeogCS = "EPSG:4230";
    else if (EQUAL(pszName, "Ordnance Survey of Great Britain '36"))
        pszGeogCS = "EPSG:4277";
    else if (EQUAL(pszName, "SAD-69/Brazil"))
        pszGeogCS = "EPSG:4291";
    else if (EQUAL(pszName, "Geocentric Datum of Australia 1994"))
        pszGeogCS = "EPSG:4283";
    else if (EQUAL(pszName, "Australian Geodetic 1984"))
        pszGeogCS = "EPSG:4203";
    else if (EQUAL(pszName, "Nouvelle Triangulation Francaise IGN"))
        pszGeogCS = "EPSG:4275";
    else if (EQUAL(pszName, "GRS 80"))
        pszGeogCS = "NAD83";
    else if (EQUAL(pszName, "Airy"))
        pszGeogCS = "EPSG:4001";
    else if (EQUAL(pszName, "Australian National"))
        pszGeogCS = "EPSG:4003";
    else if (EQUAL(pszName, "Bessel 1841"))
        pszGeogCS = "EPSG:4004";
    else if (EQUAL(pszName, "Clark 1866"))
        pszGeogCS = "EPSG:4008";
    else
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "Unrecognized datum '%s', defaulting to WGS84.", pszName);
        pszGeogCS = "WGS84";
    }
    oSRS.SetWellKnownGeogCS(pszGeogCS);
}

void EnviSetEllipsoidFromAxes(ZEKSpatialReference &oSRS,
                              char **papszProjInfo)
{
    const double dfA = QOXAtofM(papszProjInfo[1]);
    const double dfB = QOXAtofM(papszProjInfo[2]);
    double dfInvF = 0.0;
    if (std::fabs(dfA - dfB) >= 0.1)
        dfInvF = dfA / (dfA - dfB);
    oSRS.SetGeogCS("Ellipse Based", "Ellipse Based", "Unnamed", dfA, dfInvF,
                   nullptr, 0.0, nullptr, 0.0);
}

/* The projection of a "projection info" list, by its code; nothing when the
 * code is unknown or the list too short for it. */
void EnviSetProjectionFromInfo(ZEKSpatialReference &oSRS,
                               char **papszProjInfo)
{
    const int nCount = QSLCount(papszProjInfo);
    if (nCount < 1)
        return;
    const int nCode = atoi(papszProjInfo[0]);
    auto P = [papszProjInfo](int i) { return QOXAtofM(papszProjInfo[i]); };

    if (nCode == 3 && nCount >= 9)
        oSRS.SetTM(P(3), P(4), P(7), P(5), P(6));
    else if (nCode == 4 && nCount >= 9)
        oSRS.SetLCC(P(7), P(8), P(3), P(4), P(5), P(6));
    else if (nCode == 5 && nCount >= 11)
        oSRS.SetHOM2PNO(P(3), P(4), P(5), P(6), P(7), P(10), P(8), P(9));
    else if (nCode == 6 && nCount >= 9)
        oSRS.SetHOM(P(3), P(4), P(5), 0.0, P(8), P(6), P(7));
    else if (nCode == 7 && nCount >= 9)
        oSRS.SetStereographic(P(3), P(4), P(7), P(5), P(6));
    else if (nCode == 9 && nCount >= 9)
        oSRS.SetACEA(P(7), P(8), P(3), P(4), P(5), P(6));
    else if (nCode == 10 && nCount >= 7)
        oSRS.SetPolyconic(P(3), P(4), P(5), P(6));
    else if (nCode == 11 && nCount >= 7)
        oSRS.SetLAEA(P(3), P(4), P(5), P(6));
    else if (nCode == 12 && nCount >= 7)
        oSRS.SetAE(P(3), P(4), P(5), P(6));
    else if (nCode == 31 && nCount >= 7)
        oSRS.SetPS(P(3), P(4), 1.0, P(5), P(6));
}

bool EnviHasAsciiLetter(const char *pszText)
{
    for (; *pszText; ++pszText)
    {
        const char ch = *pszText;
        if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'))
            return true;
    }
    return false;
}

}  // namespace

int ENVITypeCodeOf(VOXADataType eType)
{
    for (const auto &sEntry : asEnviTypeCodes)
    {
        if (sEntry.eType == eType)
            return sEntry.nCode;
    }
    QOXError(QE_Failure, QOXE_Generic,
             "Attempt to create ENVI .hdr labelled dataset with an illegal "
             "data type (%s).",
             VOXAGetDataTypeName(eType));
    return 0;
}

VOXADataType ENVIDataTypeOf(int nCode)
{
    for (const auto &sEntry : asEnviTypeCodes)
    {
        if (sEntry.nCode == nCode)
            return sEntry.eType;
    }
    return VDT_Unknown;
}

char **ENVISplitBraceList(const char *pszText)
{
    if (pszText == nullptr || pszText[0] != '{')
        return nullptr;

    QOXStringList aosItems;
    const char *pszCur = pszText + 1;
    while (*pszCur != '\0' && *pszCur != '}')
    {
        while (*pszCur == ' ')
            pszCur++;
        const char *pszEnd = pszCur;
        while (*pszEnd != '\0' && *pszEnd != ',' && *pszEnd != '}')
            pszEnd++;
        if (*pszEnd == '\0')
            break;
        size_t nLen = static_cast<size_t>(pszEnd - pszCur);
        while (nLen > 1 && pszCur[nLen - 1] == ' ')
            nLen--;
        aosItems.AddString(std::string(pszCur, nLen).c_str());
        if (*pszEnd == '}')
            break;
        pszCur = pszEnd + 1;
    }
    return aosItems.StealList();
}

bool ENVIDataset::ReadHeaderItems(VUQLFILE *fp)
{
    /* The rest of the "ENVI" line. */
    QOXReadLine2L(fp, ENVI_MAX_LINE_LEN, nullptr);

    /* Keys are matched without regard to case; the list keeps the order of
     * first appearance and the last value. */
    std::vector<std::pair<std::string, std::string>> aoItems;
    std::map<std::string, size_t> oIndex;

    const char *pszLine = nullptr;
    while ((pszLine = QOXReadLine2L(fp, ENVI_MAX_LINE_LEN, nullptr)) !=
           nullptr)
    {
        if (strchr(pszLine, '=') == nullptr)
            continue;

        std::string osLine(pszLine);
        if (osLine.find('{') != std::string::npos &&
            osLine.find('}') == std::string::npos)
        {
            const char *pszNext = nullptr;
            while ((pszNext = QOXReadLine2L(fp, ENVI_MAX_LINE_LEN,
                                            nullptr)) != nullptr)
            {
                osLine += pszNext;
                if (osLine.size() > ENVI_MAX_BRACED_VALUE)
                    return false;
                if (strchr(pszNext, '}') != nullptr)
                    break;
            }
        }

        const size_t nEq = osLine.find('=');
        if (nEq == 0 || nEq == std::string::npos)
            continue;
        size_t nValueStart = nEq + 1;
        while (nValueStart < osLine.size() &&
               (osLine[nValueStart] == ' ' || osLine[nValueStart] == '\t'))
            nValueStart++;
        std::string osKey = osLine.substr(0, nEq);
        while (osKey.size() > 1 &&
               (osKey.back() == ' ' || osKey.back() == '\t'))
            osKey.pop_back();
        for (char &ch : osKey)
        {
            if (ch == ' ')
                ch = '_';
        }
        std::string osValue = osLine.substr(nValueStart);

        std::string osUpper(osKey);
        for (char &ch : osUpper)
            ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
        auto oIter = oIndex.find(osUpper);
        if (oIter == oIndex.end())
        {
            oIndex[osUpper] = aoItems.size();
            aoItems.emplace_back(std::move(osKey), std::move(osValue));
        }
        else
        {
            aoItems[oIter->second].second = std::move(osValue);
        }
    }

    QOXStringList aosItems;
    for (const auto &oItem : aoItems)
        aosItems.AddString((oItem.first + "=" + oItem.second).c_str());
    QSLDestroy(papszHeaderItems);
    papszHeaderItems = aosItems.StealList();
    return true;
}

const char *ENVIDataset::GetHeaderItem(const char *pszKey) const
{
    /* Exact key match (the list's own lookup would also split at ':'). */
    const size_t nLen = strlen(pszKey);
    for (char **papszIter = papszHeaderItems; papszIter && *papszIter;
         ++papszIter)
    {
        if (EQUALN(*papszIter, pszKey, nLen) && (*papszIter)[nLen] == '=')
            return *papszIter + nLen + 1;
    }
    return nullptr;
}

bool ENVIDataset::ApplyMapInfo(const char *pszMapInfo)
{
    QOXStringList aosMap(ENVISplitBraceList(pszMapInfo), true);
    const int nCount = aosMap.size();
    if (nCount < 7)
        return false;

    QOXString osUnits;
    double dfRotation = 0.0;
    bool bUpsideDown = false;
    for (int i = 0; i < nCount; i++)
    {
        if (STARTS_WITH(aosMap[i], "units="))
            osUnits = aosMap[i] + strlen("units=");
        else if (STARTS_WITH(aosMap[i], "rotation="))
        {
            dfRotation = QOXAtof(aosMap[i] + strlen("rotation="));
            bUpsideDown = std::fabs(dfRotation) == 180.0;
        }
    }

    const double dfRefX = QOXAtof(aosMap[1]);
    const double dfRefY = QOXAtof(aosMap[2]);
    const double dfE = QOXAtof(aosMap[3]);
    const double dfN = QOXAtof(aosMap[4]);
    const double dfSx = QOXAtof(aosMap[5]);
    const double dfSy = QOXAtof(aosMap[6]);
    const double dfT = -dfRotation * 0.017453292519943295;
    const double dfCos = std::cos(dfT);
    const double dfSin = std::sin(dfT);

    adfGeoTransform[0] = dfE - (dfRefX - 1.0) * dfSx;
    adfGeoTransform[3] = dfN + (dfRefY - 1.0) * dfSy;
    if (bUpsideDown)
    {
        adfGeoTransform[1] = dfSx;
        adfGeoTransform[2] = 0.0;
        adfGeoTransform[4] = 0.0;
        adfGeoTransform[5] = dfSy;
    }
    else
    {
        adfGeoTransform[1] = dfCos * dfSx;
        adfGeoTransform[2] = -(dfSin * dfSx);
        adfGeoTransform[4] = -(dfSin * dfSy);
        adfGeoTransform[5] = -(dfCos * dfSy);
    }

    QOXStringList aosProj(ENVISplitBraceList(GetHeaderItem("projection_info")),
                          true);
    const int nProjCount = aosProj.size();

    ZEKSpatialReference oNewSRS;
    bool bGeogCRSSet = false;
    bool bFromCSString = false;
    if (const char *pszCSString = GetHeaderItem("coordinate_system_string"))
    {
        char **papszPieces = QSLTokenizeString2(pszCSString, "{}", 0);
        if (papszPieces != nullptr &&
            oNewSRS.importFromESRI(papszPieces) == ZEKERR_NONE)
        {
            bFromCSString = true;
            bGeogCRSSet = oNewSRS.IsProjected();
        }
        else
        {
            oNewSRS.Clear();
        }
        QSLDestroy(papszPieces);
    }

    if (!bFromCSString)
    {
        oNewSRS.Clear();
        if (STARTS_WITH_CI(aosMap[0], "UTM") && nCount >= 9)
        {
            oNewSRS.SetUTM(atoi(aosMap[7]), !EQUAL(aosMap[8], "South"));
            if (nCount >= 10 && strchr(aosMap[9], '=') == nullptr)
                EnviSetDatumFromName(oNewSRS, aosMap[9]);
            else
                oNewSRS.SetWellKnownGeogCS("NAD27");
            bGeogCRSSet = true;
        }
        else if (STARTS_WITH_CI(aosMap[0], "State Plane (NAD 27)") &&
                 nCount >= 8)
        {
            oNewSRS.SetStatePlane(StatePlaneZoneFromUsgsOrEsri(atoi(aosMap[7])),
                                  FALSE);
            bGeogCRSSet = true;
        }
        else if (STARTS_WITH_CI(aosMap[0], "State Plane (NAD 83)") &&
                 nCount >= 8)
        {
            oNewSRS.SetStatePlane(StatePlaneZoneFromUsgsOrEsri(atoi(aosMap[7])),
                                  TRUE);
            bGeogCRSSet = true;
        }
        else if (STARTS_WITH_CI(aosMap[0], "Geographic Lat") && nCount >= 8)
        {
            if (strchr(aosMap[7], '=') != nullptr)
                oNewSRS.SetWellKnownGeogCS("WGS84");
            else
                EnviSetDatumFromName(oNewSRS, aosMap[7]);
            bGeogCRSSet = true;
        }
        else
        {
            EnviSetProjectionFromInfo(oNewSRS, aosProj.List());
        }
    }

    if (oNewSRS.IsEmpty())
        oNewSRS.SetLocalCS(aosMap[0]);

    if (oNewSRS.IsProjected() && !bGeogCRSSet && nProjCount > 3)
    {
        const char *pszDatum = strchr(aosProj[nProjCount - 1], '=') != nullptr
                                   ? aosProj[nProjCount - 3]
                                   : aosProj[nProjCount - 2];
        if (EnviHasAsciiLetter(pszDatum))
            EnviSetDatumFromName(oNewSRS, pszDatum);
        else
            EnviSetEllipsoidFromAxes(oNewSRS, aosProj.List());
    }

    if (!osUnits.empty())
    {
        struct LinearUnit
        {
            const char *pszEnvi;
            const char *pszName;
            const char *pszFactor;
        };
        static const LinearUnit asUnits[] = {
            {"Feet", "Foot (International)", "0.3048"},
            {"Meters", "Meter", "1"},
            {"Km", "Kilometer", "1000"},
            {"Yards", "Yard", "0.9144"},
            {"Miles", "Mile", "1609.344"},
            {"Nautical Miles", "Nautical Mile", "1852.0"},
        };
        for (const auto &sUnit : asUnits)
        {
            if (EQUAL(osUnits.c_str(), sUnit.pszEnvi))
            {
                oNewSRS.SetLinearUnitsAndUpdateParameters(
                    sUnit.pszName, QOXAtof(sUnit.pszFactor));
                break;
            }
        }
        if (oNewSRS.IsGeographic())
        {
            if (EQUAL(osUnits.c_str(), "Radians"))
            {
                oNewSRS.SetAngularUnits("radian", 1.0);
            }
            else
            {
                double dfDivisor = 1.0;
                if (EQUAL(osUnits.c_str(), "Minutes"))
                    dfDivisor = 60.0;
                else if (EQUAL(osUnits.c_str(), "Seconds"))
                    dfDivisor = 3600.0;
                oNewSRS.SetAngularUnits("degree",
                                        QOXAtof("0.0174532925199433"));
                for (double &dfTerm : adfGeoTransform)
                    dfTerm /= dfDivisor;
            }
        }
    }

    oSRS = oNewSRS;
    oSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    return true;
}

void ENVIDataset::ApplyRpcInfo(const char *pszRpcInfo, int nWidth,
                               int nHeight)
{
    QOXStringList aosRPC(ENVISplitBraceList(pszRpcInfo), true);
    const int nCount = aosRPC.size();
    if (nCount < 90)
        return;

    auto Fmt = [](double dfValue)
    { return QOXString().Printf("%.16g", dfValue); };
    static const char *const apszOffsets[] = {
        "LINE_OFF",   "SAMP_OFF",   "LAT_OFF",   "LONG_OFF",  "HEIGHT_OFF",
        "LINE_SCALE", "SAMP_SCALE", "LAT_SCALE", "LONG_SCALE", "HEIGHT_SCALE"};
    for (int i = 0; i < 10; i++)
        SetMetadataItem(apszOffsets[i], Fmt(QOXAtof(aosRPC[i])).c_str(),
                        "RPC");

    static const char *const apszCoeffs[] = {
        "LINE_NUM_COEFF", "LINE_DEN_COEFF", "SAMP_NUM_COEFF",
        "SAMP_DEN_COEFF"};
    for (int iSet = 0; iSet < 4; iSet++)
    {
        QOXString osCoeffs;
        for (int i = 0; i < 20; i++)
            osCoeffs += QOXString().Printf(
                "%.16g ", QOXAtof(aosRPC[10 + iSet * 20 + i]));
        SetMetadataItem(apszCoeffs[iSet], osCoeffs.c_str(), "RPC");
    }

    const double dfLatOff = QOXAtof(aosRPC[2]);
    const double dfLongOff = QOXAtof(aosRPC[3]);
    const double dfLatScale = QOXAtof(aosRPC[7]);
    const double dfLongScale = QOXAtof(aosRPC[8]);
    SetMetadataItem("MIN_LONG", Fmt(dfLongOff - dfLongScale).c_str(), "RPC");
    SetMetadataItem("MAX_LONG", Fmt(dfLongOff + dfLongScale).c_str(), "RPC");
    SetMetadataItem("MIN_LAT", Fmt(dfLatOff - dfLatScale).c_str(), "RPC");
    SetMetadataItem("MAX_LAT", Fmt(dfLatOff + dfLatScale).c_str(), "RPC");

    if (nCount != 93)
        return;
    SetMetadataItem("TILE_ROW_OFFSET", aosRPC[90], "RPC");
    SetMetadataItem("TILE_COL_OFFSET", aosRPC[91], "RPC");
    SetMetadataItem("ENVI_RPC_EMULATION", aosRPC[92], "RPC");

    const double dfRowOff = QOXAtof(aosRPC[90]);
    const double dfColOff = QOXAtof(aosRPC[91]);
    if (dfRowOff == 0.0 && dfColOff == 0.0)
        return;
    const double dfW = nWidth;
    const double dfH = nHeight;
    SetMetadataItem("ICHIP_SCALE_FACTOR", "1");
    SetMetadataItem("ICHIP_ANAMORPH_CORR", "0");
    SetMetadataItem("ICHIP_SCANBLK_NUM", "0");
    SetMetadataItem("ICHIP_OP_ROW_11", "0.5");
    SetMetadataItem("ICHIP_OP_COL_11", "0.5");
    SetMetadataItem("ICHIP_OP_ROW_12", "0.5");
    SetMetadataItem("ICHIP_OP_COL_21", "0.5");
    SetMetadataItem("ICHIP_OP_COL_12", Fmt(dfW - 0.5).c_str());
    SetMetadataItem("ICHIP_OP_COL_22", Fmt(dfW - 0.5).c_str());
    SetMetadataItem("ICHIP_OP_ROW_21", Fmt(dfH - 0.5).c_str());
    SetMetadataItem("ICHIP_OP_ROW_22", Fmt(dfH - 0.5).c_str());
    SetMetadataItem("ICHIP_FI_ROW_11", Fmt(dfRowOff + 0.5).c_str());
    SetMetadataItem("ICHIP_FI_ROW_12", Fmt(dfRowOff + 0.5).c_str());
    SetMetadataItem("ICHIP_FI_COL_11", Fmt(dfColOff + 0.5).c_str());
    SetMetadataItem("ICHIP_FI_COL_21", Fmt(dfColOff + 0.5).c_str());
    SetMetadataItem("ICHIP_FI_COL_12", Fmt(dfW + dfColOff - 0.5).c_str());
    SetMetadataItem("ICHIP_FI_COL_22", Fmt(dfW + dfColOff - 0.5).c_str());
    SetMetadataItem("ICHIP_FI_ROW_21", Fmt(dfH + dfRowOff - 0.5).c_str());
    SetMetadataItem("ICHIP_FI_ROW_22", Fmt(dfH + dfRowOff - 0.5).c_str());
}

void ENVIDataset::ApplyGeoPoints(const char *pszGeoPoints)
{
    QOXStringList aosPoints(ENVISplitBraceList(pszGeoPoints), true);
    const int nCount = aosPoints.size();
    if (nCount == 0 || nCount % 4 != 0)
        return;

    ClearHeaderGCPs();
    asHeaderGCPs.resize(static_cast<size_t>(nCount / 4));
    VOXAInitGCPs(nCount / 4, asHeaderGCPs.data());
    for (int i = 0; i < nCount / 4; i++)
    {
        VOXA_GCP &sGCP = asHeaderGCPs[static_cast<size_t>(i)];
        sGCP.dfGCPPixel = QOXAtof(aosPoints[i * 4]) - 1.0;
        sGCP.dfGCPLine = QOXAtof(aosPoints[i * 4 + 1]) - 1.0;
        sGCP.dfGCPY = QOXAtof(aosPoints[i * 4 + 2]);
        sGCP.dfGCPX = QOXAtof(aosPoints[i * 4 + 3]);
        sGCP.dfGCPZ = 0.0;
    }
}

void ENVIDataset::LoadStaFile()
{
    osStatisticsPath = QOXResetExtension(osHeaderPath.c_str(), "sta");
    VUQLFILE *fp = VUQFOpenL(osStatisticsPath.c_str(), "rb");
    if (fp == nullptr)
    {
        osStatisticsPath.clear();
        return;
    }
    uint8_t abyHeader[40] = {};
    if (VUQFReadL(abyHeader, 1, 40, fp) != 40)
    {
        VUQFCloseL(fp);
        osStatisticsPath.clear();
        return;
    }

    auto ReadBE32 = [](const uint8_t *p)
    {
        return (static_cast<uint32_t>(p[0]) << 24) |
               (static_cast<uint32_t>(p[1]) << 16) |
               (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
    };
    const bool bFloat32 = memcmp(abyHeader, "BENJ", 4) == 0;
    int nStaBands = static_cast<int>(ReadBE32(abyHeader + 12));
    if (nStaBands < 0 || nStaBands > nBands)
    {
        QOXDebug("ENVI",
                 ".sta file has statistics for %d bands, whereas the dataset "
                 "has only %d bands",
                 nStaBands, nBands);
        nStaBands = nBands;
    }

    const vuq_l_offset nLenPos =
        40 + 4 * (static_cast<vuq_l_offset>(nStaBands) + 1);
    uint8_t abyLen[4] = {};
    if (VUQFSeekL(fp, nLenPos, SEEK_SET) != 0 ||
        VUQFReadL(abyLen, 1, 4, fp) != 4)
    {
        VUQFCloseL(fp);
        return;
    }
    const vuq_l_offset nValuesPos =
        40 + 8 * (static_cast<vuq_l_offset>(nStaBands) + 1) + nStaBands +
        ReadBE32(abyLen);
    if (VUQFSeekL(fp, nValuesPos, SEEK_SET) != 0)
    {
        VUQFCloseL(fp);
        return;
    }

    const size_t nValueSize = bFloat32 ? 4 : 8;
    const size_t nValues = 4 * static_cast<size_t>(nStaBands);
    std::vector<uint8_t> abyValues(nValues * nValueSize);
    if (VUQFReadL(abyValues.data(), nValueSize, nValues, fp) != nValues)
    {
        VUQFCloseL(fp);
        return;
    }
    VUQFCloseL(fp);

    auto Value = [&](size_t i)
    {
        const uint8_t *p = abyValues.data() + i * nValueSize;
        if (bFloat32)
        {
            const uint32_t nBits = ReadBE32(p);
            float fValue;
            memcpy(&fValue, &nBits, 4);
            return static_cast<double>(fValue);
        }
        const uint64_t nBits = (static_cast<uint64_t>(ReadBE32(p)) << 32) |
                               ReadBE32(p + 4);
        double dfValue;
        memcpy(&dfValue, &nBits, 8);
        return dfValue;
    };

    const size_t nC = static_cast<size_t>(nStaBands);
    for (size_t i = 0; i < nC; i++)
    {
        const double dfMin = Value(i);
        const double dfMax = Value(nC + i);
        const double dfMean = Value(2 * nC + i);
        const double dfStdDev = Value(3 * nC + i);
        if (!bFloat32 && (dfMin == dfMax || dfStdDev == 0.0))
            continue;
        GetRasterBand(static_cast<int>(i) + 1)
            ->SetStatistics(dfMin, dfMax, dfMean, dfStdDev);
    }
}
