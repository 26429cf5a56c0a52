/*
 * zek_feature_api.h: the value types of vector features (field types and
 * subtypes, the field-value union ZEKField and its markers) and the flat
 * interface over features, feature definitions, field definitions and
 * geometry-field definitions.
 *
 * Usable from C. Handles are the addresses of the C++ objects declared in
 * zek_feature.h.
 *
 * Ownership words: texts and lists returned by getters are "owned by the
 * object"; a text returned by a field-text getter is valid until the next
 * text request on the same feature. ZEK_F_Create and ZEK_F_Clone return a
 * feature that the caller frees with ZEK_F_Destroy.
 */
#ifndef ZEK_FEATURE_API_H_INCLUDED
#define ZEK_FEATURE_API_H_INCLUDED

#include "qox_port.h"
#include "qox_string.h"
#include "zek_api.h"
#include "zek_core.h"
#include "zek_srs_api.h"

/* ------------------------------------------------------------------------ */
/*      Field types                                                         */
/* ------------------------------------------------------------------------ */

/* Codes outside the lists below are stored as given (only the name
 * functions and the compatibility rule look at them), so in C++ the enums
 * take every int value. */
#ifdef __cplusplus
#define ZEK_ENUM_OF_INT : int
#else
#define ZEK_ENUM_OF_INT
#endif

/** Type of an attribute field; the codes are part of the flat interface. */
typedef enum ZEK_ENUM_OF_INT
{
    ZFTInteger = 0,
    ZFTIntegerList = 1,
    ZFTReal = 2,
    ZFTRealList = 3,
    ZFTString = 4,
    ZFTStringList = 5,
    /** Kept for the numbering only: nothing stores or converts it. */
    ZFTWideString = 6,
    /** Kept for the numbering only: nothing stores or converts it. */
    ZFTWideStringList = 7,
    ZFTBinary = 8,
    ZFTDate = 9,
    ZFTTime = 10,
    ZFTDateTime = 11,
    ZFTInteger64 = 12,
    ZFTInteger64List = 13
} ZEKFieldType;

/** Narrowing of a field type. Boolean and Int16 go with ZFTInteger and
 * ZFTIntegerList, Float32 with ZFTReal and ZFTRealList, JSON and UUID with
 * ZFTString; ZFSTNone with every type. */
typedef enum ZEK_ENUM_OF_INT
{
    ZFSTNone = 0,
    ZFSTBoolean = 1,
    ZFSTInt16 = 2,
    ZFSTFloat32 = 3,
    ZFSTJSON = 4,
    ZFSTUUID = 5
} ZEKFieldSubType;

/** Horizontal alignment hint of a field; stored, never acted upon. */
typedef enum ZEK_ENUM_OF_INT
{
    ZJUndefined = 0,
    ZJLeft = 1,
    ZJRight = 2
} ZEKJustification;

/* ------------------------------------------------------------------------ */
/*      Field values                                                        */
/* ------------------------------------------------------------------------ */

/** Marker words of a field that never received a value. */
#define ZEK_UNSET_MARKER -21121
/** Marker words of a field explicitly set to NULL. */
#define ZEK_NULL_MARKER -21122

/** Time-zone flags of date and time values. Any other value v is an offset
 * of (v - 100) * 15 minutes from UTC (104 is UTC+1, 80 is UTC-5). */
#define ZEK_TZFLAG_UNKNOWN 0
#define ZEK_TZFLAG_LOCALTIME 1
#define ZEK_TZFLAG_UTC 100

/**
 * One attribute value. Which view is in use is fixed by the field's type in
 * the feature definition, never by the value. Every view starts at the
 * beginning of the union; the three marker words overlay all of them:
 * unset when all three hold ZEK_UNSET_MARKER, null when all three hold
 * ZEK_NULL_MARKER. A set, non-null value owns its text, list array, string
 * list or bytes.
 */
typedef union
{
    int Integer;
    int64_t Integer64;
    double Real;
    /** Owned text; null is read as the empty text. */
    char *String;

    struct
    {
        int nCount;
        int *paList;
    } IntegerList;

    struct
    {
        int nCount;
        int64_t *paList;
    } Integer64List;

    struct
    {
        int nCount;
        double *paList;
    } RealList;

    struct
    {
        int nCount;
        /** Owned string list (null-terminated array of owned texts). */
        char **paList;
    } StringList;

    struct
    {
        int nCount;
        unsigned char *paData;
    } Binary;

    struct
    {
        int nMarker1;
        int nMarker2;
        int nMarker3;
    } Set;

    /** Date, time and date-time values. The reserved byte is neither
     * compared nor written by the date setter. */
    struct
    {
        int16_t Year;
        uint8_t Month;
        uint8_t Day;
        uint8_t Hour;
        uint8_t Minute;
        uint8_t TZFlag;
        uint8_t Reserved;
        /** Seconds; the fractional part gives the milliseconds. */
        float Second;
    } Date;
} ZEKField;

/* ------------------------------------------------------------------------ */
/*      Handles                                                             */
/* ------------------------------------------------------------------------ */

/* Declared once whichever of this header and zek_api.h comes first (C99
 * allows no second typedef). */
#ifndef ZEK_FEATURE_HANDLES_DEFINED
#define ZEK_FEATURE_HANDLES_DEFINED
/** Opaque handle of a feature (a ZEKFeature in C++). */
typedef struct ZEKFeatureHS *ZEKFeatureH;
/** Opaque handle of a feature definition (a ZEKFeatureDefn in C++). */
typedef struct ZEKFeatureDefnHS *ZEKFeatureDefnH;
/** Opaque handle of a field definition (a ZEKFieldDefn in C++). */
typedef struct ZEKFieldDefnHS *ZEKFieldDefnH;
/** Opaque handle of a geometry-field definition (a ZEKGeomFieldDefn). */
typedef struct ZEKGeomFieldDefnHS *ZEKGeomFieldDefnH;
/** Opaque handle of a style table (a ZEKStyleTable in C++). */
typedef struct ZEKStyleTableHS *ZEKStyleTableH;
#endif

/* ------------------------------------------------------------------------ */
/*      Validation flags of ZEK_F_Validate and ZEKFeature::Validate         */
/* ------------------------------------------------------------------------ */

/** Fields that are not nullable must hold something. */
#define ZEK_F_VAL_NULL 0x00000001
/** Geometries must match their field's declared type. */
#define ZEK_F_VAL_GEOM_TYPE 0x00000002
/** Texts must not have more UTF-8 characters than their field's width. */
#define ZEK_F_VAL_WIDTH 0x00000004
/** With ZEK_F_VAL_NULL: an unset field that has a default passes. */
#define ZEK_F_VAL_ALLOW_NULL_WHEN_DEFAULT 0x00000008
/** With ZEK_F_VAL_GEOM_TYPE: only the flattened types are compared. */
#define ZEK_F_VAL_ALLOW_DIFFERENT_GEOM_DIM 0x00000010
/** The checks that every writer wants: null, geometry type and width. */
#define ZEK_F_VAL_ALL                                                         \
    (ZEK_F_VAL_NULL | ZEK_F_VAL_GEOM_TYPE | ZEK_F_VAL_WIDTH)

QOX_C_START

/* ------------------------------------------------------------------------ */
/*      Types and raw values                                                */
/* ------------------------------------------------------------------------ */

/** Display name of a type ("Integer" ... "(unknown)"); static text. */
const char QOX_DLL *ZEK_GetFieldTypeName(ZEKFieldType eType);
/** Display name of a subtype ("None" for unknown codes); static text. */
const char QOX_DLL *ZEK_GetFieldSubTypeName(ZEKFieldSubType eSubType);
/** 1 when the pair is allowed, else 0. */
int QOX_DLL ZEK_AreTypeSubTypeCompatible(ZEKFieldType eType,
                                         ZEKFieldSubType eSubType);

/** Milliseconds of a second value: 0 for NaN or a second <= 0, 999 from
 * 999 on, else the rounded thousandths of the fractional part. */
int QOX_DLL ZEKSecondsToMilliseconds(float fSecond);

/* Marker tests and writes on a bare value; no handle check, nothing is
 * freed. */
int QOX_DLL ZEK_RawField_IsUnset(const ZEKField *puField);
int QOX_DLL ZEK_RawField_IsNull(const ZEKField *puField);
void QOX_DLL ZEK_RawField_SetUnset(ZEKField *puField);
void QOX_DLL ZEK_RawField_SetNull(ZEKField *puField);

/* ------------------------------------------------------------------------ */
/*      Field definitions (no handle check: the handle must be valid)       */
/* ------------------------------------------------------------------------ */

/** The caller frees the definition with ZEK_Fld_Destroy. */
ZEKFieldDefnH QOX_DLL ZEK_Fld_Create(const char *pszName, ZEKFieldType eType);
/** Null is ignored. */
void QOX_DLL ZEK_Fld_Destroy(ZEKFieldDefnH hDefn);
void QOX_DLL ZEK_Fld_SetName(ZEKFieldDefnH hDefn, const char *pszName);
/** Owned by the definition. */
const char QOX_DLL *ZEK_Fld_GetNameRef(ZEKFieldDefnH hDefn);
void QOX_DLL ZEK_Fld_SetAlternativeName(ZEKFieldDefnH hDefn,
                                        const char *pszAlternativeName);
/** Owned by the definition. */
const char QOX_DLL *ZEK_Fld_GetAlternativeNameRef(ZEKFieldDefnH hDefn);
ZEKFieldType QOX_DLL ZEK_Fld_GetType(ZEKFieldDefnH hDefn);
void QOX_DLL ZEK_Fld_SetType(ZEKFieldDefnH hDefn, ZEKFieldType eType);
ZEKFieldSubType QOX_DLL ZEK_Fld_GetSubType(ZEKFieldDefnH hDefn);
void QOX_DLL ZEK_Fld_SetSubType(ZEKFieldDefnH hDefn,
                                ZEKFieldSubType eSubType);
ZEKJustification QOX_DLL ZEK_Fld_GetJustify(ZEKFieldDefnH hDefn);
void QOX_DLL ZEK_Fld_SetJustify(ZEKFieldDefnH hDefn,
                                ZEKJustification eJustify);
int QOX_DLL ZEK_Fld_GetWidth(ZEKFieldDefnH hDefn);
/** A negative width is stored as 0. */
void QOX_DLL ZEK_Fld_SetWidth(ZEKFieldDefnH hDefn, int nNewWidth);
int QOX_DLL ZEK_Fld_GetPrecision(ZEKFieldDefnH hDefn);
void QOX_DLL ZEK_Fld_SetPrecision(ZEKFieldDefnH hDefn, int nPrecision);
void QOX_DLL ZEK_Fld_Set(ZEKFieldDefnH hDefn, const char *pszNameIn,
                         ZEKFieldType eTypeIn, int nWidthIn, int nPrecisionIn,
                         ZEKJustification eJustifyIn);
int QOX_DLL ZEK_Fld_IsIgnored(ZEKFieldDefnH hDefn);
void QOX_DLL ZEK_Fld_SetIgnored(ZEKFieldDefnH hDefn, int bIgnored);
int QOX_DLL ZEK_Fld_IsNullable(ZEKFieldDefnH hDefn);
void QOX_DLL ZEK_Fld_SetNullable(ZEKFieldDefnH hDefn, int bNullableIn);
int QOX_DLL ZEK_Fld_IsUnique(ZEKFieldDefnH hDefn);
void QOX_DLL ZEK_Fld_SetUnique(ZEKFieldDefnH hDefn, int bUniqueIn);
/** Owned by the definition; null when there is no default. */
const char QOX_DLL *ZEK_Fld_GetDefault(ZEKFieldDefnH hDefn);
void QOX_DLL ZEK_Fld_SetDefault(ZEKFieldDefnH hDefn, const char *pszDefault);
int QOX_DLL ZEK_Fld_IsDefaultDriverSpecific(ZEKFieldDefnH hDefn);
/** Owned by the definition; empty when there is no domain. */
const char QOX_DLL *ZEK_Fld_GetDomainName(ZEKFieldDefnH hDefn);
/** Null means no domain. */
void QOX_DLL ZEK_Fld_SetDomainName(ZEKFieldDefnH hDefn, const char *pszName);

/* ------------------------------------------------------------------------ */
/*      Geometry-field definitions                                          */
/* ------------------------------------------------------------------------ */

/** The caller frees the definition with ZEK_GFld_Destroy. */
ZEKGeomFieldDefnH QOX_DLL ZEK_GFld_Create(const char *pszName,
                                          ZEKwkbGeometryType eType);
void QOX_DLL ZEK_GFld_Destroy(ZEKGeomFieldDefnH hDefn);
void QOX_DLL ZEK_GFld_SetName(ZEKGeomFieldDefnH hDefn, const char *pszName);
/** Owned by the definition; "" for a null handle. */
const char QOX_DLL *ZEK_GFld_GetNameRef(ZEKGeomFieldDefnH hDefn);
/** The declared type, as its linear counterpart while curve geometries are
 * disabled for the process. */
ZEKwkbGeometryType QOX_DLL ZEK_GFld_GetType(ZEKGeomFieldDefnH hDefn);
void QOX_DLL ZEK_GFld_SetType(ZEKGeomFieldDefnH hDefn,
                              ZEKwkbGeometryType eType);
/** Owned by the definition (not a new reference). */
ZEKSpatialReferenceH QOX_DLL ZEK_GFld_GetSpatialRef(ZEKGeomFieldDefnH hDefn);
/** The definition takes its own reference. */
void QOX_DLL ZEK_GFld_SetSpatialRef(ZEKGeomFieldDefnH hDefn,
                                    ZEKSpatialReferenceH hSRS);
/** No handle check. */
int QOX_DLL ZEK_GFld_IsNullable(ZEKGeomFieldDefnH hDefn);
/** No handle check. */
void QOX_DLL ZEK_GFld_SetNullable(ZEKGeomFieldDefnH hDefn, int bNullableIn);
int QOX_DLL ZEK_GFld_IsIgnored(ZEKGeomFieldDefnH hDefn);
void QOX_DLL ZEK_GFld_SetIgnored(ZEKGeomFieldDefnH hDefn, int bIgnore);

/* ------------------------------------------------------------------------ */
/*      Feature definitions (no handle check except ZEK_FD_IsSame)          */
/* ------------------------------------------------------------------------ */

/** A new definition with reference count 0. */
ZEKFeatureDefnH QOX_DLL ZEK_FD_Create(const char *pszName);
/** Deletes the definition whatever its reference count; null is ignored. */
void QOX_DLL ZEK_FD_Destroy(ZEKFeatureDefnH hDefn);
void QOX_DLL ZEK_FD_Release(ZEKFeatureDefnH hDefn);
int QOX_DLL ZEK_FD_Reference(ZEKFeatureDefnH hDefn);
int QOX_DLL ZEK_FD_Dereference(ZEKFeatureDefnH hDefn);
int QOX_DLL ZEK_FD_GetReferenceCount(ZEKFeatureDefnH hDefn);
/** Owned by the definition. */
const char QOX_DLL *ZEK_FD_GetName(ZEKFeatureDefnH hDefn);
int QOX_DLL ZEK_FD_GetFieldCount(ZEKFeatureDefnH hDefn);
/** Owned by the definition; null (reported) for a bad index. */
ZEKFieldDefnH QOX_DLL ZEK_FD_GetFieldDefn(ZEKFeatureDefnH hDefn, int iField);
int QOX_DLL ZEK_FD_GetFieldIndex(ZEKFeatureDefnH hDefn,
                                 const char *pszFieldName);
/** Appends a copy. */
void QOX_DLL ZEK_FD_AddFieldDefn(ZEKFeatureDefnH hDefn,
                                 ZEKFieldDefnH hNewField);
ZEKErrorCode QOX_DLL ZEK_FD_DeleteFieldDefn(ZEKFeatureDefnH hDefn,
                                            int iField);
ZEKErrorCode QOX_DLL ZEK_FD_ReorderFieldDefns(ZEKFeatureDefnH hDefn,
                                              const int *panMap);
int QOX_DLL ZEK_FD_GetGeomFieldCount(ZEKFeatureDefnH hDefn);
/** Owned by the definition; null (reported) for a bad index. */
ZEKGeomFieldDefnH QOX_DLL ZEK_FD_GetGeomFieldDefn(ZEKFeatureDefnH hDefn,
                                                  int iGeomField);
int QOX_DLL ZEK_FD_GetGeomFieldIndex(ZEKFeatureDefnH hDefn,
                                     const char *pszGeomFieldName);
/** Appends a copy. */
void QOX_DLL ZEK_FD_AddGeomFieldDefn(ZEKFeatureDefnH hDefn,
                                     ZEKGeomFieldDefnH hNewGeomField);
ZEKErrorCode QOX_DLL ZEK_FD_DeleteGeomFieldDefn(ZEKFeatureDefnH hDefn,
                                                int iGeomField);
/** Linearised while curve geometries are disabled for the process. */
ZEKwkbGeometryType QOX_DLL ZEK_FD_GetGeomType(ZEKFeatureDefnH hDefn);
void QOX_DLL ZEK_FD_SetGeomType(ZEKFeatureDefnH hDefn,
                                ZEKwkbGeometryType eType);
int QOX_DLL ZEK_FD_IsGeometryIgnored(ZEKFeatureDefnH hDefn);
void QOX_DLL ZEK_FD_SetGeometryIgnored(ZEKFeatureDefnH hDefn, int bIgnore);
int QOX_DLL ZEK_FD_IsStyleIgnored(ZEKFeatureDefnH hDefn);
void QOX_DLL ZEK_FD_SetStyleIgnored(ZEKFeatureDefnH hDefn, int bIgnore);
/** 0 (reported) when either handle is null. */
int QOX_DLL ZEK_FD_IsSame(ZEKFeatureDefnH hFDefn, ZEKFeatureDefnH hOtherFDefn);

/* ------------------------------------------------------------------------ */
/*      Features                                                            */
/* ------------------------------------------------------------------------ */

/** The caller frees the feature with ZEK_F_Destroy; null on failure. */
ZEKFeatureH QOX_DLL ZEK_F_Create(ZEKFeatureDefnH hDefn);
/** Null is ignored silently. */
void QOX_DLL ZEK_F_Destroy(ZEKFeatureH hFeat);
/** The caller frees the copy with ZEK_F_Destroy. */
ZEKFeatureH QOX_DLL ZEK_F_Clone(ZEKFeatureH hFeat);
/** Standard output when fpOut is null. */
void QOX_DLL ZEK_F_DumpReadable(ZEKFeatureH hFeat, FILE *fpOut);
int QOX_DLL ZEK_F_Equal(ZEKFeatureH hFeat, ZEKFeatureH hOtherFeat);
void QOX_DLL ZEK_F_FillUnsetWithDefault(ZEKFeatureH hFeat,
                                        int bNotNullableOnly,
                                        char **papszOptions);
int QOX_DLL ZEK_F_Validate(ZEKFeatureH hFeat, int nValidateFlags,
                           int bEmitError);

/* Definition accessors; the results are owned by the definition. */
ZEKFeatureDefnH QOX_DLL ZEK_F_GetDefnRef(ZEKFeatureH hFeat);
int QOX_DLL ZEK_F_GetFieldCount(ZEKFeatureH hFeat);
ZEKFieldDefnH QOX_DLL ZEK_F_GetFieldDefnRef(ZEKFeatureH hFeat, int i);
/** 0 for a null handle, -1 for an unknown name. */
int QOX_DLL ZEK_F_GetFieldIndex(ZEKFeatureH hFeat, const char *pszName);
int QOX_DLL ZEK_F_GetGeomFieldCount(ZEKFeatureH hFeat);
ZEKGeomFieldDefnH QOX_DLL ZEK_F_GetGeomFieldDefnRef(ZEKFeatureH hFeat, int i);
/** 0 for a null handle, -1 for an unknown name. */
int QOX_DLL ZEK_F_GetGeomFieldIndex(ZEKFeatureH hFeat, const char *pszName);

int64_t QOX_DLL ZEK_F_GetFID(ZEKFeatureH hFeat);
ZEKErrorCode QOX_DLL ZEK_F_SetFID(ZEKFeatureH hFeat, int64_t nFID);

/* States of attribute fields; an index outside the attribute fields is
 * reported and gives false. */
int QOX_DLL ZEK_F_IsFieldSet(ZEKFeatureH hFeat, int iField);
int QOX_DLL ZEK_F_IsFieldNull(ZEKFeatureH hFeat, int iField);
int QOX_DLL ZEK_F_IsFieldSetAndNotNull(ZEKFeatureH hFeat, int iField);
void QOX_DLL ZEK_F_UnsetField(ZEKFeatureH hFeat, int iField);
void QOX_DLL ZEK_F_SetFieldNull(ZEKFeatureH hFeat, int iField);

/** The value stored in the feature; the index is not checked. */
ZEKField QOX_DLL *ZEK_F_GetRawFieldRef(ZEKFeatureH hFeat, int iField);
/** Deep-copies a value given in the union form of the field's type. */
void QOX_DLL ZEK_F_SetFieldRaw(ZEKFeatureH hFeat, int iField,
                               const ZEKField *psValue);

/* Converting getters. Texts, lists and bytes are owned by the feature. */
int QOX_DLL ZEK_F_GetFieldAsInteger(ZEKFeatureH hFeat, int iField);
int64_t QOX_DLL ZEK_F_GetFieldAsInteger64(ZEKFeatureH hFeat, int iField);
double QOX_DLL ZEK_F_GetFieldAsDouble(ZEKFeatureH hFeat, int iField);
/** Null for a null handle; valid until the next text request. */
const char QOX_DLL *ZEK_F_GetFieldAsString(ZEKFeatureH hFeat, int iField);
const int QOX_DLL *ZEK_F_GetFieldAsIntegerList(ZEKFeatureH hFeat, int iField,
                                              int *pnCount);
const int64_t QOX_DLL *ZEK_F_GetFieldAsInteger64List(ZEKFeatureH hFeat,
                                                    int iField, int *pnCount);
const double QOX_DLL *ZEK_F_GetFieldAsDoubleList(ZEKFeatureH hFeat,
                                                int iField, int *pnCount);
char QOX_DLL **ZEK_F_GetFieldAsStringList(ZEKFeatureH hFeat, int iField);
unsigned char QOX_DLL *ZEK_F_GetFieldAsBinary(ZEKFeatureH hFeat, int iField,
                                              int *pnBytes);
/** Whole seconds (the stored second truncated). */
int QOX_DLL ZEK_F_GetFieldAsDateTime(ZEKFeatureH hFeat, int iField,
                                     int *pnYear, int *pnMonth, int *pnDay,
                                     int *pnHour, int *pnMinute, int *pnSecond,
                                     int *pnTZFlag);
int QOX_DLL ZEK_F_GetFieldAsDateTimeEx(ZEKFeatureH hFeat, int iField,
                                       int *pnYear, int *pnMonth, int *pnDay,
                                       int *pnHour, int *pnMinute,
                                       float *pfSecond, int *pnTZFlag);

/* Converting setters. */
void QOX_DLL ZEK_F_SetFieldInteger(ZEKFeatureH hFeat, int iField, int nValue);
void QOX_DLL ZEK_F_SetFieldInteger64(ZEKFeatureH hFeat, int iField,
                                     int64_t nValue);
void QOX_DLL ZEK_F_SetFieldDouble(ZEKFeatureH hFeat, int iField,
                                  double dfValue);
void QOX_DLL ZEK_F_SetFieldString(ZEKFeatureH hFeat, int iField,
                                  const char *pszValue);
void QOX_DLL ZEK_F_SetFieldIntegerList(ZEKFeatureH hFeat, int iField,
                                       int nCount, const int *panValues);
void QOX_DLL ZEK_F_SetFieldInteger64List(ZEKFeatureH hFeat, int iField,
                                         int nCount, const int64_t *panValues);
void QOX_DLL ZEK_F_SetFieldDoubleList(ZEKFeatureH hFeat, int iField,
                                      int nCount, const double *padfValues);
void QOX_DLL ZEK_F_SetFieldStringList(ZEKFeatureH hFeat, int iField,
                                      QSLConstList papszValues);
void QOX_DLL ZEK_F_SetFieldBinary(ZEKFeatureH hFeat, int iField, int nBytes,
                                  const void *pabyData);
void QOX_DLL ZEK_F_SetFieldDateTime(ZEKFeatureH hFeat, int iField, int nYear,
                                    int nMonth, int nDay, int nHour,
                                    int nMinute, int nSecond, int nTZFlag);
void QOX_DLL ZEK_F_SetFieldDateTimeEx(ZEKFeatureH hFeat, int iField,
                                      int nYear, int nMonth, int nDay,
                                      int nHour, int nMinute, float fSecond,
                                      int nTZFlag);

/* Copy from a feature of another definition (fields by name, or through
 * panMap: entry i is the destination of source field i, negative skips). */
ZEKErrorCode QOX_DLL ZEK_F_SetFrom(ZEKFeatureH hFeat, ZEKFeatureH hOtherFeat,
                                   int bForgiving);
ZEKErrorCode QOX_DLL ZEK_F_SetFromWithMap(ZEKFeatureH hFeat,
                                          ZEKFeatureH hOtherFeat,
                                          int bForgiving, const int *panMap);

/* Geometries. The references are owned by the feature. */
ZEKGeometryH QOX_DLL ZEK_F_GetGeometryRef(ZEKFeatureH hFeat);
ZEKGeometryH QOX_DLL ZEK_F_GetGeomFieldRef(ZEKFeatureH hFeat, int iField);
/** Stores a copy. */
ZEKErrorCode QOX_DLL ZEK_F_SetGeometry(ZEKFeatureH hFeat, ZEKGeometryH hGeom);
/** Ownership passes to the feature, also on failure (then it is deleted). */
ZEKErrorCode QOX_DLL ZEK_F_SetGeometryDirectly(ZEKFeatureH hFeat,
                                               ZEKGeometryH hGeom);
ZEKErrorCode QOX_DLL ZEK_F_SetGeomField(ZEKFeatureH hFeat, int iField,
                                        ZEKGeometryH hGeom);
ZEKErrorCode QOX_DLL ZEK_F_SetGeomFieldDirectly(ZEKFeatureH hFeat, int iField,
                                                ZEKGeometryH hGeom);
/** Ownership passes to the caller. */
ZEKGeometryH QOX_DLL ZEK_F_StealGeometry(ZEKFeatureH hFeat);
/** Ownership passes to the caller. */
ZEKGeometryH QOX_DLL ZEK_F_StealGeometryEx(ZEKFeatureH hFeat,
                                           int iGeomField);

/* Style and native data; getters return text owned by the feature. */
const char QOX_DLL *ZEK_F_GetStyleString(ZEKFeatureH hFeat);
void QOX_DLL ZEK_F_SetStyleString(ZEKFeatureH hFeat, const char *pszStyle);
/** Ownership of the text (allocated with QOXMalloc) passes to the feature. */
void QOX_DLL ZEK_F_SetStyleStringDirectly(ZEKFeatureH hFeat, char *pszStyle);
ZEKStyleTableH QOX_DLL ZEK_F_GetStyleTable(ZEKFeatureH hFeat);
/** Ownership of the table passes to the feature. */
void QOX_DLL ZEK_F_SetStyleTableDirectly(ZEKFeatureH hFeat,
                                         ZEKStyleTableH hStyleTable);
/** Stores a copy; a null table is refused. */
void QOX_DLL ZEK_F_SetStyleTable(ZEKFeatureH hFeat,
                                 ZEKStyleTableH hStyleTable);
const char QOX_DLL *ZEK_F_GetNativeData(ZEKFeatureH hFeat);
void QOX_DLL ZEK_F_SetNativeData(ZEKFeatureH hFeat, const char *pszNativeData);
const char QOX_DLL *ZEK_F_GetNativeMediaType(ZEKFeatureH hFeat);
void QOX_DLL ZEK_F_SetNativeMediaType(ZEKFeatureH hFeat,
                                      const char *pszNativeMediaType);

QOX_C_END

#endif /* ZEK_FEATURE_API_H_INCLUDED */
