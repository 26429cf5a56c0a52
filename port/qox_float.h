/*
 * qox_float.h: bit-exact conversions between the IEEE 754 formats of the
 * machine and the foreign floating-point encodings found in files: VAX F
 * and VAX D, IEEE half precision and the 24-bit "triple" float.
 *
 * Everything works on integers, so results do not depend on the rounding
 * mode of the processor. IEEE values are in the machine's own byte order;
 * VAX values are in their stored order (16-bit little-endian words).
 */
#ifndef QOX_FLOAT_H_INCLUDED
#define QOX_FLOAT_H_INCLUDED

#include "qox_port.h"

QOX_C_START

/** Converts the 4 bytes at p in place from VAX F to IEEE binary32. The
 * reserved operand becomes the NaN 0x7FFFFFFF. */
void QOX_DLL QOXVaxToIEEEFloat(void *p);
/** Converts the 4 bytes at p in place from IEEE binary32 to VAX F. Values
 * beyond the VAX range (infinities and NaN included) become the largest VAX
 * magnitude of the same sign; values below it become zero. */
void QOX_DLL QOXIEEEToVaxFloat(void *p);
/** Converts the 8 bytes at p in place from VAX D to IEEE binary64. */
void QOX_DLL QOXVaxToIEEEDouble(void *p);
/** Converts the 8 bytes at p in place from IEEE binary64 to VAX D,
 * saturating as QOXIEEEToVaxFloat does. */
void QOX_DLL QOXIEEEToVaxDouble(void *p);

/** The binary32 bits of a half float given by its 16 bits. */
uint32_t QOX_DLL QOXHalfToFloat(uint32_t iHalf);
/** The binary32 bits of a 24-bit float held in the low 24 bits. */
uint32_t QOX_DLL QOXTripleToFloat(uint32_t iTriple);

QOX_C_END

#ifdef __cplusplus
/** The half-float bits of the binary32 value whose bits are iFloat32; the
 * low fraction bits are truncated. A finite value too large for a half
 * float becomes an infinity; the first time this happens while bHasWarned
 * is false, a failure is reported and bHasWarned set. */
uint16_t QOX_DLL QOXFloatToHalf(uint32_t iFloat32, bool &bHasWarned);
#endif

#endif /* QOX_FLOAT_H_INCLUDED */
