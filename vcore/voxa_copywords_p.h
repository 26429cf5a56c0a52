/*
 * voxa_copywords_p.h: the choice of instruction set behind the word copy,
 * for the tests that compare every vector path with the scalar one. Not
 * installed.
 */
#ifndef VOXA_COPYWORDS_P_H_INCLUDED
#define VOXA_COPYWORDS_P_H_INCLUDED

/** Instruction sets the conversion loops can run on. */
enum VOXACopyWordsLevel
{
    VCWL_SCALAR = 0, /**< one value at a time */
    VCWL_SSE2 = 1,   /**< the floor on x86 */
    VCWL_AVX2 = 2,
    VCWL_AVX2_FMA = 3 /**< AVX2 with the fused multiply-add */
};

/** The highest level this processor runs. */
int VOXACopyWordsGetSupportedLevel();

/** Limits the conversion loops to nLevel (clamped to what the processor
 * runs) and returns the level in force before. Process-wide: for tests. */
int VOXACopyWordsSetLevel(int nLevel);

#endif /* VOXA_COPYWORDS_P_H_INCLUDED */
