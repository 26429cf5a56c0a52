/*
 * voxa_utils.h: the utilities as library calls.
 *
 * Each utility takes a command-line style argument vector, parsed once into
 * an opaque options record that serves any number of calls, and returns a
 * new dataset owned by the caller (or null after reporting the reason).
 */
#ifndef VOXA_UTILS_H_INCLUDED
#define VOXA_UTILS_H_INCLUDED

#include "qox_port.h"
#include "voxa.h"

QOX_C_START

/* ---- Raster translate and raster information ---- */

/** Options of VOXAInfo(), made by VOXAInfoOptionsNew(). */
typedef struct VOXAInfoOptions VOXAInfoOptions;

/** What only a command-line front end of the information utility needs;
 * owned by the caller, filled by VOXAInfoOptionsNew(), never read by
 * VOXAInfo(). Start from a zeroed record; free the members with VUQFree
 * and QSLDestroy. */
typedef struct VOXAInfoFrontEndOptions
{
    char *pszFilename;
    char **papszOpenOptions;
    int nSubdataset;
    char **papszAllowInputDrivers;
} VOXAInfoFrontEndOptions;

/** A new options record from a null-terminated argument vector (null for
 * the defaults), or null after reporting the reason. The caller frees it
 * with VOXAInfoOptionsFree. */
VOXAInfoOptions QOX_DLL *VOXAInfoOptionsNew(char **papszArgv,
                                            VOXAInfoFrontEndOptions *psFrontEnd);
void QOX_DLL VOXAInfoOptionsFree(VOXAInfoOptions *psOptions);
/** The report of hDataset as text or JSON; the caller frees it with
 * VUQFree. Null for a null dataset. */
char QOX_DLL *VOXAInfo(VOXADatasetH hDataset, const VOXAInfoOptions *psOptions);

/** Options of VOXATranslate(), made by VOXATranslateOptionsNew(). */
typedef struct VOXATranslateOptions VOXATranslateOptions;

/** What only a command-line front end of the translate utility needs;
 * owned by the caller, filled by VOXATranslateOptionsNew(), never read by
 * VOXATranslate(). Start from a zeroed record; free the members with
 * VUQFree and QSLDestroy. */
typedef struct VOXATranslateFrontEndOptions
{
    char *pszSource;
    char *pszDest;
    int bQuiet;
    int bCopySubDatasets;
    char **papszOpenOptions;
    char *pszFormat;
    char **papszAllowInputDrivers;
} VOXATranslateFrontEndOptions;

/** A new options record from a null-terminated argument vector (null for
 * the defaults), or null after reporting the reason. The caller frees it
 * with VOXATranslateOptionsFree. */
VOXATranslateOptions QOX_DLL *
VOXATranslateOptionsNew(char **papszArgv,
                        VOXATranslateFrontEndOptions *psFrontEnd);
void QOX_DLL VOXATranslateOptionsFree(VOXATranslateOptions *psOptions);
/** Stores the progress function and its data; VOXATermProgress also turns
 * the quiet flag off. */
void QOX_DLL VOXATranslateOptionsSetProgress(VOXATranslateOptions *psOptions,
                                             VOXAProgressCallback pfnProgress,
                                             void *pProgressData);
/** Copies hSrcDataset into pszDestFilename as the options say. Returns a
 * new dataset, owned by the caller (VOXAClose), or null after reporting the
 * reason; *pbUsageError, when given, tells whether the options themselves
 * were at fault. */
VOXADatasetH QOX_DLL VOXATranslate(const char *pszDestFilename,
                                   VOXADatasetH hSrcDataset,
                                   const VOXATranslateOptions *psOptions,
                                   int *pbUsageError);

/* ---- Warp and build virtual raster ---- */

/** Options of VOXAWarp, made by VOXAWarpAppOptionsNew. */
typedef struct VOXAWarpAppOptions VOXAWarpAppOptions;

/** What only a command-line front end needs; owned by the caller, the
 * parser only appends to it. Free the lists with QSLDestroy and the name
 * with VUQFree. */
typedef struct VOXAWarpAppFrontEndOptions
{
    char **papszSrcFiles;
    char *pszDstFilename;
    int bQuiet;
    char **papszOpenOptions;
    char **papszDestOpenOptions;
    char **papszCreateOptions;
    int bOverwrite;
    int bCreateOutput;
    char **papszAllowInputDrivers;
} VOXAWarpAppFrontEndOptions;

/** A new record (the caller frees it with VOXAWarpAppOptionsFree), or null
 * after reporting the reason. A null argument vector gives the defaults. */
VOXAWarpAppOptions QOX_DLL *
VOXAWarpAppOptionsNew(char **papszArgv,
                      VOXAWarpAppFrontEndOptions *psOptionsForBinary);
void QOX_DLL VOXAWarpAppOptionsFree(VOXAWarpAppOptions *psOptions);
void QOX_DLL VOXAWarpAppOptionsSetProgress(VOXAWarpAppOptions *psOptions,
                                           VOXAProgressCallback pfnProgress,
                                           void *pProgressData);
void QOX_DLL VOXAWarpAppOptionsSetQuiet(VOXAWarpAppOptions *psOptions,
                                        int bQuiet);
void QOX_DLL VOXAWarpAppOptionsSetWarpOption(VOXAWarpAppOptions *psOptions,
                                             const char *pszKey,
                                             const char *pszValue);

/** Warps the sources into hDstDS or into a new dataset named pszDest. A
 * new dataset is owned by the caller (close it with VOXAClose); hDstDS is
 * returned as given. Null after reporting the reason. */
VOXADatasetH QOX_DLL VOXAWarp(const char *pszDest, VOXADatasetH hDstDS,
                              int nSrcCount, VOXADatasetH *pahSrcDS,
                              const VOXAWarpAppOptions *psOptions,
                              int *pbUsageError);

/** Options of VOXABuildVRT, made by VOXABuildVRTOptionsNew. */
typedef struct VOXABuildVRTOptions VOXABuildVRTOptions;

/** What only a command-line front end needs; owned by the caller. Free the
 * list with QSLDestroy and the name with VUQFree. */
typedef struct VOXABuildVRTFrontEndOptions
{
    int nSrcFiles;
    char **papszSrcFiles;
    char *pszDstFilename;
    int bQuiet;
    int bOverwrite;
} VOXABuildVRTFrontEndOptions;

/** A new record (the caller frees it with VOXABuildVRTOptionsFree), or
 * null after reporting the reason. */
VOXABuildVRTOptions QOX_DLL *
VOXABuildVRTOptionsNew(char **papszArgv,
                       VOXABuildVRTFrontEndOptions *psOptionsForBinary);
void QOX_DLL VOXABuildVRTOptionsFree(VOXABuildVRTOptions *psOptions);
void QOX_DLL VOXABuildVRTOptionsSetProgress(VOXABuildVRTOptions *psOptions,
                                            VOXAProgressCallback pfnProgress,
                                            void *pProgressData);

/** A new virtual raster over the sources (open datasets, which stay the
 * caller's and must outlive the result, or names, which win when both are
 * given). Ownership passes to the caller (VOXAClose). Null after reporting
 * the reason. */
VOXADatasetH QOX_DLL VOXABuildVRT(const char *pszDest, int nSrcCount,
                                  VOXADatasetH *pahSrcDS,
                                  const char *const *papszSrcDSNames,
                                  const VOXABuildVRTOptions *psOptions,
                                  int *pbUsageError);

/* ---- Elevation processing, rasterize, grid and near-black ---- */

/** Options of VOXADEMProcessing, made by VOXADEMProcessingOptionsNew. */
typedef struct VOXADEMProcessingOptions VOXADEMProcessingOptions;

/** What only a command-line front end of the elevation utility needs;
 * owned by the caller, filled by VOXADEMProcessingOptionsNew, never read by
 * VOXADEMProcessing. Start from a zeroed record; free the names with
 * VUQFree. */
typedef struct VOXADEMProcessingFrontEndOptions
{
    char *pszProcessing;
    char *pszSrcFilename;
    char *pszColorFilename;
    char *pszDstFilename;
    int bQuiet;
} VOXADEMProcessingFrontEndOptions;

/** A new options record from a null-terminated argument vector (null for
 * the defaults), or null after reporting the reason. With a front-end
 * record the first argument is the processing mode. The caller frees it
 * with VOXADEMProcessingOptionsFree. */
VOXADEMProcessingOptions QOX_DLL *
VOXADEMProcessingOptionsNew(char **papszArgv,
                            VOXADEMProcessingFrontEndOptions *psFrontEnd);
void QOX_DLL VOXADEMProcessingOptionsFree(VOXADEMProcessingOptions *psOptions);
void QOX_DLL VOXADEMProcessingOptionsSetProgress(
    VOXADEMProcessingOptions *psOptions, VOXAProgressCallback pfnProgress,
    void *pProgressData);
/** Derives pszProcessing ("hillshade", "slope", "aspect", "color-relief",
 * "TRI", "TPI", "roughness") from one band of hSrcDataset into pszDest.
 * Returns a new dataset owned by the caller (VOXAClose), or null after
 * reporting the reason; *pbUsageError, when given, is set when the
 * arguments themselves were at fault. */
VOXADatasetH QOX_DLL VOXADEMProcessing(const char *pszDest,
                                       VOXADatasetH hSrcDataset,
                                       const char *pszProcessing,
                                       const char *pszColorFilename,
                                       const VOXADEMProcessingOptions *psOptions,
                                       int *pbUsageError);

/** Options of VOXARasterize, made by VOXARasterizeOptionsNew. */
typedef struct VOXARasterizeOptions VOXARasterizeOptions;

/** What only a command-line front end of the rasterize utility needs;
 * owned by the caller, filled by VOXARasterizeOptionsNew. Start from a
 * zeroed record; free the names with VUQFree. */
typedef struct VOXARasterizeFrontEndOptions
{
    char *pszSource;
    char *pszDest;
    int bQuiet;
    char *pszFormat;
    int bCreateOutput;
} VOXARasterizeFrontEndOptions;

/** A new options record (null vector: the defaults, burning 255), or null
 * after reporting the reason. The caller frees it with
 * VOXARasterizeOptionsFree. */
VOXARasterizeOptions QOX_DLL *
VOXARasterizeOptionsNew(char **papszArgv,
                        VOXARasterizeFrontEndOptions *psFrontEnd);
void QOX_DLL VOXARasterizeOptionsFree(VOXARasterizeOptions *psOptions);
void QOX_DLL VOXARasterizeOptionsSetProgress(VOXARasterizeOptions *psOptions,
                                             VOXAProgressCallback pfnProgress,
                                             void *pProgressData);
/** Burns the geometries of hSrcDataset's layers into hDstDS (updated in
 * place and returned) or into a new dataset pszDest (owned by the caller,
 * VOXAClose). Null after reporting the reason; *pbUsageError, when given,
 * is set when the arguments themselves were at fault. */
VOXADatasetH QOX_DLL VOXARasterize(const char *pszDest, VOXADatasetH hDstDS,
                                   VOXADatasetH hSrcDataset,
                                   const VOXARasterizeOptions *psOptions,
                                   int *pbUsageError);

/** Options of VOXAGrid, made by VOXAGridOptionsNew. */
typedef struct VOXAGridOptions VOXAGridOptions;

/** What only a command-line front end of the grid utility needs; owned by
 * the caller, filled by VOXAGridOptionsNew. Start from a zeroed record;
 * free the names with VUQFree. */
typedef struct VOXAGridFrontEndOptions
{
    char *pszSource;
    char *pszDest;
    int bQuiet;
    char *pszFormat;
} VOXAGridFrontEndOptions;

/** A new options record, or null after reporting the reason. The caller
 * frees it with VOXAGridOptionsFree. */
VOXAGridOptions QOX_DLL *VOXAGridOptionsNew(char **papszArgv,
                                            VOXAGridFrontEndOptions *psFrontEnd);
void QOX_DLL VOXAGridOptionsFree(VOXAGridOptions *psOptions);
/** Stores the progress function and its data; VOXATermProgress also turns
 * the quiet flag off. */
void QOX_DLL VOXAGridOptionsSetProgress(VOXAGridOptions *psOptions,
                                        VOXAProgressCallback pfnProgress,
                                        void *pProgressData);
/** Interpolates the points of hSrcDataset's layers onto a new raster
 * pszDest, one band per layer. Ownership of the result passes to the
 * caller (VOXAClose); null after reporting the reason. */
VOXADatasetH QOX_DLL VOXAGrid(const char *pszDest, VOXADatasetH hSrcDataset,
                              const VOXAGridOptions *psOptions,
                              int *pbUsageError);

/** Options of VOXANearblack, made by VOXANearblackOptionsNew. */
typedef struct VOXANearblackOptions VOXANearblackOptions;

/** What only a command-line front end of the near-black utility needs;
 * owned by the caller, filled by VOXANearblackOptionsNew. Start from a
 * zeroed record; free the names with VUQFree. */
typedef struct VOXANearblackFrontEndOptions
{
    char *pszInFile;
    char *pszOutFile;
    int bQuiet;
} VOXANearblackFrontEndOptions;

/** A new options record, or null after reporting the reason. The caller
 * frees it with VOXANearblackOptionsFree. */
VOXANearblackOptions QOX_DLL *
VOXANearblackOptionsNew(char **papszArgv,
                        VOXANearblackFrontEndOptions *psFrontEnd);
void QOX_DLL VOXANearblackOptionsFree(VOXANearblackOptions *psOptions);
void QOX_DLL VOXANearblackOptionsSetProgress(VOXANearblackOptions *psOptions,
                                             VOXAProgressCallback pfnProgress,
                                             void *pProgressData);
/** Sets the collar of hSrcDataset to the fill value into hDstDS (updated
 * and returned, still the caller's) or into a new dataset pszDest (owned by
 * the caller, VOXAClose). Null after reporting the reason. */
VOXADatasetH QOX_DLL VOXANearblack(const char *pszDest, VOXADatasetH hDstDS,
                                   VOXADatasetH hSrcDataset,
                                   const VOXANearblackOptions *psOptions,
                                   int *pbUsageError);

QOX_C_END

#endif /* VOXA_UTILS_H_INCLUDED */
