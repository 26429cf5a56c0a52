/*
 * zek_date.h: reading and writing the date-time values of vector fields
 * (the date view of ZEKField): free-form dates, ISO 8601 "XML" date-times
 * and RFC 822 date-times, their comparison and the day of the week.
 *
 * Time-zone flags: 0 unknown, 1 local time, 100 UTC, any other value v an
 * offset of (v - 100) * 15 minutes from UTC.
 */
#ifndef ZEK_DATE_H_INCLUDED
#define ZEK_DATE_H_INCLUDED

#include "qox_port.h"
#include "zek_core.h"
#include "zek_feature_api.h"

#ifdef __cplusplus

/** Fills the date view from free-form date and/or time text ("2021/03/04",
 * "04-03-01", "12:34:56.5+0530", ...); 1 when the text is a date, a time or
 * both, else 0. nOptions is not read. */
int QOX_DLL ZEKParseDate(const char *pszInput, ZEKField *psField, int nOptions);

/** ISO 8601 date-time ("2021-03-04T05:06:07.250-02:30", "2021-03-04",
 * "2021-03"); 1 when one of the forms matched. Values are stored as read,
 * without range checks. */
int QOX_DLL ZEKParseXMLDateTime(const char *pszXMLDateTime, ZEKField *psField);

/** RFC 822 date-time ("Thu, 04 Mar 2021 05:06:07 +0100"); 1 on success. */
int QOX_DLL ZEKParseRFC822DateTime(const char *pszRFC822DateTime,
                                   ZEKField *psField);

/** New ISO 8601 text, milliseconds only when the second has a fraction;
 * the caller frees it with VUQFree. */
char QOX_DLL *ZEKGetXMLDateTime(const ZEKField *psField);
/** As above, always with milliseconds when bAlwaysMillisecond is true. */
char QOX_DLL *ZEKGetXMLDateTime(const ZEKField *psField,
                                bool bAlwaysMillisecond);

/** New RFC 822 text ("Thu, 04 Mar 2021 05:06:07 +0100"); the caller frees
 * it with VUQFree. Local time (flag 1) is written as the zone "-0000". */
char QOX_DLL *ZEKGetRFC822DateTime(const ZEKField *psField);

/** 0 for Monday to 6 for Sunday. */
int QOX_DLL ZEKGetDayOfWeek(int day, int month, int year);

/** -1, 0 or 1 by year, month, day, hour, minute and second; the zone is
 * not compared. */
int QOX_DLL ZEKCompareDateTimeFields(const ZEKField &sField1,
                                     const ZEKField &sField2);

/** 0 when panPermutation holds each of 0..nSize-1 once, else 6 after a
 * report naming the bad element. */
ZEKErrorCode QOX_DLL ZEKCheckPermutation(const int *panPermutation, int nSize);

#endif /* __cplusplus */

#endif /* ZEK_DATE_H_INCLUDED */
