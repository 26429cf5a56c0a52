/*
 * nearblack_lib.cpp: the near-black utility as a library call.
 *
 * The collar of an 8-bit image (border areas close to black, white or
 * listed colours) is set to exactly the fill value, scanning inward from
 * the four edges in a top-down and a bottom-up pass; optionally an alpha
 * band or a per-dataset mask marks it.
 */

#include "voxa_utils.h"

#include "commonutils_p.h"
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_progress.h"
#include "qox_string.h"
#include "voxa_priv.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

typedef std::vector<int> Color;

struct VOXANearblackOptions
{
    std::string osFormat{};
    VOXAProgressCallback pfnProgress = VOXADummyProgress;
    void *pProgressData = nullptr;
    int nMaxNonBlack = 2;
    int nNearDist = 15;
    bool bNearWhite = false;
    bool bSetAlpha = false;
    bool bSetMask = false;
    std::vector<Color> oColors{};
    char **papszCreationOptions = nullptr;

    ~VOXANearblackOptions()
    {
        QSLDestroy(papszCreationOptions);
    }
};

VOXANearblackOptions *
VOXANearblackOptionsNew(char **papszArgv,
                        VOXANearblackFrontEndOptions *psFrontEnd)
{
    auto *psO = new VOXANearblackOptions;
    auto Fail = [psO]()
    {
        delete psO;
        return static_cast<VOXANearblackOptions *>(nullptr);
    };
    const int nArgc = QSLCount(papszArgv);
    for (int i = 0; i < nArgc; ++i)
    {
        const char *a = papszArgv[i];
        const bool bVal = i + 1 < nArgc;
        if ((EQUAL(a, "-of") || EQUAL(a, "-f")) && bVal)
            psO->osFormat = papszArgv[++i];
        else if (EQUAL(a, "-q") || EQUAL(a, "-quiet"))
        {
            if (psFrontEnd)
                psFrontEnd->bQuiet = TRUE;
        }
        else if (EQUAL(a, "-co") && bVal)
            psO->papszCreationOptions =
                QSLAddString(psO->papszCreationOptions, papszArgv[++i]);
        else if (EQUAL(a, "-o") && bVal)
        {
            ++i;
            if (psFrontEnd)
            {
                VUQFree(psFrontEnd->pszOutFile);
                psFrontEnd->pszOutFile = VUQStrdup(papszArgv[i]);
            }
        }
        else if (EQUAL(a, "-white"))
            psO->bNearWhite = true;
        else if (EQUAL(a, "-color") && bVal)
        {
            Color oColor;
            char **papsz = QSLTokenizeString2(papszArgv[++i], ",", 0);
            bool bOK = true;
            for (char **p = papsz; p && *p; ++p)
            {
                const char *q = *p;
                if (*q == '-')
                    ++q;
                bool bDigits = *q != '\0';
                for (; *q; ++q)
                    if (*q < '0' || *q > '9')
                        bDigits = false;
                if (!bDigits)
                    bOK = false;
                else
                    oColor.push_back(atoi(*p));
            }
            QSLDestroy(papsz);
            if (!bOK)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Colors must be valid integers.");
                return Fail();
            }
            if (!psO->oColors.empty() &&
                psO->oColors.back().size() != oColor.size())
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "all -color args must have the same number of "
                         "values.\n");
                return Fail();
            }
            psO->oColors.push_back(oColor);
        }
        else if (EQUAL(a, "-nb") && bVal)
            psO->nMaxNonBlack = atoi(papszArgv[++i]);
        else if (EQUAL(a, "-near") && bVal)
            psO->nNearDist = atoi(papszArgv[++i]);
        else if (EQUAL(a, "-setalpha"))
            psO->bSetAlpha = true;
        else if (EQUAL(a, "-setmask"))
            psO->bSetMask = true;
        else if (a[0] == '-')
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Unknown option name '%s'", a);
            return Fail();
        }
        else if (psFrontEnd && psFrontEnd->pszInFile == nullptr)
            psFrontEnd->pszInFile = VUQStrdup(a);
        else
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Too many command options '%s'", a);
            return Fail();
        }
    }
    return psO;
}

void VOXANearblackOptionsFree(VOXANearblackOptions *psOptions)
{
    delete psOptions;
}

void VOXANearblackOptionsSetProgress(VOXANearblackOptions *psOptions,
                                     VOXAProgressCallback pfnProgress,
                                     void *pProgressData)
{
    if (psOptions == nullptr)
        return;
    psOptions->pfnProgress = pfnProgress ? pfnProgress : VOXADummyProgress;
    psOptions->pProgressData = pProgressData;
}

namespace
{

struct CollarParams
{
    int nDataBands;
    int nOutBands;
    int nNearDist;
    int nMaxNonBlack;
    bool bNearWhite;
    const std::vector<Color> *poColors;
};

bool IsBlack(const unsigned char *pPixel, const CollarParams &p)
{
    for (const Color &c : *p.poColors)
    {
        bool bMatch = true;
        for (int k = 0; k < p.nDataBands && bMatch; ++k)
        {
            const int v = pPixel[k];
            if (c[k] - v > p.nNearDist || v - c[k] > p.nNearDist)
                bMatch = false;
        }
        if (bMatch)
            return true;
    }
    return false;
}

void ProcessCollarLine(unsigned char *pabyLine, unsigned char *pabyMask,
                       int iStart, int iEnd, const CollarParams &p,
                       std::vector<int> &anCounters, bool bHorizontal,
                       bool bVertical, bool bBottomUp)
{
    const int iDir = iEnd > iStart ? 1 : -1;
    const unsigned char byFill = p.bNearWhite ? 255 : 0;
    auto Replace = [&](int i)
    {
        unsigned char *px = pabyLine + static_cast<size_t>(i) * p.nOutBands;
        for (int k = 0; k < p.nDataBands; ++k)
            px[k] = byFill;
        if (p.nOutBands > p.nDataBands)
            px[p.nOutBands - 1] = 0;
        if (pabyMask)
            pabyMask[i] = 0;
    };
    if (bVertical)
    {
        for (int i = 0; i <= std::max(iStart, iEnd); ++i)
        {
            if (anCounters[i] > p.nMaxNonBlack)
                continue;
            if (!IsBlack(pabyLine + static_cast<size_t>(i) * p.nOutBands, p))
            {
                anCounters[i]++;
                if (anCounters[i] > p.nMaxNonBlack)
                    continue;
            }
            Replace(i);
        }
    }
    if (bHorizontal)
    {
        const int nLimit = bBottomUp ? 0 : p.nMaxNonBlack;
        bool bTesting = true;
        int nRun = 0;
        for (int i = iStart; i != iEnd; i += iDir)
        {
            if (bTesting)
            {
                if (!IsBlack(pabyLine + static_cast<size_t>(i) * p.nOutBands,
                             p))
                {
                    if (anCounters[i] <= nLimit)
                        nRun = anCounters[i];
                    else
                        nRun++;
                }
                if (nRun > nLimit)
                {
                    bTesting = false;
                    continue;
                }
                Replace(i);
            }
            else if (anCounters[i] == 0)
            {
                bTesting = true;
                nRun = 0;
            }
        }
    }
}

}  // namespace

VOXADatasetH VOXANearblack(const char *pszDest, VOXADatasetH hDstDS,
                           VOXADatasetH hSrcDataset,
                           const VOXANearblackOptions *psOptionsIn,
                           int *pbUsageError)
{
    if (pszDest == nullptr && hDstDS == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "pszDest == NULL && hDstDS == NULL");
        if (pbUsageError)
            *pbUsageError = TRUE;
        return nullptr;
    }
    if (hSrcDataset == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "hSrcDataset== NULL");
        if (pbUsageError)
            *pbUsageError = TRUE;
        return nullptr;
    }
    std::unique_ptr<VOXANearblackOptions> poDefault;
    if (psOptionsIn == nullptr)
        poDefault.reset(VOXANearblackOptionsNew(nullptr, nullptr));
    const VOXANearblackOptions *psO =
        psOptionsIn ? psOptionsIn : poDefault.get();
    if (pszDest == nullptr)
        pszDest = VOXAGetDescription(hDstDS);

    const int nX = VOXAGetRasterXSize(hSrcDataset);
    const int nY = VOXAGetRasterYSize(hSrcDataset);
    const int nBands = VOXAGetRasterCount(hSrcDataset);
    int nDataBands = nBands;
    int nOutBands = nBands;
    std::vector<Color> oColors = psO->oColors;
    VOXADatasetH hOut = hDstDS;
    bool bCreated = false;
    if (hDstDS)
    {
        if (psO->papszCreationOptions)
            QOXError(QE_Warning, QOXE_Generic,
                     "Warning: creation options are ignored when writing to "
                     "an existing file.");
        if (VOXAGetRasterXSize(hDstDS) != nX ||
            VOXAGetRasterYSize(hDstDS) != nY)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "The dimensions of the output dataset don't match the "
                     "dimensions of the input dataset.");
            return nullptr;
        }
        if (psO->bSetAlpha)
        {
            if (nBands != 4 &&
                (nBands < 2 || nBands > VOXAGetRasterCount(hDstDS) ||
                 VOXAGetRasterColorInterpretation(VOXAGetRasterBand(
                     hDstDS, nBands)) != VCI_AlphaBand))
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Last band is not an alpha band.");
                return nullptr;
            }
            nDataBands--;
        }
        if (psO->bSetMask && nDataBands == 4)
            nDataBands = nOutBands = 3;
    }
    else
    {
        QOXString osFormat = psO->osFormat.empty()
                                 ? GetOutputDriverForRaster(pszDest)
                                 : QOXString(psO->osFormat);
        if (osFormat.empty())
            return nullptr;
        VOXADriverH hDriver = VOXAGetDriverByName(osFormat.c_str());
        if (hDriver == nullptr)
            return nullptr;
        if (psO->bSetAlpha)
        {
            if (nBands == 4)
                nDataBands = 3;
            else
                nOutBands++;
        }
        if (psO->bSetMask && nDataBands == 4)
            nDataBands = nOutBands = 3;
        hOut = VOXACreate(hDriver, pszDest, nX, nY, nOutBands, VDT_Byte,
                          psO->papszCreationOptions);
        if (hOut == nullptr)
            return nullptr;
        bCreated = true;
        double gt[6];
        if (VOXAGetGeoTransform(hSrcDataset, gt) == QE_None)
        {
            VOXASetGeoTransform(hOut, gt);
            VOXASetProjection(hOut, VOXAGetProjectionRef(hSrcDataset));
        }
    }
    auto FailClose = [&]()
    {
        if (bCreated)
            VOXAClose(hOut);
        return static_cast<VOXADatasetH>(nullptr);
    };
    if (oColors.empty())
        oColors.push_back(Color(nDataBands, psO->bNearWhite ? 255 : 0));
    if (static_cast<int>(oColors[0].size()) != nDataBands)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "-color args must have the same number of values as the "
                 "non alpha input band count.\n");
        return FailClose();
    }
    for (int b = 1; b <= nDataBands; ++b)
    {
        VOXARasterBandH hBand = VOXAGetRasterBand(hSrcDataset, b);
        if (VOXAGetRasterDataType(hBand) != VDT_Byte)
            QOXError(QE_Warning, QOXE_Generic,
                     "Band %d is not of type VDT_Byte. It can lead to "
                     "unexpected results.",
                     b);
        if (VOXAGetRasterColorTable(hBand) != nullptr)
            QOXError(QE_Warning, QOXE_Generic,
                     "Band %d has a color table, which is ignored by "
                     "nearblack. It can lead to unexpected results.",
                     b);
    }
    VOXARasterBandH hMask = nullptr;
    if (psO->bSetMask)
    {
        VOXARasterBandH hB1 = VOXAGetRasterBand(hOut, 1);
        if (VOXAGetMaskFlags(hB1) != VMF_PER_DATASET &&
            VOXACreateDatasetMaskBand(hOut, VMF_PER_DATASET) != QE_None)
            QOXError(QE_Failure, QOXE_Generic,
                     "Failed to create mask band on output DS");
        else
            hMask = VOXAGetMaskBand(hB1);
    }
    std::vector<unsigned char> abyLine(static_cast<size_t>(nX) * nOutBands);
    std::vector<unsigned char> abyMask(hMask ? nX : 0);
    std::vector<int> anCounters(nX, 0);
    const CollarParams p{nDataBands, nOutBands,     psO->nNearDist,
                         psO->nMaxNonBlack, psO->bNearWhite, &oColors};
    unsigned char *pMask = hMask ? abyMask.data() : nullptr;
    auto IO = [&](VOXARWFlag eRW, VOXADatasetH hDS, int iLine, int nCount)
    {
        return VOXADatasetRasterIO(hDS, eRW, 0, iLine, nX, 1, abyLine.data(),
                                   nX, 1, VDT_Byte, nCount, nullptr,
                                   nOutBands, nX * nOutBands, 1);
    };
    for (int iLine = 0; iLine < nY; ++iLine)
    {
        if (IO(VF_Read, hSrcDataset, iLine, nDataBands) != QE_None)
            return FailClose();
        if (psO->bSetAlpha)
            for (int i = 0; i < nX; ++i)
                abyLine[static_cast<size_t>(i) * nOutBands + nOutBands - 1] =
                    255;
        if (pMask)
            memset(pMask, 255, nX);
        ProcessCollarLine(abyLine.data(), pMask, 0, nX - 1, p, anCounters,
                          true, true, false);
        ProcessCollarLine(abyLine.data(), pMask, nX - 1, 0, p, anCounters,
                          true, false, false);
        if (IO(VF_Write, hOut, iLine, nOutBands) != QE_None)
            return FailClose();
        if (pMask && VOXARasterIO(hMask, VF_Write, 0, iLine, nX, 1, pMask, nX,
                                  1, VDT_Byte, 0, 0) != QE_None)
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "ERROR writing out line to mask band.");
            return FailClose();
        }
        if (!psO->pfnProgress(0.5 * (iLine + 1) / nY, nullptr,
                              psO->pProgressData))
            return FailClose();
    }
    std::fill(anCounters.begin(), anCounters.end(), 0);
    for (int iLine = nY - 1; iLine >= 0; --iLine)
    {
        if (IO(VF_Read, hOut, iLine, nOutBands) != QE_None)
            return FailClose();
        if (pMask && VOXARasterIO(hMask, VF_Read, 0, iLine, nX, 1, pMask, nX,
                                  1, VDT_Byte, 0, 0) != QE_None)
            return FailClose();
        ProcessCollarLine(abyLine.data(), pMask, 0, nX - 1, p, anCounters,
                          true, true, true);
        ProcessCollarLine(abyLine.data(), pMask, nX - 1, 0, p, anCounters,
                          true, false, true);
        if (IO(VF_Write, hOut, iLine, nOutBands) != QE_None)
            return FailClose();
        if (pMask && VOXARasterIO(hMask, VF_Write, 0, iLine, nX, 1, pMask, nX,
                                  1, VDT_Byte, 0, 0) != QE_None)
            return FailClose();
        if (!psO->pfnProgress(0.5 + 0.5 * (nY - iLine) / nY, nullptr,
                              psO->pProgressData))
            return FailClose();
    }
    return hOut;
}
