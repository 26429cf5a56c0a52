/*
 * voxa.h: the flat interface of datasets, drivers and the driver registry,
 * and the types shared by the raster half (data types, access modes, colour
 * and palette interpretations, raster I/O arguments, ground control points,
 * open flags and the names of driver metadata items).
 *
 * Usable from C. Handles are the addresses of the C++ objects declared in
 * voxa_priv.h. Every function checks its handle arguments first, reporting
 * "Pointer '%s' is NULL in '%s'.\n" and returning a neutral value, and never
 * lets a C++ exception escape.
 */
#ifndef VOXA_H_INCLUDED
#define VOXA_H_INCLUDED

#include "qox_port.h"
#include "qox_error.h"
#include "qox_progress.h"
#include "qox_string.h"
#include "zek_srs_api.h"

/* ------------------------------------------------------------------------ */
/*      Basic types                                                         */
/* ------------------------------------------------------------------------ */

/** Pixel data type. */
typedef enum
{
    VDT_Unknown = 0,
    VDT_Byte = 1,
    VDT_UInt16 = 2,
    VDT_Int16 = 3,
    VDT_UInt32 = 4,
    VDT_Int32 = 5,
    VDT_Float32 = 6,
    VDT_Float64 = 7,
    VDT_CInt16 = 8,
    VDT_CInt32 = 9,
    VDT_CFloat32 = 10,
    VDT_CFloat64 = 11,
    VDT_UInt64 = 12,
    VDT_Int64 = 13,
    VDT_TypeCount = 14
} VOXADataType;

/** Access mode of a dataset or band. */
typedef enum
{
    VA_ReadOnly = 0,
    VA_Update = 1
} VOXAAccess;

/** Direction of a raster transfer. */
typedef enum
{
    VF_Read = 0,
    VF_Write = 1
} VOXARWFlag;

/** Colour interpretation of a band. */
typedef enum
{
    VCI_Undefined = 0,
    VCI_GrayIndex = 1,
    VCI_PaletteIndex = 2,
    VCI_RedBand = 3,
    VCI_GreenBand = 4,
    VCI_BlueBand = 5,
    VCI_AlphaBand = 6,
    VCI_HueBand = 7,
    VCI_SaturationBand = 8,
    VCI_LightnessBand = 9,
    VCI_CyanBand = 10,
    VCI_MagentaBand = 11,
    VCI_YellowBand = 12,
    VCI_BlackBand = 13,
    VCI_YCbCr_YBand = 14,
    VCI_YCbCr_CbBand = 15,
    VCI_YCbCr_CrBand = 16,
    VCI_Max = 16
} VOXAColorInterp;

/** Interpretation of the entries of a colour table. */
typedef enum
{
    VPI_Gray = 0,
    VPI_RGB = 1,
    VPI_CMYK = 2,
    VPI_HLS = 3
} VOXAPaletteInterp;

/** State of an asynchronous read. */
typedef enum
{
    VARIO_PENDING = 0,
    VARIO_UPDATE = 1,
    VARIO_ERROR = 2,
    VARIO_COMPLETE = 3,
    VARIO_TypeCount = 4
} VOXAAsyncStatusType;

/** Resampling of raster I/O when the buffer and window sizes differ. */
typedef enum
{
    VRIO_NearestNeighbour = 0,
    VRIO_Bilinear = 1,
    VRIO_Cubic = 2,
    VRIO_CubicSpline = 3,
    VRIO_Lanczos = 4,
    VRIO_Average = 5,
    VRIO_Mode = 6,
    VRIO_Gauss = 7,
    /* 8 to 13 are not assigned. */
    VRIO_RMS = 14
} VOXARIOResampleAlg;

#define RASTERIO_EXTRA_ARG_CURRENT_VERSION 1

/** Extra arguments of raster I/O; start from INIT_RASTERIO_EXTRA_ARG. */
typedef struct
{
    int nVersion;
    VOXARIOResampleAlg eResampling;
    VOXAProgressCallback pfnProgressFunc;
    void *pProgressArg;
    int bFloatWindowValid;
    double dfWinXOff;
    double dfWinYOff;
    double dfWinXSize;
    double dfWinYSize;
} VOXARasterIOExtraArg;

#define INIT_RASTERIO_EXTRA_ARG(s)                                            \
    do                                                                        \
    {                                                                         \
        (s).nVersion = RASTERIO_EXTRA_ARG_CURRENT_VERSION;                    \
        (s).eResampling = VRIO_NearestNeighbour;                              \
        (s).pfnProgressFunc = QOX_NULLPTR;                                    \
        (s).pProgressArg = QOX_NULLPTR;                                       \
        (s).bFloatWindowValid = FALSE;                                        \
        (s).dfWinXOff = 0.0;                                                  \
        (s).dfWinYOff = 0.0;                                                  \
        (s).dfWinXSize = 0.0;                                                 \
        (s).dfWinYSize = 0.0;                                                 \
    } while (0)

/** One ground control point. The strings are owned by the record. */
typedef struct
{
    char *pszId;
    char *pszInfo;
    double dfGCPPixel;
    double dfGCPLine;
    double dfGCPX;
    double dfGCPY;
    double dfGCPZ;
} VOXA_GCP;

/* ---- multidimensional [md1] ---- */

/** Class of the element type of a multidimensional array or attribute. */
typedef enum
{
    VEC_Numeric = 0,  /* the raw value of a VOXADataType */
    VEC_String = 1,   /* a pointer to a null-terminated string */
    VEC_Compound = 2  /* a record of named components */
} VOXAExtendedDataTypeClass;

/** Subtype of a string element type. */
typedef enum
{
    VES_None = 0,
    VES_JSON = 1 /* the string holds a JSON document */
} VOXAExtendedDataTypeSubType;

/* ---- end of multidimensional [md1] ---- */

/* Opaque handles. */
typedef void *VOXAMajorObjectH;
typedef void *VOXADatasetH;
typedef void *VOXARasterBandH;
typedef void *VOXADriverH;
typedef void *VOXAAsyncReaderH;

/* ------------------------------------------------------------------------ */
/*      Open flags                                                          */
/* ------------------------------------------------------------------------ */

#define VOXA_OF_READONLY 0x00
#define VOXA_OF_UPDATE 0x01
/** Kind bits: with none of them set, raster, vector and network model are
 * all accepted. */
#define VOXA_OF_ALL 0x00
#define VOXA_OF_RASTER 0x02
#define VOXA_OF_VECTOR 0x04
#define VOXA_OF_GNM 0x08
#define VOXA_OF_MULTIDIM_RASTER 0x10
#define VOXA_OF_KIND_MASK 0x1E
#define VOXA_OF_SHARED 0x20
#define VOXA_OF_VERBOSE_ERROR 0x40
#define VOXA_OF_INTERNAL 0x80
/* Block-cache hints, passed through to the raster band. */
#define VOXA_OF_DEFAULT_BLOCK_ACCESS 0
#define VOXA_OF_ARRAY_BLOCK_ACCESS 0x100
#define VOXA_OF_HASHSET_BLOCK_ACCESS 0x200
#define VOXA_OF_BLOCK_ACCESS_MASK 0x300

/* ------------------------------------------------------------------------ */
/*      Names of driver metadata items (default domain)                     */
/* ------------------------------------------------------------------------ */

#define VOXA_DMD_LONGNAME "DMD_LONGNAME"
#define VOXA_DMD_HELPTOPIC "DMD_HELPTOPIC"
#define VOXA_DMD_EXTENSION "DMD_EXTENSION"
#define VOXA_DMD_EXTENSIONS "DMD_EXTENSIONS"
#define VOXA_DMD_CONNECTION_PREFIX "DMD_CONNECTION_PREFIX"
#define VOXA_DMD_CREATIONOPTIONLIST "DMD_CREATIONOPTIONLIST"
#define VOXA_DMD_MULTIDIM_DATASET_CREATIONOPTIONLIST                          \
    "DMD_MULTIDIM_DATASET_CREATIONOPTIONLIST"
#define VOXA_DMD_OPENOPTIONLIST "DMD_OPENOPTIONLIST"
#define VOXA_DS_LAYER_CREATIONOPTIONLIST "DS_LAYER_CREATIONOPTIONLIST"

#define VOXA_DCAP_OPEN "DCAP_OPEN"
#define VOXA_DCAP_CREATE "DCAP_CREATE"
#define VOXA_DCAP_CREATE_MULTIDIMENSIONAL "DCAP_CREATE_MULTIDIMENSIONAL"
#define VOXA_DCAP_CREATECOPY "DCAP_CREATECOPY"
#define VOXA_DCAP_VIRTUALIO "DCAP_VIRTUALIO"
#define VOXA_DCAP_RASTER "DCAP_RASTER"
#define VOXA_DCAP_VECTOR "DCAP_VECTOR"
#define VOXA_DCAP_GNM "DCAP_GNM"
#define VOXA_DCAP_MULTIDIM_RASTER "DCAP_MULTIDIM_RASTER"

/* Major-object flag bits. */
#define MO_VALID 0x0001
#define MO_IGNORE_UNIMPLEMENTED 0x0002
#define MO_MD_DIRTY 0x0010
#define MO_PAM_CLASS 0x0020

/* ------------------------------------------------------------------------ */
/*      Raster bands: mask flags, coverage status, handles                  */
/* ------------------------------------------------------------------------ */

/* Where a band's mask comes from (VOXAGetMaskFlags). Mask bands are 8-bit,
 * 255 for a valid pixel and 0 for an invalid one. */
#define VMF_ALL_VALID 0x01
#define VMF_PER_DATASET 0x02
#define VMF_ALPHA 0x04
#define VMF_NODATA 0x08

/* Bits of the answer of VOXAGetDataCoverageStatus. */
#define VOXA_DATA_COVERAGE_STATUS_UNIMPLEMENTED 0x01
#define VOXA_DATA_COVERAGE_STATUS_DATA 0x02
#define VOXA_DATA_COVERAGE_STATUS_EMPTY 0x04

typedef void *VOXAColorTableH;
typedef void *VOXARasterAttributeTableH;
#ifndef QOX_VIRTUALMEM_TYPEDEF_DEFINED
#define QOX_VIRTUALMEM_TYPEDEF_DEFINED
typedef struct QOXVirtualMem QOXVirtualMem;
#endif

QOX_C_START

/* ------------------------------------------------------------------------ */
/*      Data types and interpretation names                                 */
/* ------------------------------------------------------------------------ */

int QOX_DLL QOX_STDCALL VOXAGetDataTypeSize(VOXADataType eDataType);
int QOX_DLL QOX_STDCALL VOXAGetDataTypeSizeBits(VOXADataType eDataType);
int QOX_DLL QOX_STDCALL VOXAGetDataTypeSizeBytes(VOXADataType eDataType);
int QOX_DLL QOX_STDCALL VOXADataTypeIsComplex(VOXADataType eDataType);
int QOX_DLL QOX_STDCALL VOXADataTypeIsFloating(VOXADataType eDataType);
int QOX_DLL QOX_STDCALL VOXADataTypeIsInteger(VOXADataType eDataType);
int QOX_DLL QOX_STDCALL VOXADataTypeIsSigned(VOXADataType eDataType);
VOXADataType QOX_DLL QOX_STDCALL
VOXAGetNonComplexDataType(VOXADataType eDataType);
/** Static text, or null for a code outside the enumeration. */
const char QOX_DLL *QOX_STDCALL VOXAGetDataTypeName(VOXADataType eDataType);
VOXADataType QOX_DLL QOX_STDCALL VOXAGetDataTypeByName(const char *pszName);
VOXADataType QOX_DLL QOX_STDCALL VOXAFindDataType(int nBits, int bSigned,
                                                  int bFloating,
                                                  int bComplex);
VOXADataType QOX_DLL QOX_STDCALL VOXAFindDataTypeForValue(double dValue,
                                                          int bComplex);
VOXADataType QOX_DLL QOX_STDCALL VOXADataTypeUnion(VOXADataType eType1,
                                                   VOXADataType eType2);
VOXADataType QOX_DLL QOX_STDCALL VOXADataTypeUnionWithValue(
    VOXADataType eDT, double dValue, int bComplex);
int QOX_DLL QOX_STDCALL VOXADataTypeIsConversionLossy(VOXADataType eTypeFrom,
                                                      VOXADataType eTypeTo);
/** The value clamped and rounded to fit the type; the flags (either may
 * be null) tell whether it was clamped or rounded. */
double QOX_DLL QOX_STDCALL VOXAAdjustValueToDataType(VOXADataType eDT,
                                                     double dfValue,
                                                     int *pbClamped,
                                                     int *pbRounded);

/** Static texts. */
const char QOX_DLL *QOX_STDCALL
VOXAGetColorInterpretationName(VOXAColorInterp eInterp);
VOXAColorInterp QOX_DLL QOX_STDCALL
VOXAGetColorInterpretationByName(const char *pszName);
const char QOX_DLL *QOX_STDCALL
VOXAGetPaletteInterpretationName(VOXAPaletteInterp eInterp);
/** Static text, or null for an unknown state. */
const char QOX_DLL *QOX_STDCALL
VOXAGetAsyncStatusTypeName(VOXAAsyncStatusType eAsyncStatusType);
VOXAAsyncStatusType QOX_DLL QOX_STDCALL
VOXAGetAsyncStatusTypeByName(const char *pszName);

/* ------------------------------------------------------------------------ */
/*      Major objects: description and metadata                             */
/* ------------------------------------------------------------------------ */

/** Owned by the object, valid until its description changes. */
const char QOX_DLL *QOX_STDCALL VOXAGetDescription(VOXAMajorObjectH hObject);
void QOX_DLL QOX_STDCALL VOXASetDescription(VOXAMajorObjectH hObject,
                                            const char *pszNewDesc);
/** The caller frees it with QSLDestroy. */
char QOX_DLL **QOX_STDCALL VOXAGetMetadataDomainList(VOXAMajorObjectH hObject);
/** Owned by the object, valid until that domain changes. */
char QOX_DLL **QOX_STDCALL VOXAGetMetadata(VOXAMajorObjectH hObject,
                                           const char *pszDomain);
QOXErr QOX_DLL QOX_STDCALL VOXASetMetadata(VOXAMajorObjectH hObject,
                                           QSLConstList papszMD,
                                           const char *pszDomain);
/** Owned by the object, valid until that domain changes. */
const char QOX_DLL *QOX_STDCALL VOXAGetMetadataItem(VOXAMajorObjectH hObject,
                                                    const char *pszName,
                                                    const char *pszDomain);
QOXErr QOX_DLL QOX_STDCALL VOXASetMetadataItem(VOXAMajorObjectH hObject,
                                               const char *pszName,
                                               const char *pszValue,
                                               const char *pszDomain);

/* ------------------------------------------------------------------------ */
/*      Opening and closing                                                 */
/* ------------------------------------------------------------------------ */

/** Ownership passes to the caller, who ends it with VOXAClose (a shared
 * dataset found again comes with one more reference). */
VOXADatasetH QOX_DLL QOX_STDCALL VOXAOpenEx(
    const char *pszFilename, unsigned int nOpenFlags,
    const char *const *papszAllowedDrivers,
    const char *const *papszOpenOptions, const char *const *papszSiblingFiles);
VOXADatasetH QOX_DLL QOX_STDCALL VOXAOpen(const char *pszFilename,
                                          VOXAAccess eAccess);
VOXADatasetH QOX_DLL QOX_STDCALL VOXAOpenShared(const char *pszFilename,
                                                VOXAAccess eAccess);
void QOX_DLL QOX_STDCALL VOXAClose(VOXADatasetH hDS);
int QOX_DLL QOX_STDCALL VOXAReferenceDataset(VOXADatasetH hDataset);
int QOX_DLL QOX_STDCALL VOXADereferenceDataset(VOXADatasetH hDataset);
int QOX_DLL QOX_STDCALL VOXAReleaseDataset(VOXADatasetH hDataset);
/** The array is owned by the library and overwritten by the next call. */
void QOX_DLL QOX_STDCALL VOXAGetOpenDatasets(VOXADatasetH **ppahDSList,
                                             int *pnCount);
int QOX_DLL QOX_STDCALL VOXADumpOpenDatasets(FILE *fp);

/** The id that shared datasets of the calling thread are keyed by. */
int64_t QOX_DLL VOXAGetThreadResponsiblePID(void);
void QOX_DLL VOXASetThreadResponsiblePID(int64_t nPID);

/* ------------------------------------------------------------------------ */
/*      Datasets                                                            */
/* ------------------------------------------------------------------------ */

int QOX_DLL QOX_STDCALL VOXAGetRasterXSize(VOXADatasetH hDataset);
int QOX_DLL QOX_STDCALL VOXAGetRasterYSize(VOXADatasetH hDataset);
int QOX_DLL QOX_STDCALL VOXAGetRasterCount(VOXADatasetH hDS);
/** Owned by the dataset. */
VOXARasterBandH QOX_DLL QOX_STDCALL VOXAGetRasterBand(VOXADatasetH hDS,
                                                      int nBandId);
QOXErr QOX_DLL QOX_STDCALL VOXAAddBand(VOXADatasetH hDataset,
                                       VOXADataType eType,
                                       QSLConstList papszOptions);
int QOX_DLL QOX_STDCALL VOXAGetAccess(VOXADatasetH hDS);
VOXADriverH QOX_DLL QOX_STDCALL VOXAGetDatasetDriver(VOXADatasetH hDataset);
/** The caller frees it with QSLDestroy. */
char QOX_DLL **QOX_STDCALL VOXAGetFileList(VOXADatasetH hDS);
QOXErr QOX_DLL QOX_STDCALL VOXAGetGeoTransform(VOXADatasetH hDS,
                                               double *padfTransform);
QOXErr QOX_DLL QOX_STDCALL VOXASetGeoTransform(VOXADatasetH hDS,
                                               double *padfTransform);
/** Owned by the dataset. */
ZEKSpatialReferenceH QOX_DLL QOX_STDCALL VOXAGetSpatialRef(VOXADatasetH hDS);
QOXErr QOX_DLL QOX_STDCALL VOXASetSpatialRef(VOXADatasetH hDS,
                                             ZEKSpatialReferenceH hSRS);
/** Owned by the dataset, valid until the next call with another result. */
const char QOX_DLL *QOX_STDCALL VOXAGetProjectionRef(VOXADatasetH hDS);
QOXErr QOX_DLL QOX_STDCALL VOXASetProjection(VOXADatasetH hDS,
                                             const char *pszProjection);
int QOX_DLL QOX_STDCALL VOXAGetGCPCount(VOXADatasetH hDS);
/** Owned by the dataset. */
const VOXA_GCP QOX_DLL *QOX_STDCALL VOXAGetGCPs(VOXADatasetH hDS);
ZEKSpatialReferenceH QOX_DLL QOX_STDCALL
VOXAGetGCPSpatialRef(VOXADatasetH hDS);
const char QOX_DLL *QOX_STDCALL VOXAGetGCPProjection(VOXADatasetH hDS);
QOXErr QOX_DLL QOX_STDCALL VOXASetGCPs(VOXADatasetH hDS, int nGCPCount,
                                       const VOXA_GCP *pasGCPList,
                                       const char *pszGCPProjection);
QOXErr QOX_DLL QOX_STDCALL VOXASetGCPs2(VOXADatasetH hDS, int nGCPCount,
                                        const VOXA_GCP *pasGCPList,
                                        ZEKSpatialReferenceH hSRS);
void QOX_DLL *QOX_STDCALL VOXAGetInternalHandle(VOXADatasetH hDS,
                                                const char *pszRequest);
QOXErr QOX_DLL QOX_STDCALL VOXABuildOverviews(
    VOXADatasetH hDataset, const char *pszResampling, int nOverviews,
    const int *panOverviewList, int nListBands, const int *panBandList,
    VOXAProgressCallback pfnProgress, void *pProgressData);
QOXErr QOX_DLL QOX_STDCALL VOXACreateDatasetMaskBand(VOXADatasetH hDS,
                                                     int nFlags);
VOXAAsyncReaderH QOX_DLL QOX_STDCALL VOXABeginAsyncReader(
    VOXADatasetH hDS, int nXOff, int nYOff, int nXSize, int nYSize,
    void *pBuf, int nBufXSize, int nBufYSize, VOXADataType eBufType,
    int nBandCount, int *panBandMap, int nPixelSpace, int nLineSpace,
    int nBandSpace, QSLConstList papszOptions);
void QOX_DLL QOX_STDCALL VOXAEndAsyncReader(VOXADatasetH hDS,
                                            VOXAAsyncReaderH hAsyncReaderH);
void QOX_DLL QOX_STDCALL VOXADatasetClearStatistics(VOXADatasetH hDS);

/* ------------------------------------------------------------------------ */
/*      Drivers                                                             */
/* ------------------------------------------------------------------------ */

/** Ownership passes to the caller until the driver is registered. */
VOXADriverH QOX_DLL QOX_STDCALL VOXACreateDriver(void);
void QOX_DLL QOX_STDCALL VOXADestroyDriver(VOXADriverH hDriver);
VOXADatasetH QOX_DLL QOX_STDCALL VOXACreate(VOXADriverH hDriver,
                                            const char *pszFilename,
                                            int nXSize, int nYSize,
                                            int nBands, VOXADataType eBandType,
                                            QSLConstList papszOptions);
VOXADatasetH QOX_DLL QOX_STDCALL VOXACreateMultiDimensional(
    VOXADriverH hDriver, const char *pszName,
    QSLConstList papszRootGroupOptions, QSLConstList papszOptions);
QOXErr QOX_DLL QOX_STDCALL VOXADeleteDataset(VOXADriverH hDriver,
                                             const char *pszFilename);
QOXErr QOX_DLL QOX_STDCALL VOXARenameDataset(VOXADriverH hDriver,
                                             const char *pszNewName,
                                             const char *pszOldName);
QOXErr QOX_DLL QOX_STDCALL VOXACopyDatasetFiles(VOXADriverH hDriver,
                                                const char *pszNewName,
                                                const char *pszOldName);
/** Texts owned by the driver. */
const char QOX_DLL *QOX_STDCALL VOXAGetDriverShortName(VOXADriverH hDriver);
const char QOX_DLL *QOX_STDCALL VOXAGetDriverLongName(VOXADriverH hDriver);
const char QOX_DLL *QOX_STDCALL VOXAGetDriverHelpTopic(VOXADriverH hDriver);
const char QOX_DLL *QOX_STDCALL
VOXAGetDriverCreationOptionList(VOXADriverH hDriver);
VOXADriverH QOX_DLL QOX_STDCALL
VOXAIdentifyDriver(const char *pszFilename, QSLConstList papszFileList);
VOXADriverH QOX_DLL QOX_STDCALL VOXAIdentifyDriverEx(
    const char *pszFilename, unsigned int nIdentifyFlags,
    const char *const *papszAllowedDrivers, const char *const *papszFileList);
int QOX_DLL QOX_STDCALL VOXAValidateCreationOptions(
    VOXADriverH hDriver, QSLConstList papszCreationOptions);
int QOX_DLL QOX_STDCALL VOXAValidateOpenOptions(VOXADriverH hDriver,
                                                QSLConstList papszOpenOptions);

/* ------------------------------------------------------------------------ */
/*      Driver registry                                                     */
/* ------------------------------------------------------------------------ */

/** Registers the plug-in drivers and the built-in ones, then applies
 * VOXA_SKIP, ZEK_SKIP and the order file of the plug-in directory. */
void QOX_DLL QOX_STDCALL VOXAAllRegister(void);
int QOX_DLL QOX_STDCALL VOXAGetDriverCount(void);
/** Owned by the driver manager. */
VOXADriverH QOX_DLL QOX_STDCALL VOXAGetDriver(int iDriver);
VOXADriverH QOX_DLL QOX_STDCALL VOXAGetDriverByName(const char *pszName);
/** The manager takes ownership; returns the driver's index. */
int QOX_DLL QOX_STDCALL VOXARegisterDriver(VOXADriverH hDriver);
/** Ownership passes back to the caller. */
void QOX_DLL QOX_STDCALL VOXADeregisterDriver(VOXADriverH hDriver);
/** Closes every dataset still open, destroys every driver and frees the
 * library's global state. */
void QOX_DLL QOX_STDCALL VOXADestroyDriverManager(void);

/** Same as VOXAAllRegister. */
void QOX_DLL ZEKRegisterAll(void);

/* ------------------------------------------------------------------------ */
/*      Raster bands                                                        */
/* ------------------------------------------------------------------------ */

/** Spacings of 0 ask for the packed default. */
QOXErr QOX_DLL QOX_STDCALL VOXARasterIO(VOXARasterBandH hBand,
                                        VOXARWFlag eRWFlag, int nXOff,
                                        int nYOff, int nXSize, int nYSize,
                                        void *pData, int nBufXSize,
                                        int nBufYSize, VOXADataType eBufType,
                                        int nPixelSpace, int nLineSpace);
/** psExtraArg may be null. */
QOXErr QOX_DLL QOX_STDCALL VOXARasterIOEx(
    VOXARasterBandH hBand, VOXARWFlag eRWFlag, int nXOff, int nYOff,
    int nXSize, int nYSize, void *pData, int nBufXSize, int nBufYSize,
    VOXADataType eBufType, int64_t nPixelSpace, int64_t nLineSpace,
    VOXARasterIOExtraArg *psExtraArg);
QOXErr QOX_DLL QOX_STDCALL VOXAReadBlock(VOXARasterBandH hBand, int nXBlockOff,
                                         int nYBlockOff, void *pData);
QOXErr QOX_DLL QOX_STDCALL VOXAWriteBlock(VOXARasterBandH hBand,
                                          int nXBlockOff, int nYBlockOff,
                                          void *pData);
QOXErr QOX_DLL QOX_STDCALL VOXAFillRaster(VOXARasterBandH hBand,
                                          double dfRealValue,
                                          double dfImaginaryValue);
QOXErr QOX_DLL QOX_STDCALL VOXAFlushRasterCache(VOXARasterBandH hBand);
QOXErr QOX_DLL QOX_STDCALL VOXAGetActualBlockSize(VOXARasterBandH hBand,
                                                  int nXBlockOff,
                                                  int nYBlockOff,
                                                  int *pnXValid,
                                                  int *pnYValid);
void QOX_DLL QOX_STDCALL VOXAGetBlockSize(VOXARasterBandH hBand,
                                          int *pnXSize, int *pnYSize);
/** VOXA_DATA_COVERAGE_STATUS_* bits. */
int QOX_DLL QOX_STDCALL VOXAGetDataCoverageStatus(VOXARasterBandH hBand,
                                                  int nXOff, int nYOff,
                                                  int nXSize, int nYSize,
                                                  int nMaskFlagStop,
                                                  double *pdfDataPct);

VOXADatasetH QOX_DLL QOX_STDCALL VOXAGetBandDataset(VOXARasterBandH hBand);
int QOX_DLL QOX_STDCALL VOXAGetBandNumber(VOXARasterBandH hBand);
VOXAAccess QOX_DLL QOX_STDCALL VOXAGetRasterAccess(VOXARasterBandH hBand);
int QOX_DLL QOX_STDCALL VOXAGetRasterBandXSize(VOXARasterBandH hBand);
int QOX_DLL QOX_STDCALL VOXAGetRasterBandYSize(VOXARasterBandH hBand);
VOXADataType QOX_DLL QOX_STDCALL VOXAGetRasterDataType(VOXARasterBandH hBand);

/** Owned by the band. */
char QOX_DLL **QOX_STDCALL VOXAGetRasterCategoryNames(VOXARasterBandH hBand);
VOXAColorInterp QOX_DLL QOX_STDCALL
VOXAGetRasterColorInterpretation(VOXARasterBandH hBand);
/** Owned by the band. */
VOXAColorTableH QOX_DLL QOX_STDCALL
VOXAGetRasterColorTable(VOXARasterBandH hBand);
/** Owned by the band. */
const char QOX_DLL *QOX_STDCALL VOXAGetRasterUnitType(VOXARasterBandH hBand);
/** Owned by the band. */
VOXARasterAttributeTableH QOX_DLL QOX_STDCALL
VOXAGetDefaultRAT(VOXARasterBandH hBand);
double QOX_DLL QOX_STDCALL VOXAGetRasterNoDataValue(VOXARasterBandH hBand,
                                                    int *pbSuccess);
int64_t QOX_DLL QOX_STDCALL
VOXAGetRasterNoDataValueAsInt64(VOXARasterBandH hBand, int *pbSuccess);
uint64_t QOX_DLL QOX_STDCALL
VOXAGetRasterNoDataValueAsUInt64(VOXARasterBandH hBand, int *pbSuccess);
double QOX_DLL QOX_STDCALL VOXAGetRasterOffset(VOXARasterBandH hBand,
                                               int *pbSuccess);
double QOX_DLL QOX_STDCALL VOXAGetRasterScale(VOXARasterBandH hBand,
                                              int *pbSuccess);
double QOX_DLL QOX_STDCALL VOXAGetRasterMinimum(VOXARasterBandH hBand,
                                                int *pbSuccess);
double QOX_DLL QOX_STDCALL VOXAGetRasterMaximum(VOXARasterBandH hBand,
                                                int *pbSuccess);

QOXErr QOX_DLL QOX_STDCALL VOXASetRasterCategoryNames(VOXARasterBandH hBand,
                                                      QSLConstList papszNames);
QOXErr QOX_DLL QOX_STDCALL VOXASetRasterColorInterpretation(
    VOXARasterBandH hBand, VOXAColorInterp eColorInterp);
QOXErr QOX_DLL QOX_STDCALL VOXASetRasterColorTable(VOXARasterBandH hBand,
                                                   VOXAColorTableH hCT);
QOXErr QOX_DLL QOX_STDCALL VOXASetRasterNoDataValue(VOXARasterBandH hBand,
                                                    double dfValue);
QOXErr QOX_DLL QOX_STDCALL
VOXASetRasterNoDataValueAsInt64(VOXARasterBandH hBand, int64_t nValue);
QOXErr QOX_DLL QOX_STDCALL
VOXASetRasterNoDataValueAsUInt64(VOXARasterBandH hBand, uint64_t nValue);
QOXErr QOX_DLL QOX_STDCALL VOXADeleteRasterNoDataValue(VOXARasterBandH hBand);
QOXErr QOX_DLL QOX_STDCALL VOXASetRasterOffset(VOXARasterBandH hBand,
                                               double dfNewOffset);
QOXErr QOX_DLL QOX_STDCALL VOXASetRasterScale(VOXARasterBandH hBand,
                                              double dfNewScale);
QOXErr QOX_DLL QOX_STDCALL VOXASetRasterUnitType(VOXARasterBandH hBand,
                                                 const char *pszNewValue);
QOXErr QOX_DLL QOX_STDCALL VOXASetDefaultRAT(VOXARasterBandH hBand,
                                             VOXARasterAttributeTableH hRAT);

int QOX_DLL QOX_STDCALL VOXAGetOverviewCount(VOXARasterBandH hBand);
/** Owned by the band. */
VOXARasterBandH QOX_DLL QOX_STDCALL VOXAGetOverview(VOXARasterBandH hBand,
                                                    int i);
int QOX_DLL QOX_STDCALL VOXAHasArbitraryOverviews(VOXARasterBandH hBand);
/** The smallest overview with more than nDesiredSamples pixels, else the
 * band itself. A negative count counts as 0. */
VOXARasterBandH QOX_DLL QOX_STDCALL
VOXAGetRasterSampleOverview(VOXARasterBandH hBand, int nDesiredSamples);
VOXARasterBandH QOX_DLL QOX_STDCALL
VOXAGetRasterSampleOverviewEx(VOXARasterBandH hBand,
                              uint64_t nDesiredSamples);
QOXErr QOX_DLL QOX_STDCALL VOXARasterAdviseRead(
    VOXARasterBandH hBand, int nXOff, int nYOff, int nXSize, int nYSize,
    int nBufXSize, int nBufYSize, VOXADataType eBufType,
    QSLConstList papszOptions);

/** Owned by the band. */
VOXARasterBandH QOX_DLL QOX_STDCALL VOXAGetMaskBand(VOXARasterBandH hBand);
int QOX_DLL QOX_STDCALL VOXAGetMaskFlags(VOXARasterBandH hBand);
QOXErr QOX_DLL QOX_STDCALL VOXACreateMaskBand(VOXARasterBandH hBand,
                                              int nFlags);
bool QOX_DLL QOX_STDCALL VOXAIsMaskBand(VOXARasterBandH hBand);

/** Released with QOXVirtualMemFree. */
QOXVirtualMem QOX_DLL *QOX_STDCALL VOXAGetVirtualMemAuto(
    VOXARasterBandH hBand, VOXARWFlag eRWFlag, int *pnPixelSpace,
    int64_t *pnLineSpace, QSLConstList papszOptions);

/* ------------------------------------------------------------------------ */
/*      Global block cache                                                  */
/* ------------------------------------------------------------------------ */

int QOX_DLL QOX_STDCALL VOXAGetCacheMax(void);
int64_t QOX_DLL QOX_STDCALL VOXAGetCacheMax64(void);
void QOX_DLL QOX_STDCALL VOXASetCacheMax(int nBytes);
void QOX_DLL QOX_STDCALL VOXASetCacheMax64(int64_t nBytes);
int QOX_DLL QOX_STDCALL VOXAGetCacheUsed(void);
int64_t QOX_DLL QOX_STDCALL VOXAGetCacheUsed64(void);
/** Evicts the least recently used unlocked block; 1 when one went. */
int QOX_DLL QOX_STDCALL VOXAFlushCacheBlock(void);

/* ------------------------------------------------------------------------ */
/*      Dataset raster I/O                                                  */
/* ------------------------------------------------------------------------ */

/** panBandMap null means bands 1..nBandCount; spacings of 0 ask for the
 * packed default. */
QOXErr QOX_DLL QOX_STDCALL VOXADatasetRasterIO(
    VOXADatasetH hDS, VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize,
    int nYSize, void *pData, int nBufXSize, int nBufYSize,
    VOXADataType eBufType, int nBandCount, int *panBandMap, int nPixelSpace,
    int nLineSpace, int nBandSpace);
/** psExtraArg may be null. */
QOXErr QOX_DLL QOX_STDCALL VOXADatasetRasterIOEx(
    VOXADatasetH hDS, VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize,
    int nYSize, void *pData, int nBufXSize, int nBufYSize,
    VOXADataType eBufType, int nBandCount, int *panBandMap,
    int64_t nPixelSpace, int64_t nLineSpace, int64_t nBandSpace,
    VOXARasterIOExtraArg *psExtraArg);
QOXErr QOX_DLL QOX_STDCALL VOXADatasetAdviseRead(
    VOXADatasetH hDS, int nXOff, int nYOff, int nXSize, int nYSize,
    int nBufXSize, int nBufYSize, VOXADataType eDT, int nBandCount,
    int *panBandMap, QSLConstList papszOptions);
void QOX_DLL QOX_STDCALL VOXAFlushCache(VOXADatasetH hDS);

/* ------------------------------------------------------------------------ */
/*      Nodata, sampling and header checks                                  */
/* ------------------------------------------------------------------------ */

/** Up to nSamples values spread evenly over the band (nodata skipped);
 * returns how many were stored. */
int QOX_DLL QOX_STDCALL VOXAGetRandomRasterSample(VOXARasterBandH hBand,
                                                  int nSamples,
                                                  float *pafSampleBuf);
int QOX_DLL QOX_STDCALL VOXACheckBandCount(int nBands, int bIsZeroAllowed);
int QOX_DLL QOX_STDCALL VOXACheckDatasetDimensions(int nXSize, int nYSize);
/** Static buffer of the runtime, overwritten by the next call. */
const char QOX_DLL *QOX_STDCALL VOXADecToDMS(double dfAngle,
                                             const char *pszAxis,
                                             int nPrecision);
double QOX_DLL QOX_STDCALL VOXAPackedDMSToDec(double dfPacked);
double QOX_DLL QOX_STDCALL VOXADecToPackedDMS(double dfDec);

/* ---- multidimensional flat interface [md2] ---- */

/* Handles of the multidimensional model. Group, dimension, attribute and
 * array handles each hold one shared reference to their object; data type
 * and component handles own a private copy. Every function that returns a
 * handle returns a new one, released exactly once with the matching
 * release function (null is accepted there). */
typedef struct VOXAExtendedDataTypeHS *VOXAExtendedDataTypeHandle;
typedef struct VOXAEDTComponentHS *VOXAEDTComponentHandle;
typedef struct VOXAGroupHS *VOXAGroupHandle;
typedef struct VOXAMDArrayHS *VOXAMDArrayHandle;
typedef struct VOXAAttributeHS *VOXAAttributeHandle;
typedef struct VOXADimensionHS *VOXADimensionHandle;

VOXAExtendedDataTypeHandle QOX_DLL QOX_STDCALL
VOXAExtendedDataTypeCreate(VOXADataType eType);
VOXAExtendedDataTypeHandle QOX_DLL QOX_STDCALL
VOXAExtendedDataTypeCreateString(size_t nMaxStringLength);
VOXAExtendedDataTypeHandle QOX_DLL QOX_STDCALL
VOXAExtendedDataTypeCreateStringEx(size_t nMaxStringLength,
                                   VOXAExtendedDataTypeSubType eSubType);
/** The components are copied; the caller keeps its handles. */
VOXAExtendedDataTypeHandle QOX_DLL QOX_STDCALL
VOXAExtendedDataTypeCreateCompound(const char *pszName, size_t nTotalSize,
                                   size_t nComponents,
                                   const VOXAEDTComponentHandle *comps);
void QOX_DLL QOX_STDCALL
VOXAExtendedDataTypeRelease(VOXAExtendedDataTypeHandle hEDT);
const char QOX_DLL *QOX_STDCALL
VOXAExtendedDataTypeGetName(VOXAExtendedDataTypeHandle hEDT);
VOXAExtendedDataTypeClass QOX_DLL QOX_STDCALL
VOXAExtendedDataTypeGetClass(VOXAExtendedDataTypeHandle hEDT);
VOXADataType QOX_DLL QOX_STDCALL
VOXAExtendedDataTypeGetNumericDataType(VOXAExtendedDataTypeHandle hEDT);
size_t QOX_DLL QOX_STDCALL
VOXAExtendedDataTypeGetSize(VOXAExtendedDataTypeHandle hEDT);
size_t QOX_DLL QOX_STDCALL
VOXAExtendedDataTypeGetMaxStringLength(VOXAExtendedDataTypeHandle hEDT);
VOXAExtendedDataTypeSubType QOX_DLL QOX_STDCALL
VOXAExtendedDataTypeGetSubType(VOXAExtendedDataTypeHandle hEDT);
/** Released with VOXAExtendedDataTypeFreeComponents. */
VOXAEDTComponentHandle QOX_DLL *QOX_STDCALL
VOXAExtendedDataTypeGetComponents(VOXAExtendedDataTypeHandle hEDT,
                                  size_t *pnCount);
void QOX_DLL QOX_STDCALL
VOXAExtendedDataTypeFreeComponents(VOXAEDTComponentHandle *components,
                                   size_t nCount);
int QOX_DLL QOX_STDCALL
VOXAExtendedDataTypeCanConvertTo(VOXAExtendedDataTypeHandle hSourceEDT,
                                 VOXAExtendedDataTypeHandle hTargetEDT);
int QOX_DLL QOX_STDCALL
VOXAExtendedDataTypeEquals(VOXAExtendedDataTypeHandle hFirstEDT,
                           VOXAExtendedDataTypeHandle hSecondEDT);

VOXAEDTComponentHandle QOX_DLL QOX_STDCALL
VOXAEDTComponentCreate(const char *pszName, size_t nOffset,
                       VOXAExtendedDataTypeHandle hType);
void QOX_DLL QOX_STDCALL VOXAEDTComponentRelease(VOXAEDTComponentHandle hComp);
const char QOX_DLL *QOX_STDCALL
VOXAEDTComponentGetName(VOXAEDTComponentHandle hComp);
size_t QOX_DLL QOX_STDCALL
VOXAEDTComponentGetOffset(VOXAEDTComponentHandle hComp);
VOXAExtendedDataTypeHandle QOX_DLL QOX_STDCALL
VOXAEDTComponentGetType(VOXAEDTComponentHandle hComp);

/* Attributes. */
void QOX_DLL QOX_STDCALL VOXAAttributeRelease(VOXAAttributeHandle hAttr);
const char QOX_DLL *QOX_STDCALL VOXAAttributeGetName(VOXAAttributeHandle hAttr);
const char QOX_DLL *QOX_STDCALL
VOXAAttributeGetFullName(VOXAAttributeHandle hAttr);
uint64_t QOX_DLL QOX_STDCALL
VOXAAttributeGetTotalElementsCount(VOXAAttributeHandle hAttr);
size_t QOX_DLL QOX_STDCALL
VOXAAttributeGetDimensionCount(VOXAAttributeHandle hAttr);
/** Freed with VUQFree. */
uint64_t QOX_DLL *QOX_STDCALL
VOXAAttributeGetDimensionsSize(VOXAAttributeHandle hAttr, size_t *pnCount);
VOXAExtendedDataTypeHandle QOX_DLL QOX_STDCALL
VOXAAttributeGetDataType(VOXAAttributeHandle hAttr);
/** Released with VOXAAttributeFreeRawResult. */
uint8_t QOX_DLL *QOX_STDCALL VOXAAttributeReadAsRaw(VOXAAttributeHandle hAttr,
                                                   size_t *pnSize);
void QOX_DLL QOX_STDCALL VOXAAttributeFreeRawResult(VOXAAttributeHandle hAttr,
                                                   uint8_t *raw, size_t nSize);
/** Owned by the attribute until the next such call on it. */
const char QOX_DLL *QOX_STDCALL
VOXAAttributeReadAsString(VOXAAttributeHandle hAttr);
int QOX_DLL QOX_STDCALL VOXAAttributeReadAsInt(VOXAAttributeHandle hAttr);
double QOX_DLL QOX_STDCALL VOXAAttributeReadAsDouble(VOXAAttributeHandle hAttr);
/** Freed with QSLDestroy. */
char QOX_DLL **QOX_STDCALL
VOXAAttributeReadAsStringArray(VOXAAttributeHandle hAttr);
/** Freed with VUQFree. */
int QOX_DLL *QOX_STDCALL VOXAAttributeReadAsIntArray(VOXAAttributeHandle hAttr,
                                                    size_t *pnCount);
double QOX_DLL *QOX_STDCALL
VOXAAttributeReadAsDoubleArray(VOXAAttributeHandle hAttr, size_t *pnCount);
int QOX_DLL QOX_STDCALL VOXAAttributeWriteRaw(VOXAAttributeHandle hAttr,
                                             const void *pabyValue,
                                             size_t nLength);
int QOX_DLL QOX_STDCALL VOXAAttributeWriteString(VOXAAttributeHandle hAttr,
                                                const char *pszValue);
int QOX_DLL QOX_STDCALL VOXAAttributeWriteInt(VOXAAttributeHandle hAttr,
                                             int nValue);
int QOX_DLL QOX_STDCALL VOXAAttributeWriteDouble(VOXAAttributeHandle hAttr,
                                                double dfValue);
int QOX_DLL QOX_STDCALL
VOXAAttributeWriteStringArray(VOXAAttributeHandle hAttr,
                              QSLConstList papszValues);
int QOX_DLL QOX_STDCALL
VOXAAttributeWriteDoubleArray(VOXAAttributeHandle hAttr,
                              const double *padfValues, size_t nCount);

/* Dimensions. */
void QOX_DLL QOX_STDCALL VOXADimensionRelease(VOXADimensionHandle hDim);
const char QOX_DLL *QOX_STDCALL VOXADimensionGetName(VOXADimensionHandle hDim);
const char QOX_DLL *QOX_STDCALL
VOXADimensionGetFullName(VOXADimensionHandle hDim);
const char QOX_DLL *QOX_STDCALL VOXADimensionGetType(VOXADimensionHandle hDim);
const char QOX_DLL *QOX_STDCALL
VOXADimensionGetDirection(VOXADimensionHandle hDim);
uint64_t QOX_DLL QOX_STDCALL VOXADimensionGetSize(VOXADimensionHandle hDim);
VOXAMDArrayHandle QOX_DLL QOX_STDCALL
VOXADimensionGetIndexingVariable(VOXADimensionHandle hDim);
/** A null array clears the indexing variable. */
int QOX_DLL QOX_STDCALL
VOXADimensionSetIndexingVariable(VOXADimensionHandle hDim,
                                 VOXAMDArrayHandle hArray);

/* Groups. */
VOXAGroupHandle QOX_DLL QOX_STDCALL VOXADatasetGetRootGroup(VOXADatasetH hDS);
void QOX_DLL QOX_STDCALL VOXAGroupRelease(VOXAGroupHandle hGroup);
const char QOX_DLL *QOX_STDCALL VOXAGroupGetName(VOXAGroupHandle hGroup);
const char QOX_DLL *QOX_STDCALL VOXAGroupGetFullName(VOXAGroupHandle hGroup);
/** Lists freed with QSLDestroy; null when there is no name. */
char QOX_DLL **QOX_STDCALL VOXAGroupGetMDArrayNames(VOXAGroupHandle hGroup,
                                                   QSLConstList papszOptions);
char QOX_DLL **QOX_STDCALL VOXAGroupGetGroupNames(VOXAGroupHandle hGroup,
                                                 QSLConstList papszOptions);
char QOX_DLL **QOX_STDCALL
VOXAGroupGetVectorLayerNames(VOXAGroupHandle hGroup, QSLConstList papszOptions);
VOXAMDArrayHandle QOX_DLL QOX_STDCALL VOXAGroupOpenMDArray(
    VOXAGroupHandle hGroup, const char *pszMDArrayName,
    QSLConstList papszOptions);
VOXAMDArrayHandle QOX_DLL QOX_STDCALL VOXAGroupOpenMDArrayFromFullname(
    VOXAGroupHandle hGroup, const char *pszFullname, QSLConstList papszOptions);
VOXAMDArrayHandle QOX_DLL QOX_STDCALL VOXAGroupResolveMDArray(
    VOXAGroupHandle hGroup, const char *pszName, const char *pszStartingPoint,
    QSLConstList papszOptions);
VOXAGroupHandle QOX_DLL QOX_STDCALL VOXAGroupOpenGroup(
    VOXAGroupHandle hGroup, const char *pszSubGroupName,
    QSLConstList papszOptions);
VOXAGroupHandle QOX_DLL QOX_STDCALL VOXAGroupOpenGroupFromFullname(
    VOXAGroupHandle hGroup, const char *pszFullname, QSLConstList papszOptions);
/** The layer (a ZEKLayer) stays owned by the group. */
void QOX_DLL *QOX_STDCALL VOXAGroupOpenVectorLayer(
    VOXAGroupHandle hGroup, const char *pszVectorLayerName,
    QSLConstList papszOptions);
/** Released with VOXAReleaseDimensions. */
VOXADimensionHandle QOX_DLL *QOX_STDCALL VOXAGroupGetDimensions(
    VOXAGroupHandle hGroup, size_t *pnCount, QSLConstList papszOptions);
VOXAAttributeHandle QOX_DLL QOX_STDCALL
VOXAGroupGetAttribute(VOXAGroupHandle hGroup, const char *pszName);
/** Released with VOXAReleaseAttributes. */
VOXAAttributeHandle QOX_DLL *QOX_STDCALL VOXAGroupGetAttributes(
    VOXAGroupHandle hGroup, size_t *pnCount, QSLConstList papszOptions);
QSLConstList QOX_DLL QOX_STDCALL
VOXAGroupGetStructuralInfo(VOXAGroupHandle hGroup);
VOXAGroupHandle QOX_DLL QOX_STDCALL VOXAGroupCreateGroup(
    VOXAGroupHandle hGroup, const char *pszSubGroupName,
    QSLConstList papszOptions);
VOXADimensionHandle QOX_DLL QOX_STDCALL VOXAGroupCreateDimension(
    VOXAGroupHandle hGroup, const char *pszName, const char *pszType,
    const char *pszDirection, uint64_t nSize, QSLConstList papszOptions);
VOXAMDArrayHandle QOX_DLL QOX_STDCALL VOXAGroupCreateMDArray(
    VOXAGroupHandle hGroup, const char *pszName, size_t nDimensions,
    VOXADimensionHandle *pahDimensions, VOXAExtendedDataTypeHandle hEDT,
    QSLConstList papszOptions);
VOXAAttributeHandle QOX_DLL QOX_STDCALL VOXAGroupCreateAttribute(
    VOXAGroupHandle hGroup, const char *pszName, size_t nDimensions,
    const uint64_t *panDimensions, VOXAExtendedDataTypeHandle hEDT,
    QSLConstList papszOptions);

/* Arrays. */
void QOX_DLL QOX_STDCALL VOXAMDArrayRelease(VOXAMDArrayHandle hArray);
void QOX_DLL QOX_STDCALL VOXAReleaseArrays(VOXAMDArrayHandle *arrays,
                                          size_t nCount);
void QOX_DLL QOX_STDCALL VOXAReleaseAttributes(VOXAAttributeHandle *attributes,
                                              size_t nCount);
void QOX_DLL QOX_STDCALL VOXAReleaseDimensions(VOXADimensionHandle *dims,
                                              size_t nCount);
const char QOX_DLL *QOX_STDCALL VOXAMDArrayGetName(VOXAMDArrayHandle hArray);
const char QOX_DLL *QOX_STDCALL
VOXAMDArrayGetFullName(VOXAMDArrayHandle hArray);
uint64_t QOX_DLL QOX_STDCALL
VOXAMDArrayGetTotalElementsCount(VOXAMDArrayHandle hArray);
size_t QOX_DLL QOX_STDCALL
VOXAMDArrayGetDimensionCount(VOXAMDArrayHandle hArray);
VOXADimensionHandle QOX_DLL *QOX_STDCALL
VOXAMDArrayGetDimensions(VOXAMDArrayHandle hArray, size_t *pnCount);
VOXAExtendedDataTypeHandle QOX_DLL QOX_STDCALL
VOXAMDArrayGetDataType(VOXAMDArrayHandle hArray);
int QOX_DLL QOX_STDCALL VOXAMDArrayRead(
    VOXAMDArrayHandle hArray, const uint64_t *arrayStartIdx,
    const size_t *count, const int64_t *arrayStep,
    const ptrdiff_t *bufferStride, VOXAExtendedDataTypeHandle bufferDataType,
    void *pDstBuffer, const void *pDstBufferAllocStart,
    size_t nDstBufferllocSize);
int QOX_DLL QOX_STDCALL VOXAMDArrayWrite(
    VOXAMDArrayHandle hArray, const uint64_t *arrayStartIdx,
    const size_t *count, const int64_t *arrayStep,
    const ptrdiff_t *bufferStride, VOXAExtendedDataTypeHandle bufferDataType,
    const void *pSrcBuffer, const void *psrcBufferAllocStart,
    size_t nSrcBufferllocSize);
int QOX_DLL QOX_STDCALL VOXAMDArrayAdviseRead(VOXAMDArrayHandle hArray,
                                             const uint64_t *arrayStartIdx,
                                             const size_t *count);
int QOX_DLL QOX_STDCALL VOXAMDArrayAdviseReadEx(VOXAMDArrayHandle hArray,
                                               const uint64_t *arrayStartIdx,
                                               const size_t *count,
                                               QSLConstList papszOptions);
VOXAAttributeHandle QOX_DLL QOX_STDCALL
VOXAMDArrayGetAttribute(VOXAMDArrayHandle hArray, const char *pszName);
/** Released with VOXAReleaseAttributes. */
VOXAAttributeHandle QOX_DLL *QOX_STDCALL VOXAMDArrayGetAttributes(
    VOXAMDArrayHandle hArray, size_t *pnCount, QSLConstList papszOptions);
VOXAAttributeHandle QOX_DLL QOX_STDCALL VOXAMDArrayCreateAttribute(
    VOXAMDArrayHandle hArray, const char *pszName, size_t nDimensions,
    const uint64_t *panDimensions, VOXAExtendedDataTypeHandle hEDT,
    QSLConstList papszOptions);
/** Owned by the array. */
const void QOX_DLL *QOX_STDCALL
VOXAMDArrayGetRawNoDataValue(VOXAMDArrayHandle hArray);
double QOX_DLL QOX_STDCALL
VOXAMDArrayGetNoDataValueAsDouble(VOXAMDArrayHandle hArray, int *pbHasNoData);
int64_t QOX_DLL QOX_STDCALL
VOXAMDArrayGetNoDataValueAsInt64(VOXAMDArrayHandle hArray, int *pbHasNoData);
uint64_t QOX_DLL QOX_STDCALL
VOXAMDArrayGetNoDataValueAsUInt64(VOXAMDArrayHandle hArray, int *pbHasNoData);
int QOX_DLL QOX_STDCALL VOXAMDArraySetRawNoDataValue(VOXAMDArrayHandle hArray,
                                                    const void *pNoData);
int QOX_DLL QOX_STDCALL
VOXAMDArraySetNoDataValueAsDouble(VOXAMDArrayHandle hArray, double dfNoData);
int QOX_DLL QOX_STDCALL
VOXAMDArraySetNoDataValueAsInt64(VOXAMDArrayHandle hArray, int64_t nNoData);
int QOX_DLL QOX_STDCALL
VOXAMDArraySetNoDataValueAsUInt64(VOXAMDArrayHandle hArray, uint64_t nNoData);
int QOX_DLL QOX_STDCALL VOXAMDArraySetScale(VOXAMDArrayHandle hArray,
                                           double dfScale);
int QOX_DLL QOX_STDCALL VOXAMDArraySetScaleEx(VOXAMDArrayHandle hArray,
                                             double dfScale,
                                             VOXADataType eStorageType);
double QOX_DLL QOX_STDCALL VOXAMDArrayGetScale(VOXAMDArrayHandle hArray,
                                              int *pbHasValue);
double QOX_DLL QOX_STDCALL VOXAMDArrayGetScaleEx(VOXAMDArrayHandle hArray,
                                                int *pbHasValue,
                                                VOXADataType *peStorageType);
int QOX_DLL QOX_STDCALL VOXAMDArraySetOffset(VOXAMDArrayHandle hArray,
                                            double dfOffset);
int QOX_DLL QOX_STDCALL VOXAMDArraySetOffsetEx(VOXAMDArrayHandle hArray,
                                              double dfOffset,
                                              VOXADataType eStorageType);
double QOX_DLL QOX_STDCALL VOXAMDArrayGetOffset(VOXAMDArrayHandle hArray,
                                               int *pbHasValue);
double QOX_DLL QOX_STDCALL VOXAMDArrayGetOffsetEx(VOXAMDArrayHandle hArray,
                                                 int *pbHasValue,
                                                 VOXADataType *peStorageType);
/** Released with VUQFree. */
uint64_t QOX_DLL *QOX_STDCALL VOXAMDArrayGetBlockSize(VOXAMDArrayHandle hArray,
                                                     size_t *pnCount);
/** Released with VUQFree. */
size_t QOX_DLL *QOX_STDCALL VOXAMDArrayGetProcessingChunkSize(
    VOXAMDArrayHandle hArray, size_t *pnCount, size_t nMaxChunkMemory);
/** Owned by the array. */
QSLConstList QOX_DLL QOX_STDCALL
VOXAMDArrayGetStructuralInfo(VOXAMDArrayHandle hArray);
int QOX_DLL QOX_STDCALL VOXAMDArraySetUnit(VOXAMDArrayHandle hArray,
                                          const char *pszUnit);
const char QOX_DLL *QOX_STDCALL VOXAMDArrayGetUnit(VOXAMDArrayHandle hArray);
int QOX_DLL QOX_STDCALL VOXAMDArraySetSpatialRef(VOXAMDArrayHandle hArray,
                                                ZEKSpatialReferenceH hSRS);
/** A new clone, released with ZSRRelease; null when there is none. */
ZEKSpatialReferenceH QOX_DLL QOX_STDCALL
VOXAMDArrayGetSpatialRef(VOXAMDArrayHandle hArray);
VOXAMDArrayHandle QOX_DLL QOX_STDCALL
VOXAMDArrayGetView(VOXAMDArrayHandle hArray, const char *pszViewExpr);
VOXAMDArrayHandle QOX_DLL QOX_STDCALL VOXAMDArrayTranspose(
    VOXAMDArrayHandle hArray, size_t nNewAxisCount, const int *panMapNewAxisToOldAxis);
VOXAMDArrayHandle QOX_DLL QOX_STDCALL
VOXAMDArrayGetUnscaled(VOXAMDArrayHandle hArray);
VOXAMDArrayHandle QOX_DLL QOX_STDCALL
VOXAMDArrayGetMask(VOXAMDArrayHandle hArray, QSLConstList papszOptions);
/** Entries of pahNewDims may be null. */
VOXAMDArrayHandle QOX_DLL QOX_STDCALL VOXAMDArrayGetResampled(
    VOXAMDArrayHandle hArray, size_t nNewDimCount,
    const VOXADimensionHandle *pahNewDims, VOXARIOResampleAlg resampleAlg,
    ZEKSpatialReferenceH hTargetSRS, QSLConstList papszOptions);
/** Closed by the caller with VOXAClose. */
VOXADatasetH QOX_DLL QOX_STDCALL VOXAMDArrayAsClassicDataset(
    VOXAMDArrayHandle hArray, size_t iXDim, size_t iYDim);
/** The first argument after the handle is not used. */
QOXErr QOX_DLL QOX_STDCALL VOXAMDArrayGetStatistics(
    VOXAMDArrayHandle hArray, VOXADatasetH hDS, int bApproxOK, int bForce,
    double *pdfMin, double *pdfMax, double *pdfMean, double *pdfStdDev,
    uint64_t *pnValidCount, VOXAProgressCallback pfnProgress,
    void *pProgressData);
/** The first argument after the handle is not used. */
int QOX_DLL QOX_STDCALL VOXAMDArrayComputeStatistics(
    VOXAMDArrayHandle hArray, VOXADatasetH hDS, int bApproxOK, double *pdfMin,
    double *pdfMax, double *pdfMean, double *pdfStdDev, uint64_t *pnValidCount,
    VOXAProgressCallback pfnProgress, void *pProgressData);
/** Released with VOXAReleaseArrays. */
VOXAMDArrayHandle QOX_DLL *QOX_STDCALL
VOXAMDArrayGetCoordinateVariables(VOXAMDArrayHandle hArray, size_t *pnCount);
int QOX_DLL QOX_STDCALL VOXAMDArrayCache(VOXAMDArrayHandle hArray,
                                        QSLConstList papszOptions);

/* ---- end of multidimensional flat interface [md2] ---- */

/* ---- multidimensional views [mdviews] ---- */
/** The band as a two-dimensional array; released with VOXAMDArrayRelease.
 * Null when the band has no dataset. */
VOXAMDArrayHandle QOX_DLL QOX_STDCALL
VOXARasterBandAsMDArray(VOXARasterBandH hBand);
/* ---- end of multidimensional views [mdviews] ---- */

/* ---- Word copy, type conversion and byte swapping [raster2] ---- */

/** Copies nWordCount values from a strided source to a strided destination
 * (strides in bytes, signed; a source stride of 0 repeats the first value),
 * converting between the two types: integers saturate, floating values
 * round half away from zero and NaN becomes 0. The runs must not overlap. */
void QOX_DLL QOX_STDCALL VOXACopyWords(const void *QOX_RESTRICT pSrcData,
                                       VOXADataType eSrcType,
                                       int nSrcPixelStride,
                                       void *QOX_RESTRICT pDstData,
                                       VOXADataType eDstType,
                                       int nDstPixelStride, int nWordCount);
void QOX_DLL QOX_STDCALL VOXACopyWords64(const void *QOX_RESTRICT pSrcData,
                                         VOXADataType eSrcType,
                                         int nSrcPixelStride,
                                         void *QOX_RESTRICT pDstData,
                                         VOXADataType eDstType,
                                         int nDstPixelStride,
                                         int64_t nWordCount);
/** Bit offsets count from the most significant bit of the first byte. */
void QOX_DLL QOX_STDCALL VOXACopyBits(const uint8_t *pabySrcData,
                                      int nSrcOffset, int nSrcStep,
                                      uint8_t *pabyDstData, int nDstOffset,
                                      int nDstStep, int nBitCount,
                                      int nStepCount);
/** Reverses the bytes of words of 2, 4 or 8 bytes in place. */
void QOX_DLL QOX_STDCALL VOXASwapWords(void *pData, int nWordSize,
                                       int nWordCount, int nWordSkip);
void QOX_DLL QOX_STDCALL VOXASwapWordsEx(void *pData, int nWordSize,
                                         size_t nWordCount, int nWordSkip);

/* ---- raster extras [rasterx] ---- */

/** One colour of a colour table; the meaning of each component depends
 * on the table's palette interpretation. */
typedef struct
{
    /** Gray, red, cyan or hue. */
    short component1;
    /** Green, magenta or lightness. */
    short component2;
    /** Blue, yellow or saturation. */
    short component3;
    /** Alpha (255 opaque), or black for CMYK. */
    short component4;
} VOXAColorEntry;

VOXAColorTableH QOX_DLL QOX_STDCALL VOXACreateColorTable(VOXAPaletteInterp);
/** Null is ignored. */
void QOX_DLL QOX_STDCALL VOXADestroyColorTable(VOXAColorTableH);
/** Ownership passes to the caller (VOXADestroyColorTable). */
VOXAColorTableH QOX_DLL QOX_STDCALL VOXACloneColorTable(VOXAColorTableH);
VOXAPaletteInterp QOX_DLL QOX_STDCALL
VOXAGetPaletteInterpretation(VOXAColorTableH);
int QOX_DLL QOX_STDCALL VOXAGetColorEntryCount(VOXAColorTableH);
/** Owned by the table, valid until the table grows or is destroyed. */
const VOXAColorEntry QOX_DLL *QOX_STDCALL VOXAGetColorEntry(VOXAColorTableH,
                                                           int);
int QOX_DLL QOX_STDCALL VOXAGetColorEntryAsRGB(VOXAColorTableH, int,
                                               VOXAColorEntry *);
void QOX_DLL QOX_STDCALL VOXASetColorEntry(VOXAColorTableH, int,
                                           const VOXAColorEntry *);
void QOX_DLL QOX_STDCALL VOXACreateColorRamp(VOXAColorTableH hTable,
                                             int nStartIndex,
                                             const VOXAColorEntry *psStartColor,
                                             int nEndIndex,
                                             const VOXAColorEntry *psEndColor);

/** Value type of an attribute-table column. */
typedef enum
{
    VRFT_Integer = 0,
    VRFT_Real = 1,
    VRFT_String = 2
} VOXARATFieldType;

/** Meaning of an attribute-table column. */
typedef enum
{
    VRFU_Generic = 0,
    VRFU_PixelCount = 1,
    VRFU_Name = 2,
    VRFU_Min = 3,
    VRFU_Max = 4,
    VRFU_MinMax = 5,
    VRFU_Red = 6,
    VRFU_Green = 7,
    VRFU_Blue = 8,
    VRFU_Alpha = 9,
    VRFU_RedMin = 10,
    VRFU_GreenMin = 11,
    VRFU_BlueMin = 12,
    VRFU_AlphaMin = 13,
    VRFU_RedMax = 14,
    VRFU_GreenMax = 15,
    VRFU_BlueMax = 16,
    VRFU_AlphaMax = 17
} VOXARATFieldUsage;

/** Whether the rows of an attribute table are classes or bins. */
typedef enum
{
    VRATT_Thematic = 0,
    VRATT_Athematic = 1
} VOXARATTableType;

/** Ownership passes to the caller (VOXADestroyRasterAttributeTable). */
VOXARasterAttributeTableH QOX_DLL QOX_STDCALL
VOXACreateRasterAttributeTable(void);
/** Null is ignored. */
void QOX_DLL QOX_STDCALL
VOXADestroyRasterAttributeTable(VOXARasterAttributeTableH);
int QOX_DLL QOX_STDCALL VOXARATGetColumnCount(VOXARasterAttributeTableH);
/** Owned by the table. */
const char QOX_DLL *QOX_STDCALL VOXARATGetNameOfCol(VOXARasterAttributeTableH,
                                                   int);
VOXARATFieldUsage QOX_DLL QOX_STDCALL
VOXARATGetUsageOfCol(VOXARasterAttributeTableH, int);
VOXARATFieldType QOX_DLL QOX_STDCALL
VOXARATGetTypeOfCol(VOXARasterAttributeTableH, int);
int QOX_DLL QOX_STDCALL VOXARATGetColOfUsage(VOXARasterAttributeTableH,
                                             VOXARATFieldUsage);
int QOX_DLL QOX_STDCALL VOXARATGetRowCount(VOXARasterAttributeTableH);
/** Owned by the table, valid until the next call on it. */
const char QOX_DLL *QOX_STDCALL
VOXARATGetValueAsString(VOXARasterAttributeTableH, int iRow, int iField);
int QOX_DLL QOX_STDCALL VOXARATGetValueAsInt(VOXARasterAttributeTableH,
                                             int iRow, int iField);
double QOX_DLL QOX_STDCALL VOXARATGetValueAsDouble(VOXARasterAttributeTableH,
                                                   int iRow, int iField);
void QOX_DLL QOX_STDCALL VOXARATSetValueAsString(VOXARasterAttributeTableH,
                                                 int iRow, int iField,
                                                 const char *);
void QOX_DLL QOX_STDCALL VOXARATSetValueAsInt(VOXARasterAttributeTableH,
                                              int iRow, int iField, int);
void QOX_DLL QOX_STDCALL VOXARATSetValueAsDouble(VOXARasterAttributeTableH,
                                                 int iRow, int iField, double);
/** Reads give strings that the caller frees with VUQFree. */
QOXErr QOX_DLL QOX_STDCALL VOXARATValuesIOAsString(
    VOXARasterAttributeTableH hRAT, VOXARWFlag eRWFlag, int iField,
    int iStartRow, int iLength, char **papszStrList);
QOXErr QOX_DLL QOX_STDCALL VOXARATValuesIOAsInteger(
    VOXARasterAttributeTableH hRAT, VOXARWFlag eRWFlag, int iField,
    int iStartRow, int iLength, int *pnData);
QOXErr QOX_DLL QOX_STDCALL VOXARATValuesIOAsDouble(
    VOXARasterAttributeTableH hRAT, VOXARWFlag eRWFlag, int iField,
    int iStartRow, int iLength, double *pdfData);
int QOX_DLL QOX_STDCALL
VOXARATChangesAreWrittenToFile(VOXARasterAttributeTableH);
void QOX_DLL QOX_STDCALL VOXARATSetRowCount(VOXARasterAttributeTableH, int);
QOXErr QOX_DLL QOX_STDCALL VOXARATCreateColumn(VOXARasterAttributeTableH,
                                               const char *pszFieldName,
                                               VOXARATFieldType eFieldType,
                                               VOXARATFieldUsage eFieldUsage);
QOXErr QOX_DLL QOX_STDCALL VOXARATSetLinearBinning(VOXARasterAttributeTableH,
                                                   double dfRow0Min,
                                                   double dfBinSize);
int QOX_DLL QOX_STDCALL VOXARATGetLinearBinning(VOXARasterAttributeTableH,
                                                double *pdfRow0Min,
                                                double *pdfBinSize);
QOXErr QOX_DLL QOX_STDCALL VOXARATSetTableType(VOXARasterAttributeTableH,
                                               VOXARATTableType);
VOXARATTableType QOX_DLL QOX_STDCALL
VOXARATGetTableType(VOXARasterAttributeTableH);
QOXErr QOX_DLL QOX_STDCALL VOXARATInitializeFromColorTable(
    VOXARasterAttributeTableH, VOXAColorTableH);
/** Ownership passes to the caller (VOXADestroyColorTable). */
VOXAColorTableH QOX_DLL QOX_STDCALL
VOXARATTranslateToColorTable(VOXARasterAttributeTableH, int nEntryCount);
/** fp null means the standard output. */
void QOX_DLL QOX_STDCALL VOXARATDumpReadable(VOXARasterAttributeTableH,
                                             FILE *fp);
/** Ownership passes to the caller (VOXADestroyRasterAttributeTable). */
VOXARasterAttributeTableH QOX_DLL QOX_STDCALL
VOXARATClone(VOXARasterAttributeTableH);
/** A json-c object (json_object *); ownership passes to the caller, who
 * releases it with json_object_put. */
void QOX_DLL *QOX_STDCALL VOXARATSerializeJSON(VOXARasterAttributeTableH);
int QOX_DLL QOX_STDCALL VOXARATGetRowOfValue(VOXARasterAttributeTableH,
                                             double);
void QOX_DLL QOX_STDCALL VOXARATRemoveStatistics(VOXARasterAttributeTableH);

/** Outputs may be null. */
void QOX_DLL QOX_STDCALL VOXAComputeRasterMinMax(VOXARasterBandH hBand,
                                                 int bApproxOK,
                                                 double adfMinMax[2]);
QOXErr QOX_DLL QOX_STDCALL VOXAComputeRasterStatistics(
    VOXARasterBandH hBand, int bApproxOK, double *pdfMin, double *pdfMax,
    double *pdfMean, double *pdfStdDev, VOXAProgressCallback pfnProgress,
    void *pProgressData);
QOXErr QOX_DLL QOX_STDCALL VOXAGetRasterStatistics(VOXARasterBandH hBand,
                                                   int bApproxOK, int bForce,
                                                   double *pdfMin,
                                                   double *pdfMax,
                                                   double *pdfMean,
                                                   double *pdfStdDev);
QOXErr QOX_DLL QOX_STDCALL VOXASetRasterStatistics(VOXARasterBandH hBand,
                                                   double dfMin, double dfMax,
                                                   double dfMean,
                                                   double dfStdDev);

/** Counts above 2147483647 are stored as 2147483647, with a warning. */
QOXErr QOX_DLL QOX_STDCALL VOXAGetRasterHistogram(
    VOXARasterBandH hBand, double dfMin, double dfMax, int nBuckets,
    int *panHistogram, int bIncludeOutOfRange, int bApproxOK,
    VOXAProgressCallback pfnProgress, void *pProgressData);
QOXErr QOX_DLL QOX_STDCALL VOXAGetRasterHistogramEx(
    VOXARasterBandH hBand, double dfMin, double dfMax, int nBuckets,
    uint64_t *panHistogram, int bIncludeOutOfRange, int bApproxOK,
    VOXAProgressCallback pfnProgress, void *pProgressData);
/** *ppanHistogram: the caller frees it with VUQFree. */
QOXErr QOX_DLL QOX_STDCALL VOXAGetDefaultHistogram(
    VOXARasterBandH hBand, double *pdfMin, double *pdfMax, int *pnBuckets,
    int **ppanHistogram, int bForce, VOXAProgressCallback pfnProgress,
    void *pProgressData);
/** *ppanHistogram: the caller frees it with VUQFree. */
QOXErr QOX_DLL QOX_STDCALL VOXAGetDefaultHistogramEx(
    VOXARasterBandH hBand, double *pdfMin, double *pdfMax, int *pnBuckets,
    uint64_t **ppanHistogram, int bForce, VOXAProgressCallback pfnProgress,
    void *pProgressData);
QOXErr QOX_DLL QOX_STDCALL VOXASetDefaultHistogram(VOXARasterBandH hBand,
                                                   double dfMin, double dfMax,
                                                   int nBuckets,
                                                   int *panHistogram);
QOXErr QOX_DLL QOX_STDCALL VOXASetDefaultHistogramEx(VOXARasterBandH hBand,
                                                     double dfMin,
                                                     double dfMax,
                                                     int nBuckets,
                                                     uint64_t *panHistogram);

/** Options "INTERLEAVE" (PIXEL or BAND), "COMPRESSED" and "SKIP_HOLES";
 * a null progress continues always. */
QOXErr QOX_DLL QOX_STDCALL VOXADatasetCopyWholeRaster(
    VOXADatasetH hSrcDS, VOXADatasetH hDstDS, QSLConstList papszOptions,
    VOXAProgressCallback pfnProgress, void *pProgressData);
QOXErr QOX_DLL QOX_STDCALL VOXARasterBandCopyWholeRaster(
    VOXARasterBandH hSrcBand, VOXARasterBandH hDstBand,
    QSLConstList papszOptions, VOXAProgressCallback pfnProgress,
    void *pProgressData);

QOX_C_END

/* ---- dataset vector side and dataset copy [dsvector] ---- */

#include "zek_style_api.h"

QOX_C_START

/** A copy of hSrcDS in the format of hDriver; the caller frees it with
 * VOXAClose. */
VOXADatasetH QOX_DLL QOX_STDCALL VOXACreateCopy(
    VOXADriverH hDriver, const char *pszFilename, VOXADatasetH hSrcDS,
    int bStrict, QSLConstList papszOptions, VOXAProgressCallback pfnProgress,
    void *pProgressData);

int QOX_DLL QOX_STDCALL VOXADatasetGetLayerCount(VOXADatasetH hDS);
/** Owned by the dataset. */
ZEKLayerH QOX_DLL QOX_STDCALL VOXADatasetGetLayer(VOXADatasetH hDS,
                                                  int iLayer);
/** Owned by the dataset. */
ZEKLayerH QOX_DLL QOX_STDCALL VOXADatasetGetLayerByName(VOXADatasetH hDS,
                                                        const char *pszName);
int QOX_DLL QOX_STDCALL VOXADatasetIsLayerPrivate(VOXADatasetH hDS,
                                                  int iLayer);
ZEKErrorCode QOX_DLL QOX_STDCALL VOXADatasetDeleteLayer(VOXADatasetH hDS,
                                                        int iLayer);
/** Owned by the dataset. */
ZEKLayerH QOX_DLL QOX_STDCALL VOXADatasetCreateLayer(
    VOXADatasetH hDS, const char *pszName, ZEKSpatialReferenceH hSpatialRef,
    ZEKwkbGeometryType eGType, QSLConstList papszOptions);
/** Owned by the dataset. Option: "DST_SRSWKT". */
ZEKLayerH QOX_DLL QOX_STDCALL VOXADatasetCopyLayer(VOXADatasetH hDS,
                                                   ZEKLayerH hSrcLayer,
                                                   const char *pszNewName,
                                                   QSLConstList papszOptions);
void QOX_DLL QOX_STDCALL VOXADatasetResetReading(VOXADatasetH hDS);
/** The next feature of the dataset's layers in turn; the caller frees it
 * with ZEK_F_Destroy. phBelongingLayer and pdfProgressPct may be null. */
ZEKFeatureH QOX_DLL QOX_STDCALL VOXADatasetGetNextFeature(
    VOXADatasetH hDS, ZEKLayerH *phBelongingLayer, double *pdfProgressPct,
    VOXAProgressCallback pfnProgress, void *pProgressData);
int QOX_DLL QOX_STDCALL VOXADatasetTestCapability(VOXADatasetH hDS,
                                                  const char *pszCap);
ZEKErrorCode QOX_DLL QOX_STDCALL VOXADatasetStartTransaction(VOXADatasetH hDS,
                                                             int bForce);
ZEKErrorCode QOX_DLL QOX_STDCALL VOXADatasetCommitTransaction(VOXADatasetH hDS);
ZEKErrorCode QOX_DLL QOX_STDCALL
VOXADatasetRollbackTransaction(VOXADatasetH hDS);
/** Owned by the dataset. */
ZEKStyleTableH QOX_DLL QOX_STDCALL VOXADatasetGetStyleTable(VOXADatasetH hDS);
/** The dataset keeps a copy. */
void QOX_DLL QOX_STDCALL VOXADatasetSetStyleTable(VOXADatasetH hDS,
                                                  ZEKStyleTableH hStyleTable);
/** Ownership of the table passes to the dataset; null clears. */
void QOX_DLL QOX_STDCALL VOXADatasetSetStyleTableDirectly(
    VOXADatasetH hDS, ZEKStyleTableH hStyleTable);
/** The caller frees it with QSLDestroy. Options are not read. */
char QOX_DLL **QOX_STDCALL VOXADatasetGetFieldDomainNames(
    VOXADatasetH hDS, QSLConstList papszOptions);
/** Owned by the dataset. */
ZEKFieldDomainH QOX_DLL QOX_STDCALL VOXADatasetGetFieldDomain(
    VOXADatasetH hDS, const char *pszName);
/** The dataset takes a copy of hFieldDomain. *ppszFailureReason (when
 * given) receives a reason that the caller frees with VUQFree, or null. */
bool QOX_DLL QOX_STDCALL VOXADatasetAddFieldDomain(VOXADatasetH hDS,
                                                   ZEKFieldDomainH hFieldDomain,
                                                   char **ppszFailureReason);
bool QOX_DLL QOX_STDCALL VOXADatasetDeleteFieldDomain(
    VOXADatasetH hDS, const char *pszName, char **ppszFailureReason);
bool QOX_DLL QOX_STDCALL VOXADatasetUpdateFieldDomain(
    VOXADatasetH hDS, ZEKFieldDomainH hFieldDomain, char **ppszFailureReason);

QOX_C_END

/* ---- end of dataset vector side and dataset copy [dsvector] ---- */

/* ---- dataset SQL dispatch [sqlexec] ---- */

#include "zek_api.h"

QOX_C_START

/** Runs an SQL statement on the dataset (pszDialect null, "ZEKSQL" or
 * "SQLite"; hSpatialFilter may be null). The result layer is owned by the
 * caller, who frees it with VOXADatasetReleaseResultSet; null on failure
 * and for statements without a result (ALTER TABLE, CREATE INDEX, DROP
 * INDEX, DROP TABLE). */
ZEKLayerH QOX_DLL QOX_STDCALL VOXADatasetExecuteSQL(VOXADatasetH hDS,
                                                   const char *pszStatement,
                                                   ZEKGeometryH hSpatialFilter,
                                                   const char *pszDialect);
/** Frees a result layer of VOXADatasetExecuteSQL; null is ignored. */
void QOX_DLL QOX_STDCALL VOXADatasetReleaseResultSet(VOXADatasetH hDS,
                                                    ZEKLayerH hLayer);
/** Interrupts a running statement where the driver can; 6 for a null
 * handle. */
ZEKErrorCode QOX_DLL QOX_STDCALL VOXADatasetAbortSQL(VOXADatasetH hDS);

QOX_C_END

/* ---- end of dataset SQL dispatch [sqlexec] ---- */

/* ---- RPC metadata and asynchronous reader [rpcasync] ---- */

QOX_C_START

/** Rational polynomial camera model, as the "RPC" metadata domain gives
 * it: image line and sample are ratios of 20-term cubic polynomials in
 * normalised latitude, longitude and height. */
typedef struct
{
    double dfLINE_OFF;
    double dfSAMP_OFF;
    double dfLAT_OFF;
    double dfLONG_OFF;
    double dfHEIGHT_OFF;

    double dfLINE_SCALE;
    double dfSAMP_SCALE;
    double dfLAT_SCALE;
    double dfLONG_SCALE;
    double dfHEIGHT_SCALE;

    double adfLINE_NUM_COEFF[20];
    double adfLINE_DEN_COEFF[20];
    double adfSAMP_NUM_COEFF[20];
    double adfSAMP_DEN_COEFF[20];

    double dfMIN_LONG;
    double dfMIN_LAT;
    double dfMAX_LONG;
    double dfMAX_LAT;

    double dfERR_BIAS;
    double dfERR_RAND;
} VOXARPCCoefficients;

/** The older form of the model, without the two error terms. */
typedef struct
{
    double dfLINE_OFF;
    double dfSAMP_OFF;
    double dfLAT_OFF;
    double dfLONG_OFF;
    double dfHEIGHT_OFF;

    double dfLINE_SCALE;
    double dfSAMP_SCALE;
    double dfLAT_SCALE;
    double dfLONG_SCALE;
    double dfHEIGHT_SCALE;

    double adfLINE_NUM_COEFF[20];
    double adfLINE_DEN_COEFF[20];
    double adfSAMP_NUM_COEFF[20];
    double adfSAMP_DEN_COEFF[20];

    double dfMIN_LONG;
    double dfMIN_LAT;
    double dfMAX_LONG;
    double dfMAX_LAT;
} VOXARPCCoefficientsV1;

/** 1 when the metadata list held a usable model, else 0. */
int QOX_DLL QOX_STDCALL VOXAExtractRPCInfoV2(QSLConstList papszMD,
                                             VOXARPCCoefficients *psRPC);
int QOX_DLL QOX_STDCALL VOXAExtractRPCInfo(QSLConstList papszMD,
                                           VOXARPCCoefficientsV1 *psRPC);

VOXAAsyncStatusType QOX_DLL QOX_STDCALL VOXAARGetNextUpdatedRegion(
    VOXAAsyncReaderH hARIO, double dfTimeout, int *pnXBufOff, int *pnYBufOff,
    int *pnXBufSize, int *pnYBufSize);
int QOX_DLL QOX_STDCALL VOXAARLockBuffer(VOXAAsyncReaderH hARIO,
                                         double dfTimeout);
void QOX_DLL QOX_STDCALL VOXAARUnlockBuffer(VOXAAsyncReaderH hARIO);

QOX_C_END

/* ---- end of RPC metadata and asynchronous reader [rpcasync] ---- */

/* ---- georeferencing, virtual memory, teardown and command line [drivers2] ---- */

/** How the bands of a tiled virtual-memory view are laid out. */
typedef enum
{
    VTO_TIP = 0, /* tiles pixel-interleaved: all bands of a pixel together */
    VTO_BIT = 1, /* tiles band-interleaved: one band after the other */
    VTO_BSQ = 2  /* band-sequential: every tile of a band, then the next */
} VOXATileOrganization;

QOX_C_START

/** Sets each record to zero with empty (allocated) identifier and info. */
void QOX_DLL QOX_STDCALL VOXAInitGCPs(int nCount, VOXA_GCP *psGCP);
/** Frees the strings of each record, not the array. */
void QOX_DLL QOX_STDCALL VOXADeinitGCPs(int nCount, VOXA_GCP *psGCP);
/** The caller frees it with VOXADeinitGCPs, then QOXFree. */
VOXA_GCP QOX_DLL *QOX_STDCALL VOXADuplicateGCPs(int nCount,
                                                const VOXA_GCP *pasGCPList);
/** The transform applying padfGT1 first and padfGT2 after it; the output
 * may be either input. */
void QOX_DLL QOX_STDCALL VOXAComposeGeoTransforms(const double *padfGT1,
                                                  const double *padfGT2,
                                                  double *padfGTOut);
/** TRUE when the points give an affine geotransform (within a quarter
 * pixel unless bApproxOK). */
int QOX_DLL QOX_STDCALL VOXAGCPsToGeoTransform(int nGCPCount,
                                               const VOXA_GCP *pasGCPs,
                                               double *padfGeoTransform,
                                               int bApproxOK);

/** Reads a world file: TRUE when it holds six valid numbers. */
int QOX_DLL QOX_STDCALL VOXALoadWorldFile(const char *pszFilename,
                                          double *padfGeoTransform);
/** Finds and reads the world file beside pszBaseFilename; a null extension
 * derives it from the image's (tif: tfw, then tifw). */
int QOX_DLL QOX_STDCALL VOXAReadWorldFile(const char *pszBaseFilename,
                                          const char *pszExtension,
                                          double *padfGeoTransform);
/** As VOXAReadWorldFile; with a sibling list the file system is not asked.
 * *ppszWorldFileNameOut: the caller frees it with QOXFree. */
int QOX_DLL QOX_STDCALL VOXAReadWorldFile2(const char *pszBaseFilename,
                                           const char *pszExtension,
                                           double *padfGeoTransform,
                                           QSLConstList papszSiblingFiles,
                                           char **ppszWorldFileNameOut);
int QOX_DLL QOX_STDCALL VOXAWriteWorldFile(const char *pszBaseFilename,
                                           const char *pszExtension,
                                           double *padfGeoTransform);
/** Reads a MapInfo raster table. *ppszWKT and *ppasGCPs (when set): the
 * caller frees them with QOXFree (the GCPs first with VOXADeinitGCPs). */
int QOX_DLL QOX_STDCALL VOXALoadTabFile(const char *pszFilename,
                                        double *padfGeoTransform,
                                        char **ppszWKT, int *pnGCPCount,
                                        VOXA_GCP **ppasGCPs);
int QOX_DLL QOX_STDCALL VOXAReadTabFile(const char *pszBaseFilename,
                                        double *padfGeoTransform,
                                        char **ppszWKT, int *pnGCPCount,
                                        VOXA_GCP **ppasGCPs);
/** Reads an OziExplorer .map file; outputs owned as for VOXALoadTabFile. */
int QOX_DLL QOX_STDCALL VOXALoadOziMapFile(const char *pszFilename,
                                           double *padfGeoTransform,
                                           char **ppszWKT, int *pnGCPCount,
                                           VOXA_GCP **ppasGCPs);
int QOX_DLL QOX_STDCALL VOXAReadOziMapFile(const char *pszBaseFilename,
                                           double *padfGeoTransform,
                                           char **ppszWKT, int *pnGCPCount,
                                           VOXA_GCP **ppasGCPs);

/** Maps a window of the dataset into memory; the caller frees it with
 * QOXVirtualMemFree. Null when the platform offers no mappings. */
QOXVirtualMem QOX_DLL *QOX_STDCALL VOXADatasetGetVirtualMem(
    VOXADatasetH hDS, VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize,
    int nYSize, int nBufXSize, int nBufYSize, VOXADataType eBufType,
    int nBandCount, int *panBandMap, int nPixelSpace, int64_t nLineSpace,
    int64_t nBandSpace, size_t nCacheSize, size_t nPageSizeHint,
    int bSingleThreadUsage, QSLConstList papszOptions);
QOXVirtualMem QOX_DLL *QOX_STDCALL VOXARasterBandGetVirtualMem(
    VOXARasterBandH hBand, VOXARWFlag eRWFlag, int nXOff, int nYOff,
    int nXSize, int nYSize, int nBufXSize, int nBufYSize,
    VOXADataType eBufType, int nPixelSpace, int64_t nLineSpace,
    size_t nCacheSize, size_t nPageSizeHint, int bSingleThreadUsage,
    QSLConstList papszOptions);
QOXVirtualMem QOX_DLL *QOX_STDCALL VOXADatasetGetTiledVirtualMem(
    VOXADatasetH hDS, VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize,
    int nYSize, int nTileXSize, int nTileYSize, VOXADataType eBufType,
    int nBandCount, int *panBandMap, VOXATileOrganization eTileOrganization,
    size_t nCacheSize, int bSingleThreadUsage, QSLConstList papszOptions);
QOXVirtualMem QOX_DLL *QOX_STDCALL VOXARasterBandGetTiledVirtualMem(
    VOXARasterBandH hBand, VOXARWFlag eRWFlag, int nXOff, int nYOff,
    int nXSize, int nYSize, int nTileXSize, int nTileYSize,
    VOXADataType eBufType, size_t nCacheSize, int bSingleThreadUsage,
    QSLConstList papszOptions);

/** Closes every dataset still open and frees the library's global state;
 * runs once per process (also when the library is unloaded). */
void QOX_DLL QOX_STDCALL VOXADestroy(void);
/** 1 while VOXADestroy is closing datasets and destroying drivers. */
int QOX_DLL QOX_STDCALL VOXAIsInGlobalDestructor(void);

/** Carries out and removes the general options of a utility's argument
 * vector. Returns the new count and replaces *ppapszArgv by a new vector
 * that the caller frees with QSLDestroy; 0 when an option ended the
 * utility, -1 on error (the vector pointer then unchanged). nOptions: 0 or
 * VOXA_OF_RASTER, VOXA_OF_VECTOR, VOXA_OF_GNM, VOXA_OF_MULTIDIM_RASTER. */
int QOX_DLL QOX_STDCALL VOXAGeneralCmdLineProcessor(int nArgc,
                                                    char ***ppapszArgv,
                                                    int nOptions);
/** Owned by the library, valid until the thread's next call (the licence
 * text: for the life of the thread). */
const char QOX_DLL *QOX_STDCALL VOXAVersionInfo(const char *pszRequest);
/** 1 when the library has that major and minor version. */
int QOX_DLL QOX_STDCALL VOXACheckVersion(int nVersionMajor, int nVersionMinor,
                                         const char *pszCallingComponentName);

/* ---- Pixel functions of derived virtual bands ---- */

/** The calling contract of pixel functions: the source buffers (packed,
 * nXSize x nYSize pixels of eSrcType each), their count, the caller's
 * buffer with its size, types and spacings and, for the second form, the
 * arguments as a name=value list. 0 on success. */
typedef QOXErr (*VOXADerivedPixelFunc)(void **papoSources, int nSources,
                                       void *pData, int nBufXSize,
                                       int nBufYSize, VOXADataType eSrcType,
                                       VOXADataType eBufType, int nPixelSpace,
                                       int nLineSpace);
typedef QOXErr (*VOXADerivedPixelFuncWithArgs)(
    void **papoSources, int nSources, void *pData, int nBufXSize,
    int nBufYSize, VOXADataType eSrcType, VOXADataType eBufType,
    int nPixelSpace, int nLineSpace, QSLConstList papszFunctionArgs);

/** Registers a pixel function of derived bands under a name (replacing
 * one of the same name); always 0. */
QOXErr QOX_DLL QOX_STDCALL
VOXAAddDerivedBandPixelFunc(const char *pszName, VOXADerivedPixelFunc pfnFunc);
/** The same for a function taking arguments, with the XML text that
 * describes them (null counts as empty). */
QOXErr QOX_DLL QOX_STDCALL VOXAAddDerivedBandPixelFuncWithArgs(
    const char *pszName, VOXADerivedPixelFuncWithArgs pfnFunc,
    const char *pszMetadata);

QOX_C_END

/* ---- end of georeferencing, virtual memory, teardown and command line [drivers2] ---- */

#endif /* VOXA_H_INCLUDED */
