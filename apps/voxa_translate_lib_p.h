/*
 * voxa_translate_lib_p.h: the translate utility's options record and the
 * band stage of its virtual road, shared by voxa_translate_lib.cpp and
 * voxa_translate_bands.cpp.
 */
#ifndef VOXA_TRANSLATE_LIB_P_H_INCLUDED
#define VOXA_TRANSLATE_LIB_P_H_INCLUDED

#include "voxa_utils.h"

#include "qox_string.h"
#include "voxa_priv.h"

#include <string>
#include <vector>

class VRTDataset;

enum class TranslateMaskMode
{
    None = 0,
    Auto = 1,
    User = 2
};

struct TranslateScaleParams
{
    bool bScale = false;
    bool bHaveScaleSrc = false;
    double dfScaleSrcMin = 0;
    double dfScaleSrcMax = 0;
    double dfScaleDstMin = 0;
    double dfScaleDstMax = 0;
};

struct TranslateGCP
{
    double dfPixel = 0;
    double dfLine = 0;
    double dfX = 0;
    double dfY = 0;
    double dfZ = 0;
};


struct VOXATranslateOptions
{
    std::string osFormat{};
    bool bQuiet = true;
    VOXAProgressCallback pfnProgress = VOXADummyProgress;
    void *pProgressData = nullptr;
    VOXADataType eOutputType = VDT_Unknown;
    TranslateMaskMode eMaskMode = TranslateMaskMode::Auto;
    std::vector<int> anBandList{};
    int nOXSizePixel = 0;
    int nOYSizePixel = 0;
    double dfOXSizePct = 0;
    double dfOYSizePct = 0;
    QOXStringList aosCreateOptions{};
    double adfSrcWin[4] = {0, 0, 0, 0};
    bool bStrict = false;
    bool bUnscale = false;
    bool bSetScale = false;
    double dfScale = 1.0;
    bool bSetOffset = false;
    double dfOffset = 0.0;
    std::vector<TranslateScaleParams> asScaleParams{};
    bool bHasUsedExplicitScaleBand = false;
    std::vector<double> adfExponent{};
    bool bHasUsedExplicitExponentBand = false;
    QOXStringList aosMetadataOptions{};
    std::string osOutputSRS{};
    double dfOutputCoordinateEpoch = 0;
    bool bNoGCP = false;
    std::vector<TranslateGCP> asGCPs{};
    double adfULLR[4] = {0, 0, 0, 0};
    bool bSetNoData = false;
    bool bUnsetNoData = false;
    std::string osNoData{};
    int nRGBExpand = 0;
    int nMaskBand = 0;
    bool bStats = false;
    bool bApproxStats = false;
    bool bErrorOnPartiallyOutside = false;
    bool bErrorOnCompletelyOutside = false;
    bool bNoRAT = false;
    std::string osResampling{};
    double dfXRes = 0;
    double dfYRes = 0;
    double dfULX = 0;
    double dfULY = 0;
    double dfLRX = 0;
    double dfLRY = 0;
    std::string osProjSRS{};
    int nLimitOutSize = 0;
    std::vector<int> anColorInterp{};
    bool bNoXMP = false;
};

/* Adds the output bands of the virtual dataset poVDS, their sources,
 * scaling, nodata, colour handling and masks. False after reporting the
 * reason (*pbUsageError set for faults of the options); the caller then
 * destroys poVDS. */
bool TranslateSetupBands(VOXADataset *poSrcDS, VRTDataset *poVDS,
                         const VOXATranslateOptions *psOptions,
                         const double *adfSrcWin, const double *adfDstWin,
                         bool bSpatialArrangementPreserved, int *pbUsageError);

#endif /* VOXA_TRANSLATE_LIB_P_H_INCLUDED */
