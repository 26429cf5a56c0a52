/*
 * mgrs.cpp: Military Grid Reference System references to UTM zone,
 * hemisphere, easting and northing, as NITF image corners with ICORDS 'U'
 * need them. Pure functions; errors are bit flags.
 */
#include "nitflib.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace
{

constexpr long LETTER_A = 0;
constexpr long LETTER_C = 2;
constexpr long LETTER_H = 7;
constexpr long LETTER_I = 8;
constexpr long LETTER_J = 9;
constexpr long LETTER_N = 13;
constexpr long LETTER_O = 14;
constexpr long LETTER_P = 15;
constexpr long LETTER_R = 17;
constexpr long LETTER_S = 18;
constexpr long LETTER_V = 21;
constexpr long LETTER_X = 23;
constexpr long LETTER_Z = 25;

constexpr double ONEHT = 100000.0;
constexpr double TWOMIL = 2000000.0;

/* Minimum northing of each latitude band, C to X without I and O. */
constexpr double adfMinNorthing[20] = {
    1100000.0, 2000000.0, 2800000.0, 3700000.0, 4600000.0, 5500000.0, 6400000.0,
    7300000.0, 8200000.0, 9100000.0, 0.0,       800000.0,  1700000.0, 2600000.0,
    3500000.0, 4400000.0, 5300000.0, 6200000.0, 7000000.0, 7900000.0};

long MGRSMinNorthing(long nLetter, double *pdfMinNorthing)
{
    int nIndex;
    if (nLetter >= LETTER_C && nLetter <= LETTER_H)
        nIndex = static_cast<int>(nLetter - 2);
    else if (nLetter >= LETTER_J && nLetter <= LETTER_N)
        nIndex = static_cast<int>(nLetter - 3);
    else if (nLetter >= LETTER_P && nLetter <= LETTER_X)
        nIndex = static_cast<int>(nLetter - 4);
    else
        return MGRS_STRING_ERROR;
    *pdfMinNorthing = adfMinNorthing[nIndex];
    return 0;
}

int MGRSCountDigits(const char *psz)
{
    int n = 0;
    while (isdigit(static_cast<unsigned char>(psz[n])))
        n++;
    return n;
}

} // namespace

long MGRSParseString(const char *pszMGRS, long *pnZone, long anLetters[3],
                     double *pdfEasting, double *pdfNorthing, long *pnPrecision)
{
    long nError = 0;
    int i = 0;
    while (pszMGRS[i] == ' ')
        i++;

    const int nZoneDigits = MGRSCountDigits(pszMGRS + i);
    if (nZoneDigits > 2)
    {
        nError |= MGRS_STRING_ERROR;
    }
    else if (nZoneDigits > 0)
    {
        char szZone[3] = {};
        memcpy(szZone, pszMGRS + i, nZoneDigits);
        i += nZoneDigits;
        *pnZone = strtol(szZone, nullptr, 10);
        if (*pnZone < 1 || *pnZone > 60)
            nError |= MGRS_STRING_ERROR;
    }
    else
    {
        *pnZone = 0;
    }

    const int nLetterStart = i;
    while (isalpha(static_cast<unsigned char>(pszMGRS[i])))
        i++;
    if (i - nLetterStart == 3)
    {
        for (int k = 0; k < 3; k++)
        {
            anLetters[k] =
                toupper(static_cast<unsigned char>(pszMGRS[nLetterStart + k])) -
                'A';
            if (anLetters[k] == LETTER_I || anLetters[k] == LETTER_O)
                nError |= MGRS_STRING_ERROR;
        }
    }
    else
    {
        nError |= MGRS_STRING_ERROR;
    }

    const int nDigits = MGRSCountDigits(pszMGRS + i);
    if (nDigits > 10 || (nDigits % 2) != 0)
        return nError | MGRS_STRING_ERROR;
    const int nPrecision = nDigits / 2;
    *pnPrecision = nPrecision;
    if (nPrecision == 0)
    {
        *pdfEasting = 0.0;
        *pdfNorthing = 0.0;
        return nError;
    }
    char szEast[6] = {};
    char szNorth[6] = {};
    memcpy(szEast, pszMGRS + i, nPrecision);
    memcpy(szNorth, pszMGRS + i + nPrecision, nPrecision);
    double dfMultiplier = 1.0;
    for (int k = nPrecision; k < 5; k++)
        dfMultiplier *= 10.0;
    *pdfEasting =
        static_cast<double>(strtol(szEast, nullptr, 10)) * dfMultiplier;
    *pdfNorthing =
        static_cast<double>(strtol(szNorth, nullptr, 10)) * dfMultiplier;
    return nError;
}

long MGRSToUTM(const char *pszMGRS, long *pnZone, char *pchHemisphere,
               double *pdfEasting, double *pdfNorthing)
{
    long nZone = 0;
    long anLetters[3] = {0, 0, 0};
    long nPrecision = 0;
    double dfEasting = 0;
    double dfNorthing = 0;
    long nError = MGRSParseString(pszMGRS, &nZone, anLetters, &dfEasting,
                                  &dfNorthing, &nPrecision);
    if (nError == 0 && nZone == 0)
        nError |= MGRS_STRING_ERROR;
    if (nError != 0)
        return nError;

    if (anLetters[0] == LETTER_X && (nZone == 32 || nZone == 34 || nZone == 36))
        return MGRS_STRING_ERROR;
    const char chHemisphere = anLetters[0] < LETTER_N ? 'S' : 'N';

    long nSet = nZone % 6;
    if (nSet == 0)
        nSet = 6;
    long nLow;
    long nHigh;
    if (nSet == 1 || nSet == 4)
    {
        nLow = LETTER_A;
        nHigh = LETTER_H;
    }
    else if (nSet == 2 || nSet == 5)
    {
        nLow = LETTER_J;
        nHigh = LETTER_R;
    }
    else
    {
        nLow = LETTER_S;
        nHigh = LETTER_Z;
    }
    const double dfPatternOffset = (nSet % 2) == 0 ? 1500000.0 : 0.0;

    if (anLetters[1] < nLow || anLetters[1] > nHigh || anLetters[2] > LETTER_V)
        return MGRS_STRING_ERROR;

    double dfGridEasting = static_cast<double>(anLetters[1] - nLow + 1) * ONEHT;
    if (nLow == LETTER_J && anLetters[1] > LETTER_O)
        dfGridEasting -= ONEHT;

    double dfGridNorthing =
        static_cast<double>(anLetters[2]) * ONEHT + dfPatternOffset;
    if (anLetters[2] > LETTER_O)
        dfGridNorthing -= ONEHT;
    if (anLetters[2] > LETTER_I)
        dfGridNorthing -= ONEHT;
    if (dfGridNorthing >= TWOMIL)
        dfGridNorthing -= TWOMIL;

    double dfMinNorthing = 0;
    if (MGRSMinNorthing(anLetters[0], &dfMinNorthing) != 0)
        return MGRS_STRING_ERROR;
    double dfScaledMin = dfMinNorthing;
    while (dfScaledMin >= TWOMIL)
        dfScaledMin -= TWOMIL;
    dfGridNorthing -= dfScaledMin;
    if (dfGridNorthing < 0.0)
        dfGridNorthing += TWOMIL;
    dfGridNorthing += dfMinNorthing;

    *pnZone = nZone;
    *pchHemisphere = chHemisphere;
    *pdfEasting = dfEasting + dfGridEasting;
    *pdfNorthing = dfNorthing + dfGridNorthing;
    return 0;
}
