/*
 * qox_string.h: string lists, name=value lists, the locale-independent
 * formatter, tokenising, escaping, and the QOXString and QOXStringList
 * classes.
 */
#ifndef QOX_STRING_H_INCLUDED
#define QOX_STRING_H_INCLUDED

#include "qox_port.h"
#include "qox_conv.h"
#include "qox_error.h"

/* ---- string-list core, name=value lists, printf-style formatting [strings] ---- */

/* ---- end of string-list core ---- */

/* ---- tokenising, searching and editing string lists [strings] ---- */

/* ---- end of tokenising ---- */

/* ---- escaping, hex and value-type helpers [strings] ---- */

/* ---- end of escaping ---- */

/* ---- character recoding [recode] ---- */

/* ---- end of character recoding ---- */

/* ---- QOXString and URL helpers (C++) [recode] ---- */

/* ---- end of QOXString and URL helpers (C++) ---- */

/* ---- QOXStringList (C++) [strings] ---- */

/* ---- end of QOXStringList (C++) ---- */

#endif /* QOX_STRING_H_INCLUDED */
