/*
 * parsexsd.h: feature classes from an XML application schema.
 */
#ifndef PARSEXSD_H_INCLUDED
#define PARSEXSD_H_INCLUDED

#include "gmlreader.h"
#include "qox_port.h"

#include <vector>

/** Reads the schema at pszFile (a path, or an http(s) URL served by the
 * fetch front end) and appends one new class per feature element it
 * understands to aoClasses; the caller owns them. bFullyUnderstood is set
 * only when the schema loaded and every feature element found its type
 * and became a class. True when aoClasses is not empty on return. */
bool QOX_DLL GMLParseXSD(const char *pszFile,
                         std::vector<GMLFeatureClass *> &aoClasses,
                         bool &bFullyUnderstood);

#endif /* PARSEXSD_H_INCLUDED */
