/*
 * mitab_utils.cpp: free functions shared by the MapInfo classes.
 */
#include "mitab_utils.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "zek_geometry.h"

#include <cctype>
#include <cmath>
#include <cstring>

/* MapInfo's driver-specific warning number for a changed field name. */
constexpr int TAB_WarningInvalidFieldName = 502;

char *TABFileBaseName(const char *pszPath)
{
    if (pszPath == nullptr)
        return QOXStrdup("");
    const char *pszName = pszPath;
    for (const char *p = pszPath; *p; ++p)
    {
        if (*p == '/' || *p == '\\')
            pszName = p + 1;
    }
    char *pszResult = QOXStrdup(pszName);
    char *pszDot = strrchr(pszResult, '.');
    if (pszDot != nullptr)
        *pszDot = '\0';
    return pszResult;
}

namespace
{
bool TABFileExists(const char *pszPath)
{
    VUQStatRecord sStat;
    return VUQStatL(pszPath, &sStat) == 0;
}

/* Position of the first character of the extension, or npos. */
size_t TABExtensionStart(const std::string &osPath)
{
    const size_t nDot = osPath.rfind('.');
    if (nDot == std::string::npos)
        return nDot;
    const size_t nSep = osPath.find_last_of("/\\");
    if (nSep != std::string::npos && nSep > nDot)
        return std::string::npos;
    return nDot + 1;
}
}  // namespace

bool TABFixExtensionCase(std::string &osPath)
{
    if (TABFileExists(osPath.c_str()))
        return true;
    const size_t nStart = TABExtensionStart(osPath);
    if (nStart == std::string::npos)
        return true;
    for (size_t i = nStart; i < osPath.size(); i++)
        osPath[i] = static_cast<char>(
            toupper(static_cast<unsigned char>(osPath[i])));
    if (TABFileExists(osPath.c_str()))
        return true;
    for (size_t i = nStart; i < osPath.size(); i++)
        osPath[i] = static_cast<char>(
            tolower(static_cast<unsigned char>(osPath[i])));
    return true;
}

bool TABFixExtensionCase(char *pszPath)
{
    if (pszPath == nullptr)
        return true;
    std::string osPath(pszPath);
    TABFixExtensionCase(osPath);
    // Only the case changes, so the length is the same.
    memcpy(pszPath, osPath.c_str(), osPath.size());
    return true;
}

char *TABMakeValidFieldName(const char *pszName)
{
    if (pszName == nullptr)
        return QOXStrdup("");

    char *pszNewName = QOXStrdup(pszName);
    if (strlen(pszNewName) > 31)
    {
        pszNewName[31] = '\0';
        QOXError(QE_Warning,
                 static_cast<QOXErrorNum>(TAB_WarningInvalidFieldName),
                 "Field name '%s' is longer than the max of 31 characters. "
                 "'%s' will be used instead.",
                 pszName, pszNewName);
    }

    bool bReplaced = false;
    for (int i = 0; pszNewName[i] != '\0'; i++)
    {
        const unsigned char c = static_cast<unsigned char>(pszNewName[i]);
        if (c == '#')
        {
            if (i == 0)
            {
                pszNewName[i] = '_';
                bReplaced = true;
            }
        }
        else if (!(c == '_' || (c >= 'A' && c <= 'Z') ||
                   (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9' && i > 0) ||
                   c >= 192))
        {
            pszNewName[i] = '_';
            bReplaced = true;
        }
    }

    if (bReplaced)
    {
        QOXError(QE_Warning,
                 static_cast<QOXErrorNum>(TAB_WarningInvalidFieldName),
                 "Field name '%s' contains invalid characters. "
                 "'%s' will be used instead.",
                 pszName, pszNewName);
    }
    return pszNewName;
}

char *TABEscapeNewlines(char *pszString)
{
    if (pszString == nullptr || strchr(pszString, '\n') == nullptr)
        return pszString;

    size_t nLen = 0;
    for (const char *p = pszString; *p; ++p)
        nLen += (*p == '\n' || *p == '\\') ? 2 : 1;
    char *pszResult = static_cast<char *>(VUQMalloc(nLen + 1));
    if (pszResult == nullptr)
        return pszString;
    size_t j = 0;
    for (const char *p = pszString; *p; ++p)
    {
        if (*p == '\n')
        {
            pszResult[j++] = '\\';
            pszResult[j++] = 'n';
        }
        else if (*p == '\\')
        {
            pszResult[j++] = '\\';
            pszResult[j++] = '\\';
        }
        else
            pszResult[j++] = *p;
    }
    pszResult[j] = '\0';
    return pszResult;
}

char *TABUnescapeNewlines(char *pszString, bool bSrcIsConst)
{
    if (pszString == nullptr || strstr(pszString, "\\n") == nullptr)
        return pszString;

    char *pszWork = bSrcIsConst ? QOXStrdup(pszString) : pszString;
    // The result is never longer than the source, so it can be rewritten
    // in place.
    size_t j = 0;
    for (size_t i = 0; pszWork[i] != '\0'; i++)
    {
        if (pszWork[i] == '\\' && pszWork[i + 1] == 'n')
        {
            pszWork[j++] = '\n';
            i++;
        }
        else if (pszWork[i] == '\\' && pszWork[i + 1] == '\\')
        {
            pszWork[j++] = '\\';
            i++;
        }
        else
            pszWork[j++] = pszWork[i];
    }
    pszWork[j] = '\0';
    return pszWork;
}

int TABEnsureRingClosed(ZEKLineString *poRing)
{
    if (poRing == nullptr)
        return 0;
    const int nPoints = poRing->getNumPoints();
    if (nPoints > 0 && !poRing->get_IsClosed())
        poRing->addPoint(poRing->getX(0), poRing->getY(0));
    return 0;
}

int TABBuildArcPoints(ZEKLineString *poLine, int numPoints, double dCenterX,
                      double dCenterY, double dXRadius, double dYRadius,
                      double dStartAngle, double dEndAngle)
{
    if (poLine == nullptr || numPoints < 1)
        return 0;
    // Arcs run counter-clockwise.
    if (dStartAngle > dEndAngle)
        dEndAngle += 2.0 * M_PI;

    // A single point has no step: it is the start itself.
    const double dAngleStep =
        numPoints > 1 ? (dEndAngle - dStartAngle) / (numPoints - 1.0) : 0.0;
    double dAngle = dStartAngle;
    for (int i = 0; i < numPoints; i++)
    {
        dAngle = dStartAngle + i * dAngleStep;
        poLine->addPoint(dCenterX + dXRadius * cos(dAngle),
                         dCenterY + dYRadius * sin(dAngle));
    }
    poLine->addPoint(dCenterX + dXRadius * cos(dAngle),
                     dCenterY + dYRadius * sin(dAngle));
    return 0;
}

int16_t TABDiffToInt16(int32_t a, int32_t b)
{
    const int64_t nDiff = static_cast<int64_t>(a) - b;
    if (nDiff > 32767)
        return 32767;
    if (nDiff < -32768)
        return -32768;
    return static_cast<int16_t>(nDiff);
}

void TABAddClamped(int32_t &nValue, int32_t nAdd)
{
    const int64_t nSum = static_cast<int64_t>(nValue) + nAdd;
    if (nSum > INT32_MAX)
        nValue = INT32_MAX;
    else if (nSum < INT32_MIN)
        nValue = INT32_MIN;
    else
        nValue = static_cast<int32_t>(nSum);
}

namespace
{
struct TABUnitEntry
{
    int nCode;
    const char *pszName;
};

const TABUnitEntry asTABUnitTable[] = {
    {0, "mi"},  {1, "km"},          {2, "in"},           {3, "ft"},
    {4, "yd"},  {5, "mm"},          {6, "cm"},           {7, "m"},
    {8, "survey ft"}, {8, "survey foot"}, {13, nullptr}, {9, "nmi"},
    {30, "li"}, {31, "ch"},         {32, "rd"},
};
}  // namespace

int TABUnitCodeFromName(const char *pszName)
{
    if (pszName == nullptr)
        return 13;
    for (const auto &sEntry : asTABUnitTable)
    {
        if (sEntry.pszName != nullptr && EQUAL(sEntry.pszName, pszName))
            return sEntry.nCode;
    }
    return -1;
}

const char *TABUnitCodeToName(int nUnitCode)
{
    for (const auto &sEntry : asTABUnitTable)
    {
        if (sEntry.nCode == nUnitCode)
            return sEntry.pszName;
    }
    return "";
}

char **TABReadAllLines(const char *pszPath)
{
    VUQLFILE *fp = VUQFOpenL(pszPath, "rt");
    if (fp == nullptr)
        return nullptr;
    char **papszLines = nullptr;
    const char *pszLine = nullptr;
    while ((pszLine = QOXReadLineL(fp)) != nullptr)
        papszLines = QSLAddString(papszLines, pszLine);
    VUQFCloseL(fp);
    return papszLines;
}
