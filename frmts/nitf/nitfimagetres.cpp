/*
 * nitfimagetres.cpp: what the library derives from an image segment's
 * georeferencing fields and TREs: IGEOLO corners in every ICORDS form and
 * their order repair, overrides from BLOCKA, GEOLOB and the RPF coverage
 * section, IGEOLO writing, RPC models and their application, ICHIPB and
 * the metadata lists of BLOCKA and a few descriptive TREs.
 */
#include "nitflib.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

double TREDouble(const char *pach, int nStart, int nWidth)
{
    char szBuf[64];
    NITFCopyField(szBuf, pach, nStart, nWidth);
    return QOXAtof(szBuf);
}

int TREInt(const char *pach, int nStart, int nWidth)
{
    char szBuf[64];
    NITFCopyField(szBuf, pach, nStart, nWidth);
    return atoi(szBuf);
}

double DMSField(const char *pach, int nDegWidth)
{
    const double dfDeg = TREDouble(pach, 0, nDegWidth);
    const double dfMin = TREDouble(pach, nDegWidth, 2);
    const double dfSec = TREDouble(pach, nDegWidth + 2, 2);
    double dfValue = dfDeg + dfMin / 60.0 + dfSec / 3600.0;
    const char chHemi = pach[nDegWidth + 4];
    if (chHemi == 'S' || chHemi == 's' || chHemi == 'W' || chHemi == 'w')
        dfValue = -dfValue;
    return dfValue;
}

double *CornerArray(NITFImageRecord *psImage, int i)
{
    switch (i)
    {
        case 0:
            return &psImage->dfULX;
        case 1:
            return &psImage->dfURX;
        case 2:
            return &psImage->dfLRX;
        default:
            return &psImage->dfLLX;
    }
}

void SetCorner(NITFImageRecord *psImage, int i, double x, double y)
{
    double *p = CornerArray(psImage, i);
    p[0] = x;
    p[1] = y;
}

uint64_t SwapDouble(const unsigned char *pab)
{
    uint64_t n = 0;
    for (int i = 0; i < 8; i++)
        n = (n << 8) | pab[i];
    return n;
}

char **NITFReadOneNamedTRE(NITFImageRecord *psImage, const char *pszName)
{
    return NITFReadTREMetadata(nullptr, nullptr, psImage, pszName);
}

} // namespace

void NITFParseIGEOLO(NITFImageRecord *psImage, const char *pszIGEOLO)
{
    const char chICORDS = psImage->chICORDS;
    bool bWarned = false;
    for (int i = 0; i < 4; i++)
    {
        const char *pszCorner = pszIGEOLO + 15 * i;
        double x = 0;
        double y = 0;
        if (chICORDS == 'G' || chICORDS == 'C')
        {
            y = DMSField(pszCorner, 2);
            x = DMSField(pszCorner + 7, 3);
        }
        else if (chICORDS == 'D')
        {
            y = TREDouble(pszCorner, 0, 7);
            x = TREDouble(pszCorner, 7, 8);
        }
        else if (chICORDS == 'N' || chICORDS == 'S')
        {
            psImage->nZone = TREInt(pszCorner, 0, 2);
            x = TREDouble(pszCorner, 2, 6);
            y = TREDouble(pszCorner, 8, 7);
        }
        else if (chICORDS == 'U')
        {
            QOXDebug("NITF", "IGEOLO = %15.15s", pszCorner);
            char szMGRS[16];
            NITFCopyField(szMGRS, pszCorner, 0, 15);
            long nZone = 0;
            char chHemi = 'N';
            MGRSToUTM(szMGRS, &nZone, &chHemi, &x, &y);
            int nSignedZone = static_cast<int>(nZone);
            if (chHemi == 'S')
                nSignedZone = -nSignedZone;
            if (i == 0)
                psImage->nZone = nSignedZone;
            else if (psImage->nZone != nSignedZone && !bWarned)
            {
                QOXError(QE_Warning, QOXE_Generic,
                         "Some IGEOLO points are in different UTM\nzones, but "
                         "this configuration isn't currently\nsupported by "
                         "VOXA, ignoring IGEOLO.");
                bWarned = true;
            }
        }
        else
        {
            continue;
        }
        SetCorner(psImage, i, x, y);
    }
    if (bWarned)
        psImage->nZone = 0;
}

void NITFPossibleIGEOLOReorganization(NITFImageRecord *psImage)
{
    VALIDATE_POINTER0(psImage, "NITFPossibleIGEOLOReorganization");
    auto line =
        [](double x1, double y1, double x2, double y2, double &m, double &q)
    {
        if (x1 != x2)
        {
            m = (y2 - y1) / (x2 - x1);
            q = y2 - m * x2;
        }
        else
        {
            m = 1e10;
            q = 0;
        }
    };
    double m1, q1, m2, q2;
    line(psImage->dfULX, psImage->dfULY, psImage->dfLLX, psImage->dfLLY, m1,
         q1);
    line(psImage->dfURX, psImage->dfURY, psImage->dfLRX, psImage->dfLRY, m2,
         q2);
    if (m1 == m2)
        return;
    const double x = (q2 - q1) / (m1 - m2);
    auto between = [](double v, double a, double b)
    {
        return (v >= a && v <= b) || (v >= b && v <= a);
    };
    if (!(between(x, psImage->dfULX, psImage->dfLLX) &&
          between(x, psImage->dfURX, psImage->dfLRX)))
        return;
    QOXDebug("NITF", "It appears the IGEOLO corner coordinates were written "
                     "improperly!");

    double adfX[4], adfY[4];
    for (int i = 0; i < 4; i++)
    {
        adfX[i] = CornerArray(psImage, i)[0];
        adfY[i] = CornerArray(psImage, i)[1];
    }
    double dfMinX = adfX[0], dfMaxX = adfX[0], dfMinY = adfY[0],
           dfMaxY = adfY[0];
    for (int i = 1; i < 4; i++)
    {
        dfMinX = std::min(dfMinX, adfX[i]);
        dfMaxX = std::max(dfMaxX, adfX[i]);
        dfMinY = std::min(dfMinY, adfY[i]);
        dfMaxY = std::max(dfMaxY, adfY[i]);
    }
    const double dfPivotX = (dfMinX + dfMaxX) / 2;
    const double dfPivotY = (dfMinY + dfMaxY) / 2;
    int anNew[4] = {-1, -1, -1, -1}; /* UL, UR, LR, LL: source corner */
    for (int i = 0; i < 4; i++)
    {
        int iClass;
        if (adfX[i] < dfPivotX && adfY[i] < dfPivotY)
            iClass = 3;
        else if (adfX[i] > dfPivotX && adfY[i] < dfPivotY)
            iClass = 2;
        else if (adfX[i] > dfPivotX && adfY[i] > dfPivotY)
            iClass = 1;
        else
            iClass = 0;
        anNew[iClass] = i;
    }
    for (int i = 0; i < 4; i++)
    {
        if (anNew[i] < 0)
        {
            QOXDebug("NITF",
                     "Unable to reorient corner points sensibly in "
                     "NITFPossibleIGEOLOReorganization(), discarding IGEOLO "
                     "locations.");
            psImage->bHaveIGEOLO = FALSE;
            return;
        }
    }
    bool bMoved = false;
    for (int i = 0; i < 4; i++)
    {
        SetCorner(psImage, i, adfX[anNew[i]], adfY[anNew[i]]);
        if (anNew[i] != i)
            bMoved = true;
    }
    if (bMoved)
        QOXDebug("NITF", "IGEOLO corners have been reoriented by "
                         "NITFPossibleIGEOLOReorientation().");
}

int NITFApplyCornerOverrides(NITFImageRecord *psImage)
{
    /* BLOCKA */
    int nSize = 0;
    const char *pachBLOCKA =
        NITFFindTRE(psImage->pachTRE, psImage->nTREBytes, "BLOCKA", &nSize);
    if (pachBLOCKA != nullptr && nSize == 123 && pachBLOCKA[34] != ' ' &&
        pachBLOCKA[55] != ' ' && pachBLOCKA[76] != ' ' &&
        pachBLOCKA[97] != ' ' && TREInt(pachBLOCKA, 7, 5) == psImage->nRows)
    {
        double adfCorners[8];
        NITFParseCornerText(pachBLOCKA + 34, adfCorners, 1);
        NITFParseCornerText(pachBLOCKA + 55, adfCorners, 2);
        NITFParseCornerText(pachBLOCKA + 76, adfCorners, 3);
        NITFParseCornerText(pachBLOCKA + 97, adfCorners, 0);
        for (int i = 0; i < 4; i++)
            SetCorner(psImage, i, adfCorners[2 * i], adfCorners[2 * i + 1]);
        psImage->bIsBoxCenterOfPixel = TRUE;
        psImage->chICORDS = 'D';
    }

    /* GEOLOB */
    const char *pachGEOLOB =
        NITFFindTRE(psImage->pachTRE, psImage->nTREBytes, "GEOLOB", &nSize);
    if (pachGEOLOB != nullptr)
    {
        if (!QOXTestBool(QOXGetConfigOption("NITF_USEGEOLOB", "YES")))
        {
            QOXDebug("NITF", "GEOLOB available, but ignored by request.");
        }
        else if (nSize != 48)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Cannot read GEOLOB TRE. Wrong size.");
        }
        else
        {
            const double dfARV = TREDouble(pachGEOLOB, 0, 9);
            const double dfBRV = TREDouble(pachGEOLOB, 9, 9);
            const double dfLSO = TREDouble(pachGEOLOB, 18, 15);
            const double dfPSO = TREDouble(pachGEOLOB, 33, 15);
            const double dfRight = dfLSO + 360.0 / dfARV * psImage->nCols;
            const double dfBottom = dfPSO - 360.0 / dfBRV * psImage->nRows;
            SetCorner(psImage, 0, dfLSO, dfPSO);
            SetCorner(psImage, 1, dfRight, dfPSO);
            SetCorner(psImage, 2, dfRight, dfBottom);
            SetCorner(psImage, 3, dfLSO, dfBottom);
            psImage->bIsBoxCenterOfPixel = FALSE;
            psImage->chICORDS = 'G';
            QOXDebug("NITF", "IGEOLO bounds overridden by GEOLOB TRE.");
        }
    }

    /* RPF coverage section */
    for (int i = 0; i < psImage->nLocCount; i++)
    {
        if (psImage->pasLocations[i].nLocId != 130)
            continue;
        unsigned char ab[64];
        VUQLFILE *fp = psImage->psFile->fp;
        if (VUQFSeekL(fp, psImage->pasLocations[i].nLocOffset, SEEK_SET) != 0 ||
            VUQFReadL(ab, 1, 64, fp) != 64)
            return FALSE;
        double adf[8];
        for (int k = 0; k < 8; k++)
        {
            const uint64_t n = SwapDouble(ab + 8 * k);
            memcpy(adf + k, &n, 8);
        }
        SetCorner(psImage, 0, adf[1], adf[0]);
        SetCorner(psImage, 3, adf[3], adf[2]);
        SetCorner(psImage, 1, adf[5], adf[4]);
        SetCorner(psImage, 2, adf[7], adf[6]);
        psImage->bIsBoxCenterOfPixel = FALSE;
        QOXDebug("NITF", "Got spatial info from CoverageSection");
        break;
    }

    /* CADRG frames across the antimeridian */
    if ((psImage->chICORDS == 'G' || psImage->chICORDS == 'D') &&
        EQUAL(QSLFetchNameValueDef(psImage->papszMetadata, "NITF_IID1", ""),
              "CADRG") &&
        psImage->dfURX < psImage->dfULX && psImage->dfLRX < psImage->dfLLX &&
        psImage->dfULY > psImage->dfLLY && psImage->dfURY > psImage->dfLRY)
    {
        psImage->dfURX += 360;
        psImage->dfLRX += 360;
    }
    return TRUE;
}

int NITFWriteIGEOLO(NITFImageRecord *psImage, char chICORDS, int nZone,
                    double dfULX, double dfULY, double dfURX, double dfURY,
                    double dfLRX, double dfLRY, double dfLLX, double dfLLY)
{
    VALIDATE_POINTER1(psImage, "NITFWriteIGEOLO", FALSE);
    if (psImage->chICORDS == ' ')
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Apparently no space reserved for IGEOLO info in NITF "
                 "file.\nNITFWriteIGEOGLO() fails.");
        return FALSE;
    }
    const double adfX[4] = {dfULX, dfURX, dfLRX, dfLLX};
    const double adfY[4] = {dfULY, dfURY, dfLRY, dfLLY};
    char szIGEOLO[128] = {};
    if (chICORDS == 'D' || chICORDS == 'G')
    {
        for (int i = 0; i < 4; i++)
        {
            if (!(fabs(adfX[i]) <= 180 && fabs(adfY[i]) <= 90))
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Attempt to write geographic bound outside of legal "
                         "range.");
                return FALSE;
            }
        }
        for (int i = 0; i < 4; i++)
        {
            char szCorner[64];
            if (chICORDS == 'D')
                QOXsnprintf(szCorner, sizeof(szCorner), "%+#07.3f%+#08.3f",
                            adfY[i], adfX[i]);
            else
            {
                NITFFormatDMS(szCorner, 8, adfY[i], "Lat");
                NITFFormatDMS(szCorner + 7, 9, adfX[i], "Long");
            }
            memcpy(szIGEOLO + 15 * i, szCorner, 15);
        }
    }
    else if (chICORDS == 'N' || chICORDS == 'S')
    {
        static const char *const apszNames[8] = {"dfULX", "dfULY", "dfURX",
                                                 "dfURY", "dfLRX", "dfLRY",
                                                 "dfLLX", "dfLLY"};
        int anValues[8];
        for (int i = 0; i < 4; i++)
        {
            const double adfV[2] = {floor(adfX[i] + 0.5), floor(adfY[i] + 0.5)};
            for (int k = 0; k < 2; k++)
            {
                const bool bEast = k == 0;
                const double dfMin = bEast ? -99999 : -999999;
                const double dfMax = bEast ? 999999 : 9999999;
                if (!(adfV[k] >= dfMin && adfV[k] <= dfMax))
                {
                    QOXError(
                        QE_Failure, QOXE_Generic,
                        bEast ? "Attempt to write UTM easting %s=%d which "
                                "is outside of valid range."
                              : "Attempt to write UTM northing %s=%d "
                                "which is outside of valid range.",
                        apszNames[2 * i + k],
                        static_cast<int>(std::max(
                            -2147483648.0, std::min(2147483647.0, adfV[k]))));
                    return FALSE;
                }
                anValues[2 * i + k] = static_cast<int>(adfV[k]);
            }
        }
        for (int i = 0; i < 4; i++)
        {
            char szCorner[64];
            QOXsnprintf(szCorner, sizeof(szCorner), "%02d%06d%07d", nZone,
                        anValues[2 * i], anValues[2 * i + 1]);
            memcpy(szIGEOLO + 15 * i, szCorner, 15);
        }
    }
    else
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Invalid ICOORDS value (%c) for NITFWriteIGEOLO().", chICORDS);
        return FALSE;
    }
    VUQLFILE *fp = psImage->psFile->fp;
    const uint64_t nPos =
        psImage->psFile->pasSegmentInfo[psImage->iSegment].nSegmentHeaderStart +
        372;
    if (VUQFSeekL(fp, nPos, SEEK_SET) != 0 ||
        VUQFWriteL(szIGEOLO, 1, 60, fp) != 60)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "I/O Error writing IGEOLO segment.\n%s", VUQStrerror(errno));
        return FALSE;
    }
    return TRUE;
}

int NITFRPCGeoToImage(const NITFRPC00BRecord *psRPC, double dfLong,
                      double dfLat, double dfHeight, double *pdfPixel,
                      double *pdfLine)
{
    VALIDATE_POINTER1(psRPC, "NITFRPCGeoToImage", FALSE);
    const double L = (dfLong - psRPC->LONG_OFF) / psRPC->LONG_SCALE;
    const double P = (dfLat - psRPC->LAT_OFF) / psRPC->LAT_SCALE;
    const double H = (dfHeight - psRPC->HEIGHT_OFF) / psRPC->HEIGHT_SCALE;
    const double adfTerms[20] = {1.0,       L,         P,         H,
                                 L * P,     L * H,     P * H,     L * L,
                                 P * P,     H * H,     P * L * H, L * L * L,
                                 L * P * P, L * H * H, L * L * P, P * P * P,
                                 P * H * H, L * L * H, P * P * H, H * H * H};
    auto sum = [&](const double *padf)
    {
        double s = 0;
        for (int i = 0; i < 20; i++)
            s += padf[i] * adfTerms[i];
        return s;
    };
    *pdfPixel = sum(psRPC->SAMP_NUM_COEFF) / sum(psRPC->SAMP_DEN_COEFF) *
                    psRPC->SAMP_SCALE +
                psRPC->SAMP_OFF;
    *pdfLine = sum(psRPC->LINE_NUM_COEFF) / sum(psRPC->LINE_DEN_COEFF) *
                   psRPC->LINE_SCALE +
               psRPC->LINE_OFF;
    return TRUE;
}

int NITFReadRPC00B(NITFImageRecord *psImage, NITFRPC00BRecord *psRPC)
{
    VALIDATE_POINTER1(psImage, "NITFReadRPC00B", FALSE);
    VALIDATE_POINTER1(psRPC, "NITFReadRPC00B", FALSE);
    psRPC->SUCCESS = 0;
    int nSize = 0;
    bool bRPC00A = false;
    const char *pachTRE =
        NITFFindTRE(psImage->pachTRE, psImage->nTREBytes, "RPC00B", &nSize);
    if (pachTRE == nullptr)
    {
        pachTRE =
            NITFFindTRE(psImage->pachTRE, psImage->nTREBytes, "RPC00A", &nSize);
        bRPC00A = pachTRE != nullptr;
    }
    if (pachTRE == nullptr)
        return NITFReadDPPDBRPC(psImage, psRPC);
    if (nSize < 1041)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Cannot read RPC00A/RPC00B TRE. Not enough bytes");
        return FALSE;
    }
    return NITFParseRPC00BText(pachTRE, psRPC, bRPC00A);
}

int NITFReadDPPDBRPC(NITFImageRecord *psImage, NITFRPC00BRecord *psRPC)
{
    if (psImage == nullptr || psRPC == nullptr)
        return FALSE;
    int nIMASDASize = 0;
    int nIMRFCASize = 0;
    const char *pachIMASDA = NITFFindTRE(psImage->pachTRE, psImage->nTREBytes,
                                         "IMASDA", &nIMASDASize);
    const char *pachIMRFCA = NITFFindTRE(psImage->pachTRE, psImage->nTREBytes,
                                         "IMRFCA", &nIMRFCASize);
    if (pachIMASDA == nullptr || pachIMRFCA == nullptr)
        return FALSE;
    if (nIMASDASize <= 241 || nIMRFCASize < 1760)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Cannot read DPPDB IMASDA/IMRFCA TREs; not enough bytes.");
        return FALSE;
    }
    psRPC->ERR_BIAS = 0;
    psRPC->ERR_RAND = 0;
    psRPC->LONG_OFF = TREDouble(pachIMASDA, 0, 22);
    psRPC->LAT_OFF = TREDouble(pachIMASDA, 22, 22);
    psRPC->HEIGHT_OFF = TREDouble(pachIMASDA, 44, 22);
    psRPC->LONG_SCALE = TREDouble(pachIMASDA, 66, 22);
    psRPC->LAT_SCALE = TREDouble(pachIMASDA, 88, 22);
    psRPC->HEIGHT_SCALE = TREDouble(pachIMASDA, 110, 22);
    psRPC->SAMP_OFF = TREDouble(pachIMASDA, 132, 22);
    psRPC->LINE_OFF = TREDouble(pachIMASDA, 154, 22);
    psRPC->SAMP_SCALE = TREDouble(pachIMASDA, 176, 22);
    psRPC->LINE_SCALE = TREDouble(pachIMASDA, 198, 22);
    double *apdfScales[5] = {&psRPC->LONG_SCALE, &psRPC->LAT_SCALE,
                             &psRPC->HEIGHT_SCALE, &psRPC->SAMP_SCALE,
                             &psRPC->LINE_SCALE};
    for (double *pdf : apdfScales)
    {
        if (*pdf == 0)
            *pdf = 1e-10;
        *pdf = 1.0 / *pdf;
    }
    for (int k = 0; k < 20; k++)
    {
        psRPC->SAMP_NUM_COEFF[k] = TREDouble(pachIMRFCA, 22 * k, 22);
        psRPC->SAMP_DEN_COEFF[k] = TREDouble(pachIMRFCA, 440 + 22 * k, 22);
        psRPC->LINE_NUM_COEFF[k] = TREDouble(pachIMRFCA, 880 + 22 * k, 22);
        psRPC->LINE_DEN_COEFF[k] = TREDouble(pachIMRFCA, 1320 + 22 * k, 22);
    }
    psRPC->SUCCESS = 1;
    return TRUE;
}

char **NITFReadBLOCKA(NITFImageRecord *psImage)
{
    VALIDATE_POINTER1(psImage, "NITFReadBLOCKA", nullptr);
    char **papszMD = nullptr;
    int nCount = 0;
    while (true)
    {
        int nSize = 0;
        const char *pachTRE = NITFFindTREByIndex(
            psImage->pachTRE, psImage->nTREBytes, "BLOCKA", nCount, &nSize);
        if (pachTRE == nullptr)
            break;
        if (nSize != 123)
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "BLOCKA TRE wrong size, ignoring.");
            break;
        }
        nCount++;
        static const struct
        {
            int nStart;
            int nWidth;
            const char *pszName;
        } asFields[] = {{0, 2, "BLOCK_INSTANCE"}, {2, 5, "N_GRAY"},
                        {7, 5, "L_LINES"},        {12, 3, "LAYOVER_ANGLE"},
                        {15, 3, "SHADOW_ANGLE"},  {34, 21, "FRLC_LOC"},
                        {55, 21, "LRLC_LOC"},     {76, 21, "LRFC_LOC"},
                        {97, 21, "FRFC_LOC"}};
        for (const auto &sField : asFields)
        {
            const QOXString osName(
                QOXSPrintf("NITF_BLOCKA_%s_%02d", sField.pszName, nCount));
            papszMD = NITFExtractField(papszMD, pachTRE, sField.nStart,
                                       sField.nWidth, osName.c_str());
        }
    }
    if (nCount > 0)
    {
        papszMD = QSLSetNameValue(papszMD, "NITF_BLOCKA_BLOCK_COUNT",
                                  QOXSPrintf("%02d", nCount));
    }
    return papszMD;
}

int NITFReadICHIPB(NITFImageRecord *psImage, NITFICHIPBRecord *psICHIP)
{
    VALIDATE_POINTER1(psImage, "NITFReadICHIPB", FALSE);
    VALIDATE_POINTER1(psICHIP, "NITFReadICHIPB", FALSE);
    int nSize = 0;
    const char *pachTRE =
        NITFFindTRE(psImage->pachTRE, psImage->nTREBytes, "ICHIPB", &nSize);
    if (pachTRE == nullptr)
        pachTRE =
            NITFFindTRE(psImage->pachTRE, psImage->nTREBytes, "ICHIPA", &nSize);
    if (pachTRE == nullptr)
        return FALSE;
    if (nSize > 1)
    {
        psICHIP->XFRM_FLAG = TREInt(pachTRE, 0, 2);
        if (psICHIP->XFRM_FLAG != 0)
        {
            // Not on standard output: that may be carrying a dataset
            // written to "/vuqstdout/".
            QOXDebug("NITF", "Chip is already de-warped?");
            return TRUE;
        }
        if (nSize >= 224)
        {
            psICHIP->SCALE_FACTOR = TREDouble(pachTRE, 2, 10);
            psICHIP->ANAMRPH_CORR = TREInt(pachTRE, 12, 2);
            psICHIP->SCANBLK_NUM = TREInt(pachTRE, 14, 2);
            double *apdf[16] = {
                &psICHIP->OP_ROW_11, &psICHIP->OP_COL_11, &psICHIP->OP_ROW_12,
                &psICHIP->OP_COL_12, &psICHIP->OP_ROW_21, &psICHIP->OP_COL_21,
                &psICHIP->OP_ROW_22, &psICHIP->OP_COL_22, &psICHIP->FI_ROW_11,
                &psICHIP->FI_COL_11, &psICHIP->FI_ROW_12, &psICHIP->FI_COL_12,
                &psICHIP->FI_ROW_21, &psICHIP->FI_COL_21, &psICHIP->FI_ROW_22,
                &psICHIP->FI_COL_22};
            for (int k = 0; k < 16; k++)
                *apdf[k] = TREDouble(pachTRE, 16 + 12 * k, 12);
            psICHIP->FI_ROW = TREInt(pachTRE, 208, 8);
            psICHIP->FI_COL = TREInt(pachTRE, 216, 8);
            return TRUE;
        }
    }
    QOXError(QE_Failure, QOXE_Generic,
             "Cannot read ICHIPA/ICHIPB TRE. Not enough bytes");
    return FALSE;
}

char **NITFReadSTDIDC(NITFImageRecord *psImage)
{
    return NITFReadOneNamedTRE(psImage, "STDIDC");
}

char **NITFReadUSE00A(NITFImageRecord *psImage)
{
    return NITFReadOneNamedTRE(psImage, "USE00A");
}

char **NITFReadPIAIMC(NITFImageRecord *psImage)
{
    return NITFReadOneNamedTRE(psImage, "PIAIMC");
}

char **NITFReadCSEXRA(NITFImageRecord *psImage)
{
    return NITFReadOneNamedTRE(psImage, "CSEXRA");
}
