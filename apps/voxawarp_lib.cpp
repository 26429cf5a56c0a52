/*
 * voxawarp_lib.cpp: the warp utility as a library call: its options and
 * the run over the sources (overview level, vertical shift, warp requests).
 */

#include "voxawarp_lib_p.h"

#include "commonutils_p.h"
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_progress.h"
#include "qox_string.h"
#include "voxa_alg.h"
#include "voxa_proxy.h"
#include "vrt/vrtdataset.h"
#include "zek_spatialref.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{

struct ResamplingName
{
    const char *pszName;
    VOXAWarpResampling eAlg;
};

constexpr ResamplingName kResamplingNames[] = {
    {"bilinear", VRA_Bilinear}, {"cubic", VRA_Cubic},
    {"cubicspline", VRA_CubicSpline}, {"lanczos", VRA_Lanczos},
    {"average", VRA_Average},   {"rms", VRA_RMS},
    {"mode", VRA_Mode},         {"max", VRA_Max},
    {"min", VRA_Min},           {"med", VRA_Med},
    {"q1", VRA_Q1},             {"q3", VRA_Q3},
    {"sum", VRA_Sum}};

struct ShortFlag
{
    const char *pszFlag;
    VOXAWarpResampling eAlg;
};

constexpr ShortFlag kShortFlags[] = {
    {"-rn", VRA_NearestNeighbour}, {"-rb", VRA_Bilinear},
    {"-rc", VRA_Cubic},            {"-rcs", VRA_CubicSpline},
    {"-rl", VRA_Lanczos},          {"-ra", VRA_Average},
    {"-rrms", VRA_RMS},            {"-rm", VRA_Mode}};

bool CheckSRSDefinition(const char *pszText)
{
    QOXErrorReset();
    ZEKSpatialReference oSRS;
    if (oSRS.SetFromUserInput(pszText) != ZEKERR_NONE)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Translating source or target SRS failed:\n%s", pszText);
        return false;
    }
    return true;
}

VOXADataType LookupDataType(const char *pszName)
{
    for (int i = 1; i < VDT_TypeCount; ++i)
    {
        const char *pszTypeName =
            VOXAGetDataTypeName(static_cast<VOXADataType>(i));
        if (pszTypeName != nullptr && EQUAL(pszTypeName, pszName))
            return static_cast<VOXADataType>(i);
    }
    return VDT_Unknown;
}

}  // namespace

bool ParseWarpResampling(const char *pszName, VOXAWarpResampling &eAlg)
{
    if (STARTS_WITH_CI(pszName, "near"))
    {
        eAlg = VRA_NearestNeighbour;
        return true;
    }
    for (const auto &sEntry : kResamplingNames)
    {
        if (EQUAL(pszName, sEntry.pszName))
        {
            eAlg = sEntry.eAlg;
            return true;
        }
    }
    QOXError(QE_Failure, QOXE_BadArgument, "Unknown resampling method: %s.",
             pszName);
    return false;
}

bool HasConsistentTargetGeometry(const VOXAWarpAppOptions *psOptions)
{
    if (psOptions->nForcePixels == 0 || psOptions->nForceLines == 0 ||
        psOptions->dfXRes == 0 || psOptions->dfYRes == 0)
        return false;
    if (psOptions->dfMinX == 0 && psOptions->dfMinY == 0 &&
        psOptions->dfMaxX == 0 && psOptions->dfMaxY == 0)
        return false;
    return std::abs((psOptions->dfMaxX - psOptions->dfMinX) /
                        psOptions->dfXRes -
                    psOptions->nForcePixels) <= 1e-8 &&
           std::abs((psOptions->dfMaxY - psOptions->dfMinY) /
                        psOptions->dfYRes -
                    psOptions->nForceLines) <= 1e-8;
}

/************************************************************************/
/*                        VOXAWarpAppOptionsNew()                       */
/************************************************************************/

VOXAWarpAppOptions *
VOXAWarpAppOptionsNew(char **papszArgv,
                      VOXAWarpAppFrontEndOptions *psOptionsForBinary)
{
    auto psOptions = std::make_unique<VOXAWarpAppOptions>();
    const int argc = QSLCount(papszArgv);

    for (int i = 0; i < argc; ++i)
    {
        const char *pszArg = papszArgv[i];
        const int nLeft = argc - i - 1;

        if (EQUAL(pszArg, "-tps") || EQUAL(pszArg, "-rpc") ||
            EQUAL(pszArg, "-geoloc"))
        {
            const char *pszMethod =
                psOptions->aosTransformerOptions.FetchNameValue("METHOD");
            if (pszMethod)
                QOXError(QE_Warning, QOXE_BadArgument,
                         "Warning: only one METHOD can be used. Method %s is "
                         "already defined.",
                         pszMethod);
            const char *pszMAX_GCP_ORDER =
                psOptions->aosTransformerOptions.FetchNameValue(
                    "MAX_GCP_ORDER");
            if (pszMAX_GCP_ORDER)
                QOXError(QE_Warning, QOXE_BadArgument,
                         "Warning: only one METHOD can be used. -order %s "
                         "option was specified, so it is likely that "
                         "GCP_POLYNOMIAL was implied.",
                         pszMAX_GCP_ORDER);
        }

        if (EQUAL(pszArg, "-co") && nLeft >= 1)
        {
            const char *pszVal = papszArgv[++i];
            psOptions->aosCreateOptions.AddString(pszVal);
            psOptions->bCreateOutput = true;
            if (psOptionsForBinary)
                psOptionsForBinary->papszCreateOptions = QSLAddString(
                    psOptionsForBinary->papszCreateOptions, pszVal);
        }
        else if (EQUAL(pszArg, "-wo") && nLeft >= 1)
            psOptions->aosWarpOptions.AddString(papszArgv[++i]);
        else if (EQUAL(pszArg, "-multi"))
            psOptions->bMulti = true;
        else if (EQUAL(pszArg, "-q") || EQUAL(pszArg, "-quiet"))
        {
            if (psOptionsForBinary)
                psOptionsForBinary->bQuiet = TRUE;
        }
        else if (EQUAL(pszArg, "-dstalpha"))
            psOptions->bEnableDstAlpha = true;
        else if (EQUAL(pszArg, "-srcalpha"))
            psOptions->bEnableSrcAlpha = true;
        else if (EQUAL(pszArg, "-nosrcalpha"))
            psOptions->bDisableSrcAlpha = true;
        else if ((EQUAL(pszArg, "-of") || EQUAL(pszArg, "-f")) && nLeft >= 1)
        {
            psOptions->osFormat = papszArgv[++i];
            psOptions->bCreateOutput = true;
        }
        else if (EQUAL(pszArg, "-t_srs") && nLeft >= 1)
        {
            const char *pszSRS = papszArgv[++i];
            if (!CheckSRSDefinition(pszSRS))
                return nullptr;
            psOptions->aosTransformerOptions.SetNameValue("DST_SRS", pszSRS);
        }
        else if (EQUAL(pszArg, "-t_coord_epoch") && nLeft >= 1)
            psOptions->aosTransformerOptions.SetNameValue(
                "DST_COORDINATE_EPOCH", papszArgv[++i]);
        else if (EQUAL(pszArg, "-s_srs") && nLeft >= 1)
        {
            const char *pszSRS = papszArgv[++i];
            if (!CheckSRSDefinition(pszSRS))
                return nullptr;
            psOptions->aosTransformerOptions.SetNameValue("SRC_SRS", pszSRS);
        }
        else if (EQUAL(pszArg, "-s_coord_epoch") && nLeft >= 1)
            psOptions->aosTransformerOptions.SetNameValue(
                "SRC_COORDINATE_EPOCH", papszArgv[++i]);
        else if (EQUAL(pszArg, "-ct") && nLeft >= 1)
            psOptions->aosTransformerOptions.SetNameValue(
                "COORDINATE_OPERATION", papszArgv[++i]);
        else if (EQUAL(pszArg, "-order") && nLeft >= 1)
        {
            const char *pszMethod =
                psOptions->aosTransformerOptions.FetchNameValue("METHOD");
            if (pszMethod)
                QOXError(QE_Warning, QOXE_BadArgument,
                         "Warning: only one METHOD can be used. Method %s is "
                         "already defined",
                         pszMethod);
            psOptions->aosTransformerOptions.SetNameValue("MAX_GCP_ORDER",
                                                          papszArgv[++i]);
        }
        else if (EQUAL(pszArg, "-refine_gcps") && nLeft >= 1)
        {
            const char *pszTol = papszArgv[++i];
            psOptions->aosTransformerOptions.SetNameValue("REFINE_TOLERANCE",
                                                          pszTol);
            if (QOXAtof(pszTol) < 0)
            {
                QOXError(QE_Failure, QOXE_BadArgument,
                         "The tolerance for -refine_gcps may not be "
                         "negative.");
                return nullptr;
            }
            if (i < argc - 1 && atoi(papszArgv[i + 1]) >= 0 &&
                isdigit(static_cast<unsigned char>(papszArgv[i + 1][0])))
                psOptions->aosTransformerOptions.SetNameValue(
                    "REFINE_MINIMUM_GCPS", papszArgv[++i]);
            else
                psOptions->aosTransformerOptions.SetNameValue(
                    "REFINE_MINIMUM_GCPS", "-1");
        }
        else if (EQUAL(pszArg, "-tps"))
            psOptions->aosTransformerOptions.SetNameValue("METHOD",
                                                          "GCP_TPS");
        else if (EQUAL(pszArg, "-rpc"))
            psOptions->aosTransformerOptions.SetNameValue("METHOD", "RPC");
        else if (EQUAL(pszArg, "-geoloc"))
            psOptions->aosTransformerOptions.SetNameValue("METHOD",
                                                          "GEOLOC_ARRAY");
        else if (EQUAL(pszArg, "-to") && nLeft >= 1)
            psOptions->aosTransformerOptions.AddString(papszArgv[++i]);
        else if (EQUAL(pszArg, "-et") && nLeft >= 1)
        {
            psOptions->dfErrorThreshold = QOXAtofM(papszArgv[++i]);
            psOptions->aosWarpOptions.AddString(
                QOXSPrintf("ERROR_THRESHOLD=%.16g",
                           psOptions->dfErrorThreshold));
        }
        else if (EQUAL(pszArg, "-wm") && nLeft >= 1)
        {
            const double dfVal = QOXAtofM(papszArgv[++i]);
            psOptions->dfWarpMemoryLimit =
                dfVal < 10000 ? dfVal * 1024 * 1024 : dfVal;
        }
        else if (EQUAL(pszArg, "-srcnodata") && nLeft >= 1)
        {
            psOptions->osSrcNodata = papszArgv[++i];
            psOptions->bHasSrcNodata = true;
        }
        else if (EQUAL(pszArg, "-dstnodata") && nLeft >= 1)
        {
            psOptions->osDstNodata = papszArgv[++i];
            psOptions->bHasDstNodata = true;
        }
        else if (EQUAL(pszArg, "-tr") && nLeft >= 2)
        {
            psOptions->dfXRes = QOXAtofM(papszArgv[++i]);
            psOptions->dfYRes = std::abs(QOXAtofM(papszArgv[++i]));
            if (psOptions->dfXRes == 0 || psOptions->dfYRes == 0)
            {
                QOXError(QE_Failure, QOXE_BadArgument,
                         "Wrong value for -tr parameters.");
                return nullptr;
            }
            psOptions->bCreateOutput = true;
        }
        else if (EQUAL(pszArg, "-tap"))
            psOptions->bTargetAlignedPixels = true;
        else if (EQUAL(pszArg, "-ot") && nLeft >= 1)
        {
            const char *pszType = papszArgv[++i];
            psOptions->eOutputType = LookupDataType(pszType);
            if (psOptions->eOutputType == VDT_Unknown)
            {
                QOXError(QE_Failure, QOXE_BadArgument,
                         "Unknown output pixel type: %s.", pszType);
                return nullptr;
            }
            psOptions->bCreateOutput = true;
        }
        else if (EQUAL(pszArg, "-wt") && nLeft >= 1)
        {
            const char *pszType = papszArgv[++i];
            psOptions->eWorkingType = LookupDataType(pszType);
            if (psOptions->eWorkingType == VDT_Unknown)
            {
                QOXError(QE_Failure, QOXE_BadArgument,
                         "Unknown working pixel type: %s.", pszType);
                return nullptr;
            }
        }
        else if (EQUAL(pszArg, "-ts") && nLeft >= 2)
        {
            psOptions->nForcePixels = atoi(papszArgv[++i]);
            psOptions->nForceLines = atoi(papszArgv[++i]);
            psOptions->bCreateOutput = true;
        }
        else if (EQUAL(pszArg, "-te") && nLeft >= 4)
        {
            psOptions->dfMinX = QOXAtofM(papszArgv[++i]);
            psOptions->dfMinY = QOXAtofM(papszArgv[++i]);
            psOptions->dfMaxX = QOXAtofM(papszArgv[++i]);
            psOptions->dfMaxY = QOXAtofM(papszArgv[++i]);
            psOptions->bCreateOutput = true;
        }
        else if (EQUAL(pszArg, "-te_srs") && nLeft >= 1)
        {
            const char *pszSRS = papszArgv[++i];
            if (!CheckSRSDefinition(pszSRS))
                return nullptr;
            psOptions->osTE_SRS = pszSRS;
            psOptions->bHasTE_SRS = true;
            psOptions->bCreateOutput = true;
        }
        else if (pszArg[0] == '-' && pszArg[1] == 'r' &&
                 std::any_of(std::begin(kShortFlags), std::end(kShortFlags),
                             [pszArg](const ShortFlag &s)
                             { return EQUAL(pszArg, s.pszFlag); }))
        {
            for (const auto &s : kShortFlags)
                if (EQUAL(pszArg, s.pszFlag))
                    psOptions->eResampleAlg = s.eAlg;
        }
        else if (EQUAL(pszArg, "-r") && nLeft >= 1)
        {
            if (!ParseWarpResampling(papszArgv[++i], psOptions->eResampleAlg))
                return nullptr;
        }
        else if (EQUAL(pszArg, "-cutline") && nLeft >= 1)
            psOptions->osCutlineDSName = papszArgv[++i];
        else if (EQUAL(pszArg, "-cwhere") && nLeft >= 1)
            psOptions->osCWHERE = papszArgv[++i];
        else if (EQUAL(pszArg, "-cl") && nLeft >= 1)
            psOptions->osCLayer = papszArgv[++i];
        else if (EQUAL(pszArg, "-csql") && nLeft >= 1)
            psOptions->osCSQL = papszArgv[++i];
        else if (EQUAL(pszArg, "-cblend") && nLeft >= 1)
            psOptions->aosWarpOptions.SetNameValue("CUTLINE_BLEND_DIST",
                                                   papszArgv[++i]);
        else if (EQUAL(pszArg, "-crop_to_cutline"))
        {
            psOptions->bCropToCutline = true;
            psOptions->bCreateOutput = true;
        }
        else if (EQUAL(pszArg, "-overwrite"))
        {
            if (psOptionsForBinary)
                psOptionsForBinary->bOverwrite = TRUE;
        }
        else if (EQUAL(pszArg, "-nomd"))
        {
            psOptions->bCopyMetadata = false;
            psOptions->bCopyBandInfo = false;
        }
        else if (EQUAL(pszArg, "-cvmd") && nLeft >= 1)
            psOptions->osMDConflictValue = papszArgv[++i];
        else if (EQUAL(pszArg, "-setci"))
            psOptions->bSetColorInterpretation = true;
        else if (EQUAL(pszArg, "-oo") && nLeft >= 1)
        {
            ++i;
            if (psOptionsForBinary)
                psOptionsForBinary->papszOpenOptions = QSLAddString(
                    psOptionsForBinary->papszOpenOptions, papszArgv[i]);
        }
        else if (EQUAL(pszArg, "-doo") && nLeft >= 1)
        {
            ++i;
            if (psOptionsForBinary)
                psOptionsForBinary->papszDestOpenOptions = QSLAddString(
                    psOptionsForBinary->papszDestOpenOptions, papszArgv[i]);
        }
        else if (EQUAL(pszArg, "-ovr") && nLeft >= 1)
        {
            const char *pszOvLevel = papszArgv[++i];
            if (EQUAL(pszOvLevel, "AUTO"))
                psOptions->nOvLevel = -2;
            else if (STARTS_WITH_CI(pszOvLevel, "AUTO-") &&
                     QOXGetValueType(pszOvLevel + 5) == QOX_VT_INTEGER)
                psOptions->nOvLevel = -2 - atoi(pszOvLevel + 5);
            else if (EQUAL(pszOvLevel, "NONE"))
                psOptions->nOvLevel = -1;
            else if (QOXGetValueType(pszOvLevel) == QOX_VT_INTEGER)
                psOptions->nOvLevel = atoi(pszOvLevel);
            else
            {
                QOXError(QE_Failure, QOXE_BadArgument,
                         "Invalid value '%s' for -ov option", pszOvLevel);
                return nullptr;
            }
        }
        else if (EQUAL(pszArg, "-vshift"))
            psOptions->bVShift = true;
        else if (EQUAL(pszArg, "-novshiftgrid") || EQUAL(pszArg, "-novshift"))
            psOptions->bNoVShift = true;
        else if (EQUAL(pszArg, "-if") && nLeft >= 1)
        {
            const char *pszDriver = papszArgv[++i];
            if (psOptionsForBinary)
            {
                if (VOXAGetDriverByName(pszDriver) == nullptr)
                    QOXError(QE_Warning, QOXE_Generic,
                             "%s is not a recognized driver", pszDriver);
                psOptionsForBinary->papszAllowInputDrivers = QSLAddString(
                    psOptionsForBinary->papszAllowInputDrivers, pszDriver);
            }
        }
        else if (pszArg[0] == '-')
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Unknown option name '%s'", pszArg);
            return nullptr;
        }
        else if (psOptionsForBinary)
        {
            psOptionsForBinary->papszSrcFiles =
                QSLAddString(psOptionsForBinary->papszSrcFiles, pszArg);
        }
    }

    if (psOptions->bEnableSrcAlpha && psOptions->bDisableSrcAlpha)
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 "-srcalpha and -nosrcalpha cannot be used together");
        return nullptr;
    }

    if (psOptionsForBinary)
    {
        psOptionsForBinary->bCreateOutput = psOptions->bCreateOutput;
        const int nSrc = QSLCount(psOptionsForBinary->papszSrcFiles);
        if (nSrc >= 2)
        {
            VUQFree(psOptionsForBinary->pszDstFilename);
            psOptionsForBinary->pszDstFilename =
                psOptionsForBinary->papszSrcFiles[nSrc - 1];
            psOptionsForBinary->papszSrcFiles[nSrc - 1] = nullptr;
        }
    }
    return psOptions.release();
}

void VOXAWarpAppOptionsFree(VOXAWarpAppOptions *psOptions)
{
    delete psOptions;
}

void VOXAWarpAppOptionsSetProgress(VOXAWarpAppOptions *psOptions,
                                   VOXAProgressCallback pfnProgress,
                                   void *pProgressData)
{
    VALIDATE_POINTER0(psOptions, "VOXAWarpAppOptionsSetProgress");
    psOptions->pfnProgress = pfnProgress ? pfnProgress : VOXADummyProgress;
    psOptions->pProgressData = pProgressData;
    if (pfnProgress == VOXATermProgress)
        psOptions->bQuiet = false;
}

void VOXAWarpAppOptionsSetQuiet(VOXAWarpAppOptions *psOptions, int bQuiet)
{
    VALIDATE_POINTER0(psOptions, "VOXAWarpAppOptionsSetQuiet");
    psOptions->bQuiet = bQuiet != 0;
}

void VOXAWarpAppOptionsSetWarpOption(VOXAWarpAppOptions *psOptions,
                                     const char *pszKey, const char *pszValue)
{
    VALIDATE_POINTER0(psOptions, "VOXAWarpAppOptionsSetWarpOption");
    VALIDATE_POINTER0(pszKey, "VOXAWarpAppOptionsSetWarpOption");
    psOptions->aosWarpOptions.SetNameValue(pszKey, pszValue);
}

namespace
{

/************************************************************************/
/*                         ValidateWarpOptions()                        */
/************************************************************************/

bool ValidateWarpOptions(const char *pszDest, bool bDstExists, int nSrcCount,
                         VOXADatasetH *pahSrcDS,
                         VOXAWarpAppOptions *psOptions, bool &bVRT,
                         int *pbUsageError)
{
    if (bDstExists && psOptions->bCreateOutput)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "All options related to creation ignored in update mode");
        psOptions->bCreateOutput = false;
    }

    if ((psOptions->osFormat.empty() && pszDest != nullptr &&
         EQUAL(QOXGetExtension(pszDest), "VRT")) ||
        EQUAL(psOptions->osFormat.c_str(), "VRT"))
    {
        if (bDstExists)
        {
            QOXError(QE_Warning, QOXE_Unsupported,
                     "VRT output not compatible with existing dataset.");
            return false;
        }
        bVRT = true;
        if (nSrcCount > 1)
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "voxawarp -of VRT just takes into account the first "
                     "source dataset.\nIf all source datasets are in the "
                     "same projection, try making a mosaic of\nthem with "
                     "voxabuildvrt, and use the resulting VRT file as the "
                     "input of\nvoxawarp -of VRT.");
            // The output grid still covers every source; the run stops
            // after warping the first one.
        }
    }

    if ((psOptions->nForcePixels != 0 || psOptions->nForceLines != 0) &&
        (psOptions->dfXRes != 0 && psOptions->dfYRes != 0) &&
        !HasConsistentTargetGeometry(psOptions))
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 "-tr and -ts options cannot be used at the same time.");
        if (pbUsageError)
            *pbUsageError = TRUE;
        return false;
    }

    if (psOptions->bTargetAlignedPixels && psOptions->dfXRes == 0 &&
        psOptions->dfYRes == 0)
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 "-tap option cannot be used without using -tr.");
        if (pbUsageError)
            *pbUsageError = TRUE;
        return false;
    }

    const bool bHasTE = psOptions->dfMinX != 0 || psOptions->dfMinY != 0 ||
                        psOptions->dfMaxX != 0 || psOptions->dfMaxY != 0;
    if (!psOptions->bQuiet && bHasTE)
    {
        if (psOptions->dfMinX >= psOptions->dfMaxX)
            QOXError(QE_Warning, QOXE_Generic,
                     "-te values have minx >= maxx. This will result in a "
                     "horizontally flipped image.");
        if (psOptions->dfMinY >= psOptions->dfMaxY)
            QOXError(QE_Warning, QOXE_Generic,
                     "-te values have miny >= maxy. This will result in a "
                     "vertically flipped image.");
    }

    if (psOptions->dfErrorThreshold < 0)
    {
        psOptions->dfErrorThreshold =
            psOptions->aosTransformerOptions.FetchNameValue("RPC_DEM")
                ? 0.0
                : 0.125;
    }

    if (psOptions->bHasTE_SRS)
    {
        if (!bHasTE)
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "-te_srs ignored since -te is not specified.");
            return true;
        }
        ZEKSpatialReference oSRSIn;
        oSRSIn.SetFromUserInput(psOptions->osTE_SRS.c_str());
        oSRSIn.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
        ZEKSpatialReference oSRSDS;
        oSRSDS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
        bool bOK = false;
        const char *pszDST =
            psOptions->aosTransformerOptions.FetchNameValue("DST_SRS");
        const char *pszSRC =
            psOptions->aosTransformerOptions.FetchNameValue("SRC_SRS");
        if (pszDST)
            bOK = oSRSDS.SetFromUserInput(pszDST) == ZEKERR_NONE;
        else if (pszSRC)
            bOK = oSRSDS.SetFromUserInput(pszSRC) == ZEKERR_NONE;
        else if (nSrcCount > 0 && pahSrcDS[0] != nullptr)
        {
            const char *pszProj = VOXAGetProjectionRef(pahSrcDS[0]);
            if (pszProj && pszProj[0])
                bOK = oSRSDS.SetFromUserInput(pszProj) == ZEKERR_NONE;
        }
        if (!bOK)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "-te_srs ignored since none of -t_srs, -s_srs is "
                     "specified or the input dataset has no projection.");
            return false;
        }
        if (!oSRSIn.IsSame(&oSRSDS))
        {
            double dfWestLon = 0, dfSouthLat = 0, dfEastLon = 0,
                   dfNorthLat = 0;
            ZEKCoordinateTransformationOptions oCTOptions;
            if (VOXAGeographicExtentOfBox(
                    &oSRSIn, psOptions->dfMinX, psOptions->dfMinY,
                    psOptions->dfMaxX, psOptions->dfMaxY, &dfWestLon,
                    &dfSouthLat, &dfEastLon, &dfNorthLat))
                oCTOptions.SetAreaOfInterest(dfWestLon, dfSouthLat, dfEastLon,
                                             dfNorthLat);
            ZEKCoordinateTransformation *poCT =
                ZEKCreateCoordinateTransformation(&oSRSIn, &oSRSDS,
                                                  oCTOptions);
            bool bTransOK = poCT != nullptr &&
                            poCT->Transform(1, &psOptions->dfMinX,
                                            &psOptions->dfMinY) &&
                            poCT->Transform(1, &psOptions->dfMaxX,
                                            &psOptions->dfMaxY);
            ZEKCoordinateTransformation::DestroyCT(poCT);
            if (!bTransOK)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "-te_srs ignored since coordinate transformation "
                         "failed.");
                return false;
            }
        }
    }
    return true;
}

/************************************************************************/
/*                         Progress forwarding                          */
/************************************************************************/

struct Progress
{
    VOXAProgressCallback pfnExternalProgress = nullptr;
    void *pExternalProgressData = nullptr;
    int iSrc = 0;
    int nSrcCount = 0;
    VOXADatasetH *pahSrcDS = nullptr;
};

int ReportSourceProgress(Progress *psProgress, double dfComplete)
{
    const char *pszDesc =
        VOXAGetDescription(psProgress->pahSrcDS[psProgress->iSrc]);
    const std::string osMsg =
        QOXSPrintf("Processing %s [%d/%d]", pszDesc ? pszDesc : "",
                   psProgress->iSrc + 1, psProgress->nSrcCount);
    return psProgress->pfnExternalProgress(
        (psProgress->iSrc + dfComplete) / psProgress->nSrcCount,
        osMsg.c_str(), psProgress->pExternalProgressData);
}

int QOX_STDCALL WarpProgressForwarder(double dfComplete, const char *,
                                      void *pProgressArg)
{
    return ReportSourceProgress(static_cast<Progress *>(pProgressArg),
                                dfComplete);
}

/************************************************************************/
/*                           Vertical shift                             */
/************************************************************************/

bool IsSRS3D(const ZEKSpatialReference &oSRS)
{
    return oSRS.IsCompound() ||
           ((oSRS.IsProjected() || oSRS.IsGeographic()) &&
            oSRS.GetAxesCount() == 3);
}

bool BuildSRS(const char *pszText, ZEKSpatialReference &oSRS)
{
    if (pszText == nullptr || pszText[0] == '\0')
        return false;
    return oSRS.SetFromUserInput(pszText) == ZEKERR_NONE;
}

bool SetupVerticalShift(VOXADatasetH hWrkSrcDS,
                        const VOXAWarpAppOptions *psOptions,
                        VOXAWarpOptions *psWO)
{
    if (psOptions->bVShift)
        psWO->papszWarpOptions = QSLSetNameValue(
            psWO->papszWarpOptions, "APPLY_VERTICAL_SHIFT", "YES");

    ZEKSpatialReference oSrcSRS;
    bool bSrcSRS = false;
    const char *pszSrcSRS =
        psOptions->aosTransformerOptions.FetchNameValue("SRC_SRS");
    if (pszSrcSRS)
        bSrcSRS = BuildSRS(pszSrcSRS, oSrcSRS);
    else if (auto hSRS = VOXAGetSpatialRef(hWrkSrcDS))
    {
        oSrcSRS = *ZEKSpatialReference::FromHandle(hSRS);
        bSrcSRS = true;
    }
    ZEKSpatialReference oDstSRS;
    const bool bDstSRS = BuildSRS(
        psOptions->aosTransformerOptions.FetchNameValue("DST_SRS"), oDstSRS);
    const bool bSrc3D = bSrcSRS && IsSRS3D(oSrcSRS);
    const bool bDst3D = bDstSRS && IsSRS3D(oDstSRS);

    if ((psOptions->bVShift || VOXAGetRasterCount(hWrkSrcDS) == 1) &&
        (bSrc3D || bDst3D))
    {
        psWO->papszWarpOptions = QSLSetNameValue(
            psWO->papszWarpOptions, "APPLY_VERTICAL_SHIFT", "YES");
        if (QSLFetchNameValue(psWO->papszWarpOptions,
                              "MULT_FACTOR_VERTICAL_SHIFT") == nullptr)
        {
            auto AxisFactor = [](const ZEKSpatialReference &oSRS)
            {
                double dfFactor = 1.0;
                oSRS.GetAxis(nullptr, 2, nullptr, &dfFactor);
                return dfFactor;
            };
            double dfSrcFactor = bSrc3D ? AxisFactor(oSrcSRS) : 1.0;
            const char *pszUnit =
                VOXAGetRasterUnitType(VOXAGetRasterBand(hWrkSrcDS, 1));
            if (pszUnit && pszUnit[0])
            {
                if (EQUAL(pszUnit, "m") || EQUAL(pszUnit, "meter") ||
                    EQUAL(pszUnit, "metre"))
                    dfSrcFactor = 1.0;
                else if (EQUAL(pszUnit, "ft") || EQUAL(pszUnit, "foot"))
                    dfSrcFactor = 0.3048;
                else
                    QOXError(QE_Warning, QOXE_Generic, "Unknown units=%s",
                             pszUnit);
            }
            const double dfDstFactor = bDst3D ? AxisFactor(oDstSRS) : 1.0;
            if (dfSrcFactor > 0 && dfDstFactor > 0)
                psWO->papszWarpOptions = QSLSetNameValue(
                    psWO->papszWarpOptions, "MULT_FACTOR_VERTICAL_SHIFT",
                    QOXSPrintf("%.18g", dfSrcFactor / dfDstFactor));
        }
        return true;
    }
    return psOptions->bVShift;
}

/************************************************************************/
/*                       RPC output window restriction                  */
/************************************************************************/

void RestrictOutputWindowForRPC(VOXADatasetH hSrcDS, VOXADatasetH hDstDS,
                                void *hTransformArg,
                                const VOXAWarpOptions *psWO,
                                const VOXAWarpAppOptions *psOptions,
                                int &nXOff, int &nYOff, int &nXSize,
                                int &nYSize)
{
    if (!QOXFetchBool(psWO->papszWarpOptions, "SKIP_NOSOURCE", false))
        return;
    if (VOXAGetMetadata(hSrcDS, "RPC") == nullptr)
        return;
    if (!EQUAL(psOptions->aosTransformerOptions.FetchNameValueDef("METHOD",
                                                                  "RPC"),
               "RPC"))
        return;
    if (!QOXTestBool(
            QOXGetConfigOption("RESTRICT_OUTPUT_DATASET_UPDATE", "YES")))
        return;

    double adfGT[6] = {0};
    int nPixels = 0, nLines = 0;
    double adfExtent[4] = {0};
    if (VOXASuggestedWarpOutput2(hSrcDS, VOXAGenImgProjTransform,
                                 hTransformArg, adfGT, &nPixels, &nLines,
                                 adfExtent, 0) != QE_None)
        return;
    for (double dfVal : adfExtent)
        if (!(std::abs(dfVal) < 1073741823.5))
            return;
    const int nDstX = VOXAGetRasterXSize(hDstDS);
    const int nDstY = VOXAGetRasterYSize(hDstDS);
    nXOff = std::max(nXOff, static_cast<int>(std::floor(adfExtent[0])) - 5);
    nYOff = std::max(nYOff, static_cast<int>(std::floor(adfExtent[1])) - 5);
    nXSize = std::min(static_cast<int>(std::ceil(adfExtent[2])) - nXOff + 5,
                      nXSize - nXOff);
    nYSize = std::min(static_cast<int>(std::ceil(adfExtent[3])) - nYOff + 5,
                      nYSize - nYOff);
    if (nXOff != 0 || nYOff != 0 || nXSize != nDstX || nYSize != nDstY)
        QOXDebug("WARP", "Restricting warping to output dataset window "
                         "%d,%d,%dx%d",
                 nXOff, nYOff, nXSize, nYSize);
}

/************************************************************************/
/*                            Overview choice                           */
/************************************************************************/

// The dataset actually read for this source: an overview-level view, or
// the source itself with one more reference. Release it after use.
VOXADatasetH ChooseWorkingSource(VOXADatasetH hSrcDS, VOXADatasetH hDstDS,
                                 void *hTransformArg, bool bKnownGeometry,
                                 const VOXAWarpAppOptions *psOptions)
{
    VOXADataset *poSrcDS = VOXADataset::FromHandle(hSrcDS);
    VOXADataset *poWrk = nullptr;
    const int nOvLevel = psOptions->nOvLevel;
    VOXARasterBand *poBand1 = poSrcDS->GetRasterBand(1);
    const int nOvCount = poBand1 ? poBand1->GetOverviewCount() : 0;

    if (nOvLevel < -1 && nOvCount > 0)
    {
        double dfRatio = 0;
        if (bKnownGeometry)
        {
            const int nW = VOXAGetRasterXSize(hDstDS);
            const int nH = VOXAGetRasterYSize(hDstDS);
            std::vector<double> adfX(100), adfY(100), adfZ(100, 0.0);
            std::vector<int> abSuccess(100, 0);
            for (int j = 0; j < 10; ++j)
                for (int i = 0; i < 10; ++i)
                {
                    adfX[j * 10 + i] = static_cast<double>(i) * nW / 9;
                    adfY[j * 10 + i] = static_cast<double>(j) * nH / 9;
                }
            if (VOXAGenImgProjTransform(hTransformArg, TRUE, 100, adfX.data(),
                                        adfY.data(), adfZ.data(),
                                        abSuccess.data()))
            {
                double dfMin = std::numeric_limits<double>::infinity();
                double dfMax = -dfMin;
                for (int k = 0; k < 100; ++k)
                {
                    if (!abSuccess[k])
                        continue;
                    dfMin = std::min(dfMin, adfX[k]);
                    dfMax = std::max(dfMax, adfX[k]);
                }
                if (dfMax > dfMin && nW > 0)
                    dfRatio = (dfMax - dfMin) / nW;
            }
        }
        else
        {
            double adfGT[6] = {0};
            int nPixels = 0, nLines = 0;
            if (VOXASuggestedWarpOutput(hSrcDS, VOXAGenImgProjTransform,
                                        hTransformArg, adfGT, &nPixels,
                                        &nLines) == QE_None &&
                adfGT[1] != 0)
                dfRatio = 1.0 / adfGT[1];
        }

        if (dfRatio > 1.0)
        {
            const int nSrcX = poSrcDS->GetRasterXSize();
            auto Ratio = [&](int L) -> double
            {
                if (L < 0)
                    return 1.0;
                VOXARasterBand *poOvr = poBand1->GetOverview(L);
                if (poOvr == nullptr || poOvr->GetXSize() == 0)
                    return 1.0;
                return static_cast<double>(nSrcX) / poOvr->GetXSize();
            };
            int L = -1;
            for (; L < nOvCount - 1; ++L)
            {
                const double r0 = Ratio(L);
                const double r1 = Ratio(L + 1);
                if ((r0 < dfRatio && dfRatio < r1) ||
                    std::abs(r0 - dfRatio) < 0.1)
                    break;
            }
            const int nLevel = L + nOvLevel + 2;
            if (nLevel >= 0)
            {
                QOXDebug("WARP", "Selecting overview level %d for %s", nLevel,
                         poSrcDS->GetDescription());
                poWrk = VOXAOpenOverviewLevelDataset(poSrcDS, nLevel, false);
            }
        }
    }
    else if (nOvLevel >= 0)
    {
        poWrk = VOXAOpenOverviewLevelDataset(poSrcDS, nOvLevel, true);
        if (poWrk != nullptr)
        {
            QOXDebug("WARP", "Selecting overview level %d for %s", nOvLevel,
                     poSrcDS->GetDescription());
        }
        else
        {
            if (!psOptions->bQuiet)
                QOXError(QE_Warning, QOXE_Generic,
                         "cannot get overview level %d for dataset %s. "
                         "Defaulting to level %d",
                         nOvLevel, poSrcDS->GetDescription(), nOvCount - 1);
            if (nOvCount >= 1)
                poWrk = VOXAOpenOverviewLevelDataset(poSrcDS, nOvCount - 1,
                                                     false);
        }
    }

    if (poWrk == nullptr)
    {
        poSrcDS->Reference();
        poWrk = poSrcDS;
    }
    return VOXADataset::ToHandle(poWrk);
}

}  // namespace

/************************************************************************/
/*                           WarpIntoDataset()                          */
/************************************************************************/

VOXADatasetH WarpIntoDataset(const char *pszDest, VOXADatasetH hDstDS,
                             int nSrcCount, VOXADatasetH *pahSrcDS,
                             VOXAWarpAppOptions *psOptions, int *pbUsageError)
{
    QOXErrorReset();
    if (pszDest == nullptr)
    {
        if (hDstDS == nullptr)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "pszDest == NULL && hDstDS == NULL");
            if (pbUsageError)
                *pbUsageError = TRUE;
            return nullptr;
        }
        pszDest = VOXAGetDescription(hDstDS);
    }
    const std::string osDest(pszDest ? pszDest : "");
    pszDest = osDest.c_str();

    const bool bDstFromCaller = hDstDS != nullptr;
    if (bDstFromCaller)
        VOXAReferenceDataset(hDstDS);
    // Releases the destination on early exits.
    auto FailDst = [&hDstDS]() -> VOXADatasetH
    {
        if (hDstDS != nullptr)
            VOXAReleaseDataset(hDstDS);
        return nullptr;
    };

    if (psOptions->bNoVShift)
        psOptions->aosTransformerOptions.SetNameValue("STRIP_VERT_CS", "YES");
    else if (nSrcCount > 0)
    {
        ZEKSpatialReference oSrcSRS;
        bool bSrcSRS = false;
        const char *pszSrcSRS =
            psOptions->aosTransformerOptions.FetchNameValue("SRC_SRS");
        if (pszSrcSRS)
            bSrcSRS = BuildSRS(pszSrcSRS, oSrcSRS);
        else if (auto hSRS = VOXAGetSpatialRef(pahSrcDS[0]))
        {
            oSrcSRS = *ZEKSpatialReference::FromHandle(hSRS);
            bSrcSRS = true;
        }
        ZEKSpatialReference oDstSRS;
        const bool bDstSRS = BuildSRS(
            psOptions->aosTransformerOptions.FetchNameValue("DST_SRS"),
            oDstSRS);
        if (psOptions->bVShift ||
            (VOXAGetRasterCount(pahSrcDS[0]) == 1 &&
             ((bSrcSRS && IsSRS3D(oSrcSRS)) || (bDstSRS && IsSRS3D(oDstSRS)))))
            psOptions->aosTransformerOptions.SetNameValue("PROMOTE_TO_3D",
                                                          "YES");
    }

    bool bVRT = false;
    if (!ValidateWarpOptions(pszDest, bDstFromCaller, nSrcCount, pahSrcDS,
                             psOptions, bVRT, pbUsageError))
        return FailDst();

    ZEKGeometryH hCutline = nullptr;
    if (!psOptions->osCutlineDSName.empty())
    {
        if (LoadCutline(psOptions->osCutlineDSName, psOptions->osCLayer,
                        psOptions->osCWHERE, psOptions->osCSQL,
                        &hCutline) != QE_None)
            return FailDst();
    }
    struct CutlineHolder
    {
        ZEKGeometryH &h;
        ~CutlineHolder()
        {
            if (h)
                ZEK_G_DestroyGeometry(h);
        }
    } oCutlineHolder{hCutline};

    if (psOptions->bCropToCutline && hCutline != nullptr)
    {
        if (CropExtentToCutline(hCutline, psOptions->aosTransformerOptions,
                                psOptions->aosWarpOptions, nSrcCount,
                                pahSrcDS, psOptions->dfMinX,
                                psOptions->dfMinY, psOptions->dfMaxX,
                                psOptions->dfMaxY, psOptions) != QE_None)
            return FailDst();
    }

    if (const char *pszNT =
            psOptions->aosWarpOptions.FetchNameValue("NUM_THREADS"))
        psOptions->aosTransformerOptions.SetNameValue("NUM_THREADS", pszNT);
    const bool bInitDestSetByUser =
        psOptions->aosWarpOptions.FetchNameValue("INIT_DEST") != nullptr;

    const bool bKnownGeometry =
        bDstFromCaller ||
        ((psOptions->dfMinX != 0 || psOptions->dfMinY != 0 ||
          psOptions->dfMaxX != 0 || psOptions->dfMaxY != 0) &&
         ((psOptions->nForcePixels != 0 && psOptions->nForceLines != 0) ||
          (psOptions->dfXRes != 0 && psOptions->dfYRes != 0)));

    void *hUniqueTransformArg = nullptr;
    if (bDstFromCaller)
    {
        if (psOptions->aosWarpOptions.FetchNameValue("SKIP_NOSOURCE") ==
            nullptr)
        {
            QOXDebug("VOXAWARP", "Defining SKIP_NOSOURCE=YES");
            psOptions->aosWarpOptions.SetNameValue("SKIP_NOSOURCE", "YES");
        }
    }
    else
    {
        if (nSrcCount == 1 && !psOptions->bDisableSrcAlpha)
        {
            const int nBands = VOXAGetRasterCount(pahSrcDS[0]);
            if (nBands > 0 &&
                VOXAGetRasterColorInterpretation(VOXAGetRasterBand(
                    pahSrcDS[0], nBands)) == VCI_AlphaBand)
            {
                psOptions->bEnableSrcAlpha = true;
                psOptions->bEnableDstAlpha = true;
                if (!psOptions->bQuiet)
                    printf("Using band %d of source image as alpha.\n",
                           nBands);
            }
        }

        hDstDS = CreateWarpedOutput(
            nSrcCount, pahSrcDS, pszDest, psOptions->osFormat.c_str(),
            psOptions->aosTransformerOptions.List(),
            psOptions->aosCreateOptions.List(), psOptions->eOutputType,
            &hUniqueTransformArg, psOptions->bSetColorInterpretation,
            psOptions);
        if (hDstDS == nullptr)
        {
            if (hUniqueTransformArg)
                VOXADestroyTransformer(hUniqueTransformArg);
            return nullptr;
        }
        psOptions->bCreateOutput = true;
        if (!bInitDestSetByUser)
            psOptions->aosWarpOptions.SetNameValue(
                "INIT_DEST", psOptions->bHasDstNodata ? "NO_DATA" : "0");
    }

    bool bEnableDstAlpha = psOptions->bEnableDstAlpha;
    {
        const int nDstBands = VOXAGetRasterCount(hDstDS);
        if (!bEnableDstAlpha && nDstBands > 0 &&
            VOXAGetRasterColorInterpretation(VOXAGetRasterBand(
                hDstDS, nDstBands)) == VCI_AlphaBand &&
            !psOptions->bDisableSrcAlpha)
        {
            if (!psOptions->bQuiet)
                printf("Using band %d of destination image as alpha.\n",
                       nDstBands);
            bEnableDstAlpha = true;
        }
    }

    Progress oProgress;
    oProgress.pfnExternalProgress = psOptions->pfnProgress;
    oProgress.pExternalProgressData = psOptions->pProgressData;
    oProgress.nSrcCount = nSrcCount;
    oProgress.pahSrcDS = pahSrcDS;

    bool bHasGotErr = false;
    for (int iSrc = 0; iSrc < nSrcCount; ++iSrc)
    {
        VOXADatasetH hSrcDS = pahSrcDS[iSrc];
        oProgress.iSrc = iSrc;
        ReportSourceProgress(&oProgress, 0.0);

        const int nSrcBands = VOXAGetRasterCount(hSrcDS);
        if (nSrcBands == 0)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Input file %s has no raster bands.",
                     VOXAGetDescription(hSrcDS));
            if (hUniqueTransformArg)
                VOXADestroyTransformer(hUniqueTransformArg);
            return FailDst();
        }

        bool bEnableSrcAlpha = psOptions->bEnableSrcAlpha;
        if (!bEnableSrcAlpha && !psOptions->bDisableSrcAlpha &&
            VOXAGetRasterColorInterpretation(VOXAGetRasterBand(
                hSrcDS, nSrcBands)) == VCI_AlphaBand)
        {
            bEnableSrcAlpha = true;
            if (!psOptions->bQuiet)
                printf("Using band %d of source image as alpha.\n",
                       nSrcBands);
        }

        CopyWarpMetadata(iSrc, hSrcDS, hDstDS, psOptions, bEnableDstAlpha);

        if (psOptions->eResampleAlg != VRA_NearestNeighbour &&
            psOptions->eResampleAlg != VRA_Mode &&
            VOXAGetRasterColorTable(VOXAGetRasterBand(hSrcDS, 1)) != nullptr &&
            !psOptions->bQuiet)
            QOXError(QE_Warning, QOXE_Generic,
                     "Input file %s has a color table, which will likely "
                     "lead to bad results when using a resampling method "
                     "other than nearest neighbour or mode. Converting the "
                     "dataset prior to 24/32 bit is advised.",
                     VOXAGetDescription(hSrcDS));

        if (iSrc == 0 &&
            psOptions->aosWarpOptions.FetchNameValue("SOURCE_EXTRA") ==
                nullptr &&
            VOXAGetMetadata(hSrcDS, "RPC") != nullptr &&
            EQUAL(psOptions->aosTransformerOptions.FetchNameValueDef("METHOD",
                                                                     "RPC"),
                  "RPC"))
            psOptions->aosWarpOptions.SetNameValue("SOURCE_EXTRA", "5");

        void *hTransformArg = hUniqueTransformArg;
        hUniqueTransformArg = nullptr;
        if (hTransformArg == nullptr)
            hTransformArg = VOXACreateGenImgProjTransformer2(
                hSrcDS, hDstDS, psOptions->aosTransformerOptions.List());
        if (hTransformArg == nullptr)
            return FailDst();

        VOXADatasetH hWrkSrcDS = ChooseWorkingSource(
            hSrcDS, hDstDS, hTransformArg, bKnownGeometry, psOptions);

        if (iSrc == 1)
        {
            if (psOptions->bCreateOutput)
            {
                const int iIdx =
                    psOptions->aosWarpOptions.FindName("INIT_DEST");
                if (iIdx >= 0)
                    psOptions->aosWarpOptions.Assign(
                        QSLRemoveStrings(
                            psOptions->aosWarpOptions.StealList(), iIdx, 1,
                            nullptr),
                        TRUE);
            }
            if (psOptions->aosWarpOptions.FetchNameValue("SKIP_NOSOURCE") ==
                nullptr)
            {
                QOXDebug("VOXAWARP", "Defining SKIP_NOSOURCE=YES");
                psOptions->aosWarpOptions.SetNameValue("SKIP_NOSOURCE", "YES");
            }
        }

        VOXAWarpOptions *psWO = VOXACreateWarpOptions();
        psWO->papszWarpOptions = QSLDuplicate(psOptions->aosWarpOptions.List());
        psWO->eWorkingDataType = psOptions->eWorkingType;
        psWO->eResampleAlg = psOptions->eResampleAlg;
        psWO->hSrcDS = hWrkSrcDS;
        psWO->hDstDS = hDstDS;
        if (!bVRT)
        {
            if (psOptions->pfnProgress == VOXADummyProgress)
            {
                psWO->pfnProgress = VOXADummyProgress;
                psWO->pProgressArg = nullptr;
            }
            else
            {
                psWO->pfnProgress = WarpProgressForwarder;
                psWO->pProgressArg = &oProgress;
            }
        }
        if (psOptions->dfWarpMemoryLimit != 0.0)
            psWO->dfWarpMemoryLimit = psOptions->dfWarpMemoryLimit;

        auto CleanupSource = [&]()
        {
            if (hTransformArg)
                VOXADestroyTransformer(hTransformArg);
            hTransformArg = nullptr;
            VOXADestroyWarpOptions(psWO);
            VOXAReleaseDataset(hWrkSrcDS);
        };

        const int nWrkBands = VOXAGetRasterCount(hWrkSrcDS);
        psWO->nBandCount = nWrkBands - (bEnableSrcAlpha ? 1 : 0);
        const int nNeeded = psWO->nBandCount + (bEnableDstAlpha ? 1 : 0);
        if (VOXAGetRasterCount(hDstDS) < nNeeded)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Destination dataset has %d bands, but at least %d are "
                     "needed",
                     VOXAGetRasterCount(hDstDS), nNeeded);
            CleanupSource();
            return FailDst();
        }
        psWO->panSrcBands =
            static_cast<int *>(QOXMalloc(psWO->nBandCount * sizeof(int)));
        psWO->panDstBands =
            static_cast<int *>(QOXMalloc(psWO->nBandCount * sizeof(int)));
        for (int i = 0; i < psWO->nBandCount; ++i)
        {
            psWO->panSrcBands[i] = i + 1;
            psWO->panDstBands[i] = i + 1;
        }
        if (bEnableSrcAlpha)
            psWO->nSrcAlphaBand = nWrkBands;
        if (bEnableDstAlpha)
            psWO->nDstAlphaBand = VOXAGetRasterCount(hDstDS);

        SetupWarpNoData(pszDest, iSrc, hSrcDS, hWrkSrcDS, hDstDS, psWO,
                        psOptions, bEnableDstAlpha, bInitDestSetByUser);
        SetupSkipNoSource(iSrc, hDstDS, psWO, psOptions);

        int nXOff = 0, nYOff = 0;
        int nXSize = VOXAGetRasterXSize(hDstDS);
        int nYSize = VOXAGetRasterYSize(hDstDS);
        RestrictOutputWindowForRPC(hSrcDS, hDstDS, hTransformArg, psWO,
                                   psOptions, nXOff, nYOff, nXSize, nYSize);

        if (hWrkSrcDS != hSrcDS)
        {
            VOXADestroyTransformer(hTransformArg);
            hTransformArg = VOXACreateGenImgProjTransformer2(
                hWrkSrcDS, hDstDS, psOptions->aosTransformerOptions.List());
            if (hTransformArg == nullptr)
            {
                CleanupSource();
                return FailDst();
            }
        }

        bool bUseApprox = true;
        if (!psOptions->bNoVShift &&
            SetupVerticalShift(hWrkSrcDS, psOptions, psWO))
            bUseApprox = false;
        psWO->pfnTransformer = VOXAGenImgProjTransform;
        psWO->pTransformerArg = hTransformArg;
        if (bUseApprox && psOptions->dfErrorThreshold != 0.0)
        {
            void *hApprox = VOXACreateApproxTransformer(
                VOXAGenImgProjTransform, hTransformArg,
                psOptions->dfErrorThreshold);
            VOXAApproxTransformerOwnsSubtransformer(hApprox, TRUE);
            hTransformArg = hApprox;
            psWO->pfnTransformer = VOXAApproxTransform;
            psWO->pTransformerArg = hApprox;
        }

        if (hCutline != nullptr &&
            TransformCutlineToSourcePixels(hCutline, hWrkSrcDS, psWO,
                                           psOptions->aosTransformerOptions) !=
                QE_None)
        {
            CleanupSource();
            return FailDst();
        }

        if (bVRT)
        {
            VOXASetMetadataItem(hDstDS, "SrcOvrLevel",
                                QOXSPrintf("%d", psOptions->nOvLevel),
                                nullptr);
            const QOXErr eErr = VOXAInitializeWarpedVRT(hDstDS, psWO);
            VOXADestroyWarpOptions(psWO);
            VOXAReleaseDataset(hWrkSrcDS);
            if (eErr != QE_None)
            {
                if (hTransformArg)
                    VOXADestroyTransformer(hTransformArg);
                return FailDst();
            }
            if (!osDest.empty())
            {
                const bool bWasFailureBefore =
                    QOXGetLastErrorType() == QE_Failure;
                VOXAFlushCache(hDstDS);
                if (!bWasFailureBefore &&
                    QOXGetLastErrorType() == QE_Failure)
                    return FailDst();
            }
            ReportSourceProgress(&oProgress, 1.0);
            return hDstDS;
        }

        VOXAWarpOperation oWO;
        if (oWO.Initialize(psWO) == QE_None)
        {
            QOXErr eErr;
            if (psOptions->bMulti)
                eErr = oWO.ChunkAndWarpMulti(nXOff, nYOff, nXSize, nYSize);
            else
                eErr = oWO.ChunkAndWarpImage(nXOff, nYOff, nXSize, nYSize);
            if (eErr != QE_None)
                bHasGotErr = true;
        }
        else
        {
            bHasGotErr = true;
        }
        CleanupSource();
    }

    const bool bWasFailureBefore = QOXGetLastErrorType() == QE_Failure;
    VOXAFlushCache(hDstDS);
    if (!bWasFailureBefore && QOXGetLastErrorType() == QE_Failure)
        bHasGotErr = true;

    if (bHasGotErr || bDstFromCaller)
        VOXAReleaseDataset(hDstDS);
    return bHasGotErr ? nullptr : hDstDS;
}

/************************************************************************/
/*                               VOXAWarp()                             */
/************************************************************************/

VOXADatasetH VOXAWarp(const char *pszDest, VOXADatasetH hDstDS, int nSrcCount,
                      VOXADatasetH *pahSrcDS,
                      const VOXAWarpAppOptions *psOptionsIn, int *pbUsageError)
{
    if (nSrcCount > 0 && pahSrcDS == nullptr)
        return nullptr;
    for (int i = 0; i < nSrcCount; ++i)
        if (pahSrcDS[i] == nullptr)
            return nullptr;

    try
    {
        auto psOptions = std::make_unique<VOXAWarpAppOptions>(
            psOptionsIn ? *psOptionsIn : VOXAWarpAppOptions());

        if (hDstDS == nullptr)
        {
            if (psOptions->osFormat.empty())
            {
                const QOXString osFormat =
                    GetOutputDriverForRaster(pszDest ? pszDest : "");
                if (osFormat.empty())
                    return nullptr;
                psOptions->osFormat = osFormat.c_str();
            }
            VOXADriverH hDriver =
                VOXAGetDriverByName(psOptions->osFormat.c_str());
            if (hDriver != nullptr &&
                VOXAGetMetadataItem(hDriver, VOXA_DCAP_CREATE, nullptr) ==
                    nullptr &&
                VOXAGetMetadataItem(hDriver, VOXA_DCAP_CREATECOPY, nullptr) !=
                    nullptr)
            {
                return WarpThroughCreateCopy(pszDest, hDriver, nSrcCount,
                                             pahSrcDS, psOptions.get(),
                                             pbUsageError);
            }
        }
        return WarpIntoDataset(pszDest, hDstDS, nSrcCount, pahSrcDS,
                               psOptions.get(), pbUsageError);
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_Generic, "%s", e.what());
        return nullptr;
    }
}
