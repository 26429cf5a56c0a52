/*
 * voxa_rpc.cpp: the rational polynomial camera model from the name=value
 * items of the "RPC" metadata domain.
 */
#include "voxa.h"
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <cstring>

namespace
{

double FetchDouble(QSLConstList papszMD, const char *pszKey, double dfDefault)
{
    const char *pszValue = QSLFetchNameValue(papszMD, pszKey);
    return pszValue ? QOXAtofM(pszValue) : dfDefault;
}

/* A list of any other length than 20 leaves the polynomial zero: drivers
 * copy whatever the file held, and a bad list must not shift the others. */
void FetchCoefficients(QSLConstList papszMD, const char *pszKey,
                       double adfCoeffs[20])
{
    std::fill(adfCoeffs, adfCoeffs + 20, 0.0);
    const char *pszValue = QSLFetchNameValue(papszMD, pszKey);
    if (pszValue == nullptr)
        return;
    char **papszTokens =
        QSLTokenizeStringComplex(pszValue, " ,", FALSE, FALSE);
    if (QSLCount(papszTokens) == 20)
    {
        for (int i = 0; i < 20; i++)
            adfCoeffs[i] = QOXAtofM(papszTokens[i]);
    }
    QSLDestroy(papszTokens);
}

}  // namespace

int QOX_STDCALL VOXAExtractRPCInfoV2(QSLConstList papszMD,
                                     VOXARPCCoefficients *psRPC)
{
    if (QSLFetchNameValue(papszMD, "LINE_NUM_COEFF") == nullptr)
        return FALSE;

    for (const char *pszKey :
         {"LINE_NUM_COEFF", "LINE_DEN_COEFF", "SAMP_NUM_COEFF",
          "SAMP_DEN_COEFF"})
    {
        if (QSLFetchNameValue(papszMD, pszKey) == nullptr)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Some required RPC metadata missing in "
                     "VOXAExtractRPCInfo()");
            return FALSE;
        }
    }

    psRPC->dfLINE_OFF = FetchDouble(papszMD, "LINE_OFF", 0.0);
    psRPC->dfSAMP_OFF = FetchDouble(papszMD, "SAMP_OFF", 0.0);
    psRPC->dfLAT_OFF = FetchDouble(papszMD, "LAT_OFF", 0.0);
    psRPC->dfLONG_OFF = FetchDouble(papszMD, "LONG_OFF", 0.0);
    psRPC->dfHEIGHT_OFF = FetchDouble(papszMD, "HEIGHT_OFF", 0.0);
    psRPC->dfLINE_SCALE = FetchDouble(papszMD, "LINE_SCALE", 1.0);
    psRPC->dfSAMP_SCALE = FetchDouble(papszMD, "SAMP_SCALE", 1.0);
    psRPC->dfLAT_SCALE = FetchDouble(papszMD, "LAT_SCALE", 1.0);
    psRPC->dfLONG_SCALE = FetchDouble(papszMD, "LONG_SCALE", 1.0);
    psRPC->dfHEIGHT_SCALE = FetchDouble(papszMD, "HEIGHT_SCALE", 1.0);

    FetchCoefficients(papszMD, "LINE_NUM_COEFF", psRPC->adfLINE_NUM_COEFF);
    FetchCoefficients(papszMD, "LINE_DEN_COEFF", psRPC->adfLINE_DEN_COEFF);
    FetchCoefficients(papszMD, "SAMP_NUM_COEFF", psRPC->adfSAMP_NUM_COEFF);
    FetchCoefficients(papszMD, "SAMP_DEN_COEFF", psRPC->adfSAMP_DEN_COEFF);

    psRPC->dfMIN_LONG = FetchDouble(papszMD, "MIN_LONG", -180.0);
    psRPC->dfMIN_LAT = FetchDouble(papszMD, "MIN_LAT", -90.0);
    psRPC->dfMAX_LONG = FetchDouble(papszMD, "MAX_LONG", 180.0);
    psRPC->dfMAX_LAT = FetchDouble(papszMD, "MAX_LAT", 90.0);
    psRPC->dfERR_BIAS = FetchDouble(papszMD, "ERR_BIAS", -1.0);
    psRPC->dfERR_RAND = FetchDouble(papszMD, "ERR_RAND", -1.0);
    return TRUE;
}

int QOX_STDCALL VOXAExtractRPCInfo(QSLConstList papszMD,
                                   VOXARPCCoefficientsV1 *psRPC)
{
    VOXARPCCoefficients sRPC;
    if (!VOXAExtractRPCInfoV2(papszMD, &sRPC))
        return FALSE;
    // The short record is the long one without its two trailing fields.
    static_assert(sizeof(VOXARPCCoefficientsV1) + 2 * sizeof(double) ==
                      sizeof(VOXARPCCoefficients),
                  "record layouts differ");
    memcpy(psRPC, &sRPC, sizeof(VOXARPCCoefficientsV1));
    return TRUE;
}
