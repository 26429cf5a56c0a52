/*
 * voxadem_lib_color.cpp: colour relief for the elevation utility: the
 * colour file reader, the lookup, and the three outputs (direct pass,
 * on-the-fly dataset, virtual raster with lookup tables).
 */

#include "voxadem_lib_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "voxa_priv.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr double kEps = 2.220446049250313e-16;

struct NamedColor
{
    const char *pszName;
    float r, g, b;
};

const NamedColor asNamedColors[] = {
    {"white", 1.0f, 1.0f, 1.0f},   {"black", 0.0f, 0.0f, 0.0f},
    {"red", 1.0f, 0.0f, 0.0f},     {"green", 0.0f, 1.0f, 0.0f},
    {"blue", 0.0f, 0.0f, 1.0f},    {"yellow", 1.0f, 1.0f, 0.0f},
    {"magenta", 1.0f, 0.0f, 1.0f}, {"cyan", 0.0f, 1.0f, 1.0f},
    {"aqua", 0.0f, 0.75f, 0.75f},  {"grey", 0.75f, 0.75f, 0.75f},
    {"gray", 0.75f, 0.75f, 0.75f}, {"orange", 1.0f, 0.5f, 0.0f},
    {"brown", 0.75f, 0.5f, 0.25f}, {"purple", 0.5f, 0.0f, 1.0f},
    {"violet", 0.5f, 0.0f, 1.0f},  {"indigo", 0.0f, 0.5f, 1.0f},
};

bool GetNamedColor(const char *pszName, int *pnR, int *pnG, int *pnB)
{
    for (const auto &c : asNamedColors)
    {
        if (EQUAL(pszName, c.pszName))
        {
            *pnR = static_cast<int>(c.r * 255.0);
            *pnG = static_cast<int>(c.g * 255.0);
            *pnB = static_cast<int>(c.b * 255.0);
            return true;
        }
    }
    return false;
}

bool ColorLess(const VOXADEMColorAssociation &a,
               const VOXADEMColorAssociation &b)
{
    return (std::isnan(a.dfVal) && !std::isnan(b.dfVal)) || a.dfVal < b.dfVal;
}

void SortAndAdjust(std::vector<VOXADEMColorAssociation> &t, bool bHasNoData,
                   double dfNoData)
{
    std::stable_sort(t.begin(), t.end(), ColorLess);
    const size_t n = t.size();
    bool bAppended = false;
    size_t nRunSecond = 0;  // 0: no run open
    for (size_t i = 1; i < n; ++i)
    {
        if (bHasNoData)
        {
            if (t[i].dfVal == dfNoData)
            {
                const double dfT = dfNoData - std::fabs(dfNoData) * kEps;
                if (dfT > t[i - 1].dfVal)
                {
                    VOXADEMColorAssociation s = t[i - 1];
                    s.dfVal = dfT;
                    t.push_back(s);
                    bAppended = true;
                }
                continue;
            }
            if (t[i - 1].dfVal == dfNoData)
            {
                const double dfT = dfNoData + std::fabs(dfNoData) * kEps;
                if (t[i].dfVal > dfT)
                {
                    VOXADEMColorAssociation s = t[i];
                    s.dfVal = dfT;
                    t.push_back(s);
                    bAppended = true;
                }
                continue;
            }
        }
        if (nRunSecond == 0)
        {
            if (t[i].dfVal == t[i - 1].dfVal)
                nRunSecond = i;
        }
        else if (t[i].dfVal != t[i - 1].dfVal)
        {
            const size_t s = nRunSecond;
            const double m = static_cast<double>(i - s + 1);
            double dfTotal, dfLeft;
            if (s >= 2)
            {
                dfTotal = t[i].dfVal - t[s - 2].dfVal;
                dfLeft = t[i - 1].dfVal - t[s - 2].dfVal;
            }
            else
            {
                dfTotal = t[i].dfVal - t[i - 1].dfVal;
                dfLeft = 0;
            }
            const double dfAbs = std::fabs(t[i - 1].dfVal);
            if (dfTotal > dfAbs * m * kEps)
            {
                double k = 0.5 - m * dfLeft / dfTotal;
                for (size_t j = s - 1; j <= i - 1; ++j)
                {
                    t[j].dfVal += dfAbs * k * kEps;
                    k += 1;
                }
            }
            nRunSecond = 0;
        }
    }
    if (bAppended)
        std::stable_sort(t.begin(), t.end(), ColorLess);
}

// Low 8 bits of each component, in red, green, blue, alpha order.
unsigned char *Precompute(VOXARasterBandH hSrcBand,
                          const VOXADEMColorAssociation *pas, int nCount,
                          int eMode, int *pnOffset)
{
    const VOXADataType eType = VOXAGetRasterDataType(hSrcBand);
    *pnOffset = eType == VDT_Int16 ? 32768 : 0;
    int nEntries = 0;
    if (eType == VDT_Byte)
        nEntries = 256;
    else if ((eType == VDT_UInt16 || eType == VDT_Int16) &&
             static_cast<int64_t>(VOXAGetRasterBandXSize(hSrcBand)) *
                     VOXAGetRasterBandYSize(hSrcBand) >
                 65536)
        nEntries = 65536;
    if (nEntries == 0)
        return nullptr;
    unsigned char *pab =
        static_cast<unsigned char *>(VUQ_MALLOC2_VERBOSE(4, nEntries));
    if (pab == nullptr)
        return nullptr;
    for (int k = 0; k < nEntries; ++k)
    {
        int r, g, b, a;
        VOXADEMGetRGBA(pas, nCount, k - *pnOffset, eMode, &r, &g, &b, &a);
        pab[4 * k] = static_cast<unsigned char>(r & 0xff);
        pab[4 * k + 1] = static_cast<unsigned char>(g & 0xff);
        pab[4 * k + 2] = static_cast<unsigned char>(b & 0xff);
        pab[4 * k + 3] = static_cast<unsigned char>(a & 0xff);
    }
    return pab;
}

void ColorsOf(const VOXADEMColorAssociation *pas, int nCount, int eMode,
              const unsigned char *pabPre, int nOffset, const void *pSrc,
              size_t nIdx, unsigned char abyOut[4])
{
    if (pabPre)
    {
        const int s = static_cast<const int *>(pSrc)[nIdx];
        memcpy(abyOut, pabPre + 4 * static_cast<size_t>(s + nOffset), 4);
        return;
    }
    int r, g, b, a;
    VOXADEMGetRGBA(pas, nCount, static_cast<const float *>(pSrc)[nIdx], eMode,
                   &r, &g, &b, &a);
    abyOut[0] = static_cast<unsigned char>(r & 0xff);
    abyOut[1] = static_cast<unsigned char>(g & 0xff);
    abyOut[2] = static_cast<unsigned char>(b & 0xff);
    abyOut[3] = static_cast<unsigned char>(a & 0xff);
}

}  // namespace

VOXADEMColorAssociation *VOXADEMReadColorTable(VOXARasterBandH hSrcBand,
                                               const char *pszColorFilename,
                                               int *pnColorAssociation)
{
    *pnColorAssociation = 0;
    VUQLFILE *fp = VUQFOpenL(pszColorFilename, "rt");
    if (fp == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "Cannot find %s",
                 pszColorFilename);
        return nullptr;
    }
    int bHasNoData = FALSE;
    const double dfNoData = VOXAGetRasterNoDataValue(hSrcBand, &bHasNoData);
    std::vector<VOXADEMColorAssociation> t;
    bool bPalette = false;
    bool bHaveMinMax = false;
    double dfMin = 0, dfMax = 0;
    const char *pszLine;
    auto Fail = [&]()
    {
        VUQFCloseL(fp);
        return static_cast<VOXADEMColorAssociation *>(nullptr);
    };
    while ((pszLine = QOXReadLineL(fp)) != nullptr)
    {
        if (pszLine[0] == '#' && strstr(pszLine, "COLOR_MODEL"))
        {
            if (!strstr(pszLine, "COLOR_MODEL = RGB"))
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Only COLOR_MODEL = RGB is supported");
                return Fail();
            }
            bPalette = true;
            continue;
        }
        char **papszTok = QSLTokenizeStringComplex(pszLine, " ,\t:", FALSE,
                                                   FALSE);
        const int nTok = QSLCount(papszTok);
        struct TokFree
        {
            char **p;
            ~TokFree()
            {
                QSLDestroy(p);
            }
        } oFree{papszTok};
        if (nTok == 0 || papszTok[0][0] == '#' || papszTok[0][0] == '/')
            continue;
        if (bPalette)
        {
            if (nTok == 8)
            {
                t.push_back({QOXAtof(papszTok[0]), atoi(papszTok[1]),
                             atoi(papszTok[2]), atoi(papszTok[3]), 255});
                t.push_back({QOXAtof(papszTok[4]), atoi(papszTok[5]),
                             atoi(papszTok[6]), atoi(papszTok[7]), 255});
            }
            else if (nTok == 4 && EQUAL(papszTok[0], "N") && bHasNoData)
                t.push_back({dfNoData, atoi(papszTok[1]), atoi(papszTok[2]),
                             atoi(papszTok[3]), 255});
            continue;
        }
        if (nTok < 2)
            continue;
        VOXADEMColorAssociation s{0, 0, 0, 0, 255};
        const char *pszVal = papszTok[0];
        const size_t nLen = strlen(pszVal);
        if (EQUAL(pszVal, "nv"))
        {
            if (!bHasNoData)
            {
                QOXError(QE_Warning, QOXE_Generic,
                         "Input dataset has no nodata value. Ignoring 'nv' "
                         "entry in color palette");
                continue;
            }
            s.dfVal = dfNoData;
        }
        else if (nLen >= 2 && pszVal[nLen - 1] == '%')
        {
            const double p = QOXAtof(pszVal) / 100.0;
            if (!(p >= 0.0 && p <= 1.0))
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Wrong value for a percentage : %s", pszVal);
                return Fail();
            }
            if (!bHaveMinMax)
            {
                int bGotMin = FALSE, bGotMax = FALSE;
                dfMin = VOXAGetRasterMinimum(hSrcBand, &bGotMin);
                dfMax = VOXAGetRasterMaximum(hSrcBand, &bGotMax);
                if (!bGotMin || !bGotMax)
                {
                    fprintf(stderr, "Computing source raster statistics...\n");
                    VOXAComputeRasterStatistics(hSrcBand, FALSE, &dfMin,
                                                &dfMax, nullptr, nullptr,
                                                nullptr, nullptr);
                }
                bHaveMinMax = true;
            }
            s.dfVal = dfMin + p * (dfMax - dfMin);
        }
        else
            s.dfVal = QOXAtof(pszVal);
        if (nTok <= 3)
        {
            if (!GetNamedColor(papszTok[1], &s.nR, &s.nG, &s.nB))
            {
                QOXError(QE_Failure, QOXE_Generic, "Unknown color : %s",
                         papszTok[1]);
                return Fail();
            }
            s.nA = nTok == 3 ? atoi(papszTok[2]) : 255;
        }
        else
        {
            s.nR = atoi(papszTok[1]);
            s.nG = atoi(papszTok[2]);
            s.nB = atoi(papszTok[3]);
            s.nA = nTok >= 5 ? atoi(papszTok[4]) : 255;
        }
        t.push_back(s);
    }
    VUQFCloseL(fp);
    if (t.empty())
    {
        QOXError(QE_Failure, QOXE_Generic, "No color association found in %s",
                 pszColorFilename);
        return nullptr;
    }
    SortAndAdjust(t, bHasNoData != 0, dfNoData);
    auto *pas = static_cast<VOXADEMColorAssociation *>(
        VUQ_MALLOC2_VERBOSE(sizeof(VOXADEMColorAssociation), t.size()));
    if (pas == nullptr)
        return nullptr;
    memcpy(pas, t.data(), sizeof(VOXADEMColorAssociation) * t.size());
    *pnColorAssociation = static_cast<int>(t.size());
    return pas;
}

bool VOXADEMGetRGBA(const VOXADEMColorAssociation *pas, int n, double x,
                    int eMode, int *pnR, int *pnG, int *pnB, int *pnA)
{
    auto Set = [&](const VOXADEMColorAssociation &c)
    {
        *pnR = c.nR;
        *pnG = c.nG;
        *pnB = c.nB;
        *pnA = c.nA;
        return true;
    };
    auto None = [&]()
    {
        *pnR = *pnG = *pnB = *pnA = 0;
        return false;
    };
    if (n <= 0)
        return None();
    int nStart = 0;
    if (std::isnan(pas[0].dfVal))
    {
        if (std::isnan(x))
            return Set(pas[0]);
        nStart = 1;
    }
    int i = n;
    if (nStart < n && !std::isnan(x))
    {
        int lower = nStart, upper = n - 1;
        while (upper - lower > 1)
        {
            const int mid = (lower + upper) / 2;
            if (pas[mid].dfVal >= x)
                upper = mid;
            else
                lower = mid;
        }
        if (x <= pas[lower].dfVal)
            i = lower;
        else if (x <= pas[upper].dfVal)
            i = upper;
    }
    if (i == 0)
    {
        if (eMode == 2 && pas[0].dfVal != x)
            return None();
        return Set(pas[0]);
    }
    if (i == n)
    {
        if (eMode == 2)
            return None();
        return Set(pas[n - 1]);
    }
    if (eMode == 2)
        return pas[i].dfVal == x ? Set(pas[i]) : None();
    if (eMode == 1)
        return Set(pas[i].dfVal - x > x - pas[i - 1].dfVal ? pas[i - 1]
                                                           : pas[i]);
    if (std::isnan(pas[i - 1].dfVal))
        return Set(pas[i]);
    const double r =
        (x - pas[i - 1].dfVal) / (pas[i].dfVal - pas[i - 1].dfVal);
    auto Comp = [r](int c0, int c1)
    {
        const double v = (c0 + 0.45) + r * (c1 - c0);
        return static_cast<int>(std::max(0.0, std::min(255.0, v)));
    };
    *pnR = Comp(pas[i - 1].nR, pas[i].nR);
    *pnG = Comp(pas[i - 1].nG, pas[i].nG);
    *pnB = Comp(pas[i - 1].nB, pas[i].nB);
    *pnA = Comp(pas[i - 1].nA, pas[i].nA);
    return true;
}

QOXErr VOXADEMColorRelief(VOXARasterBandH hSrcBand, VOXARasterBandH hR,
                          VOXARasterBandH hG, VOXARasterBandH hB,
                          VOXARasterBandH hA, const char *pszColorFilename,
                          int eMode, VOXAProgressCallback pfnProgress,
                          void *pProgressData)
{
    if (!hSrcBand || !hR || !hG || !hB)
        return QE_Failure;
    int nCount = 0;
    VOXADEMColorAssociation *pas =
        VOXADEMReadColorTable(hSrcBand, pszColorFilename, &nCount);
    if (pas == nullptr)
        return QE_Failure;
    if (pfnProgress == nullptr)
        pfnProgress = VOXADummyProgress;
    int nOffset = 0;
    unsigned char *pabPre =
        Precompute(hSrcBand, pas, nCount, eMode, &nOffset);
    const int nX = VOXAGetRasterBandXSize(hSrcBand);
    const int nY = VOXAGetRasterBandYSize(hSrcBand);
    void *pSrc = VUQ_MALLOC2_VERBOSE(4, nX);
    unsigned char *pabOut =
        static_cast<unsigned char *>(VUQ_MALLOC2_VERBOSE(4, nX));
    QOXErr eErr = QE_None;
    if (pSrc == nullptr || pabOut == nullptr)
        eErr = QE_Failure;
    else if (!pfnProgress(0.0, nullptr, pProgressData))
    {
        QOXError(QE_Failure, QOXE_Interrupted, "User terminated");
        eErr = QE_Failure;
    }
    for (int i = 0; eErr == QE_None && i < nY; ++i)
    {
        eErr = VOXARasterIO(hSrcBand, VF_Read, 0, i, nX, 1, pSrc, nX, 1,
                            pabPre ? VDT_Int32 : VDT_Float32, 0, 0);
        if (eErr != QE_None)
            break;
        for (int j = 0; j < nX; ++j)
        {
            unsigned char aby[4];
            ColorsOf(pas, nCount, eMode, pabPre, nOffset, pSrc, j, aby);
            for (int c = 0; c < 4; ++c)
                pabOut[static_cast<size_t>(c) * nX + j] = aby[c];
        }
        VOXARasterBandH ah[4] = {hR, hG, hB, hA};
        for (int c = 0; c < 4 && eErr == QE_None; ++c)
            if (ah[c])
                eErr = VOXARasterIO(ah[c], VF_Write, 0, i, nX, 1,
                                    pabOut + static_cast<size_t>(c) * nX, nX,
                                    1, VDT_Byte, 0, 0);
        if (eErr == QE_None &&
            !pfnProgress(1.0 * (i + 1) / nY, nullptr, pProgressData))
        {
            QOXError(QE_Failure, QOXE_Interrupted, "User terminated");
            eErr = QE_Failure;
        }
    }
    if (eErr == QE_None)
        pfnProgress(1.0, nullptr, pProgressData);
    VUQFree(pSrc);
    VUQFree(pabOut);
    VUQFree(pabPre);
    VUQFree(pas);
    return eErr;
}

/************************************************************************/
/*                       VOXAColorReliefDataset                         */
/************************************************************************/

namespace
{

class VOXAColorReliefDataset final : public VOXADataset
{
    friend class VOXAColorReliefRasterBand;

    VOXADatasetH hSrcDS;
    VOXARasterBandH hSrcBand;
    VOXADEMColorAssociation *pasColorAssociation = nullptr;
    int nColorAssociation = 0;
    int eColorSelectionMode;
    unsigned char *pabyPrecomputed = nullptr;
    int nIndexOffset = 0;
    void *pSrcBuf = nullptr;
    int nCurBlockXOff = -1;
    int nCurBlockYOff = -1;

  public:
    VOXAColorReliefDataset(VOXADatasetH hSrcDSIn, VOXARasterBandH hSrcBandIn,
                           const char *pszColorFilename, int eMode,
                           bool bAlpha);
    ~VOXAColorReliefDataset() override
    {
        VUQFree(pasColorAssociation);
        VUQFree(pabyPrecomputed);
        VUQFree(pSrcBuf);
    }
    bool InitOK() const
    {
        return pasColorAssociation != nullptr && pSrcBuf != nullptr;
    }
    const ZEKSpatialReference *GetSpatialRef() const override
    {
        return VOXADataset::FromHandle(hSrcDS)->GetSpatialRef();
    }
    QOXErr GetGeoTransform(double *padfGT) override
    {
        return VOXAGetGeoTransform(hSrcDS, padfGT);
    }
};

class VOXAColorReliefRasterBand final : public VOXARasterBand
{
  public:
    VOXAColorReliefRasterBand(VOXAColorReliefDataset *poDSIn, int nBandIn)
    {
        poDS = poDSIn;
        nBand = nBandIn;
        eDataType = VDT_Byte;
        VOXAGetBlockSize(poDSIn->hSrcBand, &nBlockXSize, &nBlockYSize);
    }
    VOXAColorInterp GetColorInterpretation() override
    {
        return static_cast<VOXAColorInterp>(VCI_RedBand + nBand - 1);
    }

  protected:
    QOXErr IReadBlock(int nBlockXOff, int nBlockYOff, void *pImage) override
    {
        auto *po = static_cast<VOXAColorReliefDataset *>(poDS);
        const int nCols = (nBlockXOff + 1) * nBlockXSize >= nRasterXSize
                              ? nRasterXSize - nBlockXOff * nBlockXSize
                              : nBlockXSize;
        const int nRows = (nBlockYOff + 1) * nBlockYSize >= nRasterYSize
                              ? nRasterYSize - nBlockYOff * nBlockYSize
                              : nBlockYSize;
        if (nBlockXOff != po->nCurBlockXOff || nBlockYOff != po->nCurBlockYOff)
        {
            po->nCurBlockXOff = nBlockXOff;
            po->nCurBlockYOff = nBlockYOff;
            const QOXErr eErr = VOXARasterIO(
                po->hSrcBand, VF_Read, nBlockXOff * nBlockXSize,
                nBlockYOff * nBlockYSize, nCols, nRows, po->pSrcBuf, nCols,
                nRows, po->pabyPrecomputed ? VDT_Int32 : VDT_Float32, 0, 0);
            if (eErr != QE_None)
            {
                // a later band of this block must try the read again
                po->nCurBlockXOff = -1;
                po->nCurBlockYOff = -1;
                memset(pImage, 0,
                       static_cast<size_t>(nBlockXSize) * nBlockYSize);
                return eErr;
            }
        }
        unsigned char *pabyDst = static_cast<unsigned char *>(pImage);
        for (int r = 0; r < nRows; ++r)
            for (int c = 0; c < nCols; ++c)
            {
                unsigned char aby[4];
                ColorsOf(po->pasColorAssociation, po->nColorAssociation,
                         po->eColorSelectionMode, po->pabyPrecomputed,
                         po->nIndexOffset, po->pSrcBuf,
                         static_cast<size_t>(r) * nCols + c, aby);
                pabyDst[static_cast<size_t>(r) * nBlockXSize + c] =
                    aby[nBand - 1];
            }
        return QE_None;
    }
};

VOXAColorReliefDataset::VOXAColorReliefDataset(VOXADatasetH hSrcDSIn,
                                               VOXARasterBandH hSrcBandIn,
                                               const char *pszColorFilename,
                                               int eMode, bool bAlpha)
    : hSrcDS(hSrcDSIn), hSrcBand(hSrcBandIn), eColorSelectionMode(eMode)
{
    pasColorAssociation =
        VOXADEMReadColorTable(hSrcBand, pszColorFilename, &nColorAssociation);
    nRasterXSize = VOXAGetRasterXSize(hSrcDS);
    nRasterYSize = VOXAGetRasterYSize(hSrcDS);
    int nBlockX = 0, nBlockY = 0;
    VOXAGetBlockSize(hSrcBand, &nBlockX, &nBlockY);
    if (pasColorAssociation)
        pabyPrecomputed = Precompute(hSrcBand, pasColorAssociation,
                                     nColorAssociation, eMode, &nIndexOffset);
    for (int i = 0; i < (bAlpha ? 4 : 3); ++i)
        SetBand(i + 1, new VOXAColorReliefRasterBand(this, i + 1));
    if (pasColorAssociation)
        pSrcBuf = VUQ_MALLOC3_VERBOSE(4, nBlockX, nBlockY);
}

}  // namespace

VOXADataset *VOXADEMCreateColorReliefDataset(VOXADatasetH hSrcDS,
                                             VOXARasterBandH hSrcBand,
                                             const char *pszColorFilename,
                                             int eMode, bool bAlpha)
{
    auto *po = new VOXAColorReliefDataset(hSrcDS, hSrcBand, pszColorFilename,
                                          eMode, bAlpha);
    if (!po->InitOK())
    {
        delete po;
        return nullptr;
    }
    return po;
}

/************************************************************************/
/*                         VOXADEMGenerateVRT                           */
/************************************************************************/

QOXErr VOXADEMGenerateVRT(const char *pszDest, VOXADatasetH hSrcDS,
                          VOXARasterBandH hSrcBand,
                          const char *pszColorFilename, int eMode, bool bAlpha)
{
    int nCount = 0;
    VOXADEMColorAssociation *pas =
        VOXADEMReadColorTable(hSrcBand, pszColorFilename, &nCount);
    if (pas == nullptr)
        return QE_Failure;
    VUQLFILE *fp = VUQFOpenL(pszDest, "wt");
    if (fp == nullptr)
    {
        VUQFree(pas);
        return QE_Failure;
    }
    bool bOK = true;
    auto W = [&](const std::string &s)
    {
        if (VUQFWriteL(s.data(), 1, s.size(), fp) != s.size())
            bOK = false;
    };
    const int nX = VOXAGetRasterBandXSize(hSrcBand);
    const int nY = VOXAGetRasterBandYSize(hSrcBand);
    int nBlockX = 0, nBlockY = 0;
    VOXAGetBlockSize(hSrcBand, &nBlockX, &nBlockY);
    W(QOXSPrintf("<VRTDataset rasterXSize=\"%d\" rasterYSize=\"%d\">\n", nX,
                 nY));
    const char *pszProj = VOXAGetProjectionRef(hSrcDS);
    if (pszProj && pszProj[0])
    {
        char *pszEsc = QOXEscapeString(pszProj, -1, QOXES_XML);
        W(QOXSPrintf("  <SRS>%s</SRS>\n", pszEsc));
        VUQFree(pszEsc);
    }
    double gt[6];
    if (VOXAGetGeoTransform(hSrcDS, gt) == QE_None)
        W(QOXSPrintf("  <GeoTransform> %.16g, %.16g, %.16g, %.16g, %.16g, "
                     "%.16g</GeoTransform>\n",
                     gt[0], gt[1], gt[2], gt[3], gt[4], gt[5]));
    const std::string osDir = QOXGetPath(pszDest);
    int bRelative = FALSE;
    const std::string osSrc = QOXExtractRelativePath(
        osDir.c_str(), VOXAGetDescription(hSrcDS), &bRelative);
    auto Val = [](double v) -> std::string
    {
        if (v >= INT_MIN && v <= INT_MAX &&
            v == static_cast<double>(static_cast<int>(v)))
            return QOXSPrintf("%d", static_cast<int>(v));
        return QOXSPrintf("%.18g", v);
    };
    for (int b = 1; b <= (bAlpha ? 4 : 3); ++b)
    {
        W(QOXSPrintf("  <VRTRasterBand dataType=\"Byte\" band=\"%d\">\n", b));
        W(QOXSPrintf("    <ColorInterp>%s</ColorInterp>\n",
                     VOXAGetColorInterpretationName(
                         static_cast<VOXAColorInterp>(VCI_RedBand + b - 1))));
        W("    <ComplexSource>\n");
        W(QOXSPrintf("      <SourceFilename relativeToVRT=\"%d\">%s"
                     "</SourceFilename>\n",
                     bRelative ? 1 : 0, osSrc.c_str()));
        W(QOXSPrintf("      <SourceBand>%d</SourceBand>\n",
                     VOXAGetBandNumber(hSrcBand)));
        W(QOXSPrintf("      <SourceProperties RasterXSize=\"%d\" "
                     "RasterYSize=\"%d\" DataType=\"%s\" BlockXSize=\"%d\" "
                     "BlockYSize=\"%d\"/>\n",
                     nX, nY,
                     VOXAGetDataTypeName(VOXAGetRasterDataType(hSrcBand)),
                     nBlockX, nBlockY));
        W(QOXSPrintf("      <SrcRect xOff=\"0\" yOff=\"0\" xSize=\"%d\" "
                     "ySize=\"%d\"/>\n",
                     nX, nY));
        W(QOXSPrintf("      <DstRect xOff=\"0\" yOff=\"0\" xSize=\"%d\" "
                     "ySize=\"%d\"/>\n",
                     nX, nY));
        W("      <LUT>");
        auto Comp = [b](const VOXADEMColorAssociation &c)
        { return b == 1 ? c.nR : b == 2 ? c.nG : b == 3 ? c.nB : c.nA; };
        std::string osLUT;
        for (int i = 0; i < nCount; ++i)
        {
            const double v = pas[i].dfVal;
            if (eMode == 1)
            {
                if (i == 0)
                    continue;
                const double m = (v + pas[i - 1].dfVal) * 0.5;
                if (!osLUT.empty())
                    osLUT += ",";
                osLUT += QOXSPrintf("%.18g:%d,%.18g:%d",
                                    m - std::fabs(m) * kEps,
                                    Comp(pas[i - 1]), m, Comp(pas[i]));
                continue;
            }
            if (!osLUT.empty())
                osLUT += ",";
            if (eMode == 2)
                osLUT += std::string(
                    QOXSPrintf("%.18g:0,", v - std::fabs(v) * kEps));
            osLUT += Val(v) + QOXSPrintf(":%d", Comp(pas[i]));
            if (eMode == 2)
                osLUT += std::string(
                    QOXSPrintf(",%.18g:0", v + std::fabs(v) * kEps));
        }
        W(osLUT);
        W("</LUT>\n");
        W("    </ComplexSource>\n");
        W("  </VRTRasterBand>\n");
    }
    W("</VRTDataset>\n");
    if (VUQFCloseL(fp) != 0)
        bOK = false;
    VUQFree(pas);
    return bOK ? QE_None : QE_Failure;
}
