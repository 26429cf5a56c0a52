/*
 * zekutils.cpp: locale-independent number text for the WKT writer and the
 * text writers of the vector drivers, and the WKT token and coordinate-list
 * readers.
 */
#include "zek_p.h"
#include "zek_api.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

/* ======================================================================== */
/*      Number text                                                         */
/* ======================================================================== */

namespace
{

/* Adds one unit in the last place of a digit text ("9.99" -> "10.00"). */
void ZEKRoundUpDigitText(std::string &s)
{
    const bool bNegative = !s.empty() && s[0] == '-';
    if (bNegative)
        s.erase(0, 1);

    bool bCarry = true;
    for (size_t i = s.size(); i > 0 && bCarry; --i)
    {
        char &ch = s[i - 1];
        if (ch == '.')
            continue;
        if (ch < '9')
        {
            ++ch;
            bCarry = false;
        }
        else
        {
            ch = '0';
        }
    }
    if (bCarry)
        s.insert(0, 1, '1');
    if (bNegative)
        s.insert(0, 1, '-');
}

/* Cleans the round-off tail that binary doubles leave in fixed notation:
 * 0.100000000000000 loses its last digit, 0.299999999999999 becomes 0.3. */
void ZEKRoundOffCleanUp(std::string &s)
{
    const size_t L = s.size();
    if (L <= 10)
        return;
    const size_t d = s.find('.');
    if (d == std::string::npos)
        return;
    if (s.find_first_of("eE") != std::string::npos)
        return;

    /* Digits before the point, minus one. */
    size_t n = d >= 1 ? d - 1 : 0;
    if (s[0] == '-' && n > 0)
        --n;

    auto allOf = [&s](size_t iFirst, size_t iLast, char ch)
    {
        for (size_t i = iFirst; i <= iLast; ++i)
            if (s[i] != ch)
                return false;
        return true;
    };
    /* s[L-3] .. s[L-7] must hold ch, except those that the integer digits
     * make significant anyway. */
    auto tailOf = [&s, L, n](char ch)
    {
        for (size_t k = 3; k <= 7; ++k)
        {
            if (s[L - k] != ch && n < k + 1)
                return false;
        }
        return true;
    };

    if (allOf(L - 6, L - 2, '0'))
    {
        s.resize(L - 1);
    }
    else if (d < L - 8 && s[L - 9] == '0' && s[L - 8] == '0' && tailOf('0'))
    {
        s.resize(L - 8);
    }
    else if (allOf(L - 6, L - 2, '9'))
    {
        s.resize(L - 6);
        ZEKRoundUpDigitText(s);
    }
    else if (d < L - 9 && s[L - 9] == '9' && s[L - 8] == '9' && tailOf('9'))
    {
        s.resize(L - 9);
        ZEKRoundUpDigitText(s);
    }
}

void ZEKRemoveTrailingZeros(std::string &s)
{
    if (s.find('.') == std::string::npos ||
        s.find_first_of("eE") != std::string::npos)
        return;
    const size_t nLast = s.find_last_not_of('0');
    s.resize(nLast + 1);
    if (s.back() == '.')
        s += '0';
}

/* printf-style %.*f or %.*G text, independent of the locale. */
std::string ZEKDoubleToText(double dfVal, bool bFixed, int nPrecision)
{
    if (nPrecision < 0)
        nPrecision = 6;
    /* Room for 309 integer digits, the sign, the point and the decimals. */
    std::string s;
    s.resize(static_cast<size_t>(nPrecision) + 330);
    const auto res = std::to_chars(
        &s[0], &s[0] + s.size(), dfVal,
        bFixed ? std::chars_format::fixed : std::chars_format::general,
        nPrecision);
    s.resize(static_cast<size_t>(res.ptr - &s[0]));
    if (!bFixed)
    {
        for (char &ch : s)
            if (ch == 'e')
                ch = 'E';
    }
    return s;
}

bool ZEKIsInt32Integral(double dfVal)
{
    return dfVal >= static_cast<double>(INT_MIN) &&
           dfVal <= static_cast<double>(INT_MAX) &&
           dfVal == static_cast<double>(static_cast<int>(dfVal));
}

std::string ZEKIntToText(double dfVal)
{
    char szBuf[16];
    const auto res =
        std::to_chars(szBuf, szBuf + sizeof(szBuf), static_cast<int>(dfVal));
    return std::string(szBuf, res.ptr);
}

bool ZEKIsAllDigits(const std::string &s)
{
    if (s.empty())
        return false;
    for (char ch : s)
        if (ch < '0' || ch > '9')
            return false;
    return true;
}

/* x and y of a coordinate tuple: integers when both are, else numbers that
 * always show a decimal part unless negative. */
std::string ZEKMakeWktXY(double x, double y, const ZEKWktOptions &opts)
{
    std::string s;
    if (opts.format == ZEKWktOptions::Default && ZEKIsInt32Integral(x) &&
        ZEKIsInt32Integral(y))
    {
        s = ZEKIntToText(x);
        s += ' ';
        s += ZEKIntToText(y);
        return s;
    }
    std::string sx = ZEKFormatDouble(x, opts);
    if (ZEKIsAllDigits(sx))
        sx += ".0";
    std::string sy = ZEKFormatDouble(y, opts);
    if (ZEKIsAllDigits(sy))
        sy += ".0";
    s = std::move(sx);
    s += ' ';
    s += sy;
    return s;
}

void ZEKCopyToBuffer(char *pszTarget, size_t nTargetSize, const std::string &s)
{
    if (pszTarget == nullptr || nTargetSize == 0)
        return;
    const size_t nLen = std::min(s.size(), nTargetSize - 1);
    memcpy(pszTarget, s.data(), nLen);
    pszTarget[nLen] = '\0';
}

}  // namespace

std::string ZEKXMLEscaped(const char *pszText)
{
    char *pszEscaped = ZEKGetXML_UTF8_EscapedString(pszText);
    std::string osRet = pszEscaped != nullptr ? pszEscaped : "";
    VUQFree(pszEscaped);
    return osRet;
}

std::string ZEKFormatDouble(double dfVal, const ZEKWktOptions &opts)
{
    if (std::isinf(dfVal))
        return dfVal > 0 ? "inf" : "-inf";
    if (std::isnan(dfVal))
        return "nan";

    bool bRound = opts.rounding;
    bool bFixed;
    if (opts.format == ZEKWktOptions::Fixed ||
        (opts.format == ZEKWktOptions::Default && std::fabs(dfVal) < 1))
    {
        bFixed = true;
    }
    else
    {
        bFixed = false;
        bRound = false;
    }

    std::string s = ZEKDoubleToText(dfVal, bFixed, opts.precision);
    if (bRound)
        ZEKRoundOffCleanUp(s);
    ZEKRemoveTrailingZeros(s);
    return s;
}

void ZEKFormatDouble(char *pszBuffer, int nBufferLen, double dfVal,
                     char chDecimalSep, int nPrecision,
                     char chConversionSpecifier)
{
    if (pszBuffer == nullptr || nBufferLen <= 0)
        return;

    ZEKWktOptions opts;
    opts.precision = nPrecision;
    opts.format =
        (chConversionSpecifier == 'g' || chConversionSpecifier == 'G')
            ? ZEKWktOptions::General
            : ZEKWktOptions::Fixed;

    std::string s = ZEKFormatDouble(dfVal, opts);
    if (chDecimalSep != '\0' && chDecimalSep != '.')
    {
        const size_t nDot = s.find('.');
        if (nDot != std::string::npos)
            s[nDot] = chDecimalSep;
    }
    if (s.size() + 1 > static_cast<size_t>(nBufferLen))
    {
        const std::string osCut = s.substr(0, static_cast<size_t>(nBufferLen) - 1);
        QOXError(QE_Warning, QOXE_Generic, "Truncated double value %s to %s.",
                 s.c_str(), osCut.c_str());
        s = osCut;
    }
    memcpy(pszBuffer, s.c_str(), s.size() + 1);
}

int ZEKFormatFloat32(char *pszBuffer, int nBufferLen, float fVal,
                     int nPrecision, char chConversionSpecifier)
{
    if (pszBuffer == nullptr || nBufferLen <= 0)
        return 0;
    const size_t nBufSize = static_cast<size_t>(nBufferLen);

    if (std::isinf(fVal))
        return QOXsnprintf(pszBuffer, nBufSize, "%s", fVal > 0 ? "inf" : "-inf");
    if (std::isnan(fVal))
        return QOXsnprintf(pszBuffer, nBufSize, "%s", "nan");

    auto formatWith = [pszBuffer, nBufSize, fVal,
                       chConversionSpecifier](int nPrec)
    {
        char szFormat[32];
        QOXsnprintf(szFormat, sizeof(szFormat), "%%.%d%c", nPrec,
                    chConversionSpecifier);
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif
        return QOXsnprintf(pszBuffer, nBufSize, szFormat,
                           static_cast<double>(fVal));
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    };
    /* A run of nines or zeros after the point: noise of the float's binary
     * form that a shorter text may avoid. */
    auto hasNoiseRun = [](const char *pszText)
    {
        const char *pszDot = strchr(pszText, '.');
        return pszDot != nullptr &&
               (strstr(pszDot, "99999") != nullptr ||
                strstr(pszDot, "00000") != nullptr);
    };

    const int nStartPrecision = nPrecision < 0 ? 8 : nPrecision;
    int nCount = formatWith(nStartPrecision);

    if (nStartPrecision >= 8 && hasNoiseRun(pszBuffer))
    {
        const std::string osSaved(pszBuffer);
        const int nSavedCount = nCount;
        bool bFound = false;
        for (int nPrec = nStartPrecision - 1; nPrec >= nStartPrecision - 3;
             --nPrec)
        {
            nCount = formatWith(nPrec);
            if (strchr(pszBuffer, '.') != nullptr && !hasNoiseRun(pszBuffer) &&
                static_cast<float>(QOXAtof(pszBuffer)) == fVal)
            {
                bFound = true;
                break;
            }
        }
        if (!bFound)
        {
            ZEKCopyToBuffer(pszBuffer, nBufSize, osSaved);
            nCount = nSavedCount;
        }
    }

    if (nCount >= 0 && nCount + 2 < nBufferLen &&
        strchr(pszBuffer, '.') == nullptr && strchr(pszBuffer, 'e') == nullptr)
    {
        const size_t nLen = strlen(pszBuffer);
        memcpy(pszBuffer + nLen, ".0", 3);
        nCount = static_cast<int>(nLen) + 2;
    }
    return nCount;
}

double ZEKQuickParseDouble(const char *pszStr)
{
    static const double adfTenPower[] = {
        1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10,
        1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21,
        1e22, 1e23, 1e24, 1e25, 1e26, 1e27, 1e28, 1e29, 1e30, 1e31};

    const char *const pszOrig = pszStr;
    while (*pszStr == ' ' || *pszStr == '\t')
        ++pszStr;

    double dfSign = 1.0;
    if (*pszStr == '-')
    {
        dfSign = -1.0;
        ++pszStr;
    }
    else if (*pszStr == '+')
    {
        ++pszStr;
    }

    double dfVal = 0.0;
    while (*pszStr >= '0' && *pszStr <= '9')
    {
        dfVal = dfVal * 10.0 + (*pszStr - '0');
        ++pszStr;
    }
    int nDecimals = 0;
    bool bHasPoint = false;
    if (*pszStr == '.')
    {
        bHasPoint = true;
        ++pszStr;
        while (*pszStr >= '0' && *pszStr <= '9')
        {
            dfVal = dfVal * 10.0 + (*pszStr - '0');
            ++nDecimals;
            ++pszStr;
        }
    }

    const char ch = *pszStr;
    if (ch == 'D' || ch == 'E' || ch == 'd' || ch == 'e' || nDecimals >= 32)
    {
        /* Hand only a short copy of the number to the general parser, so that
         * it does not scan a long coordinate list to its end. */
        const char *pszNum = pszOrig;
        while (*pszNum == ' ' || *pszNum == '\t')
            ++pszNum;
        char szBuf[128] = {};
        size_t i = 0;
        for (; i < sizeof(szBuf) - 1; ++i)
        {
            const char c = pszNum[i];
            if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' ||
                  c == 'D' || c == 'E' || c == 'd' || c == 'e'))
                break;
            szBuf[i] = c;
        }
        if (i == sizeof(szBuf) - 1)
            return QOXAtof(pszNum);
        return QOXAtof(szBuf);
    }

    if (bHasPoint)
        return dfSign * (dfVal / adfTenPower[nDecimals]);
    return dfSign * dfVal;
}

std::string ZEKMakeWktCoordinate(double x, double y, double z, int nDimension,
                                 ZEKWktOptions opts)
{
    std::string s = ZEKMakeWktXY(x, y, opts);
    if (nDimension == 3)
    {
        s += ' ';
        if (opts.format == ZEKWktOptions::Default && ZEKIsInt32Integral(z))
        {
            s += ZEKIntToText(z);
        }
        else
        {
            opts.format = ZEKWktOptions::General;
            s += ZEKFormatDouble(z, opts);
        }
    }
    return s;
}

void ZEKMakeWktCoordinate(char *pszTarget, size_t nTargetSize, double x,
                          double y, double z, int nDimension)
{
    ZEKCopyToBuffer(pszTarget, nTargetSize,
                    ZEKMakeWktCoordinate(x, y, z, nDimension, ZEKWktOptions()));
}

std::string ZEKMakeWktCoordinateM(double x, double y, double z, double m,
                                  bool hasZ, bool hasM, ZEKWktOptions opts)
{
    std::string s = ZEKMakeWktXY(x, y, opts);
    opts.format = ZEKWktOptions::General;
    if (hasZ)
    {
        s += ' ';
        s += ZEKFormatDouble(z, opts);
    }
    if (hasM)
    {
        s += ' ';
        s += ZEKFormatDouble(m, opts);
    }
    return s;
}

void ZEKMakeWktCoordinateM(char *pszTarget, size_t nTargetSize, double x,
                           double y, double z, double m, bool hasZ, bool hasM)
{
    ZEKCopyToBuffer(pszTarget, nTargetSize,
                    ZEKMakeWktCoordinateM(x, y, z, m, hasZ, hasM,
                                          ZEKWktOptions()));
}

/* ======================================================================== */
/*      WKT scanning                                                        */
/* ======================================================================== */

namespace
{

inline bool ZEKWktIsBlank(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r';
}

inline bool ZEKWktIsTokenChar(char ch)
{
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
           (ch >= '0' && ch <= '9') || ch == '+' || ch == '-' || ch == '.';
}

inline bool ZEKWktIsNumber(const char *pszToken)
{
    return (*pszToken >= '0' && *pszToken <= '9') || *pszToken == '-' ||
           *pszToken == '.';
}

/* Grows the tuple arrays to capacity * 2 + 10; false when that no longer
 * fits an int. */
bool ZEKWktGrowPointArrays(ZEKRawPoint **ppaoPoints, double **ppadfZ,
                           double **ppadfM, int *pnMaxPoints)
{
    if (*pnMaxPoints > (INT_MAX - 10) / 2)
        return false;
    const int nNewMax = *pnMaxPoints * 2 + 10;
    *ppaoPoints = static_cast<ZEKRawPoint *>(QOXRealloc(
        *ppaoPoints, sizeof(ZEKRawPoint) * static_cast<size_t>(nNewMax)));
    if (*ppadfZ != nullptr)
        *ppadfZ = static_cast<double *>(QOXRealloc(
            *ppadfZ, sizeof(double) * static_cast<size_t>(nNewMax)));
    if (ppadfM != nullptr && *ppadfM != nullptr)
        *ppadfM = static_cast<double *>(QOXRealloc(
            *ppadfM, sizeof(double) * static_cast<size_t>(nNewMax)));
    *pnMaxPoints = nNewMax;
    return true;
}

}  // namespace

const char *ZEKWktReadToken(const char *pszInput, char *pszToken)
{
    if (pszInput == nullptr)
        return nullptr;

    while (ZEKWktIsBlank(*pszInput))
        ++pszInput;

    int iChar = 0;
    if (*pszInput == '(' || *pszInput == ')' || *pszInput == ',')
    {
        pszToken[iChar++] = *pszInput;
        ++pszInput;
    }
    else
    {
        while (iChar < ZEK_WKT_TOKEN_MAX - 1 && ZEKWktIsTokenChar(*pszInput))
        {
            pszToken[iChar++] = *pszInput;
            ++pszInput;
        }
    }
    pszToken[iChar] = '\0';

    while (ZEKWktIsBlank(*pszInput))
        ++pszInput;
    return pszInput;
}

const char *ZEKWktReadPoints(const char *pszInput, ZEKRawPoint **ppaoPoints,
                             double **ppadfZ, int *pnMaxPoints,
                             int *pnPointsRead)
{
    const char *const pszOrigInput = pszInput;
    *pnPointsRead = 0;
    if (pszInput == nullptr)
        return nullptr;

    while (*pszInput == ' ' || *pszInput == '\t')
        ++pszInput;
    if (*pszInput != '(')
    {
        QOXDebug("ZEK", "Expected '(', but got %s in ZEKWktReadPoints().",
                 pszInput);
        return pszInput;
    }
    ++pszInput;

    char szDelim[ZEK_WKT_TOKEN_MAX] = {};
    do
    {
        char szTokenX[ZEK_WKT_TOKEN_MAX] = {};
        char szTokenY[ZEK_WKT_TOKEN_MAX] = {};
        pszInput = ZEKWktReadToken(pszInput, szTokenX);
        pszInput = ZEKWktReadToken(pszInput, szTokenY);
        if (!ZEKWktIsNumber(szTokenX) || !ZEKWktIsNumber(szTokenY))
            return nullptr;

        if (*pnPointsRead == *pnMaxPoints &&
            !ZEKWktGrowPointArrays(ppaoPoints, ppadfZ, nullptr, pnMaxPoints))
            return nullptr;

        (*ppaoPoints)[*pnPointsRead].x = QOXAtof(szTokenX);
        (*ppaoPoints)[*pnPointsRead].y = QOXAtof(szTokenY);

        pszInput = ZEKWktReadToken(pszInput, szDelim);
        if (ZEKWktIsNumber(szDelim))
        {
            if (*ppadfZ == nullptr)
                *ppadfZ = static_cast<double *>(QOXCalloc(
                    sizeof(double), static_cast<size_t>(*pnMaxPoints)));
            (*ppadfZ)[*pnPointsRead] = QOXAtof(szDelim);
            pszInput = ZEKWktReadToken(pszInput, szDelim);
        }
        else if (*ppadfZ != nullptr)
        {
            (*ppadfZ)[*pnPointsRead] = 0.0;
        }

        ++(*pnPointsRead);

        /* A fourth value is skipped. */
        if (ZEKWktIsNumber(szDelim))
            pszInput = ZEKWktReadToken(pszInput, szDelim);

        if (szDelim[0] != ',' && szDelim[0] != ')')
        {
            QOXDebug("ZEK",
                     "Corrupt input in ZEKWktReadPoints().  Got `%s' when "
                     "expecting `,' or `)', near `%s' in %s.",
                     szDelim, pszInput, pszOrigInput);
            return nullptr;
        }
    } while (szDelim[0] == ',');

    return pszInput;
}

const char *ZEKWktReadPointsM(const char *pszInput, ZEKRawPoint **ppaoPoints,
                              double **ppadfZ, double **ppadfM, int *flags,
                              int *pnMaxPoints, int *pnPointsRead)
{
    const char *const pszOrigInput = pszInput;
    const int ZEK_3D = static_cast<int>(ZEKGeometry::ZEK_G_3D);
    const int ZEK_M = static_cast<int>(ZEKGeometry::ZEK_G_MEASURED);
    const bool bHadFlags = (*flags & (ZEK_3D | ZEK_M)) != 0;
    *pnPointsRead = 0;
    if (pszInput == nullptr)
        return nullptr;

    while (*pszInput == ' ' || *pszInput == '\t')
        ++pszInput;
    if (*pszInput != '(')
    {
        QOXDebug("ZEK", "Expected '(', but got %s in ZEKWktReadPointsM().",
                 pszInput);
        return pszInput;
    }
    ++pszInput;

    char szDelim[ZEK_WKT_TOKEN_MAX] = {};
    do
    {
        char szTokenX[ZEK_WKT_TOKEN_MAX] = {};
        char szTokenY[ZEK_WKT_TOKEN_MAX] = {};
        pszInput = ZEKWktReadToken(pszInput, szTokenX);
        pszInput = ZEKWktReadToken(pszInput, szTokenY);
        if (!ZEKWktIsNumber(szTokenX) || !ZEKWktIsNumber(szTokenY))
            return nullptr;

        if (*pnPointsRead == *pnMaxPoints &&
            !ZEKWktGrowPointArrays(ppaoPoints, ppadfZ, ppadfM, pnMaxPoints))
            return nullptr;

        const int i = *pnPointsRead;
        (*ppaoPoints)[i].x = QOXAtof(szTokenX);
        (*ppaoPoints)[i].y = QOXAtof(szTokenY);

        pszInput = ZEKWktReadToken(pszInput, szDelim);

        if ((*flags & (ZEK_3D | ZEK_M)) == 0 && ZEKWktIsNumber(szDelim))
            *flags |= ZEK_3D;

        if (*flags & ZEK_3D)
        {
            if (*ppadfZ == nullptr)
                *ppadfZ = static_cast<double *>(QOXCalloc(
                    sizeof(double), static_cast<size_t>(*pnMaxPoints)));
            if (ZEKWktIsNumber(szDelim))
            {
                (*ppadfZ)[i] = QOXAtof(szDelim);
                pszInput = ZEKWktReadToken(pszInput, szDelim);
            }
            else
            {
                (*ppadfZ)[i] = 0.0;
            }
        }
        else if (*ppadfZ != nullptr)
        {
            (*ppadfZ)[i] = 0.0;
        }

        if (!(*flags & ZEK_M) && ZEKWktIsNumber(szDelim))
        {
            if (bHadFlags)
                /* A value beyond the declared dimensions. */
                pszInput = ZEKWktReadToken(pszInput, szDelim);
            else
                *flags |= ZEK_M;
        }

        if (*flags & ZEK_M)
        {
            if (*ppadfM == nullptr)
                *ppadfM = static_cast<double *>(QOXCalloc(
                    sizeof(double), static_cast<size_t>(*pnMaxPoints)));
            if (ZEKWktIsNumber(szDelim))
            {
                (*ppadfM)[i] = QOXAtof(szDelim);
                pszInput = ZEKWktReadToken(pszInput, szDelim);
            }
            else
            {
                (*ppadfM)[i] = 0.0;
            }
        }
        else if (*ppadfM != nullptr)
        {
            (*ppadfM)[i] = 0.0;
        }

        /* An M list whose tuples carry four values is XYZM. */
        if (!(*flags & ZEK_3D) && ZEKWktIsNumber(szDelim) &&
            *ppadfM != nullptr)
        {
            *flags |= ZEK_3D;
            if (*ppadfZ == nullptr)
                *ppadfZ = static_cast<double *>(QOXCalloc(
                    sizeof(double), static_cast<size_t>(*pnMaxPoints)));
            (*ppadfZ)[i] = (*ppadfM)[i];
            (*ppadfM)[i] = QOXAtof(szDelim);
            pszInput = ZEKWktReadToken(pszInput, szDelim);
        }

        ++(*pnPointsRead);

        if (szDelim[0] == ')')
            return pszInput;
        if (szDelim[0] != ',')
        {
            QOXDebug("ZEK",
                     "Corrupt input in ZEKWktReadPointsM()  Got `%s' when "
                     "expecting `,' or `)', near `%s' in %s.",
                     szDelim, pszInput, pszOrigInput);
            return nullptr;
        }
    } while (true);
}
