/*
 * zek_linearunits_p.h: the linear unit names that raster formats write in
 * their own headers and citations, with their size in metres. Private to
 * the library.
 */
#ifndef ZEK_LINEARUNITS_P_H_INCLUDED
#define ZEK_LINEARUNITS_P_H_INCLUDED

#include <cstddef>

struct ZEKLinearUnitName
{
    const char *pszName;
    double dfToMeters;
};

/* IMAGINE's own names come first; the ESRI names after them are only met in
 * citations. */
inline constexpr ZEKLinearUnitName asZEKLinearUnitNames[] = {
    {"meters", 1.0},
    {"meter", 1.0},
    {"m", 1.0},
    {"centimeters", 0.01},
    {"centimeter", 0.01},
    {"cm", 0.01},
    {"millimeters", 0.001},
    {"millimeter", 0.001},
    {"mm", 0.001},
    {"kilometers", 1000.0},
    {"kilometer", 1000.0},
    {"km", 1000.0},
    {"us_survey_feet", 0.3048006096012192},
    {"us_survey_foot", 0.3048006096012192},
    {"feet", 0.3048006096012192},
    {"foot", 0.3048006096012192},
    {"ft", 0.3048006096012192},
    {"international_feet", 0.3048},
    {"international_foot", 0.3048},
    {"inches", 0.0254000508001},
    {"inch", 0.0254000508001},
    {"in", 0.0254000508001},
    {"yards", 0.9144},
    {"yard", 0.9144},
    {"yd", 0.9144},
    /* The international mile. */
    {"miles", 1609.344},
    {"mile", 1609.344},
    {"mi", 1609.344},
    {"modified_american_feet", 0.3048122530},
    {"modified_american_foot", 0.3048122530},
    {"clarke_feet", 0.3047972651},
    {"clarke_foot", 0.3047972651},
    {"indian_feet", 0.3047995142},
    {"indian_foot", 0.3047995142},
    {"Yard_Indian", 0.9143985307444408},
    {"Foot_Clarke", 0.30479726540},
    {"Foot_Gold_Coast", 0.3047997101815088},
    {"Link_Clarke", 0.2011661951640},
    {"Yard_Sears", 0.9143984146160287},
    {"50_Kilometers", 50000.0},
    {"150_Kilometers", 150000.0},
};

inline constexpr int ZEK_LINEAR_UNIT_NAME_COUNT = static_cast<int>(
    sizeof(asZEKLinearUnitNames) / sizeof(asZEKLinearUnitNames[0]));

/* How many of the rows above are IMAGINE's own names. */
inline constexpr int ZEK_IMAGINE_LINEAR_UNIT_COUNT = 34;

static_assert(
    asZEKLinearUnitNames[ZEK_IMAGINE_LINEAR_UNIT_COUNT - 1].dfToMeters ==
        0.3047995142,
    "IMAGINE's names end with indian_foot");

#endif  // ZEK_LINEARUNITS_P_H_INCLUDED
