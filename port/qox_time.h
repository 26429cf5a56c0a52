/*
 * qox_time.h: RFC 822 date-times and the conversion between seconds since
 * 1970-01-01 UTC and broken-down calendar time.
 *
 * The conversions are plain arithmetic on the proleptic Gregorian calendar:
 * they work far outside the range of the C library's own functions, never
 * touch the time zone and keep no state.
 */
#ifndef QOX_TIME_H_INCLUDED
#define QOX_TIME_H_INCLUDED

#include "qox_port.h"

QOX_C_START

/** Parses "[Wkd,] DD Mon YY[YY] HH:MM[:SS] [zone]". Returns 1 on success, 0
 * otherwise (outputs already written keep their values). Every output may
 * be null. Month 1-12; weekday 1-7 for Monday to Sunday, 0 when absent;
 * second -1 when absent; time-zone flag 0 when no zone is given, else 100
 * plus the offset from UTC in quarter hours (100 is UTC, 80 is UTC-5). */
int QOX_DLL QOXParseRFC822DateTime(const char *pszRFC822DateTime, int *pnYear,
                                   int *pnMonth, int *pnDay, int *pnHour,
                                   int *pnMinute, int *pnSecond, int *pnTZFlag,
                                   int *pnWeekDay);

/** Fills *pRet with the UTC calendar fields of unixTime and returns pRet.
 * Times beyond +/- 316224000000 seconds are reported ("Invalid unixTime =
 * ...") and give a zero-filled structure. */
struct tm QOX_DLL *QOXUnixTimeToYMDHMS(int64_t unixTime, struct tm *pRet);

/** Seconds since 1970-01-01T00:00:00 UTC of the UTC calendar fields (year,
 * month 0-11, day, hour, minute, second; day of week and day of year are
 * ignored); -1 when the month is outside 0-11. */
int64_t QOX_DLL QOXYMDHMSToUnixTime(const struct tm *brokendowntime);

QOX_C_END

#endif /* QOX_TIME_H_INCLUDED */
