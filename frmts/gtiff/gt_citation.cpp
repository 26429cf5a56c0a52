/*
 * gt_citation.cpp: reading the keyed and IMAGINE forms of the citation
 * GeoKeys. All inputs are untrusted file text: every branch copes with a
 * missing key, an empty value or a text of another shape.
 */
#include "gt_citation.h"

#include "qox_conv.h"
#include "qox_string.h"
#include "zek_linearunits_p.h"

#include <geokeys.h>
#include <geovalues.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace
{

const char *const apszCitationKeyNames[] = {
    nullptr,       "PCS Name = ", "PRJ Name = ", "LUnits = ",  "GCS Name = ",
    "Datum = ",    "Ellipsoid = ", "Primem = ",  "AUnits = "};

const char *const apszImagineKeys[] = {"NAD = ", "Datum = ", "Ellipsoid = ",
                                       "Units = "};

std::string TrimTrailing(std::string os)
{
    while (!os.empty() &&
           (os.back() == ' ' || os.back() == '\n' || os.back() == '\0'))
        os.pop_back();
    return os;
}

/* Position of the earliest IMAGINE keyword at or after nFrom. */
size_t FirstKeyword(const std::string &osText, size_t nFrom)
{
    size_t nBest = std::string::npos;
    for (const char *pszKey : apszImagineKeys)
        nBest = std::min(nBest, osText.find(pszKey, nFrom));
    return nBest;
}

}  // namespace

char *GTIFTranslateImagineCitation(const char *pszCitation, geokey_t keyID)
{
    if (pszCitation == nullptr ||
        !STARTS_WITH_CI(pszCitation, "IMAGINE GeoTIFF Support"))
        return nullptr;
    const std::string osCit(pszCitation);
    std::string osOut;

    const size_t nDollar = osCit.find('$');
    if (nDollar != std::string::npos)
    {
        size_t nStart = osCit.find('\n', nDollar);
        nStart = nStart == std::string::npos ? nDollar : nStart + 1;
        size_t nEnd = std::min(osCit.find('\n', nStart), osCit.size());
        nEnd = std::min(nEnd, FirstKeyword(osCit, nStart));
        const std::string osRegion = osCit.substr(nStart, nEnd - nStart);

        const char *pszPrefix = nullptr;
        if (keyID == GTCitationGeoKey)
            pszPrefix = "PCS Name = ";
        else if (keyID == GeogCitationGeoKey)
            pszPrefix = osRegion.find("Unable to") == std::string::npos
                            ? "GCS Name = "
                            : nullptr;
        else if (keyID == PCSCitationGeoKey)
            pszPrefix = osCit.find("Projection = ") != std::string::npos
                            ? "PRJ Name = "
                            : "PCS Name = ";
        if (pszPrefix != nullptr)
        {
            osOut += pszPrefix;
            size_t nNameStart = nStart;
            size_t nPos;
            if ((nPos = osCit.find("Projection = ")) != std::string::npos)
                nNameStart = nPos + 13;
            else if ((nPos = osCit.find("Projection Name = ")) !=
                     std::string::npos)
                nNameStart = nPos + 18;
            std::string osName =
                nNameStart < nEnd
                    ? TrimTrailing(osCit.substr(nNameStart, nEnd - nNameStart))
                    : std::string();
            if (!osName.empty())
                osOut += osName + "|";
        }
    }

    for (const char *pszKey : apszImagineKeys)
    {
        const size_t nPos = osCit.find(pszKey);
        if (nPos == std::string::npos)
            continue;
        const size_t nValStart = nPos + strlen(pszKey);
        size_t nEnd = std::min(osCit.find('\n', nValStart), osCit.size());
        nEnd = std::min(nEnd, FirstKeyword(osCit, nValStart));
        if (nEnd <= nValStart)
            continue;
        osOut += strcmp(pszKey, "Units = ") == 0 ? "LUnits = " : pszKey;
        osOut += TrimTrailing(osCit.substr(nValStart, nEnd - nValStart));
        osOut += "|";
    }
    if (osOut.empty())
        return nullptr;
    return QOXStrdup(osOut.c_str());
}

char **GTIFParseCitationKeys(const char *pszCitation, geokey_t keyID)
{
    if (pszCitation == nullptr)
        return nullptr;
    char **papszRet = static_cast<char **>(
        QOXCalloc(nCitationNameTypes, sizeof(char *)));
    const std::string osCit(pszCitation);
    bool bFound = false;
    std::string osLastPart;
    if (osCit.size() >= 2)
    {
        size_t nPos = 0;
        while (osCit.size() - nPos >= 2)
        {
            const size_t nBar = osCit.find('|', nPos);
            const size_t nPartEnd =
                nBar == std::string::npos ? osCit.size() : nBar;
            osLastPart = osCit.substr(nPos, nPartEnd - nPos);
            for (int i = 1; i < nCitationNameTypes; ++i)
            {
                const char *pszKey = apszCitationKeyNames[i];
                const size_t nKeyPos = osLastPart.find(pszKey);
                if (nKeyPos != std::string::npos && papszRet[i] == nullptr)
                {
                    const size_t nKeyLen = strlen(pszKey);
                    papszRet[i] = QOXStrdup(
                        osLastPart.size() > nKeyLen
                            ? osLastPart.c_str() + nKeyLen
                            : "");
                    bFound = true;
                }
            }
            if (nBar == std::string::npos)
                break;
            nPos = nBar + 1;
        }
    }
    if (bFound)
        return papszRet;
    if (keyID == GeogCitationGeoKey && osCit.size() >= 2)
    {
        papszRet[CitGcsName] = QOXStrdup(osLastPart.c_str());
        return papszRet;
    }
    VUQFree(papszRet);
    return nullptr;
}

namespace
{
void FreeCitationKeys(char **papszKeys)
{
    if (papszKeys == nullptr)
        return;
    for (int i = 0; i < nCitationNameTypes; ++i)
        VUQFree(papszKeys[i]);
    VUQFree(papszKeys);
}

void CopyBack(char *pszBuffer, int nBufferSize, const char *pszText)
{
    if (nBufferSize <= 0)
        return;
    strncpy(pszBuffer, pszText, static_cast<size_t>(nBufferSize - 1));
    pszBuffer[nBufferSize - 1] = '\0';
}
}  // namespace

void GTIFGeogNamesFromCitation(char *szGCSName, int nGCSName, geokey_t keyID,
                               char **ppszGeogName, char **ppszDatumName,
                               char **ppszPMName, char **ppszSpheroidName,
                               char **ppszAngularUnits)
{
    *ppszGeogName = nullptr;
    *ppszDatumName = nullptr;
    *ppszPMName = nullptr;
    *ppszSpheroidName = nullptr;
    *ppszAngularUnits = nullptr;
    char *pszImagine = GTIFTranslateImagineCitation(szGCSName, keyID);
    if (pszImagine != nullptr)
    {
        CopyBack(szGCSName, nGCSName, pszImagine);
        VUQFree(pszImagine);
    }
    char **papszKeys = GTIFParseCitationKeys(szGCSName, keyID);
    if (papszKeys == nullptr)
        return;
    if (papszKeys[CitGcsName])
        *ppszGeogName = QOXStrdup(papszKeys[CitGcsName]);
    if (papszKeys[CitDatumName])
        *ppszDatumName = QOXStrdup(papszKeys[CitDatumName]);
    if (papszKeys[CitEllipsoidName])
        *ppszSpheroidName = QOXStrdup(papszKeys[CitEllipsoidName]);
    if (papszKeys[CitPrimemName])
        *ppszPMName = QOXStrdup(papszKeys[CitPrimemName]);
    if (papszKeys[CitAUnitsName])
        *ppszAngularUnits = QOXStrdup(papszKeys[CitAUnitsName]);
    FreeCitationKeys(papszKeys);
}

bool GTIFApplyCitationToSpatialRef(GTIF *hGTIF, char *szCTString,
                                   int nCTStringLen, geokey_t keyID,
                                   ZEKSpatialReference *poSRS,
                                   bool *pLinearUnitIsSet)
{
    bool bRet = false;
    const char *pszUnitName = nullptr;
    poSRS->GetLinearUnits(&pszUnitName);
    *pLinearUnitIsSet = pszUnitName != nullptr && pszUnitName[0] != '\0' &&
                        !EQUAL(pszUnitName, "unknown");

    char *pszImagine = GTIFTranslateImagineCitation(szCTString, keyID);
    if (pszImagine != nullptr)
    {
        CopyBack(szCTString, nCTStringLen, pszImagine);
        VUQFree(pszImagine);
    }

    char **papszKeys = GTIFParseCitationKeys(szCTString, keyID);
    if (papszKeys != nullptr)
    {
        if (poSRS->GetRoot() == nullptr)
            poSRS->SetNode("PROJCS", "unnamed");
        if (papszKeys[CitPcsName])
        {
            poSRS->SetNode("PROJCS", papszKeys[CitPcsName]);
            bRet = true;
        }
        if (papszKeys[CitProjectionName])
            poSRS->SetProjection(papszKeys[CitProjectionName]);
        if (papszKeys[CitLUnitsName])
        {
            const char *pszValue = papszKeys[CitLUnitsName];
            double dfSize = 0.0;
            bool bMatched = false;
            /* A value is compared over its length minus one, so that a
             * one-letter value takes the first entry. */
            const size_t nCmpLen =
                strlen(pszValue) > 0 ? strlen(pszValue) - 1 : 0;
            for (const auto &sUnit : asZEKLinearUnitNames)
            {
                if (nCmpLen == 0 || EQUALN(pszValue, sUnit.pszName, nCmpLen))
                {
                    dfSize = sUnit.dfToMeters;
                    bMatched = true;
                    break;
                }
            }
            if (!bMatched)
            {
                double dfKey = 0.0;
                if (GTIFKeyGetDOUBLE(hGTIF, ProjLinearUnitSizeGeoKey, &dfKey,
                                     0, 1) == 1)
                    dfSize = dfKey;
            }
            poSRS->SetLinearUnits(pszValue, dfSize);
            *pLinearUnitIsSet = true;
        }
        FreeCitationKeys(papszKeys);
    }

    if (keyID == GTCitationGeoKey && szCTString[0] != '\0' &&
        strstr(szCTString, "PCS Name = ") == nullptr)
    {
        const char *pszProjCS = poSRS->GetAttrValue("PROJCS");
        if (((pszProjCS == nullptr || pszProjCS[0] == '\0') &&
             strstr(szCTString, "Projected Coordinates") == nullptr) ||
            (pszProjCS != nullptr && strstr(pszProjCS, "unnamed") != nullptr))
        {
            poSRS->SetNode("PROJCS", szCTString);
        }
        return true;
    }
    return bRet;
}

void GTIFCheckUTMCitation(GTIFDefn *psDefn, const char *pszCtString)
{
    if (psDefn == nullptr || pszCtString == nullptr)
        return;
    const char *pszZone = strstr(pszCtString, "UTM Zone ");
    if (pszZone == nullptr)
        return;
    std::string osDatum;
    const char *pszDatum = strstr(pszCtString, "Datum = ");
    if (pszDatum != nullptr)
    {
        pszDatum += strlen("Datum = ");
        const char *pszBar = strchr(pszDatum, '|');
        osDatum.assign(pszDatum,
                       pszBar ? static_cast<size_t>(pszBar - pszDatum)
                              : strlen(pszDatum));
        if (osDatum.size() > 127)
            osDatum.resize(127);
    }
    pszZone += strlen("UTM Zone ");
    const char *pszBar = strchr(pszZone, '|');
    std::string osZone(pszZone, pszBar ? static_cast<size_t>(pszBar - pszZone)
                                       : strlen(pszZone));
    if (osZone.size() > 63)
        osZone.resize(63);

    static const struct
    {
        const char *pszZone;
        int nCode;
    } asPSAD56[] = {{"17N", 16017}, {"18N", 16018}, {"19N", 16019},
                    {"20N", 16020}, {"21N", 16021}, {"17S", 16117},
                    {"18S", 16118}, {"19S", 16119}, {"20S", 16120},
                    {"21S", 16121}, {"22S", 16122}};
    for (const auto &sRow : asPSAD56)
    {
        if (STARTS_WITH_CI(osZone.c_str(), sRow.pszZone) &&
            EQUAL(osDatum.c_str(), "PSAD56") &&
            sRow.nCode != psDefn->ProjCode)
        {
            psDefn->ProjCode = static_cast<short>(sRow.nCode);
            GTIFGetProjTRFInfo(psDefn->ProjCode, nullptr, &psDefn->Projection,
                               psDefn->ProjParm);
            break;
        }
    }
}

namespace
{
std::string UnitsWord(const std::string &osLower, bool bFromCitation)
{
    const bool bFeet = osLower.find("feet") != std::string::npos ||
                       osLower.find("foot") != std::string::npos;
    if (osLower.find("us") != std::string::npos &&
        osLower.find("survey") != std::string::npos && bFeet)
        return "us_survey_feet";
    if (bFromCitation)
    {
        if (osLower.find("linear_feet") != std::string::npos ||
            osLower.find("linear_foot") != std::string::npos ||
            osLower.find("international") != std::string::npos)
            return "international_feet";
    }
    else if (bFeet)
        return "international_feet";
    if (osLower.find("meter") != std::string::npos)
        return "meters";
    return std::string();
}

std::string ToLower(const char *psz)
{
    std::string os(psz ? psz : "");
    for (auto &c : os)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return os;
}
}  // namespace

bool GTIFCheckCitationStatePlaneUTM(GTIF *hGTIF, GTIFDefn *psDefn,
                                    ZEKSpatialReference *poSRS,
                                    bool *pLinearUnitIsSet)
{
    if (hGTIF == nullptr || psDefn == nullptr || poSRS == nullptr ||
        psDefn->PCS != KvUserDefined)
        return false;

    char szCTString[512] = {};
    std::string osUnits;
    if (GTIFKeyGetASCII(hGTIF, GTCitationGeoKey, szCTString,
                        sizeof(szCTString)) > 0)
    {
        osUnits = UnitsWord(ToLower(szCTString), true);
        const char *pszProjName = strstr(szCTString, "Projection Name = ");
        if (pszProjName != nullptr &&
            strstr(szCTString, "_StatePlane_") != nullptr)
        {
            pszProjName += strlen("Projection Name = ");
            const char *pszEOL = strchr(pszProjName, '\n');
            const std::string osName(
                pszProjName, pszEOL ? static_cast<size_t>(pszEOL - pszProjName)
                                    : strlen(pszProjName));
            if (poSRS->ImportFromESRIStatePlaneWKT(0, nullptr, nullptr,
                                                   KvUserDefined,
                                                   osName.c_str()) ==
                    ZEKERR_NONE &&
                !osUnits.empty())
            {
                const ZEK_SRSNode *poUnit = poSRS->GetAttrNode("PROJCS|UNIT");
                if (poUnit != nullptr && poUnit->GetChildCount() > 1)
                {
                    const std::string osUnitName =
                        ToLower(poUnit->GetValue());
                    if ((osUnits == "us_survey_feet" &&
                         (osUnitName.find("us_survey_feet") !=
                              std::string::npos ||
                          osUnitName.find("foot_us") != std::string::npos)) ||
                        (osUnits == "international_feet" &&
                         (osUnitName.find("feet") != std::string::npos ||
                          osUnitName.find("foot") != std::string::npos)) ||
                        (osUnits == "meters" &&
                         osUnitName.find("meter") != std::string::npos))
                        return true;
                }
            }
        }
    }
    if (osUnits.empty())
    {
        char *pszUnitsName = nullptr;
        GTIFGetUOMLengthInfo(psDefn->UOMLength, &pszUnitsName, nullptr);
        if (pszUnitsName != nullptr)
        {
            osUnits = UnitsWord(ToLower(pszUnitsName), false);
            GTIFFreeMemory(pszUnitsName);
        }
        if (osUnits.empty())
            osUnits = "meters";
    }

    char szPCSCitation[512] = {};
    if (GTIFKeyGetASCII(hGTIF, PCSCitationGeoKey, szPCSCitation,
                        sizeof(szPCSCitation)) > 0)
    {
        GTIFApplyCitationToSpatialRef(
            hGTIF, szPCSCitation, static_cast<int>(sizeof(szPCSCitation)),
            PCSCitationGeoKey, poSRS, pLinearUnitIsSet);
        const char *pszProjCS = poSRS->GetAttrValue("PROJCS");
        const char *pszZone =
            pszProjCS ? strstr(pszProjCS, "State Plane Zone ") : nullptr;
        if (pszZone == nullptr)
            pszZone = strstr(szPCSCitation, "State Plane Zone ");
        if (pszZone != nullptr)
        {
            const int nZone = atoi(pszZone + strlen("State Plane Zone "));
            const char *pszDatum =
                strstr(szPCSCitation, "NAD83") != nullptr ||
                        strstr(szPCSCitation, "NAD = 83") != nullptr
                    ? "NAD83"
                : strstr(szPCSCitation, "NAD27") != nullptr ||
                        strstr(szPCSCitation, "NAD = 27") != nullptr
                    ? "NAD27"
                    : "HARN";
            if (poSRS->ImportFromESRIStatePlaneWKT(
                    std::abs(nZone), pszDatum, osUnits.c_str(),
                    KvUserDefined) == ZEKERR_NONE)
                return true;
        }
        else if (pszProjCS != nullptr &&
                 strstr(pszProjCS, "UTM Zone ") != nullptr)
        {
            GTIFCheckUTMCitation(psDefn, szPCSCitation);
        }
    }
    return false;
}

void GTIFAppendGeogPartsToCitation(GTIF *hGTIF,
                                   std::map<int, std::string> &oMapAsciiKeys,
                                   const ZEKSpatialReference *poSRS,
                                   const char *pszAngularUnits, int nDatum,
                                   int nEllipsoid)
{
    const auto oIter = oMapAsciiKeys.find(GeogCitationGeoKey);
    if (oIter == oMapAsciiKeys.end() || oIter->second.empty())
        return;
    std::string osCitation = oIter->second;
    if (!STARTS_WITH_CI(osCitation.c_str(), "GCS Name = "))
        osCitation = "GCS Name = " + osCitation;

    bool bAppended = false;
    const char *pszDatum = poSRS->GetAttrValue("DATUM");
    if (nDatum == KvUserDefined && pszDatum != nullptr && pszDatum[0] != '\0')
    {
        osCitation += "|Datum = ";
        osCitation += pszDatum;
        bAppended = true;
    }
    const char *pszSpheroid = poSRS->GetAttrValue("SPHEROID");
    if (nEllipsoid == KvUserDefined && pszSpheroid != nullptr &&
        pszSpheroid[0] != '\0')
    {
        osCitation += "|Ellipsoid = ";
        osCitation += pszSpheroid;
        bAppended = true;
    }
    const char *pszPrimem = poSRS->GetAttrValue("PRIMEM");
    if (pszPrimem != nullptr && pszPrimem[0] != '\0')
    {
        osCitation += "|Primem = ";
        osCitation += pszPrimem;
        bAppended = true;
        double dfPrimem = poSRS->GetPrimeMeridian();
        if (pszAngularUnits != nullptr && !EQUAL(pszAngularUnits, "Degree"))
            dfPrimem *= poSRS->GetAngularUnits(nullptr);
        GTIFKeySet(hGTIF, GeogPrimeMeridianLongGeoKey, TYPE_DOUBLE, 1,
                   dfPrimem);
    }
    if (pszAngularUnits != nullptr && pszAngularUnits[0] != '\0' &&
        !EQUAL(pszAngularUnits, "Degree"))
    {
        osCitation += "|AUnits = ";
        osCitation += pszAngularUnits;
        bAppended = true;
    }
    if (osCitation.back() != '|')
        osCitation += '|';
    if (bAppended)
        oMapAsciiKeys[GeogCitationGeoKey] = osCitation;
}
