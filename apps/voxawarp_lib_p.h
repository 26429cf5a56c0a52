/*
 * voxawarp_lib_p.h: the warp utility's options record and the steps its
 * source files share (the options and the run live in voxawarp_lib.cpp,
 * nodata and metadata in voxawarp_lib_nodata.cpp, output creation and
 * cutlines in voxawarp_lib_create.cpp).
 */
#ifndef VOXAWARP_LIB_P_H_INCLUDED
#define VOXAWARP_LIB_P_H_INCLUDED

#include "qox_string.h"
#include "voxa_priv.h"
#include "voxa_utils.h"
#include "voxawarper.h"
#include "zek_geometry.h"

#include <string>

struct VOXAWarpAppOptions
{
    double dfMinX = 0;
    double dfMinY = 0;
    double dfMaxX = 0;
    double dfMaxY = 0;
    std::string osTE_SRS{};
    bool bHasTE_SRS = false;
    double dfXRes = 0;
    double dfYRes = 0;
    bool bTargetAlignedPixels = false;
    int nForcePixels = 0;
    int nForceLines = 0;
    bool bQuiet = true;
    VOXAProgressCallback pfnProgress = VOXADummyProgress;
    void *pProgressData = nullptr;
    bool bEnableDstAlpha = false;
    bool bEnableSrcAlpha = false;
    bool bDisableSrcAlpha = false;
    std::string osFormat{};
    bool bCreateOutput = false;
    QOXStringList aosWarpOptions{};
    double dfErrorThreshold = -1;
    double dfWarpMemoryLimit = 0;
    QOXStringList aosCreateOptions{};
    VOXADataType eOutputType = VDT_Unknown;
    VOXADataType eWorkingType = VDT_Unknown;
    VOXAWarpResampling eResampleAlg = VRA_NearestNeighbour;
    std::string osSrcNodata{};
    bool bHasSrcNodata = false;
    std::string osDstNodata{};
    bool bHasDstNodata = false;
    bool bMulti = false;
    QOXStringList aosTransformerOptions{};
    std::string osCutlineDSName{};
    std::string osCLayer{};
    std::string osCWHERE{};
    std::string osCSQL{};
    bool bCropToCutline = false;
    bool bCopyMetadata = true;
    bool bCopyBandInfo = true;
    std::string osMDConflictValue = "*";
    bool bSetColorInterpretation = false;
    int nOvLevel = -2;
    bool bVShift = false;
    bool bNoVShift = false;
};

/* Whether the options give a target extent, size and resolution that
 * agree with each other. */
bool HasConsistentTargetGeometry(const VOXAWarpAppOptions *psOptions);

/* False after reporting a method name that is not in the table. */
bool ParseWarpResampling(const char *pszName, VOXAWarpResampling &eAlg);

/* SRS text naming the coordinate system of the source (possibly empty). */
std::string GetSourceSRSDefinition(VOXADatasetH hSrcDS,
                                   QSLConstList papszTO);

/* Internal entry of the warp run (options not null, owned by the run). */
VOXADatasetH WarpIntoDataset(const char *pszDest, VOXADatasetH hDstDS,
                             int nSrcCount, VOXADatasetH *pahSrcDS,
                             VOXAWarpAppOptions *psOptions,
                             int *pbUsageError);

VOXADatasetH CreateWarpedOutput(int nSrcCount, VOXADatasetH *pahSrcDS,
                                const char *pszFilename, const char *pszFormat,
                                char **papszTO, QSLConstList papszCreateOptions,
                                VOXADataType eDT, void **phTransformArg,
                                bool bSetColorInterpretation,
                                VOXAWarpAppOptions *psOptions);

VOXADatasetH WarpThroughCreateCopy(const char *pszDest,
                                   VOXADriverH hDriver, int nSrcCount,
                                   VOXADatasetH *pahSrcDS,
                                   VOXAWarpAppOptions *psOptions,
                                   int *pbUsageError);

bool CanMosaicWithBuildVRT(int nSrcCount, VOXADatasetH *pahSrcDS);

/* ---- Nodata and metadata (voxawarp_lib_nodata.cpp) ---- */

void RemoveConflictingMetadata(VOXAMajorObjectH hObj, QSLConstList papszSrcMD,
                               const char *pszValueConflict);
void CopyWarpMetadata(int iSrc, VOXADatasetH hSrcDS, VOXADatasetH hDstDS,
                      const VOXAWarpAppOptions *psOptions,
                      bool bEnableDstAlpha);
void SetupWarpNoData(const char *pszDest, int iSrc, VOXADatasetH hSrcDS,
                     VOXADatasetH hWrkSrcDS, VOXADatasetH hDstDS,
                     VOXAWarpOptions *psWO,
                     const VOXAWarpAppOptions *psOptions,
                     bool bEnableDstAlpha, bool bInitDestSetByUser);
void SetupSkipNoSource(int iSrc, VOXADatasetH hDstDS, VOXAWarpOptions *psWO,
                       const VOXAWarpAppOptions *psOptions);

/* ---- Cutlines ---- */

QOXErr LoadCutline(const std::string &osCutlineDSName,
                   const std::string &osCLayer, const std::string &osCWHERE,
                   const std::string &osCSQL, ZEKGeometryH *phCutlineRet);
bool IsValidCutlineGeometry(const ZEKGeometry *poGeom, bool bReport);
void RemoveZeroWidthSlivers(ZEKGeometry *poGeom);
double GetMaximumSegmentLength(const ZEKGeometry *poGeom);
double GetAverageSegmentLength(const ZEKGeometry *poGeom);
QOXErr CropExtentToCutline(ZEKGeometryH hCutline, QSLConstList papszTO,
                           QSLConstList papszWarpOptions, int nSrcCount,
                           VOXADatasetH *pahSrcDS, double &dfMinX,
                           double &dfMinY, double &dfMaxX, double &dfMaxY,
                           const VOXAWarpAppOptions *psOptions);
QOXErr TransformCutlineToSourcePixels(ZEKGeometryH hCutline,
                                      VOXADatasetH hSrcDS,
                                      VOXAWarpOptions *psWO,
                                      QSLConstList papszTO);

#endif /* VOXAWARP_LIB_P_H_INCLUDED */
