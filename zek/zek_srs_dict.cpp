/*
 * zek_srs_dict.cpp: dictionary files, support text files that map codes to
 * CRS definitions in WKT, one "code,definition" record per line, with
 * comment lines ('#') and "include <file>" lines.
 */
#include "zek_spatialref_p.h"

#include <cstring>
#include <string>

#include "qox_conv.h"
#include "qox_string.h"
#include "qox_vuq.h"

namespace
{

/* Includes nest at most this deep: a chain that comes back to a file
 * already being searched would otherwise never end. */
constexpr int ZSR_MAX_DICT_INCLUDE_DEPTH = 16;

}  // namespace

std::string ZEKSpatialReference::lookupInDict(const char *pszDictFile,
                                              const char *pszCode, int nDepth)
{
    if (pszDictFile == nullptr || pszCode == nullptr ||
        nDepth > ZSR_MAX_DICT_INCLUDE_DEPTH)
        return std::string();

    const char *pszFound = QOXFindFile("voxa", pszDictFile);
    if (pszFound == nullptr)
        return std::string();
    // The finder's buffer is reused by the lookups of included files.
    const std::string osFilename(pszFound);
    VUQLFILE *fp = VUQFOpenL(osFilename.c_str(), "rb");
    if (fp == nullptr)
        return std::string();

    const size_t nCodeLen = strlen(pszCode);
    std::string osDefinition;
    const char *pszLine;
    while ((pszLine = QOXReadLineL(fp)) != nullptr)
    {
        if (pszLine[0] == '#')
            continue;
        if (STARTS_WITH_CI(pszLine, "include "))
        {
            const std::string osIncluded(pszLine + 8);
            osDefinition = lookupInDict(osIncluded.c_str(), pszCode, nDepth + 1);
            if (!osDefinition.empty())
                break;
            continue;
        }
        if (strchr(pszLine, ',') == nullptr)
            continue;
        if (EQUALN(pszLine, pszCode, nCodeLen) && pszLine[nCodeLen] == ',')
        {
            osDefinition = pszLine + nCodeLen + 1;
            break;
        }
    }
    VUQFCloseL(fp);
    return osDefinition;
}

ZEKErrorCode ZEKSpatialReference::importFromDict(const char *pszDictFile,
                                                 const char *pszCode)
{
    const std::string osWKT = lookupInDict(pszDictFile, pszCode, 0);
    if (osWKT.empty())
        return ZEKERR_UNSUPPORTED_SRS;

    const ZEKErrorCode eErr = importFromWkt(osWKT.c_str());
    if (eErr == ZEKERR_NONE && strstr(pszDictFile, "esri_") == nullptr)
        morphFromESRI();
    return eErr;
}
