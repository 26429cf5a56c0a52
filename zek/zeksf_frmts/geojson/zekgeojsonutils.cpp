/*
 * zekgeojsonutils.cpp: what a dataset name and the first bytes behind it
 * designate for the JSON drivers (a file, inline text or a service of
 * GeoJSON, GeoJSON sequences, ESRI JSON or TopoJSON), and the field type a
 * JSON property value asks for.
 *
 * Nothing here reports an error: input that cannot be read, or that is of
 * another format, simply does not match.
 */
#include "zekgeojson.h"

#include "qox_error.h"
#include "qox_string.h"
#include "zek_date.h"

#include <json-c/json.h>

#include <climits>
#include <cstring>
#include <vector>

namespace
{

constexpr int HEADER_PEEK = 6000;
constexpr int HEADER_PEEK_LONG = 1000000;

bool IsJSONWhiteSpace(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n';
}

bool StartsWithAnyScheme(const char *pszName, bool bIgnoreCase)
{
    for (const char *pszScheme : {"http://", "https://", "ftp://"})
    {
        if (bIgnoreCase ? STARTS_WITH_CI(pszName, pszScheme)
                        : STARTS_WITH(pszName, pszScheme))
            return true;
    }
    return false;
}

/* "<prefix>http://" and the other schemes, ignoring case. */
bool StartsWithPrefixedScheme(const char *pszName, const char *pszPrefix)
{
    if (!STARTS_WITH_CI(pszName, pszPrefix))
        return false;
    return StartsWithAnyScheme(pszName + strlen(pszPrefix), true);
}

bool IsExistingPath(const char *pszName)
{
    VUQStatRecord sStat;
    return VUQStatL(pszName, &sStat) == 0;
}

const char *HeaderText(VOXAOpenInfo *poOpenInfo)
{
    return reinterpret_cast<const char *>(poOpenInfo->pabyHeader);
}

/* Step 6 of the GeoJSON sniffing: the header test, with one retry over a
 * million bytes when a leading "properties" member hid the type. */
bool HeaderIsGeoJSONObject(VOXAOpenInfo *poOpenInfo, bool &bMayBeSequence)
{
    bool bNeedMoreBytes = false;
    if (SniffGeoJSONObject(HeaderText(poOpenInfo), bMayBeSequence,
                           bNeedMoreBytes))
        return true;
    if (!bNeedMoreBytes || poOpenInfo->nHeaderBytes < HEADER_PEEK)
        return false;
    if (!poOpenInfo->TryToIngest(HEADER_PEEK_LONG))
        return false;
    return SniffGeoJSONObject(HeaderText(poOpenInfo), bMayBeSequence,
                              bNeedMoreBytes);
}

/* Rules shared by the ESRI JSON and TopoJSON sniffers. */
GeoJSONSourceKind SniffOtherFlavour(VOXAOpenInfo *poOpenInfo,
                                    const char *pszPrefix,
                                    bool (*pfnMatches)(const char *),
                                    bool bURLIsESRI)
{
    const char *pszName = poOpenInfo->pszFilename;
    if (StartsWithPrefixedScheme(pszName, pszPrefix))
        return GeoJSONSourceKind::Service;
    if (StartsWithAnyScheme(pszName, false))
    {
        return LooksLikeESRIJSONURL(pszName) == bURLIsESRI
                   ? GeoJSONSourceKind::Service
                   : GeoJSONSourceKind::None;
    }
    if (STARTS_WITH_CI(pszName, pszPrefix))
    {
        const char *pszRest = pszName + strlen(pszPrefix);
        if (IsExistingPath(pszRest))
            return GeoJSONSourceKind::File;
        return pfnMatches(pszRest) ? GeoJSONSourceKind::Text
                                   : GeoJSONSourceKind::None;
    }
    if (poOpenInfo->fpL == nullptr)
        return pfnMatches(pszName) ? GeoJSONSourceKind::Text
                                   : GeoJSONSourceKind::None;
    if (poOpenInfo->TryToIngest(HEADER_PEEK) &&
        poOpenInfo->pabyHeader != nullptr && pfnMatches(HeaderText(poOpenInfo)))
        return GeoJSONSourceKind::File;
    return GeoJSONSourceKind::None;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Text tests                                                          */
/* ------------------------------------------------------------------------ */

bool LooksLikeESRIJSONURL(const char *pszURL)
{
    return strstr(pszURL, "f=json") != nullptr &&
           strstr(pszURL, "/items?") == nullptr;
}

bool SniffJSONObjectStart(const char *pszText)
{
    if (pszText == nullptr)
        return false;
    if (static_cast<unsigned char>(pszText[0]) == 0xEF &&
        static_cast<unsigned char>(pszText[1]) == 0xBB &&
        static_cast<unsigned char>(pszText[2]) == 0xBF)
        pszText += 3;
    while (*pszText != '\0' && isspace(static_cast<unsigned char>(*pszText)))
        ++pszText;
    for (const char *pszWrapper : {"loadGeoJSON(", "jsonp("})
    {
        if (STARTS_WITH(pszText, pszWrapper))
        {
            pszText += strlen(pszWrapper);
            break;
        }
    }
    return *pszText == '{';
}

std::string CompactJSONPrefix(const char *pszText, size_t nMaxLength)
{
    std::string osOut;
    if (pszText == nullptr)
        return osOut;
    if (static_cast<unsigned char>(pszText[0]) == 0xEF &&
        static_cast<unsigned char>(pszText[1]) == 0xBB &&
        static_cast<unsigned char>(pszText[2]) == 0xBF)
        pszText += 3;
    bool bInString = false;
    for (; *pszText != '\0' && osOut.size() < nMaxLength; ++pszText)
    {
        const char ch = *pszText;
        if (bInString)
        {
            osOut += ch;
            if (ch == '\\')
            {
                if (pszText[1] == '\0')
                    break;
                if (osOut.size() < nMaxLength)
                    osOut += pszText[1];
                ++pszText;
            }
            else if (ch == '"')
            {
                bInString = false;
            }
        }
        else if (ch == '"')
        {
            bInString = true;
            osOut += ch;
        }
        else if (!isspace(static_cast<unsigned char>(ch)))
        {
            osOut += ch;
        }
    }
    return osOut;
}

bool SniffTypeMember(const char *pszText, const char *pszName)
{
    if (pszText == nullptr)
        return false;
    const std::string osQuotedName = std::string("\"") + pszName + "\"";
    const char *pszIter = pszText;
    while (true)
    {
        const char *pszType = strstr(pszIter, "\"type\"");
        if (pszType == nullptr)
            return false;
        pszType += strlen("\"type\"");
        while (isspace(static_cast<unsigned char>(*pszType)))
            ++pszType;
        if (*pszType != ':')
            return false;
        ++pszType;
        pszIter = pszType;
        while (isspace(static_cast<unsigned char>(*pszType)))
            ++pszType;
        if (STARTS_WITH(pszType, osQuotedName.c_str()))
            return true;
    }
}

bool SniffGeoJSONObject(const char *pszText, bool &bMayBeSequence,
                        bool &bNeedMoreBytes)
{
    bMayBeSequence = false;
    bNeedMoreBytes = false;
    if (!SniffJSONObjectStart(pszText))
        return false;
    if (SniffTypeMember(pszText, "Topology"))
        return false;
    if (SniffTypeMember(pszText, "FeatureCollection"))
        return true;

    const std::string osCompact = CompactJSONPrefix(pszText, strlen(pszText));
    if (STARTS_WITH(osCompact.c_str(), "{\"features\":[") &&
        !STARTS_WITH(osCompact.c_str(),
                     "{\"features\":[{\"geometry\":{\"rings\":["))
        return true;
    if (osCompact.find(",\"features\":[") != std::string::npos)
        return !ESRIJSONTextMatches(pszText);
    if (STARTS_WITH(osCompact.c_str(), "{\"coordinates\":[") ||
        STARTS_WITH(osCompact.c_str(), "{\"geometry\":{\"coordinates\":["))
        return true;
    for (const char *pszType :
         {"Feature", "Point", "LineString", "Polygon", "MultiPoint",
          "MultiLineString", "MultiPolygon", "GeometryCollection"})
    {
        if (SniffTypeMember(pszText, pszType))
        {
            bMayBeSequence = true;
            return true;
        }
    }
    if (STARTS_WITH(osCompact.c_str(), "{\"properties\":{"))
    {
        bMayBeSequence = true;
        bNeedMoreBytes = true;
    }
    return false;
}

bool ESRIJSONTextMatches(const char *pszText)
{
    if (!SniffJSONObjectStart(pszText))
        return false;
    if ((strstr(pszText, "\"geometryType\"") != nullptr &&
         strstr(pszText, "\"esriGeometry") != nullptr) ||
        strstr(pszText, "\"fieldAliases\"") != nullptr ||
        (strstr(pszText, "\"fields\"") != nullptr &&
         strstr(pszText, "\"esriFieldType") != nullptr))
        return true;
    return STARTS_WITH(CompactJSONPrefix(pszText, 35).c_str(),
                       "{\"features\":[{\"geometry\":{\"rings\":[");
}

bool TopoJSONTextMatches(const char *pszText)
{
    return SniffJSONObjectStart(pszText) &&
           SniffTypeMember(pszText, "Topology");
}

bool GeoJSONTextMatches(const char *pszText)
{
    bool bMayBeSequence = false;
    bool bNeedMoreBytes = false;
    if (!SniffGeoJSONObject(pszText, bMayBeSequence, bNeedMoreBytes))
        return false;
    return !(bMayBeSequence &&
             SniffNewlineSequence(nullptr, nullptr, pszText));
}

bool GeoJSONSeqTextMatches(const char *pszText)
{
    bool bMayBeSequence = false;
    bool bNeedMoreBytes = false;
    if (pszText != nullptr && pszText[0] == '\x1E')
        return SniffGeoJSONObject(pszText + 1, bMayBeSequence, bNeedMoreBytes);
    return SniffGeoJSONObject(pszText, bMayBeSequence, bNeedMoreBytes) &&
           bMayBeSequence && SniffNewlineSequence(nullptr, nullptr, pszText);
}

bool SniffNewlineSequence(VUQLFILE *fp, const char *pszHeader,
                          const char *pszText)
{
    constexpr size_t CHUNK = 40960;
    std::vector<char> abyBuffer(CHUNK + 1);
    size_t nRead = 0;
    const char *pszFirst = pszText ? pszText : pszHeader;
    if (pszFirst != nullptr)
    {
        nRead = std::min(strlen(pszFirst), CHUNK);
        memcpy(abyBuffer.data(), pszFirst, nRead);
        if (fp != nullptr)
            VUQFSeekL(fp, nRead, SEEK_SET);
    }
    else if (fp != nullptr)
    {
        VUQFSeekL(fp, 0, SEEK_SET);
        nRead = VUQFReadL(abyBuffer.data(), 1, CHUNK, fp);
    }
    bool bLastFull = nRead == CHUNK;

    int nDepth = 0;
    int nStarted = 0;
    bool bInString = false;
    bool bEscaped = false;
    bool bNewLine = false;
    bool bOnlySpaces = true;
    bool bStop = false;
    while (true)
    {
        for (size_t i = 0; i < nRead && !bStop; ++i)
        {
            const char ch = abyBuffer[i];
            if (nDepth == 0)
            {
                if (ch == '{')
                {
                    if (++nStarted == 2)
                        bStop = true;
                    else
                        nDepth = 1;
                }
                else if (ch == '\n')
                {
                    if (nStarted == 1)
                        bNewLine = true;
                }
                else if (!IsJSONWhiteSpace(ch))
                {
                    bOnlySpaces = false;
                    bStop = true;
                }
            }
            else if (bInString)
            {
                if (bEscaped)
                    bEscaped = false;
                else if (ch == '\\')
                    bEscaped = true;
                else if (ch == '"')
                    bInString = false;
            }
            else if (ch == '"')
                bInString = true;
            else if (ch == '{')
                nDepth++;
            else if (ch == '}')
                nDepth--;
        }
        if (bStop || fp == nullptr || !bLastFull || !bOnlySpaces ||
            nStarted >= 2)
            break;
        nRead = VUQFReadL(abyBuffer.data(), 1, CHUNK, fp);
        bLastFull = nRead == CHUNK;
    }
    return bOnlySpaces && bNewLine && nStarted == 2;
}

/* ------------------------------------------------------------------------ */
/*      Sniffers of an open-information record                              */
/* ------------------------------------------------------------------------ */

GeoJSONSourceKind GeoJSONSniffSource(VOXAOpenInfo *poOpenInfo)
{
    const char *pszName = poOpenInfo->pszFilename;
    if (StartsWithPrefixedScheme(pszName, "GEOJSON:"))
        return GeoJSONSourceKind::Service;
    if (StartsWithAnyScheme(pszName, true))
    {
        if ((strstr(pszName, "SERVICE=WFS") || strstr(pszName, "service=WFS") ||
             strstr(pszName, "service=wfs")) &&
            !strstr(pszName, "json"))
            return GeoJSONSourceKind::None;
        if (LooksLikeESRIJSONURL(pszName))
            return GeoJSONSourceKind::None;
        return GeoJSONSourceKind::Service;
    }
    if (STARTS_WITH_CI(pszName, "GeoJSON:"))
    {
        const char *pszRest = pszName + strlen("GeoJSON:");
        if (IsExistingPath(pszRest))
            return GeoJSONSourceKind::File;
        return GeoJSONTextMatches(pszRest) ? GeoJSONSourceKind::Text
                                           : GeoJSONSourceKind::None;
    }
    if (GeoJSONTextMatches(pszName))
        return GeoJSONSourceKind::Text;
    if (poOpenInfo->fpL == nullptr || !poOpenInfo->TryToIngest(HEADER_PEEK))
        return GeoJSONSourceKind::None;
    bool bMayBeSequence = false;
    if (!HeaderIsGeoJSONObject(poOpenInfo, bMayBeSequence))
        return GeoJSONSourceKind::None;
    if (bMayBeSequence &&
        SniffNewlineSequence(poOpenInfo->fpL, HeaderText(poOpenInfo), nullptr))
        return GeoJSONSourceKind::None;
    return GeoJSONSourceKind::File;
}

GeoJSONSourceKind GeoJSONSeqSniffSource(VOXAOpenInfo *poOpenInfo)
{
    const char *pszName = poOpenInfo->pszFilename;
    if (StartsWithPrefixedScheme(pszName, "GEOJSONSeq:"))
        return GeoJSONSourceKind::Service;
    if (StartsWithAnyScheme(pszName, true))
        return LooksLikeESRIJSONURL(pszName) ? GeoJSONSourceKind::None
                                             : GeoJSONSourceKind::Service;
    if (STARTS_WITH_CI(pszName, "GEOJSONSeq:"))
    {
        const char *pszRest = pszName + strlen("GEOJSONSeq:");
        if (IsExistingPath(pszRest))
            return GeoJSONSourceKind::File;
        return GeoJSONSeqTextMatches(pszRest) ? GeoJSONSourceKind::Text
                                              : GeoJSONSourceKind::None;
    }
    if (GeoJSONSeqTextMatches(pszName))
        return GeoJSONSourceKind::Text;
    if (poOpenInfo->fpL == nullptr || !poOpenInfo->TryToIngest(HEADER_PEEK))
        return GeoJSONSourceKind::None;
    const char *pszHeader = HeaderText(poOpenInfo);
    if (pszHeader != nullptr && pszHeader[0] == '\x1E')
    {
        bool bMayBeSequence = false;
        bool bNeedMoreBytes = false;
        return SniffGeoJSONObject(pszHeader + 1, bMayBeSequence,
                                  bNeedMoreBytes)
                   ? GeoJSONSourceKind::File
                   : GeoJSONSourceKind::None;
    }
    bool bMayBeSequence = false;
    if (HeaderIsGeoJSONObject(poOpenInfo, bMayBeSequence) && bMayBeSequence &&
        SniffNewlineSequence(poOpenInfo->fpL, HeaderText(poOpenInfo), nullptr))
        return GeoJSONSourceKind::File;
    return GeoJSONSourceKind::None;
}

GeoJSONSourceKind ESRIJSONSniffSource(VOXAOpenInfo *poOpenInfo)
{
    return SniffOtherFlavour(poOpenInfo, "ESRIJSON:", ESRIJSONTextMatches,
                             true);
}

GeoJSONSourceKind TopoJSONSniffSource(VOXAOpenInfo *poOpenInfo)
{
    return SniffOtherFlavour(poOpenInfo, "TopoJSON:", TopoJSONTextMatches,
                             false);
}

/* ------------------------------------------------------------------------ */
/*      Property typing                                                     */
/* ------------------------------------------------------------------------ */

ZEKFieldType GeoJSONPropertyToFieldType(json_object *poObject,
                                        ZEKFieldSubType &eSubType,
                                        bool bArrayAsString)
{
    eSubType = ZFSTNone;
    if (poObject == nullptr)
        return ZFTString;

    switch (json_object_get_type(poObject))
    {
        case json_type_boolean:
            eSubType = ZFSTBoolean;
            return ZFTInteger;
        case json_type_double:
            return ZFTReal;
        case json_type_int:
        {
            const int64_t nVal = json_object_get_int64(poObject);
            if (nVal == INT64_MAX || nVal == INT64_MIN)
            {
                static bool bWarned = false;
                if (!bWarned)
                {
                    bWarned = true;
                    QOXError(QE_Warning, QOXE_Generic,
                             "Integer values probably ranging out of 64bit "
                             "integer range have been found. Will be clamped "
                             "to INT64_MIN/INT64_MAX");
                }
            }
            return nVal >= INT_MIN && nVal <= INT_MAX ? ZFTInteger
                                                      : ZFTInteger64;
        }
        case json_type_string:
            return ZFTString;
        case json_type_object:
            eSubType = ZFSTJSON;
            return ZFTString;
        case json_type_array:
            break;
        default:
            return ZFTString;
    }

    const auto nSize = json_object_array_length(poObject);
    if (bArrayAsString || nSize == 0)
    {
        eSubType = ZFSTJSON;
        return ZFTString;
    }
    ZEKFieldType eType = ZFTIntegerList;
    for (size_t i = 0; i < nSize; ++i)
    {
        json_object *poRow = json_object_array_get_idx(poObject, i);
        if (poRow == nullptr)
        {
            eSubType = ZFSTJSON;
            return ZFTString;
        }
        const json_type eRowType = json_object_get_type(poRow);
        if (eRowType == json_type_string)
        {
            if (i != 0 && eType != ZFTStringList)
            {
                eSubType = ZFSTJSON;
                return ZFTString;
            }
            eType = ZFTStringList;
        }
        else if (eRowType == json_type_double)
        {
            if (eSubType == ZFSTBoolean ||
                (i != 0 && eType != ZFTIntegerList && eType != ZFTRealList &&
                 eType != ZFTInteger64List))
            {
                eSubType = ZFSTJSON;
                return ZFTString;
            }
            eType = ZFTRealList;
        }
        else if (eRowType == json_type_int)
        {
            if (eSubType == ZFSTBoolean)
            {
                eSubType = ZFSTJSON;
                return ZFTString;
            }
            if (eType == ZFTIntegerList)
            {
                const int64_t nVal = json_object_get_int64(poRow);
                if (nVal < INT_MIN || nVal > INT_MAX)
                    eType = ZFTInteger64List;
            }
            else if (eType != ZFTRealList && eType != ZFTInteger64List)
            {
                eSubType = ZFSTJSON;
                return ZFTString;
            }
        }
        else if (eRowType == json_type_boolean)
        {
            if (i != 0 && !(eType == ZFTIntegerList && eSubType == ZFSTBoolean))
            {
                eSubType = ZFSTJSON;
                return ZFTString;
            }
            eSubType = ZFSTBoolean;
        }
        else
        {
            eSubType = ZFSTJSON;
            return ZFTString;
        }
    }
    return eType;
}

ZEKFieldType GeoJSONTextPropertyToFieldType(json_object *poObject)
{
    if (poObject == nullptr)
        return ZFTString;
    const char *pszStr = json_object_get_string(poObject);
    ZEKField sWrkField;
    QOXPushErrorHandler(QOXQuietErrorHandler);
    const bool bSuccess = ZEKParseDate(pszStr, &sWrkField, 0) != 0;
    QOXPopErrorHandler();
    QOXErrorReset();
    if (!bSuccess)
        return ZFTString;
    const bool bHasDate =
        strchr(pszStr, '/') != nullptr || strchr(pszStr, '-') != nullptr;
    const bool bHasTime = strchr(pszStr, ':') != nullptr;
    if (bHasDate && bHasTime)
        return ZFTDateTime;
    if (bHasDate)
        return ZFTDate;
    return ZFTTime;
}
