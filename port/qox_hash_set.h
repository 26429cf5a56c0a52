/*
 * qox_hash_set.h: a hash set of opaque element pointers.
 *
 * The caller supplies the hash, equality and (optionally) free functions.
 * Separate chaining over a bucket array whose size walks a table of primes:
 * up one step when two thirds full, down one step when at most half full,
 * never below 53 buckets. A set is not locked: one thread at a time.
 */
#ifndef QOX_HASH_SET_H_INCLUDED
#define QOX_HASH_SET_H_INCLUDED

#include "qox_port.h"

QOX_C_START

typedef struct _QOXHashSet QOXHashSet;

/** Hash of an element. */
typedef uint32_t (*QOXHashSetHashFunc)(const void *elt);
/** Non-zero when the two elements are equal. */
typedef int (*QOXHashSetEqualFunc)(const void *elt1, const void *elt2);
/** Frees an element the set lets go of. */
typedef void (*QOXHashSetFreeEltFunc)(void *elt);
/** Called for each element by QOXHashSetForeach; returning 0 stops the
 * walk. */
typedef int (*QOXHashSetIterEltFunc)(void *elt, void *user_data);

/** New empty set; a null hash or equality function stands for the pointer
 * ones below. A null free function leaves the elements to the caller. The
 * caller frees the set with QOXHashSetDestroy. */
QOXHashSet QOX_DLL *QOXHashSetNew(QOXHashSetHashFunc fnHashFunc,
                                  QOXHashSetEqualFunc fnEqualFunc,
                                  QOXHashSetFreeEltFunc fnFreeEltFunc);
/** Frees every element (through the free function), then the set. */
void QOX_DLL QOXHashSetDestroy(QOXHashSet *set);
/** Removes every element (through the free function); the set stays usable
 * with its initial size. */
void QOX_DLL QOXHashSetClear(QOXHashSet *set);
/** Number of elements. */
int QOX_DLL QOXHashSetSize(const QOXHashSet *set);
/** Calls fnIterFunc for every element, bucket by bucket, until it returns
 * 0. The callback may remove the element it is given, with
 * QOXHashSetRemoveDeferRehash only. */
void QOX_DLL QOXHashSetForeach(QOXHashSet *set,
                               QOXHashSetIterEltFunc fnIterFunc,
                               void *user_data);
/** Adds elt and returns 1; when an equal element is already stored, that
 * one is freed (free function), elt takes its place and 0 is returned.
 * Ownership of elt passes to the set when it has a free function. */
int QOX_DLL QOXHashSetInsert(QOXHashSet *set, void *elt);
/** The stored element equal to elt (owned by the set), or null. */
void QOX_DLL *QOXHashSetLookup(QOXHashSet *set, const void *elt);
/** Removes (and frees) the element equal to elt: 1 when found, else 0. */
int QOX_DLL QOXHashSetRemove(QOXHashSet *set, const void *elt);
/** As QOXHashSetRemove, but the bucket array keeps its size until the next
 * insertion, so that it may be used while walking the set. */
int QOX_DLL QOXHashSetRemoveDeferRehash(QOXHashSet *set, const void *elt);

/** The pointer's value, truncated to 32 bits. */
uint32_t QOX_DLL QOXHashSetHashPointer(const void *elt);
/** elt1 == elt2. */
int QOX_DLL QOXHashSetEqualPointer(const void *elt1, const void *elt2);
/** Hash of a zero-terminated string (h = h * 65599 + byte); 0 for null. */
uint32_t QOX_DLL QOXHashSetHashStr(const void *pszStr);
/** Byte-wise string equality; two nulls are equal, one null is not. */
int QOX_DLL QOXHashSetEqualStr(const void *pszStr1, const void *pszStr2);

/* Not exported: the current number of buckets, for diagnostics and the
 * tests of the sizing rules. */
int QOXHashSetGetBucketCount(const QOXHashSet *set);

QOX_C_END

#endif /* QOX_HASH_SET_H_INCLUDED */
