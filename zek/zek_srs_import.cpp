/*
 * zek_srs_import.cpp: spatial references from user input: WKT, PROJJSON,
 * PROJ strings, EPSG codes (also "horizontal+vertical" pairs), any
 * authority:code of the PROJ database, OGC URNs and CRS URLs, WMS AUTO
 * codes, well-known names, dictionary entries, URLs and files holding one
 * of these.
 *
 * The form is recognised by prefixes and keywords, in a fixed order; PROJ
 * does the parsing. Files are read only through the virtual file layer and
 * only when the caller allows it; nothing is ever fetched by this module
 * itself.
 */
#include "zek_spatialref_p.h"

#include <proj_experimental.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qox_conv.h"
#include "qox_http.h"
#include "qox_error.h"
#include "qox_json.h"
#include "qox_string.h"
#include "qox_vuq.h"

namespace
{

/* A URN or a CRS URL longer than this is no CRS reference. */
constexpr size_t ZSR_MAX_URN_LENGTH = 1000;
constexpr size_t ZSR_MAX_URL_LENGTH = 10000;

/* A CRS file is small: one WKT definition, one PROJ string. */
constexpr size_t ZSR_MAX_FILE_SIZE = 100000;

const char *const gapszWktKeywords[] = {
    "GEOGCS",        "GEOCCS",   "PROJCS",       "VERT_CS",      "COMPD_CS",
    "LOCAL_CS",      "GEODCRS",  "GEOGCRS",      "GEODETICCRS",  "GEOGRAPHICCRS",
    "PROJCRS",       "PROJECTEDCRS", "VERTCRS",  "VERTICALCRS",  "COMPOUNDCRS",
    "ENGCRS",        "ENGINEERINGCRS", "BOUNDCRS", "DERIVEDPROJCRS",
};

const char *const gapszUrnPrefixes[] = {
    "urn:ogc:def:crs:",     "urn:ogc:def:crs,crs:", "urn:x-ogc:def:crs:",
    "urn:opengis:crs:",     "urn:opengis:def:crs:",
};

/* The CRS register of the OGC naming authority's definition server. */
const char *const gapszCrsUrlPrefixes[] = {
    "http://opengis.net/def/crs",      "https://opengis.net/def/crs",
    "http://www.opengis.net/def/crs",  "https://www.opengis.net/def/crs",
    "www.opengis.net/def/crs",
};

const char *const gapszPROJJSONTypes[] = {
    "GeodeticCRS",         "GeographicCRS",         "ProjectedCRS",
    "VerticalCRS",         "BoundCRS",              "CompoundCRS",
    "DerivedGeodeticCRS",  "DerivedGeographicCRS",  "DerivedProjectedCRS",
    "DerivedVerticalCRS",  "EngineeringCRS",        "DerivedEngineeringCRS",
    "ParametricCRS",       "DerivedParametricCRS",  "TemporalCRS",
    "DerivedTemporalCRS",
};

template <size_t N>
bool ZSRStartsWithOneOf(const char *pszText, const char *const (&apszPrefixes)[N])
{
    for (const char *pszPrefix : apszPrefixes)
    {
        if (STARTS_WITH_CI(pszText, pszPrefix))
            return true;
    }
    return false;
}

bool ZSRIsPROJJSON(const char *pszText)
{
    if (pszText[0] != '{' || strstr(pszText, "\"type\"") == nullptr)
        return false;
    for (const char *pszType : gapszPROJJSONTypes)
    {
        if (strstr(pszText, pszType))
            return true;
    }
    return false;
}

/* Whether a "+init=" term of a PROJ string names a file by its path (PROJ
 * would read it) rather than one of PROJ's own init files. */
bool ZSRInitNamesPath(const char *pszProj4)
{
    for (const char *pszInit = strstr(pszProj4, "init="); pszInit != nullptr;
         pszInit = strstr(pszInit + 5, "init="))
    {
        const char *pszValue = pszInit + 5;
        const size_t nLen = strcspn(pszValue, " \t\r\n");
        for (size_t i = 0; i < nLen; i++)
        {
            if (pszValue[i] == '/' || pszValue[i] == '\\')
                return true;
        }
    }
    return false;
}

/* PROJ cannot always resolve the identifiers of datum ensemble members
 * written by other producers: the members are kept by name only. */
void ZSRRemoveIDFromMemberOfEnsembles(QOXJSONObject &oObj)
{
    for (QOXJSONObject &oMember : oObj.GetChildren())
    {
        if (oMember.GetType() == QOXJSONObject::Type::Object)
        {
            ZSRRemoveIDFromMemberOfEnsembles(oMember);
        }
        else if (oMember.GetType() == QOXJSONObject::Type::Array &&
                 oMember.GetName() == "members")
        {
            QOXJSONArray oArray = oMember.ToArray();
            for (int i = 0; i < oArray.Size(); i++)
                oArray[i].Delete("id");
        }
    }
}

}  // namespace

const char *const ZEKSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS[] = {
    "ALLOW_NETWORK_ACCESS=NO", "ALLOW_FILE_ACCESS=NO", nullptr};

const char *const *ZEKSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS_get()
{
    return SET_FROM_USER_INPUT_LIMITATIONS;
}

/* ------------------------------------------------------------------------ */
/*      SetFromUserInput                                                    */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKSpatialReference::SetFromUserInput(const char *pszDefinition)
{
    return SetFromUserInput(pszDefinition, nullptr);
}

ZEKErrorCode ZEKSpatialReference::SetFromUserInput(const char *pszDefinition,
                                                   const char *const *papszOptions)
{
    if (pszDefinition == nullptr)
        return ZEKERR_FAILURE;

    if (STARTS_WITH_CI(pszDefinition, "ESRI::"))
        pszDefinition += 6;

    if (ZSRStartsWithOneOf(pszDefinition, gapszWktKeywords))
        return importFromWkt(pszDefinition);

    if (STARTS_WITH_CI(pszDefinition, "EPSG:") ||
        STARTS_WITH_CI(pszDefinition, "EPSGA:"))
    {
        ZEKErrorCode eErr =
            importFromEPSGA(atoi(strchr(pszDefinition, ':') + 1));
        const char *pszPlus = strchr(pszDefinition, '+');
        if (eErr != ZEKERR_NONE || pszPlus == nullptr)
            return eErr;

        // "horizontal+vertical": a compound CRS of the two codes.
        ZEKSpatialReference oVertSRS;
        eErr = oVertSRS.importFromEPSGA(atoi(pszPlus + 1));
        if (eErr != ZEKERR_NONE)
            return eErr;
        ZEKSpatialReference oHorizSRS(*this);
        Clear();
        oHorizSRS.d->SyncCrsFromNodes();
        oVertSRS.d->SyncCrsFromNodes();
        if (oHorizSRS.d->m_pj_crs == nullptr || oVertSRS.d->m_pj_crs == nullptr)
            return ZEKERR_FAILURE;
        const char *pszHorizName = proj_get_name(oHorizSRS.d->m_pj_crs);
        const char *pszVertName = proj_get_name(oVertSRS.d->m_pj_crs);
        const std::string osName = std::string(pszHorizName ? pszHorizName : "") +
                                   " + " + (pszVertName ? pszVertName : "");
        return SetCompoundCS(osName.c_str(), &oHorizSRS, &oVertSRS);
    }

    if (ZSRStartsWithOneOf(pszDefinition, gapszUrnPrefixes))
        return importFromURN(pszDefinition);

    if (ZSRStartsWithOneOf(pszDefinition, gapszCrsUrlPrefixes))
        return importFromCRSURL(pszDefinition);

    if (STARTS_WITH_CI(pszDefinition, "AUTO:"))
        return importFromWMSAUTO(pszDefinition);

    if (STARTS_WITH_CI(pszDefinition, "OGC:"))
        return SetWellKnownGeogCS(pszDefinition + 4);

    if (STARTS_WITH_CI(pszDefinition, "CRS:"))
        return SetWellKnownGeogCS(pszDefinition);

    const bool bAllowFileAccess = QOXTestBool(
        QSLFetchNameValueDef(papszOptions, "ALLOW_FILE_ACCESS", "YES"));

    if (STARTS_WITH_CI(pszDefinition, "DICT:") && strchr(pszDefinition, ','))
    {
        // The dictionary name is a path below the support-file directories:
        // text from an untrusted source must not pick the file read.
        if (!bAllowFileAccess)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Cannot import %s due to ALLOW_FILE_ACCESS=NO",
                     pszDefinition);
            return ZEKERR_FAILURE;
        }
        const char *pszComma = strchr(pszDefinition, ',');
        const std::string osFile(pszDefinition + 5, pszComma - (pszDefinition + 5));
        return importFromDict(osFile.c_str(), pszComma + 1);
    }

    if (EQUAL(pszDefinition, "NAD27") || EQUAL(pszDefinition, "NAD83") ||
        EQUAL(pszDefinition, "WGS84") || EQUAL(pszDefinition, "WGS72"))
    {
        Clear();
        return SetWellKnownGeogCS(pszDefinition);
    }

    if (ZSRIsPROJJSON(pszDefinition))
    {
        std::string osJSON;
        if (strstr(pszDefinition, "datum_ensemble"))
        {
            QOXJSONDocument oDoc;
            if (!oDoc.LoadMemory(std::string(pszDefinition)))
                return ZEKERR_CORRUPT_DATA;
            QOXJSONObject oRoot = oDoc.GetRoot();
            ZSRRemoveIDFromMemberOfEnsembles(oRoot);
            osJSON = oRoot.Format(QOXJSONObject::PrettyFormat::Plain);
        }
        PJ *pj = proj_create(ZSRGetThreadProjContext(),
                             osJSON.empty() ? pszDefinition : osJSON.c_str());
        if (pj == nullptr)
            return ZEKERR_FAILURE;
        Clear();
        d->SetCrsObject(pj, true);
        return ZEKERR_NONE;
    }

    if (strstr(pszDefinition, "+proj") != nullptr ||
        strstr(pszDefinition, "+init") != nullptr)
    {
        if (!bAllowFileAccess && ZSRInitNamesPath(pszDefinition))
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Cannot import %s due to ALLOW_FILE_ACCESS=NO",
                     pszDefinition);
            return ZEKERR_FAILURE;
        }
        return importFromProj4(pszDefinition);
    }

    if (STARTS_WITH_CI(pszDefinition, "http://") ||
        STARTS_WITH_CI(pszDefinition, "https://"))
    {
        if (QOXTestBool(QSLFetchNameValueDef(papszOptions,
                                             "ALLOW_NETWORK_ACCESS", "YES")))
            return importFromUrl(pszDefinition);
        QOXError(QE_Failure, QOXE_Generic,
                 "Cannot import %s due to ALLOW_NETWORK_ACCESS=NO",
                 pszDefinition);
        return ZEKERR_FAILURE;
    }

    if (EQUAL(pszDefinition, "osgb:BNG"))
        return importFromEPSGA(27700);

    // authority:code, the authority as the PROJ database spells it.
    const char *pszLastColon = strrchr(pszDefinition, ':');
    if (pszLastColon)
    {
        const std::string osPrefix(pszDefinition, pszLastColon - pszDefinition);
        const std::string osCode(pszLastColon + 1);
        std::string osPrefixUnderscored(osPrefix);
        std::replace(osPrefixUnderscored.begin(), osPrefixUnderscored.end(), ':',
                     '_');
        const bool bPrefixHasColon = osPrefix.find(':') != std::string::npos;

        PJ_CONTEXT *ctx = ZSRGetThreadProjContext();
        std::vector<std::string> aosCandidates;
        PROJ_STRING_LIST authorities = proj_get_authorities_from_database(ctx);
        for (auto iter = authorities; iter && *iter; ++iter)
        {
            const std::string osAuth(*iter);
            if (osAuth == osPrefix)
            {
                aosCandidates = {osAuth};
                break;
            }
            // Versioned authorities: "IAU_2015" for "IAU".
            if (osAuth.size() > osPrefix.size() &&
                osAuth.compare(0, osPrefix.size(), osPrefix) == 0 &&
                osAuth[osPrefix.size()] == '_')
            {
                aosCandidates.push_back(osAuth);
            }
            if (bPrefixHasColon && osPrefix.size() == osAuth.size() &&
                osPrefixUnderscored == osAuth)
            {
                aosCandidates = {osAuth};
                break;
            }
        }
        proj_string_list_destroy(authorities);

        if (!aosCandidates.empty())
        {
            const std::string &osAuth =
                *std::max_element(aosCandidates.begin(), aosCandidates.end());
            PJ *pj = proj_create_from_database(ctx, osAuth.c_str(), osCode.c_str(),
                                               PJ_CATEGORY_CRS, false, nullptr);
            if (pj == nullptr)
                return ZEKERR_FAILURE;
            Clear();
            d->SetCrsObject(pj, true);
            return ZEKERR_NONE;
        }
    }

    // Last, the name of a file holding one of the forms above.
    if (!bAllowFileAccess)
    {
        VUQStatRecord sStat;
        if (!STARTS_WITH_CI(pszDefinition, "/vuq") &&
            VUQStatExL(pszDefinition, &sStat, VUQ_STAT_EXISTS_FLAG) != 0)
            return ZEKERR_CORRUPT_DATA;
        QOXError(QE_Failure, QOXE_Generic,
                 "Cannot import %s due to ALLOW_FILE_ACCESS=NO", pszDefinition);
        return ZEKERR_FAILURE;
    }

    std::vector<char> achBuffer(ZSR_MAX_FILE_SIZE);
    size_t nBytes;
    {
        // Standard input is no CRS file, unless the caller said so.
        QOXConfigOptionSetter oNoStdin("QOX_ALLOW_VUQSTDIN", "NO", true);
        VUQLFILE *fp = VUQFOpenL(pszDefinition, "rt");
        if (fp == nullptr)
            return ZEKERR_CORRUPT_DATA;
        nBytes = VUQFReadL(achBuffer.data(), 1, ZSR_MAX_FILE_SIZE - 1, fp);
        VUQFCloseL(fp);
    }
    if (nBytes == ZSR_MAX_FILE_SIZE - 1)
    {
        QOXDebug("ZEK",
                 "ZEKSpatialReference::SetFromUserInput(%s), opened file but it "
                 "is to large for our generous buffer.  Is it really just a WKT "
                 "definition?",
                 pszDefinition);
        return ZEKERR_FAILURE;
    }
    achBuffer[nBytes] = '\0';

    const char *pszBuffer = achBuffer.data();
    while (*pszBuffer == '\n' || *pszBuffer == ' ')
        pszBuffer++;

    if (pszBuffer[0] == '<')
    {
        // GML CRS dictionaries are not read by this build.
        return ZEKERR_UNSUPPORTED_SRS;
    }

    const char *pszWhole = achBuffer.data();
    if ((strstr(pszWhole, "+proj") == nullptr &&
         strstr(pszWhole, "+init") == nullptr) ||
        strstr(pszWhole, "EXTENSION") != nullptr ||
        strstr(pszWhole, "extension") != nullptr)
    {
        if (STARTS_WITH_CI(pszBuffer, "ESRI::"))
            pszBuffer += 6;
        return importFromWkt(pszBuffer);
    }
    return importFromProj4(pszBuffer);
}

/* ------------------------------------------------------------------------ */
/*      EPSG codes                                                          */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKSpatialReference::importFromEPSG(int nCode)
{
    return importFromEPSGA(nCode);
}

ZEKErrorCode ZEKSpatialReference::importFromEPSGA(int nCode)
{
    Clear();

    const bool bUseNonDeprecated =
        QOXTestBool(QOXGetConfigOption("ZSR_USE_NON_DEPRECATED", "YES"));
    const bool bAddTOWGS84 = QOXTestBool(
        QOXGetConfigOption("ZSR_ADD_TOWGS84_ON_IMPORT_FROM_EPSG", "NO"));

    ZSRProjTLSCache *poCache = ZSRGetThreadProjCache();
    PJ *pj = poCache->FetchEpsgObject(nCode, bUseNonDeprecated, bAddTOWGS84);
    if (pj)
    {
        d->SetCrsObject(pj, true);
        return ZEKERR_NONE;
    }

    PJ_CONTEXT *ctx = ZSRGetThreadProjContext();
    char szCode[32];
    QOXsnprintf(szCode, sizeof(szCode), "%d", nCode);
    {
        // An unknown code is an ordinary answer, given by the result.
        ZSRQuietErrorScope oQuiet;
        pj = proj_create_from_database(ctx, "EPSG", szCode, PJ_CATEGORY_CRS,
                                       true, nullptr);
    }
    if (pj == nullptr)
        return ZEKERR_FAILURE;

    if (bUseNonDeprecated && proj_is_deprecated(pj))
    {
        PJ_OBJ_LIST *list = proj_get_non_deprecated(ctx, pj);
        if (list)
        {
            if (proj_list_get_count(list) == 1)
            {
                PJ *pjNew = proj_list_get(ctx, list, 0);
                if (pjNew)
                {
                    proj_destroy(pj);
                    pj = pjNew;
                }
            }
            proj_list_destroy(list);
        }
    }

    if (bAddTOWGS84)
    {
        PJ *pjBound;
        {
            // Not every CRS can be bound: it is then imported as it is.
            ZSRQuietErrorScope oQuiet;
            pjBound = proj_crs_create_bound_crs_to_WGS84(ctx, pj, nullptr);
        }
        if (pjBound)
        {
            proj_destroy(pj);
            pj = pjBound;
        }
    }

    d->SetCrsObject(pj, true);
    poCache->StoreEpsgObject(nCode, bUseNonDeprecated, bAddTOWGS84, pj);
    return ZEKERR_NONE;
}

/* ------------------------------------------------------------------------ */
/*      URN, CRS URL, WMS AUTO                                              */
/* ------------------------------------------------------------------------ */

namespace
{

/* PROJ reads all three forms itself, without network access. Null with the
 * result in *peErr when the text is too long or PROJ cannot read it. */
PJ *ZSRCreateFromReference(const char *pszText, size_t nMaxLength,
                           ZEKErrorCode *peErr)
{
    *peErr = ZEKERR_FAILURE;
    if (pszText == nullptr)
        return nullptr;
    if (strlen(pszText) >= nMaxLength)
    {
        QOXError(QE_Failure, QOXE_Generic, "Too long input string");
        *peErr = ZEKERR_CORRUPT_DATA;
        return nullptr;
    }
    PJ *pj = proj_create(ZSRGetThreadProjContext(), pszText);
    if (pj)
        *peErr = ZEKERR_NONE;
    return pj;
}

}  // namespace

/* The previous content stays when the text cannot be read. */
ZEKErrorCode ZEKSpatialReference::importFromURN(const char *pszURN)
{
    ZEKErrorCode eErr;
    PJ *pj = ZSRCreateFromReference(pszURN, ZSR_MAX_URN_LENGTH, &eErr);
    if (pj == nullptr)
        return eErr;
    Clear();
    d->SetCrsObject(pj, true);
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKSpatialReference::importFromCRSURL(const char *pszURL)
{
    ZEKErrorCode eErr;
    PJ *pj = ZSRCreateFromReference(pszURL, ZSR_MAX_URL_LENGTH, &eErr);
    if (pj == nullptr)
        return eErr;
    Clear();
    d->SetCrsObject(pj, true);
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKSpatialReference::importFromWMSAUTO(const char *pszAutoDef)
{
    ZEKErrorCode eErr;
    PJ *pj = ZSRCreateFromReference(pszAutoDef, ZSR_MAX_URL_LENGTH, &eErr);
    if (pj == nullptr)
        return eErr;
    Clear();
    d->SetCrsObject(pj, true);
    return ZEKERR_NONE;
}

/* ------------------------------------------------------------------------ */
/*      URL                                                                 */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKSpatialReference::importFromUrl(const char *pszURL)
{
    if (pszURL == nullptr ||
        (!STARTS_WITH_CI(pszURL, "http://") && !STARTS_WITH_CI(pszURL, "https://")))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "The given string is not recognized as a URLstarting with "
                 "'http://' -- %s",
                 pszURL ? pszURL : "");
        return ZEKERR_FAILURE;
    }

    // The fetch front end serves only caller-installed fetch hooks in this
    // build; any other URL is reported by it and nothing leaves the machine.
    QOXErrorReset();
    const char *const apszOptions[] = {"HEADERS=Accept: application/x-ogcwkt",
                                       "TIMEOUT=10", nullptr};
    QOXHTTPResponse *psResult = QOXHTTPFetch(pszURL, apszOptions);
    if (psResult == nullptr)
        return ZEKERR_FAILURE;

    ZEKErrorCode eErr = ZEKERR_FAILURE;
    const bool bErrorDuringFetch = QOXGetLastErrorNo() != 0;
    if (psResult->dataLength != 0 && psResult->data != nullptr &&
        !bErrorDuringFetch)
    {
        const char *pszData = reinterpret_cast<const char *>(psResult->data);
        if (psResult->status != 0)
        {
            QOXError(QE_Failure, QOXE_Generic, "Curl reports error: %d: %s",
                     psResult->status,
                     psResult->errorText ? psResult->errorText : "");
        }
        else if (STARTS_WITH_CI(pszData, "http://") ||
                 STARTS_WITH_CI(pszData, "https://"))
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "The data that was downloaded also starts with 'http://' "
                     "and cannot be passed into SetFromUserInput.  Is this "
                     "really a spatial reference definition? ");
        }
        else if (SetFromUserInput(pszData) == ZEKERR_NONE)
        {
            eErr = ZEKERR_NONE;
        }
    }
    else if (!bErrorDuringFetch)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "No data was returned from the given URL");
    }
    QOXHTTPDestroyResult(psResult);
    return eErr;
}
