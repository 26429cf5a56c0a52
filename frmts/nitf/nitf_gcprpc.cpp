/*
 * nitf_gcprpc.cpp: NITF georeferencing text: RPC00B/RPC00A coefficient text
 * to and from numbers, IGEOLO angles, BLOCKA corner texts and WGS84
 * geocentric to geodetic latitudes.
 */
#include "nitflib.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "voxa.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

/* Stored position of each RPC00B term in the RPC00A order. */
constexpr int anRPC00AMap[20] = {0, 1,  2,  3,  4,  5,  6,  10, 7,  8,
                                 9, 11, 14, 17, 12, 15, 18, 13, 16, 19};

double NITFRPCField(const char *pachTRE, int nStart, int nWidth)
{
    char szBuf[32];
    NITFCopyField(szBuf, pachTRE, nStart, nWidth);
    return QOXAtof(szBuf);
}

/* Writes an integer field with its range check and rounding report. */
bool NITFFormatRPCIntField(char *pszDest, size_t nDestSize, double dfValue,
                           double dfMin, double dfMaxExcl, const char *pszName,
                           const char *pszFormat, int *pbPrecisionLoss)
{
    if (!(dfValue >= dfMin && dfValue < dfMaxExcl))
    {
        QOXError(QE_Failure, QOXE_Generic, "%s out of range.", pszName);
        return false;
    }
    const int nValue = static_cast<int>(floor(dfValue + 0.5));
    if (fabs(nValue - dfValue) > 0.01)
    {
        QOXError(QE_Warning, QOXE_Generic, "%s was rounded from %f to %d",
                 pszName, dfValue, nValue);
        if (pbPrecisionLoss)
            *pbPrecisionLoss = TRUE;
    }
    QOXsnprintf(pszDest, nDestSize, pszFormat, nValue);
    return true;
}

bool NITFFormatRPCRealField(char *pszDest, size_t nDestSize, double dfValue,
                            double dfMaxAbs, const char *pszName,
                            const char *pszFormat, int *pbPrecisionLoss)
{
    if (!(fabs(dfValue) <= dfMaxAbs))
    {
        QOXError(QE_Failure, QOXE_Generic, "%s out of range.", pszName);
        return false;
    }
    QOXsnprintf(pszDest, nDestSize, pszFormat, dfValue);
    if (fabs(QOXAtof(pszDest) - dfValue) > 1e-8)
    {
        QOXError(QE_Warning, QOXE_Generic, "%s was rounded from %f to %s",
                 pszName, dfValue, pszDest);
        if (pbPrecisionLoss)
            *pbPrecisionLoss = TRUE;
    }
    return true;
}

double NITFErrorTerm(double dfValue, const char *pszName, bool bReportLoss,
                     int *pbPrecisionLoss)
{
    if (dfValue == -1.0)
        return 0.0;
    if (dfValue < 0)
    {
        QOXError(QE_Warning, QOXE_Generic, "Correcting %s from %f to 0",
                 pszName, dfValue);
        if (bReportLoss && pbPrecisionLoss)
            *pbPrecisionLoss = TRUE;
        return 0.0;
    }
    if (dfValue > 9999.99)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "%s out of range. Clamping to 9999.99", pszName);
        if (bReportLoss && pbPrecisionLoss)
            *pbPrecisionLoss = TRUE;
        return 9999.99;
    }
    return dfValue;
}

} // namespace

int NITFParseRPC00BText(const char *pachTRE, NITFRPC00BRecord *psRPC,
                        int bIsRPC00A)
{
    VALIDATE_POINTER1(pachTRE, "NITFParseRPC00BText", FALSE);
    VALIDATE_POINTER1(psRPC, "NITFParseRPC00BText", FALSE);
    psRPC->SUCCESS = static_cast<int>(NITFRPCField(pachTRE, 0, 1));
    if (psRPC->SUCCESS == 0)
        QOXError(QE_Warning, QOXE_Generic, "RPC Extension not Populated!");
    psRPC->ERR_BIAS = NITFRPCField(pachTRE, 1, 7);
    psRPC->ERR_RAND = NITFRPCField(pachTRE, 8, 7);
    psRPC->LINE_OFF = NITFRPCField(pachTRE, 15, 6);
    psRPC->SAMP_OFF = NITFRPCField(pachTRE, 21, 5);
    psRPC->LAT_OFF = NITFRPCField(pachTRE, 26, 8);
    psRPC->LONG_OFF = NITFRPCField(pachTRE, 34, 9);
    psRPC->HEIGHT_OFF = NITFRPCField(pachTRE, 43, 5);
    psRPC->LINE_SCALE = NITFRPCField(pachTRE, 48, 6);
    psRPC->SAMP_SCALE = NITFRPCField(pachTRE, 54, 5);
    psRPC->LAT_SCALE = NITFRPCField(pachTRE, 59, 8);
    psRPC->LONG_SCALE = NITFRPCField(pachTRE, 67, 9);
    psRPC->HEIGHT_SCALE = NITFRPCField(pachTRE, 76, 5);
    double *apadfGroups[4] = {psRPC->LINE_NUM_COEFF, psRPC->LINE_DEN_COEFF,
                              psRPC->SAMP_NUM_COEFF, psRPC->SAMP_DEN_COEFF};
    for (int g = 0; g < 4; g++)
    {
        for (int i = 0; i < 20; i++)
        {
            const int iSrc = bIsRPC00A ? anRPC00AMap[i] : i;
            apadfGroups[g][i] =
                NITFRPCField(pachTRE, 81 + 240 * g + 12 * iSrc, 12);
        }
    }
    return TRUE;
}

int NITFFormatRPCTerm(char *pszDest, double dfValue, int *pbPrecisionLoss)
{
    if (!(fabs(dfValue) <= 9999999000.0))
    {
        QOXError(QE_Failure, QOXE_Generic, "Coefficient out of range: %g",
                 dfValue);
        return FALSE;
    }
    char szTemp[64];
    QOXsnprintf(szTemp, sizeof(szTemp), "%+.6E", dfValue);
    const char *pszE = strchr(szTemp, 'E');
    if (pszE == nullptr)
        return FALSE;
    /* pszE[1] is the exponent sign; the digits follow. */
    const char *pszDigits = pszE + 2;
    const size_t nDigits = strlen(pszDigits);
    if ((nDigits == 3 && pszDigits[0] != '0') ||
        (nDigits >= 2 && pszDigits[nDigits - 2] != '0'))
    {
        QOXError(QE_Warning, QOXE_Generic, "%g rounded to 0", dfValue);
        memcpy(pszDest, "+0.000000E+0", 12);
        if (pbPrecisionLoss)
            *pbPrecisionLoss = TRUE;
        return TRUE;
    }
    /* Mantissa (10 characters), 'E', sign, last exponent digit. */
    memcpy(pszDest, szTemp, 11);
    pszDest[11] = pszDigits[nDigits - 1];
    return TRUE;
}

char *NITFFormatRPC00BText(char **papszRPC, int *pbPrecisionLoss)
{
    if (pbPrecisionLoss)
        *pbPrecisionLoss = FALSE;
    VOXARPCCoefficients sRPC;
    if (!VOXAExtractRPCInfoV2(papszRPC, &sRPC))
        return nullptr;

    char *pszRPC00B = static_cast<char *>(VUQCalloc(1042, 1));
    if (pszRPC00B == nullptr)
        return nullptr;
    std::string osText = "1";
    char szField[64];

    const double dfErrBias =
        NITFErrorTerm(sRPC.dfERR_BIAS, "ERR_BIAS", false, pbPrecisionLoss);
    QOXsnprintf(szField, sizeof(szField), "%07.2f", dfErrBias);
    osText += szField;
    const double dfErrRand =
        NITFErrorTerm(sRPC.dfERR_RAND, "ERR_RAND", true, pbPrecisionLoss);
    QOXsnprintf(szField, sizeof(szField), "%07.2f", dfErrRand);
    osText += szField;

    bool bOK =
        NITFFormatRPCIntField(szField, sizeof(szField), sRPC.dfLINE_OFF, 0,
                              1000000, "LINE_OFF", "%06d", pbPrecisionLoss);
    if (bOK)
    {
        osText += szField;
        bOK =
            NITFFormatRPCIntField(szField, sizeof(szField), sRPC.dfSAMP_OFF, 0,
                                  100000, "SAMP_OFF", "%05d", pbPrecisionLoss);
    }
    if (bOK)
    {
        osText += szField;
        bOK = NITFFormatRPCRealField(szField, sizeof(szField), sRPC.dfLAT_OFF,
                                     90, "LAT_OFF", "%+08.4f", pbPrecisionLoss);
    }
    if (bOK)
    {
        osText += szField;
        bOK =
            NITFFormatRPCRealField(szField, sizeof(szField), sRPC.dfLONG_OFF,
                                   180, "LONG_OFF", "%+09.4f", pbPrecisionLoss);
    }
    if (bOK)
    {
        osText += szField;
        bOK = NITFFormatRPCIntField(szField, sizeof(szField), sRPC.dfHEIGHT_OFF,
                                    -9999, std::nextafter(9999.0, 1e10),
                                    "HEIGHT_OFF", "%+05d", pbPrecisionLoss);
    }
    if (bOK)
    {
        osText += szField;
        bOK = NITFFormatRPCIntField(szField, sizeof(szField), sRPC.dfLINE_SCALE,
                                    1, 999999, "LINE_SCALE", "%06d",
                                    pbPrecisionLoss);
    }
    if (bOK)
    {
        osText += szField;
        bOK = NITFFormatRPCIntField(szField, sizeof(szField), sRPC.dfSAMP_SCALE,
                                    1, 99999, "SAMP_SCALE", "%05d",
                                    pbPrecisionLoss);
    }
    if (bOK)
    {
        osText += szField;
        bOK =
            NITFFormatRPCRealField(szField, sizeof(szField), sRPC.dfLAT_SCALE,
                                   90, "LAT_SCALE", "%+08.4f", pbPrecisionLoss);
    }
    if (bOK)
    {
        osText += szField;
        bOK = NITFFormatRPCRealField(szField, sizeof(szField),
                                     sRPC.dfLONG_SCALE, 180, "LONG_SCALE",
                                     "%+09.4f", pbPrecisionLoss);
    }
    if (bOK)
    {
        osText += szField;
        bOK =
            NITFFormatRPCIntField(szField, sizeof(szField), sRPC.dfHEIGHT_SCALE,
                                  -9999, std::nextafter(9999.0, 1e10),
                                  "HEIGHT_SCALE", "%+05d", pbPrecisionLoss);
    }
    if (bOK)
        osText += szField;
    const double *apadfGroups[4] = {
        sRPC.adfLINE_NUM_COEFF, sRPC.adfLINE_DEN_COEFF, sRPC.adfSAMP_NUM_COEFF,
        sRPC.adfSAMP_DEN_COEFF};
    for (int g = 0; bOK && g < 4; g++)
    {
        for (int i = 0; bOK && i < 20; i++)
        {
            char szTerm[13] = {};
            bOK = NITFFormatRPCTerm(szTerm, apadfGroups[g][i],
                                    pbPrecisionLoss) != FALSE;
            osText += szTerm;
        }
    }
    /* Every field has its fixed width, so a complete text is 1041 bytes. */
    if (!bOK || osText.size() != 1041)
    {
        VUQFree(pszRPC00B);
        return nullptr;
    }
    memcpy(pszRPC00B, osText.c_str(), 1041);
    return pszRPC00B;
}

void NITFFormatDMS(char *pszDest, size_t nDestSize, double dfValue,
                   const char *pszAxis)
{
    const bool bLat = pszAxis != nullptr && EQUAL(pszAxis, "Lat");
    const char chHemi =
        bLat ? (dfValue < 0 ? 'S' : 'N') : (dfValue < 0 ? 'W' : 'E');
    double dfAbs = fabs(dfValue);
    int nDegrees = static_cast<int>(dfAbs);
    dfAbs = (dfAbs - nDegrees) * 60.0;
    int nMinutes = static_cast<int>(dfAbs);
    int nSeconds = static_cast<int>((dfAbs - nMinutes) * 60.0 + 0.5);
    if (nSeconds == 60)
    {
        nSeconds = 0;
        nMinutes++;
    }
    if (nMinutes == 60)
    {
        nMinutes = 0;
        nDegrees++;
    }
    QOXsnprintf(pszDest, nDestSize, bLat ? "%02d%02d%02d%c" : "%03d%02d%02d%c",
                nDegrees, nMinutes, nSeconds, chHemi);
}

void NITFParseCornerText(const char *pszText, double *padfCorners, int iCorner)
{
    char szField[32];
    double dfLat;
    double dfLon;
    if (pszText[0] == 'N' || pszText[0] == 'S' || pszText[0] == 'n' ||
        pszText[0] == 's')
    {
        dfLat = QOXAtof(NITFCopyField(szField, pszText, 1, 2)) +
                QOXAtof(NITFCopyField(szField, pszText, 3, 2)) / 60.0 +
                QOXAtof(NITFCopyField(szField, pszText, 5, 5)) / 3600.0;
        if (pszText[0] == 's' || pszText[0] == 'S')
            dfLat = -dfLat;
        dfLon = QOXAtof(NITFCopyField(szField, pszText, 11, 3)) +
                QOXAtof(NITFCopyField(szField, pszText, 14, 2)) / 60.0 +
                QOXAtof(NITFCopyField(szField, pszText, 16, 5)) / 3600.0;
        if (pszText[10] == 'w' || pszText[10] == 'W')
            dfLon = -dfLon;
    }
    else
    {
        dfLat = QOXAtof(NITFCopyField(szField, pszText, 0, 10));
        dfLon = QOXAtof(NITFCopyField(szField, pszText, 10, 11));
    }
    padfCorners[2 * iCorner] = dfLon;
    padfCorners[2 * iCorner + 1] = dfLat;
}

double NITF_WGS84_Geocentric_Latitude_To_Geodetic_Latitude(double dfLat)
{
    constexpr double dfRatio = 1.0067394967565868; /* a^2 / b^2 */
    constexpr double dfDegToRad = M_PI / 180.0;
    return atan(tan(dfLat * dfDegToRad) * dfRatio) / dfDegToRad;
}
