/*
 * qox_port.h: the one header every other header of the library includes.
 *
 * It holds the export macro, the C linkage brackets, the byte-order helpers
 * and the few comparison macros that the rest of the code uses everywhere.
 * Keep it small: it is part of every translation unit.
 */
#ifndef QOX_PORT_H_INCLUDED
#define QOX_PORT_H_INCLUDED

#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

/** 64-bit signed and unsigned integers of the public interfaces (feature
 * identifiers, counts, file offsets); the same types as int64_t/uint64_t. */
typedef int64_t VIntBig;
typedef uint64_t VUIntBig;

/* ------------------------------------------------------------------------ */
/*      Linkage and visibility                                              */
/* ------------------------------------------------------------------------ */

#ifdef __cplusplus
#define QOX_C_START extern "C" {
#define QOX_C_END }
#else
#define QOX_C_START
#define QOX_C_END
#endif

/* The library is built with hidden visibility: a function or class is part
 * of the public interface exactly when it carries QOX_DLL. */
#if defined(__GNUC__)
#define QOX_DLL __attribute__((visibility("default")))
#else
#define QOX_DLL
#endif

/* The flat interface uses the C calling convention of the platform. */
#define QOX_STDCALL

/* ------------------------------------------------------------------------ */
/*      Compiler hints                                                      */
/* ------------------------------------------------------------------------ */

#if defined(__GNUC__)
#define QOX_PRINT_FUNC_FORMAT(format_idx, arg_idx)                            \
    __attribute__((__format__(__printf__, format_idx, arg_idx)))
#define QOX_SCAN_FUNC_FORMAT(format_idx, arg_idx)                             \
    __attribute__((__format__(__scanf__, format_idx, arg_idx)))
#define QOX_WARN_UNUSED_RESULT __attribute__((warn_unused_result))
#define QOX_NO_RETURN __attribute__((noreturn))
#define QOX_RESTRICT __restrict__
#define QOX_LIKELY(x) __builtin_expect(!!(x), 1)
#define QOX_UNLIKELY(x) __builtin_expect(!!(x), 0)
#else
#define QOX_PRINT_FUNC_FORMAT(format_idx, arg_idx)
#define QOX_SCAN_FUNC_FORMAT(format_idx, arg_idx)
#define QOX_WARN_UNUSED_RESULT
#define QOX_NO_RETURN
#define QOX_RESTRICT
#define QOX_LIKELY(x) (x)
#define QOX_UNLIKELY(x) (x)
#endif

/* Marks a format argument so that the compiler checks it against the
 * variadic arguments. */
#define QOX_FORMAT_STRING(arg) arg

#define QOX_UNUSED(x) ((void)(x))

#ifdef __cplusplus
#define QOX_NULLPTR nullptr
#else
#define QOX_NULLPTR NULL
#endif

/* ------------------------------------------------------------------------ */
/*      Booleans of the flat interface                                      */
/* ------------------------------------------------------------------------ */

#ifndef FALSE
#define FALSE 0
#endif
#ifndef TRUE
#define TRUE 1
#endif

/* ------------------------------------------------------------------------ */
/*      String comparisons used everywhere                                  */
/* ------------------------------------------------------------------------ */

/* ASCII comparisons without regard to case. */
#define EQUAL(a, b) (strcasecmp((a), (b)) == 0)
#define EQUALN(a, b, n) (strncasecmp((a), (b), (n)) == 0)
#define STARTS_WITH(a, b) (strncmp((a), (b), strlen(b)) == 0)
#define STARTS_WITH_CI(a, b) EQUALN((a), (b), strlen(b))

/* ------------------------------------------------------------------------ */
/*      Byte order                                                          */
/* ------------------------------------------------------------------------ */

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
#define QOX_MSB 1
#else
#define QOX_LSB 1
#endif

#define QOX_SWAP16(x) ((uint16_t)__builtin_bswap16((uint16_t)(x)))
#define QOX_SWAP32(x) ((uint32_t)__builtin_bswap32((uint32_t)(x)))
#define QOX_SWAP64(x) ((uint64_t)__builtin_bswap64((uint64_t)(x)))

/* In-place swaps of a value of 2, 4 or 8 bytes at any alignment. */
#define QOX_SWAP16PTR(p)                                                      \
    do                                                                        \
    {                                                                         \
        uint16_t qox_swap_tmp_;                                               \
        memcpy(&qox_swap_tmp_, (p), 2);                                       \
        qox_swap_tmp_ = QOX_SWAP16(qox_swap_tmp_);                            \
        memcpy((p), &qox_swap_tmp_, 2);                                       \
    } while (0)
#define QOX_SWAP32PTR(p)                                                      \
    do                                                                        \
    {                                                                         \
        uint32_t qox_swap_tmp_;                                               \
        memcpy(&qox_swap_tmp_, (p), 4);                                       \
        qox_swap_tmp_ = QOX_SWAP32(qox_swap_tmp_);                            \
        memcpy((p), &qox_swap_tmp_, 4);                                       \
    } while (0)
#define QOX_SWAP64PTR(p)                                                      \
    do                                                                        \
    {                                                                         \
        uint64_t qox_swap_tmp_;                                               \
        memcpy(&qox_swap_tmp_, (p), 8);                                       \
        qox_swap_tmp_ = QOX_SWAP64(qox_swap_tmp_);                            \
        memcpy((p), &qox_swap_tmp_, 8);                                       \
    } while (0)

#ifdef QOX_LSB
#define QOX_LSBWORD16(x) (x)
#define QOX_LSBWORD32(x) (x)
#define QOX_MSBWORD16(x) QOX_SWAP16(x)
#define QOX_MSBWORD32(x) QOX_SWAP32(x)
#define QOX_LSBPTR16(p) ((void)0)
#define QOX_LSBPTR32(p) ((void)0)
#define QOX_LSBPTR64(p) ((void)0)
#define QOX_MSBPTR16(p) QOX_SWAP16PTR(p)
#define QOX_MSBPTR32(p) QOX_SWAP32PTR(p)
#define QOX_MSBPTR64(p) QOX_SWAP64PTR(p)
#else
#define QOX_LSBWORD16(x) QOX_SWAP16(x)
#define QOX_LSBWORD32(x) QOX_SWAP32(x)
#define QOX_MSBWORD16(x) (x)
#define QOX_MSBWORD32(x) (x)
#define QOX_LSBPTR16(p) QOX_SWAP16PTR(p)
#define QOX_LSBPTR32(p) QOX_SWAP32PTR(p)
#define QOX_LSBPTR64(p) QOX_SWAP64PTR(p)
#define QOX_MSBPTR16(p) ((void)0)
#define QOX_MSBPTR32(p) ((void)0)
#define QOX_MSBPTR64(p) ((void)0)
#endif

#endif /* QOX_PORT_H_INCLUDED */
