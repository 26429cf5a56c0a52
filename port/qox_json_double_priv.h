/*
 * qox_json_double_priv.h: json-c numbers written with a chosen number of
 * significant figures.
 *
 * Private to the library: the JSON documents use it for every double added
 * to an object, and the GeoJSON writer attaches the same serializer to its
 * own numbers.
 */
#ifndef QOX_JSON_DOUBLE_PRIV_H_INCLUDED
#define QOX_JSON_DOUBLE_PRIV_H_INCLUDED

#include "qox_port.h"

#include <string>

struct json_object;
struct printbuf;

QOX_C_START

/** A new json-c double (reference count 1, ownership passes to the caller,
 * released with json_object_put) that serialises as
 * QOXJSONFormatSignificantFigures(dfValue, nSignificantFigures) does. */
struct json_object QOX_DLL *
json_object_new_double_with_significant_figures(double dfValue,
                                                int nSignificantFigures);

/** A new json-c double (ownership passes to the caller) that serialises in
 * fixed notation with nDecimals decimals (15 when negative), trailing zeros
 * trimmed down to one decimal, and values beyond 1e50 in "%.18g". Defined
 * with the GeoJSON writer, whose coordinates use it. */
struct json_object QOX_DLL *json_object_new_double_with_precision(double dfValue,
                                                                  int nDecimals);
QOX_C_END

/** The text of dfValue with nSignificantFigures significant digits (17 when
 * negative), "." as decimal point: NaN, Infinity and -Infinity as bare
 * words; above 10 digits, runs of "999999" or "000000" after the decimal
 * point (rounding noise) make up to three shorter precisions be tried;
 * ".0" is appended to a text with neither "." nor "e". */
std::string QOXJSONFormatSignificantFigures(double dfValue,
                                            int nSignificantFigures);

/** The json-c serializer behind
 * json_object_new_double_with_significant_figures(): the figures ride
 * along as the value's user data (an integer cast to a pointer). */
int SerializeSignificantFigures(struct json_object *poObj,
                                struct printbuf *pb, int nLevel, int nFlags);

#endif /* QOX_JSON_DOUBLE_PRIV_H_INCLUDED */
