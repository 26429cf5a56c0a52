/*
 * mitab_utils.h: free functions shared by the MapInfo classes: file names,
 * field-name rules, line-break escapes of MIF strings, arc and ring
 * routines, clamped integer arithmetic of compressed coordinates, distance
 * unit codes and whole-file line reading.
 */
#ifndef MITAB_UTILS_H_INCLUDED
#define MITAB_UTILS_H_INCLUDED

#include "qox_port.h"

#include <cstdint>
#include <string>

class ZEKLineString;

/** File name without directory and extension; the caller frees it with
 * VUQFree. */
char *TABFileBaseName(const char *pszPath);
/** Gives the path the case of an existing file's extension (unchanged,
 * upper, lower: the first that exists; lower when none does). Always
 * true. */
bool TABFixExtensionCase(char *pszPath);
bool TABFixExtensionCase(std::string &osPath);
/** A field name as MIF and TAB headers may hold it; the caller frees it
 * with VUQFree. */
char *TABMakeValidFieldName(const char *pszName);
/** The text itself when it holds no newline, else a new text (the caller
 * frees it with VUQFree) with "\n" for each newline and a doubled
 * backslash for each backslash. */
char *TABEscapeNewlines(char *pszString);
/** The reverse of TABEscapeNewlines: the text itself when it holds no
 * backslash-n; otherwise a new text (bSrcIsConst, caller frees it with
 * VUQFree) or the text itself rewritten in place. */
char *TABUnescapeNewlines(char *pszString, bool bSrcIsConst);
int TABEnsureRingClosed(ZEKLineString *poRing);
/** Angles in radians; appends numPoints + 1 points. */
int TABBuildArcPoints(ZEKLineString *poLine, int numPoints, double dCenterX,
                      double dCenterY, double dXRadius, double dYRadius,
                      double dStartAngle, double dEndAngle);
int16_t TABDiffToInt16(int32_t a, int32_t b);
void TABAddClamped(int32_t &nValue, int32_t nAdd);
/** 13 for none, -1 when unknown. */
int TABUnitCodeFromName(const char *pszName);
/** Owned by the table: null for 13, "" for an unknown code. */
const char *TABUnitCodeToName(int nUnitCode);
/** The lines of a text file; the caller frees them with QSLDestroy. Null
 * when the file cannot be opened or holds no line. */
char **TABReadAllLines(const char *pszPath);

#endif /* MITAB_UTILS_H_INCLUDED */
