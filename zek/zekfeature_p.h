/*
 * zekfeature_p.h: helpers shared by the feature modules (storage, text
 * forms, copies, flat interface). Not installed, not exported.
 */
#ifndef ZEKFEATURE_P_H_INCLUDED
#define ZEKFEATURE_P_H_INCLUDED

#include "zek_feature.h"

#include <cstddef>

/** Room for any date-time text: a 6-character year, the parts, a second of
 * up to 39 digits in fixed notation and the zone. */
#define ZEK_DATETIME_BUFFER_SIZE 128

inline bool ZEKRawFieldIsUnset(const ZEKField &sField)
{
    return sField.Set.nMarker1 == ZEK_UNSET_MARKER &&
           sField.Set.nMarker2 == ZEK_UNSET_MARKER &&
           sField.Set.nMarker3 == ZEK_UNSET_MARKER;
}

inline bool ZEKRawFieldIsNull(const ZEKField &sField)
{
    return sField.Set.nMarker1 == ZEK_NULL_MARKER &&
           sField.Set.nMarker2 == ZEK_NULL_MARKER &&
           sField.Set.nMarker3 == ZEK_NULL_MARKER;
}

inline bool ZEKRawFieldHasMarker(const ZEKField &sField)
{
    return ZEKRawFieldIsUnset(sField) || ZEKRawFieldIsNull(sField);
}

inline void ZEKRawFieldSetUnset(ZEKField &sField)
{
    sField.Set.nMarker1 = ZEK_UNSET_MARKER;
    sField.Set.nMarker2 = ZEK_UNSET_MARKER;
    sField.Set.nMarker3 = ZEK_UNSET_MARKER;
}

inline void ZEKRawFieldSetNull(ZEKField &sField)
{
    sField.Set.nMarker1 = ZEK_NULL_MARKER;
    sField.Set.nMarker2 = ZEK_NULL_MARKER;
    sField.Set.nMarker3 = ZEK_NULL_MARKER;
}

/** Frees what a set, non-null value of the type owns (the value is left
 * dangling: the caller writes a marker or a new value next). */
void ZEKFreeRawFieldContent(ZEKField &sField, ZEKFieldType eType);

/** Writes the date-time text form ("YYYY/MM/DD HH:MM:SS[.sss][+zone]")
 * into a buffer of ZEK_DATETIME_BUFFER_SIZE bytes. */
void ZEKFeatureFormatDateTimeBuffer(char *pszBuffer, size_t nBufferSize,
                                    int nYear, int nMonth, int nDay,
                                    int nHour, int nMinute, float fSecond,
                                    int nTZFlag);

/** Boolean and Int16 range checks on a 32-bit value about to be stored. */
int ZEKFeatureCheckSubType(const ZEKFieldDefn *poFDefn, int nValue);

/** Fills the date view of *psField from free-form date and/or time text;
 * TRUE when the text is a date, a time or both. nOptions is not read. */
int QOX_DLL ZEKParseDate(const char *pszInput, ZEKField *psField,
                         int nOptions);

/** 0 when panPermutation holds each of 0..nSize-1 once, else 6 after a
 * report naming the bad element. */
ZEKErrorCode QOX_DLL ZEKCheckPermutation(const int *panPermutation, int nSize);

/** Area of a geometry the way the flat area function measures it: surfaces,
 * curves (enclosed area) and surface collections; any other kind warns and
 * gives 0. */
double ZEKFeatureGeometryArea(const ZEKGeometry *poGeom);

/** The number of the five special field indices after the attribute
 * fields, as used by the getters. */
enum ZEKSpecialFieldIndex
{
    ZEK_SPF_FID = 0,
    ZEK_SPF_GEOMETRY = 1,
    ZEK_SPF_STYLE = 2,
    ZEK_SPF_GEOM_WKT = 3,
    ZEK_SPF_GEOM_AREA = 4,
    ZEK_SPF_COUNT = 5
};

#endif /* ZEKFEATURE_P_H_INCLUDED */
